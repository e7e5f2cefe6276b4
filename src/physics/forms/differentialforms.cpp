/*
 * Implements the basic bookkeeping of the form algebra: terms compared, keyed by basis, merged and
 * reset, and the request tables sized. A term gets its basis through setBasis, which zeroes the
 * part when the basis is invalid. addTerm then drops zero terms and merges those whose tensorial
 * parts are equal, so both rely on the equality operators ignoring scalar factors. The request
 * tables are sized on construction, so they can be indexed by stage and cell type from the start.
 */
#include "physics/forms/differentialforms.h"

#include <cstddef>
#include <utility>

#include "common/differentialforms.h"

namespace qb {
namespace DiffForm {

namespace {

const Rational kOne(1, 1);

bool isZero(const Rational& r) { return r.num == 0; }

StageLists emptyStageLists() { return StageLists(kNumFormStages); }

StageCellLists emptyStageCellLists() {
  return StageCellLists(kNumFormStages, std::vector<PhyFldCList>(kNumFormCellTypes));
}

PairTable emptyPairTable() { return {emptyStageCellLists(), emptyStageCellLists()}; }

PairSizeTable zeroPairSizes() {
  const std::vector<std::vector<int>> zeros(kNumFormStages,
                                            std::vector<int>(kNumFormCellTypes, 0));
  return {zeros, zeros};
}

} // namespace

// The star field is filled even without a star, so two starless factors of the same field still
// compare equal in operator==.
TensorFactor::TensorFactor(PhyFldC fieldIn, Rational coefficientIn, DiffLinkOp linkOpIn,
                           compT starCT, bool fieldOnlyFunctionOfOwningElementIn, bool isWeightIn)
    : field(fieldIn), hasStar(starCT != Val),
      star(fieldIn.phyF, starCT != Val ? starCT : baseCompT2Star(fieldIn.cT)),
      coefficient(coefficientIn), linkOp(linkOpIn),
      fieldOnlyFunctionOfOwningElement(fieldOnlyFunctionOfOwningElementIn), isWeight(isWeightIn) {}

bool operator==(const TensorFactor& a, const TensorFactor& b) {
  return a.field == b.field && a.hasStar == b.hasStar && a.star == b.star &&
         a.linkOp == b.linkOp &&
         a.fieldOnlyFunctionOfOwningElement == b.fieldOnlyFunctionOfOwningElement &&
         a.isWeight == b.isWeight;
}

void tensorialPart::clear() {
  tensors.clear();
  num_tensorFactors = 0;
  // Zero, unlike the default of 1, so addTerm discards a term whose part was cleared.
  factor = Rational(0, 1);
  linkOp = dlo_juxtaposition;
  e_Index = -4;
}

// Reads num_tensorFactors entries of both lists, so that count must not exceed the size of
// tensors.
bool operator==(const tensorialPart& a, const tensorialPart& b) {
  if (a.num_tensorFactors != b.num_tensorFactors) return false;
  for (int i = 0; i < a.num_tensorFactors; ++i)
    if (a.tensors[static_cast<std::size_t>(i)] != b.tensors[static_cast<std::size_t>(i)])
      return false;
  return true;
}

bool STFormTerm::isValidBasis(int spaceOrderIn, int timeOrderIn, bool topSideIn) {
  if (timeOrderIn != 0 && timeOrderIn != 1) return false;
  if (spaceOrderIn < 0) return false;
  return !topSideIn || spaceOrderIn <= 1;
}

// The part must already carry its linkOp, because the term's link is copied from it here. An
// invalid basis is still stored; only the part is cleared.
bool STFormTerm::setBasis(int spaceOrderIn, int timeOrderIn, bool topSideIn) {
  topSide = topSideIn;
  spaceOrder = spaceOrderIn;
  timeOrder = timeOrderIn;
  linkOp = spaceOrder == 0 ? dlo_juxtaposition : part.linkOp;
  if (isValidBasis(spaceOrder, timeOrder, topSide)) return true;
  part.clear();
  return false;
}

void STFormTerm::clear() {
  topSide = false;
  spaceOrder = 0;
  timeOrder = 0;
  linkOp = dlo_juxtaposition;
  part.clear();
}

bool FormBasisKeyLess::operator()(const FormBasisKey& a, const FormBasisKey& b) const {
  if (a.topSide != b.topSide) return !a.topSide;
  const int sumA = a.spaceOrder + a.timeOrder;
  const int sumB = b.spaceOrder + b.timeOrder;
  // Standard dt (0, 1) and dx (1, 0) both sum to 1, so the time order decides and dt comes first.
  // Top-side keys run (1, 1), (0, 1), (1, 0), (0, 0).
  if (sumA != sumB) return a.topSide ? sumA > sumB : sumA < sumB;
  return a.timeOrder > b.timeOrder;
}

void FormSingleTerms::clear() {
  latexName.clear();
  name.clear();
  terms.clear();
}

FormAddResult FormSingleTerms::addTerm(const STFormTerm& term, const Rational& multiplier) {
  STFormTerm scaled = term;
  if (!(multiplier == kOne)) scaled.part.factor *= multiplier;
  // Tested before the map lookup, which would otherwise create an empty group for a term that adds
  // nothing.
  if (isZero(scaled.part.factor)) return far_none;
  std::vector<STFormTerm>& group =
      terms[FormBasisKey{scaled.topSide, scaled.spaceOrder, scaled.timeOrder}];
  for (auto it = group.begin(); it != group.end(); ++it) {
    // At most one stored term can match, since equal parts under one basis were merged when added.
    if (it->part != scaled.part) continue;
    it->part.factor = it->part.factor + scaled.part.factor;
    if (!isZero(it->part.factor)) return far_merged;
    // Factors 1/2 and -1/2 sum to 0 and end here. The key stays in the map even if its group is
    // now empty, so code walking terms must accept empty groups.
    group.erase(it);
    return far_cancelled;
  }
  group.push_back(std::move(scaled));
  return far_new;
}

int FormSingleTerms::numTerms() const {
  int count = 0;
  for (const auto& group : terms) count += static_cast<int>(group.second.size());
  return count;
}

void FormSum::clear() {
  wedges.clear();
  numWedges = 0;
}

void FormIntegrands::clear() {
  interior.clear();
  for (FormSum& facet : facets) facet.clear();
  hasOutflow = false;
}

WeakFormTerms::WeakFormTerms() { sizeTables(); }

// Discards all earlier requests in these tables. A list table added to the struct needs an entry
// here too, or it has no stages to index.
void WeakFormTerms::sizeTables() {
  coordSystem.assign(kNumFormStages, std::vector<int>(kNumFormCellTypes, 0));
  for (StageLists* lists :
       {&pfc_interior, &pfcTFlux_interior, &pfcXFlux_interior, &pfcSource_interior,
        &pfc_interiorExact, &pf_facet_inflowT_Nbr, &pf_facetTFlux_inflowT_Nbr,
        &pf_facetXFlux_inflowT_Nbr})
    *lists = emptyStageLists();
  for (PairTable* table :
       {&pfc_facet, &pfcTFlux_facet, &pfcXFlux_facet, &pfcStar_facet, &pfcStar2Val_facet,
        &pfc_facetExact, &facetValuesAll, &starNotOnlyContracting,
        &pfc_facetNeed2ComputeJump_NoStarValues, &pfc_facetNeed2ComputeJump_StarValues,
        &pfc_facetNeed2ComputeAverage_NoStarValues, &pfc_facetNeed2ComputeAverage_StarValues})
    *table = emptyPairTable();
  for (auto& row : pfcStarBndryTOnlyContracting_sdX)
    row.assign(kNumFormStages, std::vector<std::set<PhyFldC>>(kNumFormCellTypes));
  // Lowered together with emptying the sets, because readers trust them only after they were
  // collected.
  b_pfcStarOnlyContracting_sdx = false;
  for (StageSizeTable& sizes : stageListSizes) sizes.assign(kNumFormStages, 0);
  for (PairSizeTable& sizes : pairListSizes) sizes = zeroPairSizes();
}

}  // namespace DiffForm
}  // namespace qb
