/*
 * Checks the generator that turns level maxima into index tuples and value lists, the settings
 * block that configures it, and the trees whose nodes are addressed by index paths. Settings are
 * read from text, passed to a generator by configureGenerator and then run by generate. The tree
 * tests build nodes by looking up paths, then check parents, levels, files and lifetimes. An
 * output tree needs its stem, extension and level range before openStreams, because these decide
 * which files are made. Files are written under relative paths in the working directory.
 */
#include "common/dtree.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dtreeoperators.h"
#include "support/testsupport.h"

using namespace qb;

namespace fs = std::filesystem;

namespace {

using Lists = std::vector<std::vector<int>>;

dTreeIndValGenIO readSettings(const std::string& text) {
  std::istringstream in(text);
  dTreeIndValGenIO io;
  in >> io;
  return io;
}

// File names in folder, sorted.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // a list.
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

TEST(IndexValueSettingsTest, ReadsKeysAndKeepsDefaults) {
  const dTreeIndValGenIO d = readSettings("{ }");
  EXPECT_FALSE(d.hasIndMaxVals);
  EXPECT_TRUE(d.indMaxVals.empty());
  EXPECT_TRUE(d.inclusiveIntervals);
  EXPECT_EQ(d.opSetFixedStartVal, -1);
  // -123 means that no end was given; the generator then takes the start's setting for the end.
  // With the default start this makes a value list of one entry.
  EXPECT_EQ(d.opSetFixedEndVal, -123);
  EXPECT_EQ(d.flexIndexValueStart, -1);
  EXPECT_EQ(d.flexIndexValueEnd, -123);

  // The words before the count and before the values are labels: "count" and "values" here, "n"
  // and "v" elsewhere. They are passed over whatever they say, but must be present.
  const dTreeIndValGenIO s = readSettings(
      "# generator\n{ inclusiveIntervals 0 # comment between keys\n opSetFixedEndVal 9\n"
      " flexIndexValueStart 1 flexIndexValueEnd 0 indMaxVals count 3 values 4 5 6 }");
  EXPECT_FALSE(s.inclusiveIntervals);
  EXPECT_EQ(s.opSetFixedEndVal, 9);
  EXPECT_EQ(s.flexIndexValueStart, 1);
  EXPECT_EQ(s.flexIndexValueEnd, 0);
  EXPECT_TRUE(s.hasIndMaxVals);
  EXPECT_EQ(s.indMaxVals, (std::vector<int>{4, 5, 6}));

  // Both names set the fixed start; the later one wins.
  EXPECT_EQ(readSettings("{ opSetFixedVal 3 opSetFixedStartVal 5 }").opSetFixedStartVal, 5);
  EXPECT_EQ(readSettings("{ opSetFixedStartVal 5 opSetFixedVal 3 }").opSetFixedStartVal, 3);

  // An unknown key is skipped by itself, with a note.
  testing::internal::CaptureStderr();
  const dTreeIndValGenIO u = readSettings("{ unknownKey inclusiveIntervals 0 }");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unknownKey"), std::string::npos);
  EXPECT_FALSE(u.inclusiveIntervals);
}

TEST(IndexValueSettingsTest, UnknownKeyNoteIsOneLine) {
  testing::internal::CaptureStderr();
  const dTreeIndValGenIO u = readSettings("{ colour opSetFixedEndVal 4 }");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "dTreeIndValGenIO: skipping unknown key colour\n");
  EXPECT_EQ(u.opSetFixedEndVal, 4);
}

TEST(IndexValueSettingsTest, OversizedMaximaCountStopsBeforeItAllocates) {
  // The count alone triggers the stop; the two values that follow are never reached.
  QB_EXPECT_FATAL(readSettings("{ indMaxVals n 2147483647 v 1 2 }"),
                  "indMaxVals has 2147483647 entries, more than 1000000\n");
}

TEST(IndexValueSettingsTest, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The message depends on what was being read when the text failed. After a key that needs a
  // number, the end of the text is an integer error; after "indMaxVals" a label is due, so the
  // missing brace is reported. With a count of 2 and one value, the brace itself is taken for the
  // second integer.
  const Case cases[] = {
      {"inclusiveIntervals 0 }", "dTreeIndValGenIO does not start with {"},
      {"", "dTreeIndValGenIO does not start with {"},
      {"{ inclusiveIntervals 0", "dTreeIndValGenIO ends before its closing }\n"},
      {"{ # only a comment", "dTreeIndValGenIO ends before its closing }\n"},
      {"{ inclusiveIntervals yes }", "invalid file format for reading integer\n"},
      {"{ opSetFixedEndVal", "invalid file format for reading integer\n"},
      {"{ indMaxVals n -1 v }", "negative count of indMaxVals\n"},
      {"{ indMaxVals n 2 v 1 }", "invalid file format for reading integer\n"},
      {"{ indMaxVals", "dTreeIndValGenIO ends before its closing }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(readSettings(c.text), c.message);
  }
}

TEST(IndexValueGeneratorTest, TuplesAndValueLists) {
  struct Case {
    const char* name;
    const char* settings;
    std::vector<int> maxima;
    Lists tuples;
    Lists values;
  };
  // Tuples run with the last index fastest. Start level 1 and end level 0 turn the tuple (2, 1)
  // into the values 1, 2, while (0, 1) would run from 1 to 0 and gives an empty list. Exclusive
  // intervals drop the upper end of indices and values alike: maximum 2 gives the indices 0 and 1,
  // and fixed end 3 stops the values at 2. Without levels there is still one tuple, the empty one.
  const Case cases[] = {
      {"defaults on two levels", "{ }", {1, 2},
       {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}},
       {{0}, {1}, {2}, {0}, {1}, {2}}},
      {"start at level 0, fixed end", "{ flexIndexValueStart 0 opSetFixedEndVal 2 }", {2},
       {{0}, {1}, {2}},
       {{0, 1, 2}, {1, 2}, {2}}},
      {"defaults on one level", "{ }", {3}, {{0}, {1}, {2}, {3}}, {{0}, {1}, {2}, {3}}},
      {"exclusive intervals", "{ inclusiveIntervals 0 flexIndexValueStart 0 opSetFixedEndVal 3 }",
       {2}, {{0}, {1}}, {{0, 1, 2}, {1, 2}}},
      {"fixed interval", "{ opSetFixedVal 2 opSetFixedEndVal 4 }", {1}, {{0}, {1}},
       {{2, 3, 4}, {2, 3, 4}}},
      {"start and end at two levels", "{ flexIndexValueStart 1 flexIndexValueEnd 0 }", {2, 1},
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
       {{0}, {}, {0, 1}, {1}, {0, 1, 2}, {1, 2}}},
      {"maxima of the block win", "{ indMaxVals a 1 b 1 }", {5, 5}, {{0}, {1}}, {{0}, {1}}},
      {"no levels, inclusive", "{ }", {}, {{}}, {{0}}},
      {"no levels, exclusive", "{ inclusiveIntervals 0 }", {}, {{}}, {{}}},
      {"no levels, fixed values", "{ opSetFixedVal 1 opSetFixedEndVal 3 }", {}, {{}}, {{1, 2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dTreeIndValGen gen;
    readSettings(c.settings).configureGenerator(c.maxima, gen);
    // The entry 99 must be gone afterwards: generate replaces the tuples, whereas it adds to the
    // value lists.
    Lists tuples{{99}};
    Lists values{{-7}}; // value lists are appended
    // The result counts the tuples of this call, so it does not include the value list that was
    // there before.
    const int n = gen.generate(tuples, values);
    EXPECT_EQ(n, static_cast<int>(c.tuples.size()));
    EXPECT_EQ(tuples, c.tuples);
    Lists expected{{-7}};
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(values, expected);
  }
}

TEST(IndexValueGeneratorTest, ALevelOutsideTheTupleOrABadStepStops) {
  auto outside = [] {
    dTreeIndValGen gen;
    // The arguments after the interval flag are fixed start, start level, fixed end and end level.
    // Level 3 is accepted here and stops only in generate, where it is applied to a tuple of one
    // level.
    gen.configure({2}, true, -1, 3, -123, -123);
    Lists t, v;
    gen.generate(t, v);
  };
  QB_EXPECT_FATAL(outside(), "opSetMin refers to level 3 of an index tuple of 1 levels\n");
  auto zeroStep = [] {
    dTreeIndValGen gen;
    gen.configure({2}, true, -1, -1, -123, -123);
    // The pair is a fixed value and a level. configure sets the step to 1, so the zero has to be
    // written in afterwards; a step of 0 would never reach the end of an interval.
    gen.opSetStep = {0, -1};
    Lists t, v;
    gen.generate(t, v);
  };
  QB_EXPECT_FATAL(zeroStep(), "the value step of an index-value generator must be positive\n");
}

TEST(IndexValueGeneratorTest, WritesItsSettings) {
  dTreeIndValGen gen;
  // The end was left at -123, so the output shows the start's fixed value 4 and level -1 again for
  // opSetMax.
  gen.configure({1, 2}, false, 4, -1, -123, -123);
  std::ostringstream out;
  out << gen;
  EXPECT_EQ(out.str(), "inclusiveIntervals\t0\n"
                       "indMin\t\nsz\t2\n0\n0\n\n"
                       "indMax\t\nsz\t2\n1\n2\n\n"
                       "indStep\t\nsz\t2\n1\n1\n\n"
                       "opSetMin\tfixV\t4\tflexIV\t-1\n"
                       "opSetMax\tfixV\t4\tflexIV\t-1\n"
                       "opSetStep\tfixV\t1\tflexIV\t-1\n");
}

TEST(OutputTreeTest, NodesKnowTheirPaths) {
  dTreeOutput root;
  EXPECT_EQ(root.fileStem, "name");
  EXPECT_EQ(root.extension, "txt");
  EXPECT_FALSE(root.binary);
  EXPECT_EQ(root.minLevel, 0);
  // The largest int stands for no upper limit until openStreams replaces it with the real depth.
  EXPECT_EQ(root.maxLevel, 2147483647);
  EXPECT_EQ(root.level, 0);
  EXPECT_TRUE(root.ind.empty());

  root.addChildren(0);
  root.addChildren(-2);
  EXPECT_EQ(root.nchild, 0);
  // Looking up a path makes what is missing, including the siblings before it: entry 1 gives the
  // root two children, and entry 3 gives the second of them four.
  dTreeNode& n = root.findNode({1, 3, 0}, 0);
  EXPECT_EQ(n.ind, (std::vector<int>{1, 3, 0}));
  EXPECT_EQ(n.level, 3);
  EXPECT_EQ(root.nchild, 2);
  EXPECT_EQ(root.children[1]->nchild, 4);
  EXPECT_EQ(n.parent, root.children[1]->children[3].get());
  // The second argument is the position of this node in the path. Entries before it are skipped,
  // so the 7 plays no part; a position equal to the path length, as in the next check, is the node
  // itself.
  EXPECT_EQ(&root.findNode({7, 1, 3, 0}, 1), &n);
  EXPECT_EQ(&root.findNode({1}, 1), &root);
  root.fileStem = "res";
  EXPECT_EQ(root.fileName(*root.children[1]->children[0]), "res_1_0.txt");
  EXPECT_EQ(root.fileName(root), "res.txt");

  // Negative limits mean the defaults, so this must leave the range as wide as it was at the
  // start.
  root.setLevelRange(-1, -1);
  EXPECT_EQ(root.minLevel, 0);
  EXPECT_EQ(root.maxLevel, 2147483647);
  root.setLevelRange(1, 3);
  EXPECT_EQ(root.minLevel, 1);
  EXPECT_EQ(root.maxLevel, 3);

  auto tooDeep = [] {
    dTreeOutput r;
    r.findNode({1}, 2);
  };
  QB_EXPECT_FATAL(tooDeep(), "(childLevel < 0)\n");
  auto negative = [] {
    dTreeOutput r;
    r.findNode({0, -1}, 0);
  };
  QB_EXPECT_FATAL(negative(), "negative child index -1 in a tree path\n");
}

TEST(OutputTreeTest, OpensTheFilesOfTheLevelRange) {
  struct Case {
    const char* folder;
    std::vector<int> counts;
    int minLevel;
    int maxLevel;
    // openStreams cuts the upper limit to the depth of the counts and returns it. For counts 2 and
    // 3, a limit of -1 becomes 2.
    int storedMax;
    std::vector<std::string> files;
  };
  // The counts give the children per level, so 2 and 3 make six leaves. In the last case level 3
  // lies below the deepest level 1, and no file is made at all.
  const Case cases[] = {
      {"deep", {2, 3}, 2, 2, 2,
       {"stem_0_0.dat", "stem_0_1.dat", "stem_0_2.dat", "stem_1_0.dat", "stem_1_1.dat",
        "stem_1_2.dat"}},
      {"all", {2, 3}, 0, -1, 2,
       {"stem.dat", "stem_0.dat", "stem_0_0.dat", "stem_0_1.dat", "stem_0_2.dat", "stem_1.dat",
        "stem_1_0.dat", "stem_1_1.dat", "stem_1_2.dat"}},
      {"middle", {2, 3}, 1, 1, 1, {"stem_0.dat", "stem_1.dat"}},
      {"rootonly", {}, 0, -1, 0, {"stem.dat"}},
      {"nothing", {2}, 3, -1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // The folder must exist first, because openStreams stops when it cannot create a file.
    fs::create_directory(c.folder);
    dTreeOutput tree;
    tree.fileStem = std::string(c.folder) + "/stem";
    tree.extension = "dat";
    tree.setLevelRange(c.minLevel, c.maxLevel);
    EXPECT_EQ(tree.openStreams(c.counts), c.storedMax);
    EXPECT_EQ(tree.maxLevel, c.storedMax);
    EXPECT_EQ(filesIn(c.folder), c.files);
  }
}

TEST(OutputTreeTest, StreamsAreFoundByPathAndClosedWithTheTree) {
  fs::create_directory("out");
  qbtest::writeFile("out/r_1_2.txt", "old contents that must go\n");
  {
    dTreeOutput tree;
    tree.fileStem = "out/r";
    tree.setLevelRange(2, 2);
    tree.openStreams({2, 3});

    std::vector<int> rest{42};
    // Level -1 finds the same stream as level 2 does below. With the flag set, the path entries
    // beyond that level, 7 and 8, replace the old contents of rest.
    std::ofstream* s = tree.getOutputStream({1, 2, 7, 8}, rest, true, -1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rest, (std::vector<int>{7, 8}));
    *s << "one two";
    EXPECT_EQ(tree.getOutputStream({1, 2}, rest, false, 2), s);

    rest = {42};
    // The path is too short to reach level 2. The result is null and rest keeps its 42, so a
    // caller must test the pointer before using rest.
    EXPECT_EQ(tree.getOutputStream({1}, rest, true, 2), nullptr);
    EXPECT_EQ(rest, (std::vector<int>{42}));
    // A level without files, and a node outside the counts, give no stream.
    EXPECT_EQ(tree.getOutputStream({1}, rest, false, 1), nullptr);
    EXPECT_EQ(tree.getOutputStream({5, 0}, rest, false, 2), nullptr);

    *tree.getOutputStream({0, 0}, rest, false, 2) << "zero";
    // Destroying a subtree empties its slot and closes its files.
    tree.children[0].reset();
    // Closing the stream writes out its buffer, which is why the text can be read at once.
    EXPECT_EQ(qbtest::readFileOrEmpty("out/r_0_0.txt"), "zero");
    // Unlike findNode, this lookup does not make a missing node anew; an emptied slot gives null.
    EXPECT_EQ(tree.getOutputStream({0, 0}, rest, false, 2), nullptr);
    // "one two" is still in the buffer of the open stream, so an empty file here shows that
    // opening removed the old contents. The new text is checked once the tree has gone.
    EXPECT_EQ(qbtest::readFileOrEmpty("out/r_1_2.txt"), "");
  }
  EXPECT_EQ(qbtest::readFileOrEmpty("out/r_1_2.txt"), "one two");
}

TEST(OutputTreeTest, OpeningTwiceOrWhereNoFileCanBeMadeStops) {
  auto twice = [] {
    dTreeOutput tree;
    tree.openStreams({2});
    // The root already holds a stream from the first call, and opening again would lose it.
    tree.openStreams({2});
  };
  QB_EXPECT_FATAL(twice(), "outPtr cannot be set at this point - may not be an error, if not NULL "
                           "we need to delete and \"re=new\" it\n");
  auto noFolder = [] {
    dTreeOutput tree;
    tree.fileStem = "missing/res";
    // With the range set to level 1 the root opens nothing, so the first file to fail is that of
    // child 0.
    tree.setLevelRange(1, 1);
    tree.openStreams({2});
  };
  QB_EXPECT_FATAL(noFolder(), "cannot open the output file missing/res_0.txt for writing\n");
}

TEST(ValueTreeTest, NodesGetPathsLevelsAndEmptyValues) {
  dtree<std::vector<double>> root;
  EXPECT_TRUE(root.ind.empty());
  EXPECT_EQ(root.level, 0);
  EXPECT_EQ(root.parent, nullptr);
  EXPECT_TRUE(root.access({}).empty());
  EXPECT_EQ(root.nchild, 0);  // the empty path is the root itself
  // The path makes three children of the root and two below the last of them. Only the end node
  // receives the value; those made along the way keep empty vectors.
  root.access({2, 1}).push_back(4.5);
  ASSERT_EQ(root.nchild, 3);
  ASSERT_EQ(root.childFlags.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(root.children[c]->ind, std::vector<int>{c});
    EXPECT_EQ(root.children[c]->level, 1);
    EXPECT_EQ(root.children[c]->parent, &root);
    EXPECT_TRUE(root.childFlags[c]);
  }
  const auto& leaf = *root.children[2]->children[1];
  EXPECT_EQ(leaf.ind, (std::vector<int>{2, 1}));
  EXPECT_EQ(leaf.level, 2);
  EXPECT_EQ(leaf.val, std::vector<double>{4.5});
  EXPECT_TRUE(root.children[2]->children[0]->val.empty());
  EXPECT_EQ(root.children[0]->nchild, 0);
  // A path reached again is not remade.
  root.access({2, 1}).push_back(1.0);
  EXPECT_EQ(leaf.val.size(), 2u);
  EXPECT_EQ(&root.findNode({2, 1}, 0), &leaf);
}

TEST(ValueTreeTest, PositionsInThePathAndTheirStops) {
  dtree<int> root;
  root.access({2, 0}) = 5;
  dtree<int>& two = *root.children[2];
  // This node stands at position 1 of the path; entries before it are not read.
  EXPECT_EQ(two.access({9, 0}, 1), 5);
  // A negative position starts at the parent: -1 on a child is 0 on its parent.
  EXPECT_EQ(&two.findNode({2, 0}, -1), two.children[0].get());
  // Position -2 on a node of level 2 goes up two parents to the root, which then follows entry 2
  // back down to this node's parent.
  EXPECT_EQ(&two.children[0]->findNode({2}, -2), two.children[0]->parent);
  EXPECT_EQ(root.nchild, 3);

  struct Stop {
    const char* what;
    std::vector<int> path;
    int position;
    const char* message;
  };
  // The first two cases share a message because neither leaves a usable position: one starts past
  // the end of the path, the other asks for a parent the root does not have.
  const Stop stops[] = {
      {"beyond the path", {1}, 2, "(childLevel < 0)\n"},
      {"above the root", {1}, -1, "(childLevel < 0)\n"},
      {"negative entry", {0, -3}, 0, "negative child index -3 in a tree path\n"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    dtree<int> r;
    EXPECT_EQ(qbtest::stopMessageOf([&] { r.access(s.path, s.position); }), s.message);
  }
}

TEST(ValueTreeTest, AnEmptiedSlotIsMadeAnewAndDestructionReachesEveryValue) {
  // Counts the live values, so that the test sees every node's value destroyed exactly once.
  struct Counted {
    // A local class cannot have a static data member, so the counter lives in a static function.
    static int& live() {
      static int n = 0;
      return n;
    }
    Counted() { ++live(); }
    ~Counted() { --live(); }
    // An implicit copy would not be counted on creation but would be on destruction. Deleting it
    // keeps the count true and makes the tree build its values in place.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
  };
  {
    dtree<Counted> root;
    root.findNode({1, 1, 0}, 0);
    root.findNode({0, 2}, 0);
    // By node: the root, its two children, two below child 1, one below (1, 1), and three below
    // child 0, nine in all.
    EXPECT_EQ(Counted::live(), 1 + 2 + 2 + 1 + 3);
    root.children[1].reset();  // the subtree goes with its slot
    // The emptied slot took four values with it: child 1, its two children and the one below them.
    // That leaves 5 of 9.
    EXPECT_EQ(Counted::live(), 1 + 1 + 3);
    dtree<Counted>& again = root.findNode({1, 0}, 0);
    EXPECT_EQ(again.ind, (std::vector<int>{1, 0}));
    EXPECT_EQ(root.children[1]->ind, std::vector<int>{1});
    EXPECT_EQ(root.children[1]->parent, &root);
    EXPECT_TRUE(root.childFlags[1]);
    EXPECT_EQ(root.nchild, 2);
    // Child 1 and its single child (1, 0) are new, which raises 5 to 7; the old, larger subtree
    // does not come back.
    EXPECT_EQ(Counted::live(), 1 + 2 + 3 + 1);
  }
  EXPECT_EQ(Counted::live(), 0);
}

TEST(ValueTreeTest, TextFormListsEveryNodeDepthFirst) {
  dtree<int> root;
  root.val = 4;
  root.access({1, 0}) = 7;
  // Child 0 was already made as the sibling of child 1 and gets its value second, yet it is listed
  // first: the order follows the indices, not the assignments.
  root.access({0}) = -2;
  std::ostringstream out;
  writeDTreeText(out, root, [](std::ostream& o, int v) { o << '<' << v << '>'; });
  // The root has no indices and shows a lone dash, while deeper paths join theirs with dashes.
  // Child 1 was never assigned, so it shows the zero its value started with.
  EXPECT_EQ(out.str(), "level\t0 nchild 2 ind  - \t\tval\t<4>\n"
                       "level\t1 nchild 0 ind 0\t\tval\t<-2>\n"
                       "level\t1 nchild 1 ind 1\t\tval\t<0>\n"
                       "level\t2 nchild 0 ind 1-0\t\tval\t<7>\n");
}
