#include "numerics/phyinnerproductprojection.h"

#include <ostream>

namespace qb {

namespace {

void writeFlagPair(std::ostream& out, const char* name, const InnerProductFlagPair& pair) {
  out << name << "\tcomputeIndex\t" << pair.computeIndex << "\tdoClean\t" << (pair.doClean ? 1 : 0)
      << std::endl;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const InnerProductFlags& flags) {
  out << "numOrthonormalization\t" << flags.numOrthonormalization << std::endl;
  writeFlagPair(out, "innerProductQuadPtsFlg", flags.innerProductQuadPtsFlg);
  writeFlagPair(out, "innerProductMatrixFlg", flags.innerProductMatrixFlg);
  writeFlagPair(out, "orthagonalizationMatrixFlg", flags.orthagonalizationMatrixFlg);
  writeFlagPair(out, "innerProductInverseMatrixFlg", flags.innerProductInverseMatrixFlg);
  out << "innerProductInvertible\t" << (flags.innerProductInvertible ? 1 : 0) << std::endl;
  return out;
}

SimplexCrd::SimplexCrd(const SimplexCrd& other)
    : crd(other.crd.copy()), intOrder(other.intOrder), quadPtNum(other.quadPtNum),
      cell(other.cell) {}

SimplexCrd& SimplexCrd::operator=(const SimplexCrd& other) {
  if (this == &other) return *this;
  crd.resize(other.crd.extent(0));
  if (other.crd.extent(0) > 0) crd = other.crd;
  intOrder = other.intOrder;
  quadPtNum = other.quadPtNum;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const SimplexCrd& point) {
  out << "quadPtNum\t" << point.quadPtNum << "\tintOrder\t" << point.intOrder << "\tcrd";
  for (int i = point.crd.lbound(0); i <= point.crd.ubound(0); ++i) out << '\t' << point.crd(i);
  return out << '\t';
}

}  // namespace qb

#include <fstream>
#include <vector>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "linalg/lafuncs.h"
#include "numerics/phyintcell.h"

namespace qb {

void SimplexBasisSource::set(int dimension, int polyOrder, int type) {
  dim = dimension;
  order = polyOrder;
  basisType = type;
  basis = std::make_unique<PhyBasis>(dim, static_cast<BasisType>(type), order, 1, 0);
  dof = basis->dof;
}

void SimplexBasisSource::computeValues(const SimplexCrd& point, VECTOR& values) const {
  basis->computeValues(point.crd, values);
}

namespace projection_detail {

void writePoint(std::ostream& out, const ptCoords& point) { printPointCoords(out, point); }

void writeMatrix(std::ostream& out, const ProjectionMatrix& m) { writeArray2Text(out, m); }

void writeValueRows(std::ostream& out, const blitz::Array<VECTOR, 1>& rows) {
  printArrayOfArrays(out, rows);
}

bool orthonormalize(const ProjectionMatrix& G, ProjectionMatrix& F, int passes) {
  return orthonormalizeByGramSchmidt(G, F, passes);
}

namespace {

// Whether a matrix is stored row after row without gaps, as a new blitz array is.
bool rowMajorDense(const ProjectionMatrix& m) {
  return m.stride(1) == 1 && m.stride(0) == m.extent(1);
}

// The values of every point, point after point (numQuad x dof), or function after function
// (dof x numQuad), in one block of this thread.
const double* packValues(const blitz::Array<VECTOR, 1>& phi, int numQuad, int dof,
                         bool byFunction, std::vector<double>& block) {
  block.resize(static_cast<std::size_t>(numQuad) * static_cast<std::size_t>(dof));
  for (int q = 0; q < numQuad; ++q) {
    const VECTOR& row = phi(q);
    const double* v = row.data();
    const int s = row.stride(0);
    for (int k = 0; k < dof; ++k) {
      const std::size_t at = byFunction ? static_cast<std::size_t>(k) * numQuad + q
                                        : static_cast<std::size_t>(q) * dof + k;
      block[at] = v[k * s];
    }
  }
  return block.data();
}

}  // namespace

void scalarGramMatrix(const blitz::Array<VECTOR, 1>& phi, const VECTOR& weights, int numQuad,
                      int dof, ProjectionMatrix& G) {
  G.resize(dof, dof);
  G = 0.0;
  if (dof == 0) return;
  thread_local std::vector<double> block;
  const double* values = packValues(phi, numQuad, dof, false, block);
  if (rowMajorDense(G)) {
    double* g = G.data();
    for (int q = 0; q < numQuad; ++q) {
      const double w = weights(q);
      const double* v = values + static_cast<std::size_t>(q) * dof;
      for (int i = 0; i < dof; ++i) {
        const double vi = v[i];
        double* gRow = g + static_cast<std::size_t>(i) * dof;
        gRow[i] += w * (vi * vi);
        for (int j = 0; j < i; ++j) gRow[j] += w * (v[j] * vi);
      }
    }
  } else {
    for (int q = 0; q < numQuad; ++q) {
      const double w = weights(q);
      const double* v = values + static_cast<std::size_t>(q) * dof;
      for (int i = 0; i < dof; ++i) {
        G(i, i) += w * (v[i] * v[i]);
        for (int j = 0; j < i; ++j) G(i, j) += w * (v[j] * v[i]);
      }
    }
  }
  for (int i = 0; i < dof; ++i)
    for (int j = 0; j < i; ++j) G(j, i) = G(i, j);
}

void inverseFromFactors(const ProjectionMatrix& F, int dof, ProjectionMatrix& inverse) {
  inverse.resize(dof, dof);
  if (dof == 0) return;
  // Row h of F adds F(h, i) F(h, j) to every entry (i, j <= i) of row i: each entry sums over h
  // upwards from i, as a dot product of two columns of F would.
  thread_local std::vector<double> rowSums;
  rowSums.resize(static_cast<std::size_t>(dof));
  for (int i = 0; i < dof; ++i) {
    double* sum = rowSums.data();
    for (int j = 0; j <= i; ++j) sum[j] = 0.0;
    for (int h = i; h < dof; ++h) {
      const double fhi = F(h, i);
      const double* fh = &F(h, 0);
      const int fs = F.stride(1);
      if (fs == 1) {
        for (int j = 0; j <= i; ++j) sum[j] += fhi * fh[j];
      } else {
        for (int j = 0; j <= i; ++j) sum[j] += fhi * fh[j * fs];
      }
    }
    for (int j = 0; j <= i; ++j) {
      inverse(i, j) = sum[j];
      inverse(j, i) = sum[j];
    }
  }
}

void scalarProjectionMatrix(const ProjectionMatrix& inverse, const VECTOR& weights,
                            const blitz::Array<VECTOR, 1>& phi, int numQuad, int dof,
                            ProjectionMatrix& P) {
  P.resize(dof, numQuad);
  if (dof == 0 || numQuad == 0) return;
  // Function k's values at every point form a row, so that each step runs over the points.
  // Every entry still starts from zero and adds its terms in the order of k.
  thread_local std::vector<double> block, w;
  const double* values = packValues(phi, numQuad, dof, true, block);
  w.resize(static_cast<std::size_t>(numQuad));
  for (int q = 0; q < numQuad; ++q) w[static_cast<std::size_t>(q)] = weights(q);
  thread_local std::vector<double> entries;
  entries.resize(static_cast<std::size_t>(numQuad));
  double* p = entries.data();
  const double* wq = w.data();
  for (int i = 0; i < dof; ++i) {
    for (int q = 0; q < numQuad; ++q) p[q] = 0.0;
    for (int k = 0; k < dof; ++k) {
      const double a = inverse(i, k);
      const double* v = values + static_cast<std::size_t>(k) * numQuad;
      for (int q = 0; q < numQuad; ++q) p[q] += (a * wq[q]) * v[q];
    }
    for (int q = 0; q < numQuad; ++q) P(i, q) = p[q];
  }
}

void stopOnDependentBasis(const std::string& text) {
  const char* path = "dbProjection.txt";
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file) QB_FATAL(std::string("cannot open ") + path + " for writing\n");
  file << text << std::endl;
  console() << text << std::endl;
  QB_FATAL("cannot compute InnerProduct Inverse, basis components are not independent!\n");
}

} // namespace projection_detail

}  // namespace qb

namespace qb {

ProjectionTableEntry findProjectionTables(int refDim, int basisType, int order, int dof) {
  ProjectionTableEntry entry;
  const PhyPreCompute* pre = runPreCompute();
  // Tables exist only for the simplex bases 0..2, inside the order range that the run opened.
  if (pre == nullptr || basisType < 0 || basisType > 2 || refDim < 0) return entry;
  if (basisType >= static_cast<int>(pre->m_projBasisTypes.size()) ||
      pre->m_projBasisTypes[basisType] != 1)
    return entry;
  if (refDim >= static_cast<int>(pre->m_projOrderMin.size()) ||
      refDim >= static_cast<int>(pre->m_projOrderMax.size()) ||
      order < pre->m_projOrderMin[refDim] || order > pre->m_projOrderMax[refDim])
    return entry;
  if (!pre->hasProjectionTable(refDim, basisType, order)) return entry;
  const ProjectionMatrix& projection = pre->projectionMatrix(refDim, basisType, order);
  if (projection.extent(0) != dof) return entry;
  entry.projection = &projection;
  if (pre->hasInnerProductInverse(refDim, basisType, order)) {
    const ProjectionMatrix& inverse = pre->innerProductInverse(refDim, basisType, order);
    if (inverse.extent(0) == dof && inverse.extent(1) == dof) entry.inverse = &inverse;
  }
  return entry;
}

}  // namespace qb
