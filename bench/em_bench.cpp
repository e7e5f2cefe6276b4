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
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/phymath.h"
#include "config/phyconfig.h"
#include "functions/phytensorfieldrandom.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emauxfunctions_stars.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/empml.h"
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
  return rep.finish();
}
