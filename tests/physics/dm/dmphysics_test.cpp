// The damage physics on an element that also carries a solid: the source and its Jacobian entries
// (each derivative against central differences of the damage model in the stored strain or stress
// component, chained through known derivative rows), the solid inputs by plane mode and their
// stops, the star value by upwinding in time, the inflow filters, BDM unclamped, the initial
// value, the wave speed, the material queries and the formulation code.
#include "physics/dm/dmphysics.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "functions/functionsplicetable.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/dm/dmsubconfig.h"
#include "physics/dm/phydamage.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "support/testsupport.h"
#include "support/physics/materialsolid.h"
#include "tensor/phydtensor.h"
#include "tensor/tensorops.h"

namespace {

using namespace qb;

const PhyFldC kStrain(pf_StrnL, Val);
const PhyFldC kElastic(pf_StrsElasL, Val);
const PhyFldC kKappa(pf_BDKappa, Val);
const PhyFldC kSource(pf_BDKappa, Src);
const PhyFldC kStar(pf_BDKappa, Star);
const PhyFldC kDamage(pf_BDM, Val);
constexpr int kCoefficients = 4;
using Row = std::array<double, kCoefficients>;

vTensor<double> sym2(double xx, double xy, double yy) {
  vTensor<double> t;
  t.setOrderDimType(2, 2, tenSYM);
  t(0, 0) = xx;
  t(1, 0) = xy;
  t(1, 1) = yy;
  return t;
}

DamageParaFlag strainBlock() {
  DamageParaFlag b;
  b.flags[dft_kappaFT] = kft_trace;
  b.paras[dpt_cBrittleness] = 0.02;
  b.paras[dpt_strainThreshold] = 0.001;
  b.paras[dpt_tau] = 2.0;
  b.paras[dpt_aH] = 3.0;
  return b;
}

DamageParaFlag stressBlock() {
  DamageParaFlag b;
  b.flags[dft_kappaFT] = kft_strsMaxTensile;
  b.paras[dpt_cohesion_stress] = 2.0;
  b.paras[dpt_frictionAngle] = 30.0;
  b.paras[dpt_kappaFmin] = 0.0;
  b.paras[dpt_kappaFmax] = 4.0;
  b.paras[dpt_tau] = 2.0;
  b.paras[dpt_aH] = 3.0;
  return b;
}

class DamagePhysicsTest : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    fillPhyComputeTables();
    installPhySubConfigs();
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());

    previous = phyConf;
    run = std::make_unique<PhyConfig>();
    run->coordMng.setUp(true, 3, 2);  // x, y and time
    run->physicsTypes = {pt_SL, pt_DM};
    auto* solidSub = new SLSubConfig(0);
    solidSub->pConf = run.get();
    solidSub->physics_options.resize(3);
    solidSub->physics_options = 0;
    run->subConf.emplace_back(solidSub);
    sub = new DMSubConfig();
    sub->pConf = run.get();
    sub->physics_options.resize(1);
    sub->physics_options = 0;
    run->subConf.emplace_back(sub);
    run->numConfig = 2;
    run->physicsType2SubConfig = {{pt_SL, 0}, {pt_DM, 1}};
    run->functionSpliceTable = std::make_unique<FunctionSpliceTable>(0.01, 0.01, 1);
    run->functionSpliceTable->setUp();
    qbtest::configureFromDefaultFile(sub->damage().regularization);
    sub->damage().blocks[-1] = strainBlock();
    phyConf = run.get();

    solid = new qbtest::MaterialSolid;
    physics = new DMPhysics;
    physics->subConfigIndex = 1;
    element.physics = {solid, physics};
    element.numPhysics = 2;
    element.descProp.subConfs = {{0, pt_SL}, {1, pt_DM}};
    solid->peParent = &element;
    physics->peParent = &element;
    element.geomPropBase.crdDim = 3;
    crds.setCartesianCrd(std::vector<double>{0.25, 0.5, 0.1});
  }
  void TearDown() override {
    phyConf = previous;
    resetVoigtIndexMaps();
  }

  // The interior values of a point: the strain and elastic stress (flat xx, xy, yy) and kappa,
  // with their rows over kCoefficients coefficients when asked.
  void fill(bool withRows) {
    fv = PhyFieldVals();
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
    fv.cVal.getFieldValue(kStrain, -1) = sym2(strain[0], strain[1], strain[2]);
    fv.cVal.getFieldValue(kElastic, -1) = sym2(stress[0], stress[1], stress[2]);
    vTensor<double>& k = fv.cVal.getFieldValue(kKappa, -1);
    k.setOrderType(0, tenFULL);
    k() = kappa;
    if (!withRows) return;
    setRows(kStrain, strainRows);
    setRows(kElastic, stressRows);
    setRows(kKappa, {kappaRow});
  }
  void setRows(const PhyFldC& key, const std::vector<Row>& rows) {
    const vTensor<double>& v = fv.cVal.getFieldValue(key, -1);
    dTensor& dv = fv.cVal.getFieldDValue(key, -1, -1);
    dv.reset();
    dv.setShapeFromTensor(v);
    blitz::Array<double, 1> row(kCoefficients);
    for (std::size_t q = 0; q < rows.size(); ++q) {
      for (int i = 0; i < kCoefficients; ++i) row(i) = rows[q][static_cast<std::size_t>(i)];
      dv.setComponentFrom(static_cast<int>(q), row, 0, kCoefficients);
    }
  }
  std::vector<double> sourceRow() {
    dTensor& dv = fv.cVal.getFieldDValue(kSource, -1, -1);
    if (dv.state != 2) return {};
    std::vector<double> r;
    for (int i = 0; i < kCoefficients; ++i) r.push_back(dv.tensor[0](i));
    return r;
  }
  void source(bool withRows) {
    ValDValReq req;
    req.value = true;
    req.derivative = withRows;
    CellBasisValues shapes;
    physics->Compute_SourceTerm(crds, fv, shapes, -1, req, 0, intSAssembly, FacetCrdFlags());
  }

  DamageElasticConstants planeStrain() const {
    const double E = 200.0, nu = 0.25;
    DamageElasticConstants k;
    k.E = E;
    k.nu = nu;
    k.C11 = (1 - nu) * E / ((1 + nu) * (1 - 2 * nu));
    k.mu = E / (2 * (1 + nu));
    k.C12 = nu * E / ((1 + nu) * (1 - 2 * nu));
    return k;
  }
  // kappaS of the model at the given strain (or stress) and kappa, without tangents.
  double modelSource(const vTensor<double>& t, double k, bool stressDriven) {
    DamagePointValue v;
    const PhyDamage& d = sub->damage();
    if (stressDriven)
      d.computeKappaSourceStress(d.blocks.begin()->second, k, t, false,
                                 *run->functionSpliceTable, crds, v);
    else
      d.computeKappaSourceStrain(d.blocks.begin()->second, k, t, false, planeStrain(), crds, v);
    return v.value;
  }
  // The expected row of kappaS: central differences in kappa and in each stored component (one
  // variable each), chained through the rows; the solid's components only when coupled.
  std::vector<double> expectedRow(bool stressDriven, bool coupled) {
    const double h = 1e-7;
    const vTensor<double> base =
        stressDriven ? sym2(stress[0], stress[1], stress[2]) : sym2(strain[0], strain[1], strain[2]);
    const double scale = stressDriven ? 1.0 : 0.01;  // perturbation relative to the values
    std::vector<double> row(kCoefficients, 0.0);
    const double byKappa =
        (modelSource(base, kappa + h, stressDriven) - modelSource(base, kappa - h, stressDriven)) /
        (2 * h);
    for (int i = 0; i < kCoefficients; ++i) row[i] += byKappa * kappaRow[i];
    if (!coupled) return row;
    const std::vector<Row>& rows = stressDriven ? stressRows : strainRows;
    for (int q = 0; q < 3; ++q) {
      vTensor<double> up = base, down = base;
      up[q] += h * scale;
      down[q] -= h * scale;
      const double d = (modelSource(up, kappa, stressDriven) -
                        modelSource(down, kappa, stressDriven)) /
                       (2 * h * scale);
      for (int i = 0; i < kCoefficients; ++i) row[i] += d * rows[q][i];
    }
    return row;
  }

  std::unique_ptr<PhyConfig> run;
  PhyConfig* previous = nullptr;
  DMSubConfig* sub = nullptr;
  PhyElementBase element;
  qbtest::MaterialSolid* solid = nullptr;
  DMPhysics* physics = nullptr;
  ptCoords crds;
  PhyFieldVals fv;
  std::array<double, 3> strain{{0.012, 0.004, 0.008}};
  std::array<double, 3> stress{{3.0, 1.0, -0.5}};
  double kappa = 0.1;
  std::vector<Row> strainRows{{{1.0, 0.0, 0.5, 0.0}}, {{0.0, 2.0, 0.0, -1.0}},
                              {{0.25, 0.0, 3.0, 1.0}}};
  std::vector<Row> stressRows{{{0.5, -1.0, 0.0, 2.0}}, {{1.5, 0.0, 1.0, 0.0}},
                              {{0.0, 0.75, -2.0, 1.0}}};
  Row kappaRow{{-1.0, 0.5, 0.0, 0.25}};
};

void expectRow(const std::vector<double>& got, const std::vector<double>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], 1e-6 * (1.0 + std::abs(expected[i]))) << "coefficient " << i;
}

// The source value is the model's at the solid's strain (or elastic stress) and kappa; its
// Jacobian row is d kappaS / d kappa times kappa's row plus, coupled to the solid, the derivative
// by each stored component times that component's row. In particular the off-diagonal (0,1)
// component of the elastic stress enters once with the derivative by that one variable.
TEST_F(DamagePhysicsTest, SourceAndJacobianAgainstCentralDifferences) {
  struct Case {
    const char* name;
    bool stressDriven;
    int numConfig;  // 1: the damage is the run's only sub-configuration
  };
  const Case cases[] = {{"strain-driven, coupled", false, 2},
                        {"stress-driven, coupled", true, 2},
                        {"strain-driven, alone", false, 1},
                        {"stress-driven, alone", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub->damage().blocks[-1] = c.stressDriven ? stressBlock() : strainBlock();
    // A region block that the source does not read.
    sub->damage().blocks[3] = c.stressDriven ? strainBlock() : stressBlock();
    run->numConfig = c.numConfig;
    fill(true);
    source(true);
    const vTensor<double> t = c.stressDriven ? sym2(stress[0], stress[1], stress[2])
                                             : sym2(strain[0], strain[1], strain[2]);
    const double expected = modelSource(t, kappa, c.stressDriven);
    EXPECT_GT(expected, 0.01);  // the target runs ahead of kappa
    EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kSource, -1)[0], expected);
    expectRow(sourceRow(), expectedRow(c.stressDriven, c.numConfig > 1));
    // Values alone: the value only, no row.
    fill(false);
    source(false);
    EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kSource, -1)[0], expected);
    EXPECT_TRUE(sourceRow().empty());
  }
}

// The trace target depends on the diagonal only: the (0,1) strain row does not enter.
TEST_F(DamagePhysicsTest, TheTraceSourceIgnoresTheShearStrain) {
  fill(true);
  source(true);
  const std::vector<double> withShear = sourceRow();
  strainRows[1] = {{100.0, -50.0, 7.0, 3.0}};
  fill(true);
  source(true);
  expectRow(sourceRow(), withShear);
}

TEST_F(DamagePhysicsTest, SolidInputsByPlaneMode) {
  const double E = 200.0, nu = 0.25;
  struct Case {
    int planeMode;
    double C11, mu, C12;
  };
  const Case cases[] = {
      {slpm_planeStrain, (1 - nu) * E / ((1 + nu) * (1 - 2 * nu)), E / (2 * (1 + nu)),
       nu * E / ((1 + nu) * (1 - 2 * nu))},
      {slpm_planeStress, E / (1 - nu * nu), E / (2 * (1 + nu)), nu * E / (1 - nu * nu)},
  };
  CellBasisValues shapes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planeMode);
    solid->flags[SLPlaneM] = c.planeMode;
    fill(false);
    SolidDamageInputs in;
    getSolidDamageInputs(element, fv, crds, shapes, -1, ValDValReq{true, false}, false, in);
    EXPECT_EQ(in.solid, solid);
    EXPECT_EQ(in.planeMode, c.planeMode);
    EXPECT_DOUBLE_EQ(in.constants.E, E);
    EXPECT_DOUBLE_EQ(in.constants.nu, nu);
    EXPECT_DOUBLE_EQ(in.constants.C11, c.C11);
    EXPECT_DOUBLE_EQ(in.constants.mu, c.mu);
    EXPECT_DOUBLE_EQ(in.constants.C12, c.C12);
    ASSERT_NE(in.strain, nullptr);
    EXPECT_EQ((*in.strain)(1, 0), strain[1]);
    EXPECT_EQ(in.elasticStress, nullptr);
  }
}

// A one-dimensional element: C11 = E and no shear or cross constant; the plane mode is not read.
// With stresses asked for, the present elastic stress and stress of the point are handed on.
TEST_F(DamagePhysicsTest, SolidInputsOfABarAndWithStresses) {
  CellBasisValues shapes;
  fill(false);
  vTensor<double>& stressValue = fv.cVal.getFieldValue(PhyFldC(pf_StrsL, Val), -1);
  stressValue = sym2(1.0, 2.0, 3.0);
  SolidDamageInputs in;
  getSolidDamageInputs(element, fv, crds, shapes, -1, ValDValReq{true, false}, true, in);
  EXPECT_EQ(in.elasticStress, &fv.cVal.getFieldValue(kElastic, -1));
  EXPECT_EQ(in.stress, &stressValue);
  EXPECT_EQ((*in.elasticStress)(1, 0), stress[1]);

  element.geomPropBase.crdDim = 2;  // x and time
  solid->flags.erase(SLPlaneM);
  getSolidDamageInputs(element, fv, crds, shapes, -1, ValDValReq{true, false}, false, in);
  EXPECT_EQ(in.constants.C11, 200.0);
  EXPECT_EQ(in.constants.mu, 0.0);
  EXPECT_EQ(in.constants.C12, 0.0);
  EXPECT_EQ(in.planeMode, 0);
}

TEST_F(DamagePhysicsTest, SolidInputStops) {
  CellBasisValues shapes;
  fill(false);
  auto inputs = [&] {
    SolidDamageInputs in;
    getSolidDamageInputs(element, fv, crds, shapes, -1, ValDValReq{true, false}, false, in);
  };
  solid->flags[SLPlaneM] = 3;
  QB_EXPECT_FATAL(inputs(), "unknown planeMode for 2D setting!");
  solid->flags[SLPlaneM] = slpm_planeStrain;
  element.geomPropBase.crdDim = 4;
  QB_EXPECT_FATAL(inputs(), "3D case is not considered yet");
  element.geomPropBase.crdDim = 3;
  run->physicsType2SubConfig.erase(pt_SL);
  QB_EXPECT_FATAL(inputs(), "SL physic is not reachable");
  // The stress-driven source needs the solid's sub-configuration first.
  sub->damage().blocks[-1] = stressBlock();
  QB_EXPECT_FATAL(source(false), "SL physic is not reachable");
  run->physicsType2SubConfig[pt_SL] = 0;
  element.descProp.subConfs = {{0, pt_DIFF}, {1, pt_DM}};
  QB_EXPECT_FATAL(inputs(), "SL physics can not be fined in DM calculations ");
}

// The star value of kappa comes from this element (side 0) unless the facet's time normal is
// negative or not a number; both sides receive it.
TEST_F(DamagePhysicsTest, StarValueUpwindsInTime) {
  PhyGeomInterface geom;
  struct Case {
    double nt;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{0.0, 0.2}, {-0.0, 0.2}, {0.5, 0.2}, {-0.5, 0.7}, {nan, 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nt);
    geom.facet_dForms.assign(1, PhyFacetForm());
    PhyFacetForm& form = geom.facet_dForms[0];
    form.resize(2);  // the space part and the time part
    form.sdxi[0].resize(2);
    form.sdxi[0] = 1.0, 0.0;
    form.sdxi[1].resize(1);
    form.sdxi[1] = c.nt;
    ASSERT_EQ(std::signbit(form.getSdxTime()), std::signbit(c.nt));
    fv = PhyFieldVals();
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.gProp = &geom;
    for (int s = 0; s < 2; ++s) {
      vTensor<double>& k = fv.cVal.getFieldValue(kKappa, s);
      k.setOrderType(0, tenFULL);
      k() = s == 0 ? 0.2 : 0.7;
    }
    bool both = false;
    std::vector<PhyFldC> a{kKappa}, b{kKappa};
    CellBasisValues shapes;
    EXPECT_TRUE(physics->Compute_RiemannStarValues(crds, fv, shapes, 0, 0, intSAssembly,
                                                   FacetCrdFlags(), ValDValReq{true, false}, both,
                                                   a, b));
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(fv.cVal.getFieldValue(kStar, 0)[0], c.expected);
    EXPECT_EQ(fv.cVal.getFieldValue(kStar, 1)[0], c.expected);
    // The sides' own values are untouched.
    EXPECT_EQ(fv.cVal.getFieldValue(kKappa, 0)[0], 0.2);
    EXPECT_EQ(fv.cVal.getFieldValue(kKappa, 1)[0], 0.7);
  }
  physics->formulationCode = 1;
  bool both = false;
  std::vector<PhyFldC> a, b;
  CellBasisValues shapes;
  QB_EXPECT_FATAL(physics->Compute_RiemannStarValues(crds, fv, shapes, 0, 0, intSAssembly,
                                                     FacetCrdFlags(), ValDValReq{true, false},
                                                     both, a, b),
                  "Update Riemann solutions for non-ODE type damage models");
}

TEST(DamageInflowFilter, ByStarRegType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int type;
    double x, expected;
  };
  const Case cases[] = {
      {starReg_simpleFilter, 1.3, 1.0}, {starReg_simpleFilter, -0.2, 0.0},
      {starReg_simpleFilter, 0.4, 0.4}, {starReg_simpleFilter, nan, 1.0},
      {starReg_simpleFilter, 1.0, 1.0}, {starReg_simpleFilter, 0.0, 0.0},
      {starReg_simplePlus, 1.3, 1.3},   {starReg_simplePlus, -0.2, 0.0},
      {starReg_simplePlus, nan, 0.0},   {starReg_none, 1.3, 1.3},
      {starReg_none, -0.2, -0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.x));
    EXPECT_EQ(filterDamageInflow(c.type, c.x), c.expected);
  }
  EXPECT_TRUE(std::isnan(filterDamageInflow(starReg_none, nan)));
}

// The damage physics whose initial kappa and BDM are set by the test: the inflow slot's base part
// then gives that value, and the slot's filter acts on it.
class GivenInitialDamage : public DMPhysics {
public:
  double value = 0.0;
  bool Compute_InitialConditionPhysics(const std::vector<double>&, const std::vector<PhyFldC>& pfcs,
                                       ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                       intStage) override {
    for (const PhyFldC& key : pfcs) {
      vTensor<double>& v = fldVals.cVal.getFieldValue(key, 1);
      v.setOrderType(0, tenFULL);
      v() = value;
    }
    return true;
  }
};

// The inflow kappa and BDM of a region pass the starRegT filter of that region's block; a region
// without a block, or a block without the flag, leaves them; the block map gains nothing.
TEST_F(DamagePhysicsTest, InflowValuesPassTheRegionsFilter) {
  sub->damage().blocks[4].flags[dft_starRegT] = starReg_simpleFilter;
  sub->damage().blocks[5].flags[dft_starRegT] = starReg_simplePlus;
  GivenInitialDamage inflow;
  inflow.subConfigIndex = 1;
  inflow.peParent = &element;
  struct Case {
    int region;
    double given, expected;
  };
  const Case cases[] = {{4, 1.3, 1.0}, {4, -0.2, 0.0}, {4, 0.6, 0.6}, {5, 1.3, 1.3},
                        {5, -0.2, 0.0}, {-1, 1.3, 1.3}, {7, -0.2, -0.2}};
  CellBasisValues shapes;
  const std::vector<PhyFldC> keys{kKappa, kDamage};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.region) + " " + std::to_string(c.given));
    fv = PhyFieldVals();
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.desc.setFlag(c.region);
    inflow.value = c.given;
    EXPECT_TRUE(inflow.Compute_FacetInflowFromIC(keys, crds, fv, shapes, 0, 0, intSAssembly));
    EXPECT_EQ(fv.cVal.getFieldValue(kKappa, 1)[0], c.expected);
    EXPECT_EQ(fv.cVal.getFieldValue(kDamage, 1)[0], c.expected);
  }
  EXPECT_EQ(sub->damage().blocks.size(), 3u);
  // Without the damage sub-configuration in the run's map the filter has no block to read.
  run->physicsType2SubConfig.erase(pt_DM);
  fv = PhyFieldVals();
  fv.cVal.init(2, 2, false);
  fv.rVal.init(2, 2, false);
  QB_EXPECT_FATAL(inflow.Compute_FacetInflowFromIC(keys, crds, fv, shapes, 0, 0, intSAssembly),
                  "Damage subconfig does not exist");
}

// On the element the solid's stress reads the damage this physics publishes: the element
// computes (BDM, Val) through this physics, derives (BDM, F01) from it, and the stress is the
// elastic stress of the strain (plane strain, closed form here) times 1 - D.
TEST_F(DamagePhysicsTest, TheSolidsStressReadsThePublishedDamage) {
  registerDMPhysics();  // what the solid reads of the damage
  element.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_BDM))] = 1;
  element.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_BDKappa))] = 1;
  const double E = 200.0, nu = 0.25;
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  const double tr = strain[0] + strain[2];
  const double elastic[3] = {lambda * tr + 2 * mu * strain[0], 2 * mu * strain[1],
                             lambda * tr + 2 * mu * strain[2]};
  CellBasisValues shapes;
  double previousD = -1.0;
  for (double k : {0.0, 0.2, 0.6}) {
    SCOPED_TRACE(k);
    kappa = k;
    fill(false);
    fv.cVal.eI.eVals.erase(kElastic);
    solid->Compute_Val_StrsL(crds, fv, shapes, -1, ValDValReq{true, false}, 0);
    ASSERT_TRUE(fv.cVal.hasValue(PhyFldC(pf_BDM, F01), -1));
    const double D = fv.cVal.getFieldValue(PhyFldC(pf_BDM, F01), -1)[0];
    double slope = 0.0;
    // The damage the solid reads is the clamp of kappa below 0.95.
    EXPECT_DOUBLE_EQ(D, 0.95 * globalRegularizationFunctions().unitClamp(k, &slope, true, 0.95));
    EXPECT_GT(D, previousD);
    previousD = D;
    EXPECT_EQ(fv.cVal.getFieldValue(kDamage, -1)[0], k);
    const vTensor<double>& sigma = fv.cVal.getFieldValue(PhyFldC(pf_StrsL, Val), -1);
    EXPECT_NEAR(sigma(0, 0), (1 - D) * elastic[0], 1e-12);
    EXPECT_NEAR(sigma(1, 0), (1 - D) * elastic[1], 1e-12);
    EXPECT_NEAR(sigma(1, 1), (1 - D) * elastic[2], 1e-12);
  }
}

// BDM is kappa as it is, outside [0, 1] too.
TEST_F(DamagePhysicsTest, DamageIsKappaUnclamped) {
  CellBasisValues shapes;
  for (double k : {1.4, -0.3, 0.55}) {
    kappa = k;
    fill(false);
    physics->Compute_Val_BDM(crds, fv, shapes, -1, ValDValReq{true, false}, 0);
    EXPECT_EQ(fv.cVal.getFieldValue(kDamage, -1)[0], k);
  }
}

// Below the first front the side under an inflow facet holds initial data and no element: the
// solid's initial stress reads the damage there before the damage's own inflow values are set,
// and finds kappa's initial value 0, so the initial stress is the elastic one. A kappa already
// on that side (the damage's inflow set first) is what the solid reads.
TEST_F(DamagePhysicsTest, TheSideBelowTheFirstFrontHoldsTheInitialDamage) {
  registerDMPhysics();
  element.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_BDM))] = 1;
  element.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_BDKappa))] = 1;
  CellBasisValues shapes;
  const double E = 200.0, nu = 0.25;
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  const double tr = strain[0] + strain[2];
  const double elastic[3] = {lambda * tr + 2 * mu * strain[0], 2 * mu * strain[1],
                             lambda * tr + 2 * mu * strain[2]};
  for (const bool kappaSet : {false, true}) {
    SCOPED_TRACE(kappaSet ? "kappa set on the side below" : "nothing on the side below");
    fv = PhyFieldVals();
    fv.cVal.init(2, 2, false);
    fv.rVal.init(2, 2, false);
    fv.cellT = PhyCellType(inflowT, true);
    fv.cVal.getFieldValue(kStrain, 1) = sym2(strain[0], strain[1], strain[2]);
    if (kappaSet) {
      vTensor<double>& k = fv.cVal.getFieldValue(kKappa, 1);
      k.setOrderType(0, tenFULL);
      k() = 0.4;
    }
    solid->Compute_Val_StrsL(crds, fv, shapes, 1, ValDValReq{true, false}, 0);
    const double k = kappaSet ? 0.4 : 0.0;
    EXPECT_EQ(fv.cVal.getFieldValue(kKappa, 1)[0], k);
    EXPECT_EQ(fv.cVal.getFieldValue(kDamage, 1)[0], k);
    const double D = fv.cVal.getFieldValue(PhyFldC(pf_BDM, F01), 1)[0];
    double slope = 0.0;
    EXPECT_DOUBLE_EQ(D, 0.95 * globalRegularizationFunctions().unitClamp(k, &slope, true, 0.95));
    const vTensor<double>& sigma = fv.cVal.getFieldValue(PhyFldC(pf_StrsL, Val), 1);
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(sigma[q], (1 - D) * elastic[q], 1e-12) << q;
  }
}

TEST_F(DamagePhysicsTest, InitialValueFieldsSpeedAndFormulation) {
  fv = PhyFieldVals();
  fv.cVal.init(2, 2, false);
  fv.rVal.init(2, 2, false);
  vTensor<double>& k = fv.cVal.getFieldValue(kKappa, 1);
  k.setOrderType(0, tenFULL);
  k() = 0.8;
  CellBasisValues shapes;
  EXPECT_TRUE(physics->Compute_InitialConditionPhysics({}, {kKappa}, crds, fv, shapes,
                                                       intSAssembly));
  EXPECT_EQ(fv.cVal.getFieldValue(kKappa, 1).getOrder(), 0);
  EXPECT_EQ(fv.cVal.getFieldValue(kKappa, 1)[0], 0.0);

  std::vector<PhyFldC> fields{kDamage, kStrain};
  EXPECT_EQ(physics->getFieldList(fields), 1);
  EXPECT_EQ(fields, std::vector<PhyFldC>{kKappa});

  const GPDescriptor desc;
  EXPECT_EQ(physics->getWaveSpeed(desc, crds, 0), 2.2471164185778946e307);
  sub->physics_options = 1;
  EXPECT_EQ(physics->initSubConfigData(), -1);
  EXPECT_EQ(physics->formulationCode, 1);
  QB_EXPECT_FATAL(physics->getWaveSpeed(desc, crds, 0), "function not implemented");
  sub->physics_options = 0;
  physics->initSubConfigData();
  EXPECT_EQ(physics->formulationCode, 0);
}

// Without material tables the queries leave their targets as they are.
TEST_F(DamagePhysicsTest, MaterialQueriesOfAnAbsentEntry) {
  const GPDescriptor desc;
  vTensor<double> value;
  EXPECT_FALSE(physics->getMatDBScalarPhysics(desc, crds, 0, 4, value, 0, 0));
  EXPECT_TRUE(value.isEmpty());
  value.setOrderType(0, tenFULL);
  value() = 2.5;
  EXPECT_TRUE(physics->getMatDBScalarPhysics(desc, crds, 0, 4, value, 0, 0));
  EXPECT_EQ(value(), 2.5);
  vTensor<int> flag;
  EXPECT_TRUE(physics->getMatFlagsPhysics(desc, 0, 0, nullptr, 1, flag));
  EXPECT_TRUE(flag.isEmpty());
}

}  // namespace
