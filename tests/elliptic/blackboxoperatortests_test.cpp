// The "-afs" black-box tests through the slab operator's runner: a known affine map Pi x = S x + c
// (S diagonal per grid point and tensor position) in place of the slab runs. The fixed-point test
// must reach c / (1 - s) and write its logs; the power test on the homogeneous map (c = 0) must
// estimate max |s|; the name file's defaults, keys and errors.
#include "elliptic/blackboxoperatortests.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "elliptic/waveslabsolver_csdg.h"
#include "elliptic/waveslabsolverinstant.h"
#include "elliptic/waveslabsolvermanager.h"
#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/ppgrid.h"
#include "support/postprocess/gridmeshes.h"
#include "support/testsupport.h"
#include "slabtestsupport.h"

using namespace qb;

namespace {

using slabtest::dataOf;
using slabtest::scalar;
using slabtest::residualPositions;

// The map's diagonal: one clearly dominant value (0.8) at the right end of the bar, 0.3 elsewhere,
// so that a power iteration settles within a few steps.
double sEntry(double x, int) { return x > 0.999 ? 0.8 : 0.3; }
double cEntry(double x, int j) { return 1.0 + x * (1.0 - x) + 0.25 * j; }




// The affine map in place of the slab runs; homogeneous drops c. Records the (point, position)
// pairs it wrote.
struct AffineSlabMap {
  bool homogeneous = false;
  int runs = 0;
  std::vector<std::pair<double, int>> entries;

  void operator()(WaveSlabSolverOneInstant& instant, SlabRunStep step) {
    if (step == SlabRunStep::Simulation) {
      ++runs;
      return;
    }
    const int out = instant.intOutT != lao_none && instant.intOutT >= 0 ? instant.intOutT
                                                                          : instant.finalTimeOutT;
    entries.clear();
    for (SpatialElement& e : instant.grid->actualMesh.dat)
      for (SpatialPt* p : e.dat) {
        GenPtData_PPWTens& d = dataOf(p);
        if (d.numPhys < 1) d.initialize(1);
        GroupTensorTable& table = d.physicsTensors[0];
        const double xp = p->spatialX[0];
        for (int j : residualPositions(instant)) {
          // The initial data: subgroup 1 after the initial-data transfer; a plain product
          // (no transfer) reads them where the vector was put, subgroup 0.
          double x0 = 0.0;
          if (instant.mIni.icT != sict_z) {
            const int subgroup = instant.wssManager->simpleAp ? 0 : 1;
            if (table.hasCell(instant.slnField, subgroup)) {
              TensorTable& cell = table.at(instant.slnField, subgroup);
              if (cell.numRows > 0 && j < cell.sizes[0] && !cell.at(0, j).isEmpty())
                x0 = cell.at(0, j)[0];
            }
          }
          entries.emplace_back(xp, j);
          const double value = sEntry(xp, j) * x0 + (homogeneous ? 0.0 : cEntry(xp, j));
          table.at(out, 0).at(0, j) = scalar(value);
        }
      }
  }
};

// The last vector written after the given marker in a long log ("\nsz\t<n>\n" and one value a
// line).
std::vector<double> lastVectorAfter(const std::string& text, const std::string& marker) {
  const std::size_t at = text.rfind(marker);
  std::vector<double> values;
  if (at == std::string::npos) return values;
  std::istringstream in(text.substr(at + marker.size()));
  std::string sz;
  std::size_t n = 0;
  in >> sz >> n;
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    in >> v;
    values.push_back(v);
  }
  return values;
}

std::string lastLine(const std::string& text) {
  if (text.empty()) return "";
  const std::size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
  const std::size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

class BlackboxTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
    qbtest::writeIntervalMesh("line");
    std::filesystem::create_directories("config");
    setBlackboxOperatorHook([this](LinearAffineOperatorSpaceTimeSlab& op) {
      op.setSlabRunner(std::ref(map));
    });
  }
  void TearDown() override {
    setBlackboxOperatorHook(nullptr);
    resetConfigMakerInstance();
  }

  // The solver configuration of the bar; extraBase joins the iterative-solver block, extraOwn the
  // slab block.
  void writeSettings(const std::string& extraBase, const std::string& extraOwn) {
    qbtest::writeFile("settings.txt",
                      "{ runName R doRestore n matrixSolveType CONTINUE " + extraBase +
                          " }\n{ gridInitializerFileName inline { spaceDim 1 meshName line.meshn "
                          "order { 2 } } physicsManagers 1 { ft SL loadNumber 10020 } " +
                          extraOwn + " }");
  }
  void writeNameFile(const std::string& keys) {
    qbtest::writeFile("config/_NameLinearOperatorConfig.txt", "bar settings.txt " + keys + "\n");
  }

  AffineSlabMap map;
};

TEST_F(BlackboxTest, NameFileDefaultsKeysAndErrors) {
  writeSettings("", "whpdeConfig { wbase 1.7 useOnlyU y }");
  double relTol = 0.0, absTol = 0.0;
  int maxNumIter = 0;

  // Missing, "none" first, empty, and a label without a configuration name.
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, 0); }),
            "Cannot open the file _NameLinearOperatorConfig.txt to read the name of the config "
            "file for the manager\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fileName\nconfig/_NameLinearOperatorConfig.txt\n");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"none settings.txt\n", "The files does not have the right format\n"},
      {"  # only a comment\n", "The files does not have the right format\n"},
      {"bar\n", "invalid file format for reading double\n"},
      {"bar settings.txt maxNumIter many\n", "invalid file format for reading integer\n"},
      {"bar settings.txt relTol small\n", "invalid file format for reading double\n"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.first);
    qbtest::writeFile("config/_NameLinearOperatorConfig.txt", c.first);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qbtest::stopMessageOf(
                  [&] { readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, 0); }),
              c.second);
    testing::internal::GetCapturedStdout();
  }

  // Only the label and the name: the defaults, and a manager for plain use.
  writeNameFile("");
  auto manager = readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, 0);
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->simpleOperation);
  EXPECT_EQ(relTol, 0.0001);
  EXPECT_EQ(absTol, -1.0);
  EXPECT_EQ(maxNumIter, 1000);
  EXPECT_FALSE(std::filesystem::exists("_cummulative_k.txt"));

  // Keys in any order; an unknown word is skipped with a note; printIterNo writes the iteration.
  writeNameFile("maxNumIter 7 # seven\n absTol 2 bogus relTol 0.5 printIterNo yes");
  testing::internal::CaptureStderr();
  manager = readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, 5);
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_NE(notes.find("skipping unknown word bogus"), std::string::npos) << notes;
  EXPECT_EQ(relTol, 0.5);
  EXPECT_EQ(absTol, 2.0);
  EXPECT_EQ(maxNumIter, 7);
  EXPECT_EQ(qbtest::readFileOrEmpty("_cummulative_k.txt"), "5\n");
  // A word other than y/n/1/0 leaves the switch off.
  std::filesystem::remove("_cummulative_k.txt");
  writeNameFile("printIterNo maybe");
  manager = readNamedLinearOperatorConfig(relTol, absTol, maxNumIter, 3);
  EXPECT_FALSE(std::filesystem::exists("_cummulative_k.txt"));
}

TEST_F(BlackboxTest, FixedPointTestReachesTheMapsFixedPoint) {
  writeSettings("", "whpdeConfig { pdeSlnMode SteadyState wbase 1.7 useOnlyU y factor4Residual_DT 0 }");
  writeNameFile("relTol 1e-10 absTol -1 maxNumIter 400 printIterNo y");
  ASSERT_TRUE(testBlackboxAxEqB());
  const std::string log = qbtest::readFileOrEmpty("_log_Test_Blackbox_Ax_eq_b.txt");
  const std::string longLog = qbtest::readFileOrEmpty("_log_Test_Blackbox_Ax_eq_b_long.txt");
  EXPECT_EQ(lastLine(log), "SuccessfulSolve!");
  EXPECT_EQ(lastLine(longLog), "SuccessfulSolve!");
  EXPECT_NE(log.find("iteration0\nabsError\t"), std::string::npos) << log.substr(0, 200);
  EXPECT_NE(longLog.find("x\nxOld\n"), std::string::npos);

  // The last iterate against c / (1 - s) at every point and position the map wrote.
  std::vector<double> x = lastVectorAfter(longLog, "xNew\n");
  ASSERT_FALSE(map.entries.empty());
  ASSERT_EQ(x.size(), map.entries.size());
  std::vector<double> expected;
  for (const auto& e : map.entries)
    expected.push_back(cEntry(e.first, e.second) / (1.0 - sEntry(e.first, e.second)));
  std::sort(x.begin(), x.end());
  std::sort(expected.begin(), expected.end());
  // The log holds six significant digits.
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(x[i], expected[i], 1e-5 * std::fabs(expected[i])) << i;
  // The error contracts by 0.8 a step at the dominant point: many iterations, each logged.
  std::size_t logged = 0;
  for (std::size_t at = log.find("iteration"); at != std::string::npos;
       at = log.find("iteration", at + 1))
    ++logged;
  EXPECT_GT(logged, 10u);
  EXPECT_EQ(qbtest::readFileOrEmpty("_cummulative_k.txt"), std::to_string(logged - 1) + "\n");
  EXPECT_GT(map.runs, 10);
}

TEST_F(BlackboxTest, FixedPointTestReportsTheIterationLimit) {
  writeSettings("", "whpdeConfig { pdeSlnMode SteadyState wbase 1.7 useOnlyU y factor4Residual_DT 0 }");
  // Two iterations cannot reach 1e-12.
  writeNameFile("relTol 1e-12 maxNumIter 2");
  ASSERT_TRUE(testBlackboxAxEqB());
  EXPECT_EQ(map.runs, 2);
  EXPECT_EQ(lastLine(qbtest::readFileOrEmpty("_log_Test_Blackbox_Ax_eq_b.txt")),
            "UnsuccessfulSolve!");

  // Both tolerances off: the single iteration converges and, although it is the last one the
  // limit allows, counts as a success.
  map.runs = 0;
  writeNameFile("relTol 0 absTol 0 maxNumIter 1");
  ASSERT_TRUE(testBlackboxAxEqB());
  EXPECT_EQ(lastLine(qbtest::readFileOrEmpty("_log_Test_Blackbox_Ax_eq_b.txt")),
            "SuccessfulSolve!");
}

TEST_F(BlackboxTest, AConvergedWaveHoltzIterateStopsAtItsFinalStep) {
  writeSettings("", "whpdeConfig { wbase 1.7 useOnlyU y factor4Residual_DT 0 }");
  writeNameFile("relTol 0 absTol 0 maxNumIter 3");
  EXPECT_EQ(qbtest::stopMessageOf([] { testBlackboxAxEqB(); }),
            "For waveholtz the imaginary part is not divided by -w in case the solution is "
            "imaginary.\n");
  // The converged solution was processed first; no verdict follows the stop.
  EXPECT_EQ(map.runs, 1);
  EXPECT_EQ(qbtest::readFileOrEmpty("_log_Test_Blackbox_Ax_eq_b.txt").find("Solve!"),
            std::string::npos);
}

TEST_F(BlackboxTest, PowerTestEstimatesTheLargestEigenvalue) {
  map.homogeneous = true;
  writeSettings("analysisType StabilityEigen", "whpdeConfig { wbase 1.7 useOnlyU y }");
  writeNameFile("relTol 1e-10 maxNumIter 60");
  // A stability analysis declines the fixed-point test and runs the power test.
  testBlackboxLinearOperator();
  EXPECT_FALSE(std::filesystem::exists("_log_Test_Blackbox_Ax_eq_b.txt"));
  const std::string log = qbtest::readFileOrEmpty("_log_Test_Blackbox_Spectral_A_power.txt");
  EXPECT_EQ(lastLine(log), "SuccessfulSolve!") << log.substr(0, 400);
  const std::size_t at = log.rfind("maxEigen\t");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(log.substr(at + 9)), 0.8, 1e-8);
  EXPECT_EQ(lastLine(qbtest::readFileOrEmpty("_log_Test_Blackbox_Spectral_A_power_long.txt")),
            "SuccessfulSolve!");
}

TEST_F(BlackboxTest, PowerTestStopsWhenTheProductVanishes) {
  map.homogeneous = true;
  writeSettings("analysisType StabilityEigen", "whpdeConfig { wbase 1.7 useOnlyU y }");
  writeNameFile("relTol 1e-10 maxNumIter 60");
  // S = 0: A x = 0 at the first product.
  setBlackboxOperatorHook([this](LinearAffineOperatorSpaceTimeSlab& op) {
    op.setSlabRunner([this](WaveSlabSolverOneInstant& instant, SlabRunStep step) {
      map(instant, step);
      if (step != SlabRunStep::TimeLines) return;
      const int out = instant.intOutT != lao_none && instant.intOutT >= 0 ? instant.intOutT
                                                                            : instant.finalTimeOutT;
      for (SpatialElement& e : instant.grid->actualMesh.dat)
        for (SpatialPt* p : e.dat)
          for (int j : residualPositions(instant))
            dataOf(p).physicsTensors[0].at(out, 0).at(0, j) = scalar(0.0);
    });
  });
  testing::internal::CaptureStderr();
  testBlackboxSpectralPower();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("A x is zero"), std::string::npos);
  EXPECT_EQ(map.runs, 1);
  EXPECT_EQ(lastLine(qbtest::readFileOrEmpty("_log_Test_Blackbox_Spectral_A_power.txt")),
            "UnsuccessfulSolve!");
}

}  // namespace
