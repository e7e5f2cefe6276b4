#!/usr/bin/env bash
# Convergence study of an electromagnetic example of examples/electromagnetics (the same script
# serves plane-wave-2d and manufactured-conductor-2d; each folder's README says what its runs
# solve). The folder ships one run script per level and order, <prefix>_h<n>_p<p>.txt, on the
# shared Kuhn meshes of the unit square (examples/meshes/square<n>, h = 1/n halving from level to
# level), with its sub-configurations (EM*_p<p>.txt), its post-solution file and whatever load
# file they name. Every run goes with -c into a folder of its own in a fresh working folder; the
# study reads the space-time integrals of the squared errors of E and H (the run log's term
# columns 0 and 1 of sub-configuration 0, summed over accepted patches), deletes the run's debug
# files, and prints p, h, the space-time L2 errors of E and H (square roots of those integrals) and
# the observed rates between levels, and the study's wall time.
#
# Each example folder's study.sh runs this script with its own folder as the first argument.
#
# Usage: study.sh [--check] [--levels <list>] [--orders <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: also fail (status 1) unless, at every order, both errors fall with h and between the
#   two finest levels the rates of E and of H are each at least p + 0.3. E and H are both
#   unknowns of the first-order E-H system (neither is the time integral of the other), and
#   upwind discontinuous Galerkin for such a system converges at p + 1/2 (proven) and p + 1
#   (usual) in the space-time L2 norm of each unknown. Order 1 on the coarsest level may be
#   pre-asymptotic; the bands read only the two finest levels.
#   Without --check a run only has to end with status 0 and write both error columns (finite,
#   not negative).
#   --levels <list>: divisions per side (default "4 8 16"); --orders <list>: orders (default
#   "1 2"). A level or order without a shipped script is refused.
#   -j N: N runs at once (default 1).
set -euo pipefail

[ "$#" -ge 1 ] && [ -d "$1" ] || { echo "usage: ../study.sh <example folder> [study options]" >&2; exit 2; }
here=$(cd "$1" && pwd)
shift
usage="usage: study.sh [--check] [--levels <list>] [--orders <list>] [-j N] [working folder]"
check=0
levels="4 8 16"
orders="1 2"
jobs=1
while [ "$#" -gt 0 ]; do
  case "$1" in
    --check) check=1; shift ;;
    --levels | --orders)
      [ "$#" -ge 2 ] || { echo "$usage" >&2; exit 2; }
      if [ "$1" = --levels ]; then levels=$2; else orders=$2; fi
      shift 2
      ;;
    -j)
      [ "$#" -ge 2 ] || { echo "$usage" >&2; exit 2; }
      jobs=$2
      shift 2
      ;;
    -j*) jobs=${1#-j}; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ "$#" -le 1 ] || { echo "$usage" >&2; exit 2; }
case "$jobs" in
  '' | *[!0-9]* | 0*) echo "study: -j takes a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
read -r -a level_list <<< "$levels"
read -r -a order_list <<< "$orders"
[ "${#level_list[@]}" -ge 1 ] || { echo "study: --levels needs at least one level" >&2; exit 2; }
[ "${#order_list[@]}" -ge 1 ] || { echo "study: --orders needs at least one order" >&2; exit 2; }
for n in "${level_list[@]}" "${order_list[@]}"; do
  case "$n" in
    '' | *[!0-9]* | 0*) echo "study: a level or order is a positive whole number, not '$n'" >&2
                        exit 2 ;;
  esac
done
program=${QUILLBROOK:-}
[ -n "$program" ] && [ -x "$program" ] ||
  { echo "study: set QUILLBROOK to the quillbrook program" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
meshes=$(cd "$here/../../meshes" && pwd)

# The run scripts' prefix: the one name before "_h<n>_p<p>.txt" in this folder.
prefix=""
for file in "$here"/*_h*_p*.txt; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  name=${name%_h*_p*.txt}
  if [ -n "$prefix" ] && [ "$prefix" != "$name" ]; then
    echo "study: the run scripts of $here have two prefixes, $prefix and $name" >&2
    exit 2
  fi
  prefix=$name
done
[ -n "$prefix" ] || { echo "study: $here ships no run script <prefix>_h<n>_p<p>.txt" >&2; exit 2; }
for n in "${level_list[@]}"; do
  for p in "${order_list[@]}"; do
    [ -f "$here/${prefix}_h${n}_p${p}.txt" ] ||
      { echo "study: no run script ${prefix}_h${n}_p${p}.txt" >&2; exit 2; }
    [ -f "$meshes/square$n.meshn" ] ||
      { echo "study: no shared mesh square$n.meshn in $meshes" >&2; exit 2; }
  done
done

if [ "$#" -eq 1 ]; then
  work=$1
  if [ -e "$work" ] && [ -n "$(ls -A "$work")" ]; then
    echo "study: the working folder $work is not empty" >&2
    exit 2
  fi
  mkdir -p "$work"
else
  work=$(mktemp -d "$PWD/study.XXXXXX")
fi
work=$(cd "$work" && pwd)
started=$(date +%s)

# The files a run may write for debugging; none belongs to the study.
debug_files=(db.txt dbRetrievalBug.txt dbRetrievalFlipSign.txt
             dbRetrievalFlipSignNotSureWhichSign.txt ws.txt _ellipticSolverWarnings.txt
             _EHActiveComponents.txt FDcheck.txt)

# Prepares the folder of a run (order, divisions): everything of the example folder but the run
# scripts, this script and the READMEs, then the run's own script and its mesh.
prepare_run() {
  local p=$1 n=$2
  local name="${prefix}_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder/meshes"
  local item base
  for item in "$here"/*; do
    base=$(basename "$item")
    case "$base" in
      *_h*_p*.txt | study.sh | README.md | command | study.* ) continue ;;
    esac
    cp -R "$item" "$folder/"
  done
  cp "$here/$name.txt" "$folder/"
  cp "$meshes/square$n.meshn" "$meshes/square$n.phy" "$folder/meshes/"
}

# Runs one prepared run and writes "p n sum_E sum_H" to result.txt in its folder; on failure
# writes failed.txt there (the status, or "log" when the run log lacks the errors).
run_one() {
  local p=$1 n=$2
  local name="${prefix}_h${n}_p${p}"
  local folder="$work/$name"
  local status=0
  (cd "$folder" && "$program" -c "$name.txt" < /dev/null > run.txt 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$status" > "$folder/failed.txt"
    return 0
  fi
  # The header is the log's first line; the run's line is the last one and names the script.
  if ! awk -F'\t' -v script="$name.txt" -v p="$p" -v n="$n" '
      function number(s) { return s ~ /^[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?$/ }
      NR == 1 {
        for (i = 1; i <= NF; ++i) {
          if ($i == "confName") col = i
          if (index($i, "0f0eI0") == 1) { e = i; ++ne }
          if (index($i, "0f0eI1") == 1) { h = i; ++nh }
        }
        next
      }
      { last = $0 }
      END {
        if (!col || ne != 1 || nh != 1) {
          print "study: the run log of " script " has no single error column of E and of H" \
                > "/dev/stderr"
          exit 1
        }
        split(last, f, "\t")
        if (f[col] != script) {
          print "study: the last line of the run log is not the run of " script > "/dev/stderr"
          exit 1
        }
        if (!number(f[e]) || !number(f[h])) {
          print "study: " script " wrote the errors \"" f[e] "\" and \"" f[h] "\", not two" \
                " finite numbers that are not negative" > "/dev/stderr"
          exit 1
        }
        print p, n, f[e], f[h]
      }' "$folder/__logRuns.txt" > "$folder/result.txt" 2> "$folder/read.txt"; then
    echo "log" > "$folder/failed.txt"
    return 0
  fi
  rm -f "$folder/read.txt"
  local file
  for file in "${debug_files[@]}"; do rm -f "$folder/$file"; done
  return 0
}

# Every run, in table order (order, then level).
runs=()
for p in "${order_list[@]}"; do
  mapfile -t list < <(printf '%s\n' "${level_list[@]}" | sort -n -u)
  for n in "${list[@]}"; do
    prepare_run "$p" "$n"
    runs+=("$p $n")
  done
done

# At most $jobs runs at once, the finest meshes and highest orders first: the finest run sets the
# study's time and the others fit beside it.
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | sort -k2,2nr -k1,1nr)
running=0
for entry in "${launch[@]}"; do
  read -r p n <<< "$entry"
  echo "study: running ${prefix}_h${n}_p${p}.txt"
  run_one "$p" "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

results="$work/errors.txt"   # p n sum_E sum_H, one line per run
: > "$results"
failed=0
for entry in "${runs[@]}"; do
  read -r p n <<< "$entry"
  name="${prefix}_h${n}_p${p}"
  folder="$work/$name"
  if [ -f "$folder/failed.txt" ]; then
    failed=1
    if [ "$(cat "$folder/failed.txt")" = "log" ]; then
      cat "$folder/read.txt" >&2
    else
      echo "study: $name.txt ended with status $(cat "$folder/failed.txt"); the last lines of" \
           "$folder/run.txt:" >&2
      tail -n 20 "$folder/run.txt" >&2
    fi
    continue
  fi
  cat "$folder/result.txt" >> "$results"
done
[ "$failed" -eq 0 ] || exit 1

status=0
awk -v check="$check" '
  function rate(a, b) { return log(a / b) / log(2) }
  {
    key = $1
    if (!(key in count)) order[groups++] = key
    k = count[key]++
    h[key, k] = 1 / $2; ee[key, k] = sqrt($3); eh[key, k] = sqrt($4)
  }
  END {
    failed = 0
    printf "%2s %10s %14s %7s %14s %7s\n", "p", "h", "L2 error E", "rate", "L2 error H", "rate"
    for (g = 0; g < groups; ++g) {
      p = order[g]
      for (k = 0; k < count[p]; ++k) {
        re = rh = "-"
        if (k > 0) {
          re = sprintf("%.3f", rate(ee[p, k - 1], ee[p, k]))
          rh = sprintf("%.3f", rate(eh[p, k - 1], eh[p, k]))
        }
        printf "%2d %10.6f %14.6e %7s %14.6e %7s\n", p, h[p, k], ee[p, k], re, eh[p, k], rh
        if (check && k > 0 && (!(ee[p, k] < ee[p, k - 1]) || !(eh[p, k] < eh[p, k - 1]))) {
          printf "study: an error at order %d does not fall at h = %g\n", p, h[p, k] \
                 > "/dev/stderr"
          failed = 1
        }
      }
      k = count[p] - 1
      if (check && k >= 1) {
        band = p + 0.3
        if (!(rate(ee[p, k - 1], ee[p, k]) >= band)) {
          printf "study: order %d: the rate of E is below %g\n", p, band > "/dev/stderr"
          failed = 1
        }
        if (!(rate(eh[p, k - 1], eh[p, k]) >= band)) {
          printf "study: order %d: the rate of H is below %g\n", p, band > "/dev/stderr"
          failed = 1
        }
      }
    }
    exit check ? failed : 0
  }' "$results" || status=$?

echo "study: $(( $(date +%s) - started )) s; results in $work"
exit "$status"
