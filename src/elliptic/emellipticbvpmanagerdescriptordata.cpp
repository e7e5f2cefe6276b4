/*
 * Gives exact electromagnetic fields at a point and the currents that make them satisfy the
 * time-harmonic equations. The set-up stores material and load values and takes the unit
 * directions of E and H from the plane wave object. Evaluation then either defers to that plane
 * wave or scales the constant directions by polynomials in x and y, and the source computation
 * combines those fields with their curls according to the complex mode. The set-up must come
 * first, because the later steps read the directions, mode and padded parameters it leaves behind.
 */
#include "elliptic/emellipticbvpmanagerdescriptordata.h"

#include <cstddef>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

// Shapes t as a vector of 3 unless it is one, and zeroes it (no allocation once shaped).
void zero3(vTensor<double>& t) {
  if (t.isEmpty() || t.getOrder() != 1 || t.numComponents() != 3) {
    t.clear();
    t.setOrderDimType(1, 3, tenFULL);
  }
  t = 0.0;
}

// The factors of the manufactured fields at x and their spatial gradients (x, then y).
struct Factor {
  double value = 0.0;
  double grad[2] = {0.0, 0.0};
};

// unit * f into v and, when curl is given, (grad f, 0) x unit into curl.
void fillField(const Factor& f, const vTensor<double>& unit, vTensor<double>& v,
               vTensor<double>* curl) {
  for (int c = 0; c < 3; ++c) v[c] = unit[c] * f.value;
  if (curl == nullptr) return;
  // The unit vector is constant, so curl(f u) is grad f x u, and f has no z dependence. With grad
  // f = (2, 3) and u = (0, 0, 1) the curl is (3, -2, 0).
  const double g0 = f.grad[0], g1 = f.grad[1];
  (*curl)[0] = g1 * unit[2];
  (*curl)[1] = -g0 * unit[2];
  (*curl)[2] = g0 * unit[1] - g1 * unit[0];
}

}  // namespace

void EMHarmonicSln::initialize(int load, const std::vector<double>& params,
                               const std::vector<int>& flags, complexModeT& complexSTInOut,
                               int EHoptionsBriefIn, double wIn, double eps, double muIn,
                               double sigmaIn, double sigmaHIn, double planarWaveFactorIn,
                               bool impedanceIn, bool giveE, const std::vector<double>& n,
                               const std::vector<double>& phi) {
  loadNumber = load;
  loadParameters.assign(10, 0.0);
  // Entries beyond ten are dropped. With an empty list the four amplitudes are 1 at every
  // frequency, because the slopes in entries 5 to 8 are then zero.
  for (std::size_t i = 0; i < 10; ++i)
    loadParameters[i] = i < params.size() ? params[i] : (i < 5 ? 1.0 : 0.0);
  loadFlags = flags;
  w = wIn;
  epsilon = eps;
  mu = muIn;
  sigma = sigmaIn;
  sigmaH = sigmaHIn;
  complexST = complexSTInOut;
  EHoptionsBrief = EHoptionsBriefIn;
  // Integer division keeps the dimension and drops the polarisation digit: 21 gives 2.
  spaceDim = EHoptionsBrief / 10;
  planarWaveFactor = planarWaveFactorIn;
  impedance = impedanceIn;
  noSource = false;

  planeWave.EHoption = EHoptionsBrief;
  // usesPlaneWave reads loadNumber and impedance, so both must be stored before this test. Only
  // this branch can change the caller's complex mode.
  if (usesPlaneWave()) {
    int mode = static_cast<int>(complexST);
    planeWave.setTimeHarmonic(mode, EHoptionsBrief, w, epsilon, mu, sigma, sigmaH,
                              planarWaveFactor, giveE, n, phi);
    complexST = static_cast<complexModeT>(mode);
    complexSTInOut = complexST;
  } else {
    planeWave.setDirections(giveE, n, phi);
  }
  EUnit = planeWave.ETensor;
  HUnit = planeWave.HTensor;
  EUnitValues.assign(3, 0.0);
  HUnitValues.assign(3, 0.0);
  for (int c = 0; c < 3; ++c) {
    EUnitValues[static_cast<std::size_t>(c)] = EUnit[c];
    HUnitValues[static_cast<std::size_t>(c)] = HUnit[c];
  }
}

void EMHarmonicSln::evaluate(const std::vector<double>& x, EMEHValues& re, EMEHValues& im,
                             bool withCurls) const {
  if (usesPlaneWave()) {
    planeWave.evaluate(x, re, im, !withCurls);
    return;
  }
  // Zeroing the imaginary part here is what makes it zero in the real modes, where nothing fills
  // it later.
  for (int f = 0; f < 2; ++f) {
    zero3(re.values[static_cast<std::size_t>(f)]);
    zero3(im.values[static_cast<std::size_t>(f)]);
    if (withCurls) {
      zero3(re.curls[static_cast<std::size_t>(f)]);
      zero3(im.curls[static_cast<std::size_t>(f)]);
    }
  }
  if (loadNumber != 20000 && loadNumber != 20001) {
    console() << "loadNumber\t" << loadNumber << "\n";
    QB_FATAL("option is not implemented");
  }
  const std::vector<double>& p = loadParameters;
  // Each amplitude is linear in the frequency: p[0] = 1, p[5] = 0.5 and w = 2 give A = 2.
  const double A = p[0] + w * p[5];
  const double B = p[1] + w * p[6];
  const double C = p[2] + w * p[7];
  const double D = p[3] + w * p[8];
  // Real E, real H, imaginary E, imaginary H.
  Factor F[4];
  if (spaceDim == 1) {
    QB_CHECK(!x.empty(), "a one-dimensional field needs the x coordinate");
    // grad[1] stays zero, so only x derivatives reach the curls. For A = 1 and X = 0.25 the real E
    // factor is 0.1875 with slope 0.5.
    const double X = x[0];
    F[0].value = A * X * (1.0 - X);
    F[0].grad[0] = A * (1.0 - 2.0 * X);
    F[1].value = B * X * (2.0 - X);
    F[1].grad[0] = 2.0 * B * (1.0 - X);
    F[2].value = C * X * X;
    F[2].grad[0] = 2.0 * C * X;
    F[3].value = D * (1.0 - X) * (1.0 - X);
    F[3].grad[0] = -2.0 * D * (1.0 - X);
  } else if (spaceDim == 2) {
    QB_CHECK(x.size() >= 2, "a two-dimensional field needs x and y");
    // Values and gradients must be changed together, since the currents are built from both. For A
    // = 1 at (0.5, 0.25) the real E factor is 0.375 with gradient (0.75, -0.5).
    const double X = x[0], Y = x[1];
    F[0].value = A * X * (1.0 - Y);
    F[0].grad[0] = A * (1.0 - Y);
    F[0].grad[1] = -A * X;
    F[1].value = B * (1.0 - X) * Y;
    F[1].grad[0] = -B * Y;
    F[1].grad[1] = B * (1.0 - X);
    F[2].value = C * X * Y;
    F[2].grad[0] = C * Y;
    F[2].grad[1] = C * X;
    F[3].value = D * (1.0 - X) * (1.0 - Y);
    F[3].grad[0] = D * (Y - 1.0);
    F[3].grad[1] = D * (X - 1.0);
  } else {
    console() << "spaceDim\t" << spaceDim << "\n";
    QB_FATAL("This spaceDim is not implemented");
  }
  fillField(F[0], EUnit, re.values[0], withCurls ? &re.curls[0] : nullptr);
  fillField(F[1], HUnit, re.values[1], withCurls ? &re.curls[1] : nullptr);
  if (complexST == cm_complex) {
    fillField(F[2], EUnit, im.values[0], withCurls ? &im.curls[0] : nullptr);
    fillField(F[3], HUnit, im.values[1], withCurls ? &im.curls[1] : nullptr);
  }
}

bool EMHarmonicSln::computeSources(const std::vector<double>& x, EMEHValues& re,
                                   EMEHValues& im) const {
  if (noSource) return false;
  evaluate(x, re, im, true);
  // The plane wave gives gradients; the manufactured fields their curls directly.
  if (usesPlaneWave()) {
    re.curlsFromGradients();
    im.curlsFromGradients();
  }
  for (int f = 0; f < 2; ++f) {
    zero3(re.sources[static_cast<std::size_t>(f)]);
    zero3(im.sources[static_cast<std::size_t>(f)]);
  }
  const double ew = epsilon * w;
  const double mw = mu * w;
  const vTensor<double>& E = re.values[0];
  const vTensor<double>& H = re.values[1];
  const vTensor<double>& cE = re.curls[0];
  const vTensor<double>& cH = re.curls[1];
  vTensor<double>& JE = re.sources[0];
  vTensor<double>& JH = re.sources[1];
  for (int c = 0; c < 3; ++c) {
    switch (complexST) {
      case cm_realAll:
        JE[c] = cH[c] - sigma * E[c];
        JH[c] = -cE[c] - sigmaH * H[c];
        break;
      // The two mixed real modes differ only in the sign of the frequency terms, and neither uses
      // the conductivities. With ew = 2, E = 3 and cH = 1, JE is 7 here and -5 in cm_real2E.
      case cm_real1H:
        JE[c] = ew * E[c] + cH[c];
        JH[c] = -cE[c] - mw * H[c];
        break;
      case cm_real2E:
        JE[c] = cH[c] - ew * E[c];
        JH[c] = mw * H[c] - cE[c];
        break;
      // Real and imaginary parts of JE = curl H - (i ew + sigma) E and JH = -curl E - (i mw +
      // sigmaH) H. The factor i couples the parts, so the real current takes +ew Ei and the
      // imaginary one -ew E.
      case cm_complex: {
        const vTensor<double>& Ei = im.values[0];
        const vTensor<double>& Hi = im.values[1];
        JE[c] = ew * Ei[c] - sigma * E[c] + cH[c];
        JH[c] = mw * Hi[c] - sigmaH * H[c] - cE[c];
        im.sources[0][c] = im.curls[1][c] - (ew * E[c] + sigma * Ei[c]);
        im.sources[1][c] = -(mw * H[c]) - sigmaH * Hi[c] - im.curls[0][c];
        break;
      }
    }
  }
  return true;
}

}  // namespace qb
