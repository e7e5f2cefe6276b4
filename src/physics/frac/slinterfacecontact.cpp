// The separated traction of an open interface (traction-free or cohesive), the contact fraction
// of a damaged interface, and the stick-or-slip solution under friction.
#include <cmath>
#include <vector>

#include <blitz/array.h>

#include "common/console.h"
#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"
#include "linalg/lafuncs.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/frac/slinterfacelawsupport.h"
#include "physics/frac/slinterfacestar.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slinterfacestar.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {
using namespace interfacelaw;

namespace {

// Used as the direction angle of slip along the negative tangential axis in two dimensions, and to
// space the trial directions in three.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Fills candidate 2 of the primary side's traction. The tensor is shaped and zeroed before the
// model is looked at, so the traction-free model can return at once, while the cohesive model
// overwrites the zeros from the displacement jump. The parts of that jump must be evaluated
// beforehand, which setInterfaceKinematics does when the interface has fracture data.
void SLInterfaceLaw::computeSeparatedTraction(int) {
  SLInterfaceStarData& S = m_record;
  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(S.primarySide)];
  vTensor<ADiff>& T = primary.quantities[sliq_traction].candidates[2].components;
  takeVelocityShape(T, S.velocityShape);
  T.setAll(0.0);
  switch (S.damageTractionModel) {
  case interfacial_damage_traction_zero:
    return;
  case interfacial_damage_traction_TSR:
    break;
  case interfacial_damage_traction_HF:
    QB_FATAL("HF s* is not implemented");
  default: {
    std::string name = std::to_string(S.damageTractionModel);
    if (S.damageTractionModel >= 0 &&
        S.damageTractionModel < SLFF_InterfacialDamageTractionType_SIZE)
      SLFF_InterfacialDamageTractionTypeName(S.damageTractionModel, name);
    console() << "damageTractionModel\t" << name << "\n";
    QB_FATAL("Invalid damageTractionModel");
  }
  }
  // The cohesive law has no default for its strength and length, so a missing key is fatal here
  // rather than replaced by a number.
  if (!hasKey(S.parameterMap, sfp_sn)) QB_FATAL("simgaC not provided");
  if (!hasKey(S.parameterMap, sfp_dn)) QB_FATAL("deltaC not provided");
  const double sigmaC = S.parameterMap->at(sfp_sn);
  const double deltaC = S.parameterMap->at(sfp_dn);
  const SLInterfaceVectorParts& delta = primary.quantities[sliq_displacementJump].parts;
  const bool derivatives = S.computeDerivatives;
  blitz::Array<double, 1> opening(2), law;
  blitz::Array<double, 2> tangent;
  opening(0) = 0.0;
  opening(1) = 0.0;
  switch (primary.planeMode) {
  case slpm_1D: {
    opening(0) = delta.components[0].value;
    xuNeedlemanTraction(1, opening, deltaC, sigmaC, derivatives, law, tangent);
    // The jump is copied first to bring its gradient along; the next call then replaces the value
    // by the law's traction and scales the gradient by the tangent, which is the chain rule for
    // one argument.
    T[0] = delta.components[0];
    T[0].setValueScaleDerivatives(law(0), derivatives ? tangent(0, 0) : 0.0, derivatives);
    break;
  }
  case slpm_planeStrain:
  case slpm_planeStress: {
    // In two dimensions the signed tangential jump goes straight into the law, so the sign of the
    // shear comes out of the law and no direction vector is needed.
    opening(0) = delta.components[0].value;
    opening(1) = delta.components[1].value;
    xuNeedlemanTraction(2, opening, deltaC, sigmaC, derivatives, law, tangent);
    for (int i = 0; i < 2; ++i)
      setChained(T[i], law(i), {&delta.components[0], &delta.components[1]},
                 {derivatives ? tangent(i, 0) : 0.0, derivatives ? tangent(i, 1) : 0.0},
                 derivatives);
    break;
  }
  case slpm_3D: {
    // In three dimensions the law works on the normal jump and the length of the tangential jump.
    // The resulting shear number is spread over the two tangential components by the unit
    // direction, and the ADiff product also carries the change of that direction into the
    // derivatives.
    opening(0) = delta.normal.value;
    opening(1) = delta.tangentialNorm.value;
    xuNeedlemanTraction(2, opening, deltaC, sigmaC, derivatives, law, tangent);
    ADiff shear;
    setChained(shear, law(1), {&delta.normal, &delta.tangentialNorm},
               {derivatives ? tangent(1, 0) : 0.0, derivatives ? tangent(1, 1) : 0.0},
               derivatives);
    for (int j = 0; j < 2; ++j) T[1 + j] = shear * delta.tangentialDirection[j];
    setChained(T[0], law(0), {&delta.normal, &delta.tangentialNorm},
               {derivatives ? tangent(0, 0) : 0.0, derivatives ? tangent(0, 1) : 0.0},
               derivatives);
    break;
  }
  case slpm_antiPlane: {
    // The single out-of-plane component is a shear, so it takes the second place of the law with
    // the normal opening held at zero. That is why entry (1, 1) of the tangent is the one used.
    opening(1) = delta.components[0].value;
    xuNeedlemanTraction(2, opening, deltaC, sigmaC, derivatives, law, tangent);
    T[0] = delta.components[0];
    T[0].setValueScaleDerivatives(law(1), derivatives ? tangent(1, 1) : 0.0, derivatives);
    break;
  }
  default:
    QB_FATAL("Invalid planeMode");
  }
}

// Sets the contact fraction and, in mixed mode, replaces contactMode by on or off wherever the
// point is clearly closed or open; the mode stays mixed just inside the transition. With contact
// on it returns before the separated solution is computed, so candidate 2 is not refreshed in that
// case.
void SLInterfaceLaw::computeContactFraction() {
  SLInterfaceStarData& S = m_record;
  vTensor<ADiff>& c = S.outputs[slio_contactFraction].parts.components;
  if (S.contactMode == contact_on) {
    setScalar(c, 1.0);
    return;
  }
  // The traction must come first, since the velocities of candidate 2 follow from it, and the
  // opening rate tested below is read from that candidate's velocity jump.
  computeSeparatedTraction(S.contactMode);
  computeVelocitiesForTraction(2);
  setScalar(c, 0.0);
  if (S.contactMode != contact_mixed) return;
  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(S.primarySide)];
  const SLInterfaceVectorParts& openingRate =
      primary.quantities[sliq_velocityJump].candidates[2];
  // The rate is tested before the gap: faces that would move apart under the separated traction
  // count as open even when the gap is still at or below dcont.
  if (openingRate.normal.value > 0.0) {
    S.contactMode = contact_off;
    return;
  }
  const SLInterfaceVectorParts& delta = primary.quantities[sliq_displacementJump].parts;
  const double dn = delta.normal.value;
  if (dn <= S.dcont) {
    S.contactMode = contact_on;
    setScalar(c, 1.0);
    return;
  }
  if (dn >= S.dsep) {
    S.contactMode = contact_off;
    return;
  }
  // Here dcont < dn < dsep, so width is positive and h lies strictly between 0 and 1. With dcont =
  // 0, dsep = 2 and dn = 0.5, h is 0.75, and the linear shape gives a fraction of 0.75.
  const double width = S.dsep - S.dcont;
  const double h = (S.dsep - dn) / width;
  const int shape = flagOr(S.flagMap, sff_ContactSeparationRegularizationV, reg_sqrt1);
  const RegularizationFunctions& R = globalRegularizationFunctions();
  const bool derivatives = S.computeDerivatives;
  double g = 0.0, slope = 0.0, d = 0.0;
  switch (shape) {
  case reg_linear:
    g = h;
    slope = 1.0;
    break;
  case reg_sqrt1:
    // The slope is dg/dh. The minus sign in front of the root and the one inside 1 - h cancel,
    // leaving the root's own derivative d; in the second root shape the inner derivative adds the
    // factor 2h.
    g = 1.0 - R.squareRoot(1.0 - h, &d, derivatives, 1.0);
    slope = d;
    break;
  case reg_sqrt2:
    g = 1.0 - R.squareRoot(1.0 - h * h, &d, derivatives, 1.0);
    slope = 2.0 * h * d;
    break;
  default:
    break;
  }
  c[0] = delta.normal;
  // As h falls by 1 / width per unit of normal jump, the derivative with respect to the jump is
  // -slope / width.
  c[0].setValueScaleDerivatives(g, -slope / width, derivatives);
}

// Returns 1 when the point slips and 0 when it sticks. The slip candidate starts as a copy of the
// bonded traction, so each return of 0 leaves the bonded solution in place. The bonded candidate
// must therefore be complete, with its normal and tangential parts, before the call.
int SLInterfaceLaw::computeSlipSolution(int slipMode) {
  SLInterfaceStarData& S = m_record;
  SLInterfaceSideData& primary = S.sides[static_cast<std::size_t>(S.primarySide)];
  const SLInterfaceVectorParts& b = primary.quantities[sliq_traction].candidates[0];
  SLInterfaceVectorParts& slip = primary.quantities[sliq_traction].candidates[1];
  slip.components = b.components;
  const int K = primary.planeMode;
  const bool hasTangential = K != slpm_1D;
  if (slipMode == 0 || K == slpm_1D || (!hasTangential && !S.vectorMode)) return 0;
  const double shearNorm = b.tangentialNorm.value;
  // With almost no shear there is no direction to slip in, and the tangential direction used below
  // would be ill defined.
  if (shearNorm < 1e-10) return 0;
  const bool derivatives = S.computeDerivatives;
  vTensor<ADiff>& mu = S.outputs[slio_frictionCoefficient].parts.components;
  setScalar(mu, 0.0);
  double N = 0.0, c0 = 0.0;

  if (S.isotropic || !S.vectorMode) {
    frictionCoefficientAt(0.0, derivatives, mu[0], N, c0);
    const ADiff& sn = b.normal;
    if (sn.value > N) return 0;
    // Tension is positive, so compression raises the strength Q. With a coefficient of 0.4, c0 = 0
    // and a normal traction of -10, Q is 4: a shear of 6 slips and drops to 4, while a shear of 3
    // sticks.
    const double Q = c0 - mu[0].value * sn.value;
    if (Q < 0.0 || shearNorm - Q < 0.0) return 0;
    // The same strength is formed again as an ADiff, so that the gradients of the friction
    // coefficient and of the normal traction both reach the slip traction. The normal component
    // keeps its bonded value.
    ADiff strength = mu[0] * sn;
    strength = -strength;
    strength += c0;
    const std::vector<int>& tangential = slPlaneModeInfo[K].tangentialDirections;
    if (tangential.size() == 1) {
      const int t = tangential[0];
      const bool negative = b.components[t].value < 0.0;
      slip.components[t] = negative ? -strength : strength;
    } else {
      for (std::size_t j = 0; j < tangential.size(); ++j)
        slip.components[tangential[j]] = strength * b.tangentialDirection[static_cast<int>(j)];
    }
    return 1;
  }

  // Anisotropic sides: slipping changes the normal traction through the admittances.
  const int n = S.numComponents;
  const SLSmallMatrix& Y = S.admittanceSum;
  const int m = n - 1;
  S.admittanceNN = Y(0, 0);
  S.admittanceNT.resize(m, 1);
  S.admittanceTT.resize(m, m);
  S.schurTT.resize(m, m);
  for (int i = 0; i < m; ++i) {
    // Just the first column is read for the coupling between normal and tangential parts, and it
    // serves as the first row too, so the admittance sum has to be symmetric.
    S.admittanceNT(i, 0) = Y(1 + i, 0);
    for (int j = 0; j < m; ++j) S.admittanceTT(i, j) = Y(1 + i, 1 + j);
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j)
      S.schurTT(i, j) =
          S.admittanceTT(i, j) - S.admittanceNT(i, 0) * S.admittanceNT(j, 0) / S.admittanceNN;
  {
    // Kept from point to point; sized again only when the size changes.
    static thread_local blitz::Array<double, 2> in, out;
    if (in.rows() != m || in.columns() != m) in.resize(m, m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) in(i, j) = S.schurTT(i, j);
    invertMatrix(in, out);
    S.slipCompliance.resize(m, m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) S.slipCompliance(i, j) = out(i, j);
  }
  S.couplingTN.resize(m, 1);
  S.normalCoupling.resize(m, 1);
  for (int i = 0; i < m; ++i) S.couplingTN(i, 0) = S.admittanceNT(i, 0) / S.admittanceNN;
  for (int i = 0; i < m; ++i) {
    double s = 0.0;
    for (int j = 0; j < m; ++j) s += S.slipCompliance(i, j) * S.couplingTN(j, 0);
    S.normalCoupling(i, 0) = s;
  }
  const SLSmallMatrix& A = S.slipCompliance;

  if (n == 2) {
    const ADiff& t1 = b.tangential[0];
    const bool forward = t1.value >= 0.0;
    const double shear = forward ? t1.value : -t1.value;
    const double a = A(0, 0);
    // Shear is handled as a positive number along the slip direction, so the coupling changes sign
    // when that direction is the negative axis.
    const double bc = forward ? S.normalCoupling(0, 0) : -S.normalCoupling(0, 0);
    frictionCoefficientAt(forward ? 0.0 : kPi, derivatives, mu[0], N, c0);
    const double muv = mu[0].value;
    const double sn = b.normal.value;
    const double denominator = a - muv * bc;
    // A negligible denominator would give an unbounded slip rate: the point sticks.
    if (!(std::fabs(denominator) > 1e-14 * std::fabs(a))) return 0;
    // Solves shear - a * lambda = c0 - mu * (sn + bc * lambda). With mu = 0.5, c0 = 0, sn = -4,
    // shear = 5, a = 2 and bc = 1, lambda is 3 / 1.5 = 2, the shear drops to 1 and the normal
    // traction becomes -2, which meets the friction law.
    const double lambda = (muv * sn + shear - c0) / denominator;
    // Slip must go forward, must not reverse the shear and must keep the normal traction below the
    // limit N; otherwise the bonded traction stays.
    if (lambda <= 0.0 || shear - a * lambda < 0.0 || sn + bc * lambda >= N) return 0;
    ADiff shearNumber = forward ? t1 : -t1;
    ADiff rate = shearNumber + mu[0] * b.normal;
    rate -= c0;
    ADiff denom = mu[0] * (-bc);
    denom += a;
    rate = rate / denom;
    ADiff tau = shearNumber - rate * a;
    ADiff normal = b.normal + rate * bc;
    slip.components[0] = normal;
    slip.components[1] = forward ? tau : -tau;
    return 1;
  }

  // Three dimensions: the slip direction of largest dissipation in a fan around the bonded shear.
  for (int j = 0; j < 2; ++j) {
    S.bondedTangential[static_cast<std::size_t>(j)] = b.tangential[j];
    S.bondedTangentialValue[static_cast<std::size_t>(j)] = b.tangential[j].value;
  }
  S.bondedNormal = b.normal;
  S.bondedNormalValue = b.normal.value;
  const double thetaB = b.tangentialAngle;
  const double step = kPi / S.numDirections;
  // resize keeps entries of an earlier point, so the entries are reset as the fan is filled. With
  // numDirections = 4 the step is 45 degrees and the five trials lie at 0, +45, -45, +90 and -90
  // degrees from the bonded shear.
  S.directionTrials.resize(static_cast<std::size_t>(S.numDirections + 1));
  S.directionTrials[0] = SLInterfaceDirectionTrial();
  S.directionTrials[0].theta = thetaB;
  for (int k = 1; k <= S.numDirections / 2; ++k) {
    SLInterfaceDirectionTrial& up = S.directionTrials[static_cast<std::size_t>(2 * k - 1)];
    SLInterfaceDirectionTrial& down = S.directionTrials[static_cast<std::size_t>(2 * k)];
    up = SLInterfaceDirectionTrial();
    down = SLInterfaceDirectionTrial();
    up.theta = thetaB + k * step;
    down.theta = thetaB - k * step;
  }
  S.bestDirection = -1;
  S.bestAngle = 0.0;
  // Starting at zero rejects trials without positive power, and the strict comparison keeps the
  // earlier trial on a tie, which favours the angle nearest to the bonded shear.
  S.bestPower = 0.0;
  for (std::size_t k = 0; k < S.directionTrials.size(); ++k) {
    SLInterfaceDirectionTrial& trial = S.directionTrials[k];
    if (evaluateSlipDirection(trial) && trial.power > S.bestPower) {
      S.bestDirection = static_cast<int>(k);
      S.bestAngle = trial.theta;
      S.bestPower = trial.power;
    }
  }
  if (S.bestDirection < 0) return 0;
  const SLInterfaceDirectionTrial& best = S.directionTrials[static_cast<std::size_t>(S.bestDirection)];
  // The trials may have used other angles since the best one, so the friction values are taken
  // again at the chosen angle.
  frictionCoefficientAt(best.theta, true, mu[0], N, c0);
  const double e[2] = {std::cos(best.theta), std::sin(best.theta)};
  const double Ae[2] = {A(0, 0) * e[0] + A(0, 1) * e[1], A(1, 0) * e[0] + A(1, 1) * e[1]};
  if (derivatives) {
    ADiff tauE = S.bondedTangential[0] * e[0] + S.bondedTangential[1] * e[1];
    ADiff rate = tauE + mu[0] * S.bondedNormal;
    rate -= N;
    ADiff denom = mu[0] * (-best.coupling);
    denom += best.compliance;
    rate = rate / denom;
    slip.components[0] = S.bondedNormal + rate * best.coupling;
    for (int j = 0; j < 2; ++j)
      slip.components[1 + j] = S.bondedTangential[static_cast<std::size_t>(j)] - rate * Ae[j];
  } else {
    // Without derivatives the numbers kept by the winning trial suffice: the shear drops by Ae
    // times the slip rate.
    slip.components[0] = best.normalAfterSlip;
    for (int j = 0; j < 2; ++j)
      slip.components[1 + j] =
          S.bondedTangentialValue[static_cast<std::size_t>(j)] - Ae[j] * best.slipRate;
  }
  return 1;
}

}  // namespace qb
