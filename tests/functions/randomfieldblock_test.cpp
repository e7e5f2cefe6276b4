/*
 * Checks how a random field block is parsed into a grid of values and how the grid's values are
 * then scaled, transformed and evaluated. The fixture writes the same small text grid before each
 * test, parse runs a block through readRandomField, and the expected numbers are recomputed from
 * the raw table kRaw and the normal distribution function phi. Some tests also set the global
 * domain bounds that evaluation uses, which the fixture resets afterwards. The last tests cover
 * malformed blocks, by message and by exit status.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/processstate.h"
#include "functions/cumdistfunc.h"
#include "functions/startupglobals.h"
#include "functions/statisticaldomain.h"
#include "functions/inputstop.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::inputStop;

namespace {

// The result is null when the block names no grid, so tests assert on the pointer before using it.
// Malformed text stops instead of returning.
std::unique_ptr<StatGrid> parse(const std::string& text) {
  std::istringstream in(text);
  return readRandomField(in);
}

// Standard normal distribution function, the reference for the cdf transforms: phi(0) = 0.5 and
// phi(-z) = 1 - phi(z).
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// A 2 x 2 grid over [0, 1] x [0, 1] with the raw values 0.5, -1, 1.5, 2 (one component).
const char* const kGrid = "2 1 1  0  2 2\n"
                          "0 0 0 2 0 0 1 0.5\n"
                          "0 1 1 2 0 1 1 -1\n"
                          "1 0 2 2 1 0 1 1.5\n"
                          "1 1 3 2 1 1 1 2\n";
// Indexed like the records of kGrid, whose first two numbers are i and j: the record "1 0 ..."
// holds 1.5 = kRaw[1][0]. Change both together, as the expected values are computed from this
// table.
const double kRaw[2][2] = {{0.5, -1.0}, {1.5, 2.0}};

class RandomFieldBlocks : public ::testing::Test {
protected:
  // The grid is rewritten for each test, so a test can rely on it whatever ran before.
  void SetUp() override { qbtest::writeFile("grid.txt", kGrid); }
  // Undoes changes to global settings such as materialDomainBounds, which would otherwise leak
  // into the next test.
  void TearDown() override { resetProcessState(); }
};

} // namespace

TEST_F(RandomFieldBlocks, BlocksWithoutAGridReturnNone) {
  EXPECT_FALSE(parse("{ }"));
  // Words and nested braces of a block that is not pcrandom are skipped up to the matching end.
  EXPECT_FALSE(parse("{ defaultrandom a b { c } }"));
  EXPECT_FALSE(parse("START_RANDOM_FIELD defaultrandom x END_RANDOM_FIELD"));
}

TEST_F(RandomFieldBlocks, TextGridNamedByTheBlockReads) {
  // The order of operations shows in the values: the statistics come first, then the scale. Raw
  // 0.5 becomes (3 * 0.5 + 1) * 2 = 5.
  const auto g = parse("START_RANDOM_FIELD\n"
                       "  # the field\n"
                       "  pcrandom { -f grid.txt -scale 2 -computesymm true -default { 1 2 } "
                       "-coord_scaling NUScale -stat 0 { std 3 mean 1 } }\n"
                       "END_RANDOM_FIELD");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->fileName, "grid.txt");
  EXPECT_TRUE(g->loaded);
  EXPECT_FALSE(g->transformed);
  // Without a leading number after -f the field index stays -1.
  EXPECT_EQ(g->fieldIndex, -1);
  EXPECT_EQ(g->xScaling, NUScale);
  EXPECT_EQ(g->scale, 2.0);
  EXPECT_EQ(g->defaultValues.values, (std::vector<double>{1, 2}));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_DOUBLE_EQ(g->pointAt(i, j).values[0], (3.0 * kRaw[i][j] + 1.0) * 2.0);
}

TEST_F(RandomFieldBlocks, BinaryGridAndFieldIndex) {
  StatGrid source;
  {
    // The inner scope closes the output stream, so grid.bin is complete on disk before parse opens
    // it.
    std::istringstream in(kGrid);
    source.readFile(in, 0, 1.0);
    std::ofstream out("grid.bin", std::ios::binary);
    source.writeFile(out, 1);
  }
  // A first token that begins with digits is the index, even with letters after them.
  const auto g = parse("{ pcrandom { -f 0abc grid.bin -scale 1 } }");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->fieldIndex, 0);
  EXPECT_EQ(g->fileName, "grid.bin");
  EXPECT_TRUE(g->scaled);
  EXPECT_EQ(g->scale, 1.0);
  // Compared exactly, since the binary file keeps the doubles unchanged and the scale is 1.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(g->pointAt(i, j).values[0], kRaw[i][j]);
}

TEST_F(RandomFieldBlocks, CoordinateListWhenDomainIsGiven) {
  // Indices in this list start at 1: the record "2 2 ..." fills pointAt(1, 1), with 8 * 0.5 = 4
  // after scaling. Only two of the four points are given.
  qbtest::writeFile("list.txt", "2 2\n1 1 1 0 4\n2 2 1 0 8\n");
  const auto g = parse("{ pcrandom { -f list.txt -domain { 2 4 } -scale 0.5 } }");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->pointAt(0, 0).values, (std::vector<double>{2.0}));
  EXPECT_EQ(g->pointAt(1, 1).values, (std::vector<double>{4.0}));
  // The last point lies at the far corner of the domain, so its coordinate equals the sizes 2 and
  // 4.
  EXPECT_EQ(toVector(g->pointAt(1, 1).coordinate), (std::vector<double>{2.0, 4.0}));
  // Without braces the sizes follow their count: "2 2 4" means two sizes, 2 and 4. With the
  // minimum at (1, 1) the far corner moves to (1 + 2, 1 + 4) = (3, 5).
  const auto shifted = parse("{ pcrandom { -f list.txt -domain 2 2 4 -crd_min { 1 1 } } }");
  EXPECT_EQ(toVector(shifted->pointAt(1, 1).coordinate), (std::vector<double>{3.0, 5.0}));
}

TEST_F(RandomFieldBlocks, CdfTransformByVariableOrFile) {
  // Standard normal onto uniform [2, 4]: 2 + 2 Phi(v).
  const auto g = parse("{ pcrandom { -f grid.txt -cdf { distribution uniform { lim 2 4 } } } }");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->transformed);
  EXPECT_TRUE(g->scaled);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(g->pointAt(i, j).values[0], 2.0 + 2.0 * phi(kRaw[i][j]), 1e-14);

  // The empirical cdf of a file: linear from (0, 0) to (10, 1), inverse 10 p.
  qbtest::writeFile("cdf.txt", "pointwise 1 2 1 { 0 0 0  1 10 1 }");
  const auto e = parse("{ pcrandom { -f grid.txt -scale 3 -cdf cdf.txt } }");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->transformed);
  // Read values are already times 3; the transform multiplies by the scale again.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(e->pointAt(i, j).values[0], 10.0 * phi(3.0 * kRaw[i][j]) * 3.0, 1e-12);

  // A random-variable block wins over a later file name.
  const auto both = parse("{ pcrandom { -f grid.txt -cdf { distribution uniform { lim 2 4 } } "
                          "-cdf missing.txt } }");
  EXPECT_NEAR(both->pointAt(0, 0).values[0], 2.0 + 2.0 * phi(0.5), 1e-14);
}

TEST_F(RandomFieldBlocks, MeanScalingUsesRawOrTransformedMeans) {
  const auto raw = parse("{ pcrandom { -f grid.txt -scale_mean { 0 { mean 6 } } } }");
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->meanScaling);
  EXPECT_DOUBLE_EQ(raw->targetMeans[0], 6.0);
  // Despite the name, valueSums holds the mean once reading is done, not the sum 3.
  EXPECT_DOUBLE_EQ(raw->valueSums[0], 0.75); // (0.5 - 1 + 1.5 + 2) / 4
  // Evaluation needs the domain bounds. They equal the extent of the grid, so the point (1, 0)
  // falls on the node with raw value 1.5.
  getStatDomainSettings().materialDomainBounds = {{0.0, 1.0}, {0.0, 1.0}};
  std::vector<double> values;
  raw->evaluate({1.0, 0.0}, 0.0, values, true);
  // The ratio of target mean to grid mean is applied on evaluation: 1.5 * 6 / 0.75 = 12.
  EXPECT_NEAR(values[0], 1.5 * 6.0 / 0.75, 1e-12);

  // "x" and "0" both address component 0, and the later entry replaces the mean 1 by 3.
  const auto transformed = parse("{ pcrandom { -f grid.txt -scale_mean { x { m 1 } 0 { m 3 } } "
                                 "-cdf { distribution uniform { lim 2 4 } } } }");
  double mean = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) mean += (2.0 + 2.0 * phi(kRaw[i][j])) / 4.0;
  // With a cdf the mean is taken over the transformed values, so the ratio refers to what
  // evaluation really returns.
  EXPECT_NEAR(transformed->valueSums[0], mean, 1e-14);
  EXPECT_EQ(transformed->valueCounts[0], 4);
  EXPECT_DOUBLE_EQ(transformed->targetMeans[0], 3.0); // "x" reads as component 0
}

TEST_F(RandomFieldBlocks, AngularModifierFileLoadsItsTextGrid) {
  // Each of the four points carries two values, 1 and 2: the factors at the two angles that the
  // -increm block defines, 180 / 2 = 90 degrees apart.
  qbtest::writeFile("angles.txt", "2 1 1  0  2 2\n"
                                  "0 0 0 2 0 0 2 1 2\n0 1 1 2 0 1 2 1 2\n"
                                  "1 0 2 2 1 0 2 1 2\n1 1 3 2 1 1 2 1 2\n");
  const auto g = parse("{ pcrandom { -f grid.txt -angularmod { -file angles.txt "
                       "-increm u { -s 0 -e 180 -n 2 } } } }");
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->angularModifier);
  ASSERT_TRUE(g->angularModifier->angleGrid);
  EXPECT_TRUE(g->angularModifier->angleGrid->loaded);
  // The field type becomes 1 here, where an angular modifier is attached.
  EXPECT_EQ(g->getFieldType(), 1);
  getStatDomainSettings().materialDomainBounds = {{0.0, 1.0}, {0.0, 1.0}};
  // 45 degrees: halfway between the factors 1 (0 degrees) and 2 (90 degrees).
  EXPECT_NEAR(g->evaluateScalar({1.0, 1.0}, 45.0 / 57.29577951308232, false, 0), 1.5 * 2.0, 1e-12);
  // 135 degrees: halfway between 2 and, wrapping round, 1.
  EXPECT_NEAR(g->evaluateScalar({1.0, 1.0}, 135.0 / 57.29577951308232, false, 0), 1.5 * 2.0,
              1e-12);
}

TEST_F(RandomFieldBlocks, TransformsGiveTheirClosedForms) {
  const auto g = parse("{ pcrandom { -f grid.txt -scale 2 -stat 0 { std 2 mean 1 } } }");
  ASSERT_TRUE(g);
  // Stored values are (2 r + 1) * 2; the statistics give z = (v - 1) / 2.
  g->scaleData(10.0, true, 3.0, 0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const double z = ((2.0 * kRaw[i][j] + 1.0) * 2.0 - 1.0) / 2.0;
      EXPECT_DOUBLE_EQ(g->pointAt(i, j).values[0], (z * 3.0 + 10.0) * 2.0);
    }
  EXPECT_TRUE(g->scaled);
  // The new mean and deviation replace the old ones, so a later transform would start from them.
  EXPECT_EQ(g->stochStats[0].mean, 10.0);
  EXPECT_EQ(g->stochStats[0].std, 3.0);
  EXPECT_FALSE(g->stochStats[0].log);

  // Log-normal with lower bound a and mean b: exp(sigma z + mu) + a.
  const auto l = parse("{ pcrandom { -f grid.txt } }");
  l->transformToLogNormal(1.0, 3.0, true, 0.5, 0);
  // m = 3 - 1 is the mean above the lower bound and 0.25 is 0.5 squared, giving f = 1.0625. With
  // these mu and sigma the exponential part has mean 2 and standard deviation 0.5.
  const double m = 2.0, f = 1.0 + 0.25 / (m * m), mu = std::log(m / std::sqrt(f)),
               sigma = std::sqrt(std::log(f));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_DOUBLE_EQ(l->pointAt(i, j).values[0], std::exp(sigma * kRaw[i][j] + mu) + 1.0);
  EXPECT_TRUE(l->stochStats[0].log);
  // The lower bound is kept in eff.
  EXPECT_EQ(l->stochStats[0].eff, 1.0);
  // With std given as 0 every value is the mean b (times the scale when not scaled).
  const auto c = parse("{ pcrandom { -f grid.txt -scale 4 } }");
  // A zero deviation discards the raw values: each point becomes 3 * 4 = 12.
  c->transformToLogNormal(1.0, 3.0, true, 0.0, 0);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(c->pointAt(i, j).values[0], 12.0);
  // After a cdf transform neither transform changes anything.
  const auto t = parse("{ pcrandom { -f grid.txt -cdf { distribution uniform { lim 2 4 } } } }");
  const double before = t->pointAt(0, 0).values[0];
  // Both calls must leave the grid untouched, because its values no longer follow the normal
  // distribution the transforms assume.
  t->scaleData(10.0, true, 3.0, 0);
  t->transformToLogNormal(1.0, 3.0, true, 0.5, 0);
  EXPECT_EQ(t->pointAt(0, 0).values[0], before);
}

TEST_F(RandomFieldBlocks, TransformByDistributionSelectsAComponent) {
  // Both components start out equal, so a transform applied to the wrong one shows up at once.
  qbtest::writeFile("two.txt", "2 1 1 0 1 2\n0 0 0 2 0 0 2 0.5 0.5\n0 1 1 2 0 1 2 -1 -1\n");
  const auto g = parse("{ pcrandom { -f two.txt -scale 1 } }");
  N01RandVar source;
  URandVar target;
  StatisticsParams p;
  p.lim[0] = 0.0;
  p.lim[1] = 10.0;
  target.setParameters(p);
  // The maps hold plain pointers to the local variables, which must outlive the calls. Key -1
  // serves a component that has no entry of its own.
  const std::map<int, gRandVar*> from{{-1, &source}}, to{{-1, &target}};
  // The last argument limits the change to component 1, so component 0 must keep its raw 0.5 and
  // -1.
  g->transformByDistribution(from, to, 1);
  EXPECT_EQ(g->pointAt(0, 0).values[0], 0.5);
  EXPECT_EQ(g->pointAt(0, 1).values[0], -1.0);
  EXPECT_NEAR(g->pointAt(0, 0).values[1], 10.0 * phi(0.5), 1e-13);
  EXPECT_NEAR(g->pointAt(0, 1).values[1], 10.0 * phi(-1.0), 1e-13);
  // A component without a distribution in the maps is left alone.
  const std::map<int, gRandVar*> only0{{0, &source}}, to0{{0, &target}};
  // Here -1 as the last argument visits all components, but only 0 has an entry. Component 1 keeps
  // the 10 * phi(0.5) of the first transform instead of being mapped twice.
  g->transformByDistribution(only0, to0, -1);
  EXPECT_NEAR(g->pointAt(0, 0).values[0], 10.0 * phi(0.5), 1e-13);
  EXPECT_NEAR(g->pointAt(0, 0).values[1], 10.0 * phi(0.5), 1e-13);
}

TEST_F(RandomFieldBlocks, FailuresStopWithTheirMessages) {
  struct Case {
    std::string text, message;
  };
  // Each text breaks one rule, and the last two differ only in which closing brace is missing:
  // that of pcrandom or that of the outer block. The text is printed on failure to identify the
  // case.
  for (const Case& c : {
           Case{"pcrandom", "Random field does not start with START_RANDOM_FIELD or '{'\n"},
           Case{"START_RANDOM_FIELD }", "Random field block should end with END_RANDOM_FIELD\n"},
           Case{"{ pcrandom { } }", "Cannot open random material mesh file\n"},
           Case{"{ pcrandom -f grid.txt }", "block must begin with {."},
           Case{"{ pcrandom { -bogus } }", "Invalid option."},
           Case{"{ pcrandom { -f grid.txt -coord_scaling uscale } }",
                "Invalid entry for XScalingType"},
           Case{"{ pcrandom { -f grid.txt -cdf nofile.txt } }",
                "File not accessible for reading: file[nofile.txt]\n"},
           Case{"{ pcrandom { -f grid.txt -scale_mean 0 { m 1 } } }",
                "Mean value block must begin with {."},
           Case{"{ pcrandom { -f grid.txt -scale_mean { 0 m 1 } } }",
                "Each field block must begin with {."},
           Case{"{ pcrandom { -f grid.txt -stat 0 std 1 } }", "StochStats must begin with {."},
           Case{"{ pcrandom { -f grid.txt ", "end of input while reading the closing } of the "
                                             "pcrandom block"},
           Case{"{ pcrandom { -f grid.txt } ", "end of input while reading the closing } of the "
                                               "random field block"},
       })
    EXPECT_EQ(inputStop([&] { parse(c.text); }), c.message) << c.text;
}

TEST_F(RandomFieldBlocks, UnknownOptionEchoesTheWordAndStopsWithStatusOne) {
  // The exit happens in a child process, so the test itself goes on. The pattern allows other
  // output between the echoed word and the message.
  EXPECT_EXIT(parse("{ pcrandom { -bogus } }"), ::testing::ExitedWithCode(1),
              ::testing::ContainsRegex("buf\t-bogus\n(.|\n)* : Invalid option\\. \n"));
  QB_EXPECT_INPUT_ERROR(parse("{ pcrandom { } }"), "Cannot open random material mesh file\n");
}
