#!/usr/bin/env bash
# hp-adaptivity end to end on copies of the standing-wave example's h = 1/4, p = 1 run whose two
# post-solution terms are made adaptive, each run in its own fresh folder under the given one:
#   off       hp-adaptivity off (the reference);
#   wide      on, with tolerances every element meets: the same error integrals as off;
#   tight     on, with a tolerance coarse elements miss and maxP 3: patches are solved again with
#             raised orders and both error integrals fall below those of off;
#   atmax     the same tolerance with maxP = p = 1: the run reaches its final time, every patch is
#             accepted above its tolerance and the closing line counts them; it writes its
#             adaptivity record;
#   replay    replays that record: the same closing count and patch counts in the statistics,
#             and no run-log line.
# Usage: hpadaptive_example.sh <working folder>   (the program is $QUILLBROOK)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
example="$here/../../examples/elastodynamics/standing-wave-2d"
program=${QUILLBROOK:?set QUILLBROOK to the quillbrook program}
[ "$#" -eq 1 ] || { echo "usage: hpadaptive_example.sh <working folder>" >&2; exit 2; }
rm -rf "$1"
mkdir -p "$1"
work=$(cd "$1" && pwd)
failures=0
fail() { echo "hpadaptive: $*" >&2; failures=$((failures + 1)); }

script=PhyStandingWave_h4_p1.txt
sub=SLStandingWave_p1.txt

# A fresh folder with the example's inputs.
prepare() {
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$example/$script" "$example/$sub" "$example/postSolutionErrors.txt" \
     "$example/_LatexFileStart.tex" "$example/ppNormTables.txt" "$dir/"
  cp -R "$example/formConfig" "$example/config" "$dir/"
  # The script's mesh, from the examples' shared meshes.
  mkdir -p "$dir/meshes"
  cp "$example/../../meshes/square4.meshn" "$example/../../meshes/square4.phy" "$dir/meshes/"
}

# Turns hp-adaptivity on with target T for both terms (lower factor 0, upper factor 1), the
# front-to-element estimate, the largest element orders of the script and the basis's maxP.
adaptive() {
  local dir="$work/$1" target=$2 maxP=$3
  sed -i 's/^n n  *# 23, 24.*/n y                             # 23, 24 h- and hp-adaptivity/' \
    "$dir/$script"
  sed -i "s/^1 1 1 1  *# 17 maximum element orders/$maxP $maxP $maxP $maxP # 17/" "$dir/$script"
  sed -i "s/^0 0.8 0 1.2 0 0 0 L2 1 Eval 0 Eval 0 0 { f2e_poly f2ep_pMinConfig }/1 0.0 1 1.0 1 $target 0 L2 1 Adap 0 Eval 0 0 { f2e_poly fe2ep_pLocalEstimate }/" \
    "$dir/$sub"
  sed -i "s/maxP 5/maxP $maxP/" "$dir/$sub"
  grep -q "n y  *# 23, 24" "$dir/$script" && grep -q "Adap" "$dir/$sub" && grep -q "maxP $maxP" "$dir/$sub" ||
    { echo "hpadaptive: the example's inputs changed; the edits did not apply" >&2; exit 1; }
}

run() {
  local dir="$work/$1"
  local status=0
  (cd "$dir" && "$program" -c "$script" < /dev/null > out.txt 2> err.txt) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "hpadaptive: the run $1 ended with status $status:" >&2
    tail -n 5 "$dir/err.txt" >&2
    exit 1
  fi
}

# A column of the run's line of the run log, by its header name.
column() {
  awk -F'\t' -v want="$2" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == want) c = i; next }
                           { last = $0 }
                           END { if (!c || NR < 2) exit 1; split(last, f, "\t"); print f[c] }' \
    "$work/$1/__logRuns.txt"
}
errorOf() {
  awk -F'\t' -v prefix="0f0eI$2" 'NR == 1 { for (i = 1; i <= NF; ++i) if (index($i, prefix) == 1) c = i; next }
                                  { last = $0 }
                                  END { if (!c || NR < 2) exit 1; split(last, f, "\t"); print f[c] }' \
    "$work/$1/__logRuns.txt"
}
closingCount() {
  sed -n 's/^\([0-9][0-9]*\) patches were accepted above their error tolerance; the front is not refined$/\1/p' \
    "$work/$1/err.txt"
}
summaryLine() { grep "^$2" "$work/$1/sw_h4_p1/sw_h4_p1Statistics_SummaryPatchFinal.txt"; }

prepare off
run off
prepare wide
adaptive wide 1e10 3
run wide
prepare tight
adaptive tight 2e-3 3
run tight
prepare atmax
adaptive atmax 2e-3 1
printf 'isOutMode yes name_logFile_adaptivity hpRecord has_nepOutput 0\n' \
  > "$work/atmax/_SDG_adaptivity_nep_logFiles.txt"
run atmax
prepare replay
adaptive replay 2e-3 1
cp "$work/atmax/hpRecord.adapt" "$work/atmax/_SDG_adaptivity_nep_logFiles.txt" "$work/replay/"
run replay

for k in 0 1; do
  off=$(errorOf off $k)
  wide=$(errorOf wide $k)
  tight=$(errorOf tight $k)
  atmax=$(errorOf atmax $k)
  awk -v a="$off" -v b="$wide" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1e-12 * a) }' ||
    fail "term $k: wide tolerances give $wide, hp off $off"
  awk -v a="$off" -v b="$tight" 'BEGIN { exit !(b < a) }' ||
    fail "term $k: raised orders give $tight, not below hp off's $off"
  awk -v a="$off" -v b="$atmax" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1e-12 * a) }' ||
    fail "term $k: unchanged orders give $atmax, hp off $off"
done
[ "$(column tight numSolves)" -gt "$(column tight numP)" ] ||
  fail "the tight run solved no patch again ($(column tight numSolves) solves, $(column tight numP) patches)"
[ "$(column wide numSolves)" -eq "$(column wide numP)" ] || fail "the wide run solved patches again"
[ -z "$(closingCount wide)" ] || fail "the wide run reports patches above their tolerance"
atmaxCount=$(closingCount atmax)
[ -n "$atmaxCount" ] && [ "$atmaxCount" -eq "$(column atmax numP)" ] ||
  fail "the closing line of the run at maxP counts '$atmaxCount' of $(column atmax numP) patches"
[ "$(column atmax minTime)" = "$(column off minTime)" ] || fail "the run at maxP stopped early"
[ "$(closingCount replay)" = "$atmaxCount" ] || fail "the replay counts '$(closingCount replay)'"
[ "$(wc -l < "$work/replay/__logRuns.txt")" -eq 1 ] || fail "the replay wrote a run-log line"
for key in minTime numElements numIterations; do
  [ "$(summaryLine atmax $key)" = "$(summaryLine replay $key)" ] ||
    fail "the statistics differ: '$(summaryLine atmax $key)' and '$(summaryLine replay $key)'"
done
[ "$failures" -eq 0 ] || exit 1
echo "hpadaptive: all checks passed"
