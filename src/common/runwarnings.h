// The warnings of a run, counted by kind. A kind is the exact text of the warning. The first
// occurrence of a kind in a run is written with its place in brackets, "<text> (<place>)", whatever
// the verbosity; later ones are counted, and written as plain text only with verbose output. The
// run's end summary lists every kind with its count. Per-run state: a script start clears it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// Counts one occurrence of text at place ("" when the place is not known).
void reportWarning(std::string_view text, std::string_view place = {});
// The same with the place "<kind> <id>" ("edge 1234"), formed only for a first occurrence.
void reportWarning(std::string_view text, const char* placeKind, std::int64_t id);

struct WarningCount {
  std::string text;
  std::int64_t count = 0;
};
// The kinds of this run in the order they first occurred, with their counts.
std::vector<WarningCount> runWarningCounts();
// Forgets every kind (the start of a run).
void resetRunWarnings();

}  // namespace qb
