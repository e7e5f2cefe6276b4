// The bonded road of the interface law on records filled by hand: the bonded star against the
// one-dimensional wave relations of both sides, its derivatives against central differences,
// the ghost sides of boundary interfaces, the in-situ traction, the options without fracture data
// and the write-back into the facet's field values.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phymatpropertiesscalar.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "physics/element/phyfieldvals.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/testsupport.h"
#include "interfacepoint.h"

using namespace qb;

using namespace qbtest::interfacepoint;

TEST(InterfaceBonded, StarsSatisfyTheWaveRelationsOfBothSides) {
  struct Case {
    std::string name;
    int planeMode;
    Material a, b;
    SideState s0, s1;
  };
  const std::vector<Case> cases = {
      {"1-D unequal", slpm_1D, kSteel, kSoft, {{2.0}, {0.1}}, {{-1.0}, {-0.3}}},
      {"plane strain equal", slpm_planeStrain, kSoft, kSoft, {{1.0, 0.5}, {0.2, -0.1}},
       {{-0.5, 0.25}, {0.0, 0.3}}},
      {"plane strain unequal", slpm_planeStrain, kSteel, kSoft, {{1.0, 0.5}, {0.2, -0.1}},
       {{-0.5, 0.25}, {0.0, 0.3}}},
      {"plane stress unequal", slpm_planeStress, kSoft, kSteel, {{0.0, 2.0}, {0.0, 0.4}},
       {{0.0, -1.0}, {0.0, 0.0}}},
      {"anti-plane", slpm_antiPlane, kSteel, kSoft, {{0.8}, {0.05}}, {{-0.2}, {0.4}}},
      {"3-D", slpm_3D, kSteel, kSoft, {{1.0, -0.5, 0.3}, {0.1, 0.2, -0.3}},
       {{0.4, 0.6, -0.2}, {-0.1, 0.0, 0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Point pt(c.planeMode, c.a, c.b, c.s0, c.s1, false);
    pt.run();
    const int n = static_cast<int>(c.s0.velocity.size());
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE("component " + std::to_string(k));
      const double Zp = impedance(c.a, c.planeMode, k), Zr = impedance(c.b, c.planeMode, k);
      const double sp = c.s0.traction[k], sr = c.s1.traction[k];
      const double vp = c.s0.velocity[k], vr = c.s1.velocity[k];
      // Solved by hand: the two characteristic relations meet at the star state.
      const double vStar = (Zp * vp + Zr * vr + sr - sp) / (Zp + Zr);
      const double sStar = sp + Zp * (vStar - vp);
      const double ts = pt.tractionStar(0, k);
      const double vs = pt.velocityStar(0, k);
      const double scale = 1.0 + std::fabs(sStar);
      EXPECT_NEAR(ts - sp, Zp * (vs - vp), 1e-12 * scale * Zp);
      EXPECT_NEAR(ts - sr, -Zr * (vs - vr), 1e-12 * scale * Zr);
      EXPECT_NEAR(ts, sStar, 1e-12 * scale);
      // Both sides carry the same stars.
      EXPECT_NEAR(pt.tractionStar(1, k), ts, 1e-14 * scale);
      EXPECT_NEAR(pt.velocityStar(1, k), vs, 1e-14 * scale);
    }
    // Only the bonded candidate takes part.
    vTensor<double>& out = pt.values.getFieldValue(kOutputs, -1);
    ASSERT_EQ(out.numComponents(), SLInterfaceOutput_SIZE);
    EXPECT_EQ(out[slio_wBonded], 1.0);
    EXPECT_EQ(out[slio_wSlip], 0.0);
    EXPECT_EQ(out[slio_wSeparated], 0.0);
  }
}

TEST(InterfaceBonded, EqualStatesGiveThatStateAndEqualImpedancesTheMean) {
  const SideState s{{1.5, -0.5}, {0.25, 0.75}};
  Point same(slpm_planeStrain, kSteel, kSoft, s, s, false);
  same.run();
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(same.tractionStar(0, k), s.traction[k], 1e-13);
    EXPECT_NEAR(same.velocityStar(0, k), s.velocity[k], 1e-15);
  }
  const SideState a{{1.0, 2.0}, {0.5, -0.5}}, b{{3.0, -1.0}, {0.0, 0.25}};
  Point mean(slpm_planeStrain, kSoft, kSoft, a, b, false);
  mean.run();
  EXPECT_TRUE(mean.record.sameMaterial);
  for (int k = 0; k < 2; ++k) {
    const double Z = impedance(kSoft, slpm_planeStrain, k);
    EXPECT_NEAR(mean.tractionStar(0, k),
                0.5 * (a.traction[k] + b.traction[k]) + 0.5 * Z * (b.velocity[k] - a.velocity[k]),
                1e-13);
    EXPECT_NEAR(mean.velocityStar(0, k),
                0.5 * (a.velocity[k] + b.velocity[k]) + (b.traction[k] - a.traction[k]) / (2 * Z),
                1e-13);
  }
}

TEST(InterfaceBonded, AnisotropicComputationOfAnIsotropicPairGivesTheIsotropicStars) {
  const SideState a{{1.0, 0.4}, {0.3, -0.2}}, b{{-0.6, 0.1}, {0.0, 0.5}};
  for (bool sameMaterial : {true, false}) {
    SCOPED_TRACE(sameMaterial ? "one material" : "two materials");
    const Material& other = sameMaterial ? kSteel : kSoft;
    Point iso(slpm_planeStrain, kSteel, other, a, b, false);
    iso.run();
    Point aniso(slpm_planeStrain, kSteel, other, a, b, false);
    // A side marked anisotropic without a stiffness of its own takes the isotropic stiffness.
    aniso.record.sides[0].anisotropic = 1;
    aniso.record.sides[0].stiffness = std::make_unique<vTensor<double>>();
    vTensor<double>& C = *aniso.record.sides[0].stiffness;
    C.setOrderDimType(2, 3, tenFULL);
    C = 0.0;
    const double M = kSteel.rho * std::pow(dilatational(kSteel, slpm_planeStrain), 2);
    const double G = kSteel.rho * std::pow(shear(kSteel), 2);
    C(0, 0) = C(1, 1) = M;
    C(0, 1) = C(1, 0) = M - 2 * G;
    C(2, 2) = G;
    aniso.run();
    EXPECT_FALSE(aniso.record.isotropic);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(aniso.tractionStar(0, k), iso.tractionStar(0, k), 1e-11);
      EXPECT_NEAR(aniso.velocityStar(0, k), iso.velocityStar(0, k), 1e-13);
      EXPECT_NEAR(aniso.velocityStar(1, k), iso.velocityStar(1, k), 1e-13);
    }
  }
}

TEST(InterfaceBonded, DerivativesMatchCentralDifferences) {
  // Star values as functions of the side traces: (traction, velocity) of side 0 then side 1.
  const int planeModes[] = {slpm_planeStrain, slpm_3D};
  for (int planeMode : planeModes) {
    for (bool anisotropic : {false, true}) {
      SCOPED_TRACE("plane mode " + std::to_string(planeMode) +
                   (anisotropic ? " anisotropic" : " isotropic"));
      const int n = planeMode == slpm_3D ? 3 : 2;
      std::vector<double> x;
      for (int i = 0; i < 4 * n; ++i) x.push_back(0.3 * std::sin(1.0 + i));
      auto stateOf = [n](const std::vector<double>& y, int side) {
        SideState s;
        for (int k = 0; k < n; ++k) {
          s.traction.push_back(y[static_cast<std::size_t>(2 * n * side + k)]);
          s.velocity.push_back(y[static_cast<std::size_t>(2 * n * side + n + k)]);
        }
        return s;
      };
      auto make = [&](const std::vector<double>& y, bool derivatives) {
        auto pt = std::make_unique<Point>(planeMode, kSteel, kSoft, stateOf(y, 0), stateOf(y, 1),
                                          derivatives);
        if (anisotropic) {
          // A stiffness with couplings between every pair of facet directions.
          SLInterfaceSideData& side = pt->record.sides[1];
          side.anisotropic = 1;
          side.stiffness = std::make_unique<vTensor<double>>();
          vTensor<double>& C = *side.stiffness;
          const int m = n == 3 ? 6 : 3;
          C.setOrderDimType(2, m, tenFULL);
          C = 0.0;
          for (int i = 0; i < m; ++i) C(i, i) = 6.0 - 0.7 * i;
          for (int i = 0; i + 1 < m; ++i) C(i, i + 1) = C(i + 1, i) = 0.4;
          C(0, m - 1) = C(m - 1, 0) = 0.3;
        }
        return pt;
      };
      auto pt = make(x, true);
      pt->run();
      ASSERT_EQ(pt->record.derivativeVariables.size(), static_cast<std::size_t>(4 * n));
      // Each star number against central differences of the written stars.
      for (int q = 0; q < 2 + 1; ++q) {
        for (int k = 0; k < n; ++k) {
          const ADiff& number = q == 0 ? (*pt->record.starTractionTarget)[k]
                                       : (*pt->record.starVelocityTargets[q - 1])[k];
          for (int j = 0; j < 4 * n; ++j) {
            const double h = 1e-6;
            std::vector<double> up = x, down = x;
            up[static_cast<std::size_t>(j)] += h;
            down[static_cast<std::size_t>(j)] -= h;
            auto a = make(up, false), b = make(down, false);
            a->run();
            b->run();
            const double fa = q == 0 ? a->tractionStar(0, k) : a->velocityStar(q - 1, k);
            const double fb = q == 0 ? b->tractionStar(0, k) : b->velocityStar(q - 1, k);
            const double fd = (fa - fb) / (2 * h);
            EXPECT_NEAR(number.grad(j), fd, 1e-6 * (1.0 + std::fabs(fd)))
                << "star " << q << " component " << k << " variable " << j;
          }
        }
      }
    }
  }
}

TEST(InterfaceBonded, WriteBackGivesTheStarRowsThroughTheTraceRows) {
  // Every trace component (k, 0) of the stress and k of the velocity carries a unit row at a dof of
  // its own in the set of its side's element, so the written star rows hold the law's
  // derivatives, pruned below 1e-6 of the row's largest entry.
  const SideState a{{1.0, 0.4}, {0.3, -0.2}}, b{{-0.6, 0.1}, {0.0, 0.5}};
  Point pt(slpm_planeStrain, kSteel, kSoft, a, b, true);
  const int n = 2;
  int dofOf[2][2][2];  // side, key (0 stress, 1 velocity), component
  int next = 10;
  blitz::Array<double, 1> one(1);
  one = 1.0;
  for (int side = 0; side < 2; ++side)
    for (int key = 0; key < 2; ++key) {
      const PhyFldC& field = key == 0 ? kStress : kVelocity;
      const vTensor<double>& value = pt.values.getFieldValue(field, side);
      dTensor& d = pt.values.getFieldDValue(field, side, side);
      d.setShapeFromTensor(value);
      for (int k = 0; k < n; ++k) {
        dofOf[side][key][k] = next;
        if (key == 0)
          d.setComponentFrom2(k, 0, one, next, 1);
        else
          d.setComponentFrom(k, one, next, 1);
        ++next;
      }
    }
  pt.run();
  // The law's numbers, indexed by the record's variables: per side traction then velocity.
  const std::vector<PhyFldCComponent>& vars = pt.record.derivativeVariables;
  ASSERT_EQ(vars.size(), 8u);
  auto dofOfVariable = [&](int j) {
    const PhyFldCComponent& c = vars[static_cast<std::size_t>(j)];
    const int key = c.phyF == pf_StrsL ? 0 : 1;
    return dofOf[c.e_Index][key][c.index[0]];
  };
  // The entries of a star's rows over both element sets, against the pruned law derivatives.
  auto expectRows = [&](const PhyFldC& star, int side, int k, const ADiff& number,
                        const std::string& what) {
    std::vector<double> entries(static_cast<std::size_t>(next), 0.0);
    for (int set = 0; set < 2; ++set) {
      const dTensor& d = pt.values.getFieldDValue(star, side, set);
      ASSERT_EQ(d.state, 2) << what;
      const gVector& row = star.phyF == pf_StrsL ? d.tensor(k, 0) : d.tensor(k);
      for (int dof = 10; dof < next; ++dof) entries[static_cast<std::size_t>(dof)] += row(dof);
    }
    double largest = 0.0;
    for (int j = number.grad.start(); j < number.grad.end(); ++j)
      largest = std::max(largest, std::fabs(number.grad(j)));
    ASSERT_GT(largest, 0.0) << what;
    for (int j = number.grad.start(); j < number.grad.end(); ++j) {
      const double d = number.grad(j);
      const double kept = std::fabs(d) >= 1e-6 * largest ? d : 0.0;
      EXPECT_NEAR(entries[static_cast<std::size_t>(dofOfVariable(j))], kept, 1e-12 * largest)
          << what << " variable " << j;
    }
  };
  for (int k = 0; k < n; ++k) {
    // Both sides' stress stars carry the primary side's rows.
    for (int side = 0; side < 2; ++side)
      expectRows(kStressStar, side, k, (*pt.record.starTractionTarget)[k],
                 "stress star side " + std::to_string(side) + " component " + std::to_string(k));
    for (int side = 0; side < 2; ++side)
      expectRows(kVelocityStar, side, k,
                 (*pt.record.starVelocityTargets[static_cast<std::size_t>(side)])[k],
                 "velocity star side " + std::to_string(side) + " component " + std::to_string(k));
  }
}

TEST(InterfaceBonded, MirroredGhostsOfReflectingBoundaries) {
  // Type 3 mirrors the normal direction: zero normal star velocity, zero tangential star traction.
  const SideState s{{1.2, 0.7}, {0.4, -0.3}};
  const SideState none{{0.0, 0.0}, {0.0, 0.0}};
  struct Case {
    int type;
    int zeroVelocity;  // the component whose star velocity vanishes
    int zeroTraction;  // the component whose star traction vanishes
  };
  for (const Case c : {Case{reflectionBndryT, 0, 1}, Case{reflectionModeII, 1, 0}}) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    Point pt(slpm_planeStrain, kSoft, kSoft, s, none, false, true);
    pt.record.interfaceType = c.type;
    pt.run();
    EXPECT_EQ(pt.record.numSides, 1);
    EXPECT_NEAR(pt.velocityStar(0, c.zeroVelocity), 0.0, 1e-15);
    EXPECT_NEAR(pt.tractionStar(0, c.zeroTraction), 0.0, 1e-15);
    // The other components follow the single side's characteristic.
    const int k = c.zeroVelocity;
    const double Z = impedance(kSoft, slpm_planeStrain, k);
    EXPECT_NEAR(pt.tractionStar(0, k), s.traction[k] - Z * s.velocity[k], 1e-13);
    const int t = c.zeroTraction;
    EXPECT_NEAR(pt.velocityStar(0, t), s.velocity[t] - s.traction[t] / impedance(kSoft, slpm_planeStrain, t),
                1e-13);
  }
  // The caller's boundary type chooses the ghost when the record names none.
  Point byCaller(slpm_planeStrain, kSoft, kSoft, s, none, false, true);
  byCaller.record.bndryT = reflectionBndryT;
  byCaller.run();
  EXPECT_EQ(byCaller.record.interfaceType, reflectionBndryT);
  EXPECT_NEAR(byCaller.velocityStar(0, 0), 0.0, 1e-15);
  EXPECT_NEAR(byCaller.tractionStar(0, 1), 0.0, 1e-15);
  // Anti-plane: type 3 mirrors the velocity, type 7 the traction.
  const SideState a{{0.9}, {0.2}}, zero{{0.0}, {0.0}};
  Point velocityMirror(slpm_antiPlane, kSoft, kSoft, a, zero, false, true);
  velocityMirror.record.interfaceType = reflectionBndryT;
  velocityMirror.run();
  EXPECT_NEAR(velocityMirror.velocityStar(0, 0), 0.0, 1e-15);
  Point tractionMirror(slpm_antiPlane, kSoft, kSoft, a, zero, false, true);
  tractionMirror.record.interfaceType = reflectionModeII;
  tractionMirror.run();
  EXPECT_NEAR(tractionMirror.tractionStar(0, 0), 0.0, 1e-15);
}

TEST(InterfaceBonded, PrescribedGhostsTakeTheCallersValuesWhereMasked) {
  const SideState s{{1.2, 0.7}, {0.4, -0.3}};
  const SideState none{{0.0, 0.0}, {0.0, 0.0}};
  const double Zn = impedance(kSoft, slpm_planeStrain, 0);
  const double Zt = impedance(kSoft, slpm_planeStrain, 1);
  // No masks and no caller's values: tractions prescribed (zero), velocities copied.
  {
    Point pt(slpm_planeStrain, kSoft, kSoft, s, none, false, true);
    pt.run();
    EXPECT_EQ(pt.record.interfaceType, 1);
    EXPECT_NEAR(pt.tractionStar(0, 0), 0.5 * s.traction[0], 1e-13);
    EXPECT_NEAR(pt.velocityStar(0, 1), s.velocity[1] - s.traction[1] / (2 * Zt), 1e-13);
  }
  // The caller's velocity on the normal, its traction on the tangent.
  {
    Point pt(slpm_planeStrain, kSoft, kSoft, s, none, true, true);
    pt.values.getFieldValue(kVelocity, 1) = velocityOf({0.1, 5.0}, slpm_planeStrain);
    pt.values.getFieldValue(kStress, 1) = stressOf({7.0, 0.25}, slpm_planeStrain);
    vTensor<int> velocityMask, tractionMask;
    velocityMask.setOrderDimType(1, 2, tenFULL);
    tractionMask.setOrderDimType(1, 2, tenFULL);
    velocityMask[0] = 1;
    velocityMask[1] = 0;
    tractionMask[0] = 0;
    tractionMask[1] = 1;
    pt.record.fixedComponentMasks[0] = velocityMask;
    pt.record.fixedComponentMasks[1] = tractionMask;
    pt.run();
    // Normal: ghost traction copied, ghost velocity 0.1 without derivatives.
    const double vn = 0.5 * (s.velocity[0] + 0.1);
    EXPECT_NEAR(pt.velocityStar(0, 0), vn, 1e-13);
    EXPECT_NEAR(pt.tractionStar(0, 0), s.traction[0] + 0.5 * Zn * (0.1 - s.velocity[0]), 1e-12);
    const ADiff& v0 = (*pt.record.starVelocityTargets[0])[0];
    // d v*_n / d v_n of the side is 1/2: the ghost's prescribed part carries none.
    ASSERT_GE(v0.grad.end(), 3);
    EXPECT_NEAR(v0.grad(2), 0.5, 1e-15);
    // Tangent: ghost traction 0.25, ghost velocity copied.
    EXPECT_NEAR(pt.tractionStar(0, 1), 0.5 * (s.traction[1] + 0.25), 1e-13);
    EXPECT_NEAR(pt.velocityStar(0, 1), s.velocity[1] + (0.25 - s.traction[1]) / (2 * Zt), 1e-13);
  }
  // Transmitting: both masks 1, so the ghost is the caller's state (zero here).
  {
    Point pt(slpm_planeStrain, kSoft, kSoft, s, none, false, true);
    pt.record.interfaceType = transmittingBndryT;
    pt.run();
    for (int k = 0; k < 2; ++k) {
      const double Z = impedance(kSoft, slpm_planeStrain, k);
      EXPECT_NEAR(pt.tractionStar(0, k), 0.5 * s.traction[k] - 0.5 * Z * s.velocity[k], 1e-13);
    }
  }
}

TEST(InterfaceBonded, ABoundaryRecordOfOneSideGetsItsGhost) {
  // The facet code gives a boundary point one side (its one element); the ghost that carries the
  // prescribed values is made by the law with the side's material. Anti-plane form (a scalar
  // field): the star is the Riemann solution between the side and its ghost, which is the side
  // with the prescribed components replaced.
  const SideState s{{0.9}, {0.2}}, none{{0.0}, {0.0}};
  const double Z = impedance(kSoft, slpm_antiPlane, 0);
  struct Case {
    const char* name;
    int velocityFixed, tractionFixed;
    double ghostVelocity, ghostTraction;
  };
  const Case cases[] = {{"traction prescribed", 0, 1, 0.0, -0.4},
                        {"velocity prescribed", 1, 0, 0.7, 0.0}};
  for (const Case& c : cases) {
    Point pt(slpm_antiPlane, kSoft, kSoft, s, none, false, true);
    pt.values.getFieldValue(kVelocity, 1) = velocityOf({c.ghostVelocity}, slpm_antiPlane);
    pt.values.getFieldValue(kStress, 1) = stressOf({c.ghostTraction}, slpm_antiPlane);
    pt.record.sides.resize(1);
    for (int k = 0; k < 2; ++k) {
      vTensor<int>& mask = pt.record.fixedComponentMasks[static_cast<std::size_t>(k)];
      mask.setOrderType(0, tenFULL);
      mask() = k == 0 ? c.velocityFixed : c.tractionFixed;
    }
    pt.run();
    ASSERT_EQ(pt.record.sides.size(), 2u) << c.name;
    EXPECT_EQ(pt.record.sides[1].materialDescriptor, pt.record.sides[0].materialDescriptor);
    const double tg = c.tractionFixed ? c.ghostTraction : s.traction[0];
    const double vg = c.velocityFixed ? c.ghostVelocity : s.velocity[0];
    // Riemann solution of two equal impedances: the mean plus the jump of the other quantity.
    EXPECT_NEAR(pt.tractionStar(0, 0), 0.5 * (s.traction[0] + tg) + 0.5 * Z * (vg - s.velocity[0]),
                1e-13)
        << c.name;
    EXPECT_NEAR(pt.velocityStar(0, 0), 0.5 * (s.velocity[0] + vg) + (tg - s.traction[0]) / (2 * Z),
                1e-13)
        << c.name;
  }
}

TEST(InterfaceBonded, OptionsWithoutFractureData) {
  const SideState s{{1.0, 0.5}, {0.2, -0.1}};
  Point pt(slpm_planeStrain, kSteel, kSoft, s, s, false);
  pt.run();
  EXPECT_EQ(pt.record.stressScale, 0.001);
  EXPECT_EQ(pt.record.lengthScale, 1.0);
  EXPECT_FALSE(pt.record.hasFracture);
  EXPECT_EQ(pt.record.damageMode, 0);
  // The larger first impedance of the two sides scales the velocity.
  const double Z = std::max(impedance(kSteel, slpm_planeStrain, 0),
                            impedance(kSoft, slpm_planeStrain, 0));
  EXPECT_NEAR(pt.record.velocityScale, 0.001 / Z, 1e-18);
  // The outputs hold their defaults: friction coefficient 0.4, stick 1, no contact.
  vTensor<double>& out = pt.values.getFieldValue(kOutputs, -1);
  EXPECT_EQ(out[slio_frictionCoefficient], 0.4);
  EXPECT_EQ(out[slio_stickFraction], 1.0);
  EXPECT_EQ(out[slio_contactFraction], 0.0);
  EXPECT_EQ(out[slio_damage], 0.0);
}

TEST(InterfaceBonded, InSituTractionIsAddedToTheTracesAndTakenFromTheStar) {
  const SideState a{{1.0, 0.5}, {0.2, -0.1}}, b{{-0.4, 0.3}, {0.0, 0.2}};
  PhyMatPtDataScalar fracture;
  fracture.ScalarFlags[sff_InterfaceHasInSitu] = 1;
  fracture.ScalarFlags[sff_InterfacialDamageMode] = interfacial_damage_off;
  fracture.ScalarProperties[sfp_InSitu_sn] = -2.0;
  fracture.ScalarProperties[sfp_InSitu_st0] = 0.75;
  Point plain(slpm_planeStrain, kSteel, kSoft, a, b, false);
  plain.run();
  Point pt(slpm_planeStrain, kSteel, kSoft, a, b, false);
  pt.record.fractureData = &fracture;
  pt.values.getFieldValue(kDisplacement, 0) = velocityOf({0.0, 0.0}, slpm_planeStrain);
  pt.values.getFieldValue(kDisplacement, 1) = velocityOf({0.0, 0.0}, slpm_planeStrain);
  pt.run();
  EXPECT_TRUE(pt.record.hasFracture);
  // Adding tau0 to both traces shifts the bonded star by tau0; the star then excludes it.
  const double tau[2] = {-2.0, 0.75};
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(pt.tractionStar(0, k), plain.tractionStar(0, k), 1e-12);
    EXPECT_NEAR(pt.velocityStar(0, k), plain.velocityStar(0, k), 1e-14);
  }
  const double Z0 = impedance(kSteel, slpm_planeStrain, 0);
  EXPECT_NEAR(pt.record.inSituEnergy, (tau[0] * tau[0] + tau[1] * tau[1]) / Z0, 1e-15);
}
