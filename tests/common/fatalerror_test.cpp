/*
 * Exercises the error reports that stop the program: the text of each form, its exit status, the
 * entry added to crash_report.txt and the handler that gets a FatalEvent once the output is
 * written. Tests with EXPECT_EXIT let a child process end for real, while those with
 * qbtest::fatalStopOf catch the stop in this process and look at the event. The form table feeds
 * both kinds. The two script numbers, the crash file and the installed handler outlive a single
 * report, so tests that change the numbers or the handler put them back.
 */
#include "common/fatalerror.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

// Both forms append a blank and a line feed to the message and differ in how they give the place:
// "path:line" in the first, "path, line n" in the second.
TEST(FatalErrorTest, FormatsBothReportForms) {
  EXPECT_EQ("In src/x.cpp:60 : Total progress must be positive. \n",
            formatFatalText("src/x.cpp", 60, "Total progress must be positive."));
  EXPECT_EQ("In src/x.cpp, line 7 : bad \n", formatSecondFormText("src/x.cpp", 7, "bad"));
  // A message ending in a line feed gives line feed, blank, line feed.
  EXPECT_EQ("In a:1 : m\n \n", formatFatalText("a", 1, "m\n"));
}

TEST(FatalErrorTest, FatalErrorExitsWithStatusTwoAndAppendsCrashEntry) {
  qbtest::writeFile("crash_report.txt", "earlier entry\n");
  // Set in the parent before the child starts, so the child's crash entry carries these numbers:
  // "vn 3 sn 12", split by tabs.
  versionNumber = 3;
  scriptNumber = 12;
  // MatchesRegex must match the whole error output, so extra text would fail. The line number is
  // left open because it moves with each edit above it.
  EXPECT_EXIT(QB_FATAL("disk full"), ::testing::ExitedWithCode(2),
              ::testing::MatchesRegex("In tests/common/fatalerror_test\\.cpp:[0-9]+ : disk full \n"));
  // The child's exit leaves the parent's copies at 3 and 12; without the reset they would reach
  // later tests, one of which expects zeros.
  resetFatalErrorState();
  const std::string report = qbtest::readFileOrEmpty("crash_report.txt");
  const std::string head = "earlier entry\nvn\t3\tsn\t12\tIn tests/common/fatalerror_test.cpp:";
  // Position 0 proves that the old entry is still in front, so the report was appended and did not
  // replace the file.
  ASSERT_EQ(0u, report.find(head)) << report;
  // Searching from the end of head skips the old entry. An entry is the report text plus one more
  // line feed, hence two at the end.
  EXPECT_NE(std::string::npos, report.find(" : disk full \n\n", head.size())) << report;
}

TEST(FatalErrorTest, TwoFatalErrorsLeaveTwoEntriesInOrder) {
  QB_EXPECT_FATAL(QB_FATAL("first\n"), "first\n");
  QB_EXPECT_FATAL(QB_FATAL("second"), "second");
  const std::string report = qbtest::readFileOrEmpty("crash_report.txt");
  // The line feeds here come from three places: the message's own, the one after the blank that
  // the report adds, and the one that closes the entry.
  const std::size_t first = report.find(" : first\n \n\n");
  const std::size_t second = report.find(" : second \n\n");
  ASSERT_NE(std::string::npos, first) << report;
  ASSERT_NE(std::string::npos, second) << report;
  EXPECT_LT(first, second);
  // Before any script run both numbers are 0.
  EXPECT_EQ(0u, report.find("vn\t0\tsn\t0\tIn "));
}

TEST(FatalErrorTest, UnwritableCrashReportIsSaidAndStillStatusTwo) {
  // A folder in place of the file cannot be opened for appending.
  ASSERT_TRUE(std::filesystem::create_directory("crash_report.txt"));
  // The report text comes first and the notice second; failing to write the entry does not change
  // the exit status.
  EXPECT_EXIT(QB_FATAL("lost"), ::testing::ExitedWithCode(2),
              ::testing::HasSubstr(" : lost \ncould not write the entry to crash_report.txt\n"));
}

TEST(FatalErrorTest, InputAndPausedErrorsExitWithStatusOneWithoutCrashEntry) {
  QB_EXPECT_INPUT_ERROR(QB_INPUT_ERROR("bad token"), "bad token");
  QB_EXPECT_INPUT_ERROR(QB_PAUSED_ERROR("paused"), "paused");
  EXPECT_EXIT(QB_INPUT_ERROR("x"), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr("In tests/common/fatalerror_test.cpp, line "));
  // Nothing in this test creates the file, so a non-empty result could only come from one of the
  // three reports.
  EXPECT_EQ("", qbtest::readFileOrEmpty("crash_report.txt"));
}

TEST(FatalErrorTest, RaisedErrorThrowsOwnedText) {
  std::string caught;
  try {
    // Local to the try block, so it is destroyed before the catch body runs. what() can still give
    // the text only if the exception holds its own copy.
    std::string message = "read_phyFld cannot read fld!\n";
    QB_RAISED_ERROR(message);
  } catch (const QuillbrookError& e) {
    caught = e.what();
  }
  EXPECT_EQ(0u, caught.find("In tests/common/fatalerror_test.cpp, line "));
  EXPECT_NE(std::string::npos, caught.find(" : read_phyFld cannot read fld!\n \n"));
  EXPECT_EQ("", qbtest::readFileOrEmpty("crash_report.txt"));
}

TEST(FatalErrorTest, CheckMacroStopsOnlyOnFalse) {
  QB_CHECK(1 + 1 == 2, "never\n");
  QB_EXPECT_FATAL(QB_CHECK(1 + 1 == 3, "(1 + 1 == 3)!\n"), "(1 + 1 == 3)!\n");
}

TEST(FatalErrorTest, WaitForKeysDoesNotBlockWithoutTerminal) {
  testing::internal::CaptureStderr();
  waitForKeys("press a key\n", 2);
  // Two keys are asked for, yet the prompt appears once.
  EXPECT_EQ("press a key\n", testing::internal::GetCapturedStderr());
}

namespace {

// Where a form's text is expected; the other stream must stay empty.
enum class Stream { Err, Out };

// One row per form. The path, line and message repeat the arguments inside the row's lambda, so a
// change to one needs the same change in the other.
struct FormCase {
  const char* name;
  FatalForm form;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*report)();
  const char* path;
  int line;
  const char* message;
  int status;
  bool crashEntry;
  Stream stream;
  // The complete output, not a part of it. The plain form prints no place at all, though its event
  // still carries path and line.
  const char* text;
};

// Each form reports from a fixed place, so its whole text is known.
const FormCase kFormCases[] = {
    {"fatal", FatalForm::Fatal, [] { fatalError("src/x.cpp", 41, "disk full"); }, "src/x.cpp", 41,
     "disk full", 2, true, Stream::Err, "In src/x.cpp:41 : disk full \n"},
    {"input", FatalForm::Input, [] { inputError("src/y.cpp", 7, "bad token\n"); }, "src/y.cpp", 7,
     "bad token\n", 1, false, Stream::Err, "In src/y.cpp, line 7 : bad token\n \n"},
    {"paused", FatalForm::Paused, [] { pausedError("src/z.cpp", 9, "paused"); }, "src/z.cpp", 9,
     "paused", 1, false, Stream::Err, "In src/z.cpp, line 9 : paused \n"},
    {"raised", FatalForm::Raised, [] { raisedError("src/r.cpp", 3, "unknown phyF!\n", 1); },
     "src/r.cpp", 3, "unknown phyF!\n", 3, false, Stream::Err,
     "In src/r.cpp, line 3 : unknown phyF!\n \n"},
    {"quadrature", FatalForm::Quadrature,
     [] { reportFatal(FatalForm::Quadrature, "src/q.cpp", 12, "\n Wrong order"); }, "src/q.cpp", 12,
     "\n Wrong order", 1, false, Stream::Out, "\n Wrong order\n Exiting in File src/q.cpp\t line 12\n"},
    {"plain", FatalForm::Plain, [] { reportFatal(FatalForm::Plain, "src/p.cpp", 5, "Wrong kind"); },
     "src/p.cpp", 5, "Wrong kind", 1, false, Stream::Err, "Wrong kind\n"},
};

} // namespace

TEST(FatalSinkTest, EachFormWritesItsOutputThenHandsItsEventToTheHandler) {
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, so the entry left by the fatal row cannot show up in the next
    // one.
    qbtest::writeFile("crash_report.txt", "earlier entry\n");
    versionNumber = 4;
    scriptNumber = 5;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<FatalEvent> event = qbtest::fatalStopOf(c.report);
    // Both captures are closed before the ASSERT below can leave the test; GoogleTest allows only
    // one open capture per stream, so the next one would abort.
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    resetFatalErrorState();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(c.form, event->form);
    EXPECT_EQ(c.status, event->status);
    EXPECT_EQ(c.status, fatalExitStatus(c.form));
    EXPECT_EQ(c.path, event->sourcePath);
    EXPECT_EQ(c.line, event->line);
    EXPECT_EQ(c.message, event->message);
    EXPECT_EQ(c.text, event->text);
    // The handler throws, so whatever is on the streams and in the file was written before it ran.
    EXPECT_EQ(c.stream == Stream::Err ? c.text : "", err);
    EXPECT_EQ(c.stream == Stream::Out ? c.text : "", out);
    const std::string report = qbtest::readFileOrEmpty("crash_report.txt");
    if (c.crashEntry)
      EXPECT_EQ(std::string("earlier entry\nvn\t4\tsn\t5\t") + c.text + "\n", report);
    else
      EXPECT_EQ("earlier entry\n", report);
  }
}

// The event's text holds the report alone, while the stream also holds the notice about the crash
// file.
TEST(FatalSinkTest, UnwritableCrashReportIsSaidBeforeTheHandlerRuns) {
  ASSERT_TRUE(std::filesystem::create_directory("crash_report.txt"));
  testing::internal::CaptureStderr();
  const std::optional<FatalEvent> event =
      qbtest::fatalStopOf([] { fatalError("src/x.cpp", 2, "lost"); });
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(kFatalExitStatus, event->status);
  EXPECT_EQ("In src/x.cpp:2 : lost \n", event->text);
  EXPECT_EQ("In src/x.cpp:2 : lost \ncould not write the entry to crash_report.txt\n", err);
}

TEST(FatalSinkTest, CatchersNestAndRestoreTheHandlerTheyReplaced) {
  using HandlerPointer = void (*)(const FatalEvent&);
  {
    qbtest::FatalCatcher outer;
    {
      qbtest::FatalCatcher inner;
    }
    // The inner catcher put the outer one back: the report still throws instead of exiting.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(qbtest::fatalStopOf([] { QB_INPUT_ERROR("still caught"); }).has_value());
    testing::internal::GetCapturedStderr();
  }
  // Both gone: the default handler is back.
  FatalHandler current = setFatalHandler(FatalHandler());
  // target gives null unless the std::function holds exactly this pointer type, so the check must
  // come before the dereference below.
  ASSERT_NE(nullptr, current.target<HandlerPointer>());
  EXPECT_EQ(&defaultFatalHandler, *current.target<HandlerPointer>());
  // An empty handler installs the default one.
  FatalHandler afterEmpty = setFatalHandler([](const FatalEvent&) {});
  // setFatalHandler returns the handler it replaces. The lambda just installed is therefore not
  // looked at here; it is what resetFatalHandler has to remove.
  ASSERT_NE(nullptr, afterEmpty.target<HandlerPointer>());
  EXPECT_EQ(&defaultFatalHandler, *afterEmpty.target<HandlerPointer>());
  resetFatalHandler();
  FatalHandler afterReset = setFatalHandler(FatalHandler());
  ASSERT_NE(nullptr, afterReset.target<HandlerPointer>());
  EXPECT_EQ(&defaultFatalHandler, *afterReset.target<HandlerPointer>());
}

// Works because the type thrown by the catcher does not derive from std::exception. If it did,
// library code with such a catch clause would swallow the stop.
TEST(FatalSinkTest, CodeThatCatchesStandardExceptionsLetsTheCatcherThrough) {
  testing::internal::CaptureStderr();
  const std::optional<FatalEvent> event = qbtest::fatalStopOf([] {
    try {
      QB_FATAL("inside a library call");
    } catch (const std::exception&) {
      ADD_FAILURE() << "a std::exception handler caught the stop";
    }
  });
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ("inside a library call", event->message);
}

namespace {
// Returns instead of stopping; the sink must end the process on its own.
void returningHandler(const FatalEvent& event) {
  std::cerr << "handler saw status " << event.status << "\n";
}
} // namespace

// The handler is installed inside the child, so the parent keeps its own. GoogleTest runs suites
// whose names end in DeathTest before the others.
TEST(FatalSinkDeathTest, ReportStillEndsTheProcessWhenTheHandlerReturns) {
  for (const FormCase& c : kFormCases) {
    if (c.form == FatalForm::Raised) continue;  // ends by throwing, below
    SCOPED_TRACE(c.name);
    const std::string said = "handler saw status " + std::to_string(c.status) + "\n";
    // EXPECT_EXIT matches error output only. The quadrature text goes to standard output, so for
    // that row just the handler's line is expected.
    EXPECT_EXIT(
        {
          setFatalHandler(returningHandler);
          c.report();
        },
        ::testing::ExitedWithCode(c.status),
        ::testing::EndsWith(c.stream == Stream::Err ? std::string(c.text) + said : said));
  }
  // Raised errors throw even after the handler returns, so no child is needed; but the handler is
  // now replaced in this process and must be restored at the end.
  const FatalHandler previous = setFatalHandler(returningHandler);
  testing::internal::CaptureStderr();
  EXPECT_THROW(raisedError("src/r.cpp", 3, "unknown"), QuillbrookError);
  EXPECT_EQ("In src/r.cpp, line 3 : unknown \nhandler saw status 3\n",
            testing::internal::GetCapturedStderr());
  setFatalHandler(previous);
}

// The nested report must not call the handler again, or it would recurse without end. The status
// is 2 from the nested fatal error, not 1 from the input error that came first.
TEST(FatalSinkDeathTest, ReportFromInsideTheHandlerSkipsItAndEnds) {
  EXPECT_EXIT(
      {
        setFatalHandler([](const FatalEvent& event) { QB_FATAL("handler failed on " + event.message); });
        QB_INPUT_ERROR("first");
      },
      ::testing::ExitedWithCode(2), ::testing::HasSubstr(" : first \nIn "));
  // The file was written by the child and is read by the parent. Input errors add no entry, so
  // this one stems from the nested report.
  EXPECT_TRUE(qbtest::gainedCrashEntry("", qbtest::readFileOrEmpty("crash_report.txt"),
                                       "handler failed on first"));
}
