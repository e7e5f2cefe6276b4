// The norm values that the physics core asks of the error estimation at a point: the installed
// evaluator hands the caller's switches and the sub-configuration's exact-solution mode to
// ppComputeFlag::computeNormValues, which checks them before it gathers any field.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phycell.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/core/tensorfieldcomponents.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/phynorms.h"
#include "physics/error/phyreferencesolutions.h"
#include "support/allocationcounter.h"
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

// The temperature T(x, t) = 0.3 + 0.7 x - 0.4 t + 0.25 x^2 + 0.5 x t - 0.3 t^2 as the one
// tensor field of a triangle's physics (natural basis of order 2 over the vertices (0, 0), (1, 0),
// (0, 1) in (x, t)), and the points where the norm values are asked.
class NormValuesAtPoints : public ::testing::Test {
protected:
  static double temperature(double x, double t) {
    return 0.3 + 0.7 * x - 0.4 * t + 0.25 * x * x + 0.5 * x * t - 0.3 * t * t;
  }

  void SetUp() override {
    registerPhysicsCore();
    initPhysicsDispatchTables();
    installNormValueEvaluator();
    run = std::make_unique<qbtest::ElementRun>(1, true);
    run->config().coordMng.spaceDimMin = run->config().coordMng.spaceDimMax = 1;
    PhyBasisOrderDesc basis;
    basis.order = 2;
    run->sub(0).setScalarTensorField(basis, pf_T);
    run->sub(0).phyExactRefSlnsMode = 1;
    mesh = qbtest::PhysicsComplex::triangle();
    element.initFromCells({mesh.top(0)}, 0, naturalM);
    qbtest::linkElementCells(element, 0);
    qbtest::setNaturalBasis(element, 2, 2);
    element.createPhysicsObjects();
    element.buildFieldMaps();
    element.geomPropBase.crdDim = 2;  // (x, t), as the geometry set-up gives it
    // Coefficients of the quadratic in the barycentric monomials l_i l_j: the values at the
    // vertices and at the edge midpoints give them (c_ii = T(v_i), c_ij = 4 T(m_ij) - T(v_i) -
    // T(v_j)).
    const double V[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    std::vector<double> c;
    for (const std::vector<int>& e : qbtest::naturalBasisPowers(element)) {
      int first = -1, second = -1;
      for (int j = 0; j < 3; ++j)
        for (int r = 0; r < e[static_cast<std::size_t>(j)]; ++r) (first < 0 ? first : second) = j;
      const double* a = V[first];
      const double* b = V[second];
      if (first == second) {
        c.push_back(temperature(a[0], a[1]));
      } else {
        const double mid = temperature(0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]));
        c.push_back(4.0 * mid - temperature(a[0], a[1]) - temperature(b[0], b[1]));
      }
    }
    PhyPhysics& physics = *element.physics[0];
    physics.tensorFld.resize(1);
    physics.tensorFld[0].pFld = pf_T;
    physics.tensorFld[0].fieldTensor.setOrderType(0, tenFULL);
    physics.tensorFld[0].fieldTensor() = qbtest::tensorFieldComponent(0, 0, c);
    // fem and test slots: L2T and L1T of the computed field, then the measure and t.
    flags.computeExact = false;
    flags.computeErrors = false;
    flags.compute_q = false;
    flags.setComparisonNames(1, 0, -1, {});
  }

  // The point (x, t) of the triangle: its coordinates, basis values and field values.
  struct Point {
    double x, t;
    ptCoords crds;
    CellBasisValues shapes;
    PhyFieldVals fv;
  };
  void place(Point& p) {
    qbtest::placePointOnElement(p.crds, element, {p.x, p.t});
    const DerivOrderFlags all = qbtest::everyDerivative(runCoordManager().numParts);
    p.shapes.interior = BasisValuesAtPoint(&element);
    computeBasisValuesAtPoint(p.shapes.interior, p.crds, 0, -1, &all, true);
    p.shapes.computed = true;
    p.fv.cellT.ct = interiorT;
    const int n = element.numFacetCells();
    p.fv.cVal.init(n, n, true);
    p.fv.rVal.init(n, n, true);
  }
  void values(Point& p, std::vector<vTensor<double>>& out) {
    p.fv.cVal.init(element.numFacetCells(), element.numFacetCells(), true);
    element.physics[0]->computeExactSolutionValues(p.crds, p.fv, -1, nullptr, p.shapes, out,
                                                   intSPostProcess, &flags);
  }
  // The table of a point as its closed form gives it: fem T^2 and |T|, test 1 and t.
  static void expectTable(const vTensor<double>& table, double x, double t) {
    ASSERT_EQ(2, table.getOrder());
    ASSERT_EQ(2, table.data->dimensionEntries()[0]);
    ASSERT_EQ(2, table.data->dimensionEntries()[1]);
    const double T = temperature(x, t);
    EXPECT_NEAR(T * T, table(0, 0), 1e-13);
    EXPECT_NEAR(std::fabs(T), table(0, 1), 1e-13);
    EXPECT_EQ(1.0, table(1, 0));
    EXPECT_EQ(t, table(1, 1));
  }

  qbtest::ScopedScalarPhysics maker;
  std::unique_ptr<qbtest::ElementRun> run;
  qbtest::PhysicsComplex mesh;
  PhyElementBase element;
  ppComputeFlag flags;
};

// Each point's table holds that point's values, whether the caller empties its list between
// points or hands the last table back (then rewritten in place); a table that another tensor
// still sees is made anew, and that tensor keeps its point's numbers.
TEST_F(NormValuesAtPoints, EveryPointGetsItsOwnValuesInItsTable) {
  Point a{0.2, 0.3, {}, {}, {}}, b{0.6, 0.1, {}, {}, {}};
  place(a);
  place(b);
  std::vector<vTensor<double>> out;
  values(a, out);
  ASSERT_EQ(1u, out.size());
  expectTable(out[0], a.x, a.t);
  const double* storage = out[0].data->components();
  values(b, out);
  ASSERT_EQ(1u, out.size());
  expectTable(out[0], b.x, b.t);
  EXPECT_EQ(storage, out[0].data->components());

  vTensor<double> kept;
  kept.setShapeLike(out[0]);
  kept.data->reference(out[0]);
  values(a, out);
  expectTable(out[0], a.x, a.t);
  expectTable(kept, b.x, b.t);

  out.clear();
  values(b, out);
  ASSERT_EQ(1u, out.size());
  expectTable(out[0], b.x, b.t);
}

// The point evaluation empties its list before every point and hands the table it drops to the
// norm evaluation, which makes the next table in that storage only when it fits: the same
// shape and no other tensor seeing it. Every table holds its own point's closed-form values.
TEST_F(NormValuesAtPoints, ADroppedTableServesTheNextPointOnlyWhenItFits) {
  const DroppedTableTaker take = droppedTableTaker();
  ASSERT_NE(take, nullptr);
  Point a{0.2, 0.3, {}, {}, {}}, b{0.6, 0.1, {}, {}, {}};
  place(a);
  place(b);
  std::vector<vTensor<double>> out;
  auto drop = [&] {
    ASSERT_EQ(1u, out.size());
    take(out.front());
    out.clear();
  };
  values(a, out);
  const double* storage = out[0].data->components();
  drop();
  values(b, out);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(storage, out[0].data->components());
  expectTable(out[0], b.x, b.t);

  // Another tensor still sees the dropped table: it keeps b's values, a gets storage of its own.
  vTensor<double> kept;
  kept.setShapeLike(out[0]);
  kept.data->reference(out[0]);
  drop();
  values(a, out);
  ASSERT_EQ(1u, out.size());
  expectTable(out[0], a.x, a.t);
  expectTable(kept, b.x, b.t);
  EXPECT_NE(kept.data->components(), out[0].data->components());

  // The exact slot and its comparison lengthen the table: the dropped one is remade to the new
  // shape, its rows filled from the point (exact T from the physics: -0.75).
  run->sub(0).phyExactRefSlnsMode = 2;
  flags.computeExact = true;
  flags.setComparisonNames(1, 0, -1, {});
  qbtest::scalarPhysicsProbe().exactValue = -0.75;
  drop();
  values(b, out);
  ASSERT_EQ(1u, out.size());
  const int rows = out[0].data->dimensionEntries()[0];
  ASSERT_EQ(rows, flags.numSlns);
  ASSERT_GE(rows, 3);
  ASSERT_EQ(flags.numNormsProcessed, out[0].data->dimensionEntries()[1]);
  ASSERT_GE(flags.numNormsProcessed, 2);
  const double T = temperature(b.x, b.t);
  EXPECT_NEAR(T * T, out[0](0, 0), 1e-13);
  EXPECT_NEAR(std::fabs(T), out[0](0, 1), 1e-13);
  EXPECT_EQ(0.75 * 0.75, out[0](1, 0));
  EXPECT_EQ(0.75, out[0](1, 1));
  // Without errors the comparison rows stay zero.
  for (int r = 2; r < rows - 1; ++r) {
    EXPECT_EQ(0.0, out[0](r, 0));
    EXPECT_EQ(0.0, out[0](r, 1));
  }
  EXPECT_EQ(1.0, out[0](rows - 1, 0));
  EXPECT_EQ(b.t, out[0](rows - 1, 1));
}

// Exact values that the physics gives itself are asked with the descriptor of the point's cell,
// and fill the exact slot.
TEST_F(NormValuesAtPoints, ExactValuesOfThePhysicsAreAskedWithThePointsDescriptor) {
  run->sub(0).phyExactRefSlnsMode = 2;
  flags.computeExact = true;
  flags.setComparisonNames(1, 0, -1, {});
  qbtest::ScalarPhysicsProbe& probe = qbtest::scalarPhysicsProbe();
  probe.exactValue = -0.75;
  Point a{0.2, 0.3, {}, {}, {}};
  place(a);
  const GPDescriptor* cellDesc = a.crds.getGPDescriptor(-1);
  ASSERT_NE(cellDesc, nullptr);
  ASSERT_NE(cellDesc->getFlag(), GPDescriptor().getFlag());
  std::vector<vTensor<double>> out;
  values(a, out);
  EXPECT_EQ(probe.exactCalls, 1);
  EXPECT_EQ(probe.exactDesc.getFlag(), cellDesc->getFlag());
  ASSERT_EQ(1u, out.size());
  // fem, exct, then the comparisons and the test slot.
  const int rows = out[0].data->dimensionEntries()[0];
  ASSERT_GE(rows, 3);
  const double T = temperature(a.x, a.t);
  EXPECT_NEAR(T * T, out[0](0, 0), 1e-13);
  EXPECT_EQ(0.75 * 0.75, out[0](1, 0));
  EXPECT_EQ(0.75, out[0](1, 1));
  EXPECT_EQ(1.0, out[0](rows - 1, 0));
  EXPECT_EQ(a.t, out[0](rows - 1, 1));
}

// The caller empties its list at every point: once warm, a point allocates nothing.
TEST_F(NormValuesAtPoints, WarmPointsAllocateNothing) {
  Point a{0.2, 0.3, {}, {}, {}}, b{0.6, 0.1, {}, {}, {}};
  place(a);
  place(b);
  std::vector<vTensor<double>> out;
  auto at = [&](Point& p) {
    out.clear();
    const qbtest::AllocationWatch watch;
    values(p, out);
    return watch.count();
  };
  at(a);
  at(b);
  EXPECT_EQ(0u, at(a));
  EXPECT_EQ(0u, at(b));
  expectTable(out[0], b.x, b.t);
}

}  // namespace
