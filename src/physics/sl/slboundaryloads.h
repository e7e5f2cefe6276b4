// The built-in boundary loads of the solid's numbered test problems: the time functions they ramp
// with and the table that the ICBC number and the facet's boundary flag select a load from. The
// numbers, ramps, patch geometries and amplitudes are the input vocabulary of the test problems.
#pragma once

#include <array>

#include "tensor/phytensor.h"

namespace qb {

// Time functions of the loads (t the point's time).
// A (3 - 2s) s^2 with s = t / T while t < T, A from t = T on.
double solidLoadRamp(double t, double T, double A);
// The infinitely smooth transition from 0 (t <= 0) to A (t >= T).
double solidLoadTransition(double t, double T, double A);
// The cubic B-spline pulse on (0, T) with knots at quarters, of unit integral over (0, T).
double solidLoadPulse(double t, double T);

// What a test load reads of the run configuration.
struct SLTestLoadRunValues {
  std::array<double, 3> loadParameters{{0.0, 0.0, 0.0}};
  double pulseDuration = 0.0;
  double scaleParameter = 0.0;
  bool wideLoadPatch = false;
  // The leading entries of the first parameter list of sub-configuration 1's material database
  // (count 0 when there is no such database or list).
  int numMaterialParameters = 0;
  std::array<double, 2> materialParameters{{0.0, 0.0}};
};

// The point a test load is evaluated at.
struct SLTestLoadPoint {
  int icbcNumber = 0;
  int boundaryFlag = 0;
  int dim = 2;         // spatial dimension of the element
  double nx = 0.0;     // first component of the facet's outward unit normal
  double t = 0.0;
  double x = 0.0, y = 0.0;
  int formulation = 0; // 2: the one-field action form, which also carries the displacement
};

// The boundary values and flags of a point that a load writes: velocity V (vector of dim),
// stress S (dim x dim; traction component i on an x-normal facet is S(i, 0)), displacement U
// (vector of dim, written only with formulation 2) and their flags (1 prescribed, 0 free). The
// tensors must be shaped so; the entries a load does not name are left as they are.
struct SLBoundaryTensors {
  vTensor<double>* V = nullptr;
  vTensor<double>* S = nullptr;
  vTensor<double>* U = nullptr;
  vTensor<int>* fV = nullptr;
  vTensor<int>* fS = nullptr;
  vTensor<int>* fU = nullptr;
};

// Whether the table has a load of this ICBC number.
bool hasSolidTestLoad(int icbcNumber);

// Writes the load of the point's ICBC number and boundary flag. Returns whether the displacement
// flags are then to follow the velocity flags (every load but 17, 20 and 22). An ICBC number
// outside the table prints "loadNumber\t", the number and a line end and stops; a load that
// addresses a component beyond the point's dimension stops naming the number, the flag, the
// component and the dimension.
bool applySolidTestLoad(const SLTestLoadPoint& point, const SLTestLoadRunValues& run,
                        SLBoundaryTensors& out);

}  // namespace qb
