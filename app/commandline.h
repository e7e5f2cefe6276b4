// The command line of the simulation mode: the run selection RunOptions, the process-wide values
// beside it, and the side entries that run another job and end the process.
//
// Every word that takes values must have them, and numbers must be whole decimal numbers that fit
// an int: otherwise the usage line (with a first line naming the option or the word) goes to the
// error stream and the process ends with status 1. Side entries that finish their job end with 0.
#pragma once

#include <string>

#include "mesh/runoptions.h"

namespace qb {

extern const char* const kUsageLine;
// One line per option, written after the usage line by -h and --help and for an unknown word.
extern const char* const kOptionLines;
// The line after the usage line: what "--verbose" does.
extern const char* const kVerboseUsageLine;

// Fills sims from the words argv[1 .. argc-1], or ends the process: -h and --help write the usage
// text to standard output and end with 0; an unknown word ("unknown argument: <word>" and the usage
// text on the error stream), usage stops and missing configuration-maker instances with 1, fatal
// reports with 2, side entries with 0 when they finish.
void parseCommandLine(int argc, char** argv, RunOptions& sims);

// Writes reason (when not empty), the usage line and the line on "--verbose" to the error stream,
// waits for a key on a terminal and ends the process with status 1.
[[noreturn]] void stopWithUsage(const std::string& reason);

// The word after position i, or the usage stop naming option as the word that lacks it.
std::string wordAfter(int argc, char** argv, int i, const std::string& option);

// The word as a whole decimal number (an optional sign, then digits only, within the range of an
// int), or the usage stop naming the word and the option it belongs to.
int wholeNumber(const std::string& word, const std::string& option);

}  // namespace qb
