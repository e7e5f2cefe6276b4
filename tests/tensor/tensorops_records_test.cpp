// Operation records, symmetric index maps and order-2 tensors against dense matrices.
#include "tensor/tensorops.h"

#include <sstream>
#include <string>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {
// Needs at least one row, since rows[0] sets the column count. With tenSYM both (i, j) and (j, i)
// are written to one stored component and the later write, from the lower triangle, stays, so the
// rows should be symmetric.
vTensor<double> matrix(const std::vector<std::vector<double>>& rows, tTensorType type = tenFULL) {
  vTensor<double> t;
  t.setOrderType(2, type);
  vTensorDims d(3);
  d = static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), -1;
  t.setDimensions(d);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) t(static_cast<int>(i), static_cast<int>(j)) = rows[i][j];
  return t;
}

template <class V>
std::string written(const V& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
} // namespace

TEST(TensorOperationRecordTest, UnaryRecordsByName) {
  UnaryTensorOp op;
  op.kind = mo_Contr;
  op.intParam = 2;
  EXPECT_EQ(written(op), "Contr 2 ");
  op.kind = mo_Trace;
  EXPECT_EQ(written(op), "Trace ");
  op.kind = mo_Scale;
  op.doubleParam = 0.25;
  EXPECT_EQ(written(op), ". 0.25 ");

  // The rest of a line after # is skipped, so the next record starts at the dot. SqrtCW takes no
  // parameter and leaves intParam at 0.
  std::istringstream in("Contr 3 # a comment\n . -1.5 SqrtCW");
  UnaryTensorOp a, b, c;
  in >> a >> b >> c;
  EXPECT_EQ(a.kind, mo_Contr);
  EXPECT_EQ(a.intParam, 3);
  EXPECT_EQ(b.kind, mo_Scale);
  EXPECT_EQ(b.doubleParam, -1.5);
  EXPECT_EQ(c.kind, mo_SqrtCW);
  EXPECT_EQ(c.intParam, 0);

  auto readOp = [](const std::string& text) {
    std::istringstream s(text);
    UnaryTensorOp o;
    s >> o;
  };
  QB_EXPECT_FATAL(readOp("Contr x"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readOp("Bogus"), "invalid input parameter\n");
}

TEST(TensorOperationRecordTest, BinaryRecordsBySymbol) {
  // The position in this list is the enumerator's value: the loop compares the parsed operator
  // with its index, so the order must follow the enum.
  const std::string symbols[] = {"*", "Dyad", "X", ".", "+", "-", "+G", "-G", "t"};
  for (int v = 0; v < 9; ++v) {
    std::istringstream in(symbols[v]);
    tBinaryTensorOp op = bto_Times;
    in >> op;
    EXPECT_EQ(op, v);
    EXPECT_EQ(written(op), symbols[v]);
  }
  std::istringstream in("-G Dyad dyad");
  tBinaryTensorOp a, b, c;
  in >> a >> b >> c;
  EXPECT_EQ(a, bto_MinusG);
  EXPECT_EQ(b, bto_Dyad);
  // Matching is case-sensitive. An unknown symbol does not stop the read but yields 9, one past
  // the last valid value 8; the failure comes only when that value is turned into a symbol or
  // written.
  EXPECT_EQ(c, 9);
  EXPECT_EXIT(binaryTensorOpSymbol(c), ::testing::ExitedWithCode(2),
              ::testing::HasSubstr("the operator is 9\n"));
  QB_EXPECT_FATAL(written(c), "Invalid Binary Operator");
}

TEST(SymTensorMapTest, RecordsAndGlobalMaps) {
  const SymTensorMap s2(2, 1);
  EXPECT_EQ(s2.numComponents, 3);
  EXPECT_EQ(s2.componentOfPair(0, 0), 0);
  EXPECT_EQ(s2.componentOfPair(0, 1), 1);
  EXPECT_EQ(s2.componentOfPair(1, 0), 1);
  EXPECT_EQ(s2.componentOfPair(1, 1), 2);
  EXPECT_EQ(s2.pairOfComponent(1, 0), 0); // smaller index first
  EXPECT_EQ(s2.pairOfComponent(1, 1), 1);
  EXPECT_EQ(s2.componentWeights(0), 1.0);
  // One stored off-diagonal component stands for two matrix entries, hence weight 2. For {{5, 1},
  // {1, 2}} the weighted sum of squares is 25 + 2 * 1 + 4 = 31, the same as over the full matrix.
  EXPECT_EQ(s2.componentWeights(1), 2.0);
  EXPECT_EQ(s2.componentWeights(2), 1.0);
  EXPECT_EQ(s2.pairWeights(0, 1), 2.0);
  EXPECT_EQ(s2.pairWeights(1, 1), 1.0);
  EXPECT_EQ(s2.isDiagonal, (std::vector<bool>{true, false, true}));

  const SymTensorMap f3(3, 0);
  EXPECT_EQ(f3.numComponents, 9);
  EXPECT_EQ(blitz::min(f3.componentWeights), 1.0);
  EXPECT_EQ(blitz::max(f3.pairWeights), 1.0);
  // Full storage is row-major: 2 * 3 + 1 = 7, and 7 / 3 = 2 gives back the row.
  EXPECT_EQ(f3.componentOfPair(2, 1), 7);
  EXPECT_EQ(f3.pairOfComponent(7, 0), 2);

  const SymTensorMap unbuilt(-1, 1);
  EXPECT_EQ(unbuilt.numComponents, 0);

  // A copy is only partly independent: pairWeights still refers to the source's storage, so the 5
  // shows up in s2, while componentWeights has its own.
  SymTensorMap copy(s2);
  copy.pairWeights(0, 0) = 5; // shared
  copy.componentWeights(0) = 5; // copied
  EXPECT_EQ(s2.pairWeights(0, 0), 5.0);
  EXPECT_EQ(s2.componentWeights(0), 1.0);

  initSymTensorMaps(3);
  ASSERT_EQ(symTensorMaps.size(), 4u);
  EXPECT_EQ(symTensorMaps[3].numComponents, 6);
  EXPECT_EQ(symTensorMaps[1].numComponents, 1);
  EXPECT_EQ(symTensorComponents2D, (std::array<int, 3>{0, 1, 2}));
  EXPECT_EQ(symTensorComponents3D, (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
  // Building again for a smaller dimension shrinks the table and puts the 2D component list back
  // to -1 instead of leaving the earlier indices.
  initSymTensorMaps(1);
  EXPECT_EQ(symTensorMaps.size(), 2u);
  EXPECT_EQ(symTensorComponents2D[0], -1);
  resetSymTensorMaps();
  EXPECT_TRUE(symTensorMaps.empty());
}

TEST(SymTensorMapTest, BuildTensorMapsFillsACallersTableWithEitherFlag) {
  // A stale entry is replaced: the table holds exactly dimensions 0 (unbuilt) to n.
  std::vector<SymTensorMap> maps(7, SymTensorMap(2, 1));
  buildTensorMaps(maps, 3, 0);
  ASSERT_EQ(maps.size(), 4u);
  EXPECT_EQ(maps[0].dim, -1);
  for (int d = 1; d <= 3; ++d) {
    const SymTensorMap& m = maps[static_cast<std::size_t>(d)];
    EXPECT_EQ(m.dim, d);
    EXPECT_EQ(m.symmetric, 0);
    ASSERT_EQ(m.numComponents, d * d);
    // Row-major pairing of the full storage.
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) {
        EXPECT_EQ(m.componentOfPair(i, j), i * d + j);
        EXPECT_EQ(m.pairOfComponent(i * d + j, 0), i);
        EXPECT_EQ(m.pairOfComponent(i * d + j, 1), j);
      }
  }
  buildTensorMaps(maps, 3, 1);
  for (int d = 1; d <= 3; ++d) {
    const SymTensorMap& m = maps[static_cast<std::size_t>(d)];
    ASSERT_EQ(m.numComponents, d * (d + 1) / 2);
    // Packed lower triangle: (i, j), j <= i, at i (i + 1) / 2 + j, both orders of a pair alike.
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        // For example (2, 1) lies at 2 * 3 / 2 + 1 = 4, and the next line expects (1, 2) there as
        // well.
        EXPECT_EQ(m.componentOfPair(i, j), i * (i + 1) / 2 + j);
        EXPECT_EQ(m.componentOfPair(j, i), i * (i + 1) / 2 + j);
      }
  }
  buildTensorMaps(maps, 0, 1);
  EXPECT_EQ(maps.size(), 1u);
  // Relies on the process-wide table being empty beforehand; the previous test resets it at its
  // end.
  EXPECT_TRUE(symTensorMaps.empty()); // the process-wide table is not touched
}

TEST(TensorMatrixTest, InverseOfOrderTwoTensors) {
  vTensor<double> out;
  ASSERT_TRUE(tensorInverse(matrix({{2, 0}, {0, 4}}), out));
  EXPECT_EQ(out(0, 0), 0.5);
  EXPECT_EQ(out(0, 1), 0.0);
  EXPECT_EQ(out(1, 1), 0.25);

  const vTensor<double> a = matrix({{4, 1, 2}, {0, 3, 1}, {1, -2, 5}});
  ASSERT_TRUE(tensorInverse(a, out));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      // Multiplies back instead of comparing with a written-out inverse: a times out must give the
      // identity up to rounding.
      for (int k = 0; k < 3; ++k) sum += a(i, k) * out(k, j);
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-14);
    }
  // The determinant is 2 * 3 - 1 * 1 = 5, so the inverse is {{3, -1}, {-1, 2}} / 5, with -0.2 off
  // the diagonal and 0.4 last. It stays in packed symmetric form.
  const vTensor<double> s = matrix({{2, 1}, {1, 3}}, tenSYM);
  ASSERT_TRUE(tensorInverse(s, out));
  EXPECT_EQ(out.tensorType, tenSYM);
  EXPECT_NEAR(out(0, 1), -0.2, 1e-15);
  EXPECT_NEAR(out(1, 1), 0.4, 1e-15);

  // An order other than 2 or a non-square matrix makes the inverse return false and leave the
  // output alone, which the scalar 7 shows.
  vTensor<double> untouched;
  untouched.setScalar(7);
  vTensor<double> v;
  v.setOrderDimType(1, 2, tenFULL);
  EXPECT_FALSE(tensorInverse(v, untouched));
  EXPECT_FALSE(tensorInverse(matrix({{1, 2, 3}, {4, 5, 6}}), untouched));
  EXPECT_EQ(untouched(), 7.0);
}

TEST(TensorMatrixTest, ProductsAndRows) {
  const vTensor<double> t = matrix({{1, 2, 3}, {4, 5, 6}});
  // C starts with the wrong size on purpose: the product must resize it to 2 by 1. Its entries are
  // 1 - 3 = -2 and 4 - 6 = -2.
  blitz::Array<double, 2> B(3, 1), C(5, 5);
  B = 1, 0, -1;
  tensorTimesMatrix(C, t, B);
  ASSERT_EQ(C.rows(), 2);
  ASSERT_EQ(C.columns(), 1);
  EXPECT_EQ(C(0, 0), -2.0);
  EXPECT_EQ(C(1, 0), -2.0);
  blitz::Array<double, 2> wrong(2, 2);
  wrong = 1;
  QB_EXPECT_FATAL(tensorTimesMatrix(C, t, wrong), "(B.rows() != n)\n");

  const vTensor<double> sq = matrix({{1, 2}, {3, 4}});
  blitz::Array<double, 2> L(1, 2);
  // A row of ones sums the columns of sq: 1 + 3 = 4 and 2 + 4 = 6.
  L = 1, 1;
  matrixTimesTensor(C, L, sq);
  ASSERT_EQ(C.rows(), 1);
  ASSERT_EQ(C.columns(), 2);
  EXPECT_EQ(C(0, 0), 4.0);
  EXPECT_EQ(C(0, 1), 6.0);
  blitz::Array<double, 2> L3(1, 3);
  L3 = 1;
  // L3 has three columns. The 2 by 2 sq fails the first size check, while t has three columns and
  // passes it, but its two rows are too few for the product, which gives the second message.
  QB_EXPECT_FATAL(matrixTimesTensor(C, L3, sq), "(lims.s(1) != n)\n");
  QB_EXPECT_FATAL(matrixTimesTensor(C, L3, t), "tensor has fewer rows than the matrix has columns\n");

  blitz::Array<blitz::Array<double, 1>, 1> rows;
  copyTensor2ToRows(t, rows);
  ASSERT_EQ(rows.extent(0), 2);
  ASSERT_EQ(rows(1).extent(0), 3);
  EXPECT_EQ(rows(1)(2), 6.0);
  EXPECT_EQ(rows(0)(1), 2.0);
}

// Full tensors are read through their typed view, packed ones through indexed access: both give the
// products of the matrix they stand for.
TEST(TensorMatrixTest, ProductsOfFullAndPackedTensors) {
  // The matrix is symmetric, so the same rows can fill both storage types. All values are small
  // integers, so the sums are exact and can be compared with EXPECT_EQ.
  const std::vector<std::vector<double>> a = {{2, -1, 3}, {-1, 4, 5}, {3, 5, -6}};
  blitz::Array<double, 2> B(3, 2), L(2, 3);
  B = 1, 2, -3, 0, 4, -1;
  L = 0, 1, 2, -2, 1, 3;
  for (tTensorType type : {tenFULL, tenSYM}) {
    SCOPED_TRACE(type);
    const vTensor<double> t = matrix(a, type);
    blitz::Array<double, 2> C, D;
    tensorTimesMatrix(C, t, B);
    matrixTimesTensor(D, L, t);
    ASSERT_EQ(C.rows(), 3);
    ASSERT_EQ(C.columns(), 2);
    ASSERT_EQ(D.rows(), 2);
    ASSERT_EQ(D.columns(), 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) {
        double tb = 0, lt = 0;
        // One loop checks both products by swapping the roles of i and j: tb is row i of a times
        // column j of B, lt is row j of L times column i of a. For i = j = 0, tb = 2 + 3 + 12 = 17
        // and lt = 0 - 1 + 6 = 5.
        for (int k = 0; k < 3; ++k) {
          tb += a[i][k] * B(k, j);
          lt += L(j, k) * a[k][i];
        }
        EXPECT_EQ(tb, C(i, j));
        EXPECT_EQ(lt, D(j, i));
      }
  }
}
