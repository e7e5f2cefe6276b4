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
