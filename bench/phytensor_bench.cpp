// Tensor kernels against the same work on plain double arrays: the order-3 contraction
// c_i = A_ijk B_jk, component access, +=, the double contraction a:b, in-place scaling through
// flat access and a new tensor s * t. Lengths are run-time values on both sides (the tensor's own
// dimensions; an opaque n for the plain arrays); in-place work is compared with in-place work, and a
// new tensor with a heap array of the same size made and filled. Each pair is followed by a check
// that our result equals the baseline's, bit for bit (both do the same operations in the same order).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/benchpair.h"
#include "tensor/phytensor.h"

using namespace qb;

namespace {

vTensor<double> filledTensor(int order, int n, double seed) {
  vTensor<double> t;
  t.setOrderDimType(order, n, tenFULL);
  for (int f = 0; f < t.numComponents(); ++f) t[f] = seed + 0.25 * f;
  return t;
}

std::vector<double> filledArray(int count, double seed) {
  std::vector<double> v(count);
  for (int f = 0; f < count; ++f) v[f] = seed + 0.25 * f;
  return v;
}

bool sameComponents(const vTensor<double>& t, const double* p, int count) {
  if (t.numComponents() != count) return false;
  for (int f = 0; f < count; ++f)
    if (std::memcmp(&t[f], &p[f], sizeof(double)) != 0) return false;
  return true;
}

std::string sized(const std::string& what, int order, int n) {
  std::string s = what + ", " + std::to_string(n);
  for (int k = 1; k < order; ++k) s += "x" + std::to_string(n);
  return s;
}

// c_i = A_ijk B_jk, j and k summed in that order: through indexed access, which tests the storage
// class at every component, and through typed views, which test it once per call.
void contraction(qbbench::Report& rep, const qbbench::Options& opt, int n) {
  vTensor<double> a = filledTensor(3, n, 1.0), b = filledTensor(2, n, 2.0), c = filledTensor(1, n, 0.0);
  const std::vector<double> pa = filledArray(n * n * n, 1.0), pb = filledArray(n * n, 2.0);
  std::vector<double> pc(n, 0.0);
  const int m = qbbench::opaque(n);
  auto ours = [&] {
    for (int i = 0; i < m; ++i) {
      double s = 0;
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) s += a(i, j, k) * b(j, k);
      c(i) = s;
    }
    qbbench::keep(c(0));
    qbbench::clobber();
  };
  auto oursViews = [&] {
    const vTensorView3<double> A = a.fullView3();
    const vTensorView2<double> B = b.fullView2();
    const vTensorView1<double> C = c.fullView1();
    for (int i = 0; i < A.n0; ++i) {
      double s = 0;
      for (int j = 0; j < A.n1; ++j)
        for (int k = 0; k < A.n2; ++k) s += A(i, j, k) * B(j, k);
      C(i) = s;
    }
    qbbench::keep(C(0));
    qbbench::clobber();
  };
  auto base = [&] {
    const double* A = pa.data();
    const double* B = pb.data();
    double* C = pc.data();
    for (int i = 0; i < m; ++i) {
      double s = 0;
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) s += A[(i * m + j) * m + k] * B[j * m + k];
      C[i] = s;
    }
    qbbench::keep(C[0]);
    qbbench::clobber();
  };
  rep.add(qbbench::comparePair(sized("contraction A_ijk B_jk, t(i,j,k)", 3, n), opt, ours, base));
  rep.check(sameComponents(c, pc.data(), n), "contraction through t(i,j,k) equals the plain loop");
  c = 0.0;
  std::fill(pc.begin(), pc.end(), 0.0);
  rep.add(qbbench::comparePair(sized("contraction A_ijk B_jk, views", 3, n), opt, oursViews, base));
  rep.check(sameComponents(c, pc.data(), n), "contraction through views equals the plain loop");
}

// The sum of all components through indexed access.
void access3(qbbench::Report& rep, const qbbench::Options& opt, int n) {
  const vTensor<double> t = filledTensor(3, n, 1.0);
  const std::vector<double> p = filledArray(n * n * n, 1.0);
  const int m = qbbench::opaque(n);
  double ours = 0, base = 0;
  auto oursBody = [&] {
    double s = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) s += t(i, j, k);
    ours = s;
    qbbench::keep(ours);
    qbbench::clobber();
  };
  auto baseBody = [&] {
    const double* P = p.data();
    double s = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) s += P[(i * m + j) * m + k];
    base = s;
    qbbench::keep(base);
    qbbench::clobber();
  };
  rep.add(qbbench::comparePair(sized("access: sum of t(i,j,k)", 3, n), opt, oursBody, baseBody));
  rep.check(ours == base, "sum of t(i,j,k) equals the plain loop");
}

// a:b = sum a_ij b_ij.
void doubleContraction(qbbench::Report& rep, const qbbench::Options& opt, int n) {
  const vTensor<double> a = filledTensor(2, n, 1.0), b = filledTensor(2, n, 2.0);
  const std::vector<double> pa = filledArray(n * n, 1.0), pb = filledArray(n * n, 2.0);
  const int m = qbbench::opaque(n);
  double ours = 0, base = 0;
  auto oursBody = [&] {
    double s = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) s += a(i, j) * b(i, j);
    ours = s;
    qbbench::keep(ours);
    qbbench::clobber();
  };
  auto baseBody = [&] {
    const double* A = pa.data();
    const double* B = pb.data();
    double s = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) s += A[i * m + j] * B[i * m + j];
    base = s;
    qbbench::keep(base);
    qbbench::clobber();
  };
  rep.add(qbbench::comparePair(sized("a:b, t(i,j)", 2, n), opt, oursBody, baseBody));
  rep.check(ours == base, "a:b through t(i,j) equals the plain loop");
  auto oursViews = [&] {
    const vTensorView2<double> A = a.fullView2(), B = b.fullView2();
    double s = 0;
    for (int i = 0; i < A.n0; ++i)
      for (int j = 0; j < A.n1; ++j) s += A(i, j) * B(i, j);
    ours = s;
    qbbench::keep(ours);
    qbbench::clobber();
  };
  ours = base = 0;
  rep.add(qbbench::comparePair(sized("a:b, views", 2, n), opt, oursViews, baseBody));
  rep.check(ours == base, "a:b through views equals the plain loop");
}

// t += u, in place on both sides (a template per order, so that each order has its own code).
template <int order>
void plusEquals(qbbench::Report& rep, const qbbench::Options& opt, int n) {
  vTensor<double> t = filledTensor(order, n, 1.0);
  const vTensor<double> u = filledTensor(order, n, 1e-9);
  const int count = t.numComponents();
  std::vector<double> pt = filledArray(count, 1.0);
  const std::vector<double> pu = filledArray(count, 1e-9);
  const int m = qbbench::opaque(count);
  auto ours = [&] {
    t += u;
    qbbench::keep(t[0]);
    qbbench::clobber();
  };
  auto base = [&] {
    double* T = pt.data();
    const double* U = pu.data();
    for (int f = 0; f < m; ++f) T[f] += U[f];
    qbbench::keep(T[0]);
    qbbench::clobber();
  };
  rep.add(qbbench::comparePair(sized("t += u", order, n), opt, ours, base));
  rep.check(sameComponents(t, pt.data(), count), sized("t += u equals the plain loop", order, n));
}

// t[f] *= s over the components, in place on both sides.
template <int order>
void scaleInPlace(qbbench::Report& rep, const qbbench::Options& opt, int n) {
  vTensor<double> t = filledTensor(order, n, 1.0);
  const int count = t.numComponents();
  std::vector<double> pt = filledArray(count, 1.0);
  const int m = qbbench::opaque(count);
  const double s = 1.0 - 1e-9;
  auto ours = [&] {
    const int c = t.numComponents();
    for (int f = 0; f < c; ++f) t[f] *= s;
    qbbench::keep(t[0]);
    qbbench::clobber();
  };
  auto base = [&] {
    double* T = pt.data();
    for (int f = 0; f < m; ++f) T[f] *= s;
    qbbench::keep(T[0]);
    qbbench::clobber();
  };
  rep.add(qbbench::comparePair(sized("in place: t[f] *= s", order, n), opt, ours, base));
  rep.check(sameComponents(t, pt.data(), count), sized("t[f] *= s equals the plain loop", order, n));
}

// A new tensor s * t against a heap array of the same size made, filled and freed.
template <int order>
void newScaled(qbbench::Report& rep, const qbbench::Options& opt, int n) {
  const vTensor<double> t = filledTensor(order, n, 1.0);
  const int count = t.numComponents();
  const std::vector<double> pt = filledArray(count, 1.0);
  const int m = qbbench::opaque(count);
  const double s = 0.5;
  vTensor<double> lastOurs;
  std::vector<double> lastBase(count);
  auto ours = [&] {
    vTensor<double> r = s * t;
    qbbench::keep(r[m - 1]);
    qbbench::clobber();
  };
  auto base = [&] {
    std::unique_ptr<double[]> r(new double[m]);
    const double* T = pt.data();
    for (int f = 0; f < m; ++f) r[f] = s * T[f];
    qbbench::keep(r[m - 1]);
    qbbench::clobber();
  };
  rep.add(qbbench::comparePair(sized("new tensor s * t", order, n), opt, ours, base));
  lastOurs = s * t;
  for (int f = 0; f < count; ++f) lastBase[f] = s * pt[f];
  rep.check(sameComponents(lastOurs, lastBase.data(), count) && lastOurs.sameShape(t),
            sized("s * t equals the plain loop", order, n));
}

} // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Tensor kernels against plain arrays", opt);
  contraction(rep, opt, 3);
  access3(rep, opt, 3);
  doubleContraction(rep, opt, 3);
  plusEquals<2>(rep, opt, 3);
  plusEquals<3>(rep, opt, 3);
  scaleInPlace<2>(rep, opt, 3);
  scaleInPlace<3>(rep, opt, 3);
  newScaled<2>(rep, opt, 3);
  newScaled<3>(rep, opt, 3);
  return rep.finish();
}
