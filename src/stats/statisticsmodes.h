// The program modes of the run statistics: "-sven" (directional strength of one statistical volume
// element) and "-stat" (statistics over the stored results of many).
#pragma once

#include <string>

namespace qb {

// True once every output is written; false when a load-case file cannot be opened.
bool runSvenMode(int sveNumber);
// Point, global and two-point statistics with the summary, value and covariance files; 0 when
// done. An empty name reads "../initialMesh/fakeConfig.txt".
int runStatisticsMode(const std::string& configName);
// The per-point samples and their value files only; 0 when done.
int runStatisticsDataOutMode(const std::string& configName);

}  // namespace qb
