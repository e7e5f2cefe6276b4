// The statistics record of one run and the timers and counters of one patch that are folded into
// it when the patch is accepted or rejected.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "common/commonclasses.h"
#include "stats/extremumstatistics.h"

namespace qb {

class PhyConfig;

// Timers and counters of one patch under solution.
class PhyPatchStatistics {
public:
  static constexpr int numTimers = 17;
  static constexpr int numCellKinds = 5; // interior, inflow, outflow, interior and boundary facets

  // 0 whole physics, 1 initialisation, 2 assembly sum, 3 LU-solve-and-check sum, 4 post-solution
  // sum, 5 output, 6-8 assembly precomputation (shapes, fields, evaluation), 9-13 assembly by cell
  // kind, 14-16 post-solution precomputation.
  std::array<RunTimer, numTimers> timers;
  // Per solve, per iteration.
  std::vector<std::vector<RunTimer>> iterationAssemblyTimers;
  std::vector<std::vector<RunTimer>> iterationSolveTimers;
  // Per solve, its post-solution timer.
  std::vector<RunTimer> solveTimers;
  int numSolves = 0;
  int numIterations = 0;
  vTensor<double> cellKindCounts;
  vTensor<double> cellKindQdPoints;
  vTensor<double> cellKindOrderSums;

  PhyPatchStatistics();

  void startPhysics();
  void measureInitialize();
  void startSolve();
  void startSolveTimer();
  void measureSolveTimer();
  void startIteration();
  void switchIterationPhase();
  // The seven clock values of the iteration's LU-solve-and-check interval.
  const vTensor<double>& measureIteration();
  void startOutput();
  void measureOutput();
  // Drops the per-solve and per-iteration timers and zeroes every value.
  void reset();
};

// One sub-configuration as the run statistics lay it out.
struct SubConfigStatisticsLayout {
  int physicsT = 0;
  std::vector<std::string> statisticsFields; // short field names
  int numDivBasePhyFldStat = 0;
  bool hasPostSolAnalysis = false;
  std::vector<std::string> conservedFields; // short field names, one per conserved system
  std::vector<std::string> intTermNames;
  std::vector<std::string> derivedTermNames;
};

struct StatisticsLayout {
  std::vector<SubConfigStatisticsLayout> subConfigs;
  bool errorAnalysis = false;
};

class PhyStatistics {
public:
  // Entries of the group "pNumbers" of patchStatistics.
  enum PatchNumber {
    pn_NElement, pn_NElementBase, pn_NActiveCell, pn_NInCell, pn_NInCellBase, pn_NInCellDiffKinds,
    pn_NInCellOrderDiffKinds, pn_NInCellDofDiffKinds, pn_NSolution, pn_NIteration, pn_NDof
  };
  // Entries of the group "pTimes".
  enum PatchTime {
    pt_TInitialize, pt_TAssembly, pt_TLUSolveConvergenceCheck, pt_TPostSol, pt_TOutput,
    pt_TAllPhysics, pt_TOneAssembly, pt_TOneLUSolveConvergenceCheck, pt_TOnePostSol,
    pt_TAssemblyPCShapes
  };

  ExtrmmStatTable patchStatistics;
  ExtrmmStatGroup elementStatistics;
  std::vector<ExtrmmStatGroup> physicsFldsStatistics;
  std::vector<std::string> physicsFldsStatisticsNames;
  std::vector<ExtrmmStatTable> intTermStatistics;
  std::vector<ExtrmmStatTable> derivedTermStatistics;
  // One private physics output stream per sub-configuration (index = sub-configuration index).
  std::vector<std::ofstream> privatePhysicsFiles;
  RunTimer simTimer;
  RunTimer previousSimTime;
  PhyConfig* pConf = nullptr; // not owned
  int lastSerialNumber = 0;
  std::vector<std::pair<int, StatRequest>> elementSummaryTerms;
  double minTime = 0.0;
  std::array<std::array<std::int64_t, 3>, 3> adaptCount4_2ErrTols{};
  std::int64_t totalAdaptChecks = 0;

  PhyStatistics();

  // The nine element summary terms: spatial size, quality and largest order, each as accepted
  // average, maximum and minimum.
  void setDefaultElementTerms();
  // Lays out every group and table for the described sub-configurations and starts the run timer.
  void initialize(const StatisticsLayout& layout);
  // Set-up of a run: a fresh start is laid out by initialize; restarting from saved statistics
  // is not available and stops.
  void setup(const StatisticsLayout& layout, bool restart);
  // The statistics files, the run log columns and the private physics files are not written yet:
  // these write nothing.
  void finalize(double frontTime);
  void writeStatistics(const std::string& prefix, const std::string& folder, int serial,
                       double frontTime);
  void writeLogHeader(std::ostream& out);
  void writeLogValues(std::ostream& out);
  void openPrivatePhysicsFiles(int serial, bool firstOpening);
  // Folds one finished patch into patchStatistics.
  void updatePatchStatistics(PhyPatchStatistics& record, const gLoc& patchLoc, int accepted);
};

// Hands the private physics files to the sub-configurations' post-processing; nothing to do yet.
void postProcessPrivatePhysicsFiles();

}  // namespace qb
