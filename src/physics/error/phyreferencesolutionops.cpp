// What a reference solution supplies to the physics (initial, boundary and source values, material
// constants, thermal and electromagnetic values), its set-up for a problem number and its small
// queries (final time, wave speed, sameness of two problems).
//
// Each operation asks the non-elliptic flag first, then the exact-solution mode: 0 the solid plane
// waves, 1 heat conduction, 2 electromagnetic (the two-medium bar for problem 11), 3 not set.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/error/dampedhyperbolic.h"
#include "physics/error/emexact.h"
#include "physics/error/phyreferencesolutions.h"

namespace qb {

namespace {

// Divided by harmonic.alpha this gives the final time of solid problem 8; an alpha of 2*pi gives a
// final time of 1.
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Marked noreturn so that the value-returning methods below may end with this call and need no
// return after it; this relies on QB_FATAL not coming back.
[[noreturn]] void notImplemented() {
  QB_FATAL("function not implemented for other cases (elliptic and other dh,h,p");
}

[[noreturn]] void invalidProblem() { QB_FATAL("invalid problemNumber\n"); }

// Shared by providesSource and computeSource, so both accept the same solid problem numbers and
// stop on the same others, 10 for instance.
bool isSolidReferenceProblem(int p) { return p == 8 || p == 11 || p == 18; }

// The clamp must come before the cast: a negative n turned into size_t would ask for a huge
// vector. Old contents are overwritten, not kept.
void zeros(std::vector<double>& v, int n) { v.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0); }

// The electromagnetic bar fills E[2] and H[1]: at least three components.
int emBarComponents(const twoMediumBar& bar) { return std::max(bar.dim, 3); }

// The first sub-configuration of the current run, or null.
const PhySubConfig* firstSubConfig() {
  // The pointer is borrowed from phyConf, so callers must check it for null and not keep it beyond
  // the life of the configuration.
  if (phyConf == nullptr || phyConf->subConf.empty()) return nullptr;
  return phyConf->subConf.front().get();
}

}  // namespace

// ---- the two-medium bar ----

void twoMediumBar::setSolidMaterials(double EL_, double rhoL_, double ER_, double rhoR_) {
  // Per side, Z = sqrt(E*rho) and c = sqrt(E/rho), so E = 4 and rho = 9 give Z = 6 and c = 2/3. Z
  // and c are stored, not recomputed: changing E or rho alone leaves them stale. Both inputs must
  // be positive.
  EL = EL_;
  rhoL = rhoL_;
  ER = ER_;
  rhoR = rhoR_;
  ZL = std::sqrt(EL * rhoL);
  ZR = std::sqrt(ER * rhoR);
  cL = std::sqrt(EL / rhoL);
  cR = std::sqrt(ER / rhoR);
}

// Maps the electromagnetic constants onto the solid ones, E = 1/eps and rho = mu, which makes the
// solid formulas for Z and c hold unchanged. With eps = 4 and mu = 1, E is 0.25 and both Z and c
// are 0.5. computeEMSolution relies on this mapping to get eps and mu back.
void twoMediumBar::setEMMaterials(double epsL, double muL, double epsR, double muR) {
  EL = 1.0 / epsL;
  rhoL = muL;
  ER = 1.0 / epsR;
  rhoR = muR;
  ZL = std::sqrt(muL / epsL);
  ZR = std::sqrt(muR / epsR);
  cL = std::sqrt(1.0 / (epsL * muL));
  cR = std::sqrt(1.0 / (epsR * muR));
}

// ---- set-up ----

void PhyRefSln::setMaxPoly(int maxPolyIn, int maxPolySIn) {
  maxPoly = maxPolyIn;
  maxPolyS = maxPolySIn;
}

// The argument which selects the one coefficient that receives the transfer type and the
// small-error flag: 0 Att, 1 At, 2 Axx. Any other value leaves these settings alone, while the
// three base values are stored in each case.
void PhyRefSln::setNonElliptic(double fTimeIn, const std::vector<double>& ks,
                               bool setDerived2Base4SmallError, int transfer, int which,
                               double attBase, double atBase, double axxBase, bool nonElliptic) {
  fTime = fTimeIn;
  pde_nonE.setKs(ks);
  b2dCoef* chosen = which == 0 ? &Att : (which == 1 ? &At : (which == 2 ? &Axx : nullptr));
  if (chosen != nullptr) {
    chosen->transfer = static_cast<b2dTransferT>(transfer);
    chosen->setDerived2Base4SmallError = setDerived2Base4SmallError;
  }
  Att.base = attBase;
  At.base = atBase;
  Axx.base = axxBase;
  pdeNonElliptic = nonElliptic;
  // The check runs after the members are stored, so a call with nonElliptic false has already
  // changed them when it stops.
  if (!pdeNonElliptic)
    QB_FATAL("the function for now assumes we are solving pdeNonElliptic, but this should be a "
             "problem, just check the function!\n");
  // Keeps the tests for problem 11 in the electromagnetic methods from matching a number left by
  // an earlier set-up.
  probN = 0;
}

int PhyRefSln::setSLHarmonic(int dimIn, const std::vector<double>& f, bool cdWave, int csOption,
                             const std::vector<double>& L, double E, double nu, double rho,
                             int planeMode, double damping, double G, bool useDampedWave) {
  // Base and derived coefficients get equal values and the transfers are fixed, so this set-up has
  // no base-to-derived difference; coefGap is 0 to match.
  At.base = At.derived = 0.0;
  Att.transfer = At.transfer = Axx.transfer = b2d_fix;
  pdeBase = pdeDerived = pde_h;
  Att.base = Att.derived = rho;
  Axx.base = Axx.derived = AxxRef = E;
  dim = dimIn;
  pdeNonElliptic = false;
  exactSlnMode = 0;
  // Must come before the lines below, which read the wave speed, problem number and lengths that
  // harmonic holds after this call.
  harmonic.set(dimIn, f, cdWave, csOption, L, E, nu, rho, planeMode, damping, G, useDampedWave);
  waveSpeed = harmonic.cd;
  if (harmonic.probN == 8) {
    fTime = kTwoPi / harmonic.alpha;
  } else if (harmonic.probN == 18) {
    // Only the lengths of the dimensions in use count. In 2D with lengths 2 and 1 and cd = 4 the
    // final time is 1/4, the time a wave needs to cross the shortest side.
    double shortest = harmonic.L0;
    if (harmonic.dim > 1) shortest = std::min(shortest, harmonic.L1);
    if (harmonic.dim > 2) shortest = std::min(shortest, harmonic.L2);
    fTime = shortest / harmonic.cd;
  } else if (harmonic.probN == 11) {
    // A fixed time, independent of lengths and wave speed. For a problem number other than 8, 18
    // and 11, fTime keeps its earlier value.
    fTime = 0.8;
  }
  coefGap = 0.0;
  errorScale = -1.0;
  return harmonic.probN;
}

void PhyRefSln::setDefaultsForOption(int dimIn) {
  // Three entries are passed for f and L so that they cover up to three dimensions. The scalars
  // are E = 1, nu = 0.3, rho = 1, damping = -1 and G = 0.
  setSLHarmonic(dimIn, {1.0, 1.0, 1.0}, true, 0, {1.0, 1.0, 1.0}, 1.0, 0.3, 1.0, 0, -1.0, 0.0,
                false);
}

void PhyRefSln::setEMPlaneWave(int dispersionCase, int EHoption, double ap, double dp, double w0,
                               double epsilon, double mu, double sigma, bool kGiven, double k,
                               bool jump) {
  // Writes through emExact, which must already exist. The mode and problem number of this object
  // are not changed here.
  EMPlaneWaveSln& wave = *emExact;
  wave.disp.dispT = dispersionCase;
  wave.disp.ap = ap;
  wave.disp.dp = dp;
  wave.mu = mu;
  wave.sigma = sigma;
  wave.disp.muSigma = mu * sigma;
  if (kGiven)
    wave.disp.kp = std::complex<double>(k, 0.0);
  else
    wave.disp.wp = std::complex<double>(k, 0.0);
  // Runs once the dispersion inputs are in place, k having gone into either kp or wp; finishSetup
  // comes last because it follows the remaining wave members.
  wave.disp.solve();
  // The permittivity is stored relative to ap, which must not be zero: epsilon = 6 with ap = 2
  // gives 3.
  wave.epsilons = epsilon / ap;
  wave.EHoption = EHoption;
  wave.w0 = w0;
  wave.emem = jump ? 1 : 0;
  wave.finishSetup();
}

// ---- queries ----

bool PhyRefSln::providesIC() const {
  if (pdeNonElliptic) return true;
  if (exactSlnMode == 0) {
    // Solid branches read harmonic.probN, whereas electromagnetic ones read this object's own
    // probN; the two are separate numbers.
    const int p = harmonic.probN;
    if (p == 8) return true;
    // For these two problems computeIC fills zeros instead of evaluating the harmonic solution.
    if (p == 11 || p == 18) return false;
    invalidProblem();
  }
  if (exactSlnMode == 2) return true;
  notImplemented();
}

bool PhyRefSln::providesBC() const {
  if (pdeNonElliptic) return false;
  // Unlike providesIC, this does not stop on an unknown solid problem number but returns true for
  // it.
  if (exactSlnMode == 0) return harmonic.probN != 11 && harmonic.probN != 18;
  if (exactSlnMode == 2) return probN != 11;
  notImplemented();
}

// Can be true only in mode 2 with a problem other than 11; the accepted solid problems and the
// non-elliptic case have no source.
bool PhyRefSln::providesSource() const {
  if (pdeNonElliptic) return false;
  if (exactSlnMode == 0) {
    if (isSolidReferenceProblem(harmonic.probN)) return false;
    invalidProblem();
  }
  if (exactSlnMode == 2) return probN != 11;
  notImplemented();
}

void PhyRefSln::getEMBCFlags(bool& isLocal, int& bcComp, bool& provides) const {
  isLocal = isLocalCoordinate();
  // Stops for the modes providesBC does not handle, so callers need a solid, electromagnetic or
  // non-elliptic set-up.
  provides = providesBC();
  bcComp = 0;
}

bool PhyRefSln::computeEMSource() const { return false; }

const std::vector<int>* PhyRefSln::getExactEMSolution(int& count) const {
  // The zero count goes with the null result, so a loop over count does not touch the pointer.
  count = 0;
  return nullptr;
}

double PhyRefSln::getFinalTime() {
  if (exactSlnMode == 0 || exactSlnMode == 1) return fTime;
  if (exactSlnMode == 2) {
    // In mode 2 the configured time is only stored in fTime, which is why the method is not const;
    // the caller still gets -1, meaning no final time. Without a configuration fTime stays as it
    // was.
    if (phyConf != nullptr) fTime = phyConf->finalTime;
    return -1.0;
  }
  QB_FATAL("Update final time function. If no final time is needed for phy config maker return "
           "-1. Most probably something like EM is sufficient.\n");
}

void PhyRefSln::computeWaveSpeed() {
  // Tested before the stored speed, so an elliptic derived problem gets the largest double even if
  // a positive speed was set earlier.
  if (pdeDerived == pde_e) {
    waveSpeed = std::numeric_limits<double>::max();
    return;
  }
  // A positive speed is kept, such as the one from setSLHarmonic. After a change of material,
  // waveSpeed must be reset to zero or below for a new value to be computed.
  if (waveSpeed > 0.0) return;
  if (pdeNonElliptic) {
    waveSpeed = pde_nonE.waveSpeed();
  } else if (exactSlnMode == 0) {
    waveSpeed = harmonic.cd;
  } else if (exactSlnMode == 2) {
    // The faster medium decides for the bar: cL = 1 and cR = 2 give 2.
    waveSpeed = probN == 11 ? std::max(harmonic.bar.cL, harmonic.bar.cR) : emExact->waveSpeed();
  } else {
    QB_FATAL("invalid option\n");
  }
}

void PhyRefSln::getSolidMaterialConstants(double& E, double& nu, double& rho,
                                          double& damping) const {
  if (pdeNonElliptic) {
    pde_nonE.getElasticityConstants(E, nu, rho, damping);
    return;
  }
  if (exactSlnMode != 0) notImplemented();
  E = harmonic.E;
  nu = harmonic.nu;
  rho = harmonic.rho;
  damping = harmonic.damping;
  // In anti-plane shear E already holds the shear modulus; nu -1 tells the modulus functions so.
  const PhySubConfig* first = firstSubConfig();
  // The extent is tested before entry 1 is read, so shorter option arrays are allowed. Only the
  // output nu changes; harmonic.nu keeps its value.
  if (first != nullptr && first->phyFT == pt_SL && first->physics_options.extent(0) > 1 &&
      first->physics_options(1) == 1)
    nu = -1.0;
}

bool PhyRefSln::isSameProblem(const PhyRefSln& other) const {
  // Flags and numbers must match exactly, while the derived coefficients below may differ within
  // compTol(). Base coefficients and the data inside harmonic take no part in the comparison.
  if (pdeBase != other.pdeBase || pdeDerived != other.pdeDerived || dim != other.dim ||
      probN != other.probN || pdeNonElliptic != other.pdeNonElliptic ||
      exactSlnMode != other.exactSlnMode)
    return false;
  const double tol = compTol();
  return areClose(Att.derived, other.Att.derived, tol) && areClose(At.derived, other.At.derived, tol) &&
         areClose(Axx.derived, other.Axx.derived, tol);
}

// ---- values ----

void PhyRefSln::computeIC(int descriptorFlag, const std::vector<double>& x, double t,
                          std::vector<double>& value, std::vector<double>& rate,
                          std::vector<std::vector<double>>& gradient) {
  if (pdeNonElliptic) {
    std::vector<double> extra;
    // Goes through computeDerivedSolution, so its requirements on the dimension and on the output
    // vectors hold here too.
    computeSolidSolution(descriptorFlag, x, t, value, rate, gradient, extra, true, true, true,
                         false);
    return;
  }
  if (exactSlnMode != 0) notImplemented();
  const int p = harmonic.probN;
  if (p == 18 || p == 11) {
    // Sizes the zero state from harmonic.dim: for 2 the value and rate have two entries and the
    // gradient is 2 by 2.
    const int n = std::max(harmonic.dim, 0);
    gradient.resize(static_cast<std::size_t>(n));
    for (std::vector<double>& row : gradient) zeros(row, n);
    zeros(value, n);
    zeros(rate, n);
    return;
  }
  std::vector<double> extra;
  harmonic.computeSolution(x, t, value, rate, gradient, extra, true, true, true, false);
}

void PhyRefSln::computeBC(int boundaryFlag, const std::vector<double>& x, double t,
                          std::vector<double>& velocityValues, std::vector<double>& stressValues,
                          std::vector<int>& velocityIndexList,
                          std::vector<int>& stressIndexList) const {
  if (pdeNonElliptic) {
    // Zero velocity is prescribed in each direction, so dim = 2 gives the index list 0, 1. The
    // stress outputs are left as the caller passed them.
    zeros(velocityValues, dim);
    velocityIndexList.clear();
    for (int i = 0; i < dim; ++i) velocityIndexList.push_back(i);
    return;
  }
  if (exactSlnMode != 0) notImplemented();
  harmonic.computeBC(boundaryFlag, x, t, velocityValues, stressValues, velocityIndexList,
                     stressIndexList);
  // Reduces the index lists to component 0 and leaves the values alone. A velocity list starting
  // with 1 becomes a velocity condition; an empty list, or one starting with 0, becomes a stress
  // condition.
  if (harmonic.useDampedWave) {
    // The scalar setting has one component: either the velocity or the traction is prescribed.
    if (!velocityIndexList.empty() && velocityIndexList.front() != 0) {
      velocityIndexList.assign(1, 0);
      stressIndexList.clear();
    } else {
      velocityIndexList.clear();
      stressIndexList.assign(1, 0);
    }
  }
}

// The source is zero in each supported case and the result is false; only the vector's length
// depends on the case: dim, harmonic.dim or 3.
bool PhyRefSln::computeSource(int, const std::vector<double>&, double,
                              std::vector<double>& source) const {
  source.resize(static_cast<std::size_t>(std::max(dim, 0)));
  if (pdeNonElliptic) {
    zeros(source, dim);
  } else if (exactSlnMode == 0) {
    if (!isSolidReferenceProblem(harmonic.probN)) invalidProblem();
    zeros(source, harmonic.dim);
  } else if (exactSlnMode == 2) {
    zeros(source, 3);
  } else {
    notImplemented();
  }
  return false;
}

bool PhyRefSln::computeSolidSolution(int descriptorFlag, const std::vector<double>& x, double t,
                                     std::vector<double>& value, std::vector<double>& rate,
                                     std::vector<std::vector<double>>& gradient,
                                     std::vector<double>& extra, bool wantValue, bool wantRate,
                                     bool wantGradient, bool sizeExtra) {
  if (pdeNonElliptic) {
    // The non-elliptic branch ignores the want flags: value, rate and gradient are all produced.
    if (sizeExtra) zeros(extra, dim);
    computeDerivedSolution(descriptorFlag, x, t, value, rate, gradient, -1);
    return false;
  }
  if (exactSlnMode != 0) notImplemented();
  harmonic.computeSolution(x, t, value, rate, gradient, extra, wantValue, wantRate, wantGradient,
                           sizeExtra);
  return false;
}

void PhyRefSln::computeDerivedSolution(int, const std::vector<double>& x, double t,
                                       std::vector<double>& value, std::vector<double>& rate,
                                       std::vector<std::vector<double>>& gradient, int member) {
  // The mode is asked before the non-elliptic flag here, so pde_nonE is reached only when
  // exactSlnMode is not 0.
  if (exactSlnMode == 0) {
    std::vector<double> extra;
    harmonic.computeSolution(x, t, value, rate, gradient, extra, true, true, true, false);
    return;
  }
  if (!pdeNonElliptic) QB_FATAL("(b_pdeNonElliptic == false) function only valid for true\n");
  if (dim != 1) QB_FATAL("solid solution only valid for d = 1\n");
  double u = 0.0, uDot = 0.0, uDDot = 0.0;
  std::vector<double> grad;
  pde_nonE.evaluate(x, t, u, uDot, uDDot, grad, member);
  // Results are appended, not assigned: a value vector that enters with one entry leaves with two.
  // Callers should pass empty vectors.
  value.push_back(u);
  rate.push_back(uDot);
  gradient.push_back(std::move(grad));
}

// ---- thermal values ----

void PhyRefSln::thermalSolutionValue(const std::vector<double>& x, double t, double& T,
                                     std::vector<double>& q) {
  if (pdeNonElliptic) {
    T = pde_nonE.evaluateFlux(x, t, q, -1);
    return;
  }
  if (exactSlnMode == 0) QB_FATAL("solution only for solid, not thermal\n");
  notImplemented();
}

void PhyRefSln::thermalICValue(const std::vector<double>& x, double t, double& T,
                               std::vector<double>& q) {
  if (pdeNonElliptic) {
    T = pde_nonE.evaluateFlux(x, t, q, -1);
    return;
  }
  if (exactSlnMode == 0) QB_FATAL("solution only for solid not thermal\n");
  notImplemented();
}

int PhyRefSln::computeThermalValues(const std::vector<double>& x, double t, double& T,
                                    std::vector<double>& q, std::vector<double>& refT,
                                    std::vector<std::vector<double>>& refQ, bool withReferences,
                                    int first, int last) {
  // Stops unless the problem is non-elliptic, so the pde_nonE calls below are not reached in the
  // other modes.
  thermalSolutionValue(x, t, T, q);
  // Without references refT and refQ are left untouched, so the returned 0 tells the caller not to
  // read them.
  if (!withReferences) return 0;
  // An empty or reversed member range asks for no reference.
  const int n = std::max(last - first + 1, 0);
  refT.resize(static_cast<std::size_t>(n));
  refQ.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Slot i holds member first + i: a range from 2 to 5 gives four slots, with member 3 in slot
    // 1.
    refT[k] = pde_nonE.evaluateFlux(x, t, refQ[k], first + i);
  }
  return n;
}

void PhyRefSln::thermalBCValues(int, const std::vector<double>&, double, double& value1,
                                bool& flag1, bool& flag2, double& value2) const {
  if (pdeNonElliptic) {
    // The same homogeneous condition applies on each boundary and at each time: the first value is
    // set with its flag on, the second is zero with its flag off.
    value1 = 0.0;
    flag1 = true;
    flag2 = false;
    value2 = 0.0;
    return;
  }
  if (exactSlnMode == 0) QB_FATAL("exact solution is for solid not thermal\n");
  notImplemented();
}

void PhyRefSln::thermalEquationCoefficients(double& capacity, double& relaxation,
                                            double& conductivity) const {
  if (pdeNonElliptic) {
    pde_nonE.getThermalConstants(capacity, relaxation, conductivity);
    return;
  }
  if (exactSlnMode == 0) QB_FATAL("exact solution for solid not thermal\n");
  notImplemented();
}

// ---- electromagnetic values ----

void PhyRefSln::computeEMSolution(const std::vector<double>& x, double t, bool withDB,
                                  std::vector<double>& E, std::vector<double>& H,
                                  std::vector<double>& D, std::vector<double>& B) const {
  // Only probN decides here; neither the mode nor the non-elliptic flag is looked at. Any number
  // but 11 needs emExact to exist.
  if (probN != 11) {
    emExact->evaluate(x, t, withDB, E, H, D, B);
    return;
  }
  const twoMediumBar& bar = harmonic.bar;
  double e = 0.0, h = 0.0, strain = 0.0, momentum = 0.0, u = 0.0;
  bar.fieldValues(x[0], t, e, h, strain, momentum, u, false);
  const int n = emBarComponents(bar);
  zeros(E, n);
  zeros(H, n);
  // The bar has a single E component, 2, and a single H component, 1. emBarComponents guarantees
  // at least three entries, so both indices are valid even for a one-dimensional bar.
  E[2] = e;
  H[1] = h;
  if (!withDB) return;
  // A point exactly on the interface takes the material of the right side.
  const bool left = x[0] < bar.xInterface;
  // Undoes the mapping of setEMMaterials: a stored EL of 0.25 gives eps = 4, so e = 3 yields D[2]
  // = 12.
  const double eps = left ? 1.0 / bar.EL : 1.0 / bar.ER;
  const double mu = left ? bar.rhoL : bar.rhoR;
  zeros(D, n);
  zeros(B, n);
  D[2] = eps * e;
  B[1] = mu * h;
}

void PhyRefSln::computeEMBCValues(int, const std::vector<double>& x, double t,
                                  std::vector<double>& E, std::vector<double>& H,
                                  std::vector<int>& eFlags, std::vector<int>& hFlags, int& count,
                                  bool wantRates, std::vector<double>& Et, std::vector<double>& Ht,
                                  bool& ratesSet) const {
  std::vector<double> D, B;
  computeEMSolution(x, t, false, E, H, D, B);
  if (wantRates) {
    // Cleared first, so it becomes true only if the evaluator below sets it. Without wantRates
    // neither this flag nor Et and Ht are touched.
    ratesSet = false;
    if (probN == 11) {
      const twoMediumBar& bar = harmonic.bar;
      double e = 0.0, h = 0.0, v2 = 0.0, v3 = 0.0, velocity = 0.0;
      bar.boundaryValues(x[0], t, e, h, v2, v3, velocity, false, ratesSet);
      const int n = emBarComponents(bar);
      zeros(Et, n);
      zeros(Ht, n);
      Et[2] = e;
      Ht[1] = h;
    } else {
      std::vector<double> Dt, Bt;
      emExact->evaluateRate(x, t, false, Et, Ht, Dt, Bt, ratesSet);
    }
  }
  // H is prescribed only when a configuration exists, its extrusionType is not 3 and its
  // patchComputationType is 1; otherwise E is.
  const bool prescribeE =
      phyConf == nullptr || phyConf->extrusionType == 3 || phyConf->patchComputationType != 1;
  // Exactly one of the two fields is flagged, in all three components, whatever the boundary or
  // position.
  eFlags.assign(3, prescribeE ? 1 : 0);
  hFlags.assign(3, prescribeE ? 0 : 1);
  count = 0;
}

}  // namespace qb
