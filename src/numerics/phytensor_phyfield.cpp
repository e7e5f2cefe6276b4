// Tensors of component fields: containers. Components are written but not read, and the arithmetic
// of rotations, reflections and symmetric parts stops.
#include <iostream>

#include "numerics/phyfield.h"
#include "tensor/phytensor.templates.h"

namespace qb {

template <>
struct vTensorElement<phyField> {
  static phyField zero() { return phyField(0.0); }
  static phyField fromDouble(double v) { return phyField(v); }
  [[noreturn]] static void addTo(phyField& a, const phyField& b) { (void)(a + b); }
  [[noreturn]] static phyField scaled(double s, const phyField& a) { (void)(s * a); }
  static void write(std::ostream& out, const phyField& a) { out << a; }
  // Fields are filled by the physics, not from tensor text.
  static bool read(std::istream&, phyField&) { return true; }
  static const char* readFailureMessage() { return "invalid file format for reading double\n"; }
};

template <>
struct vTensorOpsElement<phyField> {
  static void setZero(phyField& a) { a = phyField(0.0); }
  [[noreturn]] static phyField sumHalf(const phyField& a, const phyField& b) { (void)(a + b); }
  [[noreturn]] static phyField diffHalf(const phyField& a, const phyField& b) { (void)(a - b); }
  [[noreturn]] static void addTerm(phyField&, double c, const phyField& a) { (void)(c * a); }
};

QB_INSTANTIATE_VTENSOR(phyField);

}  // namespace qb
