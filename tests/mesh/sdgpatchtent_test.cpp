#include "mesh/sdgpatchtent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>

#include "common/processstate.h"
#include "meshgen/kuhnmesh.h"
#include "mesh/boundarydescriptor.h"
#include "mesh/progressconstraints.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "meshfixtures.h"
#include "meshtestsupport.h"
#include "pitchloop.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::newMesh;
using meshgen::KuhnMesh;
using meshgen::makeKuhnMesh;
using meshtest::buildMesh;
using meshtest::expectAllFreed;
using meshtest::invariantBreach;

namespace {

// A fake link that solves a tent with a seeded chance and records the queries of the tents.
class TentLink : public meshtest::FakeLink {
 public:
  double acceptShare = 1.0;
  std::mt19937 rng{12345};
  std::vector<std::pair<std::int64_t, std::int64_t>> queries;  // (front id, spacetime id)
  bool SolvePatch(SDGPatch*) override {
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < acceptShare;
  }
  bool CellQuery(SDGCell* target, SDGCell* source) override {
    queries.emplace_back(target->id, source->id);
    return true;
  }
};

SDGVertex* frontVertex(SDGMesh& m, std::int64_t id) {
  return static_cast<SDGVertex*>(m.cellsById.at(id).get());
}

// The id of the generator's vertex nearest to p.
std::int64_t vertexNear(const KuhnMesh& km, std::array<double, 3> p) {
  std::int64_t best = -1;
  double bestD = 1e300;
  for (const auto& v : km.vertices) {
    double d = 0;
    for (int a = 0; a < 3; ++a) d += (v.x[a] - p[a]) * (v.x[a] - p[a]);
    if (d < bestD) {
      bestD = d;
      best = v.id;
    }
  }
  return best;
}

// The number of cells of each dimension that hold vertex v, from the generator's complex.
std::array<int, 4> starCounts(const KuhnMesh& km, std::int64_t v) {
  std::array<int, 4> n{{1, 0, 0, 0}};
  std::set<std::int64_t> edges, tris;
  for (const auto& e : km.edges)
    if (e[1] == v || e[2] == v) edges.insert(e[0]);
  for (const auto& t : km.triangles)
    for (int i = 1; i <= 3; ++i)
      if (edges.count(t[i])) {
        tris.insert(t[0]);
        break;
      }
  int tets = 0;
  for (const auto& t : km.tetrahedra)
    for (int i = 1; i <= 4; ++i)
      if (tris.count(t[i])) {
        ++tets;
        break;
      }
  n[1] = static_cast<int>(edges.size());
  n[2] = static_cast<int>(tris.size());
  n[3] = tets;
  return n;
}

std::string locationOf(SDGCell* c, SDGPatch* p) {
  std::ostringstream s;
  c->GetPatchLocation(p)->Print(s);
  return s.str();
}


std::string pitchQuietly(SDGVertex* v, PhysicsLink* link, SDGPatch** patch,
                         double cap = kNoFinalTime) {
  testing::internal::CaptureStdout();
  *patch = v->Pitch(link, cap);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

// The cells of a first tent at an interior and a boundary vertex of 1-, 2- and 3-D Kuhn meshes,
// against the star of the vertex counted in the generator's complex.
TEST(Tent, CellsByLocationDimensionAndCreationOrder) {
  struct Case {
    int d;
    std::array<int, 3> n;
    std::array<double, 3> at;
  };
  const Case cases[] = {
      {1, {{4, 1, 1}}, {{0.5, 0, 0}}}, {1, {{4, 1, 1}}, {{0, 0, 0}}},
      {2, {{3, 3, 1}}, {{1.0 / 3, 2.0 / 3, 0}}}, {2, {{3, 3, 1}}, {{1, 0, 0}}},
      {2, {{3, 3, 1}}, {{0, 1.0 / 3, 0}}}, {3, {{2, 2, 2}}, {{0.5, 0.5, 0.5}}},
      {3, {{2, 2, 2}}, {{0, 0, 0}}}, {3, {{2, 2, 2}}, {{1, 0.5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d << "-D vertex near (" << c.at[0] << ", " << c.at[1]
                                    << ", " << c.at[2] << ")");
    resetProcessState();
    const KuhnMesh km = makeKuhnMesh(c.d, c.n, {{1, 1, 1}}, 0.1, 3);
    TentLink link;
    {
      auto m = buildMesh(km, link);
      const std::int64_t vid = vertexNear(km, c.at);
      SDGVertex* v = frontVertex(*m, vid);
      const std::array<int, 4> star = starCounts(km, vid);
      int starTotal = 0;
      for (int k = 0; k <= 3; ++k) starTotal += star[k];
      ASSERT_EQ(static_cast<std::size_t>(starTotal), v->containingFrontCells.size());

      const std::int64_t firstCell = nextCellId(), firstPatch = nextPatchId();
      const long long flagsBefore = patchFlagCount();
      SDGCell* bottomCopy = v->spacetimeCell;
      link.queries.clear();
      SDGPatch* p = nullptr;
      EXPECT_EQ("", pitchQuietly(v, &link, &p));
      auto* tent = dynamic_cast<SDGPatchTent*>(p);
      ASSERT_NE(nullptr, tent);
      EXPECT_TRUE(link.queries.empty()) << "every front cell had its spacetime cell";

      // Per location and dimension.
      std::map<std::string, std::array<int, 5>> byLocation;
      for (SDGCell* x : tent->cells) byLocation[locationOf(x, tent)][x->dimension] += 1;
      std::map<std::string, std::array<int, 5>> expected;
      for (int k = 0; k <= c.d; ++k) {
        expected["0 1 0 0 "][k] = star[k];       // bottom copies of the star
        expected["0 0 0 1 "][k] = star[k];       // top vertex and top images
        expected["0 0 1 0 "][k + 1] = star[k];   // extruded elements, dimensions 1 to d + 1
        if (k < c.d) expected["0 1 0 1 "][k] = star[k + 1];  // the link, one per star cell
      }
      EXPECT_EQ(expected, byLocation);
      EXPECT_EQ(static_cast<std::size_t>(starTotal), tent->inflowOnlyCells.size());
      EXPECT_EQ(static_cast<std::size_t>(starTotal - 1), tent->inflowOutflowCells.size());
      EXPECT_EQ(static_cast<std::size_t>(starTotal), tent->interiorCells.size());
      EXPECT_EQ(static_cast<std::size_t>(starTotal - 1), tent->linkCells().size());
      for (SDGCell* x : tent->inflowOnlyCells) {
        ASSERT_NE(nullptr, x->frontCell);
        EXPECT_TRUE(x->frontCell->ContainsVertex(v)) << x->id;
        EXPECT_EQ(x, x->frontCell->spacetimeCell);
      }
      for (SDGCell* x : tent->inflowOutflowCells) {
        EXPECT_FALSE(x->frontCell->ContainsVertex(v)) << x->id;
        EXPECT_EQ(x, x->topImage);
      }

      // New cells: ids in creation order, the top first, then the top images by dimension, then
      // the elements by dimension; the patch takes the next patch id.
      EXPECT_EQ(firstPatch, tent->id);
      std::vector<SDGCell*> made;
      for (SDGCell* x : tent->cells)
        if (x->id >= firstCell) made.push_back(x);
      ASSERT_EQ(static_cast<std::size_t>(2 * starTotal), made.size());
      for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(firstCell + static_cast<std::int64_t>(i), made[i]->id);
        EXPECT_FALSE(made[i]->isFrontCell);
        EXPECT_EQ(tent, made[i]->creatingPatch);
        const bool topPart = i < static_cast<std::size_t>(starTotal);
        EXPECT_EQ(topPart ? "0 0 0 1 " : "0 0 1 0 ", locationOf(made[i], tent)) << i;
        if (i > 0 && i != static_cast<std::size_t>(starTotal)) {
          EXPECT_LE(made[i - 1]->dimension, made[i]->dimension) << i;
        }
      }
      EXPECT_EQ(firstCell + 2 * starTotal, nextCellId());

      SDGVertex *bottom = nullptr, *top = nullptr;
      EXPECT_TRUE(tent->GetPitchedVertices(bottom, top));
      EXPECT_EQ(bottomCopy, bottom);
      EXPECT_EQ(made.front(), top);
      EXPECT_EQ(v, tent->frontVertex);
      ASSERT_TRUE(tent->flag);
      EXPECT_EQ(0, tent->flag->value);
      EXPECT_EQ((std::vector<std::int64_t>{bottom->id, top->id}), tent->flag->list);
      EXPECT_EQ(flagsBefore + 1, patchFlagCount());
      EXPECT_EQ(nullptr, tent->GetPhyPatchData());
      for (int a = 0; a < 3; ++a) EXPECT_EQ(v->position[a], top->position[a]);
      EXPECT_GT(top->time(), 0.0);

      // Each element: facets (extrusions of the cell's facets at the top, then the cell, then its
      // top image); vertex i opposite facet i; inflow facet k, outflow facet k + 1.
      for (SDGCell* b : tent->inflowOnlyCells) {
        SDGCell* e = b->extrusion;
        ASSERT_NE(nullptr, e);
        const int k = b->dimension;
        EXPECT_EQ(k + 1, e->dimension);
        EXPECT_EQ(b, e->facets[k]);
        EXPECT_EQ(b->topImage, e->facets[k + 1]);
        EXPECT_EQ(top, e->vertices[k]);
        EXPECT_EQ(bottom, e->vertices[k + 1]);
        EXPECT_EQ(k, e->inflowFacetIndex);
        EXPECT_EQ(k + 1, e->outflowFacetIndex);
        EXPECT_EQ((CellList{b}), e->predecessors);
        EXPECT_EQ((CellList{e}), b->topImage->predecessors);
      }
      EXPECT_EQ("", invariantBreach(*m));
      testing::internal::CaptureStdout();
      tent->AcceptQuiet(m.get(), &link);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ("", invariantBreach(*m));
    }
    expectAllFreed("after the mesh");
  }
}

// The second tent at a vertex finds the elements of the earlier tents below its bottom cells and
// takes them as upwind elements.
TEST(Tent, LaterTentsTakeTheElementsBelowAsUpwind) {
  TentLink link;
  {
    auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
    SDGPatch* p = nullptr;
    for (std::int64_t id : {2, 1, 3}) {
      pitchQuietly(frontVertex(*m, id), &link, &p);
      p->AcceptQuiet(m.get(), &link);
    }
    SDGVertex* v = frontVertex(*m, 2);
    std::vector<SDGCell*> below;
    for (SDGCell* c : v->containingFrontCells) below.push_back(c->predecessors.at(0));
    pitchQuietly(v, &link, &p);
    std::vector<SDGCell*> upwind;
    for (SDGCell* x : p->cells)
      if (locationOf(x, p) == "1 0 0 0 ") upwind.push_back(x);
    std::sort(below.begin(), below.end());
    std::sort(upwind.begin(), upwind.end());
    EXPECT_EQ(below, upwind);
    std::multiset<int> dims;
    for (SDGCell* x : upwind) dims.insert(x->dimension);
    EXPECT_EQ((std::multiset<int>{1, 2, 2}), dims);
    p->AcceptQuiet(m.get(), &link);
    EXPECT_EQ("", invariantBreach(*m));
  }
  expectAllFreed("after the mesh");
}

// Heights of a middle vertex of a uniform 1-D front (spacing 1), by hand: the neighbour bound, the
// bisection from the lowest neighbour time, 17/32 of the height found, the cap.
TEST(Tent, PitchHeightsFollowTheBoundsAndTheCap) {
  struct Case {
    const char* name;
    double defaultSpeed, leftSpeed;  // left edge (vertices 1, 2)
    double left, right, cap;         // neighbour times, time cap
    double expected;
    int scalarCalls;  // three for the speed bound, then each edge once for the whole search
  };
  const Case cases[] = {
      // upper 1, base 0: 1/2, 3/4, 7/8, 15/16, 31/32 pass.
      {"uniform", 1, 1, 0, 0, kNoFinalTime, 0.53125 * 31 / 32, 3 + 2},
      // upper 1.25, base 0.25: 0.75, 1, 1.125, 1.1875, 1.21875 pass.
      {"raised neighbours", 1, 1, 0.25, 0.25, kNoFinalTime, 0.25 + 0.53125 * 0.96875, 5},
      // The slow left edge sets the bound (upper 2); the fast right edge (slope 1/4) the height:
      // 1 f, 0.5 f, 0.25 p, 0.375 f, 0.3125 f, 0.28125 f, 0.265625 f.
      {"slowest speed bounds", 4, 0.5, 0, 0, kNoFinalTime, 0.53125 * 0.25, 3 + 2},
      {"capped", 1, 1, 0, 0, 0.1, 0.1, 5},
      {"cap above the height", 1, 1, 0, 0, 0.6, 0.53125 * 31 / 32, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetProcessState();
    TentLink link;
    link.speed = c.defaultSpeed;
    {
      auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
      SDGVertex* v = frontVertex(*m, 2);
      for (SDGCell* e : v->containingFrontCells)
        if (e->dimension == 1 && e->ContainsVertex(frontVertex(*m, 1)))
          link.speedById[e->spacetimeCell->id] = link.speedById[e->id] = c.leftSpeed;
      frontVertex(*m, 1)->position[3] = c.left;
      frontVertex(*m, 3)->position[3] = c.right;
      link.scalarCalls = 0;
      SDGPatch* p = nullptr;
      EXPECT_EQ("", pitchQuietly(v, &link, &p, c.cap));
      EXPECT_EQ(c.scalarCalls, link.scalarCalls);
      SDGVertex *bottom = nullptr, *top = nullptr;
      ASSERT_TRUE(p->GetPitchedVertices(bottom, top));
      EXPECT_DOUBLE_EQ(c.expected, top->time());
      if (c.cap == c.expected) {
        EXPECT_EQ(c.cap, top->time()) << "the cap is reached exactly";
      }
      testing::internal::CaptureStdout();
      p->Reject(m.get());
      testing::internal::GetCapturedStdout();
    }
    expectAllFreed(c.name);
  }
}

// A cell of the negligible speed (what the physics gives a cell whose descriptor carries none)
// puts the neighbour bound near 1e305 / spacing, so the search halves about a thousand times
// before its first passing time; still each cell is asked once for the bound and once for the
// search. The fast right edge alone limits the height: the first passing time lies in (1/2, 1],
// five more halvings leave the limit 1 less than 1/32 away, and the tent takes 17/32 of it.
TEST(Tent, AFarBoundAsksEachCellOncePerSearch) {
  TentLink link;
  {
    auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
    SDGVertex* v = frontVertex(*m, 2);
    for (SDGCell* e : v->containingFrontCells)
      if (e->dimension == 1 && e->ContainsVertex(frontVertex(*m, 1)))
        link.speedById[e->spacetimeCell->id] = link.speedById[e->id] = kTinyWaveSpeed;
    link.scalarCalls = 0;
    SDGPatch* p = nullptr;
    EXPECT_EQ("", pitchQuietly(v, &link, &p));
    EXPECT_EQ(3 + 2, link.scalarCalls);
    SDGVertex *bottom = nullptr, *top = nullptr;
    ASSERT_TRUE(p->GetPitchedVertices(bottom, top));
    EXPECT_GE(top->time(), 0.53125 * (1.0 - 1.0 / 32));
    EXPECT_LE(top->time(), 0.53125);
    testing::internal::CaptureStdout();
    p->Reject(m.get());
    testing::internal::GetCapturedStdout();
  }
  expectAllFreed("far bound");
}

// A vertex whose front is already too steep at its base gets zero-height tents with a warning;
// after ten in a row the eleventh pitch gives the failure patch and names the blocking cell. A
// pitch that lifts the vertex starts the count again.
TEST(Tent, TenNegligiblePitchesGiveTheFailurePatch) {
  TentLink link;
  {
    auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
    SDGVertex* v = frontVertex(*m, 2);
    SDGVertex* right = frontVertex(*m, 3);
    SDGCell* steep = nullptr;
    for (SDGCell* e : v->containingFrontCells)
      if (e->dimension == 1 && e->ContainsVertex(right)) steep = e;
    ASSERT_NE(nullptr, steep);
    right->position[3] = 2.0;  // slope 2 against 1 / speed = 1
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 10; ++i) {
        SDGPatch* p = nullptr;
        // The first of the kind names the vertex; the later ones are the text alone.
        const std::string place =
            round == 0 && i == 0 ? " (vertex " + std::to_string(v->id) + ")" : "";
        EXPECT_EQ("Warning: Pitch height negligible" + place + "\n", pitchQuietly(v, &link, &p));
        ASSERT_NE(nullptr, dynamic_cast<SDGPatchTent*>(p));
        SDGVertex *bottom = nullptr, *top = nullptr;
        p->GetPitchedVertices(bottom, top);
        EXPECT_EQ(0.0, top->time()) << "min(cap, base) with the base the lowest neighbour time";
        testing::internal::CaptureStdout();
        p->Reject(m.get());
        testing::internal::GetCapturedStdout();
      }
      SDGPatch* p = nullptr;
      const std::string out = pitchQuietly(v, &link, &p);
      ASSERT_TRUE(p->flag);
      EXPECT_EQ(9, p->flag->value);
      EXPECT_EQ(nullptr, dynamic_cast<SDGPatchTent*>(p));
      EXPECT_TRUE(p->cells.empty());
      delete p;
      EXPECT_EQ(0u, out.find("Vertex 2 at time 0 cannot advance after 10 negligible pitches; "
                             "blocked by cell " + std::to_string(steep->id) + " with vertices "))
          << out;
      EXPECT_NE(std::string::npos, out.find("3 at time 2")) << out;
      EXPECT_NE(std::string::npos, out.find("2 at time 0")) << out;
      if (round == 0) {
        // A real lift clears the count; the steep front then blocks again.
        right->position[3] = 0.0;
        EXPECT_EQ("", pitchQuietly(v, &link, &p));
        EXPECT_EQ(0, v->negligiblePitches);
        testing::internal::CaptureStdout();
        p->Reject(m.get());
        testing::internal::GetCapturedStdout();
        right->position[3] = 2.0;
      }
    }
    right->position[3] = 0.0;
  }
  expectAllFreed("after the mesh");
}

TEST(Tent, NegativeOrNaNWaveSpeedStopsThePitch) {
  for (double bad : {-1.0, std::nan("")}) {
    resetProcessState();
    TentLink link;
    auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
    SDGVertex* v = frontVertex(*m, 2);
    link.speedById[v->id] = bad;  // the front vertex itself: asked by the speed bound only
    const std::string message = qbtest::stopMessageOf([&] { v->Pitch(&link, kNoFinalTime); });
    EXPECT_EQ(0u, message.find("the wave speed of cell 2 is ")) << message;
    EXPECT_NE(std::string::npos, message.find("it must be a finite number >= 0")) << message;
    link.speedById.erase(v->id);
  }
  TentLink link;
  auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
  link.speedById[frontVertex(*m, 2)->id] = -3;
  QB_EXPECT_FATAL(frontVertex(*m, 2)->Pitch(&link, kNoFinalTime),
                  "the wave speed of cell 2 is -3; it must be a finite number >= 0");
}

// Accept moves the vertex, makes the top images the front's spacetime cells, sets the space
// adaptivity flags from the marks of the elements below and puts the vertex back in the queue.
TEST(Tent, AcceptMovesTheFrontUp) {
  TentLink link;
  {
    const KuhnMesh km = makeKuhnMesh(2, {{3, 3, 1}}, {{1, 1, 1}}, 0.1, 5);
    auto m = buildMesh(km, link);
    SDGVertex* v = frontVertex(*m, vertexNear(km, {{1.0 / 3, 1.0 / 3, 0}}));
    while (!m->pitchQueue.empty()) m->pitchQueue.pop();
    SDGPatch* p = nullptr;
    pitchQuietly(v, &link, &p);
    SDGVertex *bottom = nullptr, *top = nullptr;
    p->GetPitchedVertices(bottom, top);
    const std::vector<double> topPosition = top->position;
    // The element over one star triangle asks for coarsening.
    SDGCell* marked = nullptr;
    for (SDGCell* c : v->containingFrontCells)
      if (c->dimension == 2 && !marked) marked = c;
    marked->spacetimeCell->extrusion->refinementMark = 2;
    std::map<SDGCell*, std::pair<SDGCell*, SDGCell*>> expectedPairs;  // front -> (image, element)
    for (SDGCell* c : v->containingFrontCells)
      expectedPairs[c] = {c->spacetimeCell->topImage, c->spacetimeCell->extrusion};
    std::vector<SDGCell*> oldBottoms;
    for (SDGCell* c : v->containingFrontCells) oldBottoms.push_back(c->spacetimeCell);
    link.queries.clear();

    std::ostringstream records;
    testing::internal::CaptureStdout();
    p->Accept(m.get(), records, true, true, &link);
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "a pure time lift prints nothing";
    std::ostringstream want;
    want << "-1\n3 " << v->id << ' ' << topPosition[0] << ' ' << topPosition[1] << ' '
         << topPosition[2] << ' ' << topPosition[3] << '\n';
    EXPECT_EQ(want.str(), records.str());
    EXPECT_EQ(topPosition, v->position);
    EXPECT_EQ(v->containingFrontCells.size(), link.queries.size());
    for (SDGCell* c : v->containingFrontCells) {
      EXPECT_EQ(expectedPairs[c].first, c->spacetimeCell);
      EXPECT_TRUE(c->spacetimeCell->isCurrentSpacetimeCell);
      EXPECT_EQ(c, c->spacetimeCell->frontCell);
      EXPECT_EQ((CellList{expectedPairs[c].second}), c->predecessors);
      EXPECT_EQ(c == marked ? 0 : 2, c->spaceAdaptivityFlag) << c->id;
      EXPECT_EQ(nullptr, c->spacetimeCell->topImage);
      EXPECT_EQ(nullptr, c->spacetimeCell->extrusion);
    }
    for (SDGCell* b : oldBottoms) {
      EXPECT_FALSE(b->isCurrentSpacetimeCell);
      EXPECT_TRUE(b->released);
    }
    ASSERT_EQ(1u, m->pitchQueue.size());
    EXPECT_EQ(v, m->pitchQueue.top().get());
    EXPECT_EQ("", invariantBreach(*m));
  }
  expectAllFreed("after the mesh");
}

// The optional outflow check names every front cell around the vertex that is not progressive.
TEST(Tent, AcceptReportsAFrontThatIsNotProgressive) {
  TentLink link;
  auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
  SDGVertex* v = frontVertex(*m, 2);
  SDGPatch* p = nullptr;
  pitchQuietly(v, &link, &p);
  frontVertex(*m, 1)->position[3] = -5.0;  // the left edge becomes too steep
  SDGCell* steep = nullptr;
  for (SDGCell* e : v->containingFrontCells)
    if (e->dimension == 1 && e->ContainsVertex(frontVertex(*m, 1))) steep = e;
  std::ostringstream records;
  testing::internal::CaptureStdout();
  p->Accept(m.get(), records, false, true, &link);
  EXPECT_EQ("Outflow facet of Quillbrook patch not progressive (edge " +
                std::to_string(steep->id) + ")\n ID: " + std::to_string(steep->id) + "\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("", records.str());
  frontVertex(*m, 1)->position[3] = 0.0;
}

// Reject: the refinement marks of the elements above a star cell's spacetime cell give flag 1; a
// rejection without a top-level mark warns. The tent's new cells go and the vertex is queued again.
TEST(Tent, RejectFlagsMarkedCellsAndDropsTheNewCells) {
  struct Case {
    const char* name;
    int markDimension;  // dimension of the star cell whose element is marked; -1: none
    bool warns;
  };
  const Case cases[] = {{"top-level mark", 2, false}, {"edge mark", 1, true}, {"no mark", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetProcessState();
    TentLink link;
    {
      const KuhnMesh km = makeKuhnMesh(2, {{3, 3, 1}}, {{1, 1, 1}}, 0.1, 5);
      auto m = buildMesh(km, link);
      SDGVertex* v = frontVertex(*m, vertexNear(km, {{2.0 / 3, 1.0 / 3, 0}}));
      while (!m->pitchQueue.empty()) m->pitchQueue.pop();
      const CellCounters before = cellCounters();
      std::map<SDGCell*, SDGCell*> spacetimeBefore;
      for (SDGCell* s : v->containingFrontCells) spacetimeBefore[s] = s->spacetimeCell;
      SDGPatch* p = nullptr;
      pitchQuietly(v, &link, &p);
      SDGCell* marked = nullptr;
      for (SDGCell* s : v->containingFrontCells)
        if (s->dimension == c.markDimension && !marked) marked = s;
      if (marked) marked->spacetimeCell->extrusion->refinementMark = 1;
      const std::int64_t patchId = p->GetID();
      testing::internal::CaptureStdout();
      p->Reject(m.get());
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.warns ? "Warning: Patch rejected but no top-level cells marked as refine (patch " +
                              std::to_string(patchId) + ")\n"
                        : "",
                out);
      for (SDGCell* s : v->containingFrontCells) {
        EXPECT_EQ(s == marked ? 1 : 2, s->spaceAdaptivityFlag) << s->id;
        EXPECT_EQ(spacetimeBefore[s], s->spacetimeCell);
        EXPECT_EQ(nullptr, s->spacetimeCell->topImage);
        EXPECT_EQ(nullptr, s->spacetimeCell->extrusion);
        EXPECT_TRUE(s->spacetimeCell->isCurrentSpacetimeCell);
      }
      EXPECT_EQ(0.0, v->time());
      for (int d = 0; d < 5; ++d)
        EXPECT_EQ(before.liveSpacetime[d], cellCounters().liveSpacetime[d]) << "dimension " << d;
      ASSERT_EQ(1u, m->pitchQueue.size());
      EXPECT_EQ(v, m->pitchQueue.top().get());
      EXPECT_EQ("", invariantBreach(*m));
    }
    expectAllFreed(c.name);
  }
}

// A front cell without a spacetime cell (one a local operation added) gets its copy from the tent;
// a rejected tent keeps the copies, and the next pitch takes them as they are.
TEST(Tent, RejectKeepsTheCopiesForTheNextPitch) {
  TentLink link;
  {
    auto m = buildMesh(makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}), link);
    SDGVertex* end = frontVertex(*m, 4);
    auto* added = new SDGVertex({5, 0, 0, 0}, 100, false);
    auto* edge = new SDGNonVertexCell({added, end}, 1, 101, {}, -1, -1, false);
    testing::internal::CaptureStdout();
    m->AddCell(added, &link);
    m->AddCell(edge, &link);
    testing::internal::GetCapturedStdout();
    while (!m->pitchQueue.empty()) m->pitchQueue.pop();
    ASSERT_EQ(nullptr, added->spacetimeCell);
    ASSERT_EQ(nullptr, edge->spacetimeCell);
    SDGCell* endCopy = end->spacetimeCell;

    const std::int64_t first = nextCellId();
    link.queries.clear();
    SDGPatch* p = nullptr;
    pitchQuietly(added, &link, &p);
    // Copies of the vertex, then of the edge; the link vertex 4 had its own.
    ASSERT_NE(nullptr, added->spacetimeCell);
    ASSERT_NE(nullptr, edge->spacetimeCell);
    SDGCell* vertexCopy = added->spacetimeCell;
    SDGCell* edgeCopy = edge->spacetimeCell;
    EXPECT_EQ(first, vertexCopy->id);
    EXPECT_EQ(first + 1, edgeCopy->id);
    EXPECT_EQ((std::vector<std::pair<std::int64_t, std::int64_t>>{{100, first}, {101, first + 1}}),
              link.queries);
    EXPECT_EQ(100, static_cast<SDGVertex*>(vertexCopy)->frontVertexId);
    EXPECT_EQ(added, vertexCopy->frontCell);
    EXPECT_TRUE(edgeCopy->isCurrentSpacetimeCell);
    EXPECT_EQ("0 1 0 0 ", locationOf(vertexCopy, p));
    EXPECT_EQ("0 1 0 0 ", locationOf(edgeCopy, p));
    EXPECT_EQ("0 1 0 1 ", locationOf(endCopy, p));
    EXPECT_TRUE(edgeCopy->ContainsVertex(vertexCopy) && edgeCopy->ContainsVertex(endCopy));
    testing::internal::CaptureStdout();
    p->Reject(m.get());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vertexCopy, added->spacetimeCell);
    EXPECT_EQ(edgeCopy, edge->spacetimeCell);
    EXPECT_EQ("", invariantBreach(*m));

    const std::int64_t next = nextCellId();
    link.queries.clear();
    pitchQuietly(added, &link, &p);
    EXPECT_TRUE(link.queries.empty()) << "no new copies";
    EXPECT_EQ(vertexCopy, added->spacetimeCell);
    std::vector<SDGVertex*> pitched(2);
    p->GetPitchedVertices(pitched[0], pitched[1]);
    EXPECT_EQ(vertexCopy, pitched[0]);
    EXPECT_EQ(next, pitched[1]->id) << "the top is the first new cell";
    p->AcceptQuiet(m.get(), &link);
    EXPECT_EQ("", invariantBreach(*m));
  }
  expectAllFreed("after the mesh");
}

namespace {

// Moves a position by a fixed offset.
class ShiftDescriptor : public BoundaryDescriptor {
 public:
  ShiftDescriptor(double dx, double dy, double dz, bool absolute = false)
      : BoundaryDescriptor(1), d{dx, dy, dz}, absolute(absolute) {}
  int Priority() const override { return 0; }
  void MapPosition(const double in[3], double out[3]) const override {
    for (int a = 0; a < 3; ++a) out[a] = absolute ? d[a] : in[a] + d[a];
  }
  double d[3];
  bool absolute;
};

}  // namespace

// A vertex with a boundary descriptor pitches at its mapped position unless the move reaches the
// plane of a facet opposite it in a tetrahedron around it; Accept then reports the move.
TEST(Tent, BoundaryMotion) {
  struct Case {
    const char* name;
    int d;
    std::array<double, 3> target;  // the descriptor's position for the vertex at the origin
    bool applied;
  };
  const Case cases[] = {
      {"2-D along the boundary", 2, {{0.25, 0, 0}}, true},
      {"3-D inside", 3, {{0.1, 0.1, 0.1}}, true},
      {"3-D onto the plane x = 1", 3, {{1.0, 0.3, 0.2}}, false},
      {"3-D across the plane z = 1", 3, {{0.2, 0.2, 1.5}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetProcessState();
    TentLink link;
    {
      // Without jitter: the one cube's facets opposite the origin lie exactly on x, y, z = 1.
      const KuhnMesh km = makeKuhnMesh(c.d, {{1, 1, 1}}, {{1, 1, 1}});
      auto m = buildMesh(km, link);
      SDGVertex* v = frontVertex(*m, vertexNear(km, {{0, 0, 0}}));
      ShiftDescriptor descriptor(c.target[0], c.target[1], c.target[2], true);
      v->boundaryDescriptor = &descriptor;
      v->UpdateBoundaryDescriptor();
      ASSERT_EQ(&descriptor, v->chosenBoundaryDescriptor);
      SDGPatch* p = nullptr;
      EXPECT_EQ("", pitchQuietly(v, &link, &p));
      SDGVertex *bottom = nullptr, *top = nullptr;
      p->GetPitchedVertices(bottom, top);
      EXPECT_GT(top->time(), 0.0);
      const std::array<double, 3> expected = c.applied ? c.target : std::array<double, 3>{{0, 0, 0}};
      for (int a = 0; a < 3; ++a) EXPECT_EQ(expected[a], top->position[a]) << a;
      testing::internal::CaptureStdout();
      p->AcceptQuiet(m.get(), &link);
      const std::string out = testing::internal::GetCapturedStdout();
      if (c.applied) {
        std::ostringstream want;
        want << "VERTEX MOVED: " << v->id << " to " << c.target[0] << ", " << c.target[1] << ", "
             << c.target[2] << '\n';
        EXPECT_EQ(want.str(), out);
      } else {
        EXPECT_EQ("", out);
      }
      for (int a = 0; a < 3; ++a) EXPECT_EQ(expected[a], v->position[a]);
      v->boundaryDescriptor = nullptr;
      v->UpdateBoundaryDescriptor();
    }
    expectAllFreed(c.name);
  }
}

// Long runs on jittered meshes with a link that rejects a seeded share of the tents: after every
// step the front is progressive, the cell invariants hold and no front time goes down; at the end
// the spacetime volume of the accepted elements equals the integral of the front time.
TEST(Tent, PitchingRunsKeepTheFrontProgressiveAndBalanced) {
  struct Case {
    int d;
    std::array<int, 3> n;
    int steps;
  };
  const Case cases[] = {{2, {{4, 3, 1}}, 500}, {3, {{2, 2, 2}}, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d << "-D");
    resetProcessState();
    TentLink link;
    link.acceptShare = 0.7;
    {
      const KuhnMesh km = makeKuhnMesh(c.d, c.n, {{1, 0.8, 0.6}}, 0.1, 17);
      auto m = buildMesh(km, link);
      std::map<std::int64_t, double> lastTime;
      for (const VertexH& v : m->frontVertices) lastTime[v.get()->id] = v.get()->time();
      double elementVolume = 0.0;
      int accepted = 0, rejected = 0;
      for (int step = 0; step < c.steps; ++step) {
        testing::internal::CaptureStdout();
        const meshtest::StepResult r = meshtest::pitchStep(
            *m, &link, [&](SDGPatch* p) { elementVolume += meshtest::elementVolume(p, c.d); });
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r == meshtest::StepResult::Accepted || r == meshtest::StepResult::Rejected)
            << "step " << step;
        EXPECT_EQ("", out.substr(0, out.find("Warning: Patch rejected")));
        (r == meshtest::StepResult::Accepted ? accepted : rejected) += 1;
        double q = 0.0;
        for (const auto& e : m->cellsById) {
          SDGCell* f = e.second.get();
          if (f->dimension > 0 && !f->CheckProgressConstraintsFirstVertex(&q, &link))
            ADD_FAILURE() << "front cell " << f->id << " not progressive after step " << step;
        }
        for (const VertexH& v : m->frontVertices) {
          double& t = lastTime[v.get()->id];
          EXPECT_GE(v.get()->time(), t) << "vertex " << v.get()->id << " step " << step;
          t = v.get()->time();
        }
        const std::string breach = invariantBreach(*m);
        ASSERT_EQ("", breach) << "step " << step;
      }
      EXPECT_GT(accepted, c.steps / 2);
      EXPECT_GT(rejected, c.steps / 10);
      EXPECT_GT(m->GetMinFrontTime(), 0.0) << "every vertex moved";
      const double frontIntegral = meshtest::frontTimeIntegral(*m);
      EXPECT_NEAR(1.0, elementVolume / frontIntegral, 1e-11);
      // Deleting the mesh takes every cell down, highest dimension first, without a complaint.
      testing::internal::CaptureStdout();
      m.reset();
      EXPECT_EQ("", testing::internal::GetCapturedStdout());
    }
    expectAllFreed("after the mesh");
  }
}

// Once warm, a pitched and accepted tent takes its lists from those of the tents gone before and
// its objects from the pools, and its top vertex's coordinates from the vertices gone: the heap
// gives next to nothing. The kept lists and coordinates go with the mesh.
TEST(Tent, WarmTentsAllocateNextToNothing) {
  struct Case {
    int d;
    std::array<int, 3> n;
  };
  const Case cases[] = {{2, {{6, 5, 1}}}, {3, {{3, 3, 3}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d << "-D");
    resetProcessState();
    meshtest::FakeLink link;
    {
      auto m = buildMesh(makeKuhnMesh(c.d, c.n, {{1, 0.8, 0.6}}, 0.1, 23), link);
      testing::internal::CaptureStdout();
      for (int step = 0; step < 300; ++step)
        ASSERT_EQ(meshtest::StepResult::Accepted, meshtest::pitchStep(*m, &link)) << step;
      const int kCounted = 200;
      const qbtest::AllocationWatch watch;
      for (int step = 0; step < kCounted; ++step)
        ASSERT_EQ(meshtest::StepResult::Accepted, meshtest::pitchStep(*m, &link)) << step;
      const std::uint64_t allocations = watch.count();
      testing::internal::GetCapturedStdout();
      // A few for the rare cell that more than 16 patches list (its list is copied on the heap
      // while it is finalised): before the lists were kept, about 15 per tent, and one per tent
      // before the coordinates were.
      if (blockPoolsEnabled()) {
        EXPECT_LE(allocations, static_cast<std::uint64_t>(kCounted / 20));
      }
      EXPECT_GT(spareListCount(), 0u) << "the lists of the tents gone are kept while the mesh lives";
      EXPECT_GT(sparePositionCount(), 0u) << "the coordinates of the vertices gone are kept";
      m.reset();
    }
    EXPECT_EQ(0u, spareListCount()) << "the kept lists go with the last cell";
    EXPECT_EQ(0u, sparePositionCount()) << "the kept coordinates go with the last cell";
    expectAllFreed("after the mesh");
  }
}

// The pitching loop ends at the final time with the end marker, after every vertex reached it.
TEST(Tent, PitchingStopsAtTheFinalTime) {
  TentLink link;
  {
    auto m = buildMesh(makeKuhnMesh(2, {{2, 2, 1}}, {{1, 1, 1}}, 0.1, 9), link);
    m->finalTime = 0.4;
    m->limitToFinalTime = true;
    int steps = 0;
    testing::internal::CaptureStdout();
    meshtest::StepResult r;
    while ((r = meshtest::pitchStep(*m, &link)) == meshtest::StepResult::Accepted) ++steps;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(meshtest::StepResult::Ended, r);
    EXPECT_GT(steps, 9);
    for (const VertexH& v : m->frontVertices) EXPECT_EQ(0.4, v.get()->time());
  }
  expectAllFreed("after the mesh");
}

namespace {

// Wave speeds between 0.7 and 1.3 by cell id, so that neighbouring cells bound a tent differently;
// every third tent after the first few is rejected.
class VaryingSpeedLink : public TentLink {
 public:
  int solves = 0;
  double GetCellScalar(CellH cell) override {
    ++scalarCalls;
    const double f = std::fmod(static_cast<double>(cell.GetID()) * 0.6180339887498949, 1.0);
    return 0.7 + 0.6 * f;
  }
  bool SolvePatch(SDGPatch*) override { return ++solves < 20 || solves % 3 != 0; }
};

std::uint64_t fold(std::uint64_t h, const std::string& text) {
  for (unsigned char ch : text) {
    h ^= ch;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// Pitching small 2-D and 3-D meshes, some tents rejected, gives the tents of the mesh as it was
// before the vertices took their coordinate lists from the vertices gone: per step
// the vertex, the exact pitch time, the tent's cells, the outcome and, after it, the live and
// deleted cells by kind and the finalised and destroyed counts. The expected digests are those of
// that earlier mesh on the same steps.
TEST(Tent, PitchSequenceAndLiveCellsStayAsBefore) {
  struct Case {
    int d;
    std::array<int, 3> n;
    int steps;
    std::uint64_t digest;
  };
  const Case cases[] = {{2, {{5, 4, 1}}, 400, 0xecd8f40de6490e17ull},
                        {3, {{2, 3, 2}}, 300, 0xf7e505390afd6772ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d << "-D");
    resetProcessState();
    VaryingSpeedLink link;
    std::uint64_t h = 1469598103934665603ull;
    int accepted = 0, rejected = 0;
    {
      auto m = buildMesh(makeKuhnMesh(c.d, c.n, {{1, 0.8, 0.6}}, 0.15, 31), link);
      testing::internal::CaptureStdout();
      for (int step = 0; step < c.steps; ++step) {
        std::ostringstream line;
        line.precision(17);
        const SDGVertex* v = m->pitchQueue.empty() ? nullptr : m->pitchQueue.top().get();
        line << (v ? v->id : -1);
        const meshtest::StepResult r = meshtest::pitchStep(*m, &link, [&](SDGPatch* patch) {
          auto* tent = static_cast<SDGPatchTent*>(patch);
          line << ' ' << std::hexfloat << tent->topVertex->time() << std::defaultfloat;
          std::vector<std::int64_t> ids;
          for (const SDGCell* cell : patch->cells) ids.push_back(cell->id);
          std::sort(ids.begin(), ids.end());
          for (std::int64_t id : ids) line << ' ' << id;
        });
        line << " r" << static_cast<int>(r);
        accepted += r == meshtest::StepResult::Accepted;
        rejected += r == meshtest::StepResult::Rejected;
        const CellCounters& k = cellCounters();
        for (std::int64_t n : k.liveFront) line << ' ' << n;
        for (std::int64_t n : k.liveSpacetime) line << ' ' << n;
        for (std::int64_t n : k.deletedSpacetime) line << ' ' << n;
        line << ' ' << k.finalised << ' ' << k.destroyed << ' ' << k.nextCellId << '\n';
        h = fold(h, line.str());
        if (r == meshtest::StepResult::Ended || r == meshtest::StepResult::Failed) break;
      }
      testing::internal::GetCapturedStdout();
      m.reset();
    }
    EXPECT_EQ(c.digest, h) << std::hex << "0x" << h;
    EXPECT_GT(accepted, c.steps / 2);
    EXPECT_GT(rejected, 10);
    expectAllFreed("after the mesh");
  }
}
