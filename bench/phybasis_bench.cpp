// Basis tables over every point of a quadrature rule: the batched evaluation (and, for
// information, the per-point calls) against hand-written loops over the same monomials and
// Legendre recurrences filling the same point-major tables. Figures per point-function follow the
// table.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "numerics/phybasis.h"
#include "numerics/phygauss.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// Upper bound on p for the hand-written helpers: their stack arrays have kMaxOrder + 1 slots, one
// per exponent from 0 to 8, so a larger p would write past them. The runs below use p = 4.
constexpr int kMaxOrder = 8;

struct Rule {
  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  int count = 0;
  // The count returned here bounds the loops over points and, times the number of basis functions,
  // sizes the tables.
  Rule(int dim, int order) { count = getQuadPts(dim, order, points, weights); }
};

// Legendre factors as CUBEORTHONORMAL uses them on [-h, h]: s = x / h, P_0 = 1 / sqrt(2h),
// P_k = a_k (b_k s P_{k-1} - c_k P_{k-2}); the coefficients are worked out once.
struct LegendreCoefficients {
  // Slots 0 and 1 of a, b and c stay unset, because the recurrence first reads them at k = 2;
  // degrees 0 and 1 come from c0 and c1.
  double c0, c1, a[kMaxOrder + 1], b[kMaxOrder + 1], c[kMaxOrder + 1];
  explicit LegendreCoefficients(double h) {
    // For h = 0.5 this gives c0 = 1 and c1 = 1.732; at k = 2, a = 1.118, b = 1.732 and c = 1, so
    // P_2 = 1.118 (3 s^2 - 1).
    c0 = 1.0 / std::sqrt(2.0 * h);
    c1 = std::sqrt(3.0) * c0;
    for (int k = 2; k <= kMaxOrder; ++k) {
      a[k] = std::sqrt(2.0 * k + 1.0) / k;
      b[k] = std::sqrt(2.0 * k - 1.0);
      c[k] = (k - 1.0) / std::sqrt(2.0 * k - 3.0);
    }
  }
};

inline void powersOf(double x, int p, double* v) {
  // The zeroth power is 1 even at x = 0, which keeps constant factors right at points on a
  // coordinate plane. v needs p + 1 slots.
  v[0] = 1.0;
  for (int e = 1; e <= p; ++e) v[e] = v[e - 1] * x;
}

inline void legendreOf(const LegendreCoefficients& L, double s, int p, double* v) {
  v[0] = L.c0;
  // The guard leaves v[1] untouched for p = 0, where a single entry is wanted. s must already be
  // divided by h.
  if (p >= 1) v[1] = L.c1 * s;
  for (int k = 2; k <= p; ++k) v[k] = L.a[k] * (L.b[k] * s * v[k - 1] - L.c[k] * v[k - 2]);
}

// The graded order of the three-dimensional functions: degree t, then x1 exponent a and x2
// exponent b descending.
inline double* productsOf3(const double* px, const double* py, const double* pz, int p,
                           double* out) {
  // Writes (p + 1)(p + 2)(p + 3) / 6 products, 35 for p = 4. For p = 1 the order is 1, x, y, z.
  // The tables are compared index by index, so this order must match that of the basis.
  for (int t = 0; t <= p; ++t)
    for (int a = t; a >= 0; --a)
      for (int b = t - a; b >= 0; --b) *out++ = px[a] * py[b] * pz[t - a - b];
  // The position after the last product lets the caller continue with the next point, which is
  // what makes the table point-major.
  return out;
}

void handMonomials3(const Rule& r, int p, double* out) {
  double px[kMaxOrder + 1], py[kMaxOrder + 1], pz[kMaxOrder + 1];
  for (int q = 0; q < r.count; ++q) {
    const VECTOR& c = r.points(q);
    powersOf(c(0), p, px);
    powersOf(c(1), p, py);
    powersOf(c(2), p, pz);
    out = productsOf3(px, py, pz, p, out);
  }
}

void handLegendre3(const Rule& r, const LegendreCoefficients& L, double h, int p, double* out) {
  double px[kMaxOrder + 1], py[kMaxOrder + 1], pz[kMaxOrder + 1];
  for (int q = 0; q < r.count; ++q) {
    const VECTOR& c = r.points(q);
    // The division by h maps [-h, h] to [-1, 1]; h has to be the value L was built with.
    legendreOf(L, c(0) / h, p, px);
    legendreOf(L, c(1) / h, p, py);
    legendreOf(L, c(2) / h, p, pz);
    out = productsOf3(px, py, pz, p, out);
  }
}

// Values and gradients ([point][function] values, [point][function][direction] gradients).
void handMonomialGradients3(const Rule& r, int p, double* values, double* grads) {
  double px[kMaxOrder + 1], py[kMaxOrder + 1], pz[kMaxOrder + 1];
  double dx[kMaxOrder + 1], dy[kMaxOrder + 1], dz[kMaxOrder + 1];
  for (int q = 0; q < r.count; ++q) {
    const VECTOR& c = r.points(q);
    powersOf(c(0), p, px);
    powersOf(c(1), p, py);
    powersOf(c(2), p, pz);
    // The derivative of a zeroth power is 0 and the loop below starts at 1, so these slots must be
    // set here.
    dx[0] = dy[0] = dz[0] = 0.0;
    // d(x^e)/dx = e x^(e-1), read from the powers already filled: at x = 2, e = 3 gives 3 * 4 =
    // 12.
    for (int e = 1; e <= p; ++e) {
      dx[e] = e * px[e - 1];
      dy[e] = e * py[e - 1];
      dz[e] = e * pz[e - 1];
    }
    for (int t = 0; t <= p; ++t)
      for (int a = t; a >= 0; --a)
        for (int b = t - a; b >= 0; --b) {
          const int e = t - a - b;
          *values++ = px[a] * py[b] * pz[e];
          // Each direction swaps one factor for its derivative and keeps the other two.
          grads[0] = dx[a] * (py[b] * pz[e]);
          grads[1] = dy[b] * (px[a] * pz[e]);
          grads[2] = dz[e] * (px[a] * py[b]);
          // Three doubles per function, so grads advances three times as fast as values.
          grads += 3;
        }
  }
}

// Two-dimensional NATURALPOLY: lambda_0^e0 x^e1 y^e2 with e0 + e1 + e2 = p, e0 then e1 descending.
void handNatural2(const Rule& r, int p, double* out) {
  double pl[kMaxOrder + 1], px[kMaxOrder + 1], py[kMaxOrder + 1];
  for (int q = 0; q < r.count; ++q) {
    const VECTOR& c = r.points(q);
    const double x = c(0), y = c(1);
    // 1 - x - y is the remaining barycentric coordinate of the triangle.
    powersOf(1.0 - x - y, p, pl);
    powersOf(x, p, px);
    powersOf(y, p, py);
    // Exponents always sum to p, giving (p + 1)(p + 2) / 2 functions, 15 for p = 4. For p = 1 the
    // order is lambda_0, x, y.
    for (int e0 = p; e0 >= 0; --e0)
      for (int e1 = p - e0; e1 >= 0; --e1) *out++ = pl[e0] * px[e1] * py[p - e0 - e1];
  }
}

bool sameTables(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  // The tolerance is absolute up to magnitude 1 and relative above: b = 50 allows 5e-12. Negating
  // <= rather than testing > makes a NaN on either side fail.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(std::abs(a[i] - b[i]) <= 1e-13 * std::max(1.0, std::abs(b[i])))) return false;
  return true;
}

struct PerFunction {
  std::string name;
  double ours, base;
};

} // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Basis tables over all points of a rule", opt);
  std::vector<PerFunction> perFunction;
  auto record = [&](const qbbench::PairResult& r, int points, int dof) {
    rep.add(r);
    // Both medians are divided by points times functions. In the gradient run n is still that
    // product, so its figure covers a value plus three derivatives.
    const double n = static_cast<double>(points) * dof;
    perFunction.push_back({r.name, r.ours.median / n, r.base.median / n});
  };

  // The order is read at run time on both sides, so that neither loop is unrolled for it.
  volatile int orderAtRunTime = 4;
  const int p = orderAtRunTime;
  // Order 8 is twice the degree p = 4, but it is a separate literal and does not follow a change
  // of p.
  const Rule rule3(3, 8), rule2(2, 8);

  { // 3-D monomials, values.
    const PhyBasis basis(3, MONOMIALHIER, p, 0, 0);
    // The two tables start from different fill values, so an entry that neither side writes fails
    // the comparison.
    std::vector<double> ours(rule3.count * basis.dof, -1.0), base(ours.size(), -2.0);
    auto r = qbbench::comparePair(
        "3-D monomials p4, values", opt,
        [&] {
          basis.evaluateAtPoints(rule3.points, ours.data());
          qbbench::keep(ours.data());
          qbbench::clobber();
        },
        [&] {
          handMonomials3(rule3, p, base.data());
          qbbench::keep(base.data());
          qbbench::clobber();
        });
    record(r, rule3.count, basis.dof);
    rep.check(sameTables(ours, base), "3-D monomial values");

    // The per-point calls into the same table, for information.
    std::vector<double> single(ours.size(), -1.0);
    // Constructed outside the timed closure; the copy from v into the table is inside it and
    // counts towards the per-point figure.
    VECTOR v(basis.dof);
    auto s = qbbench::comparePair(
        "3-D monomials p4, values, per-point calls", opt,
        [&] {
          double* out = single.data();
          for (int q = 0; q < rule3.count; ++q) {
            basis.computeValues(rule3.points(q), v);
            for (int k = 0; k < basis.dof; ++k) *out++ = v(k);
          }
          qbbench::keep(single.data());
          qbbench::clobber();
        },
        [&] {
          handMonomials3(rule3, p, base.data());
          qbbench::keep(base.data());
          qbbench::clobber();
        });
    record(s, rule3.count, basis.dof);
    rep.check(sameTables(single, base), "3-D monomial values, per-point calls");
  }

  { // 3-D Legendre products (CUBEORTHONORMAL), values.
    const PhyBasis basis(3, CUBEORTHONORMAL, p, 0, 0);
    const double h = getCubeHalfLength();
    // Built before timing, so the square roots are not charged to the hand-written side.
    const LegendreCoefficients L(h);
    std::vector<double> ours(rule3.count * basis.dof, -1.0), base(ours.size(), -2.0);
    auto r = qbbench::comparePair(
        "3-D Legendre products p4, values", opt,
        [&] {
          basis.evaluateAtPoints(rule3.points, ours.data());
          qbbench::keep(ours.data());
          qbbench::clobber();
        },
        [&] {
          handLegendre3(rule3, L, h, p, base.data());
          qbbench::keep(base.data());
          qbbench::clobber();
        });
    record(r, rule3.count, basis.dof);
    rep.check(sameTables(ours, base), "3-D Legendre values");
  }

  { // 3-D monomials, values and gradients.
    const PhyBasis basis(3, MONOMIALHIER, p, 0, 0);
    // n counts values; the gradient tables hold three directions for each of them.
    const std::size_t n = rule3.count * basis.dof;
    std::vector<double> ours(n, -1.0), oursGrad(3 * n, -1.0), base(n, -2.0), baseGrad(3 * n, -2.0);
    auto r = qbbench::comparePair(
        "3-D monomials p4, values and gradients", opt,
        [&] {
          basis.evaluateAtPoints(rule3.points, ours.data(), oursGrad.data());
          qbbench::keep(ours.data());
          qbbench::clobber();
        },
        [&] {
          handMonomialGradients3(rule3, p, base.data(), baseGrad.data());
          qbbench::keep(base.data());
          qbbench::clobber();
        });
    record(r, rule3.count, basis.dof);
    rep.check(sameTables(ours, base) && sameTables(oursGrad, baseGrad),
              "3-D monomial values and gradients");
  }

  { // 2-D NATURALPOLY, values.
    const PhyBasis basis(2, NATURALPOLY, p, 0, 0);
    std::vector<double> ours(rule2.count * basis.dof, -1.0), base(ours.size(), -2.0);
    auto r = qbbench::comparePair(
        "2-D natural p4, values", opt,
        [&] {
          basis.evaluateAtPoints(rule2.points, ours.data());
          qbbench::keep(ours.data());
          qbbench::clobber();
        },
        [&] {
          handNatural2(rule2, p, base.data());
          qbbench::keep(base.data());
          qbbench::clobber();
        });
    record(r, rule2.count, basis.dof);
    rep.check(sameTables(ours, base), "2-D natural values");
  }

  // A smoke run skips the printed figures but has still gone through all the checks above.
  if (!opt.smoke) {
    std::printf("ns per point-function (medians): ours, baseline\n");
    for (const PerFunction& f : perFunction)
      std::printf("%-44s %8.3f %8.3f\n", f.name.c_str(), f.ours, f.base);
    std::printf("rule points: 3-D %d, 2-D %d\n", rule3.count, rule2.count);
  }
  return rep.finish();
}
