// What a run takes from the hp and flag-data entries of its generated script into the run
// configuration, and what the generator installs for the libraries below it.
#include <cmath>
#include <string>
#include <vector>

#include "config/flagdataset.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/error/phypostsolution.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// Counts as whole anything up to a tenth below the next integer: 0.95 gives 1, but 0.85 gives 0
// and 1.5 gives 1, so this is not rounding to nearest.
int roundedCount(double v) { return static_cast<int>(std::floor(v + 0.1)); }

// Both a number out of range and an empty slot stop, so callers can use the returned reference
// unchecked.
PhySubConfig& subConfigAt(PhyConfig& config, int s) {
  if (s < 0 || static_cast<std::size_t>(s) >= config.subConf.size() ||
      config.subConf[static_cast<std::size_t>(s)] == nullptr)
    QB_SCRIPT_ERROR("the hp values of the script name sub-configuration " + std::to_string(s) +
                    ", which the run does not have\n");
  return *config.subConf[static_cast<std::size_t>(s)];
}

// Entry e of the adaptive tolerances of sub-configuration s.
PhyErrorTol& toleranceAt(PhyConfig& config, int s, int e) {
  PhySubConfig& sub = subConfigAt(config, s);
  // The entry number is a position in the list that collectAdaptiveTolerances fills, gathered
  // again on each call. Without psOps the list stays empty and any entry number stops.
  std::vector<PhyErrorTol*> tolerances;
  if (sub.psOps != nullptr) {
    int countInt = 0, countDerived = 0;
    sub.psOps->collectAdaptiveTolerances(tolerances, countInt, countDerived);
  }
  if (e < 0 || static_cast<std::size_t>(e) >= tolerances.size())
    QB_SCRIPT_ERROR("the hp values of the script name error tolerance " + std::to_string(e) +
                    " of sub-configuration " + std::to_string(s) + ", which has " +
                    std::to_string(tolerances.size()) + "\n");
  return *tolerances[static_cast<std::size_t>(e)];
}

// The setup steps take only a run configuration, so these two adapters pass it the script that it
// holds itself.
void applyConfigMakerSettings(PhyConfig& config) { applyHpValues(config.phyConfMaker, config); }
void applyConfigMakerSecondPass(PhyConfig& config) {
  applyFlagDataValues(config.phyConfMaker, config);
}

}  // namespace

// Without an hp entry nothing is touched, not even hpActive. With one, the tolerances come first
// (keys 4 and 0), then the single values under keys 1, 2, 3 and 6, each of which is left alone
// when its data set is missing.
void applyHpValues(const PhyConfigMaker& maker, PhyConfig& config) {
  const auto entry = maker.genFlgVal.find(cme_hp);
  if (entry == maker.genFlgVal.end()) return;
  const genFlgValSet& hp = entry->second;
  config.hpValuesFromScript = true;
  // Keys 4 and 0: one tolerance per row; its flags name the sub-configuration and the entry.
  for (int key : {4, 0}) {
    const auto data = hp.gFlgVals.find(key);
    if (data == hp.gFlgVals.end()) continue;
    for (int r = 0; r < data->second.numDataSets; ++r) {
      bool found = false;
      // Position -1 means the loc of the data set. A flag-data level of the generator stores its
      // choice there, so the script carries the whole row and this call picks the chosen column.
      const double v = hp.getVal(found, key, -1, r);
      if (!found) continue;
      // A flag that is missing reads as 0, which means sub-configuration 0 or entry 0. The lookups
      // overwrite found, which is why the value was tested before them.
      const int s = hp.getFlag(found, key, 0, 0, r);
      const int e = hp.getFlag(found, key, 0, 1, r);
      PhyErrorTol& tol = toleranceAt(config, s, e);
      // Key 4 runs before key 0 so that its bound is relative to the old target and is then scaled
      // along with it. With T = 1e-3, a key 4 value of 1e-4 gives F[0] = 1e-4 and relF[0] = 0.1; a
      // key 0 value of 1e-2 then multiplies F[0] by 10 to 1e-3, and 0.1 still holds. In the other
      // order relF[0] would be 0.01.
      if (key == 4) {
        tol.F[0] = v;
        if (tol.T != 0.0) tol.relF[0] = v / tol.T;
        continue;
      }
      const double oldT = tol.T;
      if (oldT != 0.0) {
        // Only positive bounds follow the target; a zero or negative one keeps its value.
        for (int k : {1, 0})
          if (tol.F[static_cast<std::size_t>(k)] > 0.0) tol.F[static_cast<std::size_t>(k)] *= v / oldT;
        tol.T = v;
      } else {
        // Nothing to scale by: the bounds follow the relative factors as read.
        tol.setTarget(v);
      }
    }
  }
  bool found = false;
  double v = hp.getVal(found, 1, -1, 0);
  if (found) config.hpAdaptivityOptionSwitch = v > 0;
  // Key 2 switches the option on even if key 1 has just switched it off.
  v = hp.getVal(found, 2, -1, 0);
  if (found) {
    config.hpAdaptivityOptionSwitch = true;
    const double oldFactor = config.phy_hp_flags.hp_hNormalizerFactor;
    config.phy_hp_flags.hp_hNormalizerFactor = v;
    // The normalizer already contains the old factor, so it is corrected by the ratio: going from
    // 2 to 3 multiplies it by 1.5. An old factor of 0 leaves it as it is.
    if (oldFactor != 0.0) config.hp_hNormalizer *= v / oldFactor;
  }
  v = hp.getVal(found, 3, -1, 0);
  if (found) {
    // 0 selects the pair {1, 1} and 1 the pair {0, 2}, for all existing sub-configurations at
    // once; any other number stops.
    const int n = roundedCount(v);
    if (n != 0 && n != 1) QB_SCRIPT_ERROR("invalid hp_pIniMethod_i");
    for (auto& sub : config.subConf)
      if (sub != nullptr) sub->hpInitialOrderMethod = n == 0 ? std::array<int, 2>{{1, 1}}
                                                             : std::array<int, 2>{{0, 2}};
  }
  v = hp.getVal(found, 6, -1, 0);
  if (found) {
    const int n = roundedCount(v);
    if (n != 0 && n != 1) QB_SCRIPT_ERROR("invalid hp_regCheckType_i");
    for (auto& sub : config.subConf)
      if (sub != nullptr) sub->hpRegularityCheckType = n;
  }
  // This point is reached only with an hp entry, so hpActive becomes true even when key 1 turned
  // the option switch off.
  config.hpActive = config.hpValuesFromScript || config.hpAdaptivityOptionSwitch;
}

// Only row 0 of a data set is used. Its flag set 0 holds four numbers, in order the flag-data
// type, the position within the entry, the write mode and the sub-configuration; flag set 1 lists
// the flags whose entries are changed.
void applyFlagDataValues(const PhyConfigMaker& maker, PhyConfig& config) {
  const auto entry = maker.genFlgVal.find(cme_flgDat);
  if (entry == maker.genFlgVal.end()) return;
  const genFlgValSet& sets = entry->second;
  for (const auto& keyed : sets.gFlgVals) {
    const int key = keyed.first == -1 ? sets.mapLoc : keyed.first;
    const genFlgDataSet& data = keyed.second;
    bool found = false;
    const double q = sets.getVal(found, key, -1, 0);
    if (!found) continue;
    const int d = sets.getFlag(found, key, 0, 0, 0);
    const int a = sets.getFlag(found, key, 0, 1, 0);
    const int m = sets.getFlag(found, key, 0, 2, 0);
    const int s = sets.getFlag(found, key, 0, 3, 0);
    // This test comes before the range checks, so a data set without a list of flags is passed
    // over and cannot stop the run.
    if (data.flags.empty() || data.flags[0].size() < 2) continue;
    if (s < 0 || static_cast<std::size_t>(s) >= config.subConf.size() ||
        config.subConf[static_cast<std::size_t>(s)] == nullptr)
      QB_SCRIPT_ERROR("the flag data of the script name sub-configuration " + std::to_string(s) +
                      ", which the run does not have\n");
    // The range is checked on the plain integer, before it is cast to the enum for the lookup.
    if (d < fdk_general || d > fdk_geom)
      QB_SCRIPT_ERROR("the flag data of the script name the flag-data type " + std::to_string(d) +
                      ", which does not exist\n");
    PhySubConfig& sub = *config.subConf[static_cast<std::size_t>(s)];
    for (int f : data.flags[0][1]) {
      // The entry must exist and be enabled; nothing is made for a flag the run does not have.
      const FlagDataEntry* held = PhyDescriptorData::findFlagData(
          sub.descData.tensorFldDataSet.group, static_cast<flagDataKeyT>(d), f);
      if (held == nullptr) continue;
      // The run configuration owns the entry; the lookup only hands it out read-only.
      FlagDataEntry& target = const_cast<FlagDataEntry&>(*held);
      // Mode 0 writes the value, mode 1 the flag and mode 2 both; another mode leaves the entry
      // unchanged.
      if (m == 0) {
        target.getValueRef(a) = q;
      } else if (m == 1) {
        // The small shift keeps a whole number stored slightly too low from dropping by one: 2.995
        // gives 3, while 2.98 gives 2.
        target.getFlagRef(a) = static_cast<int>(std::floor(q + 0.01));
      } else if (m == 2) {
        target.getValueRef(a) = q;
        const int flag = sets.getFlag(found, key, 0, -1, 0);
        target.getFlagRef(a) = found ? flag : sets.mapLoc;
      }
    }
  }
}

// Hands function pointers down to the libraries, so that they can call into the generator without
// depending on it. It has to run before a setup that relies on these steps.
void registerScriptGenerator() {
  PhyRefSln::setDerivedCoefficientsHook(
      [](PhySubConfigMaker& block) { block.refSolution.setDerivedCoefficients(block); });
  // Bound by reference, because the assignments must reach the shared structure and not a copy.
  PhyConfigSetupSteps& steps = phyConfigSetupSteps();
  steps.applyConfigMakerSettings = &applyConfigMakerSettings;
  steps.applyConfigMakerSecondPass = &applyConfigMakerSecondPass;
}

}  // namespace qb
