#include "physics/rte/rtephyerror.h"

#include <algorithm>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

std::vector<int>& rteNormOptions() {
  static std::vector<int> codes;
  return codes;
}

} // namespace

void registerRTENorm(const std::string& name) {
  int code = 0;
  if (name == "uNorm1")
    code = 0;
  else if (name == "uNorm2")
    code = 4;
  else if (name == "uNorm8")
    code = 2;
  else
    QB_FATAL("wrong input for Error in subconfig file!\n");
  std::vector<int>& codes = rteNormOptions();
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

int getNumRTENorms() { return static_cast<int>(rteNormOptions().size()); }

const std::vector<int>& getRTENormOptions() { return rteNormOptions(); }

void resetRTENorms() { rteNormOptions().clear(); }

namespace {
// Per run: the norms are selected by the run's sub-configuration.
const StateResetRegistrar kRTENormsReset("radiative-transfer norms", StateScope::PerRun,
                                         &resetRTENorms);
} // namespace

}  // namespace qb
