/*
 * Fills the set-up record of an elliptic problem from keyword text and answers material queries
 * against that record. The reader binds one handler to each keyword, so values are stored as their
 * keys are met. The counts, the impedance mode and the complex mode depend on several keys
 * together and are therefore settled after the block has closed. The query methods look at the
 * physics type first and then use the load number or the material database held by the record.
 */
#include "elliptic/ellipticbvpsetupdata.h"

#include <istream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phymatptdatabase.h"

namespace qb {

namespace {

// The one load whose problem brings its own material descriptor.
constexpr int kLoadWithOwnDescriptor = 10432;

bool answersMaterialQueries(physicsT ft) { return ft == pt_SL || ft == pt_EM; }

}  // namespace

Elliptic_BVP_Manager_EssentialSetupData::Elliptic_BVP_Manager_EssentialSetupData() = default;
Elliptic_BVP_Manager_EssentialSetupData::~Elliptic_BVP_Manager_EssentialSetupData() = default;

void Elliptic_BVP_Manager_EssentialSetupData::getDescriptorLists(
    std::vector<GPDescriptor>& first, std::vector<GPDescriptor>& second) {
  if (!answersMaterialQueries(ft)) return;
  if (loadNumber != kLoadWithOwnDescriptor) return;
  // One descriptor goes into both lists. The electromagnetic manager's setup() treats a non-empty
  // first list as a sign of more than one descriptor.
  GPDescriptor desc;
  desc.setFlag(1);
  first.push_back(desc);
  second.push_back(desc);
}

bool Elliptic_BVP_Manager_EssentialSetupData::getMaterialData(std::vector<double>&,
                                                              const GPDescriptor& desc,
                                                              PhyMatPtData& data, int) {
  if (!answersMaterialQueries(ft) || !matPtDatabase) return false;
  const auto found = matPtDatabase->matDatabase.find(desc);
  if (found == matPtDatabase->matDatabase.end()) return false;
  const PhyMatPtData& entry = found->second;
  // While the database fills itself it asks with the entry it is filling, still empty.
  if (entry.flags.empty() && entry.properties.empty()) return false;
  // The caller may pass the database entry itself as the destination; comparing addresses skips
  // copying it onto itself.
  if (&entry != &data) data = entry;
  return true;
}

std::istream& readEssentialSetupData(std::istream& in,
                                     Elliptic_BVP_Manager_EssentialSetupData& data) {
  const BlockFailure noToken("invalid file format for reading double\n");
  KeywordBlock block("elliptic set-up data");
  block.opening(BlockOpen::ReadOrEmpty, BlockFailure("istream should start with {\n",
                                                     BlockStop::Fatal, "buf\n"),
                noToken)
      .endOfInput(noToken)
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .streamKey("ft", data.ft)
      .streamKey("complexST", data.complexST)
      .key("loadNumber", data.loadNumber)
      .key("physics_options",
           [&data](std::istream& from) {
             std::vector<int> options;
             readVectorInt(from, options);
             // The resize replaces the earlier length, and a blitz array does not keep its
             // contents through it, so the loop writes each element anew.
             data.physics_options.resize(static_cast<int>(options.size()));
             for (std::size_t i = 0; i < options.size(); ++i)
               data.physics_options(static_cast<int>(i)) = options[i];
           })
      .key("loadParameters", [&data](std::istream& from) { readVectorDouble(from, data.loadParameters); })
      .key("loadFlags", [&data](std::istream& from) { readVectorInt(from, data.loadFlags); })
      .key("matDB",
           [&data](std::istream& from) {
             // The dimension starts at -1 and none of the keys here sets it, so setSpaceDim() has
             // to run before a text with matDB is read. The message does not stop the read.
             if (data.spaceDim_BVP < 0)
               console() << "spaceDim_BVP\t" << data.spaceDim_BVP
                         << "\tmust have been set outside of >> function\n";
             // The physics type and options are passed as they stand at this point, so ft and
             // physics_options must come before matDB in the text to reach this call.
             data.readMaterialDatabase(data.spaceDim_BVP, data.ft, from, &data.physics_options);
           })
      .streamKey("descHarmonicImpedance", data.descHarmonicImpedance)
      .key("useLongitudinalWave4Solid",
           [&data](std::istream& from) { readYesNoWord(from, data.useLongitudinalWave4Solid); })
      .key("impedanceBCs", [&data](std::istream& from) { readSetInt(from, data.impedanceBCs); })
      .key("planarWaveFactor", data.planarWaveFactor)
      .streamKey("impedanceWaveFactorMode", data.impedanceWaveFactorMode)
      .key("n", [&data](std::istream& from) { readVectorDouble(from, data.n); })
      .key("phi", [&data](std::istream& from) { readVectorDouble(from, data.phi); })
      .key("reduceNumICFlds2Minimum",
           [&data](std::istream& from) { readYesNoWord(from, data.reduceNumICFlds2Minimum); });
  if (!block.read(in)) return in;

  data.numLoadParameters = static_cast<int>(data.loadParameters.size());
  data.numLoadFlags = static_cast<int>(data.loadFlags.size());
  // Load 8 is tested first so that its impedance set survives a missing mode. With load 8,
  // impedanceBCs {3} and mode none, the mode becomes direct, the set stays {3}, complexST becomes
  // cm_complex and hasImpedanceBCs becomes true.
  if (data.loadNumber == 8)
    data.impedanceWaveFactorMode = iwf_direct;
  else if (data.impedanceWaveFactorMode == iwf_none)
    data.impedanceBCs.clear();
  // This overrides whatever the complexST key asked for. Mode zero still makes the solution
  // complex but leaves hasImpedanceBCs false, so no wave is requested for those boundaries.
  if (!data.impedanceBCs.empty()) {
    data.complexST = cm_complex;
    data.hasImpedanceBCs = data.impedanceWaveFactorMode != iwf_zero;
  } else {
    data.hasImpedanceBCs = false;
  }
  return in;
}

}  // namespace qb
