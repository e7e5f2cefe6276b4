#include "linalg/lasparsesolve.h"

#include <climits>
#include <iostream>
#include <optional>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <Eigen/SparseLU>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

class SparsePatchFactorization {
public:
  using LU = Eigen::SparseLU<SparsePatchSystem::Matrix, Eigen::COLAMDOrdering<int>>;
  // Set once a matrix is factorised. A matrix of the same size and fill reuses the solver's
  // storage as it is; for any other the old solver goes first, so that its storage is freed in
  // one piece and the new one's comes from it (freed and taken again block by block, the heap
  // fragments and keeps growing for a while).
  std::optional<LU> lu;
  Eigen::Index factorisedNonZeros = 0;
  // Assembly buffers, kept for the next patch.
  std::vector<int> start, next, byRow;
};

namespace {
constexpr Eigen::Index kMaxDirectUnknowns = 40000;

using Matrix = SparsePatchSystem::Matrix;
using Triplet = SparsePatchSystem::Triplet;

// The assembly does not check the indices: one outside the matrix would write past its storage.
void checkTriplets(const std::vector<Triplet>& triplets, Eigen::Index rows, Eigen::Index cols) {
  for (const Triplet& t : triplets) {
    if (t.row() < 0 || t.row() >= rows || t.col() < 0 || t.col() >= cols)
      QB_FATAL("sparse system triplet (" + std::to_string(t.row()) + ", " +
               std::to_string(t.col()) + ") lies outside the " + std::to_string(rows) + " x " +
               std::to_string(cols) + " matrix\n");
  }
}

// The matrix of the triplets, as Eigen's setFromTriplets builds it (compressed, rows sorted within
// each column, duplicates summed in triplet order), but in the storage the matrix already has.
void assemble(const std::vector<Triplet>& triplets, Matrix& matrix,
              SparsePatchFactorization& work) {
  const Eigen::Index rows = matrix.rows(), cols = matrix.cols();
  QB_CHECK(triplets.size() <= static_cast<std::size_t>(INT_MAX),
           "too many triplets for a sparse patch system");
  const int count = static_cast<int>(triplets.size());
  matrix.resize(rows, cols);

  // The triplets bucketed by row, in their order within each row. Element matrices come row by
  // row, so a row's count and fill position stay in a register while the row repeats (rather than
  // a store and load of the same counter per triplet).
  std::vector<int>& start = work.start;
  std::vector<int>& next = work.next;
  std::vector<int>& byRow = work.byRow;
  start.assign(static_cast<std::size_t>(rows) + 1, 0);
  int row = -1, run = 0;
  for (const Triplet& t : triplets) {
    if (t.row() != row) {
      if (row >= 0) start[row + 1] += run;
      row = t.row();
      run = 0;
    }
    ++run;
  }
  if (row >= 0) start[row + 1] += run;
  for (Eigen::Index r = 0; r < rows; ++r) start[r + 1] += start[r];
  byRow.resize(static_cast<std::size_t>(count));
  row = -1;
  int position = 0;
  for (int k = 0; k < count; ++k) {
    if (triplets[k].row() != row) {
      if (row >= 0) start[row] = position;
      row = triplets[k].row();
      position = start[row];
    }
    byRow[position++] = k;
  }

  // Row by row into the columns: a column's rows come in order, and a duplicate lands right
  // after its first entry, where it is summed.
  start.assign(static_cast<std::size_t>(cols) + 1, 0);
  for (const Triplet& t : triplets) ++start[static_cast<std::size_t>(t.col()) + 1];
  for (Eigen::Index c = 0; c < cols; ++c) start[c + 1] += start[c];
  next.assign(start.begin(), start.end() - 1);
  matrix.resizeNonZeros(count);
  int* inner = matrix.innerIndexPtr();
  double* values = matrix.valuePtr();
  for (const int k : byRow) {
    const Triplet& t = triplets[k];
    int& p = next[t.col()];
    if (p > start[t.col()] && inner[p - 1] == t.row()) {
      values[p - 1] += t.value();
    } else {
      inner[p] = t.row();
      values[p] = t.value();
      ++p;
    }
  }

  // Close the gaps the duplicates left.
  int* outer = matrix.outerIndexPtr();
  int filled = 0;
  outer[0] = 0;
  for (Eigen::Index c = 0; c < cols; ++c) {
    for (int p = start[c]; p < next[c]; ++p, ++filled) {
      inner[filled] = inner[p];
      values[filled] = values[p];
    }
    outer[c + 1] = filled;
  }
  matrix.resizeNonZeros(filled);
}
} // namespace

bool configureAllocatorForPatchSolves() {
#if defined(__GLIBC__)
  // No block of its own mapping (glibc would map blocks above 32 MiB at any threshold, and
  // unmap them on free); the heap top goes back to the system only above 1 GiB.
  const bool noMappedBlocks = mallopt(M_MMAP_MAX, 0) == 1;
  const bool trimThreshold = mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024) == 1;
  return noMappedBlocks && trimThreshold;
#else
  return false;
#endif
}

void startSparsePatch(SparsePatchSystem& system, Eigen::Index n) {
  system.triplets.clear();
  system.matrix.resize(n, n);
  system.isFactorized = false;
}

int solveSparsePatchSystem(SparsePatchSystem& system, Eigen::VectorXd& rhs) {
  if (!system.isFactorized) {
    checkTriplets(system.triplets, system.matrix.rows(), system.matrix.cols());
    // Factors shared with a copy stay as they are; otherwise their storage serves this patch.
    if (!system.solver || system.solver.use_count() != 1)
      system.solver = std::make_shared<SparsePatchFactorization>();
    assemble(system.triplets, system.matrix, *system.solver);
  }
  system.matrix.makeCompressed();
  if (system.matrix.rows() >= kMaxDirectUnknowns) QB_FATAL("Make sure viennacl is included");
  if (!system.isFactorized) {
    QB_CHECK(system.matrix.rows() == system.matrix.cols(), "the patch matrix is not square");
    SparsePatchFactorization& factors = *system.solver;
    if (!factors.lu || factors.lu->rows() != system.matrix.rows() ||
        factors.factorisedNonZeros != system.matrix.nonZeros()) {
      factors.lu.reset();
      factors.lu.emplace();
    }
    factors.factorisedNonZeros = system.matrix.nonZeros();
    factors.lu->analyzePattern(system.matrix);
    factors.lu->factorize(system.matrix);
    system.isFactorized = true;
  }
  if (!system.solver || !system.solver->lu || system.solver->lu->info() != Eigen::Success) {
    console() << "Compute Matrix has error" << std::endl;
    return 1;
  }
  // A length mismatch would read or write past the vector.
  QB_CHECK(rhs.size() == system.solver->lu->rows(),
           "the right-hand side length differs from the patch system size");
  // In place: the solver permutes and substitutes within rhs, no second vector is needed.
  rhs = system.solver->lu->solve(rhs);
  return 0;
}

}  // namespace qb
