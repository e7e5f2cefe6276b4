#!/usr/bin/env bash
# Convergence study of the harmonic bar: the example's solve at orders 2 and 3 on the bars of 8,
# 16 and 32 edges (grid and slab runs of the same order), each in a fresh copy of the folder. From
# each run's x_error.elog it takes the L2 norms of x - xExact: the real part (the displacement at
# t = 0) and the imaginary part (carried by the velocity at t = 0), prints them with the observed
# rates and checks the rates between the two finest bars: at least p - 0.3 for both parts.
# Usage: study.sh [-j N] [output folder]   (the program is $QUILLBROOK; default folder: ./study;
# the runs go one after another, so -j, which the test registration passes, changes nothing)
set -euo pipefail
if [ "${1:-}" = "-j" ]; then shift 2; fi
here="$(cd "$(dirname "$0")" && pwd)"
program=${QUILLBROOK:-}
[ -n "$program" ] && [ -x "$program" ] ||
  { echo "study: set QUILLBROOK to the quillbrook program" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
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
printf "%-3s %-5s %-14s %-6s %-14s %-6s %s\n" p edges "L2 re" rate "L2 im" rate seconds | tee -a "$table"
for p in 2 3; do
  prevRe=""; prevIm=""; lastRateRe=""; lastRateIm=""
  for n in 8 16 32; do
    run="$out/p${p}_n${n}"
    rm -rf "$run" "$out/outputhb_p${p}_n${n}"
    mkdir -p "$run"
    cp -R "$here/." "$run/"
    sed -i -e "s#meshes/bar16#meshes/bar$n#" -e "s#order { 2 }#order { $p }#" \
      -e "s#basisPolynomialOrder 2#basisPolynomialOrder $p#" -e "s#runName harmonicBar#runName hb_p${p}_n$n#" \
      "$run/TestFiles/LAIndirectMatrixSolveConfig.txt"
    sed -i "s#order 2 maxP#order $p maxP#" "$run/config/SL/SLSLEllipticSolver1F.txt"
    sed -i "s#^2 2 2 2 #$p $p $p $p #" "$run/config/SL/PhySLEllipticSolver1F.txt"
    start=$(date +%s.%N)
    if ! (cd "$run" && "$program" -af TestFiles/LAIndirectMatrixSolveConfig.txt < /dev/null > run.txt 2>&1); then
      echo "study: the run p = $p on $n edges failed (see $run/run.txt)" >&2
      exit 1
    fi
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    read -r re im <<< "$(norms "$out/outputhb_p${p}_n${n}/x_error.elog")"
    rateRe=""; rateIm=""
    if [ -n "$prevRe" ]; then
      rateRe=$(awk -v a="$prevRe" -v b="$re" 'BEGIN { printf "%.2f", log(a / b) / log(2) }')
      rateIm=$(awk -v a="$prevIm" -v b="$im" 'BEGIN { printf "%.2f", log(a / b) / log(2) }')
      lastRateRe=$rateRe; lastRateIm=$rateIm
    fi
    printf "%-3s %-5s %-14s %-6s %-14s %-6s %s\n" "$p" "$n" "$re" "$rateRe" "$im" "$rateIm" "$seconds" | tee -a "$table"
    prevRe=$re; prevIm=$im
  done
  for part in re im; do
    rate=$lastRateRe; [ "$part" = im ] && rate=$lastRateIm
    if awk -v r="$rate" -v p="$p" 'BEGIN { exit !(r < p - 0.3) }'; then
      echo "study: order $p, $part part: rate $rate between 16 and 32 edges is below $p - 0.3" | tee -a "$table" >&2
      status=1
    fi
  done
done
exit $status
