#!/usr/bin/env bash
# The two-medium bar: problem 11 (a unit stress step at x = 0 of a bar of two materials joined at
# x = 0.5) with the point x = 0.5 a bonded interface, against the closed form.
#
# Usage: study.sh [--check] [--levels "<divisions>"] [-j N] <working folder>
#   For p = 1, 2 and each level n (default "16 32 64"), runs PhyBar_h<n>_p<p>.txt of this folder in
#   a folder of its own in the working folder (which must not exist or be empty) and prints per
#   run: p, h, the facet points the interface law computed, the L1 errors of u and v on the final
#   front t = 0.8 and the largest relative errors of the stress and the velocity at the sample
#   points of the final front at least two element sizes away from every front; then the
#   observed rates of the L1 errors between the levels. The program is $QUILLBROOK.
#   --check fails unless: every run reports interface-law points (the law ran on the interface
#   facets); on the finest level the stress and the velocity at those sample points equal the
#   closed form to a relative 1e-3; and the L1 error of the velocity on the final front falls
#   from each level to the next.
#   -j N runs N runs at once.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
wave="$here/../../elastodynamics/standing-wave-2d"
bonded="$here/../bonded-standing-wave-2d"

# The bar of BarMaterial.txt: moduli and densities of the left (descriptor 1) and the right
# (descriptor 3) material, the interface and the final time of the reference.
EL=1 rhoL=1 ER=2 rhoR=8 xI=0.5 T=0.8

check=0
levels="16 32 64"
jobs=1
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --levels) shift; levels=${1:?study: --levels needs a list} ;;
    -j) shift; jobs=${1:?study: -j needs a number} ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    -*) echo "study: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$work" ] || { echo "study: one working folder only" >&2; exit 2; }; work=$1 ;;
  esac
  shift
done
[ -n "$work" ] || { echo "study: name a working folder" >&2; exit 2; }
case "$jobs" in '' | *[!0-9]* | 0) echo "study: -j needs a positive number" >&2; exit 2 ;; esac
source "$here/../../study-common.sh"
study_program
study_working_folder "$work"

# Prepares the folder of one run: p, n. Prints the folder (its name in the working folder) and
# the script.
prepare() {
  local p=$1 n=$2 folder script
  script="PhyBar_h${n}_p${p}.txt"
  folder="$work/bar_h${n}_p${p}"
  [ -f "$here/$script" ] || { echo "study: no script $script" >&2; return 1; }
  mkdir -p "$folder/meshes" "$folder/formConfig"
  cp "$here/$script" "$here/SLBar_p$p.txt" "$here/ODEBar_p$p.txt" "$here/BarMaterial.txt" \
     "$here/BarInterface.txt" "$here/ppBar.txt" "$folder/"
  cp "$here/meshes/bar$n.meshn" "$here/meshes/bar$n.phy" "$folder/meshes/"
  cp "$wave/postSolutionErrors.txt" "$wave/_LatexFileStart.tex" "$folder/"
  cp -R "$wave/config" "$folder/"
  cp "$wave/formConfig/"* "$bonded/formConfig/"* "$folder/formConfig/"
  echo "${folder#"$work/"} $script"
}

# Runs one prepared run; on success writes in its folder result.txt (the interface-law points of
# the end summary, 0 without the line, and the L1 errors of u and v on the final front from the
# run's norm table of the front) and samples.txt (per sample point: x, u, v, strain, stress).
run_one() {
  local folder="$work/$1" script=$2
  study_run "$folder" -c "$script" || return 0
  local front points
  points=("$folder"/*/*_barPoints.txt)
  front=("$folder"/*/*_L2L1_time.txt)
  if [ "${#points[@]}" -ne 1 ] || [ ! -f "${points[0]}" ] || [ "${#front[@]}" -ne 1 ] ||
     [ ! -f "${front[0]}" ]; then
    echo "no sample points or norm table of the final front" > "$folder/failed.txt"
    return 0
  fi
  # A point record: "... s<x> t <t> f <u> <v> <strain> <stress> ...", fields in the solid's order.
  awk '{ x = ""; k = 0
         for (i = 1; i <= NF; ++i) {
           if (x == "" && $i ~ /^s[-+0-9.]/) x = substr($i, 2)
           if ($i == "f") { k = i; break }
         }
         if (x == "" || k == 0 || NF < k + 4) exit 1
         print x, $(k + 1), $(k + 2), $(k + 3), $(k + 4) }' "${points[0]}" | sort -g \
    > "$folder/samples.txt" || { echo "unreadable sample points" > "$folder/failed.txt"; return 0; }
  [ -s "$folder/samples.txt" ] || { echo "no sample points" > "$folder/failed.txt"; return 0; }
  local law
  law=$(awk '/^Interface law: / { print $3 }' "$folder/run.txt")
  awk -F'\t' -v law="${law:-0}" '
    { for (i = 1; i < NF; ++i) {
        if ($i == "L1u-fem-exct") u = $(i + 1)
        if ($i == "L1v-fem-exct") v = $(i + 1)
      } }
    $1 == "error" && $2 != 0 { bad = 1 }
    END { if (u == "" || v == "" || bad) exit 1; print law, u, v }' "${front[0]}" \
    > "$folder/result.txt" ||
    echo "no errors in the norm table of the final front, or a measure error" > "$folder/failed.txt"
}

runs=()
for p in 1 2; do
  for n in $levels; do
    runs+=("$(prepare "$p" "$n")")
  done
done

# The runs, the finest first (the last prepared), at most $jobs at once.
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | tac)
study_launch "$jobs" 0 run_one "${launch[@]}"
study_check_runs "${runs[@]%% *}" || exit 1

# The largest relative errors of stress and velocity at the sample points of one run at least two
# element sizes (1/n) away from every front, against the closed form on the final front: the
# incident state (unit stress, velocity -1/Z_L) left of the reflected front, the transmitted state
# (stress 2 Z_R / (Z_L + Z_R), velocity -2 / (Z_L + Z_R)) between it and the transmitted front,
# rest beyond. Relative to the exact value, and to the transmitted state where the bar is at rest.
# Prints the two errors, the points used and the positions of the largest errors.
samples() {
  awk -v n="$2" -v EL=$EL -v rhoL=$rhoL -v ER=$ER -v rhoR=$rhoR -v xI=$xI -v T=$T '
    function abs(a) { return a < 0 ? -a : a }
    BEGIN {
      ZL = sqrt(EL * rhoL); ZR = sqrt(ER * rhoR); cL = sqrt(EL / rhoL); cR = sqrt(ER / rhoR)
      tI = xI / cL
      sT = 2 * ZR / (ZL + ZR); vT = -2 / (ZL + ZR)
      # The fronts on the final front: the reflected and the transmitted one (the incident one
      # before it reached the interface).
      if (T > tI) { f1 = xI - (T - tI) * cL; f2 = xI + (T - tI) * cR } else { f1 = f2 = cL * T }
      gap = 2 / n
      ms = mv = 0; used = 0
    }
    {
      x = $1
      if (abs(x - f1) < gap || abs(x - f2) < gap) next
      if (x < f1) { s = 1; v = -1 / ZL } else if (x < f2) { s = sT; v = vT } else { s = 0; v = 0 }
      es = abs($5 - s) / (s != 0 ? abs(s) : abs(sT))
      ev = abs($3 - v) / (v != 0 ? abs(v) : abs(vT))
      if (es > ms) { ms = es; xs = x }
      if (ev > mv) { mv = ev; xv = x }
      used++
    }
    END { printf "%.6e %.6e %d %.4f %.4f\n", ms, mv, used, xs, xv }' "$1"
}

table=$(
  for p in 1 2; do
    for n in $levels; do
      folder="$work/bar_h${n}_p${p}"
      read -r law eu ev < "$folder/result.txt"
      read -r es evel used xs xv < <(samples "$folder/samples.txt" "$n")
      echo "$p $n $law $eu $ev $es $evel $used $xs $xv"
    done
  done
)
echo "$table" | awk -v check="$check" '
  function rate(e0, e1, h0, h1) { return log(e0 / e1) / log(h0 / h1) }
  BEGIN {
    printf "%2s %8s %8s %13s %13s %11s %11s %7s\n", "p", "h", "law pts", "L1 u front",
           "L1 v front", "rel. stress", "rel. vel.", "samples"
    bad = 0
  }
  {
    p = $1; n = $2; h = 1 / n
    printf "%2d %8.5f %8d %13.6e %13.6e %11.2e %11.2e %7d  (largest at x = %s, %s)\n", p, h, $3,
           $4, $5, $6, $7, $8, $9, $10
    if ($3 <= 0) { printf "check: p = %d, h = 1/%d: the interface law computed no facet point\n", p, n; bad = 1 }
    k = count[p]++
    H[p, k] = h; U[p, k] = $4; V[p, k] = $5; S[p, k] = $6; W[p, k] = $7; N[p, k] = n; M[p, k] = $8
  }
  END {
    print ""
    printf "%2s %8s %10s %10s\n", "p", "h", "rate L1 u", "rate L1 v"
    for (p = 1; p <= 2; ++p)
      for (k = 1; k < count[p]; ++k)
        printf "%2d %8.5f %10.3f %10.3f\n", p, H[p, k], rate(U[p, k - 1], U[p, k], H[p, k - 1], H[p, k]),
               rate(V[p, k - 1], V[p, k], H[p, k - 1], H[p, k])
    if (check)
      for (p = 1; p <= 2; ++p) {
        k = count[p] - 1
        if (M[p, k] <= 0) { printf "check: p = %d, h = 1/%d: no sample point two element sizes from the fronts\n", p, N[p, k]; bad = 1 }
        if (S[p, k] > 1e-3 || W[p, k] > 1e-3) {
          printf "check: p = %d, h = 1/%d: stress or velocity differ from the closed form by more than 1e-3 (relative %.2e, %.2e)\n", p, N[p, k], S[p, k], W[p, k]
          bad = 1
        }
        for (j = 1; j <= k; ++j)
          if (!(V[p, j] < V[p, j - 1])) {
            printf "check: p = %d: the L1 error of the velocity on the final front does not fall from h = 1/%d to 1/%d\n", p, N[p, j - 1], N[p, j]
            bad = 1
          }
      }
    exit bad
  }'
