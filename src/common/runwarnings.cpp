/*
 * Counts warnings by their exact text and picks the stream by whether the text is new: a first
 * occurrence goes to consoleAlways() with its place, a repeat to console() without it. Both
 * reportWarning overloads share the counting, and a registered per-run reset empties the table.
 */
#include "common/runwarnings.h"

#include <functional>
#include <map>
#include <ostream>

#include "common/console.h"
#include "common/processstate.h"

namespace qb {

namespace {

// indexOf maps a text to its position in counts, which keeps the order of first occurrence.
// Positions stay valid because counts only grows until a reset replaces both together.
struct Kinds {
  // The transparent order finds a kind by a string_view without making a string.
  std::map<std::string, std::size_t, std::less<>> indexOf;
  std::vector<WarningCount> counts;
};

Kinds& kinds() {
  static Kinds k;
  return k;
}

const StateResetRegistrar kRunWarningsReset("run warnings", StateScope::PerRun, &resetRunWarnings);

// Counts the occurrence; true when it is the first of its kind.
bool count(std::string_view text) {
  Kinds& k = kinds();
  const auto it = k.indexOf.find(text);
  if (it != k.indexOf.end()) {
    ++k.counts[it->second].count;
    return false;
  }
  // The size before push_back is the new entry's position, so these two lines must keep their
  // order.
  k.indexOf.emplace(std::string(text), k.counts.size());
  k.counts.push_back(WarningCount{std::string(text), 1});
  return true;
}

void writeFirst(std::string_view text, std::string_view place) {
  std::ostream& out = consoleAlways();
  out << text;
  if (!place.empty()) out << " (" << place << ')';
  out << '\n';
}

}  // namespace

void reportWarning(std::string_view text, std::string_view place) {
  if (count(text))
    writeFirst(text, place);
  else
    console() << text << '\n';
}

void reportWarning(std::string_view text, const char* placeKind, std::int64_t id) {
  if (count(text))
    writeFirst(text, std::string(placeKind) + " " + std::to_string(id));
  else
    console() << text << '\n';
}

std::vector<WarningCount> runWarningCounts() { return kinds().counts; }

void resetRunWarnings() { kinds() = Kinds(); }

}  // namespace qb
