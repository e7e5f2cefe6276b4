// Sparse patch solve: our full call (assembly from triplets, analysis, factorisation, solve)
// against Eigen's bare SparseLU analysis + factorisation + solve of the same, already built matrix.
// Patterns: dense square blocks coupled along a chain, and a 2-D grid of blocks.
#include <chrono>
#include <cmath>
#include <vector>

#include <Eigen/SparseLU>
#include <benchmark/benchmark.h>

#include "linalg/lasparsesolve.h"

using namespace qb;

namespace {

using Matrix = SparsePatchSystem::Matrix;
using Triplet = SparsePatchSystem::Triplet;

void addBlock(std::vector<Triplet>& t, int r0, int c0, int bs, double diag, double scale) {
  for (int i = 0; i < bs; ++i)
    for (int j = 0; j < bs; ++j)
      t.emplace_back(r0 + i, c0 + j,
                     (r0 == c0 && i == j) ? diag : scale * std::sin(1.0 + 0.37 * (r0 + i) + 0.11 * (c0 + j)));
}

// numBlocks blocks of bs unknowns, each coupled to its neighbours along a chain.
std::vector<Triplet> chainTriplets(int numBlocks, int bs) {
  std::vector<Triplet> t;
  for (int b = 0; b < numBlocks; ++b) {
    addBlock(t, b * bs, b * bs, bs, 4.0 * bs, 1.0);
    if (b + 1 < numBlocks) addBlock(t, b * bs, (b + 1) * bs, bs, 0.0, 0.3);
    if (b > 0) addBlock(t, b * bs, (b - 1) * bs, bs, 0.0, 0.3);
  }
  return t;
}

// g x g grid of blocks of bs unknowns, each coupled to its four neighbours.
std::vector<Triplet> gridTriplets(int g, int bs) {
  std::vector<Triplet> t;
  auto id = [g](int i, int j) { return i * g + j; };
  for (int i = 0; i < g; ++i) {
    for (int j = 0; j < g; ++j) {
      const int r0 = id(i, j) * bs;
      addBlock(t, r0, r0, bs, 8.0 * bs, 1.0);
      const int di[] = {-1, 1, 0, 0}, dj[] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        const int ni = i + di[k], nj = j + dj[k];
        if (ni < 0 || nj < 0 || ni >= g || nj >= g) continue;
        addBlock(t, r0, id(ni, nj) * bs, bs, 0.0, 0.3);
      }
    }
  }
  return t;
}

void runOurs(benchmark::State& state, const std::vector<Triplet>& triplets, int n) {
  const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  for (auto _ : state) {
    SparsePatchSystem s;
    s.matrix.resize(n, n);
    s.triplets = triplets;
    Eigen::VectorXd rhs = b;
    if (solveSparsePatchSystem(s, rhs) != 0) state.SkipWithError("solve failed");
    benchmark::DoNotOptimize(rhs.data());
  }
  state.counters["n"] = n;
  state.counters["nnz"] = static_cast<double>(triplets.size());
}

void runBare(benchmark::State& state, const std::vector<Triplet>& triplets, int n) {
  Matrix K(n, n);
  K.setFromTriplets(triplets.begin(), triplets.end());
  K.makeCompressed();
  const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  for (auto _ : state) {
    Eigen::SparseLU<Matrix, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(K);
    lu.factorize(K);
    Eigen::VectorXd x = lu.solve(b);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["n"] = n;
}

// A second right-hand side on a factorised record: the solve alone.
void runResolve(benchmark::State& state, const std::vector<Triplet>& triplets, int n) {
  SparsePatchSystem s;
  s.matrix.resize(n, n);
  s.triplets = triplets;
  Eigen::VectorXd rhs = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  solveSparsePatchSystem(s, rhs);
  const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, 2.0, 3.0);
  for (auto _ : state) {
    rhs = b;
    solveSparsePatchSystem(s, rhs);
    benchmark::DoNotOptimize(rhs.data());
  }
  state.counters["n"] = n;
}

// Our call and the bare one alternate inside one loop, so that a changing machine load hits both
// alike; the counters give the time of each (ms) and their ratio.
void runRatio(benchmark::State& state, const std::vector<Triplet>& triplets, int n) {
  using Clock = std::chrono::steady_clock;
  Matrix K(n, n);
  K.setFromTriplets(triplets.begin(), triplets.end());
  K.makeCompressed();
  const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
  double ours = 0.0, bare = 0.0;
  for (auto _ : state) {
    // The patch side hands over a filled record: only the call is timed.
    SparsePatchSystem s;
    s.matrix.resize(n, n);
    s.triplets = triplets;
    Eigen::VectorXd rhs = b;
    const auto t0 = Clock::now();
    if (solveSparsePatchSystem(s, rhs) != 0) state.SkipWithError("solve failed");
    benchmark::DoNotOptimize(rhs.data());
    const auto t1 = Clock::now();
    {
      Eigen::SparseLU<Matrix, Eigen::COLAMDOrdering<int>> lu;
      lu.analyzePattern(K);
      lu.factorize(K);
      Eigen::VectorXd x = lu.solve(b);
      benchmark::DoNotOptimize(x.data());
    }
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    bare += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["n"] = n;
  state.counters["ours_ms"] = ours / iterations;
  state.counters["bare_ms"] = bare / iterations;
  state.counters["ratio"] = bare > 0.0 ? ours / bare : 0.0;
}

void BM_ChainOurs(benchmark::State& state) {
  const int nb = static_cast<int>(state.range(0)), bs = static_cast<int>(state.range(1));
  runOurs(state, chainTriplets(nb, bs), nb * bs);
}
void BM_ChainBare(benchmark::State& state) {
  const int nb = static_cast<int>(state.range(0)), bs = static_cast<int>(state.range(1));
  runBare(state, chainTriplets(nb, bs), nb * bs);
}
void BM_ChainResolve(benchmark::State& state) {
  const int nb = static_cast<int>(state.range(0)), bs = static_cast<int>(state.range(1));
  runResolve(state, chainTriplets(nb, bs), nb * bs);
}
void BM_GridOurs(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0)), bs = static_cast<int>(state.range(1));
  runOurs(state, gridTriplets(g, bs), g * g * bs);
}
void BM_GridBare(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0)), bs = static_cast<int>(state.range(1));
  runBare(state, gridTriplets(g, bs), g * g * bs);
}

void BM_ChainRatio(benchmark::State& state) {
  const int nb = static_cast<int>(state.range(0)), bs = static_cast<int>(state.range(1));
  runRatio(state, chainTriplets(nb, bs), nb * bs);
}
void BM_GridRatio(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0)), bs = static_cast<int>(state.range(1));
  runRatio(state, gridTriplets(g, bs), g * g * bs);
}

void chainArgs(benchmark::internal::Benchmark* b) {
  for (const auto& a : std::vector<std::pair<int, int>>{{8, 10}, {8, 50}, {8, 200}, {20, 100}})
    b->Args({a.first, a.second});
  b->Unit(benchmark::kMillisecond);
}
void gridArgs(benchmark::internal::Benchmark* b) {
  for (const auto& a : std::vector<std::pair<int, int>>{{10, 10}, {16, 10}, {10, 40}, {20, 10}})
    b->Args({a.first, a.second});
  b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ChainOurs)->Apply(chainArgs);
BENCHMARK(BM_ChainBare)->Apply(chainArgs);
BENCHMARK(BM_ChainResolve)->Apply(chainArgs);
BENCHMARK(BM_GridOurs)->Apply(gridArgs);
BENCHMARK(BM_GridBare)->Apply(gridArgs);
BENCHMARK(BM_ChainRatio)->Apply(chainArgs);
BENCHMARK(BM_GridRatio)->Apply(gridArgs);

BENCHMARK_MAIN();
