#include "physics/cl/advdiffauxfunctions.h"

#include <cmath>
#include <set>
#include <string>

#include "common/fatalerror.h"
#include "numerics/physecondaryclasses.h"

namespace qb {

double advDiffVelocityComponent() { return 1.0 / std::sqrt(2.0); }

namespace {

// The fluxes in DIM dimensions. Only the entries inside the dimension are written, each once: the
// record's rows are DIM + 1 wide, and every other entry keeps what it held.
template <int DIM>
void fluxesIn(double u, const double* q, const double* v, double tau, double D,
              AdvDiffFluxes& out) {
  out.dim = DIM;
  for (int i = 0; i < DIM; ++i) {
    out.concX[i] = v[i] * u + q[i];
    out.fluxT[i] = tau * q[i];
    for (int c = 0; c <= DIM; ++c) {
      out.concXRow[i][c] = c == 0 ? v[i] : (c == 1 + i ? 1.0 : 0.0);
      out.fluxTRow[i][c] = c == 1 + i ? tau : 0.0;
    }
    for (int j = 0; j < DIM; ++j) {
      const int k = i * DIM + j;
      out.fluxX[k] = i == j ? tau * q[i] * v[j] + D * u : tau * q[i] * v[j];
      for (int c = 0; c <= DIM; ++c)
        out.fluxXRow[k][c] = c == 0 ? (i == j ? D : 0.0) : (c == 1 + i ? tau * v[j] : 0.0);
    }
  }
}

}  // namespace

void advDiffFluxes(double u, const double* q, const double* v, double tau, double D, int dim,
                   AdvDiffFluxes& out) {
  switch (dim) {
    case 1: fluxesIn<1>(u, q, v, tau, D, out); return;
    case 2: fluxesIn<2>(u, q, v, tau, D, out); return;
    case 3: fluxesIn<3>(u, q, v, tau, D, out); return;
    default:
      QB_FATAL("advection-diffusion flux asked in dimension " + std::to_string(dim) + "\n");
  }
}

int advDiffCharacteristicsFromSide1(double nt, double s, double vn, double A, int dim) {
  if (nt < (vn - A) * s) return 0;
  if (nt <= vn * s) return 1;
  if (nt <= (vn + A) * s) return dim;
  return dim + 1;
}

namespace {

// The star state in DIM dimensions (m = DIM + 1 unknowns). W* = W0 + M (W1 - W0) with M the sum of
// the projectors r_n l_n^T of the k characteristics taken from side 1, in the order of the speeds:
// vn - A (r = (A, -D), l = (1/(2A), -1/(2D)) on the first two unknowns), vn (DIM - 1 times, the
// unit vector of tangential unknown n + 1), vn + A (r = (A, D), l = (1/(2A), 1/(2D))). The
// projectors are added in that order from zero, so every entry is the sum the general product
// forms; only the entries of the dimension are written.
template <int DIM>
void starStateIn(double u0, const double* q0, double u1, const double* q1, double vn, double tau,
                 double D, double nt, double s, AdvDiffStar& out) {
  constexpr int m = DIM + 1;
  const double A = std::sqrt(D / tau);
  const int k = advDiffCharacteristicsFromSide1(nt, s, vn, A, DIM);
  out.dim = DIM;
  out.fromSide1 = k;

  double W0[m], W1[m];
  W0[0] = u0;
  W1[0] = u1;
  for (int i = 0; i < DIM; ++i) {
    W0[1 + i] = tau * q0[i];
    W1[1 + i] = tau * q1[i];
  }
  double M[m][m] = {};
  if (k >= 1) {
    M[0][0] = A * (0.5 / A);
    M[0][1] = A * (-0.5 / D);
    M[1][0] = -D * (0.5 / A);
    M[1][1] = -D * (-0.5 / D);
  }
  for (int n = 1; n < DIM && n < k; ++n) M[n + 1][n + 1] = 1.0;
  if (k > DIM) {
    M[0][0] += A * (0.5 / A);
    M[0][1] += A * (0.5 / D);
    M[1][0] += D * (0.5 / A);
    M[1][1] += D * (0.5 / D);
  }
  double dW[m];
  for (int b = 0; b < m; ++b) dW[b] = W1[b] - W0[b];
  for (int a = 0; a < m; ++a) {
    double w = W0[a];
    for (int b = 0; b < m; ++b) w += M[a][b] * dW[b];
    out.W[a] = w;
    for (int b = 0; b < m; ++b) {
      out.G[a][b] = (a == b ? 1.0 : 0.0) - M[a][b];
      out.G[a][m + b] = M[a][b];
    }
  }
  // J W* and J G, row by row: J(0,0) = vn, J(0,1) = 1/tau, J(1,0) = D, J(1,1) = vn, J(a,a) = vn.
  out.F[0] = vn * out.W[0] + out.W[1] / tau;
  out.F[1] = D * out.W[0] + vn * out.W[1];
  for (int a = 2; a < m; ++a) out.F[a] = vn * out.W[a];
  for (int c = 0; c < 2 * m; ++c) {
    out.H[0][c] = vn * out.G[0][c] + out.G[1][c] / tau;
    out.H[1][c] = D * out.G[0][c] + vn * out.G[1][c];
    for (int a = 2; a < m; ++a) out.H[a][c] = vn * out.G[a][c];
  }
  // From the characteristic state to the fields: the columns of q carry the factor tau.
  for (int a = 0; a < m; ++a)
    for (int j = 1; j < m; ++j) {
      out.G[a][j] *= tau;
      out.G[a][m + j] *= tau;
      out.H[a][j] *= tau;
      out.H[a][m + j] *= tau;
    }
}

}  // namespace

void advDiffStarState(double u0, const double* q0, double u1, const double* q1, double vn,
                      double tau, double D, double nt, double s, int dim, AdvDiffStar& out) {
  if (dim == 1) QB_FATAL("not yet implemented ");
  QB_CHECK(dim >= 2 && dim <= 3, "advection-diffusion star values asked in dimension " +
                                     std::to_string(dim) + "\n");
  if (dim == 2)
    starStateIn<2>(u0, q0, u1, q1, vn, tau, D, nt, s, out);
  else
    starStateIn<3>(u0, q0, u1, q1, vn, tau, D, nt, s, out);
}

namespace {

vTensor<double>& zeroVector(std::map<PhyFldC, vTensor<double>>& values, const PhyFldC& key,
                            int n) {
  vTensor<double>& v = values[key];
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != n) v.setOrderDimType(1, n, tenFULL);
  v.setValue(0.0);
  return v;
}

vTensor<int>& zeroFlags(std::map<PhyFldC, vTensor<int>>& flags, const PhyFldC& key, int order,
                        int n) {
  vTensor<int>& f = flags[key];
  if (f.isEmpty() || f.getOrder() != order || f.numComponents() != (order == 0 ? 1 : n))
    f.setOrderDimType(order, order == 0 ? 1 : n, tenFULL);
  f.setValue(0);
  return f;
}

}  // namespace

bool advDiffBoundaryValues(int kind, int n, std::map<PhyFldC, vTensor<double>>& values,
                           std::map<PhyFldC, vTensor<int>>& flags) {
  if (kind == 3 || kind == 4) return false;
  const PhyFldC conc(pf_conc, Val), flux(pf_concFlx, Val), fluxT(pf_concFlx, TFlux);
  values[conc].setScalar(kind == 5 ? 0.0 : 1.0);
  zeroFlags(flags, conc, 0, 1)() = 1;
  zeroVector(values, flux, n);
  vTensor<int>& fq = zeroFlags(flags, flux, 1, n);
  for (int i = 0; i < n && i < 2; ++i) fq(i) = 1;
  zeroVector(values, fluxT, n);
  zeroFlags(flags, fluxT, 1, n).setValue(1);
  return true;
}

void advDiffTimeFluxBoundaryValues(AdvDiffTimeFluxBoundary record) {
  QB_CHECK(record.values != nullptr && record.flags != nullptr,
           "the time-flux boundary values need their value and flag maps\n");
  std::map<PhyFldC, vTensor<double>>& values = *record.values;
  std::map<PhyFldC, vTensor<int>>& flags = *record.flags;
  if (record.concFlag) {
    const PhyFldC key(pf_conc, TFlux);
    const vTensor<double>& u = values[PhyFldC(pf_conc, Val)];
    QB_CHECK(!u.isEmpty(), "the time flux of a prescribed concentration needs its value\n");
    zeroFlags(flags, key, 0, 1)() = 1;
    values[key].setScalar(u[0]);
  }
  if (record.fluxFlag) {
    const PhyFldC key(pf_concFlx, TFlux);
    const vTensor<double>& q = values[PhyFldC(pf_concFlx, Val)];
    QB_CHECK(!q.isEmpty(), "the time flux of a prescribed relaxed flux needs its value\n");
    zeroFlags(flags, key, 1, record.n)(0) = 1;
    zeroVector(values, key, record.n)(0) = record.tau * q[0];
  }
}

template <class FieldMap>
void evalAdvDiffPolySolution(const PolyFields& polyFields, int, FieldMap& values, int sourceFlag,
                             double D, double tau, int n, const VECTOR& x, double t) {
  if (n != polyFields.crdSpaceDim) QB_FATAL("(crdSpaceDim != polyFields.crdSpaceDim)!\n");
  QB_CHECK(n >= 1 && n <= 3, "the advection-diffusion polynomial solution needs 1 to 3 space "
                             "dimensions, not " + std::to_string(n) + "\n");
  // Reused between points: the evaluations reshape them only once.
  thread_local vTensor<double> u, gradU, rateU, q, gradQ, rateQ, v;
  static const std::set<int> kNoZeros;
  polyFields.value(u, x, t, 0, kNoZeros);
  polyFields.firstDerivatives(gradU, rateU, x, t, 0, kNoZeros);
  values[PhyFldC(pf_conc, Val)].setScalar(u[0]);
  const int fieldDim = polyFields.squareTensorDim;
  auto shaped = [&](const PhyFldC& key, int size) -> vTensor<double>& {
    vTensor<double>& out = values[key];
    if (out.isEmpty() || out.getOrder() != 1 || out.numComponents() != size)
      out.setOrderDimType(1, size, tenFULL);
    out.setValue(0.0);
    return out;
  };
  vTensor<double>& qOut = shaped(PhyFldC(pf_concFlx, Val), fieldDim);
  vTensor<double>& vOut = shaped(PhyFldC(pf_Vel, Src), fieldDim);
  polyFields.value(v, x, t, 2, kNoZeros);
  polyFields.value(q, x, t, 1, kNoZeros);
  polyFields.firstDerivatives(gradQ, rateQ, x, t, 1, kNoZeros);
  for (int i = 0; i < n && i < fieldDim; ++i) {
    qOut(i) = q(i);
    vOut(i) = v(i);
  }
  if (sourceFlag == 0) return;
  double vGradU = 0.0, divQ = 0.0;
  for (int j = 0; j < n; ++j) {
    vGradU += gradU(j) * v(j);
    divQ += gradQ(j, j);
  }
  values[PhyFldC(pf_conc, Src)].setScalar(-rateU() - vGradU - divQ);
  vTensor<double>& sq = shaped(PhyFldC(pf_concFlx, Src), n);
  for (int i = 0; i < n; ++i) {
    double vGradQ = 0.0;
    for (int j = 0; j < n; ++j) vGradQ += gradQ(i, j) * v(j);
    sq(i) = -q(i) - tau * (vGradQ + rateQ(i)) - D * gradU(i);
  }
}

template void evalAdvDiffPolySolution(const PolyFields&, int, std::map<PhyFldC, vTensor<double>>&,
                                      int, double, double, int, const VECTOR&, double);
template void evalAdvDiffPolySolution(const PolyFields&, int,
                                      PhyFldCKeyedMap<vTensor<double>>&, int, double, double, int,
                                      const VECTOR&, double);

}  // namespace qb
