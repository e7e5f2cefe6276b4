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
source "$(dirname "${BASH_SOURCE[0]}")/../study-common.sh"
usage="usage: study.sh [--check] [--levels <list>] [--orders <list>] [-j N] [working folder]"
levels="4 8 16"
orders="1 2"
study_options "$usage" "--check --levels --orders" "$@"
study_levels_and_orders
study_program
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
study_working_folder "${study_folder[@]}"

# Prepares the folder of a run (order, divisions): everything of the example folder but the run
# scripts, this script and the READMEs, then the run's own script and its mesh. Prints the run's
# name.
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
  echo "$name"
}

# Runs one prepared run (order, name, divisions) and writes "p n sum_E sum_H" to result.txt in
# its folder; on failure writes failed.txt there (the status, or "log" when the run log lacks the
# errors).
run_one() {
  local p=$1 name=$2 n=$3
  local folder="$work/$name"
  study_run "$folder" -c "$name.txt" || return 0
  local term0 term1
  if ! study_log_terms "$folder" "$name.txt" 0f0eI0 0f0eI1 \
         "the run log of $name.txt has no single error column of E and of H" 2> "$folder/read.txt"
  then
    echo "log" > "$folder/failed.txt"
    return 0
  fi
  local number='^[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?$'
  if ! [[ $term0 =~ $number && $term1 =~ $number ]]; then
    echo "study: $name.txt wrote the errors \"$term0\" and \"$term1\", not two finite numbers" \
         "that are not negative" > "$folder/read.txt"
    echo "log" > "$folder/failed.txt"
    return 0
  fi
  echo "$p $n $term0 $term1" > "$folder/result.txt"
  rm -f "$folder/read.txt"
  study_remove_debug_files "$folder"
}

# Every run, in table order (order, then level: each level once, the coarsest first).
mapfile -t level_list < <(printf '%s\n' "${level_list[@]}" | sort -n -u)
results="$work/errors.txt"   # p n sum_E sum_H, one line per run
study_run_all run_one study_report_failure "$results"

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

echo "study: $(( $(date +%s) - study_start )) s; results in $work"
exit "$status"
