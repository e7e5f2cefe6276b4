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
