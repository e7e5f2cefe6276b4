/*
 * Follows the questions a sub-configuration answers: who owns a requested field, which fields and
 * orders it uses, which descriptors it contributes, and which shape instructions it keeps. A field
 * request is resolved through the run's map from field to owner indices, and the result is written
 * into the request tables of the owner, not of the one asking. Tests of that path therefore fill
 * the map and add the sub-configurations to the run before resolving. Merged facet lists appear
 * only after the requests have been counted.
 */
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfig.h"
#include "support/formrequestlists.h"
#include "support/testsupport.h"
#include "subconfigtestsupport.h"

using namespace qb;
using qbtest::TestSubConfig;

namespace {

// ---- field owners ----

FieldRequest requestOf(int field, int eIndex, int suggested) {
  // The second argument and the fourth are fixed, so the ownership tests vary just the field, the
  // element index and the suggested owner.
  return FieldRequest(field, 0, eIndex, oo_off, suggested);
}

TEST(SubConfigOwners, OwnersFollowTheRunsFieldMapAndTheSuggestion) {
  auto run = qbtest::makeRun(3);
  // Field 9 has one owner and field 2 has two; the indices 0 and 2 leave 1 free as a suggestion
  // that cannot be right.
  run->fld2SubConfigIndices[9] = {1};
  run->fld2SubConfigIndices[2] = {0, 2};
  TestSubConfig sub;
  sub.pConf = run.get();
  struct Case {
    const char* name;
    int field;
    int suggested;
    std::set<int> owners;
  };
  // A suggestion above 0 must be among the owners and narrows the set to itself, so 2 out of {0,
  // 2} gives {2}. With 0 the full set {0, 2} is returned, although 0 is itself an owner.
  const std::vector<Case> cases = {
      {"single owner", 9, -1, {1}},
      {"single owner, its own suggestion", 9, 1, {1}},
      {"two owners, suggestion picks one", 2, 2, {2}},
      // 0 is no suggestion: every owner computes the field, without the question.
      {"two owners, suggestion 0", 2, 0, {0, 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sub.fieldOwnersOf(requestOf(c.field, -4, c.suggested)), c.owners) << c.name;
}

TEST(SubConfigOwners, AmbiguousOwnersAreAllKeptAfterTheNotice) {
  auto run = qbtest::makeRun(3);
  run->fld2SubConfigIndices[2] = {0, 2};
  TestSubConfig sub;
  sub.pConf = run.get();
  ::testing::internal::CaptureStdout();
  // A suggestion of -1 with two owners is ambiguous: the notice is printed, nothing stops, and
  // both indices come back.
  const std::set<int> owners = sub.fieldOwnersOf(requestOf(2, -4, -1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(owners, (std::set<int>{0, 2}));
  EXPECT_NE(out.find("there are several subConfigs that can compute the given pfc field"),
            std::string::npos)
      << out;
}

TEST(SubConfigOwners, OwnerFailures) {
  auto run = qbtest::makeRun(3);
  run->fld2SubConfigIndices[2] = {0, 2};
  TestSubConfig sub;
  sub.pConf = run.get();
  ::testing::internal::CaptureStdout();
  // Field 9 is not in the map, which is a stop and not an empty set of owners. The lone "T" line
  // on standard output is part of the expected behaviour.
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.fieldOwnersOf(requestOf(9, -4, -1)); }),
            "(iter == pConf->fld2SubConfigIndices.end()) could not find a physics that can "
            "compute the given field!\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "T\n");
  // 1 is a valid index for this run of 3, but not an owner of field 2, so the suggestion is
  // refused and not ignored.
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.fieldOwnersOf(requestOf(2, -4, 1)); }),
            "suggested subConfigIndexOwningPfc to compute pfc CANNOT compute the given field "
            "based on fld2SubConfigIndices in PhyConf!\n");
}

TEST(SubConfigOwners, RequestSetFrameGoesToThePostProcessStage) {
  auto run = qbtest::makeRun();
  TestSubConfig sub;
  sub.pConf = run.get();
  struct Case {
    onOffT rT;
    int frame;
  };
  // The same sub-configuration serves all three cases. With oo_off last, the frame must go from 2
  // back to 0, which shows that it is overwritten and not just raised.
  for (const Case& c : std::vector<Case>{{oo_on, 1}, {oo_partial, 2}, {oo_off, 0}}) {
    FieldRequestSet set;
    set.rT = c.rT;
    // The set holds no requests, so only its frame can have an effect. It lands in entry 4 of the
    // interior list, the post-process stage, and in entries 3 and 4 of that stage's own list.
    sub.resolveFieldOwners(intSPostProcess, set);
    EXPECT_EQ(sub.weakFormTerms.interiorCoordSystem,
              (std::vector<int>{0, 0, 0, 0, c.frame}))
        << c.frame;
    EXPECT_EQ(sub.weakFormTerms.coordSystem[intSPostProcess],
              (std::vector<int>{0, 0, 0, c.frame, c.frame}));
    // The four earlier stages keep frame 0, so a frame chosen for post-processing does not leak
    // into assembly.
    for (int stage = 0; stage < 4; ++stage)
      EXPECT_EQ(sub.weakFormTerms.coordSystem[stage], std::vector<int>(5, 0)) << stage;
  }
  FieldRequestSet empty;
  // Stages run from 0 to 4, so 5 is the first value past the end; it must stop before it is used
  // as an index.
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.resolveFieldOwners(5, empty); }),
            "integration stage 5 is not between 0 and 4\n");
}

// The request tables that one resolved request fills in the owner's weak-form part.
struct ResolveCase {
  const char* name;
  FieldRequest request;
  // Names only the lists that must be non-empty. The comparison covers every non-empty list
  // reported for the owner, so an extra entry fails as much as a missing one.
  qbtest::Lists expected;
};

// (field, cT) on every facet type at stages PostSol and PostProcess: row 0 everywhere, row 1 on
// inflowT and outflowT (sdt terms vanish elsewhere where sdt is zero); also in list `also`. The
// merged facet values follow at PostSol only, without row 1 of inflowT.
qbtest::Lists onFacets(PhyFldC pfc, const std::string& also = "") {
  // Per stage this gives six pfc-facet entries: row 0 on four facet types and row 1 on two.
  // PostSol adds five merged lists, so a plain neighbour value fills 6 + 6 + 5 = 17 lists, and a
  // jump or an average 12 more.
  qbtest::Lists lists;
  for (int stage : {intSPostSol, intSPostProcess})
    for (int cellType : {inflowT, outflowT, interiorT, boundaryT})
      for (int row = 0; row < 2; ++row) {
        // Drops row 1 on interiorT and boundaryT, for the named list as well as for pfc-facet.
        if (row == 1 && cellType != inflowT && cellType != outflowT) continue;
        lists[qbtest::at("pfc-facet", row, stage, cellType)] = {pfc};
        if (stage == intSPostSol && !(row == 1 && cellType == inflowT))
          lists[qbtest::at("facetValuesAll", row, stage, cellType)] = {pfc};
        if (!also.empty()) lists[qbtest::at(also, row, stage, cellType)] = {pfc};
      }
  return lists;
}

TEST(SubConfigOwners, ResolvedRequestsFillTheOwnersRequestTables) {
  const PhyFldC disp(9, 0), rate(9, 1), energy(70, 0);
  // The element index selects the kind of value: -4 and -1 mean the own element, 0 a neighbour, -2
  // the jump and -3 the average. Own-element values land in stage 3, after the solution, although
  // they are resolved for the post-process stage.
  const std::vector<ResolveCase> cases = {
      {"own element, value", FieldRequest(9, 0, -4, oo_off, -1),
       {{"pfc-interior[3]", {disp}}}},
      {"own element (-1), rate", FieldRequest(9, 1, -1, oo_off, -1),
       {{"pfc-interior[3]", {rate}}}},
      // Energy fields are post-processed values: the request keeps them.
      {"own element, energy field", FieldRequest(70, 0, -4, oo_off, -1),
       {{"pfc-interior[3]", {energy}}}},
      {"neighbour value", FieldRequest(9, 0, 0, oo_off, -1), onFacets(disp)},
      {"jump", FieldRequest(9, 0, -2, oo_off, -1), onFacets(disp, "jumpNoStar")},
      {"average", FieldRequest(9, 0, -3, oo_off, -1), onFacets(disp, "averageNoStar")},
  };
  for (const ResolveCase& c : cases) {
    // A new run for each case keeps the tables of one request from adding to those of the next.
    auto run = qbtest::makeRun(2);
    TestSubConfig& asking = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
    // Added second, so it has index 1, the owner index that both map entries below name.
    TestSubConfig& owner = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
    run->fld2SubConfigIndices[9] = {1};
    run->fld2SubConfigIndices[70] = {1};
    FieldRequestSet set;
    set.add(c.request);
    asking.resolveFieldOwners(intSPostProcess, set);
    // The merged facet lists follow once the sizes are counted.
    owner.weakFormTerms.countRequests();
    EXPECT_EQ(qbtest::describe(qbtest::nonEmptyLists(owner.weakFormTerms)),
              qbtest::describe(c.expected))
        << c.name;
    asking.weakFormTerms.countRequests();
    // The asker is not an owner, so its tables must stay empty; a request filed with the wrong
    // sub-configuration shows up here.
    EXPECT_EQ(qbtest::describe(qbtest::nonEmptyLists(asking.weakFormTerms)), "") << c.name;
  }
}

// The selective print evaluates an element's own values in the post-process stage: its requests
// are computed there as well as after the solution; a neighbour's value is computed in both
// stages either way.
TEST(SubConfigOwners, OwnValuesOfThePrintedCellsAreComputedInThePostProcessStage) {
  const PhyFldC disp(9, 0);
  for (bool printed : {false, true}) {
    auto run = qbtest::makeRun(2);
    TestSubConfig& asking = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
    TestSubConfig& owner = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
    run->fld2SubConfigIndices[9] = {1};
    FieldRequestSet set;
    set.add(FieldRequest(9, 0, -4, oo_off, -1));
    // The last argument tells whether the own values are printed. It only adds the post-process
    // stage; the request after the solution is there in both cases.
    asking.resolveFieldOwners(intSPostProcess, set, printed);
    EXPECT_EQ(owner.weakFormTerms.pfc_interior[intSPostSol], std::vector<PhyFldC>{disp});
    EXPECT_EQ(owner.weakFormTerms.pfc_interior[intSPostProcess],
              printed ? std::vector<PhyFldC>{disp} : std::vector<PhyFldC>{})
        << printed;
  }
}

TEST(SubConfigOwners, EveryOwnerOfAFieldComputesIt) {
  auto run = qbtest::makeRun(2);
  TestSubConfig& first = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
  TestSubConfig& second = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
  run->fld2SubConfigIndices[9] = {0, 1};
  FieldRequestSet set;
  // Suggestion 0 keeps both owners without the notice, so the request has to reach the asker
  // itself and the second sub-configuration.
  set.add(FieldRequest(9, 0, -4, oo_off, 0));
  first.resolveFieldOwners(intSPostProcess, set);
  for (const TestSubConfig* sub : {&first, &second})
    EXPECT_EQ(sub->weakFormTerms.pfc_interior[intSPostSol], std::vector<PhyFldC>{PhyFldC(9, 0)});
}

TEST(SubConfigOwners, AnOwnerWithoutASubConfigurationStops) {
  auto run = qbtest::makeRun(2);
  TestSubConfig& sub = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
  // The map names index 1, but only index 0 was added. The run was made for 2, yet the limit is
  // the number of sub-configurations it really holds.
  run->fld2SubConfigIndices[9] = {1};
  FieldRequestSet set;
  set.add(FieldRequest(9, 0, -4, oo_off, -1));
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.resolveFieldOwners(intSPostProcess, set); }),
            "the owner 1 of a requested field is not one of the 1 sub-configurations\n");
}

// ---- field lists ----

TEST(SubConfigQueries, FieldListOfASpecificNumber) {
  TestSubConfig sub;
  // Three fields are stored but only two are declared, so the trailing 2 must not appear in any
  // list.
  sub.apFields = {9, 10, 2};
  sub.numberOfAPFields = 2;
  auto record = std::make_unique<PhySubConfigSpecific>();
  // Only the first number of each pair goes into the field list, and only for the first
  // numTermFields pairs, which leaves out 63.
  record->extraFields = {{61, 5}, {62, 6}, {63, 7}};
  record->numTermFields = 2;
  sub.specifics[3] = std::move(record);

  // Starts with six entries, so leftovers would show if the list were not replaced. The return
  // value is its new length.
  std::vector<int> list{1, 1, 1, 1, 1, 1};
  EXPECT_EQ(sub.getFieldList(-1, list), 2);
  EXPECT_EQ(list, (std::vector<int>{9, 10}));
  // A specific number appends its extras to the common fields: 2 + 2 = 4. With -1 only the common
  // ones are given.
  EXPECT_EQ(sub.getFieldList(3, list), 4);
  EXPECT_EQ(list, (std::vector<int>{9, 10, 61, 62}));
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.getFieldList(4, list); }),
            "could not find the given specific number (material) in the map\n");
  // Four term fields against three stored pairs must stop, since the fourth would be read past the
  // end.
  sub.specifics[3]->numTermFields = 4;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.getFieldList(3, list); }),
            "specific number 3 uses 4 of its 3 extra fields\n");
}

// ---- orders of the field bases ----

PhyBasisOrderDescPair basisOf(int order, int maxP, int extrusionOrder = -1, int extrusionMaxP = -1) {
  PhyBasisOrderDescPair pair;
  pair.descriptions[0].order = order;
  pair.descriptions[0].maxP = maxP;
  // A second description exists only for an extruded basis; a negative extrusion order, the
  // default, leaves the pair with its base description alone.
  if (extrusionOrder >= 0) {
    pair.extruded = 1;
    pair.descriptions.resize(2);
    pair.descriptions[1].order = extrusionOrder;
    pair.descriptions[1].maxP = extrusionMaxP;
  }
  return pair;
}

TEST(SubConfigQueries, MaxOrdersOverTheBasesOfTheTensorFields) {
  TestSubConfig sub;
  // The last basis has 9 everywhere and is mapped only by the maker beyond the count, so a 9 in a
  // result would mean that too many makers were visited.
  sub.pFldMaker = {basisOf(2, 4, 1, 3), basisOf(3, 5), basisOf(9, 9, 9, 9)};
  phyTensorFieldMaker single;
  // With tDim at -1 the maker maps a single basis through mappFld, while the vector maker maps one
  // basis per component through its tensor: component 0 uses basis 1 and component 1 uses basis 0.
  single.tDim = -1;
  single.mappFld = 0;
  phyTensorFieldMaker vector;
  vector.tDim = 2;
  vector.tOrder = 1;
  vector.mappFldTensor.setOrderType(1, tenFULL);
  vector.mappFldTensor.setAllDimensions(2);
  vector.mappFldTensor[0] = 1;
  vector.mappFldTensor[1] = 0;
  // The third maker lies beyond the declared count and is not looked at.
  phyTensorFieldMaker beyond;
  beyond.mappFld = 2;
  sub.phyTenMaker = {single, vector, beyond};
  sub.maxPossibleNumInterpolatedFields = 2;

  // Extrusion orders raise the keyed entries a record holds; empty records get the base order
  // first and so have no keyed entry to raise.
  PhyAlphaBeta orders, maxP;
  sub.collectMaxOrders(orders, maxP);
  // The base orders 2 and 3 give 3, and the base maxima 4 and 5 give 5. The extrusion values 1 and
  // 3 leave no trace here.
  EXPECT_EQ(orders.alphaB, std::vector<int>{3});
  EXPECT_TRUE(orders.beta.empty());
  EXPECT_EQ(maxP.alphaB, std::vector<int>{5});
  EXPECT_TRUE(maxP.beta.empty());

  // Records that hold orders already keep their larger entries.
  PhyAlphaBeta held, heldMaxP;
  held.alphaB = {1, 7};
  held.beta = {{2, 0}, {4, 6}};
  heldMaxP.beta = {{0, 0}};
  sub.collectMaxOrders(held, heldMaxP);
  // The maximum is applied entry by entry: 1 rises to 3 and 7 stays. In beta the extrusion order 1
  // raises the 0 under key 2 and leaves the 6 under key 4; the keys themselves do not change.
  EXPECT_EQ(held.alphaB, (std::vector<int>{3, 7}));
  EXPECT_EQ(held.beta, (std::map<int, int>{{2, 1}, {4, 6}}));
  // Only beta was set: the base maxima have no entry to raise, the extrusion maximum 3 is kept.
  EXPECT_TRUE(heldMaxP.alphaB.empty());
  EXPECT_EQ(heldMaxP.beta, (std::map<int, int>{{0, 3}}));

  // There are three bases with indices 0 to 2, so 3 is the first invalid one and must stop before
  // it is used.
  sub.phyTenMaker[0].mappFld = 3;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.collectMaxOrders(orders, maxP); }),
            "tensor field 0 maps field basis 3 of 3\n");
}

// ---- element set-up and database descriptors ----

TEST(SubConfigQueries, ElementPhysicsSetPerDescriptor) {
  for (int nonlinear : {0, 1}) {
    TestSubConfig sub(pt_EM);
    sub.subConfigIndex = 2;
    sub.is_nonlinear = nonlinear;
    sub.intInterior = true;
    sub.intFacet = false;
    // Given a value of its own so that the comparison further down would notice a set that was
    // left at its defaults.
    sub.interiorCompL.set(2, 1, 1, 1, 0);
    sub.descData.pDescriptors = {qbtest::descriptorOf(4), qbtest::descriptorOf(8)};
    // Starts with a descriptor that must vanish: this call replaces the list with the
    // sub-configuration's descriptors and makes one set for each.
    std::vector<GPDescriptor> descriptors{qbtest::descriptorOf(1)};
    std::vector<SubConfigPhysicsSet> sets;
    sub.getElementPhysicsSets(descriptors, sets);
    EXPECT_EQ(descriptors, sub.descData.pDescriptors);
    ASSERT_EQ(sets.size(), 2u);
    for (const SubConfigPhysicsSet& set : sets) {
      EXPECT_TRUE(set.intInterior);
      EXPECT_FALSE(set.intFacet);
      // Exactly one of the two marks is set, following is_nonlinear, and both sets carry the same
      // values whatever their descriptor.
      EXPECT_EQ(set.have_linear, nonlinear == 0);
      EXPECT_EQ(set.have_nonlinear, nonlinear == 1);
      EXPECT_EQ(set.interiorCompL.compare(sub.interiorCompL), 0);
      EXPECT_EQ(set.facetCompL.compare(sub.facetCompL), 0);
      EXPECT_EQ(set.physicsT, pt_EM);
      EXPECT_EQ(set.subConfigIndex, 2);
    }
  }
}

TEST(SubConfigQueries, DatabaseDescriptorsAreTheNonCellEntries) {
  auto run = qbtest::makeRun(2);
  TestSubConfig sub;
  sub.pConf = run.get();
  sub.subConfigIndex = 1;
  // Unlike the element set-up above, this query appends, so descriptor 1 must still be in front at
  // the end.
  std::vector<GPDescriptor> found{qbtest::descriptorOf(1)};
  sub.collectDatabaseDescriptors(found);  // no holder: nothing
  EXPECT_EQ(found.size(), 1u);

  PhySubConfig4MatDB holder;
  holder.matPtDatabase = createMatPtDatabase(pt_EM);
  // The subscript creates the entry. Descriptor 3 is marked as cell level and is the one to be
  // skipped.
  holder.matPtDatabase->matDatabase[qbtest::descriptorOf(3)].cellLevel = true;
  holder.matPtDatabase->matDatabase[qbtest::descriptorOf(5)].cellLevel = false;
  holder.matPtDatabase->matDatabase[qbtest::descriptorOf(7)].cellLevel = false;
  run->subConfig4MatDB[1] = &holder;
  // The holder is a local object, so the run must not delete it.
  run->ownsSubConfig4MatDB[1] = false;
  EXPECT_EQ(run->getMatDatabase(1), holder.matPtDatabase.get());
  EXPECT_EQ(run->getMatDatabase(0), nullptr);
  sub.collectDatabaseDescriptors(found);
  EXPECT_EQ(found, (std::vector<GPDescriptor>{qbtest::descriptorOf(1), qbtest::descriptorOf(5),
                                              qbtest::descriptorOf(7)}));
  // Slot 0 is valid but empty and gives null, whereas an index equal to the number of slots stops.
  EXPECT_EQ(qbtest::stopMessageOf([&] { run->getMatDatabase(2); }),
            "material holder 2 is not one of the 2 of the run\n");
  // The holder is declared after the run and is destroyed before it, so the run's pointer is
  // cleared first.
  run->subConfig4MatDB[1] = nullptr;
}

// ---- tensor-shape instructions ----

PhyFldCCombinationSet instructionWith(int dependencies) {
  PhyFldCCombinationSet set;
  // The subscript creates entry 0 even when no dependencies follow, which gives a set that has an
  // entry but no terms.
  PhyFldCCombination& entry = set.shapeInstructions[0];
  for (int k = 0; k < dependencies; ++k) {
    PhyFldCComponent component;
    component.set(-1, 40, 0, k);
    entry.addTerm(component, 0.5);
  }
  return set;
}

TEST(SubConfigQueries, ShapeInstructionsNeedAnEntry) {
  TestSubConfig sub;
  const PhyFldC key(53, 0);
  EXPECT_FALSE(sub.addTensorFieldShapeInstruction(1, key, PhyFldCCombinationSet()));
  // Entries without dependencies count for nothing either.
  EXPECT_FALSE(sub.addTensorFieldShapeInstruction(1, key, instructionWith(0)));
  // A refused instruction must not leave an empty slot behind for index 1.
  EXPECT_TRUE(sub.tensorFieldShapeInstructions.empty());

  EXPECT_TRUE(sub.addTensorFieldShapeInstruction(1, key, instructionWith(2)));
  ASSERT_EQ(sub.tensorFieldShapeInstructions.count(1), 1u);
  // The count is 2 although there is a single entry, so it adds up dependencies and not entries.
  EXPECT_EQ(sub.tensorFieldShapeInstructions[1].at(key).numInstructions, 2);
  // The same index and key: the instruction is replaced, dependencies included.
  EXPECT_TRUE(sub.addTensorFieldShapeInstruction(1, key, instructionWith(3)));
  EXPECT_EQ(sub.tensorFieldShapeInstructions[1].size(), 1u);
  // Replacement gives 3; had the new terms been added to the old ones, it would be 2 + 3 = 5.
  EXPECT_EQ(sub.tensorFieldShapeInstructions[1].at(key).numInstructions, 3);
  EXPECT_EQ(sub.tensorFieldShapeInstructions[1].at(key).shapeInstructions.at(0).numDeps, 3);
}

}  // namespace
