#include "common/blitzarrayio.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

TEST(ArrayTextTest, WritesOlderOneDimensionalForm) {
  blitz::Array<double, 1> v(8);
  for (int i = 0; i < 8; ++i) v(i) = i + 0.5;
  std::ostringstream out;
  writeArrayText(out, v);
  EXPECT_EQ(out.str(),
            "8\n [       0.5       1.5       2.5       3.5       4.5       5.5       6.5 \n"
            "        7.5  ]");
  std::ostringstream empty;
  writeArrayText(empty, blitz::Array<double, 1>(0));
  EXPECT_EQ(empty.str(), "0\n [  ]");
}

TEST(ArrayTextTest, ReadsBackWhatItWrites) {
  blitz::Array<double, 1> v(15);
  for (int i = 0; i < 15; ++i) v(i) = 0.1 * i - 1.0 / 3.0;
  std::ostringstream out;
  out.precision(17);
  writeArrayText(out, v);
  std::istringstream in(out.str());
  blitz::Array<double, 1> w;
  readArrayText(in, w);
  ASSERT_EQ(w.extent(0), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(w(i), v(i));
}

TEST(ArrayTextTest, MalformedTextIsFatal) {
  auto readText = [](const std::string& text) {
    std::istringstream in(text);
    blitz::Array<double, 1> w;
    readArrayText(in, w);
  };
  QB_EXPECT_FATAL(readText("x [ 1 ]"), "invalid array size in array text");
  QB_EXPECT_FATAL(readText("-1 [ ]"), "invalid array size in array text");
  QB_EXPECT_FATAL(readText("2 ( 1 2 )"), "array text should start with [");
  QB_EXPECT_FATAL(readText("3 [ 1 2 ]"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readText("1 [ 1 2 ]"), "array text should end with ]");
}

// A count within the bound but larger than the entries given is not trusted with an allocation: the
// read ends at the first missing entry and the target array is not touched.
TEST(ArrayTextTest, CorruptCountEndsAtTheTypedReadWithoutSizingTheArray) {
  std::istringstream in("90000000 [ 1 2 ]");
  blitz::Array<double, 1> w(3);
  w = 7, 8, 9;
  QB_EXPECT_FATAL(readArrayText(in, w), "invalid file format for reading double\n");
  ASSERT_EQ(w.extent(0), 3);
  EXPECT_EQ(w(2), 9);
}

TEST(ArrayTextTest, OversizedCountStopsBeforeItAllocates) {
  std::istringstream in("2000000000 [ 1 2 ]");
  blitz::Array<double, 1> w;
  QB_EXPECT_FATAL(readArrayText(in, w), "array text has 2000000000 entries, more than 100000000\n");
  auto readMatrix = [](const std::string& text) {
    std::istringstream matrixText(text);
    blitz::Array<double, 2> m;
    readArray2Text(matrixText, m);
  };
  QB_EXPECT_FATAL(readMatrix("(-2147483647,2147483647) x 1 [ ]"),
                  "invalid array size in two-dimensional array text");
  QB_EXPECT_FATAL(readMatrix("(0,99999999) x (0,1) [ ]"), "two-dimensional array text is too large");
}

// An array with no entries in one direction holds nothing, but its other extent still counts: a
// billion rows of nothing took seconds before the bound stopped it.
TEST(ArrayTextTest, OversizedExtentOfAnEmptyArrayStops) {
  auto readMatrix = [](const std::string& text) {
    std::istringstream matrixText(text);
    blitz::Array<double, 2> m;
    readArray2Text(matrixText, m);
  };
  for (const char* text : {"1111211112 x 0 [ ]", "0 x 1111211112 [ ]", "(1,100000001) x 0 [ ]"})
    QB_EXPECT_FATAL(readMatrix(text), "two-dimensional array text is too large");
  // At the bound an empty array is still read.
  const std::pair<const char*, std::pair<int, int>> shapes[] = {
      {"100000000 x 0 [ ]", {100000000, 0}}, {"0 x 100000000 [ ]", {0, 100000000}}};
  for (const auto& [text, shape] : shapes) {
    std::istringstream in(text);
    blitz::Array<double, 2> m;
    readArray2Text(in, m);
    EXPECT_EQ(shape.first, m.extent(0)) << text;
    EXPECT_EQ(shape.second, m.extent(1)) << text;
  }
  // The input the fuzzer found (its two-dimensional array text), kept as a regression input.
  std::istringstream found(qbtest::fuzzSeed("array_text", "regress-rows-without-columns"));
  blitz::Array<double, 2> m;
  QB_EXPECT_FATAL(readArray2Text(found, m), "two-dimensional array text is too large");
}

TEST(ArrayTextTest, TwoDimensionalIntegerTextReadsBackAsNumbers) {
  blitz::Array<int, 2> m(2, 3);
  m = 1, -2, 3,
      40, 5, -600;
  std::ostringstream out;
  writeArray2Text(out, m);
  EXPECT_EQ(out.str(), "2 x 3\n[ 1 -2 3 40 5 -600 ]");
  std::istringstream in(out.str());
  blitz::Array<double, 2> back;
  readArray2Text(in, back);
  ASSERT_EQ(back.extent(0), 2);
  ASSERT_EQ(back.extent(1), 3);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(back(i, j), m(i, j));
}

// The fuzzing seeds are valid inputs: each reads to the entries its text lists.
TEST(ArrayTextTest, FuzzSeedsAreValidInputs) {
  std::istringstream one(qbtest::fuzzSeed("array_text", "seed-array1"));
  blitz::Array<double, 1> a;
  readArrayText(one, a);
  ASSERT_EQ(8, a.extent(0));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i + 0.5, a(i));

  const double expected[2][3] = {{1, -2, 3}, {40, 5, -600}};
  for (const char* name : {"seed-array2", "seed-array2-blitz"}) {
    std::istringstream two(qbtest::fuzzSeed("array_text", name));
    blitz::Array<double, 2> m;
    readArray2Text(two, m);
    ASSERT_EQ(2, m.extent(0)) << name;
    ASSERT_EQ(3, m.extent(1)) << name;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(expected[i][j], m(i, j)) << name;
  }
}
