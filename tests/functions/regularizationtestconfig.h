// Configures a regularization holder from the default regularization file of the repository,
// copied into the test's working folder.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>

#include "functions/regularizationfunctions.h"

namespace qbtest {

// The default file of the repository (tests run in a scratch folder of their own).
inline std::filesystem::path repositoryRegularizationFile() {
  return std::filesystem::path(QB_SOURCE_DIR) / qb::kDefaultRegularizationFile;
}

// Copies the default file into the working folder and returns the copy's name.
inline std::string copyDefaultRegularizationFile() {
  namespace fs = std::filesystem;
  const fs::path copy = fs::current_path() / "RegularizationConfig.txt";
  fs::copy_file(repositoryRegularizationFile(), copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

// r back to its start state, then configured from the copied default file.
inline void configureFromDefaultFile(qb::RegularizationFunctions& r) {
  r.reset();
  r.readConfig(copyDefaultRegularizationFile());
}

// Closed forms of the shapes the default file configures (order 1, every width the default width
// kDefaultFileWidth), scaled to a width c. Each returns the value and writes the derivative to d.
constexpr double kDefaultFileWidth = 0.003;

// The cubic corner x^2 (2w - x)/w^2 on [0, w], meeting 0 and x with value and slope.
inline double cubicCorner(double x, double w, double& d) {
  d = x * (4.0 * w - 3.0 * x) / (w * w);
  return x * x * (2.0 * w - x) / (w * w);
}

// c A(x/c): |x| with the kink rounded on [-c w, c w].
inline double closedFormAbs(double x, double c, double& d, double w = kDefaultFileWidth) {
  const double ax = std::fabs(x), s = (x < 0.0) ? -1.0 : 1.0;
  if (ax >= c * w) {
    d = s;
    return ax;
  }
  double dc = 0.0;
  const double v = cubicCorner(ax, c * w, dc);
  d = s * dc;
  return v;
}

// c P(x/c): max(x, 0) with the corner rounded on [0, c w].
inline double closedFormPositivePart(double x, double c, double& d,
                                     double w = kDefaultFileWidth) {
  if (x <= 0.0) {
    d = 0.0;
    return 0.0;
  }
  if (x >= c * w) {
    d = 1.0;
    return x;
  }
  return cubicCorner(x, c * w, d);
}

// U(t): the clamp to [0, 1] with both corners rounded over w.
inline double closedFormUnitClamp(double t, double& d, double w = kDefaultFileWidth) {
  if (t <= 0.0 || t >= 1.0) {
    d = 0.0;
    return (t <= 0.0) ? 0.0 : 1.0;
  }
  if (t < w) return cubicCorner(t, w, d);
  if (t > 1.0 - w) {
    const double v = 1.0 - cubicCorner(1.0 - t, w, d);
    return v;
  }
  d = 1.0;
  return t;
}

// sqrt(c) R(s/c): sqrt(s) for s >= c w, below it the quadratic through 0 that meets the root
// with value and slope at c w; 0 for s < 0 (at 0 the slope is the quadratic's).
inline double closedFormSqrt(double s, double c, double& d, double w = kDefaultFileWidth) {
  if (s < 0.0) {
    d = 0.0;
    return 0.0;
  }
  const double u = s / c;
  if (u >= w) {
    d = 0.5 / std::sqrt(s);
    return std::sqrt(s);
  }
  const double rw = std::sqrt(w);
  d = (1.5 / rw - u / (w * rw)) / std::sqrt(c);
  return std::sqrt(c) * (1.5 * u / rw - 0.5 * u * u / (w * rw));
}

}  // namespace qbtest
