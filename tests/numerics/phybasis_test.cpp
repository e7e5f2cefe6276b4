#include "numerics/phybasis.h"

#include <cmath>
#include <sstream>

#include <Eigen/Dense>

#include "numerics/phybasistransfers.h"
#include "numerics/phygauss.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

VECTOR point(std::initializer_list<double> values) {
  VECTOR x(static_cast<int>(values.size()));
  int i = 0;
  for (double v : values) x(i++) = v;
  return x;
}

// Central differences of the values (first derivatives) at x.
double numericDerivative(const PhyBasis& basis, const VECTOR& x0, int k, int j) {
  const double h = 1e-6;
  VECTOR x(x0.extent(0)), v1, v2;
  x = x0; // a copy: blitz copy construction would share the caller's storage
  x(j) += h;
  basis.computeValues(x, v1);
  x(j) -= 2 * h;
  basis.computeValues(x, v2);
  return (v1(k) - v2(k)) / (2 * h);
}

} // namespace

TEST(PhyBasis, MonomialDofOrderAndIndex) {
  PhyBasis basis(2, MONOMIALHIER, 3, 0, 0);
  EXPECT_EQ(basis.dof, 10);
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  ASSERT_TRUE(basis.getMonomialPowers(powers));
  const int expected[6][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}};
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(powers(k)(j), expected[k][j]) << k << " " << j;
  // The index is the inverse of the table, for every type with a table and several dims/orders.
  for (BasisType type : {MONOMIALHIER, NATURALPOLY, L2HIERARCHIC, CARTPOLY, CUBEORTHONORMAL})
    for (int d = 1; d <= 4; ++d)
      for (int p = 0; p <= 5; ++p) {
        PhyBasis b(d, type, p, 0, 0);
        b.getMonomialPowers(powers);
        ASSERT_EQ(powers.extent(0), b.dof);
        for (int k = 0; k < b.dof; ++k) ASSERT_EQ(b.getDofIndex(powers(k)), k);
      }
}

TEST(PhyBasis, NaturalValuesAndDerivativesMatchClosedForms) {
  PhyBasis basis(2, NATURALPOLY, 2, 0, 0);
  blitz::Array<blitz::Array<int, 1>, 1> powers;
  basis.getMonomialPowers(powers);
  const int expected[6][3] = {{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}};
  for (int k = 0; k < 6; ++k)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(powers(k)(j), expected[k][j]);
  const double x = 0.2, y = 0.3, l0 = 1 - x - y;
  VECTOR values;
  VectorArray first;
  VectorArray2 second;
  basis.computeValuesAndDerivatives(point({x, y}), values, first, second, 2);
  const double closed[6] = {l0 * l0, l0 * x, l0 * y, x * x, x * y, y * y};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(values(k), closed[k], 1e-15);
  EXPECT_NEAR(first(0)(0), -2 * l0, 1e-15);
  EXPECT_NEAR(first(0)(1), -2 * l0, 1e-15);
  // d(l0 x)/dx = l0 - x, d2(l0 x)/dx2 = -2, d2(l0 x)/dxdy = -1.
  EXPECT_NEAR(first(1)(0), l0 - x, 1e-15);
  EXPECT_NEAR(second(1)(0)(0), -2.0, 1e-15);
  EXPECT_NEAR(second(1)(0)(1), -1.0, 1e-15);
  EXPECT_NEAR(second(0)(0)(1), 2.0, 1e-15);
}

// First derivatives of every plain type agree with finite differences of the values.
TEST(PhyBasis, DerivativesAgreeWithDifferences) {
  for (BasisType type : {MONOMIALHIER, NATURALPOLY, CARTPOLY, CUBEORTHONORMAL})
    for (int d = 1; d <= 3; ++d) {
      PhyBasis basis(d, type, 3, 0, 0);
      VECTOR x(d);
      for (int j = 0; j < d; ++j) x(j) = 0.1 + 0.17 * j;
      VECTOR values;
      VectorArray first;
      VectorArray2 second;
      basis.computeValuesAndDerivatives(x, values, first, second, 2);
      for (int k = 0; k < basis.dof; ++k)
        for (int j = 0; j < d; ++j) {
          EXPECT_NEAR(first(k)(j), numericDerivative(basis, x, k, j), 1e-8);
          // Second derivatives: differences of the first.
          const double h = 1e-6;
          VECTOR xp(d), xm(d);
          xp = x;
          xm = x;
          xp(j) += h;
          xm(j) -= h;
          VectorArray fp, fm;
          basis.computeFirstDerivatives(xp, fp);
          basis.computeFirstDerivatives(xm, fm);
          for (int a = 0; a < d; ++a)
            EXPECT_NEAR(second(k)(a)(j), (fp(k)(a) - fm(k)(a)) / (2 * h), 1e-6);
        }
    }
}

// Bases of one kind share one evaluation table; a copy re-ordered afterwards must evaluate as a
// basis made at its new order and leave the basis it was copied from as it was.
TEST(PhyBasis, CopiesReorderedAfterwardsEvaluateAsFreshBases) {
  struct Case {
    BasisType type;
    int dim;
  };
  const Case cases[] = {{MONOMIALHIER, 1}, {MONOMIALHIER, 2}, {NATURALPOLY, 2},
                        {NATURALPOLY, 3}, {CUBEORTHONORMAL, 2}, {CARTPOLY, 3}};
  const VECTOR x = point({0.3, -0.7, 0.45});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " dim " << c.dim);
    VECTOR at(c.dim);
    for (int j = 0; j < c.dim; ++j) at(j) = x(j);
    const PhyBasis original(c.dim, c.type, 3, 0, 0);
    PhyBasis copy = original;
    copy.setOrder(1);
    copy.setOrder(2);
    PhyBasis assigned;
    assigned = copy;
    for (const PhyBasis* basis : {&copy, &assigned}) {
      const PhyBasis fresh(c.dim, c.type, 2, 0, 0);
      VECTOR v, vf;
      VectorArray d, df;
      VectorArray2 s2;
      basis->computeValuesAndDerivatives(at, v, d, s2, 1);
      fresh.computeValuesAndDerivatives(at, vf, df, s2, 1);
      ASSERT_EQ(v.extent(0), vf.extent(0));
      for (int k = 0; k < v.extent(0); ++k) {
        EXPECT_EQ(v(k), vf(k)) << "function " << k;
        for (int j = 0; j < c.dim; ++j) EXPECT_EQ(d(k)(j), df(k)(j)) << "function " << k;
      }
    }
    VECTOR v3, f3;
    original.computeValues(at, v3);
    PhyBasis(c.dim, c.type, 3, 0, 0).computeValues(at, f3);
    ASSERT_EQ(v3.extent(0), f3.extent(0));
    for (int k = 0; k < v3.extent(0); ++k) EXPECT_EQ(v3(k), f3(k)) << "order 3, function " << k;
  }
  // Against the closed form: the monomials of order 2 in two variables in graded order, from a
  // copy of an order-3 basis.
  PhyBasis monomials(2, MONOMIALHIER, 3, 0, 0);
  PhyBasis second = monomials;
  second.setOrder(2);
  VECTOR v;
  second.computeValues(point({0.3, -0.7}), v);
  const double a = 0.3, b = -0.7;
  const double expected[] = {1.0, a, b, a * a, a * b, b * b};
  ASSERT_EQ(v.extent(0), 6);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(v(k), expected[k], 1e-15) << "function " << k;
}

// Every element copies and re-orders its bases: once a kind of basis has been met, making,
// copying and re-ordering bases of that kind allocates nothing.
TEST(PhyBasis, WarmBasesAreMadeCopiedAndReorderedWithoutAllocating) {
  const PhyBasis warm3(2, MONOMIALHIER, 3, 0, 0);
  const PhyBasis warm1(2, MONOMIALHIER, 1, 0, 0);
  const PhyBasis warmNatural(3, NATURALPOLY, 2, 0, 0);
  const qbtest::AllocationWatch watch;
  PhyBasis made;
  PhyBasis copy = warm3;
  copy.setOrder(1);
  copy.setOrder(3);
  made = warm1;
  made.set(3, NATURALPOLY, 2, 0, 0);
  PhyBasis again(2, MONOMIALHIER, 3, 0, 0);
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(copy.dof, 10);
  EXPECT_EQ(made.dof, 10);
  EXPECT_EQ(again.dof, 10);
}

TEST(PhyBasis, CubeOrthonormalLegendre) {
  PhyBasis basis(1, CUBEORTHONORMAL, 2, 0, 0);
  VECTOR values;
  const double x = 0.3;
  basis.computeValues(point({x}), values);
  EXPECT_NEAR(values(0), 1.0, 1e-15);
  EXPECT_NEAR(values(1), 2 * std::sqrt(3.0) * x, 1e-14);
  EXPECT_NEAR(values(2), std::sqrt(5.0) * (6 * x * x - 0.5), 1e-14);
  // Orthonormal on [-0.5, 0.5] (Gauss-Legendre on [0, 1] shifted).
  PhyBasis high(1, CUBEORTHONORMAL, 6, 0, 0);
  blitz::Array<VECTOR, 1> pts;
  VECTOR wts;
  getQuadPts(1, 14, pts, wts);
  Eigen::MatrixXd gram = Eigen::MatrixXd::Zero(7, 7);
  for (int q = 0; q < pts.extent(0); ++q) {
    high.computeValues(point({pts(q)(0) - 0.5}), values);
    for (int a = 0; a < 7; ++a)
      for (int b = 0; b < 7; ++b) gram(a, b) += wts(q) * values(a) * values(b);
  }
  EXPECT_LT((gram - Eigen::MatrixXd::Identity(7, 7)).cwiseAbs().maxCoeff(), 1e-13);
}

// On another cube the basis stays orthonormal, phi_0 included.
TEST(PhyBasis, CubeOrthonormalOnAnotherHalfLength) {
  const double h = 1.5;
  setCubeHalfLength(h);
  PhyBasis basis(2, CUBEORTHONORMAL, 3, 0, 0);
  blitz::Array<VECTOR, 1> pts;
  VECTOR wts, values;
  getQuadPts(1, 8, pts, wts); // exact for the degree-6 products in each direction
  const int n = basis.dof;
  Eigen::MatrixXd gram = Eigen::MatrixXd::Zero(n, n);
  for (int a = 0; a < pts.extent(0); ++a)
    for (int b = 0; b < pts.extent(0); ++b) {
      // Points and weights mapped from [0, 1] to [-h, h] in both directions.
      basis.computeValues(point({(2 * pts(a)(0) - 1) * h, (2 * pts(b)(0) - 1) * h}), values);
      const double w = wts(a) * wts(b) * 4 * h * h;
      for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l) gram(k, l) += w * values(k) * values(l);
    }
  setCubeHalfLength(0.5);
  EXPECT_LT((gram - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-13);
}

TEST(PhyBasis, CountsOfSpecialTypes) {
  for (BasisType type : {MONOMIALHIER, NATURALPOLY, L2HIERARCHIC, CARTPOLY, CUBEORTHONORMAL})
    EXPECT_EQ(PhyBasis(2, type, -1, 0, 0).dof, -1);
  EXPECT_EQ(PhyBasis(1, MULTILAYEREXT, 0, 3, 0).dof, 3);
  EXPECT_EQ(PhyBasis(1, MULTILAYEREXT, 2, 3, 0).dof, 8);
  PhyBasis product(1, MONOMIALHIER, 2, 0, 2);
  EXPECT_EQ(product.dim, 2);
  EXPECT_EQ(product.dof, 9);
  ASSERT_EQ(product.children.size(), 2u);
  EXPECT_EQ(product.children[0].dim, 1);
}

TEST(PhyBasis, ProductBasisIsKroneckerProduct) {
  PhyBasis product(1, MONOMIALHIER, 2, 0, 2);
  const double x = 0.4, y = -0.7;
  VECTOR values;
  VectorArray gradients;
  VectorArray2 hessians;
  product.evaluate(point({x, y}), values, gradients, hessians, 2);
  ASSERT_EQ(values.extent(0), 9);
  ASSERT_EQ(gradients.extent(0), 2);
  for (int k1 = 0; k1 < 3; ++k1)
    for (int k0 = 0; k0 < 3; ++k0) {
      const int k = k0 + 3 * k1; // first factor fastest
      EXPECT_NEAR(values(k), std::pow(x, k0) * std::pow(y, k1), 1e-15);
      EXPECT_NEAR(gradients(0)(k), k0 * std::pow(x, std::max(k0 - 1, 0)) * std::pow(y, k1), 1e-15);
      EXPECT_NEAR(hessians(0)(1)(k),
                  k0 * k1 * std::pow(x, std::max(k0 - 1, 0)) * std::pow(y, std::max(k1 - 1, 0)),
                  1e-15);
    }
  EXPECT_EQ(hessians(0)(1).data(), hessians(1)(0).data());
  VectorArray first;
  product.computeFirstDerivatives(point({x, y}), first);
  EXPECT_EQ(first.extent(0), 2);
  EXPECT_EQ(first(0).extent(0), 9);
}

TEST(PhyBasis, TextFormRoundTripAndComparison) {
  PhyBasis basis(3, L2HIERARCHIC, 4, 0, 0);
  std::ostringstream out;
  out << basis;
  EXPECT_EQ(out.str(), "base\tL2HIERARCHIC\tdim\t3\tp\t4\tdof\t35\tnlayerPt\t1\nnum_productBasis\n0");
  std::istringstream in(out.str());
  PhyBasis back;
  in >> back;
  EXPECT_FALSE(back != basis);
  EXPECT_EQ(back.dof, 35);
  PhyBasis product(1, NATURALPOLY, 2, 0, 2), readProduct;
  std::ostringstream out2;
  out2 << product;
  std::istringstream in2(out2.str());
  in2 >> readProduct;
  EXPECT_FALSE(readProduct != product);
  EXPECT_EQ(readProduct.children.size(), 2u);
  PhyBasis changed = basis;
  changed.dof = 7;
  changed.children.resize(1);
  EXPECT_FALSE(changed != basis);
  changed.p = 5;
  EXPECT_TRUE(changed != basis);
}

TEST(PhyBasis, CorruptTextStopsBeforeItAllocatesOrRecursesFar) {
  // Every node claims one factor (the last none): 17 nodes nest one level too deep.
  const std::string node = "base\tCARTPOLY\tdim\t1\tp\t1\tdof\t2\tnlayerPt\t2\nnum_productBasis\n";
  std::string nested, allowed;
  for (int level = 0; level < 16; ++level) allowed += node + (level < 15 ? "1\n" : "0\n");
  for (int level = 0; level < 17; ++level) nested += node + "1\n";
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              std::istringstream in(nested);
              PhyBasis basis;
              in >> basis;
            }),
            "basis text nested deeper than 16 levels\n");
  // A count far beyond the text ends at the first factor that is not there (its type).
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              std::istringstream in("base\tCARTPOLY\tdim\t1\tp\t1\tdof\t2\tnlayerPt\t2\n"
                                    "num_productBasis\n2000000000\n");
              PhyBasis basis;
              in >> basis;
            }),
            "update istream& operator>>(istream& input, BasisType tp)!\n");
  // Sixteen levels read, also after the stops above (the depth is counted per read).
  std::istringstream in(allowed);
  PhyBasis deepest;
  in >> deepest;
  ASSERT_EQ(deepest.children.size(), 1u);
  EXPECT_EQ(deepest.children[0].p, 1);
}

// The type, dimension and order read size the evaluation tables, so they stop before the tables
// are built: a fuzzed restart text with order 14285 in two dimensions took 13 s.
TEST(PhyBasis, TextBeyondItsBoundStopsBeforeTheTablesAreBuilt) {
  auto text = [](const char* type, long long dim, long long p) {
    return std::string("base\t") + type + "\tdim\t" + std::to_string(dim) + "\tp\t" +
           std::to_string(p) + "\tdof\t0\tnlayerPt\t1\nnum_productBasis\n0";
  };
  const struct {
    const char* type;
    long long dim, p;
    const char* message;
  } beyond[] = {
      {"CARTPOLY", 2, 14285,
       "basis text of dimension 2 and order 14285 is beyond dimension 4, order 1000 or 1000000 "
       "functions\n"},
      {"CARTPOLY", 2147483647, 1,
       "basis text of dimension 2147483647 and order 1 is beyond dimension 4, order 1000 or "
       "1000000 functions\n"},
      // Order 1000 in four dimensions has binomial(1004, 4), about 4.2e10 functions.
      {"CARTPOLY", 4, 1000,
       "basis text of dimension 4 and order 1000 is beyond dimension 4, order 1000 or 1000000 "
       "functions\n"},
      // No functions to count in dimension 0, but the recurrence table grows with the order.
      {"CUBEORTHONORMAL", 0, 2147483647,
       "basis text of dimension 0 and order 2147483647 is beyond dimension 4, order 1000 or "
       "1000000 functions\n"},
  };
  for (const auto& c : beyond) {
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                std::istringstream in(text(c.type, c.dim, c.p));
                PhyBasis basis;
                in >> basis;
              }),
              c.message)
        << c.type << " " << c.dim << " " << c.p;
  }
  QB_EXPECT_FATAL(
      {
        std::istringstream in(text("CARTPOLY", 3, 5000));
        PhyBasis basis;
        in >> basis;
      },
      "basis text of dimension 3 and order 5000 is beyond dimension 4, order 1000 or 1000000 "
      "functions\n");
  // At the bounds the tables are built: binomial(p + dim, dim) functions to evaluate.
  const struct {
    long long dim, p;
    int dof;
  } within[] = {{1, 1000, 1001}, {4, 30, 46376}};
  for (const auto& c : within) {
    std::istringstream in(text("CARTPOLY", c.dim, c.p));
    PhyBasis basis;
    in >> basis;
    VECTOR at(static_cast<int>(c.dim)), values;
    at = 0.5;
    basis.computeValues(at, values);
    EXPECT_EQ(c.dof, values.extent(0)) << c.dim << " " << c.p;
  }
}

TEST(PhyBasis, L2HierarchicUsesTheRunTransform) {
  // The orthonormal functions 1 and 2 sqrt(3) x - sqrt(3) on [0, 1].
  PhyBasisTransfers transfers;
  transfers.l2HierarchicTransform.resize(2);
  transfers.l2HierarchicTransform[1].resize(2, 2);
  transfers.l2HierarchicTransform[1] = 1.0, 0.0, -std::sqrt(3.0), 2 * std::sqrt(3.0);
  basisTransfer = &transfers;
  PhyBasis basis(1, L2HIERARCHIC, 1, 0, 0);
  VECTOR values;
  VectorArray first;
  VectorArray2 second;
  basis.computeValuesAndDerivatives(point({0.25}), values, first, second, 1);
  EXPECT_NEAR(values(0), 1.0, 1e-15);
  EXPECT_NEAR(values(1), 2 * std::sqrt(3.0) * 0.25 - std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(first(1)(0), 2 * std::sqrt(3.0), 1e-15);
  basisTransfer = nullptr;
}

namespace {
void evaluateL2WithoutTransfer() {
  PhyBasis b(1, L2HIERARCHIC, 1, 0, 0);
  VECTOR v;
  b.computeValues(point({0.5}), v);
}
void makeTwoDimensionalLayered() { PhyBasis b(2, MULTILAYEREXT, 1, 3, 0); }
void tableOfProduct() {
  blitz::Array<blitz::Array<int, 1>, 1> t;
  PhyBasis(1, NATURALPOLY, 1, 0, 2).getMonomialPowers(t);
}
void productWithWrongCoordinates() {
  VECTOR v;
  PhyBasis(1, NATURALPOLY, 1, 0, 2).computeValues(point({0.1, 0.2, 0.3}), v);
}
void kroneckerOfFour() {
  VECTOR v, a(1);
  a = 1.0;
  kroneckerProduct(v, {&a, &a, &a, &a}, {});
}
} // namespace

TEST(PhyBasisDeathTest, Failures) {
  QB_EXPECT_FATAL(evaluateL2WithoutTransfer(),
                  "L2HIERARCHIC basis evaluated before its basis transfer is set up\n");
  QB_EXPECT_FATAL(makeTwoDimensionalLayered(),
                  "for m_basetype == MULTILAYEREXT dimension should be 1\n");
  QB_EXPECT_FATAL(tableOfProduct(), "Invalid call\n");
  QB_EXPECT_FATAL(productWithWrongCoordinates(), "Invalid coordinate size\n");
  QB_EXPECT_FATAL(kroneckerOfFour(), "Need to implement the function for new dimensions\n");
}

TEST(PhyBasis, DigitStrides) {
  std::vector<int> strides, digits;
  EXPECT_EQ(getDigitStrides({2, 3}, strides, 2), 12);
  EXPECT_EQ(strides, (std::vector<int>{1, 3, 12}));
  indexToDigits(7, digits, strides, 2);
  EXPECT_EQ(digits, (std::vector<int>{1, 2}));
}
