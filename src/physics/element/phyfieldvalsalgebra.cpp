// Field values built from stored ones: derivative rows of linear combinations (one component on
// one side, across sides, whole tensors), jumps, averages and reflections, scaled and product
// derivatives, sums of fields on one side and the regularized (filtered) copy of a value.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "functions/functionsplicetable.h"
#include "functions/regularizationfunctions.h"
#include "physics/element/keptderivativerows.h"
#include "physics/element/phyfieldvals.h"
#include "physics/element/phyfieldvalsscratch.h"

namespace qb {

bool rowsShapedLikeValue(const dTensor& d, const vTensor<double>& model) {
  if (d.state != 2 || d.tensor.isEmpty() || model.isEmpty() || d.sharesStorage()) return false;
  if (d.tensor.data->kind() != model.data->kind() || d.tensor.tensorType != model.tensorType)
    return false;
  const int* a = d.tensor.data->dimensionEntries();
  const int* b = model.data->dimensionEntries();
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void emptyRowsKeepingStorage(dTensor& d) {
  const int n = d.tensor.numComponents();
  for (int c = 0; c < n; ++c) {
    gVector& row = d.tensor[c];
    row.outsideValue = 0.0;
    row.lims(0) = gVector::kEmptyStart;
    row.lims(1) = 0;
  }
  d.lims(0) = gVector::kEmptyStart;
  d.lims(1) = 0;
}

namespace {

constexpr const char* kJumpSides =
    "cannot compute Jump operator for facets when there are not exactly two sides for the facet!";
constexpr const char* kDerivativeBeforeValue =
    "try to compute DJump for a field that does not have it's values computed!";

std::string keyText(const PhyFldC& key) {
  std::ostringstream text;
  text << key;
  return text.str();
}

// The present (non-empty) value of key in map, or null; never inserts.
const vTensor<double>* presentValueIn(const PhyFldCValueMap& map, const PhyFldC& key) {
  const auto it = map.find(key);
  return it == map.end() || it->second.isEmpty() ? nullptr : &it->second;
}

// The entry of key in set when it holds a full derivative (state 2 with rows), else null.
const dTensor* fullDValueIn(const PhyFldCDValueMap* set, const PhyFldC& key) {
  if (set == nullptr) return nullptr;
  const auto it = set->find(key);
  if (it == set->end() || it->second.state != 2 || it->second.tensor.isEmpty()) return nullptr;
  return &it->second;
}

// The entry of key in set when it was set (zero or full) or holds rows, else null.
dTensor* presentDValueIn(PhyFldCDValueMap& set, const PhyFldC& key) {
  const auto it = set.find(key);
  if (it == set.end() || (it->second.state == 0 && it->second.tensor.isEmpty())) return nullptr;
  return &it->second;
}

bool isFull(const dTensor* d) { return d != nullptr && d->state == 2 && !d->tensor.isEmpty(); }

// The derivative entry of key in set that a combination writes. A present one is kept (one that
// holds a zero without rows takes the model's shape anew). An absent one is made as the model's
// shape will leave it; when the entry key held at the holder's last point comes back with rows of
// the shape of key's value in `values` that nothing else shares, it keeps them emptied (state 2,
// limits unset), so that rows of an unchanged range are rewritten in place.
dTensor& writableTarget(PhyFldCDValueMap& set, const PhyFldC& key, const PhyFldCValueMap& values) {
  const auto present = set.find(key);
  if (present != set.end()) {
    dTensor& d = present->second;
    if (d.state == 1 && d.tensor.isEmpty()) d.reset();
    return d;
  }
  dTensor& d = set.reuse(key);
  const auto value = values.find(key);
  if (value != values.end() && rowsShapedLikeValue(d, value->second)) {
    emptyRowsKeepingStorage(d);
    return d;
  }
  d.reset();
  return d;
}

// The row of a component, its indices checked against the tensor's dimensions (they come from
// the run configuration).
const gVector& rowAt(const dTensor& d, const std::array<int, 3>& index, const PhyFldC& key) {
  const int order = d.tensor.getOrder();
  const int* dims = d.tensor.data->dimensionEntries();
  for (int k = 0; k < order; ++k)
    if (index[static_cast<std::size_t>(k)] < 0 ||
        (dims[k] > 0 && index[static_cast<std::size_t>(k)] >= dims[k]))
      QB_FATAL("component index " + std::to_string(index[static_cast<std::size_t>(k)]) +
               " of " + keyText(key) + " lies outside its derivative tensor\n");
  indexTriple triple = {index[0], index[1], index[2]};
  return d.tensor(triple);
}

const vTensor<double>& modelOf(PhyFldCValueMap& values, const PhyFldC& key, const dTensor& target) {
  const vTensor<double>& model = values[key];
  if (model.isEmpty() && target.tensor.isEmpty())
    QB_FATAL("the value of " + keyText(key) +
             " must be computed before the derivatives of its combination\n");
  return model;
}

}  // namespace

// ---- derivatives of linear combinations ----

namespace {

// The side of a one-side combination's target and its own element's derivative set.
struct OwnSet {
  int e;
  PhySideFields* side;
  PhyFldCDValueMap* set;
};

OwnSet ownSetOf(PhyElementFields& f, const PhyFldCComponent& target, int eDefault) {
  const int e = target.e_Index == eItself ? eDefault : target.e_Index;
  if (e < eInteriorI)
    QB_FATAL("cannot call this function for fields that are not interior or have facets on the "
             "integration cell, cannot be called for jump and average fields!");
  if (e >= static_cast<int>(f.eF.size())) QB_FATAL("invalid e_Index!");
  PhySideFields& side = e == eInteriorI ? f.eI : f.eF[static_cast<std::size_t>(e)];
  if (e >= static_cast<int>(side.eDValDeF.size())) QB_FATAL("invalid e_Index!");
  PhyFldCDValueMap& set =
      e == eInteriorI ? side.eDValDeI : side.eDValDeF[static_cast<std::size_t>(e)];
  return {e, &side, &set};
}

// The rows of the sources in the target's set (null for a zero derivative); a source without a
// derivative there stops.
void findOwnRows(const OwnSet& own, const PhyFldCComponent& target,
                 const PhyFldCComponent* sources, std::size_t n, const gVector** rows) {
  const dTensor* d = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const PhyFldC key = sources[i].key();
    // Components of one field follow each other: its entry is found once for them.
    if (i == 0 || !(key == sources[i - 1].key())) d = presentDValueIn(*own.set, key);
    if (d == nullptr)
      QB_FATAL("the derivative combination of " + keyText(target.key()) + " on side " +
               std::to_string(own.e) + " needs the derivative of " + keyText(key) + " there\n");
    rows[i] = isFull(d) ? &rowAt(*d, sources[i].index, key) : nullptr;  // zero adds nothing
  }
}

// The entry and value of the last target written, kept while the next targets name the same
// field on the same side (the components of one tensor): found once for all of them.
struct OwnTarget {
  const PhyFldCDValueMap* set = nullptr;
  PhyFldC key{0, 0};
  dTensor* out = nullptr;
  const vTensor<double>* model = nullptr;
};

// The target's row := the weighted sum of the found rows; untouched when none is full.
void writeOwnRow(const OwnSet& own, const PhyFldCComponent& target, const gVector* const* found,
                 const double* weights, std::size_t n, PhyElementFields::CombinationScratch& sc,
                 OwnTarget& last) {
  sc.clearSets(1);
  for (std::size_t i = 0; i < n; ++i)
    if (found[i] != nullptr) {
      sc.rows[0].push_back(found[i]);
      sc.weights[0].push_back(weights[i]);
    }
  if (sc.rows[0].empty()) return;
  const PhyFldC key = target.key();
  if (last.out == nullptr || last.set != own.set || !(last.key == key)) {
    last.out = &writableTarget(*own.set, key, own.side->eVals);
    last.model = &modelOf(own.side->eVals, key, *last.out);
    last.set = own.set;
    last.key = key;
  }
  last.out->setLinearCombinationAt(*last.model, target.index.data(), sc.rows[0], sc.weights[0]);
}

// Components of one field on one side that weigh the same source rows (a stress from a strain,
// a strain from a gradient): when every found row is full over one common range, the target's
// entry is found once and each target row is summed in place, term by term in the listed order
// from 0 as setWeightedSum adds them, so the rows are the ones the row-by-row path writes. A row
// that has another entry count or shares a source's entries goes through that path. False, with
// nothing written, when the found rows do not qualify.
bool writeOwnRowsOverOneRange(const OwnSet& own, const PhyFldCComponent* targets, int numTargets,
                              const gVector* const* found, const double* weights, std::size_t n,
                              PhyElementFields::CombinationScratch& sc) {
  constexpr std::size_t kMaxRows = 8;
  if (n == 0 || n > kMaxRows) return false;
  const double* from[kMaxRows];
  int lo = 0, hi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const gVector* r = found[i];
    if (r == nullptr || r->isEmpty()) return false;
    if (i == 0) {
      lo = r->start();
      hi = r->end();
    } else if (r->start() != lo || r->end() != hi) {
      return false;
    }
    from[i] = r->values.data();
  }
  const int count = hi - lo;
  const PhyFldC key = targets[0].key();
  OwnTarget last;
  last.out = &writableTarget(*own.set, key, own.side->eVals);
  last.model = &modelOf(own.side->eVals, key, *last.out);
  last.set = own.set;
  last.key = key;
  dTensor& out = *last.out;
  for (int t = 0; t < numTargets; ++t) {
    const double* w = weights + static_cast<std::size_t>(t) * n;
    out.setShapeFromTensor(*last.model);
    gVector& row = out.componentAt(targets[t].index.data());
    double* sum = row.values.extent(0) == count ? row.values.data() : nullptr;
    for (std::size_t i = 0; i < n && sum != nullptr; ++i)
      if (from[i] == sum) sum = nullptr;
    if (sum == nullptr) {
      writeOwnRow(own, targets[t], found, w, n, sc, last);
      continue;
    }
    double* __restrict to = sum;  // shares no source's entries (checked above)
    {
      const double w0 = w[0];
      const double* __restrict v = from[0];
      for (int k = 0; k < count; ++k) to[k] = 0.0 + w0 * v[k];
    }
    for (std::size_t i = 1; i < n; ++i) {
      const double wi = w[i];
      const double* __restrict v = from[i];
      for (int k = 0; k < count; ++k) to[k] += wi * v[k];
    }
    row.lims(0) = lo;
    row.lims(1) = hi;
    out.growLims(lo, hi);
  }
  return true;
}

// Whether every target names the first one's field on the first one's side.
bool oneFieldOnOneSide(const PhyFldCComponent* targets, int numTargets, int eDefault) {
  const auto sideOf = [eDefault](const PhyFldCComponent& c) {
    return c.e_Index == eItself ? eDefault : c.e_Index;
  };
  const int e = sideOf(targets[0]);
  const PhyFldC key = targets[0].key();
  for (int t = 1; t < numTargets; ++t)
    if (sideOf(targets[t]) != e || !(targets[t].key() == key)) return false;
  return true;
}

}  // namespace

void PhyElementFields::setDValueComponentCombination(const PhyFldCComponent& target,
                                                     const std::vector<PhyFldCComponent>& sources,
                                                     const std::vector<double>& weights,
                                                     int eDefault) {
  const std::size_t n = weights.size();
  const OwnSet own = ownSetOf(*this, target, eDefault);
  QB_CHECK(sources.size() >= n, "fewer sources than weights in a derivative combination\n");
  CombinationScratch& sc = scratch();
  sc.found.resize(n);
  findOwnRows(own, target, sources.data(), n, sc.found.data());
  OwnTarget last;
  writeOwnRow(own, target, sc.found.data(), weights.data(), n, sc, last);
}

void PhyElementFields::setDValueComponentCombinations(const PhyFldCComponent* targets,
                                                      int numTargets,
                                                      const PhyFldCComponent* sources,
                                                      const double* weights, int numSources,
                                                      int eDefault) {
  QB_CHECK(numTargets >= 0 && numSources >= 0, "negative counts in a derivative combination\n");
  const std::size_t n = static_cast<std::size_t>(numSources);
  CombinationScratch& sc = scratch();
  sc.found.resize(n);
  // A target whose field is a source may change what the next target finds.
  bool overlap = false;
  for (int t = 0; t < numTargets && !overlap; ++t)
    for (std::size_t i = 0; i < n && !overlap; ++i) overlap = sources[i].key() == targets[t].key();
  int foundSide = eItself;  // the side whose rows sc.found holds; none yet
  if (!overlap && numTargets > 0 && oneFieldOnOneSide(targets, numTargets, eDefault)) {
    const OwnSet own = ownSetOf(*this, targets[0], eDefault);
    findOwnRows(own, targets[0], sources, n, sc.found.data());
    if (writeOwnRowsOverOneRange(own, targets, numTargets, sc.found.data(), weights, n, sc))
      return;
    foundSide = own.e;
  }
  OwnTarget last;
  for (int t = 0; t < numTargets; ++t) {
    const PhyFldCComponent& target = targets[t];
    const OwnSet own = ownSetOf(*this, target, eDefault);
    if (overlap || (t == 0 && foundSide == eItself) || own.e != foundSide) {
      findOwnRows(own, target, sources, n, sc.found.data());
      foundSide = own.e;
    }
    writeOwnRow(own, target, sc.found.data(), weights + static_cast<std::size_t>(t) * n, n, sc,
                last);
  }
}

namespace {

// The side of a source of a combination across sides, checked once for both phases.
void checkSourceSide(int dep, bool bInterior, int numFTotal) {
  if (dep == eInteriorI) {
    if (!bInterior) QB_FATAL("(e_IndexDep == eInteriorI)!");
  } else if (dep >= 0) {
    if (dep >= numFTotal) QB_FATAL("(e_IndexDep >= numFTotal)!");
  } else if (dep != eJumpI && dep != eAveI) {
    console() << "e_IndexDep\t" << dep << "\n";
    QB_FATAL("unknown e_IndexDep!");
  }
}

}  // namespace

// Shared by the component and the whole-tensor forms across sides: collects the full source
// derivatives per dependency set into the scratch lists (0 the interior element, j + 1 facet
// element j), then writes every set that received one.
namespace {

struct AcrossSidesWriter {
  PhyElementFields& f;
  PhyElementFields::CombinationScratch& sc;
  bool component;  // one component (rows) or whole tensors (terms)

  PhyFldCDValueMap* interiorSetOf(int dep) {
    if (dep == eInteriorI) return &f.eI.eDValDeI;
    if (dep >= 0) return &f.eF[static_cast<std::size_t>(dep)].eDValDeI;
    return nullptr;  // jumps and averages never depend on the interior element
  }
  PhyFldCDValueMap* facetSetOf(int dep, int j) {
    std::vector<PhyFldCDValueMap>* sets = nullptr;
    if (dep == eInteriorI) sets = &f.eI.eDValDeF;
    else if (dep >= 0) sets = &f.eF[static_cast<std::size_t>(dep)].eDValDeF;
    else if (dep == eJumpI) sets = &f.DdelValF;
    else sets = &f.DaveValF;
    return static_cast<std::size_t>(j) < sets->size() ? &(*sets)[static_cast<std::size_t>(j)]
                                                      : nullptr;
  }
  void add(std::size_t list, const dTensor* d, const PhyFldCComponent& source, double w) {
    if (d == nullptr) return;
    if (component) sc.rows[list].push_back(&rowAt(*d, source.index, source.key()));
    else sc.terms[list].push_back(d);
    sc.weights[list].push_back(w);
  }
  // The target's value, found once per target for all of its sets.
  const vTensor<double>* model = nullptr;
  // Component form, several targets: per list, the row an earlier target with the same sum wrote
  // (copied instead of summed again; null: summed), and where the rows written are recorded.
  const gVector* const* copyFrom = nullptr;
  const gVector** written = nullptr;
  void write(PhyFldCDValueMap& set, const PhyFldCComponent& target, PhyFldCValueMap& values,
             std::size_t list) {
    dTensor& out = writableTarget(set, target.key(), values);
    if (model == nullptr) model = &values[target.key()];
    if (model->isEmpty() && out.tensor.isEmpty())
      QB_FATAL("the value of " + keyText(target.key()) +
               " must be computed before the derivatives of its combination\n");
    if (!component) {
      out.setLinearCombination(*model, sc.terms[list], sc.weights[list]);
      return;
    }
    const gVector* same = copyFrom != nullptr ? copyFrom[list] : nullptr;
    if (same == nullptr) {
      out.setLinearCombinationAt(*model, target.index.data(), sc.rows[list], sc.weights[list]);
    } else {
      // What the sum would give: the same entries over the same range, or an empty row.
      out.setShapeFromTensor(*model);
      gVector& row = const_cast<gVector&>(rowAt(out, target.index, target.key()));
      if (same->isEmpty()) {
        if (!row.isEmpty())
          QB_FATAL("This gVec must be empty at this point. There are no nonemptry vector to be "
                   "added to it. We set it to emptry below accordingly.\n");
        row.makeEmpty();
      } else {
        row = *same;
        out.growLims(row.start(), row.end());
      }
    }
    if (written != nullptr) written[list] = &rowAt(out, target.index, target.key());
  }
  std::size_t count(std::size_t list) const { return sc.weights[list].size(); }

  void run(const PhyFldCComponent& target, const std::vector<PhyFldCComponent>& sources,
           const std::vector<double>& weights, int eDefault, bool replaceItself) {
    const std::size_t n = weights.size();
    QB_CHECK(sources.size() >= n, "fewer sources than weights in a derivative combination\n");
    auto sideOf = [&](std::size_t i) {
      const int dep = sources[i].e_Index;
      return replaceItself && dep == eItself ? eDefault : dep;
    };
    for (std::size_t i = 0; i < n; ++i) checkSourceSide(sideOf(i), f.bInterior, f.numFTotal);
    const int facets = f.numFElements;
    sc.clearSets(facets + 1);
    if (f.bInterior)
      for (std::size_t i = 0; i < n; ++i)
        add(0, fullDValueIn(interiorSetOf(sideOf(i)), sources[i].key()), sources[i], weights[i]);
    for (int j = 0; j < facets; ++j)
      for (std::size_t i = 0; i < n; ++i)
        add(static_cast<std::size_t>(j) + 1,
            fullDValueIn(facetSetOf(sideOf(i), j), sources[i].key()), sources[i], weights[i]);

    writeTarget(target, facets);
  }

  // The interior set (list 0) of a source side, or null when the frame has none or the side has
  // no interior set; facet set j is list j + 1.
  PhyFldCDValueMap* setOfList(int dep, int list) {
    if (list == 0) return f.bInterior ? interiorSetOf(dep) : nullptr;
    return facetSetOf(dep, list - 1);
  }

  // Several targets over one source list (component form): the sources' rows per list are found
  // into sc.found (null where a source has none), once, or again before each target when a
  // target's field on its side is also a source's.
  void runMany(const PhyFldCComponent* targets, int numTargets, const PhyFldCComponent* sources,
               const double* weights, int numSources, int eDefault) {
    QB_CHECK(numTargets >= 0 && numSources >= 0,
             "negative counts in a derivative combination\n");
    auto sideOf = [&](int i) {
      const int dep = sources[i].e_Index;
      return dep == eItself ? eDefault : dep;
    };
    for (int i = 0; i < numSources; ++i) checkSourceSide(sideOf(i), f.bInterior, f.numFTotal);
    const int facets = f.numFElements;
    const std::size_t lists = static_cast<std::size_t>(facets) + 1;
    const std::size_t n = static_cast<std::size_t>(numSources);
    bool regather = false;
    for (int t = 0; t < numTargets && !regather; ++t)
      for (int i = 0; i < numSources && !regather; ++i)
        regather = sources[i].key() == targets[t].key() && sideOf(i) == targets[t].e_Index;
    sc.found.resize(lists * n);
    auto gather = [&] {
      for (std::size_t list = 0; list < lists; ++list)
        for (std::size_t i = 0; i < n; ++i) {
          const int k = static_cast<int>(i);
          const dTensor* d =
              fullDValueIn(setOfList(sideOf(k), static_cast<int>(list)), sources[i].key());
          sc.found[list * n + i] = d ? &rowAt(*d, sources[i].index, sources[i].key()) : nullptr;
        }
    };
    // A target whose component and weights equal an earlier target's (the same star value on
    // both sides of a facet) gets that target's rows copied: the same sums of the same rows. Only
    // when no target is a source, so that the rows found stay those of every target.
    constexpr int kTwinTargets = 8;
    constexpr std::size_t kTwinLists = 8;
    const bool twins = !regather && lists <= kTwinLists;
    const gVector* rowsOf[kTwinTargets][kTwinLists] = {};
    for (int t = 0; t < numTargets; ++t) {
      if (t == 0 || regather) gather();
      sc.clearSets(facets + 1);
      const double* w = weights + static_cast<std::size_t>(t) * n;
      for (std::size_t list = 0; list < lists; ++list)
        for (std::size_t i = 0; i < n; ++i)
          if (const gVector* row = sc.found[list * n + i]) {
            sc.rows[list].push_back(row);
            sc.weights[list].push_back(w[i]);
          }
      copyFrom = nullptr;
      written = twins && t < kTwinTargets ? rowsOf[t] : nullptr;
      for (int u = 0; twins && u < t && u < kTwinTargets && copyFrom == nullptr; ++u) {
        if (!(targets[u].key() == targets[t].key()) || targets[u].index != targets[t].index)
          continue;
        const double* wu = weights + static_cast<std::size_t>(u) * n;
        bool sameWeights = true;
        for (std::size_t i = 0; i < n && sameWeights; ++i) sameWeights = wu[i] == w[i];
        if (sameWeights) copyFrom = rowsOf[u];
      }
      writeTarget(targets[t], facets);
    }
    copyFrom = nullptr;
    written = nullptr;
  }

  // Every dependency set of the target that received a source gets their weighted sum.
  void writeTarget(const PhyFldCComponent& target, int facets) {
    model = nullptr;
    const std::size_t numI = count(0);
    const int e = target.e_Index;
    auto writeFacetSets = [&](std::vector<PhyFldCDValueMap>& sets, PhyFldCValueMap& values) {
      QB_CHECK(static_cast<int>(sets.size()) >= facets,
               "a derivative list shorter than the facet elements\n");
      for (int j = 0; j < facets; ++j)
        if (count(static_cast<std::size_t>(j) + 1) > 0)
          write(sets[static_cast<std::size_t>(j)], target, values, static_cast<std::size_t>(j) + 1);
    };
    if (e == eInteriorI || e >= 0) {
      if (e >= f.numFTotal) QB_FATAL("(e_Index >= numFTotal)!");
      PhySideFields& side = e == eInteriorI ? f.eI : f.eF[static_cast<std::size_t>(e)];
      if (numI > 0) write(side.eDValDeI, target, side.eVals, 0);
      writeFacetSets(side.eDValDeF, side.eVals);
    } else if (e == eJumpI) {
      if (numI > 0)
        QB_FATAL("(e_Index == eJumpI) && (numI > 0) jump Value cannot depend on interior value!");
      writeFacetSets(f.DdelValF, f.delValF);
    } else if (e == eAveI) {
      if (numI > 0)
        QB_FATAL("(e_Index == eAveI) && (numI > 0) ave Value cannot depend on interior value!");
      writeFacetSets(f.DaveValF, f.aveValF);
    } else {
      QB_FATAL("e_Index is not recognized!");
    }
  }
};

}  // namespace

void PhyElementFields::setDValueComponentCombinationAcrossSides(
    const PhyFldCComponent& target, const std::vector<PhyFldCComponent>& sources,
    const std::vector<double>& weights, int eDefault) {
  AcrossSidesWriter{*this, scratch(), true}.run(target, sources, weights, eDefault, true);
}

void PhyElementFields::setDValueComponentCombinationsAcrossSides(
    const PhyFldCComponent* targets, int numTargets, const PhyFldCComponent* sources,
    const double* weights, int numSources, int eDefault) {
  AcrossSidesWriter{*this, scratch(), true}.runMany(targets, numTargets, sources, weights,
                                                   numSources, eDefault);
}

void PhyElementFields::setDValueLinearCombination(const PhyFldCComponent& target,
                                                  const std::vector<PhyFldCComponent>& sources,
                                                  const std::vector<double>& weights) {
  AcrossSidesWriter{*this, scratch(), false}.run(target, sources, weights, eItself, false);
}

// ---- jumps and averages ----

namespace {

const vTensor<double>& slotValue(const PhyElementFields& f, int slot, const PhyFldC& key,
                                 const char* what) {
  const vTensor<double>* v = presentValueIn(f.eF[static_cast<std::size_t>(slot)].eVals, key);
  if (v == nullptr)
    QB_FATAL(std::string("the ") + what + " of " + keyText(key) + " needs its value on slot " +
             std::to_string(slot) + "\n");
  return *v;
}

}  // namespace

void PhyElementFields::computeJumpValue(const PhyFldC& key) {
  if (numFTotal != 2) QB_FATAL(kJumpSides);
  if (presentValueIn(delValF, key) != nullptr) return;
  CombinationScratch& sc = scratch();
  sc.values.assign({&slotValue(*this, 0, key, "jump"), &slotValue(*this, 1, key, "jump")});
  sc.sourceWeights.assign({-1.0, 1.0});
  delValF[key].setLinearCombination(sc.values, sc.sourceWeights);
}

void PhyElementFields::computeAverageValue(const PhyFldC& key) {
  if (presentValueIn(aveValF, key) != nullptr) return;
  if (numFTotal <= 0) QB_FATAL("the average of " + keyText(key) + " needs a facet slot\n");
  CombinationScratch& sc = scratch();
  sc.values.clear();
  for (int i = 0; i < numFTotal; ++i) sc.values.push_back(&slotValue(*this, i, key, "average"));
  sc.sourceWeights.assign(static_cast<std::size_t>(numFTotal), 1.0 / numFTotal);
  aveValF[key].setLinearCombination(sc.values, sc.sourceWeights);
}

namespace {

// The sources (slot i, key) of a jump or average and their weights, in the scratch lists.
void blockSources(PhyElementFields::CombinationScratch& sc, const PhyFldC& key, int slots,
                  double first, double others) {
  sc.sources.resize(static_cast<std::size_t>(slots));
  sc.sourceWeights.resize(static_cast<std::size_t>(slots));
  for (int i = 0; i < slots; ++i) {
    sc.sources[static_cast<std::size_t>(i)].set(i, key.phyF, key.cT);
    sc.sourceWeights[static_cast<std::size_t>(i)] = i == 0 ? first : others;
  }
}

}  // namespace

void PhyElementFields::computeJumpDValue(const PhyFldC& key) {
  if (presentValueIn(delValF, key) == nullptr) QB_FATAL(kDerivativeBeforeValue);
  if (numFTotal != 2) QB_FATAL(kJumpSides);
  CombinationScratch& sc = scratch();
  blockSources(sc, key, 2, -1.0, 1.0);
  PhyFldCComponent target;
  target.set(eJumpI, key.phyF, key.cT);
  setDValueLinearCombination(target, sc.sources, sc.sourceWeights);
}

void PhyElementFields::computeAverageDValue(const PhyFldC& key) {
  if (presentValueIn(aveValF, key) == nullptr) QB_FATAL(kDerivativeBeforeValue);
  if (numFTotal <= 0) QB_FATAL("the average of " + keyText(key) + " needs a facet slot\n");
  CombinationScratch& sc = scratch();
  const double w = 1.0 / numFTotal;
  blockSources(sc, key, numFTotal, w, w);
  PhyFldCComponent target;
  target.set(eAveI, key.phyF, key.cT);
  setDValueLinearCombination(target, sc.sources, sc.sourceWeights);
}

// ---- reflections ----

namespace {

// The reflection values as the signs the tensor reflections take.
blitz::Array<int, 1> reflectionSigns(const blitz::Array<double, 1>& values) {
  blitz::Array<int, 1> signs(values.extent(0));
  for (int i = 0; i < values.extent(0); ++i)
    signs(i) = static_cast<int>(std::lround(values(values.lbound(0) + i)));
  return signs;
}

void checkReflection(const PhyFieldVals& v) {
  if (v.rVal.numFTotal != 2) QB_FATAL(kJumpSides);
  if (v.bndryT != reflectionBndryT)
    QB_FATAL("The function should only be called for bndryT == reflectionBndryT!");
}

}  // namespace

void PhyFieldVals::computeReflectionValue(const PhyFldC& key) {
  checkReflection(*this);
  if (presentValueIn(rVal.eF[1].eVals, key) != nullptr) return;
  const vTensor<double>* inside = presentValueIn(rVal.eF[0].eVals, key);
  if (inside == nullptr)
    QB_FATAL("the reflection of " + keyText(key) + " needs its value on side 0\n");
  vTensor<double>& outside = rVal.eF[1].eVals[key];
  inside->data->Reflect(outside, reflectionSigns(reflectionVals));
}

void PhyFieldVals::computeReflectionDValue(const PhyFldC& key) {
  checkReflection(*this);
  PhySideFields& inside = rVal.eF[0];
  PhySideFields& outside = rVal.eF[1];
  const blitz::Array<int, 1> signs = reflectionSigns(reflectionVals);
  if (!isFull(fullDValueIn(&outside.eDValDeF[0], key))) {
    const dTensor* d = presentDValueIn(inside.eDValDeF[0], key);
    if (d == nullptr)
      QB_FATAL("the reflection of " + keyText(key) + " needs its derivative on side 0\n");
    d->Reflect(outside.eDValDeF[0][key], signs);
  }
  if (rVal.bInterior) {
    const dTensor* d = presentDValueIn(inside.eDValDeI, key);
    if (d != nullptr && fullDValueIn(&outside.eDValDeI, key) == nullptr)
      d->Reflect(outside.eDValDeI[key], signs);
  }
}

// ---- scaled and product derivatives ----

namespace {

void scaledIn(PhyFldCDValueMap& set, const PhyFldC& target, double x, const PhyFldC& source) {
  const dTensor* s = presentDValueIn(set, source);
  dTensor& out = set[target];
  if (isFull(s)) out.setScaled(*s, x);
  else out.makeZero();
}

const vTensor<double>& valueOrStop(const PhyFldCValueMap& values, const PhyFldC& key) {
  const vTensor<double>* v = presentValueIn(values, key);
  if (v == nullptr) QB_FATAL("value of the tensor field, fldTensor is not computed!\n");
  return *v;
}

void productIn(PhyFldCDValueMap& set, const PhyFldCValueMap& values, const PhyFldC& target,
               const PhyFldC& scalar, const PhyFldC& tensor) {
  const dTensor* S = presentDValueIn(set, scalar);
  const dTensor* dT = presentDValueIn(set, tensor);
  if (S == nullptr && dT == nullptr) return;
  const bool scalarFull = isFull(S), tensorFull = isFull(dT);
  dTensor& out = set[target];
  if (scalarFull && tensorFull)
    out.setFactored(valueOrStop(values, scalar), *S, valueOrStop(values, tensor), *dT);
  else if (tensorFull)
    out.setScaled(*dT, valueOrStop(values, scalar)());
  else if (scalarFull)
    out.setFromDFactor(valueOrStop(values, tensor), S->tensor());
  else
    out.makeZero();
}

}  // namespace

void PhySideFields::scaledDValueInterior(const PhyFldC& target, double x, const PhyFldC& source) {
  scaledIn(eDValDeI, target, x, source);
}

void PhySideFields::scaledDValueFacetDep(const PhyFldC& target, double x, const PhyFldC& source,
                                         int k) {
  QB_CHECK(k >= 0 && k < static_cast<int>(eDValDeF.size()), "invalid facet dependency set\n");
  scaledIn(eDValDeF[static_cast<std::size_t>(k)], target, x, source);
}

void PhySideFields::productDValueInterior(const PhyFldC& target, const PhyFldC& scalar,
                                          const PhyFldC& tensor) {
  productIn(eDValDeI, eVals, target, scalar, tensor);
}

void PhySideFields::productDValueFacetDep(const PhyFldC& target, const PhyFldC& scalar,
                                          const PhyFldC& tensor, int k) {
  QB_CHECK(k >= 0 && k < static_cast<int>(eDValDeF.size()), "invalid facet dependency set\n");
  productIn(eDValDeF[static_cast<std::size_t>(k)], eVals, target, scalar, tensor);
}

// ---- sums of fields on one side ----

void PhyElementFields::transferSingleScaled(const std::vector<phyF>& fields, int e_Index,
                                            const FlagPair& request, double w, compT targetCT,
                                            compT baseCT, compT addedCT) {
  CombinationScratch& sc = scratch();
  sc.base.clear();
  sc.target.clear();
  sc.added.resize(1);
  sc.added[0].clear();
  sc.coefficients.assign(1, w);
  for (phyF f : fields) {
    sc.base.emplace_back(f, baseCT);
    sc.added[0].emplace_back(f, addedCT);
    sc.target.emplace_back(f, targetCT);
  }
  Transfer_FldsC_Base_TargetAddedTerms(sc.base, sc.added, sc.target, e_Index, e_Index, e_Index,
                                       request, sc.coefficients);
}

void PhyFieldVals::transferSingleScaled(int frames, const std::vector<phyF>& fields, int e_Index,
                                        const FlagPair& request, double w, compT targetCT,
                                        compT baseCT, compT addedCT) {
  if (frames != 1) cVal.transferSingleScaled(fields, e_Index, request, w, targetCT, baseCT, addedCT);
  if (frames != 0) rVal.transferSingleScaled(fields, e_Index, request, w, targetCT, baseCT, addedCT);
}

// ---- the regularized copy ----

namespace {

constexpr double kBDMBound = 0.95;
constexpr double kNegligibleSlope = 1e-10;

}  // namespace

void PhySideFields::filterValue(phyF f, compT c, const FlagPair& flags) {
  const PhyFldC source(f, c);
  const vTensor<double>* value = presentValueIn(eVals, source);
  if (value == nullptr) QB_FATAL("The value is not calculated, so we cannot filter it");
  if (f != pf_BDM && (phyConf == nullptr || !phyConf->functionSpliceTable))
    QB_FATAL("the filtered value needs the run's function splice table\n");
  const PhyFldC target(f, F01);
  vTensor<double>& out = eVals[target];
  out.setShapeLike(*value);
  vTensor<double> slopes;
  slopes.setShapeLike(*value);
  const int n = value->numComponents();
  if (out.numComponents() != n)
    QB_FATAL("the filtered value of " + keyText(source) + " has another shape than the value\n");
  if (f == pf_BDM) {
    const RegularizationFunctions& clamp = globalRegularizationFunctions();
    for (int k = 0; k < n; ++k) {
      double d = 0.0;
      out[k] = kBDMBound * clamp.unitClamp((*value)[k], &d, true, kBDMBound);
      slopes[k] = kBDMBound * d;
    }
  } else {
    FunctionSpliceTable& table = *phyConf->functionSpliceTable;
    for (int k = 0; k < n; ++k) {
      double v = 0.0, d = 0.0;
      table.evaluate(5, (*value)[k], v, d, true, FunctionSpliceTable::kDefaultIndex,
                     FunctionSpliceTable::kDefaultIndex);
      out[k] = v;
      slopes[k] = d;
    }
  }
  if (!flags.second) return;

  auto filterSet = [&](PhyFldCDValueMap& set) {
    const dTensor* d = fullDValueIn(&set, source);
    if (d == nullptr) return;
    dTensor& t = set[target];
    t.reset();
    t.setShapeLike(*d);
    for (int k = 0; k < n; ++k) {
      const gVector& from = d->tensor[k];
      gVector& to = t.tensor[k];
      if (std::fabs(slopes[k]) < kNegligibleSlope || from.isEmpty()) {
        to.makeEmpty();
        continue;
      }
      to.resetRange(from.start(), from.end());
      const int m = from.size();
      for (int i = 0; i < m; ++i) to.values(i) = slopes[k] * from.values(i);
      t.growLims(from.start(), from.end());
    }
  };
  filterSet(eDValDeI);
  for (PhyFldCDValueMap& set : eDValDeF) filterSet(set);
}

void PhyElementFields::filterValue(phyF f, compT c, int e_Index, const FlagPair& flags) {
  if (e_Index == eInteriorI) {
    eI.filterValue(f, c, flags);
  } else if (e_Index >= 0 && e_Index < static_cast<int>(eF.size())) {
    eF[static_cast<std::size_t>(e_Index)].filterValue(f, c, flags);
  } else {
    QB_FATAL("Option not implemented");
  }
}

void PhyFieldVals::filterValue(phyF f, compT c, int e_Index, const FlagPair& flags, int frames) {
  if (frames != 1) cVal.filterValue(f, c, e_Index, flags);
  if (frames != 0) rVal.filterValue(f, c, e_Index, flags);
}

}  // namespace qb
