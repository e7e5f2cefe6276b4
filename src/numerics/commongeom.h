// Writer of the computational mesh of a material unit cell: a rectangle of structured squares,
// each cut into two triangles, with a strip of extra columns on each side along x, written as
// "<base>.mesho" (nodes and triangles), "<base>.meshn" (nodes, edges and triangles) and
// "<base>.phy" (descriptor flags of boundary edges, flagged interior edges and triangles).
#pragma once

#include <string>

namespace qb {

// nx, ny: squares of the material grid; Lx, Ly: cell size; triangulationType: 1 rising
// diagonals, 2 mirrored quarters, other falling diagonals; factor: refinement of each material
// square; interiorFlag: flag of interior edges on material lines (none when <= 0); backRatio,
// frontRatio: strip widths as fractions of the cell width; rotation: quarter turns of the cell;
// corner: where the origin lies (0 centre, 1 lower-left, 2 lower-right, 3 upper-right,
// 4 upper-left). A file that cannot be opened stops the run, naming it.
bool writeStructuredTriMesh(const std::string& baseName, int nx, int ny, double Lx, double Ly,
                            int triangulationType, int factor, int interiorFlag,
                            double backRatio, double frontRatio, int rotation, int corner);

}  // namespace qb
