// The field values of one point: set-up for a point of an integration cell, the stage queries
// (frames, request pair, sign of the time normal), the accessors by side and the scaled entries.
#include <algorithm>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "common/smallrecords.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/phyfldccombination.h"
#include "config/physubconfig.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

// ---- the advection-diffusion-reaction records ----

namespace {

// Null until a factory is set, and null again after a reset. While it is null, ensure() leaves the
// lists as they are.
PhyReactionRecordFactory gReactionRecordFactory = nullptr;

void clearReactionRecordFactory() { gReactionRecordFactory = nullptr; }

// Registers the clearing function with the process state, so a reset does not leave a factory from
// an earlier set-up in place.
const StateResetRegistrar kReactionRecordFactoryReset("reaction record factory",
                                                      StateScope::PerProcess,
                                                      &clearReactionRecordFactory);

// Deep copy in which a null record stays null at its own position, so index i means the same
// record in both lists. The two lists must be different objects, because clearing dst first would
// also empty the source.
void cloneList(const std::vector<std::unique_ptr<PhyReactionRecord>>& src,
               std::vector<std::unique_ptr<PhyReactionRecord>>& dst) {
  dst.clear();
  dst.reserve(src.size());
  for (const std::unique_ptr<PhyReactionRecord>& r : src)
    dst.push_back(r == nullptr ? nullptr : r->clone());
}

// Replaces the whole list with new records. It calls the factory without testing it and casts
// count to an unsigned size, so it relies on ensure() having ruled out a null factory and a count
// of zero or less.
void fillList(std::vector<std::unique_ptr<PhyReactionRecord>>& list, int count,
              PhyReactionRecordKind kind) {
  list.clear();
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) list.push_back(gReactionRecordFactory(kind));
}

}  // namespace

// Affects only records made from now on; lists already filled keep theirs. Passing null turns
// ensure() into a no-op.
void setReactionRecordFactory(PhyReactionRecordFactory factory) {
  gReactionRecordFactory = factory;
}

PhyReactionRecordFactory reactionRecordFactory() { return gReactionRecordFactory; }

// The lists hold unique_ptr elements, which cannot be copied, so each record is cloned and the two
// objects share none.
PhyReactionRecordLists::PhyReactionRecordLists(const PhyReactionRecordLists& src) {
  cloneList(src.interior, interior);
  cloneList(src.side0, side0);
  cloneList(src.side1, side1);
  cloneList(src.pairs, pairs);
}

PhyReactionRecordLists& PhyReactionRecordLists::operator=(const PhyReactionRecordLists& src) {
  if (this != &src) {
    // All cloning happens in the temporary before this object changes, so a clone that throws
    // leaves the old records in place. The second step has to pick a move assignment; resolving to
    // this operator again would recurse.
    PhyReactionRecordLists copy(src);
    *this = std::move(copy);
  }
  return *this;
}

// Keeps the present records and their contents when the count already matches. Otherwise all four
// lists are rebuilt: going from 2 to 3 discards the two old records instead of appending one.
void PhyReactionRecordLists::ensure(int count) {
  if (gReactionRecordFactory == nullptr || count <= 0 || size() == count) return;
  fillList(interior, count, PhyReactionRecordKind::side);
  fillList(side0, count, PhyReactionRecordKind::side);
  fillList(side1, count, PhyReactionRecordKind::side);
  fillList(pairs, count, PhyReactionRecordKind::pair);
}

// ---- set-up ----

namespace {

// The element of a link; the element class is the one implementation of its access interface.
PhyElementBase* elementOf(const IntCell2ElementInfo& link) {
  // The cast is unchecked at run time and passes a null link through as null, so callers have to
  // handle a missing element.
  return static_cast<PhyElementBase*>(link.peb);
}

// dst := the rows of src (a blitz assignment would not resize); the storage is kept when the
// shape stays.
void copyFrame(const std::vector<std::vector<double>>& src, blitz::Array<double, 2>& dst) {
  const int rows = static_cast<int>(src.size());
  // The first row sets the column count, and an empty source gives a 0 by 0 frame without touching
  // front().
  const int cols = rows == 0 ? 0 : static_cast<int>(src.front().size());
  if (dst.extent(0) != rows || dst.extent(1) != cols) dst.resize(rows, cols);
  for (int i = 0; i < rows; ++i) {
    // Each row is measured before it is read, so rows of 3, 3 and 2 entries fail at the third
    // instead of reading past its end.
    QB_CHECK(static_cast<int>(src[static_cast<std::size_t>(i)].size()) == cols,
             "the rows of a local frame differ in length\n");
    for (int j = 0; j < cols; ++j)
      dst(dst.lbound(0) + i, dst.lbound(1) + j) =
          src[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  }
}

}  // namespace

// Prepares this object for one point, in dependent steps: geometry, cell data, element links, then
// the storage whose sizes follow from the links. The object can be used for point after point,
// since arrays are resized only where their shape changes.
void PhyFieldVals::initForPoint(PhyIntCellBASE* cell, ptCoords* point) {
  if (point == nullptr)
    QB_FATAL("ptCoord must have been sent to the function, if under some circumstances "
             "legitimately this is not needed can uncomment this error and use the line below\n");
  if (cell == nullptr) QB_FATAL("the field values of a point need its integration cell\n");

  // A borrowed pointer: the point keeps ownership, so it must outlive the use of gProp here. Null
  // is accepted and means the point carries no geometry.
  gProp = point->gpi.get();
  if (gProp != nullptr) {
    // A few flags, mostly of the size already held: copied in place without the assignment call.
    const std::vector<int>& from = gProp->picFInfo.flags;
    if (crdFlags.flags.size() == from.size())
      std::copy(from.begin(), from.end(), crdFlags.flags.begin());
    else
      crdFlags.flags = from;
    crdFlags.index = gProp->picFInfo.index;
    copyFrame(gProp->localCoordBasis, localCoordBasis);
  } else {
    // Without geometry there is one zero flag per coordinate part and index -1, so the flags still
    // have a defined length.
    crdFlags.flags.assign(static_cast<std::size_t>(currentCoordinateFacts().numParts), 0);
    crdFlags.index = -1;
  }

  intCell = cell;
  cellT = cell->cellT;
  desc = cell->desc;
  const int n = cell->numFacetIntBase;
  // The count is checked against the links really held, because the loop below indexes facetsBase
  // with it.
  if (n < 0 || n > static_cast<int>(cell->facetsBase.size()))
    QB_FATAL("an integration cell names " + std::to_string(n) + " facet links and holds " +
             std::to_string(cell->facetsBase.size()) + "\n");
  // Inflow and boundary cells keep the data that no patch element owns in one more slot.
  const int t = cellT.ct == inflowT || cellT.ct == boundaryT ? n + 1 : n;

  peFacet.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    peFacet[static_cast<std::size_t>(i)] = elementOf(cell->facetsBase[static_cast<std::size_t>(i)].eh);
  // The interior link is followed only when the cell says it has an interior; otherwise peInterior
  // is null, which later code takes as "no interior".
  peInterior = cell->InteriorInt ? elementOf(cell->interiorIntBase.eh) : nullptr;
  const bool hasInterior = peInterior != nullptr;

  bndryT = cell->bndryT;
  if (bndryT == reflectionBndryT) {
    const blitz::Array<int, 1>& from = cell->reflectionVals;
    // The array is sized first because a blitz assignment does not resize, and both lower bounds
    // are added so the index bases may differ.
    if (reflectionVals.extent(0) != from.extent(0)) reflectionVals.resize(from.extent(0));
    for (int i = 0; i < from.extent(0); ++i)
      reflectionVals(reflectionVals.lbound(0) + i) = from(from.lbound(0) + i);
  }
  avePfCs = cell->avePfCs;
  validAve2Star = cell->validAve2Star;
  validRiemann2Star = cell->validRiemann2Star;
  simpleRiemann = cell->simpleRiemann;
  // These two start as false at each point, unlike the flags above, which are taken over from the
  // cell.
  bStar = false;
  bRiemann = false;

  // Inflow cells skip this block, so they get neither the flags per physics nor the storage of the
  // rotated frame.
  if (cellT.ct == interiorT || cellT.ct == boundaryT) {
    bPPRiemann.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const PhyElementBase* element = peFacet[static_cast<std::size_t>(i)];
      // A facet without an element gets an empty flag array, so the outer index still matches the
      // facet number.
      const int count = element == nullptr ? 0 : static_cast<int>(element->physics.size());
      blitz::Array<bool, 1>& flags = bPPRiemann[static_cast<std::size_t>(i)];
      if (flags.extent(0) != count) flags.resize(count);
      // A blitz resize leaves new entries undefined, so the fill is needed. Assigning the scalar
      // sets the whole array.
      if (count > 0) flags = false;
    }
    // The rotated values are set up only when the point has a local frame, whereas cVal below is
    // set up for every cell type.
    if (gProp != nullptr && gProp->hasLocalCoord) rVal.init(n, t, hasInterior);
  }
  cVal.init(n, t, hasInterior);

  const int lists = currentCoordinateFacts().fieldValueListCount;
  // Records are wanted only when the run has field value lists and the point has at least one
  // place for values, interior or facet.
  if (lists > 0 && (hasInterior || t > 0)) reactionRecords.ensure(lists);

  // The interior element decides the patch, and the first facet stands in when there is none. With
  // neither, or with a null first facet, pPatch is null and getStageComputeFlags stops for the
  // stages that ask the patch.
  const PhyElementBase* first = hasInterior ? peInterior : (n > 0 ? peFacet[0] : nullptr);
  pPatch = first == nullptr ? nullptr : first->pPatch;
}

// ---- stage queries ----

namespace {

// Returns a reference into the run configuration, valid only as long as that sub-configuration
// lives. The index is checked for range and for an empty entry before it is followed.
const DiffForm::WeakFormTerms& formTablesOf(const PhyPhysics& p) {
  if (phyConf == nullptr) QB_FATAL("the frames of a stage need the run configuration\n");
  const int index = p.subConfigIndex;
  if (index < 0 || index >= static_cast<int>(phyConf->subConf.size()) ||
      !phyConf->subConf[static_cast<std::size_t>(index)])
    QB_FATAL("sub-configuration " + std::to_string(index) + " of a physics is not one of the run's\n");
  return phyConf->subConf[static_cast<std::size_t>(index)]->weakFormTerms;
}

// A negative cell type marks a query for the interior and only changes the wording. Since the
// function never returns, callers can index right after their range test.
[[noreturn]] void noFrameEntry(const PhyPhysics& p, int intS, int cellType) {
  QB_FATAL("the weak form of sub-configuration " + std::to_string(p.subConfigIndex) +
           " has no frame for stage " + std::to_string(intS) +
           (cellType < 0 ? std::string(" of the interior") : " and cell type " + std::to_string(cellType)) +
           "\n");
}

// Interior frames are looked up by stage alone, while facetFrame needs the stage and then the cell
// type.
onOffT interiorFrame(const PhyPhysics& p, int intS) {
  const std::vector<int>& frames = formTablesOf(p).interiorCoordSystem;
  if (intS < 0 || intS >= static_cast<int>(frames.size())) noFrameEntry(p, intS, -1);
  return static_cast<onOffT>(frames[static_cast<std::size_t>(intS)]);
}

onOffT facetFrame(const PhyPhysics& p, int intS, int cellType) {
  const std::vector<std::vector<int>>& frames = formTablesOf(p).coordSystem;
  if (intS < 0 || intS >= static_cast<int>(frames.size()) || cellType < 0 ||
      cellType >= static_cast<int>(frames[static_cast<std::size_t>(intS)].size()))
    noFrameEntry(p, intS, cellType);
  return static_cast<onOffT>(frames[static_cast<std::size_t>(intS)][static_cast<std::size_t>(cellType)]);
}

// Guarantees a non-empty list with a first physics, which is what lets getRotationMode call
// front() on the result.
const std::vector<PhyPhysics*>& physicsOrStop(const PhyElementBase* element) {
  if (element == nullptr || element->physics.empty() || element->physics.front() == nullptr)
    QB_FATAL("the frames of a stage need an element with physics on the cell\n");
  return element->physics;
}

}  // namespace

// Merges the frames wanted by the physics of the interior and of the facets into one mode, and
// returns oo_partial as soon as combineOnOff reports true. The starting mode comes from the first
// physics found, interior before facet.
int PhyFieldVals::getRotationMode(int intS) const {
  const int ct = cellT.ct;
  onOffT mode = oo_off;
  if (peInterior != nullptr) {
    const std::vector<PhyPhysics*>& list = physicsOrStop(peInterior);
    mode = interiorFrame(*list.front(), intS);
    for (const PhyPhysics* p : list)
      if (combineOnOff(mode, interiorFrame(*p, intS))) return oo_partial;
  } else {
    if (peFacet.empty()) QB_FATAL("the frames of a stage need an element on the cell\n");
    mode = facetFrame(*physicsOrStop(peFacet.front()).front(), intS, ct);
  }
  // Once the mode is partial the facets cannot change the answer, so they are not visited.
  // Otherwise they are merged into the same running mode, so interior and facets are judged
  // together.
  if (mode != oo_partial) {
    const int facets = std::min(cVal.numFElements, static_cast<int>(peFacet.size()));
    for (int k = 0; k < facets; ++k)
      for (const PhyPhysics* p : physicsOrStop(peFacet[static_cast<std::size_t>(k)]))
        if (combineOnOff(mode, facetFrame(*p, intS, ct))) return oo_partial;
  }
  // The rotated frame is always filled from the Cartesian one, and a reflection works in the
  // local frame.
  if (mode == oo_on || (mode == oo_off && bndryT == reflectionBndryT)) return oo_partial;
  return mode;
}

// Stages 0, 2, 3 and 4 take their request from the patch. A different stage, such as 1, gets both
// value and derivative and needs no patch.
FlagPair PhyFieldVals::getStageComputeFlags(int intS) const {
  FlagPair flags;
  if (intS == 0 || intS == 2 || intS == 3 || intS == 4) {
    if (pPatch == nullptr) QB_FATAL("the request of a stage needs the patch of the point\n");
    const ValDValReq pair = pPatch->getStageFlagPair(intS);
    flags.set(pair.value, pair.derivative);
  } else {
    flags.set(true, true);
  }
  return flags;
}

int PhyFieldVals::getTimeNormalSign(int side) const {
  // Tested before the geometry, so a point with negligible time gets -1 even when gProp is null or
  // the side is out of range.
  if (crdFlags.isTimeNegligible()) return -1;
  if (gProp == nullptr || side < 0 || side >= static_cast<int>(gProp->facet_dForms.size()))
    QB_FATAL("the facet form of side " + std::to_string(side) + " is not available\n");
  // Only a strictly positive time component gives 1; zero counts with the negative ones and gives
  // 0.
  return gProp->facet_dForms[static_cast<std::size_t>(side)].getSdxTime() > 0.0 ? 1 : 0;
}

// ---- access ----

namespace {

[[noreturn]] void invalidIndex() { QB_FATAL("invalid e_Index!\n"); }
[[noreturn]] void invalidIndexSpaced() { QB_FATAL("invalid e_Index !\n"); }

// True only for real facet slots. The negative special indices fail here and have to be handled by
// the caller.
bool isSlot(const PhyElementFields& f, int e_Index) {
  return e_Index >= 0 && e_Index < static_cast<int>(f.eF.size());
}

}  // namespace

// Hands out pointers into this object without copying, so they are invalid once eF is resized or
// the object goes away. Jump and average have no interior dependency, so eDValDeI is not set for
// them and callers must rule those two out before following it.
PhyFieldsBlock PhyElementFields::atIndex(int e_Index) {
  PhyFieldsBlock block;
  if (e_Index == eInteriorI) {
    block.eVals = &eI.eVals;
    block.eDValDeI = &eI.eDValDeI;
    block.eDValDeF = &eI.eDValDeF;
  } else if (e_Index == eJumpI) {
    block.eVals = &delValF;
    block.eDValDeF = &DdelValF;
  } else if (e_Index == eAveI) {
    block.eVals = &aveValF;
    block.eDValDeF = &DaveValF;
  } else if (isSlot(*this, e_Index)) {
    PhySideFields& side = eF[static_cast<std::size_t>(e_Index)];
    block.eVals = &side.eVals;
    block.eDValDeI = &side.eDValDeI;
    block.eDValDeF = &side.eDValDeF;
  } else {
    invalidIndex();
  }
  return block;
}

// Meant for writing as well as reading, since the [] lookup also serves to create entries. Use
// findFieldValue to ask whether a key is there without adding it.
vTensor<double>& PhyElementFields::getFieldValue(const PhyFldC& key, int e_Index) {
  if (e_Index < eAveI || (e_Index >= 0 && !isSlot(*this, e_Index))) invalidIndexSpaced();
  return (*atIndex(e_Index).eVals)[key];
}

PhyFldCDValueMap& PhyElementFields::getDValueMap(int e_Index, int eDeFIndex) {
  // An eDeFIndex of -1 selects the dependency on the interior and 0 or more a facet set. Jump and
  // average are refused with -1 because they carry facet sets only.
  if (eDeFIndex < -1 || (eDeFIndex == -1 && (e_Index == eJumpI || e_Index == eAveI)))
    QB_FATAL("invalid eDeFIndex!\n");
  if (e_Index < eAveI) invalidIndex();
  const PhyFieldsBlock block = atIndex(e_Index);
  if (eDeFIndex == -1) return *block.eDValDeI;
  // The upper bound depends on the block chosen by e_Index, so it can be checked only after the
  // block is known.
  if (eDeFIndex >= static_cast<int>(block.eDValDeF->size())) QB_FATAL("invalid eDeFIndex!\n");
  return (*block.eDValDeF)[static_cast<std::size_t>(eDeFIndex)];
}

// Same index convention as getDValueMap, narrowed to one key. The interior dependency exists only
// for the interior and the facet slots, hence the separate test for -1.
dTensor& PhyElementFields::getFieldDValue(const PhyFldC& key, int e_Index, int eDeFIndex) {
  if (eDeFIndex == -1) {
    if (e_Index != eInteriorI && !isSlot(*this, e_Index)) invalidIndex();
    return (*atIndex(e_Index).eDValDeI)[key];
  }
  if (eDeFIndex < -1 || e_Index < eAveI || (e_Index >= 0 && !isSlot(*this, e_Index)))
    invalidIndexSpaced();
  std::vector<PhyFldCDValueMap>& sets = *atIndex(e_Index).eDValDeF;
  if (eDeFIndex >= static_cast<int>(sets.size())) invalidIndexSpaced();
  return sets[static_cast<std::size_t>(eDeFIndex)][key];
}

// Does not insert: a missing key gives null and false. An entry that exists but is empty still
// counts as found, which is stricter in presentIn.
bool PhyElementFields::findFieldValue(const PhyFldC& key, int e_Index, vTensor<double>*& found) {
  if (e_Index < eAveI || (e_Index >= 0 && !isSlot(*this, e_Index))) invalidIndexSpaced();
  PhyFldCValueMap& values = *atIndex(e_Index).eVals;
  const auto it = values.find(key);
  found = it == values.end() ? nullptr : &it->second;
  return found != nullptr;
}

// Here 0 means the Cartesian values and any other number the rotated ones. The frames argument of
// the scaling methods differs, as there a value other than 0 or 1 means both.
PhyFieldsBlock PhyFieldVals::getElementFields(int e_Index, int frame) {
  return (frame == 0 ? cVal : rVal).atIndex(e_Index);
}

vTensor<double>& PhyFieldVals::getFieldValue(phyF f, compT c, int e_Index, int frame) {
  return (frame == 0 ? cVal : rVal).getFieldValue(PhyFldC(f, c), e_Index);
}

dTensor& PhyFieldVals::getFieldDValue(phyF f, compT c, int e_Index, int eDeFIndex, int frame) {
  return (frame == 0 ? cVal : rVal).getFieldDValue(PhyFldC(f, c), e_Index, eDeFIndex);
}

// ---- scaled entries ----

namespace {

constexpr const char* kNotComputed = "value of the tensor field, fldTensor is not computed!\n";

// Calls apply(set, k) for every dependency set the derivatives of a scaled entry go to: k -1 the
// interior set, k >= 0 facet set k.
template <class Apply>
void forEachScaledSet(PhySideFields& side, int e_Index, bool singleDependency, Apply&& apply) {
  // With two facet sets, the full case visits -1, 0 and 1. With a single dependency, side 1 visits
  // only 1 and the interior only -1, so each side is derived by its own set alone.
  if (!singleDependency) {
    apply(-1);
    const int sets = std::min(side.numFElements, static_cast<int>(side.eDValDeF.size()));
    for (int k = 0; k < sets; ++k) apply(k);
    return;
  }
  if (e_Index == eInteriorI) {
    apply(-1);
  } else if (e_Index >= 0 && e_Index < static_cast<int>(side.eDValDeF.size())) {
    apply(e_Index);
  } else {
    QB_FATAL("invalid e_Index  sent to the function!n");
  }
}

// An entry that is present but empty counts as missing, so a slot created by a lookup and never
// filled is not used as a source.
const vTensor<double>* presentIn(const PhyFldCValueMap& values, const PhyFldC& key) {
  const auto it = values.find(key);
  return it == values.end() || it->second.isEmpty() ? nullptr : &it->second;
}

}  // namespace

// Writes target = x * source and, on request, the derivatives. As x is a plain number, it scales
// the derivative as it scales the value: x = 2 and a source of 3 give 6. The source value must be
// present even when only derivatives are requested.
void PhySideFields::setFieldValueScaled(const PhyFldC& target, double x, const PhyFldC& source,
                                        const FlagPair& request, int e_Index,
                                        bool singleDependency) {
  const vTensor<double>* value = presentIn(eVals, source);
  if (value == nullptr) {
    console() << "fldTensor\t" << source << "\n";
    QB_FATAL(kNotComputed);
  }
  if (request.first) eVals[target].setScaled(*value, x);
  if (!request.second) return;
  forEachScaledSet(*this, e_Index, singleDependency, [&](int k) {
    if (k < 0) scaledDValueInterior(target, x, source);
    else scaledDValueFacetDep(target, x, source, k);
  });
}

// Here the factor is itself a field, so its own derivatives count too. That is why the product
// helpers receive both keys, where the constant case passes only x and the source.
void PhySideFields::setFieldValueScaledByField(const PhyFldC& target, const PhyFldC& factor,
                                               const PhyFldC& source, const FlagPair& request,
                                               int e_Index, bool singleDependency) {
  const vTensor<double>* value = presentIn(eVals, source);
  if (value == nullptr) {
    console() << "fldTensor\t" << source << "\n";
    QB_FATAL(kNotComputed);
  }
  const vTensor<double>* f = presentIn(eVals, factor);
  if (f == nullptr) QB_FATAL(kNotComputed);
  // The factor is read with no indices, as a scalar, and multiplies the whole source tensor.
  if (request.first) eVals[target].setScaled(*value, (*f)());
  if (!request.second) return;
  forEachScaledSet(*this, e_Index, singleDependency, [&](int k) {
    if (k < 0) productDValueInterior(target, factor, source);
    else productDValueFacetDep(target, factor, source, k);
  });
}

namespace {

// Accepts the interior and existing facet slots. Jump and average are refused, as they have no
// PhySideFields of their own to scale in.
PhySideFields& scaledSide(PhyElementFields& f, int e_Index) {
  if (e_Index == eInteriorI) return f.eI;
  if (e_Index < 0 || e_Index >= static_cast<int>(f.eF.size()))
    QB_FATAL("invalid e_Index sent to the function!\n");
  return f.eF[static_cast<std::size_t>(e_Index)];
}

}  // namespace

void PhyElementFields::setFieldValueScaledAt(const PhyFldC& target, double x,
                                             const PhyFldC& source, const FlagPair& request,
                                             int e_Index, bool singleDependency) {
  scaledSide(*this, e_Index).setFieldValueScaled(target, x, source, request, e_Index,
                                                 singleDependency);
}

void PhyElementFields::setFieldValueScaledByFieldAt(const PhyFldC& target, const PhyFldC& factor,
                                                    const PhyFldC& source,
                                                    const FlagPair& request, int e_Index,
                                                    bool singleDependency) {
  scaledSide(*this, e_Index).setFieldValueScaledByField(target, factor, source, request, e_Index,
                                                        singleDependency);
}

// 0 writes only the Cartesian values, 1 only the rotated ones, and another value both. The source
// must be present in every frame written.
void PhyFieldVals::setFieldValueScaled(int frames, const PhyFldC& target, double x,
                                       const PhyFldC& source, const FlagPair& request,
                                       int e_Index, bool singleDependency) {
  if (frames != 1) cVal.setFieldValueScaledAt(target, x, source, request, e_Index, singleDependency);
  if (frames != 0) rVal.setFieldValueScaledAt(target, x, source, request, e_Index, singleDependency);
}

// Makes sure the factor is there, then stores factor times source under target. Only the factor is
// computed on demand; a source that is still missing stops the run in the scaling step.
void PhyFieldVals::computeIfMissing(ptCoords& crds, CellBasisValues& basisShapes,
                                    const PhyFldC& target, const PhyFldC& factor,
                                    const PhyFldC& source, const FlagPair& request, int e_Index,
                                    int frames, bool singleDependency) {
  if (e_Index == eJumpI || e_Index == eAveI)
    QB_FATAL("need to compute jump or average for pfcC, I'm not doing it now (need to add it to "
             "the code!\n");
  // The check uses the same frames, request and dependency as the product below, so a factor that
  // has its value but lacks a requested derivative should be computed again.
  if (!ComputedValDVal(factor, e_Index, frames, request, singleDependency)) {
    // Only a side with an element can compute the factor. On a boundary cell with n = 1, slot 1
    // has no peFacet entry, so its factor must be filled in beforehand.
    PhyElementBase* element = nullptr;
    if (e_Index == eInteriorI) element = peInterior;
    else if (e_Index >= 0 && e_Index < static_cast<int>(peFacet.size()))
      element = peFacet[static_cast<std::size_t>(e_Index)];
    else
      QB_FATAL("invalid e_Index!\n");
    if (element == nullptr)
      QB_FATAL("side " + std::to_string(e_Index) + " of the point has no element to compute " +
               "the factor\n");
    // Folds each value other than 0 and 1 into 2, matching the tests below, where such values
    // write both frames.
    const int rT = frames == 0 || frames == 1 ? frames : 2;
    // The element receives this object and puts the factor into it, so the call has to come before
    // the products that read the factor.
    element->computeFieldValue(crds, *this, basisShapes, e_Index, static_cast<compT>(factor.cT),
                               static_cast<phyF>(factor.phyF),
                               ValDValReq{request.first, request.second}, rT);
  }
  if (frames != 1)
    cVal.setFieldValueScaledByFieldAt(target, factor, source, request, e_Index, singleDependency);
  if (frames != 0)
    rVal.setFieldValueScaledByFieldAt(target, factor, source, request, e_Index, singleDependency);
}

// The same operation with the factor fixed to the Val component of pf_Rho; the caller still has to
// provide the source.
void PhyFieldVals::computeIfMissing_F7(ptCoords& crds, CellBasisValues& basisShapes,
                                       const PhyFldC& target, const PhyFldC& source,
                                       const FlagPair& request, int e_Index, int frames,
                                       bool singleDependency) {
  computeIfMissing(crds, basisShapes, target, PhyFldC(pf_Rho, Val), source, request, e_Index,
                   frames, singleDependency);
}

// ---- what the run configuration reaches ----

void installElementFieldsOperations() {
  // Starts from the operations already installed and replaces three of them, so the others
  // survive. This is a local copy, so nothing takes effect until it is handed back at the end.
  ElementFieldsOperations ops = elementFieldsOperations();
  // Returns a reference into the caller's fields, so changes made through it reach the stored
  // values. Index checks are left to atIndex.
  ops.valuesAt = [](PhyElementFields& fields, int e_Index) -> PhyFldCTensorMap& {
    return *fields.atIndex(e_Index).eVals;
  };
  ops.setDValueComponentCombination = [](PhyElementFields& fields, const PhyFldCComponent& target,
                                         const std::vector<PhyFldCComponent>& sources,
                                         const std::vector<double>& weights, int eDefault) {
    fields.setDValueComponentCombination(target, sources, weights, eDefault);
  };
  ops.setDValueComponentCombinationAcrossSides =
      [](PhyElementFields& fields, const PhyFldCComponent& target,
         const std::vector<PhyFldCComponent>& sources, const std::vector<double>& weights,
         int eDefault) {
        fields.setDValueComponentCombinationAcrossSides(target, sources, weights, eDefault);
      };
  setElementFieldsOperations(ops);
}

}  // namespace qb
