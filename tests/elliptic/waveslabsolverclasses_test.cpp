// The slab-solver enumerations: names both ways, exact matching, and the values without a name.
#include "elliptic/waveslabsolverclasses.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/consoleecho.h"
#include "support/testsupport.h"

namespace {

// Each case goes through three routes: value to string, value to stream, and text back to value.
// The reader gets a comment line first and a further word after the name, so it must skip the
// comment and take one word, leaving "next" in the stream.
TEST(SlabEnums, NamesWriteAndReadBack) {
  struct Case {
    int value;
    const char* name;
  };
  const Case ict[] = {{0, "nz"}, {1, "z"}};
  for (const Case& c : ict) {
    std::string text;
    qb::slabICTToString(c.value, text);
    EXPECT_EQ(text, c.name);
    std::ostringstream out;
    qb::printSlabICT(out, static_cast<qb::slabICT>(c.value));
    EXPECT_EQ(out.str(), c.name);
    std::istringstream in(std::string("# a comment line\n") + c.name + " next");
    // sict_none matches neither expected value, so a reader that returned without assigning would
    // fail the comparison below.
    qb::slabICT read = qb::sict_none;
    qb::readSlabICT(in, read);
    EXPECT_EQ(read, c.value);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "next");
  }
  // Unlike slabICT, whose sict_none has no text, value 2 here writes and reads as "sas_none".
  const Case stage[] = {{0, "FEM"}, {1, "PPa_TimeIntValsAp"}, {2, "sas_none"}};
  for (const Case& c : stage) {
    std::string text;
    qb::slabAnalysisStageToString(c.value, text);
    EXPECT_EQ(text, c.name);
    std::ostringstream out;
    qb::printSlabAnalysisStage(out, static_cast<qb::slabAnalysisStageT>(c.value));
    EXPECT_EQ(out.str(), c.name);
    std::istringstream in(c.name);
    // -1 lies outside the three cases, so a match proves that the reader assigned the value.
    qb::slabAnalysisStageT read = static_cast<qb::slabAnalysisStageT>(-1);
    qb::readSlabAnalysisStage(in, read);
    EXPECT_EQ(read, c.value);
  }
}

TEST(SlabEnums, ValuesWithoutANameStop) {
  std::string text;
  // 2 and -1 sit just outside the named range 0 to 1, and 3 is the first stage value past 2.
  QB_EXPECT_FATAL(qb::slabICTToString(2, text), "invalid dat\n");
  QB_EXPECT_FATAL(qb::slabICTToString(-1, text), "invalid dat\n");
  QB_EXPECT_FATAL(qb::slabAnalysisStageToString(3, text), "invalid dat\n");
  std::ostringstream out;
  QB_EXPECT_FATAL(qb::printSlabICT(out, qb::sict_none), "invalid dat\n");
  // The value goes to standard output before the stop.
  QB_EXPECT_ECHO_THEN_FATAL(qb::slabICTToString(2, text), "2\n", "invalid dat\n");
}

TEST(SlabEnums, ReadersMatchExactNamesOnly) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The two messages separate a word that matches no name from a stream that holds no word. A
  // stream with just a comment counts as the second, because the comment is skipped before the
  // word is looked for.
  const Case ict[] = {{"Z", "invalid input parameter\n"},
                      {"NZ", "invalid input parameter\n"},
                      // The nameless value cannot be read back.
                      {"none", "invalid input parameter\n"},
                      {"", "invalid file format for reading double\n"},
                      {"# only a comment\n", "invalid file format for reading double\n"}};
  for (const Case& c : ict) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    qb::slabICT value = qb::sict_nz;
    QB_EXPECT_FATAL(qb::readSlabICT(in, value), c.message);
  }
  const Case stage[] = {{"fem", "invalid input parameter\n"},
                        {"none", "invalid input parameter\n"},
                        {"", "invalid file format for reading double\n"}};
  for (const Case& c : stage) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    qb::slabAnalysisStageT value = qb::sas_FEM;
    QB_EXPECT_FATAL(qb::readSlabAnalysisStage(in, value), c.message);
  }
}

}  // namespace
