// The solid reference solutions: the standing plane wave in a box (or, in the scalar setting, the
// damped plane wave), plane fronts entering the box through the faces x_i = 1, and the two-medium
// bar, with their boundary values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The sine and cosine of the last argument of one factor of the standing wave. The points of a
// post-processing rule come in runs that share their time (and often a coordinate), and the same
// argument bit for bit gives the same values: a repeat is read back instead of taken again. The
// key is the argument's bit pattern, so -0.0 and +0.0 stay apart and a NaN is never a repeat.
struct LastSinCos {
  std::uint64_t key = 0;
  bool held = false;
  double sine = 0.0, cosine = 0.0;

  void of(double a, double& s, double& c) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    if (!held || bits != key) {
      sine = std::sin(a);
      cosine = std::cos(a);
      key = bits;
      held = true;
    }
    s = sine;
    c = cosine;
  }
};

// One per factor (time, x0, x1, x2) and per thread; the thread owns it and it holds no run data,
// only a pure function's last value.
struct StandingWaveTrig {
  LastSinCos time, x0, x1, x2;
};
StandingWaveTrig& standingWaveTrig() {
  thread_local StandingWaveTrig trig;
  return trig;
}

// The components the bar solution fills: its own count, else (a solid set-up leaves it unset)
// the block's dimension.
int barComponents(const SLHarmonicSln& sln) {
  if (sln.bar.dim > 0) return sln.bar.dim;
  return std::max(sln.dim, 1);
}

// rows x cols zeros, reusing the rows' storage. Rows of the size already (every point after the
// first) are zeroed in place.
void zeroRows(std::vector<std::vector<double>>& rows, int n) {
  const std::size_t m = static_cast<std::size_t>(n);
  if (rows.size() != m) rows.resize(m);
  for (std::vector<double>& row : rows) {
    if (row.size() == m)
      std::fill(row.begin(), row.end(), 0.0);
    else
      row.assign(m, 0.0);
  }
}

void zeros(std::vector<double>& v, int n) { v.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0); }

void fillRange(std::vector<int>& list, int first, int last) {
  list.clear();
  for (int i = first; i <= last; ++i) list.push_back(i);
}

// The standing wave's amplitudes are built from the mode numbers while its wave vector divides
// them by the lengths: only equal lengths give a solution of the elastic wave equation.
void checkEqualLengths(int dim, double L0, double L1, double L2) {
  const auto differs = [](double a, double b) {
    return std::fabs(a - b) > 1e-12 * std::max(std::fabs(a), std::fabs(b));
  };
  if (differs(L0, L1) || (dim == 3 && differs(L0, L2))) {
    std::ostringstream text;
    text.precision(17);
    text << "the standing plane wave needs equal box lengths, given L0 = " << L0 << ", L1 = " << L1;
    if (dim == 3) text << ", L2 = " << L2;
    text << "\n";
    QB_FATAL(text.str());
  }
}

}  // namespace

// ---- damped plane wave ----

void dampedWaveExactSln::evaluate(const std::vector<double>& x, double t, double& value,
                                  double& rate, std::vector<double>& gradient,
                                  bool wantGradient) const {
  const std::size_t nDim = static_cast<std::size_t>(std::max(spaceDim, 0));
  const std::size_t m = std::min({nDim, n.size(), x.size()});
  double s = 0.0;
  for (std::size_t i = 0; i < m; ++i) s += n[i] * x[i];
  const double theta = k * s - omegaD * t;
  const double sn = std::sin(theta), cs = std::cos(theta);
  double g = 0.0;
  if (useCosSln) {
    value = cs;
    rate = omegaD * sn;
    g = -k * sn;
  } else {
    value = sn;
    rate = -omegaD * cs;
    g = k * cs;
  }
  if (regime != 0) {
    const double h = std::exp(lambda * t);
    value *= h;
    rate = (lambda * (useCosSln ? cs : sn) + rate) * h;
    g *= h;
  }
  if (wantGradient) {
    gradient.resize(nDim);
    for (std::size_t i = 0; i < nDim; ++i) gradient[i] = i < n.size() ? n[i] * g : 0.0;
  }
}

// ---- solid plane wave ----

void SLHarmonicSln::set(int dimIn, const std::vector<double>& f, bool cdWave, int csOption,
                        const std::vector<double>& L, double EIn, double nuIn, double rhoIn,
                        int planeMode, double dampingIn, double G, bool dampedWaveIn) {
  useDampedWave = dampedWaveIn;
  if (probN == 11) return;
  E = EIn;
  nu = nuIn;
  rho = rhoIn;
  damping = dampingIn;
  if (dimIn > 0) dim = dimIn;

  if (useDampedWave && probN == 8) {
    const double h = f.empty() ? 1.0 : f[0];
    dampedWave.spaceDim = dim;
    dampedWave.rho = rho;
    dampedWave.d = damping;
    dampedWave.G = G;
    dampedWave.k = kTwoPi * h;
    if (dampedWave.k < 0.0) dampedWave.k = kTwoPi;
    dampedWave.useCosSln = true;
    dampedWave.useLowerDampedSln = false;
    dampedWave.n.assign(static_cast<std::size_t>(std::max(dim, 0)), 0.0);
    if (dim >= 1 && dim <= 3) {
      const double entry = 1.0 / std::sqrt(static_cast<double>(dim));
      std::fill(dampedWave.n.begin(), dampedWave.n.end(), entry);
    }
    dampedWave.setup();
    cd = cs = dampedWave.speed;
    alpha = dampedWave.omegaD;
    return;
  }

  if (planeMode == -1) planeMode = dim == 1 ? 0 : (dim == 2 ? 1 : 3);
  b_cdWave = cdWave;
  csWaveOption = csOption;
  L0 = L1 = L2 = 1.0;
  if (!L.empty()) {
    QB_CHECK(L.size() >= 3, "the box lengths of the solid reference solution need three entries\n");
    L0 = L[0];
    L1 = L[1];
    L2 = L[2];
  }
  f0 = f.empty() ? 1.0 : f[0];
  f1 = f2 = 0.0;

  if (useDampedWave) {
    cd = cs = std::sqrt(G / rho);
  } else {
    cd = computeDilatationalWaveSpeed(rho, nu, E, planeMode, dim);
    cs = computeShearWaveSpeed(rho, nu, E, planeMode, dim);
  }
  A0 = 1.0;
  A1 = A2 = 0.0;

  if (probN == 8) {
    if (dim == 2) {
      f1 = f.size() >= 2 ? f[1] : 1.0;
      if (b_cdWave) {
        A0 = f0;
        A1 = -f1;
      } else {
        A0 = f1;
        A1 = f0;
      }
    } else if (dim == 3) {
      f1 = f.size() >= 2 ? f[1] : 1.0;
      f2 = f.size() >= 3 ? f[2] : 1.0;
      if (b_cdWave) {
        A0 = f0;
        A1 = -f1;
        A2 = -f2;
      } else if (csWaveOption == 0) {
        A0 = f1;
        A1 = f0;
        A2 = 0.0;
      } else if (csWaveOption == 1) {
        A0 = f2;
        A1 = 0.0;
        A2 = f0;
      } else if (csWaveOption == 2) {
        A0 = f2 * f0;
        A1 = -(f1 * f2);
        A2 = f1 * f1 + f0 * f0;
      }
    }
    if (dim == 2 || dim == 3) checkEqualLengths(dim, L0, L1, L2);
    m0 = kTwoPi * f0 / L0;
    m1 = kTwoPi * f1 / L1;
    m2 = kTwoPi * f2 / L2;
    sqrtM = std::sqrt(m0 * m0 + m1 * m1 + m2 * m2);
    alpha = sqrtM * (b_cdWave ? cd : cs);
    return;
  }
  if (probN == 18) {
    A1 = A2 = 1.0;
    b_cdWave = true;
    alpha = sqrtM * cd;
    return;
  }
  QB_FATAL("invalid problemNumber\n");
}

bool SLHarmonicSln::computeSolution(const std::vector<double>& x, double t,
                                    std::vector<double>& value, std::vector<double>& rate,
                                    std::vector<std::vector<double>>& gradient,
                                    std::vector<double>& extra, bool wantValue, bool wantRate,
                                    bool wantGradient, bool sizeExtra) const {
  if (sizeExtra) extra.resize(static_cast<std::size_t>(std::max(dim, 0)));
  if (probN == 8) {
    if (useDampedWave) {
      double u = 0.0, ut = 0.0;
      if (wantGradient) {
        gradient.resize(1);
        dampedWave.evaluate(x, t, u, ut, gradient[0], true);
      } else {
        std::vector<double> none;
        dampedWave.evaluate(x, t, u, ut, none, false);
      }
      if (wantValue) value.assign(1, u);
      if (wantRate) rate.assign(1, ut);
      return false;
    }
    StandingWaveTrig& trig = standingWaveTrig();
    double s = 0.0, cosT = 0.0;
    trig.time.of(alpha * t, s, cosT);
    const double c = alpha * cosT;
    if (dim == 1) {
      const double S0 = std::sin(m0 * x[0]);
      if (wantValue) value.push_back(A0 * S0 * s);
      if (wantRate) rate.push_back(A0 * S0 * c);
      if (wantGradient) gradient.push_back(std::vector<double>(1, m0 * A0 * std::cos(m0 * x[0]) * s));
      return false;
    }
    if (dim == 2) {
      double S0 = 0.0, C0 = 0.0, S1 = 0.0, C1 = 0.0;
      trig.x0.of(m0 * x[0], S0, C0);
      trig.x1.of(m1 * x[1], S1, C1);
      const double p0 = A0 * S0 * S1, p1 = A1 * C0 * C1;
      if (wantValue) {
        value.resize(2);
        value[0] = p0 * s;
        value[1] = p1 * s;
      }
      if (wantRate) {
        rate.resize(2);
        rate[0] = p0 * c;
        rate[1] = p1 * c;
      }
      if (wantGradient) {
        zeroRows(gradient, 2);
        gradient[0][0] = m0 * A0 * C0 * S1 * s;
        gradient[1][1] = -A1 * m1 * C0 * S1 * s;
        gradient[0][1] = gradient[1][0] = 0.5 * (m1 * A0 - A1 * m0) * S0 * C1 * s;
      }
      return false;
    }
    if (dim == 3) {
      double S0 = 0.0, C0 = 0.0, S1 = 0.0, C1 = 0.0, S2 = 0.0, C2 = 0.0;
      trig.x0.of(m0 * x[0], S0, C0);
      trig.x1.of(m1 * x[1], S1, C1);
      trig.x2.of(m2 * x[2], S2, C2);
      const double p0 = A0 * S0 * S1 * S2, p1 = A1 * C0 * C1 * S2, p2 = A2 * C0 * S1 * C2;
      if (wantValue) {
        value.resize(3);
        value[0] = p0 * s;
        value[1] = p1 * s;
        value[2] = p2 * s;
      }
      if (wantRate) {
        rate.resize(3);
        rate[0] = p0 * c;
        rate[1] = p1 * c;
        rate[2] = p2 * c;
      }
      if (wantGradient) {
        zeroRows(gradient, 3);
        const double G = C0 * S1 * S2 * s;
        gradient[0][0] = m0 * A0 * G;
        gradient[1][1] = -A1 * m1 * G;
        gradient[2][2] = -A2 * m2 * G;
        gradient[0][1] = gradient[1][0] = 0.5 * (m1 * A0 - A1 * m0) * S0 * C1 * S2 * s;
        gradient[0][2] = gradient[2][0] = 0.5 * (m2 * A0 - A2 * m0) * S0 * S1 * C2 * s;
        gradient[1][2] = gradient[2][1] = 0.5 * (A2 * m1 + A1 * m2) * C0 * C1 * C2 * s;
      }
      return false;
    }
    QB_FATAL("should not get to this point of the function\n");
  }
  if (probN == 18) {
    if (wantValue) zeros(value, dim);
    zeros(rate, dim);
    if (wantGradient) zeroRows(gradient, std::max(dim, 0));
    const double amplitude[3] = {A0, A1, A2};
    bool untouched = true;
    for (int i = 0; i < dim && i < 3; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double tau = t - (1.0 - x[k]) / cd;
      if (tau < 0.0) continue;
      untouched = false;
      rate[k] = amplitude[i];
      if (wantValue) value[k] = amplitude[i] * tau;
      if (wantGradient) gradient[k][k] = amplitude[i] / cd;
    }
    return untouched;
  }
  if (probN == 11) {
    double stress = 0.0, velocity = 0.0, strain = 0.0, momentum = 0.0, u = 0.0;
    bar.fieldValues(x[0], t, stress, velocity, strain, momentum, u, wantValue);
    const int n = barComponents(*this);
    if (wantValue) {
      zeros(value, n);
      value[0] = u;
    }
    // The rate is the bar's particle velocity, the time derivative of its displacement.
    zeros(rate, n);
    rate[0] = velocity;
    if (sizeExtra) zeros(extra, n);
    if (wantGradient) {
      zeroRows(gradient, n);
      gradient[0][0] = strain;
    }
    return false;
  }
  QB_FATAL("should not get to this point of the function\n");
}

void SLHarmonicSln::computeBC(int boundaryFlag, const std::vector<double>& x, double t,
                              std::vector<double>& velocityValues,
                              std::vector<double>& stressValues,
                              std::vector<int>& velocityIndexList,
                              std::vector<int>& stressIndexList) const {
  if (probN == 18) {
    velocityIndexList.assign(1, 0);
    fillRange(stressIndexList, 1, dim - 1);
    zeros(stressValues, dim);
    zeros(velocityValues, dim);
    double v = 0.0;
    bool valid = true;
    if (dim == 1) {
      if (boundaryFlag == 3) v = A0;
      else valid = boundaryFlag == 2;
    } else if (dim == 2) {
      if (boundaryFlag == 3) v = A0;
      else if (boundaryFlag == 4) v = A1;
      else valid = boundaryFlag == 2 || boundaryFlag == 5;
    } else if (dim == 3) {
      if (boundaryFlag == 200) v = A0;
      else if (boundaryFlag == 20) v = A1;
      else if (boundaryFlag == 2) v = A2;
      else valid = boundaryFlag == 1 || boundaryFlag == 10 || boundaryFlag == 100;
    } else {
      return;
    }
    if (!valid) QB_FATAL("invalid boundaryFlag\n");
    velocityValues[0] = v;
    return;
  }
  if (probN == 11) {
    zeros(velocityValues, dim);
    zeros(stressValues, dim);
    if (boundaryFlag == 4 || boundaryFlag == 5) {
      fillRange(velocityIndexList, 1, dim - 1);
      stressIndexList.assign(1, 0);
      if (boundaryFlag == 4) stressValues[0] = 1.0;
    } else {
      velocityIndexList.assign(1, 0);
      fillRange(stressIndexList, 1, dim - 1);
    }
    return;
  }
  // In one dimension the solution appends its entry: start from an empty list.
  if (dim == 1) velocityValues.clear();
  std::vector<double> noValue, noExtra;
  std::vector<std::vector<double>> noGradient;
  computeSolution(x, t, noValue, velocityValues, noGradient, noExtra, false, true, false, false);
  fillRange(velocityIndexList, 0, dim - 1);
}

}  // namespace qb
