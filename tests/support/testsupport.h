// Helpers shared by the unit tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fatalerror.h"

namespace qbtest {

// The whole file, or "" when it cannot be read.
std::string readFileOrEmpty(const std::string& path);

// The reader text of the fuzzing seed fuzz/corpus/<family>/<name>: the file after its first line,
// which names the form for the harness. A test that proves a seed valid reads it from here, so the
// seed cannot drift from what the test checks. A missing file fails the calling test.
std::string fuzzSeed(const std::string& family, const std::string& name);
void writeFile(const std::string& path, const std::string& text);

// The repository's LaTeX preamble of weak-form descriptions, as "_LatexFileStart.tex" in the
// working folder (a set-up from a form file writes its descriptions with it).
std::string latexPreambleText();
void installLatexPreamble();

// Composite Simpson rule on [a, b] with n (even) intervals: an independent check of integrals.
double simpson(const std::function<double(double)>& f, double a, double b, int n);

// True when `after` is `before` plus exactly one crash-report entry whose text ends with
// " : <message> \n".
bool gainedCrashEntry(const std::string& before, const std::string& after,
                      const std::string& message);

// What the handler of FatalCatcher throws: the report that would have stopped the process. It is
// not a std::exception, so product code that catches library exceptions lets it through.
struct FatalStop {
  qb::FatalEvent event;
};

// While alive, every report writes its output as usual and then throws FatalStop instead of
// ending the process; the previous handler is put back on destruction.
class FatalCatcher {
public:
  FatalCatcher();
  ~FatalCatcher();
  FatalCatcher(const FatalCatcher&) = delete;
  FatalCatcher& operator=(const FatalCatcher&) = delete;

private:
  qb::FatalHandler m_previous;
};

// Runs the statement under a FatalCatcher: the event it stopped with, or nothing if it returned.
template <class Statement> std::optional<qb::FatalEvent> fatalStopOf(Statement&& statement) {
  FatalCatcher catcher;
  try {
    statement();
  } catch (const FatalStop& stop) {
    return stop.event;
  }
  return std::nullopt;
}

// The statement stops through the quadrature report form: status 1, standard output (sent to a
// file inside the child) beginning with message + "\n Exiting in File <sourceFile>\t line ",
// a line end at the end, and no crash-report entry.
template <class Statement>
void expectQuadratureReport(Statement statement, const std::string& message,
                            const std::string& sourceFile) {
  std::remove("quad_stdout.txt");
  EXPECT_EXIT(
      {
        if (!std::freopen("quad_stdout.txt", "w", stdout)) std::exit(99);
        statement();
      },
      ::testing::ExitedWithCode(1), "");
  const std::string text = readFileOrEmpty("quad_stdout.txt");
  EXPECT_EQ(text.rfind(message + "\n Exiting in File " + sourceFile + "\t line ", 0), 0u) << text;
  EXPECT_FALSE(text.empty() || text.back() != '\n') << text;
  EXPECT_EQ(readFileOrEmpty("crash_report.txt"), "");
}

// The message the statement stopped with, or "(no stop)" when it returned.
template <class Statement> std::string stopMessageOf(Statement&& statement) {
  const std::optional<qb::FatalEvent> event = fatalStopOf(std::forward<Statement>(statement));
  return event ? event->message : std::string("(no stop)");
}

} // namespace qbtest

// The statement stops the process through fatalError: exit status 2, " : <message> \n" on the
// error stream and one new entry in crash_report.txt.
#define QB_EXPECT_FATAL(statement, message)                                                        \
  do {                                                                                             \
    const std::string qbMessage_ = (message);                                                      \
    const std::string qbBefore_ = ::qbtest::readFileOrEmpty("crash_report.txt");                   \
    EXPECT_EXIT({ statement; }, ::testing::ExitedWithCode(2),                                      \
                ::testing::HasSubstr(" : " + qbMessage_ + " \n"));                                 \
    EXPECT_TRUE(::qbtest::gainedCrashEntry(                                                        \
        qbBefore_, ::qbtest::readFileOrEmpty("crash_report.txt"), qbMessage_))                     \
        << "crash_report.txt:\n"                                                                   \
        << ::qbtest::readFileOrEmpty("crash_report.txt");                                          \
  } while (0)

// The statement stops the process through inputError (or pausedError): exit status 1, the
// second-form text on the error stream and no crash-report entry.
#define QB_EXPECT_INPUT_ERROR(statement, message)                                                  \
  do {                                                                                             \
    const std::string qbMessage_ = (message);                                                      \
    const std::string qbBefore_ = ::qbtest::readFileOrEmpty("crash_report.txt");                   \
    EXPECT_EXIT({ statement; }, ::testing::ExitedWithCode(1),                                      \
                ::testing::HasSubstr(" : " + qbMessage_ + " \n"));                                 \
    EXPECT_EQ(qbBefore_, ::qbtest::readFileOrEmpty("crash_report.txt"));                           \
  } while (0)
