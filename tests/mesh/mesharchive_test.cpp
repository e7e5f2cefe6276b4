#include "mesh/mesharchive.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/processstate.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "mesh/sdgpatch.h"
#include "meshfixtures.h"
#include "meshgen/kuhnmesh.h"
#include "meshtestsupport.h"
#include "pitchloop.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::newMesh;
using meshgen::makeKuhnMesh;
using meshtest::expectAllFreed;
using meshtest::invariantBreach;

namespace {

// Accepts a seeded share of the tents.
class ChanceLink : public meshtest::FakeLink {
 public:
  std::mt19937 rng{2024};
  bool SolvePatch(SDGPatch*) override {
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < 0.8;
  }
};

struct Pitched {
  std::int64_t vertex;
  double time;
  meshtest::StepResult result;
  bool operator==(const Pitched& o) const {
    return vertex == o.vertex && time == o.time && result == o.result;
  }
};

std::vector<Pitched> pitch(SDGMesh& m, PhysicsLink& link, int steps) {
  std::vector<Pitched> out;
  testing::internal::CaptureStdout();
  for (int i = 0; i < steps && !m.pitchQueue.empty(); ++i) {
    SDGVertex* v = m.pitchQueue.top().get();
    const std::int64_t id = v->id;
    const meshtest::StepResult r = meshtest::pitchStep(m, &link);
    out.push_back({id, v->time(), r});
  }
  testing::internal::GetCapturedStdout();
  return out;
}

std::vector<std::int64_t> queueOrder(const SDGMesh& m) {
  PitchQueue q = m.pitchQueue;
  std::vector<std::int64_t> ids;
  while (!q.empty()) {
    ids.push_back(q.top().get()->id);
    q.pop();
  }
  return ids;
}

// What the comparison of two meshes looks at: each front cell's kind, dimension, vertex ids and
// spacetime cell id, and each front vertex's position.
using CellSummary = std::tuple<int, bool, std::vector<std::int64_t>, std::int64_t>;
std::map<std::int64_t, CellSummary> frontSummary(const SDGMesh& m) {
  std::map<std::int64_t, CellSummary> out;
  for (const auto& e : m.cellsById) {
    const SDGCell* c = e.second.get();
    std::vector<std::int64_t> verts;
    for (const SDGCell* v : c->vertices) verts.push_back(v->id);
    out[e.first] = {c->dimension, c->isFrontCell, verts,
                    c->spacetimeCell ? c->spacetimeCell->id : -1};
  }
  return out;
}
std::map<std::int64_t, std::vector<double>> frontPositions(const SDGMesh& m) {
  std::map<std::int64_t, std::vector<double>> out;
  for (const VertexH& v : m.frontVertices) out[v.get()->id] = v.get()->position;
  return out;
}

// Every cell and patch id reachable from the front.
void largestIds(SDGMesh& m, std::int64_t& cell, std::int64_t& patch) {
  cell = patch = -1;
  for (SDGCell* c : meshtest::reachableCells(m)) {
    cell = std::max(cell, c->id);
    for (const SDGPatch* p : c->patches) patch = std::max(patch, p->id);
  }
}

struct TestCellData : AuxiliaryData {
  int notArchived = 99;
};
struct TestPatchData : PhyPatchData {};
struct UnregisteredCellData : AuxiliaryData {};

}  // namespace

TEST(MeshArchive, AMeshReadBackPitchesOnExactlyAsTheOriginal) {
  struct Case {
    int dim;
    std::array<int, 3> n;
    int before, after;
  };
  for (const Case& c : {Case{2, {{4, 4, 1}}, 80, 80}, Case{3, {{2, 2, 2}}, 60, 60}}) {
    SCOPED_TRACE(c.dim);
    resetProcessState();
    std::vector<Pitched> expected;
    std::map<std::int64_t, CellSummary> summary;
    std::map<std::int64_t, std::vector<double>> positions;
    std::vector<std::int64_t> order;
    std::mt19937 draws;
    {
      ChanceLink link;
      auto m = meshtest::buildMesh(makeKuhnMesh(c.dim, c.n, {{1, 1, 1}}, 0.08, 7), link);
      const std::vector<Pitched> first = pitch(*m, link, c.before);
      int accepted = 0;
      for (const Pitched& p : first) accepted += p.result == meshtest::StepResult::Accepted;
      ASSERT_GT(accepted, c.before / 2);
      ASSERT_LT(accepted, c.before);
      writeMeshArchive(*m, "mesh.archive");
      summary = frontSummary(*m);
      positions = frontPositions(*m);
      order = queueOrder(*m);
      draws = link.rng;
      expected = pitch(*m, link, c.after);
    }
    expectAllFreed("after the original");
    resetProcessState();

    {
      SDGMesh loaded;
      testing::internal::CaptureStdout();
      readMeshArchive(loaded, "mesh.archive");
      testing::internal::GetCapturedStdout();
      EXPECT_EQ("", invariantBreach(loaded));
      EXPECT_EQ(summary, frontSummary(loaded));
      EXPECT_EQ(positions, frontPositions(loaded));
      EXPECT_EQ(order, queueOrder(loaded));
      EXPECT_EQ(c.dim, loaded.spatialDimension);
      std::int64_t maxCell = 0, maxPatch = 0;
      largestIds(loaded, maxCell, maxPatch);
      EXPECT_GT(nextCellId(), maxCell);
      EXPECT_GT(nextPatchId(), maxPatch);
      const std::int64_t firstNew = nextCellId();

      ChanceLink link;
      link.rng = draws;
      EXPECT_EQ(expected, pitch(loaded, link, c.after));
      EXPECT_EQ("", invariantBreach(loaded));
      // Every cell made after reading has an id of its own.
      int made = 0;
      for (SDGCell* cell : meshtest::reachableCells(loaded)) {
        if (cell->creatingPatch && cell->creatingPatch->id > maxPatch) {
          EXPECT_GE(cell->id, firstNew);
          ++made;
        }
      }
      EXPECT_GT(made, 0);
    }
    expectAllFreed("after the loaded mesh");
  }
}

TEST(MeshArchive, PhysicsDataRoundTripAsTheirBasePart) {
  resetProcessState();
  registerArchivedPhysicsData<TestCellData>();
  registerArchivedPhysicsData<TestPatchData>();
  registerArchivedPhysicsData<TestCellData>();  // a second registration changes nothing
  std::int64_t derivedCell = -1, baseCell = -1, nullCell = -1, derivedPatch = -1, nullPatch = -1;
  std::int64_t refinedEdge = -1;
  std::vector<std::int64_t> supercellIds;
  {
    meshtest::FakeLink link;
    auto m = meshtest::buildMesh(makeKuhnMesh(2, {{2, 2, 1}}), link);
    pitch(*m, link, 6);
    std::vector<SDGCell*> cells = meshtest::reachableCells(*m);
    ASSERT_GE(cells.size(), 3u);
    auto* d = new TestCellData;
    d->value = 7;
    d->notArchived = 5;
    cells[0]->auxiliaryData.reset(d);
    derivedCell = cells[0]->id;
    cells[1]->auxiliaryData = std::make_unique<AuxiliaryData>();
    cells[1]->auxiliaryData->value = -3;
    baseCell = cells[1]->id;
    cells[2]->auxiliaryData.reset();
    nullCell = cells[2]->id;
    SDGPatch* withData = nullptr;
    SDGPatch* without = nullptr;
    for (SDGCell* c : cells)
      for (SDGPatch* p : c->patches) {
        if (!withData) {
          withData = p;
        } else if (p != withData && !without) {
          without = p;
        }
      }
    ASSERT_NE(nullptr, without);
    auto* pd = new TestPatchData;
    pd->value = 2.5;
    withData->SetPhyPatchData(pd);
    without->SetPhyPatchData(nullptr);
    derivedPatch = withData->id;
    nullPatch = without->id;
    // A front edge with two supercells (its two triangles).
    for (const auto& e : m->cellsById) {
      SDGCell* c = e.second.get();
      if (c->dimension != 1 || c->cofacets.size() != 2) continue;
      c->supercells = c->cofacets;
      for (SDGCell* t : c->cofacets) t->subcells.push_back(c);
      refinedEdge = c->id;
      supercellIds = {c->cofacets[0]->id, c->cofacets[1]->id};
      break;
    }
    ASSERT_GE(refinedEdge, 0);
    writeMeshArchive(*m, "data.archive");
  }
  resetProcessState();
  registerArchivedPhysicsData<TestCellData>();
  registerArchivedPhysicsData<TestPatchData>();
  {
    SDGMesh loaded;
    testing::internal::CaptureStdout();
    readMeshArchive(loaded, "data.archive");
    testing::internal::GetCapturedStdout();
    std::map<std::int64_t, SDGCell*> cells;
    std::map<std::int64_t, SDGPatch*> patches;
    for (SDGCell* c : meshtest::reachableCells(loaded)) {
      cells[c->id] = c;
      for (SDGPatch* p : c->patches) patches[p->id] = p;
    }
    ASSERT_EQ(1u, cells.count(derivedCell));
    const auto* d = dynamic_cast<const TestCellData*>(cells[derivedCell]->auxiliaryData.get());
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(7, d->value);
    EXPECT_EQ(99, d->notArchived);  // only the base part is kept
    const AuxiliaryData* b = cells.at(baseCell)->auxiliaryData.get();
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, dynamic_cast<const TestCellData*>(b));
    EXPECT_EQ(-3, b->value);
    EXPECT_EQ(nullptr, cells.at(nullCell)->auxiliaryData.get());
    ASSERT_EQ(1u, patches.count(derivedPatch));
    const auto* pd = dynamic_cast<const TestPatchData*>(patches[derivedPatch]->GetPhyPatchData());
    ASSERT_NE(nullptr, pd);
    EXPECT_EQ(2.5, pd->value);
    EXPECT_EQ(nullptr, patches.at(nullPatch)->GetPhyPatchData());

    // Each supercell lists the edge once among its subcells; the edge keeps its two supercells.
    const SDGCell* edge = cells.at(refinedEdge);
    ASSERT_EQ(2u, edge->supercells.size());
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(supercellIds[i], edge->supercells[i]->id);
      const CellList& subs = edge->supercells[i]->subcells;
      EXPECT_EQ(1, std::count(subs.begin(), subs.end(), edge));
    }
  }
  expectAllFreed("after the loaded mesh");
  clearArchivedDataTypes();
}

TEST(MeshArchive, ArchivesThatCannotBeUsedStopNamingTheFile) {
  resetProcessState();
  {
    meshtest::FakeLink link;
    auto m = meshtest::buildMesh(makeKuhnMesh(2, {{2, 2, 1}}), link);
    pitch(*m, link, 4);
    writeMeshArchive(*m, "whole.archive");
  }
  const std::string whole = qbtest::readFileOrEmpty("whole.archive");
  ASSERT_GT(whole.size(), 200u);
  qbtest::writeFile("truncated.archive", whole.substr(0, whole.size() / 2));
  qbtest::writeFile("malformed.archive", "22 serialization::archive 18 this is not a mesh\n");
  qbtest::writeFile("foreign.archive", "a mesh written by someone else\n");
  struct Case {
    const char* file;
    const char* problem;  // null: the file cannot be opened
  };
  const char* const broken = " is truncated or malformed: ";
  for (const Case& c : {Case{"truncated.archive", broken}, Case{"malformed.archive", broken},
                        Case{"foreign.archive", broken}, Case{"missing.archive", nullptr}}) {
    SCOPED_TRACE(c.file);
    const std::string message = c.problem ? std::string("the mesh archive ") + c.file + c.problem
                                          : std::string("cannot open the mesh archive ") + c.file;
    const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
    EXPECT_EXIT(
        {
          SDGMesh loaded;
          readMeshArchive(loaded, c.file);
        },
        testing::ExitedWithCode(2), testing::HasSubstr(" : " + message));
    const std::string after = qbtest::readFileOrEmpty("crash_report.txt");
    ASSERT_GT(after.size(), before.size());
    EXPECT_NE(std::string::npos, after.find(message, before.size()));
  }
}

TEST(MeshArchive, AnUnregisteredPhysicsTypeStopsTheWriter) {
  resetProcessState();
  meshtest::FakeLink link;
  auto m = meshtest::buildMesh(makeKuhnMesh(1, {{2, 1, 1}}), link);
  m->cellsById.begin()->second.get()->auxiliaryData = std::make_unique<UnregisteredCellData>();
  const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
  EXPECT_EXIT(writeMeshArchive(*m, "unregistered.archive"), testing::ExitedWithCode(2),
              testing::HasSubstr(" : cannot write the mesh archive unregistered.archive: "));
  const std::string after = qbtest::readFileOrEmpty("crash_report.txt");
  EXPECT_NE(std::string::npos,
            after.find("cannot write the mesh archive unregistered.archive", before.size()));
}

// The fuzzing seed of the archive is a valid input: the square of eight triangles it was written
// from (nine vertices, sixteen edges).
TEST(MeshArchive, FuzzSeedIsAValidInput) {
  qbtest::writeFile("seed.archive", qbtest::fuzzSeed("mesh", "seed-square-archive"));
  SDGMesh mesh;
  readMeshArchive(mesh, "seed.archive");
  EXPECT_EQ(2, mesh.spatialDimension);
  int byDimension[3] = {};
  for (const auto& e : mesh.cellsById)
    if (e.second.get()->isFrontCell && e.second.get()->dimension <= 2)
      ++byDimension[e.second.get()->dimension];
  EXPECT_EQ(9, byDimension[0]);
  EXPECT_EQ(16, byDimension[1]);
  EXPECT_EQ(8, byDimension[2]);
}

// What each cell holds of the patches it is in: the flags of its location, by (cell, patch) id.
using LocationFlags = std::map<std::pair<std::int64_t, std::int64_t>, std::string>;
LocationFlags locationFlags(SDGMesh& m) {
  LocationFlags out;
  for (SDGCell* c : meshtest::reachableCells(m)) {
    EXPECT_EQ(c->patches.size(), c->patchLocations.size()) << c->id;
    for (std::size_t i = 0; i < c->patches.size(); ++i) {
      const CellPatchLocation& l = c->patchLocations[i];
      out[{c->id, c->patches[i]->id}] = {char('0' + l.upwindElement), char('0' + l.inflow),
                                        char('0' + l.interiorElement), char('0' + l.outflow)};
      EXPECT_EQ(&l, c->GetPatchLocation(c->patches[i]));
    }
  }
  return out;
}

// An archive written before cells kept their lists and patch locations inside themselves reads
// into the same mesh and is written back as the same text.
TEST(MeshArchive, AnOlderArchiveIsWrittenBackAsTheSameText) {
  resetProcessState();
  const std::string seed = qbtest::fuzzSeed("mesh", "seed-square-archive");
  qbtest::writeFile("older.archive", seed);
  {
    SDGMesh mesh;
    testing::internal::CaptureStdout();
    readMeshArchive(mesh, "older.archive");
    testing::internal::GetCapturedStdout();
    writeMeshArchive(mesh, "again.archive");
  }
  EXPECT_EQ(seed, qbtest::readFileOrEmpty("again.archive"));
}

// After tents with rejects, every cell keeps the location flags of each patch it is in through a
// write and a read, and the mesh read back writes the same text again.
TEST(MeshArchive, LocationsInEveryPatchSurviveAWriteAndARead) {
  for (int dim : {2, 3}) {
    SCOPED_TRACE(dim);
    resetProcessState();
    LocationFlags flags;
    {
      ChanceLink link;
      auto m = meshtest::buildMesh(makeKuhnMesh(dim, {{3, 3, dim > 2 ? 2 : 1}}, {{1, 1, 1}}, 0.08, 5),
                                   link);
      pitch(*m, link, 30);
      flags = locationFlags(*m);
      writeMeshArchive(*m, "flags.archive");
    }
    // Tents hold cells in several of the flag combinations.
    std::set<std::string> kinds;
    for (const auto& f : flags) kinds.insert(f.second);
    EXPECT_GE(kinds.size(), 3u);
    resetProcessState();
    {
      SDGMesh loaded;
      testing::internal::CaptureStdout();
      readMeshArchive(loaded, "flags.archive");
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(flags, locationFlags(loaded));
      writeMeshArchive(loaded, "flags-again.archive");
    }
    EXPECT_EQ(qbtest::readFileOrEmpty("flags.archive"),
              qbtest::readFileOrEmpty("flags-again.archive"));
    expectAllFreed("after the loaded mesh");
  }
}

namespace {

// The square's archive with its whitespace-separated token at the given index replaced.
std::string seedWithToken(std::size_t index, const std::string& value) {
  std::string text = qbtest::fuzzSeed("mesh", "seed-square-archive");
  std::size_t at = 0;
  for (std::size_t k = 0;; ++k) {
    at = text.find_first_not_of(" \n", at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "the seed has no token " << index;
      return text;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    if (k == index) return text.replace(at, end - at, value);
    at = end;
  }
}

struct RefusedArchive {
  std::string text;
  const char* problem;
};

// Archives that the reader refuses, with the problem it names. The first inputs are fuzzing
// findings: unchecked, they read outside the library's tables, handed back objects of another
// type, freed foreign addresses or sized a list by the count.
std::vector<RefusedArchive> refusedArchives() {
  const auto regress = [](const char* name) { return qbtest::fuzzSeed("mesh", name); };
  return {
      {regress("regress-archive-free-of-unowned-address"),
       "object number 8 names an object of another kind"},
      {regress("regress-archive-list-count-sizes-the-list"),
       "a count of 11111111 entries beyond the end of the input"},
      {regress("regress-archive-object-id-read-in-serialization-library"),
       "class number -9 beyond the 20 classes known"},
      {regress("regress-archive-pointer-of-another-type-in-mesh-teardown"),
       "object number 11 names an object of another kind"},
      {regress("regress-archive-pointer-of-another-type-in-restore-links"),
       "object number 8 names an object of another kind"},
      // Token 0 is the length of the header's text; token 11 the class number of the first front
      // vertex (14 classes known by then, so 14 is a new class whose name follows); tokens 3 and 4
      // the mesh's tracking and version records; token 14 the first vertex's object number; token
      // 19 its id and 20 its dimension; token 27 the first entry of its location list; token 183
      // the object number of the second patch's flag (the first patch's flag is object 4).
      {seedWithToken(0, "99999"), "a text of 99999 characters beyond the end of the input"},
      {seedWithToken(11, "0"), "class number 0 is never read through a pointer"},
      {seedWithToken(11, "14"), "unknown class name \"0\""},
      {seedWithToken(11, "15"), "class number 15 beyond the 14 classes known"},
      {seedWithToken(3, "1"), "a tracking record that does not match its class"},
      {seedWithToken(4, "1"), "version 1 newer than its class"},
      {seedWithToken(14, "1"), "object number 1 beyond the 0 objects read"},
      {seedWithToken(183, "4"), "an object owned twice"},
      {seedWithToken(19, "9223372036854775807"), "cell id 9223372036854775807 out of range"},
      {seedWithToken(20, "-5"), "cell 0 of dimension -5"},
      {seedWithToken(20, "1"), "cell 0 of dimension 1 is of the wrong kind"},
      {seedWithToken(27, "1"), "a cell without its location in a patch"},
  };
}

}  // namespace

// Every number that the serialization library would act on unchecked (class and object numbers,
// tracking and version records, counts and text lengths), and what the loaded cells and patches
// must be for the links rebuilt after the read, stop the read through the fatal report naming the
// file.
TEST(MeshArchive, NumbersThatCannotHoldStopTheReadNamingTheFile) {
  for (const RefusedArchive& c : refusedArchives()) {
    SCOPED_TRACE(c.problem);
    qbtest::writeFile("checked.archive", c.text);
    const std::string message =
        std::string("the mesh archive checked.archive is truncated or malformed: ") + c.problem;
    const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
    EXPECT_EXIT(
        {
          resetProcessState();
          SDGMesh loaded;
          readMeshArchive(loaded, "checked.archive");
        },
        testing::ExitedWithCode(2), testing::HasSubstr(" : " + message));
    const std::string after = qbtest::readFileOrEmpty("crash_report.txt");
    ASSERT_GT(after.size(), before.size());
    EXPECT_NE(std::string::npos, after.find(message, before.size()));
  }
}

// A refused archive frees everything the read made (cells, patches, their locations, flags and
// data), also when the fatal report is caught rather than ending the process: afterwards no cell
// is live and the heap holds exactly what it held before the read. The last case breaks off
// halfway through the archive, in the list of a cell.
TEST(MeshArchive, ARefusedArchiveLeavesNothingBehind) {
  std::vector<RefusedArchive> cases = refusedArchives();
  const std::string seed = qbtest::fuzzSeed("mesh", "seed-square-archive");
  cases.push_back({seed.substr(0, seed.size() / 2), "a count of 2 entries beyond the end of the input"});
  const auto refuse = [](const std::string& text) {
    qbtest::writeFile("refused.archive", text);
    return qbtest::stopMessageOf([] {
      SDGMesh loaded;
      readMeshArchive(loaded, "refused.archive");
    });
  };
  // The first refusal sets up what the serialization library and the reader keep for the process.
  refuse(cases.front().text);
  for (const RefusedArchive& c : cases) {
    SCOPED_TRACE(c.problem);
    resetProcessState();
    const std::int64_t before = qbtest::liveBytes();
    bool named = false;
    {
      const std::string message = refuse(c.text);
      named = message.find(" is truncated or malformed: ") != std::string::npos &&
              message.find(c.problem) != std::string::npos;
    }
    EXPECT_EQ(before, qbtest::liveBytes());
    EXPECT_TRUE(named);
    expectAllFreed(c.problem);
  }
}
