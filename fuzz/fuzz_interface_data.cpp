// The interface data files of the reflection/transmission post-processing. The input's first line
// names its form and is skipped; the rest is a data file, read cell by cell into the Fourier
// coefficients, statistics and coefficient files of one holder of a fixed small extractor: a
// one-dimensional interface of a two-dimensional solid, basis order 3, the normal group with its
// product, five Fourier functions over [0, 1.5] and the frequencies 0.5 and 2.
#include <filesystem>
#include <string>

#include "fuzzdriver.h"
#include "incident/phyfreqdomainconfig.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  qb::PhyFreqDomainConfig config;
  // The holder's files land in the working folder: "../" + its own name.
  config.outputRootFolder = std::filesystem::current_path().filename().string() + "/";
  config.spaceTimeCrdReadSize = 4;
  config.timeCrdInd = 3;
  config.waveConf.ft = qb::pt_SL;
  config.waveConf.wmode = 0;
  config.waveConf.pm = 4;
  qb::InterfaceFieldExtractor& e = config.extractor;
  e.dimension = 1;
  e.interfaceIntegrateEnergy = true;
  e.spaceCoordInd = {1};
  qb::PhixBasis1D set;
  set.symmetricInXOn = set.aSymmetricInXOn = true;
  set.widthX = 1.5;
  set.indMaxOption = 2;
  set.setUp(0.0);
  e.directionSets = {set};
  e.setUpValueMap(config.waveConf);
  for (double w : {0.5, 2.0}) {
    qb::FrequencyEntry entry;
    entry.value = w;
    config.setFunctionCounts(entry, w);
    config.frequencyList.push_back(entry);
  }
  config.numW = 2;
  e.setUp();
  config.dataHolder.resize(1);
  qb::InterfaceDataHolder& holder = config.dataHolder[0];
  holder.rootFolder = config.outputRootFolder;
  holder.interfaceFlag = 5;
  holder.normalDir4Energy = 1;
  holder.setDataText(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  holder.processDataFile(config, e);
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
