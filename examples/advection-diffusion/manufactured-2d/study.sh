#!/usr/bin/env bash
# Convergence study of the manufactured advection-diffusion solution: the relaxed two-field law
# (conc u, its flux concFlx q; tau = 1, D = 1e-7, v = (1, 1) / sqrt(2)) on the unit square with the
# polynomial solution u = 1 + x y (x + y + t), q = 0 (polySolution.txt; initial values and sources
# from it), u = 1 and q = 0 prescribed on the inflow sides x = 0 and y = 0, nothing on the outflow
# sides. Runs PhyADManufactured_h<n>_p<p>.txt (n = 8, 16, 32 divisions; p = 1, 2), each with -c in a
# folder of its own inside a fresh working folder; every run writes the values of its final front
# t = 0.5 (the element dump, "<run>/_finalFront.txt" with its header, 22 digits). The shared Kuhn
# meshes number their sides 2 (y = 0), 3 (x = 1), 4 (y = 1), 5 (x = 0) and the physics takes the
# side's flag as its boundary kind, so the study copies each mesh with the flags of x = 0 and
# y = 1 made 2 and 3: kind 2 prescribes u = 1, q = 0 and kind 3 nothing.
# It prints per run h and the largest errors of conc and concFlx (largest component) over the
# points of the final front against the closed form, and the observed rates log2(e(h) / e(h / 2))
# between the levels.
#
# Usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: fail (status 1) unless, between the two finest levels of each order p, the rate of
#   conc is at least p + 0.3 and that of concFlx at least p + 0.3 or its finest error exact.
#   An error below 1e-11 counts as exact and takes no rate.
#   --smoke: fail unless every run ends with status 0 and writes a final front with points.
#   --levels <list>: the divisions (default "8 16 32"); --orders <list>: the orders (default
#   "1 2"). -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../study-common.sh"
levels="8 16 32"
orders="1 2"
usage="usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]"
study_options "$usage" "--check --smoke --levels --orders" "$@"
study_levels_and_orders
meshes=$(cd "$here/../../meshes" && pwd)
study_shipped_runs PhyADManufactured divisions "$meshes"
study_program
study_working_folder "${study_folder[@]}"

# The final time, from the first run script.
study_final_time "$here/PhyADManufactured_h${level_list[0]}_p${order_list[0]}.txt"

# Prepares the folder of a run (order p, divisions n) and prints its name.
prepare_run() {
  local p=$1 n=$2
  local name="PhyADManufactured_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder"
  cp "$here/$name.txt" "$here/ADManufactured_p$p.txt" "$here/polySolution.txt" \
     "$here/_LatexFileStart.tex" "$meshes/square$n.meshn" "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  # Sides x = 0 (5) and y = 1 (4) to the inflow (2) and outflow (3) kinds; a line of the physics
  # file is "cell count flags...", after a two-line head.
  awk 'NR > 2 && $2 == 1 && $3 == 5 { $3 = 2 } NR > 2 && $2 == 1 && $3 == 4 { $3 = 3 } { print }' \
    "$meshes/square$n.phy" > "$folder/square$n.phy"
  echo "$name"
}

# Reads the final front of a finished run (folder) and prints one line: the number of points,
# the largest time deviation of a point from T and the largest errors of conc and concFlx.
read_front() {
  local front header
  study_final_front "$1" || return 1
  awk -v T="$T" '
    function fail(text) { print "study: " text > "/dev/stderr"; bad = 1; exit 1 }
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { fields = 0; points = 0 }
    # The header: conc (one component) and concFlx (two).
    FNR == NR {
      if ($1 == "numFields") { if ($2 != 2 || $4 != 3) fail("the front header lists " $2 " fields of " $4 " components, not conc and concFlx"); next }
      name[fields++] = $3
      next
    }
    FNR == 1 { if (fields != 2 || name[0] != "conc" || name[1] != "concFlx") fail("the front header does not describe conc and concFlx") }
    # Per point a line "pt k X x y T: t QuadBase ..." and then a line of its values in header order.
    $1 == "pt" {
      for (i = 1; i <= NF; ++i) { if ($i == "X") { x = $(i + 1); y = $(i + 2) } if ($i == "T:") t = $(i + 1) }
      waiting = 1; next
    }
    waiting {
      if (NF < 3) fail("a point of the final front has " NF " values, not 3")
      if (abs(t - T) > dt) dt = abs(t - T)
      du = abs($1 - (1 + x * y * (x + y + t)))
      dq = abs($2); if (abs($3) > dq) dq = abs($3)
      if (du > eu) eu = du
      if (dq > eq) eq = dq
      ++points; waiting = 0; next
    }
    END {
      if (bad) exit 1
      if (points == 0) fail("the final front holds no point")
      printf "%d %.3e %.6e %.6e\n", points, dt, eu, eq
    }' "${header[0]}" "${front[0]}"
}

results="$work/errors.txt"   # p n points time-deviation error(conc) error(concFlx)
study_run_all study_front_run study_report_brief "$results"

# The table, the rates and the bands.
status=0
awk -v check="$check" '
  function rate(a, b) { return (a < 1e-11 || b < 1e-11) ? "exact" : sprintf("%.2f", log(a / b) / log(2)) }
  {
    p = $1; n = $2; ++count[p]; k = count[p]
    N[p, k] = n; pts[p, k] = $3; dev[p, k] = $4; E[p, k, 1] = $5; E[p, k, 2] = $6
    if (!(p in seen)) { seen[p] = 1; order[++np] = p }
  }
  END {
    name[1] = "conc"; name[2] = "concFlx"
    printf "%-3s %-10s %-7s %-12s %-12s %-7s %-7s\n", "p", "h", "points", "err conc", "err concFlx", "r(conc)", "r(flx)"
    bad = 0
    for (q = 1; q <= np; ++q) {
      p = order[q]
      for (k = 1; k <= count[p]; ++k) {
        if (dev[p, k] > 1e-12) { printf "study: a point of the front of p = %d, h = 1/%d lies at distance %s from the final time\n", p, N[p, k], dev[p, k] > "/dev/stderr"; bad = 1 }
        r[1] = r[2] = "-"
        if (k > 1) for (c = 1; c <= 2; ++c) r[c] = rate(E[p, k - 1, c], E[p, k, c])
        printf "%-3d 1/%-8d %-7d %-12.4e %-12.4e %-7s %-7s\n", p, N[p, k], pts[p, k], E[p, k, 1], E[p, k, 2], r[1], r[2]
      }
      k = count[p]
      if (!check || k < 2) continue
      for (c = 1; c <= 2; ++c) {
        a = E[p, k - 1, c]; b = E[p, k, c]
        # concFlx may be reproduced to round-off (exact on the finest level); conc, cubic, is not.
        if (c == 2 && b < 1e-11) continue
        if (a < 1e-11 || b < 1e-11 || log(a / b) / log(2) < p + 0.3) {
          printf "study: the rate of %s at p = %d between the two finest levels is %s, below %.1f\n", name[c], p, rate(a, b), p + 0.3 > "/dev/stderr"
          bad = 1
        }
      }
    }
    exit bad
  }' "$results" || status=$?
study_finish "$status" "$results"
