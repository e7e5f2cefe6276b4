// What an interface holder writes and reads: the names of its files, its spatial coefficient file
// (read back by an evaluation from stored files, so written with 17 significant digits), its
// spacetime statistics, and with time slices its time coefficients, statistics and history.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "incident/phyfreqdomainconfig.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

// Every result file is opened with a check: a file that cannot be written is not a silent loss.
void openOutput(std::ofstream& out, const std::string& name) {
  // Opening in the default mode empties an existing file of the same name, so each run replaces
  // the earlier results.
  out.open(name);
  if (!out.is_open()) QB_FATAL("cannot open the file " + name + " for writing");
}

// The number that stands for a slice's size: the accumulated measure when the statistic uses one,
// otherwise its sample count. An empty statistic gives 1.0. For example, count 8 without a measure
// gives 8.0.
double sliceMeasure(const ExtrmmStat& s) {
  if (s.count <= 0) return 1.0;
  return s.useMeasure ? s.measure : static_cast<double>(s.count);
}

}  // namespace

// Reads one whitespace-delimited word and converts it with strtod, which also takes "inf" and
// "nan", words that plain stream extraction of a double does not accept. The whole word must be
// numeric: for "1.5x" end stops at the x and the read fails. value is changed only on success.
bool readNumberToken(std::istream& in, double& value) {
  std::string token;
  if (!(in >> token)) return false;
  const char* text = token.c_str();
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') {
    // Taking the word out succeeded, so the stream still looks good here; the failbit makes
    // callers that test only the stream see the failure too.
    in.setstate(std::ios::failbit);
    return false;
  }
  value = v;
  return true;
}

// Expects five separate words: a delimiter, the real part, a delimiter, the imaginary part, a
// delimiter. The delimiters are skipped without being compared with anything, and value is set
// only when all five were read.
bool readComplexValue(std::istream& in, std::complex<double>& value) {
  std::string word;
  double re = 0.0, im = 0.0;
  if (!(in >> word) || !readNumberToken(in, re) || !(in >> word) || !readNumberToken(in, im) ||
      !(in >> word))
    return false;
  value = {re, im};
  return true;
}

// The count comes first so that the reader can size its list before the values. The precision is
// whatever the caller set on the stream.
void writeCoefficientLine(std::ostream& out, const std::vector<std::complex<double>>& values) {
  out << "ncoef\t" << values.size();
  for (const std::complex<double>& z : values) {
    out << "\t ";
    writeComplexText(out, z);
  }
  out << "\n";
}

// Builds the path for file kind ift (0 to 6). No separator is put between rootFolder and what
// follows, so a trailing slash has to come with rootFolder itself. Only kind 2 uses i and j: i = j
// = 3 ends the stem in "Retrieval3", while i = 1, j = 2 ends it in "Retrievals". That kind returns
// early and leaves baseName as it was.
void InterfaceDataHolder::fileName(std::string& name, int ift, int i, int j) {
  name = "../" + rootFolder;
  if (ift == 2) {
    name += "field_energy_Spara_parameterRetrieval" + (i == j ? std::to_string(i) : std::string("s")) +
            interfaceTag(interfaceIndex) + ".poynting";
    return;
  }
  // With interfaceFlag 5 and cofacetFlags {1, 2} the stem is
  // "cellPhysics_Interiorf5_cofacet0_f1_cofacet1_f2".
  std::string base = "cellPhysics_Interiorf" + std::to_string(interfaceFlag);
  for (std::size_t c = 0; c < cofacetFlags.size(); ++c)
    base += "_cofacet" + std::to_string(c) + "_f" + std::to_string(cofacetFlags[c]);
  name += base;
  baseName = name;
  // Indexed by ift. The empty third entry only keeps the later ones in position, since kind 2 has
  // already returned.
  static const char* const kExtensions[] = {"txt",       "coef",      "",
                                            "spacetime_stat", "time_coef", "time_stat",
                                            "time_history"};
  if (ift < 0 || ift > 6) QB_FATAL("Invalid ift");
  name += std::string(".") + kExtensions[ift];
}

// Writes kind 1 always, kind 3 when the spacetime statistics are on, and the time-slice kinds
// last. Along the way it sets firstSliceMeasure and completeSliceIndex; both keep their former
// values when the slice part is skipped.
void InterfaceDataHolder::writeCoefficients(const PhyFreqDomainConfig& config) {
  std::string name;
  fileName(name, 1);
  {
    std::ofstream out;
    openOutput(out, name);
    out.precision(17);
    out << "spatialFldCoef\t" << spatialCoefficients.size() << "\n";
    for (std::size_t a = 0; a < spatialCoefficients.size(); ++a) {
      // A coefficient record beyond the frequency list gets w = 0. readCoefficients reads this
      // number but does not keep it.
      const double w = a < config.frequencyList.size() ? config.frequencyList[a].value : 0.0;
      out << "i\t" << a << "\tw\t" << w << "\tsz\t" << spatialCoefficients[a].size() << "\n";
      for (const auto& modes : spatialCoefficients[a]) {
        out << "\t";
        writeCoefficientLine(out, modes);
      }
      out << "\n";
    }
  }
  if (spaceTimeStatisticsOn) {
    fileName(name, 3);
    std::ofstream out;
    openOutput(out, name);
    out << spaceTimeStatistics << "\n";
  }
  if (!config.b_doTimeSlice || sliceStatistics.empty() || sliceStatistics[0].count <= 0) return;
  const int numSlices = static_cast<int>(sliceStatistics.size());
  firstSliceMeasure = sliceMeasure(sliceStatistics[0]);
  // Slice 0 passed the test above, so the search starts at 1. It stops at the first slice that
  // fails, which makes the complete slices a leading run: counts {10, 10, 0, 10} give i = 2, and
  // the fourth slice is left out although it has data.
  int i = 1;
  while (i < numSlices) {
    const ExtrmmStat& s = sliceStatistics[static_cast<std::size_t>(i)];
    if (s.count <= 0) break;
    // With this option a slice must also match the first one's measure: measures 4, 4, 3 end the
    // run at i = 2.
    if (config.b_doTimeSliceMaxIndex_completeData &&
        !areClose(firstSliceMeasure, sliceMeasure(s), 1e-5))
      break;
    ++i;
  }
  // Slices 0 ... i - 1 passed: all of them are written.
  completeSliceIndex = i;
  const int c = i;
  if (config.b_doTimePhix) {
    fileName(name, 4);
    std::ofstream out;
    openOutput(out, name);
    out << "time_spatialFldCoef\t" << c << "\n";
    for (int h = 0; h < c && h < static_cast<int>(timeCoefficients.size()); ++h) {
      const auto& slice = timeCoefficients[static_cast<std::size_t>(h)];
      out << "i\t" << h << "\tt\t" << config.sliceTimes().vals[static_cast<std::size_t>(h)]
          << "\tsz\t" << slice.size() << "\n";
      for (const auto& modes : slice) {
        out << "\t";
        writeCoefficientLine(out, modes);
      }
      out << "\n";
    }
  }
  writeTimeStatistics(config, c);
}

// Reads back what writeCoefficients puts into the kind 1 file, in the same order. Labels are
// consumed but not compared, and the stored index and w are dropped, so a record's position in the
// file decides its place in spatialCoefficients. Any failed read is fatal.
void InterfaceDataHolder::readCoefficients(const PhyFreqDomainConfig& config) {
  (void)config;
  std::string name;
  fileName(name, 1);
  std::ifstream in(name);
  if (!in.is_open()) {
    console() << "fileName\t" << name << "\n";
    QB_FATAL("Cannot open file");
  }
  std::string word;
  int count = -1;
  if (!(in >> word >> count) || count < 0)
    QB_FATAL("the coefficient file " + name + " has no frequency count");
  // The count is checked before the list is sized from it; the value and mode counts below follow
  // the same order.
  checkInputCount(count, "the coefficient file " + name, "frequencies");
  spatialCoefficients.assign(static_cast<std::size_t>(count), {});
  for (auto& frequency : spatialCoefficients) {
    int index = 0, numValues = 0;
    double w = 0.0;
    if (!(in >> word >> index >> word) || !readNumberToken(in, w) ||
        !(in >> word >> numValues) || numValues < 0)
      QB_FATAL("the coefficient file " + name + " ends inside a frequency record");
    checkInputCount(numValues, "the coefficient file " + name, "values");
    frequency.assign(static_cast<std::size_t>(numValues), {});
    for (auto& modes : frequency) {
      int numModes = 0;
      if (!(in >> word >> numModes) || numModes < 0)
        QB_FATAL("the coefficient file " + name + " ends inside a coefficient line");
      checkInputCount(numModes, "the coefficient file " + name, "modes");
      modes.assign(static_cast<std::size_t>(numModes), {});
      for (auto& z : modes)
        if (!readComplexValue(in, z))
          QB_FATAL("the coefficient file " + name + " holds a value that is no complex number");
    }
  }
}

// The field count is taken from slice 0 and used for all slices; without slices it is 0.
void InterfaceDataHolder::writeTimeStatistics(const PhyFreqDomainConfig& config, int sliceCount) {
  const int n = sliceStatistics.empty() ? 0 : sliceStatistics[0].numComp;
  writeTimeTables(config, std::max(n, 0), config.extractor.productPositions, sliceCount);
}

// Makes one row per slice, holding n averages and then a power sum, integrates the rows over time
// and writes kinds 5 and 6. The rows and integrals also stay in sliceValueTables and
// sliceIntegrals, which are sized for all slices but assigned only for the first c.
void InterfaceDataHolder::writeTimeTables(const PhyFreqDomainConfig& config, int n,
                                          const std::vector<int>& productPositions,
                                          int sliceCount) {
  const std::vector<double>& t = config.sliceTimes().vals;
  // The smallest of the three sizes keeps every index below c valid in both the statistics and the
  // times. It can be negative if sliceCount is, hence the max with 0 where vectors are sized.
  const int c = std::min({sliceCount, static_cast<int>(sliceStatistics.size()),
                          static_cast<int>(t.size())});
  sliceValueTables.resize(sliceStatistics.size());
  sliceIntegrals.resize(sliceStatistics.size());
  std::vector<double> measures(static_cast<std::size_t>(std::max(c, 0)), 0.0);
  std::vector<vTensor<double>> tables(static_cast<std::size_t>(std::max(c, 0)));
  for (int g = 0; g < c; ++g) {
    const ExtrmmStat& s = sliceStatistics[static_cast<std::size_t>(g)];
    measures[static_cast<std::size_t>(g)] = sliceMeasure(s);
    vTensor<double>& table = tables[static_cast<std::size_t>(g)];
    table.setOrderDimType(1, n + 1, tenFULL);
    double power = 0.0;
    for (int k = 0; k < n; ++k) table[k] = s.numComp > 0 ? s.getAverage(k) : 0.0;
    // Averages {2, 5, 1} with positions {0, 2} give power 3 and the row {2, 5, 1, 3}. Positions
    // outside 0 to n - 1 are ignored.
    for (int p : productPositions)
      if (p >= 0 && p < n) power += table[p];
    table[n] = power;
    sliceValueTables[static_cast<std::size_t>(g)] = table;
  }
  std::vector<vTensor<double>> integrals;
  if (c > 0) {
    const std::vector<double> times(t.begin(), t.begin() + c);
    // Uniform means that each later step matches the first one, which needs at least three times:
    // 0, 0.1, 0.2 is uniform and 0, 0.1, 0.3 is not.
    bool uniform = c > 2;
    for (int g = 2; g < c && uniform; ++g)
      uniform = areClose(times[static_cast<std::size_t>(g)] - times[static_cast<std::size_t>(g - 1)],
                         times[1] - times[0], 1e-9);
    cumulativeTimeIntegral(times, tables, integrals, c, uniform);
    for (int g = 0; g < c && g < static_cast<int>(integrals.size()); ++g)
      sliceIntegrals[static_cast<std::size_t>(g)] = integrals[static_cast<std::size_t>(g)];
  }
  std::string name;
  fileName(name, 5);
  {
    std::ofstream out;
    openOutput(out, name);
    out << "numRegions\t" << 0 << "\n" << "numTimes\t" << c << "\n";
    for (int i = 0; i < c; ++i) {
      out << "ti\t" << i << "\ttime\t" << t[static_cast<std::size_t>(i)] << "\n";
      // The statistic's text sets its own precision; the labels keep the default one.
      PrecisionScope keep(out, out.precision());
      out << sliceStatistics[static_cast<std::size_t>(i)] << "\n";
    }
  }
  fileName(name, 6);
  std::ofstream out;
  openOutput(out, name);
  // The field count is three leading columns plus n + 1 values plus n + 1 integrals, so n = 3
  // gives 11. It must change together with the column titles below.
  out << "numRegions\t" << 0 << "\n" << "numTimes\t" << c << "\n"
      << "numFields\t" << (2 * n + 5) << "\n";
  out << "timeIndex\ttime\tmeasure";
  for (int k = 0; k < n; ++k) out << "\tfld" << k;
  out << "\tpower_s";
  for (int k = 0; k < n; ++k) out << "\tintgrl" << k;
  out << "\tenergy_s\n";
  for (int o = 0; o < c; ++o) {
    out << o << "\t" << t[static_cast<std::size_t>(o)] << "\t" << measures[static_cast<std::size_t>(o)];
    for (int k = 0; k <= n; ++k) out << "\t" << tables[static_cast<std::size_t>(o)][k];
    // A missing or empty integral is written as zeros, so that each row keeps its full number of
    // columns.
    for (int k = 0; k <= n; ++k)
      out << "\t"
          << (o < static_cast<int>(integrals.size()) && !integrals[static_cast<std::size_t>(o)].isEmpty()
                  ? integrals[static_cast<std::size_t>(o)][k]
                  : 0.0);
    out << "\n";
  }
}

}  // namespace qb
