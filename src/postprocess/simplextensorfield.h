// The data of one located post-processing point, as the integrand computers read it.
#pragma once

#include <map>
#include <vector>

#include <blitz/array.h>

#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"
#include "tensor/ppauxclasses.h"

namespace qb {

struct PP_PtData {
  // Coordinates of the point, space and time.
  blitz::Array<double, 1> X;
  double t = 0.0;
  // Unit normal of the facet at a facet point (space only); empty for interiors.
  std::vector<double> spatialNormal;
  // Per field position 11 slots indexed by computation type; an untouched slot is empty.
  std::vector<std::vector<vTensor<double>>> rawTensorsAll;
  // One table per formulation with the point's integrand values.
  std::vector<TensorTable> integrandTables;
};

}  // namespace qb
