// The electromagnetic physics at a point: binding to the material block, E and H of each kind in
// both formulations, the visual values, the material values of a point, term factors, wave speed,
// field lists, patch flags and the reaction record's pairs. The sub-configuration is read from a
// small block; the solved E and H are written into the holder by hand, and every expected value
// is computed here from those numbers.
#include "physics/em/emphysics.h"

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emsubconfig.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

std::string set2(const std::string& instructions) {
  return "{ tensor { order 2 dim 3 } " + instructions + " }";
}

// Permittivity eps and permeability mu, isotropic; an optional conductivity and incident
// permittivity on the electric record.
std::string records(double eps, double mu, const std::string& extraE = "") {
  std::ostringstream out;
  out << "{ 1 { eps " << set2("size 1 sym diagonal " + std::to_string(eps)) << extraE
      << " } 2 { eps " << set2("size 1 sym diagonal " + std::to_string(mu)) << " } }";
  return out.str();
}

std::string subBlock(const std::string& recordText, const std::string& blockBody) {
  return "{ form default numb direct { } matIJ direct " + recordText + " mat direct { 1 { " +
         blockBody + " prop { IJ 0 0 e 1 IJ 1 1 m 2 } } } }";
}

const std::string kTotalBlock = subBlock(records(4.0, 1.0), "form total");
// Incident permittivity 1 and permeability 0.5.
const std::string kScatteredBlock =
    subBlock("{ 1 { eps " + set2("size 1 sym diagonal 4.0") + " epsInc " +
                 set2("size 1 sym diagonal 1.0") + " } 2 { eps " +
                 set2("size 1 sym diagonal 1.0") + " epsInc " +
                 set2("size 1 sym diagonal 0.5") + " } }",
             "form scattered");

// An EM physics whose incident field is a fixed manufactured wave, counted.
class CountingEMPhysics : public EMPhysics {
public:
  std::array<double, 3> incE{{0.25, -1.5, 2.0}};
  std::array<double, 3> incH{{-0.75, 0.5, 3.25}};
  int incidentCalls = 0;
  void computeIncidentValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int e_Index,
                             ValDValReq, int rT, compT c) override {
    ++incidentCalls;
    for (int frame = 0; frame < 2; ++frame) {
      if ((rT == 0 && frame == 1) || (rT == 1 && frame == 0)) continue;
      PhyElementFields& set = frame == 0 ? fldVals.cVal : fldVals.rVal;
      vTensor<double>& E = set.getFieldValue(PhyFldC(emSubConf->U[kInc][0].phyF, c), e_Index);
      vTensor<double>& H = set.getFieldValue(PhyFldC(emSubConf->U[kInc][1].phyF, c), e_Index);
      E.clear();
      H.clear();
      E.setOrderDimType(1, 3, tenFULL);
      H.setOrderDimType(1, 3, tenFULL);
      for (int i = 0; i < 3; ++i) {
        E[i] = incE[static_cast<std::size_t>(i)];
        H[i] = incH[static_cast<std::size_t>(i)];
      }
    }
  }
};

class EMPoint : public ::testing::Test {
protected:
  void TearDown() override { phyConf = previous_; }

  // A run of the given dimension whose sub-configuration 0 is the EM block text, bound to key 1.
  void setUpRun(int dimension, const std::string& block, int extraField = 0) {
    installPhySubConfigs();
    config_ = std::make_unique<PhyConfig>();
    config_->coordMng.spaceDim = dimension;
    config_->coordMng.spaceDimMax = dimension;
    previous_ = phyConf;
    phyConf = config_.get();
    auto owned = std::make_unique<EMSubConfig>();
    owned->pConf = config_.get();
    sub = owned.get();
    std::istringstream in(block);
    std::string formName;
    ASSERT_TRUE(sub->readSpecific(in, formName));
    if (extraField != 0) sub->physics_options(8) = extraField;
    config_->subConf.emplace_back(owned.release());
    fillPhyComputeTables();
    physics = std::make_unique<CountingEMPhysics>();
    physics->subConfigIndex = 0;
    physics->specificIndex = physics->bindToMaterial(1);
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
  }

  void setVector(PhyElementFields& set, const PhyFldC& key, const std::array<double, 3>& v) {
    vTensor<double>& t = set.getFieldValue(key, eInteriorI);
    t.clear();
    t.setOrderDimType(1, 3, tenFULL);
    for (int i = 0; i < 3; ++i) t[i] = v[static_cast<std::size_t>(i)];
  }
  // The solved E and H (values and time derivatives) in both frames.
  void setFEM() {
    for (PhyElementFields* set : {&fv.cVal, &fv.rVal}) {
      setVector(*set, sub->U[0][0], femE);
      setVector(*set, sub->U[0][1], femH);
      setVector(*set, sub->Udot[0][0], femEdot);
      setVector(*set, sub->Udot[0][1], femHdot);
    }
  }
  std::vector<double> valuesOf(PhyElementFields& set, const PhyFldC& key) {
    std::vector<double> out;
    vTensor<double>* t = nullptr;
    if (!set.findFieldValue(key, eInteriorI, t) || t == nullptr) return out;
    for (int i = 0; i < t->numComponents(); ++i) out.push_back((*t)[i]);
    return out;
  }

  std::array<double, 3> femE{{1.0, -2.0, 0.5}};
  std::array<double, 3> femH{{3.0, 0.25, -4.0}};
  std::array<double, 3> femEdot{{-0.5, 6.0, 2.0}};
  std::array<double, 3> femHdot{{1.5, -1.0, 0.75}};

  EMSubConfig* sub = nullptr;
  std::unique_ptr<CountingEMPhysics> physics;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  ValDValReq values;

private:
  std::unique_ptr<PhyConfig> config_;
  PhyConfig* previous_ = nullptr;
};

const std::vector<double> asVector(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

}  // namespace

TEST_F(EMPoint, BindingFindsTheBlockOfTheKeyAndAMissingKeyStops) {
  setUpRun(2, kTotalBlock);
  EXPECT_EQ(physics->emSubConf, sub);
  ASSERT_NE(physics->emICMat, nullptr);
  EXPECT_EQ(physics->emICMat, sub->specifics.at(1).get());
  EXPECT_EQ(physics->specificIndex, 1);
  const std::size_t blocks = sub->specifics.size();
  CountingEMPhysics other;
  other.subConfigIndex = 0;
  QB_EXPECT_FATAL(other.bindToMaterial(7), "no EM material block for key 7");
  // The lookup inserts nothing.
  EXPECT_EQ(sub->specifics.size(), blocks);
  EXPECT_EQ(sub->specifics.count(7), 0u);
}

TEST_F(EMPoint, FreshPhysicsIsUnboundWithNoWaveSpeed) {
  EMPhysics p;
  EXPECT_EQ(p.emICMat, nullptr);
  EXPECT_EQ(p.emSubConf, nullptr);
  EXPECT_EQ(p.cachedWaveSpeed, -1.0);
}

// In the total-field formulation the totals are the solved fields, in every dimension, in both
// frames; the second request through any cell of the same body computes nothing more.
TEST_F(EMPoint, TotalFieldTotalsEqualTheSolvedFields) {
  for (int dimension : {1, 2, 3}) {
    SCOPED_TRACE(dimension);
    setUpRun(dimension, kTotalBlock);
    setFEM();
    physics->Compute_Val_EMEt(crds, fv, basis, eInteriorI, values, 2);
    for (PhyElementFields* set : {&fv.cVal, &fv.rVal}) {
      EXPECT_EQ(valuesOf(*set, sub->U[2][0]), asVector(femE));
      EXPECT_EQ(valuesOf(*set, sub->U[2][1]), asVector(femH));
    }
    EXPECT_EQ(physics->incidentCalls, 0);
    TearDown();
  }
}

TEST_F(EMPoint, ScatteredFieldTotalsAddTheIncidentFieldOnce) {
  setUpRun(3, kScatteredBlock);
  ASSERT_EQ(physics->emICMat->emFT, 1);
  setFEM();
  physics->Compute_Val_EMHt(crds, fv, basis, eInteriorI, values, 0);
  std::vector<double> E, H;
  for (int i = 0; i < 3; ++i) {
    E.push_back(femE[static_cast<std::size_t>(i)] + physics->incE[static_cast<std::size_t>(i)]);
    H.push_back(femH[static_cast<std::size_t>(i)] + physics->incH[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(valuesOf(fv.cVal, sub->U[2][0]), E);
  EXPECT_EQ(valuesOf(fv.cVal, sub->U[2][1]), H);
  // The solved fields are untouched by the sum.
  EXPECT_EQ(valuesOf(fv.cVal, sub->U[0][0]), asVector(femE));
  EXPECT_EQ(physics->incidentCalls, 1);
  // A second request, through the other cell of the same body, computes nothing.
  physics->Compute_Val_EMEt(crds, fv, basis, eInteriorI, values, 0);
  physics->Compute_Val_EMHt(crds, fv, basis, eInteriorI, values, 0);
  EXPECT_EQ(physics->incidentCalls, 1);
  // The incident cells reach the incident field directly.
  physics->Compute_Val_EMEi(crds, fv, basis, eInteriorI, values, 0);
  EXPECT_EQ(physics->incidentCalls, 1);
  EXPECT_EQ(valuesOf(fv.cVal, sub->U[1][0]), asVector(physics->incE));
}

TEST_F(EMPoint, TheSolvedFieldsWithoutAnElementMustBePresent) {
  setUpRun(2, kTotalBlock);
  QB_EXPECT_FATAL(physics->Compute_Val_EME(crds, fv, basis, eInteriorI, values, 0),
                  "the EM physics has no element to compute field 40 type 0\n");
}

TEST_F(EMPoint, TheExtraFieldCellLeavesTheHolderUnchanged) {
  setUpRun(2, kTotalBlock, 2);
  setFEM();
  std::ostringstream before, after;
  before << fv.cVal << fv.rVal;
  physics->Compute_Val_EMHfX(crds, fv, basis, eInteriorI, values, 2);
  after << fv.cVal << fv.rVal;
  EXPECT_EQ(after.str(), before.str());
}

// Visual values: the active components of E and H of each code, or the magnitude of E with the
// extra field (then, with selector 2, cVal keeps no visual entry).
TEST_F(EMPoint, VisualValuesFollowTheActiveComponentsOrTheMagnitude) {
  struct Case {
    int dimension;
    int extra;
    std::vector<int> activeE, activeH;
  };
  const Case cases[] = {
      {1, 0, {1}, {2}}, {2, 0, {0, 1}, {2}}, {3, 0, {0, 1, 2}, {0, 1, 2}},
      {2, 2, {}, {2}},  {3, 1, {}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    for (int rT : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(c.dimension) + "-D extra " + std::to_string(c.extra) +
                   " rT " + std::to_string(rT));
      setUpRun(c.dimension, kTotalBlock, c.extra);
      setFEM();
      physics->Compute_Visual_EMEt(crds, fv, basis, eInteriorI, values, rT);
      physics->Compute_Visual_EMHt(crds, fv, basis, eInteriorI, values, rT);
      physics->Compute_DTVisual_EMEt(crds, fv, basis, eInteriorI, values, rT);
      physics->Compute_DTVisual_EMHt(crds, fv, basis, eInteriorI, values, rT);
      PhyElementFields& read = rT == 0 ? fv.cVal : fv.rVal;
      std::vector<double> E, H, Edot, Hdot;
      for (int i : c.activeE) {
        E.push_back(femE[static_cast<std::size_t>(i)]);
        Edot.push_back(femEdot[static_cast<std::size_t>(i)]);
      }
      for (int i : c.activeH) {
        H.push_back(femH[static_cast<std::size_t>(i)]);
        Hdot.push_back(femHdot[static_cast<std::size_t>(i)]);
      }
      if (c.extra != 0) {
        E = {std::sqrt(1.0 + 4.0 + 0.25)};
        Edot = {std::sqrt(0.25 + 36.0 + 4.0)};
      }
      const PhyFldC visualE(sub->U[2][0].phyF, Visual), visualH(sub->U[2][1].phyF, Visual);
      const PhyFldC dtVisualE(sub->Udot[0][0].phyF, DTVisual);
      const PhyFldC dtVisualH(sub->Udot[0][1].phyF, DTVisual);
      ASSERT_EQ(valuesOf(read, visualE).size(), E.size());
      for (std::size_t i = 0; i < E.size(); ++i)
        EXPECT_DOUBLE_EQ(valuesOf(read, visualE)[i], E[i]);
      EXPECT_EQ(valuesOf(read, visualH), H);
      ASSERT_EQ(valuesOf(read, dtVisualE).size(), Edot.size());
      for (std::size_t i = 0; i < Edot.size(); ++i)
        EXPECT_DOUBLE_EQ(valuesOf(read, dtVisualE)[i], Edot[i]);
      EXPECT_EQ(valuesOf(read, dtVisualH), Hdot);
      if (rT == 2) {
        // Vectors are copied back; the magnitude is not.
        EXPECT_EQ(fv.cVal.hasValue(visualE, eInteriorI), c.extra == 0);
        EXPECT_EQ(valuesOf(fv.cVal, visualH), H);
      }
      TearDown();
    }
  }
}

// Term factors: 1/sigmaE with a nonlinear current; else 1/sig00 unless |sig00| <= 1e-14 or it is
// absent. Every facet hook gives the interior's factor.
TEST_F(EMPoint, TermFactorsFollowTheConductivity) {
  struct Case {
    const char* name;
    bool present;
    double sig00;
    double factor;
  };
  const Case cases[] = {
      {"absent", false, 0.0, 1.0},          {"conductor", true, 0.5, 2.0},
      {"negative", true, -4.0, -0.25},      {"tiny", true, 1e-14, 1.0},
      {"tiny negative", true, -1e-15, 1.0}, {"zero", true, 0.0, 1.0},
      {"just above", true, 2e-14, 5e13},
  };
  FacetCrdFlags flags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setUpRun(2, kTotalBlock);
    if (c.present) {
      vTensor<double>& s = fv.cVal.getFieldValue(PhyFldC(pf_sig00FEM, Val), eInteriorI);
      s.setOrderDimType(2, 3, tenFULL);
      s[0] = c.sig00;
      s[4] = 99.0;
    }
    using Hook = double (EMPhysics::*)(int, double, int, ptCoords&, CellBasisValues&,
                                       const FacetCrdFlags&, PhyFieldVals&);
    const Hook hooks[] = {&EMPhysics::getTermFactor_Interior,
                          &EMPhysics::getTermFactor_inflowT_sdx,
                          &EMPhysics::getTermFactor_inflowT_sdt,
                          &EMPhysics::getTermFactor_outflowT_sdx,
                          &EMPhysics::getTermFactor_outflowT_sdt,
                          &EMPhysics::getTermFactor_interiorT_sdx,
                          &EMPhysics::getTermFactor_interiorT_sdt,
                          &EMPhysics::getTermFactor_boundaryT_sdx,
                          &EMPhysics::getTermFactor_boundaryT_sdt};
    for (Hook h : hooks)
      EXPECT_DOUBLE_EQ(((*physics).*h)(0, 1.0, eInteriorI, crds, basis, flags, fv), c.factor);
    TearDown();
  }
  // A nonlinear current divides by its linear scale, whatever the conductivity entry says.
  setUpRun(3, subBlock(records(4.0, 1.0),
                       "form total nonlinearJ { comp 1 1 { optionNumber 11 I 0 m 0 } } "
                       "sigmaE 4.0"));
  ASSERT_TRUE(physics->emICMat->nonlinearJ.isSet);
  vTensor<double>& s = fv.cVal.getFieldValue(PhyFldC(pf_sig00FEM, Val), eInteriorI);
  s.setOrderDimType(0, 1, tenFULL);
  s() = 0.5;
  EXPECT_DOUBLE_EQ(physics->getTermFactor_Interior(0, 1.0, eInteriorI, crds, basis, flags, fv),
                   0.25);
  EXPECT_DOUBLE_EQ(
      physics->getTermFactor_boundaryT_sdt(0, 1.0, eInteriorI, crds, basis, flags, fv), 0.25);
}

// The material's wave speed 1/sqrt(eps mu) the first time; the cache only grows and a positive
// cache is returned as it is.
TEST_F(EMPoint, WaveSpeedIsCachedAndNeverDecreases) {
  setUpRun(2, kTotalBlock);
  GPDescriptor desc;
  EXPECT_EQ(physics->cachedWaveSpeed, -1.0);
  EXPECT_DOUBLE_EQ(physics->getWaveSpeed(desc, crds, 0), 0.5);
  EXPECT_DOUBLE_EQ(physics->cachedWaveSpeed, 0.5);
  double last = 0.5;
  for (double cached : {0.75, 3.0}) {
    physics->cachedWaveSpeed = cached;  // as left by a point of a faster material value
    const double c = physics->getWaveSpeed(desc, crds, 0);
    EXPECT_GE(c, last);
    EXPECT_DOUBLE_EQ(c, cached);
    last = c;
  }
}

// An element kept for the wave speeds of many cells: once the physics forgets its cell values, the
// speed is the material's at the point again, whatever an earlier cell left cached.
TEST_F(EMPoint, ForgettingCellValuesDropsTheCachedWaveSpeed) {
  setUpRun(2, kTotalBlock);
  GPDescriptor desc;
  for (double cached : {0.25, 3.0}) {
    SCOPED_TRACE(cached);
    physics->cachedWaveSpeed = cached;
    EXPECT_DOUBLE_EQ(physics->getWaveSpeed(desc, crds, 0), cached);
    physics->forgetCellValues();
    EXPECT_EQ(physics->cachedWaveSpeed, -1.0);
    EXPECT_DOUBLE_EQ(physics->getWaveSpeed(desc, crds, 0), 0.5);
  }
}

TEST_F(EMPoint, FieldListsAreTheFEMAndTheAdaptivityFields) {
  setUpRun(3, kTotalBlock);
  std::vector<PhyFldC> fields;
  EXPECT_EQ(physics->getFieldList(fields), 4);
  ASSERT_EQ(fields.size(), 4u);
  const int fem[4] = {pf_EME, pf_EMH, pf_EMD, pf_EMB};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(fields[static_cast<std::size_t>(i)].matches(fem[i], Val));

  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    std::vector<int> kinds = {pf_EMEt, pf_EMHt};
    if (!vertical) kinds.insert(kinds.end(), {pf_EMDt, pf_EMBt, pf_EMut});
    kinds.push_back(pf_EMSt);
    physics->adaptivityFieldList(vertical, fields);
    ASSERT_EQ(fields.size(), 3 * kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      EXPECT_TRUE(fields[3 * i].matches(kinds[i], Val));
      EXPECT_TRUE(fields[3 * i + 1].matches(kinds[i], Star));
      EXPECT_TRUE(fields[3 * i + 2].matches(kinds[i], StarMV));
    }
    physics->adaptivityFacetVertical = vertical;
    std::ostringstream printed, expected;
    physics->printAdaptivityFields(printed);
    for (const PhyFldC& f : fields) expected << f << '\n';
    EXPECT_EQ(printed.str(), expected.str());
  }
}

TEST_F(EMPoint, PatchFlagsAndKinematicDampingFollowTheExtraField) {
  struct Case {
    int extra;
    bool answers;
    std::array<int, 4> flags;
  };
  const Case cases[] = {
      {0, false, {0, 0, 0, 0}},
      {1, true, {pf_EMH, pf_EME, pf_Void, pf_Void}},
      {2, true, {pf_EMH, pf_EME, pf_Void, pf_EMHfX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    setUpRun(2, kTotalBlock, c.extra);
    std::array<int, 4> flags{{0, 0, 0, 0}};
    EXPECT_EQ(physics->getPatchInitFlags(flags), c.answers);
    EXPECT_EQ(flags, c.flags);
    std::vector<PhyFldC> damping;
    if (c.extra == 0) {
      physics->getKinematicDampingFields(damping);
      EXPECT_TRUE(damping.empty());
    } else {
      QB_EXPECT_FATAL(physics->getKinematicDampingFields(damping),
                      "This function needs to be updated, read below the function on why");
    }
    TearDown();
  }
}

// The material values of a point: the permittivity and permeability blocks, and on facet cells of
// the assembly the wave speed 1/sqrt(eps mu), impedance sqrt(mu/eps) and admittance; a marked
// point computes nothing again.
TEST_F(EMPoint, PointValuesGiveTheMaterialAndTheFacetWaveData) {
  setUpRun(3, kTotalBlock);
  GPDescriptor desc;
  PhyPointValueMap computed;
  struct Case {
    intStage stage;
    int kind;
    bool waveData;
  };
  const Case cases[] = {
      {intSAssembly, 0, false},   {intSAssembly, inflowT, false}, {intSAssembly, outflowT, true},
      {intSPostSol, interiorT, true}, {intSAssembly, boundaryT, true},
      {intSPostProcess, interiorT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stage) + " " + std::to_string(c.kind));
    fv.cVal.init(0, 0, true);
    EXPECT_TRUE(physics->Compute_PointValues_EM(desc, crds, fv, basis, eInteriorI, 0, c.stage,
                                                c.kind, computed));
    const std::vector<double> eps = valuesOf(fv.cVal, sub->eps[0][0][0]);
    const std::vector<double> mu = valuesOf(fv.cVal, sub->eps[0][1][1]);
    ASSERT_EQ(eps.size(), 9u);
    ASSERT_EQ(mu.size(), 9u);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(eps[static_cast<std::size_t>(3 * i + j)], i == j ? 4.0 : 0.0);
        EXPECT_EQ(mu[static_cast<std::size_t>(3 * i + j)], i == j ? 1.0 : 0.0);
      }
    EXPECT_EQ(fv.cVal.hasValue(PhyFldC(pf_WaveSpeed, Val), eInteriorI), c.waveData);
    if (c.waveData) {
      EXPECT_DOUBLE_EQ(valuesOf(fv.cVal, PhyFldC(pf_WaveSpeed, Val))[0], 0.5);
      EXPECT_DOUBLE_EQ(valuesOf(fv.cVal, PhyFldC(pf_Z, Val))[0], 0.5);
      EXPECT_DOUBLE_EQ(valuesOf(fv.cVal, PhyFldC(pf_invZ, Val))[0], 2.0);
    }
    EXPECT_EQ(valuesOf(fv.cVal, PhyFldC(pf_Void, Visual)), std::vector<double>{1.0});
  }
  // Marked: nothing is evaluated again.
  vTensor<double>& eps = fv.cVal.getFieldValue(sub->eps[0][0][0], eInteriorI);
  eps[0] = -7.0;
  physics->Compute_PointValues_EM(desc, crds, fv, basis, eInteriorI, 0, intSAssembly, outflowT,
                                  computed);
  EXPECT_EQ(valuesOf(fv.cVal, sub->eps[0][0][0])[0], -7.0);
}

// On a patch, a physics that answers its patch flags leaves them as the reaction record's pairs
// (computation type Val) and the record active; one that does not leaves the record as it was.
TEST_F(EMPoint, PatchFlagsBecomeTheReactionPairs) {
  for (int extra : {0, 1, 2}) {
    SCOPED_TRACE(extra);
    setUpRun(2, kTotalBlock, extra);
    PhyElementBase element;
    element.geomPropBase.e_basisMode = naturalM;
    element.geomPropBase.baseCellDim = 2;
    element.geomPropBase.cellDim = 3;
    element.geomPropBase.crdDim = 3;
    CountingEMPhysics* p = physics.release();
    p->peParent = &element;
    element.physics = {p};
    element.numPhysics = 1;
    ASSERT_TRUE(p->initOnPatch(nullptr));
    EXPECT_EQ(p->hasPatchInitFlags, extra != 0);
    EXPECT_EQ(p->adrData.active, extra != 0 ? 1 : 0);
    const int last = extra == 2 ? pf_EMHfX : pf_Void;
    const std::array<int, 4> expected =
        extra != 0 ? std::array<int, 4>{{pf_EMH, pf_EME, pf_Void, last}}
                   : std::array<int, 4>{{pf_Void, pf_Void, pf_Void, pf_Void}};
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_TRUE(p->adrData.pairs[i].matches(expected[i], Val)) << i;
    TearDown();
  }
}

namespace {

// Matrix-vector product over the active components only: out[m] = sum_n M[m][n] v[n] for m, n
// active; zero elsewhere.
std::vector<double> activeProduct(const std::array<std::array<double, 3>, 3>& M,
                                  const std::array<double, 3>& v, const std::vector<int>& active) {
  std::vector<double> out(3, 0.0);
  for (int m : active)
    for (int n : active)
      out[static_cast<std::size_t>(m)] +=
          M[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)] *
          v[static_cast<std::size_t>(n)];
  return out;
}

std::array<std::array<double, 3>, 3> diagonalOf(double a) {
  return {{{{a, 0.0, 0.0}}, {{0.0, a, 0.0}}, {{0.0, 0.0, a}}}};
}

struct Code {
  int dimension;
  std::vector<int> E, H;
};
const Code kCodes[] = {{1, {1}, {2}}, {2, {0, 1}, {2}}, {3, {0, 1, 2}, {0, 1, 2}}};

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-13) << i;
}

}  // namespace

// D = eps E and B = mu H over the solved components, values and time derivatives, in each
// selector.
TEST_F(EMPoint, FluxFieldsThroughTheMaterial) {
  // Set-up classifies only isotropic blocks (it stops on others), so the materials differ in
  // their values: permittivity 4 and 2.5.
  struct Material {
    const char* name;
    std::string block;
    std::array<std::array<double, 3>, 3> eps;
  };
  const Material materials[] = {
      {"eps 4", kTotalBlock, diagonalOf(4.0)},
      {"eps 2.5", subBlock(records(2.5, 1.0), "form total"), diagonalOf(2.5)},
  };
  for (const Material& m : materials)
    for (const Code& code : kCodes)
      for (int rT : {0, 1, 2}) {
        SCOPED_TRACE(std::string(m.name) + " " + std::to_string(code.dimension) + "-D rT " +
                     std::to_string(rT));
        setUpRun(code.dimension, m.block);
        setFEM();
        physics->Compute_Val_EMDt(crds, fv, basis, eInteriorI, values, rT);
        physics->Compute_DT_EMB(crds, fv, basis, eInteriorI, values, rT);
        for (int frame = 0; frame < 2; ++frame) {
          if ((rT == 0 && frame == 1) || (rT == 1 && frame == 0 &&
                                          physics->emICMat->eps8IsotropyLevel > 0))
            continue;
          PhyElementFields& set = frame == 0 ? fv.cVal : fv.rVal;
          expectNear(valuesOf(set, sub->F[2][0]), activeProduct(m.eps, femE, code.E));
          expectNear(valuesOf(set, sub->F[2][1]), activeProduct(diagonalOf(1.0), femH, code.H));
          expectNear(valuesOf(set, sub->Fdot[0][1]),
                     activeProduct(diagonalOf(1.0), femHdot, code.H));
        }
        TearDown();
      }
}

// S = E x H over the products of active components, for each kind; a shape request stops.
TEST_F(EMPoint, PoyntingVectorIsTheCrossProductOfTheActiveComponents) {
  for (const Code& code : kCodes)
    for (int rT : {0, 2}) {
      SCOPED_TRACE(std::to_string(code.dimension) + "-D rT " + std::to_string(rT));
      setUpRun(code.dimension, kTotalBlock);
      setFEM();
      std::array<double, 3> E{{0, 0, 0}}, H{{0, 0, 0}};
      for (int i : code.E) E[static_cast<std::size_t>(i)] = femE[static_cast<std::size_t>(i)];
      for (int i : code.H) H[static_cast<std::size_t>(i)] = femH[static_cast<std::size_t>(i)];
      const std::vector<double> S = {E[1] * H[2] - E[2] * H[1], E[2] * H[0] - E[0] * H[2],
                                     E[0] * H[1] - E[1] * H[0]};
      physics->Compute_Val_EMSt(crds, fv, basis, eInteriorI, values, rT);
      physics->Compute_Val_EMS(crds, fv, basis, eInteriorI, values, rT);
      expectNear(valuesOf(fv.cVal, sub->S[2]), S);
      expectNear(valuesOf(fv.cVal, sub->S[0]), S);
      if (rT == 2) expectNear(valuesOf(fv.rVal, sub->S[2]), S);
      physics->Compute_Visual_EMSt(crds, fv, basis, eInteriorI, values, rT);
      const double magnitude = std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
      EXPECT_NEAR(valuesOf(rT == 0 ? fv.cVal : fv.rVal, PhyFldC(pf_EMSt, Visual))[0], magnitude,
                  1e-13);
      TearDown();
    }
  setUpRun(2, kTotalBlock);
  setFEM();
  ValDValReq shape;
  shape.derivative = true;
  QB_EXPECT_FATAL(physics->Compute_Val_EMSt(crds, fv, basis, eInteriorI, shape, 0),
                  "Function does not (and we do not need to) calculate the shape for u");
  QB_EXPECT_FATAL(physics->Compute_Val_EMut(crds, fv, basis, eInteriorI, shape, 0),
                  "Function does not (and we do not need to) calculate the shape for u");
}

// u = uE + uH with uE = E.D / 2 and uH = H.B / 2 over the active components, under the kinds of
// u's kind; the star cells combine the star values already in the holder, and a part asked after
// the whole (or the whole after a part) computes nothing again.
TEST_F(EMPoint, EnergyDensitiesByKind) {
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.dimension);
    setUpRun(code.dimension, kTotalBlock);
    setFEM();
    double uE = 0.0, uH = 0.0;
    for (int i : code.E) uE += 0.5 * 4.0 * femE[static_cast<std::size_t>(i)] * femE[static_cast<std::size_t>(i)];
    for (int i : code.H) uH += 0.5 * femH[static_cast<std::size_t>(i)] * femH[static_cast<std::size_t>(i)];
    physics->Compute_Val_EMut(crds, fv, basis, eInteriorI, values, 2);
    physics->Compute_Val_EMu(crds, fv, basis, eInteriorI, values, 0);
    for (PhyElementFields* set : {&fv.cVal, &fv.rVal}) {
      EXPECT_NEAR(valuesOf(*set, PhyFldC(pf_EMut, Val))[0], uE + uH, 1e-13);
      EXPECT_NEAR(valuesOf(*set, PhyFldC(pf_EMuEt, Val))[0], uE, 1e-13);
      EXPECT_NEAR(valuesOf(*set, PhyFldC(pf_EMuHt, Val))[0], uH, 1e-13);
    }
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMuf, Val))[0], uE + uH, 1e-13);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMuEf, Val))[0], uE, 1e-13);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMuHf, Val))[0], uH, 1e-13);

    // Star values of E, H, D, B placed beforehand (as the facet star values do).
    const std::array<double, 3> Es{{2.0, 1.0, -1.0}}, Hs{{0.5, -3.0, 1.0}};
    const std::array<double, 3> Ds{{1.0, 4.0, 2.0}}, Bs{{-2.0, 1.0, 3.0}};
    setVector(fv.cVal, PhyFldC(sub->U[2][0].phyF, Star), Es);
    setVector(fv.cVal, PhyFldC(sub->U[2][1].phyF, Star), Hs);
    setVector(fv.cVal, PhyFldC(sub->F[2][0].phyF, Star), Ds);
    setVector(fv.cVal, PhyFldC(sub->F[2][1].phyF, Star), Bs);
    double sE = 0.0, sH = 0.0;
    for (int i : code.E) sE += 0.5 * Es[static_cast<std::size_t>(i)] * Ds[static_cast<std::size_t>(i)];
    for (int i : code.H) sH += 0.5 * Hs[static_cast<std::size_t>(i)] * Bs[static_cast<std::size_t>(i)];
    physics->Compute_Star_EMuHt(crds, fv, basis, eInteriorI, values, 0);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMuHt, Star))[0], sH, 1e-13);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMuEt, Star))[0], sE, 1e-13);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMut, Star))[0], sE + sH, 1e-13);
    // Changed inputs are not read again: the results are present.
    setVector(fv.cVal, PhyFldC(sub->U[2][0].phyF, Star), {{9.0, 9.0, 9.0}});
    physics->Compute_Star_EMuEt(crds, fv, basis, eInteriorI, values, 0);
    physics->Compute_Star_EMut(crds, fv, basis, eInteriorI, values, 0);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMuEt, Star))[0], sE, 1e-13);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMut, Star))[0], sE + sH, 1e-13);
    TearDown();
  }
}

// u of a kind outside the three energy kinds stops.
TEST_F(EMPoint, AnUnknownEnergyKindStops) {
  setUpRun(2, kTotalBlock);
  setFEM();
  sub->u[2] = PhyFldC(pf_EMSt, Val);
  QB_EXPECT_FATAL(physics->Compute_Val_EMut(crds, fv, basis, eInteriorI, values, 0),
                  "Invalid ufld.phyF\n");
}

// The currents of a conductor: J_E = sigma E over the solved components, J_H = 0, computed once;
// their divergence sigma div E from the solved field's gradient.
TEST_F(EMPoint, CurrentsOfAConductor) {
  const std::string conductor =
      subBlock(records(4.0, 1.0, " sig " + set2("size 1 sym diagonal 0.5")), "form total");
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.dimension);
    setUpRun(code.dimension, conductor);
    setFEM();
    physics->Compute_Val_EMJH(crds, fv, basis, eInteriorI, values, 2);
    const std::vector<double> J = activeProduct(diagonalOf(0.5), femE, code.E);
    for (PhyElementFields* set : {&fv.cVal, &fv.rVal}) {
      expectNear(valuesOf(*set, sub->JTotals[0]), J);
      expectNear(valuesOf(*set, sub->JTotals[1]), {0.0, 0.0, 0.0});
    }
    // Present: a changed field is not read again.
    setVector(fv.cVal, sub->U[0][0], {{7.0, 7.0, 7.0}});
    physics->Compute_Val_EMJE(crds, fv, basis, eInteriorI, values, 0);
    expectNear(valuesOf(fv.cVal, sub->JTotals[0]), J);
    TearDown();
  }
}

TEST_F(EMPoint, DivergenceOfTheConductionCurrent) {
  const std::string conductor =
      subBlock(records(4.0, 1.0, " sig " + set2("size 1 sym diagonal 0.5")), "form total");
  // grad(n, m) = dE_n / dx_m.
  const double g[3][3] = {{1.5, -2.0, 0.25}, {3.0, -0.5, 4.0}, {0.75, 2.5, 2.0}};
  for (const Code& code : kCodes) {
    if (code.dimension == 1) continue;  // E_y has no gradient along y in 1-D
    SCOPED_TRACE(code.dimension);
    setUpRun(code.dimension, conductor);
    setFEM();
    for (int f = 0; f < 2; ++f) {
      vTensor<double>& grad =
          fv.cVal.getFieldValue(PhyFldC(sub->U[0][f].phyF, DX), eInteriorI);
      grad.setOrderDimType(2, 3, tenFULL);
      for (int n = 0; n < 3; ++n)
        for (int m = 0; m < 3; ++m) grad(n, m) = f == 0 ? g[n][m] : 100.0;
    }
    double expected = 0.0;
    for (int m : code.E) expected += 0.5 * g[m][m];
    physics->Compute_Div_EMJH(crds, fv, basis, eInteriorI, values, 0);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(sub->JTotals[0].phyF, Div))[0], expected, 1e-13);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(sub->JTotals[1].phyF, Div))[0], 0.0, 1e-13);
    // Present: not computed again.
    fv.cVal.getFieldValue(PhyFldC(sub->U[0][0].phyF, DX), eInteriorI)(0, 0) = 50.0;
    physics->Compute_Div_EMJE(crds, fv, basis, eInteriorI, values, 0);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(sub->JTotals[0].phyF, Div))[0], expected, 1e-13);
    TearDown();
  }
}

// Currents need the formulation of the block: any other than total or scattered field stops.
TEST_F(EMPoint, CurrentsOfAnInvalidFormulationStop) {
  setUpRun(2, kTotalBlock);
  setFEM();
  physics->emICMat->emFT = 3;
  QB_EXPECT_FATAL(physics->Compute_Val_EMJE(crds, fv, basis, eInteriorI, values, 0),
                  "Invalid formulation type");
}

namespace {

// E and H of the FEM kind linear in coefficients c: value = sum_k c_k B_k, derivative row k = B_k.
const double kBasisE[4][3] = {{1.0, 0.5, -2.0}, {0.25, -1.0, 3.0}, {0.0, 2.0, 0.5}, {1.5, 0.0, 0.0}};
const double kBasisH[4][3] = {{0.5, 0.0, 1.0}, {-1.0, 0.75, 0.0}, {2.0, 1.0, -0.5}, {0.0, -3.0, 1.0}};

void fillLinear(PhyFieldVals& fv, const EMSubConfig& sub, const std::vector<double>& c) {
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  for (int f = 0; f < 2; ++f) {
    const double (*B)[3] = f == 0 ? kBasisE : kBasisH;
    vTensor<double>& v = fv.cVal.getFieldValue(sub.U[0][f], eInteriorI);
    v.setOrderDimType(1, 3, tenFULL);
    for (int q = 0; q < 3; ++q) {
      double s = 0.0;
      for (std::size_t k = 0; k < c.size(); ++k) s += c[k] * B[k][q];
      v[q] = s;
    }
    dTensor& d = fv.cVal.eI.eDValDeI[sub.U[0][f]];
    d.reset();
    d.setShapeFromTensor(v);
    const int n = static_cast<int>(c.size());
    for (int q = 0; q < 3; ++q) {
      blitz::Array<double, 1> row(n);
      for (int k = 0; k < n; ++k) row(k) = B[k][q];
      d.setComponentFrom(q, row, 0, n);
    }
  }
}

}  // namespace

// The shape entries of D and B equal central differences of their values in the coefficients.
TEST_F(EMPoint, FluxShapeEntriesMatchCentralDifferences) {
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.dimension);
    setUpRun(code.dimension, subBlock(records(2.5, 0.75), "form total"));
    const std::vector<double> c = {0.3, -1.2, 0.8, 2.0};
    ValDValReq both;
    both.derivative = true;
    for (int f = 0; f < 2; ++f) {
      fillLinear(fv, *sub, c);
      physics->computeFieldValues(crds, fv, basis, eInteriorI, both, 0, Val, EMPhysics::kFEM, 0,
                                  false);
      SCOPED_TRACE(f);
      const PhyFldC key = sub->F[0][f];
      const dTensor& d = fv.cVal.eI.eDValDeI[key];
      ASSERT_EQ(d.state, 2);
      // rows[q][k]: entry k of component q's row (outside its range: the outside value).
      std::vector<std::vector<double>> rows(3);
      for (int q = 0; q < 3; ++q)
        for (std::size_t k = 0; k < c.size(); ++k)
          rows[static_cast<std::size_t>(q)].push_back(d.tensor[q](static_cast<int>(k)));
      const double h = 1e-6;
      for (std::size_t k = 0; k < c.size(); ++k) {
        std::vector<double> cp = c, cm = c;
        cp[k] += h;
        cm[k] -= h;
        std::vector<double> vp, vm;
        for (int side = 0; side < 2; ++side) {
          fillLinear(fv, *sub, side == 0 ? cp : cm);
          physics->computeFieldValues(crds, fv, basis, eInteriorI, values, 0, Val,
                                      EMPhysics::kFEM, 1, false);
          (side == 0 ? vp : vm) = valuesOf(fv.cVal, key);
        }
        for (int q = 0; q < 3; ++q) {
          const double fd = (vp[static_cast<std::size_t>(q)] - vm[static_cast<std::size_t>(q)]) /
                            (2.0 * h);
          EXPECT_NEAR(rows[static_cast<std::size_t>(q)][k], fd, 1e-7) << "component " << q << " coefficient " << k;
        }
      }
    }
    TearDown();
  }
}

// After a first point, the value cells of a point (totals, D and B, currents, Poynting vector,
// energies, visual values, material values) take nothing from the allocator.
TEST_F(EMPoint, WarmPointsAllocateNothing) {
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.dimension);
    setUpRun(code.dimension,
             subBlock(records(4.0, 1.0, " sig " + set2("size 1 sym diagonal 0.5")), "form total"));
    FacetCrdFlags flags;
    double check = 0.0;
    auto point = [&](double seed) {
      fv.cVal.init(0, 0, true);
      for (int f = 0; f < 2; ++f) {
        vTensor<double>& v = fv.cVal.getFieldValue(sub->U[0][f], eInteriorI);
        if (v.isEmpty() || v.numComponents() != 3) v.setOrderDimType(1, 3, tenFULL);
        for (int i = 0; i < 3; ++i) v[i] = seed + i - f;
      }
      physics->Compute_Val_EMDt(crds, fv, basis, eInteriorI, values, 0);
      physics->Compute_Val_EMBt(crds, fv, basis, eInteriorI, values, 0);
      physics->Compute_Val_EMJE(crds, fv, basis, eInteriorI, values, 0);
      physics->Compute_Val_EMSt(crds, fv, basis, eInteriorI, values, 0);
      physics->Compute_Val_EMut(crds, fv, basis, eInteriorI, values, 0);
      physics->Compute_Visual_EMEt(crds, fv, basis, eInteriorI, values, 0);
      check += physics->getTermFactor_Interior(0, 1.0, eInteriorI, crds, basis, flags, fv);
    };
    point(0.0);
    point(0.1);
    const qbtest::AllocationWatch watch;
    for (int k = 0; k < 10; ++k) point(0.2 + 0.1 * k);
    EXPECT_EQ(watch.count(), 0u);
    // The last point's energy is that of its own fields: u = (eps |E|^2 + |H|^2) / 2 over the
    // active components.
    double u = 0.0;
    for (int i : code.E) u += 0.5 * 4.0 * std::pow(1.1 + i, 2);
    for (int i : code.H) u += 0.5 * std::pow(1.1 + i - 1, 2);
    EXPECT_NEAR(valuesOf(fv.cVal, PhyFldC(pf_EMut, Val))[0], u, 1e-12);
    EXPECT_DOUBLE_EQ(check, 12.0 * 2.0);
    TearDown();
  }
}

// A point in the emptied holder starts from the tensors the last point left: the material
// tensors and D are rewritten whole (a value spoiled in place does not survive), and an entry that
// views another tensor is given storage of its own rather than written through.
TEST_F(EMPoint, ANewPointRewritesTheTensorsTheLastPointLeft) {
  setUpRun(3, kTotalBlock);
  setFEM();
  physics->Compute_Val_EMD(crds, fv, basis, eInteriorI, values, 0);
  ASSERT_EQ(valuesOf(fv.cVal, sub->F[0][0]).size(), 3u);
  fv.cVal.getFieldValue(sub->eps[0][0][0], eInteriorI)[0] = -7.0;
  fv.cVal.getFieldValue(sub->F[0][0], eInteriorI)[1] = 99.0;
  vTensor<double> outsideMu;
  outsideMu.setOrderDimType(2, 3, tenFULL);
  outsideMu.setValue(5.0);
  vTensor<double> outsideB;
  outsideB.setOrderDimType(1, 3, tenFULL);
  outsideB.setValue(-3.0);
  vTensor<double>& mu = fv.cVal.getFieldValue(sub->eps[0][1][1], eInteriorI);
  mu.data->reference(outsideMu);
  ASSERT_TRUE(mu.sharesStorage());
  vTensor<double>& B = fv.cVal.getFieldValue(sub->F[0][1], eInteriorI);
  B.data->reference(outsideB);
  ASSERT_TRUE(B.sharesStorage());

  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  femE = {{-1.5, 0.75, 2.0}};
  femH = {{0.5, -6.0, 1.25}};
  setFEM();
  physics->Compute_Val_EMD(crds, fv, basis, eInteriorI, values, 0);
  physics->Compute_Val_EMB(crds, fv, basis, eInteriorI, values, 0);
  expectNear(valuesOf(fv.cVal, sub->F[0][0]), activeProduct(diagonalOf(4.0), femE, {0, 1, 2}));
  expectNear(valuesOf(fv.cVal, sub->F[0][1]), activeProduct(diagonalOf(1.0), femH, {0, 1, 2}));
  const std::vector<double> eps = valuesOf(fv.cVal, sub->eps[0][0][0]);
  const std::vector<double> mu9 = valuesOf(fv.cVal, sub->eps[0][1][1]);
  ASSERT_EQ(eps.size(), 9u);
  ASSERT_EQ(mu9.size(), 9u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(eps[static_cast<std::size_t>(3 * i + j)], i == j ? 4.0 : 0.0);
      EXPECT_EQ(mu9[static_cast<std::size_t>(3 * i + j)], i == j ? 1.0 : 0.0);
    }
  for (int c = 0; c < 9; ++c) EXPECT_EQ(outsideMu[c], 5.0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(outsideB[c], -3.0);
}

// The assembly's interior order is twice the physics' own order with nothing added.
TEST_F(EMPoint, AssemblyInteriorOrderIsTwiceThePhysicsOrder) {
  setUpRun(2, kTotalBlock);
  PhyElementBase element;
  physics->peParent = &element;
  physics->maxPhysicsOrder.alphaB = {3};
  physics->maxPhysicsOrder.isSet = true;
  PhyAlphaBeta target;
  physics->getInteriorFields_Assembly(target);
  EXPECT_EQ(target.alphaB, std::vector<int>{6});
  physics->peParent = nullptr;
}

// In the scattered-field formulation the total D is the material applied to FEM plus incident E,
// and the incident D takes the incident permittivity.
TEST_F(EMPoint, ScatteredFieldFluxes) {
  for (const Code& code : kCodes) {
    SCOPED_TRACE(code.dimension);
    setUpRun(code.dimension, kScatteredBlock);
    setFEM();
    physics->Compute_Val_EMDt(crds, fv, basis, eInteriorI, values, 0);
    physics->Compute_Val_EMDi(crds, fv, basis, eInteriorI, values, 0);
    std::array<double, 3> total{{0, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) total[i] = femE[i] + physics->incE[i];
    expectNear(valuesOf(fv.cVal, sub->F[2][0]), activeProduct(diagonalOf(4.0), total, code.E));
    expectNear(valuesOf(fv.cVal, sub->F[1][0]),
               activeProduct(diagonalOf(1.0), physics->incE, code.E));
    expectNear(valuesOf(fv.cVal, sub->F[1][1]),
               activeProduct(diagonalOf(0.5), physics->incH, code.H));
    TearDown();
  }
}

// The key is the first flag of the element's descriptor.
TEST_F(EMPoint, TheElementDescriptorGivesTheKey) {
  setUpRun(2, kTotalBlock);
  PhyElementBase element;
  element.phyDesc.setFlags({1, 9});
  CountingEMPhysics p;
  p.subConfigIndex = 0;
  p.peParent = &element;
  EXPECT_EQ(p.initSubConfigData(), 1);
  EXPECT_EQ(p.emICMat, sub->specifics.at(1).get());
  element.phyDesc.setFlags({5});
  QB_EXPECT_FATAL(p.initSubConfigData(), "no EM material block for key 5");
  p.peParent = nullptr;
}

// The star Poynting vector combines the star values of E and H placed beforehand.
TEST_F(EMPoint, StarPoyntingVectorFromTheStarFields) {
  setUpRun(2, kTotalBlock);
  setFEM();
  const std::array<double, 3> Es{{2.0, 1.0, -1.0}}, Hs{{0.5, -3.0, 1.0}};
  setVector(fv.cVal, PhyFldC(sub->U[2][0].phyF, Star), Es);
  setVector(fv.cVal, PhyFldC(sub->U[2][1].phyF, Star), Hs);
  setVector(fv.cVal, PhyFldC(sub->U[2][0].phyF, StarMV), {{0.5, 0.5, 0.5}});
  setVector(fv.cVal, PhyFldC(sub->U[2][1].phyF, StarMV), {{0.0, 0.0, 4.0}});
  physics->Compute_Star_EMSt(crds, fv, basis, eInteriorI, values, 0);
  physics->Compute_StarMV_EMSt(crds, fv, basis, eInteriorI, values, 0);
  // Code 21: E in the plane (0, 1), H along z (2): S = (E1 H2, -E0 H2, 0).
  expectNear(valuesOf(fv.cVal, PhyFldC(pf_EMSt, Star)), {1.0 * 1.0, -2.0 * 1.0, 0.0});
  expectNear(valuesOf(fv.cVal, PhyFldC(pf_EMSt, StarMV)), {0.5 * 4.0, -0.5 * 4.0, 0.0});
}

namespace {
CoordinateFacts spaceSecond() {
  CoordinateFacts f;
  f.spaceIndex = 1;
  f.numParts = 2;
  return f;
}
}  // namespace

// Material instructions see the space part of the point's coordinates once they are split.
TEST(EMPhysicsEvalPoint, SpaceCoordinatesOfTheSplitPoint) {
  setCoordinateFactsLookup(&spaceSecond);
  ptCoords crds;
  crds.XC.Xi = {{0.5}, {0.25, 0.75}};
  crds.XC.computed = false;
  gEvalPoint p = EMPhysics::evalPointAt(crds, nullptr);
  EXPECT_EQ(p.spaceCoords, nullptr);
  EXPECT_EQ(p.point, &crds);
  crds.XC.computed = true;
  p = EMPhysics::evalPointAt(crds, nullptr);
  ASSERT_NE(p.spaceCoords, nullptr);
  EXPECT_EQ(p.spaceDim, 2);
  EXPECT_EQ(p.spaceCoords[0], 0.25);
  EXPECT_EQ(p.spaceCoords[1], 0.75);
  setCoordinateFactsLookup(nullptr);
}
