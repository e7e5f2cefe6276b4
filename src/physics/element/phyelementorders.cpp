// Orders and measures of an element: merged order requirements, the integration order of exact
// data, the diameter and the characteristic wave speeds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyquadrature.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

const PhyConfig& runConfiguration() {
  QB_CHECK(phyConf != nullptr, "an element asked the run configuration without one\n");
  return *phyConf;
}

// The integration cell of an element's outflow facet cell lying on `facet`, or null when the cell
// is not one; an outflow facet cell is meant to have exactly one.
const PhyIntCellBASE* outflowIntCellOn(const PhyElementBaseFacet* cell,
                                       const newMesh::CellH& facet) {
  if (cell == nullptr || cell->facetCellType.ct != outflowT || !(cell->geomCell == facet))
    return nullptr;
  if (cell->facetIntCellsBase.size() != 1 || cell->facetIntCellsBase[0].pintCPtr == nullptr)
    QB_FATAL("THROW, need to update this function, so vlaues from more intCell are also added\n");
  return cell->facetIntCellsBase[0].pintCPtr;
}

} // namespace

int largestOrder(const PhyAlphaBeta& ab) {
  return std::max(getMaxIndex(ab.alphaB), getMaxIndex(ab.beta));
}

void PhyElementBase::mergeAlphaBeta(PhyAlphaBeta& target, const PhyAlphaBeta& source, int factor,
                                    int offset) const {
  // The extrusion directions of the element: 3 for two, 1 for one, 0 for none.
  const std::size_t keys = geomPropBase.betaKeys.size();
  const int code = keys == 2 ? 3 : (keys == 1 ? 1 : 0);
  target.addScaled(source, factor, offset, code);
}

int PhyElementBase::getExactSolutionIntegrationOrder() const {
  const int b = largestOrder(maxElementOrder);
  PhyAlphaBeta exact;
  for (const PhyPhysics* p : physics) {
    const PhyConfig& config = runConfiguration();
    QB_CHECK(p != nullptr && p->subConfigIndex >= 0 &&
                 p->subConfigIndex < static_cast<int>(config.subConf.size()) &&
                 config.subConf[static_cast<std::size_t>(p->subConfigIndex)] != nullptr,
             "an element's physics has no sub-configuration\n");
    const PhySubConfig& sub = *config.subConf[static_cast<std::size_t>(p->subConfigIndex)];
    if (!sub.hasExactSolution()) continue;
    int initialOrder = -1, boundaryOrder = -1, sourceOrder = -1;
    const int d = sub.getExactSolutionOrders(initialOrder, boundaryOrder, sourceOrder);
    // The first exact solution sets alphaB (d) and beta {0: d}; later ones raise every entry.
    exact.raiseTo(d, 2);
  }
  const bool none = exact.alphaB.empty() && exact.beta.empty();
  const int f = none ? b : std::max(b, largestOrder(exact));
  return 2 * f;
}

double PhyElementBase::computeDiameter(bool normalise) const {
  const PhyConfig& config = runConfiguration();
  if (config.elementComputeOption != 0) QB_FATAL("invalid element compute option\n");
  // The distinct vertices of the interior cells, first seen first.
  std::set<std::int64_t> seen;
  std::vector<std::vector<double>> vertices;
  std::vector<newMesh::CellH> cellVertices;
  for (const PhyElementBaseInterior* interior : interiorCellsBase) {
    if (interior == nullptr || interior->geomCell.IsNull()) continue;
    interior->geomCell.GetVertices(cellVertices);
    for (const newMesh::CellH& vertex : cellVertices) {
      if (!seen.insert(vertex.GetID()).second) continue;
      vertices.emplace_back();
      newMesh::VertexH(vertex).GetPosition(vertices.back());
    }
  }
  if (vertices.empty()) QB_FATAL("(numVert == 0)\n");
  const int n = config.coordMng.spaceDim;
  QB_CHECK(n >= 0 && n <= static_cast<int>(vertices.front().size()),
           "an element's diameter needs the run's space dimension\n");
  double largest = 0.0;
  for (std::size_t i = 0; i < vertices.size(); ++i)
    for (std::size_t j = i + 1; j < vertices.size(); ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        const double d = vertices[i][k] - vertices[j][k];
        sum += d * d;
      }
      largest = std::max(largest, sum);
    }
  double diameter = std::sqrt(largest);
  if (normalise) {
    if (config.referenceLength == 0.0)
      QB_FATAL("an element diameter is normalised by a reference length of 0\n");
    diameter /= config.referenceLength;
  }
  return diameter;
}

void PhyElementBase::getDiameter(double& diameter, bool normalise) const {
  diameter = computeDiameter(normalise);
}

double PhyElementBase::getMaxWaveSpeedAtPoint(const GPDescriptor& desc, ptCoords& crds,
                                              int option) {
  double largest = std::numeric_limits<double>::lowest();
  for (PhyPhysics* p : physics) largest = std::max(largest, p->getWaveSpeed(desc, crds, option));
  return largest;
}

int PhyElementBase::getFacetPointCoords(const newMesh::CellH& facet,
                                        std::vector<ptCoords>& points, int a, int b) {
  points.clear();
  int count = 0;
  for (const PhyElementBaseFacet* cell : facetCellsBase)
    if (const PhyIntCellBASE* intCell = outflowIntCellOn(cell, facet))
      count += makePointCoords(*intCell, points, a, b);
  return count;
}

double PhyElementBase::getMaxWaveSpeedOnFacet(const newMesh::CellH& facet) {
  const int a = getSingleAlphaBase(maxElementOrder);
  const int b = getMaxIndex(maxElementOrder.beta);
  // Asked at every pitch: the points are set up in the run's spare points, one cell at a time,
  // in records kept from call to call.
  thread_local PointCoordsScratch scratch;
  double largest = std::numeric_limits<double>::lowest();
  for (const PhyElementBaseFacet* cell : facetCellsBase) {
    const PhyIntCellBASE* intCell = outflowIntCellOn(cell, facet);
    if (intCell == nullptr) continue;
    makePointCoords(*intCell, scratch, a, b);
    // Facet points carry no interior block; the material on this side is the element's own.
    for (std::unique_ptr<ptCoords>& point : scratch.points)
      largest = std::max(largest, getMaxWaveSpeedAtPoint(phyDesc, *point, 0));
    releasePointCoords(scratch);
  }
  return largest;
}

} // namespace qb
