// The run's physics link: everything the spacetime mesh needs of the physics side (patch solves,
// patch output, wave speeds and flags of cells, physics data of new cells, the ".phy" reader),
// answered from the physics cells of the mesh cells and the run configuration in phyConf.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/meshhandles.h"
#include "mesh/physicslink.h"

namespace qb {

class PhyElementBase;
class PhyPatchObserver;

class RealPhysicsLink : public newMesh::PhysicsLink {
public:
  double GetCellScalar(newMesh::CellH cell) override;
  bool SolvePatchWithStream(newMesh::SDGPatch* patch, std::istream& in, bool binary) override;
  bool SolvePatch(newMesh::SDGPatch* patch) override;
  void ReadCellPhysics(newMesh::SDGMesh* mesh, std::istream& in) override;
  void WritePatch(newMesh::SDGPatch* patch, std::ostream& out, bool binary) override;
  int GetCellFlag(newMesh::CellH cell) override;
  void UpdateCell(newMesh::SDGCell* cell, const std::vector<newMesh::SDGCell*>& newCells) override;
  bool CellQuery(newMesh::SDGCell* target, newMesh::SDGCell* source) override;
  ~RealPhysicsLink() override = default;
  void GetFieldCounts(int& numFields, int& listLength, std::vector<int>& fields) override;
  void GetSpacingList(std::vector<std::vector<double>>& spacings) override;

  // The pitching pass's solve of a tent: a fresh physics patch attached to it and solved; true
  // when the patch may be accepted.
  static bool SolvePatchInLoop(newMesh::PhysicsLink& link, newMesh::SDGPatch* patch);

  // Every patch this link solves from now on shows its solve to observer (borrowed; null for
  // none, the default).
  void setPatchObserver(PhyPatchObserver* observer) { observer_ = observer; }

private:
  PhyPatchObserver* observer_ = nullptr;
};

// The records a radiative-transfer physics writes for an element in the cell output of a
// one-dimensional run; installed at start-up. A radiative-transfer run without it stops there.
using RadiativeCellOutput = void (*)(PhyElementBase& element, std::ostream& out);
void setRadiativeCellOutput(RadiativeCellOutput writer);
RadiativeCellOutput radiativeCellOutput();

// The output of one active cell of a solved patch (kind 1: the run's output streams, 3: the
// selective field print): the projection of its element's fields, written by its interior cell.
// Nothing for a disabled call or a cell without an element's interior cell.
void writeCellPhysicsOutput(const std::vector<int>& owner, const newMesh::CellH& cell, int a,
                            int stage, int b, bool enabled);

}  // namespace qb
