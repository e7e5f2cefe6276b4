// Assembly weight products of a 3-D elastic element against the same contractions on plain arrays:
// symmetric second-order weights and fields (strain-like weight rows against stress-like field
// rows), rows of 30 to 90 dofs. Stiffness blocks add one outer product of a weight row and a field
// row per stored pair (off-diagonal pairs twice); residuals add each weight row once with its summed
// coefficient. Both sides visit the pairs in the same order; each pair of results is checked to
// agree afterwards.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/benchpair.h"
#include "tensor/phydtensor.h"

using namespace qb;

namespace {

double entryOf(int component, int dof) { return 0.01 * ((component * 37 + dof * 11) % 97) - 0.4; }

// A derivative tensor whose every component covers [0, n), and the same rows as one plain array of
// rows in flat component order.
dTensor rowsTensor(int order, tTensorType type, int n, int seed) {
  dTensor t;
  t.tensor.setOrderDimType(order, 3, type);
  t.state = 2;
  for (int c = 0; c < t.numComponents(); ++c) {
    gVector g(0, n);
    for (int p = 0; p < n; ++p) g.values(p) = entryOf(c + seed, p);
    t.tensor[c] = g;
  }
  t.growLims(0, n);
  return t;
}
std::vector<double> plainRows(int count, int n, int seed) {
  std::vector<double> rows(static_cast<std::size_t>(count) * n);
  for (int c = 0; c < count; ++c)
    for (int p = 0; p < n; ++p) rows[c * n + p] = entryOf(c + seed, p);
  return rows;
}
vTensor<double> valueTensor(int order, tTensorType type, int seed) {
  vTensor<double> v;
  v.setOrderDimType(order, 3, type);
  for (int c = 0; c < v.numComponents(); ++c) v[c] = entryOf(c + seed, 5);
  return v;
}

// Packed index of the pair (i, j), j <= i, in a symmetric 3 x 3 tensor.
inline int pairIndex(int i, int j) { return i * (i + 1) / 2 + j; }

// The plain outer-product block and residual row.
inline void plainBlock(double* K, int pitch, const double* w, const double* f, int n, double c) {
  for (int i = 0; i < n; ++i) {
    const double a = c * w[i];
    double* row = K + i * pitch;
    for (int j = 0; j < n; ++j) row[j] += a * f[j];
  }
}
inline void plainResidual(double* R, const double* w, int n, double c) {
  for (int i = 0; i < n; ++i) R[i] += c * w[i];
}

bool close(const double* a, const double* b, int count) {
  for (int i = 0; i < count; ++i)
    if (std::abs(a[i] - b[i]) > 1e-9 * std::max(1.0, std::abs(b[i]))) return false;
  return true;
}

constexpr double kX = 0.75;
const double kSdx[3] = {0.3, -0.5, 0.8};

void products(qbbench::Report& rep, const qbbench::Options& opt, int n) {
  const int m = qbbench::opaque(n);
  const std::string size = ", rows of " + std::to_string(n);
  blitz::Array<double, 1> sdx(3);
  sdx = kSdx[0], kSdx[1], kSdx[2];

  // Weight: symmetric 3 x 3 (6 rows); fields: symmetric 3 x 3 and its gradient, symmetric in the
  // first pair (18 rows); for the right-weight product a weight of 18 rows against 6 field rows.
  const dTensor W = rowsTensor(2, tenSYM, n, 1), F = rowsTensor(2, tenSYM, n, 2);
  const dTensor F3 = rowsTensor(3, tenSYM01, n, 3), W3 = rowsTensor(3, tenSYM01, n, 4);
  const vTensor<double> val = valueTensor(2, tenSYM, 5), val3 = valueTensor(3, tenSYM01, 6);
  const std::vector<double> pw = plainRows(6, n, 1), pf = plainRows(6, n, 2);
  const std::vector<double> pf3 = plainRows(18, n, 3), pw3 = plainRows(18, n, 4);
  std::vector<double> pv(6), pv3(18);
  for (int c = 0; c < 6; ++c) pv[c] = val[c];
  for (int c = 0; c < 18; ++c) pv3[c] = val3[c];

  blitz::Array<double, 2> K(n, n);
  blitz::Array<double, 1> R(n);
  std::vector<double> pK(static_cast<std::size_t>(n) * n), pR(n);
  auto clear = [&] {
    K = 0.0;
    R = 0.0;
    std::fill(pK.begin(), pK.end(), 0.0);
    std::fill(pR.begin(), pR.end(), 0.0);
  };
  // Times the pair, then runs each side once on cleared blocks and checks that they agree.
  auto measure = [&](const std::string& what, auto ours, auto base, bool stiffness) {
    rep.add(qbbench::comparePair(what + size, opt, ours, base));
    clear();
    ours();
    base();
    rep.check(stiffness ? close(K.data(), pK.data(), n * n) : close(R.data(), pR.data(), n),
              what + " equals the plain loops" + size);
  };

  // Stiffness, W : F.
  auto oursOmegaK = [&] {
    W.updateStiffness_Omega_sdt(K, F, kX);
    qbbench::clobber();
  };
  auto baseOmegaK = [&] {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) {
        const int p = pairIndex(i, j);
        plainBlock(pK.data(), m, &pw[p * m], &pf[p * m], m, i != j ? 2.0 * kX : kX);
      }
    qbbench::clobber();
  };
  measure("stiffness W : F", oursOmegaK, baseOmegaK, true);

  // Stiffness, W_ij F_ijk sdx_k.
  auto oursLeftK = [&] {
    W.updateStiffnessLeftWeight_sdx(K, F3, sdx, kX);
    qbbench::clobber();
  };
  auto baseLeftK = [&] {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) {
        const int p = pairIndex(i, j);
        const double twice = i != j ? 2.0 : 1.0;
        for (int k = 0; k < 3; ++k)
          plainBlock(pK.data(), m, &pw[p * m], &pf3[(p * 3 + k) * m], m, twice * (kX * kSdx[k]));
      }
    qbbench::clobber();
  };
  measure("stiffness W_ij F_ijk sdx_k", oursLeftK, baseLeftK, true);

  // Stiffness, W_ijk sdx_k F_ij.
  auto oursRightK = [&] {
    W3.updateStiffnessRightWeight_sdx(K, F, sdx, kX);
    qbbench::clobber();
  };
  auto baseRightK = [&] {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) {
        const int p = pairIndex(i, j);
        const double twice = i != j ? 2.0 : 1.0;
        for (int k = 0; k < 3; ++k)
          plainBlock(pK.data(), m, &pw3[(p * 3 + k) * m], &pf[p * m], m, twice * (kX * kSdx[k]));
      }
    qbbench::clobber();
  };
  measure("stiffness W_ijk sdx_k F_ij", oursRightK, baseRightK, true);

  // Residuals.
  auto oursOmegaR = [&] {
    W.updateResidualLeftWeight_Omega_sdt(R, val, kX);
    qbbench::clobber();
  };
  auto baseOmegaR = [&] {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) {
        const int p = pairIndex(i, j);
        plainResidual(pR.data(), &pw[p * m], m, (i != j ? 2.0 : 1.0) * kX * pv[p]);
      }
    qbbench::clobber();
  };
  measure("residual W : val", oursOmegaR, baseOmegaR, false);

  auto oursLeftR = [&] {
    W.updateResidualLeftWeight_sdx(R, val3, sdx, kX);
    qbbench::clobber();
  };
  auto baseLeftR = [&] {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) {
        const int p = pairIndex(i, j);
        double a = 0.0;
        for (int k = 0; k < 3; ++k) a += kX * kSdx[k] * pv3[p * 3 + k];
        plainResidual(pR.data(), &pw[p * m], m, i != j ? 2.0 * a : a);
      }
    qbbench::clobber();
  };
  measure("residual W_ij val_ijk sdx_k", oursLeftR, baseLeftR, false);
}

} // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Derivative tensor weight products against plain arrays", opt);
  for (int n : {30, 60, 90}) products(rep, opt, n);
  return rep.finish();
}
