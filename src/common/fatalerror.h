// Fatal reports: every failed check of the system stops the process through one of these.
//
// fatalError  - appends an entry to "crash_report.txt", writes the text to the error stream, exit 2.
// inputError  - second form ("In <path>, line <n> : <msg> \n") on the error stream, exit 1.
// pausedError - second form, waits for a key when standard input is a terminal, exit 1.
// raisedError - second form, then throws QuillbrookError owning the text (main maps it to exit 3).
//
// Call them through the QB_* macros so that the report names our source file and line.
#pragma once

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

// The exception raisedError throws; what() is the formatted second-form text.
class QuillbrookError : public std::runtime_error {
public:
  explicit QuillbrookError(const std::string& text) : std::runtime_error(text) {}
};

// "In <path>:<line> : <message> \n"
std::string formatFatalText(const std::string& sourcePath, int line, const std::string& message);
// "In <path>, line <line> : <message> \n"
std::string formatSecondFormText(const std::string& sourcePath, int line, const std::string& message);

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
