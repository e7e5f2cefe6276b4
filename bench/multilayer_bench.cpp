// The transfer-matrix sweep of a layered slab (1000 frequencies, 200 layers between two
// half-spaces): the layer set-up with its wave quantities, the transfer matrix and the
// coefficients, against a plain loop doing the same complex arithmetic on flat arrays, run
// interleaved. Once the frequency solutions are sized, a sweep must allocate nothing. The
// retrieval of effective parameters is timed per frequency beside it.
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "incident/multilayer1dconfig.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;
using cplx = std::complex<double>;

namespace {

constexpr int kLayers = 200;
constexpr int kFrequencies = 1000;

// The four property cycles have periods 7, 3, 5 and 11, so no two of the 200 inner layers are
// alike. Layer 8, for example, gets eps 2.5, mu 1.5, sigma 0.03 and l 0.018.
multilayer1DConfig makeSlab() {
  multilayer1DConfig c;
  c.ft = pt_EM;
  layer1Dmat vacuum;
  c.layerProps.push_back(vacuum);
  for (int i = 0; i < kLayers; ++i) {
    layer1Dmat m;
    m.eps = cplx(2.0 + (i % 7) * 0.5, 0.0);
    m.mu = cplx(1.0 + (i % 3) * 0.25, 0.0);
    m.sigma = cplx(0.01 * (i % 5), 0.0);
    m.l = 0.01 + 0.001 * (i % 11);
    c.layerProps.push_back(m);
  }
  c.layerProps.push_back(vacuum);
  c.numLayers = static_cast<int>(c.layerProps.size());
  for (int i = 1; i <= kLayers; ++i) c.slabThickness += c.layerProps[static_cast<std::size_t>(i)].l;
  c.wMin = 0.1;
  c.wMax = 50.0;
  c.numWDiv = kFrequencies - 1;
  c.computeFrequencies();
  // Sized once, so that later sweeps overwrite the same records; the allocation check in main
  // depends on this.
  c.freqSolutions.resize(static_cast<std::size_t>(c.numW));
  return c;
}

// The order matters: the transfer matrix needs the layer quantities at this frequency, and the
// coefficients need the finished matrix.
void sweep(multilayer1DConfig& c) {
  for (int j = 0; j < c.numW; ++j) {
    multilayer1DFreqSolution& s = c.freqSolutions[static_cast<std::size_t>(j)];
    s.setUpLayers(c.wVals[static_cast<std::size_t>(j)], c);
    s.computeTransferMatrix();
    s.computeCoefficients();
  }
}

// The same arithmetic on flat arrays: per layer the effective values, speed, impedance, wave
// number and phase factor; per interface its matrix; the running 2x2 product; the coefficients.
struct Plain {
  std::vector<cplx> eps, mu, sigma;
  std::vector<double> l;
  std::vector<cplx> Z, k, phase;    // per frequency and layer
  std::vector<cplx> D;              // per frequency and interface: 1/tau, rho/tau
  // T holds t00, t01, t10, t11 in turn for each frequency; the others hold one value per
  // frequency.
  std::vector<cplx> T, S11, S21, R, Tr, A;

  explicit Plain(const multilayer1DConfig& c) {
    for (const layer1Dmat& m : c.layerProps) {
      eps.push_back(m.eps);
      mu.push_back(m.mu);
      sigma.push_back(m.sigma);
      l.push_back(m.l);
    }
    // n counts both half-spaces, so it is 202 here, with 201 interfaces. Sizing everything now
    // keeps allocation out of run.
    const std::size_t n = eps.size();
    Z.resize(n * kFrequencies);
    k.resize(n * kFrequencies);
    phase.resize(n * kFrequencies);
    D.resize(2 * (n - 1) * kFrequencies);
    T.resize(4 * kFrequencies);
    S11.resize(kFrequencies);
    S21.resize(kFrequencies);
    R.resize(kFrequencies);
    Tr.resize(kFrequencies);
    A.resize(kFrequencies);
  }

  // w needs at least kFrequencies entries, none of them zero, because the conductivity term
  // divides by the frequency.
  void run(const std::vector<double>& w) {
    const std::size_t n = eps.size();
    const cplx I(0.0, 1.0);
    for (int f = 0; f < kFrequencies; ++f) {
      const double om = w[static_cast<std::size_t>(f)];
      cplx* z = &Z[f * n];
      cplx* kk = &k[f * n];
      cplx* ph = &phase[f * n];
      for (std::size_t i = 0; i < n; ++i) {
        // Conductivity enters as a negative imaginary part: sigma 0.04 at om 0.1 adds -0.4i. With
        // this sign a lossy layer's phase factor exceeds 1 in magnitude, and the transmitted wave
        // decays through 1 / t00.
        const cplx e = eps[i] + sigma[i] / (I * om);
        cplx v = 1.0 / std::sqrt(e * mu[i]);
        if (v.real() < 0.0) v = -v;
        z[i] = v * mu[i];
        kk[i] = om / v;
        // The product below reads ph for layers 1 to n - 2 only, so an outer layer without
        // thickness can leave its entry untouched.
        if (l[i] > 0.0) ph[i] = std::exp(I * kk[i] * l[i]);
      }
      cplx* d = &D[2 * (n - 1) * f];
      for (std::size_t j = 0; j + 1 < n; ++j) {
        // Two values describe the symmetric interface matrix. Impedances 1 and 3 give rho 0.5 and
        // tau 1.5, hence entries 2/3 and 1/3; equal impedances give the identity.
        const cplx rho = (z[j + 1] - z[j]) / (z[j + 1] + z[j]);
        const cplx tau = 2.0 * z[j + 1] / (z[j] + z[j + 1]);
        d[2 * j] = 1.0 / tau;
        d[2 * j + 1] = rho / tau;
      }
      // The product starts as the first interface's matrix; each inner layer then multiplies it
      // from the right by its phase matrix and its far interface.
      cplx t00 = d[0], t01 = d[1], t10 = d[1], t11 = d[0];
      for (std::size_t c = 1; c + 1 < n; ++c) {
        const cplx p = ph[c], q = 1.0 / ph[c];
        // These temporaries keep the phase-scaled product intact while all four entries of T are
        // overwritten.
        const cplx a00 = t00 * p, a01 = t01 * q, a10 = t10 * p, a11 = t11 * q;
        const cplx dd = d[2 * c], de = d[2 * c + 1];
        t00 = a00 * dd + a01 * de;
        t01 = a00 * de + a01 * dd;
        t10 = a10 * dd + a11 * de;
        t11 = a10 * de + a11 * dd;
      }
      T[4 * f] = t00;
      T[4 * f + 1] = t01;
      T[4 * f + 2] = t10;
      T[4 * f + 3] = t11;
      S21[f] = 1.0 / t00;
      S11[f] = t10 * S21[f];
      R[f] = std::norm(S11[f]);
      // The impedance ratio weights the transmitted power for differing half-spaces; it is 1 here,
      // since both are the same vacuum.
      Tr[f] = std::norm(S21[f]) * z[0] / z[n - 1];
      A[f] = 1.0 - R[f] - Tr[f];
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Transfer-matrix sweep of a layered slab against flat arrays", opt);
  multilayer1DConfig config = makeSlab();
  Plain plain(config);
  // This first sweep also warms up the records before allocations are counted.
  sweep(config);
  plain.run(config.wVals);

  double worst = 0.0;
  for (int f = 0; f < kFrequencies; ++f) {
    const multilayer1DFreqSolution& s = config.freqSolutions[static_cast<std::size_t>(f)];
    // S11 is compared absolutely while its size is below 1. S21 can be tiny behind many lossy
    // layers, so its error is relative, with a floor against division by zero.
    worst = std::max({worst, std::abs(s.S11 - plain.S11[f]) / std::max(1.0, std::abs(plain.S11[f])),
                      std::abs(s.S21 - plain.S21[f]) / std::max(1e-300, std::abs(plain.S21[f])),
                      std::abs(s.absorbance - plain.A[f])});
  }
  rep.check(worst < 1e-9, "the sweep's coefficients equal the flat loop's");
  {
    // The label is built before the watch starts, so its own heap use is not counted.
    const std::string what = "a sweep of sized solutions allocates nothing";
    const qbtest::AllocationWatch watch;
    sweep(config);
    sweep(config);
    // The count is read before the report is called, which keeps the report's work out of it.
    const std::uint64_t allocations = watch.count();
    rep.check(allocations == 0, what);
  }
  rep.add(qbbench::comparePair("1000 frequencies x 200 layers", opt, [&] {
    sweep(config);
    qbbench::keep(config.freqSolutions.back().S21);
  }, [&] {
    plain.run(config.wVals);
    qbbench::keep(plain.S21.back());
  }));

  // The retrieval over the sweep, per frequency (no baseline).
  config.slabThickness = 0.0;
  for (int i = 1; i <= kLayers; ++i) config.slabThickness += config.layerProps[static_cast<std::size_t>(i)].l;
  // The retrieval works on the solutions left by the last sweep; 20 rounds average the time over
  // 20000 frequencies, while a smoke run needs one round for the check.
  const int rounds = opt.smoke ? 1 : 20;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) retrieveEffectiveParameters(config);
  const auto t1 = std::chrono::steady_clock::now();
  bool retrieved = true;
  for (const multilayer1DFreqSolution& s : config.freqSolutions)
    retrieved = retrieved && s.retrieval.retrievalDone;
  rep.check(retrieved, "every frequency is retrieved");
  if (!opt.smoke)
    std::printf("retrieval: %.1f ns per frequency\n",
                std::chrono::duration<double, std::nano>(t1 - t0).count() / (rounds * kFrequencies));
  return rep.finish();
}
