# The shell shared by the examples' convergence studies (examples/*/*/study.sh), sourced by each
# through its own folder: source "$here/../../study-common.sh". Each study keeps what is its own:
# its usage text, defaults, file names, what a run prints and its bands; here are the steps that
# every study takes the same way: the options, the program, the fresh working folder, a run of the
# program in its folder, the run log's error columns, the runner that keeps N runs going at once,
# and the collection of the runs' results with the report of the failed ones. The messages are
# those the studies printed themselves; tests and users match them.
#
# The studies run under "set -euo pipefail"; a refused option or folder ends the study here with
# status 2. Some steps call functions of the study: prepare_run (study_run_all) and read_front
# (study_front_run).

# The files a run may write for debugging; none belongs to a study. A study whose runs write more
# adds them.
study_debug_files=(db.txt dbRetrievalBug.txt dbRetrievalFlipSign.txt
                   dbRetrievalFlipSignNotSureWhichSign.txt ws.txt _ellipticSolverWarnings.txt
                   _EHActiveComponents.txt FDcheck.txt)

# study_options <usage> <options> [argument...]: reads the study's arguments. <options> lists the
# options the study takes besides -j (of --check, --smoke, --tables, --further, --levels,
# --orders); any other option, a missing value or more than one further argument prints <usage>
# and ends the study. Sets check, smoke, tables and further (1 when given, else 0), levels and
# orders (when given; the study sets its defaults before), jobs (-j N or -jN, default 1, a
# positive whole number) and study_folder (the working folder argument: none or one).
study_options() {
  local usage=$1 options=" $2 "
  shift 2
  check=0
  smoke=0
  tables=0
  further=0
  jobs=1
  while [ "$#" -gt 0 ]; do
    case "$1" in
      -j)
        [ "$#" -ge 2 ] || { echo "$usage" >&2; exit 2; }
        jobs=$2
        shift 2
        continue
        ;;
      -j*) jobs=${1#-j}; shift; continue ;;
      -*) case "$options" in *" $1 "*) ;; *) echo "$usage" >&2; exit 2 ;; esac ;;
      *) break ;;
    esac
    case "$1" in
      --check) check=1 ;;
      --smoke) smoke=1 ;;
      --tables) tables=1 ;;
      --further) further=1 ;;
      --levels | --orders)
        [ "$#" -ge 2 ] || { echo "$usage" >&2; exit 2; }
        if [ "$1" = --levels ]; then levels=$2; else orders=$2; fi
        shift
        ;;
      *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
  done
  [ "$#" -le 1 ] || { echo "$usage" >&2; exit 2; }
  study_folder=("$@")
  case "$jobs" in
    '' | *[!0-9]* | 0*) echo "study: -j takes a positive whole number, not '$jobs'" >&2; exit 2 ;;
  esac
}

# study_level_list: the words of $levels as level_list, at least one.
study_level_list() {
  read -r -a level_list <<< "$levels"
  [ "${#level_list[@]}" -ge 1 ] || { echo "study: --levels needs at least one level" >&2; exit 2; }
}

# study_order_list: the words of $orders as order_list, at least one.
study_order_list() {
  read -r -a order_list <<< "$orders"
  [ "${#order_list[@]}" -ge 1 ] || { echo "study: --orders needs at least one order" >&2; exit 2; }
}

# study_whole_numbers <what> <value>...: ends the study unless every value is a positive whole
# number without leading zeros; <what> names a value in the message ("a level").
study_whole_numbers() {
  local what=$1 n
  shift
  for n in "$@"; do
    case "$n" in
      '' | *[!0-9]* | 0*) echo "study: $what is a positive whole number, not '$n'" >&2; exit 2 ;;
    esac
  done
}

# study_levels_and_orders: level_list and order_list from $levels and $orders, each of at least one
# positive whole number.
study_levels_and_orders() {
  study_level_list
  study_order_list
  study_whole_numbers "a level or order" "${level_list[@]}" "${order_list[@]}"
}

# study_shipped_runs <prefix> <unit> [meshes]: ends the study unless the example ships the run
# script <prefix>_h<n>_p<p>.txt of every order p and level n (n <unit>: "divisions", "edges")
# and, given the folder of the shared meshes, the mesh square<n> there for each.
study_shipped_runs() {
  local prefix=$1 unit=$2 meshes=${3:-} p n
  for p in "${order_list[@]}"; do
    for n in "${level_list[@]}"; do
      [ -f "$here/${prefix}_h${n}_p${p}.txt" ] ||
        { echo "study: the example has no script of $n $unit at order $p" >&2; exit 2; }
      [ -z "$meshes" ] || { [ -f "$meshes/square$n.meshn" ] && [ -f "$meshes/square$n.phy" ]; } ||
        { echo "study: the examples have no mesh of $n divisions" >&2; exit 2; }
    done
  done
}

# study_final_time <script>: the final time of a run script (its entry 10) in T.
study_final_time() {
  T=$(awk '/# 10 final time/ { print $1; exit }' "$1")
  [ -n "$T" ] || { echo "study: the run script gives no final time" >&2; exit 2; }
}

# study_program: the program, $QUILLBROOK, as an absolute path in program (the runs start it from
# their own folders).
study_program() {
  program=${QUILLBROOK:-}
  [ -n "$program" ] && [ -x "$program" ] ||
    { echo "study: set QUILLBROOK to the quillbrook program" >&2; exit 2; }
  program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
}

# study_working_folder [folder]: the study's working folder, absolute, in work: the folder given,
# which must not exist or be empty, or without one a fresh "study.XXXXXX" in the current folder.
# The study's clock starts here (study_start, seconds).
study_working_folder() {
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
  study_start=$(date +%s)
}

# study_run <folder> <argument>...: runs the program with the arguments in the folder, its output
# to run.txt there and no input. Fails on a status other than 0 and writes the status to
# failed.txt in the folder.
study_run() {
  local folder=$1 status=0
  shift
  (cd "$folder" && "$program" "$@" < /dev/null > run.txt 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$status" > "$folder/failed.txt"
    return 1
  fi
}

# study_remove_debug_files <folder>: the debugging files of a run (study_debug_files), gone.
study_remove_debug_files() {
  local file
  for file in "${study_debug_files[@]}"; do
    [ -f "$1/$file" ] && rm -f "${1:?}/$file"
  done
  return 0
}

# study_log_terms <folder> <script> <column 0> <column 1> <missing>: the values of the run's two
# term columns of the run log (__logRuns.txt in the folder) whose names start with <column 0> and
# <column 1>, in term0 and term1. The log's first line names the columns, one of each; its last
# line is the run's and names <script>. Fails with a message on stderr otherwise, "study:
# <missing>" when the columns are not there.
study_log_terms() {
  local line
  line=$(awk -F'\t' -v script="$2" -v c0="$3" -v c1="$4" -v missing="$5" '
    NR == 1 {
      for (i = 1; i <= NF; ++i) {
        if ($i == "confName") col = i
        if (index($i, c0) == 1) { a = i; ++na }
        if (index($i, c1) == 1) { b = i; ++nb }
      }
      next
    }
    { last = $0 }
    END {
      if (!col || na != 1 || nb != 1) {
        print "study: " missing > "/dev/stderr"
        exit 1
      }
      split(last, f, "\t")
      if (f[col] != script) {
        print "study: the last line of the run log is not the run of " script > "/dev/stderr"
        exit 1
      }
      print f[a] "\t" f[b]
    }' "$1/__logRuns.txt") || return 1
  term0=${line%%$'\t'*}
  term1=${line#*$'\t'}
}

# study_front_run <p> <name> <n>: runs <name>.txt with -c in its folder $work/<name> and reads the
# run with the study's read_front <folder> <p>, which prints the run's result or fails with its
# reasons on stderr. Writes "p n <result>" to result.txt in the folder, or on failure failed.txt
# (the program's status, or "front" with the reasons in read.txt); removes the debugging files of
# a run that was read. Never fails itself: the study collects the runs afterwards.
study_front_run() {
  local p=$1 name=$2 n=$3
  local folder="$work/$name"
  study_run "$folder" -c "$name.txt" || return 0
  local line
  if ! line=$(read_front "$folder" "$p" 2> "$folder/read.txt"); then
    echo "front" > "$folder/failed.txt"
    return 0
  fi
  rm -f "$folder/read.txt"
  echo "$p $n $line" > "$folder/result.txt"
  study_remove_debug_files "$folder"
}

# study_final_front <folder>: the final front of a finished run, the element dump of its one
# output folder, in front and its header in header; fails with a message when the run wrote none.
study_final_front() {
  local folder=$1
  front=("$folder"/*/_finalFront.txt)
  header=("$folder"/*/_finalFront.header)
  if [ "${#front[@]}" -ne 1 ] || [ ! -s "${front[0]}" ] || [ ! -s "${header[0]}" ]; then
    echo "study: $folder wrote no final front" >&2
    return 1
  fi
}

# study_launch <jobs> <name field> <run> <entry>...: calls the function <run> with the words of
# each entry in the background, in the order of the entries and at most <jobs> at once, and waits
# for all. With a name field k > 0 it first prints "study: running <word k>.txt". A run reports
# its result through files in its folder; its status is not looked at.
study_launch() {
  local jobs=$1 field=$2 run=$3 entry running=0
  local -a words
  shift 3
  for entry in "$@"; do
    read -r -a words <<< "$entry"
    [ "$field" -eq 0 ] || echo "study: running ${words[field - 1]}.txt"
    "$run" "${words[@]}" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
}

# study_report_brief <name>: the report of the failed run <name> in $work/<name>: what failed, the
# reasons of a run that could not be read (read.txt) and the last three lines of its output.
study_report_brief() {
  local name=$1
  local folder="$work/$name"
  echo "study: $name failed ($(cat "$folder/failed.txt")); see $folder/run.txt" >&2
  [ -f "$folder/read.txt" ] && cat "$folder/read.txt" >&2
  tail -n 3 "$folder/run.txt" >&2 || true
}

# study_report_failure <name>: the report of the failed run <name> in $work/<name>: for a status
# of the program the last twenty lines of its output, else (a word: the run could not be read)
# the reasons in read.txt.
study_report_failure() {
  local name=$1
  local folder="$work/$name"
  local reason
  reason=$(cat "$folder/failed.txt")
  case "$reason" in
    '' | *[!0-9]*) cat "$folder/read.txt" >&2 ;;
    *)
      echo "study: $name.txt ended with status $reason; the last lines of $folder/run.txt:" >&2
      tail -n 20 "$folder/run.txt" >&2
      ;;
  esac
}

# study_gather <results> <report> <name>...: the result.txt lines of the runs <name> (folders in
# $work), in that order, as the file <results>; every failed run reported with the function
# <report> <name>. Fails when a run failed.
study_gather() {
  local results=$1 report=$2 name failed=0
  shift 2
  : > "$results"
  for name in "$@"; do
    if [ -f "$work/$name/failed.txt" ]; then
      "$report" "$name"
      failed=1
      continue
    fi
    cat "$work/$name/result.txt" >> "$results"
  done
  return "$failed"
}

# study_run_all <run> <report> <results>: every run of the study's orders and levels: prepares
# each (order_list by level_list) with the study's prepare_run <p> <n>, which prints the run's
# name; runs them with the function <run> <p> <name> <n>, at most $jobs at once, the finest
# meshes and highest orders first; and gathers their results in table order (order, then level)
# as the file <results>, each failed run reported with <report>. Ends the study with status 1
# when a run failed.
study_run_all() {
  local run=$1 report=$2 results=$3 p n name
  local -a runs=() names=() launch=()
  for p in "${order_list[@]}"; do
    for n in "${level_list[@]}"; do
      name=$(prepare_run "$p" "$n")
      runs+=("$p $name $n")
      names+=("$name")
    done
  done
  mapfile -t launch < <(printf '%s\n' "${runs[@]}" | sort -k3,3nr -k1,1nr -s)
  study_launch "$jobs" 2 "$run" "${launch[@]}"
  study_gather "$results" "$report" "${names[@]}" || exit 1
}

# study_check_runs <name>...: fails when a run (folders in $work) failed, with a line for each.
study_check_runs() {
  local name folder failed=0
  for name in "$@"; do
    folder="$work/$name"
    if [ -f "$folder/failed.txt" ]; then
      echo "study: the run in $folder failed ($(cat "$folder/failed.txt")); see its run.txt" >&2
      failed=1
    fi
  done
  return "$failed"
}

# study_finish <status> <results>: the closing lines of a study whose bands gave <status>: the
# runs of <results> (one line each), the study's time and the load; "smoke check passed" with
# --smoke (every run was read); with --check the verdict, and status 1 when the bands failed.
study_finish() {
  local status=$1 results=$2
  echo "study: $(wc -l < "$results") runs in $(($(date +%s) - study_start)) s, load:" \
       "$(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo unknown)"
  if [ "$smoke" -eq 1 ]; then
    echo "study: smoke check passed"
  fi
  if [ "$check" -eq 1 ]; then
    [ "$status" -eq 0 ] || { echo "study: check failed" >&2; exit 1; }
    echo "study: check passed"
  fi
  exit 0
}
