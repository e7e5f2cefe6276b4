#include "numerics/phybasis.h"

#include <cmath>
#include <iostream>
#include <string>

#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "numerics/phybasistransfers.h"

namespace qb {

namespace {

double gCubeHalfLength = kDefaultCubeHalfLength;

// x^n with the power function, the square as a product; 0^0 = 1.
inline double power(double x, int n) { return n == 2 ? x * x : std::pow(x, n); }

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
// Per run: the cube is the one of the run's settings; the next script starts from the default.
const StateResetRegistrar kCubeHalfLengthReset("cube half length", StateScope::PerRun,
                                               &resetCubeHalfLength);
} // namespace

bool isHierarchicalBasisType(BasisType type) {
  return type != NATURALPOLY && type != MULTILAYEREXT;
}

PhyBasis::PhyBasis()
    : m_basetype(NATURALPOLY), dof(1), p(0), dim(1), nlayerPt(2), children(),
      num_productBasis(0) {}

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
    return p;
  }
  dof = order < 0 ? -1 : binomial(order + dim, dim);
  return p;
}

// Values and per-dof derivatives of a plain basis at one point. One pass over the dof tuples with
// one-dimensional factor tables built once per direction.
void PhyBasis::evaluatePlain(const VECTOR& crd, VECTOR* values, VectorArray* first,
                             VectorArray2* second) const {
  if (m_basetype == MULTILAYEREXT)
    QB_FATAL("values of MULTILAYEREXT bases are not defined\n");
  QB_CHECK(dof >= 0, "basis of negative order evaluated\n");
  QB_CHECK(crd.extent(0) >= dim, "Invalid coordinate size\n");
  const BasisType kind = m_basetype == L2HIERARCHIC ? MONOMIALHIER : m_basetype;
  const int n = p + 1;
  const int nv = dim + 1; // factor variables: 0 is lambda_0 (NATURALPOLY) or the constant 1
  // g[i * n + e]: value, g1 first and g2 second derivative of factor i to the power e.
  std::vector<double> g(nv * n, 1.0), g1(nv * n, 0.0), g2(nv * n, 0.0);
  if (kind == CUBEORTHONORMAL) {
    // phi_0 is the product of the P_0 factors, (2h)^(-dim/2): 1 on the run's cube (h = 0.5), and
    // still of unit norm on any other cube.
    const double h = gCubeHalfLength;
    const double c0 = 1.0 / std::sqrt(2.0 * h);
    for (int i = 1; i <= dim; ++i) {
      double* v = &g[i * n];
      double* d1 = &g1[i * n];
      double* d2 = &g2[i * n];
      const double s = crd(i - 1) / h;
      v[0] = c0;
      d1[0] = 0.0;
      d2[0] = 0.0;
      if (p >= 1) {
        v[1] = std::sqrt(3.0) * s * c0;
        d1[1] = std::sqrt(3.0) / (h * std::sqrt(2.0 * h));
        d2[1] = 0.0;
      }
      for (int k = 2; k <= p; ++k) {
        const double a = std::sqrt(2.0 * k + 1.0) / k;
        const double b = std::sqrt(2.0 * k - 1.0);
        const double c = (k - 1.0) / std::sqrt(2.0 * k - 3.0);
        v[k] = a * (b * s * v[k - 1] - c * v[k - 2]);
        d1[k] = a * (b * (v[k - 1] / h + s * d1[k - 1]) - c * d1[k - 2]);
        d2[k] = a * (b * (2.0 * d1[k - 1] / h + s * d2[k - 1]) - c * d2[k - 2]);
      }
    }
  } else {
    double lambda0 = 1.0;
    for (int j = 0; j < dim; ++j) lambda0 -= crd(j);
    for (int i = (kind == NATURALPOLY ? 0 : 1); i <= dim; ++i) {
      const double x = i == 0 ? lambda0 : crd(i - 1);
      for (int e = 0; e <= p; ++e) {
        g[i * n + e] = power(x, e);
        g1[i * n + e] = e < 1 ? 0.0 : e * power(x, e - 1);
        g2[i * n + e] = e < 2 ? 0.0 : e * (e - 1) * power(x, e - 2);
      }
    }
  }
  // dlambda_i/dx_j: +1 for i = j + 1, -1 for i = 0 (NATURALPOLY only).
  const bool natural = kind == NATURALPOLY;

  VECTOR* outValues = values;
  VectorArray* outFirst = first;
  VectorArray2* outSecond = second;
  VECTOR monoValues;
  VectorArray monoFirst;
  VectorArray2 monoSecond;
  if (m_basetype == L2HIERARCHIC) {
    if (values) outValues = &monoValues;
    if (first) outFirst = &monoFirst;
    if (second) outSecond = &monoSecond;
  }
  if (outValues) resizeIfNeeded(*outValues, dof);
  if (outFirst) sizePerDof(*outFirst, dof, dim);
  if (outSecond) sizePerDof(*outSecond, dof, dim);

  std::vector<int> e(nv, 0);
  e[0] = p;
  int c = 0;
  std::vector<double> f(nv);
  for (int k = 0; k < dof; ++k) {
    for (int i = 0; i < nv; ++i) f[i] = g[i * n + e[i]];
    if (outValues) {
      double v = 1.0;
      for (int i = 0; i < nv; ++i) v *= f[i];
      (*outValues)(k) = v;
    }
    // Product of all factors except i (and l).
    auto without = [&](int i, int l) {
      double v = 1.0;
      for (int q = 0; q < nv; ++q)
        if (q != i && q != l) v *= f[q];
      return v;
    };
    if (outFirst) {
      VECTOR& dk = (*outFirst)(k);
      for (int j = 0; j < dim; ++j) {
        double v = g1[(j + 1) * n + e[j + 1]] * without(j + 1, j + 1);
        if (natural) v -= g1[e[0]] * without(0, 0);
        dk(j) = v;
      }
    }
    if (outSecond) {
      VectorArray& sk = (*outSecond)(k);
      for (int a = 0; a < dim; ++a)
        for (int b = 0; b <= a; ++b) {
          // Sum over factor pairs (i, l) with dlambda_i/dx_a and dlambda_l/dx_b.
          const int ia = a + 1, ib = b + 1;
          double v = ia == ib ? g2[ia * n + e[ia]] * without(ia, ia)
                              : g1[ia * n + e[ia]] * g1[ib * n + e[ib]] * without(ia, ib);
          if (natural) {
            v -= g1[ia * n + e[ia]] * g1[e[0]] * without(ia, 0);
            v -= g1[e[0]] * g1[ib * n + e[ib]] * without(0, ib);
            v += g2[e[0]] * without(0, 0);
          }
          sk(a)(b) = v;
          sk(b)(a) = v;
        }
    }
    if (k + 1 < dof) advanceDofTuple(e.data(), c, dim);
  }

  if (m_basetype == L2HIERARCHIC) {
    const DenseMatrix& m = l2Transform(dim, dof);
    if (values) applyL2HierarchicTransform(monoValues, *values, dim);
    if (first) {
      sizePerDof(*first, dof, dim);
      for (int k = 0; k < dof; ++k)
        for (int j = 0; j < dim; ++j) {
          double v = 0.0;
          for (int l = 0; l <= k; ++l) v += m(k, l) * monoFirst(l)(j);
          (*first)(k)(j) = v;
        }
    }
    if (second) {
      sizePerDof(*second, dof, dim);
      for (int k = 0; k < dof; ++k)
        for (int a = 0; a < dim; ++a)
          for (int b = 0; b < dim; ++b) {
            double v = 0.0;
            for (int l = 0; l <= k; ++l) v += m(k, l) * monoSecond(l)(a)(b);
            (*second)(k)(a)(b) = v;
          }
    }
  }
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
  std::string label;
  in >> label >> basis.m_basetype >> label >> basis.dim >> label >> basis.p >> label >> basis.dof >>
      label >> basis.nlayerPt >> label >> basis.num_productBasis;
  if (!in) QB_FATAL("invalid file format for reading PhyBasis\n");
  QB_CHECK(basis.num_productBasis >= 0, "invalid num_productBasis in PhyBasis\n");
  basis.children.assign(basis.num_productBasis, PhyBasis());
  for (PhyBasis& child : basis.children) in >> child;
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

}  // namespace qb
