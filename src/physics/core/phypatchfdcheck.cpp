// The patch side of the finite-difference check of the stiffness blocks: the cells of the list
// that the check's selector chooses, interior and boundary facets first, then outflow and inflow
// facets.
#include "physics/core/phypatch.h"

#include <memory>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "numerics/phyintcell.h"

namespace qb {

void PhyPatch::runFiniteDifferenceCheck() {
  QB_CHECK(phyConf != nullptr, "the finite-difference check needs the run configuration\n");
  FDCheckSettings& fd = phyConf->fdCheck;
  // A step that is not positive leaves the check off.
  if (!fd.isOn()) return;
  // The selector is checked before any cell is touched.
  std::vector<PhyIntCellBASE*> allCells;
  const std::vector<PhyIntCellBASE*>* cells = nullptr;
  const char* label = nullptr;
  switch (static_cast<int>(fd.compT)) {
  case doLin:
    label = "stage 3  ";
    cells = &linearIntCells;
    break;
  case doNonlin:
    label = "stage 2  ";
    cells = &nonlinearIntCells;
    break;
  case doLNL:
    label = "stage 1  ";
    allCells.reserve(phyIntsBase.size());
    for (const std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase) allCells.push_back(cell.get());
    cells = &allCells;
    break;
  default:
    QB_FATAL("unknown computation type \n ");
  }
  // Every cell gets its Assembly order, points and blocks; the result is not consulted, as in
  // the solve pass.
  prepareIntCellsForStage(intSAssembly);
  console() << label << cells->size() << " is the size " << "\n";
  for (const phyCell_t kind : {interiorT, boundaryT, outflowT, inflowT})
    for (PhyIntCellBASE* cell : *cells)
      if (cell != nullptr && cell->cellT.ct == kind) cell->checkFiniteDifference(fd);
}

}  // namespace qb
