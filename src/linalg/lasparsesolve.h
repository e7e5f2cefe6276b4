// The linear system of one patch: assembled from triplets, solved by sparse LU with a COLAMD
// column ordering; the factorisation stays with the record for further right-hand sides.
// A record can solve patch after patch (startSparsePatch between them): it keeps its buffers, so
// that repeated patch solves do not churn the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/SparseCore>

namespace qb {

// The LU factors of a patch matrix (defined in lasparsesolve.cpp, so that the heavy solver
// headers stay out of every file that only assembles).
class SparsePatchFactorization;

struct SparsePatchSystem {
  using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  using Triplet = Eigen::Triplet<double, int>;

  // n x n system matrix, built from triplets on the first solve (duplicates summed).
  Matrix matrix;
  std::vector<Triplet> triplets;
  // Analysis and factors of matrix. Copies of a record share them, and factors that another
  // record shares are never changed: a new patch then gets a new object. A record that holds the
  // only reference refactorises a new patch in place, in the storage of the previous one.
  std::shared_ptr<SparsePatchFactorization> solver;
  // True once solver holds an analysis and factorisation of matrix (successful or not).
  bool isFactorized = false;
};

// Readies a record for a new patch of n unknowns: no triplets, an empty n x n matrix, not
// factorised. The storage of the triplets, the matrix and the factorisation is kept for reuse; a
// record without any (a new or released one) takes the storage of a record released earlier in
// the run, when there is one.
void startSparsePatch(SparsePatchSystem& system, Eigen::Index n);

// A record whose patch is done: it is left as a new one, and its storage (the triplet list, the
// matrix and the factorisation with its assembly buffers) is kept for the run's next records.
// Factors that a copy still shares stay with the copy. The kept storage is per-run state: the
// run reset frees it, so that no run works in another run's storage.
void releaseSparsePatch(SparsePatchSystem& system);
// Released records whose storage is waiting for a new record.
std::size_t keptSparsePatchStorage();

// Keeps the storage freed by one patch solve in the heap for the next one: glibc's malloc would
// otherwise hand large blocks back to the system (unmapped blocks above its mmap threshold, a
// trimmed heap top), and the pages of the next patch's factorisation would fault in afresh.
// Every block comes from the heap, and the heap top is trimmed only above 1 GiB, so a process
// keeps the memory of its largest patch. The entry point calls it once at start-up. False when
// the allocator does not take the settings.
bool configureAllocatorForPatchSolves();

// Solves K x = rhs; 0: rhs holds x; 1: K is singular, or singular within rounding (a pivot of
// order n eps at balanced scale): "Compute Matrix has error" on standard output, rhs unchanged.
// A system of 40000 or more unknowns is fatal, and so is a triplet outside the matrix.
int solveSparsePatchSystem(SparsePatchSystem& system, Eigen::VectorXd& rhs);

}  // namespace qb
