// Tensors of level-3 generic numbers: containers only. Copies, settings and printing work; every
// slot that needs a number, a product, a sum or a difference of components stops.
#include <iostream>

#include "tensor/gtensorfld.h"
#include "tensor/phytensor.templates.h"

namespace qb {

template <>
struct vTensorElement<gNumberL3> {
  [[noreturn]] static gNumberL3 zero() { gtensorfldNotImplementedClear(); }
  [[noreturn]] static gNumberL3 fromDouble(double) { gtensorfldNotImplementedClear(); }
  [[noreturn]] static void addTo(gNumberL3& a, const gNumberL3& b) { (void)(a + b); }
  [[noreturn]] static gNumberL3 scaled(double s, const gNumberL3& a) { (void)(s * a); }
  static void write(std::ostream& out, const gNumberL3& a) { printgNumberL3(out, a); }
  static bool read(std::istream& in, gNumberL3& a) {
    readgNumberL3(in, a);
    return true;
  }
  static const char* readFailureMessage() { return "invalid file format for reading integer\n"; }
};

template <>
struct vTensorOpsElement<gNumberL3> {
  static void setZero(gNumberL3& a) { a.setToScalar(0); }
  [[noreturn]] static gNumberL3 sumHalf(const gNumberL3& a, const gNumberL3& b) { (void)(a + b); }
  [[noreturn]] static gNumberL3 diffHalf(const gNumberL3& a, const gNumberL3& b) { (void)(a - b); }
  [[noreturn]] static void addTerm(gNumberL3&, double c, const gNumberL3& a) { (void)(c * a); }
};

QB_INSTANTIATE_VTENSOR(gNumberL3);

}  // namespace qb
