// The marks of the marked-simplex bisection: a triangle's marked edge (its longest), a
// tetrahedron's refinement edge (its longest) and mark type, a triangle's newest vertex.

#include "mesh/sdgcell.h"

namespace qb {
namespace newMesh {

namespace {

// The longest of the candidates; an exact tie goes to the larger id.
template <class List>
SDGCell* longestEdge(const List& candidates) {
  // Null candidates are skipped, and an empty list gives null. The tie rule makes the choice
  // independent of list order: of two edges of length 2.0 with ids 7 and 9, edge 9 wins wherever
  // it stands, so cells sharing both edges agree.
  SDGCell* best = nullptr;
  double bestLength = 0.0;
  for (SDGCell* e : candidates) {
    if (!e) continue;
    const double length = e->GetEdgeLength();
    if (!best || length > bestLength || (length == bestLength && e->id > best->id)) {
      best = e;
      bestLength = length;
    }
  }
  return best;
}

}  // namespace

double SDGCell::GetEdgeLength() const {
  if (dimension != 1 || vertices.size() != 2) {
    say("Call to GetEdgeLength on non-edge");
    return -1.0;
  }
  return VertexAt(0)->SpatialDistance(VertexAt(1));
}

// For a cell that is not a tetrahedron, out is left unchanged rather than emptied. The edges are
// gathered once and then served from the cache, which nothing here refreshes when facets change.
void SDGCell::GetEdges(std::vector<SDGCell*>& out) {
  if (dimension != 3) return;
  if (edgeCache.empty()) {
    edgeCache.assign(6, nullptr);
    int found = 0;
    for (const SDGCell* face : facets) {
      for (SDGCell* e : face->facets) {
        // Four triangles list 12 edges, each edge twice; dropping repeats leaves 6. If fewer turn
        // up, the remaining slots stay null and callers must skip them.
        if (found < 6 && !containsCell(edgeCache, e)) edgeCache[found++] = e;
      }
    }
    if (found < 6) say("Incorrect number of one-cells in three-cell");
  }
  out.assign(edgeCache.begin(), edgeCache.end());
}

void SDGCell::SetMarkedEdge(SDGCell* edge) {
  if (dimension != 2) {
    say("Setting marked edge of non-triangle");
    return;
  }
  if (FacetIndexOf(edge) < 0) {
    say("Trying to mark edge not in triangle");
    return;
  }
  markedEdge = edge;
}

void SDGCell::SetRefinementEdge(SDGCell* edge) {
  if (dimension != 3) {
    say("Setting refinement edge of non-tetrahedron");
    return;
  }
  bool inCell = false;
  // The facets of a tetrahedron are triangles, so the edge has to be sought one level down, in
  // each face.
  for (const SDGCell* face : facets) inCell = inCell || face->FacetIndexOf(edge) >= 0;
  if (!inCell) {
    say("Attempt to set refinement edge to edge not actually in the cell");
    return;
  }
  refinementEdge = edge;
}

void SDGCell::SetNewestVertex(SDGCell* vertex) {
  if (dimension != 2) {
    say("Attempt to set newest vertex on non-triangle");
    return;
  }
  if (VertexIndexOf(vertex) < 0) {
    say("Attempt to set newest vertex to vertex not in the cell");
    return;
  }
  // The slot is created on first use, and later calls overwrite it.
  if (newestVertices.empty()) newestVertices.assign(1, nullptr);
  newestVertices[0] = vertex;
}

int SDGCell::GetMarkType() const {
  if (dimension != 3) {
    say("Attempt to initialize mark type on non-tetrahedron");
    return 0;
  }
  // Counts, for each vertex, how many faces have a marked edge ending there. A vertex lies on
  // three of the four faces, so 3 is the most, and the four counts add up to 8.
  int count[4] = {0, 0, 0, 0};
  bool consistent = true;
  for (const SDGCell* face : facets) {
    if (face->dimension != 2) {
      say("Getting marked edge of non-triangle");
      consistent = false;
      continue;
    }
    if (!face->markedEdge) {
      consistent = false;
      continue;
    }
    for (const SDGCell* v : face->markedEdge->vertices) {
      const int i = VertexIndexOf(v);
      if (i < 0)
        consistent = false;
      else
        ++count[i];
    }
  }
  int histogram[4] = {0, 0, 0, 0};
  for (int c : count)
    if (c >= 0 && c <= 3) ++histogram[c];
  // An inconsistent mesh (a face without a marked edge, a marked edge off the tetrahedron) has no
  // type.
  if (consistent) {
    // Counts 2,2,2,2 give type 2 and 3,2,2,1 give type 1. In ABCD with AB marked on ABC and ABD
    // and AC on ACD, marking BC on BCD gives 3,3,2,0 and type 3; marking BD there gives 3,3,1,1
    // and type 5.
    if (histogram[3] == 0) return 2;
    if (histogram[3] == 1) return 1;
    if (histogram[3] == 2) return histogram[0] == 0 ? 5 : 3;
  }
  say("Error in counting during mark type calculation");
  return 0;
}

void SDGCell::InitializeMarks(int spatialDimension) {
  if (dimension == 2) {
    SetMarkedEdge(longestEdge(facets));
    if (spatialDimension == 2 && !vertices.empty()) SetNewestVertex(vertices[0]);
  } else if (dimension == 3) {
    std::vector<SDGCell*> edges;
    GetEdges(edges);
    SetRefinementEdge(longestEdge(edges));
    // The type is read from the faces' marked edges, so the triangles must be initialized before
    // their tetrahedron; otherwise it becomes 0.
    markType = GetMarkType();
  }
}

void SDGCell::CollectEdgeMarkings() {
  if (dimension != 1) {
    say("Attempt to collect edge markings on non-edge");
    return;
  }
  // Earlier marks are overwritten, so the last edge to call this wins. The markType of the
  // tetrahedra is not recomputed.
  for (SDGCell* triangle : cofacets) {
    if (triangle->dimension != 2) continue;
    triangle->SetMarkedEdge(this);
    for (SDGCell* tet : triangle->cofacets)
      if (tet->dimension == 3) tet->SetRefinementEdge(this);
  }
}

}  // namespace newMesh
}  // namespace qb
