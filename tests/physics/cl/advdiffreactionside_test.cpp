// The side record of the advection-diffusion-reaction route filled from hand-made electromagnetic
// fields: the conservation law's values and coefficients, the nonlinear flux and its records.
#include <cmath>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/em/emsubconfig.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Checks PhySideData, the record of one facet side, on fields written by hand instead of computed
// by elements. The fixture points the global phyConf at its own run, with one electromagnetic
// sub-configuration in two space dimensions. A test writes E, H and the material scalars into v,
// calls computeSideValues and reads back values, coefficients and flux. Settings of run, such as
// spaceDim or the flux mode, may change between calls and show in the next computeSideValues.
class AdrSideTest : public ::testing::Test {
protected:
  PhyConfig run;
  PhyConfig* previous = nullptr;
  PhyFieldVals v;

  void SetUp() override {
    installPhySubConfigs();
    previous = phyConf;
    auto sub = std::make_unique<EMSubConfig>();
    sub->phyFT = pt_EM;
    // Entry 8 holds the flux mode, so nine entries are needed. The assignment of 0 fills existing
    // entries and must follow the resize; tests therefore start without a nonlinear flux.
    sub->physics_options.resize(9);
    sub->physics_options = 0;
    run.subConf.emplace_back(sub.release());
    run.coordMng.spaceDim = 2;
    phyConf = &run;
    v.cVal.init(2, 2, false);
  }
  // run dies with the fixture, so the global pointer must go back to its former value or it would
  // dangle in the next test.
  void TearDown() override { phyConf = previous; }

  // Affects only records computed afterwards; a PhySideData already filled keeps its mode until
  // computeSideValues runs on it again.
  void setFluxMode(int mode) {
    dynamic_cast<EMSubConfig&>(*run.subConf[0]).physics_options(8) = mode;
  }
  // The shape is set before the components are written, since the tensor may not have storage for
  // three entries yet.
  void vector3(int field, int side, double a, double b, double c) {
    vTensor<double>& t = v.cVal.getFieldValue(PhyFldC(field, Val), side);
    t.setOrderDimType(1, 3, tenFULL);
    t[0] = a;
    t[1] = b;
    t[2] = c;
  }
  void scalar(int field, int side, double x) {
    vTensor<double>& t = v.cVal.getFieldValue(PhyFldC(field, Val), side);
    t.setOrderDimType(0, 1, tenFULL);
    t() = x;
  }
  // E = (ex, ey, 0), H = (0, 0, hz) and the material scalars on a side.
  void fillSide(int side, double ex, double ey, double hz, double sigmaE, double eps, double mu,
                double sigmaH) {
    // Each scalar drives its own part of the record: sigmaE gives K, eps together with K gives
    // tau, mu gives C and Ct, and sigmaH gives R.
    vector3(pf_EME, side, ex, ey, 0.0);
    vector3(pf_EMH, side, 0.0, 0.0, hz);
    scalar(pf_sig00FEM, side, sigmaE);
    scalar(pf_eps800FEM, side, eps);
    scalar(pf_eps811FEM, side, mu);
    scalar(pf_sig11FEM, side, sigmaH);
  }
};

}  // namespace

// K is 1/sigmaE, or 1 when sigmaE counts as zero, and tau is eps times K. With sigmaE = 2 and eps
// = 4, K = 0.5 and tau = 2; with sigmaE = 0 the same eps gives tau = 4.
TEST_F(AdrSideTest, CoefficientsFromTheMaterial) {
  struct Case {
    double sigmaE, eps, mu, sigmaH;
    double K, tau;  // tau < 0: absent
    bool hasC;
  } cases[] = {
      {0.0, 4.0, 2.0, 0.0, 1.0, 4.0, true},
      {5e-15, 4.0, 2.0, 0.0, 1.0, 4.0, true},  // below the threshold counts as zero
      {2.0, 4.0, 2.0, 0.0, 0.5, 2.0, true},
      {2.0, 4.0, 0.0, 3.0, 0.5, 2.0, false},
      {2.0, 0.0, 1.0, 0.0, 0.5, -1.0, true},
  };
  for (const Case& c : cases) {
    fillSide(0, 0.3, -0.7, 1.25, c.sigmaE, c.eps, c.mu, c.sigmaH);
    PhySideData d;
    d.computeSideValues(pt_EM, v, 0, false, false);
    EXPECT_DOUBLE_EQ(d.coefficient(PhySideData::cK), c.K);
    // A coefficient that vanishes is left as an empty tensor, not stored as zero: eps = 0 removes
    // tau, and mu = 0 removes both C and Ct.
    EXPECT_EQ(d.coefficients[PhySideData::cTau].isEmpty(), c.tau < 0);
    if (c.tau >= 0) {
      EXPECT_DOUBLE_EQ(d.coefficient(PhySideData::cTau), c.tau);
    }
    EXPECT_EQ(d.coefficients[PhySideData::cC].isEmpty(), !c.hasC);
    EXPECT_EQ(d.coefficients[PhySideData::cCt].isEmpty(), !c.hasC);
    if (c.hasC) {
      EXPECT_EQ(d.coefficient(PhySideData::cC), c.mu);
      EXPECT_EQ(d.coefficient(PhySideData::cEps), c.eps);
    }
    EXPECT_EQ(d.coefficients[PhySideData::cR].isEmpty(), c.sigmaH == 0.0);
    // Checked in the empty case too: coefficient() reads an absent R as 0.
    EXPECT_EQ(d.coefficient(PhySideData::cR), c.sigmaH);
    EXPECT_EQ(d.values[0][0], 1.25);
    EXPECT_TRUE(d.hasRFlux);
    EXPECT_FALSE(d.hasLAdv);
    EXPECT_TRUE(d.uIsFieldComponent);
  }
}

// With pseudo time in a parabolic run, tau no longer follows the material: eps = 17 and sigmaE = 2
// would otherwise give 8.5, and eps = 0 would give none.
TEST_F(AdrSideTest, ParabolicPseudoTimeMakesTauTheTimeScale) {
  run.pdePseudoTimeMngr.pdeType = pdet_parabolic;
  run.pdePseudoTimeMngr.hasPseudoTime = true;
  run.pdePseudoTimeMngr.tauFactor = 3.0;
  const double scale = run.pdePseudoTimeMngr.computeTimeScale();
  ASSERT_GT(scale, 0.0);
  for (double eps : {0.0, 4.0, 17.0}) {
    fillSide(0, 0.0, 0.0, 1.0, 2.0, eps, 1.0, 0.0);
    PhySideData d;
    d.computeSideValues(pt_EM, v, 0, false, false);
    EXPECT_NEAR(d.coefficient(PhySideData::cTau), scale, 1e-14 * scale);
  }
  // The fields still hold eps = 17 from the last pass of the loop, so the missing tau comes from
  // the run's settings and not from the material.
  run.pdePseudoTimeMngr.hasPseudoTime = false;
  PhySideData d;
  d.computeSideValues(pt_EM, v, 0, false, false);
  EXPECT_FALSE(d.tauNonzero);
  EXPECT_TRUE(d.coefficients[PhySideData::cTau].isEmpty());
}

// Only Ct, the conserved coefficient, can be overridden; C stays at mu = 2. The auxiliary value 5
// is ignored until its holder's flag is set.
TEST_F(AdrSideTest, AuxiliaryRecordReplacesTheConservedCoefficient) {
  fillSide(0, 0.0, 0.0, 1.0, 0.0, 1.0, 2.0, 0.0);
  v.cVal.ensureAuxTensorHolders();
  v.cVal.auxTensorHolders[0]->tensors[0].setOrderDimType(0, 1, tenFULL);
  v.cVal.auxTensorHolders[0]->tensors[0]() = 5.0;
  PhySideData d;
  d.computeSideValues(pt_EM, v, 0, false, false);
  EXPECT_EQ(d.coefficient(PhySideData::cCt), 2.0);  // flag not set
  v.cVal.auxTensorHolders[0]->flag = true;
  // The same record is computed again, so this also shows that a second call overwrites the
  // earlier Ct.
  d.computeSideValues(pt_EM, v, 0, false, false);
  EXPECT_EQ(d.coefficient(PhySideData::cC), 2.0);
  EXPECT_EQ(d.coefficient(PhySideData::cCt), 5.0);
}

// The relaxation flux is q = (Ey, -Ex), cut to the space dimension. E = (0.3, -0.7) gives (-0.7,
// -0.3) in two dimensions and only -0.7 in one.
TEST_F(AdrSideTest, RelaxationFluxIsTheRotatedElectricField) {
  fillSide(1, 0.3, -0.7, 1.0, 0.0, 1.0, 1.0, 0.0);
  for (int n : {1, 2}) {
    run.coordMng.spaceDim = n;
    PhySideData d;
    d.computeSideValues(pt_EM, v, 1, false, false);
    ASSERT_EQ(d.values[1].numComponents(), n);
    EXPECT_EQ(d.values[1][0], -0.7);
    if (n == 2) {
      EXPECT_EQ(d.values[1][1], -0.3);
    }
  }
}

// A boundary side reads the given H and E, takes its material from side 0 and never asks for
// derivatives.
TEST_F(AdrSideTest, BoundarySide) {
  // Side 1 gets no material scalars, so the K = 1/2 and C = 3 expected below can only come from
  // side 0. Its Hz of 1 differs from the given 9 to tell the two sources apart.
  fillSide(0, 0.0, 0.0, 1.0, 2.0, 4.0, 3.0, 0.0);
  vector3(pf_EMHt, 1, 0.0, 0.0, 9.0);
  vector3(pf_EMEt, 1, 1.5, 2.5, 0.0);
  PhySideData d;
  d.computeSideValues(pt_EM, v, 1, true, true);
  EXPECT_FALSE(d.derivatives);
  EXPECT_TRUE(d.boundarySide);
  EXPECT_EQ(d.values[0][0], 9.0);
  EXPECT_EQ(d.values[1][0], 2.5);
  EXPECT_EQ(d.coefficient(PhySideData::cK), 0.5);
  EXPECT_EQ(d.coefficient(PhySideData::cC), 3.0);
  // An interior side keeps the request.
  PhySideData e;
  e.computeSideValues(pt_EM, v, 0, true, false);
  EXPECT_TRUE(e.derivatives);

  // A holder without a given H on side 1 must stop the run instead of yielding a default state.
  PhyFieldVals empty;
  empty.cVal.init(2, 2, false);
  EXPECT_EQ(qbtest::stopMessageOf([&] { d.computeSideValues(pt_EM, empty, 1, false, true); }),
            "Cannot find H on boundary\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { d.computeSideValues(pt_CL, v, 0, false, false); }),
            "Invalid formulation type\n");
}

// Flux mode 2: G = (k u^2, u) with k = factor / 2; mode 1: zero but present; mode 0: none.
TEST_F(AdrSideTest, NonlinearFluxModes) {
  // The factor 2 makes k = 1, so u = 2 gives G = (4, 2) and dG/du = (2ku, 1) = (4, 1). In one
  // dimension only the first component remains.
  run.addedDiffusionFactor = 2.0;
  struct Case {
    int mode, n;
    double G0, G1, d0, d1;
  } cases[] = {{2, 2, 4.0, 2.0, 4.0, 1.0}, {2, 1, 4.0, 0.0, 4.0, 0.0}, {1, 2, 0.0, 0.0, 0.0, 0.0}};
  for (const Case& c : cases) {
    setFluxMode(c.mode);
    run.coordMng.spaceDim = c.n;
    fillSide(0, 0.0, 0.0, 2.0, 0.0, 1.0, 1.0, 0.0);
    PhySideData d;
    d.computeSideValues(pt_EM, v, 0, false, false);
    EXPECT_EQ(d.fluxMode, c.mode);
    ASSERT_EQ(d.GValues.numComponents(), c.n);
    EXPECT_EQ(d.GValues[0], c.G0);
    EXPECT_EQ(d.dGdu[0], c.d0);
    if (c.n == 2) {
      EXPECT_EQ(d.GValues[1], c.G1);
      EXPECT_EQ(d.dGdu[1], c.d1);
    }
    // Stored as row 2 of a 3 x n tensor.
    const vTensor<double>& stored = v.cVal.getFieldValue(PhyFldC(pf_EMHfX, Val), 0);
    ASSERT_EQ(stored.numComponents(), 3 * c.n);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < c.n; ++j)
        EXPECT_EQ(stored(i, j), i == 2 ? d.GValues[j] : 0.0);
  }
  setFluxMode(0);
  PhyFieldVals fresh;
  fresh.cVal.init(2, 2, false);
  // v already carries the flux field stored by the loop above. Swapping in an unused holder lets
  // the lookup below show that mode 0 creates no such field.
  std::swap(fresh, v);
  fillSide(0, 0.0, 0.0, 2.0, 0.0, 1.0, 1.0, 0.0);
  PhySideData d;
  d.computeSideValues(pt_EM, v, 0, false, false);
  vTensor<double>* found = nullptr;
  EXPECT_FALSE(v.cVal.findFieldValue(PhyFldC(pf_EMHfX, Val), 0, found));
  EXPECT_TRUE(d.GValues.isEmpty());
  // A record reused from a point with a flux keeps none of it.
  setFluxMode(2);
  PhySideData reused;
  reused.computeSideValues(pt_EM, v, 0, false, false);
  ASSERT_FALSE(reused.GValues.isEmpty());
  // Mode 0 has to clear the old flux actively, because the record still holds the values of mode
  // 2; otherwise they would leak into the next point.
  setFluxMode(0);
  reused.computeSideValues(pt_EM, v, 0, false, false);
  EXPECT_TRUE(reused.GValues.isEmpty() && reused.dGdu.isEmpty() && reused.values[3].isEmpty());
}

// The flux's derivative records equal central differences of G in u.
TEST_F(AdrSideTest, FluxRecordsMatchFiniteDifferences) {
  // computeNonlinearFlux and storeFlux are called directly, so the members that computeSideValues
  // would have filled are set by hand.
  PhySideData d;
  d.n = 2;
  d.uIsFieldComponent = true;
  d.fluxMode = 2;
  d.derivatives = true;
  const double factor = 3.0, u = 1.7, h = 1e-6;
  auto G = [&](double x) {
    PhySideData e;
    e.n = 2;
    e.fluxMode = 2;
    e.u.setOrderDimType(0, 1, tenFULL);
    e.u() = x;
    e.computeNonlinearFlux(factor);
    return std::make_pair(e.GValues[0], e.GValues[1]);
  };
  d.u.setOrderDimType(0, 1, tenFULL);
  d.u() = u;
  d.computeNonlinearFlux(factor);
  vector3(pf_EMH, 0, 0.0, 0.0, u);
  dTensor& dH = v.cVal.getFieldDValue(PhyFldC(pf_EMH, Val), 0, 0);
  dH.setShapeFromTensor(v.cVal.getFieldValue(PhyFldC(pf_EMH, Val), 0));
  d.storeFlux(pf_EMH, pf_EMHfX, v.cVal, 0);
  ASSERT_EQ(d.fluxRecords.size(), 2u);
  const auto p = G(u + h), m = G(u - h);
  // G is at most quadratic in u, so central differences have no truncation error and the tolerance
  // only absorbs rounding. With k = 1.5 and u = 1.7 the expected slopes are 5.1 and 1.
  const double fd[2] = {(p.first - m.first) / (2 * h), (p.second - m.second) / (2 * h)};
  // There is one record per flux direction. Its target is entry (2, i) of the stored flux, and its
  // single dependency is Hz.
  for (int i = 0; i < 2; ++i) {
    const PhyFldCCombination& r = d.fluxRecords[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.inputComponent.phyF, pf_EMHfX);
    EXPECT_EQ(r.inputComponent.index[0], 2);
    EXPECT_EQ(r.inputComponent.index[1], i);
    ASSERT_EQ(r.dependentComponent.size(), 1u);
    EXPECT_EQ(r.dependentComponent[0].phyF, pf_EMH);
    EXPECT_EQ(r.dependentComponent[0].index[0], 2);
    EXPECT_NEAR(r.dependentFactor[0], fd[i], 1e-6);
  }
}

// The record's copy is member-wise; its move leaves the source's lists empty.
TEST(AdrDerivativeRecord, CopyAndMove) {
  PhyFldCCombination a;
  a.inputComponent.set(1, pf_EME, Star, 1);
  PhyFldCComponent dep;
  dep.set(0, pf_EMH, Val, 2);
  a.addTerm(dep, 2.5);
  // The same dependency is added twice on purpose: the terms are kept apart and not merged, which
  // is why two remain after the moves. Code that reads a record has to sum the matching factors.
  a.addTerm(dep, -1.0);
  const PhyFldCCombination copy(a);
  EXPECT_EQ(copy.dependentFactor, a.dependentFactor);
  EXPECT_EQ(copy.numDeps, a.numDeps);
  EXPECT_EQ(copy.inputComponent.index, a.inputComponent.index);
  PhyFldCCombination moved(std::move(a));
  EXPECT_EQ(moved.dependentFactor, copy.dependentFactor);
  EXPECT_TRUE(a.dependentFactor.empty());       // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(a.dependentComponent.empty());    // NOLINT(bugprone-use-after-move)
  PhyFldCCombination assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.dependentComponent.size(), 2u);
  EXPECT_TRUE(moved.dependentComponent.empty());  // NOLINT(bugprone-use-after-move)
}

// Turns q back into E = (-q1, q0, 0), the inverse of the rotation in the side record: (3, 4)
// becomes (-4, 3, 0).
TEST(AdrHelpers, FluxVectors) {
  vTensor<ADiff> flux, e;
  flux.setOrderDimType(1, 2, tenFULL);
  flux[0] = ADiff(3.0);
  flux[1] = ADiff(4.0);
  fluxToEVector(flux, e, 2);
  EXPECT_EQ(e[0].value, -4.0);
  EXPECT_EQ(e[1].value, 3.0);
  EXPECT_EQ(e[2].value, 0.0);
  // In one dimension the second flux entry is ignored although it is present. Because e is reused,
  // its first component must be reset from -4 to 0.
  fluxToEVector(flux, e, 1);
  EXPECT_EQ(e[0].value, 0.0);
  EXPECT_EQ(e[1].value, 3.0);
}
