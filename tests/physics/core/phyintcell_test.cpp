// Integration cells on patches of the shared test physics: registration in the element cells,
// flags, couplings, boundary kinds and descriptors, the integration order per stage, and the
// per-stage preparation whose quadrature is checked against closed-form integrals.
#include "physics/core/phyintcell.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phypatch.h"
#include "physics/core/ptcoords.h"
#include "physics/error/phypostsolution.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::CellPatch;
using qbtest::PhysicsComplex;

namespace {

double factorial(int n) { return std::tgamma(n + 1.0); }

// Integral of prod x_k^p_k over the unit simplex of dimension p.size().
double unitSimplexMonomial(const std::vector<int>& p) {
  double value = 1.0;
  int sum = 0;
  for (int a : p) {
    value *= factorial(a);
    sum += a;
  }
  return value / factorial(sum + static_cast<int>(p.size()));
}

// Every exponent vector of `dim` entries with total degree at most `order`.
std::vector<std::vector<int>> exponentsUpTo(int dim, int order) {
  std::vector<std::vector<int>> all{{}};
  for (int k = 0; k < dim; ++k) {
    std::vector<std::vector<int>> next;
    for (const auto& head : all) {
      int used = 0;
      for (int a : head) used += a;
      for (int a = 0; used + a <= order; ++a) {
        next.push_back(head);
        next.back().push_back(a);
      }
    }
    all.swap(next);
  }
  return all;
}

// The cell's coordinates of each point, dropping those that `dropCoord` names (-1: none).
std::vector<std::vector<double>> pointCoordinates(PhyIntCellBASE& cell, int dropCoord) {
  std::vector<std::vector<double>> X;
  for (auto& point : cell.intCrds) {
    point->update();
    std::vector<double> x = point->XC.X;
    if (dropCoord >= 0) x.erase(x.begin() + dropCoord);
    X.push_back(x);
  }
  return X;
}

class IntCells : public ::testing::Test {
protected:
  qbtest::ScopedScalarPhysics physics;
};

} // namespace

TEST(IntCellCounts, TotalIsTheLargestBaseCountTimesEveryExtrusionCount) {
  auto counts = [](std::vector<int> alpha, std::map<int, int> beta) {
    return qbtest::alphaBetaOf(std::move(alpha), std::move(beta));
  };
  EXPECT_EQ(getNumQuadsTotal(counts({}, {})), 0);
  EXPECT_EQ(getNumQuadsTotal(counts({6}, {})), 6);
  EXPECT_EQ(getNumQuadsTotal(counts({3, 7}, {})), 7);
  EXPECT_EQ(getNumQuadsTotal(counts({}, {{0, 4}})), 4);
  EXPECT_EQ(getNumQuadsTotal(counts({6}, {{0, 4}, {1, 3}})), 72);
}

// The prepared cell's weights and points integrate every monomial up to its order exactly over
// the unit simplex (interiors) or the unit facet on the initial time (inflow facets).
TEST_F(IntCells, PreparedQuadratureIntegratesMonomialsToTheirClosedForm) {
  struct Case {
    const char* name;
    int spaceDim;
    PhysicsComplex (*mesh)();
    int p;
    bool interior;
  };
  const Case cases[] = {
      {"triangle interior, p 1", 1, [] { return PhysicsComplex::triangle(); }, 1, true},
      {"triangle interior, p 2", 1, [] { return PhysicsComplex::triangle(); }, 2, true},
      {"triangle inflow facet, p 3", 1, [] { return PhysicsComplex::triangle(); }, 3, false},
      {"tetrahedron interior, p 2", 2, &PhysicsComplex::tetrahedron, 2, true},
      {"tetrahedron inflow face, p 2", 2, &PhysicsComplex::tetrahedron, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellPatch setup(c.spaceDim, c.mesh(), c.p);
    ASSERT_TRUE(setup.ok);
    auto cell = c.interior ? setup.interiorCell(0) : setup.facetCell(0, inflowT);
    ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess));
    ASSERT_EQ(cell->intOrder.alphaB, std::vector<int>{2 * c.p});
    ASSERT_GT(cell->intNumQuadsTotal, 0);
    ASSERT_EQ(static_cast<int>(cell->intCrds.size()), cell->intNumQuadsTotal);
    ASSERT_EQ(cell->intWeights.extent(0), cell->intNumQuadsTotal);
    // The inflow facet lies on t = 0 (the last coordinate): integrate over space alone.
    const int d = c.interior ? c.spaceDim + 1 : c.spaceDim;
    const auto X = pointCoordinates(*cell, c.interior ? -1 : c.spaceDim);
    if (!c.interior) {
      for (auto& point : cell->intCrds) EXPECT_NEAR(point->XC.X.back(), 0.0, 1e-15);
    }
    for (const std::vector<int>& p : exponentsUpTo(d, 2 * c.p)) {
      double sum = 0.0;
      for (int q = 0; q < cell->intNumQuadsTotal; ++q) {
        double f = cell->intWeights(q);
        for (int k = 0; k < d; ++k) f *= std::pow(X[static_cast<std::size_t>(q)][k], p[k]);
        sum += f;
      }
      EXPECT_NEAR(sum, unitSimplexMonomial(p), 1e-13) << "exponents " << ::testing::PrintToString(p);
    }
  }
}

// Across stages with an unchanged order no quadrature is built, no basis is evaluated and
// nothing is allocated, PreAssembly included; a changed order rebuilds points and cache in any
// stage; an order that gives nothing to integrate leaves zero points.
TEST_F(IntCells, PreparationRebuildsOnlyWhenTheOrderChanges) {
  CellPatch setup(1, PhysicsComplex::triangle(), 1);
  ASSERT_TRUE(setup.ok);
  auto cell = setup.interiorCell(0);
  const intStage stages[] = {intSInitialGuess, intSPreAssembly, intSAssembly, intSPostProcess};
  const std::uint64_t before = basisValueEvaluationCount();
  ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess));
  const int n = cell->intNumQuadsTotal;
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<int>(cell->quadBasisVals.size()), n);
  EXPECT_GT(basisValueEvaluationCount(), before);
  // Warm-up: the first Assembly sizes the local blocks.
  for (intStage s : stages) cell->setAfterElementPolyOrderSetBeginingEachStage(s);
  // A marked weight survives exactly as long as no quadrature is built.
  cell->intWeights(0) = 42.0;
  const std::uint64_t evaluations = basisValueEvaluationCount();
  {
    qbtest::AllocationWatch watch;
    for (int round = 0; round < 3; ++round)
      for (intStage s : stages) cell->setAfterElementPolyOrderSetBeginingEachStage(s);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(cell->intWeights(0), 42.0);
  EXPECT_EQ(basisValueEvaluationCount(), evaluations);
  EXPECT_EQ(cell->intNumQuadsTotal, n);

  // A changed order, met first in PreAssembly, rebuilds both.
  setup.setFieldOrder(0, 2);
  cell->setAfterElementPolyOrderSetBeginingEachStage(intSPreAssembly);
  EXPECT_EQ(cell->intOrder.alphaB, std::vector<int>{4});
  EXPECT_NE(cell->intWeights(0), 42.0);
  EXPECT_GT(cell->intNumQuadsTotal, n);
  EXPECT_EQ(static_cast<int>(cell->quadBasisVals.size()), cell->intNumQuadsTotal);
  // Every point is evaluated again, also those whose entries were kept through the resize.
  EXPECT_GE(basisValueEvaluationCount() - evaluations,
            static_cast<std::uint64_t>(cell->intNumQuadsTotal));

  // A cache that lost entries is rebuilt even with the order unchanged.
  cell->quadBasisVals.pop_back();
  const std::uint64_t beforeRefill = basisValueEvaluationCount();
  cell->setAfterElementPolyOrderSetBeginingEachStage(intSPostProcess);
  EXPECT_EQ(static_cast<int>(cell->quadBasisVals.size()), cell->intNumQuadsTotal);
  EXPECT_GT(basisValueEvaluationCount(), beforeRefill);

  // PostSol evaluated once asks no interior order: nothing to integrate, zero points.
  cell->setAfterElementPolyOrderSetBeginingEachStage(intSPostSol);
  EXPECT_TRUE(cell->intOrder.alphaB.empty());
  EXPECT_EQ(cell->intNumQuadsTotal, 0);
  EXPECT_TRUE(cell->intCrds.empty());
  for (int count : cell->intNumQuads.alphaB) EXPECT_EQ(count, 0);
  // The next stage starts from an empty order and builds again.
  cell->setAfterElementPolyOrderSetBeginingEachStage(intSPostProcess);
  EXPECT_EQ(cell->intOrder.alphaB, std::vector<int>{4});
  EXPECT_EQ(static_cast<int>(cell->intCrds.size()), cell->intNumQuadsTotal);
}

// The points of one build share their cell's look-ups (geometry, element cells, block
// geometries), taken from the build's first point. Each point must end exactly as the full
// set-up of that cell leaves it, also when the same point objects served another cell before:
// the cell's links and geometry, never the earlier cell's, and the same coordinates to the bit.
TEST_F(IntCells, PointsOfABuildEndAsTheFullSetUpOfTheirCell) {
  auto sameBlock = [](const CellCrd& a, const CellCrd& b, const ptCoords& ownerA,
                      const ptCoords& ownerB) {
    EXPECT_EQ(a.i2ePtr, b.i2ePtr);
    EXPECT_EQ(a.pei, b.pei);
    EXPECT_EQ(a.quadCPtr, &ownerA.quadC);
    EXPECT_EQ(b.quadCPtr, &ownerB.quadC);
    EXPECT_EQ(a.XC, &ownerA.XC);
    // Null handles never compare equal: both null, or the same cell.
    EXPECT_EQ(a.geometry.ch.IsNull(), b.geometry.ch.IsNull());
    if (!b.geometry.ch.IsNull()) {
      EXPECT_EQ(a.geometry.ch, b.geometry.ch);
    }
    EXPECT_EQ(a.geometry.geomPropPtr, b.geometry.geomPropPtr);
    EXPECT_FALSE(a.geometry.mustDELETEgeomPropPtr());
    EXPECT_FALSE(a.basisC.isComputed());
  };
  // Every point against the full set-up of cell at its number and coordinates.
  auto checkBuild = [&](PhyIntCellBASE& cell, std::vector<std::unique_ptr<ptCoords>>& points) {
    PhyAlphaBeta order, counts;
    order.alphaB = {4};
    VECTOR weights;
    ASSERT_TRUE(cell.computeIntegrationPoints(order, points, weights, measure1, counts));
    ASSERT_GT(points.size(), 2u);
    for (std::size_t k = 0; k < points.size(); ++k) {
      SCOPED_TRACE("point " + std::to_string(k));
      ptCoords& p = *points[k];
      ptCoords full;
      full.setIntCellOrderNumber(cell, p.quadC.int_number, p.quadC.Alpha);
      EXPECT_EQ(p.quadC.int_gpb.ch, cell.geomCellBase);
      EXPECT_EQ(p.quadC.int_gpb.geomPropPtr, full.quadC.int_gpb.geomPropPtr);
      EXPECT_EQ(p.quadC.order.alphaB, full.quadC.order.alphaB);
      EXPECT_EQ(p.quadC.int_number.alphaB, full.quadC.int_number.alphaB);
      EXPECT_EQ(p.gpi.get(), full.gpi.get());
      EXPECT_FALSE(p.XC.computed);
      sameBlock(p.eCrdInterior, full.eCrdInterior, p, full);
      ASSERT_EQ(p.eCrdFacet.size(), full.eCrdFacet.size());
      ASSERT_EQ(p.eCrdFacet.size(), cell.facetsBase.size());
      for (std::size_t j = 0; j < p.eCrdFacet.size(); ++j)
        sameBlock(p.eCrdFacet[j], full.eCrdFacet[j], p, full);
      p.update();
      full.update();
      EXPECT_EQ(p.XC.X, full.XC.X);
      EXPECT_EQ(p.XC.Xi, full.XC.Xi);
      // The natural coordinates in each block's cell, through the lent geometry.
      auto blocks = [](ptCoords& q) {
        std::vector<CellCrd*> all;
        if (q.eCrdInterior.pei != nullptr) all.push_back(&q.eCrdInterior);
        for (CellCrd& b : q.eCrdFacet) all.push_back(&b);
        return all;
      };
      const std::vector<CellCrd*> ours = blocks(p), theirs = blocks(full);
      ASSERT_EQ(ours.size(), theirs.size());
      for (std::size_t j = 0; j < ours.size(); ++j) {
        ours[j]->computeQuadCrd();
        theirs[j]->computeQuadCrd();
        EXPECT_EQ(ours[j]->basisC.alphaB, theirs[j]->basisC.alphaB);
      }
    }
  };
  {
    SCOPED_TRACE("tetrahedron interior, then its inflow face, then the interior again");
    CellPatch setup(2, PhysicsComplex::tetrahedron(), 2);
    ASSERT_TRUE(setup.ok);
    auto interior = setup.interiorCell(0);
    auto inflow = setup.facetCell(0, inflowT);
    std::vector<std::unique_ptr<ptCoords>> points;
    checkBuild(*interior, points);
    checkBuild(*inflow, points);
    checkBuild(*interior, points);
  }
  {
    SCOPED_TRACE("two triangles: an interior, the facet of both, the other interior");
    CellPatch setup(1, PhysicsComplex::twoTriangles(), 2);
    ASSERT_TRUE(setup.ok);
    auto first = setup.interiorCell(0);
    auto shared = setup.sharedFacetCell();
    auto second = setup.interiorCell(1);
    std::vector<std::unique_ptr<ptCoords>> points;
    checkBuild(*first, points);
    checkBuild(*shared, points);
    ASSERT_EQ(points[1]->eCrdFacet.size(), 2u);
    EXPECT_EQ(points[1]->eCrdFacet[1].getElement(), &setup.element(1));
    checkBuild(*second, points);
    EXPECT_EQ(points[1]->eCrdInterior.getElement(), &setup.element(1));
    EXPECT_TRUE(points[1]->eCrdFacet.empty());
  }
}

// Radiative-transfer runs build basis values per point during the evaluation: the preparation
// keeps no cache.
TEST_F(IntCells, RadiativeTransferRunsKeepNoBasisCache) {
  CellPatch setup(1, PhysicsComplex::triangle(), 1);
  setup.run.config().hasRTE = true;
  auto cell = setup.interiorCell(0);
  const std::uint64_t before = basisValueEvaluationCount();
  cell->setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess);
  EXPECT_GT(cell->intNumQuadsTotal, 0);
  EXPECT_TRUE(cell->quadBasisVals.empty());
  EXPECT_EQ(basisValueEvaluationCount(), before);
}

// Assembly sizes the local blocks to the elements' dof counts, with or without stiffness.
TEST_F(IntCells, AssemblySizesTheLocalBlocks) {
  CellPatch setup(1, PhysicsComplex::twoTriangles(), 2);
  ASSERT_TRUE(setup.ok);
  // A triangle's complete basis of order 2 has 6 functions.
  ASSERT_EQ(setup.element(0).dofCount(), 6);
  auto interior = setup.interiorCell(0);
  interior->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly);
  EXPECT_TRUE(interior->computeStiffness);
  EXPECT_EQ(interior->stiffII.extent(0), 6);
  EXPECT_EQ(interior->stiffII.extent(1), 6);
  EXPECT_EQ(interior->resI.extent(0), 6);
  EXPECT_TRUE(interior->resF.empty());
  EXPECT_TRUE(interior->stiffFF.empty());

  auto shared = setup.sharedFacetCell();
  shared->sizeLocalSystem(true);
  ASSERT_EQ(shared->stiffFF.size(), 2u);
  for (const auto& row : shared->stiffFF) {
    ASSERT_EQ(row.size(), 2u);
    for (const auto& block : row) {
      EXPECT_EQ(block.extent(0), 6);
      EXPECT_EQ(block.extent(1), 6);
    }
  }
  ASSERT_EQ(shared->resF.size(), 2u);
  EXPECT_EQ(shared->resF[1].extent(0), 6);
  EXPECT_EQ(shared->stiffII.size(), 0);

  auto outflow = setup.facetCell(1, outflowT);
  outflow->sizeLocalSystem(false);
  EXPECT_FALSE(outflow->computeStiffness);
  EXPECT_TRUE(outflow->stiffFF.empty());
  ASSERT_EQ(outflow->resF.size(), 1u);
  EXPECT_EQ(outflow->resF[0].extent(0), 6);
}

// The order comes from the elements of the cell's links by kind; the first-coordinate switch
// raises the base order by one, skipping 5 and 7 on three-dimensional cells.
TEST_F(IntCells, OrderByCellKindAndTheFirstCoordinateRule) {
  {
    CellPatch setup(1, PhysicsComplex::twoTriangles(), 1);
    setup.setFieldOrder(1, 3);
    auto shared = setup.sharedFacetCell();
    shared->computeIntOrder(intSInitialGuess);
    EXPECT_EQ(shared->intOrder.alphaB, std::vector<int>{6}); // the larger side
    auto boundary = setup.facetCell(0, boundaryT);
    boundary->computeIntOrder(intSInitialGuess);
    EXPECT_EQ(boundary->intOrder.alphaB, std::vector<int>{2});
    // An interior cell with the interior flag also takes the interior element's order.
    boundary->InteriorInt = true;
    boundary->interiorIntBase.eh.set(1, 0, true, &setup.element(1));
    boundary->computeIntOrder(intSInitialGuess);
    EXPECT_EQ(boundary->intOrder.alphaB, std::vector<int>{6}); // 2 and 6 merged by maximum
    auto interior = setup.interiorCell(1);
    interior->computeIntOrder(intSInitialGuess);
    EXPECT_EQ(interior->intOrder.alphaB, std::vector<int>{6});
  }
  const struct {
    int spaceDim;
    int p;
    int expected;
  } cases[] = {{2, 2, 6}, {2, 3, 8}, {2, 1, 3}, {1, 2, 5}, {1, 3, 7}};
  for (const auto& c : cases) {
    CellPatch setup(c.spaceDim, c.spaceDim == 1 ? PhysicsComplex::triangle()
                                                : PhysicsComplex::tetrahedron(),
                    c.p);
    setup.run.config().axisymmetric = true;
    auto cell = setup.interiorCell(0);
    cell->computeIntOrder(intSInitialGuess);
    EXPECT_EQ(cell->intOrder.alphaB, std::vector<int>{c.expected})
        << "space " << c.spaceDim << " p " << c.p;
  }
}

TEST_F(IntCells, OrderFailuresByCellKind) {
  CellPatch setup(1, PhysicsComplex::twoTriangles(), 1);
  auto inflow = setup.facetCell(0, inflowT);
  auto outflow = setup.facetCell(1, outflowT);
  auto boundary = setup.facetCell(0, boundaryT);
  auto shared = setup.sharedFacetCell();
  auto interior = setup.interiorCell(0);
  ASSERT_EQ(outflow->cellT.ct, outflowT);
  struct Case {
    PhyIntCellBASE* cell;
    std::function<void(PhyIntCellBASE&)> change;
    const char* message;
  };
  const Case cases[] = {
      {inflow.get(), [](PhyIntCellBASE& c) { c.numFacetIntBase = 3; }, "(numFacetInt > 2)!\n"},
      {inflow.get(), [](PhyIntCellBASE& c) { c.InteriorInt = true; }, "(bInteriorInt == true)!\n"},
      {outflow.get(), [](PhyIntCellBASE& c) { c.numFacetIntBase = 2; }, "(numFacetInt != 1)!\n"},
      {outflow.get(), [](PhyIntCellBASE& c) { c.InteriorInt = true; },
       "(bInteriorInt == true)!\n"},
      {boundary.get(), [](PhyIntCellBASE& c) { c.numFacetIntBase = 0; }, "(numFacetInt != 1)!\n"},
      {shared.get(), [](PhyIntCellBASE& c) { c.numFacetIntBase = 1; }, "(numFacetInt == 1)!\n"},
      {interior.get(), [](PhyIntCellBASE& c) { c.cellT = PhyCellType(noneCellT); },
       "unknown facet type!\n"},
  };
  for (const Case& c : cases) {
    const PhyCellType kind = c.cell->cellT;
    const bool interiorFlag = c.cell->InteriorInt;
    const int links = c.cell->numFacetIntBase;
    c.change(*c.cell);
    EXPECT_EQ(qbtest::stopMessageOf([&] { c.cell->computeIntOrder(intSAssembly); }), c.message);
    c.cell->cellT = kind;
    c.cell->InteriorInt = interiorFlag;
    c.cell->numFacetIntBase = links;
  }
}

TEST_F(IntCells, RegistrationWritesTheLinkPositionsOnce) {
  CellPatch setup(1, PhysicsComplex::twoTriangles(), 1);
  auto interior = setup.interiorCell(0);
  auto shared = setup.sharedFacetCell();
  interior->registerInElementCells();
  shared->registerInElementCells();
  const PhyIntCellH& interiorHandle = setup.element(0).interiorCellsBase[0]->interiorIntCellsBase[0];
  EXPECT_EQ(interiorHandle.posInIntCell, -1);
  ASSERT_NE(interiorHandle.pintCPtr, nullptr);
  EXPECT_TRUE(interiorHandle.pintCPtr->InteriorInt);
  for (int side = 0; side < 2; ++side) {
    const int k = setup.facetOfKind(side, interiorT);
    const PhyIntCellH& handle =
        setup.element(side).facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0];
    EXPECT_EQ(handle.posInIntCell, side);
  }
  EXPECT_EQ(qbtest::stopMessageOf([&] { interior->registerInElementCells(); }),
            "(pei->interiorIntCells[posInPhyElementInterior].posInIntCell != -10), the intCell "
            "within element interior is already set to another PhyIntCell component!\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { shared->registerInElementCells(); }),
            "(pef->facetIntCells[posInPhyElementFacet].posInIntCell), the intCell within element "
            "interior is already set to another PhyIntCell component!\n");
  auto second = setup.interiorCell(1);
  second->interiorIntBase.pos = -1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { second->registerInElementCells(); }),
            "posInPhyElementInterior < 0\n");
  auto outflow = setup.facetCell(1, outflowT);
  outflow->facetsBase[0].pos = -1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { outflow->registerInElementCells(); }),
            "posInPhyElementFacet < 0\n");
}

TEST_F(IntCells, FlagsStageFlagsAndCouplings) {
  CellPatch setup(1, PhysicsComplex::twoTriangles(), 1);
  PhySubConfig& sub = setup.run.sub(0);
  sub.stageFlags = {0, 0, 1, 3, 0};
  sub.intFacetFlags.assign(5, std::vector<int>(5, 0));
  sub.intFacetFlags[4][interiorT] = 2; // PostProcess, interior facets
  sub.intFacetFlags[1][outflowT] = 1;  // another kind: not this cell's

  auto interior = setup.interiorCell(0);
  ASSERT_TRUE(interior->setIntFlagsAndBoundary());
  EXPECT_EQ(std::vector<int>(interior->intFlags.begin(), interior->intFlags.end()),
            (std::vector<int>{0, 0, 1, 3, 0}));
  auto shared = setup.sharedFacetCell();
  shared->setIntFlagsAndBoundary();
  EXPECT_EQ(std::vector<int>(shared->intFlags.begin(), shared->intFlags.end()),
            (std::vector<int>{0, 0, 0, 0, 2}));
  EXPECT_EQ(setup.patch.intCellStageFlags, (std::vector<int>{0, 0, 1, 3, 2}));
  EXPECT_EQ(shared->bndryT, noneBndryT);
  // Linear patch: no couplings.
  EXPECT_TRUE(setup.patch.coupledElements.empty());

  // A mixed patch: stage 0 is raised and the cell couples its elements, each pair once.
  setup.patch.runOptions.hasLinearPart = true;
  setup.patch.runOptions.hasNonlinearPart = true;
  shared->setIntFlagsAndBoundary();
  shared->setIntFlagsAndBoundary();
  EXPECT_EQ(shared->intFlags(0), 1);
  EXPECT_EQ(setup.patch.intCellStageFlags[0], 1);
  auto interiorOne = setup.interiorCell(1);
  interiorOne->setIntFlagsAndBoundary();
  ASSERT_EQ(setup.patch.coupledElements.size(), 2u);
  EXPECT_EQ(setup.patch.coupledElements[0], (std::vector<int>{0, 1}));
  EXPECT_EQ(setup.patch.coupledElements[1], (std::vector<int>{0, 1}));
}

TEST_F(IntCells, BoundaryKindsFromTheConfigurationMaps) {
  CellPatch setup(1, PhysicsComplex::triangle(), 1);
  PhyConfig& config = setup.run.config();
  auto boundary = setup.facetCell(0, boundaryT);
  boundary->setDescriptors();
  ASSERT_EQ(boundary->desc.getFlag(), 1);

  boundary->setIntFlagsAndBoundary();
  EXPECT_EQ(boundary->bndryT, prescribedBndryT); // absent flag

  config.spacialBndyTypes[1] = transmittingBndryT;
  boundary->setIntFlagsAndBoundary();
  EXPECT_EQ(boundary->bndryT, transmittingBndryT);
  EXPECT_EQ(boundary->reflectionVals.size(), 0);

  config.spacialBndyTypes[1] = reflectionBndryT;
  config.reflectionBndryVals[1] = {2, -1, 5};
  boundary->setIntFlagsAndBoundary();
  EXPECT_EQ(boundary->bndryT, reflectionBndryT);
  EXPECT_EQ(std::vector<int>(boundary->reflectionVals.begin(), boundary->reflectionVals.end()),
            (std::vector<int>{2, -1, 5}));

  // A reflection flag without a record takes the empty default and inserts nothing.
  config.reflectionBndryVals.clear();
  boundary->setIntFlagsAndBoundary();
  EXPECT_EQ(boundary->bndryT, reflectionBndryT);
  EXPECT_EQ(boundary->reflectionVals.size(), 0);
  EXPECT_TRUE(config.reflectionBndryVals.empty());

  auto outflow = setup.facetCell(0, outflowT);
  outflow->setDescriptors();
  outflow->setIntFlagsAndBoundary();
  EXPECT_EQ(outflow->bndryT, noneBndryT);
}

TEST_F(IntCells, DescriptorsAttachmentAndTheirFailures) {
  CellPatch setup(1, PhysicsComplex::twoTriangles(), 1);
  setup.mesh.setDescriptorFlag(1);
  auto shared = setup.sharedFacetCell();
  shared->setDescriptors();
  EXPECT_EQ(shared->desc.getFlag(), 1);
  ASSERT_EQ(shared->descFacet.size(), 2u);
  EXPECT_EQ(shared->descFacet[1].getFlag(), setup.element(1).phyDesc.getFlag());
  EXPECT_EQ(shared->statKind, interiorT);
  EXPECT_TRUE(shared->hasSharedGeomInterface());
  EXPECT_EQ(shared->getCellDim(), 1);

  auto interior = setup.interiorCell(0);
  EXPECT_EQ(interior->statKind, 0);
  EXPECT_EQ(interior->getCellDim(), 2);
  EXPECT_TRUE(interior->descFacet.empty());

  shared->facetsBase[1].eh.peb = nullptr;
  EXPECT_EQ(qbtest::stopMessageOf([&] { shared->setDescriptors(); }),
            "may not be a bug, but the element is null and cannot access descpriptor\n");

  PhyIntCellBASE detached;
  detached.cellT = PhyCellType(outflowT);
  EXPECT_EQ(qbtest::stopMessageOf([&] { detached.setIntFlagsAndBoundary(); }),
            "the integration cell is not attached to a patch\n");
  detached.cellT = PhyCellType(noneCellT);
  EXPECT_EQ(qbtest::stopMessageOf([&] { detached.attachToPatch(setup.patch); }),
            "an integration cell of kind 0 has no statistics kind\n");
}

// A fresh cell holds the values the core leaves to it.
TEST(IntCellRecord, MembersOfTheCoreStartEmpty) {
  PhyIntCellBASE cell;
  EXPECT_EQ(cell.phyPatch, nullptr);
  EXPECT_EQ(cell.intTimer, nullptr);
  EXPECT_EQ(cell.statKind, 0);
  EXPECT_FALSE(cell.computeStiffness);
  EXPECT_EQ(cell.fdTerms, nullptr);
  EXPECT_EQ(cell.numSdxTerms, 0);
  EXPECT_EQ(cell.numSdtTerms, 0);
}

// The cell's dump goes through the member print that the physics core installs; lines holding
// addresses are not compared.
TEST_F(IntCells, DumpWritesTheMemberPrintInOrder) {
  CellPatch setup(1, PhysicsComplex::triangle(), 1);
  auto cell = setup.facetCell(0, boundaryT);
  cell->registerInElementCells();
  cell->setDescriptors();
  cell->setIntFlagsAndBoundary();
  cell->setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess);
  std::ostringstream out;
  out << *cell;
  const std::string text = out.str();
  const std::vector<std::string> inOrder = {
      "PhyIntCellBASE START\n",
      "\n\ncellT\tct ",
      "\tInteriorInt\t0",
      "\n\ninteriorIntBase\tpos\t",
      "\tnumFacetInActivePatch\t1\tdesc\t",
      "\tomega\t1\ndescFacet\n\nsz\t1\n",
      "facetsBase\t1\n",
      "\tnumFacetIntBase\t1\thave_linear\t0\thave_nonlinear\t0\tcomputed\t0\n",
      "\tbndryT\t",
      "reflectionVals\n",
      "validAve2Star\t0\tvalidRiemann2Star\t1\tsimpleRiemann\t1\n",
      "local coord\n",
      "PhyIntCellBASE GEOMPROP START\n",
      "intFlags\n",
      "intNumQuadsTotal\t" + std::to_string(cell->intNumQuadsTotal) + "\n",
      "intCrds\n",
      "quadPt0\n",
      "PhyIntCellBASE END\n",
  };
  std::size_t at = 0;
  for (const std::string& piece : inOrder) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\n" << text;
    at = found + piece.size();
  }
}

// ---- basis values of the post-solution stage: values and first derivatives up front ----

namespace {

using qbtest::sameBits;

// The first difference between two records in the values, the first derivatives and (with
// second) the second derivatives, bit for bit; empty when there is none.
std::string recordDifference(const BasisPointValues& a, const BasisPointValues& b, bool second) {
  if (!sameBits(a.vals, b.vals)) return "values";
  if (a.dVals.size() != b.dVals.size()) return "first-derivative parts";
  for (std::size_t u = 0; u < a.dVals.size(); ++u) {
    if (a.dVals[u].size() != b.dVals[u].size()) return "first-derivative coordinates";
    for (std::size_t i = 0; i < a.dVals[u].size(); ++i)
      if (!sameBits(a.dVals[u][i], b.dVals[u][i]))
        return "first derivative part " + std::to_string(u) + " coordinate " + std::to_string(i);
  }
  if (!second) return "";
  if (a.d2Vals.size() != b.d2Vals.size()) return "second-derivative parts";
  for (std::size_t u = 0; u < a.d2Vals.size(); ++u)
    for (std::size_t v = u; v < a.d2Vals[u].size(); ++v) {
      const auto& ta = a.d2Vals[u][v];
      const auto& tb = b.d2Vals[u][v];
      if (ta.size() != tb.size() || ta.empty()) return "second-derivative table size";
      for (std::size_t i = 0; i < ta.size(); ++i)
        for (std::size_t j = 0; j < ta[i].size(); ++j)
          if (!sameBits(ta[i][j], tb[i][j]))
            return "second derivative parts " + std::to_string(u) + std::to_string(v);
    }
  return "";
}

// Every element cell of every point of the cell, interior then facets: its set in the cell's
// cache against the set of a fresh record, with the block index.
template <class Visit>
void forEachSet(PhyIntCellBASE& cell, std::vector<CellBasisValues>& fresh, Visit visit) {
  ASSERT_EQ(fresh.size(), cell.quadBasisVals.size());
  for (std::size_t d = 0; d < fresh.size(); ++d) {
    CellBasisValues& kept = cell.quadBasisVals[d];
    if (!fresh[d].interior.values.empty())
      visit(*cell.intCrds[d], kept.interior, fresh[d].interior, -1, d);
    ASSERT_EQ(kept.facets.size(), fresh[d].facets.size());
    for (std::size_t k = 0; k < fresh[d].facets.size(); ++k)
      if (!fresh[d].facets[k].values.empty())
        visit(*cell.intCrds[d], kept.facets[k], fresh[d].facets[k], static_cast<int>(k), d);
  }
}

}  // namespace

// Interior and facet cells in 2-D and 3-D, orders 1 and 2, with bases whose default requests ask
// every derivative: the post-solution build (values and first derivatives) equals fresh records
// built whole at the same points bit for bit, says it is not complete and leaves the second
// derivatives out; brought up by a read, they equal the fresh ones bit for bit too. The Assembly
// build is whole, and a warm round of both builds and the read allocates nothing.
TEST_F(IntCells, PostSolutionBuildDefersSecondDerivativesAndEqualsTheWholeBuildBitForBit) {
  enum Kind { interiorCell, inflowFacet, outflowFacet, sharedFacet };
  struct Case {
    const char* name;
    int spaceDim;
    PhysicsComplex (*mesh)();
    int p;
    Kind kind;
  };
  const Case cases[] = {
      {"triangle interior, p 1", 1, [] { return PhysicsComplex::triangle(); }, 1, interiorCell},
      {"triangle interior, p 2", 1, [] { return PhysicsComplex::triangle(); }, 2, interiorCell},
      {"triangle inflow facet, p 2", 1, [] { return PhysicsComplex::triangle(); }, 2, inflowFacet},
      {"two triangles, shared facet, p 1", 1, &PhysicsComplex::twoTriangles, 1, sharedFacet},
      {"two triangles, shared facet, p 2", 1, &PhysicsComplex::twoTriangles, 2, sharedFacet},
      {"tetrahedron interior, p 1", 2, &PhysicsComplex::tetrahedron, 1, interiorCell},
      {"tetrahedron interior, p 2", 2, &PhysicsComplex::tetrahedron, 2, interiorCell},
      {"tetrahedron inflow face, p 2", 2, &PhysicsComplex::tetrahedron, 2, inflowFacet},
      {"tetrahedron outflow face, p 1", 2, &PhysicsComplex::tetrahedron, 1, outflowFacet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellPatch setup(c.spaceDim, c.mesh(), c.p);
    ASSERT_TRUE(setup.ok);
    const DerivOrderFlags every = qbtest::everyDerivative(runCoordManager().numParts);
    for (auto& element : setup.patch.phyElementsBase) {
      element->descProp.interiorCompL = every;
      element->descProp.facetCompL = every;
    }
    std::unique_ptr<PhyIntCellBASE> cell;
    switch (c.kind) {
    case interiorCell: cell = setup.interiorCell(0); break;
    case inflowFacet: cell = setup.facetCell(0, inflowT); break;
    case outflowFacet: cell = setup.facetCell(0, outflowT); break;
    case sharedFacet: cell = setup.sharedFacetCell(); break;
    }
    ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly));
    const int n = cell->intNumQuadsTotal;
    ASSERT_GT(n, 0);
    ASSERT_EQ(static_cast<int>(cell->quadBasisVals.size()), n);

    // Fresh records, built whole at the same points.
    std::vector<CellBasisValues> fresh;
    for (int d = 0; d < n; ++d) {
      fresh.emplace_back(*cell);
      fresh.back().buildFromCoords(*cell->intCrds[static_cast<std::size_t>(d)]);
      ASSERT_TRUE(fresh.back().computed);
    }
    const int sides = c.kind == sharedFacet ? 2 : 1;
    int compared = 0;
    auto whole = [&](ptCoords&, BasisValuesAtPoint& kept, BasisValuesAtPoint& ref, int,
                     std::size_t d) {
      ASSERT_EQ(kept.values.size(), ref.values.size());
      for (std::size_t b = 0; b < ref.values.size(); ++b) {
        EXPECT_EQ(kept.values[b].orderComputed, 2) << "point " << d;
        EXPECT_EQ(recordDifference(kept.values[b], ref.values[b], true), "") << "point " << d;
        ++compared;
      }
    };
    forEachSet(*cell, fresh, whole);
    EXPECT_EQ(compared, n * sides);
    for (const CellBasisValues& values : cell->quadBasisVals) EXPECT_TRUE(values.computed);

    for (int round = 0; round < 2; ++round) {
      qbtest::AllocationWatch watch;
      // The post-solution build, then a read of every derivative.
      ASSERT_EQ(cell->refreshQuadBasisVals(1), n);
      compared = 0;
      forEachSet(*cell, fresh, [&](ptCoords& point, BasisValuesAtPoint& kept,
                                   BasisValuesAtPoint& ref, int e_Index, std::size_t d) {
        for (std::size_t b = 0; b < ref.values.size(); ++b) {
          const BasisPointValues& r = kept.values[b];
          EXPECT_EQ(r.orderComputed, 1) << "point " << d;
          EXPECT_EQ(recordDifference(r, ref.values[b], false), "") << "point " << d;
          computeBasisValuesAtPoint(kept, point, static_cast<int>(b), e_Index, &every, true);
          EXPECT_EQ(recordDifference(kept.values[b], ref.values[b], true), "") << "point " << d;
          ++compared;
        }
      });
      EXPECT_EQ(compared, n * sides);
      for (const CellBasisValues& values : cell->quadBasisVals) EXPECT_FALSE(values.computed);
      // The Assembly build with the order unchanged finds the cache incomplete and builds it
      // whole again.
      ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly));
      for (const CellBasisValues& values : cell->quadBasisVals) EXPECT_TRUE(values.computed);
      forEachSet(*cell, fresh, whole);
      if (round == 1) {
        EXPECT_EQ(watch.count(), 0u) << "allocations of a warm round";
      }
    }
  }
}

// With post-solution evaluations of the interior the PostSol stage integrates at the order of
// Assembly: its preparation keeps a whole Assembly cache as it is (nothing evaluated), builds its
// own without second derivatives, and the Assembly that follows builds that one whole again.
TEST_F(IntCells, PostSolStagePreparesValuesAndFirstDerivativesAndAssemblyTheWholeCache) {
  CellPatch setup(1, PhysicsComplex::triangle(), 2);
  ASSERT_TRUE(setup.ok);
  installPhySubConfigServices();
  setup.run.sub(0).psOps.reset(phySubConfigServices().newPostSolution());
  setup.run.sub(0).psOps->interEvalMax = 2;
  setup.element(0).descProp.interiorCompL = qbtest::everyDerivative(runCoordManager().numParts);
  auto cell = setup.interiorCell(0);

  auto secondDerivativesIn = [&cell] {
    int whole = 0;
    for (const CellBasisValues& values : cell->quadBasisVals)
      if (values.computed && values.interior.values[0].orderComputed == 2) ++whole;
    return whole;
  };
  ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly));
  const int n = cell->intNumQuadsTotal;
  ASSERT_GT(n, 0);
  EXPECT_EQ(secondDerivativesIn(), n);
  const std::vector<int> order = cell->intOrder.alphaB;

  std::uint64_t evaluations = basisValueEvaluationCount();
  ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSPostSol));
  ASSERT_EQ(cell->intOrder.alphaB, order);
  EXPECT_EQ(basisValueEvaluationCount(), evaluations);
  EXPECT_EQ(secondDerivativesIn(), n);

  // A changed order (through InitialGuess) and back: PostSol builds its own cache.
  setup.setFieldOrder(0, 1);
  ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess));
  setup.setFieldOrder(0, 2);
  ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSPostSol));
  ASSERT_EQ(cell->intNumQuadsTotal, n);
  EXPECT_EQ(secondDerivativesIn(), 0);
  for (const CellBasisValues& values : cell->quadBasisVals) {
    EXPECT_FALSE(values.computed);
    EXPECT_EQ(values.interior.values[0].orderComputed, 1);
  }
  evaluations = basisValueEvaluationCount();
  ASSERT_TRUE(cell->setAfterElementPolyOrderSetBeginingEachStage(intSAssembly));
  EXPECT_EQ(secondDerivativesIn(), n);
  EXPECT_EQ(basisValueEvaluationCount(), evaluations + static_cast<std::uint64_t>(n));
}
