// hp-adaptivity on small patches: the check of an element's errors with its statistics, the
// decision after a solve over the switches, the error models from the configuration and from the
// front, the error state carried to the next front, and the patch adaptivity record.
#include "physics/core/phyerror_hpadaptive.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "mesh/meshtestsupport.h"
#include "config/physubconfigservices.h"
#include "physics/core/intcellpatch.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatch.h"
#include "physics/core/physicsfactory.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// What the order slots of the test physics answer, and the orders they were told.
struct OrderProbe {
  int p = 1;
  int pMax = 3;
  int s = INT_MAX;
  int own = -1;  // the physics' own regularity (-1: none)
  std::vector<int> transfers;
};
// One probe is shared by all test physics. Building an HpPatch resets it, so a test must set its
// values after the patch is made; pMax, s and own are read on each query and still take effect
// then.
OrderProbe& orderProbe() {
  static OrderProbe probe;
  return probe;
}

// Answers the order queries from the shared probe and keeps its own current order. transferBasis
// both logs the request and applies it, so a test can check the number of transfers as well as the
// order each element ended with.
class HpTestPhysics : public qbtest::ScalarTestPhysics {
public:
  int getMaxAdaptiveOrder() override { return orderProbe().own; }
  void getOrderCounts(int& order, int& baseOrder, int& count) override {
    order = current;
    baseOrder = orderProbe().pMax;
    count = orderProbe().s;
  }
  void transferBasis(int newOrder) override {
    orderProbe().transfers.push_back(newOrder);
    current = newOrder;
  }
  // Read once, when the physics is made, unlike the other probe values. A p set after the patch is
  // built would not reach it.
  int current = orderProbe().p;
};

std::unique_ptr<PhyPhysics> makeHpPhysics(int subConfigIndex) {
  auto physics = std::make_unique<HpTestPhysics>();
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

// Does its work in the constructor so that HpPatch can hold it as a member and have the probe
// reset and the maker registered before its elements are built.
struct RegisterHpPhysics {
  RegisterHpPhysics() {
    orderProbe() = OrderProbe();
    registerPhysicsMaker(qbtest::kScalarTestPhysicsType, &makeHpPhysics);
  }
};

// One adaptive integral term-field with target T, lower and upper factors and model parameters.
struct TermSpec {
  // With these defaults an element is kept while its error lies above 0.5e-3 and up to 1e-3: lower
  // and upper are factors on T, not errors themselves.
  double T = 1e-3;
  double lower = 0.5;
  double upper = 1.0;
  double a = 2.0;
  double b = 1.0;
  double bMin = 0.5;
  double dFactor = 1.0;
  double constant = 0.25;
};

// The two triangles of the unit square (1+1 D), or a tetrahedron (2+1 D), each an element of the
// hp test physics, with hp-adaptivity on and the given adaptive terms.
class HpPatch {
public:
  explicit HpPatch(const std::vector<TermSpec>& terms, bool threeD = false)
      : cells(threeD ? 2 : 1,
              threeD ? qbtest::PhysicsComplex::tetrahedron() : qbtest::PhysicsComplex::twoTriangles(),
              1) {
    installPhySubConfigServices();
    fillTensorOpTables();
    ops = new PhyPostSolutionConfig();
    // The sub-configuration owns the object from here on; the raw pointer stays in ops so that
    // tests can change the configuration after the patch is built.
    run().subConf[0]->psOps.reset(ops);
    ops->evalMax = 3;
    ops->nFieldsForTerm = 1;
    ops->nPostSolTermsIntegrals = static_cast<int>(terms.size());
    ops->nAdaptiveTerms = static_cast<int>(terms.size());
    for (const TermSpec& t : terms) {
      PhyErrorTol tol;
      // Marks the term as adaptive. The same value in a derived term makes hpAdaptPatch stop, as a
      // later test checks.
      tol.eT = oe_Adap;
      tol.Nm = mo_Iden;
      tol.relF = {{t.lower, t.upper}};
      tol.F = tol.relF;
      tol.setTarget(t.T);
      ops->errorVarInt.push_back({tol});
      PhyErrorParFixed par;
      par.a = t.a;
      par.b = t.b;
      par.bMin = t.bMin;
      ops->errorParFixedsInt.push_back(par);
      ops->adaptiveNormTypes.push_back(mo_None);
      ops->adaptiveDFactors.push_back(t.dFactor);
      ops->adaptiveConstants.push_back(t.constant);
    }
    // Element sizes below 1, where the error model decides orders (0.25 and 0.4).
    for (int e = 0; e < numElements(); ++e)
      element(e).geomPropBase.maxSpanGroups.at(
          static_cast<std::size_t>(runCoordManager().spaceIndex)) = e == 0 ? 0.25 : 0.4;
    // Three switches are turned on here: hp-adaptivity of the run, p-adaptivity of the elements,
    // and hp-adaptivity of this patch. Tests turn the last two off one at a time to reach the
    // other branches.
    run().hp_adaptive = true;
    run().hp_adaptiveElementOrders = true;
    patch().runOptions.hpAdaptive = true;
    run().statistics.totalAdaptChecks = 0;
  }

  PhyPatch& patch() { return cells.patch; }
  PhyConfig& run() { return cells.run.config(); }
  PhyElementBase& element(int i) { return cells.element(i); }
  // The record of the first physics, the only one these tests fill. It needs an entry to exist,
  // which hpInitPatchOrders provides, so call that first.
  femError_physicsTerm& term(int i) { return element(i).elementError.physics_errorTerms[0]; }
  int numElements() { return static_cast<int>(patch().phyElementsBase.size()); }

  // The error values of this solve: every element's term k gets errors[k].
  void setErrors(const std::vector<double>& errors) {
    for (int e = 0; e < numElements(); ++e) setErrors(e, errors);
  }
  // Writes the values where the check after a solve picks them up: one accumulator per term, with
  // one field, in its total part. The number of values has to match the configured adaptive terms,
  // or hpAdaptPatch stops with "mismatched size".
  void setErrors(int e, const std::vector<double>& errors) {
    PhyPhysics& physics = *element(e).physics[0];
    physics.postSolAccumulators.assign(errors.size(), std::vector<PhyPostSolAccumulator>(1));
    for (std::size_t k = 0; k < errors.size(); ++k)
      physics.postSolAccumulators[k][0].parts[tp_total] = qbtest::scalarOf(errors[k]);
  }

  // Members are built in the order of declaration, and that order is needed: the hp maker must be
  // registered before cells creates its elements, or they would not hold an HpTestPhysics, to
  // which one test casts.
  qbtest::ScopedScalarPhysics scoped;
  RegisterHpPhysics registered;
  qbtest::CellPatch cells;
  PhyPostSolutionConfig* ops = nullptr;  // owned by the sub-configuration
};

double power(double h, double exponent) { return std::pow(h, exponent); }

// The smallest whole order q with C * h^(a q + b) <= E.
int smallestOrderMeeting(double C, double h, int a, int b, double E) {
  // Tries orders from 0 upwards; the small factor keeps rounding from costing an order when both
  // sides are equal. It needs h below 1 and positive a and E, or the loop may not end. With C = 2,
  // h = 0.25, a = b = 2 and E = 1e-5, order 3 gives 3.1e-5 and order 4 gives 1.9e-6, so the result
  // is 4.
  int q = 0;
  while (C * std::pow(h, a * q + b) > E * (1.0 + 1e-12)) ++q;
  return q;
}

// ---- the check of an element ----

femError_physicsTerm termWith(const std::vector<double>& errors, const std::vector<double>& lower,
                              const std::vector<double>& upper) {
  // Each error value gets a queue of its own with a single computation at the front. The bounds
  // are stored as given, so empty lists make a term whose bounds are not set.
  femError_physicsTerm X;
  for (double e : errors) {
    X.error_errorTerms.emplace_back();
    X.error_errorTerms.back().emplace_front();
    X.error_errorTerms.back().front().e = e;
  }
  X.E_lower = lower;
  X.E_upper = upper;
  return X;
}

// Flag 0 keeps, 1 refines and 2 coarsens. Refining needs an error strictly above the upper bound,
// while an error equal to the lower bound already counts as below it. There the configured default
// verdict applies, which is why the last two rows give 0 and 1 for the same error of 0.1.
TEST(HpCheck, VerdictsOfOneTermAgainstItsBounds) {
  const struct Case {
    const char* name;
    double e;
    int defaultVerdict;
    int expectedFlag;
  } cases[] = {
      {"above the upper bound", 1.5, 2, 1},
      {"equal to the upper bound", 1.0, 2, 0},
      {"between the bounds", 0.7, 2, 0},
      {"equal to the lower bound", 0.5, 2, 2},
      {"below the lower bound", 0.1, 2, 2},
      {"below the lower bound, configured keep", 0.1, 0, 0},
      {"below the lower bound, configured refine", 0.1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyElementBase element;
    element.elementError.physics_errorTerms = {termWith({c.e}, {0.5}, {1.0})};
    PhyStatistics statistics;
    // The return value tells only whether the element may stay as it is: false for refine, true
    // for both keep and coarsen.
    EXPECT_EQ(checkErrors(element, true, c.defaultVerdict, &statistics), c.expectedFlag != 1);
    EXPECT_EQ(element.elementError.adaptivtyFlag, c.expectedFlag);
    EXPECT_EQ(statistics.totalAdaptChecks, 0);
  }
  // A non-positive lower bound always keeps.
  PhyElementBase element;
  element.elementError.physics_errorTerms = {termWith({0.0}, {-0.5}, {1.0})};
  // No statistics are passed here, so the check must work without them.
  EXPECT_TRUE(checkErrors(element, true, 2, nullptr));
  EXPECT_EQ(element.elementError.adaptivtyFlag, 0);
}

// The classes use the numbers of the verdicts: 0 keep, 1 refine, 2 coarsen. Together, one refine
// is enough to refine the element, and coarsening needs both terms to ask for it: 0.7 with 0.1 is
// kept, 0.2 with 0.3 is coarsened. The two terms may belong to one physics or to two.
TEST(HpCheck, TwoTermElementsCountTheirClassesEvenAfterARefineVerdict) {
  const struct Case {
    const char* name;
    std::vector<std::vector<double>> errors;  // per physics
    int class0, class1;
    int expectedFlag;
  } cases[] = {
      {"refine and keep in one physics", {{1.5, 0.7}}, 1, 0, 1},
      {"keep and coarsen", {{0.7, 0.1}}, 0, 2, 0},
      {"coarsen and refine over two physics", {{0.1}, {1.5}}, 2, 1, 1},
      {"both coarsen", {{0.2, 0.3}}, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyElementBase element;
    for (const std::vector<double>& errors : c.errors)
      element.elementError.physics_errorTerms.push_back(
          termWith(errors, std::vector<double>(errors.size(), 0.5),
                   std::vector<double>(errors.size(), 1.0)));
    PhyStatistics statistics;
    // Starts at 5 so that the expected 6 shows a count that was raised and not one that was set.
    statistics.totalAdaptChecks = 5;
    // Without p-adaptivity a refine verdict would stop the check: two terms complete it.
    EXPECT_EQ(checkErrors(element, false, 2, &statistics), c.expectedFlag != 1);
    EXPECT_EQ(element.elementError.adaptivtyFlag, c.expectedFlag);
    EXPECT_EQ(statistics.totalAdaptChecks, 6);
    // Looks at all nine entries, so a pair counted in the wrong place, with its classes swapped or
    // more than once fails as well.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_EQ(statistics.adaptCount4_2ErrTols[i][j], (i == c.class0 && j == c.class1) ? 1 : 0);
  }
}

TEST(HpCheck, RefineStopsTheCheckOnlyWithoutPAdaptivityAndTwoTerms) {
  // Three terms: the second physics has no bounds, and only a check that reaches it stops.
  for (const bool pAdaptiveOn : {false, true}) {
    SCOPED_TRACE(pAdaptiveOn);
    PhyElementBase element;
    // The first error, 1.5, already asks for refinement. Without p-adaptivity the check ends
    // there; with it the check goes on and reaches the second physics, whose empty bounds make it
    // stop with a message.
    element.elementError.physics_errorTerms = {termWith({1.5, 0.1}, {0.5, 0.5}, {1.0, 1.0}),
                                               termWith({0.7}, {}, {})};
    const std::string stop =
        qbtest::stopMessageOf([&] { checkErrors(element, pAdaptiveOn, 2, nullptr); });
    if (pAdaptiveOn)
      EXPECT_EQ(stop, "the error bounds of an element are not set\n");
    else
      EXPECT_EQ(stop, "(no stop)");
  }
}

// ---- error models from the configuration ----

TEST(HpFronts, InitFromConfigurationGivesTheModelOfEveryAdaptiveTerm) {
  // The second term differs from the first in every model value, among them a negative lower
  // factor and a fractional b, so a value taken from the wrong term or dropped would show.
  TermSpec first;
  TermSpec second;
  second.T = 5e-2;
  second.lower = -0.25;
  second.upper = 1.2;
  second.a = 1.0;
  second.b = 2.5;
  second.bMin = 1.5;
  second.dFactor = 0.5;
  second.constant = -1.0;
  for (const bool threeD : {false, true}) {
    SCOPED_TRACE(threeD);
    HpPatch h({first, second}, threeD);
    // p-adaptivity off: the configuration gives the models whatever the front says.
    h.run().hp_adaptiveElementOrders = false;
    // Set after the patch is built, because building it resets the probe. Both the physics record
    // and each computation must then carry the 7.
    orderProbe().s = 7;
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    for (int e = 0; e < h.numElements(); ++e) {
      PhyElementBase& element = h.element(e);
      const double dE = element.feDBaseComputed();
      const femError_physicsTerm& X = h.term(e);
      EXPECT_EQ(element.elementError.elementSize, element.geometrySize());
      EXPECT_EQ(X.hSize, element.geometrySize());
      EXPECT_EQ(X.p, 1);
      EXPECT_EQ(X.pMin, 1);
      EXPECT_EQ(X.pMax, 3);
      EXPECT_EQ(X.pTarget, 1);
      EXPECT_EQ(X.s, 7);
      ASSERT_EQ(X.error_errorTerms.size(), 2u);
      const TermSpec specs[2] = {first, second};
      for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const TermSpec& t = specs[k];
        ASSERT_EQ(X.error_errorTerms[k].size(), 1u);
        const femError_computation& G = X.error_errorTerms[k].front();
        EXPECT_DOUBLE_EQ(G.E, t.T);
        // The factors are kept as configured and not multiplied by the target; the products appear
        // in E_lower and E_upper once the check has run.
        EXPECT_DOUBLE_EQ(G.E_lowerMaker, t.lower);
        EXPECT_DOUBLE_EQ(G.E_upperMaker, t.upper);
        EXPECT_EQ(G.a, static_cast<int>(t.a));
        // The exponent is cut to a whole number: for the second term b is 2.5, so 2.5 + dE becomes
        // 2 + dE.
        EXPECT_EQ(G.b, static_cast<int>(t.b + dE));
        // For the first term dE cancels out: 0.75 + dE - ((dE - 1) + 0.25) = 1.5. For the second,
        // the factor 0.5 and the constant -1 give 3.5 + dE / 2, so the two terms and the dimension
        // can be told apart.
        EXPECT_DOUBLE_EQ(G.bKCorrection,
                         (t.bMin + t.b) / 2.0 + dE - ((dE - 1.0) * t.dFactor + t.constant));
        EXPECT_EQ(G.hSize, element.geometrySize());
        EXPECT_EQ(G.pTarget, 1);
        EXPECT_EQ(G.s, 7);
        // applyOrders confirmed the order of the front computation.
        EXPECT_EQ(G.p, 1);
      }
    }
  }
}

// ---- the decision after a solve ----

TEST(HpAdaptPatch, SwitchesAndEveryElementWithinItsBounds) {
  {
    HpPatch h({TermSpec()});
    // With the patch's own switch off the decision accepts at once. Neither orders nor error
    // values were set up here, so it must not need them.
    h.patch().runOptions.hpAdaptive = false;
    h.patch().accepted = false;
    h.patch().resolveWithNewOrders = true;
    EXPECT_TRUE(hpAdaptPatch(h.patch(), 0));
    EXPECT_TRUE(h.patch().accepted);
    EXPECT_FALSE(h.patch().resolveWithNewOrders);
  }
  {
    HpPatch h({TermSpec()});
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    // Between the bounds 0.5e-3 and 1e-3 that follow from the default target and factors, so every
    // element is kept and the patch is accepted without a new solve.
    h.setErrors({0.7e-3});
    h.patch().resolveWithNewOrders = true;
    EXPECT_TRUE(hpAdaptPatch(h.patch(), 0));
    EXPECT_TRUE(h.patch().accepted);
    EXPECT_FALSE(h.patch().resolveWithNewOrders);
    for (int e = 0; e < h.numElements(); ++e) {
      EXPECT_EQ(h.element(e).elementError.adaptivtyFlag, 0);
      EXPECT_EQ(h.term(e).error_errorTerms[0].front().e, 0.7e-3);
      EXPECT_DOUBLE_EQ(h.term(e).E_lower[0], 0.5e-3);
      EXPECT_DOUBLE_EQ(h.term(e).E_upper[0], 1e-3);
    }
  }
  {
    HpPatch h({TermSpec()});
    h.patch().phyElementsBase.clear();
    // The count is stored apart from the vector, so both have to be emptied together.
    h.patch().num_elementsBase = 0;
    h.patch().accepted = false;
    EXPECT_TRUE(hpAdaptPatch(h.patch(), 0));
    EXPECT_TRUE(h.patch().accepted);
    EXPECT_FALSE(h.patch().resolveWithNewOrders);
  }
}

TEST(HpAdaptPatch, PAdaptivityRaisesTheOrdersTheModelAsksFor) {
  TermSpec t;
  t.T = 1e-4;
  HpPatch h({t});
  h.ops->hpConfig.maxNumErrors2Store = 2;
  // High enough that the order asked for is reached without being clipped.
  orderProbe().pMax = 6;
  ASSERT_TRUE(hpInitPatchOrders(h.patch()));
  // An older computation in each queue: the cut to two keeps the two newest.
  for (int e = 0; e < h.numElements(); ++e) {
    // The queues hold the newest computation first. The copy put at the back is marked with C =
    // 123; once the decision adds a computation at the front there are three, and the limit of two
    // must drop this one.
    auto& queue = h.term(e).error_errorTerms[0];
    queue.push_back(queue.front());
    queue.back().C = 123.0;
  }
  // Forgets what the initial set-up may have logged, so the count at the end holds only the
  // transfers of this decision.
  orderProbe().transfers.clear();
  const double error = 3e-3;
  h.setErrors({error});
  // An impossible count, so that the check after the decision shows the patch was really numbered
  // again.
  h.patch().patchDof.numSG = -5;
  // False together with resolveWithNewOrders means the patch is to be solved again at the new
  // orders; false without it means p-adaptivity has nothing to offer.
  EXPECT_FALSE(hpAdaptPatch(h.patch(), 0));
  EXPECT_FALSE(h.patch().accepted);
  EXPECT_TRUE(h.patch().resolveWithNewOrders);
  // setAfterElementPolyOrderSet numbered the patch again.
  EXPECT_EQ(h.patch().patchDof.numSG, h.numElements());
  for (int e = 0; e < h.numElements(); ++e) {
    SCOPED_TRACE(e);
    const PhyElementBase& element = h.element(e);
    const double hSize = element.geometrySize();
    const int a = 2, b = static_cast<int>(1.0 + element.feDBaseComputed());
    // The model through this solve's error at order 1 gives the constant and the order needed.
    const double C = error / power(hSize, a * 1 + b);
    // The error has to fall from 3e-3 to 1e-4, a factor of 30, and each order above 1 multiplies
    // it by h squared. For h = 0.25 two more orders give 1/256, for h = 0.4 about 1/39, while one
    // more is too little for either, so both elements need order 3.
    const int expected = smallestOrderMeeting(C, hSize, a, b, t.T);
    // These two checks guard the test itself: the order must rise and stay within pMax, or the
    // case would no longer show a plain raise.
    ASSERT_GT(expected, 1);
    ASSERT_LE(expected, 6);
    const femError_physicsTerm& X = h.term(e);
    EXPECT_EQ(X.p, expected);
    EXPECT_EQ(element.elementError.adaptivtyFlag, 1);
    ASSERT_EQ(X.error_errorTerms[0].size(), 2u);
    const femError_computation& N = X.error_errorTerms[0].front();
    EXPECT_FALSE(N.bTemporary);
    EXPECT_EQ(N.p, expected);
    EXPECT_NEAR(N.C, C, 1e-12 * C);
    // Behind the new computation stands the one of this solve with its measured error; the marked
    // copy is gone.
    EXPECT_EQ(X.error_errorTerms[0].back().e, error);
    EXPECT_EQ(static_cast<HpTestPhysics*>(element.physics[0])->current, expected);
  }
  EXPECT_EQ(orderProbe().transfers.size(), static_cast<std::size_t>(h.numElements()));
}

// Three ways to end with the patch neither accepted nor to be solved again. In each the elements
// must be left without trial computations, since no new solve would use them.
TEST(HpAdaptPatch, PAdaptivityThatCannotHelpLeavesThePatchUnacceptedWithoutTrials) {
  {
    // The order is already the largest: the first element fails.
    HpPatch h({TermSpec()});
    // The order is 1 as well, so there is nothing left to raise although the error of 5e-3 is
    // above the bound.
    orderProbe().pMax = 1;
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    h.setErrors({5e-3});
    EXPECT_FALSE(hpAdaptPatch(h.patch(), 0));
    EXPECT_FALSE(h.patch().resolveWithNewOrders);
    for (int e = 0; e < h.numElements(); ++e) {
      EXPECT_EQ(h.term(e).error_errorTerms[0].size(), 1u);
      EXPECT_EQ(h.element(e).elementError.adaptivtyFlag, 1);
    }
  }
  {
    // The second element fails after the first decided: the first one's trial computation goes,
    // with its tensor.
    HpPatch h({TermSpec()});
    orderProbe().pMax = 6;
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    h.setErrors(0, {5e-3});
    h.setErrors(1, {5e-3});
    // Lowered on the second element alone, so the first one decides on a higher order before the
    // second fails. The failure has to undo that decision, and element 0 must be back at order 1
    // with a single computation.
    h.term(1).pMax = 1;
    h.term(1).error_errorTerms[0].front().e_tNorm =
        std::make_unique<vTensor<double>>(qbtest::scalarOf(1.0));
    EXPECT_FALSE(hpAdaptPatch(h.patch(), 0));
    EXPECT_FALSE(h.patch().resolveWithNewOrders);
    EXPECT_EQ(h.term(0).error_errorTerms[0].size(), 1u);
    EXPECT_FALSE(h.term(0).error_errorTerms[0].front().bTemporary);
    EXPECT_EQ(h.term(0).p, 1);
  }
  {
    // p-adaptivity off: the verdict alone.
    HpPatch h({TermSpec()});
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    // Switched off after the set-up, so the orders exist but must not change: the decision ends
    // with the verdict and no basis is transferred.
    h.run().hp_adaptiveElementOrders = false;
    h.setErrors({5e-3});
    orderProbe().transfers.clear();
    EXPECT_FALSE(hpAdaptPatch(h.patch(), 0));
    EXPECT_FALSE(h.patch().resolveWithNewOrders);
    EXPECT_TRUE(orderProbe().transfers.empty());
  }
}

TEST(HpAdaptPatch, AMismatchedValueCountAndAnAdaptiveDerivedTermStop) {
  {
    HpPatch h({TermSpec()});
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    h.setErrors({1e-3});
    // The configuration now claims two adaptive terms while setErrors supplied one value per
    // element.
    h.ops->nAdaptiveTerms = 2;
    EXPECT_EQ(qbtest::stopMessageOf([&] { hpAdaptPatch(h.patch(), 0); }), "mismatched size");
  }
  {
    HpPatch h({TermSpec()});
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    h.setErrors({1e-3});
    PhyErrorTol tol;
    tol.eT = oe_Adap;
    // Only the second of the two fields is adaptive, so the message must name field 1 and not just
    // the first entry.
    h.ops->errorVarDerived = {{PhyErrorTol(), tol}};
    EXPECT_EQ(qbtest::stopMessageOf([&] { hpAdaptPatch(h.patch(), 0); }),
              "the adaptive derived term 0, field 1 of physics 0 (sub-configuration 0) has no "
              "error value: only integral terms can be adaptive\n");
  }
}

TEST(HpAdaptPatchDeathTest, MismatchedSizeEndsTheRun) {
  QB_EXPECT_FATAL(
      {
        HpPatch h({TermSpec()});
        hpInitPatchOrders(h.patch());
        h.setErrors({1e-3});
        h.ops->nAdaptiveTerms = 3;
        hpAdaptPatch(h.patch(), 0);
      },
      "mismatched size");
}

TEST(HpAdaptPatch, OwnRegularityBelowSLowersIt) {
  HpPatch h({TermSpec()});
  // The regularity starts at 9 and the physics later answers 2 of its own, so the smaller value
  // must win. It has to reach both the physics record and the newest computation.
  orderProbe().s = 9;
  ASSERT_TRUE(hpInitPatchOrders(h.patch()));
  orderProbe().own = 2;
  h.setErrors({0.7e-3});
  computeRegularity(h.patch());
  for (int e = 0; e < h.numElements(); ++e) {
    EXPECT_EQ(h.term(e).s, 2);
    EXPECT_EQ(h.term(e).error_errorTerms[0].front().s, 2);
  }
}

// ---- fronts ----

// Turns element e's facet of kind `from` into an inflow facet (on the initial front or not).
PhyElementBaseFacet& facetOfKind(HpPatch& h, int e, phyCell_t kind) {
  // Only looks the facet up and leaves its type alone; callers that need a non-initial inflow
  // facet assign facetCellType afterwards.
  const int k = h.cells.facetOfKind(e, kind);
  EXPECT_GE(k, 0);
  return *h.element(e).facetCellsBase[static_cast<std::size_t>(k)];
}

// The smallest usable front record: one physics, one term and one computation with a = b = 2, so
// the tests vary just the constant, the target and the order.
femError_elementBaseTerm frontRecord(double C, double E, int p) {
  femError_elementBaseTerm record;
  record.physics_errorTerms.resize(1);
  femError_physicsTerm& X = record.physics_errorTerms[0];
  X.error_errorTerms.resize(1);
  femError_computation G;
  G.C = C;
  G.E = E;
  G.a = 2;
  G.b = 2;
  G.p = p;
  G.pTarget = p;
  X.error_errorTerms[0].push_front(G);
  return record;
}

// The largest constant and the first target are taken from different fronts on purpose, so that
// taking both from one of them would fail.
TEST(HpFronts, MergingTwoFrontsTakesTheLargestConstantAndTheFirstTarget) {
  HpPatch h({TermSpec()});
  h.run().frontOrderTransfer = true;
  orderProbe().pMax = 8;
  // Element 0: its initial inflow facet and its boundary facet both become non-initial inflow.
  PhyElementBaseFacet& a = facetOfKind(h, 0, inflowT);
  PhyElementBaseFacet& b = facetOfKind(h, 0, boundaryT);
  a.facetCellType = PhyCellType(inflowT, false);
  b.facetCellType = PhyCellType(inflowT, false);
  // The first front in the element's facet order has the smaller constant and the tighter target.
  const bool aFirst = a.locInElement < b.locInElement;
  qbtest::PhysicsComplex::physicsCell((aFirst ? a : b).geomCell).error = frontRecord(0.5, 1e-5, 1);
  qbtest::PhysicsComplex::physicsCell((aFirst ? b : a).geomCell).error = frontRecord(2.0, 1e-2, 2);
  // The record is added by hand, without hpInitPatchOrders, and gets the size that the model
  // needs.
  femError_physicsTerm& X = h.element(0).elementError.physics_errorTerms.emplace_back();
  X.hSize = h.element(0).geometrySize();
  std::vector<femError_elementBaseTerm*> fronts;
  collectFrontRecords(h.element(0), fronts, false);
  ASSERT_EQ(fronts.size(), 2u);
  std::vector<const femError_physicsTerm*> terms = {&fronts[0]->physics_errorTerms[0],
                                                    &fronts[1]->physics_errorTerms[0]};
  // Within the largest order the decision leaves no remainder above the tolerance 0.
  EXPECT_TRUE(initFromFront(X, *h.element(0).physics[0], terms));
  const femError_computation& G = X.error_errorTerms[0].front();
  EXPECT_EQ(G.C, 2.0);
  EXPECT_EQ(G.effective_inflow_C, 2.0);
  EXPECT_EQ(G.E, 1e-5);
  const double hSize = h.element(0).geometrySize();
  // With size 0.25, C = 2 and E = 1e-5 the model still gives 3.1e-5 at order 3 and 1.9e-6 at order
  // 4, so the target is 4, below the cap of 8.
  EXPECT_EQ(G.pTarget, std::min(8, smallestOrderMeeting(2.0, hSize, 2, 2, 1e-5)));
  EXPECT_EQ(X.pTarget, G.pTarget);
}

TEST(HpFronts, SeveralTermsFailOnTheLargestRemainder) {
  HpPatch h({TermSpec(), TermSpec()});
  h.run().frontOrderTransfer = true;
  orderProbe().pMax = 2;
  const double hSize = h.element(0).geometrySize();
  // Term 0 needs about order 1.5, term 1 about 3.5: clipped at 2, remainders -0.5 and 1.5.
  femError_physicsTerm front;
  front.error_errorTerms.resize(2);
  for (int k = 0; k < 2; ++k) {
    femError_computation G;
    G.C = 1.0;
    G.a = 2;
    G.b = 0;
    // With C = 1, b = 0 and a = 2 the model is h^(2q), so this target is met exactly at order 1.5
    // or 3.5.
    G.E = std::pow(hSize, 2 * (k == 0 ? 1.5 : 3.5));
    front.error_errorTerms[static_cast<std::size_t>(k)].push_front(G);
  }
  // Only a tolerance of at least the largest remainder, 1.5, passes. The -0.4 lies between the two
  // remainders, so it would wrongly pass if term 0 alone were judged; -0.6 lies below both.
  for (const double tol : {2.0, 1.0, -0.4, -0.6}) {
    SCOPED_TRACE(tol);
    h.ops->hpConfig.f2e_poly_tol = tol;
    femError_physicsTerm X;
    X.hSize = hSize;
    EXPECT_EQ(initFromFront(X, *h.element(0).physics[0], {&front}), tol >= 1.5);
    EXPECT_EQ(X.pTarget, 2);
  }
  // A selected front with fewer queues than the first stops naming both counts.
  femError_physicsTerm shorter;
  shorter.error_errorTerms.resize(1);
  // A single queue, where the record listed before it has two.
  shorter.error_errorTerms[0].emplace_front();
  femError_physicsTerm X;
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { initFromFront(X, *h.element(0).physics[0], {&front, &shorter}); }),
            "a front record of physics 0 (sub-configuration 0) holds 1 adaptive terms where the "
            "first holds 2\n");
}

TEST(HpFronts, EmptyInitialRecordsAreSkippedForOrdersAndFilledOnRejection) {
  HpPatch h({TermSpec()});
  h.run().frontOrderTransfer = true;
  PhyElementBaseFacet& initial = facetOfKind(h, 0, inflowT);
  ASSERT_TRUE(initial.facetCellType.ini);
  PhyCell& below = qbtest::PhysicsComplex::physicsCell(initial.geomCell);
  below.error = femError_elementBaseTerm();
  std::vector<femError_elementBaseTerm*> fronts;
  collectFrontRecords(h.element(0), fronts, false);
  EXPECT_TRUE(fronts.empty());
  // The last argument decides about empty records under initial facets: false leaves them out, as
  // for choosing orders, and true returns them so that they can be filled.
  collectFrontRecords(h.element(0), fronts, true);
  ASSERT_EQ(fronts.size(), 1u);
  // The list points at the record in the physics cell itself, so writing through it changes what
  // the next patch on this front reads.
  EXPECT_EQ(fronts[0], &below.error);

  // Orders from the configuration (no usable front), then a rejected patch: its state goes down.
  ASSERT_TRUE(hpInitPatchOrders(h.patch()));
  h.element(0).elementError.adaptivtyFlag = 1;
  h.patch().runOptions.successfulSolution = false;
  // Mode 1 with an unsuccessful solution is a rejected patch: the element's verdict, size and
  // computations go down to the inflow cell, so the next try can start from them.
  carryToNextFront(h.patch(), 1);
  ASSERT_EQ(below.error.physics_errorTerms.size(), 1u);
  EXPECT_EQ(below.error.adaptivtyFlag, 1);
  EXPECT_EQ(below.error.elementSize, h.element(0).geometrySize());
  EXPECT_EQ(below.error.physics_errorTerms[0].error_errorTerms[0].size(), 1u);
  EXPECT_EQ(below.error.physics_errorTerms[0].p, 1);

  // A non-initial inflow facet under an empty record is a fault.
  initial.facetCellType = PhyCellType(inflowT, false);
  // Emptied again, because the carry above filled it and only an empty record leads to the stop.
  below.error = femError_elementBaseTerm();
  EXPECT_EQ(qbtest::stopMessageOf([&] { collectFrontRecords(h.element(0), fronts, false); }),
            "other than initial facet, all front cells must have nonempty error terms\n");
}

// The mark of every interior cell of the patch's elements.
std::vector<newMesh::RefinementMark> marksOf(HpPatch& h) {
  std::vector<newMesh::RefinementMark> marks;
  for (int e = 0; e < h.numElements(); ++e)
    for (int i = 0; i < h.element(e).numInteriorCells(); ++i) {
      newMesh::RefinementMark mark;
      h.element(e).interiorCellGeom(i).GetRefinementMark(mark);
      marks.push_back(mark);
    }
  return marks;
}

// The mode decides first: 2 writes nothing, 0 writes only the marks, and 1 also hands the error
// state on. In mode 1 the direction follows what the solve returned to the mesh and not the check,
// so a patch accepted above tolerance still fills its outflow cells, and a rejected one fills its
// inflow cells.
TEST(HpFronts, CarryToNextFrontByModeAndOutcome) {
  const struct Case {
    const char* name;
    int mode;
    bool successful;  // what the solve returns to the mesh
    bool acceptedByCheck;
    bool expectMarks, expectOutflow, expectInflow;
  } cases[] = {
      {"given up", 2, false, false, false, false, false},
      {"set-up failed", 0, false, true, true, false, false},
      {"accepted", 1, true, true, true, true, false},
      {"accepted above tolerance", 1, true, false, true, true, false},
      {"rejected", 1, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HpPatch h({TermSpec()});
    h.run().frontOrderTransfer = true;
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    for (const newMesh::CellH& cell : h.cells.mesh.tops())
      cell.SetRefinementMark(newMesh::RefinementMark{7, 0.0});
    // The verdict agrees with the check: keep for an accepted patch, refine otherwise. It must
    // turn up both as the mark and as the flag of the carried record.
    const int verdict = c.acceptedByCheck ? 0 : 1;
    for (int e = 0; e < h.numElements(); ++e) h.element(e).elementError.adaptivtyFlag = verdict;
    h.patch().accepted = c.acceptedByCheck;
    h.patch().runOptions.successfulSolution = c.successful;
    // The outflow facet is taken from the second triangle and the inflow facet from the first, so
    // each side is checked on a different element.
    PhyElementBaseFacet& out = facetOfKind(h, 1, outflowT);
    PhyElementBaseFacet& in = facetOfKind(h, 0, inflowT);
    PhyCell& above = qbtest::PhysicsComplex::physicsCell(out.geomCell);
    PhyCell& below = qbtest::PhysicsComplex::physicsCell(in.geomCell);
    // Both records start empty, so a filled one after the carry must have been written by it.
    above.error = femError_elementBaseTerm();
    below.error = femError_elementBaseTerm();
    carryToNextFront(h.patch(), c.mode);
    for (const newMesh::RefinementMark& mark : marksOf(h)) {
      // The mark 7 with value 0 set beforehand is no verdict used here, so it shows that nothing
      // was written. A carried mark comes with value 1.
      EXPECT_EQ(mark.mark, c.expectMarks ? verdict : 7);
      EXPECT_EQ(mark.value, c.expectMarks ? 1.0 : 0.0);
    }
    EXPECT_EQ(!above.error.isEmpty(), c.expectOutflow);
    EXPECT_EQ(!below.error.isEmpty(), c.expectInflow);
    if (c.expectOutflow) {
      EXPECT_EQ(above.error.adaptivtyFlag, verdict);
      EXPECT_EQ(above.error.physics_errorTerms[0].error_errorTerms[0].front().E, 1e-3);
    }
  }
  {
    // An outflow facet without a physics cell stops.
    HpPatch h({TermSpec()});
    h.run().frontOrderTransfer = true;
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    // Takes the physics cell away from the facet, leaving no place for the record.
    facetOfKind(h, 1, outflowT).geomCell.SetAuxiliaryData(nullptr);
    EXPECT_EQ(qbtest::stopMessageOf([&] { carryToNextFront(h.patch(), 1); }),
              "spacetime outflow facet does not have PhyCell\n");
  }
  {
    // So does an inflow facet of a rejected patch.
    HpPatch h({TermSpec()});
    h.run().frontOrderTransfer = true;
    ASSERT_TRUE(hpInitPatchOrders(h.patch()));
    h.patch().runOptions.successfulSolution = false;
    facetOfKind(h, 0, inflowT).geomCell.SetAuxiliaryData(nullptr);
    EXPECT_EQ(qbtest::stopMessageOf([&] { carryToNextFront(h.patch(), 1); }),
              "old front's cell does not have PhyCell, this may not be a bug as initial front "
              "may not have PhyCell set in it, may need to comment out this line!\n");
  }
}

// ---- the record ----

class HpRecord : public ::testing::Test {
protected:
  // One triangle whose ids start beyond 2^31.
  HpRecord()
      : cells(1, qbtest::PhysicsComplex::triangle(std::int64_t{5'000'000'000}), 1) {
    cells.patch.runOptions.hpAdaptive = true;
  }
  std::string written() {
    std::ostringstream out;
    writePatchAdaptivityRecord(cells.patch, &out);
    return out.str();
  }
  qbtest::ScopedScalarPhysics scoped;
  qbtest::CellPatch cells;
};

TEST_F(HpRecord, WrittenAndReadBackGivesEveryMarkWithValueOne) {
  const newMesh::CellH cell = cells.element(0).interiorCellGeom(0);
  cell.SetRefinementMark(newMesh::RefinementMark{1, 0.0});
  cells.patch.accepted = false;
  const std::string text = written();
  // The first line holds the patch id and the accepted flag, the next the number of elements, and
  // then each element lists its cells with id and mark. The id 5000000006 does not fit in 32 bits,
  // so narrowing it on the way would change this text.
  EXPECT_EQ(text, "p\t0\tf\t0\nneb\t1\n\te\t0\tnint\t1\t(\tic\t0\tid\t5000000006\tflg\t1\t)\n");
  // Mark and flag are both turned to the opposite of what was written, so the checks below pass
  // only if reading restores them.
  cell.SetRefinementMark(newMesh::RefinementMark{0, 0.0});
  cells.patch.accepted = true;
  std::istringstream in(text);
  ASSERT_TRUE(readPatchAdaptivityRecord(cells.patch, &in));
  EXPECT_FALSE(cells.patch.accepted);
  newMesh::RefinementMark mark;
  cell.GetRefinementMark(mark);
  EXPECT_EQ(mark.mark, 1);
  // The record holds the mark but not its value. The cell had value 0 when it was written, and
  // reading sets 1.
  EXPECT_EQ(mark.value, 1.0);
  // The stream is at its end now: no further record.
  in >> std::ws;
  // A stream with nothing left returns false without a stop, so a caller can read records until
  // there are no more. A record that breaks off partway stops instead.
  EXPECT_FALSE(readPatchAdaptivityRecord(cells.patch, &in));

  // A patch without elements: two lines.
  PhyPatch empty;
  std::ostringstream out;
  writePatchAdaptivityRecord(empty, &out);
  EXPECT_EQ(out.str(), "p\t0\tf\t1\nneb\t0\n");
  std::istringstream back(out.str());
  EXPECT_TRUE(readPatchAdaptivityRecord(empty, &back));
}

TEST_F(HpRecord, MalformedRecordsStopWithTheirMessages) {
  const newMesh::CellH cell = cells.element(0).interiorCellGeom(0);
  cell.SetRefinementMark(newMesh::RefinementMark{0, 0.0});
  const struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"another patch", "p\t7\tf\t0\nneb\t1\n\te\t0\tnint\t1\t(\tic\t0\tid\t5000000006\tflg\t1\t)\n",
       "(pid != patch->getID())\n"},
      {"no patch id", "p\n", "Reached the end of file\n"},
      {"element count", "p\t0\tf\t0\nneb\t2\n", "(num_eb != patch->num_elementsBase)\n"},
      {"element index", "p\t0\tf\t0\nneb\t1\n\te\t1\tnint\t1\n", "(tmpi != i)\n"},
      {"cell count", "p\t0\tf\t0\nneb\t1\n\te\t0\tnint\t2\n",
       "(numInteriorCellsBase != peb->numInteriorCellsBase)\n"},
      {"cell index", "p\t0\tf\t0\nneb\t1\n\te\t0\tnint\t1\t(\tic\t1\n", "(tmpicb != icb)\n"},
      {"cell id", "p\t0\tf\t0\nneb\t1\n\te\t0\tnint\t1\t(\tic\t0\tid\t6\tflg\t1\t)\n",
       "(gid != gc->getID())\n"},
      {"truncated", "p\t0\tf\t0\nneb\t1\n\te\t0\tnint\t1\t(\tic\t0\tid\t5000000006\tflg",
       "invalid file format for reading integer\n"},
      {"flag not a number", "p\t0\tf\tx\n", "invalid file format for reading integer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to true because the first row's record says 0: the flag may change only after the patch
    // id has been found to match.
    cells.patch.accepted = true;
    std::istringstream in(c.text);
    // Each text is right up to one wrong entry, so the message shows which comparison caught it
    // and that the earlier ones passed.
    EXPECT_EQ(qbtest::stopMessageOf([&] { readPatchAdaptivityRecord(cells.patch, &in); }),
              c.message);
    if (std::string(c.name) == "another patch") {
      // Nothing changed before the stop.
      EXPECT_TRUE(cells.patch.accepted);
      newMesh::RefinementMark mark;
      cell.GetRefinementMark(mark);
      EXPECT_EQ(mark.mark, 0);
    }
  }
  std::istringstream failed("");
  // A stream already in a failed state counts as having no record, like one at its end, and gives
  // false without a stop.
  failed.setstate(std::ios::failbit);
  EXPECT_FALSE(readPatchAdaptivityRecord(cells.patch, &failed));
}

TEST_F(HpRecord, AnotherPatchEndsTheRun) {
  QB_EXPECT_FATAL(
      {
        std::istringstream in("p\t9\tf\t0\n");
        readPatchAdaptivityRecord(cells.patch, &in);
      },
      "(pid != patch->getID())\n");
}

// The fixed patch of the record's fuzzing harness: element 0 with the cells 5000000001 and
// 5000000002, element 1 with 5000000003.
class SeedPatch {
public:
  SeedPatch() {
    for (int i = 0; i < 3; ++i) {
      cells.emplace_back(meshtest::vertex(5000000001 + i, i));
      // Gives each cell a physics cell as its auxiliary data.
      newMesh::CellH(cells.back().get()).SetAuxiliaryData(new PhyCell);
    }
    patch = std::make_unique<PhyPatch>();
    const int cellsOf[2] = {2, 1};
    // Runs on over both elements, so element 0 takes cells 0 and 1 and element 1 takes cell 2.
    int next = 0;
    for (int e = 0; e < 2; ++e) {
      auto element = std::make_unique<PhyElementBase>();
      for (int j = 0; j < cellsOf[e]; ++j, ++next) {
        auto* interior = new PhyElementBaseInterior;
        interior->geomCell = newMesh::CellH(cells[static_cast<std::size_t>(next)].get());
        element->interiorCellsBase.push_back(interior);
        // The reader compares the count in the record with this number and not with the size of
        // the vector, so it has to be raised with each cell.
        ++element->numInteriorCellsBase;
      }
      patch->phyElementsBase.push_back(std::move(element));
    }
    patch->num_elementsBase = 2;
  }
  // The patch goes first, because its interior records refer to cells that this object also owns.
  ~SeedPatch() { patch.reset(); }
  // Also expects value 1 on each cell, which holds only after a record has been read, so call it
  // after a successful read.
  std::vector<int> marks() const {
    std::vector<int> out;
    for (const auto& cell : cells) {
      newMesh::RefinementMark mark;
      newMesh::CellH(cell.get()).GetRefinementMark(mark);
      EXPECT_EQ(mark.value, 1.0);
      out.push_back(mark.mark);
    }
    return out;
  }
  std::vector<std::unique_ptr<newMesh::SDGCell>> cells;
  std::unique_ptr<PhyPatch> patch;
};

TEST(HpRecordSeeds, TheSeedsOfTheHarnessReadAsTheirRecordsSay) {
  {
    SeedPatch p;
    std::istringstream in(qbtest::fuzzSeed("adaptivity", "seed-two-elements"));
    ASSERT_TRUE(readPatchAdaptivityRecord(*p.patch, &in));
    EXPECT_TRUE(p.patch->accepted);
    // One cell for each verdict, in the order of the record, so marks given to the wrong cell
    // would show.
    EXPECT_EQ(p.marks(), (std::vector<int>{0, 1, 2}));
    // Written back, the record is the seed again.
    std::ostringstream out;
    writePatchAdaptivityRecord(*p.patch, &out);
    // Comparing the whole text also fixes the separators and line ends, so the writer and the
    // stored seed cannot drift apart unnoticed.
    EXPECT_EQ(out.str(), qbtest::fuzzSeed("adaptivity", "seed-two-elements"));
  }
  {
    SeedPatch p;
    std::istringstream in(qbtest::fuzzSeed("adaptivity", "seed-two-records"));
    ASSERT_TRUE(readPatchAdaptivityRecord(*p.patch, &in));
    EXPECT_FALSE(p.patch->accepted);
    EXPECT_EQ(p.marks(), (std::vector<int>{1, 1, 1}));
    // The second read goes on where the first ended in the same stream, and must overwrite the
    // flag and all three marks of the first.
    ASSERT_TRUE(readPatchAdaptivityRecord(*p.patch, &in));
    EXPECT_TRUE(p.patch->accepted);
    EXPECT_EQ(p.marks(), (std::vector<int>{0, 0, 0}));
  }
  {
    SeedPatch p;
    std::istringstream in(qbtest::fuzzSeed("adaptivity", "seed-truncated"));
    EXPECT_EQ(qbtest::stopMessageOf([&] { readPatchAdaptivityRecord(*p.patch, &in); }),
              "invalid file format for reading integer\n");
  }
}

}  // namespace
