/*
 * Turns the electromagnetic block of an input into settings, and those settings into weak-form
 * term lists and reference-solution data. The constructor fills the key tables with fixed numbers.
 * readSpecific then parses the block, where the number database must come before the material
 * records and the records before the material blocks, and finishBlock derives the component layout
 * and the options array once every key is in. setFEMTermsBase combines the key tables with those
 * options, while finalizeSettings takes the constants it needs from the finished material blocks.
 * Input that cannot be followed mostly stops the run through QB_FATAL; a few unknown words are
 * only reported on the error stream.
 */
#include "physics/em/emsubconfig.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "functions/startupfiles.h"
#include "physics/em/gtensorfld_db.h"

namespace qb {

namespace {

// A function-local static is constructed on first use, so both the reset and the table builder can
// reach it whatever the order of static initialisation.
std::map<int, EMFieldLayout>& layoutTableStorage() {
  static std::map<int, EMFieldLayout> table;
  return table;
}

void resetLayoutTable() { layoutTableStorage().clear(); }

const StateResetRegistrar layoutTableReset("electromagnetic polarisation layouts",
                                           StateScope::PerProcess, resetLayoutTable);

// rfind with start position 0 can match only at the front, so the rest of the word is not
// searched. "directly" starts with "direct", "indirect" does not.
bool startsWith(const std::string& word, const char* prefix) { return word.rfind(prefix, 0) == 0; }

// A source word that says the data follow in the same stream.
bool isSameStreamWord(const std::string& word) {
  // The spelling "None" belongs to this group, while "none" and "NONE" belong to isNoneWord. "numb
  // None" therefore goes on to read a database from the same stream.
  return startsWith(word, "direct") || startsWith(word, "Direct") || startsWith(word, "None");
}

bool isNoneWord(const std::string& word) {
  return startsWith(word, "none") || startsWith(word, "NONE");
}

// Opens name as written; a file that cannot be opened writes label and the name, then stops.
void openOrStop(InputFile& file, const std::string& name, const char* label) {
  file.open(name);
  if (!file) {
    console() << label << name << "\n";
    QB_FATAL("Cannot open file\n" + name);
  }
}

// "WF"/"femWF" 0, "WR"/"femWR" 1; any other word leaves the setting and is named on the error
// stream.
void readFormulationType(std::istream& in, const std::string& key, int& target) {
  // The word is consumed even when it is unknown, so the enclosing block continues with the text
  // after it.
  const std::string word = readValueOrFatal<std::string>(in);
  if (word == "WF" || word == "femWF")
    target = 0;
  else if (word == "WR" || word == "femWR")
    target = 1;
  else
    std::cerr << "electromagnetic sub-configuration: " << key << " keeps " << target
              << " for the unknown word " << word << inputPlace(in) << std::endl;
}

// Whether the whole word is an int ("12", "-3"); "2.5" and "3x" are not.
bool wholeInteger(const std::string& word, int& value) {
  // Without this test an empty word would pass as 0, because strtol stops at the start of the
  // text, which is also its end.
  if (word.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(word.c_str(), &end, 10);
  // "2.5" fails because parsing stops at the point. Where long is wider than int, 3000000000
  // parses without ERANGE and is caught by the INT_MAX comparison.
  if (end != word.c_str() + word.size() || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

// An integer key of a keyed map, or false (with a line on the error stream) for any other word.
bool mapKeyOf(const std::string& word, const char* map, std::istream& in, int& key) {
  // The stream serves only to give the place in the message; nothing is read from it here. On
  // false, key keeps its earlier value, so callers must return without using it.
  if (wholeInteger(word, key)) return true;
  std::cerr << map << ": skipping " << word << ", which is no integer key" << inputPlace(in)
            << std::endl;
  return false;
}

}  // namespace

// An empty map is the sign that the table is not built yet. The reset clears the map but does not
// replace it, so a reference kept by a caller stays valid, though its entries do not.
const std::map<int, EMFieldLayout>& emFieldLayoutTable() {
  std::map<int, EMFieldLayout>& table = layoutTableStorage();
  if (!table.empty()) return table;
  // The tens digit is the dimension and the units digit the mode, so 21 is mode 1 in two
  // dimensions. Three dimensions have only mode 0; finishBlock stops on a code such as 31 because
  // it is not listed here.
  for (int code : {10, 11, 12, 20, 21, 22, 30}) {
    EMFieldLayout layout;
    layout.dimension = code / 10;
    emActiveComponents(code, layout.indices, layout.num);
    // Takes no arguments, so it can work only on what the layout already holds and has to follow
    // the filling of the dimension and the components.
    layout.setRotatedStarFlags();
    table.emplace(code, layout);
  }
  std::ostream& log = startupFileStream(StartupFile::EHActiveComponents);
  for (const auto& entry : table) log << "index\t" << entry.first << "\tval\n" << entry.second << "\n";
  return table;
}

std::string emMaterialFileNameForDimension(const std::string& name, int dimension) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  // A dot in a folder name is no extension.
  const std::size_t separator = name.find_last_of("/\\");
  // In "sets.3D/em" the last dot lies before the separator, so the name is returned unchanged and
  // no folder is renamed.
  if (separator != std::string::npos && separator > dot) return name;
  // A name that ends in a dot gives an empty extension, which is legal for substr and matches
  // neither case below.
  const std::string extension = name.substr(dot + 1);
  if (extension == "1D2D" && dimension == 3) return name.substr(0, dot) + ".3D";
  if (extension == "3D" && dimension < 3) return name.substr(0, dot) + ".1D2D";
  return name;
}

// These helpers are static because the default member initialisers call them before the object is
// complete. The (0, 0) keys are placeholders until fillFieldTables overwrites them in the
// constructor.
EMSubConfig::KeyPerKind EMSubConfig::emptyKeys() {
  const PhyFldC none(0, 0);
  return {{{{none, none}}, {{none, none}}, {{none, none}}}};
}

EMSubConfig::BlockKeys EMSubConfig::emptyBlockKeys() {
  const PhyFldC none(0, 0);
  const std::array<PhyFldC, 2> row{{none, none}};
  const std::array<std::array<PhyFldC, 2>, 2> block{{row, row}};
  return {{block, block, block}};
}

// The outer index is the contribution mode and the inner two are the block row and column, the
// same order in which fillFieldTables writes Js.
std::array<std::array<std::array<PhyFldC, 2>, 2>, 6> EMSubConfig::emptyCurrentKeys() {
  const PhyFldC none(0, 0);
  const std::array<PhyFldC, 2> row{{none, none}};
  const std::array<std::array<PhyFldC, 2>, 2> block{{row, row}};
  return {{block, block, block, block, block, block}};
}

EMSubConfig::EMSubConfig(physicsT type) : PhySubConfig(type) {
  femFT4Base = 0;
  femFT4ADEs = 0;
  ppSolutionKind = 3;
  // Called for its side effect: the table is built and logged now if no earlier call has done so.
  emFieldLayoutTable();
  // The database is still empty here. Reading fills this same member in place, so the address
  // passed stays the right one.
  registerSharedNumberDB(&scalarDB);
  fillFieldTables();
}

EMSubConfig::~EMSubConfig() = default;

// Every number here is computed from its indices, so the ranges must not overlap. U takes 40 to 42
// for the electric and 50 to 52 for the magnetic field, F takes 45 to 47 and 55 to 57. The
// magnetic total field (I 1, k 2) is thus 40 + 10 + 2 = 52.
void EMSubConfig::fillFieldTables() {
  for (int k = 0; k < 3; ++k) {
    for (int I = 0; I < 2; ++I) {
      U[k][I] = PhyFldC(40 + 10 * I + k, Val);
      Udot[k][I] = PhyFldC(40 + 10 * I + k, DT);
      F[k][I] = PhyFldC(45 + 10 * I + k, Val);
      Fdot[k][I] = PhyFldC(45 + 10 * I + k, DT);
      // Plain copies, so U and F of the same indices must be set first.
      UF0[k][I] = U[k][I];
      UF1[k][I] = F[k][I];
      for (int J = 0; J < 2; ++J) {
        // The total field's material is the FEM field's.
        const int epsBase = k == 1 ? 85 : 80;
        // The incident kind has its own base and the other two share one. The offset 2 I + J runs
        // over 0 to 3: block [1][0] is 82 for FEM and total, 87 for incident.
        const int sigBase = k == 1 ? 95 : 90;
        eps[k][I][J] = PhyFldC(epsBase + 2 * I + J, Val);
        sig[k][I][J] = PhyFldC(sigBase + 2 * I + J, Val);
      }
    }
    // Adding k to the first enumerator requires the FEM, incident and total enumerators to be
    // consecutive, in that order.
    u[k] = PhyFldC(pf_EMuf + k, Val);
    S[k] = PhyFldC(pf_EMSf + k, Val);
    strs[k] = PhyFldC(pf_EMStrsf + k, Val);
  }
  for (int I = 0; I < 2; ++I) {
    // Only the FEM field gets a curl key. It reuses the number of U, so this loop has to run after
    // the one above.
    CurlU[I] = PhyFldC(U[0][I].phyF, Curl);
    JTotals[I] = PhyFldC(pf_EMJE + I, Val);
    for (int J = 0; J < 2; ++J) {
      // Row-major offset: the four enumerators from pf_SIGMA00 on must be consecutive, with [1][0]
      // at offset 2.
      SIGMA[I][J] = PhyFldC(pf_SIGMA00 + 2 * I + J, Val);
      for (int m = 0; m < 6; ++m) Js[m][I][J] = emCurrentTermKey(m, I, J);
    }
  }
}

// The dimension decides the polarisation code, the material file name and the block used by the
// plane wave, so a value outside 1 to 3 stops here and not in one of those uses.
int EMSubConfig::runSpaceDimension() const {
  const int dimension = runConfig().coordMng.spaceDim;
  if (dimension < 1 || dimension > 3)
    QB_FATAL("the electromagnetic sub-configuration needs the spatial dimension of the run, which "
             "is " + std::to_string(dimension) + "\n");
  return dimension;
}

// The two flags live for one call only. They record what this block has read so far, so a later
// block has to give its numbers and records again before it can read material blocks.
bool EMSubConfig::readSpecific(std::istream& in, std::string&) {
  bool numbersRead = false;
  bool recordsRead = false;
  // The mode is stored first and the code is derived from it together with the dimension, which
  // keeps the pair consistent. "default" in two dimensions gives mode 1 and code 21; in three
  // dimensions it gives mode 0 and code 30.
  auto polarisation = [this](std::istream& s, const std::string&) {
    const std::string word = readValueOrFatal<std::string>(s);
    const int dimension = runSpaceDimension();
    if (word == "default" || word == "-1")
      EHoptionsBrief = dimension == 3 ? 0 : 1;
    else
      EHoptionsBrief = emPolarisationMode(word);
    EHoptions = emPolarisationCode(EHoptionsBrief, dimension);
  };
  // The returned handler keeps a reference to the target, which is valid because the targets are
  // members and outlive the keyword block.
  auto integer = [](int& target) {
    return [&target](std::istream& s, const std::string&) { target = readValueOrFatal<int>(s); };
  };

  KeywordBlock block("electromagnetic sub-configuration");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .prefixKey("form", polarisation)
      .alias("Form")
      .key("femBase",
           KeywordBlock::Handler([this](std::istream& s) {
             readFormulationType(s, "femBase", femFT4Base);
           }))
      .alias("FemBase")
      .key("femADE",
           KeywordBlock::Handler([this](std::istream& s) {
             readFormulationType(s, "femADE", femFT4ADEs);
           }))
      .alias("FemADE")
      .prefixKey("femF", integer(EMFormulationFactor))
      .alias("FemF")
      .alias("FEMF")
      .prefixKey("Jerr", integer(computeADEJs4ErrorCalculations))
      .alias("JErr")
      .prefixKey("compT", integer(computeStoreValues4TotalField))
      .alias("CompT")
      .prefixKey("numb",
                 [this, &numbersRead](std::istream& s, const std::string&) {
                   readNumberDatabase(s, numbersRead);
                 })
      .alias("Numb")
      .key("pml", KeywordBlock::Handler([this](std::istream& s) { readPMLData(s); }))
      .alias("PML")
      .alias("Pml")
      .prefixKey("matIJ",
                 [this, &numbersRead, &recordsRead](std::istream& s, const std::string&) {
                   // Registered ahead of "mat": that shorter prefix also fits "matIJ" and would
                   // take these records for material blocks.
                   readMaterialRecords(s, numbersRead, recordsRead);
                 })
      .alias("MatIJ")
      .alias("MATIJ")
      .prefixKey("mat",
                 [this, &recordsRead](std::istream& s, const std::string&) {
                   readMaterialBlocks(s, recordsRead);
                 })
      .alias("Mat")
      .alias("MAT");
  block.read(in);
  // Deferred until the closing brace because the keys may come in different orders, and the
  // layout, the options and the material blocks depend on several of them together.
  finishBlock();
  return true;
}

void EMSubConfig::readNumberDatabase(std::istream& in, bool& numbersRead) {
  const std::string word = readValueOrFatal<std::string>(in);
  if (isNoneWord(word)) {
    // The entries read so far stay: records read later may still refer to them.
    scalarDB.clear();
    // With the flag down, a later matIJ that brings records stops until numb has been read again.
    numbersRead = false;
    return;
  }
  if (isSameStreamWord(word)) {
    readgNumberDB(in, scalarDB);
  } else {
    InputFile file;
    openOrStop(file, word, "file name\n");
    readgNumberDB(file, scalarDB);
  }
  // Set for either source, and only after the read has returned.
  numbersRead = true;
}

void EMSubConfig::readPMLData(std::istream& in) {
  const std::string word = readValueOrFatal<std::string>(in);
  // Unlike the number database, "none" does not end the reading here: the layer data are still
  // expected after the word.
  if (isSameStreamWord(word) || isNoneWord(word)) {
    in >> pml;
  } else {
    InputFile file;
    openOrStop(file, word, "file name\n");
    file >> pml;
  }
  // Runs after the data from either source are in; finishBlock later hands this same object to the
  // material blocks by pointer.
  pml.setUp();
}

// Records are read straight into matpropMap. "none" empties the map and is accepted even when no
// numbers have been read, since it is handled before that check.
void EMSubConfig::readMaterialRecords(std::istream& in, bool numbersRead, bool& recordsRead) {
  const std::string word = readValueOrFatal<std::string>(in);
  if (isNoneWord(word)) {
    matpropMap.clear();
    recordsRead = false;
    return;
  }
  if (!numbersRead)
    QB_FATAL("Number database must have been read before reading matIJ (eps8IJ - I,J 0 to 1)\n");
  KeywordBlock records("map of material records");
  records.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("map of matIJ must start with {"))
      .otherWords([this](std::istream& s, const std::string& key) {
        int index = 0;
        // operator[] creates the record on first sight of a key. A repeated key reads into the
        // existing record instead of adding a second one.
        if (mapKeyOf(key, "map of material records", s, index)) matpropMap[index].read(s);
      });
  if (isSameStreamWord(word)) {
    records.read(in);
  } else {
    // The same keyword block serves both sources, so a file needs its own opening brace just like
    // inline data.
    InputFile file;
    openOrStop(file, word, "file name\n");
    records.read(file);
  }
  recordsRead = true;
}

void EMSubConfig::readMaterialBlocks(std::istream& in, bool recordsRead) {
  const std::string word = readValueOrFatal<std::string>(in);
  // Leaves specifics and the descriptor list as they were; this word does not remove blocks
  // already read.
  if (isNoneWord(word)) return;
  if (!recordsRead)
    QB_FATAL("matIJ(eps8IJ - I,J 0 to 1) must have been read before reading mat\n");
  std::vector<GPDescriptor> descriptors;
  KeywordBlock blocks("map of material blocks");
  blocks.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("map of matIJ must start with {"))
      .otherWords([this, &descriptors](std::istream& s, const std::string& key) {
        int index = 0;
        if (!mapKeyOf(key, "map of material blocks", s, index)) return;
        // The reference is taken before ownership moves into the map. Moving the pointer does not
        // move the block, so the reference stays valid for the read that follows. A repeated key
        // destroys the earlier block and puts the new one in its place.
        auto made = std::make_unique<EMICMat>();
        EMICMat& block = *made;
        specifics[index] = std::move(made);
        // The block gets matpropMap at this point, which is why the records have to be read before
        // it.
        block.read(s, this, matpropMap, index);
        descriptors.emplace_back();
        descriptors.back().setFlag(index);
        // Only ever raised here: one nonlinear block marks the whole sub-configuration as
        // nonlinear.
        if (block.hasNonlinear) is_nonlinear = 1;
      });
  if (isSameStreamWord(word)) {
    blocks.read(in);
  } else {
    InputFile file;
    // Of the files opened here, only this one has its name adapted to the dimension. In a
    // three-dimensional run "steel.1D2D" opens "steel.3D"; number, layer and record files open as
    // written.
    openOrStop(file, emMaterialFileNameForDimension(word, runSpaceDimension()), "marker\n");
    blocks.read(file);
  }
  // Replaces the list as a whole, with descriptors in reading order, whereas specifics is ordered
  // by key.
  descData.pDescriptors = descriptors;
}

// The order matters: the layout is settled first because the options, the log and the inputs of
// the material blocks follow from it. Finalising the blocks comes last, when everything they are
// handed is set.
void EMSubConfig::finishBlock() {
  const std::map<int, EMFieldLayout>& table = emFieldLayoutTable();
  const auto found = table.find(EHoptions);
  if (found == table.end())
    QB_FATAL("the polarisation code " + std::to_string(EHoptions) + " (mode " +
             std::to_string(EHoptionsBrief) + ") has no layout of active components in " +
             std::to_string(EHoptions / 10) + " dimensions\n");
  EH_fields = found->second;
  startupFileStream(StartupFile::EHActiveComponents)
      << "EHoptionsBrief\t" << EHoptionsBrief << "\tEHoptions\n"
      << EHoptions << "\nEH_fields\n"
      << EH_fields << "\n";

  if (computeADEJs4ErrorCalculations == -1) computeADEJs4ErrorCalculations = 0;
  if (computeStoreValues4TotalField == -1) computeStoreValues4TotalField = 0;

  // Taken before the resize and the refill, which would overwrite it. The value moves from slot 0
  // to slot 8, where hasExtraField and getExtraField look for the nonlinear flux field.
  const int firstOption = physics_options.extent(0) > 0 ? physics_options(0) : 0;
  physics_options.resize(9);
  // The positions are a contract with readers of physics_options, so new switches must not shift
  // the existing ones.
  const int options[9] = {-1,
                          EHoptionsBrief,
                          EHoptions,
                          femFT4Base,
                          femFT4ADEs,
                          EMFormulationFactor,
                          computeADEJs4ErrorCalculations,
                          computeStoreValues4TotalField,
                          firstOption};
  for (int i = 0; i < 9; ++i) physics_options(i) = options[i];

  // Only the FEM row (k 0) of the key tables is passed on, along with the total currents. The
  // layer data go by pointer, so pml must already be set up.
  EMFinalizeInputs inputs(*this);
  for (int I = 0; I < 2; ++I) {
    inputs.U[I] = U[0][I];
    inputs.F[I] = F[0][I];
    inputs.JTotals[I] = JTotals[I];
  }
  inputs.fc2Pos = EH_fields.fc2Pos;
  inputs.pml = &pml;
  for (EMICMat* block : materialBlocks()) block->finalize(inputs);
}

// The returned pointers do not own the blocks and become invalid once a block is replaced. Entries
// of another type are passed over without a message.
std::vector<EMICMat*> EMSubConfig::materialBlocks() const {
  std::vector<EMICMat*> blocks;
  for (const auto& entry : specifics) {
    auto* block = dynamic_cast<EMICMat*>(entry.second.get());
    if (block != nullptr) blocks.push_back(block);
  }
  return blocks;
}

int EMSubConfig::getFieldIndex(int field, int component) const {
  if (field < 0 || field > 1 || component < 0 || component > 2)
    QB_FATAL("the electromagnetic field " + std::to_string(field) + " has no component " +
             std::to_string(component) + "\n");
  // Three slots per field after the auxiliary ones: component 1 of H (field 1) is numberOfAPFields
  // + 4.
  return numberOfAPFields + 3 * field + component;
}

// Clearing first makes a repeated call give the same sets. Only the field number is stored, not
// the kind of value, so keys sharing a number, such as FEM and total eps, merge into one entry.
void EMSubConfig::setFieldMaps() {
  computablePhyFlds.clear();
  computablePhyFldsIncludingInterpolatedFields.clear();
  std::set<phyF>& fields = computablePhyFlds;
  for (int I = 0; I < 2; ++I) {
    fields.insert(JTotals[I].phyF);
    for (int k = 0; k < 3; ++k) {
      // The FEM fields themselves are left out here; only the incident and total ones are entered.
      if (k > 0) fields.insert(U[k][I].phyF);
      fields.insert(F[k][I].phyF);
      for (int J = 0; J < 2; ++J) {
        fields.insert(eps[k][I][J].phyF);
        fields.insert(sig[k][I][J].phyF);
      }
    }
    for (int J = 0; J < 2; ++J) {
      fields.insert(SIGMA[I][J].phyF);
      for (int m = 0; m < 6; ++m) fields.insert(Js[m][I][J].phyF);
    }
  }
  for (int k = 0; k < 3; ++k) {
    fields.insert(u[k].phyF);
    fields.insert(S[k].phyF);
    fields.insert(strs[k].phyF);
  }
  // Starts as a copy, so the first set must be complete by now.
  computablePhyFldsIncludingInterpolatedFields = computablePhyFlds;
  computablePhyFldsIncludingInterpolatedFields.insert(pf_EME);
  computablePhyFldsIncludingInterpolatedFields.insert(pf_EMH);
  computablePhyFldsIncludingInterpolatedFields.insert(pf_EMHfX);
}

void EMSubConfig::setConservedSystemFlds() {
  convervedSystemFlds = {U[0][0].phyF, U[0][1].phyF};
}

void EMSubConfig::getFEMTerm(PhyPhysics*, int index, int, phyTensorFieldMaker*& entry,
                             vTensor<double>& tensor, phyF& field, phyF& fluxField) {
  if (index < 0 || index >= 2) QB_FATAL("fieldIndex >= EMNF\n");
  // A separate check, because the tensor makers are listed independently of the two field numbers;
  // without it the address below could lie past the end of the list.
  if (index >= static_cast<int>(phyTenMaker.size()))
    QB_FATAL("the electromagnetic field " + std::to_string(index) + " has no tensor field; the " +
             "sub-configuration lists " + std::to_string(phyTenMaker.size()) + "\n");
  tensor.setOrderType(1, tenFULL);
  // Three components are kept in lower dimensions too; inactiveComponents tells which of them are
  // not solved.
  tensor.setAllDimensions(3);
  field = U[0][index].phyF;
  fluxField = pf_Void;
  // Points into the vector and is invalidated if phyTenMaker grows or is rebuilt.
  entry = &phyTenMaker[static_cast<std::size_t>(index)];
}

const std::set<int>& EMSubConfig::inactiveComponents(int field) const {
  if (field < 0 || field > 1) QB_FATAL("fieldIndex >= EMNF\n");
  return EH_fields.inactivePos[static_cast<std::size_t>(field)];
}

const std::set<int>& EMSubConfig::inactiveFEMComponents(int index) const {
  // Forwarded only for 0 and 1 because inactiveComponents stops on anything else, while higher
  // indices are legitimate here and go to the base class.
  if (index == 0 || index == 1) return inactiveComponents(index);
  return PhySubConfig::inactiveFEMComponents(index);
}

void EMSubConfig::getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const {
  keys.clear();
  // H comes before E here, the reverse of the field index order used elsewhere in this class.
  keys.emplace_back(pf_EMH, Val);
  keys.emplace_back(pf_EME, Val);
}

bool EMSubConfig::hasExtraField() const {
  // The length is tested first: before finishBlock has sized the array to nine, the answer is
  // simply no.
  return physics_options.extent(0) > 8 && physics_options(8) != 0;
}

// The three outputs are set even when the result is false, so the caller never sees stale values.
bool EMSubConfig::getExtraField(int& kind, int& field, int& third) const {
  kind = physics_options.extent(0) > 8 ? physics_options(8) : 0;
  field = pf_EMHfX;
  third = 0;
  return kind != 0;
}

void EMSubConfig::print(std::ostream& out) const {
  const std::string separator(94, '#');
  out << "##################MainFlags\n";
  out << "EMFormulationFactor\t" << EMFormulationFactor << "\tcomputeADEJs4ErrorCalculations\t"
      << computeADEJs4ErrorCalculations << "\tcomputeStoreValues4TotalField\t"
      << computeStoreValues4TotalField << "\n";
  out << "ASJ" << "\t" << ASJ[0] << "\t" << ASJ[1] << "\n";

  out << "###########################################PhyFldCs\n";
  auto group = [&out](const char* name, const KeyPerKind& keys, int I) {
    out << name << "\t(FEM,Inc,Total)\n";
    for (int k = 0; k < 3; ++k) out << keys[k][I] << "\n";
  };
  for (int I = 0; I < 2; ++I) {
    out << "---------I" << I << "\n";
    out << "CurlU\t" << CurlU[I] << "\t" << "JTotals\t" << JTotals[I] << "\n";
    group("U", U, I);
    group("F", F, I);
    group("Udot", Udot, I);
    group("Fdot", Fdot, I);
    group("UF0", UF0, I);
    group("UF1", UF1, I);
  }
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      out << "---------I" << I << "J" << J << "\n";
      out << "SIGMA\t" << SIGMA[I][J] << "\n";
      out << "eps\t(FEM,Inc,Total)\n";
      for (int k = 0; k < 3; ++k) out << eps[k][I][J] << "\n";
      out << "sig\t(FEM,Inc,Total)\n";
      for (int k = 0; k < 3; ++k) out << sig[k][I][J] << "\n";
      out << "Js\t(modes)";
      for (int m = 0; m < 6; ++m) out << Js[m][I][J] << "\n";
    }
  for (int k = 0; k < 3; ++k)
    out << "--------Mode" << k << "\t" << "u\t" << u[k] << "\tS\t" << S[k] << "\tstrs\t" << strs[k]
        << "\n";

  out << separator << "\n" << "ACTIVEFIELDS\n";
  out << "EHoptionsBrief\t" << EHoptionsBrief << "\t" << "EHoptions\t" << EHoptions << "\t"
      << "EH_fields\t" << EH_fields << "\n";
  // Goes through the accessor, so a table emptied by the reset is built again before printing.
  for (const auto& entry : emFieldLayoutTable())
    out << "########allFormulations2EHFields\t" << entry.first << "\tval\n"
        << entry.second << "\n\n";

  out << separator << "\n" << "pml\n" << pml << "\n";
  out << separator << "\n" << "scalarDB\n";
  printgNumberDB(out, scalarDB);
  out << "\n";
  out << separator << "\n" << "matpropMap\n";
  for (const auto& entry : matpropMap) {
    out << "#######svConstantE#matpropMap\t" << entry.first << "\tval\n";
    printEMMatIJ(out, entry.second);
    out << "\n\n";
  }
}

// ---- weak-form terms ----

namespace {

// A term before its selectors are chosen: no fields, the Cartesian frame, left product, factor 1
// that is constant, on the element itself.
FEMTerm freshTerm() {
  return FEMTerm(0, 0, 0, 0, cartSys, false, 1.0, true, false, wfp_L, -4);
}

}  // namespace

void EMSubConfig::setFEMTermsBase(int formulationType) {
  // The answer is stored over the 2, so later calls keep it even if the run changes. Without a run
  // the result is 0.
  if (isParabolic == 2)
    isParabolic =
        pConf != nullptr && pConf->pdePseudoTimeMngr.pdeType == pdet_parabolic ? 1 : 0;
  const bool electricTimeTerms = isParabolic != 1;
  bool hasNLFX = false;
  if (hasExtraField()) {
    int kind = 0, field = 0, third = 0;
    hasNLFX = getExtraField(kind, field, third);
  }
  const bool weightForm = formulationType == 0;
  const bool residualForm = formulationType == 1;
  if (hasNLFX && residualForm) QB_FATAL("(hasNLFX && (femFT == femWR)) not implemented\n");

  std::vector<FEMTerm>& interior = femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega;
  std::vector<FEMTerm>& sdx = femAsbmlyInstBase.weightField_Assembly_FacetBase_sdx;
  std::vector<FEMTerm>& sdt = femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt;
  for (int I = 0; I < 2; ++I) {
    const int O = 1 - I;
    // The nonlinear H flux makes the electric factors depend on the point.
    const bool constantFactor = !(hasNLFX && I == 0);
    // Only the electric equation can lose its time terms; the magnetic one keeps them in a
    // parabolic run too.
    const bool timeTerms = I == 1 || electricTimeTerms;
    if (timeTerms) {
      // Integrating by parts in time explains the signs. Minus weight times the rate of F becomes
      // plus the rate of the weight times F, leaving minus weight times F on the time facets,
      // which is the sdt term below.
      FEMTerm t = freshTerm();
      if (weightForm) {
        t.weight = Udot[0][I];
        t.field = F[0][I];
      } else if (residualForm) {
        t.weight = U[0][I];
        t.field = Fdot[0][I];
        t.termConstantFactor = -1.0;
      }
      t.hasConstantFactor = constantFactor;
      interior.push_back(t);
    }
    {
      // The factor is the same in both forms because moving a curl onto the weight does not change
      // the sign of the volume term. With ASJ of -1 and 1 it is +1 for the electric and -1 for the
      // magnetic equation.
      FEMTerm t = freshTerm();
      if (weightForm) {
        t.weight = CurlU[I];
        t.field = U[0][O];
        t.termConstantFactor = -ASJ[I];
      } else if (residualForm) {
        t.weight = U[0][I];
        t.field = CurlU[O];
        t.termConstantFactor = -ASJ[I];
      }
      t.hasConstantFactor = constantFactor;
      interior.push_back(t);
    }
    {
      // Holds no derivative, so it is the same for both formulations.
      FEMTerm t = freshTerm();
      t.weight = U[0][I];
      t.field = JTotals[I];
      t.termConstantFactor = -1.0;
      t.hasConstantFactor = constantFactor;
      interior.push_back(t);
    }
    if (timeTerms) {
      // With femWF the boundary part of the integration by parts is the star value itself, so the
      // field key becomes Star. With femWR the field keeps its own value and StarSource_Val is set
      // instead.
      FEMTerm t = freshTerm();
      t.weight = U[0][I];
      t.field = F[0][I];
      t.star = PhyFldC(F[0][I].phyF, Star);
      t.termConstantFactor = -1.0;
      if (weightForm) t.field.cT = Star;
      if (residualForm) t.StarSource_Val = true;
      t.hasConstantFactor = constantFactor;
      sdt.push_back(t);
    }
    {
      // The facet partner of the curl term: the star value of the other field in a cross product,
      // with the opposite sign of the interior factor. It has no time condition, so a parabolic
      // run keeps it for both equations.
      FEMTerm t = freshTerm();
      t.weight = U[0][I];
      t.field = U[0][O];
      t.star = PhyFldC(U[0][O].phyF, Star);
      t.wfProductT = wfp_X;
      t.termConstantFactor = ASJ[I];
      if (weightForm) t.field.cT = Star;
      if (residualForm) t.StarSource_Val = true;
      t.hasConstantFactor = constantFactor;
      sdx.push_back(t);
    }
  }
  if (hasNLFX) {
    // Reached only when the formulation is not femWR, which has stopped above. The space
    // derivative sits on the weight inside, and the star flux enters on the sdx facets with the
    // opposite sign, as in the time pair.
    FEMTerm flux = freshTerm();
    flux.weight = PhyFldC(pf_EMH, DX);
    flux.field = PhyFldC(pf_EMHfX, Val);
    interior.push_back(flux);
    FEMTerm fluxStar = freshTerm();
    fluxStar.weight = U[0][1];
    fluxStar.field = PhyFldC(pf_EMHfX, Star);
    fluxStar.star = PhyFldC(pf_Void, Star);
    fluxStar.termConstantFactor = -1.0;
    sdx.push_back(fluxStar);
  }
  // Comes last so that the nonlinear flux terms are scaled too. A factor of 2 turns -1 into -2; a
  // factor of 1 would change nothing and is skipped.
  if (EMFormulationFactor != 1)
    for (std::vector<FEMTerm>* list : {&interior, &sdx, &sdt})
      for (FEMTerm& t : *list) t.termConstantFactor *= EMFormulationFactor;
}

// ---- exact solutions ----

namespace {

const char* const kNotIsotropic =
    "Material properties do not correspond to an isotropic material. Exact solution is not yet "
    "implemented.\n";

// Entry (0, 0) of a constant material tensor; a tensor that was never evaluated has none.
double firstEntry(const vTensor<double>& tensor, const char* what, int key) {
  // One entry can stand for the whole tensor only when the material is isotropic, so callers check
  // the isotropy level first.
  if (tensor.isEmpty())
    QB_FATAL(std::string("the ") + what + " of material block " + std::to_string(key) +
             " has no value\n");
  return tensor[0];
}

// The constant permittivity and permeability of a block as a reference solution reads them
// (isotropic, the permittivity constant and without conductivity or dispersion when asked).
void isotropicConstants(const EMICMat& block, int key, bool conductivityIsDispersive, double& eps,
                        double& mu) {
  // The flag governs conductivity alone; a dispersive permittivity stops for either value of it.
  // The checks come before the values are read, so the outputs are written only for an accepted
  // permittivity.
  if (block.eps8IsotropyLevel < 2) QB_FATAL(kNotIsotropic);
  const EMMatIJ& electric = block.MatData[0][0];
  if ((conductivityIsDispersive && electric.sigvt != vd_z) || electric.epswlvt != vd_z)
    QB_FATAL("eps00 is dispersive which is not yet used for exact solution\n");
  if (electric.eps8vt != vd_c) QB_FATAL("eps is not constant");
  eps = firstEntry(electric.eps8d, "permittivity", key);
  mu = firstEntry(block.MatData[1][1].eps8d, "permeability", key);
}

// Data entry i of a dispersive polynomial as a number, 0 when absent.
double coefficientOf(const gNumberL1& polynomial, int i) {
  return polynomial.flagData.getData(i).value;
}

}  // namespace

const EMICMat& EMSubConfig::exactSolutionBlock(int key) const {
  const auto found = specifics.find(key);
  // A missing key and a block of another type both end as a null pointer and share one message.
  // The returned reference belongs to specifics.
  const EMICMat* block =
      found == specifics.end() ? nullptr : dynamic_cast<const EMICMat*>(found->second.get());
  if (block == nullptr)
    QB_FATAL("material block " + std::to_string(key) + " needed by exact-solution problem " +
             std::to_string(descData.icbcNo) + " is missing");
  return *block;
}

void EMSubConfig::finalizeSettings() {
  if (pConf != nullptr && pConf->slabInstant != nullptr) return;
  const int problem = descData.icbcNo;
  if (problem == 11)
    setTwoMaterialReference();
  else if (problem == 8 || problem == 18)
    setPlaneWaveReference(problem);
  else
    return;
  // Reached only after one of the two set-ups has returned, so the flags never announce a
  // reference that was not prepared.
  phyExactRefSlnsMode = 1;
  b_SChasExactSolution = true;
}

void EMSubConfig::setTwoMaterialReference() {
  const int keys[2] = {1, 3};
  const EMICMat* blocks[2] = {&exactSolutionBlock(keys[0]), &exactSolutionBlock(keys[1])};
  double eps[2] = {0.0, 0.0}, mu[2] = {0.0, 0.0};
  // Conductivity counts as dispersion here, so a conducting side stops; the plane wave below
  // accepts one.
  for (int side = 0; side < 2; ++side)
    isotropicConstants(*blocks[side], keys[side], true, eps[side], mu[side]);
  twoMediumBar& bar = refSln.harmonic.bar;
  bar.dim = 3;
  bar.setEMMaterials(eps[0], mu[0], eps[1], mu[1]);
}

// Checks the material first, then sorts it into a dispersion case with the parameters w0, ap and
// dp, and passes everything on at the end. EHoptions is used there, so the block must have been
// read before.
void EMSubConfig::setPlaneWaveReference(int problem) {
  PhyConfig& run = runConfig();
  const double pi = std::acos(-1.0);
  const double k = run.emDispersion ? 5.0 * pi : pi;
  const int key = runSpaceDimension() == 3 ? 3 : 1;
  const EMICMat& block = exactSolutionBlock(key);
  if (block.eps8IsotropyLevel < 2) QB_FATAL(kNotIsotropic);
  const EMMatIJ& magnetic = block.MatData[1][1];
  if (magnetic.sigvt != vd_z || magnetic.epswlvt != vd_z)
    QB_FATAL("eps11 (mu) is dispersive which is not yet used for exact solution\n");
  if (magnetic.eps8vt != vd_c) QB_FATAL("mu is not constant");
  const double mu = firstEntry(magnetic.eps8d, "permeability", key);
  const EMMatIJ& electric = block.MatData[0][0];
  if (electric.eps8vt != vd_c) QB_FATAL("eps is not constant");
  const double eps = firstEntry(electric.eps8d, "permittivity", key);
  const bool conducting = electric.sigvt != vd_z;
  double sigma = 0.0;
  if (conducting) {
    if (electric.sigvt != vd_c) QB_FATAL("sigma is not constant");
    sigma = firstEntry(electric.sigd, "conductivity", key);
  }

  int dispersionCase = 0;
  // The value 1 stays for each parameter that the chosen case does not set.
  double ap = 1.0, dp = 1.0, w0 = 1.0;
  if (electric.epswlvt == vd_z) {
    // Tested before conductivity because the next case divides by eps. With sigma 2 and eps 4 that
    // case gives w0 = 0.5.
    if (std::fabs(eps) < 1e-7 || run.pdePseudoTimeMngr.pdeType == pdet_parabolic) {
      dispersionCase = 2;
    } else if (conducting) {
      dispersionCase = 1;
      w0 = sigma / eps;
    }
  } else if (electric.epswlvt == vd_c) {
    if (conducting)
      QB_FATAL("For the moment, only conductivity OR (Deby, Drude, Lorenz) models are permitted");
    const vTensor<gNumberL3>& values = electric.epswlInst.values;
    if (values.isEmpty() || values[0].numbers.size() != 1)
      QB_FATAL("There must be onr dispersion term\n");
    const gNumberL2& term = values[0].numbers[0];
    if (term.numbers.size() < 2)
      QB_FATAL("Rational Function should have both numerator (set a) and denominator(set 1)\n");
    // Entry 0 is the numerator and entry 1 the denominator. The highest data key of the
    // denominator, and then its lowest, select the case.
    const gNumberL1& N = term.numbers[0];
    const gNumberL1& D = term.numbers[1];
    const int maxD = D.flagData.dataKeyRange[1];
    if (maxD == 0) {
      // Constant denominator. With eps 2, numerator 6 and denominator 3, w0 is 3 and ap is 1 / (1
      // + 6 / 6) = 0.5.
      dispersionCase = 3;
      w0 = coefficientOf(D, 0);
      ap = 1.0 / (1.0 + coefficientOf(N, 0) / (eps * coefficientOf(D, 0)));
    } else if (maxD == 1) {
      // A numerator of higher degree than the constant has no Drude or Lorentz form.
      if (N.flagData.dataKeyRange[1] >= 1)
        QB_FATAL("For the current implementation maximum power of numerator is 0 (as it models "
                 "Drude or Lorentz models)\n");
      // A lowest key of 1 means the denominator has no constant, so w0 has to come from the
      // numerator. With eps 2, numerator 8 and D entry 1 of 3, w0 is sqrt(4) = 2 and dp is 1.5.
      if (D.flagData.dataKeyRange[0] == 1) {
        dispersionCase = 4;
        w0 = std::sqrt(coefficientOf(N, 0) / eps);
        dp = coefficientOf(D, 1) / w0;
      } else {
        // Here the denominator has a constant, which gives w0 directly. With eps 2, numerator 18
        // and D entries 9 and 6, w0 is 3, dp is 2 and ap is 1 / (1 + 18 / 18) = 0.5.
        dispersionCase = 5;
        w0 = std::sqrt(coefficientOf(D, 0));
        dp = coefficientOf(D, 1) / w0;
        ap = 1.0 / (1.0 + coefficientOf(N, 0) / (eps * w0 * w0));
      }
    } else {
      QB_FATAL("Higher order dispersion models (denominator > 2) are not implemented for testing "
               "yet\n");
    }
  } else {
    QB_FATAL("only constant epswlinear is supported for exact solution.\n");
  }
  // sigma is 0 unless the material conducts. The last argument is the only thing that separates
  // problem 18 from problem 8.
  refSln.setEMPlaneWave(dispersionCase, EHoptions, ap, dp, w0, eps, mu, sigma, true, k,
                        problem == 18);
}

void EMSubConfig::getMaterialForExactSolution(const GPDescriptor& desc,
                                              std::vector<double>& speeds,
                                              std::vector<double>& impedances,
                                              std::vector<double>& moduli,
                                              std::vector<double>& densities) const {
  const int key = desc.getFlag();
  double eps = 0.0, mu = 0.0;
  // Passing false lets a conducting material through; its conductivity has no influence on the
  // results.
  isotropicConstants(exactSolutionBlock(key), key, false, eps, mu);
  // With mu 1 and eps 4, c and Z are both 0.5, so each modulus is 0.25 and each density 1. The
  // three entries of a list are equal because the material is isotropic.
  const double c = 1.0 / std::sqrt(mu * eps);
  const double Z = std::sqrt(mu / eps);
  // Every list gets its three entries, also one the caller sized differently from the first.
  for (std::vector<double>* list : {&speeds, &impedances, &moduli, &densities})
    if (list->size() != 3) list->resize(3);
  for (std::size_t i = 0; i < 3; ++i) {
    speeds[i] = c;
    impedances[i] = Z;
    moduli[i] = Z * c;
    densities[i] = Z / c;
  }
}

namespace {

std::unique_ptr<PhySubConfig> makeEMSubConfig(physicsT type) {
  return std::make_unique<EMSubConfig>(type);
}

}  // namespace

// Has to run before a sub-configuration of type pt_EM is requested from the factory; nothing in
// this code registers it by itself.
void registerEMSubConfig() { registerPhySubConfigType(pt_EM, &makeEMSubConfig); }

}  // namespace qb
