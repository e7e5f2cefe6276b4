/*
 * Runs the end-of-run energy post-processing and writes its results as tab-separated text. The
 * driver stores the run's names and steps in members, passes the numbered input files to
 * processPhysicsFile until one is missing, then calls writeEnergies for the energies file and
 * finalizeFronts for the front files. Paths are built from those members, so they must be set
 * before anything is written. The block writers leave the sums as they are, while finalizeFronts
 * turns front values into running totals in place and so must run once, after the last input.
 */
#include "physics/postprocess/energyoutput.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"

namespace qb {

namespace {

std::string folderOf(const std::string& folder) { return folder.empty() ? "." : folder; }

// Truncates an existing file of that name. A failure to open stops the process with the path in
// the message, so callers use the returned stream without testing it.
std::ofstream openOutput(const std::string& path, const char* what) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) QB_FATAL(std::string("cannot open the ") + what + " " + path + "\n");
  return out;
}

// name, a tab, label, a tab, value and a tab.
void entry(std::ostream& out, const std::string& name, const std::string& label, double value) {
  out << name << "\t" << label << "\t" << value << "\t";
}

void writeStatisticLine(std::ostream& out, const char* name, const char* label,
                        const EnergyStatistic& s) {
  out << name << "\t" << label << "\t";
  s.write(out, true);
  out << "\n";
}

}  // namespace

// ---- file names ----

std::string PostProcessBaseEnergies::energiesFileName(int k) const {
  return makeFileName(runName, outputBaseName, k, "txt", folderOf(outputDirectory),
                      std::string("Final"));
}

std::string PostProcessBaseEnergies::frontsFileName() const {
  return makeFileName(runName, prefix + std::to_string(subConfigIndex) + "_out" + "_Fronts__", -1,
                      "txt", folderOf(outputDirectory), std::string("Final"));
}

// Index and name both go into the file name, so two fronts with the same name still get different
// files: front 1 named K gives Fronts_Detailed_1K_. j must be a valid index of frontNames.
std::string PostProcessBaseEnergies::detailedFrontFileName(int j) const {
  return makeFileName(runName,
                      prefix + std::to_string(subConfigIndex) + "_out" + "_Fronts_Detailed_" +
                          std::to_string(j) + frontNames[static_cast<std::size_t>(j)] + "_",
                      -1, "txt", folderOf(outputDirectory), std::string("Final"));
}

// ---- the driver ----

std::ostream& PostProcessBaseEnergies::processPhysicsOutput(
    const std::string& runNameIn, const std::string& outputDirectoryIn, const std::string& prefixIn,
    int subConfigIndexIn, int serialStep, int maxSerial, int outputStepIn, bool hasExactSolutionIn,
    bool text, int numLevels) {
  std::ostream& out = console();
  // 1.
  prefix = prefixIn;
  runName = runNameIn;
  outputDirectory = outputDirectoryIn;
  subConfigIndex = subConfigIndexIn;
  outputBaseName = prefix + std::to_string(subConfigIndex) + "_out" + "_Energies_";
  // A step of 0 would divide by zero or never advance.
  if (outputStepIn < 1) {
    std::cerr << "energy post-processing: output step " << outputStepIn << " becomes 1\n";
    outputStepIn = 1;
  }
  if (serialStep < 1) {
    std::cerr << "energy post-processing: serial step " << serialStep << " becomes 1\n";
    serialStep = 1;
  }
  outputStep = outputStepIn;
  hasExactSolution = hasExactSolutionIn;
  // 2.
  if (hasExactSolution) {
    // One entry is added to numLevels, so 3 levels ask for entries 0 to 3. A count below 1 leaves
    // the fronts without levels.
    for (FrontAccumulator& f : fronts) {
      if (numLevels >= 1) f.setLevels(numLevels + 1, true);
      else f.setLevels(0, false);
    }
  }
  // 3. The last serial may be the largest int: count in 64 bits.
  for (std::int64_t s = 0; s <= maxSerial; s += serialStep) {
    out << "\tprocessing patchSerialNumber = \t" << s << std::endl;
    std::string base = prefix;
    std::string name;
    makeStepFileName(runName, folderOf(outputDirectory), base, subConfigIndex,
                     static_cast<int>(s), name, text);
    // With a serial step of 10 and files for 0, 10 and 30, the loop ends at 20 and does not reach
    // 30.
    std::ifstream in(name, text ? std::ios::in : std::ios::in | std::ios::binary);
    // The series ends at the first file that is not there.
    if (!in.is_open()) break;
    out << "\t\treading and processing physics file " << name << "\t\t";
    processPhysicsFile(in, text, name);
    out << "finished\n";
  }
  // 4.
  out << "\tstart final output ... \n";
  writeEnergies(-1);
  // 5.
  out << "\tstart final exact solution ... \n";
  // Must follow the loop: it accumulates the levels in place, so input added later would be
  // missing from the higher levels.
  finalizeFronts();
  out << "\tend final exact solution and PostProcessBaseEnergies::processPhysicsOutput\n";
  return out;
}

// ---- energies ----

void PostProcessBaseEnergies::writeEnergies(int n) const {
  const int step = outputStep > 0 ? outputStep : 1;
  // n is an element count and step the distance between periodic files: n = 250 with step 100
  // gives k = 2. An n below 1 selects the name of the final file.
  const int k = n < 1 ? -1 : n / step;
  const std::string path = energiesFileName(k);
  std::ofstream out = openOutput(path, "energies file");
  out.precision(16);
  out << "version\t" << 1 << "\n";
  out << "n_ex\t" << n_ex << "\tn_et\t" << n_et << "\tn_es\t" << n_es << "\tnumErrScalars\t"
      << numErrScalars << "\n";
  out << "elementCount\t" << (n >= 0 ? n : elementCount) << "\n";
  writeEnergyBlocks(out, *this);
  out << "\n";
}

// Starts from a copy of fem, so the term pointer and the counts carry over, then subtracts exact
// field by field. Kind 2 marks the result as a difference, which makes writeBalanceBlock print
// sums and no maxima. Array entries beyond the end of the exact array keep their fem value.
EnergyBalanceAccumulator energyBalanceDifference(const EnergyBalanceAccumulator& fem,
                                                 const EnergyBalanceAccumulator& exact) {
  EnergyBalanceAccumulator d = fem;
  d.kind = 2;
  const auto subtract = [](std::vector<double>& a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] -= b[i];
  };
  subtract(d.in, exact.in);
  subtract(d.loss, exact.loss);
  subtract(d.exIn, exact.exIn);
  subtract(d.es, exact.es);
  d.inTotal -= exact.inTotal;
  d.lossTotal -= exact.lossTotal;
  d.exTotal -= exact.exTotal;
  d.gainTotal -= exact.gainTotal;
  d.Nin -= exact.Nin;
  d.Nloss -= exact.Nloss;
  d.Nout -= exact.Nout;
  const auto difference = [](EnergyStatistic& a, const EnergyStatistic& b) {
    // The sum is saved before a is reset. The maximum of a difference can't be derived from two
    // separate maxima, so the other fields go back to their defaults.
    const double sum = a.sum - b.sum;
    a = EnergyStatistic();
    a.sum = sum;
  };
  difference(d.PDsBdy, exact.PDsBdy);
  difference(d.PDsIfc, exact.PDsIfc);
  difference(d.PDsTtl, exact.PDsTtl);
  difference(d.NumDiss, exact.NumDiss);
  difference(d.TotDiss, exact.TotDiss);
  return d;
}

void writeEnergyBlocks(std::ostream& out, const PostProcessBaseEnergies& e) {
  // 1.
  out << "fem\n";
  writeBalanceBlock(out, e.fem);
  out << "\n";
  // 2.-5.
  writeStatisticLine(out, "err", "\\Delta", e.err);
  writeStatisticLine(out, "errInf", "\\Delta_{\\mathrm{i}}", e.errInf);
  writeStatisticLine(out, "errInt", "\\Delta_{\\mathrm{I}}", e.errInt);
  writeStatisticLine(out, "errB", "\\Delta_{\\mathrm{B}}", e.errB);
  // 6.-7.
  const PPEnergyBalanceTerms* b = e.balanceTerms;
  // Terms are matched to errEt by index. Without a term the name columns are written empty, so the
  // statistic stays in the same column.
  for (std::size_t i = 0; i < e.errEt.size(); ++i) {
    const PPEnergyTerm* term = b != nullptr && i < b->etTerms.size() ? &b->etTerms[i] : nullptr;
    out << "err" << (term ? term->name : std::string()) << "\t"
        << (term ? term->nameLatex : std::string()) << "\t";
    e.errEt[i].write(out, true);
    out << "\n";
  }
  out << "err" << (b ? b->name_ex : std::string()) << "\t" << (b ? b->name_exLatex : std::string())
      << "\t";
  e.errEx.write(out, true);
  out << "\n";
  // 8.
  if (e.hasExactBlock) {
    out << "exact\n";
    writeBalanceBlock(out, e.exact);
    out << "\n";
    out << "fem-exact\n";
    writeBalanceBlock(out, energyBalanceDifference(e.fem, e.exact));
    out << "\n";
  }
  // 9.
  out << e.numErrScalars << "\n";
  // Runs over errScalars, not numErrScalars; both name lists are read with the same index and must
  // be at least as long.
  for (std::size_t k = 0; k < e.errScalars.size(); ++k) {
    out << e.errScalarNames[k] << "\t" << e.errScalarNamesLatex[k] << "\t";
    e.errScalars[k].write(out, true);
    out << "\n";
  }
}

void writeBalanceBlock(std::ostream& out, const EnergyBalanceAccumulator& acc) {
  static const PPEnergyBalanceTerms unnamed;
  const PPEnergyBalanceTerms& b = acc.terms != nullptr ? *acc.terms : unnamed;
  // A term entry needs both a value and a name, so the shorter list sets the count: 3 values and 2
  // terms write 2 entries. acc.loss is read with the same index and must be as long as acc.in.
  const std::size_t nEt = std::min(acc.in.size(), b.etTerms.size());
  const std::size_t nEx = std::min(acc.exIn.size(), b.exTerms.size());
  // 1.
  for (std::size_t i = 0; i < nEt; ++i)
    entry(out, b.etTerms[i].name + "in", b.etTerms[i].nameLatex + "^i", acc.in[i]);
  entry(out, b.name_et + "in", b.name_etLatex + "^i", acc.inTotal);
  for (std::size_t j = 0; j < nEx; ++j)
    entry(out, b.exTerms[j].name + "in", b.exTerms[j].nameLatex + "^i", acc.exIn[j]);
  // With a single e_x term the total would repeat the entry just written.
  if (acc.n_ex > 1) entry(out, b.name_ex + "in", b.name_exLatex + "^i", acc.exTotal);
  entry(out, b.name_es + "in", b.name_esLatex + "^i", acc.gainTotal);
  out << "Nin\t" << "\tN^i\t" << acc.Nin << "\n";
  // 2.
  for (std::size_t i = 0; i < nEt; ++i)
    entry(out, b.etTerms[i].name + "loss", b.etTerms[i].nameLatex + "^l", acc.loss[i]);
  entry(out, b.name_et + "loss", b.name_etLatex + "^l", acc.lossTotal);
  out << "Nloss\t" << "N^l\t" << acc.Nloss << "\n";
  // 3.
  for (std::size_t i = 0; i < nEt; ++i)
    entry(out, b.etTerms[i].name + "out", b.etTerms[i].nameLatex + "^o", acc.in[i] - acc.loss[i]);
  // The out values are derived here as in minus loss: 5 in and 2 lost give 3 out.
  entry(out, b.name_et + "out", b.name_etLatex + "^o", acc.inTotal - acc.lossTotal);
  out << "N" << "out\t" << "N^o\t" << acc.Nin - acc.Nloss << "\n";
  // 4.
  if (acc.kind != 2) {
    // Kinds other than 2 carry full statistics. The return leaves the last line open, as the kind
    // 2 branch below does, and writeEnergyBlocks closes it.
    writeStatisticLine(out, "PDsBdy", "\\Delta_\\mathrm{B}", acc.PDsBdy);
    writeStatisticLine(out, "PDsIfc", "\\Delta_\\mathrm{I}", acc.PDsIfc);
    writeStatisticLine(out, "PDsTtl", "\\Delta_{\\mathrm{BI}}", acc.PDsTtl);
    writeStatisticLine(out, "NumDiss", "\\Delta_*", acc.NumDiss);
    out << "TotDiss\t" << "\\Delta_\\mathrm{t}\t";
    acc.TotDiss.write(out, true);
    return;
  }
  // 5.
  out << "PDsBdy\t" << "\\Delta_\\mathrm{B}\t" << "sum\t" << acc.PDsBdy.sum;
  out << "\tPDsIfc\t" << "\\Delta_\\mathrm{I}\t" << "sum\t" << acc.PDsIfc.sum;
  out << "\tPDsTtl\t" << "\\Delta_{\\mathrm{BI}}\t" << "sum\t" << acc.PDsTtl.sum;
  out << "\nNumDiss\t" << "\\Delta_*\t" << "sum\t" << acc.NumDiss.sum;
  out << "\nTotDiss\t" << "\\Delta_\\mathrm{t}\t" << "sum\t" << acc.TotDiss.sum;
}

// ---- fronts ----

namespace {

// Finds the largest level value and the first level that has it: 1, 3, 3 gives 3 at level 1.
// Starting from the lowest double lets negative values win too. Without levels frontsMax keeps
// that starting value and the index stays 0.
void completeFront(FrontAccumulator& f) {
  f.frontsMax = std::numeric_limits<double>::lowest();
  f.frontsArgMax = 0;
  for (int l = 0; l < f.numLevels(); ++l) {
    if (f.fronts[static_cast<std::size_t>(l)] > f.frontsMax) {
      f.frontsMax = f.fronts[static_cast<std::size_t>(l)];
      f.frontsArgMax = l;
    }
  }
  f.total = f.errD + f.frontsMax;
}

}  // namespace

// Does nothing without an exact solution. Otherwise it completes the base fronts first, then the
// added ones built from them, and writes the files last.
void PostProcessBaseEnergies::finalizeFronts() {
  if (!hasExactSolution) return;
  // 1.
  for (int i = 0; i < numFrontTerms; ++i) {
    FrontAccumulator& f = fronts[static_cast<std::size_t>(i)];
    // Turns per-level values into running totals: 1, 2, 3 becomes 1, 3, 6. Added fronts need no
    // such pass, since the sum of two running totals is already one.
    for (std::size_t l = 1; l < f.fronts.size(); ++l) f.fronts[l] += f.fronts[l - 1];
    completeFront(f);
  }
  // 2.
  for (int a = 0; a < numAddedFrontTerms; ++a) {
    const std::vector<std::pair<int, bool>>& operands =
        energyTerms->addedFrontIndices[static_cast<std::size_t>(a)];
    if (operands.size() != 2) QB_FATAL("Not two front error terms are added\n");
    const FrontAccumulator* parts[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
      const int index = operands[static_cast<std::size_t>(k)].first;
      const bool base = operands[static_cast<std::size_t>(k)].second;
      // An added front may refer only to added fronts before it, because the slots are filled in
      // order of a and a later one is not yet computed.
      const int limit = base ? numFrontTerms : a;
      if (index < 0 || index >= limit)
        QB_FATAL("added front " + std::to_string(a) + " names " +
                 (base ? "base front " : "added front ") + std::to_string(index) + " of " +
                 std::to_string(limit) + "\n");
      // Added fronts follow the base ones: with 3 base fronts, added front 1 is at slot 4.
      parts[k] = &fronts[static_cast<std::size_t>(base ? index : numFrontTerms + index)];
    }
    FrontAccumulator sum;
    sum.vol = parts[0]->vol + parts[1]->vol;
    sum.outFront = parts[0]->outFront + parts[1]->outFront;
    sum.inflowsStar = parts[0]->inflowsStar + parts[1]->inflowsStar;
    sum.inflows = parts[0]->inflows + parts[1]->inflows;
    sum.errD = parts[0]->errD + parts[1]->errD;
    sum.setLevels(parts[0]->numLevels(), true);
    // Levels the second front never reached are 0.
    for (std::size_t l = 0; l < sum.fronts.size(); ++l) {
      const double second = l < parts[1]->fronts.size() ? parts[1]->fronts[l] : 0.0;
      sum.fronts[l] = parts[0]->fronts[l] + second;
    }
    // The maximum is searched again in the summed levels, not added up from the operands: 1, 3
    // plus 4, 1 gives 5, 4 with maximum 5, not 7.
    completeFront(sum);
    fronts[static_cast<std::size_t>(numFrontTerms + a)] = sum;
  }
  // 3.
  {
    const std::string path = frontsFileName();
    std::ofstream out = openOutput(path, "fronts file");
    out.precision(16);
    out << "version\t" << 1 << "\n";
    for (int j = 0; j < numTotalFronts; ++j) {
      const FrontAccumulator& f = fronts[static_cast<std::size_t>(j)];
      out << frontNames[static_cast<std::size_t>(j)] << "\t"
          << frontNamesLatex[static_cast<std::size_t>(j)] << "\t";
      out.precision(15);
      // loc pairs the level of the maximum with the last level index: 4 levels with the maximum at
      // 2 give 2 / 3.
      out << "vol\t" << f.vol << "\toutFront\t" << f.outFront << "\tinflowsStar\t" << f.inflowsStar
          << "\tinflows\t" << f.inflows << "\terrD\t" << f.errD << "\tfronts\tval\t" << f.frontsMax
          << "\tloc\t" << f.frontsArgMax << " / " << f.numLevels() - 1 << "\ttotal\t" << f.total
          << "\n";
    }
  }
  // 4.
  for (int j = 0; j < numTotalFronts; ++j) {
    const FrontAccumulator& f = fronts[static_cast<std::size_t>(j)];
    const std::string path = detailedFrontFileName(j);
    std::ofstream out = openOutput(path, "detailed front file");
    out.precision(16);
    out << "numFronts\n" << f.numLevels() << "\n";
    for (int l = 0; l < f.numLevels(); ++l)
      out << l << "\t" << f.fronts[static_cast<std::size_t>(l)] << "\n";
  }
}

// A null balanceTerms falls back to a default-built object for the names. n_exOut counts the total
// as an extra output when there are two or more e_x terms: n_ex = 3 gives 4, while 0 or 1 gives 1.
// This matches writeBalanceBlock, which writes the e_x total from two terms on.
void PostProcessBaseEnergies::writeFrontNumbersNames(std::ostream& out) const {
  static const PPEnergyBalanceTerms unnamed;
  const PPEnergyBalanceTerms& b = balanceTerms != nullptr ? *balanceTerms : unnamed;
  // 1.-2.
  out << "numTotalFronts\t" << numTotalFronts << "\tfrontNames\t" << "\n";
  for (std::size_t j = 0; j < frontNames.size(); ++j)
    out << "\t" << frontNames[j] << "\t" << frontNamesLatex[j];
  out << "\n";
  // 3.
  out << "n_etOut\t" << n_et << "\t" << "n_et\t" << n_et << "\tname_et\t" << b.name_et
      << "\tnames_ets\n\t";
  for (const PPEnergyTerm& t : b.etTerms) out << "\t" << t.name;
  out << "\n";
  // 4.
  out << "n_exOut\t" << (n_ex < 2 ? 1 : n_ex + 1) << "\t" << "n_ex\t" << n_ex << "\tname_ex\t"
      << b.name_ex << "\tnames_exs\n\t";
  for (const PPEnergyTerm& t : b.exTerms) out << "\t" << t.name;
  out << "\n";
  // 5.
  out << "n_esOut\t" << 1 << "\t" << "n_es\t" << n_es << "\tname_es\t" << b.name_es
      << "\tnames_ess\n\t";
  for (const PPEnergyTerm& t : b.esTerms) out << "\t" << t.name;
  out << "\n";
}

}  // namespace qb
