// Running the program in a test: argument vectors, a script runner that records what each run
// receives, and runs in a child process with standard output kept in a file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/quillbrookmain.h"
#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "mesh/commandlinevalues.h"
#include "mesh/runoptions.h"
#include "support/testsupport.h"

namespace apptest {

// argv of "quillbrook" followed by the words.
class Args {
public:
  Args(std::initializer_list<std::string> words) : Args(std::vector<std::string>(words)) {}
  explicit Args(const std::vector<std::string>& words) : m_words{"quillbrook"} {
    m_words.insert(m_words.end(), words.begin(), words.end());
    for (std::string& word : m_words) m_pointers.push_back(&word[0]);
    m_pointers.push_back(nullptr);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  int argc() const { return static_cast<int>(m_words.size()); }
  char** argv() { return m_pointers.data(); }

private:
  std::vector<std::string> m_words;
  std::vector<char*> m_pointers;
};

// What one script run saw when it started.
struct RunSeen {
  qb::RunOptions sims;
  int scriptNumber = 0;
  int crashScriptNumber = 0;
  int crashVersionNumber = 0;
  int layerIncrementNumPatches = 0;
  std::string outputStreamFileName;
  std::string restartFileName;
  bool configMakerFound = false;
  bool noConsoleOutput = false;
};

// A runner that records every run and answers `result`; `during` runs inside each run after it
// has been recorded.
inline qb::ScriptRunner recordingRunner(std::vector<RunSeen>& runs, bool result = true,
                                        std::function<void(int)> during = {}) {
  return [&runs, result, during](qb::RunOptions& sims, int scriptNumber) {
    RunSeen seen;
    seen.sims = sims;
    seen.scriptNumber = scriptNumber;
    seen.crashScriptNumber = qb::scriptNumber;
    seen.crashVersionNumber = qb::versionNumber;
    seen.layerIncrementNumPatches = qb::layerIncrementNumPatches;
    seen.outputStreamFileName = qb::outputStreamFileName;
    seen.restartFileName = qb::restartFileName;
    seen.configMakerFound = qb::configMakerInstance.found;
    seen.noConsoleOutput = qb::noConsoleOutput();
    runs.push_back(seen);
    if (during) during(scriptNumber);
    return result;
  };
}

// The program in this process (for runs that return): its status and its standard output.
struct MainResult {
  int status = -1;
  std::string out;
};

inline MainResult runMain(const std::vector<std::string>& words, const qb::ScriptRunner& runner) {
  Args args(words);
  std::ostringstream captured;
  std::streambuf* const previous = std::cout.rdbuf(captured.rdbuf());
  MainResult result;
  result.status = qb::quillbrookMain(args.argc(), args.argv(), runner);
  std::cout.rdbuf(previous);
  result.out = captured.str();
  return result;
}

// Inside a death test: standard output goes to "stdout.txt" of the working folder, then the
// program runs with `runner` (the run driver when empty) and the child ends with its status.
inline void mainInChild(const std::vector<std::string>& words, const qb::ScriptRunner& runner) {
  if (!std::freopen("stdout.txt", "w", stdout)) std::exit(99);
  Args args(words);
  const int status = runner ? qb::quillbrookMain(args.argc(), args.argv(), runner)
                            : qb::quillbrookMain(args.argc(), args.argv());
  std::exit(status);
}

// Runs the program on `words` in a death test with a recording runner: it must end with
// `status` and an error stream holding `errorText`; a fatal stop (fatalMessage not "") adds its
// crash-report entry, any other stop leaves the report as it was.
inline void expectStopInChild(const std::vector<std::string>& words, int status,
                              const std::string& errorText, const std::string& fatalMessage) {
  std::vector<RunSeen> runs;
  const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
  EXPECT_EXIT(mainInChild(words, recordingRunner(runs)), ::testing::ExitedWithCode(status),
              ::testing::HasSubstr(errorText));
  const std::string after = qbtest::readFileOrEmpty("crash_report.txt");
  if (fatalMessage.empty()) {
    EXPECT_EQ(before, after);
  } else {
    EXPECT_TRUE(qbtest::gainedCrashEntry(before, after, fatalMessage)) << after;
  }
}

}  // namespace apptest
