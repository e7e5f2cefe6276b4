// Products, norms, contractions, component-wise maps, broadcast sums, the curl, derivative shapes
// and the inline print of tensors of doubles, against hand-worked values.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/phytensor.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::matrixOf;
using qbtest::scalarOf;
using qbtest::stopMessageOf;
using qbtest::symmetricOf;
using qbtest::thirdOrderOf;
using qbtest::vectorOf;
using T = vTensor<double>;
using V = std::vector<double>;

namespace {

// The result has three entries whatever the order, with -1 in the unused places; an order 0 tensor
// gives {1, -1, -1}. It reads through t.data, so t must have a shape.
std::vector<int> dimsOf(const T& t) {
  const int* e = t.data->dimensionEntries();
  return {e[0], e[1], e[2]};
}

void expectShape(const T& t, int order, tTensorType type, std::vector<int> dims) {
  // ASSERT_FALSE leaves just this helper when it fails, which keeps dimsOf from following a null
  // data pointer. The calling test still goes on to its next line.
  ASSERT_FALSE(t.isEmpty());
  EXPECT_EQ(order, t.getOrder());
  EXPECT_EQ(type, t.tensorType);
  EXPECT_EQ(dims, dimsOf(t));
}

// ---------------------------------------------------------------------------------------------------
// Component-wise contraction to a number.

TEST(TensorContractionNumberTest, SumsEveryIndexPair) {
  // Matching entries are multiplied and summed, 5 + 12 + 21 + 32 = 70, which is a number and not
  // the matrix product.
  EXPECT_DOUBLE_EQ(70.0, matrixOf({{1, 2}, {3, 4}}) * matrixOf({{5, 6}, {7, 8}}));
  EXPECT_DOUBLE_EQ(32.0, vectorOf({1, 2, 3}) * vectorOf({4, 5, 6}));
  EXPECT_DOUBLE_EQ(-6.0, scalarOf(2) * scalarOf(-3));
  // Both (0,1) and (1,0) are visited: 1*4 + 2*5 + 2*5 + 3*6.
  EXPECT_DOUBLE_EQ(42.0, symmetricOf({{1, 2}, {2, 3}}) * symmetricOf({{4, 5}, {5, 6}}));
}

TEST(TensorContractionNumberTest, RefusesOtherShapesAndThirdOrder) {
  const std::string shape = "operator*(const vTensor<T>& dat1, const vTensor<T>& dat2) matrices are "
                            "not same shape, this is component-wise, not the tensorial product!\n";
  EXPECT_EQ(shape, stopMessageOf([] { (void)(vectorOf({1, 2}) * vectorOf({1, 2, 3})); }));
  // Both operands are 2 by 2 with equal values, yet packed and full storage count as different
  // shapes.
  EXPECT_EQ(shape, stopMessageOf([] {
              (void)(symmetricOf({{1, 0}, {0, 1}}) * matrixOf({{1, 0}, {0, 1}}));
            }));
  EXPECT_EQ(shape, stopMessageOf([] { (void)(T() * T()); }));
  const T c = thirdOrderOf(2, 2, 2, [](int, int, int) { return 1.0; });
  // The two operands are the same tensor, so the shape test passes and the order alone causes the
  // stop.
  EXPECT_EQ("invalid tensorOrder!\n", stopMessageOf([&] { (void)(c * c); }));
}

// ---------------------------------------------------------------------------------------------------
// Products.

TEST(TensorProductTest, MatrixAndVectorProductsMeetHandValues) {
  T r;
  // Inner dimensions 3 and 3 meet and the outer ones give 2 by 4, listed row by row. The first
  // entry is 1 * 1 + 2 * 0 + 3 * 1 = 4, the last 4 * 1 + 5 * 2 + 6 * 3 = 32.
  r.setProduct(matrixOf({{1, 2, 3}, {4, 5, 6}}),
               matrixOf({{1, 0, 2, 1}, {0, 1, 1, 2}, {1, 1, 0, 3}}));
  expectShape(r, 2, tenFULL, {2, 4, -1});
  EXPECT_EQ((V{4, 5, 4, 14, 10, 11, 13, 32}), componentsOf(r));

  T mv;
  mv.setProduct(matrixOf({{1, 2}, {3, 4}, {5, 6}}), vectorOf({1, -1}));
  expectShape(mv, 1, tenFULL, {3, -1, -1});
  EXPECT_EQ((V{-1, -1, -1}), componentsOf(mv));

  T vm;
  // A vector on the left combines the rows of the matrix: (1 + 3, 2 + 3) = (4, 5).
  vm.setProduct(vectorOf({1, 2, 3}), matrixOf({{1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ((V{4, 5}), componentsOf(vm));

  T vv;
  vv.setProduct(vectorOf({1, 2}), vectorOf({3, 4}));
  expectShape(vv, 0, tenFULL, {1, -1, -1});
  EXPECT_DOUBLE_EQ(11.0, vv());

  // Two symmetric factors are read as full matrices; the result is full.
  T ss;
  // The product is {{2, 1}, {3, 2}}, which is not symmetric although both factors are, so packed
  // storage could not hold it.
  ss.setProduct(symmetricOf({{1, 2}, {2, 3}}), symmetricOf({{0, 1}, {1, 0}}));
  expectShape(ss, 2, tenFULL, {2, 2, -1});
  EXPECT_EQ((V{2, 1, 3, 2}), componentsOf(ss));
}

TEST(TensorProductTest, OrderZeroFactorInEitherPlaceIsTheScalarMultiple) {
  for (const bool scalarFirst : {false, true}) {
    T r;
    const T v = vectorOf({1, -2, 3}), s = scalarOf(2);
    if (scalarFirst)
      r.setProduct(s, v);
    else
      r.setProduct(v, s);
    expectShape(r, 1, tenFULL, {3, -1, -1});
    EXPECT_EQ((V{2, -4, 6}), componentsOf(r));
  }
}

TEST(TensorProductTest, MismatchedOrMisorderedFactorsStop) {
  T r;
  const T m22 = matrixOf({{1, 2}, {3, 4}}), m23 = matrixOf({{1, 2, 3}, {4, 5, 6}});
  const T v2 = vectorOf({1, 2}), v3 = vectorOf({1, 2, 3});
  // Each message names the pairing that failed. The length that must match is the column count of
  // a left matrix, but the row count of a right one.
  EXPECT_EQ("cannot do the product M V \n", stopMessageOf([&] { r.setProduct(m22, v3); }));
  EXPECT_EQ("cannot do the product M M2 \n", stopMessageOf([&] { r.setProduct(m23, m22); }));
  EXPECT_EQ("cannot do the product V V2 \n", stopMessageOf([&] { r.setProduct(v2, v3); }));
  EXPECT_EQ("cannot do the product V M \n", stopMessageOf([&] { r.setProduct(v3, m22); }));
  const T c = thirdOrderOf(2, 2, 2, [](int, int, int) { return 0.0; });
  EXPECT_EQ("Product of tensors: first tensor should be 1st or 2nd order.",
            stopMessageOf([&] { r.setProduct(c, v2); }));
  EXPECT_EQ("Product of tensors: second tensor should be 1st or 2nd order",
            stopMessageOf([&] { r.setProduct(v2, c); }));
}

TEST(TensorProductTest, ScalarMultipleKeepsPackedStorageAndASetResult) {
  T r;
  // Packed storage keeps (0, 0), (0, 1) and (1, 1) in that order, so three values are scaled
  // instead of four.
  r.setScalarMultiple(symmetricOf({{1, 2}, {2, 3}}), scalarOf(-1));
  expectShape(r, 2, tenSYM, {2, 2, -1});
  EXPECT_EQ((V{-1, -2, -3}), componentsOf(r));

  // A set result keeps its shape and is written by flat index.
  T wide = vectorOf({9, 9, 9, 9});
  // Two components are written over four, so the last two 9s stay: a longer result is allowed and
  // its tail is not cleared.
  wide.setScalarMultiple(vectorOf({1, 2}), scalarOf(3));
  EXPECT_EQ((V{3, 6, 9, 9}), componentsOf(wide));

  T narrow = vectorOf({0});
  EXPECT_EQ("scalar multiple: the result holds 1 components, the operand 2\n",
            stopMessageOf([&] { narrow.setScalarMultiple(vectorOf({1, 2}), scalarOf(3)); }));
  // Neither factor has order 0. A vector of length one does not count as a scalar here.
  EXPECT_EQ("wrong Tensor for Scalar Multiple",
            stopMessageOf([&] { r.setScalarMultiple(vectorOf({1}), vectorOf({2})); }));
}

TEST(TensorProductTest, InnerProductSumsTheFullContraction) {
  T r;
  // The sum is 1 * 4 + 2 * 5 = 14 and the unmatched 3 is ignored, where operator* stops on vectors
  // of different lengths.
  r.setInnerProduct(vectorOf({1, 2, 3}), vectorOf({4, 5}));
  EXPECT_DOUBLE_EQ(14.0, r()); // over the shorter vector
  r.setInnerProduct(vectorOf({4, 5}), vectorOf({1, 2, 3}));
  EXPECT_DOUBLE_EQ(14.0, r());
  // Symmetric and full, and two symmetric ones: both equal the sum over all n*n pairs.
  const T s = symmetricOf({{1, 2}, {2, 3}});
  r.setInnerProduct(s, matrixOf({{4, 5}, {6, 7}}));
  EXPECT_DOUBLE_EQ(4 + 12 + 10 + 21, r());
  // The packed off-diagonal entry has to count twice to stand for (0, 1) and (1, 0); a plain sum
  // over stored components would give 32 instead of 42.
  r.setInnerProduct(s, symmetricOf({{4, 5}, {5, 6}}));
  EXPECT_DOUBLE_EQ(4 + 10 + 10 + 18, r());
  // The generator gives each of the eight index triples its own value from 0 to 7, so a skipped or
  // repeated triple changes the sum.
  const T c = thirdOrderOf(2, 2, 2, [](int i, int j, int k) { return i + 2 * j + 4 * k; });
  r.setInnerProduct(c, c);
  EXPECT_DOUBLE_EQ(140.0, r()); // 0^2 + 1^2 + ... + 7^2
  r.setInnerProduct(scalarOf(3), scalarOf(-2));
  expectShape(r, 0, tenFULL, {1, -1, -1});
  EXPECT_DOUBLE_EQ(-6.0, r());
}

TEST(TensorProductTest, InnerProductStopsOnOrdersTypesAndSizes) {
  T r;
  // Both operands hold one component; it is the order that differs, and that is checked.
  EXPECT_EQ(" the tensors are of different orders",
            stopMessageOf([&] { r.setInnerProduct(vectorOf({1}), scalarOf(1)); }));
  EXPECT_EQ(" the tensors are of different sizes", stopMessageOf([&] {
              r.setInnerProduct(matrixOf({{1, 0}, {0, 1}}),
                                matrixOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
            }));
  // This tensor has the same order and dimensions as c, so the storage type alone leads to the
  // stop.
  T s01;
  s01.setOrderDimType(3, 2, tenSYM01);
  const T c = thirdOrderOf(2, 2, 2, [](int, int, int) { return 1.0; });
  EXPECT_EQ("The function should be updated\n",
            stopMessageOf([&] { r.setInnerProduct(s01, c); }));
  EXPECT_EQ("inner product: the second tensor (2 by 2) is smaller than the first (3 by 3)\n",
            stopMessageOf([&] {
              // With a symmetric first operand, its size of 3 sets the index range, and the 2 by 2
              // second operand would be read past its end.
              r.setInnerProduct(symmetricOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
                                matrixOf({{1, 0}, {0, 1}}));
            }));
}

// ---------------------------------------------------------------------------------------------------
// Curl.

TEST(TensorCurlTest, CurlOfLinearFieldsIsTheirConstantRotation) {
  // v = A x has gradient A and curl (A21 - A12, A02 - A20, A10 - A01).
  const T A = matrixOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
  T r;
  r.setCurl(A);
  expectShape(r, 1, tenFULL, {3, -1, -1});
  EXPECT_EQ((V{8 - 6, 3 - 7, 4 - 2}), componentsOf(r));
  // A planar field: only the third component.
  r.setCurl(matrixOf({{1, 2}, {5, 3}}));
  // The third component is A10 - A01 = 5 - 2 = 3. The other two need index 2, which a 2 by 2
  // gradient lacks.
  EXPECT_EQ((V{0, 0, 3}), componentsOf(r));
  // A symmetric gradient has no curl.
  r.setCurl(symmetricOf({{1, 2, 3}, {2, 4, 5}, {3, 5, 6}}));
  // The gradient comes in packed form, where A21 and A12 are one stored value, so the differences
  // cancel exactly.
  EXPECT_EQ((V{0, 0, 0}), componentsOf(r));
  // One derivative direction: the missing ones count as zero.
  r.setCurl(matrixOf({{1}, {2}, {3}}));
  // With one column, only A10 = 2 and A20 = 3 take part: (0, 0 - 3, 2 - 0).
  EXPECT_EQ((V{0, -3, 2}), componentsOf(r));
}

TEST(TensorCurlTest, CurlRefusesOtherShapes) {
  T r;
  EXPECT_EQ("Invalid Tensor order", stopMessageOf([&] { r.setCurl(vectorOf({1, 2, 3})); }));
  // Columns are derivative directions and rows are field components; each has its own limit of 3
  // and its own message.
  EXPECT_EQ("Invalid number of coordinate derivatives of object for curl", stopMessageOf([&] {
              r.setCurl(matrixOf({{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}));
            }));
  EXPECT_EQ("curl of a field of 4 components: at most 3 can be taken\n",
            stopMessageOf([&] { r.setCurl(matrixOf({{1, 2}, {1, 2}, {1, 2}, {1, 2}})); }));
}

// ---------------------------------------------------------------------------------------------------
// Derivative shapes.

TEST(TensorDXShapeTest, ShapesFollowTheBase) {
  blitz::Array<int, 1> base(3);
  base = 3, 3, -1;
  T t = vectorOf({1, 2, 3, 4});
  // A base of order 0 ignores the base dimensions and leaves one index, the derivative direction.
  // The four old components do not hold the shape fixed.
  t.setDXShape(0, tenFULL, base, 2);
  expectShape(t, 1, tenFULL, {2, -1, -1});
  t.setDXShape(2, tenSYM, base, 3);
  expectShape(t, 3, tenSYM01, {3, 3, 3});
  // A symmetric 3 by 3 base stores 6 components, and 3 derivative directions make 18, where full
  // storage would need 27.
  EXPECT_EQ(18, t.numComponents());
  base = 2, 4, -1;
  t.setDXShape(2, tenFULL, base, 3);
  expectShape(t, 3, tenFULL, {2, 4, 3});
  // An order 1 base reads just the first entry, 2; the 4 behind it plays no part.
  t.setDXShape(1, tenFULL, base, 3);
  expectShape(t, 2, tenFULL, {2, 3, -1});
}

TEST(TensorDXShapeTest, ImpossibleShapesStop) {
  blitz::Array<int, 1> base(3);
  base = 3, 3, 3;
  T t;
  // An order 2 base has two indices, so a symmetry between the last two of three cannot describe
  // it.
  EXPECT_EQ("the base tensor order is 2 and DX of the tensor is order, which cannot be formed!\n",
            stopMessageOf([&] { t.setDXShape(2, tenSYM12, base, 3); }));
  // A derivative adds one index, and a base of order 3 would then need a fourth.
  EXPECT_EQ("wrong tensor order\n", stopMessageOf([&] { t.setDXShape(3, tenFULL, base, 3); }));
  blitz::Array<int, 1> dims(3);
  // The 7s mark the entries, so those that the later call leaves alone can be told from those it
  // writes.
  dims = 7, 7, 7;
  EXPECT_EQ("(orderBase > 2)!\n", stopMessageOf([&] { makeDXDimensions(dims, base, 3, 2); }));
  // Entries beyond the new order are kept.
  makeDXDimensions(dims, base, 1, 2);
  EXPECT_EQ(3, dims(0));
  EXPECT_EQ(2, dims(1));
  EXPECT_EQ(7, dims(2));
  blitz::Array<int, 1> shortDims(2);
  // An order 2 base plus its derivative needs three dimensions, and shortDims has room for two.
  EXPECT_EQ("dimension arrays of 2 and 3 entries are too short for base order 2\n",
            stopMessageOf([&] { makeDXDimensions(shortDims, base, 2, 2); }));
}

// ---------------------------------------------------------------------------------------------------
// Inline print.

std::string inlineText(const T& t) {
  std::ostringstream out;
  printTensorInline(t, out);
  return out.str();
}

TEST(TensorInlinePrintTest, BracketFormsBySize) {
  // One component prints as a bare number, without brackets or dimensions.
  EXPECT_EQ("2.5", inlineText(vectorOf({2.5})));
  // A vector is shown as a single row, so its dimensions read 1 by 3.
  EXPECT_EQ("[ ( 1 , 3 )\t1\t2\t3\t]", inlineText(vectorOf({1, 2, 3})));
  EXPECT_EQ("[ ( 2 , 2 )\t1\t2\t3\t4\t]", inlineText(matrixOf({{1, 2}, {3, 4}})));
  // The print expands packed storage: the off-diagonal 2 appears at both of its places.
  EXPECT_EQ("[ ( 2 , 2 )\t1\t2\t2\t3\t]", inlineText(symmetricOf({{1, 2}, {2, 3}})));
  // With four rows each one gets a label, which the 2 by 2 form does without.
  EXPECT_EQ("[ ( 4 , 2 )\t[row0]\t1\t2\t[row1]\t3\t4\t[row2]\t5\t6\t[row3]\t7\t8\t]",
            inlineText(matrixOf({{1, 2}, {3, 4}, {5, 6}, {7, 8}})));
  T empty;
  // This tensor has a shape but zero components, and it prints as nothing at all, not even
  // brackets.
  empty.setOrderDimType(2, 0, tenFULL);
  EXPECT_EQ("", inlineText(empty));
  EXPECT_EQ("Function not implemented for 3rd order tensors\n", stopMessageOf([] {
              inlineText(thirdOrderOf(2, 1, 1, [](int, int, int) { return 0.0; }));
            }));
}

// ---------------------------------------------------------------------------------------------------
// Norms and copies.

TEST(TensorNormTest, NormsCountEachStoredComponentOnce) {
  const T s = symmetricOf({{1, -2}, {-2, 3}});
  T r;
  // The stored values are 1, -2 and 3, so the sum is 6; counting both off-diagonal places would
  // give 8. The squared norm below is 1 + 4 + 9 = 14 for the same reason, unlike the inner
  // product, which counts them twice.
  r.setL1Norm(s);
  expectShape(r, 0, tenFULL, {1, -1, -1});
  EXPECT_DOUBLE_EQ(6.0, r());
  r.setMaxNorm(s);
  EXPECT_DOUBLE_EQ(3.0, r());
  r.setL2NormSquared(s);
  EXPECT_DOUBLE_EQ(14.0, r());
  r.setL2Norm(s);
  EXPECT_DOUBLE_EQ(std::sqrt(14.0), r());
  T none;
  // Setting an order 1 shape of length 0 gives a tensor without components that still has data;
  // its largest absolute value is taken as 0.
  none.setOrderDimType(1, 0, tenFULL);
  r.setMaxNorm(none);
  EXPECT_DOUBLE_EQ(0.0, r());
  // A norm may be written over its own operand.
  T v = vectorOf({3, -4});
  // The result turns from order 1 into order 0 in the same object, so both components must be read
  // before the shape changes: sqrt(9 + 16) = 5.
  v.setL2Norm(v);
  EXPECT_DOUBLE_EQ(5.0, v());
}

TEST(TensorNormTest, CopyIsDeep) {
  T src = symmetricOf({{1, 2}, {2, 3}});
  T r;
  r.setCopyOf(src);
  // Changed after the copy was made; shared storage would show 10 in r.
  src(0, 0) = 10;
  expectShape(r, 2, tenSYM, {2, 2, -1});
  EXPECT_EQ((V{1, 2, 3}), componentsOf(r));
  EXPECT_EQ("(data == NULL)!\n", stopMessageOf([] { T a; a.setCopyOf(T()); }));
}

// ---------------------------------------------------------------------------------------------------
// Contractions, transposes, symmetric and antisymmetric parts.

TEST(TensorContractionTest, TraceAndThirdOrderPairs) {
  T r;
  // For an order 2 tensor the index argument has no effect: 7 is accepted and the trace 1 + 5 + 9
  // = 15 comes out.
  r.setContraction(matrixOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), 7);
  EXPECT_DOUBLE_EQ(15.0, r());
  r.setContraction(symmetricOf({{1, 0}, {0, 4}}), 0);
  EXPECT_DOUBLE_EQ(5.0, r());
  // a(i, j, k) = 100 i + 10 j + k over 2 x 2 x 2.
  const T a = thirdOrderOf(2, 2, 2, [](int i, int j, int k) { return 100.0 * i + 10 * j + k; });
  // The argument names the index that stays free, and the other two are summed together. For i = 1
  // this is 200 + 211 - 200 = 211, that is 100 + 111.
  r.setContraction(a, 0); // sum_j a(i, j, j) = 200 i + 11
  EXPECT_EQ((V{11, 211}), componentsOf(r));
  r.setContraction(a, 1); // sum_j a(j, i, j) = 20 i + 101
  EXPECT_EQ((V{101, 121}), componentsOf(r));
  r.setContraction(a, 2); // sum_j a(j, j, i) = 2 i + 110
  EXPECT_EQ((V{110, 112}), componentsOf(r));
  // A second derivative symmetric in its last two indices.
  T h;
  h.setOrderDimType(3, 2, tenSYM12);
  h(0, 0, 0) = 1;
  h(0, 1, 1) = 2;
  h(1, 0, 0) = 3;
  h(1, 1, 1) = 4;
  // This entry lies off the diagonal of the last two indices, so its 9 must not enter: row 0 is 1
  // + 2 = 3 and row 1 is 3 + 4 = 7.
  h(0, 0, 1) = 9;
  r.setContraction(h, 0);
  EXPECT_EQ((V{3, 7}), componentsOf(r));
}

TEST(TensorContractionTest, RefusesScalarsVectorsAndUnevenSizes) {
  T r;
  EXPECT_EQ("Contraction not implemented for scalars and vectors",
            stopMessageOf([&] { r.setContraction(vectorOf({1, 2}), 0); }));
  EXPECT_EQ("Contraction not implemented for scalars and vectors",
            stopMessageOf([&] { r.setContraction(scalarOf(1), 0); }));
  EXPECT_EQ("contraction needs a square tensor, not 2 by 3\n",
            stopMessageOf([&] { r.setContraction(matrixOf({{1, 2, 3}, {4, 5, 6}}), 0); }));
  EXPECT_EQ("contraction needs a cubical tensor, not 2 by 2 by 3\n", stopMessageOf([&] {
              r.setContraction(thirdOrderOf(2, 2, 3, [](int, int, int) { return 0.0; }), 0);
            }));
}

TEST(TensorPartsTest, TransposeSymmetricAndAntisymmetricParts) {
  T r;
  r.setTranspose(matrixOf({{1, 2, 3}, {4, 5, 6}}));
  expectShape(r, 2, tenFULL, {3, 2, -1});
  EXPECT_EQ((V{1, 4, 2, 5, 3, 6}), componentsOf(r));

  T s = vectorOf({9, 9, 9});
  // The old vector also holds three components, as packed 2 by 2 storage does, so a matching count
  // must not keep the old shape. The off-diagonal value is (2 + 4) / 2 = 3.
  s.setSymmetrized(matrixOf({{1, 2}, {4, 3}}));
  expectShape(s, 2, tenSYM, {2, 2, -1});
  EXPECT_EQ((V{1, 3, 3}), componentsOf(s));
  T self = matrixOf({{1, 2}, {4, 3}});
  // Four stored components shrink to three in the same object, so the 2 and the 4 must both be
  // read before the storage is replaced.
  self.setSymmetrized(self);
  EXPECT_EQ((V{1, 3, 3}), componentsOf(self));
  T v;
  // A vector has no index pair to average, so it passes through unchanged.
  v.setSymmetrized(vectorOf({1, 2}));
  EXPECT_EQ((V{1, 2}), componentsOf(v));
  EXPECT_EQ("Invalid Tensor Order", stopMessageOf([&] {
              r.setSymmetrized(thirdOrderOf(1, 1, 1, [](int, int, int) { return 0.0; }));
            }));
  EXPECT_EQ("symmetric part needs a square tensor, not 2 by 3\n",
            stopMessageOf([&] { r.setSymmetrized(matrixOf({{1, 2, 3}, {4, 5, 6}})); }));

  // The third component is half of A01 - A10, here 0.5 * (1 + 1) = 1. The sign is opposite to that
  // of setCurl: the result is minus half the curl of the same matrix.
  r.setAntiSymmetricVector(matrixOf({{0, 1}, {-1, 0}}));
  EXPECT_EQ((V{0, 0, 1}), componentsOf(r));
  r.setAntiSymmetricVector(matrixOf({{0, 1, 2}, {3, 0, 4}, {5, 6, 0}}));
  EXPECT_EQ((V{0.5 * (4 - 6), 0.5 * (5 - 2), 0.5 * (1 - 3)}), componentsOf(r));
  T m4;
  m4.setOrderDimType(2, 4, tenFULL);
  // Entry (0, 1) would give 0.5 by the rule above, but a 4 by 4 tensor gives three zeros instead
  // of a stop.
  m4(0, 1) = 1;
  r.setAntiSymmetricVector(m4);
  EXPECT_EQ((V{0, 0, 0}), componentsOf(r));
  EXPECT_EQ("anti-symmetric vector only returned for a 2nd order tensor.",
            stopMessageOf([&] { r.setAntiSymmetricVector(vectorOf({1, 2, 3})); }));
  EXPECT_EQ("anti-symmetric vector needs a square tensor, not 2 by 3\n",
            stopMessageOf([&] { r.setAntiSymmetricVector(matrixOf({{1, 2, 3}, {4, 5, 6}})); }));
}

// ---------------------------------------------------------------------------------------------------
// Component-wise maps and sums of squares.

TEST(TensorComponentWiseTest, AbsRootAndSquare) {
  const T s = symmetricOf({{-4, 9}, {9, -1}});
  T r;
  r.setAbs(s);
  expectShape(r, 2, tenSYM, {2, 2, -1});
  EXPECT_EQ((V{4, 9, 1}), componentsOf(r));
  T q;
  // The sign is dropped before the root is taken, so -4 gives 2 and not a NaN.
  q.setSqrtAbs(s);
  EXPECT_EQ((V{2, 3, 1}), componentsOf(q));
  T sq;
  sq.setSquare(s);
  EXPECT_EQ((V{16, 81, 1}), componentsOf(sq));
  // A result that already has a shape is not resized here, so one that is too short for the
  // operand stops.
  T small = vectorOf({0, 0});
  EXPECT_EQ("component-wise abs: the result holds 2 components and the operand 3\n",
            stopMessageOf([&] { small.setAbs(vectorOf({1, 2, 3})); }));
}

TEST(TensorComponentWiseTest, SquareSumsOverEveryIndexButTheLast) {
  T r;
  // Rows are summed and the column index stays: 1 + 16 = 17, 4 + 25 = 29, 9 + 36 = 45.
  r.setSquareSumExceptLast(matrixOf({{1, 2, 3}, {4, 5, 6}}));
  expectShape(r, 1, tenFULL, {3, -1, -1});
  EXPECT_EQ((V{17, 29, 45}), componentsOf(r));
  // A vector is the exception to the rule in the test's name: its single index is summed too, 1 +
  // 4 + 9 = 14, and the result has order 0.
  r.setSquareSumExceptLast(vectorOf({1, -2, 3}));
  expectShape(r, 0, tenFULL, {1, -1, -1});
  EXPECT_DOUBLE_EQ(14.0, r());
  r.setSquareSumExceptLast(scalarOf(-3));
  EXPECT_DOUBLE_EQ(9.0, r());
  // a(k, j, i) = i + 1 over 2 x 3 x 2: six squares per i.
  r.setSquareSumExceptLast(thirdOrderOf(2, 3, 2, [](int, int, int i) { return i + 1.0; }));
  EXPECT_EQ((V{6, 24}), componentsOf(r));
}

// ---------------------------------------------------------------------------------------------------
// Products of vectors.

TEST(TensorVectorProductTest, DyadicProduct) {
  T r;
  // Entry (i, j) is a(i) * b(j), so the first operand picks the row: 1 * 3, 1 * 4, 2 * 3, 2 * 4.
  r.setDyadicProduct(vectorOf({1, 2}), vectorOf({3, 4}));
  expectShape(r, 2, tenFULL, {2, 2, -1});
  EXPECT_EQ((V{3, 4, 6, 8}), componentsOf(r));
  // Only square dyads are formed, so a 2 by 3 result is refused although it could be defined.
  EXPECT_EQ("dyadic product of vectors of lengths 2 and 3\n",
            stopMessageOf([&] { r.setDyadicProduct(vectorOf({1, 2}), vectorOf({1, 2, 3})); }));
  EXPECT_EQ("dyadic product input tensors should be vectors.",
            stopMessageOf([&] { r.setDyadicProduct(scalarOf(1), vectorOf({1})); }));
}

TEST(TensorVectorProductTest, CrossProductCases) {
  struct Case {
    T a, b;
    V expected;
  };
  // A scalar second operand acts as a vector (0, 0, s), and missing components count as zero. For
  // example {4} with 2 gives (0, -4 * 2, 0), and {1, 2, 3} with {4} gives (0, 3 * 4, -2 * 4) = (0,
  // 12, -8).
  const std::vector<Case> cases = {
      {vectorOf({1, 0}), scalarOf(1), {0, -1, 0}},
      {vectorOf({2, 3}), scalarOf(2), {6, -4, 0}},
      // Every length from 2 on gives (a1 s, -a0 s, 0).
      {vectorOf({1, 0, 0}), scalarOf(1), {0, -1, 0}},
      {vectorOf({2, 3, 5}), scalarOf(-1), {-3, 2, 0}},
      {vectorOf({4}), scalarOf(2), {0, -8, 0}},
      {vectorOf({1, 0, 0}), vectorOf({0, 1}), {0, 0, 1}},
      {vectorOf({1, 2, 3}), vectorOf({4, 5, 6}), {-3, 6, -3}},
      {vectorOf({1, 2, 3}), vectorOf({4}), {0, 12, -8}},
      {vectorOf({1, 2}), vectorOf({3, 4}), {0, 0, -2}},
      {vectorOf({1, 2}), vectorOf({3}), {0, 0, -6}},
      {vectorOf({1, 2, 3, 4}), vectorOf({1, 2, 3, 4}), {0, 0, 0}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    T r;
    r.setCrossProduct(cases[c].a, cases[c].b);
    expectShape(r, 1, tenFULL, {3, -1, -1});
    // The cases have no names, so the index is what identifies a failing row of the table.
    EXPECT_EQ(cases[c].expected, componentsOf(r)) << "case " << c;
  }
  T none;
  none.setOrderDimType(1, 0, tenFULL);
  T r;
  // A second vector of length 0 behaves as the zero vector and is not an error.
  r.setCrossProduct(vectorOf({1, 2, 3}), none);
  EXPECT_EQ((V{0, 0, 0}), componentsOf(r));
  // The operand order matters for lengths: 3 with 2 is accepted in the table above, while 2 with 3
  // stops.
  EXPECT_EQ("Other dimension of sz2 can be added if needed\n",
            stopMessageOf([&] { r.setCrossProduct(vectorOf({1, 2}), vectorOf({1, 2, 3})); }));
  EXPECT_EQ("cross product input tensors should be vectors.",
            stopMessageOf([&] { r.setCrossProduct(scalarOf(1), vectorOf({1, 2, 3})); }));
}

// ---------------------------------------------------------------------------------------------------
// Differences and broadcast sums.

TEST(TensorDifferenceTest, CheckedDifferenceAndItsStops) {
  T r;
  r.setCheckedDifference(matrixOf({{5, 6}, {7, 8}}), matrixOf({{1, 2}, {3, 4}}));
  expectShape(r, 2, tenFULL, {2, 2, -1});
  EXPECT_EQ((V{4, 4, 4, 4}), componentsOf(r));
  // Both hold one component, so the order is what fails here; in the next check the orders agree
  // and the counts differ.
  EXPECT_EQ("wrong tensor orders being added",
            stopMessageOf([&] { r.setCheckedDifference(vectorOf({1}), scalarOf(1)); }));
  EXPECT_EQ("wrong tensor orders being added",
            stopMessageOf([&] { r.setCheckedDifference(vectorOf({1}), vectorOf({1, 2})); }));
  // Equal orders and counts, other shapes: the sum's own shape test.
  EXPECT_EQ("sameShape(dat1) == false for operator+!\n", stopMessageOf([&] {
              // Both operands have order 2 and six stored components, 2 * 3 in full storage and 3
              // * 4 / 2 in packed, so the checks on order and count let them through.
              r.setCheckedDifference(matrixOf({{1, 2, 3}, {4, 5, 6}}),
                                     symmetricOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
            }));
}

TEST(TensorDifferenceTest, DifferenceByFlatIndex) {
  T r;
  r.setDifference(symmetricOf({{5, 6}, {6, 7}}), symmetricOf({{1, 2}, {2, 3}}));
  expectShape(r, 2, tenSYM, {2, 2, -1});
  EXPECT_EQ((V{4, 4, 4}), componentsOf(r));
  // A set result keeps its shape; an operand of another count stops with both counts.
  T v = vectorOf({0, 0, 0, 0});
  // The matrix is read as the flat list 1, 2, 3, 4, so orders may differ as long as the counts
  // agree.
  v.setDifference(matrixOf({{1, 2}, {3, 4}}), vectorOf({1, 1, 1, 1}));
  EXPECT_EQ((V{0, 1, 2, 3}), componentsOf(v));
  EXPECT_EQ("difference: the result holds 4 components and the operand 3\n",
            stopMessageOf([&] { v.setDifference(vectorOf({1, 2, 3}), vectorOf({1, 2, 3})); }));
}

TEST(TensorBroadcastTest, LowerOrderOperandRepeatsAlongTheLastIndex) {
  const T v = vectorOf({1, 2});
  const T M = matrixOf({{10, 20, 30}, {40, 50, 60}});
  // The sum is v(i) + M(i, j) in either argument order: row 0 gains 1 and row 1 gains 2, so 10
  // becomes 11 and 60 becomes 62.
  for (const bool swapped : {false, true}) {
    T r;
    if (swapped)
      r.setBroadcastSum(M, v);
    else
      r.setBroadcastSum(v, M);
    expectShape(r, 2, tenFULL, {2, 3, -1});
    EXPECT_EQ((V{11, 21, 31, 42, 52, 62}), componentsOf(r));
  }
  T d;
  d.setBroadcastDifference(M, v);
  EXPECT_EQ((V{9, 19, 29, 38, 48, 58}), componentsOf(d));
  T e;
  // Swapping the operands flips each sign, so the lower-order one is subtracted from or subtracted
  // according to its place, not its order.
  e.setBroadcastDifference(v, M);
  EXPECT_EQ((V{-9, -19, -29, -38, -48, -58}), componentsOf(e));

  T s;
  // An order 0 operand has no leading index to match, so its value is added to all components of
  // the vector.
  s.setBroadcastSum(scalarOf(1), vectorOf({1, 2, 3}));
  EXPECT_EQ((V{2, 3, 4}), componentsOf(s));
  T t3;
  // Here the matrix is the lower-order operand: the result at (i, j, k) is M(i, j) - k, so each
  // entry appears as itself and then one less.
  t3.setBroadcastDifference(M, thirdOrderOf(2, 3, 2, [](int, int, int k) { return k; }));
  EXPECT_EQ((V{10, 9, 20, 19, 30, 29, 40, 39, 50, 49, 60, 59}), componentsOf(t3));

  T same;
  // With equal orders nothing is repeated and the sum is taken component by component.
  same.setBroadcastSum(v, vectorOf({5, 5}));
  EXPECT_EQ((V{6, 7}), componentsOf(same));
  T sameDiff;
  sameDiff.setBroadcastDifference(v, vectorOf({5, 5}));
  EXPECT_EQ((V{-4, -3}), componentsOf(sameDiff));
}

TEST(TensorBroadcastTest, UnsupportedOrdersAndShapesStop) {
  T r;
  const T c = thirdOrderOf(2, 2, 2, [](int, int, int) { return 0.0; });
  // The pairs accepted above differ by at most one order; these two differ by two and by three.
  EXPECT_EQ("the operation not supported!\n",
            stopMessageOf([&] { r.setBroadcastSum(vectorOf({1, 2}), c); }));
  EXPECT_EQ("the operation not supported!\n",
            stopMessageOf([&] { r.setBroadcastDifference(scalarOf(1), c); }));
  EXPECT_EQ("wrong tensor orders being added",
            stopMessageOf([&] { r.setBroadcastSum(vectorOf({1}), vectorOf({1, 2})); }));
  EXPECT_EQ("wrong tensor orders being added",
            stopMessageOf([&] { r.setBroadcastDifference(vectorOf({1}), vectorOf({1, 2})); }));
  EXPECT_EQ("broadcast operand of dimensions 3 does not match the leading dimensions of 2 by 3\n",
            stopMessageOf([&] {
              // The vector matches the last dimension, 3, but the leading one is 2. Operands are
              // lined up from the first index, so this stops instead of adding along the rows.
              r.setBroadcastSum(vectorOf({1, 2, 3}), matrixOf({{1, 2, 3}, {4, 5, 6}}));
            }));
}

// One stop checked as the process sees it: message and crash-report line.
TEST(TensorOperationDeathTest, ContractionOfAVectorEndsTheRun) {
  QB_EXPECT_FATAL(
      {
        T r;
        r.setContraction(vectorOf({1, 2}), 0);
      },
      "Contraction not implemented for scalars and vectors");
}

} // namespace
