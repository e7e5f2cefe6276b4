// Handle of a spacetime mesh cell, as the numerics and physics records hold it. The handle is one
// pointer and owns nothing; the cell classes and the handle's queries live with the mesh.
#pragma once

namespace qb {
namespace newMesh {

class SDGCell;

class CellH {
 public:
  CellH() = default;
  explicit CellH(SDGCell* cell) : m_cell(cell) {}

  bool IsNull() const { return m_cell == nullptr; }
  SDGCell* get() const { return m_cell; }

 private:
  SDGCell* m_cell = nullptr;
};

}  // namespace newMesh
}  // namespace qb
