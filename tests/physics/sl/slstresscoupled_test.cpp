// The solid stress of a run coupled to a damage field, on doubles: the damage law records what it
// is given and answers set outputs; the strain and the driving field are present in the field
// values with known derivative rows, so every stored value and every derivative entry has a
// closed form here.
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slstresscoupled.h"
#include "physics/sl/slsubconfig.h"
#include "slruntestsupport.h"
#include "support/testsupport.h"
#include "support/physics/materialsolid.h"
#include "tensor/phydtensor.h"
#include "tensor/tensorops.h"

namespace {

using namespace qb;

// The physics that carries the driving field: its initial value is set by the test.
class DrivingPhysics : public PhyPhysics {
public:
  double initialValue = 0.0;
  int initialCalls = 0;
  int initialDescriptor = -1;

  bool Compute_InitialConditionPhysics(const std::vector<double>&, const std::vector<PhyFldC>& pfcs,
                                       ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                       intStage) override {
    ++initialCalls;
    initialDescriptor = fldVals.desc.getFlag();
    for (const PhyFldC& key : pfcs) {
      vTensor<double>& v = fldVals.cVal.getFieldValue(key, 1);
      v.setOrderType(0, tenFULL);
      v() = initialValue;
    }
    return true;
  }
};

// The damage law: records its inputs, answers `reply`.
class LawDouble : public SLCoupledDamageLaw {
public:
  SLDamageUpdateOutput reply;
  SLDrivingSettings settings;
  double yScaleAnswer = 7.5;
  // Seen on the last calls.
  int updates = 0;
  std::array<int, sdo_count> options{};
  std::array<double, sdp_count> parameters{};
  std::vector<double> strain, H, D;
  bool phaseField = false;
  bool hasCompliance = false;
  bool hasStiffness = false;
  int planeMode = -1;
  double E = 0.0, nu = 0.0, drivingValue = 0.0, yScale = 0.0, hpara0 = 0.0;
  bool wantDerivatives = false;
  double yScaleValue = 0.0;
  bool yScalePhaseField = false;
  double yScaleBn = 0.0;

  double computeYScale(int, int, const vTensor<double>&, int, double, double, double, double bn,
                       bool pf, double value) override {
    yScaleValue = value;
    yScalePhaseField = pf;
    yScaleBn = bn;
    return yScaleAnswer;
  }
  void evaluateBulkDamagePoint(const SLDamageUpdateInput& in, SLDamageUpdateOutput& out) override {
    ++updates;
    options = in.options;
    parameters = in.parameters;
    strain.clear();
    for (int k = 0; k < in.strain->numComponents(); ++k) strain.push_back((*in.strain)[k]);
    H = *in.H;
    D = *in.D;
    phaseField = in.phaseField;
    hasCompliance = !in.compliance->isEmpty();
    hasStiffness = !in.stiffness->isEmpty();
    planeMode = in.planeMode;
    E = in.E;
    nu = in.nu;
    drivingValue = in.drivingValue;
    yScale = (*in.yScale)[0];
    hpara0 = (*in.hpara0)[0];
    wantDerivatives = in.wantDerivatives;
    out.stress = reply.stress;
    out.source = reply.source;
    out.target1 = reply.target1;
    out.target2 = reply.target2;
    out.stressDependsOnH = reply.stressDependsOnH;
    out.states = reply.states;
    out.dSigmadEps.reference(reply.dSigmadEps.copy());
    out.dSigmadH.reference(reply.dSigmadH.copy());
    out.dSourcedEps.reference(reply.dSourcedEps.copy());
    out.dSourcedH.reference(reply.dSourcedH.copy());
    out.dSourcedD.reference(reply.dSourcedD.copy());
  }
  void drivingSettings(PhyPhysics&, SLDrivingSettings& out) override { out = settings; }
};

const PhyFldC kStrain(pf_StrnL, Val);
const PhyFldC kStress(pf_StrsL, Val);
const PhyFldC kDamage(pf_BDM, Val);
const PhyFldC kKappa(pf_BDKappa, Val);
const PhyFldC kSource(pf_BDM, Src);
const PhyFldC kTarget(pf_BDM, Target);
constexpr int kCoefficients = 4;

class SLStressCoupled : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    fillPhyComputeTables();
    installPhySubConfigs();
    run = qbtest::makeOneSolidRun();
    previous = phyConf;
    phyConf = run.get();

    solid = new qbtest::MaterialSolid;
    // Any other key answers a 3 by 3 tensor filled with the key's number.
    solid->otherKey = [](int key, vTensor<double>& target) {
      target.setOrderDimType(2, 3, tenFULL);
      target = static_cast<double>(key);
      return true;
    };
    driving = new DrivingPhysics;
    element.physics = {solid, driving};
    solid->peParent = &element;
    driving->peParent = &element;
    setSLCoupledDamageLaw(&law);

    cellData = std::make_unique<PhyCellMatData>(nullptr, 1);
    cellData->entries[0].interior.resize(2);
    cellData->entries[0].facets.resize(2);
    for (int side = -1; side < 2; ++side) {
      MatDataSlots& part = cellData->entries[0].part(side);
      if (side >= 0) part.resize(2);
      part.own(1, std::make_unique<PhyMatPtData>());
    }
    crds.materialValues.share(cellData.get());
    crds.setCartesianCrd(std::vector<double>{0.25, 0.5, 0.1});

    // A reply of a plane (2-D) stress with three components and a scalar driving field.
    law.reply.stress.setOrderDimType(2, 2, tenSYM);
    law.reply.stress(0, 0) = 1.5;
    law.reply.stress(1, 0) = -0.5;
    law.reply.stress(1, 1) = 2.5;
    law.reply.source = {0.125};
    law.reply.target1.setOrderType(0, tenFULL);
    law.reply.target1() = 0.3;
    law.reply.target2.setOrderType(0, tenFULL);
    law.reply.target2() = 0.6;
    law.reply.dSigmadEps.resize(3, 3);
    law.reply.dSigmadEps = 10.0, 5e-5, 0.0,  //
        2e-4, 8.0, 0.0,                       //
        0.0, -3.0, 12.0;
    law.reply.dSigmadH.resize(3, 1);
    law.reply.dSigmadH = 0.5, -1.0, 2.0;
    law.reply.dSourcedEps.resize(1, 3);
    law.reply.dSourcedEps = 0.25, 1e-9, -0.75;
    law.reply.dSourcedH.resize(1, 1);
    law.reply.dSourcedH = 5e-8;
    law.reply.dSourcedD.resize(1, 1);
    law.reply.dSourcedD = 4.0;
  }
  void TearDown() override {
    setSLCoupledDamageLaw(nullptr);
    phyConf = previous;
    resetVoigtIndexMaps();
  }

  PhyMatPtData& material(int side) { return *cellData->entries[0].part(side).data[1]; }

  // Strain (2-D symmetric: flat xx, xy, yy) and the scalar fields BDM and BDKappa at side s with
  // rows over kCoefficients coefficients.
  void fill(int s, bool withDerivatives) {
    fv = PhyFieldVals();
    // The interior alone, or the two sides of a facet.
    const int sides = s < 0 ? 0 : 2;
    fv.cVal.init(sides, sides, s < 0);
    fv.rVal.init(sides, sides, s < 0);
    vTensor<double>& e = fv.cVal.getFieldValue(kStrain, s);
    e.setOrderDimType(2, 2, tenSYM);
    for (int q = 0; q < 3; ++q) e[q] = strainValues[static_cast<std::size_t>(q)];
    vTensor<double>& d = fv.cVal.getFieldValue(kDamage, s);
    d.setOrderType(0, tenFULL);
    d() = 0.4;
    vTensor<double>& k = fv.cVal.getFieldValue(kKappa, s);
    k.setOrderType(0, tenFULL);
    k() = 0.9;
    if (!withDerivatives) return;
    setRows(kStrain, s, e, strainRows);
    setRows(kDamage, s, d, {damageRow});
    setRows(kKappa, s, k, {kappaRow});
  }
  void setRows(const PhyFldC& key, int s, const vTensor<double>& v,
               const std::vector<std::array<double, kCoefficients>>& rows) {
    dTensor& dv = fv.cVal.getFieldDValue(key, s, s);
    dv.reset();
    dv.setShapeFromTensor(v);
    blitz::Array<double, 1> row(kCoefficients);
    for (std::size_t q = 0; q < rows.size(); ++q) {
      for (int i = 0; i < kCoefficients; ++i) row(i) = rows[q][static_cast<std::size_t>(i)];
      dv.setComponentFrom(static_cast<int>(q), row, 0, kCoefficients);
    }
  }
  // Row of component q of key at side s (empty when there is none).
  std::vector<double> rowOf(const PhyFldC& key, int s, int q) {
    dTensor& dv = fv.cVal.getFieldDValue(key, s, s);
    if (dv.state != 2) return {};
    std::vector<double> r;
    for (int i = 0; i < kCoefficients; ++i) r.push_back(dv.tensor[q](i));
    return r;
  }

  void evaluate(int s, bool withDerivatives, int mode, int damageField = pf_BDM,
                int drivingField = pf_BDM) {
    ValDValReq req;
    req.value = true;
    req.derivative = withDerivatives;
    CellBasisValues shapes;
    solid->computeStressWithDamage(crds, fv, shapes, s, req, 0, mode, 1, 1, damageField,
                                   drivingField);
  }

  std::unique_ptr<PhyConfig> run;
  PhyConfig* previous = nullptr;
  PhyElementBase element;
  qbtest::MaterialSolid* solid = nullptr;
  DrivingPhysics* driving = nullptr;
  LawDouble law;
  std::unique_ptr<PhyCellMatData> cellData;
  ptCoords crds;
  PhyFieldVals fv;
  std::array<double, 3> strainValues{{0.01, -0.02, 0.03}};
  std::vector<std::array<double, kCoefficients>> strainRows{
      {{1.0, 0.0, 0.5, 0.0}}, {{0.0, 2.0, 0.0, -1.0}}, {{0.25, 0.0, 3.0, 1.0}}};
  std::array<double, kCoefficients> damageRow{{0.0, 0.0, 1.0, 2.0}};
  std::array<double, kCoefficients> kappaRow{{-1.0, 0.5, 0.0, 0.0}};
};

// Options and parameters come from the damage material of the side; absent ones read 0 and the
// material gains no entry; ln is passed as ln / bn; the Y-scale value is the elastic one in mode 1.
TEST_F(SLStressCoupled, PassesTheSideMaterialAndStoresStressSourceAndTarget) {
  PhyMatPtData& m = material(-1);
  const auto setFlag = [&](int key, int v) {
    m.flags[key].setOrderType(0, tenFULL);
    m.flags[key]() = v;
  };
  const auto setProperty = [&](int key, double v) {
    m.properties[key].setOrderType(0, tenFULL);
    m.properties[key]() = v;
  };
  setFlag(22, 4);   // EpsEl2Sigma
  setFlag(23, 1);   // EpsE2Ybar
  setFlag(24, 1);   // YbarEnergy: with the two above the compliance is handed over
  setFlag(51, 3);   // funH
  setProperty(50, 3.0);   // ln
  setProperty(32, 2.0);   // bn
  setProperty(11, 0.7);   // sn
  setProperty(22, 0.8);   // YScaleElastic
  setProperty(23, 0.3);   // YScalePF
  setProperty(120, 4.5);  // Hpara0_Pavro_a
  const std::size_t flagsBefore = m.flags.size(), propertiesBefore = m.properties.size();
  law.settings.value = 2.25;
  law.reply.target1 = vTensor<double>();  // mode 1 without a first candidate takes the second

  fill(eInteriorI, false);
  evaluate(eInteriorI, false, 1);

  ASSERT_EQ(law.updates, 1);
  EXPECT_EQ(m.flags.size(), flagsBefore);
  EXPECT_EQ(m.properties.size(), propertiesBefore);
  EXPECT_EQ(law.options[sdo_EpsEl2Sigma], 4);
  EXPECT_EQ(law.options[sdo_EpsE2Ybar], 1);
  EXPECT_EQ(law.options[sdo_YbarEnergy], 1);
  EXPECT_EQ(law.options[sdo_FunH], 3);
  EXPECT_EQ(law.options[sdo_AlphaD], 0);
  EXPECT_DOUBLE_EQ(law.parameters[sdp_lnOverBn], 1.5);
  EXPECT_DOUBLE_EQ(law.parameters[sdp_bn], 2.0);
  EXPECT_DOUBLE_EQ(law.parameters[sdp_sn], 0.7);
  EXPECT_DOUBLE_EQ(law.parameters[sdp_Gn], 0.0);
  EXPECT_DOUBLE_EQ(law.yScaleValue, 0.8);
  EXPECT_FALSE(law.yScalePhaseField);
  EXPECT_DOUBLE_EQ(law.yScaleBn, 2.0);
  EXPECT_DOUBLE_EQ(law.yScale, 7.5);
  EXPECT_DOUBLE_EQ(law.hpara0, 4.5);
  EXPECT_DOUBLE_EQ(law.drivingValue, 2.25);
  EXPECT_FALSE(law.phaseField);
  EXPECT_TRUE(law.hasStiffness);
  EXPECT_TRUE(law.hasCompliance);
  EXPECT_EQ(law.planeMode, slpm_planeStrain);
  EXPECT_DOUBLE_EQ(law.E, 200.0);
  EXPECT_DOUBLE_EQ(law.nu, 0.25);
  EXPECT_FALSE(law.wantDerivatives);
  EXPECT_EQ(law.strain, std::vector<double>({0.01, -0.02, 0.03}));
  EXPECT_EQ(law.H, std::vector<double>({0.4}));
  EXPECT_TRUE(law.D.empty());

  const vTensor<double>& sigma = fv.cVal.getFieldValue(kStress, eInteriorI);
  ASSERT_EQ(sigma.numComponents(), 3);
  EXPECT_DOUBLE_EQ(sigma(0, 0), 1.5);
  EXPECT_DOUBLE_EQ(sigma(1, 0), -0.5);
  EXPECT_DOUBLE_EQ(sigma(1, 1), 2.5);
  const vTensor<double>& source = fv.cVal.getFieldValue(kSource, eInteriorI);
  ASSERT_EQ(source.getOrder(), 0);
  EXPECT_DOUBLE_EQ(source(), 0.125);
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kTarget, eInteriorI)(), 0.6);

  // The compliance flag follows each call's material, and the phase-field modes read YScalePF.
  setFlag(22, 1);
  fill(eInteriorI, false);
  evaluate(eInteriorI, false, 3);
  EXPECT_FALSE(law.hasCompliance);
  EXPECT_TRUE(law.phaseField);
  EXPECT_DOUBLE_EQ(law.yScaleValue, 0.3);
  EXPECT_TRUE(law.yScalePhaseField);
}

// Which candidate becomes the target: the first only in mode 1; otherwise the second; none leaves
// the target as it was.
TEST_F(SLStressCoupled, TargetCandidatePerMode) {
  vTensor<double> none;
  vTensor<double> first = law.reply.target1, second = law.reply.target2;
  const struct {
    int mode;
    bool withFirst, withSecond;
    double expected;
  } cases[] = {{1, true, true, 0.3},  {1, false, true, 0.6}, {3, true, true, 0.6},
               {2, true, false, -1.0}, {1, false, false, -1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    law.reply.target1 = c.withFirst ? first : none;
    law.reply.target2 = c.withSecond ? second : none;
    fill(eInteriorI, false);
    vTensor<double>& t = fv.cVal.getFieldValue(kTarget, eInteriorI);
    t.setOrderType(0, tenFULL);
    t() = -1.0;
    evaluate(eInteriorI, false, c.mode);
    EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kTarget, eInteriorI)(), c.expected);
  }
}

// Stress rows: the dSigma/dEps terms of at least 1e-5 of its largest entry (10 here: 5e-5 is left
// out, 2e-4 kept), plus every dSigma/dH term when the stress depends on H. Source rows: every
// strain term, the dS/dH terms of at least 1e-7.
TEST_F(SLStressCoupled, LinearisationKeepsTheSignificantTerms) {
  const SymTensorMap& map = symTensorMaps[2];
  for (bool dependsOnH : {false, true})
    for (double dSdH : {5e-8, 2e-7}) {
      SCOPED_TRACE(dependsOnH);
      SCOPED_TRACE(dSdH);
      law.reply.stressDependsOnH = dependsOnH;
      law.reply.dSourcedH = dSdH;
      fill(eInteriorI, true);
      evaluate(eInteriorI, true, 1);
      EXPECT_TRUE(law.wantDerivatives);
      const double cut = 1e-5 * 12.0;
      // Strain row of map component j: the stored component (i_j, k_j).
      const auto strainRow = [&](int j) {
        const int a = map.pairOfComponent(j, 0), b = map.pairOfComponent(j, 1);
        const int flat = a > b ? a * (a + 1) / 2 + b : b * (b + 1) / 2 + a;
        return strainRows[static_cast<std::size_t>(flat)];
      };
      for (int i = 0; i < 3; ++i) {
        std::array<double, kCoefficients> want{};
        for (int j = 0; j < 3; ++j) {
          const double w = law.reply.dSigmadEps(i, j);
          if (std::fabs(w) < cut) continue;
          for (int c = 0; c < kCoefficients; ++c) want[c] += w * strainRow(j)[c];
        }
        if (dependsOnH)
          for (int c = 0; c < kCoefficients; ++c) want[c] += law.reply.dSigmadH(i, 0) * damageRow[c];
        const int a = map.pairOfComponent(i, 0), b = map.pairOfComponent(i, 1);
        const int flat = a > b ? a * (a + 1) / 2 + b : b * (b + 1) / 2 + a;
        const std::vector<double> got = rowOf(kStress, eInteriorI, flat);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kCoefficients));
        for (int c = 0; c < kCoefficients; ++c)
          EXPECT_NEAR(got[static_cast<std::size_t>(c)], want[c], 1e-12) << "stress " << i;
      }
      std::array<double, kCoefficients> want{};
      for (int j = 0; j < 3; ++j)
        for (int c = 0; c < kCoefficients; ++c)
          want[c] += law.reply.dSourcedEps(0, j) * strainRow(j)[c];
      if (dSdH >= 1e-7)
        for (int c = 0; c < kCoefficients; ++c) want[c] += dSdH * damageRow[c];
      const std::vector<double> got = rowOf(kSource, eInteriorI, 0);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(kCoefficients));
      for (int c = 0; c < kCoefficients; ++c)
        EXPECT_NEAR(got[static_cast<std::size_t>(c)], want[c], 1e-15);
    }
}

// With the switch on and every state at or above tau the source is 0 with no derivative entries;
// one state below tau keeps it.
TEST_F(SLStressCoupled, SourceSwitch) {
  law.settings.sourceSwitch = true;
  law.settings.tau = 0.5;
  const struct {
    std::vector<double> states;
    bool off;
  } cases[] = {{{0.6, 0.5}, true}, {{0.6, 0.4}, false}, {{}, true}};
  for (const auto& c : cases) {
    law.reply.states = c.states;
    fill(eInteriorI, true);
    evaluate(eInteriorI, true, 1);
    EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kSource, eInteriorI)(), c.off ? 0.0 : 0.125);
    EXPECT_EQ(rowOf(kSource, eInteriorI, 0).empty(), c.off);
  }
  law.settings.sourceSwitch = false;
  law.reply.states = {0.9};
  fill(eInteriorI, true);
  evaluate(eInteriorI, true, 1);
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kSource, eInteriorI)(), 0.125);
}

// Mode 2 with the source option on and AlphaD not 1 hands the damage field over as well, with its
// dS/dD terms; H is then the driving field.
TEST_F(SLStressCoupled, DamageFieldJoinsInModeTwo) {
  PhyMatPtData& m = material(-1);
  m.flags[29].setOrderType(0, tenFULL);
  m.flags[29]() = 1;
  law.reply.dSourcedH = 0.0;
  fill(eInteriorI, true);
  evaluate(eInteriorI, true, 2, pf_BDM, pf_BDKappa);
  EXPECT_EQ(law.H, std::vector<double>({0.9}));
  EXPECT_EQ(law.D, std::vector<double>({0.4}));
  const std::vector<double> got = rowOf(kSource, eInteriorI, 0);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCoefficients));
  const SymTensorMap& map = symTensorMaps[2];
  for (int c = 0; c < kCoefficients; ++c) {
    double want = 4.0 * damageRow[c];
    for (int j = 0; j < 3; ++j) {
      const int a = map.pairOfComponent(j, 0), b = map.pairOfComponent(j, 1);
      const int flat = a > b ? a * (a + 1) / 2 + b : b * (b + 1) / 2 + a;
      want += law.reply.dSourcedEps(0, j) * strainRows[static_cast<std::size_t>(flat)][c];
    }
    EXPECT_NEAR(got[static_cast<std::size_t>(c)], want, 1e-15);
  }
  m.flags[26].setOrderType(0, tenFULL);
  m.flags[26]() = 1;  // AlphaD 1: no damage field
  fill(eInteriorI, false);
  evaluate(eInteriorI, false, 2, pf_BDM, pf_BDKappa);
  EXPECT_TRUE(law.D.empty());
}

// Side 1 of an inflow facet reads side 0's material; on the initial front H comes from the
// driving physics' initial values at that side's descriptor.
TEST_F(SLStressCoupled, InflowSideOneReadsSideZero) {
  for (int side : {0, 1}) {
    material(side).properties[11].setOrderType(0, tenFULL);
    material(side).properties[11]() = side == 0 ? 0.1 : 0.2;
  }
  fv.cellT = PhyCellType(inflowT, false);
  fill(1, false);
  fv.cellT = PhyCellType(inflowT, false);
  evaluate(1, false, 1);
  EXPECT_DOUBLE_EQ(law.parameters[sdp_sn], 0.1);
  EXPECT_EQ(law.H, std::vector<double>({0.4}));
  EXPECT_EQ(driving->initialCalls, 0);

  fill(1, false);
  fv.cellT = PhyCellType(interiorT, false);
  evaluate(1, false, 1);
  EXPECT_DOUBLE_EQ(law.parameters[sdp_sn], 0.2);

  driving->initialValue = 0.05;
  fill(1, false);
  fv.cellT = PhyCellType(inflowT, true);
  fv.desc.setFlag(7);
  evaluate(1, false, 1);
  EXPECT_EQ(driving->initialCalls, 1);
  EXPECT_EQ(driving->initialDescriptor, 7);
  EXPECT_EQ(law.H, std::vector<double>({0.05}));
}

// ln / bn is 0 when both are 0; bn 0 with ln not 0 stops, as does a run without the damage law
// or without the side's damage material.
TEST_F(SLStressCoupled, LengthRatioAndRefusals) {
  fill(eInteriorI, false);
  evaluate(eInteriorI, false, 1);
  EXPECT_DOUBLE_EQ(law.parameters[sdp_lnOverBn], 0.0);
  material(-1).properties[50].setOrderType(0, tenFULL);
  material(-1).properties[50]() = 1.0;
  QB_EXPECT_FATAL(evaluate(eInteriorI, false, 1),
                  "damage material of descriptor 0 has a length ln = 1 with bn = 0: the ratio "
                  "ln / bn is not defined\n");
  material(-1).properties.erase(50);
  cellData->entries[0].interior.data[1] = nullptr;
  QB_EXPECT_FATAL(evaluate(eInteriorI, false, 1),
                  "the damage physics has no material data at side -1 (descriptor 0)\n");
  setSLCoupledDamageLaw(nullptr);
  QB_EXPECT_FATAL(evaluate(eInteriorI, false, 1),
                  "the bulk damage update of the coupled solid is not available\n");
}

}  // namespace
