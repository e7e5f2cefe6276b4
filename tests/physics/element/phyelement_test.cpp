#include "physics/element/phyelement.h"

#include <vector>

#include <gtest/gtest.h>

#include "support/stateitems.h"
#include "support/testsupport.h"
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

// A derivative tensor of the given shape whose component f covers its own range within [2, 9),
// with entries that differ from component to component and dof to dof.
dTensor seededDerivative(int order, int dim, tTensorType type) {
  dTensor t;
  t.tensor.setOrderDimType(order, dim, type);
  t.state = 2;
  const int n = t.numComponents();
  for (int f = 0; f < n; ++f) {
    const int start = 2 + f % 3, size = 2 + (f * 5) % 4;
    gVector g(start, size);
    for (int i = 0; i < size; ++i) g.values(i) = 0.5 + 0.37 * f - 0.21 * i * (f % 2 ? 1 : -1);
    t.tensor[f] = g;
    t.growLims(g.start(), g.end());
  }
  return t;
}

// For every derived type with entries, and base shapes that its base type takes: the derivative
// entry, split dof by dof, is the value entry applied to each dof's part of the base.
TEST(PhyDerivedOpTablesTest, DerivativeEntriesAreTheValueEntriesDofByDof) {
  fillPhyDerivedOpTables();
  struct Case {
    compT type;
    int order, dim;
    tTensorType storage;
  };
  const std::vector<Case> cases = {
      {Div, 2, 3, tenFULL},       {Div, 2, 2, tenFULL},          {Curl, 2, 3, tenFULL},
      {Curl, 2, 2, tenFULL},      {DXSymDT, 2, 3, tenFULL},      {DXSymDT, 2, 2, tenSYM},
      {DivDT, 2, 3, tenFULL},     {CurlDT, 2, 3, tenFULL},       {Laplacian, 3, 3, tenFULL},
      {Laplacian, 3, 2, tenSYM12}, {DXDiv, 3, 3, tenFULL},       {DXDiv, 3, 3, tenSYM12},
  };
  for (const Case& c : cases) {
    const std::string what = "compT " + std::to_string(c.type) + ", order " +
                             std::to_string(c.order) + ", dim " + std::to_string(c.dim);
    const dTensor base = seededDerivative(c.order, c.dim, c.storage);
    dTensor derived;
    PhyDerivedDValueOp[c.type](derived, base);
    ASSERT_EQ(2, derived.state) << what;

    std::vector<vTensor<double>> baseParts, derivedParts;
    const int baseStart = base.getDofTensors(baseParts);
    const int derivedStart = derived.getDofTensors(derivedParts);
    ASSERT_GE(derivedStart, baseStart) << what;
    ASSERT_LE(derivedStart + static_cast<int>(derivedParts.size()),
              baseStart + static_cast<int>(baseParts.size()))
        << what;
    for (std::size_t k = 0; k < baseParts.size(); ++k) {
      const int dof = baseStart + static_cast<int>(k);
      vTensor<double> expected;
      PhyDerivedValueOp[c.type](expected, baseParts[k]);
      const int at = dof - derivedStart;
      const bool inside = at >= 0 && at < static_cast<int>(derivedParts.size());
      if (inside) {
        EXPECT_TRUE(expected.sameShape(derivedParts[at])) << what;
      }
      const std::vector<double> want = componentsOf(expected);
      for (std::size_t f = 0; f < want.size(); ++f) {
        const double got = inside ? derivedParts[at][static_cast<int>(f)] : 0.0;
        EXPECT_NEAR(want[f], got, 1e-13) << what << ", dof " << dof << ", component " << f;
      }
    }
  }
}

// A base whose diagonal row is empty has no divergence derivative: the run ends with the message.
TEST(PhyDerivedOpTablesDeathTest, EmptyDiagonalRowEndsTheRun) {
  QB_EXPECT_FATAL(
      {
        fillPhyDerivedOpTables();
        dTensor base = seededDerivative(2, 2, tenFULL);
        base.tensor(0, 0).makeEmpty();
        base.tensor(1, 1).makeEmpty();
        dTensor derived;
        PhyDerivedDValueOp[Div](derived, base);
      },
      "linear addition with size zero vector. This may not be a bug and we may simply continue on "
      "zero vectors\n");
}

} // namespace
