#!/usr/bin/env bash
# Remakes the Kuhn meshes of the unit square (4, 8, 16 and 32 divisions per side, no jitter, so h
# halves exactly) with the structured test mesh generator. Triangles carry the material flag 1;
# the sides carry the boundary flags 2 (y = 0), 3 (x = 1), 4 (y = 1) and 5 (x = 0), numbered
# counter-clockwise from the bottom as the solid's boundary values expect; every other cell (the
# vertices and the inner edges) has flag 7, which no physics serves: with the material flag they
# would become lower-dimensional solid elements. Usage: meshes/remake.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../../../build}"
tool="$build/tests/meshgen/qb_kuhnmesh"
cmake --build "$build" --target qb_kuhnmesh
for n in 4 8 16 32; do
  # --flags material other x-min x-max y-min y-max
  "$tool" 2 "$n" "$n" 1 1 1 1 0 1 "$here/square$n" --mesh-extension meshn --flags 1 7 5 3 2 4
done
