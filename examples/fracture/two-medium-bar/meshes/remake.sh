#!/usr/bin/env bash
# Remakes the meshes of the two-medium bar: the unit interval in 16, 32 and 64 equal edges (flags:
# the edges of [0, 0.5] 1, those of [0.5, 1] 3, the loaded end x = 0 4, the far end x = 1 5, every
# inner vertex 7), with the vertex x = 0.5 flagged 8. Flag 8 is the interface: the ODE
# sub-configuration serves it, so that vertex becomes an interface element whose space-time facets
# the solid routes to the interface law. Usage: meshes/remake.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../../../build}"
tool="$build/tests/meshgen/qb_kuhnmesh"
cmake --build "$build" --target qb_kuhnmesh
for n in 16 32 64; do
  # --flags material other x-min x-max
  "$tool" 1 "$n" 1 1 1 1 1 0 1 "$here/bar$n" --mesh-extension meshn --flags 1 7 4 5
  # The mesh file: a count line (vertices, edges, ...), the vertices "id x y z w", then the edges
  # "id a b". The physics file: two heading lines, then "id 1 flag" per cell.
  awk 'FNR == NR {
         if (FNR == 1) { nv = $1; ne = $2; next }
         if (FNR <= 1 + nv) { x[$1] = $2; next }
         if (FNR <= 1 + nv + ne && x[$2] + x[$3] > 1) right[$1] = 1
         next
       }
       FNR > 2 && ($1 in right) { $3 = 3 }
       FNR > 2 && ($1 in x) && x[$1] == 0.5 { $3 = 8 }
       { print }' "$here/bar$n.meshn" "$here/bar$n.phy" > "$here/bar$n.phy.new"
  mv "$here/bar$n.phy.new" "$here/bar$n.phy"
done
