// The electromagnetic plane wave: its dispersion relation, field directions, evaluation in time
// and space, its time-harmonic (possibly lossy or static) form, and the E/H value holder.
#include "physics/error/emexact.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include <blitz/array.h>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/polyroots.h"
#include "config/phyconfig.h"

namespace qb {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// v := the first n entries of src, the rest 0.
void setLeading(Vec3& v, const std::vector<double>& src, int n) {
  // Clearing first means a shorter src overwrites a default completely: with n = 2 the third entry
  // ends at 0 rather than keeping its old value. The caller must keep n within both 3 and the size
  // of src.
  v = {};
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = src[static_cast<std::size_t>(i)];
}

void setVector3(vTensor<double>& t, const Vec3& v) {
  t.setOrderDimType(1, 3, tenFULL);
  for (int i = 0; i < 3; ++i) t(i) = v[static_cast<std::size_t>(i)];
}

void makeZeroVectors(std::array<vTensor<double>, 2>& pair) {
  for (vTensor<double>& t : pair) {
    t.setOrderDimType(1, 3, tenFULL);
    t.setValue(0.0);
  }
}

void printThree(std::ostream& out, const char* label, const Vec3& v) {
  out << label << "\n";
  for (double x : v) out << x << "\t";
  out << "\n";
}

}  // namespace

// Only the real part of kp enters. Cases 0 and 2 have a closed form. The others build a polynomial
// with real coefficients, whose complex roots come in conjugate pairs, and pick one frequency from
// them. For these cases k must not be 0, because cp divides by it.
void EMDispersion::solve() {
  const double k = kp.real();
  const double K = k * k;
  std::vector<double> c;
  switch (dispT) {
    case 0:
      wp = {k, 0.0};
      cp = {1.0, 0.0};
      return;
    case 2:
      // A purely imaginary frequency: the field does not travel but decays. With k = 2 and muSigma
      // = 4, w = i, so the amplitude falls as exp(-tau) in the scaled time. muSigma starts at 0
      // and has to be set before this case is solved.
      wp = {0.0, K / muSigma};
      cp = {1.0, 0.0};
      return;
    case 1:
      c = {1.0, 1.0, K};
      break;
    case 3:
      c = {ap, 1.0, K, K};
      break;
    case 4:
      c = {1.0, dp, K + 1.0, K * dp};
      break;
    case 5:
      c = {ap, ap * dp, K + 1.0, K * dp, K};
      break;
    default:
      QB_FATAL("Invalid dispersion case " + std::to_string(dispT) + "\n");
  }
  blitz::Array<double, 1> coefficients(static_cast<int>(c.size()));
  for (int i = 0; i < static_cast<int>(c.size()); ++i)
    coefficients(i) = c[static_cast<std::size_t>(i)];
  std::vector<std::complex<double>> roots;
  const int count = polynomialRoots(coefficients, roots);

  // A root r of the polynomial in -i w gives w = -i r. The first qualifying w is taken unless a
  // later travelling one decays more slowly than that first one.
  bool found = false;
  std::complex<double> first, chosen;
  for (int i = 0; i < count; ++i) {
    const std::complex<double>& r = roots[static_cast<std::size_t>(i)];
    const std::complex<double> w(r.imag(), -r.real());
    // The root r = -0.5 + i gives w = 1 + 0.5i, which is kept; its conjugate gives -1 + 0.5i, the
    // mirror wave, which is skipped. A negative imaginary part would mean growth in time; the
    // small margin keeps undamped roots whose imaginary part is slightly below 0 from rounding.
    if (w.real() < 0.0 || w.imag() < -1e-13) continue;
    if (!found) {
      found = true;
      first = w;
      chosen = w;
    } else if (w.real() > 1e-10 && w.imag() < first.imag()) {
      chosen = w;
    }
  }
  if (!found) QB_FATAL("Could not find any root with positive imaginary w");
  wp = chosen;
  cp = {wp.real() / k, wp.imag() / k};
}

// Works in three steps: the option and the optional vectors fix kNormal and one field, a cross
// product gives the other field, and the checks then stop on anything that is not a right-handed
// orthonormal triple. Only after that are kUnit and the tensor copies refreshed, so a direct
// change to EShape or HShape does not reach them.
void EMPlaneWaveSln::setDirections(bool giveE, const std::vector<double>& kIn,
                                   const std::vector<double>& phiIn) {
  EShape = {};
  HShape = {};
  kNormal = {};
  const int nk = static_cast<int>(std::min<std::size_t>(kIn.size(), 3));
  const int nPhi = static_cast<int>(std::min<std::size_t>(phiIn.size(), 3));
  const bool hasK = nk >= 1;
  const bool hasPhi = nPhi >= 1;
  dim = 1;

  // Without phiIn the option chooses the field it fixes; E unless the option says H.
  bool givenE = giveE || !hasPhi;
  if (hasPhi) {
    // One field alone does not determine the other, so phiIn is accepted only together with kIn.
    if (!hasK) QB_FATAL("Update the function so that direction of wave kNormal is given too\n");
    // The raw phiIn goes in first and the cases below may then replace single components. Option
    // 11 with phiIn = (0, -1, 0) for E keeps y = -1, and with travel along +x the cross product
    // gives H = (0, 0, -1).
    setLeading(givenE ? EShape : HShape, phiIn, nPhi);
  }
  // +1, or -1 when phiIn has component i and it is negative.
  const auto phiSign = [&](int i) {
    // A component that phiIn lacks, or that is 0, counts as positive.
    return nPhi > i && phiIn[static_cast<std::size_t>(i)] < 0.0 ? -1.0 : 1.0;
  };
  // Along x in one dimension: only the sense of kIn counts.
  const auto alongX = [&] { kNormal = {hasK && kIn[0] < 0.0 ? -1.0 : 1.0, 0.0, 0.0}; };
  const double a = std::sqrt(2.0) / 2.0;

  switch (EHoption) {
    case 10:
      alongX();
      // When phiIn gives H, this default E is only a placeholder: the cross product further down
      // overwrites it.
      EShape = {0.0, a, a};
      // The given field is phiIn as it came, not phiIn over the default shape.
      if (hasPhi) setLeading(givenE ? EShape : HShape, phiIn, nPhi);
      break;
    case 11:
      alongX();
      if (!hasPhi)
        EShape = {0.0, 1.0, 0.0};
      else if (givenE)
        EShape[1] = phiSign(1);
      else
        HShape[2] = phiSign(2);
      break;
    case 12:
      alongX();
      if (!hasPhi) {
        // Without phiIn this option fixes H, even if the caller asked for E. For travel along +x,
        // H = (0, 1, 0) gives E = (0, 0, -1).
        givenE = false;
        HShape = {0.0, 1.0, 0.0};
      } else if (!givenE) {
        HShape[1] = phiSign(1);
      } else {
        // Unlike phiSign, a missing third component gives -1 here, the sense E has in this
        // option's default for travel along +x. A third component of exactly 0 gives +1.
        EShape[2] = nPhi > 2 && phiIn[2] >= 0.0 ? 1.0 : -1.0;
      }
      break;
    case 20:
      dim = 2;
      if (hasK) {
        setLeading(kNormal, kIn, std::min(2, nk));
        // The default E below is orthogonal to the default diagonal direction, not to an arbitrary
        // kIn, so a caller who gives the direction must give a field too.
        if (!hasPhi) QB_FATAL("Direction of E or H must have been provided through vector phi\n");
      } else {
        kNormal = {a, a, 0.0};
        const double n = std::sqrt(6.0);
        EShape = {1.0 / n, -1.0 / n, 2.0 / n};
      }
      break;
    // H points out of the plane and E lies in it. The default H = (0, 0, 1) with travel along (a,
    // a, 0) gives E = (-a, a, 0).
    case 21:
      dim = 2;
      if (!hasK) {
        kNormal = {a, a, 0.0};
        givenE = false;
        HShape = {0.0, 0.0, 1.0};
      } else {
        setLeading(kNormal, kIn, std::min(2, nk));
        if (!hasPhi) {
          givenE = false;
          HShape = {0.0, 0.0, 1.0};
        } else if (givenE) {
          // Dropping the third component keeps E in the plane, so that H = k x E has only a z
          // component. The two components left must still form a unit vector orthogonal to
          // kNormal.
          setLeading(EShape, phiIn, std::min(2, nPhi));
        } else {
          HShape[2] = phiSign(2);
        }
      }
      break;
    // The mirror of option 21: E points out of the plane and H lies in it. By default H = k x E =
    // (a, -a, 0).
    case 22:
      dim = 2;
      if (!hasK) {
        kNormal = {a, a, 0.0};
        EShape = {0.0, 0.0, 1.0};
      } else {
        setLeading(kNormal, kIn, std::min(2, nk));
        if (!hasPhi)
          EShape = {0.0, 0.0, 1.0};
        else if (!givenE)
          setLeading(HShape, phiIn, std::min(2, nPhi));
        else
          EShape[2] = phiSign(2);
      }
      break;
    case 30:
      dim = 3;
      if (hasK) {
        setLeading(kNormal, kIn, nk);
        if (!hasPhi) QB_FATAL("Direction of E or H must have been provided through vector phi\n");
      } else {
        const double r3 = 1.0 / std::sqrt(3.0);
        const double r14 = 1.0 / std::sqrt(14.0);
        kNormal = {r3, r3, r3};
        // Orthogonal to the diagonal, since 1 + 2 - 3 = 0, and of unit length, since 1 + 4 + 9 =
        // 14.
        EShape = {r14, 2.0 * r14, -3.0 * r14};
      }
      break;
    default:
      console() << "EHoption\t" << EHoption << "\n";
      QB_FATAL("Invalid EHoption\n");
  }

  // For orthonormal vectors both products give the same right-handed triple, E x H = k. Swapping
  // the factors of either one would reverse the wave and trip the last check below.
  if (givenE)
    HShape = cross(kNormal, EShape);
  else
    EShape = cross(HShape, kNormal);

  // Given directions need not be unit or orthogonal: check what the wave will use.
  constexpr double tol = 1e-6;
  // A kIn that is not a unit vector already shows up here, through the cross product: (3, 4) with
  // a unit E orthogonal to it gives a norm of 5. Rounded input can fail as well: (0.7071, 0.7071)
  // has norm 0.99999, which is off by more than the tolerance.
  const double hl2norm = norm(HShape);
  if (std::fabs(hl2norm - 1.0) > tol) {
    console() << *this << "EHoption\t" << EHoption << "\n" << "hl2norm\t" << hl2norm << "\n";
    QB_FATAL("Value not equal to 1\n");
  }
  const double el2norm = norm(EShape);
  if (std::fabs(el2norm - 1.0) > tol) {
    console() << "el2norm\t" << el2norm << "\n";
    QB_FATAL("Value not equal to 1\n");
  }
  const double kl2norm = norm(kNormal);
  if (std::fabs(kl2norm - 1.0) > tol) {
    console() << "kl2norm\t" << kl2norm << "\n";
    QB_FATAL("Value not equal to 1\n");
  }
  const double innerEH = dot(EShape, HShape);
  if (std::fabs(innerEH) > tol) {
    console() << "inner_eh\t" << innerEH << "\n";
    QB_FATAL("Inner product not 1");
  }
  const double innerHK = dot(HShape, kNormal);
  if (std::fabs(innerHK) > tol) {
    console() << "inner_hk\t" << innerHK << "\n";
    QB_FATAL("Inner product not 1");
  }
  const double innerKE = dot(kNormal, EShape);
  if (std::fabs(innerKE) > tol) {
    console() << *this << "EHoption\t" << EHoption << "\n" << "inner_ke\t" << innerKE << "\n";
    QB_FATAL("Inner product not 1");
  }
  // The norms and inner products would also accept a left-handed triple; only this comparison
  // tells k from -k.
  const Vec3 kNormal2 = cross(EShape, HShape);
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::fabs(kNormal[i] - kNormal2[i]) > tol) {
      console() << "kNormal[i]\t" << kNormal[i] << "\t" << "kNormal2[i]\t" << kNormal2[i] << "\n";
      QB_FATAL("E x H != k");
    }
  }

  // kNormal may be off unit length by up to the tolerance, so the time-harmonic evaluation, which
  // uses kUnit, gets a renormalised copy.
  kUnit.assign(kNormal.begin(), kNormal.end());
  for (double& c : kUnit) c /= kl2norm;
  setVector3(HTensor, HShape);
  setVector3(ETensor, EShape);
}

void EMPlaneWaveSln::finishSetup() {
  // No vectors are passed, so the option's defaults apply: directions set earlier from kIn or
  // phiIn are replaced by this call.
  setDirections(true);
  // The run is read on every set-up: a batch's next script may change its equation type.
  const pdeTypeT pdeType =
      phyConf != nullptr ? phyConf->pdePseudoTimeMngr.pdeType : PdePseudoTimeMngr().pdeType;
  // mu and epsilons must have a positive product. In a hyperbolic run epsilons = 4 and mu = 1 give
  // cs = 0.5.
  cs = pdeType == pdet_hyperbolic ? 1.0 / std::sqrt(mu * epsilons) : 1.0;
}

// Meaningful only once disp.solve has set cp and finishSetup has set cs, which starts at 0.
double EMPlaneWaveSln::waveSpeed() const { return cs * disp.cp.real(); }

namespace {

// The phase and the damping exponent of a wave at (x, t).
struct WavePhase {
  double phi = 0.0;
  double d = 0.0;
};

// Splits exp(i (w tau - k g)) into exp(d + i phi), with tau and g the time and the distance along
// kNormal, both scaled by w0. With w0 = 2, cs = 0.5, distance 1, t = 1 and wp = kp = 1: tau = 2, g
// = 4, phi = -2 and d = 0. cs must be nonzero, so the wave has to be set up first.
WavePhase wavePhase(const EMPlaneWaveSln& w, const std::vector<double>& x, double t) {
  // Coordinates missing from x count as 0 and those beyond the third are ignored.
  const std::size_t n = std::min<std::size_t>(x.size(), 3);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += w.kNormal[i] * x[i];
  const double tau = w.w0 * t;
  const double g = w.w0 * s / w.cs;
  WavePhase p;
  p.phi = w.disp.wp.real() * tau - w.disp.kp.real() * g;
  p.d = w.disp.kp.imag() * g - w.disp.wp.imag() * tau;
  return p;
}

// A step has a constant height of 1 behind the front, so any damping or growth at the point stops
// the run instead of being dropped silently.
void checkJumpWithoutDispersion(const WavePhase& p) {
  if (std::fabs(p.d) > 1e-8)
    QB_FATAL("need to update the function for jump loading when there is dispersion\n");
}

bool smoothDispersion() { return phyConf != nullptr && phyConf->emDispersion; }

// E = a ê, H = a ĥ and with fluxes D = eps E, B = mu H.
void fillFields(const EMPlaneWaveSln& w, double a, bool withFluxes, std::vector<double>& E,
                std::vector<double>& H, std::vector<double>& D, std::vector<double>& B) {
  E.resize(3);
  H.resize(3);
  for (std::size_t i = 0; i < 3; ++i) {
    E[i] = a * w.EShape[i];
    H[i] = a * w.HShape[i];
  }
  // Without fluxes D and B are left exactly as the caller passed them, neither resized nor zeroed.
  if (!withFluxes) return;
  D.resize(3);
  B.resize(3);
  for (std::size_t i = 0; i < 3; ++i) {
    D[i] = w.epsilons * E[i];
    B[i] = w.mu * H[i];
  }
}

}  // namespace

double EMPlaneWaveSln::evaluate(const std::vector<double>& x, double t, bool withFluxes,
                                std::vector<double>& E, std::vector<double>& H,
                                std::vector<double>& D, std::vector<double>& B) const {
  const WavePhase p = wavePhase(*this, x, t);
  double a = 0.0;
  if (emem == 1) {
    checkJumpWithoutDispersion(p);
    // With wp = kp = 1 the front is at distance cs t: for cs = 0.5 and t = 2 a point at 0.8 gets
    // 1, while a point exactly at 1 has phi = 0 and still gets 0.
    a = p.phi > 0.0 ? 1.0 : 0.0;
  } else {
    const double decay = std::exp(p.d);
    a = smoothDispersion() ? -decay * std::sin(p.phi) : decay * std::cos(p.phi);
  }
  fillFields(*this, a, withFluxes, E, H, D, B);
  return a;
}

void EMPlaneWaveSln::evaluateRate(const std::vector<double>& x, double t, bool withFluxes,
                                  std::vector<double>& Et, std::vector<double>& Ht,
                                  std::vector<double>& Dt, std::vector<double>& Bt,
                                  bool& available) const {
  const WavePhase p = wavePhase(*this, x, t);
  double rate = 0.0;
  if (emem == 1) {
    checkJumpWithoutDispersion(p);
    available = false;
  } else {
    // The rate in the scaled time w0 t.
    const double decay = std::exp(p.d);
    const double wr = disp.wp.real(), wi = disp.wp.imag();
    const double sn = std::sin(p.phi), cn = std::cos(p.phi);
    // The derivative of evaluate's amplitude, using dphi/dtau = wr and dd/dtau = -wi; the two
    // branches must stay in step with the two forms there. Multiply by w0 for the rate in unscaled
    // time.
    rate = smoothDispersion() ? decay * (wi * sn - wr * cn) : -decay * (wr * sn + wi * cn);
    available = true;
  }
  fillFields(*this, rate, withFluxes, Et, Ht, Dt, Bt);
}

std::ostream& operator<<(std::ostream& out, const EMDispersion& disp) {
  out << "dispT\t" << disp.dispT << "\t" << "ap\t" << disp.ap << "\tdp\t" << disp.dp << "\n";
  out << "kp\t " << disp.kp << "\n" << "wp\t " << disp.wp << "\n" << "cp\t " << disp.cp << "\n";
  return out;
}

// setDirections also prints the wave through this when a check fails, so it has to work on a wave
// whose directions are not valid.
std::ostream& operator<<(std::ostream& out, const EMPlaneWaveSln& wave) {
  out << "EHoption\t" << wave.EHoption << "\t" << "emem\t" << wave.emem << "\t" << "w0\t"
      << wave.w0 << "\t" << "epsilons\t" << wave.epsilons << "\t" << "mu\t" << wave.mu << "\n";
  out << "kw\t" << wave.disp << "\n";
  out << "\ncomputedValues\n" << "cs\t" << wave.cs << "\n";
  printThree(out, "kNormal", wave.kNormal);
  printThree(out, "EShape", wave.EShape);
  printThree(out, "HShape", wave.HShape);
  return out;
}

EMEHValues::EMEHValues() { makeZeroVectors(values); }

void EMEHValues::makeCurls() { makeZeroVectors(curls); }

void EMEHValues::makeSources() { makeZeroVectors(sources); }

void EMEHValues::curlsFromGradients() {
  // Curls count as present once made, whatever they hold. Refilling the gradients of the same
  // holder therefore does not refresh its curls.
  if (hasCurls()) return;
  static const char* const names[2] = {"E", "H"};
  for (int f = 0; f < 2; ++f) {
    const vTensor<double>& g = gradients[static_cast<std::size_t>(f)];
    if (g.isEmpty() || g.getOrder() != 2)
      QB_FATAL(std::string("the gradient of ") + names[f] +
               " is not an order-2 tensor: its curl cannot be formed\n");
  }
  // Made only after both gradients have passed, because from here on hasCurls reports true.
  makeCurls();
  for (std::size_t f = 0; f < 2; ++f) curls[f].setCurl(gradients[f]);
}

namespace {

// Frequencies and conductivities below this count as zero.
constexpr double kTiny = 2.2250738585072014e-306;

}  // namespace

void EMPlaneWaveSlnTH::setTimeHarmonic(int& modeInOut, int EHoptionIn, double w0In, double eps,
                                       double muIn, double sigmaIn, double sigmaHIn, double A,
                                       bool giveE, const std::vector<double>& kIn,
                                       const std::vector<double>& phiIn) {
  // Asking for the static form overrides any frequency given.
  if (modeInOut == 1) w0In = 0.0;
  w0 = w0In;
  epsilons = eps;
  mu = muIn;
  sigma = sigmaIn;
  sigmaH = sigmaHIn;
  std::complex<double> epsCIn, muCIn;
  if (std::fabs(w0In) < kTiny) {
    // Static: the conductivities alone take the place of the material.
    epsCIn = {sigmaIn, 0.0};
    muCIn = {sigmaHIn, 0.0};
  } else {
    // The conductivity becomes the imaginary part of the material constant, negative for the time
    // factor exp(i w0 t): eps = 2, sigma = 6 and w0 = 3 give 2 - 2i.
    epsCIn = {eps, -sigmaIn / w0In};
    muCIn = {muIn, -sigmaHIn / w0In};
  }
  setComplex(modeInOut, EHoptionIn, w0In, epsCIn, muCIn, A, giveE, kIn, phiIn);
}

// Decides between the static and the oscillating wave from w0 alone. In the static case the real
// parts of epsCIn and muCIn are read as conductivities, which is how setTimeHarmonic passes them,
// and a direct caller must do the same.
void EMPlaneWaveSlnTH::setComplex(int& modeInOut, int EHoptionIn, double w0In,
                                  std::complex<double> epsCIn, std::complex<double> muCIn,
                                  double A, bool giveE, const std::vector<double>& kIn,
                                  const std::vector<double>& phiIn) {
  amplitude = {A, 0.0};
  w0 = w0In;
  EHoption = EHoptionIn;
  isStatic = std::fabs(w0In) < kTiny;
  epsC = epsCIn;
  muC = muCIn;
  if (!isStatic) {
    // A lossy medium has no real standing form: the complex wave is taken.
    if (std::fabs(epsC.imag()) > kTiny || std::fabs(muC.imag()) > kTiny) modeInOut = 0;
    mode = modeInOut;
    cC = 1.0 / std::sqrt(epsC * muC);
    if (cC.real() < 0.0) cC = -cC;
    // For a lossy medium such as eps = 2 - 2i, mu = 1 and positive w0, kC has a negative imaginary
    // part, so exp(-i kC s) decays along the direction of travel.
    kC = w0 / cC;
    ZC = cC * muC;
    // Only the real forms read these values. In mode 0 they keep whatever an earlier set-up left,
    // and the evaluation uses kC and ZC instead.
    if (mode != 0) {
      kReal = kC.real();
      ZReal = ZC.real();
      cs = cC.real();
    }
    setDirections(giveE, kIn, phiIn);
    // The stored amplitude is that of H, and evaluate multiplies by the impedance to get E. If A
    // was meant for E it is divided out first: A = 6 with ZC = 2 stores 3, and E again peaks at 6.
    if (giveE) amplitude /= ZC;
    return;
  }
  modeInOut = 1;
  mode = 1;
  sigma = epsC.real();
  sigmaH = muC.real();
  sigmaIsZero = std::fabs(sigma) < kTiny;
  sigmaHIsZero = std::fabs(sigmaH) < kTiny;
  setDirections(giveE, kIn, phiIn);
  // A static wave with a vanishing amplitude gets amplitude 1; an oscillating one keeps its 0.
  if (std::abs(amplitude) < 1e-100) amplitude = {1.0, 0.0};
}

namespace {

// t := a v for a vector of 3 already made.
void setScaled(vTensor<double>& t, double a, const Vec3& v) {
  // Writes entries without shaping the tensor, so values rely on the holder's constructor and
  // curls on makeCurls having run.
  for (int i = 0; i < 3; ++i) t(i) = a * v[static_cast<std::size_t>(i)];
}

}  // namespace

// Every form depends on x only through s, the distance along kUnit, so each curl is a derivative
// in s times k x ê = ĥ or k x ĥ = -ê. Modes 1 to 3 leave im.values untouched: they are zero only
// if the caller's holder had them so.
void EMPlaneWaveSlnTH::evaluate(const std::vector<double>& x, EMEHValues& re, EMEHValues& im,
                                bool skipCurls) const {
  const std::size_t n = std::min<std::size_t>({x.size(), kUnit.size(), 3});
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += kUnit[i] * x[i];
  const double A = amplitude.real();
  const bool curls = !skipCurls;
  // Both holders get their curls, so that a caller completing curls from gradients finds them
  // made (zero in the imaginary holder of the real forms).
  if (curls) {
    re.makeCurls();
    im.makeCurls();
  }
  vTensor<double>& E = re.values[0];
  vTensor<double>& H = re.values[1];

  switch (mode) {
    case 1:
      // Fields that grow linearly along the direction of travel, whose curls balance the
      // conduction terms: curl H = sigma E, -curl E = sigmaH H.
      if (sigmaHIsZero) {
        // Tested first, so two zero conductivities also land here, with a uniform E and no H. With
        // A = 3, sigma = 2 and s = 0.5, E is 3, H is -3 and curl H is 6, which is sigma E.
        setScaled(E, A, EShape);
        setScaled(H, -A * sigma * s, HShape);
        if (curls) {
          setScaled(re.curls[0], 0.0, HShape);
          setScaled(re.curls[1], A * sigma, EShape);
        }
      } else if (sigmaIsZero) {
        setScaled(E, -sigmaH * A * s, EShape);
        setScaled(H, A, HShape);
        if (curls) {
          setScaled(re.curls[0], -sigmaH * A, HShape);
          setScaled(re.curls[1], 0.0, EShape);
        }
      } else {
        console() << "sigma\t" << sigma << "\n" << "sigmaH\t" << sigmaH << "\n";
        // With both conductivities nonzero each field would drive the growth of the other, which a
        // constant and a linear profile cannot satisfy.
        QB_FATAL("The case sigma and sigmaH are nonzero is not implemented\n");
      }
      return;
    case 2: {
      const double phi = kReal * s;
      const double sn = std::sin(phi), cn = std::cos(phi);
      // E vanishes at s = 0 where H peaks; mode 3 is the same wave shifted by a quarter period,
      // with E at its peak there.
      setScaled(E, -ZReal * A * sn, EShape);
      setScaled(H, A * cn, HShape);
      if (curls) {
        setScaled(re.curls[0], -ZReal * A * kReal * cn, HShape);
        setScaled(re.curls[1], kReal * A * sn, EShape);
      }
      return;
    }
    case 3: {
      const double phi = kReal * s;
      const double sn = std::sin(phi), cn = std::cos(phi);
      setScaled(E, ZReal * A * cn, EShape);
      setScaled(H, -A * sn, HShape);
      if (curls) {
        // The derivative of cos brings the minus sign. In the next line the minus of H cancels the
        // one from k x ĥ = -ê, so curl H is positive.
        setScaled(re.curls[0], -ZReal * A * kReal * sn, HShape);
        setScaled(re.curls[1], kReal * A * cn, EShape);
      }
      return;
    }
    case 0: {
      const std::complex<double> I(0.0, 1.0);
      const std::complex<double> B = amplitude * std::exp(-I * kC * s);
      const std::complex<double> e = ZC * B;
      // Since kC ZC = w0 muC and kC = w0 epsC ZC, these two curls equal -i w0 muC H and i w0 epsC
      // E. A changed sign in the exponent of B must be carried into both.
      const std::complex<double> curlE = -I * kC * ZC * B;
      const std::complex<double> curlH = I * kC * B;
      setScaled(re.values[0], e.real(), EShape);
      setScaled(im.values[0], e.imag(), EShape);
      setScaled(re.values[1], B.real(), HShape);
      setScaled(im.values[1], B.imag(), HShape);
      if (curls) {
        setScaled(re.curls[0], curlE.real(), HShape);
        setScaled(im.curls[0], curlE.imag(), HShape);
        setScaled(re.curls[1], curlH.real(), EShape);
        setScaled(im.curls[1], curlH.imag(), EShape);
      }
      return;
    }
    default:
      QB_FATAL("Invalid time-harmonic mode " + std::to_string(mode) + "\n");
  }
}

}  // namespace qb
