#include "stats/statisticsmodes.h"

#include "common/fatalerror.h"

namespace qb {

bool runSvenMode(int sveNumber) {
  QB_INPUT_ERROR("mode -sven " + std::to_string(sveNumber) +
                 ": the statistical volume elements are not available yet");
}

int runStatisticsMode(const std::string&) {
  QB_INPUT_ERROR("mode -stat: the statistics over stored results are not available yet");
}

int runStatisticsDataOutMode(const std::string&) {
  QB_INPUT_ERROR("mode -stat -dout: the per-point statistics values are not available yet");
}

}  // namespace qb
