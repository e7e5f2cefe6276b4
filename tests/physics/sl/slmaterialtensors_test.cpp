/*
 * Checks the functions that turn material constants into stiffness and compliance matrices, in
 * principal and in Cartesian axes. The first tests build a transfer matrix, rotate principal
 * matrices with it and compare the stresses for random strains with those found in the principal
 * frame. The later ones run the whole builder, which puts its results into a property map under
 * one key per setting and frame. Where the axes are rotated, the transfer matrix must be in that
 * map before the builder is called. Stiffness and compliance are also multiplied together, because
 * a matching pair gives the identity. Bad input is checked by the exact text of the stop message.
 */
#include "physics/sl/slmaterialtensors.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/sl/slconstitutivetestsupport.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::Dense;
using qbtest::Matrix3;

namespace {

class SLMaterialTensorsTest : public qbtest::SLConstitutiveTest {
protected:
  // The seed is fixed and each test gets a fresh fixture, so its random rotations and strains are
  // the same on every run, whichever tests ran before it.
  std::mt19937 rng{4711};
};

const double kPi = 3.14159265358979323846;

// Copies the leading dim x dim block; for dim 2 the third row and column stay zero from the value
// initialisation.
Matrix3 rotationOf(const vTensor<double>& T, int dim) {
  Matrix3 R{};
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) R[i][j] = T(i, j);
  return R;
}

// The stress in Cartesian axes of a strain given in Cartesian axes, computed in the principal frame:
// eps_p = T eps T^T, sigma_p = C_p : eps_p, sigma = T^T sigma_p T.
Matrix3 stressThroughPrincipalFrame(const vTensor<double>& principalStiffness, const Matrix3& T,
                                    const Matrix3& eps, int dim) {
  // The last argument of sandwich picks the direction: false gives T A T^T, into the principal
  // frame, and true gives T^T A T, back to Cartesian axes. Swapping the two would rotate by the
  // opposite angle.
  const Matrix3 epsPrincipal = qbtest::sandwich(T, eps, dim, false);
  const Matrix3 sigmaPrincipal = qbtest::stressByVoigt(principalStiffness, epsPrincipal, dim);
  return qbtest::sandwich(T, sigmaPrincipal, dim, true);
}

// The largest absolute difference, not a relative one, so the tolerances used with it depend on
// the size of the stresses. Entries outside the dim x dim block are not looked at.
double maxDifference(const Matrix3& a, const Matrix3& b, int dim) {
  double d = 0.0;
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) d = std::max(d, std::abs(a[i][j] - b[i][j]));
  return d;
}

// Only the first principal axis is given; transferMatrix2D supplies the second row. For 30 degrees
// the axis is (0.866, 0.5) and the rows become (0.866, 0.5) and (-0.5, 0.866).
vTensor<double> transferOfAngle(double degrees) {
  vTensor<double> T;
  blitz::Array<double, 1> axis(2);
  axis = std::cos(degrees / 180 * kPi), std::sin(degrees / 180 * kPi);
  transferMatrix2D(axis, T);
  return T;
}

// Passes the first two rows of R and leaves the third to transferMatrix3D. The result can equal R
// only if R is a proper rotation, whose third row is the cross product of the other two.
vTensor<double> transferOfRotation(const Matrix3& R) {
  vTensor<double> T;
  transferMatrix3D(qbtest::vectorOf({R[0][0], R[0][1], R[0][2]}),
                   qbtest::vectorOf({R[1][0], R[1][1], R[1][2]}), T);
  return T;
}

// Relative distance of C D from the identity. The identity takes its size from the product, so the
// same check serves the 1 x 1, 3 x 3 and 6 x 6 matrices.
double inverseError(const vTensor<double>& C, const vTensor<double>& D) {
  const Dense product = qbtest::multiply(qbtest::denseOf(C), qbtest::denseOf(D));
  return qbtest::relativeDifference(product, qbtest::identity(static_cast<int>(product.size())));
}

TEST_F(SLMaterialTensorsTest, TransferMatricesHoldThePrincipalAxesAsRows) {
  const vTensor<double> T = transferOfAngle(30);
  const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  EXPECT_EQ(T.tensorType, tenFULL);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(T), {{c, s}, {-s, c}}), 1e-15);
  const Matrix3 R = qbtest::randomRotation(rng);
  const vTensor<double> T3 = transferOfRotation(R);
  EXPECT_EQ(T3.tensorType, tenFULL);
  // Row 2 was never passed in, so this loop also checks the axis that transferMatrix3D derives.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(T3(i, j), R[i][j], 1e-14);
}

TEST_F(SLMaterialTensorsTest, NonOrthonormalAxesStop) {
  vTensor<double> T;
  auto axis2 = [](double a, double b) {
    blitz::Array<double, 1> v(2);
    v = a, b;
    return v;
  };
  // The length of (1, 0.1) is sqrt(1.01), about 1.005, which is already too far from 1.
  EXPECT_EQ(qbtest::stopMessageOf([&] { transferMatrix2D(axis2(1, 0.1), T); }),
            "transferMatrix2D: the principal axis [1, 0.1] is not a unit vector of 2 components\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { transferMatrix2D(axis2(0, 0), T); }),
            "transferMatrix2D: the principal axis [0, 0] is not a unit vector of 2 components\n");
  // The dot product of these two axes is 0.1, so they are not perpendicular.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              transferMatrix3D(qbtest::vectorOf({1, 0, 0}), qbtest::vectorOf({0.1, 1, 0}), T);
            }),
            "transferMatrix3D: the principal axes [1, 0, 0] and [0.1, 1, 0] are not orthonormal "
            "vectors of 3 components\n");
  // These axes are perpendicular, so it is the length 2 of the first one that must stop the call.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              transferMatrix3D(qbtest::vectorOf({2, 0, 0}), qbtest::vectorOf({0, 1, 0}), T);
            }),
            "transferMatrix3D: the principal axes [2, 0, 0] and [0, 1, 0] are not orthonormal "
            "vectors of 3 components\n");
  // Unit length and a zero dot product are not enough: both axes must also have three components.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              transferMatrix3D(qbtest::vectorOf({1, 0}), qbtest::vectorOf({0, 1}), T);
            }),
            "transferMatrix3D: the principal axes [1, 0] and [0, 1] are not orthonormal vectors of "
            "3 components\n");
  // Within the tolerance the axes are taken as they are.
  transferMatrix3D(qbtest::vectorOf({1 + 1e-10, 0, 0}), qbtest::vectorOf({1e-10, 1, 0}), T);
  // Compared exactly, to show that an accepted axis is stored without being normalised, which
  // would have turned this entry into 1.
  EXPECT_EQ(T(0, 0), 1 + 1e-10);
}

TEST_F(SLMaterialTensorsTest, RotatedStiffnessAgreesWithTheFourthOrderRule2D) {
  vTensor<double> principal, compliancePrincipal;
  // The constants are the entries 11, 22, 12 and 33 of the Voigt matrix. The first two differ, so
  // a rotation that mixes up the axes changes the stress.
  orthotropicStiffness2D(10, 6, 2, 1.5, principal);
  // The compliance is inverted once, in the principal frame, and then rotated by its own function,
  // so the product checked below tests that rotation independently.
  invertVoigtMatrixChecked(principal, compliancePrincipal, "test");
  // At 90 degrees the two axes trade places; the other angles also bring in coupling between
  // normal and shear terms.
  for (double angle : {30.0, -50.0, 123.0, 90.0}) {
    SCOPED_TRACE(angle);
    const vTensor<double> T = transferOfAngle(angle);
    vTensor<double> cartesian, complianceCartesian;
    rotateStiffness2DToCartesian(principal, cartesian, T);
    rotateCompliance2DToCartesian(compliancePrincipal, complianceCartesian, T);
    for (int trial = 0; trial < 3; ++trial) {
      const Matrix3 eps = qbtest::randomSymmetric(rng, 2);
      EXPECT_LT(maxDifference(qbtest::stressByVoigt(cartesian, eps, 2),
                              stressThroughPrincipalFrame(principal, rotationOf(T, 2), eps, 2), 2),
                1e-13);
    }
    // Voigt shear strains carry a factor 2, so stiffness and compliance rotate by different rules.
    // Using one rule for both would still pass the stress check above but fail here.
    EXPECT_LT(inverseError(cartesian, complianceCartesian), 1e-13);
  }
}

TEST_F(SLMaterialTensorsTest, RotatedStiffnessAgreesWithTheFourthOrderRule3D) {
  vTensor<double> principal, compliancePrincipal;
  // Three normal, three coupling and three shear entries, all different, so that any two swapped
  // entries show up in the stresses.
  stiffnessFromEntries3D(10, 8, 6, 3, 2, 2.5, 1.5, 1.8, 2.2, principal);
  // Built from the same nine entries rather than by inverting the stiffness, so the product below
  // also checks this function.
  complianceFromStiffnessEntries3D(10, 8, 6, 3, 2, 2.5, 1.5, 1.8, 2.2, compliancePrincipal);
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    const Matrix3 R = qbtest::randomRotation(rng);
    const vTensor<double> T = transferOfRotation(R);
    vTensor<double> cartesian, complianceCartesian;
    rotateStiffness3DToCartesian(principal, cartesian, T);
    rotateCompliance3DToCartesian(compliancePrincipal, complianceCartesian, T);
    for (int trial = 0; trial < 3; ++trial) {
      const Matrix3 eps = qbtest::randomSymmetric(rng, 3);
      EXPECT_LT(maxDifference(qbtest::stressByVoigt(cartesian, eps, 3),
                              stressThroughPrincipalFrame(principal, R, eps, 3), 3),
                1e-12);
    }
    EXPECT_LT(inverseError(cartesian, complianceCartesian), 1e-12);
  }
}

TEST_F(SLMaterialTensorsTest, AnIsotropicMaterialIsUnchangedByAnyRotation) {
  // The tensor named rotated receives 6 x 6 and 3 x 3 results in turn, so each rotation has to
  // give its target the right shape whatever it held before.
  vTensor<double> C3, D3, C2, D2, rotated;
  isotropicStiffness(C3, slpm_3D, 2.5, 0.3);
  isotropicCompliance(D3, slpm_3D, 2.5, 0.3);
  isotropicStiffness(C2, slpm_planeStress, 2.5, 0.3);
  isotropicCompliance(D2, slpm_planeStress, 2.5, 0.3);
  for (int r = 0; r < 4; ++r) {
    const vTensor<double> T = transferOfRotation(qbtest::randomRotation(rng));
    rotateStiffness3DToCartesian(C3, rotated, T);
    EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(rotated), qbtest::denseOf(C3)), 1e-14);
    rotateCompliance3DToCartesian(D3, rotated, T);
    EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(rotated), qbtest::denseOf(D3)), 1e-14);
    // The angles are 37, 74, 111 and 148 degrees, none of which maps the axes onto each other.
    const vTensor<double> T2 = transferOfAngle(37.0 * (r + 1));
    rotateStiffness2DToCartesian(C2, rotated, T2);
    EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(rotated), qbtest::denseOf(C2)), 1e-14);
    rotateCompliance2DToCartesian(D2, rotated, T2);
    EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(rotated), qbtest::denseOf(D2)), 1e-14);
  }
}

// Four groups of four, each in the order 1-D, plane strain, plane stress, 3-D. The tests below
// reach a setting as the first key of a group plus s, so the key values must stay consecutive in
// this order.
const std::vector<int> kAllSixteen{StfCrt1D,    StfCrt2Dn,   StfCrt2Ds,   StfCrt3D,
                                   CmpCrt1D,    CmpCrt2Dn,   CmpCrt2Ds,   CmpCrt3D,
                                   StfPrinc1D,  StfPrinc2Dn, StfPrinc2Ds, StfPrinc3D,
                                   CmpPrinc1D,  CmpPrinc2Dn, CmpPrinc2Ds, CmpPrinc3D};

TEST_F(SLMaterialTensorsTest, AllSettingsAreReducedFromTheThreeDimensionalTensors) {
  const double E = 2.5, nu = 0.3;
  SLPropertyMap p;
  // An isotropic material with non-Cartesian axes is treated as Cartesian (no transfer matrix).
  buildMaterialTensors(qbtest::vectorOf({E, nu}), 0, p, false, 0, false, false, slpm_all, -1);
  // Indexing adds an empty tensor for a missing key, so emptiness is what gets tested. ASSERT ends
  // the test here because the comparisons below read these tensors.
  for (int key : kAllSixteen) ASSERT_FALSE(p[key].isEmpty()) << key;
  vTensor<double> expected;
  // Plane strain is checked on the stiffness and plane stress on the compliance, since those are
  // the matrices whose entries can be taken straight from the 3-D ones.
  isotropicStiffness(expected, slpm_planeStrain, E, nu);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(p[StfPrinc2Dn]), qbtest::denseOf(expected)),
            1e-14);
  isotropicCompliance(expected, slpm_planeStress, E, nu);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(p[CmpPrinc2Ds]), qbtest::denseOf(expected)),
            1e-14);
  // A bar is free to contract sideways, so its stiffness is E = 2.5 and not the 3-D entry lambda +
  // 2 mu, which is about 3.37 here.
  EXPECT_NEAR(p[StfPrinc1D](0, 0), E, 1e-14);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(qbtest::denseOf(p[StfCrt1D + s]), qbtest::denseOf(p[StfPrinc1D + s])) << s;
    EXPECT_EQ(qbtest::denseOf(p[CmpCrt1D + s]), qbtest::denseOf(p[CmpPrinc1D + s])) << s;
  }
}

TEST_F(SLMaterialTensorsTest, RotatedOrthotropicMaterialInEverySettingAndFrame) {
  const std::vector<double> engineering{10, 5, 3, 0.25, 0.2, 0.3, 2, 1.5, 1.2};
  const Matrix3 R = qbtest::randomRotation(rng);
  SLPropertyMap p;
  // The matrix has to be stored before the build, because the builder reads it from the map and
  // stops without it.
  p[SLPrinc2CartTMat] = transferOfRotation(R);
  buildMaterialTensors(qbtest::vectorOf(engineering), 0, p, false, 1, true, true, slpm_all, 0);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    // The pairing holds within one setting only: the plane-strain compliance is the inverse of the
    // plane-strain stiffness, not a block of the 3-D compliance.
    EXPECT_LT(inverseError(p[StfPrinc1D + s], p[CmpPrinc1D + s]), 1e-12);
    EXPECT_LT(inverseError(p[StfCrt1D + s], p[CmpCrt1D + s]), 1e-12);
  }
  // Plane stress in principal axes: rows and columns xx, yy, xy of the 3-D compliance.
  const Dense D3 = qbtest::denseOf(p[CmpPrinc3D]);
  // The 3-D Voigt order is 11, 22, 33, 23, 13, 12, which puts the xy shear at index 5. The
  // stresses of the skipped indices are zero in plane stress, so their columns drop out.
  const int r[3] = {0, 1, 5};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_EQ(p[CmpPrinc2Ds](a, b), D3[r[a]][r[b]]);
  // The 1-D stiffness along the first principal axis is the reciprocal of the compliance entry
  // 0.1, that is the first modulus, 10.
  EXPECT_DOUBLE_EQ(p[StfPrinc1D](0, 0), 10.0);
  // The Cartesian 3-D stiffness follows the fourth-order rule.
  const Matrix3 eps = qbtest::randomSymmetric(rng, 3);
  EXPECT_LT(maxDifference(qbtest::stressByVoigt(p[StfCrt3D], eps, 3),
                          stressThroughPrincipalFrame(p[StfPrinc3D], R, eps, 3), 3),
            1e-12);
}

TEST_F(SLMaterialTensorsTest, DirectTwoDimensionalBuilds) {
  // Stiffness constants in plane strain: the principal stiffness, its inverse, Cartesian copies.
  SLPropertyMap p;
  buildMaterialTensors(qbtest::vectorOf({10, 6, 2, 1.5}), 1, p, true, 1, true, true,
                       slpm_planeStrain, 1);
  EXPECT_EQ(qbtest::denseOf(p[StfPrinc2Dn]), (Dense{{10, 2, 0}, {2, 6, 0}, {0, 0, 1.5}}));
  EXPECT_LT(inverseError(p[StfPrinc2Dn], p[CmpPrinc2Dn]), 1e-14);
  EXPECT_EQ(qbtest::denseOf(p[StfCrt2Dn]), qbtest::denseOf(p[StfPrinc2Dn]));
  EXPECT_EQ(qbtest::denseOf(p[CmpCrt2Dn]), qbtest::denseOf(p[CmpPrinc2Dn]));
  // A direct build creates only the setting asked for. count is used because indexing would itself
  // insert the key.
  EXPECT_EQ(p.count(StfPrinc3D), 0u);
  EXPECT_EQ(p.count(StfPrinc2Ds), 0u);

  // Engineering constants in plane stress with rotated axes.
  SLPropertyMap q;
  q[SLPrinc2CartTMat] = transferOfAngle(40);
  buildMaterialTensors(qbtest::vectorOf({10, 4, 0.3, 1.5}), 0, q, false, 1, true, true,
                       slpm_planeStress, 1);
  vTensor<double> expected;
  orthotropicCompliance2D(expected, 10, 4, 0.3, 1.5);
  // Exact equality: engineering constants in plane stress give the principal compliance directly,
  // with no detour through a 3-D matrix.
  EXPECT_EQ(qbtest::denseOf(q[CmpPrinc2Ds]), qbtest::denseOf(expected));
  EXPECT_LT(inverseError(q[StfCrt2Ds], q[CmpCrt2Ds]), 1e-13);
  const Matrix3 eps = qbtest::randomSymmetric(rng, 2);
  EXPECT_LT(maxDifference(qbtest::stressByVoigt(q[StfCrt2Ds], eps, 2),
                          stressThroughPrincipalFrame(q[StfPrinc2Ds], rotationOf(q[SLPrinc2CartTMat], 2),
                                                      eps, 2),
                          2),
            1e-13);

  // One dimension, built directly.
  SLPropertyMap bar;
  // One stiffness constant is enough for a bar; its compliance is 1 / 200 = 0.005.
  buildMaterialTensors(qbtest::vectorOf({200}), 1, bar, true, 1, true, true, slpm_1D, 1);
  EXPECT_EQ(qbtest::denseOf(bar[StfCrt1D]), (Dense{{200}}));
  EXPECT_EQ(qbtest::denseOf(bar[CmpCrt1D]), (Dense{{0.005}}));
  EXPECT_EQ(bar[CmpCrt1D].tensorType, tenSYM);
}

TEST_F(SLMaterialTensorsTest, BuilderStops) {
  // One row per refusal: the label shown on failure, the call that must stop and its full message.
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string message;
  };
  const std::string e2s = "Invalid material E2S input parameter type.\n";
  // Shared by the calls below and never given a transfer matrix, which the rotated case relies on.
  // The lambdas capture it by reference, so it must outlive the table.
  SLPropertyMap p;
  const vTensor<double> two = qbtest::vectorOf({1, 0.3});
  std::vector<Case> cases{
      {"3-D, kind 2", [&] { buildMaterialTensors(two, 2, p, true, 0, true, true, slpm_3D, 1); }, e2s},
      {"plane strain, kind 2",
       [&] { buildMaterialTensors(two, 2, p, true, 0, true, true, slpm_planeStrain, 1); }, e2s},
      {"plane stress, kind 2",
       [&] { buildMaterialTensors(two, 2, p, true, 0, true, true, slpm_planeStress, 1); }, e2s},
      {"1-D, kind 2", [&] { buildMaterialTensors(two, 2, p, true, 0, true, true, slpm_1D, 1); }, e2s},
      {"general with principal axes",
       [&] { buildMaterialTensors(two, 0, p, false, 3, true, true, slpm_planeStrain, 1); },
       "For general stiffness / compliance mode, there should not be any principle axes used. "
       "Cartesian should be directly used.\n"},
      {"rotated without a transfer matrix",
       [&] {
         // The four constants are valid, so the absent transfer matrix is the only reason left to
         // stop.
         buildMaterialTensors(qbtest::vectorOf({10, 4, 0.3, 1.5}), 0, p, false, 1, true, true,
                              slpm_planeStress, 1);
       },
       "buildMaterialTensors: the material has no SLPrinc2CartTMat\n"},
      {"bar of zero modulus",
       [&] { buildMaterialTensors(qbtest::vectorOf({0}), 0, p, true, 1, true, true, slpm_1D, 1); },
       "buildMaterialTensors: the matrix is singular or not finite, it has no inverse\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(qbtest::stopMessageOf(c.call), c.message) << c.name;
}

}  // namespace
