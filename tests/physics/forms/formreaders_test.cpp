/*
 * Feeds form-file text through the form readers and checks the forms, weak forms and stop texts
 * that come out. The larger tests read one of two fixture texts into a PhySubConfigForms, either
 * as it stands, with some words replaced, or cut off early; the word tests call single readers on
 * short streams. Values are flattened into TermView lists so that they can be compared term by
 * term in a fixed order. The systems must be set before the text is read, because the forms take
 * their fields from them. Failure checks intercept the stop inside the process, apart from the
 * death test for a jump read from one element.
 */
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatalerror.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"
#include "formfilefixture.h"

using namespace qb;
using namespace qb::DiffForm;
using qbtest::kFormFile;
using qbtest::kTwoSystemFile;
using qbtest::mutated;

namespace {

// Makes one system for each entry of fields, in that order, then reads the text. The order of the
// two steps matters: a form that names no field of its own takes the field of its system, so the
// systems have to exist when the reader reaches the forms.
void readInto(PhySubConfigForms& forms, const std::string& text,
              const std::vector<phyF>& fields) {
  forms.stForms.setSystems(static_cast<int>(fields.size()), fields);
  std::istringstream in(text);
  forms.readFormFile(in);
}

// Compares numerator and denominator as stored, not by value: 2/4 does not pass for 1/2. The tests
// therefore also pin that factors are reduced and carry their sign in the numerator.
bool sameRational(const Rational& a, int num, int den) { return a.num == num && a.den == den; }

// The terms of a FormSingleTerms as (topSide, spaceOrder, timeOrder, factor fields, factor).
struct TermView {
  // Holds topSide, spaceOrder and timeOrder, the position under which the container files the
  // term.
  FormBasisKey key;
  std::vector<PhyFldC> fields;
  // Runs parallel to fields: weights[i] tells whether factor i came from the weight function.
  std::vector<bool> weights;
  int num = 0;
  int den = 1;
  // -4 is what a signature without element letters gives; J gives -2 and A gives -3, as the
  // SignatureWords test pins.
  int e_Index = -4;
};

// Copies the terms in the order in which forEachTerm visits them. The tests index into the result,
// so they rely on that order: for form 1 the term with time order 1 comes before the one with
// space order 1.
std::vector<TermView> viewOf(const FormSingleTerms& terms) {
  std::vector<TermView> out;
  terms.forEachTerm([&](const FormBasisKey& key, const STFormTerm& term) {
    TermView v;
    v.key = key;
    for (const TensorFactor& f : term.part.tensors) {
      v.fields.push_back(f.field);
      v.weights.push_back(f.isWeight);
    }
    v.num = term.part.factor.num;
    v.den = term.part.factor.den;
    v.e_Index = term.part.e_Index;
    out.push_back(v);
  });
  return out;
}

// Checks position, factor fields and rational factor, but neither the weight flags nor e_Index; a
// test that cares about those has to compare them itself. The where text tells the systems apart
// when the same checks run in a loop.
void expectTerm(const TermView& v, bool topSide, int p, int q, std::vector<PhyFldC> fields,
                int num, int den, const std::string& where) {
  EXPECT_EQ(v.key.topSide, topSide) << where;
  EXPECT_EQ(v.key.spaceOrder, p) << where;
  EXPECT_EQ(v.key.timeOrder, q) << where;
  EXPECT_EQ(v.fields, fields) << where;
  EXPECT_EQ(v.num, num) << where;
  EXPECT_EQ(v.den, den) << where;
}

// ---- the whole file ----

TEST(FormFileReader, ReadsFormsAndWeakFormsForOneAndThreeSystems) {
  // The same text is read for one system and for three. It declares that the systems share their
  // form, so its single set of forms must be repeated for each system with that system's own
  // field, and the repeated results are checked in the loop below.
  const std::vector<std::vector<phyF>> cases = {{pf_Disp}, {pf_Disp, pf_Vel, pf_T}};
  const std::vector<std::string> fieldNames = {"Disp", "Vel", "T"};
  for (const std::vector<phyF>& fields : cases) {
    PhySubConfigForms forms;
    readInto(forms, kFormFile, fields);
    const std::size_t n = fields.size();
    // These checks are fatal because the loop indexes both vectors by system; going on with too
    // few entries would read beyond their end.
    ASSERT_EQ(forms.stForms.forms.size(), n);
    ASSERT_EQ(forms.weakForms.size(), n);
    EXPECT_TRUE(forms.stForms.allSystemsSameForm);
    EXPECT_TRUE(forms.allSystemsSameForm);
    for (std::size_t s = 0; s < n; ++s) {
      const std::string where = "system " + std::to_string(s) + " of " + std::to_string(n);
      const int u = fields[s];
      const std::vector<STForm>& list = forms.stForms.forms[s];
      ASSERT_EQ(list.size(), 2u) << where;
      // Form 0: a 0-form on the system's field ("fld 0" names no field).
      EXPECT_EQ(list[0].formOrder, 0) << where;
      EXPECT_EQ(list[0].name, "") << where;
      // The first index of variants is the weight row and the second the column: 0 for the plain
      // value, 1 for the star. These are the numbers that weightRow and fsjColumn of a FormU hold
      // further down.
      const std::vector<TermView> zero = viewOf(list[0].whole.variants[0][0]);
      ASSERT_EQ(zero.size(), 1u) << where;
      expectTerm(zero[0], false, 0, 0, {PhyFldC(u, Val)}, 1, 1, where);
      // Form 1: named after the system's field; space part on sdX, time part on sdt.
      EXPECT_EQ(list[1].name, "F(" + fieldNames[s] + ")") << where;
      EXPECT_EQ(list[1].formOrder, 1) << where;
      EXPECT_TRUE(list[1].topSide) << where;
      EXPECT_TRUE(sameRational(list[1].xFactor, 1, 1)) << where;
      EXPECT_TRUE(sameRational(list[1].tFactor, 1, 1)) << where;
      // Row 0, column 1 is the star variant, so both parts must carry star fluxes: TFluxStar for
      // the time part and XFluxStar for the space part.
      const std::vector<TermView> star = viewOf(list[1].whole.variants[0][1]);
      ASSERT_EQ(star.size(), 2u) << where;
      expectTerm(star[0], true, 0, 1, {PhyFldC(u, TFluxStar)}, 1, 1, where + " sdt");
      expectTerm(star[1], true, 1, 0, {PhyFldC(u, XFluxStar)}, 1, 1, where + " sdX");

      // The weak form: -F ^ d(w) inside.
      const FormIntegrands& weak = forms.weakForms[s].weakForm;
      // The interior integrand is written as [ < -1 > { [ F1 ] } ^ { ( d ) [ F0 w ] } ], which
      // gives one wedge with two FormUs. The factor in front belongs to the wedge, so the FormUs
      // keep 1/1.
      ASSERT_EQ(weak.interior.numWedges, 1) << where;
      const FormWedge& wedge = weak.interior.wedges[0];
      EXPECT_TRUE(sameRational(wedge.factor, -1, 1)) << where;
      EXPECT_TRUE(wedge.hasConstFact) << where;
      ASSERT_EQ(wedge.numFormUs, 2) << where;
      const FormU& f = wedge.formUs[0];
      EXPECT_EQ(f.systemIndex, static_cast<int>(s)) << where;
      EXPECT_EQ(f.formIndex, 1) << where;
      // F1 stands without letters in its signature, so part, row and column must all be at their
      // defaults: the whole form, no weight, no star or jump.
      EXPECT_EQ(f.part, fps_whole) << where;
      EXPECT_EQ(f.weightRow, 0) << where;
      EXPECT_EQ(f.fsjColumn, 0) << where;
      EXPECT_EQ(f.numOps, 0) << where;
      EXPECT_EQ(viewOf(f.value).size(), 2u) << where;
      const FormU& w = wedge.formUs[1];
      EXPECT_EQ(w.formIndex, 0) << where;
      // The letter w selects row 1. The same letter makes the factor inside the value a weight,
      // which the check of the weights list below confirms.
      EXPECT_EQ(w.weightRow, 1) << where;
      EXPECT_EQ(w.ops, std::vector<DiffUOp>{duo_d}) << where;
      EXPECT_EQ(w.numOps, 1) << where;
      EXPECT_TRUE(sameRational(w.factor, 1, 1)) << where;
      const std::vector<TermView> weight = viewOf(w.value);
      ASSERT_EQ(weight.size(), 1u) << where;
      EXPECT_EQ(weight[0].weights, std::vector<bool>{true}) << where;

      // Facets: F* ^ w on inflow, interior and boundary facets; F ^ w on outflow facets.
      EXPECT_TRUE(weak.oneFacetInput) << where;
      EXPECT_TRUE(weak.hasOutflow) << where;
      // Cell types index the facets: 1 is inflow, 2 outflow, 3 interior and 4 boundary. The file
      // gives one general facet input, and it must reach all four; outflow is checked apart
      // because its star values are replaced.
      for (int c : {1, 3, 4}) {
        ASSERT_EQ(weak.facets[c].numWedges, 1) << where << " cell type " << c;
        EXPECT_EQ(weak.facets[c].wedges[0].formUs[0].fsjColumn, 1) << where;
        EXPECT_EQ(viewOf(weak.facets[c].wedges[0].formUs[0].value)[0].fields,
                  std::vector<PhyFldC>{PhyFldC(u, TFluxStar)})
            << where;
      }
      // On outflow the star flux F* is replaced by the trace of the field itself, so TFluxStar
      // turns into TFlux and XFluxStar into XFlux.
      ASSERT_EQ(weak.facets[2].numWedges, 1) << where;
      const FormU& outflowF = weak.facets[2].wedges[0].formUs[0];
      EXPECT_EQ(outflowF.fsjColumn, 1) << where;  // the address stays; the value is the field's
      const std::vector<TermView> outflowTerms = viewOf(outflowF.value);
      ASSERT_EQ(outflowTerms.size(), 2u) << where;
      EXPECT_EQ(outflowTerms[0].fields, std::vector<PhyFldC>{PhyFldC(u, TFlux)}) << where;
      EXPECT_EQ(outflowTerms[1].fields, std::vector<PhyFldC>{PhyFldC(u, XFlux)}) << where;

      // The error measure.
      const WeakForm& system = forms.weakForms[s];
      ASSERT_EQ(system.numErrorMeasures, 1) << where;
      EXPECT_EQ(system.errorMeasureNames, std::vector<std::string>{"energy"}) << where;
      EXPECT_FALSE(system.errorMeasures[0].oneFacetInput) << where;
      EXPECT_EQ(system.numPostProcess, 0) << where;
    }
    // Merged over the systems, in system order.
    const FormIntegrands& merged = forms.mergedIntegrands;
    // Each system contributes one interior wedge, so three systems give three wedges, and the
    // systemIndex of the first FormU shows that they are appended in system order.
    ASSERT_EQ(merged.interior.numWedges, static_cast<int>(n));
    for (std::size_t s = 0; s < n; ++s)
      EXPECT_EQ(merged.interior.wedges[s].formUs[0].systemIndex, static_cast<int>(s));
    EXPECT_EQ(merged.facets[2].numWedges, static_cast<int>(n));
    EXPECT_TRUE(merged.hasOutflow);
    EXPECT_TRUE(merged.oneFacetInput);
    EXPECT_TRUE(forms.mergedOutflowNotEmpty);
  }
}

// Here the two systems have different forms, so lists of different length stand side by side, and
// a weak form of system 0 may refer to a form of system 1.
TEST(FormFileReader, SystemsWithFormsOfTheirOwn) {
  PhySubConfigForms forms;
  readInto(forms, kTwoSystemFile, {pf_Disp, pf_T});
  EXPECT_FALSE(forms.stForms.allSystemsSameForm);
  ASSERT_EQ(forms.stForms.forms[1].size(), 1u);
  // "fld Vel" overrides the system's field; the factor belongs to the form, not to its terms.
  const STForm& second = forms.stForms.forms[1][0];
  // The factor 1/2 is kept in xFactor while the term keeps 1/1. A reader that also multiplied it
  // into the term would apply the half twice.
  EXPECT_TRUE(sameRational(second.xFactor, 1, 2));
  const std::vector<TermView> value = viewOf(second.whole.variants[0][0]);
  ASSERT_EQ(value.size(), 1u);
  expectTerm(value[0], false, 0, 0, {PhyFldC(pf_Vel, DT)}, 1, 1, "system 1");

  const FormIntegrands& weak = forms.weakForms[0].weakForm;
  ASSERT_EQ(weak.interior.numWedges, 1);
  // The second FormU belongs to the weak form of system 0 but takes its value from system 1, hence
  // the Vel field there although system 1 itself was set up with T.
  EXPECT_EQ(weak.interior.wedges[0].formUs[1].systemIndex, 1);
  EXPECT_EQ(viewOf(weak.interior.wedges[0].formUs[1].value)[0].fields,
            std::vector<PhyFldC>{PhyFldC(pf_Vel, DT)});
  // The facet types are given one by one in this file. Only interior facets (index 3) have a
  // wedge; inflow and boundary stay empty, and without an outflow integrand hasOutflow stays
  // false.
  EXPECT_FALSE(weak.oneFacetInput);
  EXPECT_FALSE(weak.hasOutflow);
  EXPECT_EQ(weak.facets[1].numWedges, 0);
  ASSERT_EQ(weak.facets[3].numWedges, 1);
  // J: the jump values supply the field.
  const FormU& jump = weak.facets[3].wedges[0].formUs[0];
  // The letter J sets e_Index to -2 on the FormU, and the value must carry it in each of its terms
  // too, because field requests are later made from the terms and not from the FormU.
  EXPECT_EQ(jump.e_Index, -2);
  ASSERT_EQ(viewOf(jump.value).size(), 1u);
  EXPECT_EQ(viewOf(jump.value)[0].e_Index, -2);
  EXPECT_EQ(weak.facets[4].numWedges, 0);

  // The second system's weak form is left empty.
  const WeakForm& empty = forms.weakForms[1];
  EXPECT_EQ(empty.weakForm.interior.numWedges, 0);
  EXPECT_EQ(empty.numErrorMeasures, 0);
  // The merged flags must not be raised by system 1, whose weak form is empty, nor by system 0,
  // which has neither a general facet input nor an outflow integrand.
  EXPECT_FALSE(forms.mergedIntegrands.oneFacetInput);
  EXPECT_FALSE(forms.mergedIntegrands.hasOutflow);
  EXPECT_FALSE(forms.mergedOutflowNotEmpty);
}

// ---- failures ----

struct Mutation {
  // Points at one of the two fixtures. The loop compares this pointer, not the characters, to
  // choose the systems.
  const char* text;
  const char* anchor;
  // Which occurrence of the anchor word is meant, counted from 0.
  int nth;
  // Distance in words from the anchor to the word that is replaced: 0 is the anchor itself, 1 the
  // word after it, -1 the word before it.
  int offset;
  const char* replacement;
  const char* message;
  const char* standardOutput;  // what the reader echoes first (nullptr: nothing)
};

TEST(FormFileReader, EveryMalformedWordStopsWithItsText) {
  const char* const one = kFormFile;
  const char* const two = kTwoSystemFile;
  // Example: anchor "-1", offset 1, replacement "/ 0 >" turns "< -1 >" into "< -1 / 0 >", and the
  // reader stops on the zero denominator. A replacement may thus hold several words. The
  // occurrence number depends on the fixture: the second SysNo of the one-system text already lies
  // in the integrands, while in the two-system text it is still in the STForms input, so the same
  // change expects two different messages.
  const Mutation mutations[] = {
      {one, "AllSystemsSameForm", 0, 0, "Same", "strcmp(buf, AllSystemsSameForm) != 0)!\n",
       nullptr},
      {one, "SysNo", 0, 0, "NumSysInputs",
       "(allSystemsSameForm == true) && (numSystemInputs != 1)!\n", nullptr},
      {one, "SysNo", 0, 1, "1", "((allSystemsSameForm == true) && (sysNo != 0))!\n", nullptr},
      {one, "NumSTForms", 0, 0, "NumForms", "strcmp(buf, NumSTForms) != 0)!\n", nullptr},
      {one, "STForms", 1, 0, "Forms", "strcmp(buf, STForms) != 0)!\n", nullptr},
      {two, "SysNo", 1, 0, "Sys", "strcmp(buf, SysNo) != 0)!\n", nullptr},
      {two, "SysNo", 1, 1, "2", "the STForms input SysNo names system 2, but there are 2 systems!\n",
       nullptr},
      {one, "top1", 0, -1, "3",
       "for top side form we cannot have formOrderIn > 2 because all the components will become "
       "zero!\n",
       nullptr},
      {one, "xPart", 0, 0, "yPart",
       "unknown option; to read xPart or tPart we should have xPart or tPart before "
       "STFormComponent!\n",
       nullptr},
      {one, "top0", 0, 2, "(", "STFormComponent does not start with {!\n", nullptr},
      {one, "fld", 0, 1, "-1", "(phyFField_int < 0)!\n", nullptr},
      {one, "fld", 0, 1, "100", "read_phyFld cannot read fld!\n", "buf\t100\n"},
      {one, "fld", 0, 1, "Dsp", "read_phyFld cannot read fld!\n", "buf\tDsp\n"},
      {one, "Val", 0, 0, "-3", "(cT_int < 0)!\n", nullptr},
      {one, "Val", 0, 0, "100", "read_phyFld cannot read fld!\n", "inputType\t100\n"},
      {one, "XFlux", 0, 0, "Xflux", "read_phyFld cannot read fld!\n", "inputType\tXflux\n"},
      {one, "XFluxStar", 0, 0, "-12", "(ctStar_int < 0)!\n", nullptr},
      {one, "endField", 0, 0, "endfield", "unknown option reading Field\n", nullptr},
      {one, "StarCt", 0, 0, "StarCT", "unknown option reading readSTFormComponent!\n",
       "buf\tStarCT\n"},
      {one, "SystemIntegrands", 0, 0, "Integrands", "(strcmp(buf, \"SystemIntegrands\") != 0)!\n",
       nullptr},
      {one, "AllSystemsSameForm", 1, 0, "Same", "(strcmp(buf, \"AllSystemsSameForm\") != 0)!\n",
       nullptr},
      {one, "SysNo", 1, 0, "Sys", "(strcmp(buf, \"SysNo\") != 0)!\n", nullptr},
      {one, "SysNo", 1, 1, "1", "(sysNo != 0) for (allSystemsSameForm == true)!\n", nullptr},
      {one, "ReadSysNo", 0, 0, "Read", "(strcmp(buf, \"ReadSysNo\") != 0)!\n", nullptr},
      {one, "ReadSysNo", 0, 1, "0", "(readSysNo == 0) for (allSystemsSameForm == true)!\n",
       nullptr},
      {two, "SysNo", 2, 1, "1", "sysNoTemp != sysNo!\n", nullptr},
      {one, "WeakForm", 0, 0, "Weak", "strcmp(buf, \"WeakForm\") != 0)!\n", nullptr},
      {one, "errorMeasure", 0, 0, "error", "strcmp(buf, \"errorMeasure\") != 0)!\n", nullptr},
      {one, "num_errorMeasure", 0, 0, "num", "strcmp(buf, \"num_errorMeasure\") != 0)!\n",
       nullptr},
      {one, "ErrorMeasureNo", 0, 0, "No", "strcmp(buf, \"ErrorMeasureNo\") != 0)!\n", nullptr},
      {one, "ErrorMeasureNo", 0, 1, "1", "(index != i)!\n", nullptr},
      {one, "name", 0, 0, "Name", "strcmp(buf, \"name\") != 0)!\n", nullptr},
      {one, "postProcess", 0, 0, "post", "strcmp(buf, \"postProcess\") != 0)!\n", nullptr},
      {one, "num_postProcess", 0, 0, "num", "strcmp(buf, \"num_postProcess\") != 0)!\n", nullptr},
      {one, "num_postProcess", 0, 1, "1", "strcmp(buf, \"PostProcessNo\") != 0)!\n", nullptr},
      {one, "FormIntegrands", 0, 0, "Integrands", "strcmp(buf, \"FormIntegrands\") != 0)!\n",
       nullptr},
      {one, "Interior", 0, 0, "Inside", "strcmp(buf, \"Interior\") != 0)!\n", nullptr},
      {one, "Facets", 0, 0, "Facet", "strcmp(buf, \"Facets\") != 0)!\n", nullptr},
      {one, "OneFacetInput", 0, 0, "One", "strcmp(buf, \"OneFacetInput\") != 0)!\n", nullptr},
      {one, "generalFacet", 0, -1, "[", "the facet integrands should start with a {\n", nullptr},
      {one, "generalFacet", 0, 0, "general",
       "strcmp(buf, \"generalFacet\") != 0) general facet input should start with "
       "generalFacet!\n",
       nullptr},
      {one, "errorMeasure", 0, -1, "]", "the facet integrands should end with a }\n", nullptr},
      {one, "boundary", 0, 0, "bndry",
       "unknown facet type; it's not inflow/outflow interior or boundary!\n", nullptr},
      {one, "Interior", 0, 1, "(", "the FormSum does not start with [!\n", nullptr},
      {one, "Facets", 0, -1, "-",
       "cannot have negative sign between FormWedges. Use factor -1 inside FormWedge instead of - "
       "between terms!\n",
       nullptr},
      {one, "Facets", 0, -1, "x", "unknown option in FormSum::readFormSum!\n", nullptr},
      {one, "^", 0, 0, "(", "name does not end with )!\n", nullptr},
      {one, "^", 0, 0, "+", "unknown option in FormWedge::readFormWedge!\n", nullptr},
      {one, "d", 0, 0, "dd", "unknown name sent to readUnaryOperand!\n", nullptr},
      {one, "w", 0, 0, "q", "unknown character sent to signature2STFormType!\n", "113\n"},
      {one, "-1", 0, 1, "}", "readFormNumeric, unknown character!\n", nullptr},
      {one, "-1", 0, 1, "/ 2 }", "we should read the end part of numeric!\n", nullptr},
      {one, "-1", 0, 1, "/ 0 >", "the factor -1/0 of the form file has a zero denominator!\n",
       nullptr},
      {one, "F1", 0, 0, "F2", "the FormU signature word F names form 2, but system 0 has 2 "
       "STForms!\n", nullptr},
      {one, "F0", 0, 0, "F-1", "the FormU signature word F names form -1, but system 0 has 2 "
       "STForms!\n", nullptr},
      {one, "F1", 0, 0, "S1 F1", "the FormU signature word S names system 1, but the form file "
       "has 1 systems!\n", nullptr},
      {two, "S1", 0, 0, "S2", "the FormU signature word S names system 2, but the form file has "
       "2 systems!\n", nullptr},
  };
  for (const Mutation& m : mutations) {
    const std::string text = mutated(m.text, m.anchor, m.nth, m.offset, m.replacement);
    // The number of systems has to suit the text: the shared-form file is read with one system,
    // the other with two. The pointers can be compared because the table stores the fixture
    // pointers themselves.
    const std::vector<phyF> fields =
        m.text == kFormFile ? std::vector<phyF>{pf_Disp} : std::vector<phyF>{pf_Disp, pf_T};
    PhySubConfigForms forms;
    // Some readers echo the offending word on standard output before they stop. The capture is
    // closed again before the first ASSERT, since an early return would otherwise leave it open
    // for the tests that follow.
    testing::internal::CaptureStdout();
    // An empty result means that the reader accepted the changed text, which is a failure for each
    // row of the table.
    const std::optional<FatalEvent> stop =
        qbtest::fatalStopOf([&] { readInto(forms, text, fields); });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string where = std::string(m.anchor) + " -> " + m.replacement;
    ASSERT_TRUE(stop.has_value()) << where;
    EXPECT_EQ(stop->message, m.message) << where;
    EXPECT_EQ(stop->form, FatalForm::Raised) << where;
    EXPECT_EQ(stop->status, kRaisedErrorExitStatus) << where;
    EXPECT_EQ(out, m.standardOutput != nullptr ? m.standardOutput : "") << where;
  }
}

TEST(FormFileReaderDeathTest, AJumpReadFromOneElementStopsWithACrashReport) {
  // The letter j asks for the jump column, while J and A choose an element index other than the
  // term's own. The two together are contradictory in either order, so j stands first in one word
  // and last in the other.
  for (const char* letters : {"jJ", "Aj"}) {
    const std::string text = mutated(kFormFile, "w", 0, 0, letters);
    // The forms are built inside the block because this stop takes the crash-report route, not the
    // raised one that the mutation table expects.
    QB_EXPECT_FATAL(
        {
          PhySubConfigForms forms;
          readInto(forms, text, {pf_Disp});
        },
        "((e_Index != eItself) && (starT == f_jump))!\n");
  }
}

TEST(FormFileReader, TheEndOfTheFileInsideAFormUStopsNamingIt) {
  const std::string file = kFormFile;
  // Each case ends the text one or more words further on or earlier, so the end is met by a
  // different reader. Inside a FormU the message quotes the words read so far: cutting after "{ (
  // d" quotes exactly that, without the missing bracket.
  const struct {
    const char* cutAfter;  // the file ends after the first occurrence of this text
    const char* message;
  } cases[] = {
      {"{ ( d )", "end of the form file inside the FormU \"{ ( d )\"!\n"},
      {"{ ( d", "end of the form file inside the FormU \"{ ( d\"!\n"},
      {"{ ( d ) [ F0 w", "end of the form file inside the signature of the FormU \"{ ( d ) [ F0 w"
                         "\"!\n"},
      {"< -1 > { [ F1 ] }", "end of the form file inside a FormWedge!\n"},
      {"Interior [ [ < -1 > { [ F1 ] } ^ { ( d ) [ F0 w ] } ]",
       "end of the form file inside a FormSum!\n"},
      {"ct Val", "end of the form file before the endField of an STFormComponent!\n"},
      {"endField", "end of the form file before the closing } of an STFormComponent!\n"},
  };
  for (const auto& c : cases) {
    const std::size_t at = file.find(c.cutAfter);
    // Without this check a phrase that is not in the fixture would give npos, and the cut position
    // computed from it would be meaningless.
    ASSERT_NE(at, std::string::npos) << c.cutAfter;
    const std::string text = file.substr(0, at + std::string(c.cutAfter).size());
    PhySubConfigForms forms;
    EXPECT_EQ(qbtest::stopMessageOf([&] { readInto(forms, text, {pf_Disp}); }), c.message)
        << c.cutAfter;
  }
}

TEST(FormFileReader, AStrayWordInAFormUIsSkippedWithANote) {
  // Offset 1 from F1 is its closing bracket, so the FormU becomes "{ [ F1 ] + stray }". Unlike the
  // malformed words above, words left over after the signature do not stop the reader.
  const std::string text = mutated(kFormFile, "F1", 0, 1, "] + stray");
  PhySubConfigForms forms;
  testing::internal::CaptureStderr();
  readInto(forms, text, {pf_Disp});
  const std::string notes = testing::internal::GetCapturedStderr();
  // Each note quotes the FormU up to but not including the skipped word, and skipped words join
  // the quoted text: the second note already contains the + of the first.
  EXPECT_EQ(notes,
            "FormU \"{ [ F1 ]\": skipping the unknown word +\n"
            "FormU \"{ [ F1 ] +\": skipping the unknown word stray\n");
  // The FormU still selects form 1.
  EXPECT_EQ(forms.weakForms[0].weakForm.interior.wedges[0].formUs[0].formIndex, 1);
}

// ---- words ----

TEST(FormFileWords, NumericFactors) {
  // The factor is reduced and its sign moved to the numerator: 6 / 4 becomes 3/2 and 1 / -2
  // becomes -1/2. The closing > may be glued to the number, and letters glued behind it are
  // swallowed with it, as in ">x".
  const struct {
    const char* text;
    int num;
    int den;
    const char* rest;  // the next word after the factor
  } cases[] = {
      {"3 > next", 3, 1, "next"},   {"3> next", 3, 1, "next"},   {"6 / 4 > next", 3, 2, "next"},
      {"1 / -2 > next", -1, 2, "next"}, {"-4 / 6 >x next", -2, 3, "next"}, {"0 > next", 0, 1, "next"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    const Rational r = readFormNumeric(in);
    EXPECT_TRUE(sameRational(r, c.num, c.den)) << c.text << " gave " << r.num << "/" << r.den;
    // Reading one more word shows that the reader consumed the closing bracket and nothing beyond
    // it.
    std::string next;
    in >> next;
    EXPECT_EQ(next, c.rest) << c.text;
  }
}

TEST(FormFileWords, ComputationTypes) {
  // A type may be given by name or by number. Digits at the start decide, so "5abc" gives 5, and
  // "Exct" and "Exact" are two spellings of 16. Changing one of these numbers changes the meaning
  // of files that use the numeric form.
  const struct {
    const char* word;
    int value;
  } cases[] = {{"0", 0},          {"Val", 0},         {"5", 5},           {"5abc", 5},
               {"-3", -3},        {"57", 57},         {"DXSymStar", 27},  {"Source", 7},
               {"Exct", 16},      {"Exact", 16},      {"ExactMV", 20},    {"StarME", 21},
               {"ctEne_total", 32}, {"ctReactionLHS", 33}, {"dS", 40},    {"IncDT", 57},
               {"TFluxStar", 9},  {"XFluxExact", 13}, {"DXDiv", 41},      {"Visual", 22}};
  for (const auto& c : cases) {
    std::istringstream in(c.word);
    EXPECT_EQ(static_cast<int>(readFormCompT(in)), c.value) << c.word;
  }
  // Numbers that name no computation type, and unknown names.
  for (const char* word : {"100", "45", "42", "00", "val", "Flux"}) {
    std::istringstream in(word);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qbtest::stopMessageOf([&] { readFormCompT(in); }), "read_phyFld cannot read fld!\n")
        << word;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "inputType\t" + std::string(word) + "\n");
  }
}

TEST(FormFileWords, SignatureWords) {
  // Letters are taken one after another and combine: "xws" gives the space part, the weight row
  // and the star column. When two letters set the same thing the later one wins, so "xt" selects
  // the time part. The letters a, f and v are accepted and leave the defaults.
  const struct {
    const char* word;
    FormPartSelection part;
    int weightRow;
    int fsj;
    int e_Index;
  } cases[] = {
      {"", fps_whole, 0, 0, -4},     {"x", fps_xPart, 0, 0, -4},   {"t", fps_tPart, 0, 0, -4},
      {"xws", fps_xPart, 1, 1, -4},  {"wj", fps_whole, 1, 2, -4},  {"sJ", fps_whole, 0, 1, -2},
      {"A", fps_whole, 0, 0, -3},    {"afv", fps_whole, 0, 0, -4}, {"xt", fps_tPart, 0, 0, -4},
  };
  for (const auto& c : cases) {
    // The outputs start at values that the expected results do not contain for the empty word, so
    // the function has to write its defaults even when there is no letter to read.
    FormPartSelection part = fps_xPart;
    int weightRow = 7, fsj = 7, e_Index = 7;
    signature2STFormType(c.word, part, weightRow, fsj, e_Index);
    EXPECT_EQ(part, c.part) << c.word;
    EXPECT_EQ(weightRow, c.weightRow) << c.word;
    EXPECT_EQ(fsj, c.fsj) << c.word;
    EXPECT_EQ(e_Index, c.e_Index) << c.word;
  }
}

// Only the last word of a signature counts: its letters belong together.
TEST(FormFileWords, TheLastSignatureWordSelectsTheVariant) {
  PhySubConfigForms forms;
  readInto(forms, kFormFile, {pf_Disp, pf_Vel, pf_T});
  // In "F1 x s" the x is dropped and only s counts, so the whole star form is selected and its
  // first term is TFluxStar. Written together as "xs", the same letters select the space part,
  // XFluxStar. The system word may stand before or after the form word, and a bracket may be glued
  // to it.
  const struct {
    const char* signature;
    int system;
    int form;
    FormPartSelection part;
    int fsj;
    PhyFldC first;
  } cases[] = {
      {"[ F1 x s ] }", 0, 1, fps_whole, 1, PhyFldC(pf_Disp, TFluxStar)},
      {"[ F1 xs ] }", 0, 1, fps_xPart, 1, PhyFldC(pf_Disp, XFluxStar)},
      {"[ F1 S2 t ] }", 2, 1, fps_tPart, 0, PhyFldC(pf_T, TFlux)},
      {"[ S1 F0] }", 1, 0, fps_whole, 0, PhyFldC(pf_Vel, Val)},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.signature);
    FormU u;
    FormU outflow;
    EXPECT_TRUE(u.readFormU(forms.stForms, in, outflow, false)) << c.signature;
    EXPECT_EQ(u.systemIndex, c.system) << c.signature;
    EXPECT_EQ(u.formIndex, c.form) << c.signature;
    EXPECT_EQ(u.part, c.part) << c.signature;
    EXPECT_EQ(u.fsjColumn, c.fsj) << c.signature;
    const std::vector<TermView> terms = viewOf(u.value);
    ASSERT_FALSE(terms.empty()) << c.signature;
    EXPECT_EQ(terms[0].fields, std::vector<PhyFldC>{c.first}) << c.signature;
  }
}

// A jump has no outflow copy: its wedge leaves the outflow sum.
TEST(FormFileWords, JumpsLeaveTheOutflowSum) {
  PhySubConfigForms forms;
  readInto(forms, kFormFile, {pf_Disp});
  // In the third sum the second wedge holds a jump and is dropped from the outflow copy, while the
  // first and third stay: three wedges are read and two kept.
  const struct {
    const char* sum;
    bool hasOutflow;
    int outflowWedges;
  } cases[] = {
      {"[ [ { [ F1 s ] } ^ { [ F0 w ] } ] ]", true, 1},
      {"[ [ { [ F1 j ] } ^ { [ F0 w ] } ] ]", false, 0},
      {"[ [ { [ F1 s ] } ] + [ { < 2 > [ F0 ] } ^ { [ F1 wj ] } ] + [ < 1 / 3 > { [ F1 ] } ] ]",
       true, 2},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.sum);
    FormSum sum;
    FormSum outflow;
    // A stale count is planted here, so the reader must set numWedges itself instead of adding to
    // what it finds.
    outflow.numWedges = 5;
    EXPECT_EQ(sum.readFormSum(forms.stForms, in, outflow, true), c.hasOutflow) << c.sum;
    EXPECT_EQ(outflow.numWedges, c.outflowWedges) << c.sum;
    EXPECT_EQ(outflow.wedges.size(), static_cast<std::size_t>(c.outflowWedges)) << c.sum;
    // The whole star variant of form 1 has an XFluxStar term, so a star left in an outflow copy
    // would show up here.
    for (const FormWedge& wedge : outflow.wedges)
      for (const FormU& u : wedge.formUs)
        for (const TermView& t : viewOf(u.value))
          for (const PhyFldC& field : t.fields)
            EXPECT_NE(field.cT, XFluxStar) << c.sum;  // outflow copies take the field values
  }
  // The third sum: the factors of the kept outflow wedges and FormUs.
  std::istringstream in(cases[2].sum);
  FormSum sum;
  FormSum outflow;
  sum.readFormSum(forms.stForms, in, outflow, true);
  EXPECT_EQ(sum.numWedges, 3);
  // Index 1 of the outflow sum is the third wedge of the sum read, because the jump wedge between
  // them was left out; its factor 1/3 must move with it.
  EXPECT_TRUE(sameRational(outflow.wedges[1].factor, 1, 3));
  // The 2 stands inside the braces of the first FormU, so it belongs to that FormU and not to the
  // wedge.
  EXPECT_TRUE(sameRational(sum.wedges[1].formUs[0].factor, 2, 1));
}

TEST(FormFileWords, WedgeNames) {
  PhySubConfigForms forms;
  readInto(forms, kFormFile, {pf_Disp});
  // The texts start behind the opening bracket of the wedge, which the caller has already read. A
  // name in round brackets takes the place of a constant factor: "( k )" clears hasConstFact,
  // while an empty "( )" leaves it set.
  for (const auto& c : {std::make_pair("( k ) { [ F0 ] } ]", "k"), std::make_pair("( ) { [ F0 ] } ]", "")}) {
    std::istringstream in(c.first);
    FormWedge wedge;
    FormWedge outflow;
    wedge.readFormWedge(forms.stForms, in, outflow, true);
    EXPECT_EQ(wedge.name, c.second);
    EXPECT_EQ(wedge.hasConstFact, std::string(c.second).empty());
    // Name and flag have to reach the outflow copy too, or the same wedge would be scaled
    // differently on outflow facets.
    EXPECT_EQ(outflow.name, c.second);
    EXPECT_EQ(outflow.hasConstFact, wedge.hasConstFact);
  }
}

}  // namespace

// The seeds of the form-file fuzzing corpus are the fixture's files, and they read.
TEST(FormFileReader, FuzzingSeedsAreTheFixtureFiles) {
  // Ties the seed files to the fixture: whoever changes a fixture text has to change its seed as
  // well. Each seed is then read with the number of systems that its text declares.
  const struct {
    const char* seed;
    const char* text;
    std::vector<phyF> fields;
  } cases[] = {{"seed-one-system", kFormFile, {pf_Disp}},
               {"seed-two-systems", kTwoSystemFile, {pf_Disp, pf_T}}};
  for (const auto& c : cases) {
    const std::string seed = qbtest::fuzzSeed("forms", c.seed);
    EXPECT_EQ(seed, c.text) << c.seed;
    PhySubConfigForms forms;
    EXPECT_FALSE(qbtest::fatalStopOf([&] { readInto(forms, seed, c.fields); }).has_value())
        << c.seed;
    EXPECT_EQ(forms.weakForms.size(), c.fields.size()) << c.seed;
  }
}
