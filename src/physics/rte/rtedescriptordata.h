// The problem data of radiative transfer: the built-in test problems (an intensity u on the phase
// space and the source that makes u solve s.grad I + beta I = S with its scattering term), the
// intensity of a ray through an absorbing spherical shell, and the scalar shape of the values the
// physics writes.
#pragma once

#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// What evaluateRTETestProblem computes.
enum RTETestProblemKind : int { rteProblem_intensity = 0, rteProblem_source = 2 };

// The value of a test problem at the phase-space point X (the point's coordinates joined in the
// manager's order): kind 0 the intensity u, kind 2 the source (beta u + s.grad u minus the
// scattering term, unless the problem states its own). s0, s1 are the first two streaming-velocity
// entries; b = beta (material scalar 0), c = material scalar 1, d = material scalar 7. Unknown
// problems and other kinds give 0. A problem that reads a coordinate X lacks stops naming both.
double evaluateRTETestProblem(const std::vector<double>& X, int problem, int kind, double s0,
                              double s1, double b, double c, double d);

// Intensity at X = (r, theta, mu, ...) of a unit-intensity ray entering the shell 1 <= rho <= 2
// with attenuation a, marched in steps of 0.001. A direction along the axis (sin(acos(mu)) = 0)
// and a march beyond 10^7 steps stop.
double rteShellRayIntensity(const std::vector<double>& X, double a);

// The march state of a shell ray: radius, angle to the direction of flight, intensity.
struct RTEShellRay {
  double rho = 0.0;
  double phi = 0.0;
  double intensity = 1.0;
  long steps = 0;
};
// Marches outward until the radius reaches r.
double rteShellRayMarch(RTEShellRay& ray, double r, double k, double a);

// t becomes a scalar (order 0) tensor.
void setScalarShape(vTensor<double>& t);

}  // namespace qb
