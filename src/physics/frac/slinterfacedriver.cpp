// The entry of the interface law and the set-up of its sides.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "common/fatalerror.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/frac/slinterfacelawsupport.h"
#include "physics/frac/slinterfacesides.h"
#include "config/phymatpropertiesscalar.h"
#include "functions/regularizationfunctions.h"
#include "physics/element/phyfieldvals.h"
#include "physics/frac/slinterfacestar.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "tensor/autodifftensor.h"

namespace qb {

namespace {

using namespace interfacelaw::starfield;

// Fatal when a side has no material set; the message lists the descriptor flags so that the lookup
// that failed can be identified.
void requireMaterial(const SLInterfaceSideData& side, int index) {
  if (side.materialSet) return;
  std::ostringstream text;
  text << "interface side " << index << " with descriptor flags (";
  for (std::size_t k = 0; k < side.materialDescriptor.flags.size(); ++k)
    text << (k == 0 ? "" : " ") << side.materialDescriptor.flags[k];
  text << ") reached the interface law without its material\n";
  QB_FATAL(text.str());
}

}  // namespace

// The law object lives for this one call, and the results stay in the record.
void runInterfaceLaw(SLInterfaceStarData& record) { SLInterfaceLaw(record).computeStarValues(); }

// Chooses between two paths. A facet that is not vertical gets the linear star from characteristic
// combinations. A vertical one goes through the sides, the options and then the nonlinear star, in
// that order: the options need the plane mode, the isotropy and the impedances that prepareSides
// establishes, and the star needs the modes and scales that the options set.
void SLInterfaceLaw::computeStarValues() {
  SLInterfaceStarData& S = m_record;
  if (!S.vertical) {
    prepareSides();
    evaluateLinearStar(buildCharacteristicCombinations());
    return;
  }
  const PhyFldCTable& table = S.fieldTable();
  vTensor<double>* damageField = nullptr;
  if (S.fieldValues != nullptr)
    S.fieldValues->findFieldValue(table.slots[kDamage], -1, damageField);
  // An empty field counts as no field, so readInterfaceOptions has one test to make for missing
  // damage.
  if (damageField != nullptr && damageField->isEmpty()) damageField = nullptr;
  S.computeDerivatives = S.request.derivative;
  // A boundary interface takes the caller's boundary type, prescribed when it gives none.
  if (S.boundaryFacet) {
    // Zero stands for a type not yet set. An interior facet is put back to zero below, so a record
    // used again does not keep the type of a boundary facet.
    if (S.interfaceType == 0) S.interfaceType = static_cast<int>(S.bndryT);
    if (S.interfaceType == 0) S.interfaceType = 1;
  } else {
    S.interfaceType = 0;
  }
  prepareSides();
  readInterfaceOptions(damageField);
  computeNonlinearStar();
}

// Sets the component count and the tensor shapes of a plane mode. A velocity shape starts with the
// number of components and the order: three components of order 1 in 3D, one of order 0 for
// anti-plane. Scalar mode, with vectorMode false, belongs to anti-plane alone. The count n goes
// back through the reference, so the side that passed it is updated too.
void SLInterfaceLaw::setTensorShapes(int planeMode, int& n) {
  SLInterfaceStarData& S = m_record;
  switch (planeMode) {
  case slpm_1D:
    n = 1;
    S.stressShape = {{1, 2, 1, 1}};
    S.velocityShape = {{1, 1, 0}};
    S.vectorMode = true;
    break;
  case slpm_planeStrain:
  case slpm_planeStress:
    n = 2;
    S.stressShape = {{3, 2, 2, 1}};
    S.velocityShape = {{2, 1, 0}};
    S.vectorMode = true;
    break;
  case slpm_3D:
    n = 3;
    S.stressShape = {{6, 2, 3, 1}};
    S.velocityShape = {{3, 1, 0}};
    S.vectorMode = true;
    break;
  case slpm_antiPlane:
    // For anti-plane a count already chosen by the caller is kept, and just a negative one is
    // replaced by 2.
    if (n < 0) n = 2;
    S.stressShape = {{n, 1, n, 0}};
    S.velocityShape = {{1, 0, 0}};
    S.vectorMode = false;
    break;
  default:
    break;
  }
  S.numComponents = n;
}

// Gets both sides ready for the law: creates a ghost side if needed, passes on the plane mode,
// decides which side's material stands for which, and computes the wave data. Isotropy is settled
// over both sides before any wave data is computed, because one anisotropic side sends both
// through the anisotropic routine.
void SLInterfaceLaw::prepareSides() {
  SLInterfaceStarData& S = m_record;
  S.numSides = 2 - (S.boundaryFacet ? 1 : 0);
  const int p = S.primarySide;
  const int r = S.secondarySide;
  QB_CHECK(static_cast<int>(S.sides.size()) > p,
           "the interface record has no side " + std::to_string(p) + "\n");
  // A boundary facet has one element: its ghost side, which carries the prescribed values, is
  // made here with the primary side's material; without it the ghost was written past the list.
  if (S.boundaryFacet && static_cast<int>(S.sides.size()) <= r) {
    S.sides.resize(static_cast<std::size_t>(r) + 1);
    SLInterfaceSideData& ghost = S.sides[static_cast<std::size_t>(r)];
    ghost.materialDescriptor = S.sides[static_cast<std::size_t>(p)].materialDescriptor;
    ghost.owner = &S;
  }
  // The reference is taken after the list may have grown, since resizing can move the sides and
  // leave an earlier reference dangling.
  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(p)];
  requireMaterial(primary, p);
  setTensorShapes(primary.planeMode, primary.n);
  if (S.boundaryFacet) {
    SLInterfaceSideData& ghost = S.sides[static_cast<std::size_t>(r)];
    ghost.planeMode = primary.planeMode;
    ghost.n = primary.n;
  }
  S.isotropic = primary.anisotropic == 0;
  S.materialSideOf[static_cast<std::size_t>(p)] = p;
  S.sameMaterial = S.boundaryFacet || (static_cast<int>(S.sides.size()) > r &&
                                        S.sides[static_cast<std::size_t>(r)].materialDescriptor ==
                                            primary.materialDescriptor);
  if (S.sameMaterial) {
    // materialSideOf names the side whose wave data is to be used, so equal materials share the
    // primary side's data instead of having it computed twice.
    S.materialSideOf[static_cast<std::size_t>(r)] = p;
  } else {
    S.materialSideOf[static_cast<std::size_t>(r)] = r;
    SLInterfaceSideData& secondary = S.sides[static_cast<std::size_t>(r)];
    // Only a vertical facet reads the second side's material.
    if (S.vertical) requireMaterial(secondary, r);
    secondary.planeMode = primary.planeMode;
    secondary.n = primary.n;
    S.isotropic = S.isotropic && secondary.anisotropic == 0;
  }
  // With primary side 0 and secondary side 1, equal materials give a last index of 0 and one
  // computation, and different materials give 1 and two. A facet that is not vertical needs side 0
  // alone.
  S.lastMaterialSide = S.vertical ? S.materialSideOf[static_cast<std::size_t>(r)] : 0;
  for (int i = 0; i <= S.lastMaterialSide; ++i) {
    SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(i)];
    if (S.isotropic)
      computeIsotropicWaveData(side);
    else
      computeAnisotropicWaveData(side);
  }
}

}  // namespace qb

namespace qb {
using namespace interfacelaw;

namespace {

}  // namespace

// Reads the modes, friction values and scales of the interface from its fracture data. Without
// such data the modes are zero, the maps are null and the function returns once the stress,
// velocity and length scales are set. It must run for each point before the star is computed,
// because computeContactFraction may overwrite contactMode.
void SLInterfaceLaw::readInterfaceOptions(const vTensor<double>* damageField) {
  SLInterfaceStarData& S = m_record;
  const int planeMode = S.sides[static_cast<std::size_t>(S.primarySide)].planeMode;
  S.bondedRequired = true;
  S.frictionIsotropic = true;
  double muS = 0.4;
  if (S.fractureData == nullptr) {
    S.flagMap = nullptr;
    S.parameterMap = nullptr;
    S.damageMode = S.contactMode = S.slipMode = S.frictionModel = S.damageTractionModel = 0;
    S.forceSlipSolutions = 1;
    S.dc = S.weakeningRegRatio = S.weakeningExponent = 0.0;
    S.muStatic.clear();
    S.muDynamic.clear();
    S.hasInSitu = false;
  } else {
    S.flagMap = &S.fractureData->ScalarFlags;
    S.parameterMap = &S.fractureData->ScalarProperties;
    const std::map<int, int>* F = S.flagMap;
    const std::map<int, double>* P = S.parameterMap;
    S.damageMode = flagOr(F, sff_InterfacialDamageMode, 0);
    S.contactMode = flagOr(F, sff_Contact, 0);
    S.slipMode = flagOr(F, sff_Slip, 0);
    S.frictionModel = flagOr(F, sff_Friction, 0);
    S.damageTractionModel = flagOr(F, sff_InterfacialDamageTraction, 0);
    // One dimension has no tangential direction to slip in, and anti-plane motion has no normal
    // component to close a gap, so these modes are switched off whatever the flags say.
    if (planeMode == slpm_1D) S.slipMode = 0;
    if (planeMode == slpm_antiPlane) S.contactMode = S.slipMode = 0;
    S.forceSlipSolutions = flagOr(F, sff_ForceU_SlipSlns, 1);
    S.dc = S.weakeningRegRatio = S.weakeningExponent = 0.0;
    double muD = 0.4;
    S.muStatic.clear();
    S.muDynamic.clear();
    if (S.slipMode != 0) {
      // Direction-dependent friction is accepted just for anisotropic material. For isotropic
      // material the flag is ignored and friction stays isotropic.
      if (F->count(sff_FrictionPropertiesAreIso) != 0 && !S.isotropic)
        S.frictionIsotropic = F->at(sff_FrictionPropertiesAreIso) != 0;
      muS = valueOr(P, sfp_damaged_kUpper, muS);
      muD = muS;
      // Without a friction model the dynamic coefficient equals the static one, and the slip
      // length and weakening values stay at zero.
      if (S.frictionModel != 0) {
        muD = valueOr(P, sfp_damaged_kLower, muD);
        S.dc = valueOr(P, sfp_dt_slip, S.dc);
        S.weakeningRegRatio = valueOr(P, sfp_damaged_para0_epsSW, 0.001);
        S.weakeningExponent = valueOr(P, sfp_damaged_para1_n, 2.0);
      }
      S.muStatic.push_back(muS);
      S.muDynamic.push_back(muD);
      if (!S.frictionIsotropic) {
        const int n = S.sides[static_cast<std::size_t>(S.primarySide)].n;
        // Further coefficients are appended if their keys exist, so the length of the lists
        // depends on the data and on n; a third entry is considered in three dimensions alone.
        // Under constant friction the dynamic list is a copy of the static one.
        if (hasKey(P, sfp_damaged_kUpper_para1)) S.muStatic.push_back(P->at(sfp_damaged_kUpper_para1));
        if (n == 3 && hasKey(P, sfp_damaged_kUpper_para2))
          S.muStatic.push_back(P->at(sfp_damaged_kUpper_para2));
        if (S.frictionModel != 0) {
          if (hasKey(P, sfp_damaged_kLower_para1))
            S.muDynamic.push_back(P->at(sfp_damaged_kLower_para1));
          if (n == 3 && hasKey(P, sfp_damaged_kLower_para2))
            S.muDynamic.push_back(P->at(sfp_damaged_kLower_para2));
        } else {
          S.muDynamic = S.muStatic;
        }
      }
    }
    // The slip computation replaces it by the coefficient in use.
    setScalar(S.outputs[slio_frictionCoefficient].parts.components, -muS);
    S.hasInSitu = flagOr(F, sff_InterfaceHasInSitu, 0) != 0;
  }

  S.stressScale = valueOr(S.parameterMap, sfp_sn, 0.001);
  // The velocity scale is the stress scale over the larger impedance of the two materials. With a
  // stress scale of 10 and impedances of 2 and 5 it is 2. It is set before the early return below
  // because the velocity jump is evaluated with it even without fracture data.
  double reference = firstImpedance(S, S.primarySide);
  if (!S.sameMaterial) reference = std::max(reference, firstImpedance(S, S.secondarySide));
  S.velocityScale = S.stressScale / reference;

  if (S.fractureData == nullptr) {
    S.lengthScale = 1.0;
    S.damageMode = 0;
    S.hasFracture = false;
    S.bondedRequired = true;
    return;
  }
  const std::map<int, double>* P = S.parameterMap;
  S.dcont = valueOr(P, sfp_dcont, 0.0);
  S.dsep = valueOr(P, sfp_dsep, 0.0);
  S.lengthScale = S.dsep - S.dcont;
  // A contact transition of practically no width gives no usable length, so the scale falls back
  // on the cohesive length, or on 1.
  if (S.lengthScale <= 1e-10) S.lengthScale = valueOr(P, sfp_dn, 1.0);

  SLInterfaceQuantity& input = S.outputs[slio_damageInput];
  // Mixed damage needs a field to read. Without one the point is treated as fully damaged, and the
  // next test then sees the changed mode and fills the input with 1.
  if (S.damageMode == interfacial_damage_mixed) {
    if (damageField == nullptr)
      S.damageMode = interfacial_damage_on;
    else
      input.value = *damageField;
  }
  if (S.damageMode != interfacial_damage_mixed)
    setScalar(input.value, S.damageMode == interfacial_damage_on ? 1.0 : 0.0);
  S.beta = valueOr(P, sfp_beta, 0.0);
  S.betaDelU = valueOr(P, sfp_beta_delU, S.beta);
  S.hasFracture = true;
  // The bonded solution may be left out just when slip solutions are not forced, the interface is
  // fully damaged and contact is off.
  S.bondedRequired = !(S.forceSlipSolutions == 0 && S.damageMode == interfacial_damage_on &&
                       S.contactMode == contact_off);
}

}  // namespace qb

namespace qb {
using namespace interfacelaw;

namespace {

// Appends the variables of slot components 0 .. count - 1: (side, key, index of component k).
void appendVariables(std::vector<PhyFldCComponent>& list, int side, const PhyFldC& key, int count,
                     bool stressColumn, int order) {
  // Must add entries in the order in which setADiffIndependentVariables numbers them, since the
  // position in this list is the gradient index. Stress components are addressed as row k of
  // column 0, and a scalar field carries no index.
  for (int k = 0; k < count; ++k) {
    PhyFldCComponent c;
    if (stressColumn)
      c.set(side, key.phyF, key.cT, k, 0);
    else if (order == 0)
      c.set(side, key.phyF, key.cT);
    else
      c.set(side, key.phyF, key.cT, k);
    list.push_back(c);
  }
}

}  // namespace

// Turns the side values into numbers with derivatives, builds the ghost of a boundary facet, adds
// the in-situ traction, prepares the damage and forms the jumps. Each step uses the parts left by
// the one before, so the jumps come last. Stress and velocity are required on the facet's real
// sides, and displacement too when there is fracture data.
void SLInterfaceLaw::setInterfaceKinematics(const SideTraces& stress, const SideTraces& velocity,
                                            const SideTraces& displacement) {
  SLInterfaceStarData& S = m_record;
  const PhyFldCTable& table = S.fieldTable();
  const int p = S.primarySide;
  const int n = S.sides[static_cast<std::size_t>(p)].n;
  // The next free index of an independent variable; -1 asks for plain values without gradients. In
  // two dimensions with two sides and fracture data, side 0 has traction 0-1, velocity 2-3 and
  // displacement 4-5, side 1 has 6-11, and a scalar mixed damage has 12.
  int next = S.computeDerivatives ? 0 : -1;
  vTensor<int> ids;
  S.derivativeVariables.clear();

  for (int i = 0; i < S.numSides; ++i) {
    SLInterfaceSideData& side = S.sides[static_cast<std::size_t>(i)];
    const std::size_t si = static_cast<std::size_t>(i);
    QB_CHECK(stress[si] != nullptr && !stress[si]->isEmpty(),
             "interface side " + std::to_string(i) + " has no stress value\n");
    QB_CHECK(velocity[si] != nullptr && !velocity[si]->isEmpty(),
             "interface side " + std::to_string(i) + " has no velocity value\n");
    SLInterfaceQuantity& traction = side.quantities[sliq_traction];
    const vTensor<double>& sigma = *stress[si];
    if (S.vectorMode) {
      if (traction.value.isEmpty() || traction.value.getOrder() != 1 ||
          traction.value.numComponents() != n)
        traction.value.setOrderDimType(1, n, tenFULL);
      // The interface normal is the first axis, so the traction is the first column of the stress.
      for (int k = 0; k < n; ++k) traction.value[k] = sigma(k, 0);
    } else {
      takeVelocityShape(traction.value, S.velocityShape);
      traction.value[0] = sigma[0];
    }
    next = setADiffIndependentVariables(traction.value, traction.parts.components, ids, next);
    if (S.computeDerivatives)
      appendVariables(S.derivativeVariables, i, table.slots[kStress],
                      S.vectorMode ? n : 1, S.vectorMode, 0);

    SLInterfaceQuantity& v = side.quantities[sliq_velocity];
    v.value = *velocity[si];
    next = setADiffIndependentVariables(v.value, v.parts.components, ids, next);
    if (S.computeDerivatives)
      appendVariables(S.derivativeVariables, i, table.slots[kVelocity], v.value.numComponents(),
                      false, v.value.getOrder());

    if (S.hasFracture) {
      QB_CHECK(displacement[si] != nullptr && !displacement[si]->isEmpty(),
               "interface side " + std::to_string(i) + " has no displacement value\n");
      SLInterfaceQuantity& u = side.quantities[sliq_displacement];
      u.value = *displacement[si];
      next = setADiffIndependentVariables(u.value, u.parts.components, ids, next);
      if (S.computeDerivatives)
        appendVariables(S.derivativeVariables, i, table.slots[kDisplacement],
                        u.value.numComponents(), false, u.value.getOrder());
    }
  }

  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(p)];
  SLInterfaceSideData& ghost = S.sides[static_cast<std::size_t>(S.secondarySide)];
  const int numSlots = S.hasFracture ? 3 : 2;
  const SLInterfaceSideQuantity slots[3] = {sliq_traction, sliq_velocity, sliq_displacement};
  if (S.boundaryFacet) {
    int mirrored = -1;
    if (S.interfaceType == reflectionBndryT) mirrored = 0;
    if (S.interfaceType == reflectionModeII) mirrored = 1;
    if (S.interfaceType == reflectionModeIII) mirrored = 2;
    if (mirrored >= 0) {
      // A reflecting boundary copies the parts, gradients included, so the ghost depends on the
      // primary side's variables and adds none of its own.
      for (int k = 0; k < numSlots; ++k)
        ghost.quantities[slots[k]].parts = primary.quantities[slots[k]].parts;
      vTensor<ADiff>& t = ghost.quantities[sliq_traction].parts.components;
      if (S.vectorMode) {
        for (int c = 0; c < t.numComponents(); ++c)
          if (c != mirrored) t[c] = -t[c];
        for (int k = 1; k < numSlots; ++k) {
          vTensor<ADiff>& x = ghost.quantities[slots[k]].parts.components;
          if (mirrored < x.numComponents()) x[mirrored] = -x[mirrored];
        }
      } else if (mirrored != 0) {
        for (int c = 0; c < t.numComponents(); ++c) t[c] = -t[c];
      } else {
        for (int k = 1; k < numSlots; ++k) {
          vTensor<ADiff>& x = ghost.quantities[slots[k]].parts.components;
          for (int c = 0; c < x.numComponents(); ++c) x[c] = -x[c];
        }
      }
    } else {
      // Plain values of the ghost: the caller's for the missing side, else zero.
      for (int k = 0; k < numSlots; ++k) {
        const SideTraces& given = k == 0 ? stress : (k == 1 ? velocity : displacement);
        SLInterfaceQuantity& g = ghost.quantities[slots[k]];
        const SLInterfaceQuantity& from = primary.quantities[slots[k]];
        const vTensor<double>* caller = given[static_cast<std::size_t>(S.secondarySide)];
        // The assignment gives the ghost value its shape; the numbers are then replaced by the
        // caller's or by zero.
        g.value = from.value;
        if (caller != nullptr && !caller->isEmpty()) {
          if (k == 0 && S.vectorMode) {
            for (int c = 0; c < n; ++c) g.value[c] = (*caller)(c, 0);
          } else if (k == 0) {
            g.value[0] = (*caller)[0];
          } else {
            g.value = *caller;
          }
        } else {
          g.value = 0.0;
        }
        // Starts from the primary side's parts, so a component that no mask fixes equals the
        // primary side's value and has no jump.
        g.parts = from.parts;
      }
      vTensor<int>& velocityMask = S.fixedComponentMasks[0];
      vTensor<int>& tractionMask = S.fixedComponentMasks[1];
      // When the caller gives no masks, the traction is prescribed and the velocity is left free.
      if (velocityMask.isEmpty()) {
        takeVelocityShape(velocityMask, S.velocityShape);
        velocityMask = 0.0;
      }
      if (tractionMask.isEmpty()) {
        takeVelocityShape(tractionMask, S.velocityShape);
        tractionMask = 1.0;
      }
      // A transmitting boundary prescribes both traction and velocity from outside, so masks
      // already on the record are overwritten.
      if (S.interfaceType == transmittingBndryT) {
        velocityMask = 1.0;
        tractionMask = 1.0;
      }
      const vTensor<double>* callerDisplacement =
          displacement[static_cast<std::size_t>(S.secondarySide)];
      // A rigid boundary without a given displacement moves at its prescribed velocity from time
      // zero: a velocity of 2 at time 0.5 gives 1. This must come after the ghost velocity is
      // filled and before the masks copy values into the parts.
      if (S.hasFracture && S.interfaceType == rigidBndryT &&
          (callerDisplacement == nullptr || callerDisplacement->isEmpty())) {
        vTensor<double>& u = ghost.quantities[sliq_displacement].value;
        const vTensor<double>& v = ghost.quantities[sliq_velocity].value;
        for (int c = 0; c < u.numComponents() && c < v.numComponents(); ++c)
          u[c] = S.timeCoordinate * v[c];
      }
      for (int k = 0; k < numSlots; ++k) {
        const vTensor<int>& mask = k == 0 ? tractionMask : velocityMask;
        SLInterfaceQuantity& g = ghost.quantities[slots[k]];
        vTensor<ADiff>& x = g.parts.components;
        const int count = std::min({x.numComponents(), mask.numComponents(),
                                    g.value.numComponents()});
        // A fixed component becomes a plain number, which drops the gradient inherited from the
        // primary side. Displacement follows the velocity mask, so both are prescribed in the same
        // components.
        for (int c = 0; c < count; ++c)
          if (mask[c] == 1) x[c] = g.value[c];
      }
    }
  }

  // In-situ traction, added to both sides' traces.
  takeVelocityShape(S.inSituTraction, {{n, S.vectorMode ? 1 : 0, 0}});
  if (!S.vectorMode) takeVelocityShape(S.inSituTraction, S.velocityShape);
  S.inSituTraction = 0.0;
  // The law works on the total traction, so the in-situ part is added to both sides, the ghost
  // included; evaluateInterfaceLaw takes it off the star again. Being constant, it changes values
  // and leaves gradients as they are.
  if (S.hasInSitu) {
    const std::map<int, double>* P = S.parameterMap;
    if (S.vectorMode) {
      S.inSituTraction[0] = valueOr(P, sfp_InSitu_sn, 0.0);
      if (n > 1) S.inSituTraction[1] = valueOr(P, sfp_InSitu_st0, 0.0);
      if (n > 2) S.inSituTraction[2] = valueOr(P, sfp_InSitu_st1, 0.0);
    } else {
      S.inSituTraction[0] = valueOr(P, sfp_InSitu_st0, 0.0);
    }
    for (int i = 0; i < 2; ++i) {
      SLInterfaceQuantity& t = S.sides[static_cast<std::size_t>(i)].quantities[sliq_traction];
      const int count = std::min(t.parts.components.numComponents(),
                                 S.inSituTraction.numComponents());
      for (int c = 0; c < count; ++c) {
        if (!t.value.isEmpty() && c < t.value.numComponents()) t.value[c] += S.inSituTraction[c];
        t.parts.components[c] += S.inSituTraction[c];
      }
    }
  }

  // The damage of the interface.
  SLInterfaceQuantity& input = S.outputs[slio_damageInput];
  if (!input.value.isEmpty()) {
    // Damage is an independent variable just in mixed mode. It belongs to the facet itself, hence
    // side -1, and its entry follows those of the sides.
    const bool variables = S.computeDerivatives && S.damageMode == interfacial_damage_mixed;
    next = setADiffIndependentVariables(input.value, input.parts.components, ids,
                                        variables ? next : -1);
    if (variables)
      appendVariables(S.derivativeVariables, -1, table.slots[kDamage],
                      input.value.numComponents(), false, input.value.getOrder());
    SLInterfaceQuantity& damage = S.outputs[slio_damage];
    damage.parts.components = input.parts.components;
    vTensor<ADiff>& d = damage.parts.components;
    for (int c = 0; c < d.numComponents(); ++c) {
      // The damage used by the law is a smoothed clamp of the field to the unit interval, while
      // slio_damageInput keeps the raw value for the damage rate. Fixed modes give exactly 1 or 0.
      if (S.damageMode == interfacial_damage_mixed)
        regularizedUnitClampADiff(input.parts.components[c], S.computeDerivatives, 1.0, d[c],
                                  &globalRegularizationFunctions());
      else
        d[c] = S.damageMode == interfacial_damage_on ? 1.0 : 0.0;
    }
  }

  // Jumps, on the primary side.
  const int r = S.secondarySide;
  // A jump is the secondary side minus the primary side, so a positive normal jump is an opening:
  // displacements of 1 on the primary and 3 on the secondary give 2. The first assignment gives
  // the result its shape.
  auto jump = [&](SLInterfaceSideQuantity from, SLInterfaceSideQuantity to) {
    const vTensor<ADiff>& a = S.sides[static_cast<std::size_t>(p)].quantities[from].parts.components;
    const vTensor<ADiff>& b = S.sides[static_cast<std::size_t>(r)].quantities[from].parts.components;
    vTensor<ADiff>& j = primary.quantities[to].parts.components;
    j = b;
    for (int c = 0; c < j.numComponents(); ++c) j[c] = b[c] - a[c];
  };
  jump(sliq_velocity, sliq_velocityJump);
  if (S.hasFracture) jump(sliq_displacement, sliq_displacementJump);
  // The normal, tangential and effective parts are derived here for the contact, cohesive and
  // damage steps. Each jump has its own scale, a length for displacement and a velocity for the
  // rate.
  if (S.hasFracture)
    evaluateVectorParts(primary.quantities[sliq_displacementJump].parts, S.computeDerivatives,
                        primary.planeMode, S.lengthScale, S.betaDelU, S.regularize);
  evaluateVectorParts(primary.quantities[sliq_velocityJump].parts, S.computeDerivatives,
                      primary.planeMode, S.velocityScale, S.betaDelU, S.regularize);
}

}  // namespace qb

namespace qb {
using namespace interfacelaw;

namespace {

// One star component that depends on the side traces, and the number it equals.
struct DependentEntry {
  PhyFldCComponent component;
  const ADiff* number = nullptr;
};

// The value of key on side h of the facet's values, null when absent or empty.
vTensor<double>* sideValue(PhyElementFields& values, const PhyFldC& key, int h) {
  // The side index is checked before the lookup, because a boundary facet may hold values for one
  // side alone.
  if (h >= static_cast<int>(values.eF.size())) return nullptr;
  vTensor<double>* found = nullptr;
  if (!values.findFieldValue(key, h, found) || found == nullptr || found->isEmpty()) return nullptr;
  return found;
}

}  // namespace

// Runs the law on given traces: kinematics first, then the blended solution, then the removal of
// the in-situ traction, and the damage rate last. The candidates are sized and shaped before
// blendSolutions because the solution steps write into them by index.
void SLInterfaceLaw::evaluateInterfaceLaw(const SideTraces& stress, const SideTraces& velocity,
                                          const SideTraces& displacement) {
  SLInterfaceStarData& S = m_record;
  setInterfaceKinematics(stress, velocity, displacement);
  for (SLInterfaceSideData& side : S.sides)
    for (SLInterfaceSideQuantity q : {sliq_traction, sliq_velocity}) {
      std::vector<SLInterfaceVectorParts>& candidates = side.quantities[q].candidates;
      candidates.resize(SLInterfaceQuantity::kNumCandidates);
      for (SLInterfaceVectorParts& c : candidates)
        takeVelocityShape(c.components, S.velocityShape);
    }
  blendSolutions();
  if (S.hasInSitu) {
    const double Z0 = firstImpedance(S, 0);
    S.inSituEnergy = 0.0;
    vTensor<ADiff>& target = *S.starTractionTarget;
    for (int i = 0; i < S.inSituTraction.numComponents(); ++i) {
      const double tau = S.inSituTraction[i];
      // Sums the squared in-situ traction over the first impedance of side 0: components 3 and 4
      // with an impedance of 5 give 5.
      S.inSituEnergy += tau * tau / Z0;
      if (i < target.numComponents()) target[i] -= tau;
    }
  }
  computeInterfaceDamageRate();
}

// Connects the law to the element fields. It collects the side traces, evaluates the law, writes
// the star values, the damage rate and the outputs, and finally turns the gradients into
// dependences on field components. The values are written before the derivatives.
void SLInterfaceLaw::computeNonlinearStar() {
  SLInterfaceStarData& S = m_record;
  QB_CHECK(S.fieldValues != nullptr, "the interface record has no field values\n");
  PhyElementFields& values = *S.fieldValues;
  const PhyFldCTable& table = S.fieldTable();
  const int p = S.primarySide;
  const int n = S.sides[static_cast<std::size_t>(p)].n;

  SideTraces stress{{nullptr, nullptr}}, velocity{{nullptr, nullptr}},
      displacement{{nullptr, nullptr}};
  for (int h = 0; h < 2; ++h) {
    stress[static_cast<std::size_t>(h)] = sideValue(values, table.slots[kStress], h);
    velocity[static_cast<std::size_t>(h)] = sideValue(values, table.slots[kVelocity], h);
    if (S.hasFracture)
      displacement[static_cast<std::size_t>(h)] = sideValue(values, table.slots[kDisplacement], h);
  }
  evaluateInterfaceLaw(stress, velocity, displacement);

  // Kept from point to point with their room.
  static thread_local std::vector<DependentEntry> dependents;
  dependents.clear();
  const vTensor<ADiff>& traction = *S.starTractionTarget;
  // The secondary side may still share the primary side's stress star from the last point: it
  // lets go first, so that each side's star is its own and is written in place when its shape
  // is kept.
  if (!S.boundaryFacet) {
    vTensor<double>& shared = values.getFieldValue(table.slots[kStressStar], S.secondarySide);
    if (shared.sharesStorage()) shared.clear();
  }
  // A star that shares its storage is reassigned rather than written in place, so that the other
  // holder's values are not overwritten.
  auto copyInto = [](vTensor<double>& star, const vTensor<double>& from) {
    if (star.sharesStorage())
      star = from;
    else
      star.assignValues(from);
  };
  for (int i = 0; i < S.numSides; ++i) {
    vTensor<double>& stressStar = values.getFieldValue(table.slots[kStressStar], i);
    // The star begins as a copy of the side's own trace. The interface determines just the
    // traction column, so the remaining stress components, such as the one along the interface,
    // keep the trace value.
    copyInto(stressStar, *stress[static_cast<std::size_t>(i)]);
    vTensor<double>& velocityStar = values.getFieldValue(table.slots[kVelocityStar], i);
    copyInto(velocityStar, *velocity[static_cast<std::size_t>(i)]);
    const vTensor<ADiff>& v = *S.starVelocityTargets[static_cast<std::size_t>(i)];
    // Both sides receive the same traction, whereas the velocity comes from a target of its own
    // for each side.
    if (S.vectorMode)
      for (int k = 0; k < n; ++k) stressStar(k, 0) = traction[k].value;
    else
      stressStar[0] = traction[0].value;
    for (int k = 0; k < velocityStar.numComponents() && k < v.numComponents(); ++k)
      velocityStar[k] = v[k].value;
  }
  if (S.computeDerivatives) {
    const PhyFldC stressKey = table.slots[kStressStar];
    const PhyFldC velocityKey = table.slots[kVelocityStar];
    const int count = S.vectorMode ? n : 1;
    // Stress dependences are recorded for the primary side alone; the secondary side obtains its
    // stress star through the transfer at the end. Entries hold pointers into the record, so the
    // numbers they point to must stay in place until the gradients have been read.
    for (int k = 0; k < count; ++k) {
      DependentEntry e;
      if (S.vectorMode)
        e.component.set(p, stressKey.phyF, stressKey.cT, k, 0);
      else
        e.component.set(p, stressKey.phyF, stressKey.cT);
      e.number = &traction[k];
      dependents.push_back(e);
    }
    for (int i = 0; i < S.numSides; ++i) {
      const vTensor<ADiff>& v = *S.starVelocityTargets[static_cast<std::size_t>(i)];
      const int order = values.getFieldValue(velocityKey, i).getOrder();
      for (int k = 0; k < count && k < v.numComponents(); ++k) {
        DependentEntry e;
        if (order == 0)
          e.component.set(i, velocityKey.phyF, velocityKey.cT);
        else
          e.component.set(i, velocityKey.phyF, velocityKey.cT, k);
        e.number = &v[k];
        dependents.push_back(e);
      }
    }
  }

  // The interfacial damage rate, into the facet's own rate field.
  const SLInterfaceQuantity& rate = S.outputs[slio_damageRate];
  // The rate output is empty when the damage law has not run, and the facet's rate field is then
  // left untouched.
  if (!rate.parts.components.isEmpty() && rate.parts.components.numComponents() > 0) {
    vTensor<double>& target = values.getFieldValue(table.slots[kDamageRate], -1);
    vTensor<double>* shape = nullptr;
    // The rate takes the shape of the damage field it belongs to, or of the damage input when the
    // facet has no such field.
    if (values.findFieldValue(table.slots[kDamage], -1, shape) && shape != nullptr &&
        !shape->isEmpty())
      target.setShapeLike(*shape);
    else
      target.setShapeLike(S.outputs[slio_damageInput].value);
    const vTensor<ADiff>& r = rate.parts.components;
    for (int k = 0; k < target.numComponents() && k < r.numComponents(); ++k) {
      target[k] = r[k].value;
      if (S.computeDerivatives) {
        DependentEntry e;
        const PhyFldC key = table.slots[kDamageRate];
        if (target.getOrder() == 0)
          e.component.set(-1, key.phyF, key.cT);
        else
          e.component.set(-1, key.phyF, key.cT, k);
        e.number = &r[k];
        dependents.push_back(e);
      }
    }
  }

  // Must come before the copy below, which reads the outputs' values.
  S.setOutputDefaults();
  const PhyFldC outputKey = table.slots[kOutputs];
  // A field key of -1 means that no output field is wanted. Otherwise one slot per output is
  // filled with its first component, and an output without a value stays at zero.
  if (static_cast<int>(outputKey.phyF) != -1) {
    vTensor<double>& out = values.getFieldValue(outputKey, -1);
    if (out.isEmpty() || out.getOrder() != 1 || out.numComponents() != SLInterfaceOutput_SIZE)
      out.setOrderDimType(1, SLInterfaceOutput_SIZE, tenFULL);
    out = 0.0;
    for (int i = 0; i < SLInterfaceOutput_SIZE; ++i) {
      const vTensor<double>& v = S.outputs[static_cast<std::size_t>(i)].value;
      if (!v.isEmpty() && v.numComponents() > 0) out[i] = v[0];
    }
  }

  if (S.computeDerivatives) {
    static thread_local std::vector<PhyFldCComponent> sources;
    static thread_local std::vector<double> weights;
    for (const DependentEntry& e : dependents) {
      const gVector& row = e.number->grad;
      sources.clear();
      weights.clear();
      double largest = 0.0;
      // The gradient holds the index range from start to end, and its values are stored from zero,
      // hence the shift. The largest entry is found first because the cut-off is relative to it.
      for (int j = row.start(); j < row.end(); ++j)
        largest = std::max(largest, std::fabs(row.values(j - row.start())));
      for (int j = row.start(); j < row.end(); ++j) {
        const double d = row.values(j - row.start());
        // Entries below a millionth of the largest are dropped as round-off, which keeps the
        // dependence lists short. With a largest entry of 2, anything under 2e-6 goes.
        if (d == 0.0 || std::fabs(d) < 1e-6 * largest) continue;
        QB_CHECK(j >= 0 && j < static_cast<int>(S.derivativeVariables.size()),
                 "an interface star depends on a variable the record does not list\n");
        // Gradient index j is translated to a field component through the list built in
        // setInterfaceKinematics, so both must follow the same numbering.
        sources.push_back(S.derivativeVariables[static_cast<std::size_t>(j)]);
        weights.push_back(d);
      }
      if (sources.empty()) continue;
      values.setDValueComponentCombinationAcrossSides(e.component, sources, weights, -1);
    }
    // The secondary side shares the primary side's stress star.
    if (!S.boundaryFacet) {
      static thread_local std::vector<PhyFldC> stars;
      stars.assign(1, table.slots[kStressStar]);
      FlagPair flags;
      flags.set(true, true);
      values.Transfer_FldsC_Base_Target(stars, stars, p, S.secondarySide, flags);
    }
  }
}

}  // namespace qb
