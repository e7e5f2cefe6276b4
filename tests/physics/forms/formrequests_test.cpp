// Field requests of weak-form terms: one factor at a time, from FEM terms, and the copy of the
// request tables into another sub-configuration's forms.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/forms/differentialforms.h"
#include "support/formrequestlists.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;
using qbtest::describe;
using qbtest::Lists;
using qbtest::nonEmptyLists;

namespace {

// Resets the process state on both sides of each test, because a field request can raise the
// global emCurrentDivergenceNeeded. The reset before protects the test from what ran earlier, the
// one after protects later tests from it.
class FormRequestsTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

// One addFieldRequest call.
struct Request {
  // The requested field with its computation type. addFieldRequest may rewrite the type, so
  // callers pass a copy and look at it afterwards.
  PhyFldC pfc;
  PhyFldC star;
  // Decides whether star counts at all; with false the star argument is a mere placeholder.
  bool hasStar;
  // Index into the tables, valid from 0 to 4, as is cellType; kind runs from 0 to 2 (interior, sdX
  // facet, sdt facet).
  int stage;
  int cellType;
  int kind;
  // True when this factor is the contracted one of its product. On sdX facets of interior or
  // boundary type it keeps a star out of the starNotOnlyContracting list.
  bool contracting;
  // Chooses the element the value is read from. Interior terms accept only -1 and -4; on facets -2
  // files the request under the jumps as well and -3 under the averages.
  int e_Index;
  bool exact;
};

// The expected list names spell these as numbers: assembly is stage 2 and post-solution stage 3.
const int kAsm = intSAssembly, kPost = intSPostSol;
const PhyFldC noStar(0, 0);
PhyFldC u(compT cT) { return PhyFldC(pf_Disp, cT); }

struct RequestCase {
  const char* name;
  Request request;
  // Names just the lists that must be non-empty. Since whole maps are compared, an entry in an
  // unexpected list fails the case as well as a missing one.
  Lists expected;
  // The computation type that the request leaves in its first argument: an exact type comes back
  // as its plain counterpart, for example TFluxExact as TFlux.
  compT writtenBack;
};

TEST_F(FormRequestsTest, OneRequestFillsExactlyTheListsOfItsRules) {
  // Facet lists are indexed [row][stage][cell type]. On interior and boundary facets an sdX term
  // fills both rows and an sdt term only row 0; inflow and outflow facets fill both rows for
  // either kind. A star also brings the plain value it is computed from: Star on interior sdt adds
  // Val to pfc-facet[0][2][3], Star to pfcStar-facet[0][2][3] and, whatever the contracting flag,
  // Star to starNotOnlyContracting. On inflow facets the neighbour lists are filled too.
  const std::vector<RequestCase> cases = {
      {"interior value", {u(Val), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false},
       {{"pfc-interior[2]", {u(Val)}}}, Val},
      {"interior exact time flux",
       {u(TFluxExact), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false},
       {{"pfc-interior[2]", {u(Val)}},
        {"pfc-interiorExact[2]", {u(Exact)}},
        {"pfcTFlux-interior[2]", {u(TFlux)}}},
       TFlux},
      {"interior exact value", {u(Exact), noStar, false, kAsm, interiorT, ftk_Omega, false, -1, false},
       {{"pfc-interior[2]", {u(Val)}}, {"pfc-interiorExact[2]", {u(Exact)}}}, Val},
      {"interior value asking exact", {u(DX), noStar, false, kPost, interiorT, ftk_Omega, false, -4, true},
       {{"pfc-interior[3]", {u(DX)}}, {"pfc-interiorExact[3]", {u(Exact)}}}, DX},
      {"interior space flux", {u(XFlux), noStar, false, kPost, interiorT, ftk_Omega, false, -1, false},
       {{"pfc-interior[3]", {u(Val)}}, {"pfcXFlux-interior[3]", {u(XFlux)}}}, XFlux},
      {"interior with a source star", {u(DT), u(Src), true, kAsm, interiorT, ftk_Omega, false, -4, false},
       {{"pfc-interior[2]", {u(DT)}}, {"pfcSource-interior[2]", {u(Src)}}}, DT},
      {"interior source", {u(Src), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false},
       {{"pfcSource-interior[2]", {u(Src)}}}, Src},
      {"incident field needs its total field",
       {PhyFldC(pf_EMEi, Val), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false},
       {{"pfc-interior[2]", {PhyFldC(pf_EME, Val), PhyFldC(pf_EMEi, Val)}}}, Val},
      {"visual incident field alone",
       {PhyFldC(pf_EMBt, Visual), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false},
       {{"pfc-interior[2]", {PhyFldC(pf_EMBt, Visual)}}}, Visual},
      {"energy fields are skipped",
       {PhyFldC(pf_EMuf, Val), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false}, {}, Val},
      {"flux divergence after the solution",
       {u(TFluxDT), noStar, false, kPost, interiorT, ftk_Omega, false, -4, false}, {}, TFluxDT},
      {"star of D is the rate of E",
       {PhyFldC(pf_EMD, StarDot), noStar, false, kAsm, boundaryT, ftk_sdt, false, -4, false},
       {{"pfc-facet[0][2][4]", {PhyFldC(pf_EME, DT)}}}, StarDot},
      {"star of B on an sdX facet",
       {PhyFldC(pf_EMB, StarDot), noStar, false, kAsm, interiorT, ftk_sdX, true, -4, false},
       {{"pfc-facet[0][2][3]", {PhyFldC(pf_EMH, DT)}}, {"pfc-facet[1][2][3]", {PhyFldC(pf_EMH, DT)}}},
       StarDot},
      {"contracting star on sdX",
       {u(Star), noStar, false, kAsm, interiorT, ftk_sdX, true, -4, false},
       {{"pfc-facet[0][2][3]", {u(Val)}},
        {"pfc-facet[1][2][3]", {u(Val)}},
        {"pfcStar-facet[0][2][3]", {u(Star)}},
        {"pfcStar-facet[1][2][3]", {u(Star)}}},
       Star},
      {"star on sdt", {u(Star), noStar, false, kAsm, interiorT, ftk_sdt, true, -4, false},
       {{"pfc-facet[0][2][3]", {u(Val)}},
        {"pfcStar-facet[0][2][3]", {u(Star)}},
        {"starNotOnlyContracting[0][2][3]", {u(Star)}}},
       Star},
      {"exact star on a boundary, not contracting",
       {u(Star), noStar, false, kAsm, boundaryT, ftk_sdX, false, -4, true},
       {{"pfc-facet[0][2][4]", {u(Val)}},
        {"pfc-facet[1][2][4]", {u(Val)}},
        {"facetExact[0][2][4]", {u(Exact)}},
        {"facetExact[1][2][4]", {u(Exact)}},
        {"pfcStar-facet[0][2][4]", {u(Star)}},
        {"pfcStar-facet[1][2][4]", {u(Star)}},
        {"starNotOnlyContracting[0][2][4]", {u(Star)}},
        {"starNotOnlyContracting[1][2][4]", {u(Star)}}},
       Star},
      {"time flux star on an inflow facet",
       {u(TFluxStar), noStar, false, kAsm, inflowT, ftk_sdt, false, -4, false},
       {{"pfc-facet[0][2][1]", {u(TFlux)}},
        {"pfc-facet[1][2][1]", {u(TFlux)}},
        {"pfcStar-facet[0][2][1]", {u(TFluxStar)}},
        {"pfcStar-facet[1][2][1]", {u(TFluxStar)}},
        {"pfcTFlux-facet[0][2][1]", {u(TFlux)}},
        {"pfcTFlux-facet[1][2][1]", {u(TFlux)}},
        {"pf-facetTFlux-inflowT-Nbr[2]", {u(TFlux)}},
        {"pf-facet-inflowT-Nbr[2]", {u(Val)}}},
       TFluxStar},
      {"space flux star on an inflow facet",
       {u(XFluxStar), noStar, false, kPost, inflowT, ftk_sdX, true, -4, false},
       {{"pfc-facet[0][3][1]", {u(XFlux)}},
        {"pfc-facet[1][3][1]", {u(XFlux)}},
        {"pfcStar-facet[0][3][1]", {u(XFluxStar)}},
        {"pfcStar-facet[1][3][1]", {u(XFluxStar)}},
        {"pfcXFlux-facet[0][3][1]", {u(XFlux)}},
        {"pfcXFlux-facet[1][3][1]", {u(XFlux)}},
        {"pf-facetXFlux-inflowT-Nbr[3]", {u(XFlux)}},
        {"pf-facet-inflowT-Nbr[3]", {u(Val)}}},
       XFluxStar},
      {"value with its star on an inflow facet",
       {u(Val), u(Star), true, kAsm, inflowT, ftk_sdX, false, -4, false},
       {{"pfc-facet[0][2][1]", {u(Val)}},
        {"pfc-facet[1][2][1]", {u(Val)}},
        {"pfcStar-facet[0][2][1]", {u(Star)}},
        {"pfcStar-facet[1][2][1]", {u(Star)}},
        {"pf-facet-inflowT-Nbr[2]", {u(Val)}}},
       Val},
      {"jump with its star, exact, not contracting",
       {u(Val), u(Star), true, kAsm, boundaryT, ftk_sdX, false, -2, true},
       {{"pfc-facet[0][2][4]", {u(Val)}},
        {"pfc-facet[1][2][4]", {u(Val)}},
        {"facetExact[0][2][4]", {u(Exact)}},
        {"facetExact[1][2][4]", {u(Exact)}},
        {"jumpNoStar[0][2][4]", {u(Val)}},
        {"jumpNoStar[1][2][4]", {u(Val)}},
        {"pfcStar-facet[0][2][4]", {u(Star)}},
        {"pfcStar-facet[1][2][4]", {u(Star)}},
        {"jumpStar[0][2][4]", {u(Star)}},
        {"jumpStar[1][2][4]", {u(Star)}},
        {"starNotOnlyContracting[0][2][4]", {u(Star)}},
        {"starNotOnlyContracting[1][2][4]", {u(Star)}}},
       Val},
      {"average of a time flux on sdt",
       {u(TFlux), noStar, false, kAsm, interiorT, ftk_sdt, false, -3, false},
       {{"pfcTFlux-facet[0][2][3]", {u(TFlux)}}, {"averageNoStar[0][2][3]", {u(TFlux)}}}, TFlux},
      {"average of a star on sdt",
       {u(Star), noStar, false, kAsm, interiorT, ftk_sdt, false, -3, false},
       {{"pfc-facet[0][2][3]", {u(Val)}},
        {"pfcStar-facet[0][2][3]", {u(Star)}},
        {"averageStar[0][2][3]", {u(Star)}},
        {"starNotOnlyContracting[0][2][3]", {u(Star)}}},
       Star},
      {"space flux on an outflow facet",
       {u(XFluxExact), noStar, false, kAsm, outflowT, ftk_sdt, false, 0, false},
       {{"pfcXFlux-facet[0][2][2]", {u(XFlux)}}, {"pfcXFlux-facet[1][2][2]", {u(XFlux)}}}, XFlux},
      {"value on an outflow sdt facet keeps both rows",
       {u(DT), noStar, false, kAsm, outflowT, ftk_sdt, false, -4, true},
       {{"pfc-facet[0][2][2]", {u(DT)}},
        {"pfc-facet[1][2][2]", {u(DT)}},
        {"facetExact[0][2][2]", {u(Exact)}},
        {"facetExact[1][2][2]", {u(Exact)}}},
       DT},
  };
  for (const RequestCase& c : cases) {
    // Each case gets new tables, since requests accumulate and one case would otherwise show up in
    // the next.
    WeakFormTerms tables;
    PhyFldC pfc = c.request.pfc;
    // The final true makes the request skip the energy fields, which the case on pf_EMuf relies
    // on; the next test passes false to keep them.
    tables.addFieldRequest(pfc, c.request.star, c.request.hasStar, c.request.stage,
                           c.request.cellType, c.request.kind, c.request.contracting,
                           c.request.e_Index, c.request.exact, true);
    const Lists got = nonEmptyLists(tables);
    EXPECT_EQ(c.expected, got) << c.name << "\ngot:\n" << describe(got) << "expected:\n"
                               << describe(c.expected);
    EXPECT_EQ(c.writtenBack, pfc.cT) << c.name;
    // Even where the request is filed under another field, as the star of pf_EMD is under pf_EME,
    // the caller's field must stay as it was; only its type may change.
    EXPECT_EQ(c.request.pfc.phyF, pfc.phyF) << c.name;
  }
}

TEST_F(FormRequestsTest, RepeatedRequestsAddNothingNewAndEnergyFieldsCanBeKept) {
  WeakFormTerms tables;
  PhyFldC a = u(Val), b = u(DT);
  tables.addFieldRequest(a, noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false, true);
  tables.addFieldRequest(b, noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false, true);
  tables.addFieldRequest(a, noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false, true);
  // The third call repeats the first, so the list keeps two entries in the order of their first
  // request. Code that holds an index into such a list can rely on it staying valid when more is
  // requested.
  EXPECT_EQ((std::vector<PhyFldC>{u(Val), u(DT)}), tables.pfc_interior[kAsm]);
  // With the last argument false an energy field is filed like any other field and lands behind
  // the two entries already there.
  PhyFldC energy(pf_EMSi, Val);
  tables.addFieldRequest(energy, noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false,
                         false);
  EXPECT_EQ((std::vector<PhyFldC>{u(Val), u(DT), PhyFldC(pf_EMSi, Val)}),
            tables.pfc_interior[kAsm]);
}

struct FailureCase {
  const char* name;
  Request request;
  // Tells the two ways of stopping apart: Raised for an error reported by its text, Fatal for the
  // crash-report form. The same text in the other form does not pass.
  FatalForm form;
  std::string message;
};

TEST_F(FormRequestsTest, EachFailingRequestStopsWithItsText) {
  // Shared by two rows, as flux divergences are accepted only in the interior at the post-solution
  // stage: one row breaks the place, the other the stage.
  const std::string divOfFlux =
      "div of flux is needed for other than interior of the element OR for stage other than "
      "postprocess. This may not be a bug, but if these flux Div are needed for other stages, "
      "they should be computed in bool PhyFieldVals::ComputeInteriorTraces (refer to the "
      "function for example for PostSolution stage)\n";
  // Covers both halves of one rule: the subtracted star must be a source, and the field itself
  // must not be one. Source minus source would cancel, so it is refused instead of being filed.
  const std::string sourceStar =
      "((pfcStar.cT != ctSource) - Star type should be source - || (pfc.cT == ctSource)) - the "
      "subtraction would be zero should not add term -!\n";
  // Each row departs from an accepted request in one respect. The last three use the first value
  // beyond each range: stage 5 and cell type 5 where 4 is the last, and kind 3 where 2 is the
  // last.
  const std::vector<FailureCase> cases = {
      {"flux divergence on a facet", {u(XFluxDiv), noStar, false, kPost, interiorT, ftk_sdt, false, -4, false},
       FatalForm::Fatal, divOfFlux},
      {"flux divergence at assembly", {u(TFluxDT), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false},
       FatalForm::Fatal, divOfFlux},
      {"interior term of a facet slot", {u(Val), noStar, false, kAsm, interiorT, ftk_Omega, false, 0, false},
       FatalForm::Fatal,
       "((b_interior == true) && (e_Index != eInteriorI) && (e_Index != eItself))!\n"},
      {"interior jump", {u(Val), noStar, false, kAsm, interiorT, ftk_Omega, false, -2, false},
       FatalForm::Fatal,
       "((b_interior == true) && (e_Index != eInteriorI) && (e_Index != eItself))!\n"},
      {"interior star", {u(StarDot), noStar, false, kAsm, interiorT, ftk_Omega, false, -4, false},
       FatalForm::Raised, "interior integrand term cannot be Star!\n"},
      {"interior star that is not a source", {u(Val), u(Star), true, kAsm, interiorT, ftk_Omega, false, -4, false},
       FatalForm::Raised, sourceStar},
      {"interior source with a source star", {u(Src), u(Src), true, kAsm, interiorT, ftk_Omega, false, -4, false},
       FatalForm::Raised, sourceStar},
      {"star on an outflow facet", {u(Star), noStar, false, kAsm, outflowT, ftk_sdX, false, -4, false},
       FatalForm::Raised,
       "on outflow facets the star computation types should be changed to interior traces!\n"},
      {"star use on an outflow facet", {u(Val), u(Star), true, kAsm, outflowT, ftk_sdX, false, -4, false},
       FatalForm::Raised,
       "outflow facet cannot have hasStar == true, this term should have already been set to "
       "zero!\n"},
      {"star of another type", {u(Val), u(StarDot), true, kAsm, boundaryT, ftk_sdX, false, -4, false},
       FatalForm::Raised, "(ctStar != pfcStar.cT)!\n"},
      {"source on a facet", {u(Src), noStar, false, kAsm, interiorT, ftk_sdt, false, -4, false},
       FatalForm::Raised,
       "cannot have Source compT on facet integrands, it should be used only for the interior "
       "of the cell!\n"},
      {"rate star on a facet", {u(StarDot), noStar, false, kAsm, interiorT, ftk_sdt, false, -4, false},
       FatalForm::Fatal, "invalid pfc.cT!\n"},
      {"star with a star on an inflow facet", {u(Star), u(Star), true, kAsm, inflowT, ftk_sdt, false, -4, false},
       FatalForm::Raised, "(hasStar == true) && (isStar == true)!\n"},
      {"stage outside the tables", {u(Val), noStar, false, 5, interiorT, ftk_Omega, false, -4, false},
       FatalForm::Fatal, "field request at stage 5 outside 0..4\n"},
      {"cell type outside the tables", {u(Val), noStar, false, kAsm, 5, ftk_sdt, false, -4, false},
       FatalForm::Fatal, "field request on cell type 5 outside 0..4\n"},
      {"unknown kind", {u(Val), noStar, false, kAsm, interiorT, 3, false, -4, false},
       FatalForm::Fatal, "field request of term kind 3 outside 0..2\n"},
  };
  for (const FailureCase& c : cases) {
    WeakFormTerms tables;
    // A copy, because the request takes its field by reference and may already have changed it
    // before it stops.
    PhyFldC pfc = c.request.pfc;
    const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&] {
      tables.addFieldRequest(pfc, c.request.star, c.request.hasStar, c.request.stage,
                             c.request.cellType, c.request.kind, c.request.contracting,
                             c.request.e_Index, c.request.exact, true);
    });
    // Fatal on purpose: the two checks below dereference the stop, which is empty when the request
    // was accepted.
    ASSERT_TRUE(stop.has_value()) << c.name;
    EXPECT_EQ(c.form, stop->form) << c.name;
    EXPECT_EQ(c.message, stop->message) << c.name;
  }
  // The crash-report form ends the process with its entry.
  WeakFormTerms tables;
  // StarDot on a facet is known only for certain electromagnetic fields: pf_EMD and pf_EMB turn
  // into rates of pf_EME and pf_EMH in the first test. For the displacement there is no such
  // partner, so the request stops.
  PhyFldC pfc = u(StarDot);
  QB_EXPECT_FATAL(tables.addFieldRequest(pfc, noStar, false, kAsm, boundaryT, ftk_sdX, false, -4,
                                         false, true),
                  "invalid pfc.cT!\n");
}

TEST_F(FormRequestsTest, FindAppendAndUnionOfLists) {
  // Entries are equal only when both field and type agree: a and b share field 1, c and d share
  // field 2, and all four count as different.
  const PhyFldC a(1, Val), b(1, DT), c(2, Star), d(2, Val);
  std::vector<PhyFldC> list = {a, b};
  EXPECT_EQ(1, findPhyFldCIndex(list, b));
  EXPECT_EQ(-1, findPhyFldCIndex(list, c));
  EXPECT_EQ(-1, findPhyFldCIndex({}, a));
  // The append returns the position of the entry either way: 2 for c, which is new, and 0 for a,
  // which is found and not added again.
  EXPECT_EQ(2, appendUniquePhyFldC(list, c));
  EXPECT_EQ(0, appendUniquePhyFldC(list, a));
  EXPECT_EQ((std::vector<PhyFldC>{a, b, c}), list);
  struct Case {
    std::vector<PhyFldC> a, b, out;
  };
  // The longer list is copied first and the missing entries of the other follow, so the result
  // depends on the lengths: {c} with {a, b} gives {a, b, c}. With equal lengths the first argument
  // leads. An entry present in both appears once, at its place in the leading list.
  const std::vector<Case> cases = {
      {{a, b}, {c}, {a, b, c}},
      {{c}, {a, b}, {a, b, c}},
      {{a, c}, {d, a}, {a, c, d}},   // equally long: a's copy first
      {{d, a}, {a, c}, {d, a, c}},
      {{}, {}, {}},
      {{b}, {c, b, d}, {c, b, d}},
  };
  for (const Case& k : cases) {
    // Old content is put into the output to show that the union replaces it and does not append to
    // it.
    std::vector<PhyFldC> out = {d, d};
    EXPECT_EQ(static_cast<int>(k.out.size()), unionPhyFldCLists(k.a, k.b, out));
    EXPECT_EQ(k.out, out);
  }
  std::vector<PhyFldC> self = {a};
  // The output may be one of the inputs. The longer {b, c} leads and a follows from the old
  // content of self; an implementation that emptied the output before reading its inputs would
  // lose a.
  unionPhyFldCLists(self, {b, c}, self);
  EXPECT_EQ((std::vector<PhyFldC>{b, c, a}), self);
}

// ---------------------------------------------------------------------------------------------
// Requests from FEM terms.

FEMTerm femTerm(PhyFldC weight, PhyFldC field, wfProductT product, bool starSource = false,
                PhyFldC star = PhyFldC(0, 0)) {
  // The weight comes first, then the field, each as field number and type. The numbers after them
  // are the same for all terms, so two terms differ only by their fields, product and star.
  FEMTerm term(weight.phyF, weight.cT, field.phyF, field.cT, cartSys, true, 1.0, true, starSource,
               product, -4);
  // The constructor call takes only the flag that a star is used; which star it is has to be set
  // afterwards.
  term.star = star;
  return term;
}

// Compares each stored count with the length of its list, for all stages, rows and cell types.
// Code that loops by the counts depends on this agreement.
void expectSizesMatchLists(const WeakFormTerms& t) {
  // Position k in this array must be the list that stageListSizes[k] counts. A new stage list
  // therefore needs its pointer here, at the same position as its index; with kNumStageLists
  // raised alone, the loop would run past the array.
  const StageLists* stage[] = {&t.pfc_interior,       &t.pfcTFlux_interior,
                               &t.pfcXFlux_interior,  &t.pfcSource_interior,
                               &t.pfc_interiorExact,  &t.pf_facet_inflowT_Nbr,
                               &t.pf_facetTFlux_inflowT_Nbr, &t.pf_facetXFlux_inflowT_Nbr};
  for (int k = 0; k < WeakFormTerms::kNumStageLists; ++k)
    for (int s = 0; s < 5; ++s)
      EXPECT_EQ(static_cast<int>((*stage[k])[s].size()), t.stageListSizes[k].at(s))
          << "stage list " << k << " stage " << s;
  // The same rule holds for the lists kept per row, stage and cell type, with pairListSizes and
  // kNumPairLists. The merged facetValuesAll is among them, so its counts have to be taken after
  // the merge.
  const PairTable* pairs[] = {&t.pfc_facet,
                              &t.pfcTFlux_facet,
                              &t.pfcXFlux_facet,
                              &t.pfcStar_facet,
                              &t.pfcStar2Val_facet,
                              &t.pfc_facetExact,
                              &t.facetValuesAll,
                              &t.starNotOnlyContracting,
                              &t.pfc_facetNeed2ComputeJump_NoStarValues,
                              &t.pfc_facetNeed2ComputeJump_StarValues,
                              &t.pfc_facetNeed2ComputeAverage_NoStarValues,
                              &t.pfc_facetNeed2ComputeAverage_StarValues};
  // The stage and cell indices go through at(), so a count table that is too small throws instead
  // of reading foreign memory.
  for (int k = 0; k < WeakFormTerms::kNumPairLists; ++k)
    for (int r = 0; r < 2; ++r)
      for (int s = 0; s < 5; ++s)
        for (int c = 0; c < 5; ++c)
          EXPECT_EQ(static_cast<int>((*pairs[k])[r][s][c].size()),
                    t.pairListSizes[k][r].at(s).at(c))
              << "pair list " << k << " [" << r << "][" << s << "][" << c << "]";
}

TEST_F(FormRequestsTest, FEMTermsRequestWeightThenFieldWithTheirContractingFactor) {
  const PhyFldC w(pf_Disp, Val), vStar(pf_Vel, Star), vVal(pf_Vel, Val), vTFlux(pf_Vel, TFlux),
      vTFluxStar(pf_Vel, TFluxStar);
  FemAsbmlyInst inst;
  // Both terms share the weight w. It is requested once, ahead of the first field, which gives w,
  // DT, DX in the interior list.
  inst.weightField_Assembly_Interor_Omega = {femTerm(w, PhyFldC(pf_Disp, DT), wfp_L),
                                             femTerm(w, PhyFldC(pf_Vel, DX), wfp_L)};
  // The count is kept apart from the vector and decides how many terms are read; the two special
  // cases below, a count that is too small and one that is too large, depend on this.
  inst.num_weightField_Assembly_Interor_Omega = 2;
  // Left product on sdX: the field is the contracted factor.
  inst.weightField_Assembly_Facet_sdx_boundaryT = {femTerm(w, vStar, wfp_L)};
  inst.num_weightField_Assembly_Facet_sdx_boundaryT = 1;
  // Right product: the weight is contracted, the star is needed otherwise.
  inst.weightField_Assembly_Facet_sdx_interiorT = {femTerm(w, vStar, wfp_R)};
  inst.num_weightField_Assembly_Facet_sdx_interiorT = 1;
  // A field with its star value on inflow facets.
  inst.weightField_Assembly_Facet_sdt_inflowT = {femTerm(w, vTFlux, wfp_L, true, vTFluxStar)};
  inst.num_weightField_Assembly_Facet_sdt_inflowT = 1;
  // Listed beyond its count: not requested.
  inst.weightField_Assembly_Facet_sdt_outflowT = {femTerm(w, PhyFldC(pf_T, Val), wfp_L)};
  inst.num_weightField_Assembly_Facet_sdt_outflowT = 0;

  PhySubConfigForms forms;
  forms.setFieldRequestsFromFEMTerms(inst);
  const WeakFormTerms& t = forms.weakFormTerms;
  // The two sdX products differ in one list. With wfp_L on boundary facets the star is contracted
  // and stays out of starNotOnlyContracting; with wfp_R on interior facets the weight is
  // contracted, so vStar must be in it, in both rows. There is no entry for outflow, whose count
  // is 0, and no facetValuesAll entry for row 1 of inflow, which is left out of the merge.
  const Lists expected = {
      {"pfc-interior[2]", {w, PhyFldC(pf_Disp, DT), PhyFldC(pf_Vel, DX)}},
      // inflowT sdt: both rows.
      // A time flux is a flux request, not a value request.
      {"pfc-facet[0][2][1]", {w}},
      {"pfc-facet[1][2][1]", {w}},
      {"pfcTFlux-facet[0][2][1]", {vTFlux}},
      {"pfcTFlux-facet[1][2][1]", {vTFlux}},
      {"pfcStar-facet[0][2][1]", {vTFluxStar}},
      {"pfcStar-facet[1][2][1]", {vTFluxStar}},
      {"pf-facetTFlux-inflowT-Nbr[2]", {vTFlux}},
      {"pf-facet-inflowT-Nbr[2]", {vVal}},
      // interiorT sdX with the weight on the right.
      {"pfc-facet[0][2][3]", {w, vVal}},
      {"pfc-facet[1][2][3]", {w, vVal}},
      {"pfcStar-facet[0][2][3]", {vStar}},
      {"pfcStar-facet[1][2][3]", {vStar}},
      {"starNotOnlyContracting[0][2][3]", {vStar}},
      {"starNotOnlyContracting[1][2][3]", {vStar}},
      // boundaryT sdX with the field contracted.
      {"pfc-facet[0][2][4]", {w, vVal}},
      {"pfc-facet[1][2][4]", {w, vVal}},
      {"pfcStar-facet[0][2][4]", {vStar}},
      {"pfcStar-facet[1][2][4]", {vStar}},
      // Merged facet values: the facet values (no star-to-value copies yet).
      {"facetValuesAll[0][2][1]", {w}},
      {"facetValuesAll[0][2][3]", {w, vVal}},
      {"facetValuesAll[1][2][3]", {w, vVal}},
      {"facetValuesAll[0][2][4]", {w, vVal}},
      {"facetValuesAll[1][2][4]", {w, vVal}},
  };
  const Lists got = nonEmptyLists(t);
  EXPECT_EQ(expected, got) << describe(got);
  expectSizesMatchLists(t);
  // Three entries: w, the DT of the displacement and the DX of the velocity. The second request
  // for w is not counted.
  EXPECT_EQ(3, t.stageListSizes[WeakFormTerms::sl_interior][intSAssembly]);
  EXPECT_EQ(2, t.pairListSizes[WeakFormTerms::pl_facetValuesAll][1][intSAssembly][boundaryT]);
  // The table itself is not rewritten.
  EXPECT_EQ(PhyFldC(pf_Disp, DT), inst.weightField_Assembly_Interor_Omega[0].field);

  FemAsbmlyInst overCounted;
  // A count above the list length must stop with a message, because reading by the count would run
  // past the end of the vector.
  overCounted.num_weightField_Assembly_Facet_sdx_outflowT = 1;
  PhySubConfigForms other;
  EXPECT_EQ("a facet sdX term list counts 1 terms but holds 0\n",
            qbtest::stopMessageOf([&] { other.setFieldRequestsFromFEMTerms(overCounted); }));
}

TEST_F(FormRequestsTest, CountedSizesFollowTheListsAndTheMergedValues) {
  WeakFormTerms t;
  t.pfc_facet[0][kPost][boundaryT] = {u(Val), u(DT)};
  // This list has three entries against two in the facet values, so it leads the merge: XFlux, DT,
  // TFlux, and then Val. DT is in both and appears once, which makes four.
  t.pfcStar2Val_facet[0][kPost][boundaryT] = {u(XFlux), u(DT), u(TFlux)};
  t.pfc_facet[1][kAsm][inflowT] = {u(Val)};            // row 1 of inflowT: not merged
  t.pfc_facet[0][intSPostProcess][interiorT] = {u(Val)};  // other stages: not merged
  t.pfc_interiorExact[4] = {u(Exact)};
  t.pf_facetXFlux_inflowT_Nbr[0] = {u(XFlux), u(Val)};
  // An arbitrary slot in row 1, stage 0, cell type 2: counting must cover all rows and stages, not
  // only those that take part in the merge.
  t.pfc_facetNeed2ComputeAverage_StarValues[1][0][2] = {u(Star)};
  // The lists were filled by hand, so neither the counts nor the merged values follow them until
  // this call. Direct changes to the tables need it afterwards.
  t.countRequests();
  EXPECT_EQ((std::vector<PhyFldC>{u(XFlux), u(DT), u(TFlux), u(Val)}),
            t.facetValuesAll[0][kPost][boundaryT]);
  EXPECT_TRUE(t.facetValuesAll[1][kAsm][inflowT].empty());
  EXPECT_TRUE(t.facetValuesAll[0][intSPostProcess][interiorT].empty());
  expectSizesMatchLists(t);
  EXPECT_EQ(4, t.pairListSizes[WeakFormTerms::pl_facetValuesAll][0][kPost][boundaryT]);
  EXPECT_EQ(1, t.pairListSizes[WeakFormTerms::pl_averageStar][1][0][2]);
}

// ---------------------------------------------------------------------------------------------
// Copying the tables.

TEST_F(FormRequestsTest, AssignFieldRequestsCopiesAssemblyAndPostSolOnly) {
  PhySubConfigForms source;
  WeakFormTerms& s = source.weakFormTerms;
  for (int stage = 0; stage < 5; ++stage) {
    const PhyFldC tag(pf_Disp, static_cast<compT>(stage));  // tells the stages apart
    // One entry per slot is enough, as the checks only need to tell whose entry arrived: the
    // source's tag, the destination's own mark, or none.
    s.pfc_interior[stage] = {tag};
    s.pfcSource_interior[stage] = {tag};
    s.pf_facetTFlux_inflowT_Nbr[stage] = {tag};
    // Cell types start at 1; index 0 is not a facet type that these checks use.
    for (int r = 0; r < 2; ++r)
      for (int c = 1; c < 5; ++c) {
        s.pfc_facet[r][stage][c] = {tag};
        // A field that differs from the tag, so the merged facet values must show two entries and
        // not one.
        s.pfcStar2Val_facet[r][stage][c] = {PhyFldC(pf_Vel, Val)};
        s.pfc_facetExact[r][stage][c] = {tag};
        s.starNotOnlyContracting[r][stage][c] = {tag};
        s.pfcStarBndryTOnlyContracting_sdX[r][stage][c] = {tag};
        s.pfc_facetNeed2ComputeJump_StarValues[r][stage][c] = {tag};
      }
  }
  s.coordSystem[intSAssembly][interiorT] = 1;
  s.interiorCoordSystem = {0, 0, 1, 1, 0};

  PhySubConfigForms dest;
  WeakFormTerms& d = dest.weakFormTerms;
  // A mark that occurs nowhere in the source. Where it survives, the destination's list was left
  // alone; where the copy applies, the list was replaced and not extended.
  const PhyFldC own(pf_T, Val);
  for (int stage = 0; stage < 5; ++stage) d.pfc_interior[stage] = {own};
  d.pfc_facet[1][intSAssembly][inflowT] = {own};
  d.interiorCoordSystem = {0, 0, 0, 0, 1};
  dest.assignFieldRequests(source);

  EXPECT_TRUE(d.tablesCopied);
  EXPECT_EQ(s.coordSystem, d.coordSystem);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 1}), d.interiorCoordSystem);  // not empty: kept
  for (int stage = 0; stage < 5; ++stage) {
    // Only assembly and post-solution are taken over; requests for the other three stages stay the
    // destination's own.
    const bool copied = stage == intSAssembly || stage == intSPostSol;
    const PhyFldC tag(pf_Disp, static_cast<compT>(stage));
    const std::string label = "stage " + std::to_string(stage);
    EXPECT_EQ(copied ? std::vector<PhyFldC>{tag} : std::vector<PhyFldC>{own}, d.pfc_interior[stage])
        << label;
    EXPECT_EQ(copied, !d.pfcSource_interior[stage].empty()) << label;
    EXPECT_EQ(copied, !d.pf_facetTFlux_inflowT_Nbr[stage].empty()) << label;
    for (int r = 0; r < 2; ++r)
      for (int c = 1; c < 5; ++c) {
        const std::string where = label + " row " + std::to_string(r) + " cell " + std::to_string(c);
        // Row 1 of inflow facets is left out of the copy of the facet values, in line with the
        // merge, which skips that slot too.
        const bool facetLists = copied && !(r == 1 && c == inflowT);
        // The sets on contracted stars are narrower still: they are copied only for interior and
        // boundary facets.
        const bool contractingSets = facetLists && (c == interiorT || c == boundaryT);
        // The jump lists follow a wider rule than the facet values: for the two copied stages they
        // arrive for both rows and for cell types 1 to 4, row 1 of inflow included.
        EXPECT_EQ(copied, !d.pfc_facetNeed2ComputeJump_StarValues[r][stage][c].empty()) << where;
        // This slot was filled in the destination before the copy, so it is not empty although
        // nothing was copied; its content is checked after the loop.
        if (!(r == 1 && c == inflowT && stage == intSAssembly)) {
          EXPECT_EQ(facetLists, !d.pfc_facet[r][stage][c].empty()) << where;
        }
        EXPECT_EQ(facetLists, !d.pfc_facetExact[r][stage][c].empty()) << where;
        EXPECT_EQ(contractingSets, !d.starNotOnlyContracting[r][stage][c].empty()) << where;
        EXPECT_EQ(contractingSets, !d.pfcStarBndryTOnlyContracting_sdX[r][stage][c].empty())
            << where;
        if (facetLists) {
          // Both inputs of the merge have one entry, so the facet value leads and the
          // star-to-value entry follows. It also shows that the merge is done again after the
          // copy, since the source's merged lists were not filled here.
          EXPECT_EQ((std::vector<PhyFldC>{tag, PhyFldC(pf_Vel, Val)}),
                    d.facetValuesAll[r][stage][c])
              << where;
        }
      }
  }
  // Row 1 of inflowT keeps the destination's own facet values.
  EXPECT_EQ(std::vector<PhyFldC>{own}, d.pfc_facet[1][intSAssembly][inflowT]);
  // The counts must describe the destination's new lists, including those it kept for itself.
  expectSizesMatchLists(d);

  // An empty frame list takes the source's.
  PhySubConfigForms fresh;
  fresh.weakFormTerms.interiorCoordSystem.clear();
  fresh.assignFieldRequests(source);
  EXPECT_EQ(s.interiorCoordSystem, fresh.weakFormTerms.interiorCoordSystem);
}

// ---------------------------------------------------------------------------------------------
// Two-factor parts as FEM terms.

tensorialPart twoFactors(bool firstIsWeight, bool secondIsWeight) {
  // Builds a part with factor 3/2 * -1/3 = -1/2. The second factor is a value with its star,
  // TFluxStar minus TFlux, and is marked as depending on other elements, so it can serve as a
  // field but not as a weight.
  tensorialPart part;
  part.addTensorFactor(pf_Disp, DT, dlo_wedge, Rational(3, 2), Val, true, firstIsWeight);
  part.addTensorFactor(pf_Vel, TFlux, dlo_juxtaposition, Rational(-1, 3), TFluxStar, false,
                       secondIsWeight);
  return part;
}

TEST_F(FormRequestsTest, TwoFactorPartsBecomeFEMTerms) {
  // Starts with values that differ from the expected ones, and the same object is used for the
  // next conversion, so toFEMTerm must write each member checked below and may not rely on
  // defaults.
  FEMTerm out(0, 0, 0, 0, cartSys, false, 0.0, false, false, wfp_N, 0);
  tensorialPart left = twoFactors(true, false);
  // Only the flag is changed. The number itself is still passed on, as the -0.5 below shows.
  left.hasConstFact = false;
  left.toFEMTerm(out, rotSys);
  EXPECT_EQ(PhyFldC(pf_Disp, DT), out.weight);
  EXPECT_EQ(PhyFldC(pf_Vel, TFlux), out.field);
  EXPECT_EQ(PhyFldC(pf_Vel, TFluxStar), out.star);
  EXPECT_TRUE(out.StarSource_Val);
  // The product type records on which side the weight stood: wfp_L when it is the first factor,
  // wfp_R when it is the second.
  EXPECT_EQ(wfp_L, out.wfProductT);
  EXPECT_EQ(rotSys, out.crdSys);
  EXPECT_FALSE(out.fieldOnlyFunctionOfOwningElement);
  EXPECT_FALSE(out.hasConstantFactor);
  EXPECT_DOUBLE_EQ(-0.5, out.termConstantFactor);
  EXPECT_EQ(-4, out.e_IndexField);

  // The weight on the right; the field is then the first factor.
  tensorialPart right;
  // A star type equal to Val means that no star is subtracted, so StarSource_Val must go back to
  // false after the first conversion. The star entry is filled all the same, with the star that
  // belongs to the field's type.
  right.addTensorFactor(pf_Vel, Val, dlo_wedge, Rational(1, 1), Val, true, false);
  right.addTensorFactor(pf_Disp, Val, dlo_wedge, Rational(7, 4), Val, true, true);
  right.e_Index = 2;
  right.toFEMTerm(out, cartSys);
  EXPECT_EQ(PhyFldC(pf_Disp, Val), out.weight);
  EXPECT_EQ(PhyFldC(pf_Vel, Val), out.field);
  EXPECT_EQ(PhyFldC(pf_Vel, Star), out.star);
  EXPECT_FALSE(out.StarSource_Val);
  EXPECT_EQ(wfp_R, out.wfProductT);
  EXPECT_TRUE(out.hasConstantFactor);
  // The factors multiply to 1 * 7/4 = 1.75, this time with the constant-factor flag set.
  EXPECT_DOUBLE_EQ(1.75, out.termConstantFactor);
  EXPECT_EQ(2, out.e_IndexField);

  tensorialPart one;
  one.addTensorFactor(pf_Disp, Val, dlo_wedge, Rational(1, 1), Val, true, true);
  tensorialPart starredWeight;
  // The weight is given a star type here. A weight has no star value, so the difference form must
  // be refused for it, though the same form is accepted for a field.
  starredWeight.addTensorFactor(pf_Disp, Val, dlo_wedge, Rational(1, 1), Star, true, true);
  starredWeight.addTensorFactor(pf_Vel, Val, dlo_wedge, Rational(1, 1), Val, true, false);
  tensorialPart foreignWeight;  // a weight that depends on other elements
  foreignWeight.addTensorFactor(pf_Disp, Val, dlo_wedge, Rational(1, 1), Val, true, false);
  foreignWeight.addTensorFactor(pf_Vel, Val, dlo_wedge, Rational(1, 1), Val, false, true);
  // The calls hold references to the parts and to out, so those have to live until the loop below
  // has run. Each part breaks one rule: too few factors, no weight, a starred weight, a weight of
  // another element.
  const std::vector<std::pair<std::function<void()>, std::string>> failures = {
      {[&] { one.toFEMTerm(out, cartSys); }, "(num_tensorFactors != 2)!\n"},
      {[&] { twoFactors(false, false).toFEMTerm(out, cartSys); },
       "non of the tensoral parts is weight function!\n"},
      {[&] { starredWeight.toFEMTerm(out, cartSys); },
       "the weight function cannot be of the form ()* - ()!\n"},
      {[&] { foreignWeight.toFEMTerm(out, cartSys); },
       "(tensors[indexWeight].fieldOnlyFunctionOfOwningElement == false) weight function cannot "
       "be a function of other elements!\n"},
  };
  for (const auto& f : failures) {
    const std::optional<FatalEvent> stop = qbtest::fatalStopOf(f.first);
    ASSERT_TRUE(stop.has_value()) << f.second;
    EXPECT_EQ(FatalForm::Raised, stop->form);
    EXPECT_EQ(f.second, stop->message);
  }
}

// ---------------------------------------------------------------------------------------------
// The divergence of the electromagnetic currents.

TEST_F(FormRequestsTest, CurrentDivergenceStaysRaisedUntilTheNextRun) {
  // Holds only because the fixture resets the process state before the test; the flag is global
  // and shared by all PhySubConfigForms objects.
  EXPECT_FALSE(emCurrentDivergenceNeeded);
  const PhyFldC w(pf_EME, Val);
  FemAsbmlyInst first;
  // The divergence of pf_EMJH is what raises the flag; the plain value of pf_EMJE in the second
  // table must not.
  first.weightField_Assembly_Interor_Omega = {femTerm(w, PhyFldC(pf_EMJH, Div), wfp_L)};
  first.num_weightField_Assembly_Interor_Omega = 1;
  FemAsbmlyInst second;
  second.weightField_Assembly_Interor_Omega = {femTerm(w, PhyFldC(pf_EMJE, Val), wfp_L)};
  second.num_weightField_Assembly_Interor_Omega = 1;
  PhySubConfigForms a, b;
  // The table without a divergence goes first, while the flag is still down. After the other one
  // has raised it, this check could no longer tell whether a plain value raises it too.
  b.setFieldRequestsFromFEMTerms(second);
  EXPECT_FALSE(emCurrentDivergenceNeeded);
  a.setFieldRequestsFromFEMTerms(first);
  EXPECT_TRUE(emCurrentDivergenceNeeded);
  // Another sub-configuration's set-up leaves it raised.
  PhySubConfigForms c;
  // Setting up requests may raise the flag but not lower it. Otherwise the last sub-configuration
  // set up would decide for those before it, and a divergence they need would be missed.
  c.setFieldRequestsFromFEMTerms(second);
  EXPECT_TRUE(emCurrentDivergenceNeeded);
  // Resetting the run state is what clears the flag, so one run does not hand its need on to the
  // next.
  resetRunState();
  EXPECT_FALSE(emCurrentDivergenceNeeded);

  // Checks the flag's entry among the reset items by name and scope. The first function puts the
  // item out of its initial state, the second tells whether the reset brought it back.
  qbtest::expectStateItemsReset({{"DiffForm::emCurrentDivergenceNeeded", StateScope::PerRun,
                                  [] { emCurrentDivergenceNeeded = true; },
                                  [] { return !emCurrentDivergenceNeeded; }}});
}

}  // namespace
