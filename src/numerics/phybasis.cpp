#include "numerics/phybasis.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "numerics/phybasistransfers.h"

namespace qb {

namespace {

double gCubeHalfLength = kDefaultCubeHalfLength;

// Next dof tuple of e[0 .. dim] (sum fixed) in descending lexicographic order; c is the position
// that the stepping rule carries between calls (0 at the first tuple (p, 0, .., 0)).
inline void advanceDofTuple(int* e, int& c, int dim) {
  if (c < dim) {
    e[c] -= 1;
    e[c + 1] += 1;
    c += 1;
    return;
  }
  const int t = e[dim];
  e[dim] = 0;
  while (c > 0 && e[c - 1] == 0) --c;
  if (c == 0) return; // past the last tuple
  e[c - 1] -= 1;
  e[c] = t + 1;
}

template <class T> void resizeIfNeeded(blitz::Array<T, 1>& a, int n) {
  if (a.extent(0) != n) a.resize(n);
}

void sizePerDof(VectorArray& first, int dof, int dim) {
  resizeIfNeeded(first, dof);
  for (int k = 0; k < dof; ++k) resizeIfNeeded(first(k), dim);
}

void sizePerDof(VectorArray2& second, int dof, int dim) {
  resizeIfNeeded(second, dof);
  for (int k = 0; k < dof; ++k) {
    resizeIfNeeded(second(k), dim);
    for (int a = 0; a < dim; ++a) resizeIfNeeded(second(k)(a), dim);
  }
}

// The L2-hierarchic transform of dimension d, checked to cover n functions.
const DenseMatrix& l2Transform(int d, int n) {
  QB_CHECK(basisTransfer != nullptr && d >= 0 &&
               d < static_cast<int>(basisTransfer->l2HierarchicTransform.size()),
           "L2HIERARCHIC basis evaluated before its basis transfer is set up\n");
  basisTransfer->checkL2HierarchicBuilt(d);
  const DenseMatrix& m = basisTransfer->l2HierarchicTransform[d];
  QB_CHECK(m.extent(0) >= n && m.extent(1) >= n,
           "L2HIERARCHIC basis order exceeds its basis transfer\n");
  return m;
}

} // namespace

void setCubeHalfLength(double halfLength) { gCubeHalfLength = halfLength; }
double getCubeHalfLength() { return gCubeHalfLength; }
void resetCubeHalfLength() { gCubeHalfLength = kDefaultCubeHalfLength; }

namespace {
// Per process: the first run set-up of a process sets the length scale and later scripts keep it.
const StateResetRegistrar kCubeHalfLengthReset("cube half length", StateScope::PerProcess,
                                               &resetCubeHalfLength);
} // namespace

bool isHierarchicalBasisType(BasisType type) {
  return type != NATURALPOLY && type != MULTILAYEREXT;
}

PhyBasis::PhyBasis()
    : m_basetype(NATURALPOLY), dof(1), p(0), dim(1), nlayerPt(2), children(),
      num_productBasis(0) {
  buildEvaluationTable();
}

PhyBasis::PhyBasis(int dimIn, BasisType type, int order, int layers, int numProductBasis)
    : PhyBasis() {
  children.clear();
  set(dimIn, type, order, layers, numProductBasis);
}

void PhyBasis::set(int dimIn, BasisType type, int order, int layers, int numProductBasis) {
  num_productBasis = numProductBasis;
  m_basetype = type;
  if (numProductBasis > 1) {
    dim = 0;
    children.assign(numProductBasis, PhyBasis());
    for (PhyBasis& child : children) {
      child.set(dimIn, type, order, layers, 0);
      dim += child.dim;
    }
    nlayerPt = children[0].nlayerPt;
  } else {
    dim = dimIn;
    num_productBasis = 0;
    nlayerPt = layers + 1;
    children.clear();
  }
  setOrder(order);
}

int PhyBasis::setOrder(int order) {
  if (num_productBasis >= 2) {
    dof = 1;
    for (PhyBasis& child : children) {
      child.setOrder(order);
      dof *= child.dof;
    }
    p = order;
    buildEvaluationTable();
    return p;
  }
  p = order;
  if (m_basetype == MULTILAYEREXT) {
    if (order == 0) {
      dof = nlayerPt - 1;
    } else {
      dof = order * nlayerPt;
      if (dim != 1) QB_FATAL("for m_basetype == MULTILAYEREXT dimension should be 1\n");
    }
    buildEvaluationTable();
    return p;
  }
  dof = order < 0 ? -1 : binomial(order + dim, dim);
  buildEvaluationTable();
  return p;
}

namespace {

// The degree-by-degree steps of the monomial types (see BasisEvaluationTable).
void buildMonomialSteps(BasisEvaluationTable& t) {
  const int nv = t.factors;
  if (nv == 0) return;
  // Four entries per factor and degree: one allocation for the whole list.
  t.steps.reserve(t.steps.size() +
                  4 * static_cast<std::size_t>(nv) * static_cast<std::size_t>(std::max(t.p, 0)));
  for (int u = 1; u <= t.p; ++u) {
    const int previous = binomial(u - 1 + nv - 1, nv - 1); // functions of degree u - 1
    const int source = binomial(u - 2 + nv, nv);           // where they start
    int destination = binomial(u - 1 + nv, nv);
    for (int f = 0; f < nv; ++f) {
      const int len = binomial(u - 1 + nv - 1 - f, nv - 1 - f);
      t.steps.insert(t.steps.end(), {f, source + previous - len, destination, len});
      destination += len;
    }
  }
}

// The table of a plain basis of the given type, order and dimension (empty where there is none).
void fillEvaluationTable(BasisEvaluationTable& t, BasisType type, int p, int dim, bool plain) {
  t.type = type;
  t.p = p;
  t.dim = dim;
  t.plain = plain;
  t.offsets.clear();
  t.steps.clear();
  t.recurrence.clear();
  t.dof = 0;
  t.factors = 0;
  if (!plain || type == MULTILAYEREXT || p < 0 || dim < 0) return;
  const bool natural = type == NATURALPOLY;
  const int nf = natural ? dim + 1 : dim;
  const int first = natural ? 0 : 1; // tuple entry of factor 0
  const int n = p + 1;
  t.factors = nf;
  t.dof = binomial(p + dim, dim);
  t.offsets.resize(static_cast<std::size_t>(t.dof) * nf);
  // Kept from table to table: every element builds the tables of its bases.
  thread_local std::vector<int> e;
  e.assign(static_cast<std::size_t>(dim) + 1, 0);
  e[0] = p;
  int c = 0;
  for (int k = 0; k < t.dof; ++k) {
    for (int f = 0; f < nf; ++f) t.offsets[k * nf + f] = f * n + e[f + first];
    if (k + 1 < t.dof) advanceDofTuple(e.data(), c, dim);
  }
  if (type != CUBEORTHONORMAL && !natural) buildMonomialSteps(t);
  if (type == CUBEORTHONORMAL) {
    t.recurrence.assign(3 * n, 0.0);
    for (int k = 2; k <= p; ++k) {
      t.recurrence[3 * k] = std::sqrt(2.0 * k + 1.0) / k;
      t.recurrence[3 * k + 1] = std::sqrt(2.0 * k - 1.0);
      t.recurrence[3 * k + 2] = (k - 1.0) / std::sqrt(2.0 * k - 3.0);
    }
  }
}

// The tables of the kinds of bases met so far, one per (type, order, dimension, plain). Every
// element of every patch sets up and copies its bases: they share these instead of building and
// copying tables. The process owns the store (made on first use and never freed, so that no basis
// outlives its table, not even one of a static destroyed late); it only grows by the kinds that
// the runs meet, and a table never changes once in it. A deque keeps the tables where they are.
struct EvaluationTableStore {
  std::mutex lock;
  std::deque<BasisEvaluationTable> tables;
};

const BasisEvaluationTable& sharedEvaluationTable(BasisType type, int p, int dim, bool plain) {
  static EvaluationTableStore& store = *new EvaluationTableStore;
  const std::lock_guard<std::mutex> guard(store.lock);
  for (const BasisEvaluationTable& t : store.tables)
    if (t.type == type && t.p == p && t.dim == dim && t.plain == plain) return t;
  store.tables.emplace_back();
  fillEvaluationTable(store.tables.back(), type, p, dim, plain);
  return store.tables.back();
}

} // namespace

void PhyBasis::buildEvaluationTable() {
  // Most bases start as the default one: its table is looked up once per process.
  static const BasisEvaluationTable& defaultTable = sharedEvaluationTable(NATURALPOLY, 0, 1, true);
  const bool plain = num_productBasis <= 1;
  if (m_basetype == NATURALPOLY && p == 0 && dim == 1 && plain)
    m_table = &defaultTable;
  else
    m_table = &sharedEvaluationTable(m_basetype, p, dim, plain);
}

namespace {

// Scratch of one evaluation call: on the stack while small, else one heap block per call.
template <int N> class Workspace {
public:
  double* get(std::size_t n) {
    if (n <= static_cast<std::size_t>(N)) return local_;
    heap_.resize(n);
    return heap_.data();
  }

private:
  double local_[N];
  std::vector<double> heap_;
};

// Room for the factor tables of one point: (dim + 1)(p + 1) up to 160.
constexpr int kPlainWorkspace = 3 * 160 + 2 * 160;
// Room for the factor tables of a product of up to three one-dimensional factors.
constexpr int kProductWorkspace = 360;

// The coordinates of point q; D is their count when fixed, 0 when it is dimRuntime.
template <int D = 0>
inline void loadPoint(const BasisPointSet& points, int q, int dimRuntime, double* x) {
  const int dim = D > 0 ? D : dimRuntime;
  if (points.points) {
    const VECTOR& c = points.points[static_cast<std::ptrdiff_t>(q) * points.stride];
    for (int j = 0; j < dim; ++j) x[j] = c(j);
  } else {
    const double* c = points.coords + static_cast<std::ptrdiff_t>(q) * dim;
    for (int j = 0; j < dim; ++j) x[j] = c[j];
  }
}

// The constants of the Legendre factors on [-h, h], worked out once per call: phi_0 of the cube
// is the product of the P_0 factors, (2h)^(-dim/2): 1 on the run's cube (h = 0.5), and still of
// unit norm on any other cube.
struct LegendreScale {
  double h = 0.5, c0 = 1.0, d1 = 0.0;
  LegendreScale() = default;
  explicit LegendreScale(double halfLength)
      : h(halfLength), c0(1.0 / std::sqrt(2.0 * halfLength)),
        d1(std::sqrt(3.0) / (halfLength * std::sqrt(2.0 * halfLength))) {}
};

// The per-point helpers below belong inside the point loop: a call per point costs more than
// their work at the usual orders.
#if defined(__GNUC__)
#define QB_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define QB_ALWAYS_INLINE inline
#endif

// The factor tables of one point: g[f n + e] (n = p + 1) is factor f of variable xf[f] to the
// power e (or the Legendre polynomial of degree e), g1 and g2 its first (m >= 1) and second
// (m >= 2) derivatives. Powers come by repeated multiplication. The factors advance together,
// degree by degree, so that their independent recurrences overlap. NF is the factor count when
// fixed, 0 when nf is only known at run time.
template <int NF>
QB_ALWAYS_INLINE void fillPowerFactors(const double* xf, int nfRuntime, int p, int m, double* g,
                                       double* g1, double* g2) {
  const int nf = NF > 0 ? NF : nfRuntime;
  const int n = p + 1;
  if constexpr (NF > 0) {
    // The running powers stay in registers rather than going through the table.
    double x[NF], v[NF];
    for (int f = 0; f < NF; ++f) {
      x[f] = xf[f];
      v[f] = 1.0;
      g[f * n] = 1.0;
    }
    for (int e = 1; e <= p; ++e)
      for (int f = 0; f < NF; ++f) {
        v[f] *= x[f];
        g[f * n + e] = v[f];
      }
  } else {
    for (int f = 0; f < nf; ++f) {
      const double x = xf[f];
      double v = 1.0;
      g[f * n] = 1.0;
      for (int e = 1; e <= p; ++e) g[f * n + e] = v *= x;
    }
  }
  if (m < 1) return;
  for (int f = 0; f < nf; ++f) {
    g1[f * n] = 0.0;
    for (int e = 1; e <= p; ++e) g1[f * n + e] = e * g[f * n + e - 1];
  }
  if (m < 2) return;
  for (int f = 0; f < nf; ++f)
    for (int e = 0; e <= p; ++e) g2[f * n + e] = e < 2 ? 0.0 : e * (e - 1) * g[f * n + e - 2];
}

// Orthonormal Legendre polynomials on [-h, h] by their three-term recurrence (coefficients rec),
// as fillPowerFactors lays them out.
template <int NF>
QB_ALWAYS_INLINE void fillLegendreFactors(const double* rec, const LegendreScale& L,
                                          const double* xf, int nfRuntime, int p, int m,
                                          double* g, double* g1, double* g2, double* sRuntime) {
  const int nf = NF > 0 ? NF : nfRuntime;
  const int n = p + 1;
  const double h = L.h;
  double sLocal[NF > 0 ? NF : 1];
  double* s = NF > 0 ? sLocal : sRuntime; // the scaled coordinates x / h
  for (int f = 0; f < nf; ++f) {
    s[f] = xf[f] / h;
    g[f * n] = L.c0;
    if (p >= 1) g[f * n + 1] = std::sqrt(3.0) * s[f] * L.c0;
  }
  if constexpr (NF > 0) {
    // The last two degrees stay in registers rather than going through the table.
    double v1[NF], v2[NF];
    for (int f = 0; f < NF; ++f) {
      v2[f] = g[f * n];
      v1[f] = p >= 1 ? g[f * n + 1] : 0.0;
    }
    for (int k = 2; k <= p; ++k) {
      const double a = rec[3 * k], b = rec[3 * k + 1], c = rec[3 * k + 2];
      for (int f = 0; f < NF; ++f) {
        const double v = a * (b * s[f] * v1[f] - c * v2[f]);
        g[f * n + k] = v;
        v2[f] = v1[f];
        v1[f] = v;
      }
    }
  } else {
    for (int k = 2; k <= p; ++k) {
      const double a = rec[3 * k], b = rec[3 * k + 1], c = rec[3 * k + 2];
      for (int f = 0; f < nf; ++f) {
        double* v = g + f * n;
        v[k] = a * (b * s[f] * v[k - 1] - c * v[k - 2]);
      }
    }
  }
  if (m < 1) return;
  for (int f = 0; f < nf; ++f) {
    g1[f * n] = 0.0;
    if (p >= 1) g1[f * n + 1] = L.d1;
  }
  for (int k = 2; k <= p; ++k) {
    const double a = rec[3 * k], b = rec[3 * k + 1], c = rec[3 * k + 2];
    for (int f = 0; f < nf; ++f) {
      const double* v = g + f * n;
      double* d1 = g1 + f * n;
      d1[k] = a * (b * (v[k - 1] / h + s[f] * d1[k - 1]) - c * d1[k - 2]);
    }
  }
  if (m < 2) return;
  for (int f = 0; f < nf; ++f) {
    g2[f * n] = 0.0;
    if (p >= 1) g2[f * n + 1] = 0.0;
  }
  for (int k = 2; k <= p; ++k) {
    const double a = rec[3 * k], b = rec[3 * k + 1], c = rec[3 * k + 2];
    for (int f = 0; f < nf; ++f) {
      const double* d1 = g1 + f * n;
      double* d2 = g2 + f * n;
      d2[k] = a * (b * (2.0 * d1[k - 1] / h + s[f] * d2[k - 1]) - c * d2[k - 2]);
    }
  }
}

// Product of the factor values f[0 .. nf) except those at i and l.
template <int NF> inline double productWithout(const double* f, int nf, int i, int l) {
  double v = 1.0;
  for (int q = 0; q < (NF > 0 ? NF : nf); ++q)
    if (q != i && q != l) v *= f[q];
  return v;
}

// One point: first and second derivatives of every function from the factor tables g, g1, g2
// (g[f (p + 1) + e]). NF is the factor count when fixed, 0 when it is only known at run time.
// Direction j is factor j + 1 for NATURALPOLY, whose factor 0, lambda_0, falls by 1 along every
// direction; otherwise it is factor j.
template <int NF, bool NATURAL>
void combineFactors(const BasisEvaluationTable& t, const double* g, const double* g1,
                    const double* g2, double* fkRuntime, double* first, double* second) {
  constexpr int shift = NATURAL ? 1 : 0;
  const int nf = NF > 0 ? NF : t.factors;
  const int dim = NF > 0 ? NF - shift : t.dim;
  const int dof = t.dof;
  const int* o = t.offsets.data();
  double fkLocal[NF > 0 ? NF : 1];
  double* fk = NF > 0 ? fkLocal : fkRuntime;
  for (int k = 0; k < dof; ++k, o += nf) {
    for (int f = 0; f < nf; ++f) fk[f] = g[o[f]];
    if (first) {
      double* fr = first + static_cast<std::ptrdiff_t>(k) * dim;
      for (int j = 0; j < dim; ++j) {
        const int i = j + shift;
        double v = g1[o[i]] * productWithout<NF>(fk, nf, i, i);
        if (NATURAL) v -= g1[o[0]] * productWithout<NF>(fk, nf, 0, 0);
        fr[j] = v;
      }
    }
    if (second) {
      double* sr = second + static_cast<std::ptrdiff_t>(k) * dim * dim;
      for (int a = 0; a < dim; ++a)
        for (int b = 0; b <= a; ++b) {
          const int ia = a + shift, ib = b + shift;
          double v = ia == ib ? g2[o[ia]] * productWithout<NF>(fk, nf, ia, ia)
                              : g1[o[ia]] * g1[o[ib]] * productWithout<NF>(fk, nf, ia, ib);
          if (NATURAL) {
            v -= g1[o[ia]] * g1[o[0]] * productWithout<NF>(fk, nf, ia, 0);
            v -= g1[o[0]] * g1[o[ib]] * productWithout<NF>(fk, nf, 0, ib);
            v += g2[o[0]] * productWithout<NF>(fk, nf, 0, 0);
          }
          sr[a * dim + b] = v;
          sr[b * dim + a] = v;
        }
    }
  }
}

// Values of every function at one point from the factor tables g (row r = g + r n): the exponent
// tuples (e_0 .. e_D) of total p in descending lexicographic order are nested loops over e_0 ..
// e_(D-1), the last exponent taking the rest. Factor 0 is lambda_0 for NATURALPOLY and the
// constant 1 otherwise, so that tuple entry L reads row L, or row L - 1. The product builds up
// factor by factor, ((F_0 F_1) F_2) .., each prefix once for all the functions that share it.
template <int D, bool NATURAL, int L = 0>
inline double* nestedValues(const double* g, int n, int rest, double c, double* out) {
  if constexpr (L == D) {
    *out = c * g[(NATURAL ? L : L - 1) * n + rest];
    return out + 1;
  } else {
#pragma GCC unroll 4
    for (int e = rest; e >= 0; --e) {
      // c is 1 up to the first factor: its value is taken as it is.
      double ce = c;
      if constexpr (NATURAL ? L == 0 : L == 1)
        ce = g[(NATURAL ? L : L - 1) * n + e];
      else if constexpr (L > 0)
        ce = c * g[(NATURAL ? L : L - 1) * n + e];
      out = nestedValues<D, NATURAL, L + 1>(g, n, rest - e, ce, out);
    }
    return out;
  }
}

// One point's values of a monomial type by its degree-by-degree steps; x holds the coordinates.
inline void monomialValuesAt(const BasisEvaluationTable& t, const double* x, double* out) {
  out[0] = 1.0;
  const int* s = t.steps.data();
  const int* end = s + t.steps.size();
  for (; s != end; s += 4) {
    const double c = x[s[0]];
    const double* src = out + s[1];
    double* dst = out + s[2];
    const int len = s[3];
    for (int i = 0; i < len; ++i) dst[i] = c * src[i];
  }
}

// A product of factors with its first (and, for M = 2, second) derivatives in D directions; h is
// kept for b <= a.
template <int D> struct Jet {
  double v;
  double d[D];
  double h[D][D];
};

// r = a times a factor of value gv, derivatives d1 and d2, that varies along direction DIR only
// (product rule). Without lambda_0 the directions past DIR have not been reached: they stay 0.
template <int D, bool NATURAL, int M, int DIR>
inline void jetTimes(Jet<D>& r, const Jet<D>& a, double gv, double d1, double d2) {
  r.v = a.v * gv;
#pragma GCC unroll 4
  for (int j = 0; j < D; ++j) {
    if (!NATURAL && j > DIR) {
      r.d[j] = 0.0;
      continue;
    }
    // Without lambda_0, a does not vary along DIR yet.
    if (!NATURAL && j == DIR)
      r.d[j] = a.v * d1;
    else
      r.d[j] = j == DIR ? a.d[j] * gv + a.v * d1 : a.d[j] * gv;
  }
  if constexpr (M >= 2)
#pragma GCC unroll 4
    for (int i = 0; i < D; ++i)
#pragma GCC unroll 4
      for (int j = 0; j <= i; ++j) {
        if (!NATURAL && i > DIR) {
          r.h[i][j] = 0.0;
          continue;
        }
        if (!NATURAL && i == DIR) { // a does not vary along DIR yet
          r.h[i][j] = j == DIR ? a.v * d2 : a.d[j] * d1;
          continue;
        }
        double t = a.h[i][j] * gv;
        if (i == DIR) t += a.d[j] * d1;
        if (j == DIR) t += a.d[i] * d1;
        if (i == DIR && j == DIR) t += a.v * d2;
        r.h[i][j] = t;
      }
}

struct JetOutput {
  double* first;
  double* second;
};

// First (and second) derivatives of every function at one point, in the loops of nestedValues:
// each prefix of the exponent tuple carries the derivatives of its product, and each factor adds
// its own by the product rule. lambda_0 falls by 1 along every direction.
template <int D, bool NATURAL, int M, int L = 0>
inline void nestedDerivatives(const double* g, const double* g1, const double* g2, int n,
                              int rest, const Jet<D>& a, JetOutput& out) {
  constexpr int row = NATURAL ? L : L - 1;
  if constexpr (L == D) {
    Jet<D> r;
    jetTimes<D, NATURAL, M, L - 1>(r, a, g[row * n + rest], g1[row * n + rest],
                                   g2[row * n + rest]);
    if (out.first) {
#pragma GCC unroll 4
      for (int j = 0; j < D; ++j) out.first[j] = r.d[j];
      out.first += D;
    }
    if constexpr (M >= 2) {
      if (out.second) {
#pragma GCC unroll 4
        for (int i = 0; i < D; ++i)
#pragma GCC unroll 4
          for (int j = 0; j <= i; ++j) out.second[i * D + j] = out.second[j * D + i] = r.h[i][j];
        out.second += D * D;
      }
    }
  } else {
#pragma GCC unroll 4
    for (int e = rest; e >= 0; --e) {
      Jet<D> r;
      if constexpr (L == 0) {
        // lambda_0^e, or the constant 1 in front of the monomial types.
        r.v = NATURAL ? g[e] : 1.0;
#pragma GCC unroll 4
        for (int j = 0; j < D; ++j) {
          r.d[j] = NATURAL ? -g1[e] : 0.0;
          if constexpr (M >= 2)
#pragma GCC unroll 4
            for (int i = 0; i < D; ++i) r.h[j][i] = NATURAL ? g2[e] : 0.0;
        }
      } else {
        jetTimes<D, NATURAL, M, L - 1>(r, a, g[row * n + e], g1[row * n + e], g2[row * n + e]);
      }
      nestedDerivatives<D, NATURAL, M, L + 1>(g, g1, g2, n, rest - e, r, out);
    }
  }
}

// Values by the exponent table, for any number of factors.
inline void tableValues(const BasisEvaluationTable& t, const double* g, double* out) {
  const int nf = t.factors;
  const int* o = t.offsets.data();
  for (int k = 0; k < t.dof; ++k, o += nf) {
    double v = 1.0;
    for (int f = 0; f < nf; ++f) v *= g[o[f]];
    out[k] = v;
  }
}

// row[i stride] <- sum_{j <= i} M(i, j) row[j stride], in place from the last entry down.
inline void lowerTriangularInPlace(const double* m, std::ptrdiff_t s0, std::ptrdiff_t s1, int n,
                                   double* row, int stride) {
  for (int i = n - 1; i >= 0; --i) {
    const double* mi = m + i * s0;
    double v = 0.0;
    for (int j = 0; j <= i; ++j) v += mi[j * s1] * row[j * stride];
    row[i * stride] = v;
  }
}

// The loops of one point run over a few functions at a time (one to five for the usual orders):
// vector code, with its set-up and remainder loops, costs more there than it saves.
#if defined(__GNUC__) && !defined(__clang__)
#define QB_SHORT_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define QB_SHORT_LOOPS
#endif

// Every point of the set, for fixed NF (factor count, 0 when only known at run time) and fixed
// order P (0 when only known at run time): with both fixed, the loops over the degrees unroll
// into the same operations, without their counters. POWER: a power type without L2 rows (the
// cube's and the rows' code is then left out).
template <int NF, bool NATURAL, int P = 0, bool POWER = false>
QB_SHORT_LOOPS void evaluatePlainPoints(const BasisEvaluationTable& t, const BasisPointSet& points,
                                        const DenseMatrix* l2, double* values, double* first,
                                        double* second) {
  const int p = P > 0 ? P : t.p;
  const int dim = t.dim, dof = t.dof, nf = t.factors, n = p + 1;
  const int m = second ? 2 : first ? 1 : 0;
  const bool cube = !POWER && t.type == CUBEORTHONORMAL;
  const LegendreScale scale = cube ? LegendreScale(gCubeHalfLength) : LegendreScale();
  Workspace<kPlainWorkspace> work;
  double* g = work.get(3 * static_cast<std::size_t>(nf) * n + 2 * nf);
  double* g1 = g + nf * n;
  double* g2 = g1 + nf * n;
  double* fk = g2 + nf * n;
  double* xf = fk + nf; // the factor variables: lambda_0 (NATURALPOLY), then the coordinates
  constexpr int shift = NATURAL ? 1 : 0;
  constexpr int D = NF > 0 ? NF - shift : 0; // the dimension when fixed
  const std::ptrdiff_t firstStride = static_cast<std::ptrdiff_t>(dof) * dim;
  const std::ptrdiff_t secondStride = firstStride * dim;
  for (int q = 0; q < points.count; ++q) {
    loadPoint<D>(points, q, dim, xf + shift);
    if (NATURAL) {
      double lambda0 = 1.0;
      for (int j = 0; j < dim; ++j) lambda0 -= xf[j + 1];
      xf[0] = lambda0;
    }
    if (cube)
      fillLegendreFactors<NF>(t.recurrence.data(), scale, xf, nf, p, m, g, g1, g2, fk);
    else if (NATURAL || m > 0)
      fillPowerFactors<NF>(xf, nf, p, m, g, g1, g2);
    double* vq = values ? values + static_cast<std::ptrdiff_t>(q) * dof : nullptr;
    double* fq = first ? first + q * firstStride : nullptr;
    double* sq = second ? second + q * secondStride : nullptr;
    if (vq) {
      if (!cube && !NATURAL)
        monomialValuesAt(t, xf, vq);
      else if constexpr (D >= 1)
        nestedValues<D, NATURAL>(g, n, p, 1.0, vq);
      else
        tableValues(t, g, vq);
    }
    if (m > 0) {
      if constexpr (D >= 1 && D <= 3) {
        JetOutput out{fq, sq};
        const Jet<(D >= 1 ? D : 1)> start{};
        if (m == 1)
          nestedDerivatives<D, NATURAL, 1>(g, g1, g2, n, p, start, out);
        else
          nestedDerivatives<D, NATURAL, 2>(g, g1, g2, n, p, start, out);
      } else {
        combineFactors<NF, NATURAL>(t, g, g1, g2, fk, fq, sq);
      }
    }
    if (!POWER && l2) {
      const double* mt = l2->data();
      const std::ptrdiff_t s0 = l2->stride(0), s1 = l2->stride(1);
      if (vq) lowerTriangularInPlace(mt, s0, s1, dof, vq, 1);
      if (fq)
        for (int j = 0; j < dim; ++j) lowerTriangularInPlace(mt, s0, s1, dof, fq + j, dim);
      if (sq)
        for (int ab = 0; ab < dim * dim; ++ab)
          lowerTriangularInPlace(mt, s0, s1, dof, sq + ab, dim * dim);
    }
  }
}

// The usual orders 1 and 2 get kernels of their own, the power types without rows one more.
template <int NF, bool NATURAL, int P>
void evaluatePlainPointsOfType(const BasisEvaluationTable& t, const BasisPointSet& points,
                               const DenseMatrix* l2, double* values, double* first,
                               double* second) {
  if (l2 == nullptr && t.type != CUBEORTHONORMAL)
    evaluatePlainPoints<NF, NATURAL, P, true>(t, points, l2, values, first, second);
  else
    evaluatePlainPoints<NF, NATURAL, P>(t, points, l2, values, first, second);
}

template <int NF, bool NATURAL>
void evaluatePlainPointsOfOrder(const BasisEvaluationTable& t, const BasisPointSet& points,
                                const DenseMatrix* l2, double* values, double* first,
                                double* second) {
  if (t.p == 1)
    evaluatePlainPointsOfType<NF, NATURAL, 1>(t, points, l2, values, first, second);
  else if (t.p == 2)
    evaluatePlainPointsOfType<NF, NATURAL, 2>(t, points, l2, values, first, second);
  else
    evaluatePlainPoints<NF, NATURAL>(t, points, l2, values, first, second);
}

} // namespace

void PhyBasis::evaluatePlainAt(const BasisPointSet& points, double* values, double* first,
                               double* second) const {
  if (m_basetype == MULTILAYEREXT)
    QB_FATAL("values of MULTILAYEREXT bases are not defined\n");
  QB_CHECK(p >= 0, "basis of negative order evaluated\n");
  if (points.points)
    for (int q = 0; q < points.count; ++q)
      QB_CHECK(points.points[static_cast<std::ptrdiff_t>(q) * points.stride].extent(0) >= dim,
               "Invalid coordinate size\n");
  // A basis whose fields were changed by hand since its last set-up gets a table of its own.
  // (Made only then: the calls of one point each would otherwise pay for an empty table.)
  std::optional<BasisEvaluationTable> own;
  const BasisEvaluationTable* t = m_table;
  if (t == nullptr || t->type != m_basetype || t->p != p || t->dim != dim) {
    fillEvaluationTable(own.emplace(), m_basetype, p, dim, true);
    t = &*own;
  }
  const DenseMatrix* l2 = m_basetype == L2HIERARCHIC ? &l2Transform(dim, t->dof) : nullptr;
  // Kernels unrolled over the factors of dimensions 1 to 3 (and 0 and 4 where they come cheap).
  if (m_basetype == NATURALPOLY) {
    switch (t->factors) {
    case 1: evaluatePlainPointsOfOrder<1, true>(*t, points, l2, values, first, second); break;
    case 2: evaluatePlainPointsOfOrder<2, true>(*t, points, l2, values, first, second); break;
    case 3: evaluatePlainPointsOfOrder<3, true>(*t, points, l2, values, first, second); break;
    case 4: evaluatePlainPointsOfOrder<4, true>(*t, points, l2, values, first, second); break;
    default: evaluatePlainPoints<0, true>(*t, points, l2, values, first, second); break;
    }
  } else {
    switch (t->factors) {
    case 1: evaluatePlainPointsOfOrder<1, false>(*t, points, l2, values, first, second); break;
    case 2: evaluatePlainPointsOfOrder<2, false>(*t, points, l2, values, first, second); break;
    case 3: evaluatePlainPointsOfOrder<3, false>(*t, points, l2, values, first, second); break;
    case 4: evaluatePlainPointsOfOrder<4, false>(*t, points, l2, values, first, second); break;
    default: evaluatePlainPoints<0, false>(*t, points, l2, values, first, second); break;
    }
  }
}

namespace {

// out[(k0 + n0 (k1 + n1 k2)) stride] = a0[k0] (a1[k1] a2[k2]), absent factors 1: the arithmetic
// of kroneckerProduct.
inline void kroneckerInto(const double* const* a, const int* n, int nf, double* out, int stride) {
  const int n1 = nf > 1 ? n[1] : 1, n2 = nf > 2 ? n[2] : 1;
  for (int k2 = 0; k2 < n2; ++k2) {
    const double f2 = nf > 2 ? a[2][k2] : 1.0;
    for (int k1 = 0; k1 < n1; ++k1) {
      const double f12 = (nf > 1 ? a[1][k1] : 1.0) * f2;
      double* o = out + static_cast<std::ptrdiff_t>(k1 + n1 * k2) * n[0] * stride;
      for (int k0 = 0; k0 < n[0]; ++k0) o[k0 * stride] = a[0][k0] * f12;
    }
  }
}

} // namespace

void PhyBasis::evaluateProductAt(const BasisPointSet& points, double* values, double* first,
                                 double* second) const {
  const int nf = num_productBasis;
  if (nf > 3) QB_FATAL("Need to implement the function for new dimensions\n");
  for (const PhyBasis& child : children)
    if (child.dim != 1) QB_FATAL("basis dimension must be 1\n");
  if (points.points)
    for (int q = 0; q < points.count; ++q)
      if (points.points[static_cast<std::ptrdiff_t>(q) * points.stride].extent(0) != nf)
        QB_FATAL("Invalid coordinate size\n");
  int n[3] = {1, 1, 1}, total = 0;
  for (int i = 0; i < nf; ++i) {
    n[i] = children[i].dof;
    total += n[i];
  }
  const int count = n[0] * n[1] * n[2];
  Workspace<kProductWorkspace> work;
  double* v = work.get(3 * static_cast<std::size_t>(total));
  double* cv[3] = {nullptr, nullptr, nullptr};
  double* cd[3] = {nullptr, nullptr, nullptr};
  double* cs[3] = {nullptr, nullptr, nullptr};
  for (int i = 0, at = 0; i < nf; at += n[i], ++i) {
    cv[i] = v + at;
    cd[i] = v + total + at;
    cs[i] = v + 2 * total + at;
  }
  double x[3];
  for (int q = 0; q < points.count; ++q) {
    loadPoint(points, q, nf, x);
    for (int i = 0; i < nf; ++i) {
      BasisPointSet one;
      one.coords = &x[i];
      one.count = 1;
      children[i].evaluatePlainAt(one, cv[i], first || second ? cd[i] : nullptr,
                                  second ? cs[i] : nullptr);
    }
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(q) * count;
    if (values) kroneckerInto(cv, n, nf, values + base, 1);
    if (first)
      for (int i = 0; i < nf; ++i) {
        const double* f[3] = {cv[0], cv[1], cv[2]};
        f[i] = cd[i];
        kroneckerInto(f, n, nf, first + base * nf + i, nf);
      }
    if (second)
      for (int a = 0; a < nf; ++a)
        for (int b = a; b < nf; ++b) {
          const double* f[3] = {cv[0], cv[1], cv[2]};
          if (a == b) {
            f[a] = cs[a];
          } else {
            f[a] = cd[a];
            f[b] = cd[b];
          }
          double* out = second + base * nf * nf;
          kroneckerInto(f, n, nf, out + a * nf + b, nf * nf);
          if (b != a) kroneckerInto(f, n, nf, out + b * nf + a, nf * nf);
        }
  }
}

void PhyBasis::evaluateAtPoints(const blitz::Array<VECTOR, 1>& points, double* values,
                                double* first, double* second) const {
  BasisPointSet set;
  set.count = points.extent(0);
  if (set.count == 0) return;
  set.points = &points(points.lbound(0));
  set.stride = points.stride(0);
  if (num_productBasis > 1)
    evaluateProductAt(set, values, first, second);
  else
    evaluatePlainAt(set, values, first, second);
}

namespace {

// Room for the tables of one point in the per-point calls.
constexpr int kPointWorkspace = 1024;

} // namespace

// Values and per-dof derivatives of a plain basis at one point through the batched kernel.
void PhyBasis::evaluatePlain(const VECTOR& crd, VECTOR* values, VectorArray* first,
                             VectorArray2* second) const {
  BasisPointSet set;
  set.points = &crd;
  set.count = 1;
  if (m_basetype == MULTILAYEREXT)
    QB_FATAL("values of MULTILAYEREXT bases are not defined\n");
  QB_CHECK(p >= 0, "basis of negative order evaluated\n");
  const bool tableUpToDate = m_table != nullptr && m_table->type == m_basetype &&
                             m_table->p == p && m_table->dim == dim;
  const int n = tableUpToDate ? m_table->dof : binomial(p + dim, dim);
  const bool direct =
      values && values->extent(0) == n && values->lbound(0) == 0 && values->stride(0) == 1;
  const std::size_t nv = values && !direct ? n : 0;
  const std::size_t nd1 = first ? static_cast<std::size_t>(n) * dim : 0;
  const std::size_t nd2 = second ? static_cast<std::size_t>(n) * dim * dim : 0;
  Workspace<kPointWorkspace> work;
  double* buffer = work.get(nv + nd1 + nd2);
  double* v = direct ? values->data() : values ? buffer : nullptr;
  double* d1 = first ? buffer + nv : nullptr;
  double* d2 = second ? buffer + nv + nd1 : nullptr;
  evaluatePlainAt(set, v, d1, d2);
  if (values && !direct) {
    resizeIfNeeded(*values, n);
    for (int k = 0; k < n; ++k) (*values)(k) = v[k];
  }
  if (first) {
    sizePerDof(*first, n, dim);
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < dim; ++j) (*first)(k)(j) = d1[k * dim + j];
  }
  if (second) {
    sizePerDof(*second, n, dim);
    for (int k = 0; k < n; ++k)
      for (int a = 0; a < dim; ++a)
        for (int b = 0; b < dim; ++b) (*second)(k)(a)(b) = d2[(k * dim + a) * dim + b];
  }
}

void PhyBasis::evaluatePlainPoint(const double* crd, double* values, double* first) const {
  if (num_productBasis > 1) QB_FATAL("a product basis has no plain evaluation at a point\n");
  BasisPointSet set;
  set.coords = crd;
  set.count = 1;
  evaluatePlainAt(set, values, first, nullptr);
}

void PhyBasis::computeValues(const VECTOR& crd, VECTOR& values) const {
  if (num_productBasis > 1) {
    VectorArray gradients;
    VectorArray2 hessians;
    evaluateProduct(crd, values, gradients, hessians, 0);
    return;
  }
  evaluatePlain(crd, &values, nullptr, nullptr);
}

void PhyBasis::computeFirstDerivatives(const VECTOR& crd, VectorArray& result) const {
  if (num_productBasis > 1) {
    VECTOR values;
    VectorArray2 hessians;
    evaluateProduct(crd, values, result, hessians, 1);
    return;
  }
  evaluatePlain(crd, nullptr, &result, nullptr);
}

void PhyBasis::computeSecondDerivatives(const VECTOR& crd, VectorArray2& result) const {
  if (num_productBasis > 1) {
    VECTOR values;
    VectorArray gradients;
    evaluateProduct(crd, values, gradients, result, 2);
    return;
  }
  evaluatePlain(crd, nullptr, nullptr, &result);
}

void PhyBasis::computeValuesAndDerivatives(const VECTOR& crd, VECTOR& values, VectorArray& first,
                                           VectorArray2& second, int m) const {
  if (num_productBasis > 1)
    QB_FATAL("For product basis this function basically shouldn't be called as the right way is "
             "calling the function below anyway. However, if needed call that function and change "
             "the indices ...\n");
  evaluatePlain(crd, &values, m >= 1 ? &first : nullptr, m >= 2 ? &second : nullptr);
}

void PhyBasis::evaluate(const VECTOR& crd, VECTOR& values, VectorArray& gradients,
                        VectorArray2& hessians, int m) const {
  if (num_productBasis > 1) {
    evaluateProduct(crd, values, gradients, hessians, m);
    return;
  }
  VectorArray first;
  VectorArray2 second;
  evaluatePlain(crd, &values, m >= 1 ? &first : nullptr, m >= 2 ? &second : nullptr);
  if (m >= 1) {
    resizeIfNeeded(gradients, dim);
    for (int j = 0; j < dim; ++j) {
      resizeIfNeeded(gradients(j), dof);
      for (int k = 0; k < dof; ++k) gradients(j)(k) = first(k)(j);
    }
  }
  if (m >= 2) {
    resizeIfNeeded(hessians, dim);
    for (int a = 0; a < dim; ++a) resizeIfNeeded(hessians(a), dim);
    for (int a = 0; a < dim; ++a)
      for (int b = 0; b <= a; ++b) {
        VECTOR& h = hessians(a)(b);
        resizeIfNeeded(h, dof);
        for (int k = 0; k < dof; ++k) h(k) = second(k)(a)(b);
        if (b != a) hessians(b)(a).reference(h);
      }
  }
}

void PhyBasis::evaluateProduct(const VECTOR& crd, VECTOR& values, VectorArray& gradients,
                               VectorArray2& hessians, int m) const {
  if (crd.extent(0) != num_productBasis) QB_FATAL("Invalid coordinate size\n");
  const int nf = num_productBasis;
  std::vector<VECTOR> v(nf), d(nf), s(nf);
  std::vector<int> lengths;
  getFactorDofs(lengths);
  VECTOR x(1);
  for (int i = 0; i < nf; ++i) {
    const PhyBasis& child = children[i];
    if (child.dim != 1) QB_FATAL("basis dimension must be 1\n");
    x(0) = crd(i);
    VectorArray first;
    VectorArray2 second;
    child.computeValuesAndDerivatives(x, v[i], first, second, m);
    if (m >= 1) {
      d[i].resize(child.dof);
      for (int k = 0; k < child.dof; ++k) d[i](k) = first(k)(0);
    }
    if (m >= 2) {
      s[i].resize(child.dof);
      for (int k = 0; k < child.dof; ++k) s[i](k) = second(k)(0)(0);
    }
  }
  std::vector<const VECTOR*> pv(nf), pd(nf), ps(nf);
  for (int i = 0; i < nf; ++i) {
    pv[i] = &v[i];
    pd[i] = &d[i];
    ps[i] = &s[i];
  }
  kroneckerProduct(values, pv, lengths);
  if (m >= 1) productGradients(gradients, pv, pd, lengths);
  if (m >= 2) productHessians(hessians, pv, pd, ps, lengths);
}

bool PhyBasis::getMonomialPowers(blitz::Array<blitz::Array<int, 1>, 1>& powers) const {
  if (num_productBasis > 1) QB_FATAL("Invalid call\n");
  QB_CHECK(dof >= 0, "basis of negative order has no exponent table\n");
  const bool coordinatesOnly = m_basetype == CARTPOLY || m_basetype == CUBEORTHONORMAL;
  const bool zeroFirst = m_basetype == MONOMIALHIER || m_basetype == L2HIERARCHIC;
  powers.resize(dof);
  std::vector<int> e(dim + 1, 0);
  e[0] = p;
  int c = 0;
  for (int k = 0; k < dof; ++k) {
    blitz::Array<int, 1>& row = powers(k);
    if (coordinatesOnly) {
      row.resize(dim);
      for (int j = 0; j < dim; ++j) row(j) = e[j + 1];
    } else {
      row.resize(dim + 1);
      for (int j = 0; j <= dim; ++j) row(j) = e[j];
      if (zeroFirst) row(0) = 0;
    }
    if (k + 1 < dof) advanceDofTuple(e.data(), c, dim);
  }
  return true;
}

int PhyBasis::getDofIndex(const blitz::Array<int, 1>& powers) const {
  if (num_productBasis > 1) QB_FATAL("Invalid call\n");
  std::vector<int> e(dim + 1, 0);
  if (m_basetype == NATURALPOLY) {
    QB_CHECK(powers.extent(0) >= dim + 1, "exponent tuple too short\n");
    for (int j = 0; j <= dim; ++j) e[j] = powers(j);
  } else {
    const int offset = (m_basetype == CARTPOLY || m_basetype == CUBEORTHONORMAL) ? 0 : 1;
    QB_CHECK(powers.extent(0) >= dim + offset, "exponent tuple too short\n");
    int sum = 0;
    for (int j = 1; j <= dim; ++j) {
      e[j] = powers(j - 1 + offset);
      sum += e[j];
    }
    e[0] = p - sum;
  }
  int index = 0;
  int remaining = p;
  for (int i = 0; i < dim; ++i) {
    for (int t = 0; t <= remaining - e[i] - 1; ++t) index += binomial(dim - 1 - i + t, t);
    remaining -= e[i];
  }
  return index;
}

void PhyBasis::getFactorDofs(std::vector<int>& factorDofs) const {
  factorDofs.clear();
  if (children.size() > 1)
    for (const PhyBasis& child : children) factorDofs.push_back(child.dof);
  else
    factorDofs.push_back(dof);
}

bool PhyBasis::operator!=(const PhyBasis& other) const {
  return !(m_basetype == other.m_basetype && p == other.p && dim == other.dim &&
           nlayerPt == other.nlayerPt && num_productBasis == other.num_productBasis);
}

std::ostream& operator<<(std::ostream& out, const PhyBasis& basis) {
  out << "base\t" << basis.m_basetype << "\tdim\t" << basis.dim << "\tp\t" << basis.p << "\tdof\t"
      << basis.dof << "\tnlayerPt\t" << basis.nlayerPt << "\nnum_productBasis\n"
      << basis.num_productBasis;
  for (const PhyBasis& child : basis.children) out << child;
  return out;
}

std::istream& operator>>(std::istream& in, PhyBasis& basis) {
  // Factors of a product are plain bases: text nested deeper than this is corrupt, and its counts
  // must not drive the recursion.
  constexpr int kMaxTextDepth = 16;
  static thread_local int depth = 0;
  struct DepthGuard {
    DepthGuard() { ++depth; }
    ~DepthGuard() { --depth; }
  } guard;
  if (depth > kMaxTextDepth)
    QB_FATAL("basis text nested deeper than " + std::to_string(kMaxTextDepth) + " levels\n");
  std::string label;
  in >> label >> basis.m_basetype >> label >> basis.dim >> label >> basis.p >> label >> basis.dof >>
      label >> basis.nlayerPt >> label >> basis.num_productBasis;
  if (!in) QB_FATAL("invalid file format for reading PhyBasis\n");
  QB_CHECK(basis.num_productBasis >= 0, "invalid num_productBasis in PhyBasis\n");
  // Children arrive one by one: a corrupt count ends at the first child that is not there.
  std::vector<PhyBasis> children;
  for (int i = 0; i < basis.num_productBasis; ++i) {
    children.emplace_back();
    in >> children.back();
  }
  basis.children = std::move(children);
  // The evaluation tables are sized by the type, dimension and order just read: these are checked
  // first, so a corrupt text can neither overflow the function count nor ask for gigabytes.
  constexpr int kMaxTextDimension = 4;
  constexpr int kMaxTextOrder = 1000;
  constexpr long long kMaxTextFunctions = 1000000;
  if (basis.num_productBasis <= 1 && basis.m_basetype != MULTILAYEREXT && basis.p >= 0 &&
      basis.dim >= 0) {
    long long functions = 1;  // binomial(p + dim, dim), one factor at a time
    for (int k = 1; k <= basis.dim && k <= kMaxTextDimension && functions <= kMaxTextFunctions; ++k)
      functions = functions * (static_cast<long long>(basis.p) + k) / k;
    if (basis.dim > kMaxTextDimension || basis.p > kMaxTextOrder || functions > kMaxTextFunctions)
      QB_FATAL("basis text of dimension " + std::to_string(basis.dim) + " and order " +
               std::to_string(basis.p) + " is beyond dimension " +
               std::to_string(kMaxTextDimension) + ", order " + std::to_string(kMaxTextOrder) +
               " or " + std::to_string(kMaxTextFunctions) + " functions\n");
  }
  basis.buildEvaluationTable();
  return in;
}

void kroneckerProduct(VECTOR& out, const std::vector<const VECTOR*>& factors,
                      const std::vector<int>& lengths) {
  const int nf = static_cast<int>(factors.size());
  if (nf > 3) QB_FATAL("Need to implement the function for new dimensions\n");
  QB_CHECK(nf >= 1, "kroneckerProduct needs at least one array\n");
  int n[3] = {1, 1, 1};
  for (int i = 0; i < nf; ++i) {
    n[i] = lengths.empty() ? factors[i]->extent(0) : lengths[i];
    QB_CHECK(n[i] <= factors[i]->extent(0), "kroneckerProduct length exceeds its array\n");
  }
  resizeIfNeeded(out, n[0] * n[1] * n[2]);
  const VECTOR& v0 = *factors[0];
  for (int k2 = 0; k2 < n[2]; ++k2) {
    const double f2 = nf > 2 ? (*factors[2])(k2) : 1.0;
    for (int k1 = 0; k1 < n[1]; ++k1) {
      const double f12 = (nf > 1 ? (*factors[1])(k1) : 1.0) * f2;
      double* o = out.data() + (k1 + n[1] * k2) * n[0];
      for (int k0 = 0; k0 < n[0]; ++k0) o[k0] = v0(k0) * f12;
    }
  }
}

void outerProduct(const VECTOR& A, const VECTOR& B, VECTOR& out, int a, int b) {
  if (a < 0) a = A.extent(0);
  if (b < 0) b = B.extent(0);
  QB_CHECK(a <= A.extent(0) && b <= B.extent(0), "outerProduct length exceeds its array\n");
  resizeIfNeeded(out, a * b);
  for (int j = 0; j < b; ++j)
    for (int k = 0; k < a; ++k) out(j * a + k) = B(j) * A(k);
}

void productGradients(VectorArray& out, const std::vector<const VECTOR*>& values,
                      const std::vector<const VECTOR*>& firsts, const std::vector<int>& lengths) {
  const int nf = static_cast<int>(values.size());
  resizeIfNeeded(out, nf);
  for (int i = 0; i < nf; ++i) {
    std::vector<const VECTOR*> f = values;
    f[i] = firsts[i];
    kroneckerProduct(out(i), f, lengths);
  }
}

void productHessians(VectorArray2& out, const std::vector<const VECTOR*>& values,
                     const std::vector<const VECTOR*>& firsts,
                     const std::vector<const VECTOR*>& seconds, const std::vector<int>& lengths) {
  const int nf = static_cast<int>(values.size());
  resizeIfNeeded(out, nf);
  for (int a = 0; a < nf; ++a) resizeIfNeeded(out(a), nf);
  for (int a = 0; a < nf; ++a)
    for (int b = a; b < nf; ++b) {
      std::vector<const VECTOR*> f = values;
      if (a == b) {
        f[a] = seconds[a];
      } else {
        f[a] = firsts[a];
        f[b] = firsts[b];
      }
      VECTOR& h = out(a)(b);
      kroneckerProduct(h, f, lengths);
      if (b != a) out(b)(a).reference(h);
    }
}

int twoFactorGradients(VectorArray& out, const VECTOR& A, const VECTOR& B, const VectorArray& dA,
                       const VectorArray& dB, int a, int b) {
  const int nA = dA.extent(0), nB = dB.extent(0);
  resizeIfNeeded(out, nA + nB);
  for (int i = 0; i < nA; ++i) outerProduct(dA(i), B, out(i), a, b);
  for (int i = 0; i < nB; ++i) outerProduct(A, dB(i), out(nA + i), a, b);
  return nA;
}

void twoFactorHessians(VectorArray2& out, const VECTOR& A, const VECTOR& B, const VectorArray& dA,
                       const VectorArray& dB, const VectorArray2& d2A, const VectorArray2& d2B,
                       int a, int b) {
  const int nA = dA.extent(0), nB = dB.extent(0), n = nA + nB;
  resizeIfNeeded(out, n);
  for (int i = 0; i < n; ++i) resizeIfNeeded(out(i), n);
  for (int i = 0; i < nA; ++i)
    for (int j = 0; j < nA; ++j) outerProduct(d2A(i)(j), B, out(i)(j), a, b);
  for (int i = 0; i < nB; ++i)
    for (int j = 0; j < nB; ++j) outerProduct(A, d2B(i)(j), out(nA + i)(nA + j), a, b);
  for (int i = 0; i < nA; ++i)
    for (int j = 0; j < nB; ++j) {
      VECTOR& h = out(i)(nA + j);
      outerProduct(dA(i), dB(j), h, a, b);
      out(nA + j)(i).reference(h);
    }
}

void applyL2HierarchicTransform(const VECTOR& input, VECTOR& output, int d) {
  const int n = input.extent(0);
  const DenseMatrix& m = l2Transform(d, n);
  resizeIfNeeded(output, n);
  for (int i = 0; i < n; ++i) {
    double v = 0.0;
    for (int j = 0; j <= i; ++j) v += m(i, j) * input(j);
    output(i) = v;
  }
}

int getDigitStrides(const std::vector<int>& sizes, std::vector<int>& strides, int n) {
  strides.resize(n + 1);
  strides[0] = 1;
  for (int i = 1; i <= n; ++i) strides[i] = (sizes[i - 1] + 1) * strides[i - 1];
  return strides[n];
}

void indexToDigits(int index, std::vector<int>& digits, const std::vector<int>& strides, int n) {
  digits.resize(n);
  for (int i = n - 1; i >= 0; --i) {
    digits[i] = index / strides[i];
    index -= digits[i] * strides[i];
  }
}

int BasisSizeTable::size(int dimension, int order) {
  if (dimension < 0 || order < 0) return 0;
  // C(order + dimension, dimension), multiplied up so that every partial product is exact; a
  // count beyond int (an order read from a damaged file) gives the largest int.
  long long count = 1;
  for (int i = 1; i <= dimension; ++i) {
    if (count > std::numeric_limits<int>::max() / (static_cast<long long>(order) + i))
      return std::numeric_limits<int>::max();
    count = count * (order + i) / i;
  }
  return count > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                 : static_cast<int>(count);
}

}  // namespace qb
