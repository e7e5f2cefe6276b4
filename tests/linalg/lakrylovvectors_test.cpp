#include "linalg/lakrylovvectors.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(KrylovVectorAlgebra, NormsProductsAndScaledSums) {
  const std::vector<double> v{3.0, -4.0};
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_L1), 7.0);
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_L2), 5.0);
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_L8), 4.0);
  EXPECT_DOUBLE_EQ(vectorNorm(v, mo_None), 0.0);
  EXPECT_DOUBLE_EQ(krylovInnerProduct({1, 2}, {3, 4}), 11.0);
  EXPECT_DOUBLE_EQ(krylovInnerProduct({}, {}), 0.0);
  // The length of x decides; the caller may hand a longer y (no length check on this hot path).
  EXPECT_DOUBLE_EQ(krylovInnerProduct({2}, {-3, 100}), -6.0);
  EXPECT_DOUBLE_EQ(weightedInnerProduct({1, 2}, {3, 4}, {}), 11.0);
  EXPECT_DOUBLE_EQ(weightedInnerProduct({1, 2}, {3, 4}, {1, 0.5}), 7.0);
  EXPECT_DOUBLE_EQ(weightedSquaredNorm({1, 2}, {2, 3}), 14.0);
  std::vector<double> out;
  addScaledVector({1, 1}, {2, 3}, -1.0, out);
  EXPECT_EQ(out, (std::vector<double>{-1, -2}));
  std::vector<double> x{1, 2};
  addScaledVector(x, {1, 1}, 2.0, x); // in place
  EXPECT_EQ(x, (std::vector<double>{3, 4}));
  scaledVector(out, 0.5, x);
  EXPECT_EQ(out, (std::vector<double>{1.5, 2}));
}

TEST(KrylovVectorAlgebra, NormOfAnotherOperationIsFatal) {
  QB_EXPECT_FATAL(vectorNorm({1.0}, mo_Trace), "Invalid option");
}

TEST(KrylovStateRecords, TextRecordsHaveTheirLayoutAndReadBackExactly) {
  std::ostringstream out;
  out.precision(17);
  writeDoubleVectorRecord(out, "vals", {0.5, 2.0}, 'a');
  EXPECT_EQ(out.str(), "vals\nsz\t2\n0.5\n2\n\n");

  const std::vector<double> awkward{0.1, 1.0 / 3.0, -2.5e-300, 6.02214076e23};
  const std::vector<int> ints{7, -1, 0};
  ComplexArray1 cv(2);
  cv(0) = {0.1, -1.0 / 7.0};
  cv(1) = {3.0, 0.0};
  blitz::Array<double, 2> M(2, 3);
  M = 1.0 / 3.0, 2, 3, 4, 5, -1e-17;
  std::ostringstream all;
  all.precision(17);
  writeDoubleVectorRecord(all, "d", awkward, 'a');
  writeIntVectorRecord(all, "i", ints, 'a');
  writeComplexVectorRecord(all, "c", cv, 'a');
  writeMatrixRecord(all, "H", M, 'a');
  EXPECT_NE(all.str().find("H\nm\t2\tn\t3\t[\t"), std::string::npos);

  std::istringstream in(all.str());
  std::vector<double> d;
  std::vector<int> i;
  ComplexArray1 c;
  blitz::Array<double, 2> m;
  readDoubleVectorRecord(in, d, 'a');
  readIntVectorRecord(in, i, 'a');
  readComplexVectorRecord(in, c, 'a');
  readMatrixRecord(in, m, 'a');
  ASSERT_TRUE(static_cast<bool>(in));
  EXPECT_EQ(d, awkward);
  EXPECT_EQ(i, ints);
  ASSERT_EQ(c.extent(0), 2);
  EXPECT_EQ(c(0), cv(0));
  EXPECT_EQ(c(1), cv(1));
  ASSERT_EQ(m.rows(), 2);
  ASSERT_EQ(m.columns(), 3);
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s < 3; ++s) EXPECT_EQ(m(r, s), M(r, s));
}

TEST(KrylovStateRecords, BinaryIntRecordIsCountAndValues) {
  std::ostringstream out;
  writeIntVectorRecord(out, "ignored", {1, 2, 3}, 'b');
  EXPECT_EQ(out.str().size(), 16u);
  std::istringstream in(out.str());
  std::vector<int> back;
  readIntVectorRecord(in, back, 'b');
  EXPECT_EQ(back, (std::vector<int>{1, 2, 3}));
}

TEST(KrylovStateRecords, NegativeCountFailsTheStream) {
  std::istringstream in("lbl\nsz\t-3\n");
  std::vector<double> v{1.0};
  readDoubleVectorRecord(in, v, 'a');
  EXPECT_FALSE(static_cast<bool>(in));
}

TEST(KrylovVectorPrinting, ComplexVectorBreaksAfterSeventhEntry) {
  ComplexArray1 v(8);
  v = std::complex<double>(1.0, 0.0);
  std::ostringstream out;
  out << v;
  const std::string text = out.str();
  EXPECT_EQ(text.substr(0, 5), "8\n [ ");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.substr(text.size() - 2), " ]");
}
