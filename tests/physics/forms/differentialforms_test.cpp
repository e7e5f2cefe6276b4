/*
 * Pins down the containers that hold differential forms, from a single tensor factor up to a
 * sub-configuration's whole set of forms. Small builders make factors and terms, and the tests add
 * these into FormSingleTerms sums, where equal parts merge and zero results vanish. Later tests
 * check that the weak-form tables get their sizes on construction, what clearing keeps, and that
 * copying, moving and deletion handle the full contents. filledForms and expectFilled work as a
 * pair: the second looks for values set by the first. The tests share no state, so they can run in
 * any order.
 */
#include "physics/forms/differentialforms.h"

#include <memory>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::DiffForm;

namespace {

// A factor of field (phyF, cT) with no star type given.
TensorFactor factorOf(int phyFValue, compT cT, bool isWeight = false) {
  // Val in the star position counts as no star, so the star type is derived from cT. The
  // coefficient stays 1/1 because termOf sets the factor of the whole part by itself, without
  // multiplying coefficients.
  return TensorFactor(PhyFldC(phyFValue, cT), Rational(1, 1), dlo_juxtaposition, Val, true,
                      isWeight);
}

// A term on the basis (spaceOrder, timeOrder, topSide) with the given factors and part factor.
STFormTerm termOf(int spaceOrder, int timeOrder, bool topSide,
                  const std::vector<TensorFactor>& factors, Rational factor) {
  // The part is filled member by member, so num_tensorFactors has to be set along with the vector.
  // setBasis must come last: with an invalid basis it clears the part, and filling the part
  // afterwards would bring the contents back.
  STFormTerm term;
  term.part.tensors = factors;
  term.part.num_tensorFactors = static_cast<int>(factors.size());
  term.part.factor = factor;
  term.part.linkOp = dlo_wedge;
  term.setBasis(spaceOrder, timeOrder, topSide);
  return term;
}

// Compares stored numerators and denominators, not values: a stored 2/4 would not match a stored
// 1/2. The checks on sums below therefore also require results in lowest terms.
bool sameRational(const Rational& a, const Rational& b) { return a.num == b.num && a.den == b.den; }

// A flux type gets its flux star and a time derivative gets StarDot, yet hasStar stays false for
// plain: it tells whether a star was passed in, not whether star is filled.
TEST(TensorFactorTest, StarTypeComesFromTheBaseTypeUnlessGiven) {
  const TensorFactor plain(PhyFldC(pf_Disp, TFlux), Rational(2, 3), dlo_wedge, Val, false, false);
  EXPECT_FALSE(plain.hasStar);
  EXPECT_EQ(PhyFldC(pf_Disp, TFluxStar), plain.star);
  const TensorFactor velocity(PhyFldC(pf_Vel, DT), Rational(1, 1), dlo_wedge, Val, false, false);
  EXPECT_EQ(PhyFldC(pf_Vel, StarDot), velocity.star);
  const TensorFactor given(PhyFldC(pf_Disp, Val), Rational(1, 1), dlo_wedge, StarMV, false, true);
  EXPECT_TRUE(given.hasStar);
  EXPECT_EQ(PhyFldC(pf_Disp, StarMV), given.star);
  EXPECT_TRUE(given.isWeight);
  EXPECT_TRUE(sameRational(Rational(2, 3), plain.coefficient));
}

// Equality looks at everything but the coefficient.
TEST(TensorFactorTest, EqualityIgnoresOnlyTheCoefficient) {
  const TensorFactor base(PhyFldC(pf_Disp, DX), Rational(1, 2), dlo_wedge, Val, true, false);
  TensorFactor coefficient = base;
  coefficient.coefficient = Rational(-7, 3);
  EXPECT_TRUE(base == coefficient);
  // Six copies each get one member changed, so a comparison that skipped a member would fail at
  // that copy's index, which is streamed into the message.
  std::vector<TensorFactor> changed(6, base);
  changed[0].field = PhyFldC(pf_Vel, DX);
  changed[1].hasStar = true;
  changed[2].star = PhyFldC(pf_Disp, StarMV);
  changed[3].linkOp = dlo_tensor;
  changed[4].fieldOnlyFunctionOfOwningElement = false;
  changed[5].isWeight = true;
  for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_TRUE(base != changed[i]) << i;
}

TEST(TensorialPartTest, NewAndClearedStates) {
  tensorialPart part;
  EXPECT_TRUE(part.tensors.empty());
  EXPECT_EQ(0, part.num_tensorFactors);
  EXPECT_TRUE(sameRational(Rational(1, 1), part.factor));
  EXPECT_EQ(dlo_juxtaposition, part.linkOp);
  EXPECT_TRUE(part.hasConstFact);
  EXPECT_TRUE(part.name.empty());
  EXPECT_EQ(-4, part.e_Index);

  part.tensors = {factorOf(pf_Disp, Val)};
  part.num_tensorFactors = 1;
  part.factor = Rational(5, 2);
  part.linkOp = dlo_cross;
  part.hasConstFact = false;
  part.name = "c";
  part.e_Index = 2;
  part.clear();
  EXPECT_TRUE(part.tensors.empty());
  EXPECT_EQ(0, part.num_tensorFactors);
  // A new part starts with factor 1/1, ready to be multiplied up, while a cleared one has factor 0
  // and so counts as nothing when added to a sum. Only the numerator is checked, since it alone
  // makes the value zero.
  EXPECT_EQ(0, part.factor.num);
  EXPECT_EQ(dlo_juxtaposition, part.linkOp);
  EXPECT_EQ(-4, part.e_Index);
  // The name of a varying factor survives a clear.
  EXPECT_FALSE(part.hasConstFact);
  EXPECT_EQ("c", part.name);
}

TEST(TensorialPartTest, EqualityComparesFactorsOnly) {
  tensorialPart a, b;
  // Factor, name, e_Index and hasConstFact all differ between a and b, and the parts still compare
  // equal. Merging in a sum needs this kind of equality, since the terms to combine may differ in
  // their factor.
  a.factor = Rational(3, 1);
  a.name = "x";
  a.e_Index = -1;
  b.hasConstFact = false;
  EXPECT_TRUE(a == b);  // no factors on either side
  a.tensors = {factorOf(pf_Disp, Val), factorOf(pf_Vel, DT, true)};
  a.num_tensorFactors = 2;
  EXPECT_FALSE(a == b);
  b.tensors = a.tensors;
  b.num_tensorFactors = 2;
  b.tensors[1].coefficient = Rational(9, 4);
  EXPECT_TRUE(a == b);
  std::swap(b.tensors[0], b.tensors[1]);  // order matters
  EXPECT_FALSE(a == b);
}

TEST(STFormTermTest, BasisValidityAndLinkOp) {
  struct Case {
    int p, q;
    bool top, valid;
  };
  // The rows trace the valid range. A standard basis needs timeOrder 0 or 1 and a spaceOrder that
  // is not negative; 5 passes, so there is no stop at 3. A top-side basis accepts 0 or 1 for
  // either order, which rules out (2, 0) and (0, 2).
  const Case cases[] = {{0, 0, false, true}, {3, 1, false, true}, {5, 0, false, true},
                        {0, 2, false, false}, {1, -1, false, false}, {-1, 0, false, false},
                        {0, 0, true, true}, {1, 1, true, true}, {2, 0, true, false},
                        {0, 2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p << " " << c.q << " " << c.top);
    EXPECT_EQ(c.valid, STFormTerm::isValidBasis(c.p, c.q, c.top));
    STFormTerm term = termOf(c.p, c.q, c.top, {factorOf(pf_Disp, Val)}, Rational(2, 1));
    EXPECT_EQ(c.top, term.topSide);
    EXPECT_EQ(c.p, term.spaceOrder);
    EXPECT_EQ(c.q, term.timeOrder);
    // The link depends on the space order alone: (0, 2) gets juxtaposition and (-1, 0) gets a
    // wedge although neither is valid.
    EXPECT_EQ(c.p == 0 ? dlo_juxtaposition : dlo_wedge, term.linkOp);
    // An invalid basis leaves a cleared part: nothing to add.
    EXPECT_EQ(c.valid ? 1 : 0, term.part.num_tensorFactors);
    EXPECT_EQ(c.valid ? 2 : 0, term.part.factor.num);
    FormSingleTerms sum;
    EXPECT_EQ(c.valid ? far_new : far_none, sum.addTerm(term, Rational(1, 1)));
    EXPECT_EQ(c.valid ? 1 : 0, sum.numTerms());
  }
  STFormTerm term = termOf(1, 1, true, {factorOf(pf_Disp, Val)}, Rational(2, 1));
  term.clear();
  EXPECT_FALSE(term.topSide);
  EXPECT_EQ(0, term.spaceOrder);
  EXPECT_EQ(0, term.timeOrder);
  EXPECT_EQ(dlo_juxtaposition, term.linkOp);
  EXPECT_EQ(0, term.part.num_tensorFactors);
  EXPECT_EQ(0, term.part.factor.num);
}

// Terms come out in basis-key order whatever the order they were added in.
TEST(FormSingleTermsTest, TermsComeOutInBasisKeyOrder) {
  // (topSide, spaceOrder, timeOrder) in the expected order: standard bases by degree, dt first at
  // equal degree; then top-side bases by decreasing degree, time first at equal degree.
  const std::vector<std::vector<int>> expected = {
      {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {0, 2, 0}, {0, 2, 1},
      {0, 3, 0}, {1, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 0, 0}};
  // A permutation of 0 to 10, so each expected basis is inserted exactly once and out of order.
  // The first one in is entry 7, the top-side (1, 1).
  const std::vector<std::size_t> insertion = {7, 3, 10, 0, 5, 9, 1, 8, 6, 2, 4};
  FormSingleTerms sum;
  for (std::size_t i : insertion) {
    const std::vector<int>& k = expected[i];
    EXPECT_EQ(far_new,
              sum.addTerm(termOf(k[1], k[2], k[0] == 1, {factorOf(pf_Disp, Val)}, Rational(1, 1)),
                          Rational(1, 1)));
  }
  std::vector<std::vector<int>> seen;
  sum.forEachTerm([&](const FormBasisKey& key, const STFormTerm& term) {
    EXPECT_EQ(key.topSide, term.topSide);
    seen.push_back({key.topSide ? 1 : 0, key.spaceOrder, key.timeOrder});
  });
  EXPECT_EQ(expected, seen);
}

TEST(FormSingleTermsTest, EqualPartsCombineAndOppositeFactorsCancel) {
  const STFormTerm u = termOf(1, 0, false, {factorOf(pf_Disp, DX)}, Rational(1, 3));
  const STFormTerm v = termOf(1, 0, false, {factorOf(pf_Vel, DX)}, Rational(1, 1));
  FormSingleTerms sum;
  EXPECT_EQ(far_new, sum.addTerm(u, Rational(1, 1)));
  EXPECT_EQ(far_new, sum.addTerm(v, Rational(1, 1)));
  // 1/3 + 1/3 * 1/2 = 1/2, exactly.
  EXPECT_EQ(far_merged, sum.addTerm(u, Rational(1, 2)));
  ASSERT_EQ(2, sum.numTerms());
  // The reference is taken while dx is the only basis in the sum. The dt term added below sorts
  // before dx, so calling begin() again later would give the wrong group; the reference must keep
  // pointing at the dx group through that insertion.
  const std::vector<STFormTerm>& group = sum.terms.begin()->second;
  EXPECT_TRUE(sameRational(Rational(1, 2), group[0].part.factor));
  EXPECT_EQ(pf_Disp, group[0].part.tensors[0].field.phyF);
  // The same factor on another basis is another term.
  EXPECT_EQ(far_new, sum.addTerm(termOf(0, 1, false, {factorOf(pf_Disp, DX)}, Rational(1, 3)),
                                 Rational(1, 1)));
  // Opposite factors leave nothing under the basis; the later term moves up.
  EXPECT_EQ(far_cancelled, sum.addTerm(u, Rational(-3, 2)));
  // 1/2 + 1/3 * (-3/2) = 0 removed u; what remains is v on dx and the new term on dt.
  ASSERT_EQ(2, sum.numTerms());
  EXPECT_EQ(1u, group.size());
  EXPECT_EQ(pf_Vel, group[0].part.tensors[0].field.phyF);
  EXPECT_EQ(far_cancelled, sum.addTerm(v, Rational(-1, 1)));
  // The last term on dx is gone, so its group may be gone as well. The count goes through
  // forEachTerm and no longer touches the reference above.
  int underDx = 0;
  sum.forEachTerm([&](const FormBasisKey& key, const STFormTerm&) {
    if (!key.topSide && key.spaceOrder == 1 && key.timeOrder == 0) ++underDx;
  });
  EXPECT_EQ(0, underDx);
  EXPECT_EQ(1, sum.numTerms());
  // A zero multiplier or a zero factor adds nothing.
  EXPECT_EQ(far_none, sum.addTerm(u, Rational(0, 1)));
  EXPECT_EQ(far_none, sum.addTerm(termOf(1, 0, false, {factorOf(pf_Disp, DX)}, Rational(0, 5)),
                                  Rational(1, 1)));
  EXPECT_EQ(1, sum.numTerms());
}

TEST(FormSingleTermsTest, AddingTwiceDoublesAndRemovingTwiceAnswersCancelled) {
  // The factor goes from -2/5 to -4/5 on the second add, back to -2/5 on the first removal, which
  // is still a merge, and to 0 on the second, which removes the term.
  const STFormTerm u = termOf(0, 0, true, {factorOf(pf_Disp, Val), factorOf(pf_Disp, DT, true)},
                              Rational(-2, 5));
  FormSingleTerms sum;
  sum.name = "a";
  sum.latexName = "\\alpha";
  EXPECT_EQ(far_new, sum.addTerm(u, Rational(1, 1)));
  EXPECT_EQ(far_merged, sum.addTerm(u, Rational(1, 1)));
  EXPECT_TRUE(sameRational(Rational(-4, 5), sum.terms.begin()->second[0].part.factor));
  EXPECT_EQ(far_merged, sum.addTerm(u, Rational(-1, 1)));
  EXPECT_EQ(far_cancelled, sum.addTerm(u, Rational(-1, 1)));
  EXPECT_EQ(0, sum.numTerms());
  // The sum has no terms left at this point, so what matters here is that both names are reset and
  // that no empty group stays behind in terms.
  sum.clear();
  EXPECT_TRUE(sum.terms.empty());
  EXPECT_TRUE(sum.name.empty());
  EXPECT_TRUE(sum.latexName.empty());
}

// ASSERT_EQ in a helper returns from the helper alone, so the calling test goes on to its next
// table after a wrong size.
void expectStageLists(const StageLists& lists) {
  ASSERT_EQ(5u, lists.size());
  for (const PhyFldCList& list : lists) EXPECT_TRUE(list.empty());
}

// The table has two rows of 5 by 5 cells. The size checks come before the loops, because a loop
// over an unsized row would pass without checking anything. Cell is a template parameter as the
// cells are not of one type in all the tables checked.
template <class Cell> void expectPairTable(const std::array<std::vector<std::vector<Cell>>, 2>& t) {
  for (const auto& row : t) {
    ASSERT_EQ(5u, row.size());
    for (const auto& stage : row) {
      ASSERT_EQ(5u, stage.size());
      for (const auto& cell : stage) EXPECT_TRUE(cell.empty());
    }
  }
}

TEST(WeakFormTermsTest, EveryTableIsSizedAtConstruction) {
  const WeakFormTerms t;
  ASSERT_EQ(5u, t.coordSystem.size());
  for (const auto& row : t.coordSystem) EXPECT_EQ(std::vector<int>(5, 0), row);
  EXPECT_EQ(std::vector<int>(5, 0), t.interiorCoordSystem);
  for (const StageLists* lists :
       {&t.pfc_interior, &t.pfcTFlux_interior, &t.pfcXFlux_interior, &t.pfcSource_interior,
        &t.pfc_interiorExact, &t.pf_facet_inflowT_Nbr, &t.pf_facetTFlux_inflowT_Nbr,
        &t.pf_facetXFlux_inflowT_Nbr})
    expectStageLists(*lists);
  for (const PairTable* table :
       {&t.pfc_facet, &t.pfcTFlux_facet, &t.pfcXFlux_facet, &t.pfcStar_facet,
        &t.pfcStar2Val_facet, &t.pfc_facetExact, &t.facetValuesAll, &t.starNotOnlyContracting,
        &t.pfc_facetNeed2ComputeJump_NoStarValues, &t.pfc_facetNeed2ComputeJump_StarValues,
        &t.pfc_facetNeed2ComputeAverage_NoStarValues,
        &t.pfc_facetNeed2ComputeAverage_StarValues})
    expectPairTable(*table);
  expectPairTable(t.pfcStarBndryTOnlyContracting_sdX);
  EXPECT_FALSE(t.tablesCopied);
  EXPECT_EQ(8u, t.stageListSizes.size());
  for (const StageSizeTable& sizes : t.stageListSizes) EXPECT_EQ(std::vector<int>(5, 0), sizes);
  EXPECT_EQ(12u, t.pairListSizes.size());
  for (const PairSizeTable& sizes : t.pairListSizes)
    for (const auto& row : sizes) {
      ASSERT_EQ(5u, row.size());
      for (const auto& stage : row) EXPECT_EQ(std::vector<int>(5, 0), stage);
    }
}

TEST(WeakFormTermsTest, SizingEmptiesFilledTables) {
  WeakFormTerms t;
  t.coordSystem[2][3] = 1;
  t.pfc_interior[2].push_back(PhyFldC(pf_Disp, Val));
  t.pfcStar_facet[1][2][4].push_back(PhyFldC(pf_Disp, Star));
  t.pfcStarBndryTOnlyContracting_sdX[0][3][4].insert(PhyFldC(pf_Disp, Star));
  t.pairListSizes[WeakFormTerms::pl_facetStar][1][2][4] = 1;
  // The tables already have their full size, so a plain resize would keep these entries; sizing
  // again has to reset the contents too.
  t.sizeTables();
  EXPECT_EQ(0, t.coordSystem[2][3]);
  EXPECT_TRUE(t.pfc_interior[2].empty());
  EXPECT_TRUE(t.pfcStar_facet[1][2][4].empty());
  EXPECT_TRUE(t.pfcStarBndryTOnlyContracting_sdX[0][3][4].empty());
  EXPECT_EQ(0, t.pairListSizes[WeakFormTerms::pl_facetStar][1][2][4]);
}

TEST(FormIntegrandsTest, FiveTermListsAndClearing) {
  FormIntegrands integrands;
  EXPECT_EQ(5u, integrands.facetSdxTerms.size());
  EXPECT_EQ(5u, integrands.facetSdtTerms.size());
  EXPECT_FALSE(integrands.hasOutflow);
  FormWedge wedge;
  EXPECT_TRUE(wedge.hasConstFact);
  wedge.formUs.resize(2);
  wedge.numFormUs = 2;
  integrands.interior.wedges.push_back(wedge);
  integrands.interior.numWedges = 1;
  for (FormSum& facet : integrands.facets) {
    facet.wedges.push_back(wedge);
    facet.numWedges = 1;
  }
  integrands.facetSdxTerms[3].emplace_back(1, 0, 1, 0, cartSys, true, 1.0, false, false, wfp_L, -4);
  integrands.hasOutflow = true;
  integrands.oneFacetInput = true;
  integrands.clear();
  EXPECT_TRUE(integrands.interior.wedges.empty());
  EXPECT_EQ(0, integrands.interior.numWedges);
  for (const FormSum& facet : integrands.facets) {
    EXPECT_TRUE(facet.wedges.empty());
    EXPECT_EQ(0, facet.numWedges);
  }
  EXPECT_FALSE(integrands.hasOutflow);
  // Clearing touches the sums only.
  EXPECT_EQ(1u, integrands.facetSdxTerms[3].size());
  EXPECT_TRUE(integrands.oneFacetInput);
}

// A PhySubConfigForms with one system, one form and a weak form whose interior holds a wedge.
PhySubConfigForms filledForms() {
  PhySubConfigForms forms;
  forms.allSystemsSameForm = true;
  forms.stForms.numSystems = 1;
  forms.stForms.forms.resize(1);
  STForm form;
  form.name = "F";
  form.formOrder = 1;
  form.whole.variants[1][2].addTerm(
      termOf(1, 0, false, {factorOf(pf_Disp, DX, true)}, Rational(1, 2)), Rational(1, 1));
  forms.stForms.forms[0].push_back(form);
  WeakForm weak;
  FormU u;
  u.value = form.whole.variants[1][2];
  u.ops = {duo_d, duo_star};
  u.numOps = 2;
  u.part = fps_whole;
  FormWedge wedge;
  wedge.formUs = {u};
  wedge.numFormUs = 1;
  wedge.factor = Rational(-1, 1);
  weak.weakForm.interior.wedges = {wedge};
  weak.weakForm.interior.numWedges = 1;
  weak.numErrorMeasures = 1;
  weak.errorMeasures.resize(1);
  weak.errorMeasureNames = {"energy"};
  forms.weakForms = {weak};
  forms.mergedIntegrands = weak.weakForm;
  forms.mergedOutflowNotEmpty = true;
  forms.weakFormTerms.pfc_interior[2].push_back(PhyFldC(pf_Disp, Val));
  forms.weakFormTerms.interiorCoordSystem[2] = 1;
  return forms;
}

void expectFilled(const PhySubConfigForms& forms) {
  EXPECT_TRUE(forms.allSystemsSameForm);
  ASSERT_EQ(1u, forms.stForms.forms.size());
  ASSERT_EQ(1u, forms.stForms.forms[0].size());
  EXPECT_EQ("F", forms.stForms.forms[0][0].name);
  EXPECT_EQ(1, forms.stForms.forms[0][0].whole.variants[1][2].numTerms());
  ASSERT_EQ(1u, forms.weakForms.size());
  const FormWedge& wedge = forms.weakForms[0].weakForm.interior.wedges.at(0);
  EXPECT_TRUE(sameRational(Rational(-1, 1), wedge.factor));
  ASSERT_EQ(1u, wedge.formUs.size());
  EXPECT_EQ((std::vector<DiffUOp>{duo_d, duo_star}), wedge.formUs[0].ops);
  EXPECT_EQ(1, wedge.formUs[0].value.numTerms());
  EXPECT_EQ("energy", forms.weakForms[0].errorMeasureNames.at(0));
  EXPECT_EQ(1, forms.mergedIntegrands.interior.numWedges);
  EXPECT_TRUE(forms.mergedOutflowNotEmpty);
  EXPECT_EQ(PhyFldC(pf_Disp, Val), forms.weakFormTerms.pfc_interior[2].at(0));
  EXPECT_EQ(1, forms.weakFormTerms.interiorCoordSystem[2]);
  EXPECT_EQ(5u, forms.weakFormTerms.pfc_facet[1].size());
}

TEST(PhySubConfigFormsTest, BuiltEmptyWithEveryTableSized) {
  const PhySubConfigForms forms;
  EXPECT_FALSE(forms.allSystemsSameForm);
  EXPECT_EQ(0, forms.stForms.numSystems);
  EXPECT_TRUE(forms.stForms.forms.empty());
  EXPECT_TRUE(forms.weakForms.empty());
  EXPECT_FALSE(forms.mergedOutflowNotEmpty);
  EXPECT_EQ(5u, forms.mergedIntegrands.facetSdtTerms.size());
  EXPECT_EQ(5u, forms.weakFormTerms.coordSystem.size());
  EXPECT_EQ(5u, forms.weakFormTerms.pfc_facetNeed2ComputeAverage_StarValues[0].size());
}

TEST(PhySubConfigFormsTest, CopiesAreDeepAndMovesCarryEverything) {
  PhySubConfigForms original = filledForms();
  PhySubConfigForms copy(original);
  expectFilled(copy);
  // Changing the original leaves the copy alone.
  original.stForms.forms[0][0].name = "G";
  original.weakFormTerms.pfc_interior[2].clear();
  original.weakForms[0].weakForm.interior.wedges[0].formUs[0].value.clear();
  expectFilled(copy);
  PhySubConfigForms assigned;
  assigned = copy;
  expectFilled(assigned);
  PhySubConfigForms moved(std::move(assigned));
  expectFilled(moved);
  PhySubConfigForms moveAssigned;
  moveAssigned = std::move(moved);
  expectFilled(moveAssigned);
}

// The sub-configuration derives from PhySubConfigForms; deleting it through the base runs the
// derived destructor.
TEST(PhySubConfigFormsTest, DeletionThroughTheBaseDestroysTheWhole) {
  static_assert(std::has_virtual_destructor<PhySubConfigForms>::value, "");
  struct Derived : PhySubConfigForms {
    std::shared_ptr<int> held;
  };
  const std::shared_ptr<int> token = std::make_shared<int>(1);
  {
    std::unique_ptr<PhySubConfigForms> owner = std::make_unique<Derived>();
    // The second owner of token lives in the derived part, so the use count tells whether the
    // destructor of Derived ran.
    static_cast<Derived&>(*owner).held = token;
    *owner = filledForms();
    // Assigning through the base replaced only the base part: held still has token, hence two
    // owners. Without the virtual destructor, the deletion at the end of this block would be
    // undefined behaviour.
    EXPECT_EQ(2, token.use_count());
  }
  EXPECT_EQ(1, token.use_count());
}

// The key writers show field names without any table installed by the caller.
TEST(PhySubConfigFormsTest, RequestKeysWriteTheirFieldNames) {
  // Val is written as a dot, Star as an asterisk, and pf_invZ as 1/Z, so the output is not always
  // the enumerator's spelling. Tabs separate labels from values.
  std::ostringstream out;
  out << PhyFldC(pf_EMEi, Star) << "|" << PhyFldC(pf_None, DX) << "|" << PhyFldC(pf_invZ, Val);
  EXPECT_EQ("phyF\tEMEi\tcT\t*|phyF\tNone\tcT\tDX|phyF\t1/Z\tcT\t.", out.str());
}

} // namespace
