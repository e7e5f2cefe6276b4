#include "plaintent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace plaintent {

// The records the solver keeps per element of a tent.

// The element's natural coordinates: X = v0 + J alpha with the columns of J the edges from its
// first vertex; the basis is the monomials of alpha.
struct ElementFrame {
  int D = 0;
  std::array<double, kMaxSpacetime> v0{};
  std::array<std::array<double, kMaxSpacetime>, kMaxSpacetime> inverse{};  // d alpha_i / d X_r
  double h = 0.0;  // largest span over the space coordinates
  // The scaled coordinates of the rigid-body rotations: centred at the vertices' mean, divided
  // by the span.
  std::array<double, kMaxSpacetime> centroid{};
  std::array<double, kMaxSpacetime> span{};
};

// One row per rigid-body mode, one column per displacement coefficient: the L2 projection of each
// vector basis function onto the modes over the element.
struct Projection {
  int modes = 0;
  std::array<std::array<double, kMaxSpace * kMaxDof>, 6> A{};
};

namespace {

ElementFrame frameOf(const Element& e, int D) {
  ElementFrame f;
  f.D = D;
  for (int k = 0; k < D; ++k) {
    double lo = e.x[0][static_cast<std::size_t>(k)], hi = lo;
    for (int a = 0; a < e.vertexCount; ++a) {
      const double c = e.x[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    double s = hi - lo;
    if (s < 10 * std::numeric_limits<double>::min()) s = 1.0;
    if (k < D - 1) f.h = std::max(f.h, s);
    f.v0[static_cast<std::size_t>(k)] = e.x[0][static_cast<std::size_t>(k)];
    double sum = 0.0;
    for (int a = 0; a < e.vertexCount; ++a) sum += e.x[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
    f.centroid[static_cast<std::size_t>(k)] = sum / e.vertexCount;
    f.span[static_cast<std::size_t>(k)] = s;
  }
  // Invert J (D x D) by Gauss-Jordan with partial pivoting.
  double a[kMaxSpacetime][2 * kMaxSpacetime];
  for (int r = 0; r < D; ++r)
    for (int c = 0; c < D; ++c) {
      a[r][c] = e.x[static_cast<std::size_t>(c + 1)][static_cast<std::size_t>(r)] - e.x[0][static_cast<std::size_t>(r)];
      a[r][D + c] = r == c ? 1.0 : 0.0;
    }
  for (int i = 0; i < D; ++i) {
    int piv = i;
    for (int r = i + 1; r < D; ++r)
      if (std::fabs(a[r][i]) > std::fabs(a[piv][i])) piv = r;
    if (a[piv][i] == 0.0) throw std::runtime_error("plain tent: a degenerate element");
    for (int c = 0; c < 2 * D; ++c) std::swap(a[i][c], a[piv][c]);
    const double inv = 1.0 / a[i][i];
    for (int c = 0; c < 2 * D; ++c) a[i][c] *= inv;
    for (int r = 0; r < D; ++r) {
      if (r == i || a[r][i] == 0.0) continue;
      const double f2 = a[r][i];
      for (int c = 0; c < 2 * D; ++c) a[r][c] -= f2 * a[i][c];
    }
  }
  for (int r = 0; r < D; ++r)
    for (int c = 0; c < D; ++c) f.inverse[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = a[r][D + c];
  return f;
}

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Exponents of the monomials of one order in D coordinates, graded: degree 0, then degree 1, ...,
// each degree in descending lexicographic order of its exponents.
struct MonomialTable {
  int D = 0;
  int order = -1;
  int dof = 0;
  std::array<std::array<int, kMaxSpacetime>, kMaxDof> e{};
};

void appendDegree(MonomialTable& t, int degree, int k, std::array<int, kMaxSpacetime>& cur,
                  int left) {
  // D never exceeds kMaxSpacetime; the second test says so to the compiler's bounds check.
  if (k == t.D - 1 || k == kMaxSpacetime - 1) {
    cur[static_cast<std::size_t>(k)] = left;
    t.e[static_cast<std::size_t>(t.dof++)] = cur;
    return;
  }
  for (int a = left; a >= 0; --a) {
    cur[static_cast<std::size_t>(k)] = a;
    appendDegree(t, degree, k + 1, cur, left - a);
  }
}

// One table per (coordinates, order), built on first use.
const MonomialTable& monomials(int D, int order) {
  static std::array<std::array<MonomialTable, kMaxOrder + 1>, kMaxSpacetime + 1> tables{};
  if (D < 1 || D > kMaxSpacetime || order < 0 || order > kMaxOrder)
    throw std::runtime_error("plain tent: unsupported basis");
  MonomialTable& t = tables[static_cast<std::size_t>(D)][static_cast<std::size_t>(order)];
  if (t.order == order) return t;
  t.D = D;
  t.dof = 0;
  std::array<int, kMaxSpacetime> cur{};
  for (int degree = 0; degree <= order; ++degree) appendDegree(t, degree, 0, cur, degree);
  t.order = order;
  return t;
}

// What a point needs of an element's basis: values and first derivatives in the global
// coordinates (x, [y, [z,]] t), and second derivatives.
struct BasisAtPoint {
  int dof = 0;
  std::array<double, kMaxDof> v{};
  std::array<std::array<double, kMaxDof>, kMaxSpacetime> d{};
  std::array<std::array<std::array<double, kMaxDof>, kMaxSpacetime>, kMaxSpacetime> dd{};
};

}  // namespace

// Values and natural-coordinate derivatives of an element's monomials at one point.
struct NaturalValues {
  int dof = 0;
  std::array<double, kMaxDof> v{};
  std::array<std::array<double, kMaxDof>, kMaxSpacetime> da{};
  std::array<std::array<std::array<double, kMaxDof>, kMaxSpacetime>, kMaxSpacetime> dda{};
};

// The natural values at the points of one rule placed in an element: one per rule (as the run
// has met it), order, placement of the cell's vertices and derivative depth.
struct BasisTable {
  std::vector<NaturalValues> points;
};

namespace {

double ipow(double x, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= x;
  return r;
}

void naturalValues(int D, int order, const double* alpha, bool second, NaturalValues& n) {
  const MonomialTable& t = monomials(D, order);
  n.dof = t.dof;
  std::array<std::array<double, kMaxOrder + 1>, kMaxSpacetime> pw{};
  for (int k = 0; k < D; ++k)
    for (int m = 0; m <= order; ++m)
      pw[static_cast<std::size_t>(k)][static_cast<std::size_t>(m)] = ipow(alpha[k], m);
  for (int j = 0; j < t.dof; ++j) {
    const auto& e = t.e[static_cast<std::size_t>(j)];
    double v = 1.0;
    for (int k = 0; k < D; ++k) v *= pw[static_cast<std::size_t>(k)][static_cast<std::size_t>(e[static_cast<std::size_t>(k)])];
    n.v[static_cast<std::size_t>(j)] = v;
    for (int a = 0; a < D; ++a) {
      std::array<int, kMaxSpacetime> r = e;
      double p = 0.0;
      const double fa = r[static_cast<std::size_t>(a)];
      if (fa > 0) {
        --r[static_cast<std::size_t>(a)];
        p = fa;
        for (int k = 0; k < D; ++k) p *= pw[static_cast<std::size_t>(k)][static_cast<std::size_t>(r[static_cast<std::size_t>(k)])];
      }
      n.da[static_cast<std::size_t>(a)][static_cast<std::size_t>(j)] = p;
      for (int c = 0; second && c < D; ++c) {
        double q = 0.0;
        std::array<int, kMaxSpacetime> r2 = r;
        const double fc = r2[static_cast<std::size_t>(c)];
        if (fa > 0 && fc > 0) {
          --r2[static_cast<std::size_t>(c)];
          q = fa * fc;
          for (int k = 0; k < D; ++k) q *= pw[static_cast<std::size_t>(k)][static_cast<std::size_t>(r2[static_cast<std::size_t>(k)])];
        }
        n.dda[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] = q;
      }
    }
  }
}

// The natural values mapped to the element's global coordinates.
void toGlobal(const ElementFrame& f, const NaturalValues& n, bool second, BasisAtPoint& b) {
  const int D = f.D;
  const auto& G = f.inverse;
  b.dof = n.dof;
  b.v = n.v;
  for (int r = 0; r < D; ++r) {
    auto& d = b.d[static_cast<std::size_t>(r)];
    for (int j = 0; j < n.dof; ++j) d[static_cast<std::size_t>(j)] = 0.0;
    for (int a = 0; a < D; ++a) {
      const double g = G[static_cast<std::size_t>(a)][static_cast<std::size_t>(r)];
      if (g == 0.0) continue;
      const auto& da = n.da[static_cast<std::size_t>(a)];
      for (int j = 0; j < n.dof; ++j) d[static_cast<std::size_t>(j)] += g * da[static_cast<std::size_t>(j)];
    }
    for (int r2 = 0; second && r2 < D; ++r2) {
      auto& dd = b.dd[static_cast<std::size_t>(r)][static_cast<std::size_t>(r2)];
      for (int j = 0; j < n.dof; ++j) dd[static_cast<std::size_t>(j)] = 0.0;
      for (int a = 0; a < D; ++a)
        for (int c = 0; c < D; ++c) {
          const double g = G[static_cast<std::size_t>(a)][static_cast<std::size_t>(r)] *
                           G[static_cast<std::size_t>(c)][static_cast<std::size_t>(r2)];
          if (g == 0.0) continue;
          const auto& src = n.dda[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)];
          for (int j = 0; j < n.dof; ++j) dd[static_cast<std::size_t>(j)] += g * src[static_cast<std::size_t>(j)];
        }
    }
  }
}

void evaluateBasis(const ElementFrame& f, int order, const double* X, BasisAtPoint& b,
                   bool second) {
  const int D = f.D;
  double alpha[kMaxSpacetime];
  for (int i = 0; i < D; ++i) {
    double s = 0.0;
    for (int r = 0; r < D; ++r)
      s += f.inverse[static_cast<std::size_t>(i)][static_cast<std::size_t>(r)] * (X[r] - f.v0[static_cast<std::size_t>(r)]);
    alpha[i] = s;
  }
  NaturalValues n;
  naturalValues(D, order, alpha, second, n);
  toGlobal(f, n, second, b);
}

// Where the vertices of a cell sit among an element's: map[a] is the element vertex of cell vertex
// a; false when one is not a vertex of the element.
bool placeCell(const Cell& cell, const Element& e, int D, std::array<int, kMaxVertices>& map) {
  for (int a = 0; a < cell.vertexCount; ++a) {
    map[static_cast<std::size_t>(a)] = -1;
    for (int i = 0; i < e.vertexCount && map[static_cast<std::size_t>(a)] < 0; ++i) {
      bool same = true;
      for (int k = 0; k < D && same; ++k)
        same = cell.x[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)] == e.x[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      if (same) map[static_cast<std::size_t>(a)] = i;
    }
    if (map[static_cast<std::size_t>(a)] < 0) return false;
  }
  return true;
}

// The rigid-body modes at a point: the translations, then the rotations in the scaled
// coordinates (2-D: (-y, x); 3-D: also (0, -z, y) and (z, 0, -x)).
int rigidModes(const ElementFrame& f, int d, const double* X, double m[6][kMaxSpace]) {
  double s[kMaxSpace] = {};
  for (int k = 0; k < d; ++k)
    s[k] = (X[k] - f.centroid[static_cast<std::size_t>(k)]) / f.span[static_cast<std::size_t>(k)];
  const int n = d == 2 ? 3 : 6;
  for (int l = 0; l < n; ++l)
    for (int k = 0; k < d; ++k) m[l][k] = 0.0;
  for (int k = 0; k < d; ++k) m[k][k] = 1.0;
  m[d][0] = -s[1];
  m[d][1] = s[0];
  if (d == 3) {
    m[4][1] = -s[2];
    m[4][2] = s[1];
    m[5][0] = s[2];
    m[5][2] = -s[0];
  }
  return n;
}

// A rule exact to degree 2 s + 1 on an n-simplex (Grundmann and Moeller), in barycentric
// coordinates with weights summing to 1; one per dimension, built on first use.
struct SimplexRule {
  int vertexCount = 0;
  std::vector<double> barycentric;
  std::vector<double> weights;
};

void compositions(int parts, int total, std::vector<int>& cur, std::vector<std::vector<int>>& out) {
  if (static_cast<int>(cur.size()) == parts - 1) {
    cur.push_back(total);
    out.push_back(cur);
    cur.pop_back();
    return;
  }
  for (int a = total; a >= 0; --a) {
    cur.push_back(a);
    compositions(parts, total - a, cur, out);
    cur.pop_back();
  }
}

const SimplexRule& exactRule(int n) {
  static std::array<SimplexRule, kMaxVertices> rules{};
  SimplexRule& r = rules[static_cast<std::size_t>(n)];
  if (r.vertexCount == n + 1) return r;
  const int s = 2;  // degree 5: the products of modes and order-3 functions
  const int d = 2 * s + 1;
  double total = 0.0;
  for (int i = 0; i <= s; ++i) {
    double fact = 1.0, fact2 = 1.0;
    for (int k = 2; k <= i; ++k) fact *= k;
    for (int k = 2; k <= d + n - i; ++k) fact2 *= k;
    const double w = ((i % 2) ? -1.0 : 1.0) * std::pow(2.0, -2 * s) *
                     std::pow(static_cast<double>(d + n - 2 * i), d) / (fact * fact2);
    std::vector<std::vector<int>> betas;
    std::vector<int> cur;
    compositions(n + 1, s - i, cur, betas);
    for (const std::vector<int>& b : betas) {
      for (int k = 0; k <= n; ++k)
        r.barycentric.push_back((2.0 * b[static_cast<std::size_t>(k)] + 1.0) / (d + n - 2 * i));
      r.weights.push_back(w);
      total += w;
    }
  }
  for (double& w : r.weights) w /= total;
  r.vertexCount = n + 1;
  return r;
}

// Lamé constants and wave impedances of the material.
struct Elastic {
  double lambda = 0.0, mu = 0.0, rho = 1.0;
  double cd = 0.0, cs = 0.0;
  double q = 0.0;  // lambda / (lambda + 2 mu)
  double E = 1.0, nu = 0.3;
};

Elastic elasticOf(const Material& m) {
  Elastic e;
  e.E = m.E;
  e.nu = m.nu;
  e.rho = m.rho;
  e.lambda = m.E * m.nu / ((1 + m.nu) * (1 - 2 * m.nu));
  e.mu = m.E / (2 * (1 + m.nu));
  e.cd = std::sqrt((e.lambda + 2 * e.mu) / m.rho);
  e.cs = std::sqrt(e.mu / m.rho);
  e.q = e.lambda / (e.lambda + 2 * e.mu);
  return e;
}

using Mat = std::array<std::array<double, kMaxSpace>, kMaxSpace>;
using Vec = std::array<double, kMaxSpace>;

// The fields a weak-form term reads at a point.
struct Fields {
  Vec u{}, v{}, p{};
  Mat eps{}, sigma{};
};

void stressOf(const Elastic& m, int d, const Mat& eps, Mat& sigma) {
  double tr = 0.0;
  for (int i = 0; i < d; ++i) tr += eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)];
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j)
      sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          2 * m.mu * eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] +
          (i == j ? m.lambda * tr : 0.0);
}

// Strain of a stress (the inverse of stressOf).
void strainOf(const Elastic& m, int d, const Mat& sigma, Mat& eps) {
  double tr = 0.0;
  for (int i = 0; i < d; ++i) tr += sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)];
  // sigma = 2 mu eps + lambda tr(eps) I, tr(sigma) = (2 mu + d lambda) tr(eps).
  const double treps = tr / (2 * m.mu + d * m.lambda);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j)
      eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          (sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] -
           (i == j ? m.lambda * treps : 0.0)) /
          (2 * m.mu);
}

void fieldsOf(const Elastic& m, int d, const BasisAtPoint& b, const double* c, Fields& f) {
  const int D = d + 1;
  for (int i = 0; i < d; ++i) {
    double u = 0.0, v = 0.0;
    std::array<double, kMaxSpace> g{};
    const double* ci = c + i * b.dof;
    for (int j = 0; j < b.dof; ++j) {
      u += ci[j] * b.v[static_cast<std::size_t>(j)];
      v += ci[j] * b.d[static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(j)];
      for (int k = 0; k < d; ++k)
        g[static_cast<std::size_t>(k)] += ci[j] * b.d[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    }
    f.u[static_cast<std::size_t>(i)] = u;
    f.v[static_cast<std::size_t>(i)] = v;
    f.p[static_cast<std::size_t>(i)] = m.rho * v;
    for (int k = 0; k < d; ++k) f.eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = g[static_cast<std::size_t>(k)];
  }
  Mat grad = f.eps;
  for (int i = 0; i < d; ++i)
    for (int k = 0; k < d; ++k)
      f.eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
          0.5 * (grad[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] +
                 grad[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]);
  stressOf(m, d, f.eps, f.sigma);
}

// The fields of unit coefficient j of component c alone.
void unitFields(const Elastic& m, int d, const BasisAtPoint& b, int c, int j, Fields& f) {
  const int D = d + 1;
  f = Fields{};
  const double phi = b.v[static_cast<std::size_t>(j)];
  const double dt = b.d[static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(j)];
  f.u[static_cast<std::size_t>(c)] = phi;
  f.v[static_cast<std::size_t>(c)] = dt;
  f.p[static_cast<std::size_t>(c)] = m.rho * dt;
  for (int k = 0; k < d; ++k) {
    const double g = 0.5 * b.d[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    f.eps[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] += g;
    f.eps[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] += g;
  }
  stressOf(m, d, f.eps, f.sigma);
}

// The fields of the standing wave.
void exactFields(const StandingWave& w, const Elastic& m, const double* X, Fields& f) {
  const int d = w.dim;
  const double t = X[d];
  w.displacement(X, t, f.u.data());
  w.velocity(X, t, f.v.data());
  for (int i = 0; i < d; ++i) f.p[static_cast<std::size_t>(i)] = m.rho * f.v[static_cast<std::size_t>(i)];
  double eps[kMaxSpace][kMaxSpace];
  w.strain(X, t, eps);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) f.eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = eps[i][j];
  stressOf(m, d, f.eps, f.sigma);
}

// Measure of a k-simplex in D coordinates (Gram determinant) and, for a facet of an element
// (k = D - 1), its unit normal pointing away from the element's vertex `away`.
double simplexMeasure(const Vertices& x, int vertexCount, int D) {
  const int k = vertexCount - 1;
  double g[kMaxSpacetime][kMaxSpacetime];
  double e[kMaxSpacetime][kMaxSpacetime];
  for (int a = 0; a < k; ++a)
    for (int c = 0; c < D; ++c)
      e[a][c] = x[static_cast<std::size_t>(a + 1)][static_cast<std::size_t>(c)] - x[0][static_cast<std::size_t>(c)];
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b) {
      double s = 0.0;
      for (int c = 0; c < D; ++c) s += e[a][c] * e[b][c];
      g[a][b] = s;
    }
  // Determinant by elimination.
  double det = 1.0;
  for (int i = 0; i < k; ++i) {
    int piv = i;
    for (int r = i + 1; r < k; ++r)
      if (std::fabs(g[r][i]) > std::fabs(g[piv][i])) piv = r;
    if (g[piv][i] == 0.0) return 0.0;
    if (piv != i) {
      for (int c = 0; c < k; ++c) std::swap(g[i][c], g[piv][c]);
      det = -det;
    }
    det *= g[i][i];
    for (int r = i + 1; r < k; ++r) {
      const double f = g[r][i] / g[i][i];
      for (int c = i; c < k; ++c) g[r][c] -= f * g[i][c];
    }
  }
  double fact = 1.0;
  for (int i = 2; i <= k; ++i) fact *= i;
  return std::sqrt(std::fabs(det)) / fact;
}

// Unit normal of a facet (D vertices in D coordinates) pointing away from point `inside`.
void facetNormal(const Vertices& x, int D, const double* inside, double* n) {
  // The normal is the null vector of the D - 1 edge vectors: cofactors of the edge matrix.
  double e[kMaxSpacetime][kMaxSpacetime];
  for (int a = 0; a < D - 1; ++a)
    for (int c = 0; c < D; ++c)
      e[a][c] = x[static_cast<std::size_t>(a + 1)][static_cast<std::size_t>(c)] - x[0][static_cast<std::size_t>(c)];
  for (int c = 0; c < D; ++c) {
    // Minor without column c.
    double m[kMaxSpacetime][kMaxSpacetime];
    for (int a = 0; a < D - 1; ++a) {
      int cc = 0;
      for (int k = 0; k < D; ++k)
        if (k != c) m[a][cc++] = e[a][k];
    }
    const int k = D - 1;
    double det = 1.0;
    for (int i = 0; i < k && det != 0.0; ++i) {
      int piv = i;
      for (int r = i + 1; r < k; ++r)
        if (std::fabs(m[r][i]) > std::fabs(m[piv][i])) piv = r;
      if (m[piv][i] == 0.0) {
        det = 0.0;
        break;
      }
      if (piv != i) {
        for (int cc = 0; cc < k; ++cc) std::swap(m[i][cc], m[piv][cc]);
        det = -det;
      }
      det *= m[i][i];
      for (int r = i + 1; r < k; ++r) {
        const double f = m[r][i] / m[i][i];
        for (int cc = i; cc < k; ++cc) m[r][cc] -= f * m[i][cc];
      }
    }
    n[c] = ((c % 2) == 0 ? 1.0 : -1.0) * det;
  }
  double len = 0.0, side = 0.0;
  for (int c = 0; c < D; ++c) {
    len += n[c] * n[c];
    side += n[c] * (x[0][static_cast<std::size_t>(c)] - inside[c]);
  }
  len = std::sqrt(len);
  const double s = (side < 0.0 ? -1.0 : 1.0) / len;
  for (int c = 0; c < D; ++c) n[c] *= s;
}

void centroidOf(const Element& e, int D, double* c) {
  for (int k = 0; k < D; ++k) {
    double s = 0.0;
    for (int a = 0; a < e.vertexCount; ++a) s += e.x[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
    c[k] = s / e.vertexCount;
  }
}

double simplexMeasure(const Vertices& x, int vertexCount, int D);

// The rigid-body projection of the element's functions: the modes' Gram matrix with massRule, their
// products with the functions with fieldRule (rules of the element's simplex, as the run takes
// them; the exact rule where the tent gives none).
void projectionOf(const Element& e, const ElementFrame& f, int d, const Rule* massRule,
                  const Rule* fieldRule, Projection& P) {
  const int D = d + 1;
  const double volume = simplexMeasure(e.x, e.vertexCount, D);
  double M[6][6] = {};
  const MonomialTable& t = monomials(D, e.order);
  const int n = d * t.dof;
  std::array<std::array<double, kMaxSpace * kMaxDof>, 6> b{};
  BasisAtPoint basis;
  double m[6][kMaxSpace];
  int nm = 0;
  const SimplexRule& exact = exactRule(D);
  for (int pass = 0; pass < 2; ++pass) {
    const Rule* given = pass == 0 ? massRule : fieldRule;
    const std::vector<double>& bary = given != nullptr ? given->barycentric : exact.barycentric;
    const std::vector<double>& weights = given != nullptr ? given->weights : exact.weights;
    for (std::size_t q = 0; q < weights.size(); ++q) {
      double X[kMaxSpacetime] = {};
      for (int a = 0; a <= D; ++a)
        for (int k = 0; k < D; ++k)
          X[k] += bary[q * static_cast<std::size_t>(D + 1) + static_cast<std::size_t>(a)] *
                  e.x[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
      const double w = weights[q] * volume;
      nm = rigidModes(f, d, X, m);
      if (pass == 0) {
        for (int l = 0; l < nm; ++l)
          for (int l2 = 0; l2 < nm; ++l2) {
            double s = 0.0;
            for (int k = 0; k < d; ++k) s += m[l][k] * m[l2][k];
            M[l][l2] += w * s;
          }
        continue;
      }
      evaluateBasis(f, e.order, X, basis, false);
      for (int l = 0; l < nm; ++l)
        for (int c = 0; c < d; ++c)
          for (int j = 0; j < t.dof; ++j)
            b[static_cast<std::size_t>(l)][static_cast<std::size_t>(c * t.dof + j)] +=
                w * m[l][c] * basis.v[static_cast<std::size_t>(j)];
    }
  }
  // A = M^-1 b by Gauss-Jordan.
  P.modes = nm;
  for (int i = 0; i < nm; ++i) {
    int piv = i;
    for (int r = i + 1; r < nm; ++r)
      if (std::fabs(M[r][i]) > std::fabs(M[piv][i])) piv = r;
    for (int c = 0; c < nm; ++c) std::swap(M[i][c], M[piv][c]);
    std::swap(b[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(piv)]);
    const double inv = 1.0 / M[i][i];
    for (int c = 0; c < nm; ++c) M[i][c] *= inv;
    for (int c = 0; c < n; ++c) b[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] *= inv;
    for (int r = 0; r < nm; ++r) {
      if (r == i || M[r][i] == 0.0) continue;
      const double g = M[r][i];
      for (int c = 0; c < nm; ++c) M[r][c] -= g * M[i][c];
      for (int c = 0; c < n; ++c) b[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] -= g * b[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)];
    }
  }
  P.A = b;
}

// The projected test functions at a point: value k of function i at out[i][k].
void projectedTests(const Projection& P, const ElementFrame& f, int d, int n, const double* X,
                    double out[kMaxSpace * kMaxDof][kMaxSpace]) {
  double m[6][kMaxSpace];
  rigidModes(f, d, X, m);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < d; ++k) {
      double s = 0.0;
      for (int l = 0; l < P.modes; ++l) s += P.A[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)] * m[l][k];
      out[i][k] = s;
    }
}

// Star values across a time-like facet by the elastic Riemann solution, with n the unit spatial
// normal from side 0 to side 1, both sides of one material: traction and velocity along the
// normal with the dilatational impedance, along the facet with the shear impedance; the stress
// along the facet of side 0 takes the normal stress change times lambda / (lambda + 2 mu).
void riemannStar(const Elastic& m, int d, const double* n, const Fields& a, const Fields& b,
                 Fields& star) {
  const double Zd = m.rho * m.cd, Zs = m.rho * m.cs;
  Vec ta{}, tb{};
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) {
      ta[static_cast<std::size_t>(i)] += a.sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * n[j];
      tb[static_cast<std::size_t>(i)] += b.sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * n[j];
    }
  double tan_, tbn = 0.0, van = 0.0, vbn = 0.0;
  tan_ = 0.0;
  for (int i = 0; i < d; ++i) {
    tan_ += ta[static_cast<std::size_t>(i)] * n[i];
    tbn += tb[static_cast<std::size_t>(i)] * n[i];
    van += a.v[static_cast<std::size_t>(i)] * n[i];
    vbn += b.v[static_cast<std::size_t>(i)] * n[i];
  }
  // Normal parts.
  const double x = 1.0 / (2 * Zd);
  const double tn = x * Zd * tan_ + x * Zd * tbn - x * Zd * Zd * van + x * Zd * Zd * vbn;
  const double vn = -x * tan_ + x * tbn + x * Zd * van + x * Zd * vbn;
  // Tangential parts.
  const double y = 1.0 / (2 * Zs);
  Vec tstar{}, vstar{};
  for (int i = 0; i < d; ++i) {
    const double tat = ta[static_cast<std::size_t>(i)] - tan_ * n[i];
    const double tbt = tb[static_cast<std::size_t>(i)] - tbn * n[i];
    const double vat = a.v[static_cast<std::size_t>(i)] - van * n[i];
    const double vbt = b.v[static_cast<std::size_t>(i)] - vbn * n[i];
    const double tt = y * Zs * tat + y * Zs * tbt - y * Zs * Zs * vat + y * Zs * Zs * vbt;
    const double vt = -y * tat + y * tbt + y * Zs * vat + y * Zs * vbt;
    tstar[static_cast<std::size_t>(i)] = tt + tn * n[i];
    vstar[static_cast<std::size_t>(i)] = vt + vn * n[i];
  }
  // The stress: side 0's, with the traction replaced and the facet-plane normal stresses moved.
  Vec dt{};
  for (int i = 0; i < d; ++i) dt[static_cast<std::size_t>(i)] = tstar[static_cast<std::size_t>(i)] - ta[static_cast<std::size_t>(i)];
  const double dtn = tn - tan_;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) {
      const double nn = n[i] * n[j];
      star.sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          a.sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] + dt[static_cast<std::size_t>(i)] * n[j] +
          n[i] * dt[static_cast<std::size_t>(j)] - dtn * nn + m.q * dtn * ((i == j ? 1.0 : 0.0) - nn);
    }
  star.v = vstar;
  for (int i = 0; i < d; ++i) star.p[static_cast<std::size_t>(i)] = m.rho * vstar[static_cast<std::size_t>(i)];
  strainOf(m, d, star.sigma, star.eps);
  star.u = a.u;
}

// Adds the residual of one weighted facet point of the element with basis b (rows at `first`)
// with jumps star - own, spacetime unit normal N (outward), weight W, displacement penalty k.
void addFacetResidual(const Elastic& m, int d, const BasisAtPoint& b, const Fields& own,
                      const Fields& star, const double* N, double W, double kE, bool timePart,
                      const double (*proj)[kMaxSpace], double* r) {
  const int D = d + 1;
  const double nt = N[D - 1];
  Vec dp{}, dv{}, du{};
  Mat ds{}, de{};
  for (int i = 0; i < d; ++i) {
    dp[static_cast<std::size_t>(i)] = star.p[static_cast<std::size_t>(i)] - own.p[static_cast<std::size_t>(i)];
    dv[static_cast<std::size_t>(i)] = star.v[static_cast<std::size_t>(i)] - own.v[static_cast<std::size_t>(i)];
    du[static_cast<std::size_t>(i)] = star.u[static_cast<std::size_t>(i)] - own.u[static_cast<std::size_t>(i)];
    for (int j = 0; j < d; ++j) {
      ds[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = star.sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] - own.sigma[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      de[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = star.eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] - own.eps[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
  }
  // The momentum flux jump -(ds) n_x + dp n_t, and the kinematic jump -(dv (x) n_x) + de n_t.
  Vec flux{};
  Mat kin{};
  for (int i = 0; i < d; ++i) {
    double s = timePart ? dp[static_cast<std::size_t>(i)] * nt : 0.0;
    for (int j = 0; j < d; ++j) s -= ds[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * N[j];
    flux[static_cast<std::size_t>(i)] = s;
    for (int j = 0; j < d; ++j)
      kin[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          -dv[static_cast<std::size_t>(i)] * N[j] + (timePart ? de[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * nt : 0.0);
  }
  double trk = 0.0;
  for (int i = 0; i < d; ++i) trk += kin[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)];
  for (int c = 0; c < d; ++c) {
    double* rc = r + c * b.dof;
    for (int j = 0; j < b.dof; ++j) {
      const double dtphi = b.d[static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(j)];
      double s = dtphi * flux[static_cast<std::size_t>(c)];
      // Test stress of phi e_c: lambda dphi/dx_c I + mu (e_c (x) grad phi + grad phi (x) e_c).
      double sk = m.lambda * b.d[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] * trk;
      for (int l = 0; l < d; ++l)
        sk += m.mu * b.d[static_cast<std::size_t>(l)][static_cast<std::size_t>(j)] *
              (kin[static_cast<std::size_t>(c)][static_cast<std::size_t>(l)] + kin[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)]);
      s += sk;
      if (timePart) {
        // The displacement jump weighted by the rigid-body part of the test displacement.
        double pu = 0.0;
        for (int k = 0; k < d; ++k) pu += proj[c * b.dof + j][k] * du[static_cast<std::size_t>(k)];
        s += kE * pu * nt;
      }
      rc[j] += W * s;
    }
  }
}

}  // namespace

void StandingWave::set(int spaceDim, const Material& m) {
  dim = spaceDim;
  const Elastic e = elasticOf(m);
  alpha = kTwoPi * std::sqrt(static_cast<double>(spaceDim)) * e.cd;
}

void StandingWave::displacement(const double* x, double t, double* u) const {
  const double s = std::sin(alpha * t);
  const double S0 = std::sin(kTwoPi * x[0]), C0 = std::cos(kTwoPi * x[0]);
  const double S1 = std::sin(kTwoPi * x[1]), C1 = std::cos(kTwoPi * x[1]);
  if (dim == 2) {
    u[0] = S0 * S1 * s;
    u[1] = -C0 * C1 * s;
    return;
  }
  const double S2 = std::sin(kTwoPi * x[2]), C2 = std::cos(kTwoPi * x[2]);
  u[0] = S0 * S1 * S2 * s;
  u[1] = -C0 * C1 * S2 * s;
  u[2] = -C0 * S1 * C2 * s;
}

void StandingWave::velocity(const double* x, double t, double* v) const {
  displacement(x, 0.25 * kTwoPi / alpha, v);  // sin = 1
  const double c = alpha * std::cos(alpha * t);
  for (int i = 0; i < dim; ++i) v[i] *= c;
}

void StandingWave::strain(const double* x, double t, double eps[kMaxSpace][kMaxSpace]) const {
  const double s = std::sin(alpha * t), m = kTwoPi;
  const double S0 = std::sin(m * x[0]), C0 = std::cos(m * x[0]);
  const double S1 = std::sin(m * x[1]), C1 = std::cos(m * x[1]);
  double g[kMaxSpace][kMaxSpace] = {};
  if (dim == 2) {
    g[0][0] = m * C0 * S1;
    g[0][1] = m * S0 * C1;
    g[1][0] = m * S0 * C1;
    g[1][1] = m * C0 * S1;
  } else {
    const double S2 = std::sin(m * x[2]), C2 = std::cos(m * x[2]);
    g[0][0] = m * C0 * S1 * S2;
    g[0][1] = m * S0 * C1 * S2;
    g[0][2] = m * S0 * S1 * C2;
    g[1][0] = m * S0 * C1 * S2;
    g[1][1] = m * C0 * S1 * S2;
    g[1][2] = -m * C0 * C1 * C2;
    g[2][0] = m * S0 * S1 * C2;
    g[2][1] = -m * C0 * C1 * C2;
    g[2][2] = m * C0 * S1 * S2;
  }
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) eps[i][j] = 0.5 * (g[i][j] + g[j][i]) * s;
}

const BasisTable* Solver::basisTable(const Tent& tent, const Cell& cell, const Element& element,
                                     bool second) {
  const int D = tent.spaceDim + 1;
  std::array<int, kMaxVertices> map{};
  if (!placeCell(cell, element, D, map)) return nullptr;
  const int ruleId = ruleIds_[static_cast<std::size_t>(cell.rule)];
  std::uint64_t key = static_cast<std::uint64_t>(ruleId);
  key = key * 8 + static_cast<std::uint64_t>(element.order);
  key = key * 2 + (second ? 1u : 0u);
  for (int a = 0; a < kMaxVertices; ++a)
    key = key * 8 + static_cast<std::uint64_t>(a < cell.vertexCount ? map[static_cast<std::size_t>(a)] + 1 : 0);
  std::unique_ptr<BasisTable>& entry = tables_[key];
  if (entry) return entry.get();
  entry = std::make_unique<BasisTable>();
  const Rule& rule = knownRules_[static_cast<std::size_t>(ruleId)];
  const std::size_t nq = rule.weights.size();
  entry->points.resize(nq);
  for (std::size_t q = 0; q < nq; ++q) {
    // alpha_i is the barycentric coordinate of element vertex i (i >= 1).
    double alpha[kMaxSpacetime] = {};
    for (int a = 0; a < cell.vertexCount; ++a) {
      const int i = map[static_cast<std::size_t>(a)];
      if (i > 0) alpha[i - 1] += rule.barycentric[q * static_cast<std::size_t>(rule.vertexCount) + static_cast<std::size_t>(a)];
    }
    naturalValues(D, element.order, alpha, second, entry->points[q]);
  }
  return entry.get();
}

bool sameRule(const Rule& a, const Rule& b) {
  if (a.vertexCount != b.vertexCount || a.weights.size() != b.weights.size() ||
      a.barycentric.size() != b.barycentric.size())
    return false;
  for (std::size_t i = 0; i < a.barycentric.size(); ++i)
    if (std::fabs(a.barycentric[i] - b.barycentric[i]) >= 1e-13) return false;
  for (std::size_t i = 0; i < a.weights.size(); ++i)
    if (std::fabs(a.weights[i] - b.weights[i]) >= 1e-15) return false;
  return true;
}

void Solver::assemble(const Tent& tent, Result& out) {
  const int d = tent.spaceDim, D = d + 1;
  const Elastic m = elasticOf(tent.material);
  StandingWave wave;
  wave.set(d, tent.material);
  const int n = tent.unknowns;
  out.matrix.setZero(n, n);
  out.rhs.setZero(n);

  // The tent's rules among those met before.
  ruleIds_.assign(tent.rules.size(), -1);
  for (std::size_t r = 0; r < tent.rules.size(); ++r) {
    const Rule& rule = tent.rules[r];
    for (std::size_t k = 0; k < knownRules_.size() && ruleIds_[r] < 0; ++k) {
      if (sameRule(knownRules_[k], rule)) ruleIds_[r] = static_cast<int>(k);
    }
    if (ruleIds_[r] < 0) {
      knownRules_.push_back(rule);
      ruleIds_[r] = static_cast<int>(knownRules_.size()) - 1;
    }
  }

  const std::size_t ne = tent.elements.size();
  frames_.resize(ne);
  projections_.resize(ne);
  for (std::size_t i = 0; i < ne; ++i) {
    frames_[i] = frameOf(tent.elements[i], D);
    const auto rule = [&tent](int order) -> const Rule* {
      return order < static_cast<int>(tent.projectionRules.size()) &&
                     !tent.projectionRules[static_cast<std::size_t>(order)].weights.empty()
                 ? &tent.projectionRules[static_cast<std::size_t>(order)]
                 : nullptr;
    };
    projectionOf(tent.elements[i], frames_[i], d, rule(2), rule(tent.elements[i].order + 1),
                 projections_[i]);
  }
  belowFrames_.resize(tent.below.size());
  for (std::size_t i = 0; i < tent.below.size(); ++i) belowFrames_[i] = frameOf(tent.below[i], D);

  double proj0[kMaxSpace * kMaxDof][kMaxSpace];
  double proj1[kMaxSpace * kMaxDof][kMaxSpace];
  std::array<double, kMaxSpace * kMaxDof> r0{}, r1{};
  BasisAtPoint b0, b1, bb;
  Fields f0, f1, star, outside;
  const Fields none{};

  for (const Cell& cell : tent.cells) {
    if (cell.kind == CellKind::outflow) continue;
    const Element& e0 = tent.elements[static_cast<std::size_t>(cell.side0)];
    const ElementFrame& fr0 = frames_[static_cast<std::size_t>(cell.side0)];
    // An element of order 1 has no second derivatives: its interior terms vanish (no body force).
    if (cell.kind == CellKind::interior && e0.order < 2) continue;
    const Rule& rule = tent.rules[static_cast<std::size_t>(cell.rule)];
    const double measure = simplexMeasure(cell.x, cell.vertexCount, D);
    const int nq = static_cast<int>(rule.weights.size());
    double inside0[kMaxSpacetime];
    centroidOf(e0, D, inside0);
    double N[kMaxSpacetime] = {};
    if (cell.kind != CellKind::interior) facetNormal(cell.x, D, inside0, N);
    const bool vertical = std::fabs(N[D - 1]) < 1e-12;
    const double kE0 = tent.maxE / (fr0.h * fr0.h);
    const bool two = cell.kind == CellKind::interiorFacet;
    const Element* e1 = two ? &tent.elements[static_cast<std::size_t>(cell.side1)] : nullptr;
    const ElementFrame* fr1 = two ? &frames_[static_cast<std::size_t>(cell.side1)] : nullptr;
    const int dof0 = monomials(D, e0.order).dof, n0 = d * dof0;
    const int dof1 = two ? monomials(D, e1->order).dof : 0, n1 = d * dof1;
    const double kE1 = two ? tent.maxE / (fr1->h * fr1->h) : 0.0;
    // Spatial unit normal from side 0 to side 1, and side 1's spacetime normal.
    double nx[kMaxSpace] = {};
    double len = 0.0;
    for (int k = 0; k < d; ++k) len += N[k] * N[k];
    len = std::sqrt(len);
    for (int k = 0; k < d; ++k) nx[k] = len > 0 ? N[k] / len : 0.0;
    double N1[kMaxSpacetime];
    for (int k = 0; k < D; ++k) N1[k] = -N[k];
    const bool timePart = !vertical;
    const bool interior = cell.kind == CellKind::interior;
    const BasisTable* t0 = basisTable(tent, cell, e0, interior);
    const BasisTable* t1 = two ? basisTable(tent, cell, *e1, false) : nullptr;
    const Element* below =
        cell.kind == CellKind::inflow ? &tent.below[static_cast<std::size_t>(cell.side1)] : nullptr;
    const BasisTable* tb = below != nullptr ? basisTable(tent, cell, *below, false) : nullptr;

    for (int q = 0; q < nq; ++q) {
      double X[kMaxSpacetime] = {};
      for (int a = 0; a < rule.vertexCount; ++a) {
        const double l = rule.barycentric[static_cast<std::size_t>(q * rule.vertexCount + a)];
        for (int k = 0; k < D; ++k) X[k] += l * cell.x[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
      }
      const double W = rule.weights[static_cast<std::size_t>(q)] * measure;
      if (cell.kind == CellKind::interior) {
        if (t0 != nullptr) toGlobal(fr0, t0->points[static_cast<std::size_t>(q)], true, b0);
        else evaluateBasis(fr0, e0.order, X, b0, true);
        // Weighted by the test velocity: rho d_t v - div sigma, at the coefficients and per
        // unit coefficient (the column).
        double acc0[kMaxSpace] = {};
        for (int i = 0; i < d; ++i) {
          double s = 0.0;
          for (int j = 0; j < dof0; ++j) {
            const double* cl = e0.coefficients.data();
            s += m.rho * cl[i * dof0 + j] * b0.dd[static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(j)];
            for (int l = 0; l < d; ++l) {
              const double a = cl[l * dof0 + j];
              double dsig = (m.lambda + m.mu) * b0.dd[static_cast<std::size_t>(i)][static_cast<std::size_t>(l)][static_cast<std::size_t>(j)];
              if (l == i)
                for (int k = 0; k < d; ++k) dsig += m.mu * b0.dd[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
              s -= a * dsig;
            }
          }
          acc0[i] = s;
        }
        for (int i = 0; i < d; ++i)
          for (int j = 0; j < dof0; ++j)
            out.rhs[e0.first + i * dof0 + j] -=
                W * b0.d[static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(j)] * acc0[i];
        for (int cl = 0; cl < d; ++cl)
          for (int cj = 0; cj < dof0; ++cj) {
            double lap = 0.0;
            for (int k = 0; k < d; ++k) lap += b0.dd[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)][static_cast<std::size_t>(cj)];
            for (int i = 0; i < d; ++i) {
              double acc = -(m.lambda + m.mu) * b0.dd[static_cast<std::size_t>(i)][static_cast<std::size_t>(cl)][static_cast<std::size_t>(cj)];
              if (i == cl) acc += m.rho * b0.dd[static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(cj)] - m.mu * lap;
              if (acc == 0.0) continue;
              for (int j = 0; j < dof0; ++j)
                out.matrix(e0.first + i * dof0 + j, e0.first + cl * dof0 + cj) +=
                    W * b0.d[static_cast<std::size_t>(D - 1)][static_cast<std::size_t>(j)] * acc;
            }
          }
        continue;
      }
      if (t0 != nullptr) toGlobal(fr0, t0->points[static_cast<std::size_t>(q)], false, b0);
      else evaluateBasis(fr0, e0.order, X, b0, false);
      if (two) {
        if (t1 != nullptr) toGlobal(*fr1, t1->points[static_cast<std::size_t>(q)], false, b1);
        else evaluateBasis(*fr1, e1->order, X, b1, false);
      }
      if (timePart) {
        projectedTests(projections_[static_cast<std::size_t>(cell.side0)], fr0, d, n0, X, proj0);
        if (two) projectedTests(projections_[static_cast<std::size_t>(cell.side1)], *fr1, d, n1, X, proj1);
      }
      // The outside values: the element below, the initial data, or the ghost's velocity.
      if (cell.kind == CellKind::inflow) {
        const Element& eb = tent.below[static_cast<std::size_t>(cell.side1)];
        const ElementFrame& fb = belowFrames_[static_cast<std::size_t>(cell.side1)];
        if (tb != nullptr) toGlobal(fb, tb->points[static_cast<std::size_t>(q)], false, bb);
        else evaluateBasis(fb, eb.order, X, bb, false);
        fieldsOf(m, d, bb, eb.coefficients.data(), outside);
      } else if (cell.kind == CellKind::initial) {
        exactFields(wave, m, X, outside);
      } else if (cell.kind == CellKind::boundary) {
        outside = none;
        wave.velocity(X, X[d], outside.v.data());
      }
      // Column -1 is the residual at the coefficients with the data; the others are the unit
      // coefficients of side 0, then of side 1, without data.
      for (int col = -1; col < n0 + n1; ++col) {
        if (col < 0) {
          fieldsOf(m, d, b0, e0.coefficients.data(), f0);
          if (two) fieldsOf(m, d, b1, e1->coefficients.data(), f1);
        } else if (col < n0) {
          unitFields(m, d, b0, col / dof0, col % dof0, f0);
          if (two) f1 = none;
        } else {
          f0 = none;
          unitFields(m, d, b1, (col - n0) / dof1, (col - n0) % dof1, f1);
        }
        std::fill(r0.begin(), r0.begin() + n0, 0.0);
        if (two) std::fill(r1.begin(), r1.begin() + n1, 0.0);
        if (cell.kind == CellKind::inflow || cell.kind == CellKind::initial) {
          addFacetResidual(m, d, b0, f0, col < 0 ? outside : none, N, W, kE0, true, proj0,
                           r0.data());
        } else if (cell.kind == CellKind::boundary) {
          // The ghost: the inner stress with the prescribed velocity.
          Fields ghost = f0;
          ghost.v = col < 0 ? outside.v : none.v;
          riemannStar(m, d, nx, f0, ghost, star);
          star.u = f0.u;
          addFacetResidual(m, d, b0, f0, star, N, W, kE0, timePart, proj0, r0.data());
        } else {
          riemannStar(m, d, nx, f0, f1, star);
          // The displacement star: the side upwind in time.
          star.u = N[D - 1] >= 0.0 ? f0.u : f1.u;
          addFacetResidual(m, d, b0, f0, star, N, W, kE0, timePart, proj0, r0.data());
          addFacetResidual(m, d, b1, f1, star, N1, W, kE1, timePart, proj1, r1.data());
        }
        if (col < 0) {
          for (int i = 0; i < n0; ++i) out.rhs[e0.first + i] -= r0[static_cast<std::size_t>(i)];
          for (int i = 0; i < n1; ++i) out.rhs[e1->first + i] -= r1[static_cast<std::size_t>(i)];
          continue;
        }
        const int column = col < n0 ? e0.first + col : e1->first + col - n0;
        for (int i = 0; i < n0; ++i) out.matrix(e0.first + i, column) += r0[static_cast<std::size_t>(i)];
        for (int i = 0; i < n1; ++i) out.matrix(e1->first + i, column) += r1[static_cast<std::size_t>(i)];
      }
    }
  }
}

void Solver::errors(const Tent& tent, Result& out) {
  const int d = tent.spaceDim, D = d + 1;
  const Elastic m = elasticOf(tent.material);
  StandingWave wave;
  wave.set(d, tent.material);
  out.errorU = out.errorV = 0.0;
  BasisAtPoint b;
  Fields f;
  std::array<double, kMaxSpace * kMaxDof> c{};
  for (const Cell& cell : tent.errorCells) {
    const Element& e = tent.elements[static_cast<std::size_t>(cell.side0)];
    const ElementFrame fr = frameOf(e, D);
    const Rule& rule = tent.errorRules[static_cast<std::size_t>(cell.rule)];
    const double measure = simplexMeasure(cell.x, cell.vertexCount, D);
    const int n = d * monomials(D, e.order).dof;
    for (int i = 0; i < n; ++i)
      c[static_cast<std::size_t>(i)] = e.coefficients[static_cast<std::size_t>(i)] + out.solution[e.first + i];
    for (std::size_t q = 0; q < rule.weights.size(); ++q) {
      double X[kMaxSpacetime] = {};
      for (int a = 0; a < rule.vertexCount; ++a) {
        const double l = rule.barycentric[q * static_cast<std::size_t>(rule.vertexCount) + static_cast<std::size_t>(a)];
        for (int k = 0; k < D; ++k) X[k] += l * cell.x[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
      }
      evaluateBasis(fr, e.order, X, b, false);
      fieldsOf(m, d, b, c.data(), f);
      double u[kMaxSpace], v[kMaxSpace];
      wave.displacement(X, X[d], u);
      wave.velocity(X, X[d], v);
      double su = 0.0, sv = 0.0;
      for (int i = 0; i < d; ++i) {
        su += (u[i] - f.u[static_cast<std::size_t>(i)]) * (u[i] - f.u[static_cast<std::size_t>(i)]);
        sv += (v[i] - f.v[static_cast<std::size_t>(i)]) * (v[i] - f.v[static_cast<std::size_t>(i)]);
      }
      const double W = rule.weights[q] * measure;
      out.errorU += W * su;
      out.errorV += W * sv;
    }
  }
}

Solver::Solver() = default;
Solver::~Solver() = default;

void Solver::solve(const Tent& tent, Result& out) {
  assemble(tent, out);
  lu_.compute(out.matrix);
  out.solution = lu_.solve(out.rhs);
  if (!tent.errorCells.empty()) errors(tent, out);
}

}  // namespace plaintent
