// The frequency-domain post-processing of reflection and transmission: "-w" sets it up from a
// configuration file and evaluates, "-we" evaluates from the files of an earlier "-w", and a run
// whose configuration-maker instance gives a positive "wmax" sets it up after its teardown.
//
// Road of setUp: the block (phyfreqdomainconfigreader.cpp) reads the incident wave, builds the
// record's own run configuration and the holders; every holder's interface data file becomes
// Fourier coefficients per frequency (interfaceextraction.cpp, files in interfaceholderfiles.cpp);
// the amplitudes of every pair (interface 0, interface i) go to the ".irt" files; the evaluation
// retrieves effective parameters, computes the powers per field direction and writes the ".irtr",
// ".poynting" and ".coef" files (reflectiontransmissionfiles.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "incident/phypostprocessreflectiontransmission.h"
#include "incident/physcatteringincident.h"

namespace qb {

class PhyConfig;

class PhyFreqDomainConfig {
public:
  PhyFreqDomainConfig();
  PhyFreqDomainConfig(const PhyFreqDomainConfig&) = delete;
  PhyFreqDomainConfig& operator=(const PhyFreqDomainConfig&) = delete;
  // Releases the own run configuration; ~PhyConfig clears phyConf when it is still the current run.
  virtual ~PhyFreqDomainConfig();

  void readConfig(const std::string& configName);
  void setUp(const std::string& configName);
  // False only when the parameter retrieval finds no frequency window.
  bool evaluateAndWrite(const std::string& configName, bool configurationRead);
  void setReferenceAmplitudes(int pair, InterfacePairEntry& entry);
  bool retrieveParameters(InterfacePairEntry& entry);
  bool computeDirectionPowers(std::vector<IrtFrequencyRecord>& records, int pair);
  void writeIncidentReference(int refinement, int order);

  // ---- result files ----
  void writeIrtFiles(bool retrievalDone);
  void writeIrtFile(int pair, InterfacePairEntry& entry, bool retrievalDone);
  void readIrtFile(int pair, InterfacePairEntry& entry);
  void writePowerBalance(std::ostream& out, const std::vector<IrtFrequencyRecord>& records,
                         int frequencyIndex) const;
  void writeDirectionFiles(const std::vector<IrtFrequencyRecord>& records, int pair);
  void writePoyntingLine(const IrtFrequencyRecord& record, int direction, std::ostream& out) const;

  // Function counts and mode count of an entry at w (the entry's options, else the sets').
  void setFunctionCounts(FrequencyEntry& entry, double w) const;

  // ---- configuration (the block) ----
  std::string physicsConfigName = "none";
  std::unique_ptr<PhyConfig> physicsConfig;
  std::string waveConfName;
  IncidentWaveC waveConf;
  std::string outputRootFolder = "none";
  int intfBulkPP = 0;
  std::vector<InterfaceDataHolder> dataHolder;
  int szDataHolderTotal = 0;
  int szDataHolderRead = 0;
  bool hasAmbient = true;
  bool doParameterRetrieval = true;
  bool doEnergyRetrieval = true;
  std::vector<InterfacePairEntry> irt_int0_to_inti;
  InterfaceFieldExtractor extractor;
  int spaceTimeCrdReadSize = 4;
  int timeCrdInd = -1;
  int bulkSpaceDim = 2;
  int numW = -1;
  std::vector<FrequencyEntry> frequencyList;
  double wStart = 0.0;
  double wEnd = 0.0;
  bool evaluated = false;
  bool hasFirst_wRetrieval = false;
  double first_wRetrieval = 0.0;
  int retrievalFirst = 0;
  bool hasLast_wRetrieval = false;
  double last_wRetrieval = 0.0;
  int retrievalEnd = -1;
  bool hasFirst_wRetrievalPoynting = false;
  double first_wRetrievalPoynting = 0.0;
  int poyntingFirst = 0;
  int poyntingCount = 0;
  bool hasLast_wRetrievalPoynting = false;
  double last_wRetrievalPoynting = 0.0;
  int poyntingEnd = -1;
  int psType = 0;
  int psFirst_w = 0;
  double waveSpeedFirst_w = -1.0;
  double deltaPs = 100.0;
  double relTol = 0.1;
  // Direction v's two value positions and code come from the value group of that direction.
  std::vector<bool> activeDirections;
  int firstActiveDirection = -1;
  int directionKeyOffset = 0;
  int numDirections = 0;
  bool b_doTimeSlice = false;
  bool b_doTimeSliceMaxIndex_completeData = true;
  bool b_doTimePhix = false;
  bool b_doTimeRegionBreakdown = false;
  int numSlices = 0;
  std::vector<FrequencyEntry> sliceEntries;
  double firstSliceTime = 0.0;
  double finalSliceTime = 0.0;
  bool noAmbient = false;
  std::vector<int> valueIndices{0, 1};

  // The slice times: the incident wave's output times.
  const ValsBlock& sliceTimes() const { return waveConf.tValsFinal; }
  // Positions (first, second) and code of direction v, from the value groups; false when the
  // direction has no active group.
  bool directionPositions(int v, int& first, int& second, int& code) const;
};

std::istream& operator>>(std::istream& in, PhyFreqDomainConfig& config);

}  // namespace qb
