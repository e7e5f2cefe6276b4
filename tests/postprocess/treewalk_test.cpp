// The walk of an element through the post-processing trees of a configuration: its interior, the
// simplices of its integration cells and their time slices reach the integration processes, whose
// integrals match closed forms over the element and over every slice, for a triangle in 1+1 D and
// an element of a pitched tent in 2+1 D.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phycelloutput.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/quadraturetables.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phypostprocessfields.h"
#include "tensor/phydtensor.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "postprocess/phypostprocessconfig.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/stateitems.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// The free post-processing values of the test double at (x, t): 1 and x t.
class PolynomialPhysics : public qbtest::ScalarTestPhysics {
public:
  int computeExactSolutionValues(ptCoords& crds, PhyFieldVals&, int, PhyIntCellBASE*,
                                 CellBasisValues&, std::vector<vTensor<double>>& values, intStage,
                                 const ppComputeFlag*) override {
    crds.update();
    const double x = crds.XC.X[0];
    const double t = crds.XC.X.back();
    values.push_back(qbtest::scalarOf(1.0));
    values.push_back(qbtest::scalarOf(x * t));
    return 2;
  }
  // The post-processing velocity x t.
  bool Compute_Interior_PostProcess(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues&,
                                    int e_Index, int) override {
    crds.update();
    fldVals.getFieldValue(pf_Vel, Val, e_Index, 0) =
        qbtest::scalarOf(crds.XC.X[0] * crds.XC.X.back());
    return true;
  }
};

std::unique_ptr<PhyPhysics> makePolynomialPhysics(int subConfigIndex) {
  auto physics = std::make_unique<PolynomialPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

struct Registration {
  qbtest::ScopedScalarPhysics scoped;
  Registration() {
    resetProcessState();
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makePolynomialPhysics);
    installPpComputeFlagHandlers();
    fillComputeIntegrandTable();
  }
};

// The allocations of a warm walk of the triangle and its 13 time slices in
// WalkedTriangle.AWarmWalkRepeatsItsIntegralsAndItsAllocations: the lists and descriptors of the
// simplices the walk makes (the interior, its cell, the slices) and the set-up of their
// quadrature (156 today); their vertex records, geometries and point values are kept ones.
constexpr std::uint64_t kWarmTriangleWalkAllocations = 156;
// The allocations of a warm cell output of the triangle in
// WalkedTriangle.ACellOutputOfAKeptRequestEqualsANewOne: its simplex, basis, projection and
// coefficients (77 today; a request made per output adds 17).
constexpr std::uint64_t kWarmCellOutputAllocations = 77;

constexpr double kA = 0.7;  // the triangle's leg along x
constexpr double kB = 0.3;  // its leg along t, the final time

// The triangle (x, t) = (0, 0), (A, 0), (0, B) as one element with its interior integration cell.
class WalkedTriangle : public ::testing::Test {
protected:
  static constexpr double kCorners[3][2] = {{0.0, 0.0}, {kA, 0.0}, {0.0, kB}};
  WalkedTriangle() : patch(1, qbtest::PhysicsComplex::triangleAt(kCorners), 1) {
    PhyElementBase& e = patch.element(0);
    interior = patch.interiorCell(0);
    interior->desc = qbtest::descriptorOf(1);
    interior->cellCrds->gpi.get()->omega2Alpha = kA * kB;
    e.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    for (phyCell_t ct : {inflowT, outflowT, boundaryT}) {
      std::unique_ptr<PhyIntCellBASE> cell = patch.facetCell(0, ct);
      cell->desc = qbtest::descriptorOf(1);
      e.facetCellsBase[static_cast<std::size_t>(patch.facetOfKind(0, ct))]
          ->facetIntCellsBase[0]
          .pintCPtr = cell.get();
      facetCells.push_back(std::move(cell));
    }
    phyConf->runName = "W";
    phyConf->outputDirectory = ".";
    phyConf->finalTime = kB;
  }

  // A new tree configuration whose cell output projects on monomial Cartesian bases; the last of
  // the four orders is `lastOrder`, the others 1.
  PhyPostProcessConfig& cellOutputConfig(int lastOrder) {
    registerPostProcess();
    phyConf->treePostProcessConfig.reset(new PhyPostProcessConfig());
    PhyPostProcessConfig& config = *phyConf->treePostProcessConfig;
    for (int k = 0; k < 4; ++k) {
      config.baseTypes[k] = MONOMIALHIER;
      config.basisModes[k] = cartM;
      config.basisOrders[k] = k == 3 ? lastOrder : 1;
    }
    return config;
  }

  Registration registration;
  qbtest::CellPatch patch;
  qbtest::RunQuadratureTables tables{6, 8, 6};
  std::unique_ptr<PhyIntCellBASE> interior;
  std::vector<std::unique_ptr<PhyIntCellBASE>> facetCells;
};

std::unique_ptr<simp2SimpVoidConfigGenerator> divider() {
  auto g = std::make_unique<simp2SimpConfigGeneratorDiv>();
  g->defaultNo = 0;
  return g;
}

// An integration process after the set at position; a process after a solution set is placed
// under the fixed reference 0, the index of its one integration order.
std::unique_ptr<simp2SimpVoidConfigGenerator> integrator(int position, int variant,
                                                         bool fixedReference) {
  auto g = std::make_unique<simp2VoidConfigGeneratorIntegration>();
  g->defaultNo = variant;
  g->s2sIndices4s2vGenerators = {position};
  if (fixedReference) g->tvidGen.opSetFixedStartVal = 0;
  return g;
}

// The element divided twice (into its interior and that into its integration cells), sliced at
// the time values that sliceBlock names, and integrated after the second division and after the
// slices; the trees assembled.
void configureWalk(PhyPostProcessConfig& config, bool startLevel, const char* sliceBlock) {
  config.exactSolutionAvailable = true;
  config.addStartSimplexSet_2Tree = startLevel;
  config.integrationOrder = 4;
  config.printInto1File = false;
  config.s2sGenerators.push_back(divider());
  config.s2sGenerators.push_back(divider());
  auto slices = std::make_unique<simp2SimpConfigGeneratorSln>();
  std::istringstream block(sliceBlock);
  slices->read(block);
  config.s2sGenerators.push_back(std::move(slices));
  config.s2vGenerators.push_back(integrator(1, 0, false));
  config.s2vGenerators.push_back(integrator(2, 1, true));
  testing::internal::CaptureStdout();
  config.assembleTrees();
  testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(WalkedTriangle, IntegralsOverTheElementAndItsTimeSlices) {
  for (const bool startLevel : {true, false}) {
    SCOPED_TRACE(startLevel);
    PhyPostProcessConfig config;
    configureWalk(config, startLevel, "ptSequence { numSegments 3 } }");
    ASSERT_EQ(config.simp2SimpVec.size(), 3u);
    ASSERT_EQ(config.simp2VoidOpVec.size(), 2u);

    config.processElement(patch.element(0));

    auto& whole = static_cast<PhySimplexProcessIntegration&>(*config.simp2VoidOpVec[0]);
    auto& sliced = static_cast<PhySimplexProcessIntegration&>(*config.simp2VoidOpVec[1]);
    const std::vector<int> cellPath = startLevel ? std::vector<int>{0, 0} : std::vector<int>{0};
    // Over the triangle: its area A B / 2 and the integral of x t, A^2 B^2 / 24.
    const std::vector<vTensor<double>>& overCell = whole.treeIntegralVals.access(cellPath);
    ASSERT_EQ(overCell.size(), 2u);
    EXPECT_NEAR(overCell[0](), kA * kB / 2, 1e-14);
    EXPECT_NEAR(overCell[1](), kA * kA * kB * kB / 24, 1e-14);
    // At t = c (c = 0, B/3, 2B/3) the slice is x in [0, L], L = A (1 - c / B): length L and the
    // integral of x t, c L^2 / 2. The slice at B is a point of measure 0: nothing reaches it.
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      std::vector<int> path = cellPath;
      path.push_back(i);
      const double c = kB * i / 3.0;
      const double L = kA * (1 - c / kB);
      const std::vector<vTensor<double>>& atSlice = sliced.treeIntegralVals.access(path);
      ASSERT_EQ(atSlice.size(), 2u);
      EXPECT_NEAR(atSlice[0](), L, 1e-13);
      EXPECT_NEAR(atSlice[1](), c * L * L / 2, 1e-13);
    }
    std::vector<int> last = cellPath;
    last.push_back(3);
    EXPECT_TRUE(sliced.treeIntegralVals.access(last).empty());
    // Each simplex's extremes are dropped after the last value.
    EXPECT_TRUE(static_cast<simp2SimpSetSln&>(*config.simp2SimpVec[2]).minMaxMap.empty());
  }
}

namespace {

// An element of a pitched 2+1-D tent in (x, y, t): the old front is the triangle (0, 0, 0),
// (kA2, 0, 0), (0, kB2, kS), whose third vertex an earlier tent raised to kS, and the tent's
// vertex above the origin is pitched to kTau, the final time.
constexpr double kA2 = 0.8;
constexpr double kB2 = 0.5;
constexpr double kS = 0.25;
constexpr double kTau = 0.6;

class WalkedTentElement : public ::testing::Test {
protected:
  static constexpr double kCorners[4][3] = {
      {0.0, 0.0, 0.0}, {kA2, 0.0, 0.0}, {0.0, kB2, kS}, {0.0, 0.0, kTau}};
  WalkedTentElement() : patch(2, qbtest::PhysicsComplex::tetrahedronAt(kCorners), 1) {
    PhyElementBase& e = patch.element(0);
    interior = patch.interiorCell(0);
    interior->desc = qbtest::descriptorOf(1);
    // The Jacobian determinant of the map from the unit tetrahedron: six times the volume.
    interior->cellCrds->gpi.get()->omega2Alpha = kA2 * kB2 * kTau;
    e.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    // Every face: the old front (inflow), the pitched faces (outflow) and the two boundary faces.
    for (int k = 0; k < e.numFacetCellsBase; ++k) {
      std::unique_ptr<PhyIntCellBASE> cell = patch.facetCellAt(0, k);
      cell->desc = qbtest::descriptorOf(1);
      e.facetCellsBase[static_cast<std::size_t>(k)]->facetIntCellsBase[0].pintCPtr = cell.get();
      facetCells.push_back(std::move(cell));
    }
    phyConf->runName = "W";
    phyConf->outputDirectory = ".";
    phyConf->finalTime = kTau;
    phyConf->meshMinCorner = {0.0, 0.0, 0.0, 0.0};
    phyConf->meshMaxCorner = {kA2, kB2, 0.0, kTau};
  }

  Registration registration;
  qbtest::CellPatch patch;
  qbtest::RunQuadratureTables tables{6, 8, 6};
  std::unique_ptr<PhyIntCellBASE> interior;
  std::vector<std::unique_ptr<PhyIntCellBASE>> facetCells;
};

// The area and the integral of x of the slice of the tetrahedron at t = c, from the polygon where
// its edges cross the plane (shoelace sums over the points ordered by angle).
void sliceMoments(double c, double& area, double& xMoment) {
  const double (&v)[4][3] = {{0.0, 0.0, 0.0}, {kA2, 0.0, 0.0}, {0.0, kB2, kS}, {0.0, 0.0, kTau}};
  std::vector<std::array<double, 2>> points;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double ti = v[i][2], tj = v[j][2];
      if (ti == tj || c < std::min(ti, tj) || c > std::max(ti, tj)) continue;
      const double r = (c - ti) / (tj - ti);
      points.push_back({v[i][0] + r * (v[j][0] - v[i][0]), v[i][1] + r * (v[j][1] - v[i][1])});
    }
  area = 0.0;
  xMoment = 0.0;
  if (points.size() < 3) return;
  double cx = 0.0, cy = 0.0;
  for (const auto& p : points) {
    cx += p[0] / points.size();
    cy += p[1] / points.size();
  }
  std::sort(points.begin(), points.end(), [&](const auto& a, const auto& b) {
    return std::atan2(a[1] - cy, a[0] - cx) < std::atan2(b[1] - cy, b[0] - cx);
  });
  for (std::size_t k = 0; k < points.size(); ++k) {
    const auto& p = points[k];
    const auto& q = points[(k + 1) % points.size()];
    const double cross = p[0] * q[1] - q[0] * p[1];
    area += cross / 2;
    xMoment += (p[0] + q[0]) * cross / 6;
  }
}

}  // namespace

// The element's volume kA2 kB2 kTau / 6 and the integral of x t over it, V/20 times the sum of
// x_i t_i plus the product of the sums over the vertices (exact for a product of two linear
// functions). Its slices at the break points and at the two Gauss points of each of three
// segments of [0, kTau] are quadrilaterals below kS and triangles above it: their areas and
// integrals of x t = c x against the polygon sums computed here.
TEST_F(WalkedTentElement, IntegralsOverTheElementAndItsTimeSlices) {
  PhyPostProcessConfig config;
  configureWalk(config, true, "ptSequence { numSegments 3 intPolyOprder 3 } }");
  ASSERT_EQ(config.simp2SimpVec.size(), 3u);

  config.processElement(patch.element(0));

  auto& whole = static_cast<PhySimplexProcessIntegration&>(*config.simp2VoidOpVec[0]);
  auto& sliced = static_cast<PhySimplexProcessIntegration&>(*config.simp2VoidOpVec[1]);
  const double volume = kA2 * kB2 * kTau / 6;
  const std::vector<vTensor<double>>& overCell = whole.treeIntegralVals.access({0, 0});
  ASSERT_EQ(overCell.size(), 2u);
  EXPECT_NEAR(overCell[0](), volume, 1e-14);
  EXPECT_NEAR(overCell[1](), volume / 20 * kA2 * (kS + kTau), 1e-14);

  // The values: break points i kTau / 3 and, in each segment, its midpoint -+ h / (2 sqrt 3).
  const double h = kTau / 3;
  std::vector<double> values;
  for (int i = 0; i <= 3; ++i) values.push_back(i * h);
  for (int i = 0; i < 3; ++i)
    for (double sign : {-1.0, 1.0}) values.push_back((i + 0.5) * h + sign * h / (2 * std::sqrt(3.0)));
  std::sort(values.begin(), values.end());
  int quadrilaterals = 0, triangles = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const double c = values[i];
    double area = 0.0, xMoment = 0.0;
    sliceMoments(c, area, xMoment);
    const std::vector<vTensor<double>>& atSlice =
        sliced.treeIntegralVals.access({0, 0, static_cast<int>(i)});
    if (area == 0.0) {
      // t = 0 meets only the edge on the old front and t = kTau only the pitched vertex.
      for (const vTensor<double>& v : atSlice) EXPECT_NEAR(v(), 0.0, 1e-14);
      continue;
    }
    (c < kS ? quadrilaterals : triangles) += 1;
    ASSERT_EQ(atSlice.size(), 2u);
    EXPECT_NEAR(atSlice[0](), area, 1e-13);
    EXPECT_NEAR(atSlice[1](), c * xMoment, 1e-13);
  }
  EXPECT_GT(quadrilaterals, 1);
  EXPECT_GT(triangles, 1);
}

// A process that follows a solution set under the value index as its reference has one
// integration order only: the walk stops naming the process, the index and the list.
// The walk keeps its simplex lists from element to element: a second walk of the element adds
// exactly the integrals of the first (each node doubles bit for bit), the extremes of the
// slices are dropped again, and a warm walk allocates a stated number of blocks (the simplices
// it makes, their vertex records and the norm values of the points), the same from walk to walk.
TEST_F(WalkedTriangle, AWarmWalkRepeatsItsIntegralsAndItsAllocations) {
  PhyPostProcessConfig config;
  configureWalk(config, true, "ptSequence { numSegments 3 intPolyOprder 3 } }");
  auto& whole = static_cast<PhySimplexProcessIntegration&>(*config.simp2VoidOpVec[0]);
  auto& sliced = static_cast<PhySimplexProcessIntegration&>(*config.simp2VoidOpVec[1]);
  const auto& set = static_cast<simp2SimpSetSln&>(*config.simp2SimpVec[2]);
  std::vector<std::vector<int>> paths = {{0, 0}};
  for (int i = 0; i + 1 < set.solutionValuesSize; ++i) paths.push_back({0, 0, i});
  auto nodeOf = [&](const std::vector<int>& path) -> const std::vector<vTensor<double>>& {
    return (path.size() == 2 ? whole : sliced).treeIntegralVals.access(path);
  };

  config.processElement(patch.element(0));
  std::vector<std::vector<vTensor<double>>> once;
  for (const std::vector<int>& path : paths) once.push_back(nodeOf(path));
  const std::uint64_t before = qbtest::allocationCount();
  config.processElement(patch.element(0));
  const std::uint64_t second = qbtest::allocationCount() - before;
  EXPECT_TRUE(set.minMaxMap.empty());
  for (std::size_t p = 0; p < paths.size(); ++p) {
    SCOPED_TRACE(::testing::PrintToString(paths[p]));
    const std::vector<vTensor<double>>& twice = nodeOf(paths[p]);
    ASSERT_EQ(twice.size(), 2u);
    ASSERT_EQ(once[p].size(), 2u);
    EXPECT_GT(once[p][0](), 0.0);  // the measure
    for (std::size_t b = 0; b < 2; ++b) EXPECT_EQ(twice[b](), 2.0 * once[p][b]()) << b;
  }
  qbtest::AllocationWatch watch;
  config.processElement(patch.element(0));
  const std::uint64_t third = watch.count();
  EXPECT_EQ(third, second);
  EXPECT_LE(third, kWarmTriangleWalkAllocations) << third;
}

TEST_F(WalkedTriangle, AReferenceOutsideTheProcessListsStops) {
  PhyPostProcessConfig config;
  config.exactSolutionAvailable = true;
  config.integrationOrder = 4;
  config.printInto1File = false;
  config.s2sGenerators.push_back(divider());
  config.s2sGenerators.push_back(divider());
  auto slices = std::make_unique<simp2SimpConfigGeneratorSln>();
  std::istringstream block("ptSequence { numSegments 3 } }");
  slices->read(block);
  config.s2sGenerators.push_back(std::move(slices));
  config.s2vGenerators.push_back(integrator(2, 1, false));
  testing::internal::CaptureStdout();
  config.assembleTrees();
  testing::internal::GetCapturedStdout();
  const std::string message =
      qbtest::stopMessageOf([&] { config.processElement(patch.element(0)); });
  EXPECT_NE(message.find("has no integration order 1: its list holds 1"), std::string::npos)
      << message;
}

// The patch solve reaches the walk through the registration point the start-up installs; it
// stays for the process and goes with the process reset.
TEST(TreeWalkRegistration, StartUpInstallsTheWalker) {
  qbtest::expectStateItemsReset({{"element tree walker", StateScope::PerProcess,
                                  [] { registerPostProcess(); },
                                  [] { return elementTreeWalker() == nullptr; }}});
}

// ---- projection and cell output ----

namespace {

// The coefficients of one scalar field: exactly one monomial coefficient is 1 and every other
// one is 0 (to tol) when the field is that monomial. Returns the position of the 1.
int singleUnitCoefficient(const dTensor& t, int dof, double tol) {
  const gVector& row = t.tensor[0];
  int position = -1;
  for (int j = 0; j < dof; ++j) {
    const double c = row.values(j);
    if (std::fabs(c - 1.0) < tol) {
      EXPECT_EQ(position, -1) << "two coefficients are 1";
      position = j;
    } else {
      EXPECT_NEAR(c, 0.0, tol) << j;
    }
  }
  EXPECT_GE(position, 0);
  return position;
}

}  // namespace

// The fields 1 and x t lie in the span of the monomials of order 2 in (x, t): the projection
// gives each back as a single monomial coefficient, on the interior simplex and on a piece of
// it with its own geometry, at the default quadrature order and at a raised one.
TEST_F(WalkedTriangle, ProjectionReproducesMonomialsOfTheBasisOrder) {
  PhySimplex part;
  part.setFromInterior(patch.element(0).interiorCellsBase[0]);
  PhySimplex piece;
  piece.level = simSubSimplexL;
  piece.pe = &patch.element(0);
  piece.pei = patch.element(0).interiorCellsBase[0];
  piece.intCells = {interior.get()};
  piece.numIntCells = 1;
  piece.setVertexCoordinates({{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}});
  for (PhySimplex* s : {&part, &piece}) {
    for (int fieldOrder : {-1, 2}) {
      SCOPED_TRACE(std::to_string(s->level) + " " + std::to_string(fieldOrder));
      PhyPostProcessFields fields(s->intCells, intSFreePostProcess, 0);
      std::vector<dTensor> out;
      ASSERT_TRUE(s->project(fields, 2, MONOMIALHIER, cartM, 2, out, fieldOrder, 0));
      ASSERT_EQ(out.size(), 2u);
      // Cartesian monomials on the small piece have an ill-conditioned Gram matrix: its
      // coefficients carry round-off of a few 1e-12.
      const double tol = s == &part ? 1e-12 : 1e-10;
      const int constant = singleUnitCoefficient(out[0], 6, tol);
      const int product = singleUnitCoefficient(out[1], 6, tol);
      EXPECT_NE(constant, product);
    }
  }
}

TEST_F(WalkedTriangle, ProjectionRefusals) {
  PhyPostProcessFields fields(interior.get(), intSFreePostProcess, 0);
  std::vector<dTensor> out;
  PhySimplex element;
  element.level = simElementL;
  element.pe = &patch.element(0);
  patch.element(0).geomPropBase.betaKeys = {0};
  EXPECT_FALSE(element.project(fields, 2, MONOMIALHIER, cartM, 1, out, -1, 0));
  patch.element(0).geomPropBase.betaKeys.clear();
  PhySimplex odd;
  odd.level = 7;
  EXPECT_EQ(qbtest::stopMessageOf([&] { odd.project(fields, 2, MONOMIALHIER, cartM, 1, out, -1, 0); }),
            "invalid level\n");
}

// Kinds 1 and 3 write the geometry record when asked and then the coefficient block; an unknown
// kind stops; an element with extrusion directions writes nothing, and says so once per run.
TEST_F(WalkedTriangle, CellOutputKindsAndExtrudedElements) {
  cellOutputConfig(1);
  PhyElementBaseInterior& cell = *patch.element(0).interiorCellsBase[0];
  PhySimplex simplex;
  simplex.setFromInterior(&cell);
  std::ostringstream geometry;
  simplex.printGeometry(geometry);

  std::vector<double> values;
  std::ostringstream withGeometry;
  writeInteriorThroughSimplices(cell, values, &withGeometry, true, 1, -1);
  ASSERT_EQ(withGeometry.str().rfind(geometry.str(), 0), 0u) << withGeometry.str();
  const std::string block = withGeometry.str().substr(geometry.str().size());
  EXPECT_FALSE(block.empty());
  std::ostringstream plain;
  writeInteriorThroughSimplices(cell, values, &plain, false, 3, -1);
  EXPECT_EQ(plain.str(), block);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(qbtest::stopMessageOf([&] { writeInteriorThroughSimplices(cell, values, &plain, false,
                                                                      4, -1); }),
            "unknown ppt!\n");

  patch.element(0).geomPropBase.betaKeys = {0};
  std::ostringstream extruded;
  testing::internal::CaptureStderr();
  writeInteriorThroughSimplices(cell, values, &extruded, true, 1, -1);
  writeInteriorThroughSimplices(cell, values, &extruded, true, 1, -1);
  const std::string note = testing::internal::GetCapturedStderr();
  patch.element(0).geomPropBase.betaKeys.clear();
  EXPECT_TRUE(extruded.str().empty());
  EXPECT_EQ(note, "cells of elements with extrusion directions are not written through "
                  "simplices\n");
  // A level-2 simplex of such an element writes nothing by itself either.
  patch.element(0).geomPropBase.betaKeys = {0};
  simplex.cellOutput(values, &extruded, true, 1, -1);
  patch.element(0).geomPropBase.betaKeys.clear();
  EXPECT_TRUE(extruded.str().empty());
}

// The cell output keeps its request from call to call: after an output of other settings, an
// element's output is byte for byte the one a new request gives, and a warm output allocates a
// stated number of times (its simplex, basis and projection; no request or point holder).
TEST_F(WalkedTriangle, ACellOutputOfAKeptRequestEqualsANewOne) {
  cellOutputConfig(2);
  for (std::size_t k : {1u, 3u})
    patch.run.sub(0).fieldRequests[k].add(FieldRequest(pf_Vel, Val, -1, oo_off, 0));
  auto dropKeptRequest = [] {
    bool found = false;
    for (const StateResetEntry& entry : registeredStateResets())
      if (entry.name == "kept cell-output request") {
        entry.reset();
        found = true;
      }
    ASSERT_TRUE(found);
  };
  PhyElementBaseInterior& cell = *patch.element(0).interiorCellsBase[0];
  std::vector<double> values;
  for (int ppt : {1, 3}) {
    SCOPED_TRACE(ppt);
    dropKeptRequest();
    std::ostringstream fresh;
    writeInteriorThroughSimplices(cell, values, &fresh, true, ppt, -1);
    ASSERT_FALSE(fresh.str().empty());
    std::ostringstream other;
    writeInteriorThroughSimplices(cell, values, &other, true, 4 - ppt, -1);
    EXPECT_NE(other.str(), fresh.str());
    std::ostringstream kept;
    writeInteriorThroughSimplices(cell, values, &kept, true, ppt, -1);
    EXPECT_EQ(kept.str(), fresh.str());
  }
  EXPECT_TRUE(values.empty());
  std::ostringstream sink;
  for (int round = 0; round < 2; ++round)
    writeInteriorThroughSimplices(cell, values, &sink, true, 1, -1);
  qbtest::AllocationWatch watch;
  writeInteriorThroughSimplices(cell, values, &sink, true, 1, -1);
  EXPECT_LE(watch.count(), kWarmCellOutputAllocations) << watch.count();
}
