#!/usr/bin/env bash
# Fuzzes the readers with afl-fuzz (AFL++, LLVM mode) under AddressSanitizer and UBSan.
#
#   scripts/fuzz.sh --smoke                  replay every corpus, then 20 s per harness (CI)
#   scripts/fuzz.sh [--minutes M] [family..] M minutes per harness (default 30), one afl-fuzz per
#                                            free core (cores less the load, at least one); then
#                                            afl-cmin minimises each queue
#
# The fuzz build lives in build-fuzz. Findings are listed with their replay reports; nothing is
# ever written into fuzz/corpus (adding an input is a commit).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$here/build-fuzz"
smoke=0
minutes=30
families=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --minutes) minutes="$2"; shift ;;
    *) families+=("$1") ;;
  esac
  shift
done

# AFL++ (the Debian package afl++) brings afl-fuzz, afl-cmin and the afl-clang-fast++ compiler.
have_afl() {
  command -v afl-fuzz > /dev/null && command -v afl-cmin > /dev/null &&
    command -v afl-clang-fast > /dev/null && command -v afl-clang-fast++ > /dev/null
}
if ! have_afl; then
  # One attempt at installing the packages, only where that needs no password (a prompt would
  # hang an unattended run).
  if [ "$(id -u)" -eq 0 ] || sudo -n true 2> /dev/null; then
    echo "fuzz.sh: AFL++ not found; installing the packages (scripts/setup.sh --packages-only)"
    "$here/scripts/setup.sh" --packages-only < /dev/null || true
  fi
  if ! have_afl; then
    echo "fuzz.sh: AFL++ is missing (afl-fuzz, afl-cmin, afl-clang-fast++ not on PATH) and could" \
      "not be installed: install the Debian package afl++ and run again" >&2
    exit 3
  fi
fi

CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$here" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON -DQB_SANITIZE=ON -DQB_BUILD_TESTS=OFF \
  -DQB_BUILD_BENCH=OFF > /dev/null
cmake --build "$build_dir" --target qb_fuzz_harnesses

export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=2048
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0

if [ ${#families[@]} -eq 0 ]; then
  for program in "$build_dir"/fuzz/fuzz_*; do
    [ -x "$program" ] && families+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

# Prints a finding escaped, how to replay it, and the replay's report with symbols.
report() {
  local program="$1" input="$2"
  echo "---- $input"
  od -c "$input" | head -40 || true
  echo "replay: write these bytes to a file and run $program <file> (build-fuzz or build)"
  ASAN_OPTIONS=detect_leaks=0:symbolize=1 UBSAN_OPTIONS=print_stacktrace=1:symbolize=1 \
    "$program" "$input" 2>&1 | tail -40 || true
}

# A hang finding counts only when the input, replayed alone, is again slow: the replay fails an
# input that takes more than 1 s (afl-fuzz's limit, -t below). Under load afl-fuzz also saves
# inputs that the machine, not the reader, slowed down.
hang_limit_ms=1000
hang_reproduces() {
  ! timeout --kill-after=5 30 "$1" "$2" > /dev/null 2>&1
}

# Families whose open findings keep them out of the smoke's fuzzing (their corpus is still replayed).
smoke_replay_only=""

out_root=$(mktemp -d "${TMPDIR:-/tmp}/qb-fuzz-XXXXXX")
# A failure with an empty report is most often a full disk (nothing could be written, not even
# the harness's working folder): every failure says how much room is left.
free_space() { df -h "$out_root" 2> /dev/null | awk 'NR == 2 { print "  (" $4 " free on " $6 ")" }' || true; }
status=0
for family in "${families[@]}"; do
  program="$build_dir/fuzz/fuzz_$family"
  corpus="$here/fuzz/corpus/$family"
  dict="$here/fuzz/dict/$family.dict"
  echo "== $family: replay"
  if ! "$program" "$corpus" > "$out_root/$family.replay" 2>&1; then
    echo "replay of $family failed:"; tail -20 "$out_root/$family.replay"; free_space; status=1
  fi
  out="$out_root/$family"
  # afl-fuzz ends the harness with a kill, so the harness never removes its working folder: the
  # folders go below the output, not into the system's temporary folder.
  work_tmp="$out_root/$family.tmp"
  mkdir -p "$work_tmp"
  if [ "$smoke" -eq 1 ] && [[ " $smoke_replay_only " == *" $family "* ]]; then
    # Known open findings (fuzz/open-findings): fuzzing would fail the run at random, so the
    # smoke only replays this corpus until they are mended; the long run still fuzzes it.
    echo "== $family: replay only (open findings in fuzz/open-findings/$family)"
    continue
  elif [ "$smoke" -eq 1 ]; then
    echo "== $family: 20 s"
    # -V 20 ends the fuzzing; the timeout guards the start-up (calibration) as well.
    timeout --kill-after=10 300 \
      env TMPDIR="$work_tmp" afl-fuzz -t "$hang_limit_ms" -m none -x "$dict" -i "$corpus" -o "$out" -V 20 -s 1 -- "$program" \
      > "$out_root/$family.log" 2>&1 || { tail -20 "$out_root/$family.log"; free_space; status=1; }
    dirs=("$out/default")
  else
    # Cores that other work leaves free: afl-fuzz slows down sharply on a busy core.
    cores=$(nproc 2>/dev/null || echo 1)
    load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo 0)
    cores=$(awk -v c="$cores" -v l="$load" 'BEGIN { f = int(c - l); print (f < 1 ? 1 : f) }')
    echo "== $family: $minutes min on $cores cores"
    seconds=$((minutes * 60))
    TMPDIR="$work_tmp" afl-fuzz -t "$hang_limit_ms" -m none -x "$dict" -i "$corpus" -o "$out" -V "$seconds" -M main -- "$program" \
      > "$out_root/$family.main.log" 2>&1 &
    for ((k = 1; k < cores; ++k)); do
      TMPDIR="$work_tmp" afl-fuzz -t "$hang_limit_ms" -m none -x "$dict" -i "$corpus" -o "$out" -V "$seconds" -S "s$k" -- "$program" \
        > "$out_root/$family.s$k.log" 2>&1 &
    done
    wait
    dirs=("$out"/*/)
    AFL_PATH=/usr/lib/afl afl-cmin -i "$out/main/queue" -o "$out_root/$family.min" -t "$hang_limit_ms" -m none \
      -- "$program" > /dev/null 2>&1 || true
    echo "minimised queue: $out_root/$family.min"
  fi
  for d in "${dirs[@]}"; do
    [ -f "$d/fuzzer_stats" ] && grep -E "execs_per_sec|edges_found|corpus_count|saved_crashes|saved_hangs" "$d/fuzzer_stats" | sed "s/^/  /"
    for kind in crashes hangs; do
      for input in "$d/$kind"/id:*; do
        [ -e "$input" ] || continue
        if [ "$kind" = hangs ] && ! hang_reproduces "$program" "$input"; then
          echo "$family: hang not reproduced alone (replayed under 1 s): $input"
          continue
        fi
        echo "$family: $kind finding"; report "$program" "$input"; status=1
      done
    done
  done
done
echo "fuzz output: $out_root"
exit $status
