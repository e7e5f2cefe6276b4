#!/usr/bin/env bash
# Convergence study of the traction pulse: the scalar diffusion field in hyperbolic form, u_tt =
# u_xx on [0, 1], loaded at x = 0 by the traction s(t) (the infinitely smooth step from 0 at t <= 0
# to 1 at t >= 0.1), traction-free at x = 1, at rest at t = 0. Runs PhyPulse_h<n>_p<p>.txt (n = 64,
# 128, 256 edges; p = 1, 2), each with -c in a folder of its own inside a fresh working folder;
# every run writes the values of its final front t = 1.5 (the element dump, "<run>/_finalFront.txt"
# with its header, 22 digits). For t < 2 d'Alembert gives
#   v = s(t - x) + s(t + x - 2),  eps = u_x = -s(t - x) + s(t + x - 2),
#   u = S(t - x) + S(t + x - 2),  S(tau) = integral of s over [0, tau] (0 for tau <= 0),
# with s(tau) = e(tau / w) / (e(tau / w) + e(1 - tau / w)), e(y) = exp(-1 / y) (0 for y <= 0),
# w = 0.1. S is integrated numerically (composite five-point Gauss-Legendre over [0, min(tau, w)],
# plus tau - w beyond); the study prints the integral's deviation from w / 2, the value the
# step's symmetry gives, and stops when it exceeds 1e-13.
# It prints per run h and the largest errors of u, v and eps over the points of the final front,
# and the observed rates log2(e(h) / e(h / 2)) between the levels.
#
# Usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: fail (status 1) unless every error of u, v and eps falls with h and, between the two
#   finest levels of each order p, the rates of u, v and eps are each at least p - 0.3. An error
#   below 1e-11 counts as exact and takes no rate.
#   --smoke: fail unless every run ends with status 0 and writes a final front with points.
#   --levels <list>: the edge counts (default "64 128 256"); --orders <list>: the orders (default
#   "1 2"). -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../study-common.sh"
usage="usage: study.sh [--check] [--smoke] [--levels <list>] [--orders <list>] [-j N] [working folder]"
levels="64 128 256"
orders="1 2"
study_options "$usage" "--check --smoke --levels --orders" "$@"
study_levels_and_orders
study_shipped_runs PhyPulse edges
study_program
study_working_folder "${study_folder[@]}"

# The final time, from the first run script.
study_final_time "$here/PhyPulse_h${level_list[0]}_p${order_list[0]}.txt"

# The closed form, shared by the self-check and the error computation.
closed_form='
  function e(y) { return y <= 0 ? 0 : exp(-1 / y) }
  function s(tau,   y) {
    y = tau / W
    if (y <= 0) return 0
    if (y >= 1) return 1
    return e(y) / (e(y) + e(1 - y))
  }
  # Composite five-point Gauss-Legendre over [0, b], M cells.
  function gauss(b,   M, h, k, j, c, sum) {
    M = 400; h = b / M; sum = 0
    for (k = 0; k < M; ++k) {
      c = (k + 0.5) * h
      for (j = 1; j <= 5; ++j) sum += GW[j] * s(c + 0.5 * h * GX[j])
    }
    return 0.5 * h * sum
  }
  function S(tau) {
    if (tau <= 0) return 0
    if (tau >= W) return SW + (tau - W)
    return gauss(tau)
  }
  function setup() {
    W = 0.1
    GX[1] = -0.9061798459386639928; GX[2] = -0.5384693101056830910; GX[3] = 0
    GX[4] = -GX[2]; GX[5] = -GX[1]
    GW[1] = 0.2369268850561890875; GW[2] = 0.4786286704993664680; GW[3] = 0.5688888888888888889
    GW[4] = GW[2]; GW[5] = GW[1]
    SW = gauss(W)
  }'
selfcheck=$(awk "$closed_form"' BEGIN { setup(); d = SW - W / 2; printf "%.3e\n", d < 0 ? -d : d }')
echo "study: |S(0.1) - 0.05| of the numerical integral = $selfcheck"
awk -v d="$selfcheck" 'BEGIN { exit !(d <= 1e-13) }' ||
  { echo "study: the integral of the step is not accurate to 1e-13" >&2; exit 1; }

# Prepares the folder of a run (order p, edges n) and prints its name.
prepare_run() {
  local p=$1 n=$2
  local name="PhyPulse_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder"
  cp "$here/$name.txt" "$here/DiffPulse_p$p.txt" "$here/_LatexFileStart.tex" \
     "$here/meshes/line$n.meshn" "$here/meshes/line$n.phy" "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  echo "$name"
}

# Reads the final front of a finished run (folder) and prints one line: the number of points,
# the largest time deviation of a point from T and the largest errors of u, v and eps.
read_front() {
  local front header
  study_final_front "$1" || return 1
  awk -v T="$T" "$closed_form"'
    function fail(text) { print "study: " text > "/dev/stderr"; bad = 1; exit 1 }
    function abs(x) { return x < 0 ? -x : x }
    BEGIN { setup(); fields = 0; points = 0 }
    # The header: three fields of one component each (u, its rate v and its gradient eps).
    FNR == NR {
      if ($1 == "numFields") { if ($2 != 3 || $4 != 3) fail("the front header lists " $2 " fields of " $4 " components, not u, v and eps"); next }
      ++fields
      next
    }
    FNR == 1 { if (fields != 3) fail("the front header describes " fields " fields, not 3") }
    # Per point a line "pt k X x T: t QuadBase ..." and then a line of its values in header order.
    $1 == "pt" {
      for (i = 1; i <= NF; ++i) { if ($i == "X") x = $(i + 1); if ($i == "T:") t = $(i + 1) }
      waiting = 1; next
    }
    waiting {
      if (NF < 3) fail("a point of the final front has " NF " values, not 3")
      if (abs(t - T) > dt) dt = abs(t - T)
      a = t - x; b = t + x - 2
      du = abs($1 - (S(a) + S(b))); dv = abs($2 - (s(a) + s(b))); de = abs($3 - (-s(a) + s(b)))
      if (du > eu) eu = du
      if (dv > ev) ev = dv
      if (de > ee) ee = de
      ++points; waiting = 0; next
    }
    END {
      if (bad) exit 1
      if (points == 0) fail("the final front holds no point")
      printf "%d %.3e %.6e %.6e %.6e\n", points, dt, eu, ev, ee
    }' "${header[0]}" "${front[0]}"
}

results="$work/errors.txt"   # p n points time-deviation error(u) error(v) error(eps)
study_run_all study_front_run study_report_brief "$results"

# The table, the rates and the bands.
awk -v check="$check" '
  function abs(x) { return x < 0 ? -x : x }
  function rate(a, b) { return (a < 1e-11 || b < 1e-11) ? "exact" : sprintf("%.2f", log(a / b) / log(2)) }
  {
    p = $1; n = $2; ++count[p]; k = count[p]
    N[p, k] = n; pts[p, k] = $3; dev[p, k] = $4; E[p, k, 1] = $5; E[p, k, 2] = $6; E[p, k, 3] = $7
    if (!(p in seen)) { seen[p] = 1; order[++np] = p }
  }
  END {
    name[1] = "u"; name[2] = "v"; name[3] = "eps"
    printf "%-3s %-10s %-7s %-12s %-12s %-12s %-6s %-6s %-6s\n", "p", "h", "points", "err u", "err v", "err eps", "r(u)", "r(v)", "r(eps)"
    bad = 0
    for (q = 1; q <= np; ++q) {
      p = order[q]
      for (k = 1; k <= count[p]; ++k) {
        if (dev[p, k] > 1e-12) { printf "study: a point of the front of p = %d, h = 1/%d lies at distance %s from the final time\n", p, N[p, k], dev[p, k] > "/dev/stderr"; bad = 1 }
        r[1] = r[2] = r[3] = "-"
        if (k > 1) for (c = 1; c <= 3; ++c) r[c] = rate(E[p, k - 1, c], E[p, k, c])
        printf "%-3d 1/%-8d %-7d %-12.4e %-12.4e %-12.4e %-6s %-6s %-6s\n", p, N[p, k], pts[p, k], E[p, k, 1], E[p, k, 2], E[p, k, 3], r[1], r[2], r[3]
      }
      if (!check) continue
      for (k = 2; k <= count[p]; ++k)
        for (c = 1; c <= 3; ++c) {
          a = E[p, k - 1, c]; b = E[p, k, c]
          if (a < 1e-11 && b < 1e-11) continue
          if (!(b < a)) { printf "study: the error of %s at p = %d does not fall from h = 1/%d to 1/%d (%.4e, %.4e)\n", name[c], p, N[p, k - 1], N[p, k], a, b > "/dev/stderr"; bad = 1 }
          if (k == count[p] && a >= 1e-11 && b >= 1e-11 && log(a / b) / log(2) < p - 0.3) { printf "study: the rate of %s at p = %d between the two finest levels is %.2f, below %.1f\n", name[c], p, log(a / b) / log(2), p - 0.3 > "/dev/stderr"; bad = 1 }
        }
    }
    exit bad
  }' "$results" || status=$?
status=${status:-0}
study_finish "$status" "$results"
