// Electromagnetic material evaluations at points, against plain code doing the same work, run
// interleaved.
//
// Layer coefficients: PMLData::evaluate of a region that absorbs in all three directions (x and y
// measured from corner0, z from corner1) with a profile of order 2, at random points, against a
// plain loop that forms the depth, the profile and the three scaled templates in fixed arrays.
//
// Generic numbers: gNumberL3::evaluate of a constant number (the answer is known, nothing is
// evaluated) against reading the stored dependence; gScalar::evaluate of a random input with a
// cheap random field (a linear function of the coordinates) at changing points, against plain code
// that scales the coordinates, asks the same field and forms 10^e with e from the triangular
// distribution. Repeated calls must allocate nothing.
//
// Material blocks: EMICMat::applyMaterial of a block with a full 3 x 3 permittivity and
// permeability (no coupling) against two plain 3 x 3 products on the same values;
// EMICMat::computeMaterialAt of the two blocks of a constant isotropic material against plain
// copies of the stored tensors, and of a material whose permittivity is one diagonal entry scaled
// by the random field against the plain evaluation of that entry written onto the diagonal. A
// point after the first must allocate nothing.
//
// Facet stars: the star values of a vertical interior facet point between two isotropic media
// (upwind tangential pairs with their rows, normal components from the mean normal flux) through
// the rotated field values (emComputeFacetStars, values) and through the plain-number solver with
// rows, against a plain function of the same upwind formulas writing values and rows into fixed
// arrays. A point after the first must allocate nothing.
//
// Plane wave: EMPlaneWaveSln::evaluate with fluxes in 3-D of a damped (conductive) wave at random
// points and times, against a plain function of the same cosine, exponential and products into
// fixed arrays. Repeated calls must allocate nothing.
//
// Point quantities: the linear material relation with the flux records and rows (anisotropic
// permittivity), the relation of law 11 with its linearisation, the conduction currents of a
// constant conductivity, and the Poynting vector with the energy densities, each against plain
// products on fixed arrays; a point after the first must allocate nothing.
//
// Physics fluxes: the D and B cells of the EM physics for a constant isotropic material at a new
// point of the holder, against eps E and mu H.
//
// Route stars: the side records and the star pair of the advection-diffusion-reaction route with
// the two-wave solver and derivatives, against the closed-form stars and their Jacobian; a warm
// facet point must allocate nothing.
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/phymath.h"
#include "config/phyconfig.h"
#include "functions/phytensorfieldrandom.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emauxfunctions_fields.h"
#include "physics/em/emauxfunctions_stars.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emphysics.h"
#include "physics/em/empml.h"
#include "physics/em/emsubconfig.h"
#include "physics/error/emexact.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/gtensorfld.h"

using namespace qb;

namespace {

constexpr int kPoints = 256;

// The plain side's own copy of the region's data: direction codes, corners, profile and template.
struct PlainLayer {
  int corner[3];   // which corner each direction measures from (-1 none)
  double corners[2][3];
  double w[3];     // w_0, w_1, w_2
  double S1[3];
  double S2[3][3];
  double S3[3];
};

PlainLayer plainLayer(int i, int j, int k, const double corners[2][3], const double w[3]) {
  PlainLayer p{};
  const int code[3] = {i, j, k};
  double s[3];
  for (int d = 0; d < 3; ++d) {
    p.corner[d] = code[d] - 1;
    s[d] = code[d] != 0 ? 1.0 : 0.0;
    for (int c = 0; c < 2; ++c) p.corners[c][d] = corners[c][d];
    p.w[d] = w[d];
  }
  for (int d = 0; d < 3; ++d) {
    const int a = (d + 1) % 3, b = (d + 2) % 3;
    p.S1[d] = s[d];
    p.S3[d] = (s[d] - s[a]) * (s[d] - s[b]);
    for (int e = 0; e < 3; ++e) p.S2[d][e] = e == d ? s[a] + s[b] - s[d] : s[3 - d - e];
  }
  return p;
}

// sigma(depth) times the template.
void plainEvaluate(const PlainLayer& p, const double* x, double S1[3], double S2[3][3],
                   double S3[3]) {
  double depth2 = 0.0;
  for (int d = 0; d < 3; ++d) {
    if (p.corner[d] < 0) continue;
    const double delta = x[d] - p.corners[p.corner[d]][d];
    depth2 += delta * delta;
  }
  const double depth = std::sqrt(depth2);
  const double sigma = p.w[0] + depth * (p.w[1] + depth * p.w[2]);
  for (int d = 0; d < 3; ++d) {
    S1[d] = sigma * p.S1[d];
    S3[d] = sigma * p.S3[d];
    for (int e = 0; e < 3; ++e) S2[d][e] = sigma * p.S2[d][e];
  }
}

double sumOf(const double S1[3], const double S2[3][3], const double S3[3]) {
  double sum = 0.0;
  for (int d = 0; d < 3; ++d) {
    sum += S1[d] + S3[d];
    for (int e = 0; e < 3; ++e) sum += S2[d][e];
  }
  return sum;
}

double sumOf(const PMLConstant& c) {
  double sum = 0.0;
  for (int d = 0; d < 3; ++d) {
    sum += c.S1[d] + c.S3[d];
    for (int e = 0; e < 3; ++e) sum += c.S2[d][e];
  }
  return sum;
}


// r_k(y) = c_k + y_0 - 0.5 y_1 + 0.25 y_2: cheap, so that the evaluation around it is measured.
class CheapRandomField : public CrdDependentFunc {
public:
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override {
    values.resize(3);
    const double base = x[0] - 0.5 * x[1] + 0.25 * x[2];
    for (std::size_t k = 0; k < 3; ++k) values[k] = 0.1 * static_cast<double>(k) + base;
  }
  void derivative(const std::vector<double>&, std::vector<double>&, int, int) override {}
};

CheapRandomField& field() {
  static CheapRandomField f;
  return f;
}

RandomInputSource benchRandomInput() {
  RandomInputSource source;
  source.evaluator = &field();
  source.maxX = 2.0;
  source.coordinateCount = 3;
  source.exponentBound = 1.5;
  return source;
}

// The outputs of one block at a point, kept from point to point as the physics keeps them.
struct MaterialOut {
  valDepT epsvt = vd_neval, sigvt = vd_neval, SIGMAvt = vd_neval, epswlvt = vd_neval,
          pmlvt = vd_neval, epsIncvt = vd_neval;
  vTensor<double> eps, sig, SIGMA, S1, S2, S3, epsInc;
  TensorInstructionSet<gNumberL3> epswl;
  bool pmlDone = false;
  EMMaterialOut out{epsvt, eps, sigvt, sig, SIGMAvt, SIGMA, epswlvt, epswl,
                    S1,    S2,  S3,    pmlvt, pmlDone, epsIncvt, epsInc};
};

void readInto(TensorInstructionSet<gScalar>& set, const std::string& text) {
  std::istringstream in(text);
  readTensorInstructionSet(in, set);
}

// An isotropic material: permittivity eps on [0][0], permeability mu on [1][1], no coupling.
void isotropicBlock(EMICMat& block, double eps, double mu) {
  const std::string set = "{ tensor { order 2 dim 3 } size 1 sym diagonal ";
  block.matIndex[0][0] = 0;
  block.matIndex[1][1] = 1;
  readInto(block.MatData[0][0].eps8Inst, set + std::to_string(eps) + " }");
  readInto(block.MatData[1][1].eps8Inst, set + std::to_string(mu) + " }");
}

// The permittivity table as the instruction builder makes it for full 3 x 3 diagonal blocks:
// nine entries (m, n) for [0][0] and for [1][1], empty coupling blocks.
void fullDiagonalTable(EMInstMat& table) {
  for (int I = 0; I < 2; ++I)
    for (int J = 0; J < 2; ++J) {
      EMInstBlock& b = table.startEndIJ[I][J];
      b.st = static_cast<int>(table.instIJmnk.size());
      if (I == J)
        for (int m = 0; m < 3; ++m)
          for (int n = 0; n < 3; ++n) {
            EMInstIJmnk e;
            e.set(I, J, m, n, 0, 0, 0, 0);
            table.instIJmnk.push_back(e);
          }
      b.en = static_cast<int>(table.instIJmnk.size());
      b.sz = b.en - b.st;
    }
  table.finalize();
}

vTensor<double> vector3(const double* x) {
  vTensor<double> v;
  v.setOrderDimType(1, 3, tenFULL);
  for (int i = 0; i < 3; ++i) v(i) = x[i];
  return v;
}

bool near(double a, double b) { return std::abs(a - b) <= 1e-12 * (1.0 + std::abs(b)); }

// The plain side's random-input factor: the same map of the coordinates, field and distribution.
double plainRandomFactor(const double* x, int index, std::vector<double>& y,
                         std::vector<double>& r) {
  const RandomInputSource source = randomInputLookup()();
  for (int i = 0; i < source.coordinateCount; ++i)
    y[static_cast<std::size_t>(i)] = x[i] * 0.5 / source.maxX;
  source.evaluator->evaluate(y, r);
  const double g = r[static_cast<std::size_t>(index)];
  const double b = source.exponentBound;
  const double u = (std::erf(g / std::sqrt(2.0)) + 1.0) / 2.0;
  const double e = 0.5 > u ? -b + b * std::sqrt(u / 0.5) : b - b * std::sqrt((1.0 - u) / 0.5);
  return std::pow(10.0, e);
}

}  // namespace

namespace {

// The plain side's copy of the wave: its directions, scales and complex frequency and wave number.
struct PlainWave {
  double k[3], e[3], h[3];
  double w0, cs, wr, wi, kr, ki, eps, mu;
};

double plainWaveEvaluate(const PlainWave& p, const double* x, double t, double E[3], double H[3],
                         double D[3], double B[3]) {
  const double s = p.k[0] * x[0] + p.k[1] * x[1] + p.k[2] * x[2];
  const double tau = p.w0 * t;
  const double g = p.w0 * s / p.cs;
  const double a = std::exp(p.ki * g - p.wi * tau) * std::cos(p.wr * tau - p.kr * g);
  for (int i = 0; i < 3; ++i) {
    E[i] = a * p.e[i];
    H[i] = a * p.h[i];
    D[i] = p.eps * E[i];
    B[i] = p.mu * H[i];
  }
  return a;
}

void benchPlaneWave(qbbench::Report& rep, const qbbench::Options& opt) {
  // The wave reads the run's equation type and smooth-dispersion flag as a run has them.
  PhyConfig run;
  EMPlaneWaveSln wave;
  wave.disp.dispT = 1;
  wave.disp.kp = {2.5, 0.0};
  wave.mu = 1.2;
  wave.disp.solve();
  wave.epsilons = 1.7;
  wave.EHoption = 30;
  wave.w0 = 1.3;
  wave.finishSetup();
  PlainWave plain{};
  for (int i = 0; i < 3; ++i) {
    plain.k[i] = wave.kNormal[static_cast<std::size_t>(i)];
    plain.e[i] = wave.EShape[static_cast<std::size_t>(i)];
    plain.h[i] = wave.HShape[static_cast<std::size_t>(i)];
  }
  plain.w0 = wave.w0;
  plain.cs = wave.cs;
  plain.wr = wave.disp.wp.real();
  plain.wi = wave.disp.wp.imag();
  plain.kr = wave.disp.kp.real();
  plain.ki = wave.disp.kp.imag();
  plain.eps = wave.epsilons;
  plain.mu = wave.mu;

  std::mt19937 random(23);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0), time(0.0, 2.0);
  std::vector<std::vector<double>> points(kPoints, std::vector<double>(3));
  std::vector<double> flat(3 * kPoints), times(kPoints);
  for (int p = 0; p < kPoints; ++p) {
    for (int i = 0; i < 3; ++i) flat[static_cast<std::size_t>(3 * p + i)] =
        points[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = coordinate(random);
    times[static_cast<std::size_t>(p)] = time(random);
  }

  std::vector<double> E(3), H(3), D(3), B(3);
  bool same = true;
  for (int p = 0; p < kPoints; ++p) {
    const std::size_t pp = static_cast<std::size_t>(p);
    const double a = wave.evaluate(points[pp], times[pp], true, E, H, D, B);
    double e[3], h[3], d[3], b[3];
    const double ap = plainWaveEvaluate(plain, &flat[3 * pp], times[pp], e, h, d, b);
    bool row = std::abs(a - ap) <= 1e-13;
    for (std::size_t i = 0; i < 3; ++i)
      row = row && std::abs(E[i] - e[i]) <= 1e-13 && std::abs(H[i] - h[i]) <= 1e-13 &&
            std::abs(D[i] - d[i]) <= 1e-13 && std::abs(B[i] - b[i]) <= 1e-13;
    same = same && row;
  }
  rep.check(same, "plane-wave fields and fluxes equal the plain closed form");

  // Both sides leave each point's fields in memory (clobber) before they are summed.
  auto ours = [&] {
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p) {
      const std::size_t pp = static_cast<std::size_t>(p);
      sum += wave.evaluate(points[pp], times[pp], true, E, H, D, B);
      qbbench::clobber();
      sum += E[0] + H[1] + D[2] + B[0];
    }
    qbbench::keep(sum);
  };
  auto base = [&] {
    double sum = 0.0;
    double e[3], h[3], d[3], b[3];
    for (int p = 0; p < kPoints; ++p) {
      const std::size_t pp = static_cast<std::size_t>(p);
      sum += plainWaveEvaluate(plain, &flat[3 * pp], times[pp], e, h, d, b);
      qbbench::clobber();
      sum += e[0] + h[1] + d[2] + b[0];
    }
    qbbench::keep(sum);
  };
  ours();
  {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) ours();
    const std::uint64_t allocations = watch.count();
    rep.check(allocations == 0, "plane-wave evaluations with sized outputs allocate nothing");
  }
  rep.add(qbbench::comparePair("EMPlaneWaveSln::evaluate, fluxes, 3-D, 256 points", opt, ours,
                               base));
}


// The plain upwind values of a vertical interior facet: tangential pairs and the mean normal flux,
// each star value with its four coefficients over (E0, E1, H0, H1) of the pair, or (own, other).
struct PlainStars {
  double star[2][2][3];
  double rows[2][2][3][4];
};
void plainFacetStars(const double t[2][2][3], double Z0, double Z1, const double m[2][2],
                     PlainStars& out) {
  const double Y0 = 1.0 / Z0, Y1 = 1.0 / Z1;
  const int pairs[2][3] = {{1, 2, 1}, {2, 1, -1}};
  for (const auto& p : pairs) {
    const int a = p[0], b = p[1];
    const double s = p[2];
    const double D = Y0 + Y1, den = Z0 + Z1;
    const double wE[4] = {Y0 / D, Y1 / D, s / D, -s / D};
    const double wH[4] = {s / den, -s / den, Z0 / den, Z1 / den};
    const double v[4] = {t[0][0][a], t[0][1][a], t[1][0][b], t[1][1][b]};
    double e = 0.0, h = 0.0;
    for (int i = 0; i < 4; ++i) {
      e += wE[i] * v[i];
      h += wH[i] * v[i];
    }
    for (int side = 0; side < 2; ++side) {
      out.star[0][side][a] = e;
      out.star[1][side][b] = h;
      for (int i = 0; i < 4; ++i) {
        out.rows[0][side][a][i] = wE[i];
        out.rows[1][side][b][i] = wH[i];
      }
    }
  }
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side) {
      const double c = 0.5 * m[f][1 - side] / m[f][side];
      out.star[f][side][0] = 0.5 * t[f][side][0] + c * t[f][1 - side][0];
      out.rows[f][side][0][0] = 0.5;
      out.rows[f][side][0][1] = c;
    }
}

void benchFacetStars(qbbench::Report& rep, const qbbench::Options& opt) {
  std::mt19937 random(31);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::vector<EMStarTraces> traces(kPoints);
  for (EMStarTraces& t : traces)
    for (int f = 0; f < 2; ++f)
      for (int side = 0; side < 2; ++side)
        for (int c = 0; c < 3; ++c) t.v[f][side][c] = value(random);
  const double Z0 = 1.5, Z1 = 0.6;
  const double m[2][2] = {{2.0, 4.5}, {1.5, 1.0}};

  EMStarFacetSetting setting;
  setting.interior = true;
  setting.computeF = true;
  setting.Z[0] = Z0;
  setting.Y[0] = 1.0 / Z0;
  setting.Z[1] = Z1;
  setting.Y[1] = 1.0 / Z1;
  setting.normal.vertical = true;
  for (int f = 0; f < 2; ++f)
    for (int side = 0; side < 2; ++side) setting.normal.m[f][side] = m[f][side];
  EMStarCompFlags flags;
  for (int f = 0; f < 2; ++f) flags.flag[f][1] = flags.flag[f][2] = 1;
  EMStarFacetKeys keys;
  for (int f = 0; f < 2; ++f) {
    keys.trace[f] = keys.fem[f] = PhyFldC(40 + f, 0);
    keys.star[f] = keys.femStar[f] = PhyFldC(40 + f, 14);
  }
  PhyElementFields rotated;
  rotated.init(2, 2, false);
  auto load = [&](const EMStarTraces& t) {
    for (int f = 0; f < 2; ++f)
      for (int side = 0; side < 2; ++side) {
        vTensor<double>& v = rotated.getFieldValue(keys.trace[f], side);
        if (v.isEmpty()) v.setOrderDimType(1, 3, tenFULL);
        for (int c = 0; c < 3; ++c) v[c] = t.v[f][side][c];
      }
  };
  EMStarState work;
  PlainStars plain{};
  bool same = true;
  for (int p = 0; p < kPoints; ++p) {
    const EMStarTraces& t = traces[static_cast<std::size_t>(p)];
    load(t);
    emComputeFacetStars(rotated, keys, setting, flags, work);
    plainFacetStars(t.v, Z0, Z1, m, plain);
    for (int f = 0; f < 2; ++f)
      for (int side = 0; side < 2; ++side) {
        vTensor<double>* s = nullptr;
        same = same && rotated.findFieldValue(keys.star[f], side, s) && s != nullptr;
        for (int c = 0; same && c < 3; ++c)
          same = std::abs((*s)[c] - plain.star[f][side][c]) <= 1e-13;
      }
  }
  rep.check(same, "facet stars on the field values equal the plain upwind formulas");

  auto oursHolder = [&] {
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p) {
      load(traces[static_cast<std::size_t>(p)]);
      emComputeFacetStars(rotated, keys, setting, flags, work);
      qbbench::clobber();
      sum += work.star[0][1][1] + work.star[1][0][2];
    }
    qbbench::keep(sum);
  };
  auto oursRows = [&] {
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p) {
      const EMStarTraces& t = traces[static_cast<std::size_t>(p)];
      work.reset();
      EMStarCompFlags f = flags;
      emRiemannTangentialStar(Z0, 1.0 / Z0, Z1, 1.0 / Z1, setting.sigma, t, true, true, true, f,
                              work);
      emNormalStarComponents(setting.normal, t, true, work);
      qbbench::clobber();
      sum += work.star[0][1][1] + work.rowB[1][2].terms[3].coef;
    }
    qbbench::keep(sum);
  };
  auto base = [&] {
    double sum = 0.0;
    for (int p = 0; p < kPoints; ++p) {
      plainFacetStars(traces[static_cast<std::size_t>(p)].v, Z0, Z1, m, plain);
      qbbench::clobber();
      sum += plain.star[0][1][1] + plain.rows[1][1][2][3];
    }
    qbbench::keep(sum);
  };
  oursHolder();
  {
    const qbtest::AllocationWatch watch;
    oursHolder();
    const std::uint64_t holder = watch.count();
    oursRows();
    const std::uint64_t all = watch.count();
    rep.check(all == 0 && holder == 0,
              "facet star values at points after the first allocate nothing");
  }
  rep.add(qbbench::comparePair("facet stars with rows, vertical interior, 256 points", opt,
                               oursRows, base));
  rep.add(qbbench::comparePair("facet stars on the field values, vertical interior, 256 points",
                               opt, oursHolder, base));
}

// ---- point quantities of the physics: material relation, currents, Poynting vector ----

using M3 = std::array<std::array<double, 3>, 3>;

// An anisotropic permittivity with every entry set, a diagonal permeability, a full electric
// and a diagonal magnetic conductivity.
const M3 kBenchEps{{{2.0, 0.3, -0.2}, {0.4, 3.0, 0.5}, {-0.1, 0.6, 4.0}}};
const M3 kBenchMu{{{1.5, 0.0, 0.0}, {0.0, 0.5, 0.0}, {0.0, 0.0, 2.5}}};
const M3 kBenchSigE{{{0.7, 0.1, 0.0}, {-0.2, 0.9, 0.3}, {0.05, 0.0, 1.1}}};
const M3 kBenchSigH{{{0.2, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.4}}};

std::string fullSetText(const M3& a) {
  std::string text = "{ tensor { order 2 dim 3 } size 9";
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) {
      std::ostringstream entry;
      entry.precision(17);
      entry << " direct 1 { " << m << " " << n << " } " << a[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
      text += entry.str();
    }
  return text + " }";
}

// A three-dimensional sub-configuration with the material block of key 1 read from a small
// block; its permittivity and permeability are then replaced by full tensors and the block's
// instruction tables rebuilt, as the finalisation of a run makes them.
struct BenchEMMaterial {
  std::unique_ptr<PhyConfig> config = std::make_unique<PhyConfig>();
  std::unique_ptr<EMSubConfig> sub = std::make_unique<EMSubConfig>();
  EMICMat* mat = nullptr;

  static std::string record(const std::string& eps, const std::string& sig) {
    return "{ eps " + eps + (sig.empty() ? "" : " sig " + sig) + " }";
  }

  BenchEMMaterial(bool conducting, const std::string& extra) {
    config->coordMng.spaceDim = 3;
    config->coordMng.spaceDimMax = 3;
    sub->pConf = config.get();
    const std::string iso = "{ tensor { order 2 dim 3 } size 1 sym diagonal 1.0 }";
    const std::string sigE = conducting ? fullSetText(kBenchSigE) : "";
    const std::string sigH = conducting ? fullSetText(kBenchSigH) : "";
    const std::string text = "{ form EHyz numb direct { } matIJ direct { 1 " + record(iso, sigE) +
                             " 2 " + record(iso, sigH) +
                             " } mat direct { 1 { form total prop { IJ 0 0 e 1 IJ 1 1 m 2 } " +
                             extra + " } } }";
    std::istringstream in(text);
    std::string formName;
    if (!sub->readSpecific(in, formName)) std::abort();
    mat = &emMaterialBlock(*sub, 1);
    replace(0, fullSetText(kBenchEps), sigE);
    replace(1, fullSetText(kBenchMu), sigH);
    EMFinalizeInputs inputs(*sub);
    for (int I = 0; I < 2; ++I) {
      inputs.U[I] = sub->U[0][I];
      inputs.F[I] = sub->F[0][I];
      inputs.JTotals[I] = sub->JTotals[I];
    }
    inputs.fc2Pos = sub->EH_fields.fc2Pos;
    sub->tensorFieldShapeInstructions.erase(mat->flag);
    mat->buildInstructionTables(inputs);
    mat->buildShapeInstructions(inputs);
  }

  void replace(int I, const std::string& eps, const std::string& sig) {
    EMMatIJ& M = mat->MatData[I][I];
    M = EMMatIJ();
    std::istringstream in(record(eps, sig));
    M.read(in);
    bool done = false;
    EMMaterialOut out{M.eps8vt,   M.eps8d,    M.sigvt,      M.sigd,  M.SIGMAvt,
                      M.SIGMAd,   M.epswlvt,  M.epswlInst,  mat->pmlS1, mat->pmlS2,
                      mat->pmlS3, mat->pmlvt, done,         M.eps8Incvt, M.eps8Incd};
    mat->computeMaterialAt(out, I, I, nullptr, nullptr, nullptr);
  }
};

vTensor<double> matrix3(const M3& a) {
  vTensor<double> t;
  t.setOrderDimType(2, 3, tenFULL);
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) t(m, n) = a[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
  return t;
}

// Unit derivative rows: component i of E has dof i, component i of H dof 3 + i.
dTensor unitDerivativeRows(int first) {
  dTensor d;
  d.tensor.setOrderDimType(1, 3, tenFULL);
  d.state = 2;
  for (int i = 0; i < 3; ++i) {
    gVector row(first + i, 1);
    row.values(0) = 1.0;
    d.tensor(i) = row;
    d.growLims(row.start(), row.end());
  }
  return d;
}

// A point holder as the physics fills it: E and H with their unit rows and the material tensors
// of every formulation row.
void fillMaterialPoint(PhyElementFields& f, const EMSubConfig& sub, const double* E,
                       const double* H) {
  f.init(0, 0, true);
  PhyFldCValueMap& v = f.eI.eVals;
  v[sub.U[0][0]] = vector3(E);
  v[sub.U[0][1]] = vector3(H);
  f.eI.eDValDeI[sub.U[0][0]] = unitDerivativeRows(0);
  f.eI.eDValDeI[sub.U[0][1]] = unitDerivativeRows(3);
  for (int k = 0; k < 3; ++k) {
    v[sub.eps[k][0][0]] = matrix3(kBenchEps);
    v[sub.eps[k][1][1]] = matrix3(kBenchMu);
    v[sub.sig[k][0][0]] = matrix3(kBenchSigE);
    v[sub.sig[k][1][1]] = matrix3(kBenchSigH);
  }
}

// A new point in the same holder: the fields' values written in place.
void loadFields(PhyElementFields& f, const EMSubConfig& sub, const double* E, const double* H) {
  PhyFldCValueMap& v = f.eI.eVals;
  vTensor<double>& e = v.at(sub.U[0][0]);
  vTensor<double>& h = v.at(sub.U[0][1]);
  for (int i = 0; i < 3; ++i) {
    e[i] = E[i];
    h[i] = H[i];
  }
}

const vTensor<double>& valueAt(PhyElementFields& f, const PhyFldC& key) {
  vTensor<double>* found = nullptr;
  if (!f.findFieldValue(key, eInteriorI, found) || found == nullptr) std::abort();
  return *found;
}

// The row over the dofs 0..5 of output component m of key (zeros when absent).
void rowOf(PhyElementFields& f, const PhyFldC& key, int m, double row[6]) {
  for (int i = 0; i < 6; ++i) row[i] = 0.0;
  const auto found = f.eI.eDValDeI.find(key);
  if (found == f.eI.eDValDeI.end() || found->second.state != 2) return;
  const gVector& g = found->second.tensor(m);
  for (int i = 0; i < 6; ++i) row[i] = g(i);
}

FlagPair valuesAndRows(bool derivatives) {
  FlagPair flags;
  flags.set(true, derivatives);
  return flags;
}

// Plain: out = M u with the rows M dU (dU the 3 x 6 rows of u).
void plainProductWithRows(const M3& M, const double* u, const double dU[3][6], double out[3],
                          double rows[3][6]) {
  for (int m = 0; m < 3; ++m) {
    double value = 0.0;
    for (int d = 0; d < 6; ++d) rows[m][d] = 0.0;
    for (int n = 0; n < 3; ++n) {
      const double c = M[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
      value += c * u[n];
      for (int d = 0; d < 6; ++d) rows[m][d] += c * dU[n][d];
    }
    out[m] = value;
  }
}

struct PlainFluxes {
  double D[3], B[3];
  double rowD[3][6], rowB[3][6];
};

bool rowsMatch(PhyElementFields& f, const PhyFldC& key, const double expected[3][6], double tol) {
  bool ok = true;
  for (int m = 0; m < 3; ++m) {
    double row[6];
    rowOf(f, key, m, row);
    for (int d = 0; d < 6; ++d) ok = ok && std::abs(row[d] - expected[m][d]) <= tol * (1.0 + std::abs(expected[m][d]));
  }
  return ok;
}

// The count is read before the message is made: the message's own string must not be counted.
void checkNoAllocations(qbbench::Report& rep, std::uint64_t count, const char* what) {
  if (count != 0) std::printf("%s: %llu allocations\n", what, static_cast<unsigned long long>(count));
  rep.check(count == 0, what);
}

void benchMaterialRelation(qbbench::Report& rep, const qbbench::Options& opt) {
  std::mt19937 random(41);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> fields(6 * kPoints);
  for (double& x : fields) x = value(random);
  double dE[3][6] = {}, dH[3][6] = {};
  for (int i = 0; i < 3; ++i) {
    dE[i][i] = 1.0;
    dH[i][3 + i] = 1.0;
  }

  // (a) The linear relation with the material's flux records and the rows.
  {
    BenchEMMaterial m(false, "");
    PhyElementFields f;
    fillMaterialPoint(f, *m.sub, &fields[0], &fields[3]);
    const PhyFldC D = m.sub->F[0][0], B = m.sub->F[0][1];
    int next = 0;
    auto ours = [&] {
      const double* x = &fields[static_cast<std::size_t>(6 * next)];
      next = (next + 1) % kPoints;
      loadFields(f, *m.sub, x, x + 3);
      computeEMLinearMaterialRelation(*m.sub, *m.mat, f, f, eInteriorI, eInteriorI,
                                      valuesAndRows(true), Val, false, kEMBothFields, 0);
      qbbench::clobber();
      qbbench::keep(valueAt(f, D)[1] + valueAt(f, B)[2]);
    };
    PlainFluxes plain{};
    int plainNext = 0;
    auto base = [&] {
      const double* x = &fields[static_cast<std::size_t>(6 * plainNext)];
      plainNext = (plainNext + 1) % kPoints;
      plainProductWithRows(kBenchEps, x, dE, plain.D, plain.rowD);
      plainProductWithRows(kBenchMu, x + 3, dH, plain.B, plain.rowB);
      qbbench::clobber();
      qbbench::keep(plain.D[1] + plain.B[2]);
    };
    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      ours();
      base();
      for (int c = 0; c < 3; ++c)
        same = same && near(valueAt(f, D)[c], plain.D[c]) && near(valueAt(f, B)[c], plain.B[c]);
      same = same && rowsMatch(f, D, plain.rowD, 1e-12) && rowsMatch(f, B, plain.rowB, 1e-12);
    }
    rep.check(same, "linear relation: D, B and their rows equal the plain products");
    {
      const qbtest::AllocationWatch watch;
      for (int p = 0; p < 16; ++p) ours();
      checkNoAllocations(rep, watch.count(), "linear relation at points after the first allocates nothing");
    }
    rep.add(qbbench::comparePair("linear material relation with rows, anisotropic eps", opt, ours,
                                 base));
  }

  // (b) The nonlinear relation of law 11 on the permeability by H_z: B = exp(H_z) mu H.
  {
    BenchEMMaterial m(false, "nonlinearF { comp 1 1 { optionNumber 11 I 1 m 2 } }");
    PhyElementFields f;
    fillMaterialPoint(f, *m.sub, &fields[0], &fields[3]);
    f.ensureAuxTensorHolders();
    const PhyFldC D = m.sub->F[0][0], B = m.sub->F[0][1];
    vTensor<double>& muHeld = f.eI.eVals.at(m.sub->eps[0][1][1]);
    int next = 0;
    // A new point: the fields written in place, the material tensor as the point's material
    // values give it, the factor not yet applied (what the holder's reset does).
    auto ours = [&] {
      const double* x = &fields[static_cast<std::size_t>(6 * next)];
      next = (next + 1) % kPoints;
      loadFields(f, *m.sub, x, x + 3);
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) muHeld(a, b) = kBenchMu[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
      f.auxTensorHolders[0]->flag = false;
      computeEMMaterialRelation(*m.sub, f, f, 1, eInteriorI, eInteriorI, valuesAndRows(true), Val,
                                false, kEMBothFields, 0);
      qbbench::clobber();
      qbbench::keep(valueAt(f, D)[1] + valueAt(f, B)[2]);
    };
    PlainFluxes plain{};
    int plainNext = 0;
    // Plain: D = eps E, B = g mu H with g = exp(H_z), dB/dH = g mu + (mu H) (dg/dH_z) e_z.
    auto base = [&] {
      const double* x = &fields[static_cast<std::size_t>(6 * plainNext)];
      plainNext = (plainNext + 1) % kPoints;
      plainProductWithRows(kBenchEps, x, dE, plain.D, plain.rowD);
      double muH[3], rowMu[3][6];
      plainProductWithRows(kBenchMu, x + 3, dH, muH, rowMu);
      const double g = std::exp(x[5]);
      for (int c = 0; c < 3; ++c) {
        plain.B[c] = g * muH[c];
        for (int d = 0; d < 6; ++d) plain.rowB[c][d] = g * rowMu[c][d] + muH[c] * g * dH[2][d];
      }
      qbbench::clobber();
      qbbench::keep(plain.D[1] + plain.B[2]);
    };
    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      ours();
      base();
      for (int c = 0; c < 3; ++c)
        same = same && near(valueAt(f, D)[c], plain.D[c]) && near(valueAt(f, B)[c], plain.B[c]);
      same = same && rowsMatch(f, D, plain.rowD, 1e-12) && rowsMatch(f, B, plain.rowB, 1e-12);
    }
    rep.check(same, "law 11: D, B and their rows equal the closed form and its derivative");
    {
      const qbtest::AllocationWatch watch;
      for (int p = 0; p < 16; ++p) ours();
      checkNoAllocations(rep, watch.count(), "nonlinear relation at points after the first allocates nothing");
    }
    rep.add(qbbench::comparePair("nonlinear relation law 11 with its linearisation", opt, ours,
                                 base));
  }

  // (c) The conduction currents of a constant conductivity: J_E = sigma_E E, J_H = sigma_H H.
  {
    BenchEMMaterial m(true, "");
    PhyElementFields f;
    fillMaterialPoint(f, *m.sub, &fields[0], &fields[3]);
    vTensor<double>* J[2] = {nullptr, nullptr};
    emComputeJ(*m.sub, f, 1, eInteriorI, valuesAndRows(false), false);
    for (int I = 0; I < 2; ++I) J[I] = &f.eI.eVals.at(m.sub->JTotals[I]);
    int next = 0;
    // A new point: the fields written in place and the currents empty again (they accumulate).
    auto ours = [&] {
      const double* x = &fields[static_cast<std::size_t>(6 * next)];
      next = (next + 1) % kPoints;
      loadFields(f, *m.sub, x, x + 3);
      J[0]->setValue(0.0);
      J[1]->setValue(0.0);
      emComputeJ(*m.sub, f, 1, eInteriorI, valuesAndRows(false), false);
      qbbench::clobber();
      qbbench::keep((*J[0])[1] + (*J[1])[2]);
    };
    double plainJ[2][3];
    int plainNext = 0;
    auto base = [&] {
      const double* x = &fields[static_cast<std::size_t>(6 * plainNext)];
      plainNext = (plainNext + 1) % kPoints;
      for (int I = 0; I < 2; ++I) {
        const M3& s = I == 0 ? kBenchSigE : kBenchSigH;
        for (int a = 0; a < 3; ++a) {
          double j = 0.0;
          for (int b = 0; b < 3; ++b) j += s[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] * x[3 * I + b];
          plainJ[I][a] = j;
        }
      }
      qbbench::clobber();
      qbbench::keep(plainJ[0][1] + plainJ[1][2]);
    };
    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      ours();
      base();
      for (int I = 0; I < 2; ++I)
        for (int c = 0; c < 3; ++c) same = same && near((*J[I])[c], plainJ[I][c]);
    }
    rep.check(same, "conduction currents equal sigma U");
    {
      const qbtest::AllocationWatch watch;
      for (int p = 0; p < 16; ++p) ours();
      checkNoAllocations(rep, watch.count(), "currents at points after the first allocate nothing");
    }
    rep.add(qbbench::comparePair("emComputeJ, constant sigma", opt, ours, base));
  }

  // The Poynting vector and the energy densities of a point.
  {
    BenchEMMaterial m(false, "");
    std::vector<vTensor<double>> E(kPoints), H(kPoints), Dv(kPoints), Bv(kPoints);
    std::vector<double> plainD(3 * kPoints), plainB(3 * kPoints);
    for (int p = 0; p < kPoints; ++p) {
      const double* x = &fields[static_cast<std::size_t>(6 * p)];
      double d[3], b[3];
      for (int a = 0; a < 3; ++a) {
        d[a] = b[a] = 0.0;
        for (int c = 0; c < 3; ++c) {
          d[a] += kBenchEps[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] * x[c];
          b[a] += kBenchMu[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] * x[3 + c];
        }
        plainD[static_cast<std::size_t>(3 * p + a)] = d[a];
        plainB[static_cast<std::size_t>(3 * p + a)] = b[a];
      }
      const std::size_t z = static_cast<std::size_t>(p);
      E[z] = vector3(x);
      H[z] = vector3(x + 3);
      Dv[z] = vector3(d);
      Bv[z] = vector3(b);
    }
    vTensor<double> S;
    double we = 0.0, wm = 0.0;
    int next = 0;
    auto ours = [&] {
      const std::size_t z = static_cast<std::size_t>(next);
      next = (next + 1) % kPoints;
      computeEMPoyntingVector(*m.sub, E[z], H[z], S);
      const double w = computeEMEnergyDensity(*m.sub, E[z], H[z], Dv[z], Bv[z], we, wm);
      qbbench::clobber();
      qbbench::keep(S[0] + w);
    };
    double plainS[3], plainWe = 0.0, plainWm = 0.0, plainW = 0.0;
    int plainNext = 0;
    auto base = [&] {
      const std::size_t z = static_cast<std::size_t>(plainNext);
      const double* x = &fields[6 * z];
      plainNext = (plainNext + 1) % kPoints;
      const double* e = x;
      const double* h = x + 3;
      plainS[0] = e[1] * h[2] - e[2] * h[1];
      plainS[1] = e[2] * h[0] - e[0] * h[2];
      plainS[2] = e[0] * h[1] - e[1] * h[0];
      plainWe = 0.5 * (e[0] * plainD[3 * z] + e[1] * plainD[3 * z + 1] + e[2] * plainD[3 * z + 2]);
      plainWm = 0.5 * (h[0] * plainB[3 * z] + h[1] * plainB[3 * z + 1] + h[2] * plainB[3 * z + 2]);
      plainW = plainWe + plainWm;
      qbbench::clobber();
      qbbench::keep(plainS[0] + plainW);
    };
    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      ours();
      base();
      const double w = we + wm;
      for (int c = 0; c < 3; ++c) same = same && near(S[c], plainS[c]);
      same = same && near(we, plainWe) && near(wm, plainWm) && near(w, plainW);
    }
    rep.check(same, "Poynting vector and energy densities equal E x H and (E.D + H.B)/2");
    {
      const qbtest::AllocationWatch watch;
      for (int p = 0; p < 16; ++p) ours();
      checkNoAllocations(rep, watch.count(), "Poynting vector and energies allocate nothing once sized");
    }
    rep.add(qbbench::comparePair("Poynting vector and energy densities", opt, ours, base));
  }
}

// ---- the advection-diffusion-reaction route's stars ----

// One side of a facet point of the "Hz" system: traces and the constant material.
struct RouteSide {
  double ex, ey, hz;
  double sigmaE, eps, mu;
};

// Plain closed-form stars of the linear two-wave solution with their Jacobian over
// (Hz_0, Ey_0, Hz_1, Ey_1), and the per-slot products B* = mu_s Hz*, D*_y = eps_s Ey*.
struct PlainRouteStars {
  double hz, ey;
  double rowHz[4], rowEy[4];
  double b[2], d[2];
  double rowB[2][4], rowD[2][4];
};

void plainRouteStars(const RouteSide& s0, const RouteSide& s1, PlainRouteStars& out) {
  const RouteSide* side[2] = {&s0, &s1};
  double z[2];
  for (int s = 0; s < 2; ++s) {
    const double C = side[s]->mu, tau = side[s]->eps / side[s]->sigmaE, K = 1.0 / side[s]->sigmaE;
    z[s] = C * std::sqrt(K / C / tau);
  }
  const double inv = 1.0 / (z[0] + z[1]);
  out.hz = (z[0] * s0.hz + z[1] * s1.hz + s0.ey - s1.ey) * inv;
  out.ey = (z[0] * z[1] * (s0.hz - s1.hz) + z[1] * s0.ey + z[0] * s1.ey) * inv;
  const double rowHz[4] = {z[0] * inv, inv, z[1] * inv, -inv};
  const double rowEy[4] = {z[0] * z[1] * inv, z[1] * inv, -z[0] * z[1] * inv, z[0] * inv};
  for (int i = 0; i < 4; ++i) {
    out.rowHz[i] = rowHz[i];
    out.rowEy[i] = rowEy[i];
  }
  for (int s = 0; s < 2; ++s) {
    out.b[s] = side[s]->mu * out.hz;
    out.d[s] = side[s]->eps * out.ey;
    for (int i = 0; i < 4; ++i) {
      out.rowB[s][i] = side[s]->mu * rowHz[i];
      out.rowD[s][i] = side[s]->eps * rowEy[i];
    }
  }
}

void setRouteVector(PhyFieldVals& v, int field, int side, double a, double b, double c) {
  vTensor<double>& t = v.cVal.getFieldValue(PhyFldC(field, Val), side);
  if (t.isEmpty()) {
    t.setOrderDimType(1, 3, tenFULL);
    t[0] = a;
    t[1] = b;
    t[2] = c;
    v.cVal.getFieldDValue(PhyFldC(field, Val), side, side).setShapeFromTensor(t);
    return;
  }
  t[0] = a;
  t[1] = b;
  t[2] = c;
}

void setRouteScalar(PhyFieldVals& v, int field, int side, double x) {
  vTensor<double>& t = v.cVal.getFieldValue(PhyFldC(field, Val), side);
  if (t.isEmpty()) t.setOrderDimType(0, 1, tenFULL);
  t() = x;
}

void loadRouteSide(PhyFieldVals& v, int side, const RouteSide& s) {
  setRouteVector(v, pf_EME, side, s.ex, s.ey, 0.0);
  setRouteVector(v, pf_EMH, side, 0.0, 0.0, s.hz);
  setRouteScalar(v, pf_sig00FEM, side, s.sigmaE);
  setRouteScalar(v, pf_eps800FEM, side, s.eps);
  setRouteScalar(v, pf_eps811FEM, side, s.mu);
}

// The factor of the record of (slot, phyF, component) on the trace (side, tracePhyF, traceComp).
double routeRecordFactor(const PhySideDataPair& pair, int slot, int phyF, int component, int side,
                         int tracePhyF, int traceComponent) {
  for (const PhyFldCCombination& r : pair.records[static_cast<std::size_t>(slot)]) {
    if (r.inputComponent.phyF != phyF || r.inputComponent.index[0] != component) continue;
    double f = 0.0;
    for (std::size_t k = 0; k < r.dependentComponent.size(); ++k) {
      const PhyFldCComponent& c = r.dependentComponent[k];
      if (c.e_Index == side && c.phyF == tracePhyF && c.index[0] == traceComponent)
        f += r.dependentFactor[k];
    }
    return f;
  }
  return 0.0;
}

void benchRouteStars(qbbench::Report& rep, const qbbench::Options& opt) {
  PhyConfig run;
  PhyConfig* previous = phyConf;
  installPhySubConfigs();
  auto made = std::make_unique<EMSubConfig>();
  made->phyFT = pt_EM;
  made->physics_options.resize(9);
  made->physics_options = 0;  // no flux mode: the two-wave solver
  run.subConf.emplace_back(made.release());
  run.coordMng.spaceDim = 2;
  phyConf = &run;
  installAdvDiffReactionRoute();

  std::mt19937 random(53);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<RouteSide> sides(2 * kPoints);
  for (int p = 0; p < kPoints; ++p)
    for (int s = 0; s < 2; ++s) {
      RouteSide& r = sides[static_cast<std::size_t>(2 * p + s)];
      r = s == 0 ? RouteSide{0, 0, 0, 2.0, 1.0, 1.5} : RouteSide{0, 0, 0, 0.5, 2.0, 0.7};
      r.ex = value(random);
      r.ey = value(random);
      r.hz = value(random);
    }

  PhyFieldVals v;
  v.cellT.ct = interiorT;
  v.cVal.init(2, 2, false);
  v.reactionRecords.ensure(1);
  PhySideData* sideRecord[2] = {&dynamic_cast<PhySideData&>(*v.reactionRecords.side0[0]),
                                &dynamic_cast<PhySideData&>(*v.reactionRecords.side1[0])};
  PhySideDataPair& pair = dynamic_cast<PhySideDataPair&>(*v.reactionRecords.pairs[0]);
  const PhyFldC hStar(pf_EMH, Star), eStar(pf_EME, Star), bStar(pf_EMB, Star);
  int next = 0;
  // A facet point: both sides' traces written in place, the side records, then the pair.
  auto ours = [&] {
    const RouteSide* s = &sides[static_cast<std::size_t>(2 * next)];
    next = (next + 1) % kPoints;
    loadRouteSide(v, 0, s[0]);
    loadRouteSide(v, 1, s[1]);
    for (int e = 0; e < 2; ++e) sideRecord[e]->computeSideValues(pt_EM, v, e, true, false);
    // The steps of computeStarValuesEM, with the orientation of a vertical facet of normal +x
    // set after the set-up (the holder has no facet geometry to read it from).
    const double nDotBeta = pair.setUp(0, v, true);
    pair.nx = 1.0;
    pair.nt = 0.0;
    pair.seedIndependentVariables();
    pair.computeSideFluxesADiff();
    pair.computeStar(v, nDotBeta);
    pair.collectValuesAndDerivatives();
    pair.storeStarValues();
    qbbench::clobber();
    qbbench::keep(pair.roleValues[0][0][0] + pair.roleValues[1][4][0]);
  };
  PlainRouteStars plain{};
  int plainNext = 0;
  auto base = [&] {
    const RouteSide* s = &sides[static_cast<std::size_t>(2 * plainNext)];
    plainNext = (plainNext + 1) % kPoints;
    plainRouteStars(s[0], s[1], plain);
    qbbench::clobber();
    qbbench::keep(plain.hz + plain.b[1]);
  };

  bool same = true;
  for (int p = 0; p < kPoints; ++p) {
    ours();
    base();
    for (int slot = 0; slot < 2; ++slot) {
      same = same && near(v.cVal.getFieldValue(hStar, slot)[2], plain.hz) &&
             near(v.cVal.getFieldValue(eStar, slot)[1], plain.ey) &&
             near(v.cVal.getFieldValue(bStar, slot)[2], plain.b[slot]);
      const int traceF[4] = {pf_EMH, pf_EME, pf_EMH, pf_EME};
      const int traceC[4] = {2, 1, 2, 1};
      for (int i = 0; i < 4; ++i) {
        const int side = i / 2;
        same = same &&
               near(routeRecordFactor(pair, slot, pf_EMH, 2, side, traceF[i], traceC[i]), plain.rowHz[i]) &&
               near(routeRecordFactor(pair, slot, pf_EME, 1, side, traceF[i], traceC[i]), plain.rowEy[i]) &&
               near(routeRecordFactor(pair, slot, pf_EMB, 2, side, traceF[i], traceC[i]), plain.rowB[slot][i]);
      }
    }
  }
  rep.check(same, "route stars and their records equal the two-wave closed form and its Jacobian");
  {
    const qbtest::AllocationWatch watch;
    for (int p = 0; p < 16; ++p) ours();
    checkNoAllocations(rep, watch.count(), "route stars at points after the first allocate nothing");
  }
  rep.add(qbbench::comparePair("route stars, two-wave solver with derivatives", opt, ours, base));
  phyConf = previous;
  setReactionRecordFactory(nullptr);
}

// ---- D and B of a point through the physics ----

// The compute cells of the FEM D and B of a constant isotropic material (permittivity 2,
// permeability 0.5, three dimensions), values in the Cartesian frame, at a new point of the holder
// per call, against the plain products eps E and mu H.
void benchPhysicsFluxes(qbbench::Report& rep, const qbbench::Options& opt) {
  installPhySubConfigs();
  auto config = std::make_unique<PhyConfig>();
  config->coordMng.spaceDim = 3;
  config->coordMng.spaceDimMax = 3;
  PhyConfig* previous = phyConf;
  phyConf = config.get();
  auto owned = std::make_unique<EMSubConfig>();
  owned->pConf = config.get();
  EMSubConfig& sub = *owned;
  const std::string iso = "{ tensor { order 2 dim 3 } size 1 sym diagonal ";
  const std::string text = "{ form default numb direct { } matIJ direct { 1 { eps " + iso +
                           "2.0 } } 2 { eps " + iso +
                           "0.5 } } } mat direct { 1 { form total prop { IJ 0 0 e 1 IJ 1 1 m 2 } } } }";
  std::istringstream in(text);
  std::string formName;
  if (!sub.readSpecific(in, formName)) std::abort();
  config->subConf.emplace_back(owned.release());
  fillPhyComputeTables();
  EMPhysics physics;
  physics.subConfigIndex = 0;
  physics.specificIndex = physics.bindToMaterial(1);

  std::mt19937 random(61);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> fields(6 * kPoints);
  for (double& x : fields) x = value(random);

  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  const ValDValReq request{true, false};
  int next = 0;
  // A new point: the holder emptied as for every point, the solved E and H set.
  auto ours = [&] {
    const double* x = &fields[static_cast<std::size_t>(6 * next)];
    next = (next + 1) % kPoints;
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
    for (int I = 0; I < 2; ++I) {
      vTensor<double>& u = fv.cVal.getFieldValue(sub.U[0][I], eInteriorI);
      if (u.isEmpty()) u.setOrderDimType(1, 3, tenFULL);
      for (int c = 0; c < 3; ++c) u[c] = x[3 * I + c];
    }
    physics.Compute_Val_EMD(crds, fv, basis, eInteriorI, request, 0);
    physics.Compute_Val_EMB(crds, fv, basis, eInteriorI, request, 0);
    qbbench::clobber();
    qbbench::keep(valueAt(fv.cVal, sub.F[0][0])[1] + valueAt(fv.cVal, sub.F[0][1])[2]);
  };
  double plainE[3], plainH[3], plainD[3], plainB[3];
  int plainNext = 0;
  auto base = [&] {
    const double* x = &fields[static_cast<std::size_t>(6 * plainNext)];
    plainNext = (plainNext + 1) % kPoints;
    for (int c = 0; c < 3; ++c) {
      plainE[c] = x[c];
      plainH[c] = x[3 + c];
    }
    for (int c = 0; c < 3; ++c) {
      plainD[c] = 2.0 * plainE[c];
      plainB[c] = 0.5 * plainH[c];
    }
    qbbench::clobber();
    qbbench::keep(plainD[1] + plainB[2]);
  };
  bool same = true;
  for (int p = 0; p < kPoints; ++p) {
    ours();
    base();
    for (int c = 0; c < 3; ++c)
      same = same && near(valueAt(fv.cVal, sub.F[0][0])[c], plainD[c]) &&
             near(valueAt(fv.cVal, sub.F[0][1])[c], plainB[c]);
  }
  rep.check(same, "D and B of the physics cells equal eps E and mu H");
  {
    const qbtest::AllocationWatch watch;
    for (int p = 0; p < 16; ++p) ours();
    checkNoAllocations(rep, watch.count(), "D and B of the physics at points after the first allocate nothing");
  }
  rep.add(qbbench::comparePair("D and B through the physics cells, isotropic", opt, ours, base));
  phyConf = previous;
}
}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("electromagnetic material evaluations", opt);

  {
    const int i = 1, j = 1, k = 2;
    const int flag = pmlRegionFlag(i, j, k);
    const double corners[2][3] = {{-1.0, -2.0, 0.5}, {2.0, 1.5, 3.0}};
    const double w[3] = {0.5, 3.0, 7.0};
    PMLData data;
    std::istringstream block("{ order 2 factors 0.5 3 7 corner0 -1 -2 0.5 corner1 2 1.5 3 }");
    block >> data;
    data.setUp();
    const PlainLayer plain = plainLayer(i, j, k, corners, w);

    std::mt19937 random(17);
    std::uniform_real_distribution<double> coordinate(-3.0, 4.0);
    std::vector<double> points(3 * kPoints);
    for (double& x : points) x = coordinate(random);

    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      PMLConstant out;
      const valDepT dependence = data.evaluate(flag, out, &points[3 * p], 3);
      double S1[3], S2[3][3], S3[3];
      plainEvaluate(plain, &points[3 * p], S1, S2, S3);
      const double scale = 1.0 + std::abs(S1[0]);
      bool row = dependence == vd_s && out.refCrd[0] == 0 && out.refCrd[2] == 1;
      for (int d = 0; d < 3; ++d) {
        row = row && std::abs(out.S1[d] - S1[d]) <= 1e-12 * scale &&
              std::abs(out.S3[d] - S3[d]) <= 1e-12 * scale;
        for (int e = 0; e < 3; ++e) row = row && std::abs(out.S2[d][e] - S2[d][e]) <= 1e-12 * scale;
      }
      same = same && row;
    }
    rep.check(same, "layer coefficients equal the plain profile times the template");

    // Both sides leave each point's values in memory (clobber) before they are summed, as a
    // material record keeps them.
    auto ours = [&] {
      double sum = 0.0;
      PMLConstant out;
      for (int p = 0; p < kPoints; ++p) {
        data.evaluate(flag, out, &points[3 * p], 3);
        qbbench::clobber();
        sum += sumOf(out);
      }
      qbbench::keep(sum);
    };
    auto base = [&] {
      double sum = 0.0;
      double S1[3], S2[3][3], S3[3];
      for (int p = 0; p < kPoints; ++p) {
        plainEvaluate(plain, &points[3 * p], S1, S2, S3);
        qbbench::clobber();
        sum += sumOf(S1, S2, S3);
      }
      qbbench::keep(sum);
    };
    ours();
    {
      const std::string what = "layer coefficients at repeated points allocate nothing";
      const qbtest::AllocationWatch watch;
      for (int r = 0; r < 10; ++r) ours();
      const std::uint64_t allocations = watch.count();
      rep.check(allocations == 0, what);
    }
    rep.add(qbbench::comparePair("PML coefficients, order 2, 256 points", opt, ours, base));
  }

  {
    // --- A constant level-3 number.
    gNumberL3 constant;
    constant.numbers.resize(2);
    for (gNumberL2& e : constant.numbers) e.numbers.resize(2);
    constant.valueDependence = vd_c;
    int storedDependence = vd_c;
    auto oursConstant = [&] {
      const valDepT d = constant.evaluate(nullptr);
      qbbench::keep(d);
    };
    auto baseConstant = [&] {
      qbbench::keep(storedDependence);
      const int d = storedDependence == vd_z || storedDependence == vd_c ? storedDependence : -1;
      qbbench::keep(d);
    };
    rep.check(constant.evaluate(nullptr) == vd_c, "a constant number stays constant");

    // --- A random input at changing points.
    setRandomInputLookup(&benchRandomInput);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::vector<double> points(3 * kPoints);
    for (double& x : points) x = coordinate(rng);
    gScalar scalar(2.5);
    scalar.randomIndex = 2;
    int next = 0;
    double oursSum = 0.0;
    auto oursRandom = [&] {
      const gEvalPoint at{&points[static_cast<std::size_t>(3 * next)], 3, nullptr, nullptr};
      next = (next + 1) % kPoints;
      valDepT d = vd_neval;
      const double v = scalar.evaluate(d, &at);
      oursSum += v;
      qbbench::keep(v);
    };
    std::vector<double> y(3), r(3);
    int plainNext = 0;
    double baseSum = 0.0;
    auto baseRandom = [&] {
      const double* x = &points[static_cast<std::size_t>(3 * plainNext)];
      plainNext = (plainNext + 1) % kPoints;
      // The run's data are read per call, as ours does (not folded in as constants).
      const RandomInputSource source = randomInputLookup()();
      for (int i = 0; i < source.coordinateCount; ++i)
        y[static_cast<std::size_t>(i)] = x[i] * 0.5 / source.maxX;
      source.evaluator->evaluate(y, r);
      const double g = r[2];
      const double b = source.exponentBound;
      const double u = (std::erf(g / std::sqrt(2.0)) + 1.0) / 2.0;
      const double e = 0.5 > u ? -b + b * std::sqrt(u / 0.5) : b - b * std::sqrt((1.0 - u) / 0.5);
      const double v = 2.5 * std::pow(10.0, e);
      baseSum += v;
      qbbench::keep(v);
    };

    // The two sides agree point by point over one sweep.
    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      const double before = oursSum, plainBefore = baseSum;
      oursRandom();
      baseRandom();
      same = same && std::abs((oursSum - before) - (baseSum - plainBefore)) <=
                         1e-12 * std::abs(baseSum - plainBefore);
    }
    rep.check(same, "random inputs equal the plain values");
    {
      const qbtest::AllocationWatch watch;
      for (int i = 0; i < 100; ++i) {
        oursRandom();
        oursConstant();
      }
      const auto allocations = watch.count();
      rep.check(allocations == 0, "repeated evaluations allocate nothing");
    }

    rep.add(qbbench::comparePair("gNumberL3::evaluate of a constant number", opt, oursConstant,
                                 baseConstant));
    rep.add(qbbench::comparePair("gScalar::evaluate of a random input, cheap field", opt, oursRandom,
                                 baseRandom));
    setRandomInputLookup(nullptr);
  }

  std::mt19937 materialRng(23);
  std::uniform_real_distribution<double> uniform(-2.0, 2.0);

  {
    // --- Constitutive products of full 3 x 3 blocks.
    EMICMat block;
    block.matIndex[0][0] = 0;
    block.matIndex[1][1] = 1;
    double plainEps[2][3][3];
    for (int I = 0; I < 2; ++I) {
      vTensor<double>& t = block.MatData[I][I].eps8d;
      t.setOrderDimType(2, 3, tenFULL);
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) t(m, n) = plainEps[I][m][n] = uniform(materialRng);
    }
    fullDiagonalTable(block.inst_eps8);

    std::vector<double> fields(6 * kPoints);
    for (double& x : fields) x = uniform(materialRng);
    std::vector<vTensor<double>> U(2 * kPoints);
    for (int p = 0; p < 2 * kPoints; ++p) U[static_cast<std::size_t>(p)] = vector3(&fields[3 * p]);
    vTensor<double> D[2], DR[2], J[2];
    auto ours = [&] {
      double sum = 0.0;
      for (int p = 0; p < kPoints; ++p) {
        const vTensor<double>* u[2] = {&U[static_cast<std::size_t>(2 * p)],
                                       &U[static_cast<std::size_t>(2 * p + 1)]};
        block.applyMaterial(u, D, nullptr, DR, J, false, false);
        qbbench::clobber();
        // Read as a kernel reads a result: through the storage view.
        for (int I = 0; I < 2; ++I) {
          const double* d = D[I].fullView1().data;
          sum += d[0] + d[1] + d[2];
        }
      }
      qbbench::keep(sum);
    };
    double plainD[2][3];
    auto base = [&] {
      double sum = 0.0;
      for (int p = 0; p < kPoints; ++p) {
        const double* u = &fields[static_cast<std::size_t>(6 * p)];
        for (int I = 0; I < 2; ++I)
          for (int m = 0; m < 3; ++m) {
            double d = 0.0;
            for (int n = 0; n < 3; ++n) d += plainEps[I][m][n] * u[3 * I + n];
            plainD[I][m] = d;
          }
        qbbench::clobber();
        sum += plainD[0][0] + plainD[0][1] + plainD[0][2] + plainD[1][0] + plainD[1][1] +
               plainD[1][2];
      }
      qbbench::keep(sum);
    };
    bool same = true;
    for (int p = 0; p < kPoints; ++p) {
      const vTensor<double>* u[2] = {&U[static_cast<std::size_t>(2 * p)],
                                     &U[static_cast<std::size_t>(2 * p + 1)]};
      block.applyMaterial(u, D, nullptr, DR, J, false, false);
      for (int I = 0; I < 2; ++I)
        for (int m = 0; m < 3; ++m) {
          double d = 0.0;
          for (int n = 0; n < 3; ++n) d += plainEps[I][m][n] * fields[static_cast<std::size_t>(6 * p + 3 * I + n)];
          same = same && near(D[I](m), d);
        }
    }
    rep.check(same, "full 3 x 3 products equal the plain products");
    {
      const qbtest::AllocationWatch watch;
      ours();
      const std::uint64_t allocations = watch.count();
      rep.check(allocations == 0, "products at points after the first allocate nothing");
    }
    rep.add(qbbench::comparePair("applyMaterial, full 3 x 3 eps and mu, 256 points", opt, ours,
                                 base));
  }

  {
    // --- A constant isotropic material: what a point needs is stored at set-up.
    EMICMat block;
    isotropicBlock(block, 2.0, 0.5);
    block.computeMaterialFlags(nullptr);
    MaterialOut outs[2];
    auto ours = [&] {
      double sum = 0.0;
      for (int p = 0; p < kPoints; ++p) {
        for (int I = 0; I < 2; ++I) block.computeMaterialAt(outs[I].out, I, I, nullptr, nullptr, nullptr);
        qbbench::clobber();
        sum += outs[0].eps(0, 0) + outs[1].eps(2, 2) + outs[1].sig(0, 2) + outs[0].SIGMA(1, 1);
      }
      qbbench::keep(sum);
    };
    // Plain: the stored permittivity, conductivity and effective conductivity of each block
    // copied out with their dependences.
    double storedEps[2][9], storedSig[2][9], storedSigma[2][9];
    double plainEps[2][9], plainSig[2][9], plainSigma[2][9];
    int storedvt[2][3], plainvt[2][3];
    for (int I = 0; I < 2; ++I) {
      const EMMatIJ& M = block.MatData[I][I];
      for (int c = 0; c < 9; ++c) {
        storedEps[I][c] = M.eps8d[c];
        storedSig[I][c] = M.sigd.isEmpty() ? 0.0 : M.sigd[c];
        storedSigma[I][c] = M.SIGMAd.isEmpty() ? 0.0 : M.SIGMAd[c];
      }
      storedvt[I][0] = M.eps8vt;
      storedvt[I][1] = M.sigvt;
      storedvt[I][2] = M.SIGMAvt;
    }
    auto base = [&] {
      double sum = 0.0;
      for (int p = 0; p < kPoints; ++p) {
        for (int I = 0; I < 2; ++I) {
          for (int c = 0; c < 9; ++c) {
            plainEps[I][c] = storedEps[I][c];
            plainSig[I][c] = storedSig[I][c];
            plainSigma[I][c] = storedSigma[I][c];
          }
          for (int k = 0; k < 3; ++k) plainvt[I][k] = storedvt[I][k];
        }
        qbbench::clobber();
        sum += plainEps[0][0] + plainEps[1][8] + plainSig[1][2] + plainSigma[0][4] + plainvt[0][0];
      }
      qbbench::keep(sum);
    };
    for (int I = 0; I < 2; ++I) block.computeMaterialAt(outs[I].out, I, I, nullptr, nullptr, nullptr);
    bool same = outs[0].epsvt == vd_c && outs[1].epsvt == vd_c;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        same = same && outs[0].eps(i, j) == (i == j ? 2.0 : 0.0) &&
               outs[1].eps(i, j) == (i == j ? 0.5 : 0.0);
        same = same && outs[0].SIGMA(i, j) == 0.0 && outs[1].SIGMA(i, j) == 0.0;
      }
    rep.check(same && block.maxWaveSpeed == 1.0,
              "a constant isotropic material gives its stored tensors and wave speed 1");
    {
      const qbtest::AllocationWatch watch;
      ours();
      const std::uint64_t allocations = watch.count();
      rep.check(allocations == 0, "a constant material at points after the first allocates nothing");
    }
    rep.add(qbbench::comparePair("computeMaterialAt, constant isotropic, 2 blocks, 256 points",
                                 opt, ours, base));
  }

  {
    // --- A permittivity whose one diagonal entry is scaled by the random field.
    setRandomInputLookup(&benchRandomInput);
    EMICMat block;
    isotropicBlock(block, 2.0, 0.5);
    block.MatData[0][0].eps8Inst.instructionValues[0].randomIndex = 1;
    block.computeMaterialFlags(nullptr);
    std::vector<double> points(3 * kPoints);
    for (double& x : points) x = uniform(materialRng);
    MaterialOut out;
    auto ours = [&] {
      double sum = 0.0;
      for (int p = 0; p < kPoints; ++p) {
        const gEvalPoint at{&points[static_cast<std::size_t>(3 * p)], 3, nullptr, nullptr};
        block.computeMaterialAt(out.out, 0, 0, nullptr, &at, nullptr);
        qbbench::clobber();
        sum += out.eps(0, 0) + out.eps(2, 2) + out.SIGMA(1, 1);
      }
      qbbench::keep(sum);
    };
    std::vector<double> y(3), r(3);
    double plainEps[9], plainSigma[9];
    int plainvt = vd_neval;
    auto base = [&] {
      double sum = 0.0;
      for (int p = 0; p < kPoints; ++p) {
        const double e = 2.0 * plainRandomFactor(&points[static_cast<std::size_t>(3 * p)], 1, y, r);
        for (int c = 0; c < 9; ++c) {
          plainEps[c] = c % 4 == 0 ? e : 0.0;
          plainSigma[c] = 0.0;
        }
        plainvt = vd_s;
        qbbench::clobber();
        sum += plainEps[0] + plainEps[8] + plainSigma[4] + plainvt;
      }
      qbbench::keep(sum);
    };
    bool same = block.MatData[0][0].eps8vt == vd_s && block.maxWaveSpeed < 0;
    for (int p = 0; p < kPoints; ++p) {
      const double* x = &points[static_cast<std::size_t>(3 * p)];
      const gEvalPoint at{x, 3, nullptr, nullptr};
      block.computeMaterialAt(out.out, 0, 0, nullptr, &at, nullptr);
      const double e = 2.0 * plainRandomFactor(x, 1, y, r);
      same = same && out.epsvt == vd_s;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) same = same && near(out.eps(i, j), i == j ? e : 0.0);
    }
    rep.check(same, "a random-field permittivity equals the plain scaled entry at every point");
    {
      const qbtest::AllocationWatch watch;
      ours();
      const std::uint64_t allocations = watch.count();
      rep.check(allocations == 0, "a random-field material at points after the first allocates nothing");
    }
    rep.add(qbbench::comparePair("computeMaterialAt, random-field eps entry, 256 points", opt, ours,
                                 base));
    setRandomInputLookup(nullptr);
  }
  benchPlaneWave(rep, opt);
  benchFacetStars(rep, opt);
  benchMaterialRelation(rep, opt);
  benchRouteStars(rep, opt);
  benchPhysicsFluxes(rep, opt);
  return rep.finish();
}
