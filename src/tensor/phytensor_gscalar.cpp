// Tensors of generic scalars. Arithmetic works on the values; a component cleared in place keeps its
// generator and index, while sums, differences and constructed zeros are plain numbers.
#include <iostream>

#include "tensor/gtensorfld.h"
#include "tensor/phytensor.templates.h"

namespace qb {

template <>
struct vTensorElement<gScalar> {
  static gScalar zero() { return gScalar(); }
  static gScalar fromDouble(double v) { return gScalar(v); }
  static void addTo(gScalar& a, const gScalar& b) { a += b; }
  static gScalar scaled(double s, const gScalar& a) { return a * s; }
  static void write(std::ostream& out, const gScalar& a) { printgScalar(out, a); }
  static bool read(std::istream& in, gScalar& a) {
    readgScalar(in, a);
    return true;
  }
  static const char* readFailureMessage() { return "invalid file format for reading double\n"; }
};

template <>
struct vTensorOpsElement<gScalar> {
  static void setZero(gScalar& a) { a.value = 0.0; }
  static gScalar sumHalf(const gScalar& a, const gScalar& b) { return (a + b) * 0.5; }
  static gScalar diffHalf(const gScalar& a, const gScalar& b) { return (a - b) * 0.5; }
  static void addTerm(gScalar& result, double c, const gScalar& a) { result += a * c; }
};

QB_INSTANTIATE_VTENSOR(gScalar);

}  // namespace qb
