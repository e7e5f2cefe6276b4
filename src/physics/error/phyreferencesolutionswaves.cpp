/*
 * Evaluates two closed-form wave solutions at a point: a damped time-harmonic plane wave in an
 * elastic solid, and a stress step running through a bar of two joined materials. For the plane
 * wave, set stores the inputs and computeDerived turns them into unit vectors, elastic constants,
 * wave number and amplitude scale, which the const methods then read, so set-up must come first.
 * evaluate and exactValues build fields from those members, whereas stressFromGradient and
 * residual work on derivatives the caller has already put into the records. A complex field
 * travels as two real records, one for each part. The bar keeps no time state: each call picks its
 * wave regime afresh from x and t.
 */
#include "physics/error/phyreferencesolutionswaves.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/polycoefficients.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

namespace {

// Frequencies below this, zero and negative ones included, count as static; that branch skips the
// division by kRe in computeDerived.
constexpr double kStaticOmega = 2.2250738585072014e-306;
// Smallest |kIm| / |kRe| treated as complex. For light damping the ratio is about dampingPerRho /
// (2 omega): with omega 1, a dampingPerRho of 0.01 gives 0.005 (complex), 2e-6 gives 1e-6 (real).
constexpr double kComplexRatio = 1e-5;

// Tensor of the given order and storage in dim dimensions; one that has the shape already keeps
// its storage and values (the records are reshaped at every point otherwise).
void shaped(vTensor<double>& t, int order, int dimension, tTensorType type) {
  // The emptiness test comes first, so data is dereferenced only for a tensor that has storage.
  // For order 0 no dimension is compared.
  bool same = !t.isEmpty() && t.getOrder() == order && t.tensorType == type;
  if (same) {
    const int* dims = t.data->dimensionEntries();
    for (int i = 0; i < order; ++i) same = same && dims[i] == dimension;
  }
  if (!same) t.setOrderDimType(order, dimension, type);
}

// As shaped, every component 0.
void zeroShaped(vTensor<double>& t, int order, int dimension, tTensorType type = tenFULL) {
  shaped(t, order, dimension, type);
  t = 0.0;
}

// t with the shape of source, every component 0 (setShapeLike alone keeps a shaped tensor).
void zeroShapedLike(vTensor<double>& t, const vTensor<double>& source) {
  if (!t.sameShape(source)) {
    t.clear();
    t.setShapeLike(source);
  }
  t = 0.0;
}

double dot(const std::vector<double>& a, const std::vector<double>& b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
  return s;
}

double dot(const std::vector<double>& a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[static_cast<std::size_t>(i)] * b[i];
  return s;
}

// Scales v to unit length; false when it has none.
bool normalise(std::vector<double>& v) {
  double length = 0.0;
  for (double c : v) length += c * c;
  length = std::sqrt(length);
  // Written as a negation so that a NaN length fails too; v is unchanged when the answer is false.
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (double& c : v) c /= length;
  return true;
}

// Principal square root of a complex number, its exponent scaled out first so that squaring
// large parts cannot overflow.
std::complex<double> scaledSqrt(std::complex<double> z) {
  const double m = std::max(std::fabs(z.real()), std::fabs(z.imag()));
  // Zero and infinity have no usable exponent, so they go straight to the library root.
  if (m == 0.0 || !std::isfinite(m)) return std::sqrt(z);
  int e = std::ilogb(m);
  // The exponent must be even for e / 2 to be exact. For z = 8, e goes from 3 to 4, the scaled
  // value is 0.5, its root 0.7071, and scaling back by 2^2 gives 2.828.
  if (e % 2 != 0) ++e;
  const std::complex<double> scaled(std::scalbn(z.real(), -e), std::scalbn(z.imag(), -e));
  const std::complex<double> root = std::sqrt(scaled);
  return {std::scalbn(root.real(), e / 2), std::scalbn(root.imag(), e / 2)};
}

}  // namespace

// ---- the time-harmonic plane wave ----

void SLTimeHarmonicWave::set(int dimension, double youngs, double density, double poisson,
                             double dampingIn, double omegaIn, int planeModeIn, int realFormIn,
                             bool longitudinal, bool forceComplexIn,
                             const std::vector<double>& directionIn, int ampKindIn,
                             double amplitudeIn, const std::vector<double>& polarisationIn) {
  dim = dimension;
  E = youngs;
  rho = density;
  nu = poisson;
  damping = dampingIn;
  omega = omegaIn;
  planeMode = planeModeIn;
  realForm = realFormIn;
  isLongitudinal = longitudinal;
  forceComplex = forceComplexIn;
  direction = directionIn;
  ampKind = ampKindIn;
  amplitude = amplitudeIn;
  polarisation = polarisationIn;
  computeDerived();
}

// Rewrites some of the inputs as well: direction and polarisation become unit vectors,
// isLongitudinal is forced on in one dimension, and realForm drops to 0 for a complex wave.
void SLTimeHarmonicWave::computeDerived() {
  const std::size_t n = static_cast<std::size_t>(std::max(dim, 0));
  dampingPerRho = damping / rho;
  const double cs = computeShearWaveSpeed(rho, nu, E, planeMode, dim);

  if (direction.empty()) {
    // The default direction is the diagonal, 0.7071 per entry in two dimensions. A dimension
    // outside 1 to 3 gives zeros, which the normalisation below rejects.
    const double c = dim >= 1 && dim <= 3 ? 1.0 / std::sqrt(static_cast<double>(dim)) : 0.0;
    direction.assign(n, c);
  } else {
    direction.resize(n, 0.0);
  }
  // A unit direction keeps the phase d.x and the wave number consistent.
  if (!normalise(direction)) QB_FATAL("the direction of the time-harmonic plane wave is zero\n");

  if (planeMode == slpm_antiPlane) {
    cdMinusCs2 = 0.0;
    speed = cs;
    // Making cd2 equal to cs2 lets the scalar branch of residual use cd2 for the anti-plane and
    // the one-dimensional case alike.
    cs2 = cd2 = cs * cs;
    polarisation.assign(1, 1.0);
    lambda = 0.0;
    mu = rho * cs * cs;
    isVector = 0;
  } else {
    if (dim == 1) isLongitudinal = true;
    const double cd = computeDilatationalWaveSpeed(rho, nu, E, planeMode, dim);
    speed = isLongitudinal ? cd : cs;
    if (isLongitudinal) {
      polarisation = direction;
    } else if (dim == 2) {
      // The direction turned by 90 degrees, already of unit length: (0.6, 0.8) gives (-0.8, 0.6).
      polarisation = {-direction[1], direction[0]};
    } else if (dim == 3) {
      if (polarisation.empty()) {
        // d x e_k with e_k the axis along which d is smallest.
        std::size_t k = 0;
        // The smallest entry of a unit vector is at most 0.577 in size, so the cross product
        // cannot vanish. Direction (0, 0, 1) picks k = 0 and gives (0, 1, 0).
        for (std::size_t i = 1; i < 3; ++i)
          if (std::fabs(direction[i]) < std::fabs(direction[k])) k = i;
        const std::size_t a = (k + 1) % 3, b = (k + 2) % 3;
        polarisation.assign(3, 0.0);
        polarisation[a] = direction[b];
        polarisation[b] = -direction[a];
      } else {
        polarisation.resize(3, 0.0);
        // Removes the part along the direction, leaving a purely transverse vector: (1, 0, 1) with
        // direction (0, 0, 1) becomes (1, 0, 0). A nearly parallel input leaves only rounding
        // noise, which normalising would blow up to unit length; the dot product test after it
        // catches that.
        const double along = dot(polarisation, direction, 3);
        for (std::size_t i = 0; i < 3; ++i) polarisation[i] -= along * direction[i];
      }
      // A polarisation along the direction leaves nothing of a shear wave.
      if (!normalise(polarisation) || std::fabs(dot(polarisation, direction, 3)) > 1e-8)
        QB_FATAL("the shear polarisation of the time-harmonic plane wave lies along its "
                 "direction\n");
    } else {
      polarisation = direction;
    }
    cs2 = cs * cs;
    cd2 = cd * cd;
    // Equals (lambda + mu) / rho, the factor of the grad div term in residual.
    cdMinusCs2 = cd2 - cs2;
    mu = rho * cs2;
    lambda = rho * cd2 - 2.0 * mu;
    isVector = 1;
  }
  isAntiPlane = planeMode == slpm_antiPlane;
  isScalar = isAntiPlane || dim == 1;

  isStatic = omega < kStaticOmega;
  if (isStatic) {
    kComplex = {0.0, 0.0};
    kRe = kIm = 0.0;
    isComplex = false;
  } else {
    // Time dependence exp(i omega t) in the damped wave equation gives (k speed)^2 = omega^2 - i
    // omega damping / rho. With positive damping the root has a negative imaginary part, so exp(-i
    // k p) decays along the direction.
    const std::complex<double> z(omega * omega, -omega * dampingPerRho);
    std::complex<double> k = scaledSqrt(z) / speed;
    if (k.real() < 0.0) k = -k;
    kComplex = k;
    kRe = k.real();
    kIm = k.imag();
    // A wave that stays real here is evaluated by default without its decay factor, since evaluate
    // then ignores kIm.
    isComplex = std::fabs(kIm) / std::fabs(kRe) > kComplexRatio || forceComplex || realForm == 0;
    if (isComplex) realForm = 0;
  }
  omega2 = omega * omega;
  dampingOmega = dampingPerRho * omega;

  const double absK = std::abs(kComplex);
  // Converts the given amplitude into one of displacement. Each time derivative multiplies the
  // wave by omega and each space derivative by |k|, so kinds 4 to 7 divide those factors out:
  // amplitude 6 at omega 2 gives 3 for kind 4 and 1.5 for kind 5.
  switch (ampKind) {
  case 1:
    ampScaled = 0.0;
    break;
  case 2:
  case 3:
    ampScaled = amplitude;
    break;
  case 4:
    ampScaled = safeDivide(amplitude, omega);
    break;
  case 5:
    ampScaled = safeDivide(amplitude, omega * omega);
    break;
  case 6:
    ampScaled = safeDivide(amplitude, absK);
    break;
  case 7: {
    // The modulus linking stress to the derivative along the direction: lambda + 2 mu for a
    // longitudinal vector wave, mu for shear and for the scalar form, matching the stresses in
    // exactValues.
    const double M = isLongitudinal && !isScalar ? lambda + 2.0 * mu : mu;
    ampScaled = safeDivide(amplitude, absK * M);
    break;
  }
  default:
    break;
  }
}

// Clears traction, strain and stress together, so whatever the record held in them is lost. A
// vector field (order 1) gets symmetric second-order strain and stress, a scalar one gets vectors
// of them.
void SLTimeHarmonicWave::resetValueShapes(SLHarmonicValues& record, int order, int dimension) {
  zeroShaped(record.traction, order, dimension);
  if (order == 1) {
    zeroShaped(record.strain, 2, dimension, tenSYM);
    zeroShaped(record.stress, 2, dimension, tenSYM);
  } else {
    zeroShaped(record.strain, 1, dimension);
    zeroShaped(record.stress, 1, dimension);
  }
}

void SLTimeHarmonicWave::evaluate(const std::vector<double>& x, vTensor<double>& re,
                                  vTensor<double>& im, int mode) const {
  // Mode -1 follows isComplex; mode 0 leaves im untouched.
  if (mode == -1) mode = isComplex ? 1 : 0;
  zeroShaped(re, isVector, dim);
  if (mode == 1) zeroShaped(im, isVector, dim);
  const double p = dot(direction, x.data(), dim);
  // A scalar value is the polarisation's single entry times the wave (1 anti-plane; in one
  // dimension the sign of the direction), as the vector form would give it.
  if (isStatic) {
    // The static field is linear in the position along the direction, with unit slope; ampScaled
    // does not enter.
    if (isScalar)
      re[0] = polarisation[0] * p;
    else
      for (int i = 0; i < dim; ++i) re[i] = polarisation[static_cast<std::size_t>(i)] * p;
    return;
  }
  const double a = kRe * p;
  double r = ampScaled * std::cos(a);
  double m = 0.0;
  if (mode == 1) {
    // kIm is negative for positive damping, so this shrinks as p grows. Together, r and m are the
    // real and imaginary parts of ampScaled exp(-i k p).
    const double decay = std::exp(kIm * p);
    r *= decay;
    m = -ampScaled * std::sin(a) * decay;
  }
  const int count = isScalar ? 1 : dim;
  for (int i = 0; i < count; ++i) {
    const double P = polarisation[static_cast<std::size_t>(i)];
    re[i] = P * r;
    if (mode == 1) im[i] = P * m;
  }
}

void SLTimeHarmonicWave::exactValues(const std::vector<double>& x, SLHarmonicValues& R,
                                     SLHarmonicValues& I, const std::vector<double>& n,
                                     bool wantRate, bool wantAcceleration, bool wantStrain,
                                     bool wantStress, bool wantTraction) const {
  zeroShaped(R.value, isVector, dim);
  zeroShaped(I.value, isVector, dim);
  const double p = dot(direction, x.data(), dim);
  const std::complex<double> U =
      ampScaled * std::exp(std::complex<double>(0.0, -1.0) * kComplex * p);
  const int count = isAntiPlane ? 1 : dim;
  for (int i = 0; i < count; ++i) {
    const double P = polarisation[static_cast<std::size_t>(i)];
    R.value[i] = P * U.real();
    I.value[i] = P * U.imag();
  }
  if (wantRate || wantAcceleration) {
    zeroShaped(R.rate, isVector, dim);
    zeroShaped(I.rate, isVector, dim);
    const int numComponents = R.value.numComponents();
    // The rate is i omega times the value, which swaps the two parts and flips one sign, so both
    // values must be complete before this loop. A request for the acceleration alone fills the
    // rate too.
    for (int i = 0; i < numComponents; ++i) {
      R.rate[i] = -omega * I.value[i];
      I.rate[i] = omega * R.value[i];
    }
    if (wantAcceleration) {
      zeroShaped(R.acceleration, isVector, dim);
      zeroShaped(I.acceleration, isVector, dim);
      for (int i = 0; i < numComponents; ++i) {
        R.acceleration[i] = -omega2 * R.value[i];
        I.acceleration[i] = -omega2 * I.value[i];
      }
    }
  }
  if (!wantStrain && !wantStress && !wantTraction) return;
  // All three quantities are cleared even if only one is wanted, so those not asked for do not
  // keep values from an earlier point.
  resetValueShapes(R, isVector, dim);
  resetValueShapes(I, isVector, dim);

  // Derivative of U along the direction. The displacement gradient is G times polarisation[i]
  // direction[j], from which everything below follows.
  const std::complex<double> G = std::complex<double>(0.0, -1.0) * kComplex * U;
  if (isScalar) {
    // The gradient of the scalar value polarisation[0] U.
    const std::complex<double> g = polarisation[0] * G;
    if (wantStrain || wantStress) {
      for (int j = 0; j < dim; ++j) {
        const double dj = direction[static_cast<std::size_t>(j)];
        R.strain[j] = g.real() * dj;
        I.strain[j] = g.imag() * dj;
        if (wantStress) {
          R.stress[j] = mu * R.strain[j];
          I.stress[j] = mu * I.strain[j];
        }
      }
    }
    if (wantTraction) {
      const double c = mu * dot(direction, n, dim);
      R.traction[0] = g.real() * c;
      I.traction[0] = g.imag() * c;
    }
    return;
  }

  // Trace of the strain per unit G: 1 for a longitudinal wave, 0 for shear. Along (1, 0) a
  // longitudinal wave thus has stresses (lambda + 2 mu) G and lambda G on the diagonal, while a
  // shear wave has only the off-diagonal mu G.
  const double s = dot(direction, polarisation, dim);
  if (wantStrain || wantStress) {
    for (int i = 0; i < dim; ++i) {
      const double di = direction[static_cast<std::size_t>(i)];
      const double Pi = polarisation[static_cast<std::size_t>(i)];
      for (int j = 0; j <= i; ++j) {
        const double dj = direction[static_cast<std::size_t>(j)];
        const double Pj = polarisation[static_cast<std::size_t>(j)];
        const double e = 0.5 * (Pj * di + Pi * dj);
        R.strain(i, j) = G.real() * e;
        I.strain(i, j) = G.imag() * e;
        R.stress(i, j) = 2.0 * mu * R.strain(i, j);
        I.stress(i, j) = 2.0 * mu * I.strain(i, j);
      }
      R.stress(i, i) += lambda * s * G.real();
      I.stress(i, i) += lambda * s * G.imag();
    }
  }
  if (wantTraction) {
    const double Pn = dot(polarisation, n, dim);
    const double dn = dot(direction, n, dim);
    for (int i = 0; i < dim; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      // Stress times n written out, so the traction needs no stored stress and can be requested
      // alone. n is used as given, without normalising.
      const double t = mu * (direction[k] * Pn + dn * polarisation[k]) + lambda * s * n[k];
      R.traction[i] = G.real() * t;
      I.traction[i] = G.imag() * t;
    }
  }
}

void SLTimeHarmonicWave::stressFromGradient(SLHarmonicValues& R, SLHarmonicValues& I,
                                            const std::vector<double>& n, bool wantStress,
                                            bool wantTraction) const {
  if (isScalar) {
    resetValueShapes(R, isVector, dim);
    if (isComplex) resetValueShapes(I, isVector, dim);
  } else {
    // Every stored strain and stress entry (i, j <= i) is written below; only the traction sums.
    for (SLHarmonicValues* rec : {&R, &I}) {
      if (rec == &I && !isComplex) break;
      zeroShaped(rec->traction, isVector, dim);
      shaped(rec->strain, 2, dim, tenSYM);
      shaped(rec->stress, 2, dim, tenSYM);
    }
  }
  if (isScalar) {
    for (SLHarmonicValues* rec : {&R, &I}) {
      if (rec == &I && !isComplex) break;
      const int count = rec->gradient.numComponents();
      if (wantTraction) {
        double gn = 0.0;
        for (int j = 0; j < count && j < dim; ++j) gn += rec->gradient[j] * n[static_cast<std::size_t>(j)];
        rec->traction[0] = mu * gn;
      }
      if (wantStress)
        for (int j = 0; j < count && j < dim; ++j) rec->stress[j] = mu * rec->gradient[j];
    }
    return;
  }
  // Both parts of a complex field: the traction of its imaginary part is as much part of the
  // answer as that of its real part.
  for (SLHarmonicValues* rec : {&R, &I}) {
    if (rec == &I && !isComplex) break;
    const vTensor<double>& g = rec->gradient;
    double trace = 0.0;
    // The full trace is needed before the first diagonal stress can be written.
    for (int i = 0; i < dim; ++i) trace += g(i, i);
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j <= i; ++j) {
        const double e = i == j ? g(i, i) : 0.5 * (g(i, j) + g(j, i));
        rec->strain(i, j) = e;
        rec->stress(i, j) = 2.0 * mu * e + (i == j ? lambda * trace : 0.0);
      }
    if (wantTraction)
      for (int i = 0; i < dim; ++i) {
        double t = 0.0;
        // Reads entries with j > i as well, which the symmetric storage supplies from the lower
        // half; the stress loop above must therefore have finished. That is also why stress is
        // computed here even without wantStress.
        for (int j = 0; j < dim; ++j) t += n[static_cast<std::size_t>(j)] * rec->stress(i, j);
        rec->traction[i] += t;
      }
  }
}

// What is left of the equation of motion divided by rho, which is 0 for an exact solution: omega^2
// u - i omega (damping / rho) u + (cd2 - cs2) grad div u + cs2 lap u. The caller must have filled
// value and laplacian, and gradDiv for a vector field.
void SLTimeHarmonicWave::residual(SLHarmonicValues& R, SLHarmonicValues& I, int mode) const {
  if (mode == -1) mode = isComplex ? 1 : 0;
  zeroShapedLike(R.residual, R.value);
  if (mode == 1) zeroShapedLike(I.residual, R.value);
  if (isScalar) {
    const double reU = R.value[0];
    const double imU = mode == 1 ? I.value[0] : 0.0;
    // Multiplying by -i moves the damping term across the parts: the imaginary value enters the
    // real residual with a plus sign, the real value enters the imaginary one with a minus. In one
    // dimension grad div equals the Laplacian, so the two factors add up to cd2.
    R.residual[0] = omega2 * reU + dampingOmega * imU + cd2 * R.laplacian[0];
    if (mode == 1) I.residual[0] = omega2 * imU - dampingOmega * reU + cd2 * I.laplacian[0];
    return;
  }
  for (int i = 0; i < dim; ++i) {
    R.residual[i] = omega2 * R.value[i] + cdMinusCs2 * R.gradDiv[i] + cs2 * R.laplacian[i];
    if (mode == 1) {
      R.residual[i] += dampingOmega * I.value[i];
      I.residual[i] = cdMinusCs2 * I.gradDiv[i] + omega2 * I.value[i] + cs2 * I.laplacian[i] -
                      dampingOmega * R.value[i];
    }
  }
}

// ---- the two-medium bar ----

void twoMediumBar::fieldValues(double x, double t, double& stress, double& velocity,
                               double& strain, double& momentum, double& displacement,
                               bool wantDisplacement) const {
  // The speeds and impedances start at 0, so the materials must be set before this division.
  const double tI = xInterface / cL;
  // Stress and velocity behind the front once it has met the interface, equal on both sides of it.
  // With ZL = 1 and ZR = 3 they are 1.5 and -0.5.
  const double transmittedStress = 2.0 * ZR / (ZL + ZR);
  const double transmittedVelocity = -2.0 / (ZL + ZR);
  double u = 0.0;
  // The interface itself belongs to the right side; stress and velocity agree there, but the
  // strain takes ER.
  if (x < xInterface) {
    // Times since the first front, its reflection from the interface and the next reflection from
    // x = 0 passed x. Within the left part s1 >= s2 >= s3, which the order of the tests relies on.
    // With cL = 1 and xInterface = 0.5, the point x = 0.25 is passed at 0.25, 0.75 and 1.25.
    const double s1 = t - x / cL;
    const double s2 = t - tI - (xInterface - x) / cL;
    const double s3 = t - 2.0 * tI - x / cL;
    if (s1 <= 0.0) {
      stress = velocity = strain = momentum = 0.0;
    } else if (s2 <= 0.0) {
      stress = 1.0;
      velocity = -1.0 / ZL;
      strain = 1.0 / EL;
      momentum = rhoL * velocity;
      u = -s1 / ZL;
    } else if (s3 <= 0.0) {
      stress = transmittedStress;
      velocity = transmittedVelocity;
      strain = stress / EL;
      momentum = rhoL * velocity;
      // The point moves at the first velocity for s1 - s2, then at the second for s2. In the
      // example above with ZL = 1, ZR = 3 and t = 1: -0.5 - 0.5 * 0.25 = -0.625.
      u = -(s1 - s2) / ZL + transmittedVelocity * s2;
    } else {
      QB_FATAL("Solution for higher time values for the left side must be computed\n");
    }
  } else {
    const double r1 = t - tI - (x - xInterface) / cR;
    const double tR = (xEnd - xInterface) / cR;
    // Time since the wave reflected at xEnd came back to x: the travel to the interface, across
    // the right part, and back from the end.
    const double r2 = t - tI - tR - (xEnd - x) / cR;
    if (r1 <= 0.0) {
      stress = velocity = strain = momentum = 0.0;
    } else if (r2 <= 0.0) {
      stress = transmittedStress;
      velocity = transmittedVelocity;
      strain = stress / ER;
      momentum = rhoR * velocity;
      u = transmittedVelocity * r1;
    } else {
      console() << "x\t" << x << "\t" << "\tt\t" << t << "\n";
      console() << "tInterface\t" << tI << "\n";
      console() << "tInterfaceR\t" << tR << "\n";
      QB_FATAL("Solution for higher time values for the right side must be computed\n");
    }
  }
  displacement = 0.0;
  if (wantDisplacement) displacement = u;
}

void twoMediumBar::boundaryValues(double x, double t, double& v0, double& v1, double& v2,
                                  double& v3, double& velocity, bool wantVelocity,
                                  bool& answer) const {
  answer = false;
  v0 = v1 = v2 = v3 = 0.0;
  double stress = 0.0, v = 0.0, strain = 0.0, momentum = 0.0, u = 0.0;
  // Evaluated even without wantVelocity, so a time past the covered range stops the process either
  // way; velocity itself is then left as it was.
  fieldValues(x, t, stress, v, strain, momentum, u, false);
  if (wantVelocity) velocity = v;
}

}  // namespace qb
