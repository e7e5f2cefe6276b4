// The solid material-point database (completion of its entries, rotation kinds, isotropy) and the
// registry of bulk elastic properties that the completion fills for the fracture constants.
#include "physics/sl/slmatptdatabase.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/physubconfigmatdb.h"
#include "config/voigtmaps.h"
#include "tensor/tensorops.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"
#include "../../tensor/tensorbuilders.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

// Each test starts with the symmetric-tensor and Voigt index maps set up and with an empty bulk
// registry. The registry is static, so it is cleared on both sides of a test: a leftover record
// would upset the counts checked below.
class SLMatPtDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    SLFracConstants::resetBulkProperties();
    // Entries that name no plane mode are completed for this dimension; in 2-D that gives plane
    // strain.
    database.spaceDim = 2;
  }
  void TearDown() override {
    SLFracConstants::resetBulkProperties();
    resetVoigtIndexMaps();
  }

  // The indexing creates the flag if needed, and it must be shaped as an order-zero tensor before
  // a value can be written through ().
  static void setFlag(PhyMatPtData& data, int key, int value) {
    data.flags[key].setOrderType(0, tenFULL);
    data.flags[key]() = value;
  }
  // Sets no symmetry flag; completion is expected to fill it in as 0, isotropic.
  static PhyMatPtData isotropic(double rho, double E, double nu, int pm) {
    PhyMatPtData data;
    setFlag(data, SLPlaneM, pm);
    data.properties[SL_rho0] = qbtest::scalarOf(rho);
    data.properties[SL_E] = qbtest::scalarOf(E);
    data.properties[SL_nu] = qbtest::scalarOf(nu);
    return data;
  }

  SLMatPtDatabase database;
};

TEST_F(SLMatPtDatabaseTest, CompletesIsotropicAndAnisotropicEntriesAndRecordsTheirBulk) {
  // Isotropic: speeds and tensors of its setting; its bulk record (rho, E, nu, pm, symmetry).
  PhyMatPtData iso = isotropic(2.0, 5.0, 0.25, slpm_planeStrain);
  database.completeMaterialData(descriptorOf(3), iso);
  // Both come to 2: lambda = 1.25 / 0.625 and mu = 5 / 2.5. With density 2 the dilatational speed
  // is sqrt(6 / 2), about 1.732, and the shear speed is 1.
  const double lambda = 5.0 * 0.25 / (1.25 * 0.5), mu = 5.0 / 2.5;
  EXPECT_NEAR(iso.properties.at(SL_CdMax)(), std::sqrt((lambda + 2 * mu) / 2.0), 1e-14);
  EXPECT_NEAR(iso.properties.at(SL_Cs)(), std::sqrt(mu / 2.0), 1e-14);
  EXPECT_NEAR(iso.properties.at(StfCrt2Dn)(0, 1), lambda, 1e-14);
  EXPECT_EQ(iso.flags.at(SLLocAxes)(), 0);

  // Orthotropic stiffness constants: completed too (no stored shear speed), and recorded with
  // its representative E, nu and its symmetry flag.
  PhyMatPtData ortho;
  // No plane mode is given here, so the one recorded at the end is the default that completion
  // chose.
  setFlag(ortho, SLLocAxes, 1);
  setFlag(ortho, SLE2SParaT, 1);
  ortho.properties[SL_rho0] = qbtest::scalarOf(1.0);
  ortho.properties[SL_E2SPara] = qbtest::vectorOf({10, 6, 0, 1.5});
  database.completeMaterialData(descriptorOf(5), ortho);
  EXPECT_EQ(ortho.properties.count(StfCrt2Dn), 1u);
  // A missing key and an empty tensor both count as having no shear speed.
  EXPECT_TRUE(ortho.properties.count(SL_Cs) == 0 || ortho.properties.at(SL_Cs).isEmpty());

  // These are references to the live registry, not copies, so the last check of the test sees
  // whatever the boundary entry would have added.
  const auto& values = SLFracConstants::bulkElasticProperties();
  const auto& flags = SLFracConstants::bulkElasticFlags();
  ASSERT_EQ(values.size(), 2u);
  const std::vector<double>& isoValues = values.at(descriptorOf(3));
  // Ten slots per material: completion records density, E and nu in the first three, and the other
  // seven stay zero.
  ASSERT_EQ(isoValues.size(), 10u);
  EXPECT_EQ(isoValues[0], 2.0);
  EXPECT_EQ(isoValues[1], 5.0);
  EXPECT_EQ(isoValues[2], 0.25);
  for (int i = 3; i < 10; ++i) EXPECT_EQ(isoValues[static_cast<std::size_t>(i)], 0.0);
  EXPECT_EQ(flags.at(descriptorOf(3)), (std::vector<int>{slpm_planeStrain, 0}));
  const std::vector<double>& orthoValues = values.at(descriptorOf(5));
  EXPECT_EQ(orthoValues[0], 1.0);
  // Compared with the values that completion stored in the entry, because E and nu were not given
  // but derived from the stiffness constants.
  EXPECT_EQ(orthoValues[1], ortho.properties.at(SL_E)());
  EXPECT_EQ(orthoValues[2], ortho.properties.at(SL_nu)());
  EXPECT_EQ(flags.at(descriptorOf(5)), (std::vector<int>{slpm_planeStrain, 1}));

  // Data of a boundary level are not set up.
  PhyMatPtData boundary = isotropic(1.0, 1.0, 0.25, slpm_planeStrain);
  boundary.cellLevel = false;
  database.completeMaterialData(descriptorOf(8), boundary);
  EXPECT_EQ(boundary.properties.count(SL_CdMax), 0u);
  EXPECT_EQ(values.count(descriptorOf(8)), 0u);
}

TEST_F(SLMatPtDatabaseTest, PhaseFieldEntriesBecomeTheirAntiPlaneMaterialUnrecorded) {
  PhyMatPtDataScalar constants;
  // This flag set to 1 selects the phase field; the second half of the test sets it to 0 and gets
  // an ordinary material.
  constants.ScalarFlags[11] = 1;
  constants.ScalarProperties[pf_ETilde] = 2.0;
  constants.ScalarProperties[pf_rhoTilde] = 8.0;
  constants.ScalarProperties[pf_dTilde] = 0.1;
  PhyMatPtData data;
  // The entry keeps a pointer to the local constants, and completion writes through it: the
  // default for flag 26 is read back from constants below.
  data.setScalarData(&constants, false);
  database.completeMaterialData(descriptorOf(4), data);
  // No plane mode, E or density was set on the entry itself; all of them come from the phase-field
  // constants.
  EXPECT_EQ(data.flags.at(SLPlaneM)(), slpm_antiPlane);
  EXPECT_EQ(data.properties.at(SL_E)(), 2.0);
  EXPECT_EQ(data.properties.at(SL_rho0)(), 8.0);
  // The crack-shape option, absent, counts as 0: the reaction parameters (0, 1).
  EXPECT_EQ(constants.ScalarFlags.at(26), 0);
  EXPECT_EQ(data.properties.at(SL_ReactionParas)(0), 0.0);
  EXPECT_EQ(data.properties.at(SL_ReactionParas)(1), 1.0);
  EXPECT_TRUE(SLFracConstants::bulkElasticProperties().empty());

  // Fracture constants that do not select the phase field: an ordinary material, recorded.
  PhyMatPtDataScalar other;
  other.ScalarFlags[11] = 0;
  PhyMatPtData plain = isotropic(1.0, 3.0, 0.2, slpm_planeStress);
  plain.setScalarData(&other, false);
  database.completeMaterialData(descriptorOf(6), plain);
  EXPECT_EQ(plain.flags.at(SLPlaneM)(), slpm_planeStress);
  EXPECT_EQ(SLFracConstants::bulkElasticProperties().count(descriptorOf(6)), 1u);
  // Detaches both entries from the constants on the stack.
  data.setScalarData(nullptr, false);
  plain.setScalarData(nullptr, false);
}

TEST_F(SLMatPtDatabaseTest, RotationKindsByKeyAndPlaneMode) {
  struct Case {
    int pm, key;
    mTensorT kind;
  };
  // The kind depends on the plane mode as well as the key: StfCrt2Ds is a stiffness in plane
  // stress but is not carried in anti-plane shear. In two dimensions the carried pair is the
  // Cartesian stiffness and the principal compliance.
  const std::vector<Case> cases = {
      {slpm_planeStrain, SL_rho0, mtt_general},
      {slpm_planeStrain, SL_E, mtt_unrotated},
      {slpm_planeStrain, SL_nu, mtt_unrotated},
      {slpm_planeStrain, SL_CdMax, mtt_unrotated},
      {slpm_planeStrain, SL_shearFactorYZ, mtt_unrotated},
      {slpm_planeStrain, SL_E2SPara, mtt_notCarried},
      {slpm_planeStrain, SLPrinc2CartTMat, mtt_notCarried},
      {slpm_1D, StfCrt1D, mtt_stiffness},
      {slpm_1D, CmpCrt1D, mtt_compliance},
      {slpm_planeStrain, StfCrt2Dn, mtt_stiffness},
      {slpm_planeStrain, CmpPrinc2Dn, mtt_compliance},
      // The Cartesian plane-strain compliance is not the one rotated in two dimensions.
      {slpm_planeStrain, CmpCrt2Dn, mtt_notCarried},
      {slpm_planeStress, StfCrt2Ds, mtt_stiffness},
      {slpm_planeStress, CmpPrinc2Ds, mtt_compliance},
      {slpm_planeStress, StfCrt2Dn, mtt_notCarried},
      {slpm_3D, StfCrt3D, mtt_stiffness},
      {slpm_3D, CmpCrt3D, mtt_compliance},
      {slpm_3D, StfPrinc3D, mtt_notCarried},
      {slpm_antiPlane, StfCrt2Ds, mtt_notCarried},
      {slpm_antiPlane, SL_rho0, mtt_general},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pm " + std::to_string(c.pm) + " key " + std::to_string(c.key));
    // A new entry for each row, holding only the plane mode, so no row can depend on another flag
    // or on an earlier row.
    PhyMatPtData data;
    setFlag(data, SLPlaneM, c.pm);
    EXPECT_EQ(database.getMaterialTensor_Type4Rotation(descriptorOf(1), c.key, data), c.kind);
  }
  // A scalar such as E is classified without knowing the plane mode. A stiffness key needs it, so
  // the same entry without flags must stop.
  PhyMatPtData noFlags;
  EXPECT_EQ(database.getMaterialTensor_Type4Rotation(descriptorOf(1), SL_E, noFlags),
            mtt_unrotated);
  QB_EXPECT_FATAL(database.getMaterialTensor_Type4Rotation(descriptorOf(1), StfCrt2Dn, noFlags),
                  "the solid material of descriptor f1 has no flag 0\n");
}

TEST_F(SLMatPtDatabaseTest, IsotropyFromTheSymmetryFlag) {
  // Only symmetry 0 is isotropic and answers 1; each other value answers 0. A missing flag stops
  // instead of counting as isotropic.
  for (int sym : {0, 1, 2, 3}) {
    PhyMatPtData data;
    setFlag(data, SLLocAxes, sym);
    EXPECT_EQ(database.getIsotropy(descriptorOf(1), data), sym == 0 ? 1 : 0);
  }
  PhyMatPtData none;
  QB_EXPECT_FATAL(database.getIsotropy(descriptorOf(2), none),
                  "the solid material of descriptor f2 has no flag 1\n");
}

TEST_F(SLMatPtDatabaseTest, TheSolidMakerIsInstalledAtStartUp) {
  // The maker is global, so it is cleared first to check the stop, then installed by the
  // registration, and cleared again at the end.
  setSolidMatPtDatabaseMaker(nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([] { createMatPtDatabase(pt_SL); }),
            "the solid material-point database is not available\n");
  registerSLMatPtDatabase();
  // The diffusion type is served by the solid database too.
  for (physicsT type : {pt_SL, pt_DIFF}) {
    const std::unique_ptr<PhyMatPtDatabase> made = createMatPtDatabase(type);
    EXPECT_NE(dynamic_cast<SLMatPtDatabase*>(made.get()), nullptr);
  }
  setSolidMatPtDatabaseMaker(nullptr);
}

// ---- the bulk-property registry ----

TEST(SLFracConstantsBulkRegistry, RecordsOverwritesAndIgnoresOnceFinalised) {
  // This test has no fixture, so it empties the static registry itself, here and at its end.
  SLFracConstants::resetBulkProperties();
  SLFracConstants::AddBulkProperties(descriptorOf(2), 1.0, 2.0, 0.3, slpm_3D, 0);
  // Added after descriptor 2 but found first, since the map is sorted by flag and not by order of
  // insertion.
  SLFracConstants::AddBulkProperties(descriptorOf(1), 4.0, 5.0, 0.1, slpm_planeStress, 1);
  const auto& values = SLFracConstants::bulkElasticProperties();
  const auto& flags = SLFracConstants::bulkElasticFlags();
  ASSERT_EQ(values.size(), 2u);
  // Ordered by the descriptor's flag.
  EXPECT_EQ(values.begin()->first.getFlag(), 1);
  EXPECT_EQ(values.at(descriptorOf(2)),
            (std::vector<double>{1.0, 2.0, 0.3, 0, 0, 0, 0, 0, 0, 0}));

  // A second record of a descriptor overwrites its five values and keeps the derived ones.
  const_cast<std::vector<double>&>(values.at(descriptorOf(2)))[7] = 9.0;
  // Slot 7 was set to 9 by hand to stand for a derived value. The second record replaces density,
  // E, nu and both flags and leaves the 9 in place.
  SLFracConstants::AddBulkProperties(descriptorOf(2), 1.5, 2.5, 0.2, slpm_planeStrain, 1);
  EXPECT_EQ(values.at(descriptorOf(2)),
            (std::vector<double>{1.5, 2.5, 0.2, 0, 0, 0, 0, 9.0, 0, 0}));
  EXPECT_EQ(flags.at(descriptorOf(2)), (std::vector<int>{slpm_planeStrain, 1}));

  // Finalised: nothing more is recorded.
  SLFracConstants::finalizedCount() = 2;
  // With a non-zero finalised count both calls are ignored, the one for the new descriptor 3 and
  // the one for the known descriptor 1.
  SLFracConstants::AddBulkProperties(descriptorOf(3), 1.0, 1.0, 0.0, slpm_1D, 0);
  SLFracConstants::AddBulkProperties(descriptorOf(1), 7.0, 7.0, 0.0, slpm_1D, 0);
  EXPECT_EQ(values.size(), 2u);
  // Still the density of the first record; 7 would mean that a finalised record had been
  // overwritten.
  EXPECT_EQ(values.at(descriptorOf(1))[0], 4.0);

  SLFracConstants::resetBulkProperties();
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(flags.empty());
  // The reset also clears the finalised count; otherwise later materials would be silently
  // ignored.
  EXPECT_EQ(SLFracConstants::finalizedCount(), 0);
}

}  // namespace
