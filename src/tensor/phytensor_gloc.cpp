// Tensors of locations (gLoc and revgLoc): copied, set, indexed, read and printed like any tensor;
// every operation that computes with component values stops with "invalid call".
#include <iostream>

#include "tensor/phyextrmm_stat.h"
#include "tensor/phyextrmm_statn.h"
#include "tensor/phytensor.templates.h"

namespace qb {

namespace {
// Holds what both location types share: making one from a number, printing and reading. The
// specialisations below inherit it and add the operations that compute, which stop.
template <class Loc>
struct LocationElement {
  static Loc zero() { return Loc(0.0); }
  static Loc fromDouble(double v) { return Loc(v); }
  static void write(std::ostream& out, const Loc& a) { out << a; }
  static bool read(std::istream& in, Loc& a) {
    in >> a;
    // Reaching the end of input right after a complete location still counts as success, since
    // fail() ignores the end-of-file flag.
    return !in.fail();
  }
  static const char* readFailureMessage() { return "invalid loc reading\n"; }
};
} // namespace

template <>
struct vTensorElement<gLoc> : LocationElement<gLoc> {
  static void addTo(gLoc& a, const gLoc& b) { gLocInvalidSum(a, b); }
  [[noreturn]] static gLoc scaled(double, const gLoc& a) { gLocInvalidOperation(0, a); }
};

template <>
struct vTensorElement<revgLoc> : LocationElement<revgLoc> {
  static void addTo(revgLoc& a, const revgLoc& b) { revgLocInvalidSum(a, b); }
  [[noreturn]] static revgLoc scaled(double, const revgLoc& a) {
    revgLocInvalidOperation(0, a);
  }
};

template <>
struct vTensorOpsElement<gLoc> {
  // Clearing works although computing does not, so the antisymmetric part of a scalar tensor,
  // which only clears its component, still succeeds.
  static void setZero(gLoc& a) { a = gLoc(0.0); }
  [[noreturn]] static gLoc sumHalf(const gLoc& a, const gLoc& b) { gLocInvalidSum(a, b); }
  [[noreturn]] static gLoc diffHalf(const gLoc& a, const gLoc& b) { gLocInvalidSum(a, b); }
  // Rotating a vector stops here at its first term, even for a zero coefficient; a scalar is
  // copied instead.
  static void addTerm(gLoc&, double, const gLoc& a) { gLocInvalidOperation(0, a); }
};

template <>
struct vTensorOpsElement<revgLoc> {
  static void setZero(revgLoc& a) { a = revgLoc(0.0); }
  [[noreturn]] static revgLoc sumHalf(const revgLoc& a, const revgLoc& b) { revgLocInvalidSum(a, b); }
  [[noreturn]] static revgLoc diffHalf(const revgLoc& a, const revgLoc& b) { revgLocInvalidSum(a, b); }
  static void addTerm(revgLoc&, double, const revgLoc& a) {
    revgLocInvalidOperation(0, a);
  }
};

// The instantiations must come after the specialisations above, which they use.
QB_INSTANTIATE_VTENSOR(gLoc);
QB_INSTANTIATE_VTENSOR(revgLoc);

}  // namespace qb
