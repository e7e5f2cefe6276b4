#include "physics/core/phyelement.h"

#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyintcell.h"

namespace qb {

// ---- quadrature of a list of integration cells ----

void PhyQuadBasisData::recordCellDimension(int dim) {
  if (precomputeCellDim >= -1) {
    if (numIntCells > 0 || intType != measure1)
      precomputeCellDim = -2;
    else
      precomputeCellDim = dim > 4 ? -2 : dim;
  }
  ++numIntCells;
}

PhyQuadBasisData::PhyQuadBasisData(const std::vector<PhyIntCellBASE*>& cells, intTypeT type)
    : intType(type) {
  for (PhyIntCellBASE* cell : cells) {
    QB_CHECK(cell != nullptr, "a quadrature over integration cells was given a null cell\n");
    intCellList.push_back(cell);
    recordCellDimension(cell->getCellDim());
  }
}

PhyQuadBasisData::PhyQuadBasisData(const std::vector<GeomCellSet*>& cellSets, int mode)
    : intType(static_cast<intTypeT>(mode)) {
  for (GeomCellSet* set : cellSets) {
    QB_CHECK(set != nullptr, "a quadrature over cell sets was given a null cell set\n");
    geomCellSets.push_back(set);
    recordCellDimension(set->dim);
  }
}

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
  if (order == integrationOrder) return;
  QB_CHECK(static_cast<int>(intCellList.size()) == numIntCells,
           "the quadrature has " + std::to_string(numIntCells) +
               " cells but no integration cells to compute points of\n");
  integrationOrder = order;
  numQuad = 0;
  quadPoints.clear();
  quadWeights.resize(0);
  quadPointCell.clear();
  PhyAlphaBeta orders;
  PhyAlphaBeta counts;
  if (numIntCells == 1) {
    orders.alphaB.assign(1, order);
    if (intCellList[0]->computeIntegrationPoints(orders, quadPoints, quadWeights, intType, counts,
                                                 sample))
      numQuad = static_cast<int>(quadPoints.size());
    else
      quadPoints.clear();
    if (quadWeights.extent(0) != numQuad) quadWeights.resizeAndPreserve(numQuad);
    quadPointCell.assign(static_cast<std::size_t>(numQuad), 0);
    return;
  }
  std::vector<std::vector<std::unique_ptr<ptCoords>>> points(intCellList.size());
  std::vector<VECTOR> weights(intCellList.size());
  std::vector<int> used(intCellList.size(), 0);
  for (std::size_t i = 0; i < intCellList.size(); ++i) {
    orders.alphaB.assign(1, order);
    orders.beta.clear();
    if (intCellList[i]->computeIntegrationPoints(orders, points[i], weights[i], intType, counts,
                                                 sample) &&
        !counts.alphaB.empty()) {
      used[i] = getSingleAlphaBase(counts);
      numQuad += used[i];
    }
  }
  quadPoints.reserve(static_cast<std::size_t>(numQuad));
  quadWeights.resize(numQuad);
  quadPointCell.reserve(static_cast<std::size_t>(numQuad));
  int q = 0;
  for (std::size_t i = 0; i < intCellList.size(); ++i)
    for (int k = 0; k < used[i]; ++k, ++q) {
      quadPoints.push_back(std::make_unique<ptCoords>());
      *quadPoints.back() = *points[i][static_cast<std::size_t>(k)];
      quadWeights(q) = weights[i](k);
      quadPointCell.push_back(static_cast<int>(i));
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
  const int n = crd.size();
  if (out.extent(0) != n) out.resize(n);
  int k = 0;
  for (double a : crd.alphaB) out(k++) = a;
  for (const auto& entry : crd.beta) out(k++) = entry.second;
}

}  // namespace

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
  int a = E.getOrder();
  if (cap && a > P.basisOrder) a = P.basisOrder;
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
  for (int k = 0; k < q.numQuad; ++k) {
    const VECTOR& v = V[static_cast<std::size_t>(k)];
    for (int i = 0; i < dof; ++i) {
      const double p = M(i, k);
      for (int j = 0; j < m; ++j) out(i, j) += p * v(j);
    }
  }
}

void multiplyTensorMatrix(const blitz::Array<double, 2>& A,
                          const blitz::Array<vTensor<double>, 2>& B,
                          blitz::Array<vTensor<double>, 2>& C, int a, int q, int b) {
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
      if (!target.isEmpty()) target.setValue(0.0);
      for (int j = 0; j < q; ++j) {
        const vTensor<double>& source = B(j, c);
        if (source.isEmpty()) continue;
        const double s = A(i, j);
        if (target.isEmpty()) {
          target.setScaled(source, s);
          continue;
        }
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
