// Univariate random variables: cumulative distribution, its inverse and the density of the
// parametric kinds (normal, log-normal, uniform, Weibull, triangle) and of an empirical
// distribution given by data. They draw no samples; values come through the inverse cdf.
//
// Block read by readRandVar, words in any case:
//   { distribution normal { mean 1.0 variance 0.04 } }
//   { distribution empirical pointwise 1 3 1 { 0 0 0  1 1 0.5  2 2 1 } }
//   { distribution snormal }
#pragma once

#include <complex>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/userfunctions.h"
#include "functions/statisticsparams.h"

namespace qb {

class gRandVar : public abstractFunction {
public:
  explicit gRandVar(distributionT kind) : distType(kind) {}

  // A random variable is no function of a point: stops with "NOT IMPLEMENTED.".
  double evaluate(const std::vector<double>& x) override;
  virtual double cdf(double x) const = 0;
  virtual double inverseCdf(double p) const = 0;
  virtual double pdf(double x) const = 0;
  virtual std::ostream& print(std::ostream& out) const = 0;

  distributionT distType;

protected:
  // Stops when the kind is none.
  void requireKind() const;
};

// A parametric variable: its parameters come from read() or setParameters().
class RandVar : public gRandVar {
public:
  using gRandVar::gRandVar;

  // Copies every field of params (creating the record first when there is none).
  void setParameters(const StatisticsParams& params);
  const StatisticsParams* parameters() const { return m_params.get(); }

  // Reads a parameter block into a record with the defaults and sets it.
  std::istream& read(std::istream& in) override;

protected:
  // Stops when the kind is none or the variable has no parameters; returns them.
  const StatisticsParams& requireParams() const;
  // Stops on an output stream that is not good; writes the name, "{" and, when asked, the mean
  // and variance lines; returns the parameters.
  const StatisticsParams& printStart(std::ostream& out, bool meanAndVariance) const;

  std::unique_ptr<StatisticsParams> m_params;
};

class NRandVar : public RandVar {
public:
  NRandVar() : RandVar(dst_normal) {}
  double cdf(double x) const override;
  double inverseCdf(double p) const override;
  double pdf(double x) const override;
  std::ostream& print(std::ostream& out) const override;

protected:
  explicit NRandVar(distributionT kind) : RandVar(kind) {}
};

// Standard normal: mean 0, variance 1; reads nothing.
class N01RandVar : public NRandVar {
public:
  N01RandVar();
  std::istream& read(std::istream& in) override { return in; }
};

// Log-normal with the mean and variance of the variable itself.
class LogNRandVar : public RandVar {
public:
  LogNRandVar() : RandVar(dst_lognormal) {}
  double cdf(double x) const override;
  double inverseCdf(double p) const override;
  double pdf(double x) const override;
  std::ostream& print(std::ostream& out) const override;

private:
  // mu and sigma of ln X.
  void logParameters(double& mu, double& sigma) const;
};

// Uniform on [lim[0], lim[1]], or, when the two limits coincide, around the mean with the variance.
class URandVar : public RandVar {
public:
  URandVar() : RandVar(dst_uniform) {}
  double cdf(double x) const override;
  double inverseCdf(double p) const override;
  double pdf(double x) const override;
  std::ostream& print(std::ostream& out) const override;

protected:
  explicit URandVar(distributionT kind) : RandVar(kind) {}
};

// Standard uniform on [0, 1]; reads nothing.
class U01RandVar : public URandVar {
public:
  U01RandVar();
  std::istream& read(std::istream& in) override { return in; }
};

class WeibullRandVar : public RandVar {
public:
  WeibullRandVar() : RandVar(dst_weibull) {}
  double cdf(double x) const override;
  double inverseCdf(double p) const override;
  double pdf(double x) const override;
  std::ostream& print(std::ostream& out) const override;
};

// Triangle on span [xmin, xmax] with the mode span[2] when the span holds exactly three values,
// else the midpoint.
class TriangleRandVar : public RandVar {
public:
  TriangleRandVar() : RandVar(dst_triangle) {}
  double cdf(double x) const override;
  double inverseCdf(double p) const override;
  double pdf(double x) const override;
  std::ostream& print(std::ostream& out) const override;

private:
  struct Shape;
  Shape shape() const;
};

// Empirical distribution: its cdf is the data record evaluated at x.
class ERandVar : public gRandVar {
public:
  // A non-empty name reads the data record from that file.
  explicit ERandVar(const std::string& fileName = std::string());
  std::istream& read(std::istream& in) override;
  double cdf(double x) const override;
  double inverseCdf(double p) const override;
  double pdf(double x) const override;
  std::ostream& print(std::ostream& out) const override;

  SimpleDataInterpolation data;
};

// A new variable of the kind, without parameters for the parametric kinds other than the two
// standard ones; none gives null; constant and unnamed values stop with "Undefined distribution.".
std::unique_ptr<gRandVar> createRandVar(distributionT kind);
// Reads a random-variable block; null when it names none or no distribution.
std::unique_ptr<gRandVar> readRandVar(std::istream& in);

// Approximate standard normal quantile (rational approximation, error below 4.5e-4); p <= 0 gives
// -1e6 and p >= 1 gives 1e6.
double stdNormalQuantile(double p);
// Roots of a2 y^2 + a1 y + a0: 0 roots when a2 = a1 = 0, 1 when a2 = 0, else 2 (complex too).
int solveQuadratic(double a2, double a1, double a0, std::complex<double>& r1,
                   std::complex<double>& r2);
// a <= b within tol (machine epsilon when tol is negative).
bool lessOrNearlyEqual(double a, double b, double tol);

}  // namespace qb
