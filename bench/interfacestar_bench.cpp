// The interface law at one facet point, against plain functions doing the same work on the same
// inputs: the bonded star of an isotropic plane-strain point with its derivative rows; the bonded
// scalar (anti-plane) form; the characteristic stars of a non-vertical isotropic point; and the
// 181-direction slip search of a three-dimensional point between anisotropic sides with
// anisotropic friction. Checks that a warm point of every case makes no heap allocation, and
// prints the allocations per warm point of every case.
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "physics/element/phyfieldvals.h"
#include "physics/frac/interfacepoint.h"  // the test points of the interface law
#include "physics/frac/slinterfacelaw.h"
#include "physics/sl/slfractypes.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;
using namespace qbtest::interfacepoint;

namespace {

// The bonded formulas with their derivative rows by (sp, vp, sr, vr) of each component, into a
// flat array: rows[4 * (2k + q) + j] for star q (0 traction, 1 velocity) of component k.
void plainBonded(const double* sp, const double* vp, const double* sr, const double* vr,
                 const double* Zp, const double* Zr, int n, double* ts, double* vs,
                 double* rows) {
  // With tractions and velocities s and v, each component solves the two relations ts = sp + Zp
  // (vs - vp) and ts = sr - Zr (vs - vr). For Zp = 2, Zr = 1, sp = 1, sr = -0.6, vp = 0.3, vr = 0
  // this gives vs = -1/3 and ts = -0.8/3, which satisfy both.
  for (int k = 0; k < n; ++k) {
    const double s = Zp[k] + Zr[k];
    ts[k] = (Zr[k] * sp[k] + Zp[k] * sr[k] + Zp[k] * Zr[k] * (vr[k] - vp[k])) / s;
    vs[k] = (Zp[k] * vp[k] + Zr[k] * vr[k] + sr[k] - sp[k]) / s;
    // Eight entries belong to each component: t[0..3] differentiate ts and t[4..7] differentiate
    // vs. The formulas are linear in the four inputs, so the rows depend on the impedances alone.
    double* t = rows + 8 * k;
    t[0] = Zr[k] / s;
    t[1] = -Zp[k] * Zr[k] / s;
    t[2] = Zp[k] / s;
    t[3] = Zp[k] * Zr[k] / s;
    t[4] = -1.0 / s;
    t[5] = Zp[k] / s;
    t[6] = 1.0 / s;
    t[7] = Zr[k] / s;
  }
}

// Allocations per warm point: the body once to size the storage, then counted over 100 points.
double allocationsOf(const std::function<void()>& body) {
  // This call must come before the watch is created, or storage that grows on first use would be
  // counted.
  body();
  const qbtest::AllocationWatch watch;
  for (int r = 0; r < 100; ++r) body();
  return static_cast<double>(watch.count()) / 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Interface star values at one facet point", opt);

  // ---- Bonded, isotropic plane strain, with derivatives ----
  const SideState a{{1.0, 0.4}, {0.3, -0.2}}, b{{-0.6, 0.1}, {0.0, 0.5}};
  Point bonded(slpm_planeStrain, kSteel, kSoft, a, b, true);
  bonded.run();
  double Zp[2], Zr[2];
  // The impedances are worked out once here, outside the timed body, so the plain side pays only
  // for the formulas themselves.
  for (int k = 0; k < 2; ++k) {
    Zp[k] = impedance(kSteel, slpm_planeStrain, k);
    Zr[k] = impedance(kSoft, slpm_planeStrain, k);
  }
  // These repeat the numbers of a and b as flat arrays, tractions first and then velocities; a
  // change to one must be made in the other or the check below fails.
  const double sp[2] = {1.0, 0.4}, vp[2] = {0.3, -0.2}, sr[2] = {-0.6, 0.1}, vr[2] = {0.0, 0.5};
  double ts[2], vs[2], rows[16];
  auto oursBonded = [&] {
    bonded.record.computeDerivatives = true;
    bonded.run();
    qbbench::keep(bonded.values.getFieldValue(kStressStar, 0)(0, 0));
  };
  auto baseBonded = [&] {
    plainBonded(sp, vp, sr, vr, Zp, Zr, 2, ts, vs, rows);
    qbbench::keep(ts[0]);
    // This is the last entry written for two components; keeping it stops the optimizer from
    // dropping the derivative rows. The scalar case keeps rows[7] for the same reason.
    qbbench::keep(rows[15]);
  };
  baseBonded();
  rep.check(std::fabs(bonded.tractionStar(0, 0) - ts[0]) < 1e-12 &&
                std::fabs(bonded.velocityStar(1, 1) - vs[1]) < 1e-12 &&
                std::fabs((*bonded.record.starTractionTarget)[0].grad(0) - rows[0]) < 1e-12,
            "the bonded star and its rows equal the plain formulas");

  // ---- Bonded scalar form ----
  const SideState as{{0.8}, {0.05}}, bs{{-0.2}, {0.4}};
  Point scalar(slpm_antiPlane, kSteel, kSoft, as, bs, true);
  scalar.run();
  const double Zps[1] = {impedance(kSteel, slpm_antiPlane, 0)};
  const double Zrs[1] = {impedance(kSoft, slpm_antiPlane, 0)};
  const double sps[1] = {0.8}, vps[1] = {0.05}, srs[1] = {-0.2}, vrs[1] = {0.4};
  auto oursScalar = [&] {
    scalar.run();
    qbbench::keep(scalar.values.getFieldValue(kStressStar, 0)[0]);
  };
  auto baseScalar = [&] {
    // This reuses ts, vs and rows of the plane-strain case, so the check of that case has to come
    // before the first call of this body.
    plainBonded(sps, vps, srs, vrs, Zps, Zrs, 1, ts, vs, rows);
    qbbench::keep(ts[0]);
    qbbench::keep(rows[7]);
  };
  baseScalar();
  rep.check(std::fabs(scalar.tractionStar(0, 0) - ts[0]) < 1e-12,
            "the scalar bonded star equals the plain formula");

  // ---- Characteristic stars of a non-vertical isotropic point ----
  installElementFieldsOperations();
  const double cs = shear(kSoft), cd = dilatational(kSoft, slpm_planeStrain);
  // Both sides are kSoft, so one impedance per component serves both, and the closed forms below
  // are the bonded formulas with Zp = Zr = Z.
  Point tilted(slpm_planeStrain, kSoft, kSoft, a, b, false);
  tilted.record.vertical = false;
  tilted.record.sdxTime = 0.3 * cs;
  tilted.record.sdxn = 1.0;
  tilted.values.getFieldValue(PhyFldC(pf_StrnL, Val), 0) = stressOf({0.01, 0.0}, slpm_planeStrain);
  tilted.values.getFieldValue(PhyFldC(pf_StrnL, Val), 1) = stressOf({0.02, 0.0}, slpm_planeStrain);
  tilted.run();
  double cts[2], cvs[2];
  auto oursCharacteristic = [&] {
    tilted.run();
    qbbench::keep(tilted.values.getFieldValue(kStressStar, 1)(0, 0));
  };
  auto baseCharacteristic = [&] {
    // Component 0 uses the dilatational speed and component 1 the shear speed. Neither the facet
    // slope nor the strains set above enter these forms. With the values of a and b, cts[0] = 0.2
    // - 0.15 Z and cts[1] = 0.25 + 0.35 Z, each with its own Z.
    for (int k = 0; k < 2; ++k) {
      const double Z = kSoft.rho * (k == 0 ? cd : cs);
      cts[k] = 0.5 * (sp[k] + sr[k]) + 0.5 * Z * (vr[k] - vp[k]);
      cvs[k] = 0.5 * (vp[k] + vr[k]) + (sr[k] - sp[k]) / (2 * Z);
    }
    qbbench::keep(cts[1]);
    qbbench::keep(cvs[1]);
  };
  baseCharacteristic();
  rep.check(std::fabs(tilted.tractionStar(1, 1) - cts[1]) < 1e-12 &&
                std::fabs(tilted.velocityStar(0, 0) - cvs[0]) < 1e-12,
            "the characteristic stars equal the closed forms");

  // ---- Slip direction search, 3-D anisotropic sides, anisotropic friction ----
  PhyMatPtDataScalar data;
  data.ScalarFlags[sff_InterfacialDamageMode] = interfacial_damage_on;
  data.ScalarFlags[sff_Contact] = contact_on;
  data.ScalarFlags[sff_Slip] = slip_mixed;
  data.ScalarFlags[sff_Friction] = friction_constant;
  data.ScalarFlags[sff_FrictionPropertiesAreIso] = 0;
  // The plain loop below repeats these three values as literals: its friction coefficient is 0.3
  // at 30 degrees and rises to 0.5 in the opposite direction. Change both places together.
  data.ScalarProperties[sfp_damaged_kUpper] = 0.3;
  data.ScalarProperties[sfp_damaged_kUpper_para1] = 0.5;
  data.ScalarProperties[sfp_damaged_kUpper_para2] = 30.0;
  const SideState a3{{-1.0, 2.0, 0.8}, {0.1, 0.4, 0.0}}, b3{{-1.2, 1.8, 0.6}, {0.0, -0.1, 0.3}};
  Point search(slpm_3D, kSteel, kSoft, a3, b3, false);
  for (int side = 0; side < 2; ++side) {
    vTensor<double>& C = *search.record.sides[static_cast<std::size_t>(side)].stiffness;
    search.record.sides[static_cast<std::size_t>(side)].anisotropic = 1;
    // Both entries are set so the stiffness stays symmetric, and this happens before the run that
    // uses it.
    C(0, 5) = C(5, 0) = side == 0 ? 10.0 : 0.4;
  }
  search.setFracture(data, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, slpm_3D);
  search.run();
  SLInterfaceLaw law(search.record);
  int slipped = 0;
  auto oursSearch = [&] {
    slipped = law.computeSlipSolution(slip_mixed);
    qbbench::keep(search.record.bestAngle);
  };
  // The plain loop takes its inputs from the record after the run, so the comparison covers the
  // direction search alone and not the computation of these inputs.
  const SLSmallMatrix A = search.record.slipCompliance;
  const double beta[2] = {search.record.normalCoupling.entries[0],
                          search.record.normalCoupling.entries[1]};
  const double tb[2] = {search.record.bondedTangentialValue[0],
                        search.record.bondedTangentialValue[1]};
  const double m = search.record.bondedNormal.value;
  const double thetaB =
      search.record.sides[0].quantities[sliq_traction].candidates[0].tangentialAngle;
  double plainBest = 0.0;
  auto baseSearch = [&] {
    const double step = 3.14159265358979323846 / 180;
    double bestPower = 0.0;
    plainBest = 0.0;
    for (int t = 0; t <= 180; ++t) {
      // The directions fan out from the bonded angle in one-degree steps: t = 0 gives thetaB, t =
      // 1 and 2 give plus and minus 1 degree, t = 179 and 180 give plus and minus 90.
      const int k = (t + 1) / 2;
      const double theta = t == 0 ? thetaB : (t % 2 == 1 ? thetaB + k * step : thetaB - k * step);
      const double c = std::cos(theta), s = std::sin(theta);
      const double ms = 0.4;
      // Here 0.4 is the mean of 0.3 and 0.5, so mu = 0.4 - 0.1 cos(theta - 30 degrees).
      const double mu = ms + (ms - 0.5) * std::cos(theta - 30.0 * 3.14159265358979323846 / 180);
      const double tau = tb[0] * c + tb[1] * s;
      const double bb = beta[0] * c + beta[1] * s;
      const double aa = c * (A(0, 0) * c + A(0, 1) * s) + s * (A(1, 0) * c + A(1, 1) * s);
      const double den = aa - bb * mu;
      // The bound is relative to aa, so it does not depend on the units; written as a negated
      // comparison, it also skips a NaN or a zero aa.
      if (!(std::fabs(den) > 1e-14 * std::fabs(aa))) continue;
      // lambda solves tau - aa lambda = -mu (m + bb lambda), shear on the friction limit. For tau
      // = 1, m = -1, mu = 0.4, aa = 2, bb = 0.5: den = 1.8, lambda = 1/3, tauS = 1/3, and the
      // normal value -5/6 times -0.4 is again 1/3.
      const double lambda = (tau + mu * m) / den;
      const double tauS = tau - aa * lambda;
      // A direction counts only with positive slip, non-negative shear and a normal value still
      // negative. The strict comparison of power keeps the earlier direction on a tie, which is
      // the one nearer thetaB or, at equal distance, the positive side.
      if (lambda > 0.0 && tauS >= 0.0 && bb * lambda + m < 0.0 && tauS * lambda > bestPower) {
        bestPower = tauS * lambda;
        plainBest = theta;
      }
    }
    qbbench::keep(plainBest);
  };
  // Both bodies must run once before the check, since they fill slipped and plainBest. Requiring
  // slipped == 1 keeps the check from passing on angles alone.
  oursSearch();
  baseSearch();
  rep.check(slipped == 1 && std::fabs(search.record.bestAngle - plainBest) < 1e-12,
            "the search picks the plain loop's direction");

  const double allocBonded = allocationsOf(oursBonded), allocScalar = allocationsOf(oursScalar),
               allocCharacteristic = allocationsOf(oursCharacteristic),
               allocSearch = allocationsOf(oursSearch);
  std::printf("allocations per warm point: bonded %g, scalar %g, characteristic %g, search %g\n",
              allocBonded, allocScalar, allocCharacteristic, allocSearch);
  // Exact comparison with zero is right here: the counts are whole numbers divided by 100, so even
  // one allocation in the 100 calls shows as 0.01 and fails.
  rep.check(allocBonded == 0.0 && allocScalar == 0.0 && allocCharacteristic == 0.0 &&
                allocSearch == 0.0,
            "a warm bonded, scalar, characteristic or search point makes no heap allocation");

  rep.add(qbbench::comparePair("bonded plane strain with derivatives", opt, oursBonded,
                               baseBonded));
  rep.add(qbbench::comparePair("bonded scalar form with derivatives", opt, oursScalar, baseScalar));
  rep.add(qbbench::comparePair("characteristic stars, isotropic", opt, oursCharacteristic,
                               baseCharacteristic));
  rep.add(qbbench::comparePair("slip direction search, 181 directions", opt, oursSearch,
                               baseSearch));
  return rep.finish();
}
