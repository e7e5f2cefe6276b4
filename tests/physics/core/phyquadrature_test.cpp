#include "physics/core/phyquadrature.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/coordmanager.h"
#include "numerics/phygauss.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/quadraturetables.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Rules of every order up to the given maxima in dimensions 1 to 3, built directly.
using Tables = qbtest::RunQuadratureTables;

// A cell with a base of dimension D and the given extrusion directions. A point keeps its index
// and coordinates; its weight factor is 1 + its first base coordinate (0 without one).
class FakeCell : public QuadratureCell {
public:
  FakeCell(int d, std::vector<int> directions) : D(d) {
    for (int k : directions) sample.beta[k] = 0.5;
    sample.setComputed(true);
  }
  int dimCellBase() const override { return D; }
  const QuadPointCrd& sampleQuadCrd() const override { return sample; }
  void storeIntegrationOrder(const PhyAlphaBeta& order) override {
    stored = order;
    ++stores;
  }
  void setUpPoint(ptCoords& point, const PhyAlphaBeta& index,
                  const QuadPointCrd& coordinates) override {
    point.quadC.int_number = index;
    point.quadC.Alpha = coordinates;
    ++setUps;
  }
  double quadWeightFunction(const ptCoords& point, int intType) override {
    lastType = intType;
    const auto& a = point.quadC.Alpha.alphaB;
    return 1.0 + (a.empty() ? 0.0 : a[0]);
  }
  QuadratureBuild* lastBuild() override { return keeps ? &build : nullptr; }

  int D;
  bool keeps = false; // keeps the record of its last build
  QuadratureBuild build;
  int setUps = 0;
  QuadPointCrd sample;
  PhyAlphaBeta stored;
  int stores = 0;
  int lastType = 0;
};

PhyAlphaBeta orderOf(std::vector<int> base, std::map<int, int> beta) {
  PhyAlphaBeta o;
  o.alphaB = std::move(base);
  o.beta = std::move(beta);
  return o;
}

struct Result {
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights, extWeights, baseWeights;
  PhyAlphaBeta counts;
  bool ok = false;
};

Result run(FakeCell& cell, PhyAlphaBeta order, int intType, const double* fixed = nullptr,
           bool verbose = false, bool fallback = false, unsigned char separate = 0) {
  Result r;
  r.ok = getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                      r.baseWeights, separate, intType, r.counts, fixed, verbose,
                                      fallback);
  return r;
}

int len(const VECTOR& v) { return static_cast<int>(v.size()); }

double fact(int n) { return std::tgamma(n + 1.0); }

// Integral of x^a y^b (z^c) over the unit triangle (tetrahedron) with vertices 0 and e_i.
double simplexMonomial(const std::vector<int>& powers) {
  double num = 1.0;
  int sum = 0;
  for (int p : powers) {
    num *= fact(p);
    sum += p;
  }
  return num / fact(sum + static_cast<int>(powers.size()));
}

// Sum over the points of weight * x^powers * (extrusion coordinate)^e.
double integrate(const Result& r, const std::vector<int>& powers, const std::map<int, int>& ext) {
  double sum = 0.0;
  for (std::size_t q = 0; q < r.points.size(); ++q) {
    const QCoord& c = r.points[q]->quadC;
    double v = r.weights(static_cast<int>(q));
    for (std::size_t k = 0; k < powers.size(); ++k) v *= std::pow(c.Alpha.alphaB[k], powers[k]);
    for (const auto& [key, e] : ext) v *= std::pow(c.Alpha.beta.at(key), e);
    sum += v;
  }
  return sum;
}

// Every monomial of total base degree <= baseOrder times t^e, e <= extOrder, integrates to its
// closed form over the simplex times [0, 1]; with the tables and with generated rules.
TEST(QuadPointsWeightFunctionsTest, ProductRulesIntegrateMonomialsExactly) {
  struct Case {
    int D, baseOrder, extOrder;
  };
  for (bool tabled : {true, false}) {
    Tables tables(tabled ? 6 : 0, tabled ? 6 : 0, tabled ? 5 : 0);
    for (const Case& c : {Case{2, 6, 4}, Case{3, 5, 3}}) {
      FakeCell cell(c.D, {1});
      const Result r = run(cell, orderOf({c.baseOrder}, {{1, c.extOrder}}), 5);
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(len(r.weights), static_cast<int>(r.points.size()));
      const int nB = getNumQuadPts(c.D, c.baseOrder);
      EXPECT_EQ(r.counts.alphaB, std::vector<int>{nB});
      EXPECT_EQ(r.counts.beta.at(1) * nB, static_cast<int>(r.points.size()));
      for (int a = 0; a <= c.baseOrder; ++a)
        for (int b = 0; a + b <= c.baseOrder; ++b)
          for (int z = 0; a + b + z <= c.baseOrder; ++z) {
            if (c.D == 2 && z > 0) continue;
            std::vector<int> powers = {a, b};
            if (c.D == 3) powers.push_back(z);
            for (int e = 0; e <= c.extOrder; ++e)
              EXPECT_NEAR(integrate(r, powers, {{1, e}}), simplexMonomial(powers) / (e + 1.0),
                          1e-13)
                  << "D " << c.D << " tabled " << tabled << " powers " << a << b << z << " e "
                  << e;
          }
    }
  }
}

// Two extrusion directions over a segment base: x^a s^b t^c over the unit cube.
TEST(QuadPointsWeightFunctionsTest, TwoExtrusionsIntegrateOverTheCube) {
  Tables tables(6, 0, 0);
  FakeCell cell(1, {2, 5});
  const Result r = run(cell, orderOf({3}, {{2, 2}, {5, 4}}), 1, nullptr, false, false, 2);
  ASSERT_TRUE(r.ok);
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= 2; ++b)
      for (int c = 0; c <= 4; ++c)
        EXPECT_NEAR(integrate(r, {a}, {{2, b}, {5, c}}), 1.0 / ((a + 1) * (b + 1) * (c + 1)),
                    1e-13);
  // Numbering: base innermost, then the second direction, then the first.
  const int nB = r.counts.alphaB[0], c2 = r.counts.beta.at(5);
  ASSERT_EQ(static_cast<int>(r.points.size()), nB * r.counts.beta.at(2) * c2);
  const int q = (1 * c2 + 2) * nB + 1;
  EXPECT_EQ(r.points[q]->quadC.int_number.alphaB, std::vector<int>{1});
  EXPECT_EQ(r.points[q]->quadC.int_number.beta, (std::map<int, int>{{2, 1}, {5, 2}}));
  // Separate weights: the base weights (factor 1) and the products of the two 1-D rules.
  ASSERT_EQ(len(r.extWeights), r.counts.beta.at(2) * c2);
  for (int j = 0; j < nB; ++j)
    for (int e = 0; e < len(r.extWeights); ++e)
      EXPECT_DOUBLE_EQ(r.weights(e * nB + j), r.baseWeights(j) * r.extWeights(e));
}

TEST(QuadPointsWeightFunctionsTest, EdgeCases) {
  Tables tables(4, 4, 3);
  {
    // Base of dimension 0 without extrusion: one point of weight 1 x the cell's factor.
    FakeCell cell(0, {});
    const Result r = run(cell, orderOf({3}, {}), 2);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_DOUBLE_EQ(r.weights(0), 1.0);
    EXPECT_EQ(cell.lastType, 2);
    EXPECT_TRUE(cell.stored.alphaB.empty());
  }
  {
    // No base order, one extrusion of order 3: the 1-D rule alone, with the factor (type 3 on a
    // segment base: 1 x 1/1!).
    FakeCell cell(1, {4});
    const Result r = run(cell, orderOf({}, {{4, 3}}), 3);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.counts.alphaB, std::vector<int>{1});
    blitz::Array<VECTOR, 1> x;
    VECTOR w;
    const int n = getQuadPts(1, 3, x, w);
    ASSERT_EQ(static_cast<int>(r.points.size()), n);
    for (int e = 0; e < n; ++e) {
      EXPECT_DOUBLE_EQ(r.weights(e), w(e));
      EXPECT_DOUBLE_EQ(r.points[e]->quadC.Alpha.beta.at(4), x(e)(0));
      EXPECT_TRUE(r.points[e]->quadC.Alpha.alphaB.empty());
    }
  }
  {
    // Nothing to integrate: false, no points, even when the array held some.
    FakeCell cell(2, {});
    Result r;
    r.points.push_back(std::make_unique<ptCoords>());
    PhyAlphaBeta order = orderOf({}, {});
    EXPECT_FALSE(getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                              r.baseWeights, 0, 1, r.counts, nullptr, true,
                                              false));
    EXPECT_TRUE(r.points.empty());
    EXPECT_EQ(cell.stores, 1);
  }
  {
    // A fixed extrusion coordinate: only base points, every direction at it, indices -1, counts'
    // beta untouched.
    FakeCell cell(2, {1, 3});
    Result r;
    r.counts.beta = {{7, 9}};
    const double fixed = 0.25;
    PhyAlphaBeta order = orderOf({2}, {{1, 2}, {3, 3}});
    ASSERT_TRUE(getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                             r.baseWeights, 0, 1, r.counts, &fixed, true, false));
    EXPECT_EQ(static_cast<int>(r.points.size()), getNumQuadPts(2, 2));
    EXPECT_EQ(r.counts.beta, (std::map<int, int>{{7, 9}}));
    EXPECT_EQ(order.beta, (std::map<int, int>{{1, 0}, {3, 0}}));
    for (const auto& p : r.points) {
      EXPECT_EQ(p->quadC.Alpha.beta, (std::map<int, double>{{1, 0.25}, {3, 0.25}}));
      EXPECT_EQ(p->quadC.int_number.beta, (std::map<int, int>{{1, -1}, {3, -1}}));
    }
  }
  {
    // Tetrahedron base, type 5: every weight is the base weight over 6.
    FakeCell cell(3, {});
    const Result r = run(cell, orderOf({3}, {}), 5);
    const VECTOR w = tables.pre.integrationWeights(3, 3);
    ASSERT_EQ(len(r.weights), len(w));
    for (int i = 0; i < len(w); ++i) EXPECT_DOUBLE_EQ(r.weights(i), w(i) / 6.0);
  }
  {
    // Base index innermost: with one extrusion the first nB points share extrusion index 0.
    FakeCell cell(2, {1});
    const Result r = run(cell, orderOf({2}, {{1, 2}}), 1);
    const int nB = r.counts.alphaB[0];
    for (int q = 0; q < static_cast<int>(r.points.size()); ++q) {
      EXPECT_EQ(r.points[q]->quadC.int_number.beta.at(1), q / nB);
      EXPECT_EQ(r.points[q]->quadC.int_number.alphaB[0], q % nB);
    }
  }
  {
    // Missing orders: with the fallback a direction takes the base order, or the order of
    // direction 0 once that was seen; a negative order leaves the direction out.
    FakeCell cell(2, {0, 1, 2});
    PhyAlphaBeta order = orderOf({2}, {{0, 3}, {2, -1}});
    Result r;
    ASSERT_TRUE(getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                             r.baseWeights, 0, 1, r.counts, nullptr, false, true));
    EXPECT_EQ(order.beta, (std::map<int, int>{{0, 3}, {1, 3}}));
    EXPECT_EQ(cell.stored.beta, order.beta);
    FakeCell first(2, {1});
    PhyAlphaBeta baseOnly = orderOf({2}, {});
    ASSERT_TRUE(getQuadPointsWeightFunctions(first, baseOnly, r.points, r.weights, r.extWeights,
                                             r.baseWeights, 0, 1, r.counts, nullptr, false, true));
    EXPECT_EQ(baseOnly.beta, (std::map<int, int>{{1, 2}}));
  }
  {
    // Separate weights asked with 1 are ignored when base weights are already there.
    FakeCell cell(2, {1});
    Result r;
    r.baseWeights.resize(1);
    r.baseWeights = 42.0;
    PhyAlphaBeta order = orderOf({2}, {{1, 2}});
    ASSERT_TRUE(getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                             r.baseWeights, 1, 2, r.counts, nullptr, false, false));
    EXPECT_EQ(len(r.baseWeights), 1);
    EXPECT_EQ(r.baseWeights(0), 42.0);
    EXPECT_EQ(len(r.extWeights), 0);
    // Asked with 1 on empty base weights: base weight x factor (type 2: (1 + x) / 2).
    Result s = run(cell, orderOf({2}, {{1, 2}}), 2, nullptr, false, false, 1);
    const VECTOR bw = tables.pre.integrationWeights(2, 2);
    ASSERT_EQ(len(s.baseWeights), len(bw));
    for (int j = 0; j < len(bw); ++j) {
      const double x = s.points[j]->quadC.Alpha.alphaB[0];
      EXPECT_DOUBLE_EQ(s.baseWeights(j), bw(j) * (1.0 + x) / 2.0);
    }
    EXPECT_EQ(len(s.extWeights), s.counts.beta.at(1));
  }
  {
    // An extrusion order equal to the table size is generated when not verbose.
    FakeCell cell(2, {1});
    const Result r = run(cell, orderOf({2}, {{1, 5}}), 1);
    EXPECT_EQ(r.counts.beta.at(1), getNumQuadPts(1, 5));
  }
}

TEST(QuadPointsWeightFunctionsTest, Failures) {
  Tables tables(4, 4, 3);
  FakeCell cell(2, {1});
  QB_EXPECT_FATAL(run(cell, orderOf({2}, {{1, 5}}), 1, nullptr, true),
                  "increase precompute orders, for quad points orderExt >= "
                  "phyConf->preCompute->m_Integration_ngpts(1).size()!\n");
  QB_EXPECT_FATAL(run(cell, orderOf({5}, {{1, 2}}), 1, nullptr, true),
                  "increase precompute orders, for quad points orderBase >= "
                  "phyConf->preCompute->m_Integration_ngpts(dimCellBase).size()!\n");
  QB_EXPECT_FATAL(run(cell, orderOf({2}, {}), 1),
                  "pos in sample quad point not found in int order\n");
  FakeCell three(1, {1, 2, 3});
  QB_EXPECT_FATAL(run(three, orderOf({2}, {{1, 1}, {2, 1}, {3, 1}}), 1),
                  "Update the function quad points for more number of extrusions are also set\n");
  QB_EXPECT_FATAL(run(cell, orderOf({2, 3}, {{1, 1}}), 1), "(alphaBase.size() != 1)\n");
  QB_EXPECT_FATAL(
      {
        Result r;
        PhyAlphaBeta order = orderOf({2}, {{1, 1}});
        std::vector<VECTOR> global;
        getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                     r.baseWeights, 0, 1, r.counts, nullptr, false, false,
                                     &global);
      },
      "Update the function so that a vector of global coordinates for the base part is sent out, "
      "so in future calls to the function that can be used\n");
}

// The diagnostics before a stop go to standard output.
TEST(QuadPointsWeightFunctionsTest, DiagnosticsBeforeAStop) {
  Tables tables(4, 4, 3);
  FakeCell cell(2, {1});
  testing::internal::CaptureStdout();
  const auto stop = qbtest::fatalStopOf([&] { run(cell, orderOf({2}, {{1, 7}}), 1, nullptr, true); });
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(stop.has_value());
  EXPECT_NE(out.find("dimExt\t1\norderExt\t7\nphyConf->preCompute->m_Integration_ngpts(1).size()\t5\n"),
            std::string::npos)
      << out;
}

// A rebuild with the same order reuses every point: no allocation at all.
TEST(QuadPointsWeightFunctionsTest, RebuildWithTheSameOrderAllocatesNothing) {
  Tables tables(6, 6, 5);
  for (int D : {2, 3}) {
    FakeCell cell(D, D == 2 ? std::vector<int>{1} : std::vector<int>{});
    PhyAlphaBeta order = orderOf({D == 2 ? 6 : 5}, D == 2 ? std::map<int, int>{{1, 4}}
                                                         : std::map<int, int>{});
    Result r;
    for (int warm = 0; warm < 2; ++warm)
      ASSERT_TRUE(getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                               r.baseWeights, 0, 2, r.counts, nullptr, true,
                                               false));
    const ptCoords* first = r.points[0].get();
    qbtest::AllocationWatch watch;
    ASSERT_TRUE(getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                             r.baseWeights, 0, 2, r.counts, nullptr, true, false));
    EXPECT_EQ(watch.count(), 0u) << "D " << D;
    EXPECT_EQ(r.points[0].get(), first);
  }
}

// A cell that keeps its last build: a rebuild with the same order and options sets no point up
// again and gives the same points, weights and counts; anything that changed what the build
// depends on, or that touched its points, sets every point up again.
TEST(QuadPointsWeightFunctionsTest, RebuildReusesTheCellsLastBuildOnlyWhileItStillHolds) {
  Tables tables(6, 6, 5);
  struct Step {
    const char* name;
    std::function<void(FakeCell&, Result&, PhyAlphaBeta&, int&, double&)> change;
    bool reused;
  };
  using R = Result;
  const std::vector<Step> steps = {
      {"nothing changed", [](FakeCell&, R&, PhyAlphaBeta&, int&, double&) {}, true},
      {"caller overwrote the weights and counts",
       [](FakeCell&, R& r, PhyAlphaBeta&, int&, double&) {
         r.weights = -1.0;
         r.counts.alphaB.clear();
         r.counts.beta.clear();
       },
       true},
      {"cell invalidated its record",
       [](FakeCell& c, R&, PhyAlphaBeta&, int&, double&) { c.build.invalidate(); }, false},
      {"another order", [](FakeCell&, R&, PhyAlphaBeta& o, int&, double&) { o.beta[1] = 2; },
       false},
      {"another integration type", [](FakeCell&, R&, PhyAlphaBeta&, int& t, double&) { t = 5; },
       false},
      {"a point was reset",
       [](FakeCell&, R& r, PhyAlphaBeta&, int&, double&) { r.points[3]->resetKeepingStorage(); },
       false},
      {"a point was assigned over",
       [](FakeCell&, R& r, PhyAlphaBeta&, int&, double&) { *r.points[0] = *r.points[1]; }, false},
      {"a point was replaced",
       [](FakeCell&, R& r, PhyAlphaBeta&, int&, double&) {
         r.points.back() = std::make_unique<ptCoords>();
       },
       false},
      {"a point's Cartesian coordinate was set",
       [](FakeCell&, R& r, PhyAlphaBeta&, int&, double&) {
         CoordManager manager;
         manager.setUp(true, 3, 2);
         setCoordManager(&manager);
         r.points[2]->setCartesianCrd(std::vector<double>{0.1, 0.2, 0.3});
         setCoordManager(nullptr);
       },
       false},
      {"another cell built into the points",
       [](FakeCell&, R& r, PhyAlphaBeta&, int&, double&) {
         FakeCell other(2, {1});
         other.keeps = true;
         PhyAlphaBeta o = orderOf({4}, {{1, 3}}); // the same request: only the cell differs
         getQuadPointsWeightFunctions(other, o, r.points, r.weights, r.extWeights, r.baseWeights,
                                      0, 2, r.counts, nullptr, true, false);
       },
       false},
      {"separate weights asked", [](FakeCell&, R&, PhyAlphaBeta&, int&, double& sep) { sep = 2; },
       false},
  };
  for (const Step& step : steps) {
    FakeCell cell(2, {1});
    cell.keeps = true;
    PhyAlphaBeta order = orderOf({4}, {{1, 3}});
    int intType = 2;
    double separate = 0;
    Result r;
    auto build = [&] {
      return getQuadPointsWeightFunctions(cell, order, r.points, r.weights, r.extWeights,
                                          r.baseWeights, static_cast<unsigned char>(separate),
                                          intType, r.counts, nullptr, true, false);
    };
    ASSERT_TRUE(build());
    const int n = static_cast<int>(r.points.size());
    ASSERT_EQ(cell.setUps, n);
    step.change(cell, r, order, intType, separate);
    cell.setUps = 0;
    ASSERT_TRUE(build()) << step.name;
    // What a cell without a record builds for the same request.
    FakeCell fresh(2, {1});
    PhyAlphaBeta freshOrder = order;
    const Result expected = run(fresh, freshOrder, intType, nullptr, true, false,
                                static_cast<unsigned char>(separate));
    EXPECT_EQ(cell.setUps, step.reused ? 0 : static_cast<int>(expected.points.size()))
        << step.name;
    ASSERT_EQ(r.points.size(), expected.points.size()) << step.name;
    ASSERT_EQ(len(r.weights), len(expected.weights)) << step.name;
    for (int q = 0; q < len(r.weights); ++q) {
      EXPECT_EQ(r.weights(q), expected.weights(q)) << step.name << " point " << q;
      EXPECT_EQ(r.points[q]->quadC.Alpha.alphaB, expected.points[q]->quadC.Alpha.alphaB);
      EXPECT_EQ(r.points[q]->quadC.Alpha.beta, expected.points[q]->quadC.Alpha.beta);
      EXPECT_EQ(r.points[q]->quadC.int_number.alphaB, expected.points[q]->quadC.int_number.alphaB);
      EXPECT_EQ(r.points[q]->quadC.int_number.beta, expected.points[q]->quadC.int_number.beta);
    }
    EXPECT_EQ(r.counts.alphaB, expected.counts.alphaB) << step.name;
    EXPECT_EQ(r.counts.beta, expected.counts.beta) << step.name;
    EXPECT_EQ(cell.stored.beta, order.beta) << step.name;
    if (step.reused) {
      // A reused build allocates nothing either.
      qbtest::AllocationWatch watch;
      ASSERT_TRUE(build());
      EXPECT_EQ(watch.count(), 0u) << step.name;
    }
  }
}

// Every setter of a point, an assignment and a reset take the point out of its build.
TEST(QuadPointsWeightFunctionsTest, ChangesOfAPointClearItsBuildStamp) {
  Tables tables(4, 4, 3);
  FakeCell cell(2, {});
  cell.keeps = true;
  Result r = run(cell, orderOf({2}, {}), 1);
  ASSERT_GE(r.points.size(), 3u);
  const std::uint64_t stamp = r.points[0]->quadratureStamp;
  EXPECT_NE(stamp, 0u);
  for (const auto& p : r.points) EXPECT_EQ(p->quadratureStamp, stamp);
  ptCoords copy(*r.points[0]);
  EXPECT_EQ(copy.quadratureStamp, 0u);
  *r.points[0] = copy;
  r.points[1]->resetKeepingStorage();
  r.points[2]->setInteriorCell(nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.points[i]->quadratureStamp, 0u) << i;
  // A second build of another cell stamps differently.
  FakeCell other(2, {});
  other.keeps = true;
  Result s = run(other, orderOf({2}, {}), 1);
  EXPECT_NE(s.points[0]->quadratureStamp, stamp);
}

// A build with nothing to integrate hands the points it held to the run's spare points, so that
// the next build (of any cell) sets them up instead of making new ones.
TEST(QuadPointsWeightFunctionsTest, AnEmptyBuildGivesItsPointsToTheSparePoints) {
  Tables tables(4, 4, 3);
  IntCellStoragePool& pool = intCellStoragePool();
  pool.clear();
  FakeCell cell(2, {});
  Result r;
  std::vector<const ptCoords*> given;
  for (int i = 0; i < 3; ++i) {
    r.points.push_back(std::make_unique<ptCoords>());
    given.push_back(r.points.back().get());
  }
  PhyAlphaBeta none = orderOf({}, {});
  EXPECT_FALSE(getQuadPointsWeightFunctions(cell, none, r.points, r.weights, r.extWeights,
                                            r.baseWeights, 0, 1, r.counts, nullptr, true, false));
  EXPECT_TRUE(r.points.empty());
  FakeCell other(2, {});
  const Result s = run(other, orderOf({2}, {}), 1);
  ASSERT_TRUE(s.ok);
  ASSERT_GE(s.points.size(), 3u);
  // The spare points come back in the order the empty build held them.
  for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(s.points[i].get(), given[i]) << i;
  pool.clear();
}

// A facet form an interface drops is left as a new form, and its arrays serve the next new form;
// a form that holds parts already takes nothing, and a disabled pool keeps nothing.
TEST(IntCellStoragePoolTest, ADroppedFacetFormServesTheNextNewForm) {
  IntCellStoragePool pool;
  PhyFacetForm dropped(2);
  dropped.sdxAll.resize(3);
  dropped.sdxAll = 1.0;
  dropped.sdxi[0].resize(2);
  dropped.sdxi[1].resize(1);
  dropped.sdxAll_mag = 2.0;
  dropped.setLocalSide(-1);
  const double* storage = dropped.sdxAll.data();
  pool.parkFacetForm(dropped);
  EXPECT_EQ(pool.parkedFacetForms(), 1u);
  EXPECT_EQ(dropped.sdxAll.size(), 0);
  EXPECT_TRUE(dropped.sdxi.empty());
  EXPECT_TRUE(dropped.sdxi_mag.empty());
  EXPECT_EQ(dropped.sdxAll_mag, 0.0);
  EXPECT_EQ(dropped.getLocalSide(), 0);

  PhyFacetForm holding(1);
  EXPECT_FALSE(pool.lendFacetForm(holding));
  EXPECT_EQ(holding.sdxi.size(), 1u);

  PhyFacetForm next;
  const qbtest::AllocationWatch watch;
  ASSERT_TRUE(pool.lendFacetForm(next));
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(pool.parkedFacetForms(), 0u);
  EXPECT_EQ(next.sdxAll.data(), storage);
  ASSERT_EQ(next.sdxi.size(), 2u);
  EXPECT_EQ(next.sdxi[0].extent(0), 2);
  EXPECT_FALSE(pool.lendFacetForm(dropped));

  // A new form parks nothing.
  PhyFacetForm empty;
  pool.parkFacetForm(empty);
  EXPECT_EQ(pool.parkedFacetForms(), 0u);

  pool.setEnabled(false);
  pool.parkFacetForm(next);
  EXPECT_EQ(pool.parkedFacetForms(), 0u);
  EXPECT_TRUE(next.sdxi.empty());
}

// The property of a gone cell is taken first by a cell of its dimension, reset to a new
// property's state; with none parked (or the pool off) a new one comes.
TEST(IntCellStoragePoolTest, AGoneCellsGeometryServesACellOfItsDimension) {
  IntCellStoragePool pool;
  auto triangle = std::make_unique<gCellGeomProp>();
  ASSERT_TRUE(triangle->setFromVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 4));
  triangle->facetIndex2ID = {4, 5, 6};
  triangle->userValue = 2;
  auto segment = std::make_unique<gCellGeomProp>();
  ASSERT_TRUE(segment->setFromVertices({{0, 0, 0}, {1, 0, 0}}, 4));
  const gCellGeomProp* triangleAt = triangle.get();
  pool.parkCellGeometry(std::move(triangle), 2);
  pool.parkCellGeometry(std::move(segment), 1);
  pool.parkCellGeometry(nullptr, 1);
  EXPECT_EQ(pool.parkedCellGeometries(), 2u);
  std::unique_ptr<gCellGeomProp> taken = pool.takeCellGeometry(2);
  EXPECT_EQ(taken.get(), triangleAt);
  EXPECT_EQ(taken->gccl, 0);
  EXPECT_EQ(taken->omega2Alpha, 1.0);
  EXPECT_TRUE(taken->sdx4Facets.empty());
  EXPECT_TRUE(taken->facetMeasure.empty());
  EXPECT_TRUE(taken->facetIndex2ID.empty());
  EXPECT_EQ(taken->userValue, 0);
  EXPECT_EQ(pool.parkedCellGeometries(), 1u);
  pool.clear();
  EXPECT_EQ(pool.parkedCellGeometries(), 0u);
  EXPECT_TRUE(pool.takeCellGeometry(2)->isNotSet());
  pool.setEnabled(false);
  pool.parkCellGeometry(std::move(taken), 2);
  EXPECT_EQ(pool.parkedCellGeometries(), 0u);
}

// The own point of a cell that goes serves the next new cell, in the state of a new point and
// without an allocation; with nothing parked a cell keeps the point it was made with, and a
// disabled pool frees what a cell leaves.
TEST(IntCellStoragePoolTest, AGoneCellsOwnPointServesTheNextCell) {
  IntCellStoragePool pool;
  PhyIntCellBASE gone;
  ptCoords* own = gone.cellCrds.get();
  ASSERT_NE(own, nullptr);
  own->quadC.Alpha.alphaB = {0.25, 0.25};
  own->quadC.Alpha.beta[1] = 0.5;
  own->quadC.Alpha.setComputed(true);
  own->quadC.order.alphaB = {3};
  own->quadC.order.beta[1] = 2;
  own->quadC.int_number.beta[1] = 1;
  own->XC.X = {0.1, 0.2, 0.3};
  own->XC.computed = true;
  own->resizeFacetBlocks(2);
  pool.parkCellPoint(gone);
  EXPECT_EQ(gone.cellCrds, nullptr);
  EXPECT_EQ(pool.parkedCellPoints(), 1u);

  PhyIntCellBASE next;
  {
    const qbtest::AllocationWatch watch;
    pool.lendCellPoint(next);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(next.cellCrds.get(), own);
  EXPECT_EQ(pool.parkedCellPoints(), 0u);
  const ptCoords fresh;
  EXPECT_EQ(own->quadC.Alpha.alphaB, fresh.quadC.Alpha.alphaB);
  EXPECT_TRUE(own->quadC.Alpha.beta.empty());
  EXPECT_FALSE(own->quadC.Alpha.isComputed());
  EXPECT_TRUE(own->quadC.order.alphaB.empty());
  EXPECT_TRUE(own->quadC.order.beta.empty());
  EXPECT_TRUE(own->quadC.int_number.beta.empty());
  EXPECT_TRUE(own->XC.X.empty());
  EXPECT_FALSE(own->XC.computed);
  EXPECT_TRUE(own->eCrdFacet.empty());
  EXPECT_EQ(own->gpi.get(), nullptr);

  PhyIntCellBASE third;
  const ptCoords* its = third.cellCrds.get();
  pool.lendCellPoint(third);
  EXPECT_EQ(third.cellCrds.get(), its);

  pool.setEnabled(false);
  pool.parkCellPoint(next);
  EXPECT_EQ(next.cellCrds, nullptr);
  EXPECT_EQ(pool.parkedCellPoints(), 0u);
}

// The local-system blocks of a gone cell serve the next cell without an allocation once the pool is
// warm; a lent set keeps only the parts that the new cell's sizing fills (no interior blocks
// without an interior, no matrix blocks without stiffness), a cell that has blocks takes none, and
// a disabled pool frees what a cell leaves.
TEST(IntCellStoragePoolTest, AGoneCellsLocalSystemServesTheNextCell) {
  IntCellStoragePool pool;
  const auto fill = [](PhyIntCellBASE& cell) {
    cell.cellT = PhyCellType(interiorT, false);
    cell.InteriorInt = true;
    cell.facetsBase.resize(1);
    cell.stiffII.resize(3, 3);
    cell.stiffIF.assign(1, blitz::Array<double, 2>(3, 2));
    cell.stiffFI.assign(1, blitz::Array<double, 2>(2, 3));
    cell.stiffFF.assign(1, std::vector<blitz::Array<double, 2>>(1, blitz::Array<double, 2>(2, 2)));
    cell.resI.resize(3);
    cell.resF.assign(1, VECTOR(2));
  };
  const auto holdsNothing = [](const PhyIntCellBASE& cell) {
    return cell.stiffII.size() == 0 && cell.stiffIF.empty() && cell.stiffFI.empty() &&
           cell.stiffFF.empty() && cell.resI.size() == 0 && cell.resF.empty();
  };

  // One park and lend first, so that the pool's own lists have grown.
  {
    PhyIntCellBASE warm, taker;
    fill(warm);
    pool.parkLocalSystem(warm);
    taker.InteriorInt = true;
    pool.lendLocalSystem(taker, true);
  }

  PhyIntCellBASE gone;
  fill(gone);
  const double* matrix = gone.stiffII.data();
  const double* facetResidual = gone.resF[0].data();
  pool.parkLocalSystem(gone);
  EXPECT_TRUE(holdsNothing(gone));
  EXPECT_EQ(pool.parkedLocalSystems(), 1u);

  // Same layout, with stiffness: every block comes back, without an allocation.
  PhyIntCellBASE same;
  same.cellT = PhyCellType(interiorT, false);
  same.InteriorInt = true;
  same.facetsBase.resize(1);
  {
    const qbtest::AllocationWatch watch;
    pool.lendLocalSystem(same, true);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(pool.parkedLocalSystems(), 0u);
  EXPECT_EQ(same.stiffII.data(), matrix);
  ASSERT_EQ(same.resF.size(), 1u);
  EXPECT_EQ(same.resF[0].data(), facetResidual);
  EXPECT_EQ(same.stiffIF.size(), 1u);
  EXPECT_EQ(same.stiffFI.size(), 1u);
  EXPECT_EQ(same.stiffFF.size(), 1u);
  EXPECT_EQ(same.resI.extent(0), 3);

  // A cell that already has blocks keeps its own.
  PhyIntCellBASE other;
  fill(other);
  pool.parkLocalSystem(other);
  pool.lendLocalSystem(same, true);
  EXPECT_EQ(same.stiffII.data(), matrix);
  EXPECT_EQ(pool.parkedLocalSystems(), 1u);

  // A boundary cell without an interior, sized without stiffness: only the facet residuals.
  PhyIntCellBASE facetOnly;
  facetOnly.cellT = PhyCellType(boundaryT, false);
  facetOnly.InteriorInt = false;
  facetOnly.facetsBase.resize(1);
  pool.lendLocalSystem(facetOnly, false);
  EXPECT_EQ(pool.parkedLocalSystems(), 0u);
  EXPECT_EQ(facetOnly.stiffII.size(), 0u);
  EXPECT_TRUE(facetOnly.stiffIF.empty());
  EXPECT_TRUE(facetOnly.stiffFI.empty());
  EXPECT_TRUE(facetOnly.stiffFF.empty());
  EXPECT_EQ(facetOnly.resI.size(), 0u);
  EXPECT_EQ(facetOnly.resF.size(), 1u);

  // Nothing parked: nothing lent.
  PhyIntCellBASE fresh;
  fresh.InteriorInt = true;
  pool.lendLocalSystem(fresh, true);
  EXPECT_TRUE(holdsNothing(fresh));

  pool.setEnabled(false);
  pool.parkLocalSystem(same);
  EXPECT_TRUE(holdsNothing(same));
  EXPECT_EQ(pool.parkedLocalSystems(), 0u);
  pool.setEnabled(true);
  pool.clear();
}

} // namespace
