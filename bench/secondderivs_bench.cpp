// Second spatial derivatives of a three-component field in three directions on an order-4 basis
// (35 functions): our derivative tensor with values against a plain loop that forms the same sums
// over the same basis tables into a preallocated array. Also counts the allocations of a repeated
// call, which must be none.
#include <cmath>
#include <vector>

#include "physics/core/phytensorfield.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Second spatial derivatives against a plain loop", opt);
  const int nDir = 3, nf = 35, m = 3;

  BasisValuesAtPoint side;
  side.values.resize(1);
  side.numBases = 1;
  BasisPointValues& b = side.values[0];
  b.orderComputed = 2;
  b.dVals.assign(1, std::vector<VECTOR>(nDir, VECTOR(nf)));
  b.d2Vals.assign(1, std::vector<std::vector<std::vector<VECTOR>>>(1));
  // T[j][k](q) is the second derivative of basis function q in directions j and k; both sides read
  // these same numbers.
  auto& T = b.d2Vals[0][0];
  T.assign(nDir, std::vector<VECTOR>(nDir));
  for (int j = 0; j < nDir; ++j)
    for (int k = 0; k < nDir; ++k) {
      T[j][k].resize(nf);
      for (int q = 0; q < nf; ++q) T[j][k](q) = std::cos(0.1 * q + j + 2 * k);
    }
  // The formula above is not symmetric in j and k, but mixed derivatives must be. The lower
  // triangle is copied over the upper one, so T[0][1] changes from cos(0.1 q + 2) to cos(0.1 q +
  // 1).
  for (int j = 0; j < nDir; ++j)
    for (int k = 0; k < j; ++k) T[k][j] = T[j][k];

  PhyTensorField field;
  field.fieldTensor.setOrderDimType(1, m, tenFULL);
  std::vector<double> coef(static_cast<std::size_t>(m * nf));
  for (int i = 0; i < m; ++i) {
    phyField f;
    f.pBasisIndex = 0;
    f.pDof.pos.resize(2);
    // A Blitz comma list that fills both entries, hence the resize before it. The second entry is
    // the component's offset: 0, 35 and 70.
    f.pDof.pos = 0, i * nf;
    f.pDof.dof = nf;
    f.pCoef.resize(nf);
    // One value goes to both the field and the flat array, so the two sides sum identical
    // products.
    for (int q = 0; q < nf; ++q) f.pCoef(q) = coef[i * nf + q] = std::sin(0.3 * q + i);
    field.fieldTensor(i) = f;
  }

  vTensor<double> value;
  dTensor d2;
  std::vector<double> plain(static_cast<std::size_t>(m * nDir * nDir));
  auto ours = [&] {
    field.ComputeDXY(side, value, d2, 1, 0);
    qbbench::keep(value(2, 2, 1));
  };
  auto base = [&] {
    const int n = qbbench::opaque(nDir), nq = qbbench::opaque(nf);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k <= j; ++k) {
          const double* t = T[j][k].data();
          const double* c = &coef[static_cast<std::size_t>(i * nq)];
          double s = 0.0;
          for (int q = 0; q < nq; ++q) s += c[q] * t[q];
          plain[static_cast<std::size_t>((i * n + j) * n + k)] = s;
        }
    // Entry 17 is (1 * 3 + 2) * 3 + 2, component 1 in directions 2 and 2, which the loop does
    // write.
    qbbench::keep(plain[17]);
  };

  // This first call also lets value and d2 get their storage, so the allocation count further down
  // sees repeated calls only.
  ours();
  base();
  bool same = true;
  // Only k <= j is compared, as the plain side never fills the rest.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < nDir; ++j)
      for (int k = 0; k <= j; ++k)
        same = same && std::abs(value(i, j, k) - plain[(i * nDir + j) * nDir + k]) < 1e-12;
  rep.check(same, "values equal the plain sums");
  const qbtest::AllocationWatch watch;
  for (int r = 0; r < 10; ++r) ours();
  const auto allocations = watch.count();
  rep.check(allocations == 0, "a repeated call allocates nothing");
  rep.add(qbbench::comparePair("ComputeDXY with values, 3 components x 3 directions, 35 functions",
                               opt, ours, base));
  return rep.finish();
}
