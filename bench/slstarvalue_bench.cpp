// The vector star values of an interior facet point in 3-D, values and derivative entries, against
// a plain loop of the same Riemann formulas on double arrays: the normal and two tangential
// Riemann solutions, then the tangential stresses of the facet planes, on both sides. Each side's
// traces depend on the 30 coefficients of its element (an order-2 tetrahedron). After the first
// point the repeated calls must allocate nothing.
#include <cmath>

#include <blitz/array.h>

#include "physics/core/phyphysics.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slstarvalue.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

constexpr int kDim = 3;
constexpr int kDofs = 30;

// Packed symmetric position of (i, j).
constexpr int P(int i, int j) { return i < j ? j * (j + 1) / 2 + i : i * (i + 1) / 2 + j; }

bool near(double a, double b) { return std::abs(a - b) <= 1e-12 * (1.0 + std::abs(b)); }

double rowEntry(int side, int key, int c, int j) {
  return std::sin(1.0 + c + 0.37 * j + 7.0 * side + 11.0 * key);
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Solid star values against plain loops", opt);
  initSymTensorMaps(3);

  const double Zd0 = 3.0, Zd1 = 1.5, Zs0 = 1.6, Zs1 = 0.7, cd = 2.0, cs = 1.1, sdt = 0.2;
  const PhyFldC stress(pf_StrsL, Val), vel(pf_Vel, Val);
  const PhyFldC stressStar(pf_StrsL, Star), velStar(pf_Vel, Star);

  // The point: two sides, their traces and derivative rows in their own element's set.
  PhyElementFields rVal;
  rVal.init(2, 2, false);
  double t[2][6], v[2][3], T[2][6][kDofs], V[2][3][kDofs];
  for (int s = 0; s < 2; ++s) {
    vTensor<double>& sv = rVal.eF[s].eVals[stress];
    sv.setOrderDimType(2, kDim, tenSYM);
    vTensor<double>& vv = rVal.eF[s].eVals[vel];
    vv.setOrderDimType(1, kDim, tenFULL);
    for (int c = 0; c < 6; ++c) sv[c] = t[s][c] = 0.3 * c - s;
    for (int c = 0; c < 3; ++c) vv[c] = v[s][c] = 0.1 * c + s;
    dTensor& ds = rVal.eF[s].eDValDeF[s][stress];
    ds.setShapeFromTensor(sv);
    dTensor& dv = rVal.eF[s].eDValDeF[s][vel];
    dv.setShapeFromTensor(vv);
    blitz::Array<double, 1> r(kDofs);
    for (int c = 0; c < 6; ++c) {
      for (int j = 0; j < kDofs; ++j) r(j) = T[s][c][j] = rowEntry(s, 0, c, j);
      ds.setComponentScaled(c, r, 1.0, kDofs * s, kDofs);
    }
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < kDofs; ++j) r(j) = V[s][c][j] = rowEntry(s, 1, c, j);
      dv.setComponentScaled(c, r, 1.0, kDofs * s, kDofs);
    }
    rVal.eF[s].eVals[stressStar].setOrderDimType(2, kDim, tenSYM);
    rVal.eF[s].eVals[velStar].setOrderDimType(1, kDim, tenFULL);
  }

  const ValDValReq req{true, true};
  auto ours = [&] {
    slRiemannStarAllAxes(rVal, Zd0, Zd1, Zs0, Zs1, true, sdt, cd, cd, cs, cs, kDim, req, Star, true);
    qbbench::keep(rVal.eF[1].eVals[stressStar][5]);
  };

  // The plain loop: star values and their rows over both elements' coefficients (2 x 30).
  double ts[6], vs[3], TS[6][2 * kDofs], VS[3][2 * kDofs];
  double ts1[6], vs1[3], TS1[6][2 * kDofs], VS1[3][2 * kDofs];
  auto base = [&] {
    const int n = qbbench::opaque(kDofs);
    for (int k = 0; k < kDim; ++k) {
      const double Z0 = k == 0 ? Zd0 : Zs0, Z1 = k == 0 ? Zd1 : Zs1, x = 1.0 / (Z0 + Z1);
      const double a[4] = {x * Z1, x * Z0, -x * Z0 * Z1, x * Z0 * Z1};
      const double b[4] = {-x, x, x * Z0, x * Z1};
      const int f = P(k, 0);
      ts[f] = a[0] * t[0][f] + a[1] * t[1][f] + a[2] * v[0][k] + a[3] * v[1][k];
      vs[k] = b[0] * t[0][f] + b[1] * t[1][f] + b[2] * v[0][k] + b[3] * v[1][k];
      for (int s = 0; s < 2; ++s)
        for (int j = 0; j < n; ++j) {
          TS[f][s * n + j] = a[s] * T[s][f][j] + a[2 + s] * V[s][k][j];
          VS[k][s * n + j] = b[s] * T[s][f][j] + b[2 + s] * V[s][k][j];
        }
    }
    const double q = 1.0 - 2.0 * cs * cs / (cd * cd);
    for (int i = 1; i < kDim; ++i) {
      const int f = P(i, i);
      ts[f] = t[0][f] + q * (ts[0] - t[0][0]);
      for (int j = 0; j < n; ++j) TS[f][j] = T[0][f][j] + q * (TS[0][j] - T[0][0][j]);
      for (int j = n; j < 2 * n; ++j) TS[f][j] = q * TS[0][j];
    }
    ts[P(1, 2)] = t[0][P(1, 2)];
    for (int j = 0; j < n; ++j) TS[P(1, 2)][j] = T[0][P(1, 2)][j];
    for (int j = n; j < 2 * n; ++j) TS[P(1, 2)][j] = 0.0;
    // Side 1 holds the same star state.
    for (int f = 0; f < 6; ++f) {
      ts1[f] = ts[f];
      for (int j = 0; j < 2 * n; ++j) TS1[f][j] = TS[f][j];
    }
    for (int k = 0; k < 3; ++k) {
      vs1[k] = vs[k];
      for (int j = 0; j < 2 * n; ++j) VS1[k][j] = VS[k][j];
    }
    qbbench::keep(TS1[5][2 * n - 1]);
    qbbench::keep(ts1[5]);
    qbbench::keep(vs1[2]);
  };
  ours();
  base();

  bool same = true;
  for (int s = 0; s < 2; ++s) {
    for (int f = 0; f < 6; ++f) {
      same = same && near(rVal.eF[s].eVals[stressStar][f], ts[f]);
      for (int e = 0; e < 2; ++e) {
        const dTensor& d = rVal.eF[s].eDValDeF[e][stressStar];
        for (int j = 0; j < kDofs; ++j)
          same = same && near(d.tensor[f](kDofs * e + j), TS[f][kDofs * e + j]);
      }
    }
    for (int k = 0; k < 3; ++k) {
      same = same && near(rVal.eF[s].eVals[velStar][k], vs[k]);
      for (int e = 0; e < 2; ++e) {
        const dTensor& d = rVal.eF[s].eDValDeF[e][velStar];
        for (int j = 0; j < kDofs; ++j)
          same = same && near(d.tensor[k](kDofs * e + j), VS[k][kDofs * e + j]);
      }
    }
  }
  rep.check(same, "star values and derivative entries equal the plain loop");

  {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) ours();
    const auto allocations = watch.count();
    rep.check(allocations == 0, "repeated star values of a shaped point allocate nothing");
  }

  rep.add(qbbench::comparePair("vector star values, 3-D, values and derivative entries", opt, ours,
                               base));
  return rep.finish();
}
