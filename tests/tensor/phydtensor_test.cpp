#include "tensor/phydtensor.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

gVector makeRow(int start, const std::vector<double>& entries) {
  gVector g(start, static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) g.values(static_cast<int>(i)) = entries[i];
  return g;
}

// Range and entries of a row; an empty row is {} with the empty limits checked separately.
void expectRow(const gVector& g, int start, const std::vector<double>& entries) {
  ASSERT_FALSE(g.isEmpty());
  EXPECT_EQ(g.start(), start);
  EXPECT_EQ(g.end(), start + static_cast<int>(entries.size()));
  ASSERT_EQ(g.values.extent(0), static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i)
    EXPECT_DOUBLE_EQ(g.values(static_cast<int>(i)), entries[i]) << "entry " << i;
}

void expectEmptyLimits(const gVector& g) {
  EXPECT_TRUE(g.isEmpty());
  EXPECT_EQ(g.lims(0), 1073741823);
  EXPECT_EQ(g.lims(1), 0);
}

} // namespace

TEST(DerivativeRowTest, ConstructionAndElementAccess) {
  gVector e;
  expectEmptyLimits(e);
  EXPECT_EQ(e.outsideValue, 0.0);

  gVector zero(0, -1); // the tensor template's zero element
  EXPECT_TRUE(zero.isEmpty());
  EXPECT_EQ(zero.values.extent(0), 0);

  gVector g = makeRow(2, {1, 2, 3});
  EXPECT_EQ(g(3), 2.0);
  EXPECT_EQ(g(1), 0.0);
  g(7) = 4.5; // outside: the shared outside value
  EXPECT_EQ(g.outsideValue, 4.5);
  EXPECT_EQ(g(0), 4.5);
  expectRow(g, 2, {1, 2, 3});
}

TEST(DerivativeRowTest, SumsAndDifferencesCombineOverTheUnionOfRanges) {
  struct Case {
    const char* name;
    int xs;
    std::vector<double> x;
    int ys;
    std::vector<double> y;
    int start;
    std::vector<double> sum, difference;
  };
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
      expected[i] = 2.0 * x(idx) - 0.5 * y(idx);
    }
    expectRow(lc, c.start, expected);
  }
}

TEST(DerivativeRowTest, EmptyRowsContributeNothing) {
  const gVector x = makeRow(3, {1, 2});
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
  EXPECT_EQ(b.outsideValue, 0.0);

  gVector lc = makeRow(0, {9});
  lc.outsideValue = 2.0;
  lc.setLinearCombination(empty, 1.0, zero, 1.0);
  expectEmptyLimits(lc);
  EXPECT_EQ(lc.outsideValue, 2.0);

  expectRow(2.0 * x, 3, {2, 4});
  EXPECT_TRUE((2.0 * zero).isEmpty());
}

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
  a += makeRow(10, {1});
  expectRow(a, 0, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 1});
  expectRow(shared, 4, {5, 6});

  gVector c = makeRow(0, {1});
  c.outsideValue = 7.0;
  c = gVector(0, -1);
  expectEmptyLimits(c);
  EXPECT_EQ(c.outsideValue, 7.0);

  gVector d = makeRow(2, {1, 2, 3});
  d = 4.0;
  expectRow(d, 2, {4, 4, 4});
  gVector e;
  e = 4.0;
  EXPECT_TRUE(e.isEmpty());

  // In-place combination of a row with itself.
  gVector f = makeRow(1, {1, 2});
  f.setLinearCombination(f, 2.0, f, 1.0);
  expectRow(f, 1, {3, 6});
}

TEST(DerivativeRowTest, WeightedSum) {
  const gVector x = makeRow(2, {1, 2}), y = makeRow(5, {4}), empty;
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
  s.setWeightedSum({&sharer, &shifted}, {2.0, 1.0}, false);
  expectRow(s, 1, {2, 14, 26});

  gVector w = makeRow(2, {1, 2});
  w.setWeightedSum({&w, &w}, {1.0, 0.5}, false); // the target listed itself
  expectRow(w, 2, {1.5, 3});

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

TEST(DerivativeRowTest, TextFormIsExactAndReadsBack) {
  gVector g(2, 8);
  for (int i = 0; i < 8; ++i) g.values(i) = i + 1;
  std::ostringstream out;
  out << g;
  EXPECT_EQ(out.str(),
            "st\t2\tsz\t8\nval\n\n8\n [         1         2         3         4         5         6"
            "         7 \n          8  ]\n");

  std::ostringstream emptyOut;
  emptyOut << gVector(0, -1);
  EXPECT_EQ(emptyOut.str(), "st\t1073741823\tsz\t-1073741823\nval\n\n0\n [  ]\n");

  std::istringstream in(out.str() + emptyOut.str());
  gVector back, backEmpty = makeRow(0, {1, 2});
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

  QB_EXPECT_FATAL(t.setLims(initLims(5, -2)), "derivative tensor limits need start <= end\n");
}

// ---------------------------------------------------------------------------------------------------
namespace {

// A row over [start, start + n) with distinct entries that depend on the seed.
gVector seededRow(int start, int n, int seed) {
  gVector g(start, n);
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
    const int start = (f + seed) % 3;
    t.tensor[f] = seededRow(start, 2 + (f + seed) % 4, seed * 31 + f);
    t.growLims(t.tensor[f].start(), t.tensor[f].end());
  }
  return t;
}

// Every dof of [0, 10) of two rows agrees.
void expectSameRow(const gVector& a, const gVector& b, const std::string& what) {
  for (int p = 0; p < 10; ++p) EXPECT_NEAR(at(a, p), at(b, p), 1e-14) << what << " dof " << p;
}

} // namespace

TEST(DerivedDerivativeTest, ContractionsSumTheDiagonalRowsOfEachPair) {
  const dTensor A2 = seededTensor(2, 3, tenFULL, 1);
  dTensor trace;
  trace.growLims(20, 21); // limits are grown, not reset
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
    for (int pair = 0; pair < 3; ++pair) {
      SCOPED_TRACE("type " + std::to_string(type) + " pair " + std::to_string(pair));
      dTensor c;
      c.setContraction(A3, pair);
      ASSERT_EQ(c.tensor.getOrder(), 1);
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
  EXPECT_TRUE(PC.tensor(0).isEmpty());
  EXPECT_TRUE(PC.tensor(1).isEmpty());
  expectRow(PC.tensor(2), 3, {1, 2});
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
    R.setWeightedSumAt(i, {&e}, {1.0});
  };
  QB_EXPECT_FATAL(emptyWeightedSum(), emptySum);

  struct Case {
    const char* name;
    int order, dim;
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
