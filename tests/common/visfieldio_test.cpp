/*
 * Covers the text format for tensor fields: writing rows, tensors and ranges of a list, and
 * reading them back. The format does not store how many values a component has, so writer and
 * reader rely on a shared table indexed by dimension and field id. That table is process-wide
 * state, which the fixture resets around each test, and a test that needs other counts sets them
 * first. A cubic row of 20 values in dimension 3 is padded with zeros to the 35 positions of four
 * variables, and the reader drops them again.
 */
#include "common/visfieldio.h"

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "tensor/phydtensor.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The position of an entry in the list becomes its index in values; start is passed only to the
// constructor and does not show up in the written text.
gVector makeRow(int start, const std::vector<double>& entries) {
  gVector g(start, static_cast<int>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) g.values(static_cast<int>(i)) = entries[i];
  return g;
}

// A tensor of the given order and type with dimensions d0 x d1 (ignored entries for lower orders)
// whose component i is row(i).
dTensor makeTensor(int order, tTensorType type, int d0, int d1,
                   const std::function<gVector(int)>& row) {
  dTensor t;
  t.state = 2;
  // Order, type and dimensions must be set before the loop below, because numComponents depends on
  // them: a symmetric 3 x 3 tensor has 6 components, a full 2 x 3 also 6, and a scalar 1.
  t.tensor.setOrderType(order, type);
  if (order > 0) {
    blitz::Array<int, 1> dims(3);
    // Dimensions that are not used stay at -1. For a full order 2 tensor a second dimension of -1
    // means square.
    dims = -1;
    dims(0) = d0;
    if (order > 1) dims(1) = d1;
    t.tensor.setDimensions(dims);
  }
  for (int i = 0; i < t.tensor.numComponents(); ++i) t.tensor[i] = row(i);
  return t;
}

std::vector<std::string> tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the line ends, and a final newline adds no empty line, so the result can be
  // counted directly.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Exponents (e1, e2, e3, e4) of the complete cubic in four variables, by degree, then
// lexicographic with x1 first (higher power of x1 first).
std::vector<std::array<int, 4>> cubicMonomials4() {
  std::vector<std::array<int, 4>> out;
  // The fourth exponent is whatever the first three leave of degree d. Degree 1 therefore comes
  // out as x1, x2, x3, x4, and the whole list has 35 entries, 20 of them without x4.
  for (int d = 0; d <= 3; ++d)
    for (int a = d; a >= 0; --a)
      for (int b = d - a; b >= 0; --b)
        for (int c = d - a - b; c >= 0; --c) out.push_back({a, b, c, d - a - b - c});
  return out;
}

class VisFieldIoTest : public ::testing::Test {
protected:
  // Clears counts left by earlier tests; TearDown does the same, so no setting leaks into tests
  // that follow.
  void SetUp() override { resetVisFieldComponentCounts(); }
  void TearDown() override { resetVisFieldComponentCounts(); }
};

} // namespace

TEST_F(VisFieldIoTest, CubicRowInThreeVariablesUsesTheFourVariableLayout) {
  const auto monomials = cubicMonomials4();
  ASSERT_EQ(monomials.size(), 35u);
  blitz::Array<double, 1> c(20);
  // Values start at 1, so a 0 in the output can only be padding.
  for (int k = 0; k < 20; ++k) c(k) = k + 1;

  std::ostringstream out;
  writeVisRow(c, out, 20);
  const std::string text = out.str();
  ASSERT_EQ(text.back(), '\t');
  const std::vector<std::string> words = tokens(text);
  ASSERT_EQ(words.size(), 35u);
  int next = 0;
  for (int p = 0; p < 35; ++p) {
    // next moves on only at positions without x4. The words thus begin 1 2 3 4 0 5, where the 0
    // stands for x4 itself.
    const double expected = monomials[p][3] > 0 ? 0.0 : c(next++);
    EXPECT_EQ(std::stod(words[p]), expected) << "position " << p;
  }
  // Shows that no coefficient was left out, which the loop alone would not notice.
  EXPECT_EQ(next, 20);

  // Reading in dimension 3 drops the zeros, whatever words stand there.
  std::string withWords = text;
  std::istringstream in(withWords);
  blitz::Array<double, 1> back;
  // back starts without storage, so the reader has to size it to 20 itself.
  readVisRow(in, back, 20, 3);
  ASSERT_EQ(back.extent(0), 20);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(back(k), c(k));

  // Other sizes, and 20 values outside dimension 3, read plainly.
  std::ostringstream ten;
  blitz::Array<double, 1> v(10);
  for (int k = 0; k < 10; ++k) v(k) = 0.5 * k;
  writeVisRow(v, ten, 10);
  EXPECT_EQ(ten.str(), "0\t0.5\t1\t1.5\t2\t2.5\t3\t3.5\t4\t4.5\t");
  // One word more than needed: in dimension 2 a count of 20 means 20 words, with none skipped, so
  // the last value is 20.
  std::istringstream plain("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21");
  readVisRow(plain, back, 20, 2);
  ASSERT_EQ(back.extent(0), 20);
  EXPECT_EQ(back(19), 20.0);
}

TEST_F(VisFieldIoTest, TwoVectorTensorsInDimensionFour) {
  std::vector<dTensor> list;
  list.push_back(makeTensor(1, tenFULL, 3, 0, [](int i) { return makeRow(0, {i + 0.5, 2.0 - i}); }));
  list.push_back(makeTensor(1, tenFULL, 3, 0, [](int i) { return makeRow(0, {10.0 + i, 2.0}); }));
  std::ostringstream out;
  // The two -1 arguments select the whole list. The text starts with the number of tensors; each
  // vector then has a header of order, field id and dimension, and one line per component in which
  // a tab follows every value.
  writeTensorRange(out, list, 4, 7, -1, -1);
  EXPECT_EQ(out.str(), "2\n"
                       "1\t7\t3\n0.5\t2\t\n1.5\t1\t\n2.5\t0\t\n"
                       "1\t7\t3\n10\t2\t\n11\t2\t\n12\t2\t\n");
}

// Coefficient blocks are read back: 1/3 and 0.1 come back exactly, and the stream keeps its own
// precision for what follows.
TEST_F(VisFieldIoTest, RangesKeepEveryDigitAndTheStreamsPrecision) {
  std::vector<dTensor> list;
  list.push_back(makeTensor(1, tenFULL, 3, 0, [](int) { return makeRow(0, {1.0 / 3.0, 0.1}); }));
  std::ostringstream out;
  // A low precision on the caller's stream must neither shorten the coefficients nor be changed by
  // the call.
  out.precision(4);
  writeTensorRange(out, list, 4, 7, -1, -1);
  out << 1.0 / 3.0;
  const std::vector<std::string> words = tokens(out.str());
  ASSERT_GE(words.size(), 6u);
  // Words 0 to 3 are the tensor count, order, field id and dimension, so the coefficients start at
  // word 4.
  EXPECT_EQ(std::stod(words[4]), 1.0 / 3.0);
  EXPECT_EQ(std::stod(words[5]), 0.1);
  EXPECT_EQ(words.back(), "0.3333");
}

TEST_F(VisFieldIoTest, WrittenListsReadBack) {
  struct Case {
    const char* name;
    int dim;
    int values; // per component
  };
  const Case cases[] = {{"cubic in dimension 3", 3, 20},
                        {"ten values in dimension 3", 3, 10},
                        {"dimension 4", 4, 5},
                        {"dimension 2", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetVisFieldComponentCounts();
    const int fieldId = 2;
    // Has to precede both writing and reading, since the reader learns the row length from this
    // table and not from the text.
    setVisFieldComponentCount(c.dim, fieldId, c.values);
    // Tensor 2, component 1, value 3 gives 213.25. The quarter keeps every value away from 0, so a
    // padding zero taken for data would be noticed.
    auto valueOf = [](int tensor, int comp, int k) { return 100.0 * tensor + 10.0 * comp + k + 0.25; };
    auto rowFor = [&](int tensor) {
      // tensor is captured by copy because it is a parameter of rowFor and is gone by the time
      // makeTensor calls the returned function.
      return [&, tensor](int i) {
        std::vector<double> v(c.values);
        for (int k = 0; k < c.values; ++k) v[k] = valueOf(tensor, i, k);
        return makeRow(4, v);
      };
    };
    std::vector<dTensor> list;
    list.push_back(makeTensor(0, tenFULL, 0, 0, rowFor(0)));
    list.push_back(makeTensor(1, tenFULL, 2, 0, rowFor(1)));
    list.push_back(makeTensor(2, tenSYM, 3, 3, rowFor(2)));
    list.push_back(makeTensor(2, tenFULL, 2, 3, rowFor(3)));
    list.push_back(makeTensor(2, tenFULL, 2, -1, rowFor(4))); // -1: square
    std::stringstream file;
    writeTensorRange(file, list, c.dim, fieldId);

    int n = -1;
    file >> n;
    ASSERT_EQ(n, 5);
    // In list order: scalar, vector of 2, symmetric 3 x 3, full 2 x 3, and square 2 x 2.
    const int expectedCounts[] = {1, 2, 6, 6, 4};
    // A scalar's header carries the first entry of its dimension array.
    const int expectedDims[] = {list[0].tensor.data->getDimensions()(0), 2, 3, 2, 2};
    for (int t = 0; t < n; ++t) {
      std::vector<blitz::Array<double, 1>> comps;
      // The start values differ from valid results. dimension begins at -2 because -1 can itself
      // appear in a header.
      int order = -1, symmetric = -1, dimension = -2, count = -1, perComp = -1, id = -1;
      readVisTensor(file, comps, order, symmetric, dimension, count, perComp, id, c.dim);
      EXPECT_EQ(order, list[t].tensor.getOrder()) << "tensor " << t;
      EXPECT_EQ(id, fieldId);
      EXPECT_EQ(count, expectedCounts[t]) << "tensor " << t;
      EXPECT_EQ(dimension, expectedDims[t]) << "tensor " << t;
      // Only order 2 headers carry the symmetry flag, so there is nothing to compare for lower
      // orders.
      if (order == 2) {
        EXPECT_EQ(symmetric, t == 2 ? 1 : 0);
      }
      EXPECT_EQ(perComp, c.values);
      ASSERT_EQ(static_cast<int>(comps.size()), count);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(comps[i].extent(0), c.values);
        for (int k = 0; k < c.values; ++k)
          EXPECT_EQ(comps[i](k), valueOf(t, i, k)) << "tensor " << t << " comp " << i;
      }
    }
    std::string rest;
    // Each tensor must consume exactly its own words; otherwise the next header would be read out
    // of step.
    EXPECT_FALSE(file >> rest) << "left over: " << rest;
  }
}

TEST_F(VisFieldIoTest, EmptyRowsAreWrittenAsZerosOfTheTableCount) {
  // Component 1 is empty; the next tensor must still read in step.
  auto rows = [](int i) { return i == 1 ? gVector() : makeRow(0, std::vector<double>(20, i + 1.0)); };
  std::vector<dTensor> list;
  list.push_back(makeTensor(1, tenFULL, 3, 0, rows));
  list.push_back(makeTensor(0, tenFULL, 0, 0, rows));
  for (int dim : {3, 4}) {
    SCOPED_TRACE(dim);
    resetVisFieldComponentCounts();
    setVisFieldComponentCount(dim, 1, 20);
    std::stringstream file;
    writeTensorRange(file, list, dim, 1);
    const std::vector<std::string> l = lines(file.str());
    ASSERT_EQ(l.size(), 7u);
    // In dimension 3 the zeros go through the cubic padding, giving 35 words; in dimension 4 they
    // stay at 20.
    EXPECT_EQ(tokens(l[3]), std::vector<std::string>(dim == 3 ? 35 : 20, "0"));

    int n = 0;
    file >> n;
    std::vector<blitz::Array<double, 1>> comps;
    int order, symmetric = 0, dimension, count, perComp, id;
    readVisTensor(file, comps, order, symmetric, dimension, count, perComp, id, dim);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(comps[1](19), 0.0);
    EXPECT_EQ(comps[2](19), 3.0);
    readVisTensor(file, comps, order, symmetric, dimension, count, perComp, id, dim);
    EXPECT_EQ(order, 0);
    ASSERT_EQ(count, 1);
    // The same vector held three components before, so the reader must shrink it.
    EXPECT_EQ(comps.size(), 1u);
    EXPECT_EQ(comps[0](0), 1.0);
  }

  // Without a table entry an empty row cannot be written.
  auto writeUnlisted = [&list] {
    // The constant entries cover field ids 0 to 10, so after a reset id 11 has no count and the
    // length of the empty row is unknown.
    resetVisFieldComponentCounts();
    std::ostringstream out;
    writeVisTensor(out, list[0], 4, 11);
  };
  QB_EXPECT_FATAL(writeUnlisted(), "no visualisation component count for field id 11 in dimension 4\n");
}

TEST_F(VisFieldIoTest, TensorRangeSelectsTensors) {
  std::vector<dTensor> list;
  for (int t = 0; t < 4; ++t)
    list.push_back(makeTensor(1, tenFULL, 1, 0, [t](int) { return makeRow(0, {double(t)}); }));
  std::ostringstream one;
  // The last two arguments are the first tensor and how many to write; -1 as the number means up
  // to the end.
  writeTensorRange(one, list, 2, 0, 2, 1);
  EXPECT_EQ(one.str(), "1\n1\t0\t1\n2\t\n");
  std::ostringstream tail;
  writeTensorRange(tail, list, 2, 0, 3, -1);
  EXPECT_EQ(tail.str(), "1\n1\t0\t1\n3\t\n");
  // A start equal to the list size is still valid and writes a count of 0.
  std::ostringstream none;
  writeTensorRange(none, list, 2, 0, 4, -1);
  EXPECT_EQ(none.str(), "0\n");

  auto pastEnd = [&list] {
    std::ostringstream out;
    writeTensorRange(out, list, 2, 0, 3, 2);
  };
  // The message shows a half-open range: start 3 with 2 tensors ends at 5. With a start of 5 and
  // no number given, the end is the list size, hence [5, 4).
  QB_EXPECT_FATAL(pastEnd(), "tensor range [3, 5) passes the end of a list of 4\n");
  auto startPastEnd = [&list] {
    std::ostringstream out;
    writeTensorRange(out, list, 2, 0, 5, -1);
  };
  QB_EXPECT_FATAL(startPastEnd(), "tensor range [5, 4) passes the end of a list of 4\n");
}

TEST_F(VisFieldIoTest, WriterRejectsOrderThree) {
  auto writeThird = [] {
    dTensor t = makeTensor(0, tenFULL, 0, 0, [](int) { return makeRow(0, {1}); });
    // Turns a finished scalar into order 3, which the writer refuses even though the reader
    // accepts that order.
    t.tensor.setOrderDimType(3, 2, tenFULL);
    std::ostringstream out;
    writeVisTensor(out, t, 2, 0);
  };
  QB_EXPECT_FATAL(writeThird(), "invalid tensor order\n");
}

TEST_F(VisFieldIoTest, ComponentCountTable) {
  // Overrides the constant entry for dimension 3 and id 4, while the next line adds an entry that
  // did not exist. This lets the reset below show both effects: 35 returns and id 12 disappears.
  setVisFieldComponentCount(3, 4, 10);
  setVisFieldComponentCount(2, 12, 6);
  EXPECT_EQ(getVisFieldComponentCount(3, 4), 10);
  EXPECT_EQ(getVisFieldComponentCount(2, 12), 6);
  QB_EXPECT_FATAL(getVisFieldComponentCount(3, 11), "no visualisation component count for field id 11 in dimension 3\n");
  QB_EXPECT_FATAL(getVisFieldComponentCount(5, 0), "no visualisation component count for field id 0 in dimension 5\n");
  QB_EXPECT_FATAL(getVisFieldComponentCount(3, -1), "no visualisation component count for field id -1 in dimension 3\n");
  QB_EXPECT_FATAL(setVisFieldComponentCount(3, 1, -2),
                  "visualisation component counts need a non-negative dimension, field id and count\n");
  // A reset drops what was set and restores the constant entries.
  resetVisFieldComponentCounts();
  EXPECT_EQ(getVisFieldComponentCount(3, 4), 35);
  QB_EXPECT_FATAL(getVisFieldComponentCount(2, 12), "no visualisation component count for field id 12 in dimension 2\n");
}

// Every constant entry (d, p) is the number of monomials of degree at most p in d variables,
// counted here by enumerating exponent tuples; also after a whole process reset.
TEST_F(VisFieldIoTest, ConstantComponentCountsAreCompleteBasisSizes) {
  // A wrong value is planted on purpose, so the loop also proves that the process reset restores
  // the table.
  setVisFieldComponentCount(2, 2, 99);
  resetProcessState();
  for (int d = 0; d <= 4; ++d)
    for (int p = 0; p <= 10; ++p) {
      int count = 0;
      // Each t is read as d digits in base p + 1, one digit per exponent. For d = 2 and p = 1 the
      // four tuples have sums 0, 1, 1 and 2, so three of them count. With d = 0 there is one empty
      // tuple of sum 0, which gives 1.
      const int b = p + 1;
      int tuples = 1;
      for (int k = 0; k < d; ++k) tuples *= b;
      for (int t = 0; t < tuples; ++t) {
        int sum = 0;
        for (int k = 0, r = t; k < d; ++k, r /= b) sum += r % b;
        if (sum <= p) ++count;
      }
      EXPECT_EQ(getVisFieldComponentCount(d, p), count) << "d " << d << " p " << p;
    }
  EXPECT_EQ(getVisFieldComponentCount(3, 3), 20);
}

TEST_F(VisFieldIoTest, ReaderStopsOnBadInput) {
  setVisFieldComponentCount(2, 1, 2);
  setVisFieldComponentCount(3, 1, 20);
  struct Case {
    const char* text;
    int dim;
    const char* message;
  };
  // Short input fails where the next number is needed: a third row without text is a missing
  // double, a header without its dimension a missing integer. 100000 x 100000 exceeds what an int
  // can count and is refused before any row is read, whereas 2000000000 fits and fails only when
  // the values run out.
  const Case cases[] = {
      {"1\t11\t2\n1 2\n3 4\n", 2, "no visualisation component count for field id 11 in dimension 2\n"},
      {"1\t1\t3\n1 2\n3 4\n", 2, "invalid file format for reading double\n"},
      {"1\t1\t2\n1 2\n3 x\n", 2, "invalid file format for reading double\n"},
      {"0\t1\t-1\n", 3, "invalid file format for reading double\n"},
      {"1\t1", 2, "invalid file format for reading integer\n"},
      {"", 2, "invalid file format for reading integer\n"},
      {"-1\t1\t2\n", 2, "invalid tensor order\n"},
      {"1\t1\t-3\n", 2, "negative component count in a visualisation tensor\n"},
      {"2\t1\t0\t-2\t3\n", 2, "negative dimension in a visualisation tensor\n"},
      {"2\t1\t7\t2\t2\n", 2, "invalid tensor type in a visualisation tensor\n"},
      {"2\t1\t0\t100000\t100000\n", 2, "too many components in a visualisation tensor\n"},
      {"1\t1\t2000000000\n1 2\n", 2, "invalid file format for reading double\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = [&c] {
      std::istringstream in(c.text);
      std::vector<blitz::Array<double, 1>> comps;
      int order, symmetric, dimension, count, perComp, id;
      readVisTensor(in, comps, order, symmetric, dimension, count, perComp, id, c.dim);
    };
    QB_EXPECT_FATAL(read(), c.message);
  }

  // A symmetric header 3 x 3 gives six components; an order above 2 reads like order 2.
  std::istringstream sym("2\t1\t1\t3\t3\n1 1\n2 2\n3 3\n4 4\n5 5\n6 6\n"
                         "3\t1\t0\t1\t2\n7 7\n8 8\n");
  // The count of 2 values per component set at the top for dimension 2 and id 1 still applies
  // here.
  std::vector<blitz::Array<double, 1>> comps;
  int order, symmetric, dimension, count, perComp, id;
  readVisTensor(sym, comps, order, symmetric, dimension, count, perComp, id, 2);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(dimension, 3);
  EXPECT_EQ(comps[5](1), 6.0);
  // Continues in the same stream. The header gives order 3, flag 0 and dimensions 1 x 2, so two
  // components follow, and comps must drop from six to two.
  readVisTensor(sym, comps, order, symmetric, dimension, count, perComp, id, 2);
  EXPECT_EQ(order, 3);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(comps[1](0), 8.0);
}
