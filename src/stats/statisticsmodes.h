// The program modes of the run statistics: "-sven" (statistical volume elements) and "-stat"
// (statistics over stored results). Not built yet: each mode stops with status 1, naming itself.
#pragma once

#include <string>

namespace qb {

// True once every output is written.
bool runSvenMode(int sveNumber);
// The mode's exit status.
int runStatisticsMode(const std::string& configName);
int runStatisticsDataOutMode(const std::string& configName);

}  // namespace qb
