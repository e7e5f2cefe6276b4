/*
 * Checks the data kept at a grid point: its text form, its deep copies and the growing tensor
 * tables inside it. GenPtData_PPWTens holds a GroupTensorTable per physics; a group and subgroup
 * pick a TensorTable there, and a row and column in that pick a tensor. Asking for a cell creates
 * it, so many checks concern which sizes result. textOf and readText carry the round trips, and
 * equal texts stand for equal objects. The error cases match the message of the stop.
 */
#include "postprocess/genptdata.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "postprocess/genptdata_ppwtens.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::scalarOf;
using qbtest::vectorOf;

namespace {

// Seventeen significant digits are enough to read any double back unchanged, so the round trips
// can compare values such as -3/7 and pi exactly.
std::string textOf(const GenPtData* g) {
  std::ostringstream out;
  out.precision(17);
  writeGenPtData(out, g);
  return out.str();
}

std::unique_ptr<GenPtData> readText(const std::string& text) {
  std::istringstream in(text);
  return readGenPtData(in);
}

// Two physics: physics 0 has group 1 with two subgroups, physics 1 one group with an empty cell.
std::unique_ptr<GenPtData_PPWTens> sampleData() {
  auto d = std::make_unique<GenPtData_PPWTens>();
  // A directly constructed object starts with the kind gpdt_empty, so the kind has to be set by
  // hand.
  d->gpdt = gpdt_pp_time;
  d->initialize(2);
  // Only group 1 is touched in physics 0, which leaves group 0 without subgroups and gives sizes
  // {0, 2}. Column 0 of the row exists but stays empty.
  d->physicsTensors[0].at(1, 1).at(0, 1) = vectorOf({1.25, -3.0 / 7.0});
  d->physicsTensors[0].at(1, 0).at(1, 0) = scalarOf(M_PI);
  // The call is made for its effect: it creates the cell, which then has no rows.
  d->physicsTensors[1].at(0, 0);
  return d;
}

TEST(GenPtDataTest, EveryKindWritesAndReadsBackEqual) {
  // null
  EXPECT_EQ("Type\tnull\n", textOf(nullptr));
  EXPECT_EQ(nullptr, readText("Type\tnull\n"));
  // empty: the type line and an empty line
  const std::unique_ptr<GenPtData> empty = createGenPtData(gpdt_empty);
  EXPECT_EQ("Type\tempty\n\n", textOf(empty.get()));
  const std::unique_ptr<GenPtData> emptyBack = readText(textOf(empty.get()));
  ASSERT_NE(nullptr, emptyBack);
  EXPECT_EQ(gpdt_empty, emptyBack->gpdt);
  // typeid of the dereferenced pointer gives the dynamic type, so a derived object carrying the
  // empty kind would fail here.
  EXPECT_EQ(typeid(GenPtData), typeid(*emptyBack));
  // test
  auto test = createGenPtData(gpdt_test);
  // The cast to a reference throws if the factory made another type, which fails the test at once.
  dynamic_cast<GenPtData_Test&>(*test).testValue = 2.5;
  EXPECT_EQ("Type\ttest\na\t2.5\n", textOf(test.get()));
  const std::unique_ptr<GenPtData> testBack = readText(textOf(test.get()));
  ASSERT_NE(nullptr, dynamic_cast<GenPtData_Test*>(testBack.get()));
  EXPECT_EQ(2.5, dynamic_cast<GenPtData_Test&>(*testBack).testValue);
  // pp_time
  const std::unique_ptr<GenPtData_PPWTens> data = sampleData();
  const std::string text = textOf(data.get());
  const std::unique_ptr<GenPtData> back = readText(text);
  auto* typed = dynamic_cast<GenPtData_PPWTens*>(back.get());
  ASSERT_NE(nullptr, typed);
  EXPECT_EQ(gpdt_pp_time, typed->gpdt);
  EXPECT_TRUE(typed->b_initialized);
  EXPECT_EQ(2, typed->numPhys);
  ASSERT_EQ(2u, typed->physicsTensors.size());
  EXPECT_EQ((std::vector<int>{0, 2}), typed->physicsTensors[0].sizes);
  EXPECT_EQ((std::vector<double>{1.25, -3.0 / 7.0}),
            componentsOf(typed->physicsTensors[0].groups[1][1].rows[0][1]));
  EXPECT_TRUE(typed->physicsTensors[0].groups[1][1].rows[0][0].isEmpty());
  EXPECT_EQ((std::vector<double>{M_PI}), componentsOf(typed->physicsTensors[0].groups[1][0].rows[1][0]));
  EXPECT_EQ(0, typed->physicsTensors[1].groups[0][0].numRows);
  // Writing the object again also covers parts the checks above do not look at one by one.
  EXPECT_EQ(text, textOf(typed));
}

TEST(GenPtDataTest, CloneIsDeep) {
  EXPECT_EQ(nullptr, cloneGenPtData(nullptr));
  const std::unique_ptr<GenPtData_PPWTens> data = sampleData();
  std::unique_ptr<GenPtData> copy = cloneGenPtData(data.get());
  auto& typed = dynamic_cast<GenPtData_PPWTens&>(*copy);
  EXPECT_EQ(textOf(data.get()), textOf(copy.get()));
  // Storage shared between copy and source would show 99 instead of 1.25 in the source below.
  typed.physicsTensors[0].groups[1][1].rows[0][1][0] = 99.0;
  EXPECT_EQ(1.25, data->physicsTensors[0].groups[1][1].rows[0][1][0]);
  auto test = createGenPtData(gpdt_test);
  dynamic_cast<GenPtData_Test&>(*test).testValue = -4;
  EXPECT_EQ(-4, dynamic_cast<GenPtData_Test&>(*cloneGenPtData(test.get())).testValue);
  // The source is a temporary that lives to the end of the full expression, so its raw pointer is
  // still valid while it is cloned.
  EXPECT_EQ(gpdt_empty, cloneGenPtData(createGenPtData(gpdt_empty).get())->gpdt);
}

TEST(GenPtDataTest, InitializeFixesThePhysicsCountOnce) {
  GenPtData_PPWTens d;
  EXPECT_EQ(gpdt_empty, d.gpdt);
  d.initialize(2);
  // A second call changes nothing: the count stays 2, and tables already present are not resized
  // to 3.
  d.initialize(3);
  EXPECT_EQ(2, d.numPhys);
  EXPECT_EQ(2u, d.physicsTensors.size());
}

TEST(GroupTensorTableTest, GrowthRules) {
  GroupTensorTable a;
  // Groups 0 to 4 come into being, but only the group asked for gets a subgroup.
  a.at(4, 0);
  EXPECT_EQ(5, a.numGroups);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 1}), a.sizes);
  EXPECT_EQ(5u, a.groups.size());
  EXPECT_EQ(1u, a.groups[4].size());

  GroupTensorTable b;
  // The group is new, so it gets the larger of index + 1 and the minimum: max(1, 3) = 3.
  b.atWithMinSize(0, 0, 3);
  EXPECT_EQ((std::vector<int>{3}), b.sizes);
  // Subgroup 1 already exists among the three, so the minimum of 5 has no effect.
  b.atWithMinSize(0, 1, 5);
  EXPECT_EQ((std::vector<int>{3}), b.sizes);
  // Subgroup 4 lies beyond the three present, so the group grows to max(4 + 1, 2) = 5.
  b.atWithMinSize(0, 4, 2);
  EXPECT_EQ((std::vector<int>{5}), b.sizes);
  EXPECT_EQ(5u, b.groups[0].size());

  GroupTensorTable c;
  c.at(0, 1);
  // groupSize is more than a query: asking for group 2 extends the table to three groups, which
  // the next check and the final size list depend on.
  EXPECT_EQ(0, c.groupSize(2));
  EXPECT_EQ(3, c.numGroups);
  EXPECT_EQ(2, c.groupSize(0));
  std::vector<int> sizes;
  c.getGroupSizes(sizes);
  EXPECT_EQ((std::vector<int>{2, 0, 0}), sizes);
}

TEST(GroupTensorTableTest, SquareRootOfAbsoluteComponents) {
  GroupTensorTable t;
  t.at(0, 1).at(0, 0) = vectorOf({-4.0, 9.0, 0.25});
  t.at(1, 0).at(1, 1) = scalarOf(-2.0);
  // Each component becomes the root of its absolute value, so -4, 9 and 0.25 give 2, 3 and 0.5;
  // entries without a tensor stay empty.
  t.applyToAll(kSqrtAbsComponents);
  EXPECT_EQ((std::vector<double>{2.0, 3.0, 0.5}), componentsOf(t.groups[0][1].rows[0][0]));
  EXPECT_DOUBLE_EQ(std::sqrt(2.0), t.groups[1][0].rows[1][1][0]);
  EXPECT_TRUE(t.groups[1][0].rows[1][0].isEmpty());
  QB_EXPECT_FATAL(t.applyToAll(3),
                  "point data applies only the component operation 14 (square root of the "
                  "absolute value), not 3\n");
}

TEST(GenPtDataTest, TablesAddAndSet) {
  GenPtData_PPWTens d;
  d.initialize(1);
  TensorTable t;
  t.at(0, 0) = vectorOf({1.0, 2.0});
  // Row 1 also gets an empty column 0, so the added table has rows of different lengths and a gap.
  t.at(1, 1) = scalarOf(3.0);
  // The last argument is the least subgroup count for a new group, hence size 4 although subgroup
  // 1 is used. The two additions sum to a factor of 0.5 + 2.0 = 2.5, turning {1, 2} into {2.5, 5}
  // and 3 into 7.5.
  d.addScaledTable(0, 2, 1, t, 0.5, 4);
  d.addScaledTable(0, 2, 1, t, 2.0, 4);
  EXPECT_EQ(4, d.physicsTensors[0].sizes[2]);
  EXPECT_EQ((std::vector<double>{2.5, 5.0}), componentsOf(d.physicsTensors[0].groups[2][1].rows[0][0]));
  EXPECT_EQ((std::vector<double>{7.5}), componentsOf(d.physicsTensors[0].groups[2][1].rows[1][1]));
  // Setting copies without a factor, so the entry is 3 and not a multiple of it.
  d.setTable(0, 2, 3, t, 1);
  EXPECT_EQ((std::vector<double>{3.0}), componentsOf(d.physicsTensors[0].groups[2][3].rows[1][1]));
  // Setting a cell to itself keeps it.
  d.setTable(0, 2, 3, d.physicsTensors[0].groups[2][3], 1);
  // Source and target are the same object here; clearing the target before copying would lose both
  // rows.
  EXPECT_EQ(2, d.physicsTensors[0].groups[2][3].numRows);
  // The time lines' list form is row 0 of the cell.
  TimeLinePointData& lines = d;
  lines.addScaledTable(0, 0, 0, {scalarOf(1.0), vectorOf({1.0, -1.0})}, 3.0, 2);
  // The first entry sums to 3 * 1 + 1 * 2 = 5, the second to 3 * {1, -1} + {0, 1} = {3, -2}.
  lines.addScaledTable(0, 0, 0, {scalarOf(2.0), vectorOf({0.0, 1.0})}, 1.0, 2);
  EXPECT_EQ(2, d.physicsTensors[0].sizes[0]);
  EXPECT_EQ((std::vector<double>{5.0}), componentsOf(d.physicsTensors[0].groups[0][0].rows[0][0]));
  EXPECT_EQ((std::vector<double>{3.0, -2.0}),
            componentsOf(d.physicsTensors[0].groups[0][0].rows[0][1]));
  lines.setTable(0, 0, 1, {scalarOf(-6.0)}, 2);
  EXPECT_EQ((std::vector<double>{-6.0}), componentsOf(d.physicsTensors[0].groups[0][1].rows[0][0]));
  // With one physics the only valid index is 0.
  QB_EXPECT_FATAL(d.addScaledTable(1, 0, 0, t, 1.0, 1),
                  "point data of 1 physics has no physics 1\n");
  // A list that does not fit the cell keeps the table addition's checks.
  QB_EXPECT_FATAL(lines.addScaledTable(0, 0, 0, {scalarOf(1.0)}, 1.0, 2),
                  "row 0 of the added tensor table has 1 entries, fewer than 2\n");
  // Entry 1 of the cell has two components, so a tensor of three cannot be added to it.
  QB_EXPECT_FATAL(lines.addScaledTable(0, 0, 0, {scalarOf(1.0), vectorOf({1.0, 2.0, 3.0})}, 1.0, 2),
                  "(numcompi != numcompo)");
  // An empty entry of the list leaves the cell's entry; a longer list adds its first entries.
  lines.addScaledTable(0, 0, 0, {vTensor<double>(), vectorOf({1.0, 1.0}), scalarOf(9.0)}, 2.0, 2);
  EXPECT_EQ((std::vector<double>{5.0}), componentsOf(d.physicsTensors[0].groups[0][0].rows[0][0]));
  // The second entry goes from {3, -2} by 2 * {1, 1} to {5, 0}. The third entry of the list is
  // dropped, as the row size of 2 confirms.
  EXPECT_EQ((std::vector<double>{5.0, 0.0}),
            componentsOf(d.physicsTensors[0].groups[0][0].rows[0][1]));
  EXPECT_EQ(2u, d.physicsTensors[0].groups[0][0].rows[0].size());
}

TEST(GenPtDataTest, PhysicsCountGivenAfterTheTablesDoesNotSizeThem) {
  // The count is 1 when the tables are read and becomes 3 only afterwards, so numPhys and the
  // number of tables differ.
  const std::string text =
      "Type\tpp_time\n{\nb_initialized\ty\nnumPhys\t1\nphysicsTensors\nphys0\n"
      "{\nnumGroups\t1\nGroup0\tsize\t1\n{\nc\n{\nnumTerms\t0\n}\n}\n}\nnumPhys\t3\n}\n";
  const std::unique_ptr<GenPtData> g = readText(text);
  auto& d = dynamic_cast<GenPtData_PPWTens&>(*g);
  EXPECT_EQ(3, d.numPhys);
  EXPECT_EQ(1u, d.physicsTensors.size());
  EXPECT_TRUE(d.b_initialized);
  // A switch word that is none of y, n, 1, 0 leaves it.
  const std::unique_ptr<GenPtData> h =
      readText("Type\tpp_time\n{\nb_initialized\ttrue\n}\n");
  // The word "true" is not recognised, so the switch keeps its initial value of false.
  EXPECT_FALSE(dynamic_cast<GenPtData_PPWTens&>(*h).b_initialized);
}

struct BlockErrorCase {
  const char* text;
  const char* message;
};

TEST(GenPtDataTest, TextErrorsStop) {
  // Tokens are separated by any white space, so the blocks can be written on one line. The cases
  // go from a missing opening brace through unknown words, bad numbers and counts out of range to
  // input that ends before the closing brace and an unknown type name.
  const BlockErrorCase cases[] = {
      {"Type\tpp_time\nx", "istream should start with {\n"},
      {"Type\tpp_time\n{ numPhys 1 other }", "invalid option\n"},
      {"Type\tpp_time\n{ numPhys one }", "invalid file format for reading integer\n"},
      {"Type\tpp_time\n{ numPhys 1 physicsTensors p0 [ }", "input should start with {\n"},
      {"Type\tpp_time\n{ numPhys 1 physicsTensors p0 { numGroups 1 G size 0 { x }",
       "Should read } here\n"},
      {"Type\tpp_time\n{ numPhys 1 physicsTensors p0 { numGroups 0 x }", "Should read } here\n"},
      {"Type\tpp_time\n{ numPhys -2 physicsTensors }", "point data gives -2 physics\n"},
      {"Type\tpp_time\n{ numPhys 1 physicsTensors p0 { numGroups 2000000 }",
       "a group table has 2000000 groups, more than 1000000\n"},
      {"Type\tpp_time\n{ numPhys 1", "end of input while reading the closing } of the grid point data"},
      {"Type\tother\n", "invalid input parameter\n"},
  };
  for (const BlockErrorCase& c : cases) {
    // Names the failing text, since all cases share the same check.
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(readText(c.text), c.message);
  }
  // Both the factory and the name lookup stop on a kind number outside the known ones, whether too
  // large or negative.
  QB_EXPECT_FATAL(createGenPtData(7), "invalid dat\n");
  QB_EXPECT_FATAL(genPtDataTName(-1), "invalid dat\n");
}

}  // namespace
