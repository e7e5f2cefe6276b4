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

}  // namespace qb

#include <fstream>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "linalg/lafuncs.h"

namespace qb {

std::ostream& operator<<(std::ostream& out, const SimplexCrd& point) {
  out << "quadPtNum\t" << point.quadPtNum << "\tintOrder\t" << point.intOrder << "\tcrd";
  for (int i = 0; i < point.crd.extent(0); ++i) out << '\t' << point.crd(i);
  out << '\t';
  return out;
}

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

ProjectionTableEntry findProjectionTables(int, int, int, int) { return ProjectionTableEntry(); }

}  // namespace qb
