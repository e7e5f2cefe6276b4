// The program's standard output. Every echo, report and progress line that goes to standard output
// is written through this one stream, so that its destination is decided in one place.
#pragma once

#include <iosfwd>
#include <string>

namespace qb {

// The detail text: standard output while verbose output is on (the start state), otherwise a
// stream that discards what it is given and stays good. A run turns verbose output off unless
// "--verbose" asks for it, so that its set-up echo, patch lines and teardown texts stay quiet.
std::ostream& console();
// Standard output whatever the verbosity: summaries, warnings and fatal reports. An open status
// line (consoleStatusLine) is ended first, so that the text starts on a line of its own.
std::ostream& consoleAlways();

// Whether console() writes to standard output. Per process: a run sets it for its own length and
// puts the previous value back when it ends.
void setVerboseOutput(bool on);
bool verboseOutput();

// Sets verbose output for a scope and puts the previous value back when it ends.
class VerboseOutputScope {
public:
  explicit VerboseOutputScope(bool on);
  ~VerboseOutputScope();
  VerboseOutputScope(const VerboseOutputScope&) = delete;
  VerboseOutputScope& operator=(const VerboseOutputScope&) = delete;

private:
  bool m_previous;
};

// A line that is redrawn in place on a terminal: a carriage return, text, blanks over the rest of
// the previous text, and a flush; it stays open (no line end) until endConsoleStatusLine or the
// next consoleAlways().
void consoleStatusLine(const std::string& text);
// Ends an open status line with a line end; nothing when none is open.
void endConsoleStatusLine();

// The run's "no console output" option. The run configuration installs a pointer to its flag when
// it is built and clears it when it is deleted; the libraries below it ask noConsoleOutput()
// before writing progress lines of long set-up steps. Without an installed flag the answer is
// false. Cleared at every script start.
void setNoConsoleOutputSwitch(const bool* flag);
bool noConsoleOutput();

}  // namespace qb
