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

// row := sum of weights[k] rows[k] (k < n, every row full and non-empty), each entry summed in the
// listed order from 0 over the rows that cover it; in place when the row keeps its entry count
// and shares no source's entries, else through gVector::setWeightedSum. The range of the sum.
void weightedSum(gVector& row, const gVector* const* rows, const double* weights, int n, int& lo,
                 int& hi) {
  lo = 0x7ffffffe;
  hi = 0;
  bool aliased = false;
  const double* own = row.values.data();
  for (int k = 0; k < n; ++k) {
    if (rows[k]->start() < lo) lo = rows[k]->start();
    if (rows[k]->end() > hi) hi = rows[k]->end();
    if (own != nullptr && rows[k]->values.data() == own) aliased = true;
  }
  const int count = hi - lo;
  if (aliased || row.values.extent(0) != count) {
    // A new entry count (the first point of a shape): the general sum makes the entries.
    thread_local std::vector<const gVector*> list;
    thread_local std::vector<double> scale;
    list.assign(rows, rows + n);
    scale.assign(weights, weights + n);
    row.setWeightedSum(list, scale, true);
    return;
  }
  double* sum = row.values.data();
  for (int i = 0; i < count; ++i) sum[i] = 0.0;
  for (int k = 0; k < n; ++k) {
    const double w = weights[k];
    const double* v = rows[k]->values.data();
    double* to = sum + (rows[k]->start() - lo);
    const int m = rows[k]->size();
    for (int i = 0; i < m; ++i) to[i] += w * v[i];
  }
  row.lims(0) = lo;
  row.lims(1) = hi;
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
      rows_[s] = nullptr;  // a zero derivative adds nothing
      continue;
    }
    rows_[s] = s == 0 ? rowAt(d, 0, 0) : rowAt(d, s - 1, 0);
    if (rows_[s] == nullptr) return false;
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
    const gVector* rows[kMaxSources];
    double w[kMaxSources];
    int n = 0;
    for (int s = 0; s < numSources; ++s) {
      const gVector* r = rows_[source[s]];
      if (r == nullptr) continue;
      rows[n] = r;
      w[n++] = weights[t * numSources + s];
    }
    if (n == 0) continue;
    if (out == nullptr) {
      out = &writableTarget(*set_, key, side_->eVals);
      model = &side_->eVals[key];
      if (model->isEmpty() && out->tensor.isEmpty()) return false;
    }
    out->setShapeFromTensor(*model);
    const int c = component[t];
    const int at[3] = {order == 2 ? c / dim_ : c, order == 2 ? c % dim_ : 0, 0};
    gVector& row = out->componentAt(at);
    // Rows without entries take the general sum, which knows what an empty sum leaves.
    bool allFilled = true;
    for (int k = 0; k < n; ++k) allFilled = allFilled && !rows[k]->isEmpty();
    if (!allFilled) {
      thread_local std::vector<const gVector*> list;
      thread_local std::vector<double> scale;
      list.assign(rows, rows + n);
      scale.assign(w, w + n);
      if (row.setWeightedSum(list, scale, true)) out->growLims(row.start(), row.end());
      continue;
    }
    int lo = 0, hi = 0;
    weightedSum(row, rows, w, n, lo, hi);
    out->growLims(row.start(), row.end());
  }
  return true;
}

}  // namespace qb
