// Where a cell sits in one patch, and the flag value of a patch.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "mesh/blockpool.h"

namespace qb {
namespace newMesh {

// One per (cell, patch) pair, kept by value in the cell beside the patch in its lists.
class CellPatchLocation {
 public:
  // A location made on its own (the archive reader makes one per record) comes from the pools.
  static void* operator new(std::size_t size) { return allocateMeshBlock(size); }
  static void operator delete(void* p, std::size_t size) { releaseMeshBlock(p, size); }

  CellPatchLocation() = default;
  CellPatchLocation(bool upwind, bool inflow, bool interior, bool outflow)
      : upwindElement(upwind), inflow(inflow), interiorElement(interior), outflow(outflow) {}

  bool GetFlag0() const { return upwindElement; }
  bool GetFlag1() const { return inflow; }
  bool GetFlag2() const { return interiorElement; }
  bool GetFlag3() const { return outflow; }
  // The four flags as 0 or 1, each followed by a blank; no line end.
  void Print(std::ostream& out) const;

  bool upwindElement = false;
  bool inflow = false;
  bool interiorElement = false;
  bool outflow = false;
  // Where the cell last sat in the patch's cell list: a hint that spares a departing cell the scan
  // of a long list; checked before use, never stored in files.
  std::uint32_t cellIndexHint = UINT32_MAX;
};

// A patch's flag: 8 initial patch, 9 patch creation failed, 10 end of pitching; the patch kinds set
// the others. Every flag made raises the process-wide count (reset with the patch ids).
class PatchFlag {
 public:
  // Every tent makes one: it comes from the pools.
  static void* operator new(std::size_t size) { return allocateMeshBlock(size); }
  static void operator delete(void* p, std::size_t size) { releaseMeshBlock(p, size); }

  explicit PatchFlag(int value = 0);

  int value = 0;
  std::vector<std::int64_t> list;  // cell ids (a tent: its bottom and top vertex)
};
long long patchFlagCount();

}  // namespace newMesh
}  // namespace qb
