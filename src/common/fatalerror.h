// Fatal reports: every failed check of the system stops the process through one of these.
//
// fatalError  - appends an entry to "crash_report.txt", writes the text to the error stream, exit 2.
// inputError  - second form ("In <path>, line <n> : <msg> \n") on the error stream, exit 1.
// pausedError - second form, waits for a key when standard input is a terminal, exit 1.
// raisedError - second form, then throws QuillbrookError owning the text (main maps it to exit 3).
// The quadrature rules have a report of their own (quadratureError, numerics/phygauss.h).
//
// All of them go through one sink, reportFatal: it writes the form's text, then hands a FatalEvent
// to the installed fatal handler and, should the handler return, ends the process itself. Tests
// install a handler that throws to check a report without a child process.
//
// Call them through the QB_* macros so that the report names our source file and line.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace qb {

// Set by the run driver; read by fatalError for the crash-report entry.
extern int versionNumber;
extern int scriptNumber;

// Puts the process-wide report state back to its start values (0, 0).
void resetFatalErrorState();

// Exit statuses of the reports.
constexpr int kFatalExitStatus = 2;
constexpr int kInputErrorExitStatus = 1;
constexpr int kRaisedErrorExitStatus = 3;
constexpr int kQuadratureExitStatus = 1;
constexpr int kPlainExitStatus = 1;

// The exception raisedError throws; what() is the formatted second-form text.
class QuillbrookError : public std::runtime_error {
public:
  explicit QuillbrookError(const std::string& text) : std::runtime_error(text) {}
};

// "In <path>:<line> : <message> \n"
std::string formatFatalText(const std::string& sourcePath, int line, const std::string& message);
// "In <path>, line <line> : <message> \n"
std::string formatSecondFormText(const std::string& sourcePath, int line, const std::string& message);
// "<message>\n Exiting in File <path>\t line <line>\n"
std::string formatQuadratureText(const std::string& sourcePath, int line,
                                 const std::string& message);

// The forms of a report: what each writes, where, and how the process ends.
enum class FatalForm {
  Fatal,      // crash-report entry, first form on the error stream, status 2
  Input,      // second form on the error stream, status 1
  Paused,     // second form on the error stream, wait for a key on a terminal, status 1
  Raised,     // second form on the error stream, throws QuillbrookError (main exits with 3)
  Quadrature, // quadrature text on standard output, status 1
  Plain       // the message and a line end on the error stream, status 1, no crash-report entry
};

// The status a form ends the process with (kRaisedErrorExitStatus for Raised, through main).
int fatalExitStatus(FatalForm form);

// What the sink hands to the fatal handler once the form's output is written.
struct FatalEvent {
  FatalForm form = FatalForm::Fatal;
  int status = kFatalExitStatus;
  std::string sourcePath;
  int line = 0;
  std::string message;
  std::string text;  // the formatted text as written (without the crash-report failure line)
};

using FatalHandler = std::function<void(const FatalEvent&)>;

// Exits with event.status; for Raised it throws QuillbrookError(event.text) instead.
[[noreturn]] void defaultFatalHandler(const FatalEvent& event);
// Installs `handler` (an empty one means defaultFatalHandler) and returns the one it replaces,
// so that the caller can put it back. A handler may throw or end the process; if it returns, the
// sink ends the process as defaultFatalHandler would. A report made while the handler runs skips
// it (a handler never sees a report of its own).
FatalHandler setFatalHandler(FatalHandler handler);
// Puts defaultFatalHandler back.
void resetFatalHandler();

// The one sink of every report: writes the form's output, calls the handler, never returns.
// `keysToWaitFor` is used by Raised only (Paused always waits for one key).
[[noreturn]] void reportFatal(FatalForm form, const std::string& sourcePath, int line,
                              const std::string& message, int keysToWaitFor = 0);

[[noreturn]] void fatalError(const std::string& sourcePath, int line, const std::string& message);
[[noreturn]] void inputError(const std::string& sourcePath, int line, const std::string& message);
[[noreturn]] void pausedError(const std::string& sourcePath, int line, const std::string& message);
[[noreturn]] void raisedError(const std::string& sourcePath, int line, const std::string& message,
                              int keysToWaitFor = 0);

// The one place where the program waits for a key: text goes to standard output and to the error
// stream, then `keys` characters are read only when standard input is a terminal, so batch runs and
// tests never block.
void waitForKeys(const std::string& text, int keys = 1);

#define QB_FATAL(message) ::qb::fatalError(__FILE__, __LINE__, (message))
#define QB_INPUT_ERROR(message) ::qb::inputError(__FILE__, __LINE__, (message))
#define QB_PAUSED_ERROR(message) ::qb::pausedError(__FILE__, __LINE__, (message))
#define QB_RAISED_ERROR(message) ::qb::raisedError(__FILE__, __LINE__, (message))
#define QB_PLAIN_ERROR(message) ::qb::reportFatal(::qb::FatalForm::Plain, __FILE__, __LINE__, (message))

// A check that holds in every build; on failure it reports like fatalError.
#define QB_CHECK(condition, message)                                                               \
  do {                                                                                             \
    if (!(condition)) ::qb::fatalError(__FILE__, __LINE__, (message));                                 \
  } while (0)

// A check for per-point and per-component loops: debug builds only.
#ifdef QB_DEBUG
#define QB_DEBUG_CHECK(condition, message) QB_CHECK(condition, message)
#else
#define QB_DEBUG_CHECK(condition, message)                                                         \
  do {                                                                                             \
  } while (0)
#endif

}  // namespace qb
