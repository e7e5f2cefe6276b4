// Tensors of derivative rows (the components of a dTensor).
#include <iostream>

#include "tensor/phydtensor.h"
#include "tensor/phytensor.templates.h"

namespace qb {

template <>
struct vTensorElement<gVector> {
  // The zero element is the empty row (start 0, size -1).
  static gVector zero() { return gVector(0, -1); }
  static gVector fromDouble(double v) {
    if (v != 0.0) QB_FATAL("a derivative row cannot be made from a nonzero number\n");
    return zero();
  }
  static void addTo(gVector& a, const gVector& b) { a += b; }
  static gVector scaled(double s, const gVector& a) { return s * a; }
  static void write(std::ostream& out, const gVector& a) { out << a; }
  static bool read(std::istream& in, gVector& a) {
    in >> a;
    return !in.fail();
  }
  static const char* readFailureMessage() { return "invalid file format for reading double\n"; }
};

template <>
struct vTensorOpsElement<gVector> {
  // A single component set to zero keeps its range.
  static void setZero(gVector& a) { a = 0.0; }
  static gVector sumHalf(const gVector& a, const gVector& b) { return 0.5 * (a + b); }
  static gVector diffHalf(const gVector& a, const gVector& b) { return 0.5 * (a - b); }
  static void addTerm(gVector& result, double c, const gVector& a) { result += c * a; }
};

// The rows of derivative tensors are kept with their buffers: a point holder drops and makes its
// derivative tensors point after point.
template <>
struct vtensor_detail::vTensorRecycledElement<gVector> {
  static constexpr bool value = true;
  static void restore(gVector& g) { restoreDefaultRow(g); }
};

QB_INSTANTIATE_VTENSOR(gVector);

}  // namespace qb
