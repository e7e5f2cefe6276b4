#!/usr/bin/env bash
# Remakes the example meshes with the structured test mesh generator (seeded jitter, or none, so
# the files are the same on every machine). Usage: examples/meshes/remake.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
tool="$build/tests/meshgen/qb_kuhnmesh"
cmake --build "$build" --target qb_kuhnmesh
# A 2-D plate 2 x 1, 40 x 20 squares.
"$tool" 2 40 20 1 2 1 1 0.1 2027 "$here/plate2d"
# A 3-D block 1 x 1 x 0.5, 10 x 10 x 5 cubes.
"$tool" 3 10 10 5 1 1 0.5 0.1 2027 "$here/block3d"
# Kuhn triangulations of the unit square (4, 8, 16 and 32 divisions per side, no jitter, so h
# halves exactly). Triangles carry the flag 1; the sides carry 2 (y = 0), 3 (x = 1), 4 (y = 1) and
# 5 (x = 0), numbered counter-clockwise from the bottom; every other cell (the vertices and the
# inner edges) has flag 7, which no physics serves.
for n in 4 8 16 32; do
  # --flags material other x-min x-max y-min y-max
  "$tool" 2 "$n" "$n" 1 1 1 1 0 1 "$here/square$n" --mesh-extension meshn --flags 1 7 5 3 2 4
done
# The interval [0, 1] as 8 edges (no jitter): edges flag 1, the ends 2 (x = 0) and 3 (x = 1).
"$tool" 1 8 1 1 1 1 1 0 1 "$here/line8" --mesh-extension meshn --flags 1 7 2 3
