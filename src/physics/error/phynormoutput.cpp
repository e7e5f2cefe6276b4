// Comparison slots and norm names of a convergence study, the processing of integrated norm
// values and the norm table with its check of the integrated domain measure.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/error/dampedhyperbolic.h"
#include "physics/error/phynorms.h"
#include "physics/error/phyreferencesolutions.h"

namespace qb {

namespace {

// Yields for example "L2u" and "L1u". A name's position is the position of its value, so the order
// and the flags must match addVectorNorms and processFieldNorm.
void addNormNames(const ppComputeFlag& flags, const std::string& field,
                  std::vector<std::string>& names) {
  if (flags.computeL2) names.push_back("L2" + field);
  if (flags.computeL1) names.push_back("L1" + field);
}

// The three lists are parallel and are indexed by slot, so they may only grow together.
void addSlot(ppComputeFlag& flags, const std::string& name, int sln0, int sln1) {
  flags.slotNames.push_back(name);
  flags.indx0.push_back(sln0);
  flags.indx1.push_back(sln1);
}

// L2 entries are square roots of integrated squares, L1 entries integrated absolute values.
void processFieldNorm(const ppComputeFlag& flags, const std::vector<double>& raw,
                      std::vector<double>& processed, std::size_t& in, std::size_t& out) {
  // The absolute value keeps the root real should an integrated square come out slightly negative.
  // An integrated 25 becomes 5. in and out are advanced here so that the caller can go on with the
  // next field.
  if (flags.computeL2) processed[out++] = std::sqrt(std::fabs(raw[in++]));
  if (flags.computeL1) processed[out++] = raw[in++];
}

}  // namespace

// Decides which reference solutions exist for the run and leaves the slots and names to
// setComparisonNames.
void ppComputeFlag::setFromRefSln(int pTypeIn, PhyRefSln& refSln) {
  // Mode 3 stands for a mode still to be taken from the physics options. The result is written
  // back into refSln, so later readers such as computeSolidIntegrands see the resolved mode.
  if (refSln.exactSlnMode == 3) {
    if (phyConf == nullptr || phyConf->subConf.empty() || !phyConf->subConf[0])
      QB_FATAL("the exact-solution mode needs the run's first sub-configuration\n");
    const PhySubConfig& first = *phyConf->subConf[0];
    refSln.exactSlnMode = exactSolutionModeFromPhysics(first.phyFT, first.physics_options);
  }
  std::vector<std::string> names;
  int start = 0;
  int end = -1;
  if (refSln.pdeNonElliptic) {
    nonEPDEFamily::slnNames(names);
    // With start at 0 this gives four references, so slnNames has to supply at least four names
    // or, if none, leave the default ones to be made.
    end = 3;
  } else {
    // There are no reference solutions on this path: both comparison flags are cleared and the
    // range stays empty, so no reference slot is added.
    if (refSln.exactSlnMode != 0 && refSln.exactSlnMode != 2) QB_FATAL("invalid physics option\n");
    computeFEM2Reference = false;
    computeExact2Reference = false;
  }
  setComparisonNames(pTypeIn, start, end, names);
}

// Lays out the slots, then the norm names and the counts that the integrands and processNorms rely
// on. The slot and name lists are appended to and not cleared, so it is meant to run once per
// object.
void ppComputeFlag::setComparisonNames(int pTypeIn, int start, int end,
                                       const std::vector<std::string>& names) {
  computationIndexStart = start;
  computationIndexEnd = end;
  nameReferences = names;
  computeReference = computeFEM2Reference || computeExact2Reference;
  if (computeReference) {
    // The range includes both ends: 0 to 3 gives 4. A range that ends well before its start would
    // give a negative count and is taken as empty.
    numReferenceSlns = end - start + 1;
    if (numReferenceSlns < 0) numReferenceSlns = 0;
    if (nameReferences.empty())
      for (int i = start; i <= end; ++i) nameReferences.push_back("ref" + std::to_string(i));
    // The slots below name the first numReferenceSlns references.
    if (static_cast<int>(nameReferences.size()) < numReferenceSlns)
      QB_FATAL("the comparison has " + std::to_string(numReferenceSlns) +
               " reference solutions but " + std::to_string(nameReferences.size()) +
               " reference names\n");
  } else {
    numReferenceSlns = 0;
  }

  // An indx1 of -1 marks a slot with one solution. With the exact solution included, a solution's
  // number equals its slot index here (fem 0, exct 1, reference j at 2 + j), and processNorms uses
  // the numbers as slot indices.
  if (computeNorms) {
    addSlot(*this, "fem", 0, -1);
    if (computeExact) {
      addSlot(*this, "exct", 1, -1);
      if (computeReference)
        for (int j = 0; j < numReferenceSlns; ++j)
          addSlot(*this, nameReferences[static_cast<std::size_t>(j)], j + 2, -1);
    }
  }
  // The arguments are subtrahend first: a slot holds solution sln1 minus solution sln0, so
  // "fem-exct" passes 1 and then 0. With norms, four references and both comparisons, slots 0 to 5
  // are solutions, 6 is "fem-exct", 7 to 10 are "fem-" and 11 to 14 "exct-" differences.
  if (computeErrors) {
    addSlot(*this, "fem-exct", 1, 0);
    if (computeFEM2Reference)
      for (int j = 0; j < numReferenceSlns; ++j)
        addSlot(*this, "fem-" + nameReferences[static_cast<std::size_t>(j)], j + 2, 0);
    if (computeExact2Reference)
      for (int j = 0; j < numReferenceSlns; ++j)
        addSlot(*this, "exct-" + nameReferences[static_cast<std::size_t>(j)], j + 2, 1);
  }
  // Counted before the test slot is added, so that this number is also the test slot's index.
  numSlnsPhysics = static_cast<int>(slotNames.size());
  if (testIntegrals) addSlot(*this, "test", numSlnsPhysics, -1);
  numSlns = static_cast<int>(slotNames.size());

  pType = pTypeIn;
  // Names up to numNormsBase belong to values integrated at the points; names after it belong to
  // columns that processNorms derives. A solid with L2, L1, velocity norms and energies has 6 base
  // names and 10 in all.
  std::vector<std::string>& out = nameNormsProcessed;
  switch (pType) {
  case 0:
    break;
  case 1:
    addNormNames(*this, "T", out);
    if (compute_q) addNormNames(*this, "q", out);
    numNormsBase = static_cast<int>(out.size());
    break;
  case 2:
  case 3: {
    const bool solid = pType == 2;
    addNormNames(*this, solid ? "u" : "E", out);
    if (computeVSL_HEM) addNormNames(*this, solid ? "v" : "H", out);
    if (computeEnergies) {
      for (const char* n : solid ? std::vector<const char*>{"K", "U"}
                                 : std::vector<const char*>{"eE", "eH"})
        out.push_back(n);
      numNormsBase = static_cast<int>(out.size());
      for (const char* n : solid ? std::vector<const char*>{"T", "DelK", "DelU", "DelT"}
                                 : std::vector<const char*>{"eT", "DeleE", "DeleH", "DeleT"})
        out.push_back(n);
    } else {
      numNormsBase = static_cast<int>(out.size());
    }
    break;
  }
  default:
    QB_FATAL("invalid physics solution\n");
  }
  // Reached when the flags select no norm at all; slots without entries would leave nothing to
  // integrate. pType 0 has no names and is exempt.
  if (numNormsBase == 0 && pType != 0) QB_FATAL("specific physics should set this number\n");
  numNormsProcessed = static_cast<int>(nameNormsProcessed.size());
}

// Turns integrated values into reported ones, slot by slot in ascending order. The order matters,
// since a difference slot reads the finished energies of two earlier slots.
void ppComputeFlag::processNorms(const SlotValues& raw, SlotValues& processed) const {
  if (pType != 1 && pType != 2 && pType != 3) QB_FATAL("invalid physics solution\n");
  const std::size_t nSlns = static_cast<std::size_t>(numSlns);
  if (raw.size() < nSlns)
    QB_FATAL("the norm values hold " + std::to_string(raw.size()) + " slots of " +
             std::to_string(numSlns) + "\n");
  const std::size_t nb = static_cast<std::size_t>(numNormsBase);
  for (std::size_t i = 0; i < nSlns; ++i)
    if (raw[i].size() < nb)
      QB_FATAL("slot " + std::to_string(i) + " of the norm values holds " +
               std::to_string(raw[i].size()) + " values of " + std::to_string(numNormsBase) +
               "\n");
  // A table passed in with slots keeps its number of them, so it must already have numSlns. Each
  // slot is zeroed, which is why the Del columns read 0 for slots with a single solution.
  if (processed.empty()) processed.resize(nSlns);
  for (std::vector<double>& slot : processed)
    slot.assign(static_cast<std::size_t>(numNormsProcessed), 0.0);

  const std::size_t nPhysics = static_cast<std::size_t>(numSlnsPhysics);
  for (std::size_t i = 0; i < nPhysics; ++i) {
    const std::vector<double>& r = raw[i];
    std::vector<double>& p = processed[i];
    std::size_t in = 0;
    std::size_t out = 0;
    processFieldNorm(*this, r, p, in, out);
    if (pType == 1) {
      if (compute_q) processFieldNorm(*this, r, p, in, out);
      continue;
    }
    if (computeVSL_HEM) processFieldNorm(*this, r, p, in, out);
    if (!computeEnergies) continue;
    const double e1 = r[in++];
    const double e2 = r[in++];
    p[out++] = e1;
    p[out++] = e2;
    // Base values map one to one, so out equals numNormsBase here and the sum lands in the first
    // derived column. With 6 base values the energies sit at 4 and 5, the sum at 6 and the three
    // differences at 7 to 9.
    p[out++] = e1 + e2;
    if (indx1[i] >= 0) {
      // Both solutions of a difference slot come before it.
      const std::vector<double>& s0 = processed[static_cast<std::size_t>(indx0[i])];
      const std::vector<double>& s1 = processed[static_cast<std::size_t>(indx1[i])];
      p[nb + 1] = s1[nb - 2] - s0[nb - 2];
      p[nb + 2] = s1[nb - 1] - s0[nb - 1];
      p[nb + 3] = (s1[nb - 2] + s1[nb - 1]) - (s0[nb - 2] + s0[nb - 1]);
    }
  }
  // Test integrals are copied without a root, even in columns named L2, and their derived columns
  // stay zero. writeNormTable depends on this for the measure.
  for (std::size_t i = nPhysics; i < nSlns; ++i)
    for (std::size_t k = 0; k < nb; ++k) processed[i][k] = raw[i][k];
}

void ppComputeFlag::writeSlotNames(std::ostream& out) const {
  out << "computeExact\t" << computeExact << "\n";
  out << "numNormsBase\t" << numNormsBase << "\n";
  out << "nameNormsProcessed\tsz\t" << numNormsProcessed << "\n";
  for (const std::string& name : nameNormsProcessed) out << name << "\t";
  out << "computeReference\t" << (computeReference ? 1 : 0) << "\tnumReferenceSlns\t"
      << numReferenceSlns << "\n";
  out << "numSlnsPhysics\t" << numSlnsPhysics << "\tnumSlns\t" << numSlns << "\n";
  for (std::size_t i = 0; i < slotNames.size(); ++i)
    out << "\tindex" << i << "\tname\t" << slotNames[i] << "\tindx0\t" << indx0[i] << "\tindx1\t"
        << indx1[i] << "\n";
}

void ppComputeFlag::write(std::ostream& out) const {
  writeOutputFlags(out);
  writeSlotNames(out);
}

// Writes one row per slot and returns false only when the measure check fails; a table for which
// the check is skipped counts as passed.
bool ppComputeFlag::writeNormTable(const SlotValues& raw, std::ostream& out, bool withLabels,
                                   const std::string& title, double measureIn,
                                   const std::string& name, std::ostream* err) const {
  SlotValues processed;
  processNorms(raw, processed);
  // The setting stays on the stream after the return. Twenty digits are more than the 17 a double
  // needs to be read back exactly.
  out.precision(20);
  out << "\n";
  if (!title.empty()) out << title << "\n";
  for (std::size_t d = 0; d < static_cast<std::size_t>(numSlns); ++d) {
    for (std::size_t e = 0; e < processed[d].size(); ++e) {
      if (withLabels) out << nameNormsProcessed[e] << "-" << slotNames[d] << "\t";
      out << processed[d][e] << "\t";
    }
    out << "\n";
  }
  if (!testIntegrals) return true;
  // A measureIn of -1, to within 0.001, says that no measure is known, and the check is skipped.
  if (std::fabs(measureIn + 1.0) < 0.001) return true;
  // The test slot's first value integrates 1: the measure of the domain.
  const double computed = processed[static_cast<std::size_t>(numSlnsPhysics)][0];
  const double diff = std::fabs(computed - measureIn);
  const double scale = std::max(std::fabs(computed), std::fabs(measureIn));
  // Multiplying by scale instead of dividing lets two zero measures pass and keeps the ratio below
  // free of a division by zero. For 2 given and 2.00001 computed, the difference 1e-5 exceeds
  // about 2e-6 and is reported.
  if (diff > 1e-6 * scale) {
    auto report = [&](std::ostream& s) {
      s << name << "\tmeasureIn\t" << measureIn << "\tmeasureComputed\t" << computed
        << "\terror\t" << diff << "\tratio\t" << diff / scale << "\n";
    };
    if (err != nullptr) report(*err);
    out << "error\t" << 1 << "\t";
    report(out);
    return false;
  }
  out << "error\t" << 0 << "\n";
  return true;
}

bool ppComputeFlag::writeNormTableOf(const std::vector<const NormIntegralSource*>& results,
                                     std::ostream& out, bool withLabels, const std::string& title,
                                     double measureIn, const std::string& name,
                                     std::ostream* err) const {
  // No results means no table and no failure. Otherwise only the first source is read, so it must
  // already hold the integrated values of the whole domain.
  if (results.empty()) return true;
  if (results.front() == nullptr) QB_FATAL("the norm table has no integration result to read\n");
  return writeNormTable(results.front()->integratedRawValues(), out, withLabels, title, measureIn,
                        name, err);
}

}  // namespace qb
