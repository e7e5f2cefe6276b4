/*
 * Checks the readers that take typed values from a text stream while skipping "#" line comments
 * and "%{ ... %}" block comments. At the base, readValueSkipComments reports one of three results:
 * converted, unconverted with the token put back on the stream, or no token left. The flag,
 * required-value, yes/no, fatal and vector readers are then checked for how they treat the same
 * situations, since they differ in their messages and in whether the end of input is an error.
 * Text splitting and number conversion are covered last.
 */
#include "common/iohelpers.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

struct CommentCase {
  const char* text;
  int expected;
};

class CommentSkipping : public ::testing::TestWithParam<CommentCase> {};

TEST_P(CommentSkipping, ReadsTheValueAfterTheComments) {
  std::istringstream in(GetParam().text);
  // No case expects -99, so a read that leaves the value untouched cannot pass.
  int value = -99;
  std::string token;
  EXPECT_EQ(kTokenConverted, readValueSkipComments(in, value, token));
  EXPECT_EQ(GetParam().expected, value);
}

// The mark "\#" ends a line comment early only at the end of a word: "word\# 4" gives 4, but in
// "note\#5 6" it is followed by 5, so the comment runs to the end of the line and 8 is read. Block
// comments do not nest, and "#" has no meaning inside them. A block's opening word cannot close
// itself, so "%{x%} 6 %} 7" gives 7, whereas "#index\#" does close itself. "12abc" converts by its
// leading digits.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommentSkipping,
    ::testing::Values(CommentCase{"# note 5\n7", 7}, CommentCase{"# note \\# 5", 5},
                      CommentCase{"# note\\#5 6\n8", 8}, CommentCase{"#\n9", 9},
                      CommentCase{"# a word\\# 4", 4}, CommentCase{"%{ 1 2 %} 3", 3},
                      CommentCase{"%{ a\nb%} 4", 4}, CommentCase{"%{ %{ %} 5", 5},
                      CommentCase{"%{x%} 6 %} 7", 7}, CommentCase{"%{ # %} 8", 8},
                      CommentCase{"# one\n%{ two\n%}\n# three\n  11", 11},
                      CommentCase{"12abc", 12},
                      // A comment word that ends in the closing mark closes itself.
                      CommentCase{"#index\\#\t13\n14", 13}, CommentCase{"#\\# 15", 15},
                      CommentCase{"#value\\#x 16\n17", 17}));

// A comment mark counts only at the start of a token; inside or at the end of a word it is
// ordinary text.
TEST(TokenReaderTest, OrdinaryTokensThatLookLikeComments) {
  std::istringstream in("a#b x%{ 10%");
  std::string value, token;
  for (const char* expected : {"a#b", "x%{", "10%"}) {
    EXPECT_EQ(kTokenConverted, readValueSkipComments(in, value, token));
    EXPECT_EQ(expected, value);
  }
  EXPECT_EQ(kNoToken, readValueSkipComments(in, value, token));
  EXPECT_EQ("", token);
}

TEST(TokenReaderTest, UnterminatedCommentsHideTheRest) {
  // The second text has no line end, so its line comment reaches the end of the input. In both
  // cases the value stays 4 while the old token is cleared.
  for (const char* text : {"%{ 1 2 3", "# 1 2 3"}) {
    std::istringstream in(text);
    int value = 4;
    std::string token = "old";
    EXPECT_EQ(kNoToken, readValueSkipComments(in, value, token)) << text;
    EXPECT_EQ(4, value);
    EXPECT_EQ("", token);
  }
}

TEST(TokenReaderTest, FailedConversionPushesTheTokenBack) {
  std::istringstream in("abc 8");
  int value = 0;
  std::string token;
  EXPECT_EQ(kTokenUnconverted, readValueSkipComments(in, value, token));
  EXPECT_EQ("abc", token);
  // Reading a string next proves that the whole token went back, since a word converts to a string
  // without fail.
  std::string word;
  EXPECT_EQ(kTokenConverted, readValueSkipComments(in, word, token));
  EXPECT_EQ("abc", word);

  std::istringstream skipping("abc 8");
  // The last argument asks the reader to go past tokens that do not convert: "abc" is dropped and
  // 8 is read.
  EXPECT_EQ(kTokenConverted, readValueSkipComments(skipping, value, token, true));
  EXPECT_EQ(8, value);
}

TEST(TokenReaderTest, DoubleAndBoolConversions) {
  std::istringstream in("2.5e3 1 0 x");
  double d = 0;
  bool b = false;
  std::string token;
  EXPECT_EQ(kTokenConverted, readValueSkipComments(in, d, token));
  EXPECT_DOUBLE_EQ(2500.0, d);
  // The plain bool conversion is checked with 1 and 0; the words for true and false are the
  // business of readFlag below.
  EXPECT_EQ(kTokenConverted, readValueSkipComments(in, b, token));
  EXPECT_TRUE(b);
  EXPECT_EQ(kTokenConverted, readValueSkipComments(in, b, token));
  EXPECT_FALSE(b);
  EXPECT_EQ(kTokenUnconverted, readValueSkipComments(in, b, token));
}

// A token that straddles the 8 KiB buffer of a file stream must push back whole.
TEST(TokenReaderTest, PushBackAcrossFileBufferBoundary) {
  const std::size_t boundary = 8192;
  // 8189 blanks put "wor" in the last three bytes of the first 8192 and the rest of the word in
  // the next buffer fill. Changing the padding or the start of the text would move the word off
  // the boundary.
  std::string text(boundary - 3, ' ');
  text += "word_across_the_boundary 42 ";
  qbtest::writeFile("boundary.txt", text);
  std::ifstream in("boundary.txt");
  ASSERT_TRUE(in.good());
  int value = 0;
  // Asking for an int makes the conversion fail, which is what triggers the push back.
  std::string token;
  EXPECT_EQ(kTokenUnconverted, readValueSkipComments(in, value, token));
  EXPECT_EQ("word_across_the_boundary", token);
  std::string word;
  EXPECT_EQ(kTokenConverted, readValueSkipComments(in, word, token));
  EXPECT_EQ("word_across_the_boundary", word);
  EXPECT_EQ(kTokenConverted, readValueSkipComments(in, value, token));
  EXPECT_EQ(42, value);
}

// The integer reads of the sub-configuration reader: comment character '#', line-comment end "\#".
// After each read the next word of the stream shows what was consumed.
TEST(TokenReaderTest, IntegerReadsOfTheSubConfigurationReader) {
  // The value starts at -1 and the token at "old", so a case with value -1 and an empty token
  // means that the value was kept and the token cleared. An empty next word means that nothing was
  // left to read.
  struct Case {
    const char* text;
    bool retry;
    int result;
    int value;
    const char* token;
    const char* next;
  };
  // The two "word 5" cases differ in the retry flag: without it the word is pushed back and is the
  // next word again, with it the reader goes on to 5. In "# word\#4 x" the closing mark is not at
  // the end of the word, so the whole line is skipped and 6 is read.
  const Case cases[] = {
      {"# a comment line\n12 x", false, kTokenConverted, 12, "12", "x"},
      {"%{ 7\n8 %} 9 x", false, kTokenConverted, 9, "9", "x"},
      {"word 5", false, kTokenUnconverted, -1, "word", "word"},
      {"word 5 x", true, kTokenConverted, 5, "5", "x"},
      {"# word \\# 4 x", false, kTokenConverted, 4, "4", "x"},
      {"# word\\#4 x\n6", false, kTokenConverted, 6, "6", ""},
      {"", false, kNoToken, -1, "", ""},
      {"  \n ", true, kNoToken, -1, "", ""},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    int value = -1;
    std::string token = "old";
    EXPECT_EQ(readValueSkipComments(in, value, token, c.retry, '#', "\\#"), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(token, c.token) << c.text;
    std::string next;
    in >> next;
    EXPECT_EQ(next, c.next) << c.text;
  }
}

// A stream buffer that gives one character at a time and can neither put back nor seek.
class NoPutBackBuffer : public std::streambuf {
public:
  explicit NoPutBackBuffer(std::string text) : m_text(std::move(text)) {}

protected:
  // The get area is a single character that each refill overwrites, and the base class neither
  // seeks nor restores earlier characters. Stepping back is thus possible by one character at
  // most, too little for the token "abc".
  int_type underflow() override {
    if (m_at >= m_text.size()) return traits_type::eof();
    m_current = m_text[m_at++];
    setg(&m_current, &m_current, &m_current + 1);
    return traits_type::to_int_type(m_current);
  }

private:
  std::string m_text;
  // Position of the next character to hand out; reaching the text's size means end of file.
  std::size_t m_at = 0;
  // The stream's read pointers point at this member, so a copied buffer would go on reading from
  // the original object.
  char m_current = 0;
};

TEST(TokenReaderTest, AStreamThatCannotTakeATokenBackStops) {
  NoPutBackBuffer buffer("abc 8");
  std::istream in(&buffer);
  int value = 0;
  std::string token;
  // The failed int conversion needs "abc" pushed back. As the buffer refuses, the reader must stop
  // with a message rather than lose the token.
  EXPECT_EQ(qbtest::stopMessageOf([&] { readValueSkipComments(in, value, token); }),
            "cannot push back the token [abc] on this input stream.");
}

TEST(TokenReaderTest, PushBackOnCFileStream) {
  qbtest::writeFile("cfile.txt", "# head\nname 17\n");
  std::FILE* f = std::fopen("cfile.txt", "r");
  ASSERT_NE(nullptr, f);
  {
    // The inner block destroys the stream before fclose closes the FILE it reads from.
    icfilestream in(f);
    int value = 0;
    std::string token, word;
    EXPECT_EQ(kTokenUnconverted, readValueSkipComments(in, value, token));
    EXPECT_EQ("name", token);
    // Receives the word that the failed int read put back, so the two readers can be mixed on one
    // stream.
    readFlag(in, token, word);
    EXPECT_EQ("name", word);
    readFlag(in, token, value);
    EXPECT_EQ(17, value);
  }
  std::fclose(f);
}

TEST(ReadFlagTest, TypedReadsAndEndOfStream) {
  std::istringstream in("# c\n 3 4.5 word");
  int i = 0;
  double d = 0;
  std::string s, token;
  readFlag(in, token, i);
  readFlag(in, token, d);
  readFlag(in, token, s);
  EXPECT_EQ(3, i);
  EXPECT_DOUBLE_EQ(4.5, d);
  EXPECT_EQ("word", s);

  // The blank after 7 matters: it keeps the first read from touching the end, so the stream is
  // still good for the second. That second read finds nothing and uses up the good state, and the
  // third one fails.
  std::istringstream end("7 ");
  readFlag(end, token, i);
  readFlag(end, token, i); // the end of a stream that was still good: value unchanged
  EXPECT_EQ(7, i);
  EXPECT_EQ("", token);
  QB_EXPECT_INPUT_ERROR(readFlag(end, token, i), "input stream not open for read.");
}

TEST(ReadFlagTest, Failures) {
  std::string token;
  int i = 0;
  double d = 0;
  QB_EXPECT_INPUT_ERROR({
    std::istringstream in("x");
    readFlag(in, token, i);
  }, "Invalid flag:[x]. Improper format for int reading.");
  QB_EXPECT_INPUT_ERROR({
    std::istringstream in("y");
    readFlag(in, token, d);
  }, "Invalid flag:[y]. Improper format for double reading.");
}

struct BoolCase {
  const char* text;
  bool expected;
};

TEST(ReadFlagTest, BoolWords) {
  const BoolCase cases[] = {{"TRUE", true}, {"Yes", true}, {"y", true},  {"t", true},
                            {"on", true},   {"1", true},   {"off", false}, {"0", false},
                            {"No", false},  {"F", false},  {"false", false}, {"n", false}};
  for (const BoolCase& c : cases) {
    std::istringstream in(c.text);
    std::string token;
    // Starting from the opposite of the expected value exposes a read that changes nothing.
    bool value = !c.expected;
    readFlag(in, token, value);
    EXPECT_EQ(c.expected, value) << c.text;
  }
  // A word must match as a whole, though in either case of letters: "ye" and "yess" are refused
  // although they resemble "yes".
  for (const char* bad : {"2", "yess", "ontrue", "ye"}) {
    QB_EXPECT_INPUT_ERROR({
      std::istringstream in(bad);
      std::string token;
      bool value = false;
      readFlag(in, token, value);
    }, std::string("Invalid flag:[") + bad + "]. Improper format for bool reading.");
  }
  // Unlike the int read at the end of a good stream above, a bool read that finds no token is an
  // error, shown with empty brackets.
  QB_EXPECT_INPUT_ERROR({
    std::istringstream in(" ");
    std::string token;
    bool value = false;
    readFlag(in, token, value);
  }, "Invalid flag:[]. Improper format for bool reading.");
}

TEST(ReadRequiredTest, ValuesAfterCommentsAndEndOfInput) {
  std::istringstream in("# sizes\n 4 2.5 word yes");
  EXPECT_EQ(4, readRequired<int>(in, "a count"));
  EXPECT_DOUBLE_EQ(2.5, readRequired<double>(in, "a length"));
  EXPECT_EQ("word", readRequired<std::string>(in, "a name"));
  EXPECT_TRUE(readRequired<bool>(in, "a switch"));
  // The four reads above used up the stream. The message carries the caller's description of the
  // missing value.
  QB_EXPECT_FATAL(readRequired<int>(in, "the step"), "end of input while reading the step");
  QB_EXPECT_FATAL(
      {
        std::istringstream blank("  # only a comment\n");
        readRequired<double>(blank, "the ratio");
      },
      "end of input while reading the ratio");
}

TEST(ReadYesNoWordTest, FirstLetterDecidesAndOtherWordsLeaveTheSwitch) {
  struct Case {
    const char* text;
    bool before;
    bool after;
  };
  // A leading y or 1 turns the switch on, n or 0 turns it off. The match is case sensitive, so "Y"
  // changes nothing, and "maybe" is tried from both states to show that the old value stays.
  const Case cases[] = {{"y", false, true},     {"yes # on", false, true}, {"1", false, true},
                        {"# c\n no", true, false}, {"0", true, false},        {"maybe", true, true},
                        {"maybe", false, false}, {"Y", false, false}};
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    bool value = c.before;
    readYesNoWord(in, value);
    EXPECT_EQ(c.after, value) << c.text;
  }
  // An unknown word is tolerated, but a missing one is fatal.
  QB_EXPECT_FATAL(
      {
        std::istringstream blank("  # nothing after the comment\n");
        bool value = true;
        readYesNoWord(blank, value);
      },
      "invalid file format for reading boolean\n");
}

int readIntFrom(const std::string& text) {
  std::istringstream in(text);
  return readValueOrFatal<int>(in);
}

double readDoubleFrom(const std::string& text) {
  std::istringstream in(text);
  return readValueOrFatal<double>(in);
}

std::string readWordFrom(const std::string& text) {
  std::istringstream in(text);
  return readValueOrFatal<std::string>(in);
}

TEST(ReadValueOrFatalTest, ValuesAfterCommentsAndTheTypedMessages) {
  std::istringstream in("# header\n 6 %{ skipped %} -0.25 name");
  EXPECT_EQ(6, readValueOrFatal<int>(in));
  EXPECT_DOUBLE_EQ(-0.25, readValueOrFatal<double>(in));
  EXPECT_EQ("name", readValueOrFatal<std::string>(in));

  QB_EXPECT_FATAL(readIntFrom("x7"), "invalid file format for reading integer\n");
  // Input holding just a comment gives the same message as text that is no number.
  QB_EXPECT_FATAL(readIntFrom("# nothing else\n"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readDoubleFrom("abc"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readWordFrom(" "), "invalid file format for reading double\n");
}

TEST(ReadVectorTest, BlockAndCountedForms) {
  std::vector<double> v;
  std::istringstream block("{ 1 2 # two\n 3 }");
  EXPECT_EQ(3, readVector(block, v));
  EXPECT_EQ((std::vector<double>{1, 2, 3}), v);
  std::istringstream counted("3 1 2.5 3");
  // The vector still holds the block's three values here; the read replaces them instead of
  // appending.
  EXPECT_EQ(3, readVector(counted, v));
  EXPECT_EQ((std::vector<double>{1, 2.5, 3}), v);
  std::istringstream brackets("[ 4 5 ]");
  // The last two arguments replace the default braces as the marks around a block.
  EXPECT_EQ(2, readVector(brackets, v, "[", "]"));
}

TEST(ReadVectorTest, Failures) {
  std::vector<double> v;
  QB_EXPECT_INPUT_ERROR({
    std::istringstream in("0");
    readVector(in, v);
  }, "vector length must be positive non-zero value. Invalid length 0");
  QB_EXPECT_INPUT_ERROR({
    std::istringstream in("x");
    readVector(in, v);
  }, "File must begin with '{' character or valid vector length.");
  // A block that ends without its closing mark is reported as a bad value, the same as a word
  // among the numbers of a counted list.
  QB_EXPECT_INPUT_ERROR({
    std::istringstream in("{ 1 2\n");
    readVector(in, v);
  }, "value not a valid type for input.");
  QB_EXPECT_INPUT_ERROR({
    std::istringstream in("2 1 z");
    readVector(in, v);
  }, "value not a valid type for input.");
}

TEST(ReadVectorTest, OversizedCountStopsBeforeItAllocates) {
  std::vector<double> v;
  // Two values follow the huge count, so the limit of 1000000 must be tested on the count itself,
  // before storage is made for it.
  QB_EXPECT_FATAL({
    std::istringstream in("2000000000 1 2");
    readVector(in, v);
  }, "vector has 2000000000 entries, more than 1000000\n");
}

TEST(TextUtilitiesTest, SplitExtensionPathCase) {
  struct SplitCase {
    const char* text;
    std::vector<std::string> fields;
  };
  // Blanks at both ends are trimmed first. Empty fields are kept at the start and in the middle,
  // but a trailing separator adds none: "a." gives one field, ".b" gives two.
  const SplitCase cases[] = {{"a..b", {"a", "", "b"}},
                             {".b", {"", "b"}},
                             {"a.", {"a"}},
                             {" \t x.y \t", {"x", "y"}},
                             {" \t ", {}}};
  for (const SplitCase& c : cases) {
    std::vector<std::string> out;
    splitString(out, c.text, ".");
    EXPECT_EQ(c.fields, out) << c.text;
  }
  EXPECT_EQ("gz", getExtension("archive.tar.gz"));
  EXPECT_EQ("", getExtension("name"));
  EXPECT_EQ("", getExtension("name."));
  // The extension is what follows the last dot, even when that dot is the first character.
  EXPECT_EQ("profile", getExtension(".profile"));
  EXPECT_EQ((std::vector<std::string>{"dir", "sub", "file", "x"}), splitPath("dir/sub\\file|x"));
  EXPECT_EQ("mixed case", toLower("MiXeD CaSe"));
}

TEST(TextUtilitiesTest, NumberConversions) {
  int i = 0;
  double d = 0;
  // A leading number is enough for success; the rest of the text is ignored.
  EXPECT_TRUE(fromString("12abc", i));
  EXPECT_EQ(12, i);
  EXPECT_FALSE(fromString("abc", i));
  EXPECT_TRUE(fromString("-2.5", d));
  EXPECT_DOUBLE_EQ(-2.5, d);
  std::string text = "old";
  EXPECT_TRUE(toString(-42, text));
  EXPECT_EQ("-42", text);
  // The result has six significant digits, so a double written this way may not read back to the
  // same value.
  EXPECT_TRUE(toString(1.0 / 3.0, text));
  EXPECT_EQ("0.333333", text);
}

} // namespace
