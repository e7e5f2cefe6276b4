// The queries of the cell and vertex handles; they need the cell classes, so they live with them.
#include "common/meshhandles.h"

#include "common/console.h"
#include "common/fatalerror.h"
#include "mesh/sdgcell.h"

namespace qb {
namespace newMesh {

namespace {

// Replaces what out held by one handle per cell, in the order of the list. Callers that keep a
// second list beside out, such as facet indices, rely on that order.
template <class List>
void toHandles(const List& cells, std::vector<CellH>& out) {
  out.clear();
  out.reserve(cells.size());
  for (SDGCell* c : cells) out.emplace_back(c);
}

// Every cofacet of the cells other than `except`, each with the index at which it holds that cell
// among its facets (-1 when absent).
void appendCofacetsWithIndices(const SDGCell* cell, const SDGCell* except, std::vector<CellH>& out,
                               std::vector<int>& indices) {
  for (SDGCell* c : cell->cofacets) {
    // Cells are compared by id, not by address. The skip comes before both insertions, so out and
    // indices stay the same length.
    if (except && c->id == except->id) continue;
    out.emplace_back(c);
    // Entry i of indices belongs to entry i of out; the two must be appended together.
    indices.push_back(c->FacetIndexOf(cell));
  }
}

// The cells across `cell` taken as a facet: its cofacets other than `except`, then the cofacets
// of every cell related to it through refinement.
void neighboursAcross(const SDGCell* cell, const SDGCell* except, std::vector<CellH>& out,
                      std::vector<int>& indices) {
  out.clear();
  indices.clear();
  appendCofacetsWithIndices(cell, except, out, indices);
  // Each thread has its own list, whose storage is kept from call to call to save allocations.
  thread_local std::vector<SDGCell*> related;
  cell->GetRelatedCells(related);
  // No cell is left out here, because the excepted cell is skipped among the direct cofacets. The
  // index stored is that of r, the related cell, and not that of the cell the query started from.
  for (const SDGCell* r : related) appendCofacetsWithIndices(r, nullptr, out, indices);
}

// The cell of a handle that a query needs; a null handle stops the process.
SDGCell* need(SDGCell* cell) {
  QB_CHECK(cell != nullptr, "query on a null cell handle");
  return cell;
}

}  // namespace

// A null handle answers -1 instead of stopping the process, unlike the queries that go through
// need().
std::int64_t CellH::GetID() const { return m_cell ? m_cell->id : -1; }

// A null handle equals nothing, not even another null handle, so test for null with IsNull() and
// not by comparison.
bool CellH::operator==(const CellH& other) const {
  return m_cell && other.m_cell && m_cell->id == other.m_cell->id;
}

// With a null handle on either side the answer is false both ways round, so a sorted container or
// a sort needs handles that are not null.
bool CellH::operator<(const CellH& other) const {
  return m_cell && other.m_cell && m_cell->id < other.m_cell->id;
}

int CellH::GetDimension() const { return need(m_cell)->dimension; }
int CellH::GetNumFacets() const { return static_cast<int>(need(m_cell)->facets.size()); }
int CellH::GetNumVertices() const { return static_cast<int>(need(m_cell)->vertices.size()); }
CellH CellH::GetFacet(int i) const { return CellH(need(m_cell)->facets.at(i)); }
CellH CellH::GetVertex(int i) const { return CellH(need(m_cell)->vertices.at(i)); }
int CellH::GetFacetIndex(const CellH& cell) const { return need(m_cell)->FacetIndexOf(cell.m_cell); }
int CellH::GetVertexIndex(const CellH& cell) const { return need(m_cell)->VertexIndexOf(cell.m_cell); }

// Gives one index per given cell and true when each of them is a vertex of this cell. The loop
// goes on after a miss so that the positions still match: if the second of three is absent,
// indices may read 0, -1, 2 and the result is false. An empty list gives true.
bool CellH::GetVertexIndices(const std::vector<CellH>& cells, std::vector<int>& indices) const {
  indices.clear();
  bool all = true;
  for (const CellH& c : cells) {
    indices.push_back(need(m_cell)->VertexIndexOf(c.m_cell));
    all = all && indices.back() >= 0;
  }
  return all;
}

CellH CellH::GetOppositeFacet(const CellH& vertex) const {
  return CellH(need(m_cell)->GetOppositeFacet(vertex.m_cell));
}

void CellH::GetFacets(std::vector<CellH>& out) const { toHandles(need(m_cell)->facets, out); }
void CellH::GetVertices(std::vector<CellH>& out) const { toHandles(need(m_cell)->vertices, out); }
void CellH::GetCofacets(std::vector<CellH>& out) const { toHandles(need(m_cell)->cofacets, out); }

void CellH::GetSubcellTree(std::vector<CellH>& out) const {
  // Kept from call to call, as the lists of the two calls below.
  thread_local std::vector<SDGCell*> tree;
  need(m_cell)->GetSubcellTree(tree);
  toHandles(tree, out);
}

// A cell without supercells is its own tree. Otherwise the trees of its supercells are joined one
// after another, and a cell that occurs in two of them is listed twice.
void CellH::GetCoarseningTree(std::vector<CellH>& out) const {
  if (need(m_cell)->supercells.empty()) {
    out.assign(1, *this);
    return;
  }
  out.clear();
  thread_local std::vector<SDGCell*> tree;
  for (const SDGCell* s : need(m_cell)->supercells) {
    s->GetSupercellTree(tree);
    for (SDGCell* c : tree) out.emplace_back(c);
  }
}

void CellH::GetFacetNeighbours(int facetIndex, std::vector<CellH>& out) const {
  SDGCell* facet = need(m_cell)->facets.at(facetIndex);
  thread_local std::vector<SDGCell*> related;
  facet->GetRelatedCells(related);
  toHandles(related, out);
  // The facet itself comes after its related cells, so callers find it at the back of out.
  out.emplace_back(facet);
}

// The handle's own cell is passed as the exception, which leaves the cells on the other side of
// the facet. When no other cell holds the facet and it has no related cells, both lists come back
// empty.
void CellH::GetFacetNeighboursWithIndices(int facetIndex, std::vector<CellH>& out,
                                          std::vector<int>& indices) const {
  neighboursAcross(need(m_cell)->facets.at(facetIndex), m_cell, out, indices);
}

void CellH::GetNeighboursWithFacetIndices(std::vector<CellH>& out, std::vector<int>& indices) const {
  neighboursAcross(m_cell, nullptr, out, indices);
}

// A cell that is not a front cell stands for itself. GetFrontCell is the mirror image and returns
// the handle itself for a front cell.
CellH CellH::GetSpacetimeCell() const {
  return need(m_cell)->isFrontCell ? CellH(need(m_cell)->spacetimeCell) : *this;
}

CellH CellH::GetFrontCell() const { return need(m_cell)->isFrontCell ? *this : CellH(need(m_cell)->frontCell); }

void CellH::GetPredecessors(std::vector<CellH>& out, std::vector<int>& outflowFacetIndices) const {
  std::vector<SDGCell*> preds;
  need(m_cell)->GetPredecessors(preds, outflowFacetIndices);
  // The order of preds is kept, so outflowFacetIndices, filled by the same call, still lines up
  // with out as it did with preds.
  toHandles(preds, out);
}

// The method is const because the handle does not change; the mark is written to the shared cell
// and is seen through every handle to it.
void CellH::SetRefinementMark(const RefinementMark& mark) const {
  need(m_cell)->refinementMark = mark.mark;
  need(m_cell)->refinementValue = mark.value;
}

void CellH::GetRefinementMark(RefinementMark& mark) const {
  mark.mark = need(m_cell)->refinementMark;
  mark.value = need(m_cell)->refinementValue;
}

// The cell takes ownership: the data it held before are destroyed, and null just clears them. Pass
// an object that nobody else will delete, and not the one the cell already holds.
void CellH::SetAuxiliaryData(AuxiliaryData* data) const { need(m_cell)->auxiliaryData.reset(data); }
AuxiliaryData* CellH::GetAuxiliaryData() const { return need(m_cell)->auxiliaryData.get(); }

const CellPatchLocation* CellH::GetCurrentPatchLocation() const {
  return need(m_cell)->GetCurrentPatchLocation();
}

// ---- vertex handle ----

VertexH::VertexH(const CellH& cell) {
  // A null cell gives a null vertex handle without any message; a cell of another dimension is
  // reported.
  if (cell.IsNull()) return;
  if (cell.get()->dimension != 0) {
    say("Attempt to convert a non-vertex to a VertexH", cellKindName(cell.get()->dimension),
        cell.get()->id);
    return;
  }
  // The cast is not checked at run time; the dimension test above is what makes it valid.
  m_vertex = static_cast<SDGVertex*>(cell.get());
}

CellH VertexH::AsCell() const { return CellH(m_vertex); }
std::int64_t VertexH::GetID() const { return m_vertex ? m_vertex->id : -1; }
void VertexH::GetPosition(std::vector<double>& out) const {
  // The result has four entries whatever the length of the stored position; those it lacks stay 0.
  out.assign(4, 0.0);
  for (std::size_t i = 0; i < 4 && i < m_vertex->position.size(); ++i) out[i] = m_vertex->position[i];
}

// Later time is greater, and equal times are ordered by idKey: of two vertices at time 2.0 with
// keys 7 and 5, the one with key 7 is greater. Both handles must hold a vertex.
bool VertexH::operator>(const VertexH& other) const {
  const double t = m_vertex->time(), u = other.m_vertex->time();
  return t > u || (t == u && m_vertex->idKey > other.m_vertex->idKey);
}

// Installs the dimension query as a callback, so that code which knows the handles but not the
// cell classes can use it. Asked about a null handle, it stops the process through need().
void installMeshCellQueries() {
  setCellDimensionQuery([](const CellH& cell) { return cell.GetDimension(); });
}

}  // namespace newMesh
}  // namespace qb
