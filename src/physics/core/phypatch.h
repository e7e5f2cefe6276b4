// The physics side of one spacetime mesh patch, as far as its elements read it: the patch id, the
// time range of its vertices and the restart stream its elements read their tensor fields from.
// The patch solve completes the record (cells, elements, integration cells, the patch system).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <vector>

#include "mesh/meshdatabases.h"

namespace qb {

namespace newMesh {
class SDGPatch;
}

// The latest and earliest vertex times of a patch and the space position of the latest vertex.
// Elements widen it during their geometry set-up.
struct PhyPatchTimeRange {
  double maxTime = std::numeric_limits<double>::lowest();
  double minTime = std::numeric_limits<double>::max();
  std::vector<double> latestSpacePosition;
};

class PhyPatch : public newMesh::PhyPatchData {
public:
  // meshPatch may be null (a patch built for a test or a tool); simStage 1 reads the cells' data
  // from inputStream instead of solving.
  explicit PhyPatch(newMesh::SDGPatch* meshPatchIn = nullptr, int simStageIn = 0);
  PhyPatch(const PhyPatch&) = delete;
  PhyPatch& operator=(const PhyPatch&) = delete;
  ~PhyPatch() override = default;

  // The mesh patch's id; 0 without a mesh patch.
  std::int64_t getPatchId() const;
  // The patch reads its elements' data back from inputStream.
  bool readsRestart() const { return simStage == 1; }

  newMesh::SDGPatch* meshPatch = nullptr; // borrowed
  std::uint8_t binaryIO = 0;              // inputStream holds the binary form
  std::istream* inputStream = nullptr;    // borrowed
  std::uint8_t simStage = 0;
  PhyPatchTimeRange timeRange;
};

}  // namespace qb
