// The set-up record of one slab solve: filling it, and its state file written and read back.
#include "elliptic/slabsetuprecord.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elliptic/slaboutputnames.h"
#include "elliptic/waveslabsolvermanager.h"
#include "support/testsupport.h"

namespace {

using qb::SlabSetupRecord;
using qb::WaveSlabSolverManager;

// A restorable configuration whose slab files go to "../outputR".
class SlabStateTest : public ::testing::Test {
protected:
  // Runs before each test. Reading a state file needs doRestore, and writing one needs the folder
  // to exist, since a file that cannot be opened stops the program.
  void SetUp() override {
    manager.runName = "R";
    manager.doRestore = true;
    std::filesystem::create_directories("../outputR");
  }

  // Values that are exact in binary.
  SlabSetupRecord sample() {
    SlabSetupRecord r;
    // The record points at the fixture's manager and does not own it, so later changes to the
    // manager reach records already made.
    r.wssManager = &manager;
    // The cumulative step and icT choose the state file, here "_cumk_7_type_z.oslog". A test that
    // changes either one has to read back with the same values.
    r.current_cumulative_k = 7;
    r.icT = qb::sict_z;
    r.compNo = 1;
    r.current_k = 2;
    r.cycle_No = 1;
    r.prevK = 1;
    r.prev_cummulative_k = 6;
    r.k4Sln = 2;
    r.current_meshNo = 3;
    r.convergedSlnStage = true;
    r.slnT = qb::lao_x;
    r.resSlnT = qb::lao_Resx;
    r.AslnT = qb::lao_none;
    r.providedSlabMaxTime = 2.5;
    r.ICTransferDone = true;
    r.activeStage = qb::sas_PPa_TimeIntValsAp;
    r.b_slabAnalysisStage[0] = true;
    r.b_slabAnalysisStage[1] = false;
    r.b_slabAnalysisStage[2] = true;
    r.x_vec = {0.5, -0.25};
    return r;
  }

  // Compares field by field and leaves out wssManager, which is not part of the saved state.
  // Doubles are compared exactly, so a value that lost digits in the text fails.
  static void expectSameRecord(const SlabSetupRecord& a, const SlabSetupRecord& b) {
    EXPECT_EQ(a.current_cumulative_k, b.current_cumulative_k);
    EXPECT_EQ(a.icT, b.icT);
    EXPECT_EQ(a.compNo, b.compNo);
    EXPECT_EQ(a.current_k, b.current_k);
    EXPECT_EQ(a.cycle_No, b.cycle_No);
    EXPECT_EQ(a.prevK, b.prevK);
    EXPECT_EQ(a.prev_cummulative_k, b.prev_cummulative_k);
    EXPECT_EQ(a.k4Sln, b.k4Sln);
    EXPECT_EQ(a.current_meshNo, b.current_meshNo);
    EXPECT_EQ(a.convergedSlnStage, b.convergedSlnStage);
    EXPECT_EQ(a.slnT, b.slnT);
    EXPECT_EQ(a.resSlnT, b.resSlnT);
    EXPECT_EQ(a.AslnT, b.AslnT);
    EXPECT_EQ(a.providedSlabMaxTime, b.providedSlabMaxTime);
    EXPECT_EQ(a.ICTransferDone, b.ICTransferDone);
    EXPECT_EQ(a.activeStage, b.activeStage);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.b_slabAnalysisStage[i], b.b_slabAnalysisStage[i]) << i;
    EXPECT_EQ(a.x_vec, b.x_vec);
  }

  // GoogleTest builds a new fixture for each test, so flags changed in one test do not carry over
  // to another.
  WaveSlabSolverManager manager;
};

// Fixes the text format: a key, a tab and the value on each line, flags as 1 or 0, and enum values
// as names without their prefix. The stage flags follow their count, 3, on a line of their own,
// and the vector stands between braces.
TEST_F(SlabStateTest, TheStateFileText) {
  sample().writeStateFile();
  EXPECT_EQ(qbtest::readFileOrEmpty("../outputR/_cumk_7_type_z.oslog"),
            "current_cumulative_k\t7\n"
            "icT\tz\n"
            "compNo\t1\n"
            "current_k\t2\n"
            "cycle_No\t1\n"
            "prevK\t1\n"
            "prev_cummulative_k\t6\n"
            "k4Sln\t2\n"
            "current_meshNo\t3\n"
            "convergedSlnStage\t1\n"
            "slnT\tx\n"
            "resSlnT\tResx\n"
            "AslnT\tnone\n"
            "providedSlabMaxTime\t2.5\n"
            "ICTransferDone\t1\n"
            "activeStage\tPPa_TimeIntValsAp\n"
            "b_slabAnalysisStage\t3\n"
            "1\t0\t1\t\n"
            "x_vec\n"
            "{\t0.5\t-0.25\t}\n");
}

// A double needs up to 17 significant digits to survive the trip through text. With six,
// 123456.78901234567 would come back as 123457.
TEST_F(SlabStateTest, WrittenAndReadBackToAnEqualRecordWithSeventeenDigits) {
  SlabSetupRecord written = sample();
  // Values that six digits would change.
  written.x_vec = {0.1, 1.0 / 3.0, -2.0 / 7.0 * 1e-5, 123456.78901234567};
  written.providedSlabMaxTime = 1.0 / 3.0;
  written.activeStage = qb::sas_none;
  // This also moves the file to "_cumk_7_type_nz.oslog", so the reads below ask for sict_nz.
  written.icT = qb::sict_nz;
  written.writeStateFile();

  SlabSetupRecord read;
  // Must be set before reading, because readStateFile stops on a null manager.
  read.wssManager = &manager;
  ASSERT_TRUE(read.readStateFile(7, 1, qb::sict_nz));
  expectSameRecord(written, read);
  // Together with the comparison above, this pins the numeric value of sas_none to 2.
  EXPECT_EQ(read.activeStage, 2);
  // The state file carries no component number: component 0 of the step reads the same file.
  SlabSetupRecord other;
  other.wssManager = &manager;
  ASSERT_TRUE(other.readStateFile(7, 0, qb::sict_nz));
  // The record ends up with compNo 1 from the file although component 0 was asked for: the
  // argument does not override the stored value.
  expectSameRecord(written, other);
}

// Reading and writing work on plain streams here, without a manager or a file name. The output
// must match the seed byte for byte, so a change in key order, spacing or precision shows up.
TEST_F(SlabStateTest, TheFuzzSeedIsAStateThatWritesBackUnchanged) {
  const std::string seed = qbtest::fuzzSeed("slab_state", "seed-state");
  std::istringstream in(seed);
  SlabSetupRecord read;
  read.readState(in);
  SlabSetupRecord expected = sample();
  expected.wssManager = nullptr;
  // The seed differs from sample() in this value and in x_vec. Neither 1/3 nor 0.1 is exact in
  // binary, so they exercise the full precision.
  expected.providedSlabMaxTime = 1.0 / 3.0;
  expected.x_vec = {0.1, -0.25};
  expectSameRecord(expected, read);
  std::ostringstream out;
  read.writeState(out);
  EXPECT_EQ(out.str(), seed);
}

TEST_F(SlabStateTest, NothingIsReadWithoutRestoreUnderBlackboxOrWithoutAFile) {
  const SlabSetupRecord written = sample();
  written.writeStateFile();
  // The mesh number 42 and the empty vector are markers: a refused read must return false and
  // leave both alone. The lambda changes the fixture's manager, and its flags stay changed after
  // the call.
  const auto untouched = [this](bool restore, bool blackbox, int step) {
    manager.doRestore = restore;
    manager.simpleOperation = blackbox;
    SlabSetupRecord record;
    record.wssManager = &manager;
    record.current_meshNo = 42;
    const bool read = record.readStateFile(step, 1, qb::sict_z);
    EXPECT_EQ(record.current_meshNo, 42);
    EXPECT_TRUE(record.x_vec.empty());
    return read;
  };
  // The file of step 7 exists for the first two calls, so only the flags can refuse them. In the
  // third the flags allow reading, but step 8 has no file.
  EXPECT_FALSE(untouched(false, false, 7));
  EXPECT_FALSE(untouched(true, true, 7));
  EXPECT_FALSE(untouched(true, false, 8));
  // The same file is read when a restore is asked for.
  manager.doRestore = true;
  manager.simpleOperation = false;
  SlabSetupRecord record;
  record.wssManager = &manager;
  EXPECT_TRUE(record.readStateFile(7, 1, qb::sict_z));
  // The mesh number from sample(), so the file that was passed over above was readable all along.
  EXPECT_EQ(record.current_meshNo, 3);
}

TEST_F(SlabStateTest, Stops) {
  // A new record has no manager, and both file functions check for that before anything else can
  // go wrong.
  SlabSetupRecord orphan;
  QB_EXPECT_FATAL(orphan.readStateFile(0, 0, qb::sict_nz), "(wssManager == NULL)");
  QB_EXPECT_FATAL(orphan.writeStateFile(), "(wssManager == NULL)");

  // A state file that cannot be written stops naming it.
  SlabSetupRecord record = sample();
  // The record sees the new name through its pointer. No folder "../outputMissing" has been made,
  // so opening the file fails.
  manager.runName = "Missing";
  QB_EXPECT_FATAL(record.writeStateFile(),
                  "the slab state file ../outputMissing/_cumk_7_type_z.oslog cannot be opened "
                  "for writing");

  // Damaged state text stops with the typed-read and name messages.
  struct Case {
    std::string text;
    std::string message;
  };
  std::ostringstream good;
  sample().writeState(good);
  const std::string text = good.str();
  // The later cases cut sound text just before a key and append a bad value, so the reader gets
  // through all earlier fields first. Names are case-sensitive: "z" is accepted, "Z" is not.
  // Cutting at "x_vec" without adding anything tests the end of input.
  const std::vector<Case> cases = {
      {"current_cumulative_k\tseven\n", "invalid file format for reading integer\n"},
      {"current_cumulative_k\t7\nicT\tZ\n", "invalid input parameter\n"},
      {text.substr(0, text.find("slnT")) + "slnT\tnothing\n", "invalid input parameter\n"},
      {text.substr(0, text.find("x_vec")), "end of input while reading a key of the slab state"},
      {text.substr(0, text.find("providedSlabMaxTime")) + "providedSlabMaxTime\tlong\n",
       "invalid file format for reading double\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(
        {
          std::istringstream in(c.text);
          SlabSetupRecord damaged;
          damaged.readState(in);
        },
        c.message);
  }
}

// Many neighbouring arguments are plain integers, so two swapped ones would still compile. The
// checks below tie each position to its field.
TEST(SlabSetupRecordFill, SixteenValuesInTheirOrder) {
  WaveSlabSolverManager manager;
  SlabSetupRecord record;
  // Set beforehand to see what filling does to old contents: ICTransferDone is reset to false,
  // while activeStage keeps its value.
  record.activeStage = qb::sas_FEM;
  record.ICTransferDone = true;
  // After the converged flag come mesh 4, step 3, cumulative step 11, cycle 2, previous step 1,
  // previous cumulative step 9, k4Sln 3 and component 1. The step and k4Sln agree, so the vector
  // is kept.
  qb::fillSlabSetupRecord(record, {1.5, 2.5}, qb::sict_z, true, 4, 3, 11, 2, 1, 9, 3, 1,
                          qb::lao_x, qb::lao_Resx, qb::lao_Ap, &manager, 6.25);
  EXPECT_EQ(record.icT, qb::sict_z);
  EXPECT_TRUE(record.convergedSlnStage);
  EXPECT_EQ(record.current_meshNo, 4);
  EXPECT_EQ(record.current_k, 3);
  EXPECT_EQ(record.current_cumulative_k, 11);
  EXPECT_EQ(record.cycle_No, 2);
  EXPECT_EQ(record.prevK, 1);
  EXPECT_EQ(record.prev_cummulative_k, 9);
  EXPECT_EQ(record.k4Sln, 3);
  EXPECT_EQ(record.compNo, 1);
  EXPECT_EQ(record.slnT, qb::lao_x);
  EXPECT_EQ(record.resSlnT, qb::lao_Resx);
  EXPECT_EQ(record.AslnT, qb::lao_Ap);
  EXPECT_EQ(record.wssManager, &manager);
  EXPECT_EQ(record.providedSlabMaxTime, 6.25);
  EXPECT_EQ(record.x_vec, (std::vector<double>{1.5, 2.5}));
  EXPECT_FALSE(record.b_slabAnalysisStage[0] || record.b_slabAnalysisStage[1] ||
               record.b_slabAnalysisStage[2] || record.ICTransferDone);
  EXPECT_EQ(record.activeStage, qb::sas_FEM);

  // Initial data from another step's grid: the vector is not this slab's.
  SlabSetupRecord other;
  // Here k4Sln is 2 while the current step is 3, so the vector passed in is dropped and x_vec
  // stays empty.
  qb::fillSlabSetupRecord(other, {1.5}, qb::sict_nz, false, 0, 3, 11, 2, 1, 9, 2, 0, qb::lao_x,
                          qb::lao_none, qb::lao_none, &manager, -1.0);
  EXPECT_TRUE(other.x_vec.empty());
}

}  // namespace
