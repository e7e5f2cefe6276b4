// Integration-order requirements of a physics, through the element that asks every physics of
// it: the per-stage providers, the post-solution gates, the Assembly extras, the exact-solution
// rules and the merge of several physics by maximum.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/physubconfigmatdb.h"
#include "config/physubconfigservices.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phypostsolution.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::alphaBetaOf;

namespace {

// Each case builds its own run and element through makeElement, edits the sub-configuration and
// then asks the element for an order. Members are destroyed in reverse order of declaration, so
// the element goes before the run it was built in, and the registered test physics goes last.
class PhysicsOrders : public ::testing::Test {
public:
  void SetUp() override {
    // Tables and services are put in place before a test builds an element; postSolution below
    // takes its new record from the installed services.
    initPhysicsDispatchTables();
    installPhySubConfigServices();
  }

  // A descriptor-only element of `n` test physics, physics i of field order fieldOrders[i].
  void makeElement(const std::vector<int>& fieldOrders) {
    // The list must hold at least one order, because its largest entry is read through max_element
    // at the end. The fatal assertions below need a function that returns void, so the helper
    // leaves its results in run and element instead of returning them.
    const int n = static_cast<int>(fieldOrders.size());
    run = std::make_unique<qbtest::ElementRun>(1, true, n);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < n; ++i) pairs.emplace_back(i, qbtest::kScalarTestPhysicsType);
    run->setPhysicsSet(1, pairs, true);
    element = std::make_unique<PhyElementBase>();
    ASSERT_TRUE(element->initFromCell(qbtest::descriptorOf(1)));
    ASSERT_EQ(element->numPhysics, n);
    for (int i = 0; i < n; ++i)
      element->physics[static_cast<std::size_t>(i)]->maxPhysicsOrder =
          alphaBetaOf({fieldOrders[static_cast<std::size_t>(i)]});
    // The element's own maximum is kept in step with its physics: field orders {1, 3} give the
    // physics {1} and {3} and the element {3}. The exact-solution facet rules start from the
    // element's value, not from that of a single physics.
    element->maxElementOrder = alphaBetaOf({*std::max_element(fieldOrders.begin(), fieldOrders.end())});
  }

  PhySubConfig& sub(int i) { return run->sub(i); }
  // The record is created on first use and then kept, so two settings of one case, such as the
  // count of a facet kind and the count over all facets, land in the same object. The
  // sub-configuration owns it through psOps.
  PhyPostSolutionConfig& postSolution(int i) {
    PhySubConfig& s = sub(i);
    if (!s.psOps) s.psOps.reset(phySubConfigServices().newPostSolution());
    return *s.psOps;
  }

  qbtest::ScopedScalarPhysics physics;
  std::unique_ptr<qbtest::ElementRun> run;
  std::unique_ptr<PhyElementBase> element;
  // This record lives in the fixture and not in the run, so its values survive makeElement and
  // have to be zeroed for each case. Declared last, it is destroyed before the run, so a pointer
  // to it must not stay behind in the configuration.
  PhySubConfig4MatDB holder;
};

} // namespace

// One physics of field order 2; every case sets the sub-configuration, asks the element for the
// requirement of one stage and cell type (0: the element interior) and compares the base order.
TEST_F(PhysicsOrders, RequirementsByStageAndCellType) {
  struct Case {
    const char* name;
    intStage stage;
    int cellType;
    // Decides whether an inflow facet takes the order of the exact initial condition into account:
    // with an initial order of 5 the result is 7 when it is set and 4 when it is not.
    bool flag;
    std::function<void(PhysicsOrders&)> configure;
    // What the target holds before the call. A start of {3} lies below the physics' own
    // requirement of 4, so a requirement that slips past a gate would show as {4}.
    PhyAlphaBeta start;
    std::vector<int> expected;
  };
  auto none = [](PhysicsOrders&) {};
  // Entry 4 is the one that raises the interior order, and -1 stands for unset. With field order 2
  // and an extra of 1 the result is 2 * 2 + 1 = 5. The inner lambda captures by value because it
  // runs long after this call and its parameter are gone.
  auto options = [](int extra) {
    return [extra](PhysicsOrders& t) {
      t.sub(0).physics_options.resize(5);
      t.sub(0).physics_options = -1;
      t.sub(0).physics_options(4) = extra;
    };
  };
  // The two orders differ so that a mix-up changes the result. With 2 and 3, the interior gives 4
  // + 1 + 2 = 7 together with a physics option of 1, and a facet gives 4 + 3 = 7 without any
  // option.
  auto withHolder = [](int interior, int facet) {
    return [interior, facet](PhysicsOrders& t) {
      t.holder.maxAddedIntOrderInterior4AssemblyIntegration = interior;
      t.holder.maxAddedIntOrderFacet4AssemblyIntegration = facet;
      t.run->config().subConfig4MatDB[0] = &t.holder;
    };
  };
  // A count of 1 closes the gate and the target stays as it was; a count of 2 lets the interior
  // requirement through.
  auto interiorEvals = [](int count) {
    return [count](PhysicsOrders& t) { t.postSolution(0).interEvalMax = count; };
  };
  // The post-solution interior requirement is twice the larger of field order and exact order: 2 *
  // max(2, 5) = 10 for an exact order of 5, and 2 * max(2, 1) = 4 for an exact order of 1.
  auto exact = [](int maxForIntegration) {
    return [maxForIntegration](PhysicsOrders& t) {
      t.sub(0).setHasExactSolution(true);
      t.sub(0).max_exactSolutionOrder4Integration = maxForIntegration;
    };
  };
  // Two counts act at post-solution. A count of 1 for the facet kind adds nothing; a count of 2
  // for the kind with 1 over all facets makes the provider hand back an empty requirement, which
  // must not wipe out the target's {3}.
  auto facetEvals = [](int cellType, int count, int all) {
    return [cellType, count, all](PhysicsOrders& t) {
      t.postSolution(0).facetEvalMax[0][static_cast<std::size_t>(cellType)] = count;
      t.postSolution(0).allFacetEvalMax = all;
    };
  };
  // A -1 means that no such order is given. Exact orders are added to the field order and compete
  // with the plain requirement: 2 + 5 = 7 beats 4, while 2 + 1 = 3 loses to it.
  auto exactOrders = [](int initial, int boundary, int source) {
    return [initial, boundary, source](PhysicsOrders& t) {
      t.sub(0).ic_maxOrder = initial;
      t.sub(0).bc_maxOrder = boundary;
      t.sub(0).sourceTerm_maxOrder = source;
    };
  };
  const Case cases[] = {
      {"interior InitialGuess: twice the field order", intSInitialGuess, 0, false, none, {}, {4}},
      {"interior PreAssembly", intSPreAssembly, 0, false, none, {}, {4}},
      {"interior PostProcess", intSPostProcess, 0, false, none, {}, {4}},
      {"facet InitialGuess", intSInitialGuess, interiorT, false, none, {}, {4}},
      {"facet PostProcess", intSPostProcess, boundaryT, false, none, {}, {4}},
      {"interior Assembly without extras", intSAssembly, 0, false, none, {}, {4}},
      {"interior Assembly with the physics option", intSAssembly, 0, false, options(1), {}, {5}},
      {"an unset physics option adds nothing", intSAssembly, 0, false, options(-1), {}, {4}},
      {"interior Assembly with option and material holder", intSAssembly, 0, false,
       [&](PhysicsOrders& t) {
         // The helpers are captured by reference, which holds because the table is used up inside
         // this test body while they still exist.
         options(1)(t);
         withHolder(2, 3)(t);
       },
       {}, {7}},
      {"facet Assembly with the holder's facet order", intSAssembly, outflowT, false,
       withHolder(2, 3), {}, {7}},
      {"facet Assembly without a holder", intSAssembly, outflowT, false, options(1), {}, {4}},
      {"interior PostSol evaluated once leaves the target", intSPostSol, 0, false,
       interiorEvals(1), alphaBetaOf({9}), {9}},
      {"interior PostSol evaluated twice, no exact solution", intSPostSol, 0, false,
       interiorEvals(2), {}, {4}},
      {"interior PostSol with an exact solution of order 5", intSPostSol, 0, false,
       [&](PhysicsOrders& t) {
         interiorEvals(2)(t);
         exact(5)(t);
       },
       {}, {10}},
      {"interior PostSol: the field order wins over a low exact order", intSPostSol, 0, false,
       [&](PhysicsOrders& t) {
         interiorEvals(2)(t);
         exact(1)(t);
       },
       {}, {4}},
      {"facet PostSol of a kind evaluated once adds nothing", intSPostSol, interiorT, false,
       facetEvals(interiorT, 1, 2), alphaBetaOf({3}), {3}},
      {"facet PostSol evaluated twice", intSPostSol, interiorT, false,
       facetEvals(interiorT, 2, 2), {}, {4}},
      {"facet PostSol provider empties its target: nothing to merge", intSPostSol, interiorT,
       false, facetEvals(interiorT, 2, 1), alphaBetaOf({3}), {3}},
      {"outside PostSol the counts do not matter", intSAssembly, outflowT, false,
       facetEvals(outflowT, 1, 1), {}, {4}},
      {"inflow with the exact initial condition: field order plus k", intSInitialGuess, inflowT,
       true, exactOrders(5, -1, -1), {}, {7}},
      {"inflow without the flag ignores it", intSInitialGuess, inflowT, false,
       exactOrders(5, -1, -1), {}, {4}},
      {"inflow flag without an exact order", intSInitialGuess, inflowT, true,
       exactOrders(-1, 5, 5), {}, {4}},
      {"boundary: field order plus the boundary order", intSAssembly, boundaryT, false,
       exactOrders(-1, 5, -1), {}, {7}},
      {"boundary: a low exact order does not lower", intSAssembly, boundaryT, false,
       exactOrders(-1, 1, -1), {}, {4}},
      {"interior with a source order", intSInitialGuess, 0, false, exactOrders(-1, -1, 3), {},
       {5}},
      {"a source order does not reach facets", intSInitialGuess, outflowT, false,
       exactOrders(9, 9, 3), {}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh run drops the sub-configuration settings of the previous case. The case's own
    // settings must come after it, since the configure functions write into the current run.
    makeElement({2});
    holder.maxAddedIntOrderInterior4AssemblyIntegration = 0;
    holder.maxAddedIntOrderFacet4AssemblyIntegration = 0;
    c.configure(*this);
    PhyAlphaBeta target = c.start;
    element->addIntOrder(c.cellType, c.stage, target, c.flag, false);
    EXPECT_EQ(target.alphaB, c.expected);
    EXPECT_TRUE(target.beta.empty());
    run->config().subConfig4MatDB[0] = nullptr;
  }
}

// The element's target collects the maximum over its physics: an empty target takes the first
// requirement whole, later physics raise entries only.
TEST_F(PhysicsOrders, SeveralPhysicsMergeByMaximum) {
  // Orders {1, 3} ask for 2 and 6, so an empty target takes {2} and is then raised to {6}; in the
  // order {3, 1} the later 2 changes nothing. A start of {8} outlasts both, and a start of {5}
  // gives way to the 6 only.
  const struct {
    std::vector<int> fieldOrders;
    PhyAlphaBeta start;
    std::vector<int> expected;
  } cases[] = {
      {{1, 3}, {}, {6}},
      {{3, 1}, {}, {6}},
      {{2, 2}, {}, {4}},
      {{1, 3}, alphaBetaOf({8}), {8}},
      {{1, 3}, alphaBetaOf({5}), {6}},
  };
  for (const auto& c : cases) {
    makeElement(c.fieldOrders);
    PhyAlphaBeta target = c.start;
    element->addIntOrder(0, intSInitialGuess, target, false, false);
    EXPECT_EQ(target.alphaB, c.expected) << c.fieldOrders[0] << " " << c.fieldOrders[1];
  }
}

// Extrusion orders follow the element's directions: twice the field order on each.
TEST_F(PhysicsOrders, ExtrusionOrdersFollowTheElementsDirections) {
  makeElement({2});
  element->geomPropBase.betaKeys = {0};
  // Set after makeElement, which gives the physics an order without extrusion entries. The 3 under
  // key 0 comes back doubled as 6, next to the doubled 2 in alphaB.
  element->physics[0]->maxPhysicsOrder = alphaBetaOf({2}, {{0, 3}});
  PhyAlphaBeta target;
  element->addIntOrder(0, intSPreAssembly, target, false, false);
  EXPECT_EQ(target.alphaB, std::vector<int>{4});
  EXPECT_EQ(target.beta, (std::map<int, int>{{0, 6}}));
}

// The exact-solution facet rule raises the element's orders by the exact order k and merges them
// by maximum: an empty target takes them whole (beta included), a target with entries raises only
// the positions and keys both have. Field order 2, so the physics' own facet requirement is {4}.
TEST_F(PhysicsOrders, ExactFacetOrdersRaiseTheElementsOrdersEntryByEntry) {
  struct Case {
    const char* name;
    intStage stage;
    int cellType;
    bool flag;
    int initial, boundary;
    PhyAlphaBeta start;
    std::vector<int> alphaB;
    std::map<int, int> beta;
  };
  // The second position and key 0 are absent from the physics' own order {2}, so values there can
  // be traced to the exact-solution rule. An exact order of 5 raises this record to {7, 8} with
  // {0: 6}, and an exact order of 2 to {4, 5} with {0: 3}.
  const PhyAlphaBeta elementOrders = alphaBetaOf({2, 3}, {{0, 1}});
  // In the second case the physics first lifts {1, 1} to {4, 1}, then the raised record lifts it
  // to {7, 8}; key 0 goes from 2 to 6 and key 3 keeps its 9. In the third, 9 and 8 exceed the
  // raised 4 and 3, so only the second position moves, from 1 to 5.
  const Case cases[] = {
      {"boundary into an empty target: the requirement, then position 0 raised", intSAssembly,
       boundaryT, false, -1, 5, {}, {7}, {}},
      {"boundary with entries: common positions and keys raised, others kept", intSAssembly,
       boundaryT, false, -1, 5, alphaBetaOf({1, 1}, {{0, 2}, {3, 9}}), {7, 8}, {{0, 6}, {3, 9}}},
      {"a higher target entry stays", intSAssembly, boundaryT, false, -1, 2,
       alphaBetaOf({9, 1}, {{0, 8}}), {9, 5}, {{0, 8}}},
      {"inflow with the flag", intSInitialGuess, inflowT, true, 5, -1,
       alphaBetaOf({1, 1}, {{0, 2}}), {7, 8}, {{0, 6}}},
      {"an empty target takes the raised orders whole", intSPostSol, boundaryT, false, -1, 5, {},
       {7, 8}, {{0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeElement({2});
    element->maxElementOrder = elementOrders;
    // Set by hand so that a record copied whole can be told from one merged entry by entry.
    element->maxElementOrder.isSet = true;
    sub(0).ic_maxOrder = c.initial;
    sub(0).bc_maxOrder = c.boundary;
    // At PostSol the facet kind evaluated once adds no requirement of the physics.
    postSolution(0).facetEvalMax[0][boundaryT] = 1;
    PhyAlphaBeta target = c.start;
    element->addIntOrder(c.cellType, c.stage, target, c.flag, false);
    EXPECT_EQ(target.alphaB, c.alphaB);
    EXPECT_EQ(target.beta, c.beta);
    // Taken whole, the record also takes the element's set flag.
    if (c.stage == intSPostSol) {
      EXPECT_TRUE(target.isSet);
    }
  }
}

// A physics outside an element cannot state a requirement.
TEST_F(PhysicsOrders, APhysicsWithoutElementStops) {
  makeElement({2});
  PhyPhysics& p = *element->physics[0];
  // The physics still belongs to the element; just its pointer back is cut. The provider is then
  // called directly, so that the check under test is the physics' own.
  p.peParent = nullptr;
  PhyAlphaBeta target;
  EXPECT_EQ(qbtest::stopMessageOf([&] { p.getInteriorFields_Assembly(target); }),
            "a physics without an element was asked for an integration order\n");
}
