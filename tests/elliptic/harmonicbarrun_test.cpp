// Real slab runs end to end: the harmonic-bar example (solid load 10020, u = 4x(1 - x) cos wt with
// both ends held, wave speed 1) run through the program's "-af" entry on the bar of 8 edges at
// order 2. Each GMRES step is one ordinary simulation run over the slab [0, 2 pi / w] and its time
// lines; the run must end with status 0, the solver's residual must reach its tolerance, and the
// converged outputs must hold the closed form.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/apptestsupport.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kExample = QB_SOURCE_DIR "/examples/waveholtz/harmonic-bar-1d";
const char* const kOutput = "../outputharmonicBar";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The example's inputs in the working folder, on the bar of `edges` edges.
void copyExample(int edges) {
  fs::copy(kExample, ".", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string settings = "TestFiles/LAIndirectMatrixSolveConfig.txt";
  qbtest::writeFile(settings, replaceAll(qbtest::readFileOrEmpty(settings), "meshes/bar16",
                                         "meshes/bar" + std::to_string(edges)));
}

// The (x, field 0 of group g) pairs of every point of the final grid.
struct GridPoint {
  double x = 0.0;
  std::vector<double> group;  // field 0 of groups 0 to 8, NaN where absent
};

std::vector<GridPoint> finalGridPoints(const std::string& text) {
  std::vector<GridPoint> points;
  const std::regex coordinate(R"(spatialX\tsz\t4\t(\S+))");
  const std::regex entry(
      R"(phy_grp_Tensors\[(\d+)\]\[0\]\n\{\nnumTerms\t1\ntensors0\tsz\t\d+\n\{\nten0-0\n\{\n0\ttenFULL\t\n(\S+))");
  std::size_t at = text.find("\npt");
  while (at != std::string::npos) {
    const std::size_t next = text.find("\npt", at + 3);
    const std::string block = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::smatch m;
    if (std::regex_search(block, m, coordinate)) {
      GridPoint p;
      p.x = std::stod(m[1]);
      p.group.assign(9, std::nan(""));
      for (std::sregex_iterator it(block.begin(), block.end(), entry), end; it != end; ++it) {
        const int g = std::stoi((*it)[1]);
        if (g >= 0 && g < 9) p.group[static_cast<std::size_t>(g)] = std::stod((*it)[2]);
      }
      points.push_back(p);
    }
    at = next;
  }
  return points;
}

// The residual norms of the solver's steps, in order.
std::vector<double> residualNorms(const std::string& stageLog) {
  std::vector<double> norms;
  const std::regex line(R"(\nvecResidualNorm\t(\S+)\t)");
  for (std::sregex_iterator it(stageLog.begin(), stageLog.end(), line), end; it != end; ++it)
    norms.push_back(std::stod((*it)[1]));
  return norms;
}

double closedForm(double x) { return 4.0 * x * (1.0 - x); }

class HarmonicBarRun : public ::testing::Test {
protected:
  void SetUp() override {
    copyExample(8);
    EXPECT_EXIT(apptest::mainInChild({"-af", "TestFiles/LAIndirectMatrixSolveConfig.txt"}, {}),
                ::testing::ExitedWithCode(0), "");
    points = finalGridPoints(qbtest::readFileOrEmpty(std::string(kOutput) + "/finalGrid.sout"));
  }
  std::vector<GridPoint> points;
};

TEST_F(HarmonicBarRun, GMRESOnRealSlabRunsConvergesAndWritesTheClosedForm) {
  const std::vector<double> norms =
      residualNorms(qbtest::readFileOrEmpty(std::string(kOutput) + "/harmonicBarstageShort.txt"));
  ASSERT_GE(norms.size(), 2u);
  // The first step's residual is that of the zero iterate; GMRES brings it below its tolerance
  // (1e-8) within the restart length.
  EXPECT_GT(norms.front(), 1.0);
  EXPECT_LT(norms.back(), 1e-8);
  EXPECT_LE(norms.size(), 30u);
  EXPECT_TRUE(fs::is_regular_file(std::string(kOutput) + "/x_error.elog"));

  // The order-2 grid of 8 edges: three points per edge, and the exact field "xExact" (group 5)
  // at each is the closed form; "xError" (group 6) is x - xExact.
  ASSERT_EQ(points.size(), 24u);
  for (const GridPoint& p : points) {
    EXPECT_NEAR(p.group[5], closedForm(p.x), 1e-12) << p.x;
    EXPECT_NEAR(p.group[6], p.group[4] - p.group[5], 1e-12) << p.x;
  }
}

// The converged displacement is the closed form up to the discretisation error: on 8 edges at
// order 2 the largest grid-point error is below 1.5e-2 (1.5 % of the peak; the converged L2 error
// is 7.8e-3 and falls at rate 2, see the example's study).
TEST_F(HarmonicBarRun, TheConvergedDisplacementIsTheClosedForm) {
  ASSERT_EQ(points.size(), 24u);
  for (const GridPoint& p : points) EXPECT_NEAR(p.group[4], closedForm(p.x), 1.5e-2) << p.x;
}

// The L2 norms of x - xExact in a run's error log: the real part, then the imaginary part.
std::vector<double> errorNormsL2(const std::string& elog) {
  std::vector<double> norms;
  const std::size_t begin = elog.find("norms2");
  const std::size_t end = elog.find("norms8");
  if (begin == std::string::npos || end == std::string::npos) return norms;
  const std::string part = elog.substr(begin, end - begin);
  const std::regex entry(R"(\nten0-[01]\n\{\n0\ttenFULL\t\n(\S+))");
  for (std::sregex_iterator it(part.begin(), part.end(), entry), stop; it != stop; ++it)
    norms.push_back(std::stod((*it)[1]));
  return norms;
}

// Load 20003: the complex parabolas u = x(1 - x) cos wt - x(2 - x) sin wt with the traction of
// that field on both ends. The closed form comes from the material's plane mode (flag 0): the
// anti-plane mode 4 gives the scalar bar's wave speed sqrt(mu / rho) = 1 that the slab runs use.
// On 8 edges at order 2 both L2 errors are near 2e-3 and fall at rate 2 (see the example's
// study); with the longitudinal mode the fixed point is another field, with errors 0.08 and 0.42.
TEST(HarmonicBarComplexLoad, TractionEndsConvergeToBothParabolas) {
  copyExample(8);
  const std::string settings = "TestFiles/LAIndirectMatrixSolveConfig.txt";
  std::string text = qbtest::readFileOrEmpty(settings);
  text = replaceAll(text, "loadNumber 10020", "loadNumber 20003");
  text = replaceAll(text, "Flags sz 2 key 0 val ( 0 )", "Flags sz 2 key 0 val ( 4 )");
  qbtest::writeFile(settings, text);
  const std::string solid = "config/SL/SLSLEllipticSolver1F.txt";
  qbtest::writeFile(solid, replaceAll(qbtest::readFileOrEmpty(solid), "genLoadT 10020",
                                      "genLoadT 20003"));
  EXPECT_EXIT(apptest::mainInChild({"-af", settings}, {}), ::testing::ExitedWithCode(0), "");
  const std::vector<double> norms =
      errorNormsL2(qbtest::readFileOrEmpty(std::string(kOutput) + "/x_error.elog"));
  ASSERT_EQ(norms.size(), 2u);
  EXPECT_LT(norms[0], 4e-3);
  EXPECT_LT(norms[1], 4e-3);
  EXPECT_GT(norms[0], 0.0);
}

// The damped bar (load 20002, damping 0.5, 8 edges, order 2) with its settings changed by `edits`
// and the run name `name`; the run's output folder is "../output" + name.
void writeDampedBar(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& edits) {
  copyExample(8);
  const std::string settings = "TestFiles/LAIndirectMatrixSolveConfig.txt";
  std::string text = qbtest::readFileOrEmpty(settings);
  text = replaceAll(text, "runName harmonicBar", "runName " + name);
  text = replaceAll(text, "loadNumber 10020", "loadNumber 20002");
  text = replaceAll(text, "key 1 val ( 0 ) key 2 val ( 2 )", "key 1 val ( 0.5 ) key 2 val ( 2 )");
  for (const auto& [from, to] : edits) text = replaceAll(text, from, to);
  qbtest::writeFile(settings, text);
  const std::string solid = "config/SL/SLSLEllipticSolver1F.txt";
  qbtest::writeFile(solid, replaceAll(qbtest::readFileOrEmpty(solid), "genLoadT 10020",
                                      "genLoadT 20002"));
}

// One continuous run: CONTINUE on the plain period map, each period's filtered average judged at
// its end inside the same simulation run. On a damped bar the free motion dies out, so it reaches
// the fixed point that GMRES finds on the filtered map: the stop at a residual of 0.1 leaves every
// grid value within 1e-2 of it (measured 6e-3, the peak being 0.41).
TEST(HarmonicBarContinuousRun, ReachesTheGMRESSolutionOfTheDampedBar) {
  writeDampedBar("gmres", {});
  EXPECT_EXIT(apptest::mainInChild({"-af", "TestFiles/LAIndirectMatrixSolveConfig.txt"}, {}),
              ::testing::ExitedWithCode(0), "");
  const std::vector<GridPoint> gmres =
      finalGridPoints(qbtest::readFileOrEmpty("../outputgmres/finalGrid.sout"));

  const std::vector<std::pair<std::string, std::string>> continuous = {
      {"matrixSolveType GMRES", "matrixSolveType CONTINUE"},
      {"projType Appelo", "projType NoProjection"},
      {"la_adaptiveT noAdaptive",
       "la_adaptiveT noAdaptive residualVectorConvTol 0.1 residualTensorFieldConvTol { 1e-3 1e-3 }"}};
  writeDampedBar("continuous", continuous);
  EXPECT_EXIT(apptest::mainInChild({"-af", "TestFiles/LAIndirectMatrixSolveConfig.txt"}, {}),
              ::testing::ExitedWithCode(0), "");
  const std::vector<GridPoint> points =
      finalGridPoints(qbtest::readFileOrEmpty("../outputcontinuous/finalGrid.sout"));
  ASSERT_EQ(points.size(), 24u);
  ASSERT_EQ(gmres.size(), points.size());
  double peak = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].x, gmres[i].x);
    EXPECT_NEAR(points[i].group[4], gmres[i].group[4], 1e-2) << points[i].x;
    peak = std::max(peak, std::fabs(gmres[i].group[4]));
  }
  EXPECT_GT(peak, 0.3);
  // The solver's steps: the residual falls below its tolerance at the last one.
  const std::vector<double> norms =
      residualNorms(qbtest::readFileOrEmpty("../outputcontinuous/continuousstageShort.txt"));
  ASSERT_GE(norms.size(), 2u);
  EXPECT_GT(norms.front(), 1.0);
  EXPECT_LT(norms.back(), 0.1);
}

// Two frequencies ask for a separate slab of the converged solution: the continuous run goes
// through the stages 0 (periods until convergence), 2 (one more slab, the converged one) and 1
// (the converged solution processed, the run stopped), all inside one simulation run.
TEST(HarmonicBarContinuousRun, TwoFrequenciesRunTheSeparateConvergedSlab) {
  writeDampedBar("twofreq", {{"matrixSolveType GMRES", "matrixSolveType CONTINUE"},
                             {"projType Appelo", "projType NoProjection addwPowerMax 1"},
                             {"la_adaptiveT noAdaptive",
                              "la_adaptiveT noAdaptive residualVectorConvTol 0.1 "
                              "residualTensorFieldConvTol { 1e-3 1e-3 }"}});
  EXPECT_EXIT(apptest::mainInChild({"-af", "TestFiles/LAIndirectMatrixSolveConfig.txt"}, {}),
              ::testing::ExitedWithCode(0), "");
  const std::vector<double> norms =
      residualNorms(qbtest::readFileOrEmpty("../outputtwofreq/twofreqstageShort.txt"));
  ASSERT_GE(norms.size(), 2u);
  EXPECT_LT(norms.back(), 0.1);
  // One grid per period of the solver's steps, and one more for the converged slab.
  const int steps = static_cast<int>(norms.size());
  for (int k = 0; k <= steps; ++k)
    EXPECT_TRUE(fs::is_regular_file("../outputtwofreq/_cumk_" + std::to_string(k) +
                                    "_compNo_0_type_nz.sout"))
        << k;
  EXPECT_FALSE(fs::exists("../outputtwofreq/_cumk_" + std::to_string(steps + 1) +
                          "_compNo_0_type_nz.sout"));
  EXPECT_TRUE(fs::is_regular_file("../outputtwofreq/finalGrid.sout"));
  EXPECT_TRUE(fs::is_regular_file("../outputtwofreq/x_error.elog"));
}

// A steady-state continuous run whose slab physics is to decide the target time (global kinetic
// damping): nothing in the slab runs lowers it, so the first check after a patch stops the run.
TEST(HarmonicBarContinuousRun, AnUnsetTargetTimeStopsTheRun) {
  copyExample(8);
  const std::string settings = "TestFiles/LAIndirectMatrixSolveConfig.txt";
  std::string text = qbtest::readFileOrEmpty(settings);
  text = replaceAll(text, "matrixSolveType GMRES", "matrixSolveType CONTINUE");
  text = replaceAll(text, "whpdeConfig { wbase 1.7 projType Appelo }",
                    "whpdeConfig { pdeSlnMode SteadyState Tbase 1 projType NoProjection useOnlyU y "
                    "globalKineticDamping y }");
  qbtest::writeFile(settings, text);
  QB_EXPECT_FATAL(apptest::mainInChild({"-af", settings}, {}), "Fix the problem\n");
  EXPECT_NE(qbtest::readFileOrEmpty("stdout.txt").find("takes the initial value of 1e20"),
            std::string::npos);
}

}  // namespace
