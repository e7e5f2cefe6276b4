/*
 * Checks the order record: a list alphaB, a map beta from integer keys to orders, and a flag
 * isSet. The tests cover its text form, comparison, assignment, and the operations that raise,
 * merge, scale and combine records. Those operations differ in what they do with a longer list,
 * with beta keys found on one side and with an empty target, so most tests run a table of such
 * cases. Each case works on its own copy of the target.
 */
#include "tensor/gcoord.h"

#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(OrderRecordTest, SingleOrder) {
  PhyAlphaBeta ab;
  EXPECT_FALSE(ab.isSet);
  // An empty alphaB gives -1 here, while the empty list of doubles below gives 0.
  EXPECT_EQ(getSingleAlphaBase(ab), -1);
  ab.beta[1] = 5;
  ab.setSingleAlphaBase(4);
  EXPECT_EQ(getSingleAlphaBase(ab), 4);
  EXPECT_EQ(ab.beta.at(1), 5);
  ab.alphaB = {2, 3};
  // With two orders there is no single one to return, so the call stops the process; setting a
  // single order afterwards replaces both.
  QB_EXPECT_FATAL(getSingleAlphaBase(ab), "(alphaBase.size() != 1)\n");
  ab.setSingleAlphaBase(7);
  EXPECT_EQ(ab.alphaB, std::vector<int>{7});
  EXPECT_EQ(singleAlphaEntry(std::vector<double>{}), 0.0);
}

TEST(OrderRecordTest, ComparisonIgnoresTheSetFlag) {
  PhyAlphaBeta a, b;
  a.alphaB = {1, 2};
  b.alphaB = {1, 2};
  a.beta = {{0, 2}};
  b.beta = {{0, 2}};
  b.isSet = true;
  EXPECT_FALSE(a != b);
  // The added order is 0, yet the records differ: a missing entry does not compare as 0.
  b.alphaB = {1, 2, 0};
  EXPECT_TRUE(a != b);
  b.alphaB = {1, 3};
  EXPECT_TRUE(a != b);
  b.alphaB = {1, 2};
  b.beta = {{1, 2}};
  EXPECT_TRUE(a != b);
  b.beta = {{0, 3}};
  EXPECT_TRUE(a != b);
  b.beta = {{0, 2}, {1, 2}};
  EXPECT_TRUE(a != b);
  // Returns the order, 2, and not its key 0; a record without beta gives -1.
  EXPECT_EQ(a.getFirstBeta(), 2);
  EXPECT_EQ(PhyAlphaBeta().getFirstBeta(), -1);
}

TEST(OrderRecordTest, TextReadsBackUnchanged) {
  PhyAlphaBeta ab;
  ab.alphaB = {3, -1};
  // The keys are entered as 2, 0 but printed as 0, 2, since std::map keeps them sorted.
  ab.beta = {{2, 5}, {0, 4}};
  std::ostringstream out;
  printAlphaBeta(out, ab);
  EXPECT_EQ(out.str(), "alphaB\tsz\t2\t3\t-1\tbeta\tsz\t2\t\t(0 , 4 )\t(2 , 5 )");
  std::istringstream in(out.str());
  PhyAlphaBeta back;
  in >> back;
  EXPECT_EQ(back.alphaB, ab.alphaB);
  EXPECT_EQ(back.beta, ab.beta);
  EXPECT_TRUE(back.isSet);
  std::ostringstream again;
  printAlphaBeta(again, back);
  EXPECT_EQ(again.str(), out.str());
}

TEST(OrderRecordTest, ReaderTakesSeparateBracketsAndRepeatedKeys) {
  // Brackets may touch the number or stand apart. Key 1 comes twice and the later order 7 wins, so
  // three pairs leave two entries.
  std::istringstream in("alphaB sz 0 beta sz 3 ( 1 , 2 ) (1 , 7 ) ( -3 , 0 )");
  PhyAlphaBeta ab;
  // A count of 0 must clear what the record held before, not just add nothing.
  ab.alphaB = {9};
  in >> ab;
  EXPECT_TRUE(ab.alphaB.empty());
  EXPECT_EQ(ab.beta, (std::map<int, int>{{-3, 0}, {1, 7}}));
}

TEST(OrderRecordTest, MalformedTextStops) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"alphaB sz 1 x beta sz 0", "invalid file format for reading integer\n"},
      {"alphaB sz 0 beta sz 1 (1x , 2 )", "invalid file format for reading integer\n"},
      {"alphaB sz 0 beta sz 1 1 , 2 )", "expected \"(\" in an order record, found \"1\"\n"},
      {"alphaB sz 0 beta sz 1 (1 ; 2 )", "expected \",\" in an order record, found \";\"\n"},
      {"alphaB sz -2", "invalid alphaB count -2 in an order record\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The stop is caught inside this process, so a table of cases runs without starting a child
    // for each. The record is local because a stop can leave it half read.
    const auto stop = qbtest::fatalStopOf([&] {
      std::istringstream in(c.text);
      PhyAlphaBeta ab;
      in >> ab;
    });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(stop->message.find(c.message), std::string::npos) << stop->message;
  }
  // This case goes through the real exit instead, so it also covers exit status 2 and the
  // crash-report entry.
  QB_EXPECT_FATAL(
      {
        std::istringstream in("alphaB sz 0 beta sz 1 (1 , 2 ]");
        PhyAlphaBeta ab;
        in >> ab;
      },
      "expected \")\" in an order record, found \"]\"\n");
}

TEST(OrderRecordTest, RaiseToByMode) {
  // Mode 0 raises alphaB, 1 raises beta and 2 raises both.
  struct Case {
    const char* name;
    std::vector<int> alpha;
    std::map<int, int> beta;
    int value;
    int mode;
    std::vector<int> alphaAfter;
    std::map<int, int> betaAfter;
  };
  // Raising takes the larger of entry and value, so {1, 5} raised to 3 becomes {3, 5}. Entries are
  // created just when alphaB and beta are both empty; otherwise an empty part stays empty, as in
  // the fourth case, where mode 2 adds no beta.
  const std::vector<Case> cases = {
      {"empty, both", {}, {}, 3, 2, {3}, {{0, 3}}},
      {"empty, alphaB only", {}, {}, 3, 0, {3}, {}},
      {"empty, beta only", {}, {}, 3, 1, {}, {{0, 3}}},
      {"alphaB raised entry by entry", {1, 5}, {}, 3, 2, {3, 5}, {}},
      {"beta raised, alphaB kept", {1}, {{2, 1}, {4, 6}}, 3, 1, {1}, {{2, 3}, {4, 6}}},
      {"alphaB raised, beta kept", {1}, {{2, 1}}, 3, 0, {3}, {{2, 1}}},
      // Only beta is set: an alphaB-only raise has nothing to raise and creates nothing.
      {"beta only record, alphaB mode", {}, {{1, 2}}, 4, 0, {}, {{1, 2}}},
      {"lower value changes nothing", {4, 6}, {{0, 5}}, 2, 2, {4, 6}, {{0, 5}}},
  };
  for (const Case& c : cases) {
    PhyAlphaBeta ab;
    ab.alphaB = c.alpha;
    ab.beta = c.beta;
    ab.raiseTo(c.value, c.mode);
    EXPECT_EQ(ab.alphaB, c.alphaAfter) << c.name;
    EXPECT_EQ(ab.beta, c.betaAfter) << c.name;
  }
}

namespace {

PhyAlphaBeta record(std::vector<int> alpha, std::map<int, int> beta, bool isSet = false) {
  PhyAlphaBeta ab;
  ab.alphaB = std::move(alpha);
  ab.beta = std::move(beta);
  ab.isSet = isSet;
  return ab;
}

} // namespace

TEST(OrderRecordTest, AssignmentKeepsBetaKeysTheSourceLacks) {
  PhyAlphaBeta target = record({7, 8, 9}, {{0, 1}, {1, 4}}, false);
  const PhyAlphaBeta source = record({2}, {{0, 5}}, true);
  // Assignment replaces alphaB and the flag but merges beta, so a target that must match its
  // source has to start without beta entries.
  target = source;
  EXPECT_EQ(target.alphaB, std::vector<int>{2});
  // Key 0 comes from the source, key 1 stays as it was.
  EXPECT_EQ(target.beta, (std::map<int, int>{{0, 5}, {1, 4}}));
  EXPECT_TRUE(target.isSet);
  // Self-assignment must not clear the lists before reading them.
  target = target;
  EXPECT_EQ(target.beta, (std::map<int, int>{{0, 5}, {1, 4}}));
  // A copy is a whole copy.
  const PhyAlphaBeta copy(source);
  EXPECT_FALSE(copy != source);
  EXPECT_TRUE(copy.isSet);
}

TEST(OrderRecordTest, MergeMax) {
  struct Case {
    const char* name;
    PhyAlphaBeta target, source;
    std::vector<int> alphaAfter;
    std::map<int, int> betaAfter;
  };
  // In the beta case, key 0 becomes max(1, 3) = 3, key 1 stays max(5, 2) = 5 and key 2 of the
  // source is dropped. The last case keeps alphaB empty, because a record with beta is not treated
  // as empty.
  const std::vector<Case> cases = {
      {"empty target copies", {}, record({3, 1}, {{1, 2}}), {3, 1}, {{1, 2}}},
      {"longer target keeps its tail", record({1, 2}, {}), record({3}, {}), {3, 2}, {}},
      {"longer source adds nothing", record({4}, {}), record({1, 9}, {}), {4}, {}},
      {"common beta keys only",
       record({0}, {{0, 1}, {1, 5}}),
       record({0}, {{0, 3}, {1, 2}, {2, 9}}),
       {0},
       {{0, 3}, {1, 5}}},
      {"beta only target is not empty", record({}, {{0, 1}}), record({5}, {{0, 0}}), {}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    PhyAlphaBeta ab = c.target;
    ab.mergeMax(c.source);
    EXPECT_EQ(ab.alphaB, c.alphaAfter) << c.name;
    EXPECT_EQ(ab.beta, c.betaAfter) << c.name;
  }
}

// The source's entries raised before the maximum, the empty target's copy raised too.
TEST(OrderRecordTest, MergeMaxRaised) {
  struct Case {
    const char* name;
    PhyAlphaBeta target, source;
    int raise;
    std::vector<int> alphaAfter;
    std::map<int, int> betaAfter;
  };
  // In the second case the source {3, 1} becomes {5, 3} before it meets {4, 4}, giving {5, 4};
  // without the raise the target would stay as it is. In the third, key 0 gives max(4, 3 + 3) = 6.
  const std::vector<Case> cases = {
      {"empty target takes the raised source", {}, record({3, 1}, {{1, 2}}), 2, {5, 3}, {{1, 4}}},
      {"raise decides the maximum", record({4, 4}, {}), record({3, 1}, {}), 2, {5, 4}, {}},
      {"common beta keys only, raised",
       record({0}, {{0, 4}, {1, 5}}),
       record({0}, {{0, 3}, {2, 9}}),
       3,
       {3},
       {{0, 6}, {1, 5}}},
  };
  for (const Case& c : cases) {
    PhyAlphaBeta ab = c.target;
    ab.mergeMax(c.source, c.raise);
    EXPECT_EQ(ab.alphaB, c.alphaAfter) << c.name;
    EXPECT_EQ(ab.beta, c.betaAfter) << c.name;
  }
}

TEST(OrderRecordTest, SetScaledReplacesBetaAndKeepsTheFlag) {
  PhyAlphaBeta ab = record({9, 9, 9}, {{1, 7}}, true);
  // alphaB shrinks from three entries to two, and key 1 disappears, which plain assignment would
  // have kept. The flag stays true although that of the source is false.
  ab.setScaled(record({1, 3}, {{0, 2}}, false), 3);
  EXPECT_EQ(ab.alphaB, (std::vector<int>{3, 9}));
  EXPECT_EQ(ab.beta, (std::map<int, int>{{0, 6}}));
  EXPECT_TRUE(ab.isSet);
  // Source and target are the same record, so beta must be read before it is cleared.
  ab.setScaled(ab, -1);
  EXPECT_EQ(ab.alphaB, (std::vector<int>{-3, -9}));
  EXPECT_EQ(ab.beta, (std::map<int, int>{{0, -6}}));
}

TEST(OrderRecordTest, SetLinearCombination) {
  struct Case {
    const char* name;
    PhyAlphaBeta target, P;
    int a;
    PhyAlphaBeta Q;
    int b;
    std::vector<int> alphaAfter;
    std::map<int, int> betaAfter;
  };
  // The first case gives 2 * 1 + 3 * 4 = 14, 2 * 2 + 3 * 5 = 19 and, for key 0, 2 * 3 + 3 * 1 = 9.
  // The result covers the longer list and the keys of both operands, with 0 for what one of them
  // lacks.
  const std::vector<Case> cases = {
      {"same shapes", {}, record({1, 2}, {{0, 3}}), 2, record({4, 5}, {{0, 1}}), 3, {14, 19},
       {{0, 9}}},
      {"key only in Q counts 0 in P", {}, record({1}, {{0, 2}}), 1, record({1}, {{1, 5}}), 2,
       {3}, {{0, 2}, {1, 10}}},
      {"shorter list counts 0", {}, record({1, 2, 3}, {}), 1, record({10}, {}), -1, {-9, 2, 3},
       {}},
      {"difference", {}, record({4}, {{0, 4}}), 1, record({1}, {{0, 1}}), -1, {3}, {{0, 3}}},
      {"a target key of neither stays", record({0}, {{1, 8}}), record({2}, {{0, 1}}), 1,
       record({3}, {}), 1, {5}, {{0, 1}, {1, 8}}},
  };
  for (const Case& c : cases) {
    PhyAlphaBeta ab = c.target;
    ab.setLinearCombination(c.P, c.a, c.Q, c.b);
    EXPECT_EQ(ab.alphaB, c.alphaAfter) << c.name;
    EXPECT_EQ(ab.beta, c.betaAfter) << c.name;
  }
  // The target may be one of the operands.
  PhyAlphaBeta ab = record({1, 2}, {{0, 3}});
  // The old entries of the target must be read before being overwritten: 2 * 1 - 1 = 1, 2 * 2 - 1
  // = 3, and 2 * 3 - 1 = 5 for key 0.
  ab.setLinearCombination(ab, 2, record({1, 1}, {{0, 1}}), -1);
  EXPECT_EQ(ab.alphaB, (std::vector<int>{1, 3}));
  EXPECT_EQ(ab.beta, (std::map<int, int>{{0, 5}}));
  // An empty target takes P's flag first.
  PhyAlphaBeta fresh;
  // Q has its flag false, so a true result can only come from P.
  fresh.setLinearCombination(record({1}, {}, true), 1, record({1}, {}), 1);
  EXPECT_TRUE(fresh.isSet);
}

TEST(OrderRecordTest, AddScaled) {
  // An order q of the source becomes factor * q + offset. The code picks the beta keys to set: 0
  // none, 1 key 0, 2 key 1, 3 both.
  struct Case {
    const char* name;
    PhyAlphaBeta target, source;
    int factor, offset, code;
    std::vector<int> alphaAfter;
    std::map<int, int> betaAfter;
  };
  // A beta key the source lacks is computed from the largest alphaB order of the target after its
  // update. With code 3, alphaB becomes 3 + 1 = 4 and key 1 then 4 + 1 = 5, so the offset enters
  // twice. A kept tail counts too: {4, 7} gives 2 * 7 = 14. With no alphaB, -1 takes the place of
  // the largest order: 2 * -1 + 1 = -1.
  const std::vector<Case> cases = {
      // No beta in the source: beta[0] scales the largest order just set (6), giving 12.
      {"code 1 from transformed alphaB", record({0, 0}, {}), record({2, 3}, {}), 2, 0, 1, {4, 6},
       {{0, 12}}},
      {"code 0 leaves beta", record({0, 0}, {{0, 1}}), record({2, 3}, {}), 2, 0, 0, {4, 6},
       {{0, 1}}},
      {"code 2 sets key 1 from the source", record({1}, {}), record({2}, {{1, 4}}), 2, 1, 2, {5},
       {{1, 9}}},
      {"code 3 both keys", record({1}, {}), record({3}, {{0, 2}}), 1, 1, 3, {4},
       {{0, 3}, {1, 5}}},
      {"empty target takes the source first", {}, record({1, 2}, {{0, 3}}), 2, 0, 1, {2, 4},
       {{0, 6}}},
      {"longer target keeps its tail", record({0, 7}, {}), record({2}, {}), 2, 0, 1, {4, 7},
       {{0, 14}}},
      {"no alphaB at all gives g = -1", record({}, {{1, 0}}), record({}, {}), 2, 1, 1, {},
       {{0, -1}, {1, 0}}},
  };
  for (const Case& c : cases) {
    PhyAlphaBeta ab = c.target;
    ab.addScaled(c.source, c.factor, c.offset, c.code);
    EXPECT_EQ(ab.alphaB, c.alphaAfter) << c.name;
    EXPECT_EQ(ab.beta, c.betaAfter) << c.name;
  }
}
