/*
 * Checks how a projection record is filled from a tensor field and a list of cell indices. One
 * route takes over a caller's list, the other writes 0 .. n - 1 into the record's own storage;
 * both must give the same record. Fields without numbered coefficients and negative cell counts
 * must stop with their exact message.
 */
#include "physics/core/phyprojectioncell.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "physics/core/phytensorfield.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A field numbered as the second field of its physics: its coefficients start at 4 of the
// physics' block, it has 6 of them.
PhyTensorField placedField() {
  PhyTensorField field;
  field.tenFDof.pos.resize(3);
  // The three levels differ, so reading the wrong one shows: only the last, 4, is the expected
  // first coefficient.
  field.tenFDof.pos = 30, 10, 4;
  field.tenFDof.pIndices.resize(3);
  field.tenFDof.pIndices = 0, 0, 1;
  field.tenFDof.dof = 6;
  return field;
}

TEST(ProjectionCellDataTest, InitTakesTheFieldsSizesAndTheIndexList) {
  struct Case {
    std::vector<int> alphaB;
    std::map<int, int> beta;
    int order;
  };
  // The expected order is the largest value in alphaB and beta together: 7 comes from beta, 4 from
  // alphaB, and either may be empty.
  for (const Case& c : {Case{{2, 5}, {{0, 3}, {1, 7}}, 7}, Case{{4, 1}, {{0, 3}}, 4},
                        Case{{}, {{2, 1}}, 1}, Case{{3}, {}, 3}}) {
    PhyTensorField field = placedField();
    field.maxTenFOrder.alphaB = c.alphaB;
    field.maxTenFOrder.beta = c.beta;
    std::vector<int> cells = {4, 1, 9};
    ProjectionCellData record;
    record.init(field, cells, 2, -3);
    EXPECT_EQ(record.cell, &field);
    EXPECT_EQ(record.count, 6);
    EXPECT_EQ(record.order, c.order);
    EXPECT_EQ(record.firstCoefficient, 4);
    EXPECT_EQ(record.indices, std::vector<int>({4, 1, 9}));
    EXPECT_EQ(record.numIndices, 3);
    EXPECT_TRUE(cells.empty());
    // Zero capacity shows that the list's storage was given up, not just cleared.
    EXPECT_EQ(cells.capacity(), 0u);
    EXPECT_EQ(record.first, 2);
    EXPECT_EQ(record.second, -3);
  }
}

// Over the cells 0 .. n - 1: the same record as init with that list; a record with room for the
// list writes it in place.
TEST(ProjectionCellDataTest, InitOverCellsNumbersTheCellsInPlace) {
  PhyTensorField field = placedField();
  field.maxTenFOrder.alphaB = {2, 5};
  field.maxTenFOrder.beta = {{0, 3}};
  ProjectionCellData record;
  // The largest count comes first, so the record has room for each list in the loop, even after
  // the count 0.
  record.initOverCells(field, 4, 0, 0);
  for (int n : {4, 0, 1, 3}) {
    SCOPED_TRACE(n);
    std::vector<int> expected;
    for (int i = 0; i < n; ++i) expected.push_back(i);
    // init empties the list it is given, so it gets a copy and expected stays for the comparison.
    std::vector<int> list = expected;
    ProjectionCellData fromList;
    fromList.init(field, list, 1, 2);
    // Starts after the other vectors are built, so it counts only the allocations of
    // initOverCells.
    const qbtest::AllocationWatch watch;
    record.initOverCells(field, n, 1, 2);
    EXPECT_EQ(watch.count(), 0u);
    EXPECT_EQ(record.indices, expected);
    for (const ProjectionCellData* r : {&record, &fromList}) {
      EXPECT_EQ(r->cell, &field);
      EXPECT_EQ(r->count, 6);
      EXPECT_EQ(r->order, 5);
      EXPECT_EQ(r->firstCoefficient, 4);
      EXPECT_EQ(r->numIndices, n);
      EXPECT_EQ(r->first, 1);
      EXPECT_EQ(r->second, 2);
    }
  }
  EXPECT_EQ(qbtest::stopMessageOf([&] { record.initOverCells(field, -1, 0, 0); }),
            "the projection record takes a negative cell count -1\n");
  PhyTensorField unnumbered;
  EXPECT_EQ(qbtest::stopMessageOf([&] { record.initOverCells(unnumbered, 2, 0, 0); }),
            "the projection record takes a field whose coefficients are not numbered\n");
}

TEST(ProjectionCellDataTest, AnUnnumberedFieldStops) {
  PhyTensorField field;
  std::vector<int> cells = {1};
  ProjectionCellData record;
  EXPECT_EQ(qbtest::stopMessageOf([&] { record.init(field, cells, 0, 0); }),
            "the projection record takes a field whose coefficients are not numbered\n");
  // The stop comes before the list is taken: the caller still has its cells.
  EXPECT_EQ(cells, std::vector<int>({1}));
}

}  // namespace
