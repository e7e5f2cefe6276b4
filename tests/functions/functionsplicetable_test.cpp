/*
 * Checks a table of piecewise scalar functions, picked by row and two smoothness types, and the
 * standard splices built directly on one splice object. The helpers reduce an evaluation to its
 * value or slope and supply references computed separately: a central difference of values and the
 * exact derivatives of the shape behind a row. A table takes its width and smoothness order at
 * construction and is set up before cells are fetched or evaluated. The tests go from type codes
 * and join conditions to default cells, plain shapes, error stops, standard splices and
 * allocation-free evaluation.
 */
#include "functions/functionsplicetable.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;

double value(FunctionSplice& s, double x) {
  double v = 0.0, d = 0.0;
  s.evaluate(x, v, d, false);
  return v;
}

// Asks for the derivative with the last argument true and drops the value. Comparing it with
// centralDifference, which uses values only, tests the two outputs of evaluate against each other.
double slope(FunctionSplice& s, double x) {
  double v = 0.0, d = 0.0;
  s.evaluate(x, v, d, true);
  return d;
}

double centralDifference(FunctionSplice& s, double x, double h) {
  return (value(s, x + h) - value(s, x - h)) / (2.0 * h);
}

// n (n-1) ... (n-k+1) style falling product a (a-1) ... (a-n+1).
double falling(double a, int n) {
  // The empty product is 1, so n = 0 leaves the power itself. For a = 0.5 and n = 2 it is 0.5 *
  // (-0.5) = -0.25, the factor in the second derivative of the square root.
  double f = 1.0;
  for (int m = 0; m < n; ++m) f *= (a - m);
  return f;
}

// Derivative of order n of the unregularized shape of a table row at x; at a breakpoint, side
// -1 takes the piece on the left, +1 the one on the right.
double exactShape(int row, double x, int n, int side) {
  auto leftOf = [&](double p) { return (x < p) || ((x == p) && (side < 0)); };
  auto constant = [&](double c) { return (n == 0) ? c : 0.0; };
  // Orders above 1 of a linear piece are 0, as are orders above 0 of a constant piece.
  auto line = [&](double a) { return (n == 0) ? a * x : ((n == 1) ? a : 0.0); };
  switch (row) {
  case 0: return leftOf(0.0) ? constant(0.0) : constant(1.0);
  case 1: return leftOf(0.0) ? constant(-1.0) : constant(1.0);
  case 2: return leftOf(0.0) ? constant(0.0) : line(1.0);
  case 3: return leftOf(0.0) ? line(-1.0) : constant(0.0);
  case 4: return leftOf(0.0) ? line(-1.0) : line(1.0);
  case 5: return leftOf(0.0) ? constant(0.0) : (leftOf(1.0) ? line(1.0) : constant(1.0));
  case 6: return leftOf(0.5) ? constant(0.0) : constant(1.0);
  // The power rule for 1/x: at x = 0.5 and n = 1 this is -1 * 0.5^-2 = -4.
  case 7: return falling(-1.0, n) * std::pow(x, -1.0 - n);
  case 8: return leftOf(0.0) ? constant(0.0) : falling(0.5, n) * std::pow(x, 0.5 - n);
  case 9: {
    // The derivatives of tan are written in t = tan(x) alone, with s2 its first derivative. The
    // array holds orders 0 to 3, so n must not exceed 3 for this row.
    const double t = std::tan(x), s2 = 1.0 + t * t;
    const double d[4] = {t, s2, 2.0 * t * s2, 2.0 * s2 * (1.0 + 3.0 * t * t)};
    return d[n];
  }
  default: return 0.0;
  }
}

} // namespace

TEST(RType, EncodeDecodeRoundTripAndFailures) {
  for (int r = 0; r <= 8; ++r) {
    const RTypeDecoded d = decodeRType(r);
    // Codes 0 to 3 are orders 0 to 3 with the flag set, 4 to 7 the same orders without it, and 8
    // is order -1. Code 6, for example, decodes to order 2 with the flag off.
    EXPECT_EQ(d.order, (r <= 3) ? r : ((r <= 7) ? r - 4 : -1)) << r;
    EXPECT_EQ(d.flag, r <= 3) << r;
    EXPECT_EQ(encodeRType(d.order, d.flag), r) << r;
  }
  // Order -1 has a single code, so the flag makes no difference: true gives 8 here just as false
  // did in the loop.
  EXPECT_EQ(encodeRType(-1, true), 8);
  QB_EXPECT_INPUT_ERROR(decodeRType(9), "invalie rType\n");
  QB_EXPECT_INPUT_ERROR(encodeRType(4, true), "too high an order for regularization match\n");
  // The constructor itself refuses order 4, before setUp is called.
  QB_EXPECT_INPUT_ERROR(FunctionSpliceTable(3e-5, -1.0, 4),
                        "too high an order for regularization match\n");
}

TEST(FunctionSpliceTable, EveryBuiltCellMeetsItsJoinConditions) {
  const double regEps = 0.05;
  FunctionSpliceTable table(regEps, -1.0, 2);
  table.setUp();
  int builtCells = 0, checkedJoins = 0;
  for (int row = 0; row < FunctionSpliceTable::numRows; ++row) {
    for (int i = 0; i < FunctionSpliceTable::numRTypes; ++i) {
      for (int j = 0; j < FunctionSpliceTable::numRTypes; ++j) {
        FunctionSplice* s = table.getSplice(row, i, j);
        // A null cell is one the table did not build. The counters at the end keep this skip from
        // letting the test pass on an empty table.
        if (s == nullptr) continue;
        ++builtCells;
        for (const FunctionInstruction& inst : s->functionInstructions) {
          if (inst.careC != regularizationCFT) continue;
          SplicePiece& piece = *inst.piece;
          // The same side value picks the join and the piece of the exact shape to compare with,
          // so a join on a breakpoint is compared with the shape outside the regularization. For
          // row 2 with a left join at 0, side -1 gives slope 0, where +1 would give 1.
          for (int side : {-1, 1}) {
            const SpliceJoin& join = (side < 0) ? piece.leftJoin : piece.rightJoin;
            if (join.constraints == nullptr) continue;
            const ConstraintSet& set = *join.constraints;
            DerivativeValues out;
            // The piece returns its derivatives in the sequence of set.orders, so out[k] belongs
            // to set.entries[k].
            piece.evaluate(out, join.x, set.orders);
            for (int k = 0; k < set.numEntries; ++k) {
              const Constraint& c = set.entries[k];
              // Source 0 takes the expected value from the row's shape at the join; other sources
              // carry a fixed number in the constraint itself.
              const double expected =
                  (c.source == 0) ? exactShape(row, join.x, c.order, side) : c.value;
              EXPECT_NEAR(out[k], expected, 1e-7 * std::max(1.0, std::fabs(expected)))
                  << "row " << row << " cell " << i << "," << j << " join at " << join.x
                  << " order " << c.order;
              ++checkedJoins;
            }
          }
          // Inside the regularization the slope is the derivative of the value.
          const double a = piece.leftJoin.x, b = piece.rightJoin.x;
          // The samples stay off both joins, and the difference step is 1e-5 of the piece's
          // length, so x - h and x + h lie in the same piece.
          for (double f : {0.25, 0.5, 0.8}) {
            const double x = a + f * (b - a);
            EXPECT_NEAR(slope(*s, x), centralDifference(*s, x, 1e-5 * (b - a)),
                        1e-5 * std::max(1.0, std::fabs(slope(*s, x))))
                << "row " << row << " cell " << i << "," << j << " x " << x;
          }
        }
      }
    }
  }
  // Without these lower bounds the loops could skip everything and still pass.
  EXPECT_GT(builtCells, 100);
  EXPECT_GT(checkedJoins, 500);
}

TEST(FunctionSpliceTable, DefaultCellsOfTheRows) {
  const double regEps = 0.1;
  FunctionSpliceTable table(regEps, -1.0, 1);
  table.setUp();
  // The positive part: a cubic on [0, regEps] meeting 0 and x in value and slope.
  for (double x : {0.0, 0.03, 0.07}) {
    double v = 0.0, d = 0.0;
    table.evaluate(2, x, v, d, true);
    // The cubic gives w at x = w with slope (4 - 3) = 1, where w is regEps. At x = 0.03 its value
    // is 0.0009 * 0.17 / 0.01 = 0.0153 and its slope 0.93.
    EXPECT_NEAR(v, x * x * (2.0 * regEps - x) / (regEps * regEps), 1e-14) << x;
    EXPECT_NEAR(d, (4.0 * regEps * x - 3.0 * x * x) / (regEps * regEps), 1e-12) << x;
  }
  double v = 0.0, d = 0.0;
  table.evaluate(2, -0.5, v, d, true);
  EXPECT_EQ(v, 0.0);
  table.evaluate(2, 0.5, v, d, true);
  EXPECT_DOUBLE_EQ(v, 0.5);
  // 1/x keeps its odd image; the tangent repeats with period pi, odd about 0.
  table.evaluate(7, 2.0, v, d, true);
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_DOUBLE_EQ(d, -0.25);
  table.evaluate(7, -2.0, v, d, true);
  EXPECT_DOUBLE_EQ(v, -0.5);
  EXPECT_DOUBLE_EQ(d, -0.25);
  // The width of the tangent row is scaled by its period, here 0.1 * pi, whereas row 2 uses regEps
  // as it stands.
  EXPECT_EQ(table.rowWidth(9), regEps * kPi);
  // The shifted arguments must be brought back to 0.4 by whole periods, which costs some rounding;
  // hence tolerances rather than exact comparison.
  for (double x : {0.4, -0.4, 0.4 + kPi, 0.4 - 3.0 * kPi}) {
    table.evaluate(9, x, v, d, true);
    EXPECT_NEAR(v, std::tan(x), 1e-12) << x;
    EXPECT_NEAR(d, 1.0 + std::tan(x) * std::tan(x), 1e-11) << x;
  }
  // The step at one half is regularized over all of [0, 1].
  FunctionSplice* half = table.getSplice(6);
  // An assertion rather than an expectation, because the pointer is dereferenced right below.
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(value(*half, -0.01), 0.0);
  EXPECT_NEAR(value(*half, 0.5), 0.5, 1e-14);
  EXPECT_EQ(value(*half, 1.0), 1.0);
}

TEST(FunctionSpliceTable, NoSmoothnessGivesPlainShapesAndUnbuiltCellsStop) {
  // Order -1 asks for no regularization, so the width 3e-5 must leave no trace in the values
  // below.
  FunctionSpliceTable table(3e-5, -1.0, -1);
  table.setUp();
  for (int row : {0, 1, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(table.defaultI(row), 8) << row;
  // Row 4 is the exception: its default i stays 1 while its default j is 8, and that cell is not
  // built at this order.
  EXPECT_EQ(table.defaultI(4), 1);
  EXPECT_EQ(table.defaultJ(4), 8);
  struct Case {
    int row;
    double x, expected;
  };
  // Points just below a breakpoint and on it show that the right-hand piece owns the breakpoint:
  // row 0 is 0 at -1e-12 and already 1 at 0.
  for (const Case& c : {Case{0, -1e-12, 0.0}, Case{0, 0.0, 1.0}, Case{1, -1e-12, -1.0},
                        Case{2, 1e-6, 1e-6}, Case{3, -2.0, 2.0}, Case{5, 0.5, 0.5},
                        Case{5, 1.0, 1.0}, Case{5, -1e-12, 0.0}}) {
    double v = 0.0, d = 0.0;
    table.evaluate(c.row, c.x, v, d, false);
    EXPECT_EQ(v, c.expected) << "row " << c.row << " x " << c.x;
  }
  // getSplice reports an unbuilt cell by returning null, while evaluate on the same cell stops
  // with an input error. A caller that may meet such a cell has to ask getSplice first.
  EXPECT_EQ(table.getSplice(4), nullptr);
  EXPECT_EQ(table.getSplice(6), nullptr);
  double v = 0.0, d = 0.0;
  QB_EXPECT_INPUT_ERROR(table.evaluate(4, 0.5, v, d, true),
                        "the splice table cell row 4, i 1, j 8 was not built\n");
  // The two trailing arguments choose i and j in place of the row's defaults.
  QB_EXPECT_INPUT_ERROR(table.evaluate(0, 0.5, v, d, true, 0, 8),
                        "the splice table cell row 0, i 0, j 8 was not built\n");
  // A row outside the table gets a different message from an unbuilt cell, and i and j are then
  // reported as 9.
  QB_EXPECT_INPUT_ERROR(table.evaluate(11, 0.5, v, d, true),
                        "the splice table has no cell row 11, i 9, j 9\n");
}

TEST(StandardSplices, AbsoluteValueOfOrderOne) {
  const double w = 0.2;
  FunctionSplice s;
  s.makeAbsoluteValue(w, 1);
  for (double x : {0.0, 0.05, 0.13, 0.2, 0.7}) {
    // The same cubic as in the positive part, mirrored about 0. At x = 0.05 it gives 0.0025 * 0.35
    // / 0.04 = 0.021875, below the plain 0.05.
    const double expected = (x < w) ? x * x * (2.0 * w - x) / (w * w) : x;
    EXPECT_NEAR(value(s, x), expected, 1e-15) << x;
    EXPECT_NEAR(value(s, -x), expected, 1e-15) << x;
    if ((x > 0.0) && (x != w)) {  // not across a join, where the curvature jumps
      EXPECT_NEAR(slope(s, x), centralDifference(s, x, 1e-7), 1e-7) << x;
      EXPECT_NEAR(slope(s, -x), -slope(s, x), 1e-15) << x;
    }
  }
  FunctionSplice plain;
  plain.makeAbsoluteValue(w, -1);
  EXPECT_EQ(value(plain, -0.01), 0.01);
}

TEST(StandardSplices, PowersRampsStepsClampsAndBoxes) {
  const double w = 0.1;
  {
    FunctionSplice inverse;
    inverse.makePower(-1.0, 1, w, 8);
    EXPECT_EQ(inverse.leftSideEndType, 5);
    EXPECT_DOUBLE_EQ(value(inverse, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(value(inverse, -0.5), -2.0);
    // The regularization meets 1/x in value and slope at w: the line 2/w - x/w^2.
    EXPECT_NEAR(value(inverse, 0.05), 2.0 / w - 0.05 / (w * w), 1e-10);
  }
  {
    FunctionSplice root;
    root.makePower(0.5, 1, w, 8);
    EXPECT_EQ(root.functions[0].size(), 2u);
    EXPECT_EQ(value(root, -3.0), 0.0);
    EXPECT_DOUBLE_EQ(value(root, 0.49), 0.7);
    EXPECT_NEAR(value(root, 0.0), 0.0, 1e-15);
    EXPECT_NEAR(slope(root, 0.06), centralDifference(root, 0.06, 1e-7), 1e-6);
  }
  {
    FunctionSplice cube;
    cube.makePower(3.0, 1, w, 8);
    // A cube is smooth across 0, so no breakpoints are stored and a single set of functions serves
    // both signs of x.
    EXPECT_TRUE(cube.xOriginal.empty());
    EXPECT_TRUE(cube.functions[1].empty());
    EXPECT_DOUBLE_EQ(value(cube, -1.5), -3.375);
  }
  {
    FunctionSplice ramp;
    ramp.makeRamp(w, false, 1, true, true);
    EXPECT_EQ(value(ramp, -0.5), 1.0);
    EXPECT_EQ(value(ramp, 0.5), 0.0);
  }
  {
    FunctionSplice step;
    step.makeStep(w, 2, false, true);
    // The transition lies wholly on [0, w]: exactly 0 just below 0 and exactly 1 at w = 0.1.
    EXPECT_EQ(value(step, -1e-9), 0.0);
    EXPECT_NEAR(value(step, 0.05), 0.5, 1e-14);  // odd about the middle of [0, w]
    EXPECT_EQ(value(step, 0.1), 1.0);
  }
  {
    FunctionSplice clamp;
    clamp.makeUnitClamp(w, 1, true);
    EXPECT_EQ(value(clamp, -0.2), 0.0);
    EXPECT_DOUBLE_EQ(value(clamp, 0.5), 0.5);
    EXPECT_EQ(value(clamp, 1.2), 1.0);
    // Lower corner: Hermite from (0, 0, slope 0) to (w, w, slope 1); upper corner its mirror.
    EXPECT_NEAR(value(clamp, 0.04), 0.04 * 0.04 * (2.0 * w - 0.04) / (w * w), 1e-14);
    // The lower corner gives 0.0016 * 0.16 / 0.01 = 0.0256 at 0.04, so its mirror is 0.9744 at
    // 0.96. The tolerance is wider since 1.0 - 0.04 is itself rounded.
    EXPECT_NEAR(value(clamp, 1.0 - 0.04), 1.0 - 0.04 * 0.04 * (2.0 * w - 0.04) / (w * w), 1e-13);
  }
  {
    FunctionSplice twoWidths;
    // The first width belongs to the lower corner and the second to the upper, which puts the
    // breakpoints at 0, 0.01, 1 - 0.05 = 0.95 and 1.
    twoWidths.makeUnitClampTwoWidths(0.01, 0.05, 1, true);
    EXPECT_DOUBLE_EQ(twoWidths.nonInfinityXs[0], 0.0);
    EXPECT_DOUBLE_EQ(twoWidths.nonInfinityXs[1], 0.01);
    EXPECT_DOUBLE_EQ(twoWidths.nonInfinityXs[2], 0.95);
    EXPECT_DOUBLE_EQ(twoWidths.nonInfinityXs[3], 1.0);
  }
  {
    FunctionSplice box;
    // Both transitions are 0.2 wide and lie inside the box: [-3, -2.8] and [1, 1.2]. Their
    // midpoints -2.9 and 1.1 therefore give one half.
    box.makeBox(0.2, -3.0, 1.2, 1.0, 0.0, 1, 1);
    EXPECT_EQ(value(box, -3.5), 0.0);
    EXPECT_EQ(value(box, 0.0), 1.0);
    EXPECT_EQ(value(box, 1.3), 0.0);
    EXPECT_NEAR(value(box, -2.9), 0.5, 1e-14);
    EXPECT_NEAR(value(box, 1.1), 0.5, 1e-14);
  }
}

TEST(FunctionSpliceTable, EvaluatingACellAllocatesNothing) {
  FunctionSpliceTable table(0.01, -1.0, 2);
  table.setUp();
  double v = 0.0, d = 0.0, sum = 0.0;
  // One evaluation per built row before the watch starts, so an allocation on first use would not
  // count; the promise is for repeated evaluation.
  for (int row = 0; row <= 9; ++row)
    if (table.getSplice(row) != nullptr) table.evaluate(row, 0.3, v, d, true);
  qbtest::AllocationWatch watch;
  for (double x = -2.0; x < 2.0; x += 0.013) {
    for (int row : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
      table.evaluate(row, x, v, d, true);
      // Summing keeps the results in use, and a NaN from one evaluation would carry through to the
      // check after the loop.
      sum += v + d;
    }
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_FALSE(std::isnan(sum));
}
