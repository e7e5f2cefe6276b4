#include "mesh/sdgpatch.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "mesh/cellpatchlocation.h"
#include "meshtestsupport.h"
#include "support/testsupport.h"
#include "support/stateitems.h"

using namespace qb;
using namespace qb::newMesh;
using namespace meshtest;

namespace {

std::unique_ptr<CellPatchLocation> at(bool f0, bool f1, bool f2, bool f3) {
  return std::make_unique<CellPatchLocation>(f0, f1, f2, f3);
}

std::vector<std::int64_t> ids(const std::vector<SDGCell*>& cells) {
  std::vector<std::int64_t> out;
  for (const SDGCell* c : cells) out.push_back(c->id);
  return out;
}

TEST(SDGPatchTest, LocationFlagsChooseTheLists) {
  struct Case {
    bool f[4];
    bool interior, inflowOnly, inflowOutflow;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, false, false, false}, {{1, 0, 0, 0}, false, false, false},
      {{0, 0, 0, 1}, false, false, false}, {{0, 0, 1, 0}, true, false, false},
      {{0, 1, 0, 0}, false, true, false},  {{0, 1, 0, 1}, false, false, true},
      {{0, 1, 1, 0}, true, true, false},   {{1, 1, 1, 1}, true, false, true},
  };
  for (const Case& c : cases) {
    SDGVertex* v = vertex(0, 0, 0, 0, 0, false);
    {
      SDGPatch p(1);
      p.AddCell(v, at(c.f[0], c.f[1], c.f[2], c.f[3]));
      EXPECT_EQ(1u, p.cells.size());
      EXPECT_EQ(c.interior, p.interiorCells.size() == 1);
      EXPECT_EQ(c.inflowOnly, p.inflowOnlyCells.size() == 1);
      EXPECT_EQ(c.inflowOutflow, p.inflowOutflowCells.size() == 1);
      ASSERT_EQ(1u, v->patchLocations.size());
      EXPECT_EQ(c.f[2], v->GetPatchLocation(&p)->GetFlag2());
      EXPECT_EQ(c.f[3], v->GetCurrentPatchLocation()->GetFlag3());
    }
    // The patch has gone: the vertex (spacetime, not finalised) stays, without it.
    EXPECT_TRUE(v->patches.empty());
    EXPECT_TRUE(v->patchLocations.empty());
    delete v;
  }
}

// Cells leaving in any order, from two patches that file them at different places, leave every
// list of both patches holding exactly the cells that remain, also after a patch's cell list has
// been reordered behind the cells' backs.
TEST(SDGPatchTest, DepartingCellsLeaveEveryListOfEveryPatch) {
  for (const bool reorder : {false, true}) {
    constexpr int kCells = 40;
    std::vector<SDGVertex*> v;
    SDGPatch p(1), q(2);
    for (int i = 0; i < kCells; ++i) {
      v.push_back(vertex(i, i, 0, 0, 0, false));
      p.AddCell(v[i], at(i % 2, i % 3 != 0, i % 5 == 0, i % 4 == 0));
    }
    // The second patch files them backwards, with other flags; one cell stays out of it.
    for (int i = kCells - 1; i > 0; --i) q.AddCell(v[i], at(0, i % 2 == 0, i % 3 == 0, i % 2 == 0));
    if (reorder) std::reverse(p.cells.begin(), p.cells.end());

    auto expected = [&](const SDGPatch& patch, int which, const std::vector<bool>& alive) {
      std::vector<std::int64_t> all, interior, inflowOnly, inflowOutflow;
      for (int i = 0; i < kCells; ++i) {
        if (!alive[i] || (which == 1 && i == 0)) continue;
        const bool f1 = which == 0 ? i % 3 != 0 : i % 2 == 0;
        const bool f2 = which == 0 ? i % 5 == 0 : i % 3 == 0;
        const bool f3 = which == 0 ? i % 4 == 0 : i % 2 == 0;
        all.push_back(i);
        if (f2) interior.push_back(i);
        if (f1 && !f3) inflowOnly.push_back(i);
        if (f1 && f3) inflowOutflow.push_back(i);
      }
      auto sorted = [](std::vector<std::int64_t> x) {
        std::sort(x.begin(), x.end());
        return x;
      };
      EXPECT_EQ(all, sorted(ids(patch.cells)));
      EXPECT_EQ(interior, sorted(ids(patch.interiorCells)));
      EXPECT_EQ(inflowOnly, sorted(ids(patch.inflowOnlyCells)));
      EXPECT_EQ(inflowOutflow, sorted(ids(patch.inflowOutflowCells)));
    };

    std::vector<int> order(kCells);
    for (int i = 0; i < kCells; ++i) order[i] = (i * 17) % kCells;  // 17 is prime to 40
    std::vector<bool> alive(kCells, true);
    // Both patches keep at least one cell, so neither frees itself.
    for (int k = 0; k + 2 < kCells; ++k) {
      const int i = order[k];
      delete v[i];
      alive[i] = false;
      expected(p, 0, alive);
      expected(q, 1, alive);
    }
    for (int k = kCells - 2; k < kCells; ++k) {
      p.ForgetCell(v[order[k]], nullptr);
      q.ForgetCell(v[order[k]], nullptr);
    }
    EXPECT_TRUE(p.cells.empty() && p.interiorCells.empty() && p.inflowOnlyCells.empty() &&
                p.inflowOutflowCells.empty());
    for (int k = kCells - 2; k < kCells; ++k) {
      SDGVertex* last = v[order[k]];
      last->patches.clear();
      last->patchLocations.clear();
      delete last;
    }
  }
}

TEST(SDGPatchTest, DuplicateFinalisedAndSuppressedAdds) {
  SDGVertex* a = vertex(0, 0, 0, 0, 0, false);
  SDGVertex* b = vertex(1, 1, 0, 0, 0, false);
  SDGVertex* twinOfA = vertex(0, 5, 0, 0, 0, false);
  SDGVertex* c = vertex(2, 2, 0, 0, 0, false);
  b->obsolete = true;
  b->cofacets.push_back(a);  // keeps the finalised b from going with the patch
  {
    SDGPatch p(1);
    p.AddCell(a, at(0, 0, 1, 0));
    p.AddCell(twinOfA, at(0, 1, 0, 0));  // same id: ignored, its location dropped
    p.AddCell(b, at(0, 0, 0, 1));
    p.AddCell(nullptr, at(0, 0, 0, 1));
    p.AddCell(c, at(0, 0, 1, 0), true);
    EXPECT_EQ((std::vector<std::int64_t>{0, 1, 2}), ids(p.cells));
    EXPECT_EQ(2, p.activeCellCount);  // a and c; b was finalised
    EXPECT_EQ(2u, p.interiorCells.size());
    EXPECT_TRUE(p.inflowOnlyCells.empty());
    EXPECT_TRUE(twinOfA->patches.empty());
    EXPECT_TRUE(c->patches.empty());  // back link suppressed
    EXPECT_EQ(1u, a->patches.size());
    std::vector<SDGCell*> copy;
    p.GetCells(copy);
    EXPECT_EQ(p.cells, copy);
    c->patches.push_back(&p);  // let the patch's end find it
    c->patchLocations.push_back(CellPatchLocation());
  }
  b->cofacets.clear();
  for (SDGCell* x : std::vector<SDGCell*>{a, b, twinOfA, c}) delete x;
}

// A complete patch drops its id index; the duplicate test then reads the cell list and still
// answers as before, for linked cells, cells filed without a back link, and twins by id.
TEST(SDGPatchTest, DuplicateTestAnswersTheSameAfterTheIdIndexIsDropped) {
  SDGVertex* a = vertex(0, 0, 0, 0, 0, false);
  SDGVertex* c = vertex(2, 2, 0, 0, 0, false);
  SDGVertex* twinOfA = vertex(0, 5, 0, 0, 0, false);
  SDGVertex* d = vertex(3, 3, 0, 0, 0, false);
  {
    SDGPatch p(1);
    p.AddCell(a, at(0, 0, 1, 0));
    p.AddCell(c, at(0, 0, 1, 0), true);
    for (bool dropped : {false, true}) {
      if (dropped) p.DropCellIndex();
      EXPECT_TRUE(p.Holds(a)) << dropped;
      EXPECT_TRUE(p.Holds(c)) << dropped;  // filed without a back link
      EXPECT_TRUE(p.Holds(twinOfA)) << dropped;
      EXPECT_FALSE(p.Holds(d)) << dropped;
    }
    p.AddCell(c, at(0, 0, 0, 1));
    p.AddCell(twinOfA, at(0, 1, 0, 0));
    p.AddCell(d, at(0, 0, 0, 1));
    EXPECT_EQ((std::vector<std::int64_t>{0, 2, 3}), ids(p.cells));
    EXPECT_TRUE(p.Holds(d));
    EXPECT_EQ(2u, p.interiorCells.size());  // a and c, filed once each
    c->patches.push_back(&p);  // let the patch's end find it
    c->patchLocations.push_back(CellPatchLocation());
  }
  for (SDGCell* x : std::vector<SDGCell*>{a, c, twinOfA, d}) delete x;
}

TEST(SDGPatchTest, DiscardKeepingEveryIdFinalisesNothing) {
  SDGVertex* a = vertex(0, 0, 0, 0, 0, false);
  SDGVertex* b = vertex(1, 1, 0, 0, 0, false);
  SDGCell* e = cell(2, {a, b}, false);
  auto* p = new SDGPatch(1);
  p->AddCell(e, at(0, 0, 1, 0));
  p->AddCell(a, at(0, 0, 0, 1));
  p->DiscardCells({0, 2});
  EXPECT_EQ(0, cellCounters().finalised);
  EXPECT_TRUE(e->patches.empty());
  EXPECT_TRUE(a->patches.empty());
  // Kept as well: an upwind cell and the current spacetime cell of a front cell.
  p = new SDGPatch(1);
  p->AddCell(e, at(1, 0, 0, 0));
  p->AddCell(a, at(0, 0, 0, 1));
  a->isCurrentSpacetimeCell = true;
  p->AddCell(b, at(0, 0, 0, 1));
  b->cofacets.push_back(a);  // b has a cofacet: finalised and kept
  p->DiscardCells({});
  EXPECT_EQ(1, cellCounters().finalised);
  EXPECT_TRUE(b->obsolete);
  EXPECT_FALSE(a->obsolete);
  EXPECT_FALSE(e->obsolete);
  // Freeing e takes its last cofacet from the finalised b, which goes with it.
  removeCellFromList(b->cofacets, a);
  delete e;
  EXPECT_EQ(2, cellCounters().destroyed);
  delete a;
}

TEST(SDGPatchTest, PatchEndFreesFinalisedCellsButNotTheFacetsItStillHolds) {
  SDGVertex* a = vertex(0, 0, 0, 0, 0, false);
  SDGVertex* b = vertex(1, 1, 0, 0, 0, false);
  SDGCell* e = cell(2, {a, b}, false);
  auto* p = new SDGPatch(1);
  p->AddCell(e, at(0, 0, 1, 0));
  p->AddCell(a, at(0, 0, 0, 1));
  a->obsolete = e->obsolete = true;  // finalised, held only by the patch
  delete p;
  // e went with the patch; a, finalised, went after it (the patch let go of it by then); b stays.
  EXPECT_EQ(2, cellCounters().destroyed);
  EXPECT_TRUE(b->cofacets.empty());
  delete b;
}

TEST(SDGPatchTest, InitialPatchesAreNumberedFiledAndMisused) {
  resetPatchIdCounter();
  SDGVertex* f0 = vertex(0, 0);
  SDGVertex* f1 = vertex(1, 1);
  SDGVertex* s0 = vertex(2, 0, 0, 0, 0, false);
  SDGVertex* s1 = vertex(3, 1, 0, 0, 0, false);
  f0->spacetimeCell = s0;
  f1->spacetimeCell = s1;
  s0->frontCell = f0;
  s1->frontCell = f1;
  SDGCell* below = vertex(4, 1, 0, 0, -1, false);
  s1->SetPredecessors({below});
  f0->InsertIntoFront({}, true, false);
  f1->InsertIntoFront({}, true, false);
  EXPECT_EQ(2, nextPatchId());
  EXPECT_EQ(2, patchFlagCount());
  ASSERT_EQ(1u, s0->patches.size());
  SDGPatch* p0 = s0->patches[0];
  SDGPatch* p1 = s1->patches[0];
  EXPECT_EQ(0, p0->GetID());
  EXPECT_EQ(1, p1->GetID());
  EXPECT_EQ(8, p0->flag->value);
  EXPECT_TRUE(f0->patches.empty());  // the front cell is not the outflow cell
  EXPECT_TRUE(s0->GetPatchLocation(p0)->GetFlag3());
  EXPECT_EQ((std::vector<std::int64_t>{3, 4}), ids(p1->cells));
  EXPECT_TRUE(below->GetPatchLocation(p1)->GetFlag2());
  EXPECT_EQ(2, p1->activeCellCount);
  EXPECT_EQ(nullptr, p1->GetPhyPatchData());
  // The front vertex lists itself among its containing front cells.
  EXPECT_EQ(std::vector<SDGCell*>{f0}, f0->containingFrontCells);

  std::ostringstream sink;
  FakeLink link;
  SDGVertex* bottom = nullptr;
  SDGVertex* top = nullptr;
  testing::internal::CaptureStdout();
  p0->AcceptQuiet(nullptr, &link);
  EXPECT_FALSE(p0->GetPitchedVertices(bottom, top));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  p0->Reject(nullptr);
  p0->Accept(nullptr, sink, true, true, &link);
  p0->Cleanup(nullptr);
  // The first of the kind names the patch; the later ones are the text alone.
  const std::string line = "Attempt to reject/cleanup initial patch\n";
  EXPECT_EQ("Attempt to reject/cleanup initial patch (patch " + std::to_string(p0->GetID()) +
                ")\n" + line + line,
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("", sink.str());
  EXPECT_EQ(1u, s0->patches.size());
  // The patch goes when its one cell is finalised and freed.
  s0->frontCell = nullptr;
  f0->spacetimeCell = nullptr;
  bool gone = false;
  struct Watch : PhyPatchData {
    explicit Watch(bool* g) : g(g) {}
    ~Watch() override { *g = true; }
    bool* g;
  };
  p0->SetPhyPatchData(new Watch(&gone));
  s0->MakeObsolete();
  EXPECT_TRUE(gone);
  EXPECT_EQ(1, cellCounters().destroyed);
  delete p1;
  f1->spacetimeCell = nullptr;
  for (SDGCell* x : std::vector<SDGCell*>{s1, below, f0, f1}) delete x;
}

// A list without storage takes the kept list of least room that holds what it asks for, else the
// roomiest one, grown; a list with entries keeps them; a kind's lists serve that kind only.
TEST(SDGPatchTest, SpareListsServeTheirKindBySize) {
  releaseSpareLists();
  int dummy[3] = {};
  SDGCell* const a = reinterpret_cast<SDGCell*>(&dummy[0]);
  SDGCell* const b = reinterpret_cast<SDGCell*>(&dummy[1]);
  std::vector<SDGCell**> storage;  // the storage of each list given, in order
  for (std::size_t room : {4u, 64u, 16u}) {
    std::vector<SDGCell*> list;
    list.reserve(room);
    list.push_back(a);
    storage.push_back(list.data());
    giveSpareList(SpareListKind::Interior, list);
    EXPECT_EQ(0u, list.capacity()) << "a given list keeps no storage";
  }
  EXPECT_EQ(3u, spareListCount());

  std::vector<SDGCell*> other;
  takeSpareList(SpareListKind::Link, other, 10);
  EXPECT_EQ(3u, spareListCount()) << "another kind's lists stay";
  EXPECT_GE(other.capacity(), 10u);

  // Taking 100 takes the list of 64 and grows it, so that the list of 4 is left for the last ask.
  struct Case {
    std::size_t asked;
    std::size_t givenIndex;  // which list given above serves it
    bool sameStorage;        // false: it was grown
  };
  const Case cases[] = {{10, 2, true}, {100, 1, false}, {1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::vector<SDGCell*> list;
    takeSpareList(SpareListKind::Interior, list, c.asked);
    EXPECT_TRUE(list.empty());
    EXPECT_GE(list.capacity(), c.asked);
    if (c.sameStorage) {
      EXPECT_EQ(storage[c.givenIndex], list.data());
    }
  }
  EXPECT_EQ(0u, spareListCount());

  std::vector<SDGCell*> full = {a, b};
  std::vector<SDGCell*> spare;
  spare.reserve(32);
  giveSpareList(SpareListKind::Cells, spare);
  takeSpareList(SpareListKind::Cells, full, 3);
  EXPECT_EQ((std::vector<SDGCell*>{a, b}), full) << "a list with entries keeps them";
  EXPECT_EQ(1u, spareListCount()) << "and takes no kept list";
  releaseSpareLists();
  EXPECT_EQ(0u, spareListCount());
}

TEST(SDGPatchTest, ResetPatchIdCounter) {
  nextPatchId() = 17;
  PatchFlag flag(3);
  EXPECT_GT(patchFlagCount(), 0);
  resetPatchIdCounter();
  EXPECT_EQ(0, nextPatchId());
  EXPECT_EQ(0, patchFlagCount());
}

// ---- patch records ----

void putBytes(std::string& s, const void* p, std::size_t n) {
  s.append(static_cast<const char*>(p), n);
}
void put64(std::string& s, std::int64_t v) { putBytes(s, &v, 8); }
void put32(std::string& s, std::int32_t v) { putBytes(s, &v, 4); }
void putD(std::string& s, double v) { putBytes(s, &v, 8); }
void put8(std::string& s, std::uint8_t v) { putBytes(s, &v, 1); }

struct SmallPatch {
  SDGVertex* a = vertex(10, 0.5, 1, 2, 3, false);
  SDGVertex* b = vertex(11, 4, 5, 6, 7.25, false);
  SDGCell* e = cell(12, {a, b}, false);
  SDGPatch creator{1};
  SDGPatch patch{1};
  SmallPatch() {
    creator.id = 3;
    patch.id = 7;
    b->SetPredecessors({a, nullptr});
    b->creatingPatch = &creator;
    e->exterior = true;
    patch.AddCell(e, at(0, 0, 1, 0));
    patch.AddCell(a, at(1, 0, 0, 0));
    patch.AddCell(b, at(0, 1, 0, 1));
  }
  ~SmallPatch() {
    patch.cells.clear();
    for (SDGCell* x : std::vector<SDGCell*>{e, a, b}) {
      x->patches.clear();
      x->patchLocations.clear();
      x->creatingPatch = nullptr;
      delete x;
    }
  }
};

TEST(SDGPatchTest, BinaryRecordFieldByField) {
  SmallPatch s;
  FakeLink link;
  std::ostringstream out(std::ios::binary);
  s.patch.WriteBinary(&link, out);
  std::string expected;
  put64(expected, 7);
  put32(expected, 3);
  // One vertex entry: flags, id, creating patch, predecessors, 0, 4 coordinates, exterior.
  auto vertexEntry = [&](std::initializer_list<std::uint8_t> flags, std::int64_t id,
                         std::int64_t creator, std::initializer_list<std::int64_t> preds,
                         std::initializer_list<double> position) {
    for (std::uint8_t f : flags) put8(expected, f);
    put64(expected, id);
    put64(expected, creator);
    put32(expected, static_cast<std::int32_t>(preds.size()));
    for (std::int64_t p : preds) put64(expected, p);
    put32(expected, 0);
    put32(expected, 4);
    for (double x : position) putD(expected, x);
    put8(expected, 0);
  };
  vertexEntry({1, 0, 0, 0}, 10, -1, {}, {0.5, 1.0, 2.0, 3.0});
  EXPECT_EQ(8u + 4u + 65u, expected.size());
  // Created by patch 3, with the predecessors a and an empty entry.
  vertexEntry({0, 1, 0, 1}, 11, 3, {10, -1}, {4.0, 5.0, 6.0, 7.25});
  // The edge: dimension and facet ids.
  for (std::uint8_t f : {0, 0, 1, 0}) put8(expected, f);
  put64(expected, 12);
  put64(expected, -1);
  put32(expected, 0);
  put32(expected, 1);
  put64(expected, 10);
  put64(expected, 11);
  put8(expected, 1);
  expected += "BINPHYS7";
  EXPECT_EQ(expected, out.str());
  EXPECT_EQ(1, link.writeCalls);
}

TEST(SDGPatchTest, TextRecordLineByLine) {
  SmallPatch s;
  FakeLink link;
  std::ostringstream out;
  s.patch.WriteText(&link, out);
  std::istringstream lines(out.str());
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(8u, got.size());
  got[5] = "<time>";  // the calendar time is not compared
  const std::vector<std::string> expected = {
      "PATCH 7 START",
      "3",
      "1 0 0 0 10 -1 0 0 0.5 1 2 3 0 ",
      "0 1 0 1 11 3 2 10 -1 0 4 5 6 7.25 0 ",
      "0 0 1 0  12 -1 0 1 10 11 1 ",
      "<time>",
      "PHYSICS 7",
      "PATCH 7 END",
  };
  EXPECT_EQ(expected, got);
}

}  // namespace

namespace {

TEST(MeshCountersTest, ResetAtEveryRunStart) {
  qbtest::expectStateItemsReset({
      {"mesh cell counters", StateScope::PerRun,
       [] {
         nextCellId() = 12;
         delete vertex(3, 0);
       },
       [] {
         const CellCounters& c = cellCounters();
         return c.nextCellId == 0 && c.constructed == 0 && c.destroyed == 0;
       }},
      {"mesh patch counters", StateScope::PerRun,
       [] {
         nextPatchId() = 5;
         PatchFlag flag(1);
       },
       [] { return nextPatchId() == 0 && patchFlagCount() == 0; }},
      {"mesh cell dimension query", StateScope::PerProcess,
       [] { setCellDimensionQuery([](const CellH&) { return 5; }); },
       [] {
         // Without a query, asking for a cell's dimension stops; neither reads the cell.
         static char notACell;
         const CellH h(reinterpret_cast<SDGCell*>(&notACell));
         return qbtest::fatalStopOf([&] { cellDimensionOf(h); }).has_value();
       }},
  });
}

}  // namespace
