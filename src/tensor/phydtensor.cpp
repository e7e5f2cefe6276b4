#include "tensor/phydtensor.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "common/blitzarrayio.h"
#include "common/fatalerror.h"

namespace qb {

blitz::Array<int, 1> initLims(int start, int size) {
  blitz::Array<int, 1> l(2);
  l(0) = start;
  l(1) = start + size;
  return l;
}

blitz::Array<int, 1> initEmptyLims() {
  blitz::Array<int, 1> l(2);
  l(0) = gVector::kEmptyStart;
  l(1) = 0;
  return l;
}

gVector::gVector() : lims(initEmptyLims()) {}

gVector::gVector(int start, int size) : lims(initLims(start, size)) {
  if (size > 0) {
    values.resize(size);
    values = 0.0;
  }
}

void gVector::makeEmpty() {
  if (values.extent(0) != 0) values.free();
  lims(0) = kEmptyStart;
  lims(1) = 0;
}

void gVector::resetRange(int start, int end) {
  const int count = std::max(end - start, 0);
  if (values.extent(0) == count) {
    lims(0) = start;
    lims(1) = end;
  } else {
    blitz::Array<double, 1> fresh(count);
    values.reference(fresh);
    blitz::Array<int, 1> l(2);
    l(0) = start;
    l(1) = end;
    lims.reference(l);
  }
  if (count > 0) values = 0.0;
}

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
  for (int i = 0; i < n; ++i) values(i) = src.values(i);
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
  const int lo = xe ? y.start() : ye ? x.start() : std::min(x.start(), y.start());
  const int hi = xe ? y.end() : ye ? x.end() : std::max(x.end(), y.end());
  gVector z(lo, hi - lo); // zero-filled
  if (!xe) {
    const int off = x.start() - lo, n = x.size();
    for (int i = 0; i < n; ++i)
      z.values(off + i) = op == Combine::weighted ? a * x.values(i) : x.values(i);
  }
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
  blitz::Array<double, 1> grown(hi - lo);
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
  t.values.reference(grown);
  t.lims.reference(initLims(lo, hi - lo));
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
  const gVector z = combine(x, y, Combine::weighted, a, b);
  *this = z;
}

void gVector::setWeightedSum(const std::vector<const gVector*>& rows,
                             const std::vector<double>& weights, bool checkEmpty) {
  if (rows.size() != weights.size()) QB_FATAL("the numbers of rows and weights differ\n");
  int lo = kEmptyStart, hi = 0;
  bool any = false;
  for (const gVector* r : rows) {
    if (!r || r->isEmpty()) continue;
    lo = any ? std::min(lo, r->start()) : r->start();
    hi = any ? std::max(hi, r->end()) : r->end();
    any = true;
  }
  if (!any) {
    if (checkEmpty && !isEmpty())
      QB_FATAL("This gVec must be empty at this point. There are no nonemptry vector to be added to "
               "it. We set it to emptry below accordingly.\n");
    makeEmpty();
    return;
  }
  // Summed in new storage first: a listed row may be this one.
  blitz::Array<double, 1> sum(hi - lo);
  sum = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const gVector* r = rows[k];
    if (!r || r->isEmpty()) continue;
    const int off = r->start() - lo, n = r->size();
    for (int i = 0; i < n; ++i) sum(off + i) += weights[k] * r->values(i);
  }
  if (values.extent(0) == hi - lo) {
    values = sum;
    lims(0) = lo;
    lims(1) = hi;
  } else {
    values.reference(sum);
    lims.reference(initLims(lo, hi - lo));
  }
}

void gVector::scale(double s) {
  const int n = size();
  for (int i = 0; i < n; ++i) values(i) *= s;
}

std::ostream& operator<<(std::ostream& out, const gVector& row) {
  const bool empty = row.isEmpty();
  const int st = empty ? gVector::kEmptyStart : row.start();
  const int sz = empty ? -gVector::kEmptyStart : row.size();
  out << "st\t" << st << "\tsz\t" << sz << '\n';
  out << "val\n" << '\n';
  const int n = empty ? 0 : sz;
  writeArrayText(out, n, [&row](std::ostream& o, int i) { o << row.values(i); });
  out << '\n';
  return out;
}

std::istream& operator>>(std::istream& in, gVector& row) {
  std::string word;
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
dTensor::dTensor() : lims(initEmptyLims()) {}

int dTensor::numComponents() const { return tensor.numComponents(); }

void dTensor::setLims(const blitz::Array<int, 1>& l) {
  const int n = tensor.numComponents();
  if (l.extent(0) != 2 || l(l.lbound(0)) > l(l.lbound(0) + 1))
    QB_FATAL("derivative tensor limits need start <= end\n");
  const int st = l(l.lbound(0)), en = l(l.lbound(0) + 1);
  lims(0) = st;
  lims(1) = en;
  for (int f = 0; f < n; ++f) {
    gVector& g = tensor[f];
    if (g.values.extent(0) == en - st) {
      g.lims(0) = st;
      g.lims(1) = en;
    } else {
      g.resetRange(st, en);
    }
  }
}

std::ostream& operator<<(std::ostream& out, const dTensor& t) {
  out << "state\t" << t.state << '\n';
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
