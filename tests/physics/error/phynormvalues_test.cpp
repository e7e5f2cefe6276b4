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
  EXPECT_EQ(ask(&flags), "the norm values of a point need the element\n");
  EXPECT_TRUE(values.empty());
}

// Rows of a slot array as vectors.
std::vector<std::vector<double>> rowsOf(const vTensorArray2<double>& slots) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < slots.extent(0); ++i) {
    rows.emplace_back();
    for (int k = 0; k < slots(i).extent(0); ++k) rows.back().push_back(slots(i)(k));
  }
  return rows;
}

TEST(NormIntegrandsInARun, ThermalValuesGivenByTheCallerFillEverySlot) {
  qbtest::ElementRun run(2);
  run.config().coordMng.spaceDimMin = run.config().coordMng.spaceDimMax = 2;
  ppComputeFlag f;
  f.setComparisonNames(1, 0, -1, {});  // L2T L1T L2q L1q: fem, exct, fem-exct, test
  vTensorArray2<double> slots;
  double Texact = -3.0;
  std::vector<double> qExact{1.0, 0.0}, refT;
  std::vector<std::vector<double>> refQ;
  f.computeThermalIntegrands(1, {0.5, 2.0}, 3.0, 2.0, {1.0, 2.0}, nullptr, Texact, qExact, refT,
                             refQ, true, slots);
  const std::vector<std::vector<double>> expected{
      {4, 2, 5, 3}, {9, 3, 1, 1}, {25, 5, 4, 2}, {1, 3, 0.5, 2}};
  EXPECT_EQ(rowsOf(slots), expected);

  // Two spatial dimensions in one run: no unique dimension for the integrands.
  run.config().coordMng.spaceDimMin = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              f.computeThermalIntegrands(1, {0.5, 2.0}, 3.0, 2.0, {1.0, 2.0}, nullptr, Texact,
                                         qExact, refT, refQ, true, slots);
            }),
            "cannot compute unique spatial dimension for the problem\n");
}

TEST(NormIntegrandsInARun, ScalarSolidTakesOneComponentAndItsMaterialFromTheRun) {
  qbtest::ElementRun run(2);
  run.config().coordMng.spaceDimMin = run.config().coordMng.spaceDimMax = 2;
  ppComputeFlag f;
  f.computeEnergies = false;
  f.setComparisonNames(2, 0, -1, {});  // L2u L1u L2v L1v: fem, exct, fem-exct, test
  vTensorArray2<double> slots;
  std::vector<double> uExact{1.0, 50.0}, vExact{1.0, 50.0};
  std::vector<std::vector<double>> strain, refU, refV;
  std::vector<std::vector<std::vector<double>>> refStrain;
  f.computeSolidIntegrands(1, {0.5, 2.0}, 3.0, true, {2.0, 99.0}, {-3.0, 99.0}, strain, nullptr,
                           uExact, vExact, strain, refU, refV, refStrain, true, slots);
  // Only the first component of each field counts in the scalar setting.
  const std::vector<std::vector<double>> expected{
      {4, 2, 9, 3}, {1, 1, 1, 1}, {1, 1, 16, 4}, {1, 3, 0.5, 2}};
  EXPECT_EQ(rowsOf(slots), expected);

  // Energies need the material of the point: the test run has no material database.
  ppComputeFlag g;
  g.setComparisonNames(2, 0, -1, {});
  vTensorArray2<double> gslots;
  auto energies = [&] {
    return qbtest::stopMessageOf([&] {
      g.computeSolidIntegrands(1, {0.5, 2.0}, 3.0, true, {2.0}, {-3.0}, {{0.1, 0.2}}, nullptr,
                               uExact, vExact, strain, refU, refV, refStrain, true, gslots);
    });
  };
  EXPECT_EQ(energies(), "Could not find pmpd\n");
}

TEST(NormIntegrandsInARun, MaterialLookupNeedsASingleSubConfiguration) {
  qbtest::ElementRun run(2, true, 2);
  run.config().coordMng.spaceDimMin = run.config().coordMng.spaceDimMax = 2;
  ppComputeFlag g;
  g.setComparisonNames(2, 0, -1, {});
  vTensorArray2<double> slots;
  std::vector<double> uExact{1.0}, vExact{1.0};
  std::vector<std::vector<double>> strain{{0.0, 0.0}}, refU, refV;
  std::vector<std::vector<std::vector<double>>> refStrain;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              g.computeSolidIntegrands(1, {0.5, 2.0}, 3.0, true, {2.0}, {-3.0}, strain, nullptr,
                                       uExact, vExact, strain, refU, refV, refStrain, true,
                                       slots);
            }),
            "make sure this function get's the right subConfigIndex\n");
}

TEST(NormSlotsInARun, AnUnsetModeIsTakenFromTheRunsFirstPhysics) {
  PhyRefSln unset;
  ppComputeFlag f;
  EXPECT_EQ(qbtest::stopMessageOf([&] { f.setFromRefSln(2, unset); }),
            "the exact-solution mode needs the run's first sub-configuration\n");
  qbtest::ElementRun run(2);
  run.sub(0).phyFT = pt_SL;
  f.setFromRefSln(2, unset);
  EXPECT_EQ(unset.exactSlnMode, 0);
  EXPECT_EQ(f.slotNames, (std::vector<std::string>{"fem", "exct", "fem-exct", "test"}));
  PhyRefSln other;
  run.sub(0).phyFT = pt_ODE;
  ppComputeFlag g;
  EXPECT_EQ(qbtest::stopMessageOf([&] { g.setFromRefSln(2, other); }),
            "Exact solution mode is not implemnented\n");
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
