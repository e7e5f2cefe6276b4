// The final-front files of a series of one-dimensional runs. The input's first line gives the
// number of values per point (as the header file does); the rest is a final-front file, read
// element by element into the ordered set, which is then written as it is and joined.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "postprocess/dispersionfronts.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  std::istringstream header(bytes.substr(0, lineEnd));
  int numValues = 0;
  if (!(header >> numValues) || numValues < 0 || numValues > 64) return;
  std::istringstream in(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  qb::FinalFrontSet set;
  std::string word;
  if (in >> word) {
    qb::FinalFrontElement element;
    while (element.read(in, numValues, "fuzz")) set.insert(element);
  }
  std::ostringstream out;
  qb::writeNonSmoothenedFront(set, out, numValues > 1 ? 1 : 0);
  if (numValues > 0) qb::writeSmoothenedFront(set, out, numValues > 1 ? 1 : 0, 0);
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
