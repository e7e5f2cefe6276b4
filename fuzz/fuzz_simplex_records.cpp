// The simplex records of the post-processing data files. The input's first line gives the
// coordinate count of a vertex (1 to 4); the rest is a data file, read record by record with its
// field blocks until the reader ends the loop, each record written back.
#include <sstream>
#include <string>
#include <vector>

#include "fuzzdriver.h"
#include "postprocess/simplextensorfield.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  std::istringstream header(bytes.substr(0, lineEnd));
  int coordinates = 0;
  if (!(header >> coordinates) || coordinates < 1 || coordinates > 4) return;
  std::istringstream in(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  const std::vector<int> fieldIds(5, 1), values(5, 1);
  std::ostringstream out;
  for (int record = 0; record < 10000; ++record) {
    qb::SliceSimplex simplex;
    if (!simplex.readWithBlocks(in, coordinates, fieldIds, values, 0)) break;
    simplex.print(out);
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
