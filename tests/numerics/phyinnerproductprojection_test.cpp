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
