/*
 * Times and counts the solution of one patch and folds the results into the run's statistics
 * tables. A patch record runs from startPhysics through startSolve and, per iteration,
 * startIteration, switchIterationPhase and measureIteration; updatePatchStatistics then sums its
 * timers and passes them on, and reset hands the timer lists back for reuse. Stage passes are
 * bracketed by beginSplitPass and endSplitPass, which either measure the split timers or estimate
 * them from shares learnt earlier. Two file-wide objects carry state from patch to patch, the
 * sampling record and the kept timer storage, and both have a per-run reset. PhyStatistics must be
 * laid out by initialize before a patch can be folded in.
 */
#include "stats/phystatistics.h"

#include <utility>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

// The position of each name is its entry number, so the order has to match the enum PatchNumber:
// entry 8, "NSolution", is what pn_NSolution updates.
const std::vector<std::string>& patchNumberNames() {
  static const std::vector<std::string> names{
      "NElement",  "NElementBase",          "NActiveCell",         "NInCell",
      "NInCellBase", "NInCellDiffKinds",   "NInCellOrderDiffKinds", "NInCellDofDiffKinds",
      "NSolution", "NIteration",           "NDof"};
  return names;
}

// The order has to match the enum PatchTime. The entries from "TAssemblyPCShapes" (9) to
// "TpostSolutionPCEvaluation" (19) must also stay consecutive, because updatePatchStatistics
// reaches them by adding an offset to the first.
const std::vector<std::string>& patchTimeNames() {
  static const std::vector<std::string> names{
      "TInitialize",           "TAssembly",
      "TLUSolveConvergenceCheck", "TPostSol",
      "TOutput",               "TAllPhysics",
      "TOneAssembly",          "TOneLUSolveConvergenceCheck",
      "TOnePostSol",           "TAssemblyPCShapes",
      "TAssemblyPCFields",     "TAssemblyPCEvaluation",
      "TAssemblyInterior",     "TAssemblyFacetInflow",
      "TAssemblyFacetOutflow", "TAssemblyFacetInterior",
      "TAssemblyFacetBoundary", "TpostSolutionPCShapes",
      "TpostSolutionPCFields", "TpostSolutionPCEvaluation"};
  return names;
}

// setDefaultElementTerms picks entries 0, 4 and 6 by number, so moving a name here changes what
// the element summary reports.
const std::vector<std::string>& elementStatisticsNames() {
  static const std::vector<std::string> names{"SpatialSize", "Time",    "Volume",       "ExtrusionSize",
                                              "SQuality",    "pDof",    "pMaxPolyOrder"};
  return names;
}

vTensor<double> kindVector() {
  vTensor<double> v;
  v.setOrderDimType(1, PhyPatchStatistics::numCellKinds, tenFULL);
  v.setValue(0.0);
  return v;
}

// Wraps a single count as a tensor of order 0, since the statistics groups are updated with
// tensors.
vTensor<double> scalarOf(double value) {
  vTensor<double> v;
  v.setOrderType(0, tenFULL);
  v() = value;
  return v;
}

std::string physicsName(int physics) {
  std::string name;
  physicsTName(static_cast<physicsT>(physics), name);
  return name;
}

SplitTimerSampling gSplitTimerSampling;

// With patchesStarted back at 0 the first patch after the reset is a sampled one, and with known
// all false no shares from the previous run are applied.
void resetSplitTimerSampling() { gSplitTimerSampling = SplitTimerSampling{}; }

const StateResetRegistrar kSplitTimerSamplingReset("split timer sampling", StateScope::PerRun,
                                                   &resetSplitTimerSampling);

// The per-solve timer lists of patches that are gone, kept for the run's next patches: the
// timers with their clock arrays, the lists empty with their capacity. Owned here; filled by
// PhyPatchStatistics::reset, emptied by the run reset.
struct SolveTimerStorage {
  std::vector<RunTimer> timers;
  std::vector<std::vector<RunTimer>> lists;
  std::vector<std::vector<std::vector<RunTimer>>> nestedLists;
};

SolveTimerStorage gSolveTimerStorage;

// Destroyed before gSolveTimerStorage (made after it): patches freed after that keep nothing.
bool gSolveTimerStorageAlive = false;
const KeptStorageLife kSolveTimerStorageLife(gSolveTimerStorageAlive);

// The storage only guards against a run that releases far more than it takes.
constexpr std::size_t kMaxKeptTimerItems = 1024;

void clearSolveTimerStorage() { gSolveTimerStorage = SolveTimerStorage{}; }

const StateResetRegistrar kSolveTimerStorageReset("patch solve timer storage",
                                                  StateScope::PerRun, &clearSolveTimerStorage);

// A timer as a new one is (every time 0, no start), on kept storage when there is some.
RunTimer takeTimer() {
  std::vector<RunTimer>& kept = gSolveTimerStorage.timers;
  if (!gSolveTimerStorageAlive || kept.empty()) return RunTimer();
  // A kept timer still holds the times and start of its former patch, because keepTimers stores it
  // as it is. Both are cleared below before it is handed out.
  RunTimer timer = std::move(kept.back());
  kept.pop_back();
  timer.clearTimes();
  timer.startStamps = RunTimerStamps{};
  return timer;
}

// An empty list without storage takes a kept one's.
template <class List>
void takeList(List& list, std::vector<List>& kept) {
  // A list that has capacity keeps its own storage; replacing it here would also throw away
  // entries it may already hold.
  if (!gSolveTimerStorageAlive || list.capacity() != 0 || kept.empty()) return;
  list = std::move(kept.back());
  kept.pop_back();
}

template <class List>
void keepList(List& list, std::vector<List>& kept) {
  // Clearing keeps the capacity, which is what is worth storing. The final swap leaves the
  // caller's list without capacity whether or not it was kept, so a later takeList on it can draw
  // from the storage again.
  list.clear();
  if (gSolveTimerStorageAlive && list.capacity() != 0 && kept.size() < kMaxKeptTimerItems)
    kept.push_back(std::move(list));
  List().swap(list);
}

// Moves the timers out one by one before keepList clears the list, which would otherwise destroy
// them. A timer without a clock array has nothing to reuse and is dropped, as are those beyond
// kMaxKeptTimerItems.
void keepTimers(std::vector<RunTimer>& list) {
  std::vector<RunTimer>& kept = gSolveTimerStorage.timers;
  for (RunTimer& timer : list)
    if (gSolveTimerStorageAlive && kept.size() < kMaxKeptTimerItems && !timer.times.isEmpty())
      kept.push_back(std::move(timer));
  keepList(list, gSolveTimerStorage.lists);
}

void keepNestedTimers(std::vector<std::vector<RunTimer>>& nested) {
  // The inner lists go first: clearing the outer list destroys whatever they still hold.
  for (std::vector<RunTimer>& list : nested) keepTimers(list);
  keepList(nested, gSolveTimerStorage.nestedLists);
}

// One more entry for a new solve: a list without timers, on kept storage when there is some.
void appendSolveList(std::vector<std::vector<RunTimer>>& nested) {
  // This has to come before emplace_back, which gives the outer list capacity and so would make
  // takeList decline.
  takeList(nested, gSolveTimerStorage.nestedLists);
  nested.emplace_back();
  takeList(nested.back(), gSolveTimerStorage.lists);
}

// Clock order: system, steady, highR, thread, realCPU, userCPU, systemCPU. The process clocks
// count whole ticks; where one did not advance, a fine clock of the same kind stands in.
constexpr std::array<int, kRunTimerClockCount> kStandInClock{-1, -1, -1, -1, 1, 3, 3};
constexpr int kSteadyClock = 1;

void checkSplitPassKind(int kind) {
  QB_CHECK(kind >= 0 && kind < kNumSplitPassKinds,
           "a stage pass of split kind " + std::to_string(kind) + " does not exist\n");
}

} // namespace

// A result of -1 must not be passed on to beginSplitPass or endSplitPass, whose check accepts
// kinds from 0 to kNumSplitPassKinds - 1.
int splitPassKind(int stage, bool preparationOnly) {
  // Stages: 0 initial guess, 1 pre-assembly, 2 assembly, 3 post-solution, 4 post-processing. The
  // cells count their kind's time in pre-assembly and assembly; the quadrature loop's value and
  // element timers run in assembly and post-solution.
  if (preparationOnly) {
    if (stage == 1) return spk_PreAssemblyPreparation;
    if (stage == 2) return spk_AssemblyPreparation;
    return -1;
  }
  if (stage == 1) return spk_PreAssembly;
  if (stage == 2) return spk_Assembly;
  if (stage == 3) return spk_PostSol;
  return -1;
}

SplitShares splitSharesOf(const SplitPassSums& sums) {
  SplitShares shares{};
  for (int i = 0; i < kNumSplitTimers; ++i) {
    for (int c = 0; c < kRunTimerClockCount; ++c) {
      int clock = c;
      // Example: the passes show 0 s of user time but 0.5 s on the thread clock, of which split
      // timer i took 0.1 s. Its user time share is then 0.1 / 0.5 = 0.2.
      if (!(sums.total[c] > 0.0) && kStandInClock[c] >= 0) clock = kStandInClock[c];
      // Without this test a clock that stood still would give a division by zero; the share keeps
      // its initial 0 instead.
      if (sums.total[clock] > 0.0) shares[i][c] = sums.split[i][clock] / sums.total[clock];
    }
  }
  return shares;
}

SplitTimerSampling& splitTimerSampling() { return gSplitTimerSampling; }

PhyPatchStatistics::PhyPatchStatistics()
    : cellKindCounts(kindVector()), cellKindQdPoints(kindVector()),
      cellKindOrderSums(kindVector()) {}

void PhyPatchStatistics::startPhysics() {
  timers[0].start();
  // Both timers begin at the same reading, so initialisation starts exactly where the whole
  // physics does.
  timers[1].startStamps = timers[0].startStamps;
  SplitTimerSampling& run = splitTimerSampling();
  // Tested before the count goes up: patches 0, 32, 64 and so on are sampled, patches 1 to 31 are
  // not.
  splitsSampled = run.patchesStarted % kSplitSamplingPeriod == 0;
  ++run.patchesStarted;
  cellTimersOn = false;
  // Marks the measured sums as stale; endSplitPass empties those of a kind when the patch first
  // measures a pass of it.
  measuredAny.fill(false);
  for (auto& time : passTimes) time.fill(0.0);
}

void PhyPatchStatistics::beginSplitPass(int kind) {
  checkSplitPassKind(kind);
  // A patch outside the sample still measures a kind that has no shares yet. If patch 5 is the
  // first to reach a post-solution pass, it measures that pass; its next one is shared out, as the
  // kind is known by then.
  passMeasured = splitsSampled || !splitTimerSampling().known[static_cast<std::size_t>(kind)];
  cellTimersOn = passMeasured;
  if (!passMeasured) return;
  for (int i = 0; i < kNumSplitTimers; ++i) {
    const RunTimer& timer = timers[static_cast<std::size_t>(kSplitTimers[i])];
    // The split timers run on over several passes, so endSplitPass needs these values to tell what
    // this pass added.
    for (int c = 0; c < kRunTimerClockCount; ++c) passStart[i][c] = timer.times(c);
  }
}

// Must follow beginSplitPass for the same kind, with the cells' work in between: that call set
// passMeasured, which selects the branch, and the starting values used here.
void PhyPatchStatistics::endSplitPass(int kind, const RunTimerStamps& begin,
                                      const RunTimerStamps& end) {
  checkSplitPassKind(kind);
  const std::size_t k = static_cast<std::size_t>(kind);
  const std::array<double, kRunTimerClockCount> total = secondsBetween(begin, end);
  for (int c = 0; c < kRunTimerClockCount; ++c) passTimes[k][c] += total[c];
  SplitTimerSampling& run = splitTimerSampling();
  if (passMeasured) {
    SplitPassSums& sums = measuredSums[k];
    if (!measuredAny[k]) {
      sums = SplitPassSums{};
      measuredAny[k] = true;
    }
    for (int c = 0; c < kRunTimerClockCount; ++c) sums.total[c] += total[c];
    // The cells and points read the steady clock alone; each split timer's time on the other
    // clocks is the pass's time on them in the steady clock's proportion.
    for (int i = 0; i < kNumSplitTimers; ++i) {
      RunTimer& timer = timers[static_cast<std::size_t>(kSplitTimers[i])];
      const double steady = timer.times(kSteadyClock) - passStart[i][kSteadyClock];
      // Example: the pass takes 2.0 s on the steady clock and the timer gained 0.5 s, a share of
      // 0.25. If the thread clock advanced 1.8 s, the timer is given 0.45 s on it. A pass with no
      // steady time gives share 0.
      const double share = total[kSteadyClock] > 0.0 ? steady / total[kSteadyClock] : 0.0;
      for (int c = 0; c < kRunTimerClockCount; ++c) {
        const double split = c == kSteadyClock ? steady : total[c] * share;
        // Set from the starting value rather than added: on the steady clock the cells have
        // already put their time into the timer, and adding it again would count it twice.
        timer.times(c) = passStart[i][c] + split;
        sums.split[i][c] += split;
      }
    }
    // The shares come from all the passes of this kind the patch has measured so far, so a later
    // pass refines them and a newly sampled patch replaces those of the one before.
    run.shares[k] = splitSharesOf(sums);
    run.known[k] = true;
  } else {
    // The cells read no clock in this pass, so the whole estimate is added here. With a share of
    // 0.25, a pass of 4 s adds 1 s to the timer.
    const SplitShares& shares = run.shares[k];
    for (int i = 0; i < kNumSplitTimers; ++i) {
      RunTimer& timer = timers[static_cast<std::size_t>(kSplitTimers[i])];
      for (int c = 0; c < kRunTimerClockCount; ++c) timer.times(c) += total[c] * shares[i][c];
    }
  }
  passMeasured = false;
  cellTimersOn = false;
}

const std::array<double, kRunTimerClockCount>& PhyPatchStatistics::splitPassTime(int kind) const {
  checkSplitPassKind(kind);
  return passTimes[static_cast<std::size_t>(kind)];
}

void PhyPatchStatistics::measureInitialize() { timers[1].measure(); }

// Adds one entry to each of the three per-solve lists, which have to stay equally long for
// updatePatchStatistics. The post-solution timer is created here but does not run until
// startSolveTimer.
void PhyPatchStatistics::startSolve() {
  ++numSolves;
  takeList(solveTimers, gSolveTimerStorage.lists);
  solveTimers.push_back(takeTimer());
  appendSolveList(iterationAssemblyTimers);
  appendSolveList(iterationSolveTimers);
}

void PhyPatchStatistics::startSolveTimer() {
  QB_CHECK(!solveTimers.empty(), "solve timer started before any solve");
  solveTimers.back().start();
}

void PhyPatchStatistics::measureSolveTimer() {
  QB_CHECK(!solveTimers.empty(), "solve timer measured before any solve");
  solveTimers.back().measure();
}

// Creates both timers of the iteration, so that the two lists match index by index, but starts the
// assembly timer alone. The other one waits for switchIterationPhase.
void PhyPatchStatistics::startIteration() {
  QB_CHECK(!iterationAssemblyTimers.empty(), "iteration started before any solve");
  ++numIterations;
  iterationAssemblyTimers.back().push_back(takeTimer());
  iterationSolveTimers.back().push_back(takeTimer());
  iterationAssemblyTimers.back().back().start();
}

void PhyPatchStatistics::switchIterationPhase() {
  QB_CHECK(!iterationAssemblyTimers.empty() && !iterationAssemblyTimers.back().empty(),
           "iteration phase switched before any iteration");
  // One reading ends the assembly and starts the LU solve, so no time falls between the two or is
  // counted in both.
  const RunTimerStamps now = readRunTimerClocks();
  iterationAssemblyTimers.back().back().measure(now);
  iterationSolveTimers.back().back().start(now);
}

const vTensor<double>& PhyPatchStatistics::measureIteration() {
  QB_CHECK(!iterationSolveTimers.empty() && !iterationSolveTimers.back().empty(),
           "iteration measured before any iteration");
  RunTimer& t = iterationSolveTimers.back().back();
  t.measure();
  // The reference points into the timer list. Read it before the next startIteration, which may
  // reallocate that list, and before reset, which moves the timers away.
  return t.times;
}

void PhyPatchStatistics::switchSolveToOutput() {
  QB_CHECK(!solveTimers.empty(), "solve timer measured before any solve");
  const RunTimerStamps now = readRunTimerClocks();
  solveTimers.back().measure(now);
  timers[5].start(now);
}

void PhyPatchStatistics::startOutput() { timers[5].start(); }

void PhyPatchStatistics::measureOutput() { timers[5].measure(); }

// Call it after updatePatchStatistics, which still reads the lists and counters emptied here.
void PhyPatchStatistics::reset() {
  // The lists and their timers serve the run's next patches.
  keepNestedTimers(iterationAssemblyTimers);
  keepNestedTimers(iterationSolveTimers);
  keepTimers(solveTimers);
  for (RunTimer& t : timers) t.clearTimes();
  cellKindCounts.setValue(0.0);
  cellKindQdPoints.setValue(0.0);
  cellKindOrderSums.setValue(0.0);
}

PhyStatistics::PhyStatistics() { setDefaultElementTerms(); }

void PhyStatistics::setDefaultElementTerms() {
  // Clearing first lets a repeated call restore the nine terms instead of appending them again.
  elementSummaryTerms.clear();
  for (int entry : {0, 4, 6}) {
    for (valT value : {val_average, val_max, val_min})
      elementSummaryTerms.emplace_back(entry, StatRequest{slv_accepted, value});
  }
}

void PhyStatistics::initialize(const StatisticsLayout& layout) {
  patchStatistics.setNames("patchStatistics", {"pNumbers", "pTimes"},
                           {patchNumberNames(), patchTimeNames()});
  elementStatistics.setNames("elementStatistics", elementStatisticsNames());

  layOutPhysicsFields(layout);
  const std::size_t n = layout.subConfigs.size();

  intTermStatistics.clear();
  derivedTermStatistics.clear();
  if (layout.errorAnalysis) {
    // Sized for every sub-configuration, so that index i means the same one in all lists; those
    // without post-solution analysis keep an empty table.
    intTermStatistics.resize(n);
    derivedTermStatistics.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (layout.subConfigs[i].hasPostSolAnalysis) layOutTermTables(layout.subConfigs[i], i);
    }
  }

  lastSerialNumber = 0;
  minTime = 0.0;
  simTimer.start();
}

// Each conserved field becomes a group holding one entry per term, named term first: term "a" of
// field "b" gives "a_b". initialize must have sized both table lists beyond i.
void PhyStatistics::layOutTermTables(const SubConfigStatisticsLayout& sc, std::size_t i) {
  std::vector<std::vector<std::string>> intEntries, derivedEntries;
  for (const std::string& group : sc.conservedFields) {
    intEntries.emplace_back();
    for (const std::string& term : sc.intTermNames) intEntries.back().push_back(term + "_" + group);
    derivedEntries.emplace_back();
    for (const std::string& term : sc.derivedTermNames)
      derivedEntries.back().push_back(term + "_" + group);
  }
  const std::string name = physicsName(sc.physicsT);
  intTermStatistics[i].setNames(name, sc.conservedFields, intEntries);
  derivedTermStatistics[i].setNames(name, sc.conservedFields, derivedEntries);
}

void PhyStatistics::layOutPhysicsFields(const StatisticsLayout& layout) {
  const std::size_t n = layout.subConfigs.size();
  // Clearing destroys the old streams, which closes their files, and resize then makes new ones in
  // place; streams cannot be copied, so assign would not do here.
  privatePhysicsFiles.clear();
  privatePhysicsFiles.resize(n);
  physicsFldsStatistics.assign(n, ExtrmmStatGroup());
  physicsFldsStatisticsNames.assign(n, std::string());
  for (std::size_t i = 0; i < n; ++i) {
    const SubConfigStatisticsLayout& sc = layout.subConfigs[i];
    // A skipped sub-configuration keeps its empty group and empty name, so later indices do not
    // shift.
    if (sc.numDivBasePhyFldStat == 0) continue;
    // The index in the name keeps two sub-configurations with the same physics apart.
    const std::string name =
        "physicsFldsStatistics" + std::to_string(i) + "_" + physicsName(sc.physicsT);
    physicsFldsStatisticsNames[i] = name;
    physicsFldsStatistics[i].setNames(name, sc.statisticsFields);
  }
}

// Changes the record as it reads it: order sums become averages and the summed timers grow.
// Folding the same record in twice without a reset would therefore give wrong values.
void PhyStatistics::updatePatchStatistics(PhyPatchStatistics& r, const gLoc& loc, int accepted) {
  QB_CHECK(patchStatistics.groups.size() == 2, "run statistics are not laid out");
  QB_CHECK(r.solveTimers.size() == static_cast<std::size_t>(r.numSolves) &&
               r.iterationAssemblyTimers.size() == r.solveTimers.size() &&
               r.iterationSolveTimers.size() == r.solveTimers.size(),
           "patch statistics: solve count and timer lists disagree");
  ExtrmmStatGroup& numbers = patchStatistics.getGroup(0);
  ExtrmmStatGroup& times = patchStatistics.getGroup(1);

  numbers.update(pn_NSolution, scalarOf(r.numSolves), loc, accepted);
  numbers.update(pn_NIteration, scalarOf(r.numIterations), loc, accepted);
  for (int k = 0; k < PhyPatchStatistics::numCellKinds; ++k) {
    // Turns the sum into the mean order per cell: 10 cells with a sum of 25 give 2.5. A kind
    // without cells is left alone to avoid dividing by zero.
    if (r.cellKindCounts(k) > 0) r.cellKindOrderSums(k) /= r.cellKindCounts(k);
  }
  numbers.update(pn_NInCellDiffKinds, r.cellKindCounts, loc, accepted);
  numbers.update(pn_NInCellOrderDiffKinds, r.cellKindOrderSums, loc, accepted);
  numbers.update(pn_NInCellDofDiffKinds, r.cellKindQdPoints, loc, accepted);

  for (int s = 0; s < r.numSolves; ++s) {
    // The sums over solves and iterations are formed here, so they must be complete before the
    // times are updated below.
    r.timers[4] += r.solveTimers[s];
    for (const RunTimer& t : r.iterationAssemblyTimers[s]) r.timers[2] += t;
    for (const RunTimer& t : r.iterationSolveTimers[s]) r.timers[3] += t;
  }
  times.update(pt_TInitialize, r.timers[1].times, loc, accepted);
  times.update(pt_TAssembly, r.timers[2].times, loc, accepted);
  times.update(pt_TLUSolveConvergenceCheck, r.timers[3].times, loc, accepted);
  times.update(pt_TPostSol, r.timers[4].times, loc, accepted);
  times.update(pt_TOutput, r.timers[5].times, loc, accepted);
  // The same intervals again, now one by one, so these entries describe single solves and
  // iterations. Two assemblies of 1 s and 3 s give "TAssembly" one value of 4 s and "TOneAssembly"
  // the values 1 s and 3 s.
  for (int s = 0; s < r.numSolves; ++s) {
    times.update(pt_TOnePostSol, r.solveTimers[s].times, loc, accepted);
    for (const RunTimer& t : r.iterationAssemblyTimers[s])
      times.update(pt_TOneAssembly, t.times, loc, accepted);
    for (const RunTimer& t : r.iterationSolveTimers[s])
      times.update(pt_TOneLUSolveConvergenceCheck, t.times, loc, accepted);
  }
  // The whole-physics timer, running since startPhysics, is read this late so that it also covers
  // most of the folding itself.
  r.timers[0].measure();
  // Timers 6 to 16 map onto entries 9 to 19: timer 9, the first of the assembly by cell kind,
  // lands on entry 12, "TAssemblyInterior".
  for (int k = 6; k <= 16; ++k)
    times.update(pt_TAssemblyPCShapes + (k - 6), r.timers[k].times, loc, accepted);
  times.update(pt_TAllPhysics, r.timers[0].times, loc, accepted);
}

}  // namespace qb
