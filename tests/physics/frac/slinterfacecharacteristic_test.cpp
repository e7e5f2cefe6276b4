// Star values of interface facets that are not vertical: the upwind choice, the isotropic and
// anisotropic characteristic mixing against the one-dimensional closed forms, and the derived
// stress, momentum and strain stars.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/element/phyfieldvals.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "interfacepoint.h"

using namespace qb;
using namespace qbtest::interfacepoint;

namespace {

const PhyFldC kStrain(pf_StrnL, Val);
const PhyFldC kMomentum(pf_plm, Val);
const PhyFldC kStrainStar(pf_StrnL, Star);
const PhyFldC kMomentumStar(pf_plm, Star);

// A facet point with time component nt of the normal (spatial length N = 1).
struct TiltedPoint : Point {
  TiltedPoint(int planeMode, const SideState& s0, const SideState& s1, double nt)
      : Point(planeMode, kSoft, kSoft, s0, s1, false) {
    installElementFieldsOperations();
    record.vertical = false;
    record.sdxTime = nt;
    record.sdxn = 1.0;
    record.sides[1].materialSet = false;
    for (int i = 0; i < 2; ++i) {
      values.getFieldValue(kStrain, i) = stressOf({0.01 * (i + 1), 0.02}, planeMode);
      values.getFieldValue(kMomentum, i) = velocityOf({0.3 * (i + 1), -0.1}, planeMode);
    }
  }
  double stressStar(int i, int a, int b) { return values.getFieldValue(kStressStar, i)(a, b); }
};

const SideState kLeft{{1.0, 0.5}, {0.2, -0.1}};
const SideState kRight{{-0.4, 0.25}, {0.0, 0.3}};

double mixedTraction(int k, double Z) {
  return 0.5 * (kLeft.traction[k] + kRight.traction[k]) +
         0.5 * Z * (kRight.velocity[k] - kLeft.velocity[k]);
}
double mixedVelocity(int k, double Z) {
  return 0.5 * (kLeft.velocity[k] + kRight.velocity[k]) +
         (kRight.traction[k] - kLeft.traction[k]) / (2 * Z);
}

}  // namespace

TEST(InterfaceCharacteristic, SpacelikeFacetsTakeTheUpwindSide) {
  const double cd = dilatational(kSoft, slpm_planeStrain);
  struct Case {
    double nt;
    int upwind;
  };
  for (const Case c : {Case{cd, 0}, Case{-cd * (1 + 1e-12), 1}}) {
    SCOPED_TRACE("nt " + std::to_string(c.nt));
    TiltedPoint pt(slpm_planeStrain, kLeft, kRight, c.nt);
    pt.run();
    const SideState& from = c.upwind == 0 ? kLeft : kRight;
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(pt.tractionStar(i, k), from.traction[k]);
        EXPECT_EQ(pt.velocityStar(i, k), from.velocity[k]);
      }
      EXPECT_EQ(pt.values.getFieldValue(kStrainStar, i)(0, 0), 0.01 * (c.upwind + 1));
      EXPECT_EQ(pt.values.getFieldValue(kMomentumStar, i)[0], 0.3 * (c.upwind + 1));
    }
  }
}

TEST(InterfaceCharacteristic, IsotropicMixingByTheTimelikeWaves) {
  const double cd = dilatational(kSoft, slpm_planeStrain), cs = shear(kSoft);
  const double Zd = kSoft.rho * cd, Zs = kSoft.rho * cs;
  // Between the shear and the dilatational speed: the normal component mixes, the tangential one
  // comes from the upwind side (side 0 for nt > 0, side 1 for nt < 0).
  for (double nt : {0.5 * (cs + cd), -0.5 * (cs + cd)}) {
    SCOPED_TRACE("nt " + std::to_string(nt));
    TiltedPoint pt(slpm_planeStrain, kLeft, kRight, nt);
    pt.run();
    const SideState& upwind = nt > 0 ? kLeft : kRight;
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(pt.tractionStar(i, 0), mixedTraction(0, Zd), 1e-13);
      EXPECT_NEAR(pt.velocityStar(i, 0), mixedVelocity(0, Zd), 1e-13);
      EXPECT_EQ(pt.tractionStar(i, 1), upwind.traction[1]);
      EXPECT_EQ(pt.velocityStar(i, 1), upwind.velocity[1]);
    }
  }
  // Below the shear speed every component mixes.
  TiltedPoint pt(slpm_planeStrain, kLeft, kRight, 0.3 * cs);
  pt.run();
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(pt.tractionStar(i, 1), mixedTraction(1, Zs), 1e-13);
    EXPECT_NEAR(pt.velocityStar(i, 1), mixedVelocity(1, Zs), 1e-13);
  }
}

TEST(InterfaceCharacteristic, AnisotropicProjectorsOfAnIsotropicMaterialGiveTheIsotropicStars) {
  const double cd = dilatational(kSoft, slpm_planeStrain), cs = shear(kSoft);
  for (double nt : {0.3 * cs, 0.5 * (cs + cd), -0.5 * (cs + cd)}) {
    SCOPED_TRACE("nt " + std::to_string(nt));
    TiltedPoint iso(slpm_planeStrain, kLeft, kRight, nt);
    iso.run();
    TiltedPoint aniso(slpm_planeStrain, kLeft, kRight, nt);
    // Marked anisotropic, with the isotropic stiffness it would have.
    aniso.record.sides[0].anisotropic = 1;
    aniso.record.sides[0].stiffness = std::make_unique<vTensor<double>>();
    vTensor<double>& C = *aniso.record.sides[0].stiffness;
    C.setOrderDimType(2, 3, tenFULL);
    C = 0.0;
    const double M = kSoft.rho * cd * cd, G = kSoft.rho * cs * cs;
    C(0, 0) = C(1, 1) = M;
    C(0, 1) = C(1, 0) = M - 2 * G;
    C(2, 2) = G;
    aniso.run();
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(aniso.tractionStar(i, k), iso.tractionStar(i, k), 1e-12) << i << k;
        EXPECT_NEAR(aniso.velocityStar(i, k), iso.velocityStar(i, k), 1e-13) << i << k;
      }
  }
}

TEST(InterfaceCharacteristic, DerivedStressMomentumAndStrainStars) {
  const double cs = shear(kSoft);
  TiltedPoint pt(slpm_planeStrain, kLeft, kRight, -0.3 * cs);
  pt.run();
  const double E = kSoft.E, nu = kSoft.nu;
  for (int i = 0; i < 2; ++i) {
    // The stress component the traction leaves open comes from the upwind side (side 1).
    EXPECT_EQ(pt.stressStar(i, 1, 1), stressOf(kRight.traction, slpm_planeStrain)(1, 1));
    for (int k = 0; k < 2; ++k)
      EXPECT_NEAR(pt.values.getFieldValue(kMomentumStar, i)[k],
                  kSoft.rho * pt.velocityStar(i, k), 1e-14);
    // Plane-strain compliance in closed form.
    const double s11 = pt.stressStar(i, 0, 0), s22 = pt.stressStar(i, 1, 1);
    const double s12 = pt.stressStar(i, 1, 0);
    vTensor<double>& eps = pt.values.getFieldValue(kStrainStar, i);
    EXPECT_NEAR(eps(0, 0), ((1 - nu * nu) * s11 - nu * (1 + nu) * s22) / E, 1e-13);
    EXPECT_NEAR(eps(1, 1), ((1 - nu * nu) * s22 - nu * (1 + nu) * s11) / E, 1e-13);
    EXPECT_NEAR(eps(1, 0), (1 + nu) * s12 / E, 1e-13);
  }
  // One dimension: the strain star is sigma* / E.
  const SideState a{{1.0}, {0.2}}, b{{-0.5}, {0.0}};
  TiltedPoint bar(slpm_1D, a, b, 0.2);
  bar.run();
  for (int i = 0; i < 2; ++i)
    EXPECT_NEAR(bar.values.getFieldValue(kStrainStar, i)(0, 0), bar.tractionStar(i, 0) / kSoft.E,
                1e-15);
}

namespace {

// Side 0 of pt marked anisotropic with the isotropic plane-strain stiffness of kSoft.
void makeAnisotropic(TiltedPoint& pt) {
  const double cd = dilatational(kSoft, slpm_planeStrain), cs = shear(kSoft);
  pt.record.sides[0].anisotropic = 1;
  pt.record.sides[0].stiffness = std::make_unique<vTensor<double>>();
  vTensor<double>& C = *pt.record.sides[0].stiffness;
  C.setOrderDimType(2, 3, tenFULL);
  C = 0.0;
  const double M = kSoft.rho * cd * cd, G = kSoft.rho * cs * cs;
  C(0, 0) = C(1, 1) = M;
  C(0, 1) = C(1, 0) = M - 2 * G;
  C(2, 2) = G;
}

}  // namespace

// One record run through points of every regime in turn (the combinations of the last point are
// rebuilt in place, upwind points leave them alone) gives at each point exactly the stars of a
// record used once.
TEST(InterfaceCharacteristic, AReusedRecordGivesTheStarsOfAFreshOneInEveryRegime) {
  const double cd = dilatational(kSoft, slpm_planeStrain), cs = shear(kSoft);
  const double inShear = 0.5 * (cs + cd);
  const std::vector<double> sequence{0.3 * cs, inShear, -inShear, cd, -0.3 * cs, inShear,
                                     0.3 * cs, -cd * 1.5, -0.3 * cs};
  for (const bool anisotropic : {false, true}) {
    TiltedPoint reused(slpm_planeStrain, kLeft, kRight, 0.0);
    if (anisotropic) makeAnisotropic(reused);
    for (std::size_t step = 0; step < sequence.size(); ++step) {
      const double nt = sequence[step];
      SCOPED_TRACE((anisotropic ? "anisotropic, step " : "isotropic, step ") +
                   std::to_string(step));
      reused.record.sdxTime = nt;
      reused.run();
      TiltedPoint fresh(slpm_planeStrain, kLeft, kRight, nt);
      if (anisotropic) makeAnisotropic(fresh);
      fresh.run();
      for (int i = 0; i < 2; ++i) {
        for (int a = 0; a < 2; ++a) {
          for (int b = 0; b <= a; ++b) {
            EXPECT_EQ(reused.stressStar(i, a, b), fresh.stressStar(i, a, b)) << i << a << b;
            EXPECT_EQ(reused.values.getFieldValue(kStrainStar, i)(a, b),
                      fresh.values.getFieldValue(kStrainStar, i)(a, b))
                << i << a << b;
          }
          EXPECT_EQ(reused.velocityStar(i, a), fresh.velocityStar(i, a)) << i << a;
          EXPECT_EQ(reused.values.getFieldValue(kMomentumStar, i)[a],
                    fresh.values.getFieldValue(kMomentumStar, i)[a])
              << i << a;
        }
      }
    }
  }
}

// Once a point has sized the record, points of the same shape go to the allocator no more: the
// combinations, their lists and the compliance are rebuilt in place.
TEST(InterfaceCharacteristic, AWarmPointAllocatesNothing) {
  const double cd = dilatational(kSoft, slpm_planeStrain), cs = shear(kSoft);
  struct Case {
    const char* name;
    int planeMode;
    double nt;
    bool anisotropic;
  };
  const Case cases[] = {{"every component mixed", slpm_planeStrain, 0.3 * cs, false},
                        {"tangential upwind", slpm_planeStrain, -0.5 * (cs + cd), false},
                        {"anisotropic projectors", slpm_planeStrain, 0.3 * cs, true},
                        {"upwind side", slpm_planeStrain, 1.5 * cd, false},
                        {"one dimension", slpm_1D, 0.2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SideState a = c.planeMode == slpm_1D ? SideState{{1.0}, {0.2}} : kLeft;
    const SideState b = c.planeMode == slpm_1D ? SideState{{-0.5}, {0.0}} : kRight;
    TiltedPoint pt(c.planeMode, a, b, c.nt);
    if (c.anisotropic) makeAnisotropic(pt);
    pt.run();
    const double first = pt.tractionStar(1, 0);
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 20; ++r) pt.run();
    EXPECT_EQ(watch.count(), 0u);
    EXPECT_EQ(pt.tractionStar(1, 0), first);
  }
}
