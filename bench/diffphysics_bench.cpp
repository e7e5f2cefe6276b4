// Work of the further physics per element and iteration. The pseudo-time mass blocks: a record of
// twelve 20 x 20 blocks added to a patch system of 240 unknowns (triplets only, and triplets with
// the residual product), against a plain loop that appends the same triplets from row-major arrays
// and forms the same products. Both sides empty the triplet list first and keep its storage, as
// the patch does from iteration to iteration. Also counts the allocations of a repeated addition,
// which must be none.
#include <cmath>
#include <cstddef>
#include <vector>

#include <Eigen/Core>
#include <blitz/array.h>

#include "linalg/lasparsesolve.h"
#include "physics/core/phypseudotimemass.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

constexpr int kBlocks = 12;
constexpr int kSize = 20;
constexpr int kUnknowns = kBlocks * kSize;

using Triplet = SparsePatchSystem::Triplet;

// The plain side: per block its first row, weight and row-major matrix.
struct PlainBlocks {
  std::vector<int> first;
  std::vector<double> w;
  std::vector<std::vector<double>> matrix;
};

void plainAdd(const PlainBlocks& blocks, std::vector<Triplet>& triplets, Eigen::VectorXd& R,
              const Eigen::VectorXd& U, double dtau, bool updateResidual) {
  const int n = qbbench::opaque(kSize);
  for (std::size_t b = 0; b < blocks.first.size(); ++b) {
    const double s = blocks.w[b] / dtau;
    const int first = blocks.first[b];
    const double* m = blocks.matrix[b].data();
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) triplets.emplace_back(first + i, first + j, s * m[i * n + j]);
    if (!updateResidual) continue;
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += m[i * n + j] * U[first + j];
      R[first + i] += s * sum;
    }
  }
}

bool sameTriplets(const std::vector<Triplet>& a, const std::vector<Triplet>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].row() != b[k].row() || a[k].col() != b[k].col() || a[k].value() != b[k].value())
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Further physics: pseudo-time mass blocks against a plain loop", opt);

  // Blocks in an order other than their rows, with matrices and weights from fixed formulas.
  std::vector<blitz::Array<double, 2>> matrices(static_cast<std::size_t>(kBlocks));
  PhyPseudoTimeMass record;
  PlainBlocks plain;
  record.blocks.resize(static_cast<std::size_t>(kBlocks));
  for (int b = 0; b < kBlocks; ++b) {
    const auto k = static_cast<std::size_t>(b);
    blitz::Array<double, 2>& M = matrices[k];
    M.resize(kSize, kSize);
    std::vector<double> rowMajor(static_cast<std::size_t>(kSize * kSize));
    for (int i = 0; i < kSize; ++i)
      for (int j = 0; j < kSize; ++j)
        rowMajor[static_cast<std::size_t>(i * kSize + j)] = M(i, j) =
            std::cos(0.1 * i * j + b) + (i == j ? 2.0 : 0.0);
    const int first = ((b * 7) % kBlocks) * kSize;
    PseudoTimeMassBlock& block = record.blocks[k];
    block.first = first;
    block.size = kSize;
    block.matrix = &M;
    block.w = 0.5 + 0.1 * b;
    plain.first.push_back(first);
    plain.w.push_back(block.w);
    plain.matrix.push_back(rowMajor);
  }
  record.numBlocks = kBlocks;

  const double dtau = 0.37;
  Eigen::VectorXd U(kUnknowns);
  for (int i = 0; i < kUnknowns; ++i) U(i) = std::sin(0.3 * i);
  SparsePatchSystem K;
  startSparsePatch(K, kUnknowns);
  Eigen::VectorXd R = Eigen::VectorXd::Zero(kUnknowns);
  std::vector<Triplet> plainTriplets;
  Eigen::VectorXd plainR = Eigen::VectorXd::Zero(kUnknowns);

  for (const bool withResidual : {false, true}) {
    auto ours = [&] {
      K.triplets.clear();
      record.addToSystem(K, R, U, dtau, withResidual);
      qbbench::keep(K.triplets.back());
      qbbench::keep(R[7]);
    };
    auto base = [&] {
      plainTriplets.clear();
      plainAdd(plain, plainTriplets, plainR, U, dtau, withResidual);
      qbbench::keep(plainTriplets.back());
      qbbench::keep(plainR[7]);
    };
    R.setZero();
    plainR.setZero();
    ours();
    base();
    rep.check(sameTriplets(K.triplets, plainTriplets),
              withResidual ? "triplets equal the plain loop's (with residual)"
                           : "triplets equal the plain loop's");
    rep.check((R - plainR).lpNorm<Eigen::Infinity>() <= 1e-12 * (1.0 + plainR.norm()),
              withResidual ? "residual equals the plain products" : "residual left alone");
    if (!withResidual) rep.check(R.isZero(0.0), "no residual without the flag");
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) ours();
    const auto allocations = watch.count();
    rep.check(allocations == 0, "a repeated addition allocates nothing");
    rep.add(qbbench::comparePair(withResidual ? "addToSystem, 12 blocks of 20 x 20, with residual"
                                              : "addToSystem, 12 blocks of 20 x 20",
                                 opt, ours, base));
  }
  return rep.finish();
}
