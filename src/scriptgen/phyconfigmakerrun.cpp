// What a run takes from its generated script (mesh name, orders) and what the script adds to the
// end of its run (its run-log columns and the ended-script summary).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/filenames.h"
#include "scriptgen/phyconfigmaker.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

bool opensForReading(const std::string& name) { return std::ifstream(name).is_open(); }

}  // namespace

// Leaves meshName untouched when there is no script version (version below 0) or when cme_hp data
// is present. Otherwise cme_flgDat data decides the name, and without it the name is built from
// dimension and resolution.
void PhyConfigMaker::setInputMeshName(std::string& meshName, ScaleSpecs& scaleSpecs) const {
  if (version < 0 || genFlgVal.count(cme_hp) != 0) return;
  if (genFlgVal.count(cme_flgDat) != 0) {
    setInputMeshNameFromFlagData(meshName, scaleSpecs);
    return;
  }
  const std::string materialPrefix = "inputMesh/C/CMat2_";
  std::string name = "inputMesh/";
  // With dimension 2 and resolution 16 the stem is "inputMesh/C/CMat2_2_16" if the incoming name
  // starts with the material prefix, else "inputMesh/C/C2_16". A name shorter than the prefix
  // simply compares unequal.
  name += meshName.compare(0, materialPrefix.size(), materialPrefix) == 0 ? "C/CMat2_" : "C/C";
  name += std::to_string(dimension) + "_" + std::to_string(resolution);
  // The order matters when both formats exist: the .meshn file wins. With neither, the run stops
  // here instead of going on with a name that cannot be opened.
  if (opensForReading(name + ".meshn")) meshName = name + ".meshn";
  else if (opensForReading(name + "_N.txt")) meshName = name + "_N.txt";
  else QB_SCRIPT_ERROR("cannot open C input file name in any of the formats _N.txt or .meshn");
}

void PhyConfigMaker::setInputMeshNameFromFlagData(std::string& meshName,
                                                  ScaleSpecs& scaleSpecs) const {
  const auto entry = genFlgVal.find(cme_flgDat);
  if (entry == genFlgVal.end()) return;
  const genFlgValSet& sets = entry->second;
  std::string suffix;
  // A data set acts in one of two ways: it adds a piece to the file name, or it keeps the mesh and
  // changes the scale factors of its slot.
  for (const auto& keyed : sets.gFlgVals) {
    const int key = keyed.first;
    const genFlgDataSet& data = keyed.second;
    bool found = false;
    // Mesh-variant data sets start their first flag set with 6.
    if (sets.getFlag(found, key, 0, 0, 0) != 6 || !found) continue;
    const int tag = sets.getFlag(found, key, 0, 1, 0);
    const int slot = sets.getFlag(found, key, 0, 3, 0);
    const int scaling = sets.getFlag(found, key, 2, 0, 0);
    if (!found || scaling == 0) {
      // The index falls back to 0 when the list is missing or loc lies outside it. Tag 3 with
      // index 2 adds "_ind3v2".
      int index = 0;
      if (!data.indices.empty() && data.loc >= 0 &&
          static_cast<std::size_t>(data.loc) < data.indices[0].size())
        index = data.indices[0][static_cast<std::size_t>(data.loc)];
      suffix += "_ind" + std::to_string(tag) + "v" + std::to_string(index);
      continue;
    }
    if (scaling != 1) continue;
    auto slotSpecs = scaleSpecs.find(slot);
    // A new slot starts with neutral factors, so whatever the steps below skip leaves that
    // direction unscaled.
    if (slotSpecs == scaleSpecs.end())
      slotSpecs = scaleSpecs.emplace(slot, std::array<double, 4>{{1.0, 1.0, 1.0, 1.0}}).first;
    std::array<double, 4>& factors = slotSpecs->second;
    bool valueFound = false;
    const double v = sets.getVal(valueFound, key, -1, 0);
    // How the value applies: 0 (or none) to all four factors, 1 through the fixed values.
    const int scaleMode = sets.getFlag(found, key, 2, 1, 0);
    if (scaleMode == 0) {
      // A value of practically zero is ignored, because as a factor it would flatten the mesh.
      if (valueFound && std::fabs(v) > 1e-50) factors.fill(v);
    } else if (scaleMode == 1) {
      if (!valueFound) continue;
      const std::vector<double>* fixed =
          data.fixedVals.empty() || data.fixedVals[0].empty() ? nullptr : &data.fixedVals[0][0];
      // Fixed values that are zero or negative leave their factor alone. In a new slot, fixed
      // values {2, 0, 1} with v = 3 give {6, 1, 3, 1}.
      for (std::size_t i = 0; fixed != nullptr && i < factors.size() && i < fixed->size(); ++i)
        if ((*fixed)[i] > 0.0) factors[i] = (*fixed)[i] * v;
    }
  }
  // Data sets that just scale leave no suffix, so the mesh file keeps its name.
  if (suffix.empty()) return;
  std::string renamed;
  makeOutputFileName(renamed, meshName, "", "", "", false, "", suffix, "", "");
  meshName = renamed;
}

int PhyConfigMaker::getHpPolyOrder() const {
  const auto entry = genFlgVal.find(cme_hp);
  if (entry == genFlgVal.end()) return -1;
  bool found = false;
  const double v = entry->second.getVal(found, 1);
  if (!found) return -1;
  // The 0.1 absorbs a value stored slightly below a whole number: 2.95 gives floor(3.05) = 3,
  // while 2.5 gives 2.
  return static_cast<int>(v >= 0.0 ? std::floor(v + 0.1) : std::floor(0.1 - v));
}

void PhyConfigMaker::FinalizeSimulation() const {
  // The script number has four digits here, as the batch tools expect.
  const char* const form = "%s_%04d_%04d_Summary.txt";
  // This first call writes nothing and returns the length; the extra character below holds the
  // terminator and is cut off again by the resize.
  const int size = std::snprintf(nullptr, 0, form, "config/EndedScript", version, scriptNumber);
  std::string name(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(&name[0], name.size(), form, "config/EndedScript", version, scriptNumber);
  name.resize(static_cast<std::size_t>(size));
  std::ofstream out(name);
  if (!out.is_open()) QB_SCRIPT_ERROR("cannot create the ended-script summary " + name + "\n");
  printCostsLine(out);
  // Buffered text may fail just when it reaches the disk, so the stream is flushed before its
  // state is tested.
  out.flush();
  if (!out) QB_SCRIPT_ERROR("cannot write the ended-script summary " + name + "\n");
}

void PhyConfigMaker::printRunLogHeader(std::ostream& out) const {
  out << "version\t"
      << "scriptNumber\t";
  // Two columns per entry, in the order in which printRunLogRow writes val and index. Change both
  // together, or the columns shift against their headings.
  for (const genIndexEntry& entry : indices4Run) out << entry.name << "v\t" << entry.name << "I\t";
}

void PhyConfigMaker::printRunLogRow(std::ostream& out) const {
  out << version << "\t" << scriptNumber << "\t";
  for (const genIndexEntry& entry : indices4Run) out << entry.val << "\t" << entry.index << "\t";
}

}  // namespace qb
