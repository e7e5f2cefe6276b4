/*
 * Expands a few settings per dimension into one upper index bound per bin, then sorts index tuples
 * into bins by comparing against them. The settings come from a keyword block; setup() has
 * makeBounds() turn them into maxBin bounds per dimension and keeps copies, which findBin() scans
 * from bin 0 upwards. setup() therefore has to run before findBin(), and later changes to a maker
 * take effect only after another setup().
 */
#include "common/indexbinning.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <string>

#include "common/binaryio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

const char* const kBlockEnd = "end of input before '}' of the bin separator block";

// A word that is no integer and a block that breaks off both fail the extraction; eofbit tells
// them apart for the message.
int readBlockInt(std::istream& in) {
  int value = 0;
  if (in >> value) return value;
  if (in.eof()) QB_FATAL(kBlockEnd);
  QB_FATAL("invalid file format for reading integer\n");
}

// "sz <count> <bounds>"
void readBounds(std::istream& in, std::vector<int>& bounds) {
  // The label is read and dropped whatever it says.
  std::string label;
  if (!(in >> label)) QB_FATAL(kBlockEnd);
  const int count = readBlockInt(in);
  if (count < 0) QB_FATAL("binBound count must be nonnegative");
  checkInputCount(count, "binBound", "bounds");
  std::vector<int> read;
  for (int i = 0; i < count; ++i) read.push_back(readBlockInt(in));
  bounds = std::move(read);
}

} // namespace

BinSepMaker::BinSepMaker(int kind) : binSepMakerT(kind) {}

std::istream& operator>>(std::istream& in, BinSepMaker& maker) {
  auto intOf = [](int& target) {
    return [&target](std::istream& s) { target = readBlockInt(s); };
  };
  KeywordBlock block("bin separator block");
  block.words(BlockTokens::Plain)
      .opening(BlockOpen::Any)
      .endOfInput(kBlockEnd)
      .warnUnknownWords("BinSepMaker block: skipped unknown token ")
      .key("binBound", [&maker](std::istream& s) { readBounds(s, maker.binBound); })
      .key("binSepMakerT", intOf(maker.binSepMakerT))
      .key("a0", intOf(maker.a0))
      .key("a1", intOf(maker.a1));
  block.read(in);
  return in;
}

void BinSepMaker::makeBounds(int size, int maxBin) {
  if (maxBin < 0) QB_FATAL("number of bins must be nonnegative");
  const int n = size < 0 ? maxBin : size;
  // resize() cuts the bounds or pads them with zeros, so case 1 needs this copy to know how many
  // were given and which came last.
  const std::vector<int> old = binBound;
  binBound.resize(static_cast<std::size_t>(maxBin));
  switch (binSepMakerT) {
  case 1:
    if (maxBin > 0 && old.empty()) QB_FATAL("explicit bin bounds need at least one given bound");
    // The last given bound repeats: 3 7 with maxBin 4 becomes 3 7 7 7.
    for (int i = static_cast<int>(old.size()); i < maxBin; ++i) binBound[i] = old.back();
    break;
  case 0:
    std::fill(binBound.begin(), binBound.end(), n > 1 ? n - 1 : INT_MAX);
    break;
  case 2:
    if (n > maxBin) {
      // The bounds end at the last index: 10 values in 4 bins give 6 7 8 9, so bin 0 takes 0 to 6.
      // a0 and a1 play no part here.
      for (int i = 0; i < maxBin; ++i) binBound[i] = (n - maxBin) + i;
    } else {
      // Bins beyond the last value repeat its bound: n 3, maxBin 5, a0 0, a1 1 give 0 1 2 2 2.
      // Without the n == 0 test the factor would be -1.
      for (int i = 0; i < maxBin; ++i) binBound[i] = a0 + (n == 0 || i < n ? i : n - 1) * a1;
    }
    break;
  default:
    QB_FATAL("invalid type\n");
  }
}

void IndexBinning::setup(std::vector<BinSepMaker>& makers, const std::vector<int>& sizesIn,
                         const std::vector<int>& orderIn, int maxBinIn) {
  sizes = sizesIn;
  numDims = static_cast<int>(sizes.size());
  maxBin = maxBinIn;
  if (maxBin < 0) maxBin = sizes.empty() ? -1 : *std::max_element(sizes.begin(), sizes.end());
  order = orderIn;
  if (order.empty()) {
    order.resize(static_cast<std::size_t>(numDims));
    for (int d = 0; d < numDims; ++d) order[d] = d;
  }
  // Each input position must land on its own slot of the key.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  bool permutation = static_cast<int>(sorted.size()) == numDims;
  for (int d = 0; permutation && d < numDims; ++d) permutation = sorted[d] == d;
  if (!permutation) QB_FATAL("bin order must be a permutation of 0 ... numDims - 1");
  if (static_cast<int>(makers.size()) < numDims)
    QB_FATAL("one bin separator maker is needed per dimension");
  bounds.assign(static_cast<std::size_t>(numDims), std::vector<int>());
  for (int d = 0; d < numDims; ++d) {
    // This overwrites the caller's makers too: explicit bounds come back padded or cut to maxBin.
    makers[d].makeBounds(sizes[d], maxBin);
    bounds[d] = makers[d].binBound;
  }
}

// Bounds are compared by input position; order only arranges result.indices. A tuple shorter than
// numDims is tested on its leading dimensions alone.
int IndexBinning::findBin(const std::vector<int>& indices, BinResult& result) const {
  const int n = std::min(numDims, static_cast<int>(indices.size()));
  result.indices.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    // With order 2 0 1 a tuple of two indices would write to slot 2 of a two-element result.
    if (order[i] >= n) QB_FATAL("index tuple too short for the bin order");
    result.indices[order[i]] = indices[i];
  }
  for (int bin = 0; bin < maxBin; ++bin) {
    bool fits = true;
    for (int j = 0; fits && j < n; ++j) fits = indices[j] <= bounds[j][bin];
    if (fits) {
      result.bin = bin;
      return bin;
    }
  }
  console() << "indices\n" << indices << "\n";
  QB_FATAL("function should not get to this point\n");
}

int findBin(const std::vector<int>& indices, const IndexBinning& binning, BinResult& result) {
  return binning.findBin(indices, result);
}

}  // namespace qb
