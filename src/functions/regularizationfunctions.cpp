#include "functions/regularizationfunctions.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "common/fatalerror.h"

void RegularizationFunctions::setKeyedShape(int key, Shape shape) {
  keyed_[key] = std::move(shape);
}

bool RegularizationFunctions::hasKeyedShape(int key) const {
  const auto it = keyed_.find(key);
  return (it != keyed_.end()) && static_cast<bool>(it->second);
}

double RegularizationFunctions::evaluateKeyed(int key, double x, double* d, bool want) const {
  const auto it = keyed_.find(key);
  if ((it == keyed_.end()) || !it->second)
    QB_PAUSED_ERROR("regularization shape " + std::to_string(key) + " is not set up\n");
  return it->second(x, d, want);
}

double RegularizationFunctions::absoluteValue(double x, double* d, bool want, double c) const {
  return c * evaluateKeyed(kAbsoluteValue, x / c, d, want);
}

double RegularizationFunctions::positivePart(double x, double* d, bool want, double c) const {
  if (c > 0.0) return c * evaluateKeyed(kPositivePart, x / c, d, want);
  const bool positive = x > 0.0;
  if (want && (d != nullptr)) *d = positive ? 1.0 : 0.0;
  return positive ? x : 0.0;
}

double RegularizationFunctions::unitClamp(double x, double* d, bool want, double c) const {
  const double value = evaluateKeyed(kUnitClamp, x / c, d, want);
  if (want && (d != nullptr)) *d /= c;
  return value;
}

double RegularizationFunctions::squareRoot(double x, double* d, bool want, double c) const {
  const double rootC = std::sqrt(c);
  const double value = evaluateKeyed(kSquareRoot, x / c, d, want);
  if (want && (d != nullptr)) *d /= rootC;
  return rootC * value;
}

namespace {

std::unique_ptr<RegularizationFunctions>& globalInstanceSlot() {
  static std::unique_ptr<RegularizationFunctions> instance =
      std::make_unique<RegularizationFunctions>();
  return instance;
}

} // namespace

RegularizationFunctions& globalRegularizationFunctions() { return *globalInstanceSlot(); }

void resetGlobalRegularizationFunctions() {
  globalInstanceSlot() = std::make_unique<RegularizationFunctions>();
}

double regularizedAbs(double x, double* d, bool want, double c) {
  return globalRegularizationFunctions().absoluteValue(x, d, want, c);
}

double regularizedPositivePart(double x, double* d, bool want, double c) {
  return globalRegularizationFunctions().positivePart(x, d, want, c);
}

double regularizedSqrt(double x, double* d, bool want, double c) {
  return globalRegularizationFunctions().squareRoot(x, d, want, c);
}
