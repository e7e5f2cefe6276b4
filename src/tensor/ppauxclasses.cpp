#include "tensor/ppauxclasses.h"

#include <algorithm>

#include "tensor/slconstitutiveeqns.h"

namespace qb {

namespace {
int negativeAsZero(int n) { return std::max(n, 0); }
}  // namespace

void TensorTable::resizeRows() {
  numRows = static_cast<int>(sizes.size());
  rows.resize(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i)
    rows[i].resize(static_cast<std::size_t>(negativeAsZero(sizes[i])));
}

void TensorTable::setDifference(const TensorTable& a, const TensorTable& b) {
  // Each table's own row list is the truth of what it holds; a count or size beyond it would be
  // read past the end.
  auto rowCount = [](const TensorTable& t) {
    return std::min(t.numRows, static_cast<int>(std::min(t.rows.size(), t.sizes.size())));
  };
  auto rowSize = [](const TensorTable& t, int i) {
    return std::min(t.sizes[i], static_cast<int>(t.rows[i].size()));
  };
  const int n = std::min(rowCount(a), rowCount(b));
  std::vector<int> common(static_cast<std::size_t>(negativeAsZero(n)));
  for (int i = 0; i < n; ++i) common[i] = negativeAsZero(std::min(rowSize(a, i), rowSize(b, i)));
  // Formed aside, so that this table may be one of the operands.
  std::vector<std::vector<vTensor<double>>> result(common.size());
  for (int i = 0; i < n; ++i) {
    result[i].resize(static_cast<std::size_t>(common[i]));
    for (int j = 0; j < common[i]; ++j) result[i][j] = a.rows[i][j] - b.rows[i][j];
  }
  sizes = common;
  rows = std::move(result);
  numRows = n;
}

}  // namespace qb
