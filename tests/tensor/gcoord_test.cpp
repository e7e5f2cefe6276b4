#include "tensor/gcoord.h"

#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(OrderRecordTest, SingleOrder) {
  PhyAlphaBeta ab;
  EXPECT_FALSE(ab.isSet);
  EXPECT_EQ(getSingleAlphaBase(ab), -1);
  ab.beta[1] = 5;
  ab.setSingleAlphaBase(4);
  EXPECT_EQ(getSingleAlphaBase(ab), 4);
  EXPECT_EQ(ab.beta.at(1), 5);
  ab.alphaB = {2, 3};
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
  EXPECT_EQ(a.getFirstBeta(), 2);
  EXPECT_EQ(PhyAlphaBeta().getFirstBeta(), -1);
}

TEST(OrderRecordTest, TextReadsBackUnchanged) {
  PhyAlphaBeta ab;
  ab.alphaB = {3, -1};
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
  std::istringstream in("alphaB sz 0 beta sz 3 ( 1 , 2 ) (1 , 7 ) ( -3 , 0 )");
  PhyAlphaBeta ab;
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
    const auto stop = qbtest::fatalStopOf([&] {
      std::istringstream in(c.text);
      PhyAlphaBeta ab;
      in >> ab;
    });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(stop->message.find(c.message), std::string::npos) << stop->message;
  }
  QB_EXPECT_FATAL(
      {
        std::istringstream in("alphaB sz 0 beta sz 1 (1 , 2 ]");
        PhyAlphaBeta ab;
        in >> ab;
      },
      "expected \")\" in an order record, found \"]\"\n");
}

TEST(OrderRecordTest, RaiseToByMode) {
  struct Case {
    const char* name;
    std::vector<int> alpha;
    std::map<int, int> beta;
    int value;
    int mode;
    std::vector<int> alphaAfter;
    std::map<int, int> betaAfter;
  };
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
