// The "-gd" entry: every combination of the index ranges of a few named parameters becomes one
// file of name/value lines, in the order of their bins, with a summary of the combinations.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "common/commonfunctions.h"
#include "common/indexbinning.h"
#include "common/keywordblock.h"
#include "scriptgen/configscriptgenerator.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// Labels are read through this as well and their text is dropped, so the input is purely
// positional: a missing label shifts everything after it. what only serves the error message.
std::string word(std::istream& in, const char* what) {
  std::string text;
  if (!(in >> text))
    QB_SCRIPT_ERROR(std::string("end of input in the parameter-file generator file while reading ") +
                    what + "\n");
  return text;
}

int integer(std::istream& in) {
  // Extraction stops at the first character that does not fit, so 2.5 gives 2 and leaves ".5" for
  // the next read.
  int value = 0;
  if (!(in >> value)) QB_SCRIPT_ERROR("invalid file format for reading integer\n");
  return value;
}

double real(std::istream& in) {
  double value = 0.0;
  if (!(in >> value)) QB_SCRIPT_ERROR("invalid file format for reading double\n");
  return value;
}

std::ofstream createFile(const std::string& name) {
  // Missing folders are made on the way, so the output prefix may name a folder that does not
  // exist yet.
  const std::filesystem::path parent = std::filesystem::path(name).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) QB_SCRIPT_ERROR("cannot create the folder " + parent.string() + " of " + name + "\n");
  }
  std::ofstream out(name, std::ios::trunc);
  if (!out.is_open()) QB_SCRIPT_ERROR("cannot create " + name + "\n");
  return out;
}

}  // namespace

double DealiiParameter::valueOf(int index) const {
  // The index is mapped linearly, and the power form uses the result as exponent. With a = 0.5, b
  // = -1 and index 6, x is 2: option 0 gives 2, and option 1 with base 10 gives 100. Any option
  // but 0 takes the power branch, so the reader admits just 0 and 1.
  const double x = a * index + b;
  return option == 0 ? x : std::pow(base, x);
}

DealiiInput readDealiiParameterInput(std::istream& in) {
  DealiiInput input;
  std::string& prefix = input.prefix;
  std::vector<int>& order = input.order;
  std::vector<DealiiParameter>& parameters = input.parameters;
  word(in, "the prefix label");
  prefix = word(in, "the output prefix");
  // A word cannot be empty, so "none" spells the missing prefix. The prefix is later joined to the
  // file name without a separator, so a folder needs its closing slash: "out/" gives
  // "out/config_101_0.txt".
  if (prefix == "none" || prefix == "NONE") prefix.clear();
  word(in, "the parameter count label");
  const int Z = integer(in);
  // Z sizes the vectors below, so it is checked before they are assigned.
  if (Z < 1) QB_SCRIPT_ERROR("the parameter-file generator needs 1 parameter or more, not " +
                             std::to_string(Z) + "\n");
  checkInputCount(Z, "the parameter-file generator", "parameters");
  word(in, "the binning-order label");
  order.assign(static_cast<std::size_t>(Z), 0);
  for (int& v : order) v = integer(in);
  word(in, "the maximal-bin label");
  input.maxBin = integer(in);
  word(in, "the table title");
  // Just the first word of the title is read; the rest of its line is skipped, so the first
  // parameter row must start on the next line.
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  parameters.assign(static_cast<std::size_t>(Z), DealiiParameter());
  long long count = 1;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    DealiiParameter& p = parameters[i];
    word(in, "a parameter row");
    p.name = word(in, "a parameter name");
    p.iMin = integer(in);
    p.iMax = integer(in);
    in >> p.binSeparator;
    p.option = integer(in);
    p.a = real(in);
    p.b = real(in);
    p.base = real(in);
    // Every option is checked before any file is written.
    if (p.option != 0 && p.option != 1) QB_SCRIPT_ERROR("invalid option\n");
    if (p.iMax < p.iMin)
      QB_SCRIPT_ERROR("the parameter " + p.name + " ends at index " + std::to_string(p.iMax) +
                      " before its start " + std::to_string(p.iMin) + "\n");
    // The cast keeps the difference from overflowing an int, and the test above makes each factor
    // at least 1. The product is checked after every factor, before the next one can enlarge it:
    // ranges 0..3 and 2..4 give 4, then 12.
    count *= static_cast<long long>(p.iMax) - p.iMin + 1;
    checkInputCount(count, "the parameter-file generator", "combinations");
  }
  return input;
}

void sortIndexVectorsByBin(const std::vector<std::vector<int>>& vectors,
                           std::vector<std::vector<int>>& sortedVectors,
                           std::vector<int>& positions, const IndexBinning& binning) {
  // Ties matter here: records are ordered by bin, then by the indices findBin returned, and the
  // stable sort leaves full ties in input order. Bins 2, 0, 2 with keys (1), (5), (0) give the
  // positions 1, 2, 0.
  struct Record {
    int bin = 0;
    std::vector<int> key;
    int position = 0;
  };
  std::vector<Record> records;
  records.reserve(vectors.size());
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    BinResult result;
    findBin(vectors[i], binning, result);
    records.push_back({result.bin, result.indices, static_cast<int>(i)});
  }
  std::stable_sort(records.begin(), records.end(), [](const Record& x, const Record& y) {
    if (x.bin != y.bin) return x.bin < y.bin;
    return x.key < y.key;
  });
  // The output is rebuilt from vectors, so sortedVectors must be another object, or this clear
  // would empty the input. The original vectors are copied out, not the keys used for sorting.
  sortedVectors.clear();
  positions.clear();
  for (const Record& record : records) {
    sortedVectors.push_back(vectors[static_cast<std::size_t>(record.position)]);
    positions.push_back(record.position);
  }
}

void generateDealiiParameterFiles() {
  // 1.
  const std::string V = intToString(readVersionFromConsole(), 10);
  // 2.
  const std::string fileName = "config/_configScriptGeneratorDealii_v_" + V + ".txt";
  std::ifstream in(fileName);
  if (!in.is_open())
    QB_SCRIPT_ERROR("cannot open file confGeneratorConfigName\t" + fileName + "\n");
  const DealiiInput input = readDealiiParameterInput(in);
  const std::string& prefix = input.prefix;
  const std::vector<DealiiParameter>& parameters = input.parameters;
  // 3.
  std::vector<BinSepMaker> makers;
  std::vector<int> sizes, starts, ends, steps;
  for (const DealiiParameter& p : parameters) {
    // Binning and combinations work on offsets from 0 rather than on the parameter's own indices.
    // iMin 3 and iMax 5 give size 3, start 0 and end 2; iMin is added back when the files are
    // written.
    makers.push_back(p.binSeparator);
    sizes.push_back(p.iMax - p.iMin + 1);
    starts.push_back(0);
    ends.push_back(p.iMax - p.iMin);
    steps.push_back(1);
  }
  IndexBinning binning;
  binning.setup(makers, sizes, input.order, input.maxBin);
  // 4.-5.
  std::vector<std::vector<int>> combinations;
  const int N = makeIndexCombinations(starts, ends, steps, combinations, true);
  std::vector<std::vector<int>> sortedCombinations;
  std::vector<int> positions;
  sortIndexVectorsByBin(combinations, sortedCombinations, positions, binning);
  // 6.
  const std::string summaryName = "config/configMakerGenerationSummaryDealii_" + V + ".txt";
  std::ofstream summary = createFile(summaryName);
  summary << "num\t" << N << "\n";
  // 7.
  for (std::size_t k = 0; k < sortedCombinations.size(); ++k) {
    const std::vector<int>& offsets = sortedCombinations[k];
    // k is the rank after sorting, so the file numbers follow the bins and not the order in which
    // the combinations were made.
    const std::string name = prefix + "config_" + V + "_" + std::to_string(k) + ".txt";
    std::ofstream out = createFile(name);
    std::vector<int> indices;
    std::vector<double> values;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // Undoes the shift to offsets: offset 2 with iMin 3 is index 5, and the value is computed
      // from that index.
      const int index = offsets[i] + parameters[i].iMin;
      indices.push_back(index);
      values.push_back(parameters[i].valueOf(index));
      out << parameters[i].name << "\t" << values.back() << "\n";
    }
    out.close();
    // Tested after close, which flushes the last output. The summary row follows only once the
    // file is complete, so the summary has no row for a file that failed.
    if (!out) QB_SCRIPT_ERROR("cannot write " + name + "\n");
    summary << "i\t";
    // The row gives the combination three times, as offsets, as indices and as values, each in the
    // order of the parameters.
    for (int o : offsets) summary << o << "\t";
    summary << "\tindex\t";
    for (int index : indices) summary << index << "\t";
    summary << "\tpara\t";
    for (double value : values) summary << value << "\t";
    summary << "\n";
  }
  summary.close();
  if (!summary) QB_SCRIPT_ERROR("cannot write " + summaryName + "\n");
}

}  // namespace qb
