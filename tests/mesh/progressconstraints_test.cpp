#include "mesh/progressconstraints.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "common/runwarnings.h"
#include "linalg/lafuncs.h"
#include "meshtestsupport.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::newMesh;
using namespace meshtest;

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// |spatial gradient|^2 of the affine interpolant of times T at points x, in closed form: for a
// tetrahedron g = sum dt_i (e_j x e_k) / (e_1 . (e_2 x e_3)); a triangle is completed by its unit
// normal, an edge by the cone formula.
double gradient2(const std::vector<Vec>& x, const std::vector<double>& T) {
  const Vec e1 = sub(x[1], x[0]);
  const double d1 = T[1] - T[0];
  if (x.size() == 2) return d1 * d1 / dot(e1, e1);
  const Vec e2 = sub(x[2], x[0]);
  const double d2 = T[2] - T[0];
  Vec e3;
  double d3 = 0.0;
  if (x.size() == 3) {
    e3 = cross(e1, e2);
  } else {
    e3 = sub(x[3], x[0]);
    d3 = T[3] - T[0];
  }
  const double vol = dot(e1, cross(e2, e3));
  const Vec a = cross(e2, e3), b = cross(e3, e1), c = cross(e1, e2);
  Vec g;
  for (int k = 0; k < 3; ++k) g[k] = (d1 * a[k] + d2 * b[k] + d3 * c[k]) / vol;
  return dot(g, g);
}

// The cell's check as the conjunction of closed-form tests of its raised states; margin > 0 marks
// the ratio |g| c of the state nearest to the cone (to skip cases too close to call).
bool closedFormCheck(const std::vector<Vec>& x, std::vector<double> T, double c, double& nearest) {
  std::vector<double> S = T;
  std::sort(S.begin(), S.end());
  bool pass = true;
  nearest = 1e300;
  for (std::size_t i = 1; i < T.size(); ++i) {
    const double ratio = std::sqrt(gradient2(x, T)) * c;
    nearest = std::min(nearest, std::fabs(ratio - 1.0));
    if (ratio > 1.0) {
      pass = false;
      break;
    }
    for (double& t : T) t = std::max(t, S[i]);
  }
  return pass;
}

struct Simplex {
  std::vector<SDGCell*> all;
  SDGCell* top = nullptr;
  std::vector<SDGVertex*> v;

  Simplex(const std::vector<Vec>& x, const std::vector<double>& T, bool front = true) {
    std::int64_t id = 100;
    for (std::size_t i = 0; i < x.size(); ++i) {
      v.push_back(vertex(id++, x[i][0], x[i][1], x[i][2], T[i], front));
      all.push_back(v.back());
    }
    if (x.size() == 2) {
      top = cell(id++, {v[1], v[0]}, front);  // vertices [v0, v1]
    } else if (x.size() == 3) {
      SDGCell* e12 = cell(id++, {v[2], v[1]}, front);
      SDGCell* e02 = cell(id++, {v[2], v[0]}, front);
      SDGCell* e01 = cell(id++, {v[1], v[0]}, front);
      top = cell(id++, {e12, e02, e01}, front);
      all.insert(all.end(), {e12, e02, e01});
    } else {
      const double p[4][4] = {{x[0][0], x[0][1], x[0][2], T[0]}, {x[1][0], x[1][1], x[1][2], T[1]},
                              {x[2][0], x[2][1], x[2][2], T[2]}, {x[3][0], x[3][1], x[3][2], T[3]}};
      for (SDGCell* c : all) delete c;
      all.clear();
      tet = std::make_unique<Tet>(p, 100, front);
      top = tet->tet;
      v.assign(tet->v, tet->v + 4);
      return;
    }
    all.push_back(top);
  }
  ~Simplex() {
    if (tet) tet->destroy();
    for (auto it = all.rbegin(); it != all.rend(); ++it) delete *it;
  }
  bool check(SDGVertex* at, double t, FakeLink& link, double* q = nullptr) {
    double quality = -1.0;
    return top->CheckProgressConstraintsAtTime(at, t, q ? q : &quality, &link);
  }
  std::unique_ptr<Tet> tet;
};

// A rotation out of every coordinate plane.
Vec rotate(const Vec& p) {
  const double R[3][3] = {{1.0 / 3, 2.0 / 3, 2.0 / 3}, {2.0 / 3, 1.0 / 3, -2.0 / 3},
                          {2.0 / 3, -2.0 / 3, 1.0 / 3}};
  Vec out{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out[i] += R[i][k] * p[k];
  return out;
}

const std::vector<Vec> unitPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(ProgressConstraintsTest, AffineTimeAtTheConeOnEdgeTriangleAndTetrahedron) {
  // Times 0.5 x with c = 2: the gradient is exactly 1/c. Then just below and just above.
  FakeLink link;
  link.speed = 2.0;
  for (int n = 2; n <= 4; ++n) {
    for (bool rotated : {false, true}) {
      std::vector<Vec> x(unitPoints.begin(), unitPoints.begin() + n);
      if (rotated)
        for (Vec& p : x) p = rotate(p);
      struct Level {
        double factor;
        bool expected;
      };
      // Rotated points are not exact in binary: the levels keep a margin there.
      const double eps = rotated ? 1e-9 : 0.0;
      const std::vector<Level> levels = {{1.0 - 1e-6, true}, {1.0 - eps, true},
                                         {1.0 + 1e-6, false}};
      for (const Level& level : levels) {
        std::vector<double> T(n, 0.0);
        T[1] = 0.5 * level.factor;
        Simplex s(x, T);
        auto* cellPtr = static_cast<SDGNonVertexCell*>(s.top);
        EXPECT_EQ(level.expected, cellPtr->CheckCausality(T, &link, false, {}))
            << n << rotated << level.factor;
        // With one time apart from the rest, the raised states repeat the given one.
        EXPECT_EQ(level.expected, s.check(s.v[1], T[1], link)) << n << rotated << level.factor;
      }
    }
  }
}

TEST(ProgressConstraintsTest, FullCheckIsTheConjunctionOverRaisedStates) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  FakeLink link;
  int passes = 0, fails = 0;
  for (int n = 2; n <= 4; ++n) {
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<Vec> x(n);
      for (Vec& p : x) p = {U(rng), U(rng), U(rng)};
      std::vector<double> T(n);
      for (double& t : T) t = 0.6 * U(rng);
      link.speed = 0.5 + std::fabs(U(rng));
      double nearest = 0.0;
      const bool expected = closedFormCheck(x, T, link.speed, nearest);
      if (nearest < 1e-6) continue;  // too close to the cone to call
      Simplex s(x, T);
      const int k = trial % n;
      EXPECT_EQ(expected, s.check(s.v[k], T[k], link)) << n << " " << trial;
      (expected ? passes : fails) += 1;
    }
  }
  EXPECT_GT(passes, 100);
  EXPECT_GT(fails, 100);
}

TEST(ProgressConstraintsTest, GivenTimesPassButARaisedStateFails) {
  // Times (0, 1, 0.5) on a flat triangle: gradient (0.5, 0) passes for c = 1; raising the first
  // vertex to 0.5 leaves the second vertex 0.5 above a line it nearly touches.
  const std::vector<Vec> x = {{0, 0, 0}, {2, 0, 0}, {1, 0.1, 0}};
  const std::vector<double> T = {0, 1, 0.5};
  FakeLink link;
  double nearest = 0.0;
  EXPECT_FALSE(closedFormCheck(x, T, 1.0, nearest));
  EXPECT_LE(gradient2(x, T), 1.0);
  Simplex s(x, T);
  EXPECT_TRUE(static_cast<SDGNonVertexCell*>(s.top)->CheckCausality(T, &link, false, {}));
  link.scalarCalls = 0;
  EXPECT_FALSE(s.check(s.v[0], 0.0, link));
  EXPECT_EQ(2, link.scalarCalls);  // the given state, then the raised one
}

TEST(ProgressConstraintsTest, RaisedStatesAreTestedOncePerVertexButTheLast) {
  const std::vector<Vec> x = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  FakeLink link;
  Simplex s(x, {0, 0, 0});
  for (double h : {0.25, 0.0}) {
    link.scalarCalls = 0;
    EXPECT_TRUE(s.check(s.v[2], h, link));
    EXPECT_EQ(2, link.scalarCalls);
  }
}

TEST(ProgressConstraintsTest, ZeroSpeedPassesAnythingAndBadSpeedsStop) {
  const std::vector<Vec> x = {{0, 0, 0}, {1e-3, 0, 0}};
  Simplex s(x, {0, 0});
  FakeLink link;
  link.speed = 0.0;
  EXPECT_TRUE(s.check(s.v[1], 1e200, link));
  for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    link.speed = bad;
    const auto stop = qbtest::fatalStopOf([&] { s.check(s.v[1], 1.0, link); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(std::string::npos, stop->message.find("the wave speed of cell 102 is"));
  }
  link.speed = -2.0;
  QB_EXPECT_FATAL(s.check(s.v[1], 1.0, link),
                  "the wave speed of cell 102 is -2; it must be a finite number >= 0");
}

TEST(ProgressConstraintsTest, FrontCellsAskTheirSpacetimeCell) {
  const std::vector<Vec> x = {{0, 0, 0}, {1, 0, 0}};
  Simplex front(x, {0, 0}), spacetime(x, {0, 0}, false);
  front.top->spacetimeCell = spacetime.top;
  spacetime.top->id = 555;
  FakeLink link;
  link.recordAsked = true;
  EXPECT_TRUE(front.check(front.v[0], 0.1, link));
  EXPECT_TRUE(spacetime.check(spacetime.v[0], 0.1, link));
  EXPECT_EQ((std::vector<std::int64_t>{555, 555}), link.askedIds);
  spacetime.top->id = 102;
  front.top->spacetimeCell = nullptr;
}

TEST(ProgressConstraintsTest, MisuseSingularCellsQualityAndDiagnostics) {
  FakeLink link;
  const std::vector<Vec> x = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Simplex s(x, {0, 0, 0});
  SDGVertex* stranger = vertex(1, 0, 0, 0, 0);
  double quality = -1.0, quality2 = -1.0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(s.check(stranger, 0.0, link, &quality));
  // The first of its kind names the cell; the next is the text alone.
  EXPECT_EQ("Attempt to check progress constraints on vertex that isn't in the cell (triangle " +
                std::to_string(s.top->id) + ")\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(1.0, quality);
  s.top->progressFailureMark = true;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(s.check(stranger, 0.0, link));
  EXPECT_EQ("****************\n"
            "Attempt to check progress constraints on vertex that isn't in the cell\n",
            testing::internal::GetCapturedStdout());
  // A failing edge of a marked cell writes its matrix and gradient.
  Simplex e({{0, 0, 0}, {2, 0, 0}}, {0, 0});
  e.top->progressFailureMark = true;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(e.check(e.v[1], 4.0, link));
  EXPECT_EQ("****************\nMatrix:\n0 0 0 1 \n2 0 0 1 \nGradient: 2 0 0 0: 4\n",
            testing::internal::GetCapturedStdout());
  // A collinear triangle has no gradient: not progressive, whatever the times.
  Simplex flat({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 0});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(flat.check(flat.v[0], 0.0, link));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("Solve procedure failed"));
  // Quality: 1 for edges and triangles, 0 for tetrahedra, pass or fail.
  Simplex t(unitPoints, {0, 0, 0, 0});
  for (double time : {0.0, 5.0}) {
    quality = -1.0;
    t.check(t.v[0], time, link, &quality);
    EXPECT_EQ(0.0, quality);
    EXPECT_TRUE(t.top->CheckProgressConstraints(t.v[0], {}, 0.0, {}, nullptr, 0, &quality2,
                                                &quality, &link));
    EXPECT_EQ(0.0, quality2);
  }
  quality = -1.0;
  EXPECT_TRUE(stranger->CheckProgressConstraintsAtTime(stranger, 9.0, &quality, &link));
  EXPECT_EQ(0.0, quality);
  delete stranger;
}

TEST(ProgressConstraintsTest, TheVariantsPlaceTheVertexAlike) {
  FakeLink link;
  const std::vector<Vec> x = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Simplex s(x, {0, 0, 0});
  double q = 0.0;
  SDGVertex* at = vertex(9, 0.25, 0.25, 0, 0.4);  // (0.25, 0.25) at time 0.4
  const std::vector<double> pos = {0.25, 0.25, 0.0};
  // Moving vertex 1 to (0.25, 0.25) shortens its distance to the opposite edge to 0.25: a time of
  // 0.4 there is too steep, while in place it is not.
  EXPECT_TRUE(s.top->CheckProgressConstraintsAtTime(s.v[1], 0.4, &q, &link));
  EXPECT_FALSE(s.top->CheckProgressConstraintsAtPosition(s.v[1], pos, 0.4, &q, &link));
  EXPECT_FALSE(s.top->CheckProgressConstraintsAtVertex(s.v[1], at, {}, nullptr, 0, &q, &link));
  EXPECT_FALSE(s.top->CheckProgressConstraintsMarked(s.v[1], pos, 0.4, {s.all[1]}, &q, &link));
  EXPECT_FALSE(s.top->CheckProgressConstraintsScratch(s.v[1], pos, 0.4, {}, nullptr, 0, &q, &link));
  s.v[0]->position[3] = 2.0;  // the first vertex in its own state, far above the others
  EXPECT_FALSE(s.top->CheckProgressConstraintsFirstVertex(&q, &link));
  EXPECT_FALSE(s.top->CheckProgressConstraintsFirstVertexMarked({}, &q, &link));
  s.v[0]->position[3] = 0.5;
  EXPECT_TRUE(s.top->CheckProgressConstraintsFirstVertex(&q, &link));
  delete at;
}

// One trial of a height search: the check with kept rows gives the full check's answer, quality
// and text at time t. Each check starts without counted warnings, so that both write a first
// occurrence. Returns the full check's answer.
bool expectKeptRowsAnswerAsTheFullCheck(SDGNonVertexCell* cell, SDGVertex* v,
                                        const std::vector<double>& pos, double t, FakeLink& full,
                                        FakeLink& kept, detail::CheckRows& rows) {
  double qFull = -1.0, qKept = -2.0;
  resetRunWarnings();
  testing::internal::CaptureStdout();
  const bool expected = cell->CheckProgressConstraintsAtPosition(v, pos, t, &qFull, &full);
  const std::string textFull = testing::internal::GetCapturedStdout();
  resetRunWarnings();
  testing::internal::CaptureStdout();
  const bool got = cell->CheckAtTimeKeepingRows(v, pos.data(), t, &qKept, &kept, rows);
  EXPECT_EQ(textFull, testing::internal::GetCapturedStdout());
  EXPECT_EQ(expected, got);
  EXPECT_EQ(qFull, qKept);
  return expected;
}

// A height search checks one cell at many times with the rows kept between the trials: each trial
// gives the full check's answer and writes the same text, also for a moved position, a cell that
// does not hold the vertex, a collinear cell and a marked cell; the kept rows ask the link for the
// cell's wave speed once, at the first trial that needs it, where the full check asks at every
// causality test.
TEST(ProgressConstraintsTest, KeptRowsGiveTheFullCheckAtEveryTime) {
  std::mt19937 rng(27);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  FakeLink full, kept;
  int passes = 0, fails = 0;
  auto compare = [&](SDGNonVertexCell* cell, SDGVertex* v, const std::vector<double>& pos,
                     const std::vector<double>& times, const char* what) {
    detail::CheckRows rows;
    full.scalarCalls = kept.scalarCalls = 0;
    for (double t : times) {
      SCOPED_TRACE(std::string(what) + " at t = " + std::to_string(t));
      const int fullBefore = full.scalarCalls, keptBefore = kept.scalarCalls;
      const bool expected = expectKeptRowsAnswerAsTheFullCheck(cell, v, pos, t, full, kept, rows);
      // Asked now when the full check asked and the rows had no answer yet.
      EXPECT_EQ(kept.scalarCalls - keptBefore,
                full.scalarCalls > fullBefore && keptBefore == 0 ? 1 : 0);
      (expected ? passes : fails) += 1;
    }
  };
  for (int n = 2; n <= 4; ++n) {
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<Vec> x(n);
      for (Vec& p : x) p = {U(rng), U(rng), U(rng)};
      std::vector<double> T(n);
      for (double& t : T) t = 0.3 * U(rng);
      full.speed = kept.speed = 0.5 + std::fabs(U(rng));
      Simplex s(x, T);
      auto* cell = static_cast<SDGNonVertexCell*>(s.top);
      SDGVertex* v = s.v[trial % n];
      const std::vector<double> own(v->position.begin(), v->position.begin() + 3);
      const std::vector<double> moved = {own[0] + 0.1 * U(rng), own[1] + 0.1 * U(rng),
                                         own[2] + 0.1 * U(rng)};
      // Bisection-like times around the vertex's own time.
      const std::vector<double> times = {T[trial % n], T[trial % n] + 1.0, T[trial % n] + 0.5,
                                         T[trial % n] + 0.25, T[trial % n] + 0.375, -2.0};
      compare(cell, v, own, times, "in place");
      compare(cell, v, moved, times, "moved");
    }
  }
  EXPECT_GT(passes, 50);
  EXPECT_GT(fails, 50);

  const std::vector<double> origin = {0, 0, 0};
  SDGVertex* stranger = vertex(1, 0, 0, 0, 0);
  Simplex tri({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 0});
  compare(static_cast<SDGNonVertexCell*>(tri.top), stranger, origin, {0.0, 1.0}, "stranger");
  Simplex flat({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0, 0, 0});
  compare(static_cast<SDGNonVertexCell*>(flat.top), flat.v[0], origin, {0.0, 0.5}, "collinear");
  Simplex edge({{0, 0, 0}, {2, 0, 0}}, {0, 0});
  edge.top->progressFailureMark = true;
  compare(static_cast<SDGNonVertexCell*>(edge.top), edge.v[1], {2, 0, 0}, {1.0, 4.0, 3.0},
          "marked");
  delete stranger;
}

// Over trial times that leave the raised states alike (the vertex below the others) and times that
// do not, the kept rows give the full check's answers, qualities and text. A marked cell prints its
// failing test at every trial, also when the raised states repeat.
TEST(ProgressConstraintsTest, KeptRowsRepeatTheFullCheckWhenRaisedStatesRepeat) {
  struct Case {
    const char* name;
    std::vector<Vec> x;
    std::vector<double> T;
    int moving;
    double speed;
    bool marked;
    std::vector<double> times;
  };
  // The flat triangle passes its given times near 0 but fails the raised state (0.5, 1, 0.5)
  // whenever its first vertex lies below the others.
  const std::vector<Vec> flat = {{0, 0, 0}, {2, 0, 0}, {1, 0.1, 0}};
  const std::vector<Case> cases = {
      {"flat triangle", flat, {0, 1, 0.5}, 0, 1.0, false, {0.0, -0.01, 0.01, 0.0, 0.3, 0.7, 0.02}},
      {"marked flat triangle", flat, {0, 1, 0.5}, 0, 1.0, true, {0.0, -0.01, 0.0, 0.01, 0.6}},
      {"triangle", {{0, 0, 0}, {1, 0, 0}, {0.2, 0.9, 0}}, {0.1, 0.3, 0.2}, 0, 1.5, false,
       {0.0, 0.05, -0.2, 0.15, 0.25, 0.1, 0.35, -1.0, 0.0}},
      {"tetrahedron", unitPoints, {0.4, 0.2, 0.3, 0.25}, 0, 1.0, false,
       {0.1, 0.15, 0.22, 0.05, 0.27, 0.6, 0.0, 0.24, 0.26, 1.5}},
      {"marked tetrahedron", unitPoints, {0.4, 0.2, 0.3, 1.5}, 1, 1.0, true,
       {0.1, 0.15, 0.0, 0.35, 0.05, 0.1}},
      {"edge", {{0, 0, 0}, {1, 0, 0}}, {0, 0.5}, 0, 1.0, false, {0.0, 0.0, -0.6, 1.6, -0.6}},
  };
  int passes = 0, fails = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Simplex s(c.x, c.T);
    auto* cell = static_cast<SDGNonVertexCell*>(s.top);
    cell->progressFailureMark = c.marked;
    SDGVertex* v = s.v[c.moving];
    const std::vector<double> pos(v->position.begin(), v->position.begin() + 3);
    FakeLink full, kept;
    full.speed = kept.speed = c.speed;
    detail::CheckRows rows;
    int caseFails = 0;
    for (double t : c.times) {
      SCOPED_TRACE("t = " + std::to_string(t));
      const bool expected = expectKeptRowsAnswerAsTheFullCheck(cell, v, pos, t, full, kept, rows);
      (expected ? passes : caseFails) += 1;
    }
    fails += caseFails;
    if (c.marked) {
      EXPECT_GT(caseFails, 1) << "a repeated failure of a marked cell is printed again";
    }
    cell->progressFailureMark = false;
  }
  EXPECT_GT(passes, 10);
  EXPECT_GT(fails, 10);
}

TEST(ProgressConstraintsTest, ACheckAllocatesNothing) {
  FakeLink link;
  Simplex t(unitPoints, {0, 0.1, 0.2, 0.3});
  double q = 0.0;
  bool all = true;
  all = t.check(t.v[2], 0.25, link, &q) && all;
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 100; ++i) all = t.check(t.v[i % 4], 0.1 * (i % 3), link, &q) && all;
  EXPECT_EQ(0u, watch.count());
  EXPECT_TRUE(all);
}

// The gradient by the public solves: the exact one for a full matrix, the minimum-norm one below.
blitz::Array<double, 1> publicGradient(const blitz::Array<double, 2>& Mb,
                                       const blitz::Array<double, 1>& bb) {
  blitz::Array<double, 1> ref;
  if (Mb.rows() == 4) {
    blitz::Array<double, 2> A(Mb.copy());
    ref.resize(4);
    ref = bb;
    EXPECT_EQ(0, solveLinearSystemLU(A, ref));
  } else {
    ref.reference(SolveMinimumNormGradient(Mb, bb));
  }
  return ref;
}

TEST(ProgressConstraintsTest, FixedFormsMatchThePublicOnesBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(-2.0, 2.0);
  for (int n = 1; n <= 4; ++n) {
    for (int trial = 0; trial < 200; ++trial) {
      double M[4][4], b[4], g[4];
      blitz::Array<double, 2> Mb(n, 4);
      blitz::Array<double, 1> bb(n);
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) Mb(i, k) = M[i][k] = i == 0 ? 0.0 : U(rng);
        Mb(i, 3) = M[i][3] = 1.0;
        bb(i) = b[i] = i == 0 ? 0.0 : U(rng);
      }
      ASSERT_TRUE(detail::affineGradientFixed(M, b, n, g));
      const blitz::Array<double, 1> ref = publicGradient(Mb, bb);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(0, std::memcmp(&g[k], &ref(k), sizeof(double))) << n << " " << trial << " " << k;
    }
  }
  // sortAscending, and its fixed form on the same values.
  const std::vector<double> values = {3.0, -1.0, 3.0, 0.5};
  EXPECT_EQ((std::vector<double>{-1.0, 0.5, 3.0, 3.0}), sortAscending(values));
  double sorted[4];
  detail::sortAscendingFixed(values.data(), sorted, 4);
  EXPECT_EQ(sortAscending(values), std::vector<double>(sorted, sorted + 4));
  EXPECT_EQ((std::vector<double>{1e39, 1e300}), sortAscending({1e300, 1e39}));
}

// The check factors a cell's position matrix once and solves it for each rise of the times: every
// gradient of the reused factors equals the public solve of that right-hand side bit for bit.
TEST(ProgressConstraintsTest, ReusedFactorsMatchThePublicSolveForEveryRightHandSide) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> U(-2.0, 2.0);
  for (int n = 2; n <= 4; ++n) {
    for (int trial = 0; trial < 50; ++trial) {
      double M[4][4];
      blitz::Array<double, 2> Mb(n, 4);
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) Mb(i, k) = M[i][k] = i == 0 ? 0.0 : U(rng);
        Mb(i, 3) = M[i][3] = 1.0;
      }
      detail::AffineGradientSolver solver;
      EXPECT_FALSE(solver.factored());
      ASSERT_TRUE(solver.factor(M, n));
      for (int rhs = 0; rhs < 3; ++rhs) {
        double b[4], g[4];
        blitz::Array<double, 1> bb(n);
        for (int i = 0; i < n; ++i) bb(i) = b[i] = i == 0 ? 0.0 : U(rng);
        solver.gradient(b, g);
        const blitz::Array<double, 1> ref = publicGradient(Mb, bb);
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(0, std::memcmp(&g[k], &ref(k), sizeof(double))) << n << " " << trial << " " << rhs;
      }
    }
  }
  // A singular matrix is reported and left unfactored.
  double flat[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}};
  detail::AffineGradientSolver singular;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(singular.factor(flat, 4));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Solve procedure failed"));
  EXPECT_FALSE(singular.factored());
}

TEST(ProgressConstraintsTest, PositionMatrixAndTrianglePlane) {
  const std::vector<Vec> x = {{1, 1, 1}, {2, 1, 1}, {1, 3, 1}};
  Simplex s(x, {0, 0, 0});
  const blitz::Array<double, 2> M = static_cast<SDGNonVertexCell*>(s.top)->GetPositionMatrix();
  ASSERT_EQ(3, M.rows());
  ASSERT_EQ(4, M.columns());
  const double expected[3][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 2, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(expected[i][k], M(i, k));
  std::vector<double> normal;
  double offset = 0.0;
  s.top->GetNormalAndPosition(normal, offset);
  EXPECT_EQ((std::vector<double>{0, 0, 1}), normal);
  EXPECT_EQ(1.0, offset);
  testing::internal::CaptureStdout();
  s.all[1]->GetNormalAndPosition(normal, offset);
  EXPECT_EQ("Attempt to call GetNormalAndPosition() on a non-triangle (" +
                std::string(cellKindName(s.all[1]->dimension)) + " " +
                std::to_string(s.all[1]->id) + ")\n",
            testing::internal::GetCapturedStdout());
}

}  // namespace
