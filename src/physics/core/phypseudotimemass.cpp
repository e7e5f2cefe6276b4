// The pseudo-time mass blocks added to a patch system. The patch assembles its matrix from
// triplets that are summed when the matrix is built, so a block is appended as triplets: the same
// sums as adding into stored coefficients, with no insertion into a compressed matrix.
#include "physics/core/phypseudotimemass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

std::string blockText(int first, int size) {
  return "the pseudo-time mass block at " + std::to_string(first) + " of size " +
         std::to_string(size);
}

}  // namespace

int PseudoTimeMassBlock::addToSystem(SparsePatchSystem& K, Eigen::VectorXd& R,
                                     const Eigen::VectorXd& U, double dtau,
                                     bool updateResidual) const {
  // Checked once per block; the loops below index without checks.
  QB_CHECK(first >= 0 && size >= 0, blockText(first, size) + " has a negative index or size\n");
  const long end = static_cast<long>(first) + size;
  QB_CHECK(end <= K.matrix.rows() && end <= K.matrix.cols(),
           blockText(first, size) + " does not fit the patch system of " +
               std::to_string(K.matrix.rows()) + " x " + std::to_string(K.matrix.cols()) +
               "\n");
  if (updateResidual)
    QB_CHECK(end <= R.size() && end <= U.size(),
             blockText(first, size) + " does not fit the residual of length " +
                 std::to_string(R.size()) + " or the update of length " +
                 std::to_string(U.size()) + "\n");
  if (size == 0) return 0;
  QB_CHECK(matrix != nullptr && matrix->extent(0) >= size && matrix->extent(1) >= size,
           blockText(first, size) + " has a matrix of " +
               (matrix == nullptr ? std::string("no entries")
                                  : std::to_string(matrix->extent(0)) + " x " +
                                        std::to_string(matrix->extent(1))) +
               "\n");
  QB_CHECK(dtau > 0.0, blockText(first, size) + " needs a positive pseudo time step, not " +
                           std::to_string(dtau) + "\n");
  const double s = w / dtau;
  const blitz::Array<double, 2>& M = *matrix;
  const int row0 = M.lbound(0);
  const int col0 = M.lbound(1);
  const auto columnStride = static_cast<std::ptrdiff_t>(M.stride(1));
  std::vector<SparsePatchSystem::Triplet>& triplets = K.triplets;
  // Locals, so that the stores into the triplet list do not make the loops read the members again.
  const int n = size;
  const int f = first;
  const double* u = updateResidual ? U.data() + f : nullptr;
  // Rows stored contiguously (the arrays' default) are read as plain arrays.
  if (columnStride == 1) {
    // The list grows once per block (geometrically, as appending would) and the entries are
    // written in place.
    const std::size_t at = triplets.size();
    const std::size_t need = at + static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    if (triplets.capacity() < need) triplets.reserve(std::max(need, 2 * triplets.capacity()));
    triplets.resize(need);
    SparsePatchSystem::Triplet* out = triplets.data() + at;
    for (int i = 0; i < n; ++i) {
      const double* m = &M(row0 + i, col0);
      const int row = f + i;
      for (int j = 0; j < n; ++j) *out++ = SparsePatchSystem::Triplet(row, f + j, s * m[j]);
    }
    if (updateResidual)
      for (int i = 0; i < n; ++i) {
        const double* m = &M(row0 + i, col0);
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += m[j] * u[j];
        R[f + i] += s * sum;
      }
    return n;
  }
  for (int i = 0; i < n; ++i) {
    const double* m = &M(row0 + i, col0);
    const int row = f + i;
    for (int j = 0; j < n; ++j) triplets.emplace_back(row, f + j, s * m[j * columnStride]);
  }
  if (updateResidual)
    for (int i = 0; i < n; ++i) {
      const double* m = &M(row0 + i, col0);
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += m[j * columnStride] * u[j];
      R[f + i] += s * sum;
    }
  return n;
}

void PhyPseudoTimeMass::addToSystem(SparsePatchSystem& K, Eigen::VectorXd& R,
                                    const Eigen::VectorXd& U, double dtau,
                                    bool updateResidual) const {
  QB_CHECK(numBlocks >= 0 && static_cast<std::size_t>(numBlocks) <= blocks.size(),
           "the pseudo-time mass record adds " + std::to_string(numBlocks) + " blocks of " +
               std::to_string(blocks.size()) + "\n");
  for (int b = 0; b < numBlocks; ++b)
    blocks[static_cast<std::size_t>(b)].addToSystem(K, R, U, dtau, updateResidual);
}

}  // namespace qb
