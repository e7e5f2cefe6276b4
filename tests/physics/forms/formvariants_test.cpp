// The six variants of a form component, the whole form built from its parts, and forms and
// integrands written for another equation system.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;

namespace {

class FormVariantsTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

// Compares numerator and denominator as stored, without cross-multiplying, so equal values match
// only if both sides are kept in the same reduced form with the sign in the same place.
bool sameRational(const Rational& a, const Rational& b) { return a.num == b.num && a.den == b.den; }

// Returns pointers into the given set, in the order of its basis keys. They are valid only while
// that set exists and is not changed, so do not pass a temporary and keep the result.
std::vector<const STFormTerm*> termsOf(const FormSingleTerms& terms) {
  std::vector<const STFormTerm*> list;
  terms.forEachTerm([&list](const FormBasisKey&, const STFormTerm& t) { list.push_back(&t); });
  return list;
}

// What one variant's single factor must be.
struct FactorCase {
  int row;
  int fsj;
  PhyFldC field;
  bool hasStar;
  // Compared even when hasStar is false, because a factor carries the star counterpart of its
  // field whether or not it is a jump.
  PhyFldC star;
  bool ownElementOnly;
};

// Checks each listed part twice: field by field, and then as the only term of the matching
// variant, so the two arrays cannot drift apart. A failed ASSERT leaves this helper only, and the
// calling test goes on.
void expectParts(const STFormComponent& c, const std::vector<FactorCase>& cases,
                 DiffLinkOp linkOp, const std::string& label) {
  for (const FactorCase& k : cases) {
    const std::string where = label + " [" + std::to_string(k.row) + "][" + std::to_string(k.fsj) + "]";
    const tensorialPart& part = c.parts[k.row][k.fsj];
    ASSERT_EQ(1, part.num_tensorFactors) << where;
    const TensorFactor& f = part.tensors[0];
    EXPECT_EQ(k.field, f.field) << where;
    EXPECT_EQ(k.hasStar, f.hasStar) << where;
    EXPECT_EQ(k.star, f.star) << where;
    EXPECT_EQ(k.ownElementOnly, f.fieldOnlyFunctionOfOwningElement) << where;
    // The weight flag follows from the row, so the case table does not repeat it.
    EXPECT_EQ(k.row == 1, f.isWeight) << where;
    EXPECT_EQ(linkOp, f.linkOp) << where;
    // A part alone keeps the factor 1. The component's factor, 3/4 in the first call below, is
    // stored beside the parts and enters the terms only when a whole form is combined.
    EXPECT_TRUE(sameRational(Rational(1, 1), part.factor)) << where;
    EXPECT_EQ(-4, part.e_Index) << where;
    // The variant holds that part, alone.
    const std::vector<const STFormTerm*> terms = termsOf(c.variants[k.row][k.fsj]);
    ASSERT_EQ(1u, terms.size()) << where;
    EXPECT_TRUE(terms[0]->part == part) << where;
  }
}

TEST_F(FormVariantsTest, SixTensorialPartsWithAndWithoutAStarType) {
  const PhyFldC uVal(pf_Disp, Val), uStar(pf_Disp, Star);
  STFormComponent starred;
  // The value column keeps Val and the star column switches to the star type. The jump column
  // keeps the value as its field and marks the star as present, which stands for star minus value.
  starred.set(0, false, false, uVal, Star, Rational(3, 4), false);
  EXPECT_TRUE(sameRational(Rational(3, 4), starred.factor));
  // EDependence 0: no variant depends on its own element only.
  expectParts(starred,
              {{0, 0, uVal, false, uStar, false},
               {0, 1, uStar, false, uStar, false},
               {0, 2, uVal, true, uStar, false},
               {1, 0, uVal, false, uStar, false},
               {1, 1, uStar, false, uStar, false},
               {1, 2, uVal, true, uStar, false}},
              dlo_juxtaposition, "with StarCt");

  // Without a star type the star variant is the value itself and the jump carries no star; the
  // flux types bring their own star types.
  const PhyFldC vFlux(pf_Vel, TFlux), vFluxStar(pf_Vel, TFluxStar), vVal(pf_Vel, Val),
      vStar(pf_Vel, Star);
  STFormComponent plain;
  // With Val as the star type, column 1 falls back to Val rather than keeping TFlux, and it is
  // also the one column not tied to its own element. Column 2 carries no star and so equals column
  // 0. Order 1 changes the link from juxtaposition to wedge.
  plain.set(1, false, false, vFlux, Val, Rational(1, 1), true);
  expectParts(plain,
              {{0, 0, vFlux, false, vFluxStar, true},
               {0, 1, vVal, false, vStar, false},
               {0, 2, vFlux, false, vFluxStar, true},
               {1, 0, vFlux, false, vFluxStar, true},
               {1, 1, vVal, false, vStar, false},
               {1, 2, vFlux, false, vFluxStar, true}},
              dlo_wedge, "without StarCt");
}

TEST_F(FormVariantsTest, VariantBasesAndInvalidBases) {
  struct Case {
    int order;
    bool isTimePart;
    bool topSide;
    bool valid;
    DiffLinkOp linkOp;
  };
  // The time flag adds one time order to the given space order. The top side accepts space orders
  // 0 and 1 only, and the standard side rejects a negative order. A link to the basis is a wedge
  // as soon as the space order is above 0.
  const std::vector<Case> cases = {
      {0, false, false, true, dlo_juxtaposition}, {2, false, false, true, dlo_wedge},
      {1, true, false, true, dlo_wedge},          {1, false, true, true, dlo_wedge},
      {0, true, true, true, dlo_juxtaposition},   {1, true, true, true, dlo_wedge},
      {2, false, true, false, dlo_wedge},         {-1, true, false, false, dlo_juxtaposition},
  };
  for (const Case& k : cases) {
    const std::string label = "order " + std::to_string(k.order) + (k.isTimePart ? " t" : " x") +
                              (k.topSide ? " top" : " standard");
    STFormComponent c;
    c.set(k.order, k.isTimePart, k.topSide, PhyFldC(pf_Disp, DT), StarDot, Rational(1, 1), true);
    for (int w = 0; w < 2; ++w)
      for (int f = 0; f < 3; ++f) {
        const std::vector<const STFormTerm*> terms = termsOf(c.variants[w][f]);
        // Each variant is named by its symbol; a cleared (invalid) one has none.
        static const char* const kNames[2][3] = {
            {"{DT Disp }", "{*d Disp }", "[{DT Disp }]"},
            {"W {DT Disp }", "W {*d Disp }", "[W {DT Disp }]"}};
        EXPECT_EQ(c.variants[w][f].name, k.valid ? kNames[w][f] : "") << label;
        // An invalid basis does not stop the program: the variant is left without name and terms,
        // so there is no first term to look at.
        if (!k.valid) {
          EXPECT_TRUE(terms.empty()) << label;
          continue;
        }
        ASSERT_EQ(1u, terms.size()) << label;
        EXPECT_EQ(k.order, terms[0]->spaceOrder) << label;
        EXPECT_EQ(k.isTimePart ? 1 : 0, terms[0]->timeOrder) << label;
        EXPECT_EQ(k.topSide, terms[0]->topSide) << label;
        EXPECT_EQ(k.order > 0 ? k.linkOp : dlo_juxtaposition, terms[0]->linkOp) << label;
      }
  }
}

TEST_F(FormVariantsTest, AWrongStarTypeStopsWhileTheJumpIsBuilt) {
  STFormComponent c;
  // TFluxStar is the star counterpart of TFlux, not of Val, so this pair cannot form a jump.
  const std::optional<FatalEvent> stop = qbtest::fatalStopOf(
      [&] { c.set(1, false, false, PhyFldC(pf_Disp, Val), TFluxStar, Rational(1, 1), true); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(FatalForm::Raised, stop->form);
  EXPECT_EQ("wrong star value is input to the function!\n", stop->message);
  // The value and star parts were built before the jump part stopped.
  EXPECT_EQ(PhyFldC(pf_Disp, TFluxStar), c.parts[0][1].tensors.at(0).field);
  // The stop leaves the component half built: the value and star columns are filled and the jump
  // column is empty. It has to be set again before use.
  EXPECT_EQ(0, c.parts[0][2].num_tensorFactors);
}

// A 1-form u: xPart u on dx with factor 2/3, tPart DT(u) on dt with factor -1/2.
STForm oneForm(bool topSide, phyF field = pf_Disp) {
  STForm form;
  form.name = "u";
  form.formOrder = 1;
  form.topSide = topSide;
  // Order 1 without the time flag gives dx, and order 0 with the time flag on the next line gives
  // dt, so each part has total order 1.
  form.xPart.set(1, false, topSide, PhyFldC(field, Val), Star, Rational(2, 3), true);
  form.tPart.set(0, true, topSide, PhyFldC(field, DT), StarDot, Rational(-1, 2), true);
  form.xFactor = form.xPart.factor;
  form.tFactor = form.tPart.factor;
  // The combination takes the factors from the parts themselves and not from xFactor and tFactor,
  // so the parts must be set before this call.
  STForm::combineParts(form.whole, form.xPart, form.tPart, form.name);
  return form;
}

// Checks that all six variants of the whole form hold exactly two terms, one per part, with the
// part's factor now multiplied into the term. Star types are expected in column 1, a star only in
// column 2 and the weight flag only in row 1.
void expectWhole(const STForm& form, phyF field, const std::string& label) {
  const bool top = form.topSide;
  for (int w = 0; w < 2; ++w)
    for (int f = 0; f < 3; ++f) {
      const std::string where = label + " [" + std::to_string(w) + "][" + std::to_string(f) + "]";
      const std::vector<const STFormTerm*> terms = termsOf(form.whole.variants[w][f]);
      // Guards the two dereferences below.
      ASSERT_EQ(2u, terms.size()) << where;
      // dt (or sdt) first in key order: the time part, then the space part.
      const STFormTerm& t = *terms[0];
      const STFormTerm& x = *terms[1];
      EXPECT_EQ(top, t.topSide) << where;
      EXPECT_EQ(0, t.spaceOrder) << where;
      EXPECT_EQ(1, t.timeOrder) << where;
      // The part alone had factor 1, so 1 times the component's -1/2 gives this value. The space
      // term gets 2/3 in the same way.
      EXPECT_TRUE(sameRational(Rational(-1, 2), t.part.factor)) << where;
      EXPECT_EQ(top, x.topSide) << where;
      EXPECT_EQ(1, x.spaceOrder) << where;
      EXPECT_EQ(0, x.timeOrder) << where;
      EXPECT_EQ(dlo_wedge, x.linkOp) << where;
      EXPECT_TRUE(sameRational(Rational(2, 3), x.part.factor)) << where;
      const compT tType = f == 1 ? StarDot : DT;
      const compT xType = f == 1 ? Star : Val;
      EXPECT_EQ(PhyFldC(field, tType), t.part.tensors.at(0).field) << where;
      EXPECT_EQ(PhyFldC(field, xType), x.part.tensors.at(0).field) << where;
      EXPECT_EQ(f == 2, x.part.tensors.at(0).hasStar) << where;
      EXPECT_EQ(w == 1, x.part.tensors.at(0).isWeight) << where;
    }
}

TEST_F(FormVariantsTest, WholeFormsOfOneFormsCombineBothPartsWithTheirFactors) {
  expectWhole(oneForm(false), pf_Disp, "standard");
  expectWhole(oneForm(true), pf_Disp, "top side");
}

TEST_F(FormVariantsTest, CopyForAnotherSystemRenamesTheSystemFieldOnly) {
  STForm form = oneForm(false);
  // A second field in the parts stays what it is.
  form.xPart.parts[0][0].tensors.at(0).star = PhyFldC(pf_conc, Star);
  STForm copy;
  copy.copyForSystem(form, pf_Disp, pf_Vel);
  // The star was replaced after the whole form had been combined, and this helper does not compare
  // stars, so the foreign field does not disturb it. The next line checks that star directly.
  expectWhole(copy, pf_Vel, "copied");
  EXPECT_EQ(PhyFldC(pf_conc, Star), copy.xPart.parts[0][0].tensors.at(0).star);
  EXPECT_EQ("u", copy.name);
  // The source is untouched.
  expectWhole(form, pf_Disp, "source");

  // A 0-form is its whole component and its xPart; a top-side 2-form its tPart.
  STForm zero;
  // Only the whole component of the source is filled. The copy must provide xPart too, with the
  // field renamed in both.
  zero.formOrder = 0;
  zero.whole.set(0, false, false, PhyFldC(pf_Disp, Val), Val, Rational(1, 1), true);
  STForm zeroCopy;
  zeroCopy.copyForSystem(zero, pf_Disp, pf_T);
  EXPECT_EQ(PhyFldC(pf_T, Val), termsOf(zeroCopy.xPart.variants[0][0]).at(0)->part.tensors[0].field);
  EXPECT_EQ(PhyFldC(pf_T, Val), termsOf(zeroCopy.whole.variants[1][0]).at(0)->part.tensors[0].field);
  STForm top2;
  top2.formOrder = 2;
  top2.topSide = true;
  // Space order 1 plus one time order makes the total 2. The top side has no valid basis of space
  // order 2, so the time part is the only part this form can have.
  top2.whole.set(1, true, true, PhyFldC(pf_Disp, Val), Val, Rational(1, 1), true);
  STForm top2Copy;
  top2Copy.copyForSystem(top2, pf_Disp, pf_T);
  const std::vector<const STFormTerm*> t = termsOf(top2Copy.tPart.variants[0][0]);
  ASSERT_EQ(1u, t.size());
  EXPECT_TRUE(t[0]->topSide);
  EXPECT_EQ(1, t[0]->spaceOrder);
  EXPECT_EQ(1, t[0]->timeOrder);
  EXPECT_EQ(pf_T, t[0]->part.tensors[0].field.phyF);

  STForm tooHigh = top2;
  // Order 3 on the top side has no such part and must stop the copy.
  tooHigh.formOrder = 3;
  STForm out;
  const std::optional<FatalEvent> stop =
      qbtest::fatalStopOf([&] { out.copyForSystem(tooHigh, pf_Disp, pf_T); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(FatalForm::Raised, stop->form);
  EXPECT_EQ("(formOrder > 2) for topSide == true)!\n", stop->message);
}

TEST_F(FormVariantsTest, IntegrandsCopiedToAnotherSystemReferToItsForms) {
  STForms forms;
  forms.numSystems = 2;
  forms.forms.resize(2);
  // Both systems have their form at index 0, so an address taken from system 0 also exists in
  // system 1.
  forms.forms[0].push_back(oneForm(false, pf_Disp));
  forms.forms[1].push_back(oneForm(false, pf_Vel));
  // These names are set by hand in the destination only. The copy can obtain them only by looking
  // the variant up in system 1, not by renaming the field in its own value.
  forms.forms[1][0].whole.variants[1][2].name = "jump of v";
  forms.forms[1][0].whole.variants[1][2].latexName = "[[v]]";

  FormU u;
  // The value is a copy of the variant that formIndex, part, weightRow and fsjColumn address
  // below. The address must match it, because copying for another system uses the address to find
  // the replacement.
  u.value = forms.forms[0][0].whole.variants[1][2];
  u.factor = Rational(5, 1);
  u.ops = {duo_star};
  u.numOps = 1;
  u.formIndex = 0;
  u.part = fps_whole;
  u.weightRow = 1;
  u.fsjColumn = 2;
  u.e_Index = -2;
  FormWedge wedge;
  wedge.formUs = {u};
  wedge.numFormUs = 1;
  wedge.factor = Rational(-1, 1);
  wedge.hasConstFact = false;
  wedge.name = "k";
  FormIntegrands integrands;
  integrands.interior.wedges = {wedge};
  integrands.interior.numWedges = 1;
  integrands.facets[3].wedges = {wedge, wedge};
  // Two wedges on this facet, against one in the interior, show that the counts are carried over
  // per sum.
  integrands.facets[3].numWedges = 2;
  integrands.hasOutflow = true;
  WeakForm weak;
  weak.weakForm = integrands;
  weak.numErrorMeasures = 1;
  weak.errorMeasures = {integrands};
  weak.errorMeasureNames = {"L2"};

  WeakForm copy;
  // The forms of system 1 must already exist, since the copied factors take their values from
  // them.
  copy.copyForSystem(weak, 1, pf_Disp, pf_Vel, forms);
  EXPECT_EQ(1, copy.numErrorMeasures);
  EXPECT_EQ(std::vector<std::string>{"L2"}, copy.errorMeasureNames);
  EXPECT_TRUE(copy.weakForm.hasOutflow);
  // The same checks run on the interior, a facet and an error measure, so a copy that skips one of
  // these places fails.
  for (const FormSum* sum : {&copy.weakForm.interior, &copy.weakForm.facets[3],
                             &copy.errorMeasures[0].facets[3]}) {
    ASSERT_FALSE(sum->wedges.empty());
    const FormWedge& w = sum->wedges[0];
    EXPECT_EQ("k", w.name);
    EXPECT_FALSE(w.hasConstFact);
    EXPECT_TRUE(sameRational(Rational(-1, 1), w.factor));
    const FormU& cu = w.formUs.at(0);
    // The source was built without setting this index. The copy has to write the destination
    // system here, while the rest of the address stays as it was.
    EXPECT_EQ(1, cu.systemIndex);
    EXPECT_EQ(fps_whole, cu.part);
    EXPECT_EQ(1, cu.weightRow);
    EXPECT_EQ(2, cu.fsjColumn);
    EXPECT_EQ(-2, cu.e_Index);
    EXPECT_EQ(std::vector<DiffUOp>{duo_star}, cu.ops);
    EXPECT_EQ("jump of v", cu.value.name);
    EXPECT_EQ("[[v]]", cu.value.latexName);
    // Its terms are system 1's: the whole 1-form of v with its jump.
    for (const STFormTerm* t : termsOf(cu.value)) {
      EXPECT_EQ(pf_Vel, t->part.tensors.at(0).field.phyF);
      EXPECT_EQ(pf_Vel, t->part.tensors.at(0).star.phyF);
    }
    // One term from the time part and one from the space part of the 1-form.
    EXPECT_EQ(2u, termsOf(cu.value).size());
  }
  EXPECT_EQ(2u, copy.weakForm.facets[3].wedges.size());
  // The source still refers to system 0.
  EXPECT_EQ(0, weak.weakForm.interior.wedges[0].formUs[0].systemIndex);

  // An address that the destination system lacks stops.
  WeakForm bad = weak;
  // System 1 holds a single form, at index 0, so index 1 is out of range.
  bad.weakForm.interior.wedges[0].formUs[0].formIndex = 1;
  const std::optional<FatalEvent> stop =
      qbtest::fatalStopOf([&] { copy.copyForSystem(bad, 1, pf_Disp, pf_Vel, forms); });
  ASSERT_TRUE(stop.has_value());
  // This stop is of the form Fatal, unlike the Raised ones in the tests above, and its message
  // gives the full address so that the missing variant can be found.
  EXPECT_EQ(FatalForm::Fatal, stop->form);
  EXPECT_EQ("system 1 has no form 1 (part 2, row 1, column 2) to copy a factor for\n",
            stop->message);
}

}  // namespace
