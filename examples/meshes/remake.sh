#!/usr/bin/env bash
# Remakes the example meshes with the structured test mesh generator (seeded jitter, so the files
# are the same on every machine). Usage: examples/meshes/remake.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
tool="$build/tests/meshgen/qb_kuhnmesh"
cmake --build "$build" --target qb_kuhnmesh
# A 2-D plate 2 x 1, 40 x 20 squares.
"$tool" 2 40 20 1 2 1 1 0.1 2027 "$here/plate2d"
# A 3-D block 1 x 1 x 0.5, 10 x 10 x 5 cubes.
"$tool" 3 10 10 5 1 1 0.5 0.1 2027 "$here/block3d"
