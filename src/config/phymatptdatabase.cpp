/*
 * Builds and serves the map from region descriptors to material flags and property tensors.
 * FillMaterialDataBase runs the sequence: collect the descriptors, read the database text, read
 * the instructions for position-dependent properties, fill the entry of each descriptor, settle
 * rotation types and isotropy, and rotate the entries that need it. Without database text the
 * homogeneous entries come from the subconfig. isIsotropic and getRotatedMaterialData depend on
 * the maps this leaves behind and stop for a descriptor whose isotropy was not set. Scalar data is
 * linked by plain pointers into scalarDatabase.data, so that list must not change size after
 * linking.
 */
#include "config/phymatptdatabase.h"

#include <fstream>
#include <iostream>
#include <ostream>
#include <utility>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "config/physubconfigmatdb.h"
#include "numerics/lincoordtransform.h"

namespace qb {

namespace {

// Both services are optional: without them no input file is copied and the output folder is the
// current one.
MaterialInputFileCopy g_materialInputFileCopy = nullptr;
MaterialOutputDirectory g_materialOutputDirectory = nullptr;

void resetMaterialRunServices() {
  g_materialInputFileCopy = nullptr;
  g_materialOutputDirectory = nullptr;
}
const StateResetRegistrar kResetRunServices("material input-file copy and output folder",
                                            StateScope::PerProcess, resetMaterialRunServices);

std::string materialOutputDirectory() {
  return g_materialOutputDirectory != nullptr ? g_materialOutputDirectory() : std::string(".");
}

void copyMaterialInputFile(const std::string& path) {
  if (g_materialInputFileCopy != nullptr) g_materialInputFileCopy(path);
}

// A count read from a material file: an integer that is neither negative nor beyond the bound.
int readMaterialCount(std::istream& in, const std::string& what) {
  const int n = readValueOrFatal<int>(in);
  if (n < 0) QB_FATAL(what + " has a negative count " + std::to_string(n) + "\n");
  // Checked before the caller loops or allocates by the count, so a damaged number in the file
  // stops here.
  checkInputCount(n, what, "entries");
  return n;
}

// An index of a database-wide list: an integer token that is not negative and within the bound.
int indexOfToken(const std::string& token, const std::string& what) {
  int index = 0;
  if (!fromString(token, index)) {
    console() << "buf\n" << token << "\n";
    QB_FATAL("invalid file format for reading integer\n");
  }
  if (index < 0) QB_FATAL(what + " has a negative index " + token + "\n");
  // Index k needs a list of k + 1 entries. The sum is formed in long long, because 2147483647 + 1
  // does not fit an int.
  checkInputCount(static_cast<long long>(index) + 1, what, "entries");
  return index;
}

// "physicsFlags" / "physicsProperties": "{", pairs (index, list), "}".
template <typename T>
void readIndexedLists(std::istream& in, std::vector<std::vector<T>>& lists,
                      const std::string& name) {
  // A word inside the braces is taken as an index and must be followed by its list, so the lists
  // may come in any order.
  KeywordBlock block(name);
  block.opening(BlockOpen::Read, BlockFailure(name + " should start with {"))
      .otherWords([&lists, &name](std::istream& s, const std::string& word) {
        const std::size_t index = static_cast<std::size_t>(indexOfToken(word, name));
        // Grows only: index 3 in an empty table makes four lists, of which 0 to 2 stay empty, and
        // a later index 1 changes no size.
        if (lists.size() < index + 1) lists.resize(index + 1);
        if constexpr (std::is_same_v<T, int>)
          readVectorInt(s, lists[index]);
        else
          readVectorDouble(s, lists[index]);
      });
  block.read(in);
}

// "key" k, a value word, then the tensor into the map's entry under k.
template <typename T>
void readKeyedTensors(std::istream& in, std::map<int, vTensor<T>>& target) {
  // The section is counted, not bracketed: "sz 2" must be followed by exactly two key entries,
  // since the word after the last one is left to the enclosing block.
  if (readCommentedToken(in) != "sz") QB_FATAL("\n");
  const int n = readMaterialCount(in, "a flag-property section");
  for (int i = 0; i < n; ++i) {
    if (readCommentedToken(in) != "key") QB_FATAL("(buf != key)\n");
    const int key = readValueOrFatal<int>(in);
    const std::string word = readCommentedToken(in);
    // The four spellings mean the same; the word is checked and then dropped.
    if (word != "flagValue" && word != "value" && word != "Value" && word != "val")
      QB_FATAL("((buf != flagValue) && (buf != value) && (buf != Value))\n");
    in >> target[key];
  }
}

// Entries come out in ascending key order. The label here is "pos" where readKeyedTensors expects
// "key", so this is a listing and not input for that function.
template <typename T>
void printKeyedTensors(std::ostream& out, const std::map<int, vTensor<T>>& tensors) {
  for (const auto& [key, tensor] : tensors) {
    out << "pos\t" << key << "\tval\n";
    if (tensor.isEmpty())
      out << "NULLTENSOR";
    else
      out << tensor;
    out << "\n";
  }
}

const char* const kMissingRotationType =
    "Could not find the rotation type for the given descriptor, this means rotation type is not "
    "set by function virtual mTensorT getMaterialTensor_Type4Rotation(const GPDescriptor& desc, "
    "int pos), in this case one can comment this line and assume no rotation option\n";

} // namespace

void setMaterialInputFileCopy(MaterialInputFileCopy copy) { g_materialInputFileCopy = copy; }
// Passing null brings back the current folder.
void setMaterialOutputDirectory(MaterialOutputDirectory lookup) {
  g_materialOutputDirectory = lookup;
}

// ---- PhyMatPtData ----

PhyMatPtData::PhyMatPtData(const PhyMatPtData& other)
    : flags(other.flags), properties(other.properties), cellLevel(other.cellLevel),
      scalarData(other.scalarData), ownsScalarData(false), scalarIndex(other.scalarIndex) {}

PhyMatPtData& PhyMatPtData::operator=(const PhyMatPtData& other) {
  // Assigning an object to itself would otherwise clear ownsScalarData, and scalar data it owns
  // would not be deleted.
  if (this == &other) return *this;
  flags = other.flags;
  properties = other.properties;
  cellLevel = other.cellLevel;
  // The target only borrows the scalar data, even from a source that owns it, so the owner has to
  // outlive the copy.
  setScalarData(other.scalarData, false);
  scalarIndex = other.scalarIndex;
  return *this;
}

PhyMatPtData::~PhyMatPtData() {
  if (ownsScalarData) delete scalarData;
}

// Handing over the pointer that is already held deletes nothing and only changes who owns it. Null
// is never marked as owned. An owned object must come from new, since it is freed with delete.
void PhyMatPtData::setScalarData(PhyMatPtDataScalar* data, bool owned) {
  if (ownsScalarData && scalarData != data) delete scalarData;
  scalarData = data;
  ownsScalarData = owned && data != nullptr;
}

// Unlike operator[] on the map, looking up an absent key adds no empty tensor.
vTensor<double>* PhyMatPtData::find(int key) {
  const auto it = properties.find(key);
  return it == properties.end() ? nullptr : &it->second;
}

const vTensor<double>* PhyMatPtData::find(int key) const {
  const auto it = properties.find(key);
  return it == properties.end() ? nullptr : &it->second;
}

// Adds to what data already holds: both sections write into their map by key, so a repeated key is
// read into the same tensor.
void readFlagPropertyBlock(std::istream& in, PhyMatPtData& data) {
  KeywordBlock block("flag-property block");
  block.opening(BlockOpen::Read, BlockFailure("input should start with {"))
      .unknownWords(BlockFailure("Invalid buf\n", BlockStop::Fatal, "buf\t"))
      .endOfInput(BlockFailure("Invalid buf\n", BlockStop::Fatal, "buf\t"))
      .key("Flags", [&data](std::istream& s) { readKeyedTensors(s, data.flags); })
      .key("Properties", [&data](std::istream& s) { readKeyedTensors(s, data.properties); })
      .alias("properties");
  block.read(in);
}

void printMatPtData(std::ostream& out, const PhyMatPtData& data) {
  out << "matFlags\tsz\t" << data.flags.size() << "\n";
  printKeyedTensors(out, data.flags);
  out << "matProperties\tsz\t" << data.properties.size() << "\n";
  printKeyedTensors(out, data.properties);
}

// ---- PhyMatPtDatabase: the operations the physics may refine ----

PhyMatPtDatabase::~PhyMatPtDatabase() = default;

// Hook that setPointProperties calls last; the base adds nothing.
void PhyMatPtDatabase::completeMaterialData(const GPDescriptor&, PhyMatPtData&) {}

// The answer decides both the isotropy and how a property is rotated, so a physics whose
// properties need different types has to override this.
mTensorT PhyMatPtDatabase::getMaterialTensor_Type4Rotation(const GPDescriptor&, int,
                                                           PhyMatPtData&) {
  return mtt_general;
}

// -1 means no answer: set_RotationType then derives the isotropy from the rotation types. An
// override returns 0 for not isotropic and another value for isotropic.
int PhyMatPtDatabase::getIsotropy(const GPDescriptor&, PhyMatPtData&) { return -1; }

// Prepares the target of a rotation: flags are copied and the scalar data is borrowed, while
// properties and cellLevel stay as the target has them. scalarIndex becomes 0 and not the index of
// the source.
void PhyMatPtDatabase::copyMaterialFlags(const PhyMatPtData& source, PhyMatPtData& target,
                                         const GPDescriptor&) {
  target.flags = source.flags;
  target.setScalarData(source.scalarData, false);
  target.scalarIndex = 0;
}

void PhyMatPtDatabase::printSpecific(std::ostream&) const {}

// Without a subconfig both lists stay as they are; FillMaterialDataBase can then take the
// descriptors from the database text.
void PhyMatPtDatabase::getDescriptorLists(std::vector<GPDescriptor>& first,
                                          std::vector<GPDescriptor>& second) {
  if (subconfig != nullptr) subconfig->getDescriptorLists(first, second);
}

// False without a subconfig, which FillMaterialDataBase treats as fatal for a homogeneous
// descriptor when no database text was read.
bool PhyMatPtDatabase::hasMaterialData(const GPDescriptor& desc, PhyMatPtData& data) {
  return subconfig != nullptr && subconfig->hasMaterialData(desc, data);
}

bool PhyMatPtDatabase::getMaterialDataFwd(std::vector<double>& values, const GPDescriptor& desc,
                                          PhyMatPtData& data, int flag) {
  return subconfig != nullptr && subconfig->getMaterialDataFwd(values, desc, data, flag);
}

bool PhyMatPtDatabase::getMaterialData(std::vector<double>& values, const GPDescriptor& desc,
                                       PhyMatPtData& data, int flag) {
  return subconfig != nullptr && subconfig->getMaterialData(values, desc, data, flag);
}

// ---- the database file ----

void PhyMatPtDatabase::readDescriptorBlock(std::istream& in) {
  // One record is filled for the whole block and copied to its descriptors at the end, so the
  // descriptor list may stand before or after the properties.
  PhyMatPtData data;
  std::vector<GPDescriptor> descs;
  std::size_t count = 0;
  bool boundary = false;
  KeywordBlock block("material data block");
  // The outer block has already taken the opening brace.
  block.opening(BlockOpen::Consumed)
      .unknownWords(BlockFailure("Invalid buf", BlockStop::Fatal, "buf\t"))
      .endOfInput(BlockFailure("Invalid buf", BlockStop::Fatal, "buf\t"))
      .key("Desc",
           [&descs, &count](std::istream& s) {
             if (readCommentedToken(s) != "sz") QB_FATAL("Wrong map of GPDescriptor format\n");
             const int n = readMaterialCount(s, "a descriptor list");
             for (int i = 0; i < n; ++i) {
               GPDescriptor d;
               s >> d;
               descs.push_back(std::move(d));
             }
             count = static_cast<std::size_t>(n);
           })
      .key("flagproperty", [&data](std::istream& s) { readFlagPropertyBlock(s, data); })
      .alias("fp")
      .alias("FlagProperty")
      .presence("boundary", boundary);
  block.read(in);
  // A block without the word boundary describes cells. findFlag and findProperty return data only
  // when asked for this same level.
  data.cellLevel = !boundary;
  // A descriptor that an earlier block already listed gets its whole entry replaced, not merged.
  for (std::size_t i = 0; i < count && i < descs.size(); ++i) matDatabase[descs[i]] = data;
}

// Attaches the scalar entries to the descriptors they cover. A descriptor known from the text
// keeps its cellLevel; one that occurs only in the scalar database gets a new entry whose
// cellLevel comes from interiorDesc. If two scalar entries cover the same descriptor, the later
// one stays linked.
void PhyMatPtDatabase::linkScalarEntries() {
  const std::size_t n = std::min(scalarDatabase.descriptorLists.size(), scalarDatabase.data.size());
  for (std::size_t i = 0; i < n; ++i) {
    PhyMatPtDataScalar& entry = scalarDatabase.data[i];
    for (const GPDescriptor& desc : scalarDatabase.descriptorLists[i]) {
      auto found = matDatabase.find(desc);
      if (found == matDatabase.end()) {
        found = matDatabase.emplace(desc, PhyMatPtData()).first;
        found->second.cellLevel = entry.interiorDesc;
        isHomogeneousMap[desc] = entry.isHomog;
      } else if (!entry.isHomog) {
        isHomogeneousMap[desc] = false;
      }
      found->second.setScalarData(&entry, false);
      found->second.scalarIndex = static_cast<std::int32_t>(i);
    }
  }
}

void PhyMatPtDatabase::readDatabaseText(std::istream& in, const std::string& fileName) {
  // The optional sections are recognised only in the order scalar database, physicsFlags,
  // physicsProperties, because each test looks at the current token once and does not go back.
  std::string token = readCommentedToken(in);
  if (token == "matScalarDatabase") {
    scalarDatabase.readAndEcho(in, fileName, materialOutputDirectory());
    hasScalarDatabase = true;
    token = readCommentedToken(in);
  }
  if (token == "physicsFlags") {
    readIndexedLists(in, physicsFlags, "physicsFlags");
    token = readCommentedToken(in);
  }
  if (token == "physicsProperties") {
    readIndexedLists(in, physicsProperties, "physicsProperties");
    token = readCommentedToken(in);
  }
  // One label may stand before the outer braces.
  if (token != "{") {
    token = readCommentedToken(in);
    if (token != "{") QB_FATAL("input should start with {");
  }
  KeywordBlock outer("material database");
  outer.opening(BlockOpen::Consumed)
      .unknownWords(BlockFailure("subinput should start with {"))
      .endOfInput(BlockFailure("subinput should start with {"))
      .key("{", [this](std::istream& s) { readDescriptorBlock(s); });
  outer.read(in);
  // Must follow the blocks: readDescriptorBlock assigns whole entries and would wipe the link to
  // the scalar data.
  if (hasScalarDatabase) linkScalarEntries();
}

// ---- the inhomogeneous instructions ----

void PhyMatPtDatabase::readInstructionText(std::istream& in) {
  const std::string token = readCommentedToken(in);
  if (token != "size") {
    console() << token << "\n";
    QB_FATAL("File should start with size\n");
  }
  const int n = readMaterialCount(in, "the inhomogeneous material instructions");
  // Replaces instructions read earlier, so the list holds exactly the n records of this text.
  inhomogeneousInstructions.assign(static_cast<std::size_t>(n), InhomogeneousPropertyInstruction());
  for (InhomogeneousPropertyInstruction& record : inhomogeneousInstructions) in >> record;
}

// Takes the instructions from the stream itself, from a file the stream names, or from the file
// name already set when the stream is null or has no such entry. Inline data returns at once,
// since the name "inFile" it leaves is a marker and not a file to open.
void PhyMatPtDatabase::readInhomogeneousInstructions(std::istream* in) {
  if (in != nullptr) {
    const std::string token = readCommentedToken(*in);
    if (token == "inhomogeneousPropertyInstructionsIn_configName") {
      inhomogeneousInstructionsName = readValueOrFatal<std::string>(*in);
    } else if (token == "inhomogeneousPropertyInstructionsIn_configData") {
      readInstructionText(*in);
      inhomogeneousInstructionsName = "inFile";
      return;
    } else if (!token.empty()) {
      // The entry is optional: the token in its place is consumed, and named.
      std::cerr << "inhomogeneous material instructions: skipping unknown word " << token
                << inputPlace(*in) << std::endl;
    }
  }
  if (inhomogeneousInstructionsName == "none" || inhomogeneousInstructionsName == "None") return;
  std::ifstream file(inhomogeneousInstructionsName);
  if (!file) {
    console() << "inhomogeneousPropertyInstructionsIn_configName\t" << inhomogeneousInstructionsName
              << "\n";
    QB_FATAL("Cannot open config file for random data\n");
  }
  copyMaterialInputFile(inhomogeneousInstructionsName);
  readInstructionText(file);
}

// Turns the instruction list into a lookup by descriptor and property key. Two records for the
// same descriptor and key leave the later maker in place.
void PhyMatPtDatabase::buildPointwiseMakers(const std::vector<GPDescriptor>& pDescriptors) {
  pointwiseMakers.clear();
  for (InhomogeneousPropertyInstruction& record : inhomogeneousInstructions) {
    // A record without descriptors applies to the whole list, which is written back into the
    // record, so pDescriptors must be complete before this call.
    if (record.descs.empty()) {
      record.descs = pDescriptors;
      allInhomogeneous = true;
    }
    for (const GPDescriptor& desc : record.descs)
      pointwiseMakers[desc][record.pos] = record.tenMaker;
  }
  hasInhomogeneousInstructions = inhomogeneousInstructions.empty() ? 0 : 1;
}

// ---- the fill ----

void PhyMatPtDatabase::FillMaterialDataBase(int spaceDimIn, std::string& matFileName,
                                            std::istream* in,
                                            const blitz::Array<int, 1>* options) {
  // The fill happens once; later calls return here and ignore their arguments, a different
  // dimension included.
  if (filled) return;
  if (options != nullptr) {
    // Blitz assignment copies element by element and needs equal shapes, hence the resize first.
    subConfigOptions.resize(options->extent(0));
    subConfigOptions = *options;
  }
  // A negative spaceDim means it is not set yet; a dimension set beforehand must agree.
  if (spaceDim >= 0 && spaceDim != spaceDimIn) QB_FATAL("(spaceDim != spaceDimIn)\n");
  spaceDim = spaceDimIn;

  std::vector<GPDescriptor> pDescriptors, otherDescriptors;
  // Descriptors of the first list get material entries below; those of the second are only marked
  // as not homogeneous.
  getDescriptorLists(pDescriptors, otherDescriptors);
  flagsRead = false;

  if (in != nullptr) {
    const std::string token = readValueOrFatal<std::string>(*in);
    if (token == "homogeneousPropertyFlagsIn_configName") {
      matFileName = readValueOrFatal<std::string>(*in);
    } else if (token == "homogeneousPropertyFlagsIn_configData") {
      // Inline text has no file name; "none" makes the scalar echo take its name from the physics.
      readDatabaseText(*in, "none");
      flagsRead = true;
      matFileName = "inFile";
    } else {
      console() << "buf\n" << token << "\n";
      QB_FATAL("entry must be either homogeneousPropertyFlagsIn_configData or "
               "homogeneousPropertyFlagsIn_configName\n");
    }
  } else if (matFileName != "none") {
    std::ifstream file(matFileName);
    if (!file) {
      console() << "matFileName\t" << matFileName << "\n";
      QB_FATAL("Could not open material input properties and flags\n");
    }
    copyMaterialInputFile(matFileName);
    readDatabaseText(file, matFileName);
    flagsRead = true;
  }

  // With no descriptors from getDescriptorLists, those found in the text are used, including ones
  // that only the scalar database names.
  if (flagsRead && pDescriptors.empty())
    for (const auto& entry : matDatabase) pDescriptors.push_back(entry.first);

  // On a stream this continues right behind the material text.
  readInhomogeneousInstructions(in);
  buildPointwiseMakers(pDescriptors);

  // The order of these assignments decides: true first, then false where an instruction applies,
  // and last false for the second list, which wins if a descriptor is in both.
  for (const GPDescriptor& desc : pDescriptors) isHomogeneousMap[desc] = true;
  if (allInhomogeneous) {
    for (const GPDescriptor& desc : pDescriptors) isHomogeneousMap[desc] = false;
  } else {
    for (const InhomogeneousPropertyInstruction& record : inhomogeneousInstructions)
      for (const GPDescriptor& desc : record.descs) isHomogeneousMap[desc] = false;
  }
  for (const GPDescriptor& desc : otherDescriptors) isHomogeneousMap[desc] = false;

  // Collects keys across the descriptors, so set_RotationType also asks a descriptor about keys
  // that only others hold.
  std::set<int> allPossiblePropertyPoss;
  // Position-dependent entries whose owner returned values: rotated once the rotation types and
  // the isotropy of every descriptor are known.
  std::vector<GPDescriptor> rotateLater;
  // Empty coordinates make setPointProperties skip the makers and only run completeMaterialData.
  const std::vector<double> noCoordinates;
  for (const GPDescriptor& desc : pDescriptors) {
    PhyMatPtData& entry = matDatabase[desc];
    if (isHomogeneousMap[desc]) {
      // With text read, hasMaterialData is not called, so the entry stays as the text gave it
      // until completeMaterialData runs.
      const bool ok = flagsRead || hasMaterialData(desc, entry);
      setPointProperties(desc, noCoordinates, entry);
      if (!ok) {
        console() << "desc\t" << desc << "\n";
        QB_FATAL("Could not set homogeneous material property\n");
      }
    } else {
      std::vector<double> values;
      // Database text does not replace this call: an inhomogeneous descriptor needs a true answer
      // from it in either case.
      const bool ok = getMaterialDataFwd(values, desc, entry, 0);
      setPointProperties(desc, noCoordinates, entry);
      if (!values.empty()) rotateLater.push_back(desc);
      if (!ok) {
        console() << "desc\t" << desc << "\n";
        QB_FATAL("Could not set inhomogeneous material property\n");
      }
    }
    for (const auto& property : entry.properties) allPossiblePropertyPoss.insert(property.first);
  }
  // Has to wait for the loop above, which completes the key set, and must precede the rotation
  // below, since isIsotropic stops for a descriptor without a stored value.
  set_RotationType(pDescriptors, allPossiblePropertyPoss);
  for (const GPDescriptor& desc : rotateLater)
    if (!isIsotropic(desc)) rotateMaterialDataInPlace(desc, matDatabase[desc]);
  filled = true;
}

void PhyMatPtDatabase::set_RotationType(const std::vector<GPDescriptor>& descs,
                                        const std::set<int>& keys) {
  for (const GPDescriptor& desc : descs) {
    PhyMatPtData& entry = matDatabase[desc];
    std::map<int, mTensorT>& types = rotationTypeByPos[desc];
    bool isotropic = true;
    for (const int key : keys) {
      const mTensorT t = getMaterialTensor_Type4Rotation(desc, key, entry);
      types[key] = t;
      // One key of type 0, 1 or 2 is enough to make the descriptor anisotropic. Types 3 and 4 do
      // not count; they are also the ones rotateMaterialDataInPlace skips.
      if (static_cast<int>(t) >= 0 && static_cast<int>(t) <= 2) isotropic = false;
    }
    const int g = getIsotropy(desc, entry);
    // If the keys have only types 3 and 4, -1 gives isotropic. An answer of 0 gives not isotropic
    // and 1 gives isotropic, whatever the types are.
    isIsoMap[desc] = (g == -1) ? isotropic : (g != 0);
  }
}

// ---- queries ----

bool PhyMatPtDatabase::isHomogeneous(const GPDescriptor& desc) {
  // The fill stores an answer for its descriptors. The rule below serves the rest, and its result
  // is stored too, so a later change of the makers does not alter it.
  const auto cached = isHomogeneousMap.find(desc);
  if (cached != isHomogeneousMap.end()) return cached->second;
  bool homogeneous = !allInhomogeneous;
  if (hasInhomogeneousInstructions == 1 && pointwiseMakers.count(desc) != 0) homogeneous = false;
  isHomogeneousMap.emplace(desc, homogeneous);
  return homogeneous;
}

// An unknown descriptor is fatal and gets no default, because a wrong guess would silently skip a
// rotation or add one.
bool PhyMatPtDatabase::isIsotropic(const GPDescriptor& desc) const {
  const auto found = isIsoMap.find(desc);
  if (found == isIsoMap.end()) {
    console() << "desc\t" << desc << "\n";
    QB_FATAL("could not find is isotropic value => return with error, this should have been set "
             "in void PhyMatPtDatabase::FillMaterialDataBase()  set_RotationType(pDescriptors, "
             "allPossiblePropertyPoss)\n");
  }
  return found->second;
}

void PhyMatPtDatabase::setPointProperties(const GPDescriptor& desc,
                                          const std::vector<double>& coordinates,
                                          PhyMatPtData& data) {
  if (!coordinates.empty()) {
    const auto makers = pointwiseMakers.find(desc);
    if (makers != pointwiseMakers.end()) {
      for (const auto& [key, maker] : makers->second) {
        const auto target = data.properties.find(key);
        // A maker is applied to an existing tensor and no new one is created for it, so the
        // property must already be in data.
        if (target == data.properties.end()) QB_FATAL("cannot find given position\n");
        maker.apply(target->second, coordinates);
      }
    }
  }
  // Comes last so that what the physics derives can use the values the makers just set.
  completeMaterialData(desc, data);
}

// Same steps as the homogeneous case of the fill, but a failure is returned to the caller instead
// of stopping. completeMaterialData runs even then.
bool PhyMatPtDatabase::fillHomogeneousData(const GPDescriptor& desc, PhyMatPtData& data) {
  const bool ok = flagsRead || hasMaterialData(desc, data);
  setPointProperties(desc, std::vector<double>(), data);
  return ok;
}

bool PhyMatPtDatabase::fillPointData(std::vector<double>& values, const GPDescriptor& desc,
                                     PhyMatPtData& data) {
  // For an unknown descriptor, data and values are left untouched.
  const auto found = matDatabase.find(desc);
  if (found == matDatabase.end()) return false;
  data = found->second;
  const bool ok = getMaterialDataFwd(values, desc, data, 1);
  setPointProperties(desc, std::vector<double>(), data);
  // The rotation depends on values holding something after the call above; when it is empty the
  // isotropy is not even looked up.
  if (!values.empty() && !isIsotropic(desc)) rotateMaterialDataInPlace(desc, data);
  return ok;
}

// Returns data itself when the descriptor is isotropic, and otherwise a rotated copy that created
// owns. The caller must keep created alive while using the result and can tell the cases apart by
// whether created is null.
PhyMatPtData* PhyMatPtDatabase::getRotatedMaterialData(const GPDescriptor& desc,
                                                       PhyMatPtData& data,
                                                       const vTensorArray2<double>& rotation,
                                                       std::unique_ptr<PhyMatPtData>& created) {
  // Frees an earlier result, so data must not be the object that created still holds.
  created.reset();
  const auto iso = isIsoMap.find(desc);
  if (iso == isIsoMap.end()) QB_FATAL("Could not find isIso boolean for desc\n");
  if (iso->second) return &data;
  const auto typesFound = rotationTypeByPos.find(desc);
  auto rotated = std::make_unique<PhyMatPtData>();
  copyMaterialFlags(data, *rotated, desc);
  // The types are checked inside the loop, so an entry without properties needs none.
  for (const auto& [key, tensor] : data.properties) {
    if (typesFound == rotationTypeByPos.end()) QB_FATAL(kMissingRotationType);
    const auto type = typesFound->second.find(key);
    if (type == typesFound->second.end()) QB_FATAL(kMissingRotationType);
    // A property of type 4 is left out of the copy, so looking up its key there finds nothing. The
    // in-place form keeps such a property, unrotated.
    if (static_cast<int>(type->second) == 4) continue;
    computeVoigtStiffness(tensor, rotated->properties[key], rotation, type->second);
  }
  created = std::move(rotated);
  return created.get();
}

// Rotates by the transform of the material axes and not by a matrix from the caller. Does nothing
// when there is no transform or when it reports that no rotation is needed.
void PhyMatPtDatabase::rotateMaterialDataInPlace(const GPDescriptor& desc, PhyMatPtData& data) {
  if (materialAxesTransform == nullptr) return;
  double theta = 0.0;
  bool needsRotation = false;
  const vTensorArray2<double>& rotation = materialAxesTransform->getRotation(theta, needsRotation);
  if (!needsRotation) return;
  const auto typesFound = rotationTypeByPos.find(desc);
  for (auto& [key, tensor] : data.properties) {
    if (typesFound == rotationTypeByPos.end()) QB_FATAL(kMissingRotationType);
    const auto type = typesFound->second.find(key);
    if (type == typesFound->second.end()) QB_FATAL("Need to provide the type of rotation needed\n");
    const int t = static_cast<int>(type->second);
    if (t == 3 || t == 4) continue;
    // The result goes back under the same key, so a separate object keeps the input and the output
    // of computeVoigtStiffness apart.
    const vTensor<double> source(tensor);
    computeVoigtStiffness(source, tensor, rotation, type->second);
  }
}

// An unknown descriptor gives null and adds no entry. The pointer leads to the stored entry, so
// changes through it change the database.
PhyMatPtData* PhyMatPtDatabase::findData(const GPDescriptor& desc) {
  const auto found = matDatabase.find(desc);
  return found == matDatabase.end() ? nullptr : &found->second;
}

// Null has three causes: an unknown descriptor, data of the other level, or an absent key. A
// boundary block has cellLevel false, so its flags are found only with level false.
vTensor<int>* PhyMatPtDatabase::findFlag(const GPDescriptor& desc, int key, bool level) {
  PhyMatPtData* data = findData(desc);
  if (data == nullptr || data->cellLevel != level) return nullptr;
  const auto found = data->flags.find(key);
  return found == data->flags.end() ? nullptr : &found->second;
}

// Applies the same level test as findFlag, to the properties.
vTensor<double>* PhyMatPtDatabase::findProperty(const GPDescriptor& desc, int key, bool level) {
  PhyMatPtData* data = findData(desc);
  if (data == nullptr || data->cellLevel != level) return nullptr;
  const auto found = data->properties.find(key);
  return found == data->properties.end() ? nullptr : &found->second;
}

// The first line holds a memory address that can differ from run to run, so two listings should
// not be compared as whole texts.
std::ostream& printDatabase(std::ostream& out, const PhyMatPtDatabase& db) {
  out << "subconfig\t" << static_cast<const void*>(db.subconfig) << "\n";
  out << "matLoadNumber\t" << db.matLoadNumber << "\n";
  out << "matDatabase\tsz\t" << db.matDatabase.size() << "\n";
  for (const auto& [desc, data] : db.matDatabase) {
    out << "desc\t" << desc << "\tFlagProperties\n";
    printMatPtData(out, data);
    out << "\n";
  }
  db.printSpecific(out);
  return out;
}

}  // namespace qb
