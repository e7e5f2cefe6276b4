// Transposes, symmetric parts, references, rotation and reflection of tensors.
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "tensor/phydtensor.h"
#include "tensor/phyextrmm_statn.h"
#include "tensor/phytensor.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using Rotation = blitz::Array<blitz::Array<double, 1>, 1>;

// Each row is sized from its own list, so rows may differ in length. The tests need this to pass
// rows longer or shorter than the tensor dimension.
Rotation makeR(const std::vector<std::vector<double>>& rows) {
  Rotation R(static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    R(static_cast<int>(i)).resize(static_cast<int>(rows[i].size()));
    for (std::size_t k = 0; k < rows[i].size(); ++k) R(static_cast<int>(i))(static_cast<int>(k)) = rows[i][k];
  }
  return R;
}

// A random orthogonal 3 x 3 matrix: Gram-Schmidt on random rows.
Rotation randomOrthogonal(std::mt19937& gen) {
  // The rows get no fixed handedness, so the determinant may be +1 or -1. The checks need only
  // orthonormal rows, which make the transpose the inverse.
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<double>> q(3, std::vector<double>(3));
  for (int i = 0; i < 3; ++i) {
    for (double& x : q[i]) x = u(gen);
    for (int p = 0; p < i; ++p) {
      // Rows before i already have length 1, so the projection onto q[p] is just dot * q[p], with
      // no division. The dot product uses q[i] as reduced by the earlier p, and the row is
      // normalized only after all projections are gone.
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += q[i][k] * q[p][k];
      for (int k = 0; k < 3; ++k) q[i][k] -= dot * q[p][k];
    }
    double norm = 0;
    for (double x : q[i]) norm += x * x;
    for (double& x : q[i]) x /= std::sqrt(norm);
  }
  return makeR(q);
}

// Sets order and type first, then the dimensions. A dimension left at -1 marks an index that the
// order does not use; the packed order-2 tests pass only d0 and still get a square tensor.
template <class T>
vTensor<T> makeTensor(int order, tTensorType type, int d0, int d1 = -1, int d2 = -1) {
  vTensor<T> t;
  t.setOrderType(order, type);
  vTensorDims d(3);
  d = d0, d1, d2;
  t.setDimensions(d);
  return t;
}

// Takes the column count from the first row, so the list must not be empty and no later row may be
// longer than the first.
vTensor<double> matrix(const std::vector<std::vector<double>>& rows) {
  vTensor<double> t = makeTensor<double>(2, tenFULL, static_cast<int>(rows.size()),
                                          static_cast<int>(rows[0].size()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) t(static_cast<int>(i), static_cast<int>(j)) = rows[i][j];
  return t;
}

template <class T>
vTensor<T> vec(const std::vector<T>& v) {
  vTensor<T> t = makeTensor<T>(1, tenFULL, static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) t(static_cast<int>(i)) = v[i];
  return t;
}

// One tensor class to run through the shared loops: its order and storage type, plus dimensions
// with -1 for unused indices. The name only labels failures.
struct ClassCase {
  const char* name;
  int order;
  tTensorType type;
  int d0, d1, d2;
};

const std::vector<ClassCase> kClasses = {
    {"vTensor0", 0, tenFULL, 1, -1, -1},     {"vTensor1", 1, tenFULL, 3, -1, -1},
    {"vTensor2", 2, tenFULL, 3, 3, -1},      {"vSTensor2", 2, tenSYM, 3, 3, -1},
    {"vTensor3", 3, tenFULL, 3, 3, 3},       {"vS01Tensor3", 3, tenSYM01, 3, 3, 3},
    {"vS12Tensor3", 3, tenSYM12, 3, 3, 3},
};

// Every component of a through its own indices (symmetric classes map each index combination onto
// its stored element).
double fullComponent(const vTensor<double>& a, int i, int j, int k) {
  // Indices beyond the order are ignored, so callers can pass 0 for them and use one loop nest for
  // orders 0 to 3.
  switch (a.getOrder()) {
  case 0: return a();
  case 1: return a(i);
  case 2: return a(i, j);
  default: return a(i, j, k);
  }
}

} // namespace

// Checks Rotate against a direct evaluation of the transformation rule, then RotateBack against
// the starting values, then both calls in place. The fixed seed repeats the same matrices and
// components on each run.
TEST(TensorRotationTest, RotateBackUndoesRotateForEveryClass) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int trial = 0; trial < 5; ++trial) {
    const Rotation R = randomOrthogonal(gen);
    for (const ClassCase& c : kClasses) {
      SCOPED_TRACE(c.name);
      vTensor<double> a = makeTensor<double>(c.order, c.type, c.d0, c.d1, c.d2);
      // Filling through the flat index writes each stored component once, so the symmetric classes
      // get consistent values without mirroring any entry.
      for (int f = 0; f < a.numComponents(); ++f) a[f] = u(gen);

      vTensor<double> rotated;
      a.data->Rotate(rotated, R);
      // Rotate must give the default-constructed target the type of its source. This is an ASSERT
      // because the later reads through fullComponent rely on it.
      ASSERT_EQ(rotated.tensorType, c.type);
      EXPECT_TRUE(rotated.sameShape(a));

      // Independent truth: the full transformation rule on every index combination.
      const int n = c.order == 0 ? 1 : 3;
      // Unused indices collapse to a single pass. For order 1, ni is 3 while nj and nk are 1, so
      // the sum is R(i)(p) * a(p) over p; for order 0 the weight stays 1 and a() is expected
      // unchanged.
      const int ni = c.order >= 1 ? n : 1, nj = c.order >= 2 ? n : 1, nk = c.order >= 3 ? n : 1;
      for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j)
          for (int k = 0; k < nk; ++k) {
            double expected = 0;
            for (int p = 0; p < ni; ++p)
              for (int q = 0; q < nj; ++q)
                for (int r = 0; r < nk; ++r) {
                  double w = 1;
                  if (c.order >= 1) w *= R(i)(p);
                  if (c.order >= 2) w *= R(j)(q);
                  if (c.order >= 3) w *= R(k)(r);
                  expected += w * fullComponent(a, p, q, r);
                }
            // Reading through all index combinations means the symmetric classes are checked at
            // both mirrored positions of each packed element.
            EXPECT_NEAR(fullComponent(rotated, i, j, k), expected, 1e-12);
          }

      vTensor<double> back;
      back.setShapeLike(rotated);
      // RotateBack is called on the target and takes the source as its argument, the reverse of
      // Rotate. The target therefore needs its class set first, which setShapeLike does.
      back.data->RotateBack(rotated, R);
      ASSERT_EQ(back.numComponents(), a.numComponents());
      for (int f = 0; f < a.numComponents(); ++f) EXPECT_NEAR(back[f], a[f], 1e-12) << "component " << f;

      // A target that is the source itself goes through a temporary.
      vTensor<double> alias(a);
      alias.data->Rotate(alias, R);
      // Exact equality is intended: the in-place call must do the same arithmetic on the
      // unmodified source values as the call with a separate target. Overwriting components while
      // they are still being read would change the sums.
      for (int f = 0; f < a.numComponents(); ++f) EXPECT_EQ(alias[f], rotated[f]);
      alias.data->RotateBack(alias, R);
      for (int f = 0; f < a.numComponents(); ++f) EXPECT_NEAR(alias[f], a[f], 1e-12);
    }
  }
}

TEST(TensorRotationTest, QuarterTurnAndIdentity) {
  // This matrix sends (x, y, z) to (-y, x, z), so (1, 2, 3) becomes (-2, 1, 3). Its entries are
  // only 0, 1 and -1, which allows exact comparisons.
  const Rotation R = makeR({{0, -1, 0}, {1, 0, 0}, {0, 0, 1}});
  vTensor<double> v = vec<double>({1, 2, 3}), out, back;
  v.data->Rotate(out, R);
  EXPECT_EQ(out(0), -2.0);
  EXPECT_EQ(out(1), 1.0);
  EXPECT_EQ(out(2), 3.0);
  back.setShapeLike(out);
  back.data->RotateBack(out, R);
  EXPECT_EQ(back(0), 1.0);
  EXPECT_EQ(back(1), 2.0);
  EXPECT_EQ(back(2), 3.0);

  vTensor<double> s = makeTensor<double>(2, tenSYM, 3);
  s = 0.0;
  s(0, 0) = 1;
  s(1, 1) = 2;
  s(2, 2) = 3;
  vTensor<double> sr;
  s.data->Rotate(sr, R);
  EXPECT_EQ(sr.tensorType, tenSYM);
  EXPECT_EQ(sr.data->kind(), vTensorKind::symMatrix);
  // R S R^T swaps the first two diagonal entries: element (0, 0) is (-1)(-1) * 2 = 2 and element
  // (1, 1) is 1 * 1 * 1 = 1. The result must also stay in packed storage.
  const double expected[3][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 3}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(sr(i, j), expected[i][j]);

  // Identity with extra rows and longer rows: the extras are ignored.
  const Rotation I = makeR({{1, 0, 0, 7}, {0, 1, 0, 7}, {0, 0, 1, 7}, {7, 7, 7, 7}});
  vTensor<int> iv = vec<int>({4, -5, 6}), iout;
  iv.data->Rotate(iout, I);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(iout(i), iv(i));
}

TEST(TensorRotationTest, IntAndBoolResultsFollowTheirElementRules) {
  // Each partial sum of an int component is truncated: 0.5 -> 0, then 0 + 0.5 -> 0.
  vTensor<int> iv = vec<int>({1, 1}), iout;
  iv.data->Rotate(iout, makeR({{0.5, 0.5}, {0.5, 0.5}}));
  EXPECT_EQ(iout(0), 0);
  EXPECT_EQ(iout(1), 0);

  // bool: component 0 is 1 after the first term and 0 after the second.
  vTensor<bool> bv = vec<bool>({true, true}), bout;
  // Component 1 goes the other way: 0 * 1 leaves it false, then 1 * 1 makes it true. The order of
  // the terms matters because the sum is converted to bool after each one.
  bv.data->Rotate(bout, makeR({{1, -1}, {0, 1}}));
  EXPECT_FALSE(bout(0));
  EXPECT_TRUE(bout(1));

  // int reflection truncates the product; bool keeps true unless the factor is 0.
  vTensor<int> ir;
  blitz::Array<int, 1> s(3);
  s = -1, 0, 2;
  vec<int>({3, 4, 5}).data->Reflect(ir, s);
  EXPECT_EQ(ir(0), -3);
  EXPECT_EQ(ir(1), 0);
  EXPECT_EQ(ir(2), 10);
  vTensor<bool> br;
  // The factors are -1, 0 and 2: true stays true under -1, true becomes false under 0, and false
  // stays false under 2.
  vec<bool>({true, true, false}).data->Reflect(br, s);
  EXPECT_TRUE(br(0));
  EXPECT_FALSE(br(1));
  EXPECT_FALSE(br(2));
}

TEST(TensorRotationTest, NonSquareMatricesAndDimensionChecks) {
  const Rotation R = makeR({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}});
  // Only the leading 2 x 2 block of a 2 x 3 tensor is rotated.
  vTensor<double> a = matrix({{1, 2, 3}, {4, 5, 6}}), out;
  // Swapping both indices of the block turns {{1, 2}, {4, 5}} into {{5, 4}, {2, 1}}. Column 2 lies
  // outside the block and comes out as 0 rather than as a copy of 3.
  a.data->Rotate(out, makeR({{0, 1}, {1, 0}}));
  EXPECT_EQ(out(0, 0), 5.0);
  EXPECT_EQ(out(0, 1), 4.0);
  EXPECT_EQ(out(1, 0), 2.0);
  EXPECT_EQ(out(1, 1), 1.0);
  EXPECT_EQ(out(0, 2), 0.0);

  // RotateBack from 3 x 2: rows 0 and 1 zero, row 2 through the leading 2 x 2 block of R.
  const Rotation Q = makeR({{1, 2, 9}, {3, 4, 9}, {9, 9, 9}});
  vTensor<double> t = makeTensor<double>(2, tenFULL, 3, 3);
  // The nonzero fill makes any value left over from before the call visible in the zero checks
  // below.
  t = 8.0;
  t.data->RotateBack(matrix({{1, 1}, {1, 1}, {10, 100}}), Q);
  EXPECT_EQ(t.data->getDimensions()(1), 2);
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(t(0, j), 0.0);
    EXPECT_EQ(t(1, j), 0.0);
  }
  // RotateBack weights with the columns of Q: column 0 gives 1 * 10 + 3 * 100 = 310 and column 1
  // gives 2 * 10 + 4 * 100 = 420. The 9s lie outside the leading block and must not contribute.
  EXPECT_EQ(t(2, 0), 1 * 10 + 3 * 100.0);
  EXPECT_EQ(t(2, 1), 2 * 10 + 4 * 100.0);
  // With a single column only Q(0)(0) = 1 is in the leading block, so row 2 keeps 1 * 7 = 7.
  t.data->RotateBack(matrix({{1}, {1}, {7}}), Q);
  EXPECT_EQ(t(0, 0), 0.0);
  EXPECT_EQ(t(2, 0), 7.0);
  // With four columns even row 2 is zero, so all 3 * 4 = 12 components are checked. A 2 x 3
  // source, in contrast, is refused.
  t.data->RotateBack(matrix({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}), Q);
  for (int f = 0; f < 12; ++f) EXPECT_EQ(t[f], 0.0);
  QB_EXPECT_FATAL(t.data->RotateBack(matrix({{1, 1, 1}, {1, 1, 1}}), Q),
                  "Invalid dimension for a nonsquare matrix\n");

  // Zero dimensions with an empty R; too few rows.
  const Rotation none(0);
  vTensor<double> z = makeTensor<double>(2, tenFULL, 0, 0), zout;
  z.data->Rotate(zout, none);
  EXPECT_EQ(zout.data->getDimensions()(0), 0);
  const Rotation twoRows = makeR({{1, 0, 0}, {0, 1, 0}});
  QB_EXPECT_FATAL(vec<double>({1, 2, 3}).data->Rotate(zout, twoRows),
                  "in Rotate function, dimensions of rotation matrix and vector dont match");
  QB_EXPECT_FATAL(zout.data->RotateBack(vec<double>({1, 2, 3}), twoRows),
                  "in RotateBack function, dimensions of rotation matrix and vector dont match");
  // R fits the first two dimensions; the third dimension of 2 is what must be refused.
  vTensor<double> s01 = makeTensor<double>(3, tenSYM01, 3, 3, 2);
  QB_EXPECT_FATAL(s01.data->Rotate(zout, R),
                  "in Rotate function, dimensions of rotation matrix and third order tensor dont match");
  vTensor<double> third = makeTensor<double>(3, tenFULL, 3, 3, 3);
  QB_EXPECT_FATAL(third.data->RotateBack(third, twoRows),
                  "in RotateBack function, dimensions of rotation matrix and third order tensor dont "
                  "match");
  // There are enough rows here, but each has two entries for a dimension of 3. Short rows have
  // their own message, while longer rows are accepted and their extra entries ignored.
  QB_EXPECT_FATAL(vec<double>({1, 2, 3}).data->Rotate(zout, makeR({{1, 0}, {0, 1}, {0, 0}})),
                  "rotation matrix rows are shorter than the tensor dimension\n");
}

// Covers reflection by order: a vector is scaled by s(i), a scalar is copied, order 2 also gets a
// sign from its second index, and order 3 is refused.
TEST(TensorReflectionTest, MirrorsTheFirstIndex) {
  blitz::Array<int, 1> s(3);
  s = -1, 1, 1;
  vTensor<double> out;
  vec<double>({1, 2, 3}).data->Reflect(out, s);
  EXPECT_EQ(out(0), -1.0);
  EXPECT_EQ(out(1), 2.0);
  EXPECT_EQ(out(2), 3.0);

  vTensor<double> scalar;
  scalar.setScalar(4.0);
  // The same out held a vector just before, so Reflect must change its order to 0 and not merely
  // write a value.
  scalar.data->Reflect(out, s);
  EXPECT_EQ(out.getOrder(), 0);
  EXPECT_EQ(out(), 4.0);

  const vTensor<double> m = matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  blitz::Array<int, 1> ones(3);
  ones = 1;
  m.data->Reflect(out, ones);
  // Even with every sign set to 1, column 0 is negated, so the second index's sign does not come
  // from s here. For example, m(1, 0) = 4 gives -4, while m(1, 1) = 5 stays 5.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out(i, j), j == 0 ? -m(i, j) : m(i, j));
  // With s = (-1, 1, 1) an order-2 result is s(i) s(j) A(i, j), also for the packed class.
  vTensor<double> sym = makeTensor<double>(2, tenSYM, 3);
  // A symmetric 3 x 3 tensor stores 3 * 4 / 2 = 6 components.
  for (int f = 0; f < 6; ++f) sym[f] = f + 1;
  sym.data->Reflect(out, s);
  EXPECT_EQ(out.tensorType, tenSYM);
  // Element (0, 0) gets (-1)(-1) = 1 and keeps its sign, while (1, 0) gets 1 * (-1) and flips.
  // Mirrored elements get the same factor, so the result still fits packed storage.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out(i, j), s(i) * s(j) * sym(i, j));

  QB_EXPECT_FATAL(matrix({{1, 2}}).data->Reflect(out, s), "the dimensions for the Tensor do not match!\n");
  // Order 3 is refused even with no components, so the failure does not depend on there being data
  // to reflect.
  vTensor<double> empty3 = makeTensor<double>(3, tenFULL, 0, 0, 0);
  QB_EXPECT_FATAL(empty3.data->Reflect(out, s),
                  "this version of the function is not correct, should investigate how the "
                  "reflection works!\n");
  blitz::Array<int, 1> shortS(1);
  shortS = 1;
  QB_EXPECT_FATAL(vec<double>({1, 2}).data->Reflect(out, shortS),
                  "sign array shorter than the tensor's first dimension\n");

  vTensor<double> self = vec<double>({1, 2, 3});
  self.data->Reflect(self, s);
  EXPECT_EQ(self(0), -1.0);
}

// With derivative rows as components, a linear combination must cover the union of the ranges of
// its terms, and indices outside a term's own range count as 0.
TEST(TensorRotationTest, DerivativeRowComponentsCombineOverTheirRanges) {
  vTensor<gVector> v;
  v.setOrderDimType(1, 2, tenFULL);
  // The arguments are start and length: a covers [0, 2) and b covers [3, 4). Index 2 belongs to
  // neither, so it must read as 0 inside the combined range.
  gVector a(0, 2), b(3, 1);
  a.values = 1, 2;
  b.values = 5;
  v[0] = a;
  v[1] = b;
  vTensor<gVector> out;
  v.data->Rotate(out, makeR({{2, 3}, {0, 1}}));
  // out(0) = 2 a + 3 b over [0, 4); out(1) = 0 a + 1 b over [0, 4).
  EXPECT_EQ(out(0).start(), 0);
  EXPECT_EQ(out(0).end(), 4);
  // For out(0), 2 * (1, 2) gives 2 and 4, the gap gives 0, and 3 * 5 gives 15. For out(1), a has
  // weight 0 and only b's 5 remains.
  const double e0[4] = {2, 4, 0, 15}, e1[4] = {0, 0, 0, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out(0)(i), e0[i]);
    EXPECT_EQ(out(1)(i), e1[i]);
  }
  blitz::Array<int, 1> s(2);
  s = -1, 1;
  vTensor<gVector> r;
  v.data->Reflect(r, s);
  EXPECT_EQ(r(0)(1), -2.0);
  EXPECT_EQ(r(1)(3), 5.0);
  r(0).values(0) = 100; // a deep copy
  EXPECT_EQ(v(0).values(0), 1.0);

  // A whole storage zeroed makes every component an empty row before the sums.
  vTensor<gVector> back;
  back.setOrderDimType(1, 2, tenFULL);
  // This range is disjoint from those in v, so any remnant of it would show in start() or end()
  // after the call.
  back[0] = gVector(10, 3);
  back.data->RotateBack(v, makeR({{1, 0}, {0, 1}}));
  // The old range [10, 13) is gone; the zero-weighted term still widens the range (no term is skipped).
  EXPECT_EQ(back(0).start(), 0);
  EXPECT_EQ(back(0).end(), 4);
  EXPECT_EQ(back(0)(3), 0.0);
}

// Components of this type can be copied but not combined. An operation works only as long as it
// reaches no arithmetic on them.
TEST(TensorRotationTest, LocationsStopAtTheirFirstComputation) {
  const Rotation R = makeR({{1, 0}, {0, 1}});
  vTensor<revgLoc> loc0, out;
  loc0.setOrderType(0, tenFULL);
  loc0().ids = {4};
  loc0.data->Rotate(out, R);
  // Rotating a scalar involves no weights, so the ids are simply carried over.
  EXPECT_EQ(out().ids, std::vector<std::int64_t>{4});

  vTensor<revgLoc> empty1 = makeTensor<revgLoc>(1, tenFULL, 0);
  // An order-1 tensor fails even with dimension 0, whereas the empty order-2 tensor below passes
  // and gives an empty result. The two classes must not be assumed to treat empty input alike.
  QB_EXPECT_FATAL(empty1.data->Rotate(out, R), "invalid call");
  vTensor<revgLoc> empty2 = makeTensor<revgLoc>(2, tenFULL, 0, 0);
  empty2.data->Rotate(out, R);
  EXPECT_EQ(out.numComponents(), 0);
  vTensor<revgLoc> two = makeTensor<revgLoc>(2, tenFULL, 2, 2);
  QB_EXPECT_FATAL(two.data->Rotate(out, R), "invalid call");
  blitz::Array<int, 1> s(2);
  // Signs of 1 are no shortcut: the multiplication is still attempted and still fails.
  s = 1;
  QB_EXPECT_FATAL(two.data->Reflect(out, s), "invalid call");
  QB_EXPECT_FATAL(two.data->setAntiSymmetricPart(two), "invalid call");
}

// Transpose and the two part setters are called on the target and read from their argument. The
// target's storage type decides what can be kept of the result.
TEST(TensorTransposeTest, FullAndPackedOrderTwo) {
  const vTensor<double> a = matrix({{1, 2}, {3, 4}});
  vTensor<double> t;
  t.setShapeLike(a);
  t.data->Transpose(a);
  EXPECT_EQ(t(0, 1), 3.0);
  EXPECT_EQ(t(1, 0), 2.0);
  EXPECT_EQ(t(1, 1), 4.0);

  vTensor<double> anti;
  anti.setShapeLike(a);
  anti.data->setAntiSymmetricPart(a);
  EXPECT_EQ(anti(0, 0), 0.0);
  // Half the difference of mirrored elements: (2 - 3) / 2 = -0.5 at (0, 1), and the opposite sign
  // at (1, 0).
  EXPECT_EQ(anti(0, 1), -0.5);
  EXPECT_EQ(anti(1, 0), 0.5);
  EXPECT_EQ(anti(1, 1), 0.0);

  vTensor<double> sym;
  sym.setOrderType(2, tenSYM);
  // Only order and type were set, so the dimensions must come from the source. The three stored
  // values are (0, 0), (1, 0) and (1, 1), with (2 + 3) / 2 = 2.5 in the middle.
  sym.data->setSymmetricPart(a);
  ASSERT_EQ(sym.numComponents(), 3);
  EXPECT_EQ(sym[0], 1.0);
  EXPECT_EQ(sym[1], 2.5);
  EXPECT_EQ(sym[2], 4.0);
  vTensor<double> sym2;
  sym2.setOrderType(2, tenSYM);
  sym2.data->setSymmetricPart(sym);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(sym2[f], sym[f]);
  // A full source transposed into packed storage keeps its symmetric part.
  vTensor<double> packed;
  packed.setOrderType(2, tenSYM);
  packed.data->Transpose(a);
  EXPECT_EQ(packed[1], 2.5);

  vTensor<double> zeros;
  zeros.setOrderType(2, tenSYM);
  // Packed storage has one element for each mirrored pair and cannot hold opposite signs, so the
  // antisymmetric part is stored as zeros. The target still takes the 3 x 3 shape of the source,
  // with -1 for the unused third dimension.
  zeros.data->setAntiSymmetricPart(matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  ASSERT_EQ(zeros.numComponents(), 6);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(zeros[f], 0.0);
  const vTensorDims d = zeros.data->getDimensions();
  EXPECT_EQ(d(0), 3);
  EXPECT_EQ(d(1), 3);
  EXPECT_EQ(d(2), -1);

  // A rectangular source gives the transposed shape; a tensor can be transposed in place.
  vTensor<double> r;
  r.setOrderType(2, tenFULL);
  r.data->Transpose(matrix({{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(r.data->getDimensions()(0), 3);
  EXPECT_EQ(r(2, 1), 6.0);
  EXPECT_EQ(r(2, 0), 3.0);
  vTensor<double> self = matrix({{1, 2}, {3, 4}});
  // Both off-diagonal values must be read before either is overwritten; otherwise 2 or 3 would
  // appear twice.
  self.data->Transpose(self);
  EXPECT_EQ(self(0, 1), 3.0);
  EXPECT_EQ(self(1, 0), 2.0);
}

TEST(TensorTransposeTest, IntBoolAndScalarRules) {
  vTensor<int> im = makeTensor<int>(2, tenFULL, 2, 2);
  im(0, 0) = 1, im(0, 1) = 2, im(1, 0) = 5, im(1, 1) = 4;
  vTensor<int> isym;
  isym.setOrderType(2, tenSYM);
  isym.data->setSymmetricPart(im);
  // (2 + 5) / 2 = 3.5 is truncated to 3.
  EXPECT_EQ(isym(1, 0), 3);
  vTensor<int> ia = makeTensor<int>(2, tenFULL, 2, 2), ianti = makeTensor<int>(2, tenFULL, 2, 2);
  ia = 0.0;
  ia(0, 1) = 3;
  ianti.data->setAntiSymmetricPart(ia);
  // -1.5 and 1.5 both truncate toward zero, to -1 and 1, so the int result stays antisymmetric.
  EXPECT_EQ(ianti(1, 0), -1);
  EXPECT_EQ(ianti(0, 1), 1);

  vTensor<bool> bm = makeTensor<bool>(2, tenFULL, 2, 2), banti = makeTensor<bool>(2, tenFULL, 2, 2);
  bm = 0.0;
  bm(0, 1) = true;
  banti.data->setAntiSymmetricPart(bm);
  // Half of a nonzero difference is nonzero, which a bool holds as true whatever its sign. Both
  // mirrored elements are therefore true, and the sign is lost.
  EXPECT_TRUE(banti(1, 0));
  EXPECT_TRUE(banti(0, 1));
  EXPECT_FALSE(banti(0, 0));
  EXPECT_FALSE(banti(1, 1));
  vTensor<bool> bsym;
  bsym.setOrderType(2, tenSYM);
  bsym.data->setSymmetricPart(bm);
  EXPECT_TRUE(bsym(1, 0));
  EXPECT_FALSE(bsym(0, 0));

  vTensor<double> s, t;
  s.setScalar(2.5);
  t.setShapeLike(s);
  t.data->Transpose(s);
  EXPECT_EQ(t(), 2.5);
  // Resetting the value keeps the next check from passing on the result of Transpose.
  t() = 0;
  t.data->setSymmetricPart(s);
  EXPECT_EQ(t(), 2.5);
  t.data->setAntiSymmetricPart(s);
  EXPECT_EQ(t(), 0.0);

  vTensor<double> v = vec<double>({1, 2, 3}), w = makeTensor<double>(1, tenFULL, 2);
  // For vectors the symmetric part is a plain copy, and the source may be longer than the
  // destination. The opposite case, a destination of 4 for a source of 3, is refused below.
  w.data->setSymmetricPart(v);
  EXPECT_EQ(w(1), 2.0);
  QB_EXPECT_FATAL(v.data->Transpose(v), "transpose undefined for a vector");
  QB_EXPECT_FATAL(v.data->setAntiSymmetricPart(v), "symmetric undefined for a vector");
  vTensor<double> longer = makeTensor<double>(1, tenFULL, 4);
  QB_EXPECT_FATAL(longer.data->setSymmetricPart(v), "source vector is shorter than the destination\n");
  vTensor<double> full2 = matrix({{1, 2}, {3, 4}});
  // An order-2 destination must have symmetric storage; the full class refuses the call even
  // though its shape matches.
  QB_EXPECT_FATAL(full2.data->setSymmetricPart(full2), "should be a symmetric tensor");
  for (tTensorType type : {tenFULL, tenSYM01, tenSYM12}) {
    vTensor<double> third = makeTensor<double>(3, type, 2, 2, 2);
    QB_EXPECT_FATAL(third.data->Transpose(third), "Transpose function called for 3rd order tensor");
    QB_EXPECT_FATAL(third.data->setSymmetricPart(third), "not implemented for a third order tensor");
    QB_EXPECT_FATAL(third.data->setAntiSymmetricPart(third), "not implemented for third order tensor");
  }
}

// The two off-diagonal rows have overlapping but different ranges, so the results show how missing
// entries are treated as 0 when parts are formed.
TEST(TensorTransposeTest, DerivativeRowParts) {
  vTensor<gVector> m;
  m.setOrderDimType(2, 2, tenFULL);
  m(0, 1) = gVector(0, 2);
  m(0, 1).values = 2, 4;
  m(1, 0) = gVector(1, 2);
  m(1, 0).values = 6, 8;
  m(0, 0) = gVector(5, 1);
  m(0, 0).values = 3;
  vTensor<gVector> anti;
  anti.setOrderDimType(2, 2, tenFULL);
  anti(0, 0) = gVector(5, 1);
  // The old value 9 must be cleared by the call, since a diagonal element of an antisymmetric part
  // is zero.
  anti(0, 0).values = 9;
  anti.data->setAntiSymmetricPart(m);
  // The diagonal keeps its range with zero entries; (1, 0) = (m10 - m01) / 2 over [0, 3).
  EXPECT_EQ(anti(0, 0).start(), 5);
  EXPECT_EQ(anti(0, 0)(5), 0.0);
  // With m10 = 6, 8 on [1, 3) and m01 = 2, 4 on [0, 2), the entries are (0 - 2) / 2 = -1, (6 - 4)
  // / 2 = 1 and (8 - 0) / 2 = 4.
  EXPECT_EQ(anti(1, 0)(0), -1.0);
  EXPECT_EQ(anti(1, 0)(1), 1.0);
  EXPECT_EQ(anti(1, 0)(2), 4.0);
  EXPECT_EQ(anti(0, 1)(2), -4.0);
  vTensor<gVector> sym;
  sym.setOrderType(2, tenSYM);
  sym.data->setSymmetricPart(m);
  EXPECT_EQ(sym(1, 0)(1), 5.0);
  EXPECT_EQ(sym(0, 0)(5), 3.0);
  vTensor<gVector> zero;
  zero.setOrderType(2, tenSYM);
  zero.data->setAntiSymmetricPart(m);
  // In packed storage the zero result is an empty row, not a row of stored zeros as on the
  // diagonal of the full tensor above.
  EXPECT_TRUE(zero(1, 0).isEmpty());
}

// After reference, both tensors work on the same components, so a write through either one must be
// visible through the other.
TEST(TensorReferenceTest, SharesComponentsAndDimensions) {
  for (const ClassCase& c : kClasses) {
    SCOPED_TRACE(c.name);
    vTensor<double> a = makeTensor<double>(c.order, c.type, c.d0, c.d1, c.d2);
    for (int f = 0; f < a.numComponents(); ++f) a[f] = f;
    vTensor<double> view;
    view.setOrderType(c.order, c.type);
    view.setDimensions(a.data->getDimensions());
    view.data->reference(a);
    // Writes go in both directions, first through the view and then through the source. Each check
    // follows its own write because for order 0 the last and first components are the same
    // element.
    view[a.numComponents() - 1] = 42;
    EXPECT_EQ(a[a.numComponents() - 1], 42.0);
    a[0] = -7;
    EXPECT_EQ(view[0], -7.0);
  }
  vTensor<double> a = makeTensor<double>(2, tenFULL, 2, 3), view = makeTensor<double>(2, tenFULL, 1, 1);
  // The view starts as 1 x 1 and must take over the 2 x 3 dimensions along with the components;
  // otherwise (1, 2) could not be addressed.
  view.data->reference(a);
  EXPECT_EQ(view.data->getDimensions()(1), 3);
  view(1, 2) = 5;
  EXPECT_EQ(a(1, 2), 5.0);
  vTensor<double> sym = makeTensor<double>(2, tenSYM, 2);
  // A 2 x 2 packed tensor stores three components where a full view would index four, so sharing
  // across the two layouts is refused.
  QB_EXPECT_FATAL(view.data->reference(sym),
                  "vector-valued symmetric 2nd order tensor treated as 2nd order tensor\n");
}
