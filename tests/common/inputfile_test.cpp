// Input files that name their path and line when a read fails, and counts that cannot fit in
// the rest of a file.
#include "common/inputfile.h"

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

TEST(InputPlaceTest, TheLineIsWhereTheReadStands) {
  qbtest::writeFile("in.txt", "# head\n1 2\n\n  3 x\n\n\n");
  struct Case {
    int tokensRead;  // plain tokens read before asking
    std::string place;
  };
  // Tokens: "#" "head" | "1" "2" | "3" "x"; a failed read at the end counts from the last token.
  for (const Case& c : {Case{0, " (file in.txt, line 1)"}, Case{2, " (file in.txt, line 1)"},
                        Case{3, " (file in.txt, line 2)"}, Case{4, " (file in.txt, line 2)"},
                        Case{5, " (file in.txt, line 4)"}, Case{9, " (file in.txt, line 4)"}}) {
    SCOPED_TRACE(c.tokensRead);
    InputFile in("in.txt");
    std::string token;
    for (int i = 0; i < c.tokensRead; ++i) in >> token;
    const std::ios::iostate state = in.rdstate();
    EXPECT_EQ(inputPlace(in), c.place);
    EXPECT_EQ(in.rdstate(), state) << "the stream's state is kept";
  }
  // A token the reader pushed back is placed on its own line.
  InputFile in("in.txt");
  EXPECT_EQ(readValueOrFatal<int>(in), 1);
  EXPECT_EQ(readValueOrFatal<int>(in), 2);
  EXPECT_EQ(readValueOrFatal<int>(in), 3);
  QB_EXPECT_FATAL(readValueOrFatal<int>(in),
                  "invalid file format for reading integer (file in.txt, line 4)\n");
}

TEST(InputPlaceTest, StreamsWithoutAPathAddNothing) {
  std::istringstream in("1 x");
  EXPECT_EQ(inputPlace(in), "");
  EXPECT_EQ(atInputPlace("message\n", in), "message\n");
  qbtest::writeFile("a.txt", "7\n");
  InputFile file("a.txt");
  EXPECT_EQ(atInputPlace("message\n", file), "message (file a.txt, line 1)\n");
  EXPECT_EQ(atInputPlace("message", file), "message (file a.txt, line 1)");
  // A path that does not open still names itself.
  InputFile missing("missing.txt");
  EXPECT_EQ(inputPlace(missing).rfind(" (file missing.txt", 0), 0u);
}

TEST(InputPlaceTest, AKeywordBlockThatSkipsAWordNamesTheFileAndLine) {
  qbtest::writeFile("block.txt", "{ a 1\n  b 2 }\n");
  InputFile in("block.txt");
  int a = 0;
  KeywordBlock block("test block");
  block.words(BlockTokens::Plain).warnUnknownWords("test block: skipping unknown word ").key("a", a);
  testing::internal::CaptureStderr();
  block.read(in);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a, 1);
  EXPECT_NE(err.find("test block: skipping unknown word b (file block.txt, line 2)"),
            std::string::npos)
      << err;
}

TEST(CountFitsInputTest, ACountThatCannotFitStopsAtOnce) {
  std::istringstream small("3\n1 2\n3 4\n5 6\n");
  int n = 0;
  small >> n;
  checkCountFitsInput(small, n, 4, "pairs", "small.txt");  // 12 bytes follow: fits
  int first = 0;
  small >> first;
  EXPECT_EQ(first, 1) << "the read position is kept";
  QB_EXPECT_FATAL(checkCountFitsInput(small, 2000000000, 4, "pairs", "small.txt"),
                  "small.txt: the count 2000000000 of pairs cannot fit in the rest of the file (11 "
                  "bytes)\n");
  // Counts of 0 or less and failed streams are not checked.
  checkCountFitsInput(small, 0, 4, "pairs", "small.txt");
  checkCountFitsInput(small, -5, 4, "pairs", "small.txt");
  std::istream noSize(std::cin.rdbuf());
  noSize.setstate(std::ios::failbit);
  checkCountFitsInput(noSize, 2000000000, 4, "pairs", "stdin");
}

}  // namespace
