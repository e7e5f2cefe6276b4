/*
 * Checks a cost model for space-time finite element runs against numbers worked out by hand. The
 * computing tests take a fresh femStatisticsEstimates, change inputs where they need other than
 * the defaults, and then call compute, which fills the derived fields that the assertions read.
 * Inputs have to be in place before that call because they enter the results. Quadrature counts
 * come from getNumQuadPts, so the expected costs follow the rules in use. The last test covers
 * dimensions that compute refuses.
 */
#include "scriptgen/femstatisticsestimates.h"

#include <cmath>

#include <gtest/gtest.h>

#include "numerics/phygauss.h"
#include "support/testsupport.h"

namespace {

using qb::femStatisticsEstimates;

// The tolerance is absolute, 1e-12, for expected values up to 1 in magnitude and relative above
// that: 57600 may be off by 5.76e-8. An expected 0.0 therefore still allows rounding noise.
void expectNear(double expected, double actual, const char* what) {
  EXPECT_NEAR(expected, actual, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(FemStatisticsEstimates, DefaultsOfTheInputsAndZeroOutputs) {
  const femStatisticsEstimates e;
  EXPECT_EQ(e.n0, 1);
  EXPECT_EQ(e.n1, 1);
  EXPECT_EQ(e.ns2, 0);
  EXPECT_EQ(e.n2, 0);
  EXPECT_EQ(e.aI, 2);
  EXPECT_EQ(e.bI, 0);
  EXPECT_EQ(e.aF, 2);
  EXPECT_EQ(e.bF, 0);
  EXPECT_EQ(e.aError, 2);
  EXPECT_EQ(e.bError, 2);
  EXPECT_EQ(e.powerDofAssembly, 1.0);
  EXPECT_EQ(e.powerDofSolve, 2.0);
  // Scales of 1.0 are neutral, which is why the one-dimensional test can expect the scaled and the
  // unscaled (NS) totals to agree.
  EXPECT_EQ(e.scaleSolve, 1.0);
  EXPECT_EQ(e.scaleInterior, 1.0);
  EXPECT_EQ(e.scaleFacetInt, 1.0);
  EXPECT_EQ(e.scaleFacetInf, 1.0);
  EXPECT_EQ(e.scaleFacetOut, 1.0);
  EXPECT_EQ(e.costPSimulation, 0.0);
  EXPECT_EQ(e.numPatches, 0.0);
  EXPECT_EQ(e.dofPPatch, 0);
  EXPECT_FALSE(e.specificValues4ClassSet);
}

// One dimension, linear, multi-cell patches, resolution 4 over a unit time and wave speed: every
// value below follows by hand from the formulas (quadrature counts taken from the rules).
TEST(FemStatisticsEstimates, OneDimensionalMultiCellPatchByHand) {
  femStatisticsEstimates e;
  e.compute(true, 1, 1, 4, 1.0, 1.0);
  // The interior rule works on the space-time cell, one dimension above space, and the facet rule
  // one dimension below that. With D = 1 they are rules of dimension 2 and 1, both of order 2.
  const double qI = qb::getNumQuadPts(2, 2);
  const double qF = qb::getNumQuadPts(1, 2);
  EXPECT_EQ(e.dimension, 1);
  EXPECT_EQ(e.p, 1);
  EXPECT_EQ(e.resolution, 4);
  EXPECT_TRUE(e.multiCell);
  EXPECT_EQ(e.nFieldPElement, 2);
  // A linear polynomial in space and time has 3 coefficients; two fields of 3 give the 6 unknowns
  // of the element.
  EXPECT_EQ(e.dofPField, 3);
  EXPECT_EQ(e.dofPElement, 6);
  EXPECT_EQ(e.nCellsPPatch, 2);
  EXPECT_EQ(e.nElementsPPatch, 1);
  EXPECT_EQ(e.dofPPatch, 6);
  expectNear(1.0, e.stVol, "stVol");
  expectNear(0.25, e.hSize, "hSize");
  expectNear(0.5, e.hSizeConvergence, "hSizeConvergence");
  expectNear(2.0, e.resolutionConvergence, "resolutionConvergence");
  // This size is the D-th root of the spatial measure. The multi-cell patch covers two cells of
  // 0.25, so its measure and, for D = 1, its root are both 0.5.
  expectNear(0.5, e.hSizeMeasureBasedConvergence, "K");
  expectNear(2.0, e.resolutionMeasureBasedConvergence, "1/K");
  EXPECT_EQ(e.intOrderInterior, 2);
  EXPECT_EQ(e.intOrderFacet, 2);
  // The convergence exponent is 2(p + 1), here 4, so both sizes of 0.5 give 0.5^4 = 0.0625 below.
  EXPECT_EQ(e.orderErrorConvergence, 4);
  expectNear(0.0625, e.h2PowerConvergenceP, "h^4");
  expectNear(0.0625, e.hMeasureBased2PowerConvergenceP, "K^4");
  expectNear(0.0625, e.avePatchVol, "avePatchVol");
  expectNear(16.0, e.numPatches, "numPatches");
  EXPECT_EQ(e.nInteriorIntCellPPatch, 2);
  EXPECT_EQ(e.nFacetInteriorIntCellPPatch, 0);
  EXPECT_EQ(e.nFacetInflowIntCellPPatch, 2);
  EXPECT_EQ(e.nFacetOutflowIntCellPPatch, 2);
  EXPECT_EQ(e.nqpInteriorPPatch, 2 * qI);
  EXPECT_EQ(e.nqpFacetInteriorPPatch, 0);
  EXPECT_EQ(e.nqpFacetInflowPPatch, 2 * qF);
  expectNear(6.0, e.dofElementAssemblyCost, "dofElementAssemblyCost");
  // Two interior cells cost 2 qI points times 6. Inflow and outflow each have 2 facet cells, hence
  // 12 qF apiece and 24 qF together; this patch has no interior facets.
  const double assembly = 12 * qI + 24 * qF;
  expectNear(12 * qI, e.assemblyPPatchNS.interior, "interior");
  expectNear(0.0, e.assemblyPPatchNS.facetInterior, "facetInterior");
  expectNear(12 * qF, e.assemblyPPatchNS.facetOutflow, "facetOutflow");
  expectNear(assembly, e.assemblyPPatchNS.total, "total");
  expectNear(16 * assembly, e.assemblyPSimulationNS.total, "total per simulation");
  expectNear(assembly, e.assemblyPPatch.total, "scaled total");
  expectNear(36.0, e.luPPatchNS, "LU per patch");
  expectNear(576.0, e.luPSimulation, "LU per simulation");
  // The key sums 1.001 log2(resolution), 1.1 D, 1.01 p and 1.0001 n1. Resolution 4 has the
  // logarithm 2, and a multi-cell run gets no further term.
  const double sorter = 1.001 * 2 + 1.1 + 1.01 + 1.0001;
  expectNear(sorter, e.veryRoughCostSorter, "sorter");
  const double cost = 576.0 + 16 * assembly;
  expectNear(100.0 * 576.0 / cost, e.costPercLU2TotalSimulation, "LU share");
  // The sort key enters the cost with the tiny factor 1e-7, about 5.1e-7 here, so it only
  // separates runs of nearly equal cost. The tolerance is fine enough to notice it while the cost
  // stays below about 500,000. The LU share above is taken without it.
  expectNear(cost + 1e-7 * sorter, e.costPSimulation, "costPSimulation");
  expectNear(16.0, e.numPatchApprox, "numPatchApprox");
  expectNear(18.0, e.approxPPatch.assembly, "approx assembly");
  expectNear(36.0, e.approxPPatch.lu, "approx LU");
  expectNear(54.0, e.approxPPatch.total, "approx total");
  expectNear(864.0, e.approxPSimulation.total, "approx total per simulation");
}

// Two dimensions, single-cell elements, every field kind and distinct weights: the field count,
// the facet-interior cells, the scaled groups and the factorial in the approximate LU.
TEST(FemStatisticsEstimates, TwoDimensionalSingleCellPatchWithWeightsByHand) {
  femStatisticsEstimates e;
  // The default n0 and n1 give 1 + 2 = 3 components in two dimensions; ns2 and n2 bring the other
  // 7 of the 10 expected below.
  e.ns2 = 1;
  e.n2 = 1;
  e.powerDofAssembly = 2.0;
  e.scaleInterior = 2.0;
  e.scaleFacetInt = 3.0;
  e.scaleFacetInf = 5.0;
  e.scaleFacetOut = 7.0;
  e.scaleSolve = 0.5;
  e.compute(false, 2, 1, 2, 2.0, 0.5);
  const double qI = qb::getNumQuadPts(3, 2);
  const double qF = qb::getNumQuadPts(2, 2);
  EXPECT_EQ(e.nFieldPElement, 10);
  EXPECT_EQ(e.dofPField, 4);
  EXPECT_EQ(e.dofPElement, 40);
  EXPECT_EQ(e.nCellsPPatch, 6);
  EXPECT_EQ(e.nElementsPPatch, 6);
  EXPECT_EQ(e.dofPPatch, 240);
  EXPECT_EQ(e.nFacetInteriorIntCellPPatch, 6);
  expectNear(0.5, e.hSizeConvergence, "hSizeConvergence");
  // A single-cell element has the measure 0.5^2 / 2 = 0.125, whose square root is 0.5 / sqrt(2).
  // Its fourth power is 0.125^2 = 0.015625.
  expectNear(0.5 / std::sqrt(2.0), e.hSizeMeasureBasedConvergence, "K");
  expectNear(0.015625, e.hMeasureBased2PowerConvergenceP, "K^4");
  expectNear(0.25 / std::sqrt(2.0), e.avePatchVol, "avePatchVol");
  // The space-time volume 2 divided by the patch volume 0.25 / sqrt(2) gives 8 sqrt(2) patches,
  // which is not a whole number. The estimate keeps the fraction.
  const double patches = 8.0 * std::sqrt(2.0);
  expectNear(patches, e.numPatches, "numPatches");
  const double c = 1600.0;
  expectNear(c, e.dofElementAssemblyCost, "dofElementAssemblyCost");
  expectNear(6 * qI * c, e.assemblyPPatchNS.interior, "interior");
  // Each of the 6 interior facets counts four times, which makes 24 qF, whereas inflow and outflow
  // facets count once.
  expectNear(24 * qF * c, e.assemblyPPatchNS.facetInterior, "facetInterior");
  expectNear(6 * qF * c, e.assemblyPPatchNS.facetInflow, "facetInflow");
  // The four weights differ so that a mix-up of groups shows: 2 * 6 qI, 3 * 24 qF, 5 * 6 qF and 7
  // * 6 qF.
  const double scaled = (12 * qI + 72 * qF + 30 * qF + 42 * qF) * c;
  expectNear(scaled, e.assemblyPPatch.total, "scaled total");
  expectNear(7 * 6 * qF * c * patches, e.assemblyPSimulation.facetOutflow, "scaled outflow");
  expectNear(57600.0, e.luPPatchNS, "LU per patch unscaled");
  expectNear(28800.0, e.luPPatch, "LU per patch");
  expectNear(57600.0 * patches, e.luPSimulationNS, "LU per simulation unscaled");
  const double sorter = 1.001 + 2.2 + 1.01 + 1.0001 + 1.00001;
  expectNear(sorter, e.veryRoughCostSorter, "sorter");
  expectNear(28800.0 * patches + scaled * patches + 1e-7 * sorter, e.costPSimulation, "cost");
  // The approximate patch count is resolution^(D + 1), here 2^3 = 8, without the sqrt(2) of the
  // detailed count.
  expectNear(8.0, e.numPatchApprox, "numPatchApprox");
  expectNear(280.0, e.approxPPatch.assembly, "approx assembly");
  // Three factorial, 6 elements of 40 unknowns, gives 240, and 240^2 = 57600. The approximate LU
  // leaves out scaleSolve, which halves the detailed one.
  expectNear(57600.0, e.approxPPatch.lu, "approx LU");
  expectNear(8 * 57880.0, e.approxPSimulation.total, "approx total per simulation");
}

// Three dimensions, quadratic: the 4-simplex cell count, the cube roots of the measure-based size
// and the sorter, with and without multi-cell patches.
TEST(FemStatisticsEstimates, ThreeDimensionalPatchesByHand) {
  struct Case {
    bool mc;
    int nElements, nFacetInterior;
    double K, approxAssembly, approxG;
  };
  // K is again a root of the spatial measure. The multi-cell patch measures 24 h^3 / 6 = 4 h^3 and
  // the single element h^3 / 6, with h = 1/8.
  const Case cases[] = {
      {true, 1, 0, std::cbrt(4.0) * 0.125, 4 * 8 * 60.0, 60.0},
      {false, 24, 36, 0.125 / std::cbrt(6.0), 10 * 8 * 60.0, 24 * 60.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mc ? "multi-cell" : "single-cell");
    femStatisticsEstimates e;
    e.compute(k.mc, 3, 2, 8, 1.0, 2.0);
    EXPECT_EQ(e.nFieldPElement, 4);
    // A quadratic in four variables has 15 coefficients, so 4 fields make 60 unknowns per element.
    EXPECT_EQ(e.dofPField, 15);
    EXPECT_EQ(e.nCellsPPatch, 24);
    EXPECT_EQ(e.nElementsPPatch, k.nElements);
    EXPECT_EQ(e.dofPPatch, 60 * k.nElements);
    // The 24 cells have 5 facets each, 120 in all; 24 inflow and 24 outflow facets leave 72 sides,
    // which pair up to 36 interior facets when every cell is its own element.
    EXPECT_EQ(e.nFacetInteriorIntCellPPatch, k.nFacetInterior);
    EXPECT_EQ(e.intOrderInterior, 4);
    EXPECT_EQ(e.orderErrorConvergence, 6);
    EXPECT_EQ(e.nqpInterior, qb::getNumQuadPts(4, 4));
    EXPECT_EQ(e.nqpFacet, qb::getNumQuadPts(3, 4));
    expectNear(k.K, e.hSizeMeasureBasedConvergence, "K");
    expectNear(std::pow(k.K, 6), e.hMeasureBased2PowerConvergenceP, "K^6");
    expectNear(std::pow(0.125, 4) / std::sqrt(3.0) / 2.0, e.avePatchVol, "avePatchVol");
    expectNear(4096.0, e.numPatchApprox, "numPatchApprox");
    expectNear(k.approxAssembly, e.approxPPatch.assembly, "approx assembly");
    expectNear(k.approxG * k.approxG, e.approxPPatch.lu, "approx LU");
    const double sorter = 1.001 * 3 + 3.3 + 2.02 + 1.0001 + (k.mc ? 0.0 : 1.00001);
    expectNear(sorter, e.veryRoughCostSorter, "sorter");
  }
}

// The sort key ranks by resolution first (its log weighs most per doubling), then dimension,
// order and the vector-field count, and puts single-cell after multi-cell runs.
TEST(FemStatisticsEstimates, SortKeyWeightsItsTerms) {
  auto sorter = [](bool mc, int D, int p, int R, int n1) {
    femStatisticsEstimates e;
    e.n1 = n1;
    e.compute(mc, D, p, R, 1.0, 1.0);
    return e.veryRoughCostSorter;
  };
  // Resolution 2 has the logarithm 1, so each term stands in the base once. Every call below
  // changes one argument, and the difference from the base is the weight of that term alone.
  const double base = sorter(true, 1, 1, 2, 1);
  expectNear(1.001 + 1.1 + 1.01 + 1.0001, base, "base");
  expectNear(base + 1.001, sorter(true, 1, 1, 4, 1), "resolution doubled");
  expectNear(base + 1.1, sorter(true, 2, 1, 2, 1), "dimension");
  expectNear(base + 1.01, sorter(true, 1, 2, 2, 1), "order");
  expectNear(base + 1.0001, sorter(true, 1, 1, 2, 2), "vector fields");
  expectNear(base + 1.00001, sorter(false, 1, 1, 2, 1), "single-cell");
}

TEST(FemStatisticsEstimates, DimensionOutsideOneToThreeStops) {
  for (int D : {0, 4, -1}) {
    femStatisticsEstimates e;
    const auto event = qbtest::fatalStopOf([&] { e.compute(true, D, 1, 4, 1.0, 1.0); });
    // The assertion leaves the test when compute did not stop, before the empty result would be
    // dereferenced.
    ASSERT_TRUE(event.has_value()) << D;
    EXPECT_EQ(event->message,
              "the cost estimate needs a dimension from 1 to 3, not " + std::to_string(D) + "\n");
    EXPECT_EQ(event->form, qb::FatalForm::Raised);
    EXPECT_NE(event->status, 0);
  }
}

}  // namespace
