/*
 * Short texts are read through a KeywordBlock, a table that ties words to variables or handlers,
 * and the tests compare what the variables hold afterwards. The first tests share one record whose
 * block uses each kind of binding; the later ones build their own block to vary the opening,
 * delimiters, word reading, unknown words and failure texts. A block fills the variables it was
 * given by reference, so they must outlive every read. Failing reads are checked by the text of
 * their stop. The observer tests collect words through a file-level pointer, which has to be
 * cleared before the list it points to goes away.
 */
#include "common/keywordblock.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatalerror.h"
#include "support/consoleecho.h"
#include "support/stateitems.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

enum class Shade { Light, Dark };

// streamKey gets its value through this operator, which is found by argument-dependent lookup
// because it sits in the same namespace as Shade. A word other than the two names stops the read,
// and so does the empty word left when the input has ended.
std::istream& operator>>(std::istream& in, Shade& shade) {
  std::string word;
  in >> word;
  if (word == "light") shade = Shade::Light;
  else if (word == "dark") shade = Shade::Dark;
  else QB_FATAL("no such shade: " + word);
  return in;
}

// A record with one member of every bound kind.
struct Record {
  // The starting values differ from those the full text in the first test gives, so a key that was
  // not read shows up as a member still holding its start.
  int count = -1;
  double scale = -1.0;
  bool on = false;
  std::string label = "none";
  Shade shade = Shade::Light;
  bool verbose = false;
  bool scaleGiven = false;
  std::vector<int> list;
  int nestedDepth = -1;
};

// The record's block: typed values, a list and a nested block through handlers.
KeywordBlock recordBlock(Record& r) {
  // The block is returned by value but its bindings and handlers still refer to r, so the record
  // must outlive the block.
  KeywordBlock block("record block");
  // alias and marks act on the key added just before them: n is a second word for count, and
  // scaleGiven turns true when scale is read. presence takes no value from the stream; the word
  // alone sets the flag.
  block.key("count", r.count)
      .alias("n")
      .key("scale", r.scale)
      .marks(r.scaleGiven)
      .key("on", r.on)
      .key("label", r.label)
      .streamKey("shade", r.shade)
      .presence("verbose", r.verbose)
      .key("list",
           [&r](std::istream& in) {
             // The handler runs with the stream just after the word list, so the inner block reads
             // its own braces and leaves the stream behind its closing one. For "{ 3 1 }" neither
             // word is a key, so both reach otherWords and are appended as 3 and then 1.
             KeywordBlock list("list");
             list.otherWords([&r](std::istream&, const std::string& word) {
               r.list.push_back(std::stoi(word));
             });
             list.read(in);
           })
      .key("nested", [&r](std::istream& in) {
        // Built anew for each occurrence; its closing brace ends only this block, and the record's
        // reading goes on with the next word.
        KeywordBlock nested("nested block");
        nested.key("depth", r.nestedDepth);
        nested.read(in);
      });
  return block;
}

Record readRecord(const std::string& text) {
  Record r;
  std::istringstream in(text);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns a Record.
  EXPECT_TRUE(recordBlock(r).read(in));
  return r;
}

} // namespace

TEST(KeywordBlockTest, KeysInAnyOrderWithCommentsAliasesAndRepeats) {
  // Repeats overwrite: n 4 sets count through its alias and count 7 then replaces it, just as
  // label ends as "second". The newline after "a record" is needed, since a # comment runs to the
  // end of its line.
  const Record r = readRecord(
      "{ # a record\n label first shade dark list { 3 1 } n 4 nested { depth 2 } verbose "
      "%{ a block comment %} on yes scale 0.5 count 7 label second }");
  EXPECT_EQ(7, r.count);
  EXPECT_EQ(0.5, r.scale);
  EXPECT_TRUE(r.scaleGiven);
  EXPECT_TRUE(r.on);
  EXPECT_EQ("second", r.label);
  EXPECT_EQ(Shade::Dark, r.shade);
  EXPECT_TRUE(r.verbose);
  EXPECT_EQ((std::vector<int>{3, 1}), r.list);
  EXPECT_EQ(2, r.nestedDepth);

  // An empty block is still a block that was read, so readRecord's check for true holds while the
  // members keep their starting values.
  const Record empty = readRecord("{ }");
  EXPECT_EQ(-1, empty.count);
  EXPECT_FALSE(empty.scaleGiven);
  EXPECT_FALSE(empty.verbose);
}

TEST(KeywordBlockTest, TheWordAfterTheBlockIsLeftInTheStream) {
  std::istringstream in("{ count 2 } next");
  Record r;
  recordBlock(r).read(in);
  std::string rest;
  in >> rest;
  EXPECT_EQ("next", rest);
}

TEST(KeywordBlockTest, TypedValueFailuresUseTheTypedReadMessages) {
  // "{ count" has no value at all, yet it gives the integer message and not the one about the
  // closing brace, because the typed read of the value fails before the block looks for its next
  // word.
  const std::pair<const char*, const char*> cases[] = {
      {"{ count x }", "invalid file format for reading integer\n"},
      {"{ scale x }", "invalid file format for reading double\n"},
      {"{ count", "invalid file format for reading integer\n"},
  };
  for (const auto& c : cases) {
    const std::string text = c.first;
    QB_EXPECT_FATAL(readRecord(text), c.second);
  }
  QB_EXPECT_INPUT_ERROR(readRecord("{ on maybe }"),
                        "Invalid flag:[maybe]. Improper format for bool reading.");
}

TEST(KeywordBlockTest, DefaultTextsNameTheBlock) {
  // "{ label" differs from "{ count" in the test above: a missing text value does not stop by
  // itself, so the end is noticed only when the closing brace is looked for. A wrong opening word
  // and an absent one also have separate texts.
  const std::pair<const char*, const char*> cases[] = {
      {"{ colour 4 }", "unknown word colour in the record block"},
      {"{ count 4", "end of input while reading the closing } of the record block"},
      {"{ label", "end of input while reading the closing } of the record block"},
      {"( count 4 }", "the record block should start with {"},
      {"", "end of input while reading the opening { of the record block"},
  };
  for (const auto& c : cases) {
    const std::string text = c.first;
    QB_EXPECT_FATAL(readRecord(text), c.second);
  }
}

TEST(KeywordBlockTest, OwnTextsEchoesAndStops) {
  auto read = [](const std::string& text) {
    int value = 0;
    KeywordBlock block("settings");
    // Each failure carries its own text and kind of stop. The text for unknown words is built by a
    // function from the word, and the last argument is echoed in front of the word before the
    // stop, so colour gives "buf:\tcolour" on the console and then the built message.
    block.opening(BlockOpen::Read, BlockFailure("must open with {", BlockStop::InputError))
        .endOfInput("settings end too early")
        .unknownWords(BlockFailure(
            [](const std::string& word) { return "buf:{" + word + "}\n invalid option."; },
            BlockStop::Fatal, "buf:\t"))
        .key("value", value);
    std::istringstream in(text);
    block.read(in);
  };
  QB_EXPECT_ECHO_THEN_FATAL(read("{ colour }"), "buf:\tcolour\n", "buf:{colour}\n invalid option.");
  QB_EXPECT_FATAL(read("{ value 1"), "settings end too early");
  QB_EXPECT_INPUT_ERROR(read("[ value 1 }"), "must open with {");
  // With no input at all the block's opening failure is used, not the endOfInput text, which
  // serves for an end after the opening.
  QB_EXPECT_INPUT_ERROR(read(""), "must open with {");
}

TEST(KeywordBlockTest, PausedStopUsesThePausedReport) {
  KeywordBlock block("signal");
  block.opening(BlockOpen::Read, BlockFailure("should start with {", BlockStop::Paused));
  std::istringstream in("[ }");
  // fatalStopOf hands the stop back as a value, so its form and status can be checked as well as
  // its text. It is empty when nothing stopped, hence the ASSERT before it is dereferenced.
  const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&] { block.read(in); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->form, FatalForm::Paused);
  EXPECT_EQ(stop->status, 1);
  EXPECT_EQ(stop->message, "should start with {");
}

TEST(KeywordBlockTest, RaisedStopUsesTheRaisedReport) {
  KeywordBlock block("signal");
  block.opening(BlockOpen::Read, BlockFailure("should start with {", BlockStop::Raised));
  std::istringstream in("[ }");
  const std::optional<FatalEvent> stop = qbtest::fatalStopOf([&] { block.read(in); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->form, FatalForm::Raised);
  // Only a non-zero status is required here, whereas the paused form is held to exactly 1.
  EXPECT_NE(stop->status, 0);
  EXPECT_EQ(stop->message, "should start with {");
}

// A file of keys without a closing word: its end closes it; without the option it stays an error.
TEST(KeywordBlockTest, EndOfInputMayCloseTheBlock) {
  int value = 0;
  KeywordBlock block("key file");
  // Consumed means that no opening word is looked for, so "value" is taken as the first key.
  block.opening(BlockOpen::Consumed).key("value", value);
  std::istringstream open("value 3");
  EXPECT_EQ(qbtest::stopMessageOf([&] { block.read(open); }),
            "end of input while reading the closing } of the key file");
  // The same block is used again after its failed read; the option takes effect for the reads that
  // follow. The trailing comment in the next text is skipped before the end is met.
  block.closesAtEndOfInput();
  std::istringstream in("value 4 # trailing comment\n");
  EXPECT_TRUE(block.read(in));
  EXPECT_EQ(value, 4);
}

TEST(KeywordBlockTest, UnknownWordsWarnedOrSkipped) {
  int value = 0;
  KeywordBlock warned("index block");
  // Only the unknown word itself is skipped, not a value after it: in "{ colour value 3 shade }"
  // the word after colour is still recognised as a key and takes the 3.
  warned.warnUnknownWords().key("value", value);
  testing::internal::CaptureStderr();
  std::istringstream a("{ colour value 3 shade }");
  warned.read(a);
  EXPECT_EQ("index block: skipping unknown word colour\nindex block: skipping unknown word shade\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(3, value);

  KeywordBlock ownNote("index block");
  // The given text replaces the whole default lead, block name included, so the line is just
  // "note: colour".
  ownNote.warnUnknownWords("note: ").key("value", value);
  testing::internal::CaptureStderr();
  std::istringstream b("{ colour }");
  ownNote.read(b);
  EXPECT_EQ("note: colour\n", testing::internal::GetCapturedStderr());

  KeywordBlock silent("index block");
  silent.skipUnknownWords().key("value", value);
  testing::internal::CaptureStderr();
  std::istringstream c("{ colour value 5 }");
  silent.read(c);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(5, value);
}

TEST(KeywordBlockTest, OpeningForms) {
  struct Case {
    BlockOpen how;
    const char* text;
    bool filled;
    int value;
  };
  // The OrEmpty forms accept the closing word in place of the opening one as an empty block: read
  // returns false at once and value stays 0, although "value 2" follows. The Any forms take
  // whatever word comes first as the opening, but the block still closes on its usual brace.
  const Case cases[] = {
      {BlockOpen::Read, "{ value 2 }", true, 2},
      {BlockOpen::ReadOrEmpty, "{ value 2 }", true, 2},
      {BlockOpen::ReadOrEmpty, "} value 2 }", false, 0},
      {BlockOpen::Any, "( value 2 }", true, 2},
      {BlockOpen::AnyOrEmpty, "( value 2 }", true, 2},
      {BlockOpen::AnyOrEmpty, "} value 2 }", false, 0},
      {BlockOpen::Consumed, "value 2 }", true, 2},
  };
  for (const Case& c : cases) {
    int value = 0;
    KeywordBlock block("block");
    block.opening(c.how).key("value", value);
    std::istringstream in(c.text);
    EXPECT_EQ(c.filled, block.read(in)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
  // The opening word read in its own way: here with the typed read, whose end is its own failure.
  int value = 0;
  // The typed read stops by itself on the empty text, so neither of the block's own opening
  // messages appears.
  KeywordBlock typedOpening("block");
  typedOpening.openingWords(BlockTokens::Typed).key("value", value);
  std::istringstream in("");
  QB_EXPECT_ECHO_THEN_FATAL(typedOpening.read(in), "buf\n\n",
                            "invalid file format for reading double\n");
}

TEST(KeywordBlockTest, TokenDisciplines) {
  // Plain words: a "#" is a word like any other; comments only under the commented discipline.
  int value = 0;
  KeywordBlock plain("block");
  // The text is a single line, so a # that began a comment would swallow the value and the closing
  // brace. Here it is an unknown word, which skipUnknownWords drops before value takes the 4.
  plain.words(BlockTokens::Plain).values(BlockValues::Plain).skipUnknownWords().key("value", value);
  std::istringstream a("{ # value 4 }");
  plain.read(a);
  EXPECT_EQ(4, value);

  KeywordBlock commented("block");
  commented.key("value", value);
  std::istringstream b("{ # value 5\n }");
  commented.read(b);
  // The 4 is left from the plain block: "value 5" stood behind the # and was never read. The
  // newline before the brace ends the comment, so the block can still close.
  EXPECT_EQ(4, value);

  // Required values name their key when the input ends, and read switches in readFlag's words.
  bool on = false;
  KeywordBlock required("block");
  required.values(BlockValues::Required).key("value", value).key("on", on);
  std::istringstream c("{ on TRUE value 6 }");
  required.read(c);
  EXPECT_TRUE(on);
  EXPECT_EQ(6, value);
  std::istringstream d("{ value");
  QB_EXPECT_FATAL(required.read(d), "end of input while reading value");

  // Case-blind words with their own delimiters.
  std::string name;
  KeywordBlock blind("range");
  // Case is ignored for keys and delimiters, so BEGIN, -N and End match, but a value keeps its
  // letters as written.
  blind.caseBlind().delimiters("begin", "end").key("-n", value).key("name", name);
  std::istringstream e("BEGIN -N 7 NAME MixedCase End");
  blind.read(e);
  EXPECT_EQ(7, value);
  EXPECT_EQ("MixedCase", name);

  // A word reader of the block's own: words separated by commas.
  std::string label;
  KeywordBlock own("block");
  // The text splits at commas into "<", "label", "two words" and ">". The value goes through this
  // reader too, which is why the label can hold a space. At the end of input the reader returns an
  // empty word.
  own.words([](std::istream& in) {
       std::string w;
       if (!std::getline(in, w, ',')) return std::string();
       return w;
     })
      .delimiters("<", ">")
      .key("label", label);
  std::istringstream f("<,label,two words,>");
  own.read(f);
  EXPECT_EQ("two words", label);
}

TEST(KeywordBlockTest, NumbersAndOtherWordsGoToTheirHandlers) {
  std::vector<std::string> numbers, others;
  int value = 0;
  KeywordBlock block("entries");
  block.key("value", value)
      .numbers([&numbers](std::istream&, const std::string& w) { numbers.push_back(w); })
      .otherWords([&others](std::istream&, const std::string& w) { others.push_back(w); });
  // A word is taken as a number by how it starts: a digit, or a sign or point followed by a digit,
  // so 7a goes to numbers while -x and x- do not. The 4 reaches neither handler because the key
  // value has already consumed it.
  std::istringstream in("{ 3 -1 .5 +2 -x value 4 x- 7a }");
  block.read(in);
  EXPECT_EQ((std::vector<std::string>{"3", "-1", ".5", "+2", "7a"}), numbers);
  EXPECT_EQ((std::vector<std::string>{"-x", "x-"}), others);
  EXPECT_EQ(4, value);

  // Without an other-words handler a non-number is an unknown word.
  KeywordBlock strict("entries");
  strict.numbers([](std::istream&, const std::string&) {});
  std::istringstream bad("{ 1 two }");
  QB_EXPECT_FATAL(strict.read(bad), "unknown word two in the entries");
}

TEST(KeywordBlockTest, AWordThatPassesTheEndTestClosesTheBlock) {
  std::vector<std::string> entries;
  int keyValue = 0;
  KeywordBlock block("entries");
  // The end test calls front(), which needs a non-empty word.
  block.key("key", keyValue)
      .endsOn([](const std::string& w) { return w.front() == 'x'; })
      .otherWords([&entries](std::istream&, const std::string& w) { entries.push_back(w); });
  // Words a and b go to entries, key takes the 3, and xend closes the block without being stored.
  std::istringstream in("{ a key 3 b xend c }");
  EXPECT_TRUE(block.read(in));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), entries);
  EXPECT_EQ(3, keyValue);
  std::string rest;
  in >> rest;
  EXPECT_EQ("c", rest);  // the ending word was consumed, what follows it was not
}

TEST(KeywordBlockTest, RequiredKeysMustBeGiven) {
  int a = 0, b = 0;
  KeywordBlock block("pair block");
  // required refers to the key before it, and an alias counts as giving that key, so "bb 2"
  // satisfies b.
  block.key("a", a).required().key("b", b).alias("bb").required();
  std::istringstream good("{ bb 2 a 1 }");
  block.read(good);
  EXPECT_EQ(1, a);
  EXPECT_EQ(2, b);
  // What was given is counted afresh for each read: b came in the first text but is still reported
  // missing from this one.
  std::istringstream missing("{ a 1 }");
  QB_EXPECT_FATAL(block.read(missing), "the key b is missing from the pair block\n");
}

TEST(KeywordBlockTest, ATableThatBindsAWordTwiceIsRejected) {
  int a = 0;
  // The clash is found while the table is being built, without any read. It concerns the word a;
  // binding one variable under two different words is accepted.
  auto twice = [&a] {
    KeywordBlock block("pair block");
    block.key("a", a).key("b", a).alias("a");
  };
  QB_EXPECT_FATAL(twice(), "the key a is bound twice in the pair block");
}

TEST(KeywordBlockTest, PrefixKeysAreTriedInTheOrderAddedAndTheFirstMatchWins) {
  // Each word the block takes, tagged with the key that took it.
  std::vector<std::string> taken;
  // The returned handler holds its own copy of key, since the parameter is gone when the block
  // later calls it, but shares taken by reference. It receives the word as written and must read
  // the value from the stream itself.
  auto tag = [&taken](const std::string& key) {
    return [&taken, key](std::istream& in, const std::string& word) {
      std::string value;
      in >> value;
      taken.push_back(key + ":" + word + "=" + value);
    };
  };
  double sigmaE = 0.0;
  KeywordBlock block("material block");
  block.key("sigmaE", sigmaE)                       // whole word, before the prefix that covers it
      .prefixKey("sigma", tag("sigma"))             // every other word beginning with sigma
      .prefixKey("sig", tag("sig"))                 // never reached by a sigma word
      .prefixKey("eps", tag("eps"))
      .alias("Eps");
  struct Case {
    const char* text;
    std::vector<std::string> taken;
    double sigmaE;
  };
  // sigmaEx is not the whole word sigmaE, so the prefix sigma takes it; sign does not begin with
  // sigma and falls to sig. Epsr shows that an alias of a prefix key works as a prefix too.
  const Case cases[] = {
      {"{ sigmaE 2 }", {}, 2.0},
      {"{ sigma 1 sigmaH 3 sigmaEx 4 }", {"sigma:sigma=1", "sigma:sigmaH=3", "sigma:sigmaEx=4"}, 0.0},
      {"{ sig 5 sign 6 }", {"sig:sig=5", "sig:sign=6"}, 0.0},
      {"{ epsilon 7 Eps 8 Epsr 9 }", {"eps:epsilon=7", "eps:Eps=8", "eps:Epsr=9"}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Block and variables are shared by the cases, so both are reset; otherwise the 2.0 of the
    // first case would show in the later ones.
    taken.clear();
    sigmaE = 0.0;
    std::istringstream in(c.text);
    EXPECT_TRUE(block.read(in));
    EXPECT_EQ(c.taken, taken);
    EXPECT_EQ(c.sigmaE, sigmaE);
  }

  // A word that only shares the prefix's first letters, or that the prefix is longer than, is no key.
  std::istringstream shorter("{ si 1 }");
  QB_EXPECT_FATAL(block.read(shorter), "unknown word si in the material block");
  std::istringstream inside("{ xsigma 1 }");
  QB_EXPECT_FATAL(block.read(inside), "unknown word xsigma in the material block");
}

TEST(KeywordBlockTest, APrefixAddedFirstTakesTheWordsOfALaterWholeWordKey) {
  std::vector<std::string> words;
  int exact = 0;
  KeywordBlock block("order block");
  // The handler reads nothing from the stream, so abc and ab arrive as two separate words.
  block.prefixKey("ab", [&words](std::istream&, const std::string& w) { words.push_back(w); })
      .key("abc", exact);
  std::istringstream in("{ abc ab }");
  block.read(in);
  EXPECT_EQ((std::vector<std::string>{"abc", "ab"}), words);
  EXPECT_EQ(0, exact);
  // The same name twice is still a fault; a prefix does not count as binding its longer words.
  QB_EXPECT_FATAL(block.prefixKey("abc", [](std::istream&, const std::string&) {}),
                  "the key abc is bound twice in the order block");
  const auto known = block.knownWords();
  EXPECT_NE(known.end(), std::find(known.begin(), known.end(), "ab"));
}

TEST(InputCountTest, CountsAboveTheBoundStop) {
  // The bound itself is allowed, and a negative count passes because only the upper side is
  // checked.
  checkInputCount(kMaxInputEntries, "list", "entries");
  checkInputCount(-5, "list", "entries");
  QB_EXPECT_FATAL(checkInputCount(kMaxInputEntries + 1, "list", "entries"),
                  "list has 1000001 entries, more than 1000000\n");
  // 2 to the power 40 has only zeros in its low 32 bits, so a count narrowed to 32 bits would
  // become 0 and pass.
  QB_EXPECT_FATAL(checkInputCount(1LL << 40, "descriptor set range", "members"),
                  "descriptor set range has 1099511627776 members, more than 1000000\n");
}

namespace {

std::vector<std::string>* g_observed = nullptr;

void observe(const KeywordBlock& block) {
  // With no list set the observer records nothing, so it can stay installed while other blocks are
  // read.
  if (!g_observed) return;
  g_observed->push_back(block.name());
  for (const std::string& w : block.knownWords()) g_observed->push_back(w);
}

}  // namespace

TEST(KeywordBlockObserverTest, SeesEachBlockAsItsReadingStartsWithItsWords) {
  int size = 0;
  double scale = 0.0;
  KeywordBlock inner("inner block");
  inner.delimiters("(", ")").key("scale", scale).alias("s");
  KeywordBlock outer("outer block");
  outer.key("size", size).key("inner", [&inner](std::istream& s) { inner.read(s); });
  std::vector<std::string> seen;
  g_observed = &seen;
  setKeywordBlockObserver(observe);
  std::istringstream in("{ size 3 inner ( s 2.5 ) }");
  outer.read(in);
  // The observer is process-wide and seen is local, so both are cleared before the test ends;
  // otherwise a later read would write to a list that no longer exists.
  g_observed = nullptr;
  setKeywordBlockObserver(nullptr);
  // Each block reports its name, its delimiters and then its keys in the order added, with an
  // alias after its key. The outer block's words all come first because it reports before its
  // handler for inner runs.
  const std::vector<std::string> expected{"outer block", "{", "}", "size", "inner",
                                          "inner block", "(", ")", "scale", "s"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(scale, 2.5);
}

TEST(KeywordBlockObserverTest, IsAProcessItem) {
  std::vector<std::string> seen;
  // The first function installs the observer; the second reads an empty probe block and returns
  // true if nothing was recorded. An installed observer records at least the block's name, so an
  // empty list means that none is set.
  qbtest::expectStateItemsReset({{"keyword-block observer", StateScope::PerProcess,
                                  [] { setKeywordBlockObserver(observe); },
                                  [&seen] {
                                    // The list is cleared so that a repeated probe does not see
                                    // words from an earlier one.
                                    seen.clear();
                                    g_observed = &seen;
                                    std::istringstream in("{ }");
                                    KeywordBlock("probe").read(in);
                                    g_observed = nullptr;
                                    return seen.empty();
                                  }}});
}
