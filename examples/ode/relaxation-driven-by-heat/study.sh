#!/usr/bin/env bash
# Convergence study of an ODE field driven by heat conduction: on the unit square the relaxed heat
# law (C = tau = k = 1) from T = 2, q = (1, 1) with T = 2 on the boundary, and on the same elements
# the ODE field g (ID) with dg/dt = (T - g)_+ / 0.5, g = 0 at t = 0. The exact solution is T = 2,
# q = e^-t (1, 1), g = 2 (1 - e^-2t) (while 2 - g stays above the kink width of the regularized
# positive part, 0.003: true up to t = 3.3). Runs PhyRelax_h<n>_p<p>.txt (n = 4, 8, 16 divisions;
# p = 1, 2), each with -c in a folder of its own inside a fresh working folder; every run writes the
# values of its final front t = 1 (the element dump, "<run>/_finalFront.txt" with its header, 22
# digits). The fields are constant in space, so every error is that of the integration in time
# through the tents, which shrink with h.
# It prints per run h and the largest errors of T, q (largest component) and g over the points of
# the final front against the closed form, and the observed rates log2(e(h) / e(h / 2)) between
# the levels.
#
# Usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: fail (status 1) unless, between the two finest levels of each order p, the rates of
#   q and g are at least p + 1 - 0.3 and that of T at least p + 1 - 0.3 or its finest error exact.
#   An error below 1e-11 counts as exact and takes no rate.
#   --smoke: fail unless every run ends with status 0 and writes a final front with points.
#   --levels <list>: the divisions (default "4 8 16"); --orders <list>: the orders (default
#   "1 2"). -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../study-common.sh"
usage="usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]"
levels="4 8 16"
orders="1 2"
study_options "$usage" "--check --smoke --levels --orders" "$@"
study_levels_and_orders
meshes=$(cd "$here/../../meshes" && pwd)
study_shipped_runs PhyRelax divisions "$meshes"
study_program
study_working_folder "${study_folder[@]}"

# The final time, from the first run script.
study_final_time "$here/PhyRelax_h${level_list[0]}_p${order_list[0]}.txt"

# Prepares the folder of a run (order p, divisions n) and prints its name.
prepare_run() {
  local p=$1 n=$2
  local name="PhyRelax_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder"
  cp "$here/$name.txt" "$here/HeatRelax_p$p.txt" "$here/ODERelax_p$p.txt" \
     "$here/_LatexFileStart.tex" "$meshes/square$n.meshn" "$meshes/square$n.phy" "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  echo "$name"
}

# Reads the final front of a finished run (folder) and prints one line: the number of points,
# the largest time deviation of a point from T and the largest errors of T, q and g.
read_front() {
  local front header
  study_final_front "$1" || return 1
  awk -v T="$T" '
    function fail(text) { print "study: " text > "/dev/stderr"; bad = 1; exit 1 }
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { fields = 0; points = 0 }
    # The header: T (one component), q (two) and g (one).
    FNR == NR {
      if ($1 == "numFields") { if ($2 != 3 || $4 != 4) fail("the front header lists " $2 " fields of " $4 " components, not T, q and g"); next }
      name[fields++] = $3
      next
    }
    FNR == 1 { if (fields != 3 || name[0] != "T" || name[1] != "q" || name[2] != "ID") fail("the front header does not describe T, q and ID") }
    # Per point a line "pt k X x y T: t QuadBase ..." and then a line of its values in header order.
    $1 == "pt" {
      for (i = 1; i <= NF; ++i) { if ($i == "X") { x = $(i + 1); y = $(i + 2) } if ($i == "T:") t = $(i + 1) }
      waiting = 1; next
    }
    waiting {
      if (NF < 4) fail("a point of the final front has " NF " values, not 4")
      if (abs(t - T) > dt) dt = abs(t - T)
      q = exp(-t)
      dT = abs($1 - 2)
      dq = abs($2 - q); if (abs($3 - q) > dq) dq = abs($3 - q)
      dg = abs($4 - 2 * (1 - exp(-2 * t)))
      if (dT > eT) eT = dT
      if (dq > eq) eq = dq
      if (dg > eg) eg = dg
      ++points; waiting = 0; next
    }
    END {
      if (bad) exit 1
      if (points == 0) fail("the final front holds no point")
      printf "%d %.3e %.6e %.6e %.6e\n", points, dt, eT, eq, eg
    }' "${header[0]}" "${front[0]}"
}

results="$work/errors.txt"   # p n points time-deviation error(T) error(q) error(g)
study_run_all study_front_run study_report_brief "$results"

# The table, the rates and the bands.
status=0
awk -v check="$check" '
  function rate(a, b) { return (a < 1e-11 || b < 1e-11) ? "exact" : sprintf("%.2f", log(a / b) / log(2)) }
  {
    p = $1; n = $2; ++count[p]; k = count[p]
    N[p, k] = n; pts[p, k] = $3; dev[p, k] = $4; E[p, k, 1] = $5; E[p, k, 2] = $6; E[p, k, 3] = $7
    if (!(p in seen)) { seen[p] = 1; order[++np] = p }
  }
  END {
    name[1] = "T"; name[2] = "q"; name[3] = "g"
    printf "%-3s %-10s %-7s %-12s %-12s %-12s %-6s %-6s %-6s\n", "p", "h", "points", "err T", "err q", "err g", "r(T)", "r(q)", "r(g)"
    bad = 0
    for (q = 1; q <= np; ++q) {
      p = order[q]
      for (k = 1; k <= count[p]; ++k) {
        if (dev[p, k] > 1e-12) { printf "study: a point of the front of p = %d, h = 1/%d lies at distance %s from the final time\n", p, N[p, k], dev[p, k] > "/dev/stderr"; bad = 1 }
        r[1] = r[2] = r[3] = "-"
        if (k > 1) for (c = 1; c <= 3; ++c) r[c] = rate(E[p, k - 1, c], E[p, k, c])
        printf "%-3d 1/%-8d %-7d %-12.4e %-12.4e %-12.4e %-6s %-6s %-6s\n", p, N[p, k], pts[p, k], E[p, k, 1], E[p, k, 2], E[p, k, 3], r[1], r[2], r[3]
      }
      k = count[p]
      if (!check || k < 2) continue
      for (c = 1; c <= 3; ++c) {
        a = E[p, k - 1, c]; b = E[p, k, c]
        # T = 2 may be kept to round-off (exact on the finest level); q and g change in time.
        if (c == 1 && b < 1e-11) continue
        if (a < 1e-11 || b < 1e-11 || log(a / b) / log(2) < p + 1 - 0.3) {
          printf "study: the rate of %s at p = %d between the two finest levels is %s, below %.1f\n", name[c], p, rate(a, b), p + 1 - 0.3 > "/dev/stderr"
          bad = 1
        }
      }
    }
    exit bad
  }' "$results" || status=$?
study_finish "$status" "$results"
