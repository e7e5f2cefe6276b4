// The physics patch: its run options, stage pairs, owned elements and integration cells, binary
// integer lists, vertex keys, tensor shapes and its place in the mesh archive.
#include "physics/core/phypatch.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/binaryio.h"
#include "common/processstate.h"
#include "mesh/meshfixtures.h"
#include "mesh/meshtestsupport.h"
#include "mesh/mesharchive.h"
#include "mesh/pitchloop.h"
#include "mesh/sdgpatch.h"
#include "meshgen/kuhnmesh.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phycell.h"
#include "physics/element/phyelementbase.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::ElementRun;
using qbtest::PhysicsComplex;

namespace {

// The iterator-range constructor takes its length from the vector, so zero bytes inside the data
// stay in the string; a C-string constructor would end at the first one, and the binary inputs
// below are full of zeros.
std::string bytesOf(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The null mesh patch shows that the stage check does not depend on a mesh. Stage 1 is the one
// that makes readsRestart() true.
TEST(PhyPatch, SimStageZeroAndOneAreAcceptedAnyOtherStops) {
  for (int stage : {0, 1}) {
    PhyPatch patch(nullptr, stage);
    EXPECT_EQ(patch.runOptions.simStage, stage);
    EXPECT_EQ(patch.readsRestart(), stage == 1);
  }
  for (int stage : {2, -1}) {
    // The stop comes from the constructor itself, so building a local patch inside the lambda is
    // enough to catch its message.
    EXPECT_EQ(qbtest::stopMessageOf([stage] { PhyPatch patch(nullptr, stage); }),
              "Invalid simStage variable \n")
        << stage;
  }
}

// The run's settings are given values unlike the defaults and, where they are numbers, unlike one
// another, so an option read from the wrong setting shows up. Some options carry another name than
// their setting: postSolutionStage arrives as errorAnalysis and iterationSwitch as
// allowNonconvergence. The configuration has to be filled before the patch is built, because the
// constructor reads it.
TEST(PhyPatch, AFreshPatchTakesItsOptionsFromTheRunAndStartsEmpty) {
  ElementRun run;
  PhyConfig& conf = run.config();
  conf.maxNumInterations = 17;
  conf.initialGuess.entries[0] = {3, 2};
  conf.initialGuess.entries[1] = {1, 5};
  conf.hp_adaptive = true;
  conf.postSolutionStage = true;
  conf.iterationSwitch = true;
  // 0.125 is a power of two and exact in binary, so the copied value can be compared with
  // EXPECT_EQ.
  conf.minElementSize = 0.125;
  newMesh::SDGPatch meshPatch;
  meshPatch.id = 42;
  PhyPatch patch(&meshPatch, 0);

  const PhyPatchRunOptions& o = patch.runOptions;
  EXPECT_EQ(o.maxNumInterations, 17);
  EXPECT_EQ(o.initialGuessMode, 3);
  EXPECT_EQ(o.initialGuessOption, 2);
  EXPECT_EQ(o.initialGuessModeAlt, 1);
  EXPECT_EQ(o.initialGuessOptionAlt, 5);
  EXPECT_TRUE(o.hpAdaptive);
  EXPECT_TRUE(o.errorAnalysis);
  EXPECT_TRUE(o.allowNonconvergence);
  EXPECT_EQ(o.minElementSize, 0.125);
  EXPECT_TRUE(o.successfulSolution);
  EXPECT_EQ(o.adaptivityMode, 0);
  EXPECT_FALSE(o.hasLinearPart);
  EXPECT_FALSE(o.hasNonlinearPart);
  EXPECT_FALSE(o.hasInitialGuessData);
  EXPECT_FALSE(o.isMixed);
  EXPECT_FALSE(o.diffusionAdded);
  EXPECT_EQ(o.simStage, 0);
  // The five default pairs in storage order, as {value, derivative}. The index here is the storage
  // index, which getStageFlagPair does not use directly as the stage number.
  const bool pairs[5][2] = {{true, false}, {true, true}, {true, true}, {true, false},
                            {true, false}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(o.stageFlagPairs[i].value, pairs[i][0]) << i;
    EXPECT_EQ(o.stageFlagPairs[i].derivative, pairs[i][1]) << i;
  }

  EXPECT_EQ(patch.meshPatch, &meshPatch);
  EXPECT_EQ(patch.getPatchId(), 42);
  EXPECT_EQ(patch.binaryIO, 0);
  EXPECT_EQ(patch.inputStream, nullptr);
  // A new patch counts as unfinished until something clears this, unlike the other counters here,
  // which start at zero.
  EXPECT_EQ(patch.unfinished, 1);
  for (const std::vector<int>* flags :
       {&patch.elementPreStageFlags, &patch.intCellStageFlags, &patch.elementPostStageFlags})
    EXPECT_EQ(*flags, std::vector<int>(5, 0));
  EXPECT_TRUE(patch.patchCells.empty());
  EXPECT_TRUE(patch.cellReadOrder.empty());
  EXPECT_TRUE(patch.activeCells.empty());
  EXPECT_TRUE(patch.phyElementsBase.empty());
  EXPECT_TRUE(patch.phyIntsBase.empty());
  EXPECT_TRUE(patch.linearIntCells.empty());
  EXPECT_TRUE(patch.nonlinearIntCells.empty());
  EXPECT_EQ(patch.num_active_cells, 0);
  EXPECT_EQ(patch.num_elementsBase, 0);
  EXPECT_EQ(patch.num_phyIntsBase, 0);
  EXPECT_EQ(patch.num_linearIntCells, 0);
  EXPECT_EQ(patch.num_nonlinearIntCells, 0);
  EXPECT_EQ(patch.patchDof.dof, 0);
  EXPECT_EQ(patch.patchDof.numSG, 0);
  EXPECT_EQ(patch.patchDof.pos.size(), 0);
  EXPECT_TRUE(patch.dofStart.empty());
  EXPECT_EQ(patch.patchStats.numSolves, 0);
  // The range starts inverted, with the maximum at the lowest double and the minimum at the
  // highest, so the first real time compared against either bound replaces it. lowest() is needed
  // rather than min(), which for doubles is the smallest positive normal value.
  EXPECT_EQ(patch.timeRange.maxTime, std::numeric_limits<double>::lowest());
  EXPECT_EQ(patch.timeRange.minTime, std::numeric_limits<double>::max());
  EXPECT_TRUE(patch.coupledElements.empty());
  EXPECT_TRUE(patch.hasCoupling.empty());
  EXPECT_EQ(patch.addedDiffusion, 0.0);
  EXPECT_TRUE(patch.fieldTolerances.empty());
  EXPECT_FALSE(patch.stiffness.isFactorized);
  EXPECT_TRUE(patch.stiffness.triplets.empty());
  EXPECT_FALSE(patch.stiffness_lin.isFactorized);
  EXPECT_TRUE(patch.stiffness_lin.triplets.empty());
  // The vectors start with size 0 rather than as zero vectors of some length; no unknowns have
  // been counted yet, as patchDof.dof is 0.
  for (const Eigen::VectorXd* v :
       {&patch.residual, &patch.residual_lin, &patch.solutionUpdate, &patch.residualScale,
        &patch.violationScalar, &patch.multipliers, &patch.kktResidual, &patch.newtonStep})
    EXPECT_EQ(v->size(), 0);
  EXPECT_EQ(patch.borderedMatrix.size(), 0);
  EXPECT_EQ(patch.constraintGradients.size(), 0);
  EXPECT_EQ(patch.constraintRegistry.numConstraints, 0);
  EXPECT_TRUE(patch.computeStiffness);
  EXPECT_EQ(patch.tensorFieldGradientsRequested, 0);
  EXPECT_EQ(patch.interfaceSum, 0.0);
}

TEST(PhyPatch, WithoutARunTheOptionsKeepTheirDefaults) {
  // The case is meaningful only with no run alive: an ElementRun left over from another test would
  // supply options, so this is asserted before the patch is built.
  ASSERT_EQ(phyConf, nullptr);
  PhyPatch patch;
  EXPECT_EQ(patch.runOptions.maxNumInterations, 0);
  EXPECT_EQ(patch.runOptions.initialGuessMode, 0);
  EXPECT_FALSE(patch.runOptions.hpAdaptive);
  EXPECT_TRUE(patch.runOptions.successfulSolution);
  EXPECT_EQ(patch.getPatchId(), 0);
}

TEST(PhyPatch, StageFlagPairsComeFromTheStoredPairsByStage) {
  PhyPatch patch;
  // Distinct stored pairs show which one each stage reads.
  patch.runOptions.stageFlagPairs = {{{false, false}, {false, true}, {true, false}, {true, true},
                                      {false, false}}};
  struct Case {
    int stage;
    bool value;
    bool derivative;
  };
  // Stage numbers and storage indices differ. Stage 2 gives {false, true}, which is stored at
  // index 1, while stage 3 gives {true, true}, stored at index 3. Stage 1 ignores index 1, and
  // stage 4 gives {true, false} although index 4 holds {false, false}.
  const Case cases[] = {
      {0, false, false},  // the first pair
      {1, true, false},   // a fresh pair
      {2, false, true},   // the second pair
      {3, true, true},    // the fourth pair
      {4, true, false},   // post-processing: values only
  };
  for (const Case& c : cases) {
    const ValDValReq pair = patch.getStageFlagPair(c.stage);
    EXPECT_EQ(pair.value, c.value) << c.stage;
    EXPECT_EQ(pair.derivative, c.derivative) << c.stage;
  }
  // The fresh defaults give the table of a new patch.
  PhyPatch fresh;
  // Stage 2 reads default pair 1, {true, true}, and stage 3 reads default pair 3, {true, false};
  // hence a derivative for the one and none for the other.
  EXPECT_TRUE(fresh.getStageFlagPair(2).derivative);
  EXPECT_FALSE(fresh.getStageFlagPair(3).derivative);
  // The neighbours of the valid range 0 to 4 on both sides; both must stop rather than index the
  // five stored pairs.
  for (int stage : {-1, 5}) {
    EXPECT_EQ(qbtest::stopMessageOf([&patch, stage] { patch.getStageFlagPair(stage); }),
              "unknown intST!\n")
        << stage;
  }
}

// The location is the mesh patch's id plus the latest space position with the maximum time
// appended as last coordinate. The minimum time is set to a different value, 1.0, to show that it
// does not enter: {0.25, -0.5} and 2.5 give {0.25, -0.5, 2.5}.
TEST(PhyPatch, PatchLocationIsTheTopOfTheTent) {
  newMesh::SDGPatch meshPatch;
  meshPatch.id = 7;
  PhyPatch patch(&meshPatch);
  patch.timeRange.maxTime = 2.5;
  patch.timeRange.minTime = 1.0;
  patch.timeRange.latestSpacePosition = {0.25, -0.5};
  const gLoc loc = patch.patchLoc();
  EXPECT_EQ(loc.ids, (std::vector<std::int64_t>{7}));
  EXPECT_EQ(loc.crd, (std::vector<double>{0.25, -0.5, 2.5}));
}

// A location written into kept lists is the patch's whole, whatever longer one they held.
TEST(PhyPatch, PatchLocationWrittenOverAnEarlierOne) {
  newMesh::SDGPatch meshPatch;
  meshPatch.id = 9;
  PhyPatch patch(&meshPatch);
  patch.timeRange.maxTime = 0.75;
  patch.timeRange.latestSpacePosition = {1.5};
  gLoc loc;
  // The kept lists are longer than the result, three ids against one and five coordinates against
  // two, so writing over the front without shrinking them would leave old entries at the end.
  loc.ids = {1, 2, 3};
  loc.crd = {4.0, 5.0, 6.0, 7.0, 8.0};
  patch.patchLoc(loc);
  EXPECT_EQ(loc.ids, (std::vector<std::int64_t>{9}));
  EXPECT_EQ(loc.crd, (std::vector<double>{1.5, 0.75}));
}

// The stage-switch lists of a gone patch serve the next one, which starts with every switch off.
TEST(PhyPatch, NextPatchStartsWithItsStageSwitchesOff) {
  // Resetting before and after keeps the test apart from its neighbours: no lists left by an
  // earlier test are taken up in round 0, and none raised here are passed on.
  resetRunState();
  // Round 0 sees a first patch; rounds 1 and 2 see patches built after one whose lists were
  // dirtied and destroyed, which is where reuse could leak old values.
  for (int round = 0; round < 3; ++round) {
    auto patch = std::make_unique<PhyPatch>();
    for (const std::vector<int>* flags :
         {&patch->elementPreStageFlags, &patch->intCellStageFlags, &patch->elementPostStageFlags})
      EXPECT_EQ(*flags, std::vector<int>(5, 0)) << round;
    // The solve raises switches; a list may also have grown.
    patch->elementPreStageFlags.assign(5, 1);
    // Seven entries of 2 test length and content together: the next patch must come back to
    // exactly five zeros, so clearing the existing entries alone would not do.
    patch->intCellStageFlags.assign(7, 2);
    patch->elementPostStageFlags[3] = 1;
  }
  resetRunState();
}

// Two elements of the test physics on two triangles and three integration cells, one borrowed by
// each kind list.
void fillPatch(PhyPatch& patch, PhysicsComplex& mesh, bool link) {
  // The cells are given to the element before its physics objects are created. With link set, the
  // mesh cells also point back to their element, which the destructor has to undo. After the move
  // the patch owns the element, so the local pointer must not be used again.
  for (int i = 0; i < 2; ++i) {
    auto element = std::make_unique<PhyElementBase>();
    element->initFromCells({mesh.top(i)}, i, naturalM);
    element->createPhysicsObjects();
    element->setPatch(&patch);
    if (link) qbtest::linkElementCells(*element, i);
    patch.phyElementsBase.push_back(std::move(element));
  }
  // The counts are kept by hand beside the lists, and the patch's destructor compares the two and
  // stops on a difference. Code that adds or removes an entry must change both.
  patch.num_elementsBase = 2;
  for (int i = 0; i < 3; ++i) {
    auto cell = std::make_unique<PhyIntCellBASE>();
    cell->intCrds.push_back(std::make_unique<ptCoords>());
    cell->intCrds.push_back(std::make_unique<ptCoords>());
    patch.phyIntsBase.push_back(std::move(cell));
  }
  patch.num_phyIntsBase = 3;
  // The kind lists hold raw pointers to cells owned by phyIntsBase: cells 0 and 2 are linear, cell
  // 1 is nonlinear. They must not be deleted through these lists, or a cell would be freed twice.
  patch.linearIntCells = {patch.phyIntsBase[0].get(), patch.phyIntsBase[2].get()};
  patch.num_linearIntCells = 2;
  patch.nonlinearIntCells = {patch.phyIntsBase[1].get()};
  patch.num_nonlinearIntCells = 1;
  for (const newMesh::CellH& cell : mesh.tops()) patch.patchCells.push_back(cell);
  // Start offsets for two elements of three unknowns, with the total as a closing entry; the
  // residual below has the same length, 6.
  patch.dofStart = {0, 3, 6};
  patch.residual = Eigen::VectorXd::Zero(6);
  patch.stiffness.triplets.emplace_back(0, 0, 1.0);
  patch.coupledElements = {{0, 1}, {1}};
  patch.hasCoupling = {true, true};
}

TEST(PhyPatch, DestructionDeletesItsElementsAndIntegrationCells) {
  qbtest::ScopedScalarPhysics physics;
  ElementRun run;
  registerPhysicsCore();
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  auto patch = std::make_unique<PhyPatch>();
  fillPatch(*patch, mesh, false);
  qbtest::ScalarPhysicsProbe& probe = qbtest::scalarPhysicsProbe();
  // Asserted first, so that the two destructions counted after the reset are known to account for
  // all the physics made, one per element.
  ASSERT_EQ(probe.made, 2);
  patch.reset();
  EXPECT_EQ(probe.destroyed, 2);
}

// Runs the same patch with radiative transfer off and on. The patch's destructor clears the links
// to its own elements in both runs; for the link to a foreign element it leaves the pointer and,
// with radiative transfer on, clears the interior mark.
TEST(PhyPatch, RadiativeTransferRunsUnmarkTheElementInteriorsOfThePatchCells) {
  qbtest::ScopedScalarPhysics physics;
  for (bool rte : {false, true}) {
    SCOPED_TRACE(rte);
    ElementRun run;
    run.config().hasRTE = rte;
    registerPhysicsCore();
    PhysicsComplex mesh = PhysicsComplex::twoTriangles();
    auto patch = std::make_unique<PhyPatch>();
    fillPatch(*patch, mesh, true);
    // A patch cell whose link names an element the patch does not own (radiative transfer keeps
    // such links across patches).
    PhyElementBase outside;
    const newMesh::CellH vertex = mesh.byId(1);
    // A reference into the mesh, not into the patch, so it can still be read after the patch is
    // gone.
    PhyCell& kept = PhysicsComplex::physicsCell(vertex);
    kept.i2e.peb = &outside;
    kept.i2e.elementInterior = true;
    patch->patchCells.push_back(vertex);
    // Precondition of the last check: the links exist before the destruction, so finding none
    // afterwards is the destructor's work.
    for (const newMesh::CellH& cell : mesh.tops())
      ASSERT_TRUE(PhysicsComplex::physicsCell(cell).i2e.hasElement());
    patch.reset();
    EXPECT_EQ(kept.i2e.elementInterior, !rte);
    EXPECT_EQ(kept.i2e.peb, &outside);
    // The links to the patch's own elements are gone with them.
    for (const newMesh::CellH& cell : mesh.tops())
      EXPECT_FALSE(PhysicsComplex::physicsCell(cell).i2e.hasElement());
    // The foreign element is a local declared after the mesh and is therefore destroyed before it.
    // Dropping the link here keeps the mesh cell from holding a pointer to a dead element.
    kept.i2e.reset();
  }
}

// The stop leaves the elements alone: the handler reports how many physics were deleted by then.
void destroyWithWrongCount(bool elements) {
  qbtest::ScopedScalarPhysics physics;
  ElementRun run;
  registerPhysicsCore();
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  auto* patch = new PhyPatch;
  fillPatch(*patch, mesh, false);
  // Either count is made wrong by one, in opposite directions: 1 for a list of two elements, or 4
  // for a list of three cells. The destructor must detect both.
  if (elements)
    patch->num_elementsBase = 1;
  else
    patch->num_phyIntsBase = 4;
  // The report goes to stderr because that is the stream a death test matches its pattern against.
  setFatalHandler([](const FatalEvent&) {
    std::cerr << "physics deleted " << qbtest::scalarPhysicsProbe().destroyed << "\n";
  });
  delete patch;
}

TEST(PhyPatchDeathTest, ACountThatDisagreesWithItsListStopsBeforeAnythingIsFreed) {
  // The exit test runs its statement in a child process, so the replaced handler and the
  // half-destroyed patch do not reach the other tests. Both texts are required: the message names
  // the list that disagrees, and the count of 0 proves that the check precedes the freeing.
  EXPECT_EXIT(destroyWithWrongCount(true), ::testing::ExitedWithCode(2),
              ::testing::AllOf(
                  ::testing::HasSubstr(" : (phyElementsBase.size() != num_elementsBase)!\n \n"),
                  ::testing::HasSubstr("physics deleted 0\n")));
  EXPECT_EXIT(destroyWithWrongCount(false), ::testing::ExitedWithCode(2),
              ::testing::AllOf(
                  ::testing::HasSubstr(" :  (phyIntsBase.size() != num_phyIntsBase)  \n"),
                  ::testing::HasSubstr("physics deleted 0\n")));
  QB_EXPECT_FATAL(destroyWithWrongCount(true), "(phyElementsBase.size() != num_elementsBase)!\n");
}

// The format is a four-byte count followed by four bytes per item, lowest byte first. An empty
// list is just the count 0; -2 is 0xfffffffe and becomes fe ff ff ff; 0x01020304 becomes 4, 3, 2,
// 1.
TEST(PhyPatch, IntegerListsRoundTripAsLittleEndianWords) {
  struct Case {
    std::vector<int> list;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {{}, {0, 0, 0, 0}},
      {{1, -2}, {2, 0, 0, 0, 1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}},
      {{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 0x01020304},
       {3, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0x80, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    std::ostringstream out(std::ios::binary);
    writeIntList(out, c.list);
    EXPECT_EQ(out.str(), bytesOf(c.bytes)) << c.list.size();
    std::istringstream in(out.str(), std::ios::binary);
    std::vector<int> back{9, 9, 9, 9, 9};  // replaced, whatever it held
    readIntList(in, back);
    EXPECT_EQ(back, c.list);
    // The array writer of the field data gives the same words.
    blitz::Array<int, 1> array(static_cast<int>(c.list.size()));
    // The array is filled by index from 0, the default base of a blitz array, and must produce the
    // same count and items as the list, so data written by one writer has the layout of the other.
    for (std::size_t i = 0; i < c.list.size(); ++i) array(static_cast<int>(i)) = c.list[i];
    std::ostringstream arrayOut(std::ios::binary);
    writeBinary(arrayOut, array);
    EXPECT_EQ(arrayOut.str(), out.str());
  }
}

TEST(PhyPatch, ACutOrNegativeIntegerListStops) {
  // The inputs end at different points of the format or carry a negative count. The last two have
  // the sign bit set; in the very last, 0x80000000, item bytes follow, so it is the count itself
  // that has to be refused.
  const std::vector<std::vector<unsigned char>> inputs = {
      {},                                      // no count
      {2, 0},                                  // a cut count
      {2, 0, 0, 0, 5, 0, 0, 0},                // one item of two
      {2, 0, 0, 0, 5, 0, 0, 0, 6, 0},          // a cut item
      {0xff, 0xff, 0xff, 0xff},                // -1
      {0, 0, 0, 0x80, 1, 0, 0, 0},             // the lowest count
  };
  for (const std::vector<unsigned char>& bytes : inputs) {
    std::istringstream in(bytesOf(bytes), std::ios::binary);
    std::vector<int> list;
    EXPECT_EQ(qbtest::stopMessageOf([&] { readIntList(in, list); }),
              "invalid file format for reading integer\n")
        << bytes.size();
  }
}

TEST(PhyPatch, VertexKeysOrderByIdThenByCoordinatesWhenAsked) {
  using K = PatchVertexKey;
  struct Case {
    K a;
    K b;
    bool aBeforeB;
    bool bBeforeA;
  };
  // A key is an id, its coordinates and whether they are compared. Length goes before value, so
  // {9.0} sorts before {0.0, 0.0}; at equal length the first differing coordinate decides, so
  // {0.5, 3.0} sorts before {1.0, -2.0} although its second coordinate is larger.
  const Case cases[] = {
      {{1, {5.0}, false}, {2, {0.0}, false}, true, false},
      {{3, {}, true}, {2, {0.0, 1.0}, true}, false, true},
      // Equal ids without coordinate comparison are one key.
      {{4, {1.0}, false}, {4, {0.0, 2.0}, false}, false, false},
      // With it: the shorter list first, then the first smaller coordinate.
      {{4, {9.0}, true}, {4, {0.0, 0.0}, true}, true, false},
      {{4, {1.0, 2.0}, true}, {4, {1.0, 3.0}, true}, true, false},
      {{4, {1.0, -2.0}, true}, {4, {0.5, 3.0}, true}, false, true},
      {{4, {1.0, 2.0}, true}, {4, {1.0, 2.0}, true}, false, false},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case& c = cases[i];
    // Both directions are tested because a map treats two keys as one when neither is less than
    // the other; a pair of false results therefore means the same key.
    EXPECT_EQ(c.a < c.b, c.aBeforeB) << i;
    EXPECT_EQ(c.b < c.a, c.bBeforeA) << i;
  }

  std::map<K, int> withCoords;
  withCoords[{2, {1.0, 0.0}, true}] = 1;
  withCoords[{2, {0.0}, true}] = 2;
  withCoords[{1, {7.0, 7.0}, true}] = 3;
  withCoords[{2, {0.0, 5.0}, true}] = 4;
  withCoords[{2, {1.0, 0.0}, true}] = 5;  // the same key again
  std::vector<int> order;
  for (const auto& entry : withCoords) order.push_back(entry.second);
  // Five assignments leave four entries, as the last one overwrites value 1 with 5. Id 1 comes
  // first (3), then id 2 with the shorter list (2), then the two-coordinate lists by first
  // coordinate, 0.0 (4) and 1.0 (5).
  EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 5}));

  std::map<K, int> byId;
  byId[{2, {1.0}, false}] = 1;
  byId[{2, {0.0}, false}] = 2;
  EXPECT_EQ(byId.size(), 1u);

  // The ids are equal but the flags differ. Keys that disagree on the rule could give a different
  // answer depending on which side is asked, and a map needs one consistent order, so the
  // comparison stops.
  EXPECT_EQ(qbtest::stopMessageOf([] {
              const bool less = K{1, {}, true} < K{1, {}, false};
              (void)less;
            }),
            "vertex keys of one map must agree on comparing coordinates\n");
}

// An empty target takes order, dimension and type from the source: order 2 in dimension 3 gives 3
// x 3 = 9 components. A target that already has a shape keeps both it and its values, even when
// the source's shape differs.
TEST(PhyPatch, InitTensorShapeShapesOnlyAnEmptyTarget) {
  vTensor<double> source;
  source.setOrderDimType(2, 3, tenFULL);
  source = 4.0;
  vTensor<double> empty;
  initTensorShape(empty, source);
  ASSERT_FALSE(empty.isEmpty());
  EXPECT_EQ(empty.getOrder(), 2);
  EXPECT_TRUE(empty.sameShape(source));
  EXPECT_EQ(empty.numComponents(), 9);

  vTensor<double> shaped;
  shaped.setOrderDimType(1, 2, tenFULL);
  shaped = 1.5;
  initTensorShape(shaped, source);
  EXPECT_EQ(shaped.getOrder(), 1);
  EXPECT_EQ(shaped.numComponents(), 2);
  EXPECT_EQ(shaped(1), 1.5);
}

TEST(PhyPatch, APatchInTheMeshArchiveReadsBackAsItsBasePart) {
  resetProcessState();
  // Registered before writing and again after the state reset, so the reading half starts from a
  // fresh registration and not from what the writing half left behind.
  registerPhysicsPatch();
  std::int64_t patchId = -1;
  {
    meshtest::FakeLink link;
    auto m = meshtest::buildMesh(meshgen::makeKuhnMesh(2, {{2, 2, 1}}), link);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i) meshtest::pitchStep(*m, &link);
    testing::internal::GetCapturedStdout();
    // Any patch will do, so the first one met is taken; the pitch steps before it are what create
    // patches in the mesh.
    newMesh::SDGPatch* target = nullptr;
    for (newMesh::SDGCell* c : meshtest::reachableCells(*m))
      for (newMesh::SDGPatch* p : c->patches)
        if (target == nullptr) target = p;
    ASSERT_NE(target, nullptr);
    // Stage 1, the interface sum and the maximum time are all set away from their defaults, so
    // that finding the defaults after reading proves these were not stored. The value 3.25 belongs
    // to the base part and must survive.
    auto* data = new PhyPatch(target, 1);
    data->value = 3.25;
    data->interfaceSum = 8.0;
    data->timeRange.maxTime = 1.0;
    target->SetPhyPatchData(data);
    // The pointers die with this block and its mesh, so the id is what identifies the patch again
    // in the loaded mesh.
    patchId = target->GetID();
    newMesh::writeMeshArchive(*m, "patch.archive");
  }
  resetProcessState();
  registerPhysicsPatch();
  {
    newMesh::SDGMesh loaded;
    testing::internal::CaptureStdout();
    newMesh::readMeshArchive(loaded, "patch.archive");
    testing::internal::GetCapturedStdout();
    const PhyPatch* back = nullptr;
    for (newMesh::SDGCell* c : meshtest::reachableCells(loaded))
      for (newMesh::SDGPatch* p : c->patches)
        if (p->GetID() == patchId) back = dynamic_cast<const PhyPatch*>(p->GetPhyPatchData());
    // dynamic_cast gives null for data of another type, so this catches both a patch that was not
    // found and one read back as something other than a PhyPatch.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, 3.25);
    // Only the base part is kept: the rest is a fresh patch's.
    EXPECT_EQ(back->interfaceSum, 0.0);
    EXPECT_EQ(back->runOptions.simStage, 0);
    EXPECT_EQ(back->timeRange.maxTime, std::numeric_limits<double>::lowest());
    EXPECT_EQ(back->meshPatch, nullptr);
  }
  // The registration is global to the process; it is cleared so that later tests do not find this
  // type registered.
  newMesh::clearArchivedDataTypes();
}

}  // namespace
