// Perfectly matched layers: the templates of the 27 region flags, constant and depth-dependent
// coefficients, the block reader with its failures, and the printout.
#include "physics/em/empml.h"

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The template of direction codes (i, j, k) from the indicator rules: S1 is the indicator of the
// direction; S2[d][d] is the sum of the two other indicators minus the own one, S2[d][e] the
// indicator of the third direction; S3[d] is the product of the differences of the own
// indicator to the two others.
struct Expected {
  int refCrd[3];
  int S1[3];
  int S2[3][3];
  int S3[3];
};

Expected expectedTemplate(int i, int j, int k) {
  const int code[3] = {i, j, k};
  int s[3];
  Expected e{};
  for (int d = 0; d < 3; ++d) {
    s[d] = code[d] == 0 ? 0 : 1;
    e.refCrd[d] = code[d] == 0 ? -1 : code[d] - 1;
  }
  for (int d = 0; d < 3; ++d) {
    const int a = (d + 1) % 3, b = (d + 2) % 3;
    e.S1[d] = s[d];
    e.S3[d] = (s[d] - s[a]) * (s[d] - s[b]);
    for (int f = 0; f < 3; ++f) {
      if (f == d)
        e.S2[d][f] = s[a] + s[b] - s[d];
      else
        e.S2[d][f] = s[3 - d - f];
    }
  }
  return e;
}

PMLData readBlock(const std::string& text) {
  PMLData data;
  std::istringstream in(text);
  in >> data;
  return data;
}

PMLData setUpFrom(const std::string& text) {
  PMLData data = readBlock(text);
  data.setUp();
  return data;
}

// Every coefficient of out equals factor times the template of (i, j, k).
void expectScaledTemplate(const PMLConstant& out, int i, int j, int k, double factor,
                          double tolerance) {
  const Expected e = expectedTemplate(i, j, k);
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(out.refCrd[d], e.refCrd[d]);
    EXPECT_NEAR(out.S1[d], factor * e.S1[d], tolerance);
    EXPECT_NEAR(out.S3[d], factor * e.S3[d], tolerance);
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(out.S2[d][f], factor * e.S2[d][f], tolerance);
  }
}

}  // namespace

TEST(PMLDataTest, InitialValues) {
  const PMLData data;
  EXPECT_EQ(data.order, -1);
  EXPECT_TRUE(data.factors.empty());
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(data.referenceCorners[0][d], 0.0);
    EXPECT_EQ(data.referenceCorners[1][d], 1.0);
  }
  EXPECT_TRUE(data.baseTemplates.empty());
  EXPECT_TRUE(data.constantValues.empty());
}

TEST(PMLDataTest, TemplatesOfAllRegionFlags) {
  PMLData data;
  data.setUp();
  ASSERT_EQ(data.baseTemplates.size(), 27u);
  // Without an order there are no constant values.
  EXPECT_TRUE(data.constantValues.empty());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        const int flag = 10000 + 100 * k + 10 * j + i;
        SCOPED_TRACE("flag " + std::to_string(flag));
        ASSERT_EQ(data.baseTemplates.count(flag), 1u);
        const PMLBase& t = data.baseTemplates.at(flag);
        const Expected e = expectedTemplate(i, j, k);
        for (int d = 0; d < 3; ++d) {
          EXPECT_EQ(t.refCrd[d], e.refCrd[d]);
          EXPECT_EQ(t.S1[d], e.S1[d]);
          EXPECT_EQ(t.S3[d], e.S3[d]);
          for (int f = 0; f < 3; ++f) EXPECT_EQ(t.S2[d][f], e.S2[d][f]);
        }
      }
}

TEST(PMLDataTest, ConstantLayersAreTheFirstFactorTimesTheTemplate) {
  const PMLData data = setUpFrom("{ order 0 factors 2.5 }");
  ASSERT_EQ(data.constantValues.size(), 27u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        const int flag = 10000 + 100 * k + 10 * j + i;
        SCOPED_TRACE("flag " + std::to_string(flag));
        expectScaledTemplate(data.constantValues.at(flag), i, j, k, 2.5, 0.0);
        PMLConstant out;
        // No point is needed for constant layers.
        EXPECT_EQ(data.evaluate(flag, out, nullptr, 0), vd_c);
        expectScaledTemplate(out, i, j, k, 2.5, 0.0);
      }
  // A region without an absorbing direction has no coefficients.
  PMLConstant none;
  data.evaluate(10000, none, nullptr, 0);
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(none.S1[d], 0.0);
    EXPECT_EQ(none.S3[d], 0.0);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(none.S2[d][f], 0.0);
  }
}

TEST(PMLDataTest, ProfileOfTheDepthFromEitherCorner) {
  // sigma(d) = 0.5 + 3 d + 7 d^2.
  const PMLData data =
      setUpFrom("{ order 2 factors 0.5 3 7 corner0 -1 -2 0.5 corner1 2 1.5 3 }");
  const double corners[2][3] = {{-1, -2, 0.5}, {2, 1.5, 3}};
  std::mt19937 random(20261216);
  std::uniform_real_distribution<double> coordinate(-3.0, 4.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        const int flag = 10000 + 100 * k + 10 * j + i;
        const int code[3] = {i, j, k};
        for (int n = 0; n < 4; ++n) {
          const double x[3] = {coordinate(random), coordinate(random), coordinate(random)};
          double depth2 = 0.0;
          for (int d = 0; d < 3; ++d)
            if (code[d] != 0) depth2 += std::pow(x[d] - corners[code[d] - 1][d], 2);
          const double depth = std::sqrt(depth2);
          const double sigma = 0.5 + 3.0 * depth + 7.0 * depth * depth;
          PMLConstant out;
          SCOPED_TRACE("flag " + std::to_string(flag) + " depth " + std::to_string(depth));
          EXPECT_EQ(data.evaluate(flag, out, x, 3), vd_s);
          expectScaledTemplate(out, i, j, k, sigma, 1e-12 * (1.0 + sigma));
        }
      }
}

TEST(PMLDataTest, LinearProfileMeasuredFromCornerOne) {
  const PMLData data = setUpFrom("{ order 1 factors 0 4 }");
  const double x[3] = {1.5, 0.3, 0.7};
  PMLConstant out;
  ASSERT_EQ(data.evaluate(10002, out, x, 3), vd_s);
  EXPECT_DOUBLE_EQ(out.S1[0], 2.0);
  EXPECT_DOUBLE_EQ(out.S2[0][0], -2.0);
  EXPECT_DOUBLE_EQ(out.S3[0], 2.0);
  EXPECT_EQ(out.S1[1], 0.0);
  EXPECT_EQ(out.S2[0][1], 0.0);
  // A one-dimensional point is enough for a region that absorbs along x only.
  PMLConstant alongX;
  EXPECT_EQ(data.evaluate(10002, alongX, x, 1), vd_s);
  EXPECT_DOUBLE_EQ(alongX.S1[0], 2.0);
}

TEST(PMLDataTest, RegionsWithoutLayersAndUnsupportedFlags) {
  PMLConstant untouched;
  untouched.S1 = {{5.0, 6.0, 7.0}};
  const double x[3] = {0.2, 0.2, 0.2};
  // No block at all, and a block without an order: no layers anywhere.
  const PMLData none;
  EXPECT_EQ(none.evaluate(10001, untouched, x, 3), vd_z);
  const PMLData noOrder = setUpFrom("{ corner1 2 2 2 }");
  EXPECT_EQ(noOrder.baseTemplates.size(), 27u);
  EXPECT_EQ(noOrder.evaluate(10111, untouched, x, 3), vd_z);
  EXPECT_EQ(untouched.S1[0], 5.0);

  const PMLData layers = setUpFrom("{ order 1 factors 1 1 }");
  EXPECT_EQ(layers.evaluate(1500, untouched, x, 3), vd_z);
  EXPECT_EQ(untouched.S1[2], 7.0);
  PMLConstant out;
  QB_EXPECT_FATAL(layers.evaluate(2500, out, x, 3),
                  "error general PML, implementation should be extended for this case\n");
  QB_EXPECT_FATAL(layers.evaluate(10001, out, nullptr, 0),
                  "crd cannot be null for nonconstant PML\n");
  QB_EXPECT_FATAL(layers.evaluate(10100, out, x, 2),
                  "the layer region 10100 measures its depth along coordinate 2 but the point has "
                  "2 spatial coordinates\n");
  PMLData lost = layers;
  lost.baseTemplates.erase(10001);
  QB_EXPECT_FATAL(lost.evaluate(10001, out, x, 3),
                  "flag component exists in constant pml but not in base\n");
}

TEST(PMLDataTest, FactorCountMustMatchTheOrder) {
  PMLData data = readBlock("{ order 1 factors 1 2 }");
  data.order = 2;
  QB_EXPECT_FATAL(data.setUp(), "(sz != (pml_wOrder + 1))\n");
}

TEST(PMLDataTest, ConstantValuesCopyMemberwise) {
  const PMLData data = setUpFrom("{ order 0 factors 3 }");
  PMLConstant copy;
  copy = data.constantValues.at(10121);
  expectScaledTemplate(copy, 1, 2, 1, 3.0, 0.0);
}

TEST(PMLDataTest, BlockReaderKeysAndAliases) {
  struct Row {
    const char* text;
    int order;
    std::vector<double> factors;
    std::array<double, 3> corner0;
    std::array<double, 3> corner1;
  };
  const Row rows[] = {
      {"{ order 2 factors 1 2 3 corner0 -1 -2 -3 corner1 4 5 6 }", 2, {1, 2, 3}, {{-1, -2, -3}},
       {{4, 5, 6}}},
      {"{ Order 1 Factors 0.5 0.25 }", 1, {0.5, 0.25}, {{0, 0, 0}}, {{1, 1, 1}}},
      {"{ order 0 factor 7 }", 0, {7}, {{0, 0, 0}}, {{1, 1, 1}}},
      {"{ order 0 Factor 8 }", 0, {8}, {{0, 0, 0}}, {{1, 1, 1}}},
      {"{ Corner0 1 2 3 Corner1 4 5 6 }", -1, {}, {{1, 2, 3}}, {{4, 5, 6}}},
      {"{ corner1 2 2 2 }", -1, {}, {{0, 0, 0}}, {{2, 2, 2}}},
      {"{ # a comment\n order 0 factors 3 order 1 factors 1 9 }", 1, {1, 9}, {{0, 0, 0}},
       {{1, 1, 1}}},
      {"{ }", -1, {}, {{0, 0, 0}}, {{1, 1, 1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const PMLData data = readBlock(r.text);
    EXPECT_EQ(data.order, r.order);
    EXPECT_EQ(data.factors, r.factors);
    EXPECT_EQ(data.referenceCorners[0], r.corner0);
    EXPECT_EQ(data.referenceCorners[1], r.corner1);
  }
  // The reader stops at the closing word.
  std::istringstream in("{ order 0 factors 1 } rest");
  PMLData data;
  in >> data;
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "rest");
}

TEST(PMLDataTest, BlockReaderFailures) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"order 1 }", "istream should start with {"},
      {"{ factors 1 }", "First need to specify the order of PML"},
      {"{ order one }", "invalid file format for reading integer\n"},
      {"{ order 1 factors 1 y }", "invalid file format for reading double\n"},
      {"{ corner0 1 z 3 }", "invalid file format for reading double\n"},
      {"{ corner1 1 2", "invalid file format for reading double\n"},
      {"{ order 1", "end of input while reading the closing } of the PML block"},
      {"{ order 3000000 factors 1 }", "the PML block has 3000001 factors, more than 1000000\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    QB_EXPECT_FATAL(readBlock(r.text), r.message);
  }
  QB_EXPECT_ECHO_THEN_FATAL(readBlock("{ order 1 sigma 2 }"), "buf:\tsigma\n", "invalid option\n");
  QB_EXPECT_FATAL(readBlock("{ order 1 sigma 2 }"), "invalid option\n");
  QB_EXPECT_ECHO_THEN_FATAL(readBlock(""), "buf\n\n", "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readBlock(""), "invalid file format for reading double\n");
}

TEST(PMLDataTest, PrintoutOfATemplateAndItsConstant) {
  const PMLData data = setUpFrom("{ order 0 factors 2 }");
  std::ostringstream out;
  out << data;
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("PMLBase\nindex\t10000\n", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("index\t10001\nrefCrd\t0\t-1\t-1\nS1\t1\t0\t0\nS3\t1\t0\t0\n"
                      "S2\n\t-1\t0\t0\n\t0\t1\t1\n\t0\t1\t1\n\n"),
            std::string::npos);
  const std::size_t constants = text.find("PMLConstant\n");
  ASSERT_NE(constants, std::string::npos);
  EXPECT_NE(text.find("index\t10001\nrefCrd\t0\t-1\t-1\nS1\t2\t0\t0\n", constants),
            std::string::npos);
}

TEST(PMLDataTest, EditsNeverLeaveAStaleAnswer) {
  // Region (1, 2, 0) and its neighbour (2, 1, 1) after each edit of the data through its public
  // operations: the answer is w times the template, with w what the edit leaves.
  const int flag = pmlRegionFlag(1, 2, 0), other = pmlRegionFlag(2, 1, 1);
  const double x[3] = {0.3, 0.4, 0.5};
  auto expectScaled = [&](const PMLData& data, int i, int j, int k, double w) {
    PMLConstant out;
    ASSERT_EQ(data.evaluate(pmlRegionFlag(i, j, k), out, x, 3), vd_c);
    expectScaledTemplate(out, i, j, k, w, 0.0);
  };
  PMLData data = setUpFrom("{ order 0 factors 2 }");
  expectScaled(data, 1, 2, 0, 2.0);

  // New factors, then the constants again.
  data.factors = {3.0};
  data.setConstants();
  expectScaled(data, 1, 2, 0, 3.0);

  // A value changed in place.
  data.constantValues[flag].S1[0] = 42.0;
  PMLConstant out;
  data.evaluate(flag, out, x, 3);
  EXPECT_EQ(out.S1[0], 42.0);
  data.setConstants();
  expectScaled(data, 1, 2, 0, 3.0);

  // A copy answers from its own entries: erasing in the original or the copy leaves the other.
  PMLData copy = data;
  data.constantValues[other].S1[0] = 99.0;
  expectScaled(copy, 2, 1, 1, 3.0);
  data.setConstants();
  data.constantValues.erase(flag);
  QB_EXPECT_FATAL(data.evaluate(flag, out, x, 3),
                  "error general PML, implementation should be extended for this case\n");
  expectScaled(copy, 1, 2, 0, 3.0);
  copy.constantValues.erase(copy.constantValues.find(other));
  QB_EXPECT_FATAL(copy.evaluate(other, out, x, 3),
                  "error general PML, implementation should be extended for this case\n");
  expectScaled(data, 2, 1, 1, 3.0);

  // An entry inserted again, from another region's values.
  data.constantValues.insert({flag, copy.constantValues.at(flag)});
  expectScaled(data, 1, 2, 0, 3.0);
  EXPECT_FALSE(data.constantValues.insert({flag, PMLConstant()}).second);
  expectScaled(data, 1, 2, 0, 3.0);

  // Assignment from data read anew, and the source destroyed.
  {
    const PMLData fresh = setUpFrom("{ order 0 factors 5 }");
    copy = fresh;
  }
  expectScaled(copy, 1, 2, 0, 5.0);
  expectScaled(copy, 2, 1, 1, 5.0);

  // Moves carry the entries; the source, set up again, answers from its own.
  PMLData moved = std::move(copy);
  expectScaled(moved, 2, 1, 1, 5.0);
  copy.order = 0;
  copy.factors = {6.0};
  copy.setUp();
  expectScaled(copy, 2, 1, 1, 6.0);
  expectScaled(moved, 2, 1, 1, 5.0);
  PMLData target;
  target = std::move(moved);
  expectScaled(target, 1, 2, 0, 5.0);

  // Cleared, then built again; flags beyond the indexed range are found in the map.
  target.constantValues.clear();
  QB_EXPECT_FATAL(target.evaluate(flag, out, x, 3),
                  "error general PML, implementation should be extended for this case\n");
  target.setUp();
  expectScaled(target, 1, 2, 0, 5.0);
  target.constantValues[2500] = target.constantValues.at(flag);
  ASSERT_EQ(target.evaluate(2500, out, x, 3), vd_c);
  expectScaledTemplate(out, 1, 2, 0, 5.0, 0.0);
  EXPECT_EQ(target.evaluate(1500, out, x, 3), vd_z);

  // Reading a block with another order over the data: the depth profile answers.
  std::istringstream block("{ order 1 factors 1 4 corner0 0 0 0 }");
  block >> target;
  target.setUp();
  ASSERT_EQ(target.evaluate(flag, out, x, 3), vd_s);
  // Depth along x from corner0 and along y from corner1 (1, 1, 1): sqrt(0.09 + 0.36).
  expectScaledTemplate(out, 1, 2, 0, 1.0 + 4.0 * std::sqrt(0.09 + 0.36), 1e-14);
}
