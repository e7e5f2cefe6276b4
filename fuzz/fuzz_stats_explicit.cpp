// The explicit sample file of the statistics system. The input's first line names the form
// ("explicit"); the rest is the file, read with the point, global and two-point statistics on a
// unit grid and written out as value and covariance files in the working folder.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "stats/phy_statsystem_config.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  if (bytes.substr(0, lineEnd) != "explicit") return;
  qbfuzz::writeInputFile("samples.txt", bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  qb::PhyStatSystem system;
  std::istringstream config("{ -name fz -domain { crdtype cart incremtypex u incremtypey u "
                            "approach 0 delx 1 dely 1 } _explicit { -o samples } }");
  system.read(config);
  system.mainOperation(true);
  std::ostringstream summary;
  system.writeOutputs(summary, "out/");
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
