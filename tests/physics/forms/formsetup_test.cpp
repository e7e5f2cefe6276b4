/*
 * Checks how the text of a form file turns into integrand terms and then into tables of requested
 * field components, indexed by row, integration stage and facet cell type. Most tests go through
 * one helper that writes the text to disk and runs the whole set-up. The resulting terms are
 * compared one by one and in order, and the request lists are compared directly. Other tests drive
 * the frame flags, the star-to-value copy and the registration of a single sum on their own. The
 * tests share a form file name and a run-wide divergence flag, so a test relying on either has to
 * write or reset it first.
 */
#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"
#include "formfilefixture.h"

using namespace qb;
using namespace qb::DiffForm;
using qbtest::kFormFile;
using qbtest::mutated;

namespace {

using List = std::vector<PhyFldC>;

// Indexed by facet cell type: entries 3 and 4 ask for the rotated frame, the others stay
// Cartesian. The frames expected from the set-ups that use this default follow from these entries.
const std::vector<int> kSharedFacetsRotated = {0, 0, 0, 1, 1};

// Overwrites form.txt on each call, so a later set-up never reads the text of an earlier one. The
// number of systems is the number of fields, one field per system. The empty last argument of the
// set-up call means that no term list check is run.
void setUpFrom(PhySubConfigForms& forms, const std::string& text, const std::vector<phyF>& fields,
               int interiorRotated = 0, const std::vector<int>& facetRotated = kSharedFacetsRotated,
               bool oneSystemFirst = false) {
  qbtest::writeFile("form.txt", text);
  qbtest::installLatexPreamble();
  forms.setUpFromFormFile(static_cast<int>(fields.size()), fields, "form.txt", interiorRotated,
                          facetRotated, "formOut", oneSystemFirst, {});
}

// Expected state of one merged term. Members are filled by position in the tables below, so their
// order must not change without reordering the tables too.
struct ExpectedTerm {
  PhyFldC weight;
  PhyFldC field;
  // Star counterpart of the field: XFlux is paired with XFluxStar, while a field that is itself a
  // star value, such as XFluxStar, is paired with plain Star.
  PhyFldC star;
  // Stays false in the expectations here even where the field is itself a star value.
  bool hasStar;
  // Side of the weight in the wedge product: F ^ w gives wfp_R and w ^ F gives wfp_L.
  wfProductT product;
  double factor;
  // True for interior and outflow terms, whose field comes from one element; false where the field
  // is a star value.
  bool fieldOnlyOwner;
  fCrdSys crdSys;
};

// Compares by position, so a change in the order of the terms fails just as a changed term does.
void expectTerms(const std::vector<FEMTerm>& terms, const std::vector<ExpectedTerm>& expected,
                 const std::string& where) {
  // A fatal assertion leaves this helper only: a size mismatch keeps the loop from indexing past
  // the shorter list, while the calling test goes on to its next check.
  ASSERT_EQ(terms.size(), expected.size()) << where;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const FEMTerm& t = terms[i];
    const ExpectedTerm& e = expected[i];
    const std::string at = where + " term " + std::to_string(i);
    EXPECT_EQ(t.weight, e.weight) << at;
    EXPECT_EQ(t.field, e.field) << at;
    EXPECT_EQ(t.star, e.star) << at;
    EXPECT_EQ(t.StarSource_Val, e.hasStar) << at;
    EXPECT_EQ(t.wfProductT, e.product) << at;
    EXPECT_DOUBLE_EQ(t.termConstantFactor, e.factor) << at;
    EXPECT_TRUE(t.hasConstantFactor) << at;
    EXPECT_EQ(t.fieldOnlyFunctionOfOwningElement, e.fieldOnlyOwner) << at;
    EXPECT_EQ(t.crdSys, e.crdSys) << at;
    EXPECT_EQ(t.e_IndexField, -4) << at;
  }
}

// The weak form -F ^ d(w) inside and F* ^ w on facets (F ^ w on outflow facets), with
// F = XFlux sdX + TFlux sdt of the field u, worked out by hand:
//   -F ^ d(w) = -(TFlux sdt + XFlux sdX) ^ (DT(w) dt + DX(w) dx).
//   sdt ^ dt and sdX ^ dx give Omega with the sign (-1)^((3 - 1 + 1) * 1) = -1, so both interior
//   terms have factor +1; sdt ^ dx and sdX ^ dt vanish. Keys of F: sdt before sdX.
//   F* ^ w keeps the bases of F* with factor +1 (w is a 0-form).
TEST(FormSetUp, FEMTermsAndRequestTablesOfTheFormFile) {
  PhySubConfigForms forms;
  setUpFrom(forms, kFormFile, {pf_Disp});
  const int u = pf_Disp;
  EXPECT_EQ(forms.numSystems, 1);
  const FormIntegrands& merged = forms.mergedIntegrands;
  expectTerms(merged.interiorTerms,
              {{PhyFldC(u, DT), PhyFldC(u, TFlux), PhyFldC(u, TFluxStar), false, wfp_R, 1.0, true,
                cartSys},
               {PhyFldC(u, DX), PhyFldC(u, XFlux), PhyFldC(u, XFluxStar), false, wfp_R, 1.0, true,
                cartSys}},
              "interior");
  // Star values of a field depend on both sides of a facet.
  for (int c : {1, 3, 4}) {
    // Follows the facet entries passed to the set-up: type 1 is Cartesian, types 3 and 4 are
    // rotated.
    const fCrdSys frame = c == 1 ? cartSys : rotSys;
    const std::string where = "cell type " + std::to_string(c);
    expectTerms(merged.facetSdxTerms[c],
                {{PhyFldC(u, Val), PhyFldC(u, XFluxStar), PhyFldC(u, Star), false, wfp_R, 1.0,
                  false, frame}},
                where + " sdX");
    expectTerms(merged.facetSdtTerms[c],
                {{PhyFldC(u, Val), PhyFldC(u, TFluxStar), PhyFldC(u, Star), false, wfp_R, 1.0,
                  false, frame}},
                where + " sdt");
  }
  expectTerms(merged.facetSdxTerms[2],
              {{PhyFldC(u, Val), PhyFldC(u, XFlux), PhyFldC(u, XFluxStar), false, wfp_R, 1.0, true,
                cartSys}},
              "outflow sdX");
  expectTerms(merged.facetSdtTerms[2],
              {{PhyFldC(u, Val), PhyFldC(u, TFlux), PhyFldC(u, TFluxStar), false, wfp_R, 1.0, true,
                cartSys}},
              "outflow sdt");

  // The requests at Assembly, factor by factor in term order (sdt terms before sdX terms).
  const WeakFormTerms& t = forms.weakFormTerms;
  const int A = intSAssembly;
  // Val heads the list although no interior term holds it: the weights are DT and DX. The flux
  // factors do not appear here but in the two flux lists that follow.
  EXPECT_EQ(t.pfc_interior[A], (List{PhyFldC(u, Val), PhyFldC(u, DT), PhyFldC(u, DX)}));
  EXPECT_EQ(t.pfcTFlux_interior[A], (List{PhyFldC(u, TFlux)}));
  EXPECT_EQ(t.pfcXFlux_interior[A], (List{PhyFldC(u, XFlux)}));
  EXPECT_TRUE(t.pfcSource_interior[A].empty());
  EXPECT_TRUE(t.pfc_interiorExact[A].empty());
  EXPECT_EQ(t.pf_facet_inflowT_Nbr[A], (List{PhyFldC(u, Val)}));
  EXPECT_EQ(t.pf_facetTFlux_inflowT_Nbr[A], (List{PhyFldC(u, TFlux)}));
  EXPECT_EQ(t.pf_facetXFlux_inflowT_Nbr[A], (List{PhyFldC(u, XFlux)}));

  // Order of first use. The sdt term F* ^ w gives TFlux, the value behind TFluxStar, then Val; the
  // sdX term gives XFlux and a second Val, which is not listed again. With the sdX term alone, as
  // in row 1 of shared facets, the same walk gives XFlux, Val.
  const List allValues = {PhyFldC(u, TFlux), PhyFldC(u, Val), PhyFldC(u, XFlux)};
  const List allStars = {PhyFldC(u, TFluxStar), PhyFldC(u, XFluxStar)};
  const List starBases = {PhyFldC(u, TFlux), PhyFldC(u, XFlux)};
  // One entry per pair of row and cell type at Assembly. A flux goes to its own flux list in any
  // case, but joins the value list only where the term holds its star: on outflow facets the
  // values are just Val.
  const struct {
    int row;
    int cell;
    List values, stars, tFlux, xFlux, star2Val, notOnlyContracting;
  } cases[] = {
      // Inflow facets: every request in both rows; the values behind the stars in row 0 only.
      {0, 1, allValues, allStars, {PhyFldC(u, TFlux)}, {PhyFldC(u, XFlux)}, starBases, {}},
      {1, 1, allValues, allStars, {PhyFldC(u, TFlux)}, {PhyFldC(u, XFlux)}, {}, {}},
      // Outflow facets: field values only.
      {0, 2, {PhyFldC(u, Val)}, {}, {PhyFldC(u, TFlux)}, {PhyFldC(u, XFlux)}, {}, {}},
      {1, 2, {PhyFldC(u, Val)}, {}, {PhyFldC(u, TFlux)}, {PhyFldC(u, XFlux)}, {}, {}},
      // Shared facets: row 1 holds the sdX requests; the star factors are not the last ones.
      {0, 3, allValues, allStars, {PhyFldC(u, TFlux)}, {PhyFldC(u, XFlux)}, starBases, allStars},
      {1, 3, {PhyFldC(u, XFlux), PhyFldC(u, Val)}, {PhyFldC(u, XFluxStar)}, {},
       {PhyFldC(u, XFlux)}, {PhyFldC(u, XFlux)}, {PhyFldC(u, XFluxStar)}},
      {0, 4, allValues, allStars, {PhyFldC(u, TFlux)}, {PhyFldC(u, XFlux)}, starBases, allStars},
      {1, 4, {PhyFldC(u, XFlux), PhyFldC(u, Val)}, {PhyFldC(u, XFluxStar)}, {},
       {PhyFldC(u, XFlux)}, {PhyFldC(u, XFlux)}, {PhyFldC(u, XFluxStar)}},
  };
  for (const auto& c : cases) {
    const std::string where = "row " + std::to_string(c.row) + " cell " + std::to_string(c.cell);
    EXPECT_EQ(t.pfc_facet[c.row][A][c.cell], c.values) << where;
    EXPECT_EQ(t.pfcStar_facet[c.row][A][c.cell], c.stars) << where;
    EXPECT_EQ(t.pfcTFlux_facet[c.row][A][c.cell], c.tFlux) << where;
    EXPECT_EQ(t.pfcXFlux_facet[c.row][A][c.cell], c.xFlux) << where;
    EXPECT_EQ(t.pfcStar2Val_facet[c.row][A][c.cell], c.star2Val) << where;
    EXPECT_EQ(t.starNotOnlyContracting[c.row][A][c.cell], c.notOnlyContracting) << where;
    // In F* ^ w the star factor comes first, so no star is needed by a contraction alone. Inflow
    // facets leave both this set and the list checked above it empty.
    EXPECT_TRUE(t.pfcStarBndryTOnlyContracting_sdX[c.row][A][c.cell].empty()) << where;
    EXPECT_TRUE(t.pfc_facetExact[c.row][A][c.cell].empty()) << where;
    EXPECT_TRUE(t.pfc_facetNeed2ComputeJump_StarValues[c.row][A][c.cell].empty()) << where;
    // Nothing is requested at the other stages.
    for (int stage : {0, 1, 3, 4}) EXPECT_TRUE(t.pfc_facet[c.row][stage][c.cell].empty()) << where;
  }
  // The frames: shared facets rotated at Assembly and PostSol, the interior Cartesian.
  for (int stage = 0; stage < kNumFormStages; ++stage)
    for (int cell = 0; cell < kNumFormCellTypes; ++cell)
      EXPECT_EQ(t.coordSystem[stage][cell],
                (stage == 2 || stage == 3) && (cell == 3 || cell == 4) ? 1 : 0)
          << stage << " " << cell;
  EXPECT_EQ(t.interiorCoordSystem, std::vector<int>(5, 0));
}

// w ^ F*: the star factor is the last one, contracted with the facet normal on sdX.
TEST(FormSetUp, StarValuesNeededOnlyByContractingFactors) {
  std::string file = kFormFile;
  const std::string general = "generalFacet [ [ { [ F1 s ] } ^ { [ F0 w ] } ] ]";
  // The searched text must match the form file to the character: if it is not found, replace
  // throws std::out_of_range and the test fails instead of running on an unchanged form.
  file.replace(file.find(general), general.size(), "generalFacet [ [ { [ F0 w ] } ^ { [ F1 s ] } ] ]");
  PhySubConfigForms forms;
  setUpFrom(forms, file, {pf_Disp});
  const int u = pf_Disp;
  // A 0-form wedged with a top-side form keeps the basis and the sign: weight on the left.
  expectTerms(forms.mergedIntegrands.facetSdxTerms[4],
              {{PhyFldC(u, Val), PhyFldC(u, XFluxStar), PhyFldC(u, Star), false, wfp_L, 1.0, false,
                rotSys}},
              "boundary sdX");
  const WeakFormTerms& t = forms.weakFormTerms;
  const int A = intSAssembly;
  for (int c : {3, 4}) {
    EXPECT_EQ(t.pfcStar_facet[0][A][c], (List{PhyFldC(u, TFluxStar), PhyFldC(u, XFluxStar)}));
    // TFluxStar belongs to the sdt term, where no normal contraction takes place, so it stays in
    // the general list while XFluxStar moves to the contracting set.
    EXPECT_EQ(t.starNotOnlyContracting[0][A][c], (List{PhyFldC(u, TFluxStar)}));
    EXPECT_EQ(t.pfcStarBndryTOnlyContracting_sdX[0][A][c],
              (std::set<PhyFldC>{PhyFldC(u, XFluxStar)}));
    EXPECT_EQ(t.pfcStar_facet[1][A][c], (List{PhyFldC(u, XFluxStar)}));
    // Row 1 holds the sdX requests alone, and its single star is contracted, so nothing is left
    // for the general list.
    EXPECT_TRUE(t.starNotOnlyContracting[1][A][c].empty());
    EXPECT_EQ(t.pfcStarBndryTOnlyContracting_sdX[1][A][c],
              (std::set<PhyFldC>{PhyFldC(u, XFluxStar)}));
  }
}

// One system first on a discarded copy: the result is that of the given systems alone.
TEST(FormSetUp, OneSystemFirstLeavesTheResultOfTheGivenSystems) {
  const std::vector<phyF> fields = {pf_Disp, pf_Vel, pf_T};
  PhySubConfigForms direct;
  setUpFrom(direct, kFormFile, fields);
  PhySubConfigForms twice;
  setUpFrom(twice, kFormFile, fields, 0, kSharedFacetsRotated, true);
  EXPECT_EQ(twice.numSystems, 3);
  // Two interior terms, DT and DX, for each of the three fields. The assertion is fatal because
  // the loop below indexes six terms.
  ASSERT_EQ(twice.mergedIntegrands.interiorTerms.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(twice.mergedIntegrands.interiorTerms[i].field,
              direct.mergedIntegrands.interiorTerms[i].field);
    // Terms are grouped by system in the order of the fields: indices 0 and 1 belong to pf_Disp, 2
    // and 3 to pf_Vel, 4 and 5 to pf_T.
    EXPECT_EQ(twice.mergedIntegrands.interiorTerms[i].field.phyF, fields[i / 2]);
  }
  // Compares the nested tables whole, across the stages, so a request left over from the
  // preliminary one-system pass would show up as an extra entry.
  EXPECT_EQ(twice.weakFormTerms.pfc_interior, direct.weakFormTerms.pfc_interior);
  EXPECT_EQ(twice.weakFormTerms.pfc_facet, direct.weakFormTerms.pfc_facet);
  // Val, DT and DX for each of three fields make nine; duplicates from a second pass would raise
  // the count.
  EXPECT_EQ(twice.weakFormTerms.pfc_interior[intSAssembly].size(), 9u);
}

// Cuts the form text at OneFacetInput, puts in an entry that has only an interior part, and joins
// the rest from errorMeasure on. Cell types 1, 2 and 4 then have no integrand, and missing parts
// must give empty lists instead of a stop.
TEST(FormSetUp, WithoutOutflowPartNothingIsRequestedOnOutflowFacets) {
  // Separate facet inputs and no outflow entry.
  const std::string file =
      std::string(kFormFile).substr(0, std::string(kFormFile).find("OneFacetInput")) +
      "OneFacetInput 0 { interior [ [ { [ F1 s ] } ^ { [ F0 w ] } ] ] }\n" +
      std::string(kFormFile).substr(std::string(kFormFile).find("errorMeasure"));
  PhySubConfigForms forms;
  setUpFrom(forms, file, {pf_Disp});
  EXPECT_FALSE(forms.mergedIntegrands.hasOutflow);
  for (int c : {1, 2, 4}) {
    EXPECT_TRUE(forms.mergedIntegrands.facetSdxTerms[c].empty()) << c;
    EXPECT_TRUE(forms.mergedIntegrands.facetSdtTerms[c].empty()) << c;
    for (int r = 0; r < 2; ++r)
      EXPECT_TRUE(forms.weakFormTerms.pfc_facet[r][intSAssembly][c].empty()) << c;
  }
  // The interior part lands on shared facets, so type 3 keeps the single sdX term of F* ^ w.
  EXPECT_EQ(forms.mergedIntegrands.facetSdxTerms[3].size(), 1u);
}

// An integrand must end up on the basis of its domain: Omega inside, sdX or sdt on facets. The
// first half goes through the whole set-up, the second registers single sums without merging them.
TEST(FormSetUp, IntegrandsOnTheWrongBasisStop) {
  const std::string one = kFormFile;
  const std::string interior = "Interior [ [ < -1 > { [ F1 ] } ^ { ( d ) [ F0 w ] } ] ]";
  const std::string general = "generalFacet [ [ { [ F1 s ] } ^ { [ F0 w ] } ] ]";
  // Each variant starts again from the unchanged form text, so one replacement cannot carry over
  // into the next.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = one;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The interior case leaves F1 without its wedge with d(w), so it never reaches Omega; the facet
  // case leaves the 0-form w alone, with neither sdX nor sdt. The facet case also prints to
  // standard output before it stops.
  const struct {
    std::string text;
    const char* message;
    const char* output;
  } cases[] = {
      {replaced(interior, "Interior [ [ { [ F1 ] } ] ]"),
       "the Form has terms that do not correspond to inteior integrand!\n", ""},
      {replaced(general, "generalFacet [ [ { [ F0 w ] } ] ]"),
       "the Form has terms that do not correspond to boundary integrand, check the input file for "
       "possible errors!\n",
       "name\n\n"},
  };
  for (const auto& c : cases) {
    PhySubConfigForms forms;
    testing::internal::CaptureStdout();
    const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&] { setUpFrom(forms, c.text, {pf_Disp}); });
    // The capture is read before the fatal check below, so it is closed even when that check ends
    // the test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, c.message);
    EXPECT_EQ(stop->form, FatalForm::Raised);
  }
  // Terms that cancel leave no basis behind.
  PhySubConfigForms forms;
  // The 0-form w is on the wrong basis for the interior, but +1 and -1 times the same term sum to
  // zero. The basis check therefore finds nothing to reject and the interior list is empty.
  setUpFrom(forms, replaced(interior, "Interior [ [ { [ F0 w ] } ] + [ < -1 > { [ F0 w ] } ] ]"),
            {pf_Disp});
  EXPECT_TRUE(forms.mergedIntegrands.interiorTerms.empty());

  // The registration of one system's sums checks the basis of every term.
  PhySubConfigForms read;
  // A completed set-up is needed only for its stForms, which the sums below are read against.
  setUpFrom(read, kFormFile, {pf_Disp});
  const struct {
    const char* sum;
    bool isInterior;
    const char* message;
  } sums[] = {
      {"[ [ { [ F1 ] } ] ]", true, "interior integrand does not have Omega as it's form part!\n"},
      {"[ [ { [ F0 w ] } ] ]", false, "facet integrand does not have sdX or sdt form part!\n"},
  };
  for (const auto& c : sums) {
    std::istringstream in(c.sum);
    FormSum sum;
    sum.readWithoutOutflow(read.stForms, in);
    // Fresh tables for each sum, so requests from one case cannot reach the next.
    WeakFormTerms terms;
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                sum.registerFieldRequests(terms, intSAssembly, c.isInterior ? 3 : 1, c.isInterior);
              }),
              c.message)
        << c.sum;
  }
}

// Expects two separate outputs: a line on standard output and the message of the stop itself. The
// set-up is called directly because the helper would write a form file and pass its name.
TEST(FormSetUp, AFileThatCannotBeOpenedStops) {
  PhySubConfigForms forms;
  testing::internal::CaptureStdout();
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              forms.setUpFromFormFile(1, {pf_Disp}, "missing.txt", 0, kSharedFacetsRotated,
                                      "missingOut", false, {});
            }),
            "open failed! (file missing.txt)\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot open the file missing.txt!\n");
}

// The check receives the forms halfway through: the merged terms exist, while the request tables
// are still empty.
TEST(FormSetUp, TheTermListCheckRunsAfterTheTermsAndBeforeTheRequests) {
  qbtest::writeFile("form.txt", kFormFile);
  qbtest::installLatexPreamble();
  PhySubConfigForms forms;
  // Both start at values the final checks reject, so a callback that never runs fails the test
  // instead of passing by default.
  std::size_t termsSeen = 0, requestsSeen = 1;
  forms.setUpFromFormFile(1, {pf_Disp}, "form.txt", 0, kSharedFacetsRotated, "formOut", false,
                          [&](PhySubConfigForms& f) {
                            termsSeen = f.mergedIntegrands.interiorTerms.size();
                            requestsSeen = f.weakFormTerms.pfc_interior[intSAssembly].size();
                          });
  EXPECT_EQ(termsSeen, 2u);
  EXPECT_EQ(requestsSeen, 0u);
}

// Only the value 1 selects the rotated frame. In the third case the interior flag 2 and the facet
// flag 2 at type 1 both leave zeros, and only type 2, flagged 1, is rotated.
TEST(FormSetUp, FrameFlags) {
  const struct {
    int interior;
    // Entry 0 has no effect on the facets: the second case sets it to 1, yet cell type 0 stays
    // Cartesian.
    std::vector<int> facets;
    // One entry per stage: an interior flag of 1 rotates stages 2 and 3, the same two stages at
    // which facet flags take effect.
    std::vector<int> interiorFrames;
    std::vector<int> rotatedCells;  // at Assembly and PostSol
  } cases[] = {
      {0, {0, 0, 0, 1, 1}, {0, 0, 0, 0, 0}, {3, 4}},
      {1, {1, 1, 0, 0, 0}, {0, 0, 1, 1, 0}, {1}},
      {2, {0, 2, 1, 0, 0}, {0, 0, 0, 0, 0}, {2}},
  };
  for (const auto& c : cases) {
    PhySubConfigForms forms;
    // Stage 0 is never rotated, so this 1 must be gone afterwards; it would survive if the flags
    // were only added to the old table.
    forms.weakFormTerms.coordSystem[0][1] = 1;  // replaced whole
    forms.setCoordSystemFlags(c.interior, c.facets);
    EXPECT_EQ(forms.weakFormTerms.interiorCoordSystem, c.interiorFrames);
    for (int stage = 0; stage < kNumFormStages; ++stage)
      for (int cell = 0; cell < kNumFormCellTypes; ++cell) {
        const bool rotated =
            (stage == 2 || stage == 3) &&
            std::find(c.rotatedCells.begin(), c.rotatedCells.end(), cell) != c.rotatedCells.end();
        EXPECT_EQ(forms.weakFormTerms.coordSystem[stage][cell], rotated ? 1 : 0)
            << c.interior << " " << stage << " " << cell;
      }
  }
}

// Fills the star requests by hand, without a form file, to show which lists the copy reaches and
// how each star component maps to a value.
TEST(FormSetUp, ValuesBehindStarValues) {
  WeakFormTerms t;
  const int u = pf_Disp;
  for (int stage : {1, 2, 3})
    for (int r = 0; r < 2; ++r)
      for (int c = 1; c < 5; ++c)
        t.pfcStar_facet[r][stage][c] = {PhyFldC(u, TFluxStar), PhyFldC(u, StarMV),
                                        PhyFldC(u, DXSymStar), PhyFldC(u, StarDot), PhyFldC(u, Star)};
  // Seven entries against the five to be copied: appending or overwriting in place would leave
  // some of them behind.
  t.pfcStar2Val_facet[0][2][4] = {PhyFldC(9, 9), PhyFldC(9, 9), PhyFldC(9, 9), PhyFldC(9, 9),
                                  PhyFldC(9, 9), PhyFldC(9, 9), PhyFldC(9, 9)};
  t.copyStarToValueRequests();
  // Bases in the order of the star requests: TFluxStar gives TFlux, StarMV gives IncDT, DXSymStar
  // gives DXSym, StarDot gives DT and Star gives Val.
  const List bases = {PhyFldC(u, TFlux), PhyFldC(u, IncDT), PhyFldC(u, DXSym), PhyFldC(u, DT),
                      PhyFldC(u, Val)};
  for (int stage : {1, 2, 3})
    for (int r = 0; r < 2; ++r)
      for (int c = 1; c < 5; ++c) {
        // Stage 1 gets no copy, nor do outflow facets of type 2, nor row 1 of inflow facets of
        // type 1. Row 0 of type 1 and both rows of types 3 and 4 are copied at stages 2 and 3.
        const bool copied = stage != 1 && c != 2 && !(r == 1 && c == 1);
        EXPECT_EQ(t.pfcStar2Val_facet[r][stage][c], copied ? bases : List{})
            << stage << " " << r << " " << c;
      }
}

// The divergence of a current raised by one set-up stays raised for the next; only the run's
// reset lowers it.
TEST(FormSetUp, CurrentDivergenceStaysRaisedUntilTheRunReset) {
  // The flag outlives a single set-up, so an earlier test in the same process could have left it
  // raised.
  resetRunState();
  ASSERT_FALSE(emCurrentDivergenceNeeded);
  // The weight 0-form of the current EMJE as its divergence: its facet factor asks for div J.
  const std::string current = mutated(kFormFile, "Val", 0, 0, "Div");
  PhySubConfigForms first;
  setUpFrom(first, current, {pf_EMJE});
  EXPECT_TRUE(emCurrentDivergenceNeeded);
  PhySubConfigForms second;
  // This form asks for no divergence, so a flag still raised afterwards can only come from the
  // first set-up.
  setUpFrom(second, kFormFile, {pf_Disp});
  EXPECT_TRUE(emCurrentDivergenceNeeded);
  // Also leaves the flag lowered for tests that run later in the same process.
  resetRunState();
  EXPECT_FALSE(emCurrentDivergenceNeeded);
}

}  // namespace
