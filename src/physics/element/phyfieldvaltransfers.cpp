// Moving field values of a point between its blocks and between its two frames without computing
// them again. Moving means sharing: the target entry views the source's component storage, so a
// change in place is seen through both. Only rotated copies and transfers with added terms build
// new tensors.
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// An entry counts as present only when it holds components; the copies between frames skip the
// others quietly.
bool presentValue(const vTensor<double>& v) { return !v.isEmpty(); }
// A derivative set to zero has a state but no rows, and it still counts as present. Testing the
// tensor alone would drop it, and the target would keep its old derivative instead of becoming
// zero.
bool presentDValue(const dTensor& d) { return d.state != 0 || !d.tensor.isEmpty(); }

// target views source's components; an empty source stops in the tensor layer.
void shareValue(vTensor<double>& target, const vTensor<double>& source) {
  // This return comes before the null check, so an entry shared with itself is left as it is even
  // when it is empty.
  if (&target == &source) return;
  if (!source.data) QB_FATAL("(data == NULL)!\n");
  // Storage of another kind or tensor type cannot be pointed at the source, so it is dropped and
  // line by line rebuilt in the source's shape. Matching storage is kept and only made to view
  // other components.
  if (target.data && (target.data->kind() != source.data->kind() ||
                      target.tensorType != source.tensorType))
    target.clear();
  if (!target.data) target.setShapeLike(source);
  target.data->reference(source);
}

// target shares source's rows and limits; a source set to zero without rows passes its state.
void shareDValue(dTensor& target, const dTensor& source) {
  if (&target == &source) return;
  // The reset drops any rows left from an earlier transfer; state and limits are set after it so
  // that it cannot wipe them.
  if (source.tensor.isEmpty()) {
    target.reset();
    target.state = source.state;
    target.lims = source.lims;
    return;
  }
  target = source;
}

// A target must be the interior or a facet slot, since jump and average are kept per frame and not
// per side. Whether the slot exists is checked later, in sideAt.
void checkTarget(int e_IndexTarget) {
  if (e_IndexTarget == eJumpI || e_IndexTarget == eAveI)
    QB_FATAL("((e_IndexTarget == eJumpI) || (e_IndexTarget == eAveI)) do not directly correspond "
             "to elements and cannot transfer values from one ComputeType to the other!\n");
  if (e_IndexTarget < eInteriorI) QB_FATAL("invalid e_IndexTarget!\n");
}

// A base, unlike a target, may be the jump or the average, so only indices below eAveI are refused
// here.
void checkBase(int e_IndexBase) {
  if (e_IndexBase < eAveI) QB_FATAL("unknown e_IndexBase!\n");
}

void checkSameLength(std::size_t a, std::size_t b, const char* what) {
  if (a != b)
    QB_FATAL(std::string(what) + ": " + std::to_string(a) + " entries against " +
             std::to_string(b) + "\n");
}

// A facet slot the frame does not hold.
PhySideFields& sideAt(PhyElementFields& frame, int e_Index) {
  // The interior is kept outside eF, so it is picked out before the range check. Facets count from
  // 0: with two slots, 0 and 1 pass and 2 stops.
  if (e_Index == eInteriorI) return frame.eI;
  if (e_Index < 0 || static_cast<std::size_t>(e_Index) >= frame.eF.size())
    QB_FATAL("facet slot " + std::to_string(e_Index) + " is not set up in the field values (" +
             std::to_string(frame.eF.size()) + " slots)\n");
  return frame.eF[static_cast<std::size_t>(e_Index)];
}

// The returned map is the frame's own, so using [] on it with a new key adds an entry to the
// frame.
PhyFldCValueMap& valueBlock(PhyElementFields& frame, int e_Index) {
  if (e_Index == eJumpI) return frame.delValF;
  if (e_Index == eAveI) return frame.aveValF;
  return sideAt(frame, e_Index).eVals;
}

// Derivative set k of a block (facet element k), or null when the block has no such set.
PhyFldCDValueMap* facetSetOf(PhyElementFields& frame, int e_Index, int k) {
  // Null is returned only for a k outside the block's sets. A facet slot that is not set up still
  // stops in sideAt. The pointer leads into a vector, so it holds only until that vector is
  // resized.
  std::vector<PhyFldCDValueMap>* sets = nullptr;
  if (e_Index == eJumpI)
    sets = &frame.DdelValF;
  else if (e_Index == eAveI)
    sets = &frame.DaveValF;
  else
    sets = &sideAt(frame, e_Index).eDValDeF;
  if (k < 0 || static_cast<std::size_t>(k) >= sets->size()) return nullptr;
  return &(*sets)[static_cast<std::size_t>(k)];
}

const vTensor<double>& baseValue(PhyFldCValueMap& block, const PhyFldC& key) {
  // A missing entry is created empty, which the sharing then refuses.
  return block[key];
}

// The derivative sets shared from the base to the target block (steps shared by the plain
// transfer and the transfer with added terms).
void transferDerivatives(PhyElementFields& frame, const std::vector<PhyFldC>& base,
                         const std::vector<PhyFldC>& target, int e_IndexBase, int e_IndexTarget) {
  // Looking up the target side first makes a slot that is not set up stop the transfer even when
  // the base has no derivative to give.
  PhySideFields& to = sideAt(frame, e_IndexTarget);
  // Derivatives with respect to the interior element are kept per side, so a jump or average base
  // has none to pass and goes straight to the facet sets.
  if (frame.bInterior && e_IndexBase >= eInteriorI) {
    PhySideFields& from = sideAt(frame, e_IndexBase);
    for (std::size_t i = 0; i < base.size(); ++i) {
      // The use of find keeps a missing derivative from being created. It is skipped, and the
      // target keeps what it held, whereas a missing value stops the transfer.
      const auto it = from.eDValDeI.find(base[i]);
      if (it != from.eDValDeI.end() && presentDValue(it->second))
        shareDValue(to.eDValDeI[target[i]], it->second);
    }
  }
  for (int k = 0; k < frame.numFElements; ++k) {
    PhyFldCDValueMap* from = facetSetOf(frame, e_IndexBase, k);
    if (from == nullptr) continue;
    // The target set is looked up only once there is an entry to put in it. A target without set k
    // is therefore an error only if the base has something there.
    PhyFldCDValueMap* into = nullptr;
    for (std::size_t i = 0; i < base.size(); ++i) {
      const auto it = from->find(base[i]);
      if (it == from->end() || !presentDValue(it->second)) continue;
      if (into == nullptr) into = facetSetOf(frame, e_IndexTarget, k);
      if (into == nullptr)
        QB_FATAL("the target side has no derivative set for facet element " + std::to_string(k) +
                 "\n");
      shareDValue((*into)[target[i]], it->second);
    }
  }
}

}  // namespace

// ---- transfers within a frame ----

void PhyElementFields::Transfer_FldsC_Base_Target(const std::vector<PhyFldC>& base,
                                                  const std::vector<PhyFldC>& target,
                                                  int e_IndexBase, int e_IndexTarget,
                                                  const FlagPair& request) {
  // The lists are paired by position and worked through in order, so within one block a later pair
  // sees the result of an earlier one. With base {A, B} and target {B, C}, B first views A, and
  // then C views B, which by now means A's components.
  checkTarget(e_IndexTarget);
  checkBase(e_IndexBase);
  checkSameLength(base.size(), target.size(), "base and target field lists differ in length");
  // The first flag of a request asks for values and the second for derivatives; the two can be
  // moved separately.
  if (request.first) {
    PhyFldCValueMap& from = valueBlock(*this, e_IndexBase);
    PhyFldCValueMap& into = valueBlock(*this, e_IndexTarget);
    for (std::size_t i = 0; i < base.size(); ++i)
      shareValue(into[target[i]], baseValue(from, base[i]));
  }
  if (request.second) transferDerivatives(*this, base, target, e_IndexBase, e_IndexTarget);
}

// Moves one component instead of a whole entry. The value is copied as a number, while the
// derivative row is shared, so a later change to the base value is not followed by the target.
void PhyElementFields::Transfer_FldsC_Base_Target_Desc(const PhyFldCComponent& base,
                                                       const PhyFldCComponent& target,
                                                       const FlagPair& request) {
  checkTarget(target.e_Index);
  checkBase(base.e_Index);
  const PhyFldC from(base.phyF, base.cT);
  const PhyFldC into(target.phyF, target.cT);
  if (request.first) {
    vTensor<double>& source = valueBlock(*this, base.e_Index)[from];
    vTensor<double>& dest = valueBlock(*this, target.e_Index)[into];
    // One component cannot give the target its shape, so both entries must be set up beforehand.
    // The lookups above create missing entries empty, and this check then stops on them.
    if (source.isEmpty() || dest.isEmpty()) QB_FATAL("(data == NULL)!\n");
    // Only this component is written, but an entry that views the target's storage sees the new
    // number too.
    dest(target.index) = source(base.index);
  }
  if (!request.second) return;
  auto shareRow = [&](PhyFldCDValueMap& fromSet, PhyFldCDValueMap& intoSet) {
    // A missing or zero base derivative leaves the target's row untouched.
    const auto it = fromSet.find(from);
    if (it == fromSet.end() || !presentDValue(it->second)) return;
    if (it->second.tensor.isEmpty()) return; // a zero entry has no row to share
    dTensor& dest = intoSet[into];
    // The target derivative must already have its rows, because only one of them is pointed at the
    // base here.
    if (dest.tensor.isEmpty()) QB_FATAL("(data == NULL)!\n");
    dest.referenceAt(target.index.data(), it->second.tensor(base.index));
  };
  if (bInterior && base.e_Index >= eInteriorI)
    shareRow(sideAt(*this, base.e_Index).eDValDeI, sideAt(*this, target.e_Index).eDValDeI);
  for (int k = 0; k < numFElements; ++k) {
    PhyFldCDValueMap* fromSet = facetSetOf(*this, base.e_Index, k);
    PhyFldCDValueMap* intoSet = facetSetOf(*this, target.e_Index, k);
    // A set missing on either side is passed over, whereas the transfer of whole entries stops if
    // the target lacks a set that is needed.
    if (fromSet != nullptr && intoSet != nullptr) shareRow(*fromSet, *intoSet);
  }
}

// Sets each target value to the base value plus the sum of coefficient times added term, while the
// derivatives are those of the base alone. That holds only for added terms that do not depend on
// the element unknowns. With a base component of 5, terms 3 and 4 and coefficients {2, -1}, the
// target gets 5 + 6 - 4 = 7.
void PhyElementFields::Transfer_FldsC_Base_TargetOnlyReferenceShapes(
    const std::vector<PhyFldC>& base, const std::vector<std::vector<PhyFldC>>& addedTerms,
    const std::vector<PhyFldC>& target, int e_IndexBase, int e_IndexTarget, int e_IndexAddedTerms,
    const FlagPair& request, const std::vector<double>& coefficients) {
  // The added terms are read from the base's block below, so an index naming another block cannot
  // be honoured and is refused.
  if (e_IndexAddedTerms != e_IndexBase)
    QB_FATAL("update the function below. It assumes e_IndexAddedTerms to e_IndexBase");
  checkTarget(e_IndexTarget);
  checkBase(e_IndexBase);
  checkSameLength(base.size(), target.size(), "base and target field lists differ in length");
  // The outer list runs over the terms, one coefficient for each. Each inner list runs over the
  // fields, so addedTerms[j][i] belongs to base[i] and is scaled by coefficients[j].
  checkSameLength(addedTerms.size(), coefficients.size(),
                  "added-term lists and their coefficients differ in number");
  for (const std::vector<PhyFldC>& list : addedTerms)
    checkSameLength(list.size(), base.size(), "an added-term list and the base list differ in length");
  if (request.first) {
    PhyFldCValueMap& from = valueBlock(*this, e_IndexBase);
    PhyFldCValueMap& into = valueBlock(*this, e_IndexTarget);
    for (std::size_t i = 0; i < base.size(); ++i) {
      const vTensor<double>& source = baseValue(from, base[i]);
      if (source.isEmpty()) QB_FATAL("(data == NULL)!\n");
      vTensor<double>& dest = into[target[i]];
      // A copy in new storage: the target may have viewed another entry before.
      dest.clear();
      dest = source;
      for (std::size_t j = 0; j < addedTerms.size(); ++j) {
        const PhyFldC& term = addedTerms[j][i];
        // A field id of 0 marks a term that this field does not have. It keeps the inner lists as
        // long as the base list without adding anything.
        if (term.phyF == 0) continue;
        const vTensor<double>& added = baseValue(from, term);
        if (added.isEmpty()) QB_FATAL("(data == NULL)!\n");
        dest += coefficients[j] * added;
      }
    }
  }
  // The values above have their own storage, but the derivatives are still views of the base's
  // rows.
  if (request.second) transferDerivatives(*this, base, target, e_IndexBase, e_IndexTarget);
}

// Gives values only. A request for derivatives stops before anything is moved, because the terms'
// own derivatives would be left out of the result.
void PhyElementFields::Transfer_FldsC_Base_TargetAddedTerms(
    const std::vector<PhyFldC>& base, const std::vector<std::vector<PhyFldC>>& addedTerms,
    const std::vector<PhyFldC>& target, int e_IndexBase, int e_IndexTarget, int e_IndexAddedTerms,
    const FlagPair& request, const std::vector<double>& coefficients) {
  if (request.second)
    QB_FATAL("Function Transfer_FldsC_Base_TargetOnlyReferenceShapes is too limited as the shape "
             "of added terms is assumed to be zero (e.g. incident field in EM problem). From here "
             "on the function needs computation of shape. Need to have a more general "
             "implementation of the aforementioned function to enable evaluation of shapes in "
             "this more general function.\n");
  Transfer_FldsC_Base_TargetOnlyReferenceShapes(base, addedTerms, target, e_IndexBase,
                                                e_IndexTarget, e_IndexAddedTerms, request,
                                                coefficients);
}

// ---- transfers on the frames of a point ----

namespace {

template <class Op>
void onFrames(PhyFieldVals& values, int frames, Op&& op) {
  // Zero means the Cartesian frame only, 1 the rotated frame only, and any other number both, with
  // the Cartesian one first.
  if (frames != 1) op(values.cVal);
  if (frames != 0) op(values.rVal);
}

}  // namespace

// With both frames chosen, the same move is made inside each one. Nothing is rotated or passed
// from one frame to the other.
void PhyFieldVals::Transfer_FldsC_Base_Target(const std::vector<PhyFldC>& base,
                                              const std::vector<PhyFldC>& target, int e_IndexBase,
                                              int e_IndexTarget, const FlagPair& request,
                                              int frames) {
  onFrames(*this, frames, [&](PhyElementFields& frame) {
    frame.Transfer_FldsC_Base_Target(base, target, e_IndexBase, e_IndexTarget, request);
  });
}

void PhyFieldVals::Transfer_FldsC_Base_TargetSingle(const PhyFldC& base, const PhyFldC& target,
                                                    int e_IndexBase, int e_IndexTarget,
                                                    const FlagPair& request, int frames) {
  // One-entry lists kept between calls: the solid cells move a field this way at every point.
  // The keys are read before the lists are written, so a key may come from a list of this kind.
  const PhyFldC baseKey = base, targetKey = target;
  // Being thread_local, the lists are not overwritten by another thread during the transfer, and
  // assign reuses their memory from the second call on.
  thread_local std::vector<PhyFldC> baseList, targetList;
  baseList.assign(1, baseKey);
  targetList.assign(1, targetKey);
  Transfer_FldsC_Base_Target(baseList, targetList, e_IndexBase, e_IndexTarget, request, frames);
}

// One list serves as base and target, so each field keeps its key and only changes block.
void PhyFieldVals::Transfer_FldsC_Base_TargetSameFields(const std::vector<PhyFldC>& fields,
                                                        int e_IndexBase, int e_IndexTarget,
                                                        const FlagPair& request, int frames) {
  Transfer_FldsC_Base_Target(fields, fields, e_IndexBase, e_IndexTarget, request, frames);
}

void PhyFieldVals::Transfer_FldsC_Base_TargetOnlyReferenceShapes(
    const std::vector<PhyFldC>& base, const std::vector<std::vector<PhyFldC>>& addedTerms,
    const std::vector<PhyFldC>& target, int e_IndexBase, int e_IndexTarget, int e_IndexAddedTerms,
    const FlagPair& request, const std::vector<double>& coefficients, int frames) {
  onFrames(*this, frames, [&](PhyElementFields& frame) {
    frame.Transfer_FldsC_Base_TargetOnlyReferenceShapes(base, addedTerms, target, e_IndexBase,
                                                        e_IndexTarget, e_IndexAddedTerms, request,
                                                        coefficients);
  });
}

void PhyFieldVals::setFacetSlotFromAverage(int s, const std::vector<PhyFldC>& source,
                                           const std::vector<PhyFldC>& target,
                                           const FlagPair& request, int frames) {
  // The Cartesian frame's count decides for both frames. With no facet elements nothing is moved,
  // not even values, and the lists are not compared.
  if (cVal.numFElements == 0) return;
  checkSameLength(source.size(), target.size(), "average and slot field lists differ in length");
  onFrames(*this, frames, [&](PhyElementFields& frame) {
    PhySideFields& slot = sideAt(frame, s);
    if (request.first)
      for (std::size_t i = 0; i < source.size(); ++i)
        shareValue(slot.eVals[target[i]], baseValue(frame.aveValF, source[i]));
    // From here on every source field must have an average derivative for each facet element. The
    // general transfer would skip a missing one; here it stops the run.
    if (!request.second) return;
    for (int k = 0; k < frame.numFElements; ++k) {
      PhyFldCDValueMap* from = facetSetOf(frame, eAveI, k);
      PhyFldCDValueMap* into = facetSetOf(frame, s, k);
      for (std::size_t i = 0; i < source.size(); ++i) {
        const dTensor* found = nullptr;
        // A missing set and a missing entry both leave found null, so they end in the same
        // message. A derivative set to zero counts as found and is passed on.
        if (from != nullptr) {
          const auto it = from->find(source[i]);
          if (it != from->end() && presentDValue(it->second)) found = &it->second;
        }
        if (found == nullptr) QB_FATAL("the Shapes of the average values are not computed!\n");
        if (into == nullptr)
          QB_FATAL("facet slot " + std::to_string(s) + " has no derivative set for facet element " +
                   std::to_string(k) + "\n");
        shareDValue((*into)[target[i]], *found);
      }
    }
  });
}

// ---- copies between the frames ----

namespace {

// The local frame's matrix as rows, kept per thread so that repeated rotations reuse it.
const vTensorArray2<double>& rotationRows(const blitz::Array<double, 2>& basis) {
  // The caller gets a reference to this one array per thread, so the next call on the same thread
  // overwrites rows obtained earlier.
  thread_local vTensorArray2<double> rows;
  const int n = basis.extent(0), m = basis.extent(1);
  if (rows.extent(0) != n) rows.resize(n);
  for (int a = 0; a < n; ++a) {
    if (rows(a).extent(0) != m) rows(a).resize(m);
    // The basis may start at any index, while the rows count from 0. If both its lower bounds are
    // 1, rows(0)(1) takes basis(1, 2).
    for (int b = 0; b < m; ++b) rows(a)(b) = basis(a + basis.lbound(0), b + basis.lbound(1));
  }
  return rows;
}

// Two separate tensor objects can view the same components, so comparing the objects' addresses
// would not reveal the sharing.
bool sharesComponents(const vTensor<double>& a, const vTensor<double>& b) {
  return a.data && b.data && a.data->components() == b.data->components();
}

// One value from one frame into the other: rotated (forward) or rotated back with the rows R of
// the local frame, or shared (R null). A missing source copies nothing.
void copyValueAcross(const vTensor<double>& source, vTensor<double>& target,
                     const vTensorArray2<double>* rows, bool forward) {
  if (!presentValue(source)) return;
  if (rows == nullptr) {
    // Afterwards both frames view the same components, so a change in place in one frame shows in
    // the other.
    shareValue(target, source);
    return;
  }
  const vTensorArray2<double>& R = *rows;
  // An earlier copy without rotation may have left the target viewing the source. Rotating in
  // place would overwrite components that are still to be read, so the target lets go of them
  // first.
  if (sharesComponents(target, source)) target.clear();
  if (forward) {
    source.data->Rotate(target, R);
  } else {
    // RotateBack is called on the target's own storage, which must therefore exist in the source's
    // shape. Storage that already fits is reused.
    if (!target.sameShape(source)) {
      target.clear();
      target.setShapeLike(source);
    }
    target.data->RotateBack(source, R);
  }
}

// Fixes the direction and the choice between rotating and sharing once for a whole copy, so the
// entry methods need only maps and keys. It holds references to the frames and the basis and must
// not outlive the field values it was made from.
struct FrameCopy {
  PhyElementFields& from;
  PhyElementFields& into;
  bool rotate;   // rotate (or back) rather than share
  bool forward;  // Cartesian to rotated
  const blitz::Array<double, 2>& basis;
  // The rows of basis, built at the first rotation of this copy and used by the rest of its
  // entries (the per-thread rows that rotationRows fills; nothing else fills them meanwhile).
  mutable const vTensorArray2<double>* rows = nullptr;

  const vTensorArray2<double>* rowsOrNull() const {
    // Null rows are the sign to copyValueAcross that the value is to be shared.
    if (!rotate) return nullptr;
    if (rows == nullptr) rows = &rotationRows(basis);
    return rows;
  }

  void value(const vTensor<double>& source, vTensor<double>& target) const {
    // Presence is tested before the rows are asked for, so a copy that finds nothing never fills
    // the matrix.
    if (presentValue(source)) copyValueAcross(source, target, rowsOrNull(), forward);
  }

  void derivative(const dTensor& source, dTensor& target) const {
    if (!presentDValue(source)) return;
    if (!rotate) {
      // Sharing also carries over a derivative that is zero without rows.
      shareDValue(target, source);
      return;
    }
    const vTensorArray2<double>& R = *rowsOrNull();
    if (forward)
      source.Rotate(target, R);
    else
      target.RotateBack(source, R);
  }

  void valueEntry(PhyFldCValueMap& fromMap, PhyFldCValueMap& intoMap, const PhyFldC& key) const {
    const auto it = fromMap.find(key);
    // The target entry is created only after the source is known to be present, so a missing field
    // leaves both maps as they were.
    if (it != fromMap.end() && presentValue(it->second)) value(it->second, intoMap[key]);
  }

  void derivativeEntry(PhyFldCDValueMap& fromMap, PhyFldCDValueMap& intoMap,
                       const PhyFldC& key) const {
    const auto it = fromMap.find(key);
    if (it != fromMap.end() && presentDValue(it->second)) derivative(it->second, intoMap[key]);
  }

  void facetSets(std::vector<PhyFldCDValueMap>& fromSets, std::vector<PhyFldCDValueMap>& intoSets,
                 const PhyFldC& key) const {
    for (int k = 0; k < from.numFElements; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      // Fewer source sets than facet elements is no error; the loop just ends. A missing target
      // set stops the run, but only when there is a derivative to put in it.
      if (kk >= fromSets.size()) break;
      const auto it = fromSets[kk].find(key);
      if (it == fromSets[kk].end() || !presentDValue(it->second)) continue;
      if (kk >= intoSets.size())
        QB_FATAL("the target frame has no derivative set for facet element " +
                 std::to_string(k) + "\n");
      derivative(it->second, intoSets[kk][key]);
    }
  }

  // One field of block e_Index, as the block's rules say.
  void block(const PhyFldC& key, int e_Index, const FlagPair& request) const {
    if (e_Index == eInteriorI) {
      // A frame without an interior element makes the request a quiet no-op.
      if (!from.bInterior) return;
      if (request.first) valueEntry(from.eI.eVals, into.eI.eVals, key);
      if (request.second) {
        derivativeEntry(from.eI.eDValDeI, into.eI.eDValDeI, key);
        facetSets(from.eI.eDValDeF, into.eI.eDValDeF, key);
      }
    } else if (e_Index >= 0) {
      // The slot must be set up in both frames, even if the field turns out to be missing.
      PhySideFields& a = sideAt(from, e_Index);
      PhySideFields& b = sideAt(into, e_Index);
      if (request.first) valueEntry(a.eVals, b.eVals, key);
      if (request.second) {
        if (from.bInterior) derivativeEntry(a.eDValDeI, b.eDValDeI, key);
        facetSets(a.eDValDeF, b.eDValDeF, key);
      }
    } else if (e_Index == eJumpI || e_Index == eAveI) {
      // Jump and average have facet sets only, so there is no interior derivative to copy. An
      // index that matches none of the branches does nothing.
      const bool jump = e_Index == eJumpI;
      if (request.first)
        valueEntry(jump ? from.delValF : from.aveValF, jump ? into.delValF : into.aveValF, key);
      if (request.second)
        facetSets(jump ? from.DdelValF : from.DaveValF, jump ? into.DdelValF : into.DaveValF, key);
    }
  }
};

FrameCopy frameCopy(PhyFieldVals& values, bool forward, bool noRotation) {
  // Rotation needs an active local frame and a caller that has not switched it off. In all other
  // cases the frames share their entries.
  return FrameCopy{forward ? values.cVal : values.rVal, forward ? values.rVal : values.cVal,
                   values.localFrameActive() && !noRotation, forward, values.localCoordBasis};
}

}  // namespace

// Without geometry properties, or when they have no local coordinates, the copies between frames
// turn into sharing.
bool PhyFieldVals::localFrameActive() const { return gProp != nullptr && gProp->hasLocalCoord; }

void PhyFieldVals::copyCart2Rotated(phyF f, compT c, int e_Index, const FlagPair& request,
                                    bool noRotation) {
  frameCopy(*this, true, noRotation).block(PhyFldC(f, c), e_Index, request);
}

void PhyFieldVals::copyRotated2Cart(phyF f, compT c, int e_Index, const FlagPair& request,
                                    bool noRotation) {
  frameCopy(*this, false, noRotation).block(PhyFldC(f, c), e_Index, request);
}

void PhyFieldVals::copyCart2Rotated_FieldList(const std::vector<PhyFldC>& fields, int e_Index,
                                              const FlagPair& request, bool noRotation) {
  // An index below eInteriorI is ignored here without a message, while the one-field version hands
  // it on to block, which also handles jump and average.
  if (e_Index < eInteriorI) return;
  // One copy object serves the whole list, so the rotation rows are filled at most once however
  // many fields there are.
  const FrameCopy copy = frameCopy(*this, true, noRotation);
  for (const PhyFldC& key : fields) copy.block(key, e_Index, request);
}

void PhyFieldVals::copyRotated2Cart_FieldList(const std::vector<PhyFldC>& fields, int e_Index,
                                              const FlagPair& request, bool noRotation) {
  if (e_Index < eInteriorI) return;
  const FrameCopy copy = frameCopy(*this, false, noRotation);
  for (const PhyFldC& key : fields) copy.block(key, e_Index, request);
}

void PhyFieldVals::copyCart2Rotated_Facet(phyF f, compT c, int slot, const FlagPair& request,
                                          bool noRotation) {
  // A negative slot means there is nothing to copy and is not an error.
  if (slot < 0) return;
  copyCart2Rotated(f, c, slot, request, noRotation);
}

void PhyFieldVals::copyCart2Rotated_Facet(phyF f, compT c, const FlagPair& request,
                                          bool noRotation) {
  // Without a slot argument the copy is for slot 1, so both frames need at least two facet slots.
  copyCart2Rotated_Facet(f, c, 1, request, noRotation);
}

void PhyFieldVals::copyRotated2Cart_Facet(phyF f, compT c, int slot, const FlagPair& request,
                                          bool noRotation) {
  if (slot < 0) return;
  copyRotated2Cart(f, c, slot, request, noRotation);
}

void PhyFieldVals::copyRotated2Cart_Facet(phyF f, compT c, const FlagPair& request,
                                          bool noRotation) {
  copyRotated2Cart_Facet(f, c, 1, request, noRotation);
}

// Copies the value alone, without derivatives. The slot must exist in both frames, but a missing
// key copies nothing.
void PhyFieldVals::copyCart2Rotated_FacetValue(const PhyFldC& key, int slot, bool noRotation) {
  const FrameCopy copy = frameCopy(*this, true, noRotation);
  copy.valueEntry(sideAt(cVal, slot).eVals, sideAt(rVal, slot).eVals, key);
}

void PhyFieldVals::copyRotated2Cart_FacetValue(const PhyFldC& key, int slot, bool noRotation) {
  const FrameCopy copy = frameCopy(*this, false, noRotation);
  copy.valueEntry(sideAt(rVal, slot).eVals, sideAt(cVal, slot).eVals, key);
}

namespace {

// For callers that name one facet element directly: a set that is not there stops the run instead
// of being skipped.
PhyFldCDValueMap& facetSetOrStop(PhyElementFields& frame, int slot, int k) {
  PhyFldCDValueMap* set = facetSetOf(frame, slot, k);
  if (set == nullptr)
    QB_FATAL("facet slot " + std::to_string(slot) + " has no derivative set for facet element " +
             std::to_string(k) + "\n");
  return *set;
}

}  // namespace

void PhyFieldVals::copyCart2Rotated_FacetDVal(const PhyFldC& key, int slot, int k,
                                              bool noRotation) {
  const FrameCopy copy = frameCopy(*this, true, noRotation);
  // Both sets are fetched before the key is looked up, so a missing set stops the run even when
  // the field has no derivative to copy.
  copy.derivativeEntry(facetSetOrStop(cVal, slot, k), facetSetOrStop(rVal, slot, k), key);
}

void PhyFieldVals::copyRotated2Cart_FacetDVal(const PhyFldC& key, int slot, int k,
                                              bool noRotation) {
  const FrameCopy copy = frameCopy(*this, false, noRotation);
  copy.derivativeEntry(facetSetOrStop(rVal, slot, k), facetSetOrStop(cVal, slot, k), key);
}

void PhyFieldVals::copyCart2Rotated_InteriorValue(const PhyFldC& key, bool noRotation) {
  // Whether the frame has an interior element is not asked here, unlike in block; an absent key is
  // simply skipped.
  frameCopy(*this, true, noRotation).valueEntry(cVal.eI.eVals, rVal.eI.eVals, key);
}

void PhyFieldVals::copyRotated2Cart_InteriorValue(const PhyFldC& key, bool noRotation) {
  frameCopy(*this, false, noRotation).valueEntry(rVal.eI.eVals, cVal.eI.eVals, key);
}

void PhyFieldVals::copyCart2Rotated_InteriorDVal(const PhyFldC& key, bool noRotation) {
  // Covers only the derivative with respect to the interior element. The interior's facet sets are
  // copied by block.
  frameCopy(*this, true, noRotation).derivativeEntry(cVal.eI.eDValDeI, rVal.eI.eDValDeI, key);
}

void PhyFieldVals::copyRotated2Cart_InteriorDVal(const PhyFldC& key, bool noRotation) {
  frameCopy(*this, false, noRotation).derivativeEntry(rVal.eI.eDValDeI, cVal.eI.eDValDeI, key);
}

// Serves tensors that the caller holds outside the frames' maps. Without rotation the target
// becomes a view of the source, so a later change in place to the target also alters the source.
void PhyFieldVals::copyCart2RotatedValue(const vTensor<double>& source, vTensor<double>& target,
                                         bool noRotation) const {
  if (!presentValue(source)) return;
  const bool rotate = localFrameActive() && !noRotation;
  copyValueAcross(source, target, rotate ? &rotationRows(localCoordBasis) : nullptr, true);
}

void PhyFieldVals::copyRotated2CartValue(const vTensor<double>& source, vTensor<double>& target,
                                         bool noRotation) const {
  if (!presentValue(source)) return;
  const bool rotate = localFrameActive() && !noRotation;
  // The rows are filled anew on each call, so for many fields the list versions do less work.
  copyValueAcross(source, target, rotate ? &rotationRows(localCoordBasis) : nullptr, false);
}

// Makes the sharing available outside this file under the same rules: a null source stops the run,
// and sharing an entry with itself does nothing.
void shareFieldValue(vTensor<double>& target, const vTensor<double>& source) {
  shareValue(target, source);
}

}  // namespace qb
