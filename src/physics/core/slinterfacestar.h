// The side record of an interface star evaluation: what one side of a facet with an interface
// brings to the interface law. Only the material part that a physics fills is here so far.
#pragma once

#include <memory>
#include <vector>

#include "common/gpdescriptor.h"
#include "tensor/phytensor.h"

namespace qb {

struct SLInterfaceSideData {
  // The side's stiffness (order 2, Voigt form), owned; null until a physics fills it.
  std::unique_ptr<vTensor<double>> stiffness;
  // The material descriptor of the side.
  GPDescriptor materialDescriptor;
  // The full coordinates of the point the record was filled at (the interface laws read them).
  std::vector<double> pointCoordinates;
};

}  // namespace qb
