/*
 * Checks two closed-form reference solutions, a damped time-harmonic plane wave and a stress step
 * crossing the interface of a two-material bar, against physics computed independently in the
 * tests. The wave tests run a shared table of cases through a helper that sets up the wave, then
 * compare its wave number, fields and stresses with the dispersion relation, central differences
 * and Hooke's law. The bar tests fill the material record by hand, read the state at chosen
 * points, and compare plateaus, front jumps and derivatives. Both groups also pin the exact stop
 * messages and require that repeated evaluation does not allocate.
 */
#include "physics/error/phyreferencesolutionswaves.h"

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/polycoefficients.h"
#include "physics/error/phyreferencesolutions.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using cd = std::complex<double>;
// Plane mode in which the displacement is one out-of-plane component, so tests must not treat the
// polarisation as a vector of length dim.
constexpr int kAntiPlane = 4;

struct WaveCase {
  const char* name;
  int dim;
  int planeMode; // 0 1-D, 1 plane strain, 2 plane stress, 3 3-D, 4 anti-plane
  bool longitudinal;
  // A negative nu in an anti-plane case means that E already holds the shear modulus. The other
  // modes need a real Poisson ratio, because the expected Lame constants are computed from it.
  double E, nu, rho, damping, omega;
  // Need not have unit length, but must not be zero: the expected values divide by its length.
  std::vector<double> direction;
  // Empty leaves the choice to the wave. Otherwise it matters for shear and may be neither unit
  // nor perpendicular to the direction, as in {1, 1, 0} against {1, 0, 0}.
  std::vector<double> polarisation;
};

// Tests below pick entries 2, 5 and 7 by index, so append new cases at the end; inserting one
// earlier silently changes what those tests cover. The static table also keeps references to its
// entries valid after the call.
const std::vector<WaveCase>& waveCases() {
  static const std::vector<WaveCase> cases = {
      {"1-D undamped", 1, 0, true, 2.0, 0.3, 1.5, 0.0, 3.0, {1.0}, {}},
      {"1-D damped, leftward, unnormalised", 1, 0, true, 2.0, 0.3, 1.5, 0.8, 2.0, {-2.0}, {}},
      {"2-D longitudinal, plane strain", 2, 1, true, 3.0, 0.25, 1.2, 0.0, 2.5, {3.0, 4.0}, {}},
      {"2-D shear, damped", 2, 1, false, 3.0, 0.25, 1.2, 0.6, 2.5, {1.0, 2.0}, {}},
      {"2-D longitudinal, plane stress, damped", 2, 2, true, 1.0, 0.3, 1.0, 1.5, 4.0, {0.0, 1.0},
       {}},
      {"3-D longitudinal, damped", 3, 3, true, 5.0, 0.2, 2.0, 0.4, 1.7, {1.0, 2.0, 2.0}, {}},
      {"3-D shear, own polarisation", 3, 3, false, 5.0, 0.2, 2.0, 0.0, 1.7, {0.0, 0.0, 5.0}, {}},
      {"3-D shear, given polarisation", 3, 3, false, 5.0, 0.2, 2.0, 0.9, 1.7, {1.0, 0.0, 0.0},
       {1.0, 1.0, 0.0}},
      {"3-D shear, oblique", 3, 3, false, 1.0, 0.35, 1.0, 0.2, 6.0, {1.0, -1.0, 0.5},
       {0.2, 0.1, 0.9}},
      {"anti-plane, damped, shear modulus given", 2, kAntiPlane, true, 8.0, -1.0, 2.0, 0.7, 3.0,
       {1.0, 1.0}, {}},
  };
  return cases;
}

// The phase speed of the case from the elastic constants, computed here.
double speedOf(const WaveCase& c) {
  // With nu = -1 the modulus is E itself: E 8 and rho 2 give speed sqrt(8 / 2) = 2. A nu of zero
  // or more goes through E / (2 (1 + nu)) instead.
  if (c.planeMode == kAntiPlane) return std::sqrt((c.nu < 0 ? c.E : c.E / (2 * (1 + c.nu))) / c.rho);
  if (c.dim == 1) return std::sqrt(c.E / c.rho);
  const double mu = c.E / (2 * (1 + c.nu));
  // This must come before the plane stress branch, since the shear speed is the same in plane
  // strain, plane stress and 3-D.
  if (!c.longitudinal) return std::sqrt(mu / c.rho);
  // E / (1 - nu^2) equals lambda + 2 mu once lambda is replaced by its plane stress value E nu /
  // (1 - nu^2).
  if (c.planeMode == 2) return std::sqrt(c.E / (1 - c.nu * c.nu) / c.rho);
  const double lambda = c.E * c.nu / ((1 + c.nu) * (1 - 2 * c.nu));
  return std::sqrt((lambda + 2 * mu) / c.rho);
}

// Takes a copy and sums all squares before dividing, so the in-place division cannot disturb the
// length. A zero vector would give NaN, so callers pass nonzero ones.
std::vector<double> unit(std::vector<double> v) {
  double s = 0;
  for (double x : v) s += x * x;
  for (double& x : v) x /= std::sqrt(s);
  return v;
}

// The default amplitude 1.3 with kind 2 is used unscaled, which keeps the field size independent
// of omega and of the material.
SLTimeHarmonicWave waveOf(const WaveCase& c, int ampKind = 2, double amplitude = 1.3) {
  SLTimeHarmonicWave w;
  // The argument order is E, rho, nu, while the case lists E, nu, rho; swapping them still
  // compiles. The literal 1 permits a real form and the literal false does not force a complex
  // one, so damping alone decides which is used.
  w.set(c.dim, c.E, c.rho, c.nu, c.damping, c.omega, c.planeMode, 1, c.longitudinal, false,
        c.direction, ampKind, amplitude, c.polarisation);
  return w;
}

cd complexAt(const SLHarmonicValues& R, const SLHarmonicValues& I, int i) {
  return {R.value[i], I.value[i]};
}

TEST(SLTimeHarmonicWaveTest, WaveNumberSatisfiesTheDispersionRelation) {
  for (const WaveCase& c : waveCases()) {
    SCOPED_TRACE(c.name);
    const SLTimeHarmonicWave w = waveOf(c);
    const double speed = speedOf(c);
    EXPECT_NEAR(speed, w.speed, 1e-12 * speed);
    // Compared as squares, speed^2 k^2 = omega^2 - i omega damping / rho, so this check cannot
    // tell k from -k. The sign is settled separately by requiring a positive real part.
    const cd lhs = speed * speed * w.kComplex * w.kComplex;
    const cd rhs(c.omega * c.omega, -c.omega * c.damping / c.rho);
    EXPECT_NEAR(0.0, std::abs(lhs - rhs), 1e-12 * std::abs(rhs));
    // Fields vary as e^(-i k d.x), so a positive real part makes the wave travel along its
    // direction. With damping the matching root has a negative imaginary part, and the amplitude
    // decays along the way.
    EXPECT_GT(w.kRe, 0.0);
    EXPECT_EQ(w.kComplex.real(), w.kRe);
    EXPECT_EQ(w.kComplex.imag(), w.kIm);
    EXPECT_EQ(c.damping > 0.0, w.isComplex);
    // The 1 passed to set is only a permission: a damped wave must turn it into 0, because its
    // wave number is not real.
    EXPECT_EQ(c.damping > 0.0 ? 0 : 1, w.realForm);
    // A unit direction along the given one.
    const std::vector<double> d = unit(c.direction);
    ASSERT_EQ(static_cast<std::size_t>(c.dim), w.direction.size());
    for (int i = 0; i < c.dim; ++i) EXPECT_NEAR(d[static_cast<std::size_t>(i)], w.direction[static_cast<std::size_t>(i)], 1e-15);
    // The out-of-plane motion has a single component 1, so the projection on the in-plane
    // direction below has no meaning here.
    if (c.planeMode == kAntiPlane) {
      EXPECT_EQ(std::vector<double>{1.0}, w.polarisation);
      continue;
    }
    double along = 0, length = 0;
    for (int i = 0; i < c.dim; ++i) {
      along += w.polarisation[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(i)];
      length += w.polarisation[static_cast<std::size_t>(i)] * w.polarisation[static_cast<std::size_t>(i)];
    }
    EXPECT_NEAR(1.0, length, 1e-14);
    // In 1-D the polarisation must equal the direction, sign included. The leftward case has
    // direction -1 and so needs polarisation -1 to make the product 1.
    EXPECT_NEAR(c.longitudinal || c.dim == 1 ? 1.0 : 0.0, along, 1e-14);
  }
}

// Feeds the residual with derivatives worked out here rather than by the wave, so an error in the
// wave number cannot cancel itself.
TEST(SLTimeHarmonicWaveTest, ExactValuesLeaveNoResidual) {
  const std::vector<double> x3{0.31, -0.42, 0.77};
  for (const WaveCase& c : waveCases()) {
    SCOPED_TRACE(c.name);
    const SLTimeHarmonicWave w = waveOf(c);
    const std::vector<double> x(x3.begin(), x3.begin() + c.dim);
    SLHarmonicValues R, I;
    // With all five flags off only the values are needed. The point doubles as the normal, which
    // no requested output depends on.
    w.exactValues(x, R, I, x, false, false, false, false, false);
    // Laplacian -k^2 U and gradient of the divergence -k^2 d (d.U) of the plane wave, with k from
    // the dispersion relation and d the unit direction computed here.
    const cd k = std::sqrt(cd(c.omega * c.omega, -c.omega * c.damping / c.rho)) / speedOf(c);
    const std::vector<double> d = unit(c.direction);
    const int n = R.value.numComponents();
    cd dU = 0.0;
    // Stays zero for anti-plane motion, whose divergence vanishes. For shear it is zero up to
    // rounding, and for a longitudinal wave it makes the divergence term equal to the Laplacian.
    for (int i = 0; i < n && c.planeMode != kAntiPlane; ++i) dU += d[static_cast<std::size_t>(i)] * complexAt(R, I, i);
    for (SLHarmonicValues* r : {&R, &I}) {
      r->laplacian.setShapeLike(R.value);
      r->gradDiv.setShapeLike(R.value);
    }
    double size = 0.0;
    for (int i = 0; i < n; ++i) {
      const cd lap = -k * k * complexAt(R, I, i);
      const cd gd = -k * k * d[static_cast<std::size_t>(i)] * dU;
      R.laplacian[i] = lap.real();
      I.laplacian[i] = lap.imag();
      R.gradDiv[i] = gd.real();
      I.gradDiv[i] = gd.imag();
      // omega^2 |U| is the size of the acceleration, and it serves as the scale for the residual
      // tolerances.
      size = std::max(size, c.omega * c.omega * std::abs(complexAt(R, I, i)));
    }
    ASSERT_GT(size, 0.0);
    w.residual(R, I, 1);
    ASSERT_EQ(n, R.residual.numComponents());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(0.0, R.residual[i], 1e-12 * size) << i;
      EXPECT_NEAR(0.0, I.residual[i], 1e-12 * size) << i;
    }
    // A wave given the wrong speed leaves a residual: the check above can fail.
    for (int i = 0; i < n; ++i) {
      R.laplacian[i] *= 1.1;
      I.laplacian[i] *= 1.1;
    }
    w.residual(R, I, 1);
    double worst = 0;
    // The modulus over both parts is used because the real or the imaginary residual alone may be
    // small at this phase.
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::hypot(R.residual[i], I.residual[i]));
    EXPECT_GT(worst, 1e-3 * size);
  }
}

// u(x, t) = U(x) e^(i omega t) from evaluate.
cd fieldAt(const SLTimeHarmonicWave& w, std::vector<double> x, double t, int i) {
  vTensor<double> re, im;
  w.evaluate(x, re, im, 1);
  return cd(re[i], im[i]) * std::exp(cd(0.0, w.omega * t));
}

TEST(SLTimeHarmonicWaveTest, RatesAndStrainAreDerivativesOfTheDisplacement) {
  const std::vector<double> x3{0.23, 0.61, -0.35};
  const std::vector<double> n3 = unit({0.3, -0.8, 0.5});
  for (const WaveCase& c : waveCases()) {
    SCOPED_TRACE(c.name);
    const SLTimeHarmonicWave w = waveOf(c);
    const std::vector<double> x(x3.begin(), x3.begin() + c.dim);
    const std::vector<double> normal = unit(std::vector<double>(n3.begin(), n3.begin() + c.dim));
    SLHarmonicValues R, I;
    w.exactValues(x, R, I, normal, true, true, true, true, true);
    const int n = R.value.numComponents();
    vTensor<double> re, im;
    w.evaluate(x, re, im, 1);
    ASSERT_EQ(n, re.numComponents());
    // A compromise between truncation and rounding. The second difference divides by h^2 = 1e-10,
    // which lifts rounding of about 1e-16 to about 1e-6, hence the much looser tolerance for the
    // acceleration than for the rate.
    const double h = 1e-5;
    double size = 0;
    for (int i = 0; i < n; ++i) size = std::max(size, std::abs(complexAt(R, I, i)));
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(re[i], R.value[i], 1e-14);
      EXPECT_NEAR(im[i], I.value[i], 1e-14);
      const cd rate = (fieldAt(w, x, h, i) - fieldAt(w, x, -h, i)) / (2 * h);
      const cd acc = (fieldAt(w, x, h, i) - 2.0 * fieldAt(w, x, 0, i) + fieldAt(w, x, -h, i)) / (h * h);
      EXPECT_NEAR(rate.real(), R.rate[i], 1e-8 * c.omega * size);
      EXPECT_NEAR(rate.imag(), I.rate[i], 1e-8 * c.omega * size);
      EXPECT_NEAR(acc.real(), R.acceleration[i], 1e-4 * c.omega * c.omega * size);
      EXPECT_NEAR(acc.imag(), I.acceleration[i], 1e-4 * c.omega * c.omega * size);
    }
    // Gradient by central differences in space: grad[i][j] = d u_i / d x_j.
    std::vector<std::vector<cd>> grad(static_cast<std::size_t>(n), std::vector<cd>(static_cast<std::size_t>(c.dim)));
    for (int j = 0; j < c.dim; ++j) {
      std::vector<double> xp = x, xm = x;
      xp[static_cast<std::size_t>(j)] += h;
      xm[static_cast<std::size_t>(j)] -= h;
      for (int i = 0; i < n; ++i)
        grad[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = (fieldAt(w, xp, 0, i) - fieldAt(w, xm, 0, i)) / (2 * h);
    }
    const double k = std::abs(w.kComplex);
    const double tol = 1e-7 * k * size;
    // A scalar wave stores the plain gradient as its strain, one component per axis, so there is
    // nothing to symmetrise.
    if (w.isScalar) {
      for (int j = 0; j < c.dim; ++j) {
        const cd g = grad[0][static_cast<std::size_t>(j)];
        EXPECT_NEAR(g.real(), R.strain[j], tol);
        EXPECT_NEAR(g.imag(), I.strain[j], tol);
      }
      continue;
    }
    // Strain is the symmetric gradient; stress follows from Lame constants computed here.
    const double mu = c.E / (2 * (1 + c.nu));
    // Plane stress needs the reduced lambda. With the 3-D value the stress trace term would be too
    // large, although the strains would still agree.
    const double lambdaHere = c.planeMode == 2 ? c.E * c.nu / (1 - c.nu * c.nu)
                                               : c.E * c.nu / ((1 + c.nu) * (1 - 2 * c.nu));
    cd trace = 0;
    for (int i = 0; i < c.dim; ++i) trace += grad[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)];
    for (int i = 0; i < c.dim; ++i) {
      cd t = 0;
      for (int j = 0; j < c.dim; ++j) {
        const std::size_t I_ = static_cast<std::size_t>(i), J = static_cast<std::size_t>(j);
        const cd e = 0.5 * (grad[I_][J] + grad[J][I_]);
        const cd s = 2.0 * mu * e + (i == j ? lambdaHere * trace : 0.0);
        EXPECT_NEAR(e.real(), R.strain(i, j), tol);
        EXPECT_NEAR(e.imag(), I.strain(i, j), tol);
        // Stress tolerances carry a factor E, since the error of the differenced strain is
        // multiplied by the elastic constants.
        EXPECT_NEAR(s.real(), R.stress(i, j), 10 * c.E * tol);
        EXPECT_NEAR(s.imag(), I.stress(i, j), 10 * c.E * tol);
        // Builds the traction as stress times the unit normal, one row at a time, from the
        // differenced stress and not from the wave's own stress.
        t += s * normal[J];
      }
      EXPECT_NEAR(t.real(), R.traction[i], 10 * c.E * tol);
      EXPECT_NEAR(t.imag(), I.traction[i], 10 * c.E * tol);
    }
  }
}

// Compares two routes through the wave: exactValues, and stressFromGradient fed with the analytic
// gradient. No differencing is involved, so the tolerance can be near rounding level.
TEST(SLTimeHarmonicWaveTest, StressFromTheExactGradientReproducesTheExactValues) {
  const std::vector<double> x3{0.4, 0.1, 0.9};
  const std::vector<double> n3 = unit({-0.2, 0.6, 0.7});
  for (const WaveCase& c : waveCases()) {
    SCOPED_TRACE(c.name);
    const SLTimeHarmonicWave w = waveOf(c);
    const std::vector<double> x(x3.begin(), x3.begin() + c.dim);
    const std::vector<double> normal = unit(std::vector<double>(n3.begin(), n3.begin() + c.dim));
    SLHarmonicValues R, I;
    w.exactValues(x, R, I, normal, false, false, true, true, true);
    // The gradient of the value P U: -i k (P d^T) U, with the wave's own unit vectors.
    SLHarmonicValues gR, gI;
    double phase = 0;
    for (int j = 0; j < c.dim; ++j) phase += w.direction[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
    const cd U = w.ampScaled * std::exp(cd(0, -1) * w.kComplex * phase);
    // Derivative of U along the direction. For real k its real part is -k A sin(k d.x), the slope
    // of A cos(k d.x).
    const cd G = cd(0, -1) * w.kComplex * U;
    if (w.isScalar) {
      // The shape must be set before the components are written: order 1 for the scalar wave here,
      // order 2 for the vector wave below.
      for (SLHarmonicValues* g : {&gR, &gI}) g->gradient.setOrderDimType(1, c.dim, tenFULL);
      for (int j = 0; j < c.dim; ++j) {
        const cd v = w.polarisation[0] * G * w.direction[static_cast<std::size_t>(j)];
        gR.gradient[j] = v.real();
        gI.gradient[j] = v.imag();
      }
    } else {
      for (SLHarmonicValues* g : {&gR, &gI}) g->gradient.setOrderDimType(2, c.dim, tenFULL);
      for (int i = 0; i < c.dim; ++i)
        for (int j = 0; j < c.dim; ++j) {
          const cd v = w.polarisation[static_cast<std::size_t>(i)] * G * w.direction[static_cast<std::size_t>(j)];
          gR.gradient(i, j) = v.real();
          gI.gradient(i, j) = v.imag();
        }
    }
    w.stressFromGradient(gR, gI, normal, true, true);
    const double scale = c.E * std::abs(w.kComplex) * std::abs(U);
    for (const auto& pair : {std::make_pair(&R, &gR), std::make_pair(&I, &gI)}) {
      // An undamped wave is represented by its real part A cos(k d.x), while gI still holds the
      // sine part, so the two are not comparable. Leaving the loop is enough because the imaginary
      // pair comes last.
      if (pair.first == &I && !w.isComplex) break;
      const SLHarmonicValues& exact = *pair.first;
      const SLHarmonicValues& got = *pair.second;
      ASSERT_EQ(exact.traction.numComponents(), got.traction.numComponents());
      for (int i = 0; i < exact.traction.numComponents(); ++i)
        EXPECT_NEAR(exact.traction[i], got.traction[i], 1e-13 * scale) << i;
      ASSERT_EQ(exact.stress.numComponents(), got.stress.numComponents());
      for (int i = 0; i < exact.stress.numComponents(); ++i)
        EXPECT_NEAR(exact.stress[i], got.stress[i], 1e-13 * scale) << i;
    }
  }
}

TEST(SLTimeHarmonicWaveTest, OnlyTractionStillResetsStrainAndStress) {
  const SLTimeHarmonicWave w = waveOf(waveCases()[5]);
  SLHarmonicValues R, I;
  // Start from a wrong shape and nonzero contents, so that leftovers from an earlier use of the
  // record would show up.
  R.strain.setOrderDimType(1, 7, tenFULL);
  R.strain = 5.0;
  // Only the last flag, traction, is on. The traction must come out nonzero even though the stress
  // in the record is left at zero.
  w.exactValues({0.1, 0.2, 0.3}, R, I, {1.0, 0.0, 0.0}, false, false, false, false, true);
  ASSERT_EQ(6, R.strain.numComponents()); // symmetric 3 x 3
  ASSERT_EQ(6, I.stress.numComponents());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(0.0, R.strain[i]);
    EXPECT_EQ(0.0, I.stress[i]);
  }
  EXPECT_NE(0.0, R.traction[0]);
  EXPECT_TRUE(R.rate.isEmpty());
}

TEST(SLTimeHarmonicWaveTest, StaticAndUndampedEvaluation) {
  // Static: the value is the phase (times the polarisation), nothing imaginary.
  SLTimeHarmonicWave s;
  s.set(2, 1.0, 1.0, 0.3, 0.0, 0.0, 1, 1, true, false, {3.0, 4.0}, 4, 2.0, {});
  EXPECT_TRUE(s.isStatic);
  // With omega zero there is no oscillation, so k is exactly zero and the general cosine form
  // would lose its dependence on x.
  EXPECT_EQ(cd(0, 0), s.kComplex);
  EXPECT_FALSE(s.isComplex);
  // Kind 4 divides by omega, here zero, so the result must match safeDivide. The values checked
  // below do not involve this amplitude.
  EXPECT_EQ(safeDivide(2.0, 0.0), s.ampScaled);
  vTensor<double> re, im;
  s.evaluate({1.0, 2.0}, re, im, 1);
  // Direction {3, 4} becomes {0.6, 0.8}, so p = 0.6 + 1.6 = 2.2 and the components are 1.32 and
  // 1.76.
  const double p = 0.6 * 1.0 + 0.8 * 2.0;
  EXPECT_NEAR(0.6 * p, re[0], 1e-15);
  EXPECT_NEAR(0.8 * p, re[1], 1e-15);
  EXPECT_EQ(0.0, im[0]);
  EXPECT_EQ(0.0, im[1]);

  // Undamped: A cos(k d.x), in either mode.
  const WaveCase& c = waveCases()[2];
  const SLTimeHarmonicWave u = waveOf(c, 3, 1.7);
  const std::vector<double> x{0.3, 0.9};
  const double phase = u.kRe * (0.6 * 0.3 + 0.8 * 0.9);
  for (int mode : {0, 1, -1}) {
    u.evaluate(x, re, im, mode);
    EXPECT_NEAR(1.7 * std::cos(phase) * 0.6, re[0], 1e-14) << mode;
    EXPECT_NEAR(1.7 * std::cos(phase) * 0.8, re[1], 1e-14) << mode;
  }
}

TEST(SLTimeHarmonicWaveTest, SetUpConstantsAndAmplitudeKinds) {
  // Anti-plane with the shear modulus given: rho 2, G 8.
  SLTimeHarmonicWave a;
  // An empty direction is accepted and falls back to a default.
  a.set(2, 8.0, 2.0, -1.0, 0.0, 1.0, kAntiPlane, 1, true, false, {}, 2, 1.0, {});
  EXPECT_DOUBLE_EQ(2.0, a.speed);
  EXPECT_DOUBLE_EQ(8.0, a.mu);
  EXPECT_EQ(0.0, a.lambda);
  EXPECT_EQ(std::vector<double>{1.0}, a.polarisation);
  EXPECT_EQ(0, a.isVector);
  EXPECT_TRUE(a.isScalar);
  EXPECT_TRUE(a.isAntiPlane);

  // One dimension, speed 1.5, omega 3: k = 2.
  struct Amp {
    int kind;
    double expected;
  };
  // Kinds 2 and 3 keep the amplitude 9, kind 4 divides by omega (9 / 3), kind 6 by k (9 / 2) and
  // kind 7 by k E (9 / 4.5 = 2). Kind 1 gives zero whatever the amplitude.
  const Amp amps[] = {{1, 0.0}, {2, 9.0}, {3, 9.0}, {4, 3.0}, {5, 1.0}, {6, 4.5},
                      {7, 9.0 / (2.0 * 2.25)}, {8, 1.0}};
  for (const Amp& amp : amps) {
    SLTimeHarmonicWave w;
    // Shear is requested on purpose: in one dimension only a longitudinal wave exists, so set must
    // override the flag.
    w.set(1, 2.25, 1.0, 0.3, 0.0, 3.0, 0, 1, false, false, {1.0}, amp.kind, 9.0, {});
    EXPECT_NEAR(amp.expected, w.ampScaled, 1e-14) << amp.kind;
    EXPECT_NEAR(2.0, w.kRe, 1e-15);
    EXPECT_EQ(0.0, w.kIm);
    EXPECT_TRUE(w.isLongitudinal);
    EXPECT_FALSE(w.isComplex);
  }
  // A longitudinal three-dimensional wave scales kind 7 by lambda + 2 mu.
  SLTimeHarmonicWave l;
  l.set(3, 5.0, 2.0, 0.2, 0.0, 1.7, 3, 1, true, false, {}, 7, 1.0, {});
  EXPECT_NEAR(1.0 / (std::abs(l.kComplex) * (l.lambda + 2 * l.mu)), l.ampScaled, 1e-15);
  EXPECT_NEAR(5.0 * 0.2 / (1.2 * 0.6), l.lambda, 1e-13);
  const double third = 1.0 / std::sqrt(3.0);
  ASSERT_EQ(3u, l.direction.size());
  // An empty direction in 3-D becomes the space diagonal, normalised to 1 / sqrt(3) per axis.
  for (double d : l.direction) EXPECT_NEAR(third, d, 1e-15);
  // A short direction is padded with zeros.
  SLTimeHarmonicWave padded;
  padded.set(3, 5.0, 2.0, 0.2, 0.0, 1.7, 3, 1, true, false, {1.0, 0.0}, 2, 1.0, {});
  EXPECT_EQ((std::vector<double>{1.0, 0.0, 0.0}), padded.direction);
  // Complex on request or without a real form, even undamped.
  SLTimeHarmonicWave forced;
  forced.set(2, 1.0, 1.0, 0.3, 0.0, 1.0, 1, 1, true, true, {1.0, 0.0}, 2, 1.0, {});
  EXPECT_TRUE(forced.isComplex);
  EXPECT_EQ(0, forced.realForm);
  // Reuses the same object, so set must replace the earlier state. Here the complex flag is off
  // and the missing real form alone makes the wave complex.
  forced.set(2, 1.0, 1.0, 0.3, 0.0, 1.0, 1, 0, true, false, {1.0, 0.0}, 2, 1.0, {});
  EXPECT_TRUE(forced.isComplex);
}

TEST(SLTimeHarmonicWaveTest, ZeroDirectionOrShearAlongTheDirectionStops) {
  const std::string zero = "the direction of the time-harmonic plane wave is zero\n";
  SLTimeHarmonicWave w;
  EXPECT_EQ(zero, qbtest::stopMessageOf([&] {
              w.set(2, 1.0, 1.0, 0.3, 0.0, 1.0, 1, 1, true, false, {0.0, 0.0}, 2, 1.0, {});
            }));
  EXPECT_EQ("the shear polarisation of the time-harmonic plane wave lies along its direction\n",
            qbtest::stopMessageOf([&] {
              // The polarisation is antiparallel to the direction, not equal to it, so lengths and
              // signs must not hide that it has no perpendicular part.
              w.set(3, 1.0, 1.0, 0.3, 0.0, 1.0, 3, 1, false, false, {0.0, 2.0, 0.0}, 2, 1.0,
                    {0.0, -1.0, 0.0});
            }));
  QB_EXPECT_FATAL(w.set(1, 1.0, 1.0, 0.3, 0.0, 1.0, 0, 1, true, false, {0.0}, 2, 1.0, {}), zero);
}

TEST(SLTimeHarmonicWaveTest, EvaluationAllocatesNothingOnceWarm) {
  const SLTimeHarmonicWave w = waveOf(waveCases()[7]);
  const std::vector<double> x{0.1, 0.2, 0.3};
  const std::vector<double> n{0.0, 1.0, 0.0};
  vTensor<double> re, im;
  SLHarmonicValues R, I;
  // These first calls give the output tensors their shape and storage. Counting starts afterwards,
  // and x and n are built beforehand because vectors allocate too.
  w.evaluate(x, re, im);
  w.exactValues(x, R, I, n, true, true, true, true, true);
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 20; ++i) {
    w.evaluate(x, re, im);
    w.exactValues(x, R, I, n, true, true, true, true, true);
  }
  EXPECT_EQ(0u, watch.count());
}

// ---- the two-medium bar ----

twoMediumBar barOf(double EL, double rhoL, double ER, double rhoR) {
  twoMediumBar b;
  b.EL = EL;
  b.rhoL = rhoL;
  b.ER = ER;
  b.rhoR = rhoR;
  b.ZL = std::sqrt(EL * rhoL);
  b.ZR = std::sqrt(ER * rhoR);
  b.cL = std::sqrt(EL / rhoL);
  b.cR = std::sqrt(ER / rhoR);
  return b;
}

struct BarState {
  double stress = 0, velocity = 0, strain = 0, momentum = 0, u = 0;
};

BarState stateAt(const twoMediumBar& b, double x, double t) {
  BarState s;
  // The output order is stress, velocity, strain, momentum, displacement, all of type double, so a
  // swapped pair would compile unnoticed.
  b.fieldValues(x, t, s.stress, s.velocity, s.strain, s.momentum, s.u, true);
  return s;
}

TEST(TwoMediumBarTest, InterfacePlateausAreContinuousAndFrontsJumpByTheImpedance) {
  // Left: E 1, rho 1 (Z 1, c 1); right: E 4, rho 1 (Z 2, c 2).
  const twoMediumBar b = barOf(1.0, 1.0, 4.0, 1.0);
  // At t 0.6 the reflected front is at 0.5 - 0.1 = 0.4 and the transmitted one at 0.5 + 2 * 0.1 =
  // 0.7, so both points lie on the plateau next to the interface.
  const BarState left = stateAt(b, 0.45, 0.6);
  const BarState right = stateAt(b, 0.55, 0.6);
  EXPECT_NEAR(left.stress, right.stress, 1e-15);
  EXPECT_NEAR(left.velocity, right.velocity, 1e-15);
  // Transmitted stress for a unit incident step: 2 ZR / (ZL + ZR) = 4 / 3.
  EXPECT_NEAR(4.0 / 3.0, right.stress, 1e-15);

  // Across a front at fixed time: behind minus ahead. Right-going fronts satisfy
  // [stress] = -Z [velocity], the left-going reflected front [stress] = +Z [velocity].
  struct Front {
    const char* name;
    double xBehind, xAhead, t, Z, sign;
  };
  const double eps = 1e-6;
  // For the reflected front, at 0.5 - (0.7 - 0.5) = 0.3, behind is the side nearer the interface,
  // so the offsets change sign. Stress rises there from 1 to 4 / 3 and velocity from -1 to -2 / 3,
  // both jumps being 1 / 3.
  const Front fronts[] = {
      {"incident", 0.3 - eps, 0.3 + eps, 0.3, 1.0, -1.0},
      {"transmitted", 0.7 - eps, 0.7 + eps, 0.6, 2.0, -1.0},
      {"reflected", 0.3 + eps, 0.3 - eps, 0.7, 1.0, 1.0},
  };
  for (const Front& f : fronts) {
    SCOPED_TRACE(f.name);
    const BarState behind = stateAt(b, f.xBehind, f.t);
    const BarState ahead = stateAt(b, f.xAhead, f.t);
    const double jumpS = behind.stress - ahead.stress;
    const double jumpV = behind.velocity - ahead.velocity;
    // Guards against a misplaced front: with both points on one side both jumps would be zero and
    // the relation below would hold trivially.
    EXPECT_GT(std::fabs(jumpS), 0.1);
    EXPECT_NEAR(f.sign * f.Z * jumpV, jumpS, 1e-14);
    // The displacement is continuous across the front.
    EXPECT_NEAR(behind.u, ahead.u, 1e-5);
  }
}

TEST(TwoMediumBarTest, DisplacementRatesAndSlopesAreVelocityAndStrain) {
  const twoMediumBar b = barOf(2.0, 0.5, 2.0, 2.0); // Z 1, c 2 on the left; Z 2, c 1 right
  const double h = 1e-7;
  // One point in each zone: before the front, incident, reflected (left) and transmitted, and
  // ahead of the transmitted front (right).
  const double points[][2] = {{0.2, 0.05}, {0.2, 0.2}, {0.4, 0.35}, {0.1, 0.5}, {0.6, 0.5}, {0.9, 0.45}};
  for (const auto& p : points) {
    const double x = p[0], t = p[1];
    SCOPED_TRACE(std::to_string(x) + " " + std::to_string(t));
    const BarState s = stateAt(b, x, t);
    const double rate = (stateAt(b, x, t + h).u - stateAt(b, x, t - h).u) / (2 * h);
    const double slope = (stateAt(b, x + h, t).u - stateAt(b, x - h, t).u) / (2 * h);
    EXPECT_NEAR(s.velocity, rate, 1e-7);
    EXPECT_NEAR(s.strain, slope, 1e-7);
    EXPECT_NEAR((x < b.xInterface ? b.rhoL : b.rhoR) * s.velocity, s.momentum, 1e-15);
    EXPECT_NEAR((x < b.xInterface ? b.EL : b.ER) * s.strain, s.stress, 1e-15);
  }
  // Without the flag the displacement output is 0.
  BarState s;
  // A nonzero start shows that the output is actively cleared and not just left alone.
  s.u = 3.0;
  b.fieldValues(0.1, 0.2, s.stress, s.velocity, s.strain, s.momentum, s.u, false);
  EXPECT_EQ(0.0, s.u);
}

TEST(TwoMediumBarTest, HomogeneousBarHasNoReflection) {
  const twoMediumBar b = barOf(3.0, 1.0 / 3.0, 3.0, 1.0 / 3.0); // Z 1, c 3
  // With c 3 the interface is reached at t = 1 / 6. The points lie behind the incident front,
  // behind where a reflected front would be (0.4 at t 0.2), and behind the transmitted one (0.9 at
  // t 0.3).
  for (const auto& p : {std::make_pair(0.2, 0.1), std::make_pair(0.45, 0.2), std::make_pair(0.7, 0.3)}) {
    const BarState s = stateAt(b, p.first, p.second);
    EXPECT_NEAR(1.0, s.stress, 1e-14);
    EXPECT_NEAR(-1.0, s.velocity, 1e-14);
  }
  // The example point: x 0.25, t 0.3 in a bar with c 1 is between the incident and reflected
  // fronts.
  const twoMediumBar unit = barOf(1.0, 1.0, 4.0, 1.0);
  const BarState s = stateAt(unit, 0.25, 0.3);
  EXPECT_EQ(1.0, s.stress);
  EXPECT_EQ(-1.0, s.velocity);
}

TEST(TwoMediumBarTest, PointsBeyondTheSolutionStop) {
  const twoMediumBar b = barOf(1.0, 1.0, 4.0, 1.0);
  BarState s;
  // With c 1 the reflected front is back at x = 0 at t = 1, so by t 1.2 a further reflection would
  // have to be included at x 0.1.
  EXPECT_EQ("Solution for higher time values for the left side must be computed\n",
            qbtest::stopMessageOf([&] { stateAt(b, 0.1, 1.2); }));
  // The right side prints its arrival times before stopping, so capture has to surround the call.
  // The times are 0.5 / 1 to reach the interface and 0.5 / 2 to cross the right half.
  testing::internal::CaptureStdout();
  const std::string right = qbtest::stopMessageOf([&] { stateAt(b, 0.9, 1.0); });
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ("Solution for higher time values for the right side must be computed\n", right);
  EXPECT_EQ("x\t0.9\t\tt\t1\ntInterface\t0.5\ntInterfaceR\t0.25\n", lines);
  QB_EXPECT_FATAL(stateAt(b, 0.1, 1.2),
                  "Solution for higher time values for the left side must be computed\n");
}

TEST(TwoMediumBarTest, BoundaryVariantGivesOnlyTheVelocity) {
  const twoMediumBar b = barOf(1.0, 1.0, 4.0, 1.0);
  double v[4] = {1, 2, 3, 4}, velocity = 9.0;
  // Starts true so that the check can see it being switched off.
  bool answer = true;
  b.boundaryValues(0.45, 0.6, v[0], v[1], v[2], v[3], velocity, true, answer);
  EXPECT_FALSE(answer);
  for (double x : v) EXPECT_EQ(0.0, x);
  EXPECT_EQ(stateAt(b, 0.45, 0.6).velocity, velocity);
  velocity = 9.0;
  b.boundaryValues(0.45, 0.6, v[0], v[1], v[2], v[3], velocity, false, answer);
  // With the flag off the velocity argument is left as the caller had it, unlike the other four
  // outputs, which are set to zero.
  EXPECT_EQ(9.0, velocity);
  EXPECT_EQ("Solution for higher time values for the left side must be computed\n",
            qbtest::stopMessageOf([&] {
              b.boundaryValues(0.1, 1.2, v[0], v[1], v[2], v[3], velocity, true, answer);
            }));
}

TEST(TwoMediumBarTest, FieldValuesAllocateNothing) {
  const twoMediumBar b = barOf(1.0, 1.0, 4.0, 1.0);
  stateAt(b, 0.45, 0.6);
  qbtest::AllocationWatch watch;
  double sum = 0;
  // At t 0.5 the incident front is at 0.5, so all points x = 0 to 0.099 lie behind it and none
  // reaches a stop. With strain 1 and velocity -1 the displacement is x - t, which explains the
  // negative sum.
  for (int i = 0; i < 100; ++i) sum += stateAt(b, 0.001 * i, 0.5).u;
  EXPECT_EQ(0u, watch.count());
  EXPECT_LT(sum, 0.0);
}

}  // namespace
