// The ODE sub-configuration: its block (a table of texts and of stops), the weak-form terms per
// tensor field, the point-field answers and their frames, the rate settings the run rescales, and
// its registration for the ODE physics type.
#include "physics/ode/odesubconfig.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "physics/ode/odephysics.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

phyTensorFieldMaker makerOf(phyF f) {
  phyTensorFieldMaker m;
  m.phyFld = f;
  return m;
}

}  // namespace

TEST(ODESubConfigBlock, ReadsEachKeyword) {
  const VdotSettings defaults;
  struct Row {
    const char* text;
    sodeT mode;
    std::vector<phyF> fields;
    bool vdot;
    double viscousTau;
    const char* after;  // the next word left in the stream
  };
  const Row rows[] = {
      {"{ } next", sode_none, {}, defaults.vdot_b, defaults.viscous_tau, "next"},
      {"{ specialODET sode_none depFlds 0 } next", sode_none, {}, defaults.vdot_b,
       defaults.viscous_tau, "next"},
      {"{ specialODET sode_th depFlds 2 ID BDM } next", sode_th, {pf_ID, pf_BDM}, defaults.vdot_b,
       defaults.viscous_tau, "next"},
      // A field given by its number; comments between the words.
      {"{ # rate law\n specialODET sode_th depFlds 1 # driver\n 18 } next", sode_th, {pf_BDM},
       defaults.vdot_b, defaults.viscous_tau, "next"},
      {"{ sc_hp { vdot_b 1 viscous_tau 0.25 } depFlds 1 Disp specialODET sode_th } next", sode_th,
       {pf_Disp}, true, 0.25, "next"},
      // The last of a repeated key wins.
      {"{ depFlds 2 ID BDM depFlds 1 StrsL } next", sode_none, {pf_StrsL}, defaults.vdot_b,
       defaults.viscous_tau, "next"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ODESubConfig sub;
    std::istringstream in(r.text);
    std::string formName;
    EXPECT_TRUE(sub.readSpecific(in, formName));
    EXPECT_EQ(sub.specialODET, r.mode);
    EXPECT_EQ(sub.depFlds, r.fields);
    EXPECT_EQ(sub.scHPParams.vdot_b, r.vdot);
    EXPECT_EQ(sub.scHPParams.viscous_tau, r.viscousTau);
    EXPECT_EQ(sub.scHPParams.invViscousTau * r.viscousTau, 1.0);
    EXPECT_EQ(sub.scHPParams.valMax_in_delta, defaults.valMax_in_delta);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, r.after);
  }
}

// A first word other than "{" is the weak-form name: handed back, and the block is absent.
TEST(ODESubConfigBlock, AnotherFirstWordIsTheFormName) {
  ODESubConfig sub;
  std::istringstream in("formConfig/_odeForm { specialODET sode_th }");
  std::string formName;
  EXPECT_FALSE(sub.readSpecific(in, formName));
  EXPECT_EQ(formName, "formConfig/_odeForm");
  EXPECT_EQ(sub.specialODET, sode_none);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "{");
}

TEST(ODESubConfigBlock, Stops) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"{ specialODET sode_th depFlds 1 ID color red }", "invalid option\n"},
      {"{ specialODET sode_fast }", "invalid input parameter\n"},
      {"{ depFlds two ID BDM }", "invalid file format for reading integer\n"},
      {"{ depFlds -1 }", "the ODE block gives a negative number of depFlds\n"},
      {"", "invalid file format for reading double\n"},
      {"{ depFlds 1 ID", "invalid file format for reading double\n"},
      {"{ specialODET sode_th }",
       "the ODE block sets specialODET sode_th without depFlds: its rate law is driven by the "
       "first dependent field\n"},
      {"{ specialODET sode_th depFlds 0 }",
       "the ODE block sets specialODET sode_th without depFlds: its rate law is driven by the "
       "first dependent field\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto read = [&] {
      ODESubConfig sub;
      std::istringstream in(r.text);
      std::string formName;
      sub.readSpecific(in, formName);
    };
    QB_EXPECT_FATAL(read(), r.message);
  }
  // A list shorter than its count reads the closing word as a field name.
  const std::optional<FatalEvent> stop = qbtest::fatalStopOf([] {
    ODESubConfig sub;
    std::istringstream in("{ depFlds 2 ID }");
    std::string formName;
    sub.readSpecific(in, formName);
  });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "read_phyFld cannot read fld!\n");
  EXPECT_EQ(stop->form, FatalForm::Raised);
}

// Per tensor field: -(dF/dt - r) on the element and the trace against the star value on the time
// facets; nothing else.
TEST(ODESubConfigTerms, OneRateAndOneStarTermPerField) {
  ODESubConfig sub;
  EXPECT_EQ(sub.femFT4Base, 1);
  sub.phyTenMaker = {makerOf(pf_ID), makerOf(pf_BDM)};
  sub.setFEMTermsBase(sub.femFT4Base);
  const FemAsbmlyInst& inst = sub.femAsbmlyInstBase;
  ASSERT_EQ(inst.weightField_Assembly_InteriorBase_Omega.size(), 2u);
  ASSERT_EQ(inst.weightField_Assembly_FacetBase_sdt.size(), 2u);
  const phyF fields[] = {pf_ID, pf_BDM};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const phyF f = fields[i];
    const FEMTerm& rate = inst.weightField_Assembly_InteriorBase_Omega[static_cast<std::size_t>(i)];
    EXPECT_EQ(rate.weight, PhyFldC(f, Val));
    EXPECT_EQ(rate.field, PhyFldC(f, DT));
    EXPECT_EQ(rate.star, PhyFldC(f, Src));
    EXPECT_TRUE(rate.StarSource_Val);
    EXPECT_TRUE(rate.hasConstantFactor);
    EXPECT_FALSE(rate.fieldOnlyFunctionOfOwningElement);
    EXPECT_EQ(rate.termConstantFactor, -1.0);
    EXPECT_EQ(rate.e_IndexField, -4);
    const FEMTerm& trace = inst.weightField_Assembly_FacetBase_sdt[static_cast<std::size_t>(i)];
    EXPECT_EQ(trace.weight, PhyFldC(f, Val));
    EXPECT_EQ(trace.field, PhyFldC(f, Val));
    EXPECT_EQ(trace.star, PhyFldC(f, Star));
    EXPECT_TRUE(trace.StarSource_Val);
    EXPECT_EQ(trace.termConstantFactor, 1.0);
    EXPECT_EQ(trace.e_IndexField, -4);
  }
  EXPECT_TRUE(inst.weightField_Assembly_FacetBase_sdx.empty());
  auto weighted = [] {
    ODESubConfig other;
    other.setFEMTermsBase(0);
  };
  QB_EXPECT_FATAL(weighted(), "This option is not implemented\n");
}

// Point fields: the first tensor field is the interface damage ID. Those need no spatial terms and
// take their interior values in the rotated frame; the facet frames stay the base's.
TEST(ODESubConfigTerms, PointFieldsByTheFirstTensorField) {
  struct Row {
    std::vector<phyF> fields;
    bool pointOnly;
  };
  const Row rows[] = {
      {{}, false}, {{pf_ID}, true}, {{pf_ID, pf_BDM}, true}, {{pf_BDM, pf_ID}, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fields.size());
    ODESubConfig sub;
    for (phyF f : r.fields) sub.phyTenMaker.push_back(makerOf(f));
    EXPECT_EQ(sub.hasOnlyPointTerms(), r.pointOnly);
    EXPECT_EQ(sub.needsSpatialTerms(), !r.pointOnly);
    std::vector<fCrdSys> facets;
    fCrdSys interior = rotNotDecided;
    sub.setIntFacetFlags(facets, interior);
    EXPECT_EQ(interior, r.pointOnly ? rotSys : cartSys);
    PhySubConfig base(pt_ODE);
    std::vector<fCrdSys> baseFacets;
    fCrdSys baseInterior = cartSys;
    base.setIntFacetFlags(baseFacets, baseInterior);
    EXPECT_EQ(facets, baseFacets);
    EXPECT_EQ(sub.intFacetFlags, base.intFacetFlags);
  }
}

// The rotated interior frame belongs to point fields on facets of the run (an interface line of a
// plane run); on elements that span the run's space, shared with a physics in the Cartesian frame,
// the interior has no local frame and the point fields stay Cartesian.
TEST(ODESubConfigTerms, PointFieldsOnFullElementsStayCartesian) {
  struct Row {
    int spaceDim;
    int basisDim;  // of the field basis, time included
    fCrdSys interior;
  };
  const Row rows[] = {{2, 2, rotSys}, {2, 3, cartSys}, {1, 2, cartSys}, {3, 3, rotSys},
                      {3, 4, cartSys}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.spaceDim) + " " + std::to_string(r.basisDim));
    PhyConfig run;
    run.coordMng.spaceDim = r.spaceDim;
    ODESubConfig sub;
    sub.pConf = &run;
    sub.phyTenMaker.push_back(makerOf(pf_ID));
    sub.pFldMaker.resize(1);
    sub.pFldMaker[0].descriptions[0].dim = r.basisDim;
    std::vector<fCrdSys> facets;
    fCrdSys interior = rotNotDecided;
    sub.setIntFacetFlags(facets, interior);
    EXPECT_EQ(interior, r.interior);
    EXPECT_TRUE(sub.hasOnlyPointTerms());
  }
}

TEST(ODESubConfigTerms, ItsRateSettingsAreTheOnesTheRunRescales) {
  ODESubConfig sub;
  EXPECT_EQ(sub.odeRateSettings(), &sub.scHPParams);
  PhySubConfig other(pt_SL);
  EXPECT_EQ(other.odeRateSettings(), nullptr);
}

// In the coupling of a solid, a diffusion and an ODE the run rescales the rate times the ODE block
// read: negative ones are factors of the diffusion material's time scale.
TEST(ODESubConfigTerms, TheThreeWayCouplingRescalesTheRateTimesOfItsBlock) {
  installPhySubConfigs();
  PhyConfig run;
  const physicsT types[] = {pt_SL, pt_DIFF};
  const phyF conserved[] = {pf_Disp, pf_BDKappa};
  for (int i = 0; i < 2; ++i) {
    auto* sub = new PhySubConfig(types[i]);
    sub->pConf = &run;
    sub->convervedSystemFlds = {conserved[i]};
    run.subConf.emplace_back(sub);
    run.physicsTypes.push_back(types[i]);
  }
  auto* ode = new ODESubConfig();
  ode->pConf = &run;
  ode->convervedSystemFlds = {pf_BDM};
  std::istringstream in("{ specialODET sode_th depFlds 1 BDKappa "
                        "sc_hp { vdot_tau -2 viscous_tau -0.5 } }");
  std::string formName;
  ASSERT_TRUE(ode->readSpecific(in, formName));
  run.subConf.emplace_back(ode);
  run.physicsTypes.push_back(pt_ODE);
  run.numConfig = 3;
  auto db = std::make_unique<PhyMatPtDatabase>();
  PhyMatPtDataScalar entry;
  entry.ScalarProperties[130] = 5.0;  // the diffusion material's time scale
  db->scalarDatabase.data.push_back(entry);
  run.subConf[1]->matPtDatabase = std::move(db);

  run.detectCoupling();
  ASSERT_EQ(run.couplingMode, 2);
  run.rescaleCoupledOdeParameters();
  EXPECT_DOUBLE_EQ(ode->scHPParams.vdot_tau, 10.0);
  EXPECT_DOUBLE_EQ(ode->scHPParams.viscous_tau, 2.5);
  EXPECT_DOUBLE_EQ(ode->scHPParams.invViscousTau, 0.4);
}

TEST(ODESubConfigTerms, TheODELibraryRegistersIt) {
  registerODEPhysics();
  std::unique_ptr<PhySubConfig> sub = PhySubConfigFactory(pt_ODE);
  ASSERT_NE(sub, nullptr);
  auto* ode = dynamic_cast<ODESubConfig*>(sub.get());
  ASSERT_NE(ode, nullptr);
  EXPECT_EQ(sub->phyFT, pt_ODE);
  EXPECT_EQ(sub->femFT4Base, 1);
}
