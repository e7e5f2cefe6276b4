// The elastic breakdown into damaging parts and rest: the parts add up to the undamaged stress of
// the isotropic law (Lame form, computed here), part energies against their closed forms, and
// every tangent and energy gradient against central differences.
#include "physics/frac/slfrac_effssig.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/regularizationfunctions.h"
#include "config/voigtmaps.h"
#include "functions/regularizationtestconfig.h"
#include "physics/sl/slfractypes.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Fixture for the elastic split tests. gtest runs SetUp before each test body, so the global
// smoothing functions and the index maps are set before a test builds its first symmetric tensor.
class BreakdownTest : public ::testing::Test {
protected:
  void SetUp() override {
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
    initSymTensorMaps(3);
    initVoigtIndexMaps();
  }
};

// With these values lambda = mu = 4 in plane strain, and the smoothing width sn/E is 1e-4. The
// nonzero principal strains passed to rotated() are 1e-3 to 5e-3 in size, at least ten widths from
// the corner at zero.
const double kE = 10.0, kNu = 0.25, kSn = 1e-3;

// Fills the stored components in storage order, which in two dimensions is xx, xy, yy. The shear
// is the tensor component, not the doubled engineering shear.
vTensor<double> sym(int n, std::vector<double> flat) {
  vTensor<double> t;
  t.setOrderDimType(2, n, tenSYM);
  for (std::size_t k = 0; k < flat.size(); ++k) t[static_cast<int>(k)] = flat[k];
  return t;
}

// Builds a v1 v1 + b v2 v2 with v1 = (cos theta, sin theta), so a and b are the exact eigenvalues
// and a spectral split can be predicted by replacing one of them.
vTensor<double> rotated(double a, double b, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  return sym(2, {a * c * c + b * s * s, (a - b) * c * s, a * s * s + b * c * c});
}

// Both plane modes count as two-dimensional; out-of-plane components are not stored.
int dimOf(int planeMode) { return planeMode == slpm_1D ? 1 : planeMode == slpm_3D ? 3 : 2; }

// The isotropic law in Lame form: sigma = lambda tr(eps) I + 2 mu eps (plane stress with the
// reduced lambda), E eps in one dimension.
vTensor<double> lameStress(const vTensor<double>& eps, int planeMode) {
  const int n = dimOf(planeMode);
  vTensor<double> s = sym(n, std::vector<double>(static_cast<std::size_t>(n * (n + 1) / 2), 0.0));
  if (n == 1) {
    s(0, 0) = kE * eps(0, 0);
    return s;
  }
  const double mu = kE / (2 * (1 + kNu));
  double lambda = kE * kNu / ((1 + kNu) * (1 - 2 * kNu));
  // Eliminating the out-of-plane strain under zero out-of-plane stress lowers lambda: here 2 * 4 *
  // 4 / (4 + 8) = 2.667 instead of 4.
  if (planeMode == slpm_planeStress) lambda = 2 * lambda * mu / (lambda + 2 * mu);
  double tr = 0.0;
  for (int i = 0; i < n; ++i) tr += eps(i, i);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) s(i, j) = 2 * mu * eps(i, j) + (i == j ? lambda * tr : 0.0);
  return s;
}

// 1/2 sigma : eps over the in-plane components.
double lameEnergy(const vTensor<double>& eps, int planeMode) {
  const vTensor<double> s = lameStress(eps, planeMode);
  const int n = dimOf(planeMode);
  double w = 0.0;
  // The full double loop counts each shear pair twice, as the double contraction needs. The
  // out-of-plane product vanishes in both plane modes, so the in-plane sum is the whole energy.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) w += s(i, j) * eps(i, j);
  return 0.5 * w;
}

// The elastic constants of one plane mode. In one dimension C and S stay empty, and the breakdown
// is given E and nu besides.
struct Law {
  int planeMode;
  vTensor<double> C, S;
  explicit Law(int mode) : planeMode(mode) {
    if (mode != slpm_1D) {
      isotropicStiffness(C, mode, kE, kNu);
      isotropicCompliance(S, mode, kE, kNu);
    }
  }
};

// Prepares the strain with smoothing width sn/E = 1e-4, then splits it. The flag d asks both steps
// for derivatives, so the two must agree.
void breakDown(const Law& law, const vTensor<double>& eps, int type, int energyMode, bool d,
               ElasticBreakdown& out) {
  SLSymTensor w;
  w.setTensor(eps, kSn / kE, d);
  breakDownElasticState(w, kSn, d, type, energyMode, true, false, law.planeMode, law.C, law.S, kE,
                        kNu, out);
}

}  // namespace

TEST_F(BreakdownTest, PartsAddUpAndDerivativesMatchCentralDifferences) {
  struct Row {
    int type, planeMode;
    vTensor<double> strain;
  };
  // One state has principal strains of both signs and the other is all tensile, so the spectral
  // splits meet a mixed case and a one-sided one.
  const vTensor<double> mixed = rotated(3e-3, -2e-3, 0.4), tensile = rotated(3e-3, 1e-3, -0.3);
  const vTensor<double> e3 = sym(3, {2e-3, 5e-4, -1e-3, 3e-4, -2e-4, 1.5e-3});
  const vTensor<double> e1 = sym(1, {-2e-3});
  std::vector<Row> rows;
  for (int type : {noBreakDown, epsmp, sigmp, epshd, sighd})
    for (int mode : {slpm_planeStrain, slpm_planeStress}) {
      rows.push_back({type, mode, mixed});
      rows.push_back({type, mode, tensile});
    }
  // The spectral types epsmp and sigmp are run in the plane modes only; the other three also run
  // in 3D and 1D.
  for (int type : {noBreakDown, epshd, sighd}) {
    rows.push_back({type, slpm_3D, e3});
    rows.push_back({type, slpm_1D, e1});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE("type " + std::to_string(r.type) + " mode " + std::to_string(r.planeMode));
    const Law law(r.planeMode);
    const int n = dimOf(r.planeMode), nc = n * (n + 1) / 2;
    for (int energyMode : {1, 2}) {
      SCOPED_TRACE(energyMode);
      ElasticBreakdown out;
      breakDown(law, r.strain, r.type, energyMode, true, out);
      const vTensor<double> s0 = lameStress(r.strain, r.planeMode);
      EXPECT_EQ(out.numParts, (r.type == epshd || r.type == sighd) ? 2 : 1);
      EXPECT_EQ(out.hasRest, r.type != noBreakDown);
      for (int k = 0; k < nc; ++k) {
        EXPECT_NEAR(out.stress0[k], s0[k], 1e-12) << k;
        // Without a breakdown there is no rest, so restStress is not read and the single part must
        // equal the whole stress.
        double sum = out.hasRest ? out.restStress[k] : 0.0;
        for (int j = 0; j < out.numParts; ++j) sum += out.partStress[static_cast<std::size_t>(j)][k];
        EXPECT_NEAR(sum, s0[k], 1e-12) << k;
      }
      // Energies: per part for mode 1 (except the single total of noBreakDown), the total for 2.
      const std::size_t energies =
          (energyMode == 1 && out.numParts == 2) ? 2u : 1u;
      // These sizes are asserted, not just expected, because the loops below index the lists up to
      // this count.
      ASSERT_EQ(out.partEnergy.size(), energies);
      ASSERT_EQ(out.partEnergyGradient.size(), energies);
      // In mode 1 a split type reports the energy of its parts, not the total, so only the
      // remaining cases can be compared with the full elastic energy.
      if (energyMode == 2 || r.type == noBreakDown) {
        EXPECT_NEAR(out.partEnergy[0], lameEnergy(r.strain, r.planeMode), 1e-14);
      }
      // Tangents and energy gradients by central differences of fresh breakdowns.
      const double h = 1e-8;
      for (int i = 0; i < nc; ++i) {
        // Shifting one stored component moves both symmetric shear entries. A shear column is
        // therefore the derivative by the tensor shear: the undamaged xy,xy entry is 2 mu = 8, not
        // mu = 4. The step of 1e-8 is tiny against the width 1e-4, so the smoothed corner is
        // resolved.
        vTensor<double> ep = r.strain, em = r.strain;
        ep[i] += h;
        em[i] -= h;
        ElasticBreakdown p, m;
        breakDown(law, ep, r.type, energyMode, false, p);
        breakDown(law, em, r.type, energyMode, false, m);
        for (int k = 0; k < nc; ++k) {
          for (int j = 0; j < out.numParts; ++j) {
            const auto J = static_cast<std::size_t>(j);
            EXPECT_NEAR(out.partTangent[J](k, i),
                        (p.partStress[J][k] - m.partStress[J][k]) / (2 * h), 1e-4 * kE)
                << "part " << j << " " << k << " " << i;
          }
          if (out.hasRest) {
            EXPECT_NEAR(out.restTangent(k, i), (p.restStress[k] - m.restStress[k]) / (2 * h),
                        1e-4 * kE)
                << "rest " << k << " " << i;
          }
          // The undamaged stress is linear in the strain, so its central difference has no
          // truncation error and a tighter tolerance holds than for the parts.
          EXPECT_NEAR(out.tangent0(k, i), (p.stress0[k] - m.stress0[k]) / (2 * h), 1e-6 * kE);
        }
        for (std::size_t e = 0; e < energies; ++e) {
          // The energy gradient has the size of a stress, roughly stiffness times a strain of
          // 1e-3, hence the extra factor on the tolerance.
          EXPECT_NEAR(out.partEnergyGradient[e][static_cast<std::size_t>(i)],
                      (p.partEnergy[e] - m.partEnergy[e]) / (2 * h), 1e-4 * kE * 1e-3)
              << "energy " << e << " " << i;
        }
      }
    }
  }
}

TEST_F(BreakdownTest, PartEnergiesOfTheStrainSplits) {
  const Law law(slpm_planeStrain);
  // Spectral: the energy of eps+ = 3e-3 v1 v1 (eigenvalues far beyond the width sn/E).
  const vTensor<double> eps = rotated(3e-3, -2e-3, 0.4);
  ElasticBreakdown out;
  breakDown(law, eps, epsmp, 1, true, out);
  // The expected value is 0.5 * (lambda + 2 mu) * (3e-3)^2 = 0.5 * 12 * 9e-6 = 5.4e-5; the trace
  // term uses the trace of eps+, not that of the full strain.
  EXPECT_NEAR(out.partEnergy[0], lameEnergy(rotated(3e-3, 0.0, 0.4), slpm_planeStrain), 1e-12);
  // Volumetric-deviatoric: mean 5e-4 > 0 is the whole volumetric part.
  breakDown(law, eps, epshd, 1, true, out);
  // The mean is taken over the two in-plane components, so it divides by 2 and not 3. The
  // volumetric energy is then 4e-6 and the deviatoric one 5e-5, which add up to the total 5.4e-5.
  const double m = (eps(0, 0) + eps(1, 1)) / 2;
  const vTensor<double> vol = sym(2, {m, 0, m}), dev = sym(2, {eps[0] - m, eps[1], eps[2] - m});
  EXPECT_NEAR(out.partEnergy[0], lameEnergy(vol, slpm_planeStrain), 1e-12);
  EXPECT_NEAR(out.partEnergy[1], lameEnergy(dev, slpm_planeStrain), 1e-12);
  // Energy mode 0: no energies.
  breakDown(law, eps, epshd, 0, true, out);
  // The same output object still held two energies from the call before, so this also checks that
  // old entries are dropped, even with derivatives requested.
  EXPECT_TRUE(out.partEnergy.empty());
  EXPECT_TRUE(out.partEnergyGradient.empty());
}

TEST_F(BreakdownTest, PureCompressionAndPureShear) {
  const Law law(slpm_planeStrain);
  ElasticBreakdown out;
  // Spectral strain split of a compression far beyond sn/E: nothing damages.
  const vTensor<double> compression = rotated(-5e-3, -2e-3, 0.7);
  breakDown(law, compression, epsmp, 1, true, out);
  const vTensor<double> s0 = lameStress(compression, slpm_planeStrain);
  for (int k = 0; k < 3; ++k) {
    // The rest has to carry the full compressive stress while the damaging part and its energy
    // vanish.
    EXPECT_NEAR(out.partStress[0][k], 0.0, 1e-15);
    EXPECT_NEAR(out.restStress[k], s0[k], 1e-15);
  }
  EXPECT_NEAR(out.partEnergy[0], 0.0, 1e-20);
  // Stress hydrostatic-deviatoric split of a pure shear: no mean stress, the deviator is all.
  const vTensor<double> shear = sym(2, {0.0, 2e-3, 0.0});
  breakDown(law, shear, sighd, 1, true, out);
  // The mean stress is exactly zero, right at the corner of the positive part, and must still
  // leave nothing in the hydrostatic part or the rest. The deviatoric shear is 2 mu * 2e-3 =
  // 0.016.
  const vTensor<double> ss = lameStress(shear, slpm_planeStrain);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(out.partStress[0][k], 0.0, 1e-15);
    EXPECT_NEAR(out.restStress[k], 0.0, 1e-15);
    EXPECT_NEAR(out.partStress[1][k], ss[k], 1e-15);
  }
  // One dimension: the deviatoric parts are zero.
  const Law law1(slpm_1D);
  // Two parts are still reported in one dimension. The tensile stress 10 * 2e-3 = 0.02 goes wholly
  // to the first, and the second is compared exactly with zero.
  for (int type : {epshd, sighd}) {
    breakDown(law1, sym(1, {2e-3}), type, 1, true, out);
    EXPECT_EQ(out.partStress[1][0], 0.0);
    EXPECT_NEAR(out.partStress[0][0], kE * 2e-3, 1e-14);
  }
}

// The strain and the law are valid here, so the type alone can cause the expected stop.
TEST_F(BreakdownTest, InvalidBreakdownTypeStops) {
  const Law law(slpm_planeStrain);
  ElasticBreakdown out;
  for (int type : {-1, 5})
    QB_EXPECT_FATAL(breakDown(law, sym(2, {1e-3, 0, 1e-3}), type, 1, true, out),
                    "Invalid breakdown type");
}
