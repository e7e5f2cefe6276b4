// The facet forms that integration cells give their points, on hand-built 1+1-D and 2+1-D
// simplices with fake elements: matched interior facets, facet cells smaller than their element
// facet integrating a constant flux, the local frame and its conditions, the stops, and the weight
// factor of the quadrature by measure type.
#include "physics/core/phyfacetforms.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "config/coordmanager.h"
#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "functions/startupglobals.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/fakeelement.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/ptcoords.h"
#include "physics/core/quadraturetables.h"
#include "physics/core/simplexcomplex.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;
using qbtest::FakeElement;
using qbtest::Points;
using qbtest::SimplexComplex;

namespace {

// The run of a test: a run configuration (local-frame switches, radiative-transfer flag), rules up
// to order 4 and n space coordinates with the time.
class FacetFormsTest : public ::testing::Test {
protected:
  void SetUp() override {
    setPhysicsCellGeomLookup(&qbtest::fakePhysicsCellGeom);
    installPointCoordinateOperations();
  }
  void TearDown() override { setPhysicsCellGeomLookup(nullptr); }

  std::unique_ptr<PhyConfig> config = std::make_unique<PhyConfig>();
  qbtest::RunQuadratureTables tables{4, 4, 4};
  qbtest::SpacetimeCoordinates run;
};

// An element of one interior cell whose facet cell lies on facet `index` of it.
std::unique_ptr<FakeElement> elementOn(CellH interior, CellH facet, int index) {
  auto element = std::make_unique<FakeElement>();
  element->addInterior(interior);
  element->addFacet(facet, 0, index);
  return element;
}

// A facet integration cell on mesh cell `mesh` with one facet link per element (its facet cell 0).
void linkCell(PhyIntCellBASE& cell, CellH mesh, phyCell_t kind,
              const std::vector<FakeElement*>& elements, bool perfect) {
  cell.geomCellBase = mesh;
  cell.InteriorInt = false;
  cell.cellT = PhyCellType(kind, false);
  cell.facetsBase.resize(elements.size());
  for (std::size_t j = 0; j < elements.size(); ++j) {
    cell.facetsBase[j].eh.set(static_cast<int>(j), 0, false, elements[j]);
    cell.facetsBase[j].eh.facetMatched = true;
    cell.facetsBase[j].eh.facetMatchPerfect = perfect;
  }
  cell.numFacetIntBase = static_cast<int>(elements.size());
  cell.numFacetInActivePatch = kind == inflowT ? 1 : cell.numFacetIntBase;
}

std::vector<double> values(const VECTOR& v) {
  std::vector<double> out(static_cast<std::size_t>(v.extent(0)));
  for (int i = 0; i < v.extent(0); ++i) out[static_cast<std::size_t>(i)] = v(v.lbound(0) + i);
  return out;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << i;
}

std::vector<double> negated(std::vector<double> v) {
  for (double& x : v) x = -x;
  return v;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two simplices sharing a facet, and the outward normal form of the first one on it: the unit
// normal times the facet's measure factor ((d - 1)! times its area), worked out by hand.
struct MatchedPair {
  int spaceDim;
  Points vertices;
  std::vector<std::vector<int>> tops;
  std::vector<int> shared;
  std::vector<double> normal;  // outward from the first simplex, magnitude = measure factor
  double spaceMagnitude;       // of the normal's space part
};

const MatchedPair kMatchedPairs[] = {
    // (0,0) (1,0) (0,1) and (1,0) (0,1) (1,1): the edge x + t = 1 of length sqrt(2).
    {1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 2, 3}}, {1, 2}, {1.0, 1.0}, 1.0},
    // The unit tetrahedron and the point (1, 1, 1) on its face x + y + t = 1 (area sqrt(3)/2).
    {2,
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
     {{0, 1, 2, 3}, {1, 2, 3, 4}},
     {1, 2, 3},
     {1.0, 1.0, 1.0},
     std::sqrt(2.0)},
};

// Two simplices with an element each, whose facet cells lie on the cell given by facetA (its
// vertices) of the first and on facetB of the second; shared is the first one.
struct TwoElements {
  TwoElements(const Points& vertices, const std::vector<std::vector<int>>& tops,
              const std::vector<int>& facetA, const std::vector<int>& facetB)
      : complex(vertices, tops), shared(complex.byVertices.at(facetA)) {
    const CellH a = complex.top(0), b = complex.top(1);
    const CellH onB(complex.byVertices.at(facetB));
    eA = elementOn(a, shared, a.GetFacetIndex(shared));
    eB = elementOn(b, onB, b.GetFacetIndex(onB));
  }
  explicit TwoElements(const MatchedPair& c)
      : TwoElements(c.vertices, c.tops, c.shared, c.shared) {}
  std::vector<FakeElement*> both() const { return {eA.get(), eB.get()}; }

  SimplexComplex complex;
  CellH shared;
  std::unique_ptr<FakeElement> eA, eB;
};

} // namespace

// An interior facet of two perfectly matched elements: the cell's interface has a local frame
// along the facet's spatial normal, the two facet forms are opposite normals of equal magnitude,
// and sdxn is +|space part| on link 0 and -|space part| on link 1. Every quadrature point of the
// cell shares that interface, also after the cell sets it up again.
TEST_F(FacetFormsTest, MatchedElementsGiveOppositeSdxn) {
  for (const MatchedPair& c : kMatchedPairs) {
    const std::string what = std::to_string(c.spaceDim) + "+1 D ";
    run.use(c.spaceDim);
    TwoElements pair(c);
    PhyIntCellBASE cell;
    linkCell(cell, pair.shared, interiorT, pair.both(), true);
    cell.setupCellGeomInterface();
    const PhyGeomInterface* gpi = cell.cellCrds->gpi.get();
    ASSERT_NE(gpi, nullptr);
    EXPECT_EQ(cell.cellCrds->gpi.ownedFlag(), 1);

    double measure = 0.0;
    for (double x : c.normal) measure += x * x;
    measure = std::sqrt(measure);
    EXPECT_NEAR(gpi->omega2Alpha, measure, 1e-13) << what;
    EXPECT_TRUE(gpi->hasLocalCoord) << what;
    EXPECT_FALSE(gpi->localCoordSameAsGlobal) << what;
    ASSERT_EQ(gpi->facet_dForms.size(), 2u);
    expectNear(values(gpi->facet_dForms[0].sdxAll), c.normal, 1e-13, what + "link 0 ");
    expectNear(values(gpi->facet_dForms[1].sdxAll), negated(c.normal), 1e-13, what + "link 1 ");
    EXPECT_NEAR(gpi->facet_dForms[0].sdxAll_mag, measure, 1e-13) << what;
    EXPECT_NEAR(gpi->facet_dForms[1].sdxAll_mag, measure, 1e-13) << what;
    EXPECT_NEAR(gpi->getSdxn(0), c.spaceMagnitude, 1e-13) << what;
    EXPECT_NEAR(gpi->getSdxn(1), -c.spaceMagnitude, 1e-13) << what;
    EXPECT_EQ(gpi->facet_perfectMatch2IntCell, (std::vector<bool>{true, true})) << what;
    EXPECT_EQ(gpi->facet_scaleFromFacet2IntCellsdx, (std::vector<double>{1.0, 1.0})) << what;
    // Both space and time parts count: no single significant part.
    EXPECT_EQ(gpi->picFInfo.index, -1) << what;
    // The first frame row is the unit spatial normal.
    ASSERT_FALSE(gpi->localCoordBasis.empty());
    for (int k = 0; k < c.spaceDim; ++k)
      EXPECT_NEAR(gpi->localCoordBasis[0][static_cast<std::size_t>(k)],
                  c.normal[static_cast<std::size_t>(k)] / c.spaceMagnitude, 1e-13)
          << what;

    ptCoords p;
    QuadPointCrd crd;
    crd.alphaB.assign(static_cast<std::size_t>(c.spaceDim), 0.2);
    p.setIntCellQuadPoint(cell, crd, true);
    EXPECT_EQ(p.gpi.get(), gpi) << what;
    EXPECT_EQ(p.gpi.ownedFlag(), 0) << what;
    // A second set-up refills the same interface, which the point still reads.
    cell.setupCellGeomInterface();
    EXPECT_EQ(cell.cellCrds->gpi.get(), gpi) << what;
    EXPECT_NEAR(p.gpi.get()->getSdxn(1), -c.spaceMagnitude, 1e-13) << what;
  }
}

// A facet cell that covers only part of its element facet, integrating a constant flux F: the sum
// over a quadrature rule of the cell of F . sdx equals F . n times the cell's own area (the facet
// form carries the cell's normal, not the element facet's). The same holds for points that make
// their own interface and for points that share the cell's.
TEST_F(FacetFormsTest, SmallerFacetCellIntegratesItsOwnArea) {
  struct Case {
    int spaceDim;
    Points vertices;
    std::vector<std::vector<int>> tops; // the element simplex, then the facet cell
    int facetIndex;                     // of the element facet that holds the cell
    std::vector<double> flux;
    double expected;                    // F . n times the area of the facet cell
    double ratio;                       // the cell's measure over the element facet's
  } cases[] = {
      // The edge (0.8, 0.2)-(0.3, 0.7) on x + t = 1: F . n = 5/sqrt(2), length sqrt(2)/2.
      {1, {{0, 0}, {1, 0}, {0, 1}, {0.8, 0.2}, {0.3, 0.7}}, {{0, 1, 2}, {3, 4}}, 0, {2.0, 3.0},
       2.5, 0.5},
      // A triangle of area 0.08 sqrt(3) on x + y + t = 1: F . n = 10/sqrt(3).
      {2,
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, 0.2, 0.2}, {0.2, 0.6, 0.2},
        {0.2, 0.2, 0.6}},
       {{0, 1, 2, 3}, {4, 5, 6}},
       0,
       {2.0, 3.0, 5.0},
       0.8,
       0.16},
  };
  for (const Case& c : cases) {
    for (phyCell_t kind : {outflowT, boundaryT}) {
      for (bool shareCellInterface : {false, true}) {
        const std::string what = std::to_string(c.spaceDim) + "+1 D kind " +
                                 std::to_string(kind) + (shareCellInterface ? " shared" : " own");
        run.use(c.spaceDim);
        SimplexComplex complex(c.vertices, c.tops);
        auto element = elementOn(complex.top(0), complex.top(0).GetFacet(c.facetIndex),
                                 c.facetIndex);
        PhyIntCellBASE cell;
        linkCell(cell, complex.top(1), kind, {element.get()}, false);
        if (shareCellInterface) cell.setupCellGeomInterface();
        cell.intOrder.alphaB = {2};
        const int D = c.spaceDim;
        const PointRowTable& points = tables.pre.integrationPoints(D, 2);
        const VECTOR weights = tables.pre.integrationWeights(D, 2);
        const double weightSum = blitz::sum(weights);
        double integral = 0.0;
        for (int q = 0; q < points.numRows; ++q) {
          PhyAlphaBeta number;
          number.alphaB = {q};
          QuadPointCrd crd;
          crd.alphaB.assign(points.rowData(q), points.rowData(q) + D);
          ptCoords p;
          p.setIntCellOrderNumber(cell, number, crd);
          const PhyGeomInterface* gpi = p.gpi.get();
          ASSERT_NE(gpi, nullptr) << what;
          EXPECT_EQ(p.gpi.ownedFlag(), shareCellInterface ? 0 : 1) << what;
          ASSERT_EQ(gpi->facet_dForms.size(), 1u) << what;
          EXPECT_FALSE(gpi->facet_perfectMatch2IntCell[0]) << what;
          EXPECT_NEAR(gpi->facet_scaleFromFacet2IntCellsdx[0], c.ratio, 1e-13) << what;
          EXPECT_EQ(gpi->hasLocalCoord, kind == boundaryT) << what;
          EXPECT_EQ(gpi->facet_dForms[0].localSide, kind == boundaryT ? 1 : 0) << what;
          const std::vector<double> sdx = values(gpi->facet_dForms[0].sdxAll);
          double flux = 0.0;
          for (std::size_t k = 0; k < sdx.size(); ++k) flux += c.flux[k] * sdx[k];
          // The reference simplex of dimension D has measure 1/D!.
          integral += weights(q) / weightSum / (D == 1 ? 1.0 : 2.0) * flux;
        }
        EXPECT_NEAR(integral, c.expected, 1e-12) << what;
      }
    }
  }
}

// An inflow cell whose second cofacet belongs to an earlier patch gets a facet form for its first
// link only, and no local frame.
TEST_F(FacetFormsTest, InflowCellWithTwoCofacetsGetsOneForm) {
  const MatchedPair& c = kMatchedPairs[0];
  run.use(c.spaceDim);
  TwoElements pair(c);
  PhyIntCellBASE cell;
  linkCell(cell, pair.shared, inflowT, pair.both(), true);
  cell.setupCellGeomInterface();
  const PhyGeomInterface* gpi = cell.cellCrds->gpi.get();
  ASSERT_EQ(gpi->facet_dForms.size(), 2u);
  expectNear(values(gpi->facet_dForms[0].sdxAll), c.normal, 1e-13, "link 0 ");
  EXPECT_EQ(gpi->facet_dForms[1].sdxAll.extent(0), 0);
  EXPECT_EQ(gpi->facet_perfectMatch2IntCell, (std::vector<bool>{true, false}));
  EXPECT_EQ(gpi->facet_scaleFromFacet2IntCellsdx, (std::vector<double>{1.0, 0.0}));
  EXPECT_FALSE(gpi->hasLocalCoord);
  EXPECT_TRUE(gpi->localCoordSameAsGlobal);
  EXPECT_EQ(gpi->facet_dForms[0].localSide, 0);
}

// A local frame needs every element behind the links to span the run's coordinates: elements of a
// lower dimension leave the interface without one.
TEST_F(FacetFormsTest, LowerDimensionalElementsGetNoFrame) {
  const MatchedPair& c = kMatchedPairs[1];
  run.use(c.spaceDim);
  TwoElements pair(c);
  pair.eB->dimension = 2;
  PhyIntCellBASE cell;
  linkCell(cell, pair.shared, interiorT, pair.both(), true);
  cell.setupCellGeomInterface();
  const PhyGeomInterface* gpi = cell.cellCrds->gpi.get();
  EXPECT_FALSE(gpi->hasLocalCoord);
  EXPECT_EQ(gpi->facet_dForms[1].localSide, 0);
  expectNear(values(gpi->facet_dForms[1].sdxAll), negated(c.normal), 1e-13, "link 1 ");
  EXPECT_EQ(qbtest::stopMessageOf([&] { gpi->getSdxn(0); }),
            "local coordinate is not set, cannot generate sdxn\n");
}

namespace {

void printCellMarker(std::ostream& out, const PhyIntCellBASE&) { out << "the cell's print\n"; }

} // namespace

// The stops of the set-up: a perfect match whose areas differ (with its diagnosis on the debug
// log), an outflow cell with two cofacets, and a horizontal interior facet without radiative
// transfer, which is first dumped to standard output. With radiative transfer the horizontal facet
// goes on without a frame.
TEST_F(FacetFormsTest, StopsWithTheirMessages) {
  run.use(1);
  // A smaller edge on the triangle's edge x + t = 1, wrongly marked as a perfect match.
  {
    SimplexComplex complex({{0, 0}, {1, 0}, {0, 1}, {0.8, 0.2}, {0.3, 0.7}}, {{0, 1, 2}, {3, 4}});
    auto element = elementOn(complex.top(0), complex.top(0).GetFacet(0), 0);
    PhyIntCellBASE cell;
    linkCell(cell, complex.top(1), outflowT, {element.get()}, true);
    EXPECT_EQ(qbtest::stopMessageOf([&] { cell.setupCellGeomInterface(); }),
              "facets are matching BUT the areas are not the same\n");
    closeDebugStream();
    const std::string log = readFile("db.txt");
    for (const char* label :
         {"geomCellBase\t", "PIC pc_gcb\n", "vertices\n", "cellT\t", "factor\t0.5\n",
          "pic_omega2Alpha\t", "omega2AlphaFacet\t", "facetIntBase[0].c2cInfo\t", "sdxFacet\n",
          "gpi\n", "facet_dFormPtr\n", "Facet calculations\n", "chid\t",
          "element attached geometry\tcrds.eCrdFacet[i].e_gpb\n", "verticesAttached\n",
          "printing attached cell general information\n",
          "\nprinting pic cell general information\n"})
      EXPECT_NE(log.find(label), std::string::npos) << label;
  }
  // Two cofacets of an outflow cell.
  {
    const MatchedPair& c = kMatchedPairs[0];
    TwoElements pair(c);
    PhyIntCellBASE cell;
    linkCell(cell, pair.shared, outflowT, pair.both(), true);
    EXPECT_EQ(qbtest::stopMessageOf([&] { cell.setupCellGeomInterface(); }),
              "outflow and boundaryT cell types cannot have more than one cofacet\n");
  }
  // Two triangles on either side of the edge t = 0.
  TwoElements pair({{0, 0}, {1, 0}, {0, 1}, {0, -1}}, {{0, 1, 2}, {0, 1, 3}}, {0, 1}, {0, 1});
  {
    setIntCellPrinters(&printCellMarker, nullptr);
    PhyIntCellBASE cell;
    linkCell(cell, pair.shared, interiorT, pair.both(), true);
    testing::internal::CaptureStdout();
    const std::string message = qbtest::stopMessageOf([&] { cell.setupCellGeomInterface(); });
    const std::string out = testing::internal::GetCapturedStdout();
    setIntCellPrinters(nullptr, nullptr);
    EXPECT_EQ(message,
              "interior facet is completely horizontal!, this in fact may not be a bug, and can "
              "happen depending on the structure of the mesh, however, for early stages of the "
              "code development I exit here (MIRTEL)\n");
    EXPECT_NE(out.find("PhyIntCellBASE START\nthe cell's print\n"), std::string::npos) << out;
  }
  config->hasRTE = true;
  PhyIntCellBASE cell;
  linkCell(cell, pair.shared, interiorT, pair.both(), true);
  cell.setupCellGeomInterface();
  const PhyGeomInterface* gpi = cell.cellCrds->gpi.get();
  EXPECT_FALSE(gpi->hasLocalCoord);
  expectNear(values(gpi->facet_dForms[0].sdxAll), {0.0, -1.0}, 1e-14, "downward ");
  expectNear(values(gpi->facet_dForms[1].sdxAll), {0.0, 1.0}, 1e-14, "upward ");
  EXPECT_TRUE(gpi->picFInfo.isSpaceNegligible());
  EXPECT_EQ(gpi->picFInfo.index, 1);
  EXPECT_EQ(gpi->facet_dForms[0].localSide, 0);
}

// usesLocalFrame: the facet value of the run, only with the switch on and only for interior and
// boundary facets with a facet link.
TEST_F(FacetFormsTest, UsesLocalFrameByKindAndSwitches) {
  struct Case {
    bool runSwitch, facetValue;
    phyCell_t kind;
    int links;
    bool expected;
  } cases[] = {
      {true, true, interiorT, 2, true},   {true, true, boundaryT, 1, true},
      {true, true, outflowT, 1, false},   {true, true, inflowT, 1, false},
      {true, true, interiorT, 0, false},  {true, false, interiorT, 2, false},
      {false, true, interiorT, 2, false}, {false, true, boundaryT, 1, false},
  };
  for (const Case& c : cases) {
    config->localFrameSwitch = c.runSwitch;
    config->facetLocalFrame = c.facetValue;
    PhyIntCellBASE cell;
    cell.cellT = PhyCellType(c.kind, false);
    cell.numFacetIntBase = c.links;
    EXPECT_EQ(cell.usesLocalFrame(), c.expected)
        << c.runSwitch << c.facetValue << " kind " << c.kind << " links " << c.links;
  }
  PhyConfig* current = phyConf;
  phyConf = nullptr;
  PhyIntCellBASE cell;
  cell.cellT = PhyCellType(interiorT, false);
  cell.numFacetIntBase = 2;
  EXPECT_FALSE(cell.usesLocalFrame());
  phyConf = current;
}

// The weight factor by measure type reads the point's interface: its measure factor, the time
// entry of its first facet form and its absolute value; measure1 and unknown types stop.
TEST_F(FacetFormsTest, QuadWeightFunctionByMeasureType) {
  run.use(1);
  ptCoords p;
  p.gpi.own(std::make_unique<PhyGeomInterface>());
  PhyGeomInterface& gpi = *p.gpi.get();
  gpi.omega2Alpha = 2.5;
  gpi.resizeFacets(1, 1);
  VECTOR normal(2);
  normal = 0.6, -0.8;
  runCoordManager().splitFacetForm(normal, gpi.facet_dForms[0]);
  EXPECT_DOUBLE_EQ(quadWeightFunction(p, Omega), 2.5);
  EXPECT_DOUBLE_EQ(quadWeightFunction(p, sdt), -0.8);
  EXPECT_DOUBLE_EQ(quadWeightFunction(p, abs_sdt), 0.8);
  EXPECT_EQ(qbtest::stopMessageOf([&] { quadWeightFunction(p, measure1); }),
            "This option should not even be called the way bool getQuadPointsWeightFunctions is "
            "set in PhyGeomInterface\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { quadWeightFunction(p, intT1); }), "unknown intType!\n");
}

// The coordinate manager splits a normal into the parts of the run: whole, space and time.
TEST_F(FacetFormsTest, SplitFacetFormByTheRunsParts) {
  run.use(2);
  PhyFacetForm form;
  VECTOR normal(3);
  normal = 1.0, 2.0, 3.0;
  runCoordManager().splitFacetForm(normal, form);
  EXPECT_EQ(values(form.sdxAll), (std::vector<double>{1.0, 2.0, 3.0}));
  ASSERT_EQ(form.sdxi.size(), 2u);
  EXPECT_EQ(values(form.sdxi[0]), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(values(form.sdxi[1]), std::vector<double>{3.0});
  normal(0) = 7.0;
  EXPECT_EQ(form.sdxAll(0), 1.0); // a copy, not a view of the caller's array
}

// Two perfect matches whose space normals differ: the second element's facet is not quite the
// cell (a vertex moved by 2e-4 in time), close enough for the area check but not for sdxn.
TEST_F(FacetFormsTest, InconsistentSdxnOfTwoPerfectMatchesStops) {
  run.use(1);
  TwoElements pair({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1.0002}}, {{0, 1, 2}, {1, 3, 4}}, {1, 2},
                   {1, 4});
  PhyIntCellBASE cell;
  linkCell(cell, pair.shared, interiorT, pair.both(), true);
  EXPECT_EQ(qbtest::stopMessageOf([&] { cell.setupCellGeomInterface(); }),
            "sdxn computed from two sides of the interface are not consistent\n");
}

// With the run's local-frame switch the cell's own coordinate builds its local-frame instance
// (the material evaluator of its elements): rotated copies as usesLocalFrame says, with the
// interface's frame as rotation. Without the switch it builds none.
TEST_F(FacetFormsTest, CellLocalFrameInstance) {
  const MatchedPair& c = kMatchedPairs[1];
  qbtest::TestHolder holder;
  qbtest::fillFakeMaterialDatabase(holder);
  config->subConfig4MatDB = {&holder};
  config->ownsSubConfig4MatDB = {false};
  for (bool runSwitch : {false, true}) {
    for (bool facetValue : {false, true}) {
      const std::string what = "switch " + std::to_string(runSwitch) + " value " +
                               std::to_string(facetValue);
      config->localFrameSwitch = runSwitch;
      config->facetLocalFrame = facetValue;
      run.use(c.spaceDim);
      TwoElements pair(c);
      pair.eA->subConfigs = {0};
      pair.eB->subConfigs = {0};
      PhyIntCellBASE cell;
      linkCell(cell, pair.shared, interiorT, pair.both(), true);
      cell.setupCellGeomInterface();
      const PhyGeomInterface* gpi = cell.cellCrds->gpi.get();
      const PhyMatPtEvaluator* instance = cell.cellCrds->materialInstance.get();
      if (!runSwitch) {
        EXPECT_EQ(instance, nullptr) << what;
        continue;
      }
      ASSERT_NE(instance, nullptr) << what;
      EXPECT_EQ(cell.cellCrds->materialInstance.ownedFlag(), 1) << what;
      EXPECT_EQ(instance->withRotatedCopy, facetValue) << what;
      ASSERT_EQ(instance->rotation, &gpi->localCoordRotation) << what;
      ASSERT_EQ(gpi->localCoordRotation.extent(0), static_cast<int>(gpi->localCoordBasis.size()));
      for (std::size_t r = 0; r < gpi->localCoordBasis.size(); ++r)
        for (std::size_t j = 0; j < gpi->localCoordBasis[r].size(); ++j)
          EXPECT_EQ(gpi->localCoordRotation(static_cast<int>(r))(static_cast<int>(j)),
                    gpi->localCoordBasis[r][j])
              << what;
    }
  }
}

namespace {

// Every value of an interface that a reader can reach, flattened in a fixed order (sizes before
// the entries they count), so that two interfaces compare bit for bit.
std::vector<double> interfaceValues(const PhyGeomInterface& g) {
  std::vector<double> v;
  auto add = [&v](double x) { v.push_back(x); };
  auto addArray = [&](const VECTOR& a) {
    add(a.extent(0));
    for (int i = 0; i < a.extent(0); ++i) add(a(a.lbound(0) + i));
  };
  add(g.localCoordSameAsGlobal);
  add(g.hasLocalCoord);
  add(g.omega2Alpha);
  add(static_cast<double>(g.facet_perfectMatch2IntCell.size()));
  for (bool b : g.facet_perfectMatch2IntCell) add(b);
  add(static_cast<double>(g.facet_scaleFromFacet2IntCellsdx.size()));
  for (double x : g.facet_scaleFromFacet2IntCellsdx) add(x);
  add(static_cast<double>(g.facet_dForms.size()));
  for (const PhyFacetForm& form : g.facet_dForms) {
    addArray(form.sdxAll);
    add(form.sdxAll_mag);
    add(static_cast<double>(form.sdxi.size()));
    for (const VECTOR& part : form.sdxi) addArray(part);
    add(static_cast<double>(form.sdxi_mag.size()));
    for (double x : form.sdxi_mag) add(x);
    add(form.localSide);
  }
  add(static_cast<double>(g.picFInfo.flags.size()));
  for (int f : g.picFInfo.flags) add(f);
  add(g.picFInfo.index);
  add(static_cast<double>(g.localCoordBasis.size()));
  for (const std::vector<double>& row : g.localCoordBasis) {
    add(static_cast<double>(row.size()));
    for (double x : row) add(x);
  }
  add(g.localCoordRotation.extent(0));
  for (int r = 0; r < g.localCoordRotation.extent(0); ++r) addArray(g.localCoordRotation(r));
  return v;
}

// Three cells on the shared facet of the 2+1-D pair, whose interfaces differ in every part that
// a set-up may leave untouched: an interior cell with a local frame (two forms, sides +1 and -1),
// an inflow cell with two cofacets (one form, the second slot as a new interface has it, no frame)
// and an interior cell whose second element is of a lower dimension (two forms, no frame).
enum class FacetCellKind { interiorFramed, inflowTwoCofacets, interiorWithoutFrame };

struct FacetCellCase {
  explicit FacetCellCase(FacetCellKind kind) : pair(kMatchedPairs[1]) {
    if (kind == FacetCellKind::interiorWithoutFrame) pair.eB->dimension = 2;
    linkCell(cell, pair.shared, kind == FacetCellKind::inflowTwoCofacets ? inflowT : interiorT,
             pair.both(), true);
  }
  TwoElements pair;
  PhyIntCellBASE cell;
};

} // namespace

// A cell whose point goes to the run's pool leaves its geometry interface there, and the next
// cell that builds one takes it: whatever the first cell's layout, the second cell's interface
// then equals, bit for bit, the one it gets with nothing parked.
TEST_F(FacetFormsTest, AnInterfaceFromThePoolReadsAsANewOne) {
  const FacetCellKind kinds[] = {FacetCellKind::interiorFramed, FacetCellKind::inflowTwoCofacets,
                                 FacetCellKind::interiorWithoutFrame};
  run.use(kMatchedPairs[1].spaceDim);
  IntCellStoragePool& pool = intCellStoragePool();
  for (FacetCellKind first : kinds) {
    for (FacetCellKind second : kinds) {
      if (first == second) continue;
      const std::string what =
          "kinds " + std::to_string(static_cast<int>(first)) + " then " +
          std::to_string(static_cast<int>(second));
      pool.clear();
      std::vector<double> fresh;
      {
        FacetCellCase alone(second);
        alone.cell.setupCellGeomInterface();
        fresh = interfaceValues(*alone.cell.cellCrds->gpi.get());
      }
      pool.clear();
      FacetCellCase before(first);
      before.cell.setupCellGeomInterface();
      const PhyGeomInterface* kept = before.cell.cellCrds->gpi.get();
      ASSERT_NE(kept, nullptr) << what;
      EXPECT_NE(interfaceValues(*kept), fresh) << what;
      pool.parkCellPoint(before.cell);
      EXPECT_EQ(pool.parkedGeomInterfaces(), 1u) << what;

      FacetCellCase after(second);
      after.cell.setupCellGeomInterface();
      ASSERT_EQ(after.cell.cellCrds->gpi.get(), kept) << what;
      EXPECT_EQ(after.cell.cellCrds->gpi.ownedFlag(), 1) << what;
      EXPECT_EQ(pool.parkedGeomInterfaces(), 0u) << what;
      EXPECT_EQ(interfaceValues(*kept), fresh) << what;
    }
  }
  // A disabled pool keeps none: the interface goes with the point's reset.
  pool.clear();
  pool.setEnabled(false);
  FacetCellCase gone(FacetCellKind::interiorFramed);
  gone.cell.setupCellGeomInterface();
  pool.parkCellPoint(gone.cell);
  EXPECT_EQ(pool.parkedGeomInterfaces(), 0u);
  pool.setEnabled(true);
}

// An interior cell between two tetrahedra on the face x = 0 (normal along x), beside the pair on
// x + y + t = 1 that the framed facet cases use.
struct AlongX {
  TwoElements elements{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0.5, 0.5}},
                       {{0, 1, 2, 3}, {0, 2, 3, 4}},
                       {0, 2, 3},
                       {0, 2, 3}};
  PhyIntCellBASE cell;
  AlongX() { linkCell(cell, elements.shared, interiorT, elements.both(), true); }
};

// An interface set up again for a cell with another local frame rewrites its frame in place when
// no other array sees its rows, and gives the values a new interface gets; an interface whose rows
// a copy still shares takes new rows, and the copy keeps the old frame.
TEST_F(FacetFormsTest, AFrameIsRewrittenInPlaceOnlyWhereNoOneElseSeesIt) {
  run.use(2);
  AlongX along;
  PhyIntCellBASE& xCell = along.cell;
  IntCellStoragePool& pool = intCellStoragePool();
  pool.clear();
  xCell.setupCellGeomInterface();
  const std::vector<double> fresh = interfaceValues(*xCell.cellCrds->gpi.get());
  ASSERT_TRUE(xCell.cellCrds->gpi.get()->hasLocalCoord);

  FacetCellCase diagonal(FacetCellKind::interiorFramed);
  diagonal.cell.setupCellGeomInterface();
  PhyGeomInterface& gpi = *diagonal.cell.cellCrds->gpi.get();
  const std::vector<double> diagonalValues = interfaceValues(gpi);
  ASSERT_NE(diagonalValues, fresh);
  const double* row0 = gpi.localCoordRotation(0).data();
  xCell.setPointFacetForms(*xCell.cellCrds, gpi);
  EXPECT_EQ(gpi.localCoordRotation(0).data(), row0);
  EXPECT_EQ(interfaceValues(gpi), fresh);

  // A copy shares the rows: the next set-up leaves them to it.
  diagonal.cell.setPointFacetForms(*diagonal.cell.cellCrds, gpi);
  ASSERT_EQ(interfaceValues(gpi), diagonalValues);
  const PhyGeomInterface copy = gpi;
  xCell.setPointFacetForms(*xCell.cellCrds, gpi);
  EXPECT_EQ(interfaceValues(gpi), fresh);
  EXPECT_EQ(interfaceValues(copy), diagonalValues);
  pool.clear();
}

// A cell without a local frame leaves the interface as a new one reads (no basis, no rotation),
// and a cell with a frame set up next on that interface writes its frame into the rows of the one
// before, allocating nothing, with the values a new interface gets. A copy made in between shares
// those rows: each interface then ends with its own frame.
TEST_F(FacetFormsTest, AFrameDroppedForACellWithoutOneIsTakenBackInPlace) {
  run.use(2);
  AlongX along;
  PhyIntCellBASE& xCell = along.cell;
  IntCellStoragePool& pool = intCellStoragePool();
  pool.clear();
  xCell.setupCellGeomInterface();
  const std::vector<double> xFresh = interfaceValues(*xCell.cellCrds->gpi.get());
  FacetCellCase inflow(FacetCellKind::inflowTwoCofacets);
  inflow.cell.setupCellGeomInterface();
  const std::vector<double> inflowFresh = interfaceValues(*inflow.cell.cellCrds->gpi.get());
  ASSERT_FALSE(inflow.cell.cellCrds->gpi.get()->hasLocalCoord);

  FacetCellCase diagonal(FacetCellKind::interiorFramed);
  diagonal.cell.setupCellGeomInterface();
  PhyGeomInterface& gpi = *diagonal.cell.cellCrds->gpi.get();
  const std::vector<double> diagonalValues = interfaceValues(gpi);
  const double* row0 = gpi.localCoordRotation(0).data();
  const double* basis0 = gpi.localCoordBasis.at(0).data();

  inflow.cell.setPointFacetForms(*inflow.cell.cellCrds, gpi);
  EXPECT_EQ(interfaceValues(gpi), inflowFresh);
  EXPECT_TRUE(gpi.localCoordBasis.empty());
  EXPECT_EQ(gpi.localCoordRotation.extent(0), 0);
  std::uint64_t made = 0;
  {
    const qbtest::AllocationWatch watch;
    xCell.setPointFacetForms(*xCell.cellCrds, gpi);
    made = watch.count();
  }
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(gpi.localCoordRotation(0).data(), row0);
  EXPECT_EQ(gpi.localCoordBasis.at(0).data(), basis0);
  EXPECT_EQ(interfaceValues(gpi), xFresh);

  inflow.cell.setPointFacetForms(*inflow.cell.cellCrds, gpi);
  PhyGeomInterface copy = gpi;
  EXPECT_EQ(interfaceValues(copy), inflowFresh);
  xCell.setPointFacetForms(*xCell.cellCrds, copy);
  diagonal.cell.setPointFacetForms(*diagonal.cell.cellCrds, gpi);
  EXPECT_EQ(interfaceValues(copy), xFresh);
  EXPECT_EQ(interfaceValues(gpi), diagonalValues);
  pool.clear();
}

// An interface that first served a boundary cell (one facet link, a local frame) serves an
// interior cell of two links next without allocating: its lists have room for the second link
// from the start, the second form comes from the run's pool and the frame rows are rewritten. It
// then reads as the interior cell's own interface, and going back to the boundary cell gives the
// boundary cell's values again.
TEST_F(FacetFormsTest, AnInterfaceGrowsFromOneFacetLinkToTwoWithoutAllocating) {
  run.use(2);
  IntCellStoragePool& pool = intCellStoragePool();
  pool.clear();
  FacetCellCase interior(FacetCellKind::interiorFramed);
  interior.cell.setupCellGeomInterface();
  const std::vector<double> interiorFresh = interfaceValues(*interior.cell.cellCrds->gpi.get());
  ASSERT_EQ(interior.cell.cellCrds->gpi.get()->facet_dForms.size(), 2u);

  TwoElements pair(kMatchedPairs[1]);
  PhyIntCellBASE boundary;
  linkCell(boundary, pair.shared, boundaryT, {pair.eA.get()}, true);
  boundary.setupCellGeomInterface();
  const std::vector<double> boundaryFresh = interfaceValues(*boundary.cellCrds->gpi.get());
  ASSERT_TRUE(boundary.cellCrds->gpi.get()->hasLocalCoord);
  ASSERT_NE(boundaryFresh, interiorFresh);

  PhyGeomInterface gpi;
  boundary.setPointFacetForms(*boundary.cellCrds, gpi);
  ASSERT_EQ(interfaceValues(gpi), boundaryFresh);

  // A form that an interface of another cell no longer needs waits in the pool.
  FacetCellCase other(FacetCellKind::interiorFramed);
  other.cell.setupCellGeomInterface();
  pool.parkFacetForm(other.cell.cellCrds->gpi.get()->facet_dForms[1]);
  ASSERT_EQ(pool.parkedFacetForms(), 1u);
  std::uint64_t made = 0;
  {
    const qbtest::AllocationWatch watch;
    interior.cell.setPointFacetForms(*interior.cell.cellCrds, gpi);
    made = watch.count();
  }
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(pool.parkedFacetForms(), 0u);
  EXPECT_EQ(interfaceValues(gpi), interiorFresh);
  boundary.setPointFacetForms(*boundary.cellCrds, gpi);
  EXPECT_EQ(interfaceValues(gpi), boundaryFresh);
  EXPECT_EQ(pool.parkedFacetForms(), 1u);
  pool.clear();
}
