// Simplex integration cells against the area and first moments of their simplex, and the field
// printing on selected integration cells: matching of the print sets, the cell header and the
// projection of each set's fields over the cell.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gpdescriptor.h"
#include "config/phyconfig.h"
#include "numerics/cellselectiveprinting.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyfacetforms.h"
#include "numerics/phygauss.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "common/processstate.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyintcellsimplex.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/quadraturetables.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "tensor/tensorbuilders.h"
#include "support/physics/physicsfixture.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

PhyAlphaBeta orderOf(int p) {
  PhyAlphaBeta ab;
  ab.alphaB = {p};
  return ab;
}

}  // namespace

// The triangle (1, 1), (3, 1), (1, 2): area 1, centroid (5/3, 4/3). Omega weights integrate 1, x
// and x y exactly (x y over the triangle: 13/6); measure1 weights are the reference weights.
TEST(PhyIntCellSimplex, WeightsByMeasure) {
  qbtest::ElementRun run(1);  // coordinates (x, t)
  qbtest::RunQuadratureTables tables(4, 4, 2);
  gCellGeomProp geometry;
  ASSERT_TRUE(geometry.setFromVertices({{1.0, 1.0}, {3.0, 1.0}, {1.0, 2.0}}, 1));
  const PhyIntCellSimplex cell(&geometry, 2);
  for (int p = 2; p <= 4; ++p) {
    SCOPED_TRACE(p);
    int n = 0;
    ASSERT_TRUE(cell.getNumQuadPoints(p, n));
    EXPECT_EQ(n, tables.pre.integrationNumPoints(2, p));

    std::vector<std::unique_ptr<ptCoords>> points;
    VECTOR weights;
    PhyAlphaBeta counts;
    ASSERT_TRUE(cell.computeIntegrationPoints(orderOf(p), points, weights, Omega, counts));
    EXPECT_EQ(counts.alphaB, std::vector<int>{n});
    ASSERT_EQ(static_cast<int>(points.size()), n);
    double area = 0.0, mx = 0.0, mxy = 0.0;
    for (int k = 0; k < n; ++k) {
      points[static_cast<std::size_t>(k)]->update();
      const std::vector<double>& X = points[static_cast<std::size_t>(k)]->XC.X;
      area += weights(k);
      mx += weights(k) * X[0];
      mxy += weights(k) * X[0] * X[1];
    }
    EXPECT_NEAR(area, 1.0, 1e-13);
    EXPECT_NEAR(mx, 5.0 / 3.0, 1e-13);
    EXPECT_NEAR(mxy, 13.0 / 6.0, 1e-12);

    ASSERT_TRUE(cell.computeIntegrationPoints(orderOf(p), points, weights, measure1, counts));
    const VECTOR reference = tables.pre.integrationWeights(2, p);
    for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(weights(k), reference(reference.lbound(0) + k));
  }
}

TEST(PhyIntCellSimplex, OrdersOutsideTheRules) {
  qbtest::ElementRun run(1);
  qbtest::RunQuadratureTables tables(4, 4, 2);
  gCellGeomProp geometry;
  ASSERT_TRUE(geometry.setFromVertices({{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}, 1));
  const PhyIntCellSimplex cell(&geometry, 2);
  int n = 7;
  EXPECT_FALSE(cell.getNumQuadPoints(-1, n));
  EXPECT_EQ(n, 0);
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights;
  PhyAlphaBeta counts;
  EXPECT_FALSE(cell.computeIntegrationPoints(orderOf(-1), points, weights, Omega, counts));
  EXPECT_TRUE(points.empty());
  QB_EXPECT_FATAL(cell.getNumQuadPoints(5, n),
                  "increase precompute orders, for quad points pOrder >= "
                  "phyConf->preCompute->m_Integration_ngpts(cellDim).size()!\n");
  QB_EXPECT_FATAL(cell.computeIntegrationPoints(orderOf(2), points, weights, sdt, counts),
                  "invalid option for PhyIntCellSimplex, cannot do facet integration, +-sdt !\n");
}

// Orders beyond the run's tables take the generated rule of the same family: the point count of
// that rule, and the triangle's area and moments up to x^3 y^2 exactly (closed forms).
TEST(PhyIntCellSimplex, OrdersBeyondTheTablesTakeTheGeneratedRule) {
  qbtest::ElementRun run(1);
  qbtest::RunQuadratureTables tables(4, 4, 2);
  gCellGeomProp geometry;
  ASSERT_TRUE(geometry.setFromVertices({{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}, 1));
  const PhyIntCellSimplex cell(&geometry, 2);
  for (int p : {5, 6}) {
    SCOPED_TRACE(p);
    std::vector<std::unique_ptr<ptCoords>> points;
    VECTOR weights;
    PhyAlphaBeta counts;
    ASSERT_TRUE(cell.computeIntegrationPoints(orderOf(p), points, weights, Omega, counts));
    const int n = static_cast<int>(points.size());
    EXPECT_EQ(n, getNumQuadPts(2, p));
    EXPECT_EQ(counts.alphaB, std::vector<int>{n});
    // Over the unit triangle: the integral of x^a y^b is a! b! / (a + b + 2)!.
    double area = 0.0, x3y2 = 0.0;
    for (int k = 0; k < n; ++k) {
      points[static_cast<std::size_t>(k)]->update();
      const std::vector<double>& X = points[static_cast<std::size_t>(k)]->XC.X;
      area += weights(k);
      x3y2 += weights(k) * X[0] * X[0] * X[0] * X[1] * X[1];
    }
    EXPECT_NEAR(area, 0.5, 1e-14);
    EXPECT_NEAR(x3y2, 6.0 * 2.0 / 5040.0, 1e-15);
  }
}

// Rules of different shapes, orders and measures placed in turn into the same lists: every point
// is, bit for bit, the cell's map of its reference point (tabled or generated), and the lists hold
// nothing of the placement before. Reference-measure weights are the rule's own; physical-measure
// weights integrate every monomial of the rule's order exactly over the right triangles of legs a
// (x) and b (t): the integral of x^i t^j there is a^(i+1) b^(j+1) i! j! / (i + j + 2)!.
TEST(PhyIntCellSimplex, RulesPlacedInTurnAreTheMapsOfTheirReferencePoints) {
  qbtest::ElementRun run(1);  // coordinates (x, t)
  qbtest::RunQuadratureTables tables(4, 4, 2);
  const auto fact = [](int n) {
    double f = 1.0;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
  };
  const struct {
    const char* name;
    std::vector<std::vector<double>> vertices;
    int dim;
    int order;
    intTypeT type;
    double a, b;  // legs of a right triangle at the origin; 0 for no closed form
  } cases[] = {
      {"triangle 2 x 3, order 4", {{0.0, 0.0}, {2.0, 0.0}, {0.0, 3.0}}, 2, 4, Omega, 2.0, 3.0},
      {"segment, order 3", {{0.0, 0.0}, {2.0, 1.0}}, 1, 3, measure1, 0.0, 0.0},
      {"triangle 0.5 x 1.25 turned, order 1",
       {{0.5, 0.0}, {0.0, 1.25}, {0.0, 0.0}}, 2, 1, Omega, 0.5, 1.25},
      {"triangle 2 x 3, order 2, reference measure",
       {{0.0, 0.0}, {2.0, 0.0}, {0.0, 3.0}}, 2, 2, measure1, 0.0, 0.0},
      {"triangle 0.5 x 1.25, order 6 beyond the tables",
       {{0.0, 1.25}, {0.0, 0.0}, {0.5, 0.0}}, 2, 6, Omega, 0.5, 1.25},
      {"triangle 2 x 3, order 4 again", {{0.0, 0.0}, {2.0, 0.0}, {0.0, 3.0}}, 2, 4, Omega, 2.0, 3.0},
  };
  std::vector<std::vector<double>> coords;
  VECTOR weights;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gCellGeomProp geometry;
    ASSERT_TRUE(geometry.setFromVertices(c.vertices, 1));
    const PhyIntCellSimplex cell(&geometry, c.dim);
    const int n = cell.placeRule(c.order, c.type, coords, weights);
    // The reference rule: the run's table, or the generated rule past it.
    const bool tabled = c.order <= 4;
    blitz::Array<VECTOR, 1> generatedPoints;
    VECTOR generatedWeights;
    if (!tabled) getQuadPts(c.dim, c.order, generatedPoints, generatedWeights);
    const int expected = tabled ? tables.pre.integrationNumPoints(c.dim, c.order)
                                : generatedWeights.extent(0);
    ASSERT_EQ(n, expected);
    ASSERT_EQ(weights.extent(0), n);
    ASSERT_GE(coords.size(), static_cast<std::size_t>(n));
    const VECTOR reference =
        tabled ? tables.pre.integrationWeights(c.dim, c.order) : generatedWeights;
    std::vector<double> moments((c.order + 1) * (c.order + 1), 0.0);
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(k);
      VECTOR X;
      geometry.localToGlobalCrd(tabled ? tables.pre.integrationPoint(c.dim, c.order, k)
                                       : generatedPoints(generatedPoints.lbound(0) + k),
                                X);
      const std::vector<double>& got = coords[static_cast<std::size_t>(k)];
      ASSERT_EQ(static_cast<int>(got.size()), X.extent(0));
      for (int r = 0; r < X.extent(0); ++r) EXPECT_EQ(got[static_cast<std::size_t>(r)], X(r)) << r;
      if (c.type == measure1) {
        EXPECT_EQ(weights(k), reference(reference.lbound(0) + k));
      }
      for (int i = 0; i <= c.order; ++i)
        for (int j = 0; i + j <= c.order; ++j)
          moments[i * (c.order + 1) + j] += weights(k) * std::pow(got[0], i) * std::pow(got[1], j);
    }
    if (c.a == 0.0) continue;
    for (int i = 0; i <= c.order; ++i)
      for (int j = 0; i + j <= c.order; ++j) {
        const double exact =
            std::pow(c.a, i + 1) * std::pow(c.b, j + 1) * fact(i) * fact(j) / fact(i + j + 2);
        EXPECT_NEAR(moments[i * (c.order + 1) + j], exact, 1e-13 * std::max(1.0, exact))
            << "x^" << i << " t^" << j;
      }
  }
}

namespace {

// A print set selecting by its own descriptor (flag, when not 0) and by side descriptors.
void addSet(PrintFlds4Cells& printer, int flag, const std::vector<int>& sides) {
  printer.cellSelPhysInstructions.emplace_back();
  FEMCellSelect& s = printer.cellSelPhysInstructions.back().selCriterion;
  s.hasCellFlag = flag != 0;
  if (s.hasCellFlag) s.cellFlag = qbtest::descriptorOf(flag);
  s.hasCoFacetFlag = !sides.empty();
  for (int d : sides) s.cellCoFacetFlags.push_back(qbtest::descriptorOf(d));
  s.numCoFacetFlags = static_cast<int>(sides.size());
  printer.numCellSelPhysInstructions = static_cast<int>(printer.cellSelPhysInstructions.size());
}

// An interface cell of descriptor 4 whose two facet links carry descriptors a and b, and whose
// facet form 0 has the normal n.
std::unique_ptr<PhyIntCellBASE> interfaceCell(int a, int b, const std::vector<double>& n) {
  auto cell = std::make_unique<PhyIntCellBASE>();
  cell->desc = qbtest::descriptorOf(4);
  cell->descFacet = {qbtest::descriptorOf(a), qbtest::descriptorOf(b)};
  cell->numFacetInActivePatch = 2;
  auto gpi = std::make_unique<PhyGeomInterface>();
  gpi->facet_dForms.resize(1);
  PhyFacetForm& form = gpi->facet_dForms[0];
  form.sdxAll.resize(static_cast<int>(n.size()));
  for (std::size_t i = 0; i < n.size(); ++i) form.sdxAll(static_cast<int>(i)) = n[i];
  form.computeMagnitudes();
  cell->cellCrds->gpi.own(std::move(gpi));
  return cell;
}

}  // namespace

TEST(PrintFieldsOnCells, SetsMatchByOwnAndSideDescriptors) {
  qbtest::ElementRun run;
  PrintFlds4Cells printer;
  addSet(printer, 4, {});      // 0: own descriptor
  addSet(printer, 5, {});      // 1: another descriptor
  addSet(printer, 0, {3, 2});  // 2: sides in the other order
  addSet(printer, 4, {2, 9});  // 3: a side no link carries
  addSet(printer, 0, {2, 3, 2});  // 4: more sides than the cell has
  std::unique_ptr<PhyIntCellBASE> cell = interfaceCell(2, 3, {1.0, 1.0});
  std::vector<cellPrintInst*> matched;
  std::vector<std::vector<int>> orders;
  ASSERT_EQ(cell->matchPrintSets(printer, matched, orders), 2);
  EXPECT_EQ(matched[0], &printer.cellSelPhysInstructions[0]);
  EXPECT_EQ(matched[1], &printer.cellSelPhysInstructions[2]);
  EXPECT_EQ(orders, (std::vector<std::vector<int>>{{}, {1, 0}}));
}

// Both side descriptors name one facet link: the sign of the normal's component sum and the
// orientation switch order them.
TEST(PrintFieldsOnCells, EqualSidesOrderedByTheNormal) {
  qbtest::ElementRun run;
  const struct {
    bool switchOn;
    std::vector<double> normal;
    std::vector<int> order;
  } cases[] = {
      {false, {1.0, -0.5}, {0, 1}}, {false, {-1.0, 0.5}, {1, 0}},
      {true, {-1.0, 0.5}, {0, 1}},  {true, {1.0, -0.5}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switchOn);
    run.config().interfaceOrientation = c.switchOn;
    PrintFlds4Cells printer;
    addSet(printer, 0, {2, 2});
    std::unique_ptr<PhyIntCellBASE> cell = interfaceCell(2, 2, c.normal);
    std::vector<cellPrintInst*> matched;
    std::vector<std::vector<int>> orders;
    ASSERT_EQ(cell->matchPrintSets(printer, matched, orders), 1);
    EXPECT_EQ(orders[0], c.order);
  }
}

// The header of a triangle in (x, t): vertex lines x, 0, 0, t, 0, and the set's extent grows by
// the written values only.
TEST(PrintFieldsOnCells, CellHeaderPadsAndWidensTheExtent) {
  qbtest::ElementRun run;
  const double corners[3][2] = {{0.5, 1.0}, {2.0, 1.0}, {0.5, 3.0}};
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::triangleAt(corners);
  PhyIntCellBASE cell;
  cell.geomCellBase = mesh.top(0);
  cell.desc = qbtest::descriptorOf(6);
  cellPrintInst set;
  set.crdMin[0] = -1.0;  // an earlier cell reached x = -1
  set.dataOut = std::make_unique<std::ofstream>("header.txt");
  cell.writeCellHeader(set);
  set.dataOut->close();
  EXPECT_EQ(qbtest::readFileOrEmpty("header.txt"),
            "0\t2\t6\n0.5\t0\t0\t1\t0\n2\t0\t0\t1\t0\n0.5\t0\t0\t3\t0\n");
  EXPECT_EQ(set.crdMin[0], -1.0);
  EXPECT_EQ(set.crdMax[0], 2.0);
  EXPECT_EQ(set.crdMin[1], 0.0);
  EXPECT_EQ(set.crdMax[2], 0.0);
  EXPECT_EQ(set.tMin, 1.0);
  EXPECT_EQ(set.tMax, 3.0);
  set.dataOut.reset();
}

// Cells that do not take part write nothing; a matching cell needs the projection that the element
// library installs.
TEST(PrintFieldsOnCells, OnlyMatchingCellsReachTheProjection) {
  qbtest::ElementRun run;
  const PrintedFieldsProjector installed = printedFieldsProjector();
  printedFieldsProjector() = nullptr;
  PrintFlds4Cells printer;
  addSet(printer, 0, {2, 3});
  printer.minNumCoFacetFlags = 2;
  std::unique_ptr<PhyIntCellBASE> cell = interfaceCell(2, 3, {1.0, 1.0});
  cell->cellT = PhyCellType(boundaryT);
  cell->printFieldsForCells(printer);  // boundary cells only take part with one side
  cell->cellT = PhyCellType(interiorT);
  cell->descFacet = {qbtest::descriptorOf(2), qbtest::descriptorOf(8)};
  cell->printFieldsForCells(printer);  // no set matches
  cell->descFacet = {qbtest::descriptorOf(2), qbtest::descriptorOf(3)};
  QB_EXPECT_FATAL(cell->printFieldsForCells(printer),
                  "the projection of printed fields is not installed\n");
  printedFieldsProjector() = installed;
}

namespace {

// The velocity at (x, t) on the element in facet slot s (the interior element: slot 0):
// (1 + 10 s) (2 + 3 x + 5 t), so that each side has its own linear field.
double sideField(int slot, double x, double t) { return (1.0 + 10.0 * slot) * (2.0 + 3.0 * x + 5.0 * t); }

class SidedLinearPhysics : public qbtest::ScalarTestPhysics {
public:
  void Compute_Val_Vel(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                       int e_Index, ValDValReq req, int rT) override {
    crds.update();
    const std::vector<double>& X = crds.XC.X;
    scalarPhysicsProbeValue() = sideField(e_Index < 0 ? 0 : e_Index, X[0], X.back());
    ScalarTestPhysics::Compute_Val_Vel(crds, fldVals, basisShapes, e_Index, req, rT);
  }

  static double& scalarPhysicsProbeValue() {
    qb::vTensor<double>& v = qbtest::scalarPhysicsProbe().velValue;
    if (v.isEmpty()) v = qbtest::scalarOf(0.0);
    return v[0];
  }
};

std::unique_ptr<PhyPhysics> makeSidedLinearPhysics(int subConfigIndex) {
  auto physics = std::make_unique<SidedLinearPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// The value of side request e (facet slot order) of (Vel, Val) in the values frame.
FieldRequest velocityOfSide(int e) { return FieldRequest(pf_Vel, Val, e, oo_off, 0); }

// The numbers of a printed data file after the header of each cell.
std::vector<double> numbersOf(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    std::istringstream one(word);
    double v = 0.0;
    if (one >> v) out.push_back(v);
  }
  return out;
}

}  // namespace

// The shared facet (1, 0)-(0, 1) of two triangles in (x, t), its links carrying descriptors 2
// and 3. One set asks for sides (3, 2) and prints both sides' velocities, another asks for side 2
// alone; each set's file gets the header and its own block. With basis order 0 the one
// coefficient of each field is its mean over the facet, the value at the midpoint (1/2, 1/2);
// with order 1 the coefficients reproduce the linear field at both vertices.
TEST(PrintFieldsOnCells, MatchedSetsProjectTheirSidesOverTheCell) {
  qbtest::ScopedScalarPhysics scoped;
  registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeSidedLinearPhysics);
  qbtest::CellPatch setup(1, qbtest::PhysicsComplex::twoTriangles(), 1);
  ASSERT_TRUE(setup.ok);
  qbtest::RunQuadratureTables tables(4, 4, 2);
  installPpComputeFlagHandlers();
  installPrintedFieldsProjector();
  std::unique_ptr<PhyIntCellBASE> cell = setup.sharedFacetCell();
  cell->desc = qbtest::descriptorOf(4);
  cell->descFacet = {qbtest::descriptorOf(2), qbtest::descriptorOf(3)};

  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    PrintFlds4Cells printer;
    printer.baseType = MONOMIALHIER;
    printer.basisMode = naturalM;
    printer.basisOrder = order;
    printer.physicsFldSets.resize(2);
    printer.physicsFldSets[0].add(velocityOfSide(0));
    printer.physicsFldSets[0].add(velocityOfSide(1));
    printer.physicsFldSets[1].add(velocityOfSide(0));
    addSet(printer, 0, {3, 2});
    addSet(printer, 0, {2});
    printer.minNumCoFacetFlags = 1;
    for (int k = 0; k < 2; ++k) {
      cellPrintInst& set = printer.cellSelPhysInstructions[static_cast<std::size_t>(k)];
      set.fldSet = &printer.physicsFldSets[static_cast<std::size_t>(k)];
      set.dataOut = std::make_unique<std::ofstream>("set" + std::to_string(k) + ".txt");
    }
    cell->printFieldsForCells(printer);
    for (cellPrintInst& set : printer.cellSelPhysInstructions) set.dataOut->close();

    // The header: patch id, dimension 1, descriptor 4, and the two vertices x, 0, 0, t, 0.
    const std::vector<double> both = numbersOf(qbtest::readFileOrEmpty("set0.txt"));
    const std::vector<double> one = numbersOf(qbtest::readFileOrEmpty("set1.txt"));
    ASSERT_GE(both.size(), 13u);
    ASSERT_GE(one.size(), 13u);
    EXPECT_EQ(std::vector<double>(both.begin(), both.begin() + 13),
              std::vector<double>(one.begin(), one.begin() + 13));
    EXPECT_EQ(both[1], 1.0);
    EXPECT_EQ(both[2], 4.0);
    const double x0 = both[3], t0 = both[6], x1 = both[8], t1 = both[11];
    EXPECT_NEAR(x0 + t0, 1.0, 1e-15);
    EXPECT_NEAR(x1 + t1, 1.0, 1e-15);
    // Side 0 of the first set is the link of descriptor 3 (slot 1), side 1 that of 2 (slot 0).
    const int slotsOfFirst[] = {1, 0};
    std::vector<std::vector<double>> expected(2);
    for (int slot : slotsOfFirst) {
      if (order == 0) {
        expected[0].push_back(sideField(slot, 0.5, 0.5));
      } else {
        expected[0].push_back(sideField(slot, x0, t0));
        expected[0].push_back(sideField(slot, x1, t1) - sideField(slot, x0, t0));
      }
    }
    if (order == 0)
      expected[1] = {sideField(0, 0.5, 0.5)};
    else
      expected[1] = {sideField(0, x0, t0), sideField(0, x1, t1) - sideField(0, x0, t0)};
    // After the header: the tensor count, then per tensor its header and its coefficients; the
    // coefficients are the last numbers of each tensor.
    const std::vector<double>* files[] = {&both, &one};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k);
      const std::vector<double>& all = *files[k];
      const std::size_t fields = k == 0 ? 2 : 1;
      EXPECT_EQ(all[13], static_cast<double>(fields));
      const std::size_t dof = static_cast<std::size_t>(order + 1);
      const std::size_t perTensor = (all.size() - 14) / fields;
      ASSERT_EQ(14 + perTensor * fields, all.size());
      for (std::size_t f = 0; f < fields; ++f)
        for (std::size_t j = 0; j < dof; ++j)
          EXPECT_NEAR(all[14 + (f + 1) * perTensor - dof + j], expected[static_cast<std::size_t>(k)][f * dof + j],
                      1e-12)
              << "field " << f << " coefficient " << j;
    }
  }
}

// The element library installs the projection at start-up; it stays for the process and goes
// with the process reset.
TEST(PrintFieldsOnCells, StartUpInstallsTheProjector) {
  qbtest::expectStateItemsReset({{"printed fields projector", StateScope::PerProcess,
                                  [] { registerPhysicsElement(); },
                                  [] { return printedFieldsProjector() == nullptr; }}});
}
