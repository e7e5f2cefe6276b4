// The statistics files of a run: snapshots every statistics interval and the "Final" files at the
// end, the human summaries, the restart index and restart data, and the restart that restores a
// record from them.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/phymath.h"
#include "stats/phystatistics.h"

namespace qb {

namespace {

// Passed to makeFileName as the last argument for the statistics files that carry a serial.
// finalize asks for the end-of-run set with serial -1, and readRestart looks for that same set
// with -1.
const char* const kFinal = "Final";
const char* const kMissingDescription = "(pConf == NULL) \n";

// An empty folder is the working folder, never the root of the file system.
std::string folderOf(const std::string& folder) { return folder.empty() ? "." : folder; }

// Writers and readers both build their paths here, so a restart finds a file only if it passes the
// same prefix, folder, base name and serial as the run that wrote it.
std::string statisticsFileName(const std::string& prefix, const std::string& folder,
                               const std::string& baseName, int serial) {
  return makeFileName(prefix, baseName, serial, "txt", folderOf(folder), std::string(kFinal));
}

// makeStepFileName changes the base it is given by appending the index, so it gets a local copy
// here, and the finished path comes back through name.
std::string subConfigFileName(const std::string& prefix, const std::string& folder,
                              const char* baseName, int index, int serial) {
  std::string base = baseName;
  std::string name;
  makeStepFileName(prefix, folderOf(folder), base, index, serial, name, true);
  return name;
}

// Existence is tested by opening the file, so one that is there but may not be read counts as
// missing. The answer describes this moment only, which is why the readers still check their own
// open.
bool canRead(const std::string& path) {
  std::ifstream in(path);
  return in.is_open();
}

// Statistics that are not written are lost for good: a file that cannot be opened stops the run.
std::ofstream openForWriting(const std::string& path) {
  // Truncation takes effect at the open: the earlier content of a file with the same name is gone
  // before the first new value is written.
  std::ofstream out(path, std::ios::trunc);
  if (!out.is_open()) QB_FATAL("cannot open the statistics file " + path + " for writing\n");
  return out;
}

void finishWriting(std::ofstream& out, const std::string& path) {
  // Closing flushes the buffer, so a full disk may show up only here. The error bits of a stream
  // stay set, so the test after the close also catches a write that failed earlier.
  out.close();
  if (out.fail()) QB_FATAL("cannot write the statistics file " + path + "\n");
}

std::ifstream openForReading(const std::string& path) {
  std::ifstream in(path);
  if (!in.is_open()) QB_FATAL("cannot open the statistics file " + path + " for reading\n");
  return in;
}

// For gaps the run can live with: the message goes to the error stream and the caller carries on,
// unlike a failed open or write of a statistics file, which is fatal.
void noteSkipped(const std::string& path, const char* why) {
  std::cerr << "statistics file " << path << " skipped: " << why << "\n";
}

// a / b, and 0 where b is too small to divide by (no statistics yet): summaries show no inf or nan.
double ratio(double a, double b) { return std::fabs(b) < DBL_MIN ? 0.0 : a / b; }

// Scales before dividing, so percent(1, 4) is ratio(100, 4) = 25. A zero total gives 0 % through
// ratio.
double percent(double a, double b) { return ratio(100.0 * a, b); }

// Component values of an accumulator, 0 for a component it does not have.
double sumOf(const ExtrmmStat& s, int c) { return c < s.numComp ? s.getSum(c) : 0.0; }
double averageOf(const ExtrmmStat& s, int c) { return c < s.numComp ? s.getAverage(c) : 0.0; }

const ExtrmmStatItem& entryOf(const ExtrmmStatTable& table, int group, int entry) {
  // The indices are tested before the table is touched, because a table read from a file may have
  // fewer groups or entries than this code expects. The reference returned points into the table
  // and lasts only as long as the table's items stay in place.
  QB_CHECK(group >= 0 && group < static_cast<int>(table.groups.size()) && entry >= 0 &&
               entry < static_cast<int>(table.groups[group].items.size()),
           "statistics entry " + std::to_string(entry) + " of group " + std::to_string(group) +
               " missing in table " + table.name);
  return table.groups[group].items[entry];
}

// The number of the first word of a restart index: the serial it records.
int readIndexSerial(const std::string& path) {
  std::ifstream in = openForReading(path);
  std::string word;
  in >> word;
  // The index starts with "lastSerialNumber", a tab and the serial, as writeStatistics writes it.
  // The label was consumed as a word just before, so the next value in the stream is the serial.
  return readValueOrFatal<int>(in);
}

} // namespace

// count works in both directions. A caller that knows the number of sub-configurations passes it
// in, and a caller that passes less than 1 gets back the number found on disk. The result tells
// whether the restart data of this serial can be read, which readRestart uses to detect the files
// of a finished run; writeStatistics ignores it.
bool makeStatisticsFileNames(const std::string& prefix, const std::string& folder, int serial,
                             int& count, StatisticsFileNames& names) {
  // The index has one name per prefix and folder, whatever the serial: every snapshot overwrites
  // it, so it names the latest one.
  names.restartIndex =
      makeFileName(prefix, "Statistics__AllRun", -1, "txt", folderOf(folder), std::string());
  names.patch = statisticsFileName(prefix, folder, "StatisticsPatch", serial);
  names.patchSummary = statisticsFileName(prefix, folder, "Statistics_SummaryPatch", serial);
  names.restart = statisticsFileName(prefix, folder, "Statistics_Restart", serial);
  names.element = statisticsFileName(prefix, folder, "StatisticsElement", serial);
  names.elementSummary = statisticsFileName(prefix, folder, "Statistics_SummaryElement", serial);
  if (count < 1) {
    count = 0;
    // Counts up from 0 to the first term file that cannot be opened. With files 0, 1 and 3 the
    // count is 2: file 3 lies behind the gap and is not seen.
    while (canRead(subConfigFileName(prefix, folder, "StatisticsPhysics_", count, serial)))
      ++count;
  }
  names.physics.clear();
  names.physicsSummary.clear();
  for (int i = 0; i < count; ++i) {
    names.physics.push_back(subConfigFileName(prefix, folder, "StatisticsPhysics_", i, serial));
    names.physicsSummary.push_back(
        subConfigFileName(prefix, folder, "Statistics_SummaryPhysics_", i, serial));
  }
  return canRead(names.restart);
}

const StatisticsLayout& PhyStatistics::requireDescription() const {
  if (description == nullptr) QB_FATAL(kMissingDescription);
  return *description;
}

// Keeps a pointer to the caller's layout, not a copy, so the layout must outlive its use by this
// record. A restart also writes into it: readRestart sets patchCountStart and maxElementLevel. The
// private files are opened last because their names need the serial that the restart settles.
void PhyStatistics::setup(StatisticsLayout& layout) {
  description = &layout;
  int serial = 0;
  if (layout.restartSelect) {
    const int interval = layout.statisticsInterval;
    serial = readRestart(layout.outputPrefix, layout.outputDirectory, layout.restartSerial,
                         interval);
    // Only a multiple of the interval is taken as the last snapshot. With an interval of 100, a
    // restored value of 200 is recorded, while 250, which can come from the files of a finished
    // run, leaves lastSerialNumber as it was. Testing the interval first avoids a division by
    // zero.
    if (interval > 0 && serial % interval == 0) lastSerialNumber = serial;
    // The timer measures this process alone. The time of earlier segments has been read into
    // previousSimTime, and the two are added wherever a total is written.
    simTimer.start();
  } else {
    initialize(layout);
  }
  openPrivatePhysicsFiles(serial, true);
}

// The statistics are written first, then the private physics files move on to this serial. After a
// start at 0 and a snapshot at 100, file 0 holds the output up to the snapshot and file 100 what
// follows it.
void PhyStatistics::writeRestart(int serial, double frontTime) {
  const StatisticsLayout& layout = requireDescription();
  writeStatistics(layout.outputPrefix, layout.outputDirectory, serial, frontTime);
  openPrivatePhysicsFiles(serial, false);
}

// Writes the same set of files as a snapshot but with serial -1, so the restart index and
// lastSerialNumber keep the last snapshot. The private files are closed and not reopened, so no
// private output can follow this call.
void PhyStatistics::finalize(double frontTime) {
  const StatisticsLayout& layout = requireDescription();
  console() << "PhyStatistics start printing general data ...\n";
  writeStatistics(layout.outputPrefix, layout.outputDirectory, -1, frontTime);
  console() << "PhyStatistics closing private physics files ...\n";
  for (std::size_t i = 0; i < layout.subConfigs.size() && i < privatePhysicsFiles.size(); ++i) {
    // A sub-configuration with front_energyPPType 0 never had a file opened by
    // openPrivatePhysicsFiles, so there is nothing to close.
    if (layout.subConfigs[i].front_energyPPType != 0 && privatePhysicsFiles[i].is_open())
      privatePhysicsFiles[i].close();
  }
  console() << "PhyStatistics PostProcessPrivatePhysicsFiles ...\n";
}

// The numbered steps depend on each other in one place: the timer is measured before the patch
// summary and the restart data, since both write simTimer.times. The tables themselves are
// streamed in the form readRestart reads back, while the summaries are not read by the restart.
void PhyStatistics::writeStatistics(const std::string& prefix, const std::string& folder,
                                    int serial, double frontTime) {
  const StatisticsLayout& layout = requireDescription();
  // 1.
  StatisticsFileNames names;
  // The term tables give the count. When there are none it is 0, and makeStatisticsFileNames then
  // counts the term files already on disk, so count can exceed the sub-configurations of this run.
  int count = static_cast<int>(intTermStatistics.size());
  makeStatisticsFileNames(prefix, folder, serial, count, names);

  // 2.
  if (serial >= 0) {
    // Only a snapshot updates the index. The end-of-run files have no serial to record, and a
    // restart finds them by their own name before it looks at the index.
    lastSerialNumber = serial;
    std::ofstream out = openForWriting(names.restartIndex);
    out << "lastSerialNumber\t" << serial << "\n"
        << "maxElementLevel\t" << layout.maxElementLevel << "\n";
    finishWriting(out, names.restartIndex);
  }
  // 3.
  {
    std::ofstream out = openForWriting(names.patch);
    out << patchStatistics << std::endl;
    finishWriting(out, names.patch);
  }
  // 4.
  simTimer.measure();
  // 5.
  {
    // The timer has just been measured, so the totals in this summary and in the restart data
    // below include the time up to this point.
    std::ofstream out = openForWriting(names.patchSummary);
    writePatchSummary(out, frontTime);
    finishWriting(out, names.patchSummary);
  }
  // 6. The clocks are read back by a restart: written to round-trip exactly.
  {
    std::ofstream out = openForWriting(names.restart);
    // readRestart takes this file apart by position, not by label: one word and the level, one
    // word and the clock count, then for each clock three words and a number. A change to labels
    // or order must be made on both sides.
    out << "maxElementLevel\t" << layout.maxElementLevel << "\n";
    out << "numClocks\t" << kRunTimerClockCount << std::endl;
    std::vector<std::string> clocks;
    getRunTimerNames(clocks);
    // Seventeen significant digits are enough to restore any IEEE double exactly, so repeated
    // restarts add no rounding error to the clocks.
    out.precision(17);
    for (int q = 0; q < kRunTimerClockCount; ++q) {
      // Writes the total over all segments: 100 s restored and 50 s measured here give 150, which
      // the next restart takes over as its previous time. The reader skips "clock:", the clock
      // name and "simTime:" as three words, so a clock name must not contain blanks.
      out << "clock: " << clocks[q] << "\t"
          << "simTime: " << simTimer.times[q] + previousSimTime.times[q] << "\t";
    }
    finishWriting(out, names.restart);
  }
  // 7.
  {
    std::ofstream out = openForWriting(names.element);
    out << elementStatistics << std::endl;
    finishWriting(out, names.element);
  }
  // 8.
  {
    std::ofstream out = openForWriting(names.elementSummary);
    writeElementSummary(out);
    finishWriting(out, names.elementSummary);
  }
  // 9.
  writeSubConfigFiles(prefix, folder, names, count, serial);
}

// Handles two independent outputs per sub-configuration: the physics-field table, and the term
// tables with their summary. Missing tables are reported and skipped, while a file that cannot be
// opened or written stops the run.
void PhyStatistics::writeSubConfigFiles(const std::string& prefix, const std::string& folder,
                                        const StatisticsFileNames& names, int count, int serial) {
  const StatisticsLayout& layout = requireDescription();
  const int numSubConfigs = static_cast<int>(layout.subConfigs.size());
  for (int i = 0; i < count; ++i) {
    // The count may come from files of an earlier run: indices this run does not have are skipped.
    if (i >= numSubConfigs) {
      noteSkipped(names.physics[i], "no such sub-configuration");
      continue;
    }
    const SubConfigStatisticsLayout& sc = layout.subConfigs[i];
    if (sc.numDivBasePhyFldStat > 0) {
      if (i < static_cast<int>(physicsFldsStatistics.size()) &&
          i < static_cast<int>(physicsFldsStatisticsNames.size())) {
        const std::string path =
            statisticsFileName(prefix, folder, physicsFldsStatisticsNames[i], serial);
        std::ofstream out = openForWriting(path);
        out << physicsFldsStatistics[i] << std::endl;
        finishWriting(out, path);
      } else {
        noteSkipped(names.physics[i], "no physics-field statistics of this sub-configuration");
      }
    }
    // No term file is written in this case, which leaves a gap in the numbered term files. A later
    // probe stops at that gap.
    if (sc.hasPostSolAnalysis == 0) continue;
    if (i >= static_cast<int>(intTermStatistics.size()) ||
        i >= static_cast<int>(derivedTermStatistics.size())) {
      noteSkipped(names.physics[i], "no term statistics of this sub-configuration");
      continue;
    }
    {
      std::ofstream out = openForWriting(names.physics[i]);
      // Each heading must remain a single word, because readRestart skips exactly one word before
      // each of the two tables.
      out << "IntegrationBasedTerms\n" << intTermStatistics[i] << std::endl;
      out << "DerivedTerms\n" << derivedTermStatistics[i] << std::endl;
      finishWriting(out, names.physics[i]);
    }
    // The summary belongs to the value 1 alone. Any other nonzero value writes the tables without
    // a summary, and the run log leaves out its term columns in the same way.
    if (sc.hasPostSolAnalysis == 1) {
      std::ofstream out = openForWriting(names.physicsSummary[i]);
      writeTermSummary(out, i);
      finishWriting(out, names.physicsSummary[i]);
    }
  }
}

// Group 0 of the patch table holds counts, group 1 holds times with one component per clock. Both
// were restored from file on a restart, so the summary covers the whole run and not just this
// process.
void PhyStatistics::writePatchSummary(std::ostream& out, double frontTime) const {
  const ExtrmmStatTable& table = patchStatistics;
  const ExtrmmStatItem& elements = entryOf(table, 0, pn_NElement);
  // The patch count is the number of samples in the element entry, and the element count is their
  // sum. Patches of 8, 8 and 10 elements give P = 3 and E = 26, so about 8.67 elements per patch.
  const int P = elements.solved.count;
  const int E = static_cast<int>(sumOf(elements.solved, 0));
  const int Ea = static_cast<int>(sumOf(elements.accepted, 0));
  const int S = static_cast<int>(sumOf(entryOf(table, 0, pn_NSolution).solved, 0));
  const int I = static_cast<int>(sumOf(entryOf(table, 0, pn_NIteration).solved, 0));

  PrecisionScope digits(out, 10);
  // 1.-5.
  out << "\n" << "version\t" << 0 << std::endl;
  out << "minTime\t" << frontTime << "\tnumPatches\t" << P;
  out << "\nnumElements\t" << E << "\tnumAcceptedElements\t" << Ea << "\telementsPerPatch\t"
      << ratio(E, P) << "\t";
  out << "numSolves\t" << S << "\tsolvesPerPatch\t" << ratio(S, P) << "\n";
  out << "numIterations\t" << I << "\titerationsPerPatch\t" << ratio(I, P) << "\n";

  // 6.
  const ExtrmmStat& cellsBase = entryOf(table, 0, pn_NInCellBase).solved;
  const ExtrmmStat& cells = entryOf(table, 0, pn_NInCell).solved;
  // The casts cut off the fraction and do not round: an average of 12.7 cells is written as 12.
  out << "\nintCells\tsumBase\t" << static_cast<int>(sumOf(cellsBase, 0)) << "\taveBase\t"
      << static_cast<int>(averageOf(cellsBase, 0)) << "\tsum\t"
      << static_cast<int>(sumOf(cells, 0)) << "\tave\t" << static_cast<int>(averageOf(cells, 0))
      << "\n";

  // 7.
  static const char* const kindNames[PhyPatchStatistics::numCellKinds] = {"Int", "FInf", "FOut",
                                                                          "FInt", "FBndry"};
  // The component index is the cell kind, in the order of kindNames. These rows come from the
  // accepted accumulators, unlike the cell line above, which uses the solved ones, so the two need
  // not add up to the same total.
  const ExtrmmStat& kindCells = entryOf(table, 0, pn_NInCellDiffKinds).accepted;
  const ExtrmmStat& kindPoints = entryOf(table, 0, pn_NInCellDofDiffKinds).accepted;
  const ExtrmmStat& kindOrders = entryOf(table, 0, pn_NInCellOrderDiffKinds).accepted;
  for (int k = 0; k < PhyPatchStatistics::numCellKinds; ++k) {
    out << kindNames[k] << "\tave#PP\t" << averageOf(kindCells, k) << "\tsum#\t"
        << sumOf(kindCells, k) << "\t#qptsPP\t" << averageOf(kindPoints, k) << "\tsumQdPt\t"
        << sumOf(kindPoints, k) << "\taveQdOrder\t" << averageOf(kindOrders, k) << "\n";
  }

  // 8.
  out << "\n\nnumClocks\t" << kRunTimerClockCount << "\tnumEntryPerClock\t"
      << PhyPatchStatistics::numTimers << "\n";

  // 9.
  std::vector<std::string> clocks;
  getRunTimerNames(clocks);
  for (int q = 0; q < kRunTimerClockCount; ++q) {
    // Sum of one time entry on the clock of the current pass. An accumulator without component q
    // gives 0, so a table without samples still produces a full row.
    const auto time = [&](int entry) { return sumOf(entryOf(table, 1, entry).solved, q); };
    // Earlier segments are added because the patch times it is compared with were restored from
    // file too. With the time of this process alone, the percentages after a restart would come
    // out too high.
    const double T = simTimer.times[q] + previousSimTime.times[q];
    const double phy = time(pt_TAllPhysics);
    const double ini = time(pt_TInitialize);
    const double asmb = time(pt_TAssembly);
    const double lu = time(pt_TLUSolveConvergenceCheck);
    const double ps = time(pt_TPostSol);
    const double outp = time(pt_TOutput);
    out << "clock: " << clocks[q] << "\t" << "simTime: " << T << "\t"
        << "timePPatch: " << ratio(T, P) << "\t" << "timePSolve: " << ratio(T, S) << "\t"
        << "timePIter: " << ratio(T, I) << "\t" << "phyTime: " << phy << " s\t"
        << percent(phy, T) << " %\n\t";
    // Each phase is set against the physics time here, while the physics time itself was set
    // against the total T on the line before.
    out << "phyIni: " << ini << " s\t" << percent(ini, phy) << " %\t"
        << "phyAsmly: " << asmb << " s\t" << percent(asmb, phy) << " %\t"
        << "phyLU: " << lu << " s\t" << percent(lu, phy) << " %\t"
        << "phyPSol: " << ps << " s\t" << percent(ps, phy) << " %\t"
        << "phyOut: " << outp << " s\t" << percent(outp, phy) << " %\n";
    // With T = 100, initialization 5, assembly 40, solve 20, post-solution 8 and output 2, the
    // essential time is 65 s or 65 %, and the time without post-solution and output is 90 s or 90
    // %.
    const double essential = ini + asmb + lu;
    const double withoutOutput = T - ps - outp;
    out << "\tEssentialPhysics:Ini+Assmbly+LU: " << essential << " s\t" << percent(essential, T)
        << " %\t" << "EssentialAll-PostSol-Output: " << withoutOutput << " s\t"
        << percent(withoutOutput, T) << " %\n";
    static const char* const facetNames[5] = {
        "pAssblyTimeInteior: ", "pAssblyTimeFacetInflow: ", "pAssblyTimeFacetOutflow: ",
        "pAssblyTimeFacetInterior: ", "pAssblyTimeFacetBoundary: "};
    out << "\t\t";
    for (int m = 0; m < 5; ++m) {
      // Relies on five consecutive time entries starting at pt_TAssemblyInterior, in the order of
      // facetNames. An entry inserted among them in the enumeration would put times under the
      // wrong label.
      const double t = time(pt_TAssemblyInterior + m);
      out << facetNames[m] << t << " s\t" << percent(t, asmb) << (m < 4 ? " %\t" : " %\t\n");
    }
    out << "\t\tAssblyPCShape: " << percent(time(pt_TAssemblyPCShapes), asmb) << " %\t"
        << "AssblyPCFields: " << percent(time(pt_TAssemblyPCFields), asmb) << " %\t"
        << "AssblyEval: " << percent(time(pt_TAssemblyPCEvaluation), asmb) << " %\n";
    out << "\t\tPostSolPCShape: " << percent(time(pt_TpostSolutionPCShapes), ps) << " %\t"
        << "PostSolPCFields: " << percent(time(pt_TpostSolutionPCFields), ps) << " %\t"
        << "PostSolEval: " << percent(time(pt_TpostSolutionPCEvaluation), ps) << " %\n";
  }

  // 10.
  writeAdaptStatistics(out, true);
}

// Serves two outputs. With labels it writes headed blocks with one row per line for the patch
// summary; without them it writes a single run of tab-separated values for the log: the total, the
// counts, then the fractions, in the column order of writeAdaptHeader.
void PhyStatistics::writeAdaptStatistics(std::ostream& out, bool withLabels) const {
  // The fractions divide by the total as a 32-bit count, by 1 before the first check.
  int total = static_cast<int>(totalAdaptChecks);
  if (total == 0) total = 1;
  const char* const rowEnd = withLabels ? "\n" : "";
  if (withLabels) out << "2ADAPTSTAT\n" << "totalAdaptChecks\t";
  out << totalAdaptChecks << "\t";
  if (withLabels) out << "\nadaptCount4_2ErrTols\n";
  for (const auto& row : adaptCount4_2ErrTols) {
    for (std::int64_t c : row) out << c << "\t";
    out << rowEnd;
  }
  if (withLabels) out << "adaptCount4_2ErrTols%\n";
  for (const auto& row : adaptCount4_2ErrTols) {
    // A count of 5 among 20 checks is written as 0.25.
    for (std::int64_t c : row) out << static_cast<double>(c) / total << "\t";
    out << rowEnd;
  }
}

void PhyStatistics::writeElementSummary(std::ostream& out) const {
  out << "numElementTerms\t" << elementSummaryTerms.size() << "\n";
  // elementSummaryTerms pairs an entry of the element table with the request to print. The number
  // written as elementTerm is the position k in this list, not the entry, so reordering the list
  // renumbers the output.
  for (std::size_t k = 0; k < elementSummaryTerms.size(); ++k) {
    const int entry = elementSummaryTerms[k].first;
    QB_CHECK(entry >= 0 && entry < static_cast<int>(elementStatistics.items.size()),
             "element summary term " + std::to_string(entry) + " missing in " +
                 elementStatistics.name);
    out << "elementTerm\t" << k << "\n";
    elementStatistics.items[entry].printRequest(elementSummaryTerms[k].second, out);
    out << "\n\n";
  }
}

void PhyStatistics::writeTermSummary(std::ostream& out, int subConfig) const {
  const StatisticsLayout& layout = requireDescription();
  // Checked once here because the code below indexes the layout and both term tables with
  // subConfig without further tests.
  QB_CHECK(subConfig >= 0 && subConfig < static_cast<int>(layout.subConfigs.size()) &&
               subConfig < static_cast<int>(intTermStatistics.size()) &&
               subConfig < static_cast<int>(derivedTermStatistics.size()),
           "term summary of sub-configuration " + std::to_string(subConfig) +
               " without term statistics");
  const SubConfigStatisticsLayout& sc = layout.subConfigs[subConfig];
  const int F = sc.nFieldsForTerm;
  out << "nFieldsForTerm\t" << F << "\n"
      << "nPostSolTermsInt\t" << sc.intTermSummaries.size() << "\n"
      << "nPostSolTermsDerived\t" << sc.derivedTermSummaries.size() << "\n\n";
  // Shared by the integral and derived terms. The headings follow the layout and not the table, so
  // a term without statistics keeps its place in the file with its values left out.
  const auto writeTerms = [&](const char* label, const std::vector<TermSummaryLayout>& terms,
                              const ExtrmmStatTable& table, int field) {
    for (std::size_t l = 0; l < terms.size(); ++l) {
      const TermSummaryLayout& term = terms[l];
      out << label << "\t" << l << "\n";
      // A field without a tolerance of its own gets an empty entry, so the line is present for
      // every term.
      out << "tol\t"
          << (static_cast<std::size_t>(field) < term.tolerances.size() ? term.tolerances[field]
                                                                       : std::string())
          << "\n";
      out << "numSummaryTerms\t" << term.requests.size() << "\n";
      const bool present = field < static_cast<int>(table.groups.size()) &&
                           l < table.groups[field].items.size();
      for (std::size_t k = 0; k < term.requests.size(); ++k) {
        out << "summaryTerm\t" << k << "\n";
        if (present) table.groups[field].items[l].printRequest(term.requests[k], out);
        out << "\n";
      }
      // A term with no requests loses nothing when its statistics are missing, so only requested
      // values are reported.
      if (!present && !term.requests.empty())
        std::cerr << "term summary: no statistics of " << label << " " << l << " for field "
                  << field << " of sub-configuration " << subConfig << "\n";
    }
  };
  // The field number is also the group index in both term tables. For each field the integral
  // terms come first, then the derived ones.
  for (int j = 0; j < F; ++j) {
    out << "field\t" << j << "\n\n";
    writeTerms("postSolTermInt", sc.intTermSummaries, intTermStatistics[subConfig], j);
    out << "\n";
    writeTerms("postSolTermDerived", sc.derivedTermSummaries, derivedTermStatistics[subConfig], j);
  }
}

// Picks a serial, then replaces the record's tables and clocks with the stored ones. A requested
// serial of -2 chooses automatically: first the files of a finished run, then the serial in the
// index, then a search through the snapshots. Any other value must have its restart data, and -1
// names the files of a finished run. Returns the serial, or the number of solved patches for a
// finished run.
int PhyStatistics::readRestart(const std::string& prefix, const std::string& folder,
                               int requestedSerial, int interval) {
  // 1. Serial selection.
  int serial = 0;
  if (requestedSerial == -2) {
    StatisticsFileNames names;
    // Only the names and the result are wanted here. A count of 1 keeps makeStatisticsFileNames
    // from probing the disk for term files.
    int none = 1;
    if (makeStatisticsFileNames(prefix, folder, -1, none, names)) {
      serial = -1;
    } else if (canRead(names.restartIndex)) {
      // The recorded serial is not probed here. If its files are gone, the first open below stops
      // the run.
      serial = readIndexSerial(names.restartIndex);
    } else {
      QB_CHECK(interval > 0, "restart: the statistics interval must be positive\n");
      const auto restartExists = [&](std::int64_t s) {
        return canRead(statisticsFileName(prefix, folder, "Statistics_Restart",
                                          static_cast<int>(s)));
      };
      // The search starts at the first multiple of the interval, and a snapshot at serial 0 is not
      // considered.
      if (!restartExists(interval)) QB_FATAL("not even the first restart files exist\n");
      // Held in 64 bits so that last + interval cannot overflow while it is compared with the
      // largest int. With an interval of 100 and files 100, 200 and 400, the search ends at 200,
      // because 300 is missing.
      std::int64_t last = interval;
      while (last + interval <= std::numeric_limits<int>::max() && restartExists(last + interval))
        last += interval;
      if (!restartExists(last))
        QB_FATAL("there is a logical error, there is no file for restart\n");
      serial = static_cast<int>(last);
    }
  } else {
    if (!canRead(statisticsFileName(prefix, folder, "Statistics_Restart", requestedSerial))) {
      console() << "could not restart from the restart serial number\t" << requestedSerial
                << std::endl;
      QB_FATAL("invalid restart serial number\n");
    }
    serial = requestedSerial;
  }
  StatisticsFileNames names;
  // Zero asks for a probe: the number of term files is taken from the disk for the chosen serial,
  // not from the current layout.
  int numPhysics = 0;
  makeStatisticsFileNames(prefix, folder, serial, numPhysics, names);

  // 2.
  {
    std::ifstream in = openForReading(names.patch);
    in >> patchStatistics;
  }
  const int patchesSolved = entryOf(patchStatistics, 0, pn_NElement).solved.count;
  if (description != nullptr) description->patchCountStart = patchesSolved;
  // The files of a finished run carry no serial, so the number of solved patches takes its place:
  // 250 patches return 250, which setup uses to name the private files. The reads below must go on
  // using serial, since the files on disk are still those of -1.
  const int restored = serial < 0 ? patchesSolved : serial;

  // 3.
  {
    std::ifstream in = openForReading(names.restart);
    std::string word;
    in >> word;
    const int level = readValueOrFatal<int>(in);
    // The stored level replaces the one in the caller's layout, so the run goes on with the level
    // that was in effect when the files were written.
    if (description != nullptr) description->maxElementLevel = level;
    in >> word;
    const int numClocks = readValueOrFatal<int>(in);
    // A larger count would write past the clock array. A smaller one is accepted and leaves the
    // remaining clocks of previousSimTime unchanged.
    if (numClocks < 0 || numClocks > kRunTimerClockCount)
      QB_FATAL("invalid clock count " + std::to_string(numClocks) + " in " + names.restart + "\n");
    for (int q = 0; q < numClocks; ++q) {
      in >> word >> word >> word;
      // Goes into previousSimTime and not into simTimer, which setup starts afterwards for this
      // process alone.
      previousSimTime.times[q] = readValueOrFatal<double>(in);
    }
  }

  // 4.
  {
    std::ifstream in = openForReading(names.element);
    in >> elementStatistics;
  }

  // 5. The physics-field groups are laid out as a fresh run lays them out, so that the stored
  // groups have their places and names. A run that keeps term statistics covers every
  // sub-configuration: one without term statistics leaves a gap in the term files, where the
  // probed count stops.
  const int numSubConfigs =
      description != nullptr ? static_cast<int>(description->subConfigs.size()) : 0;
  // Must run before the loop below, which takes the file names from physicsFldsStatisticsNames and
  // reads into the tables made ready here.
  if (description != nullptr) layOutPhysicsFields(*description);
  const bool keepsTerms = description != nullptr && description->errorAnalysis;
  // With four sub-configurations and term files 0, 1 and 3, the probe finds 2. A run that keeps
  // term statistics raises this to 4, so file 3 is read as well.
  const int numTables = keepsTerms ? std::max(numPhysics, numSubConfigs) : numPhysics;
  // Starts from empty tables, so nothing the record held before the restart mixes with the stored
  // values.
  intTermStatistics.assign(numTables, ExtrmmStatTable());
  derivedTermStatistics.assign(numTables, ExtrmmStatTable());
  for (int i = 0; i < numTables; ++i) {
    const std::string termFile = subConfigFileName(prefix, folder, "StatisticsPhysics_", i, serial);
    // Also covers a record without a description: numSubConfigs is then 0, so every index is
    // skipped here and the null pointer is not dereferenced below.
    if (i >= numSubConfigs) {
      noteSkipped(termFile, "no such sub-configuration");
      continue;
    }
    const SubConfigStatisticsLayout& sc = description->subConfigs[i];
    if (sc.numDivBasePhyFldStat > 0) {
      const std::string path =
          statisticsFileName(prefix, folder, physicsFldsStatisticsNames[i], serial);
      // A missing file is accepted, and the table stays as layOutPhysicsFields left it.
      if (canRead(path)) {
        std::ifstream in = openForReading(path);
        in >> physicsFldsStatistics[i];
      }
    }
    if (canRead(termFile)) {
      std::ifstream in = openForReading(termFile);
      // Takes up the word in front of each table, which is "IntegrationBasedTerms" for the first
      // and "DerivedTerms" for the second.
      std::string word;
      in >> word >> intTermStatistics[i] >> word >> derivedTermStatistics[i];
    } else if (keepsTerms && sc.hasPostSolAnalysis != 0) {
      // A run that keeps term statistics has its tables, restored or fresh.
      layOutTermTables(sc, static_cast<std::size_t>(i));
    }
  }
  return restored;
}


// ---- run log columns and private physics files ----

namespace {

// The clocks of the run log's time columns: "CPU" the user CPU time, "sys" the system clock.
struct LogClock {
  const char* prefix;
  int index;
};
// The index selects the clock in simTimer.times as well as the component of the time accumulators,
// so both must number the clocks alike.
const LogClock kLogClocks[2] = {{"CPU", 5}, {"sys", 0}};

double extremeOf(const ExtrmmStat& s, int c, bool maximum) {
  return c < s.numComp ? s.getExtreme(c, maximum) : 0.0;
}

// The term tables of sub-configuration i that the run log reports; null when there are none.
const ExtrmmStatTable* termTable(const std::vector<ExtrmmStatTable>& tables, std::size_t i) {
  return i < tables.size() ? &tables[i] : nullptr;
}

// Walks the term columns of sub-configuration i: for every field, integral term and summary
// request whose accumulator holds values, visit(column name stem, item, request).
template <class Visit>
void forEachTermColumn(const SubConfigStatisticsLayout& sc, int i,
                       const std::vector<ExtrmmStatTable>& intTables,
                       const std::vector<ExtrmmStatTable>& derivedTables, Visit&& visit) {
  const auto walk = [&](const char* kind, const std::vector<TermSummaryLayout>& terms,
                        const ExtrmmStatTable* table, int j) {
    // A sub-configuration without a table, or a field without a group, contributes no columns
    // instead of stopping the log.
    if (table == nullptr || j >= static_cast<int>(table->groups.size())) return;
    const ExtrmmStatGroup& group = table->groups[static_cast<std::size_t>(j)];
    for (std::size_t h = 0; h < terms.size() && h < group.items.size(); ++h) {
      // Field 2 and integral term 1 of sub-configuration 0 give the stem "0f2eI1". The
      // sub-configuration number keeps equal terms of different ones apart.
      const std::string stem =
          std::to_string(i) + "f" + std::to_string(j) + kind + std::to_string(h);
      for (const StatRequest& request : terms[h].requests) {
        const ExtrmmStatItem& item = group.items[h];
        // An accumulator without samples has no components: no column.
        if (item.select(request.state).numComp < 1) continue;
        // Header and values both come through this walk, so their columns agree in order. They
        // agree in number only if the same accumulators hold samples at both calls, since an empty
        // one is passed over.
        visit(stem, item, request);
      }
    }
  };
  const ExtrmmStatTable* intTable = termTable(intTables, static_cast<std::size_t>(i));
  const ExtrmmStatTable* derivedTable = termTable(derivedTables, static_cast<std::size_t>(i));
  // All fields of the integral terms come before any derived term, unlike the term summary file,
  // which alternates between the two for each field.
  for (int j = 0; j < sc.nFieldsForTerm; ++j) walk("eI", sc.intTermSummaries, intTable, j);
  for (int j = 0; j < sc.nFieldsForTerm; ++j) walk("eD", sc.derivedTermSummaries, derivedTable, j);
}

// The run log's leading statistics values, shared by nothing else.
struct LogCounts {
  // The zeros are the answer for a record that was never laid out: logCounts returns them
  // untouched, and ratio turns the quotients built from them into 0.
  int numP = 0;
  int numAccP = 0;
  int numEl = 0;
  int numAccEl = 0;
  int numSolves = 0;
  int numIt = 0;
};

// A record that was never laid out (no simulation in this process) has nothing to count.
bool laidOut(const ExtrmmStatTable& table) {
  return table.groups.size() == 2 &&
         table.groups[0].items.size() > PhyStatistics::pn_NIteration &&
         table.groups[1].items.size() > PhyStatistics::pt_TAllPhysics;
}

LogCounts logCounts(const ExtrmmStatTable& table) {
  LogCounts c;
  if (!laidOut(table)) return c;
  const ExtrmmStatItem& elements = entryOf(table, 0, PhyStatistics::pn_NElement);
  // Patches are counted as samples of the element entry, elements as the sum of those samples, as
  // in the patch summary.
  c.numP = elements.solved.count;
  c.numAccP = elements.accepted.count;
  c.numEl = static_cast<int>(sumOf(elements.solved, 0));
  c.numAccEl = static_cast<int>(sumOf(elements.accepted, 0));
  c.numSolves = static_cast<int>(sumOf(entryOf(table, 0, PhyStatistics::pn_NSolution).solved, 0));
  c.numIt = static_cast<int>(sumOf(entryOf(table, 0, PhyStatistics::pn_NIteration).solved, 0));
  return c;
}

}  // namespace

int PhyStatistics::acceptedElementCount() const { return logCounts(patchStatistics).numAccEl; }

// Fourteen columns, seven for each clock. writeTimeValues must keep to the same order: the
// simulation time, then its six patch times.
void PhyStatistics::writeTimeHeader(std::ostream& out) const {
  static const char* const names[7] = {"simT",   "phyT",        "phyIniT", "phyAssT",
                                       "phyLUT", "phypostSlnT", "phyOutT"};
  for (const LogClock& clock : kLogClocks)
    for (const char* name : names) out << clock.prefix << name << "\t";
}

void PhyStatistics::writeTimeValues(std::ostream& out) const {
  static const PatchTime entries[6] = {pt_TAllPhysics, pt_TInitialize, pt_TAssembly,
                                       pt_TLUSolveConvergenceCheck, pt_TPostSol, pt_TOutput};
  for (const LogClock& clock : kLogClocks) {
    // This process's simulation time only; the patch summary adds earlier segments of a restart.
    out << simTimer.times[clock.index] << "\t";
    // A record that was not laid out writes zeros instead of nothing, so the columns after these
    // stay under their headings.
    for (PatchTime entry : entries)
      out << (laidOut(patchStatistics)
                  ? sumOf(entryOf(patchStatistics, 1, entry).solved, clock.index)
                  : 0.0)
          << "\t";
  }
}

void PhyStatistics::writeAdaptHeader(std::ostream& out) const {
  static const char outcome[3] = {'n', 'r', 'c'};
  out << "totalAdaptChecks\t";
  // Nineteen columns with the total: nine counts from the first pass, then nine fractions. The
  // first name is "erA0n-erB0n". The index a runs over the rows and b within a row, the order in
  // which writeAdaptStatistics writes adaptCount4_2ErrTols.
  for (const char* suffix : {"\t", "%\t"})
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        out << "erA" << a << outcome[a] << "-erB" << b << outcome[b] << suffix;
}

void PhyStatistics::writeTermHeader(std::ostream& out, int subConfig) const {
  const StatisticsLayout& layout = requireDescription();
  std::vector<std::string> names;
  forEachTermColumn(layout.subConfigs[static_cast<std::size_t>(subConfig)], subConfig,
                    intTermStatistics, derivedTermStatistics,
                    [&](const std::string& stem, const ExtrmmStatItem& item,
                        const StatRequest& request) {
                      item.getRequestNames(request, names);
                      for (const std::string& name : names) out << stem << name << "\t";
                    });
}

void PhyStatistics::writeTermValues(std::ostream& out, int subConfig) const {
  const StatisticsLayout& layout = requireDescription();
  std::vector<double> values;
  forEachTermColumn(layout.subConfigs[static_cast<std::size_t>(subConfig)], subConfig,
                    intTermStatistics, derivedTermStatistics,
                    [&](const std::string&, const ExtrmmStatItem& item,
                        const StatRequest& request) {
                      item.getRequestValues(request, values);
                      for (double v : values) out << v << "\t";
                    });
}

// Must stay in step with writeLogValues column by column, including the conditions: the adaptation
// columns appear only once there have been checks, and the term columns only for
// hasPostSolAnalysis 1. Without a description the log ends after the general columns, which is
// allowed only while pConf is null too.
void PhyStatistics::writeLogHeader(std::ostream& out) {
  const StatisticsLayout* layout = description;
  if (layout == nullptr && pConf != nullptr) QB_FATAL(kMissingDescription);
  // The first eleven names are the counts and their ratios. The last eight are pairs of minimum
  // and average: size of all solved, size of accepted, then quality in the same way.
  static const char* const leading[19] = {
      "minTime",     "numP",        "numAccP",     "perRejP",     "numEl",
      "perRejEl",    "numSolves",   "numIt",       "elPerP",      "solvesPerP",
      "itPerP",      "minESizeAll", "aveESizeAll", "minESizeAcc", "aveESizeAcc",
      "minEQualAll", "aveEQualAll", "minEQualAcc", "aveEQualAcc"};
  for (const char* name : leading) out << name << "\t";
  writeTimeHeader(out);
  if (totalAdaptChecks > 0) writeAdaptHeader(out);
  if (layout == nullptr) return;
  for (std::size_t i = 0; i < layout->subConfigs.size(); ++i)
    if (layout->subConfigs[i].hasPostSolAnalysis == 1) writeTermHeader(out, static_cast<int>(i));
}

void PhyStatistics::writeLogValues(std::ostream& out) {
  const StatisticsLayout* layout = description;
  if (layout == nullptr && pConf != nullptr) QB_FATAL(kMissingDescription);
  const LogCounts c = logCounts(patchStatistics);
  // The rejected share is the difference over the solved count: 10 patches with 8 accepted give
  // 0.2. With no patches at all, ratio gives 0.
  out << minTime << "\t" << c.numP << "\t" << c.numAccP << "\t" << ratio(c.numP - c.numAccP, c.numP)
      << "\t" << c.numEl << "\t" << ratio(c.numEl - c.numAccEl, c.numEl) << "\t" << c.numSolves
      << "\t" << c.numIt << "\t" << ratio(c.numEl, c.numP) << "\t" << ratio(c.numSolves, c.numP)
      << "\t" << ratio(c.numIt, c.numP) << "\t";
  // Element sizes (entry 0) and qualities (entry 4): all solved, then accepted.
  for (int entry : {0, 4}) {
    const ExtrmmStatItem* item =
        entry < static_cast<int>(elementStatistics.items.size()) ? &elementStatistics.items[entry]
                                                                 : nullptr;
    for (bool acceptedOnly : {false, true}) {
      // An entry the element table does not have still fills its two columns, so the ones after it
      // do not shift.
      if (item == nullptr) {
        out << 0.0 << "\t" << 0.0 << "\t";
        continue;
      }
      const ExtrmmStat& s = acceptedOnly ? item->accepted : item->solved;
      out << extremeOf(s, 0, false) << "\t" << averageOf(s, 0) << "\t";
    }
  }
  writeTimeValues(out);
  if (totalAdaptChecks > 0) writeAdaptStatistics(out, false);
  if (layout == nullptr) return;
  for (std::size_t i = 0; i < layout->subConfigs.size(); ++i)
    if (layout->subConfigs[i].hasPostSolAnalysis == 1) writeTermValues(out, static_cast<int>(i));
}

// Opens one file per sub-configuration that has private output, named after its index and the
// serial. Later calls close the file of the previous serial first; the stream object stays the
// same, so the physics output continues in the new file.
void PhyStatistics::openPrivatePhysicsFiles(int serial, bool firstOpening) {
  const StatisticsLayout& layout = requireDescription();
  if (privatePhysicsFiles.size() < layout.subConfigs.size())
    privatePhysicsFiles.resize(layout.subConfigs.size());
  for (std::size_t i = 0; i < layout.subConfigs.size(); ++i) {
    const SubConfigStatisticsLayout& sc = layout.subConfigs[i];
    if (sc.front_energyPPType == 0) continue;
    std::ofstream& stream = privatePhysicsFiles[i];
    if (!firstOpening && stream.is_open()) stream.close();
    // Each name starts from a fresh base: makeStepFileName appends the index to it.
    std::string base = "PrivatePhysics_";
    std::string path;
    makeStepFileName(layout.outputPrefix, folderOf(layout.outputDirectory), base,
                     static_cast<int>(i), serial, path, sc.isASCII_PrivateOutput);
    // Drops error bits left from the previous file, which would otherwise outlast the close.
    stream.clear();
    // A restart that arrives at a serial already used starts that file again from empty. Binary
    // mode keeps line-end translation, on platforms that do it, from altering output that is not
    // text.
    stream.open(path, sc.isASCII_PrivateOutput ? std::ios::out | std::ios::trunc
                                               : std::ios::out | std::ios::trunc | std::ios::binary);
    // The physics' private output would be lost without a word.
    if (!stream.is_open()) QB_FATAL("cannot open the private physics file " + path + "\n");
  }
}

bool readAcceptedElementCount(const std::string& prefix, const std::string& folder, int& count) {
  const std::string path = statisticsFileName(prefix, folder, "StatisticsPatch", -1);
  // Opened directly and not through openForReading, so that a missing file is reported to the
  // caller by the result, with count left unchanged, instead of ending the run.
  std::ifstream in(path);
  if (!in.is_open()) return false;
  ExtrmmStatTable table;
  in >> table;
  // The table is a local one, so reading the end-of-run patch file does not disturb a live record.
  // The accepted elements are the sum over the accepted patches.
  count = static_cast<int>(sumOf(entryOf(table, 0, PhyStatistics::pn_NElement).accepted, 0));
  return true;
}

// Takes the count and the last serial from memory when this process ran the simulation, and
// otherwise falls back on the end-of-run patch file. The private files should be closed by then,
// which finalize does, or their last output may still sit in the stream buffers.
void PhyStatistics::postProcessPrivatePhysicsFiles(const StatisticsLayout& layout,
                                                   bool simulatedHere,
                                                   const PrivatePhysicsPostProcess& postProcess) const {
  // The count and the serial only serve the post-processing of type 2: a run without such a
  // sub-configuration neither needs nor looks for them.
  bool needed = false;
  for (const SubConfigStatisticsLayout& sc : layout.subConfigs)
    if (sc.front_energyPPType == 2) needed = true;
  if (!needed) return;
  int acceptedElements = 0;
  int lastSerial = 0;
  // 1.-2.
  if (simulatedHere) {
    QB_CHECK(!elementStatistics.items.empty(), "run statistics are not laid out");
    // Here the accepted elements are counted as samples of the first element entry, while the
    // branch for an earlier run sums the element counts stored per patch.
    acceptedElements = elementStatistics.items[0].accepted.count;
    lastSerial = lastSerialNumber;
  } else {
    if (!readAcceptedElementCount(layout.outputPrefix, layout.outputDirectory, acceptedElements))
      QB_FATAL("cannot determine the number of accepted elements, may comment out this line. this "
               "is just used to set up step size (in terms of number of accepted elements) for "
               "private physics output\n");
    // The last serial of an earlier run is not looked up, so the post-processing receives the
    // largest int, which sets no limit of its own.
    lastSerial = std::numeric_limits<int>::max();
  }
  // 3.
  for (std::size_t i = 0; i < layout.subConfigs.size(); ++i) {
    // Other nonzero types had their files opened and written too, but they stay as they are.
    if (layout.subConfigs[i].front_energyPPType != 2) continue;
    // Tested inside the loop so that a caller may pass an empty function as long as no
    // sub-configuration is of type 2.
    QB_CHECK(static_cast<bool>(postProcess),
             "the private physics files are post-processed without a post-processing\n");
    postProcess(layout.outputPrefix, layout.outputDirectory, "PrivatePhysics_",
                static_cast<int>(i), layout.statisticsInterval, lastSerial, acceptedElements);
  }
}

}  // namespace qb
