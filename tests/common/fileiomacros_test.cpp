#include "common/fileiomacros.h"

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace fs = std::filesystem;

namespace {

std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(e.path(), folder).generic_string());
  return names;
}

TEST(FileOperationTest, ShellCharactersAreJustPartOfTheName) {
  const std::string name = "x; touch pwned";
  EXPECT_FALSE(makeFolder(name));
  EXPECT_EQ(std::set<std::string>{name}, entriesOf("."));
  EXPECT_EQ(kPathFolder, getPathType(name));

  // A removal whose name reads like a second command removes only that name.
  qbtest::writeFile("keep", "k");
  const std::string tricky = "a && rm -rf keep";
  qbtest::writeFile(tricky, "t");
  EXPECT_TRUE(removePath(tricky));
  EXPECT_EQ((std::set<std::string>{name, "keep"}), entriesOf("."));

  std::string target = "$(touch pwned2)";
  qbtest::writeFile(target, "z");
  EXPECT_TRUE(fileOperation(fop_moveIntoFolder, target, name + "/"));
  EXPECT_EQ((std::set<std::string>{name, name + "/$(touch pwned2)", "keep"}), entriesOf("."));
}

TEST(FileOperationTest, GetPathType) {
  fs::create_directory("results");
  qbtest::writeFile("results/a.txt", "a");
  EXPECT_EQ(kPathFolder, getPathType("results"));
  EXPECT_EQ(kPathFolder, getPathType("results/"));
  EXPECT_EQ(kPathFolder, getPathType("results\\"));
  EXPECT_EQ(kPathFile, getPathType("results/a.txt"));
  EXPECT_EQ(kPathMissing, getPathType("results/b.txt"));
  EXPECT_EQ(kPathMissing, getPathType("nothing/"));
  EXPECT_EQ(kPathFolder, getPathType("/"));
}

TEST(FileOperationTest, RemovePath) {
  EXPECT_FALSE(removePath(""));
  qbtest::writeFile("NULL", "n");
  EXPECT_FALSE(removePath("NULL"));
  EXPECT_EQ(kPathFile, getPathType("NULL"));
  EXPECT_FALSE(removePath("missing"));

  fs::create_directories("tree/sub/deeper");
  qbtest::writeFile("tree/sub/f.txt", "f");
  EXPECT_TRUE(removePath("tree/"));
  EXPECT_FALSE(fs::exists("tree"));

  qbtest::writeFile("file.txt", "f");
  EXPECT_TRUE(removePath("file.txt"));
  EXPECT_FALSE(fs::exists("file.txt"));

  // Names of the current or a parent folder remove nothing.
  fs::create_directory("sub");
  qbtest::writeFile("sub/kept.txt", "k");
  for (const char* name : {".", "./", "sub/..", "sub/../", "..", "sub/./.."}) {
    EXPECT_FALSE(removePath(name)) << name;
    EXPECT_TRUE(fs::exists("sub/kept.txt")) << name;
  }
  // "sub/." is the folder sub itself.
  EXPECT_TRUE(removePath("sub/."));
  EXPECT_FALSE(fs::exists("sub"));
}

std::string withoutSlash(std::string name) {
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// Run from "outer/inner" below the test folder: every spelling of that folder or of a folder
// above it removes nothing; folders beside and below it still go.
class RemovePathFromInsideTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories("outer/inner/child/deeper");
    fs::create_directories("outer/sibling/s");
    qbtest::writeFile("outer/inner/mine.txt", "m");
    fs::current_path("outer/inner");
    here = fs::current_path();
  }
  // Everything the test folder held before the call is still there.
  void expectAllKept(const std::string& name) {
    EXPECT_TRUE(fs::exists(here / "mine.txt")) << name;
    EXPECT_TRUE(fs::exists(here / "child/deeper")) << name;
    EXPECT_TRUE(fs::exists(here.parent_path() / "sibling/s")) << name;
  }
  fs::path here;
};

TEST_F(RemovePathFromInsideTest, TheCurrentFolderAndThoseAboveItAreRefusedHoweverSpelled) {
  const std::string cwd = here.string();
  const std::string top = here.parent_path().parent_path().string(); // the test folder
  const fs::path root = here.parent_path().parent_path().parent_path();
  const std::string names[] = {
      ".", "./", "..", "../", "../inner", "../inner/", "../inner/.", "./../inner",
      "../../outer/inner", "../../../../" + root.filename().string() + "/work/outer/inner",
      "child/../../inner", "child/deeper/../../../../outer", cwd, cwd + "/", cwd + "/.",
      cwd + "/../inner",
      here.parent_path().string(), top, top + "/", "/", "//", "///", "/.", "/..", "/../..",
  };
  for (const std::string& name : names) {
    EXPECT_FALSE(removePath(name)) << name;
    expectAllKept(name);
  }
}

TEST_F(RemovePathFromInsideTest, PathsThroughLinksAreResolvedLinksThemselvesAreRemovedAsLinks) {
  fs::create_directory_symlink("..", "up");
  fs::create_directory_symlink(".", "self");
  fs::create_directory_symlink(here, "absoluteSelf");
  // Through a link: still the current folder or one above it.
  for (const char* name : {"up/inner", "up/inner/", "up/.", "self/.", "self/../inner", "up/./inner",
                           "absoluteSelf/.", "absoluteSelf/../../outer", "up/../outer"}) {
    EXPECT_FALSE(removePath(name)) << name;
    expectAllKept(name);
    EXPECT_TRUE(fs::is_symlink("up") && fs::is_symlink("self") && fs::is_symlink("absoluteSelf"))
        << name;
  }
  // A link named last is removed as a link: removal does not follow it, so nothing it points to
  // goes.
  for (const char* name : {"up", "self", "absoluteSelf/"}) {
    EXPECT_TRUE(removePath(name)) << name;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(withoutSlash(name)))) << name;
    expectAllKept(name);
  }
}

TEST_F(RemovePathFromInsideTest, FoldersBesideAndBelowAreStillRemoved) {
  fs::create_directory_symlink("..", "up");
  EXPECT_TRUE(removePath("child/deeper"));
  EXPECT_FALSE(fs::exists("child/deeper"));
  EXPECT_TRUE(removePath((here / "child").string()));
  EXPECT_FALSE(fs::exists("child"));
  // Through a link the path means what the system reads: "up/.." is the test folder, not ".".
  fs::create_directories("../sibling/t");
  fs::create_directories("outer/sibling/t");
  EXPECT_TRUE(removePath("up/../outer/sibling/t"));
  EXPECT_FALSE(fs::exists("../sibling/t"));
  EXPECT_TRUE(fs::exists("outer/sibling/t"));
  EXPECT_TRUE(removePath("up/sibling/s"));
  EXPECT_FALSE(fs::exists("../sibling/s"));
  EXPECT_TRUE(removePath("../sibling/"));
  EXPECT_FALSE(fs::exists("../sibling"));
  EXPECT_TRUE(removePath("../inner/mine.txt"));
  EXPECT_FALSE(fs::exists("mine.txt"));
  EXPECT_TRUE(fs::is_directory(here));
}

TEST(FileOperationTest, RemovePathReportsAFailedRemoval) {
  fs::create_directories("locked/inner");
  qbtest::writeFile("locked/inner/f.txt", "f");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool removed = removePath("locked");
  const bool stillThere = fs::exists("locked/inner");
  std::error_code ec;
  fs::permissions("locked", fs::perms::owner_all, ec);
  if (!stillThere) GTEST_SKIP() << "permissions are not enforced here (running as root)";
  EXPECT_FALSE(removed);
}

TEST(FileOperationTest, MakeFolder) {
  EXPECT_FALSE(makeFolder("a/b/c"));
  EXPECT_EQ(kPathFolder, getPathType("a/b/c"));
  EXPECT_FALSE(makeFolder("a/b/c")); // existing folder
  EXPECT_FALSE(makeFolder("trailing/"));
  EXPECT_EQ(kPathFolder, getPathType("trailing"));

  qbtest::writeFile("plainfile", "p");
  EXPECT_TRUE(makeFolder("plainfile"));
  EXPECT_TRUE(makeFolder("plainfile/sub"));
  EXPECT_EQ(kPathFile, getPathType("plainfile"));
}

TEST(FileOperationTest, CopyFile) {
  qbtest::writeFile("src.txt", "source");
  EXPECT_TRUE(copyFile("src.txt", "dst.txt"));
  EXPECT_EQ("source", qbtest::readFileOrEmpty("dst.txt"));

  qbtest::writeFile("src.txt", "newer");
  EXPECT_TRUE(copyFile("src.txt", "dst.txt")); // overwrites
  EXPECT_EQ("newer", qbtest::readFileOrEmpty("dst.txt"));

  // A folder in the way is replaced by the file.
  fs::create_directories("dfolder/x");
  EXPECT_TRUE(copyFile("src.txt", "dfolder"));
  EXPECT_EQ("newer", qbtest::readFileOrEmpty("dfolder"));

  // The same file, under the same or another spelling, is left untouched.
  EXPECT_TRUE(copyFile("src.txt", "src.txt"));
  EXPECT_TRUE(copyFile("src.txt", "./src.txt"));
  EXPECT_EQ("newer", qbtest::readFileOrEmpty("src.txt"));

  // A missing source fails and keeps the destination.
  EXPECT_FALSE(copyFile("missing.txt", "dst.txt"));
  EXPECT_EQ("newer", qbtest::readFileOrEmpty("dst.txt"));
}

std::string bytePattern(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return text;
}

// Whole chunks, a short last chunk, a size of exactly one chunk and an empty file all copy byte
// for byte (line ends and zero bytes included), over an older longer destination.
TEST(CopyFileBytesTest, CopiesEveryByte) {
  for (std::size_t n : {std::size_t{40000}, kCopyChunkBytes, kCopyChunkBytes + 1, std::size_t{0},
                        std::size_t{5}}) {
    const std::string text = bytePattern(n) + (n > 2 ? "\r\n\n" : "");
    qbtest::writeFile("src.bin", text);
    qbtest::writeFile("dst.bin", bytePattern(50000));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(copyFileBytes("src.bin", "dst.bin")) << n;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(fs::file_size("dst.bin"), text.size());
    EXPECT_TRUE(qbtest::readFileOrEmpty("dst.bin") == text) << n;
  }
}

TEST(CopyFileBytesTest, FilesThatCannotBeOpenedGiveFalseAndTheirMessage) {
  qbtest::writeFile("keep.txt", "kept");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(copyFileBytes("missing.bin", "keep.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nCannot open file = missing.bin to read from.\n");
  EXPECT_EQ(qbtest::readFileOrEmpty("keep.txt"), "kept"); // not emptied by a copy that cannot happen

  testing::internal::CaptureStdout();
  EXPECT_FALSE(copyFileBytes("keep.txt", "no/such/folder/out.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nCannot open file = no/such/folder/out.txt to write to.\n");
}

// A file copied onto itself, by its own name or through a link, keeps every byte.
TEST(CopyFileBytesTest, CopyOntoItselfKeepsTheFile) {
  const std::string text = bytePattern(20000);
  qbtest::writeFile("self.bin", text);
  fs::create_directories("sub");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(copyFileBytes("self.bin", "self.bin"));
  EXPECT_TRUE(copyFileBytes("self.bin", "sub/../self.bin"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(qbtest::readFileOrEmpty("self.bin") == text);
}

// A read that fails (a folder opens but has no bytes to read) gives false instead of an empty copy.
TEST(CopyFileBytesTest, FailedReadGivesFalse) {
  fs::create_directories("folder");
  testing::internal::CaptureStdout();
  const bool copied = copyFileBytes("folder", "out.bin");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(copied);
  EXPECT_EQ(printed, "\nCannot read all of file = folder\n");
}

// A write that falls short (a full device) gives false instead of a silently cut copy.
TEST(CopyFileBytesTest, ShortWriteGivesFalse) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  qbtest::writeFile("src.bin", bytePattern(40000));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(copyFileBytes("src.bin", "/dev/full"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCannot write all of file = /dev/full\n");
}

TEST(FileOperationTest, MoveIntoFolder) {
  fs::create_directories("a/b");
  qbtest::writeFile("a/b/data.txt", "d");
  EXPECT_TRUE(moveIntoFolder("a/b/data.txt", "out/"));
  EXPECT_EQ("d", qbtest::readFileOrEmpty("out/data.txt"));
  EXPECT_FALSE(fs::exists("a/b/data.txt"));

  // Without a trailing separator the name is glued to the folder's name.
  qbtest::writeFile("a/b/data.txt", "e");
  EXPECT_TRUE(moveIntoFolder("a/b/data.txt", "out2"));
  EXPECT_EQ("e", qbtest::readFileOrEmpty("out2data.txt"));
  EXPECT_EQ(kPathFolder, getPathType("out2"));

  qbtest::writeFile("w\\data.txt", "w");
  EXPECT_TRUE(moveIntoFolder("w\\data.txt", "out/"));
  EXPECT_EQ("w", qbtest::readFileOrEmpty("out/data.txt"));

  EXPECT_TRUE(moveIntoFolder("out/data.txt", "out/")); // already there
  EXPECT_EQ("w", qbtest::readFileOrEmpty("out/data.txt"));

  EXPECT_FALSE(moveIntoFolder("missing.txt", "out/"));
}

TEST(FileOperationTest, FileOperationCodes) {
  std::string target = "old";
  EXPECT_TRUE(fileOperation(fop_join, target, "dir/", "x.txt"));
  EXPECT_EQ("dir/x.txt", target);

  qbtest::writeFile("m.txt", "m");
  target = "m.txt";
  EXPECT_TRUE(fileOperation(fop_copy, target, "c.txt"));
  EXPECT_EQ("m", qbtest::readFileOrEmpty("c.txt"));
  EXPECT_TRUE(fileOperation(fop_move, target, "moved.txt"));
  EXPECT_FALSE(fs::exists("m.txt"));
  EXPECT_EQ("m", qbtest::readFileOrEmpty("moved.txt"));

  // Moving a file onto itself keeps it.
  target = "moved.txt";
  EXPECT_TRUE(fileOperation(fop_move, target, "moved.txt"));
  EXPECT_TRUE(fileOperation(fop_move, target, "./moved.txt"));
  EXPECT_EQ("m", qbtest::readFileOrEmpty("moved.txt"));

  target = "gone.txt";
  EXPECT_FALSE(fileOperation(fop_move, target, "x.txt"));

  target = "f1/f2";
  EXPECT_FALSE(fileOperation(fop_makeFolder, target));
  EXPECT_EQ(kPathFolder, getPathType("f1/f2"));
  target = "moved.txt";
  EXPECT_TRUE(fileOperation(fop_moveIntoFolder, target, "f1/"));
  EXPECT_EQ("m", qbtest::readFileOrEmpty("f1/moved.txt"));
  target = "f1";
  EXPECT_TRUE(fileOperation(fop_remove, target));
  EXPECT_FALSE(fs::exists("f1"));
  target = "c.txt";
  EXPECT_TRUE(fileOperation(fop_removeAlso, target));
  EXPECT_FALSE(fs::exists("c.txt"));
  EXPECT_FALSE(fileOperation(fop_removeAlso, target));
}

TEST(FileOperationTest, InvalidCodeIsFatal) {
  std::string target = "t";
  auto run = [&](int code) { fileOperation(code, target); };
  QB_EXPECT_FATAL(run(7), "ERROR: Invalid option");
  QB_EXPECT_FATAL(run(-1), "ERROR: Invalid option");
}

TEST(WallTimerTest, UpdateAndBanner) {
  WallTimer timer;
  timer.start = WallTimer::currentTime() - 5;
  timer.update();
  EXPECT_GE(timer.elapsed, 5.0);
  EXPECT_LE(timer.elapsed, 7.0);

  timer.elapsed = 2.5;
  std::ostringstream out;
  out.precision(3);
  out.setf(std::ios::fixed);
  timer.printRunTime(out, "Stats");
  const std::string rule(43, '=');
  EXPECT_EQ(rule + "\nStats Run Time = 2.500 [s]\n" + rule + "\n\n", out.str());
}

} // namespace
