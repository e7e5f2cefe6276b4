// Electromagnetic material evaluations at points, against plain code doing the same work, run
// interleaved.
//
// Generic numbers: gNumberL3::evaluate of a constant number (the answer is known, nothing is
// evaluated) against reading the stored dependence; gScalar::evaluate of a random input with a
// cheap random field (a linear function of the coordinates) at changing points, against plain code
// that scales the coordinates, asks the same field and forms 10^e with e from the triangular
// distribution. Repeated calls must allocate nothing.
#include <cmath>
#include <random>
#include <vector>

#include "common/phymath.h"
#include "functions/phytensorfieldrandom.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/gtensorfld.h"

using namespace qb;

namespace {

constexpr int kPoints = 256;

// r_k(y) = c_k + y_0 - 0.5 y_1 + 0.25 y_2: cheap, so that the evaluation around it is measured.
class CheapRandomField : public CrdDependentFunc {
public:
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override {
    values.resize(3);
    const double base = x[0] - 0.5 * x[1] + 0.25 * x[2];
    for (std::size_t k = 0; k < 3; ++k) values[k] = 0.1 * static_cast<double>(k) + base;
  }
  void derivative(const std::vector<double>&, std::vector<double>&, int, int) override {}
};

CheapRandomField& field() {
  static CheapRandomField f;
  return f;
}

RandomInputSource benchRandomInput() {
  RandomInputSource source;
  source.evaluator = &field();
  source.maxX = 2.0;
  source.coordinateCount = 3;
  source.exponentBound = 1.5;
  return source;
}

} // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Electromagnetic material evaluations against plain code", opt);

  // --- A constant level-3 number.
  gNumberL3 constant;
  constant.numbers.resize(2);
  for (gNumberL2& e : constant.numbers) e.numbers.resize(2);
  constant.valueDependence = vd_c;
  int storedDependence = vd_c;
  auto oursConstant = [&] {
    const valDepT d = constant.evaluate(nullptr);
    qbbench::keep(d);
  };
  auto baseConstant = [&] {
    qbbench::keep(storedDependence);
    const int d = storedDependence == vd_z || storedDependence == vd_c ? storedDependence : -1;
    qbbench::keep(d);
  };
  rep.check(constant.evaluate(nullptr) == vd_c, "a constant number stays constant");

  // --- A random input at changing points.
  setRandomInputLookup(&benchRandomInput);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
  std::vector<double> points(3 * kPoints);
  for (double& x : points) x = coordinate(rng);
  gScalar scalar(2.5);
  scalar.randomIndex = 2;
  int next = 0;
  double oursSum = 0.0;
  auto oursRandom = [&] {
    const gEvalPoint at{&points[static_cast<std::size_t>(3 * next)], 3, nullptr, nullptr};
    next = (next + 1) % kPoints;
    valDepT d = vd_neval;
    const double v = scalar.evaluate(d, &at);
    oursSum += v;
    qbbench::keep(v);
  };
  std::vector<double> y(3), r(3);
  int plainNext = 0;
  double baseSum = 0.0;
  auto baseRandom = [&] {
    const double* x = &points[static_cast<std::size_t>(3 * plainNext)];
    plainNext = (plainNext + 1) % kPoints;
    // The run's data are read per call, as ours does (not folded in as constants).
    const RandomInputSource source = randomInputLookup()();
    for (int i = 0; i < source.coordinateCount; ++i)
      y[static_cast<std::size_t>(i)] = x[i] * 0.5 / source.maxX;
    source.evaluator->evaluate(y, r);
    const double g = r[2];
    const double b = source.exponentBound;
    const double u = (std::erf(g / std::sqrt(2.0)) + 1.0) / 2.0;
    const double e = 0.5 > u ? -b + b * std::sqrt(u / 0.5) : b - b * std::sqrt((1.0 - u) / 0.5);
    const double v = 2.5 * std::pow(10.0, e);
    baseSum += v;
    qbbench::keep(v);
  };

  // The two sides agree point by point over one sweep.
  bool same = true;
  for (int p = 0; p < kPoints; ++p) {
    const double before = oursSum, plainBefore = baseSum;
    oursRandom();
    baseRandom();
    same = same && std::abs((oursSum - before) - (baseSum - plainBefore)) <=
                       1e-12 * std::abs(baseSum - plainBefore);
  }
  rep.check(same, "random inputs equal the plain values");
  {
    const qbtest::AllocationWatch watch;
    for (int i = 0; i < 100; ++i) {
      oursRandom();
      oursConstant();
    }
    const auto allocations = watch.count();
    rep.check(allocations == 0, "repeated evaluations allocate nothing");
  }

  rep.add(qbbench::comparePair("gNumberL3::evaluate of a constant number", opt, oursConstant,
                               baseConstant));
  rep.add(qbbench::comparePair("gScalar::evaluate of a random input, cheap field", opt, oursRandom,
                               baseRandom));
  setRandomInputLookup(nullptr);
  return rep.finish();
}
