/*
 * Builds meshes from small files and checks the resulting front cells, their spacetime copies,
 * patches, printed text and release of memory, then the pitch queue, lookup, deletion, re-adding
 * and the stops on bad input. The usual path is to write a mesh file by generator or by hand, pass
 * it with a recording link to build(), and compare the mesh, the link's records and the captured
 * output with counts worked out separately. Cell and patch ids come from counters shared between
 * tests, so tests that rely on generated ids reset them before building. Tests of failing input
 * call the constructor or the reader directly, because they expect no mesh back.
 */
#include "mesh/sdgmesh.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "meshgen/kuhnmesh.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgpatch.h"
#include "meshtestsupport.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::newMesh;
using meshgen::KuhnMesh;
using meshgen::makeKuhnMesh;

namespace {

// Records the calls the mesh makes while it is built.
class RecordingLink : public meshtest::FakeLink {
 public:
  // One entry per CellQuery call, in call order, so the sequence in which copies are made can be
  // compared with the order of the file.
  std::vector<std::pair<std::int64_t, std::int64_t>> queries;  // (front id, copy id)
  int physicsReads = 0;
  std::string phyFirstLine;
  int flagAsks = 0;
  int flagAnswer = 7;
  bool CellQuery(SDGCell* target, SDGCell* source) override {
    queries.emplace_back(target->id, source->id);
    return true;
  }
  // Consumes just the first line. Seeing the title there shows that the stream arrives open and at
  // its start.
  void ReadCellPhysics(SDGMesh*, std::istream& in) override {
    ++physicsReads;
    std::getline(in, phyFirstLine);
  }
  // Gives the same answer for every cell, so a flag of 7 found on a cell can be traced to this
  // link, while flagAsks shows how often it was asked.
  int GetCellFlag(CellH) override {
    ++flagAsks;
    return flagAnswer;
  }
};

// Owns the mesh, so a test can free it early with mesh.reset() and check the live counts while the
// captured text stays available.
struct Built {
  std::unique_ptr<SDGMesh> mesh;
  std::string out;
};

// Takes scale by value: the constructor pads that vector in place, and here the padding stays in
// the local copy.
Built build(const std::string& meshFile, RecordingLink& link, std::vector<double> scale = {1, 1, 1, 1},
            const std::string& phy = "m.phy") {
  // Writes the default physics file only where none can be opened, so a file prepared by the test
  // is kept. The title line is what phyFirstLine is compared with later.
  if (!std::ifstream(phy)) qbtest::writeFile(phy, "title\n0 cells\n");
  // GoogleTest allows one stdout capture at a time, so a caller must have collected its own
  // capture before calling build().
  testing::internal::CaptureStdout();
  Built b;
  b.mesh = std::make_unique<SDGMesh>(meshFile, phy, "m.const", "m.constmap", &link, scale);
  b.out = testing::internal::GetCapturedStdout();
  return b;
}

const char* const kOpenFacetWarning = "Warning: Unexpected non boundary facet detected";

// The lines of the text without the open-facet warnings, whose number goes to *warnings.
std::vector<std::string> lines(const std::string& text, int* warnings = nullptr) {
  std::vector<std::string> out;
  std::istringstream in(text);
  int n = 0;
  // rfind with start position 0 can match only at the beginning of the line, which makes it a
  // prefix test. A line that merely contains the warning further on is kept.
  for (std::string l; std::getline(in, l);) {
    // The first names its edge: "<warning> (edge <id>)".
    if (l.rfind(kOpenFacetWarning, 0) == 0)
      ++n;
    else
      out.push_back(l);
  }
  if (warnings) *warnings = n;
  return out;
}

// Call this only after the mesh is gone. The counts are split by dimension, 0 to 3 for front cells
// and 0 to 4 for spacetime cells, so a leak shows which kind of cell was left.
void expectAllFreed() {
  const CellCounters& c = cellCounters();
  for (int d = 0; d < 4; ++d) EXPECT_EQ(0, c.liveFront[d]) << "front dimension " << d;
  for (int d = 0; d < 5; ++d) EXPECT_EQ(0, c.liveSpacetime[d]) << "spacetime dimension " << d;
}

}  // namespace

TEST(KuhnMesh, CountsAndValidityMatchClosedForms) {
  struct Case {
    int d;
    std::array<int, 3> n;
    std::size_t V, E, T, Tet;
  };
  const Case cases[] = {
      {1, {{5, 1, 1}}, 6, 5, 0, 0},
      // 2-D a x b: edges a(b+1) + b(a+1) + ab diagonals, triangles 2ab.
      {2, {{3, 2, 1}}, 12, 3 * 3 + 2 * 4 + 6, 12, 0},
      // 3-D a x b x c: 6abc tetrahedra; Euler: V - E + F - T = 1.
      {3, {{2, 2, 1}}, 18, 0, 0, 24},
  };
  for (const Case& c : cases) {
    const KuhnMesh m = makeKuhnMesh(c.d, c.n, {{1, 1, 1}}, 0.1, 7);
    EXPECT_EQ(c.V, m.vertices.size()) << c.d;
    // For three dimensions E and T in the table are unused zeros; edges and triangles are checked
    // together through the Euler relation instead. The 2 x 2 x 1 box has 3 * 3 * 2 = 18 vertices
    // and 6 * 4 = 24 tetrahedra.
    if (c.d < 3) {
      EXPECT_EQ(c.E, m.edges.size()) << c.d;
      EXPECT_EQ(c.T, m.triangles.size()) << c.d;
    } else {
      EXPECT_EQ(1, static_cast<long>(m.vertices.size()) - static_cast<long>(m.edges.size()) +
                       static_cast<long>(m.triangles.size()) - static_cast<long>(m.tetrahedra.size()));
    }
    EXPECT_EQ(c.Tet, m.tetrahedra.size()) << c.d;
    // Jitter: interior vertices move by at most a tenth of the spacing; boundary ones stay.
    for (const auto& v : m.vertices)
      for (int a = 0; a < c.d; ++a) {
        const double h = m.spacing[a];
        // Rounding recovers the undisturbed grid point because a shift of 0.1 h is well below h /
        // 2. With h = 0.2, a vertex moved from 0.4 to 0.42 still rounds to 2 steps, that is 0.4.
        const double grid = std::round(v.x[a] / h) * h;
        EXPECT_LE(std::fabs(v.x[a] - grid), 0.1 * h + 1e-15);
        if (!v.interior) {
          // remainder() measures the signed distance to the nearest multiple of h, so a coordinate
          // just below a grid point gives a tiny negative value rather than almost h.
          EXPECT_NEAR(0.0, std::remainder(v.x[a], h), 1e-14);
        }
      }
  }
}

TEST(SDGMesh, BuildsFrontCopiesPatchesAndExteriorFacetsOfGeneratedMeshes) {
  struct Case {
    int d;
    std::array<int, 3> n;
    double jitter;
  };
  const Case cases[] = {{1, {{4, 1, 1}}, 0.0}, {2, {{3, 2, 1}}, 0.1}, {3, {{2, 2, 2}}, 0.1},
                        {3, {{3, 1, 2}}, 0.0}};
  for (const Case& c : cases) {
    // Both resets are needed for the exact ids below: copies must continue directly after the file
    // ids, and patches must start at 0.
    resetCellIdCounter();
    resetPatchIdCounter();
    const KuhnMesh km = makeKuhnMesh(c.d, c.n, {{1, 2, 3}}, c.jitter, 11);
    km.writeMeshFile("k.mesh", 5.0);
    // Declared before the mesh, so it is destroyed after it.
    RecordingLink link;
    Built b = build("k.mesh", link);
    SDGMesh& m = *b.mesh;
    int warnings = 0;
    const std::vector<std::string> out = lines(b.out, &warnings);
    ASSERT_FALSE(out.empty());
    // Edges on fewer than two cofacets: every edge in 1-D, the boundary edges in 2-D, none in 3-D.
    const int openEdges[4] = {0, c.n[0], 2 * (c.n[0] + c.n[1]), 0};
    EXPECT_EQ(openEdges[c.d], warnings) << c.d;
    std::ostringstream counts;
    counts << km.vertices.size() << ' ' << km.edges.size() << ' ' << km.triangles.size() << ' '
           << km.tetrahedra.size();
    // The counts come first and the exterior total last, with progress lines between them. The 3 x
    // 2 plate gives "12 23 12 0", its edges being 9 + 8 + 6.
    EXPECT_EQ(counts.str(), out.front()) << c.d;
    EXPECT_EQ("Number of exterior facets: " + std::to_string(km.boundaryTriangles()), out.back());
    EXPECT_EQ(c.d, m.spatialDimension);
    EXPECT_EQ(kNoFinalTime, m.finalTime);
    EXPECT_FALSE(m.limitToFinalTime);

    // The map holds exactly the file cells, all front cells.
    ASSERT_EQ(km.numCells(), m.cellsById.size());
    const std::int64_t fileCells = static_cast<std::int64_t>(km.numCells());
    // For the line of 4 edges the file holds 5 + 4 = 9 cells with ids 0 to 8, so the copies get 9
    // to 17.
    std::int64_t expectedCopyId = fileCells;  // file ids are 0 .. fileCells - 1
    std::set<std::int64_t> patchIds;
    // Copies in build order: vertices, edges, triangles, tetrahedra, each in file order.
    std::vector<std::int64_t> order;
    for (const auto& v : km.vertices) order.push_back(v.id);
    for (const auto& e : km.edges) order.push_back(e[0]);
    for (const auto& t : km.triangles) order.push_back(t[0]);
    for (const auto& t : km.tetrahedra) order.push_back(t[0]);
    ASSERT_EQ(order.size(), link.queries.size());
    // Position i ties three things together: the i-th cell of the file, the i-th copy id and the
    // i-th query to the link. A change in build order therefore fails here even if every cell is
    // still copied.
    for (std::size_t i = 0; i < order.size(); ++i) {
      SDGCell* f = m.cellsById.at(order[i]).get();
      ASSERT_TRUE(f->isFrontCell);
      SDGCell* copy = f->spacetimeCell;
      ASSERT_NE(nullptr, copy);
      EXPECT_EQ(expectedCopyId++, copy->id);
      EXPECT_FALSE(copy->isFrontCell);
      EXPECT_TRUE(copy->isCurrentSpacetimeCell);
      EXPECT_EQ(f, copy->frontCell);
      EXPECT_EQ(std::make_pair(f->id, copy->id), link.queries[i]);
      ASSERT_EQ(1u, copy->patches.size());
      patchIds.insert(copy->patches[0]->GetID());
      // A copy's facets are the copies of the front cell's facets, in the same order. This needs
      // lower dimensions to be copied first, as the order above has it.
      for (std::size_t k = 0; k < f->facets.size(); ++k) EXPECT_EQ(f->facets[k]->spacetimeCell, copy->facets[k]);
      if (f->dimension == 0) {
        EXPECT_EQ(f->id, static_cast<SDGVertex*>(copy)->frontVertexId);
        EXPECT_EQ(0.0, static_cast<SDGVertex*>(f)->time());
      }
    }
    // One initial patch per copy, numbered consecutively.
    EXPECT_EQ(order.size(), patchIds.size());
    EXPECT_EQ(0, *patchIds.begin());
    EXPECT_EQ(static_cast<std::int64_t>(order.size()) - 1, *patchIds.rbegin());
    EXPECT_EQ(1, link.physicsReads);
    EXPECT_EQ("title", link.phyFirstLine);

    // Exterior flags: every boundary triangle and its edges and vertices, on the copies too.
    int exterior = 0;
    for (const auto& e : m.cellsById) {
      SDGCell* t = e.second.get();
      if (t->dimension != 2) continue;
      // One cofacet means a tetrahedron on one side only. In a 2-D mesh triangles have no cofacets
      // at all, so none is exterior and the expected total is 0.
      const bool boundary = t->cofacets.size() == 1;
      exterior += boundary;
      EXPECT_EQ(boundary, t->exterior);
      EXPECT_EQ(boundary, t->spacetimeCell->exterior);
      if (boundary) {
        for (SDGCell* v : t->vertices) EXPECT_TRUE(v->exterior && v->spacetimeCell->exterior);
      }
    }
    EXPECT_EQ(km.boundaryTriangles(), exterior);

    testing::internal::CaptureStdout();
    b.mesh.reset();
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "nothing to complain about when freed";
    expectAllFreed();
  }
}

TEST(SDGMesh, DiscardsTimeAppliesPaddedScaleAndPrintsProgress) {
  struct Case {
    std::vector<double> scale;
    std::array<double, 3> expected;
  };
  const Case cases[] = {{{2, 3, 4, 7}, {{2, 3, 4}}}, {{2, 3}, {{2, 3, 1}}}, {{}, {{1, 1, 1}}}};
  for (const Case& c : cases) {
    // Vertex 0 lies at (1, 1, 1), so its scaled position shows the factors themselves. The last
    // number of each vertex record, 9, is the time that must be dropped.
    qbtest::writeFile("s.mesh", "2 1 0 0\n0 1 1 1 9\n1 0 0 0 9\n2 0 1\n");
    RecordingLink link;
    std::vector<double> scale = c.scale;
    Built b = build("s.mesh", link, scale);
    const std::vector<double> p = static_cast<SDGVertex*>(b.mesh->cellsById.at(0).get())->position;
    // The fourth entry stays 0 even with a fourth factor of 7, and missing factors count as 1: {2,
    // 3} gives (2, 3, 1).
    EXPECT_EQ((std::vector<double>{c.expected[0], c.expected[1], c.expected[2], 0.0}), p);
    // The coordinates use all three axes, yet the dimension is 1: it follows the highest kind of
    // cell in the file, here an edge.
    EXPECT_EQ(1, b.mesh->spatialDimension);
  }
  // The scale vector given by the caller is padded in place.
  std::vector<double> scale{2.0};
  RecordingLink link;
  testing::internal::CaptureStdout();
  { SDGMesh m("s.mesh", "m.phy", "", "", &link, scale); }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ((std::vector<double>{2, 1, 1, 1}), scale);

  // 2500 vertices: progress lines 0, 1000, 2000; then 2499 edges: 0, 1000, 2000.
  makeKuhnMesh(1, {{2499, 1, 1}}).writeMeshFile("long.mesh");
  Built b = build("long.mesh", link);
  int warnings = 0;
  const std::vector<std::string> out = lines(b.out, &warnings);
  // In a 1-D mesh every edge is open, so the warnings match the edge count. They are counted apart
  // to leave the progress lines readable in the comparison.
  EXPECT_EQ(2499, warnings);
  EXPECT_EQ((std::vector<std::string>{"2500 2499 0 0", "0", "1000", "2000", "0", "1000", "2000",
                                      "Number of exterior facets: 0"}),
            out);
}

TEST(SDGMesh, PitchQueueGivesEarliestVertexThenSmallestId) {
  resetCellIdCounter();
  makeKuhnMesh(2, {{3, 3, 1}}, {{1, 1, 1}}, 0.1, 3).writeMeshFile("q.mesh");
  RecordingLink link;
  Built b = build("q.mesh", link);
  SDGMesh& m = *b.mesh;
  // Equal times: increasing id.
  std::vector<std::int64_t> popped;
  // Building the mesh has already filled the queue; this loop drains it, so it must be filled
  // again before the second half.
  while (!m.pitchQueue.empty()) {
    popped.push_back(m.pitchQueue.top().GetID());
    m.pitchQueue.pop();
  }
  std::vector<std::int64_t> ids;
  for (const VertexH& v : m.frontVertices) ids.push_back(v.GetID());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, popped);
  // Mixed times: by time, ties by id.
  const double times[] = {0.5, 0.25, 0.5, 0.0, 0.25};
  for (int i = 0; i < 5; ++i) m.frontVertices[i].get()->position[3] = times[i];
  // The queue is empty at this point, so the minimum has to come from the front vertices
  // themselves.
  EXPECT_EQ(0.0, m.GetMinFrontTime());
  // Refills the queue after the times have changed, so that all 16 vertices are ordered by the new
  // values.
  m.InitializePitchQueue();
  std::vector<std::int64_t> first;
  for (int i = 0; i < 16; ++i) {
    first.push_back(m.pitchQueue.top().GetID());
    m.pitchQueue.pop();
  }
  // Twelve vertices are at time 0: vertex 3, set so, and 5 to 15, left so. Then come 1 and 4 at
  // 0.25, and 0 and 2 at 0.5, each pair by id.
  std::vector<std::int64_t> expected{3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 4, 0, 2};
  EXPECT_EQ(expected, first);
  for (int i = 0; i < 5; ++i) m.frontVertices[i].get()->position[3] = 0.0;
}

// The queue orders by each vertex's time as it is when two entries are compared, not as it was when
// the vertex was queued: a vertex pitched and accepted while still queued moves in place.
TEST(SDGMesh, PitchQueueComparesTheTimesOfTheMoment) {
  resetCellIdCounter();
  std::unique_ptr<SDGVertex> a(new SDGVertex({0, 0, 0, 1.0}, 10, false));
  std::unique_ptr<SDGVertex> b(new SDGVertex({1, 0, 0, 2.0}, 11, false));
  std::unique_ptr<SDGVertex> c(new SDGVertex({2, 0, 0, 2.5}, 12, false));
  std::unique_ptr<SDGVertex> d(new SDGVertex({3, 0, 0, 2.0}, 9, false));
  PitchQueue q;
  q.push(VertexH(a.get()));
  q.push(VertexH(b.get()));
  EXPECT_EQ(10, q.top().GetID());
  a->position[3] = 3.0;  // the root is now the latest vertex
  q.push(VertexH(c.get()));
  // Vertex 12 at 2.5 is set against vertex 10 at its present 3.0 and goes ahead. Had the queue
  // kept the time 1.0 from when vertex 10 was pushed, that vertex would still be on top.
  EXPECT_EQ(12, q.top().GetID()) << "the new vertex is compared with the root's time of now";
  q.push(VertexH(d.get()));  // ties with b at 2.0: the smaller id first
  std::vector<std::int64_t> order;
  while (!q.empty()) {
    order.push_back(q.top().GetID());
    q.pop();
  }
  // Times at this point are 2.0 for ids 9 and 11, 2.5 for 12 and 3.0 for 10.
  EXPECT_EQ((std::vector<std::int64_t>{9, 11, 12, 10}), order);
  // Freed by hand because the counters are compared before the end of the scope. The queue is
  // empty by now, so no handle is left that refers to them.
  a.reset();
  b.reset();
  c.reset();
  d.reset();
  EXPECT_EQ(cellCounters().constructed, cellCounters().destroyed);
  resetCellIdCounter();
}

TEST(SDGMesh, LookUpAddDeleteAndTheSmallQueries) {
  resetCellIdCounter();
  makeKuhnMesh(1, {{4, 1, 1}}).writeMeshFile("l.mesh");
  RecordingLink link;
  Built b = build("l.mesh", link);
  SDGMesh& m = *b.mesh;
  const std::size_t cells = m.cellsById.size();

  testing::internal::CaptureStdout();
  EXPECT_TRUE(m.GetCellByID(999).IsNull());
  EXPECT_EQ(2, m.GetCellByID(2).GetID());
  m.PrintOutflowGrid();
  EXPECT_EQ("GetCellByID called on invalid ID (id 999)\n"
            "Function SDGMesh::PrintOutflowGrid is not implemented for Veshko's geometry code\n\n",
            testing::internal::GetCapturedStdout());
  // Guards against a lookup through operator[] of the map, which would add an empty entry for id
  // 999.
  EXPECT_EQ(cells, m.cellsById.size()) << "an unknown id inserts nothing";

  // Delete vertex 1 (second of five): the last vertex takes its place.
  SDGCell* v1 = m.cellsById.at(1).get();
  m.DeleteCell(v1);
  std::vector<std::int64_t> front;
  for (const VertexH& v : m.frontVertices) front.push_back(v.GetID());
  // Filling the gap from the end avoids shifting the vector but changes its order: 0 1 2 3 4
  // becomes 0 4 2 3. Positions in frontVertices are thus not stable across a deletion.
  EXPECT_EQ((std::vector<std::int64_t>{0, 4, 2, 3}), front);
  EXPECT_EQ(0u, m.cellsById.count(1));
  EXPECT_FALSE(containsCell(static_cast<SDGVertex*>(v1)->containingFrontCells, v1));
  EXPECT_EQ(2u, static_cast<SDGVertex*>(v1)->containingFrontCells.size()) << "its two edges stay";

  // Added back: queued, appended, mapped, flagged from the link (on its spacetime copy too).
  const std::size_t queued = m.pitchQueue.size();
  testing::internal::CaptureStdout();
  m.AddCell(v1, &link);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(queued + 1, m.pitchQueue.size());
  EXPECT_EQ(1, m.frontVertices.back().GetID());
  EXPECT_EQ(v1, m.cellsById.at(1).get());
  // One question serves both cells, the flag being passed on to the spacetime copy. The total of
  // one also shows that building the mesh asked for no flags.
  EXPECT_EQ(1, link.flagAsks);
  EXPECT_EQ(7, v1->cellFlag);
  EXPECT_EQ(7, v1->spacetimeCell->cellFlag);

  testing::internal::CaptureStdout();
  b.mesh.reset();
  testing::internal::GetCapturedStdout();
  expectAllFreed();
}

TEST(SDGMesh, EmptyFileGivesEmptyFrontAndNoFinalTime) {
  qbtest::writeFile("e.mesh", "0 0 0 0\n");
  RecordingLink link;
  Built b = build("e.mesh", link);
  // With no vertices there is no minimum, and kNoFinalTime is returned in its place.
  EXPECT_EQ(kNoFinalTime, b.mesh->GetMinFrontTime());
  // The dimension does not drop below 1, even without an edge.
  EXPECT_EQ(1, b.mesh->spatialDimension);
  EXPECT_EQ("0 0 0 0\nNumber of exterior facets: 0\n", b.out);
}

TEST(SDGMesh, MalformedFilesStopBeforeAnythingIsBuilt) {
  // A right triangle (0,0) (1,0) (0,1) and the tetrahedron of the unit corner.
  const std::string tri = "3 3 1 0\n0 0 0 0 0\n1 1 0 0 0\n2 0 1 0 0\n3 1 2\n4 0 2\n5 0 1\n";
  // Ends before its one tetrahedron record, which the cases append. The flat case moves vertex 3
  // to (0.5, 0.5, 0), so all four vertices lie in the plane z = 0.
  const std::string tet =
      "4 6 4 1\n0 0 0 0 0\n1 1 0 0 0\n2 0 1 0 0\n3 0 0 1 0\n"
      "4 0 1\n5 0 2\n6 0 3\n7 1 2\n8 1 3\n9 2 3\n"
      "10 9 8 7\n11 9 6 5\n12 8 6 4\n13 7 5 4\n";
  struct Case {
    std::string name, text, message;
  };
  // Each text has one defect, reported with its record number and id. In "folded triangles" the
  // shared edge lies on x = 0 and the opposite vertices are at x = 1 and x = 0.5, on the same
  // side. In "facet of three cells" edge 5 is listed by triangles 12, 13 and 14. "same facets"
  // repeats edges 3, 4, 5 in another order, so order must not matter.
  const Case cases[] = {
      {"negative count", "2 -1 0 0\n", "the count of edges is negative or unreadable"},
      {"unreadable count", "2 x 0 0\n", "the count of edges is negative or unreadable"},
      {"early end", "2 0 0 0\n0 0 0 0 0\n1 0 0\n", "vertex record 2 (id 1): the record ends early"},
      {"non-number", "1 0 0 0\n0 0 a 0 0\n", "vertex record 1 (id 0): the record holds a non-number"},
      {"duplicate id", "2 0 0 0\n0 0 0 0 0\n0 1 0 0 0\n",
       "vertex record 2 (id 0): the id is used by an earlier record"},
      {"unknown facet", "2 1 0 0\n0 0 0 0 0\n1 1 0 0 0\n2 0 5\n",
       "edge record 1 (id 2): facet id 5 names no vertex listed before it"},
      {"facet of wrong dimension", tri + "6 3 4 0\n",
       "triangle record 1 (id 6): facet id 0 names no edge listed before it"},
      {"equal vertices", "2 1 0 0\n0 0 0 0 0\n1 1 0 0 0\n2 0 0\n",
       "edge record 1 (id 2): its two vertices are equal"},
      {"edges of no triangle",
       "4 3 1 0\n0 0 0 0 0\n1 1 0 0 0\n2 0 1 0 0\n3 1 1 0 0\n4 0 1\n5 0 2\n6 1 3\n7 4 5 6\n",
       "triangle record 1 (id 7): its three edges are not the edges of one triangle"},
      {"same facets", "3 3 2 0\n0 0 0 0 0\n1 1 0 0 0\n2 0 1 0 0\n3 1 2\n4 0 2\n5 0 1\n6 3 4 5\n7 5 3 4\n",
       "triangle record 2 (id 7): another cell has the same facets"},
      {"zero area", "3 3 1 0\n0 0 0 0 0\n1 1 0 0 0\n2 2 0 0 0\n3 1 2\n4 0 2\n5 0 1\n6 3 4 5\n",
       "triangle record 1 (id 6): the cell has (near) zero measure"},
      {"faces of no tetrahedron", tet + "14 10 11 12 12\n",
       "tetrahedron record 1 (id 14): its four triangles are not the faces of one tetrahedron"},
      {"flat tetrahedron", tet.substr(0, tet.find("3 0 0 1 0")) + "3 0.5 0.5 0 0" +
                               tet.substr(tet.find("3 0 0 1 0") + 9) + "14 10 11 12 13\n",
       "tetrahedron record 1 (id 14): the cell has (near) zero measure"},
      {"folded triangles",
       "4 5 2 0\n0 0 0 0 0\n1 1 0 0 0\n2 0 1 0 0\n3 0.5 0.2 0 0\n"
       "4 1 2\n5 0 2\n6 0 1\n7 0 3\n8 2 3\n9 4 5 6\n10 8 5 7\n",
       "triangle record 2 (id 10): the cell lies on the same side of a shared facet"},
      {"facet of three cells",
       "5 7 3 0\n0 0 0 0 0\n1 1 0 0 0\n2 0 1 0 0\n3 0 -1 0 0\n4 1 1 0 0\n"
       "5 0 1\n6 0 2\n7 1 2\n8 0 3\n9 1 3\n10 0 4\n11 1 4\n12 7 6 5\n13 9 8 5\n14 11 10 5\n",
       "triangle record 3 (id 14): a facet of the cell belongs to more than two cells"},
  };
  for (const Case& c : cases) {
    qbtest::writeFile("bad.mesh", c.text);
    // A readable physics file is put in place, so that the stop comes from the mesh file.
    qbtest::writeFile("m.phy", "title\n0 cells\n");
    RecordingLink link;
    std::vector<double> scale;
    testing::internal::CaptureStdout();
    const auto event = qbtest::fatalStopOf(
        [&] { SDGMesh m("bad.mesh", "m.phy", "", "", &link, scale); });
    // Even the line of counts must not be printed: the whole file is checked before the first
    // output.
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << c.name;
    ASSERT_TRUE(event.has_value()) << c.name;
    EXPECT_THAT(event->message, testing::HasSubstr("input mesh file bad.mesh: " + c.message)) << c.name;
    // No cell was ever constructed, which is stronger than all cells having been freed again.
    EXPECT_EQ(0, cellCounters().constructed) << c.name;
  }
}

TEST(SDGMesh, HandWrittenTetrahedronHasFourExteriorFacets) {
  qbtest::writeFile("t.mesh",
                    "4 6 4 1\n0 0 0 0 0\n1 1 0 0 0\n2 0 1 0 0\n3 0 0 1 0\n"
                    "4 0 1\n5 0 2\n6 0 3\n7 1 2\n8 1 3\n9 2 3\n"
                    "10 9 8 7\n11 9 6 5\n12 8 6 4\n13 7 5 4\n14 10 11 12 13\n");
  RecordingLink link;
  Built b = build("t.mesh", link);
  EXPECT_EQ(3, b.mesh->spatialDimension);
  // A progress line for the first record of each kind.
  EXPECT_EQ("4 6 4 1\n0\n0\n0\n0\nNumber of exterior facets: 4\n", b.out);
  // With a single tetrahedron each triangle has one cofacet, so everything below dimension 3 is
  // exterior and the tetrahedron itself is not.
  for (const auto& e : b.mesh->cellsById) EXPECT_EQ(e.second.get()->dimension < 3, e.second.get()->exterior);
}

TEST(SDGMesh, FileThatCannotBeOpenedStopsWithStatusTwo) {
  // A valid empty mesh, so the second case gets past the mesh file and stops at the physics file.
  qbtest::writeFile("ok.mesh", "0 0 0 0\n");
  RecordingLink link;
  std::vector<double> scale;
  QB_EXPECT_FATAL(SDGMesh("missing.mesh", "m.phy", "", "", &link, scale),
                  "cannot open the input mesh file \tmissing.mesh");
  QB_EXPECT_FATAL(SDGMesh("ok.mesh", "missing.phy", "", "", &link, scale),
                  "cannot open the physics mesh file \tmissing.phy");
}

TEST(SDGMesh, ExampleMeshesAreTheGeneratorsAndBuild) {
  struct Case {
    std::string base;
    int d;
    std::array<int, 3> n;
    std::array<double, 3> size;
    std::int64_t exterior;
  };
  // Every unit square of the box surface is cut into two triangles and every side has an opposite
  // one, hence the factor 4: 4 * (100 + 50 + 50) = 800. The plate has no tetrahedra and so no
  // exterior facets.
  const Case cases[] = {{"plate2d", 2, {{40, 20, 1}}, {{2, 1, 1}}, 0},
                        {"block3d", 3, {{10, 10, 5}}, {{1, 1, 0.5}}, 4 * (100 + 50 + 50)}};
  for (const Case& c : cases) {
    const std::string path = std::string(QB_SOURCE_DIR) + "/examples/meshes/" + c.base;
    // The stored examples are compared as text, so jitter, seed, size and number format must all
    // stay as they were when the files were generated. A change in the generator means writing the
    // example files anew.
    const KuhnMesh km = makeKuhnMesh(c.d, c.n, c.size, 0.1, 2027);
    km.writeMeshFile("again.mesh");
    km.writePhyFile("again.phy");
    EXPECT_EQ(qbtest::readFileOrEmpty("again.mesh"), qbtest::readFileOrEmpty(path + ".mesh")) << c.base;
    EXPECT_EQ(qbtest::readFileOrEmpty("again.phy"), qbtest::readFileOrEmpty(path + ".phy")) << c.base;
    RecordingLink link;
    Built b = build(path + ".mesh", link, {1, 1, 1, 1}, path + ".phy");
    EXPECT_EQ(c.d, b.mesh->spatialDimension);
    EXPECT_EQ(km.numCells(), b.mesh->cellsById.size());
    EXPECT_THAT(b.out, testing::EndsWith("Number of exterior facets: " + std::to_string(c.exterior) + "\n"));
    testing::internal::CaptureStdout();
    b.mesh.reset();
    testing::internal::GetCapturedStdout();
    expectAllFreed();
  }
}

TEST(SDGMesh, ReaderRefusesAShortScaleInsteadOfReadingPastIt) {
  std::istringstream in("1 0 0 0\n0 1 1 1 0\n");
  // The constructor pads a short scale before reading; calling the reader directly leaves the
  // single entry as it is and reaches the reader's own check.
  const std::vector<double> scale{2.0};
  EXPECT_THAT(qbtest::stopMessageOf([&] { readInputMeshFile(in, "x.mesh", scale); }),
              testing::HasSubstr("the coordinate scale needs three entries"));
}

namespace {

// A mesh seed's two files: the mesh file, then after a line "--phy--" the physics mesh file.
void writeSeedFiles(const std::string& seed) {
  const std::string text = qbtest::fuzzSeed("mesh", seed);
  const std::size_t at = text.find("\n--phy--\n");
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_NE(std::string::npos, at) << seed;
  // The separator is 9 characters long and starts with the newline that ends the mesh text.
  // Cutting at at + 1 keeps that newline, and at + 9 is the first character of the physics part.
  qbtest::writeFile(seed + ".mesh", text.substr(0, at + 1));
  qbtest::writeFile(seed + ".phy", text.substr(at + 9));
}

}  // namespace

// The fuzzing seeds of the mesh file are valid inputs that build the meshes they describe.
TEST(SDGMesh, FuzzSeedsAreValidInputs) {
  struct Case {
    const char* seed;
    int dimension;
    std::size_t cells;
  };
  // Cells of every dimension are counted: one tetrahedron gives 4 + 6 + 4 + 1 = 15.
  for (const Case& c : {Case{"seed-tetrahedron", 3, 15}, Case{"seed-square", 2, 33}}) {
    writeSeedFiles(c.seed);
    RecordingLink link;
    Built b = build(std::string(c.seed) + ".mesh", link, {1, 1, 1, 1}, std::string(c.seed) + ".phy");
    EXPECT_EQ(c.dimension, b.mesh->spatialDimension) << c.seed;
    EXPECT_EQ(c.cells, b.mesh->cellsById.size()) << c.seed;
  }
}
