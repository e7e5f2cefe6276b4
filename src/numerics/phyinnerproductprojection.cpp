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

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "linalg/lafuncs.h"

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

void writeMatrix(std::ostream& out, const ProjectionMatrix& m) { writeArray2Text(out, m); }

void writeValueRows(std::ostream& out, const blitz::Array<VECTOR, 1>& rows) {
  printArrayOfArrays(out, rows);
}

bool orthonormalize(const ProjectionMatrix& G, ProjectionMatrix& F, int passes) {
  return orthonormalizeByGramSchmidt(G, F, passes);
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
