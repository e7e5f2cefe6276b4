#!/usr/bin/env bash
# Remakes the meshes of the harmonic bar: the unit interval in 8, 16, 32 and 64 equal edges (edges
# flag 1, the end x = 0 flag 2, the end x = 1 flag 3, every inner vertex 7). The run uses bar16;
# the others are the levels of the convergence study.
# Usage: meshes/remake.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../../../build}"
tool="$build/tests/meshgen/qb_kuhnmesh"
cmake --build "$build" --target qb_kuhnmesh
for n in 8 16 32 64; do
  # --flags material other x-min x-max
  "$tool" 1 "$n" 1 1 1 1 1 0 1 "$here/bar$n" --mesh-extension meshn --flags 1 7 2 3
done
