#include "linalg/lasparsesolve.h"

#include <iostream>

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
}

int solveSparsePatchSystem(SparsePatchSystem& system, Eigen::VectorXd& rhs) {
  if (!system.isFactorized) system.matrix.setFromTriplets(system.triplets.begin(), system.triplets.end());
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
