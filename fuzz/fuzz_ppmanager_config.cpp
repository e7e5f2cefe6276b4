// The configuration of the simplex post-processing manager. The input's first line names the
// block ("manager" or "set"); the rest is read as that block. Set-up is not run: it writes files.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "postprocess/simplexppmanager.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string kind = bytes.substr(0, lineEnd);
  std::istringstream in(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  qb::SimplexPPManager manager;
  if (kind == "manager") {
    in >> manager;
  } else if (kind == "set") {
    qb::OnePPSet set;
    set.manager = &manager;
    in >> set;
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
