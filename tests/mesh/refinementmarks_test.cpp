#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "meshtestsupport.h"

using namespace qb;
using namespace qb::newMesh;
using namespace meshtest;

namespace {

struct Triangle {
  SDGVertex* v[3];
  SDGCell* e[3];  // e[i] opposite v[i]
  SDGCell* t;
  Triangle(const double (*p)[4], const std::int64_t edgeIds[3]) {
    for (int i = 0; i < 3; ++i) v[i] = vertex(i, p[i][0], p[i][1], p[i][2], p[i][3]);
    e[0] = cell(edgeIds[0], {v[2], v[1]});
    e[1] = cell(edgeIds[1], {v[2], v[0]});
    e[2] = cell(edgeIds[2], {v[1], v[0]});
    t = cell(20, {e[0], e[1], e[2]});
  }
  ~Triangle() {
    delete t;
    for (SDGCell* x : e) delete x;
    for (SDGCell* x : v) delete x;
  }
};

TEST(RefinementMarksTest, TriangleMarkedEdgeIsTheLongestTiesToTheLargerId) {
  struct Case {
    const char* name;
    double p[3][4];
    std::int64_t edgeIds[3];
    int expectedEdge;  // index of the marked edge
  };
  const std::vector<Case> cases = {
      {"right triangle 3-4-5", {{0, 0, 0, 0}, {3, 0, 0, 0}, {0, 4, 0, 0}}, {5, 6, 7}, 0},
      {"equilateral, largest id wins", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0.5, std::sqrt(0.75), 0, 0}},
       {5, 9, 7}, -1},
      {"time ignored: a tie", {{0, 0, 0, 0}, {2, 0, 0, 9}, {1, 5, 0, -3}}, {8, 6, 7}, 0},
      {"time ignored: a tie won by the larger id", {{0, 0, 0, 0}, {2, 0, 0, 9}, {1, 5, 0, -3}},
       {6, 8, 7}, 1},
  };
  for (const Case& c : cases) {
    Triangle tr(c.p, c.edgeIds);
    tr.t->InitializeMarks(3);
    int expected = c.expectedEdge;
    if (expected < 0) {
      // Equal lengths need not be exactly equal in floating point: the longest by length, then id.
      expected = 0;
      for (int i = 1; i < 3; ++i) {
        const double li = tr.e[i]->GetEdgeLength(), lb = tr.e[expected]->GetEdgeLength();
        if (li > lb || (li == lb && tr.e[i]->id > tr.e[expected]->id)) expected = i;
      }
    }
    EXPECT_EQ(tr.e[expected], tr.t->markedEdge) << c.name;
    EXPECT_EQ(nullptr, tr.t->newestVertices[0]) << c.name;  // only for a 2-D front
    tr.t->InitializeMarks(2);
    EXPECT_EQ(tr.v[0], tr.t->newestVertices[0]) << c.name;
  }
  const double p[3][4] = {{0, 0, 0, 0}, {1, 0, 0, 5}, {0, 1, 0, 0}};
  const std::int64_t ids[3] = {5, 6, 7};
  Triangle tr(p, ids);
  EXPECT_EQ(1.0, tr.e[2]->GetEdgeLength());  // (0,0,0,0)-(1,0,0,5): time does not count
}

TEST(RefinementMarksTest, MisuseIsReportedAndStoresNothing) {
  const double p[3][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  const std::int64_t ids[3] = {5, 6, 7};
  Triangle tr(p, ids);
  SDGVertex* far = vertex(30, 9, 9);
  SDGCell* stray = cell(31, {far, tr.v[0]});
  struct Case {
    const char* message;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"Call to GetEdgeLength on non-edge", [&] { EXPECT_EQ(-1.0, tr.t->GetEdgeLength()); }},
      {"Setting marked edge of non-triangle", [&] { tr.e[0]->SetMarkedEdge(tr.e[1]); }},
      {"Trying to mark edge not in triangle", [&] { tr.t->SetMarkedEdge(stray); }},
      {"Setting refinement edge of non-tetrahedron", [&] { tr.t->SetRefinementEdge(tr.e[0]); }},
      {"Attempt to set newest vertex on non-triangle", [&] { tr.e[0]->SetNewestVertex(tr.v[1]); }},
      {"Attempt to set newest vertex to vertex not in the cell", [&] { tr.t->SetNewestVertex(far); }},
      {"Attempt to initialize mark type on non-tetrahedron",
       [&] { EXPECT_EQ(0, tr.t->GetMarkType()); }},
      {"Attempt to collect edge markings on non-edge", [&] { tr.t->CollectEdgeMarkings(); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    c.act();
    EXPECT_EQ(std::string(c.message) + "\n", testing::internal::GetCapturedStdout());
  }
  EXPECT_EQ(nullptr, tr.t->markedEdge);
  EXPECT_EQ(nullptr, tr.t->newestVertices[0]);
  EXPECT_EQ(nullptr, tr.e[0]->markedEdge);
  std::vector<SDGCell*> edges = {tr.e[0]};
  tr.t->GetEdges(edges);  // not a tetrahedron: left alone
  EXPECT_EQ(1u, edges.size());
  // An edge collects its markings in the triangles that hold it.
  tr.e[1]->CollectEdgeMarkings();
  EXPECT_EQ(tr.e[1], tr.t->markedEdge);
  delete stray;
  delete far;
}

const double unitTet[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

TEST(RefinementMarksTest, TetrahedronEdgesRefinementEdgeAndMarkTypes) {
  Tet t(unitTet, 0);
  std::vector<SDGCell*> edges;
  t.tet->GetEdges(edges);
  ASSERT_EQ(6u, edges.size());
  // Faces in facet order, each face's edges in facet order, first sight kept.
  const std::vector<std::pair<int, int>> order = {{2, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}, {0, 1}};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.edge[order[i]], edges[i]) << i;
  t.tet->edgeCache[0] = t.edge[std::make_pair(0, 1)];  // later calls copy the cache
  t.tet->GetEdges(edges);
  EXPECT_EQ(t.edge[std::make_pair(0, 1)], edges[0]);
  t.tet->edgeCache.clear();

  // Face marks chosen so that the vertex counts are as listed; count[k] = marked-edge ends at
  // vertex k. Face i holds the vertices other than i.
  struct Case {
    const char* name;
    std::pair<int, int> marks[4];
    int type;
  };
  const std::vector<Case> cases = {
      {"(3, 2, 2, 1): type 1", {{1, 2}, {0, 2}, {0, 3}, {0, 1}}, 1},
      {"(2, 2, 2, 2): type 2", {{2, 3}, {0, 3}, {0, 1}, {1, 2}}, 2},
      {"(3, 3, 2, 0): type 3", {{1, 2}, {0, 2}, {0, 1}, {0, 1}}, 3},
      {"(3, 3, 1, 1): type 5", {{1, 2}, {0, 3}, {0, 1}, {0, 1}}, 5},
  };
  for (const Case& c : cases) {
    for (int f = 0; f < 4; ++f) t.face[f]->SetMarkedEdge(t.edge[c.marks[f]]);
    EXPECT_EQ(c.type, t.tet->GetMarkType()) << c.name;
    t.tet->InitializeMarks(3);
    EXPECT_EQ(c.type, t.tet->markType) << c.name;
  }
  // The longest edge of the unit tetrahedron: the three of length sqrt 2 tie, the largest id wins.
  SDGCell* expected = nullptr;
  for (auto p : std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {2, 3}})
    if (!expected || t.edge[p]->id > expected->id) expected = t.edge[p];
  EXPECT_EQ(expected, t.tet->refinementEdge);
  // An inconsistent tetrahedron (a face without a marked edge) has no type.
  t.face[2]->markedEdge = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, t.tet->GetMarkType());
  EXPECT_EQ("Error in counting during mark type calculation\n",
            testing::internal::GetCapturedStdout());
  // Collecting an edge's markings reaches the tetrahedra of its triangles.
  t.edge[std::make_pair(0, 1)]->CollectEdgeMarkings();
  EXPECT_EQ(t.edge[std::make_pair(0, 1)], t.face[2]->markedEdge);
  EXPECT_EQ(t.edge[std::make_pair(0, 1)], t.face[3]->markedEdge);
  EXPECT_EQ(t.edge[std::make_pair(0, 1)], t.tet->refinementEdge);
  testing::internal::CaptureStdout();
  t.tet->SetRefinementEdge(t.face[0]);
  EXPECT_EQ("Attempt to set refinement edge to edge not actually in the cell\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(t.edge[std::make_pair(0, 1)], t.tet->refinementEdge);
  t.destroy();
}

}  // namespace
