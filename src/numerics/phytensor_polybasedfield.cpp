// Tensors of polynomial-based fields: containers of polynomial material fields. Element text is
// written but not read, and the arithmetic of rotations, reflections and symmetric parts stops.
#include <iostream>

#include "numerics/physecondaryclasses.h"
#include "tensor/phytensor.templates.h"

namespace qb {

template <>
struct vTensorElement<polyBasedField> {
  static polyBasedField zero() { return polyBasedField(0.0); }
  static polyBasedField fromDouble(double v) { return polyBasedField(v); }
  [[noreturn]] static void addTo(polyBasedField& a, const polyBasedField& b) { (void)(a + b); }
  [[noreturn]] static polyBasedField scaled(double, const polyBasedField&) {
    polyBasedFieldNotImplemented();
  }
  static void write(std::ostream& out, const polyBasedField& a) { out << a; }
  // A field in tensor text is given by its own reader; the tensor reads none.
  static bool read(std::istream&, polyBasedField&) { return true; }
  static const char* readFailureMessage() { return "invalid file format for reading double\n"; }
};

template <>
struct vTensorOpsElement<polyBasedField> {
  static void setZero(polyBasedField& a) { a = polyBasedField(0.0); }
  [[noreturn]] static polyBasedField sumHalf(const polyBasedField& a, const polyBasedField& b) {
    (void)(a + b);
  }
  [[noreturn]] static polyBasedField diffHalf(const polyBasedField& a, const polyBasedField& b) {
    (void)(a - b);
  }
  [[noreturn]] static void addTerm(polyBasedField&, double, const polyBasedField&) {
    polyBasedFieldNotImplemented();
  }
};

QB_INSTANTIATE_VTENSOR(polyBasedField);

}  // namespace qb
