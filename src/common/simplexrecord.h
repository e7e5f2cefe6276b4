// The simplex record of the post-processing data files: one line with the id, the dimension and
// the simplex's own flag, then one line per vertex with four coordinates (x, y, z, t) and the
// group number of the facet opposite that vertex, all tab-separated.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qb {

// Writes the record of a simplex with numVertices vertices: "id\t(numVertices - 1)\tdescFlag\n",
// then per vertex its space coordinates (each vertex list holds the space coordinates followed by
// the time) padded with zeros to three, its time (0 with noTime) and groups[i]. Numbers are
// written with 17 significant digits, so that they read back exactly; the stream's precision is
// restored after the record. Every written coordinate widens the run's bounds of written
// coordinates (directions 0..2, 3 for the time). Fewer vertex lists or group numbers than
// numVertices stop.
void writeSimplexRecord(std::ostream& out, const std::vector<std::vector<double>>& vertexCoords,
                        int descFlag, const std::vector<int>& groups, int numVertices,
                        std::int64_t id, bool noTime);

// The run's bounds widened by the coordinates that writeSimplexRecord would write for these
// vertices, without writing the record.
void widenRunBoundsBySimplex(const std::vector<std::vector<double>>& vertexCoords,
                             int numVertices, bool noTime);

}  // namespace qb
