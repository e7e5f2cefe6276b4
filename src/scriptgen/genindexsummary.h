// The summary of the generation indices of a batch of scripts: a header with the index names
// (once, when every script has the same names) and one row per script.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "scriptgen/phyconfigmaker.h"

namespace qb {

// A print switch: its label column and its value column.
struct SwitchPair {
  bool label = false;
  bool value = false;
};

struct GenIndexSwitches {
  SwitchPair giVal;       // "giV<j>", the index value
  SwitchPair giIndex;     // "giI<j>", the index
  SwitchPair giName;      // "giN<j>", the name
  SwitchPair val;         // "Val<k>", an empty value column
  SwitchPair vecPosition; // "pos<i>", the row position
  SwitchPair numGIndices; // "nGInd", the number of indices
};

// True when there is a script and every script has the first one's names, in order; names gets
// the first script's names.
bool haveUniqueGenIndexNames(const std::vector<const std::vector<genIndexEntry>*>& scripts,
                             std::vector<std::string>& names);
void printGenIndexEntry(const genIndexEntry& entry, std::ostream& out, const SwitchPair& val,
                        const SwitchPair& index, const SwitchPair& name, int j);
void printGenIndexRows(const std::vector<const std::vector<genIndexEntry>*>& scripts,
                       const std::vector<int>& positions, std::ostream& out,
                       const GenIndexSwitches& switches);
// The whole summary of the scripts at positions; with unique names and namesOnceWhenUnique the
// names go to the header only.
void printGenIndexSummary(bool namesOnceWhenUnique, bool printHeader,
                          const std::vector<const std::vector<genIndexEntry>*>& scripts,
                          const std::vector<int>& positions, std::ostream& out,
                          GenIndexSwitches switches);

}  // namespace qb
