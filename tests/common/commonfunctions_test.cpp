/*
 * Feeds small literal inputs to the tolerance, sign, text, sorting and list helpers and compares
 * what comes back with hand-worked values. List text goes through string streams, and the failing
 * inputs pass through a helper that picks one of four readers by number, so one table serves them
 * all. No state is shared between tests, but within a test the output variables and vectors carry
 * over from call to call, so the order of the calls matters.
 */
#include "common/commonfunctions.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

TEST(ToleranceTest, AreCloseRegimes) {
  struct Case {
    double a, b, tol;
    bool expected;
  };
  // The last two rows have the same gap of 2e-9 and the same tolerance of 1e-9. Near 0.5 the gap
  // counts as it is and is too large; near -3 it is taken relative to the values, 2e-9 / 3 =
  // 6.7e-10, and passes.
  const Case cases[] = {
      {1.0, 1.0, 0.0, false},      // a tolerance of 0 never reports closeness
      {1e-3, 2e-3, 1e-2, true},    // absolute regime
      {1000, 1001, 1e-4, false},   // relative regime
      {1000, 1000.05, 1e-4, true},
      {0.5, 0.5 + 2e-9, 1e-9, false},
      {-3, -3 - 2e-9, 1e-9, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, areClose(c.a, c.b, c.tol)) << c.a << " " << c.b << " " << c.tol;
}

TEST(ToleranceTest, IsCloseAbsoluteAndCheckRelativeError) {
  // A negative tolerance demands exact equality: even 1 + 1e-15, which a double can tell from 1,
  // is rejected.
  EXPECT_TRUE(isCloseAbsolute(1, 1, -1));
  EXPECT_FALSE(isCloseAbsolute(1, 1 + 1e-15, -1));
  EXPECT_TRUE(isCloseAbsolute(1, 1.4, 0.5));

  double err = 0;
  EXPECT_TRUE(checkRelativeError(0, 1e-9, 1e-6, err));
  // The divisor is a blend for values below the tolerance: 1e-9 is 1e-3 of 1e-6, so it lies that
  // fraction of the way from 1 down to 1e-9, at about 0.999. The error is then about 1.001e-9, not
  // 1.
  EXPECT_NEAR(1e-9 / (1 - 1e-3 * (1 - 1e-9)), err, 1e-20);
  EXPECT_FALSE(checkRelativeError(10, 10.0001, 1e-6, err));
  EXPECT_NEAR(1e-5, err, 1e-9);
  EXPECT_FALSE(checkRelativeError(0, 2e-6, 1e-6, err));
  // Beyond the tolerance the divisor is the larger value itself, so 2e-6 / 2e-6 gives 1.
  EXPECT_DOUBLE_EQ(1.0, err);
}

TEST(SignAndTextTest, SignOfAndIntToString) {
  EXPECT_EQ(1, signOf(2.5));
  EXPECT_EQ(-1, signOf(-1e-300));
  EXPECT_EQ(0, signOf(0.0));
  EXPECT_EQ(0, signOf(std::numeric_limits<double>::quiet_NaN()));

  struct Case {
    int value, base;
    const char* text;
  };
  // Base 10 keeps the minus sign while base 2 writes the magnitude alone, and an unsupported base
  // gives empty text. The smallest int is the edge case, since its magnitude 2147483648 is not an
  // int.
  const Case cases[] = {{255, 16, "ff"}, {-7, 2, "111"}, {-7, 10, "-7"}, {5, 17, ""},
                        {0, 10, "0"},    {-2147483647 - 1, 10, "-2147483648"},
                        {-1, 2, "1"},    {2147483647, 2, "1111111111111111111111111111111"}};
  for (const Case& c : cases) EXPECT_EQ(c.text, intToString(c.value, c.base)) << c.value;
}

TEST(InsertSortedUniqueTest, InsertsOrFinds) {
  std::vector<double> values{1, 2, 4};
  // The outputs start at values the first call must change, which shows that both are written.
  int index = -1;
  bool found = true;
  insertSortedUnique(values, 3, 1e-9, index, found);
  EXPECT_FALSE(found);
  EXPECT_EQ(2, index);
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), values);

  index = -1;
  // Lies within 1e-9 of the stored 2, so its position is reported and nothing is inserted.
  insertSortedUnique(values, 2 + 1e-12, 1e-9, index, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(1, index);
  EXPECT_EQ(4u, values.size());

  index = -1;
  insertSortedUnique(values, 9, 1e-9, index, found);
  EXPECT_EQ(4, index);
  EXPECT_EQ(9, values.back());
}

TEST(TokenizeTest, RunsOfDelimitersCountAsOne) {
  std::vector<std::string> tokens{"kept"};
  // The result is the size of the whole vector, with the entry that was there before: kept, a and
  // b make 3.
  EXPECT_EQ(3, tokenize("a,,b", tokens, ","));
  EXPECT_EQ((std::vector<std::string>{"kept", "a", "b"}), tokens);
  // Text made of delimiters alone adds no token, so the total stays 3.
  EXPECT_EQ(3, tokenize(",,, ", tokens, ", "));
}

TEST(BraceListTest, ReadWriteRoundTrips) {
  // Four lists share one stream, so each reader has to stop right after its closing brace. The
  // text also holds a comment running to the line end, a repeated set entry and a repeated map
  // key, where the later value 9 replaces 0.5.
  std::istringstream in("{ 1.5 # c\n -2 } { 3 1 3 } { 4 5 } { ( 1 , 0.5 ) ( 2 , 7 ) ( 1 , 9 ) }");
  std::vector<double> d{99};
  std::set<int> s;
  std::vector<int> v;
  std::map<int, double> m;
  readVectorDouble(in, d);
  readSetInt(in, s);
  readVectorInt(in, v);
  readMapIntDouble(in, m);
  EXPECT_EQ((std::vector<double>{1.5, -2}), d);
  EXPECT_EQ((std::set<int>{1, 3}), s);
  EXPECT_EQ((std::vector<int>{4, 5}), v);
  EXPECT_EQ((std::map<int, double>{{1, 9.0}, {2, 7.0}}), m);

  std::ostringstream out;
  writeVectorDouble(out, d);
  writeSetInt(out, s);
  writeVectorInt(out, {});
  blitz::Array<double, 1> a(2);
  a = 0.25, 4;
  writeArrayDouble(out, a);
  EXPECT_EQ("{\t1.5\t-2\t}{\t1\t3\t}{\t}{\t0.25\t4\t}", out.str());

  // Cuts the text just after the first closing brace, leaving only the list of doubles.
  std::istringstream back(out.str().substr(0, out.str().find("}") + 1));
  std::vector<double> again;
  readVectorDouble(back, again);
  EXPECT_EQ(d, again);
}

void readListOfKind(int kind, const char* text) {
  std::istringstream in(text);
  std::vector<double> d;
  std::vector<int> v;
  std::set<int> s;
  std::map<int, double> m;
  if (kind == 0) readVectorDouble(in, d);
  if (kind == 1) readVectorInt(in, v);
  if (kind == 2) readSetInt(in, s);
  if (kind == 3) readMapIntDouble(in, m);
}

TEST(BraceListTest, Failures) {
  struct Case {
    const char* text;
    int kind; // 0 double list, 1 int list, 2 set, 3 map
    const char* message;
  };
  // Words are split at white space, so "{1" in the first row is one word and not an opening brace.
  const Case cases[] = {
      {"{1 2}", 0, "istream should start with {"},
      {"{ 1 x }", 0, "Value must be double\n"},
      {"{ 1 ", 0, "Value must be double\n"},
      {"{ a }", 1, "Value must be integer\n"},
      {"{ 2 ", 2, "Value must be integer\n"},
      {"{ ", 3, "Entry for map should be enclosed in (\n"},
      {"{ ( x , 1 ) }", 3, "key must be integer\n"},
      {"{ ( 1 ; 1 ) }", 3, "Entries must be separated by , (\n"},
      {"{ ( 1 , v ) }", 3, "val must be double\n"},
      {"{ ( 1 , 2 ] }", 3, "Entry for map should be enclosed in )\n"},
  };
  for (const Case& c : cases) QB_EXPECT_FATAL(readListOfKind(c.kind, c.text), c.message);
}

TEST(BraceListTest, RejectedEntriesAreEchoed) {
  struct Case {
    const char* text;
    int kind;
    const char* echo;
    const char* message;
  };
  // The echo shows the rejected word; it is empty when the text ends, or a comment runs to its
  // end, before a word is found.
  const Case cases[] = {
      {"{ 1 x }", 0, "buf\tx\n", "Value must be double\n"},
      {"{ 1 # no end\n", 0, "buf\t\n", "Value must be double\n"},
      {"{ 1 a }", 1, "buf\ta\n", "Value must be integer\n"},
      {"{ 2 ", 2, "buf\t\n", "Value must be integer\n"},
      {"{ ( x , 1 ) }", 3, "buf\tx\n", "key must be integer\n"},
      {"{ ( 1 , v ) }", 3, "buf\tv\n", "val must be double\n"},
  };
  for (const Case& c : cases)
    QB_EXPECT_ECHO_THEN_FATAL(readListOfKind(c.kind, c.text), c.echo, c.message);
}

TEST(IndexCombinationsTest, OrderAndCounts) {
  std::vector<std::vector<int>> out;
  EXPECT_EQ(6, makeIndexCombinations({0, 0}, {2, 3}, {1, 1}, out, false));
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}), out);

  // The end is exclusive here, giving 0, 2, 4 below 5; with the last argument true an end of 6 is
  // itself included. Each call replaces the content of the output.
  EXPECT_EQ(3, makeIndexCombinations({0}, {5}, {2}, out, false));
  EXPECT_EQ((std::vector<std::vector<int>>{{0}, {2}, {4}}), out);
  EXPECT_EQ(4, makeIndexCombinations({0}, {6}, {2}, out, true));
  // No dimensions still make one combination, the empty one.
  EXPECT_EQ(1, makeIndexCombinations({}, {}, {}, out, true));

  // An empty range in the last dimension leaves nothing for the one before it.
  QB_EXPECT_FATAL(makeIndexCombinations({0, 3}, {2, 3}, {1, 1}, out, false), "sz == 0");
}

} // namespace
