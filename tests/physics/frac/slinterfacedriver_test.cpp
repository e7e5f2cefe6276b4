// The interface law's entry: its installation at start-up, the refusal of sides whose material
// was never filled, the shapes by plane mode and the side set-up.
#include "physics/frac/slinterfacelaw.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

GPDescriptor descriptorOf(int flag) {
  GPDescriptor d;
  d.flags = {flag};
  return d;
}

// A side of an isotropic material as a physics fills it.
void fillSide(SLInterfaceSideData& side, int flag, double rho, double E, double nu, int planeMode) {
  side.materialDescriptor = descriptorOf(flag);
  side.rho = rho;
  side.E = E;
  side.nu = nu;
  side.planeMode = planeMode;
  side.anisotropic = 0;
  side.materialSet = true;
}

}  // namespace

TEST(InterfaceLawStartUp, FractureStartUpInstallsTheLawAndTheResetRemovesIt) {
  EXPECT_EQ(installedInterfaceStarLaw(), nullptr);
  registerFracture();
  EXPECT_EQ(installedInterfaceStarLaw(), &runInterfaceLaw);
  qbtest::expectStateItemsReset(
      {{"interface star law", StateScope::PerProcess, [] { registerFracture(); },
        [] { return installedInterfaceStarLaw() == nullptr; }}});
}

TEST(InterfaceLawStartUpDeathTest, WithoutTheLawTheRecordStops) {
  SLInterfaceStarData record;
  QB_EXPECT_FATAL(record.computeStarValues(),
                  "SLInterfaceStarData::computeStarValues is not available\n");
}

TEST(InterfaceLawStartUpDeathTest, TheInstalledLawRefusesASideWithoutMaterial) {
  registerFracture();
  // The record's entry reaches the law, which refuses the primary side left at its defaults.
  SLInterfaceStarData record;
  record.vertical = true;
  record.sides[0].materialDescriptor = descriptorOf(7);
  QB_EXPECT_FATAL(record.computeStarValues(),
                  "interface side 0 with descriptor flags (7) reached the interface law without "
                  "its material\n");
  // A second material on a vertical facet is read too.
  fillSide(record.sides[0], 7, 1.0, 1.0, 0.3, slpm_planeStrain);
  record.sides[1].materialDescriptor = descriptorOf(8);
  QB_EXPECT_FATAL(SLInterfaceLaw(record).prepareSides(),
                  "interface side 1 with descriptor flags (8) reached the interface law without "
                  "its material\n");
}

TEST(InterfaceLawSides, ShapesByPlaneMode) {
  SLInterfaceStarData r;
  SLInterfaceLaw law(r);
  struct Case {
    int planeMode;
    int nBefore;
    int n;
    std::array<int, 4> stress;
    std::array<int, 3> velocity;
    bool vectorMode;
  };
  const Case cases[] = {
      {slpm_1D, -1, 1, {{1, 2, 1, 1}}, {{1, 1, 0}}, true},
      {slpm_planeStrain, -1, 2, {{3, 2, 2, 1}}, {{2, 1, 0}}, true},
      {slpm_planeStress, 3, 2, {{3, 2, 2, 1}}, {{2, 1, 0}}, true},
      {slpm_3D, -1, 3, {{6, 2, 3, 1}}, {{3, 1, 0}}, true},
      {slpm_antiPlane, -1, 2, {{2, 1, 2, 0}}, {{1, 0, 0}}, false},
      {slpm_antiPlane, 3, 3, {{3, 1, 3, 0}}, {{1, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    int n = c.nBefore;
    law.setTensorShapes(c.planeMode, n);
    EXPECT_EQ(n, c.n) << c.planeMode;
    EXPECT_EQ(r.stressShape, c.stress) << c.planeMode;
    EXPECT_EQ(r.velocityShape, c.velocity) << c.planeMode;
    EXPECT_EQ(r.vectorMode, c.vectorMode) << c.planeMode;
  }
  // An unknown plane mode changes nothing.
  int n = 7;
  law.setTensorShapes(9, n);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(r.stressShape, (std::array<int, 4>{{3, 1, 3, 0}}));
}

TEST(InterfaceLawSides, MaterialSidesAndWaveData) {
  // Two materials on a vertical facet: each side gets its own speeds.
  SLInterfaceStarData r;
  r.vertical = true;
  fillSide(r.sides[0], 1, 2.0, 3.0, 0.25, slpm_planeStrain);
  fillSide(r.sides[1], 2, 1.0, 1.0, 0.3, slpm_planeStress);
  SLInterfaceLaw(r).prepareSides();
  EXPECT_EQ(r.numSides, 2);
  EXPECT_FALSE(r.sameMaterial);
  EXPECT_TRUE(r.isotropic);
  EXPECT_EQ(r.materialSideOf, (std::array<int, 2>{{0, 1}}));
  EXPECT_EQ(r.lastMaterialSide, 1);
  // The second side takes the first side's plane mode: plane strain.
  EXPECT_EQ(r.sides[1].planeMode, slpm_planeStrain);
  const double lambdaMu0 = 3.0 * (1 - 0.25) / ((1 + 0.25) * (1 - 0.5));
  EXPECT_NEAR(r.sides[0].cd, std::sqrt(lambdaMu0 / 2.0), 1e-14);
  EXPECT_NEAR(r.sides[0].cs, std::sqrt(3.0 / (2 * 1.25) / 2.0), 1e-14);
  EXPECT_NEAR(r.sides[1].cd, std::sqrt(0.7 / (1.3 * 0.4)), 1e-14);
  EXPECT_NEAR(r.sides[1].impedances[1], std::sqrt(1 / 2.6), 1e-14);

  // The same descriptor on both sides: one material, read from the first side.
  SLInterfaceStarData same;
  same.vertical = true;
  fillSide(same.sides[0], 1, 1.0, 1.0, 0.3, slpm_3D);
  same.sides[1].materialDescriptor = descriptorOf(1);
  SLInterfaceLaw(same).prepareSides();
  EXPECT_TRUE(same.sameMaterial);
  EXPECT_EQ(same.materialSideOf, (std::array<int, 2>{{0, 0}}));
  EXPECT_EQ(same.lastMaterialSide, 0);
  EXPECT_EQ(same.numComponents, 3);
  ASSERT_EQ(same.sides[0].waveSpeeds.size(), 3u);
  EXPECT_TRUE(same.sides[1].waveSpeeds.empty());

  // A boundary facet has one side; the ghost shares the material.
  SLInterfaceStarData boundary;
  boundary.vertical = true;
  boundary.boundaryFacet = true;
  fillSide(boundary.sides[0], 1, 1.0, 1.0, 0.3, slpm_1D);
  boundary.sides[1].materialDescriptor = descriptorOf(5);
  SLInterfaceLaw(boundary).prepareSides();
  EXPECT_EQ(boundary.numSides, 1);
  EXPECT_TRUE(boundary.sameMaterial);
  EXPECT_NEAR(boundary.sides[0].cd, 1.0, 1e-15);

  // One anisotropic side sends both through the anisotropic computation.
  SLInterfaceStarData mixed;
  mixed.vertical = true;
  fillSide(mixed.sides[0], 1, 1.0, 1.0, 0.3, slpm_planeStrain);
  fillSide(mixed.sides[1], 2, 1.0, 1.0, 0.3, slpm_planeStrain);
  mixed.sides[1].anisotropic = 1;
  mixed.sides[1].stiffness = std::make_unique<vTensor<double>>();
  vTensor<double>& C = *mixed.sides[1].stiffness;
  C.setOrderDimType(2, 3, tenFULL);
  C = 0.0;
  C(0, 0) = 4.0;
  C(1, 1) = 2.0;
  C(2, 2) = 1.0;
  SLInterfaceLaw(mixed).prepareSides();
  EXPECT_FALSE(mixed.isotropic);
  EXPECT_NEAR(mixed.sides[0].waveSpeeds[0], std::sqrt(0.7 / (1.3 * 0.4)), 1e-12);
  EXPECT_NEAR(mixed.sides[1].waveSpeeds[0], 2.0, 1e-14);
  EXPECT_NEAR(mixed.sides[1].waveSpeeds[1], 1.0, 1e-14);
}
