// Standard output by verbosity, the status line that is redrawn in place, and the warnings of a
// run counted by kind.
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/console.h"
#include "common/processstate.h"
#include "common/runwarnings.h"

using namespace qb;

namespace {

// Standard output of the statement.
template <class Statement> std::string outputOf(Statement statement) {
  testing::internal::CaptureStdout();
  statement();
  return testing::internal::GetCapturedStdout();
}

TEST(ConsoleTest, DetailTextIsWrittenOnlyWithVerboseOutputAndTheStreamStaysGood) {
  EXPECT_TRUE(verboseOutput()) << "outside a run every text is written, as it always was";
  EXPECT_EQ(outputOf([] { console() << "detail " << 1.5 << '\n'; }), "detail 1.5\n");
  {
    const VerboseOutputScope quiet(false);
    EXPECT_FALSE(verboseOutput());
    const std::string out = outputOf([] {
      console() << "detail " << 2 << std::string(1000, 'x') << '\n';
      console().flush();
      consoleAlways() << "summary\n";
    });
    EXPECT_EQ(out, "summary\n");
    // Writers that check their stream see no failure.
    EXPECT_TRUE(console().good());
    {
      const VerboseOutputScope verbose(true);
      EXPECT_EQ(outputOf([] { console() << "inner\n"; }), "inner\n");
    }
    EXPECT_FALSE(verboseOutput()) << "a scope puts the previous value back";
  }
  EXPECT_TRUE(verboseOutput());
  setVerboseOutput(false);
  resetProcessState();
  EXPECT_TRUE(verboseOutput()) << "the process reset restores verbose output";
}

TEST(ConsoleTest, AStatusLineIsRedrawnInPlaceAndEndedBeforeOtherText) {
  const std::string out = outputOf([] {
    consoleStatusLine("  10% long line");
    consoleStatusLine("  20% short");
    consoleAlways() << "Warning: something\n";
    consoleAlways() << "next\n";
    consoleStatusLine("  30%");
    endConsoleStatusLine();
    endConsoleStatusLine();
  });
  // The shorter redraw blanks the rest of the longer one; the warning starts on its own line, and
  // a line is ended once.
  EXPECT_EQ(out, "\r  10% long line\r  20% short    \nWarning: something\nnext\n\r  30%\n");
}

TEST(RunWarningsTest, TheFirstOfAKindNamesItsPlaceAndLaterOnesAreCounted) {
  const std::string quiet = outputOf([] {
    const VerboseOutputScope off(false);
    reportWarning("Warning: Unexpected non boundary facet detected", "edge", 1234);
    reportWarning("Warning: Unexpected non boundary facet detected", "edge", 1235);
    reportWarning("Degenerate Cell");
    reportWarning("Warning: Unexpected non boundary facet detected", "edge", 1236);
    reportWarning("Warning: Pitch height negligible", "vertex 7");
  });
  EXPECT_EQ(quiet,
            "Warning: Unexpected non boundary facet detected (edge 1234)\n"
            "Degenerate Cell\n"
            "Warning: Pitch height negligible (vertex 7)\n");
  const std::vector<WarningCount> counts = runWarningCounts();
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0].text, "Warning: Unexpected non boundary facet detected");
  EXPECT_EQ(counts[0].count, 3);
  EXPECT_EQ(counts[1].text, "Degenerate Cell");
  EXPECT_EQ(counts[1].count, 1);
  EXPECT_EQ(counts[2].text, "Warning: Pitch height negligible");
  EXPECT_EQ(counts[2].count, 1);

  // With verbose output a later one is written as the plain text, as before.
  EXPECT_EQ(outputOf([] { reportWarning("Degenerate Cell", "triangle", 9); }), "Degenerate Cell\n");
  EXPECT_EQ(runWarningCounts()[1].count, 2);

  // A script start forgets them: the next run names the place again.
  resetRunState();
  EXPECT_TRUE(runWarningCounts().empty());
  EXPECT_EQ(outputOf([] { reportWarning("Degenerate Cell", "triangle", 9); }),
            "Degenerate Cell (triangle 9)\n");
}

}  // namespace
