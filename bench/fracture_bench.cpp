// The damage law and the degradation function at an integration point, and the reset of the
// interface work record between points: the damage rate with derivatives and an active delay
// against a plain function with the same formulas and the same regularization calls; the rational
// degradation with both derivatives against its closed form written out; the reset of a used
// record against building a fresh one. Also counts the allocations of repeated calls, which must
// be none.
#include <cmath>
#include <vector>

#include "functions/regularizationfunctions.h"
#include "physics/core/slinterfacestar.h"
#include "physics/frac/slfracdamagephasefield.h"
#include "physics/frac/slfracscalarparaflgconsts.h"
#include "physics/sl/slfractypes.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

// The rate law written out: delay factors, the ratio ramp, the positive part, H and the shape.
double plainRate(double Y, double dc, double d, double s, double beta, double tau, double a,
                 double kn, double kc, double& dRY, double& dRd) {
  const double om = 1.0 - dc;
  const double sD = s * (kn + (1.0 - kn) * om * om); // pn = 2
  const double dsD = -2.0 * (1.0 - kn) * om * s;
  const double bD = beta * (kc + (1.0 - kc) * om); // pc = 1
  const double dbD = -(1.0 - kc) * beta;
  double Yb, dYb, dYs, dYbeta;
  const int state = regularizedRatioRamp(Y, sD, bD, false, true, Yb, dYb, dYs, dYbeta);
  double B = 0.0, A = 0.0;
  if (state != 0 && Yb != 0.0 && Yb - dc >= 0.0) B = regularizedPositivePart(Yb - dc, &A, true, 1.0);
  const double e = std::exp(-a * B);
  double dg = 0.0;
  const double g = globalRegularizationFunctions().evaluateFixedShape(d, &dg, true);
  const double H = 1.0 - e;
  const double dBd = -A + A * (dYbeta * dbD + dYs * dsD);
  dRY = a * e * A * dYb * g / tau;
  dRd = (a * e * dBd * g + dg * H) / tau;
  return H / tau * g;
}

// omega(d) of the exponential relation: (1 - d)^2.5 / ((1 - d)^2.5 + a1 d (1 + a2 d)).
double plainOmega(double x, double d, double& d1, double& d2) {
  const double a1 = 1.2732395447351628 * x, a2 = std::pow(2.0, 5.0 / 3.0) - 3.0;
  const double om = 1.0 - d, root = std::sqrt(om);
  const double g = om * om * root, g1 = -2.5 * om * root, g2 = 3.75 * root;
  const double Q = a1 * d * (1.0 + a2 * d), Q1 = a1 * (1.0 + 2.0 * a2 * d), Q2 = 2.0 * a1 * a2;
  const double S = g + Q, N = g1 * Q - g * Q1;
  d1 = N / (S * S);
  d2 = ((g2 * Q - g * Q2) * S - 2.0 * N * (g1 + Q1)) / (S * S * S);
  return g / S;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Damage law, degradation and interface record reset", opt);
  initRegularizationFunctions(std::string(QB_SOURCE_DIR) + "/" + kDefaultRegularizationFile);

  // ---- Rate law ----
  const double s = 1.0, beta = 0.2, tau = 0.5, kn = 0.05, kc = 0.1, d = 0.3, dc = 0.3;
  const std::vector<double> hPara{4.0};
  double Y = 0.9;
  double ybar = 0, rate = 0, dRY = 0, dRd = 0, pRY = 0, pRd = 0, plain = 0;
  auto oursRate = [&] {
    computeDamageRate(Y, dc, d, 1.0, true, s, beta, false, tau, PavroHExp, hPara, true, ybar, rate,
                      dRY, dRd, 2, 1, kn, kc);
    qbbench::keep(rate);
    qbbench::keep(dRd);
  };
  auto baseRate = [&] {
    plain = plainRate(Y, dc, d, s, beta, tau, hPara[0], kn, kc, pRY, pRd);
    qbbench::keep(plain);
    qbbench::keep(pRd);
  };
  oursRate();
  baseRate();
  rep.check(rate > 0.0 && std::abs(rate - plain) < 1e-13 && std::abs(dRY - pRY) < 1e-12 &&
                std::abs(dRd - pRd) < 1e-12,
            "the rate and its derivatives equal the plain function's");

  // ---- Degradation ----
  const TSRConstants& exponential = fracConstantsDefault().tsrConstants[tsr_exponential];
  double omega = 0, o1 = 0, o2 = 0, p1 = 0, p2 = 0, pOmega = 0;
  const double x = 1.3, dd = 0.45;
  auto oursOmega = [&] {
    exponential.computeOmega(x, dd, omega, o1, o2, true, true);
    qbbench::keep(omega);
    qbbench::keep(o2);
  };
  auto baseOmega = [&] {
    pOmega = plainOmega(x, dd, p1, p2);
    qbbench::keep(pOmega);
    qbbench::keep(p2);
  };
  oursOmega();
  baseOmega();
  rep.check(std::abs(omega - pOmega) < 1e-14 && std::abs(o1 - p1) < 1e-13 &&
                std::abs(o2 - p2) < 1e-12,
            "the degradation and its derivatives equal the closed form");

  // ---- Record reset ----
  SLInterfaceStarData record;
  PhyMatPtDataScalar fracture;
  record.fieldTable();
  record.outputs[slio_damage].parts.components.setOrderDimType(1, 1, tenFULL);
  record.muStatic = {0.4, 0.3};
  auto oursReset = [&] {
    // The scalars a point sets, then the reset.
    record.fractureData = &fracture;
    record.beta = 2.0;
    record.damageMode = 1;
    record.bestDirection = 7;
    record.resetForPoint();
    qbbench::keep(record.bestDirection);
  };
  auto baseFresh = [&] {
    SLInterfaceStarData fresh;
    qbbench::keep(fresh.bestDirection);
  };
  oursReset();
  rep.check(record.fractureData == nullptr && record.starFieldTable == nullptr &&
                record.outputs[slio_damage].parts.components.isEmpty() && record.muStatic.empty(),
            "the reset brings a used record back to its defaults");

  // ---- Allocations after a warm-up call ----
  const auto allocationsOf = [](auto& body) {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) body();
    return watch.count();
  };
  rep.check(allocationsOf(oursRate) == 0, "repeated rate calls allocate nothing");
  rep.check(allocationsOf(oursOmega) == 0, "repeated degradation calls allocate nothing");
  rep.check(allocationsOf(oursReset) == 0, "repeated resets of a used record allocate nothing");

  rep.add(qbbench::comparePair("computeDamageRate, derivatives, delay pn 2 pc 1", opt, oursRate,
                               baseRate));
  rep.add(qbbench::comparePair("computeOmega, rational with both derivatives", opt, oursOmega,
                               baseOmega));
  rep.add(qbbench::comparePair("resetForPoint of a used record (base: a fresh record)", opt,
                               oursReset, baseFresh));
  return rep.finish();
}
