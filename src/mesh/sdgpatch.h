// The patches of the spacetime mesh: a set of spacetime cells solved in one piece. Tents, the local
// mesh operations and the initial patch derive from SDGPatch; a plain SDGPatch is the end marker
// of the pitching pass.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "mesh/cellpatchlocation.h"
#include "mesh/meshdatabases.h"

namespace qb {
namespace newMesh {

class SDGCell;
class SDGVertex;
class SDGMesh;
class PhysicsLink;

// The next patch id; the builder that numbers a patch takes it and increments it.
std::int64_t& nextPatchId();
// Puts the next patch id and the patch-flag count back to 0 (start of every run).
void resetPatchIdCounter();

// The lists of a patch that is gone, kept for the next tents: a tent's dozen lists would otherwise
// be heap blocks made and freed per tent. Each kind keeps a few lists, so that a list meets others
// of about its size; all are freed once no cell lives.
enum class SpareListKind {
  Cells,
  Interior,
  InflowOnly,
  InflowOutflow,
  Star,
  Link,
  Scratch,
  Ids,
  FlagIds,
  Count
};
// A list without storage takes that of a spare list of the kind (empty); then it has room for n
// entries. The entries of a list with storage stay.
void takeSpareList(SpareListKind kind, std::vector<SDGCell*>& list, std::size_t n);
void takeSpareList(SpareListKind kind, std::vector<std::int64_t>& list, std::size_t n);
// Keeps the list's storage for a later tent when the kind has room (else frees it); the list is
// left empty, without storage.
void giveSpareList(SpareListKind kind, std::vector<SDGCell*>& list);
void giveSpareList(SpareListKind kind, std::vector<std::int64_t>& list);
// Frees every spare list (the deletion flush does so once no cell lives).
void releaseSpareLists();
// The number of spare lists kept, of every kind.
std::size_t spareListCount();

class SDGPatch {
 public:
  SDGPatch() = default;
  // Active-cell count 0, a new flag with that value, no physics data.
  explicit SDGPatch(int flagValue);
  SDGPatch(const SDGPatch&) = delete;
  SDGPatch& operator=(const SDGPatch&) = delete;

  // The virtual slots, in order.
  virtual bool GetPitchedVertices(SDGVertex*& bottom, SDGVertex*& top);
  virtual void Reject(SDGMesh* mesh);
  virtual void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link);
  virtual void AcceptQuiet(SDGMesh* mesh, PhysicsLink* link);
  virtual void Cleanup(SDGMesh* mesh);
  virtual ~SDGPatch();

  // Files the cell by its location flags; a null cell or one already in the patch is ignored (the
  // location is then dropped). Unless suppressed, the cell takes the patch and the location.
  void AddCell(SDGCell* cell, std::unique_ptr<CellPatchLocation> location,
               bool suppressBackLink = false);
  // The same with the location's flags given by value: the cell's record is made only when the
  // cell is filed.
  void AddCell(SDGCell* cell, const CellPatchLocation& location, bool suppressBackLink = false);
  // Marks the patch rejected, finalises its new cells other than the kept ones, and frees the
  // patch: the caller must not use it afterwards.
  void DiscardCells(std::vector<std::int64_t> keepIds);

  // Room for n cells in the cell list and its id index, taken from the spare lists.
  void ReserveCells(std::size_t n) {
    takeSpareList(SpareListKind::Cells, cells, n);
    takeSpareList(SpareListKind::Ids, m_ids, n);
  }

  // Takes a departing cell out of the cell list and out of the lists its location files it in; the
  // location is the cell's own record for this patch (null: every list is searched).
  void ForgetCell(const SDGCell* cell, const CellPatchLocation* location);

  // Whether the patch holds the cell (by id).
  bool Holds(const SDGCell* cell) const;
  // Frees the id index that speeds up the duplicate test while the patch is being built; from then
  // on the test reads the cell list. For a patch that is complete and may live on for long.
  void DropCellIndex();

  std::int64_t GetID() const { return id; }
  void GetCells(std::vector<SDGCell*>& out) const { out = cells; }
  PhyPatchData* GetPhyPatchData() const { return physicsData.get(); }
  void SetPhyPatchData(PhyPatchData* data) { physicsData.reset(data); }

  // The patch records written after an accepted patch (fixed widths, little-endian / text lines).
  void WriteBinary(PhysicsLink* link, std::ostream& out);
  void WriteText(PhysicsLink* link, std::ostream& out);

  // Tears the patch down now and frees it when the outermost mesh operation finishes.
  static void Destroy(SDGPatch* patch);
  bool IsTornDown() const { return m_tornDown; }

  std::int64_t id = 0;
  bool rejected = false;
  int activeCellCount = 0;
  std::vector<SDGCell*> cells;
  std::unique_ptr<PhyPatchData> physicsData;
  std::unique_ptr<PatchFlag> flag;
  std::vector<SDGCell*> interiorCells;
  std::vector<SDGCell*> inflowOnlyCells;
  std::vector<SDGCell*> inflowOutflowCells;
  std::vector<SDGCell*> firstBuilderList;
  std::vector<SDGCell*> secondBuilderList;

 private:
  void TearDown();
  // Files a cell that is not yet held; the location is kept by the cell unless suppressed.
  void FileCell(SDGCell* cell, CellPatchLocation location, bool suppressBackLink);
  bool m_tornDown = false;
  std::vector<std::int64_t> m_ids;  // ids of every cell added, ascending, while indexed
  bool m_indexed = true;
};

// The patch that stands for the initial condition below a fresh spacetime copy of an input cell.
// It frees itself when its cells are finalised; it is never solved, accepted or rejected.
class SDGPatchInitial : public SDGPatch {
 public:
  // Numbers the patch and adds the outflow cell (the spacetime cell of a front cell, else the cell)
  // and its predecessors.
  explicit SDGPatchInitial(SDGCell* cell);
  // The empty patch that the archive loader fills.
  SDGPatchInitial() = default;

  void Reject(SDGMesh* mesh) override;
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link) override;
  void Cleanup(SDGMesh* mesh) override;
};

}  // namespace newMesh
}  // namespace qb
