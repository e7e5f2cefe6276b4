/*
 * Checks how field requests of type PhyPostProcessFields are built and copied, and how they depend
 * on the installed computation-flag handlers. Constructing a request needs the handlers, so the
 * tests that build one install them first. The handlers are process state, and the test that
 * expects a stop needs a process in which none are left installed.
 */
#include "physics/element/phypostprocessfields.h"

#include <gtest/gtest.h>

#include "physics/error/phyreferencesolutions.h"
#include "physics/error/ppcomputeflaghandlers.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Distinct addresses with no object behind them (fakeCell(2) is 0x200): a request may store and
// compare them, but dereferencing one would be undefined.
PhyIntCellBASE* fakeCell(int i) { return reinterpret_cast<PhyIntCellBASE*>(0x100 * i); }

}  // namespace

TEST(PhyPostProcessFields, SingleCellAndListRequestsHoldDefaultFlags) {
  installPpComputeFlagHandlers();
  const PhyPostProcessFields one(fakeCell(1), intSPostProcess, 3);
  ASSERT_EQ(one.cells.size(), 1u);
  EXPECT_EQ(one.cells[0], fakeCell(1));
  EXPECT_EQ(one.numCells, 1);
  EXPECT_EQ(one.intS, intSPostProcess);
  EXPECT_EQ(one.tableIndex, 3);
  ASSERT_NE(one.flags, nullptr);
  EXPECT_EQ(one.flags->pType, 1);
  EXPECT_TRUE(one.physicsRequests.empty());
  EXPECT_TRUE(one.requestIndices.empty());

  std::vector<PhyIntCellBASE*> cells = {fakeCell(1), fakeCell(2), fakeCell(3)};
  const PhyPostProcessFields list(cells, 6, 0);
  // Emptying the caller's vector proves that the request keeps its own list of cells.
  cells.clear();
  EXPECT_EQ(list.numCells, 3);
  EXPECT_EQ(list.cells.size(), 3u);
  EXPECT_EQ(list.cells[2], fakeCell(3));
  EXPECT_EQ(list.intS, 6);
  ASSERT_NE(list.flags, nullptr);

  const PhyPostProcessFields none(std::vector<PhyIntCellBASE*>(), intSFreePostProcess, 1);
  EXPECT_EQ(none.numCells, 0);
}

TEST(PhyPostProcessFields, CopiesHaveTheirOwnFlags) {
  installPpComputeFlagHandlers();
  PhyPostProcessFields a(fakeCell(1), intSPostProcess, 0);
  a.flags->pType = 3;
  a.physicsRequests.resize(1);
  a.physicsRequests[0].add(FieldRequest(1, 0, -4, 0, 0));
  PhyPostProcessFields b(a);
  PhyPostProcessFields c(fakeCell(2), intSFreePostProcess, 1);
  // The target already holds flags of its own; the assignment must take over the values of a
  // without sharing its flags object.
  c = a;
  for (PhyPostProcessFields* copy : {&b, &c}) {
    ASSERT_NE(copy->flags, nullptr);
    EXPECT_NE(copy->flags.get(), a.flags.get());
    EXPECT_EQ(copy->flags->pType, 3);
    EXPECT_EQ(copy->cells, a.cells);
    EXPECT_EQ(copy->physicsRequests.size(), 1u);
    // Changing b to 2 before c is checked also shows that the two copies are independent of each
    // other.
    copy->flags->pType = 2;
  }
  EXPECT_EQ(a.flags->pType, 3);
}

TEST(PhyPostProcessFields, WithoutHandlersARequestStops) {
  EXPECT_FALSE(hasPpComputeFlagHandlers());
  EXPECT_EQ(qbtest::stopMessageOf([] { PhyPostProcessFields r(fakeCell(1), intSPostProcess, 0); }),
            "computation flags of a field request are not available: no handlers installed\n");
}

TEST(PhyPostProcessFields, HandlersAreProcessStateAndInstallingTwiceChangesNothing) {
  qbtest::expectStateItemsReset({{"computation-flag handlers of field requests",
                                  StateScope::PerProcess, [] { installPpComputeFlagHandlers(); },
                                  [] { return !hasPpComputeFlagHandlers(); }}});
  installPpComputeFlagHandlers();
  installPpComputeFlagHandlers();
  EXPECT_TRUE(hasPpComputeFlagHandlers());
  PhyPostProcessFields r(fakeCell(1), intSPostProcess, 0);
  EXPECT_EQ(r.flags->pType, 1);
}
