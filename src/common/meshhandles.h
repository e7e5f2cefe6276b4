// Handles of spacetime mesh cells and vertices, as the numerics and physics records hold them. A
// handle is one pointer and owns nothing; the cell classes live with the mesh.
//
// Only IsNull() and get() are defined here. Every other query needs the cell's definition and is
// defined in the mesh library (qb_mesh): only the mesh and the libraries above it may call them.
// No base library calls them; one that needs such an answer gets it through a registration point
// that the mesh library fills.
#pragma once

#include <cstdint>
#include <vector>

namespace qb {
namespace newMesh {

class SDGCell;
class SDGVertex;
class AuxiliaryData;
class CellPatchLocation;

// The refinement mark of a cell and the value stored with it.
struct RefinementMark {
  int mark = 0;
  double value = 0.0;
};

class CellH {
 public:
  CellH() = default;
  explicit CellH(SDGCell* cell) : m_cell(cell) {}

  bool IsNull() const { return m_cell == nullptr; }
  SDGCell* get() const { return m_cell; }

  // The cell's id; -1 for a null handle.
  std::int64_t GetID() const;
  // By id; null handles are neither equal nor ordered.
  bool operator==(const CellH& other) const;
  bool operator!=(const CellH& other) const { return !(*this == other); }
  bool operator<(const CellH& other) const;

  // The queries below need a handle to a cell.
  int GetDimension() const;
  int GetNumFacets() const;
  int GetNumVertices() const;
  CellH GetFacet(int i) const;
  CellH GetVertex(int i) const;
  // Index (by id) among the first dimension + 1 facets or vertices; -1 when absent.
  int GetFacetIndex(const CellH& cell) const;
  int GetVertexIndex(const CellH& cell) const;
  // Vertex index of each listed cell, -1 for one that is not a vertex of the cell; true when every
  // one was found.
  bool GetVertexIndices(const std::vector<CellH>& cells, std::vector<int>& indices) const;
  CellH GetOppositeFacet(const CellH& vertex) const;
  void GetFacets(std::vector<CellH>& out) const;
  void GetVertices(std::vector<CellH>& out) const;
  void GetCofacets(std::vector<CellH>& out) const;
  void GetSubcellTree(std::vector<CellH>& out) const;
  void GetCoarseningTree(std::vector<CellH>& out) const;
  void GetFacetNeighbours(int facetIndex, std::vector<CellH>& out) const;
  void GetFacetNeighboursWithIndices(int facetIndex, std::vector<CellH>& out,
                                     std::vector<int>& indices) const;
  void GetNeighboursWithFacetIndices(std::vector<CellH>& out, std::vector<int>& indices) const;
  CellH GetSpacetimeCell() const;
  CellH GetFrontCell() const;
  void GetPredecessors(std::vector<CellH>& out, std::vector<int>& outflowFacetIndices) const;
  void SetRefinementMark(const RefinementMark& mark) const;
  void GetRefinementMark(RefinementMark& mark) const;
  // The cell takes ownership of data (and frees what it held before).
  void SetAuxiliaryData(AuxiliaryData* data) const;
  AuxiliaryData* GetAuxiliaryData() const;
  // The location of the cell in the last patch it was registered in; all flags clear when the cell
  // is in no patch.
  const CellPatchLocation* GetCurrentPatchLocation() const;

 private:
  SDGCell* m_cell = nullptr;
};

// The dimension of a handle's cell for the libraries below the mesh, which may not call the
// handle's queries: the mesh installs the query (newMesh::installMeshCellQueries). A null handle
// has dimension -1; a cell asked about before the query is installed stops the run.
using CellDimensionQuery = int (*)(const CellH&);
void setCellDimensionQuery(CellDimensionQuery query);
int cellDimensionOf(const CellH& cell);

class VertexH {
 public:
  VertexH() = default;
  explicit VertexH(SDGVertex* vertex) : m_vertex(vertex) {}
  // A cell that is not a vertex gives a null handle and a line on standard output.
  explicit VertexH(const CellH& cell);

  bool IsNull() const { return m_vertex == nullptr; }
  SDGVertex* get() const { return m_vertex; }
  CellH AsCell() const;

  std::int64_t GetID() const;
  // x, y, z, t.
  void GetPosition(std::vector<double>& out) const;
  // Later time first; equal times by the larger id key: the order of the pitch queue's heap.
  bool operator>(const VertexH& other) const;

 private:
  SDGVertex* m_vertex = nullptr;
};

}  // namespace newMesh
}  // namespace qb
