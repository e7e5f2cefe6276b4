/*
 * Builds small meshes by hand, from single vertices up to a tetrahedron, and checks the links
 * between cells: facets and cofacets, vertices, refinement trees, front registration and the
 * handle queries over them. Cells get explicit ids, so most expectations compare lists of ids. The
 * id counter, the live counts and the may-repeat flag are shared by the whole process; tests that
 * need exact values from them reset them first. Cells are deleted before the facets they are built
 * from, and coarser cells after their subcells.
 */
#include "mesh/sdgcell.h"

#include <sstream>

#include <gtest/gtest.h>

#include "mesh/boundarydescriptor.h"
#include "mesh/cellpatchlocation.h"
#include "meshtestsupport.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::newMesh;
using namespace meshtest;

namespace {

// A null entry becomes -1, so an expected list can also show where a null pointer stands.
template <class List>
std::vector<std::int64_t> ids(const List& cells) {
  std::vector<std::int64_t> out;
  for (const SDGCell* c : cells) out.push_back(c ? c->id : -1);
  return out;
}

// As a non-template it is preferred over the template for handle lists; a null handle answers -1
// to GetID, which keeps both forms alike.
std::vector<std::int64_t> ids(const std::vector<CellH>& cells) {
  std::vector<std::int64_t> out;
  for (const CellH& c : cells) out.push_back(c.GetID());
  return out;
}

// One row per vertex as x, y, z, t: the origin and the unit point on each space axis, all at time
// 0.
const double unitTet[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

// Pins the pairing other queries rest on: vertices[i] is the one vertex that facets[i] does not
// contain. For an edge with facets {0, 1}, the vertex opposite facet 0 is 1, so the vertex list
// reads {1, 0}.
TEST(SDGCellTest, VertexIOppositeFacetIInOneTwoAndThreeDimensions) {
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(1, 1);
  SDGCell* e = cell(2, {a, b});
  EXPECT_EQ((std::vector<std::int64_t>{1, 0}), ids(e->vertices));  // facet 1's vertex first

  // With base id 10 the four vertices get ids 10 to 13; the loop then checks the pairing from both
  // sides for each cell, and that a facet lists its cofacet exactly once.
  Tet t(unitTet, 10);
  for (SDGCell* c : t.all) {
    ASSERT_EQ(c->dimension + 1, static_cast<int>(c->vertices.size()));
    for (int i = 0; i < static_cast<int>(c->facets.size()); ++i) {
      EXPECT_FALSE(c->facets[i]->ContainsVertex(c->vertices[i])) << c->id << " " << i;
      EXPECT_EQ(c->facets[i], c->GetOppositeFacet(c->vertices[i]));
      EXPECT_EQ(c->vertices[i], c->GetOppositeVertex(c->facets[i]));
      EXPECT_EQ(1, std::count(c->facets[i]->cofacets.begin(), c->facets[i]->cofacets.end(), c));
    }
  }
  EXPECT_EQ((std::vector<std::int64_t>{10, 11, 12, 13}), ids(t.tet->vertices));
  // face[0] lies opposite v[0] and does not contain it, so there is no facet to return and the
  // answer is null.
  EXPECT_EQ(nullptr, t.face[0]->GetOppositeFacet(t.v[0]));
  // A pregenerated vertex list is taken as given.
  SDGCell* given = cell(50, {a, b}, true, {a, b});
  // The same two facets gave {1, 0} when the list was derived; here the given order {0, 1} stays.
  EXPECT_EQ((std::vector<std::int64_t>{0, 1}), ids(given->vertices));
  // An explicit id at or above the counter moves it to one past that id: 50 leads to 51. Asking
  // for the next id does not use it up.
  EXPECT_EQ(51, nextCellId());
  delete given;
  delete e;
  delete a;
  delete b;
  t.destroy();
  EXPECT_EQ(0, cellCounters().liveFront[0] + cellCounters().liveFront[1] +
                   cellCounters().liveFront[2] + cellCounters().liveFront[3]);
}

// The constructor reports a bad list on standard output and still returns an object, so the test
// pins what that object has done to the live counts and the cofacet lists, and that deleting it
// undoes exactly this.
TEST(SDGCellTest, WrongFacetListsLeaveTheCellUnregistered) {
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(1, 1);
  SDGCell* e = cell(2, {a, b});
  struct Case {
    const char* message;
    std::vector<SDGCell*> facets;
    int dimension;
    std::vector<SDGCell*> verts;
  };
  // In order: a triangle with two facets instead of three, an edge with an edge as facet, an edge
  // given one vertex instead of two, and an edge whose facets are the same vertex, so that no
  // second vertex can be found.
  const std::vector<Case> cases = {
      {"Error in creating cell; wrong number of facets", {a, b}, 2, {}},
      {"Error in creating cell; facet has wrong dimension", {a, e}, 1, {}},
      {"Error in creating cell: pregenerated vertex set has wrong number of elements", {a, b}, 1, {a}},
      {"Error setting up vertex set", {a, a}, 1, {}},
  };
  for (const Case& c : cases) {
    const CellCounters before = cellCounters();
    testing::internal::CaptureStdout();
    auto* bad = new SDGNonVertexCell(c.facets, c.dimension, 9, c.verts, -1, -1, true);
    EXPECT_EQ(std::string(c.message) + "\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(before.constructed + 1, cellCounters().constructed) << c.message;
    // A wrong vertex list still registers the cell; a wrong facet list does not.
    const bool registers = c.verts.size() == 1 || c.facets[0] == c.facets[1];
    EXPECT_EQ(before.liveFront[c.dimension] + (registers ? 1 : 0),
              cellCounters().liveFront[c.dimension]) << c.message;
    // Vertex a starts with one cofacet, the edge e. The {a, a} case registers with it twice,
    // giving 1 + 2 = 3; the short vertex list gives 1 + 1 = 2; the two unregistered cases leave it
    // at 1.
    const std::size_t listed = std::count(c.facets.begin(), c.facets.end(), a);
    EXPECT_EQ(1 + (registers ? listed : 0), a->cofacets.size()) << c.message;
    delete bad;
    // Also holds for the cells that were not registered: the destructor must not lower a count the
    // constructor did not raise.
    EXPECT_EQ(before.liveFront, cellCounters().liveFront) << c.message;
    EXPECT_EQ(1u, a->cofacets.size());
  }
  delete e;
  delete a;
  delete b;
}

TEST(SDGCellTest, CellListsCompareById) {
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(1, 1);
  SDGVertex* c = vertex(2, 2);
  // A different object with the id of a, so a lookup by address would miss it and a lookup by id
  // finds a.
  SDGVertex* twinOfA = new SDGVertex({5, 5, 5, 5}, 0, false);
  std::vector<SDGCell*> list = {a, b, c};
  EXPECT_TRUE(containsCell(list, twinOfA));
  EXPECT_TRUE(removeCellFromList(list, twinOfA));
  EXPECT_EQ((std::vector<std::int64_t>{2, 1}), ids(list));  // the last entry took its place
  // The twin already took out the entry with id 0, so asking again through a finds nothing and
  // leaves the list at two.
  EXPECT_FALSE(removeCellFromList(list, a));
  EXPECT_EQ(2u, list.size());
  for (SDGCell* v : {static_cast<SDGCell*>(a), static_cast<SDGCell*>(b), static_cast<SDGCell*>(c),
                     static_cast<SDGCell*>(twinOfA)})
    delete v;
}

TEST(SDGCellTest, CellsAreFoundByAddressOnlyWhileNoIdCanRepeat) {
  resetCellIdCounter();
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(5, 1);
  // The counter stood at 6 after id 5 was given. Ids 0, 5 and 6 each came at or above the counter,
  // so none can repeat an earlier one and the flag stays off.
  SDGVertex* c = new SDGVertex({2, 0, 0, 0}, nextCellId(), false);  // a fresh id: 6
  EXPECT_FALSE(cellCounters().idsMayRepeat);
  std::vector<SDGCell*> list = {a, nullptr, b, c};
  EXPECT_TRUE(containsCell(list, b));
  // The list does hold a null entry, yet null is not reported as contained.
  EXPECT_FALSE(containsCell(list, nullptr));
  EXPECT_TRUE(removeCellFromList(list, a));
  // The list was {0, null, 5, 6}; slot 0 is overwritten by the last entry and the list shrinks by
  // one, so order is not kept and the null entry stays.
  EXPECT_EQ((std::vector<std::int64_t>{6, -1, 5}), ids(list));  // the last entry took its place
  EXPECT_FALSE(removeCellFromList(list, a));
  EXPECT_FALSE(cellCounters().idsMayRepeat);

  // An id given below the fresh ones may repeat one: from then on lists compare by id.
  SDGVertex* twinOfB = vertex(5, 3);
  EXPECT_TRUE(cellCounters().idsMayRepeat);
  // The twin has id 5 but another address: b goes out of the list although the twin was never in
  // it. Had the flag stayed off, nothing would match.
  EXPECT_TRUE(removeCellFromList(list, twinOfB));
  EXPECT_EQ((std::vector<std::int64_t>{6, -1}), ids(list));
  for (SDGCell* v : {static_cast<SDGCell*>(a), static_cast<SDGCell*>(b), static_cast<SDGCell*>(c),
                     static_cast<SDGCell*>(twinOfB)})
    delete v;

  // The loader's cells get their ids later: they may repeat too.
  resetCellIdCounter();
  EXPECT_FALSE(cellCounters().idsMayRepeat);
  SDGVertex* loaded = new SDGVertex();
  EXPECT_TRUE(cellCounters().idsMayRepeat);
  delete loaded;
  // Clears the flag that the default-constructed vertex raised, so it does not carry over into
  // whatever runs next in this process.
  resetCellIdCounter();
}

TEST(SDGCellTest, HandleQueriesOnATetrahedron) {
  Tet t(unitTet, 0);
  const CellH h(t.tet), none;
  EXPECT_EQ(-1, none.GetID());
  // Null handles compare equal to nothing, not even to each other, and are not less than a real
  // handle; IsNull is the test to use for them.
  EXPECT_FALSE(none == CellH());
  EXPECT_FALSE(none < CellH(t.v[0]));
  EXPECT_TRUE(CellH(t.v[0]) < CellH(t.v[1]));
  EXPECT_TRUE(CellH(t.v[1]) == CellH(t.v[1]));
  QB_EXPECT_FATAL(none.GetDimension(), "query on a null cell handle");
  EXPECT_TRUE(VertexH(none).IsNull());
  EXPECT_EQ(3, h.GetDimension());
  installMeshCellQueries();
  EXPECT_EQ(3, cellDimensionOf(h));
  EXPECT_EQ(0, cellDimensionOf(CellH(t.v[2])));
  // Unlike GetDimension on a null handle, which stops the program, this query answers -1.
  EXPECT_EQ(-1, cellDimensionOf(none));
  EXPECT_EQ(4, h.GetNumFacets());
  EXPECT_EQ(4, h.GetNumVertices());
  EXPECT_EQ(t.face[2]->id, h.GetFacet(2).GetID());
  EXPECT_EQ(t.v[3]->id, h.GetVertex(3).GetID());
  EXPECT_EQ(1, h.GetFacetIndex(CellH(t.face[1])));
  // An edge lies two dimensions below the tetrahedron: part of it, but not one of its facets,
  // hence -1.
  EXPECT_EQ(-1, h.GetFacetIndex(CellH(t.edge[{0, 1}])));
  EXPECT_EQ(2, h.GetVertexIndex(CellH(t.v[2])));
  std::vector<int> idx;
  EXPECT_TRUE(h.GetVertexIndices({CellH(t.v[3]), CellH(t.v[0])}, idx));
  EXPECT_EQ((std::vector<int>{3, 0}), idx);
  // The index list is filled to the end even when the answer is false: vertex 1 is found at 1, and
  // the face, not being a vertex, gets -1 in its place.
  EXPECT_FALSE(h.GetVertexIndices({CellH(t.v[1]), CellH(t.face[0])}, idx));
  EXPECT_EQ((std::vector<int>{1, -1}), idx);
  EXPECT_EQ(t.face[3]->id, h.GetOppositeFacet(CellH(t.v[3])).GetID());
  std::vector<CellH> out;
  // The same list is passed to query after query; its old content is replaced, not appended to.
  h.GetFacets(out);
  EXPECT_EQ(ids(t.tet->facets), ids(out));
  h.GetVertices(out);
  EXPECT_EQ(ids(t.tet->vertices), ids(out));
  CellH(t.face[0]).GetCofacets(out);
  EXPECT_EQ((std::vector<std::int64_t>{t.tet->id}), ids(out));
  // A front cell without supercells: its own coarsening tree; its own front cell.
  h.GetCoarseningTree(out);
  EXPECT_EQ((std::vector<std::int64_t>{t.tet->id}), ids(out));
  EXPECT_EQ(t.tet->id, h.GetFrontCell().GetID());
  EXPECT_TRUE(h.GetSpacetimeCell().IsNull());
  // Neighbours across face 0: the other cofacets of the face (none but the tet itself).
  std::vector<int> where;
  h.GetFacetNeighboursWithIndices(0, out, where);
  EXPECT_TRUE(out.empty());
  // Asked from the face itself, the holder is not left out: the tetrahedron appears with 0, the
  // index at which it holds this face.
  CellH(t.face[0]).GetNeighboursWithFacetIndices(out, where);
  EXPECT_EQ((std::vector<std::int64_t>{t.tet->id}), ids(out));
  EXPECT_EQ((std::vector<int>{0}), where);
  // Despite its name this returns cells of the facet's own dimension: the cells related to it by
  // refinement, then the facet itself. Face 1 is not refined, so it stands alone.
  h.GetFacetNeighbours(1, out);
  EXPECT_EQ((std::vector<std::int64_t>{t.face[1]->id}), ids(out));
  RefinementMark mark{1, 2.5}, read;
  h.SetRefinementMark(mark);
  h.GetRefinementMark(read);
  EXPECT_EQ(1, read.mark);
  EXPECT_EQ(2.5, read.value);
  auto* aux = new AuxiliaryData;
  h.SetAuxiliaryData(aux);
  EXPECT_EQ(aux, h.GetAuxiliaryData());
  EXPECT_FALSE(h.GetCurrentPatchLocation()->GetFlag3());
  // Vertex handles.
  testing::internal::CaptureStdout();
  // Converting a tetrahedron does not stop the program: it yields a null handle and a message.
  EXPECT_TRUE(VertexH(h).IsNull());
  // The first of a kind of message in a run names its place.
  EXPECT_EQ("Attempt to convert a non-vertex to a VertexH (" +
                std::string(cellKindName(h.get()->dimension)) + " " + std::to_string(h.get()->id) +
                ")\n",
            testing::internal::GetCapturedStdout());
  VertexH vh(CellH(t.v[1]));
  std::vector<double> pos;
  vh.GetPosition(pos);
  EXPECT_EQ((std::vector<double>{1, 0, 0, 0}), pos);
  t.destroy();
}

TEST(SDGCellTest, RefinementTreesAndNeighboursAcrossRefinedFacets) {
  // Two triangles share the edge E; E is refined into S (a subcell), which a third triangle holds.
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(1, 1);
  SDGVertex* c = vertex(2, 0, 1);
  SDGVertex* d = vertex(3, 1, 1);
  SDGVertex* m = vertex(4, 0.5);
  SDGCell* E = cell(5, {a, b});
  SDGCell* ac = cell(6, {a, c});
  SDGCell* bc = cell(7, {b, c});
  SDGCell* ad = cell(8, {a, d});
  SDGCell* bd = cell(9, {b, d});
  SDGCell* S = cell(10, {a, m});
  SDGCell* md = cell(11, {m, d});
  SDGCell* t1 = cell(12, {bc, ac, E});
  SDGCell* t2 = cell(13, {bd, ad, E});
  SDGCell* t3 = cell(14, {md, ad, S});
  // The link is set on both sides, since one query walks down through subcells and another up
  // through supercells. Just one half of E, from a to m, is built.
  E->subcells.push_back(S);
  S->supercells.push_back(E);
  std::vector<CellH> out;
  std::vector<int> where;
  // E is held by t1 and t2, and t1 asks, so 13 remains; then come the holders of E's related
  // cells, here S, which adds 14. Both hold their facet at index 2.
  CellH(t1).GetFacetNeighboursWithIndices(2, out, where);
  EXPECT_EQ((std::vector<std::int64_t>{13, 14}), ids(out));
  EXPECT_EQ((std::vector<int>{2, 2}), where);
  CellH(t1).GetFacetNeighbours(2, out);
  EXPECT_EQ((std::vector<std::int64_t>{10, 5}), ids(out));
  // The cell itself is left out once it has supercells. On an unrefined cell, as in the
  // tetrahedron test, the same query returns the cell alone.
  CellH(S).GetCoarseningTree(out);
  EXPECT_EQ((std::vector<std::int64_t>{5}), ids(out));
  CellH(E).GetSubcellTree(out);
  EXPECT_EQ((std::vector<std::int64_t>{5, 10}), ids(out));
  // The cell's own cofacets come first (14), then those of the coarser E (12, 13), each with the
  // index where it holds S or E.
  CellH(S).GetNeighboursWithFacetIndices(out, where);
  EXPECT_EQ((std::vector<std::int64_t>{14, 12, 13}), ids(out));
  EXPECT_EQ((std::vector<int>{2, 2, 2}), where);
  for (SDGCell* x : {t3, t2, t1}) delete x;
  testing::internal::CaptureStdout();
  delete S;  // still listed under E: nothing to report on E's side
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(E->subcells.empty());
  // Edges go before the vertices they are built from, and E after its subcell S, which took itself
  // off E's list.
  for (SDGCell* x : std::vector<SDGCell*>{md, bd, ad, bc, ac, E, m, d, c, b, a}) delete x;
}

// Refinement trees two levels deep with more than one branch: the trees come depth first in list
// order, the related cells of a facet are its subcells' trees then its supercells' trees, and the
// queries fill kept lists without allocating once those lists have their length.
TEST(SDGCellTest, DeepRefinementTreesComeDepthFirstAndAllocateNothingWhenRepeated) {
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(1, 1);
  SDGVertex* c = vertex(2, 0, 1);
  SDGVertex* m = vertex(3, 0.5);
  SDGVertex* q = vertex(4, 0.25);
  // C and E have the same two end points and are told apart by id; they stand for two levels of
  // one tree.
  SDGCell* C = cell(10, {a, b});   // coarser than E
  SDGCell* E = cell(11, {a, b});
  SDGCell* S1 = cell(12, {a, m});  // E's halves
  SDGCell* S2 = cell(13, {m, b});
  SDGCell* S11 = cell(14, {a, q}); // S1's halves
  SDGCell* S12 = cell(15, {q, m});
  SDGCell* mc = cell(16, {m, c});
  SDGCell* ac = cell(17, {a, c});
  SDGCell* t = cell(18, {mc, ac, S1});
  C->subcells.push_back(E);
  E->supercells.push_back(C);
  for (SDGCell* s : {S1, S2}) {
    E->subcells.push_back(s);
    s->supercells.push_back(E);
  }
  for (SDGCell* s : {S11, S12}) {
    S1->subcells.push_back(s);
    s->supercells.push_back(S1);
  }

  std::vector<SDGCell*> raw;
  // S1 (12) brings its halves 14 and 15 before its sibling S2 (13) appears: a branch is finished
  // before the next one starts.
  C->GetSubcellTree(raw);
  EXPECT_EQ((std::vector<std::int64_t>{10, 11, 12, 14, 15, 13}), ids(raw));
  // Starts with the cell itself, whereas the coarsening tree of the same cell, checked below,
  // starts one level up at 12.
  S11->GetSupercellTree(raw);
  EXPECT_EQ((std::vector<std::int64_t>{14, 12, 11, 10}), ids(raw));
  // The cell itself is not in the list, nor is its sibling 13: the walk goes down from S1 and up
  // from S1, but not down again from E.
  S1->GetRelatedCells(raw);
  EXPECT_EQ((std::vector<std::int64_t>{14, 15, 11, 10}), ids(raw));
  S2->GetRelatedCells(raw);  // no subcells: the supercells' tree alone
  EXPECT_EQ((std::vector<std::int64_t>{11, 10}), ids(raw));

  std::vector<CellH> subtree, coarsening, neighbours, across;
  std::vector<int> where;
  const auto queries = [&] {
    CellH(E).GetSubcellTree(subtree);
    CellH(S11).GetCoarseningTree(coarsening);
    CellH(t).GetFacetNeighbours(2, neighbours);
    CellH(t).GetFacetNeighboursWithIndices(2, across, where);
  };
  // This first round may allocate: it grows the kept lists to their length, so the watched rounds
  // measure repeated use alone.
  queries();
  std::uint64_t allocations = 0;
  {
    // The watch has a scope of its own so that the id lists built by the checks below are not
    // counted.
    const qbtest::AllocationWatch watch;
    for (int round = 0; round < 3; ++round) queries();
    allocations = watch.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ((std::vector<std::int64_t>{11, 12, 14, 15, 13}), ids(subtree));
  EXPECT_EQ((std::vector<std::int64_t>{12, 11, 10}), ids(coarsening));
  // The related cells of S1, then S1 itself.
  EXPECT_EQ((std::vector<std::int64_t>{14, 15, 11, 10, 12}), ids(neighbours));
  // None of those cells has a cofacet: only t holds S1.
  EXPECT_TRUE(across.empty());
  EXPECT_TRUE(where.empty());

  for (SDGCell* x : {t, S11, S12, S1, S2, E, C, mc, ac}) delete x;
  for (SDGVertex* v : {q, m, c, b, a}) delete v;
}

// A descriptor with a fixed id and priority that maps a position to itself, so the tests control
// the choice by these two numbers alone.
struct FixedDescriptor : BoundaryDescriptor {
  FixedDescriptor(int id, int priority) : BoundaryDescriptor(id), priority(priority) {}
  int Priority() const override { return priority; }
  void MapPosition(const double in[3], double out[3]) const override {
    for (int k = 0; k < 3; ++k) out[k] = in[k];
  }
  int priority;
};

TEST(SDGCellTest, FrontVertexListsAndTheLowestPriorityDescriptor) {
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(1, 1);
  SDGVertex* c = vertex(2, 0, 1);
  SDGCell* ab = cell(3, {a, b});
  SDGCell* ac = cell(4, {a, c});
  FixedDescriptor wall(7, 5), inlet(3, 2), sameIdAsInlet(3, 1);
  ab->boundaryDescriptor = &wall;
  ac->boundaryDescriptor = &inlet;
  a->AddContainingFrontCell(ab);
  EXPECT_EQ(&wall, a->chosenBoundaryDescriptor);
  // inlet has priority 2 against 5 for wall; the lower number wins, so adding the second edge
  // changes the choice.
  a->AddContainingFrontCell(ac);
  EXPECT_EQ(&inlet, a->chosenBoundaryDescriptor);
  EXPECT_EQ((std::vector<std::int64_t>{1, 2}),
            ids(std::vector<SDGCell*>(a->adjacentFrontVertices.begin(),
                                      a->adjacentFrontVertices.end())));
  testing::internal::CaptureStdout();
  // A second add of the same edge is reported on standard output.
  a->AddContainingFrontCell(ab);
  EXPECT_EQ("Attempt to add containing front cell that's already there\n",
            testing::internal::GetCapturedStdout());
  // A candidate with the boundary id of the current choice is skipped, even with a lower priority.
  ab->boundaryDescriptor = &sameIdAsInlet;
  ac->boundaryDescriptor = &inlet;
  a->containingFrontCells = {ac, ab};
  a->UpdateBoundaryDescriptor();
  EXPECT_EQ(&inlet, a->chosenBoundaryDescriptor);
  // Removal of a listed edge takes its other end off the adjacent vertices and keeps the choice.
  a->containingFrontCells = {ab, ac};
  a->RemoveContainingFrontCell(ab);
  EXPECT_EQ((std::vector<std::int64_t>{4}), ids(a->containingFrontCells));
  ASSERT_EQ(1u, a->adjacentFrontVertices.size());
  EXPECT_EQ(2, a->adjacentFrontVertices[0]->id);
  // The remaining edge loses its descriptor, so a fresh choice must come out null. That tells the
  // two removals apart: taking out a listed edge kept the old choice, while asking for one no
  // longer listed prints a message and chooses again.
  ac->boundaryDescriptor = nullptr;
  testing::internal::CaptureStdout();
  a->RemoveContainingFrontCell(ab);
  EXPECT_EQ("Attempt to remove containing front cell that isn't there\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, a->chosenBoundaryDescriptor);  // re-chosen
  for (SDGCell* x : std::vector<SDGCell*>{ab, ac, a, b, c}) delete x;
}

TEST(SDGCellTest, PitchQueueOrderRecordsAndPropagatingSetters) {
  SDGVertex* early = vertex(4, 0, 0, 0, 1.0);
  SDGVertex* lateLow = vertex(2, 0, 0, 0, 2.0);
  SDGVertex* lateHigh = vertex(3, 0, 0, 0, 2.0);
  // Time decides first: early has the larger id, 4 against 2, but the smaller time. At equal times
  // the larger id is the greater one, so 3 ranks above 2 and the order stays strict.
  EXPECT_TRUE(VertexH(lateLow) > VertexH(early));
  EXPECT_TRUE(VertexH(lateHigh) > VertexH(lateLow));
  EXPECT_FALSE(VertexH(lateLow) > VertexH(lateHigh));
  SDGCell* e = cell(5, {early, lateLow});
  e->cellFlag = 7;
  std::ostringstream out;
  early->cellFlag = 3;
  early->WriteCreated(out);
  e->WriteCreated(out);
  e->WriteDeleted(out);
  CellPatchLocation(true, false, true, false).Print(out);
  // A created cell starts with 1, then dimension, id and cell flag. A vertex adds x, y, z, t; the
  // edge adds its vertex ids, 2 first because that vertex lies opposite facet 0. A deleted cell is
  // 2 and its id. The location prints its four flags as 0 or 1 with a closing blank and no line
  // end.
  EXPECT_EQ("1 0 4 3 0 0 0 1\n1 1 5 7 2 4\n2 5\n1 0 1 0 ", out.str());
  SDGVertex* st = vertex(6, 0, 0, 0, 0, false);
  early->spacetimeCell = st;
  // Set through the front cell, both values also reach the spacetime cell it points to.
  early->SetCellFlag(9);
  early->SetExterior(true);
  EXPECT_EQ(9, st->cellFlag);
  EXPECT_TRUE(st->exterior);
  st->SetCellFlag(1);  // a spacetime cell does not reach back
  EXPECT_EQ(9, early->cellFlag);
  for (SDGCell* x : std::vector<SDGCell*>{e, early, lateLow, lateHigh, st}) delete x;
}

TEST(SDGCellTest, ConstructionValuesAndTheIdCounter) {
  resetCellIdCounter();
  SDGVertex* a = vertex(0, 0);
  SDGVertex* b = vertex(41, 1);
  SDGVertex* loaded = new SDGVertex;
  EXPECT_EQ(42, nextCellId());  // the default vertex does not move it
  SDGCell* e = new SDGNonVertexCell({a, b}, 1, 7, {}, 0, 1, false);
  // Id 7 lies below the counter, so it leaves 42 in place.
  EXPECT_EQ(42, nextCellId());
  EXPECT_EQ(0, e->refinementMark);
  EXPECT_EQ(2, e->spaceAdaptivityFlag);
  EXPECT_EQ(-1, e->cellFlag);
  EXPECT_EQ(0, e->inflowFacetIndex);
  EXPECT_EQ(1, e->outflowFacetIndex);
  EXPECT_TRUE(e->archiveFlag);
  EXPECT_FALSE(e->createdAsFront);
  EXPECT_EQ(41.0, b->idKey);
  EXPECT_EQ(-1, b->frontVertexId);
  // A vertex is its own single vertex, so code walking a cell's vertices needs no special case for
  // dimension 0.
  EXPECT_EQ(loaded, loaded->vertices[0]);
  EXPECT_TRUE(loaded->position.empty());
  // a, b, the default vertex and e. The default vertex counts as a spacetime cell, which makes one
  // live spacetime vertex beside the two front vertices.
  EXPECT_EQ(4, cellCounters().constructed);
  EXPECT_EQ(1, cellCounters().liveSpacetime[1]);
  EXPECT_EQ(1, cellCounters().liveSpacetime[0]);
  EXPECT_EQ(2, cellCounters().liveFront[0]);
  delete e;
  EXPECT_EQ(1, cellCounters().deletedSpacetime[1]);
  delete loaded;
  delete a;
  delete b;
  EXPECT_EQ(4, cellCounters().destroyed);
  resetCellIdCounter();
  // The reset takes back the counts as well as the next id.
  EXPECT_EQ(0, nextCellId());
  EXPECT_EQ(0, cellCounters().constructed);
}

}  // namespace

namespace {

TEST(SDGCellTest, InsertIntoFrontWarnsAndRegistersWithTheVertices) {
  resetCellIdCounter();
  SDGVertex* a = vertex(0, 1, 0, 0, 0, false);
  SDGVertex* b = vertex(1, 0, 1, 0, 0, false);
  SDGVertex* c = vertex(2, 0.5, 0.5, 0, 0, false);
  SDGVertex* d = vertex(3, 0, 0, 0, 0, false);
  // The cells start as spacetime cells. Both triangles use ab, giving it two cofacets; the other
  // edges have one each, which is what the facet check in the cases below turns on.
  SDGCell* ab = cell(4, {a, b}, false);
  SDGCell* bc = cell(5, {b, c}, false);
  SDGCell* ca = cell(6, {c, a}, false);
  SDGCell* bd = cell(7, {b, d}, false);
  SDGCell* da = cell(8, {d, a}, false);
  SDGCell* onLine = cell(9, {bc, ca, ab}, false);  // every vertex has x + y = 1
  SDGCell* plain = cell(10, {bd, da, ab}, false);
  const FixedDescriptor wall(4, 1), notABoundary(0, 1);
  struct Case {
    SDGCell* cell;
    const BoundaryDescriptor* descriptor;
    std::string output;
  };
  // An edge with a single cofacet needs a descriptor with a nonzero boundary id: bc has none and
  // ca has id 0, so both warn, while bd with id 4 is silent. onLine has no area and is reported as
  // degenerate; plain is a right triangle.
  const std::vector<Case> cases = {
      // The first of a kind names its place; a later one is the text alone.
      {bc, nullptr, "Warning: Unexpected non boundary facet detected (edge 5)\n"},
      {ca, &notABoundary, "Warning: Unexpected non boundary facet detected\n"},
      {bd, &wall, ""},
      {ab, nullptr, ""},  // two cofacets
      {onLine, nullptr, "Degenerate Cell (triangle 9)\n"},
      {plain, nullptr, ""},
      {a, nullptr, ""},
  };
  for (const Case& k : cases) {
    k.cell->boundaryDescriptor = k.descriptor;
    testing::internal::CaptureStdout();
    k.cell->InsertIntoFront({}, false, false);
    EXPECT_EQ(k.output, testing::internal::GetCapturedStdout()) << k.cell->id;
    EXPECT_TRUE(k.cell->isFrontCell);
    // Registration reaches each of the cell's vertices, including the vertex a, which ends up in
    // its own list of containing front cells.
    for (SDGCell* v : k.cell->vertices)
      EXPECT_TRUE(containsCell(static_cast<SDGVertex*>(v)->containingFrontCells, k.cell));
  }
  // The cells moved from the live spacetime counts to the live front counts.
  EXPECT_EQ((std::array<std::int64_t, 4>{1, 4, 2, 0}), cellCounters().liveFront);
  // Seven cells were inserted: a, four edges and both triangles. Vertices b, c, d and the edge da
  // were not, leaving 3 and 1 here.
  EXPECT_EQ(3, cellCounters().liveSpacetime[0]);
  EXPECT_EQ(1, cellCounters().liveSpacetime[1]);
  EXPECT_EQ(0, cellCounters().liveSpacetime[2]);
  for (SDGCell* x : std::vector<SDGCell*>{onLine, plain, ab, bc, ca, bd, da, a, b, c, d}) delete x;
  EXPECT_EQ((std::array<std::int64_t, 4>{0, 0, 0, 0}), cellCounters().liveFront);
  // Spacetime cells are counted for dimensions 0 to 4, one more than front cells, which end at 3.
  EXPECT_EQ((std::array<std::int64_t, 5>{0, 0, 0, 0, 0}), cellCounters().liveSpacetime);
}

}  // namespace

// A vertex takes the coordinate list of a vertex gone: it holds exactly the position given (x, y,
// z, t; missing entries 0, extra ones dropped), nothing of the earlier vertex, and the kept lists go
// with the last cell.
TEST(SDGVertexTest, AVertexMadeAfterAnotherIsGoneHoldsOnlyItsOwnPosition) {
  struct Case {
    const char* name;
    std::vector<double> given;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"two entries", {0.5, -1.5}, {0.5, -1.5, 0, 0}},
      {"four entries", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"six entries", {6, 5, 4, 3, 2, 1}, {6, 5, 4, 3}},
      {"none", {}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The nines match no expected value, so an entry left over from this vertex would show in the
    // comparison.
    SDGVertex* gone = new SDGVertex(std::vector<double>{9, 9, 9, 9}, 1, true);
    // Keeps one cell alive while the others come and go; without it, deleting gone would remove
    // the last cell and the kept list with it.
    SDGVertex* keeper = new SDGVertex(std::vector<double>{7, 7, 7, 7}, 2, true);
    delete gone;
    EXPECT_GT(sparePositionCount(), 0u);
    SDGVertex* fresh = new SDGVertex(c.given, 3, true);
    EXPECT_EQ(c.expected, fresh->position);
    EXPECT_EQ(c.expected.size() > 3 ? c.expected[3] : 0.0, fresh->time());
    // The array constructor takes exactly four entries, so it gets the completed position. fresh
    // is deleted first so that a kept list is at hand again.
    const double onStack[4] = {c.expected[0], c.expected[1], c.expected[2], c.expected[3]};
    delete fresh;
    SDGVertex* fromArray = new SDGVertex(onStack, 4, true);
    EXPECT_EQ(c.expected, fromArray->position);
    delete fromArray;
    delete keeper;
    EXPECT_EQ(0u, sparePositionCount()) << "the kept lists go with the last cell";
  }
}
