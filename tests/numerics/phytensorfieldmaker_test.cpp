/*
 * Checks how the text description of a tensor field and its nested block of value limits are read,
 * written back and used. Small helpers turn text into records and records into text, and
 * field-by-field comparisons close the round trip. Field names are looked up in process-wide
 * state, so the fixture installs a name table before each of its tests and clears it afterwards.
 * The clamping tests also read the debug log, which has to be closed first so that its lines are
 * in the file. The last tests follow the running minimum and maximum that a limits record keeps,
 * and need no fixture.
 */
#include "numerics/phytensorfieldmaker.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/processstate.h"
#include "functions/startupglobals.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

class TensorFieldDescriptionTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    // Names in the descriptions resolve through this table in both directions: "Vel" reads as
    // phyF{2}, and phyF{5} is written as "StrsL". A name used in a test has to be listed here,
    // otherwise reading it stops.
    setPhyFShortNames(
        {{0, "Void"}, {1, "Disp"}, {2, "Vel"}, {5, "StrsL"}, {18, "BDM"}, {19, "BDKappa"}});
  }
  void TearDown() override {
    // The table and the process state outlive a test, so both are reset to keep them from leaking
    // into the next one.
    resetPhyFShortNames();
    resetProcessState();
  }
};

phyTensorFieldMaker readDescription(const std::string& text) {
  std::istringstream in(text);
  phyTensorFieldMaker m;
  in >> m;
  return m;
}

PhyFldLimits readLimits(const std::string& text) {
  std::istringstream in(text);
  PhyFldLimits l;
  in >> l;
  return l;
}

std::string written(const phyTensorFieldMaker& m) {
  std::ostringstream out;
  out << m;
  return out.str();
}

// Compares the doubles exactly, so round-trip tests need values that survive printing as short
// decimals, such as 0.25 or 0.125. The tracked minimum, maximum and count are running state and
// are left out.
void expectSameLimits(const PhyFldLimits& a, const PhyFldLimits& b) {
  EXPECT_EQ(a.limitMode, b.limitMode);
  EXPECT_EQ(a.minVal, b.minVal);
  EXPECT_EQ(a.maxVal, b.maxVal);
  EXPECT_EQ(a.limitScale, b.limitScale);
  EXPECT_EQ(a.mxV4SrcZero, b.mxV4SrcZero);
  EXPECT_EQ(a.srcZeroFldGtmxV, b.srcZeroFldGtmxV);
  EXPECT_EQ(a.limitInflowDat, b.limitInflowDat);
}

void expectSame(const phyTensorFieldMaker& a, const phyTensorFieldMaker& b) {
  EXPECT_EQ(a.tDim, b.tDim);
  EXPECT_EQ(a.tOrder, b.tOrder);
  EXPECT_EQ(a.tType, b.tType);
  EXPECT_EQ(a.crdSys, b.crdSys);
  EXPECT_EQ(a.phyFld, b.phyFld);
  EXPECT_EQ(a.phyFldFlux, b.phyFldFlux);
  EXPECT_EQ(a.mappFld, b.mappFld);
  EXPECT_EQ(a.regularity, b.regularity);
  expectSameLimits(a.mnmxsrc, b.mnmxsrc);
  // A failed ASSERT leaves only this helper, and the calling test carries on. It is needed here
  // because the block below reads components of both tensors.
  ASSERT_EQ(a.mappFldTensor.isEmpty(), b.mappFldTensor.isEmpty());
  if (!a.mappFldTensor.isEmpty()) {
    EXPECT_TRUE(a.mappFldTensor.sameShape(b.mappFldTensor));
    for (int k = 0; k < a.mappFldTensor.numComponents(); ++k)
      EXPECT_EQ(a.mappFldTensor[k], b.mappFldTensor[k]) << k;
  }
}

TEST_F(TensorFieldDescriptionTest, ClosingWordFirstGivesDefaults) {
  // The opening brace may be missing from a field description, unlike from a limits block, where
  // its absence is fatal.
  const phyTensorFieldMaker m = readDescription("}");
  const phyTensorFieldMaker d;
  expectSame(m, d);
  // A tDim of -1 means that no dimension was given. In that state mappFld is a single integer and
  // the tensor stays empty.
  EXPECT_EQ(m.tDim, -1);
  EXPECT_EQ(m.tOrder, 0);
  EXPECT_EQ(m.tType, 0);
  EXPECT_EQ(m.regularity, INT_MAX);
  EXPECT_EQ(m.mnmxsrc.limitMode, 0);
  EXPECT_EQ(m.mnmxsrc.minVal, 0.0);
  EXPECT_EQ(m.mnmxsrc.maxVal, 1.0);
  EXPECT_EQ(m.mnmxsrc.limitScale, 1.0);
  EXPECT_EQ(m.mnmxsrc.mxV4SrcZero, 1.0);
  EXPECT_FALSE(m.mnmxsrc.srcZeroFldGtmxV);
  EXPECT_FALSE(m.mnmxsrc.limitInflowDat);
  EXPECT_TRUE(m.mappFldTensor.isEmpty());
  EXPECT_EQ(m.getFirstMappedField(), 0);
}

TEST_F(TensorFieldDescriptionTest, MappedValuesTakeTheShapeGivenBeforeThem) {
  const phyTensorFieldMaker m = readDescription(
      "{ phyFld Vel tDim 3 tOrder 1 tType 0 mappFld nEntries 3 I 0 V 4 I 1 V 5 I 2 V 6 }");
  ASSERT_FALSE(m.mappFldTensor.isEmpty());
  EXPECT_EQ(m.mappFldTensor.getOrder(), 1);
  EXPECT_EQ(m.mappFldTensor.numComponents(), 3);
  EXPECT_EQ(m.mappFldTensor(0), 4);
  EXPECT_EQ(m.mappFldTensor(1), 5);
  EXPECT_EQ(m.mappFldTensor(2), 6);
  // With a mapped tensor present the result is its first component, 4. Without one, as for s
  // below, it is the single mappFld value.
  EXPECT_EQ(m.getFirstMappedField(), 4);
  EXPECT_EQ(m.phyFld, phyF{2});

  // mappFld before tDim is the single value; the values that follow are no keys.
  const phyTensorFieldMaker s = readDescription("{ mappFld 7 }");
  EXPECT_EQ(s.mappFld, 7);
  EXPECT_EQ(s.getFirstMappedField(), 7);
  EXPECT_TRUE(s.mappFldTensor.isEmpty());
  // Without a tDim so far, mappFld takes just the 4. The 5 is then read as the next key and
  // refused, so the shape has to come before the values.
  QB_EXPECT_ECHO_THEN_FATAL(
      readDescription("{ mappFld 4 5 tDim 3 tOrder 1 }"), "buff\t5\n",
      "format when reading phyTensorFieldMaker is not correct, invalid buff\n");
}

TEST_F(TensorFieldDescriptionTest, MalformedDescriptionsStop) {
  struct Case {
    std::string text, message;
  };
  // The rows with a bad order, type or dimension end in a mappFld with zero entries, so the stop
  // comes from the shape and not from an entry.
  const std::vector<Case> cases = {
      {"{ crdSys 1 ", "end of input while reading the closing } of the tensor-field description"},
      {"{ crdSys x }", "invalid file format for reading integer\n"},
      {"{ tDim 2 tOrder 4 mappFld nEntries 0 }",
       "tOrder 4 of a tensor-field description is not 0 to 3\n"},
      {"{ tDim 2 tOrder 2 tType 7 mappFld nEntries 0 }",
       "tType 7 of a tensor-field description is not 0 to 3\n"},
      {"{ tDim -3 tOrder 1 mappFld nEntries 0 }",
       "tDim -3 of a tensor-field description is negative\n"},
      {"{ tDim 2 tOrder 1 mappFld nEntries 1 V 0 }",
       "reading from file of a tensor should have Index symbol -> I"},
      {"{ phyFld Nothing }", "read_phyFld cannot read fld!\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qbtest::stopMessageOf([&] { readDescription(c.text); }), c.message) << c.text;
  // This form also checks what is echoed to the console before the stop, here the offending word.
  QB_EXPECT_ECHO_THEN_FATAL(readDescription("{ crdSys abc }"), "buf\nabc\n",
                            "invalid file format for reading integer\n");
}

TEST_F(TensorFieldDescriptionTest, LimitsDeriveModeScaleAndThreshold) {
  struct Case {
    std::string text;
    int mode;
    double scale, mxV4;
    bool inflow;
  };
  // Mode is 1 with both bounds, 2 with only an upper, 3 with only a lower and 0 with none. The
  // scale is the larger magnitude of the given bounds, so -2 and 1 give 2, but it falls back to 1
  // when they are zero or tiny. The source threshold follows the upper bound unless a usable one
  // is given: -1 is replaced by 5, while 3 is kept. The inflow switch stays off when there is no
  // bound to clamp to.
  const std::vector<Case> cases = {
      {"{ minVal -2 maxVal 1 }", 1, 2.0, 1.0, false},
      {"{ }", 0, 1.0, 1.0, false},
      {"{ limitInflowDat 1 }", 0, 1.0, 1.0, false},
      {"{ maxVal 0 }", 2, 1.0, 0.0, false},
      {"{ maxVal 5 mxV4SrcZero -1 }", 2, 5.0, 5.0, false},
      {"{ maxVal 5 mxV4SrcZero 3 limitInflowDat 1 }", 2, 5.0, 3.0, true},
      {"{ # the lower bound only\n minVal -3 limitInflowDat 2 }", 3, 3.0, 1.0, true},
      {"{ minVal 1e-20 maxVal -1e-16 }", 1, 1.0, -1e-16, false},
  };
  for (const Case& c : cases) {
    const PhyFldLimits l = readLimits(c.text);
    EXPECT_EQ(l.limitMode, c.mode) << c.text;
    EXPECT_DOUBLE_EQ(l.limitScale, c.scale) << c.text;
    EXPECT_DOUBLE_EQ(l.mxV4SrcZero, c.mxV4) << c.text;
    EXPECT_EQ(l.limitInflowDat, c.inflow) << c.text;
  }
  // A negative count keeps the switch.
  std::istringstream in("{ minVal 0 limitInflowDat -1 }");
  PhyFldLimits l;
  l.limitInflowDat = true;
  in >> l;
  EXPECT_TRUE(l.limitInflowDat);
}

// Only the first character of the switch's word counts.
TEST_F(TensorFieldDescriptionTest, SourceZeroSwitchWords) {
  struct Case {
    std::string word;
    bool from, to;
  };
  // Words starting with y or 1 switch on, those with n or 0 switch off. "true" starts with neither
  // and leaves the switch as it was, which is why it is tried from both states.
  const std::vector<Case> cases = {{"yes", false, true},   {"1", false, true},
                                   {"no", true, false},    {"0", true, false},
                                   {"true", false, false}, {"true", true, true}};
  for (const Case& c : cases) {
    std::istringstream in("{ srcZeroFldGtmxV " + c.word + " }");
    PhyFldLimits l;
    l.srcZeroFldGtmxV = c.from;
    in >> l;
    EXPECT_EQ(l.srcZeroFldGtmxV, c.to) << c.word << " from " << c.from;
  }
}

TEST_F(TensorFieldDescriptionTest, MalformedLimitsStop) {
  QB_EXPECT_ECHO_THEN_FATAL(readLimits("{ lower 1 }"), "buf:\tlower\n", "invalid option\n");
  EXPECT_EQ(qbtest::stopMessageOf([] { readLimits("minVal 1 }"); }), "istream should start with {");
  // Input that ends before the closing brace is fatal, so a truncated block is not taken for a
  // short but complete one.
  EXPECT_EQ(qbtest::stopMessageOf([] { readLimits("{ minVal 1"); }),
            "end of input while reading the closing } of the value limits block");
  QB_EXPECT_ECHO_THEN_FATAL(readLimits("{ maxVal high }"), "buf\nhigh\n",
                            "invalid file format for reading double\n");
  QB_EXPECT_ECHO_THEN_FATAL(readLimits("{ limitInflowDat on }"), "buf\non\n",
                            "invalid file format for reading integer\n");
  EXPECT_EQ(qbtest::stopMessageOf([] { readLimits("{ srcZeroFldGtmxV"); }),
            "invalid file format for reading boolean\n");
}

TEST_F(TensorFieldDescriptionTest, OneLineWriterWordForWord) {
  phyTensorFieldMaker m;
  m.crdSys = 1;
  m.phyFld = phyF{1};
  m.phyFldFlux = phyF{5};
  m.regularity = 3;
  // Going through the reader derives the mode and scale as well, which assigning the bounds by
  // hand would not do.
  m.mnmxsrc = readLimits("{ minVal -2 maxVal 1.5 limitInflowDat 1 }");
  m.mappFld = 4;
  // The threshold 1.5 appears although it was not given, because the reader derived it from
  // maxVal. Mode and scale are not written, since reading the block derives them again. The single
  // mapped value is followed directly by the closing brace.
  EXPECT_EQ(written(m),
            "{\tcrdSys\t1\tphyFld\tDisp\tphyFldFlux\tStrsL\ttOrder\t0\ttDim\t-1\tregularity\t3\t"
            "mnmxsrc\t{\tminVal\t-2\tmaxVal\t1.5\tmxV4SrcZero\t1.5\tsrcZeroFldGtmxV\t0\t"
            "limitInflowDat\t1\t}\ttType\t0\tmappFld\t4}\n");

  // The limits come after mappFld in this input but before it in the output: the writer has a
  // fixed order that puts the shape ahead of the mapped values, as the reader needs. With only an
  // upper bound, no minVal is written.
  phyTensorFieldMaker v = readDescription(
      "{ tOrder 1 tDim 2 mappFld nEntries 2 I 0 V 3 I 1 V 8 mnmxsrc { maxVal 2 } }");
  EXPECT_EQ(written(v),
            "{\tcrdSys\t0\tphyFld\tVoid\tphyFldFlux\tVoid\ttOrder\t1\ttDim\t2\tregularity\t" +
                std::to_string(INT_MAX) +
                "\tmnmxsrc\t{\tmaxVal\t2\tmxV4SrcZero\t2\tsrcZeroFldGtmxV\t0\tlimitInflowDat\t0\t}"
                "\ttType\t0\tmappFld\t nEntries\t2\tI\t0\tV\t3\t\tI\t1\tV\t8\t\t}\n");
}

// A written block reads back to an equal record, the storage type included.
TEST_F(TensorFieldDescriptionTest, WrittenBlocksReadBack) {
  std::vector<phyTensorFieldMaker> makers;
  makers.push_back(readDescription(
      "{ crdSys 2 phyFld StrsL phyFldFlux Vel tOrder 2 tDim 3 tType 1 regularity 1 "
      "mnmxsrc { minVal -4 maxVal 0.25 mxV4SrcZero 0.125 srcZeroFldGtmxV y limitInflowDat 1 } "
      "mappFld nEntries 3 I 0 0 V 1 I 2 1 V 2 I 1 2 V 5 }"));
  // Three entries are given, but a symmetric 3x3 tensor stores six components. Indices 2 1 and 1 2
  // name the same one, so the later value 5 replaces the 2.
  ASSERT_EQ(makers[0].mappFldTensor.numComponents(), 6);
  EXPECT_EQ(makers[0].mappFldTensor(1, 2), 5);
  makers.push_back(
      readDescription("{ phyFld BDM tOrder 3 tDim 2 tType 3 mappFld nEntries 1 I 1 0 1 V 9 }"));
  makers.push_back(readDescription("{ phyFld Disp mnmxsrc { minVal 0.5 } mappFld 6 }"));
  makers.push_back(phyTensorFieldMaker());
  for (const phyTensorFieldMaker& m : makers) {
    const std::string text = written(m);
    const phyTensorFieldMaker back = readDescription(text);
    expectSame(back, m);
    // Writing the reread record once more must give the same text, which also covers the layout
    // that expectSame() does not look at.
    EXPECT_EQ(written(back), text);
  }
}

TEST_F(TensorFieldDescriptionTest, ConvergenceScale) {
  struct Case {
    int fld;
    std::string limits;
    bool result;
    double scale;
  };
  // Fields 18 and 19 report a scale of 1 whatever their limits are, so minVal -7 does not give 7.
  // For the others the result is true only if a bound was given, and the scale is then the one
  // derived from the limits.
  const std::vector<Case> cases = {
      {18, "{ }", true, 1.0},           {19, "{ minVal -7 }", true, 1.0},
      {1, "{ }", false, 1.0},           {1, "{ minVal -2 maxVal 1 }", true, 2.0},
      {2, "{ maxVal 0.5 }", true, 0.5},
  };
  for (const Case& c : cases) {
    phyTensorFieldMaker m;
    m.phyFld = phyF{c.fld};
    m.mnmxsrc = readLimits(c.limits);
    // Starts at a value that no row expects, so the rows returning false also prove that the scale
    // was set, to 1.
    double scale = -1.0;
    EXPECT_EQ(m.getConvergenceScale(scale), c.result) << c.fld << c.limits;
    EXPECT_DOUBLE_EQ(scale, c.scale) << c.fld << c.limits;
  }
}

// limitInflowValues() changes the tensor in place, so the values are copied into a tensor and read
// out again afterwards. x itself stays as it was.
std::vector<double> clamped(const PhyFldLimits& l, const std::vector<double>& x) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(x.size()), tenFULL);
  for (std::size_t i = 0; i < x.size(); ++i)
    t(static_cast<int>(i)) = x[i];
  l.limitInflowValues(t);
  std::vector<double> out;
  for (std::size_t i = 0; i < x.size(); ++i)
    out.push_back(t(static_cast<int>(i)));
  return out;
}

TEST_F(TensorFieldDescriptionTest, ClampingAndItsDebugLines) {
  const PhyFldLimits l = readLimits("{ minVal 0 maxVal 1 limitInflowDat 1 }");
  EXPECT_EQ(clamped(l, {-0.5, 0.5, 2.0}), (std::vector<double>{0.0, 0.5, 1.0}));
  // Closing the stream brings its buffered lines into the file, so it has to come before reading
  // db.txt.
  closeDebugStream();
  // Each component logs its incoming value as tmp1. One raised to the lower bound logs nothing
  // more, not even a line end, so 0.5 continues on the line of -0.5. The others add tmp2, the
  // value after the upper bound was applied: 2 becomes 1.
  EXPECT_EQ(qbtest::readFileOrEmpty("db.txt"), "tmp1\t-0.5tmp1\t0.5tmp2\t0.5\ntmp1\t2tmp2\t1\n");

  // Without the switch nothing changes and nothing is logged.
  std::filesystem::remove("db.txt");
  const PhyFldLimits off = readLimits("{ minVal 0 maxVal 1 }");
  EXPECT_EQ(clamped(off, {-0.5, 0.5, 2.0}), (std::vector<double>{-0.5, 0.5, 2.0}));
  closeDebugStream();
  // The earlier file was removed, so its absence shows that the log is opened only when there is
  // something to write.
  EXPECT_FALSE(std::filesystem::exists("db.txt"));

  // One bound only; a value that is no number takes the bound that applies.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const PhyFldLimits upper = readLimits("{ maxVal 1 limitInflowDat 1 }");
  // With only an upper bound, -5 passes unchanged. A NaN compares false with any number, yet it
  // must not slip through as being in range, so it becomes the bound.
  EXPECT_EQ(clamped(upper, {-5.0, 3.0, nan}), (std::vector<double>{-5.0, 1.0, 1.0}));
  const PhyFldLimits lower = readLimits("{ minVal -1 limitInflowDat 1 }");
  EXPECT_EQ(clamped(lower, {-5.0, 3.0, nan}), (std::vector<double>{-1.0, 3.0, -1.0}));
  closeDebugStream();
}

// Clamping in place copies no tensor; once the log is open its buffered lines allocate nothing.
TEST_F(TensorFieldDescriptionTest, ClampingAllocatesNothing) {
  const PhyFldLimits l = readLimits("{ minVal 0 maxVal 1 limitInflowDat 1 }");
  vTensor<double> t;
  t.setOrderDimType(2, 3, tenFULL);
  t = 0.5;
  // One call before the watch starts, so that opening the log and setting up its buffer are not
  // counted.
  l.limitInflowValues(t);
  qbtest::AllocationWatch watch;
  for (int r = 0; r < 100; ++r) {
    // Puts one component above the upper bound in each round, so the clamping has real work to do
    // and does not merely find all values in range.
    t(0, 1) = 2.0;
    l.limitInflowValues(t);
  }
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(t(0, 1), 1.0);
  closeDebugStream();
}

} // namespace

namespace {

TEST(PhyFldLimitsTracker, KeepsTheSmallestAndLargestComponentGiven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Step {
    std::vector<double> values; // empty: an empty tensor
    double min, max;
    std::int64_t count;
  };
  // One tracker through the steps in order.
  const std::vector<Step> steps = {
      {{}, 0.0, 0.0, 0},                // nothing given yet: the bounds stay 0
      {{2.0, 3.5, 2.5}, 2.0, 3.5, 1},   // the first tensor sets both bounds, even above 0
      {{2.5}, 2.0, 3.5, 2},             // inside: unchanged
      {{-1.0, 7.0}, -1.0, 7.0, 3},      // widened on both sides
      {{nan, 8.0}, -1.0, 8.0, 4},       // no number is passed over
      {{nan}, -1.0, 8.0, 4},            // only no number: not counted
  };
  PhyFldLimits tracker;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    if (steps[i].values.empty())
      tracker.updateMinMax(vTensor<double>());
    else
      tracker.updateMinMax(qbtest::vectorOf(steps[i].values));
    EXPECT_EQ(tracker.trackedMin, steps[i].min);
    EXPECT_EQ(tracker.trackedMax, steps[i].max);
    EXPECT_EQ(tracker.trackedCount, steps[i].count);
  }
  // The limits themselves are not touched.
  EXPECT_EQ(tracker.minVal, 0.0);
  EXPECT_EQ(tracker.maxVal, 1.0);

  // A scalar and a symmetric tensor count every stored component.
  PhyFldLimits other;
  other.updateMinMax(qbtest::scalarOf(-4.0));
  // Of the stored components 1, 9 and -2, the 9 lies off the diagonal, so the maximum shows that
  // such entries are visited. The minimum stays at the -4 of the scalar before.
  other.updateMinMax(qbtest::symmetricOf({{1.0, 9.0}, {9.0, -2.0}}));
  EXPECT_EQ(other.trackedMin, -4.0);
  EXPECT_EQ(other.trackedMax, 9.0);
}

TEST(PhyFldLimitsTracker, TextNamesTheLimitsAndTheTrackedValues) {
  PhyFldLimits limits;
  // The fields are set by hand, so nothing is derived and limitScale stays at 1 in the text
  // despite the bound of -2.
  limits.limitMode = 1;
  limits.minVal = -2.0;
  limits.updateMinMax(qbtest::vectorOf({0.5, 1.25}));
  std::ostringstream out;
  out << limits;
  // Printing a limits record directly shows all its fields, including mode, scale and tracked
  // values, and without braces. It is therefore not the block form that the description writer
  // produces and the reader accepts.
  EXPECT_EQ(out.str(),
            "limitMode\t1\tminVal\t-2\tmaxVal\t1\tlimitScale\t1\tmxV4SrcZero\t1"
            "\tsrcZeroFldGtmxV\t0\tlimitInflowDat\t0\ttrackedMin\t0.5\ttrackedMax\t1.25"
            "\ttrackedCount\t1");
}

}  // namespace
