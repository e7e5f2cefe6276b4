/*
 * Turns a simplex into text and keeps the run-wide coordinate bounds in step with it. Both
 * functions read a vertex list the same way: the last entry is the time, the entries before it are
 * space, and missing space directions count as 0. The bounds are reached through widenRunBounds,
 * so padding and the treatment of noTime must stay the same in both functions, or the bounds would
 * depend on which one ran.
 */
#include "common/simplexrecord.h"

#include <ostream>
#include <string>

#include "common/coordinatefacts.h"
#include "common/fatalerror.h"

namespace qb {

void writeSimplexRecord(std::ostream& out, const std::vector<std::vector<double>>& vertexCoords,
                        int descFlag, const std::vector<int>& groups, int numVertices,
                        std::int64_t id, bool noTime) {
  QB_CHECK(numVertices >= 1 && static_cast<int>(vertexCoords.size()) >= numVertices &&
               static_cast<int>(groups.size()) >= numVertices,
           "a simplex record of " + std::to_string(numVertices) + " vertices has " +
               std::to_string(vertexCoords.size()) + " vertex lists and " +
               std::to_string(groups.size()) + " group numbers\n");
  const std::streamsize precision = out.precision(17);
  out << id << '\t' << numVertices - 1 << '\t' << descFlag << '\n';
  for (int i = 0; i < numVertices; ++i) {
    const std::vector<double>& crd = vertexCoords[static_cast<std::size_t>(i)];
    // An empty list has no back() to take the time from, and with more than four entries the loop
    // over three directions would drop space coordinates.
    QB_CHECK(!crd.empty() && crd.size() <= 4,
             "a simplex vertex has " + std::to_string(crd.size()) + " coordinates\n");
    // A list {x, y, t} gives 2, so x and y are taken as they are and z becomes 0.
    const int spaceDim = static_cast<int>(crd.size()) - 1;
    for (int d = 0; d < 3; ++d) {
      const double x = d < spaceDim ? crd[static_cast<std::size_t>(d)] : 0.0;
      // Padded zeros widen the bounds too, so a planar run has z bounds that include 0.
      widenRunBounds(d, x);
      out << x << '\t';
    }
    const double t = noTime ? 0.0 : crd.back();
    widenRunBounds(3, t);
    out << t << '\t' << groups[static_cast<std::size_t>(i)] << '\n';
  }
  out.precision(precision);
}

void widenRunBoundsBySimplex(const std::vector<std::vector<double>>& vertexCoords,
                             int numVertices, bool noTime) {
  QB_CHECK(numVertices >= 1 && static_cast<int>(vertexCoords.size()) >= numVertices,
           "a simplex of " + std::to_string(numVertices) + " vertices has " +
               std::to_string(vertexCoords.size()) + " vertex lists\n");
  for (int i = 0; i < numVertices; ++i) {
    const std::vector<double>& crd = vertexCoords[static_cast<std::size_t>(i)];
    QB_CHECK(!crd.empty() && crd.size() <= 4,
             "a simplex vertex has " + std::to_string(crd.size()) + " coordinates\n");
    const int spaceDim = static_cast<int>(crd.size()) - 1;
    for (int d = 0; d < 3; ++d) widenRunBounds(d, d < spaceDim ? crd[static_cast<std::size_t>(d)] : 0.0);
    widenRunBounds(3, noTime ? 0.0 : crd.back());
  }
}

}  // namespace qb
