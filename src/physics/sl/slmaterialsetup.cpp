/*
 * Completes a solid material in place: missing flags get defaults, the plane mode is reconciled
 * with the space dimension, the elastic tensors are built and the wave speeds are stored. An
 * isotropic material takes its speeds from closed formulas and returns early. An anisotropic one
 * first gets its principal axes and transfer matrix, then its tensors, and from these
 * representative constants and the fastest wave. That wave comes from a search over directions, in
 * which a Jacobi eigenvalue solver is applied to the acoustic tensor. Later steps read what
 * earlier ones wrote into the two maps, so their order matters.
 */
#include "physics/sl/slmaterialsetup.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phymatpropertiesscalar.h"
#include "config/voigtmaps.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"

namespace qb {

namespace {

const double kPi = 3.14159265358979323846;

// ---- Flags and scalar properties: absent means no entry or an empty tensor ----

bool flagValue(const SLFlagMap& flags, int key, int& value) {
  const auto it = flags.find(key);
  if (it == flags.end() || it->second.isEmpty()) return false;
  value = it->second[0];
  return true;
}

void writeFlag(SLFlagMap& flags, int key, int value) {
  vTensor<int>& t = flags[key];
  t.setOrderType(0, tenFULL);
  t() = value;
}

// The flag's value; an absent flag is written back with the default.
int flagOrDefault(SLFlagMap& flags, int key, int defaultValue) {
  int value = 0;
  if (flagValue(flags, key, value)) return value;
  // Writing the default back lets later readers of the map see the same choice as this run.
  writeFlag(flags, key, defaultValue);
  return defaultValue;
}

bool present(const SLPropertyMap& properties, int key) {
  const auto it = properties.find(key);
  return it != properties.end() && !it->second.isEmpty();
}

// The caller must have checked present() first: neither a missing key nor an empty tensor is
// handled here.
double scalarValue(const SLPropertyMap& properties, int key) { return properties.at(key)[0]; }

void writeScalar(SLPropertyMap& properties, int key, double value) {
  vTensor<double>& t = properties[key];
  t.setOrderType(0, tenFULL);
  t() = value;
}

void writeVector(SLPropertyMap& properties, int key, double a, double b) {
  vTensor<double>& t = properties[key];
  t.setOrderDimType(1, 2, tenFULL);
  t(0) = a;
  t(1) = b;
}

void clearProperty(SLPropertyMap& properties, int key) {
  const auto it = properties.find(key);
  // The entry stays in the map but empty, which present() reads as absent.
  if (it != properties.end()) it->second.clear();
}

const vTensor<double>& requiredProperty(const SLPropertyMap& properties, SLMaterialPropertyKey key) {
  if (!present(properties, key)) {
    std::ostringstream name;
    name << key;
    QB_FATAL("setupSolidMaterial: the material has no " + name.str() + "\n");
  }
  return properties.at(key);
}

// The strain-to-stress parameters, with at least `count` entries.
const vTensor<double>& parametersOf(const SLPropertyMap& properties, int count) {
  const vTensor<double>& p = requiredProperty(properties, SL_E2SPara);
  if (p.numComponents() < count)
    QB_FATAL("setupSolidMaterial: the material needs " + std::to_string(count) +
             " strain-to-stress parameters\n");
  return p;
}

double phaseFieldValue(const PhyMatPtDataScalar& data, int key) {
  const auto it = data.ScalarProperties.find(key);
  if (it == data.ScalarProperties.end()) QB_FATAL("Cannot find ETilde\n");
  return it->second;
}

// ---- Largest eigenvalue of a symmetric matrix of size n <= 3 (cyclic Jacobi) ----

double largestEigenpair(const double A[3][3], int n, double vector[3]) {
  // Works on a copy: each rotation makes one off-diagonal pair zero, and V gathers the rotations
  // so that its columns end up as eigenvectors. Only the first n entries of vector are written.
  double a[3][3], V[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      a[i][j] = A[i][j];
      V[i][j] = i == j ? 1.0 : 0.0;
    }
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off = 0.0, scale = 0.0;
    for (int p = 0; p < n; ++p) {
      scale += std::abs(a[p][p]);
      for (int q = p + 1; q < n; ++q) off += std::abs(a[p][q]);
    }
    if (off <= 1e-300 || off <= 1e-17 * scale) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[p][q];
        if (apq == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
        // This is the smaller of the two tangents that zero a[p][q], so the angle stays within 45
        // degrees. With a diagonal of 2 and 2 and apq = 1, theta = 0 and t = 1, and the rotation
        // turns the diagonal into 1 and 3.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        // The columns were rotated above; rotating the rows as well completes the similarity
        // transform, which keeps the matrix symmetric and its eigenvalues unchanged.
        for (int k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = V[k][p], vkq = V[k][q];
          V[k][p] = c * vkp - s * vkq;
          V[k][q] = s * vkp + c * vkq;
        }
      }
  }
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (a[i][i] > a[best][best]) best = i;
  for (int k = 0; k < n; ++k) vector[k] = V[k][best];
  return a[best][best];
}

// The acoustic tensor Gamma(n)_ik = C_ijkl n_j n_l of a Voigt stiffness of dimension d (2 or 3).
struct AcousticTensor {
  int d = 0;
  double C[3][3][3][3] = {};

  AcousticTensor(const vTensor<double>& voigt, int dimension) : d(dimension) {
    const blitz::Array<int, 2>& m2v = d == 2 ? g_voigtM2V2D : g_voigtM2V;
    // An index map of the wrong size means the Voigt set-up has not run; reading it below would go
    // out of range.
    if (m2v.rows() != d) QB_FATAL("the Voigt index maps are not built\n");
    // The stiffness needs no factors of 2 when expanded: each tensor entry is a plain copy of its
    // Voigt entry.
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j)
        for (int k = 0; k < d; ++k)
          for (int l = 0; l < d; ++l) C[i][j][k][l] = voigt(m2v(i, j), m2v(k, l));
  }

  void of(const double n[3], double G[3][3]) const {
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) G[i][k] = 0.0;
    for (int i = 0; i < d; ++i)
      for (int k = 0; k < d; ++k) {
        // For n = (1, 0) the sum leaves G_ik = C_i0k0, so an isotropic stiffness gives diag(lambda
        // + 2 mu, mu).
        double s = 0.0;
        for (int j = 0; j < d; ++j)
          for (int l = 0; l < d; ++l) s += C[i][j][k][l] * n[j] * n[l];
        G[i][k] = s;
      }
  }

  // For a unit n the result is density times the squared speed of the fastest wave along n;
  // polarisation receives its displacement direction.
  double largestAt(const double n[3], double polarisation[3]) const {
    double G[3][3];
    of(n, G);
    return largestEigenpair(G, d, polarisation);
  }

  // max over unit m of m . Gamma(n) . m is symmetric in m and n (the minor symmetries of C), so
  // alternately taking the leading eigenvector of Gamma(n) and of Gamma(m) climbs to a maximum of
  // the largest eigenvalue over the directions.
  double climb(double n[3]) const {
    // The zeros matter in 2-D: the solver writes two entries, and the copy into n below reads
    // three.
    double m[3] = {0.0, 0.0, 0.0};
    double value = largestAt(n, m);
    for (int iteration = 0; iteration < 2000; ++iteration) {
      double next[3] = {0.0, 0.0, 0.0};
      const double updated = largestAt(m, next);
      for (int k = 0; k < 3; ++k) {
        n[k] = m[k];
        m[k] = next[k];
      }
      // The tolerance is close to double precision, so the iteration cap ends the loop if rounding
      // keeps the change above it.
      const bool settled = std::abs(updated - value) <= 1e-15 * std::abs(updated);
      value = std::max(value, updated);
      if (settled) break;
    }
    return value;
  }
};

}  // namespace

double largestPhaseSpeed(const vTensor<double>& C, double rho) {
  if (C.isEmpty() || C.getOrder() != 2) QB_FATAL("largestPhaseSpeed needs a Voigt stiffness\n");
  const int v = C.data->dimensionEntries()[0];
  if (v == 1) return std::sqrt(C(0, 0) / rho);
  if (v != 3 && v != 6) QB_FATAL("largestPhaseSpeed needs a 1 x 1, 3 x 3 or 6 x 6 stiffness\n");
  const int d = v == 3 ? 2 : 3;
  const AcousticTensor acoustic(C, d);
  // Sample the directions (half a circle, or a hemisphere by a Fibonacci lattice), then climb from
  // the best samples.
  const int samples = d == 2 ? 360 : 2000;
  struct Sample {
    double value;
    double n[3];
  };
  std::vector<Sample> found;
  found.reserve(static_cast<std::size_t>(samples));
  const double golden = kPi * (3.0 - std::sqrt(5.0));
  for (int s = 0; s < samples; ++s) {
    Sample sample{0.0, {0.0, 0.0, 0.0}};
    // Opposite directions give the same acoustic tensor, which is quadratic in n, so half of them
    // suffice. In 2-D the step is 0.5 degrees, and s = 90 gives 45 degrees.
    if (d == 2) {
      const double phi = kPi * s / samples;
      sample.n[0] = std::cos(phi);
      sample.n[1] = std::sin(phi);
    } else {
      // Equal steps in z cut the hemisphere into bands of equal area; the half step keeps z
      // between 0.00025 and 0.99975, and r makes n a unit vector.
      const double z = (s + 0.5) / samples;
      const double r = std::sqrt(1.0 - z * z);
      sample.n[0] = r * std::cos(golden * s);
      sample.n[1] = r * std::sin(golden * s);
      sample.n[2] = z;
    }
    double polarisation[3];
    sample.value = acoustic.largestAt(sample.n, polarisation);
    found.push_back(sample);
  }
  // Several starts are used since a climb can end on a local maximum that is not the largest.
  const std::size_t starts = std::min<std::size_t>(4, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(starts), found.end(),
                    [](const Sample& a, const Sample& b) { return a.value > b.value; });
  double best = found.front().value;
  for (std::size_t i = 0; i < starts; ++i) best = std::max(best, acoustic.climb(found[i].n));
  return std::sqrt(best / rho);
}

void setupSolidMaterial(SLFlagMap& flags, SLPropertyMap& properties, bool wantStiffness,
                        bool wantCompliance, int dim, int reduce, int mode,
                        const PhyMatPtDataScalar* pfData, double alphaD) {
  if (mode != -1) QB_FATAL("setupSolidMaterial: only the mode -1 is known\n");

  // The phase-field damage equation as an anti-plane material.
  if (pfData != nullptr) {
    flagOrDefault(flags, SLPlaneM, slpm_antiPlane);
    flagOrDefault(flags, SLLocAxes, 0);
    flagOrDefault(flags, SLPrincAxT, 0);
    flagOrDefault(flags, SLHomoT, pfData->isHomog ? 0 : 1);
    flagOrDefault(flags, SLE2SParaT, 0);
    // A negative nu marks SL_E as the shear modulus, so in the isotropic anti-plane case the first
    // two speeds below become the square root of SL_E over SL_rho0.
    writeScalar(properties, SL_nu, -1.0);
    writeScalar(properties, SL_E, phaseFieldValue(*pfData, pf_ETilde));
    writeScalar(properties, SL_rho0, phaseFieldValue(*pfData, pf_rhoTilde));
    writeScalar(properties, SL_dampingCoef, phaseFieldValue(*pfData, pf_dTilde));
    writeVector(properties, SL_ReactionParas, 0.5 * alphaD, 1.0 - alphaD);
  }

  // Plane mode against the space dimension.
  int pm = flagOrDefault(flags, SLPlaneM,
                         pfData != nullptr ? slpm_antiPlane
                         : dim == 2        ? slpm_planeStrain
                         : dim == 1        ? slpm_1D
                                           : slpm_3D);
  if (pm == slpm_all) QB_FATAL("invalid planeMode\n");
  // Anti-plane shear keeps whatever dim was passed. For the other modes dim 2 demands a matching
  // plane mode, dim 1 and 3 replace the mode, and a dim outside 1 to 3 is derived from the mode,
  // so -1 with plane stress becomes 2.
  if (pm != slpm_antiPlane) {
    if (dim == 2) {
      if (pm != slpm_planeStrain && pm != slpm_planeStress)
        QB_FATAL("should use plane stress of strain for space dimension == 2\n");
    } else if (dim == 3) {
      pm = slpm_3D;
    } else if (dim == 1) {
      pm = slpm_1D;
    } else if (pm == slpm_1D) {
      dim = 1;
    } else if (pm == slpm_planeStrain || pm == slpm_planeStress) {
      dim = 2;
    } else if (pm == slpm_3D) {
      dim = 3;
    } else {
      QB_FATAL("invalid plane mode\n");
    }
  }
  writeFlag(flags, SLPlaneM, pm);

  // The other flags, in this order.
  const int sym = flagOrDefault(flags, SLLocAxes, 0);
  int pat = flagOrDefault(flags, SLPrincAxT, 0);
  // Every axis of an isotropic material is a principal axis, so a request for separate axes is
  // dropped.
  if (sym == 0) {
    pat = 0;
    writeFlag(flags, SLPrincAxT, 0);
  }
  const bool cartesian = pat == 0;
  flagOrDefault(flags, SLHomoT, 0);
  const int e2s = flagOrDefault(flags, SLE2SParaT, 0);

  if (!present(properties, SL_rho0)) QB_FATAL("rho is not specified\n");
  const double rho = scalarValue(properties, SL_rho0);
  if (!present(properties, SL_dampingCoef)) writeScalar(properties, SL_dampingCoef, 0.0);

  if (sym == 0) {
    double E = 0, nu = 0;
    // Separate E and nu win over the parameter vector, which is rewritten from them so that the
    // tensor build uses the same numbers.
    if (e2s == 0 && present(properties, SL_E) && present(properties, SL_nu)) {
      E = scalarValue(properties, SL_E);
      nu = scalarValue(properties, SL_nu);
      writeFlag(flags, SLE2SParaT, 0);
      writeVector(properties, SL_E2SPara, E, nu);
    } else if (e2s == 0) {
      const vTensor<double>& p = parametersOf(properties, 2);
      E = p[0];
      nu = p[1];
    } else if (e2s == 1) {
      const vTensor<double>& p = parametersOf(properties, 2);
      const double lambda = p[0], mu = p[1];
      // The parameters are the Lame constants: lambda = mu = 1 gives nu = 0.25 and E = 2.5.
      nu = 0.5 * lambda / (lambda + mu);
      E = mu * (2.0 * mu + 3.0 * lambda) / (lambda + mu);
    } else {
      QB_FATAL("matE2SParaType, invalid option for computing stress from strain\n");
    }
    // These speeds overwrite stored ones, whereas an anisotropic material keeps a given SL_CdMax.
    writeScalar(properties, SL_CdMax, computeDilatationalWaveSpeed(rho, nu, E, pm, dim));
    writeScalar(properties, SL_Cs, computeShearWaveSpeed(rho, nu, E, pm, dim));
    writeScalar(properties, SL_Cr, computeRayleighWaveSpeed(rho, nu, E, pm, dim));
    if (!present(properties, SL_shearFactorXZ)) writeScalar(properties, SL_shearFactorXZ, 1.0);
    if (!present(properties, SL_shearFactorYZ)) writeScalar(properties, SL_shearFactorYZ, 1.0);
    clearProperty(properties, SLPrincAxes0);
    clearProperty(properties, SLPrincAxes1);
    clearProperty(properties, SLPrinc2CartTMat);
    buildMaterialTensors(requiredProperty(properties, SL_E2SPara), flagOrDefault(flags, SLE2SParaT, 0), properties,
                         cartesian, 0, wantStiffness, wantCompliance, pm, reduce);
    return;
  }
  if (sym != 1 && sym != 2 && sym != 3) QB_FATAL("invalid axes mode\n");

  // No single value describes an anisotropic material, so old isotropic ones must not survive; nu
  // returns below as a projected value in the plane modes.
  clearProperty(properties, SL_nu);
  clearProperty(properties, SL_Cs);
  clearProperty(properties, SL_Cr);
  if (!present(properties, SL_shearFactorXZ)) writeScalar(properties, SL_shearFactorXZ, 1.0);
  if (!present(properties, SL_shearFactorYZ)) writeScalar(properties, SL_shearFactorYZ, 1.0);
  if (pat == 0) {
    clearProperty(properties, SLPrincAxes0);
    clearProperty(properties, SLPrincAxes1);
    clearProperty(properties, SLPrinc2CartTMat);
  } else if (dim > 1 && !present(properties, SLPrinc2CartTMat)) {
    // Reached when no transfer matrix was given; one that is already present is used as it is, and
    // 1-D builds none.
    if (dim == 3) {
      if (!present(properties, SLPrincAxes0) || !present(properties, SLPrincAxes1))
        QB_FATAL("material is anisotropic, principle axes are distinct from Cartesian frame, AND "
                 "not their transfer matrices NOR the principal axes directions are specified\n");
      transferMatrix3D(properties.at(SLPrincAxes0), properties.at(SLPrincAxes1),
                       properties[SLPrinc2CartTMat]);
    } else if (dim == 2) {
      if (sym == 3) QB_FATAL("For general anisotropic cannot specify axes\n");
      if (present(properties, SLPrincAxAngle)) {
        // A given angle, in degrees, wins over a given axis: 30 sets the axis to (0.866, 0.5).
        const double theta = scalarValue(properties, SLPrincAxAngle) / 180.0 * kPi;
        writeVector(properties, SLPrincAxes0, std::cos(theta), std::sin(theta));
      } else {
        if (!present(properties, SLPrincAxes0))
          QB_FATAL("In 2D for anisotropic material, angle and principle axis 0 are not specified "
                   "simultaneously\n");
        const vTensor<double>& a = properties.at(SLPrincAxes0);
        if (a.numComponents() < 2) QB_FATAL("setupSolidMaterial: SLPrincAxes0 needs 2 components\n");
        // atan2 depends on the ratio and signs alone, so the axis need not have unit length for
        // this step: (1, 1) gives 45 degrees.
        writeScalar(properties, SLPrincAxAngle, std::atan2(a[1], a[0]) / kPi * 180.0);
      }
      blitz::Array<double, 1> axis0;
      properties.at(SLPrincAxes0).getComponents(axis0);
      transferMatrix2D(axis0, properties[SLPrinc2CartTMat]);
    }
  }
  // This must run before the constants below, which read the principal stiffness from the map and
  // stop if it is absent.
  buildMaterialTensors(requiredProperty(properties, SL_E2SPara), e2s, properties, cartesian, sym,
                       wantStiffness, wantCompliance, pm, reduce);

  // Representative isotropic constants.
  double representativeE = 0.0;
  if (pm == slpm_3D) {
    const vTensor<double>& C = requiredProperty(properties, StfPrinc3D);
    // Takes the largest of the three normal stiffnesses, so 100, 140 and 120 give 140; the shear
    // entries are left out.
    representativeE = C(0, 0);
    for (int i = 1; i < 3; ++i)
      if (C(i, i) >= representativeE) representativeE = C(i, i);
  } else if (pm == slpm_planeStrain || pm == slpm_planeStress) {
    double nu = 0.0;
    vTensor<double> projected;
    isotropicProjection2D(
        requiredProperty(properties, pm == slpm_planeStrain ? StfPrinc2Dn : StfPrinc2Ds), pm,
        representativeE, nu, projected);
    writeScalar(properties, SL_nu, nu);
  } else if (pm == slpm_1D) {
    representativeE = requiredProperty(properties, StfPrinc1D)(0, 0);
  } else {
    QB_FATAL("unknown planeMode for 2D setting!\n");
  }
  writeScalar(properties, SL_E, representativeE);

  // The fastest wave of the material, unless one is given.
  if (!present(properties, SL_CdMax)) {
    // The tensor in Cartesian axes is picked; the last case is 1-D, since the anti-plane mode has
    // stopped above.
    const int stiffnessKey = pm == slpm_3D            ? StfCrt3D
                             : pm == slpm_planeStrain ? StfCrt2Dn
                             : pm == slpm_planeStress ? StfCrt2Ds
                                                      : StfCrt1D;
    if (present(properties, stiffnessKey)) {
      writeScalar(properties, SL_CdMax, largestPhaseSpeed(properties.at(stiffnessKey), rho));
    } else {
      // Without a stored stiffness the compliance is inverted for this step alone. The key offset
      // is 18 - 14 = 4, so StfCrt2Ds = 16 leads to CmpCrt2Ds = 20.
      vTensor<double> stiffness;
      invertVoigtMatrixChecked(requiredProperty(properties, static_cast<SLMaterialPropertyKey>(
                                                               stiffnessKey + (CmpCrt1D - StfCrt1D))),
                               stiffness, "setupSolidMaterial");
      writeScalar(properties, SL_CdMax, largestPhaseSpeed(stiffness, rho));
    }
  }
}

}  // namespace qb
