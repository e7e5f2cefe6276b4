// A component's coefficients against a vector, and a single coefficient nudged, on plain and
// strided storage.
#include "numerics/phyfield.h"

#include <blitz/array.h>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// A component with n dofs whose coefficients are c_i = 1 + i / 2.
phyField componentWithDofs(int n) {
  phyField f;
  f.pCoef.resize(n);
  for (int i = 0; i < n; ++i) f.pCoef(i) = 1.0 + 0.5 * i;
  f.pDof.dof = n;
  return f;
}

TEST(PhyFieldCoefficients, DotOnStridedStorageEqualsThePlainSum) {
  const int n = 5;
  // The vector: every third entry of a longer array, starting at its second.
  VECTOR backing(3 * n + 1);
  for (int i = 0; i < backing.extent(0); ++i) backing(i) = 10.0 * i - 7.0;
  VECTOR strided = backing(blitz::Range(1, 3 * n - 2, 3));
  ASSERT_EQ(strided.extent(0), n);
  ASSERT_EQ(strided.stride(0), 3);

  phyField plain = componentWithDofs(n);
  double expected = 0.0;
  for (int i = 0; i < n; ++i) expected += (1.0 + 0.5 * i) * backing(1 + 3 * i);
  EXPECT_DOUBLE_EQ(plain.dotCoefficients(strided), expected);

  // Coefficients that are every second entry of their own array, in reverse.
  VECTOR coefBacking(2 * n);
  coefBacking = 0.0;
  for (int i = 0; i < n; ++i) coefBacking(2 * n - 2 - 2 * i) = 1.0 + 0.5 * i;
  phyField strideCoef;
  strideCoef.pCoef.reference(coefBacking(blitz::Range(2 * n - 2, 0, -2)));
  strideCoef.pDof.dof = n;
  EXPECT_DOUBLE_EQ(strideCoef.dotCoefficients(strided), expected);

  // Fewer dofs than entries: only the dof range counts.
  plain.pDof.dof = 2;
  EXPECT_DOUBLE_EQ(plain.dotCoefficients(strided), backing(1) + 1.5 * backing(4));
  plain.pDof.dof = 0;
  EXPECT_EQ(plain.dotCoefficients(strided), 0.0);
}

TEST(PhyFieldCoefficients, AddToCoefficientOnlyWithDofs) {
  phyField f = componentWithDofs(3);
  f.addToCoefficient(0.25, 2);
  EXPECT_EQ(f.pCoef(2), 2.25);
  f.addToCoefficient(-0.25, 2);
  EXPECT_EQ(f.pCoef(2), 2.0);
  f.pDof.dof = 0;
  f.addToCoefficient(5.0, 0);
  EXPECT_EQ(f.pCoef(0), 1.0);
}

}  // namespace
