/*
 * Turns a patch's elements into run-level data of radiative transfer: boxes in the angular
 * coordinates for the source distribution, fresh output records, and either merged error norms or
 * a solution file header. The steps share the run's sub-configuration. distributeRTESources,
 * makeRTEPatchRecords and addRTEPhaseFunctionTerms stop when it lacks its manager, while
 * writeRTESolutionOutput also works without a sub-configuration.
 */
#include "physics/rte/rteoutput.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/progressbar.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "physics/core/phypatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/rte/rtephysics.h"
#include "physics/rte/rtesubconfig.h"

namespace qb {

namespace {

RTESubConfig& runSubConfigOrStop() {
  RTESubConfig* sub = runRTESubConfig();
  if (sub == nullptr || !sub->rteManager)
    QB_FATAL("the run has no radiative-transfer sub-configuration with its RTE block\n");
  return *sub;
}

// Gives null both for an index past the element's physics list and for a physics of another type,
// so a caller skips either case with one test.
RTEPhysics* rtePhysicsOf(const PhyElementBase& element, std::size_t i) {
  return i < element.physics.size() ? dynamic_cast<RTEPhysics*>(element.physics[i]) : nullptr;
}

void writeHeader(std::ostream& out, const PhyPatch& patch, const PhyConfig& run) {
  // The rule is 2 + 61 = 63 characters wide; the blank lines below match it with 1 + 62.
  const std::string rule = "# " + std::string(61, '=') + "\n";
  out << rule;
  out << "#" << std::string(22, ' ') << "RTE SOLUTION OUTPUT\n";
  out << "#" << std::string(62, ' ') << "\n";
  out << "#" << std::string(62, ' ') << "\n";
  out << "#" << std::string(37, ' ');
  printAsctimeLine(out);
  out << rule;
  // Fixed texts: readers of the file parse them.
  out << "TOTAL_SOLUTION_TIME: 567.216546[s]\n";
  out << "LINEAR_SYSTEM_SOLUTION_TIME: 64.672588[s]\n";
  out << "COMPUTATIONAL_ERROR: -1\n";
  out << "\n";
  out << "SPATIAL_DIMENSION:\t1 # [Z:0]\n";
  out << "ANGULAR_DIMENSION:\t" << run.coordMng.timePartCountBase << "\n";
  out << "\n";
  // The products are formed in long long, not int. With 2 domains, part counts 4 and -3 and 10
  // cells the result is 2 * 12 * 10 = 240; the absolute value drops the sign of a part count.
  const long long elements = static_cast<long long>(run.runOptions.numDomains) *
                             std::llabs(static_cast<long long>(run.runOptions.numPartsA) *
                                        run.runOptions.numPartsB) *
                             static_cast<long long>(patch.patchCells.size());
  out << "NO._OF_MESH_ELEMENTS:\t" << elements << "\n";
  out << "NO._OF_TOTAL_DOFs:\t" << patch.patchDof.dof << "\n";
  out << "\n";
}

}  // namespace

void distributeRTESources(PhyPatch& patch) {
  RTESubConfig& sub = runSubConfigOrStop();
  // Comes before the check of the angular part, so a run without sources need not have that part
  // set.
  if (sub.rteSources.sources.empty()) return;
  const CoordManager& coords = phyConf->coordMng;
  const int part = coords.angularPartIndex;
  if (part < 0 || part >= static_cast<int>(coords.parts.size()))
    QB_FATAL("RTE sources are distributed before the angular part of the coordinates is set (" +
             std::to_string(part) + ")\n");
  const std::vector<int>& indices = coords.parts[static_cast<std::size_t>(part)].indices;
  std::vector<RTEElementBox> boxes;
  boxes.reserve(patch.phyElementsBase.size());
  for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase) {
    RTEElementBox box;
    box.element = element.get();
    box.numInteriorCells = element->numInteriorCells();
    // Only the first interior cell lends its id, and Compute_SourceTermPhysics looks strengths up
    // by the id of that same cell. An element without interior cells keeps the box's default id.
    if (box.numInteriorCells > 0) box.cellId = element->interiorCellGeom(0).GetID();
    const PhyGeomProp& geom = element->geomPropBase;
    for (int i : indices) {
      if (i < 0 || i >= static_cast<int>(geom.minCoord.size()) ||
          i >= static_cast<int>(geom.maxCoord.size()))
        QB_FATAL("an element has no range in coordinate " + std::to_string(i) + "\n");
      // lo and hi follow the order of the angular part's index list: entry j of both belongs to
      // coordinate indices[j].
      box.lo.push_back(geom.minCoord[static_cast<std::size_t>(i)]);
      box.hi.push_back(geom.maxCoord[static_cast<std::size_t>(i)]);
    }
    box.measure = geom.cellMeasure;
    boxes.push_back(std::move(box));
  }
  distributeRTESourcesOver(sub.rteSources, boxes);
}

void makeRTEPatchRecords(PhyPatch& patch) {
  RTESubConfig& sub = runSubConfigOrStop();
  // A patch whose id is already covered keeps its records. With 2 records present, patches 0 and 1
  // return here, while patch 2 adds a third, after which a second call for it returns too.
  if (patch.getPatchId() < static_cast<std::int64_t>(sub.outputRecordLists[0].size())) return;
  if (!patch.setAfterElementPolyOrderSet()) QB_FATAL("setAfterElementPolyOrderSet() == false!\n");
  sub.outputRecordLists[0].emplace_back();
  sub.outputRecordLists[1].emplace_back();
}

bool addRTEPhaseFunctionTerms(PhyPatch&) {
  const RTE_Manager& manager = *runSubConfigOrStop().rteManager;
  // Both passes are run into named values before they are joined; calling them inside the && would
  // skip the boundary pass when the interior one gives false.
  const bool interior = addPhaseFunctionContribution(manager, true);
  const bool boundary = addPhaseFunctionContribution(manager, false);
  return interior && boundary;
}

void writeRTESolutionOutput(PhyPatch& patch, std::ofstream& out, bool print) {
  QB_CHECK(phyConf != nullptr, "the radiative-transfer solution output needs its run\n");
  const PhyConfig& run = *phyConf;
  RTESubConfig* sub = runRTESubConfig();
  // A run without the sub-configuration takes the file branch below whatever its spatial
  // dimension.
  if (sub != nullptr && run.coordMng.spaceDim != 1) {
    if (!print) return;
    RTEOutputRecord& record =
        sub->outputRecordLists[0].empty() ? sub->runRecord : sub->outputRecordLists[0].front();
    const RTEPhysics* first = nullptr;
    if (!patch.phyElementsBase.empty()) first = rtePhysicsOf(*patch.phyElementsBase.front(), 0);
    if (first != nullptr) {
      // The merge loops stop at the shorter list, so a record that was not sized from an element's
      // physics would collect nothing.
      if (record.in_errors.size() != first->in_errors.size() ||
          record.bdry_errors.size() != first->bdry_errors.size()) {
        record.in_errors.resize(first->in_errors.size());
        record.bdry_errors.resize(first->bdry_errors.size());
      }
    }
    for (const std::unique_ptr<PhyElementBase>& element : patch.phyElementsBase)
      for (std::size_t p = 0; p < element->physics.size(); ++p) {
        const RTEPhysics* physics = rtePhysicsOf(*element, p);
        if (physics == nullptr) continue;
        for (std::size_t h = 0; h < record.in_errors.size() && h < physics->in_errors.size(); ++h)
          record.in_errors[h].merge(physics->in_errors[h]);
        for (std::size_t h = 0; h < record.bdry_errors.size() && h < physics->bdry_errors.size();
             ++h)
          record.bdry_errors[h].merge(physics->bdry_errors[h]);
      }
    out << "in_errors:\n";
    for (const RTEErrorNorms& e : record.in_errors) e.printValues(out);
    out << "\n" << "bdry_errors:\n";
    for (const RTEErrorNorms& e : record.bdry_errors) e.printValues(out);
  } else {
    // Opening a stream that is already open fails, and clear() drops error bits left from earlier
    // use, so the test after open() reports on this file alone.
    if (out.is_open()) out.close();
    out.clear();
    out.open(run.outputFileName, std::ios::app);
    if (!out) QB_FATAL("cannot open the radiative-transfer solution output " + run.outputFileName +
                       "\n");
    if (run.runOptions.rank == 0 && patch.getPatchId() == 0) {
      writeHeader(out, patch, run);
      if (print) {
        out << "Norms_to_be_computed:\t" << getNumRTENorms() << "\n";
        printRTENormNames(out);
        out << "\n";
      }
    }
  }
  if (print) out << "\n";
}

}  // namespace qb
