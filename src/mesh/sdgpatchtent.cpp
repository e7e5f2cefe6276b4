#include "mesh/sdgpatchtent.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "common/console.h"
#include "mesh/deferreddeletion.h"
#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"

namespace qb {
namespace newMesh {

namespace {

static_assert(alignof(SDGPatchTent) <= 8 && alignof(PatchFlag) <= 8,
              "the block pools lay objects out at multiples of 8 bytes");

CellPatchLocation upwind() { return CellPatchLocation(true, false, false, false); }
CellPatchLocation inflowOnly() { return CellPatchLocation(false, true, false, false); }
CellPatchLocation inflowAndOutflow() { return CellPatchLocation(false, true, false, true); }
CellPatchLocation interior() { return CellPatchLocation(false, false, true, false); }
CellPatchLocation outflow() { return CellPatchLocation(false, false, false, true); }

// The spacetime cell that stands for a cell: a front cell's current one, any other cell itself.
SDGCell* spacetimeOf(SDGCell* c) { return c && c->isFrontCell ? c->spacetimeCell : c; }

void takeAttributes(SDGCell* to, const SDGCell* from) {
  to->exterior = from->exterior;
  to->cellFlag = from->cellFlag;
  to->boundaryDescriptor = from->boundaryDescriptor;
}

void setSpaceAdaptivityFlag(SDGCell* c, int value) {
  if (!c->isFrontCell) say("Setting space adaptivity flag on non-front cell");
  c->spaceAdaptivityFlag = value;
}

// Where the records of a quiet Accept go: a stream without a buffer drops every write for nothing.
std::ostream& nowhere() {
  static std::ostream stream(nullptr);
  return stream;
}

}  // namespace

SDGPatchTent::SDGPatchTent(SDGVertex* v, const std::vector<double>& xyz, PhysicsLink* link,
                           double newTime)
    : frontVertex(v) {
  DeletionScope scope;
  id = nextPatchId()++;
  rejected = false;
  activeCellCount = 0;
  const std::vector<SDGCell*>& star = v->containingFrontCells;
  takeSpareList(SpareListKind::Star, starCells(), star.size());
  starCells().assign(star.begin(), star.end());
  takeSpareList(SpareListKind::Link, linkCells(), star.size());
  for (SDGCell* c : starCells())
    if (c->dimension >= 1) linkCells().push_back(c->GetOppositeFacet(v));
  ReserveLists();
  CreateSpacetimeCopies(link);
  SDGCell* bottom = spacetimeOf(v);
  if (bottom && bottom->dimension == 0) {
    bottomVertex = static_cast<SDGVertex*>(bottom);
  } else {
    say("Attempt to convert a non-vertex to a VertexH");
  }
  CreateTop(xyz, newTime);
  Extrude();
  flag = std::make_unique<PatchFlag>(0);
  takeSpareList(SpareListKind::FlagIds, flag->list, 2);
  flag->list.push_back(bottomVertex ? bottomVertex->id : -1);
  flag->list.push_back(topVertex ? topVertex->id : -1);
  physicsData.reset();
}

SDGPatchTent::~SDGPatchTent() {
  giveSpareList(SpareListKind::Scratch, m_facets);
  giveSpareList(SpareListKind::Scratch, m_vertices);
}

void SDGPatchTent::CreateSpacetimeCopies(PhysicsLink* link) {
  // The star's spacetime cells and the cells below them are filed next: their loads start now.
  for (SDGCell* c : starCells()) prefetchCell(spacetimeOf(c));
  for (SDGCell* c : starCells()) {
    if (const SDGCell* sc = spacetimeOf(c)) {
      prefetchList(sc->predecessors);
      prefetchList(sc->patches);
    }
  }
  for (SDGCell* c : starCells()) {
    if (const SDGCell* sc = spacetimeOf(c))
      for (const SDGCell* p : sc->predecessors) prefetchCell(p);
  }
  for (int k = 0; k <= 4; ++k) {
    for (int list = 0; list < 2; ++list) {
      const bool star = list == 0;
      // The lists do not change while the copies are made.
      const std::vector<SDGCell*>& cellsOfList = star ? starCells() : linkCells();
      for (SDGCell* c : cellsOfList) {
        if (!c || c->dimension != k) continue;
        SDGCell* sc = spacetimeOf(c);
        if (sc) {
          AddCell(sc, star ? inflowOnly() : inflowAndOutflow());
          // Registering a cell does not change the predecessor list.
          if (star)
            for (SDGCell* p : sc->predecessors) AddCell(p, upwind());
        } else {
          SDGCell* copy = nullptr;
          if (k == 0) {
            copy = new SDGVertex(static_cast<SDGVertex*>(c)->position, nextCellId(), false);
          } else {
            std::vector<SDGCell*> facetCopies;
            facetCopies.reserve(c->facets.size());
            for (SDGCell* f : c->facets) {
              SDGCell* fs = spacetimeOf(f);
              if (!fs && !star) say("Cell doesn't have corresponding spacetime cell like it's supposed to");
              facetCopies.push_back(fs);
            }
            copy = new SDGNonVertexCell(facetCopies, k, nextCellId(), {}, -1, -1, false);
          }
          takeAttributes(copy, c);
          if (star) {
            copy->SetPredecessors(c->predecessors);
            for (SDGCell* p : copy->predecessors) AddCell(p, upwind());
          }
          c->spacetimeCell = copy;
          copy->frontCell = c;
          copy->isCurrentSpacetimeCell = true;
          if (link) link->CellQuery(c, copy);
          if (k == 0) static_cast<SDGVertex*>(copy)->frontVertexId = c->id;
          AddCell(copy, star ? inflowOnly() : inflowAndOutflow());
          copy->creatingPatch = c->creatingPatch;
          c->creatingPatch = nullptr;
          sc = copy;
        }
        // The link stays on the front: its top is itself.
        if (!star) sc->topImage = sc;
      }
    }
  }
}

void SDGPatchTent::ReserveLists() {
  // The star's copies, their top images and extrusions, about as many upwind cells, and the link:
  // room for them at once instead of a copy of each list at every doubling.
  const std::size_t star = starCells().size(), linkSize = linkCells().size();
  ReserveCells(4 * star + linkSize);
  takeSpareList(SpareListKind::InflowOnly, inflowOnlyCells, star);
  takeSpareList(SpareListKind::InflowOutflow, inflowOutflowCells, linkSize);
  takeSpareList(SpareListKind::Interior, interiorCells, star);
  // The scratch lists of one new cell's facets and vertices: an extrusion has at most five facets,
  // and a cell's predecessor list with the cell itself is as short in a mesh without refinement;
  // longer ones grow the lists.
  takeSpareList(SpareListKind::Scratch, m_facets, 8);
  takeSpareList(SpareListKind::Scratch, m_vertices, 8);
}

template <class Body>
void SDGPatchTent::ForEachBottomCell(int k, Body&& body) {
  for (std::size_t i = 0; i < inflowOnlyCells.size(); ++i) {
    SDGCell* c = inflowOnlyCells[i];
    if (c->dimension != k) continue;
    m_facets.clear();
    m_vertices.clear();
    body(c, m_facets, m_vertices);
  }
}

void SDGPatchTent::CreateTop(const std::vector<double>& xyz, double newTime) {
  const double top[4] = {xyz[0], xyz[1], xyz[2], newTime};
  topVertex = new SDGVertex(top, nextCellId(), false);
  if (bottomVertex) {
    takeAttributes(topVertex, bottomVertex);
    bottomVertex->topImage = topVertex;
  }
  topVertex->creatingPatch = this;
  topVertex->frontVertexId = frontVertex ? frontVertex->id : -1;
  AddCell(topVertex, outflow());
  // Top images go to the cell list only: the inflow-only list does not grow here.
  for (int k = 1; k <= 3; ++k) {
    ForEachBottomCell(k, [&](SDGCell* c, std::vector<SDGCell*>& F, std::vector<SDGCell*>& V) {
      for (SDGCell* f : c->facets) F.push_back(f ? f->topImage : nullptr);
      for (SDGCell* v : c->vertices) {
        SDGCell* top = v ? v->topImage : nullptr;
        if (!top || top->dimension != 0) say("Attempt to generate vertex pointer using non-vertex");
        V.push_back(top);
      }
      SDGCell* image = new SDGNonVertexCell(F, k, nextCellId(), V, -1, -1, false);
      takeAttributes(image, c);
      image->creatingPatch = this;
      AddCell(image, outflow());
      c->topImage = image;
    });
  }
}

void SDGPatchTent::Extrude() {
  for (int k = 0; k <= 3; ++k) {
    ForEachBottomCell(k, [&](SDGCell* c, std::vector<SDGCell*>& F, std::vector<SDGCell*>& V) {
      if (k > 0) {
        for (int j = 0; j <= k && j < static_cast<int>(c->facets.size()); ++j) {
          if (c->facets[j] && c->facets[j]->extrusion) {
            F.push_back(c->facets[j]->extrusion);
            V.push_back(c->vertices[j]);
          }
        }
        if (static_cast<int>(F.size()) != k)
          console() << "Invalid number of facets during extrusion: should be " << k << " but have "
                    << F.size() << "\n";
      }
      F.push_back(c);
      F.push_back(c->topImage);
      V.push_back(topVertex);
      V.push_back(bottomVertex);
      SDGCell* e = new SDGNonVertexCell(F, k + 1, nextCellId(), V, k, k + 1, false);
      takeAttributes(e, c);
      e->creatingPatch = this;
      AddCell(e, interior());
      c->extrusion = e;
      F.assign(c->predecessors.begin(), c->predecessors.end());
      F.push_back(c);
      e->SetPredecessors(F);
      if (c->topImage) {
        F.assign(1, e);
        c->topImage->SetPredecessors(F);
      }
    });
  }
}

bool SDGPatchTent::GetPitchedVertices(SDGVertex*& bottom, SDGVertex*& top) {
  bottom = bottomVertex;
  top = topVertex;
  return true;
}

void SDGPatchTent::Accept(SDGMesh* mesh, std::ostream& out, bool write, bool checkOutflow,
                          PhysicsLink* link) {
  DeletionScope scope;
  if (write) out << -1 << '\n';
  std::vector<double>& x = frontVertex->position;
  const std::vector<double>& top = topVertex->position;
  const bool moved = x[0] != top[0] || x[1] != top[1] || x[2] != top[2];
  for (int i = 0; i < 4; ++i) x[i] = top[i];
  if (moved)
    console() << "VERTEX MOVED: " << frontVertex->id << " to " << x[0] << ", " << x[1] << ", "
              << x[2] << '\n';
  if (write)
    out << 3 << ' ' << frontVertex->id << ' ' << x[0] << ' ' << x[1] << ' ' << x[2] << ' ' << x[3]
        << '\n';

  // Releasing may tear cells down and take them out of the patch's lists; their memory stays
  // until the scope ends.
  // The copy sits on the stack: a pool list of the tent's size would be made and freed per tent.
  const InlineCopy<SDGCell*, 128> bottoms(inflowOnlyCells);
  // Releasing walks into the cells below the bottoms, made long ago: their loads start now.
  for (SDGCell* c : bottoms)
    for (const SDGCell* p : c->predecessors) prefetchCell(p);
  for (SDGCell* c : bottoms) {
    for (const SDGCell* p : c->predecessors) {
      prefetchList(p->spacetimeSuccessors);
      prefetchList(p->patches);
      prefetchList(p->facets);
      prefetchList(p->predecessors);
      prefetchList(p->successors);
    }
  }
  std::vector<SDGCell*> subs;
  for (SDGCell* c : bottoms) {
    SDGCell* e = c->extrusion;
    if (!c->IsTornDown()) c->Release();
    if (e && !e->IsTornDown()) e->Release();
    subs.insert(subs.end(), c->subcells.begin(), c->subcells.end());
  }
  if (!subs.empty()) {
    std::sort(subs.begin(), subs.end(),
              [](const SDGCell* a, const SDGCell* b) { return a->id < b->id; });
    subs.erase(std::unique(subs.begin(), subs.end(),
                           [](const SDGCell* a, const SDGCell* b) { return a->id == b->id; }),
               subs.end());
    for (SDGCell* s : subs)
      if (!s->IsTornDown()) s->Release();
  }

  for (SDGCell* c : starCells()) {
    SDGCell* p = spacetimeOf(c);
    if (!p) continue;
    // One scratch list for the new predecessor lists: no temporary list per cell.
    m_facets.clear();
    if (p->extrusion) m_facets.push_back(p->extrusion);
    c->SetPredecessors(m_facets);
    SDGCell* h = p->topImage;
    p->isCurrentSpacetimeCell = false;
    // The bottom no longer points into the tent.
    p->topImage = nullptr;
    p->extrusion = nullptr;
    if (h) {
      c->spacetimeCell = h;
      h->frontCell = c;
      h->isCurrentSpacetimeCell = true;
      if (link) link->CellQuery(c, h);
      h->topImage = nullptr;
      h->extrusion = nullptr;
    }
    setSpaceAdaptivityFlag(c, 2);
    // An element below the cell that asks for coarsening: the flags of the cells above it are
    // final once the cell's own predecessors are set, so one look per cell suffices.
    for (const SDGCell* q : c->predecessors) {
      if (q && q->dimension > c->dimension && q->refinementMark == 2) {
        setSpaceAdaptivityFlag(c, 0);
        break;
      }
    }
  }
  // The accepted tent lives on until its cells are finalised: what only building needed goes now.
  // Their storage serves the next tent.
  giveSpareList(SpareListKind::Star, starCells());
  giveSpareList(SpareListKind::Link, linkCells());
  giveSpareList(SpareListKind::Scratch, m_facets);
  giveSpareList(SpareListKind::Scratch, m_vertices);
  DropCellIndex();

  if (checkOutflow) {
    double quality = 0.0;
    for (SDGCell* c : frontVertex->containingFrontCells) {
      if (!c->CheckProgressConstraintsFirstVertex(&quality, link)) {
        say("Outflow facet of Quillbrook patch not progressive", cellKindName(c->dimension), c->id);
        console() << " ID: " << c->id << '\n';
      }
    }
  }
  if (mesh) mesh->pitchQueue.push(VertexH(frontVertex));
}

void SDGPatchTent::AcceptQuiet(SDGMesh* mesh, PhysicsLink* link) {
  Accept(mesh, nowhere(), false, false, link);
}

void SDGPatchTent::Reject(SDGMesh* mesh) {
  DeletionScope scope;
  bool topLevel = false;
  for (SDGCell* c : starCells()) {
    const SDGCell* q = spacetimeOf(c);
    if (!q) continue;
    for (const SDGCell* s : q->successors) {
      if (s && s->dimension > q->dimension && s->refinementMark == 1) {
        setSpaceAdaptivityFlag(c, 1);
        if (mesh && c->dimension == mesh->spatialDimension) topLevel = true;
      }
    }
  }
  if (!topLevel)
    say("Warning: Patch rejected but no top-level cells marked as refine", "patch", id);
  std::vector<std::int64_t> keep;
  keep.reserve(inflowOnlyCells.size() + inflowOutflowCells.size());
  for (const SDGCell* c : inflowOnlyCells) keep.push_back(c->id);
  for (const SDGCell* c : inflowOutflowCells) keep.push_back(c->id);
  for (SDGCell* c : inflowOnlyCells) {
    c->topImage = nullptr;
    c->extrusion = nullptr;
  }
  if (mesh) mesh->pitchQueue.push(VertexH(frontVertex));
  DiscardCells(std::move(keep));
}

}  // namespace newMesh
}  // namespace qb
