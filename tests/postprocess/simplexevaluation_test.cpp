// Stored polynomial fields evaluated at points of simplices and pieces: values and every derived
// quantity against the symbolic derivatives of the polynomial the field was projected from.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "postprocess/simplexbasis.h"
#include "postprocess/simplextensorfield.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

typedef std::vector<double> Point;

// A polynomial in up to four variables, differentiated term by term.
struct Poly {
  // c times the product of x_i to the power e[i]. Variables that a polynomial does not use keep
  // exponent 0.
  struct Term {
    double c;
    std::array<int, 4> e;
  };
  std::vector<Term> terms;

  void add(double c, std::array<int, 4> e) { terms.push_back(Term{c, e}); }

  // Powers are formed by repeated multiplication, so a coordinate with exponent 0 is not read.
  // That is why a point with two or three entries can be passed although the loop runs over four
  // variables.
  double operator()(const Point& x) const {
    double s = 0.0;
    for (const Term& t : terms) {
      double v = t.c;
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < t.e[static_cast<std::size_t>(i)]; ++k) v *= x[static_cast<std::size_t>(i)];
      s += v;
    }
    return s;
  }
  // Terms without the variable vanish and the others follow the power rule: 3x^2 becomes 6x. A
  // constant gives an empty list, which evaluates to 0. var is used as an array index, so the time
  // index -1 must not get here.
  Poly d(int var) const {
    Poly out;
    for (const Term& t : terms) {
      const int p = t.e[static_cast<std::size_t>(var)];
      if (p == 0) continue;
      Term u = t;
      u.c *= p;
      u.e[static_cast<std::size_t>(var)] = p - 1;
      out.terms.push_back(u);
    }
    return out;
  }
};

// A random polynomial of total degree 2 in the first n variables.
Poly randomQuadratic(int n, std::mt19937& rng) {
  // Adds the constant, the linear terms and the products with j >= i, so that x_i x_j appears
  // once. For n = 3 that makes 1 + 3 + 6 = 10 terms.
  std::uniform_real_distribution<double> c(-1.0, 1.0);
  Poly p;
  p.add(c(rng), {{0, 0, 0, 0}});
  for (int i = 0; i < n; ++i) {
    std::array<int, 4> e{{0, 0, 0, 0}};
    e[static_cast<std::size_t>(i)] = 1;
    p.add(c(rng), e);
    for (int j = i; j < n; ++j) {
      // f begins as x_i and gains one more power of x_j: j = i gives the square, a larger j the
      // mixed product.
      std::array<int, 4> f = e;
      ++f[static_cast<std::size_t>(j)];
      p.add(c(rng), f);
    }
  }
  return p;
}

SliceSimplex simplexOf(const std::vector<Point>& vertices) {
  SliceSimplex s;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(s.setVertices(vertices, true));
  return s;
}

// X of natural coordinates alpha, from the vertices directly.
Point pointAt(const std::vector<Point>& v, const std::vector<double>& alpha) {
  // Starts at vertex 0 and moves along the edges that leave it. For the triangle (0, 0), (1, 0.2),
  // (0.3, 1) and alpha (0.5, 0.5) this gives (0.65, 0.6). It serves as a reference that does not
  // depend on the simplex's own mapping.
  Point x = v[0];
  for (std::size_t j = 0; j < alpha.size(); ++j)
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += alpha[j] * (v[j + 1][i] - v[0][i]);
  return x;
}

// Draws d + 1 positive weights and divides by their sum. The weight of vertex 0 is dropped, since
// natural coordinates imply it as 1 minus the others, and the point lies strictly inside.
std::vector<double> randomAlpha(int d, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.05, 1.0);
  std::vector<double> b(static_cast<std::size_t>(d + 1));
  double sum = 0.0;
  for (double& v : b) sum += (v = u(rng));
  std::vector<double> a(static_cast<std::size_t>(d));
  for (int i = 0; i < d; ++i) a[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i + 1)] / sum;
  return a;
}

// A field block whose rows are the projections of the component polynomials on the basis.
VisFieldTensor blockOf(int order, int type, int n, const std::vector<Poly>& components,
                       const std::vector<Point>& vertices, const SimplexBasis& basis, int id) {
  // Builds one coefficient row per component by sampling the polynomial at the mapped quadrature
  // points and applying the projection matrix. The mapping is affine, so a quadratic in X stays a
  // quadratic in the natural coordinates and a basis of order 2 holds it without loss. The
  // vertices and the basis must belong to the simplex that later carries the block, or the field
  // becomes another function.
  VisFieldTensor b;
  b.order = order;
  b.tensorType = type;
  b.leadingSize = n;
  b.entryCount = static_cast<int>(components.size());
  b.fieldId = id;
  const ProjectionMatrix& P = basis.getProjectionMatrix();
  const int dof = basis.basis.dof;
  b.valuesPerEntry = dof;
  for (const Poly& f : components) {
    std::vector<double> row(static_cast<std::size_t>(dof), 0.0);
    for (int q = 0; q < basis.numQuadPts; ++q) {
      const VECTOR& a = basis.quadPts(q).crd;
      std::vector<double> alpha(a.begin(), a.end());
      const double v = f(pointAt(vertices, alpha));
      for (int k = 0; k < dof; ++k) row[static_cast<std::size_t>(k)] += P(k, q) * v;
    }
    b.rows.push_back(row);
  }
  return b;
}

// Stored component of the pair (i, j) of an order-2 tensor of size n.
int componentOf(int i, int j, int n, bool symmetric) {
  // Full tensors are stored row by row: (1, 2) with n = 3 is component 5. Symmetric ones keep the
  // lower triangle by rows, so (2, 1) and (1, 2) both give 2 * 3 / 2 + 1 = 4.
  if (!symmetric) return i * n + j;
  const int a = std::max(i, j), b = std::min(i, j);
  return a * (a + 1) / 2 + b;
}

std::vector<Poly> tensorComponents(int n, bool symmetric, int vars, std::mt19937& rng) {
  // The number of polynomials matches the storage used by componentOf: for n = 3 it is 6 when
  // symmetric and 9 when full.
  std::vector<Poly> out(static_cast<std::size_t>(symmetric ? n * (n + 1) / 2 : n * n));
  for (Poly& p : out) p = randomQuadratic(vars, rng);
  return out;
}

// Grows the list up to the position, which leaves skipped positions with default entries:
// selecting position 2 after one entry gives three. The flags are updated after the change so that
// they go with the new list.
void select(PP_CompTypes4FldPos& s, int position, const std::vector<int>& types) {
  if (static_cast<int>(s.compTypes4Pos.size()) <= position)
    s.compTypes4Pos.resize(static_cast<std::size_t>(position + 1));
  s.compTypes4Pos[static_cast<std::size_t>(position)].compTypes = types;
  s.updateFlags();
}

// Stops at an empty tensor before its data is read. Just the first order entries of dims are used,
// so a scalar can pass an empty list.
void expectShape(const vTensor<double>& t, int order, tTensorType type, std::vector<int> dims,
                 const std::string& what) {
  ASSERT_FALSE(t.isEmpty()) << what;
  EXPECT_EQ(t.getOrder(), order) << what;
  EXPECT_EQ(t.tensorType, type) << what;
  for (int k = 0; k < order; ++k)
    EXPECT_EQ(t.data->dimensionEntries()[k], dims[static_cast<std::size_t>(k)]) << what << " index " << k;
}

const double kTol = 1e-9;

// A simplex with its basis and fields in the coordinates (space first, time last when timeIndex
// is not negative).
struct FieldCase {
  std::vector<Point> vertices;
  SliceSimplex simplex;
  SimplexBasis basis;
  PP_CompTypes4FldPos selection;
  int crdCount = 0;
  int timeIndex = -1;

  // The natural dimension is the number of vertices minus one, and order 2 matches the degree of
  // randomQuadratic. init has to run before blockOf is called with this basis. CARTPOLY works
  // without the L2 basis transfers.
  void init(const std::vector<Point>& v, int tIndex) {
    vertices = v;
    simplex = simplexOf(v);
    crdCount = static_cast<int>(v[0].size());
    timeIndex = tIndex;
    basis.setup(static_cast<int>(v.size()) - 1, 2, CARTPOLY, false);
  }
  // The block and its selected types get the same position, which is also the index of the field's
  // results in rawTensorsAll.
  int add(const VisFieldTensor& b, const std::vector<int>& types) {
    simplex.fields.blocks.push_back(b);
    const int p = static_cast<int>(simplex.fields.blocks.size()) - 1;
    select(selection, p, types);
    return p;
  }
  // Sets just X, so for a new point the evaluation has to find the natural coordinates from the
  // position.
  void evaluateAt(const Point& x, PP_PtData& point) const {
    point.X.resize(static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) point.X(static_cast<int>(i)) = x[i];
    simplex.evaluatePoint(point, selection, basis.basis, crdCount, timeIndex);
  }
};

// The curl of u (n components) over s space directions by its closed form, at x.
std::array<double, 3> curlOf(const std::vector<Poly>& u, int s, const Point& x) {
  // d(c, h) is the derivative of component c along direction h. Derivatives along missing
  // directions count as zero, which reduces the three-dimensional formula to the cases below.
  // Three directions need three components, since component 2 is read.
  auto d = [&](int c, int h) { return u[static_cast<std::size_t>(c)].d(h)(x); };
  const int n = static_cast<int>(u.size());
  std::array<double, 3> r{{0, 0, 0}};
  if (s == 3) r = {{d(2, 1) - d(1, 2), d(0, 2) - d(2, 0), d(1, 0) - d(0, 1)}};
  // The third entry is computed first and kept when a third component adds the other two. With two
  // components just this in-plane rotation remains.
  if (s == 2) {
    r[2] = d(1, 0) - d(0, 1);
    if (n == 3) r = {{d(2, 1), -d(2, 0), r[2]}};
  }
  // With one direction, two components are read as y and z and a single one as y. That is why
  // component 0 ends up in the last entry of the result when n is 1 or 2.
  if (s == 1) {
    if (n == 3) r = {{0.0, -d(2, 0), d(1, 0)}};
    if (n == 2) r = {{0.0, -d(1, 0), d(0, 0)}};
    if (n == 1) r = {{0.0, 0.0, d(0, 0)}};
  }
  return r;
}

// Checks every slot of a vector field against the polynomials u at x.
void expectVectorSlots(const std::vector<vTensor<double>>& slots, const std::vector<Poly>& u,
                       const Point& x, int crdCount, int timeIndex, int spaceCount,
                       const std::vector<int>& types) {
  const int n = static_cast<int>(u.size());
  // The expected sums and mixed derivatives run over the first m directions, not over the space
  // directions. With coordinates (x, y, t) and two components m is 2; with three components m is
  // 3, so the divergence also includes the t derivative of component 2.
  const int m = std::min(crdCount, n);
  for (int ct : types) {
    const vTensor<double>& r = slots[static_cast<std::size_t>(ct)];
    const std::string what = "type " + std::to_string(ct);
    switch (ct) {
    case ctp_val:
    case ctp_DT:
    case ctp_D2T:
      expectShape(r, 1, tenFULL, {n}, what);
      for (int c = 0; c < n; ++c) {
        const Poly& f = u[static_cast<std::size_t>(c)];
        // Reads as three cases: the value, the first time derivative, and otherwise the second.
        // The two time cases need a valid timeIndex.
        const double e = ct == ctp_val ? f(x) : ct == ctp_DT ? f.d(timeIndex)(x)
                                                             : f.d(timeIndex).d(timeIndex)(x);
        EXPECT_NEAR(r(c), e, kTol) << what << " c " << c;
      }
      break;
    case ctp_DX:
    case ctp_DTDX:
      expectShape(r, 2, tenFULL, {n, crdCount}, what);
      for (int c = 0; c < n; ++c)
        for (int h = 0; h < crdCount; ++h) {
          const Poly g = u[static_cast<std::size_t>(c)].d(h);
          // DX has a column for every coordinate, time included, whereas DTDX is expected to be
          // zero from column m on. With four coordinates and three components, column 3 of DTDX is
          // 0.
          const double e = ct == ctp_DX ? g(x) : h < m ? g.d(timeIndex)(x) : 0.0;
          EXPECT_NEAR(r(c, h), e, kTol) << what << " " << c << "," << h;
        }
      break;
    case ctp_SDX:
    case ctp_DTSDX:
      expectShape(r, 2, tenSYM, {n, n}, what);
      // The tensor is n by n, but a symmetric gradient needs both d(u_i)/dx_j and d(u_j)/dx_i, so
      // the comparison stops at m. With two coordinates and three components, row 2 is not
      // compared.
      for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) {
          Poly a = u[static_cast<std::size_t>(i)].d(j), b = u[static_cast<std::size_t>(j)].d(i);
          if (ct == ctp_DTSDX) {
            a = a.d(timeIndex);
            b = b.d(timeIndex);
          }
          EXPECT_NEAR(r(i, j), 0.5 * (a(x) + b(x)), kTol) << what << " " << i << "," << j;
        }
      break;
    case ctp_Div: {
      expectShape(r, 0, tenFULL, {}, what);
      double e = 0.0;
      for (int h = 0; h < m; ++h) e += u[static_cast<std::size_t>(h)].d(h)(x);
      EXPECT_NEAR(r(), e, kTol) << what;
      break;
    }
    case ctp_Curl: {
      expectShape(r, 1, tenFULL, {3}, what);
      const std::array<double, 3> e = curlOf(u, spaceCount, x);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r(i), e[static_cast<std::size_t>(i)], kTol) << what << " " << i;
      break;
    }
    case ctp_D2X:
      expectShape(r, 3, tenSYM12, {n, crdCount, crdCount}, what);
      // The last two indices are symmetric, so j <= i covers them. Entries whose larger index
      // reaches m are expected to be zero: with three coordinates and two components these are the
      // ones with i = 2.
      for (int c = 0; c < n; ++c)
        for (int i = 0; i < crdCount; ++i)
          for (int j = 0; j <= i; ++j) {
            const double e = i < m ? u[static_cast<std::size_t>(c)].d(i).d(j)(x) : 0.0;
            EXPECT_NEAR(r(c, i, j), e, kTol) << what << " " << c << "," << i << "," << j;
          }
      break;
    case ctp_Lap:
      expectShape(r, 1, tenFULL, {n}, what);
      for (int c = 0; c < n; ++c) {
        double e = 0.0;
        for (int h = 0; h < m; ++h) e += u[static_cast<std::size_t>(c)].d(h).d(h)(x);
        EXPECT_NEAR(r(c), e, kTol) << what << " c " << c;
      }
      break;
    default: FAIL() << what;
    }
  }
}

// Here n is the number of directions, not of components. In spacetime the callers pass the space
// directions, so DX has no time column, unlike the DX of a vector.
void expectScalarSlots(const std::vector<vTensor<double>>& slots, const Poly& f, const Point& x,
                       int n, int timeIndex, const std::vector<int>& types) {
  for (int ct : types) {
    const vTensor<double>& r = slots[static_cast<std::size_t>(ct)];
    const std::string what = "scalar type " + std::to_string(ct);
    switch (ct) {
    case ctp_val: expectShape(r, 0, tenFULL, {}, what); EXPECT_NEAR(r(), f(x), kTol); break;
    case ctp_DT: EXPECT_NEAR(r(), f.d(timeIndex)(x), kTol); break;
    case ctp_D2T: EXPECT_NEAR(r(), f.d(timeIndex).d(timeIndex)(x), kTol); break;
    case ctp_DX:
    case ctp_DTDX:
      expectShape(r, 1, tenFULL, {n}, what);
      for (int h = 0; h < n; ++h)
        EXPECT_NEAR(r(h), ct == ctp_DX ? f.d(h)(x) : f.d(h).d(timeIndex)(x), kTol) << what << h;
      break;
    case ctp_D2X:
      expectShape(r, 2, tenSYM, {n, n}, what);
      // Goes through both halves on purpose: the polynomial's mixed derivatives are equal, so (i,
      // j) and (j, i) have to read the same value.
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_NEAR(r(i, j), f.d(i).d(j)(x), kTol) << what << i << j;
      break;
    case ctp_Lap: {
      double e = 0.0;
      for (int h = 0; h < n; ++h) e += f.d(h).d(h)(x);
      EXPECT_NEAR(r(), e, kTol) << what;
      break;
    }
    default: FAIL() << what;
    }
  }
}

// Compares through index pairs, so the same loops serve both storage forms, and comp translates a
// pair to the stored polynomial. In the symmetric case the pair (j, i) must read the value of (i,
// j).
void expectTensor2Slots(const std::vector<vTensor<double>>& slots, const std::vector<Poly>& u,
                        int n, bool symmetric, const Point& x, int crdCount,
                        const std::vector<int>& types) {
  const int m = std::min(crdCount, n);
  const tTensorType type = symmetric ? tenSYM : tenFULL;
  auto comp = [&](int i, int j) -> const Poly& {
    return u[static_cast<std::size_t>(componentOf(i, j, n, symmetric))];
  };
  for (int ct : types) {
    const vTensor<double>& r = slots[static_cast<std::size_t>(ct)];
    const std::string what = "tensor type " + std::to_string(ct) + (symmetric ? " sym" : " full");
    switch (ct) {
    case ctp_val:
    case ctp_Lap:
      expectShape(r, 2, type, {n, n}, what);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          double e = 0.0;
          if (ct == ctp_val) e = comp(i, j)(x);
          else
            for (int h = 0; h < m; ++h) e += comp(i, j).d(h).d(h)(x);
          EXPECT_NEAR(r(i, j), e, kTol) << what << " " << i << "," << j;
        }
      break;
    case ctp_DX:
      // The result has n directions whatever the number of coordinates; just the first m of them
      // are compared.
      expectShape(r, 3, symmetric ? tenSYM01 : tenFULL, {n, n, n}, what);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int h = 0; h < m; ++h)
            EXPECT_NEAR(r(i, j, h), comp(i, j).d(h)(x), kTol) << what << " " << i << j << h;
      break;
    case ctp_Div:
      expectShape(r, 1, tenFULL, {n}, what);
      // The divergence contracts the second index: entry i is the sum over h of d(T_ih)/dx_h.
      for (int i = 0; i < n; ++i) {
        double e = 0.0;
        for (int h = 0; h < m; ++h) e += comp(i, h).d(h)(x);
        EXPECT_NEAR(r(i), e, kTol) << what << " " << i;
      }
      break;
    default: FAIL() << what;
    }
  }
}

// googletest builds a new fixture for each test, so the generator restarts from the same seed and
// a test draws the same numbers whatever ran before it. SetUp also resets the process-wide state.
class SimplexEvaluationTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  std::mt19937 rng{20261216};
};

// Puts a scalar, a vector, a symmetric and a full tensor on one simplex, so positions 0 to 3 must
// be kept apart. There is no time coordinate, and the selections hold no time derivative.
TEST_F(SimplexEvaluationTest, FieldsOfATetrahedronInSpace) {
  FieldCase s;
  s.init({{0.1, 0.0, 0.2}, {1.2, 0.1, 0.0}, {0.3, 0.9, 0.1}, {0.2, 0.3, 1.1}}, -1);
  const Poly f = randomQuadratic(3, rng);
  std::vector<Poly> u(3);
  for (Poly& p : u) p = randomQuadratic(3, rng);
  const std::vector<Poly> sym = tensorComponents(3, true, 3, rng);
  const std::vector<Poly> full = tensorComponents(3, false, 3, rng);
  const std::vector<int> scalarTypes = {ctp_val, ctp_DX, ctp_D2X, ctp_Lap};
  const std::vector<int> vectorTypes = {ctp_val, ctp_DX, ctp_Div, ctp_Curl, ctp_SDX, ctp_D2X, ctp_Lap};
  const std::vector<int> tensorTypes = {ctp_val, ctp_DX, ctp_Div, ctp_Lap};
  s.add(blockOf(0, 0, 3, {f}, s.vertices, s.basis, 7), scalarTypes);
  s.add(blockOf(1, 0, 3, u, s.vertices, s.basis, 1), vectorTypes);
  s.add(blockOf(2, 1, 3, sym, s.vertices, s.basis, 5), tensorTypes);
  s.add(blockOf(2, 0, 3, full, s.vertices, s.basis, 6), tensorTypes);
  for (int k = 0; k < 5; ++k) {
    const Point x = pointAt(s.vertices, randomAlpha(3, rng));
    PP_PtData point;
    s.evaluateAt(x, point);
    ASSERT_EQ(point.rawTensorsAll.size(), 4u);
    // The slot list has the same length for each field and is indexed by the computation type,
    // however few types were selected.
    for (const auto& slots : point.rawTensorsAll) ASSERT_EQ(slots.size(), 11u);
    expectScalarSlots(point.rawTensorsAll[0], f, x, 3, -1, scalarTypes);
    expectVectorSlots(point.rawTensorsAll[1], u, x, 3, -1, 3, vectorTypes);
    expectTensor2Slots(point.rawTensorsAll[2], sym, 3, true, x, 3, tensorTypes);
    expectTensor2Slots(point.rawTensorsAll[3], full, 3, false, x, 3, tensorTypes);
    // Untouched slots stay empty; without time t keeps its value.
    EXPECT_TRUE(point.rawTensorsAll[0][ctp_DT].isEmpty());
    EXPECT_TRUE(point.rawTensorsAll[1][ctp_DTDX].isEmpty());
    EXPECT_EQ(point.t, 0.0);
    EXPECT_EQ(point.basisDT.extent(0), 0);
  }
}

TEST_F(SimplexEvaluationTest, AVectorOfTheTextbookGivesItsCurlDivergenceAndSymmetricGradient) {
  // u = (-y, x, 0): Curl (0, 0, 2), Div 0, SDX zero.
  FieldCase s;
  s.init({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1);
  // c gets no terms and stands for the zero third component.
  Poly a, b, c;
  a.add(-1.0, {{0, 1, 0, 0}});
  b.add(1.0, {{1, 0, 0, 0}});
  s.add(blockOf(1, 0, 3, {a, b, c}, s.vertices, s.basis, 1), {ctp_Curl, ctp_Div, ctp_SDX});
  PP_PtData point;
  s.evaluateAt({0.2, 0.3, 0.1}, point);
  const auto& slots = point.rawTensorsAll[0];
  EXPECT_NEAR(slots[ctp_Curl](0), 0.0, kTol);
  EXPECT_NEAR(slots[ctp_Curl](1), 0.0, kTol);
  // The derivative of u_1 along x minus that of u_0 along y: 1 - (-1) = 2. The same two
  // derivatives cancel in the symmetric gradient, (-1 + 1) / 2 = 0.
  EXPECT_NEAR(slots[ctp_Curl](2), 2.0, kTol);
  EXPECT_NEAR(slots[ctp_Div](), 0.0, kTol);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(slots[ctp_SDX](i, j), 0.0, kTol);
  // SDX alone fills the DX slot first, as a square tensor of the block's type.
  expectShape(slots[ctp_DX], 2, tenFULL, {3, 3}, "DX before SDX");
  EXPECT_NEAR(slots[ctp_DX](0, 1), -1.0, kTol);
}

// Varies the number of coordinates and of components separately, which is where their minimum
// matters: more components than coordinates, as many, and fewer all occur. The simplices fill
// their spacetime, with one vertex more than coordinates.
TEST_F(SimplexEvaluationTest, FieldsOfSpacetimeSimplicesWithTimeLast) {
  struct Case {
    std::vector<Point> vertices;
    int n;  // vector components
  };
  const std::vector<Case> cases = {
      // 1+1: a triangle in (x, t).
      {{{0.0, 0.0}, {1.0, 0.2}, {0.3, 1.0}}, 2},
      {{{0.0, 0.0}, {1.0, 0.2}, {0.3, 1.0}}, 3},
      {{{0.0, 0.0}, {1.0, 0.2}, {0.3, 1.0}}, 1},
      // 2+1: a tetrahedron in (x, y, t).
      {{{0.1, 0.0, 0.0}, {1.0, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}}, 2},
      {{{0.1, 0.0, 0.0}, {1.0, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}}, 3},
      // 3+1: a 4-simplex in (x, y, z, t), the manager's four coordinates.
      {{{0, 0, 0, 0}, {1, 0.1, 0, 0.2}, {0.1, 1, 0.2, 0}, {0, 0.2, 1, 0.1}, {0.2, 0.1, 0.3, 1}}, 3},
  };
  for (const Case& c : cases) {
    const int crd = static_cast<int>(c.vertices[0].size());
    SCOPED_TRACE("coordinates " + std::to_string(crd) + " components " + std::to_string(c.n));
    FieldCase s;
    s.init(c.vertices, crd - 1);
    std::vector<Poly> u(static_cast<std::size_t>(c.n));
    for (Poly& p : u) p = randomQuadratic(crd, rng);
    const Poly f = randomQuadratic(crd, rng);
    std::vector<int> vectorTypes = {ctp_val, ctp_DT, ctp_D2T, ctp_DX, ctp_DTDX, ctp_Div,
                                    ctp_SDX, ctp_DTSDX, ctp_D2X, ctp_Lap};
    // Two space directions with a single component are left out because the evaluation refuses
    // that curl, as RefusalsStop shows. One direction with one component is kept.
    if (!(crd - 1 == 2 && c.n == 1)) vectorTypes.push_back(ctp_Curl);
    const int scalarSize = crd - 1;
    const std::vector<int> scalarTypes = {ctp_val, ctp_DT, ctp_D2T, ctp_DX, ctp_DTDX, ctp_D2X, ctp_Lap};
    // The vector sits at position 0 and the scalar at position 1, the order in which the results
    // are read below. The scalar's leading size is the number of space directions, which leaves
    // time out of its gradient.
    s.add(blockOf(1, 0, c.n, u, s.vertices, s.basis, 1), vectorTypes);
    s.add(blockOf(0, 0, scalarSize, {f}, s.vertices, s.basis, 8), scalarTypes);
    for (int k = 0; k < 3; ++k) {
      const Point x = pointAt(s.vertices, randomAlpha(crd, rng));
      PP_PtData point;
      s.evaluateAt(x, point);
      // Exact equality is fine: the time is the last entry of the X that was handed in, with no
      // mapping in between.
      EXPECT_EQ(point.t, x[static_cast<std::size_t>(crd - 1)]);
      expectVectorSlots(point.rawTensorsAll[0], u, x, crd, crd - 1, crd - 1, vectorTypes);
      expectScalarSlots(point.rawTensorsAll[1], f, x, scalarSize, crd - 1, scalarTypes);
    }
  }
}

TEST_F(SimplexEvaluationTest, APieceEvaluatesToItsSourceAtTheSamePoint) {
  FieldCase s;
  s.init({{0.1, 0.0, 0.0}, {1.0, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}}, 2);
  std::vector<Poly> u(2);
  for (Poly& p : u) p = randomQuadratic(3, rng);
  s.add(blockOf(1, 0, 2, u, s.vertices, s.basis, 1), {ctp_val, ctp_DT, ctp_DX});
  SlicePieces pieces;
  // The plane is t = 0.4. The vertices have t = 0, 0.1, 0.3 and 0.9, so one lies above and three
  // below, and the cut is a single triangle on the three edges that meet at the last vertex.
  ASSERT_EQ(1, s.simplex.cutByPlane(IntersectingPlane{{0.0, 0.0, 1.0}, 0.4}, pieces, false));
  const SliceSimplex& piece = pieces[0];
  // The piece points to the simplex it was cut from and takes its fields from there, so s.simplex
  // must stay alive and in place while the piece is used.
  ASSERT_EQ(piece.source, &s.simplex);
  for (int k = 0; k < 3; ++k) {
    const std::vector<double> a = randomAlpha(2, rng);
    // The two alpha entries are coordinates in the triangle, not in the tetrahedron, whose basis
    // needs three. The evaluation therefore has to go from the triangle to X and from there to the
    // source's natural coordinates.
    PP_PtData onPiece;
    onPiece.alpha.resize(2);
    onPiece.alpha = a[0], a[1];
    piece.evaluatePoint(onPiece, s.selection, s.basis.basis, 3, 2);
    const Point x = pointAt(piece.vertices, a);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(onPiece.X(i), x[static_cast<std::size_t>(i)], 1e-12);
    // The triangle lies in the cutting plane, so its points share that time.
    EXPECT_NEAR(onPiece.t, 0.4, 1e-12);
    PP_PtData onSource;
    // Evaluates the tetrahedron at the same X. Agreement to 1e-12 shows that the way through the
    // piece loses nothing compared with the direct one.
    s.evaluateAt(x, onSource);
    for (int ct : {ctp_val, ctp_DT, ctp_DX}) {
      const vTensor<double>& p = onPiece.rawTensorsAll[0][static_cast<std::size_t>(ct)];
      const vTensor<double>& q = onSource.rawTensorsAll[0][static_cast<std::size_t>(ct)];
      ASSERT_EQ(p.numComponents(), q.numComponents());
      for (int e = 0; e < p.numComponents(); ++e) EXPECT_NEAR(p[e], q[e], 1e-12);
    }
    expectVectorSlots(onPiece.rawTensorsAll[0], u, x, 3, 2, 2, {ctp_val, ctp_DT, ctp_DX});
  }
}

TEST_F(SimplexEvaluationTest, NaturalCoordinatesAndTheirMapping) {
  const std::vector<Point> v = {{0.1, 0.0, 0.2}, {1.2, 0.1, 0.0}, {0.3, 0.9, 0.1}, {0.2, 0.3, 1.1}};
  const SliceSimplex s = simplexOf(v);
  for (int k = 0; k < 5; ++k) {
    const std::vector<double> a = randomAlpha(3, rng);
    blitz::Array<double, 1> alpha(3), X, back;
    for (int i = 0; i < 3; ++i) alpha(i) = a[static_cast<std::size_t>(i)];
    s.alphaToX(alpha, X);
    const Point x = pointAt(v, a);
    ASSERT_EQ(X.extent(0), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(X(i), x[static_cast<std::size_t>(i)], 1e-13);
    // Runs the mapping backwards from its own result, so both directions are tested: the first
    // against pointAt, the second against the alpha it started from.
    s.xToAlpha(X, back);
    ASSERT_EQ(back.extent(0), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back(i), alpha(i), 1e-12);
  }
  // The vertices map to the unit points.
  blitz::Array<double, 1> X(3), alpha;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 3; ++i) X(i) = v[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
    s.xToAlpha(X, alpha);
    // Vertex 0 maps to the origin and vertex j to the unit point with a 1 in entry j - 1: vertex 2
    // gives (0, 1, 0).
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(alpha(i), j == i + 1 ? 1.0 : 0.0, 1e-12);
  }

  // A data-file simplex with only alpha takes it as alphaTen; a given alphaTen is kept.
  FieldCase e;
  e.init(v, -1);
  // f = 2x + z. At alpha (0.2, 0.3, 0.1) the point has x = 0.39 and z = 0.22, which makes the
  // expected value 0.78 + 0.22 = 1.
  Poly f;
  f.add(2.0, {{1, 0, 0, 0}});
  f.add(1.0, {{0, 0, 1, 0}});
  e.add(blockOf(0, 0, 3, {f}, e.vertices, e.basis, 1), {ctp_val});
  PP_PtData own;
  own.alpha.resize(3);
  own.alpha = 0.2, 0.3, 0.1;
  e.simplex.evaluatePoint(own, e.selection, e.basis.basis, 3, -1);
  EXPECT_EQ(own.alphaTen(1), 0.3);
  const Point x = pointAt(v, {0.2, 0.3, 0.1});
  EXPECT_NEAR(own.X(2), x[2], 1e-13);
  EXPECT_NEAR(own.rawTensorsAll[0][ctp_val](), f(x), kTol);
  // Gives alphaTen together with an X that does not match it. The field value must follow
  // alphaTen, and X must come back as it was given.
  PP_PtData given;
  given.alphaTen.resize(3);
  given.alphaTen = 0.1, 0.1, 0.1;
  given.X.resize(3);
  given.X = 9.0, 9.0, 9.0;  // not used to relocate the point
  e.simplex.evaluatePoint(given, e.selection, e.basis.basis, 3, -1);
  EXPECT_NEAR(given.rawTensorsAll[0][ctp_val](), f(pointAt(v, {0.1, 0.1, 0.1})), kTol);
  EXPECT_EQ(given.X(0), 9.0);
}

// Fixes what a copied point shares with its original: the blitz arrays refer to the same storage,
// while the standard containers hold their own elements. Code that changes a copy's X therefore
// changes the original's too.
TEST_F(SimplexEvaluationTest, PointDataCopiesShareArraysAndMovesTakeTheLists) {
  PP_PtData a;
  a.locationIndices = {{1, 2, 3}};
  a.X.resize(2);
  a.X = 1.0, 2.0;
  a.basisDX.resize(1);
  a.basisDX(0).resize(2);
  a.basisDX(0) = 5.0;
  a.t = 0.5;
  a.spatialNormal = {0.0, 1.0};
  a.rawTensorsAll.assign(1, std::vector<vTensor<double>>(11));
  a.rawTensorsAll[0][0].setOrderDimType(0, 0, tenFULL);
  a.rawTensorsAll[0][0]() = 4.0;
  // Stored while the tensor holds 4.0; the value is read again at the end, after the record has
  // been moved twice.
  a.referenceValues[PhyFldC(1, 0)] = a.rawTensorsAll[0][0];
  a.integrandTables.resize(2);

  PP_PtData b(a);
  b.X(0) = 7.0;
  b.basisDX(0)(1) = 6.0;
  b.rawTensorsAll[0][0]() = 8.0;
  b.spatialNormal[0] = 3.0;
  EXPECT_EQ(a.X(0), 7.0);            // shared
  EXPECT_EQ(a.basisDX(0)(1), 6.0);   // shared
  EXPECT_EQ(a.rawTensorsAll[0][0](), 4.0);  // copied
  EXPECT_EQ(a.spatialNormal[0], 0.0);       // copied
  EXPECT_EQ(b.locationIndices, a.locationIndices);
  EXPECT_EQ(b.t, 0.5);
  EXPECT_EQ(b.integrandTables.size(), 2u);

  PP_PtData c;
  // Assignment has to share like the copy constructor. Plain blitz assignment copies elements
  // between equal shapes, and c.X is still empty here, so c must be made to refer to the storage
  // of a.
  c = a;
  c.X(1) = 9.0;
  EXPECT_EQ(a.X(1), 9.0);
  EXPECT_EQ(c.referenceValues.size(), 1u);

  // The move empties the source's containers, but its blitz arrays still refer to the common
  // storage. After it a, b, c and d share one X, which the write below shows through a and c.
  PP_PtData d(std::move(c));
  EXPECT_TRUE(c.rawTensorsAll.empty());
  EXPECT_TRUE(c.referenceValues.empty());
  EXPECT_TRUE(c.integrandTables.empty());
  EXPECT_TRUE(c.spatialNormal.empty());
  EXPECT_EQ(d.rawTensorsAll[0][0](), 4.0);
  d.X(0) = -1.0;
  EXPECT_EQ(a.X(0), -1.0);
  EXPECT_EQ(c.X(0), -1.0);  // the moved-from record still shares the arrays

  PP_PtData e;
  e = std::move(d);
  EXPECT_TRUE(d.rawTensorsAll.empty());
  EXPECT_EQ(e.referenceValues.begin()->second(), 4.0);

  std::vector<PP_PtData> list(2);
  // List elements are default-built: a location index of -1 and an X of size zero mark a point
  // that has not been filled.
  EXPECT_EQ(list[1].locationIndices[0], -1);
  EXPECT_EQ(list[1].X.extent(0), 0);
}

TEST_F(SimplexEvaluationTest, AReusedPointAllocatesNothing) {
  FieldCase s;
  s.init({{0.1, 0.0, 0.0}, {1.0, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}}, 2);
  std::vector<Poly> u(2);
  for (Poly& p : u) p = randomQuadratic(3, rng);
  s.add(blockOf(1, 0, 2, u, s.vertices, s.basis, 1),
        {ctp_val, ctp_DT, ctp_DX, ctp_SDX, ctp_DTDX, ctp_DTSDX, ctp_D2X, ctp_Lap});
  s.add(blockOf(2, 1, 2, tensorComponents(2, true, 3, rng), s.vertices, s.basis, 5),
        {ctp_val, ctp_DX, ctp_Div});
  PP_PtData point;
  point.alphaTen.resize(3);
  // Writes into the existing alphaTen and lets alphaToX refill X, so the point keeps its arrays
  // from one call to the next. Replacing the record instead would bring the allocations back.
  auto at = [&](const std::vector<double>& a) {
    for (int i = 0; i < 3; ++i) point.alphaTen(i) = a[static_cast<std::size_t>(i)];
    s.simplex.alphaToX(point.alphaTen, point.X);
    s.simplex.evaluatePoint(point, s.selection, s.basis.basis, 3, 2);
  };
  // This first evaluation may allocate: it gives the tensors and work arrays their shapes, which
  // the second call must find fitting.
  at({0.2, 0.2, 0.2});
  // Built before the watch starts, because the vector's own allocation would be counted otherwise.
  const std::vector<double> next = {0.1, 0.5, 0.3};
  qbtest::AllocationWatch watch;
  at(next);
  EXPECT_EQ(watch.count(), 0u);
  // Checks the values of the second point as well: results left from the first call would also
  // allocate nothing. The count has been read by now, so allocations made by this check do not
  // matter.
  expectVectorSlots(point.rawTensorsAll[0], u, pointAt(s.vertices, next), 3, 2, 2,
                    {ctp_val, ctp_DT, ctp_DX, ctp_SDX, ctp_DTDX, ctp_DTSDX, ctp_D2X, ctp_Lap});
}

TEST_F(SimplexEvaluationTest, RefusalsStop) {
  const std::vector<Point> tet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Poly f;
  f.add(1.0, {{1, 0, 0, 0}});
  struct Case {
    int order, type, n, components;
    std::vector<int> types;
    int timeIndex;
    std::string message;
  };
  // One block and one selection per row, with the message that must stop it. In the row with DTSDX
  // before DTDX the order of the list is the cause: DTSDX needs the DTDX slot to be filled
  // already, whereas SDX fills its DX slot itself. The other rows pair a type with an unsuitable
  // tensor order, a missing time coordinate or unfit sizes.
  const std::vector<Case> cases = {
      {0, 0, 3, 1, {ctp_Div}, -1, "The given computation type is invalid for a scalar, or is not implemented\n"},
      {0, 0, 3, 1, {ctp_Curl}, -1, "The given computation type is invalid for a scalar, or is not implemented\n"},
      {0, 0, 3, 1, {ctp_SDX}, -1, "The given computation type is invalid for a scalar, or is not implemented\n"},
      {0, 0, 3, 1, {ctp_DTSDX}, 2, "The given computation type is invalid for a scalar, or is not implemented\n"},
      {2, 1, 3, 6, {ctp_Curl}, -1, "Curl not implemented for 2nd order tensors\n"},
      {2, 1, 3, 6, {ctp_SDX}, -1, "ctp_SDX not implemented for 2nd order tensors\n"},
      {2, 0, 3, 9, {ctp_DTSDX}, 2, "ctp_DTSDX not implemented for 2nd order tensors\n"},
      {2, 0, 3, 9, {ctp_D2X}, -1,
       "This is a fourth order derivative, cannot be supported for 2nd order tensors\n"},
      {1, 0, 3, 3, {ctp_DTSDX, ctp_DTDX}, 2, "tenDTDX must have been calculated beforehand.\n"},
      {1, 0, 3, 3, {ctp_DT}, -1,
       "the time derivative DT of field 4 at position 0 is asked for data without a time coordinate\n"},
      {0, 0, 3, 1, {ctp_DTDX}, -1,
       "the time derivative DTDX of field 4 at position 0 is asked for data without a time coordinate\n"},
      {0, 0, 4, 1, {ctp_DX}, -1,
       "the scalar field 4 at position 0 has 4 directions, more than the 3 coordinates of its "
       "derivative DX\n"},
      {1, 0, 3, 3, {ctp_Curl}, 1,
       "the curl of field 4 at position 0 needs the time as the last of its 3 coordinates, not "
       "coordinate 1\n"},
      {1, 0, 2, 2, {ctp_Curl}, -1,
       "In 3D problem tensor dimension should be equal to 3: field 4 at position 0 (3 space "
       "directions, 2 components)\n"},
      {1, 0, 1, 1, {ctp_Curl}, 2,
       "the curl of the one-component field 4 at position 0 is not defined (2 space directions, 1 "
       "components)\n"},
      {3, 0, 3, 27, {ctp_val}, -1, "Invalid order\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FieldCase s;
    s.init(tet, c.timeIndex);
    VisFieldTensor b = blockOf(0, 0, 1, std::vector<Poly>(static_cast<std::size_t>(c.components), f),
                               s.vertices, s.basis, 4);
    // The header is overwritten after the rows are built, so the number of rows matches the
    // components while order, type and leading size can take combinations such as order 3 that a
    // normal field would not have.
    b.order = c.order;
    b.tensorType = c.type;
    b.leadingSize = c.n;
    s.add(b, c.types);
    PP_PtData point;
    QB_EXPECT_FATAL(s.evaluateAt({0.2, 0.2, 0.2}, point), c.message);
  }
  // Four space directions: no curl.
  FieldCase four;
  four.init({{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, -1);
  four.add(blockOf(1, 0, 3, {f, f, f}, four.vertices, four.basis, 4), {ctp_Curl});
  PP_PtData p4;
  QB_EXPECT_FATAL(four.evaluateAt({0.1, 0.1, 0.1, 0.1}, p4),
                  "the curl of field 4 at position 0 is not defined (4 space directions, 3 components)\n");

  // A selected position beyond the blocks, a point without coordinates, an unset geometry.
  FieldCase s;
  s.init(tet, -1);
  s.add(blockOf(0, 0, 3, {f}, s.vertices, s.basis, 4), {ctp_val});
  // Block 0 is the only one, and selecting position 2 grows the selection to three entries, so the
  // request points past the blocks.
  select(s.selection, 2, {ctp_val});
  PP_PtData point;
  QB_EXPECT_FATAL(s.evaluateAt({0.2, 0.2, 0.2}, point),
                  "the selection asks for field position 2, the simplex has 1 field blocks\n");
  // Clears the request at position 2, so that the next stop can come from the missing coordinates
  // and not from the selection again.
  select(s.selection, 2, {});
  PP_PtData empty;
  QB_EXPECT_FATAL(s.simplex.evaluatePoint(empty, s.selection, s.basis.basis, 3, -1),
                  "No way to compute alphaTen, all coordinates are of size zero\n");
  SliceSimplex unset;
  blitz::Array<double, 1> alpha(2), X;
  alpha = 0.1, 0.2;
  QB_EXPECT_FATAL(unset.alphaToX(alpha, X),
                  "natural coordinates cannot be mapped on a simplex whose geometry is not set\n");
}

TEST_F(SimplexEvaluationTest, TensorMapsOfTheEvaluation) {
  // Relies on the reset in SetUp, since an evaluation in an earlier test may have built the maps
  // in this process.
  EXPECT_TRUE(ppSymTensorMaps.empty());  // nothing is built before use
  // The first request has to build the maps by itself. The pair (1, 0) is component 1 * 2 / 2 + 0
  // = 1 of the symmetric storage.
  EXPECT_EQ(ppTensorMap(2, tenSYM).componentOfPair(1, 0), 1);
  // Unlike the reset in SetUp, this leaves both lists filled: four entries, so that the dimensions
  // 1 to 3 can be used as indices directly.
  resetPPTensorMaps();
  ASSERT_EQ(ppSymTensorMaps.size(), 4u);
  ASSERT_EQ(ppFullTensorMaps.size(), 4u);
  for (int d = 1; d <= 3; ++d) {
    const SymTensorMap& sym = ppSymTensorMaps[static_cast<std::size_t>(d)];
    const SymTensorMap& full = ppFullTensorMaps[static_cast<std::size_t>(d)];
    const SymTensorMap reference(d, 1);
    ASSERT_EQ(sym.numComponents, reference.numComponents);
    ASSERT_EQ(full.numComponents, d * d);
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) {
        EXPECT_EQ(sym.componentOfPair(i, j), reference.componentOfPair(i, j));
        // Row by row storage: for d = 3 the pair (1, 2) is 1 * 3 + 2 = 5. The symmetric map is
        // compared with one built separately.
        EXPECT_EQ(full.componentOfPair(i, j), i * d + j);
      }
  }
  // Dimension 4 lies past the last entry of the lists and has to stop with a message instead of
  // indexing beyond them.
  QB_EXPECT_FATAL(ppTensorMap(4, tenFULL), "no index maps for order-2 tensors of dimension 4\n");
}

}  // namespace
