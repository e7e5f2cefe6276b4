// Descriptor sets (the block form) and descriptors (the count form). The input's first line
// names the form: "set" or "descriptor"; the rest is the text.
#include <sstream>
#include <string>
#include <vector>

#include "common/gpdescriptor.h"
#include "fuzzdriver.h"

namespace {

void readOne(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string form;
  std::getline(in, form);
  if (form == "set") {
    qb::GPDescriptorSet set;
    in >> set;
    std::vector<qb::GPDescriptor> members;
    set.getDescriptors(members);
  } else if (form == "descriptor") {
    qb::GPDescriptor d;
    in >> d;
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
