#include "common/visfieldio.h"

#include <climits>
#include <iostream>
#include <string>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "tensor/phydtensor.h"

namespace qb {

namespace {

// Position of each cubic coefficient c0 ... c19 of three variables in the 35-entry layout of the
// cubic in four variables (by degree, then lexicographic with x1 first).
constexpr int kCubic3Count = 20;
constexpr int kCubic4Count = 35;
constexpr int kCubic3In4[kCubic3Count] = {0,  1,  2,  3,  5,  6,  7,  9,  10, 12,
                                          15, 16, 17, 19, 20, 22, 25, 26, 28, 31};

// The constant entries: the simplex records put the basis order p in the field-id slot of a
// block, and the complete basis of order p on a d-simplex has C(d + p, p) functions.
constexpr int kConstantCountDims = 5;
constexpr int kConstantCountOrders = 11;

void fillConstantCounts(std::vector<std::vector<int>>& table) {
  table.assign(kConstantCountDims, std::vector<int>(kConstantCountOrders, 0));
  for (int d = 0; d < kConstantCountDims; ++d)
    for (int p = 0; p < kConstantCountOrders; ++p) {
      // C(d + p, p) built up factor by factor stays an integer at every step.
      long long c = 1;
      for (int k = 1; k <= d; ++k) c = c * (p + k) / k;
      table[static_cast<std::size_t>(d)][static_cast<std::size_t>(p)] = static_cast<int>(c);
    }
}

// Table of values per component: [dim][fieldId], -1 where nothing was set. Filled with the
// constant entries on first use, not during static initialisation.
std::vector<std::vector<int>>& componentCounts() {
  static std::vector<std::vector<int>> table = [] {
    std::vector<std::vector<int>> t;
    fillConstantCounts(t);
    return t;
  }();
  return table;
}

int readVisInt(std::istream& in) {
  int value = 0;
  if (!(in >> value)) QB_FATAL("invalid file format for reading integer\n");
  return value;
}

double readVisDouble(std::istream& in) {
  double value = 0.0;
  if (!(in >> value)) QB_FATAL("invalid file format for reading double\n");
  return value;
}

void writeZeroRow(std::ostream& out, int dim, int n) {
  if (dim == 3) {
    blitz::Array<double, 1> zeros(n);
    zeros = 0.0;
    writeVisRow(zeros, out, n);
  } else {
    for (int k = 0; k < n; ++k) out << 0.0 << '\t';
  }
  out << std::endl;
}

} // namespace

void setVisFieldComponentCount(int dim, int fieldId, int count) {
  QB_CHECK(dim >= 0 && fieldId >= 0 && count >= 0,
           "visualisation component counts need a non-negative dimension, field id and count\n");
  std::vector<std::vector<int>>& table = componentCounts();
  if (static_cast<int>(table.size()) <= dim) table.resize(dim + 1);
  std::vector<int>& row = table[dim];
  if (static_cast<int>(row.size()) <= fieldId) row.resize(fieldId + 1, -1);
  row[fieldId] = count;
}

bool hasVisFieldComponentCount(int dim, int fieldId) {
  const std::vector<std::vector<int>>& table = componentCounts();
  return dim >= 0 && fieldId >= 0 && dim < static_cast<int>(table.size()) &&
         fieldId < static_cast<int>(table[dim].size()) && table[dim][fieldId] >= 0;
}

int getVisFieldComponentCount(int dim, int fieldId) {
  if (hasVisFieldComponentCount(dim, fieldId)) return componentCounts()[dim][fieldId];
  QB_FATAL("no visualisation component count for field id " + std::to_string(fieldId) +
           " in dimension " + std::to_string(dim) + "\n");
}

void resetVisFieldComponentCounts() { fillConstantCounts(componentCounts()); }

namespace {
// Per process: a reset restores the constant entries and drops those set since.
const StateResetRegistrar kVisFieldComponentCountsReset("visualisation component counts",
                                                        StateScope::PerProcess,
                                                        &resetVisFieldComponentCounts);
} // namespace

std::ostream& writeTensorRange(std::ostream& out, const std::vector<dTensor>& tensors, int dim,
                               int fieldId, int start, int count) {
  const int size = static_cast<int>(tensors.size());
  const int first = start < 0 ? 0 : start;
  const int last = count < 0 ? size : first + count;
  // A start past the end with count < 0 would give a negative number of tensors.
  if (first > size || last > size)
    QB_FATAL("tensor range [" + std::to_string(first) + ", " + std::to_string(last) +
             ") passes the end of a list of " + std::to_string(size) + "\n");
  // Coefficient blocks are read back: 17 significant digits, the stream's own precision after.
  const std::streamsize previous = out.precision(17);
  out << last - first << std::endl;
  for (int i = first; i < last; ++i) writeVisTensor(out, tensors[i], dim, fieldId);
  out.precision(previous);
  return out;
}

void writeVisTensor(std::ostream& out, const dTensor& t, int dim, int fieldId) {
  const vTensor<gVector>& tensor = t.tensor;
  const int order = tensor.getOrder();
  out << order << '\t' << fieldId;
  const vTensorDims dims = tensor.data->getDimensions();
  if (order == 0) {
    out << '\t' << dims(0);
  } else if (order == 1) {
    out << '\t' << tensor.numComponents();
  } else if (order == 2) {
    // -1 in the second entry stands for the first; the reader needs the number itself.
    const int d1 = dims(1) < 0 ? dims(0) : dims(1);
    out << '\t' << static_cast<int>(tensor.tensorType) << '\t' << dims(0) << '\t' << d1;
  } else {
    QB_FATAL("invalid tensor order\n");
  }
  out << "\n";

  const int n = tensor.numComponents();
  for (int i = 0; i < n; ++i) {
    const gVector& row = tensor[i];
    if (row.isEmpty()) {
      writeZeroRow(out, dim, getVisFieldComponentCount(dim, fieldId));
      continue;
    }
    const int size = row.size();
    if (dim == 3) {
      writeVisRow(row.values, out, size);
    } else {
      for (int k = 0; k < size; ++k) out << row.values(k) << '\t';
    }
    out << std::endl;
  }
}

void writeVisRow(const blitz::Array<double, 1>& values, std::ostream& out, int n) {
  QB_CHECK(n >= 0 && values.extent(0) >= n, "writeVisRow: the row holds fewer than n values\n");
  if (n != kCubic3Count) {
    for (int k = 0; k < n; ++k) out << values(k) << '\t';
    return;
  }
  double layout[kCubic4Count] = {};
  for (int c = 0; c < kCubic3Count; ++c) layout[kCubic3In4[c]] = values(c);
  for (double v : layout) out << v << '\t';
}

void readVisTensor(std::istream& in, std::vector<blitz::Array<double, 1>>& components, int& order,
                   int& symmetric, int& dimension, int& count, int& valuesPerComponent,
                   int& fieldId, int dim) {
  order = readVisInt(in);
  if (order < 0) QB_FATAL("invalid tensor order\n");
  fieldId = readVisInt(in);
  valuesPerComponent = getVisFieldComponentCount(dim, fieldId);

  if (order == 0) {
    count = 1;
    components.resize(1);
    dimension = readVisInt(in);
    readVisRow(in, components[0], valuesPerComponent, dim);
    return;
  }
  if (order == 1) {
    count = readVisInt(in);
    if (count < 0) QB_FATAL("negative component count in a visualisation tensor\n");
    dimension = count;
  } else {
    // Orders above 2 are read like order 2.
    symmetric = readVisInt(in);
    if (symmetric < tenFULL || symmetric > tenSYM12)
      QB_FATAL("invalid tensor type in a visualisation tensor\n");
    const long long d0 = readVisInt(in);
    const long long d1 = readVisInt(in);
    if (d0 < 0 || d1 < 0) QB_FATAL("negative dimension in a visualisation tensor\n");
    const long long n = symmetric != 0 ? d0 * (d0 + 1) / 2 : d0 * d1;
    if (n > INT_MAX) QB_FATAL("too many components in a visualisation tensor\n");
    dimension = static_cast<int>(d0);
    count = static_cast<int>(n);
  }

  // Grown one row at a time, so that a count that the file cannot back fails at the end of the
  // input instead of allocating for it.
  if (static_cast<int>(components.size()) > count) components.resize(count);
  for (int i = 0; i < count; ++i) {
    if (i == static_cast<int>(components.size())) components.emplace_back();
    blitz::Array<double, 1>& component = components[i];
    if (dim == 4) {
      if (component.extent(0) != valuesPerComponent) component.resize(valuesPerComponent);
      for (int k = 0; k < valuesPerComponent; ++k) component(k) = readVisDouble(in);
    } else {
      readVisRow(in, component, valuesPerComponent, dim);
    }
  }
}

std::istream& readVisRow(std::istream& in, blitz::Array<double, 1>& values, int n, int dim) {
  QB_CHECK(n >= 0, "readVisRow: negative number of values\n");
  if (values.extent(0) != n) values.resize(n);
  if (dim == 3 && n == kCubic3Count) {
    int next = 0; // next coefficient c0 ... c19
    for (int p = 0; p < kCubic4Count; ++p) {
      if (next < kCubic3Count && kCubic3In4[next] == p) {
        values(next++) = readVisDouble(in);
      } else {
        std::string zero;
        if (!(in >> zero)) QB_FATAL("invalid file format for reading double\n");
      }
    }
    return in;
  }
  for (int k = 0; k < n; ++k) values(k) = readVisDouble(in);
  return in;
}

}  // namespace qb
