// The release -> obsolete -> delete cascade on a hand-built chain of spacetime cells, step by step
// against hand counts.
#include <functional>

#include <gtest/gtest.h>

#include "mesh/cellpatchlocation.h"
#include "meshtestsupport.h"

using namespace qb;
using namespace qb::newMesh;
using namespace meshtest;

namespace {

// Tells when its patch is torn down.
struct WatchedPatchData : PhyPatchData {
  // The flag belongs to the test and must outlive the patch, since the destructor writes through
  // the pointer.
  explicit WatchedPatchData(bool* gone) : gone(gone) {}
  ~WatchedPatchData() override { *gone = true; }
  bool* gone;
};

std::unique_ptr<CellPatchLocation> at(bool f0, bool f1, bool f2, bool f3) {
  return std::make_unique<CellPatchLocation>(f0, f1, f2, f3);
}

TEST(CellLifecycleTest, ReleaseFinaliseAndDeleteFollowTheHandCount) {
  resetCellIdCounter();
  // Spacetime vertices p0, p1 (bottom) and p2 (top); the bottom edge b, the side edges s0, s1 and
  // the element E above b.
  SDGVertex* p0 = vertex(0, 0, 0, 0, 0, false);
  SDGVertex* p1 = vertex(1, 1, 0, 0, 0, false);
  SDGVertex* p2 = vertex(2, 0.5, 0, 0, 1, false);
  SDGCell* b = cell(3, {p0, p1}, false);
  SDGCell* s0 = cell(4, {p0, p2}, false);
  SDGCell* s1 = cell(5, {p1, p2}, false);
  SDGCell* E = cell(6, {s1, s0, b}, false);
  // Naming b as predecessor of E also enters E in both successor lists of b, the link that holds b
  // back in the first step.
  E->SetPredecessors({b});
  ASSERT_EQ(CellList{E}, b->successors);
  ASSERT_EQ(CellList{E}, b->spacetimeSuccessors);
  E->SetPredecessors({b});  // the same list twice: E once among b's successors
  ASSERT_EQ(CellList{E}, b->successors);

  bool patchGone = false;
  auto* P = new SDGPatch(1);
  // The patch destroys this data when it goes, which is how patchGone turns true.
  P->SetPhyPatchData(new WatchedPatchData(&patchGone));
  // Only the element and the three edges join the patch. The vertices stay outside, so finalising
  // p2 leaves the active count at 2.
  P->AddCell(E, at(0, 0, 1, 0));
  P->AddCell(b, at(0, 1, 0, 0));
  P->AddCell(s0, at(0, 0, 0, 1));
  P->AddCell(s1, at(0, 0, 0, 1));

  struct Step {
    const char* name;
    std::function<void()> act;
    // Totals since the start of the test, not changes per step. A cell is destroyed once it is
    // finalised and has no cofacets left, so destroyed can lag behind finalised but not pass it.
    std::int64_t finalised, destroyed;
    std::array<std::int64_t, 3> live;  // spacetime cells alive by dimension 0 to 2
    bool patchAlive;
    int active;
    std::vector<std::int64_t> patchCells;  // sorted
  };
  // The rows build on each other and cannot be reordered. In the fourth, E has no cofacets and
  // goes at once, which takes away the last cofacet of b; b was finalised one row earlier, so it
  // goes as well and both totals read 2. From then on E and b dangle, and later rows must not
  // touch them.
  const std::vector<Step> steps = {
      {"release b: its successor E is pending", [&] { b->Release(); }, 0, 0, {3, 3, 1}, true, 4,
       {3, 4, 5, 6}},
      {"release b again", [&] { b->Release(); }, 0, 0, {3, 3, 1}, true, 4, {3, 4, 5, 6}},
      {"remove b's successor: b is finalised, kept for its cofacet E",
       [&] { b->RemoveSuccessor(E); }, 1, 0, {3, 3, 1}, true, 3, {3, 4, 5, 6}},
      {"finalise E (no cofacets): E goes, and b with it", [&] { E->MakeObsolete(); }, 2, 2,
       {3, 2, 0}, true, 2, {4, 5}},
      {"finalise p2 with cofacets: kept", [&] { p2->MakeObsolete(); }, 3, 2, {3, 2, 0}, true, 2,
       {4, 5}},
      {"finalise s0: it goes; p2 keeps its cofacet s1", [&] { s0->MakeObsolete(); }, 4, 3,
       {3, 1, 0}, true, 1, {5}},
      {"discard the patch: s1 goes, then p2, then the patch", [&] { P->DiscardCells({}); }, 5, 5,
       {2, 0, 0}, false, 0, {}},
      {"release p0 and p1: nothing depends on them", [&] {
         p0->Release();
         p1->Release();
       }, 7, 7, {0, 0, 0}, false, 0, {}},
  };
  for (const Step& step : steps) {
    testing::internal::CaptureStdout();
    step.act();
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << step.name;
    const CellCounters& c = cellCounters();
    EXPECT_EQ(step.finalised, c.finalised) << step.name;
    EXPECT_EQ(step.destroyed, c.destroyed) << step.name;
    for (int d = 0; d < 3; ++d) EXPECT_EQ(step.live[d], c.liveSpacetime[d]) << step.name << d;
    EXPECT_EQ(!step.patchAlive, patchGone) << step.name;
    // Once the patch is gone P dangles, so it is read only while the flag is still false.
    if (!patchGone) {
      EXPECT_EQ(step.active, P->activeCellCount) << step.name;
      std::vector<std::int64_t> cellIds;
      for (SDGCell* x : P->cells) cellIds.push_back(x->id);
      std::sort(cellIds.begin(), cellIds.end());
      EXPECT_EQ(step.patchCells, cellIds) << step.name;
    }
  }
  EXPECT_EQ(7, cellCounters().constructed);
  // Indexed by dimension: three vertices, three edges and one element. They were all made with a
  // last argument of false, as spacetime cells, so the front counts stay zero.
  EXPECT_EQ((std::array<std::int64_t, 5>{3, 3, 1, 0, 0}), cellCounters().deletedSpacetime);
  EXPECT_EQ((std::array<std::int64_t, 4>{0, 0, 0, 0}), cellCounters().liveFront);
}

TEST(CellLifecycleTest, BookkeepingMessages) {
  SDGVertex* a = vertex(0, 0, 0, 0, 0, false);
  SDGVertex* b = vertex(1, 1, 0, 0, 0, false);
  SDGCell* e = cell(2, {a, b}, false);
  SDGPatch other(1);
  struct Case {
    const char* message;
    std::function<void()> act;
  };
  // Each misuse prints its message and returns, so the cells stay usable for the next case. The
  // lookup on a foreign patch still returns a record with its flag clear, not a null pointer.
  const std::vector<Case> cases = {
      {"Attempt to remove invalid successor\n", [&] { a->RemoveSuccessor(b); }},
      {"Trying to remove a containing patch that doesn't exist\n",
       [&] { e->RemoveContainingPatch(&other); }},
      {"Attempt to look up CellPatchLocation on an invalid patch\n",
       [&] { EXPECT_FALSE(e->GetPatchLocation(&other)->GetFlag0()); }},
      {"Attempt to remove invalid cofacet (vertex 0)\n", [&] { a->RemoveCofacet(b, nullptr); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    c.act();
    EXPECT_EQ(c.message, testing::internal::GetCapturedStdout());
  }
  // The all-clear record is shared and stays all clear.
  testing::internal::CaptureStdout();
  // Both lookups return the same pointer although the cells differ. The capture around them
  // swallows the messages they print.
  EXPECT_EQ(e->GetPatchLocation(&other), a->GetPatchLocation(&other));
  testing::internal::GetCapturedStdout();
  // Deleting a cell that still has cofacets says so and goes on; the cofacet forgets it.
  testing::internal::CaptureStdout();
  e->facets.clear();  // keep the test's own cleanup away from the freed vertex
  a->cofacets.push_back(e);
  delete a;
  EXPECT_EQ("Attempting to delete a cell that has cofacets\n",
            testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  delete e;
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  // The edge dropped its facet list before it was deleted, so it could not take itself out of b's
  // cofacets; an entry left there would dangle when b goes.
  b->cofacets.clear();
  delete b;
}

TEST(CellLifecycleTest, SuccessorsAndPredecessorsStayMirrored) {
  SDGVertex* a = vertex(0, 0, 0, 0, 0, false);
  SDGVertex* b = vertex(1, 1, 0, 0, 0, false);
  SDGVertex* front = vertex(2, 0, 0, 0, 0, true);
  SDGVertex* top = vertex(3, 0, 0, 0, 1, false);
  top->SetPredecessors({a, nullptr, b});
  front->SetPredecessors({a});
  EXPECT_EQ((CellList{top, front}), a->successors);
  EXPECT_EQ((CellList{top}), a->spacetimeSuccessors);  // a front cell is not one
  std::vector<SDGCell*> preds;
  std::vector<int> outflow;
  b->outflowFacetIndex = 2;
  // The null predecessor keeps its slot and yields -1, the same as a, whose index was not set
  // here; b reports its 2.
  top->GetPredecessors(preds, outflow);
  EXPECT_EQ((std::vector<int>{-1, -1, 2}), outflow);
  // Replacing the list takes top out of a's successors but leaves front there, since that link was
  // made by another cell.
  top->SetPredecessors({b});
  EXPECT_EQ((CellList{front}), a->successors);
  EXPECT_TRUE(a->spacetimeSuccessors.empty());
  // Freeing a cell unlinks it from both sides.
  delete top;
  EXPECT_TRUE(b->successors.empty());
  // This time the freed cell is the predecessor, and front has to drop it, or it would keep a
  // pointer to freed memory.
  delete a;
  EXPECT_TRUE(front->predecessors.empty());
  delete b;
  delete front;
}

}  // namespace
