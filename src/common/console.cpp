#include "common/console.h"

#include <iostream>
#include <streambuf>

#include "common/processstate.h"

namespace qb {

namespace {

const bool* noConsoleOutputFlag = nullptr;

void clearNoConsoleOutputSwitch() { noConsoleOutputFlag = nullptr; }

const StateResetRegistrar noConsoleOutputReset("console: no-console-output switch",
                                               StateScope::PerRun, clearNoConsoleOutputSwitch);

// Takes every character and keeps none. Writers that check their stream after writing see a good
// stream, as they would on standard output.
class DiscardingBuffer : public std::streambuf {
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::ostream& discardingStream() {
  static DiscardingBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

bool verbose = true;
// The status line drawn last and still open (no line end yet), and its length.
bool statusLineOpen = false;
std::size_t statusLineLength = 0;

void resetConsoleState() {
  verbose = true;
  statusLineOpen = false;
  statusLineLength = 0;
}

// A run sets verbosity for itself and restores it; tests start from the start state.
const StateResetRegistrar verboseReset("console: verbose output and status line",
                                       StateScope::PerProcess, resetConsoleState);

}  // namespace

std::ostream& console() { return verbose ? std::cout : discardingStream(); }

std::ostream& consoleAlways() {
  endConsoleStatusLine();
  return std::cout;
}

void setVerboseOutput(bool on) { verbose = on; }

bool verboseOutput() { return verbose; }

VerboseOutputScope::VerboseOutputScope(bool on) : m_previous(verbose) { verbose = on; }

VerboseOutputScope::~VerboseOutputScope() { verbose = m_previous; }

void consoleStatusLine(const std::string& text) {
  std::cout << '\r' << text;
  if (statusLineOpen && statusLineLength > text.size())
    std::cout << std::string(statusLineLength - text.size(), ' ');
  std::cout.flush();
  statusLineOpen = true;
  statusLineLength = text.size();
}

void endConsoleStatusLine() {
  if (!statusLineOpen) return;
  std::cout << '\n';
  statusLineOpen = false;
  statusLineLength = 0;
}

void setNoConsoleOutputSwitch(const bool* flag) { noConsoleOutputFlag = flag; }

bool noConsoleOutput() { return noConsoleOutputFlag != nullptr && *noConsoleOutputFlag; }

}  // namespace qb
