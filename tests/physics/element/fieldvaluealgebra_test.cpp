// Field values built from stored ones: jumps, averages, reflections, derivative combinations,
// scaled and product derivatives, sums on one side and the filtered copy, against hand-worked
// values.
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyauxiliaryclasses.h"
#include "config/phyfldccombination.h"
#include "functions/regularizationfunctions.h"
#include "physics/element/fieldvaluetestsupport.h"
#include "physics/element/phyfieldvals.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::request;
using qbtest::scalarOf;
using qbtest::stopMessageOf;
using qbtest::vectorOf;
using V = std::vector<double>;

namespace {

const PhyFldC kU(pf_Vel, Val);      // a scalar or vector field as the case needs
const PhyFldC kS(pf_Rho, Val);      // a scalar factor
// Same field as kU under another component type, so a product or scaled copy is stored beside kU
// in the same map and does not overwrite its source.
const PhyFldC kOut(pf_Vel, FactorVal);

// A scalar derivative row over [start, start + entries.size()).
dTensor scalarRow(int start, const V& entries) {
  dTensor d;
  d.tensor.setOrderType(0, tenFULL);
  gVector row(start, static_cast<int>(entries.size()));
  // values() counts from the row's own first entry, while reading the row as g(i) takes a dof.
  // scalarRow(3, {5, -1}) writes positions 0 and 1, which read back as dofs 3 and 4.
  for (std::size_t i = 0; i < entries.size(); ++i) row.values(static_cast<int>(i)) = entries[i];
  d.tensor() = row;
  // State 2 marks a derivative with filled rows. A zero derivative is expected to have state 1 in
  // the tests below, so a hand-built tensor has to set this itself.
  d.state = 2;
  d.growLims(start, start + static_cast<int>(entries.size()));
  return d;
}

// A vector derivative: component i has the row rows[i] = (start, entries).
dTensor vectorRows(const std::vector<std::pair<int, V>>& rows) {
  dTensor d;
  // The rows are allocated first and then replaced one at a time, each keeping its own start and
  // length. They may therefore be ragged or empty: {{0, {1, 2}}, {1, {5}}} gives component 0 dofs
  // 0..1 and component 1 dof 1 alone.
  d.tensor.setOrderDimType(1, static_cast<int>(rows.size()), tenFULL);
  d.state = 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    gVector row(rows[i].first, static_cast<int>(rows[i].second.size()));
    for (std::size_t k = 0; k < rows[i].second.size(); ++k)
      row.values(static_cast<int>(k)) = rows[i].second[k];
    d.tensor(static_cast<int>(i)) = row;
    // The limits are widened row by row, so they end up covering the dofs of the whole tensor and
    // not just those of the last row.
    d.growLims(row.start(), row.end());
  }
  return d;
}

// The entries of a row over dofs [0, n) (0 outside its range).
V entriesOf(const gVector& g, int n) {
  // A stored 0 and a dof outside the row look the same in the result. Tests for which the
  // difference matters also check start(), size(), isEmpty() or the state.
  V v;
  for (int i = 0; i < n; ++i) v.push_back(g(i));
  return v;
}

void expectNear(const V& actual, const V& expected) {
  // ASSERT leaves this helper on a length mismatch, so the loop below cannot index past the
  // shorter vector. The calling test itself goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-14) << i;
}

// Expected stop messages are built with the key's own output operator, so they follow its format
// instead of repeating it as a literal.
std::string textOf(const PhyFldC& key) {
  std::ostringstream text;
  text << key;
  return text.str();
}

// Addresses component i0 of a field on one side, where e_Index is a slot number or a named side
// such as eJumpI. A scalar uses the default component 0.
PhyFldCComponent at(int e_Index, const PhyFldC& key, int i0 = 0) {
  PhyFldCComponent c;
  c.set(e_Index, key.phyF, key.cT, i0);
  return c;
}

// ---- jumps and averages ----

TEST(FieldValueAlgebra, JumpsAndAveragesOfSlotValues) {
  struct Case {
    const char* name;
    bool jump;
    std::vector<V> slots;  // one value per slot (a vector, or a scalar when of length 1)
    V expected;            // empty: the jump stops
  };
  const std::vector<Case> cases = {
      {"jump of two scalars is slot 1 minus slot 0", true, {{2.0}, {7.5}}, {5.5}},
      {"jump of two vectors", true, {{1.0, 2.0}, {4.0, -8.0}}, {3.0, -10.0}},
      {"average of two slots", false, {{1.0, 2.0}, {4.0, -8.0}}, {2.5, -3.0}},
      {"average over three slots weighs each 1/3", false, {{3.0}, {6.0}, {12.0}}, {7.0}},
      {"jump on one slot stops", true, {{1.0}}, {}},
      {"jump on three slots stops", true, {{1.0}, {2.0}, {3.0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyElementFields f;
    const int slots = static_cast<int>(c.slots.size());
    // As many facet elements as slots, and no interior. The slot count is what the jump checks: it
    // must be exactly two, while the average takes any count listed here.
    f.init(slots, slots, false);
    for (int i = 0; i < slots; ++i)
      f.eF[static_cast<std::size_t>(i)].eVals[kU] =
          c.slots[static_cast<std::size_t>(i)].size() == 1
              ? scalarOf(c.slots[static_cast<std::size_t>(i)][0])
              : vectorOf(c.slots[static_cast<std::size_t>(i)]);
    // An empty expectation stands for a stop. It occurs in jump cases alone, so computeJumpValue
    // is the call to test, and there is no stored result to compare afterwards.
    if (c.expected.empty()) {
      EXPECT_EQ(stopMessageOf([&] { f.computeJumpValue(kU); }),
                "cannot compute Jump operator for facets when there are not exactly two sides for "
                "the facet!");
      continue;
    }
    if (c.jump) {
      f.computeJumpValue(kU);
      expectNear(componentsOf(f.delValF[kU]), c.expected);
    } else {
      // The weight is one over the number of slots: for 3, 6 and 12 the result is 21 / 3 = 7, so
      // three slots are valid here although they stop a jump.
      f.computeAverageValue(kU);
      expectNear(componentsOf(f.aveValF[kU]), c.expected);
    }
  }
}

// A result that is already stored is kept, even after the slot it came from has changed. Code that
// changes a slot value cannot rely on a second compute call to refresh what depends on it.
TEST(FieldValueAlgebra, APresentJumpAverageOrReflectionIsNotComputedAgain) {
  PhyElementFields f;
  f.init(2, 2, false);
  f.eF[0].eVals[kU] = scalarOf(1.0);
  f.eF[1].eVals[kU] = scalarOf(4.0);
  f.computeJumpValue(kU);
  f.computeAverageValue(kU);
  // Recomputing from this value would give a jump of 99 and an average of 50.5. The checks below
  // want the first results, 4 - 1 = 3 and (1 + 4) / 2 = 2.5.
  f.eF[1].eVals[kU] = scalarOf(100.0);
  f.computeJumpValue(kU);
  f.computeAverageValue(kU);
  EXPECT_EQ(f.delValF[kU](), 3.0);
  EXPECT_EQ(f.aveValF[kU](), 2.5);

  PhyFieldVals v;
  v.bndryT = reflectionBndryT;
  v.reflectionVals.resize(2);
  // One factor per vector component: 1 keeps the component and -1 flips its sign.
  v.reflectionVals = 1.0, -1.0;
  // One facet element but two slots: slot 0 is filled by the test, and slot 1 is where the
  // reflection is written.
  v.rVal.init(1, 2, false);
  v.rVal.eF[0].eVals[kU] = vectorOf({3.0, 4.0});
  v.computeReflectionValue(kU);
  // A fresh reflection of this value would be (30, -40). Slot 1 must still hold (3, -4) from the
  // first call.
  v.rVal.eF[0].eVals[kU] = vectorOf({30.0, 40.0});
  v.computeReflectionValue(kU);
  EXPECT_EQ(componentsOf(v.rVal.eF[1].eVals[kU]), (V{3.0, -4.0}));
}

// Slot 0 depends on facet element 0 only, slot 1 on facet element 1 only (the other set zero).
TEST(FieldValueAlgebra, JumpAndAverageDerivativesPerFacetElement) {
  const V a = {1.0, 2.0, 3.0};  // d slot0 / d dofs 0..2
  const V b = {5.0, -1.0};      // d slot1 / d dofs 3..4
  for (bool jump : {true, false}) {
    SCOPED_TRACE(jump ? "jump" : "average");
    PhyElementFields f;
    f.init(2, 2, false);
    f.eF[0].eVals[kU] = scalarOf(1.0);
    f.eF[1].eVals[kU] = scalarOf(2.0);
    f.eF[0].eDValDeF[0][kU] = scalarRow(0, a);
    // The independent set gets an explicit zero entry instead of none, so both slots have a
    // derivative entry in both sets.
    f.eF[0].eDValDeF[1][kU].makeZero();
    f.eF[1].eDValDeF[0][kU].makeZero();
    f.eF[1].eDValDeF[1][kU] = scalarRow(3, b);
    // The value has to be computed before its derivative. Asking for the derivative first stops,
    // with one message shared by jump and average, and the same frame is then used for the proper
    // order.
    const std::string early = stopMessageOf([&] {
      if (jump) f.computeJumpDValue(kU);
      else f.computeAverageDValue(kU);
    });
    EXPECT_EQ(early, "try to compute DJump for a field that does not have it's values computed!");
    // A jump is slot 1 minus slot 0, hence -1 and 1; an average of two slots weighs both by 0.5.
    // Set 0 then holds -1, -2, -3 for the jump and 0.5, 1, 1.5 for the average.
    const double w0 = jump ? -1.0 : 0.5, w1 = jump ? 1.0 : 0.5;
    if (jump) {
      f.computeJumpValue(kU);
      f.computeJumpDValue(kU);
    } else {
      f.computeAverageValue(kU);
      f.computeAverageDValue(kU);
    }
    // The vector index is the facet element differentiated by, not the slot. Set 0 can receive
    // something from slot 0 alone here, because slot 1's derivative in it is zero.
    std::vector<PhyFldCDValueMap>& sets = jump ? f.DdelValF : f.DaveValF;
    expectNear(entriesOf(sets[0][kU].tensor(), 5), {w0 * a[0], w0 * a[1], w0 * a[2], 0, 0});
    expectNear(entriesOf(sets[1][kU].tensor(), 5), {0, 0, 0, w1 * b[0], w1 * b[1]});
    EXPECT_TRUE(f.ComputedValDVal(kU, jump ? eJumpI : eAveI, request(true, true), false));
  }
}

// ---- derivative combinations ----

TEST(FieldValueAlgebra, CombinationAcrossSidesWritesTheSetsItsSourcesFill) {
  struct Case {
    const char* name;
    int target;
    std::vector<int> sourceSides;
    // Compared as the complete message, so a case also fixes which of the checks is the one that
    // stops.
    std::string stop;  // empty: writes
  };
  const std::vector<Case> cases = {
      {"jump target from the two slots", eJumpI, {0, 1}, ""},
      {"average target from the two slots", eAveI, {0, 1}, ""},
      {"interior target from slot 0 and the interior", eInteriorI, {0, eInteriorI}, ""},
      {"jump target with an interior dependency stops", eJumpI, {eInteriorI, 1},
       "(e_Index == eJumpI) && (numI > 0) jump Value cannot depend on interior value!"},
      {"average target with an interior dependency stops", eAveI, {0, eInteriorI},
       "(e_Index == eAveI) && (numI > 0) ave Value cannot depend on interior value!"},
      {"a source beyond the slots stops", eJumpI, {0, 2}, "(e_IndexDep >= numFTotal)!"},
      {"an unknown source side stops", eJumpI, {0, -5}, "unknown e_IndexDep!"},
      {"an unresolved target side stops", eItself, {0, 1}, "e_Index is not recognized!"},
      {"a target beyond the slots stops", 2, {0, 1}, "(e_Index >= numFTotal)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyElementFields f;
    f.init(2, 2, true);
    // Interior value depending on the interior element (dofs 0..1) and facet element 0.
    f.eI.eVals[kU] = scalarOf(0.0);
    // The interior value gets entries in two sets, dofs 0..1 in the interior set and dof 2 in
    // facet set 0. That makes an interior target draw on two sources in facet set 0.
    f.eI.eDValDeI[kU] = scalarRow(0, {1.0, 1.0});
    f.eI.eDValDeF[0][kU] = scalarRow(2, {2.0});
    f.eI.eDValDeF[1][kU].makeZero();
    // Slot k depends on facet element k only (dofs 2 and 3).
    for (int k = 0; k < 2; ++k) {
      f.eF[static_cast<std::size_t>(k)].eVals[kU] = scalarOf(0.0);
      f.eF[static_cast<std::size_t>(k)].eDValDeI[kU].makeZero();
      f.eF[static_cast<std::size_t>(k)].eDValDeF[static_cast<std::size_t>(k)][kU] =
          scalarRow(2 + k, {10.0 * (k + 1)});
      f.eF[static_cast<std::size_t>(k)].eDValDeF[static_cast<std::size_t>(1 - k)][kU].makeZero();
    }
    // The jump and average value entries are put in place before their derivatives are written,
    // the same order in which the compute functions are called.
    f.delValF[kU] = scalarOf(0.0);
    f.aveValF[kU] = scalarOf(0.0);
    std::vector<PhyFldCComponent> sources;
    for (int side : c.sourceSides) sources.push_back(at(side, kU));
    // The weights are taken as given: a jump target does not bring in its own -1 and 1. Whoever
    // calls the combination supplies the signs.
    const std::vector<double> weights = {3.0, -1.0};
    PhyFldCComponent target = at(c.target, kU);
    if (!c.stop.empty()) {
      EXPECT_EQ(stopMessageOf([&] {
                  f.setDValueComponentCombinationAcrossSides(target, sources, weights, 0);
                }),
                c.stop);
      continue;
    }
    // The number of keys in the interior set is noted so that a jump or average target can be
    // shown to add no entry there.
    const std::size_t interiorEntriesBefore = f.eI.eDValDeI.size();
    f.setDValueComponentCombinationAcrossSides(target, sources, weights, 0);
    if (c.target == eJumpI || c.target == eAveI) {
      std::vector<PhyFldCDValueMap>& sets = c.target == eJumpI ? f.DdelValF : f.DaveValF;
      // Slot 0 gives 3 * 10 = 30 at dof 2 in set 0, and slot 1 gives -1 * 20 = -20 at dof 3 in set
      // 1. The zero entries of the other slot add nothing.
      expectNear(entriesOf(sets[0][kU].tensor(), 4), {0, 0, 30.0, 0});
      expectNear(entriesOf(sets[1][kU].tensor(), 4), {0, 0, 0, -20.0});
      EXPECT_EQ(f.eI.eDValDeI.size(), interiorEntriesBefore);
    } else {
      // 3 slot0 - 1 interior: interior set from the interior only, facet set 0 from both.
      expectNear(entriesOf(f.eI.eDValDeI[kU].tensor(), 4), {-1.0, -1.0, 0, 0});
      // 3 * 10 - 1 * 2 = 28 at dof 2. The interior is both target and source here, so its old
      // entry 2 has to enter the sum before the result replaces it.
      expectNear(entriesOf(f.eI.eDValDeF[0][kU].tensor(), 4), {0, 0, 30.0 - 2.0, 0});
      // Every source of set 1 is zero: the set keeps what it held.
      EXPECT_EQ(f.eI.eDValDeF[1][kU].state, 1);
    }
  }
}

// Several targets over one source list give each target what its own combination gives, in the
// order listed: also when a target's field is a source on its side, where an earlier target
// makes a source's derivative appear in a set that had none.
TEST(FieldValueAlgebra, CombinationsOfManyTargetsEqualOneCombinationPerTarget) {
  const PhyFldC star(pf_Vel, Star);  // the targets' field
  // Builds the same frame from scratch on each call. The two ways of computing thus start from
  // equal data, and a further call gives the untouched state to compare with.
  auto frame = [&] {
    PhyElementFields f;
    f.init(2, 2, true);
    for (int k = 0; k < 2; ++k) {
      PhySideFields& slot = f.eF[static_cast<std::size_t>(k)];
      slot.eVals[kU] = vectorOf({1.0 + k, -2.0});
      slot.eVals[star] = vectorOf({0.0, 0.0});
      // Slot k's value depends on the interior element (dofs 0..1) and on facet element k.
      slot.eDValDeI[kU] = vectorRows({{0, {1.0, 2.0 + k}}, {1, {3.0 - k}}});
      slot.eDValDeF[static_cast<std::size_t>(k)][kU] =
          vectorRows({{2 + 2 * k, {5.0, -1.0 - k}}, {3 + k, {0.5 * k + 7.0}}});
      slot.eDValDeF[static_cast<std::size_t>(1 - k)][kU].makeZero();
    }
    // Only slot 0's star has a derivative in facet element 0's set.
    f.eF[0].eDValDeF[0][star] = vectorRows({{2, {9.0}}, {4, {-4.0, 6.0}}});
    return f;
  };
  // Prints the values, the interior set and all facet sets of the slots, so a stray write to a set
  // or component that is not a target also shows up as a difference.
  auto text = [](const PhyElementFields& f) {
    std::ostringstream out;
    for (const PhySideFields& slot : f.eF) {
      out << slot.eVals << slot.eDValDeI;
      for (const PhyFldCDValueMap& set : slot.eDValDeF) out << set;
    }
    return out.str();
  };
  struct Case {
    const char* name;
    std::vector<PhyFldCComponent> targets;
    std::vector<PhyFldCComponent> sources;
    // The rows lie one after another without gaps, each as long as the source list. Four targets
    // over four sources need 16 weights, and target 1 takes entries 4 to 7.
    std::vector<double> weights;  // row t: the weights of target t
  };
  const std::vector<Case> cases = {
      {"two fields of both slots from both slots' components",
       {at(0, star, 0), at(0, star, 1), at(1, star, 0), at(1, star, 1)},
       {at(0, kU, 0), at(1, kU, 0), at(0, kU, 1), at(1, kU, 1)},
       {0.5, 0.25, -1.0, 2.0, 1.0, -3.0, 0.5, 0.5, 0.5, 0.25, -1.0, 2.0, 1.0, -3.0, 0.5, 0.5}},
      {"a target's field is a source on its side",
       {at(1, star, 1), at(0, star, 1), at(1, star, 0)},
       {at(1, kU, 0), at(1, star, 1), at(0, star, 1)},
       {1.0, 0.0, 2.0, -1.0, 3.0, 0.0, 4.0, 5.0, -6.0}},
      {"one target", {at(0, star, 1)}, {at(1, kU, 1), at(0, kU, 0)}, {2.0, -7.0}},
      {"the same components and weights on both slots",
       {at(0, star, 0), at(1, star, 0), at(0, star, 1), at(1, star, 1), at(1, star, 0)},
       {at(0, kU, 0), at(1, kU, 0), at(1, kU, 1)},
       {1.5, -0.5, 0.0, 1.5, -0.5, 0.0, 2.0, 0.25, -1.0, 2.0, 0.25, -1.0, 1.5, -0.5, 0.5}},
      {"the same weights on a slot that holds a row the other lacks",
       {at(1, star, 1), at(0, star, 1)},
       {at(1, kU, 1), at(1, kU, 0)},
       {3.0, -2.0, 3.0, -2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.sources.size());
    PhyElementFields one = frame(), many = frame();
    // The targets are applied one by one in listed order, and the list call has to reproduce that.
    // In the second case target 0 rewrites component 1 of slot 1's star, which target 1 then reads
    // with weight 3, so another order would give other numbers.
    for (std::size_t t = 0; t < c.targets.size(); ++t) {
      const std::vector<double> w(c.weights.begin() + static_cast<std::ptrdiff_t>(t) * n,
                                  c.weights.begin() + static_cast<std::ptrdiff_t>(t + 1) * n);
      one.setDValueComponentCombinationAcrossSides(c.targets[t], c.sources, w, 0);
    }
    // The list form takes bare pointers with counts. The caller must provide target count times n
    // weights, row by row, and keep the arrays alive during the call.
    many.setDValueComponentCombinationsAcrossSides(c.targets.data(),
                                                    static_cast<int>(c.targets.size()),
                                                    c.sources.data(), c.weights.data(), n, 0);
    // Equality alone would also hold if neither call wrote anything. The next check rules that out
    // by requiring a change against a fresh frame.
    EXPECT_EQ(text(many), text(one));
    EXPECT_NE(text(many), text(frame()));
  }
  // The checks of a single combination hold for the list.
  PhyElementFields f = frame();
  const PhyFldCComponent target = at(0, star, 0);
  // The first source is valid and the second names slot 2 of a frame with slots 0 and 1, so the
  // check has to go through the list and not stop at its first entry.
  const PhyFldCComponent beyond[2] = {at(0, kU, 0), at(2, kU, 0)};
  const double weights[2] = {1.0, 1.0};
  EXPECT_EQ(stopMessageOf([&] {
              f.setDValueComponentCombinationsAcrossSides(&target, 1, beyond, weights, 2, 0);
            }),
            "(e_IndexDep >= numFTotal)!");
}

// The one-side form of several targets: each target reads its sources on its own side, as its
// own combination does, also when the targets change sides or a target's field is a source.
TEST(FieldValueAlgebra, OneSideCombinationsOfManyTargetsEqualOneCombinationPerTarget) {
  const PhyFldC out(pf_Vel, Star);
  auto frame = [&] {
    PhyElementFields f;
    f.init(1, 1, true);
    for (PhySideFields* side : {&f.eI, &f.eF[0]}) {
      // The set that belongs to the side itself: the interior set for the interior, facet set 0
      // for slot 0. The one-side combinations below read and write there.
      PhyFldCDValueMap& own = side == &f.eI ? side->eDValDeI : side->eDValDeF[0];
      // Makes the two sides differ, so that reading a source on the wrong side changes the result.
      // Component 0 of kU has the row 1, 2 on the interior and 2, 2 on slot 0.
      const double shift = side == &f.eI ? 0.0 : 1.0;
      side->eVals[kU] = vectorOf({1.0, -2.0});
      side->eVals[out] = vectorOf({0.0, 0.0});
      own[kU] = vectorRows({{0, {1.0 + shift, 2.0}}, {1, {3.0, -shift}}});
      // The target already holds something before the call: component 0 has an entry at dof 2 and
      // component 1 an empty row, which the second case then uses as a source.
      own[out] = vectorRows({{2, {0.5 - shift}}, {0, {}}});
    }
    return f;
  };
  auto text = [](const PhyElementFields& f) {
    std::ostringstream s;
    s << f.eI.eDValDeI << f.eF[0].eDValDeF[0];
    return s.str();
  };
  struct Case {
    const char* name;
    std::vector<PhyFldCComponent> targets;
    std::vector<PhyFldCComponent> sources;  // read on each target's side
    std::vector<double> weights;
  };
  const std::vector<Case> cases = {
      {"both components on the interior, then on slot 0",
       {at(eInteriorI, out, 0), at(eInteriorI, out, 1), at(0, out, 0), at(0, out, 1)},
       {at(eItself, kU, 0), at(eItself, kU, 1)},
       {2.0, -1.0, 0.5, 4.0, 1.0, 1.0, -3.0, 0.25}},
      {"a target's field is a source",
       {at(0, out, 1), at(0, out, 0)},
       {at(eItself, out, 1), at(eItself, kU, 0)},
       {1.0, 2.0, 3.0, -1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.sources.size());
    PhyElementFields one = frame(), many = frame();
    // Order counts here too. In the second case component 1 becomes 2 * (2, 2) = (4, 4), and
    // component 0 then becomes 3 * (4, 4) - (2, 2) = (10, 10). Reading the old, empty component 1
    // would leave (-2, -2).
    for (std::size_t t = 0; t < c.targets.size(); ++t) {
      const std::vector<double> w(c.weights.begin() + static_cast<std::ptrdiff_t>(t) * n,
                                  c.weights.begin() + static_cast<std::ptrdiff_t>(t + 1) * n);
      one.setDValueComponentCombination(c.targets[t], c.sources, w, 0);
    }
    // The sources name no side of their own, so one list serves targets on both sides. For the
    // first interior target, 2 * (1, 2) over dofs 0..1 minus (3, 0) over dofs 1..2 gives 2, 1, 0.
    many.setDValueComponentCombinations(c.targets.data(), static_cast<int>(c.targets.size()),
                                        c.sources.data(), c.weights.data(), n, 0);
    EXPECT_EQ(text(many), text(one));
    EXPECT_NE(text(many), text(frame()));
  }
  // A source without a derivative on the target's side stops, naming both.
  PhyElementFields f = frame();
  const PhyFldCComponent target = at(0, out, 0);
  // kS has no derivative entry in this frame at all. The message names side 0, the target's side,
  // and not the eItself written in the source.
  const PhyFldCComponent missing[1] = {at(eItself, kS, 0)};
  const double weight = 1.0;
  EXPECT_EQ(stopMessageOf([&] {
              f.setDValueComponentCombinations(&target, 1, missing, &weight, 1, 0);
            }),
            "the derivative combination of " + textOf(out) + " on side 0 needs the derivative "
            "of " + textOf(kS) + " there\n");
}

// Components of one field on one side weighing the same sources are summed in place when every
// source row spans one range. Each case must write exactly what one combination per target writes
// and the weighted sums worked out by hand, also where the in-place sums must step aside: rows of
// unequal start or size, an empty row, a zero source, held target rows of another count, a target
// row sharing a source's entries; and again at a second point whose rows have another size.
TEST(FieldValueAlgebra, ComponentsOfOneFieldOverRowsOfOneRangeEqualOneCombinationPerTarget) {
  const PhyFldC out(pf_Vel, Star);
  using Rows = std::vector<std::pair<int, V>>;
  struct Case {
    const char* name;
    Rows sources;     // the three components of kU
    Rows held;        // the target's rows before the call (none when empty)
    bool zeroSource;  // kS, a zero derivative, is listed between kU's components
    bool shareRow;    // the target's row 1 shares the entries of kU's row 0
  };
  // All three rows cover dofs 2..4, the condition for summing in place. The cases below break that
  // condition or change what the target holds beforehand.
  const Rows oneRange = {{2, {1.0, 2.0, 3.0}}, {2, {4.0, -5.0, 6.0}}, {2, {-1.0, 0.5, 2.0}}};
  const std::vector<Case> cases = {
      {"rows of one range, no target held", oneRange, {}, false, false},
      {"target rows of that count held", oneRange,
       {{5, {9.0, 9.0, 9.0}}, {0, {7.0, 7.0, 7.0}}, {2, {1.0, 1.0, 1.0}}}, false, false},
      {"target rows of other counts held", oneRange,
       {{0, {1.0, 2.0}}, {0, {1.0, 2.0, 3.0, 4.0}}, {1, {5.0}}}, false, false},
      {"rows of unequal start",
       {{2, {1.0, 2.0, 3.0}}, {3, {4.0, -5.0, 6.0}}, {2, {-1.0, 0.5, 2.0}}}, {}, false, false},
      {"rows of unequal size",
       {{2, {1.0, 2.0, 3.0}}, {2, {4.0, -5.0}}, {2, {-1.0, 0.5, 2.0}}}, {}, false, false},
      {"an empty source row",
       {{2, {1.0, 2.0, 3.0}}, {0, {}}, {2, {-1.0, 0.5, 2.0}}}, {}, false, false},
      {"a zero source among full ones", oneRange, {}, true, false},
      {"a target row shares a source's entries", oneRange,
       {{2, {9.0, 9.0, 9.0}}, {2, {0.0, 0.0, 0.0}}, {2, {1.0, 1.0, 1.0}}}, false, true},
  };
  // Row r holds the weights of target component r. Over oneRange at dofs 2..4, component 0 is 2 *
  // (1, 2, 3) + (4, -5, 6) = (6, -1, 12), component 1 is (9, -8, 15) and component 2 is 0.75 *
  // (-1, 0.5, 2) = (-0.75, 0.375, 1.5).
  const std::vector<double> weights3 = {2.0, 1.0, 0.0, 1.0, 2.0, 0.0, 0.0, 0.0, 0.75};
  const Rows secondPoint = {{0, {1.0, 2.0, 3.0, 4.0}}, {0, {0.5, 0.5, 0.5, 0.5}},
                            {0, {-2.0, 1.0, 0.0, 3.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PhyFldCComponent> targets, sources;
    for (int r = 0; r < 3; ++r) targets.push_back(at(eInteriorI, out, r));
    for (int k = 0; k < 3; ++k) {
      sources.push_back(at(eItself, kU, k));
      // The zero source goes in the middle of the list, so skipping it must not shift the weights
      // of the sources that follow.
      if (k == 0 && c.zeroSource) sources.push_back(at(eItself, kS, 0));
    }
    const int n = static_cast<int>(sources.size());
    std::vector<double> weights;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        weights.push_back(weights3[static_cast<std::size_t>(3 * r + k)]);
        // A nonzero weight on the zero derivative: if it were applied to the wrong row, the
        // hand-worked sums, which leave this source out, would no longer match.
        if (k == 0 && c.zeroSource) weights.push_back(10.0);
      }
    // Used for both points. It sets the values and the source derivatives but leaves the target's
    // derivative alone, so held rows are added separately, and for the first point only.
    auto setUp = [&](PhyElementFields& f, const Rows& sourceRows) {
      f.eI.eVals[kU] = vectorOf({1.0, 2.0, 3.0});
      f.eI.eVals[kS] = scalarOf(1.0);
      f.eI.eVals[out] = vectorOf({0.0, 0.0, 0.0});
      f.eI.eDValDeI[kU] = vectorRows(sourceRows);
      f.eI.eDValDeI[kS].makeZero();
    };
    PhyElementFields one, many;
    for (PhyElementFields* f : {&one, &many}) {
      f->init(0, 0, true);
      setUp(*f, c.sources);
      if (!c.held.empty()) f->eI.eDValDeI[out] = vectorRows(c.held);
      // From here a write to target row 1 also changes kU's row 0. The hand sums still hold
      // because target 0 reads that row first, target 1 replaces it with its own sum, and target 2
      // gives it weight 0.
      if (c.shareRow) f->eI.eDValDeI[out].tensor(1).reference(f->eI.eDValDeI[kU].tensor(0));
    }
    auto check = [&](const Rows& sourceRows) {
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const std::vector<double> w(weights.begin() + static_cast<std::ptrdiff_t>(t) * n,
                                    weights.begin() + static_cast<std::ptrdiff_t>(t + 1) * n);
        // The last argument stands for the element differentiated by, here the interior one, so
        // sources and targets are both in eDValDeI.
        one.setDValueComponentCombination(targets[t], sources, w, eInteriorI);
      }
      many.setDValueComponentCombinations(targets.data(), 3, sources.data(), weights.data(), n,
                                          eInteriorI);
      dTensor& a = many.eI.eDValDeI[out];
      dTensor& b = one.eI.eDValDeI[out];
      EXPECT_EQ(a.lims(0), b.lims(0));
      EXPECT_EQ(a.lims(1), b.lims(1));
      for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        // Start and size are compared as well as entries, since entriesOf returns 0 both for a
        // stored zero and for a dof outside the row.
        EXPECT_EQ(a.tensor(r).start(), b.tensor(r).start());
        EXPECT_EQ(a.tensor(r).size(), b.tensor(r).size());
        EXPECT_EQ(entriesOf(a.tensor(r), 8), entriesOf(b.tensor(r), 8));  // exactly
        // By hand: the weighted sum of the source rows over dofs [0, 8).
        V expected(8, 0.0);
        for (int k = 0; k < 3; ++k)
          for (int i = 0; i < static_cast<int>(sourceRows[static_cast<std::size_t>(k)].second.size());
               ++i)
            expected[static_cast<std::size_t>(sourceRows[static_cast<std::size_t>(k)].first + i)] +=
                weights3[static_cast<std::size_t>(3 * r + k)] *
                sourceRows[static_cast<std::size_t>(k)].second[static_cast<std::size_t>(i)];
        expectNear(entriesOf(a.tensor(r), 8), expected);
      }
      // The sources are as one combination per target leaves them: as they were, unless a
      // target row shares a source row's entries (then both are one row, written through).
      for (int k = 0; k < 3; ++k) {
        gVector& row = many.eI.eDValDeI[kU].tensor(k);
        EXPECT_EQ(entriesOf(row, 8), entriesOf(one.eI.eDValDeI[kU].tensor(k), 8));
        // Compares addresses, not contents: true only while check runs on the first point. At the
        // second point the holder has been cleared and the rows are no longer shared, so all the
        // sources must be unchanged there.
        if (c.shareRow && k == 0 && &sourceRows == &c.sources) continue;
        EXPECT_EQ(entriesOf(row, 8), entriesOf(vectorRows(sourceRows).tensor(k), 8));
        EXPECT_EQ(row.size(),
                  static_cast<int>(sourceRows[static_cast<std::size_t>(k)].second.size()));
      }
    };
    check(c.sources);
    // The next point: the holder is cleared and refilled with rows of another size.
    for (PhyElementFields* f : {&one, &many}) {
      // init has to drop the derivatives of the first point, or the 3-entry target rows starting
      // at dof 2 would meet sources of 4 entries starting at dof 0. Component 0 is now 2 * (1, 2,
      // 3, 4) + 0.5 = (2.5, 4.5, 6.5, 8.5).
      f->init(0, 0, true);
      setUp(*f, secondPoint);
    }
    check(secondPoint);
  }
}

// When all the sources in a set are zero, the set is not written, not even with zeros. A caller
// that needs a zero there has to clear the earlier entry itself.
TEST(FieldValueAlgebra, ZeroSourcesLeaveATargetSetAsItWas) {
  PhyElementFields f;
  f.init(2, 2, false);
  for (int k = 0; k < 2; ++k) {
    f.eF[static_cast<std::size_t>(k)].eVals[kU] = scalarOf(0.0);
    f.eF[static_cast<std::size_t>(k)].eDValDeF[0][kU].makeZero();
    f.eF[static_cast<std::size_t>(k)].eDValDeF[1][kU].makeZero();
  }
  f.eF[1].eDValDeF[1][kU] = scalarRow(0, {4.0});
  f.delValF[kU] = scalarOf(0.0);
  f.DdelValF[0][kU] = scalarRow(7, {99.0});  // held before
  f.setDValueComponentCombinationAcrossSides(at(eJumpI, kU), {at(0, kU), at(1, kU)}, {1.0, 2.0},
                                             0);
  // The 99 at dof 7 is still there because both slots are zero in set 0. Set 1 has one nonzero
  // source and is written: 2 * 4 = 8.
  expectNear(entriesOf(f.DdelValF[0][kU].tensor(), 8), {0, 0, 0, 0, 0, 0, 0, 99.0});
  expectNear(entriesOf(f.DdelValF[1][kU].tensor(), 1), {8.0});
}

TEST(FieldValueAlgebra, ComponentCombinationOnOneSide) {
  const PhyFldC vec(pf_Vel, DT);  // a two-component target
  PhyElementFields f;
  f.init(1, 1, true);
  PhySideFields& slot = f.eF[0];
  slot.eVals[vec] = vectorOf({0.0, 0.0});
  slot.eVals[kU] = vectorOf({0.0, 0.0});
  slot.eVals[kS] = scalarOf(0.0);
  slot.eDValDeF[0][kU] = vectorRows({{0, {1.0, 2.0}}, {1, {5.0}}});
  slot.eDValDeF[0][kS] = scalarRow(2, {-1.0});
  // component 1 of vec := 2 (component 1 of U) + 3 S, on the side -4 stands for (slot 0).
  f.setDValueComponentCombination(at(eItself, vec, 1), {at(7, kU, 1), at(7, kS)}, {2.0, 3.0}, 0);
  // The sources were listed with side 7, which this frame does not have. The one-side form ignores
  // a source's own side and reads all of them on the target's side, given by the last argument.
  const dTensor& out = slot.eDValDeF[0][vec];
  // 2 * 5 = 10 at dof 1 from component 1 of U, and 3 * -1 = -3 at dof 2 from S. The target row
  // covers the ranges of both sources.
  expectNear(entriesOf(out.tensor(1), 3), {0, 10.0, -3.0});
  // A combination writes the one component it names. The other row of the newly made entry stays
  // empty until something is combined into it.
  EXPECT_TRUE(out.tensor(0).isEmpty());

  // Through the operations the run configuration reaches.
  installElementFieldsOperations();
  const ElementFieldsOperations& ops = elementFieldsOperations();
  ops.setDValueComponentCombination(f, at(eItself, vec, 0), {at(0, kU, 0)}, {0.5}, 0);
  expectNear(entriesOf(slot.eDValDeF[0][vec].tensor(0), 2), {0.5, 1.0});
  // valuesAt gives access to the frame's own map, not to a copy: what is assigned through it is
  // found in aveValF on the next line.
  ops.valuesAt(f, eAveI)[kS] = scalarOf(6.0);
  EXPECT_EQ(f.aveValF[kS](), 6.0);
  EXPECT_EQ(stopMessageOf([&] { ops.valuesAt(f, 4); }), "invalid e_Index!\n");

  EXPECT_EQ(stopMessageOf([&] {
              f.setDValueComponentCombination(at(0, vec, 1), {at(0, kOut)}, {1.0}, 0);
            }),
            "the derivative combination of " + textOf(vec) + " on side 0 needs the "
            "derivative of " + textOf(kOut) + " there\n");
  // A jump depends on both slots and has no side of its own, so the one-side form refuses it. Jump
  // and average targets go through the across-sides form.
  EXPECT_EQ(stopMessageOf([&] {
              f.setDValueComponentCombination(at(eJumpI, vec, 1), {at(0, kU)}, {1.0}, 0);
            }),
            "cannot call this function for fields that are not interior or have facets on the "
            "integration cell, cannot be called for jump and average fields!");
}

// ---- scaled entries and product derivatives ----

// s = 3, T = (2, -1); S = d s = (1, 2) over dofs 0..1; dT rows (0.5, 0.25) over 1..2 and (1, -1)
// over 0..1. Expected derivative of s T, per component i and dof: s dT_i + T_i S, a part that is
// absent or zero dropped.
TEST(FieldValueAlgebra, ProductDerivativesAgainstHandProducts) {
  // absent means no entry in the map, zeroPart an entry made by makeZero, and full an entry with
  // rows. The product treats the three differently, as the checks at the end of the loop show.
  enum Part { absent, zeroPart, full };
  struct Case {
    const char* name;
    Part S, dT;
  };
  const std::vector<Case> cases = {
      {"both full", full, full},
      {"zero factor derivative", zeroPart, full},
      {"factor derivative only", full, absent},
      {"zero factor derivative, no tensor derivative", zeroPart, absent},
      {"tensor derivative only", absent, full},
      {"neither", absent, absent},
  };
  const double s = 3.0;
  const V T = {2.0, -1.0};
  const V S = {1.0, 2.0, 0.0};
  // The same rows that fill stores with their starts, written out here over dofs 0..2 so that they
  // can be added to S entry by entry.
  const std::vector<V> dT = {{0.0, 0.5, 0.25}, {1.0, -1.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhySideFields side;
    side.init(2, 2);
    side.eVals[kS] = scalarOf(s);
    side.eVals[kU] = vectorOf(T);
    auto fill = [&](PhyFldCDValueMap& set) {
      if (c.S == full) set[kS] = scalarRow(0, {1.0, 2.0});
      if (c.S == zeroPart) set[kS].makeZero();
      if (c.dT == full) set[kU] = vectorRows({{1, {0.5, 0.25}}, {0, {1.0, -1.0}}});
      if (c.dT == zeroPart) set[kU].makeZero();
    };
    // All three sets get the same data, so one expected result holds for the interior set and for
    // both facet sets.
    fill(side.eDValDeI);
    for (PhyFldCDValueMap& set : side.eDValDeF) fill(set);
    side.setFieldValueScaledByField(kOut, kS, kU, request(true, true), eInteriorI, false);
    EXPECT_EQ(componentsOf(side.eVals[kOut]), (V{6.0, -3.0}));
    std::vector<PhyFldCDValueMap*> sets = {&side.eDValDeI, &side.eDValDeF[0], &side.eDValDeF[1]};
    for (PhyFldCDValueMap* set : sets) {
      const auto it = set->find(kOut);
      // With neither part present the product makes no entry, rather than a zero one. Looking it
      // up with find matters, since operator[] would create the entry being tested for.
      if (c.S == absent && c.dT == absent) {
        EXPECT_TRUE(it == set->end());
        continue;
      }
      ASSERT_TRUE(it != set->end());
      // Some part is present but none has rows, so the result is an explicit zero with state 1.
      // Its rows are not read.
      if (c.S != full && c.dT != full) {
        EXPECT_EQ(it->second.state, 1);
        continue;
      }
      // With both parts full, component 0 is 3 * (0, 0.5, 0.25) + 2 * (1, 2, 0) = (2, 5.5, 0.75)
      // and component 1 is 3 * (1, -1, 0) - (1, 2, 0) = (2, -5, 0).
      for (int i = 0; i < 2; ++i) {
        V expected;
        for (int dof = 0; dof < 3; ++dof)
          expected.push_back((c.dT == full ? s * dT[static_cast<std::size_t>(i)][static_cast<std::size_t>(dof)] : 0.0) +
                             (c.S == full ? T[static_cast<std::size_t>(i)] * S[static_cast<std::size_t>(dof)] : 0.0));
        expectNear(entriesOf(it->second.tensor(i), 3), expected);
      }
    }
  }
}

TEST(FieldValueAlgebra, ScaledEntriesAndTheirDependencySets) {
  PhySideFields side;
  side.init(2, 2);
  side.eVals[kU] = vectorOf({1.0, 4.0});
  side.eDValDeI[kU] = vectorRows({{0, {2.0}}, {1, {-1.0}}});
  side.eDValDeF[1][kU] = vectorRows({{3, {1.0}}, {3, {0.5}}});
  // A scaled copy writes all the sets when it is not limited to one dependency. A set in which the
  // source has no derivative gets a zero entry, unlike the product above, which leaves no entry
  // when both parts are absent.
  side.setFieldValueScaled(kOut, -2.0, kU, request(true, true), eInteriorI, false);
  EXPECT_EQ(componentsOf(side.eVals[kOut]), (V{-2.0, -8.0}));
  expectNear(entriesOf(side.eDValDeI[kOut].tensor(0), 2), {-4.0, 0});
  expectNear(entriesOf(side.eDValDeI[kOut].tensor(1), 2), {0, 2.0});
  EXPECT_EQ(side.eDValDeF[0][kOut].state, 1);  // no source derivative there: zero
  expectNear(entriesOf(side.eDValDeF[1][kOut].tensor(1), 4), {0, 0, 0, -1.0});

  // A single dependency writes only the side's own set.
  PhySideFields single;
  single.init(2, 2);
  single.eVals[kU] = vectorOf({1.0, 4.0});
  single.eDValDeF[1][kU] = vectorRows({{3, {1.0}}, {3, {0.5}}});
  // Asks for the derivative without the value, on side 1 with a single dependency. Facet set 1 is
  // then the one set written, and the value map must stay without kOut.
  single.setFieldValueScaled(kOut, 2.0, kU, request(false, true), 1, true);
  EXPECT_TRUE(single.eVals.find(kOut) == single.eVals.end());
  EXPECT_TRUE(single.eDValDeI.find(kOut) == single.eDValDeI.end());
  EXPECT_TRUE(single.eDValDeF[0].find(kOut) == single.eDValDeF[0].end());
  expectNear(entriesOf(single.eDValDeF[1][kOut].tensor(0), 4), {0, 0, 0, 2.0});

  const std::vector<std::pair<std::function<void()>, std::string>> stops = {
      {[&] { side.setFieldValueScaled(kOut, 1.0, kS, request(true, false), -1, false); },
       "value of the tensor field, fldTensor is not computed!\n"},
      {[&] { side.setFieldValueScaledByField(kOut, kS, kU, request(true, false), -1, false); },
       "value of the tensor field, fldTensor is not computed!\n"},
      {[&] { side.setFieldValueScaled(kOut, 1.0, kU, request(false, true), eJumpI, true); },
       "invalid e_Index  sent to the function!n"},
  };
  // The first two calls fail because the field to be scaled has no value on this side; the third
  // because a jump has no own set to write for a single dependency.
  for (const auto& stop : stops) EXPECT_EQ(stopMessageOf(stop.first), stop.second);
  PhyElementFields f;
  f.init(1, 1, false);
  EXPECT_EQ(stopMessageOf([&] {
              f.setFieldValueScaledAt(kOut, 1.0, kU, request(true, false), eJumpI, false);
            }),
            "invalid e_Index sent to the function!\n");
}

// ---- reflections ----

TEST(FieldValueAlgebra, ReflectionMirrorsSlotZeroInTheLocalFrame) {
  PhyFieldVals v;
  v.bndryT = reflectionBndryT;
  v.reflectionVals.resize(2);
  v.reflectionVals = 1.0, -1.0;
  v.rVal.init(1, 2, true);
  v.rVal.eF[0].eVals[kU] = vectorOf({3.0, 4.0});
  // Slot 1 is expected to depend on the same dofs as slot 0, with each row multiplied by its
  // component's factor: (1, 2) stays as it is and 3 becomes -3.
  v.rVal.eF[0].eDValDeF[0][kU] = vectorRows({{0, {1.0, 2.0}}, {0, {3.0}}});
  v.rVal.eF[0].eDValDeI[kU] = vectorRows({{5, {7.0}}, {5, {8.0}}});
  // The value is reflected before the derivative, the same order as for jumps and averages.
  v.computeReflectionValue(kU);
  v.computeReflectionDValue(kU);
  EXPECT_EQ(componentsOf(v.rVal.eF[1].eVals[kU]), (V{3.0, -4.0}));
  expectNear(entriesOf(v.rVal.eF[1].eDValDeF[0][kU].tensor(0), 2), {1.0, 2.0});
  expectNear(entriesOf(v.rVal.eF[1].eDValDeF[0][kU].tensor(1), 2), {-3.0, 0});
  expectNear(entriesOf(v.rVal.eF[1].eDValDeI[kU].tensor(1), 6), {0, 0, 0, 0, 0, -8.0});

  struct Case {
    const char* name;
    // Breaks one condition of a frame that is otherwise ready to be reflected, so the message can
    // be traced to that condition.
    std::function<void(PhyFieldVals&)> spoil;
    std::string stop;
  };
  const std::vector<Case> cases = {
      {"not a reflecting boundary", [](PhyFieldVals& w) { w.bndryT = prescribedBndryT; },
       "The function should only be called for bndryT == reflectionBndryT!"},
      {"three slots", [](PhyFieldVals& w) { w.rVal.init(2, 3, false); },
       "cannot compute Jump operator for facets when there are not exactly two sides for the "
       "facet!"},
      {"no slot-0 value", [](PhyFieldVals& w) { w.rVal.init(1, 2, false); },
       "the reflection of " + textOf(kU) + " needs its value on side 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyFieldVals w;
    w.bndryT = reflectionBndryT;
    w.rVal.init(1, 2, false);
    w.rVal.eF[0].eVals[kU] = vectorOf({3.0, 4.0});
    // Calling init again also drops the slot-0 value, which is how the last case removes it. The
    // three-slot case loses its value too, yet reports the slot count, so that check comes before
    // the one for the value.
    c.spoil(w);
    EXPECT_EQ(stopMessageOf([&] { w.computeReflectionValue(kU); }), c.stop);
  }
}

// ---- sums on one side ----

TEST(FieldValueAlgebra, SingleScaledSumsAddTheWeightedTerm) {
  const PhyFldC base(pf_Vel, Val), added(pf_Vel, DT), target(pf_Vel, Target);
  PhyFieldVals v;
  v.cVal.init(1, 1, false);
  v.rVal.init(1, 1, false);
  v.cVal.eF[0].eVals[base] = vectorOf({1.0, 2.0});
  v.cVal.eF[0].eVals[added] = vectorOf({10.0, -20.0});
  // target = base + 0.5 * added: 1 + 5 = 6 and 2 - 10 = -8. The leading 0 selects the frame cVal,
  // which is why rVal stays empty.
  v.transferSingleScaled(0, {pf_Vel}, 0, request(true, false), 0.5, Target, Val, DT);
  EXPECT_EQ(componentsOf(v.cVal.eF[0].eVals[target]), (V{6.0, -8.0}));
  EXPECT_TRUE(v.rVal.eF[0].eVals.empty());  // frame 0 only

  // An added term of field 0 adds nothing.
  PhyElementFields& f = v.cVal;
  // Field index 0 acts as "no term here", so its weight 3 has no effect and the lookup of a
  // missing value does not stop. The target is overwritten, not added to: (6, -8) becomes (1, 2).
  f.Transfer_FldsC_Base_TargetAddedTerms({base}, {{PhyFldC(0, DT)}}, {target}, 0, 0, 0,
                                         request(true, false), {3.0});
  EXPECT_EQ(componentsOf(f.eF[0].eVals[target]), (V{1.0, 2.0}));

  // This sum handles values only, and a request that includes derivatives stops. The test looks
  // for the start of the message rather than its whole text.
  EXPECT_NE(stopMessageOf([&] {
              v.transferSingleScaled(0, {pf_Vel}, 0, request(true, true), 0.5, Target, Val, DT);
            }).find("Function Transfer_FldsC_Base_TargetOnlyReferenceShapes is too limited"),
            std::string::npos);
  // Base and added terms have to be on the same side; combining side 0 with the interior is
  // refused.
  EXPECT_EQ(stopMessageOf([&] {
              f.Transfer_FldsC_Base_TargetAddedTerms({base}, {{added}}, {target}, 0, 0, eInteriorI,
                                                     request(true, false), {1.0});
            }),
            "update the function below. It assumes e_IndexAddedTerms to e_IndexBase");
}

// ---- the filtered copy ----

class FilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegularizationFunctions& r = globalRegularizationFunctions();
    // Defaults go in before the functions are built, as the object is global and could still hold
    // the settings of an earlier test.
    r.setDefaults();
    r.buildFunctions();
  }
  // Resets the global object so that later tests in the same process do not run with the functions
  // built here.
  void TearDown() override { resetGlobalRegularizationFunctions(); }
};

TEST_F(FilterTest, BDMValuesStayAtOrBelowTheBoundAndFlatComponentsLoseTheirRows) {
  const PhyFldC bdm(pf_BDM, Val), filtered(pf_BDM, F01);
  PhyFieldVals v;
  v.cVal.init(1, 1, true);
  // Component 0 is well inside the bound of 0.95, components 1 and 3 are far above it. Component 2
  // lies so close to it that only the bound itself is checked, not its exact value or its row.
  v.cVal.eI.eVals[bdm] = vectorOf({0.5, 3.0, 0.94, 2.0});
  v.cVal.eI.eDValDeI[bdm] =
      vectorRows({{0, {1.0, 2.0}}, {0, {3.0, 4.0}}, {1, {5.0}}, {0, {6.0}}});
  v.cVal.eI.eDValDeF[0][bdm] = vectorRows({{4, {1.0}}, {4, {1.0}}, {4, {1.0}}, {4, {1.0}}});
  // The filtered copy is stored under the key F01 next to the unfiltered value, which remains
  // available under Val.
  v.filterValue(pf_BDM, Val, eInteriorI, request(true, true), 0);
  const vTensor<double>& out = v.cVal.eI.eVals[filtered];
  for (int k = 0; k < 4; ++k) EXPECT_LE(out[k], 0.95) << k;
  EXPECT_NEAR(out[0], 0.5, 1e-12);   // inside the clamp: unchanged, slope 1
  EXPECT_NEAR(out[1], 0.95, 1e-12);  // far above: the bound, slope 0
  const dTensor& d = v.cVal.eI.eDValDeI[filtered];
  // With slope 1 the source row is carried over unchanged. Where the slope is 0 the row is dropped
  // altogether and must be empty, not filled with zeros, in the interior and facet sets alike.
  expectNear(entriesOf(d.tensor(0), 2), {1.0, 2.0});
  EXPECT_TRUE(d.tensor(1).isEmpty());
  EXPECT_TRUE(d.tensor(3).isEmpty());
  EXPECT_TRUE(v.cVal.eI.eDValDeF[0][filtered].tensor(1).isEmpty());
  expectNear(entriesOf(v.cVal.eI.eDValDeF[0][filtered].tensor(0), 5), {0, 0, 0, 0, 1.0});

  // Filtering needs the source value to be there already and does not compute it. No value was
  // stored under DT, so the call stops.
  EXPECT_EQ(stopMessageOf([&] { v.filterValue(pf_BDM, DT, eInteriorI, request(true, false), 0); }),
            "The value is not calculated, so we cannot filter it");
  EXPECT_EQ(stopMessageOf([&] { v.filterValue(pf_BDM, Val, eJumpI, request(true, false), 0); }),
            "Option not implemented");
}

}  // namespace
