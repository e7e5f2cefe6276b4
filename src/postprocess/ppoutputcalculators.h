// The manufactured two-dimensional elastic field of the built-in test data set and the filling of
// one located point with it.
#pragma once

#include <vector>

#include <blitz/array.h>

#include "postprocess/ppauxclasses.h"
#include "postprocess/simplextensorfield.h"
#include "tensor/phytensor.h"

namespace qb {

// At x = (x0, x1) and scheme value t, with A = [[2, 1], [0, 3]]: u = A x, v = t u,
// eps = t sym(A), sigma the plane-strain stress of eps (E 2.0, nu 0.3), and the velocity gradient
// t A in full storage. All tensors have dimension 2.
struct FakeElasticFields {
  vTensor<double> displacement, velocity, strain, stress, velocityGradient;
};
void fakeFieldValues(const blitz::Array<double, 1>& x, double t, FakeElasticFields& out);

// Stores the coordinates, the time, for a facet point its normal, and the manufactured fields in
// the value slots of (Disp, Val), (Vel, Val), (StrnL, Val), (StrsL, Val) (at an interior point also
// the velocity gradient in the DX slot of the velocity), at the positions this call's map gives.
// The point ends with one row of 11 slots per map entry and exactly one integrand table. A key
// missing from the map, fewer than two coordinates or a facet point without a normal stop the run.
void setFakeElasticPointData(const blitz::Array<double, 1>& x, double t, PP_PtData& point,
                             const PP_FldPosMap& maps, const std::vector<double>* normal,
                             bool isFacet);

}  // namespace qb
