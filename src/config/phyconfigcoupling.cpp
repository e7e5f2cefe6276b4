// The run's side of the sub-configurations once they exist: reading and setting them up, the one
// multi-physics coupling the configuration resolves itself, the per-descriptor element physics
// sets and the sub-configurations that carry extra fields.
#include <cmath>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "functions/vdotsettings.h"

namespace qb {

namespace {

// The scalar material property that the coupled ODE's rate-law times may be given relative to.
constexpr int kCouplingTimeScaleProperty = 130;

bool isDamageField(int field) { return field == pf_BDM || field == pf_BDKappa; }

// The front entry alone stands for the sub-configuration. An empty list gives -1, the same value
// detectCoupling uses for a field that is not set.
int firstConservedField(const PhySubConfig& sub) {
  return sub.convervedSystemFlds.empty() ? -1 : static_cast<int>(sub.convervedSystemFlds.front());
}

// The range test comes first in the condition, so an index outside the list stops the run before
// the list is read. The reference points into subConf, which keeps the object.
PhySubConfig& subConfigAt(const PhyConfig& run, int i) {
  QB_CHECK(i >= 0 && i < static_cast<int>(run.subConf.size()) && run.subConf[i] != nullptr,
           "sub-configuration " + std::to_string(i) + " does not exist\n");
  return *run.subConf[i];
}

}  // namespace

// Modes 2 and 3 are the ones whose target is a pt_DIFF sub-configuration; mode 1 couples to an ODE
// directly. The answer comes from the global phyConf and is false while that is null.
bool diffusionDamageCoupling() {
  return phyConf != nullptr && (phyConf->couplingMode == 2 || phyConf->couplingMode == 3);
}

// The order matters: detectCoupling looks at sub-configurations 1 and 2, so the whole reading loop
// ends before it, and the coupling is known before the first setUp. The rescaling needs the mode
// and both indices that detectCoupling stores.
void PhyConfig::setUpSubConfigs() {
  for (int i = 0; i < numConfig; ++i) subConfigAt(*this, i).read(this, i);
  detectCoupling();
  for (int i = 0; i < numConfig; ++i) subConfigAt(*this, i).setUp();
  rescaleCoupledOdeParameters();
  buildElementPhysicsSets();
  handOverInhomogeneousEvaluator();
  collectExtraFieldSubConfigs();
}

// Resets the coupling, then picks a mode from the physics types in order. SL, ODE gives mode 1 and
// SL, DIFF gives mode 3, both with sub-configuration 1 as source and target. SL, DIFF, ODE gives
// mode 2, with target 1 and source 2. Anything else, or a field in sub-configuration 1 that is not
// a damage field, leaves mode 0.
void PhyConfig::detectCoupling() {
  couplingMode = 0;
  couplingSourceField = couplingTargetField = -1;
  couplingSourceSubConfig = couplingTargetSubConfig = -1;
  const auto type = [this](int i) {
    return i < static_cast<int>(physicsTypes.size()) ? physicsTypes[i] : -1;
  };
  // Only with two or more sub-configurations is there a second one to look at.
  if (numConfig < 2 || type(0) != pt_SL || (type(1) != pt_ODE && type(1) != pt_DIFF)) return;
  const int damageField = firstConservedField(subConfigAt(*this, 1));
  if (!isDamageField(damageField)) return;
  couplingSourceField = couplingTargetField = damageField;
  couplingSourceSubConfig = couplingTargetSubConfig = 1;
  if (type(1) == pt_ODE) {
    couplingMode = 1;
    return;
  }
  // The count must be exactly three: with a fourth sub-configuration the run gets mode 3 even if
  // the third is an ODE. Only the source moves to the ODE; the target stays at the diffusion
  // sub-configuration.
  if (numConfig == 3 && type(2) == pt_ODE) {
    couplingSourceField = firstConservedField(subConfigAt(*this, 2));
    couplingSourceSubConfig = 2;
    couplingMode = 2;
  } else {
    couplingMode = 3;
  }
}

// Turns relative times of the ODE into absolute ones with a property of the first scalar record in
// the diffusion database. With P = 2, a vdot_tau of -0.5 becomes 1.0. If the settings, the
// database or the property are absent, the times stay as read. Call it once per set-up: a zero
// time becomes -1.0 here, and a second call would scale that to P.
void PhyConfig::rescaleCoupledOdeParameters() {
  if (couplingMode != 2) return;
  VdotSettings* rate = subConfigAt(*this, couplingSourceSubConfig).odeRateSettings();
  const PhySubConfig& diffusion = subConfigAt(*this, couplingTargetSubConfig);
  if (rate == nullptr || !diffusion.matPtDatabase) return;
  const PhyMatPtDataScalar* first = diffusion.matPtDatabase->scalarDatabase.firstData();
  if (first == nullptr) return;
  const auto property = first->ScalarProperties.find(kCouplingTimeScaleProperty);
  if (property == first->ScalarProperties.end()) return;
  const double P = property->second;
  // A negative time is a factor on the property; a zero rate time switches to its default -1.
  if (std::fabs(rate->vdot_tau) < 1e-17)
    rate->vdot_tau = -1.0;
  else if (rate->vdot_tau < 0.0)
    rate->vdot_tau = -rate->vdot_tau * P;
  if (rate->viscous_tau < 0.0) rate->setViscousTau(-rate->viscous_tau * P);
}

// Fills elementPhysicsSets, whose index is the descriptor flag, by merging the contributions of
// the sub-configurations in index order. The list is not cleared here, so a repeated call merges
// onto what it already holds.
void PhyConfig::buildElementPhysicsSets() {
  std::vector<GPDescriptor> descriptors;
  std::vector<SubConfigPhysicsSet> sets;
  for (int i = 0; i < numConfig; ++i) {
    descriptors.clear();
    sets.clear();
    subConfigAt(*this, i).getElementPhysicsSets(descriptors, sets);
    QB_CHECK(descriptors.size() == sets.size(),
             "sub-configuration " + std::to_string(i) + " gives " +
                 std::to_string(descriptors.size()) + " descriptors but " +
                 std::to_string(sets.size()) + " physics sets\n");
    for (std::size_t k = 0; k < descriptors.size(); ++k) {
      const int d = descriptors[k].getFlag();
      // A negative flag would index before the list.
      QB_CHECK(d >= 0, "negative descriptor flag " + std::to_string(d) +
                           " in the element physics sets\n");
      // Flag 5 on a list of three grows it to six; entries 3 and 4 stay default-constructed until
      // a descriptor with that flag arrives.
      if (d >= static_cast<int>(elementPhysicsSets.size()))
        elementPhysicsSets.resize(static_cast<std::size_t>(d) + 1);
      // The copy gets its owner's index and type before the merge, since merge sees only the set.
      // A physicsTypes list that is too short leaves the type the sub-configuration gave.
      SubConfigPhysicsSet set = sets[k];
      set.subConfigIndex = i;
      set.physicsT = i < static_cast<int>(physicsTypes.size()) ? physicsTypes[i] : set.physicsT;
      elementPhysicsSets[static_cast<std::size_t>(d)].merge(set);
    }
  }
}

void PhyConfig::handOverInhomogeneousEvaluator() {
  const auto damage = physicsType2SubConfig.find(pt_DM);
  if (damage == physicsType2SubConfig.end()) return;
  // Only the raw pointer is handed over; the global smart pointer keeps ownership and must outlive
  // its use there.
  subConfigAt(*this, damage->second)
      .receiveInhomogeneousEvaluator(g_inhomogeneousFunctionEvaluatorPtr.get());
}

void PhyConfig::collectExtraFieldSubConfigs() {
  std::vector<int> indices;
  for (int i = 0; i < numConfig; ++i)
    if (subConfigAt(*this, i).hasExtraField()) indices.push_back(i);
  numExtraFieldSubConfigs = static_cast<int>(indices.size());
  if (indices.empty()) {
    hasExtraFields = 0;
    extraFieldIndexBound = 0;
    return;
  }
  hasExtraFields = 1;
  // The indices were collected in ascending order, so the last is the largest. Indices 1 and 3
  // give a bound of 4 and the flags false, true, false, true; the bound is not the count, which is
  // 2 here.
  extraFieldIndexBound = indices.back() + 1;
  extraFieldFlags.assign(static_cast<std::size_t>(extraFieldIndexBound), false);
  for (int i : indices) extraFieldFlags[static_cast<std::size_t>(i)] = true;
  extraFieldSubConfigIndices = indices;
}

// Empty slots are skipped instead of stopping the run as subConfigAt does, so this can be asked
// before each slot is filled.
bool PhyConfig::anySubConfigHasExactSolution() const {
  for (const auto& sub : subConf)
    if (sub != nullptr && sub->hasExactSolution()) return true;
  return false;
}

}  // namespace qb
