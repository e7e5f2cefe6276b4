// The rate of the interfacial damage of a point whose damage is a field: the damage law driven by
// an effective traction of the bonded solution, and an optional term driven by the velocity jump.
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"
#include "physics/frac/slfracdamagephasefield.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/frac/slinterfacelawsupport.h"
#include "physics/sl/slfractypes.h"

namespace qb {
using namespace interfacelaw;

namespace {

// t takes the shape of model, every component the number x.
void shapedLike(vTensor<ADiff>& t, const vTensor<double>& model, const ADiff& x) {
  // A model without components still yields one scalar, so callers can write a number before the
  // damage input has a shape.
  if (model.isEmpty()) {
    t.setOrderDimType(0, 1, tenFULL);
  } else if (t.isEmpty() || t.getOrder() != model.getOrder() ||
             t.numComponents() != model.numComponents()) {
    // A tensor whose order and component count already match is left alone and just refilled. A
    // scalar model is shaped apart from the others because its order is zero.
    if (model.getOrder() == 0)
      t.setOrderDimType(0, 1, tenFULL);
    else
      t.setOrderDimType(model.getOrder(), model.numComponents(), tenFULL);
  }
  for (int i = 0; i < t.numComponents(); ++i) t[i] = x;
}

}  // namespace

// Reduces the bonded traction, candidate 0 of the primary side, to one number s that the damage
// law compares with sigmaC. The gradient of the traction stays attached to s. An option outside
// the listed ones leaves s at zero.
void SLInterfaceLaw::effectiveInterfaceStress(ADiff& s, double& sigmaC) const {
  const SLInterfaceStarData& S = m_record;
  const SLInterfaceVectorParts& b =
      S.sides[static_cast<std::size_t>(S.primarySide)].quantities[sliq_traction].candidates[0];
  const std::map<int, double>* P = S.parameterMap;
  sigmaC = valueOr(P, sfp_sn, 0.0);
  s = 0.0;
  switch (flagOr(S.flagMap, sff_Eeffective_Sts, 0)) {
  case effSs_sqrt:
    s = b.effectiveNorm;
    break;
  case effSs_mc:
  case effSs_mct: {
    const double c0 = valueOr(P, sfp_c, 0.0);
    const double k = valueOr(P, sfp_k, 0.0);
    // The factor r rescales the friction-type measure so that it can be compared with sigmaC. With
    // c0 = 2, k = 0.5 and sigmaC = 4, r is 2; a shear of 3 under a normal traction of -2 gives m =
    // 2 and s = 4, just at sigmaC.
    const double r = sigmaC >= 0.0 ? sigmaC / c0 : (-sigmaC * c0 / k) / c0;
    ADiff m = b.tangentialNorm + b.normal * k;
    const double scaled = m.value > 0.0 ? r * m.value : m.value;
    // When m is not positive the shear is held by compression, and both s and its gradient become
    // zero.
    s = m * (m.value > 0.0 ? r : 0.0);
    // This option takes the larger of the friction-type measure and the normal part. The
    // comparison uses scaled, which stays negative for a negative m, whereas s has already been
    // cut to zero.
    if (flagOr(S.flagMap, sff_Eeffective_Sts, 0) == effSs_mct && scaled < b.normalPart.value)
      s = b.normalPart;
    break;
  }
  case effSs_Rankin:
    s = b.normalPart;
    break;
  case effSs_Tresca:
    // Scaled so that s equals sigmaC when the shear reaches the shear strength. With sigmaC = 6, a
    // strength of 3 and a shear of 2, s is 4.
    s = b.tangentialNorm * (sigmaC / valueOr(P, sfp_st, 0.0));
    break;
  default:
    break;
  }
}

// Evaluates the damage law from the effective stress and the first component of the damage input,
// then writes the effective traction, the damage target and the rate in the shape of that input.
// The total rate starts here as a copy of the law's rate; computeInterfaceDamageRate adds the
// velocity term afterwards.
void SLInterfaceLaw::computeDamageLawRate() {
  SLInterfaceStarData& S = m_record;
  const std::map<int, int>* F = S.flagMap;
  const std::map<int, double>* P = S.parameterMap;
  const bool boundedBy1 = flagOr(F, sff_DamageTarget_boundedBy1, 0) != 0;
  const int funH = flagOr(F, sff_funH, 0);
  const double brittleness = valueOr(P, sfp_brittleness, 0.0);
  const double tau = valueOr(P, sfp_taun, 0.0);
  const int pn = flagOr(F, sff_td_pn, 0);
  const int pc = flagOr(F, sff_td_pc, 0);
  const double kn = valueOr(P, sfp_td_kn, 0.0);
  const double kc = valueOr(P, sfp_td_kc, 0.0);
  const std::vector<double> hPara{valueOr(P, sfp_Hpara0_Pavro_a, 0.0)};
  const SLInterfaceQuantity& input = S.outputs[slio_damageInput];
  const ADiff& D = input.parts.components[0];
  double clamped = 0.0, clampedByD = 0.0;
  // The law gets the clamped damage together with the raw value and the slope of the clamp, since
  // byD is later applied to the gradient of the raw damage.
  clampInterfaceDamage(D.value, clamped, clampedByD, true, S.damageUpperBound);
  ADiff s;
  double sigmaC = 0.0;
  effectiveInterfaceStress(s, sigmaC);
  double Ybar = 0.0, rate = 0.0, byY = 0.0, byD = 0.0;
  computeDamageRate(s.value, clamped, D.value, clampedByD, S.computeDerivatives, sigmaC,
                    brittleness, boundedBy1, tau, funH, hPara, true, Ybar, rate, byY, byD, pn, pc,
                    kn, kc);
  shapedLike(S.outputs[slio_effectiveTraction].parts.components, input.value, s);
  shapedLike(S.outputs[slio_damageTarget].parts.components, input.value, ADiff(Ybar));
  ADiff r(rate);
  // Chain rule over the two inputs of the law: byY weighs the gradient of the effective stress,
  // byD that of the damage.
  if (S.computeDerivatives) r.setDerivativesWeightedSum({&s, &D}, {byY, byD});
  shapedLike(S.outputs[slio_damageRateLaw].parts.components, input.value, r);
  S.outputs[slio_damageRate].parts.components = S.outputs[slio_damageRateLaw].parts.components;
}

// Computes the damage rate driven by the velocity jump, as a jump measure divided by a reference
// velocity and multiplied by a shape function of the damage. The mode is returned so that the
// caller can skip the sum when the term is switched off; the output is then still set to zero.
int SLInterfaceLaw::computeVelocityDamageRate(ADiff& rate) {
  SLInterfaceStarData& S = m_record;
  const std::map<int, double>* P = S.parameterMap;
  const int mode = flagOr(S.flagMap, sff_RBH_VelDDotV, RBH_VelDDot_none);
  const SLInterfaceQuantity& input = S.outputs[slio_damageInput];
  vTensor<ADiff>& out = S.outputs[slio_damageRateVelocity].parts.components;
  rate = 0.0;
  if (mode == RBH_VelDDot_none) {
    shapedLike(out, input.value, rate);
    return mode;
  }
  double vn = hasKey(P, sfp_dvn) ? P->at(sfp_dvn) : valueOr(P, sfp_dn, 0.0);
  // A negative entry is a multiple of the matching length parameter rather than a velocity: -0.5
  // with a length of 4 gives 2. The tangential scale falls back on the resolved normal one when
  // neither of its own keys exists. Modes that divide by a scale need it to be non-zero.
  if (vn < 0.0) vn = -vn * valueOr(P, sfp_dn, 0.0);
  double vt = hasKey(P, sfp_dvt) ? P->at(sfp_dvt) : (hasKey(P, sfp_dt) ? P->at(sfp_dt) : vn);
  if (vt < 0.0) vt = -vt * valueOr(P, sfp_dt, 0.0);
  const SLInterfaceVectorParts& jump =
      S.sides[static_cast<std::size_t>(S.primarySide)].quantities[sliq_velocityJump].parts;
  switch (mode) {
  case RBH_VelDDot_vel_effective:
    rate = jump.effectiveNorm * (1.0 / vn);
    break;
  case RBH_VelDDot_vnp_only:
    rate = jump.normalPart * (1.0 / vn);
    break;
  case RBH_VelDDot_vtabs_only:
    rate = jump.tangentialNorm * (1.0 / vt);
    break;
  case RBH_VelDDot_vnp_vtabs:
    rate = jump.normalPart * (1.0 / vn) + jump.tangentialNorm * (1.0 / vt);
    break;
  default:
    console() << "rbhvDTT\n";
    QB_FATAL("Invalid option");
  }
  const ADiff& D = input.parts.components[0];
  double slope = 0.0;
  const double g =
      globalRegularizationFunctions().evaluateFixedShape(D.value, &slope, S.computeDerivatives);
  ADiff shape = D;
  // The copy of D brings its gradient, which is scaled by the slope of the shape, so the product
  // below has derivatives with respect to both the jump and the damage.
  shape.setValueScaleDerivatives(g, slope, S.computeDerivatives);
  rate = rate * shape;
  shapedLike(out, input.value, rate);
  return mode;
}

// Does nothing unless the damage is a field. The law's rate has to be computed first because it
// assigns the total, to which the velocity rate is then added; the two contributions also stay
// available in outputs of their own.
void SLInterfaceLaw::computeInterfaceDamageRate() {
  SLInterfaceStarData& S = m_record;
  if (S.damageMode != interfacial_damage_mixed) return;
  computeDamageLawRate();
  ADiff rate;
  const int mode = computeVelocityDamageRate(rate);
  if (mode == RBH_VelDDot_none) return;
  vTensor<ADiff>& total = S.outputs[slio_damageRate].parts.components;
  const vTensor<ADiff>& velocity = S.outputs[slio_damageRateVelocity].parts.components;
  // Both tensors were shaped from the same damage input, so a mismatch here means one of them was
  // changed elsewhere.
  if (!total.sameShape(velocity)) QB_FATAL("sameShape(dat1) == false for operator+=!");
  for (int i = 0; i < total.numComponents(); ++i) total[i] += velocity[i];
}

}  // namespace qb
