/*
 * Builds small one-dimensional splices by hand and compares their values and derivatives with
 * closed forms worked out in the tests. A splice is described in steps: normal functions, boundary
 * points, generator flags, condition sets and widths, then the regularizations that refer to these
 * by index. Setting it up orders the pieces and solves the join conditions, after which evaluation
 * picks the piece that holds x. The tests go from the order lists and basis rows, through the
 * closed-form functions, to joins, mirrored and periodic ends, ordering rules and failure
 * messages. Regularizations take their end values from their neighbours, so a changed normal
 * function also changes the join beside it.
 */
#include "functions/functionsplice.h"

#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "functions/regularizationfunctions.h"
#include "functions/smoothsteps.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The largest finite double, compared exactly with the slope of the square root at 0, where the
// true slope is infinite.
constexpr double kDblMax = 1.7976931348623157e308;

// Splice value and derivatives of orders 0..last at x.
std::vector<double> derivatives(FunctionSplice& s, double x, int last) {
  // The results come back by position in the order list, so with a range starting at 0, entry k is
  // the k-th derivative.
  DerivativeOrders orders;
  orders.setRange(last);
  DerivativeValues out;
  s.evaluateOrders(out, x, orders);
  std::vector<double> v;
  for (int k = 0; k < out.size(); ++k) v.push_back(out[k]);
  return v;
}

// Passes false for the slope request; the slope variable just fills the parameter and is not read.
double spliceValue(FunctionSplice& s, double x) {
  double value = 0.0, slope = 0.0;
  s.evaluate(x, value, slope, false);
  return value;
}

// The symmetric difference has an error of order h squared, but with h = 1e-6 rounding in f
// dominates at about 1e-10 for values near 1. Checks that use it therefore need looser bounds than
// the closed-form ones.
double centralDifference(const std::function<double(double)>& f, double x, double h = 1e-6) {
  return (f(x + h) - f(x - h)) / (2.0 * h);
}

// Two closed-form pieces left and right of 0 with one regularization at 0 reaching `left` to the
// left and `right` to the right (-1: not that side), both ends matching orders 0..order.
void twoPiecesWithJoin(FunctionSplice& s, double left, double right, int order) {
  // The number of functions is fixed before any is filled in, because the indices 0 and 1 below
  // must already exist.
  s.setNumNormalFunctions(2);
  s.setNormalFunction(0, 1, 2.0, 1.0);      // 2x + 1
  s.setNormalFunction(1, 4, 1.0, 0.3);      // sin(x + 0.3)
  s.xOriginal = {0.0};
  s.generatorFlags.push_back({1, 0});
  // One set serves both ends, so the join gets 2 * (order + 1) conditions: order 0 gives a line,
  // order 1 a cubic and order 3 a polynomial of degree 7.
  const int set = s.addMatchSet(order);
  if (left > 0.0 && right > 0.0) {
    // A join reaching both ways takes a single width index, so the two reaches have to agree; 0.5
    // and 0.5 cover [-0.5, 0.5].
    EXPECT_EQ(left, right);
    s.addRegularization(true, true, 0, s.addWidth(left), 0, set, set, false);
  } else if (left > 0.0) {
    s.addRegularization(true, false, 0, s.addWidth(left), 0, set, set, false);
  } else {
    // Reached whenever left is not positive, so the caller must then pass a positive right; the
    // join covers [0, right].
    s.addRegularization(false, true, 0, s.addWidth(right), 0, set, set, false);
  }
  // Solves the joins here, so a test can look at the pieces directly without evaluating the splice
  // first.
  s.setUpAll();
}

} // namespace

// The mask holds bit n for order n, which lets a set of orders be tested without walking the list.
TEST(DerivativeOrders, RangeAndMask) {
  DerivativeOrders o;
  EXPECT_TRUE(o.isValueOnly());
  // The last order comes first and the first order second: this asks for orders 1 to 3, whose bits
  // add up to 14.
  o.setRange(3, 1);
  ASSERT_EQ(o.size(), 3);
  EXPECT_EQ(o[0], 1);
  EXPECT_EQ(o[2], 3);
  EXPECT_EQ(o.mask, 2 + 4 + 8);
  EXPECT_FALSE(o.isValueOnly());
  ConstraintSet set;
  set.addEntry(0, 0);
  // The second argument tells where the target comes from: 0 takes it from the neighbouring piece,
  // 1 uses the number given, here 5. Two of the three entries are therefore counted as coming from
  // the neighbour.
  set.addEntry(2, 1, 5.0);
  set.addEntry(3, 0);
  // Derives the order list from the entries; orders 0, 2 and 3 give the mask 13, with no bit for
  // the missing order 1.
  set.ensureOrders();
  EXPECT_EQ(set.numFromNeighbour, 2);
  EXPECT_EQ(set.numEntries, 3);
  EXPECT_EQ(set.orders.mask, 1 + 4 + 8);
}

// Row entry k is the n-th derivative of u^k, that is k (k-1) ... (k-n+1) u^(k-n). The points 0 and
// 1 are compared exactly, the general point within rounding.
TEST(BasisSet1D, MonomialRowsAtSpecialAndGeneralPoints) {
  BasisSet1D basis;
  const int size = 6;
  double row[kMaxBasisSize];
  // Product of n falling factors: falling(5, 2) = 5 * 4 = 20. For n > k one factor is 0, so the
  // product vanishes by itself.
  auto falling = [](int k, int n) {
    double f = 1.0;
    for (int m = 0; m < n; ++m) f *= (k - m);
    return f;
  };
  // Runs one order past the highest power, 5, so that at n = 6 the whole row must be zero.
  for (int n = 0; n <= 6; ++n) {
    // At 0 the one power that survives n derivatives is u^n, leaving n!; lower powers have
    // vanished and higher ones still carry a factor u.
    basis.valueRow(size, 0.0, n, row);
    for (int k = 0; k < size; ++k) EXPECT_EQ(row[k], (k == n) ? falling(n, n) : 0.0) << n << k;
    // The exact comparison requires a point this close to 1 to be treated as 1. Otherwise u^5
    // alone would come out near 1 + 5e-9 and fail.
    basis.valueRow(size, 1.0 + 1e-9, n, row);
    for (int k = 0; k < size; ++k) EXPECT_EQ(row[k], (k >= n) ? falling(k, n) : 0.0) << n << k;
    const double u = -0.7;
    basis.valueRow(size, u, n, row);
    for (int k = 0; k < size; ++k)
      EXPECT_NEAR(row[k], (k >= n) ? falling(k, n) * std::pow(u, k - n) : 0.0, 1e-14) << n << k;
  }
  EXPECT_EQ(createBasisSet1D(0)->getType(), 0);
  QB_EXPECT_INPUT_ERROR(createBasisSet1D(1), "invalid b1DType\n");
}

TEST(Function1DtypicalFuncs, ClosedFormsAndDerivatives) {
  struct Case {
    int type;
    double a0, a1, a2, a3;
    double x;
    std::function<double(double)> f;  // closed form, differentiated numerically below
    std::vector<double> exact;        // orders 0..3 where known in closed form
  };
  // The inner argument a0 x + a1 = 0.42 shared by the cases of types 1 to 6. Differentiating
  // brings out a factor 0.8 per order, hence the 0.64 and 0.512 in the table.
  const double u = 0.8 * 0.4 + 0.1;
  const std::vector<Case> cases = {
      {0, 2.5, 0, 0, 0, 0.4, nullptr, {2.5, 0, 0, 0}},
      {1, 0.8, 0.1, 0, 0, 0.4, nullptr, {u, 0.8, 0, 0}},
      {2, 0.8, 0.1, -1, 0, 0.4, nullptr,
       {1 / u, -0.8 / (u * u), 2 * 0.64 / (u * u * u), -6 * 0.512 / (u * u * u * u)}},
      {3, 0.8, 0.1, 2.5, 0, 0.4, nullptr,
       {std::pow(u, 2.5), 2.5 * 0.8 * std::pow(u, 1.5), 2.5 * 1.5 * 0.64 * std::pow(u, 0.5),
        2.5 * 1.5 * 0.5 * 0.512 * std::pow(u, -0.5)}},
      {4, 0.8, 0.1, 0, 0, 0.4, nullptr,
       {std::sin(u), 0.8 * std::cos(u), -0.64 * std::sin(u), -0.512 * std::cos(u)}},
      {5, 0.8, 0.1, 0, 0, 0.4, nullptr,
       {std::cos(u), -0.8 * std::sin(u), -0.64 * std::cos(u), 0.512 * std::sin(u)}},
      {6, 0.8, 0.1, 0, 0, 0.4, [](double x) { return std::tan(0.8 * x + 0.1); }, {}},
  };
  for (const Case& c : cases) {
    Function1DtypicalFuncs f;
    // The parameters are assigned by hand rather than through a set-up call, so the set-up flag is
    // cleared by hand as well.
    f.setUpT = 0;
    f.type = c.type;
    f.a0 = c.a0;
    f.a1 = c.a1;
    f.a2 = c.a2;
    f.a3 = c.a3;
    DerivativeOrders orders;
    orders.setRange(3);
    DerivativeValues out;
    f.evaluate(out, orders, c.x);
    ASSERT_EQ(out.size(), 4);
    // The bound grows with the expected value: the third derivative of 1/u is about -98.7 at u =
    // 0.42, too large for a fixed absolute bound of 1e-12.
    if (!c.exact.empty()) {
      for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(out[n], c.exact[n], 1e-12 * std::max(1.0, std::fabs(c.exact[n])))
            << "type " << c.type << " order " << n;
    } else {
      // Each derivative against a central difference of the one below it.
      EXPECT_NEAR(out[0], c.f(c.x), 1e-14);
      // Order 0 is pinned to the closed form first, then order n is checked against order n - 1,
      // so the chain ties order 3 back to the tangent itself.
      for (int n = 1; n < 4; ++n) {
        // A list holding a single order, so its result sits at index 0 whatever that order is.
        DerivativeOrders lower{n - 1};
        auto g = [&](double y) {
          DerivativeValues o;
          f.evaluate(o, lower, y);
          return o[0];
        };
        EXPECT_NEAR(out[n], centralDifference(g, c.x), 1e-6 * std::max(1.0, std::fabs(out[n])))
            << "type " << c.type << " order " << n;
      }
    }
  }
}

TEST(Function1DtypicalFuncs, SmoothStepTypeAndZeroPowers) {
  // Type 7: a2 S(u) + a3 with its slope a2 a0 S'(u); S(1/2) = 1/2 and S'(1/2) = 2.
  Function1DtypicalFuncs step;
  step.setUpT = 0;
  step.type = 7;
  step.a0 = 0.5;
  step.a2 = 3.0;
  step.a3 = 1.0;
  DerivativeValues out;
  // With a0 = 0.5 and x = 1 the argument is 1/2: the value is 3 * 0.5 + 1 = 2.5 and the slope 3 *
  // 0.5 * 2 = 3.
  step.evaluate(out, DerivativeOrders{0, 1}, 1.0);
  EXPECT_NEAR(out[0], 2.5, 1e-15);
  EXPECT_NEAR(out[1], 3.0, 1e-13);
  // Order 2 asked for alone gives 0 here, while the lists below that hold it beside lower orders
  // stop.
  step.evaluate(out, DerivativeOrders{2}, 1.0);
  EXPECT_EQ(out[0], 0.0);
  QB_EXPECT_INPUT_ERROR(step.evaluate(out, DerivativeOrders{0, 1, 2}, 1.0),
                        "function not implemented for higher derivatives\n");
  QB_EXPECT_INPUT_ERROR(step.evaluate(out, DerivativeOrders{1, 2}, 1.0),
                        "function not implemented for higher derivatives\n");

  // The factory's square root at u = 0: value 0, slope the largest double.
  auto root = createFunction1D({2, 3});
  // The slope 0.5 / sqrt(u) would divide by zero here; the expected result is a finite number, so
  // later sums do not start from infinity.
  root->evaluate(out, DerivativeOrders{0, 1}, 0.0);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], kDblMax);
  // The factory's 1/u.
  auto inverse = createFunction1D({2, 2});
  // The factory returns the base type, and the parameters belong to the derived one, so the cast
  // is needed to read and change them.
  auto* typed = dynamic_cast<Function1DtypicalFuncs*>(inverse.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->a2, -1.0);
  typed->a0 = 2.0;
  typed->a1 = 1.0;
  // The argument is 2 * 1.5 + 1 = 4, so the value is 1/4 and the slope -a0 / u^2 = -2/16.
  inverse->evaluate(out, DerivativeOrders{0, 1}, 1.5);
  EXPECT_DOUBLE_EQ(out[0], 1.0 / 4.0);
  EXPECT_DOUBLE_EQ(out[1], -2.0 / 16.0);

  Function1DtypicalFuncs tangent;
  tangent.setUpT = 0;
  tangent.type = 6;
  QB_EXPECT_INPUT_ERROR(tangent.evaluate(out, DerivativeOrders{4}, 0.1),
                        "value not implemented for der > 3\n");
  QB_EXPECT_INPUT_ERROR(createFunction1D({3, 0}), "generatorFlag.f1d_type is not defined\n");
}

// Value and slope at both ends are four conditions, which determine exactly one cubic; an
// independent Hermite formula must therefore agree with the solved basis polynomial throughout the
// join.
TEST(FunctionSpliceJoin, BasisPieceWithValueAndSlopeIsTheCubicHermite) {
  FunctionSplice s;
  twoPiecesWithJoin(s, 0.5, 0.5, 1);
  const double a = -0.5, b = 0.5;
  // The left end takes the line's value and slope at -0.5, the right end those of the sine at 0.5.
  const double yA = 2 * a + 1, sA = 2.0, yB = std::sin(b + 0.3), sB = std::cos(b + 0.3);
  // The last point stays 1e-4 short of the right end, so both samples of the central difference
  // fall inside the join.
  for (double x : {-0.5, -0.31, 0.0, 0.17, 0.4999}) {
    double hv = 0.0, hs = 0.0, value = 0.0, slope = 0.0;
    cubicHermite(yA, sA, a, yB, sB, b, x, hv, hs);
    s.evaluate(x, value, slope, true);
    EXPECT_NEAR(value, hv, 1e-13) << x;
    EXPECT_NEAR(slope, hs, 1e-12) << x;
    if (x > a) {  // a central difference across the join would see the jump in curvature
      EXPECT_NEAR(slope, centralDifference([&](double y) { return spliceValue(s, y); }, x), 1e-8);
    }
  }
  // Outside the regularization the closed forms themselves.
  EXPECT_DOUBLE_EQ(spliceValue(s, -2.0), -3.0);
  // The right end of the join already belongs to the sine, so the closed form is expected to full
  // precision.
  EXPECT_DOUBLE_EQ(spliceValue(s, 0.5), std::sin(0.8));
  EXPECT_DOUBLE_EQ(spliceValue(s, 3.0), std::sin(3.3));
}

TEST(FunctionSpliceJoin, ValueOnlyConditionsGiveTheStraightLine) {
  FunctionSplice s;
  twoPiecesWithJoin(s, -1.0, 0.25, 0);  // reaches right only: covers [0, 0.25]
  // The left target is the line's value at 0, 2 * 0 + 1 = 1, not sin(0.3): each end looks to the
  // neighbour on its own side.
  const double y0 = 1.0, y1 = std::sin(0.55);
  for (double x : {0.0, 0.1, 0.2}) {
    double value = 0.0, slope = 0.0;
    s.evaluate(x, value, slope, true);
    EXPECT_NEAR(value, y0 + (y1 - y0) * x / 0.25, 1e-14) << x;
    EXPECT_NEAR(slope, (y1 - y0) / 0.25, 1e-12) << x;
  }
  // The join starts at the original point itself, so the finite boundaries are that point and the
  // point one width further on; a left-reaching join mirrors this.
  ASSERT_EQ(s.nonInfinityXs.size(), 2u);
  EXPECT_EQ(s.nonInfinityXs[0], 0.0);
  EXPECT_EQ(s.nonInfinityXs[1], 0.25);
}

TEST(FunctionSpliceJoin, HigherOrderJoinMatchesBothNeighbours) {
  FunctionSplice s;
  twoPiecesWithJoin(s, 0.3, -1.0, 3);  // reaches left only: covers [-0.3, 0]
  ASSERT_EQ(s.nonInfinityXs.size(), 2u);
  EXPECT_DOUBLE_EQ(s.nonInfinityXs[0], -0.3);
  EXPECT_EQ(s.nonInfinityXs[1], 0.0);
  // The regularization piece against the two closed forms at its ends, orders 0..3.
  const FunctionInstruction& inst = s.functionInstructions[1];
  ASSERT_EQ(inst.careC, regularizationCFT);
  DerivativeOrders orders;
  orders.setRange(3);
  DerivativeValues out;
  inst.piece->evaluate(out, -0.3, orders);
  const std::vector<double> left = {2 * -0.3 + 1, 2, 0, 0};
  for (int n = 0; n < 4; ++n) EXPECT_NEAR(out[n], left[n], 1e-10) << n;
  // Asks the piece directly: at x = 0 the splice would already choose the sine, and the join's
  // right end would go untested.
  inst.piece->evaluate(out, 0.0, orders);
  const std::vector<double> right = {std::sin(0.3), std::cos(0.3), -std::sin(0.3),
                                     -std::cos(0.3)};
  for (int n = 0; n < 4; ++n) EXPECT_NEAR(out[n], right[n], 1e-9) << n;
}

// A closed-form join has no coefficients to solve for; it is scaled from the value at each end,
// which is why one value condition per side is all it accepts.
TEST(FunctionSpliceJoin, ClosedFormRegularizationsTakeTheirEndValues) {
  // A smooth step (type 7) and a line (type 1) between the levels -1 and 2 over [-w, w],
  // evaluated in the splice variable.
  const double w = 0.4;
  for (int type : {7, 1}) {
    FunctionSplice s;
    s.setNumNormalFunctions(2);
    s.setNormalFunction(0, 0, -1.0);
    s.setNormalFunction(1, 0, 2.0);
    s.xOriginal = {0.0};
    s.generatorFlags.push_back({2, type});
    const int set = s.addMatchSet(0);
    s.addRegularization(true, true, 0, s.addWidth(w), 0, set, set, true);
    s.setUpAll();
    for (double x : {-0.4, -0.1, 0.0, 0.25}) {
      // Maps [-w, w] to [0, 1]: x = -0.1 gives 0.3 / 0.8 = 0.375, for which the line yields -1 + 3
      // * 0.375 = 0.125.
      const double t = (x + w) / (2.0 * w);
      const double expected = -1.0 + 3.0 * ((type == 7) ? smoothStep01(t, nullptr, false) : t);
      EXPECT_NEAR(spliceValue(s, x), expected, 1e-14) << type << " " << x;
    }
  }
  FunctionSplice twoConditions;
  twoConditions.setNumNormalFunctions(2);
  twoConditions.setNormalFunction(0, 0, -1.0);
  twoConditions.setNormalFunction(1, 0, 2.0);
  twoConditions.xOriginal = {0.0};
  twoConditions.generatorFlags.push_back({2, 1});
  // Orders 0 and 1 make two conditions per side, one more than a closed form can take, so set-up
  // must stop.
  const int set = twoConditions.addMatchSet(1);
  twoConditions.addRegularization(true, true, 0, twoConditions.addWidth(w), 0, set, set, true);
  QB_EXPECT_INPUT_ERROR(twoConditions.setUpAll(),
                        "left side should have one constraint for now and that should be value "
                        "(can be generalized in future)\n");
}

TEST(FunctionSplice, PointOnABoundaryBelongsToTheRightAndPlainStepsJump) {
  FunctionSplice s;
  s.setNumNormalFunctions(2);
  s.setNormalFunction(0, 0, 0.0);
  s.setNormalFunction(1, 0, 1.0);
  s.xOriginal = {0.0};
  s.setUpAll();
  // The boundary is compared without a tolerance: even a point this close to 0 still belongs to
  // the left step.
  EXPECT_EQ(spliceValue(s, -1e-300), 0.0);
  EXPECT_EQ(spliceValue(s, 0.0), 1.0);
  EXPECT_EQ(spliceValue(s, 7.0), 1.0);
}

// Differentiating f(-x) brings out a factor -1 per order, so the even image keeps the sign of even
// orders and flips odd ones. The odd image -f(-x) does the opposite.
TEST(FunctionSplice, MirroredEndsFollowTheSignRule) {
  // f(x) = sin(x + 0.3) right of 0; left of 0 its even or odd image about 0.
  struct Case {
    int endType;
    double evenSign, oddSign;
  };
  for (const Case& c : {Case{4, 1.0, -1.0}, Case{5, -1.0, 1.0}}) {
    FunctionSplice s;
    s.setNumNormalFunctions(1);
    s.setNormalFunction(0, 4, 1.0, 0.3);
    s.xOriginal = {0.0};
    // With one function and one point nothing lies left of 0; the end type has to supply that
    // side.
    s.leftSideEndType = c.endType;
    s.setUpAll();
    for (double x : {-0.2, -1.7}) {
      const std::vector<double> d = derivatives(s, x, 3);
      const double m = -x;  // the mirror point 2h - x with h = 0
      const std::vector<double> f = {std::sin(m + 0.3), std::cos(m + 0.3), -std::sin(m + 0.3),
                                     -std::cos(m + 0.3)};
      for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(d[n], ((n % 2 == 0) ? c.evenSign : c.oddSign) * f[n], 1e-15)
            << "end " << c.endType << " x " << x << " order " << n;
    }
    // The odd image of a function that is not 0 at the mirror point jumps there.
    if (c.endType == 5) {
      EXPECT_NEAR(spliceValue(s, -1e-12), -std::sin(0.3), 1e-11);
    }
  }
}

TEST(FunctionSplice, FirstEvaluationSetsUpAndFixesPiecesOnDemand) {
  // Built but never set up: the first evaluation sets the splice up and fixes the
  // regularization piece it lands on.
  FunctionSplice s;
  s.setNumNormalFunctions(2);
  s.setNormalFunction(0, 0, 0.0);
  s.setNormalFunction(1, 1, 1.0);
  s.xOriginal = {0.0};
  s.generatorFlags.push_back({1, 0});
  const int set = s.addMatchSet(1);
  s.addRegularization(false, true, 0, s.addWidth(0.5), 0, set, set, false);
  EXPECT_EQ(s.setUpState, 0);
  // The join leaves 0 with value and slope 0 and meets y = x at w = 0.5 with value 0.5 and slope
  // 1. At 0.2 this gives 0.04 * 0.8 / 0.25 = 0.128.
  EXPECT_NEAR(spliceValue(s, 0.2), 0.04 * (1.0 - 0.2) / 0.25, 1e-15);  // x^2 (2w - x) / w^2
  // The two flags run in opposite senses: the splice goes from 0 to 1 once set up, while the fixed
  // piece is expected to show 0.
  EXPECT_EQ(s.setUpState, 1);
  EXPECT_EQ(s.functions[1][0].setUpState, 0);
}

TEST(FunctionSplice, PointsNoMirrorImageReachesStop) {
  FunctionSplice s;
  s.setNumNormalFunctions(1);
  s.setNormalFunction(0, 4, 1.0, 0.3);
  s.xOriginal = {0.0};
  s.leftSideEndType = 5;
  s.setUpAll();
  // NaN compares false with any bound, so no reflection can place it in a piece; evaluation must
  // end with a message rather than search on.
  QB_EXPECT_INPUT_ERROR(spliceValue(s, std::nan("")),
                        "the mirror images of the splice do not reach x = nan\n");
}

TEST(FunctionSplice, OuterRegularizationsRunOnToInfinity) {
  // f(x) = (x + 1/2)^2 on [0, 1]; beyond both points the regularizations that match value and
  // slope run on: the tangents 1/4 + x and 9/4 + 3 (x - 1).
  FunctionSplice s;
  s.setNumNormalFunctions(1);
  s.setNormalFunction(0, 3, 1.0, 0.5, 2.0);
  s.xOriginal = {0.0, 1.0};
  s.leftSideEndType = 3;
  s.rightSideEndType = 3;
  s.generatorFlags.push_back({1, 0});
  const int set = s.addMatchSet(1);
  const int w = s.addWidth(0.1);
  // The outward side has no neighbour to match and gets -1 for its set. The two conditions at the
  // inner end then leave a straight line, the tangent there.
  s.addRegularization(true, false, 0, w, 0, -1, set, false);
  s.addRegularization(false, true, 1, w, 0, set, -1, false);
  s.setUpAll();
  EXPECT_EQ(s.functionInstructions.front().careC, infiniteRegularization);
  EXPECT_EQ(s.functionInstructions.back().careC, infiniteRegularization);
  struct Case {
    double x, value, slope;
  };
  // One point far out and one just outside on the left, one inside and one far out on the right:
  // at 3 the tangent gives 9/4 + 3 * 2 = 8.25.
  for (const Case& c : {Case{-2.0, -1.75, 1.0}, Case{-1e-3, 0.249, 1.0},
                        Case{0.5, 1.0, 2.0}, Case{3.0, 8.25, 3.0}}) {
    double value = 0.0, slope = 0.0;
    s.evaluate(c.x, value, slope, true);
    EXPECT_NEAR(value, c.value, 1e-13) << c.x;
    EXPECT_NEAR(slope, c.slope, 1e-12) << c.x;
  }
}

TEST(FunctionSplice, PeriodicSplices) {
  // Both ends periodic: f(x) = x^2 on [0, 2] repeated with period 2.
  FunctionSplice p;
  p.setNumNormalFunctions(1);
  p.setNormalFunction(0, 3, 1.0, 0.0, 2.0);
  p.xOriginal = {0.0, 2.0};
  p.leftSideEndType = 6;
  p.rightSideEndType = 6;
  p.setUpAll();
  EXPECT_TRUE(p.isPeriodic);
  EXPECT_EQ(p.period, 2.0);
  // All four points reduce to 0.5 by whole periods, for example 10.5 - 5 * 2, and 0.5 squared is
  // 0.25.
  for (double x : {0.5, 2.5, -1.5, 10.5}) EXPECT_NEAR(spliceValue(p, x), 0.25, 1e-12) << x;

  // A mirrored left end and a periodic right end: the period is twice the span; the even image
  // of f(x) = x + 1 on [0, 1] fills [-1, 0].
  FunctionSplice m;
  m.setNumNormalFunctions(1);
  m.setNormalFunction(0, 1, 1.0, 1.0);
  m.xOriginal = {0.0, 1.0};
  m.leftSideEndType = 4;
  m.rightSideEndType = 6;
  m.setUpAll();
  // The mirror image doubles the basic stretch to [-1, 1], so the period is 2 and its origin moves
  // from 0 to -1.
  EXPECT_EQ(m.period, 2.0);
  EXPECT_EQ(m.periodOrigin, -1.0);
  // Reflecting -0.25 about 0 gives 0.25, where x + 1 is 1.25.
  EXPECT_NEAR(spliceValue(m, -0.25), 1.25, 1e-14);
  EXPECT_NEAR(spliceValue(m, 1.75), 1.25, 1e-14);   // image of -0.25
  EXPECT_NEAR(spliceValue(m, 4.5), 1.5, 1e-14);
  // A periodic left end and a mirrored right end: the even image of x + 1 fills [1, 2].
  FunctionSplice r;
  r.setNumNormalFunctions(1);
  r.setNormalFunction(0, 1, 1.0, 1.0);
  r.xOriginal = {0.0, 1.0};
  r.leftSideEndType = 6;
  r.rightSideEndType = 4;
  r.setUpAll();
  EXPECT_EQ(r.period, 2.0);
  EXPECT_NEAR(spliceValue(r, 1.5), 1.5, 1e-14);
  // One period up, -0.5 becomes 1.5, whose mirror point about 1 is 0.5; both points therefore give
  // 1.5.
  EXPECT_NEAR(spliceValue(r, -0.5), 1.5, 1e-14);
  EXPECT_NEAR(spliceValue(r, 2.0 - 1e-13), 1.0, 1e-12);
  // The very start of a period is the last finite stretch at its right end: f(1) = 2.
  for (double x : {1.0, 3.0, -1.0, 3.0 + 1e-13}) EXPECT_NEAR(spliceValue(m, x), 2.0, 1e-12) << x;
}

// Instructions sort by point index first. At the same point a left-reaching regularization comes
// before a right-reaching one, and that before a normal function; pairs these rules cannot rank
// must stop instead of getting an arbitrary order.
TEST(FunctionInstruction, OrderingRules) {
  FunctionInstruction reg;
  reg.XIndex = 1;
  reg.rightWidthIndex = 0;
  // Compared with itself or an identical copy: not before, never a stop.
  FunctionInstruction copy = reg;
  // A sort may compare an element with itself or an equal one, and a strict ordering has to answer
  // false there.
  EXPECT_FALSE(reg < reg);
  EXPECT_FALSE(reg < copy);
  FunctionInstruction normal;
  normal.XIndex = 1;
  normal.careC = normalFiniteCFT;
  EXPECT_TRUE(reg < normal);
  EXPECT_FALSE(normal < reg);
  // A width index of -1 means the piece does not reach to that side, so this copy ends at the
  // point instead of starting there.
  FunctionInstruction leftReaching = reg;
  leftReaching.rightWidthIndex = -1;
  leftReaching.leftWidthIndex = 0;
  leftReaching.caseSecondaryIndex = 3;
  EXPECT_TRUE(leftReaching < reg);
  EXPECT_FALSE(reg < leftReaching);
  FunctionInstruction earlier = normal;
  // A lower point index wins even over a left-reaching regularization at the next point.
  earlier.XIndex = 0;
  EXPECT_TRUE(earlier < leftReaching);

  FunctionInstruction otherLeft = leftReaching;
  // A different secondary index makes the two unequal, which takes them past the equality test and
  // into the conflict: two pieces cannot both end at the same point.
  otherLeft.caseSecondaryIndex = 4;
  QB_EXPECT_INPUT_ERROR((void)(leftReaching < otherLeft),
                        "not both objects can refer to the left side of the same point (XIndex)!\n");
  FunctionInstruction otherReg = reg;
  otherReg.caseSecondaryIndex = 5;
  QB_EXPECT_INPUT_ERROR((void)(reg < otherReg),
                        "same start point for the two, this is regularization BUT the other is not "
                        "normal type (may not be a bug; may need closer investigation)!\n");
  FunctionInstruction end;
  end.XIndex = 1;
  end.careC = evenMirrorCFT;
  QB_EXPECT_INPUT_ERROR((void)(end < reg),
                        "same start point for the two, other is regularization BUT this is not "
                        "normal type (may not be a bug; may need closer investigation)!\n");
  FunctionInstruction normal2 = normal;
  normal2.caseSecondaryIndex = 1;
  QB_EXPECT_INPUT_ERROR((void)(normal < normal2),
                        "we should not get to this point of the function. Objects are not equal, "
                        "yet their order cannot be determined");
}

// Each block breaks one rule of the description and expects set-up, or the call that breaks it, to
// stop with its own message.
TEST(FunctionSplice, SetUpFailures) {
  {
    FunctionSplice empty;
    QB_EXPECT_INPUT_ERROR(spliceValue(empty, 0.0),
                          "right side infinite condition for normal function is set but number of "
                          "normal functions and points do not add up\n");
  }
  {
    // With both ends mirrored, functions fill the stretches between points, so n functions need n
    // + 1 points; one function with one point does not fit.
    FunctionSplice s(1);
    s.xOriginal = {0.0};
    s.leftSideEndType = 4;
    s.rightSideEndType = 4;
    QB_EXPECT_INPUT_ERROR(s.setUp(),
                          "right side finite condition for normal function is set but number of "
                          "normal functions and points do not add up\n");
  }
  {
    FunctionSplice s(1);
    s.leftSideEndType = 7;
    QB_EXPECT_INPUT_ERROR(s.setUp(), "invalid minus infinity boundary condition\n");
  }
  {
    FunctionSplice s(2);
    s.xOriginal = {0.0};
    // This end type needs a regularization as the first piece to run on to minus infinity, and
    // none has been added.
    s.leftSideEndType = 3;
    QB_EXPECT_INPUT_ERROR(s.setUp(), "wrong first regularization function, when left boundary "
                                     "condition is infiniteRegularization\n");
  }
  {
    FunctionSplice s(1);
    QB_EXPECT_INPUT_ERROR(s.setNumNormalFunctions(2),
                          "this function now caues a memory bug for nonempty function vector, take "
                          "care of this case later\n");
  }
  {
    FunctionSplice s(2);
    s.xOriginal = {0.0};
    s.generatorFlags.push_back({1, 0});
    s.addRegularization(true, false, 0, s.addWidth(0.1), 0, -1, -1, false);
    // Normal pieces are derived during set-up from the functions and points, so a caller's
    // instruction already marked as normal is refused.
    s.functionInstructions[0].careC = normalFiniteCFT;
    QB_EXPECT_INPUT_ERROR(s.setUp(), "user should only enter regularizationCFT types\n");
  }
}

TEST(FunctionSplice, SingularConditionMatrixStopsNamingThePiece) {
  // Two value conditions at the left end and none at the right: the rows repeat.
  FunctionSplice s;
  s.setNumNormalFunctions(2);
  s.setNormalFunction(0, 0, 0.0);
  s.setNormalFunction(1, 0, 1.0);
  s.xOriginal = {0.0};
  s.generatorFlags.push_back({1, 0});
  ConstraintSet twice;
  twice.addEntry(0, 0);
  // Both entries fix order 0 at the same end, one from the neighbour and one at 2. Their matrix
  // rows are equal whatever the targets are, so no elimination can solve for two coefficients.
  twice.addEntry(0, 1, 2.0);
  s.constraintSets.push_back(twice);
  s.addRegularization(false, true, 0, s.addWidth(0.5), 0, 0, -1, false);
  QB_EXPECT_INPUT_ERROR(s.setUpAll(),
                        "the join conditions of a basis polynomial cannot be met: its condition "
                        "matrix is singular (left end 0 orders {0, 0}, right end 0.5 orders {})\n");
}

TEST(Function1DBasisT, PrintAndUseBeforeSetUp) {
  FunctionSplice s;
  twoPiecesWithJoin(s, -1.0, 1.0, 0);  // line from 1 at x = 0 to sin(1.3) at x = 1
  std::ostringstream text;
  s.functions[1][0].function->print(text);
  std::ostringstream expected;
  // The coefficients belong to the basis variable running from 0 to 1 over the join: 1 at the
  // start plus the rise sin(1.3) - 1. The field width of 9 is part of the expected text.
  expected << "basisSize\t2\ncoefficients\n2\n [ " << std::setw(9) << 1.0 << ' ' << std::setw(9)
           << std::sin(1.3) - 1.0 << "  ]\nbasis\nb1dPolyNomial\n";
  EXPECT_EQ(text.str(), expected.str());

  // Has a basis but no coefficients yet, so evaluating it must stop instead of returning a number.
  Function1DBasisT fresh(createBasisSet1D(0));
  DerivativeValues out;
  QB_EXPECT_INPUT_ERROR(fresh.evaluate(out, DerivativeOrders{0}, 0.5), "function is not set yet\n");
  std::ostringstream base;
  // The qualified call goes past the override to the base version, which prints the set-up flag, 1
  // while the function is not ready.
  fresh.Function1D::print(base);
  EXPECT_EQ(base.str(), "setUpT\t1\n");

  std::ostringstream closed;
  createFunction1D({2, 3})->print(closed);
  EXPECT_EQ(closed.str(), "type\t3\ta0\t1\ta1\t0\ta2\t0.5\ta3\t0");
}

// Joins hold addresses of the splice's own pieces and sets: no copies. A move keeps the lists'
// storage, so a moved splice still evaluates.
static_assert(!std::is_copy_constructible_v<FunctionSplice>, "a splice is not copied");
static_assert(!std::is_copy_assignable_v<FunctionSplice>, "a splice is not copied");
static_assert(!std::is_copy_constructible_v<SplicePiece>, "a piece is not copied");

TEST(FunctionSplice, AMovedSpliceKeepsItsJoins) {
  FunctionSplice original;
  twoPiecesWithJoin(original, 0.5, 0.5, 1);
  FunctionSplice moved(std::move(original));
  double hv = 0.0, hs = 0.0, value = 0.0, slope = 0.0;
  // The end data of the join written out: the line gives value 0 and slope 2 at -0.5, the sine
  // gives sin(0.8) and cos(0.8) at 0.5.
  cubicHermite(0.0, 2.0, -0.5, std::sin(0.8), std::cos(0.8), 0.5, 0.1, hv, hs);
  moved.evaluate(0.1, value, slope, true);
  EXPECT_NEAR(value, hv, 1e-13);
  EXPECT_NEAR(slope, hs, 1e-12);
  // The instruction stores a raw address, so it must still point at the piece now owned by the
  // moved splice. Holding the pieces in storage that moves element by element would leave it
  // dangling.
  EXPECT_EQ(moved.functionInstructions[1].piece, &moved.functions[1][0]);
}

TEST(FunctionSplice, EvaluatingASetUpSpliceAllocatesNothing) {
  FunctionSplice s;
  twoPiecesWithJoin(s, 0.5, 0.5, 2);
  FunctionSplice mirrored;
  mirrored.setNumNormalFunctions(1);
  mirrored.setNormalFunction(0, 4, 1.0, 0.3);
  mirrored.xOriginal = {0.0};
  mirrored.leftSideEndType = 5;
  mirrored.setUpAll();
  DerivativeOrders orders;
  orders.setRange(3);
  DerivativeValues out;
  double value = 0.0, slope = 0.0, sum = 0.0;
  s.evaluate(0.1, value, slope, true);  // warm-up: the order lists are made once
  // Counting starts here, after set-up and warm-up, so their allocations are left out and the loop
  // has to account for none.
  qbtest::AllocationWatch watch;
  // The sweep passes through the left line, the join on [-0.5, 0.5] and the sine, and through both
  // sides of the mirror point.
  for (double x = -1.0; x < 1.0; x += 0.01) {
    s.evaluate(x, value, slope, true);
    sum += value + slope;
    s.evaluate(x, value, slope, false);
    s.evaluateOrders(out, x, orders);
    mirrored.evaluateOrders(out, x, orders);
    // Adding up the results keeps them in use, and the final check on the sum would show a NaN or
    // infinity from any step that was added.
    sum += out[3];
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}
