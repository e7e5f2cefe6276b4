#include "physics/dm/dmauxclasses.h"

#include <istream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "numerics/ptcoords.h"
#include "physics/dm/dmsubconfig.h"
#include "physics/dm/phydamage.h"

namespace qb {

namespace {

const char* const kPairMessage =
    "pairs of flagOption flagValue should be enclosed in ( ) that is: ( flagOption flagValue )";

// Every word of a block is a required token: a failed read echoes "buf" and stops.
std::string nextToken(std::istream& in) { return readValueOrFatal<std::string>(in); }

void readFlagPair(std::istream& in, DamageParaFlag& block) {
  int key = -1;
  DamageFlagTsFromName(nextToken(in), key);
  const std::string valueToken = nextToken(in);
  if (key == dft_kappaSTSubType) {
    const auto kappaST = block.flags.find(dft_kappaST);
    if (kappaST == block.flags.end()) QB_FATAL("dft_kappaST is not read yet");
    // Only the H function has sub-types; under any other source type the word is not read.
    if (kappaST->second == kst_Hfunction) {
      int value = 0;
      kappaSTHfunTFromName(valueToken, value);
      block.flags[key] = value;
    }
  } else {
    int value = 0;
    if (!readDamageFlagValue(key, valueToken, value)) {
      console() << "dft" << key << "\n";
      DamageFlagTsName(key);
    }
    block.flags[key] = value;
  }
  const std::string close = nextToken(in);
  if (close != ")") QB_FATAL(kPairMessage);
}

}  // namespace

DamageParaFlag::DamageParaFlag() { fillCategories(); }

void DamageParaFlag::fillCategories() {
  for (int i = 0; i < DamageParaTs_SIZE; ++i) {
    paraCategory[i] = damageParaCategory(i);
    isFieldDependent[i] = paraCategory[i] == 3 || paraCategory[i] == 5 ||
                          (paraCategory[i] == 4 && brittlenessFieldDependent);
  }
}

int DamageParaFlag::flag(int key) const {
  const auto it = flags.find(key);
  return it == flags.end() ? 0 : it->second;
}

double DamageParaFlag::getParameter(int key, ptCoords& point) const {
  const auto it = paras.find(key);
  if (it == paras.end()) QB_FATAL("Invalid damage parameter.");
  if (!owner || !owner->hasSpatialFactor() || key < 0 || key >= DamageParaTs_SIZE ||
      !isFieldDependent[key])
    return it->second;
  // Kept between calls so that a point's evaluation does not allocate once warm.
  thread_local std::vector<double> coords;
  point.update();
  point.copyCoords(coords);
  return owner->evaluateSpatialFactor(coords) * it->second;
}

double DamageParaFlag::thresholdStress(const DMSubConfig& damageSubConfig,
                                       double modulus) const {
  const std::map<int, DamageParaFlag>& blocks = damageSubConfig.damage().blocks;
  if (blocks.empty()) QB_FATAL("damage sub-configuration holds no DamageParaFlag block");
  const int target = blocks.begin()->second.flag(dft_kappaFT);
  const int key = isStressKappaFT(target) ? dpt_cohesion_stress : dpt_strainThreshold;
  const auto it = paras.find(key);
  if (it == paras.end()) QB_FATAL("Invalid damage parameter.");
  return key == dpt_cohesion_stress ? it->second : it->second * modulus;
}

std::istream& readDamageParaFlag(std::istream& in, DamageParaFlag& block) {
  std::string word = nextToken(in);
  if (word == "flag") {
    bool firstPair = true;
    KeywordBlock flagList("damage flag list");
    flagList.words(BlockTokens::Typed)
        .opening(BlockOpen::Read, BlockFailure("flag entry should start with {"))
        .otherWords([&](std::istream& s, const std::string& opening) {
          // Only the first pair's opening parenthesis is checked.
          if (firstPair && opening != "(")
            BlockFailure(kPairMessage, BlockStop::Fatal, "buf\t").raise(opening);
          firstPair = false;
          readFlagPair(s, block);
        });
    flagList.read(in);
  }
  // The word after the flag part is put back when it does not open a para part, so that a
  // surrounding list reads its next key. A block that opens with its para part reads it (the
  // word in place of the flag part is otherwise skipped).
  std::istream::pos_type beforePara = std::istream::pos_type(-1);
  if (word != "para") {
    beforePara = in.tellg();
    word = nextToken(in);
  }
  if (word == "para") {
    KeywordBlock paraList("damage para list");
    paraList.words(BlockTokens::Typed)
        .opening(BlockOpen::AnyOrEmpty)
        .otherWords([&](std::istream& s, const std::string& name) {
          int key = -1;
          DamageParaTsFromName(name, key);
          block.paras[key] = readValueOrFatal<double>(s);
        });
    paraList.read(in);
  } else if (beforePara != std::istream::pos_type(-1)) {
    in.clear();
    in.seekg(beforePara);
  }
  block.fillCategories();
  return in;
}

}  // namespace qb
