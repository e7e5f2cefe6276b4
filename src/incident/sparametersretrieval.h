// Effective material parameters of a homogenised slab from its reflection (S11) and transmission
// (S21) coefficients at one angular frequency: the normalised impedance, the propagation factor
// through the slab, the wave number from its complex logarithm, then eps = k / (w eta) and
// mu = k eta / w. The impedance sign and the branch p of the logarithm are chosen frequency by
// frequency from passivity, quadrant rules, phase continuity with the previous frequency and a
// sign check against it.
#pragma once

#include <complex>
#include <iosfwd>

namespace qb {

// The branch sort of the continuity rule: only the unwrapped-phase sort is right.
struct datSortForSRetrieval {
  bool usePhaseAngle2Sort = true;
};

// Settings of the retrieval shared by every record of the process. The layered-medium block and
// the frequency-domain configuration set them; a new script starts from these values again.
struct SParaRetrievalSettings {
  double TOL_INVERSION = 0.01;   // threshold of |denom| and of |Re ks|
  bool NEW_zZCALC = true;        // combined formula for z and Zs (else the square-root formula)
  bool FLIP_ETA_SIGN = false;    // start from the sign-reversed impedance
  bool hasSpecifiedP = false;    // the continuity sort and psType 2 take specifiedP
  int specifiedP = 0;
  datSortForSRetrieval datSortForSRetrievalInstance;
  double tolArgDeg = 1.0;        // window (degrees) of the quadrant test
  double tolEtaDeg = 0.002;      // window (degrees) of the impedance sign rule
  double tolPhaseDeg = 35.0;     // window (degrees) of the sign-check trigger
  double tolKImDeg = 3.0;        // window (degrees) of the attenuation test of the sign check
};

// The process's settings (reset at every script start).
SParaRetrievalSettings& retrievalSettings();

// Written for the phase speed cs when the wave number is too small to give one, and for paraA,
// 1/eps and 1/mu of a record whose denominator was small.
constexpr double kRetrievalInvalidMarker = -0.000123123456;

// The sign check compares the kept and the sign-reversed solution with the previous frequency.
// Attenuation vote from d Im ks in degrees of the kept (aa) and the reversed (ab) candidate:
// 0 both within tolKImDeg, 1 the kept one, -1 the reversed one. Both attenuating the same way
// stops the process.
int signCheckAttenuationVote(double aa, double ab, double tolKImDeg, bool flipEtaSign);
// What the votes W (closeness of eps and mu to the previous ones) and B decide.
enum class SignChoice { Reversed, Kept, FallbackE, FallbackF };
// e1, e2: the change of Re ks d (degrees) from the previous frequency of each candidate.
SignChoice signCheckDecision(int W, int B, double e1, double e2);
// Fallback E: aa as above, keptEtaArgDeg the kept impedance's angle; Kept also when undecided.
// undecided is set when no rule decided.
SignChoice signCheckFallbackE(double aa, double keptEtaArgDeg, bool flipEtaSign, bool& undecided);

class SParaRetrieval {
public:
  // ---- inputs ----
  std::complex<double> S11, S21;
  std::complex<double> eps0{0.0, 0.0}, mu0{0.0, 0.0};
  double slabThickness = 0.0;
  double w = 0.0;
  // ---- results ----
  bool valid = false;
  int p = 0;
  std::complex<double> etas, Zs;
  double absYs = 0.0;
  double ArgYs = 0.0;
  double ArgYs2Pi = 0.0;
  int argQuadrant = -100004;  // -100004 none, 0 arg Ys near 0, 1 arg Ys near +-pi
  std::complex<double> ksps0;
  double phase = 0.0;
  std::complex<double> ks, eps, mu, num, denom, uInt, Ys;
  bool denomSmall = false;
  std::complex<double> paraA, paraB, cs, eta0;
  bool retrievalDone = false;
  std::complex<double> ksBase;

  // Full retrieval of a record whose inputs are set; prev is the record of the previous frequency
  // whose retrieval succeeded (or null). psType 0: continuity with prev, 1: the branch nearest
  // w / refSpeed, 2: the given p (no sign check); other values keep the stored p.
  bool retrieve(int psType, int pIn, double refSpeed, const SParaRetrieval* prev);
  // The S-parameter step alone (reverse: one more sign flip of the impedance).
  bool retrieveSParameters(bool reverse, const SParaRetrieval* prev);
  // Ambient impedance, the S-parameter step and (unless skipped) the sign check.
  bool retrieveWithSignCheck(bool skipCheck, const SParaRetrieval* prev);
  void setAdmittance();
  void computeMaterial();
  int branchByPhaseContinuity(const SParaRetrieval& prev);
  // Normalisation of the reflection/transmission evaluation: a positive real wave number, then the
  // branch nearest prev.
  void makeRealWaveNumberPositive(const SParaRetrieval* prev);
  void refineBranchByPrevious(const SParaRetrieval* prev);

  // The full and the short record line (no line end).
  void print(std::ostream& out) const;
  void printShort(std::ostream& out) const;
};

}  // namespace qb
