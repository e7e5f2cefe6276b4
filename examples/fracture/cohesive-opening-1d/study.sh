#!/usr/bin/env bash
# The cohesive opening of a bar: a bar of one material on [0, 1] (E = rho = 1, c = Z = 1) whose
# point x = 0.5 carries the Xu-Needleman cohesive law (peak traction sigma_c = 1 at the opening
# delta_c = 0.2), both ends pulled apart by a velocity v_b(t) that rises smoothly from 0 to v0
# over 0.25. Compares the computed opening with the reference integrated by fourth-order
# Runge-Kutta.
#
# Usage: study.sh [--check] [--smoke] [--levels "<divisions>"] [-j N] <working folder>
#   For v0 = 0.3 and 0.75 (Z v0 below and above sigma_c / 2), p = 1, 2 and each level n (default
#   "16 32 64"), runs PhyOpen_v<v0>_h<n>_p<p>.txt of this folder in a folder of its own in the
#   working folder (which must not exist or be empty) and prints per run: v0, p, h, the facet
#   points the interface law computed, the largest difference of the computed opening from the
#   reference at the sample times t = 0.55, 0.60, ..., 1.40 and the reference's largest opening
#   there; then the observed rates of that difference between the levels. The program is
#   $QUILLBROOK.
#   --check fails unless every run reports interface-law points (the law ran on the interface
#   facets) and, per v0 and p, the difference falls from the second finest to the finest level
#   at an observed rate of at least p - 0.3.
#   --smoke runs the coarsest level (16) only and checks, instead of the rates, that the law ran
#   and that the difference stays below half the reference's largest opening (a bonded interface
#   misses by all of it, a law linearized at zero opening by nine tenths for v0 = 0.75).
#   -j N runs N runs at once.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
wave="$here/../../elastodynamics/standing-wave-2d"
bonded="$here/../bonded-standing-wave-2d"
bar="$here/../two-medium-bar"

# The bar and the interface of the configuration files: impedance and wave speed, peak traction
# and its opening (OpenInterface.txt), the ramp's rise time (SLOpen_*), the interface position.
Z=1 c=1 sigmaC=1 deltaC=0.2 rise=0.25 xI=0.5

check=0
smoke=0
levels="16 32 64"
jobs=1
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --smoke) smoke=1 ;;
    --levels) shift; levels=${1:?study: --levels needs a list} ;;
    -j) shift; jobs=${1:?study: -j needs a number} ;;
    -h | --help) sed -n '2,24p' "$0"; exit 0 ;;
    -*) echo "study: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$work" ] || { echo "study: one working folder only" >&2; exit 2; }; work=$1 ;;
  esac
  shift
done
[ "$smoke" -eq 0 ] || levels="16"
[ -n "$work" ] || { echo "study: name a working folder" >&2; exit 2; }
case "$jobs" in '' | *[!0-9]* | 0) echo "study: -j needs a positive number" >&2; exit 2 ;; esac
source "$here/../../study-common.sh"
study_program
study_working_folder "$work"

cases="030 075"
# v0 of a case name.
velocity() { case "$1" in 030) echo 0.3 ;; 075) echo 0.75 ;; esac; }

# Prepares the folder of one run: case, p, n. Prints the folder (its name in the working folder)
# and the script.
prepare() {
  local v=$1 p=$2 n=$3 folder script
  script="PhyOpen_v${v}_h${n}_p${p}.txt"
  folder="$work/open_v${v}_h${n}_p${p}"
  [ -f "$here/$script" ] || { echo "study: no script $script" >&2; return 1; }
  [ -f "$bar/meshes/bar$n.meshn" ] || { echo "study: no mesh bar$n in $bar/meshes" >&2; return 1; }
  mkdir -p "$folder/meshes" "$folder/formConfig"
  cp "$here/$script" "$here/SLOpen_v${v}_p$p.txt" "$here/ODEOpen_p$p.txt" \
     "$here/OpenMaterial.txt" "$here/OpenInterface.txt" "$here/ppOpen.txt" "$folder/"
  cp "$bar/meshes/bar$n.meshn" "$bar/meshes/bar$n.phy" "$folder/meshes/"
  cp "$wave/postSolutionErrors.txt" "$wave/_LatexFileStart.tex" "$folder/"
  cp -R "$wave/config" "$folder/"
  cp "$wave/formConfig/"* "$bonded/formConfig/"* "$folder/formConfig/"
  echo "${folder#"$work/"} $script"
}

# Runs one prepared run; on success writes in its folder law.txt (the interface-law points of the
# end summary, 0 without the line) and opening.txt (per sample time: t and the opening, the jump
# of the displacement between the points just right and just left of the interface, taken back to
# the interface with the strains there).
run_one() {
  local folder="$work/$1" script=$2
  study_run "$folder" -c "$script" || return 0
  local points
  points=("$folder"/*/*_sidePoints.txt)
  if [ "${#points[@]}" -ne 1 ] || [ ! -f "${points[0]}" ]; then
    echo "no points beside the interface" > "$folder/failed.txt"
    return 0
  fi
  # A point record: "... s<x> t <t> f <u> <v> <strain> <stress> ...", fields in the solid's order.
  awk -v xI=$xI '
    { x = ""; t = ""; k = 0
      for (i = 1; i <= NF; ++i) {
        if (x == "" && $i ~ /^s[-+0-9.]/) x = substr($i, 2)
        if ($i == "t" && t == "") t = $(i + 1)
        if ($i == "f") { k = i; break }
      }
      if (x == "" || t == "" || k == 0 || NF < k + 3) exit 1
      key = sprintf("%.6f", t)
      # u(xI) from a point a small distance d away: u(x) - (x - xI) * strain.
      u = $(k + 1) - (x - xI) * $(k + 3)
      if (x < xI) { L[key] = u; nl[key]++ } else { R[key] = u; nr[key]++ }
    }
    END {
      n = 0
      for (key in L) {
        if (!(key in R) || nl[key] != 1 || nr[key] != 1) exit 1
        print key, R[key] - L[key]; n++
      }
      for (key in R) if (!(key in L)) exit 1
      if (n == 0) exit 1
    }' "${points[0]}" | sort -g > "$folder/opening.txt" ||
    { echo "unreadable points beside the interface" > "$folder/failed.txt"; return 0; }
  awk '/^Interface law: / { n = $3 } END { print n + 0 }' "$folder/run.txt" > "$folder/law.txt"
}

runs=()
for v in $cases; do
  for p in 1 2; do
    for n in $levels; do
      runs+=("$(prepare "$v" "$p" "$n")")
    done
  done
done

# The runs, the finest first (the last prepared), at most $jobs at once.
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | tac)
study_launch "$jobs" 0 run_one "${launch[@]}"
study_check_runs "${runs[@]%% *}" || exit 1

# The reference opening of v0 at the times of a run's opening.txt: from t_a = xI / c, when the
# ramped waves from both ends meet at the interface, d delta / dt = 2 (2 v_b(t - t_a) - T(delta) / Z)
# with delta(t_a) = 0 and T the Xu-Needleman traction sigma_c (delta / delta_c) exp(1 - delta /
# delta_c); fourth-order Runge-Kutta in 10^5 steps over [t_a, t_a + 1/c], the window before the
# first reflections return. Prints per time: t, the computed and the reference opening.
reference() {
  awk -v v0="$2" -v Z=$Z -v c=$c -v sc=$sigmaC -v dc=$deltaC -v tr=$rise -v xI=$xI '
    function step01(s,   a, b) {
      if (s <= 0) return 0
      if (s >= 1) return 1
      a = exp(-1 / s); b = exp(-1 / (1 - s)); return a / (a + b)
    }
    function vb(t) { return v0 * step01(t / tr) }
    function T(d) { return sc * (d / dc) * exp(1 - d / dc) }
    function rate(t, d) { return 2 * (2 * vb(t - ta) - T(d) / Z) }
    { tt[NR] = $1; dd[NR] = $2 }
    END {
      ta = xI / c; N = 100000; h = (1 / c) / N
      d = 0; j = 1
      for (i = 0; i <= N && j <= NR; ++i) {
        t = ta + i * h
        while (j <= NR && tt[j] <= t + h / 2) {
          if (tt[j] < t - h / 2) { print "reference: time " tt[j] " outside the window" > "/dev/stderr"; exit 1 }
          printf "%s %.12e %.12e\n", tt[j], dd[j], d; j++
        }
        k1 = rate(t, d); k2 = rate(t + h / 2, d + h / 2 * k1)
        k3 = rate(t + h / 2, d + h / 2 * k2); k4 = rate(t + h, d + h * k3)
        d += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
      }
      if (j <= NR) { print "reference: time " tt[j] " after the window" > "/dev/stderr"; exit 1 }
    }' "$1"
}

table=$(
  for v in $cases; do
    for p in 1 2; do
      for n in $levels; do
        folder="$work/open_v${v}_h${n}_p${p}"
        reference "$folder/opening.txt" "$(velocity "$v")" > "$folder/compared.txt"
        read -r err peak tmax < <(awk 'function abs(a) { return a < 0 ? -a : a }
          { e = abs($2 - $3); if (e >= m) { m = e; tm = $1 }; if (abs($3) > pk) pk = abs($3) }
          END { printf "%.6e %.6e %s\n", m, pk, tm }' "$folder/compared.txt")
        echo "$(velocity "$v") $p $n $(cat "$folder/law.txt") $err $peak $tmax"
      done
    done
  done
)
echo "$table" | awk -v check="$check" -v smoke="$smoke" '
  function rate(e0, e1, h0, h1) { return log(e0 / e1) / log(h0 / h1) }
  BEGIN {
    printf "%5s %2s %8s %8s %14s %14s %6s\n", "v0", "p", "h", "law pts", "max |d - dref|",
           "max |dref|", "at t"
    bad = 0
  }
  {
    v = $1; p = $2; n = $3; h = 1 / n
    printf "%5.2f %2d %8.5f %8d %14.6e %14.6e %6.2f\n", v, p, h, $4, $5, $6, $7
    if ($4 <= 0) { printf "check: v0 = %s, p = %d, h = 1/%d: the interface law computed no facet point\n", v, p, n; bad = 1 }
    if (smoke && !($5 < 0.5 * $6)) {
      printf "check: v0 = %s, p = %d, h = 1/%d: the opening differs from the reference by %.3e, not below half its largest value %.3e\n", v, p, n, $5, $6
      bad = 1
    }
    key = v " " p
    if (!(key in count)) order[++nkeys] = key
    k = count[key]++
    H[key, k] = h; E[key, k] = $5; N[key, k] = n
  }
  END {
    print ""
    printf "%5s %2s %8s %10s\n", "v0", "p", "h", "rate"
    for (q = 1; q <= nkeys; ++q) {
      key = order[q]; split(key, vp, " ")
      for (k = 1; k < count[key]; ++k)
        printf "%5.2f %2d %8.5f %10.3f\n", vp[1], vp[2], H[key, k],
               rate(E[key, k - 1], E[key, k], H[key, k - 1], H[key, k])
      if (check && !smoke) {
        k = count[key] - 1
        if (k < 1) { printf "check: v0 = %s, p = %d: one level gives no rate\n", vp[1], vp[2]; bad = 1; continue }
        r = rate(E[key, k - 1], E[key, k], H[key, k - 1], H[key, k])
        if (!(r >= vp[2] - 0.3)) {
          printf "check: v0 = %s, p = %d: the opening difference falls at the rate %.3f from h = 1/%d to 1/%d, below %.1f\n", vp[1], vp[2], r, N[key, k - 1], N[key, k], vp[2] - 0.3
          bad = 1
        }
      }
    }
    exit (check || smoke) ? bad : 0
  }'
