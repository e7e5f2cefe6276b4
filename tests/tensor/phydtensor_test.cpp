/*
 * Checks the arithmetic, sharing and text form of derivative rows, then the tensor operations
 * built on them, from contraction and curl to rotation, reflection and the split into one value
 * tensor per dof. Small helpers build rows from listed entries or from a seed, and results are
 * compared either as a range with its entries or dof by dof, where a dof outside a row's range
 * counts as 0. A dTensor set up by hand gets a shape on its `tensor` and state 2, and its limits
 * are grown separately from its rows where an operation reads them. Failure cases run the call in
 * a lambda and compare the message it stops with.
 */
#include "tensor/phydtensor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// The row covers [start, start + number of entries): makeRow(2, {1, 2, 3}) covers dofs 2, 3 and 4,
// and its end() is 5. `values` is indexed from 0 within the row, while the call operator takes the
// dof itself, so g(3) is g.values(1) here.
gVector makeRow(int start, const std::vector<double>& entries) {
  gVector g(start, static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) g.values(static_cast<int>(i)) = entries[i];
  return g;
}

// Range and entries of a row; an empty row is {} with the empty limits checked separately.
void expectRow(const gVector& g, int start, const std::vector<double>& entries) {
  // An ASSERT in a helper returns from the helper only, so the calling test goes on; it is used
  // here to keep the checks below from reading an empty row.
  ASSERT_FALSE(g.isEmpty());
  EXPECT_EQ(g.start(), start);
  EXPECT_EQ(g.end(), start + static_cast<int>(entries.size()));
  // Asserted, not just expected, because the loop below would otherwise index past the end of a
  // shorter row.
  ASSERT_EQ(g.values.extent(0), static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_DOUBLE_EQ(g.values(static_cast<int>(i)), entries[i]) << "entry " << i;
}

void expectEmptyLimits(const gVector& g) {
  EXPECT_TRUE(g.isEmpty());
  // Empty limits have their start (2^30 - 1) above their end (0). Taking the minimum of starts and
  // the maximum of ends from there yields the first real range unchanged: with [3, 5) the result
  // is 3 and 5.
  EXPECT_EQ(g.lims(0), 1073741823);
  EXPECT_EQ(g.lims(1), 0);
}

} // namespace

TEST(DerivativeRowTest, ConstructionAndElementAccess) {
  gVector e;
  expectEmptyLimits(e);
  EXPECT_EQ(e.outsideValue, 0.0);

  gVector zero(0, -1); // the tensor template's zero element
  // A count of -1 is accepted and gives an empty row. The start of 0 passed with it is not kept:
  // the text form test below prints such a row with start 1073741823.
  EXPECT_TRUE(zero.isEmpty());
  EXPECT_EQ(zero.values.extent(0), 0);

  gVector g = makeRow(2, {1, 2, 3});
  EXPECT_EQ(g(3), 2.0);
  EXPECT_EQ(g(1), 0.0);
  // g covers [2, 5), so dof 7 has no entry of its own. The write lands in the row's single outside
  // value, which is why dof 0 then reads 4.5 as well, while range and entries stay as they were.
  g(7) = 4.5; // outside: the shared outside value
  EXPECT_EQ(g.outsideValue, 4.5);
  EXPECT_EQ(g(0), 4.5);
  expectRow(g, 2, {1, 2, 3});
}

TEST(DerivativeRowTest, SumsAndDifferencesCombineOverTheUnionOfRanges) {
  // `start` is the expected first dof of both the sum and the difference, since both span the
  // union of the two ranges.
  struct Case {
    const char* name;
    int xs;
    std::vector<double> x;
    int ys;
    std::vector<double> y;
    int start;
    std::vector<double> sum, difference;
  };
  // In the first case x covers [2, 5) and y covers [4, 7), so the results cover [2, 7). Only dof 4
  // has both entries: 3 + 10 = 13 and 3 - 10 = -7; dofs 5 and 6 take y alone, negated in the
  // difference.
  const std::vector<Case> cases = {
      {"overlapping", 2, {1, 2, 3}, 4, {10, 20, 30}, 2, {1, 2, 13, 20, 30}, {1, 2, -7, -20, -30}},
      {"disjoint with a gap", 0, {1, 2}, 5, {7}, 0, {1, 2, 0, 0, 0, 7}, {1, 2, 0, 0, 0, -7}},
      {"y first", 5, {7}, 0, {1, 2}, 0, {1, 2, 0, 0, 0, 7}, {-1, -2, 0, 0, 0, 7}},
      {"equal ranges", 1, {1, 2}, 1, {3, 5}, 1, {4, 7}, {-2, -3}},
      {"nested", 0, {1, 1, 1, 1}, 1, {2, 3}, 0, {1, 3, 4, 1}, {1, -1, -2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gVector x = makeRow(c.xs, c.x), y = makeRow(c.ys, c.y);
    const gVector s = x + y, d = x - y;
    expectRow(s, c.start, c.sum);
    expectRow(d, c.start, c.difference);
    EXPECT_EQ(s.outsideValue, 0.0);

    gVector inPlace = makeRow(c.xs, c.x);
    // The outside value must not leak into dofs that the range newly takes in. In the overlapping
    // case dofs 5 and 6 have to become 20 and 30, not 23 and 33.
    inPlace.outsideValue = 3.0;
    inPlace += y;
    expectRow(inPlace, c.start, c.sum);
    gVector inPlaceMinus = makeRow(c.xs, c.x);
    inPlaceMinus -= y;
    expectRow(inPlaceMinus, c.start, c.difference);

    gVector lc;
    lc.setLinearCombination(x, 2.0, y, -0.5);
    std::vector<double> expected(c.sum.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const int idx = c.start + static_cast<int>(i);
      // x and y read 0 outside their ranges because their outside value is 0, so the formula holds
      // over the whole union. At dof 4 of the overlapping case it gives 2 * 3 - 0.5 * 10 = 1.
      expected[i] = 2.0 * x(idx) - 0.5 * y(idx);
    }
    expectRow(lc, c.start, expected);
  }
}

TEST(DerivativeRowTest, EmptyRowsContributeNothing) {
  const gVector x = makeRow(3, {1, 2});
  // Both ways of getting an empty row are used, the default constructor and a count of -1; they
  // have to behave alike as left and as right operand.
  const gVector empty, zero(0, -1);
  expectRow(x + empty, 3, {1, 2});
  expectRow(zero + x, 3, {1, 2});
  expectRow(empty - x, 3, {-1, -2});
  expectEmptyLimits(empty + zero);

  gVector a = makeRow(3, {1, 2});
  a += zero;
  expectRow(a, 3, {1, 2});
  gVector b;
  b.outsideValue = 5.0;
  b -= x; // an empty row takes y's range and negated entries
  expectRow(b, 3, {-1, -2});
  // Taking a range from y also sets the outside value back to 0. The combination of empty rows
  // below does not: it leaves the outside value alone.
  EXPECT_EQ(b.outsideValue, 0.0);

  // A combination without any nonempty row drops the entry 9 and restores the empty limits instead
  // of keeping the old content.
  gVector lc = makeRow(0, {9});
  lc.outsideValue = 2.0;
  lc.setLinearCombination(empty, 1.0, zero, 1.0);
  expectEmptyLimits(lc);
  EXPECT_EQ(lc.outsideValue, 2.0);

  expectRow(2.0 * x, 3, {2, 4});
  EXPECT_TRUE((2.0 * zero).isEmpty());
}

// The two ways of copying differ: construction gives a second handle on the same entries and
// limits, while assignment writes into what the target holds. Whether a sharer sees an assignment
// therefore depends on the counts: equal counts write through to it, range included, and a new
// count leaves it behind.
TEST(DerivativeRowTest, AssignmentCopiesAndCopyConstructionShares) {
  gVector a = makeRow(1, {1, 2});
  gVector shared(a); // shares entries and limits
  shared.values(0) = 9;
  EXPECT_EQ(a.values(0), 9.0);
  a = makeRow(4, {5, 6}); // same count: copied into the shared arrays
  expectRow(shared, 4, {5, 6});

  // A new count gives new storage: the former sharer keeps a consistent range and entries.
  a = makeRow(0, {1, 2, 3});
  expectRow(a, 0, {1, 2, 3});
  expectRow(shared, 4, {5, 6});
  // The union of [0, 3) and [10, 11) is [0, 11), so dofs 3 to 9 are filled with 0 between the old
  // entries and the new one.
  a += makeRow(10, {1});
  expectRow(a, 0, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 1});
  expectRow(shared, 4, {5, 6});

  gVector c = makeRow(0, {1});
  c.outsideValue = 7.0;
  // Assigning an empty row empties the target but leaves its outside value of 7 in place.
  c = gVector(0, -1);
  expectEmptyLimits(c);
  EXPECT_EQ(c.outsideValue, 7.0);

  gVector d = makeRow(2, {1, 2, 3});
  d = 4.0;
  expectRow(d, 2, {4, 4, 4});
  gVector e;
  // Assigning a number to an empty row does nothing, whereas fill on an empty row stops with a
  // message, as ShapesReferencesAndFill checks.
  e = 4.0;
  EXPECT_TRUE(e.isEmpty());

  // In-place combination of a row with itself.
  gVector f = makeRow(1, {1, 2});
  // The target is also both operands, so its entries must be read before they are overwritten: 2 *
  // 1 + 1 * 1 = 3 and 2 * 2 + 1 * 2 = 6. Clearing it first would give zeros.
  f.setLinearCombination(f, 2.0, f, 1.0);
  expectRow(f, 1, {3, 6});
}

TEST(DerivativeRowTest, WeightedSum) {
  const gVector x = makeRow(2, {1, 2}), y = makeRow(5, {4}), empty;
  // The old entry 100 must vanish, because the sum replaces the target and does not add to it. x
  // covers [2, 4) and y covers [5, 6), so the result covers [2, 6) with 2 * 1, 2 * 2, a 0 at dof 4
  // and -1 * 4.
  gVector z = makeRow(0, {100});
  EXPECT_TRUE(z.setWeightedSum({&x, &empty, &y}, {2.0, 5.0, -1.0}, false));
  expectRow(z, 2, {2, 4, 0, -4});
  // Ranges [2, 4) and [7, 9): the dofs between hold 0.
  gVector gap;
  gap.setWeightedSum({&x, &y}, {1.0, 2.0}, true);
  gVector far = makeRow(7, {1, 1});
  gap.setWeightedSum({&x, &far}, {1.0, 2.0}, false);
  expectRow(gap, 2, {1, 2, 0, 0, 0, 2, 2});

  // A listed row that shares the target's entries (not the same object) is read before it is
  // overwritten, also when the count is unchanged.
  gVector s = makeRow(1, {1, 2, 3});
  const gVector sharer(s);
  const gVector shifted = makeRow(2, {10, 20});
  // Dof 2 becomes 2 * 2 + 10 = 14 and dof 3 becomes 2 * 3 + 20 = 26. Comparing the addresses of
  // the row objects would not reveal this overlap, since sharer is a separate object on the same
  // entries.
  s.setWeightedSum({&sharer, &shifted}, {2.0, 1.0}, false);
  expectRow(s, 1, {2, 14, 26});

  gVector w = makeRow(2, {1, 2});
  w.setWeightedSum({&w, &w}, {1.0, 0.5}, false); // the target listed itself
  expectRow(w, 2, {1.5, 3});

  // When no listed row has entries, the call returns false and the last argument decides about a
  // target that has some: false empties it, as here, and true stops, as nonEmptyTarget shows. With
  // true, a target that is already empty is accepted.
  gVector target = makeRow(0, {1});
  EXPECT_FALSE(target.setWeightedSum({&empty}, {1.0}, false));
  expectEmptyLimits(target);
  gVector none;
  none.setWeightedSum({}, {}, true);
  EXPECT_TRUE(none.isEmpty());

  auto nonEmptyTarget = [] {
    gVector t(0, 2);
    gVector e;
    t.setWeightedSum({&e}, {1.0}, true);
  };
  QB_EXPECT_FATAL(nonEmptyTarget(),
                  "This gVec must be empty at this point. There are no nonemptry vector to be added "
                  "to it. We set it to emptry below accordingly.\n");
  auto mismatched = [] {
    gVector t;
    gVector e(0, 1);
    t.setWeightedSum({&e}, {1.0, 2.0}, false);
  };
  QB_EXPECT_FATAL(mismatched(), "the numbers of rows and weights differ\n");
}

// Rows that all span one range are summed entry by entry; the sums are those of adding the rows
// one after the other from 0, for any number of rows (also beyond what one pass takes), with empty
// rows anywhere in the list, in place or into new entries.
TEST(DerivativeRowTest, WeightedSumOfRowsOverOneRange) {
  const int n = 7;
  std::vector<gVector> rows;
  for (int k = 0; k < 10; ++k) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(std::sin(0.3 + 1.7 * k + 0.9 * i) / (1.0 + i));
    rows.push_back(makeRow(3, v));
  }
  const gVector empty;
  struct Case {
    std::vector<int> rows;  // -1: the empty row
    // A count of 7 equals n, so the target's entries can be written in place; 0 and 2 make the sum
    // take new ones.
    int targetCount;        // entries of the target before the sum
  };
  const Case cases[] = {{{0}, 7},          {{0, 1}, 7},    {{0, -1, 1}, 0},       {{2, 3, 4}, 7},
                        {{-1, 5, 6, 7}, 2}, {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 7},
                        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows.size() << " rows");
    std::vector<const gVector*> list;
    std::vector<double> weights;
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      list.push_back(c.rows[k] < 0 ? &empty : &rows[static_cast<std::size_t>(c.rows[k])]);
      // The weights start at 0.5, 0.13 and -0.24 and go on falling, so terms of both signs are
      // mixed and rounding depends on the order of adding.
      weights.push_back(0.5 - 0.37 * static_cast<double>(k));
    }
    std::vector<double> truth(n, 0.0);
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (list[k]->isEmpty()) continue;
      for (int i = 0; i < n; ++i) truth[static_cast<std::size_t>(i)] += weights[k] * list[k]->values(i);
    }
    // The target starts at dof 0 and the rows at dof 3, so even when the entry count fits, the sum
    // has to move the limits as well.
    gVector target = c.targetCount > 0 ? gVector(0, c.targetCount) : gVector();
    ASSERT_TRUE(target.setWeightedSum(list, weights, false));
    ASSERT_EQ(target.start(), 3);
    ASSERT_EQ(target.end(), 3 + n);
    // Compared with ==, not within a tolerance. Floating-point addition is not associative, so
    // setWeightedSum must add the terms in list order from 0, as the loop for `truth` does;
    // grouping several rows before adding them to the total could change the last bit.
    for (int i = 0; i < n; ++i) EXPECT_EQ(target(3 + i), truth[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(DerivativeRowTest, TextFormIsExactAndReadsBack) {
  // Eight entries are needed to show the line break, which comes after the seventh value.
  gVector g(2, 8);
  for (int i = 0; i < 8; ++i) g.values(i) = i + 1;
  std::ostringstream out;
  out << g;
  EXPECT_EQ(out.str(),
            "st\t2\tsz\t8\nval\n\n8\n [         1         2         3         4         5         6"
            "         7 \n          8  ]\n");

  // For an empty row, sz is still end - start, that is 0 - 1073741823, while the entry count
  // printed after val is 0. The reader has to accept this pair as an empty row.
  std::ostringstream emptyOut;
  emptyOut << gVector(0, -1);
  EXPECT_EQ(emptyOut.str(), "st\t1073741823\tsz\t-1073741823\nval\n\n0\n [  ]\n");

  // Both texts stand in one stream, so reading the first row must stop at its closing bracket for
  // the second to be found.
  std::istringstream in(out.str() + emptyOut.str());
  gVector back, backEmpty = makeRow(0, {1, 2});
  // The text carries no outside value, so reading leaves the target's own value of 3 alone,
  // although its range and entries are replaced.
  backEmpty.outsideValue = 3.0;
  in >> back >> backEmpty;
  expectRow(back, 2, {1, 2, 3, 4, 5, 6, 7, 8});
  expectEmptyLimits(backEmpty);
  EXPECT_EQ(backEmpty.outsideValue, 3.0);

  auto readText = [](const std::string& text) {
    std::istringstream s(text);
    gVector r;
    s >> r;
  };
  // The length appears twice in the text, as sz and as the array's own count. Here they are 3 and
  // 2, and the reader refuses the row rather than choose one.
  QB_EXPECT_FATAL(readText("st\t0\tsz\t3\nval\n\n2\n [ 1 2 ]\n"),
                  "derivative row size and entry count differ\n");
  QB_EXPECT_FATAL(readText("st\tx\tsz\t3\n"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readText("st\t0\tsz\t2\nval\n\n2\n [ 1 a ]\n"),
                  "invalid file format for reading double\n");
}

TEST(DerivativeTensorTest, PrintsItsStateAndRanges) {
  dTensor t;
  EXPECT_EQ(t.state, 0);
  EXPECT_EQ(t.lims(0), 1073741823);
  EXPECT_EQ(t.lims(1), 0);
  std::ostringstream unset;
  unset << t;
  EXPECT_EQ(unset.str(), "state\t0\n");

  QB_EXPECT_FATAL(t.numComponents(),
                  "tensor size, type, ... should be specified before getting numComponents!\n");
  // setLims gives every component a row and so needs the component count; on a tensor without a
  // shape it stops with the message of numComponents.
  auto setLimsOnEmpty = [] {
    dTensor e;
    e.setLims(initLims(0, 2));
  };
  QB_EXPECT_FATAL(setLimsOnEmpty(),
                  "tensor size, type, ... should be specified before getting numComponents!\n");

  t.state = 2;
  t.tensor.setOrderDimType(1, 2, tenFULL);
  t.tensor[0] = makeRow(3, {1, 9}); // kept: same count
  t.tensor[1] = makeRow(0, {1});    // re-sized: entries zero
  // initLims takes a start and a size, so (3, 2) means [3, 5). Component 0 already has two entries
  // and keeps them. Component 1 had a single entry at dof 0, which is lost rather than moved into
  // the new range.
  t.setLims(initLims(3, 2));
  EXPECT_EQ(t.numComponents(), 2);
  expectRow(t.tensor[0], 3, {1, 9});
  expectRow(t.tensor[1], 3, {0, 0});
  t.tensor[1].values(1) = 2;

  std::ostringstream out;
  out << t;
  const std::string row0 = "st\t3\tsz\t2\nval\n\n2\n [         1         9  ]\n";
  const std::string row1 = "st\t3\tsz\t2\nval\n\n2\n [         0         2  ]\n";
  EXPECT_EQ(out.str(), "state\t2\norder\t1\ttype\ttenFULL\ndimensions\tsz\t3\t2\t-1\t-1\n"
                       "limits\tst\t3\ten\t5\tsz\t2\nends\t2\n [         3         5  ]\n"
                       "data\n1\ttenFULL\t\n2\n" +
                           row0 + "\t" + row1 + "\t\n");

  // The tensor of rows reads back from its print form.
  std::ostringstream printed;
  printed << t.tensor;
  std::istringstream in(printed.str());
  vTensor<gVector> back;
  in >> back;
  ASSERT_EQ(back.numComponents(), 2);
  expectRow(back[0], 3, {1, 9});
  expectRow(back[1], 3, {0, 2});

  // A size of -2 puts the end at 3, before the start at 5.
  QB_EXPECT_FATAL(t.setLims(initLims(5, -2)), "derivative tensor limits need start <= end\n");
}

// ---------------------------------------------------------------------------------------------------
namespace {

// A row over [start, start + n) with distinct entries that depend on the seed.
gVector seededRow(int start, int n, int seed) {
  gVector g(start, n);
  // The factor (seed + i) % 3 - 1.1 cycles through -1.1, -0.1 and 0.9, so entries vary unevenly
  // along the row and a shifted or swapped dof shows up in the comparisons.
  for (int i = 0; i < n; ++i) g.values(i) = 0.25 * seed + 0.125 * (i + 1) * ((seed + i) % 3 - 1.1);
  return g;
}

// Entry p of a row, 0 outside its range.
double at(const gVector& g, int p) { return g.isEmpty() ? 0.0 : g(p); }

// A derivative tensor of the given shape whose component f covers [f % 3, f % 3 + 2 + f % 4), with
// seeded entries; the limits cover all components.
dTensor seededTensor(int order, int dim, tTensorType type, int seed) {
  dTensor t;
  t.tensor.setOrderDimType(order, dim, type);
  t.state = 2;
  const int n = t.numComponents();
  for (int f = 0; f < n; ++f) {
    // The seed shifts the ranges too, not only the entries: with seed 1, component 0 covers [1, 4)
    // and component 2 covers [0, 5).
    const int start = (f + seed) % 3;
    t.tensor[f] = seededRow(start, 2 + (f + seed) % 4, seed * 31 + f);
    // The tensor's limits are kept apart from its rows and must be grown over each of them,
    // because rotation and getDofTensors work over the limits.
    t.growLims(t.tensor[f].start(), t.tensor[f].end());
  }
  return t;
}

// Every dof of [0, 10) of two rows agrees.
void expectSameRow(const gVector& a, const gVector& b, const std::string& what) {
  // Seeded rows end at dof 7 at the latest (start 2 plus five entries), so [0, 10) covers them.
  // Ranges are not compared: a row padded with zeros counts as equal to its shorter form.
  for (int p = 0; p < 10; ++p) EXPECT_NEAR(at(a, p), at(b, p), 1e-14) << what << " dof " << p;
}

} // namespace

TEST(DerivedDerivativeTest, ContractionsSumTheDiagonalRowsOfEachPair) {
  const dTensor A2 = seededTensor(2, 3, tenFULL, 1);
  dTensor trace;
  trace.growLims(20, 21); // limits are grown, not reset
  // A second-order tensor has only one pair of indices, so the pair argument has no effect there;
  // 7 would be out of range for a third-order tensor.
  trace.setContraction(A2, 7);
  ASSERT_EQ(trace.state, 2);
  ASSERT_EQ(trace.tensor.getOrder(), 0);
  for (int p = 0; p < 10; ++p)
    EXPECT_NEAR(at(trace.tensor(), p), at(A2.tensor(0, 0), p) + at(A2.tensor(1, 1), p) +
                                           at(A2.tensor(2, 2), p), 1e-14);
  EXPECT_EQ(trace.lims(0), trace.tensor().start());
  EXPECT_EQ(trace.lims(1), 21);

  for (const tTensorType type : {tenFULL, tenSYM01, tenSYM12}) {
    const dTensor A3 = seededTensor(3, 2, type, 2);
    // The pair number is the position of the index that stays free: 0 sums (d, i, i), 1 sums (i,
    // d, i) and 2 sums (i, i, d).
    for (int pair = 0; pair < 3; ++pair) {
      SCOPED_TRACE("type " + std::to_string(type) + " pair " + std::to_string(pair));
      dTensor c;
      c.setContraction(A3, pair);
      ASSERT_EQ(c.tensor.getOrder(), 1);
      // Starting values beyond the seeded ranges, so that the first row replaces both.
      int lo = 1000, hi = 0;
      for (int d = 0; d < 2; ++d) {
        const gVector& row = c.tensor(d);
        lo = std::min(lo, row.start());
        hi = std::max(hi, row.end());
        for (int p = 0; p < 10; ++p) {
          double expected = 0.0;
          for (int i = 0; i < 2; ++i)
            expected += at(pair == 0 ? A3.tensor(d, i, i)
                                     : pair == 1 ? A3.tensor(i, d, i) : A3.tensor(i, i, d),
                           p);
          EXPECT_NEAR(at(row, p), expected, 1e-14) << "component " << d << " dof " << p;
        }
      }
      EXPECT_EQ(c.lims(0), lo);
      EXPECT_EQ(c.lims(1), hi);
    }
  }
}

TEST(DerivedDerivativeTest, SymmetrizedRowsSpanTheUnionOfTheirPair) {
  dTensor A;
  A.tensor.setOrderDimType(2, 2, tenFULL);
  A.state = 2;
  A.tensor(0, 0) = makeRow(1, {2});
  A.tensor(1, 1) = makeRow(2, {4});
  A.tensor(0, 1) = makeRow(0, {1, 2});
  A.tensor(1, 0) = makeRow(4, {6, 8});
  dTensor S;
  S.setSymmetrized(A);
  ASSERT_EQ(S.tensor.tensorType, tenSYM);
  // Half of (0, 1) on [0, 2) gives 0.5 and 1, half of (1, 0) on [4, 6) gives 3 and 4, and dofs 2
  // and 3 belong to neither. The diagonal rows are not widened to the tensor's limits; they keep
  // their own ranges.
  expectRow(S.tensor(1, 0), 0, {0.5, 1, 0, 0, 3, 4});
  expectRow(S.tensor(0, 0), 1, {2});
  expectRow(S.tensor(1, 1), 2, {4});
  EXPECT_EQ(S.lims(0), 0);
  EXPECT_EQ(S.lims(1), 6);

  // A symmetric operand gives its own rows back.
  const dTensor B = seededTensor(2, 3, tenSYM, 3);
  dTensor SB;
  SB.setSymmetrized(B);
  for (int f = 0; f < 6; ++f) expectSameRow(SB.tensor[f], B.tensor[f], "component");
}

TEST(DerivedDerivativeTest, CurlTakesTheAntisymmetricPairsOfTheGradient) {
  const dTensor G = seededTensor(2, 3, tenFULL, 4);
  dTensor C;
  C.setCurl(G);
  ASSERT_EQ(C.tensor.getOrder(), 1);
  // Each entry holds the indices of the added row, then of the subtracted one: component 0 is G(2,
  // 1) - G(1, 2). This is the usual curl when G(i, j) is the derivative of component i in
  // direction j.
  const int pairs[3][2][2] = {{{2, 1}, {1, 2}}, {{0, 2}, {2, 0}}, {{1, 0}, {0, 1}}};
  int lo = 1000, hi = 0;
  for (int i = 0; i < 3; ++i) {
    const gVector& plus = G.tensor(pairs[i][0][0], pairs[i][0][1]);
    const gVector& minus = G.tensor(pairs[i][1][0], pairs[i][1][1]);
    for (int p = 0; p < 10; ++p)
      EXPECT_NEAR(at(C.tensor(i), p), at(plus, p) - at(minus, p), 1e-14) << i << " dof " << p;
    lo = std::min(lo, C.tensor(i).start());
    hi = std::max(hi, C.tensor(i).end());
  }
  // The limits cover every component set.
  EXPECT_EQ(C.lims(0), lo);
  EXPECT_EQ(C.lims(1), hi);

  // A planar gradient with only (1, 0) set: component 2 shares that row, 0 and 1 stay empty.
  dTensor P;
  P.tensor.setOrderDimType(2, 2, tenFULL);
  P.state = 2;
  P.tensor(1, 0) = makeRow(3, {1, 2});
  dTensor PC;
  PC.setCurl(P);
  // Components 0 and 1 need an index 2, which a 2 x 2 gradient does not have. They stay empty and
  // cause no stop, unlike an empty diagonal in setSymmetrized.
  EXPECT_TRUE(PC.tensor(0).isEmpty());
  EXPECT_TRUE(PC.tensor(1).isEmpty());
  expectRow(PC.tensor(2), 3, {1, 2});
  // Writing to the source after the call proves the sharing: with nothing to subtract, component 2
  // refers to the gradient's own entries. Code that overwrites such a curl in place would change
  // the gradient too.
  P.tensor(1, 0).values(0) = 7;
  EXPECT_EQ(PC.tensor(2).values(0), 7.0);
  EXPECT_EQ(PC.lims(0), 3);
  EXPECT_EQ(PC.lims(1), 5);
}

TEST(DerivedDerivativeTest, WeightedSumAtGrowsTheLimitsAndRefusesAnEmptySum) {
  dTensor R;
  R.tensor.setOrderDimType(1, 2, tenFULL);
  R.state = 2;
  const gVector a = makeRow(4, {1, 2}), b = makeRow(1, {3});
  const int at1[1] = {1};
  // 2 * {1, 2} lands on [4, 6) and -1 * 3 on dof 1, so the component covers [1, 6) with zeros at
  // dofs 2 and 3. The limits were empty before and become exactly this range.
  R.setWeightedSumAt(at1, {&a, &b}, {2.0, -1.0});
  expectRow(R.tensor(1), 1, {-3, 0, 0, 2, 4});
  EXPECT_EQ(R.lims(0), 1);
  EXPECT_EQ(R.lims(1), 6);
}

TEST(DerivedDerivativeTest, FailuresStopWithTheirMessages) {
  const std::string emptySum = "linear addition with size zero vector. This may not be a bug and we "
                               "may simply continue on zero vectors\n";
  auto emptyDiagonal = [] {
    dTensor A;
    A.tensor.setOrderDimType(2, 2, tenFULL);
    A.state = 2;
    // Only an off-diagonal row is set. The diagonal components have nothing to add up, and
    // setSymmetrized stops instead of leaving them empty.
    A.tensor(0, 1) = makeRow(0, {1});
    dTensor S;
    S.setSymmetrized(A);
  };
  QB_EXPECT_FATAL(emptyDiagonal(), emptySum);
  auto emptyWeightedSum = [] {
    dTensor R;
    R.tensor.setOrderDimType(1, 2, tenFULL);
    const gVector e;
    const int i[1] = {0};
    // setWeightedSumAt stops on a sum of empty rows, whereas setLinearCombinationAt leaves the
    // component empty; see LinearCombinations below.
    R.setWeightedSumAt(i, {&e}, {1.0});
  };
  QB_EXPECT_FATAL(emptyWeightedSum(), emptySum);

  struct Case {
    const char* name;
    int order, dim;
    // Takes the result first and the operand second. The operand's rows are never filled, so each
    // stop must come from its order or dimensions.
    std::function<void(dTensor&, const dTensor&)> op;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"contraction of a vector", 1, 3, [](dTensor& r, const dTensor& a) { r.setContraction(a, 0); },
       "Incorrect dTensor order  for Contract3"},
      {"Contract3 of a matrix", 2, 3, [](dTensor& r, const dTensor& a) { r.Contract3(a, 1); },
       "Incorrect dTensor order  for Contract3"},
      {"symmetric part of a vector", 1, 3, [](dTensor& r, const dTensor& a) { r.setSymmetrized(a); },
       "only 2nd order tensors can be symmetrized"},
      {"curl of a vector", 1, 3, [](dTensor& r, const dTensor& a) { r.setCurl(a); },
       "Invalid Tensor order"},
      {"curl of an empty gradient", 2, 0, [](dTensor& r, const dTensor& a) { r.setCurl(a); },
       "zero size vector\n"},
      {"curl of a 4 x 4 gradient", 2, 4, [](dTensor& r, const dTensor& a) { r.setCurl(a); },
       "the curl needs a gradient of at most 3 x 3 entries, not 4 x 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dTensor A;
    A.tensor.setOrderDimType(c.order, c.dim, tenFULL);
    A.state = 2;
    // The operand is built before fatalStopOf, so a stop while setting it up cannot pass for the
    // one expected from the operation.
    const auto stop = qbtest::fatalStopOf([&] {
      dTensor R;
      c.op(R, A);
    });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, c.message);
  }

  // Non-square and non-cubical operands stop with their sizes.
  auto rectangular = [](int order, const std::vector<int>& dims) {
    dTensor A;
    A.tensor.setOrderType(order, tenFULL);
    blitz::Array<int, 1> d(3);
    // setDimensions takes three values, with -1 for an index the tensor does not have. dims[2] is
    // read only for order 3, because the second-order list has just two values.
    d = dims[0], dims[1], order == 3 ? dims[2] : -1;
    A.tensor.setDimensions(d);
    A.state = 2;
    return A;
  };
  const auto trace = qbtest::fatalStopOf([&] {
    dTensor R;
    R.setContraction(rectangular(2, {3, 2}), 0);
  });
  ASSERT_TRUE(trace.has_value());
  EXPECT_EQ(trace->message, "the trace needs a square second-order tensor, not 3 x 2\n");
  const auto cube = qbtest::fatalStopOf([&] {
    dTensor R;
    R.setContraction(rectangular(3, {2, 2, 3}), 0);
  });
  ASSERT_TRUE(cube.has_value());
  EXPECT_EQ(cube->message, "the contraction needs a cubical tensor, not 2 x 2 x 3\n");
}

// ---------------------------------------------------------------------------------------------------
namespace {

// Rotation about the axis (1, 2, 2)/3 by 0.7 rad (first dim x dim block; planar: about z).
vTensorArray2<double> rotation(int dim) {
  // The entries follow Rodrigues' formula: cos on the diagonal, plus (1 - cos) n n^T, plus sin
  // times the cross-product matrix of n. The axis must have unit length for the result to be a
  // rotation: (1 + 4 + 4) / 9 = 1.
  const double c = std::cos(0.7), s = std::sin(0.7);
  double n[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
  // With the axis along z, the leading 2 x 2 block is itself a rotation, with rows (c, -s) and (s,
  // c). The leading block of the tilted rotation would not be one.
  if (dim == 2) n[0] = 0, n[1] = 0, n[2] = 1;
  vTensorArray2<double> R(dim);
  for (int a = 0; a < dim; ++a) {
    R(a).resize(dim);
    for (int b = 0; b < dim; ++b) {
      double cross = 0.0;
      if (a == 0) cross = b == 1 ? -n[2] : b == 2 ? n[1] : 0;
      if (a == 1) cross = b == 0 ? n[2] : b == 2 ? -n[0] : 0;
      if (a == 2) cross = b == 0 ? -n[1] : b == 1 ? n[0] : 0;
      R(a)(b) = (a == b ? c : 0.0) + (1 - c) * n[a] * n[b] + s * cross;
    }
  }
  return R;
}

// `dim` is the extent of every index. For order 0 it only sets the size of the rotation matrix
// that is passed along.
struct ShapeCase {
  int order;
  tTensorType type;
  int dim;
};
const std::vector<ShapeCase> kShapes = {{0, tenFULL, 3},  {1, tenFULL, 3},   {1, tenFULL, 2},
                                        {2, tenFULL, 3},  {2, tenSYM, 3},    {2, tenFULL, 2},
                                        {3, tenFULL, 3},  {3, tenSYM01, 3},  {3, tenSYM12, 3},
                                        {3, tenSYM01, 2}};

// Entry of the dof tensor t at the full index tuple (i, j, k).
double entry(const vTensor<double>& t, int order, int i, int j, int k) {
  // Indices beyond the order are ignored, so callers can loop over three indices for every order
  // and let the unused ones run over 0 alone.
  switch (order) {
  case 0: return t();
  case 1: return t(i);
  case 2: return t(i, j);
  default: return t(i, j, k);
  }
}

} // namespace

TEST(DerivativeTensorTest, AssignmentSharesRowsAndLimits) {
  dTensor b = seededTensor(1, 3, tenFULL, 1);
  dTensor a;
  // Assigning a dTensor makes a second handle on the same rows and limits. Assigning a gVector
  // instead copies entries into the target.
  a = b;
  EXPECT_EQ(a.state, 2);
  a.tensor(0).values(0) = 42.0;
  EXPECT_EQ(b.tensor(0).values(0), 42.0);
  // A row that grows through one handle is covered by the other's limits too, so a rotation of the
  // other spans it.
  const int idx[1] = {1};
  b.referenceAt(idx, makeRow(20, {1, 2}));
  EXPECT_EQ(a.lims(1), 22);
  dTensor rotated;
  a.Rotate(rotated, rotation(3));
  EXPECT_EQ(rotated.tensor(2).end(), 22);

  dTensor copy(b); // copy construction shares likewise
  copy.tensor(2).values(0) = -1.0;
  EXPECT_EQ(b.tensor(2).values(0), -1.0);

  // Copies of an unset prototype do not share limits.
  std::vector<dTensor> many(3, dTensor());
  // The vector's elements are all copies of one prototype. Had they shared its limits, growing the
  // first would have moved the end of the others to 4 as well.
  many[0].growLims(1, 4);
  EXPECT_EQ(many[1].lims(1), 0);

  // A reset target takes limits of its own.
  const int before = b.lims(1);
  // a still shares its limits with b, which end at 22 after the row added above. The seeded source
  // ends by dof 7, so it would show if b's limits were reset or overwritten along with a's.
  a.setScaled(seededTensor(1, 3, tenFULL, 2), 2.0);
  EXPECT_EQ(b.lims(1), before);
  EXPECT_NE(a.lims(1), before);

  // A target of another storage class takes the source's shape.
  dTensor m = seededTensor(2, 2, tenSYM, 3);
  m = b;
  EXPECT_EQ(m.tensor.getOrder(), 1);
  EXPECT_EQ(m.tensor(1).values.data(), b.tensor(1).values.data());
}

TEST(DerivativeTensorTest, ShapesReferencesAndFill) {
  vTensor<double> model;
  model.setOrderDimType(2, 3, tenSYM);
  dTensor t;
  t.setShapeFromTensor(model);
  EXPECT_EQ(t.state, 2);
  EXPECT_EQ(t.numComponents(), 6);
  EXPECT_EQ(t.tensor.tensorType, tenSYM);
  vTensor<double> other;
  other.setOrderDimType(1, 2, tenFULL);
  t.setShapeFromTensor(other); // kept: already shaped
  EXPECT_EQ(t.numComponents(), 6);

  dTensor u;
  u.setShapeLike(t);
  EXPECT_EQ(u.numComponents(), 6);
  EXPECT_EQ(u.lims(1), 0);
  u.setShapeLike(seededTensor(1, 2, tenFULL, 1)); // state 2 keeps its tensor
  EXPECT_EQ(u.numComponents(), 6);

  const gVector g = makeRow(4, {1, 2});
  // In a symmetric tensor (2, 1) and (1, 2) are one stored row, so the row set at the first is
  // read back at the second. It is referenced, not copied, and the fill below therefore changes g
  // itself.
  const int idx[2] = {2, 1};
  u.referenceAt(idx, g);
  EXPECT_EQ(u.tensor(1, 2).values.data(), g.values.data());
  EXPECT_EQ(u.lims(0), 4);
  EXPECT_EQ(u.lims(1), 6);
  u.tensor(1, 2).fill(3.0);
  expectRow(g, 4, {3, 3});

  QB_EXPECT_FATAL(u.referenceAt(idx, gVector()), "cannot get size from a size zero vector\n");
  const int outside[2] = {3, 0};
  const auto stop = qbtest::fatalStopOf([&] { u.referenceAt(outside, g); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "component index 3 of position 0 is outside the dimensions 3 x 3\n");
  gVector e;
  QB_EXPECT_FATAL(e.fill(1.0), "trying to set value for an uniitalized gVector.\n");
}

TEST(DerivativeTensorTest, ScalingAndProductRules) {
  dTensor src = seededTensor(2, 2, tenFULL, 1);
  src.tensor(1, 0).makeEmpty();
  src.growLims(0, 30); // limits wider than the rows
  dTensor scaled;
  scaled.setScaled(src, -2.0);
  EXPECT_TRUE(scaled.tensor(1, 0).isEmpty());
  // The limits are taken over from the source and not worked out from the scaled rows, which end
  // long before dof 30.
  EXPECT_EQ(scaled.lims(0), 0);
  EXPECT_EQ(scaled.lims(1), 30);
  for (int f = 0; f < 4; ++f)
    for (int p = 0; p < 10; ++p) EXPECT_DOUBLE_EQ(at(scaled.tensor[f], p), -2.0 * at(src.tensor[f], p));
  // self shares src's rows, so scaling it must put the result into new entries. If src were
  // overwritten, the check below would compare the tripled values with three times themselves.
  dTensor self = src;
  self.setScaled(self, 3.0); // in place, through a kept view of the source
  for (int p = 0; p < 10; ++p) EXPECT_DOUBLE_EQ(at(self.tensor(0, 1), p), 3.0 * at(src.tensor(0, 1), p));

  // f dV + T df, component by component, over the union of the ranges.
  vTensor<double> f;
  f.setScalar(1.5);
  vTensor<double> T;
  T.setOrderDimType(2, 2, tenFULL);
  T(0, 0) = 2.0, T(0, 1) = 0.0, T(1, 0) = -1.0, T(1, 1) = 0.5;
  dTensor df;
  df.tensor.setOrderType(0, tenFULL);
  df.state = 2;
  df.tensor() = makeRow(7, {1, -1, 4});
  // setFactored leaves out a factor derivative whose limits are not set, so they are grown here
  // along with the row.
  df.growLims(7, 10);
  dTensor product;
  // At (1, 0) the source row is empty and T is -1, so the component is -df: -1, 1 and -4 at dofs 7
  // to 9. Where T is 0 only 1.5 times the source row remains.
  product.setFactored(f, df, T, src);
  EXPECT_EQ(product.lims(0), 0);
  EXPECT_EQ(product.lims(1), 30);
  for (int f2 = 0; f2 < 4; ++f2)
    for (int p = 0; p < 12; ++p)
      EXPECT_NEAR(at(product.tensor[f2], p), 1.5 * at(src.tensor[f2], p) + T[f2] * at(df.tensor(), p),
                  1e-14);

  // A zero factor derivative, or one whose limits are not set, gives f dV.
  dTensor zero;
  // State 1 marks a derivative that is zero and has no rows, as against state 0 for one not set
  // and state 2 for one that holds rows.
  zero.state = 1;
  dTensor unset;
  unset.tensor.setOrderType(0, tenFULL);
  unset.state = 2;
  for (const dTensor* d : {&zero, &unset}) {
    dTensor r;
    r.setFactored(f, *d, T, src);
    EXPECT_EQ(r.lims(1), 30);
    EXPECT_TRUE(r.tensor(1, 0).isEmpty());
    for (int f2 = 0; f2 < 4; ++f2)
      for (int p = 0; p < 10; ++p) EXPECT_DOUBLE_EQ(at(r.tensor[f2], p), 1.5 * at(src.tensor[f2], p));
  }

  // T df: every component takes df's range, also where T is 0.
  dTensor outer;
  outer.setFromDFactor(T, df.tensor());
  EXPECT_EQ(outer.lims(0), 7);
  EXPECT_EQ(outer.lims(1), 10);
  expectRow(outer.tensor(0, 1), 7, {0, 0, 0});
  expectRow(outer.tensor(1, 0), 7, {-1, 1, -4});
  QB_EXPECT_FATAL(outer.setFromDFactor(T, gVector()),
                  "dFactor is of size 0 cannot be used for factoring.\n");
}

TEST(DerivativeTensorTest, LinearCombinations) {
  vTensor<double> model;
  model.setOrderDimType(1, 2, tenFULL);
  dTensor t;
  const gVector empty, a = makeRow(2, {1, 1}), b = makeRow(5, {2});
  const int i0[1] = {0}, i1[1] = {1};
  // t has no shape yet and takes it from the model. The only listed row is empty, so component 0
  // and the limits stay empty.
  t.setLinearCombinationAt(model, i0, {&empty}, {1.0});
  EXPECT_TRUE(t.tensor(0).isEmpty());
  EXPECT_EQ(t.lims(1), 0);
  t.setLinearCombinationAt(model, i1, {&a, &b}, {2.0, 0.5});
  expectRow(t.tensor(1), 2, {2, 2, 0, 1});
  EXPECT_EQ(t.lims(0), 2);
  EXPECT_EQ(t.lims(1), 6);

  const dTensor x = seededTensor(2, 3, tenSYM, 1), y = seededTensor(2, 3, tenSYM, 2);
  const dTensor unused = seededTensor(1, 2, tenFULL, 3); // beyond the weights: not read
  vTensor<double> sym;
  sym.setOrderDimType(2, 3, tenSYM);
  dTensor sum;
  // The number of weights decides how many terms are used, so the third tensor may have another
  // shape. A row's setWeightedSum is stricter and stops when the two counts differ.
  sum.setLinearCombination(sym, {&x, &y, &unused}, {1.0, -3.0});
  for (int f = 0; f < 6; ++f)
    for (int p = 0; p < 10; ++p)
      EXPECT_NEAR(at(sum.tensor[f], p), at(x.tensor[f], p) - 3.0 * at(y.tensor[f], p), 1e-14);
  EXPECT_EQ(sum.lims(0), std::min(x.lims(0), y.lims(0)));
  EXPECT_EQ(sum.lims(1), std::max(x.lims(1), y.lims(1)));
  const auto stop = qbtest::fatalStopOf([&] {
    dTensor r;
    r.setLinearCombination(sym, {&x, &unused}, {1.0, 1.0});
  });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "term 1 has 2 components, the result 6\n");
}

TEST(DerivativeTensorTest, RotationMatchesTheRotatedDofTensorsAndRotatesBack) {
  // Also with an empty row among the others: it adds nothing, and the others still land at their
  // own dofs.
  for (const bool emptyRow : {false, true})
    for (const ShapeCase& c : kShapes) {
      SCOPED_TRACE("order " + std::to_string(c.order) + " type " + std::to_string(c.type) +
                   " dim " + std::to_string(c.dim) + (emptyRow ? " with an empty row" : ""));
      dTensor src = seededTensor(c.order, c.dim, c.type, 5);
      if (emptyRow) {
        // A scalar has a single row; emptying it would leave nothing to rotate.
        if (src.numComponents() < 2) continue;
        // The limits were grown before the row is emptied and keep covering its old range, so they
        // may be wider than the rows that remain.
        src.tensor[1].makeEmpty();
      }
      const vTensorArray2<double> R = rotation(c.dim);
      dTensor rotated;
      src.Rotate(rotated, R);
      ASSERT_EQ(rotated.state, 2);
      EXPECT_EQ(rotated.lims(0), src.lims(0));
      EXPECT_EQ(rotated.lims(1), src.lims(1));
      std::vector<vTensor<double>> before, after;
      ASSERT_EQ(src.getDofTensors(before), src.lims(0));
      rotated.getDofTensors(after);
      ASSERT_EQ(before.size(), after.size());
      const int d = c.dim;
      // An index that the tensor does not have runs over one value, so the same six loops serve
      // every order.
      const int na = c.order > 0 ? d : 1, nb = c.order > 1 ? d : 1, nc = c.order > 2 ? d : 1;
      for (std::size_t p = 0; p < before.size(); ++p)
        for (int a = 0; a < na; ++a)
          for (int b = 0; b < nb; ++b)
            for (int e = 0; e < nc; ++e) {
              // Each dof rotates by itself: component (a, b, e) is the sum of R(a, i) R(b, j) R(e,
              // k) times the source entry (i, j, k), with the factors of absent indices left out.
              // A scalar keeps its value.
              double expected = 0.0;
              for (int i = 0; i < na; ++i)
                for (int j = 0; j < nb; ++j)
                  for (int k = 0; k < nc; ++k) {
                    double coefficient = 1.0;
                    if (c.order > 0) coefficient *= R(a)(i);
                    if (c.order > 1) coefficient *= R(b)(j);
                    if (c.order > 2) coefficient *= R(e)(k);
                    expected += coefficient * entry(before[p], c.order, i, j, k);
                  }
              EXPECT_NEAR(entry(after[p], c.order, a, b, e), expected, 1e-13) << "dof " << p;
            }
      // Back again: every component spans the limits range with the starting values.
      dTensor back;
      // RotateBack is called on the target with the source as argument, while Rotate is called on
      // the source and fills its argument.
      back.RotateBack(rotated, R);
      for (int f = 0; f < back.numComponents(); ++f) {
        EXPECT_EQ(back.tensor[f].start(), src.lims(0));
        EXPECT_EQ(back.tensor[f].end(), src.lims(1));
        for (int p = src.lims(0); p < src.lims(1); ++p)
          EXPECT_NEAR(back.tensor[f](p), at(src.tensor[f], p), 1e-13) << "component " << f;
      }
    }
}

TEST(DerivativeTensorTest, RotationOfZeroAndUnsetSources) {
  const vTensorArray2<double> R = rotation(3);
  dTensor zero;
  zero.state = 1;
  // The target starts with rows, to show that a zero source drops them instead of leaving old
  // values behind.
  dTensor out = seededTensor(1, 3, tenFULL, 1);
  zero.Rotate(out, R);
  EXPECT_EQ(out.state, 1);
  EXPECT_TRUE(out.tensor.isEmpty());
  dTensor back = seededTensor(1, 3, tenFULL, 1);
  back.RotateBack(zero, R);
  EXPECT_EQ(back.state, 1);

  dTensor unset;
  unset.tensor.setOrderDimType(1, 3, tenFULL);
  unset.state = 2;
  // A source with a shape but without limits counts as zero in Rotate, which gives state 1, while
  // RotateBack stops on it.
  unset.Rotate(out, R);
  EXPECT_EQ(out.state, 1);
  QB_EXPECT_FATAL(back.RotateBack(unset, R), "end of lims is not set\n");

  const dTensor vec = seededTensor(1, 3, tenFULL, 1);
  const auto small = qbtest::fatalStopOf([&] { vec.Rotate(out, rotation(2)); });
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->message, "the rotation matrix has fewer than 3 rows or entries per row\n");
  // Rotating in place goes through a kept view of the source.
  dTensor inPlace = seededTensor(2, 3, tenSYM, 2);
  // The expected result comes from a second tensor with the same seed, since inPlace is
  // overwritten by its own rotation.
  const dTensor expected = [&] {
    dTensor r;
    seededTensor(2, 3, tenSYM, 2).Rotate(r, R);
    return r;
  }();
  inPlace.Rotate(inPlace, R);
  for (int f = 0; f < 6; ++f) expectSameRow(inPlace.tensor[f], expected.tensor[f], "component");
}

TEST(DerivativeTensorTest, ReflectionMirrorsByTheSigns) {
  blitz::Array<int, 1> signs(3);
  signs = -1, 1, 1;
  for (const ShapeCase& c : kShapes) {
    // Scalars and third-order tensors are treated separately below: the first come out unchanged,
    // the second are refused.
    if (c.order == 0 || c.order == 3) continue;
    SCOPED_TRACE("order " + std::to_string(c.order) + " type " + std::to_string(c.type));
    const dTensor src = seededTensor(c.order, c.dim, c.type, 6);
    dTensor out;
    src.Reflect(out, signs);
    EXPECT_EQ(out.lims(0), src.lims(0));
    EXPECT_EQ(out.lims(1), src.lims(1));
    for (int i = 0; i < c.dim; ++i)
      for (int j = 0; j < (c.order == 2 ? c.dim : 1); ++j) {
        const gVector& o = c.order == 1 ? out.tensor(i) : out.tensor(i, j);
        const gVector& s = c.order == 1 ? src.tensor(i) : src.tensor(i, j);
        // Order 2 stores (i, j) with j <= i for the symmetric type: read it at its stored place.
        if (c.order == 2 && c.type == tenSYM && j > i) continue;
        // The factor is signs(i) * signs(j), with signs(j) written out as -1 for j = 0. Thus (0,
        // 0) keeps its sign, (1, 0) changes it and (1, 1) keeps it.
        const double factor = signs(i) * (c.order == 2 && j == 0 ? -1.0 : 1.0);
        for (int p = 0; p < 10; ++p) EXPECT_DOUBLE_EQ(at(o, p), factor * at(s, p)) << i << j;
      }
  }
  dTensor scalar = seededTensor(0, 1, tenFULL, 1);
  dTensor out;
  scalar.Reflect(out, signs);
  expectSameRow(out.tensor(), scalar.tensor(), "scalar");

  const dTensor third = seededTensor(3, 2, tenFULL, 1);
  dTensor out3;
  QB_EXPECT_FATAL(third.Reflect(out3, signs), "this version of the function is not correct, should "
                                             "investigate how the reflection works!\n");
  dTensor uneven;
  uneven.tensor.setOrderType(2, tenSYM);
  blitz::Array<int, 1> d(3);
  d = 2, 3, -1;
  uneven.tensor.setDimensions(d);
  uneven.state = 2;
  const auto stop = qbtest::fatalStopOf([&] {
    dTensor fresh;
    uneven.Reflect(fresh, signs);
  });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->message, "the dimensions for the Tensor do not match!\n");
  dTensor emptyScalar;
  emptyScalar.tensor.setOrderType(0, tenFULL);
  emptyScalar.state = 2;
  const auto scalarStop = qbtest::fatalStopOf([&] { emptyScalar.Reflect(out, signs); });
  ASSERT_TRUE(scalarStop.has_value());
  EXPECT_EQ(scalarStop->message, "end of lims is not set\n");
  // A target of another shape is refused rather than written past its components.
  const auto shapeStop = qbtest::fatalStopOf([&] { seededTensor(1, 3, tenFULL, 1).Reflect(out, signs); });
  // `out` still has the scalar shape from the reflection above, which the vector source does not
  // fit.
  ASSERT_TRUE(shapeStop.has_value());
  EXPECT_EQ(shapeStop->message, "the target tensor has another shape than its source\n");
}

TEST(DerivativeTensorTest, DofTensorsRebuildTheRows) {
  dTensor t;
  t.tensor.setOrderDimType(1, 2, tenFULL);
  t.state = 2;
  t.tensor(0) = makeRow(6, {4});
  t.tensor(1) = makeRow(5, {1, 2, 3});
  t.growLims(5, 8);
  // The seven tensors must be cut down to 8 - 5 = 3, one for each dof from the returned start of
  // 5. out[1] belongs to dof 6, the only one where component 0 has an entry; in the others that
  // component reads 0.
  std::vector<vTensor<double>> out(7);
  EXPECT_EQ(t.getDofTensors(out), 5);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0](0), 0.0);
  EXPECT_EQ(out[1](0), 4.0);
  EXPECT_EQ(out[2](0), 0.0);
  EXPECT_EQ(out[2](1), 3.0);

  const dTensor s = seededTensor(3, 3, tenSYM12, 4);
  std::vector<vTensor<double>> split;
  const int start = s.getDofTensors(split);
  for (int f = 0; f < s.numComponents(); ++f)
    for (int p = s.lims(0); p < s.lims(1); ++p)
      EXPECT_EQ(split[p - start][f], at(s.tensor[f], p)) << f << " " << p;

  dTensor unset;
  unset.tensor.setOrderType(0, tenFULL);
  QB_EXPECT_FATAL(unset.getDofTensors(split), "dlims has size 0");
}

// The fuzzing seed of a derivative row is a valid input: entries 1 .. 8 from position 2.
TEST(DerivativeRowTest, FuzzSeedIsAValidInput) {
  std::istringstream in(qbtest::fuzzSeed("array_text", "seed-row"));
  gVector row;
  in >> row;
  // Asserted first because the loop reads eight entries whatever the row holds.
  ASSERT_EQ(8, row.values.extent(0));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i + 1, row.values(i));
  EXPECT_EQ(2, row.start());
  EXPECT_EQ(10, row.end());
}
