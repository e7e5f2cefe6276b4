/*
 * Feeds small settings blocks in braces to the solver configuration and checks what comes out:
 * parsed values, values derived at the end of the block, folders made or kept on disk, and the
 * messages that stop a run. Most tests go from text through a string stream into
 * readSolverSettings and then look at the fields, or hand the call to QB_EXPECT_FATAL with the
 * expected message. Relative paths matter: the default output goes beside the current folder,
 * under "..", so a test sees on disk what its own earlier reads left. Run-name tagging also
 * depends on two process-wide values, the config maker instance and the tagged flag, which the
 * fixture resets around each test.
 */
#include "linalg/laindirectmatrixsolve.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace fs = std::filesystem;

namespace {

// Parses one word with the enumeration's own stream operator. The added newline ends the word with
// a separator instead of the end of input. If the operator stored nothing, start would come back,
// so callers pass a start that differs from the expected value wherever a single value is checked.
template <typename E>
E readEnum(const std::string& text, E start) {
  std::istringstream in(text + "\n");
  E value = start;
  in >> value;
  return value;
}

// Wraps getName, which hands the name back through a reference, so that it can be used inside an
// expression. A value without a name stops the program with "invalid dat".
template <typename E>
std::string nameOf(E value) {
  std::string name;
  getName(value, name);
  return name;
}

// Settings read from text with the run folder in a fresh place below the test folder.
class SolverSettingsTest : public ::testing::Test {
protected:
  // Both values outlive a test. An instance left with found set would tag the run name of the next
  // readConfigFile call, and with it every path derived from that name.
  void SetUp() override {
    resetConfigMakerInstance();
    resetRunNameTaggedBySolverConfig();
  }
  void TearDown() override {
    resetConfigMakerInstance();
    resetRunNameTaggedBySolverConfig();
  }
  // Reads settings text without touching the process-wide instance: unless a test passes its own,
  // a newly built ConfigMakerInstance is used, which adds no tag to the run name.
  static void read(LAIndirectMatrixSolveConfig& conf, const std::string& text,
                   bool simple = false, const ConfigMakerInstance& instance = ConfigMakerInstance()) {
    // Has to be set before the read, because the end-of-block rules look at it: the same text can
    // end as GMRES or as CONTINUE depending on this flag.
    conf.simpleOperation = simple;
    std::istringstream in(text);
    conf.readSolverSettings(in, instance);
  }
};

// Records the hooks.
class HookedConfig : public LAIndirectMatrixSolveConfig {
public:
  // Takes the next word from the same stream as the settings block, so ownWord shows that the hook
  // runs after the closing brace with the stream standing right behind it.
  void read(std::istream& in) override {
    ++readCalls;
    in >> ownWord;
  }
  // Copies runStem at the moment of the call. A filled value proves that the paths are derived
  // before the physics hook runs, which a later look at the field could not show.
  void readPhysicsConfig() override { physicsSeenStem = runStem; }
  int readCalls = 0;
  std::string ownWord;
  std::string physicsSeenStem = "not called";
};

} // namespace

// ---- enumerations ----

TEST(SolverEnumsTest, NamesReadBackToTheirValues) {
  for (int v = 0; v < analysisT_SIZE; ++v)
    EXPECT_EQ(readEnum(nameOf(static_cast<analysisT>(v)), at_Dispersion), v);
  for (int v = 0; v < MatrixSolverType_SIZE; ++v)
    EXPECT_EQ(readEnum(nameOf(static_cast<MatrixSolverType>(v)), mst_DCG), v);
  // This enumeration is written with its output operator instead of getName, so the round trip
  // covers both stream operators.
  for (int v = 0; v < laaT_SIZE; ++v) {
    std::ostringstream out;
    out << static_cast<laaT>(v);
    EXPECT_EQ(readEnum(out.str(), laa_AxbEigenA), v);
  }
  // Starts at -1 because that value has a name too and must read back like the others.
  for (int v = -1; v < LAOutputFieldType_SIZE; ++v) {
    std::ostringstream out;
    out << static_cast<LAOutputFieldType>(v);
    EXPECT_EQ(readEnum(out.str(), lao_val), v) << out.str();
  }
  for (int v = 0; v < AxrType_SIZE; ++v)
    EXPECT_EQ(readEnum(nameOf(static_cast<AxrType>(v)), axr_Rx), v);
  // There is no loop for this enumeration: noAdaptive reads back, while the three other names have
  // a text form but stop the reader, as the next test checks.
  EXPECT_EQ(readEnum("noAdaptive", lad_AdaptiveDefault), lad_noAdaptive);

  EXPECT_EQ(nameOf(lao_unspecified), "unspecified");
  EXPECT_EQ(nameOf(lao_qOr_eigenRe), "qOr-eigenRe");
  EXPECT_EQ(nameOf(mst_Bi_CGSTAB), "Bi_CGSTAB");
  EXPECT_EQ(nameOf(axr_xNew_eq_xPlusRx), "xNew_eq_xPlusRx");
  EXPECT_EQ(nameOf(lad_AdaptiveDefault), "AdaptiveDefault");
  // "Ap" belongs to two enumerations with different values.
  EXPECT_EQ(readEnum("Ap", at_Unspecified), at_Ap);
  // The type of the start value picks the stream operator, so the same word "Ap" is looked up in
  // another table here.
  EXPECT_EQ(readEnum("Ap", lao_none), lao_Ap);
}

TEST(SolverEnumsTest, UnknownNamesAndValues) {
  // These names can be written but not read: they stand for choices that the settings derive, so
  // finding them in the input is an error.
  for (const char* name : {"AdaptiveFirstStage", "AdaptiveAllStages", "AdaptiveDefault"}) {
    const std::string text = name;
    QB_EXPECT_FATAL(readEnum(text, lad_noAdaptive), "invalid input parameter\n");
  }
  QB_EXPECT_FATAL(readEnum(std::string("cg"), mst_CG), "invalid input parameter\n");
  // The text is a lone newline, so there is no word to look up. The stop then comes from the
  // missing word, with a message that speaks of a double, and not from the name lookup.
  QB_EXPECT_FATAL(readEnum(std::string(""), mst_CG), "invalid file format for reading double\n");
  MatrixSolverType t = mst_DCG;
  // The lookup by name reports failure through its result and leaves the target as it was, unlike
  // the stream operator, which stops. Names are case sensitive: "cg" is not CG.
  EXPECT_FALSE(getMatrixSolverTypeByName("cg", t));
  EXPECT_EQ(t, mst_DCG);
  EXPECT_TRUE(getMatrixSolverTypeByName("GMRES", t));
  EXPECT_EQ(t, mst_GMRES);
  LAOutputFieldType f = lao_x;
  EXPECT_FALSE(getLAOutputFieldTypeByName("X", f));
  EXPECT_TRUE(getLAOutputFieldTypeByName("pOr-eigenIm", f));
  EXPECT_EQ(f, lao_pOr_eigenIm);
  // Both numbers lie past the values that have names, so getName stops instead of returning an
  // empty name.
  QB_EXPECT_FATAL(nameOf(static_cast<LAOutputFieldType>(16)), "invalid dat\n");
  QB_EXPECT_FATAL(nameOf(static_cast<analysisT>(6)), "invalid dat\n");
}

TEST(SolverEnumsTest, OperatorCallsAndEigenAnalysis) {
  // Indexed by the plain integer passed in: 0 to 2 cost one operator call per iteration, 3 and 4
  // cost two, and 5, 6 and 7 cost five, six and seven.
  const int expected[] = {1, 1, 1, 2, 2, 5, 6, 7};
  for (int v = 0; v < 8; ++v) EXPECT_EQ(numOperatorCallsPerIteration(v), expected[v]);
  for (int v = 0; v < analysisT_SIZE; ++v)
    EXPECT_EQ(isEigenAnalysis(static_cast<analysisT>(v)), v != at_TimeContinued && v != at_Ap);
}

// ---- the settings file ----

TEST_F(SolverSettingsTest, EveryKeywordIsReadAndDerived) {
  // Every keyword, as the fuzzing corpus holds it.
  const std::string text = qbtest::fuzzSeed("keyword_blocks", "seed-solver-settings-every-key");
  // The output folder is there before the read; the run folder solve1 below it is made by the
  // read, as the test.txt found in it shows.
  fs::create_directory("../results");
  LAIndirectMatrixSolveConfig c;
  read(c, text);
  EXPECT_FALSE(c.doRestore);
  EXPECT_EQ(c.k_cumulative_4TerminateTest, 12);
  EXPECT_EQ(c.compNo_finished_4Terminate, 3);
  EXPECT_EQ(c.m, 20);
  // mAsRead keeps the restart length as the file gave it. It equals m here, but the two part when
  // the end-of-block rules replace m, as they do for CONTINUE.
  EXPECT_EQ(c.mAsRead, 20);
  EXPECT_EQ(c.previousCycleLastK, 20);
  EXPECT_EQ(c.analysisType, at_Ap);
  EXPECT_EQ(c.matrixSolveType, mst_GMRES);
  EXPECT_EQ(c.laaType, laa_AxbEigenA);
  EXPECT_EQ(c.eigenValuePos2ErrorRelTol.vals, (std::vector<double>{1, 2}));
  EXPECT_EQ(c.eigenValuePos2Factor4NextStartingPoint.vals, (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(c.minNumberOfIterations, 20);
  EXPECT_EQ(c.solveMethodsStoppingAtkEqDof, (std::vector<MatrixSolverType>{mst_CG, mst_GMRES}));
  // True because the chosen solver, GMRES, is in the list read above; a list without the solver in
  // use leaves it false.
  EXPECT_TRUE(c.stopAtkEqDof);
  EXPECT_EQ(c.spectralRadiusLimit2StopEigenSolve, 0.9);
  EXPECT_FALSE(c.stopEigenSolveBySpectralRadius);  // laaType is not eigenA
  EXPECT_TRUE(c.computeEigenVectors);
  EXPECT_EQ(c.la_adaptiveT, lad_noAdaptive);
  EXPECT_FALSE(c.compute_xr_AllStages);
  EXPECT_FALSE(c.ptIterationOuter_ApRelated);
  EXPECT_FALSE(c.useWeights_vec_vecInnerProduct);
  EXPECT_FALSE(c.useWeights_vec_AvecInnerProduct);
  EXPECT_TRUE(c.normalizeL1L2normsByMeasure);
  EXPECT_EQ(c.residualVectorConvTol, 1e-6);
  EXPECT_EQ(c.residualVectorNorm, mo_L8);
  EXPECT_EQ(c.residualVectorNorm_normalizationField, lao_x);
  EXPECT_EQ(c.residualTensorFieldConvTol, (std::vector<double>{1e-5, 2e-5}));
  EXPECT_EQ(c.residualTensorFieldNorm, mo_None);
  EXPECT_EQ(c.residualTensorFieldNorm_normalizationField, lao_xExact);
  EXPECT_EQ(c.relTol_residualZero, 0.01);
  EXPECT_EQ(c.absTol_residualZero, 1e-20);
  EXPECT_EQ(c.compute_error_wrt_exact, 2);  // every stage needs x and r at every stage
  EXPECT_EQ(c.error_wrt_exact_VectorNorm, mo_L2);
  EXPECT_EQ(c.error_wrt_exact_VectorNorm_normalizationField, lao_xError);
  EXPECT_EQ(c.error_wrt_exact_TensorFieldNorm, mo_L1);
  EXPECT_EQ(c.error_wrt_exact_TensorFieldNorm_normalizationField, lao_Resx);
  EXPECT_FALSE(c.longOutputInseparateFiles);
  EXPECT_TRUE(c.b_isBinary_linSystemRestorNamePart);
  EXPECT_FALSE(c.leanTransfer);
  // Derived.
  EXPECT_EQ(c.outputFolder, "../results/");
  EXPECT_EQ(c.runFolder, "../results/solve1/");
  EXPECT_EQ(c.runStem, "../results/solve1/solve1");
  EXPECT_EQ(c.stageShortFileStem, "../results/solve1/solve1short");
  // A name part of "none" is kept as the whole stem and is not joined to the run stem, which marks
  // that output as switched off.
  EXPECT_EQ(c.stageLongFileStem, "none");
  EXPECT_EQ(c.linSystemRestoreFileStem, "../results/solve1/solve1restore");
  EXPECT_TRUE(fs::exists("../results/solve1/test.txt"));
  // L1 from the file, L8 and L2 and L1 from the norms.
  EXPECT_EQ(c.activeNormIndices, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c.activeNormIndicesB, c.activeNormIndices);
  EXPECT_EQ(c.numActiveNorms, 3);
  EXPECT_TRUE(c.relZeroTestActive);
  // The relative tolerance is scaled by the vector tolerance 1e-6 and not by the tensor field
  // tolerances 1e-5 and 2e-5, so the threshold is 0.01 * 1e-6 = 1e-8.
  EXPECT_DOUBLE_EQ(c.relZeroThreshold, 0.01 * 1e-6);
  EXPECT_TRUE(c.absZeroTestActive);
  std::string folder;
  c.getOutputFolder(folder);
  EXPECT_EQ(folder, "../results/");
}

TEST_F(SolverSettingsTest, DefaultsAndTheirDerivedValues) {
  HookedConfig c;
  // An empty block is still a block: its closing brace triggers the derivation, the folders and
  // both hooks. The word after it is left for the subclass's read.
  read(c, "{ }\nextra\n");
  EXPECT_EQ(c.readCalls, 1);
  EXPECT_EQ(c.ownWord, "extra");
  EXPECT_EQ(c.analysisType, at_TimeContinued);
  EXPECT_EQ(c.matrixSolveType, mst_CG);
  EXPECT_EQ(c.la_adaptiveT, lad_AdaptiveFirstStage);
  EXPECT_EQ(c.absTol_residualZero, 2.2250738585072014e-300);
  // The stems are plain concatenation: the folder "../outputrun/", then the run name "run", then
  // the name part "stageShort". The folder itself joins "../", "output" and the run name.
  EXPECT_EQ(c.stageShortFileStem, "../outputrun/runstageShort");
  EXPECT_EQ(c.stageLongFileStem, "../outputrun/runstageLong");
  EXPECT_EQ(c.linSystemRestoreFileStem, "../outputrun/runlinSolverLog");
  EXPECT_EQ(c.physicsSeenStem, "../outputrun/run");
  EXPECT_EQ(c.activeNormIndices, (std::vector<int>{1}));
  EXPECT_EQ(c.eigenValuePos2ErrorRelTol.vals, (std::vector<double>{1e-8}));
  EXPECT_EQ(c.eigenValuePos2Factor4NextStartingPoint.vals, (std::vector<double>{1.0, 0.5}));
  EXPECT_FALSE(c.relZeroTestActive);
  EXPECT_TRUE(fs::is_directory("../outputrun"));
}

TEST_F(SolverSettingsTest, ClosingFirstChangesNothing) {
  HookedConfig c;
  // Unspecified is a value that the end-of-block rules replace, so finding it unchanged afterwards
  // proves that they did not run.
  c.analysisType = at_Unspecified;
  // A closing brace in first place means that there is no settings block. The read returns before
  // any derivation, calls neither hook and makes no folder.
  read(c, "}\n");
  EXPECT_EQ(c.readCalls, 0);
  EXPECT_EQ(c.analysisType, at_Unspecified);
  EXPECT_EQ(c.physicsSeenStem, "not called");
  EXPECT_FALSE(fs::exists("../outputrun"));
}

TEST_F(SolverSettingsTest, EndOfBlockRules) {
  // The fields after simple are the values expected once the block has ended, not the ones written
  // in the text.
  struct Case {
    const char* text;
    bool simple;
    analysisT analysis;
    MatrixSolverType solver;
    laaT laa;
  };
  // An Unspecified analysis is settled from the solver: GMRES gives Ap and CONTINUE gives
  // TimeContinued, while simple operation forces TimeContinued together with CONTINUE. NaturalMode
  // and StabilityEigen replace CG with GMRES and select eigenA. Dispersion counts as an eigen
  // analysis elsewhere, yet it keeps DCG and Axb here.
  const Case cases[] = {
      {"{ analysisType Unspecified matrixSolveType GMRES }\n", false, at_Ap, mst_GMRES, laa_Axb},
      {"{ analysisType Unspecified matrixSolveType GMRES }\n", true, at_TimeContinued,
       mst_CONTINUE, laa_Axb},
      {"{ analysisType Unspecified matrixSolveType CONTINUE }\n", false, at_TimeContinued,
       mst_CONTINUE, laa_Axb},
      {"{ analysisType NaturalMode matrixSolveType CG }\n", false, at_NaturalMode, mst_GMRES,
       laa_eigenA},
      {"{ analysisType StabilityEigen }\n", false, at_StabilityEigen, mst_GMRES, laa_eigenA},
      {"{ analysisType Dispersion matrixSolveType DCG }\n", false, at_Dispersion, mst_DCG, laa_Axb},
  };
  for (const Case& k : cases) {
    // A new object for each case, since the rules write their results back into the fields and
    // would otherwise feed the next case.
    LAIndirectMatrixSolveConfig c;
    read(c, k.text, k.simple);
    EXPECT_EQ(c.analysisType, k.analysis) << k.text;
    EXPECT_EQ(c.matrixSolveType, k.solver) << k.text;
    EXPECT_EQ(c.laaType, k.laa) << k.text;
  }
}

TEST_F(SolverSettingsTest, SwitchesAndSilentCases) {
  LAIndirectMatrixSolveConfig a;
  // The repeated doRestore shows that the last value wins. A negative absolute tolerance falls
  // back to the default value. In active_resErrorsConf the numbers are flags by position, so 0 1 0
  // leaves L1 and L8 off, and the fourth entry, 5, adds no index.
  read(a, "{ doRestore no doRestore yes computeEigenVectors Y absTol_residualZero -1 "
          "active_resErrorsConf { 0 1 0 5 } residualVectorNorm None }\n");
  EXPECT_TRUE(a.doRestore);
  EXPECT_FALSE(a.computeEigenVectors);  // upper case is no switch word
  EXPECT_EQ(a.absTol_residualZero, 2.2250738585072014e-300);
  EXPECT_EQ(a.activeNormIndices, (std::vector<int>{1}));

  LAIndirectMatrixSolveConfig b;
  // Simple operation overrides the file: doRestore yes is read and then dropped.
  read(b, "{ doRestore yes }\n", true);
  EXPECT_FALSE(b.doRestore);
}

TEST_F(SolverSettingsTest, DerivedStoppingRules) {
  LAIndirectMatrixSolveConfig a;
  // CONTINUE has no restart cycle, so m and the minimum iteration count both become -1 while
  // mAsRead keeps 10. The stop list names GMRES, which is not the solver in use, and the empty
  // tolerance list turns the tensor field norm off.
  read(a, "{ matrixSolveType CONTINUE m 10 minNumberOfIterations 3 la_adaptiveT noAdaptive "
          "solveMethodsStoppingAtkEqDof { GMRES } residualTensorFieldConvTol { } }\n");
  EXPECT_EQ(a.m, -1);
  EXPECT_EQ(a.mAsRead, 10);
  EXPECT_EQ(a.minNumberOfIterations, -1);
  EXPECT_FALSE(a.stopAtkEqDof);
  EXPECT_EQ(a.residualTensorFieldNorm, mo_None);

  LAIndirectMatrixSolveConfig b;
  b.la_adaptiveT = lad_AdaptiveDefault;
  // One positive entry among the tensor field tolerances is enough to keep their norm active.
  // AdaptiveDefault becomes AdaptiveAllStages under CONTINUE, whereas GMRES gives
  // AdaptiveFirstStage below.
  read(b, "{ matrixSolveType CONTINUE residualTensorFieldConvTol { -1 1e-6 } }\n");
  EXPECT_EQ(b.la_adaptiveT, lad_AdaptiveAllStages);
  EXPECT_EQ(b.residualTensorFieldNorm, mo_L2);

  LAIndirectMatrixSolveConfig c;
  c.la_adaptiveT = lad_AdaptiveDefault;
  // The negative minimum of -4 becomes the restart length 8, not 4. The vector tolerance of -1
  // switches the vector norm off, so the relative threshold takes the tensor field tolerance: 0.01
  // * 1e-6 = 1e-8.
  read(c, "{ matrixSolveType GMRES m 8 minNumberOfIterations -4 laaType eigenA "
          "spectralRadiusLimit2StopEigenSolve 0.5 solveMethodsStoppingAtkEqDof { GMRES } "
          "relTol_residualZero 0.01 residualVectorConvTol -1 residualTensorFieldConvTol { 1e-6 } "
          "residualTensorFieldNorm L2 }\n");
  EXPECT_EQ(c.la_adaptiveT, lad_AdaptiveFirstStage);
  EXPECT_EQ(c.minNumberOfIterations, 8);
  EXPECT_TRUE(c.stopEigenSolveBySpectralRadius);
  EXPECT_TRUE(c.stopAtkEqDof);
  EXPECT_EQ(c.residualVectorNorm, mo_None);
  EXPECT_TRUE(c.relZeroTestActive);
  EXPECT_DOUBLE_EQ(c.relZeroThreshold, 1e-8);
  EXPECT_EQ(c.activeNormIndices, (std::vector<int>{1}));
  // Nothing positive to scale the relative test by.
  LAIndirectMatrixSolveConfig d;
  read(d, "{ relTol_residualZero 0.01 residualVectorConvTol -1 residualTensorFieldConvTol { } }\n");
  EXPECT_FALSE(d.relZeroTestActive);
}

TEST_F(SolverSettingsTest, FreshRunEmptiesTheRunFolderRestoreKeepsIt) {
  LAIndirectMatrixSolveConfig first;
  read(first, "{ doRestore yes }\n"); // makes the run folder, with its marker
  EXPECT_TRUE(fs::is_regular_file("../outputrun/.quillbrook-run"));
  // Nested content, so that the two later runs show whether the whole tree is kept or removed.
  fs::create_directories("../outputrun/old");
  qbtest::writeFile("../outputrun/old/stage.txt", "x\n");
  // Lies beside the run folder and must survive, which checks that the removal does not reach the
  // parent.
  qbtest::writeFile("../keep.txt", "keep\n");
  LAIndirectMatrixSolveConfig restore;
  read(restore, "{ doRestore yes }\n");
  EXPECT_TRUE(fs::exists("../outputrun/old/stage.txt"));
  LAIndirectMatrixSolveConfig fresh;
  read(fresh, "{ doRestore no }\n");
  EXPECT_FALSE(fs::exists("../outputrun/old"));
  EXPECT_TRUE(fs::exists("../outputrun/test.txt"));
  EXPECT_TRUE(fs::is_regular_file("../outputrun/.quillbrook-run")); // made again, marked again
  EXPECT_TRUE(fs::exists("../keep.txt"));
}

TEST_F(SolverSettingsTest, NoOutputFolderWritesInTheCurrentFolder) {
  qbtest::writeFile("mine.txt", "keep\n");
  LAIndirectMatrixSolveConfig c;
  // With both folder parts "none" the run folder is the empty string and files land in the current
  // folder. Such a run starts fresh without a run folder to empty, so mine.txt has to stay.
  read(c, "{ doRestore no outputPrefolderName none outputBaseName none }\n");
  EXPECT_EQ(c.runFolder, "");
  EXPECT_EQ(c.stageShortFileStem, "runstageShort");
  EXPECT_TRUE(fs::exists("mine.txt"));
  EXPECT_TRUE(fs::exists("test.txt"));
}

namespace {
// Puts the settings object, the stream and the read into one call, so that a test can hand the
// whole thing to QB_EXPECT_FATAL as a single expression.
void readSettings(const std::string& text) {
  LAIndirectMatrixSolveConfig c;
  std::istringstream in(text);
  c.readSolverSettings(in, ConfigMakerInstance());
}
} // namespace

TEST_F(SolverSettingsTest, UnsafeRunFoldersAreNeverRemoved) {
  fs::create_directories("sub");
  qbtest::writeFile("sub/data.txt", "keep\n");
  // "." + "." would name the parent folder.
  QB_EXPECT_FATAL(
      readSettings("{ doRestore no outputPrefolderName none outputBaseName . runName . }\n"),
      "the run folder .. is not a folder inside the output folder .; it is not removed");
  // A run name becomes part of a folder name and of file names. A slash or a leading ".." could
  // therefore lead out of the output folder, and both are refused before anything is removed.
  QB_EXPECT_FATAL(readSettings("{ runName a/b }\n"),
                  "invalid run name for folder and file names: \"a/b\"");
  QB_EXPECT_FATAL(readSettings("{ runName ..x }\n"),
                  "invalid run name for folder and file names: \"..x\"");
  EXPECT_TRUE(fs::exists("sub/data.txt"));
  EXPECT_TRUE(fs::exists("../work"));
}

// A fresh run removes only a run folder the program made; anything else in its place stays and
// stops the run.
TEST_F(SolverSettingsTest, AFolderTheProgramDidNotMakeIsNeverRemoved) {
  // Four things may stand where the run folder should go: a filled folder, an empty one, a plain
  // file and a link to a folder. None holds the marker file, so a fresh run stops at each of them.
  fs::create_directories("../theirs/data");
  qbtest::writeFile("../theirs/data/results.txt", "precious\n");
  fs::create_directory("../empty");
  qbtest::writeFile("../plain", "a file\n");
  fs::create_directories("../target/inside");
  // A link target is resolved from the folder that holds the link, so "target" here means
  // ../target.
  fs::create_directory_symlink("target", "../linked");
  const char* const names[] = {"theirs", "empty", "plain", "linked"};
  for (const char* name : names) {
    const std::string runName = name;
    QB_EXPECT_FATAL(readSettings("{ doRestore no outputPrefolderName ../ outputBaseName none "
                                 "runName " + runName + " }\n"),
                    "the run folder ../" + runName + " was not made by this program (it holds "
                    "no .quillbrook-run file); it is not removed: remove it by hand or choose "
                    "another run name");
  }
  EXPECT_EQ("precious\n", qbtest::readFileOrEmpty("../theirs/data/results.txt"));
  EXPECT_TRUE(fs::is_directory("../empty"));
  EXPECT_EQ("a file\n", qbtest::readFileOrEmpty("../plain"));
  // The link and the content behind it are checked separately, since a removal that followed the
  // link would leave the link but empty the target.
  EXPECT_TRUE(fs::is_symlink("../linked"));
  EXPECT_TRUE(fs::is_directory("../target/inside"));
  // A restore run writes into such a folder but does not mark it as the program's.
  LAIndirectMatrixSolveConfig restore;
  // Only a folder that the run itself makes gets the marker. Marking this one would let a later
  // fresh run delete it.
  read(restore, "{ doRestore yes outputPrefolderName ../ outputBaseName none runName theirs }\n");
  EXPECT_TRUE(fs::exists("../theirs/test.txt"));
  EXPECT_FALSE(fs::exists("../theirs/.quillbrook-run"));
}

TEST_F(SolverSettingsTest, AFreshRunMakesAMarkedFolderAndRemovesItWithEverythingInIt) {
  fs::create_directory("../out");
  LAIndirectMatrixSolveConfig first;
  // The base name ends in a slash, so the run folder lies below it: "../" + "out/" + "r" + "/".
  // Without that slash the base and the run name would join into one folder name.
  read(first, "{ doRestore no outputPrefolderName ../ outputBaseName out/ runName r }\n");
  EXPECT_EQ(first.runFolder, "../out/r/");
  EXPECT_TRUE(fs::is_regular_file("../out/r/.quillbrook-run"));
  fs::create_directories("../out/r/deep/deeper");
  qbtest::writeFile("../out/r/deep/deeper/stage.txt", "old\n");
  qbtest::writeFile("../out/beside.txt", "beside\n");
  LAIndirectMatrixSolveConfig again;
  // The same settings again: this time the marker is found, so the folder is removed with its
  // nested content and made anew, while beside.txt next to it stays.
  read(again, "{ doRestore no outputPrefolderName ../ outputBaseName out/ runName r }\n");
  EXPECT_FALSE(fs::exists("../out/r/deep"));
  EXPECT_TRUE(fs::is_regular_file("../out/r/.quillbrook-run"));
  EXPECT_TRUE(fs::exists("../out/r/test.txt"));
  EXPECT_EQ("beside\n", qbtest::readFileOrEmpty("../out/beside.txt"));
}

TEST_F(SolverSettingsTest, AnOutputFolderThatIsARootStops) {
  // Enough ".." to climb from the test folder to the root whatever its depth.
  const fs::path here = fs::current_path();
  std::string climb;
  // The path's parts include the root itself, so /a/b counts three and gives "../../../", one step
  // more than needed. That does no harm, because ".." at the root stays at the root.
  for (auto depth = std::distance(here.begin(), here.end()); depth > 0; --depth) climb += "../";
  // A run name no folder at the root has: nothing may be made or removed there.
  const std::string runName = "qb-no-such-run-" + here.parent_path().filename().string();
  // shown is the folder as the message prints it: prefolder and base joined as written, with
  // "none" counting as empty.
  struct Case {
    std::string prefolder, base, shown;
  };
  const Case cases[] = {
      {"/", "none", "/"},
      {"//", "none", "//"},
      {"none", "/", "/"},
      {"/tmp/../", "none", "/tmp/../"},
      {climb, "none", climb},
      {"../", climb, "../" + climb},
  };
  for (const Case& c : cases) {
    // Restoring does not lift the refusal: the root is rejected as an output folder whether or not
    // something would be removed.
    for (const char* restore : {"no", "yes"}) {
      QB_EXPECT_FATAL(readSettings(std::string("{ doRestore ") + restore +
                                   " outputPrefolderName " + c.prefolder + " outputBaseName " +
                                   c.base + " runName " + runName + " }\n"),
                      "the output folder " + c.shown +
                          " is a file system root; choose another output folder");
    }
    EXPECT_FALSE(fs::exists("/" + runName)) << c.prefolder << c.base;
  }
}

TEST_F(SolverSettingsTest, FileErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each row breaks the block at another point: the opening brace, the key, a number, an
  // enumeration name, the brace of a list, an entry in a list, and the closing brace. The entry in
  // the list has its own message because it goes through the lookup by name.
  const Case cases[] = {
      {"m 3 }\n", "istream should start with {"},
      {"", "istream should start with {"},
      {"{ maxIter 3 }\n", "invalid option"},
      {"{ m three }\n", "invalid file format for reading integer\n"},
      {"{ residualVectorConvTol small }\n", "invalid file format for reading double\n"},
      {"{ la_adaptiveT AdaptiveAllStages }\n", "invalid input parameter\n"},
      {"{ residualVectorNorm l2 }\n", "invalid input parameter\n"},
      {"{ solveMethodsStoppingAtkEqDof CG }\n",
       "entry of solveMethodsStoppingAtkEqDof should start with {"},
      {"{ solveMethodsStoppingAtkEqDof { CG cg } }\n",
       "Cannot cast buf to MatrixSolverType for entry solveMethodsStoppingAtkEqDof"},
      {"{ m 3\n", "end of input while reading the closing } of the solver settings"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    QB_EXPECT_FATAL(readSettings(text), c.message);
  }
}

TEST_F(SolverSettingsTest, ConfigFileIsOpenedByName) {
  qbtest::writeFile("solver.conf", "{ matrixSolveType GMRES doRestore yes }\n");
  LAIndirectMatrixSolveConfig c;
  std::ifstream in;
  // The last argument becomes simpleOperation, which is why doRestore yes ends as false. GMRES
  // stays because the file does not set the analysis to Unspecified.
  c.readConfigFile("solver.conf", in, true);
  EXPECT_EQ(c.LAIndirectMatrixSolveConfigName, "solver.conf");
  EXPECT_TRUE(c.simpleOperation);
  EXPECT_FALSE(c.doRestore);
  EXPECT_EQ(c.matrixSolveType, mst_GMRES);
  // A lambda, because the settings and the stream must be declared before the call and the macro
  // takes one expression.
  auto missing = [] {
    LAIndirectMatrixSolveConfig m;
    std::ifstream s;
    m.readConfigFile("missing.conf", s, false);
  };
  QB_EXPECT_FATAL(missing(), "Cannot open LAIndirectMatrixSolveConfigName");
}

TEST_F(SolverSettingsTest, ConfigMakerBatchTagsTheRunName) {
  LAIndirectMatrixSolveConfig plain;
  read(plain, "{ runName run }\n");
  EXPECT_EQ(plain.runName, "run");
  EXPECT_FALSE(runNameTaggedBySolverConfig);

  ConfigMakerInstance instance;
  // Names and alternatives pair up by position, so wmax has the value 2.5. It turns into the tag
  // -3 in front of the run name, and the folder and the file stem both follow the tagged name.
  instance.found = true;
  instance.groupNames = {"mesh", "wmax"};
  instance.alternatives = {"fine", "2.5"};
  LAIndirectMatrixSolveConfig tagged;
  read(tagged, "{ runName run }\n", false, instance);
  EXPECT_EQ(tagged.runName, "-3run");
  EXPECT_TRUE(runNameTaggedBySolverConfig);
  EXPECT_EQ(tagged.runStem, "../output-3run/-3run");

  // The flag is still true from the tagged read; without this reset the check below could not tell
  // whether the next read had set it.
  resetRunNameTaggedBySolverConfig();
  // Now wmax is paired with "wide", which is no number: the run name stays as it is and the read
  // goes on without a stop.
  instance.alternatives = {"fine", "wide"};
  LAIndirectMatrixSolveConfig unusable;
  read(unusable, "{ runName run }\n", false, instance);
  EXPECT_EQ(unusable.runName, "run");
  EXPECT_FALSE(runNameTaggedBySolverConfig);

  // The reader asks the instance it is given, never the process-wide one.
  configMakerInstance = ConfigMakerInstance();
  configMakerInstance.found = true;
  configMakerInstance.groupNames = {"wmax"};
  configMakerInstance.alternatives = {"7"};
  LAIndirectMatrixSolveConfig untagged;
  read(untagged, "{ runName run }\n");
  EXPECT_EQ(untagged.runName, "run");
  EXPECT_FALSE(runNameTaggedBySolverConfig);
}

TEST_F(SolverSettingsTest, ConfigFileReadUsesTheProcessInstance) {
  configMakerInstance.found = true;
  configMakerInstance.groupNames = {"wmax"};
  configMakerInstance.alternatives = {"1.5"};
  qbtest::writeFile("solver.conf", "{ runName run }\n");
  LAIndirectMatrixSolveConfig c;
  std::ifstream in;
  // No instance is passed, so this entry point falls back on the process-wide one. The value 1.5
  // gives the tag -2.
  c.readConfigFile("solver.conf", in, false);
  EXPECT_EQ(c.runName, "-2run");
}

TEST_F(SolverSettingsTest, RejectedWordsAreEchoedBeforeTheStop) {
  struct Case {
    const char* text;
    const char* echo;
    const char* message;
  };
  // The echo shows the word that was rejected, and its label differs from place to place. In the
  // last row the input ends before a value for m, so the echoed word is empty.
  const Case cases[] = {
      {"{ maxIter 3 }\n", "buf:\tmaxIter\n", "invalid option"},
      {"{ solveMethodsStoppingAtkEqDof { CG cg } }\n", "buf\tcg\n",
       "Cannot cast buf to MatrixSolverType for entry solveMethodsStoppingAtkEqDof"},
      {"{ eigenValuePos2ErrorRelTol { size 2 } }\n", "buf:\tsize\n", "invalid option"},
      {"{ m\n", "buf\n\n", "invalid file format for reading integer\n"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    QB_EXPECT_ECHO_THEN_FATAL(readSettings(text), c.echo, c.message);
  }
}

TEST_F(SolverSettingsTest, InputEndingAfterAWordKeyStops) {
  // Keys that take a word report the unfinished block, whereas a number key such as m reports a
  // bad integer. The second text ends in a comment, which is skipped and not taken as the folder
  // name.
  for (const char* text : {"{ runName", "{ outputBaseName # only a comment\n", "{ doRestore"}) {
    const std::string t = text;
    QB_EXPECT_FATAL(readSettings(t), "end of input while reading the closing } of the solver settings");
  }
}
