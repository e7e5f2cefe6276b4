#!/usr/bin/env bash
# Convergence study of the damped heat wave: heat conduction with the relaxed heat flux in
# reference mode against the damped family "dh" (betaAbs 1, AxxRef 1, epsilon 1, mode numbers
# (1, 1)) on the unit square, so C = tau = k = 1, T = 0 on the boundary, and
#   T = f(t) sin(pi x) sin(pi y),  q = f'(t) / w^2 grad(sin(pi x) sin(pi y)),  w = pi sqrt(2),
#   f(t) = exp(-t / 2) (cos(d t / 2) + sin(d t / 2) / d),  d = sqrt(4 w^2 - 1),
# the underdamped solution of f'' + f' + w^2 f = 0 with f(0) = 1, f'(0) = 0. The family reaches the
# run through a configuration-maker script (referenceScript.txt, made per run with its mesh level,
# order and run script): its reference-solution block has problem number 0, the damped base and
# derived equations with fixed coefficients Att = At = Axx = 1 and the pdeNonElliptic key, so the
# derived coefficients give the family; the program runs it with "-v 1 -f 1" and takes the mesh
# "inputMesh/C/C2_<n>" of the script's resolution (the shared Kuhn mesh copied there). Runs
# PhyDamped_h<n>_p<p>.txt (n = 4, 8, 16 divisions; p = 1, 2), each in a folder of its own inside a
# fresh working folder; every run integrates the squared errors of T and q (exact minus computed)
# over space-time through its post-solution file (postSolutionErrors.txt: terms eT and eq, summed
# over the accepted patches into the run log's term columns, six digits) and writes the values of
# its final front t = 1 (the element dump, "<run>/_finalFront.txt" with its header, 22 digits).
# It prints per run h, the space-time L2 errors of T and q (square roots of the logged sums), the
# largest errors of T and q (largest component) over the points of the final front against the
# closed form, and the observed rates log2(e(h) / e(h / 2)) of the space-time L2 errors between
# the levels.
#
# Usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: fail (status 1) unless, between the two finest levels of each order p, the space-time
#   L2 rates of T and q are each at least p + 0.3.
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
study_shipped_runs PhyDamped divisions "$meshes"
study_program
study_working_folder "${study_folder[@]}"

# The final time, from the first run script.
study_final_time "$here/PhyDamped_h${level_list[0]}_p${order_list[0]}.txt"

# Prepares the folder of a run (order p, divisions n) and prints its name.
prepare_run() {
  local p=$1 n=$2
  local name="PhyDamped_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder"
  cp "$here/$name.txt" "$here/HeatDamped_p$p.txt" "$here/_LatexFileStart.tex" \
    "$here/postSolutionErrors.txt" "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  mkdir -p "$folder/inputMesh/C"
  cp "$meshes/square$n.meshn" "$folder/inputMesh/C/C2_$n.meshn"
  cp "$meshes/square$n.phy" "$folder/inputMesh/C/C2_$n.phy"
  sed -e "s/@CONFIG@/$name.txt/" -e "s/@N@/$n/" -e "s/@P@/$p/" -e "s/@SUBCONFIG@/HeatDamped_p$p.txt/" \
    "$here/referenceScript.txt" > "$folder/config/Script_0001_00000001.txt"
  echo "$name"
}

# Reads the final front of a finished run (folder) and prints one line: the number of points,
# the largest time deviation of a point from T and the largest errors of T and q.
read_front() {
  local front header
  study_final_front "$1" || return 1
  awk -v T="$T" '
    function fail(text) { print "study: " text > "/dev/stderr"; bad = 1; exit 1 }
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { fields = 0; points = 0; pi = 3.14159265358979324; w = pi * sqrt(2); d = sqrt(4 * w * w - 1) }
    # The header: T (one component) and q (two).
    FNR == NR {
      if ($1 == "numFields") { if ($2 != 2 || $4 != 3) fail("the front header lists " $2 " fields of " $4 " components, not T and q"); next }
      name[fields++] = $3
      next
    }
    FNR == 1 { if (fields != 2 || name[0] != "T" || name[1] != "q") fail("the front header does not describe T and q") }
    # Per point a line "pt k X x y T: t QuadBase ..." and then a line of its values in header order.
    $1 == "pt" {
      for (i = 1; i <= NF; ++i) { if ($i == "X") { x = $(i + 1); y = $(i + 2) } if ($i == "T:") t = $(i + 1) }
      waiting = 1; next
    }
    waiting {
      if (NF < 3) fail("a point of the final front has " NF " values, not 3")
      if (abs(t - T) > dt) dt = abs(t - T)
      f = exp(-t / 2) * (cos(d * t / 2) + sin(d * t / 2) / d)
      fp = -exp(-t / 2) * (d * d + 1) / (2 * d) * sin(d * t / 2)
      sx = sin(pi * x); sy = sin(pi * y)
      dT = abs($1 - sx * sy * f)
      dq = abs($2 - pi * cos(pi * x) * sy * fp / (w * w))
      if (abs($3 - pi * sx * cos(pi * y) * fp / (w * w)) > dq) dq = abs($3 - pi * sx * cos(pi * y) * fp / (w * w))
      if (dT > eT) eT = dT
      if (dq > eq) eq = dq
      ++points; waiting = 0; next
    }
    END {
      if (bad) exit 1
      if (points == 0) fail("the final front holds no point")
      printf "%d %.3e %.6e %.6e\n", points, dt, eT, eq
    }' "${header[0]}" "${front[0]}"
}

# Reads the run log of a finished run (folder, script name) and prints the squared space-time L2
# errors of T and q: the columns of the integral terms eT and eq of the run's line (the last one,
# which names the script); the header is the log's first line. The log repeats every term for
# each conserved field with the same sum; the columns of field 0 are read.
read_log() {
  local term0 term1
  study_log_terms "$1" "$2" 0f0eI0eT_ 0f0eI1eq_ "the run log has no single term column of T and of q" ||
    return 1
  awk -v a="$term0" -v b="$term1" 'BEGIN {
    if (a == "" || b == "" || a < 0 || b < 0) {
      print "study: the run log gives no squared error of T or q" > "/dev/stderr"
      exit 1
    }
    print a, b
  }'
}

# Runs one prepared run and writes its result line (p n, the line of read_front and that of
# read_log) to result.txt in its folder; on failure writes failed.txt there.
run_one() {
  local p=$1 name=$2 n=$3
  local folder="$work/$name"
  study_run "$folder" -v 1 -f 1 || return 0
  local line squares
  if ! line=$(read_front "$folder" 2> "$folder/read.txt"); then
    echo "front" > "$folder/failed.txt"
    return 0
  fi
  if ! squares=$(read_log "$folder" "$name.txt" 2> "$folder/read.txt"); then
    echo "log" > "$folder/failed.txt"
    return 0
  fi
  rm -f "$folder/read.txt"
  echo "$p $n $line $squares" > "$folder/result.txt"
  study_remove_debug_files "$folder"
}

results="$work/errors.txt"   # p n points time-deviation front(T) front(q) L2sq(T) L2sq(q)
study_run_all run_one study_report_brief "$results"

# The table, the rates and the bands.
status=0
awk -v check="$check" '
  function rate(a, b) { return (a < 1e-11 || b < 1e-11) ? "exact" : sprintf("%.2f", log(a / b) / log(2)) }
  {
    p = $1; n = $2; ++count[p]; k = count[p]
    N[p, k] = n; pts[p, k] = $3; dev[p, k] = $4; M[p, k, 1] = $5; M[p, k, 2] = $6
    E[p, k, 1] = sqrt($7); E[p, k, 2] = sqrt($8)
    if (!(p in seen)) { seen[p] = 1; order[++np] = p }
  }
  END {
    name[1] = "T"; name[2] = "q"
    printf "%-3s %-10s %-7s %-12s %-12s %-6s %-6s %-12s %-12s\n", "p", "h", "points", "L2 T", "L2 q", "r(T)", "r(q)", "front T", "front q"
    bad = 0
    for (q = 1; q <= np; ++q) {
      p = order[q]
      for (k = 1; k <= count[p]; ++k) {
        if (dev[p, k] > 1e-12) { printf "study: a point of the front of p = %d, h = 1/%d lies at distance %s from the final time\n", p, N[p, k], dev[p, k] > "/dev/stderr"; bad = 1 }
        r[1] = r[2] = "-"
        if (k > 1) for (c = 1; c <= 2; ++c) r[c] = rate(E[p, k - 1, c], E[p, k, c])
        printf "%-3d 1/%-8d %-7d %-12.4e %-12.4e %-6s %-6s %-12.4e %-12.4e\n", p, N[p, k], pts[p, k], E[p, k, 1], E[p, k, 2], r[1], r[2], M[p, k, 1], M[p, k, 2]
      }
      k = count[p]
      if (!check || k < 2) continue
      for (c = 1; c <= 2; ++c) {
        a = E[p, k - 1, c]; b = E[p, k, c]
        if (a < 1e-11 || b < 1e-11 || log(a / b) / log(2) < p + 0.3) {
          printf "study: the space-time L2 rate of %s at p = %d between the two finest levels is %s, below %.1f\n", name[c], p, rate(a, b), p + 0.3 > "/dev/stderr"
          bad = 1
        }
      }
    }
    exit bad
  }' "$results" || status=$?
study_finish "$status" "$results"
