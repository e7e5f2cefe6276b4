#!/usr/bin/env bash
# The bonded standing wave: the first real run (the standing-wave example, problem 8, one-field
# form) with the line x = 0.5 a bonded interface, against the same runs without it.
#
# Usage: study.sh [--check] [--levels "<divisions>"] [-j N] <working folder>
#   For p = 1, 2 and each level n (default "4 8 16"), runs the bonded script PhyBonded_h<n>_p<p>.txt
#   of this folder and the standing-wave example's own script PhyStandingWave_h<n>_p<p>.txt, each in
#   a folder of its own in the working folder (which must not exist or be empty), and prints per
#   run pair: p, h, the space-time L2 errors of u and v of the bonded run, their relative
#   differences from the run without the interface, and the facet points the interface law
#   computed; then the observed rates of the bonded run between the levels. The program is
#   $QUILLBROOK.
#   --check fails unless: every bonded run reports interface-law points (the law ran on the
#   interface facets); the errors of u and v of every bonded run, from its statistics and from its
#   space-time norm table, equal those of the run without the interface to a relative 1e-8, and
#   neither norm table reports a measure error; and, between the two finest levels of three or
#   more, the displacement rate is at least p - 0.3, the velocity rate at least p - 0.3 for p = 2
#   and the velocity error falls with h for p = 1. With fewer levels the rate bands are not
#   checked.
#   -j N runs N runs at once.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
wave="$here/../../elastodynamics/standing-wave-2d"

check=0
levels="4 8 16"
jobs=1
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --levels) shift; levels=${1:?study: --levels needs a list} ;;
    -j) shift; jobs=${1:?study: -j needs a number} ;;
    -h | --help) sed -n '2,21p' "$0"; exit 0 ;;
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

# Prepares the folder of one run: kind (bonded or plain), p, n. Prints the folder (its name in the
# working folder) and the script.
prepare() {
  local kind=$1 p=$2 n=$3 folder script
  if [ "$kind" = bonded ]; then
    script="PhyBonded_h${n}_p${p}.txt"
    folder="$work/bonded_h${n}_p${p}"
    mkdir -p "$folder/meshes" "$folder/formConfig"
    cp "$here/$script" "$here/SLBonded_p$p.txt" "$here/ODEInterface_p$p.txt" \
       "$here/SolidMaterial.txt" "$here/InterfaceMaterial.txt" "$wave/ppNormTables.txt" "$folder/"
    cp "$here/meshes/square$n.meshn" "$here/meshes/square$n.phy" "$folder/meshes/"
    cp "$here/formConfig/"* "$folder/formConfig/"
  else
    script="PhyStandingWave_h${n}_p${p}.txt"
    folder="$work/plain_h${n}_p${p}"
    mkdir -p "$folder/meshes"
    cp "$wave/$script" "$wave/SLStandingWave_p$p.txt" "$wave/ppNormTables.txt" "$folder/"
    # The standing wave's meshes are the examples' shared ones.
    cp "$here/../../meshes/square$n.meshn" "$here/../../meshes/square$n.phy" "$folder/meshes/"
  fi
  [ -f "$folder/$script" ] || { echo "study: no script $script" >&2; return 1; }
  cp "$wave/postSolutionErrors.txt" "$wave/_LatexFileStart.tex" "$folder/"
  cp -R "$wave/config" "$folder/"
  mkdir -p "$folder/formConfig"
  cp "$wave/formConfig/"* "$folder/formConfig/"
  echo "${folder#"$work/"} $script"
}

# Runs one prepared run; on success writes result.txt in its folder: the sums of the squared
# errors of u and v to full digits (from the run's statistics file), the interface-law points of
# its end summary (0 without the line), the space-time L2 errors of u and v of its norm table and
# whether that table's measure check reports no error (1) or not (0).
run_one() {
  local folder="$work/$1" script=$2
  study_run "$folder" -c "$script" || return 0
  local stats vol
  stats=("$folder"/*/*StatisticsPhysics_0_Final.txt)
  vol=("$folder"/*/*_L2L1_vol.txt)
  if [ "${#stats[@]}" -ne 1 ] || [ ! -f "${stats[0]}" ] || [ "${#vol[@]}" -ne 1 ] ||
     [ ! -f "${vol[0]}" ]; then
    echo "no statistics file or space-time norm table" > "$folder/failed.txt"
    return 0
  fi
  local points table
  points=$(awk '/^Interface law: / { print $3 }' "$folder/run.txt")
  table=$(awk -F'\t' '
    { for (i = 1; i < NF; ++i) {
        if ($i == "L2u-fem-exct") u = $(i + 1)
        if ($i == "L2v-fem-exct") v = $(i + 1)
      } }
    $1 == "error" { lines++; if ($2 != 0) bad = 1 }
    END { if (u == "" || v == "" || lines == 0) exit 1; print u, v, bad ? 0 : 1 }' "${vol[0]}") ||
    { echo "no errors in the space-time norm table" > "$folder/failed.txt"; return 0; }
  awk -v points="${points:-0}" -v table="$table" '
    /^eu_Disp_accepted/ { want = "u" }
    /^ev_Disp_accepted/ { want = "v" }
    $1 == "sum" && want != "" { sum[want] = $2; want = "" }
    END {
      if (!("u" in sum) || !("v" in sum)) exit 1
      print sum["u"], sum["v"], points, table
    }' "${stats[0]}" > "$folder/result.txt" || echo "no error sums" > "$folder/failed.txt"
}

runs=()
for p in 1 2; do
  for n in $levels; do
    runs+=("$(prepare bonded "$p" "$n")")
    runs+=("$(prepare plain "$p" "$n")")
  done
done

# The runs, the finest first (the last prepared), at most $jobs at once.
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | tac)
study_launch "$jobs" 0 run_one "${launch[@]}"
study_check_runs "${runs[@]%% *}" || exit 1

# The table: one line per order and level, then the rates between levels.
table=$(
  for p in 1 2; do
    for n in $levels; do
      read -r bu bv points btu btv bok < "$work/bonded_h${n}_p${p}/result.txt"
      read -r pu pv _ ptu ptv pok < "$work/plain_h${n}_p${p}/result.txt"
      echo "$p $n $bu $bv $pu $pv $points $btu $btv $ptu $ptv $bok $pok"
    done
  done
)
echo "$table" | awk -v check="$check" '
  function abs(x) { return x < 0 ? -x : x }
  function rate(e0, e1, h0, h1) { return log(e0 / e1) / log(h0 / h1) }
  BEGIN {
    printf "%2s %8s %14s %14s %10s %10s %8s\n", "p", "h", "L2 error u", "L2 error v",
           "rel. u", "rel. v", "law pts"
    bad = 0
  }
  {
    p = $1; n = $2; h = 1 / n
    eu = sqrt($3); ev = sqrt($4); pu = sqrt($5); pv = sqrt($6); points = $7
    du = (eu - pu) / pu; dv = (ev - pv) / pv
    printf "%2d %8.5f %14.9e %14.9e %10.1e %10.1e %8d\n", p, h, eu, ev, du, dv, points
    if (points <= 0) { printf "check: p = %d, h = 1/%d: the interface law computed no facet point\n", p, n; bad = 1 }
    if (abs(du) > 1e-8 || abs(dv) > 1e-8) {
      printf "check: p = %d, h = 1/%d: the errors differ from the run without the interface by more than 1e-8\n", p, n
      bad = 1
    }
    # The norm tables: the same errors, and the measures of the integrated pieces without error.
    if (abs($8 / $10 - 1) > 1e-8 || abs($9 / $11 - 1) > 1e-8) {
      printf "check: p = %d, h = 1/%d: the norm-table errors differ from the run without the interface by more than 1e-8\n", p, n
      bad = 1
    }
    if ($12 != 1 || $13 != 1) { printf "check: p = %d, h = 1/%d: a norm table reports a measure error\n", p, n; bad = 1 }
    k = count[p]++
    H[p, k] = h; U[p, k] = eu; V[p, k] = ev
  }
  END {
    print ""
    printf "%2s %8s %8s %8s\n", "p", "h", "rate u", "rate v"
    for (p = 1; p <= 2; ++p)
      for (k = 1; k < count[p]; ++k)
        printf "%2d %8.5f %8.3f %8.3f\n", p, H[p, k], rate(U[p, k - 1], U[p, k], H[p, k - 1], H[p, k]),
               rate(V[p, k - 1], V[p, k], H[p, k - 1], H[p, k])
    if (check)
      for (p = 1; p <= 2; ++p) {
        k = count[p] - 1
        if (k < 2) continue
        ru = rate(U[p, k - 1], U[p, k], H[p, k - 1], H[p, k])
        rv = rate(V[p, k - 1], V[p, k], H[p, k - 1], H[p, k])
        if (ru < p - 0.3) { printf "check: p = %d: displacement rate %.3f below %.1f\n", p, ru, p - 0.3; bad = 1 }
        if (p == 2 && rv < p - 0.3) { printf "check: p = %d: velocity rate %.3f below %.1f\n", p, rv, p - 0.3; bad = 1 }
        if (p == 1 && !(V[p, k] < V[p, k - 1])) { printf "check: p = 1: the velocity error does not fall with h\n"; bad = 1 }
      }
    exit bad
  }'
