/*
 * Checks the constructors of elastic stiffness and compliance matrices in Voigt form, and the
 * functions that reduce, project, invert and read them back. Correct results are pinned by
 * comparing independent routes: a stiffness times its compliance must give the identity,
 * hand-derived closed forms must match, and constants recovered from a matrix must equal those
 * that built it. Invalid settings and singular or NaN input are driven through tables of closures
 * whose stop messages are compared in full. Each test builds its own tensors, so no test needs
 * another to run first.
 */
#include "physics/sl/slstiffness.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/sl/slconstitutivetestsupport.h"
#include "physics/sl/slfracconstants.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::Dense;

namespace {

// Adds nothing to the shared fixture; deriving gives these tests a suite name of their own.
class SLStiffnessTest : public qbtest::SLConstitutiveTest {};

// Turns a plain list into the order-1 tensor that the parameter-driven constructors take. The
// meaning and number of the entries depend on the symmetry code passed beside it: 0 isotropic, 1
// orthotropic, 2 transversely isotropic, 3 general.
vTensor<double> params(const std::vector<double>& p) { return qbtest::vectorOf(p); }

// Stiffness and compliance built by one pair of constructors.
struct InversePairCase {
  std::string name;
  // Fills both outputs from the same constants. std::function lets closures with different
  // captures sit in one table.
  std::function<void(vTensor<double>& stiffness, vTensor<double>& compliance)> build;
  // Expected number of rows: 6 in 3-D, 3 for a plane mode, 1 for a bar.
  int size;
};

const std::vector<double> kOrthoEngineering{10, 5, 3, 0.25, 0.2, 0.3, 2, 1.5, 1.2};
const std::vector<double> kOrthoStiffness{10, 8, 6, 3, 2, 2.5, 1.5, 1.8, 2.2};
// Two moduli, two Poisson ratios, then the independent shear modulus. Equal pairs with G = E / (2
// (1 + nu)) would make the material isotropic.
const std::vector<double> kTransverseEngineering{8, 4, 0.3, 0.25, 1.7};
// Order is C11, C33, C12, C13, C44. C66 is not an entry because it follows from the others, here
// (10 - 3) / 2 = 3.5.
const std::vector<double> kTransverseStiffness{10, 7, 3, 2, 2};

// Builds the table for the identity test. Each factory takes its parameters by value and its
// closure copies them again, because the closures run after this function has returned and a
// captured reference would dangle.
std::vector<InversePairCase> inversePairCases() {
  auto engineering3D = [](std::vector<double> p, int sym) {
    return [p, sym](vTensor<double>& C, vTensor<double>& D) {
      stiffness3DFromEngineering(params(p), C, sym);
      compliance3DFromEngineering(params(p), D, sym);
    };
  };
  auto constants3D = [](std::vector<double> p, int sym) {
    return [p, sym](vTensor<double>& C, vTensor<double>& D) {
      stiffness3DFromStiffnessConstants(params(p), C, sym);
      compliance3DFromStiffnessConstants(params(p), D, sym);
    };
  };
  auto engineering2D = [](std::vector<double> p, int sym, int pm) {
    return [p, sym, pm](vTensor<double>& C, vTensor<double>& D) {
      // The compliance is the primary output here and the stiffness is the optional inverse
      // requested by the last flag, so D and C change places compared with the stiffness-constant
      // version below.
      plane2DFromEngineering(params(p), D, sym, pm, C, true);
    };
  };
  auto constants2D = [](std::vector<double> p, int sym, int pm) {
    return [p, sym, pm](vTensor<double>& C, vTensor<double>& D) {
      plane2DFromStiffnessConstants(params(p), C, sym, pm, D, true);
    };
  };
  auto isotropic = [](int pm, double E, double nu) {
    return [pm, E, nu](vTensor<double>& C, vTensor<double>& D) {
      isotropicStiffness(C, pm, E, nu);
      isotropicCompliance(D, pm, E, nu);
    };
  };
  // The orthotropic 2-D rows use engineering constants only in plane stress and stiffness
  // constants only in plane strain, since the opposite pairings stop with an error. The isotropic
  // rows can use both modes with either kind of constants.
  return {
      {"isotropic E nu, 3-D", engineering3D({2.5, 0.3}, 0), 6},
      {"isotropic Lame, 3-D", constants3D({1.2, 0.8}, 0), 6},
      {"orthotropic engineering, 3-D", engineering3D(kOrthoEngineering, 1), 6},
      {"orthotropic stiffness constants, 3-D", constants3D(kOrthoStiffness, 1), 6},
      {"transversely isotropic engineering, 3-D", engineering3D(kTransverseEngineering, 2), 6},
      {"transversely isotropic stiffness constants, 3-D", constants3D(kTransverseStiffness, 2), 6},
      {"isotropic E nu, plane strain", engineering2D({2.5, 0.3}, 0, slpm_planeStrain), 3},
      {"isotropic E nu, plane stress", engineering2D({2.5, 0.3}, 0, slpm_planeStress), 3},
      {"isotropic Lame, plane strain", constants2D({1.2, 0.8}, 0, slpm_planeStrain), 3},
      {"isotropic Lame, plane stress", constants2D({1.2, 0.8}, 0, slpm_planeStress), 3},
      {"orthotropic engineering, plane stress",
       engineering2D({10, 4, 0.3, 1.5}, 1, slpm_planeStress), 3},
      {"orthotropic stiffness constants, plane strain",
       constants2D({10, 6, 2, 1.5}, 1, slpm_planeStrain), 3},
      {"general compliance, 2-D", engineering2D({0.2, -0.05, 0.01, 0.3, 0.02, 0.7}, 3, 1), 3},
      {"general stiffness, 2-D", constants2D({9, 2, 0.5, 7, 0.3, 2}, 3, 2), 3},
      {"isotropic, 1-D", isotropic(slpm_1D, 200.0, 0.3), 1},
      {"isotropic, plane strain", isotropic(slpm_planeStrain, 3.0, 0.2), 3},
      {"isotropic, plane stress", isotropic(slpm_planeStress, 3.0, 0.2), 3},
      {"isotropic, 3-D", isotropic(slpm_3D, 3.0, 0.2), 6},
  };
}

TEST_F(SLStiffnessTest, StiffnessTimesComplianceIsTheIdentityForEveryMaterial) {
  for (const InversePairCase& c : inversePairCases()) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that no shape or value from one material can carry over into the
    // next.
    vTensor<double> C, D;
    c.build(C, D);
    // Both results must be in packed symmetric storage. A failed ASSERT leaves the whole test, so
    // later materials are not tried, whereas the final EXPECT lets the loop go on.
    ASSERT_EQ(C.tensorType, tenSYM);
    ASSERT_EQ(D.tensorType, tenSYM);
    const Dense product = qbtest::multiply(qbtest::denseOf(C), qbtest::denseOf(D));
    // Checks the dimension before the comparison, as an identity of the wrong size would otherwise
    // be compared with the product.
    ASSERT_EQ(static_cast<int>(product.size()), c.size);
    // The bound is looser than the 1e-14 used for closed forms because the round-off of two
    // constructions and a matrix product adds up here.
    EXPECT_LT(qbtest::relativeDifference(product, qbtest::identity(c.size)), 1e-10);
  }
}

TEST_F(SLStiffnessTest, IsotropicMatricesHaveTheirClosedForms) {
  vTensor<double> C;
  // With E = 1 and nu = 0.25, lambda = 0.25 / (1.25 * 0.5) = 0.4 and mu = 1 / 2.5 = 0.4, so the
  // diagonal is lambda + 2 mu = 1.2 and the coupling is 0.4.
  isotropicStiffness(C, slpm_planeStrain, 1.0, 0.25);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(C),
                                        {{1.2, 0.4, 0}, {0.4, 1.2, 0}, {0, 0, 0.4}}),
            1e-14);
  // Plane stress has E / (1 - nu^2) = 1 / 0.9375 = 16/15 on the diagonal and nu times that, 4/15,
  // beside it. The shear entry stays at mu = 0.4.
  isotropicStiffness(C, slpm_planeStress, 1.0, 0.25);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(C), {{16.0 / 15, 4.0 / 15, 0},
                                                            {4.0 / 15, 16.0 / 15, 0},
                                                            {0, 0, 0.4}}),
            1e-14);
  vTensor<double> D;
  // Plane strain compliance is (1 - nu^2) / E = 0.9375 on the diagonal and -nu (1 + nu) / E =
  // -0.3125 beside it. The shear entry is 1 / mu = 2.5, which goes with engineering shear strain.
  isotropicCompliance(D, slpm_planeStrain, 1.0, 0.25);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(D),
                                        {{0.9375, -0.3125, 0}, {-0.3125, 0.9375, 0}, {0, 0, 2.5}}),
            1e-14);

  // Lame form against E and nu: lambda = E nu / ((1 + nu)(1 - 2 nu)), mu = E / (2 (1 + nu)).
  const double E = 3.0, nu = 0.2, lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), mu = E / (2 * (1 + nu));
  vTensor<double> lame, engineering;
  isotropicStiffnessLame3D(lambda, mu, lame);
  isotropicStiffness(engineering, slpm_3D, E, nu);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(engineering), qbtest::denseOf(lame)), 1e-14);
  // These four entries pin the Voigt layout: normal components at 0 to 2, shear at 3 to 5, no
  // coupling between the two blocks. The shear diagonal is mu and not 2 mu, again because the
  // shear strain is the engineering one.
  EXPECT_DOUBLE_EQ(lame(0, 0), lambda + 2 * mu);
  EXPECT_DOUBLE_EQ(lame(1, 2), lambda);
  EXPECT_DOUBLE_EQ(lame(4, 4), mu);
  EXPECT_DOUBLE_EQ(lame(0, 3), 0.0);

  // The full isotropic Voigt matrix agrees with the dedicated constructors.
  for (int pm : {slpm_planeStrain, slpm_planeStress, slpm_3D}) {
    SCOPED_TRACE(pm);
    vTensor<double> byValues, dedicated;
    // This function takes nu before E, the reverse of isotropicStiffness; swapping them still
    // compiles because both are doubles. The flag picks stiffness when true and compliance when
    // false.
    isotropicVoigtMatrix(nu, E, pm, true, byValues);
    isotropicStiffness(dedicated, pm, E, nu);
    EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(byValues), qbtest::denseOf(dedicated)),
              1e-14);
    isotropicVoigtMatrix(nu, E, pm, false, byValues);
    isotropicCompliance(dedicated, pm, E, nu);
    EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(byValues), qbtest::denseOf(dedicated)),
              1e-14);
  }
}

TEST_F(SLStiffnessTest, OneDimensionalAndAntiPlaneIsotropicMatrices) {
  vTensor<double> M;
  // A bar has the single entry E, or 1 / 200 = 0.005 for the compliance, and nu has no effect on
  // it.
  isotropicVoigtMatrix(0.3, 200.0, slpm_1D, true, M);
  EXPECT_EQ(qbtest::denseOf(M), (Dense{{200.0}}));
  isotropicVoigtMatrix(0.3, 200.0, slpm_1D, false, M);
  EXPECT_EQ(qbtest::denseOf(M), (Dense{{0.005}}));
  // Anti-plane shear: diag(G, G, 0) with the default count of 2 normal components.
  const double G = 2.6 / (2 * 1.3);
  // E = 2.6 and nu = 0.3 give G = 2.6 / 2.6 = 1. The final -1 asks for the default count of normal
  // components.
  isotropicVoigtMatrix(0.3, 2.6, slpm_antiPlane, true, M, -1);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(M), {{G, 0, 0}, {0, G, 0}, {0, 0, 0}}),
            1e-15);
  // Only the two shear entries are inverted and the third row stays zero. The product with the
  // stiffness is therefore not the identity, and this mode could not pass the inverse-pair test.
  isotropicVoigtMatrix(0.3, 2.6, slpm_antiPlane, false, M, -1);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(M),
                                        {{1 / G, 0, 0}, {0, 1 / G, 0}, {0, 0, 0}}),
            1e-15);
  // A negative nu marks E as holding G.
  isotropicVoigtMatrix(-1.0, 7.0, slpm_antiPlane, true, M, -1);
  EXPECT_EQ(qbtest::denseOf(M), (Dense{{7, 0, 0}, {0, 7, 0}, {0, 0, 0}}));
}

TEST_F(SLStiffnessTest, ReductionsGiveThePlaneAndBarMatrices) {
  const double E = 2.0, nu = 0.3;
  vTensor<double> C3, D3, C2, D2, reduced;
  isotropicStiffness(C3, slpm_3D, E, nu);
  isotropicCompliance3D(D3, E, nu);
  // Plane strain sets the out-of-plane strains to zero, so dropping their rows and columns from
  // the 3-D stiffness already gives the plane strain stiffness.
  reduceVoigt3DTo2D(C3, reduced);
  isotropicStiffness(C2, slpm_planeStrain, E, nu);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(reduced), qbtest::denseOf(C2)), 1e-14);
  // Plane stress sets the out-of-plane stresses to zero instead, so it is the compliance that may
  // be cut down. Cutting the stiffness would give plane strain, so the two reductions must not be
  // exchanged.
  reduceVoigt3DTo2D(D3, reduced);
  isotropicCompliance(D2, slpm_planeStress, E, nu);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(reduced), qbtest::denseOf(D2)), 1e-14);

  // The bar modulus of an orthotropic material along axis 1 is E1.
  vTensor<double> D, compliance1D, stiffness1D;
  compliance3DFromEngineering(params(kOrthoEngineering), D, 1);
  // A bar under axial stress alone has compliance D(0, 0) = 1 / 10, and the stiffness is its
  // reciprocal, 10. The (0, 0) entry of the 3-D stiffness would be larger, because it also holds
  // back the lateral strain.
  reduceCompliance3DTo1D(D, compliance1D, stiffness1D);
  EXPECT_DOUBLE_EQ(compliance1D(0, 0), 0.1);
  EXPECT_DOUBLE_EQ(stiffness1D(0, 0), 10.0);
  EXPECT_EQ(stiffness1D.tensorType, tenSYM);
}

TEST_F(SLStiffnessTest, AnisotropicConstructorsHaveTheirClosedForms) {
  // Without Poisson coupling the orthotropic stiffness is diagonal.
  vTensor<double> C;
  // The shear moduli end up in reverse order on the diagonal: 2, 1.5, 1.2 are passed, and they
  // land at (5, 5), (4, 4) and (3, 3). Unequal values make a mix-up visible.
  orthotropicStiffness3D(C, 10, 5, 3, 0, 0, 0, 2, 1.5, 1.2);
  EXPECT_EQ(qbtest::denseOf(C), (Dense{{10, 0, 0, 0, 0, 0},
                                        {0, 5, 0, 0, 0, 0},
                                        {0, 0, 3, 0, 0, 0},
                                        {0, 0, 0, 1.2, 0, 0},
                                        {0, 0, 0, 0, 1.5, 0},
                                        {0, 0, 0, 0, 0, 2}}));
  // Transverse isotropy: C66 = (C11 - C12) / 2, and with C33 = C11, C13 = C12,
  // C44 = (C11 - C12) / 2 the material is isotropic with lambda = C12, mu = C44.
  stiffness3DFromStiffnessConstants(params(kTransverseStiffness), C, 2);
  EXPECT_DOUBLE_EQ(C(5, 5), (10.0 - 3.0) / 2);
  EXPECT_DOUBLE_EQ(C(1, 1), 10.0);
  EXPECT_DOUBLE_EQ(C(1, 2), 2.0);
  EXPECT_DOUBLE_EQ(C(3, 3), 2.0);
  vTensor<double> isotropicC;
  // Here C44 = (10 - 3) / 2 = 3.5, and lambda + 2 mu = 3 + 7 = 10 equals C11, so the five
  // constants describe an isotropic material.
  stiffness3DFromStiffnessConstants(params({10, 10, 3, 3, 3.5}), C, 2);
  isotropicStiffnessLame3D(3.0, 3.5, isotropicC);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(C), qbtest::denseOf(isotropicC)), 1e-15);
  // The engineering form degenerates the same way.
  stiffness3DFromEngineering(params({2.0, 2.0, 0.3, 0.3, 2.0 / 2.6}), C, 2);
  isotropicStiffness(isotropicC, slpm_3D, 2.0, 0.3);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(C), qbtest::denseOf(isotropicC)), 1e-14);

  vTensor<double> C2, D2;
  // The arguments are C11, C22, C12, C66, with both normal terms ahead of the coupling.
  orthotropicStiffness2D(10, 6, 2, 1.5, C2);
  EXPECT_EQ(qbtest::denseOf(C2), (Dense{{10, 2, 0}, {2, 6, 0}, {0, 0, 1.5}}));
  // The coupling is -nu12 / E1 = -0.3 / 10 = -0.03, and the other entries are the reciprocals 1 /
  // 10, 1 / 4 and 1 / 1.5.
  orthotropicCompliance2D(D2, 10, 4, 0.3, 1.5);
  EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(D2),
                                        {{0.1, -0.03, 0}, {-0.03, 0.25, 0}, {0, 0, 1 / 1.5}}),
            1e-15);
  // General 2-D: the six parameters are the upper triangle, row by row.
  plane2DFromStiffnessConstants(params({9, 2, 0.5, 7, 0.3, 2}), C2, 3, slpm_planeStrain, D2, false);
  EXPECT_EQ(qbtest::denseOf(C2), (Dense{{9, 2, 0.5}, {2, 7, 0.3}, {0.5, 0.3, 2}}));
}

// A matrix that is already isotropic must come through the projection unchanged, with its own E
// and nu. An orthotropic one is then compared with the average of its entries over all in-plane
// rotations.
TEST_F(SLStiffnessTest, IsotropicProjectionRecoversTheConstants) {
  for (int pm : {slpm_planeStrain, slpm_planeStress}) {
    SCOPED_TRACE(pm);
    vTensor<double> C, projected;
    isotropicStiffness(C, pm, 2.5, 0.28);
    double E = 0, nu = 0;
    // E and nu are outputs, interpreted for the given plane mode: the same matrix read in the
    // other mode would yield different constants.
    isotropicProjection2D(C, pm, E, nu, projected);
    EXPECT_NEAR(E, 2.5, 1e-13);
    EXPECT_NEAR(nu, 0.28, 1e-14);
    EXPECT_LT(qbtest::relativeDifference(qbtest::denseOf(projected), qbtest::denseOf(C)), 1e-14);
  }
  // An orthotropic stiffness projects onto the mean of its axes: (0,0) = (1,1) = L, (0,2) = 0.
  vTensor<double> C, projected;
  orthotropicStiffness2D(10, 6, 2, 1.5, C);
  double E = 0, nu = 0;
  isotropicProjection2D(C, slpm_planeStrain, E, nu, projected);
  // L = 3 (C11 + C22) / 8 + C12 / 4 + C66 / 2 = 6 + 0.5 + 0.75 = 7.25. The coupling below comes to
  // 2 + 1.5 - 0.75 = 2.75 and the shear to 2 - 0.5 + 0.75 = 2.25, which keeps the isotropic rule
  // (7.25 - 2.75) / 2 = 2.25.
  const double L = 3.0 * 16 / 8 + 2.0 / 4 + 1.5 / 2;
  EXPECT_DOUBLE_EQ(projected(0, 0), L);
  EXPECT_DOUBLE_EQ(projected(1, 1), L);
  EXPECT_DOUBLE_EQ(projected(0, 1), 16.0 / 8 + 3.0 * 2 / 4 - 1.5 / 2);
  EXPECT_DOUBLE_EQ(projected(2, 2), 16.0 / 8 - 2.0 / 4 + 1.5 / 2);
  EXPECT_DOUBLE_EQ(projected(0, 2), 0.0);
}

TEST_F(SLStiffnessTest, IsotropicConstantsOfVoigtMatrices) {
  const double E = 2.5, nu = 0.3;
  std::vector<double> out;
  // The constants can be read through the stiffness or through the compliance. Both routes must
  // agree, whichever of the two matrices is handed in.
  for (bool useCompliance : {false, true}) {
    SCOPED_TRACE(useCompliance);
    vTensor<double> C;
    isotropicStiffness(C, slpm_3D, E, nu);
    // The first flag says that the matrix is a stiffness, and the last one asks for the stiffness
    // components as well. Without them the output holds just E and nu.
    isotropicConstantsOfVoigt(out, C, true, slpm_3D, useCompliance, false, 1.0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], E, 1e-12);
    EXPECT_NEAR(out[1], nu, 1e-13);
    // From the compliance, scaled: S = scale * matrix.
    vTensor<double> D;
    isotropicCompliance(D, slpm_3D, E, nu);
    vTensor<double> halfD = 0.5 * D;
    // The scale multiplies the compliance, so 2 * 0.5 D gives D back and the constants are those
    // of the unscaled material.
    isotropicConstantsOfVoigt(out, halfD, false, slpm_3D, useCompliance, false, 2.0);
    EXPECT_NEAR(out[0], E, 1e-12);
    EXPECT_NEAR(out[1], nu, 1e-13);
    // Plane strain gives the constants back.
    isotropicStiffness(C, slpm_planeStrain, E, nu);
    isotropicConstantsOfVoigt(out, C, true, slpm_planeStrain, useCompliance, false, 1.0);
    EXPECT_NEAR(out[0], E, 1e-12);
    EXPECT_NEAR(out[1], nu, 1e-13);
    // Plane stress inverts the 3-D relations: the constants of the equivalent plane-strain
    // material, nu / (1 + nu) and E (1 + 2 nu) / (1 + nu)^2.
    isotropicStiffness(C, slpm_planeStress, E, nu);
    // For E = 2.5 and nu = 0.3 the result is nu = 0.3 / 1.3, about 0.231, and E = 2.5 * 1.6 /
    // 1.69, about 2.367. Callers must not expect the original constants in this mode.
    isotropicConstantsOfVoigt(out, C, true, slpm_planeStress, useCompliance, false, 1.0);
    EXPECT_NEAR(out[0], E * (1 + 2 * nu) / ((1 + nu) * (1 + nu)), 1e-12);
    EXPECT_NEAR(out[1], nu / (1 + nu), 1e-13);
  }
  // A full-storage matrix is converted to packed storage in place; the stiffness components follow
  // E and nu, divided by the scale.
  vTensor<double> C;
  isotropicStiffness(C, slpm_planeStrain, E, nu);
  vTensor<double> full = qbtest::matrixOf(qbtest::denseOf(C));
  vTensor<double> scaled = 4.0 * full;
  // A stiffness of 4 C with scale 4 stands for C itself, the counterpart of multiplying the
  // compliance by the scale. The call also rewrites its input, so the caller's tensor has another
  // storage type afterwards.
  isotropicConstantsOfVoigt(out, scaled, true, slpm_planeStrain, false, true, 4.0);
  EXPECT_EQ(scaled.tensorType, tenSYM);
  EXPECT_DOUBLE_EQ(scaled(1, 0), 4.0 * C(0, 1));
  // Two constants followed by the six upper-triangle entries of a symmetric 3x3 matrix. The size
  // is asserted first because the loop below indexes up to out[7].
  ASSERT_EQ(out.size(), 8u);
  EXPECT_NEAR(out[0], E, 1e-12);
  // Both sides run through the packed storage order, so the entries past E and nu can be compared
  // by a flat index.
  for (int f = 0; f < 6; ++f) EXPECT_NEAR(out[2 + f], C[f], 1e-13) << f;
}

// Runs each invalid call through stopMessageOf, which hands back the stop text so that the whole
// table can run in one process. The texts are compared exactly, trailing newline included, so
// rewording a message in the library means changing it here.
TEST_F(SLStiffnessTest, ConstructorsStopOnInvalidSettings) {
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string message;
  };
  vTensor<double> a, b;
  // Output arguments for the calls below; their values are not checked. The closures capture them
  // by reference, which works because the table is run before this function returns.
  double d = 0, o = 0, s = 0;
  const std::string plainStrainMessage =
      "D (compliance) option for direct entry of 2D compliance, plane strain is not possible, "
      "provide full stiffness 6x6 values for 3D then reduce it to 2D plane strain\n";
  const std::string planeStressMessage =
      "C option for direct entry of 2D stiffness, plane stress is not possible, provide full "
      "stiffness 6x6 values for 3D then reduce it to 2D plane stress\n";
  const std::string transverse =
      "transverse isotropy in 2D is isotropic in plane so use isotropic option\n";
  const std::vector<Case> cases{
      {"entries, anti-plane in 2-D", [&] { isotropicStiffnessEntries(0.3, 1, 4, 2, d, o, s); },
       "unknown planeMode for 2D setting!\n"},
      {"entries, dimension 4", [&] { isotropicStiffnessEntries(0.3, 1, 3, 4, d, o, s); },
       "invalid crdSpaceDim!\n"},
      {"stiffness, anti-plane", [&] { isotropicStiffness(a, slpm_antiPlane, 1, 0.3); },
       "unknown planeMode for 2D setting!\n"},
      {"compliance, anti-plane", [&] { isotropicCompliance(a, slpm_antiPlane, 1, 0.3); },
       "Invalid type\n"},
      {"compliance values, 1-D", [&] { isotropicVoigtValues(0.3, 1, slpm_1D, false, d, o, s); },
       "isotropicVoigtValues: no isotropic compliance entries for this plane mode\n"},
      {"3-D engineering, general", [&] { stiffness3DFromEngineering(params({1, 2}), a, 3); },
       "invalid material model\n"},
      {"3-D compliance engineering, general",
       [&] { compliance3DFromEngineering(params({1, 2}), a, 3); }, "invalid material model\n"},
      {"3-D stiffness constants, general",
       [&] { stiffness3DFromStiffnessConstants(params({1, 2}), a, 3); },
       "invalid material model\n"},
      {"3-D compliance constants, symmetry 7",
       [&] { compliance3DFromStiffnessConstants(params({1, 2}), a, 7); },
       "invalid material model\n"},
      {"orthotropic engineering in plane strain",
       [&] { plane2DFromEngineering(params({1, 1, 0.2, 0.4}), a, 1, slpm_planeStrain, b, true); },
       plainStrainMessage},
      {"orthotropic stiffness in plane stress",
       [&] { plane2DFromStiffnessConstants(params({1, 1, 0.2, 0.4}), a, 1, slpm_planeStress, b, true); },
       planeStressMessage},
      {"2-D engineering, transverse",
       [&] { plane2DFromEngineering(params({1, 1, 0.2, 0.4, 1}), a, 2, slpm_planeStress, b, true); },
       transverse},
      {"2-D constants, transverse",
       [&] { plane2DFromStiffnessConstants(params({1, 1, 0.2, 0.4, 1}), a, 2, 1, b, true); },
       transverse},
      {"2-D engineering, symmetry 4",
       [&] { plane2DFromEngineering(params({1, 1}), a, 4, slpm_planeStress, b, true); },
       "invalid material model\n"},
      {"2-D constants, symmetry 4",
       [&] { plane2DFromStiffnessConstants(params({1, 1}), a, 4, slpm_planeStrain, b, true); },
       "invalid material model\n"},
      {"short orthotropic parameters",
       [&] { stiffness3DFromEngineering(params({1, 2, 3}), a, 1); },
       "stiffness3DFromEngineering: the material needs 9 strain-to-stress parameters\n"},
      {"projection, 3-D mode",
       [&] {
         // The matrix is a valid plane strain one, so the 3-D mode passed to the projection is the
         // only thing wrong.
         vTensor<double> C;
         isotropicStiffness(C, slpm_planeStrain, 1, 0.3);
         isotropicProjection2D(C, slpm_3D, d, o, a);
       },
       "unknown planeMode for 2D setting!\n"},
      {"constants of an order-1 tensor",
       [&] {
         vTensor<double> v = params({1, 2, 3});
         std::vector<double> out;
         isotropicConstantsOfVoigt(out, v, true, slpm_planeStrain, false, false, 1.0);
       },
       "Voigt stiffness must be order 2\n"},
      {"constants of a matrix of the wrong size",
       [&] {
         // A 6x6 matrix is read in a mode that expects 3x3.
         vTensor<double> C;
         isotropicStiffness(C, slpm_3D, 1, 0.3);
         std::vector<double> out;
         isotropicConstantsOfVoigt(out, C, true, slpm_planeStrain, false, false, 1.0);
       },
       "tensor does not have the right size\n"},
      {"constants of a singular matrix",
       [&] {
         // The first two rows are equal, so the determinant is zero although the size and symmetry
         // are right.
         vTensor<double> C = qbtest::symmetricOf({{1, 1, 0}, {1, 1, 0}, {0, 0, 1}});
         std::vector<double> out;
         isotropicConstantsOfVoigt(out, C, true, slpm_planeStrain, false, false, 1.0);
       },
       "cannot invert the matrix"},
      {"constants of a bar",
       [&] {
         // A 1x1 matrix is the right shape for a bar, so the stop comes from the mode: E and nu
         // cannot both be found from a single entry.
         vTensor<double> C = qbtest::symmetricOf({{1}});
         std::vector<double> out;
         isotropicConstantsOfVoigt(out, C, true, slpm_1D, false, false, 1.0);
       },
       "isotropicConstantsOfVoigt: a one-dimensional Voigt matrix has no shear entry\n"},
  };
  // The case name is attached to the expectation, and EXPECT lets the remaining cases run after a
  // mismatch.
  for (const Case& c : cases) EXPECT_EQ(qbtest::stopMessageOf(c.call), c.message) << c.name;
}

// Repeats an invalid call from the table without stopMessageOf, to check what a stop does to the
// process when nothing intercepts it.
TEST_F(SLStiffnessTest, AConstructorStopEndsTheProcessWithACrashReport) {
  vTensor<double> a;
  QB_EXPECT_FATAL(stiffness3DFromEngineering(params({1, 2}), a, 3), "invalid material model\n");
}

// Every inversion the constitutive library makes stops instead of handing on infinite moduli.
TEST_F(SLStiffnessTest, SingularAndNonFiniteInversionsStopNamingTheFunction) {
  const std::string tail = ": the matrix is singular or not finite, it has no inverse\n";
  // NaN needs cases of its own because it compares unequal to everything: a check such as det == 0
  // is false for it and would let it through.
  const double nan = std::nan("");
  vTensor<double> a, b;
  struct Case {
    std::string function;
    std::function<void()> call;
  };
  // Each entry breaks one inversion. With equal moduli nu12 = 1 makes nu21 = 1, so 1 - nu12 nu21 =
  // 0; {1, 1, 0, 1, 0, 1} unfolds to two equal rows; {2, 1, 0.5, 0} has a regular normal block, 2
  // * 1 - 0.25 = 1.75, and fails only through its zero shear term.
  const std::vector<Case> cases{
      {"complianceFromStiffnessEntries3D",
       [&] { complianceFromStiffnessEntries3D(2, 2, 2, 2, 2, 2, 1, 1, 1, a); }},  // det 0
      {"complianceFromStiffnessEntries3D",
       [&] { complianceFromStiffnessEntries3D(4, 4, 4, 1, 1, 1, 0, 1, 1, a); }},  // C44 = 0
      {"complianceFromStiffnessEntries3D",
       [&] { complianceFromStiffnessEntries3D(4, 4, nan, 1, 1, 1, 1, 1, 1, a); }},
      {"orthotropicStiffness3D",
       [&] { orthotropicStiffness3D(a, 1, 1, 1, 1, 0, 0, 1, 1, 1); }},  // nu12 nu21 = 1
      {"plane2DFromEngineering",
       [&] { plane2DFromEngineering(params({1, 1, 0, 1, 0, 1}), a, 3, 1, b, true); }},
      {"plane2DFromEngineering",
       [&] { plane2DFromEngineering(params({1, 0, 0, nan, 0, 1}), a, 3, 1, b, true); }},
      {"plane2DFromStiffnessConstants",
       [&] { plane2DFromStiffnessConstants(params({1, 1, 0, 1, 0, 1}), a, 3, 1, b, true); }},
      {"plane2DFromStiffnessConstants",
       [&] { plane2DFromStiffnessConstants(params({2, 1, 0.5, 0}), a, 1, 1, b, true); }},  // C66 = 0
      {"plane2DFromStiffnessConstants",
       [&] { plane2DFromStiffnessConstants(params({0, 0}), a, 0, 1, b, true); }},  // lambda = mu = 0
      {"invertSymmetricTensor3",
       [&] { invertSymmetricTensor3(qbtest::symmetricOf({{1, 2, 3}, {2, 4, 6}, {3, 6, 1}}), a); }},
      {"invertSymmetricTensor3",
       [&] { invertSymmetricTensor3(qbtest::symmetricOf({{1, 0, 0}, {0, nan, 0}, {0, 0, 1}}), a); }},
      {"reduceCompliance3DTo1D",
       [&] {
         vTensor<double> D;
         // The tensor is given a shape but no values; the case counts on its (0, 0) entry having
         // no finite reciprocal.
         D.setOrderDimType(2, 6, tenSYM);
         reduceCompliance3DTo1D(D, a, b);
       }},
  };
  // The message must begin with the function that was called, so an inversion helper shared by
  // several constructors has to report its caller's name and not its own.
  for (const Case& c : cases) EXPECT_EQ(qbtest::stopMessageOf(c.call), c.function + tail);
}

TEST_F(SLStiffnessTest, SymmetricInverseByCofactors) {
  // The determinant is 4 * 5.96 - 1 * 1.9 + 0.5 * (-1.3) = 21.29, far from zero, so the tight
  // bound below is fair.
  const Dense A{{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}};
  vTensor<double> B;
  invertSymmetricTensor3(qbtest::symmetricOf(A), B);
  EXPECT_EQ(B.tensorType, tenSYM);
  EXPECT_LT(qbtest::relativeDifference(qbtest::multiply(A, qbtest::denseOf(B)), qbtest::identity(3)),
            1e-14);
  // Only the upper triangle is read: a full matrix with another lower triangle gives the same.
  vTensor<double> full = qbtest::matrixOf({{4, 1, 0.5}, {99, 3, 0.2}, {99, 99, 2}});
  vTensor<double> fromFull;
  invertSymmetricTensor3(full, fromFull);
  // Exact equality holds because the same upper-triangle numbers go through the same arithmetic; a
  // tolerance could hide a read of one of the 99 entries.
  EXPECT_EQ(qbtest::denseOf(fromFull), qbtest::denseOf(B));
  // In place.
  vTensor<double> inPlace = qbtest::symmetricOf(A);
  // Input and output are the same object, so the inverse must take all it needs from the entries
  // before overwriting them. Writing (0, 0) early would spoil the cofactors that still use the 4.
  invertSymmetricTensor3(inPlace, inPlace);
  EXPECT_EQ(qbtest::denseOf(inPlace), qbtest::denseOf(B));
}

}  // namespace
