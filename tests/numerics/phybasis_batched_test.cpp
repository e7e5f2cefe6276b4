// Tables of a basis over all points of a rule (evaluateAtPoints): against closed forms of every
// function built here from the dof-order rule, against the per-point calls, and without heap
// allocation once warmed up.
#include "numerics/phybasis.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "numerics/phybasistransfers.h"
#include "numerics/phygauss.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using Tuples = std::vector<std::vector<int>>;

// Every tuple of nv non-negative integers with sum `total`, in descending lexicographic order.
Tuples tuplesOfSum(int nv, int total) {
  // Ends the recursion: with no variables left there is one way to reach a sum of 0, the empty
  // tuple, and no way to reach anything else.
  if (nv == 0) return total == 0 ? Tuples{{}} : Tuples{};
  Tuples out;
  // Counting down gives the descending order. For two variables and sum 2 the result is (2,0),
  // (1,1), (0,2).
  for (int first = total; first >= 0; --first)
    for (std::vector<int>& rest : tuplesOfSum(nv - 1, total - first)) {
      rest.insert(rest.begin(), first);
      out.push_back(rest);
    }
  return out;
}

// A one-dimensional factor at a point: value and first and second derivatives in its variable.
struct Factor {
  // d1 and d2 are taken in the factor's own variable; the dependence on the coordinates is added
  // later through the slopes.
  double v, d1, d2;
};

// Low exponents are handled apart because pow(0, -1) is infinite, and multiplying it by a zero
// exponent would give NaN. For y = 0.5 and e = 2 the result is 0.25, 1, 2.
Factor powerFactor(double y, int e) {
  return {std::pow(y, e), e < 1 ? 0.0 : e * std::pow(y, e - 1),
          e < 2 ? 0.0 : e * (e - 1) * std::pow(y, e - 2)};
}

// The orthonormal Legendre polynomial of degree k on [-h, h]: sqrt((2k + 1) / 2h) P_k(x / h),
// P_k by Bonnet's recurrence and its derivatives by P'_k = P'_(k-2) + (2k - 1) P_(k-1).
Factor legendreFactor(double x, int k, double h) {
  const double s = x / h;
  // Two spare entries keep index 1 valid when k is 0.
  std::vector<double> P(k + 2, 0.0), dP(k + 2, 0.0), d2P(k + 2, 0.0);
  P[0] = 1.0;
  P[1] = s;
  dP[1] = 1.0;
  for (int j = 2; j <= k; ++j) {
    // At s = 0.5 and j = 2 this gives (3 * 0.5 * 0.5 - 1) / 2 = -0.125, with first derivative 0 +
    // 3 * 0.5 = 1.5 and second derivative 0 + 3 * 1 = 3.
    P[j] = ((2 * j - 1) * s * P[j - 1] - (j - 1) * P[j - 2]) / j;
    dP[j] = dP[j - 2] + (2 * j - 1) * P[j - 1];
    d2P[j] = d2P[j - 2] + (2 * j - 1) * dP[j - 1];
  }
  const double c = std::sqrt((2 * k + 1) / (2 * h));
  // The recurrence differentiates in s = x / h, so each derivative in x brings one more division
  // by h.
  return {c * P[k], c * dP[k] / h, c * d2P[k] / (h * h)};
}

// Closed-form tables (point-major: values [q][k], first [q][k][a], second [q][k][a][b]) of a basis
// made of products of factors. Factor i of function k varies along directions slope[i].
struct Tables {
  std::vector<double> values, first, second;
};

// Appends one function at one point to all three tables by the product rule. Callers must add
// functions in dof order and points one after the other, as the position in the tables comes from
// the order of the calls alone.
void appendProduct(Tables& t, const std::vector<Factor>& f,
                   const std::vector<std::vector<double>>& slope, int dim) {
  const int n = static_cast<int>(f.size());
  // Product of the values without factors i and l; -1 leaves nothing out. Leaving factors out,
  // rather than dividing by them, keeps the result right when a factor is zero.
  auto productWithout = [&](int i, int l) {
    double v = 1.0;
    for (int q = 0; q < n; ++q)
      if (q != i && q != l) v *= f[q].v;
    return v;
  };
  t.values.push_back(productWithout(-1, -1));
  for (int a = 0; a < dim; ++a) {
    double d = 0.0;
    for (int i = 0; i < n; ++i) d += f[i].d1 * slope[i][a] * productWithout(i, -1);
    t.first.push_back(d);
  }
  for (int a = 0; a < dim; ++a)
    for (int b = 0; b < dim; ++b) {
      // Both orders of a pair (i, l) are visited, so mixed terms enter twice when a equals b. For
      // x * y with a = 0 and b = 1 just one term remains, and it is 1.
      double d = 0.0;
      for (int i = 0; i < n; ++i)
        for (int l = 0; l < n; ++l)
          d += i == l ? f[i].d2 * slope[i][a] * slope[i][b] * productWithout(i, -1)
                      : f[i].d1 * slope[i][a] * f[l].d1 * slope[l][b] * productWithout(i, l);
      // With b as the inner loop, the entry for (a, b) lands at a * dim + b within its function.
      t.second.push_back(d);
    }
}

// Closed forms of a plain basis of type `type` (the L2-hierarchic one through `transform`).
Tables closedForms(BasisType type, int dim, int p, const std::vector<std::vector<double>>& points,
                   const DenseMatrix* transform = nullptr, double h = 0.5) {
  Tables t;
  // For monomials and Legendre products factor j depends on coordinate j alone, so its slope is a
  // unit vector.
  std::vector<std::vector<double>> unit(dim, std::vector<double>(dim, 0.0));
  for (int a = 0; a < dim; ++a) unit[a][a] = 1.0;
  for (const std::vector<double>& x : points) {
    Tables one;
    if (type == NATURALPOLY) {
      double lambda0 = 1.0;
      for (int j = 0; j < dim; ++j) lambda0 -= x[j];
      // lambda_0 is 1 minus the sum of the coordinates, hence slope -1 in each direction. It comes
      // first, matching exponent e[0] below.
      std::vector<std::vector<double>> slope{std::vector<double>(dim, -1.0)};
      slope.insert(slope.end(), unit.begin(), unit.end());
      // The exponents of lambda_0 and the coordinates add up to exactly p. In two dimensions with
      // p = 1 the functions are lambda_0, x0, x1.
      for (const std::vector<int>& e : tuplesOfSum(dim + 1, p)) {
        std::vector<Factor> f{powerFactor(lambda0, e[0])};
        for (int j = 0; j < dim; ++j) f.push_back(powerFactor(x[j], e[j + 1]));
        appendProduct(one, f, slope, dim);
      }
    } else {
      // Lower degrees come first, so in two dimensions with p = 2 the order is 1, x, y, x^2, xy,
      // y^2. A basis of lower order is then the leading part of a higher one.
      for (int degree = 0; degree <= p; ++degree)
        for (const std::vector<int>& e : tuplesOfSum(dim, degree)) {
          std::vector<Factor> f;
          for (int j = 0; j < dim; ++j)
            f.push_back(type == CUBEORTHONORMAL ? legendreFactor(x[j], e[j], h)
                                                : powerFactor(x[j], e[j]));
          appendProduct(one, f, unit, dim);
        }
    }
    if (type == L2HIERARCHIC) { // rows of the transform times the monomials
      const int n = static_cast<int>(one.values.size());
      // The copy supplies the sizes. The sums below read the untouched monomials in one, so the
      // rows must not be written in place.
      Tables mapped = one;
      for (int k = 0; k < n; ++k) {
        mapped.values[k] = 0.0;
        for (int a = 0; a < dim; ++a) mapped.first[k * dim + a] = 0.0;
        for (int ab = 0; ab < dim * dim; ++ab) mapped.second[k * dim * dim + ab] = 0.0;
        // Stops at the diagonal because the transform is lower triangular: function k mixes
        // monomials 0 to k.
        for (int l = 0; l <= k; ++l) {
          const double m = (*transform)(k, l);
          mapped.values[k] += m * one.values[l];
          for (int a = 0; a < dim; ++a) mapped.first[k * dim + a] += m * one.first[l * dim + a];
          for (int ab = 0; ab < dim * dim; ++ab)
            mapped.second[k * dim * dim + ab] += m * one.second[l * dim * dim + ab];
        }
      }
      one = mapped;
    }
    // Appending a whole point at a time is what makes the tables point-major.
    t.values.insert(t.values.end(), one.values.begin(), one.values.end());
    t.first.insert(t.first.end(), one.first.begin(), one.first.end());
    t.second.insert(t.second.end(), one.second.begin(), one.second.end());
  }
  return t;
}

blitz::Array<VECTOR, 1> toRule(const std::vector<std::vector<double>>& points) {
  blitz::Array<VECTOR, 1> rule(static_cast<int>(points.size()));
  // Each point gets its own size, so a rule with points of unequal length can be built for the
  // failure tests.
  for (int q = 0; q < rule.extent(0); ++q) {
    rule(q).resize(static_cast<int>(points[q].size()));
    for (int j = 0; j < rule(q).extent(0); ++j) rule(q)(j) = points[q][j];
  }
  return rule;
}

// Points inside and around the reference cells, with zero coordinates (0^0 = 1) among them.
std::vector<std::vector<double>> samplePoints(int dim) {
  const std::vector<std::vector<double>> all{
      {0.2, 0.3, 0.1}, {0.0, 0.5, 0.0}, {-0.35, 0.45, -0.2}, {0.9, -0.7, 0.25}};
  std::vector<std::vector<double>> out;
  // Keeps the first dim coordinates of each point, so dim must not exceed 3.
  for (const std::vector<double>& x : all) out.emplace_back(x.begin(), x.begin() + dim);
  return out;
}

::testing::AssertionResult near(const std::vector<double>& actual,
                                const std::vector<double>& expected, const char* what) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << what << ": " << actual.size() << " entries, expected "
                                         << expected.size();
  // The condition is written as a negated <=, so a NaN counts as a mismatch. The tolerance is
  // 1e-12 absolute for expected values up to 1 in size and relative above that.
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (!(std::abs(actual[i] - expected[i]) <= 1e-12 * std::max(1.0, std::abs(expected[i]))))
      return ::testing::AssertionFailure() << what << "[" << i << "] = " << actual[i]
                                           << ", expected " << expected[i];
  return ::testing::AssertionSuccess();
}

// A lower-triangular transform with entries of both signs, so that every row mixes the lower
// monomials.
DenseMatrix lowerTriangular(int n) {
  DenseMatrix m(n, n);
  m = 0.0;
  // Adding 2 on the diagonal keeps those entries at 1 or more, since a sine is never below -1, so
  // no function loses its leading monomial.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) m(i, j) = std::sin(1.0 + 3 * i + 7 * j) + (i == j ? 2.0 : 0.0);
  return m;
}

// Installs L2-hierarchic transforms of dimensions 1 to 3 for the run's duration of a test.
class BatchedBasis : public ::testing::Test {
protected:
  void SetUp() override {
    // Entry d belongs to dimension d, so four entries are needed and entry 0 stays unset. With 220
    // rows the transforms are larger than any basis used here needs; the largest, order 6 in three
    // dimensions, has C(9, 3) = 84 functions.
    transfers_.l2HierarchicTransform.resize(4);
    for (int d = 1; d <= 3; ++d)
      transfers_.l2HierarchicTransform[d].reference(lowerTriangular(220));
    basisTransfer = &transfers_;
  }
  // The global points into the fixture, which is destroyed after the test, so it has to be cleared
  // here.
  void TearDown() override { basisTransfer = nullptr; }
  const DenseMatrix* transform(int d) const { return &transfers_.l2HierarchicTransform[d]; }

  PhyBasisTransfers transfers_;
};

struct Case {
  BasisType type;
  int dim;
  int p;
};

// Five types, three dimensions and five orders give 75 cases. Order 0 is included because its
// single constant function has zero derivatives.
std::vector<Case> plainCases() {
  std::vector<Case> cases;
  for (BasisType type : {MONOMIALHIER, CARTPOLY, NATURALPOLY, CUBEORTHONORMAL, L2HIERARCHIC})
    for (int dim = 1; dim <= 3; ++dim)
      for (int p : {0, 1, 2, 3, 5}) cases.push_back({type, dim, p});
  return cases;
}

Tables batched(const PhyBasis& basis, const blitz::Array<VECTOR, 1>& rule) {
  // One entry per point and function; the derivative tables multiply this by dim once or twice.
  // The callee gets bare pointers, so these sizes must be right beforehand.
  const std::size_t n = static_cast<std::size_t>(rule.extent(0)) * basis.dof;
  Tables t{std::vector<double>(n), std::vector<double>(n * basis.dim),
           std::vector<double>(n * basis.dim * basis.dim)};
  basis.evaluateAtPoints(rule, t.values.data(), t.first.data(), t.second.data());
  return t;
}

} // namespace

TEST_F(BatchedBasis, EveryPlainTypeMatchesClosedForms) {
  for (const Case& c : plainCases()) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " dim " << c.dim << " p " << c.p);
    const PhyBasis basis(c.dim, c.type, c.p, 0, 0);
    const std::vector<std::vector<double>> points = samplePoints(c.dim);
    // The transform is passed for each type but read for the L2-hierarchic one alone.
    const Tables expected = closedForms(c.type, c.dim, c.p, points, transform(c.dim));
    const Tables got = batched(basis, toRule(points));
    EXPECT_TRUE(near(got.values, expected.values, "values"));
    EXPECT_TRUE(near(got.first, expected.first, "first"));
    EXPECT_TRUE(near(got.second, expected.second, "second"));
  }
}

// At orders 1 and 2 every entry of a power type is a coordinate, lambda_0, a product of two of
// them or a small integer: the tables equal their closed forms exactly. The bases of the table
// are evaluated in turn at each point, through the batched and the one-point calls, so that no
// call can answer with another order's or another dimension's numbers.
TEST_F(BatchedBasis, LowOrdersEqualClosedFormsExactly) {
  struct LowOrderCase {
    BasisType type;
    int dim, p;
  };
  // The cube's and the L2-hierarchic bases (their own kernels) sit between the power types; they
  // are held to their closed forms within rounding.
  std::vector<LowOrderCase> cases;
  // The fixture installs transforms up to dimension 3, so the L2-hierarchic type is left out in
  // dimension 4.
  for (BasisType type : {MONOMIALHIER, CUBEORTHONORMAL, CARTPOLY, L2HIERARCHIC, NATURALPOLY})
    for (int dim = 1; dim <= 4; ++dim)
      for (int p : {1, 2, 3})
        if (type != L2HIERARCHIC || dim <= 3) cases.push_back({type, dim, p});
  // y^e for e <= 2 by at most one product, as the closed form of a low power is exact.
  auto lowPower = [](double y, int e) -> Factor {
    // Valid for exponents 0 to 2; a cube would come out as y * y. That is why order 3 is skipped
    // before the closed forms are built.
    return {e == 0 ? 1.0 : e == 1 ? y : y * y, e == 0 ? 0.0 : e == 1 ? 1.0 : 2.0 * y,
            e == 2 ? 2.0 : 0.0};
  };
  const std::vector<std::vector<double>> all{
      {0.2, 0.3, 0.1, 0.15}, {0.0, 0.5, 0.0, 0.25}, {-0.35, 0.45, -0.2, 0.6}, {0.9, -0.7, 0.25, -0.4}};
  // Points form the outer loop, so successive evaluations at the same coordinates change type,
  // dimension and order. A result remembered under too weak a key would surface here.
  for (const std::vector<double>& full : all)
    for (const LowOrderCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "type " << c.type << " dim " << c.dim << " p " << c.p);
      const std::vector<double> x(full.begin(), full.begin() + c.dim);
      const PhyBasis basis(c.dim, c.type, c.p, 0, 0);
      const Tables got = batched(basis, toRule({x}));
      // The filler -7 makes an entry that the one-point call left unwritten differ from the
      // batched table.
      std::vector<double> values(basis.dof, -7.0), first(basis.dof * c.dim, -7.0);
      basis.evaluatePlainPoint(x.data(), values.data(), first.data());
      EXPECT_EQ(values, got.values);
      EXPECT_EQ(first, got.first);
      // These two go through roots, recurrences or sums of products, where rounding may differ
      // from the closed form, so they are compared with a tolerance.
      if (c.type == CUBEORTHONORMAL || c.type == L2HIERARCHIC) {
        const Tables expected =
            closedForms(c.type, c.dim, c.p, {x}, c.type == L2HIERARCHIC ? transform(c.dim) : nullptr);
        EXPECT_TRUE(near(got.values, expected.values, "values"));
        EXPECT_TRUE(near(got.first, expected.first, "first"));
        EXPECT_TRUE(near(got.second, expected.second, "second"));
        continue;
      }
      if (c.p > 2) continue; // evaluated only to sit between the low orders
      Tables expected;
      std::vector<std::vector<double>> unit(c.dim, std::vector<double>(c.dim, 0.0));
      for (int a = 0; a < c.dim; ++a) unit[a][a] = 1.0;
      if (c.type == NATURALPOLY) {
        double lambda0 = 1.0;
        // Coordinates are subtracted one at a time in index order. Another order could change the
        // last bit, and the comparison below allows no difference.
        for (double y : x) lambda0 -= y;
        std::vector<std::vector<double>> slope{std::vector<double>(c.dim, -1.0)};
        slope.insert(slope.end(), unit.begin(), unit.end());
        for (const std::vector<int>& e : tuplesOfSum(c.dim + 1, c.p)) {
          std::vector<Factor> f{lowPower(lambda0, e[0])};
          for (int j = 0; j < c.dim; ++j) f.push_back(lowPower(x[j], e[j + 1]));
          appendProduct(expected, f, slope, c.dim);
        }
      } else {
        for (int degree = 0; degree <= c.p; ++degree)
          for (const std::vector<int>& e : tuplesOfSum(c.dim, degree)) {
            std::vector<Factor> f;
            for (int j = 0; j < c.dim; ++j) f.push_back(lowPower(x[j], e[j]));
            appendProduct(expected, f, unit, c.dim);
          }
      }
      // Exact comparison of doubles; 0.0 and -0.0 still count as equal.
      EXPECT_EQ(got.values, expected.values);
      EXPECT_EQ(got.first, expected.first);
      EXPECT_EQ(got.second, expected.second);
    }
}

// Higher dimensions go through the general loops.
TEST_F(BatchedBasis, FourDimensionsMatchClosedForms) {
  const std::vector<std::vector<double>> points{{0.1, 0.2, 0.3, 0.15}, {-0.4, 0.0, 0.6, 0.2}};
  // The L2-hierarchic type is missing because the fixture has no transform for dimension 4. Order
  // 3 gives C(7, 4) = 35 functions.
  for (BasisType type : {MONOMIALHIER, NATURALPOLY, CUBEORTHONORMAL}) {
    SCOPED_TRACE(type);
    const PhyBasis basis(4, type, 3, 0, 0);
    const Tables expected = closedForms(type, 4, 3, points);
    const Tables got = batched(basis, toRule(points));
    EXPECT_TRUE(near(got.values, expected.values, "values"));
    EXPECT_TRUE(near(got.first, expected.first, "first"));
    EXPECT_TRUE(near(got.second, expected.second, "second"));
  }
}

TEST_F(BatchedBasis, CubeOnAnotherHalfLength) {
  // The half length is global and has to be set before the basis is evaluated; the closed form
  // receives the same 1.5 as an argument.
  setCubeHalfLength(1.5);
  const std::vector<std::vector<double>> points{{1.2, -0.4}, {-1.5, 0.7}};
  const Tables expected = closedForms(CUBEORTHONORMAL, 2, 4, points, nullptr, 1.5);
  const Tables got = batched(PhyBasis(2, CUBEORTHONORMAL, 4, 0, 0), toRule(points));
  // Put back before the checks, since the other tests build their closed forms with the default h
  // of 0.5.
  setCubeHalfLength(0.5);
  EXPECT_TRUE(near(got.values, expected.values, "values"));
  EXPECT_TRUE(near(got.first, expected.first, "first"));
  EXPECT_TRUE(near(got.second, expected.second, "second"));
}

// Each table is written only when asked for, exactly over its extent, and its numbers do not
// depend on which other tables were asked for.
TEST_F(BatchedBasis, RequestedTablesOnly) {
  const double guard = -12345.0;
  for (BasisType type : {MONOMIALHIER, NATURALPOLY, CUBEORTHONORMAL, L2HIERARCHIC})
    for (int dim = 1; dim <= 3; ++dim) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " dim " << dim);
      const PhyBasis basis(dim, type, 3, 0, 0);
      const blitz::Array<VECTOR, 1> rule = toRule(samplePoints(dim));
      const Tables all = batched(basis, rule);
      const std::size_t sizes[3] = {all.values.size(), all.first.size(), all.second.size()};
      const std::vector<double>* full[3] = {&all.values, &all.first, &all.second};
      // Bits 0, 1 and 2 stand for values, first and second derivatives. Mask 5, for example, asks
      // for values and second derivatives and passes null for the first ones. Mask 0 would request
      // nothing.
      for (int mask = 1; mask < 8; ++mask) {
        std::vector<double> table[3];
        double* pointers[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i)
          if (mask & (1 << i)) {
            // Four extra guard entries behind each table reveal a write past its end.
            table[i].assign(sizes[i] + 4, guard);
            pointers[i] = table[i].data();
          }
        basis.evaluateAtPoints(rule, pointers[0], pointers[1], pointers[2]);
        for (int i = 0; i < 3; ++i) {
          if (!(mask & (1 << i))) continue;
          // Compared exactly with the run that asked for everything, so leaving a table out must
          // not switch to a computation that rounds differently.
          for (std::size_t k = 0; k < sizes[i]; ++k)
            ASSERT_EQ(table[i][k], (*full[i])[k])
                << "mask " << mask << " table " << i << " at " << k;
          for (std::size_t k = sizes[i]; k < table[i].size(); ++k)
            EXPECT_EQ(table[i][k], guard) << "mask " << mask << " table " << i;
        }
      }
    }
}

// The per-point calls give the same numbers, bit for bit.
TEST_F(BatchedBasis, SameNumbersAsPerPointCalls) {
  for (const Case& c : plainCases()) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " dim " << c.dim << " p " << c.p);
    const PhyBasis basis(c.dim, c.type, c.p, 0, 0);
    const blitz::Array<VECTOR, 1> rule = toRule(samplePoints(c.dim));
    const Tables got = batched(basis, rule);
    const int n = basis.dof, d = c.dim;
    for (int q = 0; q < rule.extent(0); ++q) {
      VECTOR values;
      VectorArray first;
      VectorArray2 second;
      basis.computeValuesAndDerivatives(rule(q), values, first, second, 2);
      for (int k = 0; k < n; ++k) {
        // Function k at point q sits at q * n + k. With n = 3 and d = 2, derivative a = 1 of
        // function 2 at point 1 is at (1 * 3 + 2) * 2 + 1 = 11.
        ASSERT_EQ(values(k), got.values[q * n + k]);
        for (int a = 0; a < d; ++a) {
          ASSERT_EQ(first(k)(a), got.first[(q * n + k) * d + a]);
          for (int b = 0; b < d; ++b)
            ASSERT_EQ(second(k)(a)(b), got.second[((q * n + k) * d + a) * d + b]);
        }
      }
    }
  }
}

// Product bases: functions numbered as kroneckerProduct, directions by factor; the per-point
// calls agree bit for bit.
TEST_F(BatchedBasis, ProductBases) {
  for (BasisType type : {MONOMIALHIER, CUBEORTHONORMAL, NATURALPOLY})
    for (int factors : {2, 3}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " factors " << factors);
      const int p = 3;
      // The first argument is the dimension of one factor and the last the number of factors, so
      // the points need as many coordinates as there are factors.
      const PhyBasis basis(1, type, p, 0, factors);
      const std::vector<std::vector<double>> points = samplePoints(factors);
      const blitz::Array<VECTOR, 1> rule = toRule(points);
      const Tables got = batched(basis, rule);
      const int n = basis.dof;
      // Each factor brings p + 1 = 4 functions, which makes 16 for two factors and 64 for three.
      ASSERT_EQ(n, static_cast<int>(std::pow(p + 1, factors)));
      Tables expected;
      for (const std::vector<double>& x : points) {
        // Closed forms of the one-dimensional functions of each factor.
        std::vector<std::vector<Factor>> f(factors);
        for (int i = 0; i < factors; ++i)
          for (int k = 0; k <= p; ++k) {
            if (type == CUBEORTHONORMAL) {
              f[i].push_back(legendreFactor(x[i], k, 0.5));
            } else if (type == NATURALPOLY) { // (1 - y)^(p - k) y^k
              const Factor a = powerFactor(1.0 - x[i], p - k), b = powerFactor(x[i], k);
              // powerFactor differentiates a in 1 - y, so going over to y flips the sign of its
              // first derivative and leaves the second one as it is. That gives the minus signs
              // here.
              f[i].push_back({a.v * b.v, a.v * b.d1 - a.d1 * b.v,
                              a.v * b.d2 - 2 * a.d1 * b.d1 + a.d2 * b.v});
            } else {
              f[i].push_back(powerFactor(x[i], k));
            }
          }
        std::vector<std::vector<double>> unit(factors, std::vector<double>(factors, 0.0));
        for (int a = 0; a < factors; ++a) unit[a][a] = 1.0;
        for (int k = 0; k < n; ++k) {
          std::vector<Factor> factorsOfK;
          // Reads k as a number in base p + 1 with the first factor as the lowest digit. For p =
          // 3, k = 6 means function 2 of the first factor and function 1 of the second.
          for (int i = 0, rest = k; i < factors; ++i, rest /= p + 1)
            factorsOfK.push_back(f[i][rest % (p + 1)]);
          appendProduct(expected, factorsOfK, unit, factors);
        }
      }
      EXPECT_TRUE(near(got.values, expected.values, "values"));
      EXPECT_TRUE(near(got.first, expected.first, "first"));
      EXPECT_TRUE(near(got.second, expected.second, "second"));
      for (int q = 0; q < rule.extent(0); ++q) {
        VECTOR values;
        VectorArray gradients;
        VectorArray2 hessians;
        basis.evaluate(rule(q), values, gradients, hessians, 2);
        for (int k = 0; k < n; ++k) {
          ASSERT_EQ(values(k), got.values[q * n + k]);
          for (int a = 0; a < factors; ++a) {
            // This call returns the direction as the outer index and the function as the inner
            // one, the reverse of computeValuesAndDerivatives.
            ASSERT_EQ(gradients(a)(k), got.first[(q * n + k) * factors + a]);
            for (int b = 0; b < factors; ++b)
              ASSERT_EQ(hessians(a)(b)(k), got.second[((q * n + k) * factors + a) * factors + b]);
          }
        }
      }
    }
}

// A basis whose fields were changed by hand, or that was read from text, evaluates as it now
// reads.
TEST_F(BatchedBasis, ChangedOrReadBasis) {
  const std::vector<std::vector<double>> points = samplePoints(2);
  PhyBasis changed(2, NATURALPOLY, 3, 0, 0);
  // Both types have C(5, 2) = 10 functions at order 3 in two dimensions, so the stored dof still
  // fits after the change.
  changed.m_basetype = MONOMIALHIER;
  EXPECT_TRUE(near(batched(changed, toRule(points)).values,
                   closedForms(MONOMIALHIER, 2, 3, points).values, "changed type"));
  // The dof in the text has to agree with the other fields: order 4 in two dimensions gives C(6,
  // 2) = 15.
  std::istringstream in("base\tCUBEORTHONORMAL\tdim\t2\tp\t4\tdof\t15\tnlayerPt\t1\n"
                        "num_productBasis\n0");
  PhyBasis read;
  in >> read;
  const Tables got = batched(read, toRule(points));
  const Tables expected = closedForms(CUBEORTHONORMAL, 2, 4, points);
  EXPECT_TRUE(near(got.values, expected.values, "read values"));
  EXPECT_TRUE(near(got.second, expected.second, "read second"));
}

TEST_F(BatchedBasis, EmptyRuleWritesNothing) {
  // A default Blitz array has extent 0, so the rule has no points.
  const blitz::Array<VECTOR, 1> none;
  std::vector<double> table(3, 7.0);
  PhyBasis(2, MONOMIALHIER, 2, 0, 0).evaluateAtPoints(none, table.data(), table.data());
  // The product form is called as well, so an empty rule is covered for both kinds of basis.
  PhyBasis(1, MONOMIALHIER, 2, 0, 2).evaluateAtPoints(none, table.data());
  EXPECT_EQ(table, std::vector<double>(3, 7.0));
}

// After one call, repeated calls over an order-8 rule allocate nothing, derivatives included.
TEST_F(BatchedBasis, NoAllocationAfterWarmUp) {
  std::vector<PhyBasis> bases;
  for (BasisType type : {MONOMIALHIER, CARTPOLY, NATURALPOLY, CUBEORTHONORMAL, L2HIERARCHIC})
    for (int dim = 1; dim <= 3; ++dim) bases.emplace_back(dim, type, 6, 0, 0);
  // Adds products of two and three factors to the plain types, so their working storage is checked
  // too.
  bases.emplace_back(1, MONOMIALHIER, 6, 0, 2);
  bases.emplace_back(1, CUBEORTHONORMAL, 6, 0, 3);
  for (const PhyBasis& basis : bases) {
    SCOPED_TRACE(::testing::Message() << basis);
    blitz::Array<VECTOR, 1> rule;
    VECTOR weights;
    // The rule is built for basis.dim, which for a product basis is its number of factors.
    getQuadPts(basis.dim, 8, rule, weights);
    const std::size_t n = static_cast<std::size_t>(rule.extent(0)) * basis.dof;
    // Sized before the watch starts, so that the test's own tables are not counted.
    std::vector<double> values(n), first(n * basis.dim), second(n * basis.dim * basis.dim);
    // The warm-up asks for all three tables, so storage needed for the second derivatives is in
    // place before counting starts.
    basis.evaluateAtPoints(rule, values.data(), first.data(), second.data());
    qbtest::AllocationWatch watch;
    for (int repeat = 0; repeat < 3; ++repeat) {
      basis.evaluateAtPoints(rule, values.data());
      basis.evaluateAtPoints(rule, values.data(), first.data());
      basis.evaluateAtPoints(rule, values.data(), first.data(), second.data());
    }
    // Covers nine calls, three for each set of requested tables, and allows not a single
    // allocation.
    EXPECT_EQ(watch.count(), 0u);
  }
}

namespace {
void batchedLayered() {
  std::vector<double> t(16);
  // Three layers with the layered type, for which no values exist; the coordinate itself is valid.
  PhyBasis(1, MULTILAYEREXT, 1, 3, 0).evaluateAtPoints(toRule({{0.5}}), t.data());
}
void batchedNegativeOrder() {
  std::vector<double> t(16);
  // The point has the right size, so the order is the one thing left to object to.
  PhyBasis(2, MONOMIALHIER, -1, 0, 0).evaluateAtPoints(toRule({{0.5, 0.5}}), t.data());
}
void batchedShortPoint() {
  std::vector<double> t(16);
  // The first point is valid and the second is one coordinate short, so checking the first point
  // alone would miss it.
  PhyBasis(2, MONOMIALHIER, 1, 0, 0).evaluateAtPoints(toRule({{0.5, 0.5}, {0.5}}), t.data());
}
void batchedProductWrongPoint() {
  std::vector<double> t(16);
  // Two factors need two coordinates, and this point has three.
  PhyBasis(1, MONOMIALHIER, 1, 0, 2).evaluateAtPoints(toRule({{0.5, 0.5, 0.5}}), t.data());
}
void batchedL2WithoutTransfer() {
  std::vector<double> t(16);
  PhyBasis(1, L2HIERARCHIC, 1, 0, 0).evaluateAtPoints(toRule({{0.5}}), t.data());
}
} // namespace

// Declared without the fixture because the last case needs basisTransfer to be null, and the
// fixture's SetUp would install one.
TEST(BatchedBasisDeathTest, Failures) {
  QB_EXPECT_FATAL(batchedLayered(), "values of MULTILAYEREXT bases are not defined\n");
  QB_EXPECT_FATAL(batchedNegativeOrder(), "basis of negative order evaluated\n");
  QB_EXPECT_FATAL(batchedShortPoint(), "Invalid coordinate size\n");
  QB_EXPECT_FATAL(batchedProductWrongPoint(), "Invalid coordinate size\n");
  QB_EXPECT_FATAL(batchedL2WithoutTransfer(),
                  "L2HIERARCHIC basis evaluated before its basis transfer is set up\n");
}
