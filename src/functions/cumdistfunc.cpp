/*
 * Computes cumulative distribution, quantile and density values for the random variable kinds, and
 * reads and prints the variables as text. readRandVar picks the concrete type through
 * createRandVar, then lets that object read its own data from the same stream. The parametric
 * kinds fetch their record through requireParams, so a variable that was never given parameters
 * stops instead of computing. Derived quantities are formed again on each call, so a change
 * through setParameters takes effect at once. Interval ends are compared with small tolerances,
 * and arguments outside the accepted range of an inverse stop the process.
 */
#include "functions/cumdistfunc.h"

#include <cmath>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// An absolute tolerance: for operands of magnitude 1 or more, neighbouring doubles are at least
// this far apart, so the comparisons there amount to exact ones.
constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;

// a >= b within t: a - b >= t or |a - b| < t.
bool atLeast(double a, double b, double t) { return a - b >= t || std::fabs(a - b) < t; }

void requireReadable(std::istream& in) {
  if (!in.good()) QB_INPUT_ERROR("istream object not accessible for input.");
}

// Uses Phi(z) = (erf(z / sqrt 2) + 1) / 2, so z = 0 gives 0.5.
double normalCdf(double z) { return (std::erf(z / kSqrt2) + 1.0) / 2.0; }

} // namespace

// ---- helpers ----

double stdNormalQuantile(double p) {
  // The two ends would lead to log(0) below; finite values keep mean + sigma * z finite for the
  // normal kinds.
  if (p <= 0.0) return -1.0e6;
  if (p >= 1.0) return 1.0e6;
  // The approximation holds for the smaller tail, and symmetry supplies the other sign. For p =
  // 0.975, q is 0.025, t about 2.716 and z about 1.960; p = 0.025 gives the same z negated.
  const double q = p < 0.5 ? p : 1.0 - p;
  const double t = std::sqrt(-2.0 * std::log(q));
  const double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                           (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  return p < 0.5 ? -z : z;
}

// Callers must check the count before using the roots: with a count of 1 only r1 is written, with
// 0 neither.
int solveQuadratic(double a2, double a1, double a0, std::complex<double>& r1,
                   std::complex<double>& r2) {
  if (a2 == 0.0) {
    if (a1 == 0.0) return 0;
    r1 = std::complex<double>(-a0 / a1, 0.0);
    return 1;
  }
  // The complex square root turns a negative discriminant into a conjugate pair instead of NaN.
  // For y^2 - 3y + 2, d is 1 and the roots are 2 and 1.
  const std::complex<double> d = std::sqrt(std::complex<double>(a1 * a1 - 4.0 * a2 * a0, 0.0));
  r1 = (-a1 + d) / (2.0 * a2);
  r2 = (-a1 - d) / (2.0 * a2);
  return 2;
}

// A zero tolerance is kept and gives the plain a <= b; only a negative one is replaced.
bool lessOrNearlyEqual(double a, double b, double tol) {
  const double t = tol < 0.0 ? kEps : tol;
  return b - a >= t || std::fabs(a - b) < t;
}

// ---- gRandVar / RandVar ----

double gRandVar::evaluate(const std::vector<double>&) { QB_INPUT_ERROR("NOT IMPLEMENTED."); }

void gRandVar::requireKind() const {
  if (distType == dst_none)
    QB_INPUT_ERROR("distribution type cannot be undefined within this function.");
}

// The record is overwritten in place after its first creation, so a pointer from parameters()
// stays valid, and passing that same record back is harmless.
void RandVar::setParameters(const StatisticsParams& params) {
  if (!m_params) m_params = std::make_unique<StatisticsParams>();
  if (&params != m_params.get()) *m_params = params;
}

std::istream& RandVar::read(std::istream& in) {
  requireReadable(in);
  // Parsing into a fresh local record means that keys absent from the block fall back to their
  // defaults, not to values set earlier.
  StatisticsParams params;
  in >> params;
  setParameters(params);
  return in;
}

const StatisticsParams& RandVar::requireParams() const {
  requireKind();
  if (!m_params) QB_INPUT_ERROR("a function distribution must have parameter input.");
  return *m_params;
}

// Leaves the brace open: each print() that calls this must write its own lines and the closing
// "}".
const StatisticsParams& RandVar::printStart(std::ostream& out, bool meanAndVariance) const {
  if (!out.good()) QB_INPUT_ERROR("ostream object not accessible for output.");
  const StatisticsParams& p = requireParams();
  out << distType << std::endl << "{\n";
  if (meanAndVariance) out << "\t mean\t" << p.mean << "\n" << "\t variance\t" << p.variance << "\n";
  return p;
}

// ---- normal ----

double NRandVar::cdf(double x) const {
  const StatisticsParams& p = requireParams();
  // With mean 1 and variance 0.04, x = 1.2 gives z = 1 and a cdf of about 0.841.
  return normalCdf((x - p.mean) / std::sqrt(p.variance));
}

// Scales the approximate standard quantile, so cdf(inverseCdf(p)) returns p only to the accuracy
// of that approximation.
double NRandVar::inverseCdf(double prob) const {
  const StatisticsParams& p = requireParams();
  return p.mean + std::sqrt(p.variance) * stdNormalQuantile(prob);
}

double NRandVar::pdf(double x) const {
  const StatisticsParams& p = requireParams();
  const double sigma = std::sqrt(p.variance);
  const double u = x - p.mean;
  return std::exp(-u * u / (2.0 * p.variance)) / (kSqrt2Pi * sigma);
}

std::ostream& NRandVar::print(std::ostream& out) const {
  printStart(out, true);
  return out << "}\n";
}

// The parameters must be set here, because read() of this kind consumes nothing and requireParams
// would otherwise stop.
N01RandVar::N01RandVar() : NRandVar(dst_snormal) {
  StatisticsParams p;
  p.mean = 0.0;
  p.variance = 1.0;
  setParameters(p);
}

// ---- log-normal ----

void LogNRandVar::logParameters(double& mu, double& sigma) const {
  const StatisticsParams& p = requireParams();
  if (std::fabs(p.mean) < kEps) QB_INPUT_ERROR("log normal distribution cannot have zero mean.");
  // Moment matching from the variable's mean and variance to those of its logarithm. Mean 1 and
  // variance 0.04 give s2 = 1.04, mu about -0.0196 and sigma about 0.198. The mean has to be
  // positive, as mu takes its logarithm.
  const double s2 = p.variance / (p.mean * p.mean) + 1.0;
  mu = std::log(p.mean / std::sqrt(s2));
  sigma = std::sqrt(std::log(s2));
}

double LogNRandVar::cdf(double x) const {
  double mu = 0, sigma = 0;
  logParameters(mu, sigma);
  return normalCdf((std::log(x) - mu) / sigma);
}

double LogNRandVar::inverseCdf(double prob) const {
  double mu = 0, sigma = 0;
  logParameters(mu, sigma);
  // The exponential is increasing, so the quantile of ln X maps directly to the quantile of X.
  return std::exp(mu + sigma * stdNormalQuantile(prob));
}

double LogNRandVar::pdf(double x) const {
  if (std::fabs(x) < kEps) QB_INPUT_ERROR("log normal distribution defined between (0, +Inf)");
  double mu = 0, sigma = 0;
  logParameters(mu, sigma);
  const double u = std::log(x) - mu;
  // The extra x in the denominator comes from the change of variable from ln x to x.
  return std::exp(-u * u / (2.0 * sigma * sigma)) / (kSqrt2Pi * sigma * x);
}

std::ostream& LogNRandVar::print(std::ostream& out) const {
  const StatisticsParams& p = printStart(out, true);
  return out << "\t log\t" << (p.log ? 1 : 0) << "\n" << "}\n";
}

// ---- uniform ----

namespace {

const char* const kUniformRange = "limit error; Invalid range x in [a,b].";

// The mean/variance form applies when the two limits coincide.
bool meanVarianceForm(const StatisticsParams& p) { return std::fabs(p.lim[0] - p.lim[1]) < kEps; }

// A uniform variable of half width w has variance w^2 / 3, hence w = sqrt(3 * variance); variance
// 3 gives w = 3.
double halfWidth(const StatisticsParams& p) { return std::sqrt(p.variance) * std::sqrt(3.0); }

} // namespace

double URandVar::cdf(double x) const {
  const StatisticsParams& p = requireParams();
  // Below, inside and above are tested in turn, and a NaN matches none and reaches the stop. With
  // mean 0 and w = 3, x = 1.5 gives (0.5 + 1) / 2 = 0.75.
  if (meanVarianceForm(p)) {
    const double w = halfWidth(p), u = x - p.mean;
    if (-w - u >= kEps) return 0.0;
    if (atLeast(u, -w, kEps) && w - u >= kEps) return (u / w + 1.0) / 2.0;
    if (atLeast(u, w, kEps)) return 1.0;
    QB_INPUT_ERROR(kUniformRange);
  }
  const double a = p.lim[0], b = p.lim[1];
  if (a - x >= kEps) return 0.0;
  if (atLeast(x, a, kEps) && b - x >= kEps) return (x - a) / (b - a);
  if (atLeast(x, b, kEps)) return 1.0;
  QB_INPUT_ERROR(kUniformRange);
}

double URandVar::inverseCdf(double prob) const {
  const StatisticsParams& p = requireParams();
  if (meanVarianceForm(p)) {
    if (atLeast(prob, 0.0, kEps) && lessOrNearlyEqual(prob, 1.0, kEps))
      return halfWidth(p) * (2.0 * prob - 1.0) + p.mean;
    QB_INPUT_ERROR("limit error; Invalid p value; p must be in range [0,1].");
  }
  // Unlike the mean/variance form, this one refuses probabilities 0 and 1 themselves, so a cdf
  // value taken from outside another variable's range stops here. Limits 2 and 6 with prob 0.25
  // give 3.
  if (prob >= kEps && 1.0 - prob >= kEps) return p.lim[0] + (p.lim[1] - p.lim[0]) * prob;
  QB_INPUT_ERROR("limit error; Invalid p value; p must be in range (0,1).");
}

double URandVar::pdf(double x) const {
  const StatisticsParams& p = requireParams();
  if (meanVarianceForm(p)) {
    const double w = halfWidth(p), u = x - p.mean;
    // Both ends count as inside, so the density there is the full 1 / (2w), not 0.
    if (atLeast(u, -w, kEps) && lessOrNearlyEqual(u, w, kEps)) return 1.0 / (2.0 * w);
    if (u - w >= kEps || -w - u >= kEps) return 0.0;
    QB_INPUT_ERROR(kUniformRange);
  }
  const double a = p.lim[0], b = p.lim[1];
  if (atLeast(x, a, kEps) && lessOrNearlyEqual(x, b, kEps)) return 1.0 / (b - a);
  if (x - b >= kEps || a - x >= kEps) return 0.0;
  QB_INPUT_ERROR(kUniformRange);
}

std::ostream& URandVar::print(std::ostream& out) const {
  const StatisticsParams& p = printStart(out, true);
  return out << "\t lim\t" << p.lim[0] << "  " << p.lim[1] << "\n" << "}\n";
}

// The limits differ, so the limits form applies and the record's mean and variance play no part;
// the inverse therefore refuses 0 and 1.
U01RandVar::U01RandVar() : URandVar(dst_suniform) {
  StatisticsParams p;
  p.lim[0] = 0.0;
  p.lim[1] = 1.0;
  setParameters(p);
}

// ---- Weibull ----

double WeibullRandVar::cdf(double x) const {
  const StatisticsParams& p = requireParams();
  if (-x >= kEps) return 0.0;
  // At x = scale the result is 1 - 1/e, about 0.632, for any shape.
  return 1.0 - std::exp(-std::pow(x / p.scale, p.shape));
}

double WeibullRandVar::inverseCdf(double prob) const {
  const StatisticsParams& p = requireParams();
  // Probability 1 is excluded because log(0) would put the quantile at infinity; 0 gives 0 for a
  // positive shape.
  if (atLeast(prob, 0.0, kEps) && 1.0 - prob >= kEps)
    return p.scale * std::pow(-std::log(1.0 - prob), 1.0 / p.shape);
  QB_INPUT_ERROR("limit error; Invalid p value; p must be in range [0,1).");
}

double WeibullRandVar::pdf(double x) const {
  const StatisticsParams& p = requireParams();
  if (-x >= kEps) return 0.0;
  const double k = p.shape, lambda = p.scale;
  // At x = 0 the first power decides: shape above 1 gives 0, shape 1 gives 1 / scale, and shape
  // below 1 gives infinity.
  return (k / lambda) * std::pow(x / lambda, k - 1.0) * std::exp(-std::pow(x / lambda, k));
}

std::ostream& WeibullRandVar::print(std::ostream& out) const {
  const StatisticsParams& p = printStart(out, false);
  return out << "\t shape\t" << p.shape << "\n" << "\t scale\t" << p.scale << "\n" << "}\n";
}

// ---- triangle ----

// The two sides y -> k y + c of the density and their antiderivatives. A mode at xmin (or xmax)
// leaves the rising (or falling) side empty; that side is never used, so its slope is not formed.
struct TriangleRandVar::Shape {
  // h is the density at the mode and t the tolerance for comparing positions.
  double xmin = 0, xmax = 0, mode = 0, h = 0, t = 0;
  bool rising = true, falling = true;
  double kL = 0, cL = 0, kR = 0, cR = 0;
  // The antiderivatives carry no integration constant, so only differences of one side's function
  // have a meaning.
  double FL(double y) const { return kL / 2.0 * y * y + cL * y; }
  double FR(double y) const { return kR / 2.0 * y * y + cR * y; }
  // The cdf at the mode.
  double Fm() const { return rising ? FL(mode) - FL(xmin) : 0.0; }
};

TriangleRandVar::Shape TriangleRandVar::shape() const {
  const StatisticsParams& p = requireParams();
  if (p.span.size() < 2)
    QB_INPUT_ERROR("Distribution span must have atleast [ xmin xmax ] specified.");
  Shape s;
  s.xmin = p.span[0];
  s.xmax = p.span[1];
  const double w = s.xmax - s.xmin;
  s.mode = p.span.size() == 3 ? p.span[2] : s.xmin + w / 2.0;
  // The triangle's area w * h / 2 must be 1. Span 0, 4 with mode 1 gives h = 0.5, a rising side
  // 0.5 y and a falling side -y/6 + 2/3.
  s.h = 2.0 / w;
  // The tolerance follows the width of the span; a negative width would make it negative, so kEps
  // takes its place.
  s.t = w * kEps < 0.0 ? kEps : w * kEps;
  s.rising = s.mode != s.xmin;
  s.falling = s.mode != s.xmax;
  if (s.rising) {
    s.kL = s.h / (s.mode - s.xmin);
    s.cL = -s.h * s.xmin / (s.mode - s.xmin);
  }
  if (s.falling) {
    s.kR = s.h / (s.mode - s.xmax);
    s.cR = -s.h * s.xmax / (s.mode - s.xmax);
  }
  return s;
}

double TriangleRandVar::cdf(double x) const {
  const Shape s = shape();
  if (s.xmin - x >= s.t || std::fabs(x - s.xmin) < s.t) return 0.0;
  if (x - s.xmax >= s.t || std::fabs(x - s.xmax) < s.t) return 1.0;
  if (s.rising && lessOrNearlyEqual(x, s.mode, s.t)) return s.FL(x) - s.FL(s.xmin);
  // Adds the falling part to the area left of the mode. For span 0, 4 and mode 1, x = 2 gives 0.25
  // + 5/12 = 2/3.
  return s.Fm() + s.FR(x) - s.FR(s.mode);
}

double TriangleRandVar::pdf(double x) const {
  const Shape s = shape();
  if (s.xmin - x >= s.t || x - s.xmax >= s.t) return 0.0;
  // At the mode both sides give h, so either may serve; the falling formula is skipped when its
  // divisor would be zero.
  if (!s.falling || (s.rising && s.mode - x >= s.t))
    return (x - s.xmin) * s.h / (s.mode - s.xmin);
  return (x - s.xmax) * s.h / (s.mode - s.xmax);
}

double TriangleRandVar::inverseCdf(double prob) const {
  const Shape s = shape();
  if (lessOrNearlyEqual(prob, 0.0, kEps)) return s.xmin;
  if (atLeast(prob, 1.0, kEps)) return s.xmax;
  // The area left of the mode decides which side's quadratic to invert.
  const bool risingSide = s.rising && lessOrNearlyEqual(prob, s.Fm(), kEps);
  std::complex<double> r1, r2;
  const int roots = risingSide ? solveQuadratic(s.kL / 2.0, s.cL, -(s.FL(s.xmin) + prob), r1, r2)
                               : solveQuadratic(s.kR / 2.0, s.cR, s.Fm() - s.FR(s.mode) - prob, r1, r2);
  if (roots != 2)
    QB_INPUT_ERROR("Unable to determine real roots in inverse cdf triangle distribution");
  // Each parabola is symmetric about its end of the span, so the second root lies outside. For
  // span 0, 4, mode 1 and prob 2/3 the roots are 2 and 6, and 2 is returned.
  for (const double r : {r1.real(), r2.real()}) {
    if (risingSide && r - s.xmin >= s.t && lessOrNearlyEqual(r, s.mode, s.t)) return r;
    if (!risingSide && r - s.mode >= s.t && lessOrNearlyEqual(r, s.xmax, s.t)) return r;
  }
  QB_INPUT_ERROR("Value of roots outside of valid data range.");
}

std::ostream& TriangleRandVar::print(std::ostream& out) const {
  const StatisticsParams& p = printStart(out, false);
  out << "\t spans\t[  " << "[ ";
  for (double v : p.span) out << v << " ";
  out << "]" << "  ]\n" << "}\n";
  return out;
}

// ---- empirical ----

ERandVar::ERandVar(const std::string& fileName) : gRandVar(dst_empirical) {
  // An empty name leaves the data to a later read(), which is how createRandVar and readRandVar
  // use it.
  if (fileName.empty()) return;
  std::ifstream file(fileName);
  if (!file.is_open()) QB_INPUT_ERROR("File:(" + fileName + ") not accessible for input.");
  file >> data;
}

std::istream& ERandVar::read(std::istream& in) {
  requireReadable(in);
  in >> data;
  return in;
}

double ERandVar::cdf(double x) const {
  requireKind();
  return data.evaluate(std::vector<double>{x});
}

double ERandVar::inverseCdf(double p) const {
  requireKind();
  return data.inverse(p);
}

double ERandVar::pdf(double) const {
  requireKind();
  QB_INPUT_ERROR("NOT IMPLEMENTED YET.");
}

std::ostream& ERandVar::print(std::ostream& out) const {
  if (!out.good()) QB_INPUT_ERROR("ostream object not accessible for output.");
  out << distType << std::endl;
  out << data;
  return out;
}

// ---- factory and block ----

std::unique_ptr<gRandVar> createRandVar(distributionT kind) {
  switch (kind) {
  case dst_empirical: return std::make_unique<ERandVar>(std::string());
  case dst_suniform: return std::make_unique<U01RandVar>();
  case dst_uniform: return std::make_unique<URandVar>();
  case dst_snormal: return std::make_unique<N01RandVar>();
  case dst_normal: return std::make_unique<NRandVar>();
  case dst_lognormal: return std::make_unique<LogNRandVar>();
  case dst_weibull: return std::make_unique<WeibullRandVar>();
  case dst_triangle: return std::make_unique<TriangleRandVar>();
  // Null makes readRandVar skip the parameter read, so no parameter block may follow this kind.
  case dst_none: return nullptr;
  case dst_constant: break;
  }
  QB_INPUT_ERROR("Undefined distribution.");
}

std::unique_ptr<gRandVar> readRandVar(std::istream& in) {
  requireReadable(in);
  std::unique_ptr<gRandVar> variable;
  KeywordBlock block("random variable block");
  block.caseBlind()
      .opening(BlockOpen::Read,
               BlockFailure("File must begin with '{' character.", BlockStop::InputError))
      .endOfInput(BlockFailure("end of input while reading the closing } of the random variable block",
                               BlockStop::InputError))
      .unknownWords(BlockFailure(
          [](const std::string& word) { return "Invalid flag[" + word + "]."; },
          BlockStop::InputError))
      .key("distribution", [&variable](std::istream& s) {
        // The new variable continues on the same stream right after the kind's name; the two
        // standard kinds take nothing from it, so the next word belongs to the outer block again.
        distributionT kind = dst_none;
        s >> kind;
        variable = createRandVar(kind);
        if (variable) variable->read(s);
      });
  block.read(in);
  return variable;
}

}  // namespace qb
