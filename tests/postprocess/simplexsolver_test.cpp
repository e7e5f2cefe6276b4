// Level sets of one vertex coordinate on segments, triangles, tetrahedra and a 4-simplex against
// closed-form sections, the steps of the line solve, and the names of the two enumerations.
#include "postprocess/simplexsolver.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "numerics/gcellgeomprop.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

gCrdRef vertexAt(const std::vector<double>& X) {
  gCrdRef v;
  v->crd.setCartesianCrd(X);
  return v;
}

std::vector<double> coordsOf(const gCrdRef& v) {
  v->crd.update();
  return v->crd.XC.X;
}

// A level-3 simplex with these vertices (space coordinates, then time).
PhySimplex simplexOf(const std::vector<std::vector<double>>& X) {
  PhySimplex s;
  for (const auto& x : X) s.gSimplex<gCrdRef>::addVertex(vertexAt(x));
  s.dim = static_cast<int>(X.size()) - 1;
  s.level = simSubSimplexL;
  return s;
}

// The measure of a simplex from its own vertices: sqrt(det(J^T J)) / d!.
double measureOf(PhySimplex& s) {
  EXPECT_TRUE(s.computeGeomProp());
  double factorial = 1.0;
  for (int k = 2; k <= s.dim; ++k) factorial *= k;
  return s.geomProp->omega2Alpha / factorial;
}

// Allocations of one slice piece of a tetrahedron, warm (see
// SimplexSolver.SolutionSetSlicesAndItsWarmAllocations): its vertex list alone, the records of its
// three vertices being ones that earlier pieces let go.
constexpr std::uint64_t kPieceAllocationBound = 1;

ConvergenceDouble tightSettings() {
  ConvergenceDouble conv;
  conv.sign4Val.tol = 1e-13;
  conv.maxNumIter = 200;
  conv.tolX = 1e-15;
  return conv;
}

struct CutCase {
  const char* name;
  int spaceDim;
  std::vector<std::vector<double>> vertices;
  int flag;
  double target;
  int pieces;
  double section;  // total measure of the pieces, worked out by hand
  int offIndex;
};

}  // namespace

// Affine coordinates cut at targets inside, through a vertex, on a facet and outside. Every new
// vertex lies on the level set and the pieces add up to the section.
TEST(SimplexSolver, CutsMatchClosedFormSections) {
  const double r2 = std::sqrt(2.0);
  const std::vector<CutCase> cases = {
      // The segment from (x, t) = (0, 0) to (2, 1) at t = 0.25: the point (0.5, 0.25).
      {"segment inside", 1, {{0, 0}, {2, 1}}, -1, 0.25, 1, 1.0, -1},
      {"segment outside", 1, {{0, 0}, {2, 1}}, -1, 3.0, 0, 0.0, -1},
      // The unit triangle at t = 0.25: a segment of length 0.75; at x = 0 the facet (0,0)-(0,1).
      {"triangle inside", 1, {{0, 0}, {1, 0}, {0, 1}}, -1, 0.25, 1, 0.75, -1},
      {"triangle on a facet", 1, {{0, 0}, {1, 0}, {0, 1}}, 0, 0.0, 1, 1.0, 1},
      // Through the vertex (0, 1) of the triangle (0, 0), (1, 2), (0, 1): t = 1 crosses the edge
      // (0, 0)-(1, 2) at (0.5, 1): the segment from there to (0, 1), of length 0.5.
      {"triangle through a vertex", 1, {{0, 0}, {1, 2}, {0, 1}}, -1, 1.0, 1, 0.5, -1},
      {"triangle outside", 1, {{0, 0}, {1, 0}, {0, 1}}, -1, -0.5, 0, 0.0, -1},
      // The unit tetrahedron in (x, y, t) at t = 0.5: the triangle of legs 0.5, area 1/8.
      {"tetrahedron 1 against 3", 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1, 0.5, 1,
       0.125, -1},
      // Vertices at t = 0, 0, 1, 1: at t = 0.5 the parallelogram of the edge midpoints (0, 0.5),
      // (1, 0.5), (1.5, 1), (0.5, 1): base 1, height 0.5, area 0.5, in two triangles.
      {"tetrahedron 2 against 2", 2, {{0, 0, 0}, {2, 0, 0}, {0, 1, 1}, {1, 2, 1}}, -1, 0.5, 2,
       0.5, -1},
      // Three vertices at t = 0: the facet opposite vertex 3, area 1/2.
      {"tetrahedron facet", 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1, 0.0, 1, 0.5, 3},
      // Two vertices on the level set, the others on one side: nothing.
      {"tetrahedron touching", 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 0, 1}}, -1, 0.0, 0, 0.0,
       -1},
      // A 4-simplex in (x, y, z, t) with two vertices below t = 0.5, two above and one on it: the
      // pyramid with apex 0 over the parallelogram (0,.5,0), (.5,.5,0), (.5,0,.5), (0,0,.5) of
      // area sqrt(2)/4 at the distance 0.5/sqrt(2): volume 1/24, in two tetrahedra.
      {"4-simplex 2, 2 and 1", 3,
       {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0.5}}, -1, 0.5, 2,
       (r2 / 4.0) * (0.5 / r2) / 3.0, -1},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    resetProcessState();
    qbtest::ElementRun run(c.spaceDim);
    PhySimplex simplex = simplexOf(c.vertices);
    for (lin_solT method : {linLineSln, bisectionLineSln}) {
      ConvergenceDouble conv = tightSettings();
      SignD<double> sign;
      sign.tol = 1e-12;
      std::vector<PhySimplex> out;
      SimplexSignPartition partition;
      int offIndex = -7, offSign = 9;
      const int n = solveSimplex(c.target, simplex, c.flag, sign, conv, method, out, partition,
                                 offIndex, offSign);
      EXPECT_EQ(partition.dim, static_cast<int>(c.vertices.size()) - 1);
      ASSERT_EQ(n, c.pieces);
      ASSERT_EQ(static_cast<int>(out.size()), n);
      EXPECT_EQ(offIndex, c.offIndex);
      if (c.offIndex >= 0) {
        EXPECT_EQ(offSign, 1);
      }
      double total = 0.0;
      for (PhySimplex& piece : out) {
        EXPECT_EQ(piece.dim, static_cast<int>(c.vertices.size()) - 2);
        EXPECT_EQ(piece.level, simSubSimplexL);
        for (const gCrdRef& v : piece.vertices) {
          EXPECT_NEAR(v.getValue(c.flag), c.target, 1e-12);
          // A piece owns its vertex records.
          EXPECT_EQ(v.useCount(), 1);
        }
        total += piece.dim == 0 ? 1.0 : measureOf(piece);
      }
      EXPECT_NEAR(total, c.section, 1e-12);
    }
  }
}

// 2 against 3 on the 4-simplex: the smaller group A, B (below t = 0.25) is the m side, C, D, E the
// M side; no vertex lies on the level set, so no window is dropped and the three tetrahedra fill
// the section.
TEST(SimplexSolver, TwoAgainstThreeFillsTheSection) {
  resetProcessState();
  qbtest::ElementRun run(3);
  PhySimplex simplex =
      simplexOf({{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0.5}});
  ConvergenceDouble conv = tightSettings();
  std::vector<PhySimplex> out;
  SimplexSignPartition partition;
  int offIndex = 0, offSign = 0;
  ASSERT_EQ(solveSimplex(0.25, simplex, -1, SignD<double>(), conv, linLineSln, out, partition,
                         offIndex, offSign),
            3);
  EXPECT_EQ(partition.Mside, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(partition.mside, (std::vector<int>{0, 1}));
  EXPECT_EQ(partition.msideSigns, (std::vector<int>{-1, -1}));
  // The edges from A and B to C, D (t = 1) are cut at a quarter, to E (t = 0.5) at a half: the
  // section is the convex prism between the triangles a = (0,.25,0), (0,0,.25), (0,0,0) and
  // b = (.75,.25,0), (.75,0,.25), (.5,0,0) (planar sides), whose volume is that of the three
  // tetrahedra a1 a2 a3 b3, a1 a2 b3 b2, a1 b2 b3 b1.
  std::vector<std::vector<double>> hull = {{0, .25, 0}, {0, 0, .25}, {0, 0, 0},
                                           {.75, .25, 0}, {.75, 0, .25}, {.5, 0, 0}};
  auto volume = [](const std::vector<double>& a, const std::vector<double>& b,
                   const std::vector<double>& c, const std::vector<double>& d) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return std::fabs(u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                     u[2] * (v[0] * w[1] - v[1] * w[0])) /
           6.0;
  };
  // The prism split into three tetrahedra by the standard staircase.
  const double expected = volume(hull[0], hull[1], hull[2], hull[5]) +
                          volume(hull[0], hull[1], hull[5], hull[4]) +
                          volume(hull[0], hull[4], hull[5], hull[3]);
  double total = 0.0;
  for (PhySimplex& piece : out) total += measureOf(piece);
  EXPECT_NEAR(total, expected, 1e-12);
}

// A solution set at times through a tetrahedron in (x, y, t), as the walk applies it: value by
// value over the simplices. Each slice has the closed-form area of the tetrahedron's section, the
// extremes of a simplex are kept (in id order) until its last value, and once the set's storage
// is warm a pass over all values allocates a fixed number of blocks per piece it makes.
TEST(SimplexSolver, SolutionSetSlicesAndItsWarmAllocations) {
  resetProcessState();
  qbtest::ElementRun run(2);
  // Vertices at t = 0, 0, 1, 1: the section at t is the parallelogram of the edge points (0, t),
  // (t, 2t), (2 - 2t, t), (2 - t, 2t), with sides (2 - 2t, 0) and (t, t): area 2 t (1 - t).
  PhySimplex first = simplexOf({{0, 0, 0}, {2, 0, 0}, {0, 1, 1}, {1, 2, 1}});
  // A second simplex entered before the first in each value, with a larger id.
  PhySimplex second = simplexOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  ASSERT_LT(first.id, second.id);
  simp2SimpSetSln set;
  set.compFlag.pType = -1;
  set.signF.tol = 1e-12;
  set.conv.maxNumIter = 33;
  set.conv.returnTrue = true;
  set.solT = linLineSln;
  set.solutionValues = {0.125, 0.25, 0.5, 0.75, 0.875};
  set.solutionValuesSize = static_cast<int>(set.solutionValues.size());
  set.signSide2Keep.assign(set.solutionValues.size(), -1);
  // The section of the second, the unit tetrahedron, at t: the triangle of legs 1 - t.
  auto firstArea = [](double t) { return 2.0 * t * (1.0 - t); };
  auto secondArea = [](double t) { return 0.5 * (1.0 - t) * (1.0 - t); };
  std::vector<PhySimplex> out;
  const std::vector<int> path;
  auto pass = [&](bool check) {
    std::size_t pieces = 0;
    for (int index = 0; index < set.solutionValuesSize; ++index) {
      const double t = set.solutionValues[static_cast<std::size_t>(index)];
      out.clear();
      set.apply(path, 0, index, second, out);
      const std::size_t fromSecond = out.size();
      set.apply(path, 0, index, first, out);
      pieces += out.size();
      if (!check) continue;
      SCOPED_TRACE(t);
      if (index + 1 < set.solutionValuesSize) {
        EXPECT_EQ(set.minMaxMap.size(), 2u);
        if (set.minMaxMap.size() == 2u) {
          auto it = set.minMaxMap.begin();
          EXPECT_EQ(it->first, first.id);
          EXPECT_EQ(it->second, std::make_pair(0.0, 1.0));
          ++it;
          EXPECT_EQ(it->first, second.id);
        }
      }
      double areaSecond = 0.0;
      double areaFirst = 0.0;
      for (std::size_t k = 0; k < out.size(); ++k)
        (k < fromSecond ? areaSecond : areaFirst) += measureOf(out[k]);
      EXPECT_NEAR(areaSecond, secondArea(t), 1e-13);
      EXPECT_NEAR(areaFirst, firstArea(t), 1e-13);
    }
    EXPECT_TRUE(set.minMaxMap.empty());
    return pieces;
  };
  pass(true);
  const std::size_t warmPieces = [&] {
    std::size_t n = 0;
    for (int round = 0; round < 2; ++round) n = pass(false);
    return n;
  }();
  out.clear();
  qbtest::AllocationWatch watch;
  const std::size_t pieces = pass(false);
  const std::uint64_t allocations = watch.count();
  EXPECT_EQ(pieces, warmPieces);
  // Per piece: its vertex list; nothing else in the pass (the vertex records, the extremes, the
  // partition and the solve's lists keep their storage).
  EXPECT_LE(allocations, pieces * kPieceAllocationBound) << allocations << " for " << pieces;
}

// The bracket of a step is too short exactly when its length |Q - P| falls below tolX: on the
// segment from (x, t) = (-1, 2) to (2, 6), of length 5, at the length itself and just past it,
// and the same from the other end.
TEST(LineSolve, BracketLengthAgainstTolX) {
  resetProcessState();
  qbtest::ElementRun run(1);
  const gCrdRef P = vertexAt({-1, 2});
  const gCrdRef Q = vertexAt({2, 6});
  SignD<double> sign;
  struct Case {
    const char* name;
    double tolX;
    bool fromQ;
    int status;
  };
  const double above = std::nextafter(5.0, 10.0);
  const Case cases[] = {
      {"at the length", 5.0, false, convNotConverged},
      {"just above the length", above, false, convBracketTooShort},
      {"at the length, from Q", 5.0, true, convNotConverged},
      {"just above, from Q", above, true, convBracketTooShort},
  };
  for (const Case& c : cases) {
    ConvergenceDouble conv;
    conv.maxNumIter = 100;
    conv.tolX = c.tolX;
    gCrdRef R;
    int sP = 0, sQ = 0;
    const gCrdRef& first = c.fromQ ? Q : P;
    const gCrdRef& second = c.fromQ ? P : Q;
    EXPECT_EQ(solveLineStep(3.0, first, second, -1, sign, conv, R, bisectionLineSln, sP, sQ),
              c.status)
        << c.name;
    // The ends are left as they were.
    EXPECT_EQ(coordsOf(P), (std::vector<double>{-1, 2})) << c.name;
    EXPECT_EQ(coordsOf(Q), (std::vector<double>{2, 6})) << c.name;
    EXPECT_NEAR(R.getValue(-1), 4.0, 1e-15) << c.name;
  }
}

// One step and the whole line solve on the segment from (x, t) = (0, 0) to (4, 1) at t = 0.3.
TEST(LineSolve, StepsAndStatuses) {
  resetProcessState();
  qbtest::ElementRun run(1);
  const gCrdRef P = vertexAt({0, 0});
  const gCrdRef Q = vertexAt({4, 1});
  SignD<double> sign;
  {
    SCOPED_TRACE("linear with returnTrue: one interpolation");
    ConvergenceDouble conv;
    conv.returnTrue = true;
    gCrdRef R;
    int sP = 9, sQ = 9;
    EXPECT_EQ(solveLineStep(0.3, P, Q, -1, sign, conv, R, linLineSln, sP, sQ), convSolved);
    EXPECT_EQ(conv.numIter, 1);
    EXPECT_EQ(sP, -1);
    EXPECT_EQ(sQ, 1);
    EXPECT_NEAR(R.getValue(0), 1.2, 1e-14);
    EXPECT_NEAR(R.getValue(-1), 0.3, 1e-14);
  }
  {
    SCOPED_TRACE("bisection with maxNumIter 0: one midpoint, then too many steps");
    ConvergenceDouble conv;
    conv.maxNumIter = 0;
    int status = -1;
    const gCrdRef R = solveLine(0.3, P, Q, -1, sign, conv, bisectionLineSln, status);
    EXPECT_EQ(status, convTooManySteps);
    EXPECT_EQ(conv.numIter, 1);
    EXPECT_NEAR(R.getValue(-1), 0.5, 1e-15);
  }
  {
    SCOPED_TRACE("bisection converges to the tolerance in many steps");
    ConvergenceDouble conv = tightSettings();
    conv.sign4Val.tol = 1e-10;
    int status = -1;
    const gCrdRef R = solveLine(0.3, P, Q, -1, sign, conv, bisectionLineSln, status);
    EXPECT_EQ(status, convSolved);
    EXPECT_GT(conv.numIter, 20);
    EXPECT_NEAR(R.getValue(-1), 0.3, 1e-10);
    EXPECT_NEAR(R.getValue(0), 1.2, 4e-10);
    EXPECT_EQ(R.useCount(), 1);
  }
  {
    SCOPED_TRACE("a large step budget runs as a loop");
    // No sign is ever 0 (an exact hit counts positive) and no bracket is too short, so only the
    // step budget ends the refinement: as deep a recursion would exhaust the stack.
    ConvergenceDouble conv;
    conv.maxNumIter = 200000;
    conv.tolX = 0.0;
    conv.sign4Val.tol = -1.0;
    SignD<double> neverZero;
    neverZero.tol = -1e-300;
    int status = -1;
    const gCrdRef R = solveLine(0.3, P, Q, -1, neverZero, conv, bisectionLineSln, status);
    EXPECT_EQ(status, convTooManySteps);
    EXPECT_EQ(conv.numIter, 200001);
    EXPECT_NEAR(R.getValue(-1), 0.3, 1e-15);
  }
  {
    SCOPED_TRACE("a bracket below tolX");
    ConvergenceDouble conv;
    conv.maxNumIter = 100;
    conv.tolX = 10.0;
    int status = -1;
    const gCrdRef R = solveLine(0.3, P, Q, -1, sign, conv, linLineSln, status);
    EXPECT_EQ(status, convBracketTooShort);
    EXPECT_NEAR(R.getValue(-1), 0.3, 1e-14);
  }
  {
    SCOPED_TRACE("both ends on one side: a fresh vertex");
    ConvergenceDouble conv;
    int status = -1;
    const gCrdRef R = solveLine(2.0, P, Q, -1, sign, conv, linLineSln, status);
    EXPECT_EQ(status, convNoSignChange);
    EXPECT_TRUE(isInvalidSolreturn(status));
    EXPECT_TRUE(R->crd.XC.X.empty());
  }
  {
    SCOPED_TRACE("an end within the tolerance comes back as its own copy");
    ConvergenceDouble conv;
    SignD<double> loose;
    loose.tol = 0.5;
    int status = -1;
    const gCrdRef R = solveLine(0.3, P, Q, -1, loose, conv, linLineSln, status);
    EXPECT_EQ(status, convSolved);
    EXPECT_NE(R.get(), P.get());
    EXPECT_EQ(coordsOf(R), (std::vector<double>{0, 0}));
  }
}

// The line solve as the chain of its steps, each point a record of its own: what solveLine
// hands out must match it bit for bit.
gCrdRef solveLineByRecords(double target, const gCrdRef& P, const gCrdRef& Q, int flag,
                           const SignD<double>& signF, ConvergenceDouble& conv, lin_solT solT,
                           int& status) {
  gCrdRef a = gCrdRef::null();
  gCrdRef b = gCrdRef::null();
  a = P;
  b = Q;
  for (;;) {
    gCrdRef R;
    int signP = 0;
    int signQ = 0;
    const int step = solveLineStep(target, a, b, flag, signF, conv, R, solT, signP, signQ);
    if (step != convNotConverged) {
      status = step;
      if (R.useCount() == 1) return R;
      return gCrdRef(R);
    }
    const int s = signF.sign(R.getValue(flag) - target);
    if (s == 0) {
      status = convSolved;
      return R;
    }
    if (s == signP)
      a = R;
    else
      b = R;
  }
}

// The solve on plain coordinates against the chain of records: status, step count, coordinates
// and cell of the point, on segments in one and two space dimensions, both methods, the time and
// a space coordinate, and every way a solve ends.
TEST(LineSolve, PointMatchesTheChainOfStepsBitForBit) {
  resetProcessState();
  qbtest::ElementRun run(2);
  struct Case {
    const char* name;
    std::vector<double> p, q;
    double target;
    int flag;
    lin_solT solT;
    double valueTol, signTol, tolX;
    int maxNumIter;
    int status;
    bool atQ = false;  // the point is Q's own copy
  };
  const Case cases[] = {
      {"bisection in time", {0.1, 0.2, 0.0}, {0.7, -0.3, 1.0}, 0.3, -1, bisectionLineSln, 1e-9,
       1e-9, 1e-9, 100, convSolved},
      {"bisection from the upper end", {0.7, -0.3, 1.0}, {0.1, 0.2, 0.0}, 0.61, -1,
       bisectionLineSln, 1e-12, 1e-12, 0.0, 100, convSolved},
      {"bisection in space", {0.1, 0.2, 0.0}, {0.7, -0.3, 1.0}, -0.05, 1, bisectionLineSln, 1e-10,
       1e-10, 0.0, 100, convSolved},
      {"linear in space", {0.0, 0.0, 0.0}, {1.0, 2.0, 3.0}, 0.3, 0, linLineSln, 1e-14, 0.0,
       0.0, 100, convSolved},
      {"step budget", {0.1, 0.2, 0.0}, {0.7, -0.3, 1.0}, 1.0 / 3.0, -1, bisectionLineSln, 0.0,
       0.0, 0.0, 7, convTooManySteps},
      {"short bracket", {0.1, 0.2, 0.0}, {0.7, -0.3, 1.0}, 1.0 / 3.0, -1, bisectionLineSln, 0.0,
       0.0, 0.05, 100, convBracketTooShort},
      {"an end meets the target", {0.1, 0.2, 0.0}, {0.7, -0.3, 1.0}, 1.0 - 1e-12, -1,
       bisectionLineSln, 1e-9, 1e-9, 0.0, 100, convSolved, true},
      {"no sign change", {0.1, 0.2, 0.0}, {0.7, -0.3, 1.0}, 2.0, -1, bisectionLineSln, 1e-9, 1e-9,
       0.0, 100, convNoSignChange},
  };
  // Cells told apart by address only: the solve never reaches them.
  int markers[2] = {0, 0};
  auto* cellP = reinterpret_cast<PhyIntCellBASE*>(&markers[0]);
  auto* cellQ = reinterpret_cast<PhyIntCellBASE*>(&markers[1]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gCrdRef P = vertexAt(c.p);
    gCrdRef Q = vertexAt(c.q);
    P->cell = cellP;
    Q->cell = cellQ;
    SignD<double> sign;
    sign.tol = c.signTol;
    ConvergenceDouble conv;
    conv.sign4Val.tol = c.valueTol;
    conv.maxNumIter = c.maxNumIter;
    conv.tolX = c.tolX;
    ConvergenceDouble convRef = conv;
    int status = -1;
    int statusRef = -2;
    const gCrdRef R = solveLine(c.target, P, Q, c.flag, sign, conv, c.solT, status);
    const gCrdRef Rref = solveLineByRecords(c.target, P, Q, c.flag, sign, convRef, c.solT,
                                            statusRef);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(status, statusRef);
    EXPECT_EQ(conv.numIter, convRef.numIter);
    EXPECT_EQ(R.useCount(), 1);
    EXPECT_NE(R.get(), P.get());
    EXPECT_NE(R.get(), Q.get());
    EXPECT_EQ(R->crd.XC.X, Rref->crd.XC.X);
    EXPECT_EQ(R->crd.XC.Xi, Rref->crd.XC.Xi);
    EXPECT_EQ(R->cell, Rref->cell);
    if (c.status == convNoSignChange) continue;
    EXPECT_EQ(R->cell, c.atQ ? cellQ : cellP);
    // The point lies on the segment: its own parameter reproduces every coordinate.
    const std::vector<double> x = coordsOf(R);
    const double s = (x[2] - c.p[2]) / (c.q[2] - c.p[2]);
    for (std::size_t k = 0; k < x.size(); ++k)
      EXPECT_NEAR(x[k], c.p[k] + s * (c.q[k] - c.p[k]), 1e-14) << k;
    if (c.status == convSolved) {
      const double value = c.flag == -1 ? x[2] : x[static_cast<std::size_t>(c.flag)];
      EXPECT_NEAR(value, c.target, std::max(c.valueTol, c.signTol) + 1e-15);
    }
  }
}

// The refinement makes no record or storage per step: a solve of many steps allocates what a
// solve of one step does, once the solver's storage is warm; and the record handed out is one an
// earlier solve let go, so a warm solve allocates nothing.
TEST(LineSolve, AllocationsDoNotGrowWithTheSteps) {
  resetProcessState();
  qbtest::ElementRun run(2);
  const gCrdRef P = vertexAt({0.1, 0.2, 0.0});
  const gCrdRef Q = vertexAt({0.7, -0.3, 1.0});
  SignD<double> sign;
  auto solveCounting = [&](int maxNumIter, int& steps) {
    ConvergenceDouble conv;
    conv.maxNumIter = maxNumIter;
    int status = -1;
    qbtest::AllocationWatch watch;
    {
      const gCrdRef R = solveLine(1.0 / 3.0, P, Q, -1, sign, conv, bisectionLineSln, status);
    }
    steps = conv.numIter;
    return watch.count();
  };
  int steps = 0;
  solveCounting(60, steps);  // warms the solver's storage
  const std::uint64_t one = solveCounting(0, steps);
  EXPECT_EQ(steps, 1);
  const std::uint64_t many = solveCounting(60, steps);
  EXPECT_GT(steps, 40);
  EXPECT_EQ(many, one);
  EXPECT_EQ(one, 0u);
}

// The sign rule: |d| equal to the tolerance counts as 0; an unknown flag stops.
TEST(LineSolve, SignRuleAndCoordinateFlags) {
  SignD<double> sign;
  sign.tol = 0.5;
  EXPECT_EQ(sign.sign(0.5), 0);
  EXPECT_EQ(sign.sign(-0.5), 0);
  EXPECT_EQ(sign.sign(0.75), 1);
  EXPECT_EQ(sign.sign(-0.75), -1);
  resetProcessState();
  qbtest::ElementRun run(2);
  const gCrdRef v = vertexAt({1.5, 2.5, 3.5});
  EXPECT_EQ(v.getValue(0), 1.5);
  EXPECT_EQ(v.getValue(1), 2.5);
  EXPECT_EQ(v.getValue(-1), 3.5);
  EXPECT_NEAR(v.norm(), std::sqrt(1.5 * 1.5 + 2.5 * 2.5 + 3.5 * 3.5), 1e-15);
  QB_EXPECT_FATAL(v.getValue(2), "invalid flag\n");
  QB_EXPECT_FATAL(v.getValue(-2), "invalid flag\n");
}

// A triangle with one vertex at the target and the others on both sides: the point on the edge
// of the signed vertices, then the zero vertex.
TEST(SimplexSolver, ZeroVertexComesAfterTheSolvedPoint) {
  resetProcessState();
  qbtest::ElementRun run(1);
  PhySimplex simplex = simplexOf({{0, 0.5}, {1, 0}, {2, 1}});
  ConvergenceDouble conv = tightSettings();
  std::vector<PhySimplex> out;
  SimplexSignPartition partition;
  int offIndex = 0, offSign = 0;
  ASSERT_EQ(solveSimplex(0.5, simplex, -1, SignD<double>(), conv, linLineSln, out, partition,
                         offIndex, offSign),
            1);
  EXPECT_EQ(partition.M, 2);
  EXPECT_EQ(partition.m, 1);
  ASSERT_EQ(out[0].vertices.size(), 2u);
  EXPECT_NEAR(out[0].vertices[0].getValue(0), 1.5, 1e-14);
  EXPECT_EQ(coordsOf(out[0].vertices[1]), (std::vector<double>{0, 0.5}));
  EXPECT_EQ(offIndex, -1);
}

TEST(SimplexSolver, RefusedMethodsAndTooManySmallVertices) {
  resetProcessState();
  qbtest::ElementRun run(1);
  PhySimplex simplex = simplexOf({{0, 0}, {1, 0}, {0, 1}});
  for (lin_solT method : {lin_solTNotDecided, newtonLineSln}) {
    ConvergenceDouble conv;
    std::vector<PhySimplex> out;
    SimplexSignPartition partition;
    int offIndex = 0, offSign = 0;
    QB_EXPECT_FATAL(solveSimplex(0.5, simplex, -1, SignD<double>(), conv, method, out, partition,
                                 offIndex, offSign),
                    "invalid solT\n");
  }
}

TEST(SolverNames, RoundTripAndUnknownNames) {
  const std::vector<std::string> kinds = {"sim2SimNone", "simpSol", "simpFacet", "simpDiv"};
  for (int k = 0; k < 4; ++k) {
    std::string name;
    sim2SimTName(static_cast<sim2SimT>(k), name);
    EXPECT_EQ(name, kinds[static_cast<std::size_t>(k)]);
    std::istringstream in(name);
    sim2SimT back = sim2SimNone;
    in >> back;
    EXPECT_EQ(back, k);
  }
  const std::vector<std::string> methods = {"lin_solTNotDecided", "linLineSln",
                                            "bisectionLineSln", "newtonLineSln"};
  for (int k = 0; k < 4; ++k) {
    std::ostringstream out;
    out << static_cast<lin_solT>(k);
    EXPECT_EQ(out.str(), methods[static_cast<std::size_t>(k)]);
    std::istringstream in(out.str());
    lin_solT back = lin_solTNotDecided;
    in >> back;
    EXPECT_EQ(back, k);
  }
  auto readKind = [] {
    std::istringstream in("simpsol");
    sim2SimT v;
    in >> v;
  };
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(readKind(), "simpsol\n", "invalid input parameter\n");
  auto readMethod = [] {
    std::istringstream in("newton");
    lin_solT v;
    in >> v;
  };
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(readMethod(), "newton\n", "invalid input parameter\n");
  auto writeUnknown = [] {
    std::string text;
    lin_solTName(static_cast<lin_solT>(4), text);
  };
  QB_EXPECT_ECHO_THEN_PAUSED_ERROR(writeUnknown(), "4\n", "invalid dat\n");
  // The second form leaves no crash report.
  const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
  QB_EXPECT_INPUT_ERROR(readKind(), "invalid input parameter\n");
  EXPECT_EQ(qbtest::readFileOrEmpty("crash_report.txt"), before);
}
