/*
 * Reads one descriptor-data block of a sub-configuration and then answers queries about it for a
 * given cell descriptor. Reading fixes the frames first, then the descriptors and the raw load
 * kind, and last derives the load case and loads the polynomial or sine-mode file that the kind
 * calls for. The lookups walk a chain of fallback entries in the flag-data set, while the
 * evaluations go by the descriptor's own flag. Both depend on the set being active: the lookups
 * then return its numbers and otherwise icbcNo. The spatial dimension has to be set before
 * reading, because the generated-load fields are constructed with it.
 */
#include "config/phydescriptordata.h"

#include <cstdlib>
#include <fstream>
#include <istream>
#include <ostream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// Values of the block follow one free label word each.
void skipLabel(std::istream& in) {
  // The word is dropped without being compared to anything, so values are matched by position: a
  // label left out of the block shifts what is read after it.
  std::string label;
  in >> label;
}

int labelledInt(std::istream& in) {
  skipLabel(in);
  return readValueOrFatal<int>(in);
}

// Extraction stops at white space, so a file name read this way cannot contain blanks.
std::string labelledWord(std::istream& in) {
  skipLabel(in);
  std::string word;
  in >> word;
  return word;
}

fCrdSys labelledFrame(std::istream& in) {
  const int code = labelledInt(in);
  // The range test comes before the cast, so the frame members only receive codes from cartSys up
  // to rotNotDecided.
  if (code < cartSys || code > rotNotDecided)
    QB_FATAL("descriptor data: frame code " + std::to_string(code) + " is not 0, 1 or 2\n");
  return static_cast<fCrdSys>(code);
}

// The generated-load file of a block; a name that does not open stops the run.
std::ifstream openGeneratedLoad(const std::string& name) {
  std::ifstream file(name);
  if (!file) QB_FATAL("cannot open the generated-load file \"" + name + "\"\n");
  return file;
}

const char* const kMeshC3Prefix = "inputMesh/C/C3";

} // namespace

const FlagDataEntry* PhyDescriptorData::findFlagData(const FlagDataGroup& group,
                                                     flagDataKeyT dataType, int key) {
  // The qb:: qualifier is needed: inside the class the member name hides the free function, and an
  // unqualified call would recurse into this method without end.
  return qb::findFlagData(group, dataType, key);
}

// The two block forms differ in order as well as content. The old form gives descriptors, load
// kind and file name; the v1 form gives the file name first and takes the kind and the descriptors
// from the flag-data set. Both leave rawKind and fileName filled for setUpGeneratedLoad.
void PhyDescriptorData::read(std::istream& in, const DescriptorDataRunContext& run) {
  const std::string header = readCommentedToken(in);
  const bool oldForm = header == "PhyDescriptorData";
  if (!oldForm && header != "PhyDescriptorData_v1")
    QB_FATAL("\"PhyDescriptorData\" does not start with PhyDescriptorData!\n");
  crdSysBC = labelledFrame(in);
  crdSysSource = labelledFrame(in);
  crdSysMatProp = labelledFrame(in);

  int rawKind = 0;
  std::string fileName;
  if (oldForm) {
    const int count = labelledInt(in);
    // A count of zero or less reads no descriptors and goes straight on to the load kind; the
    // run's own descriptors can then fill the list further down.
    if (count > 0) {
      checkInputCount(count, "descriptor data", "descriptors");
      pDescriptors.assign(static_cast<std::size_t>(count), GPDescriptor());
      for (GPDescriptor& desc : pDescriptors) {
        // Here the label stands before each descriptor, not just once before the list.
        skipLabel(in);
        in >> desc;
      }
    }
    rawKind = labelledInt(in);
    fileName = labelledWord(in);
  } else {
    fileName = labelledWord(in);
    if (readCommentedToken(in) != "flagDataSet")
      QB_FATAL("invalid beginning to reading of tensorFldDataSet\n");
    in >> tensorFldDataSet;
    rawKind = tensorFldDataSet.group.number;
    pDescriptors.clear();
    // Only the keys of the material-data subgroup matter here: a set with entries under keys 1 and
    // 4 yields two descriptors with flags 1 and 4. Without that subgroup the list stays empty.
    const auto sub = tensorFldDataSet.group.subGroups.find(fdk_matData);
    if (sub != tensorFldDataSet.group.subGroups.end()) {
      for (const auto& [key, entry] : sub->second.entries) {
        (void)entry;
        pDescriptors.emplace_back();
        pDescriptors.back().setFlag(key);
      }
    }
  }

  // Meshes of the C3 family number their bulk region 3 where the files say 1.
  if (run.spaceDim == 3 && run.inputGeometryFileName.compare(0, 14, kMeshC3Prefix) == 0) {
    // This runs before the fallback below, so only descriptors named by the block are renumbered;
    // those taken from the run keep their flags.
    for (GPDescriptor& desc : pDescriptors)
      if (desc.getFlag() == 1) desc.setFlag(3);
  }
  if (pDescriptors.empty()) pDescriptors = run.descriptorsOfSpaceDim;

  setUpGeneratedLoad(rawKind, fileName, run);
}

// Splits the raw kind into genLoadT and icbcNo. Kind 1 gives 1 and 1 with a polynomial file, kinds
// 2 and 3 give 2 and 2 with a sine-mode file, and kind 11 or -11 gives genLoadT 0 and icbcNo 11
// without a file. Kind 0, or a kind from 1 to 3 with the file name NONE, sets genLoadT to 0 and
// leaves icbcNo as it was.
void PhyDescriptorData::setUpGeneratedLoad(int rawKind, const std::string& fileName,
                                           const DescriptorDataRunContext& run) {
  loadTypeNumber = rawKind;
  int g = rawKind;
  bool boundarySupplement = false;
  // Kind 3 is kind 2 plus the boundary supplement. Folding it here lets both share one branch
  // below, with the flag keeping the difference.
  if (g == 3) {
    g = 2;
    boundarySupplement = true;
  }
  // Negative kinds select a load case by magnitude, so -1 means case 1 without a polynomial file,
  // unlike kind 1.
  if (g > 3 || g < 0) {
    icbcNo = std::abs(g);
    genLoadT = 0;
  } else {
    genLoadT = fileName == "NONE" ? 0 : g;
    if (genLoadT == 1) {
      icbcNo = 1;
      std::ifstream file = openGeneratedLoad(fileName);
      polySolnFld = std::make_unique<PolyFields>(crdSpaceDim);
      file >> *polySolnFld;
    } else if (genLoadT == 2) {
      icbcNo = 2;
      std::ifstream file = openGeneratedLoad(fileName);
      genLoadData = std::make_unique<SineModeFields>(crdSpaceDim);
      file >> *genLoadData;
      if (boundarySupplement) {
        // The tables are demanded only for kind 3, and the registration follows the reading of the
        // file so that the mode data is already in place.
        if (run.reflectionBndryVals == nullptr || run.spacialBndyTypes == nullptr)
          QB_FATAL("the run's reflection boundary tables are not available to the generated load\n");
        genLoadData->registerReflectionBoundaries(*run.reflectionBndryVals, *run.spacialBndyTypes);
      }
    } else if (genLoadT != 0) {
      QB_FATAL("invalid phyDescD.genLoadT !\n");
    }
  }
  // Load case 9, from kind 9 or -9, also needs a polynomial field. genLoadT stays 0, so code that
  // tests genLoadT alone does not see that polySolnFld is filled.
  if (genLoadT == 0 && icbcNo == 9) {
    std::ifstream file(fileName);
    if (!file) QB_FATAL("cannot be load number 8 (which simulates poly solution\n");
    polySolnFld = std::make_unique<PolyFields>(crdSpaceDim);
    file >> *polySolnFld;
  }
}

// Tries the descriptor's flag under the type, then key 0 under the type, then generalKeys in order
// under fdk_general, and stops at the first hit. For a source with flag 7 that is Source 7, Source
// 0, general 5, general 4, general 0. The returned number belongs to the requested type even when
// the entry came from a general key or none was found.
int PhyDescriptorData::lookup(flagDataKeyT type, const GPDescriptor& desc,
                              std::initializer_list<int> generalKeys,
                              const FlagDataEntry*& entry) const {
  entry = nullptr;
  if (!tensorFldDataSet.active) return icbcNo;
  const FlagDataGroup& group = tensorFldDataSet.group;
  entry = findFlagData(group, type, desc.getFlag());
  if (entry == nullptr) entry = findFlagData(group, type, 0);
  for (const int key : generalKeys) {
    if (entry != nullptr) break;
    entry = findFlagData(group, fdk_general, key);
  }
  return group.getNumber(type);
}

int PhyDescriptorData::getFlagDataType1(const GPDescriptor& desc,
                                        const FlagDataEntry*& entry) const {
  return lookup(fdk_matData, desc, {1, 0}, entry);
}
int PhyDescriptorData::getFlagDataType2(const GPDescriptor& desc,
                                        const FlagDataEntry*& entry) const {
  // Material flags fall back to the general material-data entry.
  return lookup(fdk_matFlag, desc, {2, 1, 0}, entry);
}
int PhyDescriptorData::getFlagDataType3(const GPDescriptor& desc,
                                        const FlagDataEntry*& entry) const {
  return lookup(fdk_IC, desc, {3, 0}, entry);
}
int PhyDescriptorData::getFlagDataType4(const GPDescriptor& desc,
                                        const FlagDataEntry*& entry) const {
  return lookup(fdk_BC, desc, {4, 0}, entry);
}
int PhyDescriptorData::getFlagDataType5(const GPDescriptor& desc,
                                        const FlagDataEntry*& entry) const {
  // Sources fall back to the general boundary entry.
  return lookup(fdk_Source, desc, {5, 4, 0}, entry);
}
int PhyDescriptorData::getFlagDataType6(const GPDescriptor& desc,
                                        const FlagDataEntry*& entry) const {
  return lookup(fdk_geom, desc, {6, 0}, entry);
}

// Reuses the typed lookups for their fallback chains and ignores the numbers they return. An entry
// found under a general key therefore counts as defined, and a kind outside the switch gives
// false.
bool PhyDescriptorData::definesData(const GPDescriptor& desc, flagDataKeyT kind) const {
  if (!tensorFldDataSet.active)
    return false;
  const FlagDataEntry* entry = nullptr;
  switch (kind) {
  case fdk_matData:
    getFlagDataType1(desc, entry);
    break;
  case fdk_matFlag:
    getFlagDataType2(desc, entry);
    break;
  case fdk_IC:
    getFlagDataType3(desc, entry);
    break;
  case fdk_BC:
    getFlagDataType4(desc, entry);
    break;
  case fdk_Source:
    getFlagDataType5(desc, entry);
    break;
  case fdk_geom:
    getFlagDataType6(desc, entry);
    break;
  default:
    break;
  }
  return entry != nullptr;
}

void PhyDescriptorData::requireActive() const {
  if (!tensorFldDataSet.active) QB_FATAL("The function should not have reached this point\n");
}

bool PhyDescriptorData::evaluateFlagData(const GPDescriptor& desc, ptCoords* point,
                                         int index, vTensor<int>& flags, int dimension) const {
  requireActive();
  vTensor<double> values;
  return tensorFldDataSet.evaluate(fdk_matFlag, desc.getFlag(), point, values, flags, true, index,
                                   dimension);
}

// Outcomes are appended to bits, which is not cleared, so a caller that reuses the vector finds
// the old outcomes in front. An item without data still gets an entry in values and a false bit,
// which keeps bits in step with items.
int PhyDescriptorData::evaluateFlagDataList(const GPDescriptor& desc, ptCoords* point,
                                            const std::vector<int>& items,
                                            std::vector<bool>& bits,
                                            std::map<int, vTensor<double>>& values,
                                            int dimension) const {
  vTensor<int> noFlags;
  for (const int item : items) {
    // Checked inside the loop, so an empty item list returns 0 even when the set is not active.
    requireActive();
    vTensor<double>& target = values[item];
    bool outcome = false;
    if (findFlagData(tensorFldDataSet.group, fdk_matData, desc.getFlag()) != nullptr)
      outcome = tensorFldDataSet.evaluate(fdk_matData, desc.getFlag(), point, target, noFlags,
                                          false, item, dimension);
    bits.push_back(outcome);
  }
  return static_cast<int>(items.size());
}

bool PhyDescriptorData::evaluateMatData(const GPDescriptor& desc, ptCoords* point,
                                        int index, vTensor<double>& values, int dimension) const {
  requireActive();
  // The guard looks for the descriptor's exact flag, without the fallbacks of lookup, and returns
  // before values is touched.
  if (findFlagData(tensorFldDataSet.group, fdk_matData, desc.getFlag()) == nullptr) return false;
  vTensor<int> noFlags;
  return tensorFldDataSet.evaluate(fdk_matData, desc.getFlag(), point, values, noFlags, false,
                                   index, dimension);
}

bool PhyDescriptorData::evaluateSourceFlagData(const GPDescriptor& desc, ptCoords* point,
                                               const std::vector<PhyFldC>& fields,
                                               std::map<PhyFldC, vTensor<double>>& values,
                                               int dimension) const {
  requireActive();
  if (findFlagData(tensorFldDataSet.group, fdk_Source, desc.getFlag()) == nullptr) return false;
  vTensor<int> noFlags;
  // The loop does not stop at the first success: the remaining fields must be evaluated too. For
  // fields A and B with data only for B, the result is true and both have an entry in values.
  bool any = false;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (tensorFldDataSet.evaluate(fdk_Source, desc.getFlag(), point, values[fields[i]], noFlags,
                                  false, static_cast<int>(i), dimension))
      any = true;
  return any;
}

// The outcomes of evaluate are not passed on. Indexing values creates an entry for each listed
// field, so the presence of a key does not show that data was found.
void PhyDescriptorData::evaluateICFlagData(const GPDescriptor& desc, ptCoords* point,
                                           const std::vector<PhyFldC>& fields,
                                           std::map<PhyFldC, vTensor<double>>& values,
                                           int dimension) const {
  vTensor<int> noFlags;
  for (std::size_t i = 0; i < fields.size(); ++i)
    tensorFldDataSet.evaluate(fdk_IC, desc.getFlag(), point, values[fields[i]], noFlags, false,
                              static_cast<int>(i), dimension);
}

void PhyDescriptorData::evaluateBCFlagData(const GPDescriptor& desc, ptCoords* point,
                                           const std::vector<PhyFldC>& fields,
                                           std::map<PhyFldC, vTensor<double>>& values,
                                           std::map<PhyFldC, vTensor<int>>& flags,
                                           int dimension) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    tensorFldDataSet.evaluate(fdk_BC, desc.getFlag(), point, values[fields[i]], flags[fields[i]],
                              true, static_cast<int>(i), dimension);
}

// The output starts with icbcNo rather than a block header, so read cannot take it back. The raw
// load type, the generated-load fields and the flag-data set are left out.
std::ostream& operator<<(std::ostream& out, const PhyDescriptorData& data) {
  out << "icbcNo\t" << data.icbcNo << "\t";
  out << "crdSpaceDim\t" << data.crdSpaceDim << "\t";
  out << "genLoadT\t" << data.genLoadT << "\t";
  out << "crdSysBC\t" << data.crdSysBC << "\t";
  out << "crdSysSource\t" << data.crdSysSource << "\t";
  out << "crdSysMatProp\t" << data.crdSysMatProp << "\t";
  out << "pDescriptors\n";
  out << "\nsz\t" << data.pDescriptors.size() << "\n";
  for (const GPDescriptor& desc : data.pDescriptors) out << desc << "\n";
  out << "\t";
  return out;
}

}  // namespace qb
