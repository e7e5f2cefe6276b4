/*
 * Checks how pointwise errors of the radiative-transfer physics are gathered into records and
 * printed. The choice of norms is one list shared by the records, so names must be registered
 * before anything is accumulated, merged or printed. A record takes weighted error tensors through
 * accumulate, joins another record through merge and leaves the square root of Norm2 to the
 * printing.
 */
#include "physics/rte/rtephyerror.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/phytensor.h"

using namespace qb;

namespace {

// The list of norms outlives a single test, so it is emptied before and after each one: names left
// behind would change the counts and the printed columns.
class RTENormsTest : public ::testing::Test {
protected:
  void SetUp() override { resetRTENorms(); }
  void TearDown() override { resetRTENorms(); }
};

TEST_F(RTENormsTest, RecordStartsAtZero) {
  const RTEErrorNorms norms;
  EXPECT_EQ(0.0, norms.max);
  EXPECT_EQ(0.0, norms.sumSquares);
  EXPECT_EQ(0.0, norms.sum);
}

TEST_F(RTENormsTest, EachNormOnceInRegistrationOrder) {
  EXPECT_EQ(0, getNumRTENorms());
  registerRTENorm("uNorm1");
  registerRTENorm("uNorm8");
  registerRTENorm("uNorm1");
  EXPECT_EQ(2, getNumRTENorms());
  // Each name has its own number, whatever its position: uNorm1 gives 0, uNorm8 gives 2 and uNorm2
  // gives 4. Registering a name again neither adds an entry nor moves the first one.
  EXPECT_EQ((std::vector<int>{0, 2}), getRTENormOptions());
  registerRTENorm("uNorm2");
  registerRTENorm("uNorm8");
  EXPECT_EQ(3, getNumRTENorms());
  EXPECT_EQ((std::vector<int>{0, 2, 4}), getRTENormOptions());
}

TEST_F(RTENormsTest, ResetEmptiesTheList) {
  registerRTENorm("uNorm2");
  resetRTENorms();
  EXPECT_EQ(0, getNumRTENorms());
}

TEST_F(RTENormsTest, UnknownNameIsFatal) {
  QB_EXPECT_FATAL(registerRTENorm("uNorm3"), "wrong input for Error in subconfig file!\n");
  QB_EXPECT_FATAL(registerRTENorm("unorm1"), "wrong input for Error in subconfig file!\n");
  QB_EXPECT_FATAL(registerRTENorm(""), "wrong input for Error in subconfig file!\n");
}

} // namespace

namespace {

vTensor<double> vectorOf(std::initializer_list<double> values) {
  vTensor<double> v;
  v.setOrderDimType(1, static_cast<int>(values.size()), tenFULL);
  int i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

std::string valuesOf(const RTEErrorNorms& r) {
  std::ostringstream out;
  r.printValues(out);
  return out.str();
}

std::string normNames() {
  std::ostringstream out;
  printRTENormNames(out);
  return out.str();
}

// Two weighted points, e1 = (3, -4) with weight 0.5 and e2 = (-1, 2, 2) with weight 2: the sums by
// hand are Norm1 0.5 * 7 + 2 * 5 = 13.5, Norm2 sqrt(0.5 * 25 + 2 * 9) = sqrt(30.5), Norm_inf 4.
TEST_F(RTENormsTest, AccumulateAndPrintInRegistrationOrder) {
  struct Case {
    std::vector<std::string> names;
    std::string header;
    std::vector<double> values;
  };
  const Case cases[] = {
      {{"uNorm1", "uNorm2", "uNorm8"}, "Norm1\tNorm2\tNorm_inf\t", {13.5, std::sqrt(30.5), 4.0}},
      {{"uNorm8", "uNorm1"}, "Norm_inf\tNorm1\t", {4.0, 13.5}},
      {{"uNorm2", "uNorm2"}, "Norm2\t", {std::sqrt(30.5)}},
      {{}, "", {}},
  };
  for (const Case& c : cases) {
    // The fixture resets only around the whole test, so each case has to clear the names of the
    // one before.
    resetRTENorms();
    for (const std::string& n : c.names) registerRTENorm(n);
    EXPECT_EQ(c.header, normNames());
    RTEErrorNorms r;
    r.accumulate(0.5, vectorOf({3.0, -4.0}));
    r.accumulate(2.0, vectorOf({-1.0, 2.0, 2.0}));
    const std::string text = valuesOf(r);
    std::istringstream in(text);
    std::vector<double> printed;
    double v = 0.0;
    while (in >> v) printed.push_back(v);
    ASSERT_EQ(c.values.size(), printed.size()) << c.header;
    for (std::size_t i = 0; i < printed.size(); ++i) EXPECT_NEAR(c.values[i], printed[i], 1e-5) << c.header;
    // A tab follows each value, the last one included, so tabs and values are equal in number.
    EXPECT_EQ(static_cast<long>(c.values.size()), std::count(text.begin(), text.end(), '\t'));
  }
}

TEST_F(RTENormsTest, UnselectedNormsStayZeroAndAnEmptyRecordPrintsZeros) {
  registerRTENorm("uNorm2");
  RTEErrorNorms r;
  EXPECT_EQ("0\t", valuesOf(r));
  r.accumulate(1.0, vectorOf({-7.0, 1.0}));
  // 1 * (49 + 1) = 50: the field keeps the weighted squares, without a root.
  EXPECT_DOUBLE_EQ(50.0, r.sumSquares);
  EXPECT_EQ(0.0, r.sum);
  EXPECT_EQ(0.0, r.max);
  // An order-0 error counts as one component.
  vTensor<double> s;
  s.setOrderDimType(0, 1, tenFULL);
  s() = -2.0;
  // Adds 3 * 4 to the 50 already there.
  r.accumulate(3.0, s);
  EXPECT_DOUBLE_EQ(62.0, r.sumSquares);
}

TEST_F(RTENormsTest, MergeAddsSumsAndKeepsTheLargerMaximum) {
  registerRTENorm("uNorm1");
  registerRTENorm("uNorm8");
  registerRTENorm("uNorm2");
  RTEErrorNorms a, b;
  // By hand, a holds sum 4, squares 10 and maximum 3; b holds 10, 50 and 5, since the weight does
  // not enter the maximum.
  a.accumulate(1.0, vectorOf({1.0, -3.0}));
  b.accumulate(2.0, vectorOf({5.0}));
  a.merge(b);
  EXPECT_DOUBLE_EQ(4.0 + 10.0, a.sum);
  EXPECT_DOUBLE_EQ(10.0 + 50.0, a.sumSquares);
  EXPECT_DOUBLE_EQ(5.0, a.max);
  // Merging a smaller maximum keeps the larger one; merging an empty record changes nothing.
  RTEErrorNorms c;
  c.accumulate(1.0, vectorOf({0.5}));
  a.merge(c);
  a.merge(RTEErrorNorms());
  EXPECT_DOUBLE_EQ(14.5, a.sum);
  EXPECT_DOUBLE_EQ(60.25, a.sumSquares);
  EXPECT_DOUBLE_EQ(5.0, a.max);
  // Only the selected norms are merged.
  resetRTENorms();
  registerRTENorm("uNorm8");
  RTEErrorNorms d;
  // The record a still carries 14.5 and 60.25, but with uNorm8 alone selected just its maximum
  // passes over.
  d.merge(a);
  EXPECT_EQ(0.0, d.sum);
  EXPECT_EQ(0.0, d.sumSquares);
  EXPECT_DOUBLE_EQ(5.0, d.max);
}

} // namespace
