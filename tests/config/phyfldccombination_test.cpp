/*
 * Exercises how a set of linear combinations fills or registers the components of one target
 * tensor from other element fields. A combination holds a target component plus weighted
 * dependencies; its set is totalled by finalize and evaluated by computeValues, which reaches the
 * element's data through operations installed for the whole process. The fixture installs fakes
 * for these: one hands out the real value maps, so computed numbers can be read back, while the
 * others only record their arguments in two shared lists. Those lists and the operations have to
 * be put back to a known state around each fixture test.
 */
#include "config/phyfldccombination.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Builds a component in one expression. The arguments are the element slot, the field and cT
// numbers, then up to three indices; indices left out are 0, so a vector entry needs only i0.
PhyFldCComponent component(int e_Index, int phyF, int cT, int i0, int i1 = 0, int i2 = 0) {
  PhyFldCComponent c;
  c.set(e_Index, phyF, cT, i0, i1, i2);
  return c;
}

// A stand-in for the element library's operations on a small element-fields object: slot -1 is
// the interior side, slots 0 and 1 the facet sides; transfers and registrations are recorded.
struct Registration {
  // Tells the two registration fakes apart: fakeOwnSide stores false and fakeAcrossSides stores
  // true, with otherwise identical records.
  bool acrossSides;
  PhyFldCComponent target;
  std::vector<PhyFldCComponent> sources;
  std::vector<double> weights;
  int eDefault;
};

// The arguments of one whole-field transfer. The two flags are the first and second members of the
// FlagPair that was passed, so a test can see that both requests reached the same call.
struct Transfer {
  std::vector<PhyFldC> base;
  std::vector<PhyFldC> target;
  int eBase;
  int eTarget;
  bool values;
  bool derivatives;
};

// The fakes are free functions with no object to write to, so they record here. The contents
// outlive a test, which is why SetUp clears both lists, and some tests clear them again between
// two evaluations.
std::vector<Registration> registrations;
std::vector<Transfer> transfers;

// Returns the live map by reference, so that a tensor computeValues adds or changes is visible in
// the fixture's fields afterwards. A slot other than -1 has to be an index into eF; with two
// facets, slot 2 stops.
PhyFldCTensorMap& fakeValuesAt(PhyElementFields& fields, int e_Index) {
  if (e_Index == -1) return fields.eI.eVals;
  if (e_Index >= 0 && e_Index < static_cast<int>(fields.eF.size())) return fields.eF[e_Index].eVals;
  QB_FATAL("invalid e_Index!\n");
}

// Records the request and moves no data. A target that still has its old values after an
// evaluation therefore shows that the combination code itself wrote nothing.
void fakeTransfer(PhyElementFields&, const std::vector<PhyFldC>& base,
                  const std::vector<PhyFldC>& target, int eBase, int eTarget,
                  const FlagPair& stages) {
  transfers.push_back({base, target, eBase, eTarget, stages.first, stages.second});
}

void fakeOwnSide(PhyElementFields&, const PhyFldCComponent& target,
                 const std::vector<PhyFldCComponent>& sources, const std::vector<double>& weights,
                 int eDefault) {
  registrations.push_back({false, target, sources, weights, eDefault});
}

void fakeAcrossSides(PhyElementFields&, const PhyFldCComponent& target,
                     const std::vector<PhyFldCComponent>& sources,
                     const std::vector<double>& weights, int eDefault) {
  registrations.push_back({true, target, sources, weights, eDefault});
}

// Makes an order-1 full tensor whose dimension is the length of the list, so {1, 2, 4} gives three
// components with t(2) = 4. The order and dimension have to be set before the entries are written.
vTensor<double> vectorOf(std::initializer_list<double> values) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(values.size()), tenFULL);
  int i = 0;
  for (double v : values) t(i++) = v;
  return t;
}

class CombinationTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The names appear in the text output and in stop messages: field 1 is written as Disp, 2 as
    // Vel and 9 as Nine.
    setPhyFShortNames({{1, "Disp"}, {2, "Vel"}, {9, "Nine"}});
    ElementFieldsOperations ops;
    ops.valuesAt = fakeValuesAt;
    ops.transferFldsCBaseTarget = fakeTransfer;
    ops.setDValueComponentCombination = fakeOwnSide;
    ops.setDValueComponentCombinationAcrossSides = fakeAcrossSides;
    setElementFieldsOperations(ops);
    registrations.clear();
    transfers.clear();
    // Has to leave two facet slots in place, because eF[0] and eF[1] are filled right after it.
    fields.init(2, 2, false);
    // Own element: A = (1, 2, 4) under (1, 0); slot 0: B = (10, 20) under (2, 0); slot 1:
    // B = (-5, -7) under (2, 0).
    fields.eI.eVals.emplace(PhyFldC(1, 0), vectorOf({1.0, 2.0, 4.0}));
    fields.eF[0].eVals.emplace(PhyFldC(2, 0), vectorOf({10.0, 20.0}));
    fields.eF[1].eVals.emplace(PhyFldC(2, 0), vectorOf({-5.0, -7.0}));
  }
  void TearDown() override {
    // The operations and the short names are process-wide, so they are taken out again here;
    // otherwise the fakes would stay installed for tests that do not use this fixture.
    setElementFieldsOperations(ElementFieldsOperations());
    resetPhyFShortNames();
  }

  // Target (9, 0) on the own element: entry 0 = 2 A(0) + 3 B_slot0(1) (reaching slot 0 clears its
  // own-element flag), entry 2 = 1.5 A(2) on the own element alone.
  PhyFldCCombinationSet mixedSet() {
    // Entry 1 is left out on purpose, so that tests can see what happens to a target component
    // that no instruction writes. The set holds three terms in total, two for entry 0 and one for
    // entry 2.
    PhyFldCCombinationSet set;
    PhyFldCCombination& e0 = set.shapeInstructions[0];
    e0.inputComponent = component(-1, 9, 0, 0);
    // Has to be set before the terms are added: addTerm can only clear the flag, so setting it
    // afterwards would override what the slot 0 dependency found.
    e0.functionOfItsOwnElement = true;
    e0.addTerm(component(-1, 1, 0, 0), 2.0);
    e0.addTerm(component(0, 2, 0, 1), 3.0);
    PhyFldCCombination& e2 = set.shapeInstructions[2];
    e2.inputComponent = component(-1, 9, 0, 2);
    e2.functionOfItsOwnElement = true;
    e2.addTerm(component(-1, 1, 0, 2), 1.5);
    set.finalize();
    return set;
  }

  PhyElementFields fields;
};

TEST(PhyFldCCombinationBuildTest, DependenciesOnOtherElementsClearTheOwnElementFlag) {
  PhyFldCCombination c;
  EXPECT_EQ(vd_neval, c.allFactor_vt);
  EXPECT_EQ(0, c.numDeps);
  c.inputComponent = component(-1, 9, 0, 1);
  c.functionOfItsOwnElement = true;
  c.addTerm(component(-1, 1, 0, 0), 2.0);
  EXPECT_TRUE(c.functionOfItsOwnElement);
  // The target lies on slot -1 and this term on slot 0. That difference clears the flag, and both
  // slots are then listed in dep_eIndex.
  c.addTerm(component(0, 1, 0, 0), -1.0);
  EXPECT_FALSE(c.functionOfItsOwnElement);
  EXPECT_EQ((std::set<int>{-1, 0}), c.dep_eIndex);
  c.addTerm(component(-1, 1, 0, 2), 0.5);
  EXPECT_FALSE(c.functionOfItsOwnElement); // never set again by adding
  EXPECT_EQ(3, c.numDeps);
  EXPECT_EQ((std::vector<double>{2.0, -1.0, 0.5}), c.dependentFactor);
  ASSERT_EQ(3u, c.dependentComponent.size());
  EXPECT_EQ(2, c.dependentComponent[2].index[0]);
  // The plain form leaves the value dependences and index instructions alone.
  EXPECT_TRUE(c.factor_vt.empty());
  EXPECT_TRUE(c.indexInstructions.empty());
  EXPECT_EQ(vd_neval, c.allFactor_vt);
}

TEST(PhyFldCCombinationBuildTest, ValueDependenceFormMergesDependences) {
  PhyFldCCombination c;
  // Target and dependencies all lie on slot 1, and the flag survives. Being on its own element
  // thus means sharing the target's slot, not being on the interior slot -1.
  c.inputComponent = component(1, 9, 0, 0);
  c.functionOfItsOwnElement = true;
  c.addTerm(component(1, 1, 0, 0), vd_s, 2.0, {0, 1});
  EXPECT_EQ(vd_s, c.allFactor_vt);
  EXPECT_TRUE(c.functionOfItsOwnElement);
  // Merging starts from vd_neval: vd_s alone gives vd_s, and adding vd_f gives vd_sf. The vd_c
  // term that follows leaves vd_sf as it is, since a constant factor adds no dependence.
  c.addTerm(component(1, 1, 0, 1), vd_f, 3.0, {2});
  EXPECT_EQ(vd_sf, c.allFactor_vt);
  c.addTerm(component(1, 1, 0, 1), vd_c, 1.0, {});
  EXPECT_EQ(vd_sf, c.allFactor_vt);
  EXPECT_EQ(3, c.numDeps);
  EXPECT_EQ((std::vector<valDepT>{vd_s, vd_f, vd_c}), c.factor_vt);
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 1}, {2}, {}}), c.indexInstructions);
  EXPECT_EQ((std::set<int>{1}), c.dep_eIndex);
}

TEST_F(CombinationTest, CombinationTextListsEveryDependency) {
  PhyFldCCombination c;
  c.inputComponent = component(-1, 9, 0, 1);
  c.specificFlags = {5, 6};
  // A plain term first and a value-dependence term second make the two kinds of list differ in
  // length: two components and factors, but one factor_vt and one index instruction list.
  c.addTerm(component(0, 1, 1, 2), 0.5);
  // The only term with a value dependence, so allFactor_vt becomes vd_f. Its slot -1 is printed
  // before slot 0 although it was added later, because dep_eIndex is an ordered set.
  c.addTerm(component(-1, 2, 0, 0, 1), vd_f, 2.0, {3, 4});
  std::ostringstream out;
  out << c;
  // factor_vt and indexInstructions hold only the value-dependence additions and are written
  // by position: here at position 0, none at position 1.
  const std::string withVt =
      "-----inputComponent\n\tpfC\tphyF\tNine\tcT\t.\tindex\t1\t0\t0\te_Index\t-1\n"
      "\tval_eIndex1EqeIndex0\t0\n"
      "\tspecificFlags\t\tsz\t2\t5\t6\t\n"
      "\tallFactor_vt\tf\n"
      "\tfunctionOfItsOwnElement\t0\n"
      "\tdep_eIndex\t{\t-1\t0\t}\n"
      "\t-----numDeps\t2\n"
      "\t\t--------index0\n"
      "\t\tdependentComponent\tpfC\tphyF\tDisp\tcT\tDT\tindex\t2\t0\t0\te_Index\t0\n"
      "\t\tdependentFactor\t0.5\tfactor_vt\tf\t\t\tindexInstructions\t\tsz\t2\t3\t4\t\n"
      "\t\t--------index1\n"
      "\t\tdependentComponent\tpfC\tphyF\tVel\tcT\t.\tindex\t0\t1\t0\te_Index\t-1\n"
      "\t\tdependentFactor\t2\t\n";
  EXPECT_EQ(withVt, out.str());
}

TEST(PhyFldCCombinationSetTest, FinalizeDropsEntriesWithoutDependencies) {
  PhyFldCCombinationSet none;
  // Naming a target does not make an entry count. Both entries have no terms, so finalize removes
  // them.
  none.shapeInstructions[0].inputComponent = component(-1, 9, 0, 0);
  none.shapeInstructions[3].inputComponent = component(-1, 9, 0, 3);
  // Stale totals are put in to show that finalize works them out afresh: with no entry left they
  // have to return to 0 and vd_neval rather than keep 7 and vd_c.
  none.numInstructions = 7;
  none.allFactor_vt = vd_c;
  none.finalize();
  EXPECT_TRUE(none.shapeInstructions.empty());
  EXPECT_EQ(0, none.numInstructions);
  EXPECT_EQ(vd_neval, none.allFactor_vt);

  PhyFldCCombinationSet set;
  set.shapeInstructions[4].addTerm(component(-1, 1, 0, 0), vd_s, 1.0, {});
  set.shapeInstructions[4].addTerm(component(-1, 1, 0, 1), vd_c, 1.0, {});
  set.shapeInstructions[1]; // empty: dropped
  set.shapeInstructions[0].addTerm(component(-1, 1, 0, 2), vd_f, 1.0, {});
  set.shapeInstructions[2].addTerm(component(-1, 1, 0, 2), 1.0); // value dependence unknown
  set.finalize();
  EXPECT_EQ(3u, set.shapeInstructions.size());
  EXPECT_EQ(0u, set.shapeInstructions.count(1));
  // The total counts dependencies, not entries: two from entry 4 and one each from entries 0 and 2
  // make 4, while only three entries remain.
  EXPECT_EQ(4, set.numInstructions);
  // Merged over the entries that are left: vd_s with vd_c from entry 4, vd_f from entry 0, and
  // vd_neval from entry 2, which takes nothing away from the result.
  EXPECT_EQ(vd_sf, set.allFactor_vt);
}

TEST_F(CombinationTest, SetTextGivesTotalsThenEachEntryInKeyOrder) {
  PhyFldCCombinationSet set = mixedSet();
  // Set after finalize, which has already filled the totals; the flag is printed ahead of them.
  set.tensor_eIndex1EqeIndex0 = true;
  std::ostringstream e0, e2, out;
  e0 << set.shapeInstructions[0];
  e2 << set.shapeInstructions[2];
  out << set;
  // The expected text embeds each entry's own output unchanged, so this test covers only the frame
  // around the entries. The total is 3 for the 2 + 1 terms, and allFactor_vt stays neval because
  // the terms were added without a value dependence.
  EXPECT_EQ("tensor_eIndex1EqeIndex0\t1\nnumInstructions\t3\tallFactor_vt\tneval\n"
            "shapeInstructions\tsz\t2\n\tindex\t0\tval\n\t" +
                e0.str() + "\n\tindex\t2\tval\n\t" + e2.str(),
            out.str());
}

TEST_F(CombinationTest, ValuesAreTheWeightedSumsAndNewTargetsStartAtZero) {
  const PhyFldCCombinationSet set = mixedSet();
  FlagPair values;
  // The first flag asks for values and the second for derivative registrations. With the second
  // off, both record lists have to stay empty.
  values.set(true, false);
  // The target (9, 0) does not exist yet, so the last three arguments shape the new tensor: order
  // 1, dimension 3, full storage.
  set.computeValues(fields, values, true, 1, 3, tenFULL);
  const vTensor<double>& result = fields.eI.eVals.at(PhyFldC(9, 0));
  ASSERT_FALSE(result.isEmpty());
  EXPECT_EQ(1, result.getOrder());
  ASSERT_EQ(3, result.numComponents());
  EXPECT_DOUBLE_EQ(2.0 * 1.0 + 3.0 * 20.0, result(0));
  // No instruction writes entry 1, so an exact zero shows that the new tensor was cleared before
  // the entries were filled.
  EXPECT_EQ(0.0, result(1));
  EXPECT_DOUBLE_EQ(1.5 * 4.0, result(2));
  EXPECT_TRUE(registrations.empty());
  EXPECT_TRUE(transfers.empty());
}

TEST_F(CombinationTest, OwnElementEntriesReadTheTargetSideNotTheirNamedSlot) {
  // The dependency names slot 1, but the entry is a function of its own element: the value comes
  // from the target side (the own element), where (2, 0) = (7, 8).
  fields.eI.eVals.emplace(PhyFldC(2, 0), vectorOf({7.0, 8.0}));
  PhyFldCCombinationSet set;
  PhyFldCCombination& e = set.shapeInstructions[0];
  e.inputComponent = component(-1, 9, 0, 0);
  e.addTerm(component(1, 2, 0, 1), 2.0);
  // Set after addTerm, because adding a slot 1 term to a target on slot -1 clears the flag. The
  // result is an entry whose flag and named slot disagree, which shows that the flag decides: 2 *
  // 8 = 16.
  e.functionOfItsOwnElement = true;
  FlagPair values;
  values.set(true, false);
  set.computeValues(fields, values, true, 1, 1, tenFULL);
  EXPECT_DOUBLE_EQ(16.0, fields.eI.eVals.at(PhyFldC(9, 0))(0));
  e.functionOfItsOwnElement = false; // now slot 1 is read: (-5, -7)
  // The target now exists with 16 in it. Getting 2 * -7 = -14 and not 2 shows that a second
  // evaluation replaces the entry instead of adding to it.
  set.computeValues(fields, values, true, 1, 1, tenFULL);
  EXPECT_DOUBLE_EQ(-14.0, fields.eI.eVals.at(PhyFldC(9, 0))(0));
}

TEST_F(CombinationTest, ExistingTargetKeepsTheEntriesNoInstructionWrites) {
  // Entries 0 and 2 hold values that have to be overwritten, not added to: 62 and not 61, 6 and
  // not 3. Entry 1 has no instruction and keeps its 42.
  fields.eI.eVals.emplace(PhyFldC(9, 0), vectorOf({-1.0, 42.0, -3.0}));
  const PhyFldCCombinationSet set = mixedSet();
  FlagPair values;
  values.set(true, false);
  set.computeValues(fields, values, true, 1, 3, tenFULL);
  const vTensor<double>& result = fields.eI.eVals.at(PhyFldC(9, 0));
  EXPECT_DOUBLE_EQ(62.0, result(0));
  EXPECT_EQ(42.0, result(1));
  EXPECT_DOUBLE_EQ(6.0, result(2));
}

TEST_F(CombinationTest, WithoutComputeFlagOnlySlotZeroCopiesAreWritten) {
  // Target on slot 1: entry 0 copies slot 0's (2, 0) entry 1; entry 1 would be computed.
  PhyFldCCombinationSet set;
  PhyFldCCombination& copy = set.shapeInstructions[0];
  // The component index says where the value goes, not the key in shapeInstructions: the entry
  // under key 0 writes component 1, and the one under key 1 writes component 0.
  copy.inputComponent = component(1, 2, 0, 1);
  copy.val_eIndex1EqeIndex0 = true;
  // This term has to be ignored for a copy. Slot 1 has no field (1, 0), so reading it would stop
  // the run; the term is there because finalize drops entries without dependencies.
  copy.addTerm(component(1, 1, 0, 0), 100.0);
  PhyFldCCombination& computed = set.shapeInstructions[1];
  computed.inputComponent = component(1, 2, 0, 0);
  computed.addTerm(component(0, 2, 0, 0), 1.0);
  set.finalize();
  // Removes the (-5, -7) from SetUp so that computeValues has to create the target. The 0 in
  // component 0 then shows that the computed entry was skipped, where an old value would have
  // remained otherwise.
  fields.eF[1].eVals.clear();
  FlagPair values;
  values.set(true, false);
  set.computeValues(fields, values, false, 1, 2, tenFULL);
  const vTensor<double>& result = fields.eF[1].eVals.at(PhyFldC(2, 0));
  ASSERT_EQ(2, result.numComponents());
  EXPECT_EQ(0.0, result(0));
  EXPECT_EQ(20.0, result(1));

  // With the flag the computed entry follows; the copy is still a copy.
  set.computeValues(fields, values, true, 1, 2, tenFULL);
  EXPECT_EQ(10.0, fields.eF[1].eVals.at(PhyFldC(2, 0))(0));
  EXPECT_EQ(20.0, fields.eF[1].eVals.at(PhyFldC(2, 0))(1));
}

TEST_F(CombinationTest, RegistrationAloneCreatesNoTensor) {
  const PhyFldCCombinationSet set = mixedSet();
  FlagPair derivatives;
  // Asks for derivatives without values, so the instructions are only passed on to the
  // registration operations and the target tensor is never created.
  derivatives.set(false, true);
  set.computeValues(fields, derivatives, true, 1, 3, tenFULL);
  EXPECT_EQ(0u, fields.eI.eVals.count(PhyFldC(9, 0)));
  ASSERT_EQ(2u, registrations.size());
  // Entry 0 reads slot 0 (its flag was cleared when that dependency was added): the form across
  // sides; entry 2 lies on its own element: the one-side form. Both with slot -4.
  EXPECT_TRUE(registrations[0].acrossSides);
  EXPECT_FALSE(registrations[1].acrossSides);
  for (const Registration& r : registrations) EXPECT_EQ(-4, r.eDefault);
  EXPECT_EQ(0, registrations[0].target.index[0]);
  EXPECT_EQ((std::vector<double>{2.0, 3.0}), registrations[0].weights);
  ASSERT_EQ(2u, registrations[0].sources.size());
  EXPECT_EQ(0, registrations[0].sources[1].e_Index);
  EXPECT_EQ(2, registrations[1].target.index[0]);
  EXPECT_EQ((std::vector<double>{1.5}), registrations[1].weights);

  PhyFldCCombinationSet across = mixedSet();
  // The only dependency of entry 2 still lies on the target's slot. Clearing the flag alone moves
  // it to the form across sides, so the choice follows the flag and not the slots of the terms.
  across.shapeInstructions[2].functionOfItsOwnElement = false;
  registrations.clear();
  across.computeValues(fields, derivatives, true, 1, 3, tenFULL);
  ASSERT_EQ(2u, registrations.size());
  EXPECT_TRUE(registrations[0].acrossSides);
  EXPECT_TRUE(registrations[1].acrossSides);
}

TEST_F(CombinationTest, WholeTensorCopyOfSlotZeroIsOneTransfer) {
  PhyFldCCombinationSet set;
  // With this flag and a target on slot 1 the whole field is handed over from slot 0 in a single
  // call for values and derivatives together. The entries, including the weight 5, are then not
  // evaluated; the field key comes from the entry's target.
  set.tensor_eIndex1EqeIndex0 = true;
  set.shapeInstructions[0].inputComponent = component(1, 2, 0, 0);
  set.shapeInstructions[0].addTerm(component(0, 2, 0, 0), 5.0);
  FlagPair both;
  both.set(true, true);
  set.computeValues(fields, both, true, 1, 2, tenFULL);
  ASSERT_EQ(1u, transfers.size());
  EXPECT_EQ((std::vector<PhyFldC>{PhyFldC(2, 0)}), transfers[0].base);
  EXPECT_EQ(transfers[0].base, transfers[0].target);
  EXPECT_EQ(0, transfers[0].eBase);
  EXPECT_EQ(1, transfers[0].eTarget);
  EXPECT_TRUE(transfers[0].values);
  EXPECT_TRUE(transfers[0].derivatives);
  EXPECT_TRUE(registrations.empty());
  // Nothing computed: slot 1 keeps its own values.
  EXPECT_EQ(-5.0, fields.eF[1].eVals.at(PhyFldC(2, 0))(0));

  // A target on another slot is not a whole copy even with the tensor flag.
  set.shapeInstructions[0].inputComponent = component(-1, 9, 0, 0);
  transfers.clear();
  set.computeValues(fields, both, true, 1, 1, tenFULL);
  EXPECT_TRUE(transfers.empty());
  EXPECT_EQ(50.0, fields.eI.eVals.at(PhyFldC(9, 0))(0));
}

TEST_F(CombinationTest, MissingDependencyOrOperationStopsNamingIt) {
  PhyFldCCombinationSet set;
  set.shapeInstructions[0].inputComponent = component(-1, 9, 0, 0);
  set.shapeInstructions[0].addTerm(component(0, 1, 0, 0), 1.0); // slot 0 has no (1, 0)
  FlagPair values;
  values.set(true, false);
  // Only part of the message is compared: the missing field's key, printed with its short name, so
  // that the reader of the message can tell which dependency was absent.
  EXPECT_NE(std::string::npos,
            qbtest::stopMessageOf([&] { set.computeValues(fields, values, true, 1, 1, tenFULL); })
                .find("phyF\tDisp\tcT\t."));
  PhyFldCCombinationSet empty;
  EXPECT_EQ("must have more than numInstructions\n", qbtest::stopMessageOf([&] {
              empty.computeValues(fields, values, true, 1, 1, tenFULL);
            }));
  // Left to the end because the first check needs the installed operations to get as far as the
  // missing field. With them removed, evaluation stops at the first operation it needs.
  setElementFieldsOperations(ElementFieldsOperations());
  EXPECT_EQ("the element-field operation atIndex is not available\n",
            qbtest::stopMessageOf([&] { set.computeValues(fields, values, true, 1, 1, tenFULL); }));
}

TEST_F(CombinationTest, EvaluationAllocatesNothingOnceTheTargetExists) {
  const PhyFldCCombinationSet set = mixedSet();
  PhyFldCCombinationSet copySet;
  copySet.tensor_eIndex1EqeIndex0 = false;
  PhyFldCCombination& copy = copySet.shapeInstructions[0];
  copy.inputComponent = component(1, 2, 0, 1);
  copy.val_eIndex1EqeIndex0 = true;
  copy.addTerm(component(1, 1, 0, 0), 1.0);
  FlagPair values;
  values.set(true, false);
  // The first round may allocate, since it creates (9, 0) on the own element. The copy's target
  // (2, 0) on slot 1 already exists from SetUp.
  set.computeValues(fields, values, true, 1, 3, tenFULL);
  copySet.computeValues(fields, values, true, 1, 2, tenFULL);
  // Starts counting only after both targets exist, so the 50 rounds below measure repeated
  // evaluation alone.
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 50; ++i) {
    set.computeValues(fields, values, true, 1, 3, tenFULL);
    copySet.computeValues(fields, values, true, 1, 2, tenFULL);
  }
  EXPECT_EQ(0u, watch.count());
  // Still 62 after 51 evaluations, so repeating an evaluation does not accumulate.
  EXPECT_DOUBLE_EQ(62.0, fields.eI.eVals.at(PhyFldC(9, 0))(0));
}

TEST(ElementFieldsOperationsTest, InstalledOperationsAreProcessState) {
  qbtest::expectStateItemsReset({
      {"element-field operations of combinations", StateScope::PerProcess,
       [] {
         // The first function changes the state by installing one operation; the second is the
         // test for a clean state and requires all four to be empty, not just the one that was
         // set.
         ElementFieldsOperations ops;
         ops.transferFldsCBaseTarget = fakeTransfer;
         setElementFieldsOperations(ops);
       },
       [] {
         const ElementFieldsOperations& ops = elementFieldsOperations();
         return ops.valuesAt == nullptr && ops.transferFldsCBaseTarget == nullptr &&
                ops.setDValueComponentCombination == nullptr &&
                ops.setDValueComponentCombinationAcrossSides == nullptr;
       }},
  });
}

} // namespace
