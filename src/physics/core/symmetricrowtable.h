// A table of symmetric pairs per row: row r keeps one block per first index j, holding the entries
// of the second indices k >= j. Looking up (j, k) or (k, j) reaches the same entry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "common/fatalerror.h"

namespace qb {

template <class T>
class SymmetricRowTable {
public:
  // [row][j][k - j]
  std::vector<std::vector<std::vector<T>>> rows;

  // Every row gets n blocks, block j the n - j entries of k = j .. n - 1, all value.
  void resize(int numRows, int n, const T& value = T()) {
    QB_CHECK(numRows >= 0 && n >= 0, "a symmetric row table cannot have a negative size\n");
    rows.assign(static_cast<std::size_t>(numRows), {});
    for (auto& row : rows) {
      row.resize(static_cast<std::size_t>(n));
      for (int j = 0; j < n; ++j) row[static_cast<std::size_t>(j)].assign(n - j, value);
    }
  }

  // The entry (min(j, k), max(j, k)) of the row; indices are checked in debug builds.
  T& at(int row, int j, int k) { return const_cast<T&>(std::as_const(*this).at(row, j, k)); }
  const T& at(int row, int j, int k) const {
    const int lo = std::min(j, k);
    const int hi = std::max(j, k);
    QB_DEBUG_CHECK(row >= 0 && row < static_cast<int>(rows.size()) && lo >= 0 &&
                       lo < static_cast<int>(rows[static_cast<std::size_t>(row)].size()) &&
                       hi - lo < static_cast<int>(
                                     rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(lo)]
                                         .size()),
                   "index outside a symmetric row table\n");
    return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(lo)]
               [static_cast<std::size_t>(hi - lo)];
  }
};

}  // namespace qb
