// One damage parameter block: the option flags and real parameters of a material region, its
// reader, and the two evaluations other code makes on it (a parameter at a point, with the
// optional spatial factor, and the damage threshold as a stress).
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "physics/dm/dmauxfunctions.h"

namespace qb {

class DMSubConfig;
class PhyDamage;
class ptCoords;

class DamageParaFlag {
public:
  DamageParaFlag();

  // The parameter of key (a DamageParaTs) at the point: the stored value, times the owner's
  // spatial factor at the point when the owner has one and the key is field-dependent. An absent
  // key stops ("Invalid damage parameter.").
  double getParameter(int key, ptCoords& point) const;
  // The damage threshold as a stress. The kappaFT flag of the smallest-key block of the damage
  // sub-configuration's damage model (an absent flag reads 0) chooses: a stress-driven target
  // gives this block's cohesion_stress, any other this block's strainThreshold times modulus;
  // neither is scaled by the spatial factor. An empty block map, or an absent parameter, stops.
  double thresholdStress(const DMSubConfig& damageSubConfig, double modulus) const;

  // The flag of key, 0 when the block has none (nothing is inserted).
  int flag(int key) const;
  // Fills paraCategory and isFieldDependent from the categories of the parameter keys.
  void fillCategories();

  std::map<int, int> flags;     // DamageFlagTs -> value of that flag's enumeration
  std::map<int, double> paras;  // DamageParaTs -> value
  const PhyDamage* owner = nullptr;  // the damage model holding the block (not owned)
  int paraCategory[DamageParaTs_SIZE];
  bool brittlenessFieldDependent = true;
  // Scaled by the spatial factor: categories 3 and 5, and 4 while brittlenessFieldDependent.
  bool isFieldDependent[DamageParaTs_SIZE];
};

// Reads one block: "flag { ( key value ) ... }" then "para { key value ... }". Without "flag" the
// first word is skipped unless it is "para". When no "para" follows the flag part, the word read in
// its place is left in the stream for the caller. The para list's opening word is not compared.
std::istream& readDamageParaFlag(std::istream& in, DamageParaFlag& block);

}  // namespace qb
