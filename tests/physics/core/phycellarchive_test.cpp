// The physics cells of a mesh written to the mesh text archive and read back: registered by the
// physics core's start-up, they come back as physics cells holding their archived base part.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "mesh/mesharchive.h"
#include "mesh/meshfixtures.h"
#include "mesh/meshtestsupport.h"
#include "meshgen/kuhnmesh.h"
#include "physics/core/phycell.h"

using namespace qb;
using namespace qb::newMesh;

TEST(PhyCellArchive, PhysicsCellsComeBackAsTheirBasePart) {
  resetProcessState();
  registerPhysicsCore();
  std::map<std::int64_t, std::int32_t> archived;
  {
    meshtest::FakeLink link;
    auto mesh = meshtest::buildMesh(meshgen::makeKuhnMesh(2, {{2, 1, 1}}), link);
    std::int32_t next = 1;
    for (SDGCell* cell : meshtest::reachableCells(*mesh)) {
      auto* pc = new PhyCell;
      pc->value = next;
      pc->maxWaveSpeed = 9.0;  // not archived
      pc->desc.setFlag(3);     // not archived
      CellH(cell).SetAuxiliaryData(pc);
      archived[cell->id] = next++;
    }
    ASSERT_GT(archived.size(), 3u);
    writeMeshArchive(*mesh, "cells.archive");
  }
  resetProcessState();
  registerPhysicsCore();
  SDGMesh loaded;
  testing::internal::CaptureStdout();
  readMeshArchive(loaded, "cells.archive");
  testing::internal::GetCapturedStdout();
  std::size_t seen = 0;
  for (SDGCell* cell : meshtest::reachableCells(loaded)) {
    const auto it = archived.find(cell->id);
    if (it == archived.end()) continue;
    ++seen;
    const PhyCell* pc = physicsCellOf(CellH(cell));
    ASSERT_NE(pc, nullptr) << cell->id;
    EXPECT_EQ(pc->value, it->second);
    EXPECT_EQ(pc->maxWaveSpeed, -1.0);
    EXPECT_EQ(pc->desc.getFlag(), 0);
    EXPECT_EQ(pc->indexFirstBoundaryFacet, CELLS_BOUNDARYTYPE_NOTSET);
  }
  EXPECT_EQ(seen, archived.size());
}
