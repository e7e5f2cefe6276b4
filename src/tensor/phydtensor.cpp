/*
 * Stores and combines derivatives with respect to degrees of freedom. A gVector is a dense run of
 * entries over a half-open range [start, end), with an end of 0 for an empty row; a dTensor holds
 * one such row per stored component plus limits that span them. Rows and limits draw their arrays
 * from per-thread pools and may be shared by reference, so replacing an array depends on who else
 * uses it. A dTensor gets its shape first, then its rows, while its limits widen. The weight
 * products at the end read these rows and add them into residual and stiffness blocks.
 */
#include "tensor/phydtensor.h"
#include "tensor/rowsharing.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "common/blitzarrayio.h"
#include "common/blitzstorageusers.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

using LimsArray = blitz::Array<int, 1>;


// Per-thread spare entry arrays by count (up to kMaxCount entries, kPerCount of each count and
// kMaxEntries entries in all), so that the rows of a point holder's derivative tensors, dropped and
// made again point after point with the same counts, do not go to the allocator for their entries.
// A kept array is one that nothing else sees; rows that take one write every entry before reading.
struct ValuesPool {
  // The total cap does bind: 32 arrays of each count from 1 to 512 would hold 4202496 entries,
  // while kMaxEntries stops at 1048576, which is 8 MiB of doubles per thread.
  static constexpr int kMaxCount = 512;
  static constexpr std::size_t kPerCount = 32;
  static constexpr long kMaxEntries = 1L << 20;
  std::vector<std::vector<blitz::Array<double, 1>>>* kept;
  long keptEntries;
  bool releaseArmed;
  bool released;
};

// The pool has no initializers and no destructor: thread-local storage starts it as zeros (no
// list, nothing armed), and it can still be read while other thread-local objects are destroyed
// and give their rows back.
ValuesPool& valuesPool() {
  static thread_local ValuesPool pool;
  return pool;
}

// Runs at thread end. With released set, rows destroyed later in the same shutdown free their
// entries normally instead of building a new list that nothing would delete.
struct ValuesPoolRelease {
  ~ValuesPoolRelease() {
    ValuesPool& pool = valuesPool();
    pool.released = true;
    delete pool.kept;
    pool.kept = nullptr;
    pool.keptEntries = 0;
  }
};

// True when v is a plain array from index 0 that nothing else sees: entries written into it in
// place reach no other row.
bool ownsValues(const blitz::Array<double, 1>& v) {
  return v.extent(0) > 0 && v.lbound(0) == 0 && v.stride(0) == 1 &&
         storageUsers(v) == 1;
}

// The release object is created when control first passes its declaration, which registers its
// destructor for this thread. Callers run this just before allocating the list, so a list has its
// release registered.
void armValuesPoolRelease(ValuesPool& pool) {
  if (pool.releaseArmed) return;
  static thread_local ValuesPoolRelease release;
  (void)release;
  pool.releaseArmed = true;
}

// An entry array of count entries (count > 0) of its own; its entries are unspecified. A count
// the pool keeps gets its place in the pool made here, with the array, so that giving arrays
// back (when a point's entries are dropped, from the second point on) never allocates.
blitz::Array<double, 1> takeValues(int count) {
  ValuesPool& pool = valuesPool();
  if (count > 0 && count <= ValuesPool::kMaxCount && !pool.released) {
    if (pool.kept == nullptr) {
      armValuesPoolRelease(pool);
      pool.kept = new std::vector<std::vector<blitz::Array<double, 1>>>(ValuesPool::kMaxCount + 1);
    }
    std::vector<blitz::Array<double, 1>>& list = (*pool.kept)[static_cast<std::size_t>(count)];
    if (!list.empty()) {
      // A Blitz copy shares the storage, so for a moment the list and v both use it; the pop
      // leaves v as the sole user, which is what ownsValues tests later.
      blitz::Array<double, 1> v(list.back());
      list.pop_back();
      pool.keptEntries -= count;
      return v;
    }
    if (list.capacity() == 0) list.reserve(ValuesPool::kPerCount);
  }
  return blitz::Array<double, 1>(count);
}

// Empties v, keeping its entries for a later takeValues when nothing else sees them.
void giveValues(blitz::Array<double, 1>& v) {
  const int count = v.extent(0);
  ValuesPool& pool = valuesPool();
  // Entries are dropped instead of kept when the count is above the limit, the thread is shutting
  // down, another row still uses them or the pool is full. An empty v fails ownsValues and goes
  // this way too. Freeing drops only this use, so a sharing row keeps its data.
  if (count > ValuesPool::kMaxCount || pool.released || !ownsValues(v) ||
      pool.keptEntries + count > ValuesPool::kMaxEntries) {
    v.free();
    return;
  }
  if (pool.kept == nullptr) {
    armValuesPoolRelease(pool);
    pool.kept = new std::vector<std::vector<blitz::Array<double, 1>>>(ValuesPool::kMaxCount + 1);
  }
  std::vector<blitz::Array<double, 1>>& list = (*pool.kept)[static_cast<std::size_t>(count)];
  if (list.size() >= ValuesPool::kPerCount) {
    v.free();
    return;
  }
  if (list.capacity() == 0) list.reserve(ValuesPool::kPerCount);
  // The push shares the storage with the list, and v.free() then drops v's use, so the kept array
  // again has one user. The ownership test has to come before the push, which raises the count to
  // 2.
  list.push_back(v);
  pool.keptEntries += count;
  v.free();
}

// Per-thread spare limit arrays (two entries from index 0, held by nothing else), so that the
// derivative tensors of a point holder, dropped and made again point after point, do not go to
// the allocator for their limits. The state is trivially destructible; the list is freed when the
// thread ends, and from then on nothing more is kept.
struct LimsPool {
  static constexpr std::size_t kCapacity = 2048;
  std::vector<LimsArray>* kept;
  bool releaseArmed;
  bool released;
};

LimsPool& limsPool() {
  static thread_local LimsPool pool;
  return pool;
}

struct LimsPoolRelease {
  ~LimsPoolRelease() {
    LimsPool& pool = limsPool();
    pool.released = true;
    delete pool.kept;
    pool.kept = nullptr;
  }
};

// A limits array of its own with the given entries. The first one a thread makes also makes the
// thread's list, so that giving arrays back (when maps are cleared) never allocates.
LimsArray takeLims(int start, int end) {
  LimsPool& pool = limsPool();
  if (pool.kept != nullptr && !pool.kept->empty()) {
    LimsArray l(pool.kept->back());
    pool.kept->pop_back();
    l(0) = start;
    l(1) = end;
    return l;
  }
  if (pool.kept == nullptr && !pool.released) {
    if (!pool.releaseArmed) {
      static thread_local LimsPoolRelease release;
      (void)release;
      pool.releaseArmed = true;
    }
    pool.kept = new std::vector<LimsArray>();
    pool.kept->reserve(LimsPool::kCapacity);
  }
  LimsArray l(2);
  l(0) = start;
  l(1) = end;
  return l;
}

// True when l is a two-entry array from index 0 that nothing else shares: it may be written in
// place or kept for later.
bool ownsLims(const LimsArray& l) {
  return l.extent(0) == 2 && l.lbound(0) == 0 && l.stride(0) == 1 && storageUsers(l) == 1;
}

// Keeps l's storage for a later takeLims when nothing else shares it; l is then dropped.
void giveLims(LimsArray& l) {
  // When l is shared, or the list is missing or full, l stays attached as it was and its own
  // destructor drops it; only a kept array is detached here. giveValues differs in that it empties
  // its argument in each case.
  if (!ownsLims(l)) return;
  LimsPool& pool = limsPool();
  if (pool.kept == nullptr || pool.kept->size() >= LimsPool::kCapacity) return;
  pool.kept->push_back(l);
  l.free();
}

}  // namespace

// Tells a caller that it may write count entries and both limits of the n picked rows directly:
// the count already fits, the entries are contiguous and neither array reaches another row. One
// row that fails rejects the whole set; an empty selection passes.
bool rowsWritableInPlace(const gVector* rows, const int* which, int n, int count) {
  for (int i = 0; i < n; ++i) {
    const gVector& row = rows[which[i]];
    if (row.values.extent(0) != count || row.values.stride(0) != 1 || !ownsLims(row.lims) ||
        storageUsers(row.values) != 1)
      return false;
  }
  return true;
}

blitz::Array<int, 1> initLims(int start, int size) { return takeLims(start, start + size); }

blitz::Array<int, 1> initEmptyLims() { return takeLims(gVector::kEmptyStart, 0); }

// Brings a row back to its constructed state without touching rows that share its storage: shared
// entries are only let go, and shared limits are swapped for a fresh pair instead of being
// overwritten.
void restoreDefaultRow(gVector& g) {
  g.outsideValue = 0.0;
  giveValues(g.values);
  if (ownsLims(g.lims)) {
    g.lims(0) = gVector::kEmptyStart;
    g.lims(1) = 0;
  } else {
    g.lims.reference(initEmptyLims());
  }
}

gVector::gVector() : lims(initEmptyLims()) {}

// Entries from the pool are leftovers, so they are zeroed here; combine relies on that when it
// adds partly overlapping rows. For a size of 0 or less no entries are made, but the limits still
// take start and start + size.
gVector::gVector(int start, int size) : lims(initLims(start, size)) {
  if (size > 0) {
    values.reference(takeValues(size));
    double* v = values.data();
    for (int i = 0; i < size; ++i) v[i] = 0.0;
  }
}

// For rows about to be dropped or refilled. When the limits go to the pool, g has no limits array
// left, so its range must not be read until new limits are attached.
void releaseRowStorage(gVector& g) {
  if (g.values.extent(0) != 0) giveValues(g.values);
  giveLims(g.lims);
}

void gVector::makeEmpty() {
  if (values.extent(0) != 0) giveValues(values);
  lims(0) = kEmptyStart;
  lims(1) = 0;
}

// Gives the row the range [start, end) with zero entries; an end at or below start leaves none.
// With an unchanged count, entries and limits are rewritten where they are, so a row that
// references this one follows. With another count the old entries are given up and this row parts
// from those that shared them.
void gVector::resetRange(int start, int end) {
  const int count = std::max(end - start, 0);
  if (values.extent(0) == count) {
    lims(0) = start;
    lims(1) = end;
  } else {
    giveValues(values);
    if (count > 0)
      values.reference(takeValues(count));
    else
      values.reference(blitz::Array<double, 1>(0));
    // Limits that no other row shares are rewritten; shared ones stay with their other rows.
    if (ownsLims(lims)) {
      lims(0) = start;
      lims(1) = end;
    } else {
      lims.reference(takeLims(start, end));
    }
  }
  if (count > 0) values = 0.0;
}

// Copies entries, unlike reference, which shares them. With an equal count they go into the
// present storage, so rows sharing it see the new values; otherwise resetRange first provides
// storage of the right size.
gVector& gVector::operator=(const gVector& src) {
  if (this == &src) return *this;
  if (src.isEmpty()) {
    makeEmpty();
    return *this;
  }
  const int n = src.size();
  if (values.extent(0) != n) {
    resetRange(src.start(), src.end());
  } else {
    lims(0) = src.start();
    lims(1) = src.end();
  }
  double* to = values.data();
  const double* from = src.values.data();
  for (int i = 0; i < n; ++i) to[i] = from[i];
  return *this;
}

gVector& gVector::operator=(double x) {
  const int n = size();
  for (int i = 0; i < n; ++i) values(i) = x;
  return *this;
}

namespace {

enum class Combine { plus, minus, weighted };

// z := x (op) y by the union rule, in a new row; outsideValue 0.
gVector combine(const gVector& x, const gVector& y, Combine op, double a, double b) {
  const bool xe = x.isEmpty(), ye = y.isEmpty();
  if (xe && ye) return gVector();
  if (!xe && !ye && x.start() == y.start() && x.end() == y.end()) {
    const int n = x.size();
    gVector z(x.start(), n);
    for (int i = 0; i < n; ++i) {
      switch (op) {
      case Combine::plus: z.values(i) = x.values(i) + y.values(i); break;
      case Combine::minus: z.values(i) = x.values(i) - y.values(i); break;
      case Combine::weighted: z.values(i) = b * y.values(i) + a * x.values(i); break;
      }
    }
    return z;
  }
  // The result spans from the lower start to the higher end, and an empty operand takes no part in
  // that. For x over [2, 5) and y over [4, 8) it is [2, 8): x goes in at offset 0, y at offset 2,
  // and dof 4 gets both.
  const int lo = xe ? y.start() : ye ? x.start() : std::min(x.start(), y.start());
  const int hi = xe ? y.end() : ye ? x.end() : std::max(x.end(), y.end());
  gVector z(lo, hi - lo); // zero-filled
  if (!xe) {
    const int off = x.start() - lo, n = x.size();
    for (int i = 0; i < n; ++i)
      z.values(off + i) = op == Combine::weighted ? a * x.values(i) : x.values(i);
  }
  // x was stored into zeros above, so y is added here, not assigned; where only y reaches, minus
  // gives -y.
  if (!ye) {
    const int off = y.start() - lo, n = y.size();
    for (int i = 0; i < n; ++i) {
      switch (op) {
      case Combine::plus: z.values(off + i) += y.values(i); break;
      case Combine::minus: z.values(off + i) -= y.values(i); break;
      case Combine::weighted: z.values(off + i) += b * y.values(i); break;
      }
    }
  }
  return z;
}

// this (op)= y in place.
void combineInPlace(gVector& t, const gVector& y, bool subtract) {
  if (y.isEmpty()) return;
  const int n = y.size();
  // With the same range the entries change where they are, so rows that share them see the result.
  // This also covers y being t itself.
  if (!t.isEmpty() && t.start() == y.start() && t.end() == y.end()) {
    for (int i = 0; i < n; ++i) {
      if (subtract)
        t.values(i) -= y.values(i);
      else
        t.values(i) += y.values(i);
    }
    return;
  }
  const bool te = t.isEmpty();
  const int lo = te ? y.start() : std::min(t.start(), y.start());
  const int hi = te ? y.end() : std::max(t.end(), y.end());
  if (hi < lo) QB_FATAL("Error\n");
  // The old entries are still read below, so the wider array is filled first and the old one given
  // back afterwards. For example, [2, 4) += [3, 6) needs four entries, with y added from offset 1.
  blitz::Array<double, 1> grown(takeValues(hi - lo));
  grown = 0.0;
  if (!te) {
    const int off = t.start() - lo, m = t.size();
    for (int i = 0; i < m; ++i) grown(off + i) = t.values(i);
  }
  const int off = y.start() - lo;
  for (int i = 0; i < n; ++i) {
    if (subtract)
      grown(off + i) -= y.values(i);
    else
      grown(off + i) += y.values(i);
  }
  giveValues(t.values);
  t.values.reference(grown);
  if (ownsLims(t.lims)) {
    t.lims(0) = lo;
    t.lims(1) = hi;
  } else {
    t.lims.reference(initLims(lo, hi - lo));
  }
  t.outsideValue = 0.0;
}

} // namespace

gVector gVector::operator+(const gVector& y) const { return combine(*this, y, Combine::plus, 1, 1); }
gVector gVector::operator-(const gVector& y) const { return combine(*this, y, Combine::minus, 1, 1); }

gVector& gVector::operator+=(const gVector& y) {
  combineInPlace(*this, y, false);
  return *this;
}

gVector& gVector::operator-=(const gVector& y) {
  combineInPlace(*this, y, true);
  return *this;
}

gVector operator*(double s, const gVector& x) {
  if (x.isEmpty()) return gVector();
  const int n = x.size();
  gVector z(x.start(), n);
  for (int i = 0; i < n; ++i) z.values(i) = s * x.values(i);
  return z;
}

void gVector::setLinearCombination(const gVector& x, double a, const gVector& y, double b) {
  // Equal ranges into a row of the same count: one pass without allocation (entry by entry, so x or
  // y may be this row).
  if (!x.isEmpty() && !y.isEmpty() && x.start() == y.start() && x.end() == y.end() &&
      values.extent(0) == x.size()) {
    const int n = x.size();
    const int st = x.start(), en = x.end();
    for (int i = 0; i < n; ++i) values(i) = b * y.values(i) + a * x.values(i);
    lims(0) = st;
    lims(1) = en;
    return;
  }
  // The combination is built in a separate row, so x or y may be this row even when the range
  // changes. The assignment copies its entries, after which the temporary's arrays go back to the
  // pools.
  gVector z = combine(x, y, Combine::weighted, a, b);
  *this = z;
  releaseRowStorage(z);
}

// Sets this row to the sum of weights[k] times rows[k] over the union of their ranges, passing
// over null and empty rows, and tells whether any row had entries. The old contents do not enter
// the sum unless a listed row shares them.
bool gVector::setWeightedSum(const std::vector<const gVector*>& rows,
                             const std::vector<double>& weights, bool checkEmpty) {
  if (rows.size() != weights.size()) QB_FATAL("the numbers of rows and weights differ\n");
  int lo = 0x7ffffffe, hi = 0;
  bool any = false, aliased = false;
  const double* own = values.data();
  for (const gVector* r : rows) {
    if (!r || r->isEmpty()) continue;
    lo = std::min(lo, r->start());
    hi = std::max(hi, r->end());
    any = true;
    // Rows can share entries by reference, so the data pointers are compared and not the row
    // addresses.
    if (own != nullptr && r->values.data() == own) aliased = true;
  }
  if (!any) {
    // With checkEmpty, finding no terms for a row that still holds entries is an error; without it
    // the row is simply emptied.
    if (checkEmpty && !isEmpty())
      QB_FATAL("This gVec must be empty at this point. There are no nonemptry vector to be added to "
               "it. We set it to emptry below accordingly.\n");
    makeEmpty();
    return false;
  }
  const int n = hi - lo;
  // A listed row that shares this row's entries is read while the sum is formed: then the sum goes
  // into new entries. Otherwise it is formed in place.
  blitz::Array<double, 1> target;
  if (aliased || values.extent(0) != n)
    target.reference(takeValues(n));
  else
    target.reference(values);
  double* sum = target.data();
  // Rows that all span the sum's range (the common case) are added entry by entry in one pass;
  // each entry takes its terms in the listed order from 0, as the row-by-row pass adds them, so
  // both passes give the same sums.
  constexpr std::size_t kFused = 8;
  const double* from[kFused] = {};
  double scale[kFused] = {};
  std::size_t fused = 0;
  // The one-pass route takes lists of at most 8 rows, null and empty ones included. A single row
  // with a narrower range sends the whole sum to the general pass below.
  bool sameRange = rows.size() <= kFused;
  for (std::size_t k = 0; k < rows.size() && sameRange; ++k) {
    const gVector* r = rows[k];
    if (!r || r->isEmpty()) continue;
    if (r->start() != lo || r->end() != hi) {
      sameRange = false;
      break;
    }
    from[fused] = r->values.data();
    scale[fused] = weights[k];
    ++fused;
  }
  if (sameRange && fused == 1) {
    const double w = scale[0], *v = from[0];
    // The leading 0.0 has an effect: it turns a product of -0.0 into +0.0, as adding to a
    // zero-filled entry does.
    for (int i = 0; i < n; ++i) sum[i] = 0.0 + w * v[i];
  } else if (sameRange && fused == 2) {
    const double w0 = scale[0], w1 = scale[1], *v0 = from[0], *v1 = from[1];
    for (int i = 0; i < n; ++i) sum[i] = (0.0 + w0 * v0[i]) + w1 * v1[i];
  } else if (sameRange) {
    // Row after row into the sum: each entry still takes its terms in the listed order from 0.
    // The sum's entries are no row's (an aliased row sends the sum to new entries above).
    double* __restrict out = sum;
    {
      const double w = scale[0];
      const double* __restrict v = from[0];
      for (int i = 0; i < n; ++i) out[i] = 0.0 + w * v[i];
    }
    for (std::size_t k = 1; k < fused; ++k) {
      const double w = scale[k];
      const double* __restrict v = from[k];
      for (int i = 0; i < n; ++i) out[i] += w * v[i];
    }
  } else {
    for (int i = 0; i < n; ++i) sum[i] = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const gVector* r = rows[k];
      if (!r || r->isEmpty()) continue;
      const double w = weights[k];
      const double* v = r->values.data();
      // Each row lands at its own distance from the lowest start: with rows over [0, 2) and [1,
      // 3), the second is added from sum[1] on, and entry 1 takes both.
      double* dst = sum + (r->start() - lo);
      const int m = r->size();
      for (int i = 0; i < m; ++i) dst[i] += w * v[i];
    }
  }
  // There are three ways to end: the sum was formed in place and only the limits change; it was
  // formed aside because a listed row shares the entries, and is copied back; or the count differs
  // and the new array replaces the old one.
  if (target.data() == values.data()) {
    lims(0) = lo;
    lims(1) = hi;
  } else if (values.extent(0) == n) {
    // Same count: the shared entry array keeps its identity.
    for (int i = 0; i < n; ++i) values(i) = sum[i];
    lims(0) = lo;
    lims(1) = hi;
    giveValues(target);
  } else {
    giveValues(values);
    values.reference(target);
    // New entries: limits that a row sharing the old entries holds stay with it.
    if (ownsLims(lims)) {
      lims(0) = lo;
      lims(1) = hi;
    } else {
      lims.reference(takeLims(lo, hi));
    }
  }
  return true;
}

// From here on both rows use the same entries and limits, so an in-place write through one is seen
// in the other. outsideValue is not taken over.
void gVector::reference(const gVector& other) {
  values.reference(other.values);
  lims.reference(other.lims);
}

void gVector::fill(double v) {
  // A row without a range has no entries to set, so the run stops here; an ignored call would
  // leave the caller believing the value was stored.
  if (lims(1) == 0) QB_FATAL("trying to set value for an uniitalized gVector.\n");
  const int n = values.extent(0);
  double* p = values.data();
  for (int i = 0; i < n; ++i) p[i] = v;
}

void gVector::scale(double s) {
  const int n = size();
  for (int i = 0; i < n; ++i) values(i) *= s;
}

std::ostream& operator<<(std::ostream& out, const gVector& row) {
  const bool empty = row.isEmpty();
  const int st = empty ? gVector::kEmptyStart : row.start();
  // For an empty row the size is chosen so that start plus size is 0: the reader adds the two and
  // gets back the end of 0 that marks the row as empty.
  const int sz = empty ? -gVector::kEmptyStart : row.size();
  out << "st\t" << st << "\tsz\t" << sz << '\n';
  out << "val\n" << '\n';
  const int n = empty ? 0 : sz;
  writeArrayText(out, n, [&row](std::ostream& o, int i) { o << row.values(i); });
  out << '\n';
  return out;
}

// Reads what operator<< writes. The words before the numbers and the entries are skipped without
// being compared, so only their count and place matter.
std::istream& operator>>(std::istream& in, gVector& row) {
  std::string word;
  // 64-bit integers keep st + sz exact near the int limit: 2147483647 plus 1 gives 2147483648,
  // which the range check below rejects, where an int sum would overflow.
  long long st = 0, sz = 0;
  in >> word;
  if (!(in >> st)) QB_FATAL("invalid file format for reading integer\n");
  in >> word;
  if (!(in >> sz)) QB_FATAL("invalid file format for reading integer\n");
  in >> word;
  blitz::Array<double, 1> entries;
  readArrayText(in, entries);
  const long long en = st + sz;
  if (st < INT32_MIN || st > INT32_MAX || en < INT32_MIN || en > INT32_MAX)
    QB_FATAL("derivative row range out of range\n");
  // The count must fit the range, or entry access would leave the stored entries.
  if (entries.extent(0) != (sz > 0 ? sz : 0)) QB_FATAL("derivative row size and entry count differ\n");
  row.resetRange(static_cast<int>(st), static_cast<int>(en));
  const int n = entries.extent(0);
  for (int i = 0; i < n; ++i) row.values(i) = entries(i);
  return in;
}

// ---------------------------------------------------------------------------------------------------
namespace {

constexpr const char* kNoTensor = "(data == NULL)!\n";
constexpr const char* kEmptySum =
    "linear addition with size zero vector. This may not be a bug and we may simply continue on "
    "zero vectors\n";

// The dimension entries of a tensor that holds an implementation.
template <class T>
const int* dimsOf(const vTensor<T>& t) {
  return t.data->dimensionEntries();
}

template <class T>
void requireTensor(const vTensor<T>& t) {
  if (!t.data) QB_FATAL(kNoTensor);
}

// A dimension array over three entries, for passing only.
vTensorDims dimsView(int (&entries)[3]) {
  return vTensorDims(entries, blitz::shape(3), blitz::neverDeleteData);
}

std::string sizeText(const int* d, int order) {
  std::string text;
  for (int k = 0; k < order; ++k) text += (k ? " x " : "") + std::to_string(d[k]);
  return order == 0 ? std::string("scalar") : text;
}

// True when two tensors of rows use one component storage.
bool sameStorage(const vTensor<gVector>& a, const vTensor<gVector>& b) {
  // The count is tested because two tensors without components could otherwise match on null
  // pointers.
  return a.data && b.data && a.data->components() == b.data->components() &&
         a.data->storedCount() > 0;
}

} // namespace

dTensor::dTensor() : lims(initEmptyLims()) {}

dTensor::~dTensor() { giveLims(lims); }

// A copy is a second view: it gets the shape of src and then references its rows and limits, so an
// in-place write through either shows in both. Methods below use this to keep a source readable
// while they rebuild the object it came from.
dTensor::dTensor(const dTensor& src) : state(src.state) {
  if (src.tensor.data) {
    tensor.setShapeLike(src.tensor);
    tensor.data->reference(src.tensor);
    lims.reference(src.lims);
  } else {
    // Nothing to share: copies made from one unset prototype keep limits of their own.
    lims.reference(initLims(src.lims(0), src.lims(1) - src.lims(0)));
  }
}

// Makes this tensor a view of other's rows and limits, as the copy constructor does, whereas
// assigning a gVector copies entries. Other must hold a tensor, so one that was reset or made zero
// stops here.
dTensor& dTensor::operator=(const dTensor& other) {
  if (this == &other) return *this;
  requireTensor(other.tensor);
  // A tensor of another storage class cannot view other's components: it takes other's shape.
  if (tensor.data && (tensor.data->kind() != other.tensor.data->kind() ||
                      tensor.tensorType != other.tensor.tensorType))
    tensor.clear();
  if (!tensor.data) tensor.setShapeLike(other.tensor);
  tensor.data->reference(other.tensor);
  lims.reference(other.lims);
  state = other.state;
  return *this;
}

int dTensor::numComponents() const { return tensor.numComponents(); }

bool dTensor::sharesStorage() const {
  if (!ownsLims(lims) || tensor.sharesStorage()) return true;
  if (!tensor.data) return false;
  const int n = tensor.data->storedCount();
  const gVector* rows = tensor.data->components();
  for (int f = 0; f < n; ++f)
    if (!ownsLims(rows[f].lims)) return true;
  return false;
}

void dTensor::setLims(const blitz::Array<int, 1>& l) {
  const int n = tensor.numComponents();
  if (l.extent(0) != 2 || l(l.lbound(0)) > l(l.lbound(0) + 1))
    QB_FATAL("derivative tensor limits need start <= end\n");
  // Both ends are read out before anything is written, since l may be the very array that holds
  // this tensor's limits.
  const int st = l(l.lbound(0)), en = l(l.lbound(0) + 1);
  lims(0) = st;
  lims(1) = en;
  for (int f = 0; f < n; ++f) {
    gVector& g = tensor[f];
    // A row that already has the right count only gets new limits and keeps its old entries, while
    // a resized row starts from zeros. Callers that need zeros throughout must fill the rows
    // afterwards, as rotateRows does.
    if (g.values.extent(0) == en - st) {
      g.lims(0) = st;
      g.lims(1) = en;
    } else {
      g.resetRange(st, en);
    }
  }
}

void dTensor::reset() {
  state = 0;
  tensor.clear();
  // One shared with another dTensor keeps that one's limits: this takes a fresh array.
  if (ownsLims(lims)) {
    lims(0) = gVector::kEmptyStart;
    lims(1) = 0;
  } else {
    lims.reference(initEmptyLims());
  }
}

// Shapes the second spatial derivative of a field, two orders above the field itself. The two
// derivative directions can be swapped, so a scalar field gives a symmetric matrix and a vector
// field a third-order tensor symmetric in its last two indices; higher orders stop. The tensor
// type passed in is not used.
void dTensor::setDDXShape(int fieldOrder, tTensorType, const vTensorDims& fieldDims, int n) {
  reset();
  tTensorType type = tenFULL;
  if (fieldOrder == 0)
    type = tenSYM;
  else if (fieldOrder == 1)
    type = tenSYM12;
  else
    QB_FATAL("cannot compute second spatial derivative for a tensor order >= 2!\n");
  tensor.setOrderType(fieldOrder + 2, type);
  vTensorDims d(3);
  for (int k = 0; k < 3; ++k) d(k) = -1;  // entry by entry: the whole-array fill trips a warning
  makeDDXDimensions(d, fieldDims, fieldOrder, n);
  tensor.setDimensions(d);
  state = 2;
}

// State 0 is unset, 1 a derivative known to be zero and 2 one with a shape. A zero derivative
// carries no tensor, so code that takes one has to test the state before it touches the rows.
void dTensor::makeZero() {
  reset();
  state = 1;
}

// Widens the limits to take in [start, end): [4, 8) grown by [2, 6) becomes [2, 8). An end of 0
// stands for no range and changes nothing. The limits do not shrink here, so a tensor being
// rebuilt must be reset first if its old range is not wanted.
void dTensor::growLims(int start, int end) {
  if (end == 0) return;
  lims(0) = std::min(lims(0), start);
  lims(1) = lims(1) == 0 ? end : std::max(lims(1), end);
}

// A tensor that already has a shape keeps it, whatever the shape of other. Callers that need the
// same shape either reset first, as setScaled does, or compare afterwards with requireSameShape.
// Fresh limits start unset and are set or widened as the rows are filled.
void dTensor::setShapeLike(const dTensor& other) {
  if (state == 2) return;
  requireTensor(other.tensor);
  tensor.clear();
  tensor.setShapeLike(other.tensor);
  state = 2;
  lims(0) = gVector::kEmptyStart;
  lims(1) = 0;
}

// Acts on an unset tensor only, so repeated calls that fill one component after another keep the
// rows set so far. The model's type is taken over too, so a symmetric value gets a derivative of
// the same symmetric type.
void dTensor::setShapeFromTensor(const vTensor<double>& model) {
  if (state != 0 || tensor.data) return;
  const int order = model.getOrder();
  tensor.setOrderType(order, model.tensorType);
  if (order > 0) {
    const int* d = dimsOf(model);
    int e[3] = {d[0], d[1], d[2]};
    tensor.setDimensions(dimsView(e));
  }
  state = 2;
  lims(0) = gVector::kEmptyStart;
  lims(1) = 0;
}

gVector& dTensor::componentAt(const int* indices) {
  requireTensor(tensor);
  const int order = tensor.getOrder();
  const int* d = dimsOf(tensor);
  // Positions beyond the order stay 0, so the caller need only supply as many indices as the
  // tensor has.
  indexTriple index = {0, 0, 0};
  for (int k = 0; k < order; ++k) {
    if (indices[k] < 0 || indices[k] >= d[k])
      QB_FATAL("component index " + std::to_string(indices[k]) + " of position " +
               std::to_string(k) + " is outside the dimensions " + sizeText(d, order) + "\n");
    index[k] = indices[k];
  }
  return tensor(index);
}

// Lets one component share g's entries and limits without copying them, so later in-place changes
// to g show here as well. The tensor's limits widen to cover the row.
void dTensor::referenceAt(const int* indices, const gVector& g) {
  if (g.lims(1) == 0) QB_FATAL("cannot get size from a size zero vector\n");
  gVector& c = componentAt(indices);
  c.reference(g);
  growLims(g.start(), g.end());
  state = 2;
}

namespace {

// row := x times the first n entries of v over [start, start + n); empty for n below 1.
void fillRow(gVector& row, const blitz::Array<double, 1>& v, double x, int start, int n) {
  if (n < 1) {
    row.makeEmpty();
    return;
  }
  QB_CHECK(n <= v.extent(0), "a derivative row takes " + std::to_string(n) +
                                 " entries of a vector of " + std::to_string(v.extent(0)) + "\n");
  // Every entry is written below: an unchanged count keeps the entries without zeroing them.
  if (row.values.extent(0) == n) {
    row.lims(0) = start;
    row.lims(1) = start + n;
  } else {
    row.resetRange(start, start + n);
  }
  const int first = v.lbound(0);
  double* out = row.values.data();
  for (int k = 0; k < n; ++k) out[k] = x * v(first + k);
}

}  // namespace

// A negative n takes the whole of v. The tensor's limits are set to exactly this row's range,
// whereas setComponentFrom and setComponentFrom2 widen them.
void dTensor::setComponentScaled(int a, const blitz::Array<double, 1>& v, double x, int start,
                                 int n) {
  requireTensor(tensor);
  if (n < 0) n = v.extent(0);
  fillRow(tensor[a], v, x, start, n);
  lims(0) = start;
  lims(1) = start + n;
  state = 2;
}

void dTensor::setComponentFrom(int a, const blitz::Array<double, 1>& v, int start, int n) {
  requireTensor(tensor);
  fillRow(tensor[a], v, 1.0, start, n);
  growLims(start, start + n);
  state = 2;
}

void dTensor::setComponentFrom2(int a, int b, const blitz::Array<double, 1>& v, int start, int n) {
  const int indices[2] = {a, b};
  fillRow(componentAt(indices), v, 1.0, start, n);
  growLims(start, start + n);
  state = 2;
}

void dTensor::setScaled(const dTensor& src, double x) {
  if (&src == this) {
    // The copy keeps viewing the rows while the inner call resets this tensor, so they can still
    // be read. Other methods below use the same pattern when the source is also the target.
    const dTensor keep(src);
    setScaled(keep, x);
    return;
  }
  requireTensor(src.tensor);
  reset();
  setShapeLike(src);
  lims(0) = src.lims(0);
  lims(1) = src.lims(1);
  const int n = tensor.numComponents();
  for (int i = 0; i < n; ++i) {
    const gVector& from = src.tensor[i];
    gVector& to = tensor[i];
    // An empty source row stays empty and is not widened to the tensor's limits.
    if (from.lims(1) == 0) {
      to.makeEmpty();
      continue;
    }
    to.resetRange(from.start(), from.end());
    const int m = from.size();
    for (int k = 0; k < m; ++k) to.values(k) = x * from.values(k);
  }
}

// Applies the product rule for a scalar factor f: component i gets f dValue[i] + value[i] df. With
// f = 2, value 3, dValue 5 and df 7 at one dof this gives 10 + 21 = 31. The two derivatives may
// cover different dofs, and the limits are widened to span both.
void dTensor::setFactored(const vTensor<double>& factor, const dTensor& dFactor,
                          const vTensor<double>& value, const dTensor& dValue) {
  if (&dFactor == this || &dValue == this) {
    const dTensor keepFactor(dFactor), keepValue(dValue);
    setFactored(factor, keepFactor, value, keepValue);
    return;
  }
  requireTensor(factor);
  const double f = factor();
  // A factor without dof dependence, or whose derivative row was never set, leaves f dValue.
  if (dFactor.state == 1 || dFactor.lims(1) == 0) {
    setScaled(dValue, f);
    return;
  }
  requireTensor(dValue.tensor);
  requireTensor(dFactor.tensor);
  requireTensor(value);
  const int n = dValue.tensor.numComponents();
  if (value.numComponents() != n)
    QB_FATAL("the value has " + std::to_string(value.numComponents()) +
             " components and its derivative " + std::to_string(n) + "\n");
  const gVector df(dFactor.tensor[0]);
  reset();
  setShapeLike(dValue);
  lims(0) = dValue.lims(0);
  lims(1) = dValue.lims(1);
  growLims(dFactor.lims(0), dFactor.lims(1));
  for (int i = 0; i < n; ++i) tensor[i].setLinearCombination(dValue.tensor[i], f, df, value[i]);
}

// Gives the derivative of factor times value when value does not depend on the dofs: component i
// is value[i] times the factor's row. A value of (2, 0, -1) and a factor derivative of 3 at one
// dof give 6, 0 and -3. Each component gets the full range, also where value[i] is 0.
void dTensor::setFromDFactor(const vTensor<double>& value, const gVector& dFactor) {
  const gVector df(dFactor); // kept alive through the reset below
  reset();
  setShapeFromTensor(value);
  if (df.lims(1) == 0) QB_FATAL("dFactor is of size 0 cannot be used for factoring.\n");
  lims(0) = df.start();
  lims(1) = df.end();
  const int n = tensor.numComponents();
  const int m = df.size();
  for (int i = 0; i < n; ++i) {
    gVector& to = tensor[i];
    to.resetRange(df.start(), df.end());
    const double t = value[i];
    for (int k = 0; k < m; ++k) to.values(k) = t * df.values(k);
  }
}

// Sets one component and can be called for several in turn, since the model shapes the tensor only
// while it is unset. The limits widen just when the terms held entries.
void dTensor::setLinearCombinationAt(const vTensor<double>& model, const int* indices,
                                     const std::vector<const gVector*>& terms,
                                     const std::vector<double>& weights) {
  setShapeFromTensor(model);
  gVector& c = componentAt(indices);
  if (c.setWeightedSum(terms, weights, true)) growLims(c.start(), c.end());
}

// Works component by component on the flat storage, so terms and result need the same number of
// components. The weights set how many terms are used: surplus terms are ignored, too few stop the
// run.
void dTensor::setLinearCombination(const vTensor<double>& model,
                                   const std::vector<const dTensor*>& terms,
                                   const std::vector<double>& weights) {
  setShapeFromTensor(model);
  // A tensor marked zero has no components and is not given any by the model, so it stops here.
  requireTensor(tensor);
  const int n = tensor.numComponents();
  const std::size_t used = weights.size();
  if (terms.size() < used)
    QB_FATAL(std::to_string(used) + " weights for " + std::to_string(terms.size()) + " terms\n");
  for (std::size_t k = 0; k < used; ++k) {
    if (!terms[k]) QB_FATAL(kNoTensor);
    requireTensor(terms[k]->tensor);
    if (terms[k]->tensor.numComponents() != n)
      QB_FATAL("term " + std::to_string(k) + " has " +
               std::to_string(terms[k]->tensor.numComponents()) + " components, the result " +
               std::to_string(n) + "\n");
  }
  std::vector<const gVector*> rows(used);
  for (int c = 0; c < n; ++c) {
    for (std::size_t k = 0; k < used; ++k) rows[k] = &terms[k]->tensor[c];
    gVector& g = tensor[c];
    if (g.setWeightedSum(rows, weights, true)) {
      growLims(g.start(), g.end());
      state = 2;
    }
  }
}

namespace {

// The components of t lie inside its limits range (an overrun of the per-dof results otherwise).
void requireComponentsWithinLims(const dTensor& t) {
  const int n = t.tensor.numComponents();
  for (int c = 0; c < n; ++c) {
    const gVector& g = t.tensor[c];
    if (g.lims(1) == 0) continue;
    if (g.start() < t.lims(0) || g.end() > t.lims(1))
      QB_FATAL("component " + std::to_string(c) + " covers [" + std::to_string(g.start()) + ", " +
               std::to_string(g.end()) + "), outside the limits [" + std::to_string(t.lims(0)) +
               ", " + std::to_string(t.lims(1)) + ")\n");
  }
}

// Every index of a rotated tensor runs over one spatial dimension d, and R has d rows of d entries.
int requireRotatable(const vTensor<gVector>& t, const vTensorArray2<double>& R) {
  const int order = t.getOrder();
  const int* d = dimsOf(t);
  // A scalar has no index to rotate: dim is 0, which fits an R of any size, and rotateRows then
  // just copies the row.
  const int dim = order == 0 ? 0 : d[0];
  for (int k = 1; k < order; ++k)
    if (d[k] != dim)
      QB_FATAL("a rotated tensor needs equal dimensions, not " + sizeText(d, order) + "\n");
  bool fits = R.extent(0) >= dim;
  for (int a = 0; fits && a < dim; ++a) fits = R(a).extent(0) >= dim;
  if (!fits)
    QB_FATAL("the rotation matrix has fewer than " + std::to_string(dim) +
             " rows or entries per row\n");
  return dim;
}

void requireSameShape(const dTensor& out, const dTensor& src) {
  if (!out.tensor.sameShape(src.tensor))
    QB_FATAL("the target tensor has another shape than its source\n");
}

// A source row as a rotation reads it: its entries and where they start in the target rows.
struct RotatedRow {
  const double* values = nullptr;
  int offset = 0;
  int count = 0;
};

// The rotation's working tables, kept between calls so that a rotation allocates nothing once
// they have grown (one per thread; they hold no run data).
struct RotationScratch {
  std::vector<double> r;         // r[a dim + b]: R(a)(b), or R(b)(a) for the way back
  std::vector<RotatedRow> rows;  // the source rows by full index, in row-major order
};

RotationScratch& rotationScratch() {
  thread_local RotationScratch scratch;
  return scratch;
}

// out := src rotated with R (back: with the transpose of R); out spans src's limits range. The
// matrix entries and the source rows are looked up once per call, not once per product; every
// target entry still takes its terms in the same order.
void rotateRows(const dTensor& src, dTensor& out, const vTensorArray2<double>& R, bool back) {
  const int order = src.tensor.getOrder();
  const int dim = requireRotatable(src.tensor, R);
  requireComponentsWithinLims(src);
  // A rotated entry mixes several source rows, so each target row takes the full limits range.
  // setLims can leave old entries in rows of the right count, hence the zero fill after it. fill
  // stops on an end of 0, so callers deal with unset limits beforehand.
  out.setLims(src.lims);
  const int n = out.tensor.numComponents();
  for (int c = 0; c < n; ++c) out.tensor[c].fill(0.0);
  const int start = src.lims(0);
  const vTensor<gVector>& T = src.tensor;
  vTensor<gVector>& O = out.tensor;
  const tTensorType type = T.tensorType;

  RotationScratch& scratch = rotationScratch();
  const auto d = static_cast<std::size_t>(dim);
  scratch.r.resize(d * d);
  double* r = scratch.r.data();
  // With the transpose written into r for the way back, the loops below serve both directions
  // unchanged.
  for (int a = 0; a < dim; ++a)
    for (int b = 0; b < dim; ++b) r[a * dim + b] = back ? R(b)(a) : R(a)(b);
  auto rowOf = [start](const gVector& s) {
    RotatedRow row;
    if (s.lims(1) == 0) return row;
    row.values = s.values.data();
    row.offset = s.start() - start;
    row.count = s.size();
    return row;
  };
  // o += coefficient * s at s's own dofs.
  auto add = [](gVector& o, const RotatedRow& s, double coefficient) {
    if (s.values == nullptr) return;
    // A source row may be shorter than the target's: with limits [4, 10) and a row over [6, 8),
    // the offset is 2 and two entries change.
    double* dst = o.values.data() + s.offset;
    const double* v = s.values;
    for (int p = 0; p < s.count; ++p) dst[p] += coefficient * v[p];
  };
  std::size_t numRows = 1;
  for (int k = 0; k < order; ++k) numRows *= d;
  scratch.rows.resize(numRows);
  RotatedRow* rows = scratch.rows.data();
  switch (order) {
  case 0: add(O(), rowOf(T()), 1.0); break;
  case 1:
    for (int m = 0; m < dim; ++m) rows[m] = rowOf(T(m));
    for (int a = 0; a < dim; ++a) {
      gVector& o = O(a);
      for (int m = 0; m < dim; ++m) add(o, rows[m], r[a * dim + m]);
    }
    break;
  case 2:
    for (int k = 0; k < dim; ++k)
      for (int m = 0; m < dim; ++m) rows[k * dim + m] = rowOf(T(k, m));
    // O(a, b) sums r(a, k) r(b, m) T(k, m) over k and m. For a symmetric type only b <= a is
    // formed, since (a, b) and (b, a) are one stored row and adding for both would count it twice.
    // The source is still read over the full k and m.
    for (int a = 0; a < dim; ++a)
      for (int b = 0; b < (type == tenFULL ? dim : a + 1); ++b) {
        gVector& o = O(a, b);
        for (int k = 0; k < dim; ++k)
          for (int m = 0; m < dim; ++m)
            add(o, rows[k * dim + m], r[a * dim + k] * r[b * dim + m]);
      }
    break;
  default:
    // The rows are tabulated at (p dim + q) dim + w; for dim 3 the triple (1, 2, 0) sits at 15.
    for (int p = 0; p < dim; ++p)
      for (int q = 0; q < dim; ++q)
        for (int w = 0; w < dim; ++w) rows[(p * dim + q) * dim + w] = rowOf(T(p, q, w));
    // As for matrices, a symmetric pair is formed once: b stops at a for tenSYM01, and c stops at
    // b for tenSYM12.
    for (int a = 0; a < dim; ++a)
      for (int b = 0; b < (type == tenSYM01 ? a + 1 : dim); ++b)
        for (int c = 0; c < (type == tenSYM12 ? b + 1 : dim); ++c) {
          gVector& o = O(a, b, c);
          for (int p = 0; p < dim; ++p)
            for (int q = 0; q < dim; ++q)
              for (int w = 0; w < dim; ++w)
                add(o, rows[(p * dim + q) * dim + w],
                    r[a * dim + p] * r[b * dim + q] * r[c * dim + w]);
        }
    break;
  }
}

} // namespace

// A zero derivative, or one whose limits were never set, rotates to zero. Otherwise a target
// without a shape takes this tensor's, and one that has a different shape stops.
void dTensor::Rotate(dTensor& out, const vTensorArray2<double>& R) const {
  if (&out == this) {
    const dTensor keep(*this);
    keep.Rotate(out, R);
    return;
  }
  if (state == 1) {
    out.makeZero();
    return;
  }
  requireTensor(tensor);
  if (lims(1) == 0) {
    out.makeZero();
    return;
  }
  // A target that views this tensor's rows would overwrite them while they are read.
  if (sameStorage(out.tensor, tensor) || out.lims.data() == lims.data()) out.reset();
  out.setShapeLike(*this);
  requireSameShape(out, *this);
  rotateRows(*this, out, R, false);
}

// Undoes Rotate when R is orthogonal, since the transpose is then the inverse. The result goes
// into this object. Unset limits stop the run here, where Rotate answers with a zero derivative.
void dTensor::RotateBack(const dTensor& src, const vTensorArray2<double>& R) {
  if (&src == this) {
    const dTensor keep(src);
    RotateBack(keep, R);
    return;
  }
  if (src.state == 1) {
    makeZero();
    return;
  }
  requireTensor(src.tensor);
  if (sameStorage(tensor, src.tensor) || lims.data() == src.lims.data()) reset();
  setShapeLike(src);
  requireSameShape(*this, src);
  if (src.lims(1) == 0) QB_FATAL("end of lims is not set\n");
  rotateRows(src, *this, R, true);
}

// Multiplies rows by signs without mixing them, so unlike in a rotation each target row keeps the
// range of its source row and an empty one stays empty. Tensors up to second order are handled; a
// scalar keeps its sign.
void dTensor::Reflect(dTensor& out, const blitz::Array<int, 1>& signs) const {
  if (&out == this) {
    const dTensor keep(*this);
    keep.Reflect(out, signs);
    return;
  }
  if (state == 1) {
    out.makeZero();
    return;
  }
  requireTensor(tensor);
  if (sameStorage(out.tensor, tensor) || out.lims.data() == lims.data()) out.reset();
  const int order = tensor.getOrder();
  const int* d = dimsOf(tensor);
  if (order >= 1 && order <= 2 && signs.extent(0) < d[0])
    QB_FATAL("the reflection has " + std::to_string(signs.extent(0)) + " signs for " +
             std::to_string(d[0]) + " directions\n");
  out.setShapeLike(*this);
  requireSameShape(out, *this);
  out.lims(0) = lims(0);
  out.lims(1) = lims(1);
  const int n = tensor.numComponents();
  for (int c = 0; c < n; ++c) {
    const gVector& from = tensor[c];
    gVector& to = out.tensor[c];
    if (from.lims(1) == 0)
      to.makeEmpty();
    else
      to.resetRange(from.start(), from.end());
  }
  // to := sign * from over from's range.
  auto put = [](gVector& to, const gVector& from, double sign) {
    const int m = from.size();
    for (int k = 0; k < m; ++k) to.values(k) = sign * from.values(k);
  };
  const vTensor<gVector>& T = tensor;
  vTensor<gVector>& O = out.tensor;
  switch (order) {
  case 0:
    if (T().lims(1) == 0) QB_FATAL("end of lims is not set\n");
    put(O(), T(), 1.0);
    break;
  case 1:
    for (int i = 0; i < d[0]; ++i)
      if (T(i).lims(1) != 0) put(O(i), T(i), signs(i));
    break;
  case 2: {
    if (T.tensorType != tenFULL && d[0] != d[1])
      QB_FATAL("the dimensions for the Tensor do not match!\n");
    // The sign comes from the row index i, and column 0 takes the opposite one. For signs (-1, 1)
    // and a full 2 x 2 tensor the factors are +1 and -1 in row 0, then -1 and +1 in row 1.
    for (int i = 0; i < d[0]; ++i) {
      const double s = signs(i);
      if (d[1] > 0 && T(i, 0).lims(1) != 0) put(O(i, 0), T(i, 0), -s);
      const int last = T.tensorType == tenFULL ? d[1] : i + 1;
      for (int j = 1; j < last; ++j)
        if (T(i, j).lims(1) != 0) put(O(i, j), T(i, j), s);
    }
    break;
  }
  default:
    QB_FATAL("this version of the function is not correct, should investigate how the reflection "
             "works!\n");
  }
}

// Turns the tensor of rows into one tensor of values per dof and returns the first dof: out[q]
// belongs to dof start + q. The list is resized only when its length differs, so a caller can pass
// the same one again.
int dTensor::getDofTensors(std::vector<vTensor<double>>& out) const {
  const int start = lims(0), end = lims(1);
  if (end == 0) QB_FATAL("dlims has size 0");
  requireTensor(tensor);
  requireComponentsWithinLims(*this);
  const int count = end - start;
  if (static_cast<int>(out.size()) != count) out.resize(count);
  const int order = tensor.getOrder();
  const int* d = dimsOf(tensor);
  int e[3] = {d[0], d[1], d[2]};
  for (vTensor<double>& t : out) {
    t.setOrderType(order, tensor.tensorType);
    if (order > 0) t.setDimensions(dimsView(e));
  }
  const int n = tensor.numComponents();
  for (int c = 0; c < n; ++c) {
    const gVector& g = tensor[c];
    if (g.lims(1) == 0) continue;
    const int m = g.size();
    // With limits [4, 7), a row over [5, 7) fills out[1] and out[2]. The check above keeps this
    // index from falling below 0 or past the list.
    for (int p = 0; p < m; ++p) out[g.start() - start + p][c] = g.values(p);
  }
  return start;
}

// ---------------------------------------------------------------------------------------------------
// Derivatives of derived quantities.

void dTensor::setWeightedSumAt(const int* indices, const std::vector<const gVector*>& terms,
                               const std::vector<double>& weights) {
  gVector& c = componentAt(indices);
  c.setWeightedSum(terms, weights, true);
  if (c.lims(1) == 0) QB_FATAL(kEmptySum);
  growLims(c.start(), c.end());
}

// A matrix has a single pair to sum over, so pair is ignored for it. Anything else goes to
// Contract3, which stops unless the order is 3.
void dTensor::setContraction(const dTensor& A, int pair) {
  requireTensor(A.tensor);
  if (A.tensor.getOrder() == 2)
    setTrace(A);
  else
    Contract3(A, pair);
}

void dTensor::setTrace(const dTensor& A) {
  if (&A == this) {
    const dTensor keep(A);
    setTrace(keep);
    return;
  }
  requireTensor(A.tensor);
  const int order = A.tensor.getOrder();
  const int* d = dimsOf(A.tensor);
  if (order != 2 || d[0] != d[1])
    QB_FATAL("the trace needs a square second-order tensor, not " + sizeText(d, order) + "\n");
  const int n = d[0];
  tensor.setOrderType(0, tenFULL);
  state = 2;
  std::vector<const gVector*> terms(n);
  for (int i = 0; i < n; ++i) terms[i] = &A.tensor(i, i);
  const std::vector<double> weights(n, 1.0);
  // A scalar result reads no index, so this entry only fills the argument.
  const int at[1] = {0};
  setWeightedSumAt(at, terms, weights);
}

void dTensor::Contract3(const dTensor& A, int pair) {
  if (&A == this) {
    const dTensor keep(A);
    Contract3(keep, pair);
    return;
  }
  requireTensor(A.tensor);
  const int order = A.tensor.getOrder();
  if (order != 3) QB_FATAL("Incorrect dTensor order  for Contract3");
  const int* d = dimsOf(A.tensor);
  const int n = d[0];
  if (d[1] != n || d[2] != n)
    QB_FATAL("the contraction needs a cubical tensor, not " + sizeText(d, 3) + "\n");
  tensor.setOrderDimType(1, n, tenFULL);
  state = 2;
  std::vector<const gVector*> terms(n);
  const std::vector<double> weights(n, 1.0);
  // Entry c sums A(c, i, i) over i for pair 0, A(i, c, i) for pair 1 and A(i, i, c) for other
  // values. In three dimensions, pair 1 with c = 2 adds the rows (0, 2, 0), (1, 2, 1) and (2, 2,
  // 2).
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < n; ++i)
      terms[i] = pair == 0 ? &A.tensor(c, i, i) : pair == 1 ? &A.tensor(i, c, i) : &A.tensor(i, i, c);
    const int at[1] = {c};
    setWeightedSumAt(at, terms, weights);
  }
}

void dTensor::setSymmetrized(const dTensor& A) {
  if (&A == this) {
    const dTensor keep(A);
    setSymmetrized(keep);
    return;
  }
  requireTensor(A.tensor);
  const int order = A.tensor.getOrder();
  if (order != 2) QB_FATAL("only 2nd order tensors can be symmetrized");
  const int* d = dimsOf(A.tensor);
  if (d[0] != d[1])
    QB_FATAL("the symmetric part needs a square tensor, not " + sizeText(d, 2) + "\n");
  const int n = d[0];
  tensor.setOrderDimType(2, n, tenSYM);
  state = 2;
  std::vector<const gVector*> terms(2);
  const std::vector<double> weights(2, 0.5);
  for (int i = 0; i < n; ++i) {
    // Only the stored half is formed. Off the diagonal the two rows are averaged, even over
    // different dof ranges; on it both terms are the same row, and 0.5 + 0.5 gives it back.
    for (int j = 0; j <= i; ++j) {
      terms[0] = &A.tensor(i, j);
      terms[1] = &A.tensor(j, i);
      const int at[2] = {i, j};
      setWeightedSumAt(at, terms, weights);
    }
  }
}

// Takes A(i, j) as the derivative of entry i along direction j and forms c_i = A(k, j) - A(j, k)
// with i, j, k cyclic, so c_0 is A(2, 1) - A(1, 2). A smaller gradient is allowed: with 2 x 2
// entries only c_2 = A(1, 0) - A(0, 1) has rows to read.
void dTensor::setCurl(const dTensor& A) {
  if (&A == this) {
    const dTensor keep(A);
    setCurl(keep);
    return;
  }
  requireTensor(A.tensor);
  tensor.setOrderDimType(1, 3, tenFULL);
  state = 2;
  if (A.tensor.getOrder() != 2) QB_FATAL("Invalid Tensor order");
  const int* d = dimsOf(A.tensor);
  if (d[0] == 0) QB_FATAL("zero size vector\n");
  if (d[0] > 3 || d[1] > 3)
    QB_FATAL("the curl needs a gradient of at most 3 x 3 entries, not " + sizeText(d, 2) + "\n");
  // Entries outside A's dimensions and empty rows are absent.
  auto entry = [&A, d](int i, int j) -> const gVector* {
    if (i >= d[0] || j >= d[1]) return nullptr;
    const gVector& g = A.tensor(i, j);
    return g.lims(1) == 0 ? nullptr : &g;
  };
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const gVector* P = entry(j, k);
    const gVector* M = entry(k, j);
    gVector& c = tensor(i);
    if (P) {
      std::vector<const gVector*> terms{P};
      std::vector<double> weights{-1.0};
      if (M) {
        terms.push_back(M);
        weights.push_back(1.0);
      }
      c.setWeightedSum(terms, weights, true);
    } else if (M) {
      // With nothing to subtract no arithmetic is needed, so the component shares the storage of
      // A's row and holds no copy.
      c.reference(*M);
    } else {
      c.makeEmpty();
    }
    if (c.lims(1) != 0) growLims(c.start(), c.end());
  }
}

// ---------------------------------------------------------------------------------------------------
// Assembly weight products.

namespace {

// A dense block as the kernels see it: its first entry, and for the stiffness the row pitch; the
// extents only for the debug checks of the ranges.
struct ResidualBlock {
  double* first;
  int size;
  explicit ResidualBlock(blitz::Array<double, 1>& R) : first(R.data()), size(R.extent(0)) {}
};
// pitch is the distance in entries between the starts of two rows; it exceeds the column count
// when K is a section of a wider array.
struct StiffnessBlock {
  double* first;
  long pitch;
  int rows, columns;
  explicit StiffnessBlock(blitz::Array<double, 2>& K)
      : first(K.data()), pitch(K.stride(0)), rows(K.extent(0)), columns(K.extent(1)) {}
};

// Adds c times a row at its dofs, the row's entry 0 going to R[start]. The range must be the row's
// own, as the entries are read without an offset, and __restrict demands that the block does not
// overlap them.
inline void residualKernel(const ResidualBlock& R, const gVector& g, int start, int end,
                           double c) {
  QB_DEBUG_CHECK(start >= 0 && end <= R.size, "derivative row outside the residual block\n");
  double* __restrict r = R.first + start;
  const double* __restrict v = g.values.data();
  const int n = end - start;
  for (int i = 0; i < n; ++i) r[i] += c * v[i];
}

// Adds c times the outer product of the two rows. A weight over [2, 4) and a field over [0, 3)
// change rows 2 and 3 in columns 0 to 2. The factor c w_i is formed once per row, which leaves one
// multiply and add per entry.
inline void stiffnessKernel(const StiffnessBlock& K, const gVector& w, const gVector& f, int ws,
                            int we, int fs, int fe, double c) {
  QB_DEBUG_CHECK(ws >= 0 && we <= K.rows && fs >= 0 && fe <= K.columns,
                 "derivative rows outside the stiffness block\n");
  double* const k0 = K.first + fs;
  const double* __restrict wv = w.values.data();
  const double* __restrict fv = f.values.data();
  const int nf = fe - fs;
  for (int i = ws; i < we; ++i) {
    const double a = c * wv[i - ws];
    double* __restrict row = k0 + i * K.pitch;
    for (int j = 0; j < nf; ++j) row[j] += a * fv[j];
  }
}

} // namespace

// Takes one row and its range as given. It does not test for an empty row, so the caller has to
// leave those out.
void dTensor::addToResidual(blitz::Array<double, 1>& R, const gVector& g, int start, int end,
                            double c) {
  QB_DEBUG_CHECK(R.stride(0) == 1, "the residual block must be contiguous\n");
  residualKernel(ResidualBlock(R), g, start, end, c);
}

void dTensor::addToStiffness(blitz::Array<double, 2>& K, const gVector& w, const gVector& f,
                             int ws, int we, int fs, int fe, double c) {
  QB_DEBUG_CHECK(K.stride(1) == 1, "the stiffness block must be stored row by row\n");
  stiffnessKernel(StiffnessBlock(K), w, f, ws, we, fs, fe, c);
}

namespace {

// The spatial form of a product: s_k = x sdx[k] for k < L (0 beyond, for the cross products). The
// first three are formed once.
struct SpatialForm {
  // Points into the caller's entries and is read again only for k of 3 and more, so for a longer
  // form those entries must outlive this object.
  const double* v;
  long stride;
  int L;
  double x;
  double first[3];
  SpatialForm(const double* entries, long step, int length, double factor)
      : v(entries), stride(step), L(length), x(factor) {
    for (int k = 0; k < 3; ++k) first[k] = k < L ? x * v[k * stride] : 0.0;
  }
  double operator()(int k) const { return k < 3 ? first[k] : k < L ? x * v[k * stride] : 0.0; }
};

SpatialForm formOf(const blitz::Array<double, 1>& sdx, double x) {
  return SpatialForm(sdx.data(), sdx.stride(0), sdx.extent(0), x);
}
// The rotated frame: the form reduces to its one normal component.
SpatialForm rotatedForm(const double& sdxn, double x) { return SpatialForm(&sdxn, 1, 1, x); }

void requireResidualBlock(const blitz::Array<double, 1>& R) {
  // The kernels step through the block one entry at a time whatever its stride, so gaps would send
  // sums to wrong places. An empty block has nothing to step through and passes.
  if (R.extent(0) > 0 && R.stride(0) != 1) QB_FATAL("the residual block must be contiguous\n");
}
void requireStiffnessBlock(const blitz::Array<double, 2>& K) {
  if (K.extent(0) > 0 && K.extent(1) > 0 && K.stride(1) != 1)
    QB_FATAL("the stiffness block must be stored row by row\n");
}

inline bool emptyRow(const gVector& g) { return g.isEmpty(); }

inline void residualAdd(const ResidualBlock& R, const gVector& w, double a) {
  residualKernel(R, w, w.start(), w.end(), a);
}
// Adds a w (x) f unless f is empty (the caller skipped an empty w).
inline void stiffnessAdd(const StiffnessBlock& K, const gVector& w, const gVector& f, double a) {
  if (emptyRow(f)) return;
  stiffnessKernel(K, w, f, w.start(), w.end(), f.start(), f.end(), a);
}

// The order of a tensor from its storage class, without a virtual call.
template <class X>
inline int orderOf(const vTensor<X>& t) {
  if (!t.data) QB_FATAL(kNoTensor);
  switch (t.data->kind()) {
  case vTensorKind::scalar: return 0;
  case vTensorKind::vector: return 1;
  case vTensorKind::matrix:
  case vTensorKind::symMatrix: return 2;
  default: return 3;
  }
}

// The partner (field value or derivative) of the weight: when it has the expected order, its indices
// shared with the weight cover the weight's dimensions and its index contracted with the form
// (position `contracted`, -1 for none) has at least L entries. A partner of another order stops in
// its index access instead.
template <class P>
void requirePartnerSizes(const vTensor<P>& partner, int expectedOrder, const int* wd, int shared,
                         int contracted, int L) {
  if (orderOf(partner) != expectedOrder) return;
  const int* pd = dimsOf(partner);
  // The partner may be larger than the weight but not smaller: the walks run over the weight's
  // dimensions and read the partner at the same indices.
  for (int k = 0; k < shared; ++k)
    if (pd[k] < wd[k])
      QB_FATAL("the field of dimensions " + sizeText(pd, expectedOrder) +
               " does not cover the weight of dimensions " + sizeText(wd, shared) + "\n");
  if (contracted >= 0 && pd[contracted] < L)
    QB_FATAL("the spatial form has " + std::to_string(L) + " entries, the contracted index only " +
             std::to_string(pd[contracted]) + "\n");
}

void requireLeftWeightOrder(int order, const int* d, const char* order3Message) {
  // The left form adds one index behind the weight's own, so a third-order weight would need a
  // fourth-order partner.
  if (order == 2 && d[0] != d[1]) QB_FATAL("(sz != sz2)!\n");
  if (order >= 3) QB_FATAL(order3Message);
}

constexpr const char* kResidualLeftOrder3 =
    "in function dTensor::updateResidualLeftWeight_sdx the dimension of weight part is 3 => "
    "dimension of the field must be 4, and the dTensor class does not have tensors higher order "
    "than 3!!\n";
constexpr const char* kStiffnessLeftOrder3 =
    "in function dTensor::updateStiffnessLeftWeight_sdx the dimension of weight part is 3 => "
    "dimension of the field must be 4, and the dTensor class does not have tensors higher order "
    "than 3!!\n";
constexpr const char* kResidualRightOrder0 =
    "in dTensor updateResidualRightWeight_sdx should at least be dimension 1 since it's contracted "
    "with sdX!\n";
constexpr const char* kStiffnessRightOrder0 =
    "in dTensor updateStiffnessRightWeight_sdx should at least be dimension 1 since it's "
    "contracted with sdX!\n";

// The entry of a tensor of `order` indices at (i, j, k) (the indices beyond the order unused).
template <class X>
inline const X& entryAt(const vTensor<X>& t, int order, int i, int j, int k) {
  switch (order) {
  case 0: return t();
  case 1: return t(i);
  case 2: return t(i, j);
  default: return t(i, j, k);
  }
}

// What a product does with the pairs of one weight row: the residual sums the coefficients times
// the value entries and adds the row once; the stiffness adds one block per non-empty field row.
struct ResidualPairs {
  const ResidualBlock& R;
  const vTensor<double>& val;
  int partnerOrder;
  double a = 0.0;
  // A walk calls start, pair and done in this order for each non-empty weight row. start must
  // clear the sum, or the terms of the previous row would be added again.
  void start(const gVector&) { a = 0.0; }
  void pair(int i, int j, int k, double c) { a += c * entryAt(val, partnerOrder, i, j, k); }
  void done(const gVector& w) { residualAdd(R, w, a); }
};
struct StiffnessPairs {
  const StiffnessBlock& K;
  const vTensor<gVector>& F;
  int partnerOrder;
  const gVector* w = nullptr;
  void start(const gVector& row) { w = &row; }
  void pair(int i, int j, int k, double c) {
    stiffnessAdd(K, *w, entryAt(F, partnerOrder, i, j, k), c);
  }
  void done(const gVector&) {}
};

// The walks over the pairs. With `stored`, only the stored tuples of the symmetric index pair are
// visited and a tuple whose paired indices differ counts twice.
//
// W(I) with partner(I), coefficient x.
template <class Pairs>
void walkSameOrder(const vTensor<gVector>& T, int order, const int* d, bool stored, double x,
                   Pairs& act) {
  // These tell which neighbouring indices are walked as a triangle: in a matrix its only two, in a
  // third-order tensor the pair its type names.
  const bool pair01 = stored && (order == 2 || T.tensorType == tenSYM01);
  const bool pair12 = stored && order == 3 && T.tensorType == tenSYM12;
  const int n0 = order > 0 ? d[0] : 1, n1 = order > 1 ? d[1] : 1, n2 = order > 2 ? d[2] : 1;
  for (int i = 0; i < n0; ++i)
    for (int j = 0; j < (pair01 ? i + 1 : n1); ++j)
      for (int k = 0; k < (pair12 ? j + 1 : n2); ++k) {
        const gVector& w = entryAt(T, order, i, j, k);
        if (emptyRow(w)) continue;
        // A full double sum meets (1, 0) and (0, 1) with equal products, so the one stored tuple
        // gets 2x and the diagonal keeps x. In three dimensions a symmetric matrix then takes 6
        // rows where the full walk takes 9.
        const bool twice = (pair01 && i != j) || (pair12 && j != k);
        act.start(w);
        act.pair(i, j, k, twice ? 2.0 * x : x);
        act.done(w);
      }
}

// The same walk for a partner stored exactly like the weight (same class, type and dimensions): the
// tuples of the walk are then the flat components in order, so fn(f, coefficient) reads component f
// of both directly.
template <class X>
bool sameLayout(const vTensor<gVector>& T, const vTensor<X>& P, bool stored) {
  const vTensorKind kind = T.data->kind();
  if (kind != P.data->kind()) return false;
  const int* a = T.data->dimensionEntries();
  const int* b = P.data->dimensionEntries();
  if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
  // stored already means that both operands have the same symmetric type, see storedTuples.
  // Without it only plain full storage qualifies, where the flat order is the order of the loops.
  if (stored) return true;
  const bool full = kind == vTensorKind::scalar || kind == vTensorKind::vector ||
                    kind == vTensorKind::matrix || kind == vTensorKind::third;
  return full && T.tensorType == tenFULL && P.tensorType == tenFULL;
}

template <class Fn>
void walkSameLayout(const vTensor<gVector>& T, int order, const int* d, bool stored, double x,
                    Fn&& fn) {
  const bool pair01 = stored && (order == 2 || T.tensorType == tenSYM01);
  const bool pair12 = stored && order == 3 && T.tensorType == tenSYM12;
  const int n0 = order > 0 ? d[0] : 1, n1 = order > 1 ? d[1] : 1, n2 = order > 2 ? d[2] : 1;
  // f must advance for each visited tuple, also where fn finds an empty row, because it is the
  // index into the stored components of both operands.
  int f = 0;
  for (int i = 0; i < n0; ++i)
    for (int j = 0; j < (pair01 ? i + 1 : n1); ++j)
      for (int k = 0; k < (pair12 ? j + 1 : n2); ++k, ++f)
        fn(f, (pair01 && i != j) || (pair12 && j != k) ? 2.0 * x : x);
}

// W(I) with partner(I, k), coefficient s_k, k < L.
template <class Pairs>
void walkLeft(const vTensor<gVector>& T, int order, const int* d, bool stored,
              const SpatialForm& s, Pairs& act) {
  const int n0 = order > 0 ? d[0] : 1, n1 = order > 1 ? d[1] : 1;
  for (int i = 0; i < n0; ++i)
    for (int j = 0; j < (stored ? i + 1 : n1); ++j) {
      const gVector& w = entryAt(T, order, i, j, 0);
      if (emptyRow(w)) continue;
      const bool twice = stored && i != j;
      act.start(w);
      for (int k = 0; k < s.L; ++k) {
        const double c = twice ? 2.0 * s(k) : s(k);
        // The contracted index comes last in the partner, after the indices it shares with the
        // weight.
        if (order == 0)
          act.pair(k, 0, 0, c);
        else if (order == 1)
          act.pair(i, k, 0, c);
        else
          act.pair(i, j, k, c);
      }
      act.done(w);
    }
}

// W(J, k) with partner(J), coefficient s_k, k < L.
template <class Pairs>
void walkRight(const vTensor<gVector>& T, int order, const int* d, bool stored,
               const SpatialForm& s, Pairs& act) {
  const int n0 = order > 1 ? d[0] : 1, n1 = order > 2 ? d[1] : 1;
  for (int i = 0; i < n0; ++i)
    for (int j = 0; j < (stored ? i + 1 : n1); ++j)
      for (int k = 0; k < s.L; ++k) {
        // Here the weight carries the contracted index, so each k has its own weight row while the
        // partner entry stays the same through the k loop.
        const gVector& w = order == 1 ? T(k) : order == 2 ? T(i, k) : T(i, j, k);
        if (emptyRow(w)) continue;
        act.start(w);
        act.pair(i, j, 0, stored && i != j ? 2.0 * s(k) : s(k));
        act.done(w);
      }
}

// The usual symmetric left-weight residual reads both operands' stored entries directly.
void residualLeftStored(const vTensor<gVector>& T, const int* d, const vTensor<double>& val,
                        const SpatialForm& s, const ResidualBlock& rb) {
  const gVector* rows = T.data->components();
  const double* v = val.data->components();
  const int last = val.data->level(1);
  for (int i = 0; i < d[0]; ++i)
    for (int j = 0; j <= i; ++j) {
      const int pair = packedPairIndex(i, j);
      const gVector& w = rows[pair];
      if (emptyRow(w)) continue;
      // The entries of val lie in runs of last per stored pair, so the sum over k reads
      // consecutive entries. With last = 3, the pair at index 2 starts at entry 6.
      const double* vk = v + pair * last;
      double a = 0.0;
      for (int k = 0; k < s.L; ++k) a += (i != j ? 2.0 * s(k) : s(k)) * vk[k];
      residualAdd(rb, w, a);
    }
}

void requireFormFitsWeight(const int* d, int order, int L) {
  // The walk reads the weight's last index up to L - 1. A shorter form is accepted, and the weight
  // rows beyond it do not enter the product.
  if (d[order - 1] < L)
    QB_FATAL("the spatial form has " + std::to_string(L) + " entries, the contracted index only " +
             std::to_string(d[order - 1]) + "\n");
}

// W(I) with the sum over k of s_k val(I, k).
void residualLeft(const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& val,
                  const SpatialForm& s, const char* emptyValue) {
  if (val.isEmpty()) QB_FATAL(emptyValue);
  const vTensor<gVector>& T = W.tensor;
  const int order = orderOf(T);
  const int* d = dimsOf(T);
  requireLeftWeightOrder(order, d, kResidualLeftOrder3);
  requireResidualBlock(R);
  const ResidualBlock rb(R);
  requirePartnerSizes(val, order + 1, d, order, order, s.L);
  // Visiting half the tuples is right only when both operands are symmetric in the shared pair:
  // the weight as a symmetric matrix, the value in its first two indices. If either is not, the
  // full walk is used.
  const bool stored = order == 2 && T.tensorType == tenSYM && val.tensorType == tenSYM01;
  // The direct route also needs the matching storage classes, since it computes positions in the
  // components itself.
  if (stored && T.data->kind() == vTensorKind::symMatrix && val.data->kind() == vTensorKind::sym01) {
    residualLeftStored(T, d, val, s, rb);
    return;
  }
  ResidualPairs act{rb, val, order + 1};
  walkLeft(T, order, d, stored, s, act);
}

// W(J, k) with s_k val(J).
void residualRight(const dTensor& W, blitz::Array<double, 1>& R, const vTensor<double>& val,
                   const SpatialForm& s, const char* emptyValue) {
  if (val.isEmpty()) QB_FATAL(emptyValue);
  const vTensor<gVector>& T = W.tensor;
  const int order = orderOf(T);
  if (order == 0) QB_FATAL(kResidualRightOrder0);
  const int* d = dimsOf(T);
  requireResidualBlock(R);
  const ResidualBlock rb(R);
  requireFormFitsWeight(d, order, s.L);
  requirePartnerSizes(val, order - 1, d, order - 1, -1, s.L);
  const bool stored = order == 3 && T.tensorType == tenSYM01 && val.tensorType == tenSYM;
  ResidualPairs act{rb, val, order - 1};
  walkRight(T, order, d, stored, s, act);
}

// Checks of the cross products: weight and field vectors of three entries.
template <class P>
void requireCrossOperands(const vTensor<gVector>& W, const vTensor<P>& partner) {
  if (orderOf(W) != 1) QB_FATAL("order for the weight function is not 1\n");
  if (orderOf(partner) != 1) QB_FATAL("field value in cross product weight must also be order 1\n");
  if (dimsOf(W)[0] != 3) QB_FATAL("weight function must be a size 3 vector\n");
  if (dimsOf(partner)[0] != 3) QB_FATAL("field function must be a size 3 vector\n");
}

// F(I, k) with s_k against W(I).
void stiffnessLeft(const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F,
                   const SpatialForm& s) {
  // A zero field derivative adds nothing and has no tensor, so this test must come before the one
  // that asks for the tensor.
  if (F.state == 1) return;
  requireTensor(F.tensor);
  const vTensor<gVector>& T = W.tensor;
  const int order = orderOf(T);
  const int* d = dimsOf(T);
  requireLeftWeightOrder(order, d, kStiffnessLeftOrder3);
  requireStiffnessBlock(K);
  const StiffnessBlock kb(K);
  requirePartnerSizes(F.tensor, order + 1, d, order, order, s.L);
  const bool stored = order == 2 && T.tensorType == tenSYM && F.tensor.tensorType == tenSYM01;
  StiffnessPairs act{kb, F.tensor, order + 1};
  walkLeft(T, order, d, stored, s, act);
}

// W(J, k) against F(J) with s_k.
void stiffnessRight(const dTensor& W, blitz::Array<double, 2>& K, const dTensor& F,
                    const SpatialForm& s) {
  // Follows residualRight with field rows in place of values, so each pair adds a block to K where
  // the residual adds a scaled row.
  if (F.state == 1) return;
  requireTensor(F.tensor);
  const vTensor<gVector>& T = W.tensor;
  const int order = orderOf(T);
  if (order == 0) QB_FATAL(kStiffnessRightOrder0);
  const int* d = dimsOf(T);
  requireStiffnessBlock(K);
  const StiffnessBlock kb(K);
  requireFormFitsWeight(d, order, s.L);
  requirePartnerSizes(F.tensor, order - 1, d, order - 1, -1, s.L);
  const bool stored = order == 3 && T.tensorType == tenSYM01 && F.tensor.tensorType == tenSYM;
  StiffnessPairs act{kb, F.tensor, order - 1};
  walkRight(T, order, d, stored, s, act);
}

// Whether the stored-tuple shortcut applies to a weight and partner of equal order.
inline bool storedTuples(int order, tTensorType w, tTensorType p) {
  // At third order both must be symmetric in the same pair. With tenSYM01 against tenSYM12 no
  // tuple can stand for its mirror image, and the full walk is used.
  if (order == 2) return w == tenSYM && p == tenSYM;
  if (order == 3) return w == p && (w == tenSYM01 || w == tenSYM12);
  return false;
}

} // namespace

// Adds x times the sum of W(I) val(I) over the full index set I. Operands stored alike take the
// flat route, others the walk by indices; both apply the same coefficients.
void dTensor::updateResidualLeftWeight_Omega_sdt(blitz::Array<double, 1>& R,
                                                 const vTensor<double>& val, double x) const {
  if (val.isEmpty()) QB_FATAL("(val.isEmpty() == true) in updateResidualLeftWeight_Omega_sdt!\n");
  const int order = orderOf(tensor);
  const int* d = dimsOf(tensor);
  requireResidualBlock(R);
  const ResidualBlock rb(R);
  requirePartnerSizes(val, order, d, order, -1, 0);
  const bool stored = storedTuples(order, tensor.tensorType, val.tensorType);
  if (sameLayout(tensor, val, stored)) {
    const gVector* rows = tensor.data->components();
    const double* v = val.data->components();
    walkSameLayout(tensor, order, d, stored, x, [&](int f, double c) {
      if (!emptyRow(rows[f])) residualAdd(rb, rows[f], c * v[f]);
    });
    return;
  }
  ResidualPairs act{rb, val, order};
  walkSameOrder(tensor, order, d, stored, x, act);
}

// The form is contracted with the last index of val, and x is multiplied into the form once,
// before the walk.
void dTensor::updateResidualLeftWeight_sdx(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                           const blitz::Array<double, 1>& sdx, double x) const {
  residualLeft(*this, R, val, formOf(sdx, x),
               "(val.isEmpty() == true) in updateResidualLeftWeight_sdx!\n");
}

// Only the normal component of the form is left, so val is read at 0 in its last index and
// multiplied by sdxn x. The unnamed int has no effect.
void dTensor::updateResidualLeftWeight_sdxRotated(blitz::Array<double, 1>& R,
                                                  const vTensor<double>& val, double sdxn, int,
                                                  double x) const {
  residualLeft(*this, R, val, rotatedForm(sdxn, x),
               "(val.isEmpty() == true) in updateResidualLeftWeight_sdxRotated!\n");
}

// Here the form meets the weight's last index: row W(J, k) is added with val(J) times s_k, so val
// has one order less than the weight.
void dTensor::updateResidualRightWeight_sdx(blitz::Array<double, 1>& R, const vTensor<double>& val,
                                            const blitz::Array<double, 1>& sdx, double x) const {
  residualRight(*this, R, val, formOf(sdx, x),
                "(val.isEmpty() == true) in updateResidualRightWeight_sdx!\n");
}

void dTensor::updateResidualRightWeight_sdxRotated(blitz::Array<double, 1>& R,
                                                   const vTensor<double>& val, double sdxn, int,
                                                   double x) const {
  residualRight(*this, R, val, rotatedForm(sdxn, x),
                "(val.isEmpty() == true) in updateResidualRightWeight_sdxRotated!\n");
}

void dTensor::updateResidualLeftWeightCross_sdx(blitz::Array<double, 1>& R,
                                                const vTensor<double>& val,
                                                const blitz::Array<double, 1>& sdx,
                                                double x) const {
  if (val.isEmpty()) QB_FATAL("(val.isEmpty() == true) in updateResidualLeftWeight_sdx!\n");
  requireCrossOperands(tensor, val);
  requireResidualBlock(R);
  const ResidualBlock rb(R);
  const SpatialForm s = formOf(sdx, x);
  // Row i takes component i of the cross product val x s. For val = (0, 0, 5) and s = (1, 0, 0)
  // that is (0, 5, 0), so only T(1) gets a nonzero factor. A form with fewer than three entries
  // counts as zero beyond them.
  const double v0 = val(0), v1 = val(1), v2 = val(2);
  const vTensor<gVector>& T = tensor;
  if (!emptyRow(T(0))) residualAdd(rb, T(0), s(2) * v1 - s(1) * v2);
  if (!emptyRow(T(1))) residualAdd(rb, T(1), s(0) * v2 - s(2) * v0);
  if (!emptyRow(T(2))) residualAdd(rb, T(2), s(1) * v0 - s(0) * v1);
}

void dTensor::updateResidualLeftWeightCross_sdxRotated(blitz::Array<double, 1>& R,
                                                       const vTensor<double>& val, double sdxn,
                                                       int, double x) const {
  if (val.isEmpty()) QB_FATAL("(val.isEmpty() == true) in updateResidualLeftWeight_sdxRotated!\n");
  requireCrossOperands(tensor, val);
  requireResidualBlock(R);
  const ResidualBlock rb(R);
  // With s = (c, 0, 0) the first component of val x s vanishes, so T(0) is left out and the other
  // two have one term each.
  const double c = sdxn * x;
  const vTensor<gVector>& T = tensor;
  if (!emptyRow(T(1))) residualAdd(rb, T(1), c * val(2));
  if (!emptyRow(T(2))) residualAdd(rb, T(2), -c * val(1));
}

// Stiffness counterpart of updateResidualLeftWeight_Omega_sdt: when F holds the derivative rows of
// val, K receives the derivative of that residual with respect to the field's dofs. Rows of K
// belong to the weight, columns to the field.
void dTensor::updateStiffness_Omega_sdt(blitz::Array<double, 2>& K, const dTensor& F,
                                        double x) const {
  if (F.state == 1) return;
  requireTensor(F.tensor);
  const int order = orderOf(tensor);
  const int* d = dimsOf(tensor);
  requireStiffnessBlock(K);
  const StiffnessBlock kb(K);
  requirePartnerSizes(F.tensor, order, d, order, -1, 0);
  const bool stored = storedTuples(order, tensor.tensorType, F.tensor.tensorType);
  if (sameLayout(tensor, F.tensor, stored)) {
    const gVector* rows = tensor.data->components();
    const gVector* fields = F.tensor.data->components();
    walkSameLayout(tensor, order, d, stored, x, [&](int f, double c) {
      if (!emptyRow(rows[f])) stiffnessAdd(kb, rows[f], fields[f], c);
    });
    return;
  }
  StiffnessPairs act{kb, F.tensor, order};
  walkSameOrder(tensor, order, d, stored, x, act);
}

// The rows of F stand where the entries of val stand in the residual. F needs one order more than
// the weight, its last index being the contracted one.
void dTensor::updateStiffnessLeftWeight_sdx(blitz::Array<double, 2>& K, const dTensor& F,
                                            const blitz::Array<double, 1>& sdx, double x) const {
  stiffnessLeft(*this, K, F, formOf(sdx, x));
}

void dTensor::updateStiffnessLeftWeight_sdxRotated(blitz::Array<double, 2>& K, const dTensor& F,
                                                   double sdxn, int, double x) const {
  stiffnessLeft(*this, K, F, rotatedForm(sdxn, x));
}

// F has one order less than the weight, and one of its rows is paired in turn with the weight rows
// of each k.
void dTensor::updateStiffnessRightWeight_sdx(blitz::Array<double, 2>& K, const dTensor& F,
                                             const blitz::Array<double, 1>& sdx, double x) const {
  stiffnessRight(*this, K, F, formOf(sdx, x));
}

void dTensor::updateStiffnessRightWeight_sdxRotated(blitz::Array<double, 2>& K, const dTensor& F,
                                                    double sdxn, int, double x) const {
  stiffnessRight(*this, K, F, rotatedForm(sdxn, x));
}

void dTensor::updateStiffnessCross_sdx(blitz::Array<double, 2>& K, const dTensor& F,
                                       const blitz::Array<double, 1>& sdx, double x) const {
  if (F.state == 1) return;
  requireTensor(F.tensor);
  requireCrossOperands(tensor, F.tensor);
  requireStiffnessBlock(K);
  const StiffnessBlock kb(K);
  const SpatialForm s = formOf(sdx, x);
  const vTensor<gVector>& T = tensor;
  const vTensor<gVector>& G = F.tensor;
  // The pairs follow from val x s with each val(b) replaced by the row G(b), where a is the weight
  // component and b the field component. The term s(2) val(1) of component 0, for example, becomes
  // pair(0, 1, s(2)).
  auto pair = [&](int a, int b, double c) {
    if (!emptyRow(T(a))) stiffnessAdd(kb, T(a), G(b), c);
  };
  pair(1, 2, s(0));
  pair(2, 1, -s(0));
  // Entries the form lacks are zero, so their pairs are left out and no blocks of zeros are added.
  if (s.L >= 2) {
    pair(2, 0, s(1));
    pair(0, 2, -s(1));
  }
  if (s.L >= 3) {
    pair(0, 1, s(2));
    pair(1, 0, -s(2));
  }
}

void dTensor::updateStiffnessCross_sdxRotated(blitz::Array<double, 2>& K, const dTensor& F,
                                              double sdxn, int, double x) const {
  if (F.state == 1) return;
  requireTensor(F.tensor);
  requireCrossOperands(tensor, F.tensor);
  requireStiffnessBlock(K);
  const StiffnessBlock kb(K);
  // These are the two pairs that the first form entry feeds in the general product, taken without
  // building a form.
  const double c = sdxn * x;
  const vTensor<gVector>& T = tensor;
  const vTensor<gVector>& G = F.tensor;
  if (!emptyRow(T(1))) stiffnessAdd(kb, T(1), G(2), c);
  if (!emptyRow(T(2))) stiffnessAdd(kb, T(2), G(1), -c);
}

std::ostream& operator<<(std::ostream& out, const dTensor& t) {
  out << "state\t" << t.state << '\n';
  // For an unset or zero derivative the state line is the whole text; shape, limits and rows
  // follow only for state 2.
  if (t.state != 2) return out;
  out << "order\t" << t.tensor.getOrder() << "\ttype\t" << t.tensor.tensorType << '\n';
  const vTensorDims d = t.tensor.data->getDimensions();
  out << "dimensions\tsz\t" << d.extent(0);
  for (int k = 0; k < d.extent(0); ++k) out << '\t' << d(k);
  out << "\n";
  out << "limits\t" << "st\t" << t.lims(0) << "\ten\t" << t.lims(1) << "\tsz\t"
      << t.lims(1) - t.lims(0) << '\n';
  out << "ends\t";
  writeArrayText(out, t.lims.extent(0), [&t](std::ostream& o, int i) { o << t.lims(i); });
  out << '\n';
  out << "data\n" << t.tensor;
  return out;
}

}  // namespace qb
