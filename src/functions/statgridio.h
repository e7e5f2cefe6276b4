// Internal to the statistical grid sources: the token reads of grid files and blocks.
#pragma once

#include <istream>

namespace qb {

// The next token, comments skipped, as T (int, double or std::string); a token of the wrong form
// stops with readFlag's message, the end of the input with "end of input while reading <what>".
template <typename T>
T readGridValue(std::istream& in, const char* what);

}  // namespace qb
