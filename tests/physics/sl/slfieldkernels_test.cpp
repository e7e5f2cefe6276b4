// The solid field kernels on the values of one side: isotropic and Voigt constitutive maps and the
// stress divergence, against elasticity written out in the test, and every derivative entry against
// a central finite difference of the kernel's own value.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "config/phyauxiliaryclasses.h"
#include "config/phyconfig.h"
#include "config/voigtmaps.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slmaterialkeys.h"
#include "support/testsupport.h"
#include "tensor/phydtensor.h"
#include "tensor/tensorops.h"

namespace {

using namespace qb;

// Keys shared by the tests. The constitutive tests read strain and write stress, or the reverse
// for compliance; the divergence tests read kH, the second derivatives of the displacement, and
// write kDiv.
const PhyFldC kStrain(pf_StrnL, Val);
const PhyFldC kStress(pf_StrsL, Val);
const PhyFldC kH(pf_Disp, DXY);
const PhyFldC kDiv(pf_StrsL, Div);
// Kernel flags: the low byte asks for the value and the next byte for the derivative, so 1 | (1 <<
// 8) = 257 asks for both, while a plain 1 computes the value alone.
constexpr int kBoth = 1 | (1 << 8);

// Holds one set of point fields that the helpers and tests share. A test seeds an input with
// setInput, runs a kernel that reads and writes fields at eInteriorI, then compares value() and
// derivative() with numbers worked out in the test.
class SLFieldKernels : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    fields.init(0, 0, true);
  }
  // The index maps are not members of the fixture and would outlive it, so what SetUp built is
  // undone after each test.
  void TearDown() override { resetVoigtIndexMaps(); }

  // The input's value, and as its derivative the unit row of each stored component: an output's
  // derivative row then holds d(output)/d(stored input component).
  void setInput(const PhyFldC& key, const vTensor<double>& value) {
    fields.getFieldValue(key, eInteriorI) = value;
    dTensor& d = fields.eI.eDValDeI[key];
    // Clears rows left by an earlier kernel or seed before the shape is taken from the new value;
    // without this, a field that was an output and is now an input could keep old entries.
    d.reset();
    d.setShapeFromTensor(value);
    const int m = value.numComponents();
    for (int q = 0; q < m; ++q) {
      // Row q is the q-th unit vector of length m, so the seed is the identity. With three stored
      // components, the second row is (0, 1, 0).
      blitz::Array<double, 1> unit(m);
      unit = 0.0;
      unit(q) = 1.0;
      d.setComponentFrom(q, unit, 0, m);
    }
  }
  const vTensor<double>& value(const PhyFldC& key) { return fields.getFieldValue(key, eInteriorI); }
  // Both indices count stored components: q picks the output component and k the input component.
  // For a symmetric tensor, an off-diagonal pair is one component, so its derivative covers both
  // positions: d(sigma_xy)/d(eps_xy) is 2 mu, not mu.
  double derivative(const PhyFldC& key, int q, int k) {
    return fields.eI.eDValDeI[key].tensor[q](k);
  }

  // Every derivative entry of out against the central difference of the kernel's value in each
  // stored input component.
  void expectDerivativesMatchDifferences(const PhyFldC& in, const PhyFldC& out,
                                         const std::function<void(int)>& kernel) {
    // Held as an object and not a reference, because the loop below overwrites the input field and
    // the base point is needed again at the end.
    const vTensor<double> base = value(in);
    setInput(in, base);
    kernel(kBoth);
    const int m = base.numComponents();
    const int nOut = value(out).numComponents();
    // The analytic rows are saved before any perturbed run, so the comparison does not depend on
    // what later kernel calls leave in the derivative field.
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(nOut));
    for (int q = 0; q < nOut; ++q)
      for (int k = 0; k < m; ++k) rows[static_cast<std::size_t>(q)].push_back(derivative(out, q, k));
    // The kernels under test are linear in their input, so a central difference has no truncation
    // error and what remains is round-off divided by 2h. The tolerance of 1e-6, scaled by the
    // output size, leaves room for that.
    const double h = 1e-6;
    for (int k = 0; k < m; ++k) {
      vTensor<double> plus = base, minus = base;
      plus[k] += h;
      minus[k] -= h;
      fields.getFieldValue(in, eInteriorI) = plus;
      // Flag 1 asks for the value alone; the unit seed rows are not needed for a difference of
      // values.
      kernel(1);
      const vTensor<double> vp = value(out);
      fields.getFieldValue(in, eInteriorI) = minus;
      kernel(1);
      const vTensor<double> vm = value(out);
      for (int q = 0; q < nOut; ++q)
        EXPECT_NEAR(rows[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)],
                    (vp[q] - vm[q]) / (2.0 * h), 1e-6 * (1.0 + std::abs(vp[q])))
            << "output " << q << " input " << k;
    }
    // Puts the input back and recomputes the output at the base point. Callers rely on this: the
    // isotropic test reads the stress after this check and feeds it to the compliance map.
    fields.getFieldValue(in, eInteriorI) = base;
    kernel(1);
  }

  PhyElementFields fields;
};

// Builds a symmetric tensor from the lower triangle of a; entries above the diagonal are ignored.
// So {{0.01, 0.0}, {0.02, 0.03}} has an xy component of 0.02, not 0. Rows must reach at least to
// the diagonal.
vTensor<double> symmetric(const std::vector<std::vector<double>>& a) {
  const int d = static_cast<int>(a.size());
  vTensor<double> t;
  t.setOrderDimType(2, d, tenSYM);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j <= i; ++j) t(i, j) = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return t;
}

// Lame constants of the material, and plane stress through its effective lambda.
struct Lame {
  double lambda, mu;
};
// Plane stress eliminates the out-of-plane strain through sigma_zz = 0, which changes lambda and
// leaves mu alone. With E 210 and nu 0.3, mu is 80.77 and lambda 121.15, and the effective lambda
// becomes 69.23, equal to E nu / (1 - nu^2). A nu of 0.5 would divide by zero.
Lame lameOf(double E, double nu, int planeMode) {
  const double mu = E / (2.0 * (1.0 + nu));
  double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  if (planeMode == slpm_planeStress) lambda = 2.0 * mu * lambda / (lambda + 2.0 * mu);
  return {lambda, mu};
}

TEST_F(SLFieldKernels, IsotropicStressIsLameLawWithConsistentDerivatives) {
  const double E = 210.0, nu = 0.3;
  struct Case {
    int dim;
    int planeMode;
  };
  // Each dimension is paired with a plane mode that fits it; dimension 2 appears twice because
  // plane strain and plane stress differ in lambda.
  for (const Case c : {Case{1, slpm_1D}, Case{2, slpm_planeStrain}, Case{2, slpm_planeStress},
                       Case{3, slpm_3D}}) {
    SCOPED_TRACE("dim " + std::to_string(c.dim) + " planeMode " + std::to_string(c.planeMode));
    fields.init(0, 0, true);  // a new point
    // One 3 x 3 strain serves all cases; the two resizes below cut it to its leading dim x dim
    // block. Just the lower triangle carries the shear values, which is what symmetric() reads and
    // what the loops compare.
    std::vector<std::vector<double>> e = {{0.01, 0.0, 0.0}, {0.004, -0.02, 0.0}, {0.003, 0.007, 0.015}};
    e.resize(static_cast<std::size_t>(c.dim));
    for (auto& row : e) row.resize(static_cast<std::size_t>(c.dim));
    setInput(kStrain, symmetric(e));
    // The kernel takes nu before E, the reverse of lameOf. Swapping two doubles would still
    // compile.
    isotropicStressFromStrain(fields, eInteriorI, nu, E, c.planeMode, c.dim, kBoth, kStrain,
                              kStress, 1);
    const vTensor<double>& s = value(kStress);
    ASSERT_EQ(s.getOrder(), 2);
    const Lame L = lameOf(E, nu, c.planeMode);
    double trace = 0.0;
    for (int i = 0; i < c.dim; ++i) trace += e[i][i];
    for (int i = 0; i < c.dim; ++i)
      for (int j = 0; j <= i; ++j) {
        // In one dimension the stress is uniaxial, so the law is E times the strain, 210 * 0.01 =
        // 2.1, and the Lame constants are not used. In plane strain the trace is -0.01, so
        // sigma_xx is 121.15 * (-0.01) + 161.54 * 0.01 = 0.404.
        const double truth = c.dim == 1 ? E * e[0][0]
                                        : (i == j ? L.lambda * trace : 0.0) + 2.0 * L.mu * e[i][j];
        EXPECT_NEAR(s(i, j), truth, 1e-9 * E) << i << j;
      }
    expectDerivativesMatchDifferences(kStrain, kStress, [&](int flags) {
      isotropicStressFromStrain(fields, eInteriorI, nu, E, c.planeMode, c.dim, flags, kStrain,
                                kStress, 1);
    });
    // The compliance map takes the stress back to the strain.
    const vTensor<double> stress = value(kStress);
    // Stress now becomes the input, so its derivative rows, until here d(stress)/d(strain), are
    // replaced by unit rows.
    setInput(kStress, stress);
    // The recovered strain goes under a different key from kStrain, so the original strain still
    // stored there cannot make the comparison pass by itself.
    isotropicStrainFromStress(fields, eInteriorI, nu, E, c.planeMode, c.dim, kBoth,
                              PhyFldC(pf_StrnL, DT), kStress, 1);
    for (int i = 0; i < c.dim; ++i)
      for (int j = 0; j <= i; ++j)
        EXPECT_NEAR(value(PhyFldC(pf_StrnL, DT))(i, j), e[i][j], 1e-12) << i << j;
    expectDerivativesMatchDifferences(kStress, PhyFldC(pf_StrnL, DT), [&](int flags) {
      isotropicStrainFromStress(fields, eInteriorI, nu, E, c.planeMode, c.dim, flags,
                                PhyFldC(pf_StrnL, DT), kStress, 1);
    });
  }
}

// In anti-plane shear, strain and stress are vectors of two shear components. The input is used as
// the full shear strain with no factor 2: 10 * 0.2 = 2.0 and 10 * (-0.05) = -0.5, and the
// derivative is G times the identity.
TEST_F(SLFieldKernels, AntiPlaneShearMapsVectorsWithTheShearModulus) {
  const double E = 26.0, nu = 0.3;  // G = 10
  vTensor<double> gamma;
  gamma.setOrderDimType(1, 2, tenFULL);
  gamma(0) = 0.2;
  gamma(1) = -0.05;
  setInput(kStrain, gamma);
  isotropicStressFromStrain(fields, eInteriorI, nu, E, slpm_antiPlane, 2, kBoth, kStrain, kStress,
                            1);
  ASSERT_EQ(value(kStress).getOrder(), 1);
  EXPECT_NEAR(value(kStress)(0), 2.0, 1e-12);
  EXPECT_NEAR(value(kStress)(1), -0.5, 1e-12);
  EXPECT_NEAR(derivative(kStress, 1, 1), 10.0, 1e-12);
  EXPECT_NEAR(derivative(kStress, 1, 0), 0.0, 1e-12);
}

TEST_F(SLFieldKernels, ValueAndDerivativeBytesAreSeparate) {
  setInput(kStrain, symmetric({{0.01, 0.0}, {0.02, 0.03}}));
  // The derivative byte alone writes no value; the value byte alone no derivative.
  fields.getFieldValue(kStress, eInteriorI) = symmetric({{99.0, 0.0}, {99.0, 99.0}});
  isotropicStressFromStrain(fields, eInteriorI, 0.25, 10.0, slpm_planeStrain, 2, 1 << 8, kStrain,
                            kStress, 1);
  // Here mu = 10 / 2.5 = 4 and lambda = 2.5 / (1.25 * 0.5) = 4, so the xx entry is 4 + 8 = 12. The
  // stress value must still be the 99 stored beforehand.
  EXPECT_NEAR(derivative(kStress, 0, 0), 12.0, 1e-12);  // lambda + 2 mu with E 10, nu 0.25
  const vTensor<double>& s = value(kStress);
  EXPECT_EQ(s(0, 0), 99.0);
  // Emptied first, so that a state of 0 after the value-only call shows that the call wrote no
  // derivative.
  fields.eI.eDValDeI[kStress].reset();
  isotropicStressFromStrain(fields, eInteriorI, 0.25, 10.0, slpm_planeStrain, 2, 1, kStrain,
                            kStress, 1);
  // sigma_xx = (lambda + 2 mu) eps_xx + lambda eps_yy = 0.12 + 0.12 = 0.24.
  EXPECT_NEAR(value(kStress)(0, 0), 12.0 * 0.01 + 4.0 * 0.03, 1e-12);
  EXPECT_EQ(fields.eI.eDValDeI[kStress].state, 0);
}

// The isotropic Voigt stiffness of Lame constants, and its inverse for plane strain.
vTensor<double> voigtIsotropic(int d, double lambda, double mu) {
  // Normal components come first, then the shears: 2 + 1 in the plane, 3 + 3 in space.
  const int n = d == 2 ? 3 : 6;
  vTensor<double> C;
  C.setOrderDimType(2, n, tenFULL);
  C = 0.0;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) C(i, j) = lambda + (i == j ? 2.0 * mu : 0.0);
  // The shear diagonal is mu and not 2 mu because Voigt shear strain is twice the tensor
  // component: sigma_xy = mu (2 eps_xy).
  for (int k = d; k < n; ++k) C(k, k) = mu;
  return C;
}

TEST_F(SLFieldKernels, VoigtStiffnessOfAnIsotropicMaterialAgreesWithLameLaw) {
  const double lambda = 3.0, mu = 2.0;
  for (int d : {2, 3}) {
    SCOPED_TRACE(d);
    fields.init(0, 0, true);  // a new point
    std::vector<std::vector<double>> e = {{0.01, 0.0, 0.0}, {0.004, -0.02, 0.0}, {0.003, 0.007, 0.015}};
    e.resize(static_cast<std::size_t>(d));
    for (auto& row : e) row.resize(static_cast<std::size_t>(d));
    setInput(kStrain, symmetric(e));
    const vTensor<double> C = voigtIsotropic(d, lambda, mu);
    // The last bool of voigtMap2D, and the one before the two factors in voigtMap3D, selects the
    // direction: true maps strain to stress, false maps stress to strain. Shear factors of 1.0
    // leave the 3-D law unscaled.
    auto kernel = [&](int flags) {
      if (d == 2)
        voigtMap2D(kStrain, kStress, C, fields, eInteriorI, flags, 1, true);
      else
        voigtMap3D(kStrain, kStress, C, fields, eInteriorI, flags, 1, true, 1.0, 1.0);
    };
    kernel(kBoth);
    // In 2-D the trace is -0.01, so sigma_xx is 3 * (-0.01) + 4 * 0.01 = 0.01 and sigma_xy is 4 *
    // 0.004 = 0.016.
    double trace = 0.0;
    for (int i = 0; i < d; ++i) trace += e[i][i];
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j)
        EXPECT_NEAR(value(kStress)(i, j), (i == j ? lambda * trace : 0.0) + 2.0 * mu * e[i][j],
                    1e-12);
    expectDerivativesMatchDifferences(kStrain, kStress, kernel);
  }
}

TEST_F(SLFieldKernels, VoigtComplianceHalvesTheShearRowAndShearFactorsScaleIt) {
  // A general (non-symmetric, to expose row and column mix-ups) 3 x 3 Voigt matrix.
  vTensor<double> M;
  M.setOrderDimType(2, 3, tenFULL);
  const double m[3][3] = {{2.0, 0.5, 0.25}, {0.3, 3.0, 0.125}, {0.2, 0.4, 5.0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M(i, j) = m[i][j];
  const vTensor<double> sigma = symmetric({{1.0, 0.0}, {2.0, -3.0}});  // xx 1, xy 2, yy -3
  setInput(kStress, sigma);
  voigtMap2D(kStress, kStrain, M, fields, eInteriorI, kBoth, 1, false);
  // Voigt input (1, -3, 2); the tensor shear output is half the Voigt row.
  EXPECT_NEAR(value(kStrain)(0, 0), 2.0 - 1.5 + 0.5, 1e-12);
  // Row two of M times (1, -3, 2): 0.3 - 9.0 + 0.25 = -8.45. Shear stress enters undoubled, unlike
  // shear strain in the stiffness direction.
  EXPECT_NEAR(value(kStrain)(1, 1), 0.3 - 9.0 + 0.25, 1e-12);
  // Row three gives 0.2 - 1.2 + 10.0 = 9.0, the Voigt shear strain, and the tensor component is
  // half of it, 4.5.
  EXPECT_NEAR(value(kStrain)(0, 1), 0.5 * (0.2 - 1.2 + 10.0), 1e-12);
  expectDerivativesMatchDifferences(kStress, kStrain, [&](int flags) {
    voigtMap2D(kStress, kStrain, M, fields, eInteriorI, flags, 1, false);
  });

  // 3-D: with the xz factor 2 the stiffness doubles the xz stress; the compliance divides the xz
  // input by it before halving.
  fields.init(0, 0, true);  // a new point
  const vTensor<double> C = voigtIsotropic(3, 3.0, 2.0);
  // The strain is a pure xz shear, placed at (2, 0) since symmetric() reads the lower triangle, so
  // the scaled component stands alone in the result.
  const vTensor<double> e = symmetric({{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.1, 0.0, 0.0}});
  setInput(kStrain, e);
  voigtMap3D(kStrain, kStress, C, fields, eInteriorI, kBoth, 1, true, 2.0, 1.0);
  EXPECT_NEAR(value(kStress)(0, 2), 2.0 * 2.0 * (2.0 * 0.1), 1e-12);  // fXZ mu (2 eps_xz)
  expectDerivativesMatchDifferences(kStrain, kStress, [&](int flags) {
    voigtMap3D(kStrain, kStress, C, fields, eInteriorI, flags, 1, true, 2.0, 1.0);
  });
  vTensor<double> S;
  S.setOrderDimType(2, 6, tenFULL);
  S = 0.0;
  // The diagonal entries 1 to 6 all differ, so the result reveals which Voigt slot was used. The
  // factor 5 expected below places xz at index 4.
  for (int k = 0; k < 6; ++k) S(k, k) = 1.0 + k;
  setInput(kStress, symmetric({{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {4.0, 0.0, 0.0}}));
  voigtMap3D(kStress, kStrain, S, fields, eInteriorI, kBoth, 1, false, 2.0, 1.0);
  // The stress of 4 is first divided by the factor 2, then multiplied by 5 and halved: 0.5 * 5 * 2
  // = 5.
  EXPECT_NEAR(value(kStrain)(0, 2), 0.5 * 5.0 * 4.0 / 2.0, 1e-12);
  expectDerivativesMatchDifferences(kStress, kStrain, [&](int flags) {
    voigtMap3D(kStress, kStrain, S, fields, eInteriorI, flags, 1, false, 2.0, 1.0);
  });
}

// H(i, j, k) = d2 u_i / dx_j dx_k of u_i = 1/2 A_ijk x_j x_k, symmetric in j and k.
vTensor<double> hessianOf(int d) {
  vTensor<double> H;
  H.setOrderDimType(3, d, tenFULL);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j)
      for (int k = 0; k <= j; ++k) {
        // The formula is not symmetric in j and k, so it is evaluated for k <= j and copied to the
        // mirrored entry. For i = 0, j = 1, k = 0 it gives 0.1 + 0.28 = 0.38 at both (0, 1, 0) and
        // (0, 0, 1).
        const double a = 0.1 * (1 + i) + 0.07 * (j + 1) * (k + 2) - 0.05 * i * j;
        H(i, j, k) = a;
        H(i, k, j) = a;
      }
  return H;
}

TEST_F(SLFieldKernels, StressDivergenceIsTheNavierOperator) {
  const double E = 100.0, nu = 0.25;
  for (int d : {2, 3}) {
    SCOPED_TRACE(d);
    fields.init(0, 0, true);  // a new point
    const int pm = d == 2 ? slpm_planeStrain : slpm_3D;
    const Lame L = lameOf(E, nu, pm);
    const vTensor<double> H = hessianOf(d);
    // mu Lap u_i + (lambda + mu) d_i div u.
    std::vector<double> truth(static_cast<std::size_t>(d), 0.0);
    // H(i, j, j) summed over j is the Laplacian of u_i, and H(j, j, i) summed over j is the i-th
    // derivative of div u. In 2-D both constants are 40, so the first entry is 40 * 0.76 + 80 *
    // 0.67 = 84.
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j)
        truth[static_cast<std::size_t>(i)] += L.mu * H(i, j, j) + (L.lambda + L.mu) * H(j, j, i);
    setInput(kH, H);
    auto isotropic = [&](int flags) {
      stressDivergenceIsotropic(fields, eInteriorI, nu, E, pm, d, flags);
    };
    isotropic(kBoth);
    for (int i = 0; i < d; ++i) EXPECT_NEAR(value(kDiv)(i), truth[static_cast<std::size_t>(i)], 1e-9);
    // H is stored in full, so the check perturbs the two orders of a mixed derivative separately,
    // and each derivative row must match how its kernel reads either order.
    expectDerivativesMatchDifferences(kH, kDiv, isotropic);

    // The same material as a Voigt stiffness: equal values, and equal total coefficients of each
    // second derivative (the two orders of a mixed derivative taken together).
    std::vector<std::vector<double>> isoRows;
    // Saved now because the anisotropic kernel writes its derivative to the same kDiv field.
    for (int j = 0; j < d; ++j) {
      isoRows.emplace_back();
      for (int k = 0; k < H.numComponents(); ++k) isoRows.back().push_back(derivative(kDiv, j, k));
    }
    const vTensor<double> C = voigtIsotropic(d, L.lambda, L.mu);
    fields.eI.eDValDeI[kDiv].reset();
    auto anisotropic = [&](int flags) {
      if (d == 2)
        stressDivergence2D(C, fields, eInteriorI, flags);
      else
        stressDivergence3D(C, fields, eInteriorI, flags, 1.0, 1.0);
    };
    anisotropic(kBoth);
    for (int i = 0; i < d; ++i) EXPECT_NEAR(value(kDiv)(i), truth[static_cast<std::size_t>(i)], 1e-9);
    expectDerivativesMatchDifferences(kH, kDiv, anisotropic);
    for (int j = 0; j < d; ++j)
      for (int p = 0; p < d; ++p)
        for (int q = 0; q < d; ++q)
          for (int r = 0; r <= q; ++r) {
            // Position of H(a, b, c) in a derivative row, with the last index running fastest: for
            // d = 2, (1, 0, 1) sits at (2 + 0) * 2 + 1 = 5.
            auto flat = [&](int a, int b, int c) { return (a * d + b) * d + c; };
            // Two kernels may share a mixed derivative differently between its two orders and
            // still agree for any symmetric H, so their sum is compared. When q equals r there is
            // a single entry, which must not be counted twice.
            auto total = [&](const std::vector<double>& row) {
              return q == r ? row[flat(p, q, r)] : row[flat(p, q, r)] + row[flat(p, r, q)];
            };
            std::vector<double> aniso;
            for (int k = 0; k < H.numComponents(); ++k) aniso.push_back(derivative(kDiv, j, k));
            EXPECT_NEAR(total(aniso), total(isoRows[static_cast<std::size_t>(j)]), 1e-9)
                << j << p << q << r;
          }
  }
}

TEST_F(SLFieldKernels, OneDimensionalAndAntiPlaneDivergence) {
  vTensor<double> H1;
  H1.setOrderDimType(3, 1, tenFULL);
  H1(0, 0, 0) = 0.3;
  setInput(kH, H1);
  vTensor<double> C1;
  C1.setOrderDimType(2, 1, tenFULL);
  C1(0, 0) = 7.0;
  // With one component, the divergence is the stiffness times the second derivative, 7 * 0.3 =
  // 2.1, and its derivative is the stiffness itself.
  stressDivergence1D(C1, fields, eInteriorI, kBoth);
  EXPECT_NEAR(value(kDiv)(0), 2.1, 1e-12);
  EXPECT_NEAR(derivative(kDiv, 0, 0), 7.0, 1e-12);

  // Anti-plane: G times the Laplacian of w.
  vTensor<double> Hw;
  // The anti-plane displacement is the scalar w, so its second derivatives form an order 2 tensor,
  // and the divergence is a scalar, read below with empty parentheses.
  Hw.setOrderDimType(2, 2, tenFULL);
  Hw(0, 0) = 0.5;
  Hw(1, 1) = -0.2;
  // Large mixed derivatives make any wrong use of them obvious: the Laplacian takes just the
  // diagonal, 0.5 - 0.2 = 0.3, and G = 10 gives 3.
  Hw(0, 1) = Hw(1, 0) = 9.0;
  setInput(kH, Hw);
  stressDivergenceIsotropic(fields, eInteriorI, 0.3, 26.0, slpm_antiPlane, 2, kBoth);
  EXPECT_NEAR(value(kDiv)(), 10.0 * 0.3, 1e-12);
  expectDerivativesMatchDifferences(kH, kDiv, [&](int flags) {
    stressDivergenceIsotropic(fields, eInteriorI, 0.3, 26.0, slpm_antiPlane, 2, flags);
  });
}

TEST_F(SLFieldKernels, RefusalsStopWithTheirMessages) {
  setInput(kStrain, symmetric({{0.01, 0.0}, {0.0, 0.0}}));
  // The dimension is valid here but the 1-D plane mode does not belong to it; the next call passes
  // a dimension of 4 instead. The expected texts must match the kernels' messages.
  QB_EXPECT_FATAL(isotropicStressFromStrain(fields, eInteriorI, 0.3, 1.0, slpm_1D, 2, 1, kStrain,
                                            kStress, 1),
                  "unknown planeMode for 2D setting!\n");
  QB_EXPECT_FATAL(isotropicStrainFromStress(fields, eInteriorI, 0.3, 1.0, slpm_3D, 4, 1, kStress,
                                            kStrain, 1),
                  "invalid crdSpaceDim!\n");
  // A run holding the damage physics cannot form a stress divergence.
  auto run = std::make_unique<PhyConfig>();
  run->physicsTypes = {pt_SL, pt_DM};
  // phyConf is a global pointer and run is destroyed at the end of the test, so the previous
  // configuration is kept here and put back in the last line.
  PhyConfig* previous = phyConf;
  phyConf = run.get();
  EXPECT_TRUE(isDamagePhysicsPresent());
  setInput(kH, hessianOf(2));
  QB_EXPECT_FATAL(stressDivergenceIsotropic(fields, eInteriorI, 0.3, 1.0, slpm_planeStrain, 2, 1),
                  "Need to update the function to compute Div. stress for a model with damage.\n");
  // Removing pt_DM from the same configuration turns the predicate off, which ties the refusal
  // above to the damage physics and not to having a configuration set.
  run->physicsTypes = {pt_SL};
  EXPECT_FALSE(isDamagePhysicsPresent());
  phyConf = previous;
}

}  // namespace
