// The directional strength mode "-sven": the measures of one step against their closed forms, and
// the whole mode on load cases whose homogenised matrix and histories are chosen by the test.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stats/statisticsmodes.h"
#include "stats/sveoperate.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

// ---- one step ----

TEST(SvenStepTest, MeasuresAgainstTheirClosedForms) {
  // Weights (1, 0, ...): N is the first response; with normal (1, 0, 0), sigma_n = N_x and
  // tau = |(N_y, N_z)|.
  const double weights[6] = {1, 0, 0, 0, 0, 0};
  // Rotating N within the y-z plane leaves tau alone, so (3, 4, 0) and (3, 0, 4) both give sigma_n
  // = 3 and tau = 4.
  const double normal[3] = {1, 0, 0};
  struct Case {
    const char* name;
    bool linear;
    double divisor, weight;
    double response[3];
    double expected;
  };
  // With sigma_n = 3 and tau = 4 the linear case is 4 / 0.5 + 3 = 11. Weight 2 gives sqrt(4 * 16 +
  // 9) = sqrt(73), and weight -2 moves the factor to the normal part: sqrt(16 + 4 * 9) = sqrt(52).
  // A negative sigma_n drops out of the quadratic measure but stays in the linear one, where (-3,
  // 0, 0) gives -3 and so no strength.
  const std::vector<Case> cases = {
      {"linear: tau / divisor + sigma_n", true, 0.5, 1, {3, 4, 0}, 1.0 / 11},
      {"linear without divisor: tau", true, 0, 1, {3, 4, 0}, 0.25},
      {"linear with a tiny divisor: tau", true, 1e-32, 1, {3, 0, 4}, 0.25},
      {"linear measure not positive: unchanged", true, 0.5, 1, {-3, 0, 0}, kSvenNoStrength},
      {"quadratic, weight on tau", false, 0.3, 1, {3, 4, 0}, 0.2},
      {"quadratic, weight 2 on tau", false, 0.3, 2, {3, 4, 0}, 1 / std::sqrt(73.0)},
      {"quadratic, compression drops sigma_n", false, 0.3, 2, {-3, 4, 0}, 1 / 8.0},
      {"quadratic, weight -2 on sigma_n", false, 0.3, -2, {3, 4, 0}, 1 / std::sqrt(52.0)},
      {"quadratic, weight -2 in compression", false, 0.3, -2, {-3, 0, 4}, 0.25},
      {"zero response: unchanged", false, 0.3, 1, {0, 0, 0}, kSvenNoStrength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvenSettings s;
    s.linearCriterion = c.linear;
    s.shearDivisor = c.divisor;
    s.shearWeight = c.weight;
    double r[6][3] = {};
    for (int i = 0; i < 3; ++i) r[0][i] = c.response[i];
    double strength = kSvenNoStrength;
    svenStepStrengths(s, weights, 1, r, normal, &strength);
    EXPECT_DOUBLE_EQ(strength, c.expected);
    // A smaller strength from an earlier step stays.
    double earlier = 1e-3;
    // The smallest strength in the table is 1 / 11, so 1e-3 lies below each case's result and must
    // come back bit for bit.
    svenStepStrengths(s, weights, 1, r, normal, &earlier);
    EXPECT_EQ(earlier, 1e-3);
  }
}

// ---- the whole mode ----

// A symmetric positive-definite homogenised matrix.
std::vector<std::vector<double>> chosenC() {
  // The diagonal runs from 4 to 9 while the off-diagonal entries are at most 0.3 / 2 = 0.15, so
  // the matrix is strictly diagonally dominant, which makes a symmetric matrix with a positive
  // diagonal positive definite.
  std::vector<std::vector<double>> C(6, std::vector<double>(6, 0.0));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) C[i][j] = i == j ? 4.0 + i : 0.3 / (1 + i + j);
  return C;
}

// x = A^-1 b by Gauss elimination with partial pivoting.
std::vector<double> solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  // Both arguments are copies, so the elimination may overwrite them. A must be square, of the
  // size of b, and nonsingular, because each pivot is a divisor.
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
    std::swap(A[k], A[p]);
    std::swap(b[k], b[p]);
    for (int i = k + 1; i < n; ++i) {
      const double f = A[i][k] / A[k][k];
      for (int j = k; j < n; ++j) A[i][j] -= f * A[k][j];
      b[i] -= f * b[k];
    }
  }
  // Back substitution runs from the last row up, since row i needs each x[j] with j > i.
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= A[i][j] * x[j];
    x[i] = s / A[i][i];
  }
  return x;
}

// The inputs of one run and an independent calculation of its result. A test sets the fields,
// calls write() to put the files in the working directory, runs the mode and then compares with
// expectedStrengths(), which needs the history that write() has drawn.
struct SvenFixture {
  int polar = 1, azimuthal = 2;
  int maxSteps = 1000;
  // 1 takes the first response of a record, 2 the second, and 3 the mean of both.
  int choice = 3;
  bool linear = false;
  double divisor = 0.3, weight = 1.0;
  std::vector<std::vector<double>> C = chosenC();
  // Rows run through the azimuthal index fastest, (polar + 1) * azimuthal of them. Left empty,
  // write() draws them; rows set by the test are kept and must match that count.
  std::vector<std::vector<double>> sigma;   // per direction, the Voigt stress
  std::vector<int> steps = {5, 5, 5, 5, 5, 5}; // records per load case
  // history[k][step] = 9 numbers
  std::vector<std::vector<std::array<double, 9>>> history;

  // Writes the settings, the direction table and six load-case files. The seed fixes the random
  // numbers, so equal seeds and counts give equal data.
  void write(unsigned seed) {
    fs::create_directories("config");
    std::ofstream config("config/config.txt");
    // The settings are pairs of a label and a value, and it is the order that matters: the fault
    // cases below use single letters as labels and still reach the later values.
    config << "x 1.5 y 2.5 linear " << linear << " divisor " << divisor << " weight " << weight
           << " choice " << choice << " polar " << polar << " azimuthal " << azimuthal
           << " maxSteps " << maxSteps
           << " b1 0 b2 1 b3 0 b4 1 word any in input base sve out output/run default 3 last 0\n";
    config.close();
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    if (sigma.empty()) {
      for (int d = 0; d < (polar + 1) * azimuthal; ++d) {
        std::vector<double> s(6);
        for (double& v : s) v = u(rng);
        sigma.push_back(s);
      }
    }
    std::ofstream table("_voigtStresses4_polar_azimuthalAngles" + std::to_string(polar) + "_" +
                        std::to_string(azimuthal) + ".txt");
    table << std::setprecision(17);
    for (const auto& s : sigma) {
      // Each row starts with the same two numbers, which the expected strengths do not use; only
      // the six stresses count.
      table << "0.1 0.2";
      for (double v : s) table << " " << v;
      table << "\n";
    }
    fs::create_directories("input/sve_result/result");
    history.assign(6, {});
    // The file holds matrix columns 3 and 5 in exchanged places. The check of the written _C.ascii
    // in natural order shows that the mode puts them back.
    const int column[6] = {0, 1, 2, 5, 4, 3};
    for (int k = 0; k < 6; ++k) {
      std::ofstream out("input/sve_result/result/sve_3_" + std::to_string(k + 1) + ".txt");
      out << std::setprecision(17) << "header one\nheader two\n";
      for (int c = 0; c < 6; ++c) out << C[k][column[c]] << " ";
      out << "rest of the line\nl4\nl5\nl6\nl7\n";
      for (int t = 0; t < steps[k]; ++t) {
        // Numbers 0 to 2 are the first response, 3 to 5 the second and 6 to 8 the normal.
        std::array<double, 9> rec{};
        for (double& v : rec) v = u(rng);
        // A unit normal.
        const double len = std::sqrt(rec[6] * rec[6] + rec[7] * rec[7] + rec[8] * rec[8]);
        for (int i = 6; i < 9; ++i) rec[i] /= len;
        history[k].push_back(rec);
        // Even steps are written along a line and odd steps one number per line, so a reader that
        // relied on line ends would lose its place.
        for (double v : rec) out << v << (t % 2 ? "\n" : "  ");
      }
    }
  }

  // min over steps of 1 / e per direction, computed here from the formulas.
  std::vector<double> expectedStrengths() const {
    // The shortest file ends the loop for the whole set, because a step needs a record from each
    // load case.
    int stepCount = maxSteps;
    for (int k = 0; k < 6; ++k) stepCount = std::min(stepCount, steps[k]);
    std::vector<double> result;
    for (const auto& s : sigma) {
      // The weights with which the six load cases combine to the stress of this direction. C is
      // symmetric here, so it does not matter whether rows or columns belong to the load cases.
      const std::vector<double> w = solve(C, s);
      double strength = kSvenNoStrength;
      for (int t = 0; t < stepCount; ++t) {
        double N[3] = {0, 0, 0};
        for (int k = 0; k < 6; ++k)
          for (int i = 0; i < 3; ++i) {
            const auto& rec = history[k][t];
            const double r = choice == 1 ? rec[i] : choice == 2 ? rec[3 + i] : (rec[i] + rec[3 + i]) / 2;
            N[i] += w[k] * r;
          }
        // The normal comes from the sixth load case. Each file has normals of its own, so taking
        // them from another file would change the result.
        const auto& m = history[5][t];
        const double sn = N[0] * m[6] + N[1] * m[7] + N[2] * m[8];
        // The tangential part is what remains of N after its normal component is removed.
        double tau2 = 0;
        for (int i = 0; i < 3; ++i) tau2 += std::pow(N[i] - sn * m[6 + i], 2);
        const double tau = std::sqrt(tau2);
        double e;
        if (linear) e = divisor > 1e-31 ? tau / divisor + sn : tau;
        else if (weight >= -1e-18) e = std::sqrt(weight * weight * tau2 + (sn > 0 ? sn * sn : 0));
        else e = std::sqrt(tau2 + (sn > 0 ? weight * weight * sn * sn : 0));
        // A measure of zero or below gives no strength, which also avoids dividing by zero.
        if (e > 0) strength = std::min(strength, 1 / e);
      }
      result.push_back(strength);
    }
    return result;
  }
};

std::vector<double> numbersOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

const std::string kOut = "output/run/sve/sve_3";

// Compares by relative error, as the start value near 9e307 and ordinary strengths can stand in
// the same file.
void expectStrengths(const SvenFixture& f) {
  const std::vector<double> expected = f.expectedStrengths();
  const std::string text = qbtest::readFileOrEmpty(kOut + "_sn.ascii");
  const std::vector<double> got = numbersOf(text);
  ASSERT_EQ(got.size(), expected.size()) << text;
  for (std::size_t d = 0; d < got.size(); ++d)
    EXPECT_NEAR(got[d], expected[d], 1e-12 * std::fabs(expected[d])) << d;
  // Rows of the polar index, azimuthal values each followed by a tab.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), f.polar + 1);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), (f.polar + 1) * f.azimuthal);
}

// Each case rewrites the input from the same seed, so only the measure and the chosen response
// differ. The result files must be replaced by each run, while time.txt must grow; the record
// count assumes that it did not exist before.
TEST(SvenModeTest, StrengthsOfEveryMeasureAgainstTheirClosedForms) {
  struct Case {
    const char* name;
    bool linear;
    double divisor, weight;
    int choice;
  };
  const std::vector<Case> cases = {
      {"quadratic, mean response", false, 0.3, 1.0, 3},
      {"quadratic, weight -2, first response", false, 0.3, -2.0, 1},
      {"linear, second response", true, 0.4, 1.0, 2},
      {"linear without divisor", true, 0.0, 1.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SvenFixture f;
    f.linear = c.linear;
    f.divisor = c.divisor;
    f.weight = c.weight;
    f.choice = c.choice;
    f.write(5);
    // A negative argument makes the mode take the number from the settings, where write() puts
    // "default 3".
    EXPECT_TRUE(runSvenMode(-1)); // the default number 3
    expectStrengths(f);
    // The homogenised matrix, times 1000.
    const std::vector<double> C = numbersOf(qbtest::readFileOrEmpty(kOut + "_C.ascii"));
    ASSERT_EQ(C.size(), 36u);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(C[i * 6 + j], 1000 * f.C[i][j], 1e-12 * 1000 * std::fabs(f.C[i][j]));
  }
  const std::string times = qbtest::readFileOrEmpty("time.txt");
  EXPECT_THAT(times, ::testing::StartsWith("SVE3\nsystem\t"));
  // One record per run, appended.
  std::size_t records = 0;
  for (std::size_t at = times.find("SVE3\n"); at != std::string::npos;
       at = times.find("SVE3\n", at + 1))
    ++records;
  EXPECT_EQ(records, cases.size());
}

// The first run stops at maxSteps = 2 although the files hold 5 records; the second stops after
// the 2 records of load case 4 although maxSteps is 1000.
TEST(SvenModeTest, StepBoundAndUnequalFilesEndTheLoop) {
  SvenFixture bounded;
  bounded.maxSteps = 2;
  bounded.write(6);
  EXPECT_TRUE(runSvenMode(3));
  expectStrengths(bounded);

  SvenFixture unequal;
  unequal.steps = {5, 5, 5, 2, 5, 5};
  unequal.write(7);
  EXPECT_TRUE(runSvenMode(3));
  expectStrengths(unequal);
}

TEST(SvenModeTest, ADirectionOfZeroMeasureKeepsTheStartValue) {
  SvenFixture f;
  f.polar = 0;
  f.azimuthal = 2;
  // A zero stress gives zero weights and thus N = 0 at each step, so the first direction never
  // gets a strength. The second row shows that its neighbour is still computed.
  f.sigma = {{0, 0, 0, 0, 0, 0}, {1, 0.5, 0, 0, 0, 0.25}};
  f.write(8);
  EXPECT_TRUE(runSvenMode(3));
  const std::string text = qbtest::readFileOrEmpty(kOut + "_sn.ascii");
  EXPECT_EQ(text.rfind("8.988465674311579e+307\t", 0), 0u) << text;
  expectStrengths(f);
}

// polar = 2 still gives three rows, each just a line end, and the direction table is an empty
// file.
TEST(SvenModeTest, NoAzimuthalAnglesGiveEmptyRows) {
  SvenFixture f;
  f.polar = 2;
  f.azimuthal = 0;
  f.write(9);
  EXPECT_TRUE(runSvenMode(3));
  EXPECT_EQ(qbtest::readFileOrEmpty(kOut + "_sn.ascii"), "\n\n\n");
}

// Unlike the faults below, a load case that cannot be opened makes the mode return false after one
// line on the error stream. The output directory already exists by then, but no result or time
// record is written.
TEST(SvenModeTest, AMissingLoadCaseEndsTheModeWithoutOutputFiles) {
  SvenFixture f;
  f.write(10);
  fs::remove("input/sve_result/result/sve_3_4.txt");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runSvenMode(3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot open load-case file input/sve_result/result/sve_3_4.txt\n");
  EXPECT_TRUE(fs::is_directory("output/run/sve"));
  EXPECT_FALSE(fs::exists(kOut + "_C.ascii"));
  EXPECT_FALSE(fs::exists(kOut + "_sn.ascii"));
  EXPECT_FALSE(fs::exists("time.txt"));
}

TEST(SvenModeTest, FaultsStopNamingTheirFile) {
  {
    SvenFixture f;
    f.C[2].assign(6, 0.0); // load case 3 carries nothing
    f.write(11);
    QB_EXPECT_FATAL(runSvenMode(3), "homogenised matrix C is singular: SVE sve_3");
  }
  {
    SvenFixture f;
    f.write(12);
    fs::remove("_voigtStresses4_polar_azimuthalAngles1_2.txt");
    QB_EXPECT_FATAL(runSvenMode(3),
                    "cannot open the direction table _voigtStresses4_polar_azimuthalAngles1_2.txt");
    // The counts 1 and 2 ask for (1 + 1) * 2 = 4 rows of eight numbers; this table breaks off in
    // its second row.
    qbtest::writeFile("_voigtStresses4_polar_azimuthalAngles1_2.txt", "0 0 1 2 3 4 5 6\n0 0 1 2\n");
    QB_EXPECT_FATAL(runSvenMode(3),
                    "the direction table _voigtStresses4_polar_azimuthalAngles1_2.txt ends early");
    qbtest::writeFile("_voigtStresses4_polar_azimuthalAngles1_2.txt", "0 0 1 2 3 x 5 6\n");
    QB_EXPECT_FATAL(runSvenMode(3), "invalid file format for reading double\n");
  }
  {
    SvenFixture f;
    f.write(13);
    std::ofstream("input/sve_result/result/sve_3_2.txt") << "h\nh\n1 2 3\n";
    QB_EXPECT_FATAL(runSvenMode(3), "load-case file input/sve_result/result/sve_3_2.txt ends "
                                    "before its first record");
  }
  // This comes after the blocks above because they need the settings file; from here on each case
  // writes its own.
  fs::remove("config/config.txt");
  QB_EXPECT_FATAL(runSvenMode(3), "cannot open the settings file config/config.txt");
  // Each text is valid up to the one value that its message is about, so the cases also pin the
  // type and place of the values: the third is a boolean, the fourth a double, the sixth an
  // integer and the seventh an angle count.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"a 1 b 2 c 1 d 0.3 e 1 f x", "invalid file format for reading integer\n"},
      {"a 1 b 2 c 1 d zz", "invalid file format for reading double\n"},
      {"a 1 b 2 c yes", "invalid file format for reading boolean\n"},
      {"a 1 b 2 c 1 d 0.3 e 1 f 1 g 1 h 1 i 10 j 0 k 0 l 0 m 0 n w o in p",
       "config/config.txt ends before the value of sveBaseName"},
      {"a 1 b 2 c 1 d 0.3 e 1 f 1 g 1 h 1 i 10 j 0 k 0 l 0 m 0 n w o in p ../x q out r 0 s 0",
       "the SVE base name must be non-empty and free of '/', '\\' and '..': ../x"},
      {"a 1 b 2 c 1 d 0.3 e 1 f 1 g -1 h 1 i 10 j 0 k 0 l 0 m 0 n w o in p b q out r 0 s 0",
       "the angle counts of config/config.txt must be nonnegative"},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.first);
    qbtest::writeFile("config/config.txt", s.first);
    QB_EXPECT_FATAL(runSvenMode(3), s.second);
  }
}

// ---- no allocation per step ----

TEST(SvenStepTest, StreamsAndStepsAllocateNothingAfterWarmUp) {
  std::ofstream file("numbers.txt");
  file << std::setprecision(17);
  for (int k = 0; k < 20000; ++k) file << 0.001 * k - 3.25 << (k % 9 == 8 ? "\n" : " ");
  file.close();
  LoadCaseStream in;
  ASSERT_TRUE(in.open("numbers.txt"));
  SvenSettings s;
  std::vector<double> weights(6 * 800, 0.125), strengths(800, kSvenNoStrength);
  double r[6][3] = {{1, 2, 3}, {0.5, 0.25, 1}, {1, 1, 1}, {2, 0, 1}, {0, 0, 1}, {3, 2, 1}};
  const double m[3] = {0, 0.6, 0.8};
  double value = 0;
  // The first number and the first step are the warm-up, in which buffers may still be allocated.
  // This number is counted by starting count at 1 but is left out of sum.
  ASSERT_TRUE(in.next(value));
  svenStepStrengths(s, weights.data(), 800, r, m, strengths.data());
  double sum = 0;
  int count = 1;
  {
    qbtest::AllocationWatch watch;
    // The results go into plain variables and are checked after the watch has ended. The last
    // call, which finds the end of the file, is watched too.
    while (in.next(value)) {
      sum += value;
      ++count;
    }
    for (int step = 0; step < 50; ++step)
      svenStepStrengths(s, weights.data(), 800, r, m, strengths.data());
    EXPECT_EQ(watch.count(), 0u);
  }
  // Every number was read: 0.001 k - 3.25 for k = 1 ... 19999.
  EXPECT_EQ(count, 20000);
  EXPECT_NEAR(sum, 0.001 * (19999.0 * 20000 / 2) - 3.25 * 19999, 1e-6);
  EXPECT_LT(strengths[0], kSvenNoStrength);
}

}  // namespace
