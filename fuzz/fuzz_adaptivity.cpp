// The patch adaptivity record of a replaying run. The input's first line names the form
// ("record"); the rest is read as the record of a fixed patch with id 0: element 0 with the
// interior cells 5000000001 and 5000000002, element 1 with the cell 5000000003 (ids beyond 32
// bits, as a long run has them). Records are read one after another until the stream ends, as a
// replaying run reads one per patch.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzdriver.h"
#include "mesh/meshtestsupport.h"
#include "physics/core/phycell.h"
#include "physics/core/phyerror_hpadaptive.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"

namespace {

constexpr std::int64_t kFirstId = 5000000001;

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  if (bytes.substr(0, lineEnd) != "record") return;
  std::istringstream in(bytes.substr(std::min(bytes.size(), lineEnd + 1)));

  std::vector<std::unique_ptr<qb::newMesh::SDGCell>> cells;
  for (int i = 0; i < 3; ++i) {
    cells.emplace_back(meshtest::vertex(kFirstId + i, i));
    qb::newMesh::CellH(cells.back().get()).SetAuxiliaryData(new qb::PhyCell);
  }
  {
    qb::PhyPatch patch;
    const int cellsOf[2] = {2, 1};
    int next = 0;
    for (int e = 0; e < 2; ++e) {
      auto element = std::make_unique<qb::PhyElementBase>();
      element->locInPatch = e;
      for (int j = 0; j < cellsOf[e]; ++j, ++next) {
        auto* interior = new qb::PhyElementBaseInterior;
        interior->geomCell = qb::newMesh::CellH(cells[static_cast<std::size_t>(next)].get());
        interior->geomCellID = kFirstId + next;
        interior->locInElement = j;
        element->interiorCellsBase.push_back(interior);
        ++element->numInteriorCellsBase;
      }
      patch.phyElementsBase.push_back(std::move(element));
    }
    patch.num_elementsBase = 2;
    for (int k = 0; k < 16 && qb::readPatchAdaptivityRecord(patch, &in); ++k) in >> std::ws;
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
