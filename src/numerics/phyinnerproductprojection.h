// Computed-state flags of an inner-product projection: which of its matrices are current.
#pragma once

#include <iosfwd>

namespace qb {

// computeIndex says what a matrix was computed for (an integration order, or 1 for "computed");
// doClean is carried and printed only.
struct InnerProductFlagPair {
  int computeIndex = -1;
  bool doClean = true;
};

struct InnerProductFlags {
  int numOrthonormalization = 1;
  InnerProductFlagPair innerProductQuadPtsFlg;
  InnerProductFlagPair innerProductMatrixFlg;
  InnerProductFlagPair orthagonalizationMatrixFlg;
  InnerProductFlagPair innerProductInverseMatrixFlg;
  InnerProductFlagPair projectionMatrixFlg;
  bool innerProductInvertible = false;
};

// One line each: the count, the four matrix flags (the projection-matrix pair is not written),
// the invertibility.
std::ostream& operator<<(std::ostream& out, const InnerProductFlags& flags);

}  // namespace qb
