// The solid physics object: patch binding, field lists, term factors, order requirements and the
// material-dependent values of a point, on a run whose solid sub-configuration holds a material
// database completed by the solid database itself. Truths are the isotropic closed forms (Lame
// constants, wave speeds, Navier operator) written out here.
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "physics/error/phypostsolution.h"
#include "config/voigtmaps.h"
#include "tensor/tensorops.h"
#include "functions/phytensorfieldrandom.h"
#include "numerics/ptcoords.h"
#include "physics/core/diffphysics.h"
#include "physics/core/phypatch.h"
#include "physics/core/slinterfacestar.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slmatptdatabase.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "slabinstantsupport.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"
#include "../../tensor/tensorbuilders.h"

namespace {

using namespace qb;
using qbtest::descriptorOf;

// Lame constants and speeds of an isotropic material, written out.
struct Isotropic {
  double E, nu, rho;
  double mu() const { return E / (2.0 * (1.0 + nu)); }
  double lambda() const { return E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu)); }
  double cd() const { return std::sqrt((lambda() + 2.0 * mu()) / rho); }
  double cs() const { return std::sqrt(mu() / rho); }
};

// A run of space dimension d with one solid sub-configuration (index 0) whose material database
// the solid database completes, and a solid physics of an element.
class SLPhysicsObject : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    makeRun(2);
  }
  void TearDown() override {
    physics.reset();
    run.reset();
    resetVoigtIndexMaps();
    SLFracConstants::resetBulkProperties();
  }

  void makeRun(int d) {
    physics.reset();
    run.reset();
    run = qbtest::makeRun(1);
    run->coordMng.spaceDim = d;
    auto owned = std::make_unique<SLSubConfig>(0);
    sub = owned.get();
    sub->pConf = run.get();
    sub->physics_options.resize(5);
    sub->physics_options = 0, 0, 0, 0, -1;
    sub->matPtDatabase = std::make_unique<SLMatPtDatabase>();
    sub->matPtDatabase->spaceDim = d;
    run->subConf.emplace_back(owned.release());
    run->subConfig4MatDB[0] = sub;
    run->ownsSubConfig4MatDB[0] = false;
    physics = std::make_unique<SLPhysics>();
    physics->subConfigIndex = 0;
    physics->peParent = &element;
  }
  void setOption(int i, int value) { sub->physics_options(i) = value; }

  // A material completed by the database, stored under descriptor flag.
  PhyMatPtData& addMaterial(int flag, const std::vector<std::pair<int, int>>& flags,
                            const std::vector<std::pair<int, vTensor<double>>>& values) {
    PhyMatPtData data;
    for (const auto& [key, v] : flags) {
      data.flags[key].setOrderType(0, tenFULL);
      data.flags[key]() = v;
    }
    for (const auto& [key, v] : values) data.properties[key] = v;
    PhyMatPtData& stored = sub->matPtDatabase->matDatabase[descriptorOf(flag)];
    stored = data;
    sub->matPtDatabase->completeMaterialData(descriptorOf(flag), stored);
    return stored;
  }
  void addIsotropic(int flag, const Isotropic& m, int pm) {
    addMaterial(flag, {{SLPlaneM, pm}},
                {{SL_rho0, qbtest::scalarOf(m.rho)},
                 {SL_E, qbtest::scalarOf(m.E)},
                 {SL_nu, qbtest::scalarOf(m.nu)}});
  }
  // The isotropic material entered as orthotropic stiffness constants (plane strain in 2-D).
  void addIsotropicAsOrthotropic(int flag, const Isotropic& m, int d) {
    const double a = m.lambda() + 2.0 * m.mu(), l = m.lambda(), g = m.mu();
    const vTensor<double> constants = d == 2 ? qbtest::vectorOf({a, a, l, g})
                                             : qbtest::vectorOf({a, a, a, l, l, l, g, g, g});
    addMaterial(flag, {{SLPlaneM, d == 2 ? slpm_planeStrain : slpm_3D}, {SLLocAxes, 1},
                       {SLE2SParaT, 1}},
                {{SL_rho0, qbtest::scalarOf(m.rho)}, {SL_E2SPara, constants},
                 {SL_nu, qbtest::scalarOf(m.nu)}});
  }

  std::unique_ptr<PhyConfig> run;
  SLSubConfig* sub = nullptr;
  PhyElementBase element;
  std::unique_ptr<SLPhysics> physics;
  ptCoords crds;
};

const Isotropic kSteelLike{2.0, 0.3, 1.5};

std::string textOf(const GPDescriptor& desc) {
  std::string name;
  desc.getName(name);
  return name;
}

// ---- field lists, patch binding, term factor, scalar parameter ----

TEST_F(SLPhysicsObject, FieldListsInTheirOrder) {
  std::vector<PhyFldC> list{PhyFldC(pf_Rho, Val)};
  EXPECT_EQ(physics->getFieldList(list), 5);
  const std::vector<PhyFldC> own{{pf_Disp, Val}, {pf_Vel, Val}, {pf_plm, Val}, {pf_StrnL, Val},
                                 {pf_StrsL, Val}};
  EXPECT_EQ(list, own);

  // Appended to what the list holds, strain before stress, ending with the velocity rate.
  std::vector<PhyFldC> appended{PhyFldC(pf_Rho, Val)};
  physics->callGetFieldList(appended);
  const std::vector<PhyFldC> expected{{pf_Rho, Val},   {pf_Disp, Val},  {pf_Vel, Val},
                                      {pf_StrnL, Val}, {pf_StrsL, Val}, {pf_Vel, DT}};
  EXPECT_EQ(appended, expected);

  std::vector<PhyFldC> damping{PhyFldC(pf_Rho, Val), PhyFldC(pf_Disp, Val), PhyFldC(pf_Vel, DT)};
  physics->getKinematicDampingFields(damping);
  EXPECT_EQ(damping, (std::vector<PhyFldC>{{pf_Vel, Val}, {pf_plm, Val}}));
}

// The physics finds its solid sub-configuration whether it was made as one or as a kind of one,
// follows the index it is given, and stops on a sub-configuration of another physics.
TEST_F(SLPhysicsObject, SubConfigurationIsFoundByItsKindAndAnyOtherStops) {
  struct KindOfSolid : SLSubConfig {
    using SLSubConfig::SLSubConfig;
  };
  auto* kind = new KindOfSolid(1);
  run->subConf.emplace_back(kind);
  run->subConf.emplace_back(new PhySubConfig(pt_no));
  EXPECT_EQ(&physics->subConfig(), sub);
  physics->subConfigIndex = 1;
  EXPECT_EQ(&physics->subConfig(), kind);
  physics->subConfigIndex = 0;
  EXPECT_EQ(&physics->subConfig(), sub);
  physics->subConfigIndex = 2;
  QB_EXPECT_FATAL(physics->subConfig(), "the solid physics needs a solid sub-configuration\n");
  // A record put in the place of the one found last is the one found next.
  physics->subConfigIndex = 1;
  EXPECT_EQ(&physics->subConfig(), kind);
  auto* replacement = new KindOfSolid(1);
  run->subConf[1].reset(replacement);
  EXPECT_EQ(&physics->subConfig(), replacement);
  // So is the record of another run installed in the place of this one.
  physics->subConfigIndex = 0;
  EXPECT_EQ(&physics->subConfig(), sub);
  PhyConfig* const installed = phyConf;
  auto other = qbtest::makeRun(1);
  auto* otherSolid = new SLSubConfig(0);
  other->subConf.emplace_back(otherSolid);
  phyConf = other.get();
  EXPECT_EQ(&physics->subConfig(), otherSolid);
  phyConf = installed;
  EXPECT_EQ(&physics->subConfig(), sub);
}

TEST_F(SLPhysicsObject, PatchBindingSetsFormulationAndPreAssemblyStage) {
  struct Case {
    int formulation, antiPlane;
    int preAssemblyFlag;
    bool antiPlaneShear;
  };
  const std::vector<Case> cases = {
      {0, 0, 1, false}, {0, 3, 1, true}, {1, 0, 0, false}, {1, 1, 0, true}, {2, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("formulation " + std::to_string(c.formulation));
    setOption(0, c.formulation);
    setOption(1, c.antiPlane);
    PhyPatch patch;
    patch.elementPreStageFlags.assign(5, 0);
    EXPECT_TRUE(physics->initOnPatch(&patch));
    EXPECT_EQ(physics->patch, &patch);
    EXPECT_EQ(physics->solid.formulation, c.formulation);
    EXPECT_EQ(physics->solid.antiPlaneShear, c.antiPlaneShear);
    EXPECT_EQ(patch.elementPreStageFlags[intSPreAssembly], c.preAssemblyFlag);
    // No other stage is switched.
    EXPECT_EQ(patch.elementPreStageFlags[intSAssembly], 0);
    physics->patch = nullptr;
  }
}

TEST_F(SLPhysicsObject, TermFactorIsLargestModulusOverSquaredSize) {
  addIsotropic(1, {3.0, 0.25, 1.0}, slpm_planeStrain);
  addIsotropic(2, {8.0, 0.25, 1.0}, slpm_planeStrain);
  sub->computeMaterialExtremes();
  element.geomPropBase.maxSpanGroups = {0.5, 7.0};
  FacetCrdFlags flags;
  PhyFieldVals values;
  CellBasisValues basis;
  const double expected = 8.0 / 0.25;
  EXPECT_DOUBLE_EQ(physics->getTermFactor_Interior(0, 1.0, -1, crds, basis, flags, values), expected);
  EXPECT_DOUBLE_EQ(physics->getTermFactor_inflowT_sdt(1, 1.0, 0, crds, basis, flags, values),
                   expected);
  EXPECT_DOUBLE_EQ(physics->getTermFactor_interiorT_sdt(2, 1.0, 0, crds, basis, flags, values),
                   expected);
  EXPECT_DOUBLE_EQ(physics->getTermFactor_boundaryT_sdt(0, 1.0, 0, crds, basis, flags, values),
                   expected);
  // The space-derivative factors keep the base value.
  EXPECT_EQ(physics->getTermFactor_interiorT_sdx(0, 1.0, 0, crds, basis, flags, values), 1.0);

  PhyPatch patch;
  physics->patch = &patch;
  patch.interfaceSum = 2.75;
  EXPECT_EQ(physics->getScalarParameter(pf_Vel), 2.75);
  physics->patch = nullptr;
}

TEST_F(SLPhysicsObject, InteriorFacetWithACohesiveDescriptorNeedsBothSides) {
  // A facet with a built-in cohesive descriptor takes the cohesive law, which reads both sides.
  PhyFieldVals values;
  values.cellT.ct = interiorT;
  values.desc = descriptorOf(150);
  CellBasisValues basis;
  FacetCrdFlags flags;
  bool both = false;
  std::vector<PhyFldC> a, b;
  QB_EXPECT_FATAL(physics->Compute_RiemannStarValuesRotated(crds, values, basis, 0, 1,
                                                            intSAssembly, flags, {true, false},
                                                            both, a, b),
                  "the cohesive star values need both sides of the facet point\n");
}

// ---- order requirements ----

// The own requirement alphaB {2, 3} (beta {0: 4} where the element has an extruded direction),
// material holder extra orders x_int = 1, x_fac = 2.
struct OrderCase {
  const char* what;
  int d;
  int formulation;
  int baseRules;  // physics_options entry 3
  bool extruded;
  std::vector<int> interior;
  std::vector<int> facet;
  std::map<int, int> interiorBeta;
  std::map<int, int> facetBeta;
};

TEST_F(SLPhysicsObject, OrderRequirementsByFormulationAndShape) {
  const std::vector<OrderCase> cases = {
      // 2 own - 3 + 1 inside; facets max(2 own - 2 + 2, own + 1).
      {"one-field flat 2-D", 2, 0, 0, false, {2, 4}, {4, 6}, {}, {}},
      {"three-field flat", 2, 1, 0, false, {4, 6}, {6, 8}, {}, {}},
      // The action form's facets carry the displacement jump at the three-field's order.
      {"action form flat", 2, 2, 0, false, {3, 5}, {6, 8}, {}, {}},
      // Extruded: no shape offset; beta key 0 follows the same rule.
      {"one-field extruded", 2, 0, 0, true, {5, 7}, {6, 8}, {{0, 9}}, {{0, 10}}},
      // Base rules: 2 own + x, whatever the formulation.
      {"base rules", 2, 0, 1, false, {5, 7}, {6, 8}, {}, {}},
      {"base rules, three-field", 2, 1, 1, false, {5, 7}, {6, 8}, {}, {}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    makeRun(c.d);
    setOption(0, c.formulation);
    setOption(3, c.baseRules);
    sub->maxAddedIntOrderInterior4AssemblyIntegration = 1;
    sub->maxAddedIntOrderFacet4AssemblyIntegration = 2;
    physics->solid.formulation = c.formulation;
    element.geomPropBase.betaKeys = c.extruded ? std::vector<int>{0} : std::vector<int>{};
    physics->maxPhysicsOrder = qbtest::alphaBetaOf({2, 3}, c.extruded ? std::map<int, int>{{0, 4}}
                                                                      : std::map<int, int>{});
    for (intStage stage : {intSAssembly, intSPostSol}) {
      PhyAlphaBeta interior;
      (stage == intSAssembly ? physics->getInteriorFields_Assembly(interior)
                             : physics->getInteriorFields_PostSol(interior));
      EXPECT_EQ(interior.alphaB, c.interior);
      EXPECT_EQ(interior.beta, c.interiorBeta);
      PhyAlphaBeta facet;
      (stage == intSAssembly ? physics->getFacetFields_Assembly(facet)
                             : physics->getFacetFields_PostSol(facet));
      EXPECT_EQ(facet.alphaB, c.facet);
      EXPECT_EQ(facet.beta, c.facetBeta);
    }
  }
}

// Error terms against an exact solution integrate at the solution's order: a flat order-1
// one-field element integrates inside in Assembly at order 0 (2 - 3 = -1 would take no point and
// drop a body force), while its post-solution requirement is 2 max(own, exact) = 6 inside and on
// facets.
TEST_F(SLPhysicsObject, PostSolutionOrderCoversTheExactSolution) {
  installPhySubConfigServices();
  makeRun(2);
  setOption(0, 0);
  setOption(3, 0);
  physics->solid.formulation = 0;
  element.geomPropBase.betaKeys.clear();
  sub->maxAddedIntOrderInterior4AssemblyIntegration = 0;
  sub->maxAddedIntOrderFacet4AssemblyIntegration = 0;
  physics->maxPhysicsOrder = qbtest::alphaBetaOf({1});
  PhyAlphaBeta assembly;
  physics->getInteriorFields_Assembly(assembly);
  EXPECT_EQ(assembly.alphaB, std::vector<int>{0});

  sub->psOps.reset(phySubConfigServices().newPostSolution());
  sub->psOps->interEvalMax = 2;
  sub->psOps->allFacetEvalMax = 2;
  sub->max_exactSolutionOrder4Integration = 3;
  // Without an exact solution the post-solution stage keeps the Assembly rules.
  PhyAlphaBeta plain;
  physics->getInteriorFields_PostSol(plain);
  EXPECT_EQ(plain.alphaB, std::vector<int>{0});

  sub->setHasExactSolution(true);
  PhyAlphaBeta interior;
  physics->getInteriorFields_PostSol(interior);
  EXPECT_EQ(interior.alphaB, std::vector<int>{6});
  PhyAlphaBeta facet;
  physics->getFacetFields_PostSol(facet);
  EXPECT_EQ(facet.alphaB, std::vector<int>{6});
  // The next element's physics, of other orders, asks with a target of its shape: the same rule,
  // and nothing allocated.
  SLPhysics next;
  next.subConfigIndex = 0;
  next.peParent = &element;
  next.solid.formulation = 0;
  next.maxPhysicsOrder = qbtest::alphaBetaOf({4});
  PhyAlphaBeta target = qbtest::alphaBetaOf({0});
  std::size_t count = 0;
  {
    const qbtest::AllocationWatch watch;
    next.getInteriorFields_PostSol(target);
    count = watch.count();
  }
  // Assembly: 2 * 4 - 3 = 5; the exact part: 2 * max(4, 3) = 8.
  EXPECT_EQ(target.alphaB, std::vector<int>{8});
  EXPECT_EQ(count, 0u);
  sub->setHasExactSolution(false);
  sub->psOps.reset();
}

TEST_F(SLPhysicsObject, OneFieldFacetRequirementRaisedToOwnPlusOne) {
  // Own orders {1, 5}: 2 own - 2 + 0 = {0, 8} against own + 1 = {2, 6}, entry by entry.
  physics->solid.formulation = 0;
  physics->maxPhysicsOrder = qbtest::alphaBetaOf({1, 5});
  PhyAlphaBeta facet;
  physics->getFacetFields_Assembly(facet);
  EXPECT_EQ(facet.alphaB, (std::vector<int>{2, 8}));
  // A stage requirement holding more entries: the scaled own orders replace the common ones,
  // the others stay, and the raised copy lifts the common ones only.
  PhyAlphaBeta longer = qbtest::alphaBetaOf({9, 0, 4});
  physics->getFacetFields_Assembly(longer);
  EXPECT_EQ(longer.alphaB, (std::vector<int>{2, 8, 4}));
  // A one-dimensional run is not raised.
  makeRun(1);
  physics->maxPhysicsOrder = qbtest::alphaBetaOf({1, 5});
  PhyAlphaBeta bar;
  physics->getFacetFields_Assembly(bar);
  EXPECT_EQ(bar.alphaB, (std::vector<int>{0, 8}));
}

// The raise by one covers the extrusion keys too: an empty target takes the own orders' keys,
// a target with keys of its own raises the common ones only. A target that already has its
// entries is rewritten without allocating.
TEST_F(SLPhysicsObject, OneFieldFacetRaiseCoversTheBetaKeys) {
  struct Case {
    const char* name;
    PhyAlphaBeta start;
    std::vector<int> alphaB;
    std::map<int, int> beta;
  };
  const Case cases[] = {
      // Scaled: {0, 8} with the own keys {0: 2, 1: 3}; raised: {2, 6} and {0: 3, 1: 4}.
      {"empty target", {}, {2, 8}, {{0, 3}, {1, 4}}},
      {"own keys lower than the raise", qbtest::alphaBetaOf({0, 0}, {{0, 1}, {5, 1}}), {2, 8},
       {{0, 3}, {5, 1}}},
      {"own keys higher than the raise", qbtest::alphaBetaOf({0, 0, 7}, {{1, 9}}), {2, 8, 7},
       {{1, 9}}},
  };
  physics->solid.formulation = 0;
  physics->maxPhysicsOrder = qbtest::alphaBetaOf({1, 5}, {{0, 2}, {1, 3}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyAlphaBeta target = c.start;
    physics->getFacetFields_Assembly(target);
    EXPECT_EQ(target.alphaB, c.alphaB);
    EXPECT_EQ(target.beta, c.beta);
    const qbtest::AllocationWatch watch;
    physics->getFacetFields_Assembly(target);
    EXPECT_EQ(watch.count(), 0u);
    EXPECT_EQ(target.alphaB, c.alphaB);
  }
}

TEST_F(SLPhysicsObject, PreAssemblyFacetOrderNeedsTheDisplacementFirst) {
  physics->maxPhysicsOrder = qbtest::alphaBetaOf({2, 3});
  physics->tensorFld.resize(2);
  physics->tensorFld[0].pFld = pf_Disp;
  physics->tensorFld[1].pFld = pf_Vel;
  PhyAlphaBeta facet;
  physics->getFacetFields_PreAssembly(facet);
  EXPECT_EQ(facet.alphaB, (std::vector<int>{3, 4}));

  physics->tensorFld[0].pFld = pf_Vel;
  QB_EXPECT_FATAL(physics->getFacetFields_PreAssembly(facet),
                  "displacement is not the zeros term in solid formulation!\n");
  physics->tensorFld.clear();
  QB_EXPECT_FATAL(physics->getFacetFields_PreAssembly(facet),
                  "displacement is not the zeros term in solid formulation!\n");
}

// ---- stiffness, compliance and the laws on plain tensors ----

TEST_F(SLPhysicsObject, StiffnessKeyByPlaneModeAndDimension) {
  const Isotropic m = kSteelLike;
  const double l = m.lambda(), g = m.mu();
  const double planeStress = m.E / (1.0 - m.nu * m.nu);
  struct Case {
    int d, pm;
    int dimensionOfTensor;
    double c00, c01, cShear;  // (0,0), (0,1), last diagonal entry
  };
  const std::vector<Case> cases = {
      {2, slpm_planeStrain, 3, l + 2 * g, l, g},
      {2, slpm_planeStress, 3, planeStress, m.nu * planeStress, g},
      {3, slpm_3D, 6, l + 2 * g, l, g},
      {1, slpm_1D, 1, m.E, m.E, m.E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("d " + std::to_string(c.d) + " pm " + std::to_string(c.pm));
    makeRun(c.d);
    addIsotropic(1, m, c.pm);
    int sym = -1, pm = -1;
    double rho = 0, E = 0, nu = 0;
    vTensor<double> C, S;
    EXPECT_EQ(physics->getStiffness(-1, descriptorOf(1), crds, sym, pm, C, S, rho, E, nu, true,
                                    true),
              c.d);
    EXPECT_EQ(sym, 0);
    EXPECT_EQ(pm, c.pm);
    EXPECT_EQ(rho, m.rho);
    EXPECT_EQ(E, m.E);
    EXPECT_EQ(nu, m.nu);
    const int n = c.dimensionOfTensor;
    ASSERT_EQ(C.numComponents() >= n, true);
    EXPECT_NEAR(C(0, 0), c.c00, 1e-12);
    if (n > 1) {
      EXPECT_NEAR(C(0, 1), c.c01, 1e-12);
    }
    EXPECT_NEAR(C(n - 1, n - 1), c.cShear, 1e-12);
    // The compliance is the inverse of the stiffness.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double p = 0.0;
        for (int k = 0; k < n; ++k) p += C(i, k) * S(k, j);
        EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-12);
      }
    // The override of the base operation gives the same stiffness.
    vTensor<double> viaBase;
    physics->getStiffness(descriptorOf(1), crds, viaBase);
    EXPECT_EQ(qbtest::componentsOf(viaBase), qbtest::componentsOf(C));
  }
}

TEST_F(SLPhysicsObject, StiffnessEdgeCasesAndRefusals) {
  // A 3-D material on a 2-D run gives the stored 3-D tensor, and the run's dimension.
  makeRun(2);
  PhyMatPtData& stored = sub->matPtDatabase->matDatabase[descriptorOf(1)];
  stored.flags[SLPlaneM].setOrderType(0, tenFULL);
  stored.flags[SLPlaneM]() = slpm_3D;
  stored.flags[SLLocAxes].setOrderType(0, tenFULL);
  stored.flags[SLLocAxes]() = 0;
  stored.properties[SL_rho0] = qbtest::scalarOf(1.0);
  stored.properties[SL_E] = qbtest::scalarOf(1.0);
  stored.properties[SL_nu] = qbtest::scalarOf(0.25);
  stored.properties[StfCrt3D] = qbtest::symmetricOf({{7}, {1, 7}, {1, 1, 7}, {0, 0, 0, 3},
                                                      {0, 0, 0, 0, 3}, {0, 0, 0, 0, 0, 3}});
  int sym = 0, pm = 0;
  double rho = 0, E = 0, nu = 0;
  vTensor<double> C, S;
  EXPECT_EQ(physics->getStiffness(-1, descriptorOf(1), crds, sym, pm, C, S, rho, E, nu, true,
                                  false),
            2);
  EXPECT_EQ(qbtest::componentsOf(C), qbtest::componentsOf(stored.properties[StfCrt3D]));
  // The compliance, not stored, is not looked up unless wanted.
  EXPECT_TRUE(S.isEmpty());

  // Any plane mode but plane strain in 2-D reads the plane-stress tensors (here anti-plane shear,
  // whose set-up builds none: the stored one is read).
  makeRun(2);
  addIsotropic(1, kSteelLike, slpm_antiPlane);
  sub->matPtDatabase->matDatabase[descriptorOf(1)].properties[StfCrt2Ds] =
      qbtest::symmetricOf({{4}, {1, 4}, {0, 0, 2}});
  EXPECT_EQ(physics->getStiffness(-1, descriptorOf(1), crds, sym, pm, C, S, rho, E, nu, true,
                                  false),
            2);
  EXPECT_EQ(pm, slpm_antiPlane);
  EXPECT_EQ(C(0, 0), 4.0);
  EXPECT_EQ(C(2, 2), 2.0);

  // An isotropic bar without the 1-D stiffness wanted: 1, no tensors.
  makeRun(1);
  addIsotropic(1, kSteelLike, slpm_1D);
  C = vTensor<double>();
  EXPECT_EQ(physics->getStiffness(-1, descriptorOf(1), crds, sym, pm, C, S, rho, E, nu, false,
                                  true),
            1);
  EXPECT_TRUE(C.isEmpty());
  EXPECT_EQ(E, kSteelLike.E);

  // A 3-D run accepts only the 3-D setting.
  makeRun(3);
  addIsotropic(1, kSteelLike, slpm_3D);
  sub->matPtDatabase->matDatabase[descriptorOf(1)].flags[SLPlaneM]() = slpm_planeStrain;
  QB_EXPECT_FATAL(physics->getStiffness(-1, descriptorOf(1), crds, sym, pm, C, S, rho, E, nu,
                                        true, false),
                  "invalid crdSpaceDim or plane mode\n");

  // An anisotropic material in anti-plane shear.
  makeRun(2);
  addIsotropicAsOrthotropic(1, kSteelLike, 2);
  sub->matPtDatabase->matDatabase[descriptorOf(1)].flags[SLPlaneM]() = slpm_antiPlane;
  QB_EXPECT_FATAL(physics->getStiffness(-1, descriptorOf(1), crds, sym, pm, C, S, rho, E, nu,
                                        true, false),
                  "Add capability to read anisotropic stiffness for anti-plane shear\n");
}

// sigma = lambda tr(eps) I + 2 mu eps, written out.
vTensor<double> isotropicStress(const vTensor<double>& eps, const Isotropic& m, int d) {
  double trace = 0.0;
  for (int i = 0; i < d; ++i) trace += eps(i, i);
  vTensor<double> s;
  s.setOrderDimType(2, d, tenSYM);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j <= i; ++j) s(i, j) = 2.0 * m.mu() * eps(i, j) + (i == j ? m.lambda() * trace : 0.0);
  return s;
}

TEST_F(SLPhysicsObject, StressFromStrainAndBackIsotropicAndOrthotropicAgree) {
  const Isotropic m = kSteelLike;
  for (int d : {2, 3}) {
    SCOPED_TRACE("d " + std::to_string(d));
    makeRun(d);
    addIsotropic(1, m, d == 2 ? slpm_planeStrain : slpm_3D);
    addIsotropicAsOrthotropic(2, m, d);
    const vTensor<double> eps =
        d == 2 ? qbtest::symmetricOf({{0.01, 0.0}, {0.003, -0.02}})
               : qbtest::symmetricOf({{0.01, 0, 0}, {0.003, -0.02, 0}, {-0.004, 0.006, 0.015}});
    const vTensor<double> truth = isotropicStress(eps, m, d);
    for (int flag : {1, 2}) {
      SCOPED_TRACE("descriptor " + std::to_string(flag));
      vTensor<double> stress, back;
      physics->stressFromStrain(descriptorOf(flag), crds, -1, eps, stress);
      ASSERT_EQ(stress.numComponents(), truth.numComponents());
      for (int i = 0; i < d; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_NEAR(stress(i, j), truth(i, j), 1e-14);
      physics->strainFromStress(descriptorOf(flag), crds, -1, stress, back);
      for (int i = 0; i < d; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_NEAR(back(i, j), eps(i, j), 1e-15);
    }
  }
}

TEST_F(SLPhysicsObject, AntiPlaneAndDamageRefusalsOfThePlainLaws) {
  makeRun(2);
  addIsotropic(1, kSteelLike, slpm_antiPlane);
  addIsotropicAsOrthotropic(2, kSteelLike, 2);
  // Anti-plane strain of an isotropic material: sigma_i = mu eps_i.
  const vTensor<double> shear = qbtest::vectorOf({0.01, -0.02});
  vTensor<double> stress;
  physics->stressFromStrain(descriptorOf(1), crds, -1, shear, stress);
  EXPECT_NEAR(stress(0), kSteelLike.mu() * 0.01, 1e-15);
  EXPECT_NEAR(stress(1), -kSteelLike.mu() * 0.02, 1e-15);
  QB_EXPECT_FATAL(physics->stressFromStrain(descriptorOf(2), crds, -1, shear, stress),
                  "Anisotropic formulation not implemented for anti-shear\n");
  run->physicsTypes = {pt_SL, 6};
  QB_EXPECT_FATAL(physics->strainFromStress(descriptorOf(1), crds, -1, shear, stress),
                  "Need to update the function to compute strain from stress for a model with "
                  "damage.\n");
}

TEST_F(SLPhysicsObject, StressDivergenceIsTheNavierOperator) {
  const Isotropic m = kSteelLike;
  // H(i, j, k) = d2 u_i / dx_j dx_k, symmetric in (j, k).
  const auto H = qbtest::thirdOrderOf(2, 2, 2, [](int i, int j, int k) {
    const double v[2][3] = {{1.0, -2.0, 0.5}, {0.25, 3.0, -1.5}};  // (00, 01, 11)
    return v[i][j + k];
  });
  // div sigma_i = mu Lap u_i + (lambda + mu) d_i (div u).
  std::array<double, 2> truth{};
  for (int i = 0; i < 2; ++i) {
    double lap = H(i, 0, 0) + H(i, 1, 1), gradDiv = H(0, 0, i) + H(1, 1, i);
    truth[i] = m.mu() * lap + (m.lambda() + m.mu()) * gradDiv;
  }
  makeRun(2);
  addIsotropic(1, m, slpm_planeStrain);
  addIsotropicAsOrthotropic(2, m, 2);
  for (int flag : {1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(flag));
    vTensor<double> div;
    physics->stressDivergenceAt(descriptorOf(flag), crds, -1, H, div);
    EXPECT_NEAR(div(0), truth[0], 1e-12);
    EXPECT_NEAR(div(1), truth[1], 1e-12);
  }
  vTensor<double> div;
  physics->solid.antiPlaneShear = true;
  QB_EXPECT_FATAL(physics->stressDivergenceAt(descriptorOf(2), crds, -1, H, div),
                  "Need to implement Stress Div from Grad2 U for anisotropic anti-plane shear\n");
  physics->solid.antiPlaneShear = false;
  run->physicsTypes = {pt_SL, 6};
  QB_EXPECT_FATAL(physics->stressDivergenceAt(descriptorOf(1), crds, -1, H, div),
                  "Function must be updated\n");
}

// ---- wave speeds, damping, impedances ----

TEST_F(SLPhysicsObject, WaveSpeedsAndImpedances) {
  const Isotropic m = kSteelLike;
  makeRun(2);
  addIsotropic(1, m, slpm_planeStrain);
  EXPECT_NEAR(physics->computeDilatationalSpeedAt(descriptorOf(1), crds, -1), m.cd(), 1e-14);
  EXPECT_NEAR(physics->computeShearSpeedAt(descriptorOf(1), crds, -1), m.cs(), 1e-14);
  EXPECT_NEAR(physics->getWaveSpeed(descriptorOf(1), crds, -1), m.cd(), 1e-14);

  PhyImpedanceData data;
  physics->getImpedanceData(descriptorOf(1), crds, 0, data);
  EXPECT_TRUE(data.keyA.matches(pf_StrsL, Val));
  EXPECT_TRUE(data.keyB.matches(pf_Vel, Val));
  using Triples = std::vector<std::array<int, 3>>;
  EXPECT_EQ(data.componentsA, (Triples{{0, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(data.componentsB, (Triples{{0, 0, 0}, {1, 0, 0}}));
  ASSERT_EQ(data.impedances.size(), 2u);
  EXPECT_NEAR(data.impedances[0], m.rho * m.cd(), 1e-14);
  EXPECT_NEAR(data.impedances[1], m.rho * m.cs(), 1e-14);

  // Anti-plane shear: the shear speed everywhere, one impedance.
  physics->solid.antiPlaneShear = true;
  EXPECT_NEAR(physics->getWaveSpeed(descriptorOf(1), crds, -1), m.cs(), 1e-14);
  physics->getImpedanceData(descriptorOf(1), crds, 0, data);
  EXPECT_EQ(data.componentsA, (Triples{{0, 0, 0}}));
  EXPECT_EQ(data.componentsB, (Triples{{0, 0, 0}}));
  ASSERT_EQ(data.impedances.size(), 1u);
  EXPECT_NEAR(data.impedances[0], m.rho * m.cs(), 1e-14);
  QB_EXPECT_FATAL(physics->computeDilatationalSpeedAt(descriptorOf(1), crds, -1),
                  "This function should not be called for anti-plane shear\n");
  physics->solid.antiPlaneShear = false;

  // 3-D: one normal and two tangential impedances.
  makeRun(3);
  addIsotropic(1, m, slpm_3D);
  physics->getImpedanceData(descriptorOf(1), crds, 0, data);
  EXPECT_EQ(data.componentsA, (Triples{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}));
  ASSERT_EQ(data.impedances.size(), 3u);
  EXPECT_NEAR(data.impedances[2], m.rho * m.cs(), 1e-14);

  // An anisotropic material has no stored shear speed: asking for it stops naming it.
  makeRun(2);
  addIsotropicAsOrthotropic(2, m, 2);
  EXPECT_NEAR(physics->computeDilatationalSpeedAt(descriptorOf(2), crds, -1), m.cd(), 1e-12);
  QB_EXPECT_FATAL(physics->computeShearSpeedAt(descriptorOf(2), crds, -1),
                  "the solid material of descriptor " + textOf(descriptorOf(2)) +
                      " has no value 6\n");
}

// Voigt position of the index pair (i, j): 2-D (11, 22, 12), 3-D (11, 22, 33, 23, 13, 12).
int voigtOf(int i, int j, int d) {
  if (i == j) return i;
  if (d == 2) return 2;
  return 6 - (i + j); // 23 -> 3, 13 -> 4, 12 -> 5
}

// C'_ijkl = R_ia R_jb R_kc R_ld C_abcd, through the four-index form of the Voigt matrix.
double rotatedEntry(const vTensor<double>& C, const std::vector<std::vector<double>>& R, int d,
                    int i, int j, int k, int l) {
  double sum = 0.0;
  for (int a = 0; a < d; ++a)
    for (int b = 0; b < d; ++b)
      for (int c = 0; c < d; ++c)
        for (int e = 0; e < d; ++e)
          sum += R[i][a] * R[j][b] * R[k][c] * R[l][e] *
                 C(voigtOf(a, b, d), voigtOf(c, e, d));
  return sum;
}

TEST_F(SLPhysicsObject, InterfaceSidesTakeTheirMaterialAtThePoint) {
  const Isotropic m = kSteelLike;
  struct Case {
    int d, pm;
  };
  for (const Case c : {Case{2, slpm_planeStrain}, Case{2, slpm_planeStress}, Case{3, slpm_3D},
                       Case{1, slpm_1D}}) {
    SCOPED_TRACE("d " + std::to_string(c.d) + " pm " + std::to_string(c.pm));
    makeRun(c.d);
    addIsotropic(4, m, c.pm);
    SLInterfaceStarData record;
    SLInterfaceSideData& side = record.sides[1];
    side.owner = &record;
    EXPECT_FALSE(side.materialSet);
    physics->setInterfaceSideData(1, descriptorOf(4), crds, side);
    EXPECT_TRUE(side.materialSet);
    EXPECT_TRUE(side.materialDescriptor == descriptorOf(4));
    EXPECT_EQ(side.rho, m.rho);
    EXPECT_EQ(side.E, m.E);
    EXPECT_EQ(side.nu, m.nu);
    EXPECT_EQ(side.planeMode, c.pm);
    EXPECT_EQ(side.anisotropic, 0);
    // An isotropic stiffness stays as the material gives it.
    vTensor<double> cartesian;
    physics->getStiffness(descriptorOf(4), crds, cartesian);
    ASSERT_NE(side.stiffness, nullptr);
    EXPECT_EQ(qbtest::componentsOf(*side.stiffness), qbtest::componentsOf(cartesian));
  }
}

TEST_F(SLPhysicsObject, AnisotropicInterfaceSidesTurnTheirStiffnessIntoTheFacetFrame) {
  for (int d : {2, 3}) {
    SCOPED_TRACE("d " + std::to_string(d));
    makeRun(d);
    const vTensor<double> constants =
        d == 2 ? qbtest::vectorOf({5.0, 2.0, 1.0, 0.7})
               : qbtest::vectorOf({5.0, 3.0, 2.0, 1.0, 0.8, 0.6, 0.9, 0.7, 0.5});
    addMaterial(6, {{SLPlaneM, d == 2 ? slpm_planeStrain : slpm_3D}, {SLLocAxes, 1},
                    {SLE2SParaT, 1}},
                {{SL_rho0, qbtest::scalarOf(2.5)}, {SL_E2SPara, constants}});
    // The Cartesian stiffness the database built from the constants.
    vTensor<double> C;
    physics->getMaterialTensor(descriptorOf(6), crds, -1, d == 2 ? StfCrt2Dn : StfCrt3D, C);
    ASSERT_NE(C(0, 0), C(1, 1)) << "the material must tell the axes apart";

    SLInterfaceStarData record;
    const double a = 0.6, b = 0.8;
    if (d == 2)
      record.rotation = {{a, b}, {-b, a}};
    else
      record.rotation = {{a, b, 0.0}, {0.0, 0.0, 1.0}, {b, -a, 0.0}};
    SLInterfaceSideData& side = record.sides[0];
    side.owner = &record;
    physics->setInterfaceSideData(0, descriptorOf(6), crds, side);
    EXPECT_EQ(side.anisotropic, 1);
    EXPECT_EQ(side.rho, 2.5);
    EXPECT_TRUE(side.materialSet);
    const vTensor<double>& local = *side.stiffness;
    for (int i = 0; i < d; ++i)
      for (int j = i; j < d; ++j)
        for (int k = 0; k < d; ++k)
          for (int l = k; l < d; ++l)
            EXPECT_NEAR(local(voigtOf(i, j, d), voigtOf(k, l, d)),
                        rotatedEntry(C, record.rotation, d, i, j, k, l), 1e-12)
                << i << j << k << l;
    // Without the facet's frame the stiffness cannot be turned.
    SLInterfaceStarData noFrame;
    noFrame.sides[0].owner = &noFrame;
    QB_EXPECT_FATAL(physics->setInterfaceSideData(0, descriptorOf(6), crds, noFrame.sides[0]),
                    "an anisotropic interface side needs the facet's local frame\n");
  }
}

// The coordinate-dependent material: E = 2 + x, rho = 3 + y, nu = 0.25.
class LinearMaterialFunction : public CrdDependentFunc {
public:
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override {
    values = {2.0 + x[0], 3.0 + x[1], 0.25};
  }
  void derivative(const std::vector<double>&, std::vector<double>& values, int, int) override {
    values.clear();
  }
};

TEST_F(SLPhysicsObject, MaterialScalarsFromTheDatabaseAndFromTheMaterialFunction) {
  makeRun(2);
  addIsotropic(1, kSteelLike, slpm_planeStrain);
  addIsotropic(1002, kSteelLike, slpm_planeStrain);
  crds.setCartesianCrd(std::vector<double>{0.5, 2.0, 0.0});
  // Without a material function every descriptor reads the database.
  for (int flag : {1, 1002}) {
    EXPECT_EQ(computePhysicsScalarValue0(*physics, descriptorOf(flag), crds, -1), kSteelLike.rho);
    EXPECT_EQ(computePhysicsScalarValue(*physics, descriptorOf(flag), crds, -1), kSteelLike.E);
    EXPECT_EQ(computePhysicsScalarValue3(*physics, descriptorOf(flag), crds, -1), kSteelLike.nu);
  }
  run->g_inhomogeneousFunctionEvaluatorPtr = std::make_unique<LinearMaterialFunction>();
  EXPECT_DOUBLE_EQ(computePhysicsScalarValue0(*physics, descriptorOf(1002), crds, -1), 5.0);
  EXPECT_DOUBLE_EQ(computePhysicsScalarValue(*physics, descriptorOf(1002), crds, -1), 2.5);
  EXPECT_DOUBLE_EQ(computePhysicsScalarValue3(*physics, descriptorOf(1002), crds, -1), 0.25);
  EXPECT_EQ(computePhysicsScalarValue(*physics, descriptorOf(1), crds, -1), kSteelLike.E);
  // The speeds of such a point follow its own values, not the stored ones.
  const Isotropic local{2.5, 0.25, 5.0};
  EXPECT_NEAR(physics->computeDilatationalSpeedAt(descriptorOf(1002), crds, -1), local.cd(), 1e-14);
  EXPECT_NEAR(physics->computeShearSpeedAt(descriptorOf(1002), crds, -1), local.cs(), 1e-14);
  EXPECT_NEAR(physics->computeShearSpeedAt(descriptorOf(1), crds, -1), kSteelLike.cs(), 1e-14);
  run->g_inhomogeneousFunctionEvaluatorPtr.reset();

  // A descriptor the database lacks: the value stops naming descriptor and key.
  QB_EXPECT_FATAL(computePhysicsScalarValue(*physics, descriptorOf(7), crds, -1),
                  "the material of descriptor " + textOf(descriptorOf(7)) +
                      " has no value of key 2\n");
}

TEST_F(SLPhysicsObject, RepeatedMaterialLookupsAllocateNothing) {
  const Isotropic m = kSteelLike;
  addIsotropic(1, m, slpm_planeStrain);
  addIsotropic(2, {4.0, 0.2, 1.0}, slpm_planeStress);
  // First look-ups shape the physics' work tensors.
  for (int flag : {1, 2}) {
    physics->computeDilatationalSpeedAt(descriptorOf(flag), crds, 0);
    computePhysicsScalarValue0(*physics, descriptorOf(flag), crds, 0);
    computePhysicsScalarValue(*physics, descriptorOf(flag), crds, 0);
    computePhysicsScalarValue3(*physics, descriptorOf(flag), crds, 0);
    physics->getMaterialFlag(descriptorOf(flag), SLLocAxes);
    physics->getMaterialFlag(descriptorOf(flag), SLPlaneM);
  }
  double cd = 0.0, rho = 0.0, E = 0.0, nu = 0.0;
  int pm = -1;
  const GPDescriptor first = descriptorOf(1), second = descriptorOf(2);
  {
    const qbtest::AllocationWatch watch;
    for (int repeat = 0; repeat < 3; ++repeat) {
      cd = physics->computeDilatationalSpeedAt(first, crds, 0);
      rho = computePhysicsScalarValue0(*physics, first, crds, 0);
      E = computePhysicsScalarValue(*physics, second, crds, 0);
      nu = computePhysicsScalarValue3(*physics, first, crds, 0);
      pm = physics->getMaterialFlag(second, SLPlaneM);
    }
    EXPECT_EQ(watch.count(), 0u);
  }
  // The answers are those of the database.
  EXPECT_NEAR(cd, m.cd(), 1e-14);
  EXPECT_EQ(rho, m.rho);
  EXPECT_EQ(E, 4.0);
  EXPECT_EQ(nu, m.nu);
  EXPECT_EQ(pm, slpm_planeStress);
  vTensor<double> shaped = qbtest::vectorOf({1, 2});
  EXPECT_TRUE(physics->getMatDBScalar(descriptorOf(2), crds, 0, SL_nu, shaped, 0, 0));
  EXPECT_EQ(shaped.getOrder(), 0);
  EXPECT_EQ(shaped(), 0.2);
  // A value the material lacks is not found.
  EXPECT_FALSE(physics->getMatDBScalar(descriptorOf(2), crds, 0, SL_ReactionParas, shaped, 0, 0));
}

// Every element of a patch has a physics of its own: its first look-ups of a descriptor's scalars
// and flags allocate nothing when the targets have their shape, and answer what the database holds.
TEST_F(SLPhysicsObject, FirstMaterialLookupsOfANewElementsPhysicsAllocateNothing) {
  const Isotropic other{4.0, 0.2, 1.0};
  addIsotropic(1, kSteelLike, slpm_planeStrain);
  addIsotropic(2, other, slpm_planeStress);
  const GPDescriptor descriptors[2] = {descriptorOf(1), descriptorOf(2)};
  vTensor<double> value = qbtest::scalarOf(-1.0);
  vTensor<int> flag;
  flag.setOrderType(0, tenFULL);
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    auto fresh = std::make_unique<SLPhysics>();
    fresh->subConfigIndex = 0;
    fresh->peParent = &element;
    const GPDescriptor& desc = descriptors[e % 2];
    const Isotropic& expected = e % 2 == 0 ? kSteelLike : other;
    std::array<double, 3> read{};
    std::array<bool, 5> found{};
    int pm = -1, axes = -1;
    std::size_t count = 0;
    {
      const qbtest::AllocationWatch watch;
      found[0] = fresh->getMatDBScalar(desc, crds, 0, SL_E, value, 0, 0);
      read[0] = value();
      found[1] = fresh->getMatDBScalar(desc, crds, 0, SL_nu, value, 0, 0);
      read[1] = value();
      found[2] = fresh->getMatDBScalar(desc, crds, 0, SL_rho0, value, 0, 0);
      read[2] = value();
      found[3] = fresh->getMatFlags(desc, 0, SLPlaneM, flag);
      pm = flag();
      found[4] = fresh->getMatFlags(desc, 0, SLLocAxes, flag);
      axes = flag();
      count = watch.count();
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(found, (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(read, (std::array<double, 3>{expected.E, expected.nu, expected.rho}));
    EXPECT_EQ(pm, e % 2 == 0 ? slpm_planeStrain : slpm_planeStress);
    EXPECT_EQ(axes, 0);
  }
  // A target of another shape is reshaped to the scalar.
  vTensor<double> shaped = qbtest::vectorOf({1, 2, 3});
  EXPECT_TRUE(physics->getMatDBScalar(descriptors[1], crds, 0, SL_E, shaped, 0, 0));
  EXPECT_EQ(shaped.getOrder(), 0);
  EXPECT_EQ(shaped(), other.E);
}

TEST_F(SLPhysicsObject, ViscousDampingByTheRunsOption) {
  makeRun(2);
  addMaterial(1, {{SLPlaneM, slpm_planeStrain}},
              {{SL_rho0, qbtest::scalarOf(1.0)}, {SL_E, qbtest::scalarOf(1.0)},
               {SL_nu, qbtest::scalarOf(0.25)}, {SL_dampingCoef, qbtest::scalarOf(0.7)}});
  run->pdePseudoTimeMngr.visousDampingPara0 = 0.125;
  struct Case {
    VisDmpT option;
    int dampingForm;
    double expected;
  };
  const std::vector<Case> cases = {
      {vdmp_unspecified, 0, 0.0}, {vdmp_unspecified, 1, 0.7}, {vdmp_off, 0, 0.0},
      {vdmp_off, 1, 0.7},         {vdmp_const, 0, 0.125},     {vdmp_const, 1, 0.125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("option " + std::to_string(c.option) + " form " + std::to_string(c.dampingForm));
    run->pdePseudoTimeMngr.visDmpT = c.option;
    setOption(2, c.dampingForm);
    EXPECT_EQ(physics->getViscousDampingAt(descriptorOf(1), crds, -1), c.expected);
  }
  // While a wave-slab instant is active every option reads the material, by the form's flag.
  qbtest::TestSlabInstant instant;
  run->slabInstant = &instant;
  run->ownsSlabInstant = false;
  for (int form : {0, 1}) {
    setOption(2, form);
    for (VisDmpT option : {vdmp_off, vdmp_const, static_cast<VisDmpT>(3)}) {
      run->pdePseudoTimeMngr.visDmpT = option;
      EXPECT_EQ(physics->getViscousDampingAt(descriptorOf(1), crds, -1), form == 0 ? 0.0 : 0.7);
    }
  }
  run->slabInstant = nullptr;
  run->pdePseudoTimeMngr.visDmpT = static_cast<VisDmpT>(3);
  QB_EXPECT_ECHO_THEN_FATAL(physics->getViscousDampingAt(descriptorOf(1), crds, -1),
                            "viscous damping option phyConf->pdePseudoTimeMngr.visDmpT\t3\t not "
                            "implemented\n",
                            "Invalid option\n");
}

// ---- material look-ups of the physics ----

TEST_F(SLPhysicsObject, MaterialLookupsDoNotInsert) {
  makeRun(2);
  addIsotropic(1, kSteelLike, slpm_planeStrain);
  vTensor<double> value;
  EXPECT_TRUE(physics->getMatDBScalarPhysics(descriptorOf(1), crds, 0, SL_E, value, 0, 0));
  EXPECT_EQ(value(), kSteelLike.E);
  EXPECT_FALSE(physics->getMatDBScalarPhysics(descriptorOf(1), crds, 0, SL_ReactionParas, value,
                                              0, 0));
  EXPECT_FALSE(physics->getMatDBScalarPhysics(descriptorOf(4), crds, 0, SL_E, value, 0, 0));
  vTensor<int> flag;
  EXPECT_TRUE(physics->getMatFlagsPhysics(descriptorOf(1), 0, 0, nullptr, SLPlaneM, flag));
  EXPECT_EQ(flag(), slpm_planeStrain);
  EXPECT_EQ(sub->matPtDatabase->matDatabase.size(), 1u);
  EXPECT_EQ(sub->matPtDatabase->matDatabase.at(descriptorOf(1)).properties.count(SL_ReactionParas),
            0u);
  QB_EXPECT_FATAL(physics->getMatFlagsPhysics(descriptorOf(4), 0, 0, nullptr, SLPlaneM, flag),
                  "the solid material of descriptor " + textOf(descriptorOf(4)) +
                      " has no flag 0\n");
}

}  // namespace
