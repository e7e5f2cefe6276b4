// Layered one-dimensional media: the frequency sweep ("-ml") and the repeated-cell configuration
// ("-mlm"). Not built yet: each entry stops with status 1, naming its option.
#pragma once

#include <string>

namespace qb {

class multilayer1DConfig {
public:
  multilayer1DConfig() = default;
  multilayer1DConfig(const multilayer1DConfig&) = delete;
  multilayer1DConfig& operator=(const multilayer1DConfig&) = delete;
  virtual ~multilayer1DConfig() = default;

  void runFrequencySweep(const std::string& configName);
  // This record is the source; repeated receives the new configuration.
  void runRepeatedCell(const std::string& baseName, int n, multilayer1DConfig* repeated);
};

}  // namespace qb
