// The physics cell on a hand-built triangle complex with a fake element behind the element link.
#include "physics/core/phycell.h"

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "functions/startupfiles.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/meshtestsupport.h"
#include "numerics/phyelementaccess.h"
#include "numerics/ptcoords.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;
using newMesh::SDGCell;

namespace {

// Answers the element queries with constants and null cells, so a test can put it behind an i2e
// link without building an element. Two members carry what the tests look at: speed is what a
// linked cell should report, and released collects the indices passed to releaseInteriorCell.
class FakeElement : public PhyElementAccess {
public:
  int numInteriorCells() const override { return 1; }
  int numFacetCells() const override { return 0; }
  PhyElementBaseInterior* interiorCell(int) const override { return nullptr; }
  CellH interiorCellGeom(int) const override { return CellH(); }
  PhyElementBaseFacet* facetCell(int) const override { return nullptr; }
  CellH facetCellGeom(int) const override { return CellH(); }
  PhyElementBaseInterior* facetInteriorCell(int) const override { return nullptr; }
  CellH facetInteriorCellGeom(int) const override { return CellH(); }
  int facetIndexBase(int) const override { return -1; }
  int feDBaseComputed() const override { return 1; }
  int getSpaceDim() const override { return 1; }
  int getDimension() const override { return 2; }
  void printInteriorCellIDs(std::ostream& out) const override { out << "1"; }
  double getMaxWaveSpeedOnFacet(const CellH&) override { return speed; }
  void releaseInteriorCell(int k) override { released.push_back(k); }
  BasisMode basisMode() const override { return cartM; }

  // Differs from the 1.25 of fakeDescriptorSpeed and from the fixed speeds in CellScalarTable, so
  // a result of 3.5 there must have come through the element link.
  double speed = 3.5;
  std::vector<int> released;
};

// SetUp clears this counter but not gLastDim and gLastPoints, which hold the most recent ask and
// mean something only after a test has triggered one.
int gDescriptorCalls = 0;
int gLastDim = -1;
CellVertexCoords gLastPoints;
// Copies its arguments so that a test can inspect them after the call. It also runs inside the
// allocation watch of DescriptorSpeedAskAllocatesNothing, so nothing added here may allocate.
double fakeDescriptorSpeed(const GPDescriptor&, int cellDim, const CellVertexCoords& points) {
  ++gDescriptorCalls;
  gLastDim = cellDim;
  gLastPoints = points;
  return 1.25;
}
// A negative speed reports that no element could be made: computeMaxWaveSpeed then returns false
// and stores the negligible speed, not the -1.
double failingDescriptorSpeed(const GPDescriptor&, int, const CellVertexCoords&) { return -1.0; }

// A file that cannot be opened gives an empty string. CellScalarTable relies on this for the rows
// that must not write ws.txt.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A 1+1-D triangle: vertices 1..3, edges 4..6, the triangle 7; each cell has a physics cell.
class PhyCellTest : public ::testing::Test {
protected:
  void SetUp() override {
    conf.coordMng.spaceDim = 1;
    registerPhysicsCore();
    setDescriptorWaveSpeed(&fakeDescriptorSpeed);
    gDescriptorCalls = 0;
    SDGCell* a = meshtest::vertex(1, 0, 0, 0, 0);
    SDGCell* b = meshtest::vertex(2, 1, 0, 0, 0);
    // The last argument is the time: this vertex reaches the descriptor function as (x, t) = (0,
    // 1). Vertices 1 and 2 both lie at time 0, so of the three edges only e2 has constant time.
    SDGCell* c = meshtest::vertex(3, 0, 0, 0, 1);
    SDGCell* e0 = meshtest::cell(4, {b, c});
    SDGCell* e1 = meshtest::cell(5, {a, c});
    SDGCell* e2 = meshtest::cell(6, {a, b});
    SDGCell* t = meshtest::cell(7, {e0, e1, e2});
    // The positions matter: edge() and tri() pick entries 5 and 6, which are e2 and the triangle,
    // and TearDown depends on faces standing before the cells built from them.
    cells = {a, b, c, e0, e1, e2, t};
    for (SDGCell* s : cells) CellH(s).SetAuxiliaryData(new PhyCell);
  }
  void TearDown() override {
    // Walking backwards deletes the triangle, then the edges, then the vertices, so no cell goes
    // while one built on it is still there.
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) delete *it;
    setDescriptorWaveSpeed(nullptr);
  }
  CellH edge() const { return CellH(cells[5]); }
  CellH tri() const { return CellH(cells[6]); }
  // Dereferences without a check, so it is meant for the fixture's own cells, which SetUp gives a
  // physics cell. Tests that may meet a cell without one call physicsCellOf and look for null.
  PhyCell& pc(const CellH& c) const { return *physicsCellOf(c); }

  PhyConfig conf;
  std::vector<SDGCell*> cells;
};

TEST_F(PhyCellTest, NewCellHasItsDefaults) {
  PhyCell cell;
  EXPECT_EQ(cell.maxWaveSpeed, -1.0);
  // The number is written out here, while later tests compare the same default with
  // CELLS_BOUNDARYTYPE_NOTSET. A changed constant therefore fails in this test.
  EXPECT_EQ(cell.indexFirstBoundaryFacet, -1073741825);
  EXPECT_EQ(cell.getCellType().ct, noneCellT);
  EXPECT_FALSE(cell.getCellType().ini);
  EXPECT_FALSE(cell.processed);
  EXPECT_FALSE(cell.insideElement);
  EXPECT_FALSE(cell.i2e.hasElement());
  EXPECT_EQ(cell.i2e.locInPatch, -1);
  EXPECT_TRUE(cell.gcb.isConstantJacobian);
  EXPECT_FALSE(cell.gcb.mustDELETEgeomPropPtr());
  EXPECT_TRUE(cell.error.isEmpty());
}

// A cell's physics data is found whether it is a plain physics cell or of a type derived from
// one; other auxiliary data, a cell without data and a null handle give none.
TEST_F(PhyCellTest, PhysicsCellOfFindsPhysicsCellsOfAnyDerivedTypeOnly) {
  struct DerivedCell : PhyCell {
    double extra = 7.0;
  };
  struct OtherData : newMesh::AuxiliaryData {};
  std::unique_ptr<SDGCell> derived(meshtest::vertex(11, 2, 0, 0, 0));
  std::unique_ptr<SDGCell> other(meshtest::vertex(12, 3, 0, 0, 0));
  std::unique_ptr<SDGCell> bare(meshtest::vertex(13, 4, 0, 0, 0));
  auto* d = new DerivedCell;
  CellH(derived.get()).SetAuxiliaryData(d);
  CellH(other.get()).SetAuxiliaryData(new OtherData);

  EXPECT_EQ(physicsCellOf(edge()), static_cast<PhyCell*>(CellH(cells[5]).GetAuxiliaryData()));
  EXPECT_NE(physicsCellOf(edge()), nullptr);
  EXPECT_EQ(physicsCellOf(CellH(derived.get())), static_cast<PhyCell*>(d));
  EXPECT_EQ(physicsCellOf(CellH(other.get())), nullptr);
  EXPECT_EQ(physicsCellOf(CellH(bare.get())), nullptr);
  EXPECT_EQ(physicsCellOf(CellH()), nullptr);
}

// The mesh frees physics cells behind the front while every tent makes new ones: a cell made in
// the storage of a gone one (with every member changed and a longer descriptor) starts as a new
// cell, and takes each descriptor exactly.
TEST_F(PhyCellTest, CellMadeAfterAGoneOneStartsAsNew) {
  const std::vector<std::vector<int>> descriptors = {{7}, {2, 17, 4}, {}, {-3, 1}};
  for (const std::vector<int>& flags : descriptors) {
    SCOPED_TRACE(testing::Message() << flags.size() << " flags");
    for (int round = 0; round < 2; ++round) {
      auto* gone = new PhyCell;
      // Five flags are more than any descriptor in the list has (the longest has three), so a
      // leftover tail of nines would show in the comparison of the whole vector below.
      gone->desc.setFlags({9, 9, 9, 9, 9});
      gone->boundaryFlags = {4, 5};
      gone->processed = gone->insideElement = true;
      gone->cellT = PhyCellType(inflowT, true);
      gone->i2e.locInPatch = 6;
      gone->indexFirstBoundaryFacet = 3;
      gone->maxWaveSpeed = 2.5;
      gone->error.physics_errorTerms.resize(1);
      delete gone;

      auto cell = std::make_unique<PhyCell>();
      EXPECT_TRUE(cell->desc.flags.empty());
      EXPECT_FALSE(cell->desc.isSet());
      EXPECT_TRUE(cell->boundaryFlags.empty());
      EXPECT_FALSE(cell->processed);
      EXPECT_FALSE(cell->insideElement);
      EXPECT_EQ(cell->getCellType().ct, noneCellT);
      EXPECT_FALSE(cell->getCellType().ini);
      EXPECT_EQ(cell->i2e.locInPatch, -1);
      EXPECT_FALSE(cell->i2e.hasElement());
      EXPECT_EQ(cell->indexFirstBoundaryFacet, CELLS_BOUNDARYTYPE_NOTSET);
      EXPECT_EQ(cell->maxWaveSpeed, -1.0);
      EXPECT_TRUE(cell->error.isEmpty());
      EXPECT_FALSE(cell->gcb.mustDELETEgeomPropPtr());
      GPDescriptor desc;
      // For the empty list the descriptor stays unset, and getFlag must then give 0.
      if (!flags.empty()) desc.setFlags(flags);
      cell->desc = desc;
      EXPECT_EQ(cell->desc.flags, flags);
      EXPECT_EQ(cell->desc.getFlag(), flags.empty() ? 0 : flags.front());
    }
  }
}

// A tent's worth of new physics cells with their descriptors allocates nothing once the cells of
// an earlier tent are gone; a cell of a derived type (another size) still works beside them, and
// the run reset frees what was kept.
TEST_F(PhyCellTest, NewCellsInTheStorageOfGoneOnesAllocateNothing) {
  GPDescriptor desc;
  desc.setFlags({3, 8});
  // One call makes 24 cells and destroys them all on return. The reserve keeps the list at a
  // single allocation, so whatever else a watch counts comes from the cells or their descriptors.
  const auto tent = [&desc] {
    std::vector<std::unique_ptr<PhyCell>> made;
    made.reserve(24);
    for (int i = 0; i < 24; ++i) {
      made.push_back(std::make_unique<PhyCell>());
      made.back()->desc = desc;
    }
    return made.back()->desc.getFlag();
  };
  // Runs before the watch starts, so that storage of gone cells exists to be used again; without
  // it the first watched tent would have to allocate its cells.
  ASSERT_EQ(tent(), 3);
  {
    const qbtest::AllocationWatch watch;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tent(), 3);
    // The list of the tent itself is the one allocation per tent.
    EXPECT_EQ(watch.count(), 5u);
  }

  // The eight extra doubles make this type larger than the blocks kept for plain cells. The last
  // of them is read back, and the tents made while it lives and after it is gone must still work.
  struct Bigger : PhyCell {
    double extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  };
  auto bigger = std::make_unique<Bigger>();
  bigger->desc = desc;
  EXPECT_EQ(bigger->extra[7], 8.0);
  EXPECT_EQ(tent(), 3);
  bigger.reset();
  EXPECT_EQ(tent(), 3);

  resetRunState();
  const qbtest::AllocationWatch afterReset;
  EXPECT_EQ(tent(), 3);
  // With nothing kept, a tent needs its list and a new block for each of the 24 cells, which is at
  // least 25 allocations.
  EXPECT_GT(afterReset.count(), 24u);
}

// The rows show how the speed is chosen. A positive fixed speed wins and writes no line. Otherwise
// a linked element gives its 3.5, even with flag 1. Without a link, a positive flag asks the
// descriptor function, a negative flag gives the fixed speed with its sign turned (-2 becomes 2),
// and flag 0 gives the negligible speed.
TEST_F(PhyCellTest, CellScalarTable) {
  struct Case {
    double fixed;
    int flag;
    bool linked;
    double expected;
    bool line;
  };
  const double tiny = 2.2250738585072014e-305;
  const Case cases[] = {
      {4.0, 1, true, 4.0, false},  {4.0, -1, false, 4.0, false}, {4.0, 0, false, 4.0, false},
      {-2.0, 1, false, 1.25, true}, {-2.0, -1, false, 2.0, true}, {-2.0, 0, false, tiny, true},
      {0.0, 1, true, 3.5, true},   {0.0, 0, true, 3.5, true},    {0.0, -1, false, -0.0, true},
  };
  FakeElement element;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.fixed) + " " + std::to_string(k.flag) + " " +
                 std::to_string(k.linked));
    conf.waveSpeed = k.fixed;
    // The file is closed before its removal so that each row starts a new one, and closed again
    // after the ask so that the line is on disk before it is read.
    closeStartupFile(StartupFile::WaveSpeed);
    std::remove("ws.txt");
    gDescriptorCalls = 0;
    PhyCell& e = pc(edge());
    // Back to the unset value of a new cell; otherwise the speed cached by an earlier row could
    // answer for this one.
    e.maxWaveSpeed = -1.0;
    e.desc.setFlag(k.flag);
    // A facet link of the triangle (released by no destructor).
    pc(tri()).i2e.elementInterior = false;
    // The link sits on the triangle while the speed is asked of its edge, so getCellScalar has to
    // go from the facet to the cell it bounds to find the element.
    pc(tri()).i2e.peb = k.linked ? &element : nullptr;
    EXPECT_EQ(e.getCellScalar(edge()), k.expected);
    const bool viaDescriptor = k.fixed <= 0.0 && k.flag > 0 && !k.linked;
    // The cached speed is computed once per cell.
    if (viaDescriptor) {
      EXPECT_EQ(e.getCellScalar(edge()), k.expected);
      EXPECT_EQ(gDescriptorCalls, 1);
    } else {
      EXPECT_EQ(gDescriptorCalls, 0);
    }
    closeStartupFile(StartupFile::WaveSpeed);
    std::ostringstream line;
    // The text checks what the number comparison cannot: -0.0 equals 0.0, but the last row must be
    // written as "-0".
    line << "desc\t" << k.flag << "\t" << k.expected << "\n";
    const std::string text = readFile("ws.txt");
    if (k.line)
      EXPECT_EQ(text.substr(0, line.str().size()), line.str());
    else
      EXPECT_EQ(text, "");
  }
  // The element is a local that dies before TearDown deletes the triangle, so no link to it may
  // remain.
  pc(tri()).i2e.reset();
}

TEST_F(PhyCellTest, MaxWaveSpeedFromDescriptorElement) {
  conf.waveSpeed = 0.0;
  PhyCell& t = pc(tri());
  t.desc.setFlag(2);
  EXPECT_TRUE(t.computeMaxWaveSpeed(tri()));
  EXPECT_EQ(t.maxWaveSpeed, 1.25);
  EXPECT_EQ(gLastDim, 2);
  // The triangle's vertices in its vertex order, as (x, t) in one space dimension.
  ASSERT_EQ(gLastPoints.numPoints, 3);
  ASSERT_EQ(gLastPoints.numCrds, 2);
  // Keyed by vertex id, because the triangle's vertex order is decided by the mesh and need not be
  // 1, 2, 3.
  const std::map<std::int64_t, std::vector<double>> byId = {
      {1, {0.0, 0.0}}, {2, {1.0, 0.0}}, {3, {0.0, 1.0}}};
  for (int v = 0; v < 3; ++v)
    EXPECT_EQ(std::vector<double>(gLastPoints.crd[v], gLastPoints.crd[v] + 2),
              byId.at(tri().GetVertex(v).GetID()))
        << v;
  // An element that cannot be made leaves the negligible speed.
  setDescriptorWaveSpeed(&failingDescriptorSpeed);
  EXPECT_FALSE(t.computeMaxWaveSpeed(tri()));
  EXPECT_EQ(t.maxWaveSpeed, 2.2250738585072014e-305);
  // A positive fixed speed needs no element.
  conf.waveSpeed = 6.0;
  // The failing function is still registered, so success here shows that the fixed speed is taken
  // without asking it.
  EXPECT_TRUE(t.computeMaxWaveSpeed(tri()));
  EXPECT_EQ(t.maxWaveSpeed, 6.0);
}

// The ask of a descriptor's speed hands the vertex coordinates over on fixed storage: with a
// registration that allocates nothing, the whole ask allocates nothing.
TEST_F(PhyCellTest, DescriptorSpeedAskAllocatesNothing) {
  conf.waveSpeed = 0.0;
  PhyCell& t = pc(tri());
  t.desc.setFlag(2);
  ASSERT_TRUE(t.computeMaxWaveSpeed(tri()));
  const qbtest::AllocationWatch watch;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(t.computeMaxWaveSpeed(tri()));
  EXPECT_EQ(watch.count(), 0u);
  // One ask before the watch and 20 inside it: computeMaxWaveSpeed asks again on each call, so the
  // zero allocations above belong to real asks and not to a cached speed.
  EXPECT_EQ(gDescriptorCalls, 21);
}

// copyTo passes the errors on only when hp-adaptivity, element errors and the new-front location
// all hold, while the descriptor is copied in every row. copyToNewCells does not look at the
// front: the second row copies no errors but still makes a new physics cell.
TEST_F(PhyCellTest, CopyOperationsTable) {
  struct Case {
    bool hp;
    bool errors;
    bool newFront;
    bool copied;
  };
  const Case cases[] = {{true, true, true, true},   {true, true, false, false},
                        {false, true, true, false}, {true, false, true, false}};
  PhyCell source;
  source.desc.setFlag(5);
  source.error.physics_errorTerms.resize(2);
  source.error.adaptivtyFlag = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.hp) + std::to_string(k.errors) + std::to_string(k.newFront));
    conf.hp_adaptive = k.hp;
    conf.computesElementErrors = k.errors;
    SDGCell* src = meshtest::cell(20, {cells[0], cells[1]});
    // The current location is the last one kept; no patch is needed for it.
    src->patchLocations.emplace_back(false, false, false, k.newFront);
    SDGCell* target = meshtest::cell(21, {cells[0], cells[2]});
    source.copyTo(CellH(target), CellH(src));
    PhyCell* copy = physicsCellOf(CellH(target));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->desc.getFlag(), 5);
    EXPECT_EQ(copy->error.physics_errorTerms.size(), k.copied ? 2u : 0u);
    if (k.copied) {
      EXPECT_EQ(copy->error.adaptivtyFlag, 1);
    }

    SDGCell* fresh = meshtest::cell(22, {cells[1], cells[2]});
    source.copyToNewCells(CellH(src), {CellH(fresh), CellH(cells[0])}, true);
    const bool made = k.hp && k.errors;
    PhyCell* n = physicsCellOf(CellH(fresh));
    EXPECT_EQ(n != nullptr, made);
    if (made) {
      EXPECT_EQ(n->desc.getFlag(), 5);
      EXPECT_EQ(n->error.physics_errorTerms.size(), 2u);
      // The error terms are handed on, but the verdict is not: the source has flag 1 and the new
      // cell starts at 0.
      EXPECT_EQ(n->error.adaptivtyFlag, 0);
      // A lower-dimensional cell in the list is left alone; an occupied one stops.
      EXPECT_EQ(physicsCellOf(CellH(cells[0]))->desc.getFlag(), 0);
      QB_EXPECT_FATAL(source.copyToNewCells(CellH(src), {CellH(target)}, true),
                      "Auxiliary data cannot be set-n");
    }
    delete fresh;
    delete target;
    src->patchLocations.clear();
    delete src;
  }
}

TEST_F(PhyCellTest, ResetForPatchKeepsLinkIds) {
  FakeElement element;
  PhyCell& t = pc(tri());
  t.processed = true;
  t.insideElement = true;
  t.cellT = PhyCellType(inflowT, true);
  t.i2e.locInPatch = 3;
  t.i2e.locInElement = 2;
  t.i2e.elementInterior = false;
  t.i2e.peb = &element;
  t.i2e.geomCell = tri();
  // Each field checked below was moved off its default first, so a field the reset forgot would
  // show. The geometric cell of the link is the one value that must survive.
  t.resetForPatch();
  EXPECT_FALSE(t.processed);
  EXPECT_FALSE(t.insideElement);
  EXPECT_EQ(t.cellT.ct, noneCellT);
  EXPECT_FALSE(t.cellT.ini);
  EXPECT_EQ(t.i2e.locInPatch, -1);
  EXPECT_EQ(t.i2e.locInElement, -1);
  EXPECT_TRUE(t.i2e.elementInterior);
  EXPECT_FALSE(t.i2e.hasElement());
  EXPECT_EQ(t.i2e.geomCell, tri());
}

TEST_F(PhyCellTest, DestructionReleasesInteriorRecordOnly) {
  FakeElement element;
  auto* interior = new PhyCell;
  // The 4 is the index that must come back through releaseInteriorCell. The facet record below
  // uses 1, so a wrong release could be told from the right one.
  interior->i2e.update(-1, 4, true, nullptr);
  interior->i2e.peb = &element;
  auto* facet = new PhyCell;
  facet->i2e.locInElement = 1;
  facet->i2e.elementInterior = false;
  facet->i2e.peb = &element;
  delete facet;
  delete interior;
  ASSERT_EQ(element.released.size(), 1u);
  EXPECT_EQ(element.released[0], 4);
}

TEST_F(PhyCellTest, GeomPropOfNonConstantJacobianCellStops) {
  PhyCell& t = pc(tri());
  t.gcb.ch = tri();
  t.gcb.isConstantJacobian = false;
  const std::string message = qbtest::stopMessageOf([&] { t.getGeomProp(); });
  EXPECT_NE(message.find("Invalid call for non-constant and unset geom property, thi\n"),
            std::string::npos);
}

}  // namespace
