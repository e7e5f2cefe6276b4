// The damaged roads of the interface law: the cohesive and traction-free separated traction, the
// contact fraction, stick and slip under friction, the blend of the candidates and the
// interfacial damage rate, on points filled by hand.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phymatpropertiesscalar.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/testsupport.h"
#include "interfacepoint.h"

using namespace qb;
using namespace qbtest::interfacepoint;

namespace {

// Fracture data of a damaged interface.
PhyMatPtDataScalar damaged(int damageMode, int contact, int slip, int tractionModel) {
  // Sets flags and no properties: each test adds the strengths, lengths and friction coefficient
  // that its own road through the law reads.
  PhyMatPtDataScalar d;
  d.ScalarFlags[sff_InterfacialDamageMode] = damageMode;
  d.ScalarFlags[sff_Contact] = contact;
  d.ScalarFlags[sff_Slip] = slip;
  d.ScalarFlags[sff_InterfacialDamageTraction] = tractionModel;
  // Constant friction takes its coefficient from sfp_damaged_kUpper, so a test that expects
  // frictional slip has to set that property too.
  d.ScalarFlags[sff_Friction] = friction_constant;
  return d;
}

// Equal materials, equal tractions and velocities: the bonded star is the common traction.
const SideState kPressedAndSheared{{-1.0, 0.5}, {0.1, 0.2}};

}  // namespace

// Runs open points with contact off, so the star traction is the separated one, and compares it
// with the closed form in xn. The last part switches to the zero-traction model and also checks
// the velocities that follow from it.
TEST(InterfaceSeparated, CohesiveTractionOfAnOpenInterfaceByPlaneMode) {
  const double sigmaC = 3.0, deltaC = 0.2;
  PhyMatPtDataScalar data =
      damaged(interfacial_damage_on, contact_off, slip_off, interfacial_damage_traction_TSR);
  data.ScalarProperties[sfp_sn] = sigmaC;
  data.ScalarProperties[sfp_dn] = deltaC;
  // Expected traction for a normal jump d0 and a tangential jump d1, both scaled by deltaC. At d0
  // = 0.2, d1 = 0 the exponent is 1 - 1 - 0 = 0, so the normal traction is sigmaC = 3. At d0 = 0,
  // dt = 1/sqrt(2) the shear is 2 * 3 * 0.7071 * exp(0.5), about 6.995.
  auto xn = [&](double d0, double d1, int k) {
    const double dn = d0 / deltaC, dt = d1 / deltaC, f = std::exp(1 - dn - dt * dt);
    return k == 0 ? sigmaC * dn * f : 2 * sigmaC * dt * (1 + dn) * f;
  };
  struct Case {
    std::string name;
    std::vector<double> jump;
  };
  for (const Case& c : {Case{"closed", {0.0, 0.0}}, Case{"peak", {deltaC, 0.0}},
                        Case{"tangential", {0.0, deltaC / std::sqrt(2.0)}},
                        Case{"mixed", {0.05, -0.03}}}) {
    SCOPED_TRACE(c.name);
    // The sides carry a traction of their own, so the closed case, which expects zero, shows that
    // the cohesive traction replaces the bonded one and is not added to it.
    const SideState s{{0.3, 0.1}, {0.0, 0.0}};
    Point pt(slpm_planeStrain, kSoft, kSoft, s, s, false);
    // Both sides share the offset (0.01, 0.02), so the result matches xn only if the law uses the
    // jump, side 1 minus side 0, and not the displacement of one side.
    pt.setFracture(data, {0.01, 0.02}, {0.01 + c.jump[0], 0.02 + c.jump[1]}, slpm_planeStrain);
    pt.run();
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(pt.tractionStar(0, k), xn(c.jump[0], c.jump[1], k), 1e-12);
    // Damage on with contact off leaves no bonded or slipping share, hence a weight of exactly 1.
    EXPECT_EQ(pt.values.getFieldValue(kOutputs, -1)[slio_wSeparated], 1.0);
  }
  // The peak normal traction and the largest pure shear traction.
  const SideState s{{0.0, 0.0}, {0.0, 0.0}};
  Point peak(slpm_planeStrain, kSoft, kSoft, s, s, false);
  peak.setFracture(data, {0.0, 0.0}, {deltaC, 0.0}, slpm_planeStrain);
  peak.run();
  EXPECT_NEAR(peak.tractionStar(0, 0), sigmaC, 1e-12);
  // A traction-free crack.
  PhyMatPtDataScalar free =
      damaged(interfacial_damage_on, contact_off, slip_off, interfacial_damage_traction_zero);
  // Loaded sides make the zero meaningful: the bonded star of this point would be (-1.0, 0.5).
  Point open(slpm_planeStrain, kSoft, kSoft, kPressedAndSheared, kPressedAndSheared, false);
  open.setFracture(free, {0.0, 0.0}, {0.1, 0.0}, slpm_planeStrain);
  open.run();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(open.tractionStar(0, k), 0.0);
    // Each side's velocity follows its own characteristic to zero traction.
    const double Z = impedance(kSoft, slpm_planeStrain, k);
    // The two sides move in opposite senses. With normal traction -1.0, side 0 gets 0.1 + 1/Z and
    // side 1 gets 0.1 - 1/Z, so releasing the pressure makes the faces approach at the rate 2/Z.
    EXPECT_NEAR(open.velocityStar(0, k),
                kPressedAndSheared.velocity[k] - kPressedAndSheared.traction[k] / Z, 1e-13);
    EXPECT_NEAR(open.velocityStar(1, k),
                kPressedAndSheared.velocity[k] + kPressedAndSheared.traction[k] / Z, 1e-13);
  }
}

// In three dimensions the shear depends on the length of the tangential jump and points along it.
// The jump (0.3, -0.4) has length 0.5 and direction (0.6, -0.8), which gives the two factors in
// the last checks.
TEST(InterfaceSeparated, ThreeDimensionalShearFollowsTheTangentialOpening) {
  const double sigmaC = 2.0, deltaC = 0.5;
  PhyMatPtDataScalar data =
      damaged(interfacial_damage_on, contact_off, slip_off, interfacial_damage_traction_TSR);
  data.ScalarProperties[sfp_sn] = sigmaC;
  data.ScalarProperties[sfp_dn] = deltaC;
  const SideState s{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  Point pt(slpm_3D, kSoft, kSoft, s, s, false);
  // Turned off before the run because the expected values use the plain Euclidean length 0.5 of
  // the tangential jump, compared to 1e-12.
  pt.record.regularize = false;
  pt.setFracture(data, {0.0, 0.0, 0.0}, {0.1, 0.3, -0.4}, slpm_3D);
  pt.run();
  // Here dn = 0.2 and dt = 1, so f = exp(-0.2), about 0.8187, and the shear is 2 * 2 * 1 * 1.2 *
  // 0.8187, about 3.930. Its components are about 2.358 and -3.144.
  const double dn = 0.1 / deltaC, dt = 0.5 / deltaC, f = std::exp(1 - dn - dt * dt);
  const double shear = 2 * sigmaC * dt * (1 + dn) * f;
  EXPECT_NEAR(pt.tractionStar(0, 0), sigmaC * dn * f, 1e-12);
  EXPECT_NEAR(pt.tractionStar(0, 1), shear * 0.6, 1e-12);
  EXPECT_NEAR(pt.tractionStar(0, 2), -shear * 0.8, 1e-12);
}

// Compares the gradient carried by the star traction with respect to the displacements of both
// sides against central differences of plain runs.
TEST(InterfaceSeparated, CohesiveDerivativesMatchCentralDifferences) {
  PhyMatPtDataScalar data =
      damaged(interfacial_damage_on, contact_off, slip_off, interfacial_damage_traction_TSR);
  data.ScalarProperties[sfp_sn] = 3.0;
  data.ScalarProperties[sfp_dn] = 0.2;
  const SideState s{{0.3, 0.1}, {0.05, -0.02}};
  // Displacements in the order side 0 normal, side 0 tangential, side 1 normal, side 1 tangential.
  // The jump is (0.06, -0.03), away from zero in both directions.
  std::vector<double> u{0.01, 0.02, 0.07, -0.01};
  // Builds a new point for each set of displacements, so a perturbed run inherits nothing from the
  // previous one. Derivatives are requested for the reference point alone, since the differences
  // need just values.
  auto make = [&](const std::vector<double>& x, bool derivatives) {
    auto pt = std::make_unique<Point>(slpm_planeStrain, kSoft, kSoft, s, s, derivatives);
    pt->setFracture(data, {x[0], x[1]}, {x[2], x[3]}, slpm_planeStrain);
    return pt;
  };
  auto pt = make(u, true);
  pt->run();
  // Variables per side: traction (2), velocity (2), displacement (2).
  ASSERT_EQ(pt->record.derivativeVariables.size(), 12u);
  for (int k = 0; k < 2; ++k) {
    const ADiff& t = (*pt->record.starTractionTarget)[k];
    for (int j = 0; j < 4; ++j) {
      const int side = j / 2, comp = j % 2;
      // Each side owns six consecutive variables and its displacements are the last two. For j = 3
      // the side is 1 and the component 1, which gives 6 + 4 + 1 = 11, the last of the 12.
      const int variable = 6 * side + 4 + comp;
      std::vector<double> up = u, down = u;
      up[static_cast<std::size_t>(j)] += 1e-6;
      down[static_cast<std::size_t>(j)] -= 1e-6;
      auto a = make(up, false), b = make(down, false);
      a->run();
      b->run();
      // The two points lie 1e-6 on either side of u, so the divisor is the full distance 2e-6.
      const double fd = (a->tractionStar(0, k) - b->tractionStar(0, k)) / 2e-6;
      // The tolerance is absolute for small slopes and relative for large ones: a slope near 0 may
      // differ by 1e-6, a slope of 50 by about 5e-5.
      EXPECT_NEAR(t.grad(variable), fd, 1e-6 * (1 + std::fabs(fd))) << k << " " << j;
    }
  }
}

// Each case stops the run for one reason: one cohesive property not given, or a traction model the
// law does not evaluate. The last two cases supply both properties, so the model alone can be the
// cause.
TEST(InterfaceSeparatedDeathTest, MissingCohesiveDataAndUnknownModelsStop) {
  const SideState s{{0.3, 0.1}, {0.0, 0.0}};
  struct Case {
    int model;
    bool sigma, delta;
    std::string message;
  };
  for (const Case& c :
       {Case{interfacial_damage_traction_TSR, false, true, "simgaC not provided"},
        Case{interfacial_damage_traction_TSR, true, false, "deltaC not provided"},
        Case{interfacial_damage_traction_HF, true, true, "HF s* is not implemented"},
        Case{7, true, true, "Invalid damageTractionModel"}}) {
    SCOPED_TRACE(c.message);
    PhyMatPtDataScalar data = damaged(interfacial_damage_on, contact_off, slip_off, c.model);
    if (c.sigma) data.ScalarProperties[sfp_sn] = 1.0;
    if (c.delta) data.ScalarProperties[sfp_dn] = 1.0;
    Point pt(slpm_planeStrain, kSoft, kSoft, s, s, false);
    pt.setFracture(data, {0.0, 0.0}, {0.1, 0.0}, slpm_planeStrain);
    // setFracture is called before this check and has to succeed; the stop is expected from run(),
    // where the traction model is evaluated.
    QB_EXPECT_FATAL(pt.run(), c.message);
  }
}

// The linear contact fraction falls from 1 at the opening dcont to 0 at dsep. Since the separated
// traction is zero, it can be read off the star as a factor on the bonded traction.
TEST(InterfaceContact, ContactFractionBetweenContactAndSeparation) {
  PhyMatPtDataScalar data =
      damaged(interfacial_damage_on, contact_mixed, slip_off, interfacial_damage_traction_zero);
  data.ScalarFlags[sff_ContactSeparationRegularizationV] = reg_linear;
  data.ScalarProperties[sfp_dcont] = 0.01;
  data.ScalarProperties[sfp_dsep] = 0.05;
  // Pressed sides (closing under the separated traction): the opening decides.
  const SideState s = kPressedAndSheared;
  struct Case {
    double opening;
    double c;
    int mode;
  };
  // Between the limits c = (0.05 - opening) / 0.04, so 0.02 gives 0.75 and 0.04 gives 0.25. The
  // limits themselves belong to the pure modes: exactly 0.01 is full contact and exactly 0.05 is
  // full separation.
  for (const Case& k : {Case{0.0, 1.0, contact_on}, Case{0.01, 1.0, contact_on},
                        Case{0.02, 0.75, contact_mixed}, Case{0.04, 0.25, contact_mixed},
                        Case{0.05, 0.0, contact_off}, Case{0.08, 0.0, contact_off}}) {
    SCOPED_TRACE("opening " + std::to_string(k.opening));
    Point pt(slpm_planeStrain, kSoft, kSoft, s, s, false);
    pt.setFracture(data, {0.0, 0.0}, {k.opening, 0.0}, slpm_planeStrain);
    pt.run();
    vTensor<double>& out = pt.values.getFieldValue(kOutputs, -1);
    EXPECT_NEAR(out[slio_contactFraction], k.c, 1e-14);
    // The data ask for mixed contact, but the record stores the mode found at this point, which
    // becomes on or off when the fraction reaches 1 or 0.
    EXPECT_EQ(pt.record.contactMode, k.mode);
    // Bonded with weight c, separated (zero traction) with 1 - c.
    EXPECT_NEAR(out[slio_wBonded], k.c, 1e-14);
    EXPECT_NEAR(out[slio_wSeparated], 1.0 - k.c, 1e-14);
    // The separated share adds nothing, so the normal star is c * -1.0, for example -0.75 at the
    // opening 0.02.
    EXPECT_NEAR(pt.tractionStar(0, 0), k.c * s.traction[0], 1e-13);
  }
  // Faces that open under the separated traction lose contact whatever the opening.
  const SideState pulled{{1.0, 0.0}, {0.0, 0.0}};
  // With traction +1.0 released to zero, side 0 gets -1/Z and side 1 gets +1/Z, so the faces part
  // at 2/Z. The opening is 0, which by itself would give full contact, so the separation comes
  // from the velocities.
  Point pt(slpm_planeStrain, kSoft, kSoft, pulled, pulled, false);
  pt.setFracture(data, {0.0, 0.0}, {0.0, 0.0}, slpm_planeStrain);
  pt.run();
  EXPECT_EQ(pt.record.contactMode, contact_off);
  EXPECT_EQ(pt.tractionStar(0, 0), 0.0);
}

// Closed points in full contact, where the bonded shear is tested against the friction limit. With
// coefficient 0.4 and normal traction -1.0 the limit is 0.4: a shear of 0.3 stays, while 0.5 is
// cut to 0.4 and -0.5 to -0.4, keeping its sign.
TEST(InterfaceSlip, IsotropicStickAndSlipUnderConstantFriction) {
  struct Case {
    std::string name;
    int slip;
    std::vector<double> traction;
    std::vector<double> star;
    double stick;
  };
  const std::vector<Case> cases = {
      {"sticks below the limit", slip_mixed, {-1.0, 0.3}, {-1.0, 0.3}, 1.0},
      {"slips above it", slip_mixed, {-1.0, 0.5}, {-1.0, 0.4}, 0.0},
      {"slips backwards", slip_mixed, {-1.0, -0.5}, {-1.0, -0.4}, 0.0},
      {"frictionless slip", slip_on, {-1.0, 0.5}, {-1.0, 0.0}, 0.0},
      {"frictionless in tension sticks", slip_on, {1.0, 0.5}, {1.0, 0.5}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyMatPtDataScalar data =
        damaged(interfacial_damage_on, contact_on, c.slip, interfacial_damage_traction_zero);
    // Also set for the slip_on cases, whose expected shear of 0.0 under pressure shows that this
    // mode does not use the coefficient.
    data.ScalarProperties[sfp_damaged_kUpper] = 0.4;
    const SideState s{c.traction, {0.1, -0.2}};
    Point pt(slpm_planeStrain, kSoft, kSoft, s, s, false);
    pt.setFracture(data, {0.0, 0.0}, {0.0, 0.0}, slpm_planeStrain);
    pt.run();
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(pt.tractionStar(0, k), c.star[k], 1e-13) << k;
    vTensor<double>& out = pt.values.getFieldValue(kOutputs, -1);
    EXPECT_EQ(out[slio_stickFraction], c.stick);
    // Damage and contact are both on, so no weight goes to separation, and the stick fraction
    // divides the whole between bonded and slipping.
    EXPECT_EQ(out[slio_wSlip], 1.0 - c.stick);
    EXPECT_EQ(out[slio_wBonded], c.stick);
  }
}

// Checks the friction condition on the resulting star instead of fixed numbers, because with
// coupled sides slipping also changes the normal traction that sets the limit.
TEST(InterfaceSlip, AnisotropicSlipLiesOnTheFrictionLimit) {
  // Two different anisotropic sides couple slip and normal traction.
  for (int n : {2, 3}) {
    SCOPED_TRACE("n " + std::to_string(n));
    PhyMatPtDataScalar data =
        damaged(interfacial_damage_on, contact_on, slip_mixed, interfacial_damage_traction_zero);
    data.ScalarProperties[sfp_damaged_kUpper] = 0.3;
    const int planeMode = n == 3 ? slpm_3D : slpm_planeStrain;
    const SideState a = n == 3 ? SideState{{-1.0, 2.0, 0.8}, {0.1, 0.4, 0.0}}
                               : SideState{{-1.0, 2.0}, {0.1, 0.4}};
    const SideState b = n == 3 ? SideState{{-1.2, 1.8, 0.6}, {0.0, -0.1, 0.3}}
                               : SideState{{-1.2, 1.8}, {0.0, -0.1}};
    Point pt(planeMode, kSteel, kSoft, a, b, false);
    for (int side = 0; side < 2; ++side) {
      SLInterfaceSideData& d = pt.record.sides[static_cast<std::size_t>(side)];
      d.anisotropic = 1;
      d.stiffness = std::make_unique<vTensor<double>>();
      vTensor<double>& C = *d.stiffness;
      // The stiffness is a square matrix over the independent stress components: 6 in three
      // dimensions, 3 in the plane.
      const int m = n == 3 ? 6 : 3;
      C.setOrderDimType(2, m, tenFULL);
      C = 0.0;
      // The diagonal falls by 0.6 per row, for example 8.0, 7.4, 6.8 on side 0 in the plane.
      // Different entries per direction and per side keep the point from reducing to the isotropic
      // case.
      for (int i = 0; i < m; ++i) C(i, i) = (side == 0 ? 8.0 : 5.0) - 0.6 * i;
      for (int i = 0; i + 1 < m; ++i) C(i, i + 1) = C(i + 1, i) = side == 0 ? 0.9 : -0.5;
      // Couples the normal and the (first) tangential direction.
      C(0, m - 1) = C(m - 1, 0) = side == 0 ? 0.7 : 0.4;
    }
    pt.setFracture(data, std::vector<double>(static_cast<std::size_t>(n), 0.0),
                   std::vector<double>(static_cast<std::size_t>(n), 0.0), planeMode);
    pt.run();
    vTensor<double>& out = pt.values.getFieldValue(kOutputs, -1);
    // Stops here if the point sticks, since a stuck shear lies below the limit and the equalities
    // that follow would not apply.
    ASSERT_EQ(out[slio_stickFraction], 0.0) << "the case must slip";
    const double sn = pt.tractionStar(0, 0);
    double shear = 0.0;
    for (int k = 1; k < n; ++k) shear += pt.tractionStar(0, k) * pt.tractionStar(0, k);
    shear = std::sqrt(shear);
    // The limit -0.3 * sn is positive only under compression, so the sign is checked before the
    // limit is used.
    EXPECT_LT(sn, 0.0);
    if (n == 2) {
      // In the plane there is a single tangential direction, so the length of the shear is itself
      // the quantity on the limit.
      EXPECT_NEAR(shear, -0.3 * sn, 1e-12);
    } else {
      // Along the chosen slip direction the slipped shear is on the limit.
      const double theta = pt.record.bestAngle;
      // bestAngle is measured from the first tangential axis. The star shear is projected on that
      // direction because coupling can leave a part across it, which the limit does not bound
      // here.
      const double along =
          pt.tractionStar(0, 1) * std::cos(theta) + pt.tractionStar(0, 2) * std::sin(theta);
      EXPECT_NEAR(along, -0.3 * sn, 1e-12);
    }
    EXPECT_NEAR(out[slio_frictionCoefficient], 0.3, 1e-15);
  }
}

// Runs the combinations of damage, contact and slip modes and checks the three weights, then the
// star as their sum. The bonded weight is 1 - D + D * c * stick, the slipping one D * c * (1 -
// stick) and the separated one D * (1 - c), with D or c replaced by 0 or 1 when its mode is off or
// on.
TEST(InterfaceBlend, WeightsByDamageContactAndSlip) {
  // D = 0.25 of a damage field; contact fraction 0.75 when mixed (linear, opening 0.02).
  const double D = 0.25, c = 0.75;
  // The entries of w follow the first three outputs: bonded, slipping, separated.
  struct Case {
    int damage, contact, slip;
    double traction;  // shear traction of the pressed point: 0.5 bonded, 0.4 slipping
    std::array<double, 3> w;
  };
  // With everything mixed and a shear of 0.5 the weights are 0.75, 0.25 * 0.75 = 0.1875 and 0.25 *
  // 0.25 = 0.0625, which add up to 1. With a shear of 0.3 the point sticks, so the slipping share
  // returns to the bonded one.
  const std::vector<Case> cases = {
      {interfacial_damage_off, contact_mixed, slip_mixed, 0.3, {{1, 0, 0}}},
      {interfacial_damage_on, contact_off, slip_off, 0.5, {{0, 0, 1}}},
      {interfacial_damage_mixed, contact_off, slip_off, 0.5, {{1 - D, 0, D}}},
      {interfacial_damage_on, contact_on, slip_off, 0.5, {{1, 0, 0}}},
      {interfacial_damage_on, contact_on, slip_mixed, 0.5, {{0, 1, 0}}},
      {interfacial_damage_on, contact_mixed, slip_off, 0.5, {{c, 0, 1 - c}}},
      {interfacial_damage_on, contact_mixed, slip_mixed, 0.5, {{0, c, 1 - c}}},
      {interfacial_damage_mixed, contact_on, slip_mixed, 0.3, {{1, 0, 0}}},
      {interfacial_damage_mixed, contact_on, slip_mixed, 0.5, {{1 - D, D, 0}}},
      {interfacial_damage_mixed, contact_mixed, slip_off, 0.5, {{1 - D + D * c, 0, D * (1 - c)}}},
      {interfacial_damage_mixed, contact_mixed, slip_mixed, 0.5, {{1 - D, D * c, D * (1 - c)}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("damage " + std::to_string(k.damage) + " contact " + std::to_string(k.contact) +
                 " slip " + std::to_string(k.slip) + " shear " + std::to_string(k.traction));
    PhyMatPtDataScalar data =
        damaged(k.damage, k.contact, k.slip, interfacial_damage_traction_zero);
    data.ScalarFlags[sff_ContactSeparationRegularizationV] = reg_linear;
    data.ScalarProperties[sfp_dcont] = 0.01;
    data.ScalarProperties[sfp_dsep] = 0.05;
    data.ScalarProperties[sfp_damaged_kUpper] = 0.4;
    // Mixed damage also evaluates the damage rate, whose law divides by this value.
    data.ScalarProperties[sfp_taun] = 1.0;
    const SideState s{{-1.0, k.traction}, {0.1, -0.2}};
    Point pt(slpm_planeStrain, kSoft, kSoft, s, s, false);
    pt.setFracture(data, {0.0, 0.0}, {0.02, 0.0}, slpm_planeStrain);
    // Index -1 addresses the value of the interface itself, as for the outputs, while 0 and 1
    // address the sides. The damage is stored in each case, yet the cases with damage on or off
    // expect weights that ignore 0.25.
    vTensor<double>& damage = pt.values.getFieldValue(PhyFldC(8, 0), -1);
    damage.setOrderType(0, tenFULL);
    damage() = D;
    pt.run();
    vTensor<double>& out = pt.values.getFieldValue(kOutputs, -1);
    for (int w = 0; w < 3; ++w) EXPECT_NEAR(out[w], k.w[static_cast<std::size_t>(w)], 1e-3) << w;
    // The star is the weighted sum of the bonded, slipped and (zero) separated tractions.
    const double slipped = k.traction > 0.4 ? 0.4 : k.traction;
    // The weights are read back from the run, not taken from the table, so the sum can be held to
    // 1e-12 although the weights themselves are compared to 1e-3.
    const double bondedWeight = out[slio_wBonded], slipWeight = out[slio_wSlip];
    EXPECT_NEAR(pt.tractionStar(0, 1), bondedWeight * k.traction + slipWeight * slipped, 1e-12);
    // Slipping changes the shear alone for equal isotropic sides, so the bonded and the slipped
    // candidate both carry the normal traction -1.0.
    EXPECT_NEAR(pt.tractionStar(0, 0), -(bondedWeight + slipWeight), 1e-12);
  }
}

// The star velocities are derived from the star traction, so asking for them first has to stop the
// program.
TEST(InterfaceBlendDeathTest, VelocitiesNeedTheirTraction) {
  SLInterfaceStarData record;
  // Sizes the velocity of side 0, leaving the star traction as the value that has not been set.
  record.sides[0].quantities[sliq_velocity].parts.components.setOrderDimType(1, 2, tenFULL);
  QB_EXPECT_FATAL(SLInterfaceLaw(record).computeVelocitiesForTraction(1),
                  "Stress star is not set yet");
}

// Runs each point twice, with a record of its own and with one shared by the whole sequence, and
// requires identical results. Anything a point leaves behind in the shared record would show as a
// difference.
TEST(InterfaceRecordReuse, AReusedRecordGivesTheStarsOfAFreshOne) {
  // Points of two cells with different fracture data (and one without), in turn, through one
  // record reset between points.
  PhyMatPtDataScalar cohesive =
      damaged(interfacial_damage_on, contact_mixed, slip_mixed, interfacial_damage_traction_TSR);
  cohesive.ScalarProperties[sfp_sn] = 2.0;
  cohesive.ScalarProperties[sfp_dn] = 0.1;
  cohesive.ScalarProperties[sfp_dcont] = 0.01;
  cohesive.ScalarProperties[sfp_dsep] = 0.05;
  cohesive.ScalarProperties[sfp_damaged_kUpper] = 0.4;
  // The in-situ traction belongs to this data set alone, so the next point, which has no fracture
  // data, reveals any in-situ state that was kept.
  cohesive.ScalarFlags[sff_InterfaceHasInSitu] = 1;
  cohesive.ScalarProperties[sfp_InSitu_sn] = -0.5;
  PhyMatPtDataScalar slipping =
      damaged(interfacial_damage_on, contact_on, slip_mixed, interfacial_damage_traction_zero);
  slipping.ScalarProperties[sfp_damaged_kUpper] = 0.2;
  struct Step {
    PhyMatPtDataScalar* data;
    SideState a, b;
    double opening;
    bool derivatives;
  };
  // The order matters: points with fracture data alternate with points without, and derivatives
  // are switched off and on again. The last point repeats the second with derivatives off, so old
  // derivative variables would show in the size check.
  const std::vector<Step> steps = {
      {&cohesive, {{-1.0, 0.5}, {0.1, 0.2}}, {{-0.8, 0.4}, {0.0, 0.1}}, 0.03, true},
      {nullptr, {{0.3, 0.2}, {0.0, 0.1}}, {{0.1, -0.2}, {0.2, 0.0}}, 0.0, true},
      {&slipping, {{-1.0, 0.9}, {0.1, 0.2}}, {{-1.1, 0.7}, {0.0, 0.1}}, 0.0, false},
      {&cohesive, {{0.5, 0.1}, {0.0, 0.0}}, {{0.4, 0.1}, {0.1, 0.0}}, 0.07, true},
      {nullptr, {{0.3, 0.2}, {0.0, 0.1}}, {{0.1, -0.2}, {0.2, 0.0}}, 0.0, false},
  };
  // Declared outside the loop so that it keeps its state from step to step and outlives each point
  // that borrows it.
  SLInterfaceStarData reused;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("point " + std::to_string(index++));
    Point fresh(slpm_planeStrain, kSteel, kSoft, step.a, step.b, step.derivatives);
    Point again(slpm_planeStrain, kSteel, kSoft, step.a, step.b, step.derivatives, false,
                &reused);
    for (Point* pt : {&fresh, &again})
      if (step.data != nullptr)
        pt->setFracture(*step.data, {0.0, 0.0}, {step.opening, 0.0}, slpm_planeStrain);
    fresh.run();
    again.run();
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k) {
        // Exact equality is intended: both points do the same arithmetic on the same input, so
        // even a difference in the last bit means that old state took part.
        EXPECT_EQ(again.tractionStar(i, k), fresh.tractionStar(i, k));
        EXPECT_EQ(again.velocityStar(i, k), fresh.velocityStar(i, k));
      }
    vTensor<double>& a = again.values.getFieldValue(kOutputs, -1);
    vTensor<double>& f = fresh.values.getFieldValue(kOutputs, -1);
    for (int o = 0; o < SLInterfaceOutput_SIZE; ++o) EXPECT_EQ(a[o], f[o]) << "output " << o;
    EXPECT_EQ(again.record.inSituEnergy, fresh.record.inSituEnergy);
    // Has to hold before the gradients are compared, because the loop below takes its bound from
    // the fresh record and indexes both.
    ASSERT_EQ(again.record.derivativeVariables.size(), fresh.record.derivativeVariables.size());
    if (step.derivatives)
      for (int k = 0; k < 2; ++k) {
        const ADiff& x = (*again.record.starTractionTarget)[k];
        const ADiff& y = (*fresh.record.starTractionTarget)[k];
        for (int j = 0; j < static_cast<int>(fresh.record.derivativeVariables.size()); ++j)
          EXPECT_EQ(x.grad(j), y.grad(j)) << k << " " << j;
      }
  }
}

// Follows one point with mixed damage from the effective traction through the target and the rate
// law to the rate stored in its field, then shows that the pure damage modes skip this path.
TEST(InterfaceDamageRate, MixedDamageRatesFromTheEffectiveTraction) {
  // Rankine effective traction: the positive normal part of the bonded traction.
  PhyMatPtDataScalar data =
      damaged(interfacial_damage_mixed, contact_off, slip_off, interfacial_damage_traction_zero);
  data.ScalarFlags[sff_Eeffective_Sts] = effSs_Rankin;
  // A strength of 1.0 makes Ybar equal to the effective traction, so the two outputs can be
  // compared directly further down.
  data.ScalarProperties[sfp_sn] = 1.0;
  data.ScalarProperties[sfp_taun] = 2.0;
  data.ScalarProperties[sfp_Hpara0_Pavro_a] = 3.0;
  const SideState s{{1.5, 0.2}, {0.0, 0.0}};
  Point pt(slpm_planeStrain, kSoft, kSoft, s, s, false);
  pt.setFracture(data, {0.0, 0.0}, {0.01, 0.0}, slpm_planeStrain);
  vTensor<double>& damage = pt.values.getFieldValue(PhyFldC(8, 0), -1);
  damage.setOrderType(0, tenFULL);
  damage() = 0.2;
  pt.run();
  vTensor<double>& out = pt.values.getFieldValue(kOutputs, -1);
  EXPECT_NEAR(out[slio_effectiveTraction], 1.5, 1e-2);
  // The saturating law (1 - exp(-a <Ybar - D>)) / tau with Ybar = s / sn.
  EXPECT_NEAR(out[slio_damageTarget], out[slio_effectiveTraction], 1e-12);
  // With an effective traction of 1.5 and D = 0.2 the bracket is 1.3, so the rate is (1 -
  // exp(-3.9)) / 2, about 0.49. The expected value uses the traction from the output, which need
  // not be exactly 1.5.
  EXPECT_NEAR(out[slio_damageRateLaw],
              (1 - std::exp(-3.0 * (out[slio_effectiveTraction] - 0.2))) / 2.0, 2e-2);
  // Without a velocity term the rate is the law's rate, written into the damage-rate field.
  EXPECT_EQ(out[slio_damageRateVelocity], 0.0);
  EXPECT_EQ(out[slio_damageRate], out[slio_damageRateLaw]);
  EXPECT_EQ(pt.values.getFieldValue(PhyFldC(8, 7), -1)[0], out[slio_damageRate]);
  // Damage on or off computes no rate: outputs 7 to 11 keep their defaults.
  for (int mode : {interfacial_damage_on, interfacial_damage_off}) {
    // Copies the data and changes the mode alone: the rate parameters are still there, so the
    // zeros come from the mode and not from absent input.
    PhyMatPtDataScalar fixed = data;
    fixed.ScalarFlags[sff_InterfacialDamageMode] = mode;
    Point other(slpm_planeStrain, kSoft, kSoft, s, s, false);
    other.setFracture(fixed, {0.0, 0.0}, {0.01, 0.0}, slpm_planeStrain);
    other.run();
    vTensor<double>& o = other.values.getFieldValue(kOutputs, -1);
    for (int k = slio_effectiveTraction; k <= slio_damageRate; ++k) EXPECT_EQ(o[k], 0.0) << k;
  }
}

// The key of the rate field comes from the table of the current point. A key kept from an earlier
// point would send the rate to the wrong field.
TEST(InterfaceDamageRate, EachPhysicsTableNamesItsOwnRateField) {
  // Two records of different field tables, one after the other: each rate goes to its own field.
  PhyMatPtDataScalar data =
      damaged(interfacial_damage_mixed, contact_off, slip_off, interfacial_damage_traction_zero);
  data.ScalarFlags[sff_Eeffective_Sts] = effSs_Rankin;
  data.ScalarProperties[sfp_sn] = 1.0;
  data.ScalarProperties[sfp_taun] = 2.0;
  data.ScalarProperties[sfp_Hpara0_Pavro_a] = 3.0;
  const SideState s{{1.5, 0.2}, {0.0, 0.0}};
  const PhyFldC damageKeys[2] = {PhyFldC(8, 0), PhyFldC(9, 0)};
  const PhyFldC rateKeys[2] = {PhyFldC(8, 7), PhyFldC(9, 7)};
  // Going back to table 0 after table 1 also catches a key that was replaced once and then kept.
  for (int t : {0, 1, 0}) {
    SCOPED_TRACE("table " + std::to_string(t));
    Point pt(slpm_planeStrain, kSoft, kSoft, s, s, false);
    // Slots 12 and 13 hold the keys of the damage and of its rate. They are exchanged before the
    // run so that the law finds this table's pair.
    pt.table.slots[12] = damageKeys[t];
    pt.table.slots[13] = rateKeys[t];
    pt.setFracture(data, {0.0, 0.0}, {0.01, 0.0}, slpm_planeStrain);
    vTensor<double>& damage = pt.values.getFieldValue(damageKeys[t], -1);
    damage.setOrderType(0, tenFULL);
    damage() = 0.2;
    pt.run();
    const double rate = pt.values.getFieldValue(kOutputs, -1)[slio_damageRate];
    // A positive rate is needed for the next check to mean something, since two zeros would also
    // compare equal.
    EXPECT_GT(rate, 0.0);
    EXPECT_EQ(pt.values.getFieldValue(rateKeys[t], -1)[0], rate);
    vTensor<double>* other = nullptr;
    // The other table's rate field may be absent, null or empty; it fails the test only if it
    // holds a value.
    EXPECT_FALSE(pt.values.findFieldValue(rateKeys[1 - t], -1, other) && other != nullptr &&
                 !other->isEmpty());
  }
}

TEST(InterfaceSlip, AVanishingSlipDenominatorSticksWithFiniteValues) {
  // Two-dimensional anisotropic sides: choose the friction coefficient that makes a - mu bc vanish
  // (to round-off); the point sticks with finite stars.
  auto make = [](PhyMatPtDataScalar& data) {
    // Both sides are pressed and strongly sheared, so the bonded shear exceeds the friction limit
    // in the first run and the law goes on to the slip solution.
    const SideState a{{-1.0, 2.0}, {0.1, 0.4}}, b{{-1.2, 1.8}, {0.0, -0.1}};
    auto pt = std::make_unique<Point>(slpm_planeStrain, kSteel, kSoft, a, b, false);
    for (int side = 0; side < 2; ++side) {
      SLInterfaceSideData& d = pt->record.sides[static_cast<std::size_t>(side)];
      d.anisotropic = 1;
      vTensor<double>& C = *d.stiffness;
      // Couples the normal direction with the shear, written symmetrically. With no coupling bc
      // would be zero and a / bc would have no finite value.
      C(0, 2) = C(2, 0) = side == 0 ? 2.0 : -1.5;
    }
    pt->setFracture(data, {0.0, 0.0}, {0.0, 0.0}, slpm_planeStrain);
    return pt;
  };
  PhyMatPtDataScalar data =
      damaged(interfacial_damage_on, contact_on, slip_mixed, interfacial_damage_traction_zero);
  data.ScalarProperties[sfp_damaged_kUpper] = 0.3;
  auto first = make(data);
  first->run();
  // The first run serves to read a and bc from the record. They come from the stiffnesses and not
  // from the friction coefficient, so they still hold when the coefficient is changed for the
  // second run.
  const double a = first->record.slipCompliance(0, 0);
  const double bc = first->record.normalCoupling(0, 0);  // forward: the shear is positive
  ASSERT_GT(a / bc, 0.0) << "the coupling must allow a positive coefficient";
  // Substituting mu = a / bc gives a - (a / bc) * bc, which is zero up to rounding.
  data.ScalarProperties[sfp_damaged_kUpper] = a / bc;
  auto second = make(data);
  second->run();
  // The configuration reaches the negligible-denominator branch. Through the whole law a rate
  // divided by it would still fail the slip conditions (the interface tests of the slip solution
  // on a record filled by hand show the case where only the branch keeps the point stuck).
  const double mu = data.ScalarProperties[sfp_damaged_kUpper];
  // Confirms that the second record really has the vanishing denominator, relative to the size of
  // a; otherwise the stick result below could have another cause.
  EXPECT_LE(std::fabs(second->record.slipCompliance(0, 0) -
                      mu * second->record.normalCoupling(0, 0)),
            1e-14 * std::fabs(second->record.slipCompliance(0, 0)));
  vTensor<double>& out = second->values.getFieldValue(kOutputs, -1);
  EXPECT_EQ(out[slio_stickFraction], 1.0);
  for (int k = 0; k < 2; ++k) {
    // Checks that the stars are finite rather than what they are: a quotient with this denominator
    // could overflow or become NaN and spread into tractions and velocities.
    EXPECT_TRUE(std::isfinite(second->tractionStar(0, k)));
    EXPECT_TRUE(std::isfinite(second->velocityStar(1, k)));
  }
}
