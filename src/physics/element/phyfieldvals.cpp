/*
 * Stores the values and derivatives of physics fields at one point and answers which of them are
 * already computed. A point holder keeps two frames, cVal and rVal; each frame has an interior
 * side, a list of facet sides, and jump and average maps, all keyed by field and component type.
 * init empties the maps for a new point, the presence queries then say what is still missing, and
 * the look-ups hand back pointers to the live entries. Copies duplicate tensor storage, because
 * plain copies of the tensor and array types share it. Text output, a tolerance comparison of two
 * value maps and a run-wide minimum and maximum serve checking.
 */
#include "physics/element/phyfieldvals.h"

#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/coordinatefacts.h"
#include "common/commonfunctions.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalsscratch.h"

namespace qb {

// ---- map text ----

namespace {

// The caller supplies only how one value is written; the size line, the key arrows and the line
// breaks come from here, so value maps and derivative maps keep the same text layout.
template <class Map, class Write>
std::ostream& writeKeyedMap(std::ostream& out, const Map& values, Write&& writeValue) {
  out << "\nsz\t" << values.size() << "\n";
  for (const auto& entry : values) {
    out << entry.first << " -> \n\t";
    writeValue(entry.second);
    out << "\n";
  }
  return out;
}

// A derivative tensor with its own rows and limits (copying a dTensor shares them).
dTensor ownedCopy(const dTensor& src) {
  // Starting from a default dTensor rather than from a copy of src is what separates the storage:
  // a copy would already share the rows that the assignments below write.
  dTensor copy;
  copy.state = src.state;
  if (!src.tensor.isEmpty()) copy.tensor = src.tensor;  // assignment copies every row's entries
  // Blitz assignment copies element by element and does not resize its target, so the shape has to
  // be set before the limits are assigned.
  copy.lims.resize(src.lims.shape());
  copy.lims = src.lims;
  return copy;
}

// Copying the map itself would copy each dTensor and so share its rows; rebuilding it entry by
// entry gives every key its own tensor.
PhyFldCDValueMap ownedCopy(const PhyFldCDValueMap& src) {
  PhyFldCDValueMap copy;
  for (const auto& entry : src) copy.emplace(entry.first, ownedCopy(entry.second));
  return copy;
}

// The order of the sets is kept, since a set's position is the facet index it is looked up by.
std::vector<PhyFldCDValueMap> ownedCopy(const std::vector<PhyFldCDValueMap>& src) {
  std::vector<PhyFldCDValueMap> copy;
  copy.reserve(src.size());
  for (const PhyFldCDValueMap& map : src) copy.push_back(ownedCopy(map));
  return copy;
}

// The Blitz copy constructor makes a second view of the same data. copy() allocates new storage
// and reference() binds the result to it; an empty source gives a default, empty array.
template <class T, int N>
blitz::Array<T, N> ownedCopy(const blitz::Array<T, N>& src) {
  blitz::Array<T, N> copy;
  if (src.numElements() > 0) copy.reference(src.copy());
  return copy;
}

}  // namespace

// An empty tensor is written as a fixed word, so a key that is present without a value can still
// be told apart in the text.
std::ostream& operator<<(std::ostream& out, const PhyFldCValueMap& values) {
  return writeKeyedMap(out, values, [&out](const vTensor<double>& t) {
    if (t.isEmpty()) out << "NULLTENSOR";
    else out << t;
  });
}

std::ostream& operator<<(std::ostream& out, const PhyFldCDValueMap& values) {
  return writeKeyedMap(out, values, [&out](const dTensor& t) { out << t; });
}

// ---- comparing and printing one key of a value map ----

namespace {

// Kept for the whole run, across calls of printFieldValueMap, so the extremes cover all the points
// printed since the last reset.
struct FieldValueMapState {
  FieldValueMapExtremes extremes;
  bool debugLines = false;
};

// A function-local static is built on first use, so this also works when called during the static
// initialisation of another source file.
FieldValueMapState& fieldValueMapState() {
  static FieldValueMapState state;
  return state;
}

// Assigning a fresh object restores the extremes and also switches the debug lines off, so the
// switch has to be set again after a reset.
void resetFieldValueMapState() { fieldValueMapState() = FieldValueMapState(); }

const StateResetRegistrar kFieldValueMapReset("field-value map extremes", StateScope::PerRun,
                                              &resetFieldValueMapState);

// Ends with a tab and no line break: the callers append the components to the same line.
void writeKeyNames(const PhyFldC& key, std::ostream& out) {
  std::string field, type;
  getPhyFName(key.phyF, field, 1);
  compTName(type, key.cT);
  out << field << ' ' << type << '\t';
}

// Gives zero for an empty tensor without asking it for its component count, so loops over the
// components simply do not run.
int componentCount(const vTensor<double>& t) { return t.isEmpty() ? 0 : t.numComponents(); }

}  // namespace

// Compares the components that F holds for key with those of P, and returns true when all are
// close within tolerance. P may hold more components than F: with 2 in F and 3 in P, the third is
// never looked at. An empty tensor in F therefore compares as equal. The key must be in both maps;
// otherwise both are written to the console and the run stops.
bool compareFieldValueMaps(const PhyFldC& key, const PhyFldCValueMap& F, const PhyFldCValueMap& P,
                           double tolerance, std::ostream& out, bool print) {
  const auto iterF = F.find(key);
  const auto iterP = P.find(key);
  if (iterF == F.end() || iterP == P.end()) {
    console() << "mapF\n" << F << '\n' << "mapP\n" << P << '\n' << "pfc\t" << key << '\n';
    QB_FATAL("((iterF == mapF.end()) || (iterP == mapP.end()))!\n");
  }
  const vTensor<double>& f = iterF->second;
  const vTensor<double>& p = iterP->second;
  const int n = componentCount(f);
  const int np = componentCount(p);
  // Indexing p below runs up to n, so a shorter P would be read past its end: 1 component in P
  // against 3 in F stops here.
  if (np < n) {
    std::ostringstream message;
    message << "compareFieldValueMaps: the computed tensor of " << key << " has " << np
            << " components, the supplied one " << n << "\n";
    QB_FATAL(message.str());
  }
  if (print) writeKeyNames(key, out);
  // The loop goes on after a mismatch, so the printed row shows every component, with XX behind
  // each one that disagrees.
  bool all = true;
  for (int i = 0; i < n; ++i) {
    const double a = f[i], b = p[i];
    const bool agree = areClose(a, b, tolerance);
    all = all && agree;
    if (print) {
      out << "| " << a << " | " << b;
      if (!agree) out << " XX";
      out << " |\t";
    }
  }
  return all;
}

// Writes the components of one key on the current line, without ending it. For keys matching (19,
// 0) it also updates the run-wide extremes, so printing has a side effect that
// fieldValueMapExtremes() later reports. A key that is not in the map stops the run.
void printFieldValueMap(const PhyFldC& key, const PhyFldCValueMap& F, std::ostream& out) {
  const auto iterF = F.find(key);
  if (iterF == F.end()) QB_FATAL("(iterF == mapF.end())!\n");
  writeKeyNames(key, out);
  const vTensor<double>& f = iterF->second;
  const bool kappa = key.matches(19, 0);
  FieldValueMapState& state = fieldValueMapState();
  FieldValueMapExtremes& e = state.extremes;
  const int n = componentCount(f);
  for (int i = 0; i < n; ++i) {
    const double x = f[i];
    if (kappa) {
      // Both tests are plain comparisons, which are false for NaN: such a value is counted and
      // printed but leaves the minimum and maximum alone.
      if (x < e.minimum) {
        e.minimum = x;
        if (state.debugLines) console() << "m\t" << x << '\n';
      }
      if (x > e.maximum) {
        e.maximum = x;
        if (state.debugLines) console() << "M\t" << x << '\n';
      }
      // The increment stands left of the &&, so counting goes on with debug lines off. The old
      // count is tested: at 200 the running extremes are written and the count becomes 201, and
      // the next line comes at 300.
      if (e.count++ % 100 == 0 && state.debugLines)
        console() << "m\t" << e.minimum << '\t' << "M\t" << e.maximum << '\n';
    }
    out << x << '\t';
  }
}

// Refers to the live state rather than a snapshot: later prints and the per-run reset change what
// the caller sees.
const FieldValueMapExtremes& fieldValueMapExtremes() { return fieldValueMapState().extremes; }

void setFieldValueMapDebugLines(bool on) { fieldValueMapState().debugLines = on; }

// ---- sides and frames ----

namespace {

// Emptying a map that holds nothing changes nothing: it is skipped.
template <class Map>
inline void emptyMap(Map& map) {
  if (!map.empty()) map.clear();
}

}  // namespace

// The value map is copied directly, while both derivative maps go through ownedCopy, so writing a
// derivative in the copy cannot alter the source.
PhySideFields::PhySideFields(const PhySideFields& src)
    : eVals(src.eVals), eDValDeI(ownedCopy(src.eDValDeI)), eDValDeF(ownedCopy(src.eDValDeF)),
      numFElements(src.numFElements) {}

// The full copy is made before anything here changes, so an exception while copying leaves this
// side as it was. The move then takes over the copy's storage.
PhySideFields& PhySideFields::operator=(const PhySideFields& src) {
  if (this != &src) {
    PhySideFields copy(src);
    *this = std::move(copy);
  }
  return *this;
}

// Prepares the side for a new point with n facet elements and t facet slots. The list of
// derivative sets gets t entries, not n; numFElements is only recorded. Capacity from the last
// point is reused.
void PhySideFields::init(int n, int t) {
  QB_CHECK(n >= 0 && t >= 0, "negative facet count for field values\n");
  numFElements = n;
  // Called at every point: many maps are empty already, and clearing one is a call.
  emptyMap(eVals);
  emptyMap(eDValDeI);
  // Resizing only on a change keeps the existing map objects; the loop below then empties those
  // that still hold entries.
  if (eDValDeF.size() != static_cast<std::size_t>(t)) eDValDeF.resize(t);
  // A derivative left by an earlier point would count as present and never be recomputed.
  for (PhyFldCDValueMap& set : eDValDeF) emptyMap(set);
}

// Sides copy themselves deeply through their own constructor, and the jump and average derivatives
// go through ownedCopy. scratch_ is left out: it is working storage, and a copy makes its own when
// scratch() is first called.
PhyElementFields::PhyElementFields(const PhyElementFields& src)
    : eI(src.eI), eF(src.eF), bInterior(src.bInterior), delValF(src.delValF),
      DdelValF(ownedCopy(src.DdelValF)), aveValF(src.aveValF), DaveValF(ownedCopy(src.DaveValF)),
      numFTotal(src.numFTotal), numFElements(src.numFElements) {
  // Each holder is cloned, so scaling flags set in the copy do not reach the source. A null holder
  // stays null at the same index.
  auxTensorHolders.reserve(src.auxTensorHolders.size());
  for (const std::unique_ptr<PhyAuxTensorHolder>& holder : src.auxTensorHolders)
    auxTensorHolders.push_back(holder ? std::make_unique<PhyAuxTensorHolder>(*holder) : nullptr);
}

// The special members are defined here, where the types held through unique_ptr are complete, as
// destroying them requires.
PhyElementFields::PhyElementFields() = default;
PhyElementFields::PhyElementFields(PhyElementFields&&) noexcept = default;
PhyElementFields& PhyElementFields::operator=(PhyElementFields&&) noexcept = default;
PhyElementFields::~PhyElementFields() = default;

// Created on first use, so frames that never combine sides do not pay for it. The reference stays
// valid until the frame is destroyed or assigned to.
PhyElementFields::CombinationScratch& PhyElementFields::scratch() {
  if (!scratch_) scratch_ = std::make_unique<CombinationScratch>();
  return *scratch_;
}

// Exactly two holders are expected. A list that already has two is left untouched, flags included;
// with any other length both are replaced by new ones, which invalidates references to the old
// holders.
void PhyElementFields::ensureAuxTensorHolders() {
  if (auxTensorHolders.size() == 2) return;
  auxTensorHolders.resize(2);
  for (std::unique_ptr<PhyAuxTensorHolder>& holder : auxTensorHolders)
    holder = std::make_unique<PhyAuxTensorHolder>();
}

PhyElementFields& PhyElementFields::operator=(const PhyElementFields& src) {
  if (this != &src) {
    PhyElementFields copy(src);
    *this = std::move(copy);
  }
  return *this;
}

// Readies the frame for a new point: n facet elements contribute derivatives, t facet slots exist,
// and b says whether there is an interior element. Run it before filling any map, since it empties
// them all. Pointers obtained earlier from lookupValDVal must not be used afterwards.
void PhyElementFields::init(int n, int t, bool b) {
  QB_CHECK(n >= 0 && t >= 0, "negative facet count for field values\n");
  numFElements = n;
  numFTotal = t;
  bInterior = b;
  eI.init(n, t);
  if (eF.size() != static_cast<std::size_t>(t)) eF.resize(t);
  for (PhySideFields& side : eF) side.init(n, t);
  // Jumps and averages need facets. With t equal to 0 their derivative lists keep the length they
  // had, and the loops below only empty the sets.
  if (t != 0) {
    if (DdelValF.size() != static_cast<std::size_t>(n)) DdelValF.resize(n);
    if (DaveValF.size() != static_cast<std::size_t>(n)) DaveValF.resize(n);
  }
  emptyMap(delValF);
  emptyMap(aveValF);
  for (PhyFldCDValueMap& set : DdelValF) emptyMap(set);
  for (PhyFldCDValueMap& set : DaveValF) emptyMap(set);
  // The material tensors of the new point are unscaled again: a factor applied at the last point
  // must be applied anew.
  for (std::unique_ptr<PhyAuxTensorHolder>& holder : auxTensorHolders)
    if (holder) holder->flag = false;
}

// ---- presence queries ----

namespace {

// A derivative entry counts once it was set (zero or full) or holds a tensor.
bool isPresentDValue(const dTensor& d) { return d.state != 0 || !d.tensor.isEmpty(); }

// The present entry of key in map, or null; never inserts.
template <class Map>
inline auto presentDValue(Map& map, const PhyFldC& key) -> decltype(&map.begin()->second) {
  const auto it = map.find(key);
  // A key alone is not enough: an entry with state 0 and no tensor counts as absent, so its
  // derivative will be asked for again.
  if (it == map.end() || !isPresentDValue(it->second)) return nullptr;
  return &it->second;
}

// The present value entry of key in map (held and not an empty tensor), or null; never inserts.
template <class Map>
inline auto presentValue(Map& map, const PhyFldC& key) -> decltype(&map.begin()->second) {
  const auto it = map.find(key);
  if (it == map.end() || it->second.isEmpty()) return nullptr;
  return &it->second;
}

// Set k of a side's facet-dependency list, or null when the list has no set k.
template <class Sets>
auto facetSet(Sets& sets, int k) -> decltype(&sets.front()) {
  // Debug builds report a negative index. Otherwise the test below treats it like one past the
  // end, and the caller sees the derivative as absent.
  QB_DEBUG_CHECK(k >= 0, "negative facet element index\n");
  if (k < 0 || static_cast<std::size_t>(k) >= sets.size()) return nullptr;
  return &sets[static_cast<std::size_t>(k)];
}

// Side may be const or not, so one body serves both overloads, and the entry pointer takes its
// constness from the side. When found is given it is always written, with null for an absent
// entry, so no stale pointer survives.
template <class Side, class Found>
inline bool facetDep(Side& side, const PhyFldC& key, int k, Found** found) {
  auto* set = facetSet(side.eDValDeF, k);
  auto* entry = set == nullptr ? nullptr : presentDValue(*set, key);
  if (found != nullptr) *found = entry;
  return entry != nullptr;
}

template <class Side, class Found>
inline bool interiorDep(Side& side, const PhyFldC& key, Found** found) {
  auto* entry = presentDValue(side.eDValDeI, key);
  if (found != nullptr) *found = entry;
  return entry != nullptr;
}

// No entry wanted back.
const dTensor** const kNoEntry = nullptr;

// A jump or average derivative: a scalar field's row counts once its range is set; any other
// field's entry as a side's does.
bool hasBlockDValue(const std::vector<PhyFldCDValueMap>& sets, int j, const PhyFldC& key) {
  // A list shorter than j is not an error here: it means that the derivative for that facet
  // element is not there yet.
  const PhyFldCDValueMap* set = facetSet(sets, j);
  if (set == nullptr) return false;
  const auto it = set->find(key);
  if (it == set->end()) return false;
  const dTensor& d = it->second;
  // For a scalar field the state is not consulted: a row whose range ends at 0 is absent even if
  // its tensor is allocated, while one ending at 4 is present.
  if (!d.tensor.isEmpty() && d.tensor.data->kind() == vTensorKind::scalar)
    return d.tensor().end() != 0;
  return isPresentDValue(d);
}

}  // namespace

bool PhySideFields::hasDValueInterior(const PhyFldC& key, const dTensor** found) const {
  return interiorDep(*this, key, found);
}
bool PhySideFields::hasDValueInterior(const PhyFldC& key, dTensor** found) {
  return interiorDep(*this, key, found);
}
bool PhySideFields::hasDValueFacetDep(const PhyFldC& key, int k, const dTensor** found) const {
  return facetDep(*this, key, k, found);
}
bool PhySideFields::hasDValueFacetDep(const PhyFldC& key, int k, dTensor** found) {
  return facetDep(*this, key, k, found);
}
// The ByIds forms build the key from the two numbers and then follow the same path as the key
// forms.
bool PhySideFields::hasDValueInteriorByIds(int phyF, int cT, const dTensor** found) const {
  return interiorDep(*this, PhyFldC(phyF, cT), found);
}
bool PhySideFields::hasDValueInteriorByIds(int phyF, int cT, dTensor** found) {
  return interiorDep(*this, PhyFldC(phyF, cT), found);
}
bool PhySideFields::hasDValueFacetDepByIds(int phyF, int cT, int k, const dTensor** found) const {
  return facetDep(*this, PhyFldC(phyF, cT), k, found);
}
bool PhySideFields::hasDValueFacetDepByIds(int phyF, int cT, int k, dTensor** found) {
  return facetDep(*this, PhyFldC(phyF, cT), k, found);
}

namespace {

// The look-up of a side, shared by both levels so that the frame's one runs it inline.
inline bool lookupOnSide(PhySideFields& side, const PhyFldC& key, int eDeFIndex,
                         const FlagPair& request, vTensor<double>*& value, dTensor*& derivative,
                         FlagPair& missing) {
  // The outputs are reset first, so a part that was not requested comes back as null and not
  // missing. If both parts are requested and only the value is there, missing becomes (false,
  // true) and the result is false.
  value = nullptr;
  derivative = nullptr;
  missing.set(false, false);
  if (request.first) {
    value = presentValue(side.eVals, key);
    missing.first = value == nullptr;
  }
  if (request.second) {
    // An index of -1 selects the derivative with respect to the interior element, and 0 or more
    // selects that facet element's set. Other negative numbers stop the run rather than count as
    // absent.
    if (eDeFIndex == -1) interiorDep(side, key, &derivative);
    else if (eDeFIndex >= 0) facetDep(side, key, eDeFIndex, &derivative);
    else QB_FATAL("unknown eDeFIndex!");
    missing.second = derivative == nullptr;
  }
  return !missing.first && !missing.second;
}

}  // namespace

bool PhySideFields::lookupValDVal(const PhyFldC& key, int eDeFIndex, const FlagPair& request,
                                  vTensor<double>*& value, dTensor*& derivative,
                                  FlagPair& missing) {
  return lookupOnSide(*this, key, eDeFIndex, request, value, derivative, missing);
}

namespace {

// Kept out of line and marked cold, so that the inlined slotAt carries only a test and a rarely
// taken call.
[[noreturn]] __attribute__((noinline, cold)) void invalidSide() { QB_FATAL("invalid e_Index!"); }

// Facet slot k of a frame; a slot the frame does not have stops.
template <class Frame>
inline auto& slotAt(Frame& frame, int k) {
  if (__builtin_expect(k < 0 || static_cast<std::size_t>(k) >= frame.eF.size(), 0))
    invalidSide();
  return frame.eF[static_cast<std::size_t>(k)];
}

}  // namespace

// Returns the frame's own map, not a copy. Any index other than the three named ones is taken as a
// facet slot and checked by slotAt.
const PhyFldCValueMap& PhyElementFields::valueMapAt(int e_Index) const {
  switch (e_Index) {
  case eInteriorI: return eI.eVals;
  case eJumpI: return delValF;
  case eAveI: return aveValF;
  default: return slotAt(*this, e_Index).eVals;
  }
}

bool PhyElementFields::hasValue(const PhyFldC& key, int e_Index) const {
  return presentValue(valueMapAt(e_Index), key) != nullptr;
}

// Tells whether everything requested for key is already held. A derivative is complete only if all
// its blocks are: for an interior with 4 facet elements that is one interior entry plus four facet
// entries. One absent block makes the whole answer false.
bool PhyElementFields::ComputedValDVal(const PhyFldC& key, int e_Index, const FlagPair& request,
                                       bool onlyFunctionOfPhysics) const {
  if (request.first && !hasValue(key, e_Index)) return false;
  if (!request.second) return true;
  // A quantity that depends only on the fields of its own side has one block: slot 2 needs just
  // set 2 of side 2, and the interior just its interior entry. Jumps and averages involve more
  // than one side, so asking for them this way stops the run.
  if (onlyFunctionOfPhysics) {
    // kNoEntry carries the pointer type from which the template deduces Found; a bare nullptr
    // would give it no type to deduce.
    if (e_Index == eInteriorI) return interiorDep(eI, key, kNoEntry);
    if (e_Index >= 0) return facetDep(slotAt(*this, e_Index), key, e_Index, kNoEntry);
    QB_FATAL("term corresponds to jump and average still function "
             "PhyElementFields::ComputedValDVal is called with onlyFunctionOfPhysics == true "
             "option, wrong!");
  }
  if (e_Index == eInteriorI) {
    if (!bInterior) QB_FATAL("(e_Index == eInteriorI)  and (this->bInterior == false)!");
    if (!interiorDep(eI, key, kNoEntry)) return false;
    for (int j = 0; j < numFElements; ++j)
      if (!facetDep(eI, key, j, kNoEntry)) return false;
    return true;
  }
  if (e_Index >= 0) {
    const PhySideFields& side = slotAt(*this, e_Index);
    // The interior block is demanded only when the frame has an interior element. Without one, the
    // facet blocks alone decide.
    if (bInterior && !interiorDep(side, key, kNoEntry)) return false;
    for (int j = 0; j < numFElements; ++j)
      if (!facetDep(side, key, j, kNoEntry)) return false;
    return true;
  }
  if (e_Index == eJumpI || e_Index == eAveI) {
    // Jump and average derivatives are checked per facet element only; no interior block is looked
    // for.
    const std::vector<PhyFldCDValueMap>& sets = e_Index == eJumpI ? DdelValF : DaveValF;
    for (int j = 0; j < numFElements; ++j)
      if (!hasBlockDValue(sets, j, key)) return false;
    return true;
  }
  QB_FATAL("unknown e_Index!");
}

// Finds the stored value and one derivative block for writing, unlike ComputedValDVal, which only
// answers whether all blocks exist. It serves the interior and the facet slots. The returned
// pointers lead into the frame's maps and do not own anything.
bool PhyElementFields::lookupValDVal(const PhyFldC& key, int e_Index, int eDeFIndex,
                                     const FlagPair& request, vTensor<double>*& value,
                                     dTensor*& derivative, FlagPair& missing) {
  PhySideFields& side = e_Index == eInteriorI ? eI : slotAt(*this, e_Index);
  return lookupOnSide(side, key, eDeFIndex, request, value, derivative, missing);
}

std::ostream& operator<<(std::ostream& out, const PhySideFields& side) {
  out << "eVals\n" << side.eVals << "eDValDeI\n" << side.eDValDeI << "eDValDeF\t"
      << "numFElements\t" << side.numFElements << "eDeFIndexSize\t" << side.eDValDeF.size();
  for (size_t i = 0; i < side.eDValDeF.size(); ++i)
    out << "eDValDeF[" << i << "]\n" << side.eDValDeF[i];
  return out;
}

std::ostream& operator<<(std::ostream& out, const PhyElementFields& fields) {
  out << "numFTotal\n" << fields.numFTotal << "numFElements\n" << fields.numFElements
      << "bInterior\n" << fields.bInterior << "\neI\n" << fields.eI;
  // The recorded count and the list length must agree, as init leaves them. A mismatch stops the
  // dump, but the header lines above have been written by then.
  if (static_cast<size_t>(fields.numFTotal) != fields.eF.size()) {
    console() << "dat.numFTotal\t" << fields.numFTotal << "dat.eF.size()\t" << fields.eF.size()
              << "\n";
    QB_FATAL("(dat.numFTotal != dat.eF.size())!");
  }
  out << "\neF\tnumFTotal\t" << fields.numFTotal;
  for (size_t i = 0; i < fields.eF.size(); ++i) out << "eF[" << i << "]=\n" << fields.eF[i];
  out << "\nAverages\n" << "aveValF\n" << fields.aveValF << "DdelValF\tnumFElements\t"
      << fields.DaveValF.size();
  for (size_t i = 0; i < fields.DaveValF.size(); ++i)
    out << "DdelValF[" << i << "]=\n" << fields.DaveValF[i];
  out << "\nJump\n" << "delValF\n" << fields.delValF << "DdelValF\tnumFElements\t"
      << fields.DdelValF.size();
  for (size_t i = 0; i < fields.DdelValF.size(); ++i)
    out << "DdelValF[" << i << "]=\n" << fields.DdelValF[i];
  return out;
}

// ---- the point holder ----

namespace {

// The run's count of work lists is a per-sub-configuration count; anything larger is corrupt.
constexpr int kMaxFieldValueLists = 100000;

}  // namespace

// The frame cVal starts with an interior and no facets, so only the interior can be used until it
// is initialised again; asking for a facet slot would stop the run.
PhyFieldVals::PhyFieldVals(PhyElementBase* element, const GPDescriptor& descriptor)
    : peInterior(element), cellT(interiorT, false), desc(descriptor) {
  cVal.init(0, 0, true);
  const int lists = currentCoordinateFacts().fieldValueListCount;
  // Checked before ensure(), so that a corrupt count stops with a message instead of being used as
  // a size. Both 0 and 100000 are accepted.
  QB_CHECK(lists >= 0 && lists <= kMaxFieldValueLists,
           "invalid count of field-value work lists\n");
  reactionRecords.ensure(lists);
}

PhyFieldVals::PhyFieldVals(PhyIntCellBASE* cell, ptCoords* point) { initForPoint(cell, point); }

// Elements, patch, cell and geometry are held by pointer, so the copy refers to the same objects.
// Blitz arrays get storage of their own. Members are listed by hand: a new one must be added here
// and in the move assignment, or it is silently left out of copies.
PhyFieldVals::PhyFieldVals(const PhyFieldVals& src)
    : bcFlagVals(src.bcFlagVals), cVal(src.cVal), rVal(src.rVal),
      localCoordBasis(ownedCopy(src.localCoordBasis)), gProp(src.gProp), crdFlags(src.crdFlags),
      bndryT(src.bndryT), reflectionVals(ownedCopy(src.reflectionVals)),
      peInterior(src.peInterior), peFacet(src.peFacet), pPatch(src.pPatch),
      intCell(src.intCell), cellT(src.cellT),
      desc(src.desc), avePfCs(src.avePfCs), bcForcesRiemannStar(src.bcForcesRiemannStar),
      validAve2Star(src.validAve2Star), validRiemann2Star(src.validRiemann2Star),
      simpleRiemann(src.simpleRiemann), bStar(src.bStar), bRiemann(src.bRiemann),
      reactionRecords(src.reactionRecords), scratchA(src.scratchA), scratchB(src.scratchB) {
  // Copying the vector would copy each array as a view of the source's flags, so the arrays are
  // duplicated one at a time.
  bPPRiemann.reserve(src.bPPRiemann.size());
  for (const blitz::Array<bool, 1>& flags : src.bPPRiemann) bPPRiemann.push_back(ownedCopy(flags));
}

PhyFieldVals& PhyFieldVals::operator=(const PhyFieldVals& src) {
  if (this != &src) {
    PhyFieldVals copy(src);
    *this = std::move(copy);
  }
  return *this;
}

// Written out because of the Blitz members, which are rebound with reference() below. Plain
// assignment would copy elements into arrays whose shape may differ. The source keeps a view of
// the same storage, so it should not be written to afterwards.
PhyFieldVals& PhyFieldVals::operator=(PhyFieldVals&& src) {
  if (this == &src) return *this;
  bcFlagVals = std::move(src.bcFlagVals);
  cVal = std::move(src.cVal);
  rVal = std::move(src.rVal);
  localCoordBasis.reference(src.localCoordBasis);
  gProp = src.gProp;
  crdFlags = std::move(src.crdFlags);
  bndryT = src.bndryT;
  reflectionVals.reference(src.reflectionVals);
  peInterior = src.peInterior;
  peFacet = std::move(src.peFacet);
  pPatch = src.pPatch;
  intCell = src.intCell;
  cellT = src.cellT;
  desc = std::move(src.desc);
  avePfCs = std::move(src.avePfCs);
  bcForcesRiemannStar = src.bcForcesRiemannStar;
  validAve2Star = src.validAve2Star;
  validRiemann2Star = src.validRiemann2Star;
  simpleRiemann = src.simpleRiemann;
  bStar = src.bStar;
  bRiemann = src.bRiemann;
  bPPRiemann = std::move(src.bPPRiemann);
  reactionRecords = std::move(src.reactionRecords);
  scratchA = std::move(src.scratchA);
  scratchB = std::move(src.scratchB);
  return *this;
}

// Asks one or both frames whether key is computed: frames 0 means cVal, 1 means rVal, and any
// other number, such as 2, requires both.
bool PhyFieldVals::ComputedValDVal(const PhyFldC& key, int e_Index, int frames,
                                   const FlagPair& request, bool onlyFunctionOfPhysics) const {
  FlagPair asked = request;
  // On side 1 of an inflow cell the derivative is dropped from the request, so its absence does
  // not hold up the answer. The caller's request is left unchanged because a copy is edited.
  if (cellT.ct == inflowT && e_Index == 1) asked.second = false;
  if (!asked.second) {
    // Values alone: the presence of each frame's value, which is all a frame checks then. The
    // interior's map is searched here directly (the common request of a point's fields).
    if (!asked.first) return true;
    auto present = [&](const PhyElementFields& frame) {
      return e_Index == eInteriorI ? presentValue(frame.eI.eVals, key) != nullptr
                                   : frame.hasValue(key, e_Index);
    };
    // The first test is skipped only for frames 1 and the second only for frames 0, which gives
    // the same choice of frames as the full check below.
    if (frames != 1 && !present(cVal)) return false;
    return frames == 0 || present(rVal);
  }
  if (frames != 1 && !cVal.ComputedValDVal(key, e_Index, asked, onlyFunctionOfPhysics))
    return false;
  if (frames != 0 && !rVal.ComputedValDVal(key, e_Index, asked, onlyFunctionOfPhysics))
    return false;
  return true;
}

// Only 1 selects rVal; any other frame number reads cVal.
bool PhyFieldVals::hasFieldValue(const PhyFldC& key, int e_Index, int frame) const {
  return (frame == 1 ? rVal : cVal).hasValue(key, e_Index);
}

namespace {

// The pointer, and its id when it is set.
void writeElement(std::ostream& out, const PhyElementBase* element) {
  out << static_cast<const void*>(element);
  if (element != nullptr) {
    out << "\tID\t";
    element->printID(out);
  }
  out << "\n";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const PhyFieldVals& values) {
  out << "peInterior\t";
  writeElement(out, values.peInterior);
  out << "numFacetCellsBase\t" << values.peFacet.size() << "\n";
  for (std::size_t i = 0; i < values.peFacet.size(); ++i) {
    out << "peFacet[" << i << "] = ";
    writeElement(out, values.peFacet[i]);
  }
  out << "desc\t" << values.desc << "\n";
  out << "cellT\t" << values.cellT << "\n";
  // The time flag is queried only when coordinate flags have been filled, so a holder without them
  // can still be printed.
  if (!values.crdFlags.flags.empty())
    out << "sdtZero\t" << values.crdFlags.isTimeNegligible() << "\n";
  out << "bndryT\t" << values.bndryT << "\n";
  out << "reflectionVals\t";
  writeArrayText(out, values.reflectionVals);
  out << "\n";
  out << "validAve2Star\t" << values.validAve2Star << "\n";
  out << "avePfCs\tsize\t" << values.avePfCs.size() << "\n";
  for (std::size_t i = 0; i < values.avePfCs.size(); ++i)
    out << "avePfCs[" << i << "] = \n" << values.avePfCs[i] << "\n";
  out << "validRiemann2Star\t" << values.validRiemann2Star << "\n";
  out << "simpleRiemann\t" << values.simpleRiemann << "\n";
  out << "bStar\t" << values.bStar << "\n";
  out << "bRiemann\t" << values.bRiemann << "\n";
  out << "bPPRiemann\tsize\t" << values.bPPRiemann.size() << "\n";
  for (std::size_t i = 0; i < values.bPPRiemann.size(); ++i) {
    const blitz::Array<bool, 1>& flags = values.bPPRiemann[i];
    out << "bPPRiemann[" << i << "] = \n";
    // The writer counts from 0, while a Blitz array may start elsewhere. With a lower bound of 1,
    // k = 0 reads flags(1).
    writeArrayText(out, flags.extent(0), [&flags](std::ostream& o, int k) {
      o << flags(flags.lbound(0) + k);
    });
    out << "\n";
  }
  const PhyGeomInterface* geom = values.gProp;
  // Without a geometry object the dump reports no local coordinate and a local frame equal to the
  // global one, so the pointer is never followed when null.
  out << "hasLocalCoordinate\t" << (geom != nullptr && geom->hasLocalCoord) << "\n";
  out << "localCoordSameAsGlobal\t" << (geom == nullptr || geom->localCoordSameAsGlobal) << "\n";
  out << "localCoordBasis\n";
  writeArray2Text(out, values.localCoordBasis);
  out << "\n";
  out << "gPropPtr\t" << static_cast<const void*>(geom) << "\n";
  if (geom != nullptr) out << "gProp\n" << *geom;
  out << "\n============================ cVal ============================\n" << values.cVal;
  out << "\n============================ rVal ============================\n" << values.rVal;
  return out;
}

// ---- per-cell field lists ----

facetCellFieldList::facetCellFieldList(PhyElementBase* elementIn, int cellIndexIn,
                                       const std::vector<PhyFldC>& fieldsIn)
    : element(elementIn), cellIndex(cellIndexIn), fields(fieldsIn) {}

// Builds one field list per physics: the given pairs first, then the same fields again with
// component type DT. Two pairs give four entries, with the DT partner of entry i at i + 2.
interiorCellFieldLists::interiorCellFieldLists(
    PhyElementBase* elementIn, int cellIndexIn, const std::vector<PhyFldC>& fieldsIn,
    const std::vector<std::vector<PhyFldC>>& pairsPerPhysics)
    : element(elementIn), cellIndex(cellIndexIn), fields(fieldsIn) {
  physicsFields.reserve(pairsPerPhysics.size());
  for (const std::vector<PhyFldC>& pairs : pairsPerPhysics) {
    std::vector<PhyFldC> list = pairs;
    // Room for both halves is reserved first. The loop reads pairs rather than list, so appending
    // cannot disturb the iteration.
    list.reserve(2 * pairs.size());
    for (const PhyFldC& pair : pairs) list.emplace_back(pair.phyF, DT);
    physicsFields.push_back(std::move(list));
  }
}

// A writable table shared by the whole process, with every entry null until it is assigned; a
// caller has to know that its entry is set before calling through it.
ComputeIntegrandOp ComputeIntegrand[5][5] = {};

namespace {

// Puts the table back to its initial state of all null entries.
void clearComputeIntegrand() {
  for (auto& row : ComputeIntegrand)
    for (ComputeIntegrandOp& cell : row) cell = nullptr;
}

// Registered per process, unlike the extremes above, which are registered per run.
const StateResetRegistrar kComputeIntegrandReset("integrand table of field values",
                                                 StateScope::PerProcess, &clearComputeIntegrand);

}  // namespace

}  // namespace qb
