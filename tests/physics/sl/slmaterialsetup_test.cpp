/*
 * Drives setupSolidMaterial, which completes a material given as a map of flags and a map of
 * properties, and checks what it leaves in them. A test writes a few entries through the fixture
 * helpers, runs the set-up and reads back stiffness tensors, axes, representative constants and
 * wave speeds. The same maps carry input and output, so a test that starts another material clears
 * both or uses maps of its own. Expected values come from closed forms, from the stiffness
 * builders or from evaluating the acoustic tensor directly. Refused input is recognised by the
 * message of the stop.
 */
#include "physics/sl/slmaterialsetup.h"

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phymatpropertiesscalar.h"
#include "physics/sl/slconstitutivetestsupport.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::Dense;

namespace {

const double kPi = 3.14159265358979323846;

class SLMaterialSetupTest : public qbtest::SLConstitutiveTest {
protected:
  // Input and output of the set-up at once. GoogleTest builds a new fixture for each test, so both
  // maps start empty.
  SLFlagMap flags;
  SLPropertyMap props;
  // The fixed seed repeats the same generator sequence in every run, so a failing rotation can be
  // reproduced.
  std::mt19937 rng{99};

  void flag(int key, int value) {
    // A flag is stored as a tensor of order 0, and it gets its order before the value is written
    // through the empty index.
    flags[key].setOrderType(0, tenFULL);
    flags[key]() = value;
  }
  void scalar(int key, double value) { props[key] = qbtest::scalarOf(value); }
  // Reading with at() throws for a missing key, where operator[] would quietly add an empty entry
  // and change the map under test.
  int flagOf(int key) { return flags.at(key)(); }
  double scalarOf(int key) { return props.at(key)(); }
  // An entry that exists but is empty counts as absent. The count has to be tested first, because
  // at() throws on a missing key.
  bool has(int key) { return props.count(key) != 0 && !props.at(key).isEmpty(); }
  void setUp(int dim) { setupSolidMaterial(flags, props, true, true, dim, 1, -1, nullptr, 0.0); }
};

// The largest eigenvalue over directions of the 2-D acoustic tensor, by fine sampling of the angle
// and the closed-form eigenvalue of a symmetric 2 x 2 matrix.
double sampledLargestSpeed2D(const vTensor<double>& C, double rho) {
  // Voigt indices of (i, j) in 2-D: xx 0, yy 1, xy 2.
  auto v = [](int i, int j) { return i == j ? i : 2; };
  double best = 0.0;
  // Half a turn is enough, since the tensor is quadratic in n and n and -n give the same one. The
  // nearest sample is at most 7.9e-6 rad from the maximum, and the error there grows with the
  // square of that, about 6e-11, which suits the 1e-9 tolerance of the caller.
  const int samples = 200000;
  for (int s = 0; s < samples; ++s) {
    const double phi = kPi * s / samples, n[2] = {std::cos(phi), std::sin(phi)};
    double G[2][2] = {{0, 0}, {0, 0}};
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
          for (int l = 0; l < 2; ++l) G[i][k] += C(v(i, j), v(k, l)) * n[j] * n[l];
    // The larger eigenvalue is the mean of the diagonal plus the radius. For diag(10, 1.5) that is
    // 5.75 + 4.25 = 10. It equals rho c^2, hence the division by rho at the end.
    const double mean = 0.5 * (G[0][0] + G[1][1]);
    const double radius = std::hypot(0.5 * (G[0][0] - G[1][1]), G[0][1]);
    best = std::max(best, mean + radius);
  }
  return std::sqrt(best / rho);
}

TEST_F(SLMaterialSetupTest, PlaneModeAgainstTheSpaceDimension) {
  struct Case {
    int dim;
    // An empty optional leaves the flag out of the map altogether, which is how the defaults are
    // reached.
    std::optional<int> given;
    int expected;  // -1: stops with the message
    std::string message;
  };
  // Dimensions 1 and 3 override a given plane strain or plane stress but keep anti-plane shear.
  // Dimension 2 defaults to plane strain and refuses the 1-D and 3-D modes. Dimension 0 keeps a
  // valid given mode and falls back to 3-D without one. The last two rows stop with messages that
  // differ in spelling, planeMode and plane mode.
  const std::vector<Case> cases{
      {2, std::nullopt, slpm_planeStrain, ""},
      {1, std::nullopt, slpm_1D, ""},
      {3, std::nullopt, slpm_3D, ""},
      {0, std::nullopt, slpm_3D, ""},
      {3, slpm_planeStrain, slpm_3D, ""},
      {1, slpm_planeStress, slpm_1D, ""},
      {2, slpm_planeStress, slpm_planeStress, ""},
      {1, slpm_antiPlane, slpm_antiPlane, ""},
      {2, slpm_antiPlane, slpm_antiPlane, ""},
      {3, slpm_antiPlane, slpm_antiPlane, ""},
      {0, slpm_planeStress, slpm_planeStress, ""},
      {0, slpm_1D, slpm_1D, ""},
      {0, slpm_3D, slpm_3D, ""},
      {2, slpm_3D, -1, "should use plane stress of strain for space dimension == 2\n"},
      {2, slpm_1D, -1, "should use plane stress of strain for space dimension == 2\n"},
      {3, slpm_all, -1, "invalid planeMode\n"},
      {0, 7, -1, "invalid plane mode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dim) + " " + (c.given ? std::to_string(*c.given) : "absent"));
    // The set-up writes its results into these maps and keeps an SL_CdMax it finds, so leftovers
    // of one case would act as input to the next.
    flags.clear();
    props.clear();
    if (c.given) flag(SLPlaneM, *c.given);
    // The set-up also needs a density and moduli; without them a case meant to succeed would stop
    // for another reason.
    scalar(SL_rho0, 1.0);
    scalar(SL_E, 1.0);
    scalar(SL_nu, 0.25);
    if (c.expected < 0) {
      EXPECT_EQ(qbtest::stopMessageOf([&] { setUp(c.dim); }), c.message);
      continue;
    }
    setUp(c.dim);
    EXPECT_EQ(flagOf(SLPlaneM), c.expected);
  }
  // A dimension that is not 1, 2 or 3 continues with the dimension of the plane mode: plane stress
  // gives the plane-stress dilatational speed.
  flags.clear();
  props.clear();
  flag(SLPlaneM, slpm_planeStress);
  scalar(SL_rho0, 1.0);
  scalar(SL_E, 1.0);
  scalar(SL_nu, 0.25);
  setUp(0);
  // This is about 1.033. Plane strain would give sqrt(1.2), about 1.095, so the check tells the
  // two modes apart.
  EXPECT_NEAR(scalarOf(SL_CdMax), std::sqrt(1.0 / (1 - 0.0625)), 1e-14);
}

TEST_F(SLMaterialSetupTest, IsotropicFromEngineeringConstants) {
  scalar(SL_rho0, 1.0);
  scalar(SL_E, 1.0);
  scalar(SL_nu, 0.25);
  flag(SLPrincAxT, 3);  // an isotropic material has Cartesian axes
  // An axis along y has no meaning for an isotropic material either; the set-up has to remove it,
  // as checked further down.
  props[SLPrincAxes0] = qbtest::vectorOf({0, 1});
  setUp(2);
  // Flags absent before are written with their defaults.
  EXPECT_EQ(flagOf(SLPlaneM), slpm_planeStrain);
  EXPECT_EQ(flagOf(SLLocAxes), 0);
  EXPECT_EQ(flagOf(SLPrincAxT), 0);
  EXPECT_EQ(flagOf(SLHomoT), 0);
  EXPECT_EQ(flagOf(SLE2SParaT), 0);
  EXPECT_EQ(scalarOf(SL_dampingCoef), 0.0);
  EXPECT_EQ(scalarOf(SL_shearFactorXZ), 1.0);
  EXPECT_EQ(scalarOf(SL_shearFactorYZ), 1.0);
  // For parameter kind 0 the vector is filled from SL_E and SL_nu, in that order.
  ASSERT_EQ(props.at(SL_E2SPara).numComponents(), 2);
  EXPECT_EQ(props.at(SL_E2SPara)(0), 1.0);
  EXPECT_EQ(props.at(SL_E2SPara)(1), 0.25);
  // c_d = sqrt(1.2), c_s = sqrt(0.4), c_R the Rayleigh root near 0.9194 c_s.
  EXPECT_NEAR(scalarOf(SL_CdMax), std::sqrt(1.2), 1e-14);
  EXPECT_NEAR(scalarOf(SL_Cs), std::sqrt(0.4), 1e-14);
  EXPECT_NEAR(scalarOf(SL_Cr) / std::sqrt(0.4), 0.9194, 1e-4);
  EXPECT_FALSE(has(SLPrincAxes0));
  vTensor<double> expected;
  isotropicStiffness(expected, slpm_planeStrain, 1.0, 0.25);
  EXPECT_EQ(qbtest::denseOf(props.at(StfCrt2Dn)), qbtest::denseOf(expected));
  // Stiffness times compliance must be the identity of size 3, the number of 2-D Voigt components
  // xx, yy and xy. The product is rounded, hence a tolerance instead of the exact comparison
  // above.
  EXPECT_LT(qbtest::relativeDifference(
                qbtest::multiply(qbtest::denseOf(props.at(StfCrt2Dn)), qbtest::denseOf(props.at(CmpCrt2Dn))),
                qbtest::identity(3)),
            1e-14);
  // The 2-D set-up leaves the 3-D tensor absent.
  EXPECT_FALSE(has(StfCrt3D));
}

TEST_F(SLMaterialSetupTest, IsotropicFromLameConstants) {
  scalar(SL_rho0, 1.0);
  // For an isotropic material, parameter kind 1 reads the vector as lambda and mu instead of E and
  // nu.
  flag(SLE2SParaT, 1);
  props[SL_E2SPara] = qbtest::vectorOf({0.4, 0.4});
  setUp(3);
  // lambda = mu = 0.4 is E = 1, nu = 0.25.
  EXPECT_NEAR(scalarOf(SL_CdMax), std::sqrt(1.2), 1e-14);
  EXPECT_NEAR(scalarOf(SL_Cs), std::sqrt(0.4), 1e-14);
  // The engineering constants are not derived back from the Lame pair, so readers of a completed
  // material cannot count on finding them.
  EXPECT_FALSE(has(SL_E));
  EXPECT_FALSE(has(SL_nu));
  vTensor<double> expected;
  isotropicStiffnessLame3D(0.4, 0.4, expected);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(props.at(StfCrt3D)), qbtest::denseOf(expected)),
            1e-14);
  // A bar: the bar speed.
  flags.clear();
  props.clear();
  scalar(SL_rho0, 4.0);
  scalar(SL_E, 16.0);
  scalar(SL_nu, 0.3);
  setUp(1);
  // sqrt(16 / 4) = 2; the Poisson's ratio of 0.3 plays no part in a bar.
  EXPECT_DOUBLE_EQ(scalarOf(SL_CdMax), 2.0);
  EXPECT_EQ(qbtest::denseOf(props.at(StfCrt1D)), (Dense{{16.0}}));
}

TEST_F(SLMaterialSetupTest, PhaseFieldMaterial) {
  // The maps are empty here, so the modulus, density and damping checked below come from this data
  // alone.
  PhyMatPtDataScalar data;
  data.ScalarProperties[pf_ETilde] = 2.0;
  data.ScalarProperties[pf_rhoTilde] = 8.0;
  data.ScalarProperties[pf_dTilde] = 0.1;
  // Comes back as SLHomoT = 1, whereas a material set up without this data gets 0.
  data.isHomog = false;
  setupSolidMaterial(flags, props, true, true, 2, 1, -1, &data, 1.0);
  EXPECT_EQ(flagOf(SLPlaneM), slpm_antiPlane);
  EXPECT_EQ(flagOf(SLHomoT), 1);
  // The negative ratio marks SL_E as the shear modulus. Both wave speeds are therefore sqrt(2 / 8)
  // = 0.5, and the Rayleigh speed is zero as for anti-plane shear in general.
  EXPECT_EQ(scalarOf(SL_nu), -1.0);
  EXPECT_EQ(scalarOf(SL_E), 2.0);
  EXPECT_EQ(scalarOf(SL_rho0), 8.0);
  EXPECT_EQ(scalarOf(SL_dampingCoef), 0.1);
  EXPECT_DOUBLE_EQ(scalarOf(SL_CdMax), 0.5);
  EXPECT_DOUBLE_EQ(scalarOf(SL_Cs), 0.5);
  EXPECT_EQ(scalarOf(SL_Cr), 0.0);
  ASSERT_EQ(props.at(SL_ReactionParas).numComponents(), 2);
  EXPECT_EQ(props.at(SL_ReactionParas)(0), 0.5);
  EXPECT_EQ(props.at(SL_ReactionParas)(1), 0.0);

  // Running it again keeps the completed material.
  setupSolidMaterial(flags, props, true, true, 2, 1, -1, &data, 1.0);
  EXPECT_DOUBLE_EQ(scalarOf(SL_CdMax), 0.5);

  PhyMatPtDataScalar missing;
  missing.ScalarProperties[pf_ETilde] = 2.0;
  missing.ScalarProperties[pf_dTilde] = 0.1;
  // Fresh maps keep the density completed above out of this run.
  SLFlagMap f;
  SLPropertyMap p;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              setupSolidMaterial(f, p, true, true, 2, 1, -1, &missing, 0.0);
            }),
            "Cannot find ETilde\n");
}

TEST_F(SLMaterialSetupTest, TwoDimensionalOrthotropicFromAngleAndFromAxis) {
  // C12 = 0, C11 >= C22 and C66 < C22 / 2: the fastest wave runs along the first axis.
  const double C11 = 10, C22 = 6, C66 = 1.5, rho = 2;
  scalar(SL_rho0, rho);
  flag(SLLocAxes, 1);
  flag(SLPrincAxT, 1);
  flag(SLE2SParaT, 1);
  // The four entries are the principal stiffnesses C11, C22, C12 and C66, in that order.
  props[SL_E2SPara] = qbtest::vectorOf({C11, C22, 0, C66});
  scalar(SLPrincAxAngle, 30);
  // Both values are leftovers of an isotropic description. The set-up must replace SL_nu with the
  // projected ratio and drop SL_Cs, since the checks below find no shear speed for this material.
  scalar(SL_nu, 0.3);
  scalar(SL_Cs, 1.0);
  setUp(2);
  const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  EXPECT_NEAR(props.at(SLPrincAxes0)(0), c, 1e-15);
  EXPECT_NEAR(props.at(SLPrincAxes0)(1), s, 1e-15);
  // The rows are the principal axes in Cartesian components; the second is the first turned by a
  // further 90 degrees.
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(props.at(SLPrinc2CartTMat)), {{c, s}, {-s, c}}),
            1e-15);
  // Turning the axes moves the fastest direction but not its speed, which stays sqrt(10 / 2),
  // about 2.236.
  EXPECT_NEAR(scalarOf(SL_CdMax), std::sqrt(C11 / rho), 1e-10 * std::sqrt(C11 / rho));
  EXPECT_FALSE(has(SL_Cs));
  // Representative constants: the isotropic projection of the principal plane-strain stiffness.
  double E = 0, nu = 0;
  vTensor<double> projected;
  isotropicProjection2D(props.at(StfPrinc2Dn), slpm_planeStrain, E, nu, projected);
  EXPECT_DOUBLE_EQ(scalarOf(SL_E), E);
  EXPECT_DOUBLE_EQ(scalarOf(SL_nu), nu);
  // The Cartesian stiffness is not the principal one.
  EXPECT_GT(std::abs(props.at(StfCrt2Dn)(0, 2)), 0.1);

  // From the axis: the angle follows.
  flags.clear();
  props.clear();
  scalar(SL_rho0, rho);
  flag(SLLocAxes, 1);
  flag(SLPrincAxT, 1);
  flag(SLE2SParaT, 1);
  props[SL_E2SPara] = qbtest::vectorOf({C11, C22, 0, C66});
  props[SLPrincAxes0] = qbtest::vectorOf({0, 1});
  setUp(2);
  EXPECT_DOUBLE_EQ(scalarOf(SLPrincAxAngle), 90.0);
  // With the first principal axis along y, the principal C11 turns up as the yy entry.
  EXPECT_NEAR(props.at(StfCrt2Dn)(1, 1), C11, 1e-14);
  EXPECT_NEAR(scalarOf(SL_CdMax), std::sqrt(C11 / rho), 1e-10 * std::sqrt(C11 / rho));
  // A given SL_CdMax is kept.
  scalar(SL_CdMax, 123.0);
  setUp(2);
  EXPECT_EQ(scalarOf(SL_CdMax), 123.0);
}

TEST_F(SLMaterialSetupTest, GeneralTwoDimensionalMaterial) {
  // The upper triangle of the symmetric Voigt matrix, row by row: 11, 12, 13, 22, 23, 33.
  const vTensor<double> parameters = qbtest::vectorOf({9, 2, 0.5, 7, 0.3, 2});
  scalar(SL_rho0, 1.5);
  flag(SLLocAxes, 3);
  flag(SLE2SParaT, 1);
  props[SL_E2SPara] = parameters;
  setUp(2);
  EXPECT_EQ(qbtest::denseOf(props.at(StfCrt2Dn)), (Dense{{9, 2, 0.5}, {2, 7, 0.3}, {0.5, 0.3, 2}}));
  // The full matrix couples normal and shear strain, so the reference speed comes from sampling
  // directions.
  EXPECT_NEAR(scalarOf(SL_CdMax), sampledLargestSpeed2D(props.at(StfCrt2Dn), 1.5), 1e-9);

  // With distinct principal axes: no transfer matrix stops in the set-up, a given one in the builder.
  auto general = [&](bool withTransfer) {
    SLFlagMap f;
    SLPropertyMap p;
    f[SLLocAxes].setOrderType(0, tenFULL);
    f[SLLocAxes]() = 3;
    f[SLPrincAxT].setOrderType(0, tenFULL);
    f[SLPrincAxT]() = 1;
    f[SLE2SParaT].setOrderType(0, tenFULL);
    f[SLE2SParaT]() = 1;
    p[SL_rho0] = qbtest::scalarOf(1.0);
    p[SL_E2SPara] = parameters;
    // An identity transfer would change nothing, yet it still leads to a stop: its presence
    // decides, not its values.
    if (withTransfer) p[SLPrinc2CartTMat] = qbtest::matrixOf({{1, 0}, {0, 1}});
    setupSolidMaterial(f, p, true, true, 2, 1, -1, nullptr, 0.0);
  };
  EXPECT_EQ(qbtest::stopMessageOf([&] { general(false); }),
            "For general anisotropic cannot specify axes\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { general(true); }),
            "For general stiffness / compliance mode, there should not be any principle axes used. "
            "Cartesian should be directly used.\n");
}

TEST_F(SLMaterialSetupTest, ComputedSpeedOfARotatedIsotropicMaterialIsTheDilatationalSpeed) {
  const double E = 2.5, nu = 0.3, rho = 1.7, G = E / (2 * (1 + nu));
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu));
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    flags.clear();
    props.clear();
    // The rows of the rotation serve as principal axes. Two are handed over, and being orthonormal
    // they fix the third up to its sign.
    const qbtest::Matrix3 R = qbtest::randomRotation(rng);
    scalar(SL_rho0, rho);
    flag(SLLocAxes, 1);
    flag(SLPrincAxT, 1);
    // Nine orthotropic constants, three each of E, nu and G. As G is derived from E and nu, the
    // material is isotropic in substance although it takes the anisotropic path, so the
    // closed-form speed applies.
    props[SL_E2SPara] = qbtest::vectorOf({E, E, E, nu, nu, nu, G, G, G});
    props[SLPrincAxes0] = qbtest::vectorOf({R[0][0], R[0][1], R[0][2]});
    props[SLPrincAxes1] = qbtest::vectorOf({R[1][0], R[1][1], R[1][2]});
    setUp(3);
    const double cd = std::sqrt((lambda + 2 * G) / rho);
    EXPECT_NEAR(scalarOf(SL_CdMax), cd, 1e-10 * cd);
    // The same moduli in every direction: SL_E is C11.
    EXPECT_DOUBLE_EQ(scalarOf(SL_E), props.at(StfPrinc3D)(0, 0));
    // About 3.37, not the engineering modulus 2.5 put in: for an anisotropic material SL_E is a
    // representative stiffness.
    EXPECT_NEAR(scalarOf(SL_E), lambda + 2 * G, 1e-13);
    EXPECT_FALSE(has(SL_nu));
  }
}

TEST_F(SLMaterialSetupTest, ComputedSpeedOfARotatedOrthotropicSolid) {
  // With the rotation of the axes the fastest direction moves but the speed stays.
  const std::vector<double> constants{10, 8, 6, 3, 2, 2.5, 1.5, 1.8, 2.2};
  // The first run sets no axis flag, so the material axes are the Cartesian ones and its speed
  // serves as the reference.
  flag(SLLocAxes, 1);
  flag(SLE2SParaT, 1);
  scalar(SL_rho0, 1.0);
  props[SL_E2SPara] = qbtest::vectorOf(constants);
  setUp(3);
  const double unrotated = scalarOf(SL_CdMax);
  // A longitudinal wave along the first axis already travels at sqrt(C11 / rho) = sqrt(10), so the
  // maximum cannot be lower.
  EXPECT_GE(unrotated, std::sqrt(10.0));
  const qbtest::Matrix3 R = qbtest::randomRotation(rng);
  // Without clearing, the second set-up would keep the SL_CdMax of the first, and the comparison
  // would pass without computing anything.
  flags.clear();
  props.clear();
  flag(SLLocAxes, 1);
  flag(SLPrincAxT, 1);
  flag(SLE2SParaT, 1);
  scalar(SL_rho0, 1.0);
  props[SL_E2SPara] = qbtest::vectorOf(constants);
  props[SLPrincAxes0] = qbtest::vectorOf({R[0][0], R[0][1], R[0][2]});
  props[SLPrincAxes1] = qbtest::vectorOf({R[1][0], R[1][1], R[1][2]});
  setUp(3);
  EXPECT_NEAR(scalarOf(SL_CdMax), unrotated, 1e-10 * unrotated);
  // Every direction is at most that fast: the acoustic tensor along random directions.
  for (int s = 0; s < 50; ++s) {
    // Three independent normal draws, scaled to unit length, spread the directions evenly over the
    // sphere.
    std::normal_distribution<double> g(0, 1);
    double n[3] = {g(rng), g(rng), g(rng)};
    const double norm = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x /= norm;
    const qbtest::Tensor4 C = qbtest::fourthOrderOfStiffness(props.at(StfCrt3D), 3);
    // The longitudinal Rayleigh quotient n . Gamma(n) . n is a lower bound of the largest eigenvalue.
    double m[3] = {n[0], n[1], n[2]};
    double q = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) q += C[i][j][k][l] * m[i] * n[j] * m[k] * n[l];
    // The density is 1, so the root of q is a speed. The small factor allows for rounding when a
    // direction comes close to the fastest one.
    EXPECT_LE(std::sqrt(q), unrotated * (1 + 1e-12));
  }
}

TEST_F(SLMaterialSetupTest, AnisotropicBarAndRepresentativeModulus) {
  flag(SLLocAxes, 1);
  scalar(SL_rho0, 2.0);
  props[SL_E2SPara] = qbtest::vectorOf({50});
  setUp(1);
  EXPECT_EQ(scalarOf(SL_E), 50.0);
  // The constant was given as a vector of one component, but the representative modulus has to be
  // a scalar, of order 0. The speed is then sqrt(50 / 2) = 5.
  EXPECT_EQ(props.at(SL_E).getOrder(), 0);
  EXPECT_DOUBLE_EQ(scalarOf(SL_CdMax), 5.0);
}

TEST_F(SLMaterialSetupTest, SetUpStops) {
  struct Case {
    std::string name;
    std::function<void(SLFlagMap&, SLPropertyMap&)> prepare;
    int dim;
    std::string message;
  };
  // Does the work of the fixture's flag() on maps passed in, because each case fills its own pair.
  auto f = [](SLFlagMap& m, int key, int value) {
    m[key].setOrderType(0, tenFULL);
    m[key]() = value;
  };
  // Each case after the first supplies a density, since a missing one stops the set-up with a
  // message of its own and would hide the stop under test.
  const std::vector<Case> cases{
      {"no density", [&](SLFlagMap&, SLPropertyMap& p) { p[SL_E] = qbtest::scalarOf(1); }, 2,
       "rho is not specified\n"},
      {"parameter kind 3",
       [&](SLFlagMap& m, SLPropertyMap& p) {
         f(m, SLE2SParaT, 3);
         p[SL_rho0] = qbtest::scalarOf(1);
       },
       2, "matE2SParaType, invalid option for computing stress from strain\n"},
      {"symmetry 4",
       [&](SLFlagMap& m, SLPropertyMap& p) {
         f(m, SLLocAxes, 4);
         p[SL_rho0] = qbtest::scalarOf(1);
       },
       2, "invalid axes mode\n"},
      {"3-D rotated without axes",
       [&](SLFlagMap& m, SLPropertyMap& p) {
         f(m, SLLocAxes, 1);
         f(m, SLPrincAxT, 1);
         p[SL_rho0] = qbtest::scalarOf(1);
         p[SL_E2SPara] = qbtest::vectorOf({10, 5, 3, 0.25, 0.2, 0.3, 2, 1.5, 1.2});
         // Only the first axis is given. Two are needed in 3-D, because one alone leaves the turn
         // about it open.
         p[SLPrincAxes0] = qbtest::vectorOf({1, 0, 0});
       },
       3,
       "material is anisotropic, principle axes are distinct from Cartesian frame, AND not their "
       "transfer matrices NOR the principal axes directions are specified\n"},
      {"3-D axes not orthogonal",
       [&](SLFlagMap& m, SLPropertyMap& p) {
         f(m, SLLocAxes, 1);
         f(m, SLPrincAxT, 1);
         p[SL_rho0] = qbtest::scalarOf(1);
         p[SL_E2SPara] = qbtest::vectorOf({10, 5, 3, 0.25, 0.2, 0.3, 2, 1.5, 1.2});
         p[SLPrincAxes0] = qbtest::vectorOf({1, 0, 0});
         // This axis breaks both conditions: its product with the first is 0.5 and its length is
         // sqrt(1.25), about 1.118.
         p[SLPrincAxes1] = qbtest::vectorOf({0.5, 1, 0});
       },
       3,
       "transferMatrix3D: the principal axes [1, 0, 0] and [0.5, 1, 0] are not orthonormal vectors "
       "of 3 components\n"},
      {"2-D rotated without angle or axis",
       [&](SLFlagMap& m, SLPropertyMap& p) {
         f(m, SLLocAxes, 1);
         f(m, SLPrincAxT, 1);
         p[SL_rho0] = qbtest::scalarOf(1);
       },
       2, "In 2D for anisotropic material, angle and principle axis 0 are not specified simultaneously\n"},
      {"2-D axis of the wrong length",
       [&](SLFlagMap& m, SLPropertyMap& p) {
         f(m, SLLocAxes, 1);
         f(m, SLPrincAxT, 1);
         p[SL_rho0] = qbtest::scalarOf(1);
         // The length is sqrt(2). The set-up is expected to stop and not to normalise the axis.
         p[SLPrincAxes0] = qbtest::vectorOf({1, 1});
       },
       2, "transferMatrix2D: the principal axis [1, 1] is not a unit vector of 2 components\n"},
      {"anisotropic anti-plane shear",
       [&](SLFlagMap& m, SLPropertyMap& p) {
         f(m, SLLocAxes, 1);
         f(m, SLPlaneM, slpm_antiPlane);
         p[SL_rho0] = qbtest::scalarOf(1);
         p[SL_E2SPara] = qbtest::vectorOf({10, 6, 2, 1.5});
       },
       2, "unknown planeMode for 2D setting!\n"},
  };
  for (const Case& c : cases) {
    SLFlagMap m;
    SLPropertyMap p;
    c.prepare(m, p);
    EXPECT_EQ(qbtest::stopMessageOf([&] { setupSolidMaterial(m, p, true, true, c.dim, 1, -1, nullptr, 0.0); }),
              c.message)
        << c.name;
  }
  SLFlagMap m;
  SLPropertyMap p;
  // With both maps empty the set-up still stops at the density, so absent flags and moduli are not
  // reported ahead of it.
  QB_EXPECT_FATAL(setupSolidMaterial(m, p, true, true, 2, 1, -1, nullptr, 0.0),
                  "rho is not specified\n");
}

}  // namespace
