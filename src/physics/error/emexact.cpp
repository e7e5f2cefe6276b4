// The directions of the electromagnetic plane wave and the E/H value holder are defined here. The
// wave's dispersion, evaluation and time-harmonic form are solved by the electromagnetics library;
// until that library provides these operations a reference that needs them stops, naming them.
#include "physics/error/emexact.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"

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

void EMDispersion::solve() {
  QB_FATAL("the dispersion relation of the electromagnetic plane wave is not available\n");
}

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
    if (!hasK) QB_FATAL("Update the function so that direction of wave kNormal is given too\n");
    setLeading(givenE ? EShape : HShape, phiIn, nPhi);
  }
  // +1, or -1 when phiIn has component i and it is negative.
  const auto phiSign = [&](int i) {
    return nPhi > i && phiIn[static_cast<std::size_t>(i)] < 0.0 ? -1.0 : 1.0;
  };
  // Along x in one dimension: only the sense of kIn counts.
  const auto alongX = [&] { kNormal = {hasK && kIn[0] < 0.0 ? -1.0 : 1.0, 0.0, 0.0}; };
  const double a = std::sqrt(2.0) / 2.0;

  switch (EHoption) {
    case 10:
      alongX();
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
        givenE = false;
        HShape = {0.0, 1.0, 0.0};
      } else if (!givenE) {
        HShape[1] = phiSign(1);
      } else {
        EShape[2] = nPhi > 2 && phiIn[2] >= 0.0 ? 1.0 : -1.0;
      }
      break;
    case 20:
      dim = 2;
      if (hasK) {
        setLeading(kNormal, kIn, std::min(2, nk));
        if (!hasPhi) QB_FATAL("Direction of E or H must have been provided through vector phi\n");
      } else {
        kNormal = {a, a, 0.0};
        const double n = std::sqrt(6.0);
        EShape = {1.0 / n, -1.0 / n, 2.0 / n};
      }
      break;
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
          setLeading(EShape, phiIn, std::min(2, nPhi));
        } else {
          HShape[2] = phiSign(2);
        }
      }
      break;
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
        EShape = {r14, 2.0 * r14, -3.0 * r14};
      }
      break;
    default:
      console() << "EHoption\t" << EHoption << "\n";
      QB_FATAL("Invalid EHoption\n");
  }

  if (givenE)
    HShape = cross(kNormal, EShape);
  else
    EShape = cross(HShape, kNormal);

  // Given directions need not be unit or orthogonal: check what the wave will use.
  constexpr double tol = 1e-6;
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
  const Vec3 kNormal2 = cross(EShape, HShape);
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::fabs(kNormal[i] - kNormal2[i]) > tol) {
      console() << "kNormal[i]\t" << kNormal[i] << "\t" << "kNormal2[i]\t" << kNormal2[i] << "\n";
      QB_FATAL("E x H != k");
    }
  }

  kUnit.assign(kNormal.begin(), kNormal.end());
  for (double& c : kUnit) c /= kl2norm;
  setVector3(HTensor, HShape);
  setVector3(ETensor, EShape);
}

void EMPlaneWaveSln::finishSetup() {
  QB_FATAL("the set-up of the electromagnetic plane wave is not available\n");
}

double EMPlaneWaveSln::waveSpeed() const {
  QB_FATAL("the wave speed of the electromagnetic plane wave is not available\n");
}

double EMPlaneWaveSln::evaluate(const std::vector<double>&, double, bool, std::vector<double>&,
                                std::vector<double>&, std::vector<double>&,
                                std::vector<double>&) const {
  QB_FATAL("the fields of the electromagnetic plane wave are not available\n");
}

void EMPlaneWaveSln::evaluateRate(const std::vector<double>&, double, bool, std::vector<double>&,
                                  std::vector<double>&, std::vector<double>&, std::vector<double>&,
                                  bool&) const {
  QB_FATAL("the field rates of the electromagnetic plane wave are not available\n");
}

std::ostream& operator<<(std::ostream& out, const EMDispersion& disp) {
  out << "dispT\t" << disp.dispT << "\t" << "ap\t" << disp.ap << "\tdp\t" << disp.dp << "\n";
  out << "kp\t " << disp.kp << "\n" << "wp\t " << disp.wp << "\n" << "cp\t " << disp.cp << "\n";
  return out;
}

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
  if (hasCurls()) return;
  static const char* const names[2] = {"E", "H"};
  for (int f = 0; f < 2; ++f) {
    const vTensor<double>& g = gradients[static_cast<std::size_t>(f)];
    if (g.isEmpty() || g.getOrder() != 2)
      QB_FATAL(std::string("the gradient of ") + names[f] +
               " is not an order-2 tensor: its curl cannot be formed\n");
  }
  makeCurls();
  for (std::size_t f = 0; f < 2; ++f) curls[f].setCurl(gradients[f]);
}

void EMPlaneWaveSlnTH::setTimeHarmonic(int&, int, double, double, double, double, double, double,
                                       bool, const std::vector<double>&,
                                       const std::vector<double>&) {
  QB_FATAL("the time-harmonic set-up of the electromagnetic plane wave is not available\n");
}

void EMPlaneWaveSlnTH::setComplex(int&, int, double, std::complex<double>, std::complex<double>,
                                  double, bool, const std::vector<double>&,
                                  const std::vector<double>&) {
  QB_FATAL("the complex set-up of the electromagnetic plane wave is not available\n");
}

void EMPlaneWaveSlnTH::evaluate(const std::vector<double>&, EMEHValues&, EMEHValues&,
                                bool) const {
  QB_FATAL("the time-harmonic fields of the electromagnetic plane wave are not available\n");
}

}  // namespace qb
