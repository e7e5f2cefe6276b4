// Wave speeds, polarizations and impedances of interface sides against the closed forms of
// isotropic waves and the spectral identities of the acoustic tensor.
#include "physics/frac/slinterfacesides.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kTol = 1e-12;

SLInterfaceSideData isotropicSide(double rho, double E, double nu, int planeMode, int n) {
  SLInterfaceSideData side;
  side.rho = rho;
  side.E = E;
  side.nu = nu;
  side.planeMode = planeMode;
  side.n = n;
  return side;
}

std::unique_ptr<vTensor<double>> squareMatrix(int n, const std::vector<double>& rowMajor) {
  auto m = std::make_unique<vTensor<double>>();
  m->setOrderDimType(2, n, tenFULL);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) (*m)(i, j) = rowMajor[static_cast<std::size_t>(i * n + j)];
  return m;
}

// The identities every decomposition must satisfy: R orthonormal, the acoustic tensor equal to
// R^T diag(c^2) R, and the impedance and admittance matrices inverse to each other.
void expectSpectralIdentities(const SLInterfaceSideData& s) {
  const int n = s.n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double rrT = 0.0, a = 0.0, za = 0.0;
      for (int k = 0; k < n; ++k) {
        rrT += s.polarizations(i, k) * s.polarizations(j, k);
        const double c = s.waveSpeeds[static_cast<std::size_t>(k)];
        a += s.polarizations(k, i) * s.polarizations(k, j) * c * c;
        za += s.impedanceMatrix(i, k) * s.admittanceMatrix(k, j);
      }
      EXPECT_NEAR(rrT, i == j ? 1.0 : 0.0, 1e-10) << i << j;
      EXPECT_NEAR(a, s.acousticTensor(i, j), 1e-10 * (1.0 + std::fabs(a))) << i << j;
      EXPECT_NEAR(za, i == j ? 1.0 : 0.0, 1e-10) << i << j;
    }
  for (int k = 0; k + 1 < n; ++k)
    EXPECT_GE(s.waveSpeeds[static_cast<std::size_t>(k)] + 1e-12,
              s.waveSpeeds[static_cast<std::size_t>(k + 1)]);
  for (int k = 0; k < n; ++k) {
    const double Z = s.rho * s.waveSpeeds[static_cast<std::size_t>(k)];
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(s.scaledByImpedance(k, j), s.polarizations(k, j) * Z, kTol * Z);
      EXPECT_NEAR(s.scaledByAdmittance(k, j), s.polarizations(k, j) / Z, kTol / Z);
    }
  }
}

}  // namespace

TEST(InterfaceSideWaves, IsotropicSpeedsAndImpedancesByPlaneMode) {
  const double G = 3.0 / (2.0 * 1.25);
  const double M = (1.0 - 0.25) * 3.0 / ((1.0 + 0.25) * (1.0 - 0.5));
  struct Case {
    int planeMode;
    std::vector<double> speeds; // for rho 2, E 3, nu 0.25
  };
  const std::vector<Case> cases = {
      {slpm_1D, {std::sqrt(3.0 / 2.0)}},
      {slpm_planeStrain, {std::sqrt(M / 2.0), std::sqrt(G / 2.0)}},
      {slpm_planeStress, {std::sqrt(3.0 / ((1.0 - 0.0625) * 2.0)), std::sqrt(G / 2.0)}},
      {slpm_3D, {std::sqrt(M / 2.0), std::sqrt(G / 2.0), std::sqrt(G / 2.0)}},
      {slpm_antiPlane, {std::sqrt(G / 2.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("plane mode " + std::to_string(c.planeMode));
    SLInterfaceSideData side = isotropicSide(2.0, 3.0, 0.25, c.planeMode, -1);
    computeIsotropicWaveData(side);
    ASSERT_EQ(side.waveSpeeds.size(), c.speeds.size());
    ASSERT_EQ(side.impedances.size(), c.speeds.size());
    for (std::size_t k = 0; k < c.speeds.size(); ++k) {
      EXPECT_NEAR(side.waveSpeeds[k], c.speeds[k], kTol);
      EXPECT_NEAR(side.impedances[k], 2.0 * c.speeds[k], kTol);
    }
    EXPECT_NEAR(side.cd, c.speeds[0], kTol);
    EXPECT_NEAR(side.cs, c.speeds.back(), kTol);
  }

  // Unit plane strain: cd = sqrt(0.7 / (1.3 0.4)), cs = sqrt(1 / 2.6), impedances the speeds.
  SLInterfaceSideData unit = isotropicSide(1.0, 1.0, 0.3, slpm_planeStrain, 2);
  computeIsotropicWaveData(unit);
  EXPECT_NEAR(unit.cd, std::sqrt(0.7 / (1.3 * 0.4)), kTol);
  EXPECT_NEAR(unit.cs, std::sqrt(1.0 / 2.6), kTol);
  EXPECT_NEAR(unit.impedances[0], unit.cd, kTol);
  EXPECT_NEAR(unit.impedances[1], unit.cs, kTol);

  // Speeds already computed are kept.
  SLInterfaceSideData given = isotropicSide(1.0, 1.0, 0.3, slpm_planeStrain, 2);
  given.cd = 5.0;
  given.cs = 2.0;
  computeIsotropicWaveData(given);
  EXPECT_EQ(given.waveSpeeds, (std::vector<double>{5.0, 2.0}));
  EXPECT_EQ(given.impedances, (std::vector<double>{5.0, 2.0}));
}

TEST(InterfaceSideWaves, AnisotropicPathReproducesIsotropicWaves) {
  for (int planeMode : {slpm_planeStrain, slpm_planeStress, slpm_3D}) {
    SCOPED_TRACE("plane mode " + std::to_string(planeMode));
    const int n = planeMode == slpm_3D ? 3 : 2;
    SLInterfaceSideData iso = isotropicSide(2.0, 3.0, 0.25, planeMode, n);
    computeIsotropicWaveData(iso);
    // Not anisotropic and without stiffness: the isotropic stiffness stands in.
    SLInterfaceSideData side = isotropicSide(2.0, 3.0, 0.25, planeMode, n);
    computeAnisotropicWaveData(side);
    ASSERT_TRUE(side.stiffness != nullptr);
    ASSERT_EQ(side.waveSpeeds.size(), static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
      EXPECT_NEAR(side.waveSpeeds[static_cast<std::size_t>(k)],
                  iso.waveSpeeds[static_cast<std::size_t>(k)], 1e-10);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double Z = i == j ? iso.impedances[static_cast<std::size_t>(i)] : 0.0;
        EXPECT_NEAR(side.impedanceMatrix(i, j), Z, 1e-10);
        EXPECT_NEAR(side.admittanceMatrix(i, j), i == j ? 1.0 / Z : 0.0, 1e-10);
      }
    expectSpectralIdentities(side);
  }

  // An isotropic material stiffness rotated to any normal: the acoustic tensor stays
  // diag(lambda + 2 mu, mu) / rho.
  vTensor<double> C;
  isotropicVoigtMatrix(0.25, 3.0, slpm_planeStrain, true, C);
  for (double angle : {0.0, 0.3, 1.2, 2.5}) {
    SLInterfaceSideData side = isotropicSide(2.0, 3.0, 0.25, slpm_planeStrain, 2);
    side.anisotropic = 1;
    side.materialObject = std::make_unique<vTensor<double>>(C);
    vTensor<double> normal;
    normal.setOrderDimType(1, 2, tenFULL);
    normal(0) = std::cos(angle);
    normal(1) = std::sin(angle);
    side.normal = &normal;
    computeAnisotropicWaveData(side);
    EXPECT_NEAR(side.acousticTensor(0, 0), C(0, 0) / 2.0, 1e-12) << angle;
    EXPECT_NEAR(side.acousticTensor(0, 1), 0.0, 1e-12) << angle;
    EXPECT_NEAR(side.acousticTensor(1, 1), C(2, 2) / 2.0, 1e-12) << angle;
  }
}

TEST(InterfaceSideWaves, TwoDimensionalStiffnessInTheNormalFrame) {
  // Diagonal in the normal frame: R = I and the speeds in the order of the entries, even when
  // the second is the larger.
  SLInterfaceSideData side = isotropicSide(4.0, 1.0, 0.3, slpm_planeStrain, 2);
  side.anisotropic = 1;
  side.stiffness = squareMatrix(3, {4.0, 1.0, 0.0, 1.0, 7.0, 0.0, 0.0, 0.0, 9.0});
  computeAnisotropicWaveData(side);
  EXPECT_EQ(side.polarizations(0, 0), 1.0);
  EXPECT_EQ(side.polarizations(0, 1), 0.0);
  EXPECT_EQ(side.polarizations(1, 0), 0.0);
  EXPECT_EQ(side.polarizations(1, 1), 1.0);
  EXPECT_NEAR(side.waveSpeeds[0], 1.0, kTol);
  EXPECT_NEAR(side.waveSpeeds[1], 1.5, kTol);
  EXPECT_NEAR(side.impedanceMatrix(1, 1), 6.0, kTol);
  EXPECT_NEAR(side.admittanceMatrix(0, 0), 0.25, kTol);

  // Coupled normal and shear entries: a rotated frame, checked by the spectral identities and
  // the closed-form eigenvalues of a 2 x 2 matrix.
  SLInterfaceSideData coupled = isotropicSide(2.0, 1.0, 0.3, slpm_planeStrain, 2);
  coupled.anisotropic = 1;
  coupled.stiffness = squareMatrix(3, {6.0, 1.0, 1.5, 1.0, 5.0, 0.2, 1.5, 0.2, 3.0});
  computeAnisotropicWaveData(coupled);
  const double tr = 9.0, det = 18.0 - 2.25;
  const double l1 = 0.5 * (tr + std::sqrt(tr * tr - 4.0 * det));
  const double l2 = 0.5 * (tr - std::sqrt(tr * tr - 4.0 * det));
  EXPECT_NEAR(coupled.waveSpeeds[0], std::sqrt(l1 / 2.0), 1e-12);
  EXPECT_NEAR(coupled.waveSpeeds[1], std::sqrt(l2 / 2.0), 1e-12);
  expectSpectralIdentities(coupled);

  // A material stiffness seen from a normal rotated by 90 degrees: C22 takes the place of C11.
  SLInterfaceSideData turned = isotropicSide(1.0, 1.0, 0.3, slpm_planeStrain, 2);
  turned.anisotropic = 1;
  turned.materialObject = squareMatrix(3, {9.0, 2.0, 0.0, 2.0, 4.0, 0.0, 0.0, 0.0, 1.0});
  vTensor<double> normal;
  normal.setOrderDimType(1, 2, tenFULL);
  normal(0) = 1.0;
  normal(1) = 0.0;
  turned.normal = &normal;
  computeAnisotropicWaveData(turned);
  EXPECT_NEAR(turned.acousticTensor(0, 0), 9.0, kTol);
  normal(0) = 0.0;
  normal(1) = 1.0;
  computeAnisotropicWaveData(turned);
  EXPECT_NEAR(turned.acousticTensor(0, 0), 4.0, kTol);
  EXPECT_NEAR(turned.acousticTensor(0, 1), 0.0, kTol);
  EXPECT_NEAR(turned.acousticTensor(1, 1), 1.0, kTol);
  EXPECT_NEAR(turned.waveSpeeds[0], 2.0, kTol);
  EXPECT_NEAR(turned.waveSpeeds[1], 1.0, kTol);
}

TEST(InterfaceSideWaves, ThreeDimensionalSpectrum) {
  // An isotropic material stiffness rotated into the frame of an oblique normal.
  vTensor<double> C;
  isotropicVoigtMatrix(0.25, 3.0, slpm_3D, true, C);
  SLInterfaceSideData iso = isotropicSide(2.0, 3.0, 0.25, slpm_3D, 3);
  computeIsotropicWaveData(iso);
  SLInterfaceSideData side = isotropicSide(2.0, 3.0, 0.25, slpm_3D, 3);
  side.anisotropic = 1;
  side.materialObject = std::make_unique<vTensor<double>>(C);
  vTensor<double> normal;
  normal.setOrderDimType(1, 3, tenFULL);
  normal(0) = 2.0 / 3.0;
  normal(1) = -1.0 / 3.0;
  normal(2) = 2.0 / 3.0;
  side.normal = &normal;
  computeAnisotropicWaveData(side);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(side.waveSpeeds[static_cast<std::size_t>(k)],
                iso.waveSpeeds[static_cast<std::size_t>(k)], 1e-10);
  // The fastest wave is polarized along the normal.
  EXPECT_NEAR(std::fabs(side.polarizations(0, 0)), 1.0, 1e-10);
  expectSpectralIdentities(side);

  // A general stiffness in the normal frame: the spectrum of its acoustic block.
  SLInterfaceSideData general = isotropicSide(1.0, 1.0, 0.3, slpm_3D, 3);
  general.anisotropic = 1;
  std::vector<double> entries(36, 0.0);
  auto at = [&](int i, int j, double v) {
    entries[static_cast<std::size_t>(6 * i + j)] = v;
    entries[static_cast<std::size_t>(6 * j + i)] = v;
  };
  at(0, 0, 10.0);
  at(5, 5, 4.0);
  at(4, 4, 3.0);
  at(0, 5, 1.0);
  at(0, 4, -0.5);
  at(5, 4, 0.25);
  at(1, 1, 8.0);
  at(2, 2, 8.0);
  at(3, 3, 2.0);
  general.stiffness = squareMatrix(6, entries);
  computeAnisotropicWaveData(general);
  EXPECT_EQ(general.acousticTensor(0, 1), 1.0);
  EXPECT_EQ(general.acousticTensor(0, 2), -0.5);
  EXPECT_EQ(general.acousticTensor(1, 2), 0.25);
  EXPECT_EQ(general.acousticTensor(2, 2), 3.0);
  // The trace and the determinant are kept by the spectrum.
  double sumSquares = 0.0, product = 1.0;
  for (double c : general.waveSpeeds) {
    sumSquares += c * c;
    product *= c * c;
  }
  EXPECT_NEAR(sumSquares, 17.0, 1e-10);
  const double det = 10.0 * (12.0 - 0.0625) - 1.0 * (3.0 + 0.125) - 0.5 * (0.25 + 2.0);
  EXPECT_NEAR(product, det, 1e-9);
  expectSpectralIdentities(general);
}

TEST(InterfaceSideWavesDeathTest, MissingStiffnessAndUnstableMaterialStop) {
  SLInterfaceSideData side2 = isotropicSide(1.0, 1.0, 0.3, slpm_planeStrain, 2);
  side2.anisotropic = 1;
  QB_EXPECT_FATAL(computeAnisotropicWaveData(side2), "None of the stiffnesses are provided");
  SLInterfaceSideData side3 = isotropicSide(1.0, 1.0, 0.3, slpm_3D, 3);
  side3.anisotropic = 1;
  QB_EXPECT_FATAL(computeAnisotropicWaveData(side3), "None of the stiffnesses are provided");

  // A shear stiffness that is negative: the acoustic tensor has a negative eigenvalue, which
  // would give a NaN speed. The matrix is printed before the stop.
  SLInterfaceSideData unstable = isotropicSide(1.0, 1.0, 0.3, slpm_3D, 3);
  unstable.anisotropic = 1;
  std::vector<double> entries(36, 0.0);
  for (int i = 0; i < 6; ++i) entries[static_cast<std::size_t>(7 * i)] = i == 5 ? -2.0 : 5.0;
  unstable.stiffness = squareMatrix(6, entries);
  std::remove("sides_stdout.txt");
  QB_EXPECT_FATAL(
      {
        if (!std::freopen("sides_stdout.txt", "w", stdout)) std::exit(99);
        computeAnisotropicWaveData(unstable);
      },
      "Cannot compute eigenvalues, almost certainly this is because the system is not stable "
      "(eigenvalues -> infinity). \n\nIf doing stability analysis or actual solution of Ax = b "
      "need to increase the \"wave speed\" and redo the analysis.\n");
  const std::string printed = qbtest::readFileOrEmpty("sides_stdout.txt");
  EXPECT_EQ(printed.rfind("A_overBcp\n", 0), 0u) << printed;
  EXPECT_NE(printed.find("-2"), std::string::npos) << printed;
}
