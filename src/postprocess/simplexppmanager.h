// The command-line entries of the simplex post-processing ("-ppn" analysis, "-ppv" rendering).
// Not built yet: each entry stops with status 1, naming its option.
#pragma once

#include <string>

namespace qb {

void runSimplexPPAnalysis(const std::string& configName);
void runSimplexPPRender(const std::string& configName);

}  // namespace qb
