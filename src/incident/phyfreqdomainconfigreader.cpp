// The frequency-domain block: its keys (in file order, since some keys act at once: the incident
// wave is read, the own run configuration built and the holders read when their keys come), and
// what follows its closing brace: the frequency list, the holder order and energy signs, and the
// Fourier sets of the in-plane directions.
#include <cmath>
#include <fstream>
#include <istream>
#include <set>

#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "incident/phyfreqdomainconfig.h"
#include "incident/sparametersretrieval.h"
#include "mesh/runoptions.h"

namespace qb {

namespace {

// Upper bounds handed to checkInputCount, so that a corrupt count is caught before it sizes a
// vector.
constexpr long long kMaxHolders = 10000;
constexpr long long kMaxSubBlocks = 10000;

// The count is read as a signed int and tested for its sign first: a negative one cast to
// std::size_t by the callers would become a huge size.
int readCount(std::istream& in, const std::string& key, long long bound) {
  const int n = readValueOrFatal<int>(in);
  if (n < 0) QB_FATAL("the count " + std::to_string(n) + " of " + key + " is negative");
  checkInputCount(n, "the frequency-domain block", key + " entries", bound);
  return n;
}

// What the reader keeps only while the block is read.
struct ReadState {
  // Kept here rather than in the extractor because the in-plane directions pick their sets by
  // index only after the block, and several directions may pick the same one.
  std::vector<PhixBasis1D> phixOpts;
  std::vector<FrequencyRange> ranges;
  // Stays false for the wave name "none"; the ranges must then give both of their ends, and no
  // value is filled in from the wave.
  bool waveRead = false;
  bool bulkDimRead = false;
  bool intfBulkPPGiven = false;
  bool phixOptsGiven = false;
  bool outputRootGiven = false;
  // -1 derives the ambient from the cofacet flags of the first two holders, 0 means no ambient,
  // and other values mean there is one.
  int hasAmbientKey = 1;
};

// Acts as soon as its key is met, so physicsConfigName has to stand earlier in the block to take
// effect.
void readIncidentWave(std::istream& in, PhyFreqDomainConfig& c, ReadState& s) {
  c.waveConfName = readValueOrFatal<std::string>(in);
  if (c.waveConfName == "none") return;
  std::ifstream file(c.waveConfName);
  if (!file.is_open()) {
    console() << "dat.waveConfName\t" << c.waveConfName << "\n";
    QB_FATAL("Cannot open wave config file");
  }
  // Dropping the former run first lets its destructor clear phyConf before the new pointer is set
  // below; with the name "none" no own run remains.
  c.physicsConfig.reset();
  if (c.physicsConfigName != "none") {
    c.physicsConfig = std::make_unique<PhyConfig>();
    RunOptions options;
    options.configName = c.physicsConfigName;
    options.flags[3] = true;
    // phyConf only borrows the object. c.physicsConfig stays the owner, so the pointer is good
    // only as long as this record keeps it.
    phyConf = c.physicsConfig.get();
    c.physicsConfig->setPhyConfigFiles(options, -1, nullptr, false, nullptr, false);
  }
  // The empty pair keeps the signal's own range; the frequencies are not known yet.
  double wLow = 1.0, wHigh = 0.0, wTol = 0.01;
  c.waveConf.setUp(file, c.physicsConfig.get(), wLow, wHigh, wTol, false);
  // Overwrites a bulkSpaceDim key that stood before the wave; one that follows the wave wins
  // instead.
  c.bulkSpaceDim = c.waveConf.o_shape.dimension;
  s.waveRead = true;
}

// Fixes the in-plane dimension d from the values known at this point: the bulk dimension itself
// for bulk post-processing, one less for an interface. With bulkSpaceDim 2, intfBulkPP 1 gives d =
// 2 and intfBulkPP 0 gives d = 1. Hence intfBulkPP, and the wave or bulkSpaceDim, must come before
// this key.
void readExtractor(std::istream& in, PhyFreqDomainConfig& c, const ReadState& s) {
  if (!s.intfBulkPPGiven)
    QB_FATAL("First set whether postprocess is interior or bulk under intfBulkPP");
  if (!s.bulkDimRead && c.bulkSpaceDim < 0)
    QB_FATAL("bulkDimRead not read: Read bulk dimension under bulkSpaceDim");
  int d = 0;
  if (c.intfBulkPP == 1) d = c.bulkSpaceDim;
  else if (c.intfBulkPP == 0) d = c.bulkSpaceDim - 1;
  else QB_FATAL("Invalid intfBulkPP");
  // A one-dimensional bulk gives an interface d = 0, which is valid and has no in-plane direction.
  // The upper limit matches the three option and count slots of FrequencyEntry.
  if (d < 0 || d > 3)
    QB_FATAL("the in-plane dimension " + std::to_string(d) + " of the extractor is not 0 to 3");
  InterfaceFieldExtractor& e = c.extractor;
  e.dimension = d;
  e.spaceCoordInd.resize(static_cast<std::size_t>(d));
  // Defaults, set before the extractor's own block is read: direction i uses coordinate i, and the
  // directions all point to the first phixOpts set.
  for (int i = 0; i < d; ++i) e.spaceCoordInd[static_cast<std::size_t>(i)] = i;
  e.phiXInds.assign(static_cast<std::size_t>(d), 0);
  e.directionSets.assign(static_cast<std::size_t>(d), PhixBasis1D());
  in >> e;
}

// Serves three spellings: "dataHolder_new" has a count in the block, "dataHolder_auto" takes count
// and holders from a file named after the mesh, and any other word with this prefix is followed by
// exactly two holders without a count.
void readHolders(std::istream& in, const std::string& key, PhyFreqDomainConfig& c,
                 const ReadState& s) {
  std::istream* source = &in;
  std::ifstream file;
  bool counted = key == "dataHolder_new";
  if (key == "dataHolder_auto") {
    // The mesh name comes from the incident wave, so the wave must already have been read for this
    // spelling.
    const std::string name = c.waveConf.meshnameWOExtWOsize + ".dataHolder";
    file.open(name);
    if (!file.is_open()) {
      console() << "dat.waveConf.meshnameWOExtWOsize\t" << c.waveConf.meshnameWOExtWOsize << "\n"
                << "fileName_dataHolder\t" << name << "\n"
                << "auto option for the file .dataHolder cannot be read because either input mesh "
                   "name is incorrect of dataHolder files is not generated\n";
    }
    source = &file;
    (void)readValueOrFatal<std::string>(*source);
    counted = true;
  }
  if (!s.intfBulkPPGiven)
    QB_FATAL("First set whether postprocess is interior or bulk under intfBulkPP");
  if (c.intfBulkPP != 0) QB_FATAL("Invalid dat.intfBulkPP");
  const int count = counted ? readCount(*source, "dataHolder", kMaxHolders) : 2;
  const bool leftGoing = s.waveRead && c.waveConf.waveDir == wd_left;
  // The reordering below writes the first holder read to position 1, which needs at least two
  // places.
  if (leftGoing && count < 2) QB_FATAL("at least two interface holders are needed");
  c.szDataHolderTotal = count;
  c.szDataHolderRead = count;
  // Clearing before the resize gives fresh holders, so a repeated key leaves no state of the
  // earlier ones behind.
  c.dataHolder.clear();
  c.dataHolder.resize(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    int target = k;
    // For a left-going wave the first two holders swap and the rest are reversed, so the list
    // follows the wave. With count 5, the holders read as 0, 1, 2, 3, 4 land at 1, 0, 4, 3, 2;
    // each position is filled once.
    if (leftGoing) target = k == 0 ? 1 : k == 1 ? 0 : count + 1 - k;
    *source >> c.dataHolder[static_cast<std::size_t>(target)];
  }
}

// Step 3 after the block: a printed sub-configuration of the analysed run may say that the
// coordinates are one-dimensional.
void probeDimension(PhyFreqDomainConfig& c) {
  // Needs the final outputRootFolder. The "SL" file is tried before the "EM" one, and without
  // either the dimension stays as it is.
  std::ifstream file("../" + c.outputRootFolder + "_configN0SL.config");
  if (!file.is_open()) file.open("../" + c.outputRootFolder + "_configN0EM.config");
  if (!file.is_open()) return;
  std::string token = "none";
  while (token != "crdSpaceDim" && !file.eof()) token = readValueOrFatal<std::string>(file);
  if (token == "crdSpaceDim" && !file.eof()) {
    // Only the value 1 has an effect. The extractor's d was fixed when its key was read and does
    // not follow this change.
    if (readValueOrFatal<int>(file) == 1) c.bulkSpaceDim = 1;
  }
}

// Replaces the range the signal had from the wave file by the analysed frequencies; it therefore
// runs after the list is sorted and wStart and wEnd are set.
void handToSignal(PhyFreqDomainConfig& c) {
  Fouriersimple1d& signal = c.waveConf.spacetime_incidentFunction.timeVariation;
  signal.wmin = c.wStart;
  signal.wmax = c.wEnd;
  signal.delw = (c.wEnd - c.wStart) / c.numW;
  // Entry k of the spectrum belongs to frequencyList[k]: the sampled signal's spectrum is read
  // by index.
  signal.frequencies.clear();
  for (const FrequencyEntry& e : c.frequencyList) signal.frequencies.push_back(e.value);
  signal.numFrequencies = static_cast<int>(signal.frequencies.size());
  // Values that belong to a former frequency list must not survive, since they would be read under
  // the wrong index. Only a signal of type gen is recomputed here.
  signal.spectrum.clear();
  if (signal.signalType == Fouriersimple1d::gen) signal.computeSpectrum();
}

// Completes what could not be decided while the keys were arriving. The steps build on each other:
// the output folder precedes the probe, the ranges get their ends before the list is built, and
// the list precedes the signal and the Fourier sets.
void finishBlock(PhyFreqDomainConfig& c, ReadState& s) {
  // 1, 2.
  c.b_doTimeRegionBreakdown = false;
  if (!s.outputRootGiven) c.outputRootFolder = c.waveConf.outputRootFolder;
  // 3, 4.
  probeDimension(c);
  // By default time is the last coordinate: 4 coordinates read give index 3.
  if (c.timeCrdInd < 0) c.timeCrdInd = c.spaceTimeCrdReadSize - 1;
  // 5.
  if (s.hasAmbientKey == -1) {
    if (c.dataHolder.size() < 2) QB_FATAL("at least two interface holders are needed");
    // The ambient is present when both of the first two holders have exactly two cofacet flags.
    c.hasAmbient = c.dataHolder[0].cofacetFlags.size() == 2 && c.dataHolder[1].cofacetFlags.size() == 2;
  } else {
    c.hasAmbient = s.hasAmbientKey != 0;
  }
  // 6, 7.
  if (c.intfBulkPP == 1) {
    c.waveConf.waveDir = wd_none;
  } else if (c.intfBulkPP == 0) {
    for (std::size_t k = 0; k < c.dataHolder.size(); ++k) {
      InterfaceDataHolder& h = c.dataHolder[k];
      // With an ambient, interface 0 counts energy against the wave direction and the others along
      // it: waveDirSign 1 gives -1, 1, 1. Without an ambient every holder gets the wave's sign.
      h.normalDir4Energy = (k == 0 && c.hasAmbient) ? -c.waveConf.waveDirSign : c.waveConf.waveDirSign;
      h.incidenceTag = c.waveConf.waveDir;
    }
  }
  // The index is the position after readHolders has reordered the list, not the order in the
  // input.
  for (std::size_t k = 0; k < c.dataHolder.size(); ++k) c.dataHolder[k].interfaceIndex = static_cast<int>(k);
  // 8, 9.
  c.irt_int0_to_inti.assign(static_cast<std::size_t>(c.szDataHolderTotal), InterfacePairEntry());
  c.noAmbient = !c.hasAmbient;
  // 10, 11.
  if (s.waveRead) {
    for (FrequencyRange& r : s.ranges) {
      // An end that the range left out is taken from the wave; without a wave it stays missing and
      // stops the run below.
      if (!r.startGiven) {
        r.start = c.waveConf.wmin;
        r.startGiven = true;
      }
      if (!r.endGiven) {
        r.end = c.waveConf.wmax;
        r.endGiven = true;
      }
    }
  }
  // Inverted start values, so the first range replaces both. If there is no range they stay
  // inverted, and the empty frequency list stops the run.
  double wLo = 8.988465674311579e307, wHi = -8.988465674311579e307;
  for (const FrequencyRange& r : s.ranges) {
    if (!r.startGiven) QB_FATAL("start w not read");
    wLo = std::min(wLo, r.start);
    if (!r.endGiven) QB_FATAL("end w not read");
    wHi = std::max(wHi, r.end);
  }
  c.wStart = wLo;
  c.wEnd = wHi;
  // 12. A range of 0 intervals gives its start.
  std::set<FrequencyEntry> frequencies;
  for (const FrequencyRange& r : s.ranges) {
    // The negated comparison also skips a range with a NaN end. A skipped range has still taken
    // part in wLo and wHi.
    if (!(r.start <= r.end) || r.intervals < 0) continue;
    const int n = r.intervals;
    for (int m = 0; m <= n; ++m) {
      FrequencyEntry e;
      if (n == 0) {
        e.value = r.start;
      } else {
        const double t = static_cast<double>(m) / n;
        // The weighted form hits both ends exactly, so ranges that touch share one value and the
        // set merges it: 1 to 2 in 4 intervals and 2 to 3 in 1 interval give the six values 1,
        // 1.25, 1.5, 1.75, 2, 3.
        e.value = (1.0 - t) * r.start + t * r.end;
      }
      frequencies.insert(e);
    }
  }
  if (frequencies.empty()) QB_FATAL("no frequency in the ws ranges");
  // The set hands over its values in ascending order without duplicates, which makes front and
  // back the true limits.
  c.frequencyList.assign(frequencies.begin(), frequencies.end());
  c.numW = static_cast<int>(c.frequencyList.size());
  c.wStart = c.frequencyList.front().value;
  c.wEnd = c.frequencyList.back().value;
  // 13.
  if (s.waveRead) handToSignal(c);
  // 14, 15.
  if (!s.phixOptsGiven)
    QB_FATAL("phix functions not read. This may not be a problem for certain applications but "
             "check into this (it definitely is needed for interface modeling.");
  InterfaceFieldExtractor& e = c.extractor;
  if (e.dimension < 0) QB_FATAL("dat.extractor is not read");
  // 16.
  if (s.waveRead) {
    for (int j = 0; j < e.dimension; ++j) {
      const int i = e.phiXInds[static_cast<std::size_t>(j)];
      if (i < 0 || i >= static_cast<int>(s.phixOpts.size())) {
        console() << "ind\t" << i << "\n";
        QB_FATAL("Index out of range");
      }
      PhixBasis1D& set = e.directionSets[static_cast<std::size_t>(j)];
      // A copy, so the width and speed filled in for one direction do not reach another that
      // picked the same set.
      set = s.phixOpts[static_cast<std::size_t>(i)];
      // Only a negative value asks for the wave's projected length or region speed; a zero is kept
      // and rejected in step 17 where it matters.
      if (set.widthX < 0) set.widthX = c.waveConf.projectionLength(c.intfBulkPP, j);
      if (set.waveSpeed < 0) set.waveSpeed = c.waveConf.maxRegionWaveSpeed(c.intfBulkPP);
    }
  }
  // 17. The sets are built for the largest frequency of all ranges.
  const double wMax = std::max(std::fabs(wLo), std::fabs(wHi));
  for (int j = 0; j < e.dimension; ++j) {
    PhixBasis1D& set = e.directionSets[static_cast<std::size_t>(j)];
    if (!(set.widthX > 0.0))
      QB_FATAL("the Fourier set of in-plane direction " + std::to_string(j) + " has the width " +
               std::to_string(set.widthX) + ", which is not positive");
    // The speed matters only for option -1, where the index is derived from the frequency;
    // otherwise a non-positive one may pass.
    if (set.indMaxOption == -1 && !(set.waveSpeed > 0.0))
      QB_FATAL("the Fourier set of in-plane direction " + std::to_string(j) +
               " has the wave speed " + std::to_string(set.waveSpeed) +
               ", which is not positive, and derives its index from the frequency");
    set.setUp(wMax);
  }
  // 18.
  for (int k = 0; k < c.szDataHolderTotal && k < static_cast<int>(c.dataHolder.size()); ++k)
    c.dataHolder[static_cast<std::size_t>(k)].rootFolder = c.outputRootFolder;
}

}  // namespace

// Keys act in file order, and what depends on several of them waits for finishBlock. The retrieval
// settings are written straight into the object retrievalSettings() returns, not into c.
std::istream& operator>>(std::istream& in, PhyFreqDomainConfig& c) {
  SParaRetrievalSettings& settings = retrievalSettings();
  ReadState s;
  // Both tokens are consumed whatever the flag says, so the stream stands at the next key: "1 0.2"
  // sets 0.2, "0 0.2" keeps the present value.
  auto flagged = [](std::istream& is, auto apply) {
    const int flag = readValueOrFatal<int>(is);
    const double value = readValueOrFatal<double>(is);
    if (flag > 0) apply(value);
  };
  auto flaggedInt = [](std::istream& is, auto apply) {
    const int flag = readValueOrFatal<int>(is);
    const int value = readValueOrFatal<int>(is);
    if (flag > 0) apply(value);
  };
  KeywordBlock block("PhyFreqDomainConfig");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, BlockFailure("IncidentWaveC does not start with '{'!"))
      .key("physicsConfigName", c.physicsConfigName)
      .key("bulkSpaceDim",
           [&](std::istream& is) {
             c.bulkSpaceDim = readValueOrFatal<int>(is);
             // A negative dimension is stored but not marked as read, so an extractor key that
             // follows it stops.
             if (c.bulkSpaceDim >= 0) s.bulkDimRead = true;
           })
      .key("SPECIFIED_P",
           [&](std::istream& is) {
             settings.specifiedP = readValueOrFatal<int>(is);
             settings.hasSpecifiedP = true;
           })
      .alias("specified_p")
      .key("NEW_zZCALC", [&](std::istream& is) { readYesNoWord(is, settings.NEW_zZCALC); })
      .key("FLIP_ETA_SIGN", [&](std::istream& is) { readYesNoWord(is, settings.FLIP_ETA_SIGN); })
      .alias("flip_eta_sign")
      .key("spaceTimeCrdReadSize",
           [&](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v < 1 || v > 16)
               QB_FATAL("spaceTimeCrdReadSize " + std::to_string(v) + " is not 1 to 16");
             c.spaceTimeCrdReadSize = v;
           })
      .key("timeCrdInd", c.timeCrdInd)
      .key("waveConfName", [&](std::istream& is) { readIncidentWave(is, c, s); })
      .key("phixOpts",
           [&](std::istream& is) {
             const int n = readCount(is, "phixOpts", kMaxSubBlocks);
             s.phixOpts.resize(static_cast<std::size_t>(n));
             for (PhixBasis1D& set : s.phixOpts) is >> set;
             s.phixOptsGiven = true;
           })
      .key("outputRootFolder",
           [&](std::istream& is) {
             std::string folder = readValueOrFatal<std::string>(is);
             // One trailing slash is removed so that the configuration maker's name joins the
             // folder name itself: "out/" with the name "A" becomes "outA/", and without a maker
             // it is "out/" again.
             if (!folder.empty() && folder.back() == '/') folder.pop_back();
             if (configMakerInstance.found) folder += configMakerInstance.name;
             c.outputRootFolder = folder + "/";
             s.outputRootGiven = true;
           })
      .key("intfBulkPP",
           [&](std::istream& is) {
             c.intfBulkPP = readValueOrFatal<int>(is);
             // Records that the key was present even if it repeats the default 0, because the
             // extractor and the holders insist on an explicit choice.
             s.intfBulkPPGiven = true;
           })
      .key("extractor", [&](std::istream& is) { readExtractor(is, c, s); })
      .key("ws",
           [&](std::istream& is) {
             const int n = readCount(is, "ws", kMaxSubBlocks);
             s.ranges.resize(static_cast<std::size_t>(n));
             for (FrequencyRange& r : s.ranges) is >> r;
           })
      .key("waveSpeedFirst_w",
           [&](std::istream& is) { flagged(is, [&](double v) { c.waveSpeedFirst_w = v; }); })
      .key("relTol", [&](std::istream& is) { flagged(is, [&](double v) { c.relTol = v; }); })
      .key("psType", [&](std::istream& is) { flaggedInt(is, [&](int v) { c.psType = v; }); })
      .key("doParameterRetrieval",
           [&](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             // A negative value keeps the default, 0 switches off and a positive value switches
             // on.
             if (v >= 0) c.doParameterRetrieval = v != 0;
           })
      .key("doEnergyRetrieval",
           [&](std::istream& is) {
             const int v = readValueOrFatal<int>(is);
             if (v >= 0) c.doEnergyRetrieval = v != 0;
           })
      .key("hasAmbient", s.hasAmbientKey)
      .key("psFirst_w",
           [&](std::istream& is) {
             // Read as a double and cut to an int: 2.9 gives 2.
             flagged(is, [&](double v) { c.psFirst_w = static_cast<int>(v); });
           })
      .key("first_wRetrieval",
           [&](std::istream& is) {
             flagged(is, [&](double v) {
               c.first_wRetrieval = v;
               c.hasFirst_wRetrieval = true;
             });
           })
      .key("last_wRetrieval",
           [&](std::istream& is) {
             flagged(is, [&](double v) {
               c.last_wRetrieval = v;
               c.hasLast_wRetrieval = true;
             });
           })
      .key("first_wRetrievalPoynting",
           [&](std::istream& is) {
             const int mode = readValueOrFatal<int>(is);
             const double v = readValueOrFatal<double>(is);
             if (mode == 1) c.first_wRetrievalPoynting = v;
             else if (mode == 2) c.first_wRetrievalPoynting = c.first_wRetrieval;
             if (mode >= 1) c.hasFirst_wRetrievalPoynting = true;
           })
      .key("last_wRetrievalPoynting",
           [&](std::istream& is) {
             const int mode = readValueOrFatal<int>(is);
             const double v = readValueOrFatal<double>(is);
             if (mode == 1) c.last_wRetrievalPoynting = v;
             else if (mode == 2) c.last_wRetrievalPoynting = c.last_wRetrieval;
             if (mode >= 1) c.hasLast_wRetrievalPoynting = true;
           })
      .key("deltaPs", [&](std::istream& is) { flaggedInt(is, [&](int v) { c.deltaPs = v; }); })
      .key("usePhaseAngle2Sort",
           [&](std::istream& is) {
             flaggedInt(is, [&](int v) {
               settings.datSortForSRetrievalInstance.usePhaseAngle2Sort = v != 0;
             });
           })
      .key("b_doTimeSlice", [&](std::istream& is) { readYesNoWord(is, c.b_doTimeSlice); })
      .key("b_doTimeSliceMaxIndex_completeData",
           [&](std::istream& is) { readYesNoWord(is, c.b_doTimeSliceMaxIndex_completeData); })
      .key("b_doTimePhix", [&](std::istream& is) { readYesNoWord(is, c.b_doTimePhix); })
      .key("b_doTimeRegionBreakdown",
           [&](std::istream& is) { readYesNoWord(is, c.b_doTimeRegionBreakdown); })
      .otherWords([&](std::istream& is, const std::string& word) {
        // Only the first ten characters are compared, so the suffixes reach readHolders, which
        // tells them apart. Any other unknown word stops, so a misspelt key cannot pass unnoticed.
        if (word.compare(0, 10, "dataHolder") == 0) {
          readHolders(is, word, c, s);
          return;
        }
        console() << "buf\t" << word << "\n";
        QB_FATAL("unknown key!");
      });
  block.read(in);
  // Must wait for the closing brace: a ws key may precede the wave that supplies its missing ends.
  finishBlock(c, s);
  return in;
}

}  // namespace qb
