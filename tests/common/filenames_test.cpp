/*
 * Pins down how file names are split, joined, numbered and turned into output names. Most tests
 * loop over a table of inputs and expected results and print the input when a row fails. Others
 * create files first, because some calls choose or reject a name by whether that file exists;
 * there the order of steps within the test matters.
 */
#include "common/filenames.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// A dot is looked for in the whole name, folders included. In "ver1.2/mesh" it lies before the
// separator, so the folder comes out empty, the base is "ver1" and the extension is "2/mesh".
TEST(FileNameTest, SplitFileName) {
  struct Case {
    const char* name;
    const char* folder;
    const char* base;
    const char* extension;
    // "/" when the name has no separator, so a later join always has one to use.
    const char* separator;
  };
  const Case cases[] = {
      {"out/run3/stress0012.dat", "out/run3", "stress0012", "dat", "/"},
      {"a\\b.c", "a", "b", "c", "\\"},
      {"plain", "", "plain", "", "/"},
      {"./mesh", "", "", "/mesh", "/"},      // the dot of a folder counts
      {"ver1.2/mesh", "", "ver1", "2/mesh", "/"},
      {"a/b\\c.d", "a", "b\\c", "d", "/"},   // the earlier of the two last separators splits
      {"x\\y/z", "x", "y/z", "", "\\"},
      {"dir/", "dir", "", "", "/"},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that an output the call forgets to set, or only appends to, shows up as
    // "junk".
    std::string folder = "junk", base = "junk", extension = "junk", separator = "junk";
    splitFileName(c.name, folder, base, extension, separator);
    EXPECT_EQ(c.folder, folder) << c.name;
    EXPECT_EQ(c.base, base) << c.name;
    EXPECT_EQ(c.extension, extension) << c.name;
    EXPECT_EQ(c.separator, separator) << c.name;
  }
}

// The separator and the dot are added only where missing: "out/" and "out" give the same result,
// as do ".txt" and "txt". An empty folder or extension adds neither.
TEST(FileNameTest, JoinFileName) {
  std::string out = "junk";
  EXPECT_EQ("out/x.txt", joinFileName(out, "out/", "x", ".txt", "/"));
  EXPECT_EQ("out/x.txt", out);
  EXPECT_EQ("out/x.txt", joinFileName(out, "out", "x", "txt", "/"));
  EXPECT_EQ("x", joinFileName(out, "", "x", "", "/"));
  EXPECT_EQ("a\\b.c", joinFileName(out, "a", "b", "c", "\\"));
  // Split and join are inverse for ordinary names.
  for (const char* name : {"out/run3/stress0012.dat", "a\\b.c", "plain", "d/e"}) {
    std::string folder, base, extension, separator;
    splitFileName(name, folder, base, extension, separator);
    EXPECT_EQ(name, joinFileName(out, folder, base, extension, separator));
  }
}

// The digits that end the base name are replaced and their count is kept as a minimum width: 007
// with 12 gives 012, with 1234 it grows to 1234. Zeros go in front of the sign too, so -1 becomes
// "0-1".
TEST(FileNameTest, MakeNumberedFileNameWithoutCheck) {
  struct Case {
    const char* in;
    int number;
    const char* expected;
  };
  const Case cases[] = {
      {"res/step007.txt", 12, "res/step012.txt"},
      {"res/step007.txt", 1234, "res/step1234.txt"},
      {"res/step.txt", 5, "res/step5.txt"},
      {"res/step007.txt", -1, "res/step0-1.txt"},
      {"res/step007.txt", 0, "res/step000.txt"},
      {"42", 7, "07"},
      {"a\\b3.c", 9, "a\\b9.c"},
  };
  for (const Case& c : cases) {
    std::string out;
    makeNumberedFileName(c.in, out, c.number, 0);
    EXPECT_EQ(c.expected, out) << c.in << " " << c.number;
  }
}

// The last argument sets what happens when the numbered file is missing: 1 stops with a fatal
// error, 2 falls back to the input name.
TEST(FileNameTest, MakeNumberedFileNameChecksExistence) {
  std::filesystem::create_directory("res");
  qbtest::writeFile("res/step012.txt", "x");
  std::string out;
  makeNumberedFileName("res/step007.txt", out, 12, 1);
  EXPECT_EQ("res/step012.txt", out);
  makeNumberedFileName("res/step007.txt", out, 12, 2);
  EXPECT_EQ("res/step012.txt", out);
  makeNumberedFileName("res/step007.txt", out, 13, 2);
  // The fallback itself is not checked: res/step007.txt does not exist either.
  EXPECT_EQ("res/step007.txt", out);
  QB_EXPECT_FATAL(makeNumberedFileName("res/step007.txt", out, 13, 1),
                  "Cannot open filenameNew made from filename\n");
}

// The number field "01" is two wide and "-1" fills it exactly, so the name looked for is
// "data-1.txt" with no zero in front.
TEST(FileNameTest, RenumberFileNameUsesTheMinusOneVariantOnlyWhenItExists) {
  std::string name = "data01.txt";
  renumberFileName(name);
  EXPECT_EQ("data01.txt", name);
  qbtest::writeFile("data-1.txt", "x");
  renumberFileName(name);
  EXPECT_EQ("data-1.txt", name);
}

// A positive number is put into the name, a negative one leaves the name alone, and 0 is used only
// if the numbered file exists. A true last argument also demands that the resulting file exists.
TEST(FileNameTest, AddNumberToFileName) {
  std::string out;
  EXPECT_TRUE(addNumberToFileName("data/stat.txt", out, 3, "_", false));
  EXPECT_EQ("data/stat_3.txt", out);
  // Must run before the files below are created; once data/stat_0.txt exists, the same number
  // gives that name instead.
  EXPECT_TRUE(addNumberToFileName("data/stat.txt", out, 0, "_", false));
  EXPECT_EQ("data/stat.txt", out); // no numbered file: back to the input
  EXPECT_TRUE(addNumberToFileName("noext", out, 4, "-", false));
  EXPECT_EQ("noext-4", out);
  EXPECT_TRUE(addNumberToFileName("data/stat.txt", out, -2, "_", false));
  EXPECT_EQ("data/stat.txt", out);

  std::filesystem::create_directory("data");
  qbtest::writeFile("data/stat_0.txt", "x");
  qbtest::writeFile("data/stat.txt", "x");
  EXPECT_TRUE(addNumberToFileName("data/stat.txt", out, 0, "_", true));
  EXPECT_EQ("data/stat_0.txt", out);
  EXPECT_TRUE(addNumberToFileName("data/stat.txt", out, -1, "_", true));
  EXPECT_EQ("data/stat.txt", out);
  EXPECT_TRUE(addNumberToFileName("data/stat.txt", out, 1, "_", false));
  EXPECT_EQ("data/stat_1.txt", out);

  QB_EXPECT_FATAL(addNumberToFileName("data/stat.txt", out, 1, "_", true),
                  "File cannot be opened\n");
  // With a negative number it is the unnumbered input that has to exist.
  QB_EXPECT_FATAL(addNumberToFileName("data/missing.txt", out, -1, "_", true),
                  "File cannot be opened\n");
}

// The number goes before the extension of the last path component only: dots in folder names,
// a leading dot (a hidden file) and "." or ".." folders are no extension.
TEST(FileNameTest, AddNumberToFileNameCountsOnlyTheLastComponentsExtension) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"../out.d/grid", "../out.d/grid_3"},
      {"run.v2/file", "run.v2/file_3"},
      {"run.v2/file.dat", "run.v2/file_3.dat"},
      {"a.b/c.d/e", "a.b/c.d/e_3"},
      {"out.d\\grid", "out.d\\grid_3"},
      {"out.d\\grid.txt", "out.d\\grid_3.txt"},
      {"../grid", "../grid_3"},
      {"./grid.txt", "./grid_3.txt"},
      {"grid.tar.gz", "grid.tar_3.gz"},
      {"cfg.d/.cfg", "cfg.d/.cfg_3"},
      {".cfg", ".cfg_3"},
      {".cfg.txt", ".cfg_3.txt"},
      {"plain", "plain_3"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(addNumberToFileName(c.in, out, 3, "_", false));
    EXPECT_EQ(c.out, out) << c.in;
  }

  // The numbered name that is looked for is the same one.
  std::filesystem::create_directories("run.v2");
  // If the dot in the folder counted, the name looked for would be "run_0.v2/file" and this file
  // would not be found.
  qbtest::writeFile("run.v2/file_0", "x");
  qbtest::writeFile("run.v2/file_1", "x");
  std::string out;
  EXPECT_TRUE(addNumberToFileName("run.v2/file", out, 0, "_meshNo_", false));
  EXPECT_EQ("run.v2/file", out);  // no "run.v2/file_meshNo_0": back to the input
  EXPECT_TRUE(addNumberToFileName("run.v2/file", out, 0, "_", false));
  EXPECT_EQ("run.v2/file_0", out);
  EXPECT_TRUE(addNumberToFileName("run.v2/file", out, 1, "_", true));
  EXPECT_EQ("run.v2/file_1", out);
  QB_EXPECT_FATAL(addNumberToFileName("run.v2/file", out, 2, "_", true), "File cannot be opened\n");
}

// The input is split, its parts are replaced or edited, and the result is joined with the input's
// own separator. For the first row the base becomes "case_out", the folder "in/post", and the
// extension is dropped.
TEST(FileNameTest, MakeOutputFileName) {
  struct Case {
    const char* in;
    // Empty keeps the input's extension, "none" or "None" drops it, and other text replaces it.
    const char* extension;
    // Empty keeps the input's folder and "None" drops it. Other text replaces it, or is placed
    // below it when folderRelative is set.
    const char* folder;
    const char* base;
    bool folderRelative;
    // Removed only if the base really ends with it; a suffix longer than the base leaves the base
    // as it is. The prefix follows the same rule at the front.
    const char* removeSuffix;
    const char* addSuffix;
    const char* removePrefix;
    const char* addPrefix;
    // For "ab" with suffix "ab" the base grows to "abab", losing "aba" leaves "b", and the prefix
    // makes it "Pb". Removing the prefix first would find no match.
    const char* expected;
  };
  const Case cases[] = {
      {"in/case.cfg", "none", "post", "", true, "", "_out", "", "", "in/post/case_out"},
      {"in/case.cfg", "", "", "", false, "", "", "", "", "in/case.cfg"},
      {"in/case.cfg", "txt", "None", "", false, "", "", "", "", "case.txt"},
      {"in/case.cfg", "None", "out", "", false, "", "", "", "", "out/case"},
      {"in/case.cfg", "", "", "run", false, "", "", "", "", "in/run.cfg"},
      {"in/case_old.cfg", "", "", "", false, "_old", "_new", "", "", "in/case_new.cfg"},
      {"in/case.cfg", "", "", "", false, "longer_than_case", "", "", "", "in/case.cfg"},
      {"in/pre_case.cfg", "", "", "", false, "", "", "pre_", "post_", "in/post_case.cfg"},
      {"in/case.cfg", "", "", "", false, "", "", "xcase", "", "in/case.cfg"},
      // the suffix is added before the prefix is removed
      {"in/ab.cfg", "", "", "", false, "", "ab", "aba", "P", "in/Pb.cfg"},
      {"a\\case.cfg", "", "post", "", true, "", "", "", "", "a\\post\\case.cfg"},
      // an input in the current folder keeps the relative folder relative
      {"case.cfg", "", "post", "", true, "", "", "", "", "post/case.cfg"},
  };
  for (const Case& c : cases) {
    std::string out = "junk";
    makeOutputFileName(out, c.in, c.extension, c.folder, c.base, c.folderRelative, c.removeSuffix,
                       c.addSuffix, c.removePrefix, c.addPrefix);
    EXPECT_EQ(c.expected, out) << c.in << " " << c.folder;
  }
}

// Cuts at the last dot of the whole string, even one in a folder name, so "run.old/data" loses its
// file part. addNumberToFileName differs here: it looks at the last component only.
TEST(FileNameTest, RemoveExtension) {
  EXPECT_EQ("a.b", removeExtension("a.b.c"));
  EXPECT_EQ("run", removeExtension("run.old/data"));
  EXPECT_EQ("plain", removeExtension("plain"));
  EXPECT_EQ("", removeExtension(".hidden"));
}

} // namespace
