// Test-side helpers over a whole spacetime mesh: building one from a generated Kuhn mesh, walking
// the cells reachable from its front for the cell invariants, and checking that nothing is left
// alive. Not part of the program.
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "meshgen/kuhnmesh.h"
#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"

namespace meshtest {

using namespace qb::newMesh;
using meshgen::KuhnMesh;

// Writes the generated mesh and its ".phy" file to the working folder and builds the mesh from
// them, its console lines swallowed.
inline std::unique_ptr<SDGMesh> buildMesh(const KuhnMesh& km, PhysicsLink& link) {
  km.writeMeshFile("tent.mesh");
  km.writePhyFile("tent.phy");
  std::vector<double> scale;
  testing::internal::CaptureStdout();
  auto m = std::make_unique<SDGMesh>("tent.mesh", "tent.phy", "", "", &link, scale);
  testing::internal::GetCapturedStdout();
  return m;
}

// Every cell reachable from the front through the cell links.
inline std::vector<SDGCell*> reachableCells(SDGMesh& m) {
  std::vector<SDGCell*> cells;
  std::unordered_set<const SDGCell*> seen;
  auto add = [&](SDGCell* c) {
    if (c && seen.insert(c).second) cells.push_back(c);
  };
  for (const auto& e : m.cellsById) add(e.second.get());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SDGCell* c = cells[i];
    for (SDGCell* x : c->facets) add(x);
    for (SDGCell* x : c->vertices) add(x);
    for (auto* list : {&c->cofacets, &c->predecessors, &c->successors, &c->spacetimeSuccessors})
      for (SDGCell* x : *list) add(x);
    add(c->spacetimeCell);
    add(c->frontCell);
    for (SDGPatch* p : c->patches)
      for (SDGCell* x : p->cells) add(x);
  }
  return cells;
}

// The invariants of the cells: facets and vertices, cofacet back links, front/spacetime pairs,
// predecessor/successor symmetry, parallel patch lists. Returns the first breach, or "".
inline std::string invariantBreach(SDGMesh& m) {
  std::ostringstream why;
  for (SDGCell* c : reachableCells(m)) {
    if (c->IsTornDown()) {
      why << "cell " << c->id << " is reachable but torn down";
      return why.str();
    }
    const int k = c->dimension;
    if (k > 0) {
      if (static_cast<int>(c->facets.size()) != k + 1 || static_cast<int>(c->vertices.size()) != k + 1) {
        why << "cell " << c->id << " has " << c->facets.size() << " facets";
        return why.str();
      }
      for (int i = 0; i <= k; ++i) {
        SDGCell* f = c->facets[i];
        if (!f || f->dimension != k - 1 || f->ContainsVertex(c->vertices[i])) {
          why << "facet " << i << " of cell " << c->id;
          return why.str();
        }
        if (std::count(f->cofacets.begin(), f->cofacets.end(), c) != 1) {
          why << "cell " << c->id << " is not once among the cofacets of its facet " << f->id;
          return why.str();
        }
      }
    }
    if (c->isFrontCell && c->spacetimeCell) {
      SDGCell* s = c->spacetimeCell;
      if (s->frontCell != c || !s->isCurrentSpacetimeCell) {
        why << "front cell " << c->id << " and its spacetime cell " << s->id << " disagree";
        return why.str();
      }
    }
    if (!c->isFrontCell && c->isCurrentSpacetimeCell &&
        (!c->frontCell || c->frontCell->spacetimeCell != c)) {
      why << "spacetime cell " << c->id << " is marked current but is no front cell's";
      return why.str();
    }
    for (SDGCell* s : c->successors) {
      if (std::count(s->predecessors.begin(), s->predecessors.end(), c) != 1) {
        why << "successor " << s->id << " of " << c->id << " does not list it";
        return why.str();
      }
      const bool listed = containsCell(c->spacetimeSuccessors, s);
      if (!s->isFrontCell && !s->released && !listed) {
        why << "spacetime successor " << s->id << " of " << c->id << " is missing";
        return why.str();
      }
    }
    for (SDGCell* s : c->spacetimeSuccessors)
      if (s->isFrontCell || !containsCell(c->successors, s)) {
        why << "spacetime successor " << s->id << " of " << c->id << " is no successor";
        return why.str();
      }
    for (SDGCell* p : c->predecessors)
      if (p && std::count(p->successors.begin(), p->successors.end(), c) != 1) {
        why << "predecessor " << p->id << " of " << c->id << " does not list it";
        return why.str();
      }
    if (c->patches.size() != c->patchLocations.size()) {
      why << "cell " << c->id << " has unequal patch lists";
      return why.str();
    }
  }
  return "";
}

// Every cell counter back at rest: nothing alive, everything made also freed.
inline void expectAllFreed(const char* what) {
  const CellCounters& c = cellCounters();
  for (int d = 0; d < 4; ++d) EXPECT_EQ(0, c.liveFront[d]) << what << ": front dimension " << d;
  for (int d = 0; d < 5; ++d) EXPECT_EQ(0, c.liveSpacetime[d]) << what << ": spacetime dimension " << d;
  EXPECT_EQ(c.constructed, c.destroyed) << what;
}

}  // namespace meshtest
