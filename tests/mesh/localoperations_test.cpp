/*
 * Runs the local mesh operations (coarsening, the flips and edge contraction) on tiny hand-made
 * meshes and checks the front after each Accept, AcceptQuiet, Cleanup or Reject. complexOf turns a
 * list of top simplices into a mesh file, and OpFixture builds the mesh from it and then, in
 * setUp, fills a patch with the new spacetime cells, the removed front cells and the inflow. Cells
 * are matched throughout by their sorted front vertex ids, since a front cell and the spacetime
 * cell on it then share one key. setUp has to run before the checks that compare counters or
 * record ids, because it takes the snapshots they use. The tests neither delete a patch nor touch
 * it once an Accept or Reject has gone through, and many end by dropping the mesh and checking
 * that every cell was freed.
 */
#include "mesh/localoperations.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/processstate.h"
#include "mesh/boundarydescriptor.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "meshfixtures.h"
#include "meshtestsupport.h"
#include "pitchloop.h"

using namespace qb;
using namespace qb::newMesh;
using meshgen::KuhnMesh;
using meshtest::expectAllFreed;
using meshtest::invariantBreach;

namespace {

using Key = std::vector<std::int64_t>;  // sorted vertex ids of a cell

// A mesh file of the given top simplices (vertex indices into pts, which become the vertex ids),
// with every face listed once.
KuhnMesh complexOf(int dim, const std::vector<std::array<double, 3>>& pts,
                   const std::vector<Key>& tops) {
  // Vertices and higher cells draw ids from one counter, so ids are unique across dimensions. The
  // square split into {0,1,2} and {0,2,3} gets vertices 0 to 3, edges 4 to 8 and triangles 9 and
  // 10.
  KuhnMesh km;
  km.dimension = dim;
  std::map<Key, std::int64_t> ids;
  std::int64_t next = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    km.vertices.push_back({next, pts[i], false});
    ids[{next}] = next;
    ++next;
  }
  // Indexed by dimension, with slot 0 unused because vertices are already listed. A set keeps a
  // face shared by two top cells from being listed twice.
  std::set<Key> faces[4];
  for (Key t : tops) {
    // Sorting first makes each subset below come out sorted, so the same face reached from two top
    // cells gives an equal key.
    std::sort(t.begin(), t.end());
    const int n = static_cast<int>(t.size());
    // Each mask picks one non-empty subset of the vertices: mask 5 takes t[0] and t[2]. A
    // tetrahedron has 15 masks, and dropping the 4 single vertices leaves 6 edges, 4 triangles and
    // itself.
    for (int mask = 1; mask < (1 << n); ++mask) {
      Key f;
      for (int i = 0; i < n; ++i)
        if (mask & (1 << i)) f.push_back(t[i]);
      if (f.size() >= 2) faces[f.size() - 1].insert(f);
    }
  }
  // Removing the i-th vertex gives the facet opposite to it, still sorted and therefore a valid
  // key for ids.
  auto without = [](const Key& k, std::size_t i) {
    Key r = k;
    r.erase(r.begin() + static_cast<long>(i));
    return r;
  };
  // Dimensions must go upwards, because a cell is written in terms of its facets' ids and ids.at
  // throws for a facet not yet numbered. Triangle {0,1,2} of the square names edges 7, 5 and 4.
  for (int d = 1; d <= dim; ++d) {
    for (const Key& f : faces[d]) {
      const std::int64_t id = next++;
      ids[f] = id;
      if (d == 1) km.edges.push_back({id, f[0], f[1]});
      if (d == 2)
        km.triangles.push_back(
            {id, ids.at(without(f, 0)), ids.at(without(f, 1)), ids.at(without(f, 2))});
      if (d == 3)
        km.tetrahedra.push_back({id, ids.at(without(f, 0)), ids.at(without(f, 1)),
                                 ids.at(without(f, 2)), ids.at(without(f, 3))});
    }
  }
  return km;
}

// The sorted result is the same for a front cell and for the spacetime cell standing on the same
// front vertices, which lets the two be looked up by one key.
Key keyOf(const SDGCell* c) {
  Key k;
  for (const SDGCell* v : c->vertices) {
    // A spacetime vertex stands for the front vertex it was copied from.
    const SDGVertex* sv = static_cast<const SDGVertex*>(v);
    k.push_back(v->isFrontCell ? v->id : sv->frontVertexId);
  }
  std::sort(k.begin(), k.end());
  return k;
}

// std::includes needs both ranges sorted, so keys must be sorted before they get here. A cell
// counts as a face of itself.
bool isFace(const Key& f, const Key& top) {
  return std::includes(top.begin(), top.end(), f.begin(), f.end());
}

// Maps positions onto themselves and ranks by its id. The tests look only at which cells point to
// it.
class TestDescriptor : public BoundaryDescriptor {
 public:
  explicit TestDescriptor(int id) : BoundaryDescriptor(id) {}
  int Priority() const override { return boundaryId; }
  void MapPosition(const double in[3], double out[3]) const override {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
  }
};

// A mesh and a hand-built local operation on it: the old top cells `gone` give way to `added`. The
// fixture makes the spacetime outflow cells of the new cells that the front lacks (reusing the
// spacetime cells of kept front cells as their facets), seeds the images, lists the removed front
// cells (vertices first, so that Accept must reorder them), puts their spacetime cells in the
// inflow, and lists them for the space-adaptivity marking.
struct OpFixture {
  // Declared ahead of the mesh, so it is destroyed after the mesh that was built with it.
  meshtest::FakeLink link;
  std::unique_ptr<SDGMesh> mesh;
  // Raw pointers to the front cells of the starting mesh, not updated by an Accept. Afterwards
  // only entries for cells that were kept may be followed; those of removed cells dangle.
  std::map<Key, SDGCell*> front;
  std::map<Key, SDGCell*> made;   // new spacetime cells by the front vertex ids they stand on
  std::vector<SDGCell*> removed;  // freed by an Accept: read removedIds afterwards
  std::vector<std::pair<std::int64_t, int>> removedIds;  // id and dimension
  // Tells spacetimeFor which front cells are about to go, so that it does not reuse them as
  // facets.
  std::set<Key> removedKeys;
  std::vector<Key> added;
  // Counter values from before the new spacetime cells exist, which therefore show up as made in
  // every later comparison.
  CellCounters before;
  std::int64_t firstNewId = 0;

  OpFixture(int dim, const std::vector<std::array<double, 3>>& pts, const std::vector<Key>& tops) {
    resetProcessState();
    mesh = meshtest::buildMesh(complexOf(dim, pts, tops), link);
    // The mesh owns the cells through its handles; this map only borrows them under their vertex
    // keys.
    for (const auto& e : mesh->cellsById) front[keyOf(e.second.get())] = e.second.get();
  }

  template <class P>
  void setUp(P& p, std::vector<Key> gone, std::vector<Key> add, std::int64_t dropFromQueue = -1) {
    // Lookups in front and made, and the subset test in isFace, work on sorted keys; callers may
    // list vertices in whatever order reads best.
    for (Key& k : gone) std::sort(k.begin(), k.end());
    for (Key& k : add) std::sort(k.begin(), k.end());
    added = add;
    // The top cells that will exist afterwards: the added ones plus the old ones not given up. A
    // front cell is removed when it is a face of a given-up top cell and of no surviving one. For
    // {0,1} and {1,2} replaced by {0,2}, vertex 1 and both edges go, while vertices 0 and 2 stay
    // as faces of {0,2}.
    std::vector<Key> surviving = add;
    for (const auto& e : front)
      if (e.second->dimension == mesh->spatialDimension &&
          std::find(gone.begin(), gone.end(), e.first) == gone.end())
        surviving.push_back(e.first);
    // Going up by dimension is what puts vertices first in the removed list.
    for (int d = 0; d <= 3; ++d)
      for (const auto& e : front) {
        if (e.second->dimension != d) continue;
        bool inGone = false, inSurviving = false;
        for (const Key& g : gone) inGone = inGone || isFace(e.first, g);
        for (const Key& s : surviving) inSurviving = inSurviving || isFace(e.first, s);
        if (inGone && !inSurviving) {
          removed.push_back(e.second);
          removedIds.emplace_back(e.second->id, d);
          removedKeys.insert(e.first);
        }
      }
    if (dropFromQueue >= 0) {
      // The pass popped the vertex that the operation works on.
      std::vector<VertexH> rest;
      // The queue shows only its top entry, so it is emptied and refilled without the dropped
      // vertex.
      while (!mesh->pitchQueue.empty()) {
        if (mesh->pitchQueue.top().get()->id != dropFromQueue)
          rest.push_back(mesh->pitchQueue.top());
        mesh->pitchQueue.pop();
      }
      for (const VertexH& v : rest) mesh->pitchQueue.push(v);
    }
    // Taken before spacetimeFor makes its first cell; a later snapshot would miss those cells and
    // the expected differences would be wrong.
    before = cellCounters();
    p.id = nextPatchId()++;
    for (const Key& k : add) {
      // The recursion in spacetimeFor stops at a kept cell and does not visit its vertices, so
      // these are seeded one by one. For the new triangle {0,1,3} in the flipped square, edges
      // {0,1} and {0,3} are kept, and vertex 0 would otherwise get no image.
      for (std::int64_t v : k) spacetimeFor(p, {v});  // the images of the vertices
      spacetimeFor(p, k);
    }
    // Walks from the top cells down to the vertices, the reverse of the order in the removed list.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
      p.AddCell((*it)->spacetimeCell,
                std::make_unique<CellPatchLocation>(false, true, false, false));
    p.removedCells = removed;
    p.firstBuilderList = removed;
    // Read after all spacetime cells of the patch are made, so it is the id that the first front
    // cell made by Accept should carry.
    firstNewId = nextCellId();
  }

  // Finds or makes the spacetime cell over a key. A kept front cell gives its own spacetime cell
  // and is noted as that cell's image; a cell made earlier is returned again, so neighbours share
  // one facet; otherwise the facets are obtained first, recursively, and a cell is built on them.
  // The vertices named must exist in the mesh, or the recursion would run past a single vertex to
  // an empty key.
  SDGCell* spacetimeFor(LocalOperationPatch& p, const Key& k) {
    const auto f = front.find(k);
    if (f != front.end() && !removedKeys.count(k)) {
      SDGCell* s = f->second->spacetimeCell;
      p.spatialImage[s->id] = f->second;
      return s;
    }
    const auto m = made.find(k);
    if (m != made.end()) return m->second;
    std::vector<SDGCell*> facets;
    for (std::size_t i = 0; i < k.size(); ++i) {
      Key sub = k;
      sub.erase(sub.begin() + static_cast<long>(i));
      facets.push_back(spacetimeFor(p, sub));
    }
    // The dimension is one less than the number of vertices: two give an edge, four a tetrahedron.
    SDGCell* c = new SDGNonVertexCell(facets, static_cast<int>(k.size()) - 1, nextCellId(), {}, -1,
                                      -1, false);
    // Facets were appended during the recursion, so the list starts out with each cell after its
    // facets. Several tests reverse it to show that Accept does not depend on that order.
    p.outflowCells.push_back(c);
    p.AddCell(c, std::make_unique<CellPatchLocation>(false, false, false, true));
    made[k] = c;
    return c;
  }

  // Searches the mesh as it is now, unlike the front map, which describes the starting mesh.
  // Returns null when no cell has these vertices.
  SDGCell* frontCellOf(const Key& k) const {
    for (const auto& e : mesh->cellsById)
      if (keyOf(e.second.get()) == k) return e.second.get();
    return nullptr;
  }

  double topMeasure() const {
    const int d = mesh->spatialDimension;
    // Only the three space axes are measured. A new front may reach different times, but its
    // projection must still cover the same domain.
    const int coords[3] = {0, 1, 2};
    double sum = 0.0;
    for (const auto& e : mesh->cellsById)
      if (e.second.get()->dimension == d)
        sum += meshtest::simplexMeasure(e.second.get(), coords, d);
    return sum;
  }

  // The front after an Accept: the old cells gone, a front cell on every new spacetime cell, the
  // vertex lists and the cell invariants right, the counters moved by exactly the cells made and
  // removed, and the domain still covered.
  void expectFrontAfterAccept(double measure) {
    EXPECT_EQ("", invariantBreach(*mesh));
    // Ids were saved in setUp because the cells themselves have been freed by now and cannot be
    // asked.
    for (const auto& r : removedIds) EXPECT_EQ(0u, mesh->cellsById.count(r.first));
    for (const auto& e : made) {
      // The link must hold both ways: the spacetime cell names its front cell, and that front cell
      // names it back.
      SDGCell* n = e.second->frontCell;
      ASSERT_NE(nullptr, n);
      EXPECT_TRUE(n->isFrontCell);
      EXPECT_EQ(e.second, n->spacetimeCell);
      EXPECT_TRUE(e.second->isCurrentSpacetimeCell);
      EXPECT_EQ(e.first, keyOf(n));
      EXPECT_EQ(1u, mesh->cellsById.count(n->id));
    }
    for (const Key& k : added) EXPECT_NE(nullptr, frontCellOf(k));
    // Two independent views of the vertices, the frontVertices list and the cells of dimension 0
    // in cellsById, have to agree after vertices were removed.
    std::set<std::int64_t> listed;
    for (const VertexH& v : mesh->frontVertices) listed.insert(v.get()->id);
    std::set<std::int64_t> vertices;
    for (const auto& e : mesh->cellsById) {
      SDGCell* c = e.second.get();
      EXPECT_TRUE(c->isFrontCell);
      if (c->dimension == 0) vertices.insert(c->id);
      for (SDGCell* v : c->vertices)
        EXPECT_TRUE(containsCell(static_cast<SDGVertex*>(v)->containingFrontCells, c))
            << "vertex " << v->id << " does not list front cell " << c->id;
    }
    EXPECT_EQ(vertices, listed);
    // The opposite direction of the check above: a vertex must not go on listing a front cell that
    // has left the mesh.
    for (const VertexH& v : mesh->frontVertices)
      for (SDGCell* c : v.get()->containingFrontCells)
        EXPECT_EQ(1u, mesh->cellsById.count(c->id)) << "vertex " << v.get()->id;
    const CellCounters& now = cellCounters();
    std::int64_t madeCount = static_cast<std::int64_t>(made.size());
    std::int64_t removedCount = static_cast<std::int64_t>(removed.size());
    std::int64_t frontBefore = 0, frontNow = 0, stBefore = 0, stNow = 0;
    // Totals over all dimensions are compared, since an operation exchanges cells of different
    // dimensions. The 2-3 flip makes 7 cells (one edge, three triangles, three tetrahedra) and
    // removes 3, so both totals rise by 4; the 1-D coarsening makes 1 and removes 3, so both fall
    // by 2.
    for (int d = 0; d < 4; ++d) frontBefore += before.liveFront[d], frontNow += now.liveFront[d];
    for (int d = 0; d < 5; ++d) stBefore += before.liveSpacetime[d], stNow += now.liveSpacetime[d];
    EXPECT_EQ(frontBefore + madeCount - removedCount, frontNow);
    // The spacetime cells of the removed front cells are released and freed.
    EXPECT_EQ(stBefore + madeCount - removedCount, stNow);
    EXPECT_NEAR(measure, topMeasure(), 1e-12);
  }

  // Accept with writing and checking on: nothing reported as not progressive, the records and
  // the front as they should be; returns what it printed.
  std::string acceptWritingAndChecking(SDGPatch& p, const char* header, double measure) {
    std::ostringstream out;
    testing::internal::CaptureStdout();
    // The first true turns on writing records to out, the second the progress check. Standard
    // output is captured around the call because the reports go there and not into the stream.
    p.Accept(mesh.get(), out, true, true, &link);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, printed.find("not progressive")) << printed;
    expectRecords(out.str(), header);
    expectFrontAfterAccept(measure);
    return printed;
  }

  // The records of an Accept that wrote them: the header, one created record per new cell in
  // dimension order with consecutive ids, then one deleted record per removed cell from dimension 3
  // down to vertices.
  void expectRecords(const std::string& text, const char* header) {
    std::istringstream in(text);
    std::string line;
    // A null header means that the operation writes no header line, as for the 1-D coarsening.
    if (header) {
      ASSERT_TRUE(std::getline(in, line));
      EXPECT_EQ(header, line);
    }
    int lastDim = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
      ASSERT_TRUE(std::getline(in, line));
      std::istringstream rec(line);
      int kind = 0, dim = 0;
      std::int64_t id = 0;
      // Only the first three fields of a created record are read: the kind, the dimension and the
      // id. What follows on the line is not checked here.
      rec >> kind >> dim >> id;
      EXPECT_EQ(1, kind) << line;
      // Equal or rising dimensions mean that a cell is written after its facets. With ids also
      // consecutive from firstNewId, this fixes the order in which Accept makes the cells,
      // whatever the order of outflowCells.
      EXPECT_GE(dim, lastDim) << line;
      lastDim = dim;
      EXPECT_EQ(firstNewId + static_cast<std::int64_t>(i), id) << line;
      ASSERT_EQ(1u, mesh->cellsById.count(id));
      EXPECT_EQ(dim, mesh->cellsById.at(id).get()->dimension);
    }
    // Deletion runs the other way, top cells first. Within one dimension the records follow the
    // order in which setUp listed the removed cells.
    for (int d = 3; d >= 0; --d)
      for (const auto& r : removedIds) {
        if (r.second != d) continue;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ("2 " + std::to_string(r.first), line);
      }
    EXPECT_FALSE(std::getline(in, line)) << "unexpected record " << line;
  }

  // After a Reject: the mesh as it was before the operation was built.
  void expectUnchanged(const std::map<std::int64_t, CellH>& cellsBefore) {
    EXPECT_EQ("", invariantBreach(*mesh));
    ASSERT_EQ(cellsBefore.size(), mesh->cellsById.size());
    for (const auto& e : cellsBefore) EXPECT_EQ(1u, mesh->cellsById.count(e.first));
    const CellCounters& now = cellCounters();
    // Here each dimension must match by itself, not just the total: after a Reject nothing may
    // have been exchanged, and the spacetime cells made in setUp must be gone too.
    EXPECT_EQ(before.liveFront, now.liveFront);
    EXPECT_EQ(before.liveSpacetime, now.liveSpacetime);
    for (const Key& k : added) {
      // Only a key that was absent at the start has to be absent now; one that was already in the
      // front is meant to remain.
      if (front.find(k) == front.end()) {
        EXPECT_EQ(nullptr, frontCellOf(k));
      }
    }
  }

  // Looking for an entry means taking the queue apart, so the entries are collected on the way and
  // pushed back before the answer is returned.
  bool queueHolds(std::int64_t vertexId) {
    std::vector<VertexH> all;
    bool found = false;
    while (!mesh->pitchQueue.empty()) {
      found = found || mesh->pitchQueue.top().get()->id == vertexId;
      all.push_back(mesh->pitchQueue.top());
      mesh->pitchQueue.pop();
    }
    for (const VertexH& v : all) mesh->pitchQueue.push(v);
    return found;
  }
};

const double kS = 0.8660254037844386;  // sin 60 degrees
// A triangular bipyramid: equator a, b, c; poles d (top) and e (bottom); m its centre.
const std::vector<std::array<double, 3>> kBipyramid = {
    {{1, 0, 0}}, {{-0.5, kS, 0}}, {{-0.5, -kS, 0}}, {{0, 0, 1}}, {{0, 0, -1}}, {{0, 0, 0}}};
// The names are both positions in kBipyramid and vertex ids, since complexOf numbers the vertices
// by position.
enum { A = 0, B = 1, C = 2, D = 3, E = 4, M = 5 };
const double kBipyramidVolume = 2.0 * (0.5 * 3.0 * kS) / 3.0;  // two cones of height 1

// A spacetime tetrahedron apart from the mesh, to stand above or below a cell of the fixture.
struct LooseTet {
  meshtest::Tet tet;
  LooseTet()
      : tet(
            [] {
              // Static, so that the pointer returned by the lambda is still valid when the
              // tetrahedron is constructed from it.
              static const double p[4][4] = {
                  {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
              return p;
            }(),
            100000, false) {}
  // These cells do not belong to a mesh, so nothing else would free them. A test that ends with
  // expectAllFreed must let this go out of scope first.
  ~LooseTet() { tet.destroy(); }
};

// The spacetime cells around the poles of a 2-3 flip mark the edge between the poles; their
// images are what the new front cells take.
SDGCell* markAroundThePoles(OpFixture& f) {
  // In this flip each new triangle and tetrahedron contains both poles, so the edge {D, E} is a
  // proper mark for all of them. The key is already in sorted order, 3 before 4.
  SDGCell* poles = f.made.at({D, E});
  for (const auto& e : f.made) {
    if (e.second->dimension == 2) e.second->SetMarkedEdge(poles);
    if (e.second->dimension == 3) e.second->SetRefinementEdge(poles);
  }
  return poles;
}

}  // namespace

// ---- Accept: one fixture per kind ----

TEST(LocalOperations, OneDCoarseningAcceptReplacesTwoEdgesByOne) {
  // Three vertices on a line; the edges on both sides of the middle vertex 1 become one edge
  // {0,2}. Vertex 1 is also taken from the queue, as if a pass were working on it.
  OpFixture f(1, {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}}, {{0, 1}, {1, 2}});
  auto* p = new SDGPatchOneDCoarsening;
  f.setUp(*p, {{0, 1}, {1, 2}}, {{0, 2}}, 1);
  // A rejected coarsening puts this vertex back in the queue. An accepted one must not, which is
  // checked below.
  p->requeueVertex = static_cast<SDGVertex*>(f.front.at({1}));
  p->releasedCell = f.front.at({1})->spacetimeCell;
  ASSERT_EQ(3u, f.removed.size());  // the middle vertex and both edges
  const std::string printed = f.acceptWritingAndChecking(*p, nullptr, 2.0);
  EXPECT_NE(std::string::npos, printed.find("Accepting 1D coarsening patch\n"));
  EXPECT_FALSE(f.queueHolds(1));
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

TEST(LocalOperations, OneDCoarseningWithoutOutflowCellChangesNothing) {
  OpFixture f(1, {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}}, {{0, 1}, {1, 2}});
  auto* p = new SDGPatchOneDCoarsening;
  // setUp is left out on purpose, so the patch names a removed cell but has no outflow cell to
  // replace it with.
  p->id = nextPatchId()++;
  p->removedCells = {f.front.at({1})};
  const auto cellsBefore = f.mesh->cellsById;
  // expectUnchanged compares with this snapshot, which setUp would normally take.
  f.before = cellCounters();
  std::ostringstream out;
  testing::internal::CaptureStdout();
  p->Accept(f.mesh.get(), out, true, true, &f.link);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ("1D coarsening patch has no outflow cell: nothing accepted\n", printed);
  EXPECT_EQ("", out.str());
  f.expectUnchanged(cellsBefore);
  testing::internal::CaptureStdout();
  // The refused Accept leaves the patch in existence, so it is rejected to let it go. What that
  // prints does not matter here.
  p->Reject(f.mesh.get());
  testing::internal::GetCapturedStdout();
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

TEST(LocalOperations, TwoDEdgeFlipAcceptTurnsTheDiagonal) {
  // Unit square a b c x with diagonal a-c, flipped to b-x.
  OpFixture f(2, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}}, {{0, 1, 2}, {0, 2, 3}});
  // An element below one new triangle asks for coarsening: that triangle's flag ends at 0.
  LooseTet below;
  // Makes the tetrahedron ask for coarsening. It is put below only one of the two triangles, so
  // the other shows the flag without such a request.
  below.tet.tet->refinementMark = 2;
  auto* p = new SDGPatchTwoDEdgeFlip;
  f.setUp(*p, {{0, 1, 2}, {0, 2, 3}}, {{0, 1, 3}, {1, 2, 3}});
  p->releasedCell = f.front.at({0, 2})->spacetimeCell;
  // Rule B: each new triangle's newest vertex is the image of its spacetime cell's.
  SDGCell* t013 = f.made.at({0, 1, 3});
  SDGCell* t123 = f.made.at({1, 2, 3});
  // The two triangles get different newest vertices, 3 and 2, so that an exchange between them
  // would be noticed.
  t013->SetNewestVertex(f.front.at({3})->spacetimeCell);
  t123->SetNewestVertex(f.front.at({2})->spacetimeCell);
  t123->SetPredecessors({below.tet.tet});
  std::reverse(p->outflowCells.begin(), p->outflowCells.end());  // triangles listed first
  const std::string printed = f.acceptWritingAndChecking(*p, "-4", 1.0);
  EXPECT_EQ(std::string::npos, printed.find("non-front"));
  EXPECT_EQ(std::string::npos, printed.find("non-vertex"));
  SDGCell* n013 = t013->frontCell;
  SDGCell* n123 = t123->frontCell;
  // The new front cells must name the kept front vertices themselves, not the spacetime vertices
  // that were set as newest above.
  EXPECT_EQ(f.front.at({3}), n013->newestVertices.at(0));
  EXPECT_EQ(f.front.at({2}), n123->newestVertices.at(0));
  EXPECT_EQ(2, n013->spaceAdaptivityFlag);
  // Only the triangle above the marked tetrahedron gets 0; its neighbour and the new diagonal have
  // 2.
  EXPECT_EQ(0, n123->spaceAdaptivityFlag);
  EXPECT_EQ(2, f.made.at({1, 3})->frontCell->spaceAdaptivityFlag);
  // Undoes the link between the mesh cell and the loose tetrahedron before either is destroyed, so
  // neither is left pointing at freed memory.
  t123->SetPredecessors({});
  // The loose tetrahedron is still alive at this point, so this test does not ask for all cells to
  // be freed.
  f.mesh.reset();
}

TEST(LocalOperations, TwoDEdgeFlipReportsANewCellThatIsNotProgressive) {
  OpFixture f(2, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}}, {{0, 1, 2}, {0, 2, 3}});
  auto* p = new SDGPatchTwoDEdgeFlip;
  f.setUp(*p, {{0, 1, 2}, {0, 2, 3}}, {{0, 1, 3}, {1, 2, 3}});
  p->releasedCell = f.front.at({0, 2})->spacetimeCell;
  // Vertex x far above the others with a fast wave: its triangles are not causal.
  static_cast<SDGVertex*>(f.front.at({3}))->position[3] = 5.0;
  f.link.speed = 100.0;
  std::ostringstream out;
  testing::internal::CaptureStdout();
  // Writing is off and checking is on, which is why the stream must stay empty although reports
  // are printed.
  p->Accept(f.mesh.get(), out, false, true, &f.link);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ("", out.str());
  // The first report names its cell in brackets as well; every one ends with the id line.
  const std::string line = "Outflow facet of Vertex Insertion patch not progressive";
  EXPECT_NE(std::string::npos, printed.find(line)) << printed;
  // Cells are looked up through made, whose spacetime cells live on after Accept and lead to the
  // new front cells whose ids are printed.
  for (const Key& k : {Key{0, 1, 3}, Key{1, 2, 3}})
    EXPECT_NE(std::string::npos,
              printed.find("\n ID: " + std::to_string(f.made.at(k)->frontCell->id) + "\n"))
        << printed;
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

TEST(LocalOperations, TwoThreeFlipAcceptPutsThreeTetrahedraAroundThePoles) {
  OpFixture f(3, kBipyramid, {{A, B, C, D}, {A, B, C, E}});
  auto* p = new SDGPatchThreeDEdgeFlip;
  // The two tetrahedra on either side of triangle {A, B, C} become three, each joining the two
  // poles to one edge of the equator. The shared triangle is the only removed cell below dimension
  // 3.
  f.setUp(*p, {{A, B, C, D}, {A, B, C, E}}, {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}});
  TestDescriptor tetDescriptor(7);
  p->tetBoundaryDescriptor = &tetDescriptor;
  p->releasedCell = f.front.at({A, B, C})->spacetimeCell;
  SDGCell* poles = markAroundThePoles(f);
  std::reverse(p->outflowCells.begin(), p->outflowCells.end());
  f.acceptWritingAndChecking(*p, "-4", kBipyramidVolume);
  // The marks were set on spacetime cells; each new front cell must carry the front image of the
  // marked edge instead.
  SDGCell* newPoles = poles->frontCell;
  for (const auto& e : f.made) {
    const SDGCell* n = e.second->frontCell;
    if (n->dimension == 2) {
      EXPECT_EQ(newPoles, n->markedEdge);
      // The new triangles all lie inside the bipyramid and get no descriptor, while each new
      // tetrahedron takes the one given to the patch.
      EXPECT_EQ(nullptr, n->boundaryDescriptor);
    }
    if (n->dimension == 3) {
      EXPECT_EQ(newPoles, n->refinementEdge);
      EXPECT_EQ(&tetDescriptor, n->boundaryDescriptor);
    }
  }
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

TEST(LocalOperations, ThreeTwoFlipAcceptRemovesTheEdgeBetweenThePoles) {
  OpFixture f(3, kBipyramid, {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}});
  auto* p = new SDGPatchThreeDEdgeFlipThreeToTwo;
  // The reverse of the 2-3 flip: the edge between the poles goes, with the three triangles and
  // three tetrahedra around it, and {A, B, C} returns with two tetrahedra.
  f.setUp(*p, {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}}, {{A, B, C, D}, {A, B, C, E}});
  TestDescriptor tetDescriptor(7);
  p->tetBoundaryDescriptor = &tetDescriptor;
  // This equator edge is a face of old and new cells alike, so it is kept and the pointer stays
  // good after Accept.
  SDGCell* ab = f.front.at({A, B});
  p->flipEdge = ab;
  p->markedEdges = {ab};
  p->releasedCell = f.front.at({D, E})->spacetimeCell;
  std::reverse(p->outflowCells.begin(), p->outflowCells.end());
  f.acceptWritingAndChecking(*p, "-4", kBipyramidVolume);
  const SDGCell* abc = f.made.at({A, B, C})->frontCell;
  EXPECT_EQ(ab, abc->markedEdge);
  // Collecting the flip edge's markings marks every triangle on it.
  for (const SDGCell* t : ab->cofacets) EXPECT_EQ(ab, t->markedEdge) << "triangle " << t->id;
  for (const Key& k : {Key{A, B, C, D}, Key{A, B, C, E}}) {
    const SDGCell* n = f.made.at(k)->frontCell;
    // Both new tetrahedra contain {A, B}, so the flip edge can serve as refinement edge for
    // either.
    EXPECT_EQ(ab, n->refinementEdge);
    EXPECT_EQ(&tetDescriptor, n->boundaryDescriptor);
  }
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

TEST(LocalOperations, TwoTwoFlipAcceptTurnsTheDiagonalUnderTheApex) {
  // Square a b c x under the apex d; diagonal a-c flipped to b-x.
  OpFixture f(3, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}, {{0.4, 0.3, 1}}},
              {{0, 1, 2, 4}, {0, 2, 3, 4}});
  auto* p = new SDGPatchThreeDEdgeFlipTwoToTwo;
  f.setUp(*p, {{0, 1, 2, 4}, {0, 2, 3, 4}}, {{0, 1, 3, 4}, {1, 2, 3, 4}});
  TestDescriptor tetDescriptor(7), triangleDescriptor(8);
  p->tetBoundaryDescriptor = &tetDescriptor;
  p->triangleBoundaryDescriptor = &triangleDescriptor;
  // Three triangles are new. {0,1,3} and {1,2,3} lie on the base square and take the triangle
  // descriptor; {1,3,4} separates the two tetrahedra and must get none, so it is named by its
  // spacetime id.
  p->excludedTriangleID = f.made.at({1, 3, 4})->id;  // the inner face
  p->releasedCell = f.front.at({0, 2})->spacetimeCell;
  std::reverse(p->outflowCells.begin(), p->outflowCells.end());
  // A pyramid over the unit square with height 1 has volume 1/3; where the apex stands above the
  // square does not matter.
  f.acceptWritingAndChecking(*p, "-4", 1.0 / 3.0);
  const SDGCell* bx = f.made.at({1, 3})->frontCell;
  EXPECT_EQ(nullptr, bx->boundaryDescriptor);
  EXPECT_EQ(nullptr, f.made.at({1, 3, 4})->frontCell->boundaryDescriptor);
  for (const Key& k : {Key{0, 1, 3}, Key{1, 2, 3}}) {
    const SDGCell* n = f.made.at(k)->frontCell;
    EXPECT_EQ(&triangleDescriptor, n->boundaryDescriptor);
    // The new diagonal is an edge of both base triangles and both tetrahedra, so it becomes the
    // marked edge of the former and the refinement edge of the latter.
    EXPECT_EQ(bx, n->markedEdge);
  }
  for (const Key& k : {Key{0, 1, 3, 4}, Key{1, 2, 3, 4}}) {
    const SDGCell* n = f.made.at(k)->frontCell;
    EXPECT_EQ(&tetDescriptor, n->boundaryDescriptor);
    EXPECT_EQ(bx, n->refinementEdge);
  }
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

namespace {

// The contraction of the bipyramid's centre m into its top pole d: six tetrahedra become three.
struct ContractionFixture : OpFixture {
  // Created after the OpFixture base has built the mesh and before the constructor body, which can
  // therefore pass it to setUp. The fixture does not delete it.
  SDGPatchEdgeContraction* p = new SDGPatchEdgeContraction;

  ContractionFixture()
      : OpFixture(
            3, kBipyramid,
            {{M, D, A, B}, {M, D, B, C}, {M, D, C, A}, {M, E, A, B}, {M, E, B, C}, {M, E, C, A}}) {
    // The three tetrahedra that contain both m and d collapse, and the three below m get d in its
    // place. All 21 cells that touch m are removed and 7 are made. Passing M also takes m from the
    // queue.
    setUp(*p, {{M, D, A, B}, {M, D, B, C}, {M, D, C, A}, {M, E, A, B}, {M, E, B, C}, {M, E, C, A}},
          {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}}, M);
    p->contractedVertex = static_cast<SDGVertex*>(front.at({M}));
    p->targetVertex = static_cast<SDGVertex*>(front.at({D}));
    // Each new cell inherits from the old cell that had m where it has d.
    for (const auto& e : made) {
      Key old = e.first;
      // Undoes the contraction in the key to find the old cell. The new triangle {0,3,4} becomes
      // {0,5,4}, which must be sorted to {0,4,5} before the lookup, as 5 is larger than its
      // neighbours.
      std::replace(old.begin(), old.end(), static_cast<std::int64_t>(D),
                   static_cast<std::int64_t>(M));
      std::sort(old.begin(), old.end());
      p->refinementSource[e.second->id] = front.at(old);
    }
    std::reverse(p->outflowCells.begin(), p->outflowCells.end());
  }
  // The vertex set of an old cell's mark with m moved to d.
  static Key moved(const SDGCell* mark) {
    // A missing mark gives an empty key. The callers also expect two vertices in each key, so a
    // source without a mark cannot pass unnoticed as two equal empty keys.
    if (!mark) return {};
    Key k = keyOf(mark);
    std::replace(k.begin(), k.end(), static_cast<std::int64_t>(M), static_cast<std::int64_t>(D));
    std::sort(k.begin(), k.end());
    return k;
  }
};

}  // namespace

TEST(LocalOperations, EdgeContractionAcceptMovesTheCentreIntoThePole) {
  ContractionFixture f;
  SDGCell* ab = f.front.at({A, B});
  f.p->markedEdges = {ab};
  // The marks each new cell should inherit, read before the sources are freed.
  std::map<std::int64_t, Key> expected;
  for (const auto& e : f.made) {
    const SDGCell* source = f.p->refinementSource.at(e.second->id);
    if (e.second->dimension == 2)
      expected[e.second->id] = ContractionFixture::moved(source->markedEdge);
    if (e.second->dimension == 3)
      expected[e.second->id] = ContractionFixture::moved(source->refinementEdge);
  }
  const std::string printed = f.acceptWritingAndChecking(*f.p, "-3", kBipyramidVolume);
  EXPECT_EQ(std::string::npos, printed.find("Refinement edge invalid"));
  // setUp took the centre from the queue, and an accepted contraction must not bring the removed
  // vertex back.
  EXPECT_FALSE(f.queueHolds(M));
  for (const auto& e : f.made) {
    const SDGCell* n = e.second->frontCell;
    if (n->dimension == 2) {
      ASSERT_NE(nullptr, n->markedEdge);
      // A mark that ended in m must now end in d, and one that did not touch m must be the same
      // edge as before.
      EXPECT_EQ(expected.at(e.second->id), keyOf(n->markedEdge));
      EXPECT_EQ(2u, expected.at(e.second->id).size());
    }
    if (n->dimension == 3) {
      ASSERT_NE(nullptr, n->refinementEdge);
      EXPECT_EQ(expected.at(e.second->id), keyOf(n->refinementEdge));
      EXPECT_EQ(2u, expected.at(e.second->id).size());
    }
  }
  // Collecting ab's markings marks every triangle on it.
  for (const SDGCell* t : ab->cofacets) EXPECT_EQ(ab, t->markedEdge);
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

TEST(LocalOperations, EdgeContractionWithAnInvalidRefinementEdgeLeavesTheMeshAsItWas) {
  ContractionFixture f;
  // The source of the last new tetrahedron has lost its refinement edge.
  for (auto it = f.p->refinementSource.rbegin(); it != f.p->refinementSource.rend(); ++it)
    if (it->second->dimension == 3) {
      // The reverse walk meets the tetrahedron with the highest spacetime id first. Spoiling that
      // one shows that Accept leaves nothing behind even if the earlier cells are all in order.
      it->second->refinementEdge = nullptr;
      break;
    }
  const auto cellsBefore = f.mesh->cellsById;
  // An unchanged next id shows that no cell was made at all, not even one that was taken back
  // afterwards.
  const std::int64_t nextId = nextCellId();
  const std::size_t images = f.p->spatialImage.size();
  std::ostringstream out;
  testing::internal::CaptureStdout();
  f.p->Accept(f.mesh.get(), out, true, true, &f.link);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Refinement edge invalid\n", printed);
  EXPECT_EQ("", out.str());
  EXPECT_EQ(nextId, nextCellId());
  EXPECT_EQ(images, f.p->spatialImage.size());
  // The spacetime cells must not keep a link to a front cell from the refused Accept.
  for (const auto& e : f.made) EXPECT_EQ(nullptr, e.second->frontCell);
  EXPECT_EQ(f.before.liveFront, cellCounters().liveFront);
  EXPECT_EQ(cellsBefore.size(), f.mesh->cellsById.size());
  EXPECT_EQ("", invariantBreach(*f.mesh));
  // The fixture's outflow cells live on until the patch is rejected.
  testing::internal::CaptureStdout();
  f.p->Reject(f.mesh.get());
  testing::internal::GetCapturedStdout();
  f.expectUnchanged(cellsBefore);
  // The centre was taken from the queue in setUp, and rejecting the contraction returns it.
  EXPECT_TRUE(f.queueHolds(M));
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

// ---- quiet accept and clean-up ----

TEST(LocalOperations, AcceptQuietAndCleanupPrintNothingForAFlip) {
  // Both ways of accepting without a stream must leave the same front; they differ in whether the
  // link is asked about the new cells.
  for (const bool cleanup : {false, true}) {
    SCOPED_TRACE(cleanup ? "Cleanup" : "AcceptQuiet");
    OpFixture f(3, kBipyramid, {{A, B, C, D}, {A, B, C, E}});
    auto* p = new SDGPatchThreeDEdgeFlip;
    f.setUp(*p, {{A, B, C, D}, {A, B, C, E}}, {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}});
    p->releasedCell = f.front.at({A, B, C})->spacetimeCell;
    markAroundThePoles(f);
    struct CountingLink : meshtest::FakeLink {
      int queries = 0;
      // Counts the call and answers true each time, since the count is above 0 after the
      // increment.
      bool CellQuery(SDGCell*, SDGCell*) override { return ++queries > 0; }
    } counting;
    testing::internal::CaptureStdout();
    if (cleanup)
      p->Cleanup(f.mesh.get());
    else
      p->AcceptQuiet(f.mesh.get(), &counting);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // AcceptQuiet asks once for each new cell, 7 in this flip, whereas Cleanup is given no link
    // and so reaches no query.
    EXPECT_EQ(cleanup ? 0 : static_cast<int>(f.made.size()), counting.queries);
    f.expectFrontAfterAccept(kBipyramidVolume);
    f.mesh.reset();
    expectAllFreed("after the mesh");
  }
}

TEST(LocalOperations, AcceptQuietOfACoarseningStillSaysSo) {
  OpFixture f(1, {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}}, {{0, 1}, {1, 2}});
  auto* p = new SDGPatchOneDCoarsening;
  f.setUp(*p, {{0, 1}, {1, 2}}, {{0, 2}}, 1);
  p->releasedCell = f.front.at({1})->spacetimeCell;
  testing::internal::CaptureStdout();
  p->AcceptQuiet(f.mesh.get(), &f.link);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The message has to be the very first output; anything printed after it is tolerated.
  EXPECT_EQ(0u, printed.find("Accepting 1D coarsening patch\n"));
  f.expectFrontAfterAccept(2.0);
  f.mesh.reset();
  expectAllFreed("after the mesh");
}

// ---- Reject: every kind ----

TEST(LocalOperations, RejectGivesBackWhatThePatchTook) {
  struct Case {
    const char* name;
    // Creates both the fixture and its patch through reference parameters, because the contraction
    // fixture brings its own patch while the other cases make one separately.
    std::function<void(OpFixture*&, LocalOperationPatch*&)> make;
    const char* line;       // printed first, "" for none
    std::int64_t requeued;  // -1: none
  };
  const std::vector<Case> cases = {
      {"1-D coarsening",
       [](OpFixture*& f, LocalOperationPatch*& p) {
         f = new OpFixture(1, {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}}, {{0, 1}, {1, 2}});
         auto* q = new SDGPatchOneDCoarsening;
         f->setUp(*q, {{0, 1}, {1, 2}}, {{0, 2}}, 1);
         q->requeueVertex = static_cast<SDGVertex*>(f->front.at({1}));
         p = q;
       },
       "", 1},
      {"2-D edge flip",
       [](OpFixture*& f, LocalOperationPatch*& p) {
         f = new OpFixture(2, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}},
                           {{0, 1, 2}, {0, 2, 3}});
         p = new SDGPatchTwoDEdgeFlip;
         f->setUp(*static_cast<SDGPatchTwoDEdgeFlip*>(p), {{0, 1, 2}, {0, 2, 3}},
                  {{0, 1, 3}, {1, 2, 3}});
       },
       "", -1},
      {"2-3 flip",
       [](OpFixture*& f, LocalOperationPatch*& p) {
         f = new OpFixture(3, kBipyramid, {{A, B, C, D}, {A, B, C, E}});
         p = new SDGPatchThreeDEdgeFlip;
         f->setUp(*static_cast<SDGPatchThreeDEdgeFlip*>(p), {{A, B, C, D}, {A, B, C, E}},
                  {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}});
       },
       "2-3 edge flip rejected\n", -1},
      {"3-2 flip",
       [](OpFixture*& f, LocalOperationPatch*& p) {
         f = new OpFixture(3, kBipyramid, {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}});
         p = new SDGPatchThreeDEdgeFlipThreeToTwo;
         f->setUp(*static_cast<SDGPatchThreeDEdgeFlipThreeToTwo*>(p),
                  {{D, E, A, B}, {D, E, B, C}, {D, E, C, A}}, {{A, B, C, D}, {A, B, C, E}});
       },
       "3-2 edge flip rejected\n", -1},
      {"2-2 flip",
       [](OpFixture*& f, LocalOperationPatch*& p) {
         f = new OpFixture(3, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}, {{0.4, 0.3, 1}}},
                           {{0, 1, 2, 4}, {0, 2, 3, 4}});
         p = new SDGPatchThreeDEdgeFlipTwoToTwo;
         f->setUp(*static_cast<SDGPatchThreeDEdgeFlipTwoToTwo*>(p), {{0, 1, 2, 4}, {0, 2, 3, 4}},
                  {{0, 1, 3, 4}, {1, 2, 3, 4}});
       },
       "2-2 edge flip rejected\n", -1},
      {"edge contraction",
       [](OpFixture*& f, LocalOperationPatch*& p) {
         auto* c = new ContractionFixture;
         f = c;
         p = c->p;
       },
       "Edge contraction rejected\n", M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpFixture* f = nullptr;
    LocalOperationPatch* p = nullptr;
    c.make(f, p);
    std::unique_ptr<OpFixture> owner(f);
    const auto cellsBefore = f->mesh->cellsById;
    // Counted after setUp, so for the cases that took a vertex out the queue is one short at this
    // point.
    const std::size_t queued = f->mesh->pitchQueue.size();
    // A refining element above the lowest removed cell: that cell is flagged for refinement.
    SDGCell* flagged = f->removed.front();
    std::vector<SDGCell*> others(f->removed.begin() + 1, f->removed.end());
    {
      LooseTet above;
      above.tet.tet->refinementMark = 1;
      above.tet.tet->SetPredecessors({flagged->spacetimeCell});
      // Gives each removed cell the same known value, so that a flag changed on a wrong cell would
      // stand out from the 2s.
      for (SDGCell* r : f->removed) r->spaceAdaptivityFlag = 2;
      testing::internal::CaptureStdout();
      p->Reject(f->mesh.get());
      // The whole output is compared, so the cases with an empty line must print nothing at all.
      EXPECT_EQ(c.line, testing::internal::GetCapturedStdout());
      // Breaks the link before the loose tetrahedron goes out of scope. The block ends here so
      // that its cells are gone when expectAllFreed counts at the end.
      above.tet.tet->SetPredecessors({});
    }
    EXPECT_EQ(1, flagged->spaceAdaptivityFlag);
    for (const SDGCell* r : others) EXPECT_EQ(2, r->spaceAdaptivityFlag) << "cell " << r->id;
    f->expectUnchanged(cellsBefore);
    if (c.requeued >= 0) {
      // Exactly one entry more, and it is the vertex that setUp took out; for the flips the size
      // must not change.
      EXPECT_EQ(queued + 1, f->mesh->pitchQueue.size());
      EXPECT_TRUE(f->queueHolds(c.requeued));
    } else {
      EXPECT_EQ(queued, f->mesh->pitchQueue.size());
    }
    f->mesh.reset();
    expectAllFreed("after the mesh");
  }
}

TEST(LocalOperations, RejectFlagsANonFrontBuilderCellWithItsMessage) {
  OpFixture f(2, {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}}, {{0, 1, 2}, {0, 2, 3}});
  LooseTet above;
  above.tet.tet->refinementMark = 1;
  auto* p = new SDGPatchTwoDEdgeFlip;
  f.setUp(*p, {{0, 1, 2}, {0, 2, 3}}, {{0, 1, 3}, {1, 2, 3}});
  SDGCell* spacetimeDiagonal = f.front.at({0, 2})->spacetimeCell;
  above.tet.tet->SetPredecessors({spacetimeDiagonal});
  // Replaces the list of front cells made in setUp with a single spacetime cell, so Reject has
  // only that one to mark and the message appears once.
  p->firstBuilderList = {spacetimeDiagonal};
  testing::internal::CaptureStdout();
  p->Reject(f.mesh.get());
  EXPECT_EQ("Setting space adaptivity flag on non-front cell\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, spacetimeDiagonal->spaceAdaptivityFlag);
  // The flag goes on the listed cell itself and is not passed on to the front cell that belongs to
  // it.
  EXPECT_EQ(2, f.front.at({0, 2})->spaceAdaptivityFlag);
  above.tet.tet->SetPredecessors({});
  // The loose tetrahedron outlives this line, so no check for freed cells follows.
  f.mesh.reset();
}
