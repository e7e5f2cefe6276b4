// The logarithmic material kind on the advection-diffusion-reaction route: a side whose element's
// electromagnetic material is of kind 10 enters the star computation with the conserved value
// ln(Hz) instead of mu Hz. Checked on hand-filled facet holders whose facet sides are elements
// with descriptor flags naming material blocks of either kind.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/element/phyelementbase.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emsubconfig.h"
#include "adrtestsupport.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using adrtest::SideState;

constexpr int kOrdinaryKey = 1;
constexpr int kLogKey = 2;

class AdrKindTest : public adrtest::AdrRouteTest {
protected:
  PhyElementBase ordinary, logarithmic, unknown;

  void SetUp() override {
    AdrRouteTest::SetUp();
    for (int key : {kOrdinaryKey, kLogKey}) {
      auto block = std::make_unique<EMICMat>();
      block->flag = key;
      block->materialKind = key == kLogKey ? kEMLogarithmicKind : 0;
      sub->specifics[key] = std::move(block);
    }
    ordinary.phyDesc.flags = {kOrdinaryKey};
    logarithmic.phyDesc.flags = {kLogKey};
    unknown.phyDesc.flags = {7};
  }

  void setFluxMode(int mode) { sub->physics_options(8) = mode; }

  // An interior facet point between the elements a and b (facet sides 0 and 1).
  static void interiorHolder(PhyFieldVals& v, const SideState& sa, const SideState& sb,
                             PhyElementBase* a, PhyElementBase* b) {
    v.cellT.ct = interiorT;
    v.cVal.init(2, 2, false);
    v.reactionRecords.ensure(1);
    v.peFacet = {a, b};
    fill(v, 0, sa);
    fill(v, 1, sb);
  }

  static PhySideDataPair& compute(PhyFieldVals& v, bool derivatives, double nx, double nt) {
    const bool boundary = v.cellT.ct == boundaryT;
    for (int s = 0; s < (boundary ? 1 : 2); ++s) {
      auto& list = s == 0 ? v.reactionRecords.side0 : v.reactionRecords.side1;
      dynamic_cast<PhySideData&>(*list[0]).computeSideValues(pt_EM, v, s, derivatives, false);
    }
    PhySideDataPair& pair = dynamic_cast<PhySideDataPair&>(*v.reactionRecords.pairs[0]);
    const double nDotBeta = pair.setUp(0, v, derivatives);
    pair.nx = nx;
    pair.nt = nt;
    pair.seedIndependentVariables();
    pair.computeSideFluxesADiff();
    pair.computeStar(v, nDotBeta);
    pair.collectValuesAndDerivatives();
    pair.storeStarValues();
    return pair;
  }

  // The factor of the record of (slot, EMB*, component 2) on the field component (side, phyF,
  // component); 0 when the record has no such dependency.
  static double bStarFactor(const PhySideDataPair& pair, int slot, int side, int phyF,
                            int component) {
    for (const PhyFldCCombination& r : pair.records[static_cast<std::size_t>(slot)]) {
      if (r.inputComponent.phyF != pf_EMB || r.inputComponent.index[0] != 2) continue;
      double f = 0.0;
      for (std::size_t k = 0; k < r.dependentComponent.size(); ++k) {
        const PhyFldCComponent& c = r.dependentComponent[k];
        if (c.e_Index == side && c.phyF == phyF && c.index[0] == component)
          f += r.dependentFactor[k];
      }
      return f;
    }
    return 0.0;
  }
};

const SideState kA{0.4, 1.1, 0.6, 2.0, 1.0, 1.5};
const SideState kB{-0.3, 0.2, 0.9, 0.5, 2.0, 0.7};

}  // namespace

// The HLL star (flux mode 1) of a facet that side 0 or side 1 wholly upwinds takes that side's
// conserved input: ln(Hz) on the logarithmic side, mu Hz on the ordinary one, in both slots;
// the derivative of ln(Hz) is 1/Hz.
TEST_F(AdrKindTest, UpwindConservedValueOfEachKind) {
  setFluxMode(1);
  struct Case {
    bool logOnSide0;
    double nt;
    double expected;  // EMB* component 2 of both slots
    int upwind;
  } cases[] = {{true, 3.0, std::log(kA.hz), 0},
               {true, -3.0, kB.mu * kB.hz, 1},
               {false, 3.0, kA.mu * kA.hz, 0},
               {false, -3.0, std::log(kB.hz), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logOnSide0 ? "log side 0" : "log side 1") + ", nt " +
                 std::to_string(c.nt));
    PhyFieldVals v;
    interiorHolder(v, kA, kB, c.logOnSide0 ? &logarithmic : &ordinary,
                   c.logOnSide0 ? &ordinary : &logarithmic);
    PhySideDataPair& pair = compute(v, true, 1.0, c.nt);
    for (int slot = 0; slot < 2; ++slot) {
      EXPECT_NEAR(star(v, pf_EMB, slot, 2), c.expected, 1e-14) << "slot " << slot;
      const bool logUpwind = (c.upwind == 0) == c.logOnSide0;
      const SideState& up = c.upwind == 0 ? kA : kB;
      const double factor = logUpwind ? 1.0 / up.hz : up.mu;
      EXPECT_NEAR(bStarFactor(pair, slot, c.upwind, pf_EMH, 2), factor, 1e-12) << "slot " << slot;
      EXPECT_EQ(bStarFactor(pair, slot, 1 - c.upwind, pf_EMH, 2), 0.0) << "slot " << slot;
    }
  }
}

// The linear Riemann solver (no flux mode) writes C_s times the star Hz in each slot: the kind
// does not enter it, so both kinds give the same stars.
TEST_F(AdrKindTest, LinearRiemannStarsDoNotDependOnTheKind) {
  PhyFieldVals ordinaryPoint, logPoint;
  interiorHolder(ordinaryPoint, kA, kB, &ordinary, &ordinary);
  interiorHolder(logPoint, kA, kB, &logarithmic, &logarithmic);
  compute(ordinaryPoint, false, 1.0, 0.0);
  compute(logPoint, false, 1.0, 0.0);
  const double uhat = star(logPoint, pf_EMHi, 0, 0);
  for (int slot = 0; slot < 2; ++slot) {
    const SideState& own = slot == 0 ? kA : kB;
    EXPECT_NEAR(star(logPoint, pf_EMB, slot, 2), own.mu * uhat, 1e-14);
    EXPECT_EQ(star(logPoint, pf_EMB, slot, 2), star(ordinaryPoint, pf_EMB, slot, 2));
    EXPECT_EQ(star(logPoint, pf_EMH, slot, 2), star(ordinaryPoint, pf_EMH, slot, 2));
  }
}

// A parabolic run without pseudo time has no relaxation time: the LDG solver averages (epa 0)
// the two conserved inputs, ln(Hz) of the logarithmic side and mu Hz of the other.
TEST_F(AdrKindTest, LdgAveragesTheConservedInputs) {
  run.pdePseudoTimeMngr.pdeType = pdet_parabolic;
  run.pdePseudoTimeMngr.hasPseudoTime = false;
  run.pdePseudoTimeMngr.epa = ldg_ave;
  run.pdePseudoTimeMngr.parabolicAlphaBar = 0.0;
  PhyFieldVals v;
  interiorHolder(v, kA, kB, &ordinary, &logarithmic);
  compute(v, false, 1.0, 0.0);
  const double expected = 0.5 * (kA.mu * kA.hz + std::log(kB.hz));
  EXPECT_NEAR(star(v, pf_EMB, 0, 2), expected, 1e-14);
  EXPECT_NEAR(star(v, pf_EMB, 1, 2), expected, 1e-14);
  EXPECT_NEAR(star(v, pf_EMH, 0, 2), 0.5 * (kA.hz + kB.hz), 1e-14);
}

// A boundary facet reads the kind of the owning element for both sides: with the exterior Hz
// given and the exterior side upwind, the conserved star is ln of the given Hz.
TEST_F(AdrKindTest, BoundaryFacetUsesTheOwningElement) {
  setFluxMode(1);
  PhyFieldVals v;
  v.cellT.ct = boundaryT;
  v.cVal.init(1, 2, false);
  v.peFacet = {&logarithmic};
  fill(v, 0, kA);
  vector3(v, pf_EMHt, 1, 0.0, 0.0, 0.3);
  vector3(v, pf_EMEt, 1, 0.0, 0.5, 0.0);
  vTensor<int>& flags = v.bcFlagVals[PhyFldC(pf_EMH, Val)];
  flags.setOrderDimType(1, 3, tenFULL);
  flags[0] = flags[1] = 0;
  flags[2] = 1;
  for (const auto& c : {std::make_pair(3.0, std::log(kA.hz)), std::make_pair(-3.0, std::log(0.3))}) {
    SCOPED_TRACE(c.first);
    PhySideDataPair pair;
    const double nDotBeta = pair.setUp(0, v, false);
    pair.nx = 1.0;
    pair.nt = c.first;
    pair.seedIndependentVariables();
    pair.computeSideFluxesADiff();
    pair.computeStar(v, nDotBeta);
    pair.collectValuesAndDerivatives();
    pair.storeStarValues();
    EXPECT_EQ(pair.boundaryType, 1);
    EXPECT_EQ(pair.numSlots, 1);
    EXPECT_NEAR(star(v, pf_EMB, 0, 2), c.second, 1e-14);
  }
}

// Hz <= 0 on a logarithmic side stops with the logarithm's message.
TEST_F(AdrKindTest, RefusalsDeathTest) {
  setFluxMode(1);
  for (double hz : {0.0, -0.4}) {
    SCOPED_TRACE(hz);
    SideState bad = kB;
    bad.hz = hz;
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                PhyFieldVals v;
                interiorHolder(v, kA, bad, &ordinary, &logarithmic);
                compute(v, false, 1.0, 0.0);
              }),
              "log() invalid.\n");
  }
  SideState bad = kA;
  bad.hz = -1.0;
  QB_EXPECT_FATAL(
      {
        PhyFieldVals v;
        interiorHolder(v, bad, kB, &logarithmic, &ordinary);
        compute(v, true, 1.0, 0.0);
      },
      "log() invalid.\n");
}

// An element whose flag has no material block, and a holder without elements, are ordinary.
TEST_F(AdrKindTest, SidesWithoutABlockAreOrdinary) {
  setFluxMode(1);
  for (PhyElementBase* other : {&unknown, static_cast<PhyElementBase*>(nullptr)}) {
    SCOPED_TRACE(other == nullptr ? "no element" : "no block");
    PhyFieldVals v;
    interiorHolder(v, kA, kB, &logarithmic, other);
    compute(v, false, 1.0, -3.0);
    EXPECT_NEAR(star(v, pf_EMB, 0, 2), kB.mu * kB.hz, 1e-14);
  }
}
