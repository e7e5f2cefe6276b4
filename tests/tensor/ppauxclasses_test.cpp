/*
 * Checks tables of tensors with rows of differing length: growth, differences, sums, scaling, and
 * the text form that is written and read back. The vector sizes is the master description of a
 * TensorTable; after changing it by hand, resizeRows must run to bring numRows and rows into line,
 * while at() does all of this itself. TensorPositionTable adds an integer position per entry, -1
 * until it is set, and keeps it in step with the rows. Stops are checked by their messages, in the
 * text tests for malformed input.
 */
#include "tensor/ppauxclasses.h"

#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::stopMessageOf;
using qbtest::vectorOf;

namespace {

// A table whose entry (i, j) is the vector (base + 10 i + j, 1).
TensorTable tableOf(const std::vector<int>& sizes, double base) {
  // The sizes must be set before resizeRows, which derives the numRows that the loop uses. With
  // base 100, entry (1, 0) is (110, 1).
  TensorTable t;
  t.sizes = sizes;
  t.resizeRows();
  for (int i = 0; i < t.numRows; ++i)
    for (int j = 0; j < sizes[i]; ++j) t.rows[i][j] = vectorOf({base + 10 * i + j, 1});
  return t;
}

TEST(TensorTableTest, ResizeRowsFollowsTheSizes) {
  TensorTable t;
  EXPECT_EQ(0, t.numRows);
  // A size of 0 still makes a row, one without entries.
  t.sizes = {2, 0, 1};
  t.resizeRows();
  EXPECT_EQ(3, t.numRows);
  ASSERT_EQ(3u, t.rows.size());
  EXPECT_EQ(2u, t.rows[0].size());
  EXPECT_EQ(0u, t.rows[1].size());
  // Shrinking cuts rows and entries from the end, so entry (0, 0) keeps its 7.
  t.rows[0][0] = vectorOf({7});
  t.sizes = {1};
  t.resizeRows();
  ASSERT_EQ(1u, t.rows.size());
  ASSERT_EQ(1u, t.rows[0].size());
  EXPECT_EQ((std::vector<double>{7}), componentsOf(t.rows[0][0]));
}

TEST(TensorTableTest, DifferenceOverTheCommonShape) {
  // The result takes the smaller count at each level: min(3, 2) = 2 rows, with min(4, 1) = 1 and
  // min(2, 3) = 2 entries. The former four rows of d must not remain.
  const TensorTable a = tableOf({4, 2, 3}, 100);
  const TensorTable b = tableOf({1, 3}, 0);
  TensorTable d = tableOf({5, 5, 5, 5}, 7);
  d.setDifference(a, b);
  EXPECT_EQ(2, d.numRows);
  EXPECT_EQ((std::vector<int>{1, 2}), d.sizes);
  ASSERT_EQ(2u, d.rows.size());
  ASSERT_EQ(1u, d.rows[0].size());
  ASSERT_EQ(2u, d.rows[1].size());
  // Both operands hold the same 10 i + j and the same 1, so only the bases differ and each entry
  // comes to (100, 0).
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < d.sizes[i]; ++j)
      EXPECT_EQ((std::vector<double>{100, 0}), componentsOf(d.rows[i][j]));
  // The result may be one of the operands.
  TensorTable self = tableOf({2}, 5);
  // The left operand is also the result, so setDifference must not lose its entries or sizes
  // before it has read them. The common shape is one row with one entry, and 5 - 0 = 5.
  self.setDifference(self, b);
  EXPECT_EQ((std::vector<double>{5, 0}), componentsOf(self.rows[0][0]));
}

TEST(TensorTableTest, EntriesOfOtherOrdersOrCountsStop) {
  // First a vector meets a scalar, then two components meet three; a differing order and a
  // differing count give the same message.
  TensorTable a = tableOf({1}, 0), b = tableOf({1}, 0);
  b.rows[0][0] = qbtest::scalarOf(1);
  TensorTable d;
  EXPECT_EQ("wrong tensor orders being added", stopMessageOf([&] { d.setDifference(a, b); }));
  b.rows[0][0] = vectorOf({1, 2, 3});
  EXPECT_EQ("wrong tensor orders being added", stopMessageOf([&] { d.setDifference(a, b); }));
}


TEST(TensorTableTest, AtGrowsTheTableOnDemand) {
  TensorTable t;
  EXPECT_TRUE(t.isEmpty());
  // Row 2 grows to 4 entries to reach index 3. Rows 0 and 1 come into being with size 0, and the
  // entries not assigned are empty tensors.
  t.at(2, 3) = vectorOf({1, 2});
  EXPECT_EQ(3, t.numRows);
  EXPECT_EQ((std::vector<int>{0, 0, 4}), t.sizes);
  ASSERT_EQ(3u, t.rows.size());
  EXPECT_EQ(4u, t.rows[2].size());
  EXPECT_TRUE(t.rows[2][0].isEmpty());
  EXPECT_FALSE(t.isEmpty());
  // Inside the table nothing grows.
  t.at(2, 1) = qbtest::scalarOf(5);
  EXPECT_EQ((std::vector<int>{0, 0, 4}), t.sizes);
  EXPECT_EQ((std::vector<double>{1, 2}), componentsOf(t.rows[2][3]));
  // Growth works only towards larger indices; a negative one stops.
  QB_EXPECT_FATAL(t.at(-1, 0), "entry (-1, 0) of a tensor table lies before its start\n");
}

TEST(TensorTableTest, Emptiness) {
  // A table is empty in two ways: its rows hold no entries, or it has entries but none of them is
  // set.
  TensorTable rowsOfZero;
  rowsOfZero.sizes = {0, 0};
  rowsOfZero.resizeRows();
  EXPECT_TRUE(rowsOfZero.isEmpty());
  TensorTable unset;
  unset.sizes = {2, 1};
  unset.resizeRows();
  EXPECT_TRUE(unset.isEmpty());
  // A scalar of value 0 counts as set, because emptiness depends on whether a tensor is there and
  // not on its value.
  unset.rows[1][0] = qbtest::scalarOf(0);
  EXPECT_FALSE(unset.isEmpty());
}

TEST(TensorTableTest, AdditionsAndScaling) {
  // Into an empty table: a copy (deep), or the scaled copy.
  const TensorTable b = tableOf({2, 1}, 10);
  TensorTable copy;
  copy += b;
  EXPECT_EQ(b.sizes, copy.sizes);
  EXPECT_EQ((std::vector<double>{20, 1}), componentsOf(copy.rows[1][0]));
  copy.rows[0][0][0] = -1;
  EXPECT_EQ((std::vector<double>{10, 1}), componentsOf(b.rows[0][0]));
  TensorTable scaled;
  scaled.addScaled(b, 2.0);
  // Entry (1, 0) of b is (20, 1), and twice that is (40, 2).
  EXPECT_EQ((std::vector<double>{40, 2}), componentsOf(scaled.rows[1][0]));

  // An empty added table changes nothing.
  TensorTable a = tableOf({2, 1}, 0);
  // An added table without rows is let through, although a non-empty one with too few rows or
  // entries stops.
  a += TensorTable();
  EXPECT_EQ((std::vector<double>{10, 1}), componentsOf(a.rows[1][0]));

  // Entry by entry over this table's shape; an entry empty here stays empty under +=, but takes
  // the scaled entry under addScaled; an empty entry of the other changes nothing.
  TensorTable other = tableOf({2, 2}, 100);
  // After these two lines the tables cover each case: both entries set at (0, 0), the added one
  // empty at (0, 1), the own one empty at (1, 0). Entry (1, 1) exists only in other, outside the
  // shape of a, and is ignored.
  other.rows[0][1].clear();
  a.rows[1][0].clear();
  TensorTable sum = a;
  sum += other;
  EXPECT_EQ((std::vector<double>{100, 2}), componentsOf(sum.rows[0][0]));
  EXPECT_EQ((std::vector<double>{1, 1}), componentsOf(sum.rows[0][1]));
  EXPECT_TRUE(sum.rows[1][0].isEmpty());
  EXPECT_EQ(1u, sum.rows[1].size());
  TensorTable scaledSum = a;
  scaledSum.addScaled(other, 0.5);
  // (0, 1) + 0.5 * (100, 1) = (50, 1.5).
  EXPECT_EQ((std::vector<double>{50, 1.5}), componentsOf(scaledSum.rows[0][0]));
  EXPECT_EQ((std::vector<double>{1, 1}), componentsOf(scaledSum.rows[0][1]));
  // The empty entry takes 0.5 * (110, 1).
  EXPECT_EQ((std::vector<double>{55, 0.5}), componentsOf(scaledSum.rows[1][0]));

  // addScaled has filled the last empty entry, so scale finds components everywhere.
  scaledSum.scale(-2.0);
  EXPECT_EQ((std::vector<double>{-100, -3}), componentsOf(scaledSum.rows[0][0]));
  EXPECT_EQ((std::vector<double>{-110, -1}), componentsOf(scaledSum.rows[1][0]));
}

TEST(TensorTableTest, AdditionStops) {
  TensorTable a = tableOf({1}, 0);
  TensorTable three;
  three.at(0, 0) = vectorOf({1, 2, 3});
  for (bool scaled : {false, true}) {
    SCOPED_TRACE(scaled);
    // The report file may hold entries from earlier stops, so its text is kept to tell whether
    // this stop adds one.
    const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
    // The statement runs in a child process that ends with code 2. The table a of this process
    // stays unchanged and serves the second pass and the checks below, while the report file is
    // shared through the disk.
    EXPECT_EXIT(
        {
          if (scaled) a.addScaled(three, 1.0);
          else a += three;
        },
        ::testing::ExitedWithCode(2), ::testing::HasSubstr(" : (numcompi != numcompo) \n"));
    EXPECT_TRUE(qbtest::gainedCrashEntry(before, qbtest::readFileOrEmpty("crash_report.txt"),
                                         "(numcompi != numcompo)"));
  }
  // The counts go to standard output first.
  testing::internal::CaptureStdout();
  // numcompi is the count in the table added to, here 2, and numcompo that in the added one, here
  // 3.
  EXPECT_EQ("(numcompi != numcompo)", stopMessageOf([&] { a += three; }));
  EXPECT_EQ("numcompi\t2\nnumcompo\t3\n", testing::internal::GetCapturedStdout());

  // The other table must cover this one's shape.
  TensorTable big = tableOf({1, 2}, 0);
  QB_EXPECT_FATAL(big += a, "the added tensor table has 1 rows, fewer than 2\n");
  QB_EXPECT_FATAL(big.addScaled(tableOf({1, 1}, 0), 2.0),
                  "row 1 of the added tensor table has 1 entries, fewer than 2\n");
  // Scaling asks every entry for its components.
  TensorTable unset;
  unset.sizes = {1};
  unset.resizeRows();
  EXPECT_NE("(no stop)", stopMessageOf([&] { unset.scale(2.0); }));
}

TEST(TensorPositionTableTest, GrowthAndSizes) {
  TensorPositionTable t;
  // Even reading a position grows the table: row 1 gets 3 entries to reach index 2, and new
  // positions start at -1.
  EXPECT_EQ(-1, t.positionAt(1, 2));
  EXPECT_EQ((std::vector<int>{0, 3}), t.sizes);
  EXPECT_EQ(2, t.numRows);
  t.positionAt(1, 0) = 4;
  t.at(1, 1).setOrderDimType(1, 2, tenFULL);
  // Row 0 grows from 0 to 1, row 1 from 3 to 4, and row 2 is new. The position 4 and the tensor at
  // (1, 1) survive the change.
  t.setSizes({1, 4, 2});
  EXPECT_EQ(3, t.numRows);
  EXPECT_EQ((std::vector<int>{-1}), t.positions[0]);
  EXPECT_EQ((std::vector<int>{4, -1, -1, -1}), t.positions[1]);
  EXPECT_EQ((std::vector<int>{-1, -1}), t.positions[2]);
  EXPECT_FALSE(t.rows[1][1].isEmpty());
  // Shrinking keeps the first positions; growing again gives -1 beyond the old size.
  t.setSizes({1, 1});
  t.setSizes({1, 3});
  EXPECT_EQ((std::vector<int>{4, -1, -1}), t.positions[1]);
  // Tensors and positions of a row keep the same length.
  EXPECT_EQ(3u, t.rows[1].size());
}

TEST(TensorTableTextTest, RowOfSizeZero) {
  TensorTable t;
  t.sizes = {0};
  t.resizeRows();
  std::ostringstream out;
  out << t;
  EXPECT_EQ("{\nnumTerms\t1\ntensors0\tsz\t0\n{\n\n}\n\n}\n", out.str());
  // The target already holds a row of three tensors, which reading must replace and not extend.
  TensorTable back = tableOf({3}, 1);
  std::istringstream in(out.str());
  in >> back;
  EXPECT_EQ(1, back.numRows);
  EXPECT_EQ((std::vector<int>{0}), back.sizes);
  EXPECT_TRUE(back.rows[0].empty());
  // No rows at all: "{", the label, 0, "}".
  std::istringstream none("{ numTerms 0 }");
  none >> back;
  EXPECT_EQ(0, back.numRows);
  EXPECT_TRUE(back.rows.empty());
}

TEST(TensorTableTextTest, WrittenTablesReadBackEqual) {
  TensorTable t;
  // Growth gives the sizes {3, 0, 2}, so the text also has to carry an unset entry at (0, 1) and a
  // row without entries, besides a scalar, a symmetric tensor, a rectangular matrix and a vector.
  t.at(0, 0) = qbtest::scalarOf(0.1);
  t.at(0, 2) = qbtest::symmetricOf({{1.5, 2.25}, {2.25, -3}});
  t.at(2, 1) = qbtest::matrixOf({{1, 2, 3}, {4, 5, 6}});
  t.at(2, 0) = vectorOf({1e-300, -7.125});
  std::ostringstream out;
  out << t;
  TensorTable back;
  std::istringstream in(out.str());
  in >> back;
  ASSERT_EQ(t.sizes, back.sizes);
  ASSERT_EQ(t.numRows, back.numRows);
  for (int i = 0; i < t.numRows; ++i)
    for (int j = 0; j < t.sizes[i]; ++j) {
      SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
      ASSERT_EQ(t.rows[i][j].isEmpty(), back.rows[i][j].isEmpty());
      if (t.rows[i][j].isEmpty()) continue;
      EXPECT_TRUE(t.rows[i][j].sameShape(back.rows[i][j]));
      // The storage type is compared separately, so that a symmetric tensor does not come back as
      // a full one of the same shape.
      EXPECT_EQ(t.rows[i][j].tensorType, back.rows[i][j].tensorType);
      const std::vector<double> a = componentsOf(t.rows[i][j]), b = componentsOf(back.rows[i][j]);
      ASSERT_EQ(a.size(), b.size());
      // The bound is relative, because any usual absolute one would accept 0 for the component
      // 1e-300.
      for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-12 * std::fabs(a[k]));
    }
  // Writing what was read gives the same text.
  std::ostringstream again;
  again << back;
  EXPECT_EQ(out.str(), again.str());
}

TEST(TensorTableTextTest, PositionTablesReadBackEqual) {
  TensorPositionTable t;
  t.at(0, 1).setOrderDimType(1, 3, tenFULL);
  // The components are -4, 3 and 10.
  for (int k = 0; k < 3; ++k) t.at(0, 1)(k) = 7 * k - 4;
  t.positionAt(0, 1) = 12;
  t.at(1, 0).setOrderDimType(0, 1, tenFULL);
  t.at(1, 0)() = -3;
  t.positionAt(1, 0) = 0;
  std::ostringstream out;
  out << t;
  // The positions of a row stand together before its tensors: -1 for the untouched entry (0, 0),
  // then 12. The missing tensor is written as NULLTENSOR.
  EXPECT_NE(std::string::npos, out.str().find("positions\n\t-1\t12\ntensorComponents\nten0-0\n{\n"
                                              "NULLTENSOR\n}\n"));
  TensorPositionTable back;
  std::istringstream in(out.str());
  in >> back;
  EXPECT_EQ(t.sizes, back.sizes);
  EXPECT_EQ(t.positions, back.positions);
  EXPECT_TRUE(back.rows[0][0].isEmpty());
  ASSERT_FALSE(back.rows[0][1].isEmpty());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(7 * k - 4, back.rows[0][1](k));
  EXPECT_EQ(-3, back.rows[1][0]());
  std::ostringstream again;
  again << back;
  EXPECT_EQ(out.str(), again.str());
}

TEST(TensorTableTextTest, LabelsAreNotComparedAndCommentsAreSkipped) {
  // Other words stand where the writer puts numTerms, tensors0, sz and the entry names, and even (
  // takes the place of an entry's opening brace. Both comment forms occur: # up to the end of the
  // line, and %{ to %} within it.
  const std::string text = "# a table\n{ rows 1 row0 size 2 {\n"
                           " entry { # first\n 1 tenFULL 2 4 5 }\n"
                           " x ( %{ skipped %} NULLTENSOR }\n } }";
  TensorTable t;
  std::istringstream in(text);
  in >> t;
  ASSERT_EQ((std::vector<int>{2}), t.sizes);
  EXPECT_EQ((std::vector<double>{4, 5}), componentsOf(t.rows[0][0]));
  EXPECT_TRUE(t.rows[0][1].isEmpty());
}

TEST(TensorTableTextTest, ReaderStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The cases follow the order of reading: the opening brace, the counts, the closing brace of
  // table, entry or row, and last the range of the row count. Input that ends too early gives the
  // same message as a wrong character.
  const Case cases[] = {
      {"", "input should start with {\n"},
      {"[ numTerms 0 }", "input should start with {\n"},
      {"{ numTerms x }", "invalid file format for reading integer\n"},
      {"{ numTerms 1 tensors0 sz two {", "invalid file format for reading integer\n"},
      {"{ numTerms 0", "Should read } here\n"},
      {"{ numTerms 0 ]", "Should read } here\n"},
      {"{ numTerms 1 t sz 1 { ten0-0 { NULLTENSOR ] } }", "Should read } here\n"},
      {"{ numTerms 1 t sz 0 { ", "Should read } here\n"},
      {"{ numTerms -2 }", "a tensor table gives rows -2\n"},
      {"{ numTerms 2000000 }", "a tensor table has 2000000 rows, more than 1000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The table is built inside the statement, so no case sees what an earlier one has read.
    QB_EXPECT_FATAL(
        {
          TensorTable t;
          std::istringstream in(c.text);
          in >> t;
        },
        c.message);
  }
  // A position table reads its integers before the tensors, so the x fails as a number.
  const Case positionCases[] = {
      {"{ numTerms 1 t sz 1 { positions x", "invalid file format for reading integer\n"},
      {"{ numTerms 1 t sz 1 { positions 3 tensorComponents ten0-0 { NULLTENSOR ) } }",
       "Should read } here\n"},
  };
  for (const Case& c : positionCases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(
        {
          TensorPositionTable t;
          std::istringstream in(c.text);
          in >> t;
        },
        c.message);
  }
  // The diagnosis of a tensor not closed in a position table.
  testing::internal::CaptureStdout();
  // The expected output shows the token found instead of the brace, the state of the stream, and
  // the row and entry being read, here 0 and 0.
  EXPECT_EQ("Should read } here\n", stopMessageOf([] {
              TensorPositionTable t;
              std::istringstream in("{ n 1 t sz 1 { p 3 c ten0-0 { NULLTENSOR ) } }");
              in >> t;
            }));
  EXPECT_EQ("buf)EndBuf\nin.eof()\t0\nin.good()\t1\nin.fail()\t0\ni\t0\tj\t0\n)\n",
            testing::internal::GetCapturedStdout());
}

// The seeds of the table fuzzing family (after their kind line) are tables the writers give.
TEST(TensorTableTextTest, FuzzSeedsAreWrittenTables) {
  TensorTable t;
  t.at(0, 1) = vectorOf({4, 5});
  // at() gives the row it touches at least one entry, so a last row of size 0 needs the size set
  // by hand and resizeRows after it.
  t.at(1, 0);
  t.sizes[1] = 0;
  t.resizeRows();
  std::ostringstream table;
  table << t;
  // The comparison is exact, so a change to the written format also requires new seed files.
  EXPECT_EQ(table.str(), qbtest::fuzzSeed("tensor_tables", "seed-table"));
  TensorPositionTable p;
  // Only entry (0, 1) is set, so the seed also holds an empty tensor with position -1 at (0, 0).
  p.at(0, 1).setOrderDimType(1, 3, tenFULL);
  p.at(0, 1)(0) = -4;
  p.at(0, 1)(1) = 3;
  p.at(0, 1)(2) = 10;
  p.positionAt(0, 1) = 12;
  std::ostringstream positions;
  positions << p;
  EXPECT_EQ(positions.str(), qbtest::fuzzSeed("tensor_tables", "seed-positions"));
}

} // namespace
