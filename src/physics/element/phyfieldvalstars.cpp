// Jumps, averages and star values of a two-sided facet point, and the incident-field corrections
// of sides on the incident-field interface.
#include <algorithm>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "incident/physcatteringincident.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phyfieldvals.h"
#include "physics/element/phyfieldvalupper.h"
#include "physics/forms/differentialforms.h"

namespace qb {

using namespace fieldvalupper;

// ---- registration points ----

namespace {

// Both hooks stay null until their setters run. computeFacetStarValues tests each one just before
// calling it and stops with a fatal error when it is null, so they must be registered before a
// reaction run reaches its first facet that needs them.
AdvDiffReactionStarValuesFn advDiffReactionStarValues = nullptr;
EMFacetReactionTermsFn emFacetReactionTerms = nullptr;

void clearFacetReactionServices() {
  advDiffReactionStarValues = nullptr;
  emFacetReactionTerms = nullptr;
}

// Hands the clearing function to the state reset under the per-process scope. After it has run
// both hooks are null again, so the setters have to be called once more before reaction terms can
// be computed.
const StateResetRegistrar kFacetReactionServicesReset("facet reaction services",
                                                      StateScope::PerProcess,
                                                      &clearFacetReactionServices);

}  // namespace

// Keeps the plain function pointer. A second call replaces the first, and passing null unregisters
// the hook.
void setAdvDiffReactionStarValues(AdvDiffReactionStarValuesFn fn) {
  advDiffReactionStarValues = fn;
}

void setEMFacetReactionTerms(EMFacetReactionTermsFn fn) { emFacetReactionTerms = fn; }

namespace {

// The incident values a physics adds on a side: with addOnly the incident field alone, before
// star values; otherwise it is taken back from the listed star fields too.
void addIncidentFieldValues(PhyPhysics& physics, ptCoords& crds, PhyFieldVals& values,
                            CellBasisValues& basisShapes, int side, int rT, compT baseCT,
                            compT incidentCT, const std::vector<compT>& targets, int addOnly) {
  physics.addIncidentFieldValues(crds, values, basisShapes, side, rT, baseCT, incidentCT, targets,
                                 addOnly != 0);
}

// The result, 1 or 0, is the first index into the per-sub-configuration field lists, next to the
// stage and the cell type.
int normalPartOf(const FacetCrdFlags& flags) { return flags.isNormalInSpacePart() ? 1 : 0; }

const IncidentWaveC* incidentWaveOf(const PhySubConfig& sub) { return sub.incidentWave.get(); }

}  // namespace

// Finds or creates the entry of a sub-configuration in a vector kept sorted by index. With entries
// 1 and 4, asking for 3 stops the scan at position 1 and inserts (3, false) between them. The
// returned reference points into the vector, so a later call that inserts can invalidate it; use
// it at once.
bool& PhyFieldVals::starIncidentEntry(int subConfigIndex) {
  std::size_t at = 0;
  while (at < starIncidentIncluded.size() && starIncidentIncluded[at].first < subConfigIndex) ++at;
  if (at == starIncidentIncluded.size() || starIncidentIncluded[at].first != subConfigIndex)
    starIncidentIncluded.insert(starIncidentIncluded.begin() + static_cast<std::ptrdiff_t>(at),
                                std::make_pair(subConfigIndex, false));
  return starIncidentIncluded[at].second;
}

// ---- jumps and averages of the lists ----

namespace {

enum class ListKind { Jump, Average };

// The star and no-star lists are separate tables, so a caller can combine the fields that need no
// star values without touching the star fields.
const DiffForm::PairTable& tableOf(const PhySubConfig& sub, ListKind kind, bool starList) {
  const DiffForm::WeakFormTerms& t = sub.weakFormTerms;
  if (kind == ListKind::Jump)
    return starList ? t.pfc_facetNeed2ComputeJump_StarValues
                    : t.pfc_facetNeed2ComputeJump_NoStarValues;
  return starList ? t.pfc_facetNeed2ComputeAverage_StarValues
                  : t.pfc_facetNeed2ComputeAverage_NoStarValues;
}

// The first flag asks for the value and the second for its derivative. They are independent, so
// with both false nothing is computed.
void combineInFrame(PhyElementFields& frame, ListKind kind, const PhyFldC& key,
                    const FlagPair& flags) {
  if (kind == ListKind::Jump) {
    if (flags.first) frame.computeJumpValue(key);
    if (flags.second) frame.computeJumpDValue(key);
  } else {
    if (flags.first) frame.computeAverageValue(key);
    if (flags.second) frame.computeAverageDValue(key);
  }
}

bool contains(const std::vector<int>& list, int value) {
  for (int v : list)
    if (v == value) return true;
  return false;
}

// Two keys are the same field when both the field and the component type agree; one field with two
// component types counts as two entries.
bool contains(const std::vector<PhyFldC>& list, const PhyFldC& key) {
  for (const PhyFldC& k : list)
    if (k.phyF == key.phyF && k.cT == key.cT) return true;
  return false;
}

}  // namespace

namespace {

// One walk of the lists of one kind: each sub-configuration of the facet's physics once, each
// field of a list once per call.
void walkLists(PhyFieldVals& v, ListKind kind, int rT, const FlagPair& flags, intStage intS,
               const FacetCrdFlags& facetFlags, bool starList, std::vector<int>& subsSeen,
               std::vector<PhyFldC>& fieldsSeen) {
  // Both lists are members of the point, passed in to reuse their storage, so they must be emptied
  // here. Otherwise the no-star walk would hide sub-configurations and fields from the star walk
  // that follows it.
  subsSeen.clear();
  fieldsSeen.clear();
  const int normal = normalPartOf(facetFlags);
  for (int i = 0; i < v.cVal.numFElements; ++i)
    for (const PhyPhysics* p : physicsOf(v.peFacet[static_cast<std::size_t>(i)])) {
      // A sub-configuration present on both sides of the facet turns up once per side, but a jump
      // or average already spans the sides, so the second visit is skipped.
      if (contains(subsSeen, p->subConfigIndex)) continue;
      subsSeen.push_back(p->subConfigIndex);
      const PhySubConfig& sub = subConfigOf(*p);
      for (const PhyFldC& key : listAt(tableOf(sub, kind, starList), normal, intS, v.cellT.ct)) {
        if (contains(fieldsSeen, key)) continue;
        fieldsSeen.push_back(key);
        // rT picks the frames: 0 the global one alone, 1 the rotated one alone, and 2 both, since
        // it passes both tests.
        if (rT != 1) combineInFrame(v.cVal, kind, key, flags);
        if (rT != 0) combineInFrame(v.rVal, kind, key, flags);
      }
    }
}

}  // namespace

void PhyFieldVals::computeFacetJumps(int rT, const FlagPair& flags, intStage intS,
                                     const FacetCrdFlags& facetFlags, bool useNoStarList,
                                     bool useStarList) {
  if (useNoStarList)
    walkLists(*this, ListKind::Jump, rT, flags, intS, facetFlags, false, subConfigsSeen_,
              fieldsSeen_);
  if (useStarList)
    walkLists(*this, ListKind::Jump, rT, flags, intS, facetFlags, true, subConfigsSeen_,
              fieldsSeen_);
}

void PhyFieldVals::computeFacetAverages(int rT, const FlagPair& flags, intStage intS,
                                        const FacetCrdFlags& facetFlags, bool useNoStarList,
                                        bool useStarList) {
  if (useNoStarList)
    walkLists(*this, ListKind::Average, rT, flags, intS, facetFlags, false, subConfigsSeen_,
              fieldsSeen_);
  if (useStarList)
    walkLists(*this, ListKind::Average, rT, flags, intS, facetFlags, true, subConfigsSeen_,
              fieldsSeen_);
}

// ---- star values ----

void PhyFieldVals::computeAverageStarValues(ptCoords&, CellBasisValues&, int rT, intStage intS) {
  // The first facet element's patch alone decides which values and derivatives this stage needs,
  // for both sides.
  const PhyElementBase* first = peFacet.empty() ? nullptr : peFacet[0];
  if (first == nullptr || first->pPatch == nullptr)
    QB_FATAL("the average star values of a point need the patch of its first facet element\n");
  const ValDValReq pair = first->pPatch->getStageFlagPair(intS);
  FlagPair flags;
  flags.set(pair.value, pair.derivative);

  // A request for both frames is narrowed when every physics on the facet names the same one.
  // Answers 1 and 1 turn rT into 1, so the global frame is skipped; answers 0 and 1 differ, and rT
  // stays 2.
  if (rT == 2) {
    bool any = false, equal = true;
    int answer = 2;
    for (int i = 0; i < cVal.numFElements; ++i)
      for (const PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(i)])) {
        const int a = subConfigOf(*p).getStarValueCrdSys(2, crdFlags);
        if (!any) answer = a;
        else if (a != answer) equal = false;
        any = true;
      }
    if (any && equal) rT = answer;
  }

  // The averages have to exist before the loop below, which fills the facet slots from them.
  for (const PhyFldC& key : avePfCs) {
    if (rT != 1) combineInFrame(cVal, ListKind::Average, key, flags);
    if (rT != 0) combineInFrame(rVal, ListKind::Average, key, flags);
  }

  const int normal = normalPartOf(crdFlags);
  for (int i = 0; i < cVal.numFElements; ++i)
    for (const PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(i)])) {
      const PhySubConfig& sub = subConfigOf(*p);
      // Other star types are left to computeFacetStarValues, which in turn passes over
      // sub-configurations of average type unless Riemann values are forced.
      if (starTypeOf(sub, cellT.ct, intS) != starAve) continue;
      setFacetSlotFromAverage(i, listAt(sub.aveStarSources, normal, intS, cellT.ct),
                              listAt(sub.aveStarTargets, normal, intS, cellT.ct), flags, rT);
    }
}

bool PhyFieldVals::computeFacetStarValues(ptCoords& crds, CellBasisValues& basisShapes, int rT,
                                          intStage intS) {
  // Star values are computed once per point: bStar is set on success, and later calls return here
  // until it is cleared.
  if (bStar) return true;
  if (!avePfCs.empty()) {
    if (!validAve2Star)
      QB_FATAL("some physics have average fluxes as their Star values, but the interface is not "
               "suitable for average fluxes, refer to the conditions for validAve2Star!\n");
    computeAverageStarValues(crds, basisShapes, rT, intS);
  }
  const int ct = cellT.ct;
  const int starMode = (ct == boundaryT && bndryT == transmittingBndryT) ? 0 : 4;

  // The (side, physics) pairs of each sub-configuration, in increasing sub-configuration index
  // and, within one, in side order.
  starPairs_.clear();
  // A boundary facet uses its first side alone; the minimum also covers a point with no facet
  // elements.
  const int sides = ct == boundaryT ? std::min(cVal.numFElements, 1) : cVal.numFElements;
  for (int i = 0; i < sides; ++i) {
    const std::vector<PhyPhysics*>& list = physicsOf(peFacet[static_cast<std::size_t>(i)]);
    for (int j = 0; j < static_cast<int>(list.size()); ++j) {
      const StarPair pair{list[static_cast<std::size_t>(j)]->subConfigIndex, i, j};
      // Insertion from the back moves past strictly larger indices, so equal ones keep side order.
      // If side 0 has sub-configurations 2 and 5 and side 1 has 2, the result is (2, side 0), (2,
      // side 1), (5, side 0).
      std::size_t at = starPairs_.size();
      while (at > 0 && starPairs_[at - 1].subConfig > pair.subConfig) --at;
      starPairs_.insert(starPairs_.begin() + static_cast<std::ptrdiff_t>(at), pair);
    }
  }
  if (starPairs_.empty()) {
    bStar = true;
    return true;
  }

  const bool reaction = runHasReactionSet();
  std::size_t k = 0;
  while (k < starPairs_.size()) {
    std::size_t end = k;
    while (end < starPairs_.size() && starPairs_[end].subConfig == starPairs_[k].subConfig) ++end;
    const StarPair first = starPairs_[k];
    PhyPhysics* P = peFacet[static_cast<std::size_t>(first.side)]
                        ->physics[static_cast<std::size_t>(first.physics)];
    PhyPhysics* Q = nullptr;
    // A group of exactly two supplies the partner physics. Otherwise Q stays null, as on a
    // boundary or where the sub-configuration exists on one side alone.
    if (end - k == 2) {
      const StarPair second = starPairs_[k + 1];
      Q = peFacet[static_cast<std::size_t>(second.side)]
              ->physics[static_cast<std::size_t>(second.physics)];
    }
    // Advance before the checks below, because the continue for average star values would
    // otherwise revisit the same group forever.
    k = end;

    const PhySubConfig& sub = subConfigOf(*P);
    starFT t = starTypeOf(sub, ct, intS);
    // This override comes before the average test, so a sub-configuration of average type also
    // gets Riemann values when they are forced.
    if (starMode == 0 || bcForcesRiemannStar) t = starRiemann;
    if (t == starAve) continue;

    bool ok = true;
    if (reaction) {
      // A sub-configuration outside the reaction set has no star values of its own here.
      if (sub.hasExtraField()) {
        if (advDiffReactionStarValues == nullptr)
          QB_FATAL("the advection-diffusion-reaction star values are not available\n");
        FlagPair request;
        // Values are requested at every stage, derivatives in the assembly stage alone.
        request.set(true, intS == intSAssembly);
        ok = advDiffReactionStarValues(*this, 4, first.subConfig, crds, request);
        if (ok && sub.phyFT == pt_EM && intS >= intSAssembly) {
          if (emFacetReactionTerms == nullptr)
            QB_FATAL("the electromagnetic reaction terms of a facet are not available\n");
          emFacetReactionTerms(crds, basisShapes, *this, intS, rT);
        }
      }
    } else {
      // Called for its side effect: the entry exists, false if new, before the physics runs. An
      // entry that is true makes applyIncidentFieldsAfterStar skip this sub-configuration.
      starIncidentEntry(first.subConfig);
      ok = P->Compute_StarValues(crds, Q, *this, basisShapes, first.side, rT, intS, t, crdFlags);
    }
    // On failure bStar stays false, so the next call starts over from the averages.
    if (!ok) return false;
    // A callee may set bStar itself to declare the whole point finished; the remaining groups are
    // then skipped.
    if (bStar) return true;
  }
  bStar = true;
  return true;
}

// ---- incident-field corrections ----

namespace {

struct IncidentPair {
  compT base;
  compT incident;
};

// (Val, Inc), and in the post-solution stage of a run whose weak forms need the current
// divergence also (DT, IncDT).
int incidentPairs(intStage intS, IncidentPair (&pairs)[2]) {
  // Both pairs are filled every time; the returned count tells the caller how many to use.
  pairs[0] = {Val, Inc};
  pairs[1] = {DT, IncDT};
  return intS == intSPostSol && DiffForm::emCurrentDivergenceNeeded ? 2 : 1;
}

}  // namespace

bool PhyFieldVals::applyIncidentFieldsBeforeStar(ptCoords& crds, CellBasisValues& basisShapes,
                                                 const FlagPair& flags, int rT, intStage intS) {
  // Clearing first means that every early return leaves no marked side, and
  // applyIncidentFieldsAfterStar then does nothing for this point.
  incidentMarkedSides.clear();
  if (cellT.ct != interiorT) return false;
  PhyConfig& run = runConfig();
  if (!run.subConf.empty() && run.subConf[0]) {
    const IncidentWaveC* wave = incidentWaveOf(*run.subConf[0]);
    if (wave != nullptr && wave->incidentDisabled) return false;
  }
  if (run.cellDescriptorSet.empty()) return false;
  for (int n = 0; n < cVal.numFElements; ++n) {
    const GPDescriptor* d = crds.getGPDescriptor(n);
    if (d != nullptr && run.cellDescriptorSet.count(*d) != 0)
      incidentMarkedSides.push_back(n);
  }
  // The point lies on the incident-field interface when some but not all sides are marked. Of two
  // sides, marking just side 1 continues; marking neither or both clears the list and returns
  // false.
  if (incidentMarkedSides.empty() ||
      static_cast<int>(incidentMarkedSides.size()) == cVal.numFElements) {
    incidentMarkedSides.clear();
    return false;
  }

  IncidentPair pairs[2];
  const int count = incidentPairs(intS, pairs);
  const std::vector<compT> noFields;
  ValDValReq request;
  request.value = flags.first;
  request.derivative = flags.second;
  for (int n : incidentMarkedSides)
    for (PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(n)])) {
      const IncidentWaveC* wave = incidentWaveOf(subConfigOf(*p));
      if (wave == nullptr) continue;
      const int used = wave->incidentKind == 4 ? count : 1;
      for (int k = 0; k < used; ++k) {
        p->compareWithBase(crds, *this, basisShapes, request, n, rT, pairs[k].base,
                           pairs[k].incident);
        addIncidentFieldValues(*p, crds, *this, basisShapes, n, rT, pairs[k].base,
                               pairs[k].incident, noFields, 1);
      }
    }
  // True reports that the point is on the interface, even if no physics on the marked sides has an
  // incident wave.
  return true;
}

// Relies on the sides marked by applyIncidentFieldsBeforeStar for the same point, so it must run
// after that call and after the star values are computed.
void PhyFieldVals::applyIncidentFieldsAfterStar(ptCoords& crds, CellBasisValues& basisShapes,
                                                int rT, intStage intS) {
  IncidentPair pairs[2];
  const int count = incidentPairs(intS, pairs);
  // Indexed together with pairs: entry 0 corrects Star from (Val, Inc), entry 1 corrects StarDot
  // from (DT, IncDT). Reordering one without the other would correct the wrong field.
  static const std::vector<compT> lists[2] = {{Star}, {StarDot}};
  for (int n : incidentMarkedSides)
    for (PhyPhysics* p : physicsOf(peFacet[static_cast<std::size_t>(n)])) {
      const IncidentWaveC* wave = incidentWaveOf(subConfigOf(*p));
      // The null test comes first, so a physics without a wave creates no entry. A true entry
      // means the correction is not applied again.
      if (wave == nullptr || starIncidentEntry(p->subConfigIndex)) continue;
      const int used = wave->incidentKind == 4 ? count : 1;
      for (int k = 0; k < used; ++k)
        addIncidentFieldValues(*p, crds, *this, basisShapes, n, rT, pairs[k].base,
                               pairs[k].incident, lists[k], 0);
    }
}

}  // namespace qb
