#include "physics/cl/clsiderows.h"

#include <vector>

#include "physics/element/keptderivativerows.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/phydtensor.h"

namespace qb {

namespace {

// The row of index (i, j, 0) of d, or null when the index lies outside d's dimensions.
const gVector* rowAt(const dTensor& d, int i, int j) {
  const int order = d.tensor.getOrder();
  const int* dims = d.tensor.data->dimensionEntries();
  const int index[3] = {i, j, 0};
  for (int k = 0; k < order; ++k)
    if (index[k] < 0 || (dims[k] > 0 && index[k] >= dims[k])) return nullptr;
  return &d.tensor(indexTriple{i, j, 0});
}

bool isFull(const dTensor& d) { return d.state == 2 && !d.tensor.isEmpty(); }

// The entry of key in set that the rows are written into, as the general combination takes it: a
// present one is kept (one holding a zero without rows is reset); an absent one comes back from
// the holder's last point with its rows emptied when they have the shape of key's value and
// nothing shares them, else reset.
dTensor& writableTarget(PhyFldCKeyedMap<dTensor>& set, const PhyFldC& key,
                        const PhyFldCKeyedMap<vTensor<double>>& values) {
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

// The view of a found row.
CLRowView viewOf(const gVector* row) {
  CLRowView v;
  if (row == nullptr) return v;
  v.row = row;
  v.values = row->values.data();
  v.start = row->start();
  v.end = row->end();
  return v;
}

// row := sum of weights[k] rows[k] (k < n, every row full and non-empty), each entry summed in the
// listed order from 0 over the rows that cover it; in place when the row keeps its entry count
// and shares no source's entries, else through gVector::setWeightedSum.
void weightedSum(gVector& row, const CLRowView* const* rows, const double* weights, int n) {
  int lo = 0x7ffffffe, hi = 0;
  bool aliased = false;
  const double* own = row.values.data();
  for (int k = 0; k < n; ++k) {
    if (rows[k]->start < lo) lo = rows[k]->start;
    if (rows[k]->end > hi) hi = rows[k]->end;
    if (own != nullptr && rows[k]->values == own) aliased = true;
  }
  const int count = hi - lo;
  if (aliased || row.values.extent(0) != count) {
    // A new entry count (the first point of a shape): the general sum makes the entries.
    thread_local std::vector<const gVector*> list;
    thread_local std::vector<double> scale;
    list.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) list[static_cast<std::size_t>(k)] = rows[k]->row;
    scale.assign(weights, weights + n);
    row.setWeightedSum(list, scale, true);
    return;
  }
  double* sum = row.values.data();
  for (int i = 0; i < count; ++i) sum[i] = 0.0;
  for (int k = 0; k < n; ++k) {
    const double w = weights[k];
    const double* v = rows[k]->values;
    double* to = sum + (rows[k]->start - lo);
    const int m = rows[k]->end - rows[k]->start;
    for (int i = 0; i < m; ++i) to[i] += w * v[i];
  }
  row.lims(0) = lo;
  row.lims(1) = hi;
}

// The row of component `at` of key in set := the weighted sum of the n rows (every row full),
// with the target entry taken as the general combination takes it, once for the components of
// one entry (target null on entry for a new one), and the value model found once per target
// (model null on entry for a new target). False, with nothing of this set written, when neither
// the value nor the target entry gives the shape.
bool writeRow(PhyFldCKeyedMap<dTensor>& set, PhyFldCKeyedMap<vTensor<double>>& values,
              const PhyFldC& key, const int* at, const CLRowView* const* rows, const double* w,
              int n, dTensor*& target, const vTensor<double>*& model) {
  if (target == nullptr) {
    target = &writableTarget(set, key, values);
    if (model == nullptr) model = &values[key];
    if (model->isEmpty() && target->tensor.isEmpty()) return false;
  }
  dTensor& out = *target;
  out.setShapeFromTensor(*model);
  gVector& row = out.componentAt(at);
  // Rows without entries take the general sum, which knows what an empty sum leaves.
  bool allFilled = true;
  for (int k = 0; k < n; ++k) allFilled = allFilled && !rows[k]->empty();
  if (!allFilled) {
    thread_local std::vector<const gVector*> list;
    thread_local std::vector<double> scale;
    list.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) list[static_cast<std::size_t>(k)] = rows[k]->row;
    scale.assign(w, w + n);
    if (row.setWeightedSum(list, scale, true)) out.growLims(row.start(), row.end());
    return true;
  }
  weightedSum(row, rows, w, n);
  out.growLims(row.start(), row.end());
  return true;
}

}  // namespace

bool CLSideRows::bind(PhyElementFields& f, int e_Index, const PhyFldC& scalar,
                      const PhyFldC& vector, int dim) {
  side_ = nullptr;
  set_ = nullptr;
  if (dim < 1 || dim + 1 > kMaxSources) return false;
  PhySideFields* side = nullptr;
  PhyFldCKeyedMap<dTensor>* set = nullptr;
  if (e_Index == eInteriorI) {
    side = &f.eI;
    set = &side->eDValDeI;
  } else if (e_Index >= 0 && e_Index < static_cast<int>(f.eF.size())) {
    side = &f.eF[static_cast<std::size_t>(e_Index)];
    if (e_Index >= static_cast<int>(side->eDValDeF.size())) return false;
    set = &side->eDValDeF[static_cast<std::size_t>(e_Index)];
  } else {
    return false;
  }
  for (int s = 0; s <= dim; ++s) {
    const PhyFldC& key = s == 0 ? scalar : vector;
    const auto it = set->find(key);
    if (it == set->end() || (it->second.state == 0 && it->second.tensor.isEmpty())) return false;
    const dTensor& d = it->second;
    if (!isFull(d)) {
      rows_[s] = CLRowView();  // a zero derivative adds nothing
      continue;
    }
    const gVector* row = s == 0 ? rowAt(d, 0, 0) : rowAt(d, s - 1, 0);
    if (row == nullptr) return false;
    rows_[s] = viewOf(row);
  }
  side_ = side;
  set_ = set;
  dim_ = dim;
  return true;
}

bool CLSideRows::write(const PhyFldC& key, int order, int numTargets, const int* component,
                       int numSources, const int* source, const double* weights) {
  if (side_ == nullptr || numSources > kMaxSources) return false;
  dTensor* out = nullptr;
  const vTensor<double>* model = nullptr;
  for (int t = 0; t < numTargets; ++t) {
    const CLRowView* rows[kMaxSources];
    double w[kMaxSources];
    int n = 0;
    for (int s = 0; s < numSources; ++s) {
      const CLRowView* r = &rows_[source[s]];
      if (r->row == nullptr) continue;
      rows[n] = r;
      w[n++] = weights[t * numSources + s];
    }
    if (n == 0) continue;
    const int c = component[t];
    const int at[3] = {order == 2 ? c / dim_ : c, order == 2 ? c % dim_ : 0, 0};
    if (!writeRow(*set_, side_->eVals, key, at, rows, w, n, out, model)) return false;
  }
  return true;
}

bool CLFacetRows::bind(PhyElementFields& f, const PhyFldCComponent* sources, int numSources) {
  f_ = nullptr;
  const int facets = f.numFElements;
  if (numSources < 0 || numSources > kMaxSources || facets < 0 || facets + 1 > kMaxSets)
    return false;
  for (int i = 0; i < numSources; ++i) {
    const int dep = sources[i].e_Index;
    // Sides as the general combination checks them; jumps and averages are not served here.
    if (dep == eInteriorI) {
      if (!f.bInterior) return false;
    } else if (dep < 0 || dep >= f.numFTotal || dep >= static_cast<int>(f.eF.size())) {
      return false;
    }
    PhySideFields& side = dep == eInteriorI ? f.eI : f.eF[static_cast<std::size_t>(dep)];
    const PhyFldC key = sources[i].key();
    for (int set = 0; set <= facets; ++set) {
      const PhyFldCKeyedMap<dTensor>* map = nullptr;
      if (set == 0) {
        if (f.bInterior) map = &side.eDValDeI;
      } else if (static_cast<std::size_t>(set - 1) < side.eDValDeF.size()) {
        map = &side.eDValDeF[static_cast<std::size_t>(set - 1)];
      }
      const gVector* row = nullptr;
      if (map != nullptr) {
        const auto it = map->find(key);
        if (it != map->end() && isFull(it->second)) {
          row = rowAt(it->second, sources[i].index[0], sources[i].index[1]);
          if (row == nullptr || sources[i].index[2] != 0) return false;
        }
      }
      rows_[set][i] = viewOf(row);
    }
  }
  f_ = &f;
  numSources_ = numSources;
  numSets_ = facets + 1;
  return true;
}

bool CLFacetRows::write(const PhyFldCComponent& target, const double* weights) {
  if (f_ == nullptr) return false;
  const int e = target.e_Index;
  if (e != eInteriorI && (e < 0 || e >= f_->numFTotal || e >= static_cast<int>(f_->eF.size())))
    return false;
  PhySideFields& side = e == eInteriorI ? f_->eI : f_->eF[static_cast<std::size_t>(e)];
  if (static_cast<int>(side.eDValDeF.size()) < numSets_ - 1) return false;
  const PhyFldC key = target.key();
  const vTensor<double>* model = nullptr;
  for (int set = 0; set < numSets_; ++set) {
    const CLRowView* rows[kMaxSources];
    double w[kMaxSources];
    int n = 0;
    for (int s = 0; s < numSources_; ++s) {
      if (rows_[set][s].row == nullptr) continue;
      rows[n] = &rows_[set][s];
      w[n++] = weights[s];
    }
    if (n == 0) continue;
    PhyFldCKeyedMap<dTensor>& map =
        set == 0 ? side.eDValDeI : side.eDValDeF[static_cast<std::size_t>(set - 1)];
    dTensor* out = nullptr;
    if (!writeRow(map, side.eVals, key, target.index.data(), rows, w, n, out, model)) return false;
  }
  return true;
}

}  // namespace qb
