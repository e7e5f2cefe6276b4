// The state text of a slab solve. The input's first line is "state"; the rest is one state text,
// read into a set-up record and written back.
#include <algorithm>
#include <sstream>
#include <string>

#include "elliptic/slabsetuprecord.h"
#include "fuzzdriver.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  if (bytes.substr(0, lineEnd) != "state") return;
  std::istringstream in(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  qb::SlabSetupRecord record;
  record.readState(in);
  std::ostringstream out;
  record.writeState(out);
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
