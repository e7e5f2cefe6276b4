// What integration cells ask of an element: its physics' order requirement by cell type with the
// minimum inflow orders of the run, and the integration-cell handles of its cells.
#include <array>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "numerics/phyintcell.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::alphaBetaOf;

namespace {

class ElementIntOrder : public ::testing::Test {
protected:
  void SetUp() override { initPhysicsDispatchTables(); }
  qbtest::ScopedScalarPhysics physics;
};

} // namespace

// The inflow requirement is bounded below by the run's minimum orders when asked: the base order
// is cut to one entry and raised, extrusion orders are raised when set; negative minima do
// nothing and nothing is ever lowered.
TEST_F(ElementIntOrder, MinimumInflowOrders) {
  struct Case {
    const char* name;
    std::array<int, 2> minima;
    bool apply;
    PhyAlphaBeta fieldOrder;
    std::vector<int> expectedAlpha;
    std::map<int, int> expectedBeta;
  };
  const Case cases[] = {
      {"no minimum", {-1, -1}, true, alphaBetaOf({2}), {4}, {}},
      {"raised to the base minimum", {6, -1}, true, alphaBetaOf({2}), {6}, {}},
      {"a low minimum does not lower", {3, -1}, true, alphaBetaOf({2}), {4}, {}},
      {"not asked", {6, 6}, false, alphaBetaOf({2}), {4}, {}},
      {"cut to the first base entry", {5, -1}, true, alphaBetaOf({2, 3}), {5}, {}},
      {"extrusion orders raised", {6, 5}, true, alphaBetaOf({2}, {{0, 1}}), {6}, {{0, 5}}},
      {"extrusion orders not lowered", {6, 1}, true, alphaBetaOf({2}, {{0, 1}}), {6}, {{0, 2}}},
      {"no extrusion minimum without a base minimum", {-1, 9}, true, alphaBetaOf({2}, {{0, 1}}), {4},
       {{0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qbtest::ElementRun run(1);
    run.config().slabMinOrders = c.minima;
    PhyElementBase element;
    ASSERT_TRUE(element.initFromCell(qbtest::descriptorOf(1)));
    element.geomPropBase.betaKeys = c.fieldOrder.beta.empty() ? std::vector<int>{}
                                                               : std::vector<int>{0};
    element.physics[0]->maxPhysicsOrder = c.fieldOrder;
    element.maxElementOrder = c.fieldOrder;
    PhyAlphaBeta target;
    element.addIntOrder(inflowT, intSInitialGuess, target, false, c.apply);
    EXPECT_EQ(target.alphaB, c.expectedAlpha);
    EXPECT_EQ(target.beta, c.expectedBeta);
  }
}

// An element whose physics ask for no base order has nothing to raise: it stops, naming itself
// and the minimum. An unknown cell type stops as well.
TEST_F(ElementIntOrder, FailuresNameTheElement) {
  qbtest::ElementRun run(1);
  run.config().slabMinOrders = {6, -1};
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  element.createPhysicsObjects();
  ASSERT_EQ(element.numPhysics, 1);
  element.physics[0]->maxPhysicsOrder = PhyAlphaBeta();
  PhyAlphaBeta target;
  QB_EXPECT_FATAL(element.addIntOrder(inflowT, intSAssembly, target, false, true),
                  "element 7 has no base integration order on its inflow facet to raise to the "
                  "minimum inflow order 6\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { element.addIntOrder(5, intSAssembly, target, false, false); }),
            "unknown facet type!\n");
}

// The handles of the interior and facet cells; positions outside the lists give none.
TEST_F(ElementIntOrder, IntegrationCellHandlesOfTheElementCells) {
  qbtest::ElementRun run(1);
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  element.interiorCellsBase[0]->interiorIntCellsBase.resize(2);
  ASSERT_GT(element.numFacetCellsBase, 0);
  element.facetCellsBase[0]->facetIntCellsBase.resize(3);
  ASSERT_NE(element.intCellHandles(true, 0), nullptr);
  EXPECT_EQ(element.intCellHandles(true, 0)->size(), 2u);
  ASSERT_NE(element.intCellHandles(false, 0), nullptr);
  EXPECT_EQ(element.intCellHandles(false, 0)->size(), 3u);
  EXPECT_EQ(element.intCellHandles(true, 1), nullptr);
  EXPECT_EQ(element.intCellHandles(false, -1), nullptr);
  EXPECT_EQ(element.intCellHandles(false, element.numFacetCellsBase), nullptr);
}
