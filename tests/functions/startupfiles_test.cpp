/*
 * Checks the life of the start-up output files: stale ones are removed, a stream opens and empties
 * its file on first use, lines stay buffered until closing, and a failed open stops with the path
 * named. The statistics file differs from the rest because it lies outside the working folder and
 * its folder is not created for it. Paths are relative, so the tests rely on a working folder of
 * their own with no SVEStats beside it.
 */
#include "functions/startupfiles.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "functions/startupglobals.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kWorkingFolderFiles = {
    "db.txt",
    "dbRetrievalBug.txt",
    "dbRetrievalFlipSign.txt",
    "dbRetrievalFlipSignNotSureWhichSign.txt",
    "ws.txt",
    "_ellipticSolverWarnings.txt",
    "_EHActiveComponents.txt",
    "dbKappaBC.txt"};

// The path leads out of the working folder, so a test that needs this file first has to create the
// folder.
const std::string kStatisticsFile = "../SVEStats/StatisticOutput/numberOfFractureStrengthEQInf.txt";

} // namespace

TEST(StartupFiles, RemovingTakesAwayEveryStaleFileAndTheStatisticsFileInItsFolder) {
  // Old content in each file makes sure that removal has something to do and that leftover text
  // could be noticed.
  for (const std::string& name : kWorkingFolderFiles) qbtest::writeFile(name, "old content\n");
  fs::create_directories("../SVEStats/StatisticOutput");
  qbtest::writeFile(kStatisticsFile, "old statistics\n");
  // A stream open from before is closed first: its lines do not reappear.
  debugStream() << "from before\n";

  removeStartupFiles();
  for (const std::string& name : kWorkingFolderFiles) EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_FALSE(fs::exists(kStatisticsFile));
  // Just the file goes; its folder has to stay, since a later writer needs it.
  EXPECT_TRUE(fs::is_directory("../SVEStats/StatisticOutput"));
  for (int k = 0; k < kNumStartupFiles; ++k)
    EXPECT_FALSE(isStartupFileOpen(static_cast<StartupFile>(k))) << k;
  // The debug stream has its own query, so it is checked apart from the loop over the start-up
  // files.
  EXPECT_FALSE(isDebugStreamOpen());

  // The first write makes a file again, with only its own lines.
  debugStream() << "now\n";
  // Lines are held in the buffer, so the stream must be closed before the file is read back.
  closeDebugStream();
  EXPECT_EQ(qbtest::readFileOrEmpty("db.txt"), "now\n");
  EXPECT_FALSE(fs::exists("ws.txt"));
}

TEST(StartupFiles, RemovingLeavesWhatIsNoPlainFileAndNeedsNoStatisticsFolder) {
  fs::create_directory("ws.txt");  // a folder in a file's place
  // The file inside makes this folder non-empty, and its text shows that nothing in it was
  // touched.
  qbtest::writeFile("ws.txt/inside.txt", "kept\n");
  // std::filesystem::remove deletes an empty folder without complaint, so this one survives just
  // when removal looks at the file type first.
  fs::create_directory("db.txt");  // an empty one
  EXPECT_FALSE(qbtest::fatalStopOf([] { removeStartupFiles(); }).has_value());
  EXPECT_TRUE(fs::is_directory("ws.txt"));
  EXPECT_EQ(qbtest::readFileOrEmpty("ws.txt/inside.txt"), "kept\n");
  EXPECT_TRUE(fs::is_directory("db.txt"));
  // Removal must not create the statistics folder as a side effect.
  EXPECT_FALSE(fs::exists("../SVEStats"));
}

TEST(StartupFiles, WithoutTheStatisticsFolderItsFileCannotBeWritten) {
  EXPECT_FALSE(isStartupFileOpen(StartupFile::FractureStrengthEQInf));
  // Its writer stops, naming the path, instead of losing the lines.
  EXPECT_EQ(qbtest::stopMessageOf([] { startupFileStream(StartupFile::FractureStrengthEQInf); }),
            "Cannot open the file " + kStatisticsFile +
                " for writing: its folder ../SVEStats/StatisticOutput does not exist\n");
  // The failed open leaves no folder behind, so a second attempt would meet the same condition.
  EXPECT_FALSE(fs::exists("../SVEStats"));
}

// A stream not opened at start-up opens on first use, emptying the file, and keeps its lines in
// its buffer until it is closed.
TEST(StartupFiles, FirstUseOpensEmptiedAndBuffered) {
  qbtest::writeFile("ws.txt", "left by an earlier run\n");
  EXPECT_FALSE(isStartupFileOpen(StartupFile::WaveSpeed));
  // The old line is gone as soon as the stream opens, although the new text has not reached the
  // disk.
  startupFileStream(StartupFile::WaveSpeed) << "speed\t" << 2.5 << "\n";
  EXPECT_TRUE(isStartupFileOpen(StartupFile::WaveSpeed));
  // Empty because the file was truncated on opening and the short line still sits in the buffer;
  // closing below writes both lines in order.
  EXPECT_EQ(qbtest::readFileOrEmpty("ws.txt"), "");
  startupFileStream(StartupFile::WaveSpeed) << "second\n";
  closeStartupFile(StartupFile::WaveSpeed);
  EXPECT_EQ(qbtest::readFileOrEmpty("ws.txt"), "speed\t2.5\nsecond\n");
  EXPECT_EQ(startupFilePath(StartupFile::WaveSpeed), "ws.txt");
}

TEST(StartupFiles, AFileThatCannotBeOpenedStopsNamingIt) {
  fs::create_directory("_EHActiveComponents.txt"); // a folder in the file's place
  // The folder of this file exists, so the message ends without the clause about a missing folder
  // that the statistics file gets.
  EXPECT_EQ(qbtest::stopMessageOf([] { startupFileStream(StartupFile::EHActiveComponents); }),
            "Cannot open the file _EHActiveComponents.txt for writing\n");
}

TEST(StartupFiles, EveryFileIsAProcessItemClosedByItsReset) {
  std::vector<qbtest::StateItemCase> cases;
  for (int k = 0; k < kNumStartupFiles; ++k) {
    const auto file = static_cast<StartupFile>(k);
    // Opening this one would stop without its folder, so it gets its own case below, which creates
    // the folder first.
    if (file == StartupFile::FractureStrengthEQInf) continue;
    const std::string path = startupFilePath(file);
    // Each case holds a name, a scope, an action that opens the stream and a test that it is
    // closed again. The file is captured by value because the lambdas run after the loop has
    // ended.
    cases.push_back({"start-up file " + path, StateScope::PerProcess,
                     [file] { startupFileStream(file); },
                     [file] { return !isStartupFileOpen(file); }});
  }
  cases.push_back({"start-up file numberOfFractureStrengthEQInf.txt", StateScope::PerProcess,
                   [] {
                     fs::create_directories("../SVEStats/StatisticOutput");
                     startupFileStream(StartupFile::FractureStrengthEQInf);
                   },
                   [] { return !isStartupFileOpen(StartupFile::FractureStrengthEQInf); }});
  // Run once the list is complete, so the opening actions take place here and not while the cases
  // are collected.
  qbtest::expectStateItemsReset(cases);
}
