/*
 * Exercises the small records that a run's configuration is made of: a cache of output streams
 * opened by integer key, readers for initial-guess, labelled and finite-difference settings, and
 * the adaptivity logs that one run writes and the next one reads. The readers take their text from
 * string streams, and bad text must stop with an exact message. The cache and log tests work on
 * real files in the current directory. They close the writing object, by scope or by reset, before
 * they check what it wrote.
 */
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyauxiliaryclasses.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Swaps the buffer behind std::cout for a string while action runs. The old buffer has to go back
// before captured is destroyed, or later prints would use a dead buffer.
std::string captureConsole(const std::function<void()>& action) {
  std::ostringstream captured;
  std::streambuf* const previous = std::cout.rdbuf(captured.rdbuf());
  action();
  std::cout.rdbuf(previous);
  return captured.str();
}

// The inner scope matters: the destructor writes the use counts to the long log and closes the
// streams, so the files are read only after the scope ends.
TEST(KeyedOutputStreamCacheTest, OpensEachKindOncePerKeyAndLogsUseCounts) {
  {
    KeyedOutputStreamCache cache;
    cache.registerOutput("out", "txt", false, 0);
    // Registering at slot 3 when only slot 0 is taken fills slots 1 and 2 with the base name none,
    // extension txt and no appending, so a key opens four files.
    cache.registerOutput("data", "bin", true, 3);
    EXPECT_EQ((std::vector<std::string>{"out", "none", "none", "data"}), cache.baseNames);
    EXPECT_EQ((std::vector<std::string>{"txt", "txt", "txt", "bin"}), cache.extensions);
    EXPECT_EQ((std::vector<bool>{false, false, false, true}), cache.appendFlags);
    ASSERT_NE(nullptr, cache.log);
    ASSERT_TRUE(cache.longLog && cache.longLog->is_open());

    std::vector<std::ofstream*> first, again;
    ASSERT_TRUE(cache.getOrOpen({5}, first));
    ASSERT_EQ(4u, first.size());
    EXPECT_EQ((std::vector<std::string>{"out_5.txt", "none_5.txt", "none_5.txt", "data_5.bin"}),
              cache.fileNames.at({5}));
    *first[0] << "once";
    // A known key returns false but still hands back the same stream pointers and raises the use
    // count to 2.
    EXPECT_FALSE(cache.getOrOpen({5}, again));
    EXPECT_EQ(first, again);
    EXPECT_EQ(2, cache.useCounts.at({5}));

    std::vector<std::ofstream*> pair, none;
    // Key entries are joined to the base name with underscores, so {3, 0} gives out_3_0.txt and
    // the empty key gives plain out.txt.
    ASSERT_TRUE(cache.getOrOpen({3, 0}, pair));
    EXPECT_EQ("out_3_0.txt", cache.fileNames.at({3, 0})[0]);
    ASSERT_TRUE(cache.getOrOpen({}, none));
    EXPECT_EQ("out.txt", cache.fileNames.at({})[0]);
    cache.logKey(5, 0.25);
  }
  EXPECT_EQ("once", qbtest::readFileOrEmpty("out_5.txt"));
  EXPECT_TRUE(std::filesystem::exists("data_3_0.bin"));
  EXPECT_EQ("sz\t1\tinds\t5\tvals\t0.25\n", qbtest::readFileOrEmpty("out.log"));
  // Lines follow the sorted order of the keys, not the order of opening: {} first, then {3, 0},
  // then {5}. Each holds the key's length, its entries and its count, so {5}, asked for twice,
  // ends in 2.
  EXPECT_EQ("DestructorDelSz\t0\tCntr\t1\n\n"
            "DestructorDelSz\t2\t3\t0\tCntr\t1\n\n"
            "DestructorDelSz\t1\t5\tCntr\t2\n\n",
            qbtest::readFileOrEmpty("out__long.log"));
}

// The file that the run rewrites whole at its end gets no stream (it is neither opened nor
// emptied), whatever the spelling of its path; the key's other kinds and other keys open as
// usual, and the key still counts its uses.
TEST(KeyedOutputStreamCacheTest, TheFileRewrittenAtTheEndGetsNoStream) {
  qbtest::writeFile("out.txt", "extent\n");
  {
    KeyedOutputStreamCache cache;
    cache.registerOutput("out", "txt", false);
    cache.registerOutput("data", "txt", false);
    // The empty key names out.txt, which this path also reaches once ./ and sub/.. are resolved. A
    // plain comparison of the two strings would miss the match and truncate the file.
    cache.rewrittenAtEnd = "./sub/../out.txt";
    std::vector<std::ofstream*> none, again, five;
    ASSERT_TRUE(cache.getOrOpen({}, none));
    ASSERT_EQ(2u, none.size());
    EXPECT_EQ(nullptr, none[0]);
    ASSERT_NE(nullptr, none[1]);
    *none[1] << "data";
    EXPECT_FALSE(cache.getOrOpen({}, again));
    EXPECT_EQ(none, again);
    // The name stays listed although its stream is null, so callers must test the pointer, not the
    // name.
    EXPECT_EQ((std::vector<std::string>{"out.txt", "data.txt"}), cache.fileNames.at({}));
    ASSERT_TRUE(cache.getOrOpen({5}, five));
    ASSERT_NE(nullptr, five[0]);
    *five[0] << "five";
  }
  EXPECT_EQ("extent\n", qbtest::readFileOrEmpty("out.txt"));
  EXPECT_EQ("data", qbtest::readFileOrEmpty("data.txt"));
  EXPECT_EQ("five", qbtest::readFileOrEmpty("out_5.txt"));
  EXPECT_EQ("DestructorDelSz\t0\tCntr\t2\n\n"
            "DestructorDelSz\t1\t5\tCntr\t1\n\n",
            qbtest::readFileOrEmpty("out__long.log"));
}

TEST(KeyedOutputStreamCacheTest, AppendAndTruncateByKind) {
  // Both files exist beforehand to tell the modes apart: appending turns AB into ABC, while
  // truncating leaves only new. The names differ only in case, so the file system must keep them
  // apart.
  qbtest::writeFile("app_1.bin", "AB");
  qbtest::writeFile("APP_1.BIN", "old");
  {
    KeyedOutputStreamCache cache;
    cache.registerOutput("app", "bin", true);
    cache.registerOutput("APP", "BIN", false);
    std::vector<std::ofstream*> s;
    ASSERT_TRUE(cache.getOrOpen({1}, s));
    *s[0] << "C";
    *s[1] << "new";
  }
  EXPECT_EQ("ABC", qbtest::readFileOrEmpty("app_1.bin"));
  EXPECT_EQ("new", qbtest::readFileOrEmpty("APP_1.BIN"));
}

TEST(KeyedOutputStreamCacheTest, UnopenableFilesStopNamingThem) {
  // A directory that already has the log's name makes opening it as a file fail. The same trick
  // blocks res_2.txt, the file of key {2}, below.
  std::filesystem::create_directory("blocked.log");
  QB_EXPECT_FATAL(KeyedOutputStreamCache().registerOutput("blocked", "txt", false),
                  "cannot open the output log \"blocked.log\"\n");
  std::filesystem::create_directory("res_2.txt");
  KeyedOutputStreamCache cache;
  cache.registerOutput("res", "txt", false);
  std::vector<std::ofstream*> s;
  QB_EXPECT_FATAL(cache.getOrOpen({2}, s), "cannot open the keyed output file \"res_2.txt\"\n");
}

TEST(InitialGuessOptionsTest, KindsByPrefixOrDigit) {
  // The words a, b and c stand where labels go; the third word selects the kind and the fifth is
  // its parameter. One read fills two entries.
  std::istringstream in("a b average c 4 a b 2 c 0");
  InitialGuessOptions ig;
  in >> ig;
  EXPECT_EQ(1, ig.entries[0].igT);
  EXPECT_EQ(4, ig.entries[0].igParam);
  EXPECT_EQ(2, ig.entries[1].igT);
  EXPECT_EQ(0, ig.entries[1].igParam);
  // A kind's name may carry extra letters after it: averageX still gives 1 and L2_H1more gives 2.
  std::istringstream longer("a b averageX c 1 a b L2_H1more c 7");
  longer >> ig;
  EXPECT_EQ(1, ig.entries[0].igT);
  EXPECT_EQ(2, ig.entries[1].igT);
  std::istringstream third("a b solve c 1 a b 3 c 2");
  third >> ig;
  EXPECT_EQ(3, ig.entries[0].igT);
  EXPECT_EQ(3, ig.entries[1].igT);
  // A digit must stand alone, so 22 is refused rather than read as 2, and L2 is too short to match
  // the longer name.
  for (const char* bad : {"a b 22 c 1", "a b 33 c 1", "a b L2 c 1"}) {
    std::istringstream text(bad);
    EXPECT_EQ("invalid igDat.igT option!", qbtest::stopMessageOf([&] { text >> ig; })) << bad;
  }
}

TEST(LabelledValuesTest, ThreeValuesInOrder) {
  std::istringstream in("x 1.5 y -2 z 3e2");
  double a = 0, b = 0, c = 0;
  readLabelledValues(in, a, b, c);
  EXPECT_DOUBLE_EQ(1.5, a);
  EXPECT_DOUBLE_EQ(-2.0, b);
  EXPECT_DOUBLE_EQ(300.0, c);
  std::istringstream bad("x 1 y two z 3");
  EXPECT_EQ("invalid file format for reading double\n",
            qbtest::stopMessageOf([&] { readLabelledValues(bad, a, b, c); }));
}

TEST(FDCheckSettingsTest, ReadsValuesAndPrintsThem) {
  FDCheckSettings fd;
  // The leading # line is skipped. The first number has no label, while the next two each follow
  // one, and the final 2 becomes doLNL.
  std::istringstream in("# step\n 1e-6 var2 0.5 comp 2");
  EXPECT_EQ("fdVar compT :: 1e-06    0.5     doLNL\n",
            captureConsole([&] { readFDCheckSettings(in, fd); }));
  EXPECT_DOUBLE_EQ(1e-6, fd.fdVar);
  EXPECT_DOUBLE_EQ(0.5, fd.fdVar2);
  EXPECT_EQ(doLNL, fd.compT);
  std::istringstream bad("x var2 0.5 comp 2");
  EXPECT_EQ("invalid file format for reading double\n",
            qbtest::stopMessageOf([&] { readFDCheckSettings(bad, fd); }));
  // 3 parses as a number but lies outside the range 0 to 2, so it gets its own message.
  std::istringstream outOfRange("1 v 2 c 3");
  EXPECT_EQ("the finite-difference check part 3 is not 0, 1 or 2\n",
            qbtest::stopMessageOf([&] { readFDCheckSettings(outOfRange, fd); }));
}

TEST(AdaptivityLogFilesTest, WritingRunLeavesLogsAndADescriptionTheNextRunReads) {
  AdaptivityLogFiles writer;
  // Mode 0 writes. The extension is cut from hp.txt, and the base hp then names all four logs.
  writer.setup(0, "hp.txt", true, true, "mesh.msh");
  EXPECT_TRUE(writer.active);
  EXPECT_EQ("hp", writer.baseName);
  EXPECT_EQ("hp.adapt", writer.name_logFile_adaptivity);
  EXPECT_EQ("hp.node", writer.nodeFileName);
  EXPECT_EQ("hp.element", writer.elementFileName);
  EXPECT_EQ("hp.patch", writer.patchFileName);
  EXPECT_TRUE(writer.useMeshName);
  EXPECT_EQ("mesh.msh", writer.meshName);
  ASSERT_TRUE(writer.adaptStream && writer.adaptStream->is_open());
  *writer.adaptStream << "step 1\n";
  // Closing through reset flushes step 1 to hp.adapt, which the reader below depends on. It also
  // clears the names and sets isOutMode to 2.
  writer.reset();
  EXPECT_EQ(nullptr, writer.adaptStream);
  EXPECT_TRUE(writer.name_logFile_adaptivity.empty());
  EXPECT_EQ(2, writer.isOutMode);
  for (const char* name : {"hp.node", "hp.element", "hp.patch"})
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  // The description says no for isOutMode because it is meant for the next run, which reads the
  // logs instead of writing them.
  EXPECT_EQ("isOutMode\tno\nname_logFile_adaptivity\thp.adapt\nhas_nepOutput\t1\n",
            qbtest::readFileOrEmpty("_SDG_adaptivity_nep_logFiles.txt"));

  // With hp.node removed, the later existence check can show that a reading run does not create it
  // again.
  std::filesystem::remove("hp.node");
  AdaptivityLogFiles reader;
  // Given none, the reader still finds the description written above. It opens only hp.adapt's
  // content for reading and keeps has_nepOutput false, although the description holds 1.
  reader.readDescription("none");
  EXPECT_EQ(1, reader.isOutMode);
  EXPECT_TRUE(reader.active);
  EXPECT_FALSE(reader.has_nepOutput);
  EXPECT_EQ("none", reader.nodeFileName);
  EXPECT_EQ("none", reader.meshName);
  EXPECT_FALSE(std::filesystem::exists("hp.node"));
  ASSERT_TRUE(reader.adaptStream);
  std::string line;
  std::getline(*reader.adaptStream, line);
  EXPECT_EQ("step 1", line);
}

TEST(AdaptivityLogFilesTest, MissingDescriptionOrLogs) {
  AdaptivityLogFiles logs;
  // Set beforehand so that the check below proves a missing description switches logging off,
  // without stopping the run.
  logs.active = true;
  logs.readDescription("no_such_description.txt");
  EXPECT_FALSE(logs.active);
  EXPECT_EQ(2, logs.isOutMode);

  // Only a yes or no word is accepted here; sure stops the read.
  qbtest::writeFile("desc.txt", "isOutMode sure\n");
  EXPECT_EQ("Could not read yesNoT\n", qbtest::stopMessageOf([&] { logs.readDescription("desc.txt"); }));

  // A reading run whose log is missing stops naming it.
  qbtest::writeFile("desc.txt", "isOutMode no name gone.txt has_nepOutput 0\n");
  QB_EXPECT_FATAL(logs.readDescription("desc.txt"),
                  "cannot open the adaptivity log \"gone.adapt\"\n");
  std::filesystem::create_directory("blocked.node");
  QB_EXPECT_FATAL(AdaptivityLogFiles().setup(0, "blocked", true, false, "m"),
                  "cannot open the adaptivity log \"blocked.node\"\n");

  // Another mode: no log at all.
  AdaptivityLogFiles off;
  off.setup(4, "x.log", true, true, "m");
  EXPECT_FALSE(off.active);
  EXPECT_FALSE(off.has_nepOutput);
  EXPECT_EQ(nullptr, off.adaptStream);
}

} // namespace
