// Construction and destruction of the physics patch: they own and delete elements, so they sit
// above the element library.
#include "physics/core/phypatch.h"

#include <utility>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "mesh/mesharchive.h"
#include "numerics/phyintcell.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatchstages.h"
#include "physics/element/phyelementbase.h"

namespace qb {

namespace {

// The run options of a patch of the run in progress; without a run (a patch read back from an
// archive by a tool) they keep their defaults.
void fillRunOptions(PhyPatchRunOptions& options, const PhyConfig* conf) {
  if (conf == nullptr) return;
  options.maxNumInterations = conf->maxNumInterations;
  const InitialGuessOptions& guess = conf->initialGuess;
  options.initialGuessMode = guess.entries[0].igT;
  options.initialGuessOption = guess.entries[0].igParam;
  options.initialGuessModeAlt = guess.entries[1].igT;
  options.initialGuessOptionAlt = guess.entries[1].igParam;
  options.hpAdaptive = conf->hp_adaptive;
  options.errorAnalysis = conf->postSolutionStage;
  options.allowNonconvergence = conf->iterationSwitch;
  options.minElementSize = conf->minElementSize;
}

// The stage-switch lists of patches that are gone, for the run's next patches. Owned here; the
// destructor fills it, the run reset empties it.
std::vector<std::vector<int>> gKeptStageFlagLists;
bool gKeptStageFlagListsAlive = false;
const KeptStorageLife kKeptStageFlagListsLife(gKeptStageFlagListsAlive);

void clearKeptStageFlagLists() { std::vector<std::vector<int>>().swap(gKeptStageFlagLists); }

const StateResetRegistrar kKeptStageFlagListsReset("kept patch stage-switch lists",
                                                   StateScope::PerRun, &clearKeptStageFlagLists);

// The bound only guards against a run that frees far more patches than it makes.
constexpr std::size_t kMaxKeptStageFlagLists = 3 * 1024;

// Five switches off, on a kept list's storage when the list has none.
void resetStageFlags(std::vector<int>& flags) {
  if (gKeptStageFlagListsAlive && flags.capacity() == 0 && !gKeptStageFlagLists.empty()) {
    flags.swap(gKeptStageFlagLists.back());
    gKeptStageFlagLists.pop_back();
  }
  flags.assign(5, 0);
}

void keepStageFlags(std::vector<int>& flags) {
  if (gKeptStageFlagListsAlive && flags.capacity() != 0 &&
      gKeptStageFlagLists.size() < kMaxKeptStageFlagLists)
    gKeptStageFlagLists.push_back(std::move(flags));
}

}  // namespace

PhyPatch::PhyPatch(newMesh::SDGPatch* meshPatchIn, int simStageIn) {
  fillRunOptions(runOptions, phyConf);
  if (simStageIn != 0 && simStageIn != 1) QB_FATAL("Invalid simStage variable \n");
  runOptions.simStage = static_cast<std::uint8_t>(simStageIn);
  meshPatch = meshPatchIn;
  unfinished = 1;
  resetStageFlags(elementPreStageFlags);
  resetStageFlags(intCellStageFlags);
  resetStageFlags(elementPostStageFlags);
}

PhyPatch::~PhyPatch() {
  // A count that disagrees with its list means the patch lost track of what it owns: stop before
  // freeing anything.
  if (phyElementsBase.size() != static_cast<std::size_t>(num_elementsBase))
    QB_FATAL("(phyElementsBase.size() != num_elementsBase)!\n");
  if (phyIntsBase.size() != static_cast<std::size_t>(num_phyIntsBase))
    QB_FATAL(" (phyIntsBase.size() != num_phyIntsBase) ");

  // Radiative transfer keeps the physics cells linked to elements across patches; their links
  // must no longer reach into the interiors of the elements deleted below.
  if (phyConf != nullptr && phyConf->hasRTE) {
    for (const newMesh::CellH& cell : patchCells) {
      PhyCell* pc = physicsCellOf(cell);
      if (pc != nullptr) pc->i2e.elementInterior = false;
    }
  }

  for (std::unique_ptr<PhyElementBase>& element : phyElementsBase) {
    // The handle lists that the patch kept (those of outflow facets) serve later elements.
    if (element != nullptr) {
      for (PhyElementBaseInterior* interior : element->interiorCellsBase)
        if (interior != nullptr) parkGoneHandles(interior->interiorIntCellsBase);
      for (PhyElementBaseFacet* facet : element->facetCellsBase)
        if (facet != nullptr) parkGoneHandles(facet->facetIntCellsBase);
    }
    element.reset();
  }
  phyElementsBase.clear();
  for (std::unique_ptr<PhyIntCellBASE>& cell : phyIntsBase) {
    // What the cells kept (outflow cells, with the interface their points shared) serves the
    // cells of later patches.
    if (cell != nullptr) parkGoneIntCell(cell);
    cell.reset();
  }
  parkGoneCellList(phyIntsBase);

  patchStats.reset();
  keepStageFlags(elementPreStageFlags);
  keepStageFlags(intCellStageFlags);
  keepStageFlags(elementPostStageFlags);
  // The remaining members release themselves in reverse order of declaration.
}

void registerPhysicsPatch() {
  newMesh::registerArchivedPhysicsData<PhyPatch>();
  // The patch callbacks are the sixth of the run set-up's once-per-process fills.
  phyConfigSetupSteps().tableFills[5] = &setPhyPatchStagePost;
}

}  // namespace qb
