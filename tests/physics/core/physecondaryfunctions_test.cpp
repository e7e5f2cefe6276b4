/*
 * Checks the text that printMeshCell, printMeshVertex and writeCellGeometry write, and their stop
 * messages on bad input, against small meshes built by hand. The fixture installs two callbacks
 * before a test and removes them after it: one supplies the run facts, the other collects the
 * bounds of the written coordinates. Both work on function-local statics that outlast a test, so
 * SetUp resets these first. Cells pass through keep, which records them for deletion in TearDown.
 * A test that links or corrupts existing cells by hand also undoes that before it ends.
 */
#include "physics/core/physecondaryfunctions.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../mesh/meshtestsupport.h"
#include "common/coordinatefacts.h"
#include "physics/core/phycell.h"
#include "support/testsupport.h"

using namespace qb;
using meshtest::cell;
using meshtest::vertex;

namespace {

// The run facts the diagnostics read, as the test sets them.
CoordinateFacts& testFacts() {
  static CoordinateFacts facts;
  return facts;
}
// Returns a copy of the facts as they stand at the call, so a test can change testFacts() between
// two prints without installing the lookup again.
CoordinateFacts lookUpTestFacts() { return testFacts(); }

// Bounds widened through the installed operation: directions 0..3.
struct Bounds {
  double lo[4], hi[4];
  int calls = 0;
  // Must run before the first widen, because lo and hi have no initial values. Each pair starts
  // inverted, so the first value sets both ends: after widen(0, 1.5) alone, lo[0] and hi[0] are
  // both 1.5.
  void clear() {
    for (int k = 0; k < 4; ++k) {
      lo[k] = std::numeric_limits<double>::max();
      hi[k] = std::numeric_limits<double>::lowest();
    }
    calls = 0;
  }
};
Bounds& bounds() {
  static Bounds b;
  return b;
}
// Counts each call, even one that moves neither limit, so a test can tell how many values were
// reported and not only their range.
void widen(int k, double v) {
  Bounds& b = bounds();
  ++b.calls;
  b.lo[k] = std::min(b.lo[k], v);
  b.hi[k] = std::max(b.hi[k], v);
}

class MeshDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    testFacts() = CoordinateFacts();
    testFacts().maxCellGeomDim = 3;  // x, y and the time
    setCoordinateFactsLookup(&lookUpTestFacts);
    bounds().clear();
    setRunBoundsWidener(&widen);
  }
  void TearDown() override {
    setCoordinateFactsLookup(nullptr);
    setRunBoundsWidener(nullptr);
    // Deletes in reverse order of creation: cells are built from existing facets, so a triangle
    // goes before its edges and the edges before their vertices.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
  }
  // Takes over ownership and returns the pointer with its own static type, so a kept vertex can
  // still be used as a vertex. A cell must be kept once only, or TearDown would delete it twice.
  template <class C> C* keep(C* c) {
    owned.push_back(c);
    return c;
  }
  std::vector<newMesh::SDGCell*> owned;
};

// A triangle v0 v1 v2 (ids 0..2) with edges e12 (3), e02 (4), e01 (5) and the triangle (6); edge i
// is opposite vertex i.
struct Triangle {
  newMesh::SDGVertex* v[3];
  newMesh::SDGCell* e[3];
  newMesh::SDGCell* tri;
};

// The callback lets this free function register cells with the fixture, whose keep is protected.
// It returns the general cell type, hence the casts back to vertices.
Triangle buildTriangle(const std::function<newMesh::SDGCell*(newMesh::SDGCell*)>& keep, double t0,
                       double t1, double t2) {
  Triangle T;
  T.v[0] = static_cast<newMesh::SDGVertex*>(keep(vertex(0, 0.0, 0.0, 0.0, t0)));
  T.v[1] = static_cast<newMesh::SDGVertex*>(keep(vertex(1, 1.0, 0.0, 0.0, t1)));
  T.v[2] = static_cast<newMesh::SDGVertex*>(keep(vertex(2, 0.0, 1.0, 0.0, t2)));
  // Facets are listed so that facet i lies opposite vertex i. For the edge with vertices v1, v2
  // this means v2 first: facet 0 is the end opposite vertex 0, which is v1. Swapping the two would
  // reverse the vertex order of the edge.
  T.e[0] = keep(cell(3, {T.v[2], T.v[1]}));
  T.e[1] = keep(cell(4, {T.v[2], T.v[0]}));
  T.e[2] = keep(cell(5, {T.v[1], T.v[0]}));
  T.tri = keep(cell(6, {T.e[0], T.e[1], T.e[2]}));
  return T;
}

// Collects the printed text in a string; result may be null when the caller does not need the
// returned flag.
std::string printed(newMesh::SDGCell* c, bool facets, bool neighbours, int indent, bool* result) {
  std::ostringstream out;
  const bool r = printMeshCell(newMesh::CellH(c), out, facets, neighbours, false, indent);
  if (result) *result = r;
  return out.str();
}

}  // namespace

// A macro because the lambda captures this, which has to be the fixture of the test body where it
// is expanded.
#define KEEP [this](newMesh::SDGCell* c) { return keep(c); }

TEST_F(MeshDiagnostics, ConsistentTriangleTextAndTimeResult) {
  Triangle T = buildTriangle(KEEP, 0.5, 1.5, 2.5);
  bool result = false;
  // Two spatial coordinates and the time are printed per vertex, since maxCellGeomDim is 3; z is
  // left out. The numbers after "Facet0" are the positions of that edge's vertices in the
  // triangle, here 1 and 2.
  const std::string text = printed(T.tri, true, true, 0, &result);
  const std::string expected =
      "CID6\td: 2\t\n"
      "Verts\t3\n"
      "\tv 0 :\t0\t0\t0.5\n"
      "\tv 1 :\t1\t0\t1.5\n"
      "\tv 2 :\t0\t1\t2.5\n"
      "Facets\t3\n"
      "Facet0\t1\t2\n"
      "\tCID3\td: 1\t\n\tVerts\t2\n\t\tv 1 :\t1\t0\t1.5\n\t\tv 2 :\t0\t1\t2.5\n"
      "\tF Nbrs: 0\n"
      "Facet1\t0\t2\n"
      "\tCID4\td: 1\t\n\tVerts\t2\n\t\tv 0 :\t0\t0\t0.5\n\t\tv 2 :\t0\t1\t2.5\n"
      "\tF Nbrs: 0\n"
      "Facet2\t0\t1\n"
      "\tCID5\td: 1\t\n\tVerts\t2\n\t\tv 0 :\t0\t0\t0.5\n\t\tv 1 :\t1\t0\t1.5\n"
      "\tF Nbrs: 0\n"
      "predecessors#\t0\n"
      "higherDim Neighbors# \t0\n";
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(result);

  // A vertex at time 0 makes the result false; the caller's indent applies to the cell only.
  Triangle U = buildTriangle(KEEP, 0.0, 1.0, 1.0);
  const std::string indented = printed(U.tri, true, false, 3, &result);
  EXPECT_FALSE(result);
  // rfind with start position 0 can match only at the beginning, so comparing with 0 is a prefix
  // test. The same idiom is used in the tests below.
  EXPECT_EQ(indented.rfind("\t\t\tCID6\td: 2\t\n\t\t\tVerts\t3\n", 0), 0u) << indented;
  EXPECT_NE(indented.find("\t\t\tFacet0\t1\t2\n\tCID3\td: 1\t\n"), std::string::npos) << indented;
}

TEST_F(MeshDiagnostics, PhysicsCellDescriptorOnTheHeaderLine) {
  Triangle T = buildTriangle(KEEP, 1.0, 1.0, 1.0);
  auto* phyCell = new PhyCell();
  phyCell->desc.setFlags({2, 17});
  newMesh::CellH(T.tri).SetAuxiliaryData(phyCell);
  const std::string text = printed(T.tri, false, false, 1, nullptr);
  EXPECT_EQ(text.rfind("\tCID6\td: 2\t\tdesc\t2\t\t2\t17\t\n\tVerts\t3\n", 0), 0u) << text;
  // The edges have no physics cell: their header lines stay bare.
  EXPECT_EQ(printed(T.e[0], false, false, 0, nullptr).rfind("CID3\td: 1\t\nVerts", 0), 0u);
}

TEST_F(MeshDiagnostics, NeighbourAcrossASharedEdge) {
  Triangle T = buildTriangle(KEEP, 1.0, 1.0, 1.0);
  // A second triangle v3 v2 v1 across edge e12 (its facet 0, opposite v3).
  auto* v3 = keep(vertex(7, 1.0, 1.0, 0.0, 1.0));
  // Facet lists again follow the opposite-vertex rule: e32 is facet 1 of the new triangle, so v1
  // is its vertex 1, and e31 is facet 2, so v2 is its vertex 2.
  auto* e32 = keep(cell(8, {T.v[2], v3}));
  auto* e31 = keep(cell(9, {T.v[1], v3}));
  auto* other = keep(cell(10, {T.e[0], e32, e31}));
  ASSERT_EQ(newMesh::CellH(other).GetVertexIndex(newMesh::CellH(v3)), 0);
  const std::string text = printed(T.tri, true, true, 0, nullptr);
  // Facet 0 of the triangle is facet 0 of the neighbour; its vertices v1, v2 sit at 1 and 2.
  EXPECT_NE(text.find("Facet0\t1\t2\n"), std::string::npos) << text;
  // The neighbour line names triangle 10, its facet 0 and the shared edge 3, then the positions of
  // that edge's vertices, and is followed by the neighbour's own text one level deeper.
  EXPECT_NE(text.find("\tF Nbrs: 1\n\tF0HDNbr0 ID 10 fo 0 fid 3\tfoInds\t\t1\t2\n\t\tCID10\td: 2\t\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Facet1\t0\t2\n"), std::string::npos);
}

TEST_F(MeshDiagnostics, HAdaptiveNeighbourFacetWithForeignVertex) {
  Triangle T = buildTriangle(KEEP, 1.0, 1.0, 1.0);
  // Edge e12 refined: its half s from v1 to a new midpoint m is a facet of a small triangle.
  auto* m = keep(vertex(20, 0.5, 0.5, 0.0, 1.0));
  auto* far = keep(vertex(21, 1.0, 1.0, 0.0, 1.0));
  auto* s = keep(cell(22, {m, T.v[1]}));  // vertices v1, m
  auto* a = keep(cell(23, {m, far}));
  auto* b = keep(cell(24, {T.v[1], far}));
  auto* small = keep(cell(25, {s, a, b}));  // facet 0 = s, opposite far
  // The refinement link is set in both directions. It is the only connection between the two
  // triangles, since the small one has s as a facet and not the whole edge e12.
  T.e[0]->subcells.push_back(s);
  s->supercells.push_back(T.e[0]);

  testFacts().hAdaptive = true;
  const std::string text = printed(T.tri, true, true, 0, nullptr);
  (void)small;
  // s holds v1 (position 1 of the triangle) and m (not a vertex of it).
  EXPECT_NE(text.find("F0HDNbr0 ID 25 fo 0 fid 22\tfoInds\t\t1\t-1\n"), std::string::npos) << text;
  // Facet 0 now has two entries in its lower-dimensional list: the half edge 22 first, then the
  // full edge 3.
  EXPECT_NE(text.find("lowerDimNbr2Cell on Facet0\n\tF0LowerNbr0\n\t\tCID22"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\tF0LowerNbr1\n\t\tCID3\t"), std::string::npos) << text;

  // Without h-adaptivity the vertex m, which has no position in the triangle, is no longer
  // accepted as -1 and the print stops.
  testFacts().hAdaptive = false;
  EXPECT_EQ(qbtest::stopMessageOf([&] { printed(T.tri, true, true, 0, nullptr); }),
            "((match == false) && (phyConfig->h_adaptive == false))!\n");
  // Neither edge may refer to the other when TearDown deletes them.
  T.e[0]->subcells.clear();
  s->supercells.clear();
}

TEST_F(MeshDiagnostics, RefinedFacetWithoutNeighboursNeedsHAdaptivity) {
  Triangle T = buildTriangle(KEEP, 1.0, 1.0, 1.0);
  auto* m = keep(vertex(20, 0.5, 0.5, 0.0, 1.0));
  auto* s = keep(cell(22, {m, T.v[1]}));
  T.e[0]->subcells.push_back(s);
  s->supercells.push_back(T.e[0]);
  // No triangle lies on s here, so there is no neighbour whose vertices could fail to match. The
  // check reached is the one on the list length, which is 2 for facet 0: s and e12 itself.
  EXPECT_EQ(qbtest::stopMessageOf([&] { printed(T.tri, true, true, 0, nullptr); }),
            "((lowerDimNbrsSize > 1) && (phyConfig->h_adaptive == false))!\n");
  T.e[0]->subcells.clear();
  s->supercells.clear();
}

TEST_F(MeshDiagnostics, CorruptedComplexesStopWithTheirCheck) {
  struct Case {
    const char* name;
    std::function<void(Triangle&, newMesh::SDGCell* extra)> corrupt;
    const char* message;
  };
  // Each case breaks one rule. A repeated vertex or facet sits at positions 0 and 1, so looking it
  // up at 1 can give 0. Swapping vertices 0 and 1 keeps them distinct, but facet 0 then contains
  // the vertex it should be opposite to. The last two remove the edge's link back to the triangle
  // and put a vertex into an edge that the triangle lacks.
  const std::vector<Case> cases = {
      {"vertex position", [](Triangle& T, newMesh::SDGCell*) { T.tri->vertices[1] = T.v[0]; },
       "(index != i)!\n"},
      {"facet position", [](Triangle& T, newMesh::SDGCell*) { T.tri->facets[1] = T.e[0]; },
       "index != i for facet!\n"},
      {"numbering", [](Triangle& T, newMesh::SDGCell*) { std::swap(T.tri->vertices[0], T.tri->vertices[1]); },
       "facet and vertices are not numbered accordinding to the convention!\n"},
      {"cofacet", [](Triangle& T, newMesh::SDGCell*) { T.e[2]->cofacets.clear(); },
       "cell could not be found as a cofacet of it's own facet!\n"},
      {"facet vertex", [](Triangle& T, newMesh::SDGCell* extra) { T.e[1]->vertices[0] = extra; },
       "(match == false)!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new triangle per case keeps one corruption from reaching the next; ids may repeat because
    // the cells are separate objects.
    Triangle T = buildTriangle(KEEP, 1.0, 1.0, 1.0);
    newMesh::SDGCell* extra = keep(vertex(30, 5.0, 5.0, 0.0, 1.0));
    // Restored before the cells are freed.
    const auto triVerts = T.tri->vertices;
    const auto triFacets = T.tri->facets;
    const auto e1Verts = T.e[1]->vertices;
    const auto e2Cofacets = T.e[2]->cofacets;
    c.corrupt(T, extra);
    EXPECT_EQ(qbtest::stopMessageOf([&] { printed(T.tri, true, true, 0, nullptr); }), c.message);
    T.tri->vertices = triVerts;
    T.tri->facets = triFacets;
    T.e[1]->vertices = e1Verts;
    T.e[2]->cofacets = e2Cofacets;
  }
}

TEST_F(MeshDiagnostics, VertexPrintsFull64BitIdAndChecksCoordinateCount) {
  // 2^31 + 5 = 2147483653 does not fit a signed 32-bit integer, so a narrowed id would show in the
  // text.
  const std::int64_t big = (std::int64_t(1) << 31) + 5;
  auto* v = keep(vertex(big, 1.25, -2.0, 7.0, 3.0));
  std::ostringstream out;
  EXPECT_TRUE(printMeshVertex(newMesh::CellH(v), out));
  EXPECT_EQ(out.str(), "v 2147483653 :\t1.25\t-2\t3");

  // With 4 the z coordinate appears between y and the time; with 3, above, the 7.0 was skipped.
  testFacts().maxCellGeomDim = 4;
  auto* w = keep(vertex(1, 1.0, 2.0, 3.0, 0.0));
  std::ostringstream out4;
  EXPECT_FALSE(printMeshVertex(newMesh::CellH(w), out4));  // time 0 is not above 0
  EXPECT_EQ(out4.str(), "v 1 :\t1\t2\t3\t0");

  testFacts().maxCellGeomDim = 0;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              std::ostringstream o;
              printMeshVertex(newMesh::CellH(w), o);
            }),
            "(sz != phyConf->coordMng.maxCellGeomDim)!\n");
}

TEST_F(MeshDiagnostics, CellGeometryRecordsAndBounds) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> X;
    bool noTime;
    std::string expected;
  };
  // The last entry of a vertex list is taken as the time, and missing directions are filled with
  // 0: {1.5, 0.25} becomes 1.5, 0, 0, 0.25. With noTime set that entry is still removed but 0 is
  // written instead, so {1, 2, 3} becomes 1, 2, 0, 0.
  const std::vector<Case> cases = {
      {"1D + time", {{1.5, 0.25}, {-2.0, 0.75}}, false,
       "4\t1\t9\n1.5\t0\t0\t0.25\t11\n-2\t0\t0\t0.75\t12\n"},
      {"1D no time", {{1.5, 0.25}, {-2.0, 0.75}}, true,
       "4\t1\t9\n1.5\t0\t0\t0\t11\n-2\t0\t0\t0\t12\n"},
      {"2D + time", {{1, 2, 0.5}, {3, -4, 1.5}}, false,
       "4\t1\t9\n1\t2\t0\t0.5\t11\n3\t-4\t0\t1.5\t12\n"},
      {"3D + time", {{1, 2, 3, 0.5}, {-1, 5, 6, 2}}, false,
       "4\t1\t9\n1\t2\t3\t0.5\t11\n-1\t5\t6\t2\t12\n"},
      {"3D no time", {{1, 2, 3}, {-1, 5, 6}}, true,
       "4\t1\t9\n1\t2\t0\t0\t11\n-1\t5\t0\t0\t12\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bounds().clear();
    std::ostringstream out;
    // The 4 and the 9 come back as the first and third numbers of the header line; the codes 11
    // and 12 end the two vertex lines.
    writeCellGeometry(out, c.X, 9, {11, 12}, 2, 4, c.noTime);
    EXPECT_EQ(out.str(), c.expected);
    // Bounds follow every value written: recompute them from the expected lines.
    std::istringstream in(c.expected);
    int a, b, d;
    in >> a >> b >> d;
    for (int j = 0; j < 2; ++j) {
      double x[4];
      int code;
      in >> x[0] >> x[1] >> x[2] >> x[3] >> code;
      for (int k = 0; k < 4; ++k) {
        EXPECT_LE(bounds().lo[k], x[k]);
        EXPECT_GE(bounds().hi[k], x[k]);
      }
    }
    // Two vertices times four directions: filled-in zeros are reported too. The comparisons above
    // only show that the bounds are wide enough; the exact limits are checked after the loop.
    EXPECT_EQ(bounds().calls, 8);
  }
  // The 1D case widens direction 0 with both values and the others with 0 only.
  bounds().clear();
  std::ostringstream out;
  writeCellGeometry(out, {{1.5, 0.25}, {-2.0, 0.75}}, 9, {11, 12}, 2, 4, false);
  EXPECT_EQ(bounds().lo[0], -2.0);
  EXPECT_EQ(bounds().hi[0], 1.5);
  EXPECT_EQ(bounds().lo[1], 0.0);
  EXPECT_EQ(bounds().hi[2], 0.0);
  EXPECT_EQ(bounds().lo[3], 0.25);
  EXPECT_EQ(bounds().hi[3], 0.75);
}

TEST_F(MeshDiagnostics, CellGeometryRefusals) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> X;
    std::vector<int> codes;
    int nv;
    const char* message;
  };
  // {} is a list without vertices, while {{}} holds one vertex without coordinates, and the two
  // give different messages.
  const std::vector<Case> cases = {
      {"no coordinates", {}, {1}, 1, "cell geometry without vertex coordinates\n"},
      {"empty vertex", {{1.0, 2.0}, {}}, {1, 2}, 2, "cell geometry: a vertex without coordinates\n"},
      {"empty first vertex", {{}}, {1}, 1, "cell geometry: a vertex without coordinates\n"},
      {"too many vertices", {{1.0, 2.0}}, {1, 2}, 2, "cell geometry: more vertices than coordinate lists\n"},
      {"few facet codes", {{1.0, 2.0}, {3.0, 4.0}}, {1}, 2, "cell geometry: fewer facet codes than vertices\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    EXPECT_EQ(qbtest::stopMessageOf([&] { writeCellGeometry(out, c.X, 0, c.codes, c.nv, 0, false); }),
              c.message);
    // Nothing may be written before the input has been checked, so a refused cell leaves no
    // partial record.
    EXPECT_EQ(out.str(), "");
  }
}
