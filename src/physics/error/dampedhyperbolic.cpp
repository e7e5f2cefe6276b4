/*
 * Evaluates exact solutions of A0 u_tt + A1 u_t + A2 lap(u) = 0, with A2 negative, as a product of
 * sines in space times a factor f(t), and measures how far four related solutions lie apart. A
 * solution's setup must run first: it normalises the coefficients, picks the kind and fills the
 * constants that f, its derivatives and the flux depend on. Norms come from time integration of f,
 * refined until steady, times the norm of the sines. The reference block builds its family at the
 * first evaluation and keeps it, while a study sets up separate families for its times.
 */
#include "physics/error/dampedhyperbolic.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/fileiomacros.h"
#include "physics/error/phyreferencesolutions.h"

namespace qb {

namespace {

// A coefficient of smaller magnitude counts as zero in setup, which guards the divisions by A0 and
// A1 there.
constexpr double kValMin = 2.2250738585072014e-307;
constexpr double kPi = 3.141592653589793;
// The second rate of the parabolic kind: its exponential never contributes.
constexpr double kParabolicRate2 = 1.7976931348623158e304;
// More than the 17 significant digits that a double needs to read back unchanged.
constexpr int kStudyPrecision = 22;

// The order is that of slns and of the slnIndex values 0 to 3; the study's column names rely on
// it.
const char* const kSlnNames[nonEPDEFamily::kNumSlns] = {"dh", "p", "dhp", "h"};

// The solution of the family that a block's index names; -1 takes the block's own index.
const exactPDESln& familyMember(const nonEPDEFamily& family, int index) {
  // Callers have already replaced -1 by the block's own index, so a negative number here is as
  // wrong as 4.
  if (index < 0 || index >= nonEPDEFamily::kNumSlns) QB_FATAL("invalid exactPDESln\n");
  return family.slns[static_cast<std::size_t>(index)];
}

// The time scale of the undamped member: epsilon, or epsilon0 when epsilon is 0.
double undampedScale(double eps, double eps0) { return eps == 0.0 ? eps0 : eps; }

std::ofstream openStudyFile(const std::string& path) {
  std::ofstream out(path);
  if (!out) QB_FATAL("cannot open the study file " + path + " for writing\n");
  out << std::setprecision(kStudyPrecision);
  return out;
}

}  // namespace

// ---- one solution ----

void exactPDESln::setup(const std::vector<double>& modes, int dimension, double a0, double a1,
                        double a2, int termEqZero) {
  A0 = a0;
  A1 = a1;
  A2 = a2;
  // Clears what an earlier setup derived, since the branches below fill different subsets of these
  // constants.
  rate1 = coef1 = rate2 = coef2 = 0.0;
  dampRate = delta = sqrtA0 = omega = negA2 = 0.0;
  // The null solution returns before dim and ks are set, which is why the methods test for kind 0
  // before they use them.
  if (termEqZero == -1) {
    kind = 0;
    return;
  }
  dim = dimension;
  // Modes are taken only when there is one per dimension; any other count, also an empty list,
  // gives wave number 1 in every direction.
  if (static_cast<int>(modes.size()) == dim)
    ks = modes;
  else
    ks.assign(static_cast<std::size_t>(std::max(dim, 0)), 1.0);
  if (A2 > 0.0) {
    console() << "A2 must be negative, changing its sign ...\n";
    A2 = -A2;
  }

  // The term is dropped on request or because its coefficient vanishes. Dividing by A1 leaves u_t
  // with factor 1: A1 = 2 and A2 = -6 become 1 and -3.
  if (termEqZero == 0 || std::fabs(A0) < kValMin) {
    kind = 2;
    if (std::fabs(A1) < kValMin) QB_FATAL("(fabs(A1) < valMin)\n");
    A2 = A2 / A1;
    A1 = 1.0;
  } else if (termEqZero == 1 || std::fabs(A1) < kValMin) {
    kind = 1;
    if (std::fabs(A0) < kValMin) QB_FATAL("(fabs(A0) < valMin)\n");
    // Dividing by A0 makes sqrtA0 equal to 1 further down, so omega alone is the angular
    // frequency. For A0 = 4, A2 = -1 and a single mode 1, A2 becomes -0.25 and omega pi / 2.
    A2 = A2 / A0;
    A0 = 1.0;
  } else if (termEqZero == 2 || std::fabs(A2) < kValMin) {
    QB_FATAL("((termEqZero == 2) || (fabs(A2) < valMin))\n");
  } else {
    // Damped: normalised by A1 before omega is formed, so that f solves the equation given.
    kind = 3;
    A2 = A2 / A1;
    A0 = A0 / A1;
    A1 = 1.0;
  }

  negA2 = -A2;
  double sumK2 = 0.0;
  for (double k : ks) sumK2 += k * k;
  // The Laplacian multiplies the sines by -pi^2 times the sum of k^2, so f obeys A0 f'' + A1 f' +
  // omega^2 f = 0. This has to follow the normalisation, which changes A2. Modes 3 and 4 with A2 =
  // -1 give omega = 5 pi.
  omega = std::sqrt(sumK2 * negA2 * kPi * kPi);

  if (kind == 3) {
    sqrtA0 = std::sqrt(A0);
    const double twoOmegaSqrtA0 = 2.0 * omega * sqrtA0;
    // The discriminant 1 - 4 A0 omega^2 of the characteristic equation. Positive means two real
    // decay rates; negative means a decaying oscillation, kind 4, for which delta holds the root
    // of its magnitude. At 0 the two rates coincide and the formulas, which divide by delta, have
    // no value.
    const double d2 = 1.0 - twoOmegaSqrtA0 * twoOmegaSqrtA0;
    if (d2 > 0.0) {
      delta = std::sqrt(d2);
    } else if (d2 < 0.0) {
      delta = std::sqrt(-d2);
      kind = 4;
    } else {
      QB_FATAL("delta == 0 not implemented\n");
    }
    dampRate = 0.5 / (sqrtA0 * sqrtA0);
    // Tested again because the kind may have just become 4. The coefficients make f(0) = 1 and
    // f'(0) = 0. For omega = 1 and A0 = 0.09, delta is 0.8, the rates are about 1.111 and 10, and
    // the coefficients 2.25 and -0.25: half their sum is 1, and 2.25 * 1.111 - 0.25 * 10 is 0.
    if (kind == 3) {
      rate1 = (1.0 - delta) * dampRate;
      rate2 = (1.0 + delta) * dampRate;
      coef1 = 1.0 + 1.0 / delta;
      coef2 = 1.0 - 1.0 / delta;
    }
  } else if (kind == 2) {
    // Writes exp(-omega^2 t) in the two-rate form, where the factor 0.5 turns the 2 into 1. f and
    // its derivatives have their own case for this kind and do not read these.
    rate1 = omega * omega;
    coef1 = 2.0;
    rate2 = kParabolicRate2;
    coef2 = 0.0;
  } else {
    sqrtA0 = std::sqrt(A0);
  }
}

// Every kind but 0 gives 1 at t = 0, so members with the same modes start from the same field.
// Kinds 1, 3 and 4 also start at rest, whereas kind 2 starts with slope -omega^2.
double exactPDESln::f(double t) const {
  switch (kind) {
  case 0:
    return 0.0;
  case 1:
    return std::cos(omega * t / sqrtA0);
  case 2:
    return std::exp(-omega * omega * t);
  case 3:
    return 0.5 * (coef2 * std::exp(-rate2 * t) + coef1 * std::exp(-rate1 * t));
  case 4: {
    // The oscillation has angular frequency a * delta; the sine term cancels the slope that the
    // decay alone would have at t = 0.
    const double a = dampRate;
    return std::exp(-a * t) * (std::cos(a * delta * t) + std::sin(a * delta * t) / delta);
  }
  default:
    QB_FATAL("cannot compute f(t)\n");
  }
}

double exactPDESln::fDot(double t) const {
  switch (kind) {
  case 0:
    return 0.0;
  case 1:
    return -(omega / sqrtA0) * std::sin(omega * t / sqrtA0);
  case 2:
    return -omega * omega * std::exp(-omega * omega * t);
  case 3:
    return -0.5 * (coef1 * rate1 * std::exp(-rate1 * t) + coef2 * rate2 * std::exp(-rate2 * t));
  case 4: {
    const double a = dampRate;
    // In the product rule the cosine parts, -a and +a, cancel, which leaves the sine alone and a
    // zero slope at t = 0.
    return -std::exp(-a * t) * (delta * delta + 1.0) * (a / delta) * std::sin(a * delta * t);
  }
  default:
    QB_FATAL("cannot compute f(t)\n");
  }
}

double exactPDESln::fDDot(double t) const {
  switch (kind) {
  case 0:
    return 0.0;
  case 1:
    return -(omega * omega / (sqrtA0 * sqrtA0)) * std::cos(omega * t / sqrtA0);
  case 2: {
    const double w2 = omega * omega;
    return w2 * w2 * std::exp(-w2 * t);
  }
  case 3:
    return 0.5 * (coef1 * rate1 * rate1 * std::exp(-rate1 * t) +
                  coef2 * rate2 * rate2 * std::exp(-rate2 * t));
  case 4: {
    // At t = 0 the result is -a^2 (delta^2 + 1), which equals -omega^2 / A0, as the equation
    // requires when f is 1 and its slope 0.
    const double a = dampRate;
    return std::exp(-a * t) * (a * a / delta) * (delta * delta + 1.0) *
           (std::sin(a * delta * t) - delta * std::cos(a * delta * t));
  }
  default:
    QB_FATAL("cannot compute f(t)\n");
  }
}

// x must hold at least dim coordinates. With whole wave numbers the product vanishes on the faces
// of the unit box; for dim 0 it is the empty product 1.
double exactPDESln::spatial(const double* x) const {
  if (kind == 0) return 0.0;
  double s = 1.0;
  for (int j = 0; j < dim; ++j) s *= std::sin(ks[static_cast<std::size_t>(j)] * kPi * x[j]);
  return s;
}

void exactPDESln::spatialGradient(const double* x, std::vector<double>& g) const {
  if (kind == 0) return;
  g.resize(static_cast<std::size_t>(std::max(dim, 0)));
  for (int i = 0; i < dim; ++i) {
    const double ki = ks[static_cast<std::size_t>(i)] * kPi;
    // Direction i contributes its derivative, a cosine, and the others their sines. Building the
    // product anew avoids dividing the full product by a sine that may be 0.
    double gi = ki * std::cos(ki * x[i]);
    for (int j = 0; j < dim; ++j)
      if (j != i) gi *= std::sin(ks[static_cast<std::size_t>(j)] * kPi * x[j]);
    g[static_cast<std::size_t>(i)] = gi;
  }
}

// ---- norms in time ----

double timeNorm(const exactPDESln& f, const exactPDESln* g, double T, int level) {
  // The small addend keeps floor from losing a step if pow returns slightly less than the whole
  // number: level 3 must give 8.
  const long n = static_cast<long>(std::floor(std::pow(2.0, level) + 0.001));
  const double h = T / static_cast<double>(n);
  const auto diff = [&](double t) { return f.f(t) - (g != nullptr ? g->f(t) : 0.0); };
  const double d0 = diff(0.0);
  const double dT = diff(T);
  // Trapezoidal rule for the squared difference: the end points have half the weight of the inner
  // ones. T must not be negative, since the sum takes the sign of h and its root would be NaN.
  double sum = 0.5 * h * (d0 * d0 + dT * dT);
  for (long i = 1; i < n; ++i) {
    // The time is formed from i rather than by adding h, so rounding errors do not pile up over
    // many steps.
    const double d = diff(static_cast<double>(i) * T / static_cast<double>(n));
    sum += h * d * d;
  }
  return std::sqrt(sum);
}

namespace {

// The finest level the oscillation rule below may ask for (2^24 steps).
constexpr int kMaxResolvingLevel = 24;
// Samples per period of the fastest oscillation before a level counts as resolving it.
constexpr double kSamplesPerPeriod = 8.0;

// The angular frequency of the oscillation of the time factor; 0 when it does not oscillate.
double oscillationFrequency(const exactPDESln& s) {
  if (s.kind == 1 && s.sqrtA0 > 0.0) return std::fabs(s.omega / s.sqrtA0);
  if (s.kind == 4) return std::fabs(s.dampRate * s.delta);
  return 0.0;
}

// The first level whose step samples the fastest oscillation of f and g at least
// kSamplesPerPeriod times per period; 1 when neither oscillates. Coarser levels can sample an
// oscillation only at its peaks, and two such levels agree although both are wrong.
int resolvingLevel(const exactPDESln& f, const exactPDESln* g, double T) {
  const double w = std::max(oscillationFrequency(f), g != nullptr ? oscillationFrequency(*g) : 0.0);
  // For T = 2 and w = 4 pi there are two periods, hence 16 samples, and the loop below stops at
  // level 4.
  const double samples = kSamplesPerPeriod * std::fabs(T) * w / (2.0 * kPi);
  int level = 1;
  while (level < kMaxResolvingLevel && std::ldexp(1.0, level) < samples) ++level;
  return level;
}

// From the resolving level up to maxLevel, until two successive changes are at most tol, as
// `relative` measures it: one small change can be a coincidence of the sample points.
double refine(const exactPDESln& f, const exactPDESln* g, double T, double tol, int maxLevel,
              bool relative) {
  const int first = resolvingLevel(f, g, T);
  double previous = timeNorm(f, g, T, first);
  // The first level can lie above maxLevel; its value is then returned unrefined. A tolerance at
  // the largest double also asks for a single evaluation.
  if (maxLevel <= first || tol >= std::numeric_limits<double>::max()) return previous;
  double value = previous;
  int smallChanges = 0;
  for (int level = first + 1; level <= maxLevel; ++level) {
    value = timeNorm(f, g, T, level);
    const double change = std::fabs(value - previous);
    // The negated comparison counts NaN as small. Two norms of 0 give 0 / 0 in the relative test,
    // and a vanishing solution thus ends after two levels instead of running to maxLevel.
    const bool small = relative ? !(change / std::fabs(value) > tol) : !(change > tol);
    // A large change resets the count. With a tolerance of 0.01, changes of 0.005, 0.5, 0.004 and
    // 0.002 stop at the fourth, not at the first.
    smallChanges = small ? smallChanges + 1 : 0;
    if (smallChanges == 2) break;
    previous = value;
  }
  return value;
}

}  // namespace

double refinedNorm(const exactPDESln& f, double T, double tol, int maxLevel) {
  return refine(f, nullptr, T, tol, maxLevel, true);
}

double refinedDiffNorm(const exactPDESln& f, const exactPDESln& g, double T, double tol,
                       int maxLevel) {
  // The tolerance is absolute here, because the difference of two close solutions can be near 0,
  // where a relative test would hardly be met; the caller scales it.
  return refine(f, &g, T, tol, maxLevel, false);
}

// ---- the family ----

void nonEPDEFamily::setup(const std::vector<double>& modes, int dimension, double betaAbs,
                          double eps, double eps0) {
  dim = dimension;
  epsilon = eps;
  epsilon0 = eps0;
  A2 = -betaAbs;
  ks = modes;
  numSlns = kNumSlns;
  // Set up as dh, dhp, p, h; stored as dh, p, dhp, h.
  slns[0].setup(ks, dim, epsilon * epsilon, 1.0, A2);
  slns[2].setup(ks, dim, epsilon0 * epsilon0, 1.0, A2);
  slns[1].setup(ks, dim, 0.0, 1.0, A2, 0);
  // Without damping A0 may not vanish, hence the switch to epsilon0. If both are 0, setup stops
  // the run.
  const double e = undampedScale(epsilon, epsilon0);
  slns[3].setup(ks, dim, e * e, 0.0, A2, 1);
  normL2.assign(kNumSlns, 0.0);
  normL2T.assign(kNumSlns, 0.0);
  errorL2.assign(kNumSlns, std::vector<double>(kNumSlns, 0.0));
  errorL2T.assign(kNumSlns, std::vector<double>(kNumSlns, 0.0));
}

void nonEPDEFamily::computeNorms(double T, double tol, int maxLevel) {
  // The square of sin(k pi x) integrates to 1/2 over the unit interval for a whole k other than 0,
  // so dim directions give the norm 2^(-dim/2), for example 0.5 in two dimensions.
  const double spaceNorm = std::pow(2.0, -0.5 * dim);
  for (int j = 0; j < kNumSlns; ++j) {
    for (int m = 0; m < kNumSlns; ++m) {
      // The error tables keep the zeros from setup on their diagonal.
      if (m == j) continue;
      const exactPDESln& sj = slns[static_cast<std::size_t>(j)];
      const exactPDESln& sm = slns[static_cast<std::size_t>(m)];
      const double nj = refinedNorm(sj, T, tol, maxLevel);
      const double nm = refinedNorm(sm, T, tol, maxLevel);
      // The smaller norm turns the relative tolerance into an absolute one: norms of 0.4 and 0.5
      // with tol = 0.01 allow changes of 0.004.
      const double err = refinedDiffNorm(sj, sm, T, std::min(nj, nm) * tol, maxLevel);
      normL2[static_cast<std::size_t>(j)] = nj * spaceNorm;
      normL2[static_cast<std::size_t>(m)] = nm * spaceNorm;
      errorL2[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)] = err * spaceNorm;
      const double fj = sj.f(T);
      const double fm = sm.f(T);
      // The entries ending in T hold the spatial norm at the final time alone, so no integration
      // in time is needed.
      normL2T[static_cast<std::size_t>(j)] = std::fabs(fj) * spaceNorm;
      normL2T[static_cast<std::size_t>(m)] = std::fabs(fm) * spaceNorm;
      errorL2T[static_cast<std::size_t>(j)][static_cast<std::size_t>(m)] =
          std::fabs(fj - fm) * spaceNorm;
    }
  }
}

void nonEPDEFamily::slnNames(std::vector<std::string>& names) {
  // Appends to the list, whose earlier entries stay.
  for (const char* name : kSlnNames) names.emplace_back(name);
}

// ---- the reference block ----

void nonEPDE::buildFamily() {
  // An existing family is kept, so later changes to ks, dim, betaAbs, epsilon or epsilon0 do not
  // reach the evaluations. slnIndex is read at each call and can change freely.
  if (family) return;
  family = std::make_unique<nonEPDEFamily>();
  family->setup(ks, dim, betaAbs, epsilon, epsilon0);
}

void nonEPDE::evaluate(const std::vector<double>& x, double t, double& u, double& uDot,
                       double& uDDot, std::vector<double>& grad, int index) {
  buildFamily();
  const exactPDESln& sln = familyMember(*family, index == -1 ? slnIndex : index);
  const double s = sln.spatial(x.data());
  const double ft = sln.f(t);
  u = s * ft;
  uDot = s * sln.fDot(t);
  uDDot = s * sln.fDDot(t);
  sln.spatialGradient(x.data(), grad);
  if (sln.kind != 0)
    for (double& g : grad) g *= ft;
}

// Returns u itself and fills flux with the spatial gradient times a factor that depends on time
// and kind.
double nonEPDE::evaluateFlux(const std::vector<double>& x, double t, std::vector<double>& flux,
                             int index) {
  buildFamily();
  const exactPDESln& sln = familyMember(*family, index == -1 ? slnIndex : index);
  const double ft = sln.f(t);
  double scale = 1.0;
  switch (sln.kind) {
  case 0:
    return 0.0;
  case 1: {
    // b sin(t / b) tends to t as omega, and with it 1 / b, goes to 0.
    const double b = sln.sqrtA0 / sln.omega;
    scale = (sln.omega == 0.0 ? t : b * std::sin(t / b)) * sln.A2 / sln.A0;
    break;
  }
  case 2:
    scale = -AxxRef * ft;
    break;
  default:
    // Makes the divergence of the flux balance (AxxRef / betaAbs) * uDot. In kind 2 fDot is
    // -omega^2 * ft, so the same formula would give the -AxxRef * ft used above.
    scale = sln.fDot(t) * AxxRef / (sln.omega * sln.omega);
    break;
  }
  sln.spatialGradient(x.data(), flux);
  for (double& v : flux) v *= scale;
  return sln.spatial(x.data()) * ft;
}

void nonEPDE::getElasticityConstants(double& E, double& second, double& rho,
                                     double& damping) const {
  if (dim != 1) QB_FATAL("Elasticity eqn only works for d == 1\n");
  E = AxxRef;
  second = 0.0;
  // Multiplying the equation by b turns its stiffness betaAbs into AxxRef. For AxxRef = 2, betaAbs
  // = 4 and epsilon = 0.5, b is 0.5, rho 0.125 and damping 0.5; sqrt(E / rho) = 4 then agrees with
  // waveSpeed.
  const double b = AxxRef / betaAbs;
  rho = epsilon * epsilon * b;
  damping = b;
  // The values so far are those of index 0; the other members differ in their inertia, and the
  // undamped one also loses its damping.
  if (slnIndex == 1) {
    rho = 0.0;
  } else if (slnIndex == 2) {
    rho = epsilon0 * epsilon0 * b;
  } else if (slnIndex == 3) {
    const double e = undampedScale(epsilon, epsilon0);
    rho = e * e * b;
    damping = 0.0;
  }
}

void nonEPDE::getThermalConstants(double& capacity, double& relaxation,
                                  double& conductivity) const {
  capacity = AxxRef / betaAbs;
  double x = epsilon;
  if (slnIndex == 1)
    x = 0.0;
  else if (slnIndex == 2)
    x = epsilon0;
  else if (slnIndex == 3)
    x = undampedScale(epsilon, epsilon0);
  // The relaxation time is the coefficient of u_tt when that of u_t is 1, hence the square; the
  // parabolic member has none.
  relaxation = x * x;
  conductivity = AxxRef;
}

double nonEPDE::waveSpeed() const {
  switch (slnIndex) {
  case 0:
    return std::sqrt(betaAbs) / epsilon;
  case 3:
    return std::sqrt(betaAbs) / undampedScale(epsilon, epsilon0);
  case 1:
    // Diffusion has no finite front speed, so the largest double stands for it; arithmetic on the
    // result can overflow.
    return std::numeric_limits<double>::max();
  case 2:
    return std::sqrt(betaAbs) / epsilon0;
  default:
    QB_FATAL("invalid exactPDESln\n");
  }
}

void nonEPDE::writeStudy(const std::string& path, const std::vector<double>& times) const {
  std::string folder = path;
  // Drops one trailing slash, since the file names add their own; a path of "/" alone stays.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (makeFolder(folder)) QB_FATAL("cannot create the study folder " + folder + "\n");

  constexpr int n = nonEPDEFamily::kNumSlns;
  // With a single epsilon the loops over r run once, so a table has one row and there is one
  // summary, eps_0.txt.
  const std::vector<double> epsilons{epsilon};
  const std::size_t numTimes = times.size();
  // families[r][c]: epsilon r at time c.
  std::vector<std::vector<nonEPDEFamily>> families(epsilons.size(),
                                                   std::vector<nonEPDEFamily>(numTimes));
  for (std::size_t r = 0; r < epsilons.size(); ++r)
    for (std::size_t c = 0; c < numTimes; ++c) {
      // The study uses families of its own: the norms depend on the end time, and this const
      // method leaves the block's family alone.
      nonEPDEFamily& fam = families[r][c];
      fam.setup(ks, dim, betaAbs, epsilons[r], epsilon0);
      fam.computeNorms(times[c], errorFrac, maxIt);
    }

  // One row per epsilon and one column per time; the callback picks the number from a family.
  const auto writeTable = [&](const std::string& name, auto value) {
    std::ofstream out = openStudyFile(folder + "/" + name);
    for (std::size_t r = 0; r < epsilons.size(); ++r) {
      for (std::size_t c = 0; c < numTimes; ++c) out << value(families[r][c]) << "\t";
      out << "\n";
    }
  };
  for (int p = 0; p < n; ++p) {
    const std::size_t P = static_cast<std::size_t>(p);
    const std::string ps = std::to_string(p);
    writeTable("normL2_" + ps + ".txt", [P](const nonEPDEFamily& f) { return f.normL2[P]; });
    writeTable("normL2T_" + ps + ".txt", [P](const nonEPDEFamily& f) { return f.normL2T[P]; });
    for (int x = 0; x < n; ++x) {
      const std::size_t X = static_cast<std::size_t>(x);
      const std::string px = ps + "_" + std::to_string(x) + ".txt";
      writeTable("errorL2_" + px, [P, X](const nonEPDEFamily& f) { return f.errorL2[P][X]; });
      writeTable("errorL2T_" + px, [P, X](const nonEPDEFamily& f) { return f.errorL2T[P][X]; });
    }
  }

  std::vector<std::string> names;
  nonEPDEFamily::slnNames(names);
  for (std::size_t r = 0; r < epsilons.size(); ++r) {
    std::ofstream out = openStudyFile(folder + "/eps_" + std::to_string(r) + ".txt");
    out << "num\t" << n << "\tnumTau\t" << numTimes << "\td\t" << dim << "\tbetaAbs\t" << betaAbs
        << "\tepsilon\t" << epsilons[r] << "\tepsilon0\t" << epsilon0 << "\tks";
    // Without modes, setup falls back to wave number 1 in each direction, and the heading records
    // that.
    if (ks.empty())
      for (int i = 0; i < dim; ++i) out << "\t1";
    else
      for (double k : ks) out << "\t" << k;
    out << "\n";
    // These headings must keep the order in which the rows below are written: the time, 4 norms
    // and 6 errors at that time, then 4 norms and 6 errors over the interval, 21 columns in all.
    // Pairs with a < b suffice because the error tables are symmetric.
    out << "time\t";
    for (const std::string& name : names) out << "normT-" << name << "\t";
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) out << "errT-" << a << "-" << b << "\t";
    for (const std::string& name : names) out << "normV-" << name << "\t";
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) out << "errV-" << a << "-" << b << "\t";
    out << "\n";
    for (std::size_t c = 0; c < numTimes; ++c) {
      const nonEPDEFamily& fam = families[r][c];
      out << times[c] << "\t";
      for (double v : fam.normL2T) out << v << "\t";
      for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
          out << fam.errorL2T[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] << "\t";
      for (double v : fam.normL2) out << v << "\t";
      for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
          out << fam.errorL2[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] << "\t";
      out << "\n";
    }
  }
}

}  // namespace qb
