// Diagnostic and render text about spacetime mesh cells: a cell with its vertices, facets and
// neighbours (checking on the way that the mesh's incidence relations agree), one vertex, and the
// geometry record of a cell in the render files.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/meshhandles.h"

namespace qb {

// The spacetime coordinates of a vertex as the run counts them: the first (number of vertex
// coordinates of the run − 1) space entries, then the time. Empty when the run's count is not in
// 1..4.
void getVertexCoordinates(const newMesh::CellH& vertex, std::vector<double>& out);

// Writes the cell at the given indent (tabs), its vertices, with facets its facets and their
// neighbours, with neighbours its predecessors and higher-dimensional neighbours, recursing into
// the related cells. Every inconsistency of the incidence relations stops the run. True when every
// vertex of the cell has a positive time.
bool printMeshCell(const newMesh::CellH& cell, std::ostream& out, bool printFacets,
                   bool printNeighbours, bool printLocation, int indent);

// "v ", the 64-bit id, " :" and each coordinate after a tab. True when the time is above 0.
bool printMeshVertex(const newMesh::CellH& vertex, std::ostream& out);

// The geometry record of a cell: a head line (lead, nv − 1, cellCode), then per vertex three space
// values (missing directions as 0), the time (0 when noTime) and its facet code. Widens the run's
// render bounds with every value written.
void writeCellGeometry(std::ostream& out, const std::vector<std::vector<double>>& coordinates,
                       int cellCode, const std::vector<int>& facetCodes, int numVertices,
                       int lead, bool noTime);

}  // namespace qb
