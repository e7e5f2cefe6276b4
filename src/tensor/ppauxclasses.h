// Jagged tables of tensors that the post-processing moves around.
#pragma once

#include <vector>

#include "tensor/phytensor.h"

namespace qb {

// Rows of tensors of doubles; row i holds sizes[i] entries, an entry without implementation is
// empty. Copies are deep.
class TensorTable {
public:
  std::vector<std::vector<vTensor<double>>> rows;
  std::vector<int> sizes;
  int numRows = 0;

  // Rows and row count follow sizes: each row keeps its first entries, gains empty ones or drops
  // the surplus.
  void resizeRows();
  // This table := a - b over the common shape (the smaller row count, the smaller size of each
  // row); each entry pair must agree in order and component count.
  void setDifference(const TensorTable& a, const TensorTable& b);
};

}  // namespace qb
