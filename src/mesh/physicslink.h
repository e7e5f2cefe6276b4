// The only way from the mesh to the physics side. The run supplies the implementation; tests use
// fakes of their own.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/meshhandles.h"

namespace qb {
namespace newMesh {

class SDGMesh;
class SDGPatch;
class SDGCell;

class PhysicsLink {
 public:
  // The wave speed of the cell.
  virtual double GetCellScalar(CellH cell) = 0;
  // Create the patch's physics side, read its solution from the stream and solve; true when the
  // patch may be accepted.
  virtual bool SolvePatchWithStream(SDGPatch* patch, std::istream& in, bool binary) = 0;
  // Create the patch's physics side and solve it; true when the patch may be accepted.
  virtual bool SolvePatch(SDGPatch* patch) = 0;
  // Attach the physics descriptors of the cells while the mesh is built.
  virtual void ReadCellPhysics(SDGMesh* mesh, std::istream& in) = 0;
  // The patch's physics output block.
  virtual void WritePatch(SDGPatch* patch, std::ostream& out, bool binary) = 0;
  // The cell's physics flag; 0 when it has no physics data.
  virtual int GetCellFlag(CellH cell) = 0;
  // Hand the physics data of a cell to the new cells of a local mesh operation.
  virtual void UpdateCell(SDGCell* cell, const std::vector<SDGCell*>& newCells) = 0;
  // Copy the source cell's physics descriptor to the target.
  virtual bool CellQuery(SDGCell* target, SDGCell* source) = 0;
  virtual ~PhysicsLink() = default;
  // The number of fields of the run, the length of its field list and a copy of that list.
  virtual void GetFieldCounts(int& numFields, int& listLength, std::vector<int>& fields) = 0;
  virtual void GetSpacingList(std::vector<std::vector<double>>& spacings) = 0;
};

}  // namespace newMesh
}  // namespace qb
