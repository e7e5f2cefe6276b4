// Post-processing simplices on the test physics: levels, ids and vertex records, geometry records,
// subdivision under selections, evaluation output, and integration against closed forms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "config/simplexprocessconfig.h"
#include "mesh/sdgpatch.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyinnerproductprojection.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phyelement.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/quadraturetables.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/phynorms.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "postprocess/phypostprocess.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// The reference values of the test double at a point (x, t): 1, x t and x^2 t.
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
    values.push_back(qbtest::scalarOf(x * x * t));
    return 3;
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

// The integral of a quadratic over a triangle: the area times the mean of its values at the
// edge midpoints (exact for degree 2).
double triangleQuadratic(const std::vector<std::vector<double>>& v,
                         double (*f)(double, double)) {
  const double area = 0.5 * std::fabs((v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) -
                                      (v[2][0] - v[0][0]) * (v[1][1] - v[0][1]));
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const auto& a = v[static_cast<std::size_t>(i)];
    const auto& b = v[static_cast<std::size_t>((i + 1) % 3)];
    sum += f(0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]));
  }
  return area * sum / 3.0;
}
double one(double, double) { return 1.0; }
double xt(double x, double t) { return x * t; }

// The written bounds, as the run configuration would widen them.
std::vector<double> gLow, gHigh;
void recordBounds(int direction, double value) {
  const std::size_t d = static_cast<std::size_t>(direction);
  gLow[d] = std::min(gLow[d], value);
  gHigh[d] = std::max(gHigh[d], value);
}

// The triangle (x, t) = (0, 0), (0.7, 0), (0, 0.3).
constexpr double kCorners[3][2] = {{0.0, 0.0}, {0.7, 0.0}, {0.0, 0.3}};

// The triangle as one element with its interior integration cell and its three facet cells
// (facet 0 outflow, 1 boundary with descriptor 7, 2 initial).
class TriangleElement : public ::testing::Test {
protected:
  TriangleElement() : patch(1, qbtest::PhysicsComplex::triangleAt(kCorners), 1) {
    PhyElementBase& e = patch.element(0);
    interior = patch.interiorCell(0);
    interior->desc = qbtest::descriptorOf(1);
    // The cell's measure ratio, as the run's geometry set-up gives it: |det J| = 0.7 * 0.3.
    interior->cellCrds->gpi.get()->omega2Alpha = 0.21;
    e.interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    for (phyCell_t ct : {inflowT, outflowT, boundaryT}) {
      std::unique_ptr<PhyIntCellBASE> cell = patch.facetCell(0, ct);
      cell->desc = qbtest::descriptorOf(ct == boundaryT ? 7 : 1);
      facet(ct).facetIntCellsBase[0].pintCPtr = cell.get();
      facetCells.push_back(std::move(cell));
    }
  }
  PhyElementBaseFacet& facet(phyCell_t ct) {
    return *patch.element(0).facetCellsBase[static_cast<std::size_t>(patch.facetOfKind(0, ct))];
  }
  PhyElementBaseInterior& interiorCell() { return *patch.element(0).interiorCellsBase[0]; }

  Registration registration;
  qbtest::CellPatch patch;
  // After the run, which installs its own (empty) tables.
  qbtest::RunQuadratureTables tables{6, 8, 6};
  std::unique_ptr<PhyIntCellBASE> interior;
  std::vector<std::unique_ptr<PhyIntCellBASE>> facetCells;
};

// A level-3 simplex inside the triangle's interior cell with its own vertices.
// The allocations of a warm integration per point: none (the sums keep storage of their own and
// the norm table of a point comes from the thread's kept tensors); and one per simplex. A
// request, flag record and point holder made per simplex would add about 28.
constexpr std::uint64_t kNormPointAllocations = 0;
constexpr std::uint64_t kSimplexAllocations = 1;

PhySimplex pieceOf(PhyElementBase& e, PhyIntCellBASE* cell,
                   const std::vector<std::vector<double>>& vertices) {
  PhySimplex s;
  s.level = simSubSimplexL;
  s.pe = &e;
  s.pei = e.interiorCellsBase[0];
  s.intCells = {cell};
  s.numIntCells = 1;
  s.setVertexCoordinates(vertices);
  return s;
}

// The whole of an element over the given interior cells of its first interior.
PhySimplex elementOf(PhyElementBase& e, std::vector<PhyIntCellBASE*> cells) {
  PhySimplex s;
  s.level = simElementPartL;
  s.pe = &e;
  s.pei = e.interiorCellsBase[0];
  s.numIntCells = static_cast<int>(cells.size());
  s.intCells = std::move(cells);
  return s;
}

// The triangle as one element of the plain test physics (its exact values are those of the
// installed norm evaluation), read in one space dimension as a run of this mesh reads it, with its
// interior cell installed; and the flags of a norm table of the computed solution and the test
// integrands only.
struct NormTriangle {
  explicit NormTriangle(int order)
      : patch(1, qbtest::PhysicsComplex::triangleAt(kCorners), order) {
    if (!patch.ok) return;
    patch.run.sub(0).phyExactRefSlnsMode = 1;
    patch.run.config().coordMng.spaceDimMin = 1;
    patch.run.config().coordMng.spaceDimMax = 1;
    interior = patch.interiorCell(0);
    interior->desc = qbtest::descriptorOf(1);
    interior->cellCrds->gpi.get()->omega2Alpha = 0.21;
    element().interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = interior.get();
    flags.pType = 1;
    flags.computeExact = false;
    flags.computeErrors = false;
    flags.computeFEM2Reference = false;
    flags.computeExact2Reference = false;
    flags.compute_q = false;
    flags.setComparisonNames(1, 0, -1, {});
  }
  PhyElementBase& element() { return patch.element(0); }

  struct FreshProcess {
    FreshProcess() { resetProcessState(); }
  } fresh;
  qbtest::ScopedScalarPhysics scoped;
  struct NormEvaluation {
    NormEvaluation() {
      installPpComputeFlagHandlers();
      fillComputeIntegrandTable();
      installNormValueEvaluator();
    }
  } evaluation;
  qbtest::CellPatch patch;
  qbtest::RunQuadratureTables tables{6, 8, 6};
  std::unique_ptr<PhyIntCellBASE> interior;
  ppComputeFlag flags;
};

}  // namespace

TEST(PostProcessingSimplex, IdsCopiesAndVertexRecords) {
  resetProcessState();
  PhySimplex a, b;
  EXPECT_EQ(a.id, 0);
  EXPECT_EQ(b.id, 1);
  EXPECT_EQ(a.level, simNotDefinedL);
  EXPECT_EQ(a.dim, 0);
  for (int i = 0; i < 3; ++i) a.gSimplex<gCrdRef>::addVertex(gCrdRef());
  a.dim = 2;
  const PhySimplex copy(a);
  EXPECT_EQ(copy.id, a.id);
  PhySimplex c;
  EXPECT_EQ(c.id, 2);
  // The copy's records are new ones; the source's die with it.
  std::vector<std::weak_ptr<gCrdRecord>> sourceRecords;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(copy.vertices[i].get(), a.vertices[i].get());
    EXPECT_EQ(copy.vertices[i].useCount(), 1);
    sourceRecords.push_back(a.vertices[i].watch());
  }
  // A cofacet's facet 2 shares vertices 0, 1 and 3.
  PhySimplex tet;
  for (int i = 0; i < 4; ++i) tet.gSimplex<gCrdRef>::addVertex(gCrdRef());
  tet.dim = 3;
  PhySimplex face;
  face.dim = 2;
  face.vertices.resize(3);
  ASSERT_TRUE(face.setVerticesFromCofacetSimplex(tet, 2));
  EXPECT_EQ(face.vertices[0].get(), tet.vertices[0].get());
  EXPECT_EQ(face.vertices[1].get(), tet.vertices[1].get());
  EXPECT_EQ(face.vertices[2].get(), tet.vertices[3].get());
  EXPECT_EQ(tet.vertices[3].useCount(), 2);
  EXPECT_EQ(tet.vertices[2].useCount(), 1);
  // A simplex whose vertex count differs from its dimension refuses.
  PhySimplex wrong;
  wrong.dim = 2;
  EXPECT_FALSE(wrong.setVerticesFromCofacetSimplex(tet, 0));
  // The records of a destroyed simplex go with it unless shared.
  {
    PhySimplex gone(std::move(a));
  }
  for (const auto& r : sourceRecords) EXPECT_TRUE(r.expired());
  const std::weak_ptr<gCrdRecord> shared = tet.vertices[3].watch();
  tet = PhySimplex();
  EXPECT_FALSE(shared.expired());
  face = PhySimplex();
  EXPECT_TRUE(shared.expired());
}

TEST_F(TriangleElement, InteriorSimplexCarriesFacetData) {
  PhySimplex s;
  s.setFromInterior(&interiorCell());
  EXPECT_EQ(s.level, simElementPartL);
  EXPECT_EQ(s.dim, 2);
  EXPECT_EQ(s.getNumVertices(), 3);
  ASSERT_EQ(s.vertices.size(), 3u);
  EXPECT_EQ(s.typeCode, interiorWIniT);
  EXPECT_EQ(s.pe, &patch.element(0));
  EXPECT_EQ(s.numIntCells, 1);
  EXPECT_EQ(s.intCells, (std::vector<PhyIntCellBASE*>{interior.get()}));
  ASSERT_EQ(s.numFacets, 3);
  EXPECT_EQ(s.facetTypes, (std::vector<int>{outflowWIniT, boundaryWIniT, initialWIniT}));
  std::vector<int> flags;
  for (const auto& d : s.facetDescriptors) flags.push_back(d.at(0).getFlag());
  EXPECT_EQ(flags, (std::vector<int>{-3, 7, -2}));
  std::vector<std::vector<double>> coords;
  ASSERT_TRUE(s.getVertexCoordinates(coords));
  EXPECT_EQ(coords, (std::vector<std::vector<double>>{{0, 0}, {0.7, 0}, {0, 0.3}}));
  for (const gCrdRef& v : s.vertices) EXPECT_EQ(v->cell, interior.get());

  QB_EXPECT_FATAL(s.setFromInterior(&interiorCell()), "(level != simNotDefinedL)\n");
}

TEST_F(TriangleElement, LevelsThatCannotGiveVerticesStop) {
  PhySimplex element;
  element.level = simElementL;
  element.pe = &patch.element(0);
  std::vector<PhyIntCellBASE*> cells;
  EXPECT_EQ(element.getIntCells(cells), 1);
  QB_EXPECT_FATAL(element.setVertexCoordinates({{0, 0}, {1, 0}, {0, 1}}),
                  "this function cannot be called for an element because it may not be a "
                  "simplex; (if one interior for the element we can still fix this error\n");
  PhySimplex onFacet;
  onFacet.level = simElementPartL;
  onFacet.pef = &facet(boundaryT);
  QB_EXPECT_FATAL(onFacet.getIntCells(cells), "(pef != NULL)\n");
  QB_EXPECT_FATAL(onFacet.setVertexCoordinates({{0, 0}, {0, 1}}), "(pef != NULL)\n");
  PhySimplex sub;
  sub.level = simSubSimplexL;
  QB_EXPECT_FATAL(sub.getIntCells(cells),
                  "intCells should be get this point, int Cell should be set inside the "
                  "functions that set this level\n");
  PhySimplex odd;
  odd.level = 7;
  QB_EXPECT_FATAL(odd.getIntCells(cells), "unknown level\n");
  // A level-3 piece whose coordinates cannot be gathered has no geometry to integrate over.
  PhySimplex bare;
  bare.level = simSubSimplexL;
  bare.dim = 2;
  bare.intCells = {interior.get()};
  bare.numIntCells = 1;
  PhyPostProcessFields fields(bare.intCells, intSFreePostProcess, 0);
  std::vector<vTensor<double>> out;
  QB_EXPECT_FATAL(bare.integrate(fields, out, 2, Omega, 0), "cannot compute geomProp!\n");
}

TEST_F(TriangleElement, GeometryFromCofacetByLevel) {
  PhySimplex part;
  part.setFromInterior(&interiorCell());
  PhySimplex fromPart;
  fromPart.setGeometryFromCofacet(part, 1, 0, true, true);
  EXPECT_EQ(fromPart.pe, part.pe);
  EXPECT_EQ(fromPart.level, simNotDefinedL);
  EXPECT_TRUE(fromPart.vertices.empty());
  EXPECT_EQ(fromPart.geomProp, nullptr);

  std::vector<PhySimplex> pieces;
  ASSERT_EQ(splitInterior(&interiorCell(), pieces, SimplexSelection(), false, true, false), 1);
  PhySimplex& cofacet = pieces[0];
  struct Case {
    int facet;
    bool take;
    int descFlag;
    int typeCode;
  } cases[] = {{1, true, 7, boundaryWIniT}, {-1, true, 1, interiorWIniT}, {2, false, -2,
                                                                            initialWIniT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.facet);
    PhySimplex s;
    QB_EXPECT_FATAL(s.setGeometryFromCofacet(cofacet, 1, c.facet, c.take, false), "(sz == 0)\n");
    s.vertices.resize(c.facet < 0 ? 3 : 2);
    s.setGeometryFromCofacet(cofacet, 1, c.facet, c.take, c.take);
    EXPECT_EQ(s.level, simSubSimplexL);
    EXPECT_EQ(s.dim, c.facet < 0 ? 2 : 1);
    EXPECT_EQ(s.numFacets, 0);
    EXPECT_EQ(s.interiorDescriptors.at(0).getFlag(), c.descFlag);
    EXPECT_EQ(s.typeCode, c.typeCode);
    EXPECT_EQ(s.intCells, cofacet.intCells);
    if (c.take) {
      // Facet 1 lies opposite vertex 1: vertices 0 and 2, shared.
      EXPECT_EQ(s.vertices[0].get(), cofacet.vertices[0].get());
      EXPECT_EQ(s.vertices.back().get(), cofacet.vertices[2].get());
      ASSERT_NE(s.geomProp, nullptr);
      EXPECT_NEAR(s.geomProp->omega2Alpha, c.facet < 0 ? 0.21 : 0.3, 1e-15);
    }
  }
}

// The record of one, two and three space dimensions: three space columns, the time and the
// opposite facet's flag; 17 digits read back exactly; the whole 64-bit patch id; the bounds.
TEST_F(TriangleElement, GeometryRecordReadsBackExactly) {
  newMesh::SDGPatch meshPatch;
  meshPatch.id = (std::int64_t{1} << 33) + 5;
  patch.patch.meshPatch = &meshPatch;
  PhySimplex s;
  s.setFromInterior(&interiorCell());
  gLow.assign(4, 1e300);
  gHigh.assign(4, -1e300);
  setRunBoundsWidener(&recordBounds);
  std::ostringstream out;
  out.precision(3);
  s.printGeometry(out);
  setRunBoundsWidener(nullptr);
  patch.patch.meshPatch = nullptr;
  EXPECT_EQ(out.precision(), 3);
  std::istringstream in(out.str());
  std::int64_t id = 0;
  int dim = 0, flag = 0;
  in >> id >> dim >> flag;
  EXPECT_EQ(id, (std::int64_t{1} << 33) + 5);
  EXPECT_EQ(dim, 2);
  EXPECT_EQ(flag, 1);
  const double expected[3][4] = {{0, 0, 0, 0}, {0.7, 0, 0, 0}, {0, 0, 0, 0.3}};
  const int facetFlags[3] = {-3, 7, -2};
  for (int i = 0; i < 3; ++i) {
    double x[4];
    int f = 0;
    in >> x[0] >> x[1] >> x[2] >> x[3] >> f;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(x[k], expected[i][k]) << i << " " << k;
    EXPECT_EQ(f, facetFlags[i]);
  }
  std::string rest;
  EXPECT_FALSE(in >> rest);
  EXPECT_EQ(gLow, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(gHigh, (std::vector<double>{0.7, 0, 0, 0.3}));
  // A simplex without facet data writes 0 for every facet.
  std::vector<PhySimplex> pieces;
  splitFacet(&facet(boundaryT), pieces, SimplexSelection(), false, true, false);
  ASSERT_EQ(pieces.size(), 1u);
  std::ostringstream facetOut;
  pieces[0].printGeometry(facetOut);
  EXPECT_EQ(facetOut.str(), "0\t1\t7\n0\t0\t0\t0.29999999999999999\t0\n0\t0\t0\t0\t0\n");
}

// Two and three space dimensions: (x, y, t) pads z with 0; (x, y, z, t) writes all four.
TEST(PostProcessingSimplexRecord, PaddedColumns) {
  const struct {
    int spaceDim;
    std::vector<std::vector<double>> vertices;
    std::string text;
  } cases[] = {
      {2, {{0.1, 0.2, 0.3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       "0\t3\t0\n0.10000000000000001\t0.20000000000000001\t0\t0.29999999999999999\t0\n"
       "1\t0\t0\t0\t0\n0\t1\t0\t0\t0\n0\t0\t0\t1\t0\n"},
      {3, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1.0 / 3.0}},
       "0\t4\t0\n0\t0\t0\t0\t0\n1\t0\t0\t0\t0\n0\t1\t0\t0\t0\n0\t0\t1\t0\t0\n"
       "0\t0\t0\t0.33333333333333331\t0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spaceDim);
    resetProcessState();
    qbtest::ElementRun run(c.spaceDim);
    PhySimplex s;
    for (const auto& x : c.vertices) {
      gCrdRef v;
      v->crd.setCartesianCrd(x);
      s.gSimplex<gCrdRef>::addVertex(v);
    }
    s.dim = static_cast<int>(c.vertices.size()) - 1;
    std::ostringstream out;
    s.printGeometry(out);
    EXPECT_EQ(out.str(), c.text);
  }
}

// The element-cell output writes the same record: the whole patch id, 17 digits.
TEST_F(TriangleElement, ElementCellRecordIsTheSameRecord) {
  newMesh::SDGPatch meshPatch;
  meshPatch.id = (std::int64_t{1} << 32) + 1;
  patch.patch.meshPatch = &meshPatch;
  std::ostringstream cell;
  interiorCell().writeSimplex(cell, 0);
  PhySimplex s;
  s.setFromInterior(&interiorCell());
  std::ostringstream simplex;
  s.printGeometry(simplex);
  patch.patch.meshPatch = nullptr;
  EXPECT_EQ(cell.str().substr(0, cell.str().find('\n')), "4294967297\t2\t1");
  EXPECT_NE(cell.str().find("0.29999999999999999"), std::string::npos);
}

TEST_F(TriangleElement, SelectionCriteria) {
  PhySimplex s;
  s.setFromInterior(&interiorCell());
  GPDescriptor one = qbtest::descriptorOf(1), two = qbtest::descriptorOf(2);
  const int physics = patch.element(0).descProp.physicsTypes.at(0);
  struct Case {
    const char* name;
    onOffT all, typeFlag, phyFlag, descFlag;
    std::vector<int> types, phys;
    std::vector<GPDescriptor> descs;
    bool accepted;
  } cases[] = {
      {"all on", oo_on, oo_partial, oo_partial, oo_partial, {}, {}, {}, true},
      {"all off", oo_off, oo_on, oo_on, oo_on, {interiorWIniT}, {physics}, {one}, false},
      {"partial, criteria on", oo_partial, oo_on, oo_on, oo_on, {}, {}, {}, true},
      {"partial, criteria off", oo_partial, oo_off, oo_off, oo_off, {}, {}, {}, true},
      {"kind first", oo_partial, oo_partial, oo_on, oo_on, {interiorWIniT, boundaryWIniT}, {}, {},
       true},
      {"kind later", oo_partial, oo_partial, oo_on, oo_on, {boundaryWIniT, interiorWIniT}, {}, {},
       true},
      {"kind missing", oo_partial, oo_partial, oo_on, oo_on, {boundaryWIniT}, {}, {}, false},
      {"physics", oo_partial, oo_on, oo_partial, oo_on, {}, {physics + 1, physics}, {}, true},
      {"other physics", oo_partial, oo_on, oo_partial, oo_on, {}, {physics + 1}, {}, false},
      {"descriptor", oo_partial, oo_on, oo_on, oo_partial, {}, {}, {two, one}, true},
      {"other descriptor", oo_partial, oo_on, oo_on, oo_partial, {}, {}, {two}, false},
      {"every criterion", oo_partial, oo_partial, oo_partial, oo_partial, {interiorWIniT},
       {physics}, {one}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimplexSelection sel;
    sel.all = c.all;
    sel.typeFlag = c.typeFlag;
    sel.phyFlag = c.phyFlag;
    sel.descFlag = c.descFlag;
    sel.typeVal = c.types;
    sel.phyVal = c.phys;
    sel.descVal = c.descs;
    EXPECT_EQ(sel.accepts(s), c.accepted);
  }
  SimplexSelection sel;
  sel.typeFlag = oo_partial;
  sel.typeVal = {interiorWIniT};
  sel.typeNum = 1;
  std::ostringstream text;
  text << sel;
  EXPECT_EQ(text.str(), "all\ton\nphyFlag\ton\tphyNum\t0\nphyVal\n\nsz\t0\n\n"
                        "descFlag\ton\tdescNum\t0\ndescVal\n\nsz\t0\n\n"
                        "typeFlag\tpartial\ttypeNum\t1\ntypeVal\n\nsz\t1\nintr\n\n");
}

TEST_F(TriangleElement, SubdivisionPieces) {
  PhySimplex2PhySimplexDivide divide(false, false, true);
  PhySimplex element;
  element.level = simElementL;
  element.pe = &patch.element(0);
  std::vector<PhySimplex> parts;
  ASSERT_EQ(divide.apply({}, 0, 0, element, parts), 1);
  EXPECT_EQ(parts[0].level, simElementPartL);
  EXPECT_EQ(parts[0].pei, &interiorCell());
  // An element without extrusion directions is skipped when those elements are not taken.
  PhySimplex2PhySimplexDivide onlyB2t(false, true, false);
  std::vector<PhySimplex> none;
  EXPECT_EQ(onlyB2t.apply({}, 0, 0, element, none), 0);
  EXPECT_TRUE(none.empty());

  // The interior piece: three vertices in the cell, three facet entries; nothing without the
  // split flag; the facet piece: two vertices, no facet data.
  std::vector<PhySimplex> pieces;
  ASSERT_EQ(divide.apply({}, 0, 0, parts[0], pieces), 1);
  const PhySimplex& p = pieces[0];
  EXPECT_EQ(p.level, simSubSimplexL);
  EXPECT_EQ(p.dim, 2);
  EXPECT_EQ(p.numFacets, 3);
  EXPECT_EQ(p.numIntCells, 1);
  EXPECT_EQ(p.vertices.size(), 3u);
  EXPECT_EQ(p.facetDescriptors.size(), 3u);
  EXPECT_EQ(p.facetTypes, (std::vector<int>{outflowWIniT, boundaryWIniT, initialWIniT}));
  EXPECT_EQ(p.interiorDescriptors.at(0).getFlag(), 1);
  EXPECT_EQ(onlyB2t.apply({}, 0, 0, parts[0], none), 0);

  PhySimplex onFacet;
  onFacet.level = simElementPartL;
  onFacet.pe = &patch.element(0);
  onFacet.pef = &facet(boundaryT);
  std::vector<PhySimplex> facetPieces;
  ASSERT_EQ(divide.apply({}, 0, 0, onFacet, facetPieces), 1);
  EXPECT_EQ(facetPieces[0].numFacets, 0);
  EXPECT_EQ(facetPieces[0].vertices.size(), 2u);
  EXPECT_EQ(facetPieces[0].typeCode, boundaryWIniT);
  // Only interior pieces: the boundary facet piece is dropped.
  divide.sel.all = oo_partial;
  divide.sel.typeFlag = oo_partial;
  divide.sel.typeVal = {interiorWIniT};
  facetPieces.clear();
  EXPECT_EQ(divide.apply({}, 0, 0, onFacet, facetPieces), 0);
  pieces.clear();
  EXPECT_EQ(divide.apply({}, 0, 0, parts[0], pieces), 1);

  QB_EXPECT_FATAL(divide.apply({}, 0, 0, pieces[0], none),
                  "this is exactly the part that shoud be updated once general simplex subdivion "
                  "based on function values and/or simplex size should be added.\n");
  PhySimplex both = onFacet;
  both.pei = &interiorCell();
  QB_EXPECT_FATAL(divide.apply({}, 0, 0, both, none),
                  "(pef != NULL), only pei should be set for PhyElementBaseInterior\n");
  PhySimplex neither;
  neither.level = simElementPartL;
  QB_EXPECT_FATAL(divide.apply({}, 0, 0, neither, none),
                  "(pef == NULL), pef should be set for PhyElementBaseFacet\n");
  PhySimplex fresh;
  QB_EXPECT_FATAL(divide.apply({}, 0, 0, fresh, none), "unknown level!\n");

  std::ostringstream text;
  divide.print(text);
  EXPECT_EQ(text.str().substr(0, text.str().find("sel\n") + 4), "PhySimplex2PhySimplexDivide\nsel\n");
  EXPECT_NE(text.str().find("\nonlyOperateCellsHavingFacetOnBoundary\t0\nsel_b2t\t0\nsel_No_b2t\t1\n"),
            std::string::npos);
}

// An element of two triangles, without and with extrusion directions, divided at its top level
// and then each interior into its pieces: the interiors follow the two extrusion flags and the
// selection, the pieces the flag for elements without extrusion directions.
TEST(PostProcessingSubdivision, ElementOfTwoInteriorsByExtrusionFlags) {
  Registration registration;
  initPhysicsDispatchTables();
  registerPhysicsCore();
  qbtest::ElementRun run(1, true);
  qbtest::PhysicsComplex mesh = qbtest::PhysicsComplex::twoTriangles();
  PhyPatch patch;
  PhyElementBase e;
  e.initFromCells(mesh.tops(), 0, naturalM);
  // The geometry set-up of the patch gives the element its dimension.
  e.setPatch(&patch);
  e.setupGeometry(&patch);
  ASSERT_EQ(e.numInteriorCellsBase, 2);
  // Each triangle's boundary edge gets an integration cell with its own descriptor: 7 on the
  // first triangle, 8 on the second.
  std::vector<std::unique_ptr<PhyIntCellBASE>> boundaryCells;
  for (PhyElementBaseFacet* facet : e.facetCellsBase) {
    if (facet->facetCellType.ct != boundaryT) continue;
    auto cell = std::make_unique<PhyIntCellBASE>();
    cell->desc = qbtest::descriptorOf(facet->eInteriorBase == e.interiorCellsBase[0] ? 7 : 8);
    facet->facetIntCellsBase.resize(1);
    facet->facetIntCellsBase[0].pintCPtr = cell.get();
    boundaryCells.push_back(std::move(cell));
  }
  ASSERT_EQ(boundaryCells.size(), 2u);
  // One integration cell per interior, on its triangle, with descriptors 3 and 4.
  std::vector<std::unique_ptr<PhyIntCellBASE>> interiorCells;
  for (int i = 0; i < 2; ++i) {
    PhyElementBaseInterior& interior = *e.interiorCellsBase[static_cast<std::size_t>(i)];
    auto cell = std::make_unique<PhyIntCellBASE>();
    cell->geomCellBase = interior.geomCell;
    cell->desc = qbtest::descriptorOf(3 + i);
    interior.interiorIntCellsBase.resize(1);
    interior.interiorIntCellsBase[0].pintCPtr = cell.get();
    interiorCells.push_back(std::move(cell));
  }
  // Per triangle, its facets as (kind, flag): the shared edge is inside the element (no group),
  // the first triangle has the inflow edge on t = 0 (no integration cell, so not the initial
  // kind), the second the outflow edge at the top.
  const std::vector<std::vector<std::pair<int, int>>> facetData = {
      {{nonInitialWIniT, -2}, {interiorWIniT, -4}, {boundaryWIniT, 7}},
      {{outflowWIniT, -3}, {interiorWIniT, -4}, {boundaryWIniT, 8}}};
  // The corners of the two triangles of the complex, in its vertex order.
  const std::vector<std::vector<std::vector<double>>> corners = {
      {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
  auto sorted = [](std::vector<std::vector<double>> v) {
    std::sort(v.begin(), v.end());
    return v;
  };

  struct Case {
    const char* name;
    std::vector<int> b2t;
    bool selB2t, selNoB2t;
    onOffT all;
    int expected;
  } cases[] = {
      {"plain, taken", {}, false, true, oo_on, 2},
      {"plain, both taken", {}, true, true, oo_on, 2},
      {"plain, only extruded taken", {}, true, false, oo_on, 0},
      {"plain, none taken", {}, false, false, oo_on, 0},
      {"plain, taken, selection off", {}, false, true, oo_off, 0},
      {"extruded, taken", {0}, true, false, oo_on, 2},
      {"extruded, both taken", {0}, true, true, oo_on, 2},
      {"extruded, only plain taken", {0}, false, true, oo_on, 0},
      {"extruded, taken, selection off", {0}, true, false, oo_off, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.geomPropBase.betaKeys = c.b2t;
    PhySimplex2PhySimplexDivide divide(false, c.selB2t, c.selNoB2t);
    divide.sel.all = c.all;
    PhySimplex element;
    element.level = simElementL;
    element.pe = &e;
    // What the list held before stays in front.
    std::vector<PhySimplex> out(1);
    ASSERT_EQ(divide.apply({}, 0, 0, element, out), c.expected);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(1 + c.expected));
    EXPECT_EQ(out[0].level, simNotDefinedL);
    for (int i = 0; i < c.expected; ++i) {
      SCOPED_TRACE(i);
      PhySimplex& s = out[static_cast<std::size_t>(1 + i)];
      EXPECT_EQ(s.level, simElementPartL);
      EXPECT_EQ(s.pe, &e);
      EXPECT_EQ(s.pei, e.interiorCellsBase[static_cast<std::size_t>(i)]);
      EXPECT_EQ(s.pef, nullptr);
      EXPECT_EQ(s.typeCode, interiorWIniT);
      EXPECT_EQ(s.dim, 2);
      if (c.b2t.empty()) {
        // The interior's own triangle with one facet entry per edge.
        EXPECT_EQ(s.numFacets, 3);
        ASSERT_EQ(s.facetTypes.size(), 3u);
        ASSERT_EQ(s.facetDescriptors.size(), 3u);
        std::vector<std::pair<int, int>> facets;
        for (std::size_t k = 0; k < 3; ++k)
          facets.emplace_back(s.facetTypes[k], s.facetDescriptors[k].at(0).getFlag());
        std::sort(facets.begin(), facets.end());
        EXPECT_EQ(facets, facetData[static_cast<std::size_t>(i)]);
        std::vector<std::vector<double>> coords;
        ASSERT_TRUE(s.getVertexCoordinates(coords));
        EXPECT_EQ(sorted(coords), sorted(corners[static_cast<std::size_t>(i)]));
      } else {
        // An extruded element's interiors carry neither vertices nor facet data.
        EXPECT_EQ(s.numFacets, 0);
        EXPECT_TRUE(s.vertices.empty());
        EXPECT_TRUE(s.facetTypes.empty());
        EXPECT_TRUE(s.facetDescriptors.empty());
      }
      // The interior's pieces: its one integration cell, split only when elements without
      // extrusion directions are taken, extruded or not.
      std::vector<PhySimplex> pieces;
      const int expectedPieces = c.selNoB2t ? 1 : 0;
      ASSERT_EQ(divide.apply({}, 1, 0, s, pieces), expectedPieces);
      ASSERT_EQ(pieces.size(), static_cast<std::size_t>(expectedPieces));
      if (expectedPieces == 0) continue;
      PhySimplex& piece = pieces[0];
      EXPECT_EQ(piece.level, simSubSimplexL);
      EXPECT_EQ(piece.pei, s.pei);
      EXPECT_EQ(piece.intCells,
                (std::vector<PhyIntCellBASE*>{interiorCells[static_cast<std::size_t>(i)].get()}));
      EXPECT_EQ(piece.interiorDescriptors.at(0).getFlag(), 3 + i);
      EXPECT_EQ(piece.numFacets, 3);
      std::vector<std::vector<double>> coords;
      ASSERT_TRUE(piece.getVertexCoordinates(coords));
      EXPECT_EQ(sorted(coords), sorted(corners[static_cast<std::size_t>(i)]));
    }
  }
}

// Integrals of 1, x t and x^2 t over the element (level 2) and over pieces of its own geometry
// (level 3), against the exact values; several cells, accumulation by path and default orders.
TEST_F(TriangleElement, IntegralsMatchClosedForms) {
  const std::vector<std::vector<double>> whole = {{0, 0}, {0.7, 0}, {0, 0.3}};
  // x^2 t over the triangle of legs a (x) and b (t): a^3 b^2 / 60.
  const double x2t = std::pow(0.7, 3) * 0.09 / 60.0;
  PhySimplex part;
  part.setFromInterior(&interiorCell());
  PhyPostProcessFields fields(part.intCells, intSFreePostProcess, 0);
  std::vector<vTensor<double>> out;
  part.integrate(fields, out, 4, Omega, 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[0](), triangleQuadratic(whole, one), 1e-14);
  EXPECT_NEAR(out[1](), triangleQuadratic(whole, xt), 1e-14);
  EXPECT_NEAR(out[2](), x2t, 1e-14);

  // A piece with its own geometry, not its cell's.
  const std::vector<std::vector<double>> small = {{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}};
  PhySimplex piece = pieceOf(patch.element(0), interior.get(), small);
  PhyPostProcessFields pieceFields(piece.intCells, intSFreePostProcess, 0);
  for (int order : {2, 4}) {
    SCOPED_TRACE(order);
    piece.integrate(pieceFields, out, order, Omega, 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0](), triangleQuadratic(small, one), 1e-14);
    EXPECT_NEAR(out[1](), triangleQuadratic(small, xt), 1e-14);
  }
}

TEST(PostProcessingIntegration, SeveralCellsAndTheProcess) {
  Registration registration;
  qbtest::CellPatch patch(1, qbtest::PhysicsComplex::twoTriangles(), 1);
  qbtest::RunQuadratureTables tables(6, 8, 6);
  std::unique_ptr<PhyIntCellBASE> a = patch.interiorCell(0), b = patch.interiorCell(1);
  patch.element(0).interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = a.get();
  patch.element(1).interiorCellsBase[0]->interiorIntCellsBase[0].pintCPtr = b.get();
  // Two cells covering the unit square: measure 1 by Omega (intType 0 with several cells).
  PhySimplex square = elementOf(patch.element(0), {a.get(), b.get()});
  PhyPostProcessFields fields(square.intCells, intSFreePostProcess, 0);
  std::vector<vTensor<double>> out;
  square.integrate(fields, out, 4, static_cast<intTypeT>(0), 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[0](), 1.0, 1e-14);
  EXPECT_NEAR(out[1](), 0.25, 1e-14);       // x t over the unit square
  EXPECT_NEAR(out[2](), 1.0 / 6.0, 1e-14);  // x^2 t

  // The process: two simplices at one path sum, a negative order takes the element's default,
  // an index outside the orders stops.
  PhySimplexProcessIntegration process(intSFreePostProcess, Omega);
  process.integrationOrders = {4, -1};
  PhySimplex first = elementOf(patch.element(0), {a.get()});
  PhySimplex second = elementOf(patch.element(1), {b.get()});
  process.process({1, 0}, 0, 0, first);
  process.process({1, 0}, 0, 1, second);
  const std::vector<vTensor<double>>& node = process.treeIntegralVals.access({1, 0});
  ASSERT_EQ(node.size(), 3u);
  EXPECT_NEAR(node[0](), 1.0, 1e-14);
  EXPECT_NEAR(node[1](), 0.25, 1e-14);
  EXPECT_TRUE(process.treeIntegralVals.access({1}).empty());
  QB_EXPECT_FATAL(process.process({0}, 0, 2, first),
                  "the integration process of   0 has no integration order 2: its list holds 2\n");
}

// The norm integrands of a run without exact values (only the computed solution and the test
// integrand 1, t, x, x^2) integrated over an element and over a piece of its own geometry, each
// into its own tree node, then written as the node's norm table under the flags' header.
TEST(PostProcessingIntegration, NormTableOfIntegratedReferenceIntegrands) {
  // Order 0: the temperature is its one coefficient, constant over the element.
  NormTriangle triangle(0);
  ASSERT_TRUE(triangle.patch.ok);
  PhyElementBase& e = triangle.element();
  PhyIntCellBASE* interior = triangle.interior.get();
  ppComputeFlag& flags = triangle.flags;
  ASSERT_EQ(e.physics.size(), 1u);
  ASSERT_EQ(e.physics[0]->tensorFld.size(), 1u);
  ASSERT_EQ(e.physics[0]->tensorFld[0].fieldTensor.numComponents(), 1);
  phyField& temperature = e.physics[0]->tensorFld[0].fieldTensor[0];
  ASSERT_EQ(temperature.pCoef.extent(0), 1);
  const double T = 1.5;
  temperature.pCoef = T;

  ASSERT_EQ(flags.slotNames, (std::vector<std::string>{"fem", "test"}));
  ASSERT_GE(flags.numNormsBase, 2);
  ASSERT_EQ(flags.nameNormsProcessed.at(0).rfind("L2", 0), 0u);
  ASSERT_EQ(flags.nameNormsProcessed.at(1).rfind("L1", 0), 0u);

  std::ostringstream errors;
  PhySimplexProcessIntegration process(intSFreePostProcess, Omega);
  process.setPrintObject(&flags, true, 1.0, "run", &errors);
  process.integrationOrders = {4};

  const std::vector<std::vector<double>> whole = {{0, 0}, {0.7, 0}, {0, 0.3}};
  const std::vector<std::vector<double>> small = {{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}};
  PhySimplex element = elementOf(e, {interior});
  PhySimplex piece = pieceOf(e, interior, small);
  process.process({0}, 0, 0, element);
  process.process({1}, 0, 0, piece);

  std::ostringstream header, written;
  process.printObject.printHeader(header);
  flags.write(written);
  EXPECT_EQ(header.str(), written.str());
  EXPECT_NE(header.str().find("\tname\tfem\t"), std::string::npos);
  EXPECT_NE(header.str().find("\tname\ttest\t"), std::string::npos);

  // The values of each row after their labels.
  auto rowOf = [](const std::string& text, const std::string& slot) {
    std::istringstream lines(text);
    std::string line;
    std::vector<double> values;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string label;
      double value = 0.0;
      bool match = false;
      while (words >> label >> value) {
        const std::string suffix = "-" + slot;
        match = label.size() > suffix.size() &&
                label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (!match) break;
        values.push_back(value);
      }
      if (!values.empty()) return values;
    }
    return values;
  };

  double (*const fx)(double, double) = [](double x, double) { return x; };
  double (*const ft)(double, double) = [](double, double t) { return t; };
  double (*const fxx)(double, double) = [](double x, double) { return x * x; };
  struct Node {
    const char* name;
    std::vector<int> path;
    const std::vector<std::vector<double>>* vertices;
  } nodes[] = {{"element", {0}, &whole}, {"piece of its own geometry", {1}, &small}};
  for (const Node& n : nodes) {
    SCOPED_TRACE(n.name);
    const std::vector<std::vector<double>>& v = *n.vertices;
    const double measure = triangleQuadratic(v, one);
    const std::vector<vTensor<double>>& values = process.treeIntegralVals.access(n.path);
    ASSERT_FALSE(values.empty());

    process.printObject.measureIn = measure;
    std::ostringstream table;
    process.printObject.printValue(n.path, &table, &values);
    EXPECT_NE(table.str().find("\nerror\t0\n"), std::string::npos) << table.str();
    // The test slot: 1, t, x and x^2 integrated, as many as the slot holds.
    const std::vector<double> moments = {measure, triangleQuadratic(v, ft),
                                         triangleQuadratic(v, fx), triangleQuadratic(v, fxx)};
    const std::vector<double> test = rowOf(table.str(), "test");
    ASSERT_EQ(test.size(), static_cast<std::size_t>(flags.numNormsProcessed));
    const std::size_t filled =
        std::min<std::size_t>(moments.size(), static_cast<std::size_t>(flags.numNormsBase));
    for (std::size_t k = 0; k < filled; ++k) EXPECT_NEAR(test[k], moments[k], 1e-14) << k;
    // The computed solution: the L2 norm and the L1 integral of the constant temperature.
    const std::vector<double> fem = rowOf(table.str(), "fem");
    ASSERT_GE(fem.size(), 2u);
    EXPECT_NEAR(fem[0], T * std::sqrt(measure), 1e-14);
    EXPECT_NEAR(fem[1], T * measure, 1e-14);
    EXPECT_TRUE(errors.str().empty());

    // Another measure fails the check: the table says so and the error stream names the node.
    process.printObject.measureIn = 1.5 * measure;
    std::ostringstream failed;
    testing::internal::CaptureStdout();
    process.printObject.printValue(n.path, &failed, &values);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string name = process.printObject.nodeName(n.path);
    EXPECT_NE(failed.str().find("\nerror\t1\t" + name + "\tmeasureIn\t"), std::string::npos)
        << failed.str();
    EXPECT_EQ(errors.str().rfind(name + "\tmeasureIn\t", 0), 0u) << errors.str();
    EXPECT_NE(console.find("error in integration\t" + name), std::string::npos) << console;
    errors.str("");
  }
}

// One integration process for a sequence of simplices (its evaluation request, flags and point
// values kept from one to the next) gives the integrals of a fresh process per simplex bit for
// bit, whatever the order of the cells, the orders and the paths; warm, a simplex costs the
// integration a bounded number of allocations per point (the norm table each point's norm
// values make), none for the request.
TEST(PostProcessingIntegration, AKeptRequestIntegratesAsFreshOnes) {
  NormTriangle triangle(1);
  ASSERT_TRUE(triangle.patch.ok);
  PhyElementBase& e = triangle.element();
  PhyIntCellBASE* interior = triangle.interior.get();
  const ppComputeFlag& flags = triangle.flags;
  phyField& temperature = e.physics[0]->tensorFld[0].fieldTensor[0];
  for (int k = 0; k < temperature.pCoef.extent(0); ++k) temperature.pCoef(k) = 0.5 + 0.25 * k;

  PhySimplex element = elementOf(e, {interior});
  std::vector<PhySimplex> simplices;
  simplices.push_back(pieceOf(e, interior, {{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}}));
  simplices.push_back(element);
  simplices.push_back(pieceOf(e, interior, {{0.3, 0.0}, {0.7, 0.0}, {0.3, 0.1}}));
  struct Step {
    std::size_t simplex;
    int index;  // of the integration order
    std::vector<int> path;
  };
  const Step steps[] = {{0, 0, {0}}, {1, 1, {1}}, {2, 0, {0}}, {1, 0, {2}}, {0, 1, {1, 3}}};
  auto makeProcess = [&flags] {
    auto process = std::make_unique<PhySimplexProcessIntegration>(intSFreePostProcess, Omega);
    process->setPrintObject(&flags, true, 1.0, "run", nullptr);
    process->integrationOrders = {4, 2};
    return process;
  };
  auto kept = makeProcess();
  std::vector<std::unique_ptr<PhySimplexProcessIntegration>> fresh;
  for (const Step& step : steps) {
    kept->process(step.path, 0, step.index, simplices[step.simplex]);
    fresh.push_back(makeProcess());
    fresh.back()->process(step.path, 0, step.index, simplices[step.simplex]);
  }
  // The fresh processes' nodes, summed in the steps' order as the kept process sums them.
  auto sumOfFresh = [&](const std::vector<int>& path) {
    std::vector<vTensor<double>> sum;
    for (std::size_t k = 0; k < fresh.size(); ++k) {
      if (steps[k].path != path) continue;
      const std::vector<vTensor<double>>& values = fresh[k]->treeIntegralVals.access(path);
      if (sum.empty()) {
        sum = values;
        continue;
      }
      for (std::size_t b = 0; b < values.size(); ++b) sum[b] += values[b];
    }
    return sum;
  };
  for (const std::vector<int>& path : {std::vector<int>{0}, std::vector<int>{1},
                                       std::vector<int>{2}, std::vector<int>{1, 3}}) {
    SCOPED_TRACE(::testing::PrintToString(path));
    const std::vector<vTensor<double>>& got = kept->treeIntegralVals.access(path);
    const std::vector<vTensor<double>> expected = sumOfFresh(path);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_FALSE(got.empty());
    for (std::size_t b = 0; b < got.size(); ++b) {
      ASSERT_EQ(got[b].numComponents(), expected[b].numComponents());
      ASSERT_GT(got[b].numComponents(), 0);
      for (int c = 0; c < got[b].numComponents(); ++c) EXPECT_EQ(got[b][c], expected[b][c]) << b;
    }
  }

  // Warm: the allocations of one more simplex, per quadrature point.
  PhyQuadBasisData quad;
  quad.setIntCells(element.intCells, Omega);
  quad.setIntegrationOrder(4);
  const int points = quad.numQuad;
  ASSERT_GT(points, 0);
  for (int round = 0; round < 2; ++round) kept->process({0}, 0, 0, element);
  qbtest::AllocationWatch watch;
  kept->process({0}, 0, 0, element);
  const std::uint64_t allocations = watch.count();
  EXPECT_LE(allocations,
            static_cast<std::uint64_t>(points) * kNormPointAllocations + kSimplexAllocations)
      << allocations << " for " << points << " points";
}

// The norm values of an element and of pieces of their own geometry, integrated in turn with one
// kept request and kept quadrature, are bit for bit the sums of a fresh request and quadrature
// over the same points, values of one and of several components alike.
TEST(PostProcessingIntegration, KeptIntegrationsGiveTheSumsOfFreshOnes) {
  NormTriangle triangle(1);
  ASSERT_TRUE(triangle.patch.ok);
  PhyElementBase& e = triangle.element();
  PhyIntCellBASE* interior = triangle.interior.get();
  phyField& temperature = e.physics[0]->tensorFld[0].fieldTensor[0];
  for (int k = 0; k < temperature.pCoef.extent(0); ++k) temperature.pCoef(k) = 0.75 - 0.5 * k;

  PhySimplex element = elementOf(e, {interior});
  PhySimplex first = pieceOf(e, interior, {{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}});
  PhySimplex second = pieceOf(e, interior, {{0.3, 0.0}, {0.7, 0.0}, {0.3, 0.1}});
  const struct {
    const char* name;
    PhySimplex* simplex;
    int order;
  } steps[] = {{"first piece, order 4", &first, 4}, {"element, order 2", &element, 2},
               {"second piece, order 2", &second, 2}, {"first piece, order 3", &first, 3},
               {"element, order 4", &element, 4}};
  PhyPostProcessFields kept({interior}, intSFreePostProcess, 0);
  *kept.flags = triangle.flags;
  bool severalComponents = false;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    PhySimplex& simplex = *step.simplex;
    std::vector<vTensor<double>> got;
    simplex.integrate(kept, got, step.order, Omega, 0);

    PhyPostProcessFields fresh({interior}, intSFreePostProcess, 0);
    *fresh.flags = triangle.flags;
    std::vector<vTensor<double>> expected;
    if (simplex.level == simSubSimplexL) {
      ASSERT_TRUE(simplex.computeGeomProp());
      GeomCellSet set(*interior, simplex.geomProp.get());
      PhyQuadBasisData quad({&set}, Omega);
      integrateQuadPtValues(fresh, quad, expected, fresh.pointValues, step.order, 0);
    } else {
      PhyQuadBasisData quad(simplex.intCells, Omega);
      integrateQuadPtValues(fresh, quad, expected, fresh.pointValues, step.order, 0);
    }
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_FALSE(got.empty());
    for (std::size_t b = 0; b < got.size(); ++b) {
      ASSERT_EQ(got[b].numComponents(), expected[b].numComponents()) << b;
      severalComponents = severalComponents || got[b].numComponents() > 1;
      for (int c = 0; c < got[b].numComponents(); ++c) EXPECT_EQ(got[b][c], expected[b][c]) << b;
    }
  }
  EXPECT_TRUE(severalComponents);
}

// At the current order nothing is rebuilt: no allocation; a new order rebuilds.
TEST_F(TriangleElement, CurrentOrderRebuildsNothing) {
  PhySimplex piece = pieceOf(patch.element(0), interior.get(), {{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}});
  ASSERT_TRUE(piece.computeGeomProp());
  GeomCellSet set(*interior, piece.geomProp.get());
  PhyQuadBasisData quad({&set}, Omega);
  quad.setIntegrationOrder(4);
  const int n = quad.numQuad;
  ASSERT_GT(n, 0);
  const ptCoords* firstPoint = &quad.quadPts(0);
  qbtest::AllocationWatch counter;
  quad.setIntegrationOrder(4);
  EXPECT_EQ(counter.count(), 0u);
  EXPECT_EQ(&quad.quadPts(0), firstPoint);
  quad.setIntegrationOrder(6);
  EXPECT_GT(quad.numQuad, n);
  double sum = 0.0;
  for (int q = 0; q < quad.numQuad; ++q) {
    sum += quad.quadWeights(q);
    EXPECT_EQ(quad.quadPtCellIndex(q), 0);
  }
  EXPECT_NEAR(sum, 0.5 * 0.3 * 0.15, 1e-15);
}

TEST(TreePrinters, IntAndTensorListPrintersAndPlainIntegrals) {
  std::ostringstream out;
  TreeIntPrint ints;
  const int seven = 7;
  ints.printValue({1}, &out, &seven);
  EXPECT_EQ(out.str(), "7");
  TreeTensorListPrint lists;
  const std::vector<vTensor<double>> values = {qbtest::scalarOf(2.0), vTensor<double>()};
  std::ostringstream list;
  lists.printValue({}, &list, &values);
  std::ostringstream expected;
  writeTensorList(expected, values);
  EXPECT_EQ(list.str(), expected.str());
  EXPECT_NE(list.str().find("NULLTENSOR"), std::string::npos);
  // Integrals without computation flags are written as the list, then a line end.
  TreevTensorVectorPrint p;
  std::ostringstream plain;
  p.printValue({0, 3}, &plain, &values);
  EXPECT_EQ(plain.str(), expected.str() + "\n");
  // The header is the flags' header of the integral columns.
  ppComputeFlag flags;
  p.ppsPtr = &flags;
  std::ostringstream header, written;
  p.printHeader(header);
  flags.write(written);
  EXPECT_EQ(header.str(), written.str());
  EXPECT_FALSE(header.str().empty());
}

// Evaluation output: the stream of the path's key, the index list in text or binary, then the
// simplex in free format.
TEST_F(TriangleElement, EvaluationOutput) {
  PhySimplex s;
  s.setFromInterior(&interiorCell());
  {
    SCOPED_TRACE("binary, whole path");
    PhySimplexProcessEvalIO io;
    io.outputStreams.fileStem = "eval";
    io.outputStreams.binary = true;
    io.outputStreams.setLevelRange(1, 1);
    io.outputStreams.openStreams({5, 1});
    io.printIndicesOption = 2;
    io.process({4, 7}, 0, 0, s);
    io.outputStreams.findNode({4}, 0).val->close();
    std::ifstream in(io.outputStreams.fileName(io.outputStreams.findNode({4}, 0)),
                     std::ios::binary);
    unsigned char bytes[12] = {};
    in.read(reinterpret_cast<char*>(bytes), 12);
    const unsigned char expected[12] = {2, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(bytes[k], expected[k]) << k;
    EXPECT_EQ(in.get(), '\n');  // a triangle starts with a line end
  }
  {
    SCOPED_TRACE("text with separators, entries after the key");
    PhySimplexProcessEvalIO io;
    io.outputStreams.fileStem = "evalt";
    io.outputStreams.setLevelRange(1, 1);
    io.outputStreams.openStreams({2, 1});
    io.printIndicesOption = 1;
    io.printTextSeparators = true;
    io.process({1, 3, 5}, 0, 0, s);
    io.outputStreams.findNode({1}, 0).val->close();
    std::ifstream in(io.outputStreams.fileName(io.outputStreams.findNode({1}, 0)));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "ind:\tsz\t2\t3\t5\t:\nv0\t";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("v1\t"), std::string::npos);
    EXPECT_NE(text.find("v2\t"), std::string::npos);
    for (const gCrdRef& v : s.vertices) EXPECT_TRUE(v->valuesReady);
    QB_EXPECT_FATAL(io.process({}, 0, 0, s),
                    "the evaluation output path () is shorter than its stream key of 1 entries\n");
  }
  QB_EXPECT_FATAL(s.freeFormatOutput(1, std::cout, false, 0, false), "invalid vertSelMethod.\n");
  std::vector<PhySimplex> pieces;
  splitFacet(&facet(boundaryT), pieces, SimplexSelection(), false, true, false);
  std::ostringstream sink;
  QB_EXPECT_FATAL(pieces.at(0).freeFormatOutput(0, sink, false, 0, false),
                  "function not implemented for free format output for facets; can be added "
                  "later\n");
}

// The configuration base over these simplices: it gives the sets and processes their timers and
// finalizes the processes, which write their trees.
TEST(PostProcessingTree, ConfigurationTimesAndFinalizesTheProcesses) {
  resetProcessState();
  SimplexProcessConfig<PhySimplex> config;
  config.timeOperations = true;
  config.simp2SimpVec.push_back(std::make_unique<PhySimplex2PhySimplexDivide>(false, false, true));
  auto owned = std::make_unique<PhySimplexProcessIntegration>(intSFreePostProcess, Omega);
  PhySimplexProcessIntegration* integration = owned.get();
  EXPECT_EQ(integration->opTimer, nullptr);
  EXPECT_EQ(integration->finalizationTimer, nullptr);
  integration->printObject.preName = "integrals";
  integration->printObject.hasOneOutputFile = true;
  integration->accumulateIntegrals({0}, {qbtest::scalarOf(2.0)});
  config.simp2VoidOpVec.push_back(std::move(owned));
  config.setupTrees();
  EXPECT_NE(config.simp2SimpVec[0]->opTimer, nullptr);
  EXPECT_NE(integration->opTimer, nullptr);
  EXPECT_NE(integration->finalizationTimer, nullptr);
  config.finalizeProcesses();
  EXPECT_EQ(integration->printObject.out, nullptr);
  std::ifstream in("integrals");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ostringstream list;
  writeTensorList(list, {qbtest::scalarOf(2.0)});
  EXPECT_NE(text.find(list.str()), std::string::npos);
  std::ostringstream printed;
  config.printTrees(printed);
  EXPECT_NE(printed.str().find("PhySimplexProcessIntegration\n"), std::string::npos);
  EXPECT_NE(printed.str().find("PhySimplex2PhySimplexDivide\n"), std::string::npos);
}

namespace {

// Every part of a point that its assignment carries, and the record's own members.
void expectSameRecord(gCrdRecord& got, gCrdRecord& want) {
  got.crd.update();
  want.crd.update();
  EXPECT_EQ(got.crd.XC.X, want.crd.XC.X);
  EXPECT_EQ(got.crd.XC.Xi, want.crd.XC.Xi);
  EXPECT_EQ(got.crd.XC.computed, want.crd.XC.computed);
  for (const auto& [g, w] : {std::make_pair(&got.crd.eCrdInterior, &want.crd.eCrdInterior)}) {
    EXPECT_EQ(g->i2ePtr, w->i2ePtr);
    EXPECT_EQ(g->pei, w->pei);
    EXPECT_EQ(g->geometry.geomPropPtr, w->geometry.geomPropPtr);
    EXPECT_EQ(g->geometry.mustDELETEgeomPropPtr(), w->geometry.mustDELETEgeomPropPtr());
    EXPECT_EQ(g->quadCPtr == nullptr, w->quadCPtr == nullptr);
    EXPECT_EQ(g->XC == nullptr, w->XC == nullptr);
  }
  EXPECT_EQ(got.crd.eCrdFacet.size(), want.crd.eCrdFacet.size());
  EXPECT_EQ(got.crd.gpi.get(), want.crd.gpi.get());
  EXPECT_EQ(got.crd.gpi.ownedFlag(), want.crd.gpi.ownedFlag());
  EXPECT_EQ(got.crd.materialInstance.get(), want.crd.materialInstance.get());
  EXPECT_EQ(got.crd.materialInstance.ownedFlag(), want.crd.materialInstance.ownedFlag());
  EXPECT_EQ(got.crd.materialValues.ownedFlag(), want.crd.materialValues.ownedFlag());
  EXPECT_EQ(got.crd.materialDone, want.crd.materialDone);
  EXPECT_EQ(got.crd.quadratureStamp, want.crd.quadratureStamp);
  EXPECT_EQ(got.cell, want.cell);
  EXPECT_EQ(got.valuesReady, want.valuesReady);
  EXPECT_EQ(got.secondFlag, want.secondFlag);
  // The natural coordinates the integration of a piece reads.
  if (want.crd.eCrdInterior.i2ePtr != nullptr) {
    std::vector<double> g, w;
    got.crd.eCrdInterior.computeNaturalCrd(g);
    want.crd.eCrdInterior.computeNaturalCrd(w);
    EXPECT_EQ(g, w);
  }
}

}  // namespace

// A vertex record let go by its last handle serves a later copy (a solved slice point, a copied
// vertex): whatever it held, the copy equals one made in a new record, bit for bit; a record that
// held values is not kept. Warm, a copy allocates nothing.
TEST_F(TriangleElement, AKeptVertexRecordCopiesAsANewOne) {
  PhyElementBase& e = patch.element(0);
  // Vertices in the interior cell, and one placed by its Cartesian coordinate alone.
  PhySimplex inCell = pieceOf(e, interior.get(), {{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}});
  const gCrdRef plain = [] {
    gCrdRef v;
    v->crd.setCartesianCrd(std::vector<double>{0.3, 0.1});
    return v;
  }();
  const gCrdRef* sources[] = {&inCell.vertices[0], &plain, &inCell.vertices[2]};
  for (const gCrdRef* before : sources) {
    for (const gCrdRef* source : sources) {
      SCOPED_TRACE(::testing::Message() << "before " << (*before)->crd.XC.X[0] << " source "
                                        << (*source)->crd.XC.X[0]);
      // A record that held `before`, worked on and let go.
      const gCrdRecord* kept = nullptr;
      {
        gCrdRef previous = gCrdRef::withCoordinatesOf(*before->get());
        previous->crd.update();
        previous->secondFlag = false;
        // Placed anew in the cell, borrowing the cell's geometry data (a point's assignment
        // keeps a borrowed pointer when its source borrows none).
        previous->crd.setCartesianCrdInIntCell(*interior, {0.15, 0.1});
        previous->crd.gpi.share(interior->cellCrds->gpi.get());
        previous->cell = interior.get();
        kept = previous.get();
      }
      for (bool byCopy : {false, true}) {
        gCrdRef copy = byCopy ? gCrdRef(*source) : gCrdRef::withCoordinatesOf(*source->get());
        EXPECT_EQ(copy.useCount(), 1);
        gCrdRef fresh;
        fresh->crd = (*source)->crd;
        fresh->cell = (*source)->cell;
        expectSameRecord(*copy.get(), *fresh.get());
        if (!byCopy) {
          EXPECT_EQ(copy.get(), kept) << "the kept record serves the copy";
        }
        kept = copy.get();
      }
    }
  }
  // A record that held values goes: the next copy (which would take the record let go last) has
  // the field values of a new record.
  {
    gCrdRef v = gCrdRef::withCoordinatesOf(*inCell.vertices[1].get());
    v->valuesReady = true;
    v->fieldValues.peInterior = &e;
  }
  const gCrdRef next = gCrdRef::withCoordinatesOf(*inCell.vertices[1].get());
  EXPECT_EQ(next->fieldValues.peInterior, nullptr);
  EXPECT_FALSE(next->valuesReady);
  // Warm copies allocate nothing.
  std::vector<gCrdRef> copies;
  copies.reserve(8);
  for (int round = 0; round < 2; ++round) {
    for (const gCrdRef* source : sources) copies.emplace_back(*source);
    copies.clear();
  }
  qbtest::AllocationWatch watch;
  for (const gCrdRef* source : sources) copies.emplace_back(*source);
  copies.clear();
  EXPECT_EQ(watch.count(), 0u);
}

// The geometry of a simplex comes into the storage of one a simplex gone left (whatever that one
// held: another vertex count, facet vectors, values of its users) and equals a geometry made new
// from the same vertices, bit for bit. Warm, a piece's geometry allocates nothing.
TEST_F(TriangleElement, AKeptGeometryEqualsANewOne) {
  PhyElementBase& e = patch.element(0);
  const std::vector<std::vector<double>> triangle = {{0.1, 0.05}, {0.4, 0.05}, {0.1, 0.2}};
  const std::vector<std::vector<double>> segment = {{0.3, 0.0}, {0.7, 0.0}};
  for (const auto* before : {&triangle, &segment}) {
    for (const auto* now : {&triangle, &segment}) {
      SCOPED_TRACE(::testing::Message() << before->size() << " then " << now->size());
      const gCellGeomProp* kept = nullptr;
      {
        PhySimplex gone = pieceOf(e, interior.get(), *before);
        ASSERT_TRUE(gone.computeGeomProp());
        gone.geomProp->setFromVertices(*before, 4);
        gone.geomProp->userValue = 5;
        gone.geomProp->centroid = {1.0, 2.0};
        gone.geomProp->facetIndex2ID = {7};
        kept = gone.geomProp.get();
      }
      PhySimplex piece = pieceOf(e, interior.get(), *now);
      ASSERT_TRUE(piece.computeGeomProp());
      EXPECT_EQ(piece.geomProp.get(), kept);
      gCellGeomProp fresh;
      ASSERT_TRUE(fresh.setFromVertices(*now, 2));
      const gCellGeomProp& got = *piece.geomProp;
      EXPECT_EQ(got.v0, fresh.v0);
      ASSERT_EQ(got.getCrdDim(), fresh.getCrdDim());
      ASSERT_EQ(got.getCellDim(), fresh.getCellDim());
      for (int r = 0; r < fresh.getCrdDim(); ++r)
        for (int c = 0; c < fresh.getCellDim(); ++c)
          EXPECT_EQ(got.grad_dX_dAlpha(r, c), fresh.grad_dX_dAlpha(r, c)) << r << ' ' << c;
      EXPECT_EQ(got.gccl, fresh.gccl);
      EXPECT_EQ(got.omega2Alpha, fresh.omega2Alpha);
      EXPECT_EQ(got.sdX2sdAlpha, fresh.sdX2sdAlpha);
      EXPECT_EQ(got.sdx4Facets, fresh.sdx4Facets);
      EXPECT_EQ(got.facetMeasure, fresh.facetMeasure);
      EXPECT_EQ(got.facetIndex2ID, fresh.facetIndex2ID);
      EXPECT_EQ(got.centroid, fresh.centroid);
      EXPECT_EQ(got.userValue, fresh.userValue);
    }
  }
  // Warm: the geometry of one more piece.
  for (int round = 0; round < 2; ++round) {
    PhySimplex piece = pieceOf(e, interior.get(), triangle);
    ASSERT_TRUE(piece.computeGeomProp());
  }
  PhySimplex piece = pieceOf(e, interior.get(), triangle);
  qbtest::AllocationWatch watch;
  ASSERT_TRUE(piece.computeGeomProp());
  EXPECT_EQ(watch.count(), 0u);
}
