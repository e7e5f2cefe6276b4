// The damage model: its configuration block, each strain measure's target against its closed form
// (elastic constants of plane strain computed here), the stress measures through a Mohr circle
// computed here and the splice row, the sources against (1 - exp(-aH <kappaF - kappa>+)) / tau,
// every tangent against central differences, and the stops with their crash-report entries.
#include "physics/dm/phydamage.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "functions/functionsplicetable.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "numerics/ptcoords.h"
#include "support/testsupport.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

// Stands in for an integration point: it reports three zero coordinates whatever the caller's
// vector held before, so the damage calls get a valid position without any mesh behind it.
class AtOrigin : public ptCoords {
public:
  void update() override {}
  void copyCoords(std::vector<double>& crd) override { crd.assign(3, 0.0); }
};

// The default regularization file where the program looks for it, relative to the working folder
// (a model's "regFuncsConfig" also sets the process-wide functions up from it).
void provideDefaultRegularizationFile() {
  namespace fs = std::filesystem;
  // The folder has to exist before the copy, since copy_file does not create parent directories.
  // Overwriting lets a second run in the same working folder succeed instead of throwing on the
  // file left there.
  fs::create_directories(fs::path(kDefaultRegularizationFile).parent_path());
  fs::copy_file(qbtest::repositoryRegularizationFile(), kDefaultRegularizationFile,
                fs::copy_options::overwrite_existing);
}

// With these two numbers the plane strain constants come out round: C11 = 7.5 / 0.625 = 12, C12 =
// 2.5 / 0.625 = 4 and mu = 10 / 2.5 = 4, so C11 = C12 + 2 mu holds. kNu must stay below 0.5, where
// 1 - 2 kNu vanishes.
const double kE = 10.0, kNu = 0.25;

DamageElasticConstants planeStrain() {
  DamageElasticConstants k;
  k.E = kE;
  k.nu = kNu;
  k.C11 = (1 - kNu) * kE / ((1 + kNu) * (1 - 2 * kNu));
  k.mu = kE / (2 * (1 + kNu));
  k.C12 = kNu * kE / ((1 + kNu) * (1 - 2 * kNu));
  return k;
}

// The arguments go row by row through the lower triangle, so the shear is the middle one:
// sym2(0.006, 0.001, 0.004) has normal components 0.006 and 0.004. Writing (1, 0) is enough,
// because the symmetric type stores the off-diagonal entry once.
vTensor<double> sym2(double a, double b, double c) {
  vTensor<double> t;
  t.setOrderDimType(2, 2, tenSYM);
  t(0, 0) = a;
  t(1, 0) = b;
  t(1, 1) = c;
  return t;
}

class DamageModelTest : public ::testing::Test {
protected:
  // Two holders need configuring: the process-wide functions and the model's own set. A newly
  // built PhyDamage has no keyed shapes, as ConfigurationBlock checks, so calling the fixture's
  // model without this step would use unconfigured functions.
  void SetUp() override {
    qbtest::configureFromDefaultFile(globalRegularizationFunctions());
    qbtest::configureFromDefaultFile(damage.regularization);
    initSymTensorMaps(3);
  }
  // A block of the measure with failure strain A and initiation strain B.
  DamageParaFlag block(int measure, int filter, double A, double B) const {
    // tau = 2 and aH = 3 are fixed here and repeated as local constants in
    // SourcesAndTheirDerivatives, and the -1.5 checked for the H function is -aH times 0.5.
    // Changing them here means changing those expectations too.
    DamageParaFlag b;
    b.flags[dft_kappaFT] = measure;
    b.flags[dft_frcRegT] = filter;
    b.paras[dpt_cBrittleness] = A;
    b.paras[dpt_strainThreshold] = B;
    b.paras[dpt_tau] = 2.0;
    b.paras[dpt_aH] = 3.0;
    return b;
  }
  PhyDamage damage;
  AtOrigin point;
};

// The elastic energy of a plane strain in the solid's constants.
double energy(const vTensor<double>& e, const DamageElasticConstants& k) {
  // The shear stands twice in the double sum over the tensor but is stored once, hence the factor
  // 4 mu inside the half. For (0.006, 0.001, 0.004) this is 0.5 * (624 + 192 + 16) * 1e-6 =
  // 4.16e-4.
  return 0.5 * (k.C11 * e(0, 0) * e(0, 0) + k.C11 * e(1, 1) * e(1, 1) +
                2 * k.C12 * e(0, 0) * e(1, 1) + 4 * k.mu * e(1, 0) * e(1, 0));
}

}  // namespace

TEST_F(DamageModelTest, StrainTargetsAgainstTheirClosedForms) {
  const DamageElasticConstants k = planeStrain();
  const double A = 0.01, B = 0.002;
  // The strain limits turn into energies of a uniaxial bar: SA = 5e-4 and SB = 2e-5. The energy
  // measures are scaled between these two, and the root measures between their square roots.
  const double SA = 0.5 * kE * A * A, SB = 0.5 * kE * B * B;
  // Tension in both principal directions: the tension energy is the whole energy.
  const vTensor<double> e = sym2(0.006, 0.001, 0.004);
  const double W = energy(e, k);
  struct Row {
    const char* name;
    int measure, filter;
    double expected;
  };
  // Worked values of the rows: trace 0.003 / 0.008 = 0.375, modVonMises (0.009 - 0.002) / 0.008 =
  // 0.875, the energy 3.96 / 4.8 = 0.825, sumSquareDiagStrain 24 / 48 = 0.5, and the root measures
  // about 0.890. The three root rows share one closed form because the whole energy is tension
  // energy at this strain.
  const Row rows[] = {
      {"trace", kft_trace, frcReg_none, (0.005 - B) / (A - B)},
      {"modVonMises", kft_modVonMises, frcReg_none,
       (0.45 / (1 - 2 * kNu) * 0.01 - B) / (A - B)},
      {"ElasticPosStrainEnergy", kft_ElasticPosStrainEnergy, frcReg_none, (W - SB) / (SA - SB)},
      {"squareRootElasticPosStrainEnergy", kft_squareRootElasticPosStrainEnergy, frcReg_none,
       (std::sqrt(W) - std::sqrt(SB)) / (std::sqrt(SA) - std::sqrt(SB))},
      {"squareRootElasticPosStrainEnergy2", kft_squareRootElasticPosStrainEnergy2, frcReg_none,
       (std::sqrt(W) - std::sqrt(SB)) / (std::sqrt(SA) - std::sqrt(SB))},
      {"sumSquareDiagStrain", kft_sumSquareDiagStrain, frcReg_none,
       (0.5 * (0.006 * 0.006 + 0.004 * 0.004) - 0.5 * B * B) / (0.5 * A * A - 0.5 * B * B)},
      {"squareRootElasticStrainEnergy", kft_squareRootElasticStrainEnergy, frcReg_none,
       (std::sqrt(W) - std::sqrt(SB)) / (std::sqrt(SA) - std::sqrt(SB))},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const DamageParaFlag b = block(r.measure, r.filter, A, B);
    DamagePointValue out;
    damage.computeKappaFStrain(b, e, true, k, point, out);
    // Keeps the row well inside the interval from 0 to 1. Near either end the clipping could hide
    // a wrong measure, and the kink there would spoil the central differences taken below.
    ASSERT_GT(r.expected, 0.05);
    ASSERT_LT(r.expected, 0.95);
    EXPECT_NEAR(out.value, r.expected, 1e-9 * (1 + std::fabs(r.expected)));
    // The tangent by each stored component, and the mask where it is not zero.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j <= i; ++j) {
        // Recomputes the value alone at a strain moved in one stored component, with a fresh
        // result object so that nothing carries over from the call under test.
        auto at = [&](double h) {
          vTensor<double> moved = e;
          moved(i, j) += h;
          DamagePointValue o;
          damage.computeKappaFStrain(b, moved, false, k, point, o);
          return o.value;
        };
        const double h = 1e-8;
        const double fd = (at(h) - at(-h)) / (2 * h);
        EXPECT_NEAR(out.derivative(i, j), fd, 1e-5 * (1 + std::fabs(fd))) << i << j;
        // The mask is checked just where the measure really depends on the component. The trace,
        // for example, does not see the shear, so its (1, 0) entry has a zero difference and is
        // skipped.
        if (std::fabs(fd) > 1e-6) {
          EXPECT_EQ(out.mask(i, j), 1.0) << i << j;
        }
      }
  }
}

TEST_F(DamageModelTest, TargetEdgeCases) {
  const DamageElasticConstants k = planeStrain();
  const double A = 0.01, B = 0.002;
  // One result object serves the whole sequence on purpose: the exact zeros expected further down
  // must be written by the later calls and cannot be left over from an earlier one that had a
  // nonzero tangent.
  DamagePointValue out;
  // trace: m = B gives 0, m = A gives 1, beyond A above 1 unless filtered.
  damage.computeKappaFStrain(block(kft_trace, frcReg_none, A, B), sym2(B, 0.003, B), true, k,
                             point, out);
  EXPECT_NEAR(out.value, 0.0, 1e-15);
  damage.computeKappaFStrain(block(kft_trace, frcReg_none, A, B), sym2(A, 0.0, A), false, k,
                             point, out);
  EXPECT_NEAR(out.value, 1.0, 1e-14);
  // Without the filter the target runs on linearly past 1: (0.02 - 0.002) / 0.008 = 2.25. The next
  // call repeats the strain with the filter, which holds the value at exactly 1 and so must also
  // give a zero tangent.
  damage.computeKappaFStrain(block(kft_trace, frcReg_none, A, B), sym2(2 * A, 0.0, 2 * A), false,
                             k, point, out);
  EXPECT_NEAR(out.value, (2 * A - B) / (A - B), 1e-13);
  damage.computeKappaFStrain(block(kft_trace, frcReg_filter, A, B), sym2(2 * A, 0.0, 2 * A), true,
                             k, point, out);
  EXPECT_EQ(out.value, 1.0);
  EXPECT_EQ(out.derivative(0, 0), 0.0);
  // trace accepts a zero initiation strain.
  damage.computeKappaFStrain(block(kft_trace, frcReg_none, A, 0.0), sym2(0.004, 0, 0.002), false,
                             k, point, out);
  EXPECT_NEAR(out.value, 0.3, 1e-14);
  // modVonMises: k = A exactly 1 with a zero tangent and a clear mask; just below B, 0.
  const double c = 0.45 / (1 - 2 * kNu);
  // Here c = 0.9, so a single normal strain A / c makes the measure equal to A. The target sits
  // exactly on its upper limit, where the flat side of the kink decides the tangent.
  damage.computeKappaFStrain(block(kft_modVonMises, frcReg_none, A, B), sym2(A / c, 0.0, 0.0),
                             true, k, point, out);
  EXPECT_EQ(out.value, 1.0);
  for (int q = 0; q < 3; ++q) {
    EXPECT_EQ(out.derivative[q], 0.0);
    EXPECT_EQ(out.mask[q], 0.0);
  }
  damage.computeKappaFStrain(block(kft_modVonMises, frcReg_none, A, B),
                             sym2(0.999 * B / c, 0.0, 0.0), true, k, point, out);
  EXPECT_EQ(out.value, 0.0);
  // The second root measure at psi+ = S_B: 0 with a zero tangent (a uniaxial strain whose
  // tension energy is C11 e^2 / 2 = S_B).
  const double SB = 0.5 * kE * B * B;
  // The factor 1 - 1e-9 puts the energy a relative 2e-9 below S_B, so rounding in the square root
  // cannot lift it over the threshold and the exact comparisons with 0 hold.
  damage.computeKappaFStrain(block(kft_squareRootElasticPosStrainEnergy2, frcReg_none, A, B),
                             sym2(std::sqrt(2 * SB / k.C11) * (1 - 1e-9), 0.0, 0.0), true, k,
                             point, out);
  EXPECT_EQ(out.value, 0.0);
  EXPECT_EQ(out.derivative(0, 0), 0.0);
}

TEST_F(DamageModelTest, SourcesAndTheirDerivatives) {
  const DamageElasticConstants k = planeStrain();
  const double A = 0.01, B = 0.002, tau = 2.0, aH = 3.0;
  const vTensor<double> e = sym2(0.006, 0.001, 0.004);
  // The trace measure gives 0.375 here. Of the kappas tried below, 0.1 and 0.3 lie under it and
  // drive damage, while 0.475 lies above it and must give a source of exactly 0.
  const double target = (0.005 - B) / (A - B);
  for (int bump : {srcReg_none, srcReg_bump}) {
    SCOPED_TRACE(bump);
    DamageParaFlag b = block(kft_trace, frcReg_none, A, B);
    b.flags[dft_srcRegT] = bump;
    for (double kappa : {0.1, 0.3, target + 0.1}) {
      SCOPED_TRACE(kappa);
      DamagePointValue out;
      damage.computeKappaSourceStrain(b, kappa, e, true, k, point, out);
      double dP = 0.0;
      const double P = qbtest::closedFormPositivePart(target - kappa, 1.0, dP);
      double S = (1 - std::exp(-aH * P)) / tau;
      // The bump reshapes the finished source, after the division by tau. Applying it to the
      // positive part or to the target instead would give a different number.
      if (bump == srcReg_bump) {
        double db = 0.0;
        S *= damage.regularization.evaluateFixedShape(S, &db, false);
      }
      EXPECT_NEAR(out.value, S, 1e-13);
      EXPECT_NEAR(out.target, target, 1e-14);
      if (kappa > target) {
        EXPECT_EQ(out.value, 0.0);
      }
      const double h = 1e-7;
      // Both differences go through the full source with the same block, so the derivative by
      // strain is tested through the whole chain: measure, target, positive part, exponential and,
      // when chosen, the bump.
      auto sourceAt = [&](double kap, const vTensor<double>& strain) {
        DamagePointValue o;
        damage.computeKappaSourceStrain(b, kap, strain, false, k, point, o);
        return o.value;
      };
      // The steps differ because the arguments differ in scale. A diagonal strain step of 1e-9
      // moves the trace target by 0.5 / 0.008 * 1e-9 = 6.25e-8, close to the 1e-7 used for kappa.
      EXPECT_NEAR(out.byKappa, (sourceAt(kappa + h, e) - sourceAt(kappa - h, e)) / (2 * h), 1e-6);
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j <= i; ++j) {
          vTensor<double> plus = e, minus = e;
          plus(i, j) += 1e-9;
          minus(i, j) -= 1e-9;
          EXPECT_NEAR(out.derivative(i, j), (sourceAt(kappa, plus) - sourceAt(kappa, minus)) / 2e-9,
                      1e-4)
              << i << j;
        }
    }
  }
  // Without aH nothing drives the damage.
  DamageParaFlag noAH = block(kft_trace, frcReg_none, A, B);
  noAH.paras.erase(dpt_aH);
  DamagePointValue out;
  damage.computeKappaSourceStrain(noAH, 0.0, e, true, k, point, out);
  EXPECT_EQ(out.value, 0.0);
  // The lookup of a missing parameter must not insert it into the block, which a plain map
  // subscript would do; a block would then change merely by being evaluated.
  EXPECT_EQ(noAH.paras.count(dpt_aH), 0u);
  double dH = 0.0;
  EXPECT_NEAR(evaluateHFunction(block(kft_trace, 0, A, B), 0.5, dH), std::exp(-1.5), 1e-15);
  EXPECT_NEAR(dH, -3.0 * std::exp(-1.5), 1e-15);
}

TEST_F(DamageModelTest, StressTargetsThroughTheMohrCircleAndTheSpliceRow) {
  // The table has to be set up before its rows are evaluated. The test reads row 5 directly with
  // its own argument and expects the model to land on the same value, so a different row or
  // scaling would show.
  FunctionSpliceTable splices(0.01, 0.01, 1);
  splices.setUp();
  const double c = 2.0, phiDeg = 30.0, fMin = 0.2, fMax = 3.0;
  const double phi = phiDeg * M_PI / 180.0;
  const vTensor<double> s = sym2(3.0, 1.0, 1.0);
  // For the stress (3, 1, 1) the circle has centre (3 + 1) / 2 = 2 and radius sqrt(1 + 1), about
  // 1.414, from half the normal difference and the shear.
  const double centre = 2.0, radius = std::sqrt(1.0 + 1.0);
  for (int measure : {kft_strsMohr0, kft_strsMaxTensile}) {
    SCOPED_TRACE(measure);
    DamageParaFlag b;
    b.flags[dft_kappaFT] = measure;
    b.paras[dpt_cohesion_stress] = c;
    b.paras[dpt_frictionAngle] = phiDeg;
    b.paras[dpt_kappaFmin] = fMin;
    b.paras[dpt_kappaFmax] = fMax;
    b.paras[dpt_tau] = 2.0;
    b.paras[dpt_aH] = 3.0;
    // The two measures differ just in the weights of centre and radius. With c = 2 and 30 degrees
    // the first has bw = 0.289 and w = 0.577, giving a scaled x of about 0.426; the second uses
    // 0.433 for both, giving about 0.457.
    double w = 1.0 / (c * std::cos(phi)), bw = std::sin(phi) * w;
    if (measure == kft_strsMaxTensile) w = bw = (1 + std::sin(phi)) / (2 * c * std::cos(phi));
    const double x = (centre * bw + radius * w - fMin) / (fMax - fMin);
    double expected = 0.0, slope = 0.0;
    splices.evaluate(5, x, expected, slope, false);
    DamagePointValue out;
    damage.computeKappaFStress(b, s, true, splices, point, out);
    EXPECT_NEAR(out.value, expected, 1e-12);
    auto at = [&](const vTensor<double>& t, bool source) {
      DamagePointValue o;
      if (source)
        damage.computeKappaSourceStress(b, 0.1, t, false, splices, point, o);
      else
        damage.computeKappaFStress(b, t, false, splices, point, o);
      return o.value;
    };
    DamagePointValue src;
    damage.computeKappaSourceStress(b, 0.1, s, true, splices, point, src);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j <= i; ++j) {
        vTensor<double> plus = s, minus = s;
        plus(i, j) += 1e-7;
        minus(i, j) -= 1e-7;
        EXPECT_NEAR(out.derivative(i, j), (at(plus, false) - at(minus, false)) / 2e-7, 1e-6)
            << i << j;
        EXPECT_NEAR(src.derivative(i, j), (at(plus, true) - at(minus, true)) / 2e-7, 1e-6)
            << i << j;
        // The shear entry is included, because the radius depends on it; the two normal entries
        // act through both centre and radius.
        EXPECT_EQ(out.mask(i, j), 1.0);
      }
  }
}

TEST_F(DamageModelTest, Stops) {
  const DamageElasticConstants k = planeStrain();
  const vTensor<double> e = sym2(0.006, 0.001, 0.004);
  FunctionSpliceTable splices(0.01, 0.01, 1);
  struct Row {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  // A strain with a single component, for the measure that needs at least two dimensions.
  vTensor<double> oneD;
  oneD.setOrderDimType(2, 1, tenSYM);
  oneD(0, 0) = 0.01;
  // The computations sit in closures, so building the table stops nothing. Changes to a block are
  // made on a local copy inside the closure and cannot leak into another row.
  const std::vector<Row> rows = {
      {"a stress measure on the strain path",
       [&] {
         DamagePointValue o;
         damage.computeKappaFStrain(block(kft_strsMohr0, 0, 0.01, 0.002), e, true, k, point, o);
       },
       "Option not implemented"},
      {"a strain measure on the stress path",
       [&] {
         DamagePointValue o;
         damage.computeKappaFStress(block(kft_trace, 0, 0.01, 0.002), e, true, splices, point, o);
       },
       "Option not implemented"},
      {"an unimplemented strain measure",
       [&] {
         DamagePointValue o;
         damage.computeKappaFStrain(block(kft_sumPrincp, 0, 0.01, 0.002), e, true, k, point, o);
       },
       "Option not implemented"},
      {"zero initiation strain",
       [&] {
         // The same zero initiation strain that the trace measure accepts in TargetEdgeCases is
         // refused by this measure.
         DamagePointValue o;
         damage.computeKappaFStrain(block(kft_sumSquareDiagStrain, 0, 0.01, 0.0), e, true, k,
                                    point, o);
       },
       "Non-physical damage initiation level: Dtrh should be a value regard to failure strain "
       "<-> failure stress "},
      {"a two-dimensional measure of a one-dimensional strain",
       [&] {
         DamagePointValue o;
         damage.computeKappaFStrain(block(kft_modVonMises, 0, 0.01, 0.002), oneD, true, k, point,
                                    o);
       },
       "the damage target modVonMises needs a strain of dimension 2 or 3, not 1\n"},
      {"order 1",
       [&] {
         damage.order = 1;
         DamagePointValue o;
         damage.computeKappaSourceStrain(block(kft_trace, 0, 0.01, 0.002), 0.0, e, true, k, point,
                                         o);
       },
       "only kappa order == 0 is implemented. Generalize the implementaiton"},
      {"another source type",
       [&] {
         DamageParaFlag b = block(kft_trace, 0, 0.01, 0.002);
         b.flags[dft_kappaST] = 1;
         DamagePointValue o;
         damage.computeKappaSourceStrain(b, 0.0, e, true, k, point, o);
       },
       "option not implemented"},
      {"another H function",
       [&] {
         DamageParaFlag b = block(kft_trace, 0, 0.01, 0.002);
         b.flags[dft_kappaSTSubType] = 1;
         double dH = 0.0;
         evaluateHFunction(b, 0.1, dH);
       },
       "option not implemented"},
      {"no tau",
       [&] {
         DamageParaFlag b = block(kft_trace, 0, 0.01, 0.002);
         b.paras.erase(dpt_tau);
         DamagePointValue o;
         damage.computeKappaSourceStrain(b, 0.0, e, true, k, point, o);
       },
       "Invalid damage parameter."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QB_EXPECT_FATAL(r.call(), r.message);
  }
}

TEST_F(DamageModelTest, ConfigurationBlock) {
  {
    // Block -1 first: block 3 starts from it, its own values winning.
    PhyDamage d;
    std::istringstream in(
        "{ # the damage model\n"
        " st_p 5 order -2\n"
        " paraFlags 2\n"
        "  -1 flag { ( kappaFT trace ) ( srcRegT bump ) } para { tau 1 aH 5 }\n"
        "   3 flag { ( kappaFT sumSquareDiagStrain ) } para { tau 2 }\n"
        "}");
    readPhyDamage(in, d);
    EXPECT_EQ(d.st_p, 5);
    // The text asks for order -2, and the model ends up with 0: a negative order is not kept as
    // written.
    EXPECT_EQ(d.order, 0);
    ASSERT_EQ(d.blocks.size(), 2u);
    const DamageParaFlag& three = d.blocks.at(3);
    // Pairs merge by key. From block -1 the third block takes srcRegT and aH = 5, while its own
    // kappaFT and tau = 2 replace the earlier trace and tau = 1.
    EXPECT_EQ(three.flags, (std::map<int, int>{{dft_kappaFT, kft_sumSquareDiagStrain},
                                               {dft_srcRegT, srcReg_bump}}));
    EXPECT_EQ(three.paras, (std::map<int, double>{{dpt_tau, 2.0}, {dpt_aH, 5.0}}));
    EXPECT_EQ(three.owner, &d);
    EXPECT_EQ(d.blocks.at(-1).owner, &d);
  }
  {
    // Block 3 first: it holds only its own pairs.
    PhyDamage d;
    // Inheritance depends on the order of reading: block -1 comes too late here, so block 3 stays
    // without aH. The order keyword after the blocks shows that options may follow them.
    std::istringstream in("{ paraFlags 2 3 para { tau 2 } -1 para { aH 5 } order 1 }");
    readPhyDamage(in, d);
    EXPECT_EQ(d.blocks.at(3).paras, (std::map<int, double>{{dpt_tau, 2.0}}));
    EXPECT_EQ(d.order, 1);
    // Order 1 makes the first computation stop.
    DamagePointValue o;
    // Block 3 names no measure at all, yet the expected message is the one about the order, so the
    // order is checked before the measure is chosen.
    QB_EXPECT_FATAL(d.computeKappaFStrain(d.blocks.at(3), sym2(0.01, 0, 0.01), false,
                                          planeStrain(), point, o),
                    "only kappa order == 0 is implemented. Generalize the implementaiton");
  }
  {
    // The model's own regularization from the default file; no random field.
    PhyDamage d;
    EXPECT_FALSE(d.regularization.hasKeyedShape(RegularizationFunctions::kPositivePart));
    // The default file must be in place before the block is read, because regFuncsConfig also sets
    // up the process-wide functions from it.
    provideDefaultRegularizationFile();
    const std::string file = qbtest::copyDefaultRegularizationFile();
    std::istringstream in("{ regFuncsConfig " + file + " deterministic_random_field none }");
    readPhyDamage(in, d);
    EXPECT_TRUE(d.regularization.hasKeyedShape(RegularizationFunctions::kPositivePart));
    EXPECT_FALSE(d.hasSpatialFactor());
    // Without a random field the spatial factor is the neutral 1.
    EXPECT_EQ(d.evaluateSpatialFactor({0.0, 0.0, 0.0}), 1.0);
  }
  struct Stop {
    const char* text;
    std::string message;
  };
  const Stop stops[] = {
      {"[ order 1 }", "istream should start with {"},
      {"{ unknown 1 }", "invalid option"},
      {"{ deterministic_random_field no-such-file.txt }", "The file cannot be opened"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.text);
    // Model and stream are built inside the closure, so a stopped reading leaves nothing half-read
    // for the next text.
    auto read = [&] {
      PhyDamage d;
      std::istringstream in(s.text);
      readPhyDamage(in, d);
    };
    QB_EXPECT_FATAL(read(), s.message);
  }
}

// Ties the seed used for fuzzing to the reader: if the keywords change and the seed does not
// follow, it would stop at once and exercise little. The expected values are those written in the
// seed, so both must be edited together.
TEST_F(DamageModelTest, TheFuzzingSeedReads) {
  PhyDamage d;
  std::istringstream in(qbtest::fuzzSeed("keyword_blocks", "seed-damage-model"));
  readPhyDamage(in, d);
  ASSERT_EQ(d.blocks.size(), 2u);
  EXPECT_EQ(d.blocks.at(3).flags.at(dft_kappaFT), kft_sumSquareDiagStrain);
  EXPECT_EQ(d.blocks.at(3).paras.at(dpt_aH), 5.0);
  EXPECT_EQ(d.blocks.at(3).paras.at(dpt_tau), 2.0);
  EXPECT_EQ(d.st_p, 2);
}
