// The statistics modes' inner loops against plain loops doing the same arithmetic:
// - "-sven": one time step of the strength loop (superposition of the six load-case responses and
//   the quadratic measure) for every direction of a 20 x 40 table, against a loop over contiguous
//   arrays laid out per component;
// - "-stat": the two-point accumulation of one new sample against a realization that holds 400
//   points (20 x 20 grid, three components), against a loop updating the five sums per pair in
//   flat arrays indexed by the squared index length.
// Neither side reads a clock or allocates per step or pair after warm-up; the smoke run checks
// that both sides give the same numbers bit for bit and that ours allocates nothing.
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "stats/phy_statsystem_config.h"
#include "stats/sveoperate.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

constexpr int kRows = 20, kColumns = 40, kDirections = kRows * kColumns;
constexpr int kSide = 20, kPoints = kSide * kSide, kComponents = 3;

// The plain step: weights per load case in one array each.
void plainStep(const std::vector<double>& weightsByCase, const double (&r)[6][3],
               const double (&m)[3], double shearWeight, std::vector<double>& strengths) {
  const double* w[6];
  for (int k = 0; k < 6; ++k) w[k] = weightsByCase.data() + k * kDirections;
  for (int d = 0; d < kDirections; ++d) {
    double N[3];
    for (int i = 0; i < 3; ++i) {
      double sum = 0.0;
      for (int k = 0; k < 6; ++k) sum += w[k][d] * r[k][i];
      N[i] = sum;
    }
    const double sn = N[0] * m[0] + N[1] * m[1] + N[2] * m[2];
    const double t0 = N[0] - sn * m[0], t1 = N[1] - sn * m[1], t2 = N[2] - sn * m[2];
    const double tau = std::sqrt(t0 * t0 + t1 * t1 + t2 * t2);
    double sq = (shearWeight * tau) * (shearWeight * tau);
    if (sn > 0) sq += sn * sn;
    const double e = std::sqrt(sq);
    if (e > 0 && 1.0 / e < strengths[d]) strengths[d] = 1.0 / e;
  }
}

// The plain pair loop: samples of the realization in point order, sums by squared index length.
struct PlainPairs {
  std::vector<double> samples; // kPoints x kComponents
  std::vector<int> x, y;
  std::vector<int> counts;
  std::vector<double> sums; // per squared length: 5 x kComponents

  void add(int a, int b) {
    const int dx = x[b] - x[a], dy = y[b] - y[a];
    const int s = dx * dx + dy * dy;
    ++counts[s];
    double* e = sums.data() + static_cast<std::size_t>(s) * 5 * kComponents;
    const double* va = samples.data() + a * kComponents;
    const double* vb = samples.data() + b * kComponents;
    for (int i = 0; i < kComponents; ++i) {
      e[i] += va[i] * vb[i];
      e[kComponents + i] += va[i];
      e[2 * kComponents + i] += vb[i];
      e[3 * kComponents + i] += va[i] * va[i];
      e[4 * kComponents + i] += vb[i] * vb[i];
    }
  }
  void newSample(int p) {
    for (int g = 0; g < kPoints; ++g) {
      add(g, p);
      add(p, g);
    }
  }
};

double sampleValue(int p, int i) { return std::sin(0.37 * p + 1.3 * i) + 0.1 * i; }

std::unique_ptr<PhyStatSystem> makeSystem() {
  auto system = std::make_unique<PhyStatSystem>();
  std::istringstream config("{ -name b -x 0 19 -y 0 19 -domain { crdtype cart incremtypex u "
                            "incremtypey u approach 0 delx 1 dely 1 } }");
  system->read(config);
  for (int p = 0; p < kPoints; ++p) {
    std::vector<double> v(kComponents);
    for (int i = 0; i < kComponents; ++i) v[i] = sampleValue(p, i);
    system->addPoint(p, {{p % kSide, p / kSide}}, v, revgLoc(), 0, "", true);
  }
  return system;
}

PlainPairs makePlain() {
  PlainPairs plain;
  for (int p = 0; p < kPoints; ++p) {
    plain.x.push_back(p % kSide);
    plain.y.push_back(p / kSide);
    for (int i = 0; i < kComponents; ++i) plain.samples.push_back(sampleValue(p, i));
  }
  const int maxSquared = 2 * (kSide - 1) * (kSide - 1);
  plain.counts.assign(maxSquared + 1, 0);
  plain.sums.assign(static_cast<std::size_t>(maxSquared + 1) * 5 * kComponents, 0.0);
  return plain;
}

// Ours and the plain sums agree bit for bit for every separation class.
bool samePairSums(const PhyStatSystem& system, const PlainPairs& plain) {
  int classes = 0;
  for (std::size_t s = 0; s < plain.counts.size(); ++s)
    if (plain.counts[s] > 0) ++classes;
  if (classes != static_cast<int>(system.isoDistances.size())) return false;
  for (const auto& entry : system.isoDistances) {
    const std::size_t s = static_cast<std::size_t>(entry.first);
    const SeparationEntry& e = entry.second;
    if (e.count != plain.counts[s]) return false;
    const double* p = plain.sums.data() + s * 5 * kComponents;
    const std::vector<double>* ours[5] = {&e.products, &e.first, &e.second, &e.firstSquares,
                                          &e.secondSquares};
    for (int f = 0; f < 5; ++f)
      if (std::memcmp(ours[f]->data(), p + f * kComponents, kComponents * sizeof(double)) != 0)
        return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("statistics modes: strength step and two-point accumulation vs plain loops",
                      opt);

  // ---- the strength step ----
  SvenSettings settings;
  settings.linearCriterion = false;
  settings.shearWeight = 1.3;
  std::vector<double> weights(6 * kDirections), weightsByCase(6 * kDirections);
  for (int d = 0; d < kDirections; ++d)
    for (int k = 0; k < 6; ++k) {
      const double w = std::cos(0.013 * d + 0.7 * k);
      weights[d * 6 + k] = w;
      weightsByCase[k * kDirections + d] = w;
    }
  double r[6][3];
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 3; ++i) r[k][i] = std::sin(0.5 * k + i);
  const double m[3] = {0.48, 0.6, 0.64};
  std::vector<double> ours(kDirections, kSvenNoStrength), base(kDirections, kSvenNoStrength);
  svenStepStrengths(settings, weights.data(), kDirections, r, m, ours.data());
  plainStep(weightsByCase, r, m, settings.shearWeight, base);
  rep.check(std::memcmp(ours.data(), base.data(), sizeof(double) * kDirections) == 0,
            "the strength step equals the plain loop bit for bit");
  {
    qbtest::AllocationWatch watch;
    for (int k = 0; k < 5; ++k)
      svenStepStrengths(settings, weights.data(), kDirections, r, m, ours.data());
    // Read before the check's text is made.
    const bool none = watch.count() == 0;
    rep.check(none, "the strength step allocates nothing");
  }
  rep.add(qbbench::comparePair(
      "sven step, 20 x 40 directions", opt,
      [&] {
        svenStepStrengths(settings, weights.data(), kDirections, r, m, ours.data());
        qbbench::keep(ours[kDirections - 1]);
      },
      [&] {
        plainStep(weightsByCase, r, m, settings.shearWeight, base);
        qbbench::keep(base[kDirections - 1]);
      }));

  // ---- the two-point accumulation ----
  const int newPoint = 7 * kSide + 11;
  {
    // Both sides from the same start: every point's new sample in point order.
    auto system = makeSystem();
    PlainPairs plain = makePlain();
    for (int p = 0; p < kPoints; ++p) {
      for (int g = 0; g <= p; ++g) {
        plain.add(g, p);
        plain.add(p, g);
      }
    }
    rep.check(samePairSums(*system, plain), "the pair sums equal the plain loop bit for bit");
    system->addCommonPoint(system->points.at(newPoint).point, 0, revgLoc());
    plain.newSample(newPoint);
    rep.check(samePairSums(*system, plain), "one more sample: still bit for bit");
  }
  auto system = makeSystem();
  PlainPairs plain = makePlain();
  const StatPt point = system->points.at(newPoint).point;
  system->addCommonPoint(point, 0, revgLoc());
  {
    qbtest::AllocationWatch watch;
    for (int k = 0; k < 5; ++k) system->addCommonPoint(point, 0, revgLoc());
    const bool none = watch.count() == 0;
    rep.check(none, "the pair accumulation allocates nothing after warm-up");
  }
  rep.add(qbbench::comparePair(
      "pairs of one sample, 400 points", opt,
      [&] {
        system->addCommonPoint(point, 0, revgLoc());
        qbbench::keep(system->isoDistances.begin()->second.count);
      },
      [&] {
        plain.newSample(newPoint);
        qbbench::keep(plain.counts[0]);
      }));
  return rep.finish();
}
