#!/usr/bin/env bash
# Convergence study of the standing dilatational wave. Four row groups, one form at one order each,
# on Kuhn meshes whose h halves from level to level:
#   one-field form (PhyStandingWave_h<n>_p<p>.txt),     p = 1 on 8, 16, 32 divisions per side,
#                                                        p = 2 on 4, 8, 16;
#   three-field form (PhyStandingWave3Field_h<n>_p<p>.txt), p = 1 and 2 on 4, 8, 16.
# The order-1 one-field velocity is constant per element and still pre-asymptotic on this wave at
# 16 divisions, so its group starts a level finer. Every run goes with -c into a folder of its own
# in a fresh working folder; the study reads the space-time integrals of the squared errors of u
# and v from the run's log, deletes the run's debug files, and prints the form, p, h, the L2 errors
# (square roots of those integrals) and the observed rates between levels. It writes the table
# as the data file "study.dat" and, where gnuplot is installed, a log-log plot of the errors
# against h with reference slopes as "study.png", both in the working folder.
#
# Usage: study.sh [--check] [--further] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: also fail (status 1) unless every error falls with h and, between the two finest
#   levels of each group, the displacement rate is at least p - 0.3 and the velocity rate at
#   least p - 0.3 (one-field form) or p + 1 - 0.3 (three-field form, whose velocity is a field of
#   its own). The displacement's time derivative has one degree less than the displacement and
#   cannot follow the velocity better than h^p; the difference adds up from tent layer to tent
#   layer, so the displacement converges at p, not p + 1, in either form.
#   --further: one more level for every group (64 divisions for the order-1 one-field group, 32
#   for the others), its scripts made from the group's finest one. A mesh that the example does
#   not ship is made with the test mesh generator $QB_KUHNMESH (as meshes/remake.sh does).
#   -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage="usage: study.sh [--check] [--further] [-j N] [working folder]"
check=0
further=0
jobs=1
while [ "$#" -gt 0 ]; do
  case "$1" in
    --check) check=1; shift ;;
    --further) further=1; shift ;;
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
program=${QUILLBROOK:-}
[ -n "$program" ] && [ -x "$program" ] ||
  { echo "study: set QUILLBROOK to the quillbrook program" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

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

# The row groups: form, order, script prefix, levels, the further level.
groups=(
  "one-field 1 PhyStandingWave 8,16,32 64"
  "one-field 2 PhyStandingWave 4,8,16 32"
  "three-field 1 PhyStandingWave3Field 4,8,16 32"
  "three-field 2 PhyStandingWave3Field 4,8,16 32"
)

# The files a run opens beside its script and mesh: solid sub-configurations, the post-solution
# file, the weak forms, the LaTeX preamble, the regularization configuration and the
# post-processing file of the norm tables.
shared=("$here"/SLStandingWave*_p*.txt "$here"/postSolutionErrors.txt "$here"/_LatexFileStart.tex
        "$here"/ppNormTables.txt)

# The files a run may write for debugging; none belongs to the study.
debug_files=(db.txt dbRetrievalBug.txt dbRetrievalFlipSign.txt
             dbRetrievalFlipSignNotSureWhichSign.txt ws.txt _ellipticSolverWarnings.txt
             _EHActiveComponents.txt dbKappaBC.txt FDcheck.txt)

# The mesh of n divisions into the folder: the example's own, or one made by the generator.
place_mesh() {
  local n=$1 folder=$2
  if [ -f "$here/meshes/square$n.meshn" ]; then
    cp "$here/meshes/square$n.meshn" "$here/meshes/square$n.phy" "$folder/"
    return
  fi
  local tool=${QB_KUHNMESH:-}
  [ -n "$tool" ] && [ -x "$tool" ] ||
    { echo "study: no mesh of $n divisions; set QB_KUHNMESH to the test mesh generator" >&2
      return 1; }
  # --flags material other x-min x-max y-min y-max, as meshes/remake.sh writes them.
  "$tool" 2 "$n" "$n" 1 1 1 1 0 1 "$folder/square$n" --mesh-extension meshn \
    --flags 1 7 5 3 2 4 > /dev/null
}

# Prepares the folder of a run (form, order, prefix, n, the group's finest shipped n) and prints
# its name.
prepare_run() {
  local prefix=$3 p=$2 n=$4 finest=$5
  local name="${prefix}_h${n}_p${p}"
  local folder="$work/$name"
  mkdir -p "$folder/meshes"
  cp "${shared[@]}" "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  place_mesh "$n" "$folder/meshes" || return 1
  if [ -f "$here/$name.txt" ]; then
    cp "$here/$name.txt" "$folder/"
  else
    # A further level: the group's finest script on the finer mesh, under its own run name.
    sed -e "s/square${finest}\\./square${n}./g" -e "s/_h${finest}_p${p}\\b/_h${n}_p${p}/" \
        -e "s/${finest} x ${finest} squares/${n} x ${n} squares/" \
        "$here/${prefix}_h${finest}_p${p}.txt" > "$folder/$name.txt"
  fi
  echo "$name"
}

# Runs one prepared run and writes its result line (form p n sum_u sum_v) to result.txt in its
# folder; on failure writes failed.txt there.
run_one() {
  local form=$1 p=$2 name=$3 n=$4
  local folder="$work/$name"
  local status=0
  (cd "$folder" && "$program" -c "$name.txt" < /dev/null > run.txt 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$status" > "$folder/failed.txt"
    return 0
  fi
  # The run log's term columns of sub-configuration 0, field 0: integral terms 0 (u) and 1 (v),
  # one column each (the sum over accepted patches). The header is the log's first line; the
  # run's line is the last one and names the script.
  if ! awk -F'\t' -v script="$name.txt" -v form="$form" -v p="$p" -v n="$n" '
      NR == 1 {
        for (i = 1; i <= NF; ++i) {
          if ($i == "confName") col = i
          if (index($i, "0f0eI0") == 1) { u = i; ++nu }
          if (index($i, "0f0eI1") == 1) { v = i; ++nv }
        }
        next
      }
      { last = $0 }
      END {
        if (!col || nu != 1 || nv != 1) {
          print "study: the run log has no single term column of u and of v" > "/dev/stderr"
          exit 1
        }
        split(last, f, "\t")
        if (f[col] != script) {
          print "study: the last line of the run log is not the run of " script > "/dev/stderr"
          exit 1
        }
        print form, p, n, f[u], f[v]
      }' "$folder/__logRuns.txt" > "$folder/result.txt" 2> "$folder/read.txt"; then
    echo "log" > "$folder/failed.txt"
    return 0
  fi
  [ -s "$folder/read.txt" ] || rm -f "$folder/read.txt"
  local file
  for file in "${debug_files[@]}"; do
    [ -f "$folder/$file" ] && rm -f "$folder/$file"
  done
  return 0
}

# Every run, in table order.
runs=()
for group in "${groups[@]}"; do
  read -r form p prefix levels extra <<< "$group"
  IFS=, read -r -a list <<< "$levels"
  finest=${list[${#list[@]} - 1]}
  [ "$further" -eq 1 ] && list+=("$extra")
  for n in "${list[@]}"; do
    name=$(prepare_run "$form" "$p" "$prefix" "$n" "$finest")
    runs+=("$form $p $name $n")
  done
done

# At most $jobs runs at once, the finest meshes first: the tents grow as the cube of the
# divisions, so the finest run sets the study's time and the others fit beside it.
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | sort -k4,4nr -k2,2nr -s)
running=0
for entry in "${launch[@]}"; do
  read -r form p name n <<< "$entry"
  echo "study: running $name.txt"
  run_one "$form" "$p" "$name" "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

results="$work/errors.txt"   # form p n sum_u sum_v, one line per run
: > "$results"
failed=0
for entry in "${runs[@]}"; do
  read -r form p name n <<< "$entry"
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

# The table and the data file, and the rate bands when asked for.
status=0
awk -v check="$check" -v data="$work/study.dat" '
  function rate(a, b) { return log(a / b) / log(2) }
  {
    key = $1 " " $2
    if (!(key in count)) { order[groups++] = key; form[key] = $1; p[key] = $2 }
    k = count[key]++
    h[key, k] = 1 / $3; eu[key, k] = sqrt($4); ev[key, k] = sqrt($5)
  }
  END {
    failed = 0
    printf "%-11s %2s %10s %14s %7s %14s %7s\n", "form", "p", "h", "L2 error u", "rate",
           "L2 error v", "rate"
    print "# form p h error_u rate_u error_v rate_v (rates between this level and the one above)" \
          > data
    for (g = 0; g < groups; ++g) {
      key = order[g]
      if (g > 0) print "\n" > data
      for (k = 0; k < count[key]; ++k) {
        ru = rv = "-"
        if (k > 0) {
          ru = sprintf("%.3f", rate(eu[key, k - 1], eu[key, k]))
          rv = sprintf("%.3f", rate(ev[key, k - 1], ev[key, k]))
        }
        printf "%-11s %2d %10.6f %14.6e %7s %14.6e %7s\n", form[key], p[key], h[key, k],
               eu[key, k], ru, ev[key, k], rv
        printf "%s %d %.6f %.6e %s %.6e %s\n", form[key], p[key], h[key, k], eu[key, k], ru,
               ev[key, k], rv > data
        if (k > 0 && (!(eu[key, k] < eu[key, k - 1]) || !(ev[key, k] < ev[key, k - 1]))) {
          printf "study: an error of the %s form at order %d does not fall at h = %g\n",
                 form[key], p[key], h[key, k] > "/dev/stderr"
          failed = 1
        }
      }
      k = count[key] - 1
      if (check && k >= 1) {
        bu = p[key] - 0.3
        bv = form[key] == "three-field" ? p[key] + 1 - 0.3 : p[key] - 0.3
        if (!(rate(eu[key, k - 1], eu[key, k]) >= bu)) {
          printf "study: %s form, order %d: displacement rate below %g\n", form[key], p[key],
                 bu > "/dev/stderr"
          failed = 1
        }
        if (!(rate(ev[key, k - 1], ev[key, k]) >= bv)) {
          printf "study: %s form, order %d: velocity rate below %g\n", form[key], p[key],
                 bv > "/dev/stderr"
          failed = 1
        }
      }
    }
    exit check ? failed : 0
  }' "$results" || status=$?

# The plot: errors against h on log-log axes, one curve per form, order and field, with dashed
# reference slopes h, h^2 and h^3 through the coarsest error of the order-1 displacement, order-2
# displacement and order-2 three-field velocity.
if command -v gnuplot > /dev/null; then
  if ! (cd "$work" && gnuplot 2> plot.txt <<'PLOT'
set terminal pngcairo size 900,650 noenhanced
set output "study.png"
set logscale xy
set format y "%.0e"
set xlabel "h"
set ylabel "space-time L2 error"
set key outside right top
set grid
set datafile missing "-"
set xrange [0.012:0.4]
set xtics ("1/64" 1.0/64, "1/32" 1.0/32, "1/16" 1.0/16, "1/8" 1.0/8, "1/4" 1.0/4)
stats "study.dat" index 0 using 3:4 nooutput
h1 = STATS_max_x; e1 = STATS_max_y
stats "study.dat" index 1 using 3:4 nooutput
h2 = STATS_max_x; e2 = STATS_max_y
stats "study.dat" index 3 using 3:6 nooutput
h3 = STATS_max_x; e3 = STATS_max_y
name(g, field) = sprintf("%s p %d %s", g < 2 ? "one-field" : "three-field", g % 2 + 1, field)
plot for [g=0:3] "study.dat" index g using 3:4 with linespoints lw 2 pt 7 lc g + 1 \
       title name(g, "u"), \
     for [g=0:3] "study.dat" index g using 3:6 with linespoints lw 2 pt 5 dt 4 lc g + 1 \
       title name(g, "v"), \
     e1 * x / h1 with lines dt 2 lc "gray30" title "slope 1", \
     e2 * (x / h2)**2 with lines dt 2 lc "gray45" title "slope 2", \
     e3 * (x / h3)**3 with lines dt 2 lc "gray60" title "slope 3"
PLOT
  ); then
    echo "study: gnuplot could not draw the plot; see $work/plot.txt" >&2
  else
    rm -f "$work/plot.txt"
    echo "study: plot in $work/study.png"
  fi
fi
echo "study: results in $work"
exit "$status"
