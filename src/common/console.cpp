#include "common/console.h"

#include <iostream>

#include "common/processstate.h"

namespace qb {

namespace {

const bool* noConsoleOutputFlag = nullptr;

void clearNoConsoleOutputSwitch() { noConsoleOutputFlag = nullptr; }

const StateResetRegistrar noConsoleOutputReset("console: no-console-output switch",
                                               StateScope::PerRun, clearNoConsoleOutputSwitch);

}  // namespace

std::ostream& console() { return std::cout; }

void setNoConsoleOutputSwitch(const bool* flag) { noConsoleOutputFlag = flag; }

bool noConsoleOutput() { return noConsoleOutputFlag != nullptr && *noConsoleOutputFlag; }

}  // namespace qb
