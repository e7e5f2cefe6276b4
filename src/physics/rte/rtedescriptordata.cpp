/*
 * Evaluates numbered radiative-transfer test problems at a point, giving either the intensity or
 * the source term. Most sources are built from a chosen intensity u as b * u + S - R, where S is
 * the derivative of u along the direction (s0, s1) and R the scattering share, so a change to u
 * must be carried into S and R. The shell problems 444 and 449 have no closed formula here:
 * rteShellRayIntensity places a ray on the shell's boundary and steps it to the point, weakening
 * its intensity on the way.
 */
#include "physics/rte/rtedescriptordata.h"

#include <cmath>
#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kFourPi = 12.566370614359172;
constexpr double kPiCubed = 31.006276680299816;
constexpr double kOneOverFourPi = 0.07957747154594767;
constexpr double kPiSquaredOverFour = 2.4674011002723395;
constexpr double kHalfPi = 1.5707963267948966;
// Size of one step in the (rho, phi) plane. The step limit below therefore allows a path of 10000
// in that plane, and a smaller step uses it up sooner.
constexpr double kShellStep = 0.001;
constexpr long kShellMaxSteps = 10000000;

// Coordinate k of a problem's point; a point without it stops.
[[noreturn]] __attribute__((noinline, cold)) void missingCoordinate(std::size_t k, std::size_t n,
                                                                  int problem) {
  QB_FATAL("RTE test problem " + std::to_string(problem) + " reads coordinate " +
           std::to_string(k) + " of a point with " + std::to_string(n) + " coordinates\n");
}

// Read at every point: the message is built out of line, so that the read stays inline.
inline double coordinate(const std::vector<double>& X, std::size_t k, int problem) {
  if (__builtin_expect(k >= X.size(), 0)) missingCoordinate(k, X.size(), problem);
  return X[k];
}

// The isotropic scattering term of a unit-weight intensity.
double scatterConstant(double c) { return c * 0.25 * kFourPi / kPi; }

// The angular mean of the 442/445 intensity's direction part.
double meanOf442(double x0) {
  const double q = (2.0 / 3.0) * x0 * x0 - (2.0 / 3.0) * x0;
  return ((q + 5.0 / 9.0) * kPiCubed * 2.0 + (q + 1.0 / 3.0) * kPi * 2.0) * kOneOverFourPi;
}

// One Euler step of the shell ray along its direction.
struct ShellStep {
  double dRho, dPhi, length;
};

// Straight motion in polar coordinates, where k is the sine of the polar angle. The factor k
// cancels in the direction of the step but stays in length, which must not be 0 because applyStep
// divides by it.
ShellStep stepOf(const RTEShellRay& ray, double k) {
  ShellStep s;
  s.dRho = k * std::cos(ray.phi);
  s.dPhi = -k * std::sin(ray.phi) / ray.rho;
  s.length = std::sqrt(s.dRho * s.dRho + s.dPhi * s.dPhi);
  return s;
}

void applyStep(RTEShellRay& ray, const ShellStep& s, double a) {
  if (++ray.steps > kShellMaxSteps)
    QB_FATAL("the shell ray march took more than 10000000 steps\n");
  // The move is scaled to kShellStep in (rho, phi), so the path covered is kShellStep / length;
  // half the k means twice the loss per step. The step must come from the ray's position before
  // the move.
  ray.intensity -= a * ray.intensity * kShellStep / s.length;
  ray.rho += kShellStep * s.dRho / s.length;
  ray.phi += kShellStep * s.dPhi / s.length;
}

}  // namespace

// Meant for a ray going outward (phi within pi/2 of 0): rho then grows with each step, and phi
// turns towards 0, so the loop ends. It overshoots r by at most one step, and a ray already at or
// beyond r is returned unchanged.
double rteShellRayMarch(RTEShellRay& ray, double r, double k, double a) {
  while (r > ray.rho) applyStep(ray, stepOf(ray, k), a);
  return ray.intensity;
}

double rteShellRayIntensity(const std::vector<double>& X, double a) {
  const double r = coordinate(X, 0, 444);
  const double theta = coordinate(X, 1, 444);
  const double mu = coordinate(X, 2, 444);
  const double k = std::sin(std::acos(mu));
  // Along the axis the ray never moves in (rho, phi): the march would divide by zero.
  if (!(k != 0.0)) QB_FATAL("shell ray parallel to the axis\n");

  // Signed distance of the ray's line from the centre, equal to rho * sin(phi) all along it. A
  // line that misses the inner radius 1, or a point on the incoming side, starts at radius 2; the
  // others start at radius 1. For r = 1.5 and theta = pi/6, x is 0.75 and phi starts at
  // asin(0.75), about 0.848.
  const double x = r * std::sin(theta);
  RTEShellRay ray;
  if (x * x > 1.0 || theta * theta > kPiSquaredOverFour) {
    ray.rho = 2.0;
    ray.phi = (theta < 0.0 ? -kPi : kPi) - std::asin(x / 2.0);
  } else {
    ray.rho = 1.0;
    ray.phi = std::asin(x);
  }
  if (ray.phi * ray.phi < kPiSquaredOverFour) return rteShellRayMarch(ray, r, k, a);

  if (!((ray.phi - theta) * (ray.phi - theta) > 0.0)) return 1.0;
  // On the way in rho falls, so the radius cannot tell when the point is reached, and the angle
  // decides instead. Once phi drops below pi/2 the ray is going outward and the march by radius
  // takes over.
  for (;;) {
    const ShellStep s = stepOf(ray, k);
    if (ray.phi * ray.phi < kPiSquaredOverFour) return rteShellRayMarch(ray, r, k, a);
    applyStep(ray, s, a);
    const double last = kShellStep * s.dPhi / s.length;
    // Comparing squares compares magnitudes: the ray stops when theta is no further off than the
    // phi change just made.
    if ((ray.phi - theta) * (ray.phi - theta) <= last * last) return ray.intensity;
  }
}

double evaluateRTETestProblem(const std::vector<double>& X, int problem, int kind, double s0,
                              double s1, double b, double c, double d) {
  // Another kind answers 0 before a coordinate is read, so even a point that is too short does not
  // stop.
  if (kind != rteProblem_intensity && kind != rteProblem_source) return 0.0;
  const bool source = kind == rteProblem_source;
  auto x = [&](std::size_t i) { return coordinate(X, i, problem); };
  switch (problem) {
    case 16: {
      const double x0 = x(0), x1 = x(1);
      const double v = 100.0 * (0.0576 - (x1 - 0.5) * (x1 - 0.5));
      const double w = 1.0 - 1024.0 * (x0 - 0.40625) * (x0 - 0.40625);
      // Nonzero only for x0 in [0.375, 0.4375] and x1 in [0.26, 0.74], with the peak 5.76 at x1 =
      // 0.5. Both kinds get the same value.
      return (v >= 0.0 && w >= 0.0) ? v : 0.0;
    }
    case 221: {
      const double x0 = x(0), x1 = x(1), m = x(2), m2 = m * m;
      const double u = m2 * x0 * x0 - m2 * x0 - m2 * x1 + m2 * x1 * x1 + 0.5 * m2;
      if (!source) return u;
      const double S = (2.0 * x1 * m2 - m2) * s1 + (2.0 * x0 * m2 - m2) * s0;
      const double R = (2.0 * x0 * x0 - (2.0 * x1 + 2.0 * x0) + 2.0 * x1 * x1 + 1.0) *
                       (m2 + 3.0) * 0.1 * c * 0.5;
      return b * u + S - R;
    }
    case 331:
      return source ? b - scatterConstant(c) : 1.0;
    case 334: {
      const double x0 = x(0), x1 = x(1), x2 = x(2), x3 = x(3);
      const double u = x0 + x1 + x3 + x2;
      if (!source) return u;
      return b * u + (s1 + s0) - (x1 + x0) * c;
    }
    case 335:
      return source ? 1.0e12 * 5.670374419e-8 / kPi : 0.0;
    case 337: {
      const double x0 = x(0), x1 = x(1), x2 = x(2), x3 = x(3);
      const double u = std::cos(kPi * x0) + std::cos(kPi * x1) + std::cos(kHalfPi * x3) +
                       std::cos(0.5 * x2);
      if (!source) return u;
      const double S = -kPi * std::sin(kPi * x0) * s0 - kPi * std::sin(kPi * x1) * s1;
      const double A = 0.26666666666666666 * std::cos(x2) * std::cos(x2);
      const double R = ((std::cos(kPi * x1) + std::cos(kPi * x0)) * 4.0 * kPi - A + A * x3 * x3 +
                        2.4317084074161066 + 5.866666666666666 * x3 * x3 -
                        7.29512522224832 * x3 * x3 + 14.133333333333333) *
                       (c * 0.25 / kPi);
      return b * u + S - R;
    }
    case 442:
    case 445: {
      const double x0 = x(0), x1 = x(1), x2 = x(2);
      const double u = x2 * x2 * x0 * x0 - x2 * x2 * x0 + 0.5 * x2 * x2 - x1 * x1 * x0 +
                       x1 * x1 * x0 * x0 + 0.5 * x1 * x1 + x2 * x1 + x1 * x1 * x2 * x2;
      if (!source) return u;
      const double S =
          (2.0 * x0 * x0 * x1 - 2.0 * x0 * x1 + x1 + x2 + 2.0 * x2 * x2 * x1) * s1 +
          (2.0 * x0 * x2 * x2 - x2 * x2 - x1 * x1 + 2.0 * x0 * x1 * x1) * s0;
      const double E = meanOf442(x0);
      // In problem 442 the first summand is c * E, so R adds up to b * E apart from rounding.
      const double R = problem == 442 ? E * 4.0 * kPi * (c * 0.25) / kPi + (b - c) * E
                                      : scatterConstant(c) + E * d;
      return b * u + S - R;
    }
    case 443: {
      const double x0 = x(0), x1 = x(1), x2 = x(2);
      const double u = std::cos(x2) * std::sin(kPi * x0) * std::cos(kPi * x1);
      if (!source) return u;
      const double S = kPi * std::cos(kPi * x0) * std::cos(x2) * std::cos(kPi * x1) * s0 -
                       kPi * std::sin(kPi * x0) * std::cos(x2) * std::sin(kPi * x1) * s1;
      const double R = 4.0 * std::sin(kPi * kPi) * std::sin(1.0) * std::sin(kPi * x0) / kPi *
                       ((b - c) * 0.25) / kPi;
      return b * u + S - R;
    }
    case 444:
    case 449:
      // The marched intensity already includes the absorption b, so no source is left.
      return source ? 0.0 : rteShellRayIntensity(X, b);
    case 446: {
      const double x1 = x(1);
      const double u = ((0.0 < x1 && x1 < kHalfPi) || (kHalfPi < x1 && x1 < kPi)) ? 1.0 : 0.0;
      return source ? b * u : u;
    }
    case 447: {
      const double x0 = x(0), x1 = x(1), x2 = x(2);
      const double u = std::sqrt(1.0 - x2 * x2) * std::cos(x1) * std::exp(-x0 * b);
      return source ? b * u : u;
    }
    case 511: {
      const double x0 = x(0);
      const double u = (1.0 - x0) * x0;
      if (!source) return u;
      // The direction comes from the point's own coordinates 3 and 4 instead of s0 and s1. They
      // are read for the source only, so the intensity needs just one coordinate.
      const double S = std::sin(std::acos(x(4))) * std::cos(x(3)) * (1.0 - 2.0 * x0);
      return b * u + S - scatterConstant(c);
    }
    case 512:
      return source ? 0.0 : -397.88735772973837;
    default:
      // An unknown problem number does not stop; its 0 looks the same as a true zero.
      return 0.0;
  }
}

// Sets the shape alone: a tensor that is already scalar keeps its old value until the caller
// writes a new one.
void setScalarShape(vTensor<double>& t) {
  // Kept when already scalar, so that a point's values are not reallocated.
  if (t.isEmpty() || t.getOrder() != 0) t.setOrderType(0, tenFULL);
}

}  // namespace qb
