// The radiative-transfer sub-configuration: the RTE block (defaults, every keyword and alias, the
// norm list, skipped words, failures), the input files it cannot open, the result files, the
// phase functions from the material database and the flagged boundaries, the exact-solution
// problems, the weak form, the derivative requests and the factory registration.
#include "physics/rte/rtesubconfig.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "numerics/phyintcell.h"
#include "physics/rte/rtephysics.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

namespace fs = std::filesystem;

// Makes the folder of the name first when there is one, since an output stream does not create
// folders. An existing file is overwritten, and the stream closes on return, so the text is on
// disk before the next call reads it.
void writeFile(const std::string& name, const std::string& text) {
  if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
  std::ofstream out(name);
  out << text;
}

// A file that cannot be opened gives an empty string, just like an empty file. A test that must
// tell the two apart also asks fs::exists.
std::string readFile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Feeds the text to the block reader through a stream and hands back its answer. The form name the
// reader may set is dropped, as the tests look only at the configuration itself.
bool readBlock(RTESubConfig& sub, const std::string& text) {
  std::istringstream in(text);
  std::string formName;
  return sub.readSpecific(in, formName);
}

// A run whose output folder is a fresh folder of the test's working folder.
std::unique_ptr<PhyConfig> makeRTERun(const std::string& folder = "rte_out") {
  // Emptying the folder first keeps result files of an earlier test or run from passing for new
  // ones. The caller owns the run and must keep it alive as long as a sub-configuration's pConf
  // points at it.
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto run = std::make_unique<PhyConfig>();
  run->outputDirectory = folder;
  run->runName = "case";
  // Rank 3 is what shows up as myid_3 in the result file names.
  run->runOptions.rank = 3;
  run->coordMng.setUp(true, 3, 2);
  return run;
}

// Builds the tensor through its own stream reader: 3 becomes the text "3" and is read back as a
// flag value, in the way flags reach the database entries used below.
vTensor<int> intScalar(int v) {
  vTensor<int> t;
  std::istringstream in(std::to_string(v));
  t.read(in, true);
  return t;
}

// Two descriptors made from the same flag must compare equal, because the tests store map entries
// under one and look them up with a newly made other.
GPDescriptor descriptorOf(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

// The list of registered norms lives outside the sub-configuration object, so it outlasts each
// test. Clearing it before and after keeps norms named by one test from being counted in the next.
class RTESubConfigTest : public ::testing::Test {
protected:
  void SetUp() override { resetRTENorms(); }
  void TearDown() override { resetRTENorms(); }
};

}  // namespace

// Even with nothing between the braces the manager must exist, with layout zth, which is code 3.
// The mode is checked both in the manager and through sub, since the two must agree.
TEST_F(RTESubConfigTest, BracesOnlyGiveTheDefaults) {
  RTESubConfig sub;
  EXPECT_TRUE(readBlock(sub, "{ }"));
  ASSERT_TRUE(sub.rteManager);
  EXPECT_EQ(sub.rteManager->rteModeCode, rteMode_zth);
  EXPECT_EQ(sub.rteManager->getPhaseSpaceDim(), 2);
  EXPECT_EQ(sub.rteCrdCode(), 0);
  EXPECT_EQ(sub.rteModeCode(), 3);
  EXPECT_EQ(sub.rteManager->fluxCounts, std::make_pair(0, 0));
  EXPECT_EQ(sub.rteFactor, 1.0);
  EXPECT_FALSE(sub.hasConstantSource);
  EXPECT_TRUE(sub.descFlagMap.empty());
  EXPECT_TRUE(sub.descParamMap.empty());
  EXPECT_TRUE(sub.rteSources.sources.empty());
  EXPECT_EQ(getNumRTENorms(), 0);
}

TEST_F(RTESubConfigTest, EveryKeywordAndAlias) {
  // The first braces hold flags and the second parameters. After sz comes the number of
  // descriptors, then a pair of numbers for each, ending in its flag: "2 1 1 1 2" names
  // descriptors 1 and 2, which both get 1 under key 0. The second braces give descriptor 1 the
  // value 2.5 under key 7.
  writeFile("rte_in/mat.txt",
            "{ Desc sz 2 1 1 1 2 entrySize 1 key 0 1 }\n"
            "{ Desc sz 1 1 1 entrySize 1 key 7 2.5 }\n");
  writeFile("rte_in/src.txt", "{ source sz 1 intensity 2.5 loc space_size 1 0.0 angle_size 1 0.2 0.4 }");
  writeFile("rte_in/exact.txt", "I a b");
  struct Row {
    std::string text;
    int crd, mode, flux0, flux1;
    double factor;
    bool constant;
  };
  // Between them the first two rows use the capitalised and lower-case spellings. The second also
  // has a comment that ends at its newline and a negative flux count. The third gives RTEMode
  // twice: the later word wins, so rthphi (5) replaces xyzthphi, while the factor, flux counts and
  // coordinate code keep their defaults.
  const Row rows[] = {
      {"{ RTECrd rtex_cyl RTEMode rzth material rte_in/mat.txt Source rte_in/src.txt "
       "ExactSolution rte_in/exact.txt numFluxes 3 4 hasConstantSorce factor 0.5 }",
       1, 4, 3, 4, 0.5, true},
      {"{ # aliases\n RTECrd rtex_sph RTEMode rzthphi Material rte_in/mat.txt source rte_in/src.txt "
       "exactsolution rte_in/exact.txt Numfluxes -1 2 factor 2 }",
       2, 2, -1, 2, 2.0, false},
      {"{ RTEMode xyzthphi RTEMode rthphi }", 0, 5, 0, 0, 1.0, false},
  };
  for (const Row& row : rows) {
    RTESubConfig sub;
    EXPECT_TRUE(readBlock(sub, row.text)) << row.text;
    ASSERT_TRUE(sub.rteManager) << row.text;
    EXPECT_EQ(sub.rteCrdCode(), row.crd) << row.text;
    EXPECT_EQ(sub.rteModeCode(), row.mode) << row.text;
    EXPECT_EQ(sub.rteManager->rteModeCode, row.mode) << row.text;
    EXPECT_EQ(sub.rteManager->fluxCounts, std::make_pair(row.flux0, row.flux1)) << row.text;
    EXPECT_EQ(sub.rteFactor, row.factor) << row.text;
    EXPECT_EQ(sub.hasConstantSource, row.constant) << row.text;
    // The rows that name the material file name the source file too, so this one search decides
    // both checks. A row without them must leave the maps and the source list empty.
    const bool files = row.text.find("mat.txt") != std::string::npos;
    if (files) {
      // Flags for descriptors 1 and 2, parameters for descriptor 1.
      ASSERT_EQ(sub.descFlagMap.size(), 2u) << row.text;
      EXPECT_EQ(sub.descFlagMap.at(descriptorOf(2)).at(0)[0], 1);
      ASSERT_EQ(sub.descParamMap.size(), 1u);
      EXPECT_EQ(sub.descParamMap.at(descriptorOf(1)).at(7)[0], 2.5);
      ASSERT_EQ(sub.rteSources.sources.size(), 1u);
      EXPECT_EQ(sub.rteSources.sources[0].intensity, 2.5);
    } else {
      EXPECT_TRUE(sub.descFlagMap.empty());
      EXPECT_TRUE(sub.rteSources.sources.empty());
    }
  }
}

// Options set before the block is read must survive it. All three entries hold 2, and empty braces
// put no defaults over them: the coordinate code stays 2 and mode 2 is rzthphi, a layout with the
// radial term.
TEST_F(RTESubConfigTest, OptionsAlreadyGivenAreKept) {
  RTESubConfig sub;
  sub.physics_options.resize(3);
  sub.physics_options = 2;
  EXPECT_TRUE(readBlock(sub, "{ }"));
  EXPECT_EQ(sub.rteCrdCode(), 2);
  EXPECT_EQ(sub.rteManager->rteModeCode, rteMode_rzthphi);
  EXPECT_TRUE(sub.rteManager->radialFlag);
}

// Several Error lists in one block add up, and a norm named twice is kept once. The codes stand in
// the order of first mention, not sorted: uNorm1 uNorm2, then uNorm2 uNorm8, gives 0, 4, 2.
TEST_F(RTESubConfigTest, TheErrorListRegistersNorms) {
  struct Row {
    const char* text;
    std::vector<int> codes;
  };
  const Row rows[] = {
      {"{ Error { } }", {}},
      {"{ Error { uNorm2 } }", {4}},
      {"{ error { uNorm1 uNorm2 } Error { uNorm2 uNorm8 } }", {0, 4, 2}},
  };
  for (const Row& row : rows) {
    // The fixture clears the list only once per test, so each row must do it again. Otherwise the
    // third row would start with the 4 left by the second and end as 4, 0, 2.
    resetRTENorms();
    RTESubConfig sub;
    EXPECT_TRUE(readBlock(sub, row.text));
    EXPECT_EQ(getRTENormOptions(), row.codes) << row.text;
  }
}

// An unknown word does not end the reading: the mode after it is still taken, as code 4 for rzth
// shows. The note must carry both the word and the name of the block, so that a user can find the
// typing error.
TEST_F(RTESubConfigTest, UnknownWordsAreSkippedWithANote) {
  RTESubConfig sub;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(readBlock(sub, "{ colour RTEMode rzth }"));
  const std::string note = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(note.find("colour"), std::string::npos) << note;
  EXPECT_NE(note.find("RTE block"), std::string::npos) << note;
  EXPECT_EQ(sub.rteModeCode(), 4);
}

TEST_F(RTESubConfigTest, MalformedBlocksStop) {
  struct Row {
    const char* text;
    const char* message;
  };
  // The last three rows end before the closing brace. Whatever keyword came last, they stop with
  // the message of a failed number reading, so a change to how the end of input is handled shows
  // up here. The second row shows that Error needs braces of its own.
  const Row rows[] = {
      {"RTEMode zth }", "istream should start with {\n"},
      {"{ Error uNorm2 }", "istream should start with {\n"},
      {"{ Error { uNorm3 } }", "wrong input for Error in subconfig file!\n"},
      {"{ RTEMode planar }", "Wrong RTE mode input in subconfig file.\n"},
      {"{ RTECrd rtex_polar }", "invalid input parameter\n"},
      {"{ numFluxes 1 x }", "invalid file format for reading integer\n"},
      {"{ factor big }", "invalid file format for reading double\n"},
      {"{ RTEMode zth", "invalid file format for reading double\n"},
      {"{ material", "invalid file format for reading double\n"},
      {"{ Error { uNorm2", "invalid file format for reading double\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The object is made inside the checked statement, so each row starts from a fresh
    // configuration and nothing read by an earlier row can change the outcome.
    QB_EXPECT_FATAL(
        {
          RTESubConfig sub;
          readBlock(sub, row.text);
        },
        row.message);
  }
}

TEST_F(RTESubConfigTest, InputFilesThatCannotBeOpenedEndWithStatusOne) {
  // The default names point into this folder, so files left there would let the two default rows
  // succeed instead of stopping.
  fs::remove_all("config/RTE");
  struct Row {
    const char* text;
    std::string report;
  };
  // The word default stands for a fixed path below config/RTE, while another word is taken as the
  // file name as it is. The second line of each report is the path that was tried.
  const Row rows[] = {
      {"{ material default }",
       "Unable to open m_strSubConfigFileName file.\nconfig/RTE/RTEParaFlag.txt\n"},
      {"{ material absent_mat.txt }", "Unable to open m_strSubConfigFileName file.\nabsent_mat.txt\n"},
      {"{ Source default }", "Unable to open RTESourceFileName file.\nconfig/RTE/RTESources.txt\n"},
      {"{ source absent_src.txt }", "Unable to open RTESourceFileName file.\nabsent_src.txt\n"},
      {"{ ExactSolution absent_exact.txt }", "Unable to open RTEExactFileName file.\nabsent_exact.txt\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // EXPECT_EXIT runs its statement in a child process, so the exit ends only the child. The
    // report file is on disk and shared with it, so comparing the text before and after shows that
    // these failures write nothing there.
    const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
    EXPECT_EXIT(
        {
          RTESubConfig sub;
          readBlock(sub, row.text);
        },
        ::testing::ExitedWithCode(1), ::testing::HasSubstr(row.report));
    EXPECT_EQ(before, qbtest::readFileOrEmpty("crash_report.txt"));
  }
}

TEST_F(RTESubConfigTest, TheDefaultMaterialFileIsRead) {
  // The empty second braces stand for a parameter section without entries, which is why the
  // parameter map must stay empty although descriptor 4 has a flag.
  writeFile("config/RTE/RTEParaFlag.txt", "{ Desc sz 1 1 4 entrySize 1 key 1 3 } { }");
  RTESubConfig sub;
  EXPECT_TRUE(readBlock(sub, "{ material default }"));
  EXPECT_EQ(sub.descFlagMap.at(descriptorOf(4)).at(1)[0], 3);
  EXPECT_TRUE(sub.descParamMap.empty());
  // The default path is relative to the working folder, so the file is taken away again to keep it
  // from being picked up by later tests.
  fs::remove_all("config/RTE");
}

TEST_F(RTESubConfigTest, ResultFilesOfTheRun) {
  auto run = makeRTERun();
  RTESubConfig sub;
  // The sub-configuration holds only a plain pointer to the run. The run is declared first, so it
  // is destroyed last and outlives the open streams of sub.
  sub.pConf = run.get();
  EXPECT_EQ(sub.fluxFileName(), "rte_out/case_Flux_myid_3.txt");
  // This name carries no rank, unlike the other two, so it is the same for every rank of a run.
  EXPECT_EQ(sub.spaceAngleFileName(), "rte_out/case_Space_Angle.txt");
  EXPECT_EQ(sub.normCalculationsFileName(), "rte_out/case_normCalculations_myid_3.txt");

  // The block opens no file: the run's folder and name are not final while it is read.
  writeFile("rte_out/case_Space_Angle.txt", "left from an earlier run\n");
  EXPECT_TRUE(readBlock(sub, "{ RTEMode rzth }"));
  EXPECT_FALSE(fs::exists("rte_out/case_Flux_myid_3.txt"));
  EXPECT_EQ(readFile("rte_out/case_Space_Angle.txt"), "left from an earlier run\n");
  // Space_Angle is emptied when the result files are opened, then appended to.
  sub.setPrivateOutputFiles();
  EXPECT_TRUE(fs::exists("rte_out/case_Flux_myid_3.txt"));
  EXPECT_EQ(readFile("rte_out/case_Space_Angle.txt"), "");
  // The file is read back through a second stream while this one is still open, so the text must
  // be flushed out of the buffer first.
  sub.spaceAngleStream << "one\n" << std::flush;
  EXPECT_EQ(readFile("rte_out/case_Space_Angle.txt"), "one\n");
  sub.fluxStream << "flux\n" << std::flush;
  EXPECT_EQ(readFile("rte_out/case_Flux_myid_3.txt"), "flux\n");

  // The angular part is the part of mu: part 1 in (r, z, mu).
  EXPECT_EQ(run->coordMng.angularPartIndex, 1);

  sub.privateOutputStream << "norms\n" << std::flush;
  EXPECT_EQ(readFile("rte_out/case_normCalculations_myid_3.txt"), "norms\n");
}

TEST_F(RTESubConfigTest, ResultFilesThatCannotBeOpenedStop) {
  auto run = makeRTERun();
  // makeRTERun has just emptied rte_out, so this folder surely does not exist.
  run->outputDirectory = "rte_out/missing_folder";
  RTESubConfig sub;
  sub.pConf = run.get();
  // Reading succeeds although the folder is unusable, since the names are put to use only when the
  // result files are opened. The stop below names the flux file, the first one to fail.
  EXPECT_TRUE(readBlock(sub, "{ }"));
  QB_EXPECT_FATAL(sub.setPrivateOutputFiles(),
                  "cannot open the radiative-transfer output file "
                  "rte_out/missing_folder/case_Flux_myid_3.txt\n");
  // A run name that would lead out of the output folder must stop as soon as a file name is made
  // from it. Only the stop is checked, not its wording: the helper gives "(no stop)" when the call
  // returns normally.
  run->runName = "../case";
  EXPECT_NE(qbtest::stopMessageOf([&] { sub.spaceAngleFileName(); }), "(no stop)");
}

TEST_F(RTESubConfigTest, PhaseFunctionsFromTheMaterialDatabase) {
  RTESubConfig sub;
  ASSERT_TRUE(readBlock(sub, "{ RTEMode rzth }"));
  sub.matPtDatabase = std::make_unique<PhyMatPtDatabase>();
  auto& db = sub.matPtDatabase->matDatabase;
  // Cells: 1 Rayleigh, 2 no scattering (flag 0), 3 Legendre; 4 has no flag at all.
  db[descriptorOf(1)].flags[0] = intScalar(1);
  db[descriptorOf(2)].flags[0] = intScalar(0);
  db[descriptorOf(3)].flags[0] = intScalar(2);
  // Indexing creates the entry and clearing its properties leaves it without flags. This checks
  // that a descriptor known to the database but lacking key 0 is treated as having no phase
  // function.
  db[descriptorOf(4)].properties.clear();
  // Boundaries: 10 isotropic and flagged, 11 flagged without a function, 12 flag 1 of 2.
  for (int f : {10, 11, 12}) db[descriptorOf(f)].cellLevel = false;
  db[descriptorOf(10)].flags[0] = intScalar(3);
  db[descriptorOf(10)].flags[1] = intScalar(1);
  db[descriptorOf(11)].flags[1] = intScalar(1);
  db[descriptorOf(12)].flags[1] = intScalar(2);
  // Only the cells are listed here. The boundary descriptors 10 to 12 are left out, so they must
  // be found through the database itself, by their cellLevel being false.
  sub.descData.pDescriptors = {descriptorOf(1), descriptorOf(2), descriptorOf(3), descriptorOf(4)};

  sub.afterMaterialDatabase();
  const RTE_Manager& m = *sub.rteManager;
  // Of the four cells only 1 and 3 get a function: flag 0 with value 1 gives Rayleigh and 2 gives
  // Legendre, while value 0 and a missing flag both leave the cell out of the map.
  ASSERT_EQ(m.interiorPhaseFunctions.size(), 2u);
  EXPECT_EQ(m.interiorPhaseFunctions.at(descriptorOf(1))->phaseType, rtePhase_rayleigh);
  EXPECT_EQ(m.interiorPhaseFunctions.at(descriptorOf(3))->phaseType, rtePhase_legendre);
  // Each phase function keeps a plain pointer to the manager whose map it sits in, so it must be
  // the address of the manager that sub holds now.
  EXPECT_EQ(m.interiorPhaseFunctions.at(descriptorOf(1))->manager, sub.rteManager.get());
  ASSERT_EQ(m.boundaryPhaseFunctions.size(), 1u);
  EXPECT_EQ(m.boundaryPhaseFunctions.at(descriptorOf(10))->phaseType, rtePhase_exact);
  EXPECT_EQ(m.boundaryPhaseFunctions.at(descriptorOf(10))->manager, sub.rteManager.get());
  // Only the value 1 under key 1 flags a boundary. Descriptor 12 has the value 2 there and stays
  // out, while 11 is in even though it has no phase function.
  EXPECT_EQ(m.flaggedBoundaryDescriptors,
            (std::set<GPDescriptor>{descriptorOf(10), descriptorOf(11)}));
  EXPECT_TRUE(sub.hasPhaseFunctions(true));
  EXPECT_TRUE(sub.hasPhaseFunctions(false));

  struct Row {
    int flag;
    bool interior, result, flagged;
  };
  // The same descriptor is asked for both as interior and as boundary, because the two lookups are
  // separate: 10 has data only as a boundary and 1 only as an interior. Descriptor 11 counts as
  // having data because it is flagged.
  const Row rows[] = {
      {1, true, true, false},   {2, true, false, false},  {3, true, true, false},
      {10, true, false, false}, {10, false, true, true},  {11, false, true, true},
      {12, false, false, false}, {1, false, false, false},
  };
  for (const Row& row : rows) {
    // Starting from the opposite of the expected value shows that the call writes the output in
    // every row, also when it returns false.
    bool flagged = !row.flagged;
    EXPECT_EQ(sub.hasPhaseDataAt(descriptorOf(row.flag), row.interior, flagged), row.result)
        << row.flag << " " << row.interior;
    EXPECT_EQ(flagged, row.flagged) << row.flag << " " << row.interior;
  }

  // An element interior is never a flagged boundary, even with a flagged descriptor.
  PhyIntCellBASE interiorCell;
  interiorCell.desc = descriptorOf(10);
  interiorCell.InteriorInt = true;
  EXPECT_FALSE(sub.isFlaggedBoundaryCell(interiorCell));
  PhyIntCellBASE facet;
  facet.desc = descriptorOf(10);
  facet.cellT = PhyCellType(boundaryT);
  EXPECT_TRUE(sub.isFlaggedBoundaryCell(facet));
  facet.desc = descriptorOf(12);
  EXPECT_FALSE(sub.isFlaggedBoundaryCell(facet));

  // A database without any: the flags are cleared again.
  sub.matPtDatabase->matDatabase.clear();
  // A second call must rebuild the maps and not add to them. The descriptor list still names cells
  // 1 to 4, so this also shows that a listed cell missing from the database is passed over.
  sub.setPhaseFunctions();
  EXPECT_FALSE(sub.hasPhaseFunctions(true));
  EXPECT_FALSE(sub.hasPhaseFunctions(false));
  EXPECT_TRUE(sub.rteManager->interiorPhaseFunctions.empty());
}

TEST_F(RTESubConfigTest, AnUnknownPhaseTypeStops) {
  RTESubConfig sub;
  ASSERT_TRUE(readBlock(sub, "{ }"));
  sub.matPtDatabase = std::make_unique<PhyMatPtDatabase>();
  // Types 1, 2 and 3 are used above and 0 means no scattering; 9 is none of these and must stop,
  // not be taken as no scattering.
  sub.matPtDatabase->matDatabase[descriptorOf(1)].flags[0] = intScalar(9);
  sub.descData.pDescriptors = {descriptorOf(1)};
  QB_EXPECT_FATAL(sub.setPhaseFunctions(), "wrong phase type!\n");
}

TEST_F(RTESubConfigTest, ExactSolutionProblems) {
  const int exact[] = {221, 331, 334, 337, 442, 443, 444, 445, 446, 449, 511};
  // Several of these lie right beside a problem with an exact solution, such as 335 after 334, 447
  // after 446 and 512 after 511. They would fail if the list were turned into ranges.
  const int other[] = {0, 12, 16, 335, 447, 448, 512};
  for (int p : exact) {
    RTESubConfig sub;
    sub.descData.icbcNo = p;
    sub.finalizeSettings();
    EXPECT_EQ(sub.phyExactRefSlnsMode, 2) << p;
    EXPECT_TRUE(sub.b_SChasExactSolution) << p;
  }
  for (int p : other) {
    RTESubConfig sub;
    sub.descData.icbcNo = p;
    sub.finalizeSettings();
    EXPECT_EQ(sub.phyExactRefSlnsMode, 0) << p;
    EXPECT_FALSE(sub.b_SChasExactSolution) << p;
  }
}

TEST_F(RTESubConfigTest, WeakFormAndFields) {
  RTESubConfig sub;
  // The terms do not depend on the block, so none is read. Each interior term is weighted by the
  // intensity: its derivative term enters with +1, the source with -1, and the intensity itself
  // with a factor that is not constant.
  sub.setFEMTermsBase(0);
  const auto& interior = sub.femAsbmlyInstBase.weightField_Assembly_InteriorBase_Omega;
  ASSERT_EQ(interior.size(), 3u);
  const int fields[] = {dS, Src, Val};
  const double factors[] = {1.0, -1.0, 1.0};
  const bool constant[] = {true, true, false};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(interior[i].weight, PhyFldC(pf_RTEI, Val)) << i;
    EXPECT_EQ(interior[i].field, PhyFldC(pf_RTEI, fields[i])) << i;
    EXPECT_EQ(interior[i].hasConstantFactor, constant[i]) << i;
    // The factor is compared only where it is constant; the last entry of factors just fills the
    // array and is never used.
    if (constant[i]) {
      EXPECT_EQ(interior[i].termConstantFactor, factors[i]) << i;
    }
    EXPECT_EQ(interior[i].e_IndexField, -4) << i;
    EXPECT_FALSE(interior[i].StarSource_Val) << i;
  }
  const auto& facet = sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdx;
  ASSERT_EQ(facet.size(), 1u);
  EXPECT_EQ(facet[0].weight, PhyFldC(pf_RTEI, Val));
  // The facet needs a single term, which pairs the weight with both the star value and the
  // interior value. StarSource_Val is set here and on none of the interior terms.
  EXPECT_EQ(facet[0].field, PhyFldC(pf_RTEI, Val));
  EXPECT_EQ(facet[0].star, PhyFldC(pf_RTEI, Star));
  EXPECT_TRUE(facet[0].StarSource_Val);
  EXPECT_FALSE(facet[0].hasConstantFactor);
  EXPECT_EQ(facet[0].wfProductT, wfp_N);
  EXPECT_TRUE(sub.femAsbmlyInstBase.weightField_Assembly_FacetBase_sdt.empty());

  // Starting with foreign fields shows that the calls replace the contents and do not add to them.
  sub.computablePhyFlds = {pf_Disp};
  sub.setFieldMaps();
  EXPECT_EQ(sub.computablePhyFlds, (std::set<phyF>{pf_RTEI}));
  EXPECT_EQ(sub.computablePhyFldsIncludingInterpolatedFields, (std::set<phyF>{pf_RTEI}));
  sub.convervedSystemFlds = {pf_Disp, pf_Vel};
  sub.setConservedSystemFlds();
  EXPECT_EQ(sub.convervedSystemFlds, (std::vector<phyF>{pf_RTEI}));
}

TEST_F(RTESubConfigTest, DerivativeRequestsFollowTheRadialTerm) {
  // Space (r, z), the extra part (phi) 1, time-like part mu: the block of a layout that streams
  // along the azimuth makes the azimuth's part the extra part, whose first derivatives the
  // interior then asks for; the others leave it alone.
  auto run = makeRTERun();
  run->coordMng.extraPartIndex = 1;
  DerivOrderFlags expectedPlain(0), expectedRadial(0), expectedFacet(0);
  // The expected flags come from the coordinate manager itself, while its extra part is still 1.
  // They must be built before the loop sets that index back to -1.
  run->coordMng.setRequiredDerivatives(expectedPlain, 3, 0);
  run->coordMng.setRequiredDerivatives(expectedRadial, 3, 1);
  run->coordMng.setRequiredDerivatives(expectedFacet, 1, -1);
  // If the two sets were equal, the comparison in the loop could not tell the layouts apart and
  // would pass for either.
  ASSERT_NE(expectedPlain.computeDH, expectedRadial.computeDH);
  ASSERT_EQ(expectedRadial.computeDH[1], 1);
  for (const char* mode : {"rzth", "rzthphi"}) {
    RTESubConfig sub;
    sub.pConf = run.get();
    // The run is shared by both passes, so the index is reset each time. Only then does a 1 after
    // reading prove that this block set it.
    run->coordMng.extraPartIndex = -1;
    ASSERT_TRUE(readBlock(sub, std::string("{ RTEMode ") + mode + " }"));
    EXPECT_EQ(run->coordMng.extraPartIndex, sub.rteManager->radialFlag ? 1 : -1) << mode;
    // Comes after the block has been read, since it depends on the manager made there; the end of
    // this test shows the stop when that order is broken.
    sub.setupFormulation();
    EXPECT_TRUE(sub.intInterior);
    EXPECT_TRUE(sub.intFacet);
    const DerivOrderFlags& want = sub.rteManager->radialFlag ? expectedRadial : expectedPlain;
    EXPECT_EQ(sub.interiorCompL.computeDH, want.computeDH) << mode;
    EXPECT_EQ(sub.interiorCompL.computeDerOrderMax, want.computeDerOrderMax) << mode;
    EXPECT_EQ(sub.facetCompL.computeDH, expectedFacet.computeDH) << mode;
  }
  RTESubConfig unread;
  unread.pConf = run.get();
  QB_EXPECT_FATAL(unread.setupFormulation(),
                  "the RTE block of the radiative-transfer sub-configuration was not read\n");
}

TEST_F(RTESubConfigTest, TheFactoryMakesItForTheRadiativeTransferType) {
  // The type has to be registered before the factory is asked for it. The cast then checks the
  // class of the object made, and phyFT that it carries the type it was asked for.
  installPhySubConfigs();
  registerRTEPhysics();
  std::unique_ptr<PhySubConfig> made = PhySubConfigFactory(pt_RTE);
  ASSERT_TRUE(made);
  EXPECT_NE(dynamic_cast<RTESubConfig*>(made.get()), nullptr);
  EXPECT_EQ(made->phyFT, pt_RTE);
}
