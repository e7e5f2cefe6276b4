#include "common/fatalerror.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unistd.h>

#include "common/console.h"
#include "common/processstate.h"

namespace qb {

int versionNumber = 0;
int scriptNumber = 0;

void resetFatalErrorState() {
  versionNumber = 0;
  scriptNumber = 0;
}

// Per process: the run driver sets both numbers for each script it starts.
const StateResetRegistrar kReportNumbersReset("crash-report numbers", StateScope::PerProcess,
                                              &resetFatalErrorState);

std::string formatFatalText(const std::string& sourcePath, int line, const std::string& message) {
  return "In " + sourcePath + ":" + std::to_string(line) + " : " + message + " \n";
}

std::string formatSecondFormText(const std::string& sourcePath, int line,
                                 const std::string& message) {
  return "In " + sourcePath + ", line " + std::to_string(line) + " : " + message + " \n";
}

void fatalError(const std::string& sourcePath, int line, const std::string& message) {
  const std::string text = formatFatalText(sourcePath, line, message);
  console().flush();
  bool written = false;
  {
    std::ofstream report("crash_report.txt", std::ios::out | std::ios::app);
    if (report) {
      report << "vn\t" << versionNumber << "\tsn\t" << scriptNumber << '\t' << text << '\n';
      report.close();
      written = !report.fail();
    }
  }
  std::cerr << text;
  if (!written) std::cerr << "could not write the entry to crash_report.txt\n";
  std::cerr.flush();
  std::exit(kFatalExitStatus);
}

void inputError(const std::string& sourcePath, int line, const std::string& message) {
  console().flush();
  std::cerr << formatSecondFormText(sourcePath, line, message);
  std::cerr.flush();
  std::exit(kInputErrorExitStatus);
}

void pausedError(const std::string& sourcePath, int line, const std::string& message) {
  console().flush();
  std::cerr << formatSecondFormText(sourcePath, line, message);
  std::cerr.flush();
  waitForKeys("", 1);
  std::exit(kInputErrorExitStatus);
}

void raisedError(const std::string& sourcePath, int line, const std::string& message,
                 int keysToWaitFor) {
  const std::string text = formatSecondFormText(sourcePath, line, message);
  console().flush();
  std::cerr << text;
  std::cerr.flush();
  if (keysToWaitFor > 0) waitForKeys("", keysToWaitFor);
  throw QuillbrookError(text);
}

void waitForKeys(const std::string& text, int keys) {
  if (!text.empty()) {
    console() << text;
    console().flush();
    std::cerr << text;
    std::cerr.flush();
  }
  if (!isatty(STDIN_FILENO)) return;
  for (int i = 0; i < keys; ++i) {
    if (std::getchar() == EOF) break;
  }
}

}  // namespace qb
