#!/usr/bin/env bash
# Convergence study of the harmonic bar: the example's solve, each run in a fresh copy of the
# folder, grid and slab runs of the same order. From each run's x_error.elog it takes the L2 norms
# of x - xExact: the real part (the displacement at t = 0) and the imaginary part (carried by the
# velocity at t = 0), prints them with the observed rates between successive bars and checks the
# rates between the two finest bars: at least p - 0.3 for both parts. The cases:
#   load 10020 (both ends held) at order 2 on 16, 32 and 64 edges and at order 3 on 8, 16 and 32;
#   load 20000 (a x + b x (1 - x/2), a = 1, b = 2, held at x = 0, traction a at x = 1), order 2,
#     8, 16 and 32 edges;
#   load 20003 (x (1 - x) cos wt - x (2 - x) sin wt, traction on both ends; the material's plane
#     mode is anti-plane, flag 0 = 4, so the reference has the slab runs' wave speed), order 2,
#     8, 16 and 32 edges.
# At order 2 the imaginary part of load 10020 is the velocity of a field whose imaginary part is
# zero; its rate rises with the mesh (1.06, 1.59, 1.82 from 8 to 64 edges), so that case starts at
# 16 edges, where the rate has reached its asymptotic range.
# Usage: study.sh [-j N] [output folder]   (the program is $QUILLBROOK; default folder: ./study;
# the runs go one after another, so -j, which the test registration passes, changes nothing)
set -euo pipefail
if [ "${1:-}" = "-j" ]; then shift 2; fi
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../study-common.sh"
study_program
out=${1:-study}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The two L2 norms of a run's error log, one line: "re im".
norms() {
  awk '/^norms2/ { inside = 1 } /^norms8/ { inside = 0 }
       inside && /^ten0-[01]$/ { want = 1; next }
       want && /tenFULL/ { getline; printf "%s ", $1; want = 0 }' "$1"
}

status=0
table="$out/rates.txt"
: > "$table"
printf "%-6s %-3s %-5s %-14s %-6s %-14s %-6s %s\n" load p edges "L2 re" rate "L2 im" rate seconds | tee -a "$table"
for case in "10020 2 16 32 64" "10020 3 8 16 32" "20000 2 8 16 32" "20003 2 8 16 32"; do
  read -r load p n1 n2 n3 <<< "$case"
  prevRe=""; prevIm=""; lastRateRe=""; lastRateIm=""
  for n in $n1 $n2 $n3; do
    name="l${load}_p${p}_n${n}"
    run="$out/$name"
    rm -rf "$run" "$out/output$name"
    mkdir -p "$run"
    cp -R "$here/." "$run/"
    sed -i -e "s#meshes/bar16#meshes/bar$n#" -e "s#order { 2 }#order { $p }#" \
      -e "s#basisPolynomialOrder 2#basisPolynomialOrder $p#" -e "s#runName harmonicBar#runName $name#" \
      "$run/TestFiles/LAIndirectMatrixSolveConfig.txt"
    case $load in
      20000) sed -i "s#loadNumber 10020#loadNumber 20000 loadParameters { 1 2 }#" \
               "$run/TestFiles/LAIndirectMatrixSolveConfig.txt" ;;
      20003) sed -i -e "s#loadNumber 10020#loadNumber 20003#" \
               -e "s#Flags sz 2 key 0 val ( 0 )#Flags sz 2 key 0 val ( 4 )#" \
               "$run/TestFiles/LAIndirectMatrixSolveConfig.txt" ;;
    esac
    sed -i "s#genLoadT 10020#genLoadT $load#" "$run/config/SL/SLSLEllipticSolver1F.txt"
    sed -i "s#order 2 maxP#order $p maxP#" "$run/config/SL/SLSLEllipticSolver1F.txt"
    sed -i "s#^2 2 2 2 #$p $p $p $p #" "$run/config/SL/PhySLEllipticSolver1F.txt"
    start=$(date +%s.%N)
    if ! (cd "$run" && "$program" -af TestFiles/LAIndirectMatrixSolveConfig.txt < /dev/null > run.txt 2>&1); then
      echo "study: the run of load $load, p = $p on $n edges failed (see $run/run.txt)" >&2
      exit 1
    fi
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    read -r re im <<< "$(norms "$out/output$name/x_error.elog")"
    rateRe=""; rateIm=""
    if [ -n "$prevRe" ]; then
      rateRe=$(awk -v a="$prevRe" -v b="$re" 'BEGIN { printf "%.2f", log(a / b) / log(2) }')
      rateIm=$(awk -v a="$prevIm" -v b="$im" 'BEGIN { printf "%.2f", log(a / b) / log(2) }')
      lastRateRe=$rateRe; lastRateIm=$rateIm
    fi
    printf "%-6s %-3s %-5s %-14s %-6s %-14s %-6s %s\n" "$load" "$p" "$n" "$re" "$rateRe" "$im" "$rateIm" "$seconds" | tee -a "$table"
    prevRe=$re; prevIm=$im
  done
  for part in re im; do
    rate=$lastRateRe; [ "$part" = im ] && rate=$lastRateIm
    if awk -v r="$rate" -v p="$p" 'BEGIN { exit !(r < p - 0.3) }'; then
      echo "study: load $load, order $p, $part part: rate $rate between $n2 and $n3 edges is below $p - 0.3" | tee -a "$table" >&2
      status=1
    fi
  done
done
exit $status
