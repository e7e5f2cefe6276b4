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
# Every run also writes the norm tables of its post-processing file (ppNormTables.txt): the errors
# integrated over space-time ("<run>_L2L1_vol.txt") and at 4 S + 1 time values
# ("<run>_L2L1_time.txt": the break points of the file's S equal segments of [0, T] and three Gauss
# points in each). The study
# prints, per run, the space-time L2 errors of u and v of the first table and those of the slice at
# the final time T of the second.
#
# Usage: study.sh [--check] [--tables] [--further] [--levels <list>] [-j N] [working folder]
#   The program is $QUILLBROOK (run-example.sh sets it). The working folder must not exist or be
#   empty; without one a fresh folder "study.XXXXXX" is made in the current folder.
#   --check: also fail (status 1) unless every error falls with h and, between the two finest
#   levels of each group, the displacement rate is at least p - 0.3 and the velocity rate at
#   least p - 0.3 (one-field form) or p + 1 - 0.3 (three-field form, whose velocity is a field of
#   its own). The displacement's time derivative has one degree less than the displacement and
#   cannot follow the velocity better than h^p; the difference adds up from tent layer to tent
#   layer, so the displacement converges at p, not p + 1, in either form.
#   --tables: also fail unless, for every run, (1) both norm tables report no measure error
#   (every "error" line is "error<TAB>0": the test slot integrates to T over space-time and to the
#   area 1 at every slice); (2) the squares of the space-time fem-exct L2 errors of u and v equal
#   the run's integrals of the squared errors to a relative 1e-6 (the full-digit sums of the run's
#   statistics file "<run>StatisticsPhysics_0_Final.txt", which the run log prints to six digits;
#   the log's two columns must be those sums so printed); (3) the Gauss-weighted sum over the
#   slices of the squared slice errors of u and of v equals the squared space-time error of the
#   same field to 1 %.
#   --levels <list>: the divisions per side of the runs, a quoted list of whole numbers (default
#   "4 8 16"); the order-1 one-field group runs at twice each (it starts a level finer).
#   --further: one more level for every group (twice its finest), its scripts made from the
#   group's finest shipped one. A mesh that the example does not ship is made with the test mesh
#   generator $QB_KUHNMESH (as examples/meshes/remake.sh does).
#   -j N: N runs at once (default 1).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../study-common.sh"
usage="usage: study.sh [--check] [--tables] [--further] [--levels <list>] [-j N] [working folder]"
levels="4 8 16"
study_options "$usage" "--check --tables --further --levels" "$@"
study_level_list
study_whole_numbers "a level" "${level_list[@]}"
study_program
study_working_folder "${study_folder[@]}"

# The row groups: form, order, script prefix, factor of the levels.
groups=(
  "one-field 1 PhyStandingWave 2"
  "one-field 2 PhyStandingWave 1"
  "three-field 1 PhyStandingWave3Field 1"
  "three-field 2 PhyStandingWave3Field 1"
)

# The files a run opens beside its script and mesh: solid sub-configurations, the post-solution
# file, the weak forms, the LaTeX preamble, the regularization configuration and the
# post-processing file of the norm tables.
shared=("$here"/SLStandingWave*_p*.txt "$here"/postSolutionErrors.txt "$here"/_LatexFileStart.tex
        "$here"/ppNormTables.txt)

# The solid's runs also write the debugging file of kappa's boundary values.
study_debug_files+=(dbKappaBC.txt)

# The shared Kuhn meshes of the examples.
meshes=$(cd "$here/../../meshes" && pwd)

# The mesh of n divisions into the folder: a shared one, or one made by the generator.
place_mesh() {
  local n=$1 folder=$2
  if [ -f "$meshes/square$n.meshn" ]; then
    cp "$meshes/square$n.meshn" "$meshes/square$n.phy" "$folder/"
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

# The finest shipped script of a prefix and order: its number of divisions.
finest_shipped() {
  local prefix=$1 p=$2 best=0 file m
  for file in "$here/${prefix}_h"*"_p${p}.txt"; do
    m=${file##*_h}
    m=${m%_p*}
    case "$m" in '' | *[!0-9]*) continue ;; esac
    [ "$m" -gt "$best" ] && best=$m
  done
  echo "$best"
}

# Prepares the folder of a run (form, order, prefix, n) and prints its name.
prepare_run() {
  local prefix=$3 p=$2 n=$4
  local name="${prefix}_h${n}_p${p}"
  local finest
  finest=$(finest_shipped "$prefix" "$p")
  local folder="$work/$name"
  mkdir -p "$folder/meshes"
  cp "${shared[@]}" "$folder/"
  cp -R "$here/formConfig" "$here/config" "$folder/"
  place_mesh "$n" "$folder/meshes" || return 1
  if [ -f "$here/$name.txt" ]; then
    cp "$here/$name.txt" "$folder/"
  else
    # Another level: the group's finest script on this mesh, under its own run name.
    [ "$finest" -gt 0 ] || { echo "study: no script of ${prefix} at order $p" >&2; return 1; }
    sed -e "s/square${finest}\\./square${n}./g" -e "s/_h${finest}_p${p}\\b/_h${n}_p${p}/" \
        -e "s/${finest} x ${finest} squares/${n} x ${n} squares/" \
        "$here/${prefix}_h${finest}_p${p}.txt" > "$folder/$name.txt"
  fi
  echo "$name"
}

# Reads the norm tables of a finished run (its folder, its name) and prints one line: the
# space-time L2 errors of u and v, those of the slice at T, whether every measure check of both
# tables reports no error (1) or not (0), the relative differences of the squared space-time
# errors of u and v from the run's integrals of the squared errors, and those of the
# Gauss-weighted slice sums from the squared space-time errors. Whether the run log prints those
# integrals is checked here; the bounds are the study's (--tables).
read_tables() {
  local folder=$1 name=$2
  local vol time stats
  vol=("$folder"/*/*_L2L1_vol.txt)
  time=("$folder"/*/*_L2L1_time.txt)
  stats=("$folder"/*/*StatisticsPhysics_0_Final.txt)
  if [ "${#vol[@]}" -ne 1 ] || [ ! -f "${vol[0]}" ] || [ "${#time[@]}" -ne 1 ] ||
     [ ! -f "${time[0]}" ] || [ "${#stats[@]}" -ne 1 ] || [ ! -f "${stats[0]}" ]; then
    echo "study: $name.txt did not write one of each: space-time table, slice table and" \
         "statistics file" >&2
    return 1
  fi
  # The final time: entry 10 of the script.
  local T
  T=$(awk '/# 10 final time/ { print $1; exit }' "$folder/$name.txt")
  [ -n "$T" ] || { echo "study: $name.txt names no final time" >&2; return 1; }
  # The time segments of the slices: numSegments of the post-processing file.
  local S
  S=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "numSegments") { print $(i + 1); exit } }' \
        "$folder/ppNormTables.txt")
  case "$S" in
    '' | *[!0-9]* | 0*) echo "study: ppNormTables.txt gives no segment count" >&2; return 1 ;;
  esac
  awk -F'\t' -v T="$T" -v S="$S" -v script="$name.txt" -v vol="${vol[0]}" -v tfile="${time[0]}" \
      -v stats="${stats[0]}" -v runlog="$folder/__logRuns.txt" '
    function fail(m) { print "study: " script ": " m > "/dev/stderr"; bad = 1 }
    function rel(a, b) { return (a - b) / b }
    # The L2 errors of u and v of the fem-exct line of every node: node key -> values.
    function read_table(file, eu, ev, nodes,   line, n, f, key, k, errors) {
      n = 0; errors = 0; measure = 1
      while ((getline line < file) > 0) {
        if (line ~ /^inds /) { key = line; sub(/\tnChild.*/, "", key); sub(/^inds [0-9]+ /, "", key) }
        if (line ~ /^error/) {
          ++errors
          if (line != "error\t0") measure = 0
        }
        if (line ~ /^L2u-fem-exct\t/) {
          split(line, f, "\t")
          for (k = 1; k < length(f); k += 2) {
            if (f[k] == "L2u-fem-exct") eu[key] = f[k + 1]
            if (f[k] == "L2v-fem-exct") ev[key] = f[k + 1]
          }
          nodes[++n] = key
        }
      }
      close(file)
      if (errors == 0 || errors < n) measure = 0
      return n
    }
    BEGIN {
      bad = 0
      nv = read_table(vol, vu, vv, vnodes); mv = measure
      nt = read_table(tfile, tu, tv, tnodes); mt = measure
      if (nv != 1) fail("the space-time table has " nv " nodes of errors, not 1")
      ns = 4 * S + 1
      if (nt != ns) fail("the slice table has " nt " nodes of errors, not " ns)
      if (bad) exit 1
      eu = vu[vnodes[1]]; ev = vv[vnodes[1]]
      # The slices in the order of their value index (the last path entry).
      for (i = 1; i <= nt; ++i) {
        m = split(tnodes[i], parts, " ")
        k = parts[m] + 0
        if (k < 0 || k >= ns || (k in su)) { fail("a slice index " parts[m] " is out of order"); exit 1 }
        su[k] = tu[tnodes[i]]; sv[k] = tv[tnodes[i]]
      }
      # Three Gauss points on each of S segments of [0, T]; value k = 4 s + j, j = 0 the break
      # point (weight 0).
      L = T / S
      w[1] = 5 / 18 * L; w[2] = 8 / 18 * L; w[3] = 5 / 18 * L
      gu = gv = 0
      for (k = 0; k < ns; ++k) {
        j = k % 4
        if (j == 0) continue
        gu += w[j] * su[k] * su[k]; gv += w[j] * sv[k] * sv[k]
      }
      # The integrals of the squared errors of the run: the accepted sums of its two terms.
      iu = iv = ""; term = ""
      while ((getline line < stats) > 0) {
        split(line, f, "\t")
        if (f[1] ~ /_accepted$/) { term = f[1]; continue }
        if (term != "" && f[1] == "sum") {
          if (iu == "") iu = f[2]; else if (iv == "") iv = f[2]
          term = ""
        }
      }
      close(stats)
      if (iu == "" || iv == "") { fail("the statistics file has no two accepted sums"); exit 1 }
      # The run log prints them to six digits.
      header = ""; last = ""
      while ((getline line < runlog) > 0) { if (header == "") header = line; else last = line }
      close(runlog)
      nh = split(header, h, "\t"); split(last, f, "\t")
      lu = lv = ""
      for (i = 1; i <= nh; ++i) {
        if (index(h[i], "0f0eI0") == 1) lu = f[i]
        if (index(h[i], "0f0eI1") == 1) lv = f[i]
      }
      if (sprintf("%.6g", iu) != lu || sprintf("%.6g", iv) != lv)
        fail("the run log prints " lu " and " lv ", not the statistics sums " iu " and " iv)
      printf "%.9e %.9e %.9e %.9e %d %.3e %.3e %.3e %.3e\n", eu, ev, su[ns - 1], sv[ns - 1], mv && mt,
             rel(eu * eu, iu), rel(ev * ev, iv), rel(gu, eu * eu), rel(gv, ev * ev)
      exit bad
    }'
}

# Runs one prepared run and writes its result line (form p n sum_u sum_v) to result.txt in its
# folder; on failure writes failed.txt there.
run_one() {
  local form=$1 p=$2 name=$3 n=$4
  local folder="$work/$name"
  study_run "$folder" -c "$name.txt" || return 0
  # The run log's term columns of sub-configuration 0, field 0: integral terms 0 (u) and 1 (v),
  # one column each (the sum over accepted patches). The header is the log's first line; the
  # run's line is the last one and names the script.
  local term0 term1
  if ! study_log_terms "$folder" "$name.txt" 0f0eI0 0f0eI1 \
         "the run log has no single term column of u and of v" 2> "$folder/read.txt"; then
    echo "log" > "$folder/failed.txt"
    return 0
  fi
  echo "$form $p $n $term0 $term1" > "$folder/result.txt"
  [ -s "$folder/read.txt" ] || rm -f "$folder/read.txt"
  if ! read_tables "$folder" "$name" > "$folder/tables.txt" 2> "$folder/read.txt"; then
    echo "log" > "$folder/failed.txt"
    return 0
  fi
  [ -s "$folder/read.txt" ] || rm -f "$folder/read.txt"
  study_remove_debug_files "$folder"
}

# Every run, in table order.
runs=()
for group in "${groups[@]}"; do
  read -r form p prefix factor <<< "$group"
  list=()
  for n in "${level_list[@]}"; do list+=($((n * factor))); done
  mapfile -t list < <(printf '%s\n' "${list[@]}" | sort -n -u)
  [ "$further" -eq 1 ] && list+=($((2 * list[${#list[@]} - 1])))
  for n in "${list[@]}"; do
    name=$(prepare_run "$form" "$p" "$prefix" "$n")
    runs+=("$form $p $name $n")
  done
done

# At most $jobs runs at once, the finest meshes first: the tents grow as the cube of the
# divisions, so the finest run sets the study's time and the others fit beside it.
mapfile -t launch < <(printf '%s\n' "${runs[@]}" | sort -k4,4nr -k2,2nr -s)
study_launch "$jobs" 3 run_one "${launch[@]}"

results="$work/errors.txt"   # form p n sum_u sum_v, one line per run
norms="$work/tables.txt"     # form p n and the line of read_tables, one line per run
: > "$results"
: > "$norms"
failed=0
for entry in "${runs[@]}"; do
  read -r form p name n <<< "$entry"
  folder="$work/$name"
  if [ -f "$folder/failed.txt" ]; then
    failed=1
    study_report_failure "$name"
    continue
  fi
  cat "$folder/result.txt" >> "$results"
  echo "$form $p $n $(cat "$folder/tables.txt")" >> "$norms"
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

# The norm tables: the space-time errors, those of the slice at T and the relative differences of
# the three checks; with --tables their bounds.
awk -v tables="$tables" '
  BEGIN {
    printf "\nnorm tables (space-time and at the final time T) and the relative differences of" \
           " their checks:\n"
    printf "%-11s %2s %10s %13s %13s %13s %13s %7s %10s %10s %10s %10s\n", "form", "p", "h",
           "L2 u (s-t)", "L2 v (s-t)", "L2 u (T)", "L2 v (T)", "measure", "u^2/int-1",
           "v^2/int-1", "slices u", "slices v"
    failed = 0
  }
  {
    printf "%-11s %2d %10.6f %13.6e %13.6e %13.6e %13.6e %7s %10.2e %10.2e %10.2e %10.2e\n",
           $1, $2, 1 / $3, $4, $5, $6, $7, $8 ? "ok" : "ERROR", $9, $10, $11, $12
    if (!tables) next
    what = $1 " form, order " $2 ", h = 1/" $3
    if ($8 != 1) {
      printf "study: %s: a measure check of the norm tables reports an error\n", what > "/dev/stderr"
      failed = 1
    }
    if (!(($9 < 0 ? -$9 : $9) <= 1e-6) || !(($10 < 0 ? -$10 : $10) <= 1e-6)) {
      printf "study: %s: the squared space-time errors differ from the integrals of the run by" \
             " more than 1e-6 (%g, %g)\n", what, $9, $10 > "/dev/stderr"
      failed = 1
    }
    if (!(($11 < 0 ? -$11 : $11) <= 0.01) || !(($12 < 0 ? -$12 : $12) <= 0.01)) {
      printf "study: %s: the slice sums differ from the squared space-time errors by more" \
             " than 1 %% (%g, %g)\n", what, $11, $12 > "/dev/stderr"
      failed = 1
    }
  }
  END { exit failed }' "$norms" || status=1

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
