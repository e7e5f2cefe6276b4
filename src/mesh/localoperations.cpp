#include "mesh/localoperations.h"

#include <map>
#include <ostream>
#include <sstream>

#include "common/console.h"
#include "mesh/deferreddeletion.h"
#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"

namespace qb {
namespace newMesh {

namespace {

SDGCell* lookUp(const std::map<std::int64_t, SDGCell*>& map, std::int64_t id) {
  const auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

// The image of an old cell; none for a null cell or one the map lacks.
SDGCell* imageOf(const std::map<std::int64_t, SDGCell*>& map, const SDGCell* old) {
  return old ? lookUp(map, old->id) : nullptr;
}

// Readers of the refinement data that answer null (or 0) for a cell of the wrong dimension.
SDGCell* newestVertexOf(const SDGCell* c) {
  if (c->dimension != 2) {
    say("Attempt to get newest vertex on non-triangle");
    return nullptr;
  }
  return c->newestVertices.empty() ? nullptr : c->newestVertices[0];
}

SDGCell* markedEdgeOf(const SDGCell* c) {
  if (c->dimension != 2) {
    say("Getting marked edge of non-triangle");
    return nullptr;
  }
  return c->markedEdge;
}

SDGCell* refinementEdgeOf(const SDGCell* c) {
  if (c->dimension != 3) {
    say("Getting refinement edge of non-tetrahedron");
    return nullptr;
  }
  return c->refinementEdge;
}

int markTypeOf(const SDGCell* c) {
  if (c->dimension != 3) {
    say("Getting mark type of non-tetrahedron");
    return 0;
  }
  return c->markType;
}

void setSpaceAdaptivityFlag(SDGCell* c, int value) {
  if (!c->isFrontCell) say("Setting space adaptivity flag on non-front cell");
  c->spaceAdaptivityFlag = value;
}

// The spacetime cell that stands for a cell: a front cell's current one, any other cell itself.
SDGCell* spacetimeOf(SDGCell* c) { return c && c->isFrontCell ? c->spacetimeCell : c; }

// The new front cell of an outflow cell C: its facets are the images of C's facets; it becomes the
// image of C and C's front cell.
SDGCell* buildFrontCell(std::map<std::int64_t, SDGCell*>& spatialImage, SDGCell* C, bool front,
                        PhysicsLink* link) {
  const int d = C->dimension;
  std::vector<SDGCell*> facets;
  facets.reserve(d + 1);
  for (int i = 0; i <= d; ++i)
    facets.push_back(i < static_cast<int>(C->facets.size()) ? imageOf(spatialImage, C->facets[i])
                                                            : nullptr);
  SDGCell* N = new SDGNonVertexCell(facets, d, nextCellId()++, {}, -1, -1, front);
  spatialImage[C->id] = N;
  if (N->spacetimeCell) N->spacetimeCell->isCurrentSpacetimeCell = false;
  N->spacetimeCell = C;
  C->frontCell = N;
  C->isCurrentSpacetimeCell = true;
  if (link) link->CellQuery(N, C);
  return N;
}

// The flag of a new front cell: 2, or 0 when an element below its spacetime cell asks for
// coarsening.
void markSpaceAdaptivity(SDGCell* N, const SDGCell* C) {
  setSpaceAdaptivityFlag(N, 2);
  for (const SDGCell* X : C->predecessors)
    if (X && X->dimension > C->dimension && X->refinementMark == 2) setSpaceAdaptivityFlag(N, 0);
}

void testProgress(SDGCell* c, const char* line, PhysicsLink* link) {
  double quality = 0.0;
  if (!c->CheckProgressConstraintsFirstVertex(&quality, link)) {
    say(line, cellKindName(c->dimension), c->id);
    console() << " ID: " << c->id << '\n';
  }
}

// The subcells of the cells, each once and in id order.
std::vector<SDGCell*> subcellsOf(const std::vector<SDGCell*>& cells) {
  std::map<std::int64_t, SDGCell*> byId;
  for (const SDGCell* c : cells)
    if (c)
      for (SDGCell* s : c->subcells) byId.emplace(s->id, s);
  std::vector<SDGCell*> out;
  out.reserve(byId.size());
  for (const auto& e : byId) out.push_back(e.second);
  return out;
}

// Releasing may tear cells down; their memory stays until the outermost scope ends.
void releaseAll(const std::vector<SDGCell*>& cells) {
  for (SDGCell* c : cells)
    if (c && !c->IsTornDown()) c->Release();
}

// Every flag-1 cell, the subcells of those cells, then the released cell.
void releaseInflowSide(const std::vector<SDGCell*>& inflowOnly, SDGCell* releasedCell) {
  const std::vector<SDGCell*> set = inflowOnly;  // releasing shrinks the patch's list
  const std::vector<SDGCell*> subs = subcellsOf(set);
  releaseAll(set);
  releaseAll(subs);
  releaseAll({releasedCell});
}

void deleteSpatialCell(SDGCell* R) {
  if (!R->isFrontCell) {
    say("Attempt to call DeleteSpatialCell on something that isn't a spatial cell");
    return;
  }
  if (!R->cofacets.empty()) return;
  // The spacetime cell outlives the front cell it stood for: it must not point at freed memory.
  if (R->spacetimeCell && R->spacetimeCell->frontCell == R) R->spacetimeCell->frontCell = nullptr;
  R->deletionContext = nullptr;
  SDGCell::Destroy(R);
}

// The removed front cells leave the mesh from dimension 3 down to vertices.
void deleteRemovedCells(SDGMesh* mesh, const std::vector<SDGCell*>& removed, std::ostream& out,
                        bool write) {
  std::vector<SDGCell*> byDimension[4];
  for (SDGCell* R : removed)
    if (R && R->dimension >= 0 && R->dimension <= 3) byDimension[R->dimension].push_back(R);
  for (int d = 3; d >= 0; --d) {
    for (SDGCell* R : byDimension[d]) {
      if (R->IsTornDown()) continue;
      if (write) R->WriteDeleted(out);
      if (mesh) mesh->DeleteCell(R);
      deleteSpatialCell(R);
    }
  }
}

void registerAll(SDGMesh* mesh, const std::vector<SDGCell*>& created, PhysicsLink* link) {
  if (!mesh) return;
  for (SDGCell* N : created) mesh->AddCell(N, link);
}

// The mark types of the tetrahedra around the marked edges are recomputed, and each is tested.
void remarkAroundEdges(const std::vector<SDGCell*>& markedEdges, bool check, const char* line,
                       PhysicsLink* link) {
  for (const SDGCell* e : markedEdges) {
    if (!e || e->IsTornDown()) continue;
    for (const SDGCell* triangle : std::vector<SDGCell*>(e->cofacets.begin(), e->cofacets.end())) {
      for (SDGCell* tet : std::vector<SDGCell*>(triangle->cofacets.begin(), triangle->cofacets.end())) {
        if (tet->dimension != 3) {
          say("Setting mark type of non-tetrahedron");
          continue;
        }
        tet->markType = tet->GetMarkType();
        if (check) testProgress(tet, line, link);
      }
    }
  }
}

void collectMarkings(SDGCell* e) {
  if (e && !e->IsTornDown()) e->CollectEdgeMarkings();
}

// The two vertices of a tetrahedron off its refinement edge; false unless there are exactly two.
bool verticesOffRefinementEdge(const SDGCell* S, std::vector<SDGCell*>& out) {
  out.clear();
  if (!S) return false;
  const SDGCell* edge = refinementEdgeOf(S);
  if (!edge) return false;
  for (SDGCell* v : S->vertices)
    if (!edge->ContainsVertex(v)) out.push_back(v);
  return out.size() == 2;
}

// The new front cells of the outflow cells of dimensions 1 to top, dimension by dimension and in
// list order within one, each with its space-adaptivity flag when asked; `each` gives a new cell
// its kind's refinement data and registers, writes or tests it.
template <class Each>
void buildNewFrontCells(std::map<std::int64_t, SDGCell*>& spatialImage,
                        const std::vector<SDGCell*>& outflowCells, int top, bool adaptivity,
                        PhysicsLink* link, Each&& each) {
  for (int d = 1; d <= top; ++d) {
    for (SDGCell* C : std::vector<SDGCell*>(outflowCells)) {
      if (!C || C->dimension != d) continue;
      SDGCell* N = buildFrontCell(spatialImage, C, true, link);
      if (adaptivity) markSpaceAdaptivity(N, C);
      each(N, C, d);
    }
  }
}

constexpr const char* kNonFrontFlag = "Setting space adaptivity flag on non-front cell";

}  // namespace

// ---- the shared part ----

void LocalOperationPatch::Reject(SDGMesh* mesh) {
  DeletionScope scope;
  if (const char* line = RejectLine()) say(line);
  for (SDGCell* C : firstBuilderList) {
    const SDGCell* D = spacetimeOf(C);
    if (!D) continue;
    for (const SDGCell* X : D->successors) {
      if (X && X->dimension > D->dimension && X->refinementMark == 1) {
        if (!C->isFrontCell) say(kNonFrontFlag);
        C->spaceAdaptivityFlag = 1;
      }
    }
  }
  std::vector<std::int64_t> keep;
  keep.reserve(inflowOnlyCells.size() + inflowOutflowCells.size());
  for (auto* list : {&inflowOnlyCells, &inflowOutflowCells})
    for (SDGCell* c : *list) {
      const SDGCell* s = spacetimeOf(c);
      keep.push_back(s ? s->id : -1);
    }
  SDGVertex* requeue = RequeueOnReject();
  if (mesh && requeue) mesh->pitchQueue.push(VertexH(requeue));
  DiscardCells(std::move(keep));
}

void LocalOperationPatch::AcceptQuiet(SDGMesh* mesh, PhysicsLink* link) {
  std::ostringstream discarded;
  Accept(mesh, discarded, false, false, link);
}

void LocalOperationPatch::Cleanup(SDGMesh* mesh) {
  std::ostringstream discarded;
  Accept(mesh, discarded, false, false, nullptr);
}

// ---- one-dimensional coarsening ----

void SDGPatchOneDCoarsening::Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check,
                                    PhysicsLink* link) {
  DeletionScope scope;
  if (outflowCells.empty() || !outflowCells[0]) {
    say("1D coarsening patch has no outflow cell: nothing accepted");
    return;
  }
  say("Accepting 1D coarsening patch");
  SDGCell* N = buildFrontCell(spatialImage, outflowCells[0], false, link);
  if (mesh) mesh->AddCell(N, link);
  if (write) N->WriteCreated(out);
  if (check) testProgress(N, "Outflow facet of One-D Coarsening patch not progressive", link);

  // This kind releases the inflow side before the removed cells leave the mesh.
  std::vector<SDGCell*> set;
  set.reserve(removedCells.size() + 1);
  for (SDGCell* R : removedCells) set.push_back(spacetimeOf(R));
  set.push_back(releasedCell);
  const std::vector<SDGCell*> subs = subcellsOf(removedCells);
  releaseAll(set);
  releaseAll(subs);

  deleteRemovedCells(mesh, removedCells, out, write);
  firstBuilderList.clear();
  secondBuilderList.clear();
}

// ---- two-dimensional edge flip ----

void SDGPatchTwoDEdgeFlip::Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check,
                                  PhysicsLink* link) {
  DeletionScope scope;
  if (write) out << -4 << '\n';
  buildNewFrontCells(spatialImage, outflowCells, 3, true, link, [&](SDGCell* N, SDGCell* C, int d) {
    if (d == 2) {
      SDGCell* newest = imageOf(spatialImage, newestVertexOf(C));
      if (newest && newest->dimension == 0) {
        N->SetNewestVertex(newest);
      } else {
        say("Attempt to convert a non-vertex to a VertexH");
        N->newestVertices.assign(1, nullptr);
      }
    }
    if (mesh) mesh->AddCell(N, link);
    if (write) N->WriteCreated(out);
    if (check) testProgress(N, "Outflow facet of Vertex Insertion patch not progressive", link);
  });
  deleteRemovedCells(mesh, removedCells, out, write);
  releaseInflowSide(inflowOnlyCells, releasedCell);
  firstBuilderList.clear();
  secondBuilderList.clear();
}

// ---- 2-3 edge flip ----

void SDGPatchThreeDEdgeFlip::Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check,
                                    PhysicsLink* link) {
  DeletionScope scope;
  if (write) out << -4 << '\n';
  std::vector<SDGCell*> created;
  buildNewFrontCells(spatialImage, outflowCells, 3, true, link, [&](SDGCell* N, SDGCell* C, int d) {
    if (d != 3) N->boundaryDescriptor = nullptr;
    if (d == 2) N->SetMarkedEdge(imageOf(spatialImage, markedEdgeOf(C)));
    if (d == 3) {
      N->SetRefinementEdge(imageOf(spatialImage, refinementEdgeOf(C)));
      N->markType = N->GetMarkType();
      N->boundaryDescriptor = tetBoundaryDescriptor;
      if (check) testProgress(N, "Outflow facet of 2-3 edge flip patch not progressive", link);
    }
    if (write) N->WriteCreated(out);
    created.push_back(N);
  });
  registerAll(mesh, created, link);
  deleteRemovedCells(mesh, removedCells, out, write);
  releaseInflowSide(inflowOnlyCells, releasedCell);
  firstBuilderList.clear();
  secondBuilderList.clear();
}

// ---- 3-2 edge flip ----

void SDGPatchThreeDEdgeFlipThreeToTwo::Accept(SDGMesh* mesh, std::ostream& out, bool write,
                                              bool check, PhysicsLink* link) {
  DeletionScope scope;
  if (write) out << -4 << '\n';
  std::vector<SDGCell*> created;
  buildNewFrontCells(spatialImage, outflowCells, 3, true, link, [&](SDGCell* N, SDGCell*, int d) {
    if (d != 3) N->boundaryDescriptor = nullptr;
    if (d == 2) N->SetMarkedEdge(flipEdge);
    if (d == 3) {
      N->SetRefinementEdge(flipEdge);
      N->markType = N->GetMarkType();
      N->boundaryDescriptor = tetBoundaryDescriptor;
    }
    if (write) N->WriteCreated(out);
    created.push_back(N);
  });
  registerAll(mesh, created, link);
  deleteRemovedCells(mesh, removedCells, out, write);
  releaseInflowSide(inflowOnlyCells, releasedCell);
  // The flip edge's markings win: it is collected last.
  for (SDGCell* e : markedEdges)
    if (e != flipEdge) collectMarkings(e);
  for (SDGCell* e : markedEdges)
    if (e == flipEdge) collectMarkings(e);
  remarkAroundEdges(markedEdges, check, "Outflow facet of 3-2 edge flip patch not progressive",
                    link);
  firstBuilderList.clear();
  secondBuilderList.clear();
}

// ---- 2-2 edge flip ----

void SDGPatchThreeDEdgeFlipTwoToTwo::Accept(SDGMesh* mesh, std::ostream& out, bool write,
                                            bool check, PhysicsLink* link) {
  DeletionScope scope;
  if (write) out << -4 << '\n';
  std::vector<SDGCell*> created, tets;
  SDGCell* newEdge = nullptr;
  buildNewFrontCells(spatialImage, outflowCells, 3, true, link, [&](SDGCell* N, SDGCell* C, int d) {
    if (d == 1) {
      N->boundaryDescriptor = nullptr;
      newEdge = N;
    } else if (d == 2) {
      N->SetMarkedEdge(newEdge);
      N->boundaryDescriptor = C->id == excludedTriangleID ? nullptr : triangleBoundaryDescriptor;
    } else {
      N->SetRefinementEdge(newEdge);
      N->markType = N->GetMarkType();
      N->boundaryDescriptor = tetBoundaryDescriptor;
      tets.push_back(N);
    }
    if (write) N->WriteCreated(out);
    created.push_back(N);
  });
  registerAll(mesh, created, link);
  deleteRemovedCells(mesh, removedCells, out, write);
  releaseInflowSide(inflowOnlyCells, releasedCell);
  if (check)
    for (SDGCell* tet : tets)
      testProgress(tet, "Outflow facet of 2-2 edge flip patch not progressive", link);
  firstBuilderList.clear();
  secondBuilderList.clear();
}

// ---- edge contraction ----

void SDGPatchEdgeContraction::Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check,
                                     PhysicsLink* link) {
  DeletionScope scope;
  const int top = mesh ? mesh->spatialDimension : 3;
  std::vector<SDGCell*> off;
  // A tetrahedron whose source has no valid refinement edge would stop the operation half way,
  // with cells built and linked but not registered: every source is checked before anything is
  // built, so that the mesh stays as it was.
  if (top >= 3) {
    for (const SDGCell* C : outflowCells) {
      if (!C || C->dimension != 3) continue;
      if (!verticesOffRefinementEdge(lookUp(refinementSource, C->id), off)) {
        say("Refinement edge invalid");
        return;
      }
    }
  }
  const auto target = [this](SDGCell* v) -> SDGCell* {
    return v == contractedVertex ? targetVertex : v;
  };

  if (write) out << -3 << '\n';
  std::vector<SDGCell*> created;
  buildNewFrontCells(spatialImage, outflowCells, top, false, link,
                     [&](SDGCell* N, SDGCell* C, int d) {
                       const SDGCell* S = lookUp(refinementSource, C->id);
                       if (S) {
                         N->boundaryDescriptor = S->boundaryDescriptor;
                         if (d == 2 && top == 2) {
                           N->SetNewestVertex(target(newestVertexOf(S)));
                         } else if (d == 2 && top == 3) {
                           SDGCell* V = target(S->GetOppositeVertex(markedEdgeOf(S)));
                           N->SetMarkedEdge(N->GetOppositeFacet(V));
                         } else if (d == 3) {
                           verticesOffRefinementEdge(S, off);
                           SDGCell* first = target(off[0]);
                           SDGCell* second = target(off[1]);
                           SDGCell* face = N->GetOppositeFacet(first);
                           N->SetRefinementEdge(face ? face->GetOppositeFacet(second) : nullptr);
                           N->markType = markTypeOf(S);
                         }
                       }
                       if (write) N->WriteCreated(out);
                       created.push_back(N);
                     });
  registerAll(mesh, created, link);
  deleteRemovedCells(mesh, removedCells, out, write);

  std::vector<SDGCell*> set;
  const std::vector<SDGCell*> inflow = inflowOnlyCells;
  for (SDGCell* c : inflow) {
    set.push_back(c);
    if (c->extrusion) set.push_back(c->extrusion);
  }
  const std::vector<SDGCell*> subs = subcellsOf(inflow);
  releaseAll(set);
  releaseAll(subs);

  for (SDGCell* e : markedEdges) collectMarkings(e);
  remarkAroundEdges(markedEdges, check, "Outflow facet of Edge Contraction patch not progressive",
                    link);
  firstBuilderList.clear();
  secondBuilderList.clear();
}

}  // namespace newMesh
}  // namespace qb
