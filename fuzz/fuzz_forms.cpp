// Form files. The input's first line gives the number of equation systems (1 to 3; their fields
// are displacement, velocity and temperature, in that order); the rest is the form file.
#include <sstream>
#include <string>
#include <vector>

#include "common/phyauxfunctions.h"
#include "fuzzdriver.h"
#include "physics/forms/differentialforms.h"

namespace {

void readOne(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string first;
  std::getline(in, first);
  const std::vector<qb::phyF> all = {qb::pf_Disp, qb::pf_Vel, qb::pf_T};
  std::size_t systems = 0;
  if (first == "1") systems = 1;
  if (first == "2") systems = 2;
  if (first == "3") systems = 3;
  if (systems == 0) return;
  qb::DiffForm::PhySubConfigForms forms;
  forms.stForms.setSystems(static_cast<int>(systems),
                           std::vector<qb::phyF>(all.begin(), all.begin() + static_cast<long>(systems)));
  forms.readFormFile(in);
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
