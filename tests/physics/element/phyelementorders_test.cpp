// Orders and measures of an element on the shared test physics: merged orders, the integration
// order of exact data, the diameter and the wave speeds.
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phygauss.h"
#include "numerics/phyintcell.h"
#include "physics/core/phycell.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::alphaBetaOf;

namespace {

// Descriptor 1 runs one test physics per sub-configuration.
void useAllSubConfigs(qbtest::ElementRun& run, int count) {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < count; ++i) pairs.emplace_back(i, qbtest::kScalarTestPhysicsType);
  run.setPhysicsSet(1, pairs, true);
}

class ElementOrders : public ::testing::Test {
protected:
  qbtest::ScopedScalarPhysics physics;
};

} // namespace

TEST_F(ElementOrders, MergeUsesTheElementsExtrusionDirections) {
  qbtest::ElementRun run(1);
  PhyElementBase element;
  const struct {
    std::vector<int> keys;
    std::map<int, int> beta;
  } cases[] = {
      {{}, {}},
      {{0}, {{0, 12}}},
      {{0, 1}, {{0, 12}, {1, 12}}},
  };
  for (const auto& c : cases) {
    element.geomPropBase.betaKeys = c.keys;
    PhyAlphaBeta target = alphaBetaOf({0, 0});
    element.mergeAlphaBeta(target, alphaBetaOf({2, 3}), 2, 0);
    EXPECT_EQ(target.alphaB, (std::vector<int>{4, 6}));
    EXPECT_EQ(target.beta, c.beta) << c.keys.size();
  }
  element.geomPropBase.betaKeys = {0};
  PhyAlphaBeta target;
  element.mergeAlphaBeta(target, alphaBetaOf({1}, {{0, 2}}), 3, 1);
  EXPECT_EQ(target.alphaB, std::vector<int>{4});
  EXPECT_EQ(target.beta, (std::map<int, int>{{0, 7}}));
}

TEST_F(ElementOrders, ExactSolutionIntegrationOrder) {
  const struct {
    const char* name;
    PhyAlphaBeta elementOrder;
    std::vector<int> exact; // per physics: the exact-solution order, -1 for none
    int expected;
  } cases[] = {
      {"order 2, exact solution of order 5", alphaBetaOf({2}), {5}, 10},
      {"order 2, no exact solution", alphaBetaOf({2}), {-1}, 4},
      {"the largest exact order counts", alphaBetaOf({1}), {3, -1, 4}, 8},
      {"the element order wins", alphaBetaOf({7}), {5}, 14},
      {"beta counts in the element order", alphaBetaOf({1}, {{0, 6}}), {2}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.exact.size());
    qbtest::ElementRun run(1, true, n);
    useAllSubConfigs(run, n);
    for (int i = 0; i < n; ++i) {
      PhySubConfig& sub = run.sub(i);
      sub.phyExactRefSlnsMode = c.exact[static_cast<std::size_t>(i)] >= 0 ? 1 : 0;
      sub.refSln.maxPoly = c.exact[static_cast<std::size_t>(i)];
    }
    PhyElementBase element;
    ASSERT_TRUE(element.initFromCell(qbtest::descriptorOf(1)));
    ASSERT_EQ(element.numPhysics, n);
    element.maxElementOrder = c.elementOrder;
    EXPECT_EQ(element.getExactSolutionIntegrationOrder(), c.expected);
  }
}

TEST_F(ElementOrders, DiameterAndItsNormalisation) {
  // The tetrahedron's vertices are (0, 0), (1, 0), (0, 1) and (0, 0) in space, at times 0 and 1.
  qbtest::ElementRun run(2);
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::tetrahedron();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  EXPECT_DOUBLE_EQ(element.computeDiameter(false), std::sqrt(2.0));
  run.config().referenceLength = 2.0;
  double d = 0;
  element.getDiameter(d, true);
  EXPECT_DOUBLE_EQ(d, std::sqrt(2.0) / 2.0);
  run.config().referenceLength = 0.0;
  EXPECT_EQ(qbtest::stopMessageOf([&] { element.computeDiameter(true); }),
            "an element diameter is normalised by a reference length of 0\n");
  run.config().elementComputeOption = 1;
  QB_EXPECT_FATAL(element.computeDiameter(false), "invalid element compute option\n");
  run.config().elementComputeOption = 0;
}

TEST_F(ElementOrders, DiameterOverSeveralCellsAndWithoutCells) {
  // Two triangles of a 1+1-D mesh: four distinct vertices, the farthest 1 apart in space.
  qbtest::ElementRun flat(1);
  qbtest::PhysicsComplex two = qbtest::PhysicsComplex::twoTriangles();
  PhyElementBase pair;
  pair.initFromCells(two.tops(), 0, naturalM);
  EXPECT_DOUBLE_EQ(pair.computeDiameter(false), 1.0);
  // A descriptor-only element has no vertices.
  PhyElementBase bare;
  ASSERT_TRUE(bare.initFromCell(qbtest::descriptorOf(1)));
  QB_EXPECT_FATAL(bare.computeDiameter(false), "(numVert == 0)\n");
}

TEST_F(ElementOrders, WaveSpeedAtAPointIsTheLargestOfThePhysics) {
  qbtest::ElementRun run(1, true, 3);
  qbtest::scalarPhysicsProbe().waveSpeedBySubConfig = {{0, 2.0}, {1, 5.0}, {2, -1.0}};
  ptCoords point;
  const GPDescriptor desc;
  PhyElementBase none;
  EXPECT_EQ(none.getMaxWaveSpeedAtPoint(desc, point, 0), std::numeric_limits<double>::lowest());
  useAllSubConfigs(run, 3);
  PhyElementBase element;
  ASSERT_TRUE(element.initFromCell(qbtest::descriptorOf(1)));
  ASSERT_EQ(element.numPhysics, 3);
  EXPECT_EQ(element.getMaxWaveSpeedAtPoint(desc, point, 0), 5.0);
  EXPECT_EQ(qbtest::scalarPhysicsProbe().waveSpeedCalls, 3);
}

TEST_F(ElementOrders, WaveSpeedOnAnOutflowFacetAtTheElementsQuadraturePoints) {
  registerPhysicsCore();
  installPointCoordinateOperations();
  qbtest::ElementRun run(1, true, 2);
  useAllSubConfigs(run, 2);
  qbtest::scalarPhysicsProbe().waveSpeedBySubConfig = {{0, 2.5}, {1, 4.0}};
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  qbtest::linkElementCells(element, 0);
  element.createPhysicsObjects();
  element.maxElementOrder = alphaBetaOf({3});

  // Facet 0 is the outflow facet: one integration cell on it.
  const newMesh::CellH outflow = mesh.top(0).GetFacet(0);
  PhyElementBaseFacet* facetCell = nullptr;
  for (PhyElementBaseFacet* f : element.facetCellsBase)
    if (f != nullptr && f->geomCell == outflow) facetCell = f;
  ASSERT_NE(facetCell, nullptr);
  ASSERT_EQ(facetCell->facetCellType.ct, outflowT);
  PhyIntCellBASE cell;
  cell.geomCellBase = outflow;
  PhyIntCellH handle;
  handle.pintCPtr = &cell;
  facetCell->facetIntCellsBase = {handle};

  std::vector<ptCoords> points(1); // what was there goes
  EXPECT_EQ(element.getFacetPointCoords(outflow, points, 3, -1), getNumQuadPts(1, 3));
  EXPECT_EQ(static_cast<int>(points.size()), getNumQuadPts(1, 3));
  qbtest::scalarPhysicsProbe().waveSpeedCalls = 0;
  element.phyDesc = qbtest::descriptorOf(9);
  EXPECT_EQ(element.getMaxWaveSpeedOnFacet(outflow), 4.0);
  EXPECT_EQ(qbtest::scalarPhysicsProbe().waveSpeedCalls, 2 * getNumQuadPts(1, 3));
  // Asked for the element's own material: facet points have no interior block.
  EXPECT_EQ(qbtest::scalarPhysicsProbe().waveSpeedDesc, qbtest::descriptorOf(9));
  // Asked again (every pitch asks), the same answer from the same points, set up in the run's
  // spare points and records kept from the last ask: nothing is allocated.
  {
    const qbtest::AllocationWatch watch;
    EXPECT_EQ(element.getMaxWaveSpeedOnFacet(outflow), 4.0);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(qbtest::scalarPhysicsProbe().waveSpeedCalls, 4 * getNumQuadPts(1, 3));

  // A facet of the element that is not an outflow facet has no points.
  EXPECT_EQ(element.getMaxWaveSpeedOnFacet(mesh.top(0).GetFacet(2)),
            std::numeric_limits<double>::lowest());
  // Two integration cells on the facet are not handled.
  facetCell->facetIntCellsBase = {handle, handle};
  QB_EXPECT_FATAL(element.getMaxWaveSpeedOnFacet(outflow),
                  "THROW, need to update this function, so vlaues from more intCell are also "
                  "added\n");
  QB_EXPECT_FATAL(element.getFacetPointCoords(outflow, points, 3, -1),
                  "THROW, need to update this function, so vlaues from more intCell are also "
                  "added\n");
  // Nor is an outflow facet cell without its integration cell.
  facetCell->facetIntCellsBase = {PhyIntCellH{}};
  QB_EXPECT_FATAL(element.getFacetPointCoords(outflow, points, 3, -1),
                  "THROW, need to update this function, so vlaues from more intCell are also "
                  "added\n");
  facetCell->facetIntCellsBase.clear();
}
