/*
 * Evaluates friction on an interface and tests whether it can slip in a given tangential
 * direction. evaluateSlipDirection takes a trial angle and asks frictionCoefficientAt for the
 * coefficient there, which picks static and dynamic values for that angle and passes them with the
 * slip distance to frictionLaw. Inputs come from the shared record, which these methods only read;
 * results go to reference arguments or into the trial, whose theta must be set beforehand.
 */
#include <cmath>
#include <iostream>

#include "common/fatalerror.h"
#include "functions/regularizationfunctions.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/sl/slfractypes.h"

namespace qb {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void SLInterfaceLaw::frictionLaw(double muS, double muD, double s, bool /*derivatives*/,
                                 double& mu, double& slope, bool& constant) const {
  const SLInterfaceStarData& r = m_record;
  constant = false;
  switch (r.frictionModel) {
    case friction_constant:
      mu = muS;
      slope = 0.0;
      constant = true;
      return;
    case friction_slip_weakeningLinear: {
      const double eps = r.weakeningRegRatio;
      // Written as a negated range test so that NaN is rejected too. Zero is allowed: h becomes 0
      // and the law is the plain linear ramp.
      if (!(eps >= 0.0 && eps <= 0.5))
        QB_FATAL("regularization of transition in expressed as a ratio of Dc, it needs to be "
                 "positive (lenghts cannot be negative). It also needs to be less than 0.5 "
                 "otherwise we regularization regions overlap in the linear section!");
      const double dc = r.dc;
      if (!(dc > 0.0)) QB_FATAL("Dc has to be positive!");
      const double h = eps * dc;
      const double l = (muD - muS) / dc;
      // Example with muS 0.6, muD 0.2, dc 0.4 and ratio 0.1: h is 0.04 and l is -1. The first
      // cubic leaves 0.6 with zero slope and meets the line at s = 0.04, mu = 0.56.
      if (s < h) {
        cubicHermite(muS, 0.0, 0.0, muS + l * h, l, h, s, mu, slope);
      } else if (s <= dc - h) {
        mu = muS + l * s;
        slope = l;
      } else if (s < dc + h) {
        // The second cubic leaves the line at s = 0.36, mu = 0.24 in that example and flattens out
        // at 0.2 by s = 0.44, so value and slope stay continuous.
        cubicHermite(muS + l * (dc - h), l, dc - h, muD, 0.0, dc + h, s, mu, slope);
      } else if (s >= dc + h) {
        mu = muD;
        slope = 0.0;
        constant = true;
      } else {
        // Reached only when s is NaN, since every ordered value satisfies one of the tests above.
        QB_FATAL("Invalid slip distance");
      }
      return;
    }
    case friction_slip_weakeningPower: {
      QB_CHECK(r.dc > 0.0, "Dc has to be positive!");
      // The gap to muD shrinks exponentially and never closes in exact arithmetic, so constant
      // stays false here.
      const double decay = std::exp(-r.weakeningExponent * s / r.dc);
      mu = muD + (muS - muD) * decay;
      slope = -(r.weakeningExponent / r.dc) * (muS - muD) * decay;
      return;
    }
    default:
      // Not a word of the friction models: its number stands in for the name.
      std::cout << "frictionModel\n" << r.frictionModel << "\n";
      QB_FATAL("Invalid friction model type");
  }
}

void SLInterfaceLaw::frictionCoefficientAt(double angle, bool derivatives, ADiff& mu,
                                           double& tensionLimit, double& cohesion) const {
  const SLInterfaceStarData& r = m_record;
  if (r.slipMode == slip_on) {
    mu = 0.0;
    tensionLimit = 0.0;
    cohesion = 0.0;
    return;
  }
  auto entry = [](const std::vector<double>& v, std::size_t i) {
    QB_CHECK(i < v.size(), "friction coefficient " + std::to_string(i) + " is not given\n");
    return v[i];
  };
  double muS, muD;
  const bool threeD = r.numComponents == 3;
  if (r.frictionIsotropic) {
    muS = entry(r.muStatic, 0);
    muD = entry(r.muDynamic, 0);
  } else if (threeD) {
    // Principal coefficient along the principal angle (degrees), the second one opposite.
    const double ms = 0.5 * (entry(r.muStatic, 0) + entry(r.muStatic, 1));
    // Static values 0.6 and 0.4 give a mean of 0.5 and an amplitude of 0.1: 0.6 at the principal
    // angle, 0.5 at right angles to it, 0.4 opposite.
    muS = ms + (ms - r.muStatic[1]) * std::cos(angle - entry(r.muStatic, 2) * kPi / 180.0);
    const double md = 0.5 * (entry(r.muDynamic, 0) + entry(r.muDynamic, 1));
    muD = md + (md - r.muDynamic[1]) * std::cos(angle - entry(r.muDynamic, 2) * kPi / 180.0);
  } else {
    const std::size_t k = std::fabs(angle) < 0.01 ? 0 : 1;
    muS = entry(r.muStatic, k);
    muD = r.frictionModel == friction_constant ? muS : entry(r.muDynamic, k);
  }
  if (r.frictionModel == friction_constant) muD = muS;

  const SLInterfaceVectorParts* slip = nullptr;
  // Only slip-dependent models need the displacement jump, so constant friction works without a
  // valid primary side.
  if (r.frictionModel != friction_constant) {
    QB_CHECK(r.primarySide >= 0 && static_cast<std::size_t>(r.primarySide) < r.sides.size(),
             "the slip distance needs the primary side's displacement jump\n");
    slip = &r.sides[static_cast<std::size_t>(r.primarySide)]
                .quantities[sliq_displacementJump]
                .parts;
  }
  const double s = slip != nullptr ? slip->tangentialNorm.value : 0.0;
  double value = 0.0, slope = 0.0;
  bool constant = true;
  frictionLaw(muS, muD, s, derivatives, value, slope, constant);
  if (derivatives && !constant && slip != nullptr) {
    // Chain rule: the copied norm carries the derivatives of the slip distance, and scaling them
    // by the slope turns them into those of mu.
    mu = slip->tangentialNorm;
    mu.setValueScaleDerivatives(value, slope, true);
  } else {
    mu = value;
  }
  cohesion = 0.0;
  tensionLimit = 0.0;
  // The guard avoids dividing by zero when there is no friction.
  if (mu.value > 0.0) tensionLimit = cohesion / mu.value;
}

bool SLInterfaceLaw::evaluateSlipDirection(SLInterfaceDirectionTrial& trial) const {
  const SLInterfaceStarData& r = m_record;
  // Only the product of the coupling's dimensions is checked, so a row or a column will do; its
  // entries are read linearly below.
  QB_CHECK(r.slipCompliance.rows == 2 && r.slipCompliance.cols == 2 &&
               r.normalCoupling.rows * r.normalCoupling.cols == 2,
           "the slip direction search needs the tangential slip compliance and coupling\n");
  trial.cosTheta = std::cos(trial.theta);
  trial.sinTheta = std::sin(trial.theta);
  const double e[2] = {trial.cosTheta, trial.sinTheta};
  ADiff mu;
  frictionCoefficientAt(trial.theta, false, mu, trial.tensionLimit, trial.cohesion);
  trial.mu = mu.value;
  const SLSmallMatrix& A = r.slipCompliance;
  trial.bondedShear = r.bondedTangentialValue[0] * e[0] + r.bondedTangentialValue[1] * e[1];
  trial.coupling = r.normalCoupling.entries[0] * e[0] + r.normalCoupling.entries[1] * e[1];
  trial.compliance = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) trial.compliance += e[i] * A(i, j) * e[j];
  const double m = r.bondedNormal.value;
  const double denominator = trial.compliance - trial.coupling * trial.mu;
  // Set before the early return so that a rejected direction still leaves defined results.
  trial.valid = false;
  trial.slipRate = 0.0;
  trial.slipShear = 0.0;
  trial.normalAfterSlip = m;
  trial.power = 0.0;
  // A negligible denominator would give an unbounded slip rate: the direction cannot slip.
  if (!(std::fabs(denominator) > 1e-14 * std::fabs(trial.compliance))) return false;
  // Solves for the rate at which the remaining shear equals tensionLimit - mu * normalAfterSlip.
  // With shear 5, normal -10, mu 0.3, compliance 2, no coupling and zero limit, the rate is (5 -
  // 3) / 2 = 1, leaving shear 3 = 0.3 * 10. A bonded shear of 2 would give -0.5, which is not
  // admissible.
  trial.slipRate = (trial.bondedShear - trial.tensionLimit + trial.mu * m) / denominator;
  trial.slipShear = trial.bondedShear - trial.compliance * trial.slipRate;
  trial.normalAfterSlip = trial.coupling * trial.slipRate + m;
  trial.valid = trial.slipRate > 0.0 && trial.slipShear >= 0.0 &&
                trial.normalAfterSlip < trial.tensionLimit;
  // Power stays zero for an inadmissible direction, although its rate, shear and normal traction
  // keep the computed values.
  if (trial.valid) trial.power = trial.slipShear * trial.slipRate;
  return trial.valid;
}

}  // namespace qb
