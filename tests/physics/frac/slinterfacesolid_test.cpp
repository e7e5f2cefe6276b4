// The interface law reached through the solid: a facet point between two solid elements whose
// material is anisotropic goes through the solid's interface path to the law. A bonded facet of
// one material must give the solid's own Riemann stars; the record the solid keeps from point to
// point must give what a fresh one gives.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "config/phymatpropertiesscalar.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "tensor/tensorops.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/slinterfacestar.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

const PhyFldC kStress(pf_StrsL, Val), kVel(pf_Vel, Val), kDisp(pf_Disp, Val), kRho(pf_Rho, Val);
const PhyFldC kStressStar(pf_StrsL, Star), kVelStar(pf_Vel, Star);
const PhyFldC kOutputs(static_cast<int>(19), 0);

// An isotropic plane-strain material, given either by E and nu or, flagged anisotropic, by its
// Voigt stiffness.
struct Material {
  double rho = 2.0;
  double E = 5.0;
  double nu = 0.3;
  double lambda() const { return E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu)); }
  double mu() const { return E / (2.0 * (1.0 + nu)); }
  double cd() const { return std::sqrt((lambda() + 2.0 * mu()) / rho); }
  double cs() const { return std::sqrt(mu() / rho); }
};

// The solid with its material store replaced by one material for every descriptor.
class OneMaterialSolid : public SLPhysics {
public:
  Material m;
  bool anisotropic = false;

  bool scalar(int key, vTensor<double>& target) const {
    if (key == StfCrt2Dn) {
      target.setOrderDimType(2, 3, tenFULL);
      target = 0.0;
      target(0, 0) = target(1, 1) = m.lambda() + 2.0 * m.mu();
      target(0, 1) = target(1, 0) = m.lambda();
      target(2, 2) = m.mu();
      return true;
    }
    double v = 0.0;
    switch (key) {
    case SL_rho0: v = m.rho; break;
    case SL_E: v = m.E; break;
    case SL_nu: v = m.nu; break;
    case SL_CdMax: v = m.cd(); break;
    case SL_Cs: v = m.cs(); break;
    case SL_dampingCoef: v = 0.0; break;
    default: return false;
    }
    target.setOrderType(0, tenFULL);
    target() = v;
    return true;
  }
  bool flag(int key, vTensor<int>& target) const {
    if (key != SLPlaneM && key != SLLocAxes) return false;
    target.setOrderType(0, tenFULL);
    target() = key == SLPlaneM ? slpm_planeStrain : (anisotropic ? 1 : 0);
    return true;
  }
  bool getMatDBScalar(const GPDescriptor&, ptCoords&, int, int key, vTensor<double>& target, int,
                      int) override {
    return scalar(key, target);
  }
  bool getMatDBScalarPhysics(const GPDescriptor&, ptCoords&, int, int key,
                             vTensor<double>& target, int, int) override {
    return scalar(key, target);
  }
  bool getMatFlags(const GPDescriptor&, int, int key, vTensor<int>& target) override {
    return flag(key, target);
  }
  bool getMatFlagsPhysics(const GPDescriptor&, int, int, const flagData<double>*, int key,
                          vTensor<int>& target) override {
    return flag(key, target);
  }
};

class DescriptorCell : public PhyElementCellAccess {
public:
  GPDescriptor desc;
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return 0; }
};

// A run of one solid sub-configuration in two space dimensions and time; the current run while
// it lives.
struct SolidRun {
  std::unique_ptr<PhyConfig> config;
  PhyConfig* previous = nullptr;
  SolidRun() {
    installPhySubConfigs();
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    previous = phyConf;
    config = std::make_unique<PhyConfig>();
    config->coordMng.setUp(true, 3, 2);
    config->physicsTypes = {pt_SL};
    auto* sub = new SLSubConfig(0);
    sub->pConf = config.get();
    sub->physics_options.resize(3);
    sub->physics_options = 0;
    sub->setPhyFldCTable();
    config->subConf.emplace_back(sub);
    config->numConfig = 1;
  }
  ~SolidRun() {
    config.reset();
    phyConf = previous;
    resetVoigtIndexMaps();
  }
};

vTensor<double> symmetric(const std::vector<double>& entries) {
  vTensor<double> t;
  t.setOrderDimType(2, 2, tenSYM);
  for (int k = 0; k < 3; ++k) t[k] = entries.at(static_cast<std::size_t>(k));
  return t;
}

vTensor<double> vectorOf(const std::vector<double>& entries) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(entries.size()), tenFULL);
  for (std::size_t i = 0; i < entries.size(); ++i) t[static_cast<int>(i)] = entries[i];
  return t;
}

// The state of one side in the local frame: stress (storage order xx, xy, yy), velocity and
// displacement.
struct SideState {
  std::vector<double> stress, velocity, displacement;
};

// A vertical facet point in (x, y, t) between two solid elements of one material, the local frame
// the Cartesian one, the normal along x. The solid of side 0 is the one that is asked.
struct SolidFacet {
  SolidRun run;
  PhyPatch patch;
  PhyElementBase elements[2];
  OneMaterialSolid* solids[2] = {nullptr, nullptr};
  DescriptorCell cells[2];
  PhyGeomInterface geom;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;

  explicit SolidFacet(bool anisotropic) {
    for (int i = 0; i < 2; ++i) {
      solids[i] = new OneMaterialSolid;
      solids[i]->anisotropic = anisotropic;
      solids[i]->subConfigIndex = 0;
      solids[i]->peParent = &elements[i];
      solids[i]->patch = &patch;
      solids[i]->solid.formulation = 0;
      elements[i].physics.push_back(solids[i]);
      elements[i].geomPropBase.crdDim = 3;
      cells[i].desc = qbtest::descriptorOf(1);
    }
    crds.setCartesianCrd(std::vector<double>{0.5, 0.2, 0.1});
    crds.eCrdFacet.resize(2);
    for (int i = 0; i < 2; ++i) crds.eCrdFacet[static_cast<std::size_t>(i)].pei = &cells[i];
    crds.quadC.int_number.alphaB = {0};

    geom.hasLocalCoord = true;
    geom.omega2Alpha = 1.0;
    geom.facet_dForms.assign(1, PhyFacetForm());
    PhyFacetForm& form = geom.facet_dForms[0];
    form.resize(2);
    form.sdxi[0].resize(2);
    form.sdxi[0] = 0.0;
    form.sdxi[0](0) = 1.0;
    form.sdxi[1].resize(1);
    form.sdxi[1] = 0.0;
    form.sdxAll.resize(3);
    form.sdxAll = 0.0;
    form.sdxAll(0) = 1.0;
    form.computeMagnitudes();
    form.setLocalSide(1);
    geom.picFInfo.flags = {0, 2};
    flags.flags = {1, 2};
    flags.index = 0;

    fv.cellT.ct = interiorT;
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.localCoordBasis.resize(2, 2);
    fv.localCoordBasis = 1.0, 0.0, 0.0, 1.0;
    fv.gProp = &geom;
    fv.peFacet = {&elements[0], &elements[1]};
    fv.pPatch = &patch;
    fv.bPPRiemann.resize(2);
    for (blitz::Array<bool, 1>& b : fv.bPPRiemann) {
      b.resize(1);
      b = false;
    }
    PhySubConfig& sub = *run.config->subConf[0];
    sub.weakFormTerms.b_pfcStarOnlyContracting_sdx = true;
    for (int stage : {intSAssembly, intSPostSol})
      for (int c : {interiorT, boundaryT}) {
        sub.weakFormTerms.pfcStar_facet[0][stage][c] = {kStressStar, kVelStar};
        sub.weakFormTerms.pfcStar_facet[1][stage][c] = {kStressStar, kVelStar};
      }
  }

  void put(int side, const SideState& s) {
    PhySideFields& f = fv.rVal.eF[static_cast<std::size_t>(side)];
    f.eVals[kStress] = symmetric(s.stress);
    f.eVals[kVel] = vectorOf(s.velocity);
    f.eVals[kDisp] = vectorOf(s.displacement);
    f.eVals[kRho].setOrderType(0, tenFULL);
    f.eVals[kRho]() = Material().rho;
  }

  // The solid's facet star values at the post-solution stage (values only).
  void facetStars() {
    bool done = false;
    ASSERT_TRUE(solids[0]->Compute_FacetStarValues(crds, nullptr, fv, basis, 0, 1, intSPostSol,
                                                   flags, done));
    ASSERT_TRUE(done);
  }

  double star(const PhyFldC& key, int side, int i, int j = -1) {
    vTensor<double>& t = fv.rVal.eF[static_cast<std::size_t>(side)].eVals.at(key);
    return j < 0 ? t(i) : t(i, j);
  }
};

const SideState kSide0{{1.0, 0.4, -0.5}, {0.3, -0.2}, {0.0, 0.0}};
const SideState kSide1{{-2.0, -0.3, 0.8}, {-0.4, 0.6}, {0.0, 0.0}};

class SolidInterfaceLaw : public testing::Test {
protected:
  void SetUp() override {
    registerFracture();
    // The norms of the interface quantities go through the run's regularization shapes.
    initSLPlaneModeInfo();
    if (!globalRegularizationFunctions().hasKeyedShape(RegularizationFunctions::kPositivePart))
      qbtest::configureFromDefaultFile(globalRegularizationFunctions());
  }
};

}  // namespace

TEST_F(SolidInterfaceLaw, AnAnisotropicBondedFacetOfOneMaterialGivesTheSolidsRiemannStars) {
  // The same material twice: as E and nu, whose vertical facet takes the solid's own Riemann
  // stars, and flagged anisotropic with its Voigt stiffness, which the solid sends to the law.
  SolidFacet riemann(false);
  riemann.put(0, kSide0);
  riemann.put(1, kSide1);
  bool both = false;
  std::vector<PhyFldC> listA, listB;
  riemann.solids[0]->computeStarValuesVector(riemann.crds, riemann.fv, riemann.basis, 0,
                                             intSPostSol, ValDValReq{true, false}, both, listA,
                                             listB, riemann.flags);

  SolidFacet law(true);
  law.put(0, kSide0);
  law.put(1, kSide1);
  law.facetStars();
  // The law ran: its outputs are on the facet (bonded weight 1).
  ASSERT_TRUE(law.fv.rVal.hasValue(kOutputs, -1));
  EXPECT_EQ(law.fv.rVal.getFieldValue(kOutputs, -1)[slio_wBonded], 1.0);

  // Independent truth as well: each axis solves the one-dimensional Riemann problem with the
  // impedances rho cd (normal) and rho cs (tangential).
  const Material m;
  const double Z[2] = {m.rho * m.cd(), m.rho * m.cs()};
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("side " + std::to_string(side) + " axis " + std::to_string(k));
      const double ts = law.star(kStressStar, side, k, 0), vs = law.star(kVelStar, side, k);
      EXPECT_NEAR(ts, riemann.star(kStressStar, side, k, 0), 1e-12);
      EXPECT_NEAR(vs, riemann.star(kVelStar, side, k), 1e-12);
      const double t0 = law.star(kStress, 0, k, 0), t1 = law.star(kStress, 1, k, 0);
      const double v0 = law.star(kVel, 0, k), v1 = law.star(kVel, 1, k);
      EXPECT_NEAR(ts - t0, Z[k] * (vs - v0), 1e-12);
      EXPECT_NEAR(ts - t1, -Z[k] * (vs - v1), 1e-12);
    }
}

TEST_F(SolidInterfaceLaw, TheRecordTheSolidKeepsGivesWhatAFreshOneGives) {
  // Points of two cells with different fracture data, in turn, through one solid (whose record
  // is reset between points), each against a solid seeing its first point.
  PhyMatPtDataScalar cohesive;
  cohesive.ScalarFlags[sff_InterfacialDamageMode] = interfacial_damage_on;
  cohesive.ScalarFlags[sff_Contact] = contact_mixed;
  cohesive.ScalarFlags[sff_Slip] = slip_mixed;
  cohesive.ScalarFlags[sff_Friction] = friction_constant;
  cohesive.ScalarFlags[sff_InterfacialDamageTraction] = interfacial_damage_traction_TSR;
  cohesive.ScalarProperties[sfp_sn] = 2.0;
  cohesive.ScalarProperties[sfp_dn] = 0.1;
  cohesive.ScalarProperties[sfp_dcont] = 0.01;
  cohesive.ScalarProperties[sfp_dsep] = 0.05;
  cohesive.ScalarProperties[sfp_damaged_kUpper] = 0.4;
  PhyMatPtDataScalar slipping;
  slipping.ScalarFlags[sff_InterfacialDamageMode] = interfacial_damage_on;
  slipping.ScalarFlags[sff_Contact] = contact_on;
  slipping.ScalarFlags[sff_Slip] = slip_mixed;
  slipping.ScalarFlags[sff_Friction] = friction_constant;
  slipping.ScalarFlags[sff_InterfacialDamageTraction] = interfacial_damage_traction_zero;
  slipping.ScalarProperties[sfp_damaged_kUpper] = 0.2;
  PhyMatPtData cellA, cellB;
  cellA.scalarData = &cohesive;
  cellB.scalarData = &slipping;

  struct Step {
    PhyMatPtData* cell;
    SideState a, b;
  };
  const std::vector<Step> steps = {
      {&cellA, {{-1.0, 0.5, 0.2}, {0.1, 0.2}, {0.0, 0.0}}, {{-0.8, 0.4, 0.1}, {0.0, 0.1}, {0.03, 0.0}}},
      {&cellB, {{-1.0, 0.9, 0.3}, {0.1, 0.2}, {0.0, 0.0}}, {{-1.1, 0.7, 0.0}, {0.0, 0.1}, {0.0, 0.0}}},
      {&cellA, {{0.5, 0.1, -0.2}, {0.0, 0.0}, {0.0, 0.0}}, {{0.4, 0.1, 0.2}, {0.1, 0.0}, {0.07, 0.0}}},
      {&cellB, {{-2.0, 0.1, 0.3}, {0.0, 0.3}, {0.0, 0.0}}, {{-2.1, -0.2, 0.0}, {0.2, 0.0}, {0.0, 0.0}}},
      {&cellA, {{-1.0, 0.5, 0.2}, {0.1, 0.2}, {0.0, 0.0}}, {{-0.8, 0.4, 0.1}, {0.0, 0.1}, {0.03, 0.0}}},
  };
  auto cellData = [](PhyMatPtData* cell, std::size_t slot) {
    auto data = std::make_unique<PhyCellMatData>(nullptr, 1);
    data->entries[0].interior.resize(slot + 1);
    data->entries[0].interior.share(slot, cell);
    return data;
  };

  std::vector<std::unique_ptr<PhyCellMatData>> held;
  SolidFacet kept(true);
  std::vector<double> outputsSeen;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("point " + std::to_string(index++));
    SolidFacet fresh(true);
    for (SolidFacet* f : {&kept, &fresh}) {
      f->put(0, step.a);
      f->put(1, step.b);
      held.push_back(
          cellData(step.cell, static_cast<std::size_t>(f->solids[0]->phyLocInElement)));
      f->crds.materialValues.share(held.back().get());
      f->facetStars();
    }
    for (int side = 0; side < 2; ++side)
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(kept.star(kStressStar, side, k, 0), fresh.star(kStressStar, side, k, 0));
        EXPECT_EQ(kept.star(kVelStar, side, k), fresh.star(kVelStar, side, k));
      }
    vTensor<double>& a = kept.fv.rVal.getFieldValue(kOutputs, -1);
    vTensor<double>& f = fresh.fv.rVal.getFieldValue(kOutputs, -1);
    for (int o = 0; o < SLInterfaceOutput_SIZE; ++o) EXPECT_EQ(a[o], f[o]) << "output " << o;
    outputsSeen.push_back(f[slio_wSlip] + 2.0 * f[slio_wSeparated] + 4.0 * f[slio_contactFraction]);
  }
  // The two cells put the law in different states.
  EXPECT_NE(outputsSeen[0], outputsSeen[1]);
}
