// The program's standard output. Every echo, report and progress line that goes to standard output
// is written through this one stream, so that its destination is decided in one place.
#pragma once

#include <iosfwd>

namespace qb {

std::ostream& console();

// The run's "no console output" option. The run configuration installs a pointer to its flag when
// it is built and clears it when it is deleted; the libraries below it ask noConsoleOutput()
// before writing progress lines of long set-up steps. Without an installed flag the answer is
// false. Cleared at every script start.
void setNoConsoleOutputSwitch(const bool* flag);
bool noConsoleOutput();

}  // namespace qb
