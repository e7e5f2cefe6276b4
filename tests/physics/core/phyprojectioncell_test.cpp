#include "physics/core/phyprojectioncell.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "physics/core/phytensorfield.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// A field numbered as the second field of its physics: its coefficients start at 4 of the
// physics' block, it has 6 of them.
PhyTensorField placedField() {
  PhyTensorField field;
  field.tenFDof.pos.resize(3);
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
    EXPECT_EQ(cells.capacity(), 0u);
    EXPECT_EQ(record.first, 2);
    EXPECT_EQ(record.second, -3);
  }
}

TEST(ProjectionCellDataTest, AnUnnumberedFieldStops) {
  PhyTensorField field;
  std::vector<int> cells = {1};
  ProjectionCellData record;
  EXPECT_EQ(qbtest::stopMessageOf([&] { record.init(field, cells, 0, 0); }),
            "the projection record takes a field whose coefficients are not numbered\n");
  EXPECT_EQ(cells, std::vector<int>({1}));
}

}  // namespace
