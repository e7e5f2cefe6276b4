// Real tent patches set up for the physics: a Kuhn mesh of the test generator whose top cells carry
// the shared test physics (descriptor 1) and whose boundary front cells carry boundary flags, a
// physics link that turns every pitched tent into a PhyPatch and sets it up, and the pitch loop of
// the mesh tests. Shared by the set-up tests and by the tests and benchmarks of the patch solve.
//
// Typical use:
//
//   qbtest::TentPatchOptions options;          // 1+1-D, two cells, order 1, one-cell elements
//   qbtest::TentPatchRun run(options);
//   run.link.inspect = [&](qb::PhyPatch& patch) { ... };  // the patch right after its set-up
//   run.pitch();                               // the earliest front vertex: one tent
//
// By default the link sets a tent up (setUp, then setAfterElementPolyOrderSet), lets `inspect`
// look at it and then clears the per-patch marks of the cells as the end of a solve does, so that
// the next tent starts from clean facets; the tent is accepted when the set-up succeeded. Replace
// `link.solve` to run more of the patch (for example the whole solve).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "config/phyconfig.h"
#include "mesh/physicslink.h"
#include "mesh/pitchloop.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "meshgen/kuhnmesh.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"

namespace qbtest {

// The mesh, the run and what the link does with a tent.
struct TentPatchOptions {
  int spaceDim = 1;                          // 1 or 2 (a front of segments or of triangles)
  std::array<int, 3> cells{{2, 1, 1}};       // generator cells per axis
  std::array<double, 3> size{{1.0, 1.0, 1.0}};
  double jitter = 0.0;                       // see meshgen::makeKuhnMesh
  std::uint64_t seed = 1;
  int order = 1;                             // basis order of the test physics' scalar field
  int elementMode = 0;                       // the run's element grouping mode (0 to 3)
  bool facetTerms = true;                    // the physics set integrates over facets
  bool treatInflowFacetAsInitial = false;
  // Boundary front cells get flag 2 + 2 * axis + (1 on the upper side of that axis); without it
  // boundary cells carry no physics descriptor.
  bool boundaryFlags = true;
};

// The boundary flag of a boundary front cell whose vertices all lie on one side of the box; 0 for
// any other cell.
inline int tentBoundaryFlag(const meshgen::KuhnMesh& km, const std::vector<std::int64_t>& vertexIds) {
  for (int axis = 0; axis < km.dimension; ++axis) {
    const double high = km.cells[static_cast<std::size_t>(axis)] *
                        km.spacing[static_cast<std::size_t>(axis)];
    for (int side = 0; side < 2; ++side) {
      const double at = side == 0 ? 0.0 : high;
      bool all = true;
      for (std::int64_t id : vertexIds)
        if (km.vertices.at(static_cast<std::size_t>(id)).x[static_cast<std::size_t>(axis)] != at)
          all = false;
      if (all) return 2 + 2 * axis + side;
    }
  }
  return 0;
}

// The ".phy" records: "id 1 1" for every top cell, "id 1 <flag>" for every boundary front cell
// of one dimension less when boundaryFlags is on.
inline void writeTentPhyFile(const meshgen::KuhnMesh& km, bool boundaryFlags,
                             const std::string& path) {
  std::vector<std::pair<std::int64_t, int>> records;
  for (std::int64_t id : km.topCellIds()) records.emplace_back(id, 1);
  if (boundaryFlags) {
    if (km.dimension == 1) {
      for (const auto& v : km.vertices)
        if (!v.interior) records.emplace_back(v.id, tentBoundaryFlag(km, {v.id}));
    } else if (km.dimension == 2) {
      for (const auto& e : km.edges) {
        const int flag = tentBoundaryFlag(km, {e[1], e[2]});
        if (flag != 0) records.emplace_back(e[0], flag);
      }
    } else {
      throw std::invalid_argument("tent patches of the set-up tests are 1+1-D or 2+1-D");
    }
  }
  std::ofstream out(path);
  out << "tent patch cell physics\n" << records.size() << " cells\n";
  for (const auto& r : records) out << r.first << " 1 " << r.second << '\n';
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The physics link of the set-up tests: physics cells from the ".phy" records, descriptors copied
// to new spacetime cells, and tents solved by `solve` on a fresh PhyPatch attached to the tent.
class PatchSetupLink : public qb::newMesh::PhysicsLink {
public:
  // What a tent's physics patch goes through; true accepts the tent.
  std::function<bool(qb::PhyPatch&)> solve = [this](qb::PhyPatch& patch) {
    return setUpAndFinish(patch);
  };
  // Called on every patch right after a successful set-up (default solve only).
  std::function<void(qb::PhyPatch&)> inspect;
  // The physics patch of the last tent solved; it lives as long as the tent's cells.
  qb::PhyPatch* lastPatch = nullptr;
  int solved = 0;
  double waveSpeed = 1.0;

  // setUp and setAfterElementPolyOrderSet, `inspect`, then the per-patch marks of every cell that
  // no element holds are cleared.
  bool setUpAndFinish(qb::PhyPatch& patch) {
    const bool ok = patch.setUp() && patch.setAfterElementPolyOrderSet();
    if (ok && inspect) inspect(patch);
    resetPatchMarks(patch);
    return ok;
  }

  static void resetPatchMarks(qb::PhyPatch& patch) {
    for (const qb::newMesh::CellH& cell : patch.patchCells) {
      qb::PhyCell* pc = qb::physicsCellOf(cell);
      if (pc != nullptr && !pc->i2e.hasElement()) pc->resetForPatch();
    }
  }

  double GetCellScalar(qb::newMesh::CellH) override { return waveSpeed; }
  bool SolvePatchWithStream(qb::newMesh::SDGPatch*, std::istream&, bool) override {
    throw std::logic_error("the set-up link does not read patches back");
  }
  bool SolvePatch(qb::newMesh::SDGPatch* meshPatch) override {
    auto* patch = new qb::PhyPatch(meshPatch, 0);
    meshPatch->SetPhyPatchData(patch);
    lastPatch = patch;
    ++solved;
    return solve(*patch);
  }
  // Title line, "<N> cells", then "id <count> <flags...>" records.
  void ReadCellPhysics(qb::newMesh::SDGMesh* mesh, std::istream& in) override {
    std::string line;
    std::getline(in, line);
    int n = 0;
    in >> n;
    std::getline(in, line);
    for (int i = 0; i < n; ++i) {
      std::int64_t id = 0;
      qb::GPDescriptor desc;
      in >> id >> desc;
      if (!in) throw std::runtime_error("a cell physics record cannot be read");
      if (desc.getFlag() == 0) continue;
      const qb::newMesh::CellH cell = mesh->cellsById.at(id);
      attach(cell.GetSpacetimeCell(), desc);
      attach(cell, desc);
    }
  }
  void WritePatch(qb::newMesh::SDGPatch*, std::ostream&, bool) override {}
  int GetCellFlag(qb::newMesh::CellH cell) override {
    const qb::PhyCell* pc = qb::physicsCellOf(cell);
    return pc == nullptr ? 0 : pc->desc.getFlag();
  }
  void UpdateCell(qb::newMesh::SDGCell*, const std::vector<qb::newMesh::SDGCell*>&) override {}
  bool CellQuery(qb::newMesh::SDGCell* target, qb::newMesh::SDGCell* source) override {
    const qb::PhyCell* pc = qb::physicsCellOf(qb::newMesh::CellH(source));
    if (pc != nullptr) pc->copyTo(qb::newMesh::CellH(target), qb::newMesh::CellH(source));
    return true;
  }
  void GetFieldCounts(int& numFields, int& listLength, std::vector<int>& fields) override {
    numFields = listLength = 0;
    fields.clear();
  }
  void GetSpacingList(std::vector<std::vector<double>>& spacings) override { spacings.clear(); }

private:
  static void attach(const qb::newMesh::CellH& cell, const qb::GPDescriptor& desc) {
    if (cell.IsNull()) return;
    auto* pc = new qb::PhyCell;
    pc->desc = desc;
    cell.SetAuxiliaryData(pc);
  }
};

// The test physics and the run configuration of a patch set-up: descriptor 1 holds the test
// physics with a scalar field of basis order `order`, elements have natural bases, and the run
// groups cells in `elementMode`. It is the current run while it lives.
class PatchSetupRun {
public:
  explicit PatchSetupRun(int spaceDim, int order = 1, int elementMode = 0, bool facetTerms = true,
                         bool treatInflowFacetAsInitial = false)
      : run(spaceDim, facetTerms) {
    qb::initPhysicsDispatchTables();
    qb::registerPhysicsCore();
    qb::registerPhysicsElement();
    qb::registerPhysicsPatch();
    qb::PhyBasisOrderDesc basis;
    basis.dim = -1;
    basis.order = order;
    run.sub(0).setScalarTensorField(basis, qb::pf_T);
    qb::PhyConfig& conf = run.config();
    conf.multicell = elementMode;
    conf.basisModeOneCellElements = qb::naturalM;
    conf.basisModeMultiCellElements = qb::naturalM;
    conf.basisModeLowerDimCells = qb::naturalM;
    conf.treatInflowFacetAsInitial = treatInflowFacetAsInitial;
  }
  PatchSetupRun(const PatchSetupRun&) = delete;
  PatchSetupRun& operator=(const PatchSetupRun&) = delete;

  qb::PhyConfig& config() { return run.config(); }
  ElementRun& elementRun() { return run; }

private:
  ScopedScalarPhysics physics;
  ElementRun run;
};

// The run, the mesh and the link. The mesh, and with it every tent's physics patch, goes before
// the run configuration.
class TentPatchRun {
public:
  explicit TentPatchRun(const TentPatchOptions& optionsIn)
      : options(optionsIn),
        setup(optionsIn.spaceDim, optionsIn.order, optionsIn.elementMode, optionsIn.facetTerms,
              optionsIn.treatInflowFacetAsInitial) {
    km = meshgen::makeKuhnMesh(options.spaceDim, options.cells, options.size, options.jitter,
                               options.seed);
    km.writeMeshFile("tentpatch.mesh");
    writeTentPhyFile(km, options.boundaryFlags, "tentpatch.phy");
    std::vector<double> scale;
    testing::internal::CaptureStdout();
    meshPtr = std::make_unique<qb::newMesh::SDGMesh>("tentpatch.mesh", "tentpatch.phy", "", "",
                                                     &link, scale);
    testing::internal::GetCapturedStdout();
  }
  ~TentPatchRun() { meshPtr.reset(); }
  TentPatchRun(const TentPatchRun&) = delete;
  TentPatchRun& operator=(const TentPatchRun&) = delete;

  qb::newMesh::SDGMesh& mesh() { return *meshPtr; }
  qb::PhyConfig& config() { return setup.config(); }

  // One step of the pitch loop (the earliest front vertex). Its console output is swallowed
  // unless a test failure was reported meanwhile.
  meshtest::StepResult pitch() {
    testing::internal::CaptureStdout();
    const meshtest::StepResult result = meshtest::pitchStep(*meshPtr, &link);
    releaseStdout();
    return result;
  }

  // Pitches front vertex `id` (a generator vertex id) out of queue order and accepts the tent
  // when the link does; the queue keeps its entry of the vertex.
  bool pitchVertex(std::int64_t id) {
    auto* v = static_cast<qb::newMesh::SDGVertex*>(meshPtr->cellsById.at(id).get());
    testing::internal::CaptureStdout();
    qb::newMesh::SDGPatch* tent = v->Pitch(&link, qb::newMesh::kNoFinalTime);
    const bool ok = link.SolvePatch(tent);
    if (ok)
      tent->AcceptQuiet(meshPtr.get(), &link);
    else
      tent->Reject(meshPtr.get());
    releaseStdout();
    return ok;
  }

  // The generator vertex nearest to p (spatial coordinates).
  std::int64_t vertexNear(std::array<double, 3> p) const {
    std::int64_t best = -1;
    double bestD = 1e300;
    for (const auto& v : km.vertices) {
      double d = 0.0;
      for (int a = 0; a < 3; ++a) d += (v.x[a] - p[a]) * (v.x[a] - p[a]);
      if (d < bestD) {
        bestD = d;
        best = v.id;
      }
    }
    return best;
  }

  TentPatchOptions options;
  PatchSetupRun setup;
  meshgen::KuhnMesh km;
  PatchSetupLink link;

private:
  // Ends a capture of standard output; what it caught is written out again when the test has
  // failed meanwhile (the failure reports are among it).
  static void releaseStdout() {
    const std::string caught = testing::internal::GetCapturedStdout();
    if (testing::Test::HasFailure()) std::fputs(caught.c_str(), stdout);
  }

  std::unique_ptr<qb::newMesh::SDGMesh> meshPtr;
};

}  // namespace qbtest
