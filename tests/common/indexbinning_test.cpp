/*
 * Checks how a bin separator maker turns a size and a bin count into bounds, how it is read from a
 * text block, and how a binning sorts index tuples into bins. Calls go in a fixed order: setup
 * takes the makers, sizes, dimension order and bin count and fills the bounds, and findBin then
 * compares a tuple with them. The chosen bin is the lowest one whose bounds are not exceeded by
 * the tuple in any dimension. Bad input has to end in a fatal message.
 */
#include "common/indexbinning.h"

#include <climits>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/binaryio.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

BinSepMaker maker(int kind, std::vector<int> given = {}, int a0 = 0, int a1 = 1) {
  BinSepMaker m(kind);
  m.binBound = std::move(given);
  m.a0 = a0;
  m.a1 = a1;
  return m;
}

// Takes the maker by value because makeBounds rewrites binBound, while the table cases passed in
// are const.
std::vector<int> bounds(BinSepMaker m, int size, int maxBin) {
  m.makeBounds(size, maxBin);
  return m.binBound;
}

struct BoundsCase {
  BinSepMaker maker;
  int size;
  int maxBin;
  std::vector<int> expected;
};

TEST(BinSepMakerTest, MakesTheBoundsOfEachKind) {
  // Kind 0 repeats size - 1, or INT_MAX when the size is 1 or 0. Kind 1 cuts the given list to
  // maxBin entries or repeats its last one. Kind 2 gives a0 + a1 * k for the last maxBin values of
  // k below the size: size 10 with 4 bins starts at k = 6. With fewer indices than bins the last
  // bound repeats, so size 2 with a0 10 and a1 5 gives 10, 15, 15, 15.
  const BoundsCase cases[] = {
      {maker(0), 5, 3, {4, 4, 4}},
      {maker(0), 1, 2, {INT_MAX, INT_MAX}},
      {maker(0), 0, 2, {INT_MAX, INT_MAX}},
      {maker(1, {2, 5}), 9, 4, {2, 5, 5, 5}},
      {maker(1, {2, 5, 7}), 9, 2, {2, 5}},
      {maker(2), 10, 4, {6, 7, 8, 9}},
      {maker(2), 3, 5, {0, 1, 2, 2, 2}},
      {maker(2, {}, 1, 2), 0, 3, {1, 3, 5}},
      {maker(2, {}, 10, 5), 2, 4, {10, 15, 15, 15}},
      {maker(2), -1, 3, {0, 1, 2}}, // a negative size stands for the bin count
      {maker(0), 4, 0, {}},
  };
  for (const BoundsCase& c : cases)
    EXPECT_EQ(c.expected, bounds(c.maker, c.size, c.maxBin))
        << "kind " << c.maker.binSepMakerT << " size " << c.size << " maxBin " << c.maxBin;
}

TEST(BinSepMakerTest, Failures) {
  QB_EXPECT_FATAL(bounds(maker(3), 4, 2), "invalid type\n");
  // With an empty list kind 1 has no last bound to repeat.
  QB_EXPECT_FATAL(bounds(maker(1), 4, 2), "explicit bin bounds need at least one given bound");
  QB_EXPECT_FATAL(bounds(maker(0), 4, -1), "number of bins must be nonnegative");
}

BinSepMaker readMaker(const std::string& text) {
  std::istringstream in(text);
  BinSepMaker m(0);
  in >> m;
  return m;
}

TEST(BinSepMakerTest, ReadsItsBlockAndSkipsUnknownTokens) {
  testing::internal::CaptureStderr();
  const BinSepMaker m = readMaker("{ a0 3 colour binBound sz 2 4 8 binSepMakerT 1 a1 -2 } rest");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<int>{4, 8}), m.binBound);
  EXPECT_EQ(1, m.binSepMakerT);
  EXPECT_EQ(3, m.a0);
  EXPECT_EQ(-2, m.a1);
  EXPECT_NE(std::string::npos, err.find("colour"));

  // The bound list in the written "sz" layout reads back.
  std::ostringstream out;
  // No blanks are written around the list, so its own layout must bring the white space that
  // separates it from both keywords.
  out << "{ binBound" << std::vector<int>{1, 2, 3} << "binSepMakerT 2 }";
  EXPECT_EQ((std::vector<int>{1, 2, 3}), readMaker(out.str()).binBound);
  EXPECT_EQ(1, readMaker("{ }").a1);
}

TEST(BinSepMakerTest, AnyOpeningWordAndOneNotePerSkippedToken) {
  testing::internal::CaptureStderr();
  // Plain words: "#" opens no comment here.
  const BinSepMaker m = readMaker("( a0 7 # a1 2 colour }");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BinSepMaker block: skipped unknown token #\n"
            "BinSepMaker block: skipped unknown token colour\n");
  EXPECT_EQ(7, m.a0);
  EXPECT_EQ(2, m.a1);
}

TEST(BinSepMakerTest, ReadFailures) {
  QB_EXPECT_FATAL(readMaker("{ a0 3 binBound sz 2 4"),
                  "end of input before '}' of the bin separator block");
  QB_EXPECT_FATAL(readMaker("{ a0"), "end of input before '}' of the bin separator block");
  QB_EXPECT_FATAL(readMaker("{ a0 x }"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readMaker("{ binBound sz -1 }"), "binBound count must be nonnegative");
  QB_EXPECT_FATAL(readMaker(""), "end of input before '}' of the bin separator block");
}

TEST(BinSepMakerTest, OversizedBoundCountStopsBeforeItAllocates) {
  // Just two values follow the count, so this message shows that the count is refused before the
  // values are read.
  QB_EXPECT_FATAL(readMaker("{ binBound sz 2147483647 1 2 }"),
                  "binBound has 2147483647 bounds, more than 1000000\n");
}

TEST(IndexBinningTest, ZeroDimensionsPutEveryTupleInBinZero) {
  IndexBinning binning;
  std::vector<BinSepMaker> makers;
  binning.setup(makers, {}, {}, 3);
  BinResult result;
  EXPECT_EQ(0, findBin({}, binning, result));
  EXPECT_EQ(0, findBin({5, 6}, binning, result));
  EXPECT_TRUE(result.indices.empty());
}

TEST(IndexBinningTest, OneBinKindTakesEveryIndex) {
  IndexBinning binning;
  // A size of 1 makes the bound INT_MAX, which is why even index 1000000 lands in bin 0.
  std::vector<BinSepMaker> makers = {maker(0)};
  binning.setup(makers, {1}, {}, 2);
  BinResult result;
  for (int index : {0, 1, 1000000}) EXPECT_EQ(0, binning.findBin({index}, result));
}

TEST(IndexBinningTest, LinearBoundsSpreadTheLastIndices) {
  IndexBinning binning;
  std::vector<BinSepMaker> makers = {maker(2)};
  binning.setup(makers, {10}, {}, 4);
  EXPECT_EQ((std::vector<int>{6, 7, 8, 9}), binning.bounds[0]);
  BinResult result;
  const std::pair<int, int> cases[] = {{0, 0}, {3, 0}, {6, 0}, {7, 1}, {8, 2}, {9, 3}};
  for (const auto& c : cases) EXPECT_EQ(c.second, binning.findBin({c.first}, result)) << c.first;
  EXPECT_EQ(2, findBin({8}, binning, result));
  EXPECT_EQ(2, result.bin);
  EXPECT_EQ((std::vector<int>{8}), result.indices);
}

TEST(IndexBinningTest, TupleMustFitEveryDimensionAndIsKeyedByTheOrder) {
  IndexBinning binning;
  std::vector<BinSepMaker> makers = {maker(2), maker(1, {0, 1, 2, 3}), maker(0)};
  // The order moves index i to position order[i] of the key: {3, 2, 1} with {2, 0, 1} becomes {2,
  // 1, 3}. The bounds are still compared in the tuple's own order: 3 fits from bin 0 on (bound 6),
  // 2 from bin 2 on and 1 from bin 0 on, so the bin is 2.
  binning.setup(makers, {10, 4, 3}, {2, 0, 1}, 4);
  EXPECT_EQ(3, binning.numDims);
  BinResult result;
  EXPECT_EQ(2, binning.findBin({3, 2, 1}, result));
  EXPECT_EQ((std::vector<int>{2, 1, 3}), result.indices);
  EXPECT_EQ(3, binning.findBin({9, 0, 2}, result));
  EXPECT_EQ(0, binning.findBin({6, 0, 0}, result));
}

TEST(IndexBinningTest, NegativeBinCountTakesTheLargestSize) {
  IndexBinning binning;
  std::vector<BinSepMaker> makers = {maker(2), maker(2)};
  // The bin count becomes 5, the larger size, so the dimension of size 3 repeats its last bound.
  // The empty order stands for 0, 1.
  binning.setup(makers, {3, 5}, {}, -1);
  EXPECT_EQ(5, binning.maxBin);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 2, 2}), binning.bounds[0]);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), binning.bounds[1]);
  EXPECT_EQ((std::vector<int>{0, 1}), binning.order);
  BinResult result;
  EXPECT_EQ(4, binning.findBin({1, 4}, result));
}

void setupBinning(std::vector<int> order, int numMakers) {
  IndexBinning binning;
  std::vector<BinSepMaker> makers(static_cast<std::size_t>(numMakers), maker(0));
  binning.setup(makers, {3, 3}, order, 2);
}

TEST(IndexBinningTest, SetupFailures) {
  QB_EXPECT_FATAL(setupBinning({0, 0}, 2), "bin order must be a permutation of 0 ... numDims - 1");
  QB_EXPECT_FATAL(setupBinning({1, 2}, 2), "bin order must be a permutation of 0 ... numDims - 1");
  QB_EXPECT_FATAL(setupBinning({0}, 2), "bin order must be a permutation of 0 ... numDims - 1");
  QB_EXPECT_FATAL(setupBinning({}, 1), "one bin separator maker is needed per dimension");
}

TEST(IndexBinningTest, IndexAboveTheLastBoundListsTheTupleAndStops) {
  IndexBinning binning;
  std::vector<BinSepMaker> makers = {maker(2), maker(2)};
  binning.setup(makers, {4, 4}, {1, 0}, 2);
  BinResult result;
  const auto find = [&](std::vector<int> indices) {
    // Exit tests match against stderr, so the tuple listing sent to cout has to be routed there.
    std::cout.rdbuf(std::cerr.rdbuf());
    binning.findBin(indices, result);
  };
  // The bounds are 2 and 3, so 12 fits no bin. The listing keeps the order of the tuple as given,
  // not that of the key, which would start with 12.
  EXPECT_EXIT(find({1, 12}), ::testing::ExitedWithCode(2),
              ::testing::HasSubstr("indices\n\nsz\t2\n1\n12\n\n"));
  QB_EXPECT_FATAL(find({1, 12}), "function should not get to this point\n");
  // The key of a tuple shorter than the order cannot be built.
  QB_EXPECT_FATAL(find({1}), "index tuple too short for the bin order");
}

} // namespace
