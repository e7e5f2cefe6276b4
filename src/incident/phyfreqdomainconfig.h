// The frequency-domain post-processing of reflection and transmission: "-w" sets it up from a
// configuration file and evaluates, "-we" only evaluates, and a run whose configuration-maker
// instance gives a positive "wmax" sets it up after its teardown. Not built yet: each operation
// stops with status 1, naming what asked for it.
#pragma once

#include <string>

namespace qb {

class PhyFreqDomainConfig {
public:
  PhyFreqDomainConfig() = default;
  PhyFreqDomainConfig(const PhyFreqDomainConfig&) = delete;
  PhyFreqDomainConfig& operator=(const PhyFreqDomainConfig&) = delete;
  virtual ~PhyFreqDomainConfig() = default;

  void setUp(const std::string& configName);
  // False only when the parameter retrieval finds no frequency window.
  bool evaluateAndWrite(const std::string& configName, bool configurationRead);
};

}  // namespace qb
