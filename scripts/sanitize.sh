#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (QB_SANITIZE, Debug build
# type at -O1, every undefined-behaviour report fatal) in its own build folder, runs the whole test
# suite with leak detection on, then replays every fuzzing harness over its corpus. Any failed
# test, any sanitizer report (also one from a child process, such as a death test's) and any failed
# replay ends the script with status 1.
#
#   scripts/sanitize.sh [--jobs N] [build-dir]    (default: build-sanitize, N: the cores)
#
# Run it before landing a change to ownership, pooling or a reader.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$here/build-sanitize"
jobs=$(nproc 2>/dev/null || echo 2)
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs="$2"; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) build_dir="$1" ;;
  esac
  shift
done
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac

start=$(date +%s)
"$here/scripts/setup.sh" --packages-only
# -g1 keeps the functions and lines the reports print, at a fraction of the full debugging
# information's disk space (a full sanitized build needs about twice as much).
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DQB_SANITIZE=ON > /dev/null
cmake --build "$build_dir" --parallel "$jobs"

# Every report also goes to a file below this folder: a report from a process whose failure a test
# expects (or whose output a test swallows) still fails the run.
reports=$(mktemp -d "${TMPDIR:-/tmp}/qb-sanitize-XXXXXX")
export ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
echo "== the test suite"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -E '^fuzz_replay$' || status=1

echo "== the fuzz replays"
harnesses=""
for program in "$build_dir"/fuzz/fuzz_*; do
  [ -x "$program" ] || continue
  family=$(basename "$program" | sed 's/^fuzz_//')
  harnesses="${harnesses:+$harnesses;}$family=$program"
done
if [ -z "$harnesses" ]; then
  echo "sanitize.sh: no fuzzing harness in $build_dir/fuzz" >&2
  status=1
else
  cmake "-DCORPUS=$here/fuzz/corpus" "-DHARNESSES=$harnesses" -P "$here/fuzz/replay.cmake" ||
    status=1
fi

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
  echo "== sanitizer reports"
  for f in $found; do
    echo "---- $f"
    head -60 "$f"
  done
  status=1
fi
echo "sanitize.sh: status $status after $(( $(date +%s) - start )) s (reports: $reports)"
exit $status
