#include "linalg/lasparsesolve.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <Eigen/SparseLU>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"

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
  // Set when a pivot of lu is no larger than the rounding in it: the matrix is singular within
  // rounding and a solution would be noise. Decided once per factorisation.
  bool roundingSingular = false;
  // Assembly buffers, kept for the next patch.
  std::vector<int> rowEnd, columnStart, slot, bucketColumn;
  std::vector<double> bucketValue;
  // Buffers of the pivot check, kept likewise.
  std::vector<double> rowScale, columnScale, rowLargest, columnLargest;
  // The sparsity pattern that lu's analysis (column ordering and elimination tree) was made for.
  // The analysis depends on the pattern alone, so a matrix of the same pattern is factorised on it
  // as it stands: the factors are those a new analysis would give, bit for bit.
  std::vector<int> analysedOuter, analysedInner;
  bool analysisKept = false;
};

namespace {
constexpr Eigen::Index kMaxDirectUnknowns = 40000;

using Matrix = SparsePatchSystem::Matrix;
using Triplet = SparsePatchSystem::Triplet;

// The assembly does not check the indices: one outside the matrix would write past its storage.
// One pass for the largest row and column (a negative index counts as a large unsigned one); the
// offender is looked for only when there is one.
void checkTriplets(const std::vector<Triplet>& triplets, Eigen::Index rows, Eigen::Index cols) {
  const auto outside = [rows, cols](const Triplet& t) {
    return (static_cast<std::size_t>(t.row()) >= static_cast<std::size_t>(rows)) ||
           (static_cast<std::size_t>(t.col()) >= static_cast<std::size_t>(cols));
  };
  unsigned maxRow = 0, maxCol = 0;
  for (const Triplet& t : triplets) {
    maxRow = std::max(maxRow, static_cast<unsigned>(t.row()));
    maxCol = std::max(maxCol, static_cast<unsigned>(t.col()));
  }
  if (triplets.empty() || (maxRow < rows && maxCol < cols)) return;
  for (const Triplet& t : triplets) {
    if (outside(t))
      QB_FATAL("sparse system triplet (" + std::to_string(t.row()) + ", " +
               std::to_string(t.col()) + ") lies outside the " + std::to_string(rows) + " x " +
               std::to_string(cols) + " matrix\n");
  }
}

// The matrix of the triplets, as Eigen's setFromTriplets builds it (compressed, rows sorted within
// each column, duplicates summed in triplet order) and by the same route (row buckets, then a
// transposing copy), but in buffers and matrix storage that stay from patch to patch.
void assemble(const std::vector<Triplet>& triplets, Matrix& matrix,
              SparsePatchFactorization& work) {
  const Eigen::Index rows = matrix.rows(), cols = matrix.cols();
  QB_CHECK(triplets.size() <= static_cast<std::size_t>(INT_MAX),
           "too many triplets for a sparse patch system");
  const int count = static_cast<int>(triplets.size());
  matrix.resize(rows, cols);
  std::vector<int>& rowEnd = work.rowEnd;
  std::vector<int>& columnStart = work.columnStart;
  std::vector<int>& slot = work.slot;
  std::vector<int>& bucketColumn = work.bucketColumn;
  std::vector<double>& bucketValue = work.bucketValue;

  // Row buckets of (column, value), in triplet order within each row. Element matrices come row
  // by row, so a row's count and fill position stay in a register while the row repeats (rather
  // than a store and load of the same counter per triplet).
  rowEnd.assign(static_cast<std::size_t>(rows) + 1, 0);
  int row = -1, run = 0;
  for (const Triplet& t : triplets) {
    if (t.row() != row) {
      if (row >= 0) rowEnd[row + 1] += run;
      row = t.row();
      run = 0;
    }
    ++run;
  }
  if (row >= 0) rowEnd[row + 1] += run;
  for (Eigen::Index r = 0; r < rows; ++r) rowEnd[r + 1] += rowEnd[r];
  bucketColumn.resize(static_cast<std::size_t>(count));
  bucketValue.resize(static_cast<std::size_t>(count));
  row = -1;
  int position = 0;
  for (const Triplet& t : triplets) {
    if (t.row() != row) {
      if (row >= 0) rowEnd[row] = position;
      row = t.row();
      position = rowEnd[row];
    }
    bucketColumn[position] = t.col();
    bucketValue[position] = t.value();
    ++position;
  }
  if (row >= 0) rowEnd[row] = position;
  // Now rowEnd[r] is the end of row r (and the start of row r + 1).

  // Duplicates within each row summed in order into the first of them, the rows closed up, and
  // the entries of each column counted. slot[c] is where column c sits in the bucket arrays.
  slot.assign(static_cast<std::size_t>(cols), -1);
  columnStart.assign(static_cast<std::size_t>(cols) + 1, 0);
  int filled = 0, begin = 0;
  for (Eigen::Index r = 0; r < rows; ++r) {
    const int end = rowEnd[r], rowStart = filled;
    for (int p = begin; p < end; ++p) {
      const int c = bucketColumn[p];
      if (slot[c] >= rowStart) {
        bucketValue[slot[c]] += bucketValue[p];
      } else {
        slot[c] = filled;
        bucketColumn[filled] = c;
        bucketValue[filled] = bucketValue[p];
        ++filled;
        ++columnStart[c + 1];
      }
    }
    rowEnd[r] = filled;
    begin = end;
  }

  // The transposing copy: row by row into the columns, so that each column's rows come in order.
  for (Eigen::Index c = 0; c < cols; ++c) columnStart[c + 1] += columnStart[c];
  std::copy(columnStart.begin(), columnStart.end(), matrix.outerIndexPtr());
  std::vector<int>& next = slot;
  next.assign(columnStart.begin(), columnStart.end() - 1);
  matrix.resizeNonZeros(filled);
  int* inner = matrix.innerIndexPtr();
  double* values = matrix.valuePtr();
  begin = 0;
  for (Eigen::Index r = 0; r < rows; ++r) {
    for (int p = begin; p < rowEnd[r]; ++p) {
      const int q = next[bucketColumn[p]]++;
      inner[q] = static_cast<int>(r);
      values[q] = bucketValue[p];
    }
    begin = rowEnd[r];
  }
}

// SparseLU fails only on a pivot that is exactly zero. On a matrix singular within rounding the
// pivot is rounding noise instead, the factorisation "succeeds" and the solution is of order
// 1 / eps. False when a pivot is that small: |u_jj| r c <= n eps, where r and c are the scales
// that bring the largest magnitude of every row and column near one, taken for the row and the
// column that became pivot j. Measured against the largest magnitude of the pivot's row or column
// alone, a well-conditioned matrix whose rows and columns are scaled over many orders would fail:
// the small pivot of a small row meets a column whose large entry lies in another row. The scales
// come from rounds of square-root scaling (each row and column divided by the square root of its
// largest magnitude); one round leaves a matrix scaled over sixteen orders still orders away from
// balance, three bring it close.
constexpr int kScalingRounds = 3;

bool pivotsAboveRounding(const Matrix& matrix, const SparsePatchFactorization::LU& lu,
                         SparsePatchFactorization& work) {
  const auto n = static_cast<std::size_t>(matrix.rows());
  std::vector<double>& rowScale = work.rowScale;
  std::vector<double>& columnScale = work.columnScale;
  std::vector<double>& rowLargest = work.rowLargest;
  std::vector<double>& columnLargest = work.columnLargest;
  rowScale.assign(n, 1.0);
  columnScale.assign(n, 1.0);
  const int* outer = matrix.outerIndexPtr();
  const int* inner = matrix.innerIndexPtr();
  const double* values = matrix.valuePtr();
  for (int round = 0; round < kScalingRounds; ++round) {
    rowLargest.assign(n, 0.0);
    columnLargest.assign(n, 0.0);
    // The column's largest stays in a register: updated through memory, each entry would wait
    // for the last one's store (the row list might alias it).
    double* rowMax = rowLargest.data();
    for (std::size_t c = 0; c < n; ++c) {
      const double scale = columnScale[c];
      double largest = 0.0;
      for (int p = outer[c]; p < outer[c + 1]; ++p) {
        const auto r = static_cast<std::size_t>(inner[p]);
        const double v = std::abs(values[p]) * rowScale[r] * scale;
        rowMax[r] = std::max(rowMax[r], v);
        largest = std::max(largest, v);
      }
      columnLargest[c] = largest;
    }
    // An empty row or column keeps its scale (the factorisation has failed on it already).
    for (std::size_t i = 0; i < n; ++i) {
      if (rowLargest[i] > 0.0) rowScale[i] /= std::sqrt(rowLargest[i]);
      if (columnLargest[i] > 0.0) columnScale[i] /= std::sqrt(columnLargest[i]);
    }
  }
  // The scale of pivot j: those of the row and the column that the permutations took to j.
  std::vector<double>& pivotScale = rowLargest;
  const auto& pivotOfRow = lu.rowsPermutation().indices();
  const auto& pivotOfColumn = lu.colsPermutation().indices();
  for (std::size_t i = 0; i < n; ++i)
    pivotScale[static_cast<std::size_t>(pivotOfRow[static_cast<Eigen::Index>(i)])] = rowScale[i];
  for (std::size_t i = 0; i < n; ++i)
    pivotScale[static_cast<std::size_t>(pivotOfColumn[static_cast<Eigen::Index>(i)])] *=
        columnScale[i];
  // The diagonal of U sits in the supernodes of L, where SparseLU's own determinant finds it.
  const double threshold = static_cast<double>(n) * std::numeric_limits<double>::epsilon();
  const auto& supernodes = lu.matrixL().m_mapL;
  using Supernodes = std::decay_t<decltype(supernodes)>;
  for (Eigen::Index j = 0; j < matrix.cols(); ++j)
    for (Supernodes::InnerIterator it(supernodes, j); it; ++it)
      if (it.index() == j) {
        if (std::abs(it.value()) * pivotScale[static_cast<std::size_t>(j)] <= threshold)
          return false;
        break;
      }
  return true;
}

// True when lu holds an analysis of matrix's pattern (matrix compressed).
bool samePattern(const SparsePatchFactorization& factors, const Matrix& matrix) {
  if (!factors.analysisKept) return false;
  const auto outerCount = static_cast<std::size_t>(matrix.cols()) + 1;
  const auto nonZeros = static_cast<std::size_t>(matrix.nonZeros());
  if (factors.analysedOuter.size() != outerCount || factors.analysedInner.size() != nonZeros)
    return false;
  return std::equal(factors.analysedOuter.begin(), factors.analysedOuter.end(),
                    matrix.outerIndexPtr()) &&
         std::equal(factors.analysedInner.begin(), factors.analysedInner.end(),
                    matrix.innerIndexPtr());
}

void keepPattern(SparsePatchFactorization& factors, const Matrix& matrix) {
  const int* outer = matrix.outerIndexPtr();
  const int* inner = matrix.innerIndexPtr();
  factors.analysedOuter.assign(outer, outer + matrix.cols() + 1);
  factors.analysedInner.assign(inner, inner + matrix.nonZeros());
  factors.analysisKept = true;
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

namespace {

// The storage of released records, newest last. A patch holds at most two records, so a few
// entries serve a run; the bound keeps a run that releases more than it starts from hoarding.
constexpr std::size_t kMaxKeptRecords = 8;

struct KeptRecords {
  std::vector<SparsePatchSystem> records;
  bool alive = true;
  ~KeptRecords() { alive = false; }
};

KeptRecords& keptRecords() {
  static KeptRecords kept;
  return kept;
}

void freeKeptRecords() { std::vector<SparsePatchSystem>().swap(keptRecords().records); }

const StateResetRegistrar kKeptRecordsReset("sparse patch storage", StateScope::PerRun,
                                            &freeKeptRecords);

bool holdsStorage(const SparsePatchSystem& system) {
  return system.solver != nullptr || system.triplets.capacity() != 0 ||
         system.matrix.data().allocatedSize() != 0;
}

// to := from's triplets, matrix and factors (by swap); from keeps to's.
void swapStorage(SparsePatchSystem& to, SparsePatchSystem& from) {
  to.triplets.swap(from.triplets);
  to.matrix.swap(from.matrix);
  to.solver.swap(from.solver);
}

} // namespace

void releaseSparsePatch(SparsePatchSystem& system) {
  // Factors shared with a copy belong to the copy from now on.
  if (system.solver != nullptr && system.solver.use_count() != 1) system.solver.reset();
  KeptRecords& kept = keptRecords();
  if (kept.alive && kept.records.size() < kMaxKeptRecords && holdsStorage(system)) {
    kept.records.emplace_back();
    swapStorage(kept.records.back(), system);
  }
  system.matrix = SparsePatchSystem::Matrix();
  std::vector<SparsePatchSystem::Triplet>().swap(system.triplets);
  system.solver.reset();
  system.isFactorized = false;
}

std::size_t keptSparsePatchStorage() { return keptRecords().records.size(); }

void startSparsePatch(SparsePatchSystem& system, Eigen::Index n) {
  KeptRecords& kept = keptRecords();
  if (!holdsStorage(system) && kept.alive && !kept.records.empty()) {
    swapStorage(system, kept.records.back());
    kept.records.pop_back();
  }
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
      factors.analysisKept = false;
    }
    factors.factorisedNonZeros = system.matrix.nonZeros();
    // A matrix without a single entry is singular, and the factorisation would never end on it
    // (its work arrays grow from zero length): it fails like any other singular matrix.
    if (system.matrix.rows() > 0 && system.matrix.nonZeros() == 0) {
      factors.lu.reset();
    } else {
      if (!samePattern(factors, system.matrix)) {
        factors.lu->analyzePattern(system.matrix);
        keepPattern(factors, system.matrix);
      }
      factors.lu->factorize(system.matrix);
    }
    factors.roundingSingular = factors.lu && factors.lu->info() == Eigen::Success &&
                               !pivotsAboveRounding(system.matrix, *factors.lu, factors);
    system.isFactorized = true;
  }
  if (!system.solver || !system.solver->lu || system.solver->lu->info() != Eigen::Success ||
      system.solver->roundingSingular) {
    console() << "Compute Matrix has error\n";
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
