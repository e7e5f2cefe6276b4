/*
 * Runs the set-up of a sub-configuration, as a whole and step by step, and checks the tables, term
 * lists, field requests and run entries it leaves behind. Most tests make a run, hang a
 * TestSubConfig on it by address, fill its input fields and call setUp or a single step.
 * qbtest::stopMessageOf turns a stop into text that can be compared, with "(no stop)" for a call
 * that ran through. Input files are written just before the step that reads them. The run and the
 * service table are shared state: material tests empty the run's holder slot when they finish, and
 * the error-analysis tests install or clear service entries before calling setUp.
 */
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "physics/error/phypostsolution.h"
#include "support/testsupport.h"
#include "subconfigtestsupport.h"

using namespace qb;
using qbtest::TestSubConfig;

namespace {

// ---- set-up up to the weak form ----

// A sub-configuration of the run with two interpolated fields and the given star options.
std::unique_ptr<TestSubConfig> builtInSubConfig(PhyConfig& run, const std::string& formName) {
  auto sub = std::make_unique<TestSubConfig>();
  // A form file's set-up writes its descriptions with the preamble.
  qbtest::installLatexPreamble();
  // Only the run's address is kept, so callers create the run first and let it outlive the record.
  sub->pConf = &run;
  // The name carries no extension. The form reader appends it, so "flux" opens flux.txt.
  sub->inputFormFileNameWOExt = formName;
  // This number is what the physics' built-in terms are asked for; it comes back as the single
  // entry 3 of builtInTypes.
  sub->femFT4Base = 3;
  // The two star options differ on purpose, so that the star table shows which of them filled an
  // entry.
  sub->starOptInteriorFacet = starRiemann;
  sub->starOptBoundaryFacet = starAve;
  // With 1 here the interior and boundary facets end up in rotSys, while inflow and outflow facets
  // stay in cartSys.
  sub->starCrdSys = 1;
  sub->is_nonlinear = 0;
  // The count must not exceed this list's length. setInterpolationTerms stops if it does.
  sub->apFields = {9, 10};
  sub->numberOfAPFields = 2;
  return sub;
}

TEST(SubConfigSetUp, BuiltInTermsGiveTheWeakFormPart) {
  auto run = qbtest::makeRun();
  // NONE and 0 select the built-in terms, also with more text behind them.
  // FormFilesGoToTheFormReader holds the near misses that do not.
  for (const char* name : {"NONE", "NONEwithMore", "0", "0terms"}) {
    auto sub = builtInSubConfig(*run, name);
    EXPECT_EQ(qbtest::stopMessageOf([&] { sub->setUp(); }), "(no stop)") << name;
    // Step 1: the tables.
    EXPECT_EQ(sub->stageFlags, (std::vector<int>{0, 0, 1, 1, 0})) << name;
    // Rows follow the stage flags: stage 0 has flag 0 and a row of zeros, stage 2 has flag 1 and a
    // row of ones over the five facet types.
    EXPECT_EQ(sub->intFacetFlags[0], std::vector<int>(5, 0)) << name;
    EXPECT_EQ(sub->intFacetFlags[2], std::vector<int>(5, 1)) << name;
    // Only the last of the five facet types, the boundary, takes starOptBoundaryFacet; the
    // interior facets at index 3 take starOptInteriorFacet.
    EXPECT_EQ(sub->starT[3], (std::vector<starFT>{starRiemann, starRiemann, starRiemann,
                                                   starRiemann, starAve}))
        << name;
    // Step 2: the physics' terms of its formulation type, its table, then the distribution with
    // the interior frame and the star frame on shared facets.
    EXPECT_EQ(sub->builtInTypes, std::vector<int>{3}) << name;
    EXPECT_EQ(sub->tableSets, 1) << name;
    const FemAsbmlyInst& inst = sub->femAsbmlyInstBase;
    // A fatal check, because the next lines read element 0 and an empty list would be read past
    // its end.
    ASSERT_EQ(inst.weightField_Assembly_Interor_Omega.size(), 1u) << name;
    EXPECT_EQ(inst.weightField_Assembly_Interor_Omega[0].crdSys, cartSys);
    // True as long as spatialTerms keeps its initial value;
    // InteriorTermsFollowTheSpatialTermSwitch shows the flag turning false with the switch.
    EXPECT_TRUE(inst.weightField_Assembly_Interor_Omega[0].fieldOnlyFunctionOfOwningElement);
    ASSERT_EQ(inst.weightField_Assembly_Facet_sdx_interiorT.size(), 1u) << name;
    EXPECT_EQ(inst.weightField_Assembly_Facet_sdx_interiorT[0].crdSys, rotSys);
    ASSERT_EQ(inst.weightField_Assembly_Facet_sdx_boundaryT.size(), 1u) << name;
    EXPECT_EQ(inst.weightField_Assembly_Facet_sdx_boundaryT[0].crdSys, rotSys);
    ASSERT_EQ(inst.weightField_Assembly_Facet_sdt_inflowT.size(), 1u) << name;
    EXPECT_EQ(inst.weightField_Assembly_Facet_sdt_inflowT[0].crdSys, cartSys);
    EXPECT_EQ(inst.numInteriorBaseProcessed, 1);
    // The weak-form part: the interior term's weight, then its field, at Assembly and counted;
    // the frames of the shared facets rotated.
    const DiffForm::WeakFormTerms& t = sub->weakFormTerms;
    EXPECT_EQ(t.pfc_interior[intSAssembly], (std::vector<PhyFldC>{PhyFldC(9, 0), PhyFldC(9, 1)}))
        << name;
    // The stored size has to agree with the list itself: entries (9, 0) and (9, 1) give 2.
    EXPECT_EQ(t.stageListSizes[DiffForm::WeakFormTerms::sl_interior][intSAssembly], 2) << name;
    // The frame table uses 1 for rotated and 0 for unrotated, so interior facets (3) and inflow
    // facets (1) must differ.
    EXPECT_EQ(t.coordSystem[intSAssembly][3], 1) << name;
    EXPECT_EQ(t.coordSystem[intSAssembly][1], 0) << name;
  }
}

TEST(SubConfigSetUp, RecordWithoutBuiltInTermsStopsAtThem) {
  auto run = qbtest::makeRun();
  // The base class is used directly here. TestSubConfig brings its own setFEMTermsBase, which
  // would hide the stop.
  PhySubConfig base(pt_no);
  base.pConf = run.get();
  base.inputFormFileNameWOExt = "NONE";
  EXPECT_EQ(qbtest::stopMessageOf([&] { base.setUp(); }),
            "Subclass PhySubConfig must provide the function setFEMTermsBase");
}

TEST(SubConfigSetUp, InteriorTermsFollowTheSpatialTermSwitch) {
  auto run = qbtest::makeRun();
  auto sub = builtInSubConfig(*run, "NONE");
  sub->spatialTerms = false;
  // The message is dropped because only the terms distributed by then matter to this test.
  qbtest::stopMessageOf([&] { sub->setUp(); });
  ASSERT_EQ(sub->femAsbmlyInstBase.weightField_Assembly_Interor_Omega.size(), 1u);
  EXPECT_FALSE(
      sub->femAsbmlyInstBase.weightField_Assembly_Interor_Omega[0].fieldOnlyFunctionOfOwningElement);
}

TEST(SubConfigSetUp, FormFilesGoToTheFormReader) {
  auto run = qbtest::makeRun();
  // A shortened NON and a lower-case none are taken as file names, so the choice of built-in terms
  // needs the full word in capitals.
  for (const char* name : {"formConfig/_EDLin1FieldForm", "", "NON", "none"}) {
    auto sub = builtInSubConfig(*run, name);
    sub->convervedSystemFlds = {pf_T};
    // The reader reports a missing file twice, by a printed line and by the stop message.
    // Capturing afresh in each round ties the printed line to the current name.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qbtest::stopMessageOf([&] { sub->setUp(); }),
              "open failed! (file " + std::string(name) + ".txt)\n")
        << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "cannot open the file " + std::string(name) + ".txt!\n");
    // A failed open must not fall back on the physics' own terms.
    EXPECT_TRUE(sub->builtInTypes.empty()) << name;
  }
}

// The weak form -F ^ d(w) inside and F* ^ w on facets, F a top-side 1-form of the field's fluxes.
const char* const kFluxFormFile = R"(STForms AllSystemsSameForm 1 SysNo 0 NumSTForms 2 STForms
w 0 t 0 { Field ct Val endField }
F 1 t 1 n F xPart { Field ct XFlux endField StarCt XFluxStar }
tPart { Field ct TFlux endField StarCt TFluxStar }
SystemIntegrands AllSystemsSameForm 1 SysNo 0 ReadSysNo 1
WeakForm FormIntegrands Interior [ [ < -1 > { [ F1 ] } ^ { ( d ) [ F0 w ] } ] ]
Facets OneFacetInput 1 { generalFacet [ [ { [ F1 s ] } ^ { [ F0 w ] } ] ] }
errorMeasure num_errorMeasure 0 postProcess num_postProcess 0
)";

TEST(SubConfigSetUp, AFormFileGivesTheBaseTermsAndTheRequestTables) {
  auto run = qbtest::makeRun();
  auto sub = builtInSubConfig(*run, "flux");
  // The quantities in the file name no field of their own; the expected terms below all belong to
  // pf_T, the one field given here.
  sub->convervedSystemFlds = {pf_T};
  // The file has to exist before setUp, which opens it under the record's form name plus .txt.
  qbtest::writeFile("flux.txt", kFluxFormFile);
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->setUp(); }), "(no stop)");
  EXPECT_TRUE(sub->builtInTypes.empty());
  EXPECT_EQ(sub->tableSets, 1);

  // -F ^ d(w): (TFlux sdt) ^ (DT(w) dt) and (XFlux sdX) ^ (DX(w) dx) give Omega with the sign
  // (-1)^3, so both terms have factor +1; the weight is on the right.
  const int T = pf_T;
  const FemAsbmlyInst& inst = sub->femAsbmlyInstBase;
  // The product of the 1-form F with d(w) leaves one term for the time part and one for the space
  // part, hence two.
  ASSERT_EQ(inst.weightField_Assembly_Interor_Omega.size(), 2u);
  // The separate counter has to follow the list's length.
  EXPECT_EQ(inst.num_weightField_Assembly_Interor_Omega, 2);
  const FEMTerm& first = inst.weightField_Assembly_Interor_Omega[0];
  EXPECT_EQ(first.weight, PhyFldC(T, DT));
  EXPECT_EQ(first.field, PhyFldC(T, TFlux));
  // The star comes from the StarCt entry that stands beside TFlux in the form file.
  EXPECT_EQ(first.star, PhyFldC(T, TFluxStar));
  EXPECT_EQ(first.wfProductT, wfp_R);
  // The file's factor < -1 > times the ordering sign (-1)^3 = -1 gives +1.
  EXPECT_DOUBLE_EQ(first.termConstantFactor, 1.0);
  EXPECT_EQ(first.crdSys, cartSys);
  EXPECT_EQ(inst.weightField_Assembly_Interor_Omega[1].weight, PhyFldC(T, DX));
  EXPECT_EQ(inst.weightField_Assembly_Interor_Omega[1].field, PhyFldC(T, XFlux));
  // One sdX and one sdt term per facet type; the star frame on shared facets.
  const struct {
    // A reference into the instructions, so the rows read the real lists and are valid only while
    // the sub-configuration lives.
    const std::vector<FEMTerm>& list;
    int count;
    // The file gives a single generalFacet expression with F1 s, which is spread over four facet
    // types. Inflow, interior and boundary keep the star flux, whereas outflow takes the element's
    // own value, so XFluxStar becomes XFlux there.
    PhyFldC field;
    fCrdSys crdSys;
  } facets[] = {
      {inst.weightField_Assembly_Facet_sdx_inflowT, inst.num_weightField_Assembly_Facet_sdx_inflowT,
       PhyFldC(T, XFluxStar), cartSys},
      {inst.weightField_Assembly_Facet_sdt_inflowT, inst.num_weightField_Assembly_Facet_sdt_inflowT,
       PhyFldC(T, TFluxStar), cartSys},
      {inst.weightField_Assembly_Facet_sdx_outflowT,
       inst.num_weightField_Assembly_Facet_sdx_outflowT, PhyFldC(T, XFlux), cartSys},
      {inst.weightField_Assembly_Facet_sdt_outflowT,
       inst.num_weightField_Assembly_Facet_sdt_outflowT, PhyFldC(T, TFlux), cartSys},
      {inst.weightField_Assembly_Facet_sdx_interiorT,
       inst.num_weightField_Assembly_Facet_sdx_interiorT, PhyFldC(T, XFluxStar), rotSys},
      {inst.weightField_Assembly_Facet_sdt_interiorT,
       inst.num_weightField_Assembly_Facet_sdt_interiorT, PhyFldC(T, TFluxStar), rotSys},
      {inst.weightField_Assembly_Facet_sdx_boundaryT,
       inst.num_weightField_Assembly_Facet_sdx_boundaryT, PhyFldC(T, XFluxStar), rotSys},
      {inst.weightField_Assembly_Facet_sdt_boundaryT,
       inst.num_weightField_Assembly_Facet_sdt_boundaryT, PhyFldC(T, TFluxStar), rotSys},
  };
  // Eight rows: four facet types times the two measures sdx and sdt.
  for (const auto& facet : facets) {
    ASSERT_EQ(facet.list.size(), 1u);
    EXPECT_EQ(facet.count, 1);
    // On facets the weight is w itself, without the d of the interior product, so its component is
    // Val and not a derivative.
    EXPECT_EQ(facet.list[0].weight, PhyFldC(T, Val));
    EXPECT_EQ(facet.list[0].field, facet.field);
    EXPECT_EQ(facet.list[0].crdSys, facet.crdSys);
  }

  // The request tables of the file, at Assembly, with their merged facet values and sizes.
  const DiffForm::WeakFormTerms& t = sub->weakFormTerms;
  const int A = intSAssembly;
  // Vectors are compared, so the order counts as well as the content.
  EXPECT_EQ(t.pfc_interior[A], (std::vector<PhyFldC>{PhyFldC(T, Val), PhyFldC(T, DT),
                                                      PhyFldC(T, DX)}));
  EXPECT_EQ(t.stageListSizes[DiffForm::WeakFormTerms::sl_interior][A], 3);
  const std::vector<PhyFldC> shared = {PhyFldC(T, TFlux), PhyFldC(T, Val), PhyFldC(T, XFlux)};
  // These are the facet types whose terms use star values. Outflow (2) is left out because its
  // terms hold plain fluxes.
  for (int c : {1, 3, 4}) {
    EXPECT_EQ(t.pfc_facet[0][A][c], shared) << c;
    // Only the fluxes have stars, so the weight's Val does not appear among the values behind
    // them.
    EXPECT_EQ(t.pfcStar2Val_facet[0][A][c],
              (std::vector<PhyFldC>{PhyFldC(T, TFlux), PhyFldC(T, XFlux)}))
        << c;
    // Merging drops duplicates: the three values above and the two behind the stars, TFlux and
    // XFlux, give three entries and not five.
    EXPECT_EQ(t.facetValuesAll[0][A][c], shared) << c;
    EXPECT_EQ(t.pairListSizes[DiffForm::WeakFormTerms::pl_facetValuesAll][0][A][c], 3) << c;
  }
  EXPECT_EQ(t.coordSystem[A][3], 1);
  EXPECT_EQ(t.coordSystem[A][1], 0);
}

// An error-analysis configuration of one group: an evaluated term with an interior and a
// boundary expression, and a term that is read but not evaluated.
void addErrorTerms(TestSubConfig& sub, const std::string& interior) {
  // This flag alone makes setUp check the error terms against the weak form.
  sub.hasPostSolAnalysis = true;
  // The record is created by a service entry and then owned by the sub-configuration, so the
  // services must be installed before this helper is called.
  sub.psOps.reset(phySubConfigServices().newPostSolution());
  // The trees are filled through their stream operator, which lets the tests state expressions as
  // text instead of building nodes.
  const auto parse = [](PhyOperatorTreeNode& node, const std::string& text) {
    std::istringstream in(text);
    in >> node;
  };
  PhyOpsRecord evaluated;
  evaluated.interiorEval = oe_Eval;
  parse(evaluated.interior, interior);
  // oe_Adap counts as evaluated just like oe_Eval: the boundary value below is requested at
  // PostSol.
  evaluated.facetEval[0][boundaryT] = oe_Adap;
  parse(evaluated.facetOps[0][boundaryT], "{ [ < P T > ] * [ < t sdx > ] }");
  PhyOpsRecord readOnly;
  // The term marked oe_noEval uses another field, Disp, and another facet type, inflow. A request
  // made for it by mistake would show in the lists the test compares.
  readOnly.interiorEval = oe_noEval;
  parse(readOnly.interior, "{ [ < P Disp > ] * [ < t Om > ] }");
  readOnly.facetEval[0][inflowT] = oe_noEval;
  parse(readOnly.facetOps[0][inflowT], "{ [ < P Disp > ] * [ < t sdx > ] }");
  // One group holding two terms. They are stored here before setUp, which reads them during its
  // check.
  sub.psOps->phyOpsInt = {{evaluated, readOnly}};
}

TEST(SubConfigSetUp, ErrorAnalysisTermsAreCheckedAgainstTheWeakForm) {
  // Needed before addErrorTerms asks for a new post-solution record and before setUp looks for the
  // checking entry.
  installPhySubConfigServices();
  const int T = pf_T, P = intSPostSol;
  const struct {
    // The interior expression of the evaluated term; the facet expression and the unevaluated term
    // are the same in each case.
    std::string interior;
    std::string stop;
  } cases[] = {
      {"{ [ < P T c DT > ] * [ < t Om > ] }", "(no stop)"},
      // A facet measure in an interior expression cannot be integrated there.
      {"{ [ < P T > ] * [ < t sdx > ] }", "(sdxTerms.size() > 0)\n"},
  };
  // Both ways to the weak form: a form file and the physics' built-in terms.
  for (const auto& c : cases) {
    // The file is written in both rounds, but only "flux" reads it; "NONE" reaches the same check
    // through the built-in terms.
    for (const char* name : {"flux", "NONE"}) {
      auto run = qbtest::makeRun();
      auto sub = builtInSubConfig(*run, name);
      sub->convervedSystemFlds = {pf_T};
      qbtest::writeFile("flux.txt", kFluxFormFile);
      addErrorTerms(*sub, c.interior);
      EXPECT_EQ(qbtest::stopMessageOf([&] { sub->setUp(); }), c.stop) << name;
      // After a stop the request tables are not meaningful, so they are compared only for the
      // accepted expression.
      if (c.stop != "(no stop)") continue;
      // The evaluated term's fields are requested at PostSol on their cells; the term that is
      // only read asks for nothing.
      const DiffForm::WeakFormTerms& t = sub->weakFormTerms;
      // The component DT is written out in the interior expression and requested as it stands.
      EXPECT_EQ(t.pfc_interior[P], std::vector<PhyFldC>{PhyFldC(T, DT)}) << name;
      // The facet expression names T without a component, which is read as its value, Val.
      EXPECT_EQ(t.pfc_facet[0][P][boundaryT], std::vector<PhyFldC>{PhyFldC(T, Val)}) << name;
      EXPECT_TRUE(t.pfc_facet[0][P][inflowT].empty()) << name;
    }
  }
}

TEST(SubConfigSetUp, ErrorAnalysisTermsNeedTheInstalledCheck) {
  auto run = qbtest::makeRun();
  auto sub = builtInSubConfig(*run, "flux");
  sub->convervedSystemFlds = {pf_T};
  // No post-solution record is set by this test: the flag is enough to ask for the check, and the
  // stop names the missing entry before any terms are needed.
  sub->hasPostSolAnalysis = true;
  qbtest::writeFile("flux.txt", kFluxFormFile);
  // An empty entry has to stop the set-up rather than let the terms through unchecked.
  phySubConfigServices().checkErrorTermsAgainstWeakForm = nullptr;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->setUp(); }),
            "checking the error-analysis terms against the weak form is not available\n");
  // Nothing of the file reaches the sub-configuration.
  EXPECT_TRUE(sub->femAsbmlyInstBase.weightField_Assembly_Interor_Omega.empty());
}

// ---- the steps after the weak form ----

TEST(SubConfigSetUp, TensorFieldRequestsWaitForTheWeakFormPart) {
  auto run = qbtest::makeRun();
  TestSubConfig sub;
  sub.pConf = run.get();
  sub.addTensorFieldRequests();  // the run uses no tensor fields: nothing to add
  // The same call that did nothing above now stops, since the run's switch is looked up at each
  // call and not remembered from the first.
  run->coordMng.useTensorFields = true;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.addTensorFieldRequests(); }),
            "adding the tensor fields' requests to the weak-form part is not available\n");
}

// A record with one auxiliary term of field 61 (source 7, star 14) and its own frames.
std::unique_ptr<PhySubConfigSpecific> specificRecord(int components, fCrdSys interior,
                                                     fCrdSys shared) {
  auto record = std::make_unique<PhySubConfigSpecific>();
  PhySpecificTerm term;
  // Counted per term; setUpSpecificTerms sums it over the record's terms into numTermComponents.
  term.numComponents = components;
  term.field = PhyFldC(61, 0);
  term.source = PhyFldC(62, 7);
  term.star = PhyFldC(61, 14);
  // The same term twice, so each total is double the single count: 3 components give 6 and 2 give
  // 4.
  record->terms = {term, term};
  record->interiorCrdSys = interior;
  // One frame per facet type. The last two, interior and boundary facets, are shared between cells
  // and take their own frame.
  record->facetCrdSys = {cartSys, cartSys, cartSys, shared, shared};
  return record;
}

TEST(SubConfigSetUp, SpecificTermsExtendACopyOfTheBaseInstructions) {
  TestSubConfig sub;
  sub.femFT4ADEs = 2;
  // setUp is not run here, so the base terms are made and distributed by hand. The specific step
  // expects a base that has already been distributed.
  sub.setFEMTermsBase(0);
  sub.femAsbmlyInstBase.distributeBase(cartSys, std::vector<fCrdSys>(5, cartSys), true);
  // Number 7 gets rotated frames and number 2 unrotated ones, so a mix-up of the two records would
  // show in the frames.
  sub.specifics[7] = specificRecord(3, rotSys, rotSys);
  sub.specifics[2] = specificRecord(2, cartSys, cartSys);
  // Cleared so that the check below proves the step sets it.
  sub.specifics[2]->termsAdded = false;
  sub.setUpSpecificTerms();

  // Two terms of three components each: 2 * 3 = 6.
  EXPECT_EQ(sub.specifics[7]->numTermComponents, 6);
  EXPECT_EQ(sub.specifics[2]->numTermComponents, 4);
  EXPECT_TRUE(sub.specifics[2]->termsAdded);
  ASSERT_EQ(sub.femAsbmlyInstSpecifics.size(), 2u);
  for (const auto& [number, inst] : sub.femAsbmlyInstSpecifics) {
    const fCrdSys frame = number == 7 ? rotSys : cartSys;
    // The base term, then two interior terms per auxiliary term, distributed once each.
    const std::vector<FEMTerm>& interior = inst.weightField_Assembly_Interor_Omega;
    // One base term plus two auxiliary terms with two interior terms each: 1 + 2 * 2 = 5.
    // Distributing the base a second time would give more.
    ASSERT_EQ(interior.size(), 5u) << number;
    // The base term keeps the frame it was distributed with, even for number 7 whose own frame is
    // rotated. The second distribution touches only the terms added since.
    EXPECT_EQ(interior[0].crdSys, cartSys) << number;
    for (std::size_t k = 1; k < interior.size(); ++k) EXPECT_EQ(interior[k].crdSys, frame);
    EXPECT_EQ(inst.weightField_Assembly_InteriorBase_Omega.size(), 5u);
    // Each auxiliary term adds a single sdt facet term, so 1 + 2 = 3.
    EXPECT_EQ(inst.weightField_Assembly_FacetBase_sdt.size(), 3u);
    const std::vector<FEMTerm>& shared = inst.weightField_Assembly_Facet_sdt_interiorT;
    ASSERT_EQ(shared.size(), 3u) << number;
    EXPECT_EQ(shared[0].crdSys, cartSys);
    EXPECT_EQ(shared[2].crdSys, frame) << number;
    // The counter has to include the added terms as well, not only those of the base.
    EXPECT_EQ(inst.num_weightField_Assembly_Interor_Omega, 5);
  }
  // The base itself is untouched.
  EXPECT_EQ(sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega.size(), 1u);

  // A number without a record must stop with that number in the message, not be followed as a null
  // pointer.
  sub.specifics[4] = nullptr;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.setUpSpecificTerms(); }),
            "specific number 4 has no record\n");
}

TEST(SubConfigSetUp, InterpolationTermPerInterpolatedField) {
  TestSubConfig sub;
  // Three fields but a count of two: the third field, 2, must get no term.
  sub.apFields = {9, 10, 2};
  sub.numberOfAPFields = 2;
  // A leftover term whose factor 2.0, product side wfp_R and index -4 all differ from the expected
  // values. The list must be replaced, so its size is 2 and not 3.
  sub.femAsbmlyInstBase.weightField_Diffusion_Interior_Omega.emplace_back(
      1, 0, 1, 0, cartSys, true, 2.0, true, false, wfp_R, -4);
  sub.setInterpolationTerms(rotSys);
  const std::vector<FEMTerm>& terms = sub.femAsbmlyInstBase.weightField_Diffusion_Interior_Omega;
  ASSERT_EQ(terms.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    // Terms follow the order of apFields, so term 0 belongs to field 9 and term 1 to field 10,
    // each with the same field as weight.
    const int f = sub.apFields[k];
    EXPECT_TRUE(terms[k].weight.matches(f, 2)) << k;
    EXPECT_TRUE(terms[k].field.matches(f, 2)) << k;
    EXPECT_TRUE(terms[k].star.matches(0, 0));
    EXPECT_EQ(terms[k].crdSys, rotSys);
    EXPECT_TRUE(terms[k].fieldOnlyFunctionOfOwningElement);
    EXPECT_EQ(terms[k].termConstantFactor, 1.0);
    EXPECT_TRUE(terms[k].hasConstantFactor);
    EXPECT_FALSE(terms[k].StarSource_Val);
    EXPECT_EQ(terms[k].wfProductT, wfp_L);
    EXPECT_EQ(terms[k].e_IndexField, -1);
  }
  // The limit is the length of apFields: with three fields a count of 3 is the largest allowed,
  // and 4 would read past the end.
  sub.numberOfAPFields = 4;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.setInterpolationTerms(cartSys); }),
            "numberOfAPFields 4 exceeds the 3 interpolated fields\n");
}

TEST(SubConfigSetUp, DerivativeRecordsTakeTheRunsCoordinateParts) {
  auto run = qbtest::makeRun();
  TestSubConfig sub;
  sub.pConf = run.get();
  sub.interiorCompL = DerivOrderFlags(0);
  // Set beforehand in one record only, to show that raising the levels adds to existing needs and
  // does not reset them.
  sub.facetCompL.computeH = 1;
  sub.raiseDerivativeLevels();
  for (const DerivOrderFlags* flags : {&sub.interiorCompL, &sub.facetCompL}) {
    // The run has two coordinates, which also gives the second-derivative table its 2 by 2 shape.
    EXPECT_EQ(flags->getNumberCrds(), 2);
    EXPECT_EQ(flags->computeD2H, (std::vector<std::vector<int>>{{0, 0}, {0, 0}}));
    // The highest order is still -1 here, as this step only sizes the records and asks for no
    // derivative.
    EXPECT_EQ(flags->computeDerOrderMax, -1);
  }
  // A value need that is there stays.
  EXPECT_EQ(sub.facetCompL.computeH, 1);
  EXPECT_EQ(sub.interiorCompL.computeH, 0);
}

TEST(SubConfigSetUp, ReferenceProblemSetsTheLoadCase) {
  struct Case {
    int genLoadT;
    int refMode;
    int icbcNo;
    bool exact;
  };
  // Only a reference mode without a polynomial generated load takes the problem number.
  const std::vector<Case> cases = {{0, 1, 11, true}, {2, 1, 11, true}, {1, 1, 5, false},
                                   {0, 2, 5, false}, {0, 0, 5, false}};
  for (const Case& c : cases) {
    // A fresh record per case, so that the exact-solution flag of one case cannot carry over into
    // the next.
    TestSubConfig sub;
    sub.descData.genLoadT = c.genLoadT;
    // The start value 5 differs from the reference problem's 11, so the result tells which one
    // won. Mode 1 with genLoadT 0 or 2 gives 11; with genLoadT 1 it stays 5, as it does for modes
    // 0 and 2.
    sub.descData.icbcNo = 5;
    sub.phyExactRefSlnsMode = c.refMode;
    sub.refSln.probN = 11;
    sub.adoptReferenceProblem();
    EXPECT_EQ(sub.descData.icbcNo, c.icbcNo) << c.genLoadT << " " << c.refMode;
    // The flag changes together with the problem number: where the number is kept, no exact
    // solution is claimed.
    EXPECT_EQ(sub.b_SChasExactSolution, c.exact) << c.genLoadT << " " << c.refMode;
  }
}

TEST(SubConfigSetUp, RunLearnsAverageStarsAndComputableFields) {
  struct Case {
    starFT interior;
    starFT boundary;
    bool average;
  };
  // One averaging option is enough, on either interior or boundary facets.
  const std::vector<Case> cases = {{starAve, starTrace, true},
                                   {starRiemann, starAve, true},
                                   {starRiemann, starTrace, false},
                                   {startNone, startNone, false}};
  for (const Case& c : cases) {
    auto run = qbtest::makeRun(3);
    // Field 9 already has owner 0. Registering must add index 2 to that set and not replace it,
    // giving {0, 2}.
    run->fld2SubConfigIndices[9] = {0};
    TestSubConfig sub;
    sub.pConf = run.get();
    sub.subConfigIndex = 2;
    sub.starOptInteriorFacet = c.interior;
    sub.starOptBoundaryFacet = c.boundary;
    // Field 15 stands only in this list and is missing from the expected map: owners are
    // registered from the list that includes the interpolated fields.
    sub.computablePhyFlds = {phyF(15)};
    sub.computablePhyFldsIncludingInterpolatedFields = {phyF(9), phyF(10)};
    sub.registerWithRun();
    EXPECT_EQ(run->hasAverageStar, c.average) << c.interior << " " << c.boundary;
    EXPECT_EQ(run->fld2SubConfigIndices,
              (std::map<int, std::set<int>>{{9, {0, 2}}, {10, {2}}}));
  }
}

// A facet kind whose star value is the average: each star of the weak form takes the average of
// the value behind it, and the facet's integration cells request those values; other facet kinds
// and stages are left alone.
TEST(SubConfigSetUp, AverageStarsTakeTheValuesBehindTheirStars) {
  // A star belongs to the same field as its value and differs in the component only, 14 against 0.
  const PhyFldC velocity(2, 0), velocityStar(2, 14), stress(5, 0), stressStar(5, 14);
  auto run = qbtest::makeRun(1);
  TestSubConfig sub;
  sub.pConf = run.get();
  // Stages 0 to 4, cell types 0 to 4; the interior facets (3) average, the boundary ones (4) not.
  sub.starT.assign(5, std::vector<starFT>(5, starRiemann));
  // The average is set for one facet kind at two stages; everything else stays starRiemann.
  sub.starT[intSAssembly][3] = starAve;
  sub.starT[intSPostSol][3] = starAve;
  for (std::size_t row = 0; row < 2; ++row) {
    auto& stars = sub.weakFormTerms.pfcStar_facet[row];
    auto& values = sub.weakFormTerms.pfcStar2Val_facet[row];
    stars.assign(5, std::vector<DiffForm::PhyFldCList>(5));
    values.assign(5, std::vector<DiffForm::PhyFldCList>(5));
    // Stars are entered for the boundary facets (4) too, although these do not average, so a step
    // that ignored the star table would be noticed.
    for (int stage : {intSAssembly, intSPostSol})
      for (int cellType : {3, 4}) {
        stars[stage][cellType] = {stressStar, velocityStar};
        // Stars and values are paired by position: entry k here is the value behind entry k of the
        // star list.
        values[stage][cellType] = {stress, velocity};
      }
  }
  sub.registerWithRun();
  EXPECT_TRUE(run->subConfigFieldRequests);
  const DiffForm::PhyFldCList none;
  const DiffForm::PhyFldCList starList{stressStar, velocityStar}, valueList{stress, velocity};
  // The result tables may be left unsized where nothing is requested, so a missing row or column
  // reads as an empty list.
  auto at = [](const DiffForm::StageCellLists& table, int stage, int cellType) {
    const auto s = static_cast<std::size_t>(stage), c = static_cast<std::size_t>(cellType);
    return s < table.size() && c < table[s].size() ? table[s][c] : DiffForm::PhyFldCList{};
  };
  for (std::size_t row = 0; row < 2; ++row)
    for (int stage = 0; stage < 5; ++stage)
      for (int cellType = 0; cellType < 5; ++cellType) {
        SCOPED_TRACE("row " + std::to_string(row) + ", stage " + std::to_string(stage) +
                     ", cell type " + std::to_string(cellType));
        // Of the 2 * 5 * 5 = 50 combinations, four average: two rows times two stages, all at cell
        // type 3.
        const bool average = cellType == 3 && (stage == intSAssembly || stage == intSPostSol);
        EXPECT_EQ(at(sub.aveStarTargets[row], stage, cellType), average ? starList : none);
        EXPECT_EQ(at(sub.aveStarSources[row], stage, cellType), average ? valueList : none);
        EXPECT_EQ(at(sub.intCellRequests[row], stage, cellType), average ? valueList : none);
        const auto s = static_cast<std::size_t>(stage), c = static_cast<std::size_t>(cellType);
        // The flags have no row index, so one flag per stage and cell type stands for the requests
        // of both rows.
        const int flag = s < sub.intCellRequestFlags.size() && c < sub.intCellRequestFlags[s].size()
                             ? sub.intCellRequestFlags[s][c]
                             : 0;
        EXPECT_EQ(flag, average ? 1 : 0);
      }

  // Without an average star nothing is requested.
  auto plain = qbtest::makeRun(1);
  TestSubConfig riemann;
  riemann.pConf = plain.get();
  riemann.starT.assign(5, std::vector<starFT>(5, starRiemann));
  riemann.registerWithRun();
  EXPECT_FALSE(plain->subConfigFieldRequests);
  // The flag table is not even sized when nothing averages, and readers have to allow for an empty
  // one.
  EXPECT_TRUE(riemann.intCellRequestFlags.empty());

  // Stars whose values the weak form does not name get no average and request nothing.
  auto other = qbtest::makeRun(1);
  TestSubConfig lacking;
  lacking.pConf = other.get();
  lacking.starT.assign(5, std::vector<starFT>(5, starRiemann));
  lacking.starT[intSAssembly][3] = starAve;
  lacking.weakFormTerms.pfcStar_facet[0].assign(5, std::vector<DiffForm::PhyFldCList>(5));
  // Only the star is listed and the table of values behind it is left empty, so there is nothing
  // to average even though starT asks for it.
  lacking.weakFormTerms.pfcStar_facet[0][intSAssembly][3] = {velocityStar};
  lacking.registerWithRun();
  EXPECT_FALSE(other->subConfigFieldRequests);
  // The star is left out altogether: a target without a source would break the pairing by
  // position.
  EXPECT_TRUE(lacking.aveStarTargets[0].empty());
  EXPECT_TRUE(lacking.intCellRequestFlags.empty());
}

// ---- incident wave ----

TEST(SubConfigSetUp, IncidentWaveFiles) {
  TestSubConfig sub;
  // Both spellings mean that there is no wave. The call returns false without needing a run, as
  // none is set here.
  for (const char* none : {"none", "None"}) {
    sub.nameConfigIncWC = none;
    EXPECT_FALSE(sub.openIncidentWave()) << none;
  }
}

// Without the incident-wave library's entries, a named wave stops naming the missing entry.
TEST(SubConfigSetUp, IncidentWaveWithoutItsServicesStopsNamingTheEntry) {
  qbtest::writeFile("wave.txt", "{ }\n");
  auto run = qbtest::makeRun();
  // The run takes ownership of the record; the reference holds as long as the run does.
  TestSubConfig& sub = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
  sub.nameConfigIncWC = "wave.txt";
  PhySubConfigServices& services = phySubConfigServices();
  // The service table is shared by the whole process, so it is copied here and put back at the end
  // for the tests that follow.
  const PhySubConfigServices saved = services;
  services.newIncidentWave = nullptr;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.openIncidentWave(); }),
            "the incident-wave service newIncidentWave is not installed\n");
  services = saved;
}

// ---- material database ----

const char* kMaterialText =
    "{ { Desc sz 1 1 2 fp { Properties sz 1 key 4 val ( 2.5 ) } }\n"
    "  { Desc sz 1 1 3 fp { Properties sz 1 key 4 val ( 1.5 ) } }\n"
    "  { Desc sz 1 1 5 boundary fp { Properties sz 1 key 4 val ( 1 ) } } }\n";

// The run's only sub-configuration, of the given type, with descriptor 3 its own already.
std::unique_ptr<TestSubConfig> materialSubConfig(PhyConfig& run, physicsT type) {
  auto sub = std::make_unique<TestSubConfig>(type);
  sub->pConf = &run;
  // The load case number reaches the database and is found there as matLoadNumber 6.
  sub->descData.icbcNo = 6;
  // Descriptor 3 also occurs in the material text, which tests that it is not entered twice.
  sub->descData.pDescriptors = {qbtest::descriptorOf(3)};
  return sub;
}

TEST(SubConfigMaterials, NoFileNoDatabase) {
  for (physicsT type : {pt_CL, pt_EM}) {
    auto run = qbtest::makeRun();
    auto sub = materialSubConfig(*run, type);
    sub->setUpMaterialDatabase();
    EXPECT_FALSE(sub->matPtDatabase) << type;
    // Even without a file the run gives up its ownership of the holder slot.
    // RunOptionCanSkipWaveAndMaterials shows that it is set until this step runs.
    EXPECT_FALSE(run->ownsSubConfig4MatDB[0]);
    EXPECT_EQ(run->subConfig4MatDB[0], nullptr);
    EXPECT_EQ(run->getMatDatabase(0), nullptr);
    EXPECT_FALSE(run->materialFromInFile);
  }
}

// The fatal check inside ends only this helper and not the calling test, which goes on with its
// own lines.
void expectFilledFromTheText(const PhyConfig& run, const TestSubConfig& sub) {
  ASSERT_TRUE(sub.matPtDatabase);
  // The slot holds the plain address of the record, and the run does not own it.
  EXPECT_EQ(run.subConfig4MatDB[0], &sub);
  EXPECT_FALSE(run.ownsSubConfig4MatDB[0]);
  EXPECT_TRUE(run.materialFromInFile);
  EXPECT_EQ(sub.matPtDatabase->matLoadNumber, 6);
  EXPECT_EQ(sub.matPtDatabase->spaceDim, 2);
  // Key 4 of descriptor 3 comes from the second entry of the text, 1.5; the entry for descriptor 2
  // holds 2.5.
  EXPECT_DOUBLE_EQ((*sub.getMatProperty(qbtest::descriptorOf(3), 4, true))(), 1.5);
  // The cell-level entries join the descriptors once, after the own ones; the boundary entry
  // does not.
  EXPECT_EQ(sub.descData.pDescriptors,
            (std::vector<GPDescriptor>{qbtest::descriptorOf(3), qbtest::descriptorOf(2)}));
}

TEST(SubConfigMaterials, HomogeneousFileFillsTheDatabase) {
  auto run = qbtest::makeRun();
  auto sub = materialSubConfig(*run, pt_EM);
  // Without descriptors of its own the list takes the file's order, 2 then 3. With 3 already there
  // it becomes 3, 2.
  sub->descData.pDescriptors.clear();
  qbtest::writeFile("materials.txt", kMaterialText);
  sub->homogeneousPropertyFlagsIn_configName = "materials.txt";
  sub->setUpMaterialDatabase();
  ASSERT_TRUE(sub->matPtDatabase);
  EXPECT_EQ(run->subConfig4MatDB[0], sub.get());
  EXPECT_TRUE(run->materialFromInFile);
  EXPECT_EQ(sub->matPtDatabase->matLoadNumber, 6);
  EXPECT_EQ(sub->descData.pDescriptors,
            (std::vector<GPDescriptor>{qbtest::descriptorOf(2), qbtest::descriptorOf(3)}));
  EXPECT_DOUBLE_EQ((*sub->getMatProperty(qbtest::descriptorOf(2), 4, true))(), 2.5);
  // The record is destroyed before the run, which was created first, so the slot is emptied to
  // leave no address of a dead record behind.
  run->subConfig4MatDB[0] = nullptr;
}

TEST(SubConfigMaterials, InlineDataFollowTheirMarkInTheSubConfigFile) {
  auto run = qbtest::makeRun();
  auto sub = materialSubConfig(*run, pt_EM);
  // The data start after the word homogeneousPropertyFlagsIn_configData. What comes before it is
  // skipped, including a similar word and a comment, and the line after the data must not be read
  // as material.
  qbtest::writeFile("sub.txt", std::string("1 0 # options\nhomogeneousInFile # data follow\n"
                                           "homogeneousPropertyFlagsIn_configData\n") +
                                   kMaterialText +
                                   "inhomogeneousPropertyInstructionsIn_configName none\n");
  sub->m_strSubConfigFileName = "sub.txt";
  // This word means that the material data are in the sub-configuration file itself, the one named
  // in m_strSubConfigFileName.
  sub->homogeneousPropertyFlagsIn_configName = "inFile";
  // The size must be set first, because the comma-separated assignment below fills existing
  // elements one after the other.
  sub->physics_options.resize(2);
  sub->physics_options = 4, 5;
  sub->setUpMaterialDatabase();
  expectFilledFromTheText(*run, *sub);
  // Indices start at 0, so the second option, 5, is at 1. This shows that the options are handed
  // on to the database.
  EXPECT_EQ(sub->matPtDatabase->subConfigOptions(1), 5);
  run->subConfig4MatDB[0] = nullptr;
}

TEST(SubConfigMaterials, InlineDataFailures) {
  auto run = qbtest::makeRun();
  auto sub = materialSubConfig(*run, pt_EM);
  sub->homogeneousPropertyFlagsIn_configName = "inFile";
  sub->m_strSubConfigFileName = "absent.txt";
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->setUpMaterialDatabase(); }),
            "cannot open the sub-configuration file absent.txt for its material data\n");

  auto other = materialSubConfig(*run, pt_EM);
  // Without the mark the search runs to the end of the file. The last word read, "last", is
  // printed before the stop, which explains the expected output.
  qbtest::writeFile("nomark.txt", "1 0 last");
  other->m_strSubConfigFileName = "nomark.txt";
  other->homogeneousPropertyFlagsIn_configName = "inFile";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf([&] { other->setUpMaterialDatabase(); }),
            "invalid file format for reading double\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "buf\nlast\n");
  run->subConfig4MatDB[0] = nullptr;
}

// Records what the database held when the last step of the material set-up ran.
class PostStepSubConfig : public TestSubConfig {
public:
  using TestSubConfig::TestSubConfig;
  // The state is recorded at the moment of the call, since a look after the set-up could not tell
  // in which order the steps ran.
  void afterMaterialDatabase() override {
    ++calls;
    // The pointer is tested first, so a call before the database exists records false instead of
    // failing.
    filledWhenCalled = matPtDatabase && matPtDatabase->filled;
    descriptorsWhenCalled = descData.pDescriptors.size();
  }
  int calls = 0;
  bool filledWhenCalled = false;
  std::size_t descriptorsWhenCalled = 0;
};

TEST(SubConfigMaterials, StepsThatWait) {
  auto run = qbtest::makeRun();
  PostStepSubConfig rte(pt_RTE);
  rte.pConf = run.get();
  rte.descData.icbcNo = 6;
  qbtest::writeFile("materials.txt", kMaterialText);
  rte.homogeneousPropertyFlagsIn_configName = "materials.txt";
  // The post-step runs once, after the fill and after the database's cell descriptors joined the
  // sub-configuration's list.
  rte.setUpMaterialDatabase();
  EXPECT_EQ(rte.calls, 1);
  EXPECT_TRUE(rte.filledWhenCalled);
  // Descriptors 2 and 3 have joined by then; the boundary entry 5 is not among them.
  EXPECT_EQ(rte.descriptorsWhenCalled, 2u);
  run->subConfig4MatDB[0] = nullptr;

  // A slab instant brings the material data of its own solver.
  auto slab = materialSubConfig(*run, pt_EM);
  run->slabInstant = reinterpret_cast<WaveSlabSolverOneInstantBase*>(&run);  // never dereferenced
  // Keeps the run from deleting the made-up pointer when it is destroyed.
  run->ownsSlabInstant = false;
  EXPECT_EQ(qbtest::stopMessageOf([&] { slab->setUpMaterialDatabase(); }),
            "the material data of a slab instant are not available\n");
  EXPECT_FALSE(run->ownsSubConfig4MatDB[0]);
  // Cleared so that the next record meets the missing slot and not the slab stop.
  run->slabInstant = nullptr;

  TestSubConfig orphan;
  orphan.pConf = run.get();
  // The run has a holder slot for index 0 only, so index 1 must be refused before the slot table
  // is read.
  orphan.subConfigIndex = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { orphan.setUpMaterialDatabase(); }),
            "sub-configuration 1 has no material-holder slot in the run\n");
}

TEST(SubConfigMaterials, RunOptionCanSkipWaveAndMaterials) {
  auto run = qbtest::makeRun();
  auto sub = materialSubConfig(*run, pt_EM);
  qbtest::writeFile("materials.txt", kMaterialText);
  sub->homogeneousPropertyFlagsIn_configName = "materials.txt";
  // A wave file that does not exist: had the option skipped only the materials, opening the wave
  // would be noticed.
  sub->nameConfigIncWC = "absent_wave.txt";
  run->runOptions.flags[3] = true;
  sub->setUpIncidentWaveAndMaterials();
  EXPECT_FALSE(sub->matPtDatabase);
  // Skipping leaves the run's holder slot as it was, still owned by the run.
  EXPECT_TRUE(run->ownsSubConfig4MatDB[0]);
  EXPECT_EQ(sub->extremes, 0);

  // With the option off, the wave name has to change as well, because the absent file would now be
  // looked for.
  run->runOptions.flags[3] = false;
  sub->nameConfigIncWC = "none";
  sub->setUpIncidentWaveAndMaterials();
  EXPECT_TRUE(sub->matPtDatabase);
  // The counter was 0 after the skipped call, so the extremes are handled only when the materials
  // are set up.
  EXPECT_EQ(sub->extremes, 1);
  run->subConfig4MatDB[0] = nullptr;
}

// ---- after the set-up ----

TEST(SubConfigSetUp, QueriesAfterTheSetUpSteps) {
  auto run = qbtest::makeRun(1);
  auto sub = builtInSubConfig(*run, "NONE");
  sub->starOptInteriorFacet = starAve;
  sub->computablePhyFldsIncludingInterpolatedFields = {phyF(9), phyF(10)};
  // The set-up runs through the steps after the weak form.
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub->setUp(); }), "(no stop)");

  EXPECT_EQ(sub->finalized, 1);
  EXPECT_EQ(sub->extremes, 1);
  EXPECT_TRUE(run->hasAverageStar);
  // Field 10 is found through the run's owner table, which setUp filled with this record's index
  // 0.
  EXPECT_EQ(sub->fieldOwnersOf(FieldRequest(10, 0, -4, oo_off, -1)), std::set<int>{0});
  // One interpolation term for each of the fields 9 and 10, made within the full set-up.
  EXPECT_EQ(sub->femAsbmlyInstBase.weightField_Diffusion_Interior_Omega.size(), 2u);
  EXPECT_TRUE(sub->intInterior && sub->intFacet);
  // raiseDerivativeLevels alone leaves -1 here; after the full set-up the order is 1.
  EXPECT_EQ(sub->interiorCompL.computeDerOrderMax, 1);
  // No exact data: every exact-solution order is -1.
  int ic = 0, bc = 0, src = 0;
  // The three arguments start at 0, so finding -1 in them proves that the call writes each one.
  EXPECT_EQ(sub->getExactSolutionOrders(ic, bc, src), -1);
  EXPECT_EQ(ic, -1);
  EXPECT_EQ(bc, -1);
  EXPECT_EQ(src, -1);
  EXPECT_FALSE(sub->hasExactSolution());
  // A CL sub-configuration without a homogeneous file has no database.
  EXPECT_EQ(run->getMatDatabase(0), nullptr);
}

}  // namespace
