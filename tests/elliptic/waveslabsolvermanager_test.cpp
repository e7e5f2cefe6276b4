// The slab-solver configuration: its block, the derived settings and their stops, and the
// removal of the files of released stages.
#include "elliptic/waveslabsolvermanager.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "elliptic/slaboutputnames.h"
#include "postprocess/spatialmesh.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qb::WaveSlabSolverManager;

// A one-dimensional grid, a single-frequency WaveHoltz problem and the solid bar of load 10020.
const std::string kGrid1D = "gridInitializerFileName inline { spaceDim 1 meshName bar1d } ";
// The configuration fragments end in a space because the tests join them by plain concatenation;
// without it the last word of one fragment and the first of the next would be read as one word.
const std::string kWave = "whpdeConfig { wbase 1.7 useOnlyU y } ";
const std::string kBar = "physicsManagers 1 { ft SL loadNumber 10020 } ";
// Left open on purpose: readManager appends the extra keys and the closing brace, so a test can
// add solver settings such as "matrixSolveType GMRES m 5" to the same block.
const std::string kBase = "{ runName R doRestore n ";

// The iterative-solver block (base + extra + "}") followed by the manager's block, read as the
// driver reads a configuration file: the derived settings run at the end.
std::unique_ptr<WaveSlabSolverManager> readManager(const std::string& baseExtra,
                                                   const std::string& own) {
  auto manager = std::make_unique<WaveSlabSolverManager>();
  // Both blocks sit in one stream and their order matters: the solver block comes first and the
  // manager's block second. For baseExtra "matrixSolveType GMRES" the text is "{ runName R
  // doRestore n matrixSolveType GMRES }" followed on the next line by the manager's own block.
  std::istringstream in(kBase + baseExtra + " }\n{ " + own + " }");
  manager->readSolverSettings(in, qb::configMakerInstance);
  return manager;
}

// Only the manager's block, no derived settings.
void readOwnBlock(WaveSlabSolverManager& manager, const std::string& text) {
  std::istringstream in(text);
  // The block is applied to the manager as the caller left it, so members without a key in the
  // text keep their values. Tests that need a derived setting afterwards must call
  // readPhysicsConfig themselves.
  manager.read(in);
}

// ------------------------------------------------------------------------------- block

TEST(SlabSolverConfigBlock, ALoneClosingBraceLeavesEveryDefault) {
  WaveSlabSolverManager manager;
  // The text has a comment line and a closing brace but no opening one. The reader takes this as
  // an empty block and does not stop, in contrast to "[ ]" in the Stops test below.
  readOwnBlock(manager, "  # nothing here\n }");
  EXPECT_EQ(manager.analysisType, qb::at_TimeContinued);
  EXPECT_EQ(manager.gridInitializerFileName, "ppConifg/TimeLine/SpaceMesh_UniformStressTest.txt");
  EXPECT_EQ(manager.adaptive_zeroSlnStep, -1);
  EXPECT_TRUE(manager.has_nepOutput);
  EXPECT_FALSE(manager.print_space_render_meta_files);
  // The three keep counts start at -2, which means that no file is ever released. The value -1 is
  // a different request: the derived settings replace it by a count taken from the restart length
  // m.
  EXPECT_EQ(manager.num_recent_space_render_meta_files, -2);
  EXPECT_EQ(manager.num_recent_spacetime_render_meta_files, -2);
  EXPECT_EQ(manager.num_recent_grid_files, -2);
  EXPECT_TRUE(manager.print_ordinaryRender);
  EXPECT_EQ(manager.xNewType4CONTSln, qb::axr_xNew);
  EXPECT_TRUE(manager.continuousTimeSln);
  EXPECT_EQ(manager.orderTimeIntegration, 3);
  EXPECT_EQ(manager.basisPolynomialOrder, 3);
  EXPECT_EQ(manager.printEigenVectorType, qb::oo_partial);
  EXPECT_TRUE(manager.printEigenVectorsOnlyForConvergedSolution);
  EXPECT_TRUE(manager.printEigenVectorsImaginaryPart);
  EXPECT_EQ(manager.numEigenVectors2Print, 1);
  EXPECT_EQ(manager.spacetimeSolver, qb::sdg_cSDG);
  EXPECT_EQ(manager.physicsConfigFileName, "");
  EXPECT_EQ(manager.spaceDim, 1);
  EXPECT_EQ(manager.crdSz, 4);
  EXPECT_TRUE(manager.physicsManagerNames.empty());
  EXPECT_TRUE(manager.physicsManagers.empty());
  EXPECT_TRUE(manager.compute_xExact_xErrorIfPossible);
  EXPECT_FALSE(manager.makeTensorFieldPrint_xExactAfterConvergence);
  EXPECT_TRUE(manager.makeTensorFieldPrint_xErrorAfterConvergence);
  EXPECT_TRUE(manager.makeTensorFieldPrintDuringSln.empty());
  EXPECT_TRUE(manager.computerErrorNorm2);
  EXPECT_TRUE(manager.computerErrorNorm8);
  EXPECT_FALSE(manager.computerErrorNorm1);
  EXPECT_EQ(manager.numPhysicsManagers, 0);
  EXPECT_EQ(manager.spatialMeshName, "none");
  // These flags are results of later steps, not keys with a default of their own, so they must all
  // start false. They are joined in one check, which fails as soon as one of them is true.
  EXPECT_FALSE(manager.simpleAp || manager.homogeneousProblem ||
               manager.physicsSolverProvidesFinalTime || manager.hasMultipleInstants ||
               manager.separateConvergedSolve || manager.exactSolutionAvailable ||
               manager.cfemDofs || manager.dimensionsSettled || manager.physicsManagersReadInline);
}

TEST(SlabSolverConfigBlock, KeysAndSwitches) {
  WaveSlabSolverManager manager;
  // One block carries all keys, so this also checks that each reader consumes exactly its own
  // words: a reader that took one word too many or too few would make the next key an invalid
  // option.
  readOwnBlock(manager,
               "{ adaptive_zeroSlnStep 4 num_recent_space_render_meta_files 1\n"
               "  num_recent_spacetime_render_meta_files 2 num_recent_grid_files 3\n"
               "  numEigenVectors2Print 5 crdSz 3 printEigenVectorType on spacetimeSolver impSDG\n"
               "  physicsConfigFileName config/SL/PhySLEllipticSolver1F.txt\n"
               "  xNewType4CONTSln xNew_eq_y\n"
               // y/1 set, n/0 clear, any other word (even "true") leaves the member
               "  has_nepOutput 0 print_space_render_meta_files yes print_ordinaryRender no\n"
               "  computerErrorNorm1 true computerErrorNorm8 false computerErrorNorm2 1\n"
               "  continuousTimeSln maybe makeTensorFieldPrint_xExactAfterConvergence 1\n"
               "  makeTensorFieldPrintDuringSln { x Resx x }\n"
               "  makeTensorFieldPrintDuringSln { xError x }\n"
               "  physicsManagerNames 2 a.txt b.txt }");
  EXPECT_EQ(manager.adaptive_zeroSlnStep, 4);
  EXPECT_EQ(manager.num_recent_space_render_meta_files, 1);
  EXPECT_EQ(manager.num_recent_spacetime_render_meta_files, 2);
  EXPECT_EQ(manager.num_recent_grid_files, 3);
  EXPECT_EQ(manager.numEigenVectors2Print, 5);
  EXPECT_EQ(manager.crdSz, 3);
  EXPECT_EQ(manager.printEigenVectorType, qb::oo_on);
  EXPECT_EQ(manager.spacetimeSolver, qb::sdg_impSDG);
  EXPECT_EQ(manager.physicsConfigFileName, "config/SL/PhySLEllipticSolver1F.txt");
  EXPECT_EQ(manager.xNewType4CONTSln, qb::axr_xNew_eq_y);
  // The default is true, so the word 0 has really cleared the member. The next two checks likewise
  // expect the opposite of the default, for "yes" and for "no".
  EXPECT_FALSE(manager.has_nepOutput);
  EXPECT_TRUE(manager.print_space_render_meta_files);
  EXPECT_FALSE(manager.print_ordinaryRender);
  EXPECT_FALSE(manager.computerErrorNorm1);  // "true" starts with t: unchanged
  EXPECT_TRUE(manager.computerErrorNorm8);   // "false" starts with f: unchanged
  EXPECT_TRUE(manager.computerErrorNorm2);
  // The word "maybe" starts with neither y nor n, so the default true stays.
  EXPECT_TRUE(manager.continuousTimeSln);
  EXPECT_TRUE(manager.makeTensorFieldPrint_xExactAfterConvergence);
  // Repeated lists add to each other and drop duplicates, keeping the order of first appearance: {
  // x Resx x } gives x, Resx, and then { xError x } adds only xError.
  EXPECT_EQ(manager.makeTensorFieldPrintDuringSln,
            (std::vector<qb::LAOutputFieldType>{qb::lao_x, qb::lao_Resx, qb::lao_xError}));
  EXPECT_EQ(manager.physicsManagerNames, (std::vector<std::string>{"a.txt", "b.txt"}));
  // No key sets this count here; it follows from the two names read.
  EXPECT_EQ(manager.numPhysicsManagers, 2);
}

// Checks that reading order matters for orderTimeIntegration. With a "p" group in the script
// instance, a time order of 3 read after basisPolynomialOrder 2 becomes 5, while the same two keys
// in the other order leave it at 3. The basis order itself stays as written in both cases.
TEST(SlabSolverConfigBlock, TheScriptOrderShiftsOnlyATimeOrderThatFollowsTheBasisOrder) {
  struct Case {
    const char* text;
    bool withP;
    int order;
    int basisOrder;
  };
  const Case cases[] = {
      {"{ basisPolynomialOrder 2 orderTimeIntegration 3 }", true, 5, 2},
      {"{ orderTimeIntegration 3 basisPolynomialOrder 2 }", true, 3, 2},
      {"{ basisPolynomialOrder 2 orderTimeIntegration 3 }", false, 3, 2},
      // The offset starts at zero on every read.
      {"{ orderTimeIntegration 3 }", true, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The instance is global, so each case must start from a clean one. Without the reset the
    // third case, which expects no shift, would still see the "p" group set by the second.
    qb::resetConfigMakerInstance();
    if (c.withP) {
      // The group name and its alternative are matched by position: one group "p" whose chosen
      // value is "4".
      qb::configMakerInstance.found = true;
      qb::configMakerInstance.groupNames = {"p"};
      qb::configMakerInstance.alternatives = {"4"};
    }
    WaveSlabSolverManager manager;
    readOwnBlock(manager, c.text);
    EXPECT_EQ(manager.orderTimeIntegration, c.order);
    EXPECT_EQ(manager.basisPolynomialOrder, c.basisOrder);
  }
  // Leaves the global instance clean for the tests that run later in the same process, where a
  // remaining "p" group could shift their time orders.
  qb::resetConfigMakerInstance();
}

TEST(SlabSolverConfigBlock, GridInitializerInlineOrFromAFileTakesTheBasisOrderForNegativeOrders) {
  // The order list mixes a positive and a negative entry, so the test can show that only the
  // negative one is replaced.
  qbtest::writeFile("grid.txt", "{ spaceDim 2 meshName m.mesho order { 1 -1 } grid_dof_type "
                                "cfem_wDirichlet }");
  WaveSlabSolverManager fromFile;
  // The basis order is written before the grid because the grid takes it at the moment it is read.
  // The entry -1 therefore becomes 4, and the entry 1 stays.
  readOwnBlock(fromFile, "{ basisPolynomialOrder 4 gridInitializerFileName grid.txt }");
  EXPECT_EQ(fromFile.gridInitializerFileName, "grid.txt");
  EXPECT_EQ(fromFile.gridInitializer.spaceDim, 2);
  EXPECT_EQ(fromFile.gridInitializer.order, (std::vector<int>{1, 4}));
  EXPECT_EQ(fromFile.gridInitializer.grid_dof_type, qb::gtd_cfem_wDirichlet);

  WaveSlabSolverManager inlineGrid;
  // Here the grid comes first, so at that moment the basis order is still the default. The size of
  // the negative number plays no part: -3 is replaced just as -1 was.
  readOwnBlock(inlineGrid,
               "{ gridInitializerFileName inline { order { -3 2 } } basisPolynomialOrder 5 }");
  EXPECT_EQ(inlineGrid.gridInitializerFileName, "inline");
  // The basis order came after the grid: the grid keeps the default 3.
  EXPECT_EQ(inlineGrid.gridInitializer.order, (std::vector<int>{3, 2}));
}

TEST(SlabSolverConfigBlock, WaveHoltzConfigurationInlineOrFromAFile) {
  qbtest::writeFile("wh.txt", "{ wbase 2.5 useOnlyU y }");
  WaveSlabSolverManager fromFile;
  // The two spellings are separate keys: whpdeConfigName is followed by a file name, whpdeConfig
  // by the block itself.
  readOwnBlock(fromFile, "{ whpdeConfigName wh.txt }");
  EXPECT_DOUBLE_EQ(fromFile.whpdeConfig.wbase, 2.5);
  // A fatal check, since the next line asks for the frequency at index 0 and must not run on an
  // empty list.
  ASSERT_EQ(fromFile.whpdeConfig.getNumInstants(), 1);
  EXPECT_DOUBLE_EQ(fromFile.whpdeConfig.getFrequency(0), 2.5);

  WaveSlabSolverManager inlineConfig;
  readOwnBlock(inlineConfig, "{ whpdeConfig { wbase 1.5 addwFactors { 2 } useOnlyU y } }");
  EXPECT_EQ(inlineConfig.whpdeConfig.getNumInstants(), 2);
  // Index 0 is the base frequency, and each factor in addwFactors adds one more as a multiple of
  // it: 1.5 * 2 = 3.0. One factor thus gives two instants.
  EXPECT_DOUBLE_EQ(inlineConfig.whpdeConfig.getFrequency(1), 3.0);
}

TEST(SlabSolverConfigBlock, InlinePhysicsRecordsTakeTheSettledDimension) {
  WaveSlabSolverManager manager;
  // The grid must come before physicsManagers: the inline records need a space dimension while
  // they are being read. When the grid cannot give one, the reader stops, as the Stops test shows.
  readOwnBlock(manager, "{ gridInitializerFileName inline { spaceDim 1 meshName bar1d "
                        "grid_dof_type cfem_woDirichlet } " +
                            std::string("physicsManagers 1 { ft SL loadNumber 20000 } }"));
  EXPECT_TRUE(manager.dimensionsSettled);
  EXPECT_EQ(manager.spaceDim, 1);
  EXPECT_EQ(manager.spatialMeshName, "bar1d");
  // The coordinate size is also written to a global value; 4 is the manager's default crdSz, as
  // the block gives none.
  EXPECT_EQ(qb::globalCrdSz(), 4);
  EXPECT_TRUE(manager.physicsManagersReadInline);
  ASSERT_EQ(manager.physicsManagers.size(), 1u);
  EXPECT_EQ(manager.physicsManagers[0]->getSpaceDim(), 1);
  EXPECT_EQ(manager.physicsManagers[0]->loadNumber, 20000);
  // One physics on a one-dimensional grid with continuous-FEM dofs.
  EXPECT_TRUE(manager.cfemDofs);

  WaveSlabSolverManager twoPhysics;
  // The files a and b do not exist, and need not: reading the block only stores the names. The
  // files are opened later, when the derived settings run.
  readOwnBlock(twoPhysics, "{ gridInitializerFileName inline { spaceDim 1 meshName bar1d "
                           "grid_dof_type cfem_woDirichlet } physicsManagerNames 2 a b }");
  EXPECT_FALSE(twoPhysics.cfemDofs);
  // One physics named by its data file counts as one physics too.
  WaveSlabSolverManager oneFile;
  readOwnBlock(oneFile, "{ gridInitializerFileName inline { spaceDim 1 meshName bar1d "
                        "grid_dof_type cfem_woDirichlet } physicsManagerNames 1 a }");
  EXPECT_TRUE(oneFile.cfemDofs);
  WaveSlabSolverManager pointDofs;
  // Same single physics and one-dimensional grid as above, but without a grid_dof_type. The dof
  // type alone turns the flag off.
  readOwnBlock(pointDofs, "{ " + kGrid1D + " physicsManagerNames 1 a }");
  EXPECT_FALSE(pointDofs.cfemDofs);
}

TEST(SlabSolverConfigBlock, TheFuzzSeedIsAValidBlock) {
  WaveSlabSolverManager manager;
  // The seed text lives outside this test, so the values expected below must be changed together
  // with it. It covers several kinds of entry at once: plain keys, a grid, a WaveHoltz
  // configuration, an inline physics record and a list of output fields.
  readOwnBlock(manager, qbtest::fuzzSeed("keyword_blocks", "seed-slab-solver-settings"));
  EXPECT_EQ(manager.adaptive_zeroSlnStep, 3);
  EXPECT_EQ(manager.num_recent_grid_files, 2);
  EXPECT_FALSE(manager.continuousTimeSln);
  EXPECT_EQ(manager.orderTimeIntegration, 3);
  EXPECT_EQ(manager.gridInitializer.order, (std::vector<int>{2}));
  EXPECT_DOUBLE_EQ(manager.whpdeConfig.wbase, 1.7);
  ASSERT_EQ(manager.physicsManagers.size(), 1u);
  EXPECT_EQ(manager.physicsManagers[0]->loadNumber, 10020);
  EXPECT_EQ(manager.makeTensorFieldPrintDuringSln,
            (std::vector<qb::LAOutputFieldType>{qb::lao_x, qb::lao_Resx}));
  EXPECT_TRUE(manager.computerErrorNorm1);
}

TEST(SlabSolverConfigBlock, SettlingDimensionsAsksTheGridOnlyWhenSomethingIsUnset) {
  WaveSlabSolverManager manager;
  manager.gridInitializer.spaceDim = 3;
  manager.gridInitializer.meshName = "cube";
  // Cleared first so that the later check for 4 proves that settleDimensions wrote the value, and
  // does not just see what an earlier test left behind.
  qb::globalCrdSz() = 0;
  EXPECT_TRUE(manager.settleDimensions());
  // The manager's own defaults, dimension 1 and mesh name "none", do not count as given, so the
  // grid's 3 and "cube" replace them.
  EXPECT_EQ(manager.spaceDim, 3);
  EXPECT_EQ(manager.spatialMeshName, "cube");
  EXPECT_EQ(qb::globalCrdSz(), 4);
  // Settled once: a later change of the grid is not consulted.
  manager.gridInitializer.spaceDim = 2;
  EXPECT_TRUE(manager.settleDimensions());
  EXPECT_EQ(manager.spaceDim, 3);

  // This manager has its own mesh name, dimension and coordinate size. The grid's dimension 1 must
  // then be ignored, leaving 2, and the manager's crdSz 3 goes to the global value.
  WaveSlabSolverManager given;
  given.spatialMeshName = "mine";
  given.spaceDim = 2;
  given.crdSz = 3;
  given.gridInitializer.spaceDim = 1;
  EXPECT_TRUE(given.settleDimensions());
  EXPECT_EQ(given.spaceDim, 2);
  EXPECT_EQ(qb::globalCrdSz(), 3);

  WaveSlabSolverManager unsettled;
  unsettled.gridInitializer.spaceDim = 0;
  unsettled.gridInitializer.meshName = "bar.txt";
  // A grid with dimension 0 and a mesh that is only a file name cannot settle the dimension. The
  // method reports this through its return value and does not stop; it is the reading of inline
  // physics records that turns the same situation into a stop.
  EXPECT_FALSE(unsettled.settleDimensions());
}

TEST(SlabSolverConfigBlock, Stops) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Each text holds one mistake, so the message shows which check was reached. The two
  // xNewType4CONTSln cases use words that the parser knows, since they get as far as the check
  // that allows only xNew, xNew_eq_y and xNew_eq_xPlusRx. The last text has no closing brace: the
  // stream ends after one of the two announced names.
  const std::vector<Case> cases = {
      {"", "invalid file format for reading double"},
      {"[ ]", "istream should start with {"},
      {"{ unknownKey 1 }", "invalid option"},
      {"{ whpdeConfigName missing.txt }", "Cannot open whpdeConfigName config file name"},
      {"{ gridInitializerFileName missing.txt }",
       "Cannot open the grid initializer file missing.txt"},
      {"{ xNewType4CONTSln Ax }",
       "((xNewType4CONTSln != axr_xNew_eq_y) && (xNewType4CONTSln != axr_xNew_eq_xPlusRx) && "
       "(xNewType4CONTSln != axr_xNew))"},
      {"{ xNewType4CONTSln Rx }",
       "((xNewType4CONTSln != axr_xNew_eq_y) && (xNewType4CONTSln != axr_xNew_eq_xPlusRx) && "
       "(xNewType4CONTSln != axr_xNew))"},
      {"{ gridInitializerFileName inline { spaceDim 0 meshName bar.txt } physicsManagers 1 { } }",
       "spaceDim must have been written before"},
      {"{ makeTensorFieldPrintDuringSln x }",
       "entry for makeTensorFieldPrintDuringSln must start with"},
      {"{ makeTensorFieldPrintDuringSln { x nonsense } }",
       "Invalid entry for makeTensorFieldPrintDuringSln"},
      {"{ physicsManagerNames 2 onlyOne", "end of input while reading the names of "
                                          "physicsManagerNames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The manager is created inside the statement, so nothing from one stopped read can reach the
    // next case.
    QB_EXPECT_FATAL(
        {
          WaveSlabSolverManager manager;
          readOwnBlock(manager, c.text);
        },
        c.message);
  }
}

// Some stops print the rejected word on standard output, which the usual check of the stop message
// does not see. Each case therefore sends standard output to a file in the exiting process and
// reads that file afterwards in the test.
TEST(SlabSolverConfigBlock, RejectedWordsAreEchoedOnStandardOutput) {
  const auto stdoutOf = [](const std::string& text) {
    // Returns the function to run, without running it. The text is captured by value so that the
    // function does not depend on how long the caller's string lives.
    return [text] {
      // Runs in the child process of EXPECT_EXIT, so the test program keeps its own standard
      // output. The exit code 99 differs from the expected 2; a failed redirection is thus
      // reported as a failure and not mistaken for a configuration stop.
      if (!std::freopen("out.txt", "w", stdout)) std::exit(99);
      WaveSlabSolverManager manager;
      readOwnBlock(manager, text);
    };
  };
  EXPECT_EXIT(stdoutOf("{ bogus 1 }")(), ::testing::ExitedWithCode(2), "");
  // The file was written by the child and is read by the parent. The next case opens it with "w",
  // which empties it, so each check must come before the next EXPECT_EXIT.
  EXPECT_NE(qbtest::readFileOrEmpty("out.txt").find("buf:\tbogus"), std::string::npos);
  EXPECT_EXIT(stdoutOf("{ makeTensorFieldPrintDuringSln { nonsense } }")(),
              ::testing::ExitedWithCode(2), "");
  EXPECT_NE(qbtest::readFileOrEmpty("out.txt").find("nonsense"), std::string::npos);
  EXPECT_NE(qbtest::readFileOrEmpty("out.txt").find("cannot be turned to ppTDepGroups"),
            std::string::npos);
  EXPECT_EXIT(stdoutOf("{ gridInitializerFileName inline { spaceDim -2 meshName x.txt } "
                       "physicsManagers 1 { } }")(),
              ::testing::ExitedWithCode(2), "");
  // The grid gives -2, but the dimension printed is -1: the message shows the unsettled value, not
  // the number from the text.
  EXPECT_NE(qbtest::readFileOrEmpty("out.txt").find("spaceDim\t-1"), std::string::npos);
}

// ------------------------------------------------------------------------------- derived

TEST(SlabSolverConfigDerived, ContinuousTimeSolutionAndAnalysisType) {
  struct Case {
    const char* name;
    std::string base;
    std::string own;
    qb::analysisT analysis;
    bool continuous;
    bool simpleAp;
  };
  // Common to all cases. A case may repeat a key that is already here: the projection case adds a
  // second whpdeConfig after the one in kWave.
  const std::string physics = kGrid1D + kWave + kBar;
  // continuousTimeSln is asked for in every case, and the table shows what may still clear it. It
  // survives under CONTINUE with the default update or xNew_eq_y. GMRES, the x + r(x) update, a
  // projection and a stability analysis each clear it. GMRES also changes the analysis type from
  // the default at_TimeContinued to at_Ap.
  const std::vector<Case> cases = {
      {"CONTINUE keeps it", "matrixSolveType CONTINUE", "continuousTimeSln y", qb::at_TimeContinued,
       true, false},
      {"GMRES clears it", "matrixSolveType GMRES", "continuousTimeSln y", qb::at_Ap, false, false},
      {"x + r(x) clears it", "matrixSolveType CONTINUE",
       "continuousTimeSln y xNewType4CONTSln xNew_eq_xPlusRx", qb::at_TimeContinued, false, false},
      {"y keeps it", "matrixSolveType CONTINUE", "continuousTimeSln y xNewType4CONTSln xNew_eq_y",
       qb::at_TimeContinued, true, false},
      {"a projection clears it", "matrixSolveType CONTINUE",
       "whpdeConfig { wbase 1.7 useOnlyU y projType Appelo } continuousTimeSln y",
       qb::at_TimeContinued, false, false},
      {"a stability analysis is a plain operator", "analysisType StabilityEigen",
       "continuousTimeSln y", qb::at_StabilityEigen, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manager = readManager(c.base, physics + c.own);
    EXPECT_EQ(manager->analysisType, c.analysis);
    EXPECT_EQ(manager->continuousTimeSln, c.continuous);
    EXPECT_EQ(manager->simpleAp, c.simpleAp);
    // There is no separate column for this flag, because in these cases it has the same value as
    // simpleAp.
    EXPECT_EQ(manager->homogeneousProblem, c.simpleAp);
  }
}

TEST(SlabSolverConfigDerived, ABlackboxUseRunsNoContinuousSolution) {
  auto manager = std::make_unique<WaveSlabSolverManager>();
  // The same settings as the first case of the previous test, where the continuous solution is
  // kept. The only difference is the way they are read, so the changed result comes from the
  // blackbox use.
  qbtest::writeFile("settings.txt", kBase + "matrixSolveType CONTINUE }\n{ " + kGrid1D + kWave +
                                        kBar + " continuousTimeSln y }");
  std::ifstream in;
  // The stream is handed over unopened and readConfigFile opens it from the name. The last
  // argument marks the blackbox use, which is seen below as simpleOperation.
  manager->readConfigFile("settings.txt", in, true);
  EXPECT_TRUE(manager->simpleOperation);
  EXPECT_FALSE(manager->continuousTimeSln);
}

TEST(SlabSolverConfigDerived, StabilityAnalysisStagesAtMostItsFirstStage) {
  const std::string physics = kGrid1D + kWave + kBar;
  // No la_adaptiveT is given, so this shows what the default staging becomes: the first stage
  // only, without a zero-solution step.
  const auto adaptive = readManager("analysisType StabilityEigen", physics);
  EXPECT_EQ(adaptive->la_adaptiveT, qb::lad_AdaptiveFirstStage);
  EXPECT_EQ(adaptive->adaptive_zeroSlnStep, -1);
  // A stability analysis needs no exact solution, so none is available.
  EXPECT_FALSE(adaptive->exactSolutionAvailable);
  // An explicit noAdaptive is not raised to the first stage. It also switches off has_nepOutput,
  // which is true by default.
  const auto fixed = readManager("analysisType StabilityEigen la_adaptiveT noAdaptive", physics);
  EXPECT_EQ(fixed->la_adaptiveT, qb::lad_noAdaptive);
  EXPECT_FALSE(fixed->has_nepOutput);
}

TEST(SlabSolverConfigDerived, KeepCountsAndEigenvectorOutput) {
  struct Case {
    const char* base;
    std::string own;
    int grid, spacetime, space;
    qb::onOffT eigen;
  };
  const std::string physics = kGrid1D + kWave + kBar;
  // A keep count of -1 asks for one more than the restart length: with m 5 it becomes 5 + 1 = 6.
  // If m is 0 or negative there is no such length and the count becomes -2, which keeps
  // everything. Counts from 0 up, such as the 4 here, stay as given. For the eigenvectors, -1 as
  // the number to print turns the output off, while 0 leaves the type at partial.
  const std::vector<Case> cases = {
      {"matrixSolveType GMRES m 5",
       "num_recent_grid_files -1 num_recent_spacetime_render_meta_files -1 "
       "num_recent_space_render_meta_files 4",
       6, 6, 4, qb::oo_partial},
      {"matrixSolveType GMRES m 0",
       "num_recent_grid_files -1 num_recent_space_render_meta_files -1 numEigenVectors2Print -1",
       -2, -2, -2, qb::oo_off},
      // CONTINUE has no restart length (m becomes -1): every step is kept.
      {"matrixSolveType CONTINUE m 5", "num_recent_grid_files -1 numEigenVectors2Print 0", -2, -2,
       -2, qb::oo_partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const auto manager = readManager(c.base, physics + c.own);
    EXPECT_EQ(manager->num_recent_grid_files, c.grid);
    EXPECT_EQ(manager->num_recent_spacetime_render_meta_files, c.spacetime);
    EXPECT_EQ(manager->num_recent_space_render_meta_files, c.space);
    EXPECT_EQ(manager->printEigenVectorType, c.eigen);
  }
}

TEST(SlabSolverConfigDerived, AdaptivityStaging) {
  struct Case {
    const char* name;
    qb::MatrixSolverType solver;
    qb::analysisT analysis;
    qb::la_adaptiveT staging;
    int zeroStep;
    qb::la_adaptiveT expected;
    int expectedZeroStep;
    bool nepOutput;
  };
  // The default staging becomes all stages for a time-continued analysis and the first stage for
  // Ap. Under all stages a negative zero-solution step, -1 or -4, becomes 5 and a given 2 is kept.
  // Under the first stage or no adaptivity, Ap drops a given 3 to -1. The last row differs: a
  // plain operator is lowered from all stages to the first stage but keeps its step 3.
  const Case cases[] = {
      {"default, time continued", qb::mst_CONTINUE, qb::at_TimeContinued, qb::lad_AdaptiveDefault,
       -1, qb::lad_AdaptiveAllStages, 5, true},
      {"default, time continued, step given", qb::mst_CONTINUE, qb::at_TimeContinued,
       qb::lad_AdaptiveDefault, 2, qb::lad_AdaptiveAllStages, 2, true},
      {"default, Ap", qb::mst_GMRES, qb::at_Ap, qb::lad_AdaptiveDefault, 3,
       qb::lad_AdaptiveFirstStage, -1, true},
      {"first stage", qb::mst_GMRES, qb::at_Ap, qb::lad_AdaptiveFirstStage, 3,
       qb::lad_AdaptiveFirstStage, -1, true},
      {"all stages", qb::mst_GMRES, qb::at_Ap, qb::lad_AdaptiveAllStages, -4,
       qb::lad_AdaptiveAllStages, 5, true},
      {"none", qb::mst_GMRES, qb::at_Ap, qb::lad_noAdaptive, 3, qb::lad_noAdaptive, -1, false},
      {"a plain operator", qb::mst_GMRES, qb::at_NaturalMode, qb::lad_AdaptiveAllStages, 3,
       qb::lad_AdaptiveFirstStage, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveSlabSolverManager manager;
    // The block supplies a grid, a wave problem and a physics record because readPhysicsConfig
    // derives all settings in one go and stops when no physics is named.
    readOwnBlock(manager, "{ " + kGrid1D + kWave + kBar + " }");
    // These members are set after the block is read and before readPhysicsConfig, which works from
    // their current values. Setting them directly gives combinations that need no matching solver
    // block.
    manager.m = 4;
    manager.matrixSolveType = c.solver;
    manager.analysisType = c.analysis;
    manager.la_adaptiveT = c.staging;
    manager.adaptive_zeroSlnStep = c.zeroStep;
    manager.readPhysicsConfig();
    EXPECT_EQ(manager.la_adaptiveT, c.expected);
    EXPECT_EQ(manager.adaptive_zeroSlnStep, c.expectedZeroStep);
    EXPECT_EQ(manager.has_nepOutput, c.nepOutput);
  }
}

TEST(SlabSolverConfigDerived, AGridKeepCountBelowTheZeroSolutionStepIsWarnedOnce) {
  WaveSlabSolverManager manager;
  // Two recent grid files are kept while the zero-solution step is 4. As 2 < 4, readPhysicsConfig
  // must warn on standard error, and it goes on without a stop.
  readOwnBlock(manager, "{ " + kGrid1D + kWave + kBar +
                            " adaptive_zeroSlnStep 4 num_recent_grid_files 2 }");
  manager.matrixSolveType = qb::mst_CONTINUE;
  manager.la_adaptiveT = qb::lad_AdaptiveAllStages;
  ::testing::internal::CaptureStderr();
  manager.readPhysicsConfig();
  const std::string warned = ::testing::internal::GetCapturedStderr();
  // The two values are looked up separately, so the wording between them may change but both names
  // and numbers must stay in the message.
  EXPECT_NE(warned.find("num_recent_grid_files 2"), std::string::npos) << warned;
  EXPECT_NE(warned.find("adaptive_zeroSlnStep 4"), std::string::npos) << warned;

  WaveSlabSolverManager enough;
  // The limit case: a keep count equal to the step, 4 and 4, is enough and gives no warning.
  readOwnBlock(enough, "{ " + kGrid1D + kWave + kBar +
                           " adaptive_zeroSlnStep 4 num_recent_grid_files 4 }");
  enough.matrixSolveType = qb::mst_CONTINUE;
  enough.la_adaptiveT = qb::lad_AdaptiveAllStages;
  ::testing::internal::CaptureStderr();
  enough.readPhysicsConfig();
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("adaptive_zeroSlnStep"),
            std::string::npos);
}

TEST(SlabSolverConfigDerived, InstantsExactSolutionsAndStageOutputs) {
  // All managers here that give compute_xr_AllStages ask for n. The two that print a field during
  // the solution end with it set anyway; the one without such a list keeps n.
  const auto single = readManager("matrixSolveType GMRES compute_xr_AllStages n",
                                  kGrid1D + kWave + kBar +
                                      "makeTensorFieldPrintDuringSln { xError }");
  EXPECT_FALSE(single->hasMultipleInstants);
  EXPECT_FALSE(single->separateConvergedSolve);
  EXPECT_TRUE(single->exactSolutionAvailable);  // load 10020 has its closed form
  EXPECT_TRUE(single->compute_xr_AllStages);
  // Not given in the settings, so this is the value it gets by itself. The next manager gives 0
  // explicitly, and that is kept.
  EXPECT_EQ(single->compute_error_wrt_exact, 1);

  const auto three = readManager(
      "matrixSolveType GMRES compute_xr_AllStages n compute_error_wrt_exact 0",
      kGrid1D +
          "whpdeConfig { wbase 1.3 addwFactors { 2 3 } samplingTimeFactors { 0.11 0.37 0.71 } "
          "useOnlyU y } " +
          kBar + " makeTensorFieldPrintDuringSln { Resx }");
  // Three frequencies, 1.3, 2 * 1.3 = 2.6 and 3 * 1.3 = 3.9, go with three sampling factors. More
  // than one instant also calls for a separate solve after convergence.
  EXPECT_TRUE(three->hasMultipleInstants);
  EXPECT_TRUE(three->separateConvergedSolve);
  EXPECT_TRUE(three->compute_xr_AllStages);
  EXPECT_EQ(three->compute_error_wrt_exact, 0);

  // Load 10431 is a point source without a closed form.
  const auto noExact = readManager("matrixSolveType GMRES compute_xr_AllStages n",
                                   kGrid1D + kWave + "physicsManagers 2 { ft SL loadNumber 10020 } "
                                                     "{ ft SL loadNumber 10431 }");
  // The first of the two records has a closed form and the second has none. One record without it
  // is enough to make the exact solution unavailable for the whole problem.
  EXPECT_FALSE(noExact->exactSolutionAvailable);
  EXPECT_FALSE(noExact->compute_xr_AllStages);

  // Steady state: no instants beyond the one, whatever the physics.
  const auto steady = readManager(
      "matrixSolveType GMRES", kGrid1D +
                                   "whpdeConfig { pdeSlnMode SteadyState Tbase 2 "
                                   "T4RampBumpFunctionsSteadyState 1.6 useOnlyU y } " +
                                   kBar);
  EXPECT_FALSE(steady->separateConvergedSolve);
  // A steady state alone does not hand the final time to the physics solver. The Stops test adds
  // globalKineticDamping y to the same settings, and there the flag is set.
  EXPECT_FALSE(steady->physicsSolverProvidesFinalTime);
}

TEST(SlabSolverConfigDerived, ThePhysicsFileFollowsTheSolidFormulation) {
  struct Case {
    const char* name;
    std::string options;
    std::string file;
    std::string expected;
  };
  const std::string one = "config/SL/PhySLEllipticSolver1F.txt";
  const std::string three = "config/SL/PhySLEllipticSolver3F.txt";
  // The first number in physics_options selects the formulation: 1 asks for the three-field file,
  // 0 for the one-field file. The name is changed only between these two known files. Any other
  // name stays, even one that ends in 1F as the last case does, and so does the name when no
  // options are given.
  const std::vector<Case> cases = {
      {"three fields asked, one-field file", "physics_options { 1 }", one, three},
      {"one field asked, three-field file", "physics_options { 0 }", three, one},
      {"one field asked, one-field file", "physics_options { 0 }", one, one},
      {"three fields asked, three-field file", "physics_options { 1 1 }", three, three},
      {"no options", "", one, one},
      {"another file", "physics_options { 1 }", "config/SL/Other1F.txt", "config/SL/Other1F.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto manager = readManager(
        "matrixSolveType GMRES", kGrid1D + kWave + "physicsConfigFileName " + c.file +
                                     " physicsManagers 1 { ft SL loadNumber 10020 " + c.options +
                                     " }");
    EXPECT_EQ(manager->physicsConfigFileName, c.expected);
  }
}

TEST(SlabSolverConfigDerived, PhysicsRecordsFromTheirFiles) {
  // The two records differ in load number, and only this one has parameters, so the checks below
  // can tell whether the files were read in the order of their names.
  qbtest::writeFile("bar.txt", "{ ft SL loadNumber 20000 loadParameters { 1 2 } }");
  qbtest::writeFile("other.txt", "{ ft SL loadNumber 10020 }");
  const auto manager =
      readManager("matrixSolveType GMRES", kGrid1D + kWave + "physicsManagerNames 2 bar.txt "
                                                             "other.txt");
  // Fatal, since the lines below dereference the records at index 0 and 1.
  ASSERT_EQ(manager->physicsManagers.size(), 2u);
  EXPECT_EQ(manager->numPhysicsManagers, 2);
  // The records are present now, but they came from files; the flag tells the two sources apart.
  EXPECT_FALSE(manager->physicsManagersReadInline);
  EXPECT_EQ(manager->physicsManager(0)->loadNumber, 20000);
  EXPECT_EQ(manager->physicsManager(0)->loadParameters, (std::vector<double>{1.0, 2.0}));
  // The data file gives no dimension. The value comes from the grid, as it does for inline
  // records.
  EXPECT_EQ(manager->physicsManager(0)->getSpaceDim(), 1);
  EXPECT_EQ(manager->physicsManager(1)->loadNumber, 10020);
  // An index outside the list gives a null pointer, on both sides of the range, so callers must
  // test the result before using it.
  EXPECT_EQ(manager->physicsManager(2), nullptr);
  EXPECT_EQ(manager->physicsManager(-1), nullptr);
}

TEST(SlabSolverConfigDerived, TheSlabFolderExistsWhateverTheBaseFolderNames) {
  const auto manager =
      readManager("matrixSolveType GMRES outputBaseName results", kGrid1D + kWave + kBar);
  // Two folders are needed: the one named by the base name plus the run name, "results" + "R", and
  // the slab folder, whose "output" part is fixed. The slab file names point to the second
  // whatever outputBaseName says, so it has to be created even if nothing else uses it.
  EXPECT_TRUE(fs::is_directory("../resultsR"));
  EXPECT_TRUE(fs::is_directory("../outputR"));
  EXPECT_EQ(qb::slabGridFileName(*manager, 0, 0, qb::sict_nz),
            "../outputR/_cumk_0_compNo_0_type_nz.sout");
}

TEST(SlabSolverConfigDerived, Stops) {
  struct Case {
    const char* name;
    std::string base;
    std::string own;
    std::string message;
  };
  // The first two cases concern the physics list, empty or naming a file that does not open. Both
  // are found only when the derived settings run, not while the block is read. In the third, GMRES
  // makes the analysis Ap, and kinetic damping gives the final time to the physics solver; the two
  // exclude each other.
  const std::vector<Case> cases = {
      {"no physics", "matrixSolveType GMRES", kGrid1D + kWave,
       "The names of physics managers should have been read before"},
      {"a physics file that does not open", "matrixSolveType GMRES",
       kGrid1D + kWave + "physicsManagerNames 1 missing.txt",
       "Cannot open the elliptic physics data file missing.txt"},
      {"Ap with a final time from the physics", "matrixSolveType GMRES",
       kGrid1D +
           "whpdeConfig { pdeSlnMode SteadyState Tbase 2 T4RampBumpFunctionsSteadyState 1.6 "
           "useOnlyU y globalKineticDamping y } " +
           kBar,
       "((analysisType == aat_Ap) && (physicsSolverProvidesFinalTime)). This two options cannot "
       "coexist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QB_EXPECT_FATAL(readManager(c.base, c.own), c.message);
  }
  // The slab folder's name is taken by a file (the stopped runs above made the folder).
  std::filesystem::remove_all("../outputR");
  // An ordinary file now holds the folder's name, so creating the folder must fail. The base
  // folder ../resultsR is not affected, which makes the message point to the slab folder.
  qbtest::writeFile("../outputR", "not a folder");
  QB_EXPECT_FATAL(
      readManager("matrixSolveType GMRES outputBaseName results", kGrid1D + kWave + kBar),
      "the slab output folder ../outputR cannot be created");
  // Must go before the next read, which has to create the same folder and would otherwise stop
  // with the message just checked.
  std::filesystem::remove("../outputR");
  // The same final time under CONTINUE is accepted.
  const auto continued = readManager(
      "matrixSolveType CONTINUE",
      kGrid1D + "whpdeConfig { pdeSlnMode SteadyState Tbase 2 T4RampBumpFunctionsSteadyState 1.6 "
                "useOnlyU y globalKineticDamping y } " +
          kBar);
  // CONTINUE leaves the analysis time-continued and not Ap, so the exclusion does not apply and
  // the flag may be set.
  EXPECT_TRUE(continued->physicsSolverProvidesFinalTime);
}

// ------------------------------------------------------------------------------- release

// Every file the slab solver may leave for steps 0 to 8, both components and both kinds of
// initial data, plus files and a folder that must survive any release.
class SlabReleaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before any name is built: the file name functions take the run name from the manager,
    // and it must lead to the folder ../outputR created next.
    manager.runName = "R";
    fs::create_directories("../outputR");
    for (int step = 0; step <= 8; ++step)
      for (int comp = 0; comp <= 1; ++comp)
        for (int icT : {0, 1}) {
          std::string render, meta;
          // The space render and meta names carry no component number, as in
          // _cumk_3_type_nz.srender. The second pass of the component loop therefore writes the
          // same two files again, which does no harm.
          qb::spaceRenderAndMetaFileNames(manager, step, comp, icT, render, meta);
          for (const std::string& name :
               {qb::slabGridFileName(manager, step, comp, icT),
                qb::stateFileName(manager, step, comp, icT),
                qb::spacetimeRenderFileName(manager, step, comp, icT),
                qb::spacetimeMetaFileName(manager, step, comp, icT), render, meta})
            qbtest::writeFile(name, "x");
        }
    // These files belong to no step, so no release may touch them whatever the keep counts are.
    std::string finalRender, finalMeta;
    qb::finalRenderAndMetaFileNames(manager, finalRender, finalMeta);
    for (const std::string& name : {finalRender, finalMeta, qb::finalGridFileName(manager),
                                    qb::errorLogFileName(manager)})
      qbtest::writeFile(name, "x");
    // Folders named like the grid files of step 9, one holding a file, one empty.
    fs::create_directories("../outputR/_cumk_9_compNo_0_type_nz.sout");
    qbtest::writeFile("../outputR/_cumk_9_compNo_0_type_nz.sout/inside.txt", "x");
    // The empty folder matters: std::filesystem::remove deletes an empty directory just as it
    // deletes a file. Only a check of the entry's kind keeps this one, while the filled folder
    // would resist a plain remove.
    fs::create_directories("../outputR/_cumk_9_compNo_0_type_z.sout");
    // Taken last, after all files and folders exist. Anything created later would be reported by
    // removed() as a new entry.
    before = listing();
  }

  // Lists files and folders at every depth. The generic form uses forward slashes on each
  // platform, so the names compare equal to the literals in the tests.
  static std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator("../outputR"))
      names.insert(entry.path().generic_string());
    return names;
  }

  // What the release removed.
  std::set<std::string> removed() const {
    // Compares the folder with the last snapshot in both directions: names that are gone form the
    // result, and names that are new fail the test, since a release must not create anything. The
    // snapshot is not updated, so repeated calls report everything removed since it was taken.
    const std::set<std::string> now = listing();
    std::set<std::string> gone;
    for (const std::string& name : before)
      if (!now.count(name)) gone.insert(name);
    for (const std::string& name : now)
      EXPECT_TRUE(before.count(name)) << "new entry " << name;
    return gone;
  }

  // Starts with all keep counts at -2, so each test releases only the kinds of file whose count it
  // sets.
  WaveSlabSolverManager manager;
  std::set<std::string> before;
};

TEST_F(SlabReleaseTest, GridFilesOfTheStepTheKeepCountLeavesBehind) {
  manager.matrixSolveType = qb::mst_GMRES;
  manager.num_recent_grid_files = 2;
  // Step 1 - 2 < 0: nothing.
  manager.releaseStage(4, 9, 2, 1, 1, 0);
  EXPECT_TRUE(removed().empty());
  // The fifth argument is the step that the count is taken from: 7 - 2 = 5. Only step 5 goes, not
  // the older ones, so a solver must call this for each step in turn. Both kinds of initial data
  // are removed, but with GMRES only component 0, although the last argument is 1.
  manager.releaseStage(4, 9, 2, 3, 7, 1);
  EXPECT_EQ(removed(), (std::set<std::string>{"../outputR/_cumk_5_compNo_0_type_nz.sout",
                                              "../outputR/_cumk_5_compNo_0_type_z.sout"}));
}

TEST_F(SlabReleaseTest, TwoComponentSolversReleaseBothComponentsExceptAtTheirFirstStep) {
  manager.matrixSolveType = qb::mst_DCG;
  manager.num_recent_grid_files = 0;
  // With a count of 0 the current step itself is released: 4 - 0 = 4. The fourth argument is 0,
  // the first step, and there only component 0 is removed.
  manager.releaseStage(5, 9, 1, 0, 4, 1);
  EXPECT_EQ(removed(), (std::set<std::string>{"../outputR/_cumk_4_compNo_0_type_nz.sout",
                                              "../outputR/_cumk_4_compNo_0_type_z.sout"}));
  // A new snapshot, so that the next check lists only what the second call removes.
  before = listing();
  // Now the fourth argument is 2, past the first step, and the files of both components of step 6
  // are removed.
  manager.releaseStage(5, 9, 1, 2, 6, 1);
  EXPECT_EQ(removed(), (std::set<std::string>{"../outputR/_cumk_6_compNo_0_type_nz.sout",
                                              "../outputR/_cumk_6_compNo_0_type_z.sout",
                                              "../outputR/_cumk_6_compNo_1_type_nz.sout",
                                              "../outputR/_cumk_6_compNo_1_type_z.sout"}));
}

TEST_F(SlabReleaseTest, EachKeepCountRemovesItsOwnKinds) {
  manager.matrixSolveType = qb::mst_CG;
  manager.num_recent_spacetime_render_meta_files = 1;
  manager.num_recent_space_render_meta_files = 3;
  // Each count is subtracted from the same step: 6 - 1 = 5 for the space-time files and 6 - 3 = 3
  // for the space files. The grid count is still -2, so no .sout file may be missing, and the
  // state files written in SetUp must stay too.
  manager.releaseStage(6, 6, 0, 6, 6, 0);
  EXPECT_EQ(removed(), (std::set<std::string>{"../outputR/_cumk_5_compNo_0_type_nz.strender",
                                              "../outputR/_cumk_5_compNo_0_type_z.strender",
                                              "../outputR/_cumk_5_compNo_0_type_nz.stmeta",
                                              "../outputR/_cumk_5_compNo_0_type_z.stmeta",
                                              "../outputR/_cumk_3_type_nz.srender",
                                              "../outputR/_cumk_3_type_z.srender",
                                              "../outputR/_cumk_3_type_nz.smeta",
                                              "../outputR/_cumk_3_type_z.smeta"}));
}

TEST_F(SlabReleaseTest, AFolderNamedLikeAGridFileAndMissingFilesStay) {
  manager.matrixSolveType = qb::mst_GMRES;
  manager.num_recent_grid_files = 0;
  // The count 0 points at step 9 itself, where SetUp made folders in place of the grid files.
  manager.releaseStage(9, 9, 0, 9, 9, 0);
  // Both grid names of step 9 are folders.
  EXPECT_TRUE(removed().empty());
  EXPECT_TRUE(fs::is_directory("../outputR/_cumk_9_compNo_0_type_z.sout"));
  EXPECT_TRUE(fs::is_regular_file("../outputR/_cumk_9_compNo_0_type_nz.sout/inside.txt"));
  // Steps never written: nothing to remove, no stop.
  manager.releaseStage(30, 30, 0, 30, 30, 0);
  EXPECT_TRUE(removed().empty());
}

TEST_F(SlabReleaseTest, NegativeKeepCountsKeepEverything) {
  manager.matrixSolveType = qb::mst_GMRES;
  // The default counts of -2 are used. Without a check of the sign, step 0 would lead to 0 - (-2)
  // = 2, whose files exist, so a wrong removal would be seen at once.
  for (int step = 0; step <= 8; ++step) manager.releaseStage(step, step, 0, step, step, 0);
  EXPECT_TRUE(removed().empty());
}

}  // namespace
