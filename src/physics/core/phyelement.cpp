/*
 * Turns a set of integration cells or cell sets into quadrature points and weights, evaluates
 * bases at those points and combines the values into projection and product matrices. Registering
 * cells only records them and marks the rule as unbuilt; setIntegrationOrder then fills the
 * points, the weights and the index from each point back to its cell, so it has to run before a
 * basis is evaluated on the data. Point objects and per-cell buffers are kept between builds to
 * spare allocations, which means that buffer sizes can exceed the current counts.
 * projectBasisElement ties the parts together: projection matrix first, then basis values at its
 * quadrature points, then their product.
 */
#include "physics/core/phyelement.h"

#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyintcell.h"
#include "physics/core/phyintcellsimplex.h"
#include "physics/core/ptcoords.h"

namespace qb {

// ---- quadrature of a list of integration cells ----

void PhyQuadBasisData::recordCellDimension(int dim) {
  // The value -2 is final, because it fails this test for every later cell. A dimension survives
  // only for a single cell under measure1: one cell of dimension 2 gives 2, and a second cell
  // turns it into -2. The count below rises in either case.
  if (precomputeCellDim >= -1) {
    if (numIntCells > 0 || intType != measure1)
      precomputeCellDim = -2;
    else
      precomputeCellDim = dim > 4 ? -2 : dim;
  }
  ++numIntCells;
}

// Setting the order to -1 is what makes the next setIntegrationOrder build again, even for the
// order used before. The weights keep their old extent until that build sizes them.
void PhyQuadBasisData::resetCells(intTypeT type) {
  intCellList.clear();
  geomCellSets.clear();
  numIntCells = 0;
  numQuad = 0;
  integrationOrder = -1;
  intType = type;
  precomputeCellDim = -1;
  // The point objects wait aside for the next build; until then there are no points.
  if (sparePoints.empty()) sparePoints.swap(quadPoints);
  quadPoints.clear();
  quadPointCell.clear();
}

// Needs the final numQuad. Points already there are kept with their old contents and resized
// weights hold no defined values, so the caller has to overwrite each entry afterwards.
void PhyQuadBasisData::sizeQuadStorage() {
  const std::size_t n = static_cast<std::size_t>(numQuad);
  if (quadPoints.size() > n) quadPoints.resize(n);
  while (quadPoints.size() < n) quadPoints.push_back(std::make_unique<ptCoords>());
  if (quadWeights.extent(0) != numQuad) quadWeights.resize(numQuad);
  quadPointCell.resize(n);
}

PhyQuadBasisData::PhyQuadBasisData(const std::vector<PhyIntCellBASE*>& cells, intTypeT type) {
  setIntCells(cells, type);
}

// The list holds plain pointers that are followed only when the order is set, so the cells must
// still exist then. The reset has to come first, since recordCellDimension reads the new type and
// a count starting at zero.
void PhyQuadBasisData::setIntCells(const std::vector<PhyIntCellBASE*>& cells, intTypeT type) {
  resetCells(type);
  for (PhyIntCellBASE* cell : cells) {
    QB_CHECK(cell != nullptr, "a quadrature over integration cells was given a null cell\n");
    intCellList.push_back(cell);
    recordCellDimension(cell->getCellDim());
  }
}

PhyQuadBasisData::PhyQuadBasisData(const std::vector<GeomCellSet*>& cellSets, int mode) {
  setCellSets(cellSets, static_cast<intTypeT>(mode));
}

void PhyQuadBasisData::setCellSets(const std::vector<GeomCellSet*>& cellSets, intTypeT type) {
  resetCells(type);
  for (GeomCellSet* set : cellSets) {
    QB_CHECK(set != nullptr, "a quadrature over cell sets was given a null cell set\n");
    geomCellSets.push_back(set);
    recordCellDimension(set->dim);
  }
}

// Works in two passes, because the storage can be sized only once every set has reported its
// number of points. numQuad must be 0 on entry; setIntegrationOrder sees to that.
void PhyQuadBasisData::setCellSetPoints(int order) {
  const std::size_t numSets = geomCellSets.size();
  if (cellWeights.size() < numSets) cellWeights.resize(numSets);
  if (cellCoords.size() < numSets) cellCoords.resize(numSets);
  cellUsed.assign(numSets, 0);
  for (std::size_t i = 0; i < numSets; ++i) {
    const GeomCellSet& set = *geomCellSets[i];
    QB_CHECK(set.geometry != nullptr && set.intCell != nullptr,
             "a quadrature over cell sets needs sets built with a simplex geometry\n");
    const PhyIntCellSimplex rule(set.geometry, set.dim);
    const int n = rule.placeRule(order, intType, cellCoords[i], cellWeights[i]);
    // A set whose rule yields no points keeps a use count of 0 and is skipped by the second pass,
    // while its index stays taken.
    if (n > 0) {
      cellUsed[i] = n;
      numQuad += n;
    }
  }
  sizeQuadStorage();
  int q = 0;
  for (std::size_t i = 0; i < numSets; ++i)
    for (int k = 0; k < cellUsed[i]; ++k, ++q) {
      // The rule's point, placed in the integration cell where the element evaluates its fields;
      // after the set's first point, the blocks come from that point.
      ptCoords& point = *quadPoints[static_cast<std::size_t>(q)];
      const PhyIntCellBASE& cell = *geomCellSets[i]->intCell;
      const std::vector<double>& crd = cellCoords[i][static_cast<std::size_t>(k)];
      point.resetKeepingStorage();
      if (k == 0)
        point.setCartesianCrdInIntCell(cell, crd);
      else
        setCartesianCrdInIntCellAsSibling(point, *quadPoints[static_cast<std::size_t>(q - k)],
                                          cell, crd);
      quadWeights(q) = cellWeights[i](k);
      quadPointCell[static_cast<std::size_t>(q)] = static_cast<int>(i);
    }
}

// Forces a rebuild over the same cells. The cell lists stay, whereas the point objects are
// destroyed instead of being put aside as resetCells does.
void PhyQuadBasisData::resetIntegrationOrder() {
  integrationOrder = -1;
  numQuad = 0;
  quadPoints.clear();
  quadPointCell.clear();
  quadWeights.resize(0);
}

void PhyQuadBasisData::setIntegrationOrder(int order, void* option) {
  // The option is the sample's extrusion coordinates: each cell gives its slice there.
  const auto* sample = static_cast<const std::vector<double>*>(option);
  // Only the order is compared. For new extrusion coordinates at an unchanged order, call
  // resetIntegrationOrder first, or the points of the earlier sample remain.
  if (order == integrationOrder) return;
  integrationOrder = order;
  numQuad = 0;
  if (quadPoints.empty()) quadPoints.swap(sparePoints);
  if (!geomCellSets.empty()) {
    setCellSetPoints(order);
    return;
  }
  PhyAlphaBeta& orders = scratchOrders;
  PhyAlphaBeta& counts = scratchCounts;
  counts.alphaB.clear();
  counts.beta.clear();
  // The point objects of an earlier build are set up anew in place, so that a rebuild allocates
  // nothing per point.
  if (numIntCells == 1) {
    // A single cell writes straight into the final arrays, so the number of points is read from
    // the list it filled; a failed rule leaves zero points.
    orders.alphaB.assign(1, order);
    orders.beta.clear();
    if (intCellList[0]->computeIntegrationPoints(orders, quadPoints, quadWeights, intType, counts,
                                                 sample))
      numQuad = static_cast<int>(quadPoints.size());
    else
      quadPoints.clear();
    // Cuts the weights to the number of points while keeping the values just written; a plain
    // resize could lose them.
    if (quadWeights.extent(0) != numQuad) quadWeights.resizeAndPreserve(numQuad);
    quadPointCell.assign(static_cast<std::size_t>(numQuad), 0);
    return;
  }
  // Each cell fills its own buffers first, then the results are joined in cell order. Cells giving
  // 3, 0 and 4 points make numQuad 7 and the cell index 0, 0, 0, 2, 2, 2, 2.
  const std::size_t numCells = intCellList.size();
  if (cellPoints.size() < numCells) cellPoints.resize(numCells);
  if (cellWeights.size() < numCells) cellWeights.resize(numCells);
  cellUsed.assign(numCells, 0);
  for (std::size_t i = 0; i < numCells; ++i) {
    orders.alphaB.assign(1, order);
    orders.beta.clear();
    if (intCellList[i]->computeIntegrationPoints(orders, cellPoints[i], cellWeights[i], intType,
                                                 counts, sample) &&
        !counts.alphaB.empty()) {
      cellUsed[i] = getSingleAlphaBase(counts);
      numQuad += cellUsed[i];
    }
  }
  sizeQuadStorage();
  int q = 0;
  for (std::size_t i = 0; i < numCells; ++i)
    for (int k = 0; k < cellUsed[i]; ++k, ++q) {
      // A new point first: the assignment keeps a target's borrowed records.
      ptCoords& point = *quadPoints[static_cast<std::size_t>(q)];
      point.resetKeepingStorage();
      point = *cellPoints[i][static_cast<std::size_t>(k)];
      quadWeights(q) = cellWeights[i](k);
      quadPointCell[static_cast<std::size_t>(q)] = static_cast<int>(i);
    }
}

std::ostream& operator<<(std::ostream& out, const PhyQuadBasisData& q) {
  out << "numIntCells\t" << q.numIntCells << std::endl;
  out << "intType\t" << q.intType << std::endl;
  out << "integrationOrder\t" << q.integrationOrder << std::endl;
  out << "numQuad\t" << q.numQuad << std::endl;
  const int n = q.numQuadPts();
  for (int i = 0; i < n; ++i) {
    out << "\t\t i\t" << i << "/" << n << "\tw\t" << q.quadWeights(i) << "\tpt\t";
    printPointCoords(out, q.quadPts(i));
    out << '\t' << std::endl;
  }
  return out;
}

// ---- mode bases ----

namespace {

// The coordinates of a quadrature record as one array: base entries, then extrusion entries in
// key order.
void quadCoordinates(const QuadPointCrd& crd, VECTOR& out) {
  // Base entries 0.2 and 0.3 with one extrusion entry 0.5 become (0.2, 0.3, 0.5).
  const int n = crd.size();
  if (out.extent(0) != n) out.resize(n);
  int k = 0;
  for (double a : crd.alphaB) out(k++) = a;
  for (const auto& entry : crd.beta) out(k++) = entry.second;
}

}  // namespace

// The mode decides which coordinates the basis sees: global ones mapped through the geometry, the
// point's own quadrature coordinates when a natural basis has no geometry, or the global ones
// unchanged.
void PhyModeBasis::computeValues(ptCoords& point, VECTOR& values) const {
  thread_local VECTOR crd;
  if (mode == naturalM && geometry != nullptr) {
    point.update();
    thread_local VECTOR X;
    const std::vector<double>& full = point.XC.X;
    if (X.extent(0) != static_cast<int>(full.size())) X.resize(static_cast<int>(full.size()));
    for (std::size_t i = 0; i < full.size(); ++i) X(static_cast<int>(i)) = full[i];
    geometry->globalToLocalCrd(X, crd);
  } else if (mode == naturalM) {
    QCoord& quad = point.quadC;
    // The quadrature coordinates are derived on demand, which takes either a set integration point
    // number or computed Cartesian coordinates together with a mesh cell. A point with neither
    // stops below.
    if (!quad.Alpha.isComputed() &&
        (quad.int_number.isSet || (quad.XC != nullptr && quad.XC->computed &&
                                   !quad.int_gpb.ch.IsNull())))
      quad.computeAlpha();
    if (!quad.Alpha.isComputed()) QB_FATAL("(crds.quadC.isSet() == false)!\n");
    quadCoordinates(quad.Alpha, crd);
  } else if (mode == cartM) {
    point.update();
    const std::vector<double>& full = point.XC.X;
    if (crd.extent(0) != static_cast<int>(full.size())) crd.resize(static_cast<int>(full.size()));
    for (std::size_t i = 0; i < full.size(); ++i) crd(static_cast<int>(i)) = full[i];
  } else {
    QB_FATAL("invalid basisMode\n");
  }
  basis.computeValues(crd, values);
}

// ---- bases at the quadrature points ----

void evaluateBasisAtQuadPts(const PhyBasisElement& basis, PhyQuadBasisData& q,
                            std::vector<VECTOR>& out) {
  // One value list per current point, so data whose order was not set gives an empty result. Lists
  // of the right length are reused.
  const std::size_t n = q.quadPoints.size();
  if (out.size() != n) out.resize(n);
  const int dof = basis.getDof();
  for (std::size_t i = 0; i < n; ++i) {
    if (out[i].extent(0) != dof) out[i].resize(dof);
    basis.computeValuesAtCoords(*q.quadPoints[i], out[i]);
  }
}

void evaluateBasisAtQuadPts(const PhyCartSpaceTimeBasis& basis, PhyQuadBasisData& q,
                            std::vector<VECTOR>& out) {
  const std::size_t n = q.quadPoints.size();
  if (out.size() != n) out.resize(n);
  for (std::size_t i = 0; i < n; ++i) basis.computeValues(*q.quadPoints[i], out[i]);
}

void evaluateBasisAtQuadPts(const PhyCartSpaceTimeBasis& basis, PhyQuadBasisData& q,
                            std::vector<blitz::Array<vTensor<double>, 1>>& out) {
  const std::size_t n = q.quadPoints.size();
  if (out.size() != n) out.resize(n);
  for (std::size_t i = 0; i < n; ++i) basis.computeVectorValues(*q.quadPoints[i], out[i]);
}

// ---- transfers ----

void projectBasisElement(ElementBasisProjection& P, const PhyCartSpaceTimeBasis& E,
                         blitz::Array<double, 2>& out, bool cap) {
  // With cap, a basis of order 5 projected onto a space of order 3 uses order 3; without it the
  // projection matrix is asked for at order 5.
  int a = E.getOrder();
  if (cap && a > P.basisOrder) a = P.basisOrder;
  // Must precede the reads of the points, basisDof and the matrix below, so that they all belong
  // to the same order.
  P.computeProjectionMatrix(a);
  PhyQuadBasisData& q = *P.intCells;
  thread_local std::vector<VECTOR> V;
  evaluateBasisAtQuadPts(E, q, V);
  const int dof = P.basisDof;
  const int m = E.getDof();
  const blitz::Array<double, 2>& M = P.quadPtVals2ProjectionCoefficientsMatrix;
  QB_CHECK(M.extent(0) == dof && M.extent(1) == q.numQuad,
           "the projection matrix does not match the basis and the quadrature\n");
  if (out.extent(0) != dof || out.extent(1) != m) out.resize(dof, m);
  out = 0.0;
  // Through row pointers: the same sums in the same order, without the array's index arithmetic.
  const int outStride = out.stride(1);
  // Adds M(i, k) * v_k(j) to out(i, j) point by point. The test on m keeps the row pointer from
  // addressing column 0 of a matrix without columns.
  for (int k = 0; k < q.numQuad && m > 0; ++k) {
    const VECTOR& v = V[static_cast<std::size_t>(k)];
    QB_CHECK(v.extent(0) >= m, "a basis value list is shorter than the basis\n");
    const double* vk = v.data();
    const int vStride = v.stride(0);
    for (int i = 0; i < dof; ++i) {
      const double p = M(i, k);
      double* row = &out(i, 0);
      if (outStride == 1 && vStride == 1)
        for (int j = 0; j < m; ++j) row[j] += p * vk[j];
      else
        for (int j = 0; j < m; ++j) row[j * outStride] += p * vk[j * vStride];
    }
  }
}

// C must not be the same array as B, because its entries are cleared while B is still being read.
void multiplyTensorMatrix(const blitz::Array<double, 2>& A,
                          const blitz::Array<vTensor<double>, 2>& B,
                          blitz::Array<vTensor<double>, 2>& C, int a, int q, int b) {
  // A negative a selects the full operands and overrides q and b: a 2x3 A and a 3x4 B give a = 2,
  // q = 3, b = 4. Otherwise the leading blocks of the given sizes are multiplied.
  if (a < 0) {
    a = A.extent(0);
    q = A.extent(1);
    b = B.extent(1);
  }
  QB_CHECK(A.extent(0) >= a && A.extent(1) >= q && B.extent(0) >= q && B.extent(1) >= b,
           "a tensor matrix product was given sizes beyond its operands\n");
  if (C.extent(0) != a || C.extent(1) != b) C.resize(a, b);
  for (int i = 0; i < a; ++i)
    for (int c = 0; c < b; ++c) {
      vTensor<double>& target = C(i, c);
      // An entry that already has a shape is zeroed and keeps it; an empty one takes its shape
      // from the first non-empty term. Empty terms count as zero, so an empty entry with no other
      // terms stays empty.
      if (!target.isEmpty()) target.setValue(0.0);
      for (int j = 0; j < q; ++j) {
        const vTensor<double>& source = B(j, c);
        if (source.isEmpty()) continue;
        const double s = A(i, j);
        if (target.isEmpty()) {
          target.setScaled(source, s);
          continue;
        }
        // Equal shapes are summed component by component, which avoids building a scaled temporary
        // tensor for each term.
        if (target.sameShape(source)) {
          const int n = source.numComponents();
          for (int k = 0; k < n; ++k) target[k] += s * source[k];
        } else {
          target += s * source;
        }
      }
    }
}

}  // namespace qb
