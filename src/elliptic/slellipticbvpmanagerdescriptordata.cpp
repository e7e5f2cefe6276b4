/*
 * Answers, for a load number and a point, which boundary conditions hold, what the body force is,
 * what the exact solution is, or what spatial shape a harmonic solution has. A static table maps
 * load numbers to small rule functions; the public queries find the row, reset the caller's record
 * and let the rule fill it. Where a load has an exact rule, its source is that displacement put
 * through the equation of motion, so its boundary, source and exact rules must change together.
 * Harmonic loads are refused by those three queries and offer at most a shape here. The damped-bar
 * load also needs BarInstantSln::set to have run for the instant being queried.
 */
#include "elliptic/slellipticbvpmanagerdescriptordata.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kPi2 = 9.869604401089358;

// Interior points of the bar problems are a fault; ends are x below this and x within
// kBarEndTolerance of 1.
constexpr double kBarStartBand = 0.1;
constexpr double kBarEndTolerance = 1e-5;

const char* const kInvalidLoadNumber = "Invalid loadNumber for BC of Elliptic problem";

// Gives the fallback both when there is no parameter list and when the list is too short, so a
// load may be given with fewer parameters than it reads.
double parameterOr(const SLLoadProblem& problem, std::size_t i, double absent) {
  const std::vector<double>* p = problem.loadParameters;
  return (p != nullptr && i < p->size()) ? (*p)[i] : absent;
}

std::size_t numParameters(const SLLoadProblem& problem) {
  return problem.loadParameters != nullptr ? problem.loadParameters->size() : 0;
}

double xOf(const SLLoadPoint& point) {
  QB_CHECK(point.x != nullptr && point.numCoords > 0, "a solid load point needs its coordinates");
  return point.x[0];
}

// ---- loads 10010 to 10018 and 10020 ----

// c = k / 3 on boundaries with descriptor flag 2, k mod 3 elsewhere; 0 essential, 1 stress,
// 2 both. The exact solution and its derivative vanish at both ends, so the values are 0.
void flagRulesBoundary(const SLLoadProblem& problem, const SLLoadPoint& point,
                       SLLoadBoundary& out) {
  const int k = problem.loadNumber - slLoad::flagRulesFirst;
  // The nine loads cover each pairing of three rules at flag-2 boundaries with three elsewhere.
  // For example 10015 has k = 5: c = 5 / 3 = 1 (stress) where the flag is 2, and 5 mod 3 = 2
  // (both) at other boundaries.
  const int c = point.descriptorFlag == 2 ? k / 3 : k % 3;
  out.essential = c == 0 || c == 2;
  out.stress = c == 1 || c == 2;
}

bool flagRulesSource(const SLLoadProblem&, const SLLoadPoint& point, SLLoadSource& out) {
  const double x = xOf(point);
  const double q = x * (1.0 - x);
  // The source is u'' + omega^2 u for u = 16 x^2 (1 - x)^2, the field of flagRulesExact. The first
  // three terms are u'' / 16 and q * q is u / 16; at x = 0.5 with omega = 0 the result is 16 (2 -
  // 6 + 3) = -16.
  out.re = 16.0 * (2.0 - 12.0 * x + 12.0 * x * x + point.omega * point.omega * q * q);
  return true;
}

bool flagRulesExact(const SLLoadProblem&, const SLLoadPoint& point, SLLoadExact& out) {
  const double q = 4.0 * xOf(point) * (1.0 - xOf(point));
  out.re = q * q;
  return true;
}

// Displacement is prescribed at both ends without writing a value, because 4 x (1 - x) is 0 at x =
// 0 and x = 1.
void parabolaBoundary(const SLLoadProblem&, const SLLoadPoint&, SLLoadBoundary& out) {
  out.essential = true;
}

bool parabolaSource(const SLLoadProblem&, const SLLoadPoint& point, SLLoadSource& out) {
  const double x = xOf(point);
  // This is omega^2 u + u'' for u = 4 x (1 - x), whose second derivative is -8. With omega = 2 at
  // x = 0.5 it gives 4 (4 * 0.25 - 2) = -4.
  out.re = 4.0 * (point.omega * point.omega * x * (1.0 - x) - 2.0);
  return true;
}

bool parabolaExact(const SLLoadProblem&, const SLLoadPoint& point, SLLoadExact& out) {
  const double x = xOf(point);
  out.re = 4.0 * x * (1.0 - x);
  return true;
}

// ---- load 10431 ----

// -omega^2 exp(-s d), s = max(36, omega^2), d the squared distance to (0.01, 0.015) in two
// dimensions (to x = 0.01 otherwise).
bool pointSourceSource(const SLLoadProblem& problem, const SLLoadPoint& point,
                       SLLoadSource& out) {
  const double w2 = point.omega * point.omega;
  // The bump narrows as the frequency grows, and the floor of 36 keeps it from spreading out below
  // |omega| = 6. With omega = 10, s is 100, so at distance 0.1 the source is -100 exp(-1), about
  // -36.8.
  const double s = std::max(36.0, w2);
  const double dx = xOf(point) - 0.01;
  double d = dx * dx;
  if (problem.spaceDim == 2) {
    QB_CHECK(point.numCoords >= 2, "a two-dimensional solid load point needs two coordinates");
    const double dy = point.x[1] - 0.015;
    d += dy * dy;
  }
  out.re = -w2 * std::exp(-s * d);
  return true;
}

// ---- loads 20000 and 20001 ----

// u(x) = a x + b x (1 - x/2); instant 1 takes a = 0.
void barCoefficients(const SLLoadProblem& problem, int instant, double& a, double& b) {
  // Only the linear coefficient depends on the instant; b is the same for all of them. Missing
  // parameters count as 0, which leaves a zero field rather than an error.
  a = instant == 1 ? 0.0 : parameterOr(problem, 0, 0.0);
  b = parameterOr(problem, 1, 0.0);
}

// The boundary and source rules rest on the derivatives of this form: u' = a + b (1 - x) and u'' =
// -b. Hence u(0) = 0, u'(1) = a and u(1) = a + b / 2.
double barSolution(double a, double b, double x) { return a * x + b * x * (1.0 - 0.5 * x); }

// The point must be an end of the unit bar: true at x = 1, false near x = 0.
bool isFarEndOfUnitBar(const SLLoadPoint& point) {
  const double x = xOf(point);
  // The start band is wide while the far end is matched tightly, so x = 0.05 counts as the near
  // end but x = 0.95 is fatal. The near end has to be tested first, since x = 0 would also fail
  // the test against 1.
  if (std::fabs(x) < kBarStartBand) return false;
  if (std::fabs(x - 1.0) > kBarEndTolerance) QB_FATAL("Length of the bar must be one");
  return true;
}

void tractionBarBoundary(const SLLoadProblem& problem, const SLLoadPoint& point,
                         SLLoadBoundary& out) {
  // The near end is fixed at u(0) = 0, so only the flag is set and the value stays as the reset
  // record has it.
  if (!isFarEndOfUnitBar(point)) {
    out.essential = true;
    return;
  }
  double a = 0.0, b = 0.0;
  barCoefficients(problem, point.instant, a, b);
  out.stress = true;
  // The slope at x = 1 is a, because the b term has zero slope there; b therefore acts through the
  // source alone. The stress equals the slope, that is, the stiffness is taken as 1.
  out.stressRe = a;
}

void displacedBarBoundary(const SLLoadProblem& problem, const SLLoadPoint& point,
                          SLLoadBoundary& out) {
  out.essential = true;
  if (!isFarEndOfUnitBar(point)) return;
  double a = 0.0, b = 0.0;
  barCoefficients(problem, point.instant, a, b);
  // This is barSolution at x = 1: with a = 2 and b = 3 the end displacement is 2 + 3 * 0.5 = 3.5.
  out.essentialRe = a + 0.5 * b;
}

bool barSource(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadSource& out) {
  double a = 0.0, b = 0.0;
  barCoefficients(problem, point.instant, a, b);
  // The static part is u'' = -b; the harmonic term below adds omega^2 u, so that the source
  // matches barSolution at that frequency.
  out.re = -b;
  // A negative instant marks a query without a time-harmonic instant, so omega is ignored for it.
  const bool harmonicTerm = point.instant >= 0 && std::fabs(point.omega) > 0.0;
  if (harmonicTerm) out.re += point.omega * point.omega * barSolution(a, b, xOf(point));
  const std::size_t n = numParameters(problem);
  // The result tells whether a source exists, judged by how many parameters were given and not by
  // their values. With a alone, u'' is 0 and a source arises only through the harmonic term; once
  // b is given, even as 0, a source is reported.
  return n >= 2 || (n >= 1 && harmonicTerm);
}

bool barExact(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadExact& out) {
  double a = 0.0, b = 0.0;
  barCoefficients(problem, point.instant, a, b);
  out.re = barSolution(a, b, xOf(point));
  return true;
}

// ---- load 20002 ----

const BarInstantSln& barInstantOf(const SLLoadProblem& problem, int instant) {
  const std::vector<BarInstantSln>* bars = problem.barInstants;
  // The record must exist and have been completed by set(). The tests run in this order so that a
  // null list or a negative instant is caught before the index is used.
  if (bars == nullptr || instant < 0 || static_cast<std::size_t>(instant) >= bars->size() ||
      !(*bars)[static_cast<std::size_t>(instant)].b_set)
    QB_FATAL("load 20002 has no damped-bar record for instant " + std::to_string(instant));
  return (*bars)[static_cast<std::size_t>(instant)];
}

void dampedBarBoundary(const SLLoadProblem& problem, const SLLoadPoint& point,
                       SLLoadBoundary& out) {
  const BarInstantSln& bar = barInstantOf(problem, point.instant);
  // At x = 0 both parts of the solution vanish, so the flag alone describes the fixed end.
  if (std::fabs(xOf(point)) < kBarStartBand) {
    out.essential = true;
    return;
  }
  out.stress = true;
  // An impedance end raises both flags, marking a condition that ties stress and displacement
  // together. Only the stress values are written, and they carry the load tau, not the stress of
  // the solution itself.
  out.essential = bar.b_impedanceEnd;
  out.stressRe = bar.tauRe;
  out.stressIm = bar.tauIm;
}

bool dampedBarSource(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadSource& out) {
  const BarInstantSln& bar = barInstantOf(problem, point.instant);
  const double x = xOf(point);
  // The same field as in dampedBarExact, u = A x (1 - x) + i B x (2 - x); the two copies must stay
  // equal or the exact solution no longer satisfies the source.
  const double uRe = bar.A * x * (1.0 - x);
  const double uIm = bar.B * x * (2.0 - x);
  const double w = bar.w;
  // Real and imaginary parts of (E/rho) u'' + w^2 u - i w (c/rho) u, with u'' = -2 A - 2 i B. The
  // damping term couples the parts: -i times i uIm adds +uIm to the real part, and -i times uRe
  // adds -uRe to the imaginary part. This sign belongs to a time factor exp(i w t).
  out.re = bar.cByRho * w * uIm + w * w * uRe - 2.0 * bar.A * bar.EByRho;
  out.im = w * w * uIm - bar.cByRho * w * uRe - 2.0 * bar.B * bar.EByRho;
  return true;
}

bool dampedBarExact(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadExact& out) {
  const BarInstantSln& bar = barInstantOf(problem, point.instant);
  const double x = xOf(point);
  out.re = bar.A * x * (1.0 - x);
  out.im = bar.B * x * (2.0 - x);
  return true;
}

// ---- shapes of the harmonic-solution loads ----

// A field g(x) of the first coordinate only: component 0 of the value (the other components of a
// vector object are 0).
void writeShapeOfX(int dim, bool scalarObject, double g, double dg, double ddg,
                   bool wantDerivative, bool wantSecond, SLShapePart& part) {
  part.numComponents = scalarObject ? 1 : dim;
  part.value[0] = g;
  if (wantDerivative) part.gradient[0][0] = dg;
  if (wantSecond) {
    part.laplacian[0] = ddg;
    // div = g', so grad div = (g'', 0, 0); a scalar object has one only in one dimension, where
    // it is the same field.
    if (part.numComponents == dim) part.gradDiv[0] = ddg;
  }
}

void sineBarShape(const SLLoadProblem& problem, const double* x, bool scalarObject, bool,
                  bool wantDerivative, bool wantSecond, SLShapePart& re, SLShapePart&) {
  const double s = std::sin(kPi * x[0]);
  writeShapeOfX(problem.spaceDim, scalarObject, s, kPi * std::cos(kPi * x[0]), -kPi2 * s,
                wantDerivative, wantSecond, re);
}

// g = exp(-a x^2) cos(b x), with a = 9 and b = 8 when the parameters are absent.
void gaussCosineShape(const SLLoadProblem& problem, const double* x, bool scalarObject, bool,
                      bool wantDerivative, bool wantSecond, SLShapePart& re, SLShapePart&) {
  const double a = parameterOr(problem, 0, 9.0);
  const double b = parameterOr(problem, 1, 8.0);
  const double xv = x[0];
  const double e = std::exp(-a * xv * xv);
  const double cb = std::cos(b * xv);
  const double sb = std::sin(b * xv);
  // The slope is g' = e m, and the product rule then gives g'' = e (-2 a x m + m'), which the next
  // line writes out. At x = 0 this is -(2 a + b^2), or -(18 + 64) = -82 with the default
  // parameters.
  const double m = -2.0 * a * xv * cb - b * sb;
  const double ddg = e * (-2.0 * a * xv * m - 2.0 * a * cb + 2.0 * a * b * xv * sb - b * b * cb);
  writeShapeOfX(problem.spaceDim, scalarObject, e * cb, m * e, ddg, wantDerivative, wantSecond,
                re);
}

void complexParabolasShape(const SLLoadProblem& problem, const double* x, bool scalarObject,
                           bool complexObject, bool wantDerivative, bool wantSecond,
                           SLShapePart& re, SLShapePart& im) {
  const int dim = problem.spaceDim;
  const double xv = x[0];
  if (dim == 1) {
    writeShapeOfX(1, scalarObject, xv * (1.0 - xv), 1.0 - 2.0 * xv, -2.0, wantDerivative,
                  wantSecond, re);
    // A real-valued object leaves the imaginary record cleared, with 0 components.
    if (complexObject)
      writeShapeOfX(1, scalarObject, xv * (2.0 - xv), 2.0 * (1.0 - xv), -2.0, wantDerivative,
                    wantSecond, im);
    // In one dimension these are the two parabolas that the damped bar scales by A and B, here
    // with unit amplitudes.
    return;
  }
  if (dim != 2)
    QB_FATAL("load 20003 has a shape in one and two dimensions only, not in " +
             std::to_string(dim));
  const double yv = x[1];
  // Real part (x y, (1-y) x); imaginary part ((1-x) y, (1-x)(1-y)). Both Laplacians are 0; the
  // gradients of the divergences (y - x and x - y - 1) are (-1, 1) and (1, -1).
  re.numComponents = scalarObject ? 1 : 2;
  re.value[0] = xv * yv;
  if (wantDerivative) {
    // gradient[i][j] is the derivative of component i along coordinate j, so the second component
    // (1 - y) x has the row (1 - y, -x). The zero Laplacians are not stored; they rely on the
    // caller having cleared the record.
    re.gradient[0][0] = yv;
    re.gradient[0][1] = xv;
  }
  if (!scalarObject) {
    re.value[1] = (1.0 - yv) * xv;
    if (wantDerivative) {
      re.gradient[1][0] = 1.0 - yv;
      re.gradient[1][1] = -xv;
    }
    // Only the vector object gets this term: the divergence here combines both components, which a
    // scalar object in two dimensions does not have.
    if (wantSecond) {
      re.gradDiv[0] = -1.0;
      re.gradDiv[1] = 1.0;
    }
  }
  if (!complexObject) return;
  im.numComponents = re.numComponents;
  im.value[0] = (1.0 - xv) * yv;
  if (wantDerivative) {
    im.gradient[0][0] = -yv;
    im.gradient[0][1] = 1.0 - xv;
  }
  if (!scalarObject) {
    im.value[1] = (1.0 - xv) * (1.0 - yv);
    if (wantDerivative) {
      im.gradient[1][0] = yv - 1.0;
      im.gradient[1][1] = xv - 1.0;
    }
    if (wantSecond) {
      im.gradDiv[0] = 1.0;
      im.gradDiv[1] = -1.0;
    }
  }
}

// ---- the table ----

using BoundaryRule = void (*)(const SLLoadProblem&, const SLLoadPoint&, SLLoadBoundary&);
using SourceRule = bool (*)(const SLLoadProblem&, const SLLoadPoint&, SLLoadSource&);
using ExactRule = bool (*)(const SLLoadProblem&, const SLLoadPoint&, SLLoadExact&);
using ShapeRule = void (*)(const SLLoadProblem&, const double*, bool, bool, bool, bool,
                           SLShapePart&, SLShapePart&);

// One row per load (or range of loads). A null boundary rule leaves the flags to the caller's
// material data; a null source or exact rule means the load has none. Harmonic loads take all
// three from their objects, which use the shape.
struct SLLoadRow {
  // Both ends of the range are inclusive; a single load repeats its number.
  int first;
  int last;
  // Decides which queries may use the row: harmonic rows are rejected by checkNotHarmonic, and
  // slExactBarInstants rows need the per-instant bar records.
  SLExactSlnMode mode;
  BoundaryRule boundary;
  SourceRule source;
  ExactRule exact;
  ShapeRule shape;
};

// The rows are searched in order and the first match wins, so ranges must not overlap. A new load
// needs its row here to be recognised.
constexpr SLLoadRow kLoadTable[] = {
    {slLoad::flagRulesFirst, slLoad::flagRulesLast, slExactCatalogue, flagRulesBoundary,
     flagRulesSource, flagRulesExact, nullptr},
    {slLoad::parabolaBar, slLoad::parabolaBar, slExactCatalogue, parabolaBoundary,
     parabolaSource, parabolaExact, nullptr},
    {slLoad::pointSource, slLoad::pointSource, slExactCatalogue, nullptr, pointSourceSource,
     nullptr, nullptr},
    {slLoad::tractionBar, slLoad::tractionBar, slExactCatalogue, tractionBarBoundary, barSource,
     barExact, nullptr},
    {slLoad::displacedBar, slLoad::displacedBar, slExactCatalogue, displacedBarBoundary,
     barSource, barExact, nullptr},
    {slLoad::dampedBar, slLoad::dampedBar, slExactBarInstants, dampedBarBoundary,
     dampedBarSource, dampedBarExact, nullptr},
    {slLoad::planeWave, slLoad::planeWave, slExactHarmonic, nullptr, nullptr, nullptr, nullptr},
    {slLoad::sineBar, slLoad::sineBar, slExactHarmonic, nullptr, nullptr, nullptr, sineBarShape},
    {slLoad::complexParabolas, slLoad::complexParabolas, slExactHarmonic, nullptr, nullptr,
     nullptr, complexParabolasShape},
    {slLoad::gaussCosine, slLoad::gaussCosine, slExactHarmonic, nullptr, nullptr, nullptr,
     gaussCosineShape},
};

const SLLoadRow* findRow(int loadNumber) {
  for (const SLLoadRow& row : kLoadTable)
    if (loadNumber >= row.first && loadNumber <= row.last) return &row;
  return nullptr;
}

// The harmonic loads answer through their objects; a catalogue query for them is a caller fault.
void checkNotHarmonic(const SLLoadRow* row, int loadNumber) {
  if (row != nullptr && row->mode == slExactHarmonic)
    QB_FATAL("solid load " + std::to_string(loadNumber) +
             " takes its boundary values, source and exact solution from its harmonic solution");
}

} // namespace

SLExactSlnMode slLoadExactSlnMode(int loadNumber) {
  const SLLoadRow* row = findRow(loadNumber);
  // An unknown load counts as a catalogue load; it then simply has no exact solution in the
  // queries below.
  return row != nullptr ? row->mode : slExactCatalogue;
}

bool slLoadHasExactSolution(int loadNumber) {
  const SLLoadRow* row = findRow(loadNumber);
  // Bar-instant and harmonic loads count as having an exact solution by their mode alone. This
  // matters for the plane wave, whose row holds no rule at all.
  return row != nullptr && (row->mode != slExactCatalogue || row->exact != nullptr);
}

bool slLoadHasHarmonicShape(int loadNumber) {
  const SLLoadRow* row = findRow(loadNumber);
  return row != nullptr && row->shape != nullptr;
}

// Returns true when the load's own rule has filled the record, and false when the caller should
// use the boundary data it found. With neither a rule nor data the point has no condition, which
// is fatal.
bool slLoadBoundary(const SLLoadProblem& problem, const SLLoadPoint& point, bool boundaryDataFound,
                    SLLoadBoundary& out) {
  // Rules set only what differs from the defaults, so flags left from an earlier point would
  // survive without this reset.
  out = SLLoadBoundary{};
  const SLLoadRow* row = findRow(problem.loadNumber);
  checkNotHarmonic(row, problem.loadNumber);
  if (row != nullptr && row->boundary != nullptr) {
    row->boundary(problem, point, out);
    return true;
  }
  if (boundaryDataFound) return false;
  consoleAlways() << "loadNumber\t" << problem.loadNumber << "\nfflag\t" << point.descriptorFlag
                  << "\n";
  QB_FATAL(kInvalidLoadNumber);
}

bool slLoadSource(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadSource& out) {
  out = SLLoadSource{};
  const SLLoadRow* row = findRow(problem.loadNumber);
  checkNotHarmonic(row, problem.loadNumber);
  // The rule's own result is passed on, since a load with a source rule may still report no
  // source, as barSource does when it has no parameters.
  if (row != nullptr && row->source != nullptr) return row->source(problem, point, out);
  // Below this number a load without a source rule just has no body force, and unknown numbers are
  // accepted too. From here up, an unknown number is fatal. The harmonic check has to come first,
  // or a low-numbered harmonic load would be reported as having no source.
  if (problem.loadNumber < slLoad::tractionBar) return false;
  if (row != nullptr) return false;
  consoleAlways() << "loadNumber\t" << problem.loadNumber << "\n";
  QB_FATAL(kInvalidLoadNumber);
}

bool slLoadExact(const SLLoadProblem& problem, const SLLoadPoint& point, SLLoadExact& out) {
  out = SLLoadExact{};
  const SLLoadRow* row = findRow(problem.loadNumber);
  checkNotHarmonic(row, problem.loadNumber);
  if (row == nullptr || row->exact == nullptr) return false;
  return row->exact(problem, point, out);
}

namespace {

// Every entry 0, written out: the per-point zeroing of the whole record as one block was slower
// than these few stores.
void clearShapePart(SLShapePart& part) {
  part.numComponents = 0;
  for (int i = 0; i < SLShapePart::maxComponents; ++i) {
    part.value[i] = 0.0;
    part.laplacian[i] = 0.0;
    part.gradDiv[i] = 0.0;
    for (int j = 0; j < SLShapePart::maxComponents; ++j) part.gradient[i][j] = 0.0;
  }
}

} // namespace

// Fills the shape and the requested derivatives at one point. The real and imaginary records are
// overwritten in full, so the caller may reuse them from point to point.
void slLoadHarmonicShape(const SLLoadProblem& problem, const double* x, int numCoords,
                         bool scalarObject, bool complexObject, bool wantDerivative,
                         bool wantSecond, SLShapePart& re, SLShapePart& im) {
  const SLLoadRow* row = findRow(problem.loadNumber);
  if (row == nullptr || row->shape == nullptr)
    QB_FATAL("solid load " + std::to_string(problem.loadNumber) + " has no harmonic shape");
  const int dim = problem.spaceDim;
  // The upper bound protects the fixed-size arrays of the record, which a vector object indexes by
  // space dimension.
  QB_CHECK(dim >= 1 && dim <= SLShapePart::maxComponents,
           "a harmonic shape needs a space dimension of 1 to 3, not " + std::to_string(dim));
  QB_CHECK(x != nullptr && numCoords >= dim,
           "a harmonic shape point needs " + std::to_string(dim) + " coordinates");
  // The shape functions skip zero entries and those not asked for, so both records must be cleared
  // before the call.
  clearShapePart(re);
  clearShapePart(im);
  row->shape(problem, x, scalarObject, complexObject, wantDerivative, wantSecond, re, im);
  // A shape with no imaginary part, such as the sine bar, leaves im at 0 components. A complex
  // object still needs matching sizes, so im becomes a zero field with as many components as re.
  if (complexObject && im.numComponents == 0) im.numComponents = re.numComponents;
}

// Computes the material ratios, the end load and the amplitudes A and B of the damped bar for one
// frequency. It has to run before dampedBarBoundary, dampedBarSource or dampedBarExact use the
// record.
void BarInstantSln::set(const BarMaterialData& material, const std::vector<double>& loadParameters,
                        const std::vector<int>& loadFlags, double frequency,
                        const GPDescriptor& descriptor) {
  std::string name;
  descriptor.getName(name);
  const std::string where = "load 20002: the material of descriptor " + name + " ";
  if (!material.hasDensity) QB_FATAL(where + "has no density (property 0)");
  if (!material.hasYoungs) QB_FATAL(where + "has no Young's modulus (property 2)");
  // The amplitudes divide by E, rho and Z = sqrt(rho E): a zero or negative one gives no bar.
  if (!(material.density > 0.0))
    QB_FATAL(where + "has a density that is not positive: " + std::to_string(material.density));
  if (!(material.youngs > 0.0))
    QB_FATAL(where + "has a Young's modulus that is not positive: " +
             std::to_string(material.youngs));
  const auto parameter = [&](std::size_t i, double absent) {
    return i < loadParameters.size() ? loadParameters[i] : absent;
  };
  E = material.youngs;
  rho = material.density;
  c = material.hasDamping ? material.damping : 0.0;
  p0 = parameter(0, 0.0);
  p1 = parameter(1, 0.0);
  p2 = parameter(2, 1.0);
  p3 = parameter(3, 1.0);
  // Without load flags the bar has an impedance end; a first flag of 0 selects the pure traction
  // end.
  impedanceEnd = loadFlags.empty() ? 1.0 : static_cast<double>(loadFlags[0]);
  b_impedanceEnd = impedanceEnd != 0.0;
  w = frequency;
  Z = std::sqrt(rho * E);
  cByRho = c / rho;
  EByRho = E / rho;
  // The end load is linear in the frequency, so w must be set before this line: p0 = 2, p1 = 1 and
  // w = 2 give tau = 4.
  tau = p0 + w * p1;
  tauRe = tau;
  tauIm = 0.0;
  if (b_impedanceEnd) {
    // B is divided by w below. The traction end has no such division and accepts zero frequency.
    if (w == 0.0)
      QB_FATAL("load 20002 with an impedance end needs a non-zero frequency (descriptor " + name +
               ")");
    A = p2;
    // Chosen so that E u' + Z i w u = tau at x = 1, where u = i B and u' = -A. With E = 4, rho =
    // 1, w = 2, p2 = 1 and tau = 4, Z is 2 and B = -(8 / 2 / 2) = -2; the stress -4 plus the
    // impedance term 8 gives back 4.
    B = -((p2 * E + tau) / Z / w);
  } else {
    B = p3;
    // Makes the end stress E u'(1) = -A E equal to tau. The imaginary part has zero slope at x =
    // 1, so B is free and comes straight from p3.
    A = -tau / E;
  }
  // Set last, so a new record whose setup failed is still refused by barInstantOf.
  b_set = true;
}

} // namespace qb
