// The norm values that the physics core asks of the error estimation at a point: the installed
// evaluator hands the caller's switches and the sub-configuration's exact-solution mode to
// ppComputeFlag::computeNormValues, which checks them before it gathers any field.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/error/phynorms.h"
#include "physics/error/phyreferencesolutions.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

TEST(NormValues, ThePhysicsCoreReachesTheNormValuesThroughTheInstalledEvaluator) {
  qbtest::ElementRun run(2);
  PhyPhysics physics;
  ptCoords crds;
  PhyFieldVals fv;
  CellBasisValues basis;
  std::vector<vTensor<double>> values;
  installNormValueEvaluator();
  ppComputeFlag flags;
  flags.setComparisonNames(2, 0, -1, {});
  auto ask = [&](const ppComputeFlag* f) {
    return qbtest::stopMessageOf([&] {
      physics.computeExactSolutionValues(crds, fv, -1, nullptr, basis, values, intSPostSol, f);
    });
  };
  EXPECT_EQ(ask(nullptr), "the norm values of a point need the comparison and norm switches\n");
  run.sub(0).phyExactRefSlnsMode = 0;
  EXPECT_EQ(ask(&flags), "Function cannot get to this point with no exact solution "
                         "(phyExactRefSlnsMode cannot be off)\n");
  run.sub(0).phyExactRefSlnsMode = 1;
  // The test physics belongs to no element: the values cannot be gathered.
  EXPECT_EQ(ask(&flags), "the norm values of a point need the element\n");
  flags.pType = 4;
  EXPECT_EQ(ask(&flags), "invalid pType\n");
  flags.pType = 3;
  EXPECT_EQ(ask(&flags), "the electromagnetic fields of a point for the norms are not available\n");
  EXPECT_TRUE(values.empty());
}

TEST(NormValues, ModeZeroStopsTheRun) {
  PhyPhysics physics;
  ptCoords crds;
  PhyFieldVals fv;
  CellBasisValues basis;
  std::vector<vTensor<double>> values;
  ppComputeFlag flags;
  flags.setComparisonNames(2, 0, -1, {});
  QB_EXPECT_FATAL(flags.computeNormValues(physics, crds, -1, nullptr, nullptr, fv, basis, values, 0),
                  "Function cannot get to this point with no exact solution (phyExactRefSlnsMode "
                  "cannot be off)\n");
}

}  // namespace
