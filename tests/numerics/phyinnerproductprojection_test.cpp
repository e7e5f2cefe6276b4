#include "numerics/phyinnerproductprojection.h"

#include <sstream>

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(InnerProductFlagsTest, DefaultsAndText) {
  InnerProductFlags flags;
  std::ostringstream fresh;
  fresh << flags;
  EXPECT_EQ("numOrthonormalization\t1\n"
            "innerProductQuadPtsFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "innerProductMatrixFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "orthagonalizationMatrixFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "innerProductInverseMatrixFlg\tcomputeIndex\t-1\tdoClean\t1\n"
            "innerProductInvertible\t0\n",
            fresh.str());
  EXPECT_EQ(-1, flags.projectionMatrixFlg.computeIndex);
  EXPECT_TRUE(flags.projectionMatrixFlg.doClean);

  flags.numOrthonormalization = 2;
  flags.innerProductQuadPtsFlg.computeIndex = 6;
  flags.innerProductMatrixFlg = {1, false};
  flags.orthagonalizationMatrixFlg.computeIndex = 1;
  flags.innerProductInverseMatrixFlg.doClean = false;
  // The projection-matrix pair is never written.
  flags.projectionMatrixFlg = {9, false};
  flags.innerProductInvertible = true;
  std::ostringstream set;
  set << flags;
  EXPECT_EQ("numOrthonormalization\t2\n"
            "innerProductQuadPtsFlg\tcomputeIndex\t6\tdoClean\t1\n"
            "innerProductMatrixFlg\tcomputeIndex\t1\tdoClean\t0\n"
            "orthagonalizationMatrixFlg\tcomputeIndex\t1\tdoClean\t1\n"
            "innerProductInverseMatrixFlg\tcomputeIndex\t-1\tdoClean\t0\n"
            "innerProductInvertible\t1\n",
            set.str());
}

} // namespace

namespace {

TEST(SimplexCrdTest, AssignmentCopiesTheCoordinatesAndKeepsTheCell) {
  const int cellA = 0, cellB = 0;
  SimplexCrd source;
  source.crd.resize(2);
  source.crd = 0.25, 0.5;
  source.intOrder = 4;
  source.quadPtNum = 7;
  source.cell = &cellA;
  SimplexCrd target;
  target.cell = &cellB;
  target = source;
  EXPECT_EQ(target.cell, &cellB);
  EXPECT_EQ(target.intOrder, 4);
  EXPECT_EQ(target.quadPtNum, 7);
  ASSERT_EQ(target.crd.extent(0), 2);
  source.crd(0) = 9.0;
  EXPECT_EQ(target.crd(0), 0.25);
  const SimplexCrd copy(target);
  EXPECT_EQ(copy.cell, &cellB);
  target.crd(1) = 3.0;
  EXPECT_EQ(copy.crd(1), 0.5);
}

TEST(SimplexCrdTest, TextForm) {
  SimplexCrd point;
  point.crd.resize(2);
  point.crd = 0.25, 0.5;
  point.intOrder = 3;
  point.quadPtNum = 1;
  std::ostringstream out;
  out << point;
  EXPECT_EQ(out.str(), "quadPtNum\t1\tintOrder\t3\tcrd\t0.25\t0.5\t");
}

}  // namespace
