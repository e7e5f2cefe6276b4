// Set-up of tent patches: physics cells, cell and facet types, elements in every grouping mode,
// integration cells with their sides, and the degree-of-freedom numbering.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "numerics/phyintcell.h"
#include "mesh/meshtestsupport.h"
#include "patchsetupfixture.h"
#include "physics/core/phycell.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "support/testsupport.h"

using qb::PhyCell;
using qb::PhyElementBase;
using qb::PhyIntCellBASE;
using qb::PhyPatch;
using qb::newMesh::CellH;
using qbtest::TentPatchOptions;
using qbtest::TentPatchRun;

namespace {

// Binomial coefficient: the number of polynomials of order p in n variables is C(p + n, n).
int binomial(int n, int k) {
  int r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

const qb::newMesh::CellPatchLocation& locationIn(const CellH& cell) {
  const qb::newMesh::CellPatchLocation* loc = cell.GetCurrentPatchLocation();
  if (loc == nullptr) throw std::logic_error("a patch cell without location");
  return *loc;
}

int numCofacets(const CellH& cell) {
  std::vector<CellH> cofacets;
  cell.GetCofacets(cofacets);
  return static_cast<int>(cofacets.size());
}

// What the generator's complex says about the tent at vertex v: its top cells, and the cells one
// dimension lower that hold v (the vertical facets of the tent), split by boundary.
struct StarCounts {
  int tops = 0;
  int interiorFacets = 0;
  int boundaryFacets = 0;
};

StarCounts starOf(const meshgen::KuhnMesh& km, std::int64_t v) {
  StarCounts s;
  std::set<std::int64_t> edges;
  for (const auto& e : km.edges)
    if (e[1] == v || e[2] == v) edges.insert(e[0]);
  if (km.dimension == 1) {
    s.tops = static_cast<int>(edges.size());
    const bool boundary = !km.vertices.at(static_cast<std::size_t>(v)).interior;
    (boundary ? s.boundaryFacets : s.interiorFacets) = 1;
    return s;
  }
  for (const auto& t : km.triangles)
    if (edges.count(t[1]) || edges.count(t[2]) || edges.count(t[3])) ++s.tops;
  for (const auto& e : km.edges)
    if (edges.count(e[0]))
      (qbtest::tentBoundaryFlag(km, {e[1], e[2]}) != 0 ? s.boundaryFacets : s.interiorFacets) += 1;
  return s;
}

// The integration cells of a patch by kind: element interiors, then facets by their type.
struct IntCellCounts {
  int interiors = 0;
  std::map<qb::phyCell_t, int> facets;
  int of(qb::phyCell_t ct) const {
    const auto it = facets.find(ct);
    return it == facets.end() ? 0 : it->second;
  }
};

IntCellCounts countIntCells(const PhyPatch& patch) {
  IntCellCounts c;
  for (const auto& cell : patch.phyIntsBase) {
    if (cell->InteriorInt && cell->numFacetIntBase == 0)
      ++c.interiors;
    else
      ++c.facets[cell->cellT.ct];
  }
  return c;
}

// Every active facet link of every integration cell names an element facet on the cell's mesh
// cell, whose handle at the link's position leads back to the cell; the interior link likewise.
void expectLinksLeadBack(const PhyPatch& patch) {
  for (std::size_t k = 0; k < patch.phyIntsBase.size(); ++k) {
    const PhyIntCellBASE& cell = *patch.phyIntsBase[k];
    SCOPED_TRACE(testing::Message() << "integration cell " << k);
    if (cell.InteriorInt) {
      auto* e = static_cast<PhyElementBase*>(cell.interiorIntBase.eh.peb);
      ASSERT_NE(nullptr, e);
      const auto& handles =
          e->interiorCellsBase[static_cast<std::size_t>(cell.interiorIntBase.eh.locInElement)]
              ->interiorIntCellsBase;
      ASSERT_LT(cell.interiorIntBase.pos, static_cast<int>(handles.size()));
      const qb::PhyIntCellH& h = handles[static_cast<std::size_t>(cell.interiorIntBase.pos)];
      EXPECT_EQ(&cell, h.pintCPtr);
      EXPECT_EQ(static_cast<int>(k), h.loc);
      EXPECT_EQ(-1, h.posInIntCell);
      EXPECT_EQ(cell.geomCellBase,
                e->interiorCellsBase[static_cast<std::size_t>(cell.interiorIntBase.eh.locInElement)]
                    ->geomCell);
    }
    for (int i = 0; i < cell.numFacetInActivePatch; ++i) {
      const qb::IntCellBase& side = cell.facetsBase[static_cast<std::size_t>(i)];
      auto* e = static_cast<PhyElementBase*>(side.eh.peb);
      ASSERT_NE(nullptr, e);
      EXPECT_EQ(e, patch.phyElementsBase[static_cast<std::size_t>(side.eh.locInPatch)].get());
      const qb::PhyElementBaseFacet& facet =
          *e->facetCellsBase[static_cast<std::size_t>(side.eh.locInElement)];
      EXPECT_EQ(cell.geomCellBase, facet.geomCell);
      ASSERT_LT(side.pos, static_cast<int>(facet.facetIntCellsBase.size()));
      const qb::PhyIntCellH& h = facet.facetIntCellsBase[static_cast<std::size_t>(side.pos)];
      EXPECT_EQ(&cell, h.pintCPtr);
      EXPECT_EQ(i, h.posInIntCell);
    }
  }
}

}  // namespace

// The first tent at an interior and at a boundary vertex of 1+1-D and 2+1-D Kuhn meshes, one
// element per cell: active cells, facet types from the location flags, integration cells by kind
// with their sides, boundary kinds and descriptors, and the unknowns numbered element by element.
TEST(PatchSetUp, FirstTentCellsFacetsIntegrationCellsAndUnknowns) {
  struct Case {
    int d;
    std::array<int, 3> cells;
    std::array<double, 3> at;  // the pitched vertex
    double jitter;
    int order;
  };
  const Case cases[] = {
      {1, {{2, 1, 1}}, {{0.5, 0, 0}}, 0.0, 1}, {1, {{2, 1, 1}}, {{0.0, 0, 0}}, 0.0, 2},
      {1, {{3, 1, 1}}, {{1.0, 0, 0}}, 0.0, 3}, {2, {{2, 2, 1}}, {{0.5, 0.5, 0}}, 0.08, 1},
      {2, {{2, 2, 1}}, {{0.0, 0.5, 0}}, 0.0, 2}, {2, {{2, 2, 1}}, {{1.0, 1.0, 0}}, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.d << "+1-D at (" << c.at[0] << ", " << c.at[1]
                                    << ") order " << c.order);
    qb::resetProcessState();
    TentPatchOptions options;
    options.spaceDim = c.d;
    options.cells = c.cells;
    options.jitter = c.jitter;
    options.order = c.order;
    TentPatchRun run(options);
    const std::int64_t v = run.vertexNear(c.at);
    const StarCounts star = starOf(run.km, v);
    const int top = c.d + 1;
    const int perElement = binomial(c.order + top, top);
    bool inspected = false;
    run.link.inspect = [&](PhyPatch& patch) {
      inspected = true;
      // Active cells: the tent's top cells, each its own element.
      ASSERT_EQ(star.tops, patch.num_active_cells);
      ASSERT_EQ(star.tops, patch.num_elementsBase);
      for (int i = 0; i < patch.num_active_cells; ++i) {
        const CellH& cell = patch.activeCells[static_cast<std::size_t>(i)];
        EXPECT_EQ(top, cell.GetDimension());
        EXPECT_TRUE(locationIn(cell).GetFlag2());
        const PhyCell& pc = *qb::physicsCellOf(cell);
        EXPECT_EQ(qb::interiorT, pc.cellT.ct);
        EXPECT_EQ(patch.phyElementsBase[static_cast<std::size_t>(i)].get(), pc.i2e.peb);
        EXPECT_EQ(i, pc.i2e.locInPatch);
        EXPECT_EQ(qb::CELLS_BOUNDARYTYPE_NOTSET, pc.indexFirstBoundaryFacet) << "mode 0";
        // Facet types from the location flags and the cells across.
        std::vector<CellH> facets;
        cell.GetFacets(facets);
        for (const CellH& f : facets) {
          const qb::newMesh::CellPatchLocation& loc = locationIn(f);
          const qb::PhyCellType type = qb::physicsCellOf(f)->cellT;
          if (loc.GetFlag1()) {
            EXPECT_EQ(qb::inflowT, type.ct);
            EXPECT_TRUE(type.ini) << "nothing lies below a first tent";
          } else if (loc.GetFlag3()) {
            EXPECT_EQ(qb::outflowT, type.ct);
          } else {
            EXPECT_EQ(numCofacets(f) == 2 ? qb::interiorT : qb::boundaryT, type.ct);
          }
        }
      }
      // Integration cells: one interior, one inflow and one outflow facet per element, and the
      // vertical facets.
      const IntCellCounts counts = countIntCells(patch);
      EXPECT_EQ(star.tops, counts.interiors);
      EXPECT_EQ(star.tops, counts.of(qb::inflowT));
      EXPECT_EQ(star.tops, counts.of(qb::outflowT));
      EXPECT_EQ(star.interiorFacets, counts.of(qb::interiorT));
      EXPECT_EQ(star.boundaryFacets, counts.of(qb::boundaryT));
      EXPECT_EQ(static_cast<int>(patch.phyIntsBase.size()), patch.num_phyIntsBase);
      for (const auto& cell : patch.phyIntsBase) {
        switch (cell->cellT.ct) {
        case qb::inflowT:
          EXPECT_TRUE(cell->cellT.ini);
          EXPECT_EQ(1, cell->numFacetIntBase);
          EXPECT_EQ(1, cell->numFacetInActivePatch);
          EXPECT_FALSE(cell->InteriorInt);
          break;
        case qb::outflowT:
          EXPECT_EQ(1, cell->numFacetIntBase);
          EXPECT_EQ(0, cell->facetsBase[0].pos);
          break;
        case qb::interiorT:
          if (cell->InteriorInt) {
            EXPECT_EQ(0, cell->numFacetIntBase);
          } else {
            ASSERT_EQ(2, cell->numFacetIntBase);
            EXPECT_EQ(2, cell->numFacetInActivePatch);
            EXPECT_NE(cell->facetsBase[0].eh.locInPatch, cell->facetsBase[1].eh.locInPatch);
          }
          break;
        case qb::boundaryT: {
          EXPECT_EQ(1, cell->numFacetIntBase);
          EXPECT_EQ(qb::prescribedBndryT, cell->bndryT);
          // The vertical facet took the flag of the boundary front cell below it.
          std::vector<CellH> preds;
          std::vector<int> unused;
          cell->geomCellBase.GetPredecessors(preds, unused);
          int flag = 0;
          for (const CellH& p : preds)
            if (qb::physicsCellOf(p) != nullptr) flag = qb::physicsCellOf(p)->desc.getFlag();
          EXPECT_GE(flag, 2);
          EXPECT_EQ(flag, cell->desc.getFlag());
          break;
        }
        default:
          ADD_FAILURE() << "integration cell of kind " << cell->cellT.ct;
        }
        EXPECT_EQ(cell->numFacetIntBase, static_cast<int>(cell->descFacet.size()));
        EXPECT_EQ(&patch, cell->phyPatch);
      }
      expectLinksLeadBack(patch);
      // A linear patch on the initial condition.
      EXPECT_TRUE(patch.runOptions.hasLinearPart);
      EXPECT_FALSE(patch.runOptions.hasNonlinearPart);
      EXPECT_FALSE(patch.runOptions.isMixed);
      EXPECT_TRUE(patch.runOptions.hasInitialGuessData);
      EXPECT_EQ(patch.num_phyIntsBase, patch.num_linearIntCells);
      EXPECT_EQ(0, patch.elementPreStageFlags[0]);
      // Unknowns: C(p + D, D) per element, one element after another.
      std::vector<int> expected;
      for (int i = 0; i <= star.tops; ++i) expected.push_back(i * perElement);
      EXPECT_EQ(expected, patch.dofStart);
      EXPECT_EQ(star.tops * perElement, patch.patchDof.dof);
      EXPECT_EQ(star.tops, patch.patchDof.numSG);
    };
    ASSERT_TRUE(run.pitchVertex(v));
    EXPECT_TRUE(inspected);
  }
}

// ---- small hand-built patches ----

namespace {

using qb::newMesh::CellPatchLocation;
using qb::newMesh::SDGCell;

// Location flags: predecessor, old front, active, new front.
const CellPatchLocation kActive(false, false, true, false);
const CellPatchLocation kOldFront(false, true, false, false);
const CellPatchLocation kNewFront(false, false, false, true);
const CellPatchLocation kPredecessor(true, false, false, false);

// A 1+1-D complex built by hand, filed in a mesh patch with chosen flags, and the physics patch of
// it. Cells get physics cells with the given descriptor flag (0: an empty descriptor); freed
// physics patch first, then the mesh patch, then the cells top down.
class HandPatch {
public:
  explicit HandPatch(int elementMode = 0, bool treatInflowFacetAsInitial = false)
      : run(1, 1, elementMode, true, treatInflowFacetAsInitial) {}
  ~HandPatch() {
    patch.reset();
    meshPatch.reset();
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) delete *it;
  }
  HandPatch(const HandPatch&) = delete;
  HandPatch& operator=(const HandPatch&) = delete;

  // Spacetime cells (not front cells), which leaving a patch never frees.
  SDGCell* vertex(double x, double t) {
    return keep(meshtest::vertex(nextId++, x, 0, 0, t, false), 0);
  }
  SDGCell* cell(std::vector<SDGCell*> facets, int flag) {
    return keep(meshtest::cell(nextId++, std::move(facets), false), flag);
  }
  void file(SDGCell* c, const CellPatchLocation& loc) { meshPatch->AddCell(c, loc); }
  static PhyCell& pc(SDGCell* c) { return *qb::physicsCellOf(CellH(c)); }

  // The physics patch of the mesh patch, made on first use.
  PhyPatch& physics() {
    if (!patch) patch = std::make_unique<PhyPatch>(meshPatch.get(), 0);
    return *patch;
  }

  qbtest::PatchSetupRun run;
  std::unique_ptr<qb::newMesh::SDGPatch> meshPatch = std::make_unique<qb::newMesh::SDGPatch>();
  std::unique_ptr<PhyPatch> patch;

private:
  SDGCell* keep(SDGCell* c, int flag) {
    cells.push_back(c);
    auto* physicsCell = new PhyCell;
    if (flag != 0) physicsCell->desc.setFlag(flag);
    CellH(c).SetAuxiliaryData(physicsCell);
    return c;
  }
  std::vector<SDGCell*> cells;
  std::int64_t nextId = 1;
};

// A strip of three triangles over x in [0, 2] with b = (1, 0.25): T1 (0,0) b (0,1), T2 b (1,1)
// (0,1) and T3 b (2,0) (1,1). T1 touches two boundary flags (2 at x = 0, 3 on its slanted bottom
// edge, which is inside the patch); T1-T2 and T2-T3 share unflagged interior facets; T3's bottom
// is the inflow facet, T2's top and T3's right edge the outflow facets.
struct Strip {
  SDGCell *a, *b, *c, *d, *e;
  SDGCell *ab, *ac, *bc, *bd, *cd, *be, *ed;
  SDGCell *t1, *t2, *t3;

  Strip(HandPatch& h, int t3Flag = 1) {
    a = h.vertex(0, 0);
    b = h.vertex(1, 0.25);
    c = h.vertex(0, 1);
    d = h.vertex(1, 1);
    e = h.vertex(2, 0);
    ab = h.cell({b, a}, 3);
    ac = h.cell({c, a}, 2);
    bc = h.cell({c, b}, 0);
    bd = h.cell({d, b}, 0);
    cd = h.cell({d, c}, 0);
    be = h.cell({e, b}, 0);
    ed = h.cell({d, e}, 0);
    t1 = h.cell({bc, ac, ab}, 1);  // vertices a, b, c
    t2 = h.cell({cd, bc, bd}, 1);  // vertices b, d, c
    t3 = h.cell({ed, bd, be}, t3Flag);  // vertices b, e, d
    for (SDGCell* x : {t1, t2, t3, ab, ac, bc, bd}) h.file(x, kActive);
    h.file(be, kOldFront);
    h.file(cd, kNewFront);
    h.file(ed, kNewFront);
  }
};

// The interior mesh cells of every element, by id.
std::vector<std::vector<std::int64_t>> groupsOf(const PhyPatch& patch) {
  std::vector<std::vector<std::int64_t>> groups;
  for (const auto& e : patch.phyElementsBase) {
    std::vector<std::int64_t> ids;
    e->getInteriorCellIDs(ids);
    groups.push_back(ids);
  }
  return groups;
}

}  // namespace

// The grouping modes on the strip, whose first cell touches two boundary flags: mode 0 and mode 1
// (which gives up grouping at that cell) make one element per cell; mode 2 keeps the two-flag
// cell alone and groups the rest; mode 3 ignores boundary flags. The flag summaries, the facets
// inside elements, the interior facets between elements and the unknowns follow.
TEST(PatchSetUp, GroupingModesOnAStripWithATwoFlagCell) {
  constexpr int N = qb::CELLS_BOUNDARYTYPE_NOTSET;
  constexpr int M = qb::CELLS_BOUNDARYTYPE_MULTIPLE;
  struct Case {
    int mode;
    int t3Flag;  // descriptor of the third cell
    std::vector<std::vector<int>> groups;  // by position: t1 0, t2 1, t3 2
    std::array<int, 3> summaries;
    std::array<bool, 2> inside;  // bc, bd inside an element
  };
  const Case cases[] = {
      {0, 1, {{0}, {1}, {2}}, {{N, N, N}}, {{false, false}}},
      {1, 1, {{0}, {1}, {2}}, {{M, N, N}}, {{false, false}}},
      {2, 1, {{0}, {1, 2}}, {{M, 0, 0}}, {{false, true}}},
      {3, 1, {{0, 1, 2}}, {{0, 0, 0}}, {{true, true}}},
      // Different descriptors never join.
      {3, 5, {{0, 1}, {2}}, {{0, 0, 0}}, {{true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", third cell " << c.t3Flag);
    qb::resetProcessState();
    HandPatch h(c.mode);
    h.run.elementRun().setPhysicsSet(5, {{0, qbtest::kScalarTestPhysicsType}}, true);
    Strip s(h, c.t3Flag);
    PhyPatch& patch = h.physics();
    ASSERT_TRUE(patch.setUp());
    ASSERT_TRUE(patch.setAfterElementPolyOrderSet());
    const std::int64_t ids[3] = {s.t1->id, s.t2->id, s.t3->id};
    std::vector<std::vector<std::int64_t>> expected;
    for (const auto& g : c.groups) {
      expected.emplace_back();
      for (int k : g) expected.back().push_back(ids[k]);
    }
    EXPECT_EQ(expected, groupsOf(patch));
    EXPECT_EQ(c.summaries[0], HandPatch::pc(s.t1).indexFirstBoundaryFacet);
    EXPECT_EQ(c.summaries[1], HandPatch::pc(s.t2).indexFirstBoundaryFacet);
    EXPECT_EQ(c.summaries[2], HandPatch::pc(s.t3).indexFirstBoundaryFacet);
    EXPECT_EQ(c.inside[0], HandPatch::pc(s.bc).insideElement);
    EXPECT_EQ(c.inside[1], HandPatch::pc(s.bd).insideElement);
    // Interior facets between elements only; each cell keeps its interior integration cell.
    const IntCellCounts counts = countIntCells(patch);
    EXPECT_EQ(3, counts.interiors);
    const int between = (c.inside[0] ? 0 : 1) + (c.inside[1] ? 0 : 1);
    EXPECT_EQ(between, counts.of(qb::interiorT));
    EXPECT_EQ(2, counts.of(qb::boundaryT));  // ab and ac, both on t1
    EXPECT_EQ(1, counts.of(qb::inflowT));
    EXPECT_EQ(2, counts.of(qb::outflowT));
    expectLinksLeadBack(patch);
    // One linear field over each element: three unknowns per element.
    std::vector<int> dofStart;
    for (std::size_t i = 0; i <= c.groups.size(); ++i) dofStart.push_back(3 * static_cast<int>(i));
    EXPECT_EQ(dofStart, patch.dofStart);
    // The element's cells are linked to it at their positions.
    for (std::size_t k = 0; k < c.groups.size(); ++k)
      for (std::size_t j = 0; j < c.groups[k].size(); ++j) {
        SDGCell* const tops[3] = {s.t1, s.t2, s.t3};
        const PhyCell& pc = HandPatch::pc(tops[c.groups[k][j]]);
        EXPECT_EQ(static_cast<int>(k), pc.i2e.locInPatch);
        EXPECT_EQ(static_cast<int>(j), pc.i2e.locInElement);
        EXPECT_TRUE(pc.i2e.elementInterior);
      }
  }
}

namespace {

// One triangle t = (0,0) (1,0) (0,1) with its edges: bottom ab (inflow unless a case says
// otherwise), left ac (boundary, flag 2) and the slanted top bc (outflow); with `below` 1 or 2 a
// triangle x = (0,0) (1,0) (0.5,-1) under ab, with 2 also y = (0,0) (1,0) (1.5,-0.5) on ab.
struct Wedge {
  SDGCell *a, *b, *c;
  SDGCell *ab, *ac, *bc;
  SDGCell *t, *x = nullptr, *y = nullptr;

  Wedge(HandPatch& h, int below) {
    a = h.vertex(0, 0);
    b = h.vertex(1, 0);
    c = h.vertex(0, 1);
    ab = h.cell({b, a}, 0);
    ac = h.cell({c, a}, 2);
    bc = h.cell({c, b}, 0);
    t = h.cell({bc, ac, ab}, 1);  // a, b, c
    if (below >= 1) {
      SDGCell* g = h.vertex(0.5, -1);
      x = h.cell({h.cell({g, b}, 0), h.cell({g, a}, 0), ab}, 1);  // a, b, g
    }
    if (below >= 2) {
      SDGCell* k = h.vertex(1.5, -0.5);
      y = h.cell({h.cell({k, b}, 0), h.cell({k, a}, 0), ab}, 1);  // a, b, k
    }
  }
  // The triangle alone as a patch: ab inflow, ac boundary, bc outflow.
  void fileTriangle(HandPatch& h, const CellPatchLocation& bottom = kOldFront) const {
    h.file(t, kActive);
    h.file(ac, kActive);
    h.file(ab, bottom);
    h.file(bc, kNewFront);
  }
};

}  // namespace

// Malformed patches stop the set-up with their message (and a crash report).
TEST(PatchSetUpDeathTest, MalformedPatchesStopWithTheirMessage) {
  struct Case {
    const char* name;
    int below;
    std::function<void(HandPatch&, Wedge&)> build;
    int mode;
    std::string message;
  };
  const Case cases[] = {
      {"nothing active", 0,
       [](HandPatch& h, Wedge& w) {
         h.file(w.t, kOldFront);
         w.fileTriangle(h);
       },
       0, "(num_active_cells == 0) the patch doesn't have active elements!\n"},
      {"no physics set for the descriptor", 0,
       [](HandPatch& h, Wedge& w) { HandPatch::pc(w.t).desc.setFlag(9); w.fileTriangle(h); }, 0,
       "(num_active_cells == 0) the patch doesn't have active elements!\n"},
      {"facet without physics cell", 0,
       [](HandPatch& h, Wedge& w) {
         h.file(w.t, kActive);
         h.file(w.ab, kOldFront);
         h.file(w.bc, kNewFront);
         CellH(w.ac).SetAuxiliaryData(nullptr);
       },
       0, "cells of active cells should all have PhyCell associated to them!\n"},
      {"facet on both fronts", 0,
       [](HandPatch& h, Wedge& w) { w.fileTriangle(h, CellPatchLocation(false, true, false, true)); },
       0,
       "an oldFront Cell cannot be newFront cell at the same time for a cell of an interior cell "
       "(cellin active patch)!\n"},
      {"facet outside the patch", 0,
       [](HandPatch& h, Wedge& w) {
         h.file(w.t, kActive);
         h.file(w.ab, kOldFront);
         h.file(w.bc, kNewFront);
       },
       0, "cell of an interior cell should be either interior, oldFront, or newFront\n"},
      {"facet typed by an earlier patch", 0,
       [](HandPatch& h, Wedge& w) {
         w.fileTriangle(h);
         HandPatch::pc(w.ac).cellT = qb::PhyCellType(qb::outflowT);
       },
       0,
       "cell type of a cell of an active patch cell is not interiorT and not noneCellT at the same "
       "time\n"},
      {"boundary facet without flag", 0,
       [](HandPatch& h, Wedge& w) { HandPatch::pc(w.ac).desc = qb::GPDescriptor(); w.fileTriangle(h); },
       1,
       "the boundary flag index of a cell cannot be 0 it should be a nonzero value (>0 normal "
       "cells, <0 extrusion case"},
      {"inflow facet on three cells", 2,
       [](HandPatch& h, Wedge& w) {
         w.fileTriangle(h);
         h.file(w.x, kPredecessor);
         h.file(w.y, kPredecessor);
       },
       0, "inflow facet has more than one higher dimensional cell neighbor!\n"},
      {"inflow facet on two predecessors", 1,
       [](HandPatch& h, Wedge& w) {
         h.file(w.t, CellPatchLocation(true, false, true, false));
         h.file(w.ac, kActive);
         h.file(w.ab, kOldFront);
         h.file(w.bc, kNewFront);
         h.file(w.x, kPredecessor);
       },
       0, "there should be <= 1 predecessor\n"},
      {"inflow facet over a cell outside the patch", 1,
       [](HandPatch& h, Wedge& w) { w.fileTriangle(h); },  // x lies below ab, in no patch
       0, "higher dim neighbor of inflow facet to interior of the patch should be an existent "
          "element\n"},
      {"outflow facet on two cells", 1,
       [](HandPatch& h, Wedge& w) { w.fileTriangle(h, kNewFront); },  // x lies below ab
       0, "outflow facet has more than one higher dimensional cell neighbor!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QB_EXPECT_FATAL(
        {
          HandPatch h(c.mode);
          Wedge w(h, c.below);
          c.build(h, w);
          h.physics().setUp();
        },
        c.message);
  }
}

// A tent on top of earlier tents: its inflow facets are not initial and get a second side, the
// element below in the earlier patch, with position -1 and the negated index of that element;
// only the first side belongs to the patch. The same facet with the run's switch that treats
// inflow facets as initial keeps one side.
TEST(PatchSetUp, LaterTentMatchesItsInflowFacetsToTheElementsBelow) {
  for (const bool asInitial : {false, true}) {
    SCOPED_TRACE(asInitial ? "inflow treated as initial" : "inflow from below");
    qb::resetProcessState();
    TentPatchOptions options;
    options.spaceDim = 2;
    options.cells = {{2, 2, 1}};
    options.jitter = 0.05;
    options.treatInflowFacetAsInitial = asInitial;
    TentPatchRun run(options);
    const std::int64_t middle = run.vertexNear({{0.5, 0.5, 0}});
    ASSERT_TRUE(run.pitchVertex(middle));
    const PhyPatch* first = run.link.lastPatch;
    bool inspected = false;
    run.link.inspect = [&](PhyPatch& patch) {
      inspected = true;
      int fromBelow = 0;
      for (const auto& cell : patch.phyIntsBase) {
        if (cell->cellT.ct != qb::inflowT) continue;
        EXPECT_EQ(1, cell->numFacetInActivePatch);
        const qb::IntCellBase& own = cell->facetsBase[0];
        EXPECT_EQ(patch.phyElementsBase[static_cast<std::size_t>(own.eh.locInPatch)].get(),
                  own.eh.peb);
        // A facet with a cell of an earlier tent across it; the others lie on the initial front.
        std::vector<CellH> across;
        std::vector<int> indices;
        cell->geomCellBase.GetNeighboursWithFacetIndices(across, indices);
        bool onEarlierTent = false;
        for (const CellH& x : across) onEarlierTent = onEarlierTent || locationIn(x).GetFlag0();
        if (asInitial || !onEarlierTent) {
          EXPECT_TRUE(cell->cellT.ini);
          EXPECT_EQ(1, cell->numFacetIntBase);
          continue;
        }
        ++fromBelow;
        EXPECT_FALSE(cell->cellT.ini);
        ASSERT_EQ(2, cell->numFacetIntBase);
        ASSERT_EQ(2u, cell->facetsBase.size());
        const qb::IntCellBase& below = cell->facetsBase[1];
        EXPECT_EQ(-1, below.pos);
        auto* element = static_cast<PhyElementBase*>(below.eh.peb);
        ASSERT_NE(nullptr, element);
        // The element below belongs to the first tent and has this facet as an outflow facet.
        bool inFirst = false;
        for (const auto& e : first->phyElementsBase) inFirst = inFirst || e.get() == element;
        EXPECT_TRUE(inFirst);
        EXPECT_EQ(-element->locInPatch, below.eh.locInPatch);
        const qb::PhyElementBaseFacet& facet =
            *element->facetCellsBase[static_cast<std::size_t>(below.eh.locInElement)];
        EXPECT_EQ(cell->geomCellBase, facet.geomCell);
        EXPECT_EQ(qb::outflowT, facet.facetCellType.ct);
        // The cell across the facet below is the one that element was made of.
        bool found = false;
        for (const CellH& x : across)
          found = found || (locationIn(x).GetFlag0() && qb::physicsCellOf(x)->i2e.peb == element);
        EXPECT_TRUE(found);
      }
      EXPECT_EQ(asInitial ? 0 : 2, fromBelow) << "two cells of the tent stand on the first one";
      EXPECT_TRUE(patch.runOptions.hasInitialGuessData);
      expectLinksLeadBack(patch);
    };
    // A neighbour of the first vertex: its tent stands partly on the first tent.
    ASSERT_TRUE(run.pitchVertex(run.vertexNear({{0.5, 0.0, 0}})));
    EXPECT_TRUE(inspected);
  }
}

// Mode 3 on a whole tent: every cell of the tent in one element (the vertical facets between them
// carry no flag), summaries 0, no interior facet left between elements, and one block of unknowns.
// Mode 2 on a tent at a boundary vertex whose cells share one flag groups them too, with the flag
// as summary of the cells on the boundary.
TEST(PatchSetUp, TentsGroupedIntoOneElement) {
  struct Case {
    int mode;
    std::array<double, 3> at;
  };
  for (const Case& c : {Case{3, {{0.5, 0.5, 0}}}, Case{2, {{0.0, 0.5, 0}}}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    qb::resetProcessState();
    TentPatchOptions options;
    options.spaceDim = 2;
    options.cells = {{2, 2, 1}};
    options.elementMode = c.mode;
    options.order = 2;
    TentPatchRun run(options);
    const std::int64_t v = run.vertexNear(c.at);
    const StarCounts star = starOf(run.km, v);
    bool inspected = false;
    run.link.inspect = [&](PhyPatch& patch) {
      inspected = true;
      ASSERT_EQ(1, patch.num_elementsBase);
      EXPECT_EQ(star.tops, patch.phyElementsBase[0]->numInteriorCellsBase);
      for (const CellH& cell : patch.activeCells) {
        const PhyCell& pc = *qb::physicsCellOf(cell);
        std::vector<CellH> facets;
        cell.GetFacets(facets);
        int boundaryFlag = 0;
        for (const CellH& f : facets) {
          const PhyCell& fpc = *qb::physicsCellOf(f);
          if (fpc.cellT.ct == qb::boundaryT) boundaryFlag = fpc.desc.getFlag();
          if (fpc.cellT.ct == qb::interiorT) {
            EXPECT_TRUE(fpc.insideElement);
          }
        }
        EXPECT_EQ(c.mode == 3 ? 0 : boundaryFlag, pc.indexFirstBoundaryFacet);
      }
      const IntCellCounts counts = countIntCells(patch);
      EXPECT_EQ(star.tops, counts.interiors);
      EXPECT_EQ(0, counts.of(qb::interiorT));
      EXPECT_EQ(star.boundaryFacets, counts.of(qb::boundaryT));
      expectLinksLeadBack(patch);
      EXPECT_EQ((std::vector<int>{0, binomial(2 + 3, 3)}), patch.dofStart);
    };
    ASSERT_TRUE(run.pitchVertex(v));
    EXPECT_TRUE(inspected);
  }
}

// An active cell without physics data takes the descriptor its predecessors agree on; one that
// held a physics cell without descriptor has it replaced (and freed, which the sanitizer run
// checks); predecessors that disagree make the set-up fail without a stop.
TEST(PatchSetUp, ActiveCellsInheritTheirPredecessorsDescriptor) {
  // Counts its own destruction.
  struct WatchedCell : PhyCell {
    explicit WatchedCell(int* freed) : freed(freed) {}
    ~WatchedCell() override { ++*freed; }
    int* freed;
  };
  for (const bool agree : {true, false}) {
    SCOPED_TRACE(agree ? "predecessors agree" : "predecessors disagree");
    int freed = 0;  // outlives the cells
    HandPatch h;
    Wedge w(h, 2);
    // x and y lie below the triangle; x has descriptor 1, y 1 or 5.
    HandPatch::pc(w.y).desc.setFlag(agree ? 1 : 5);
    w.t->SetPredecessors(std::vector<SDGCell*>{w.x, w.y});
    CellH(w.t).SetAuxiliaryData(new WatchedCell(&freed));
    w.fileTriangle(h);
    if (!agree) {
      EXPECT_FALSE(h.physics().setUp());
      EXPECT_EQ(0, freed);
      continue;
    }
    ASSERT_TRUE(h.physics().setUp());
    EXPECT_EQ(1, freed);
    const PhyCell& pc = HandPatch::pc(w.t);
    EXPECT_EQ(1, pc.desc.getFlag());
    EXPECT_EQ(1, h.physics().num_elementsBase);
  }
}

// With hp-adaptivity every element's error record gets one term per physics, the element's size
// and the physics' current orders.
TEST(PatchSetUp, HpAdaptivitySetsTheElementErrorRecords) {
  HandPatch h;
  h.run.config().hp_adaptive = true;
  Wedge w(h, 0);
  w.fileTriangle(h);
  h.physics().runOptions.hpAdaptive = true;
  ASSERT_TRUE(h.physics().setUp());
  ASSERT_FALSE(h.physics().phyElementsBase.empty());
  for (const std::unique_ptr<PhyElementBase>& element : h.physics().phyElementsBase) {
    const qb::femError_elementBaseTerm& record = element->elementError;
    ASSERT_EQ(record.physics_errorTerms.size(), element->physics.size());
    EXPECT_EQ(record.elementSize, element->geometrySize());
    for (std::size_t i = 0; i < element->physics.size(); ++i) {
      int p = 0, pMax = 0, s = 0;
      element->physics[i]->getOrderCounts(p, pMax, s);
      EXPECT_EQ(record.physics_errorTerms[i].p, p);
      EXPECT_EQ(record.physics_errorTerms[i].pTarget, p);
      EXPECT_EQ(record.physics_errorTerms[i].pMax, pMax);
    }
  }
}

// Set-up stages that no built physics reaches stop naming what is missing.
TEST(PatchSetUpDeathTest, MissingRadiativeTransferRecordsStop) {
  QB_EXPECT_FATAL(
      {
        HandPatch h;
        h.run.config().runOptions.partitioned = true;
        h.run.config().hasRTE = true;
        Wedge w(h, 0);
        w.fileTriangle(h);
        h.physics().setUp();
      },
      "radiative-transfer patch records of a partitioned run are not available\n");
}

int& patchRecordCalls() {
  static int calls = 0;
  return calls;
}

void countPatchRecords(qb::PhyPatch&) { ++patchRecordCalls(); }

// With the step installed, a partitioned radiative-transfer patch makes its records once.
TEST(PatchSetUp, RadiativeTransferRecordsOfAPartitionedRun) {
  qb::RadiativePatchSteps steps;
  steps.makePatchRecords = &countPatchRecords;
  qb::setRadiativeTransferPatchSteps(steps);
  patchRecordCalls() = 0;
  {
    HandPatch h;
    h.run.config().runOptions.partitioned = true;
    h.run.config().hasRTE = true;
    Wedge w(h, 0);
    w.fileTriangle(h);
    EXPECT_TRUE(h.physics().setUp());
  }
  EXPECT_EQ(patchRecordCalls(), 1);
  qb::setRadiativeTransferPatchSteps(qb::RadiativePatchSteps());
}

// The stops that only a direct call reaches: a summary of a cell without physics flag, grouping
// from a cell whose summary is not set, an element facet of no or an unknown type, and a facet
// made into an integration cell twice.
TEST(PatchSetUpDeathTest, DirectCallsStopWithTheirMessage) {
  const auto setUpTriangle = [](HandPatch& h, Wedge& w) {
    w.fileTriangle(h);
    if (!h.physics().setUp()) throw std::logic_error("the triangle should set up");
  };
  QB_EXPECT_FATAL(
      {
        HandPatch h;
        Wedge w(h, 0);
        HandPatch::pc(w.t).desc = qb::GPDescriptor();
        h.physics().setBoundaryFlagIndex(CellH(w.t), 1);
      },
      "only physics cells should be sent to this function, no problem wending non-physics ones "
      "but where the function is called only active cells are given to it");
  QB_EXPECT_FATAL(
      {
        HandPatch h;
        Wedge w(h, 0);
        std::vector<CellH> group;
        std::set<int> flags;
        h.physics().collectElementCells(CellH(w.t), group, flags);
      },
      "indexFirstBoundaryFacet must be set for cell but indexFirstBoundaryFacet == "
      "CELLS_BOUNDARYTYPE_NOTSET\n");
  for (const int type : {0, 7}) {
    QB_EXPECT_FATAL(
        {
          HandPatch h;
          Wedge w(h, 0);
          setUpTriangle(h, w);
          PhyPatch& patch = h.physics();
          patch.phyElementsBase[0]->facetCellsBase[0]->facetCellType.ct =
              static_cast<qb::phyCell_t>(type);
          patch.buildIntCells();
        },
        type == 0 ? "cell type is not set!\n" : "unknown facet type\n");
  }
  QB_EXPECT_FATAL(
      {
        HandPatch h;
        Wedge w(h, 0);
        setUpTriangle(h, w);
        PhyPatch& patch = h.physics();
        patch.makeOutflowIntCell(CellH(w.bc), patch.phyElementsBase[0].get(), 0);
      },
      "the outflow facet type should not have been processed more than once!\n");
}

// The split of the integration cells by their elements' physics sets: a linear strip, a nonlinear
// one, and a mixed one whose last cell is nonlinear. A mixed patch records which elements its
// cells couple; only a patch with nonlinear cells keeps its initial-guess settings and runs the
// elements' initial-guess step.
TEST(PatchSetUp, LinearAndNonlinearCellsAndTheirCouplings) {
  struct Case {
    const char* name;
    bool firstNonlinear;  // descriptor 1 (t1, t2)
    bool thirdNonlinear;  // descriptor 5 (t3)
  };
  for (const Case& c : {Case{"linear", false, false}, Case{"nonlinear", true, true},
                        Case{"mixed", false, true}}) {
    SCOPED_TRACE(c.name);
    qb::resetProcessState();
    HandPatch h(0);
    h.run.elementRun().setPhysicsSet(5, {{0, qbtest::kScalarTestPhysicsType}}, true);
    qb::PhyConfig& conf = h.run.config();
    conf.elementPhysicsSets[1].have_linear = !c.firstNonlinear;
    conf.elementPhysicsSets[1].have_nonlinear = c.firstNonlinear;
    conf.elementPhysicsSets[5].have_linear = !c.thirdNonlinear;
    conf.elementPhysicsSets[5].have_nonlinear = c.thirdNonlinear;
    conf.initialGuess.entries[0].igT = 2;
    conf.initialGuess.entries[0].igParam = 4;
    Strip s(h, 5);
    PhyPatch& patch = h.physics();
    ASSERT_TRUE(patch.setUp());
    // A cell is nonlinear when one of the elements on its sides is.
    int nonlinear = 0;
    for (const auto& cell : patch.phyIntsBase) {
      // Raised by the elements of its interior part and of its sides.
      std::vector<const PhyElementBase*> elements;
      if (cell->InteriorInt)
        elements.push_back(static_cast<const PhyElementBase*>(cell->interiorIntBase.eh.peb));
      for (const qb::IntCellBase& side : cell->facetsBase)
        elements.push_back(static_cast<const PhyElementBase*>(side.eh.peb));
      bool expected = false, expectedLinear = false;
      for (const PhyElementBase* e : elements) {
        expected = expected || e->descProp.have_nonlinear;
        expectedLinear = expectedLinear || e->descProp.have_linear;
      }
      EXPECT_EQ(expected, cell->have_nonlinear);
      EXPECT_EQ(expectedLinear, cell->have_linear);
      nonlinear += expected ? 1 : 0;
      const auto& list = expected ? patch.nonlinearIntCells : patch.linearIntCells;
      EXPECT_NE(list.end(), std::find(list.begin(), list.end(), cell.get()));
    }
    EXPECT_EQ(nonlinear, patch.num_nonlinearIntCells);
    EXPECT_EQ(patch.num_phyIntsBase - nonlinear, patch.num_linearIntCells);
    const bool anyNonlinear = nonlinear > 0;
    const bool anyLinear = nonlinear < patch.num_phyIntsBase;
    EXPECT_EQ(anyNonlinear, patch.runOptions.hasNonlinearPart);
    EXPECT_EQ(anyLinear, patch.runOptions.hasLinearPart);
    EXPECT_EQ(anyNonlinear && anyLinear, patch.runOptions.isMixed);
    EXPECT_EQ(anyNonlinear ? 2 : 0, patch.runOptions.initialGuessMode);
    EXPECT_EQ(anyNonlinear ? 4 : 0, patch.runOptions.initialGuessOption);
    EXPECT_EQ(anyNonlinear ? 1 : 0, patch.elementPreStageFlags[0]);
    EXPECT_EQ(0, patch.intCellStageFlags[0]);
    EXPECT_EQ(0, patch.elementPostStageFlags[0]);
    if (!patch.runOptions.isMixed) {
      EXPECT_TRUE(patch.hasCoupling.empty());
      continue;
    }
    // Elements t1, t2, t3 in a row: each is coupled to itself and to its neighbours.
    ASSERT_EQ(3u, patch.coupledElements.size());
    ASSERT_EQ(3u, patch.hasCoupling.size());
    const std::vector<std::set<int>> expected = {{0, 1}, {0, 1, 2}, {1, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(expected[i], std::set<int>(patch.coupledElements[i].begin(),
                                           patch.coupledElements[i].end()));
      EXPECT_TRUE(patch.hasCoupling[i]);
    }
  }
}

// A patch whose cells' data are read back visits its cells by their 64-bit ids, also beyond
// 2^31, where a 32-bit id would wrap: the read order and the active cells follow the ids.
TEST(PatchSetUp, ReadBackPatchVisitsCellsByTheirFullIds) {
  HandPatch h;
  Strip s(h);
  // Ids that order t3 < t1 < t2 only as 64-bit numbers (as 32-bit ones t1 would come first).
  s.t1->id = (std::int64_t{1} << 32) + 7;
  s.t2->id = (std::int64_t{1} << 33) + 1;
  s.t3->id = (std::int64_t{1} << 31) + 3;
  PhyPatch patch(h.meshPatch.get(), 1);
  std::vector<SDGCell*> cells;
  h.meshPatch->GetCells(cells);
  for (SDGCell* cell : cells) patch.patchCells.emplace_back(cell);
  patch.classifyCells();
  ASSERT_EQ(cells.size(), patch.cellReadOrder.size());
  for (std::size_t i = 1; i < patch.cellReadOrder.size(); ++i)
    EXPECT_LT(cells[static_cast<std::size_t>(patch.cellReadOrder[i - 1])]->id,
              cells[static_cast<std::size_t>(patch.cellReadOrder[i])]->id);
  ASSERT_EQ(3, patch.num_active_cells);
  EXPECT_EQ(CellH(s.t3), patch.activeCells[0]);
  EXPECT_EQ(CellH(s.t1), patch.activeCells[1]);
  EXPECT_EQ(CellH(s.t2), patch.activeCells[2]);
}

// A facet whose other cell carries no physics data (it lies outside what is solved) gets one side
// only and becomes a boundary integration cell; the cell without data is passed over.
TEST(PatchSetUp, NeighbourWithoutPhysicsDataIsPassedOver) {
  HandPatch h;
  Wedge w(h, 0);
  // z = (0,0) (0,1) (-1,0.5) on the other side of ac, without physics cell, in no patch.
  SDGCell* m = h.vertex(-1, 0.5);
  SDGCell* z = h.cell({h.cell({m, w.c}, 0), h.cell({m, w.a}, 0), w.ac}, 0);
  CellH(z).SetAuxiliaryData(nullptr);
  w.fileTriangle(h);
  PhyPatch& patch = h.physics();
  ASSERT_TRUE(patch.setUp());
  EXPECT_EQ(qb::interiorT, HandPatch::pc(w.ac).cellT.ct) << "a cell lies across the facet";
  const PhyIntCellBASE* onFacet = nullptr;
  for (const auto& cell : patch.phyIntsBase)
    if (cell->geomCellBase == CellH(w.ac)) onFacet = cell.get();
  ASSERT_NE(nullptr, onFacet);
  EXPECT_EQ(qb::boundaryT, onFacet->cellT.ct);
  EXPECT_EQ(1, onFacet->numFacetIntBase);
  EXPECT_EQ(0, onFacet->facetsBase[0].eh.locInPatch);
  EXPECT_EQ(qb::interiorT, onFacet->facetsBase[0].c2cInfo.kind) << "the facet has two cells";
  expectLinksLeadBack(patch);
}

// Every tent of a pitching run is set up consistently: every integration cell's links lead back
// to it, inflow facets are initial exactly when no earlier cell lies across them (their second
// side is then the element below, which was made of that cell), and the unknowns are numbered
// element after element.
TEST(PatchSetUp, EveryTentOfAPitchingRunSetsUp) {
  struct Case {
    int d;
    std::array<int, 3> cells;
    int steps;
    int mode;
  };
  for (const Case& c : {Case{1, {{4, 1, 1}}, 24, 0}, Case{2, {{2, 2, 1}}, 30, 0},
                        Case{2, {{2, 2, 1}}, 20, 2}}) {
    SCOPED_TRACE(testing::Message() << c.d << "+1-D, mode " << c.mode);
    qb::resetProcessState();
    TentPatchOptions options;
    options.spaceDim = c.d;
    options.cells = c.cells;
    options.jitter = 0.06;
    options.elementMode = c.mode;
    TentPatchRun run(options);
    const int perElement = binomial(1 + c.d + 1, c.d + 1);
    int fromBelow = 0;
    run.link.inspect = [&](PhyPatch& patch) {
      expectLinksLeadBack(patch);
      for (const auto& cell : patch.phyIntsBase) {
        if (cell->cellT.ct != qb::inflowT) continue;
        std::vector<CellH> across;
        std::vector<int> indices;
        cell->geomCellBase.GetNeighboursWithFacetIndices(across, indices);
        const CellH* below = nullptr;
        for (const CellH& x : across)
          if (locationIn(x).GetFlag0()) below = &x;
        EXPECT_EQ(below == nullptr, cell->cellT.ini);
        ASSERT_EQ(below == nullptr ? 1 : 2, cell->numFacetIntBase);
        if (below == nullptr) continue;
        ++fromBelow;
        const PhyCell& pc = *qb::physicsCellOf(*below);
        EXPECT_EQ(pc.i2e.peb, cell->facetsBase[1].eh.peb);
        EXPECT_EQ(-pc.i2e.locInPatch, cell->facetsBase[1].eh.locInPatch);
      }
      std::vector<int> expected;
      for (int i = 0; i <= patch.num_elementsBase; ++i) expected.push_back(i * perElement);
      EXPECT_EQ(expected, patch.dofStart);
    };
    for (int step = 0; step < c.steps; ++step)
      ASSERT_EQ(meshtest::StepResult::Accepted, run.pitch()) << "step " << step;
    EXPECT_EQ(c.steps, run.link.solved);
    EXPECT_GT(fromBelow, 0);
  }
}
