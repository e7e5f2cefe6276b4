/*
 * Follows tensors out of point data and back into it. Retrieve sets up the field map from the
 * point's tables, expands selections with wildcards into five parallel index lists, marks which
 * entries to extract and copies those tensors out; Store then appends result tensors as new
 * columns. Map and instruction are shared by successive points, so what the first point registers
 * steers the later ones, and Store depends on an earlier expansion or on direct entries. The text
 * form of the field map and its listing of placed slots are checked as well.
 */
#include "postprocess/tensorextraction.h"

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::scalarOf;
using qbtest::vectorOf;

namespace {

using Entry = std::tuple<int, int, int, int, int>;

// Zips the five parallel lists into tuples of physics, group, subgroup, row and column, so that
// one comparison covers both content and order.
std::vector<Entry> entriesOf(const GenPtData_TensorExractionInst& inst) {
  std::vector<Entry> out;
  for (int i = 0; i < inst.numEntries(); ++i)
    out.emplace_back(inst.phyi[i], inst.gr[i], inst.sgr[i], inst.tenind0[i], inst.tenind1[i]);
  return out;
}

// numPhys physics; in each, group 0 subgroup 0 holds one row of two tensors: the scalar
// 10 p + c for column c (column 1 a vector (10 p + 1, offset)).
GenPtData_PPWTens pointData(int numPhys, double offset) {
  GenPtData_PPWTens d;
  d.initialize(numPhys);
  for (int p = 0; p < numPhys; ++p) {
    // The values reveal where they came from: with offset 0.5, physics 1 holds the scalar 10.5 and
    // the vector (11, 0.5).
    d.physicsTensors[p].at(0, 0).at(0, 0) = scalarOf(10 * p + offset);
    d.physicsTensors[p].at(0, 0).at(0, 1) = vectorOf({10.0 * p + 1, offset});
  }
  return d;
}

// The lists name physics, group, subgroup, row and column, in that order. In each, -1 stands for
// all indices of the level and -2 for its last one; other numbers are taken as they are.
TensorSelection selectionOf(std::vector<int> p, std::vector<int> g, std::vector<int> s,
                            std::vector<int> r, std::vector<int> c) {
  TensorSelection sel;
  sel.phyi = p;
  sel.gr = g;
  sel.sgr = s;
  sel.tenind0 = r;
  sel.tenind1 = c;
  return sel;
}

TEST(TensorExtractionTest, WildcardsExpandInIndexOrder) {
  GenPtData_PPWTens d = pointData(2, 0.5);
  TensorFieldMap map;
  GenPtData_TensorExractionInst inst;
  inst.selections.push_back(selectionOf({-1}, {-1}, {-1}, {-1}, {-1}));
  std::vector<vTensor<double>> out;
  // A single call on an untouched map and instruction does all the steps: it initialises the map,
  // expands the wildcards, sets the bits and copies the tensors.
  d.Retrieve(inst, map, out);
  EXPECT_TRUE(map.b_initialized);
  EXPECT_EQ(2, map.numPhys);
  EXPECT_TRUE(inst.b_expanded);
  EXPECT_EQ(1, inst.numSelections);
  // Physics varies slowest and column fastest. Two physics with one group, one subgroup, one row
  // and two columns give 4 entries, and the outputs follow the same order.
  EXPECT_EQ((std::vector<Entry>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 1}}),
            entriesOf(inst));
  EXPECT_EQ(4, inst.numIndividualTensors);
  // A bit is set for a slot that has a shape but no position yet, which holds for all four here.
  EXPECT_EQ((std::vector<bool>{true, true, true, true}), inst.toExtract);
  ASSERT_EQ(4u, out.size());
  EXPECT_EQ((std::vector<double>{0.5}), componentsOf(out[0]));
  EXPECT_EQ((std::vector<double>{1.0, 0.5}), componentsOf(out[1]));
  EXPECT_EQ((std::vector<double>{10.5}), componentsOf(out[2]));
  EXPECT_EQ((std::vector<double>{11.0, 0.5}), componentsOf(out[3]));
  // The physics list now holds the indices; the other lists keep their wildcards.
  EXPECT_EQ((std::vector<int>{0, 1}), inst.selections[0].phyi);
  EXPECT_EQ((std::vector<int>{-1}), inst.selections[0].gr);
  EXPECT_EQ((std::vector<int>{-1}), inst.selections[0].tenind1);
  // The map's shapes follow the tensors, every component -1.
  EXPECT_EQ(1, map.physicsTensorsPos[1].groups[0][0].rows[0][1].getOrder());
  EXPECT_EQ(2, map.physicsTensorsPos[1].groups[0][0].rows[0][1].numComponents());
  EXPECT_EQ(-1, map.physicsTensorsPos[1].groups[0][0].rows[0][1][1]);
  EXPECT_EQ(-1, map.physicsTensorsPos[1].groups[0][0].positions[0][1]);
}

TEST(TensorExtractionTest, LastIndexAndExplicitLists) {
  GenPtData_PPWTens d;
  d.initialize(1);
  // Group g gets subgroups 0 to g, and only subgroup g holds a tensor. "Last" therefore means
  // something different in each group, and the lower subgroups are empty levels for a wildcard to
  // run over.
  for (int g = 0; g < 3; ++g) d.physicsTensors[0].at(g, g).at(0, 0) = scalarOf(g);
  TensorFieldMap map;
  map.initFrom(d);
  struct Case {
    TensorSelection selection;
    std::vector<Entry> entries;
  };
  // The first two cases differ in how they treat the empty subgroup 0 of group 2. A row wildcard
  // finds nothing there and yields no entry, whereas explicit row and column 0 keep the entry
  // without looking.
  const Case cases[] = {
      // Group 2 has three subgroups; only the last holds a tensor.
      {selectionOf({0}, {-2}, {-1}, {-1}, {-1}), {{0, 2, 2, 0, 0}}},
      {selectionOf({0}, {-2}, {0, 2}, {0}, {0}), {{0, 2, 0, 0, 0}, {0, 2, 2, 0, 0}}},
      {selectionOf({-2}, {1}, {-2}, {-2}, {-2}), {{0, 1, 1, 0, 0}}},
      // Explicit indices are used even where the map has no slot.
      {selectionOf({0}, {5}, {0}, {3}, {4}), {{0, 5, 0, 3, 4}}},
      // An empty list selects nothing, and so does a wildcard over an empty level.
      {selectionOf({0}, {}, {-1}, {-1}, {-1}), {}},
      {selectionOf({0}, {1}, {0}, {-1}, {-1}), {}},
  };
  for (const Case& c : cases) {
    // Needs to be new for each case, since an instruction that is already expanded is not expanded
    // again.
    GenPtData_TensorExractionInst inst;
    inst.selections.push_back(c.selection);
    inst.expand(map);
    EXPECT_EQ(c.entries, entriesOf(inst));
    EXPECT_EQ(static_cast<int>(c.entries.size()), inst.numIndividualTensors);
  }
}

TEST(TensorExtractionTest, DirectEntriesAndResolve) {
  GenPtData_PPWTens d = pointData(1, 2.0);
  TensorFieldMap map;
  map.initFrom(d);
  GenPtData_TensorExractionInst inst;
  // Direct entries bypass the selections and mark the list as expanded and final. Column 5 does
  // not exist in the point data, which has columns 0 and 1 only.
  inst.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 0, 0, 0, 1);
  inst.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 0, 0, 0, 5);
  EXPECT_TRUE(inst.b_expanded);
  EXPECT_TRUE(inst.b_entriesFinal);
  // Not expanded again: the bits stay clear and the outputs untouched.
  std::vector<vTensor<double>> out(2);
  // A value that pointData does not produce, so an unwanted write to the output would show.
  out[0] = scalarOf(-7);
  d.Retrieve(inst, map, out);
  EXPECT_EQ((std::vector<Entry>{{0, 0, 0, 0, 1}, {0, 0, 0, 0, 5}}), entriesOf(inst));
  EXPECT_EQ((std::vector<double>{-7}), componentsOf(out[0]));
  // Only the slot with a shape and no position gets a bit; the other slot is made, position -1.
  EXPECT_EQ(1, inst.resolve(map));
  EXPECT_EQ((std::vector<bool>{true, false}), inst.toExtract);
  EXPECT_EQ((std::vector<int>{-1, -1}), inst.pos);
  // Making a slot for column 5 grows the row to columns 0 to 5, hence 6.
  EXPECT_EQ(6, map.physicsTensorsPos[0].groups[0][0].sizes[0]);
  // With the bits now set, the same call copies column 1, the vector (1, 2). Column 5 has no bit
  // and is passed over, so its absence from the point data does no harm.
  d.Retrieve(inst, map, out);
  EXPECT_EQ((std::vector<double>{1.0, 2.0}), componentsOf(out[0]));
  // Once extraction has placed the slot, nothing is left to extract.
  map.physicsTensorsPos[0].groups[0][0].positions[0][1] = 3;
  EXPECT_EQ(0, inst.resolve(map));
  EXPECT_EQ((std::vector<int>{3, -1}), inst.pos);
  inst.clear();
  EXPECT_EQ(0, inst.numEntries());
  EXPECT_FALSE(inst.b_expanded);
}

TEST(TensorExtractionTest, StoreRegistersOnceAndAppendsPerPoint) {
  GenPtData_PPWTens first = pointData(1, 1.0);
  GenPtData_PPWTens second = pointData(1, 2.0);
  TensorFieldMap map;
  GenPtData_TensorExractionInst inst;
  inst.selections.push_back(selectionOf({0}, {0}, {0}, {0}, {-1}));
  std::vector<vTensor<double>> out;
  // Has to come before Store, which appends one result per entry handled here: columns 0 and 1
  // lead to two terms.
  first.Retrieve(inst, map, out);
  ASSERT_EQ(2, inst.numIndividualTensors);
  first.Store(inst, map, {vectorOf({1, 2, 3}), scalarOf(4)});
  // Two new entries address the appended columns; the handled count stays.
  EXPECT_EQ((std::vector<Entry>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 3}}),
            entriesOf(inst));
  EXPECT_EQ(2, inst.numIndividualTensors);
  EXPECT_TRUE(inst.b_entriesFinal);
  EXPECT_TRUE(map.b_gradsAlreadyAdded);
  // Held by reference, so the check after the second Store sees the map as it is then, not a
  // snapshot.
  const TensorPositionTable& slots = map.physicsTensorsPos[0].groups[0][0];
  EXPECT_EQ(4, slots.sizes[0]);
  EXPECT_EQ(3, slots.rows[0][2].numComponents());
  // The map records only the shape of an appended tensor. Its components are -1, not the values 1,
  // 2, 3 that went into the point.
  EXPECT_EQ(-1, slots.rows[0][2][2]);
  EXPECT_EQ(0, slots.rows[0][3].getOrder());
  EXPECT_EQ(4, first.physicsTensors[0].groups[0][0].sizes[0]);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), componentsOf(first.physicsTensors[0].groups[0][0].rows[0][2]));
  // A second point only receives its values.
  second.Retrieve(inst, map, out);
  // The map is already marked by b_gradsAlreadyAdded, so nothing is registered again; otherwise
  // entries and slots would grow from 4 to 6. The second point's own row still grows from 2 to 4
  // columns.
  second.Store(inst, map, {vectorOf({5, 6, 7}), scalarOf(8)});
  EXPECT_EQ(4, inst.numEntries());
  EXPECT_EQ(4, slots.sizes[0]);
  EXPECT_EQ(4, first.physicsTensors[0].groups[0][0].sizes[0]);
  EXPECT_EQ(4, second.physicsTensors[0].groups[0][0].sizes[0]);
  EXPECT_EQ((std::vector<double>{8}), componentsOf(second.physicsTensors[0].groups[0][0].rows[0][3]));
  // The appended entries are not handled by this instruction.
  EXPECT_EQ(2, inst.resolve(map));
  // Entries 2 and 3 lie beyond numIndividualTensors, so they get 100000 instead of a slot
  // position, and no bit.
  EXPECT_EQ((std::vector<int>{-1, -1, 100000, 100000}), inst.pos);
  EXPECT_EQ((std::vector<bool>{true, true, false, false}), inst.toExtract);
}

TEST(TensorExtractionTest, EntriesAreChecked) {
  GenPtData_PPWTens d = pointData(1, 0.0);
  TensorFieldMap map;
  map.initFrom(d);
  std::vector<vTensor<double>> out;
  // Expansion takes explicit indices unchecked, so Retrieve has to catch the missing tensor. The
  // cases miss at the row, column, group and physics level in turn, and the message names all five
  // indices.
  const std::vector<std::tuple<Entry, std::string>> retrieveCases = {
      {{0, 0, 0, 1, 0}, "point data has no tensor at physics 0, group 0, subgroup 0, row 1, column 0\n"},
      {{0, 0, 0, 0, 2}, "point data has no tensor at physics 0, group 0, subgroup 0, row 0, column 2\n"},
      {{0, 3, 1, 0, 0}, "point data has no tensor at physics 0, group 3, subgroup 1, row 0, column 0\n"},
      {{1, 0, 0, 0, 0}, "point data has no tensor at physics 1, group 0, subgroup 0, row 0, column 0\n"},
  };
  for (const auto& [e, message] : retrieveCases) {
    GenPtData_TensorExractionInst inst;
    inst.selections.push_back(selectionOf({std::get<0>(e)}, {std::get<1>(e)}, {std::get<2>(e)},
                                          {std::get<3>(e)}, {std::get<4>(e)}));
    QB_EXPECT_FATAL(d.Retrieve(inst, map, out), message);
  }
  GenPtData_TensorExractionInst fresh;
  // Nothing has been expanded yet, so Store has no entries to match its terms against.
  QB_EXPECT_FATAL(d.Store(fresh, map, {}),
                  "This part should have already been set up through Retrieve function above\n");
  GenPtData_TensorExractionInst one;
  one.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 0, 0, 0, 0);
  QB_EXPECT_FATAL(d.Store(one, map, {scalarOf(1), scalarOf(2)}), "The number of terms do not match\n");
  GenPtData_TensorExractionInst badRow;
  badRow.DirectAdd_Phy_Grp_Subgrp_ten0_ten1(0, 0, 0, 2, 0);
  // Store chooses the new column itself and needs only an existing row. The message therefore
  // gives column -1 and not the 0 of the entry.
  QB_EXPECT_FATAL(d.Store(badRow, map, {scalarOf(1)}),
                  "point data has no tensor at physics 0, group 0, subgroup 0, row 2, column -1\n");
}

TEST(PositionGroupTableTest, GrowsLikeTheTensorTables) {
  PositionGroupTable t;
  t.at(0, 0);
  // Asking for subgroup 3 creates subgroups 0 to 3 of group 1, while group 0 keeps its single one.
  t.at(1, 3);
  EXPECT_EQ(2, t.numGroups);
  EXPECT_EQ((std::vector<int>{1, 4}), t.sizes);
  EXPECT_EQ(4u, t.groups[1].size());
}

TEST(TensorFieldMapTest, TextRoundTripKeepsThePhysicsCount) {
  GenPtData_PPWTens d = pointData(2, 0.0);
  TensorFieldMap map;
  map.initFrom(d);
  // This and the next two lines move the map away from its initial state, so fields that the
  // reader skipped would show up in the comparison.
  map.szTenComp = 7;
  map.b_gradsAlreadyAdded = true;
  map.physicsTensorsPos[1].groups[0][0].positions[0][1] = 0;
  std::ostringstream out;
  out << map;
  TensorFieldMap back;
  std::istringstream in(out.str());
  in >> back;
  EXPECT_EQ(2, back.numPhys);
  EXPECT_TRUE(back.b_initialized);
  EXPECT_TRUE(back.b_gradsAlreadyAdded);
  EXPECT_EQ(7, back.szTenComp);
  std::ostringstream again;
  again << back;
  EXPECT_EQ(out.str(), again.str());
  // With the count restored, a physics wildcard reaches both physics.
  GenPtData_TensorExractionInst inst;
  inst.selections.push_back(selectionOf({-1}, {0}, {0}, {0}, {0}));
  inst.expand(back);
  EXPECT_EQ((std::vector<Entry>{{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}}), entriesOf(inst));
  std::ostringstream meta;
  back.writeMeta(meta);
  // Counts placed slots only: one of the four slots was given a position above.
  EXPECT_NE(std::string::npos, meta.str().find("sizeTensorFields\t1\n"));
}

TEST(TensorFieldMapTest, MetaListingOfPlacedSlots) {
  GenPtData_PPWTens d = pointData(2, 0.0);
  TensorFieldMap map;
  map.initFrom(d);
  // Positions run against the physics order on purpose. Position 0 belongs to physics 1 and
  // position 1 to physics 0, so the listing must be sorted by position to match.
  map.physicsTensorsPos[1].groups[0][0].positions[0][1] = 0;
  map.physicsTensorsPos[0].groups[0][0].positions[0][0] = 1;
  std::ostringstream out;
  map.writeMeta(out);
  std::string group;
  getName(static_cast<LAOutputFieldType>(0), group);
  std::ostringstream vectorShape, scalarShape;
  // The expected shapes are printed with the tensor's own operator, which keeps this test
  // independent of how a tensor is written.
  vectorShape << map.physicsTensorsPos[1].groups[0][0].rows[0][1];
  scalarShape << map.physicsTensorsPos[0].groups[0][0].rows[0][0];
  const std::string line0 = "pos\t0\t{\tphyi\t1\tgrp\t" + group +
                            "\tsubgrp\t0\tpint0\t0\tpint1\t1\t}";
  const std::string line1 = "pos\t1\t{\tphyi\t0\tgrp\t" + group +
                            "\tsubgrp\t0\tpint0\t0\tpint1\t0\t}";
  // The short part lists the lines alone; the long part repeats each line followed by the shape of
  // its slot. The two slots without a position do not appear.
  EXPECT_EQ("\nFieldsAndPositions\n{\nsizeTensorFields\t2\nPositionsShort\n" + line0 + "\n" +
                line1 + "\n\t}\nPositionsLong\t" + line0 + "\ntensorShape\n" + vectorShape.str() +
                "\n" + line1 + "\ntensorShape\n" + scalarShape.str() + "\n}\n",
            out.str());
  EXPECT_NE(std::string::npos, vectorShape.str().find("-1"));
}

TEST(TensorFieldMapTest, TextErrorsStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In the third and fourth texts p0 is the label before the table of one physics. An empty table
  // is accepted there, but it still has to end with its own closing brace. The negative count must
  // be refused before it is used as a size.
  const Case cases[] = {
      {"[", "input should start with {\n"},
      {"{ szTenComp 1 mystery }", "invalid option\n"},
      {"{ physicsTensorsPos sz 1 p0 x", "input should start with {\n"},
      {"{ physicsTensorsPos sz 1 p0 { numGroups 0 ]", "Should read } here\n"},
      {"{ physicsTensorsPos sz -1 }", "a field map gives -1 physics\n"},
      {"{ szTenComp x }", "invalid file format for reading integer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TensorFieldMap map;
    std::istringstream in(c.text);
    QB_EXPECT_FATAL(in >> map, c.message);
  }
}

}  // namespace
