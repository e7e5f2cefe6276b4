#include "physics/element/phyelement.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/stateitems.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::matrixOf;
using qbtest::thirdOrderOf;
using V = std::vector<double>;

namespace {

bool valueTableEmpty() {
  for (auto f : PhyDerivedValueOp.cells)
    if (f != nullptr) return false;
  for (auto f : PhyDerivedDValueOp.cells)
    if (f != nullptr) return false;
  return true;
}

TEST(PhyDerivedOpTablesTest, ResetEmptiesTheTablesOncePerProcess) {
  qbtest::expectStateItemsReset({
      {"derived quantity operation tables", StateScope::PerProcess, &fillPhyDerivedOpTables,
       &valueTableEmpty},
  });
}

// The derived values of a velocity field v with gradient G(i, j) = d v_i / d x_j and second
// derivatives H(i, j, k) = d2 v_i / d x_j d x_k.
TEST(PhyDerivedOpTablesTest, ValueEntriesGiveTheDerivedQuantities) {
  fillPhyDerivedOpTables();
  fillPhyDerivedOpTables(); // a second fill changes nothing
  EXPECT_EQ(nullptr, PhyDerivedValueOp[dS]);
  EXPECT_EQ(nullptr, PhyDerivedDValueOp[dS]);

  const vTensor<double> G = matrixOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
  vTensor<double> r;
  PhyDerivedValueOp[Div](r, G);
  EXPECT_DOUBLE_EQ(16.0, r());
  PhyDerivedValueOp[DivDT](r, G);
  EXPECT_DOUBLE_EQ(16.0, r());
  PhyDerivedValueOp[Curl](r, G);
  EXPECT_EQ((V{2, -4, 2}), componentsOf(r));
  PhyDerivedValueOp[CurlDT](r, G);
  EXPECT_EQ((V{2, -4, 2}), componentsOf(r));
  PhyDerivedValueOp[DXSymDT](r, G);
  EXPECT_EQ(tenSYM, r.tensorType);
  EXPECT_DOUBLE_EQ(3.0, r(0, 1));
  EXPECT_DOUBLE_EQ(7.0, r(2, 1));
  EXPECT_DOUBLE_EQ(10.0, r(2, 2));

  // v = (x^2 y, y z^2): H(0,0,1) = H(0,1,0) = 2x, H(0,0,0) = 2y, H(1,2,2) = 2y, H(1,1,2) = 2z.
  const double x = 1.5, y = -2.0, z = 3.0;
  const vTensor<double> H = thirdOrderOf(2, 3, 3, [&](int i, int j, int k) {
    if (i == 0 && j == 0 && k == 0) return 2 * y;
    if (i == 0 && j + k == 1) return 2 * x;
    if (i == 1 && j == 2 && k == 2) return 2 * y;
    if (i == 1 && j + k == 3) return 2 * z;
    return 0.0;
  });
  // A vector field of two components over three coordinates is not cubical.
  vTensor<double> cube = thirdOrderOf(3, 3, 3, [&](int i, int j, int k) {
    return i < 2 ? H(i, j, k) : 0.0;
  });
  PhyDerivedValueOp[Laplacian](r, cube); // (2y, 2y, 0)
  EXPECT_EQ((V{2 * y, 2 * y, 0}), componentsOf(r));
  PhyDerivedValueOp[DXDiv](r, cube); // grad(2xy + z^2) = (2y, 2x, 2z)
  EXPECT_EQ((V{2 * y, 2 * x, 2 * z}), componentsOf(r));
}

} // namespace
