// The text forms of the tensor tables. The input's first line names the kind ("table" or
// "positions"); the rest is one table, read and written back.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "tensor/ppauxclasses.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string kind = bytes.substr(0, lineEnd);
  std::istringstream in(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  std::ostringstream out;
  if (kind == "table") {
    qb::TensorTable table;
    in >> table;
    out << table;
  } else if (kind == "positions") {
    qb::TensorPositionTable table;
    in >> table;
    out << table;
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
