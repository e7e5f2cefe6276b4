// Script files: one configuration script of the script generator. The input's first line is
// "script"; the rest is the script.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "scriptgen/phyconfigmaker.h"

namespace {

void readOne(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string form;
  std::getline(in, form);
  if (form != "script") return;
  qb::PhyConfigMaker script;
  script.scriptNumber = 7;
  script.version = 2;
  script.read(in);
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
