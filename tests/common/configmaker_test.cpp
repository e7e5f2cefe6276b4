/*
 * Expands the text of a parameter study into a file with one numbered line for each combination of
 * alternatives, then reads single lines back by number. The study text itself names the file to
 * write, so an expansion has to come before the read of that file. Reading yields the groups, the
 * chosen indices, the chosen words and a name built from them. Malformed input must stop with a
 * set message, while a number that is not there is an ordinary false. One fixture works on a
 * global instance and resets it around each test.
 */
#include "common/configmaker.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Only the position of the words instanceFile, stem and groups counts: tests below put a, b and c
// in their place. Two meshes times three orders make 6 lines, numbered 0 to 5.
const char* const kStudy = "# a parameter study\n"
                           "instanceFile cases.txt\n"
                           "stem case\n"
                           "groups {\n"
                           "  { mesh coarse fine }\n"
                           "  { order 1 2 3 }   # orders\n"
                           "}\n";

struct Instance {
  bool found = false;
  std::vector<std::string> groups;
  std::vector<int> indices;
  std::vector<std::string> alternatives;
  // Starts with a value no test expects, so a reader that leaves the name alone is noticed.
  std::string name = "junk";
};

Instance readInstance(const std::string& file, int number) {
  Instance r;
  r.found = readConfigMakerInstance(file, number, r.groups, r.indices, r.alternatives, r.name);
  return r;
}

// The result goes to the file named by the second word of the text, not to study.txt.
void writeAndExpand(const std::string& text) {
  qbtest::writeFile("study.txt", text);
  writeConfigMakerInstances("study.txt");
}

TEST(ConfigMakerTest, ExpandsAParameterStudy) {
  writeAndExpand(kStudy);
  const std::string expected =
      "cntrV\t0\tnameSpec\tcase\t{\tgrp\tmesh\tind\t0\tstr\tcoarse\tgrp\torder\tind\t0\tstr\t1\t}\n"
      "cntrV\t1\tnameSpec\tcase\t{\tgrp\tmesh\tind\t0\tstr\tcoarse\tgrp\torder\tind\t1\tstr\t2\t}\n"
      "cntrV\t2\tnameSpec\tcase\t{\tgrp\tmesh\tind\t0\tstr\tcoarse\tgrp\torder\tind\t2\tstr\t3\t}\n"
      "cntrV\t3\tnameSpec\tcase\t{\tgrp\tmesh\tind\t1\tstr\tfine\tgrp\torder\tind\t0\tstr\t1\t}\n"
      "cntrV\t4\tnameSpec\tcase\t{\tgrp\tmesh\tind\t1\tstr\tfine\tgrp\torder\tind\t1\tstr\t2\t}\n"
      "cntrV\t5\tnameSpec\tcase\t{\tgrp\tmesh\tind\t1\tstr\tfine\tgrp\torder\tind\t2\tstr\t3\t}\n";
  EXPECT_EQ(expected, qbtest::readFileOrEmpty("cases.txt"));

  const Instance i3 = readInstance("cases.txt", 3);
  EXPECT_TRUE(i3.found);
  EXPECT_EQ((std::vector<std::string>{"mesh", "order"}), i3.groups);
  EXPECT_EQ((std::vector<int>{1, 0}), i3.indices);
  EXPECT_EQ((std::vector<std::string>{"fine", "1"}), i3.alternatives);
  // The name joins the stem with each group and its index, not with the chosen word: mesh at index
  // 1 gives _meshi1.
  EXPECT_EQ("case_meshi1_orderi0", i3.name);

  const Instance i5 = readInstance("cases.txt", 5);
  EXPECT_EQ("case_meshi1_orderi2", i5.name);
  EXPECT_EQ((std::vector<std::string>{"fine", "3"}), i5.alternatives);
}

TEST(ConfigMakerTest, MissingInstancesAndAppending) {
  writeAndExpand(kStudy);
  Instance missing = readInstance("cases.txt", 6);
  EXPECT_FALSE(missing.found);
  EXPECT_TRUE(missing.groups.empty());
  EXPECT_EQ("case", missing.name); // the last stem read
  EXPECT_FALSE(readInstance("cases.txt", -1).found);

  // The lists are appended to.
  std::vector<std::string> groups = {"old"}, alternatives = {"x"};
  std::vector<int> indices = {9};
  std::string name;
  EXPECT_TRUE(readConfigMakerInstance("cases.txt", 0, groups, indices, alternatives, name));
  EXPECT_EQ((std::vector<std::string>{"old", "mesh", "order"}), groups);
  EXPECT_EQ((std::vector<int>{9, 0, 0}), indices);
  // A number that is not found appends nothing, so the groups keep the three entries they had.
  EXPECT_FALSE(readConfigMakerInstance("cases.txt", 7, groups, indices, alternatives, name));
  EXPECT_EQ(3u, groups.size());

  // The second line would match, but the first does not start with cntrV and the search finds
  // nothing.
  qbtest::writeFile("other.txt", "header line\ncntrV\t0\tnameSpec\tx\t{\t}\n");
  EXPECT_FALSE(readInstance("other.txt", 0).found);
  qbtest::writeFile("empty.txt", "");
  // An empty file has no stem to read, so the name ends up empty instead of keeping its starting
  // value.
  const Instance none = readInstance("empty.txt", 0);
  EXPECT_FALSE(none.found);
  EXPECT_EQ("", none.name);
}

TEST(ConfigMakerTest, FirstLineWithTheNumberWins) {
  qbtest::writeFile("dup.txt", "cntrV\t1\tnameSpec\ta\t{\tgrp\tg\tind\t0\tstr\tu\t}\n"
                               "cntrV\t2\tnameSpec\tb\t{\tgrp\tg\tind\t4\tstr\tv\t}\n"
                               "cntrV\t2\tnameSpec\tc\t{\tgrp\tg\tind\t5\tstr\tw\t}\n");
  const Instance r = readInstance("dup.txt", 2);
  EXPECT_TRUE(r.found);
  EXPECT_EQ("b_gi4", r.name);
  EXPECT_EQ((std::vector<std::string>{"v"}), r.alternatives);
}

TEST(ConfigMakerTest, NoGroupsAndTheStemNone) {
  // With no groups there is still one combination, the empty one, hence one line. The stem none is
  // written to the file as it is but contributes nothing to the name.
  writeAndExpand("a out.txt b none c { }");
  EXPECT_EQ("cntrV\t0\tnameSpec\tnone\t{\t}\n", qbtest::readFileOrEmpty("out.txt"));
  const Instance r = readInstance("out.txt", 0);
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.groups.empty());
  EXPECT_EQ("", r.name);

  writeAndExpand("a out.txt b none c { { dt 0.1 0.2 } }");
  EXPECT_EQ("_dti1", readInstance("out.txt", 1).name);
}

TEST(ConfigMakerTest, AlternativesAreAnyWordsButTheClosingOne) {
  // Inside a group only } ends the list, so the second { is the first alternative and x the
  // second.
  writeAndExpand("a out.txt b s c { { g { x } } # the { opens nothing\n");
  const Instance first = readInstance("out.txt", 0);
  EXPECT_EQ((std::vector<std::string>{"{"}), first.alternatives);
  EXPECT_EQ((std::vector<std::string>{"x"}), readInstance("out.txt", 1).alternatives);
  EXPECT_FALSE(readInstance("out.txt", 2).found);
}

TEST(ConfigMakerTest, EmptyGroups) {
  // An empty first group leaves no combinations and an empty file. An empty group after a filled
  // one is fatal instead, as with an empty last range in makeIndexCombinations.
  writeAndExpand("a out.txt b s c { { empty } { g 1 2 } }");
  EXPECT_EQ("", qbtest::readFileOrEmpty("out.txt"));
  EXPECT_FALSE(readInstance("out.txt", 0).found);
  QB_EXPECT_FATAL(writeAndExpand("a out2.txt b s c { { g 1 2 } { empty } }"), "sz == 0");
}

TEST(ConfigMakerTest, MalformedFilesAreFatal) {
  QB_EXPECT_FATAL(writeConfigMakerInstances("nosuchfile.txt"), "Invalid file name\n");
  QB_EXPECT_FATAL(writeAndExpand("a out.txt b s c ( { g 1 } }"), "istream should start with {");
  // The outer brace is there, but g stands where the brace of the first group is due.
  QB_EXPECT_FATAL(writeAndExpand("a out.txt b s c { g 1 }"), "istream should start with {");
  // The text ends inside a group. Running out of words gives this message whatever was due next,
  // as with the missing stem below and the unclosed line in bad4.txt.
  QB_EXPECT_FATAL(writeAndExpand("a out.txt b s c { { g 1 2 "),
                  "invalid file format for reading double\n");
  QB_EXPECT_FATAL(writeAndExpand("a out.txt b"), "invalid file format for reading double\n");
  // The writer does not create folders.
  QB_EXPECT_FATAL(writeAndExpand("a no/such/folder/out.txt b s c { }"),
                  "cannot open the instance file no/such/folder/out.txt for writing\n");

  QB_EXPECT_FATAL(readInstance("nosuchfile.txt", 0), "Cannot open the file\n");
  // Each of the five files breaks one part of an otherwise valid line: the number, the opening
  // brace, the word grp, the closing brace and the index.
  qbtest::writeFile("bad1.txt", "cntrV\tx\tnameSpec\ta\t{\t}\n");
  QB_EXPECT_FATAL(readInstance("bad1.txt", 0), "invalid file format for reading integer\n");
  qbtest::writeFile("bad2.txt", "cntrV\t0\tnameSpec\ta\t[\t}\n");
  QB_EXPECT_FATAL(readInstance("bad2.txt", 0), "istream should start with {");
  qbtest::writeFile("bad3.txt", "cntrV\t0\tnameSpec\ta\t{\tgroup\tg\tind\t0\tstr\tu\t}\n");
  QB_EXPECT_FATAL(readInstance("bad3.txt", 0), "Line must start with group\n");
  qbtest::writeFile("bad4.txt", "cntrV\t0\tnameSpec\ta\t{\tgrp\tg\tind\t0\tstr\tu\n");
  QB_EXPECT_FATAL(readInstance("bad4.txt", 0), "invalid file format for reading double\n");
  qbtest::writeFile("bad5.txt", "cntrV\t0\tnameSpec\ta\t{\tgrp\tg\tind\tzero\tstr\tu\t}\n");
  QB_EXPECT_FATAL(readInstance("bad5.txt", 0), "invalid file format for reading integer\n");
}

// configMakerInstance is global, so it is reset on both sides of each test; otherwise one test's
// instance could leak into the next, or into other code that looks values up.
class ConfigMakerInstanceTest : public ::testing::Test {
protected:
  void SetUp() override { resetConfigMakerInstance(); }
  void TearDown() override { resetConfigMakerInstance(); }
};

TEST_F(ConfigMakerInstanceTest, LooksValuesUpByGroup) {
  // A failed lookup returns -1 and must leave its target alone, which these starting values
  // reveal.
  double d = -7;
  int n = -7;
  std::string s = "untouched";
  EXPECT_FALSE(configMakerInstance.found);
  EXPECT_EQ(-1, configMakerInstance.getValue("order", d));
  EXPECT_EQ(-1, configMakerInstance.lookup("order", s));
  EXPECT_EQ(-7, d);
  EXPECT_EQ("untouched", s);

  writeAndExpand(kStudy);
  // A failed read leaves lookups behaving as if nothing had been read.
  EXPECT_FALSE(configMakerInstance.read("cases.txt", 17));
  EXPECT_EQ(-1, configMakerInstance.getValue("order", n));
  EXPECT_EQ(-7, n);

  resetConfigMakerInstance();
  EXPECT_TRUE(configMakerInstance.read("cases.txt", 4));
  EXPECT_EQ(4, configMakerInstance.counter);
  EXPECT_EQ("cases.txt", configMakerInstance.fileName);
  EXPECT_EQ("case_meshi1_orderi1", configMakerInstance.name);
  EXPECT_EQ(1, configMakerInstance.getValue("order", n));
  EXPECT_EQ(2, n);
  EXPECT_EQ(1, configMakerInstance.getValue("order", d));
  EXPECT_EQ(2.0, d);
  EXPECT_EQ(0, configMakerInstance.lookup("mesh", s));
  EXPECT_EQ("fine", s);
  EXPECT_EQ(-1, configMakerInstance.getValue("mesh", d)); // "fine" is not a number
  EXPECT_EQ(-1, configMakerInstance.getValue("wmax", d));
  EXPECT_EQ(-1, configMakerInstance.lookup("wmax", s));

  resetConfigMakerInstance();
  EXPECT_FALSE(configMakerInstance.found);
  EXPECT_TRUE(configMakerInstance.groupNames.empty());
}

TEST(FactorialTest, Values) {
  EXPECT_EQ(120.0L, factorialRecursive(5));
  EXPECT_EQ(1.0L, factorialRecursive(0));
  EXPECT_EQ(1.0L, factorialRecursive(1));
  // Arguments below 1 give 1, so the recursion also ends for negative input.
  EXPECT_EQ(1.0L, factorialRecursive(-3));
  EXPECT_EQ(2432902008176640000.0L, factorialRecursive(20)); // exact in extended precision
}

} // namespace
