#!/usr/bin/env bash
# Remakes the meshes of the bonded example: the Kuhn meshes of the unit square of the standing-wave
# example (4, 8 and 16 divisions per side, no jitter, the same flags: triangles 1, sides 2 to 5,
# every other cell 7), with the edges on the line x = 0.5 flagged 8. Flag 8 is the interface: the
# ODE sub-configuration serves it, so each of those edges becomes an interface element whose
# space-time facets the solid routes to the interface law. Usage: meshes/remake.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../../../build}"
tool="$build/tests/meshgen/qb_kuhnmesh"
cmake --build "$build" --target qb_kuhnmesh
for n in 4 8 16; do
  # --flags material other x-min x-max y-min y-max
  "$tool" 2 "$n" "$n" 1 1 1 1 0 1 "$here/square$n" --mesh-extension meshn --flags 1 7 5 3 2 4
  # The mesh file: a count line (vertices, edges, triangles, tetrahedra), the vertices "id x y z
  # w", then the edges "id a b". The physics file: two heading lines, then "id 1 flag" per cell.
  awk 'FNR == NR {
         if (FNR == 1) { nv = $1; ne = $2; next }
         if (FNR <= 1 + nv) { x[$1] = $2; next }
         if (FNR <= 1 + nv + ne && x[$2] == 0.5 && x[$3] == 0.5) interface[$1] = 1
         next
       }
       FNR > 2 && ($1 in interface) { $3 = 8 }
       { print }' "$here/square$n.meshn" "$here/square$n.phy" > "$here/square$n.phy.new"
  mv "$here/square$n.phy.new" "$here/square$n.phy"
done
