// The tensor text form and the older one- and two-dimensional array forms, with the derivative
// rows read through them. The input's first line names the form: "tensor", "array1", "array2" or
// "row"; the rest is the text.
#include <sstream>
#include <string>

#include <blitz/array.h>

#include "common/blitzarrayio.h"
#include "fuzzdriver.h"
#include "tensor/phydtensor.h"
#include "tensor/phytensor.h"

namespace {

void readOne(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string form;
  std::getline(in, form);
  if (form == "tensor") {
    qb::vTensor<double> t;
    in >> t;
  } else if (form == "array1") {
    blitz::Array<double, 1> a;
    qb::readArrayText(in, a);
  } else if (form == "array2") {
    blitz::Array<double, 2> a;
    qb::readArray2Text(in, a);
  } else if (form == "row") {
    qb::gVector row;
    in >> row;
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
