#include "linalg/lasparsesolve.h"

#include <iostream>
#include <string>

#include <Eigen/SparseLU>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

class SparsePatchFactorization {
public:
  Eigen::SparseLU<SparsePatchSystem::Matrix, Eigen::COLAMDOrdering<int>> lu;
};

namespace {
constexpr Eigen::Index kMaxDirectUnknowns = 40000;

// Eigen does not check the indices: one outside the matrix gives a wrong matrix, a failed
// factorisation or a corrupt heap.
void checkTriplets(const std::vector<SparsePatchSystem::Triplet>& triplets, Eigen::Index rows,
                   Eigen::Index cols) {
  for (const SparsePatchSystem::Triplet& t : triplets) {
    if (t.row() < 0 || t.row() >= rows || t.col() < 0 || t.col() >= cols)
      QB_FATAL("sparse system triplet (" + std::to_string(t.row()) + ", " +
               std::to_string(t.col()) + ") lies outside the " + std::to_string(rows) + " x " +
               std::to_string(cols) + " matrix\n");
  }
}
} // namespace

int solveSparsePatchSystem(SparsePatchSystem& system, Eigen::VectorXd& rhs) {
  if (!system.isFactorized) {
    checkTriplets(system.triplets, system.matrix.rows(), system.matrix.cols());
    system.matrix.setFromTriplets(system.triplets.begin(), system.triplets.end());
  }
  system.matrix.makeCompressed();
  if (system.matrix.rows() >= kMaxDirectUnknowns) QB_FATAL("Make sure viennacl is included");
  if (!system.isFactorized) {
    QB_CHECK(system.matrix.rows() == system.matrix.cols(), "the patch matrix is not square");
    auto factorization = std::make_shared<SparsePatchFactorization>();
    factorization->lu.analyzePattern(system.matrix);
    factorization->lu.factorize(system.matrix);
    system.solver = std::move(factorization);
    system.isFactorized = true;
  }
  if (!system.solver || system.solver->lu.info() != Eigen::Success) {
    console() << "Compute Matrix has error" << std::endl;
    return 1;
  }
  // A length mismatch would read or write past the vector.
  QB_CHECK(rhs.size() == system.solver->lu.rows(),
           "the right-hand side length differs from the patch system size");
  Eigen::VectorXd x = system.solver->lu.solve(rhs);
  rhs.swap(x);
  return 0;
}

}  // namespace qb
