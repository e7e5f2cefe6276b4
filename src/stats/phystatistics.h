// The statistics record of one run and the timers and counters of one patch that are folded into
// it when the patch is accepted or rejected.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "common/commonclasses.h"
#include "stats/extremumstatistics.h"

namespace qb {

class PhyConfig;

// The split timers of a patch (the point values and element terms of the quadrature loops and the
// assembly by cell kind) are read per point and per cell. They are measured on one patch in
// kSplitSamplingPeriod, on the steady clock alone (no system call), and their time on each clock
// is the pass's in the steady clock's proportion; on the other patches each stage pass reads the
// clocks where it begins and ends only, and its time is shared out among the split timers in the
// proportions of the last patch that measured a pass of its kind.
constexpr int kSplitSamplingPeriod = 32;
// Timers 7, 8, 9-13, 15 and 16 of a patch.
constexpr int kNumSplitTimers = 9;
constexpr std::array<int, kNumSplitTimers> kSplitTimers{7, 8, 9, 10, 11, 12, 13, 15, 16};
// Stage passes whose cells accumulate split timers: the cell passes of pre-assembly, assembly and
// post-solution (their preparation included when the pass prepares the cells), and a preparation
// of pre-assembly or assembly run on its own.
enum SplitPassKind {
  spk_PreAssembly, spk_Assembly, spk_PostSol, spk_PreAssemblyPreparation,
  spk_AssemblyPreparation, kNumSplitPassKinds
};
// The kind of the cell pass (preparationOnly false) or of the lone preparation of stage; -1 when
// no split timer runs in it.
int splitPassKind(int stage, bool preparationOnly);

using SplitShares = std::array<std::array<double, kRunTimerClockCount>, kNumSplitTimers>;

// The time of the measured passes of one kind: their total and each split timer's part of it.
struct SplitPassSums {
  std::array<double, kRunTimerClockCount> total{};
  SplitShares split{};
};

// shares[i][c]: the part of a pass's time on clock c that split timer i takes. On a clock that
// did not advance over the passes (the process clocks count whole ticks), the share of a clock of
// the same kind that did: the steady clock's for the process real time, the thread clock's for
// the process user and system times; 0 when that one did not advance either.
SplitShares splitSharesOf(const SplitPassSums& sums);

// What the run knows of the split timers: the patches it has started and, per pass kind, the
// shares of the last patch that measured one.
struct SplitTimerSampling {
  std::int64_t patchesStarted = 0;
  std::array<bool, kNumSplitPassKinds> known{};
  std::array<SplitShares, kNumSplitPassKinds> shares{};
};

// The run's record; a script run starts it afresh.
SplitTimerSampling& splitTimerSampling();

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
  // This patch measures its split timers (one patch in kSplitSamplingPeriod; a patch that no
  // solve started, as a tool or a test builds, measures them).
  bool splitsSampled = true;
  // The cells and the quadrature loops read the steady clock into the split timers: a stage pass
  // is in progress and measures them (the patch is sampled, or the pass has no shares to go by).
  // Outside a pass they read nothing, as nothing would fill in their other clocks.
  bool cellTimersOn = false;

  PhyPatchStatistics();

  // The start of a patch's solve: timers 0 and 1 start, and the run decides whether this patch
  // measures its split timers.
  void startPhysics();
  void measureInitialize();
  void startSolve();
  void startSolveTimer();
  void measureSolveTimer();
  // The end of the post-solution timer and the start of the output timer, back to back: one
  // reading of the clocks.
  void switchSolveToOutput();
  void startIteration();
  void switchIterationPhase();
  // The seven clock values of the iteration's LU-solve-and-check interval.
  const vTensor<double>& measureIteration();
  void startOutput();
  void measureOutput();
  // A stage pass of the given kind that began at the reading begin: beginSplitPass decides
  // whether its cells read the steady clock; endSplitPass, at the reading end, either completes
  // the measured split times on every clock and takes them as the run's shares of that kind, or
  // shares the pass's time out by them.
  void beginSplitPass(int kind);
  void endSplitPass(int kind, const RunTimerStamps& begin, const RunTimerStamps& end);
  // The time of this patch's passes of a kind: their clock readings only, whether measured or not.
  const std::array<double, kRunTimerClockCount>& splitPassTime(int kind) const;
  // Drops the per-solve and per-iteration timers (their storage serves the run's next patches)
  // and zeroes every value.
  void reset();

private:
  // The split timers' values where the pass in progress began (a measured pass only).
  SplitShares passStart{};
  bool passMeasured = false;
  // This patch's measured passes per kind, and whether a kind has any yet.
  std::array<SplitPassSums, kNumSplitPassKinds> measuredSums{};
  std::array<bool, kNumSplitPassKinds> measuredAny{};
  std::array<std::array<double, kRunTimerClockCount>, kNumSplitPassKinds> passTimes{};
};

// One post-solution term as the term summary reports it.
struct TermSummaryLayout {
  std::vector<std::string> tolerances; // per field, the text of the term's tolerance
  std::vector<StatRequest> requests;   // the summary requests of the term
};

// One sub-configuration as the run statistics lay it out and report it.
struct SubConfigStatisticsLayout {
  int physicsT = 0;
  std::vector<std::string> statisticsFields; // short field names
  int numDivBasePhyFldStat = 0;
  // Term statistics when not 0; the term summary only when exactly 1.
  int hasPostSolAnalysis = 0;
  std::vector<std::string> conservedFields; // short field names, one per conserved system
  std::vector<std::string> intTermNames;
  std::vector<std::string> derivedTermNames;
  // Private physics output when not 0; post-processed at the end of the run when 2.
  int front_energyPPType = 0;
  // The private physics files are text (else binary).
  bool isASCII_PrivateOutput = false;
  int nFieldsForTerm = 0;
  std::vector<TermSummaryLayout> intTermSummaries;
  std::vector<TermSummaryLayout> derivedTermSummaries;
};

// What the run statistics read of the run configuration. The configuration owns it for the whole
// run and keeps maxElementLevel current before every statistics output; a restart hands the
// restored maxElementLevel and patchCountStart back through it.
struct StatisticsLayout {
  std::vector<SubConfigStatisticsLayout> subConfigs;
  bool errorAnalysis = false;
  std::string outputPrefix = "*"; // "*": no prefix
  std::string outputDirectory = ".";
  int maxElementLevel = 0;
  int statisticsInterval = 50000; // patches between snapshots
  bool restartSelect = false;
  int restartSerial = -2; // -2: the latest snapshot
  int patchCountStart = 0;
};

// The names of the statistics files of one serial (a negative serial: "Final").
struct StatisticsFileNames {
  std::string restartIndex; // no serial: rewritten at every snapshot
  std::string patch;
  std::string patchSummary;
  std::string restart;
  std::string element;
  std::string elementSummary;
  std::vector<std::string> physics;        // "StatisticsPhysics_<i>_" per sub-configuration
  std::vector<std::string> physicsSummary; // "Statistics_SummaryPhysics_<i>_"
};

// Fills names for serial; the two lists get count entries. A count below 1 on entry becomes the
// number of consecutive sub-configuration indices from 0 whose "StatisticsPhysics_" file of that
// serial can be read. True when the restart data file of that serial can be read.
bool makeStatisticsFileNames(const std::string& prefix, const std::string& folder, int serial,
                             int& count, StatisticsFileNames& names);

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
    pt_TAssemblyPCShapes, pt_TAssemblyPCFields, pt_TAssemblyPCEvaluation, pt_TAssemblyInterior,
    pt_TAssemblyFacetInflow, pt_TAssemblyFacetOutflow, pt_TAssemblyFacetInterior,
    pt_TAssemblyFacetBoundary, pt_TpostSolutionPCShapes, pt_TpostSolutionPCFields,
    pt_TpostSolutionPCEvaluation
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
  // The description of the run configuration, set at set-up; not owned.
  StatisticsLayout* description = nullptr;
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
  // Set-up of a run. The record keeps the description (owned by the run configuration) for the
  // rest of the run. A restart restores the selected snapshot; otherwise initialize lays out a
  // fresh record. Then the private physics files are opened.
  void setup(StatisticsLayout& layout);
  // The statistics files of a snapshot (serial >= 0), then the private physics files of the next
  // interval.
  void writeRestart(int serial, double frontTime);
  // The "Final" statistics files, then the private physics files are closed.
  void finalize(double frontTime);
  // Every statistics file of serial (negative: "Final"; the restart index only for serial >= 0).
  // A file that cannot be written stops naming it.
  void writeStatistics(const std::string& prefix, const std::string& folder, int serial,
                       double frontTime);
  // Restores the snapshot selected by requestedSerial (-2: the latest, found from the "Final"
  // files, the restart index or by probing multiples of interval). Returns its serial, or for a
  // "Final" snapshot the number of patches solved.
  int readRestart(const std::string& prefix, const std::string& folder, int requestedSerial,
                  int interval);
  // The patch summary, the element summary and the term summary of sub-configuration i.
  void writePatchSummary(std::ostream& out, double frontTime) const;
  void writeElementSummary(std::ostream& out) const;
  void writeTermSummary(std::ostream& out, int subConfig) const;
  // The adaptivity counters and their fractions of the total: with labels and line ends, or each
  // value followed by a tab.
  void writeAdaptStatistics(std::ostream& out, bool withLabels) const;
  // The statistics columns of the run log "__logRuns.txt": names, then one run's values, each
  // followed by a tab, in the same order (counts, element sizes and qualities, times, adaptivity
  // when there were checks, terms of the sub-configurations with a term summary).
  void writeLogHeader(std::ostream& out);
  void writeLogValues(std::ostream& out);
  void writeTimeHeader(std::ostream& out) const;
  void writeTimeValues(std::ostream& out) const;
  void writeAdaptHeader(std::ostream& out) const;
  void writeTermHeader(std::ostream& out, int subConfig) const;
  void writeTermValues(std::ostream& out, int subConfig) const;
  // Opens the private physics file of serial for every sub-configuration with private output,
  // closing the previous one unless this is the first opening. A file that cannot be opened stops,
  // naming it.
  void openPrivatePhysicsFiles(int serial, bool firstOpening);
  // The post-processing of one sub-configuration's private physics files, supplied by the run
  // configuration: (prefix, folder, base name, sub-configuration index, statistics interval, last
  // serial, number of accepted elements).
  using PrivatePhysicsPostProcess =
      std::function<void(const std::string& prefix, const std::string& folder,
                         const std::string& baseName, int subConfig, int statisticsInterval,
                         int lastSerial, int acceptedElements)>;
  // Hands the private physics files of every sub-configuration of layout whose private output is
  // post-processed (type 2) to postProcess. simulatedHere: the simulation ran in this process, so
  // the record knows the accepted elements and the last serial; otherwise (a later "-p" run, whose
  // record was never set up) they come from the Final patch statistics file named by layout, and
  // the last serial is the largest int.
  void postProcessPrivatePhysicsFiles(const StatisticsLayout& layout, bool simulatedHere,
                                      const PrivatePhysicsPostProcess& postProcess) const;
  // Folds one finished patch into patchStatistics.
  void updatePatchStatistics(PhyPatchStatistics& record, const gLoc& patchLoc, int accepted);
  // The elements of the accepted patches folded in so far (0 before the record is laid out).
  int acceptedElementCount() const;

private:
  // The physics-field groups, their names and the private physics streams of the description.
  void layOutPhysicsFields(const StatisticsLayout& layout);
  // Empty term tables i of a sub-configuration; both lists must be long enough.
  void layOutTermTables(const SubConfigStatisticsLayout& sc, std::size_t i);
  const StatisticsLayout& requireDescription() const;
  void writeSubConfigFiles(const std::string& prefix, const std::string& folder,
                           const StatisticsFileNames& names, int count, int serial);
};

// The accepted sum of "NElement" (the number of accepted elements) from the Final "StatisticsPatch"
// file of prefix and folder; false when that file cannot be opened.
bool readAcceptedElementCount(const std::string& prefix, const std::string& folder, int& count);

}  // namespace qb
