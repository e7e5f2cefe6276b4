/*
 * Answers the mesh's requests from two places: the physics cells attached to mesh cells and the
 * global run configuration. ReadCellPhysics attaches those cells from the input file, and the wave
 * speed, flag, copy and output calls then look them up through physicsCellOf, so reading comes
 * first. A patch solve builds a new PhyPatch, hands it to the mesh patch and runs it there;
 * WritePatch later picks the same object up again. The radiative-transfer writer is a process-wide
 * function pointer that the cell output consults.
 */
#include "mesh/realphysicslink.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "common/iohelpers.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatch.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "postprocess/phypostprocess.h"

namespace qb {

namespace {

// Null means that no writer is installed; writeCellPhysicsOutput then stops a radiative-transfer
// run.
RadiativeCellOutput gRadiativeCellOutput = nullptr;

void clearRadiativeCellOutput() { gRadiativeCellOutput = nullptr; }

const StateResetRegistrar kRadiativeCellOutputReset("radiative-transfer cell output",
                                                    StateScope::PerProcess,
                                                    &clearRadiativeCellOutput);

// Stops the run when phyConf is null, so callers can use the returned reference without a check of
// their own.
PhyConfig& currentRun() {
  QB_CHECK(phyConf != nullptr, "the physics link is used without a run configuration\n");
  return *phyConf;
}

// The name that the ".phy" messages give the file the mesh reads.
std::string physicsFileName() {
  // Unlike currentRun this accepts a null phyConf, since the name only goes into messages.
  return phyConf != nullptr && !phyConf->m_strInputPhysicsFileName.empty()
             ? phyConf->m_strInputPhysicsFileName
             : std::string("the cell physics file");
}

// A cell id of the ".phy" file: a whole decimal number.
std::int64_t readCellId(std::istream& in) {
  std::string token;
  // The whole token is taken first, so that "12a" is rejected as one item; reading straight into
  // an integer would accept 12 and leave "a" for the descriptor.
  if (!(in >> token)) QB_FATAL("invalid file format for reading integer\n");
  std::int64_t id = 0;
  const char* end = token.data() + token.size();
  const auto parsed = std::from_chars(token.data(), end, id);
  // The parse must end exactly at the token's end; letters, a leading plus sign or a number beyond
  // 64 bits all fail here.
  if (parsed.ec != std::errc() || parsed.ptr != end) {
    console() << "buf\n" << token << "\n";
    QB_FATAL("invalid file format for reading integer\n");
  }
  return id;
}

// The rest of the current line (without its end); "" at the end of the stream.
std::string restOfLine(std::istream& in) {
  std::string rest;
  std::getline(in, rest);
  return rest;
}

// A fresh physics patch of the tent, attached to it, then solved.
bool solveNewPatch(newMesh::SDGPatch* meshPatch, int simStage, std::istream* in, bool binary,
                   PhyPatchObserver* observer) {
  QB_CHECK(meshPatch != nullptr, "the physics link was asked to solve no patch\n");
  auto patch = std::make_unique<PhyPatch>(meshPatch, simStage);
  patch->observer = observer;
  patch->binaryIO = binary ? 1 : 0;
  patch->inputStream = in;
  PhyPatch* solved = patch.get();
  // The mesh patch takes ownership before the solve starts. After release() the unique_ptr is
  // empty, which is why the raw pointer was saved first.
  meshPatch->SetPhyPatchData(patch.release());
  const bool ok = solved->solve();
  // The patch outlives its solve (the mesh keeps it); the observer watched the solve only.
  solved->observer = nullptr;
  return ok;
}

}  // namespace

// A cell with a spacetime image is answered from the image's physics cell and never from its own;
// only a cell without an image uses its own data or the fixed speed of the run.
double RealPhysicsLink::GetCellScalar(newMesh::CellH cell) {
  const newMesh::CellH image = cell.GetSpacetimeCell();
  if (image.IsNull()) {
    if (PhyCell* pc = physicsCellOf(cell)) return pc->getCellScalar(cell);
    const double fixed = currentRun().waveSpeed;
    // A fixed speed of 0, a negative one or a NaN fails the comparison and becomes
    // kNegligibleWaveSpeed.
    return fixed > 0.0 ? fixed : kNegligibleWaveSpeed;
  }
  if (PhyCell* pc = physicsCellOf(image)) return pc->getCellScalar(image);
  // With spaceDim 2, an image of dimension 2 without physics data is reported through waitForKeys,
  // while one of dimension 1 passes silently. Both get the negligible speed.
  if (image.GetDimension() == currentRun().coordMng.spaceDim)
    waitForKeys(std::to_string(cell.GetID()) + "\tcellDim\t" +
                std::to_string(image.GetDimension()) + "\n");
  return kNegligibleWaveSpeed;
}

bool RealPhysicsLink::SolvePatchWithStream(newMesh::SDGPatch* patch, std::istream& in,
                                           bool binary) {
  // Stage 1 goes with an input stream; the plain solve below uses stage 0 and a null stream.
  return solveNewPatch(patch, 1, &in, binary, observer_);
}

bool RealPhysicsLink::SolvePatch(newMesh::SDGPatch* patch) {
  return solveNewPatch(patch, 0, nullptr, false, observer_);
}

bool RealPhysicsLink::SolvePatchInLoop(newMesh::PhysicsLink& link, newMesh::SDGPatch* patch) {
  // The call is virtual, so a link of another class runs its own solve here.
  return link.SolvePatch(patch);
}

void RealPhysicsLink::ReadCellPhysics(newMesh::SDGMesh* mesh, std::istream& in) {
  QB_CHECK(mesh != nullptr, "cell physics are read without a mesh\n");
  const std::string fileName = physicsFileName();

  // 1. The title line.
  in >> std::ws;
  restOfLine(in);

  // 2.-3. The count, and the rest of its line or the heading below a count alone.
  int count = 0;
  // Unreadable text and a count of 0 both stop the run, but a negative count gets through and
  // leaves the loop below without a pass.
  if (!(in >> count) || count == 0)
    QB_FATAL("Cannot read physics descriptor of cells. Check the format of *.phy input mesh file\n");
  if (!skipCountLineOrHeading(in))
    QB_FATAL("the count of " + fileName +
             " stands alone on its line and a record follows it instead of a heading line\n");

  // 4.
  const std::string& meshName = currentRun().m_strInputGeometryFileName;
  // Both names are exactly 15 characters long, so this is a prefix test: "inputMesh/mesh4b.dat"
  // counts as special too. A shorter name is compared whole.
  const std::string head = meshName.substr(0, 15);
  const bool specialMesh = head == "inputMesh/mesh4" || head == "inputMesh/mesh2";

  // 5. (6.: a negative count reads nothing.)
  for (int i = 0; i < count; ++i) {
    const std::int64_t id = readCellId(in);
    GPDescriptor descriptor;
    in >> descriptor;
    // The record has been read in full before the cell is looked up, so the skips below leave the
    // stream at the next record.
    const newMesh::CellH cell = mesh->GetCellByID(id);
    if (cell.IsNull())
      QB_FATAL("cell " + std::to_string(id) + " of " + fileName + " is not a cell of the mesh\n");
    const int dim = cell.GetDimension();
    const int flag = descriptor.getFlag();
    // Flag 0 attaches nothing, and GetCellFlag gives 0 for a cell without data. The skip also
    // bypasses the end-of-file test below; if the file ends early here, the next readCellId stops
    // the run.
    if (flag == 0) continue;
    // On these meshes the flag must suit the cell's dimension: 1 attaches to dimension 3 only and
    // 2 to 7 to dimension 2 only, so flag 3 on a tetrahedron is passed over. Flag 8 attaches
    // nothing.
    if (specialMesh) {
      if (flag == 1) {
        if (dim != 3) continue;
      } else if (flag >= 2 && flag <= 7) {
        if (dim != 2) continue;
      } else if (flag == 8) {
        if (dim >= 2) QB_FATAL("(dim >= 2) for flag == 2");
        continue;
      } else {
        QB_FATAL("flag not between 1 and 8!\n");
      }
    }

    // The spacetime image of a front cell (the cell itself otherwise) and the cell itself; for a
    // cell that is not a front cell the second takes the slot of the first.
    auto first = std::make_unique<PhyCell>();
    first->desc = descriptor;
    const newMesh::CellH image = cell.GetSpacetimeCell();
    // The image and the cell get separate objects, since each takes ownership of its own. With a
    // null image, first is freed at the end of this pass.
    if (!image.IsNull()) image.SetAuxiliaryData(first.release());
    auto second = std::make_unique<PhyCell>();
    second->desc = descriptor;
    cell.SetAuxiliaryData(second.release());

    // 5.7. Trailing white space does not count as a record.
    in >> std::ws;
    // With a count of 3 and a file that ends after the second record, i is 1 and 2 < 3 stops the
    // run. After the last record the end of the file is fine.
    if (in.eof() && i + 1 < count)
      QB_FATAL("could not read the number of cells in physics input mesh!\n");
  }
}

void RealPhysicsLink::WritePatch(newMesh::SDGPatch* patch, std::ostream& out, bool binary) {
  QB_CHECK(patch != nullptr, "the physics link was asked to write no patch\n");
  // The cast gives null both for a patch that was never solved and for data of another type.
  auto* phyPatch = dynamic_cast<PhyPatch*>(patch->GetPhyPatchData());
  if (phyPatch == nullptr)
    QB_FATAL("patch " + std::to_string(patch->GetID()) + " has no physics patch to write\n");
  phyPatch->binaryIO = binary ? 1 : 0;
  phyPatch->write(out);
}

// Looks at the cell itself only, without the detour over the spacetime image that GetCellScalar
// takes.
int RealPhysicsLink::GetCellFlag(newMesh::CellH cell) {
  const PhyCell* pc = physicsCellOf(cell);
  return pc == nullptr ? 0 : pc->desc.getFlag();
}

void RealPhysicsLink::UpdateCell(newMesh::SDGCell* cell,
                                 const std::vector<newMesh::SDGCell*>& newCells) {
  const newMesh::CellH source(cell);
  const PhyCell* pc = physicsCellOf(source);
  // New cells cannot inherit from a cell without data, so this stops the run, whereas CellQuery
  // just copies nothing.
  if (pc == nullptr)
    QB_FATAL("cell " + std::to_string(source.GetID()) +
             " hands its physics data to new cells but has none\n");
  std::vector<newMesh::CellH> handles;
  handles.reserve(newCells.size());
  for (newMesh::SDGCell* c : newCells) handles.emplace_back(c);
  // Only under hp-adaptivity with element error terms does anything move (copyToNewCells).
  pc->copyToNewCells(source, handles, true);
}

bool RealPhysicsLink::CellQuery(newMesh::SDGCell* target, newMesh::SDGCell* source) {
  const newMesh::CellH from(source);
  if (const PhyCell* pc = physicsCellOf(from)) pc->copyTo(newMesh::CellH(target), from);
  // The answer is true even when the source had no physics cell and the target was left as it was.
  return true;
}

void RealPhysicsLink::GetFieldCounts(int& numFields, int& listLength, std::vector<int>& fields) {
  const PhyConfig& run = currentRun();
  numFields = run.numFields;
  fields = run.fieldList;
  // The length comes from the list itself and not from numFields, so it always fits the returned
  // vector.
  listLength = static_cast<int>(fields.size());
}

void RealPhysicsLink::GetSpacingList(std::vector<std::vector<double>>& spacings) {
  PhyConfig& run = currentRun();
  // 1.
  spacings.clear();
  spacings.reserve(run.spacingMap.size());
  for (const auto& entry : run.spacingMap) {
    const int record = entry.second;
    // The map holds indices into spacingRecords; a bad one is caught here before it is used.
    if (record < 0 || record >= static_cast<int>(run.spacingRecords.size()))
      QB_FATAL("spacing entry " + std::to_string(entry.first) + " selects record " +
               std::to_string(record) + ", which does not exist\n");
    spacings.push_back(run.spacingRecords[static_cast<std::size_t>(record)]);
  }
  // 2.
  run.runOptions.spacingLists = spacings;
  // 3.
  if (run.runOptions.procsPerDomain == 1) return;
  // 4. Only the first two partition lists have spacing lists of their own.
  if (spacings.size() != 2) QB_FATAL("delXs.size() != 2\n");
  const std::vector<std::vector<int>>& partitions = run.runOptions.partitionLists;
  for (std::size_t i = 0; i < 2 && i < partitions.size(); ++i) {
    // An empty partition or one that starts with -1 keeps its whole spacing list.
    if (partitions[i].empty() || partitions[i][0] == -1) continue;
    const int begin = partitions[i][0];
    const std::size_t n = partitions[i].size();
    const std::vector<double>& full = spacings[i];
    // Only the first entry and the length of a partition count, and n entries take n + 1 spacings.
    // Partition {4, 5, 6} needs indices 4 to 7, so a list of 8 passes (4 + 3 < 8) and a list of 7
    // stops the run.
    if (begin < 0 || static_cast<std::size_t>(begin) + n >= full.size())
      QB_FATAL("partition list " + std::to_string(i) + " asks for spacings " +
               std::to_string(begin) + " to " + std::to_string(begin + static_cast<int>(n)) +
               " of a list of " + std::to_string(full.size()) + "\n");
    std::vector<double> trimmed(full.begin() + begin,
                                full.begin() + begin + static_cast<std::ptrdiff_t>(n) + 1);
    // full refers to this same element, so the piece had to be copied out before the list is
    // replaced.
    spacings[i] = std::move(trimmed);
  }
}

void setRadiativeCellOutput(RadiativeCellOutput writer) { gRadiativeCellOutput = writer; }

RadiativeCellOutput radiativeCellOutput() { return gRadiativeCellOutput; }

void writeCellPhysicsOutput(const std::vector<int>&, const newMesh::CellH& cell, int a, int stage,
                            int b, bool enabled) {
  // 1.
  if (!enabled) return;
  const PhyCell* pc = physicsCellOf(cell);
  if (pc == nullptr) return;
  PhyElementBaseInterior* interior = pc->i2e.getInteriorCell();
  // The element is dereferenced further down, so a cell without one leaves here.
  if (interior == nullptr || interior->pe == nullptr) return;
  PhyConfig& run = currentRun();

  // 2. The selective print writes only cells whose element meets its times; the other kinds go
  // to the run's output streams, opened here on first use.
  std::ostream* stream = nullptr;
  if (stage == 3) {
    const SelectiveFieldsOutput* printer = run.selectiveFieldsOutput.get();
    if (printer == nullptr) return;
    const CoordManager& manager = runCoordManager();
    const PhyGeomProp& geometry = interior->pe->geomPropBase;
    double tStart = 0.0, tEnd = 0.0;
    // Without a time index or coordinates the interval stays 0 to 0, and the printer is asked
    // about that.
    if (manager.timeIndex >= 0 && !geometry.minCoord.empty() && !geometry.maxCoord.empty()) {
      tStart = manager.getTimeOf(geometry.minCoord);
      tEnd = manager.getTimeOf(geometry.maxCoord);
    }
    if (!printer->overlapsTimes(tStart, tEnd)) return;
    stream = printer->renderOut.get();
  } else {
    // Each thread has its own vector, so threads writing cells at once do not overwrite each
    // other's pointers. Only the first stream is used.
    thread_local std::vector<std::ofstream*> streams;
    run.outputStreams.getOrOpen(std::vector<int>(), streams);
    if (!streams.empty()) stream = streams.front();
  }

  // 3. A one-dimensional radiative-transfer run writes its element records.
  if (run.hasRTE) {
    // The writer is required before the dimension is looked at, so a two-dimensional
    // radiative-transfer run without one stops as well.
    const RadiativeCellOutput writer = radiativeCellOutput();
    if (writer == nullptr)
      QB_INPUT_ERROR("the radiative-transfer output of a cell is not available yet\n");
    if (runCoordManager().spaceDim == 1 && stream != nullptr) writer(*interior->pe, *stream);
  }

  // 4.
  std::vector<double> packed;
  if (run.treePostProcessActive) {
    // The selective print without a render file writes nothing.
    if (stage == 3 && stream == nullptr) return;
    // This path is given the stream and may get a null one when stage is not 3; the direct
    // projection below takes no stream at all.
    writeInteriorThroughSimplices(*interior, packed, stream, a != 0, stage, b);
    return;
  }
  interior->writeProjectionOutput(packed, a != 0, stage, b);
}

}  // namespace qb
