/*
 * Turns a failed check into a formatted report and then ends the process or throws. The short
 * entry points choose a form and call reportFatal, which fills a FatalEvent, writes its text, and
 * only then calls the installed handler, so the output exists even when the handler throws or
 * exits. The handler is shared by all threads behind a mutex, while the flag that stops a handler
 * from being called recursively belongs to each thread. If the handler returns,
 * defaultFatalHandler finishes the job.
 */
#include "common/fatalerror.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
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

std::string formatQuadratureText(const std::string& sourcePath, int line,
                                 const std::string& message) {
  return message + "\n Exiting in File " + sourcePath + "\t line " + std::to_string(line) + "\n";
}

int fatalExitStatus(FatalForm form) {
  switch (form) {
  case FatalForm::Fatal: return kFatalExitStatus;
  case FatalForm::Input:
  case FatalForm::Paused: return kInputErrorExitStatus;
  case FatalForm::Raised: return kRaisedErrorExitStatus;
  case FatalForm::Quadrature: return kQuadratureExitStatus;
  case FatalForm::Plain: return kPlainExitStatus;
  }
  // Reached only by a value that matches no enumerator, as each case above returns.
  return kFatalExitStatus;
}

namespace {

// The installed handler. Built on first use, never during static initialisation, and never
// destroyed, so that a report from a destructor run by exit still finds it.
std::mutex& handlerMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

FatalHandler& handlerSlot() {
  static FatalHandler* slot = new FatalHandler(defaultFatalHandler);
  return *slot;
}

// Returns a copy, so the lock is released before the handler runs. A handler may therefore call
// setFatalHandler without deadlocking, and replacing the slot does not destroy the function being
// run.
FatalHandler currentHandler() {
  std::lock_guard<std::mutex> lock(handlerMutex());
  return handlerSlot();
}

// Set while this thread runs the handler, so that a report from inside it does not recurse.
thread_local bool insideHandler = false;

// The destructor clears the flag during unwinding too, so after a handler throws, the next report
// on this thread reaches the handler again.
class HandlerScope {
public:
  HandlerScope() { insideHandler = true; }
  ~HandlerScope() { insideHandler = false; }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
};

// Appends the entry; false when the file cannot be written.
bool appendCrashEntry(const std::string& text) {
  std::ofstream report("crash_report.txt", std::ios::out | std::ios::app);
  if (!report) return false;
  // The text of the Fatal form already ends with a newline, so the one added here leaves a blank
  // line after each entry.
  report << "vn\t" << versionNumber << "\tsn\t" << scriptNumber << '\t' << text << '\n';
  // Closing flushes the buffer, so a write error such as a full disk shows up in fail() only after
  // this call.
  report.close();
  return !report.fail();
}

// Each form's output, in the order the form has always written it.
void writeReport(const FatalEvent& event, int keysToWaitFor) {
  switch (event.form) {
  case FatalForm::Fatal: {
    // Pending console output is flushed first, so that it comes before the report when both
    // streams go to the same place.
    consoleAlways().flush();
    const bool written = appendCrashEntry(event.text);
    std::cerr << event.text;
    if (!written) std::cerr << "could not write the entry to crash_report.txt\n";
    std::cerr.flush();
    break;
  }
  case FatalForm::Input:
  case FatalForm::Paused:
  case FatalForm::Raised:
    consoleAlways().flush();
    std::cerr << event.text;
    std::cerr.flush();
    if (event.form == FatalForm::Paused) waitForKeys("", 1);
    if (event.form == FatalForm::Raised && keysToWaitFor > 0) waitForKeys("", keysToWaitFor);
    break;
  case FatalForm::Quadrature:
    consoleAlways() << event.text;
    consoleAlways().flush();
    break;
  case FatalForm::Plain:
    consoleAlways().flush();
    std::cerr << event.text;
    std::cerr.flush();
    break;
  }
}

}  // namespace

// std::exit runs static destructors but does not unwind the stack, so local objects of the callers
// are not destroyed. The throw for Raised does unwind them.
void defaultFatalHandler(const FatalEvent& event) {
  if (event.form == FatalForm::Raised) throw QuillbrookError(event.text);
  std::exit(event.status);
}

FatalHandler setFatalHandler(FatalHandler handler) {
  // Calling an empty std::function throws std::bad_function_call, so the slot must always hold
  // something callable.
  if (!handler) handler = defaultFatalHandler;
  std::lock_guard<std::mutex> lock(handlerMutex());
  FatalHandler previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

void resetFatalHandler() { setFatalHandler(FatalHandler()); }

// Per process: a handler a test installed must not outlive that test.
const StateResetRegistrar kFatalHandlerReset("fatal handler", StateScope::PerProcess,
                                             &resetFatalHandler);

void reportFatal(FatalForm form, const std::string& sourcePath, int line,
                 const std::string& message, int keysToWaitFor) {
  FatalEvent event;
  event.form = form;
  event.status = fatalExitStatus(form);
  event.sourcePath = sourcePath;
  event.line = line;
  event.message = message;
  switch (form) {
  case FatalForm::Fatal: event.text = formatFatalText(sourcePath, line, message); break;
  case FatalForm::Quadrature: event.text = formatQuadratureText(sourcePath, line, message); break;
  case FatalForm::Plain: event.text = message + "\n"; break;
  // Input, Paused and Raised share the second form.
  default: event.text = formatSecondFormText(sourcePath, line, message); break;
  }
  writeReport(event, keysToWaitFor);
  // A report made by the handler itself skips this block and goes straight to the default ending:
  // it exits, or for Raised throws out of the handler.
  if (!insideHandler) {
    const FatalHandler handler = currentHandler();
    HandlerScope scope;
    handler(event);
  }
  // The handler returned (or this report came from inside it): the report still never returns.
  defaultFatalHandler(event);
}

void fatalError(const std::string& sourcePath, int line, const std::string& message) {
  reportFatal(FatalForm::Fatal, sourcePath, line, message);
}

void inputError(const std::string& sourcePath, int line, const std::string& message) {
  reportFatal(FatalForm::Input, sourcePath, line, message);
}

void pausedError(const std::string& sourcePath, int line, const std::string& message) {
  reportFatal(FatalForm::Paused, sourcePath, line, message);
}

void raisedError(const std::string& sourcePath, int line, const std::string& message,
                 int keysToWaitFor) {
  reportFatal(FatalForm::Raised, sourcePath, line, message, keysToWaitFor);
}

void waitForKeys(const std::string& text, int keys) {
  if (!text.empty()) {
    consoleAlways() << text;
    consoleAlways().flush();
    std::cerr << text;
    std::cerr.flush();
  }
  // The text above is written even when input is not a terminal; only the wait is skipped.
  if (!isatty(STDIN_FILENO)) return;
  // Characters are counted, not key presses: on a line-buffered terminal with keys = 2, typing "a"
  // and Enter satisfies both reads. End of input stops the wait early.
  for (int i = 0; i < keys; ++i) {
    if (std::getchar() == EOF) break;
  }
}

}  // namespace qb
