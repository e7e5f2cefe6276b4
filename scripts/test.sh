#!/usr/bin/env bash
# Sets up (installs the Debian packages the build needs), builds, runs every test, then fuzzes
# every reader briefly (scripts/fuzz.sh --smoke: its own sanitizer build in build-fuzz, a replay of
# every corpus and 20 s per harness; a crash, hang or sanitizer report fails the run).
# Usage: scripts/test.sh [build-dir]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-"$here/build"}
"$here/scripts/setup.sh" "$build_dir"
# The library graph must stay acyclic (the build above also links every library whole, so a
# symbol defined in two libraries has already stopped it), and its text in docs/ARCHITECTURE.md
# current (refresh it with --write-doc).
python3 "$here/scripts/check-library-graph.py" --check-doc "$here/docs/ARCHITECTURE.md" "$build_dir"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
"$here/scripts/fuzz.sh" --smoke
