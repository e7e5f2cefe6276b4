// Transfer matrices of layered slabs against the closed forms of a slab between equal half-spaces,
// frequency lists, and the retrieval of effective parameters from the closed-form coefficients.
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/startupfiles.h"
#include "incident/multilayer1dconfig.h"
#include "incident/sparametersretrieval.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;
using cplx = std::complex<double>;

namespace {

constexpr double kPi = 3.14159265358979323846;

layer1Dmat emLayer(cplx eps, cplx mu, cplx sigma, double l) {
  layer1Dmat m;
  m.eps = eps;
  m.mu = mu;
  m.sigma = sigma;
  m.l = l;
  return m;
}

// Half-space, slab, half-space.
multilayer1DConfig slabConfig(physicsT ft, const layer1Dmat& outside, const layer1Dmat& slab) {
  multilayer1DConfig c;
  c.ft = ft;
  c.layerProps = {outside, slab, outside};
  c.numLayers = 3;
  c.slabThickness = slab.l;
  return c;
}

// Fabry-Perot closed form of a slab of impedance Z1 and complex wave number k, thickness d,
// between half-spaces of impedance Z0 (phase factor X = exp(-i k d) of one pass): the multiple
// reflections sum to r = rho (1 - X^2) / (1 - rho^2 X^2), t = (1 - rho^2) X / (1 - rho^2 X^2).
struct SlabResponse {
  cplx r, t;
};
SlabResponse fabryPerot(cplx Z0, cplx Z1, cplx k, double d) {
  const cplx rho = (Z1 - Z0) / (Z1 + Z0);
  const cplx X = std::exp(cplx(0.0, -1.0) * k * d);
  const cplx den = 1.0 - rho * rho * X * X;
  return {rho * (1.0 - X * X) / den, (1.0 - rho * rho) * X / den};
}

void sweep(multilayer1DConfig& c) {
  c.computeFrequencies();
  c.freqSolutions.assign(static_cast<std::size_t>(c.numW), multilayer1DFreqSolution());
  for (int j = 0; j < c.numW; ++j) {
    multilayer1DFreqSolution& s = c.freqSolutions[static_cast<std::size_t>(j)];
    s.setUpLayers(c.wVals[static_cast<std::size_t>(j)], c);
    s.computeTransferMatrix();
    s.computeCoefficients();
  }
}

}  // namespace

// A lossless slab between equal half-spaces, electromagnetic and solid keys: reflection and
// transmission at every frequency of the sweep equal the closed form, R + T = 1 and A = 0.
TEST(MultilayerSweepTest, LosslessSlabMatchesTheClosedFormAtEveryFrequency) {
  struct Case {
    const char* name;
    physicsT ft;
    layer1Dmat outside, slab;
    double Z0, Z1, speed;  // impedances and slab wave speed from the material values
  };
  layer1Dmat solidOut;  // E 1, density 1
  solidOut.E = 1.0;
  solidOut.eps = 1.0;
  solidOut.mu = 1.0;
  layer1Dmat solidSlab;  // E 4, density 2: Z = sqrt(E rho), c = sqrt(E / rho)
  solidSlab.E = 4.0;
  solidSlab.eps = 0.25;
  solidSlab.mu = 2.0;
  solidSlab.l = 1.5;
  const std::vector<Case> cases = {
      {"EM eps 4", pt_EM, emLayer(1.0, 1.0, 0.0, -1), emLayer(4.0, 1.0, 0.0, 1.0), 1.0, 0.5, 0.5},
      {"solid E 4 rho 2", pt_SL, solidOut, solidSlab, 1.0, std::sqrt(8.0), std::sqrt(2.0)},
  };
  for (const Case& cs : cases) {
    multilayer1DConfig c = slabConfig(cs.ft, cs.outside, cs.slab);
    c.wMin = 0.3;
    c.wMax = 12.0;
    c.numWDiv = 97;
    sweep(c);
    ASSERT_EQ(c.freqSolutions.size(), 98u) << cs.name;
    for (const multilayer1DFreqSolution& s : c.freqSolutions) {
      const SlabResponse f = fabryPerot(cs.Z0, cs.Z1, s.w / cs.speed, cs.slab.l);
      EXPECT_NEAR(std::abs(s.S11 - f.r), 0.0, 1e-12) << cs.name << " w " << s.w;
      EXPECT_NEAR(std::abs(s.S21 - f.t), 0.0, 1e-12) << cs.name << " w " << s.w;
      EXPECT_NEAR(s.reflectance.real() + s.transmittance.real(), 1.0, 1e-12) << cs.name;
      EXPECT_NEAR(std::abs(s.absorbance), 0.0, 1e-12) << cs.name;
      EXPECT_EQ(s.reflectance.imag(), 0.0);
    }
  }
}

// Where 2 w l / v is a multiple of 2 pi (a whole number of half waves in the slab) the slab does
// not reflect; a slab matched to its surroundings reflects at no frequency.
TEST(MultilayerSweepTest, HalfWaveAndMatchedSlabsDoNotReflect) {
  multilayer1DConfig c = slabConfig(pt_EM, emLayer(1.0, 1.0, 0.0, -1), emLayer(4.0, 1.0, 0.0, 1.0));
  // k = 2 w, so k l = pi at w = pi / 2.
  c.wMin = kPi / 2.0;
  c.wMax = 2.0 * kPi;
  c.numWDiv = 3;
  sweep(c);
  for (const multilayer1DFreqSolution& s : c.freqSolutions) {
    EXPECT_NEAR(std::abs(s.S11), 0.0, 1e-12) << s.w;
    EXPECT_NEAR(std::abs(s.S21), 1.0, 1e-12) << s.w;
  }

  multilayer1DConfig m = slabConfig(pt_EM, emLayer(1.0, 1.0, 0.0, -1), emLayer(2.0, 2.0, 0.0, 0.7));
  m.wMin = 0.1;
  m.wMax = 20.0;
  m.numWDiv = 50;
  sweep(m);
  for (const multilayer1DFreqSolution& s : m.freqSolutions) {
    EXPECT_EQ(std::abs(s.S11), 0.0) << s.w;
    EXPECT_NEAR(std::abs(s.S21), 1.0, 1e-12);
    EXPECT_NEAR(s.reflectance.real(), 0.0, 1e-15);
    EXPECT_NEAR(s.transmittance.real(), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(s.absorbance), 0.0, 1e-12);
  }
}

// A conducting slab (eps_eff = eps + sigma / (i w)) and a damped solid (mu_eff = mu - i sigma / w)
// absorb: A > 0 and the coefficients follow the closed form with the complex wave number.
TEST(MultilayerSweepTest, LossySlabsAbsorbAndFollowTheClosedForm) {
  for (physicsT ft : {pt_EM, pt_SL}) {
    const layer1Dmat slab = emLayer(3.0, 1.5, 0.4, 0.8);
    multilayer1DConfig c = slabConfig(ft, emLayer(1.0, 1.0, 0.0, -1), slab);
    c.wMin = 0.5;
    c.wMax = 8.0;
    c.numWDiv = 40;
    sweep(c);
    for (const multilayer1DFreqSolution& s : c.freqSolutions) {
      const cplx I(0.0, 1.0);
      const cplx epsE = ft == pt_EM ? slab.eps + slab.sigma / (I * s.w) : slab.eps;
      const cplx muE = ft == pt_EM ? slab.mu : slab.mu - I * slab.sigma / s.w;
      const cplx Z1 = std::sqrt(muE / epsE);
      const cplx k = s.w * std::sqrt(epsE * muE);
      ASSERT_LT(k.imag(), 0.0);  // this sign of loss decays along the slab
      const SlabResponse f = fabryPerot(1.0, Z1, k, slab.l);
      EXPECT_NEAR(std::abs(s.S11 - f.r), 0.0, 1e-12) << s.w;
      EXPECT_NEAR(std::abs(s.S21 - f.t), 0.0, 1e-12) << s.w;
      EXPECT_GT(s.absorbance.real(), 1e-6) << s.w;
      EXPECT_NEAR(s.absorbance.real(),
                  1.0 - std::norm(f.r) - std::norm(f.t), 1e-12);
    }
  }
}

// Two slab layers: the transfer matrix is the product of the closed-form interface and
// propagation matrices, in the order D0 P1 D1 P2 D2.
TEST(MultilayerSweepTest, TwoLayerTransferMatrixIsTheOrderedProduct) {
  multilayer1DConfig c;
  c.ft = pt_EM;
  c.layerProps = {emLayer(1.0, 1.0, 0.0, -1), emLayer(4.0, 1.0, 0.0, 0.5),
                  emLayer(9.0, 1.0, 0.0, 0.25), emLayer(2.0, 1.0, 0.0, -1)};
  c.numLayers = 4;
  multilayer1DFreqSolution s;
  const double w = 1.7;
  s.setUpLayers(w, c);
  s.computeTransferMatrix();
  // 2x2 products written out by hand.
  using M = std::array<cplx, 4>;
  auto mul = [](const M& a, const M& b) {
    return M{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
             a[2] * b[1] + a[3] * b[3]};
  };
  const double Z[] = {1.0, 0.5, 1.0 / 3.0, std::sqrt(0.5)};
  auto D = [&](int j) {
    const double rho = (Z[j + 1] - Z[j]) / (Z[j + 1] + Z[j]);
    const double tau = 2.0 * Z[j + 1] / (Z[j] + Z[j + 1]);
    return M{1.0 / tau, rho / tau, rho / tau, 1.0 / tau};
  };
  auto P = [&](double k, double l) {
    const cplx f = std::exp(cplx(0.0, k * l));
    return M{f, 0.0, 0.0, 1.0 / f};
  };
  const M T = mul(mul(mul(mul(D(0), P(2.0 * w, 0.5)), D(1)), P(3.0 * w, 0.25)), D(2));
  for (int r = 0; r < 2; ++r)
    for (int q = 0; q < 2; ++q)
      EXPECT_NEAR(std::abs(s.transferMatrix(r, q) - T[static_cast<std::size_t>(2 * r + q)]), 0.0,
                  1e-13);
  s.computeCoefficients();
  EXPECT_NEAR(std::abs(s.S21 - 1.0 / T[0]), 0.0, 1e-13);
  EXPECT_NEAR(std::abs(s.S11 - T[2] / T[0]), 0.0, 1e-13);
  EXPECT_NEAR(std::abs(s.transmittance - std::norm(s.S21) * Z[0] / Z[3]), 0.0, 1e-13);

  // A copy owns its matrices and its interfaces refer to its own layers.
  multilayer1DFreqSolution copy = s;
  EXPECT_NE(copy.transferMatrix.data(), s.transferMatrix.data());
  EXPECT_EQ(copy.interfaceStates[1].left, &copy.layerStates[1]);
  EXPECT_NE(copy.interfaceStates[0].interfaceMatrix.data(), s.interfaceStates[0].interfaceMatrix.data());
  EXPECT_EQ(copy.interfaceStates[0].interfaceMatrix(0, 1), s.interfaceStates[0].interfaceMatrix(0, 1));
  EXPECT_EQ(copy.transferMatrix(1, 0), s.transferMatrix(1, 0));
}

TEST(MultilayerSweepTest, FrequencyListsAndAutomaticLowestFrequency) {
  multilayer1DConfig c = slabConfig(pt_EM, emLayer(1.0, 1.0, 0.0, -1), emLayer(4.0, 1.0, 0.0, 2.0));
  c.wMin = 1.0;
  c.wMax = 3.0;
  c.numWDiv = 4;
  c.computeFrequencies();
  EXPECT_EQ(c.numW, 5);
  EXPECT_EQ(c.wVals, (std::vector<double>{1.0, 1.5, 2.0, 2.5, 3.0}));

  // v = 1 / sqrt(4) over a slab of 2: wMin = 0.25.
  c.wMin = -0.01;
  c.wMax = 1.25;
  c.computeFrequencies();
  EXPECT_DOUBLE_EQ(c.wMin, 0.25);
  EXPECT_DOUBLE_EQ(c.wVals.front(), 0.25);
  EXPECT_DOUBLE_EQ(c.wVals.back(), 1.25);
}

TEST(MultilayerSweepDeathTest, BadSweepsStop) {
  multilayer1DConfig c = slabConfig(pt_EM, emLayer(1.0, 1.0, 0.0, -1), emLayer(4.0, 1.0, 0.0, 2.0));
  c.numWDiv = 0;
  QB_EXPECT_FATAL(c.computeFrequencies(), "numWDiv must be positive\n");
  c.numWDiv = 4;
  c.wMin = 0.0;
  c.slabThickness = 0.0;
  QB_EXPECT_FATAL(c.computeFrequencies(), "automatic wMin needs a slab of positive thickness\n");
  c.layerProps.resize(1);
  multilayer1DFreqSolution s;
  QB_EXPECT_FATAL(s.setUpLayers(1.0, c), "multilayer configuration needs two half-spaces\n");
  ComplexMatrix a(2, 3), b(2, 2), r;
  QB_EXPECT_FATAL(complexMatrixProduct(r, a, b), "p == RightMat.rows()");
}

// ---- retrieval ----

namespace {

// Closed-form coefficients of a homogeneous slab in vacuum for the retrieval.
void setInputs(SParaRetrieval& r, cplx eps, cplx mu, double d, double w) {
  const cplx k = w * std::sqrt(eps * mu);
  const SlabResponse f = fabryPerot(1.0, std::sqrt(mu / eps), k, d);
  r.S11 = f.r;
  r.S21 = f.t;
  r.eps0 = 1.0;
  r.mu0 = 1.0;
  r.slabThickness = d;
  r.w = w;
}

}  // namespace

// Over a sweep that crosses several branches of the logarithm the continuity sort gives back eps,
// mu, eta and k of the slab, p rising by one at each crossing.
TEST(SParaRetrievalTest, ContinuitySortRecoversTheSlabOverSeveralBranches) {
  const cplx eps = 4.0, mu = 1.0;
  const double d = 1.0;
  std::vector<SParaRetrieval> records(300);
  const SParaRetrieval* prev = nullptr;
  int lastP = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    SParaRetrieval& r = records[i];
    const double w = 0.4 + 0.0371 * static_cast<double>(i);
    setInputs(r, eps, mu, d, w);
    ASSERT_TRUE(r.retrieve(0, 0, -1.0, prev)) << w;
    const double k = 2.0 * w;
    EXPECT_NEAR(std::abs(r.eps - eps), 0.0, 1e-6) << w;
    EXPECT_NEAR(std::abs(r.mu - mu), 0.0, 1e-6) << w;
    EXPECT_NEAR(std::abs(r.etas - 0.5), 0.0, 1e-6) << w;
    EXPECT_NEAR(std::abs(r.ks - k), 0.0, 1e-6) << w;
    // The unwrapped phase is the slab's k d.
    EXPECT_NEAR(r.phase, k * d, 1e-6) << w;
    EXPECT_TRUE(r.p == lastP || r.p == lastP + 1) << w;
    lastP = r.p;
    EXPECT_TRUE(r.retrievalDone);
    prev = &r;
  }
  EXPECT_GE(lastP, 3);
}

// psType 1 with the true speed picks the right branch without a previous record; psType 2 takes
// the given p, and SPECIFIED_P forces it for psType 2 and for the continuity sort.
TEST(SParaRetrievalTest, ReferenceSpeedAndSpecifiedBranch) {
  const cplx eps = 4.0, mu = 1.0;
  for (double w : {0.7, 2.9, 5.3, 9.1}) {
    SParaRetrieval r;
    setInputs(r, eps, mu, 1.0, w);
    r.retrieve(1, 0, 0.5, nullptr);
    EXPECT_NEAR(std::abs(r.ks - 2.0 * w), 0.0, 1e-6) << w;
    EXPECT_NEAR(std::abs(r.eps - eps), 0.0, 1e-6) << w;
  }
  // w = 5.3: k d = 10.6 lies on branch 2.
  SParaRetrieval r2;
  setInputs(r2, eps, mu, 1.0, 5.3);
  r2.retrieve(2, 2, -1.0, nullptr);
  EXPECT_EQ(r2.p, 2);
  EXPECT_NEAR(std::abs(r2.eps - eps), 0.0, 1e-6);

  retrievalSettings().hasSpecifiedP = true;
  retrievalSettings().specifiedP = 2;
  SParaRetrieval r3;
  setInputs(r3, eps, mu, 1.0, 5.3);
  r3.retrieve(2, 0, -1.0, nullptr);
  EXPECT_EQ(r3.p, 2);
  EXPECT_NEAR(std::abs(r3.eps - eps), 0.0, 1e-6);
  SParaRetrieval r4;
  setInputs(r4, eps, mu, 1.0, 5.4);
  r4.retrieve(0, 0, -1.0, &r3);
  EXPECT_EQ(r4.p, 2);
  retrievalSettings().specifiedP = 0;
  SParaRetrieval r5;
  setInputs(r5, eps, mu, 1.0, 5.4);
  r5.retrieve(0, 0, -1.0, &r3);
  EXPECT_EQ(r5.p, 0);
}

// A lossy slab gives back its complex eps; the first record at w = 0 takes branch 0.
TEST(SParaRetrievalTest, LossySlabGivesItsComplexPermittivity) {
  const cplx eps(3.0, -0.6), mu(1.2, 0.0);
  const SParaRetrieval* prev = nullptr;
  std::vector<SParaRetrieval> records(60);
  for (std::size_t i = 0; i < records.size(); ++i) {
    SParaRetrieval& r = records[i];
    setInputs(r, eps, mu, 0.7, 0.3 + 0.1 * static_cast<double>(i));
    r.retrieve(0, 0, -1.0, prev);
    EXPECT_NEAR(std::abs(r.eps - eps), 0.0, 1e-6) << r.w;
    EXPECT_NEAR(std::abs(r.mu - mu), 0.0, 1e-6) << r.w;
    EXPECT_LT(r.ks.imag(), 0.0);
    prev = &r;
  }
  SParaRetrieval zero;
  setInputs(zero, eps, mu, 0.7, 0.0);
  zero.S11 = 0.1;
  zero.S21 = 0.9;
  zero.p = 7;
  zero.retrieve(0, 5, -1.0, nullptr);
  EXPECT_EQ(zero.p, 0);
}

// v = 0.5 exactly: p = 1 is 0.5 above v and p - 1 is 0.5 below, so the diagnostic line is written
// and the tie takes p - 1.
TEST(SParaRetrievalTest, ContinuityTieTakesTheLowerBranchWithItsLine) {
  SParaRetrieval prev;
  SParaRetrieval r;
  r.slabThickness = 2.0;
  r.ksps0 = cplx(0.25, 0.0);  // a = 0.5
  prev.phase = 0.5 + kPi;       // v = pi / 2 pi = 0.5
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  const int p = r.branchByPhaseContinuity(prev);
  std::cout.rdbuf(old);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(r.p, 0);
  const std::string text = captured.str();
  EXPECT_EQ(text.rfind("prevPhase/2PI", 0), 0u) << text;
  EXPECT_NE(text.find("\tkrd/2PI\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\tpProposeD\t0.5\n"), std::string::npos) << text;

  // Within the window the nearer branch is taken quietly.
  prev.phase = 0.5 + 2.0 * kPi * 0.9;
  captured.str("");
  std::cout.rdbuf(captured.rdbuf());
  EXPECT_EQ(r.branchByPhaseContinuity(prev), 1);
  prev.phase = 0.5 + 2.0 * kPi * 1.2;
  EXPECT_EQ(r.branchByPhaseContinuity(prev), 1);
  std::cout.rdbuf(old);
  EXPECT_EQ(captured.str(), "");
}

// A small denominator with a previous record marks the record; with the combined formula the
// retrieval still succeeds. Its lines carry the marker pair for paraA, 1/eps and 1/mu.
TEST(SParaRetrievalTest, SmallDenominatorMarksTheRecordLines) {
  SParaRetrieval prev;
  SParaRetrieval r;
  r.S11 = cplx(0.0, 0.0);
  r.S21 = cplx(0.99, 0.0);  // denom = 1 - 0.98 = 0.0199 -> not small
  r.slabThickness = 1.0;
  r.eps0 = r.mu0 = 1.0;
  r.w = 1.0;
  r.S21 = cplx(0.999, 0.0);  // denom = 0.002 < 0.01
  EXPECT_TRUE(r.retrieveWithSignCheck(true, &prev));
  EXPECT_FALSE(r.valid);
  EXPECT_FALSE(r.denomSmall);

  retrievalSettings().NEW_zZCALC = false;
  SParaRetrieval q = r;
  EXPECT_FALSE(q.retrieveWithSignCheck(true, &prev));
  EXPECT_FALSE(q.valid);
  EXPECT_TRUE(q.denomSmall);
  SParaRetrieval first = r;
  EXPECT_TRUE(first.retrieveWithSignCheck(true, nullptr));
  EXPECT_TRUE(first.valid);

  q.eps = cplx(2.0, 0.0);
  q.mu = cplx(4.0, 0.0);
  q.paraA = cplx(3.0, 0.0);
  std::ostringstream full, shortLine;
  q.print(full);
  q.printShort(shortLine);
  // The marker pair in the stream's default six digits.
  const std::string marker = "( -0.000123123 , -0.000123123 )";
  EXPECT_NE(full.str().find("\tparaA\t" + marker + "\tparaB\t"), std::string::npos) << full.str();
  EXPECT_NE(full.str().find("\tepsInv\t" + marker + "\tmuInv\t" + marker + "\tflg\t0\t"),
            std::string::npos)
      << full.str();
  EXPECT_EQ(full.str().rfind(shortLine.str(), 0), 0u);
  EXPECT_EQ(shortLine.str().substr(shortLine.str().size() - marker.size()), marker);
  q.valid = true;
  std::ostringstream valid;
  q.printShort(valid);
  EXPECT_NE(valid.str().find("\tepsInv\t( 0.5 , "), std::string::npos) << valid.str();
  EXPECT_NE(valid.str().find("\tmuInv\t( 0.25 , "), std::string::npos) << valid.str();
}

TEST(SParaRetrievalTest, AdmittanceQuadrants) {
  struct Case {
    double argYs;  // of Ys = 1 / Zs
    int quadrant;
    double shifted;
  };
  const double eps = 1e-4;  // inside the 1 degree window
  const std::vector<Case> cases = {
      {-kPi + eps, 1, kPi + eps}, {kPi - eps, 1, kPi - eps}, {eps, 0, eps}, {-eps, 0, -eps},
      {1.0, -100004, 1.0},
  };
  for (const Case& c : cases) {
    SParaRetrieval r;
    r.Zs = 1.0 / std::polar(2.0, c.argYs);
    r.setAdmittance();
    EXPECT_EQ(r.argQuadrant, c.quadrant) << c.argYs;
    EXPECT_NEAR(r.ArgYs, c.shifted, 1e-12) << c.argYs;
    EXPECT_NEAR(r.ArgYs2Pi, c.argYs / kPi, 1e-12) << c.argYs;
    EXPECT_NEAR(r.absYs, 2.0, 1e-12);
  }
}

TEST(SParaRetrievalTest, BranchRefinementByThePreviousRecord) {
  // d = 2 pi: branch p moves Re ks by p. After the flip kr = 0.5; candidates 0 ... 3 give 0.5,
  // 1.5, 2.5, 3.5, and 1.5 and 2.5 are equally near prev.ks = 2: the larger p wins.
  SParaRetrieval prev;
  prev.ks = cplx(2.0, 0.0);
  prev.ksBase = cplx(2.0, 0.0);
  SParaRetrieval r;
  r.slabThickness = 2.0 * kPi;
  r.w = 1.0;
  r.Zs = 1.0;
  r.etas = 1.0;
  r.ksBase = cplx(-0.5, 0.0);
  r.ks = cplx(2.2, 0.0);
  r.refineBranchByPrevious(&prev);
  EXPECT_EQ(r.p, 2);
  EXPECT_NEAR(r.ks.real(), 2.5, 1e-12);
  EXPECT_NEAR(r.phase, 2.0 * kPi * 2.5, 1e-9);
  EXPECT_EQ(r.etas, cplx(-1.0, 0.0));

  // Every candidate has a negative real wave number: the record stays as it was.
  SParaRetrieval s = r;
  s.ksBase = cplx(50.0, 0.0);
  s.ks = cplx(1.0, 0.5);
  s.p = 9;
  prev.ksBase = cplx(-40.0, 0.0);
  const SParaRetrieval before = s;
  s.refineBranchByPrevious(&prev);
  EXPECT_EQ(s.p, 9);
  EXPECT_EQ(s.ks, before.ks);
  EXPECT_EQ(s.ksBase, before.ksBase);
  EXPECT_EQ(s.etas, before.etas);
  EXPECT_EQ(s.Zs, before.Zs);

  // A negative real wave number is made positive first.
  SParaRetrieval t;
  t.slabThickness = 1.0;
  t.w = 2.0;
  t.Zs = std::polar(1.0, 0.3);
  t.etas = cplx(0.5, 0.0);
  t.ks = cplx(-0.3, 0.0);
  t.ksps0 = t.ks;
  t.p = 1;
  t.makeRealWaveNumberPositive(nullptr);
  EXPECT_NEAR(t.ks.real(), 0.3, 1e-15);
  EXPECT_EQ(t.p, -1);
  EXPECT_EQ(t.etas, cplx(-0.5, 0.0));
  EXPECT_NEAR(std::abs(t.mu - t.ks * t.etas / 2.0), 0.0, 1e-15);
}

// The decision list of the sign check.
TEST(SParaRetrievalTest, SignCheckDecisions) {
  using S = SignChoice;
  struct Case {
    int W, B;
    double e1, e2;
    SignChoice expected;
  };
  const std::vector<Case> cases = {
      {-1, -1, 0, 0, S::Reversed},   {1, 1, 0, 0, S::Kept},
      {0, 0, 0.5, 0.5, S::FallbackE}, {0, 0, 3.0, -1.0, S::Kept},
      {0, 0, 3.0, 1.0, S::Reversed}, {0, 0, 1.0, 3.0, S::Kept},
      {0, 0, -3.0, 1.0, S::Reversed}, {0, 0, -3.0, -1.0, S::Reversed},
      {0, 0, -1.0, -3.0, S::Kept},   {0, 0, 0.0, 5.0, S::FallbackE},
      {-1, 0, 0, 0, S::Reversed},    {1, 0, 0, 0, S::Kept},
      {0, -1, 0, 0, S::Reversed},    {0, 1, 0, 0, S::Kept},
      {1, -1, 0.5, 0.5, S::FallbackF}, {-1, 1, 3.0, -1.0, S::Kept},
      {1, -1, -3.0, 1.0, S::Reversed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(signCheckDecision(c.W, c.B, c.e1, c.e2), c.expected)
        << c.W << " " << c.B << " " << c.e1 << " " << c.e2;

  bool undecided = true;
  EXPECT_EQ(signCheckFallbackE(0.2, 40.0, false, undecided), S::Reversed);
  EXPECT_FALSE(undecided);
  EXPECT_EQ(signCheckFallbackE(0.1, 4.0, false, undecided), S::Kept);
  EXPECT_FALSE(undecided);
  EXPECT_EQ(signCheckFallbackE(0.1, 40.0, true, undecided), S::Reversed);
  EXPECT_FALSE(undecided);
  EXPECT_EQ(signCheckFallbackE(0.1, 40.0, false, undecided), S::Kept);
  EXPECT_TRUE(undecided);

  EXPECT_EQ(signCheckAttenuationVote(1.0, -2.0, 3.0, false), 0);
  EXPECT_EQ(signCheckAttenuationVote(-5.0, 5.0, 3.0, false), 1);
  EXPECT_EQ(signCheckAttenuationVote(5.0, 5.0, 3.0, true), 1);
  EXPECT_EQ(signCheckAttenuationVote(5.0, -5.0, 3.0, false), -1);
}

TEST(SParaRetrievalDeathTest, SignCheckStopsWhenBothCandidatesAttenuateAlike) {
  QB_EXPECT_FATAL(signCheckAttenuationVote(5.0, 5.0, 3.0, false),
                  "Since ks should be opposite of each other, not both can be positive\n");
  QB_EXPECT_FATAL(signCheckAttenuationVote(-5.0, -5.0, 3.0, false),
                  "Since ks should be opposite of each other, not both can be negative\n");
  retrievalSettings().datSortForSRetrievalInstance.usePhaseAngle2Sort = false;
  SParaRetrieval prev, r;
  setInputs(r, 4.0, 1.0, 1.0, 1.0);
  QB_EXPECT_FATAL(r.retrieve(0, 0, -1.0, &prev),
                  "Only (datSortForSRetrievalInstance::usePhaseAngle2Sort == true) is correct!");
}

// Near a phase of 0 or 180 degrees with a growing wave number the sign check runs against the
// previous record and keeps the candidate nearer to it; its line goes to the flip-sign file.
TEST(SParaRetrievalTest, SignCheckRunsNearTheBranchPointsAndKeepsTheNearerCandidate) {
  // A slab with gain (Im k > 0) so that the check triggers.
  const cplx eps(4.0, 0.05), mu(1.0, 0.0);
  std::vector<SParaRetrieval> records(40);
  const SParaRetrieval* prev = nullptr;
  for (std::size_t i = 0; i < records.size(); ++i) {
    SParaRetrieval& r = records[i];
    setInputs(r, eps, mu, 1.0, 0.05 + 0.04 * static_cast<double>(i));
    r.retrieve(0, 0, -1.0, prev);
    prev = &r;
  }
  closeStartupFile(StartupFile::RetrievalFlipSign);
  const std::string flips = qbtest::readFileOrEmpty("dbRetrievalFlipSign.txt");
  EXPECT_EQ(flips.rfind("w\t", 0), 0u) << flips;
  EXPECT_NE(flips.find("\tstatusFlip\t"), std::string::npos);
  EXPECT_NE(flips.find("ksdN/2PI\t( "), std::string::npos);
  for (const SParaRetrieval& r : records) {
    EXPECT_NEAR(std::abs(r.eps - eps), 0.0, 1e-6) << r.w;
    EXPECT_NEAR(std::abs(r.mu - mu), 0.0, 1e-6) << r.w;
  }
}

// Once a frequency solution is sized, another frequency allocates nothing.
TEST(MultilayerSweepTest, SizedSolutionsAllocateNothing) {
  multilayer1DConfig c = slabConfig(pt_EM, emLayer(1.0, 1.0, 0.0, -1), emLayer(4.0, 1.0, 0.5, 1.0));
  c.layerProps.insert(c.layerProps.begin() + 1, emLayer(2.0, 1.0, 0.0, 0.5));
  multilayer1DFreqSolution s;
  s.setUpLayers(1.0, c);
  s.computeTransferMatrix();
  s.computeCoefficients();
  const cplx before = s.S21;
  std::uint64_t counts[3] = {0, 0, 0};
  for (double w : {2.0, 1.0}) {
    {
      const qbtest::AllocationWatch watch;
      s.setUpLayers(w, c);
      counts[0] += watch.count();
    }
    {
      const qbtest::AllocationWatch watch;
      s.computeTransferMatrix();
      counts[1] += watch.count();
    }
    {
      const qbtest::AllocationWatch watch;
      s.computeCoefficients();
      counts[2] += watch.count();
    }
  }
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(counts[1], 0u);
  EXPECT_EQ(counts[2], 0u);
  EXPECT_EQ(s.S21, before);
}
