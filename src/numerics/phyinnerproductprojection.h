// Computed-state flags of an inner-product projection: which of its matrices are current; the
// quadrature point record of simplex-type cells.
#pragma once

#include <iosfwd>

#include "common/vectortype.h"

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

// A quadrature point of a simplex-type cell: its coordinates, the order of the rule it belongs
// to, its number in that rule and the cell that produced it (not owned).
struct SimplexCrd {
  VECTOR crd;
  int intOrder = 0;
  int quadPtNum = 0;
  const void* cell = nullptr;

  SimplexCrd() = default;
  // A new record copies everything, the coordinates into storage of its own.
  SimplexCrd(const SimplexCrd& other);
  // Copies the coordinates (into storage of its own), the order and the number; the target keeps
  // its cell.
  SimplexCrd& operator=(const SimplexCrd& other);
};

// "quadPtNum\t<n>\tintOrder\t<order>\tcrd", a tab before each coordinate and one at the end.
std::ostream& operator<<(std::ostream& out, const SimplexCrd& point);

}  // namespace qb
