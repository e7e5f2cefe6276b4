// The statistics system of the "-stat" mode: its configuration, the point, global and two-point
// statistics over stored results, the tensor path, transforms and standardisation, the loops and
// the output files. Fixtures are written from seeded random fields; expected values come from
// closed forms and from two-pass computations on the same samples.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "functions/cumdistfunc.h"
#include "stats/phy_statsystem_config.h"
#include "stats/statisticsmodes.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// A unit Cartesian grid: index i lies at coordinate i.
const char* const kUnitDomain =
    " -domain { crdtype cart incremtypex u incremtypey u approach 0 delx 1 dely 1 } ";

// Parsing alone happens here. The value files of a -vals block are opened during the read, so they
// must exist before this call, while the result files are looked up later by mainOperation.
std::unique_ptr<PhyStatSystem> readSystem(const std::string& text) {
  auto system = std::make_unique<PhyStatSystem>();
  std::istringstream in(text);
  system->read(in);
  return system;
}

// Digits are significant digits, not decimals. Twelve match the text of the value files; seventeen
// let a double survive the way to text and back unchanged.
std::string numberText(double value, int digits) {
  std::ostringstream s;
  s << std::setprecision(digits) << value;
  return s.str();
}

// The tolerance is relative for expected values above 1 in size and absolute below: with 1e-10, an
// expected 100 allows 1e-8 and an expected 0.01 allows 1e-10. A NaN fails, since it compares
// false.
void expectRelative(double actual, double expected, double tolerance, const std::string& what) {
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::max(1.0, std::fabs(expected)))
      << what << ": " << actual << " against " << expected;
}

// ---- configuration ----

const std::string kBase = "{ -name run1 -r 0 1 3 -x 0 2 -y 0 1 _fracs { -o frac -ext minfs } ";

TEST(StatisticsConfigurationTest, EmptyBlockKeepsTheDefaults) {
  const auto s = readSystem("{ }");
  EXPECT_EQ(s->name, "default");
  EXPECT_EQ(s->globalStatistic.name, "default");
  // The realization range is start, step, end, so the default {0, 1, 0} visits realization 0
  // alone. The x and y ranges hold just a first and a last index.
  EXPECT_EQ(s->rRange, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(s->xRange, (std::vector<int>{0, 0}));
  EXPECT_EQ(s->yRange, (std::vector<int>{0, 0}));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(s->fileKinds.at(k).enabled) << k;
  EXPECT_EQ(s->fileKinds.at(0).ext, "vrt");
  EXPECT_EQ(s->fileKinds.at(1).ext, "minfs");
  EXPECT_EQ(s->fileKinds.at(2).ext, "txt");
  EXPECT_EQ(s->planeMode, slplanestrn);
  EXPECT_TRUE(s->addComplianceBasedValues);
  EXPECT_FALSE(s->useStandardization);
  EXPECT_EQ(s->transformDistribution, nullptr);
}

TEST(StatisticsConfigurationTest, OneChangeOverTheBaseFile) {
  // The reader drops the first line, skips the word "values", takes 4 as the count and reads 5 1 3
  // 1. The file is written first because the cdf case opens it while the configuration is parsed.
  qbtest::writeFile("vals.txt", "first line is skipped\nvalues 4 5 1 3 1\n");
  struct Case {
    const char* name;
    std::string change;
    std::function<void(const PhyStatSystem&)> check;
  };
  const std::vector<Case> cases = {
      {"base", "",
       [](const PhyStatSystem& s) {
         EXPECT_EQ(s.name, "run1");
         EXPECT_EQ(s.rRange, (std::vector<int>{0, 1, 3}));
         EXPECT_EQ(s.xRange, (std::vector<int>{0, 2}));
         EXPECT_EQ(s.yRange, (std::vector<int>{0, 1}));
         EXPECT_TRUE(s.fileKinds.at(1).enabled);
         EXPECT_EQ(s.fileKinds.at(1).o, "frac");
       }},
      {"keywords in any case, values as written", "-NAME RunA -R 1 2 5",
       [](const PhyStatSystem& s) {
         // The base text already names the system run1, so this case also shows that a later
         // keyword replaces an earlier one.
         EXPECT_EQ(s.name, "RunA");
         EXPECT_EQ(s.globalStatistic.name, "RunA");
         EXPECT_EQ(s.rRange, (std::vector<int>{1, 2, 5}));
       }},
      {"plane mode in a file-kind block", "_ansys { -planeMode SL3DFULL }",
       [](const PhyStatSystem& s) {
         EXPECT_EQ(s.planeMode, sl3dfull);
         EXPECT_TRUE(s.fileKinds.at(0).enabled);
       }},
      {"every option of a file-kind block",
       "_ANSYS { -o Stiff -APP _a -ext Dat -addcompiancebasedvalues no "
       "-b_stressbasedcomputation 0 -appendcvalues n -enormalizer 2.5 "
       "-normalizelambdamukvalues nope -nubase 0.25 -planemode slplanestrs }",
       [](const PhyStatSystem& s) {
         const StatFileKind& k = s.fileKinds.at(0);
         EXPECT_TRUE(k.enabled);
         EXPECT_EQ(k.o, "Stiff");
         EXPECT_EQ(k.app, "_a");
         EXPECT_EQ(k.ext, "Dat");
         // Switch words are judged by their first character: "no", "0", "n" and "nope" in this
         // block all turn their switch off. The next case shows that "maybe" leaves the default in
         // place.
         EXPECT_FALSE(s.addComplianceBasedValues);
         EXPECT_FALSE(s.stressBasedComputation);
         EXPECT_FALSE(s.appendCValues);
         EXPECT_FALSE(s.normalizeLambdaMuKValues);
         EXPECT_EQ(s.eNormalizer, 2.5);
         EXPECT_EQ(s.nuBase, 0.25);
         EXPECT_EQ(s.planeMode, slplanestrs);
       }},
      {"a switch word of another letter leaves the switch", "_fracs { -appendcvalues maybe }",
       [](const PhyStatSystem& s) { EXPECT_TRUE(s.appendCValues); }},
      {"explicit file kind", "_explicit { -o samples }",
       [](const PhyStatSystem& s) {
         EXPECT_TRUE(s.fileKinds.at(2).enabled);
         EXPECT_EQ(s.fileKinds.at(2).o, "samples");
         EXPECT_EQ(s.fileKinds.at(2).ext, "txt");
       }},
      {"cdf block",
       "-cdf { -transform { distribution snormal } -reference { 0 { distribution lognormal { "
       "mean 2 variance 0.5 } } 2 { distribution none } } -vals { 1 vals.txt } -dir Cdfs }",
       [](const PhyStatSystem& s) {
         ASSERT_NE(s.transformDistribution, nullptr);
         EXPECT_EQ(s.transformDistribution->distType, dst_snormal);
         ASSERT_EQ(s.referenceDistributions.size(), 2u);
         ASSERT_NE(s.referenceDistributions.at(0), nullptr);
         EXPECT_EQ(s.referenceDistributions.at(0)->distType, dst_lognormal);
         // A reference of type none is recorded with a null pointer, which is why the map has two
         // entries. Code that looks up a component must tell a null entry from an absent one, as
         // transformValue does.
         EXPECT_EQ(s.referenceDistributions.at(2), nullptr);
         // 5 1 3 1: equal values count once.
         ASSERT_EQ(s.lowestValues.size(), 2u);
         // The distinct values are 1, 3 and 5. The two lowest and the two highest are kept, and
         // they overlap in 3. The outer vector reaches up to the highest component given, so
         // component 0 exists but is empty.
         EXPECT_EQ(s.lowestValues[1], (std::vector<double>{1, 3}));
         EXPECT_EQ(s.highestValues[1], (std::vector<double>{3, 5}));
         EXPECT_EQ(s.lowestValues[0], (std::vector<double>{}));
         EXPECT_EQ(s.dir, "Cdfs/");
       }},
      {"standardisation block", "-logn2sn { mean 1 variance 4 lim 0.5 10 log 1 }",
       [](const PhyStatSystem& s) {
         EXPECT_TRUE(s.useStandardization);
         EXPECT_EQ(s.stochStats.mean, 1.0);
         EXPECT_EQ(s.stochStats.variance, 4.0);
         EXPECT_EQ(s.stochStats.lim[0], 0.5);
         EXPECT_TRUE(s.stochStats.log);
       }},
      {"domain block and comments",
       "# a comment\n -domain { crdtype cart incremtypex u incremtypey u approach 0 delx 0.5 "
       "dely 2 cntrsweep { 0 { 0 0.25 1 } 1 { 1 1 3 } } } %{ skipped -foo %}",
       [](const PhyStatSystem& s) {
         // A sweep is start, step, end. The text after this block also checks the %{ %} comment:
         // were it not skipped, -foo would stop the read as an invalid flag.
         EXPECT_EQ(s.domain.sweeps[0], (std::vector<double>{0, 0.25, 1}));
         EXPECT_EQ(s.domain.sweeps[1], (std::vector<double>{1, 1, 3}));
         EXPECT_EQ(s.domain.delx.delta, 0.5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kBase leaves its outer brace open so that the change can be added to it; the brace is closed
    // here.
    c.check(*readSystem(kBase + c.change + " }"));
  }
}

TEST(StatisticsConfigurationTest, FaultsStopWithTheirMessages) {
  // The number after the word is the count, so this file holds three equal values and the next one
  // holds the single value 7. Both leave fewer than the two distinct values needed.
  qbtest::writeFile("same.txt", "header\nvalues 3 2 2 2\n");
  qbtest::writeFile("one.txt", "header\nvalues 1 7\n");
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown keyword", kBase + "-foo 1 }", "ERROR: Invalid flag option [-foo]"},
      {"no opening brace", "-name x }", "ERROR: File should start with '{'."},
      {"unknown keyword of a file-kind block", kBase + "_fracs { -bar 1 } }", "Invalid flag[-bar]."},
      {"unknown keyword of the cdf block", kBase + "-cdf { -bar } }", "Invalid flag[-bar]."},
      {"cdf block without brace", kBase + "-cdf -dir x }", "input must begin with '{' character."},
      {"file-kind block without brace", kBase + "_explicit -o x }",
       "input must begin with '{' character."},
      {"reference list without brace", kBase + "-cdf { -reference 0 } }", "block must begin with '{'."},
      {"value list without brace", kBase + "-cdf { -vals 0 } }", "block must begin with '{'."},
      {"missing value file", kBase + "-cdf { -vals { 0 missing.txt } } }",
       "Value file not accessible for read."},
      {"value file of one distinct value", kBase + "-cdf { -vals { 3 same.txt } } }",
       "value file of component 3 holds fewer than 2 distinct values: same.txt"},
      {"value file of one value", kBase + "-cdf { -vals { 0 one.txt } } }",
       "value file of component 0 holds fewer than 2 distinct values: one.txt"},
      {"negative component", kBase + "-cdf { -vals { -1 one.txt } } }",
       "component index must be nonnegative: -1"},
      {"range that is no integer", "{ -r 0 x 3 }", "invalid file format for reading integer\n"},
      {"normalizer that is no number", kBase + "_fracs { -enormalizer abc } }",
       "invalid file format for reading double\n"},
      {"switch at the end of the input", kBase + "_fracs { -appendcvalues",
       "invalid file format for reading boolean\n"},
      {"unknown plane mode", kBase + "_ansys { -planeMode flat } }",
       "ERROR: Invalid SLPlaneMType value"},
      {"name with a separator", "{ -name a/b }",
       "the system name must be non-empty and free of '/', '\\' and '..': a/b"},
      {"no closing brace", kBase,
       "end of input while reading the closing } of the statistics configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QB_EXPECT_FATAL(readSystem(c.text), c.message);
  }
  PhyStatSystem system;
  std::ifstream closed;
  // The stream was never opened, and the fail bit makes that visible to the reader, which checks
  // the stream before it looks for a brace.
  closed.setstate(std::ios::failbit);
  QB_EXPECT_FATAL(system.read(closed), "ERROR: File not open for read.");
}

TEST(StatisticsConfigurationTest, PlaneModeNamesInAnyCase) {
  const std::vector<std::pair<std::string, int>> names = {
      {"slplane1d", 0}, {"SLPlaneStrn", 1}, {"slplanestrs", 2}, {"SL3DFULL", 3}, {"slplanem_not", 4}};
  for (const auto& n : names) EXPECT_EQ(readSLPlaneMType(n.first), n.second) << n.first;
}

// ---- a seeded Gaussian field ----

constexpr int kNx = 3, kNy = 2, kPoints = kNx * kNy;
// Mean, variance and correlation length of the field. The closed forms and the tolerances in the
// checks below are derived from them.
constexpr double kMean = 1.0, kSigma2 = 2.0, kLength = 1.5;

// The covariance depends on distance alone, which is what allows one entry per separation. It is 2
// at distance 0 and about 1.03 at distance 1.
double fieldCovariance(double d) { return kSigma2 * std::exp(-d / kLength); }

// Realizations of the field at the grid points (point x + 3 y) through a Cholesky factor of
// sigma^2 exp(-d / l), and a second component 0.5 z + u with u standard normal.
struct GaussianSamples {
  int count = 0;
  // Both are indexed by realization, then by point. The second component has mean 0.5, variance
  // 0.25 * 2 + 1 = 1.5 and covariance 0.5 * 2 = 1 with the first at the same point.
  std::vector<std::array<double, kPoints>> z, second;
};

GaussianSamples drawField(int count, unsigned seed) {
  double C[kPoints][kPoints];
  for (int a = 0; a < kPoints; ++a)
    for (int b = 0; b < kPoints; ++b)
      C[a][b] = fieldCovariance(std::hypot(a % kNx - b % kNx, a / kNx - b / kNx));
  double L[kPoints][kPoints] = {};
  // Rows are filled from the top, so L[j][j] and the entries to the left are known before row i
  // uses them. The root on the diagonal needs a positive definite matrix, as this exponential
  // covariance is for distinct points.
  for (int i = 0; i < kPoints; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = C[i][j];
      for (int k = 0; k < j; ++k) s -= L[i][k] * L[j][k];
      L[i][j] = i == j ? std::sqrt(s) : s / L[j][j];
    }
  // The seed fixes the engine, but the sequence that std::normal_distribution makes from it may
  // differ between standard libraries. The checks therefore compare with statistics of the drawn
  // samples or within standard errors, not with stored numbers.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  GaussianSamples g;
  g.count = count;
  for (int r = 0; r < count; ++r) {
    std::array<double, kPoints> e{}, z{}, w{};
    for (double& v : e) v = normal(rng);
    // With e independent and standard normal, L e has the covariance L times its transpose, which
    // is C. The inner loop stops at i because L is lower triangular.
    for (int i = 0; i < kPoints; ++i) {
      z[i] = kMean;
      for (int k = 0; k <= i; ++k) z[i] += L[i][k] * e[k];
    }
    for (int i = 0; i < kPoints; ++i) w[i] = 0.5 * z[i] + normal(rng);
    g.z.push_back(z);
    g.second.push_back(w);
  }
  return g;
}

const std::array<double, kPoints>& componentOf(const GaussianSamples& g, int c, int r) {
  return c == 0 ? g.z[r] : g.second[r];
}

// Two-pass isotropic covariance of a separation class: every ordered pair of points with that
// squared index length in every realization (a point with itself twice).
double twoPassIsoCovariance(const GaussianSamples& g, int c, int squared) {
  std::vector<std::pair<double, double>> pairs;
  for (int r = 0; r < g.count; ++r)
    for (int a = 0; a < kPoints; ++a)
      for (int b = 0; b < kPoints; ++b) {
        // A point number splits into x = p % 3 and y = p / 3. Points 1 and 5 are (1, 0) and (2,
        // 1), so their squared length is 2.
        const int dx = a % kNx - b % kNx, dy = a / kNx - b / kNx;
        if (dx * dx + dy * dy != squared) continue;
        const auto& v = componentOf(g, c, r);
        pairs.push_back({v[a], v[b]});
        // The system counts a point paired with itself twice, once for each order. Repeating the
        // pair copies that; the covariance would be the same without it.
        if (a == b) pairs.push_back({v[a], v[b]});
      }
  double ma = 0, mb = 0;
  for (const auto& p : pairs) ma += p.first, mb += p.second;
  ma /= pairs.size();
  mb /= pairs.size();
  double s = 0;
  for (const auto& p : pairs) s += (p.first - ma) * (p.second - mb);
  return s / pairs.size();
}

// Two-pass mean and population covariance of two lists.
std::pair<double, double> twoPass(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (std::size_t k = 0; k < a.size(); ++k) ma += a[k], mb += b[k];
  ma /= a.size();
  mb /= b.size();
  double s = 0;
  for (std::size_t k = 0; k < a.size(); ++k) s += (a[k] - ma) * (b[k] - mb);
  // The sum is divided by n, not n - 1, to match the covariance of the statistics. Passing one
  // list twice gives its variance: {1, 3} has mean 2 and variance 1.
  return {ma, s / a.size()};
}

void writeExplicitFile(const std::string& name, const GaussianSamples& g) {
  std::ofstream out(name);
  // "v 1" is the version line. Realization and grid indices are written from 1, whereas the system
  // stores them from 0.
  out << std::setprecision(17) << "v 1\n";
  for (int r = 0; r < g.count; ++r)
    for (int p = 0; p < kPoints; ++p)
      out << r + 1 << " " << p % kNx + 1 << " " << p / kNx + 1 << " { " << g.z[r][p] << " "
          << g.second[r][p] << " }\n";
  // Blank lines at the end check that white space after the last record is not taken for the start
  // of another.
  out << "\n  \n";
}

void writeScalarFiles(const GaussianSamples& g) {
  for (int r = 0; r < g.count; ++r)
    for (int p = 0; p < kPoints; ++p) {
      // The name carries realization, two domain labels, x and y, in that order. The stream closes
      // at the end of each pass, so the files are complete before the system reads them.
      std::ofstream out("frac_" + std::to_string(r) + "_0_0_" + std::to_string(p % kNx) + "_" +
                        std::to_string(p / kNx) + ".minfs");
      // Just the first number of the file is the sample. The 7 after it would show up as a second
      // component or a wrong value if it were read.
      out << std::setprecision(17) << g.z[r][p] << " 7\n";
    }
}

// The lines "\t<k>\t<distance>\t<covariance>" of a covariance file.
std::vector<std::array<double, 3>> covarianceLines(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::array<double, 3>> rows;
  std::getline(in, line);
  EXPECT_EQ(line, "pointwise");
  // The second line of the file is read and overwritten unchecked; the tests fix the first line
  // and the opening brace on the third.
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line, " {");
  while (std::getline(in, line) && line != "}") {
    std::istringstream row(line);
    std::array<double, 3> v{};
    row >> v[0] >> v[1] >> v[2];
    rows.push_back(v);
  }
  return rows;
}

// The number after the first occurrence of head in text.
double numberAfter(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  EXPECT_NE(at, std::string::npos) << head;
  // The failure is already reported above. Returning NaN makes the caller's comparison fail as
  // well and avoids a substr call with an invalid position, which would throw.
  if (at == std::string::npos) return NAN;
  return std::stod(text.substr(at + head.size()));
}

// Squared index lengths of the separations of a 3 x 2 grid, ascending.
const std::vector<int> kSquaredLengths = {0, 1, 2, 4, 5};

// The system must have run mainOperation, and the files must have been written to this folder.
// Per-point scalar files carry the first component alone, so `components` is 1 for them and the
// checks on the cross covariance are skipped.
void checkGaussianResults(const PhyStatSystem& system, const GaussianSamples& g, int components,
                          const std::string& folder, const std::string& summary) {
  const int n = g.count;
  // Value files: every sample written, points first, realizations ascending.
  for (int c = 0; c < components; ++c) {
    // Samples arrive realization by realization but are written point by point, so the expected
    // text is built with the point loop outside. For 3000 realizations the count is 18000.
    std::string expected = "empirical\nsz\t" + std::to_string(n * kPoints) + "\n";
    for (int p = 0; p < kPoints; ++p)
      for (int r = 0; r < n; ++r) expected += numberText(componentOf(g, c, r)[p], 12) + "\n";
    EXPECT_EQ(qbtest::readFileOrEmpty(folder + "gauss_" + std::to_string(c) + ".val"), expected)
        << c;
  }
  // Point statistics: two-pass values exactly, closed forms within a few standard errors.
  ASSERT_EQ(system.points.size(), static_cast<std::size_t>(kPoints));
  for (int p = 0; p < kPoints; ++p) {
    const ExtrmmStatN& stat = system.points.at(p).statistic;
    ASSERT_EQ(stat.count, n);
    std::vector<std::vector<double>> v(components);
    for (int c = 0; c < components; ++c)
      for (int r = 0; r < n; ++r) v[c].push_back(componentOf(g, c, r)[p]);
    const auto zz = twoPass(v[0], v[0]);
    expectRelative(stat.sums[0] / stat.count, zz.first, 1e-10, "point mean");
    expectRelative(stat.covariance(0, 0), zz.second, 1e-10, "point variance");
    // The bounds are five standard errors: sqrt(variance / n) for the mean and variance * sqrt(2 /
    // n) for the variance. With n = 3000 they are about 0.13 and 0.26.
    EXPECT_NEAR(zz.first, kMean, 5 * std::sqrt(kSigma2 / n));
    EXPECT_NEAR(zz.second, kSigma2, 5 * kSigma2 * std::sqrt(2.0 / n));
    if (components > 1) {
      const auto zw = twoPass(v[0], v[1]);
      expectRelative(stat.covariance(0, 1), zw.second, 1e-10, "point covariance");
      EXPECT_NEAR(zw.second, 0.5 * kSigma2, 5 * std::sqrt(2.0 * kSigma2 / n));
    }
  }
  // The global statistic in the summary.
  std::vector<std::vector<double>> all(components);
  for (int c = 0; c < components; ++c)
    for (int r = 0; r < n; ++r)
      for (int p = 0; p < kPoints; ++p) all[c].push_back(componentOf(g, c, r)[p]);
  EXPECT_THAT(summary, ::testing::HasSubstr("gauss\tcount\t" + std::to_string(n * kPoints) + "\n"));
  const auto global = twoPass(all[0], all[0]);
  expectRelative(numberAfter(summary, "\tAve\t"), global.first, 1e-10, "global mean");
  EXPECT_EQ(numberAfter(summary, "covarianceMatrix\t"), components);
  // The search takes the first match. The covariance matrix is the first to use this heading, so
  // the entry found is a covariance and not a correlation.
  expectRelative(numberAfter(summary, "i\t0\n(j 0 ) "), global.second, 1e-10, "global variance");
  if (components > 1) {
    const auto crossed = twoPass(all[0], all[1]);
    expectRelative(numberAfter(summary, "(j 1 ) "), crossed.second, 1e-10, "global covariance");
  }
  // Covariance files: one entry per squared index length, nearest first.
  for (int c = 0; c < components; ++c) {
    const auto rows = covarianceLines(
        qbtest::readFileOrEmpty(folder + "gauss_" + std::to_string(c) + ".isocov"));
    ASSERT_EQ(rows.size(), kSquaredLengths.size()) << c;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const int s = kSquaredLengths[k];
      const double d = std::sqrt(static_cast<double>(s));
      EXPECT_EQ(rows[k][0], static_cast<double>(k));
      expectRelative(rows[k][1], d, 1e-11, "distance");
      const double twoPassValue = twoPassIsoCovariance(g, c, s);
      expectRelative(rows[k][2], twoPassValue, 1e-10, "isocov " + std::to_string(s));
      // The second component is 0.5 z + u, so it takes a quarter of the covariance of z. The noise
      // u is independent between points and adds its variance of 1 at separation 0 alone: 0.5 + 1
      // = 1.5 there.
      const double closed = c == 0 ? fieldCovariance(d)
                                   : 0.25 * fieldCovariance(d) + (s == 0 ? 1.0 : 0.0);
      EXPECT_NEAR(twoPassValue, closed, 6 * kSigma2 / std::sqrt(static_cast<double>(n)))
          << "component " << c << " separation " << d;
    }
  }
}

TEST(StatisticsGaussianFieldTest, ExplicitFileGivesTheTwoPassAndClosedFormStatistics) {
  const GaussianSamples g = drawField(3000, 88);
  writeExplicitFile("samples.txt", g);
  auto system = readSystem(std::string("{ -name gauss") + kUnitDomain +
                           "_explicit { -o samples } }");
  system->mainOperation(true);
  std::ostringstream summary;
  // The folder is joined directly to the file names, so it needs its closing slash.
  system->writeOutputs(summary, "out/");
  checkGaussianResults(*system, g, 2, "out/", summary.str());
}

TEST(StatisticsGaussianFieldTest, PerPointScalarFilesGiveTheSameStatistics) {
  const GaussianSamples g = drawField(1500, 89);
  writeScalarFiles(g);
  // The end of a range is included: 0 to 1499 covers the 1500 realizations that were written. The
  // ranges of x and y must be given because the files are looked up by name.
  auto system = readSystem(std::string("{ -name gauss -r 0 1 1499 -x 0 2 -y 0 1") + kUnitDomain +
                           "_fracs { -o frac } }");
  system->mainOperation(true);
  std::ostringstream summary;
  system->writeOutputs(summary, "out/");
  checkGaussianResults(*system, g, 1, "out/", summary.str());
}

TEST(StatisticsGaussianFieldTest, DataOutModeWritesOnlyValueFiles) {
  const GaussianSamples g = drawField(20, 90);
  writeExplicitFile("samples.txt", g);
  qbtest::writeFile("stat.txt", std::string("{ -name gauss") + kUnitDomain +
                                    "_explicit { -o samples } }");
  EXPECT_EQ(runStatisticsDataOutMode("stat.txt"), 0);
  const std::string folder = kStatisticsOutputFolder;
  EXPECT_THAT(qbtest::readFileOrEmpty(folder + "gauss_1.val"),
              ::testing::StartsWith("empirical\nsz\t120\n" + numberText(g.second[0][0], 12)));
  std::vector<std::string> names;
  // The folder is listed before the full mode runs below, since that mode writes its covariance
  // and summary files into the same place.
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("gauss_0.val", "gauss_1.val"));

  EXPECT_EQ(runStatisticsMode("stat.txt"), 0);
  EXPECT_TRUE(fs::exists(folder + "gauss_0.isocov"));
  const std::string summary = qbtest::readFileOrEmpty(folder + "Stat_Output_gauss.txt");
  // The summary opens with run times that change from run to run, so just its fixed beginning is
  // compared.
  EXPECT_EQ(summary.rfind(std::string(43, '=') + "\nTensor Read Run Time = ", 0), 0u) << summary;
}

// ---- the tensor path ----

// The Voigt stiffness and compliance of an isotropic material in a plane mode.
void isotropicVoigt(double E, double nu, int planeMode, std::vector<std::vector<double>>& C,
                    std::vector<std::vector<double>>& S) {
  const double mu = E / (2 * (1 + nu));
  // Two dimensions give 3 Voigt components and three give 6. The first n are the normal ones, and
  // the shear components follow.
  const int n = planeMode == 3 ? 3 : 2, m = n * (n + 1) / 2;
  C.assign(m, std::vector<double>(m, 0.0));
  S.assign(m, std::vector<double>(m, 0.0));
  double a, b, sa, sb;
  if (planeMode == 2) {
    a = E / (1 - nu * nu), b = nu * E / (1 - nu * nu), sa = 1 / E, sb = -nu / E;
  } else if (planeMode == 1) {
    const double f = E / ((1 + nu) * (1 - 2 * nu));
    // In plane strain the compliance is the inverse of the reduced stiffness, not a part of the 3D
    // one. For E = 100 and nu = 0.25: a = 120, b = 40, sa = 0.009375, sb = -0.003125, and a * sa +
    // b * sb = 1.
    a = f * (1 - nu), b = f * nu, sa = (1 - nu * nu) / E, sb = -nu * (1 + nu) / E;
  } else {
    const double f = E / ((1 + nu) * (1 - 2 * nu));
    a = f * (1 - nu), b = f * nu, sa = 1 / E, sb = -nu / E;
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      C[i][j] = i == j ? a : b;
      S[i][j] = i == j ? sa : sb;
    }
  for (int i = n; i < m; ++i) {
    // The pair mu and 1 / mu fits engineering shear strain; with tensor shear strain a factor of 2
    // would appear.
    C[i][i] = mu;
    S[i][i] = 1 / mu;
  }
}

void writeVoigtFile(const std::string& name, const std::vector<std::vector<double>>& M) {
  std::ofstream out(name);
  out << std::setprecision(17);
  for (std::size_t i = 0; i < M.size(); ++i)
    for (std::size_t j = 0; j < M.size(); ++j) out << i << " " << j << " " << M[i][j] << "\n";
}

TEST(StatisticsTensorPathTest, DerivedConstantsReproduceTheSeededMaterial) {
  const std::vector<std::pair<const char*, int>> modes = {
      {"slplanestrn", 1}, {"slplanestrs", 2}, {"sl3dfull", 3}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.first);
    std::mt19937_64 rng(7);
    // The ratio stays well below 0.5, where 1 - 2 nu would vanish and the stiffness would grow
    // without bound.
    std::uniform_real_distribution<double> modulus(50.0, 200.0), ratio(0.1, 0.4);
    const int count = 12;
    std::vector<double> Es, nus;
    for (int r = 0; r < count; ++r) {
      const double E = modulus(rng), nu = ratio(rng);
      Es.push_back(E);
      nus.push_back(nu);
      std::vector<std::vector<double>> C, S;
      isotropicVoigt(E, nu, mode.second, C, S);
      // The -app text "_a" ends the name of the stiffness file. The compliance file ends in "_T"
      // instead and does not carry the -app text.
      writeVoigtFile("stiff_" + std::to_string(r) + "_0_0_0_0_a.vrt", C);
      writeVoigtFile("stiff_" + std::to_string(r) + "_0_0_0_0_T.vrt", S);
    }
    auto system = readSystem("{ -name t -r 0 1 " + std::to_string(count - 1) +
                             " _ansys { -o stiff -app _a -appendcvalues n -planeMode " +
                             mode.first + " } }");
    system->mainOperation(true);
    const ExtrmmStatN& stat = system->points.at(0).statistic;
    ASSERT_EQ(stat.count, count);
    double meanE = 0;
    for (int r = 0; r < count; ++r) {
      // In plane stress: the constants of the equivalent plane-strain material.
      const double nu = nus[r];
      // For E = 100 and nu = 0.25 the equivalent constants are 96 and 0.2. They give the same
      // in-plane stiffness: 96 * 0.8 / (1.2 * 0.6) = 106.67 = 100 / (1 - 0.0625).
      const double E = mode.second == 2 ? Es[r] * (1 + 2 * nu) / ((1 + nu) * (1 + nu)) : Es[r];
      const double nuEq = mode.second == 2 ? nu / (1 + nu) : nu;
      meanE += E / count;
      const vTensor<double>& sample = stat.samples.at(r);
      // A sample is E, nu, E, nu, with one pair for the stiffness and one for the compliance.
      // -appendcvalues n keeps further values out; otherwise the length would not be 4.
      ASSERT_EQ(sample.numComponents(), 4);
      for (int k : {0, 2}) expectRelative(sample[k], E, 1e-12, "E");
      for (int k : {1, 3}) expectRelative(sample[k], nuEq, 1e-12, "nu");
    }
    expectRelative(system->globalStatistic.sums[0] / count, meanE, 1e-10, "mean E");
  }
}

TEST(StatisticsTensorPathTest, ComplianceFileIsNeededOnlyWithComplianceValues) {
  std::vector<std::vector<double>> C, S;
  isotropicVoigt(100, 0.25, 1, C, S);
  writeVoigtFile("stiff_0_0_0_0_0.vrt", C);
  writeVoigtFile("stiff_1_0_0_0_0.vrt", C);
  writeVoigtFile("stiff_1_0_0_0_0_T.vrt", S);
  qbtest::writeFile("frac_0_0_0_0_0.minfs", "4.5 1\n");
  // Realization 0 lacks its compliance file: its sample is the scalar alone, and the tensor sample
  // of realization 1 (no scalar file) has another length, which the point's statistic rejects.
  auto system = readSystem("{ -r 0 1 1 _ansys { -o stiff -appendcvalues n } _fracs { -o frac } }");
  testing::internal::CaptureStderr();
  system->mainOperation(false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "point 0 (x 0, y 0) realization 1: a sample of 4 values does not join statistics "
                 "of 1 values; skipped\n");
  EXPECT_EQ(system->points.at(0).statistic.count, 1);
  EXPECT_EQ(system->points.at(0).statistic.samples.count(1), 0u);
  EXPECT_EQ(system->points.at(0).statistic.samples.at(0).numComponents(), 1);

  auto without = readSystem("{ -r 1 1 1 _ansys { -o stiff -appendcvalues n "
                            "-addcompiancebasedvalues n } }");
  without->mainOperation(false);
  // The range visits r = 1 alone, yet the sample is stored under realization 0, since realizations
  // are numbered in the order of the visits and not by their file label. Without compliance values
  // one pair E, nu remains.
  EXPECT_EQ(without->points.at(0).statistic.samples.at(0).numComponents(), 2);

  auto line = readSystem("{ _ansys { -o stiff -planeMode slplane1d } }");
  QB_EXPECT_FATAL(line->mainOperation(false), "tensor files are not supported for slplane1d");
}

// ---- transforms and standardisation ----

TEST(StatisticsTransformTest, LognormalSamplesMapToAStandardNormal) {
  const double m = 2.0, v = 0.5;
  // These are the parameters of ln x for a lognormal variable of mean m and variance v. Here sl is
  // about 0.343 and ml about 0.634.
  const double sl = std::sqrt(std::log(1 + v / (m * m))), ml = std::log(m) - sl * sl / 2;
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int n = 2000;
  std::vector<double> x;
  std::ofstream explicitFile("samples.txt");
  explicitFile << std::setprecision(17);
  for (int r = 0; r < n; ++r) {
    x.push_back(std::exp(ml + sl * normal(rng)));
    explicitFile << r + 1 << " 1 1 { " << x.back() << " }\n";
  }
  // The system opens this file again by name, so the buffered text must reach the disk first. The
  // value file gets the same effect from the scope around its stream.
  explicitFile.close();
  {
    std::ofstream vals("vals.txt");
    vals << std::setprecision(17) << "reference values\nvals " << n;
    for (double value : x) vals << " " << value;
  }
  auto system = readSystem(std::string("{ -name ln _explicit { -o samples } -cdf { -transform { "
                                       "distribution snormal } -reference { 0 { distribution "
                                       "lognormal { mean 2 variance 0.5 } } } -vals { 0 "
                                       "vals.txt } } }"));
  system->mainOperation(false);
  const std::vector<double> mapped = system->collectComponentValues(0);
  ASSERT_EQ(mapped.size(), static_cast<std::size_t>(n));
  const auto stats = twoPass(mapped, mapped);
  EXPECT_NEAR(stats.first, 0.0, 5 / std::sqrt(static_cast<double>(n)));
  EXPECT_NEAR(stats.second, 1.0, 5 * std::sqrt(2.0 / n));
  // Each value is Phi^-1(Phi((ln x - mu) / sigma)) = (ln x - mu) / sigma, up to the quantile's
  // approximation; the extreme reference values take the midpoints of the two on their side.
  std::vector<double> sorted = x;
  std::sort(sorted.begin(), sorted.end());
  for (int r = 0; r < n; ++r) {
    double value = x[r];
    // Exact comparison is right here: `sorted` is a copy of x, and 17 digits carried the same
    // doubles through both files.
    if (value == sorted[0]) value = (sorted[0] + sorted[1]) / 2;
    if (value == sorted[n - 1]) value = (sorted[n - 2] + sorted[n - 1]) / 2;
    EXPECT_NEAR(mapped[r], (std::log(value) - ml) / sl, 1e-3) << r;
  }
  // The smallest sample maps to the midpoint between the two smallest, so it must stay below the
  // image of the second smallest. If it were moved as far as that value, the order of the samples
  // would be lost.
  EXPECT_LT(mapped[std::min_element(x.begin(), x.end()) - x.begin()],
            (std::log(sorted[1]) - ml) / sl);
  std::ostringstream summary;
  system->writeOutputs(summary, "out/");
  // The covariance file name shows that the values were mapped to a standard normal, and the
  // heading of the value file below changes from "empirical" to "snormal".
  EXPECT_TRUE(fs::exists("out/ln_0.snorm_isocov"));
  system->writeValueFiles("dout/");
  EXPECT_THAT(qbtest::readFileOrEmpty("dout/ln_0.val"), ::testing::StartsWith("snormal\nsz\t2000\n"));
}

TEST(StatisticsTransformTest, TransformFaultsStop) {
  auto system = readSystem("{ -cdf { -reference { 0 { distribution none } 1 { distribution "
                           "normal { mean 0 variance 1 } } } } }");
  // A component without any reference entry passes through unchanged. A component whose entry is
  // none stops instead, as the next line shows.
  EXPECT_EQ(system->transformValue(3.5, 4), 3.5);
  QB_EXPECT_FATAL(system->transformValue(1.0, 0), "Not CDF defined for component [0].");
  QB_EXPECT_FATAL(system->transformValue(1.0, 1), "Not distribution defined to transform data.");
  // Giving the system a target moves component 1 past the previous fault to the next one: its
  // reference distribution exists, but no reference values were read.
  system->transformDistribution = createRandVar(dst_snormal);
  QB_EXPECT_FATAL(system->transformValue(1.0, 1), "no reference values (-vals) for component [1]");
}

TEST(StatisticsTransformTest, StandardisationOfScalarsAndOfExplicitSamples) {
  qbtest::writeFile("frac_0_0_0_0_0.minfs", "3.5 0\n");
  qbtest::writeFile("frac_1_0_0_0_0.minfs", "9.25 0\n");
  const double lim = 1.0, mean = 0.5, variance = 4.0;
  for (bool useLog : {false, true}) {
    SCOPED_TRACE(useLog);
    const std::string block = std::string("-logn2sn { mean 0.5 variance 4 lim 1 0 log ") +
                              (useLog ? "1" : "0") + " }";
    auto expected = [&](double v) {
      // The 2^-52 keeps the logarithm finite when a value equals the limit; it then gives about
      // -36 instead of minus infinity.
      const double g = useLog ? std::log(v - lim + std::ldexp(1.0, -52)) : v - lim;
      // The block gives a variance, so its root is the divisor. Without the logarithm 3.5 maps to
      // (2.5 - 0.5) / 2 = 1, and 9.25 to 3.875.
      return (g - mean) / std::sqrt(variance);
    };
    auto scalars = readSystem("{ -r 0 1 1 _fracs { -o frac } " + block + " }");
    scalars->mainOperation(false);
    EXPECT_THAT(scalars->collectComponentValues(0),
                ::testing::Pointwise(::testing::DoubleEq(), {expected(3.5), expected(9.25)}));
    qbtest::writeFile("samples.txt", "v 1\n1 1 1 { 3.5 9.25 }\n");
    // The same two numbers are now two components of one sample instead of two realizations of one
    // component. The expected values show that each component is standardised with the same limit,
    // mean and variance.
    auto explicitSamples = readSystem("{ _explicit { -o samples } " + block + " }");
    explicitSamples->mainOperation(false);
    EXPECT_THAT(explicitSamples->collectComponentValues(0),
                ::testing::Pointwise(::testing::DoubleEq(), {expected(3.5)}));
    EXPECT_THAT(explicitSamples->collectComponentValues(1),
                ::testing::Pointwise(::testing::DoubleEq(), {expected(9.25)}));
  }
}

TEST(StatisticsTransformTest, CovarianceFilesCarryTheTargetsPrefix) {
  PhyStatSystem system;
  EXPECT_EQ(system.covarianceFileName("out/a_0", "isocov"), "out/a_0.isocov");
  const std::vector<std::pair<distributionT, std::string>> prefixes = {
      {dst_empirical, ""},      {dst_constant, "const_"}, {dst_suniform, "suni_"},
      {dst_uniform, "uni_"},    {dst_snormal, "snorm_"},  {dst_normal, "norm_"},
      {dst_lognormal, "logn_"}, {dst_weibull, "wbl_"}};
  system.transformDistribution = std::make_unique<NRandVar>();
  for (const auto& p : prefixes) {
    // The file name follows the type field alone, so one object can stand for each target in turn.
    // An empirical target adds no prefix, the same as having no transform.
    system.transformDistribution->distType = p.first;
    EXPECT_EQ(system.covarianceFileName("a_0", "isocov"), "a_0." + p.second + "isocov") << p.first;
  }
  system.transformDistribution->distType = dst_triangle;
  QB_EXPECT_FATAL(system.covarianceFileName("a_0", "isocov"), "Invalid covariance type.");
}

// ---- loops ----

void writeScalar(int r, int q0, int q1, int x, int y, double value) {
  // The parameters follow the order of the file name: realization, two domain labels, x, y. The
  // labels count the domain points and are not their coordinates.
  qbtest::writeFile("frac_" + std::to_string(r) + "_" + std::to_string(q0) + "_" +
                        std::to_string(q1) + "_" + std::to_string(x) + "_" + std::to_string(y) +
                        ".minfs",
                    numberText(value, 17) + " 0\n");
}

TEST(StatisticsLoopsTest, ADomainStepThatIsNotExactInBinaryVisitsItsEndValue) {
  // 0.1 + 0.7 + 0.7 + 0.7 + 0.7 passes 2.9; the values 0.1 + i 0.7 do not.
  for (int q = 0; q < 5; ++q) writeScalar(0, q, 0, 0, 0, 10.0 + q);
  auto system = readSystem("{ -domain { crdtype cart incremtypex u incremtypey u approach 0 "
                           "delx 1 dely 1 cntrsweep { 0 { 0.1 0.7 2.9 } } } _fracs { -o frac } }");
  system->mainOperation(false);
  EXPECT_EQ(system->collectComponentValues(0), (std::vector<double>{10, 11, 12, 13, 14}));
  // After the loops the current point keeps the last value visited, so the end value can be
  // checked once the run is over.
  EXPECT_DOUBLE_EQ(system->currentDomainPoint[0], 0.1 + 4 * 0.7);
}

TEST(StatisticsLoopsTest, RealizationsCountOnOverDomainPointsAndMissingFilesAreSkipped) {
  // -r 1 2 5 reads r = 1, 3, 5; two domain points (labels 0 and 1) give realizations 0-2 and 3-5.
  for (int q = 0; q < 2; ++q)
    for (int r : {1, 3, 5})
      if (!(q == 1 && r == 3)) writeScalar(r, q, 0, 0, 0, 100 * q + r);
  writeScalar(2, 0, 0, 0, 0, -1); // not in the range
  auto system = readSystem("{ -r 1 2 5 -domain { crdtype cart incremtypex u incremtypey u "
                           "approach 0 delx 1 dely 1 cntrsweep { 0 { 0 1 1 } } } _fracs { -o "
                           "frac } }");
  system->mainOperation(false);
  std::map<int, double> seen;
  for (const auto& s : system->points.at(0).statistic.samples) seen[s.first] = s.second[0];
  // The realization number is 3 q plus the position in the range. The absent file (q = 1, r = 3)
  // keeps its number 4, so r = 5 is stored under 5 and not moved down.
  EXPECT_EQ(seen, (std::map<int, double>{{0, 1}, {1, 3}, {2, 5}, {3, 101}, {5, 105}}));
}

TEST(StatisticsLoopsTest, RangeStepsMustBePositive) {
  auto r = readSystem("{ -r 0 0 3 _fracs { -o frac } }");
  // The configuration is read without complaint; the step is checked when the loop over the range
  // begins. A step of zero would never reach the end.
  QB_EXPECT_FATAL(r->mainOperation(false), "range step must be positive: -r (start 0, step 0, end 3)");
  auto d = readSystem("{ -domain { crdtype cart incremtypex u incremtypey u approach 0 delx 1 "
                      "dely 1 cntrsweep { 1 { 0 -0.5 1 } } } _fracs { -o frac } }");
  QB_EXPECT_FATAL(d->mainOperation(false),
                  "range step must be positive: domain dimension 1 (start 0, step -0.5, end 1)");
  // A range whose start is past its end visits nothing.
  auto empty = readSystem("{ -r 3 -1 0 _fracs { -o frac } }");
  // The negative step is not reported, because an empty range is recognised before the step is
  // checked.
  empty->mainOperation(false);
  EXPECT_TRUE(empty->points.empty());
}

TEST(StatisticsLoopsTest, ASampleOfAnotherLengthIsRejectedWithItsLine) {
  qbtest::writeFile("samples.txt", qbtest::fuzzSeed("stats_explicit", "seed-other-lengths"));
  auto system = readSystem(std::string("{ -name j") + kUnitDomain + "_explicit { -o samples } }");
  testing::internal::CaptureStderr();
  system->mainOperation(true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "point 0 (x 0, y 0) realization 1: a sample of 3 values does not join statistics of 2 "
            "values; skipped\n"
            "point 1 (x 1, y 0) realization 1: a sample of 1 values does not join statistics of 2 "
            "values; skipped\n");
  EXPECT_EQ(system->points.at(0).statistic.count, 2);
  // The rejected sample was the first for its point, so the length is not compared with that
  // point's own samples. It must also leave no empty point behind, which later output would have
  // to handle.
  EXPECT_EQ(system->points.count(1), 0u);
  EXPECT_EQ(system->globalStatistic.count, 2);
  EXPECT_EQ(system->collectComponentValues(1), (std::vector<double>{2, 8}));
}

TEST(StatisticsLoopsTest, ExplicitFileVersionsAndRecordEnds) {
  // No version line: the first token is the first realization (1-based).
  // White space after the last record ends the file cleanly.
  qbtest::writeFile("samples.txt", qbtest::fuzzSeed("stats_explicit", "seed-no-version"));
  auto system = readSystem(std::string("{") + kUnitDomain + "_explicit { -o samples } }");
  system->mainOperation(true);
  ASSERT_EQ(system->points.size(), 2u);
  // Points are numbered in order of first appearance.
  EXPECT_EQ(system->points.at(0).point.grid.indices, (std::vector<int>{1, 0}));
  EXPECT_EQ(system->points.at(0).statistic.samples.count(2), 1u);
  EXPECT_EQ(system->points.at(1).statistic.samples.count(0), 1u);

  // A vector in the count form, and a comment between records.
  qbtest::writeFile("samples.txt", qbtest::fuzzSeed("stats_explicit", "seed-count-form"));
  auto counted = readSystem(std::string("{") + kUnitDomain + "_explicit { -o samples } }");
  counted->mainOperation(true);
  EXPECT_EQ(counted->collectComponentValues(0), (std::vector<double>{0.5, 1e3}));
  EXPECT_EQ(counted->collectComponentValues(1), (std::vector<double>{0.25, -4}));
  EXPECT_EQ(counted->points.at(1).point.grid.indices, (std::vector<int>{2, 1}));
  qbtest::writeFile("samples.txt", qbtest::fuzzSeed("stats_explicit", "seed-two-points"));
  auto two = readSystem(std::string("{") + kUnitDomain + "_explicit { -o samples } }");
  two->mainOperation(true);
  EXPECT_EQ(two->collectComponentValues(1), (std::vector<double>{2, 1, 3, -1}));

  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> faults = {
      {"v 2\n", "BRANCH NEEDS TO BE REWRITTEN TO MOVE tensor_initializer TO TOP LEVEL SHARED "
                "RESOURCES."},
      {"v 5\n", "Invalid explicit file format."},
      {"x1 1 1 { 1 }", "invalid format for reading integer realization ID."},
      {"", "invalid file format for reading double\n"},
      {"v 1\n1 1 y { 1 }", "invalid file format for reading integer\n"},
      {"v 1\n1 -2147483648 1 { 1 }",
       "explicit file grid index -2147483648 is out of range (at most 100000 in size)"},
      {"v 1\n2147483647 1 1 { 1 }",
       "explicit file realization 2147483647 is out of range (at most 100000 in size)"},
      {"v 1\n1 1 1 1001" + [] {
         // The count form gives 1001 as the length and then that many zeros, one value above the
         // limit.
         std::string zeros;
         for (int k = 0; k < 1001; ++k) zeros += " 0";
         return zeros;
       }(),
       "a sample of the explicit file has 1001 values, more than 1000\n"},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.text);
    qbtest::writeFile("samples.txt", c.text);
    auto s = readSystem("{ _explicit { -o samples } }");
    // These faults appear while the data file is read, not while the configuration is parsed, so
    // the system is built outside the macro.
    QB_EXPECT_FATAL(s->mainOperation(false), c.message);
  }
  auto missing = readSystem("{ _explicit { -o absent -ext dat } }");
  QB_EXPECT_FATAL(missing->mainOperation(false), "File does not exist; file(absent.dat)");
}

TEST(StatisticsPairsTest, SeparationsShareAnEntryBySquaredIndexLength) {
  auto system = readSystem(std::string("{ -name p -x -1 2 -y 0 3") + kUnitDomain + "}");
  const std::vector<std::array<int, 2>> at = {{0, 0}, {1, 2}, {2, 1}, {-1, 2}, {0, 3}};
  for (std::size_t k = 0; k < at.size(); ++k)
    system->addPoint(static_cast<int>(k), at[k], {1.0 + k}, revgLoc(), 0, "", true);
  // Squared lengths: 0 (self), 2, 4, 5 (three pairs), 8, 9, 10.
  std::vector<int> keys;
  for (const auto& e : system->isoDistances) keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<int>{0, 2, 4, 5, 8, 9, 10}));
  const SeparationEntry& five = system->isoDistances.at(5);
  EXPECT_EQ(five.count, 6);
  // The entry keeps the separation that made it: (1, 2) - (0, 0).
  EXPECT_EQ(five.key.indices, (std::vector<int>{1, 2}));
  EXPECT_DOUBLE_EQ(five.key.distance(), std::sqrt(5.0));
  // Pairs (1,2)-(0,0), (2,1)-(0,0), (-1,2)-(0,0), in both orders: values 1 with 2, 3, 4.
  EXPECT_DOUBLE_EQ(five.products[0], 2 * (2 + 3 + 4));
  EXPECT_DOUBLE_EQ(five.first[0], 3 * 1 + 2 + 3 + 4);
  // With products 18 and sums 12 over 6 pairs the covariance is 3 - 2 * 2 = -1. Counting both
  // orders makes the two means equal.
  EXPECT_DOUBLE_EQ(isotropicCovariance(five, 0), 18.0 / 6 - (12.0 / 6) * (12.0 / 6));
  // A point with itself counts twice per sample.
  EXPECT_EQ(system->isoDistances.at(0).count, 10);
  EXPECT_DOUBLE_EQ(system->isoDistances.at(0).firstSquares[0], 2 * (1 + 4 + 9 + 16 + 25));

  // A second sample of a point in the same realization joins its statistic but keeps the stored
  // sample, which the pairs use.
  system->addPoint(0, at[0], {50.0}, revgLoc(), 0, "", true);
  EXPECT_EQ(system->points.at(0).statistic.count, 2);
  EXPECT_EQ(system->points.at(0).statistic.samples.at(0)[0], 1.0);
  // The new call pairs point 0 with its three partners again, in both orders, so the count grows
  // from 6 to 12. The products double to 36 because the stored value 1 is used and not 50.
  EXPECT_EQ(system->isoDistances.at(5).count, 12);
  EXPECT_DOUBLE_EQ(system->isoDistances.at(5).products[0], 4 * (2 + 3 + 4));

  StatPt stranger;
  stranger.pointIndex = 99;
  stranger.assigned = true;
  QB_EXPECT_FATAL(system->addCommonPoint(stranger, 0, revgLoc()),
                  "common point StatPt not assigned correctly.");
  QB_EXPECT_FATAL(system->pointIndex(3, 0), "ERROR: x index out of specified grid bounds.");
  QB_EXPECT_FATAL(system->pointIndex(0, 4), "ERROR: y index out of specified grid bounds.");
  // The index counts from the start of the ranges: x = 2 is the fourth of the columns -1 to 2, so
  // the result is 3 + 3 * 4 = 15.
  EXPECT_EQ(system->pointIndex(2, 3), 3 + 3 * 4);
}

// Once a realization's points and separation classes are known, a new sample's pairs allocate
// nothing.
TEST(StatisticsPairsTest, PairsOfANewSampleAllocateNothingAfterWarmUp) {
  auto system = readSystem(std::string("{ -x 0 9 -y 0 9") + kUnitDomain + "}");
  for (int p = 0; p < 100; ++p)
    system->addPoint(p, {{p % 10, p / 10}}, {0.5 * p, 1.0 - p}, revgLoc(), 3, "", true);
  // The point is copied before the watch starts, so that memory taken by the copy is not counted
  // against the pairs.
  const StatPt point = system->points.at(37).point;
  const int before = system->isoDistances.at(1).count;
  {
    qbtest::AllocationWatch watch;
    for (int k = 0; k < 10; ++k) system->addCommonPoint(point, 3, revgLoc());
    EXPECT_EQ(watch.count(), 0u);
  }
  // Point 37 has four neighbours at distance 1, each pair counted in both orders.
  EXPECT_EQ(system->isoDistances.at(1).count, before + 10 * 8);
}

// A component without spread has no correlation: the summary says nan, as the streams write it.
TEST(StatisticsOutputsTest, ACorrelationWithoutSpreadIsWrittenAsNan) {
  // The second component is 5 in both realizations, so its variance is zero and any correlation
  // with it is 0 / 0.
  qbtest::writeFile("samples.txt", "v 1\n1 1 1 { 2 5 }\n2 1 1 { 3 5 }\n");
  auto system = readSystem("{ -name c _explicit { -o samples } }");
  system->mainOperation(true);
  std::ostringstream summary;
  system->writeOutputs(summary, "out/");
  const std::string text = summary.str();
  const std::string correlations = text.substr(text.find("correlationMatrix"));
  // 0 / 0: the platform's streams write the sign of the quiet NaN they get.
  EXPECT_THAT(correlations, ::testing::ContainsRegex("i\t0\n\\(j 0 \\) 1\n\\(j 1 \\) -?nan\n"));
  // Rows are written from the diagonal on, so row 1 begins with its own entry. Even that diagonal
  // is nan here, not 1.
  EXPECT_THAT(correlations, ::testing::ContainsRegex("i\t1\n\\(j 1 \\) -?nan\n"));
}

TEST(StatisticsOutputsTest, ARunWithoutResultsWritesAnEmptySummaryAndNoFiles) {
  qbtest::writeFile("stat.txt", "{ -name run1 -r 0 1 2 _fracs { -o none } }");
  // Missing result files are skipped, so a run that finds none still succeeds and returns 0.
  EXPECT_EQ(runStatisticsMode("stat.txt"), 0);
  const std::string folder = kStatisticsOutputFolder;
  const std::string summary = qbtest::readFileOrEmpty(folder + "Stat_Output_run1.txt");
  EXPECT_THAT(summary, ::testing::EndsWith("\n\nrun1\tcount\t0\n"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::ElementsAre("Stat_Output_run1.txt"));

  qbtest::writeFile("default.txt", "{ _fracs { -o none } }");
  EXPECT_EQ(runStatisticsMode("default.txt"), 0);
  EXPECT_TRUE(fs::exists(folder + "Stat_Output_default.txt"));

  PhyStatSystem system;
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  QB_EXPECT_FATAL(system.writeOutputs(bad, "x/"), "ERROR: output stream object not good.");
  qbtest::writeFile("blocker", "a file where the folder should be");
  // With this count set by hand the call gets as far as creating the folder. That fails because
  // "blocker" in the path is a regular file.
  system.globalStatistic.numComp = 0;
  std::ostringstream summaryText;
  QB_EXPECT_FATAL(system.writeOutputs(summaryText, "blocker/inner/"),
                  "cannot create the folder blocker/inner/");
}

}  // namespace
