/*
 * Turns the reflection and transmission coefficients of a slab into impedance, wave number, eps
 * and mu for one frequency at a time. The main path gets the impedance and the principal wave
 * number, may compare both impedance signs with the previous record, picks a branch p and only
 * then forms eps and mu. Because the previous record's ks, phase, eps and mu steer these choices,
 * it must be retrieved first. The tolerances and formula switches are shared by the whole process
 * and go back to their defaults through a per-run reset.
 */
#include "incident/sparametersretrieval.h"

#include <cmath>
#include <map>
#include <ostream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "functions/startupfiles.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

using cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 57.29577951308232;
constexpr double kZeroFrequency = 1e-60;
// A fraction of one 2 pi period: a branch this close to the previous phase is taken without a
// console line.
constexpr double kContinuityWindow = 0.28;
constexpr double kSignPhaseChangeDeg = 2.0;
constexpr double kSignAttenuationDeg = 0.15;
constexpr double kSignImpedanceDeg = 5.0;
constexpr double kSignCloseness = 0.01;

SParaRetrievalSettings g_settings;

// Assigns in place, so a reference obtained earlier from retrievalSettings() stays valid and sees
// the defaults.
void resetRetrievalSettings() { g_settings = SParaRetrievalSettings(); }
const StateResetRegistrar kRetrievalSettingsReset("S-parameter retrieval settings",
                                                  StateScope::PerRun, resetRetrievalSettings);

// std::arg gives 180 degrees for a zero with a negative-signed real part, so the test maps every
// zero to 0.
double argDeg(const cplx& z) { return z == cplx(0.0, 0.0) ? 0.0 : std::arg(z) * kDeg; }

// "( re , im )".
struct C {
  // Holds a reference, so a wrapper around a temporary is good only within the output expression
  // that creates it.
  const cplx& z;
};
std::ostream& operator<<(std::ostream& out, C c) {
  writeComplexText(out, c.z);
  return out;
}

// The three values of a record that the comparison block lists.
void writeCandidate(std::ostream& out, const char* label, const SParaRetrieval& r) {
  out << label << "\nksps0\t" << C{r.ksps0} << "\teps\t" << C{r.eps} << "\tmu\t" << C{r.mu} << "\n";
}

void writeComparison(std::ostream& out, const SParaRetrieval& prev, const SParaRetrieval& kept,
                     const SParaRetrieval& rev, double dKept, double dRev, int W, double aa,
                     double ab, int B) {
  out << "w\t" << kept.w << "\tprevw\t" << prev.w << "\n";
  writeCandidate(out, "prev", prev);
  writeCandidate(out, "original", kept);
  writeCandidate(out, "reverse", rev);
  out << "delepsOriginal\t" << std::abs(kept.eps - prev.eps) << "\tdelmuOriginal\t"
      << std::abs(kept.mu - prev.mu) << "\tdeleps_mu_original\t" << dKept << "\n";
  out << "delepsReverse\t" << std::abs(rev.eps - prev.eps) << "\tdelmuReverse\t"
      << std::abs(rev.mu - prev.mu) << "\tdeleps_mu_reverse\t" << dRev << "\n";
  out << "useOrigDelEpsMu\t" << W << "\n";
  out << "angleKImdOrig\t" << aa << "\n";
  out << "angleKImReverse\t" << ab << "\n";
  out << "useOrigDelNegativeKIm\t" << B << "\n\n";
}

void writeFullLines(std::ostream& out, const SParaRetrieval& prev, const SParaRetrieval& kept,
                    const SParaRetrieval& rev) {
  out << "prev\n";
  prev.print(out);
  out << "\noriginal\n";
  kept.print(out);
  out << "\nreverseKSign\n";
  rev.print(out);
}

// ks on branch pp of the principal wave number.
void setBranch(SParaRetrieval& r, int pp) {
  r.p = pp;
  // A shift by 2 pi / d leaves exp(i ks d) unchanged, so the S-parameters alone cannot tell the
  // branches apart. The imaginary part is the same on all of them.
  r.ks = cplx(r.ksps0.real() + 2.0 * kPi * pp / r.slabThickness, r.ksps0.imag());
}

}  // namespace

SParaRetrievalSettings& retrievalSettings() { return g_settings; }

// The vote goes to the candidate with the negative imaginary part. With a tolerance of 3, aa = -10
// and ab = 10 give 1, aa = 10 and ab = -10 give -1, and aa = 2 with ab = -2 gives 0. Two positive
// values are accepted only with flipEtaSign, and then give 1.
int signCheckAttenuationVote(double aa, double ab, double tolKImDeg, bool flipEtaSign) {
  if (std::abs(aa) < tolKImDeg && std::abs(ab) < tolKImDeg) return 0;
  if (ab > 0.0) {
    if (aa > 0.0 && !flipEtaSign)
      QB_FATAL("Since ks should be opposite of each other, not both can be positive\n");
    return 1;
  }
  if (aa < 0.0) QB_FATAL("Since ks should be opposite of each other, not both can be negative\n");
  return -1;
}

// Agreeing votes decide at once, and a zero vote yields to the other. Opposite votes or two zeros
// go to the phase test, which prefers a phase that grows: e1 = 10, e2 = -12 keeps, e1 = -10, e2 =
// 12 reverses. When both move the same way the smaller change wins, so e1 = 10, e2 = 4 reverses,
// and a tie keeps.
SignChoice signCheckDecision(int W, int B, double e1, double e2) {
  // The continuity test: which candidate's phase moved consistently from the previous one.
  auto continuity = [&](SignChoice fallback) {
    if (std::abs(e1) + std::abs(e2) <= kSignPhaseChangeDeg) return fallback;
    if (e1 > 0.0) {
      if (e2 < -0.0) return SignChoice::Kept;
      return e1 > e2 ? SignChoice::Reversed : SignChoice::Kept;
    }
    if (e1 < -0.0) {
      if (e2 > 0.0) return SignChoice::Reversed;
      return std::abs(e1) > std::abs(e2) ? SignChoice::Reversed : SignChoice::Kept;
    }
    // Reached when e1 is zero: the kept candidate then shows no direction to compare with.
    return fallback;
  };
  if (W == B) {
    if (W == -1) return SignChoice::Reversed;
    if (W == 1) return SignChoice::Kept;
    return continuity(SignChoice::FallbackE);
  }
  if (B == 0) return W == -1 ? SignChoice::Reversed : SignChoice::Kept;
  if (W == 0) return B == -1 ? SignChoice::Reversed : SignChoice::Kept;
  return continuity(SignChoice::FallbackF);
}

// The order of the tests matters: attenuation outranks the impedance angle, which outranks the
// flip setting. With flipEtaSign off, aa = 0.1 and an angle of 3 degrees keep by rule, while aa =
// 0.1 and 40 degrees keep as undecided.
SignChoice signCheckFallbackE(double aa, double keptEtaArgDeg, bool flipEtaSign, bool& undecided) {
  undecided = false;
  if (aa > kSignAttenuationDeg) return SignChoice::Reversed;
  if (std::abs(keptEtaArgDeg) < kSignImpedanceDeg) return SignChoice::Kept;
  if (flipEtaSign) return SignChoice::Reversed;
  undecided = true;
  return SignChoice::Kept;
}

bool SParaRetrieval::retrieveSParameters(bool reverse, const SParaRetrieval* prev) {
  const SParaRetrievalSettings& s = g_settings;
  const cplx one(1.0, 0.0);
  num = (one + S11) * (one + S11) - S21 * S21;
  denom = (one - S11) * (one - S11) - S21 * S21;
  uInt = num / denom;
  denomSmall = std::abs(denom) < s.TOL_INVERSION;
  bool ok = true;
  // Without a previous record a small denominator is only noted in denomSmall, and the retrieval
  // goes on as valid.
  if (denomSmall && prev != nullptr) {
    valid = false;
    ok = false;
  }
  if (s.NEW_zZCALC) {
    // Multiplying num by denom instead of dividing keeps the root finite when denom goes to zero.
    // The same root enters both Zs and z, so their signs stay tied together.
    const cplx q = std::sqrt(num * denom);
    const cplx P = (one - S11 * S11 + S21 * S21 + q) / 2.0;
    Zs = P / S21;
    const cplx z = ((one + S11) - P) / (P + S11 - one);
    etas = z * eta0;
    // This form has no small-denominator failure.
    ok = true;
    denomSmall = false;
  } else {
    etas = eta0 * std::sqrt(uInt);
  }

  // Passivity: the sign of the impedance.
  int flips = 0;
  // A zero impedance has no usable angle, so the sign rule leaves it alone.
  if (std::abs(etas) > 0.0) {
    const double a = std::arg(etas) * kDeg;
    const double t = s.tolEtaDeg;
    bool negate = false;
    // Close to +-90 degrees the real part is mostly rounding noise, so the imaginary part decides
    // there. With a window of 0.002, an angle of 90.001 is kept although its real part is
    // negative, and -89.999 is negated. Without a window the kept range is above -90 up to and
    // including 90.
    if (t > 0.0) {
      if (std::abs(std::abs(a) - 90.0) > t) negate = etas.real() < 0.0;
      else negate = etas.imag() < 0.0;
    } else {
      negate = a > 90.0 || a <= -90.0;
    }
    if (negate) {
      etas = -etas;
      ++flips;
    }
  }
  if (reverse) {
    etas = -etas;
    ++flips;
  }

  if (s.NEW_zZCALC) {
    // The root that gives z comes with the inverse propagation factor, and each sign flip of the
    // impedance inverts it once more, so an even count needs the inversion. For S11 = 0.2, S21 =
    // 0.6 and a positive real eta0, z is about 1.96 and Zs about 1.56; no flip occurs, and the
    // inverse 0.64 equals what the other formula gives.
    if (flips % 2 == 0) Zs = one / Zs;
  } else {
    Zs = S21 * (etas + eta0) / ((etas + eta0) - S11 * (etas - eta0));
  }
  setAdmittance();
  // Solves Ys = exp(i ks d) for ks, so setAdmittance must have run. A decaying wave has |Zs| < 1,
  // hence |Ys| > 1 and a negative imaginary part.
  ksBase = cplx(ArgYs / slabThickness, -std::log(absYs) / slabThickness);
  ksps0 = ksBase;
  return ok;
}

void SParaRetrieval::setAdmittance() {
  Ys = 1.0 / Zs;
  absYs = std::abs(Ys);
  ArgYs = std::atan2(Ys.imag(), Ys.real());
  const double f = ArgYs / kPi;
  ArgYs2Pi = f;
  const double u = g_settings.tolArgDeg / 180.0;
  argQuadrant = -100004;
  // An angle just above -pi moves up by 2 pi, so that noise around +-pi does not make the phase
  // jump a full period: with a 1 degree window, -179.5 becomes 180.5. ArgYs2Pi keeps the unshifted
  // value.
  if (f + 1.0 < u) {
    argQuadrant = 1;
    ArgYs += 2.0 * kPi;
  } else if (std::abs(f) < u) {
    argQuadrant = 0;
  }
  if (1.0 - f < u) argQuadrant = 1;
}

// Needs ks on its final branch and etas with its final sign. Negating both together leaves eps and
// mu unchanged.
void SParaRetrieval::computeMaterial() {
  phase = slabThickness * ks.real();
  mu = ks * etas / w;
  eps = (ks / etas) / w;
  if (std::abs(ks.real()) < g_settings.TOL_INVERSION && (argQuadrant == 0 || argQuadrant == 1))
    cs = cplx(kRetrievalInvalidMarker, 0.0);
  else
    cs = w / ks;
}

// Stores p only; ks still belongs to the old branch until setBranch is called.
int SParaRetrieval::branchByPhaseContinuity(const SParaRetrieval& prev) {
  if (g_settings.hasSpecifiedP) {
    p = g_settings.specifiedP;
    return p;
  }
  const double a = ksps0.real() * slabThickness;
  const double v = (prev.phase - a) / (2.0 * kPi);
  int pp = static_cast<int>(std::ceil(v));
  // v is the distance from the principal phase to the previous one in periods, and the result is
  // the integer nearest to it. For v = 1.2 the window gives 1 and for v = 1.8 it gives 2, both
  // silently; v = 1.4 gives 1 and v = 1.6 gives 2, each with a console line.
  if (pp - v > kContinuityWindow) {
    if ((pp - 1) - v >= -kContinuityWindow) {
      pp = pp - 1;
    } else {
      console() << "prevPhase/2PI" << prev.phase / (2.0 * kPi) << "\tkrd/2PI\t" << a / (2.0 * kPi)
                << "\tpProposeD\t" << v << "\n";
      // The nearer of p and p - 1; a tie takes p - 1.
      if (std::abs(pp - 1 - v) <= std::abs(pp - v)) pp = pp - 1;
    }
  }
  p = pp;
  return p;
}

bool SParaRetrieval::retrieveWithSignCheck(bool skipCheck, const SParaRetrieval* prev) {
  const SParaRetrievalSettings& s = g_settings;
  valid = true;
  // eta0 becomes sqrt(mu0 / eps0). Both start as zero in a new record, so they must be set before
  // this call.
  const cplx c0 = 1.0 / std::sqrt(eps0 * mu0);
  eta0 = c0 * mu0;
  const bool ok = retrieveSParameters(s.FLIP_ETA_SIGN, prev);
  if (skipCheck) return ok;

  const double d = slabThickness;
  const cplx kp = ksps0;
  const double phi = argDeg(kp);
  bool check = false;
  bool bugLine = false;
  // A positive imaginary part means a growing wave, which hints at the wrong impedance sign. The
  // comparison runs only with the phase near one of the listed angles: with a 35 degree window 150
  // qualifies, while 100 is only logged.
  if (kp.imag() > 0.0) {
    const double g = d * kp.real() * kDeg;
    const double t = s.tolPhaseDeg;
    check = std::abs(g) < t || std::abs(g - 180.0) < t || std::abs(g - 360.0) < t;
    if (!check) {
      startupFileStream(StartupFile::RetrievalBug)
          << "w\t" << w << "\tksd/2PI\t" << C{d * kp / (2.0 * kPi)} << "\tphase(ks) degree" << phi
          << "\tflipSign\t" << 0 << "\t";
      bugLine = true;
    }
  }
  if (check && prev != nullptr) {
    SParaRetrieval kept = *this;
    // Copied after the first S-parameter step because the second one needs the eta0 set above.
    SParaRetrieval rev = *this;
    rev.retrieveSParameters(true, prev);
    // Each candidate needs its own branch first, since eps and mu depend on p and would otherwise
    // differ by whole periods.
    for (SParaRetrieval* c : {&kept, &rev}) {
      setBranch(*c, c->branchByPhaseContinuity(*prev));
      c->computeMaterial();
    }
    const double dKept = std::abs(kept.eps - prev->eps) + std::abs(kept.mu - prev->mu);
    const double dRev = std::abs(rev.eps - prev->eps) + std::abs(rev.mu - prev->mu);
    int W = 0;
    // The candidate whose eps and mu moved less gets the vote: changes of 0.5 for kept and 3 for
    // reversed give 1. Nearly equal changes abstain.
    if (!areClose(dKept, dRev, kSignCloseness)) W = dRev > dKept ? 1 : -1;
    const double aa = d * kept.ksps0.imag() * kDeg;
    const double ab = d * rev.ksps0.imag() * kDeg;
    const int B = signCheckAttenuationVote(aa, ab, s.tolKImDeg, s.FLIP_ETA_SIGN);
    const double e1 = (kept.ks - prev->ks).real() * d * kDeg;
    const double e2 = (rev.ks - prev->ks).real() * d * kDeg;
    SignChoice choice = signCheckDecision(W, B, e1, e2);
    if ((W == 1 && B == -1) || (W == -1 && B == 1))
      writeComparison(console(), *prev, kept, rev, dKept, dRev, W, aa, ab, B);
    if (choice == SignChoice::FallbackE) {
      bool undecided = false;
      choice = signCheckFallbackE(aa, argDeg(kept.etas), s.FLIP_ETA_SIGN, undecided);
      if (undecided) {
        std::ostream& notSure = startupFileStream(StartupFile::RetrievalFlipSignNotSureWhichSign);
        notSure << "Errw\t" << w << "\tprevw\t" << prev->w << "\n";
        writeFullLines(notSure, *prev, kept, rev);
        writeComparison(notSure, *prev, kept, rev, dKept, dRev, W, aa, ab, B);
        console() << "check the file\tdbRetrievalFlipSignNotSureWhichSign.txt\n"
                  << "this is the case I don't know which case to choose. Reverse and original "
                     "are pretty much the same, I'll use original\t";
      }
    } else if (choice == SignChoice::FallbackF) {
      std::ostream& notSure = startupFileStream(StartupFile::RetrievalFlipSignNotSureWhichSign);
      notSure << "w\t" << w << "\tprevw\t" << prev->w << "\n"
              << "delKWorking\t" << 0 << "\n";
      writeFullLines(notSure, *prev, kept, rev);
      writeComparison(notSure, *prev, kept, rev, dKept, dRev, W, aa, ab, B);
      // Opposite votes that the phase test cannot settle end with the reversed candidate, unlike
      // the undecided case above.
      choice = SignChoice::Reversed;
    }
    const int status = choice == SignChoice::Reversed ? 1 : 2;
    *this = status == 1 ? rev : kept;
    startupFileStream(StartupFile::RetrievalFlipSign)
        << "w\t" << w << "\tstatusFlip\t" << status << "\tksd/2PI\t" << C{d * kp / (2.0 * kPi)}
        << "\tphase(ks) degree" << phi << "\tflipSign\t" << (status == 1 ? 1 : 0) << "\t"
        << "ksdN/2PI\t" << C{d * ksps0 / (2.0 * kPi)} << "\n";
  }
  // Ends the line begun before the sign check, so nothing else may write to this stream in
  // between.
  if (bugLine)
    startupFileStream(StartupFile::RetrievalBug) << "ksdN/2P\t" << C{d * ksps0 / (2.0 * kPi)} << "\n";
  return ok;
}

bool SParaRetrieval::retrieve(int psType, int pIn, double refSpeed, const SParaRetrieval* prev) {
  const SParaRetrievalSettings& s = g_settings;
  if (psType == 0 && prev == nullptr) {
    if (std::abs(w) < kZeroFrequency) {
      psType = 2;
      pIn = 0;
    } else {
      psType = refSpeed < 0.0 ? 2 : 1;
    }
  }
  // Affects psType 2 here and psType 0 inside branchByPhaseContinuity; psType 1 ignores it.
  if (s.hasSpecifiedP) pIn = s.specifiedP;
  const bool ok = retrieveWithSignCheck(psType == 2, prev);
  const double d = slabThickness;
  if (psType == 2) {
    p = pIn;
  } else if (psType == 1) {
    const double v = (w / refSpeed - ksps0.real()) * d / (2.0 * kPi);
    // Rounds to the nearest integer with halves away from zero: 1.5 gives 2, -1.5 gives -2 and
    // -1.4 gives -1.
    p = static_cast<int>(v < 0.0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
  } else if (psType == 0) {
    if (!s.datSortForSRetrievalInstance.usePhaseAngle2Sort)
      QB_FATAL("Only (datSortForSRetrievalInstance::usePhaseAngle2Sort == true) is correct!");
    branchByPhaseContinuity(*prev);
  }
  setBranch(*this, p);
  computeMaterial();
  // Set even when ok is false, so callers must use the return value to learn of a small
  // denominator.
  retrievalDone = true;
  return ok;
}

// Describes the same slab with the wave running the other way: ks, etas and p change sign and Zs
// is inverted, which leaves eps and mu as they were. All of these must change together.
void SParaRetrieval::makeRealWaveNumberPositive(const SParaRetrieval* prev) {
  if (ks.real() < 0.0) {
    Zs = 1.0 / Zs;
    setAdmittance();
    ksps0 = -ksps0;
    ks = -ks;
    ksBase = -ksBase;
    p = -p;
    phase = slabThickness * ks.real();
    etas = -etas;
    computeMaterial();
  }
  refineBranchByPrevious(prev);
}

// Acts only when the imaginary part is not negative. It tries the sign-reversed solution on nearby
// branches and keeps it only if it lies reasonably close to the previous ks.
void SParaRetrieval::refineBranchByPrevious(const SParaRetrieval* prev) {
  if (ks.imag() < 0.0 || prev == nullptr) return;
  const SParaRetrieval copy = *this;
  const double d = slabThickness;
  Zs = 1.0 / Zs;
  setAdmittance();
  etas = -etas;
  ksBase = -ksBase;
  const double kr = ksBase.real();
  const double ki = ksBase.imag();
  const int c = static_cast<int>(std::floor((prev->ksBase.real() - kr) * d / (2.0 * kPi)));
  // Ordered by distance, so the first entry is the nearest branch; at equal distance the larger pp
  // replaces the smaller. If the periods to prev come to 1.3, c is 1 and branches 0 to 3 are
  // tried.
  std::map<double, int> byDistance;
  for (int pp = c - 1; pp <= c + 2; ++pp) {
    const double g = 2.0 * kPi * pp / d + kr;
    if (g < 0.0) continue;
    byDistance[std::abs(cplx(g, ki) - prev->ks)] = pp;
  }
  if (byDistance.empty()) {
    // No branch with a non-negative real wave number: the record stays as it was.
    *this = copy;
    return;
  }
  const double h = byDistance.begin()->first;
  p = byDistance.begin()->second;
  ks = cplx(2.0 * kPi * p / d + kr, ki);
  phase = d * ks.real();
  computeMaterial();
  // Up to five times the old distance is accepted. Otherwise the full copy returns, which also
  // undoes Zs, Ys, etas and ksBase.
  if (h > 5.0 * std::abs(copy.ks - prev->ks)) *this = copy;
}

namespace {

// For a record that is not valid the marker replaces paraA and both inverses, while eps and mu are
// still printed as computed.
void printHead(std::ostream& out, const SParaRetrieval& r) {
  const cplx marker(kRetrievalInvalidMarker, kRetrievalInvalidMarker);
  const cplx one(1.0, 0.0);
  out << "p\t" << r.p << "\tphase/2PI\t" << r.phase / (2.0 * kPi) << "\tcs\t" << C{r.cs}
      << "\tparaA\t" << C{r.valid ? r.paraA : marker} << "\tparaB\t" << C{r.paraB} << "\teps\t"
      << C{r.eps} << "\tmu\t" << C{r.mu};
  const cplx epsInv = r.valid ? one / r.eps : marker;
  const cplx muInv = r.valid ? one / r.mu : marker;
  out << "\tepsInv\t" << C{epsInv} << "\tmuInv\t" << C{muInv};
}

}  // namespace

void SParaRetrieval::print(std::ostream& out) const {
  printHead(out, *this);
  out << "\tflg\t" << (denomSmall ? 0 : 1) << "\tepss\t" << C{eps} << "\tmus\t" << C{mu}
      << "\tetas\t" << C{etas} << "\tZs\t" << C{Zs} << "\tYs\t" << C{Ys} << "\tabsYs\t" << absYs
      << "\tArgYs\t" << ArgYs << "\tnum\t" << C{num} << "\tdenom\t" << C{denom} << "\tuInt\t"
      << C{uInt} << "\tksps0\t" << C{ksps0} << "\tks\t" << C{ks};
}

void SParaRetrieval::printShort(std::ostream& out) const { printHead(out, *this); }

}  // namespace qb
