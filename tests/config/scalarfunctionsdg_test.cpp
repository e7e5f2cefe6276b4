#include "config/scalarfunctionsdg.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/ptcoords.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The stand-in point: every point has the coordinates of gCoords.
std::vector<double> gCoords;
void standInCoordinates(ptCoords&, std::vector<double>& coords) {
  coords.insert(coords.end(), gCoords.begin(), gCoords.end());
}

FlagDataEntry entryOf(const std::map<int, int>& flags, const std::map<int, double>& data) {
  FlagDataEntry e;
  for (const auto& [k, v] : flags) e.getFlagRef(k) = v;
  for (const auto& [k, v] : data) e.getValueRef(k) = v;
  return e;
}

class ScalarFunctionTest : public ::testing::Test {
protected:
  void SetUp() override { setFlagDataPointCoordinates(&standInCoordinates); }

  // The function of e at time t (space coordinates 0.3, -0.2 before it).
  double at(const FlagDataEntry& e, double t, int flagOffset = 0, int dataOffset = 0) {
    gCoords = {0.3, -0.2, t};
    return ScalarFunctionSDG(&e, flagOffset, dataOffset).evaluate(&point);
  }

  ptCoords point;
};

// Closed forms of one period with linear ramps: rise V0 -> A over tr, plateau A -> V3 over P,
// fall V3 -> V4 over f, rest V4 -> V2 to the end of the period T.
struct Train {
  double V0, A, V3, V4, V2, tr, P, f, T;
  double at(double s) const {
    if (s < tr) return V0 + (A - V0) * s / tr;
    s -= tr;
    if (s < P) return A + (V3 - A) * s / P;
    s -= P;
    if (s < f) return V3 + (V4 - V3) * s / f;
    s -= f;
    return V4 + (V2 - V4) * s / (T - tr - P - f);
  }
};

TEST_F(ScalarFunctionTest, AConstantIgnoresThePoint) {
  const FlagDataEntry e = entryOf({}, {{0, 5.0}});
  EXPECT_EQ(ScalarFunctionSDG(&e, 0, 0).evaluate(nullptr), 5.0);
  EXPECT_EQ(at(e, 17.0), 5.0);
  // Type 0 is a constant too, also under offsets.
  const FlagDataEntry typed = entryOf({{41, 0}}, {{30, -2.0}});
  EXPECT_EQ(at(typed, 3.0, 40, 30), -2.0);
}

TEST_F(ScalarFunctionTest, ARiseReachesItsValueAndHoldsIt) {
  // Linear rise 0 -> 2 over 1.
  const FlagDataEntry linear = entryOf({{1, 1}, {3, 1}}, {{0, 2.0}, {1, 1.0}});
  EXPECT_EQ(at(linear, -0.5), 0.0);
  EXPECT_DOUBLE_EQ(at(linear, 0.25), 0.5);
  EXPECT_EQ(at(linear, 3.0), 2.0);
  // A null point is time 0.
  EXPECT_EQ(ScalarFunctionSDG(&linear, 0, 0).evaluate(nullptr), 0.0);

  // Third-order rise from V0 = 1 to A = 3 over 2, starting at t0 = 0.5.
  const FlagDataEntry cubic = entryOf({{1, 1}, {3, 2}}, {{0, 3.0}, {1, 2.0}, {6, 1.0}, {9, 0.5}});
  for (const double t : {0.0, 0.4, 0.5, 0.9, 1.5, 2.2, 2.5, 4.0}) {
    const double s = (t - 0.5) / 2.0;
    double expected = 3.0;
    if (s < 0) expected = 1.0;
    else if (s < 1) expected = 1.0 + 2.0 * s * s * (3.0 - 2.0 * s);
    EXPECT_NEAR(at(cubic, t), expected, 1e-14) << t;
  }
  // The default rise shape is the smooth step: the start value before, the final value after,
  // and monotone in between.
  const FlagDataEntry smooth = entryOf({{1, 1}}, {{0, 1.0}, {1, 1.0}});
  EXPECT_EQ(at(smooth, -0.1), 0.0);
  EXPECT_EQ(at(smooth, 1.0), 1.0);
  double previous = 0.0;
  for (int k = 1; k < 10; ++k) {
    const double v = at(smooth, 0.1 * k);
    EXPECT_GT(v, previous);
    EXPECT_LT(v, 1.0);
    previous = v;
  }
}

TEST_F(ScalarFunctionTest, ThePulseTrainRunsItsPhasesAndStopsAfterItsPeriods) {
  // Two periods of T = 2 from t0 = 0.5, duty 0.25 of the period, linear shapes.
  const Train train{0.1, 1.0, 0.8, 0.6, 0.2, 0.2, 0.5, 0.3, 2.0};
  const FlagDataEntry e = entryOf({{1, 1}, {3, 1}, {4, 2}, {5, 0}},
                                  {{0, train.A}, {1, train.tr}, {2, train.T}, {3, 0.25},
                                   {4, train.V3}, {5, train.f}, {6, train.V0}, {7, train.V4},
                                   {8, train.V2}, {9, 0.5}});
  EXPECT_EQ(at(e, 0.2), train.V0); // before the start
  // Each phase of both periods, then after them.
  for (const double s : {0.0, 0.05, 0.15, 0.3, 0.55, 0.75, 0.85, 1.2, 1.9, 1.99}) {
    EXPECT_NEAR(at(e, 0.5 + s), train.at(s), 1e-12) << s;
    EXPECT_NEAR(at(e, 2.5 + s), train.at(s), 1e-12) << s;
    EXPECT_EQ(at(e, 4.5 + s), train.V2) << s;
  }
}

TEST_F(ScalarFunctionTest, TheDutyModesGiveThePlateau) {
  // Mode 1: the duty counts half of each ramp, P = (duty - tr/(2T) - f/(2T)) T.
  // Other modes: the duty is the plateau time itself.
  struct Case {
    int mode;
    double duty;
    double plateau;
  };
  for (const Case& c : {Case{1, 0.4, 0.4 * 2.0 - 0.1 - 0.15}, Case{7, 0.35, 0.35}}) {
    const Train train{0.0, 1.0, 0.5, 0.25, 0.0, 0.2, c.plateau, 0.3, 2.0};
    const FlagDataEntry e = entryOf({{1, 1}, {3, 1}, {4, -1}, {5, c.mode}, {6, 2}},
                                    {{0, 1.0}, {1, 0.2}, {2, 2.0}, {3, c.duty}, {4, 0.5},
                                     {5, 0.3}, {7, 0.25}});
    for (const double s : {0.1, 0.3, 0.2 + c.plateau - 0.01, 0.2 + c.plateau + 0.1, 1.5}) {
      // The fall has the third-order shape.
      double expected = train.at(s);
      const double d = s - 0.2 - c.plateau;
      if (d >= 0 && d < 0.3) {
        const double r = d / 0.3;
        expected = 0.5 + (0.25 - 0.5) * r * r * (3.0 - 2.0 * r);
      }
      // Periods -1: no limit.
      EXPECT_NEAR(at(e, 20.0 + s), expected, 1e-12) << c.mode << " " << s;
    }
  }
}

TEST_F(ScalarFunctionTest, ScaledTimesAndValues) {
  // Times as multiples of T = 4 and values as multiples of A = 2: rise 0.1 T, fall 0.05 T,
  // start 0.25 T, plateau 0.5 T (duty mode 0), V3 = 0.5 A, V4 = 0.25 A.
  const Train train{0.0, 2.0, 1.0, 0.5, 0.0, 0.4, 2.0, 0.2, 4.0};
  const FlagDataEntry e = entryOf({{1, 1}, {3, 1}, {4, 0}, {8, 1}, {9, 1}},
                                  {{0, 2.0}, {1, 0.1}, {2, 4.0}, {3, 0.5}, {4, 0.5}, {5, 0.05},
                                   {7, 0.25}, {9, 0.25}});
  for (const double s : {0.2, 1.0, 2.1, 2.5, 3.0})
    EXPECT_NEAR(at(e, 1.0 + 8.0 + s), train.at(s), 1e-12) << s;
  // Times as multiples of duty * T (mode 0): duty 0.5, T 3, so the unit is 1.5; a negative fall
  // takes the (scaled) rise time.
  const Train unit{0.0, 1.0, 1.0, 0.0, 0.0, 0.375, 1.5, 0.375, 3.0};
  const FlagDataEntry d = entryOf({{1, 1}, {3, 1}, {4, 0}, {9, 2}},
                                  {{0, 1.0}, {1, 0.25}, {2, 3.0}, {3, 0.5}, {4, 1.0}, {5, -1.0}});
  for (const double s : {0.1, 0.5, 1.9, 2.0, 2.5})
    EXPECT_NEAR(at(d, 3.0 + s), unit.at(s), 1e-12) << s;
}

TEST_F(ScalarFunctionTest, TheTimeCoordinateMayBeChosen) {
  const FlagDataEntry e = entryOf({{1, 1}, {3, 1}, {7, 0}}, {{0, 1.0}, {1, 1.0}});
  gCoords = {0.25, 0.0, 9.0};
  EXPECT_DOUBLE_EQ(ScalarFunctionSDG(&e, 0, 0).evaluate(&point), 0.25);
  const FlagDataEntry beyond = entryOf({{1, 1}, {7, 3}}, {{0, 1.0}, {1, 1.0}});
  EXPECT_EQ(qbtest::stopMessageOf([&] { ScalarFunctionSDG(&beyond, 0, 0).evaluate(&point); }),
            "the time coordinate 3 of a scalar function is not one of the point's 3 coordinates\n");
}

TEST_F(ScalarFunctionTest, InvalidSettingsStop) {
  struct Case {
    std::map<int, int> flags;
    std::map<int, double> data;
    const char* message;
  };
  const std::map<int, double> pulse{{0, 1.0}, {1, 0.1}, {2, 1.0}, {3, 0.5}, {5, 0.1}};
  for (const Case& c : {
           Case{{{1, 2}}, {}, "invalid type\n"},
           Case{{{1, 1}, {3, 3}, {4, 0}, {5, 1}}, pulse, "invalid fcnT1\n"},
           Case{{{1, 1}, {3, 1}, {4, 0}, {5, 1}, {6, 3}}, pulse, "invalid fcnT2\n"},
           Case{{{1, 1}, {3, 1}, {4, 0}, {5, 1}}, {{1, 0.1}, {2, 1.0}, {3, 1.2}, {5, 0.1}},
                "f should remain below 1\n"},
           Case{{{1, 1}, {3, 1}, {4, 0}, {5, 0}}, {{1, 0.1}, {2, 1.0}, {3, 1.5}},
                "f should remain below 1\n"},
           Case{{{1, 1}, {3, 1}, {4, 0}}, {{1, 0.1}, {3, 0.5}},
                "the period of a periodic scalar function is not positive\n"},
       }) {
    const FlagDataEntry e = entryOf(c.flags, c.data);
    EXPECT_EQ(qbtest::stopMessageOf([&] { at(e, 0.75); }), c.message) << c.message;
  }
  const FlagDataEntry e = entryOf({{1, 1}}, {});
  ScalarFunctionSDG refused(&e, 0, 0);
  refused.updateFlag = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { refused.evaluate(nullptr); }), "update the function\n");
}

TEST(ScalarFunctionPoints, TheCoordinateSourceIsInstalledOncePerProcess) {
  qbtest::expectStateItemsReset({
      {"flag-data point coordinates", StateScope::PerProcess,
       [] { setFlagDataPointCoordinates(&standInCoordinates); },
       [] { return getFlagDataPointCoordinates() == nullptr; }},
  });
  // Without it a time function cannot be evaluated at a point, only at the null point.
  const FlagDataEntry e = entryOf({{1, 1}, {3, 1}}, {{0, 1.0}, {1, 1.0}});
  ptCoords point;
  EXPECT_EQ(ScalarFunctionSDG(&e, 0, 0).evaluate(nullptr), 0.0);
  EXPECT_EQ(qbtest::stopMessageOf([&] { ScalarFunctionSDG(&e, 0, 0).evaluate(&point); }),
            "the coordinates of a point are not available\n");
}

TEST_F(ScalarFunctionTest, AnInvalidFunctionCodeEndsTheProcess) {
  const FlagDataEntry e = entryOf({{201, 4}}, {});
  QB_EXPECT_FATAL(ScalarFunctionSDG(&e, 200, 200).evaluate(nullptr), "invalid type\n");
}

TEST_F(ScalarFunctionTest, EvaluationAllocatesNothing) {
  const FlagDataEntry e = entryOf({{1, 1}, {3, 2}, {4, 0}, {5, 0}, {6, 1}},
                                  {{0, 1.0}, {1, 0.1}, {2, 1.0}, {3, 0.5}, {5, 0.1}, {7, 0.2}});
  const ScalarFunctionSDG f(&e, 0, 0);
  gCoords = {0.1, 0.2, 0.05};
  double sum = f.evaluate(&point) + f.evaluate(nullptr);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 200; ++k) {
    gCoords[2] = 0.013 * k;
    sum += f.evaluate(&point);
    sum += f.evaluate(nullptr);
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_GT(sum, 0.0);
}

// ---- tensor filling ----

class TensorFillTest : public ScalarFunctionTest {
protected:
  bool fill(const FlagDataEntry& e, bool wantFlags, int index = 0, int dimension = 3) {
    gCoords = {0.0, 0.0, time};
    return ScalarFunctionSDG(&e, 0, 0).evaluateFields(&point, values, flags, wantFlags, index,
                                                      dimension);
  }
  std::vector<double> all() const {
    std::vector<double> v;
    for (int i = 0; i < values.numComponents(); ++i) v.push_back(values[i]);
    return v;
  }

  double time = 0.0;
  vTensor<double> values;
  vTensor<int> flags;
};

TEST_F(TensorFillTest, DataAloneFindNothingAndLeaveTheTensorUnshaped) {
  const FlagDataEntry e = entryOf({}, {{0, 5.0}, {200, 2.0}});
  EXPECT_FALSE(fill(e, false));
  EXPECT_TRUE(values.isEmpty());
  EXPECT_FALSE(fill(e, true));
  EXPECT_TRUE(values.isEmpty());
  // A tensor that had a shape keeps it; without flags it counts as found and takes the value.
  values.setOrderDimType(1, 2, tenFULL);
  EXPECT_TRUE(fill(e, false));
  EXPECT_EQ(all(), (std::vector<double>{2.0, 2.0}));
}

TEST_F(TensorFillTest, TheShapeComesFromTheOrderAndTypeKeys) {
  struct Case {
    std::map<int, int> flags;
    int order;
    tTensorType type;
    int dimension;
  };
  for (const Case& c : {
           Case{{{10, 2}}, 2, tenFULL, 3},                 // no type key: full, caller's dimension
           Case{{{10, 2}, {11, 1}}, 2, tenSYM, 2},         // dimension 3 - |1|
           Case{{{10, 2}, {11, 1}, {12, 1}}, 2, tenSYM, 1}, // the type key is the dimension
           Case{{{10, 1}, {11, 3}, {12, 1}}, 1, tenSYM12, 3},
           Case{{{10, 1}, {11, 2}, {12, 0}}, 1, tenSYM01, 1}, // base+12 zero: relative again
           Case{{{10, 3}, {11, 2}}, 3, tenSYM01, 1},
           Case{{{11, 0}}, 0, tenFULL, 3},
       }) {
    values.clear();
    const FlagDataEntry e = entryOf(c.flags, {{200, 1.5}});
    EXPECT_TRUE(fill(e, false));
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.getOrder(), c.order);
    EXPECT_EQ(values.tensorType, c.type);
    for (int q = 0; q < c.order; ++q) EXPECT_EQ(values.data->dimensionEntries()[q], c.dimension);
    for (double v : all()) EXPECT_EQ(v, 1.5);
  }
  values.clear();
  EXPECT_EQ(qbtest::stopMessageOf([&] { fill(entryOf({{10, 2}, {11, 4}}, {}), false); }),
            "tensor storage type 4 of a flag-data entry is not 0 to 3\n");
  values.clear();
  EXPECT_EQ(qbtest::stopMessageOf([&] { fill(entryOf({{10, 2}, {11, 3}}, {}), false); }),
            "tensor dimension 0 of a flag-data entry is not positive\n");
}

TEST_F(TensorFillTest, InstructionsSelectTheirComponents) {
  struct Case {
    int order;
    int instruction;
    std::map<int, int> extra;
    std::vector<double> expected; // row-major, 9 for order 2 of dimension 3
  };
  const double v = 2.5;
  for (const Case& c : {
           Case{2, 0, {}, {v, v, v, v, v, v, v, v, v}},
           Case{2, 1, {}, {v, 0, 0, v, 0, 0, v, 0, 0}},
           Case{2, 2, {}, {v, 0, 0, 0, 0, 0, 0, 0, 0}},
           Case{2, 3, {}, {0, 0, 0, v, 0, 0, v, 0, 0}},
           Case{2, 6, {}, {0, 0, 0, v, 0, 0, v, 0, 0}},
           Case{2, 4, {}, {v, 0, 0, 0, v, 0, 0, 0, v}},
           Case{1, 1, {}, {v, 0, 0}},
           Case{1, 2, {}, {v, 0, 0}},
           Case{1, 3, {}, {0, v, v}},
           Case{1, 6, {}, {0, 0, 0}},
           // One step loop: from (1, 0) by (1, 1) to the end: the sub-diagonal.
           Case{2, 5, {{110, 1}, {120, 1}, {121, 1}}, {0, 0, 0, v, 0, 0, 0, v, 0}},
           // No steps: the start component alone.
           Case{2, 5, {{110, 2}, {111, 1}}, {0, 0, 0, 0, 0, 0, 0, v, 0}},
           // Explicit count c2*dim + c1 = 2 with step 2 along a vector.
           Case{1, 5, {{101, 2}, {102, 0}, {120, 2}}, {v, 0, v}},
       }) {
    values.clear();
    std::map<int, int> keys{{10, c.order}, {100, c.instruction}};
    keys.insert(c.extra.begin(), c.extra.end());
    EXPECT_TRUE(fill(entryOf(keys, {{200, v}}), false));
    EXPECT_EQ(all(), c.expected) << "instruction " << c.instruction << " order " << c.order;
  }
}

TEST_F(TensorFillTest, BadInstructionsStop) {
  EXPECT_EQ(qbtest::stopMessageOf([&] { fill(entryOf({{10, 1}, {100, 4}}, {}), false); }),
            "(tensorOrder != 2)\n");
  values.clear();
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              fill(entryOf({{10, 1}, {100, 5}, {110, 2}, {120, 1}, {101, 2}}, {}), false);
            }),
            "componentSetOneStepLoop reaches index 3 of a dimension 3\n");
  values.clear();
  QB_EXPECT_ECHO_THEN_FATAL(fill(entryOf({{10, 1}, {100, 7}}, {}), false), "instructionT\nmirror\n",
                            "Invlaid instructionT\n");
}

TEST_F(TensorFillTest, TermsWriteInTurnWithTheirOwnFunctions) {
  // Term 0: a rise to 4 over 2 everywhere; term 1 (keys 1000 higher): 9 on the diagonal.
  const FlagDataEntry e = entryOf({{10, 2}, {20, 2}, {201, 1}, {203, 1}, {1100, 4}},
                                  {{200, 4.0}, {201, 2.0}, {1200, 9.0}});
  time = 0.5;
  EXPECT_TRUE(fill(e, false));
  EXPECT_EQ(all(), (std::vector<double>{9, 1, 1, 1, 9, 1, 1, 1, 9}));
}

TEST_F(TensorFillTest, FlagsTakeTheFlagValueOfTheirTerm) {
  // Without an instruction nothing is written when flags are wanted.
  const FlagDataEntry none = entryOf({{10, 1}}, {{200, 3.0}});
  EXPECT_TRUE(fill(none, true));
  EXPECT_EQ(all(), (std::vector<double>{0, 0, 0}));
  ASSERT_FALSE(flags.isEmpty());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flags(i), 0);

  values.clear();
  flags.clear();
  const FlagDataEntry normal = entryOf({{10, 1}, {100, 2}, {300, 7}}, {{200, 3.0}});
  EXPECT_TRUE(fill(normal, true));
  EXPECT_EQ(all(), (std::vector<double>{3, 0, 0}));
  EXPECT_EQ(flags(0), 7);
  EXPECT_EQ(flags(1), 0);

  values.clear();
  flags.clear();
  const FlagDataEntry unit = entryOf({{10, 1}, {100, 3}}, {{200, 3.0}});
  EXPECT_TRUE(fill(unit, true));
  EXPECT_EQ(flags(0), 0);
  EXPECT_EQ(flags(1), 1);
  EXPECT_EQ(flags(2), 1);

  // A value tensor that had a shape with an unshaped flag tensor cannot take flags.
  flags.clear();
  EXPECT_EQ(qbtest::stopMessageOf([&] { fill(unit, true); }), "(data == NULL)!\n");
}

TEST_F(TensorFillTest, AnIndexUsesItsOwnBlockOfKeys) {
  const FlagDataEntry e = entryOf({{10, 1}, {100010, 1}, {100100, 2}}, {{200, 1.0}, {100200, 6.0}});
  EXPECT_TRUE(fill(e, false, 1));
  EXPECT_EQ(all(), (std::vector<double>{6, 0, 0}));
  // A moved layout: block stride 1000, term stride 100, instruction 30, function 40, flag
  // value 60; index 1 starts at 1000.
  values.clear();
  const FlagDataEntry moved = entryOf({{1, 1000}, {2, 100}, {3, 30}, {4, 40}, {5, 60}, {1010, 1},
                                       {1020, 2}, {1030, 2}, {1060, 4}, {1130, 3}},
                                      {{1040, 2.0}, {1140, 5.0}});
  EXPECT_TRUE(fill(moved, true, 1));
  EXPECT_EQ(all(), (std::vector<double>{2, 5, 5}));
  EXPECT_EQ(flags(0), 4);
  EXPECT_EQ(flags(1), 1);
}

TEST_F(TensorFillTest, FunctionKeysAloneCountAsFound) {
  // Only a function flag of term 0 (flag 205: the duty mode): found, and the scalar that the
  // absent order key gives is kept.
  const FlagDataEntry e = entryOf({{205, 0}}, {{200, 2.0}});
  EXPECT_TRUE(fill(e, false));
  ASSERT_FALSE(values.isEmpty());
  EXPECT_EQ(values.getOrder(), 0);
  EXPECT_EQ(all(), (std::vector<double>{2}));
}

} // namespace
