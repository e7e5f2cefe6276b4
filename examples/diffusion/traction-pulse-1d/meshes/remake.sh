#!/usr/bin/env bash
# Remakes the meshes of the traction-pulse example with the structured test mesh generator (no
# jitter, so the files are the same on every machine and h halves exactly from level to level).
# Usage: meshes/remake.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../../../build}"
tool="$build/tests/meshgen/qb_kuhnmesh"
cmake --build "$build" --target qb_kuhnmesh
# The interval [0, 1] as n edges: edges flag 1, the ends 2 (x = 0, the loaded end) and 3 (x = 1,
# traction-free), every other cell 7.
for n in 64 128 256; do
  "$tool" 1 "$n" 1 1 1 1 1 0 1 "$here/line$n" --mesh-extension meshn --flags 1 7 2 3
done
