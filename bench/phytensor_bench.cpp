// Tensor component access, +=, scaling and double contraction against the same loops on plain
// double arrays, for 3x3 and 3x3x3 tensors.
#include <benchmark/benchmark.h>

#include "tensor/phytensor.h"

using namespace qb;

namespace {

constexpr int N = 3;

vTensor<double> filled(int order, double seed) {
  vTensor<double> t;
  t.setOrderDimType(order, N, tenFULL);
  for (int f = 0; f < t.numComponents(); ++f) t[f] = seed + 0.25 * f;
  return t;
}

struct Plain {
  double a2[N][N], b2[N][N], a3[N][N][N];
  Plain() {
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        a2[i][j] = 1.0 + 0.25 * (i * N + j);
        b2[i][j] = 2.0 + 0.25 * (i * N + j);
        for (int k = 0; k < N; ++k) a3[i][j][k] = 1.0 + 0.25 * ((i * N + j) * N + k);
      }
  }
};

// --- component access: the sum of all components through indexed access -------------------------
void BM_Access2_Tensor(benchmark::State& state) {
  vTensor<double> t = filled(2, 1.0);
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) s += t(i, j);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}
void BM_Access2_Plain(benchmark::State& state) {
  Plain p;
  benchmark::DoNotOptimize(&p); // the compiler may not fold the sums at build time
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) s += p.a2[i][j];
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}
void BM_Access3_Tensor(benchmark::State& state) {
  vTensor<double> t = filled(3, 1.0);
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j)
        for (int k = 0; k < N; ++k) s += t(i, j, k);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}
void BM_Access3_Plain(benchmark::State& state) {
  Plain p;
  benchmark::DoNotOptimize(&p); // the compiler may not fold the sums at build time
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j)
        for (int k = 0; k < N; ++k) s += p.a3[i][j][k];
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}

// --- += ---------------------------------------------------------------------------------------------
template <int Order>
void BM_PlusEq_Tensor(benchmark::State& state) {
  vTensor<double> t = filled(Order, 1.0), u = filled(Order, 1e-9);
  for (auto _ : state) {
    t += u;
    benchmark::DoNotOptimize(t[0]);
    benchmark::ClobberMemory();
  }
}
template <int Order>
void BM_PlusEq_Plain(benchmark::State& state) {
  constexpr int n = Order == 2 ? N * N : N * N * N;
  double t[n], u[n];
  for (int f = 0; f < n; ++f) t[f] = 1.0 + f, u[f] = 1e-9 * f;
  benchmark::DoNotOptimize(&t);
  benchmark::DoNotOptimize(&u);
  for (auto _ : state) {
    benchmark::DoNotOptimize(u);
    for (int f = 0; f < n; ++f) t[f] += u[f];
    benchmark::DoNotOptimize(t);
    benchmark::ClobberMemory();
  }
}

// --- scaling: operator*(double, tensor) makes a new tensor ------------------------------------------
template <int Order>
void BM_Scale_Tensor(benchmark::State& state) {
  vTensor<double> t = filled(Order, 1.0);
  for (auto _ : state) {
    vTensor<double> r = 0.5 * t;
    benchmark::DoNotOptimize(r[0]);
    benchmark::ClobberMemory();
  }
}
// The same in place through flat access, for comparison.
template <int Order>
void BM_ScaleInPlace_Tensor(benchmark::State& state) {
  vTensor<double> t = filled(Order, 1.0);
  for (auto _ : state) {
    const int n = t.numComponents();
    for (int f = 0; f < n; ++f) t[f] *= 0.999999;
    benchmark::DoNotOptimize(t[0]);
    benchmark::ClobberMemory();
  }
}
template <int Order>
void BM_Scale_Plain(benchmark::State& state) {
  constexpr int n = Order == 2 ? N * N : N * N * N;
  double t[n], r[n];
  for (int f = 0; f < n; ++f) t[f] = 1.0 + f;
  benchmark::DoNotOptimize(&t);
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    for (int f = 0; f < n; ++f) r[f] = 0.5 * t[f];
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

// --- double contraction: a:b for order 2; c_i = A_ijk B_jk for order 3 --------------------------------
void BM_Contract2_Tensor(benchmark::State& state) {
  vTensor<double> a = filled(2, 1.0), b = filled(2, 2.0);
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) s += a(i, j) * b(i, j);
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}
void BM_Contract2_Plain(benchmark::State& state) {
  Plain p;
  benchmark::DoNotOptimize(&p); // the compiler may not fold the sums at build time
  for (auto _ : state) {
    double s = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) s += p.a2[i][j] * p.b2[i][j];
    benchmark::DoNotOptimize(s);
    benchmark::ClobberMemory();
  }
}
void BM_Contract3_Tensor(benchmark::State& state) {
  vTensor<double> a = filled(3, 1.0), b = filled(2, 2.0), c = filled(1, 0.0);
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) {
      double s = 0;
      for (int j = 0; j < N; ++j)
        for (int k = 0; k < N; ++k) s += a(i, j, k) * b(j, k);
      c(i) = s;
    }
    benchmark::DoNotOptimize(c(0));
    benchmark::ClobberMemory();
  }
}
void BM_Contract3_Plain(benchmark::State& state) {
  Plain p;
  benchmark::DoNotOptimize(&p); // the compiler may not fold the sums at build time
  double c[N];
  for (auto _ : state) {
    for (int i = 0; i < N; ++i) {
      double s = 0;
      for (int j = 0; j < N; ++j)
        for (int k = 0; k < N; ++k) s += p.a3[i][j][k] * p.b2[j][k];
      c[i] = s;
    }
    benchmark::DoNotOptimize(c);
    benchmark::ClobberMemory();
  }
}

} // namespace

BENCHMARK(BM_Access2_Tensor);
BENCHMARK(BM_Access2_Plain);
BENCHMARK(BM_Access3_Tensor);
BENCHMARK(BM_Access3_Plain);
BENCHMARK(BM_PlusEq_Tensor<2>);
BENCHMARK(BM_PlusEq_Plain<2>);
BENCHMARK(BM_PlusEq_Tensor<3>);
BENCHMARK(BM_PlusEq_Plain<3>);
BENCHMARK(BM_Scale_Tensor<2>);
BENCHMARK(BM_ScaleInPlace_Tensor<2>);
BENCHMARK(BM_Scale_Plain<2>);
BENCHMARK(BM_Scale_Tensor<3>);
BENCHMARK(BM_ScaleInPlace_Tensor<3>);
BENCHMARK(BM_Scale_Plain<3>);
BENCHMARK(BM_Contract2_Tensor);
BENCHMARK(BM_Contract2_Plain);
BENCHMARK(BM_Contract3_Tensor);
BENCHMARK(BM_Contract3_Plain);

BENCHMARK_MAIN();
