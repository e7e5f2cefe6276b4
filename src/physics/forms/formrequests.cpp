// Field requests of weak-form terms: which values, fluxes, star values, exact values, jumps and
// averages the elements compute, per stage and integration-cell type.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/differentialforms.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/forms/differentialforms.h"

namespace qb {
namespace DiffForm {

// Turns the terms of a weak form into lists of field quantities to compute, kept in WeakFormTerms
// without repeats. Terms arrive as FEMTerms through setFieldRequestsFromFEMTerms or factor by
// factor from a form, and both routes end in addFieldRequest, which rewrites, expands and files
// one request. assignFieldRequests instead copies the tables of another sub-configuration.
// countRequests comes last, because it merges the facet values and takes list sizes as snapshots.
// The flag declared here is shared state outside the tables: addFieldRequest raises it and the
// per-run reset lowers it.
bool emCurrentDivergenceNeeded = false;

namespace {

void resetEMCurrentDivergenceNeeded() { emCurrentDivergenceNeeded = false; }

// Per run: a script of a batch must not inherit the divergence request of the one before.
const StateResetRegistrar kEMCurrentDivergenceReset("DiffForm::emCurrentDivergenceNeeded",
                                                    StateScope::PerRun,
                                                    resetEMCurrentDivergenceNeeded);

// Negative e_Index values act as selectors: jump and average lead to extra facet lists, while
// Omega terms accept just the interior and itself values.
constexpr int kEItself = -4;
constexpr int kEInterior = -1;
constexpr int kEJump = -2;
constexpr int kEAverage = -3;
// Compared with what starCompT2BaseOrNone returns: a match means the type has no base, so no base
// value is requested for it.
constexpr compT kNoBaseCompT = static_cast<compT>(57);

std::size_t at(int index) { return static_cast<std::size_t>(index); }

bool isEMPartialField(phyF field) {
  switch (field) {
  case pf_EMEi: case pf_EMEt: case pf_EMDi: case pf_EMDt:
  case pf_EMHi: case pf_EMHt: case pf_EMBi: case pf_EMBt:
    return true;
  default:
    return false;
  }
}

}  // namespace

int findPhyFldCIndex(const std::vector<PhyFldC>& list, const PhyFldC& pfc) {
  const auto it = std::find(list.begin(), list.end(), pfc);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Appends at the end and never reorders, so an index handed out earlier stays valid as the list
// grows. With [A, B], adding A returns 0 and leaves the list alone, while adding C returns 2.
int appendUniquePhyFldC(std::vector<PhyFldC>& list, const PhyFldC& pfc) {
  const int index = findPhyFldCIndex(list, pfc);
  if (index >= 0) return index;
  list.push_back(pfc);
  return static_cast<int>(list.size()) - 1;
}

int unionPhyFldCLists(const std::vector<PhyFldC>& a, const std::vector<PhyFldC>& b,
                      std::vector<PhyFldC>& out) {
  // The longer list is copied whole and the shorter one appended, so the order of the result
  // depends on the lengths; a tie puts a first. For a = [P] and b = [Q, R] the result is [Q, R, P]
  // and the return value 3. Duplicates already inside the longer list stay.
  const bool aLonger = a.size() >= b.size();
  // Built apart: out may be a or b.
  std::vector<PhyFldC> result = aLonger ? a : b;
  for (const PhyFldC& entry : aLonger ? b : a) appendUniquePhyFldC(result, entry);
  out = std::move(result);
  return static_cast<int>(out.size());
}

// Rewrites the request first (time-derivative stars, partial fields, exact types), then files
// Omega terms by stage alone and facet terms by row, stage and cell type. pfc is changed in place
// when it names an exact type, so callers hand in a copy. pfcStar is filed only when hasStar is
// true. Repeating a request adds nothing, since the lists are filled through appendUniquePhyFldC.
void WeakFormTerms::addFieldRequest(PhyFldC& pfc, const PhyFldC& pfcStar, bool hasStar, int stage,
                                    int cellType, int kind, bool contracting, int e_Index,
                                    bool exact, bool skipEnergyFields) {
  QB_CHECK(stage >= 0 && stage < kNumFormStages,
           "field request at stage " + std::to_string(stage) + " outside 0.." +
               std::to_string(kNumFormStages - 1) + "\n");
  QB_CHECK(cellType >= 0 && cellType < kNumFormCellTypes,
           "field request on cell type " + std::to_string(cellType) + " outside 0.." +
               std::to_string(kNumFormCellTypes - 1) + "\n");
  QB_CHECK(kind == ftk_sdX || kind == ftk_sdt || kind == ftk_Omega,
           "field request of term kind " + std::to_string(kind) + " outside 0..2\n");

  // Tested before the first early return, so raising the flag does not depend on where, or
  // whether, the request is filed.
  if ((pfc.phyF == pf_EMJE || pfc.phyF == pf_EMJH) && pfc.cT == Div)
    emCurrentDivergenceNeeded = true;

  // The star of D and B is the time derivative of E and H.
  if ((pfc.phyF == pf_EMD || pfc.phyF == pf_EMB) && pfc.cT == StarDot) {
    // A local replaces the request, leaving the caller's pfc as it was. For a StarDot of D the
    // recursion files E with DT, and the return keeps the StarDot itself out of the lists. hasStar
    // is passed as false, so the star argument is not filed.
    PhyFldC replaced(pfc.phyF == pf_EMD ? pf_EME : pf_EMH, DT);
    const PhyFldC replacedStar(pfc.phyF, StarDot);
    addFieldRequest(replaced, replacedStar, false, stage, cellType, kind, contracting, e_Index,
                    exact, skipEnergyFields);
    return;
  }
  if (skipEnergyFields && isEMEnergyPhyF(pfc.phyF)) return;

  // Incident and transmitted fields are computed from the total field.
  if (isEMPartialField(pfc.phyF) && pfc.cT != Visual) {
    // The total field is requested with the same computation types, then the partial field
    // continues below as a request of its own. The copy basePfc takes any rewriting the recursion
    // does, which leaves pfc.cT intact for the rest of this call.
    const phyF base = emBaseFieldOf(pfc.phyF);
    PhyFldC basePfc(base, pfc.cT);
    const PhyFldC baseStar(base, pfcStar.cT);
    addFieldRequest(basePfc, baseStar, hasStar, stage, cellType, kind, contracting, e_Index,
                    exact, true);
  }

  if (pfc.cT == TFluxDT || pfc.cT == XFluxDiv) {
    // Computed with the interior traces after the solution.
    if (stage == intSPostSol && kind == ftk_Omega) return;
    QB_FATAL("div of flux is needed for other than interior of the element OR for stage other "
             "than postprocess. This may not be a bug, but if these flux Div are needed for other "
             "stages, they should be computed in bool PhyFieldVals::ComputeInteriorTraces (refer "
             "to the function for example for PostSolution stage)\n");
  }
  // An exact type becomes its base type plus the exact flag. This has to precede the reads of
  // pfc.cT below, since the star test and exactPfc both start from the base type.
  compT base = pfc.cT;
  if (exactCompT2Base(pfc.cT, base)) {
    pfc.cT = base;
    exact = true;
  }

  const phyF field = pfc.phyF;
  const compT cT = pfc.cT;
  const bool isStar = isStarCompT(cT);
  const PhyFldC exactPfc(field, baseCompT2Exact(cT));

  if (kind == ftk_Omega) {
    if (e_Index != kEInterior && e_Index != kEItself)
      QB_FATAL("((b_interior == true) && (e_Index != eInteriorI) && (e_Index != eItself))!\n");
    const std::size_t s = at(stage);
    // A flux also needs the plain value inside the element: TFlux of f leaves (f, Val) in
    // pfc_interior here and (f, TFlux) in pfcTFlux_interior below.
    if (cT == TFlux || cT == TFluxStar || cT == XFlux || cT == XFluxStar) {
      appendUniquePhyFldC(pfc_interior[s], PhyFldC(field, Val));
      if (exact) appendUniquePhyFldC(pfc_interiorExact[s], PhyFldC(field, Exact));
    }
    if (cT == Src) {
      appendUniquePhyFldC(pfcSource_interior[s], pfc);
    } else if (cT == TFlux) {
      appendUniquePhyFldC(pfcTFlux_interior[s], pfc);
    } else if (cT == XFlux) {
      appendUniquePhyFldC(pfcXFlux_interior[s], pfc);
    } else if (isStar) {
      QB_RAISED_ERROR("interior integrand term cannot be Star!\n");
    } else {
      appendUniquePhyFldC(pfc_interior[s], pfc);
      if (exact) appendUniquePhyFldC(pfc_interiorExact[s], exactPfc);
    }
    // Inside the element the star of a difference has to be a source. For f against its source,
    // (f, Val) went to pfc_interior above and (f, Src) goes to pfcSource_interior here.
    if (hasStar) {
      if (pfcStar.cT != Src || cT == Src)
        QB_RAISED_ERROR("((pfcStar.cT != ctSource) - Star type should be source - || (pfc.cT == "
                        "ctSource)) - the subtraction would be zero should not add term -!\n");
      appendUniquePhyFldC(pfcSource_interior[s], pfcStar);
    }
    return;
  }

  // Row 1 keeps what stays needed where sdt vanishes.
  const int numRows = (cellType == inflowT || cellType == outflowT || kind == ftk_sdX) ? 2 : 1;
  // Outflow facets take the interior trace, so neither a star type nor a star difference may reach
  // them; elsewhere the star of a difference has to be the counterpart of cT.
  if (cellType == outflowT) {
    if (isStar)
      QB_RAISED_ERROR("on outflow facets the star computation types should be changed to "
                      "interior traces!\n");
    if (hasStar)
      QB_RAISED_ERROR("outflow facet cannot have hasStar == true, this term should have already "
                      "been set to zero!\n");
  } else if (hasStar && pfcStar.cT != baseCompT2Star(cT)) {
    QB_RAISED_ERROR("(ctStar != pfcStar.cT)!\n");
  }
  if (cT == Src)
    QB_RAISED_ERROR("cannot have Source compT on facet integrands, it should be used only for the "
                    "interior of the cell!\n");

  const bool sharedFacet = cellType == interiorT || cellType == boundaryT;
  // Marks a star that is needed other than contracted with the normal. On interior and boundary
  // facets an sdt term sets it whatever contracting says, while an sdX term sets it for the factor
  // that is not contracted. Inflow and outflow facets leave it false.
  const bool notOnlyContracting = sharedFacet && (kind == ftk_sdt || !contracting);
  const std::size_t s = at(stage);
  const std::size_t c = at(cellType);
  // Row 0 receives every request that gets here, row 1 a subset. An sdt term on an interiorT facet
  // has numRows 1 and fills row 0 alone; an sdX term there, or either kind on an inflowT facet,
  // fills both.
  for (std::size_t r = 0; r < at(numRows); ++r) {
    // Both pointers stay null unless e_Index is jump or average, and the tests below then skip the
    // extra lists. Those lists come in addition to the ordinary ones, not in their place.
    PhyFldCList* noStarList = nullptr;
    PhyFldCList* starList = nullptr;
    if (e_Index == kEJump) {
      noStarList = &pfc_facetNeed2ComputeJump_NoStarValues[r][s][c];
      starList = &pfc_facetNeed2ComputeJump_StarValues[r][s][c];
    } else if (e_Index == kEAverage) {
      noStarList = &pfc_facetNeed2ComputeAverage_NoStarValues[r][s][c];
      starList = &pfc_facetNeed2ComputeAverage_StarValues[r][s][c];
    }
    PhyFldCList& values = pfc_facet[r][s][c];
    PhyFldCList& exactValues = pfc_facetExact[r][s][c];
    PhyFldCList& stars = pfcStar_facet[r][s][c];

    const compT starBase = starCompT2BaseOrNone(cT);
    if (starBase != kNoBaseCompT) {
      if (exact) appendUniquePhyFldC(exactValues, exactPfc);
      appendUniquePhyFldC(values, PhyFldC(field, starBase));
    }
    if (cT == TFlux || cT == XFlux) {
      appendUniquePhyFldC(cT == TFlux ? pfcTFlux_facet[r][s][c] : pfcXFlux_facet[r][s][c], pfc);
      if (noStarList) appendUniquePhyFldC(*noStarList, pfc);
    } else if (isStar) {
      // A star is filed together with the quantity it is the star of. TFluxStar of f gives (f,
      // TFluxStar) in pfcStar_facet and (f, TFlux) in pfcTFlux_facet; a star type other than the
      // three tested here stops.
      appendUniquePhyFldC(stars, pfc);
      if (starList) appendUniquePhyFldC(*starList, pfc);
      if (exact) appendUniquePhyFldC(exactValues, exactPfc);
      if (cT == Star)
        appendUniquePhyFldC(values, PhyFldC(field, Val));
      else if (cT == TFluxStar)
        appendUniquePhyFldC(pfcTFlux_facet[r][s][c], PhyFldC(field, TFlux));
      else if (cT == XFluxStar)
        appendUniquePhyFldC(pfcXFlux_facet[r][s][c], PhyFldC(field, XFlux));
      else
        QB_FATAL("invalid pfc.cT!\n");
      // collectContractingStarRequests later compares this list with the stars; a star missing
      // here counts as needed in contracted form only.
      if (notOnlyContracting) appendUniquePhyFldC(starNotOnlyContracting[r][s][c], pfc);
    } else {
      appendUniquePhyFldC(values, pfc);
      if (exact) appendUniquePhyFldC(exactValues, exactPfc);
      if (noStarList) appendUniquePhyFldC(*noStarList, pfc);
    }
    if (hasStar) {
      appendUniquePhyFldC(stars, pfcStar);
      if (starList) appendUniquePhyFldC(*starList, pfcStar);
      if (notOnlyContracting) appendUniquePhyFldC(starNotOnlyContracting[r][s][c], pfcStar);
    }
  }

  if (cellType != inflowT) return;
  // The neighbour across an inflow facet supplies the values behind the star.
  if (hasStar && isStar) QB_RAISED_ERROR("(hasStar == true) && (isStar == true)!\n");
  const PhyFldC* starPfc = hasStar ? &pfcStar : (isStar ? &pfc : nullptr);
  if (!starPfc) return;
  // The neighbour's plain value is requested for any star, and its flux on top for a flux star:
  // XFluxStar of f yields (f, XFlux) and (f, Val).
  if (starPfc->cT == TFluxStar)
    appendUniquePhyFldC(pf_facetTFlux_inflowT_Nbr[s], PhyFldC(starPfc->phyF, TFlux));
  else if (starPfc->cT == XFluxStar)
    appendUniquePhyFldC(pf_facetXFlux_inflowT_Nbr[s], PhyFldC(starPfc->phyF, XFlux));
  appendUniquePhyFldC(pf_facet_inflowT_Nbr[s], PhyFldC(starPfc->phyF, Val));
}

// Rebuilds facetValuesAll as the union of the directly requested values and those needed because
// of a star, so it can be repeated after each change. pfcStar2Val_facet has to be up to date
// beforehand.
void WeakFormTerms::mergeFacetValueRequests() {
  for (std::size_t r = 0; r < 2; ++r)
    for (int stage : {intSAssembly, intSPostSol})
      for (int cellType = inflowT; cellType <= boundaryT; ++cellType) {
        if (r == 1 && cellType == inflowT) continue;
        const std::size_t s = at(stage), c = at(cellType);
        unionPhyFldCLists(pfc_facet[r][s][c], pfcStar2Val_facet[r][s][c],
                          facetValuesAll[r][s][c]);
      }
}

void WeakFormTerms::countRequests() {
  mergeFacetValueRequests();
  // The position in this array is the index into stageListSizes, so reordering it changes which
  // list a size belongs to. The same holds for pairTables and pairListSizes.
  const StageLists* stageLists[kNumStageLists] = {
      &pfc_interior, &pfcTFlux_interior, &pfcXFlux_interior, &pfcSource_interior,
      &pfc_interiorExact, &pf_facet_inflowT_Nbr, &pf_facetTFlux_inflowT_Nbr,
      &pf_facetXFlux_inflowT_Nbr};
  for (int k = 0; k < kNumStageLists; ++k) {
    const StageLists& lists = *stageLists[k];
    StageSizeTable& sizes = stageListSizes[at(k)];
    sizes.assign(lists.size(), 0);
    for (std::size_t s = 0; s < lists.size(); ++s) sizes[s] = static_cast<int>(lists[s].size());
  }
  const PairTable* pairTables[kNumPairLists] = {
      &pfc_facet, &pfcTFlux_facet, &pfcXFlux_facet, &pfcStar_facet, &pfcStar2Val_facet,
      &pfc_facetExact, &facetValuesAll, &starNotOnlyContracting,
      &pfc_facetNeed2ComputeJump_NoStarValues, &pfc_facetNeed2ComputeJump_StarValues,
      &pfc_facetNeed2ComputeAverage_NoStarValues, &pfc_facetNeed2ComputeAverage_StarValues};
  for (int k = 0; k < kNumPairLists; ++k) {
    const PairTable& table = *pairTables[k];
    PairSizeTable& sizes = pairListSizes[at(k)];
    for (std::size_t r = 0; r < 2; ++r) {
      sizes[r].assign(table[r].size(), {});
      for (std::size_t s = 0; s < table[r].size(); ++s) {
        sizes[r][s].assign(table[r][s].size(), 0);
        for (std::size_t c = 0; c < table[r][s].size(); ++c)
          sizes[r][s][c] = static_cast<int>(table[r][s][c].size());
      }
    }
  }
}

namespace {

// The first count terms of a list; a count beyond the list stops.
void requestTermFields(WeakFormTerms& tables, const std::vector<FEMTerm>& terms, int count,
                       int cellType, int kind, const char* listName) {
  QB_CHECK(count >= 0 && count <= static_cast<int>(terms.size()),
           std::string(listName) + " counts " + std::to_string(count) + " terms but holds " +
               std::to_string(terms.size()) + "\n");
  const PhyFldC noStar(0, 0);
  for (std::size_t i = 0; i < at(count); ++i) {
    const FEMTerm& term = terms[i];
    // In an sdX term the factor on the right is the one contracted with the normal.
    const bool weightContracting = kind == ftk_sdX && term.wfProductT == wfp_R;
    // In an sdX term exactly one of the two factors is contracting: with wfp_R it is the weight,
    // otherwise the field. For sdt and Omega both flags are false.
    const bool fieldContracting = kind == ftk_sdX && term.wfProductT != wfp_R;
    PhyFldC weight = term.weight;
    tables.addFieldRequest(weight, noStar, false, intSAssembly, cellType, kind, weightContracting,
                           kEItself, false, true);
    PhyFldC field = term.field;
    tables.addFieldRequest(field, term.star, term.StarSource_Val, intSAssembly, cellType, kind,
                           fieldContracting, kEItself, false, true);
  }
}

}  // namespace

// Adds to what the tables already hold, without clearing them first. The interior terms pass
// interiorT just to satisfy the range check, since Omega requests are filed by stage alone.
void PhySubConfigForms::setFieldRequestsFromFEMTerms(const FemAsbmlyInst& femTerms) {
  const FemAsbmlyInst& t = femTerms;
  requestTermFields(weakFormTerms, t.weightField_Assembly_Interor_Omega,
                    t.num_weightField_Assembly_Interor_Omega, interiorT, ftk_Omega,
                    "the interior term list");
  struct FacetLists {
    int cellType;
    const std::vector<FEMTerm>* sdt;
    int numSdt;
    const std::vector<FEMTerm>* sdx;
    int numSdx;
  };
  const FacetLists facets[] = {
      {inflowT, &t.weightField_Assembly_Facet_sdt_inflowT,
       t.num_weightField_Assembly_Facet_sdt_inflowT, &t.weightField_Assembly_Facet_sdx_inflowT,
       t.num_weightField_Assembly_Facet_sdx_inflowT},
      {outflowT, &t.weightField_Assembly_Facet_sdt_outflowT,
       t.num_weightField_Assembly_Facet_sdt_outflowT, &t.weightField_Assembly_Facet_sdx_outflowT,
       t.num_weightField_Assembly_Facet_sdx_outflowT},
      {interiorT, &t.weightField_Assembly_Facet_sdt_interiorT,
       t.num_weightField_Assembly_Facet_sdt_interiorT,
       &t.weightField_Assembly_Facet_sdx_interiorT,
       t.num_weightField_Assembly_Facet_sdx_interiorT},
      {boundaryT, &t.weightField_Assembly_Facet_sdt_boundaryT,
       t.num_weightField_Assembly_Facet_sdt_boundaryT,
       &t.weightField_Assembly_Facet_sdx_boundaryT,
       t.num_weightField_Assembly_Facet_sdx_boundaryT}};
  for (const FacetLists& facet : facets) {
    requestTermFields(weakFormTerms, *facet.sdt, facet.numSdt, facet.cellType, ftk_sdt,
                      "a facet sdt term list");
    requestTermFields(weakFormTerms, *facet.sdx, facet.numSdx, facet.cellType, ftk_sdX,
                      "a facet sdX term list");
  }
  // The tables keep their shape from construction; only the merged lists and the sizes follow.
  weakFormTerms.countRequests();
}

// Copies the requests of two stages by index and without resizing, so the tables here must already
// have the shape of those in source. Other stages keep their lists.
void PhySubConfigForms::assignFieldRequests(const PhySubConfigForms& source) {
  WeakFormTerms& to = weakFormTerms;
  const WeakFormTerms& from = source.weakFormTerms;
  to.coordSystem = from.coordSystem;
  // Interior frame flags that are already set are kept; only an empty list is filled.
  if (to.interiorCoordSystem.empty()) to.interiorCoordSystem = from.interiorCoordSystem;
  to.tablesCopied = true;
  to.b_pfcStarOnlyContracting_sdx = from.b_pfcStarOnlyContracting_sdx;

  for (int stage : {intSAssembly, intSPostSol}) {
    const std::size_t s = at(stage);
    for (StageLists WeakFormTerms::*lists :
         {&WeakFormTerms::pfc_interior, &WeakFormTerms::pfcTFlux_interior,
          &WeakFormTerms::pfcXFlux_interior, &WeakFormTerms::pfcSource_interior,
          &WeakFormTerms::pfc_interiorExact, &WeakFormTerms::pf_facet_inflowT_Nbr,
          &WeakFormTerms::pf_facetTFlux_inflowT_Nbr, &WeakFormTerms::pf_facetXFlux_inflowT_Nbr})
      (to.*lists)[s] = (from.*lists)[s];
    for (std::size_t r = 0; r < 2; ++r)
      for (int cellType = inflowT; cellType <= boundaryT; ++cellType) {
        const std::size_t c = at(cellType);
        // The jump and average lists are copied for row 1 of inflow as well, hence their place
        // before the skip.
        for (PairTable WeakFormTerms::*table :
             {&WeakFormTerms::pfc_facetNeed2ComputeJump_NoStarValues,
              &WeakFormTerms::pfc_facetNeed2ComputeJump_StarValues,
              &WeakFormTerms::pfc_facetNeed2ComputeAverage_NoStarValues,
              &WeakFormTerms::pfc_facetNeed2ComputeAverage_StarValues})
          (to.*table)[r][s][c] = (from.*table)[r][s][c];
        if (r == 1 && cellType == inflowT) continue;
        for (PairTable WeakFormTerms::*table :
             {&WeakFormTerms::pfc_facet, &WeakFormTerms::pfcTFlux_facet,
              &WeakFormTerms::pfcXFlux_facet, &WeakFormTerms::pfcStar_facet,
              &WeakFormTerms::pfcStar2Val_facet, &WeakFormTerms::pfc_facetExact})
          (to.*table)[r][s][c] = (from.*table)[r][s][c];
        if (cellType == interiorT || cellType == boundaryT) {
          to.pfcStarBndryTOnlyContracting_sdX[r][s][c] =
              from.pfcStarBndryTOnlyContracting_sdX[r][s][c];
          to.starNotOnlyContracting[r][s][c] = from.starNotOnlyContracting[r][s][c];
        }
        unionPhyFldCLists(to.pfc_facet[r][s][c], to.pfcStar2Val_facet[r][s][c],
                          to.facetValuesAll[r][s][c]);
      }
  }
  to.countRequests();
}

// Turns a product of one weight and one field into a FEMTerm. The position of the weight decides
// the side: for tensors = [field, weight] indexWeight is 1, the field index is 1 - 1 = 0 and the
// product type becomes wfp_R. If both factors are marked as weight, the first one is taken.
void tensorialPart::toFEMTerm(FEMTerm& out, fCrdSys crdSys) const {
  out.e_IndexField = e_Index;
  out.crdSys = crdSys;
  if (num_tensorFactors != 2 || tensors.size() != 2) QB_RAISED_ERROR("(num_tensorFactors != 2)!\n");
  int indexWeight = -1;
  if (tensors[0].isWeight)
    indexWeight = 0;
  else if (tensors[1].isWeight)
    indexWeight = 1;
  else
    QB_RAISED_ERROR("non of the tensoral parts is weight function!\n");
  const TensorFactor& weight = tensors[at(indexWeight)];
  const TensorFactor& field = tensors[at(1 - indexWeight)];
  if (weight.hasStar) {
    std::string text;
    symbol(text, 1, false, 0, false, true, false, true);
    console() << "name\t" << text << std::endl;
    QB_RAISED_ERROR("the weight function cannot be of the form ()* - ()!\n");
  }
  if (!weight.fieldOnlyFunctionOfOwningElement)
    QB_RAISED_ERROR("(tensors[indexWeight].fieldOnlyFunctionOfOwningElement == false) weight "
                    "function cannot be a function of other elements!\n");
  out.set(weight.field.phyF, weight.field.cT, field.field.phyF, field.field.cT, crdSys,
          field.fieldOnlyFunctionOfOwningElement, factor.toDouble(), hasConstFact, field.hasStar,
          indexWeight == 0 ? wfp_L : wfp_R, e_Index);
  // set receives just the hasStar flag; the star's field and type are handed over here.
  out.star = field.star;
}

}  // namespace DiffForm
}  // namespace qb
