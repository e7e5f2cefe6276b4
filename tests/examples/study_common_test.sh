#!/usr/bin/env bash
# Checks examples/study-common.sh, the shell the example studies share, with stand-in programs:
# the options (what is taken, what is refused and how), the working folder, the runner (never
# more than N runs at once, each once, in the order given, announced in that order), the
# collection of the results with the reports of failed runs, the run log's term columns, and a
# fracture study whose working folder path holds a space (each run starts in its own folder with
# its own script).
#
# Usage: study_common_test.sh <scratch folder>
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
library="$root/examples/study-common.sh"
scratch=${1:?usage: study_common_test.sh <scratch folder>}
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Runs the shell code in a fresh bash that has sourced the library under the studies' options;
# its status, stdout and stderr in status, out and err.
in_study() {
  status=0
  out=$(cd "$scratch" && bash -c 'set -euo pipefail; source "$1"; shift; eval "$1"' bash \
          "$library" "$1" 2> "$scratch/err.txt") || status=$?
  err=$(cat "$scratch/err.txt")
}

expect() {  # expect <case> <status> <stdout> <stderr>
  [ "$status" = "$2" ] || fail "$1: status $status, not $2"
  [ "$out" = "$3" ] || fail "$1: stdout '$out', not '$3'"
  [ "$err" = "$4" ] || fail "$1: stderr '$err', not '$4'"
}

# The options: a table of arguments, the options the study takes, and what it must do.
usage="usage: study.sh [--check] [--levels <list>] [-j N] [working folder]"
show='echo "check=$check smoke=$smoke tables=$tables further=$further levels=$levels jobs=$jobs folder=${study_folder[*]:-none}"'
while IFS='|' read -r name options args want_status want_out want_err; do
  in_study "levels=4; study_options '$usage' '$options' $args; $show"
  expect "options $name" "$want_status" "$want_out" "${want_err//USAGE/$usage}"
done <<'CASES'
defaults|--check --levels||0|check=0 smoke=0 tables=0 further=0 levels=4 jobs=1 folder=none|
all|--check --smoke --tables --further --levels|--further --check -j 3 --tables --levels "2 8" --smoke w|0|check=1 smoke=1 tables=1 further=1 levels=2 8 jobs=3 folder=w|
joined -j|--check|-j12 x|0|check=0 smoke=0 tables=0 further=0 levels=4 jobs=12 folder=x|
not taken|--check --levels|--smoke|2||USAGE
unknown|--check --levels|--bogus|2||USAGE
two words as one|--check --smoke|"--check --smoke"|2||USAGE
levels without value|--check --levels|--levels|2||USAGE
-j without value|--check|-j|2||USAGE
two folders|--check|a b|2||USAGE
-j zero|--check|-j 0|2||study: -j takes a positive whole number, not '0'
-j leading zero|--check|-j07|2||study: -j takes a positive whole number, not '07'
-j word|--check|-j x|2||study: -j takes a positive whole number, not 'x'
-j empty|--check|-j ""|2||study: -j takes a positive whole number, not ''
CASES

# The lists of levels and orders.
while IFS='|' read -r name code want_status want_out want_err; do
  in_study "$code"
  expect "lists $name" "$want_status" "$want_out" "$want_err"
done <<'CASES'
both|levels=" 4  8 "; orders=2; study_levels_and_orders; echo "${level_list[*]}/${order_list[*]}"|0|4 8/2|
no level|levels=" "; orders=1; study_levels_and_orders|2||study: --levels needs at least one level
no order|levels=4; orders=""; study_levels_and_orders|2||study: --orders needs at least one order
a word|levels="4 x"; orders=1; study_levels_and_orders|2||study: a level or order is a positive whole number, not 'x'
a zero order|levels=4; orders="1 0"; study_levels_and_orders|2||study: a level or order is a positive whole number, not '0'
named|study_whole_numbers "a level" 4 08|2||study: a level is a positive whole number, not '08'
CASES

# The program.
in_study 'QUILLBROOK= study_program'
expect "no program" 2 "" "study: set QUILLBROOK to the quillbrook program"
in_study "QUILLBROOK=$scratch/none study_program"
expect "a program that is not there" 2 "" "study: set QUILLBROOK to the quillbrook program"
mkdir -p "$scratch/bin"
printf '#!/bin/sh\nexit 0\n' > "$scratch/bin/prog"
chmod +x "$scratch/bin/prog"
in_study 'QUILLBROOK=bin/prog study_program; echo "$program"'
expect "a relative program" 0 "$scratch/bin/prog" ""

# The working folder: a fresh one, an empty one, one with a space, a refused one and the default.
mkdir -p "$scratch/empty" "$scratch/full/x"
while IFS='|' read -r name folder want_status want_out want_err; do
  in_study "study_working_folder $folder; echo \"\$work\"; [ -d \"\$work\" ]"
  expect "folder $name" "$want_status" "${want_out//SCRATCH/$scratch}" "${want_err//SCRATCH/$scratch}"
done <<'CASES'
new|"new/w"|0|SCRATCH/new/w|
empty|"$PWD/empty"|0|SCRATCH/empty|
space|"with space/w"|0|SCRATCH/with space/w|
full|"full"|2||study: the working folder full is not empty
CASES
in_study 'study_working_folder; echo "${work%.*}"; [ -d "$work" ]'
expect "default folder" 0 "$scratch/study" ""

# The runner: each run records its start and end; at most jobs at once, each run once, announced in
# the order given.
cat > "$scratch/runner.sh" <<'RUNNER'
work=$PWD/runner
log="$work/log.txt"
# A run: its entry words; it logs "start k" and "end k" and holds a slot for a while.
run() {
  echo "start $2" >> "$log"
  sleep 1
  echo "end $2" >> "$log"
}
mkdir -p "$work"
: > "$log"
study_launch "$JOBS" 2 run "a n1 x" "b n2 y" "c n3 z" "d n4 w" "e n5 v"
# The largest number of runs going at once, and how many started.
awk '$1 == "start" { ++now; if (now > most) most = now; ++started }
     $1 == "end" { --now }
     END { print most, started }' "$log"
RUNNER
for jobs in 1 2 3; do
  in_study "JOBS=$jobs; source runner.sh"
  announced=$(printf 'study: running n%d.txt\n' 1 2 3 4 5)
  [ "$status" = 0 ] || fail "runner -j $jobs: status $status ($err)"
  [ "$(tail -n 1 <<< "$out")" = "$jobs 5" ] || fail "runner -j $jobs: at most and started '$(tail -n 1 <<< "$out")', not '$jobs 5'"
  [ "$(head -n 5 <<< "$out")" = "$announced" ] || fail "runner -j $jobs: announced '$out'"
done

# The collection: the results of the runs in the order given; a failed run reported (its status
# with the last lines of its output, or the reasons it could not be read), the study failed.
mkdir -p "$scratch/runs/a" "$scratch/runs/b" "$scratch/runs/c"
echo "1 4 0.5" > "$scratch/runs/a/result.txt"
echo "1 8 0.25" > "$scratch/runs/c/result.txt"
in_study 'work=$PWD/runs; study_gather "$work/errors.txt" study_report_failure c a; cat "$work/errors.txt"'
expect "gather" 0 "$(printf '1 8 0.25\n1 4 0.5')" ""
printf 'line %d\n' 1 2 3 4 > "$scratch/runs/b/run.txt"
echo 3 > "$scratch/runs/b/failed.txt"
in_study 'work=$PWD/runs; study_gather "$work/errors.txt" study_report_failure a b c || echo failed; cat "$work/errors.txt"'
expect "gather with a failed run" 0 "$(printf 'failed\n1 4 0.5\n1 8 0.25')" \
  "$(printf 'study: b.txt ended with status 3; the last lines of %s/runs/b/run.txt:\nline 1\nline 2\nline 3\nline 4' "$scratch")"
in_study 'work=$PWD/runs; study_report_brief b'
expect "brief report" 0 "" \
  "$(printf 'study: b failed (3); see %s/runs/b/run.txt\nline 2\nline 3\nline 4' "$scratch")"
echo log > "$scratch/runs/b/failed.txt"
echo "study: the reasons" > "$scratch/runs/b/read.txt"
in_study 'work=$PWD/runs; study_report_failure b'
expect "report of a run not read" 0 "" "study: the reasons"
in_study 'work=$PWD/runs; study_check_runs a b c'
expect "check runs" 1 "" "study: the run in $scratch/runs/b failed (log); see its run.txt"

# A run of the program in its folder: its status, its output, no input.
mkdir -p "$scratch/run"
printf '#!/bin/sh\necho "in $PWD: $*"; cat\nexit 5\n' > "$scratch/bin/five"
chmod +x "$scratch/bin/five"
in_study 'program=$PWD/bin/five; study_run run -c x.txt < /dev/null || echo failed; cat run/run.txt run/failed.txt'
expect "run" 0 "$(printf 'failed\nin %s/run: -c x.txt\n5' "$scratch")" ""

# The run log's term columns: the run's values, or why not.
mkdir -p "$scratch/log"
while IFS='|' read -r name header line want_status want_out want_err; do
  printf '%b\n%b\n%b\n' "$header" "other.txt\t7\t8" "$line" > "$scratch/log/__logRuns.txt"
  in_study 'study_log_terms log r.txt 0f0eI0 0f0eI1 "no columns"; echo "[$term0][$term1]"'
  expect "log $name" "$want_status" "$want_out" "$want_err"
done <<'CASES'
values|confName\t0f0eI0eT_x\tz\t0f0eI1eq_y|r.txt\t1.5e-3\t9\t2|0|[1.5e-3][2]|
empty value|confName\t0f0eI0eT_x\tz\t0f0eI1eq_y|r.txt\t\t9\t2|0|[][2]|
not the run|confName\t0f0eI0eT_x\tz\t0f0eI1eq_y|s.txt\t1\t9\t2|1||study: the last line of the run log is not the run of r.txt
no column|confName\t0f0eI0eT_x\tz|r.txt\t1\t9|1||study: no columns
two columns|confName\t0f0eI0a\t0f0eI0b\t0f0eI1eq_y|r.txt\t1\t9\t2|1||study: no columns
CASES

# A fracture study whose working folder path holds a space: a stand-in program records where it
# ran and with what; every run must start in its own folder with its own script.
cat > "$scratch/bin/record" <<'RECORD'
#!/bin/sh
echo "$(basename "$PWD") $*" >> "$RECORD_LOG"
exit 4
RECORD
chmod +x "$scratch/bin/record"
: > "$scratch/record.txt"
status=0
RECORD_LOG="$scratch/record.txt" QUILLBROOK="$scratch/bin/record" \
  bash "$root/examples/fracture/two-medium-bar/study.sh" -j 2 --levels "16 32" \
  "$scratch/a folder/w" > /dev/null 2> "$scratch/err.txt" || status=$?
[ "$status" = 1 ] || fail "two-medium bar in a folder with a space: status $status, not 1"
want=$(printf '%s\n' "bar_h16_p1 -c PhyBar_h16_p1.txt" "bar_h16_p2 -c PhyBar_h16_p2.txt" \
         "bar_h32_p1 -c PhyBar_h32_p1.txt" "bar_h32_p2 -c PhyBar_h32_p2.txt")
[ "$(sort "$scratch/record.txt")" = "$want" ] ||
  fail "two-medium bar in a folder with a space: the runs were $(cat "$scratch/record.txt")"
[ "$(grep -c "^study: the run in $scratch/a folder/w/bar_h[0-9]*_p[12] failed (4); see its run.txt$" \
      "$scratch/err.txt")" = 4 ] ||
  fail "two-medium bar in a folder with a space: the reports were $(cat "$scratch/err.txt")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "all passed"
