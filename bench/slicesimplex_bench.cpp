// Gradients at the quadrature points of a symmetric second-order field on a three-dimensional
// basis of order 3 (the derivative table of every grid element): ours against a plain loop over
// the same table into preallocated arrays. Also counts the allocations of a repeated call once
// the output has its shape, which must be none.
#include <cmath>
#include <vector>

#include "postprocess/simplexbasis.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Quadrature-point gradients against a plain loop", opt);
  SimplexBasis basis;
  basis.setup(3, 3, NATURALPOLY, true);
  const QuadDerivativeTable& table = basis.quadVal2quadNaturalDer;
  const int n = basis.numQuadPts, d = 3;

  std::vector<vTensor<double>> values(static_cast<std::size_t>(n));
  // The plain loop's values: the six stored components per point.
  std::vector<double> flat(static_cast<std::size_t>(n * 6));
  for (int j = 0; j < n; ++j) {
    values[j].setOrderDimType(2, 3, tenSYM);
    int s = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b, ++s)
        flat[static_cast<std::size_t>(j * 6 + s)] = values[j](a, b) = std::sin(0.3 * j + a + 2 * b);
  }
  std::vector<vTensor<double>> gradients;
  std::vector<double> plain(static_cast<std::size_t>(n * 6 * d));
  auto ours = [&] {
    computeQuadPtNaturalGradients(table, values, gradients);
    qbbench::keep(gradients[static_cast<std::size_t>(n - 1)](1, 2, 2));
  };
  auto base = [&] {
    const int nq = qbbench::opaque(n);
    for (int i = 0; i < nq; ++i) {
      double* g = &plain[static_cast<std::size_t>(i * 6 * d)];
      for (int k = 0; k < 6 * d; ++k) g[k] = 0.0;
      for (int j = 0; j < nq; ++j) {
        const double* w = table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].data();
        const double* v = &flat[static_cast<std::size_t>(j * 6)];
        for (int dir = 0; dir < d; ++dir)
          for (int s = 0; s < 6; ++s) g[s * d + dir] += w[dir] * v[s];
      }
    }
    qbbench::keep(plain[static_cast<std::size_t>(n * 6 * d - 1)]);
  };

  ours();
  base();
  bool same = true;
  for (int i = 0; i < n; ++i) {
    int s = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b, ++s)
        for (int dir = 0; dir < d; ++dir)
          same = same && std::abs(gradients[i](a, b, dir) -
                                  plain[static_cast<std::size_t>((i * 6 + s) * d + dir)]) < 1e-12;
  }
  rep.check(same, "gradients equal the plain sums");
  const qbtest::AllocationWatch watch;
  for (int r = 0; r < 10; ++r) ours();
  // Read before the message is made: its text is an allocation of its own.
  const auto allocations = watch.count();
  rep.check(allocations == 0, "a repeated call allocates nothing");
  rep.add(qbbench::comparePair("symmetric order-2 gradients, order-3 basis in 3D (" +
                                   std::to_string(n) + " points)",
                               opt, ours, base));
  return rep.finish();
}
