// The order of a generated batch (by estimate, by index values or by bins), its numbers and the
// first earlier script each script repeats.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/commonfunctions.h"
#include "physics/error/phyreferencesolutions.h"
#include "scriptgen/phyconfigmakergenerator.h"
#include "scriptgen/scripterror.h"

namespace qb {

namespace {

// Every order is stable: scripts of equal keys keep their generation order, so a batch and its
// script numbers are the same every time it is generated.
template <typename Record, typename Less>
void takeInOrder(std::vector<Record>& records, Less less, const std::vector<PhyConfigMakerExt>& from,
                 std::vector<PhyConfigMakerExt>& to, std::vector<int>& positions) {
  // Reorders the records, then copies scripts through each record's position, so to[k] is
  // from[positions[k]]. Because to is cleared before the copying, it must not be the same vector
  // as from.
  std::stable_sort(records.begin(), records.end(), less);
  to.clear();
  positions.clear();
  to.reserve(records.size());
  for (const Record& record : records) {
    const int position = record.position;
    positions.push_back(position);
    to.push_back(from[static_cast<std::size_t>(position)]);
  }
}

// Sort record of the estimate order. It carries a position instead of the script, so sorting moves
// small records and each script is copied once, at the end.
struct KeyedPosition {
  double key = 0.0;
  int position = 0;
};

struct IndexKeyed {
  std::vector<int> key;
  int position = 0;
};

// The key decides only among scripts of the same bin.
struct BinKeyed {
  int bin = 0;
  std::vector<int> key;
  int position = 0;
};

// Exact fields and the number of rows are compared first, which lets the loops below index both
// value tables with the same r and i.
bool sameDataSet(const genFlgDataSet& a, const genFlgDataSet& b) {
  if (a.loc != b.loc || a.name != b.name || a.flags != b.flags || a.indices != b.indices ||
      a.vals.size() != b.vals.size())
    return false;
  for (std::size_t r = 0; r < a.vals.size(); ++r) {
    // Rows may differ in length, so each pair is checked before its values are read.
    if (a.vals[r].size() != b.vals[r].size()) return false;
    for (std::size_t i = 0; i < a.vals[r].size(); ++i)
      if (!areClose(a.vals[r][i], b.vals[r][i], 1e-6)) return false;
  }
  return true;
}

bool sameValueSet(const genFlgValSet& a, const genFlgValSet& b) {
  if (a.mapLoc != b.mapLoc || a.name != b.name || a.gFlgVals.size() != b.gFlgVals.size())
    return false;
  // Both containers are walked in step. The equal sizes checked above keep j from running past its
  // end.
  auto i = a.gFlgVals.begin();
  auto j = b.gFlgVals.begin();
  for (; i != a.gFlgVals.end(); ++i, ++j)
    if (i->first != j->first || !sameDataSet(i->second, j->second)) return false;
  return true;
}

bool sameBlock(const PhySubConfigMaker& a, const PhySubConfigMaker& b) {
  if (a.errorExponentA != b.errorExponentA || a.errorExponentB != b.errorExponentB ||
      a.star_interior != b.star_interior || a.starInteriorSet != b.starInteriorSet ||
      a.star_boundary != b.star_boundary || a.starBoundarySet != b.starBoundarySet ||
      a.optionSet != b.optionSet || a.pOrder != b.pOrder ||
      a.order_extrusion != b.order_extrusion || a.adaptiveTolerance != b.adaptiveTolerance ||
      a.refSolutionSet != b.refSolutionSet || a.basisT != b.basisT || a.option != b.option)
    return false;
  if (!areClose(a.tolBase, b.tolBase, 1e-6)) return false;
  // The problem is compared only when a reference solution is set. The flags are already known to
  // be equal here, so testing a's flag covers both blocks.
  if (a.refSolutionSet && !a.refSolution.isSameProblem(b.refSolution)) return false;
  return a.subConfigName == b.subConfigName;
}

}  // namespace

// Works from cheap to costly: plain fields, then order and option of each block, then tolerant
// comparisons, flag data and whole blocks. The size checks in the first condition must stay ahead
// of the loops, which index or iterate both scripts together.
bool isEquivalent(const PhyConfigMaker& a, const PhyConfigMaker& b) {
  // The integer fields first: most pairs of a batch differ there.
  if (a.dimension != b.dimension || a.resolution != b.resolution || a.multicell != b.multicell ||
      a.multicellSet != b.multicellSet || a.numConfig != b.numConfig ||
      a.useNumberTag != b.useNumberTag || a.frontSet != b.frontSet || a.front != b.front ||
      a.b_actualConfigFileName != b.b_actualConfigFileName || a.wavespeedSet != b.wavespeedSet ||
      a.genFlgVal.size() != b.genFlgVal.size() ||
      a.subConfigMakers.size() != b.subConfigMakers.size())
    return false;
  for (int i = 0; i < 4; ++i)
    if (a.pMax4MonomialBasis[i] != b.pMax4MonomialBasis[i]) return false;
  for (std::size_t i = 0; i < a.subConfigMakers.size(); ++i) {
    const PhySubConfigMaker& x = *a.subConfigMakers[i];
    const PhySubConfigMaker& y = *b.subConfigMakers[i];
    if (x.pOrder != y.pOrder || x.option != y.option) return false;
  }
  // Floating-point settings match within a tolerance, so equivalent scripts need not be bitwise
  // equal. The wave speed is given a wider tolerance than the time.
  if (!areClose(a.time, b.time, 1e-6) || !areClose(a.wavespeed, b.wavespeed, 1e-4)) return false;
  auto i = a.genFlgVal.begin();
  auto j = b.genFlgVal.begin();
  for (; i != a.genFlgVal.end(); ++i, ++j)
    if (i->first != j->first || !sameValueSet(i->second, j->second)) return false;
  for (std::size_t k = 0; k < a.subConfigMakers.size(); ++k)
    if (!sameBlock(*a.subConfigMakers[k], *b.subConfigMakers[k])) return false;
  return true;
}

// Fills sorted and sortedIndices from generated; sortedIndices[k] is the generation position of
// sorted[k]. Options 0 and 4 keep the generation order when binning.order is empty. Any other
// option sorts by an estimate, so the estimates must be computed before this call.
void PhyConfigMakerGenerator::orderScripts() {
  if (sortOption != 0 && sortOption != 4) {
    orderByEstimate();
  } else if (binning.order.empty()) {
    sorted = generated;
    sortedIndices.resize(generated.size());
    for (std::size_t i = 0; i < generated.size(); ++i) sortedIndices[i] = static_cast<int>(i);
  } else if (sortOption == 0) {
    orderByIndexValues();
  } else {
    orderByBins();
  }
}

void PhyConfigMakerGenerator::orderByEstimate() {
  std::vector<KeyedPosition> records;
  records.reserve(generated.size());
  for (std::size_t i = 0; i < generated.size(); ++i) {
    const femStatisticsEstimates& e = generated[i].val.statisticEstimates;
    // Smaller estimates come first. An option without an estimate is reported inside the loop, so
    // an empty batch raises no error.
    double key = 0.0;
    if (sortOption == 1) key = e.veryRoughCostSorter;
    else if (sortOption == 2) key = e.approxPSimulation.total;
    else if (sortOption == 3) key = e.costPSimulation;
    else QB_SCRIPT_ERROR("invalid option\n");
    records.push_back({key, static_cast<int>(i)});
  }
  takeInOrder(records, [](const KeyedPosition& x, const KeyedPosition& y) { return x.key < y.key; },
              generated, sorted, sortedIndices);
}

// The key lists the script's index values in the sequence given by its own binning.order. With
// order {2, 0} and index values 4, 7, 1 the key is {1, 4}.
void PhyConfigMakerGenerator::orderByIndexValues() {
  std::vector<IndexKeyed> records;
  records.reserve(generated.size());
  for (std::size_t i = 0; i < generated.size(); ++i) {
    const PhyConfigMakerExt& script = generated[i];
    IndexKeyed record;
    record.position = static_cast<int>(i);
    const std::vector<int>& order = script.val.binning.order;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int at = order[k];
      // The first position outside the script's indices ends the key, so later entries of the
      // order are ignored too.
      if (at < 0 || static_cast<std::size_t>(at) >= script.indices.size()) break;
      record.key.push_back(script.indices[static_cast<std::size_t>(at)].index);
    }
    records.push_back(std::move(record));
  }
  takeInOrder(records,
              [](const IndexKeyed& x, const IndexKeyed& y) {
                // Length outranks content: {9} sorts before {0, 5}. Keys of equal length compare
                // lexicographically.
                if (x.key.size() != y.key.size()) return x.key.size() < y.key.size();
                return x.key < y.key;
              },
              generated, sorted, sortedIndices);
}

void PhyConfigMakerGenerator::orderByBins() {
  if (!binSortingFlagRead)
    QB_SCRIPT_ERROR("sortOption 4 orders by bins and needs the binSortingFlag block of the "
                    "generator file\n");
  // Leaves before front() is called below, which is undefined on an empty vector.
  if (generated.empty()) {
    sorted.clear();
    sortedIndices.clear();
    return;
  }
  // 1.-2.
  const std::size_t n = generated.front().indices.size();
  if (n > binLevelSizes.size())
    QB_SCRIPT_ERROR("the binSortingFlag block sizes " + std::to_string(binLevelSizes.size()) +
                    " levels, the scripts have " + std::to_string(n) + "\n");
  // Collects the distinct index values of each level as map keys. The zeros are placeholders until
  // the next loop assigns ranks.
  std::vector<std::map<int, int>> index2posMap(n);
  for (const PhyConfigMakerExt& script : generated)
    for (std::size_t k = 0; k < n && k < script.indices.size(); ++k)
      index2posMap[k][script.indices[k].index] = 0;
  for (std::size_t k = 0; k < n; ++k) {
    int rank = 0;
    // Map keys ascend, so ranks follow the index values without gaps: values 0, 2 and 5 get ranks
    // 0, 1 and 2, and the level size becomes 3. Sizes of levels beyond n stay as they were.
    for (auto& keyed : index2posMap[k]) keyed.second = rank++;
    binLevelSizes[k] = static_cast<int>(index2posMap[k].size());
  }
  int m = 0;
  for (int size : binLevelSizes) m = std::max(m, size);
  // 3.-5.
  if (binCount < 0 && binCountDefault > 0) binCount = binCountDefault;
  // A positive binStart replaces the bounds of the maker at position 3, so binSepMakers must hold
  // at least four entries. Start 10, step 5 and a count of 3 give 10, 15, 20.
  if (binStart > 0) {
    BinSepMaker& maker = binSepMakers[3];
    maker.binSepMakerT = 1;
    maker.binBound.clear();
    const int count = std::max(binCount, m);
    for (int i = 0; i < count; ++i) maker.binBound.push_back(binStart + i * binStep);
  }
  // Has to follow the changes to the level sizes, bounds and bin count, since it receives all of
  // them, and precede the loop that copies binning into the scripts.
  binning.setup(binSepMakers, binLevelSizes, binLevelOrder, binCount);
  // 6.-7.
  std::vector<BinKeyed> records;
  records.reserve(generated.size());
  for (std::size_t i = 0; i < generated.size(); ++i) {
    // Taken by reference because the binning and rank maps are stored in generated itself;
    // takeInOrder later copies them into sorted along with the script.
    PhyConfigMakerExt& script = generated[i];
    script.val.binning = binning;
    script.val.index2posMap = index2posMap;
    std::vector<int> ranks;
    for (std::size_t k = 0; k < script.indices.size(); ++k) {
      // For k >= n the iterator is only a filler; the test below checks k first and so never
      // compares it.
      const auto found = k < n ? index2posMap[k].find(script.indices[k].index)
                               : std::map<int, int>::const_iterator();
      if (k >= n || found == index2posMap[k].end())
        QB_SCRIPT_ERROR("could not find indexValue in index2posMap[i]\n");
      ranks.push_back(found->second);
    }
    BinResult result;
    findBin(ranks, binning, result);
    records.push_back({result.bin, result.indices, static_cast<int>(i)});
  }
  // 8.-9.
  takeInOrder(records,
              [](const BinKeyed& x, const BinKeyed& y) {
                // The bin decides first, then the index vector from findBin. Within one bin the
                // vectors must have equal lengths.
                if (x.bin != y.bin) return x.bin < y.bin;
                if (x.key.size() != y.key.size()) QB_SCRIPT_ERROR("mismatch sizes\n");
                return x.key < y.key;
              },
              generated, sorted, sortedIndices);
}

// Relies on the order already made by orderScripts, since numbers are positions in sorted plus the
// starting number.
void PhyConfigMakerGenerator::numberScripts() {
  for (std::size_t i = 0; i < sorted.size(); ++i)
    sorted[i].val.scriptNumber = starting_PhyConfigMaker_scriptNumber + static_cast<int>(i);
  // Each script against every earlier one, the first equivalent wins: quadratic, as the batch
  // sizes allow; the comparison itself allocates nothing.
  firstEqual.assign(sorted.size(), 0);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::size_t j = 0;
    while (j < i && !isEquivalent(sorted[j].val, sorted[i].val)) ++j;
    // The search stops at j == i when nothing earlier matches, so a script without a predecessor
    // refers to itself. firstEqual holds positions, scriptNumberFirstEqual holds numbers: starting
    // at 100, a third script repeating the first gets 0 and 100.
    firstEqual[i] = static_cast<int>(j);
    sorted[i].val.scriptNumberFirstEqual = sorted[j].val.scriptNumber;
  }
}

}  // namespace qb
