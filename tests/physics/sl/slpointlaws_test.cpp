/*
 * Exercises the linear elastic laws at a single point: stress from strain and back, Voigt
 * products, energy with its derivative and tangent, stress divergence, and the small conversions
 * around them. Most tests draw a random symmetric matrix, convert it to a symmetric tensor, run
 * the law on it and compare the result with a plain 3x3 array that the helpers here compute
 * separately. Where no closed form is written out, the reference comes from a Voigt contraction in
 * the test support or from central differences. The shared state is the fixture's random
 * generator, so the order of draws within a test decides its numbers.
 */
#include "physics/sl/slpointlaws.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/sl/slconstitutivetestsupport.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slmaterialtensors.h"
#include "physics/sl/slstiffness.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::Matrix3;

namespace {

class SLPointLawsTest : public qbtest::SLConstitutiveTest {
protected:
  // The fixed seed makes runs repeatable: googletest builds a new fixture for each test, so each
  // starts from the same sequence. An extra draw inside a test shifts the inputs of the checks
  // after it.
  std::mt19937 rng{20261214};
};

struct Lame {
  double lambda, mu;
};
// With E = 2.5 and nu = 0.3, the pair used in most tests, lambda = 0.75 / 0.52 = 1.442 and mu =
// 2.5 / 2.6 = 0.962. The formulas divide by zero at nu = 0.5 and nu = -1, so the anti-plane checks
// with nu = -1 write their modulus out instead of calling this.
Lame lameOf(double E, double nu) {
  return {E * nu / ((1 + nu) * (1 - 2 * nu)), E / (2 * (1 + nu))};
}

// sigma = lambda tr(eps) I + 2 mu eps over the first dim axes.
Matrix3 lameStress(const Matrix3& e, Lame l, int dim) {
  // Summing only the first dim axes makes the two-dimensional case plane strain: the out-of-plane
  // strain is zero and adds nothing to the trace.
  double trace = 0.0;
  for (int i = 0; i < dim; ++i) trace += e[i][i];
  // Zero initialisation matters for dim = 2, where the loops below never write the third row and
  // column.
  Matrix3 s{};
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) s[i][j] = 2 * l.mu * e[i][j] + (i == j ? l.lambda * trace : 0.0);
  return s;
}

// Plane stress: sigma = E / (1 - nu^2) ((1 - nu) eps + nu tr(eps) I).
Matrix3 planeStressStress(const Matrix3& e, double E, double nu) {
  Matrix3 s{};
  // This is the Lame form with another lambda: f (1 - nu) = E / (1 + nu) = 2 mu, while the trace
  // factor becomes f nu. For E = 2.5 and nu = 0.3 that factor is 0.824, against lambda = 1.442 in
  // plane strain, so mixing up the two modes fails clearly.
  const double f = E / (1 - nu * nu), trace = e[0][0] + e[1][1];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) s[i][j] = f * ((1 - nu) * e[i][j] + (i == j ? nu * trace : 0.0));
  return s;
}

// Checks the storage as well as the values: a symmetric tensor keeps 3 components in 2-D and 6 in
// 3-D. Only the lower triangle of m is read, so a caller that edits m must set the entry below the
// diagonal. A failed ASSERT leaves this helper but not the calling test.
void expectTensorEquals(const vTensor<double>& t, const Matrix3& m, int dim, double tol) {
  ASSERT_EQ(t.tensorType, tenSYM);
  ASSERT_EQ(t.numComponents(), dim * (dim + 1) / 2);
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(t(i, j), m[i][j], tol) << i << "," << j;
}

// A rotated orthotropic 3-D stiffness (no symmetry left in the Cartesian frame).
vTensor<double> anisotropicStiffness3D(std::mt19937& rng) {
  // The nine entries describe a material aligned with its own axes; the random rotation then fills
  // the couplings between normal and shear terms, so a law that skips those entries gives wrong
  // results. Each call advances the generator and returns a different stiffness.
  vTensor<double> principal, cartesian, T;
  stiffnessFromEntries3D(10, 8, 6, 3, 2, 2.5, 1.5, 1.8, 2.2, principal);
  const Matrix3 R = qbtest::randomRotation(rng);
  T.setOrderDimType(2, 3, tenFULL);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) T(i, j) = R[i][j];
  rotateStiffness3DToCartesian(principal, cartesian, T);
  return cartesian;
}

// The Voigt order is xx, yy, xy. The 0.5 and 0.3 couple normal strain with shear, which an
// isotropic matrix never does, and the matrix is positive definite, so its inverse exists for the
// compliance case.
vTensor<double> general2D() { return qbtest::symmetricOf({{9, 2, 0.5}, {2, 7, 0.3}, {0.5, 0.3, 2}}); }

TEST_F(SLPointLawsTest, IsotropicStressFollowsTheLameLawAndReturnsTheStrain) {
  const double E = 2.5, nu = 0.3;
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    for (int dim : {2, 3}) {
      const Matrix3 e = qbtest::randomSymmetric(rng, dim);
      // Plane strain and 3-D share the Lame form, so one reference serves both; plane stress has
      // its own below.
      const int pm = dim == 3 ? slpm_3D : slpm_planeStrain;
      vTensor<double> stress, back;
      stressFromStrainIsotropic(qbtest::symmetricTensorOf(e, dim), stress, nu, E, pm, dim);
      expectTensorEquals(stress, lameStress(e, lameOf(E, nu), dim), dim, 1e-13);
      // Feeding the computed stress back must return the original strain, which tests the inverse
      // law without a second closed form.
      strainFromStressIsotropic(stress, back, nu, E, pm, dim);
      expectTensorEquals(back, e, dim, 1e-14);
    }
    const Matrix3 e = qbtest::randomSymmetric(rng, 2);
    vTensor<double> stress, back;
    stressFromStrainIsotropic(qbtest::symmetricTensorOf(e, 2), stress, nu, E, slpm_planeStress, 2);
    expectTensorEquals(stress, planeStressStress(e, E, nu), 2, 1e-13);
    strainFromStressIsotropic(stress, back, nu, E, slpm_planeStress, 2);
    expectTensorEquals(back, e, 2, 1e-14);
  }
  // 1-D: sigma = E eps.
  vTensor<double> stress, back;
  // In a bar only E acts: 200 * 0.01 = 2.0. The nu passed along must not change the result.
  stressFromStrainIsotropic(qbtest::symmetricOf({{0.01}}), stress, nu, 200.0, slpm_1D, 1);
  EXPECT_DOUBLE_EQ(stress(0, 0), 2.0);
  strainFromStressIsotropic(stress, back, nu, 200.0, slpm_1D, 1);
  EXPECT_DOUBLE_EQ(back(0, 0), 0.01);
  // Anti-plane shear: sigma_i = G eps_i, G = E for a negative nu.
  stressFromStrainIsotropic(qbtest::vectorOf({0.2, -0.4}), stress, 0.3, 2.6, slpm_antiPlane, 2);
  // Here G = 2.6 / (2 * 1.3) = 1, so the stress equals the strain. Both are plain vectors of the
  // two out-of-plane shears, hence order 1 rather than a symmetric matrix.
  ASSERT_EQ(stress.getOrder(), 1);
  EXPECT_NEAR(stress(0), 0.2, 1e-15);
  EXPECT_NEAR(stress(1), -0.4, 1e-15);
  // A negative nu marks E as the shear modulus itself, so G = 3 and -0.4 * 3 = -1.2. The usual
  // formula would divide by zero at nu = -1.
  stressFromStrainIsotropic(qbtest::vectorOf({0.2, -0.4}), stress, -1.0, 3.0, slpm_antiPlane, 2);
  EXPECT_DOUBLE_EQ(stress(1), -1.2);
}

TEST_F(SLPointLawsTest, VoigtProductsAgreeWithTheLawsAndTheFourthOrderContraction) {
  const double E = 2.5, nu = 0.3;
  const Matrix3 e2 = qbtest::randomSymmetric(rng, 2);
  vTensor<double> C, D, stress, back, expected;
  isotropicStiffness(C, slpm_planeStrain, E, nu);
  isotropicCompliance(D, slpm_planeStrain, E, nu);
  // The last argument tells the product which side it is on, true for a stiffness and false for a
  // compliance. The tensors hold the tensor shear while Voigt matrices work with twice that for
  // strain, so the factor 2 belongs to the input on one side and to the output on the other.
  applyVoigt2D(qbtest::symmetricTensorOf(e2, 2), stress, C, true);
  expectTensorEquals(stress, lameStress(e2, lameOf(E, nu), 2), 2, 1e-13);
  applyVoigt2D(stress, back, D, false);
  expectTensorEquals(back, e2, 2, 1e-14);
  // A general 2-D stiffness against the contraction written out in the test.
  applyVoigt2D(qbtest::symmetricTensorOf(e2, 2), stress, general2D(), true);
  expectTensorEquals(stress, qbtest::stressByVoigt(general2D(), e2, 2), 2, 1e-13);

  // 3-D, anisotropic, with both factors 1: the plain product; the compliance gives the strain back.
  const vTensor<double> C3 = anisotropicStiffness3D(rng);
  vTensor<double> D3;
  // The inversion adds rounding of its own, so the anisotropic checks allow 1e-12 where the
  // isotropic one below keeps 1e-13.
  invertVoigtMatrixChecked(C3, D3, "test");
  const Matrix3 e3 = qbtest::randomSymmetric(rng, 3);
  applyVoigt3D(qbtest::symmetricTensorOf(e3, 3), stress, C3, 1.0, 1.0, true);
  expectTensorEquals(stress, qbtest::stressByVoigt(C3, e3, 3), 3, 1e-12);
  applyVoigt3D(stress, back, D3, 1.0, 1.0, false);
  expectTensorEquals(back, e3, 3, 1e-12);
  vTensor<double> isotropic3;
  isotropicStiffness(isotropic3, slpm_3D, E, nu);
  applyVoigt3D(qbtest::symmetricTensorOf(e3, 3), stress, isotropic3, 1.0, 1.0, true);
  expectTensorEquals(stress, lameStress(e3, lameOf(E, nu), 3), 3, 1e-13);

  // Shear factors: the stiffness scales the xz and yz stresses after the product ...
  Matrix3 scaled = qbtest::stressByVoigt(C3, e3, 3);
  // The right side is read before either entry is written, so both halves get the same doubled
  // value. Both must change to keep the matrix symmetric, and the comparison reads the [2][0] one.
  scaled[0][2] = scaled[2][0] = 2.0 * scaled[0][2];
  scaled[1][2] = scaled[2][1] = 0.5 * scaled[1][2];
  applyVoigt3D(qbtest::symmetricTensorOf(e3, 3), stress, C3, 2.0, 0.5, true);
  expectTensorEquals(stress, scaled, 3, 1e-12);
  // ... and the compliance divides the xz and yz input stresses first.
  const Matrix3 s3 = qbtest::randomSymmetric(rng, 3);
  // The stiffness multiplies the xz and yz stresses by their factors last, so its inverse has to
  // divide by them first. The reference does this by hand and then applies the compliance with
  // both factors 1, which leaves the factors as the only difference between the two calls.
  Matrix3 divided = s3;
  divided[0][2] = divided[2][0] = s3[0][2] / 2.0;
  divided[1][2] = divided[2][1] = s3[1][2] / 0.5;
  applyVoigt3D(qbtest::symmetricTensorOf(s3, 3), back, D3, 2.0, 0.5, false);
  applyVoigt3D(qbtest::symmetricTensorOf(divided, 3), expected, D3, 1.0, 1.0, false);
  // The comparison takes a 3x3 array as its reference, so the tensor is copied into one first.
  expectTensorEquals(back, [&] {
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = expected(i, j);
    return m;
  }(), 3, 1e-13);

  vTensor<double> bar;
  applyVoigt1D(qbtest::symmetricOf({{0.5}}), bar, qbtest::symmetricOf({{4.0}}));
  EXPECT_DOUBLE_EQ(bar(0, 0), 2.0);
}

// W(eps) = 1/2 sigma : eps over flat components, differentiated by central differences.
struct LawCase {
  std::string name;
  int planeMode;
  int dim;
  vTensor<double> matrix;  // stiffness, or compliance on the strain side
  // Selects the law in lawAt and with it the meaning of the input: a strain when true, a stress
  // when false.
  bool stiffnessSide;
};

void lawAt(const LawCase& c, const vTensor<double>& in, vTensor<double>& out, double& W,
           blitz::Array<double, 2>& K, blitz::Array<double, 1>& dW) {
  // These are the constants the isotropic case's matrix is built from, so the two descriptions of
  // that material agree.
  const double E = 2.5, nu = 0.3;
  if (c.stiffnessSide)
    computeStressAndTangent(in, false, true, true, false, c.planeMode, c.matrix, E, nu, out, W, K, dW);
  else
    computeStrainAndTangent(in, false, true, true, false, c.planeMode, c.matrix, E, nu, out, W, K, dW);
}

TEST_F(SLPointLawsTest, EnergyDerivativeAndTangentMatchCentralDifferences) {
  const double E = 2.5, nu = 0.3;
  std::vector<LawCase> cases;
  {
    vTensor<double> C, D;
    isotropicStiffness(C, slpm_planeStrain, E, nu);
    cases.push_back({"plane strain isotropic", slpm_planeStrain, 2, C, true});
    cases.push_back({"plane stress general", slpm_planeStress, 2, general2D(), true});
    invertVoigtMatrixChecked(general2D(), D, "test");
    cases.push_back({"plane stress general compliance", slpm_planeStress, 2, D, false});
    const vTensor<double> C3 = anisotropicStiffness3D(rng);
    cases.push_back({"3-D anisotropic", slpm_3D, 3, C3, true});
    vTensor<double> D3;
    invertVoigtMatrixChecked(C3, D3, "test");
    cases.push_back({"3-D anisotropic compliance", slpm_3D, 3, D3, false});
  }
  // The energy is quadratic and the output linear in the input, so central differences have no
  // truncation error here. What remains is rounding, roughly 1e-16 / 1e-6 = 1e-10, well under the
  // 1e-7 tolerance.
  const double h = 1e-6;
  for (const LawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix3 x = qbtest::randomSymmetric(rng, c.dim);
    vTensor<double> in = qbtest::symmetricTensorOf(x, c.dim), out;
    double W = 0;
    blitz::Array<double, 2> K;
    blitz::Array<double, 1> dW;
    lawAt(c, in, out, W, K, dW);
    // W is half the full contraction.
    double full = 0.0;
    // The sum runs over the full matrix, so each shear pair counts twice, as the energy requires,
    // although the tensor stores it once.
    for (int i = 0; i < c.dim; ++i)
      for (int j = 0; j < c.dim; ++j) full += out(i, j) * x[i][j];
    EXPECT_NEAR(W, 0.5 * full, 1e-13);
    const int v = c.dim * (c.dim + 1) / 2;
    ASSERT_EQ(dW.extent(0), v);
    ASSERT_EQ(K.rows(), v);
    ASSERT_EQ(K.columns(), v);
    for (int f = 0; f < v; ++f) {
      vTensor<double> plus = in, minus = in, outPlus, outMinus;
      // Moving one flat entry of a symmetric tensor moves both mirrored entries together. The
      // derivative along a shear entry is therefore twice the matching output component, and the
      // tangent column carries the same doubling.
      plus[f] += h;
      minus[f] -= h;
      double Wp = 0, Wm = 0;
      // The tangent and derivative at the shifted points are not compared; these arrays only
      // receive the output that lawAt must write.
      blitz::Array<double, 2> Kp;
      blitz::Array<double, 1> dWp;
      lawAt(c, plus, outPlus, Wp, Kp, dWp);
      lawAt(c, minus, outMinus, Wm, Kp, dWp);
      EXPECT_NEAR(dW(f), (Wp - Wm) / (2 * h), 1e-7) << "dW/d flat " << f;
      for (int i = 0; i < v; ++i)
        EXPECT_NEAR(K(i, f), (outPlus[i] - outMinus[i]) / (2 * h), 1e-7) << i << "," << f;
    }
  }
}

TEST_F(SLPointLawsTest, PlaneStrainEnergyAndDerivativeInFlatOrder) {
  vTensor<double> C, stress;
  // E = 1 and nu = 0.25 give lambda = mu = 0.4, so lambda + 2 mu = 1.2 and the expected numbers
  // can be worked out by hand.
  isotropicStiffness(C, slpm_planeStrain, 1.0, 0.25);
  const vTensor<double> strain = qbtest::symmetricOf({{0.1, 0.3}, {0.3, -0.2}});
  double W = 0;
  blitz::Array<double, 2> K;
  blitz::Array<double, 1> dW;
  computeStressAndTangent(strain, false, true, true, false, slpm_planeStrain, C, 1.0, 0.25, stress,
                          W, K, dW);
  // sigma = (1.2 * 0.1 + 0.4 * -0.2, 2 * 0.4 * 0.3, 0.4 * 0.1 + 1.2 * -0.2) in flat order.
  EXPECT_NEAR(stress(0, 0), 0.04, 1e-15);
  EXPECT_NEAR(stress(0, 1), 0.24, 1e-15);
  EXPECT_NEAR(stress(1, 1), -0.2, 1e-15);
  // The normal terms give 0.5 * (0.004 + 0.04) = 0.022. The shear enters twice in the contraction,
  // which cancels the half: 0.24 * 0.3 = 0.072. Together W = 0.094.
  EXPECT_NEAR(W, 0.5 * (0.04 * 0.1 - 0.2 * -0.2) + 0.24 * 0.3, 1e-15);
  EXPECT_NEAR(dW(0), 0.04, 1e-15);
  // Twice the shear stress 0.24, because the single stored entry stands for both xy and yx.
  EXPECT_NEAR(dW(1), 0.48, 1e-15);
  EXPECT_NEAR(dW(2), -0.2, 1e-15);
}

TEST_F(SLPointLawsTest, BarAndAntiPlaneLawsUseTheirModuli) {
  vTensor<double> none, out;
  double W = 0;
  blitz::Array<double, 2> K;
  blitz::Array<double, 1> dW;
  // The material tensor is left empty: these settings must work from E and nu alone. Here W = 0.5
  // * 200 * 0.01^2 = 0.01.
  computeStressAndTangent(qbtest::symmetricOf({{0.01}}), false, true, true, false, slpm_1D, none,
                          200.0, 0.3, out, W, K, dW);
  EXPECT_DOUBLE_EQ(out(0, 0), 2.0);
  EXPECT_DOUBLE_EQ(K(0, 0), 200.0);
  EXPECT_DOUBLE_EQ(W, 0.01);
  EXPECT_DOUBLE_EQ(dW(0), 2.0);
  computeStrainAndTangent(qbtest::symmetricOf({{2.0}}), false, true, true, false, slpm_1D, none,
                          200.0, 0.3, out, W, K, dW);
  EXPECT_DOUBLE_EQ(out(0, 0), 0.01);
  EXPECT_DOUBLE_EQ(K(0, 0), 0.005);
  EXPECT_DOUBLE_EQ(dW(0), 0.01);

  // The divisor is 2 (1 + nu) = 2.6 for nu = 0.3, so G is 1.
  const double G = 2.6 / 2.6;
  computeStressAndTangent(qbtest::vectorOf({0.2, -0.4}), false, true, true, false, slpm_antiPlane,
                          none, 2.6, 0.3, out, W, K, dW);
  ASSERT_EQ(out.getOrder(), 1);
  EXPECT_NEAR(out(0), 0.2 * G, 1e-15);
  EXPECT_NEAR(out(1), -0.4 * G, 1e-15);
  EXPECT_NEAR(W, 0.5 * G * (0.04 + 0.16), 1e-15);
  EXPECT_NEAR(K(0, 0), G, 1e-15);
  EXPECT_EQ(K(0, 1), 0.0);
  // Unlike the symmetric case there is no doubling: each entry of a strain vector appears once in
  // the energy.
  EXPECT_NEAR(dW(1), -0.4 * G, 1e-15);
  // With nu = -1 the modulus is E = 4 itself, so the stress 2 gives the strain 0.5 and the
  // tangent's diagonal is 1 / 4.
  computeStrainAndTangent(qbtest::vectorOf({2.0, 1.0}), false, true, true, false, slpm_antiPlane,
                          none, 4.0, -1.0, out, W, K, dW);
  EXPECT_DOUBLE_EQ(out(0), 0.5);
  EXPECT_DOUBLE_EQ(K(1, 1), 0.25);
}

TEST_F(SLPointLawsTest, UniformModeStandsForTheStrainEI) {
  const double E = 2.5, nu = 0.3, e = 0.013;
  const Lame l = lameOf(E, nu);
  vTensor<double> C3, stress;
  isotropicStiffness(C3, slpm_3D, E, nu);
  // Only the xx entry carries the amount; in uniform mode the law must read it as e on all three
  // axes. An ordinary reading would give unequal normal stresses and fail the loop below.
  const vTensor<double> strain = qbtest::symmetricOf({{e, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  double W = 0;
  blitz::Array<double, 2> K;
  blitz::Array<double, 1> dW;
  // The given stiffness is built from the same E and nu, so both settings must agree. Here 3
  // lambda + 2 mu = 6.25, which makes each normal stress 6.25 * 0.013 = 0.08125.
  for (bool useGiven : {false, true}) {
    SCOPED_TRACE(useGiven);
    computeStressAndTangent(strain, true, true, true, useGiven, slpm_3D, C3, E, nu, stress, W, K, dW);
    // Normal stresses (3 lambda + 2 mu) e = 3 K e, no shear.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(stress(i, i), (3 * l.lambda + 2 * l.mu) * e, 1e-14);
    EXPECT_NEAR(stress(0, 1), 0.0, 1e-15);
    EXPECT_NEAR(stress(1, 2), 0.0, 1e-15);
    // W(e) = 1/2 (e I) : sigma(e I) = 3/2 (3 lambda + 2 mu) e^2, and its derivative along e.
    EXPECT_NEAR(W, 1.5 * (3 * l.lambda + 2 * l.mu) * e * e, 1e-15);
    // The mode has one unknown, e, so the derivative has one entry and the tangent one column,
    // with a row for each of the six flat stresses.
    ASSERT_EQ(dW.extent(0), 1);
    EXPECT_NEAR(dW(0), 3 * (3 * l.lambda + 2 * l.mu) * e, 1e-13);
    ASSERT_EQ(K.rows(), 6);
    ASSERT_EQ(K.columns(), 1);
    EXPECT_NEAR(K(0, 0), 3 * l.lambda + 2 * l.mu, 1e-13);
    EXPECT_NEAR(K(1, 0), 0.0, 1e-14);  // flat (1,0) is a shear entry
  }
  // The compliance side: the uniform stress s I gives the strain s / (3 K) I.
  vTensor<double> D3, strainOut;
  isotropicCompliance(D3, slpm_3D, E, nu);
  // Three times the bulk modulus is 6.25 again, so s = 0.7 gives a strain of 0.112 on each axis
  // and W = 0.5 * 3 * 0.7 * 0.112 = 0.1176.
  const double s = 0.7, bulk = l.lambda + 2 * l.mu / 3;
  computeStrainAndTangent(qbtest::symmetricOf({{s, 0, 0}, {0, 0, 0}, {0, 0, 0}}), true, true, true,
                          false, slpm_3D, D3, E, nu, strainOut, W, K, dW);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(strainOut(i, i), s / (3 * bulk), 1e-14);
  EXPECT_NEAR(W, 0.5 * 3 * s * s / (3 * bulk), 1e-14);
}

// Stress of a quadratic displacement at x, and its divergence by central differences (exact up to
// rounding: the stress is linear in x).
struct Quadratic {
  int dim;
  double b[3][3];
  double c[3][3][3];  // symmetric in the last two indices
  // The underlying displacement is u_i = b_ij x_j + 1/2 c_ijk x_j x_k. The half disappears on
  // differentiation only because c is symmetric in its last two indices.
  Matrix3 gradient(const double* x) const {
    Matrix3 g{};
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) {
        g[i][j] = b[i][j];
        for (int k = 0; k < dim; ++k) g[i][j] += c[i][j][k] * x[k];
      }
    return g;
  }
  Matrix3 strain(const double* x) const {
    const Matrix3 g = gradient(x);
    Matrix3 e{};
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) e[i][j] = 0.5 * (g[i][j] + g[j][i]);
    return e;
  }
  // The second derivatives are the same at every point, so the law under test needs no position.
  // The index order is component first, then the two derivative directions.
  vTensor<double> hessian() const {
    return qbtest::thirdOrderOf(dim, dim, dim, [this](int i, int j, int k) { return c[i][j][k]; });
  }
};

Quadratic randomQuadratic(std::mt19937& rng, int dim) {
  std::uniform_real_distribution<double> u(-1, 1);
  Quadratic q{};
  q.dim = dim;
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) {
      q.b[i][j] = u(rng);
      // One draw fills both mirrored entries. Independent draws would not be the second
      // derivatives of any function, and the stress divergence would no longer match the
      // differences.
      for (int k = 0; k <= j; ++k) q.c[i][j][k] = q.c[i][k][j] = u(rng);
    }
  return q;
}

std::vector<double> divergenceByDifferences(const std::function<Matrix3(const double*)>& sigma,
                                            int dim) {
  // The stress is linear in x, so its divergence is the same everywhere and the choice of point is
  // free. The step can then be large, which keeps rounding near 1e-13 against a tolerance of 1e-9.
  // In 2-D the third coordinate is carried along but never read.
  const double x0[3] = {0.3, -0.2, 0.5}, h = 1e-3;
  std::vector<double> div(static_cast<std::size_t>(dim), 0.0);
  for (int j = 0; j < dim; ++j) {
    double xp[3] = {x0[0], x0[1], x0[2]}, xm[3] = {x0[0], x0[1], x0[2]};
    xp[j] += h;
    xm[j] -= h;
    const Matrix3 sp = sigma(xp), sm = sigma(xm);
    // Row i of the divergence sums the derivative of sigma_ij along axis j, so each pass of the
    // outer loop adds one direction to all rows.
    for (int i = 0; i < dim; ++i) div[i] += (sp[i][j] - sm[i][j]) / (2 * h);
  }
  return div;
}

TEST_F(SLPointLawsTest, StressDivergenceEqualsTheDivergenceOfTheStressField) {
  const double E = 2.5, nu = 0.3;
  auto expectVector = [](const vTensor<double>& out, const std::vector<double>& expected) {
    ASSERT_EQ(out.getOrder(), 1);
    ASSERT_EQ(out.numComponents(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(out(static_cast<int>(i)), expected[i], 1e-9) << i;
  };
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE(trial);
    vTensor<double> out;
    // Isotropic: the Navier operator in plane strain, plane stress and 3-D.
    const Quadratic q2 = randomQuadratic(rng, 2), q3 = randomQuadratic(rng, 3);
    computeIsotropicStressDivergence(q2.hessian(), out, nu, E, slpm_planeStrain, 2);
    expectVector(out, divergenceByDifferences(
                          [&](const double* x) { return lameStress(q2.strain(x), lameOf(E, nu), 2); }, 2));
    computeIsotropicStressDivergence(q2.hessian(), out, nu, E, slpm_planeStress, 2);
    expectVector(out, divergenceByDifferences(
                          [&](const double* x) { return planeStressStress(q2.strain(x), E, nu); }, 2));
    computeIsotropicStressDivergence(q3.hessian(), out, nu, E, slpm_3D, 3);
    expectVector(out, divergenceByDifferences(
                          [&](const double* x) { return lameStress(q3.strain(x), lameOf(E, nu), 3); }, 3));
    // The isotropic plane-strain stiffness through the Voigt form agrees.
    vTensor<double> C2;
    isotropicStiffness(C2, slpm_planeStrain, E, nu);
    vTensor<double> viaVoigt;
    // The same material given as a matrix must reproduce the isotropic formula, which ties the two
    // code paths together directly and to a tighter tolerance than the differences allow.
    computeStressDivergence2D(q2.hessian(), viaVoigt, C2);
    computeIsotropicStressDivergence(q2.hessian(), out, nu, E, slpm_planeStrain, 2);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(viaVoigt(i), out(i), 1e-12);

    // Anisotropic: a general 2-D stiffness and a rotated orthotropic 3-D one with shear factors.
    computeStressDivergence2D(q2.hessian(), out, general2D());
    expectVector(out, divergenceByDifferences(
                          [&](const double* x) { return qbtest::stressByVoigt(general2D(), q2.strain(x), 2); }, 2));
    const vTensor<double> C3 = anisotropicStiffness3D(rng);
    const double fXZ = 1.7, fYZ = 0.6;
    computeStressDivergence3D(q3.hessian(), out, C3, fXZ, fYZ);
    expectVector(out, divergenceByDifferences(
                          [&](const double* x) {
                            // The factors act on the stress after the product, on both mirrored
                            // entries: [0][2] feeds the x row through the z derivative, and [2][0]
                            // the z row through the x derivative.
                            Matrix3 s = qbtest::stressByVoigt(C3, q3.strain(x), 3);
                            s[0][2] *= fXZ;
                            s[2][0] *= fXZ;
                            s[1][2] *= fYZ;
                            s[2][1] *= fYZ;
                            return s;
                          },
                          3));
  }
  // 1-D and anti-plane shear.
  vTensor<double> out;
  computeStressDivergence1D(qbtest::thirdOrderOf(1, 1, 1, [](int, int, int) { return 0.3; }), out,
                            qbtest::symmetricOf({{200.0}}));
  EXPECT_DOUBLE_EQ(out(0), 60.0);
  computeIsotropicStressDivergence(qbtest::thirdOrderOf(1, 1, 1, [](int, int, int) { return 0.3; }),
                                   out, 0.3, 200.0, slpm_1D, 1);
  EXPECT_DOUBLE_EQ(out(0), 60.0);
  // The input is the matrix of second derivatives of the single out-of-plane displacement. The
  // result is the scalar G (0.5 + 0.25) with G = 1; the 9s off the diagonal are there to show up
  // if they leak into the sum.
  computeIsotropicStressDivergence(qbtest::matrixOf({{0.5, 9}, {9, 0.25}}), out, 0.3, 2.6,
                                   slpm_antiPlane, 2);
  ASSERT_EQ(out.getOrder(), 0);
  EXPECT_NEAR(out(), 1.0 * 0.75, 1e-15);
}

TEST_F(SLPointLawsTest, StrainFromDisplacementGradient) {
  vTensor<double> strain, copy;
  // A rotation gradient gives no strain.
  strainFromDisplacementGradient(qbtest::matrixOf({{0, -1}, {1, 0}}), qbtest::vectorOf({3, 4}),
                                 strain, copy, 2);
  EXPECT_EQ(strain.tensorType, tenSYM);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(strain[f], 0.0);
  EXPECT_EQ(copy(1), 4.0);
  strainFromDisplacementGradient(qbtest::matrixOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
                                 qbtest::vectorOf({1, 2, 3}), strain, copy, 3);
  // Each shear is the mean of two mirrored gradient entries: (2 + 4) / 2 = 3 here, then (7 + 3) /
  // 2 = 5 and (6 + 8) / 2 = 7. All are exact in binary, so plain equality holds.
  EXPECT_EQ(strain(0, 1), 3.0);
  EXPECT_EQ(strain(2, 0), 5.0);
  EXPECT_EQ(strain(1, 2), 7.0);
  EXPECT_EQ(strain(2, 2), 9.0);
  // Anti-plane: the gradient of w is the strain vector.
  strainFromDisplacementGradient(qbtest::vectorOf({0.1, 0.2}), qbtest::scalarOf(5.0), strain, copy, 2);
  ASSERT_EQ(strain.getOrder(), 1);
  EXPECT_EQ(strain(1), 0.2);
  ASSERT_EQ(copy.getOrder(), 0);
  EXPECT_EQ(copy(), 5.0);
}

TEST_F(SLPointLawsTest, VelocitySource) {
  vTensor<double> m, s;
  // The first output is the first input times the factor 2. The source subtracts the other two
  // inputs from it and divides by the factor: (2 - 0.5 - 0.25) / 2 = 0.625, and (4 - 1 - 0) / 2 =
  // 1.5 for the second component.
  computeVelocitySource(qbtest::vectorOf({1, 2}), qbtest::vectorOf({0.5, 1}), m,
                        qbtest::vectorOf({0.25, 0}), s, 2.0, 2);
  EXPECT_DOUBLE_EQ(m(0), 2.0);
  EXPECT_DOUBLE_EQ(m(1), 4.0);
  EXPECT_DOUBLE_EQ(s(0), (2.0 - 0.5 - 0.25) / 2.0);
  EXPECT_DOUBLE_EQ(s(1), 1.5);
  computeVelocitySource(qbtest::scalarOf(3), qbtest::scalarOf(1), m, qbtest::scalarOf(2), s, 4.0, 2);
  ASSERT_EQ(m.getOrder(), 0);
  EXPECT_DOUBLE_EQ(m(), 12.0);
  EXPECT_DOUBLE_EQ(s(), 9.0 / 4.0);
}

TEST_F(SLPointLawsTest, VoigtMatrixOfTensorBySetting) {
  blitz::Array<double, 2> K;
  voigtMatrixOfTensor(slpm_antiPlane, general2D(), K, true, 2);
  // The anti-plane setting yields a single entry, the first of the matrix, even though the
  // dimension passed is 2.
  ASSERT_EQ(K.rows(), 1);
  EXPECT_EQ(K(0, 0), 9.0);
  // Flat order xx, xy, yy: the xy column doubled for a stiffness, the xy row halved otherwise.
  voigtMatrixOfTensor(slpm_planeStress, general2D(), K, true, 2);
  ASSERT_EQ(K.rows(), 3);
  EXPECT_EQ(K(0, 1), 2 * 0.5);
  EXPECT_EQ(K(1, 0), 0.5);
  EXPECT_EQ(K(2, 2), 7.0);
  voigtMatrixOfTensor2D(general2D(), K, false);
  EXPECT_EQ(K(1, 0), 0.25);
  EXPECT_EQ(K(0, 1), 0.5);
  // Any other count leaves the matrix as it was.
  voigtMatrixOfTensor(slpm_3D, general2D(), K, true, 4);
  // The 0.25 was left by the compliance call above, so this check depends on that call coming last
  // before the unsupported one.
  EXPECT_EQ(K(1, 0), 0.25);
}

TEST_F(SLPointLawsTest, RepeatedCallsIntoShapedOutputsAllocateNothing) {
  const double E = 2.5, nu = 0.3;
  const vTensor<double> e3 = qbtest::symmetricTensorOf(qbtest::randomSymmetric(rng, 3), 3);
  const vTensor<double> C3 = anisotropicStiffness3D(rng);
  const Quadratic q3 = randomQuadratic(rng, 3);
  const vTensor<double> H = q3.hessian();
  vTensor<double> stress, divergence;
  double W = 0;
  blitz::Array<double, 2> K;
  blitz::Array<double, 1> dW;
  // All calls are 3-D and share their outputs, so each finds them already in the shape it needs.
  // Adding a call of another dimension would reshape them and break the count.
  auto calls = [&] {
    stressFromStrainIsotropic(e3, stress, nu, E, slpm_3D, 3);
    applyVoigt3D(e3, stress, C3, 1.0, 1.0, true);
    computeStressAndTangent(e3, false, true, true, false, slpm_3D, C3, E, nu, stress, W, K, dW);
    computeIsotropicStressDivergence(H, divergence, nu, E, slpm_3D, 3);
    computeStressDivergence3D(H, divergence, C3, 1.0, 1.0);
  };
  // The first round gives the outputs their storage and has to run before the watch starts; only
  // the five repeats are counted.
  calls();
  const qbtest::AllocationWatch watch;
  for (int r = 0; r < 5; ++r) calls();
  EXPECT_EQ(watch.count(), 0u);
}

TEST_F(SLPointLawsTest, UnsupportedSettingsStop) {
  vTensor<double> none, out;
  double W = 0;
  blitz::Array<double, 2> K;
  blitz::Array<double, 1> dW;
  // The flag before the plane mode asks for the given material tensor, which anti-plane shear does
  // not support on either side. The compliance call below also turns on uniform mode and must
  // still stop with this message.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              computeStressAndTangent(qbtest::vectorOf({1, 2}), false, true, true, true,
                                      slpm_antiPlane, general2D(), 1, 0.3, out, W, K, dW);
            }),
            "computeStressAndTangent: anti-plane shear with a given material tensor is not supported\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              computeStrainAndTangent(qbtest::vectorOf({1, 2}), true, true, true, true,
                                      slpm_antiPlane, general2D(), 1, 0.3, out, W, K, dW);
            }),
            "computeStrainAndTangent: anti-plane shear with a given material tensor is not supported\n");
  // A plane mode must fit the dimension: the 3-D mode with a dimension of 2 has no law to choose,
  // so the call stops instead of falling back to one.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              stressFromStrainIsotropic(qbtest::symmetricOf({{1, 0}, {0, 1}}), out, 0.3, 1,
                                        slpm_3D, 2);
            }),
            "unknown planeMode for 2D setting!\n");
  // The plane mode is a valid one here; the dimension 4 alone causes the stop, and the message
  // names it.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              strainFromStressIsotropic(qbtest::symmetricOf({{1, 0}, {0, 1}}), out, 0.3, 1,
                                        slpm_planeStrain, 4);
            }),
            "invalid crdSpaceDim!\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              computeStressAndTangent(qbtest::symmetricOf({{1, 0}, {0, 1}}), false, true, true,
                                      false, slpm_all, general2D(), 1, 0.3, out, W, K, dW);
            }),
            "unknown planeMode for 2D setting!\n");
  QB_EXPECT_FATAL(computeIsotropicStressDivergence(qbtest::thirdOrderOf(2, 2, 2, [](int, int, int) {
                                                     return 0.0;
                                                   }),
                                                   out, 0.3, 1.0, slpm_3D, 2),
                  "unknown planeMode for 2D setting!\n");
}

}  // namespace
