/*
 * Reads radiative-transfer sources from a text file and spreads their strength over the element
 * boxes of a patch. The reader fills the location, the angle ranges and the intensity; the shares
 * stay empty until the distribution runs. The distribution first drops what the patch's elements
 * held, then makes two passes over each source: one collects overlap fractions and their
 * measure-weighted total, the other turns them into weights. The total must be complete before a
 * weight can be formed.
 */
#include "physics/rte/rtesources.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <istream>
#include <string>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

const char* const kWrongSourceFormat = "Wrong format of RTE source\n";

// The next word must be `word`.
void expectWord(std::istream& in, const char* word) {
  if (readValueOrFatal<std::string>(in) != word) QB_FATAL(kWrongSourceFormat);
}

// A count of the source file: an integer, neither negative nor beyond the bound of input counts.
int readCount(std::istream& in, const char* noun) {
  const int n = readValueOrFatal<int>(in);
  if (n < 0) QB_FATAL("invalid file format for reading integer\n");
  checkInputCount(n, "the RTE source file", noun);
  return n;
}

void readSourceBlock(std::istream& in, std::vector<RTESource>& sources) {
  expectWord(in, "sz");
  const int n = readCount(in, "sources");
  // Fresh records also drop any shares held by the previous list. The cell strengths live outside
  // this vector and are not touched here.
  sources.assign(static_cast<std::size_t>(n), RTESource());
  for (RTESource& s : sources) {
    expectWord(in, "intensity");
    s.intensity = readValueOrFatal<double>(in);
    expectWord(in, "loc");
    expectWord(in, "space_size");
    const int k = readCount(in, "location values");
    for (int i = 0; i < k; ++i) s.loc.push_back(readValueOrFatal<double>(in));
    expectWord(in, "angle_size");
    const int m = readCount(in, "angle ranges");
    for (int i = 0; i < m; ++i) {
      RTEAngleRange r;
      r.lo = readValueOrFatal<double>(in);
      r.hi = readValueOrFatal<double>(in);
      // The flag decides whether the distribution divides by the width: 0 to 0.1 is extended, 0.5
      // to 0.5 is a point and avoids a division by zero.
      r.extended = std::fabs(r.hi - r.lo) >= kRTERangeTolerance;
      s.angleRanges.push_back(r);
    }
  }
}

} // namespace

std::istream& readRTESources(std::istream& in, std::vector<RTESource>& sources) {
  KeywordBlock block("RTE source file");
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Read, "istream should start with {")
      .warnUnknownWords()
      .key("source", [&sources](std::istream& s) { readSourceBlock(s, sources); });
  block.read(in);
  return in;
}

void distributeRTESourcesOver(RTESourceList& list, const std::vector<RTEElementBox>& boxes) {
  if (list.sources.empty()) return;
  std::set<const PhyElementBase*> patchElements;
  for (const RTEElementBox& box : boxes) {
    patchElements.insert(box.element);
    // A cell's strength sums all sources, so it can be erased whole because the loop below removes
    // the element's shares from every source as well.
    list.cellStrength.erase(box.cellId);
  }
  for (RTESource& source : list.sources)
    source.cells.erase(std::remove_if(source.cells.begin(), source.cells.end(),
                                      [&](const RTECellShare& share) {
                                        return patchElements.count(share.element) != 0;
                                      }),
                       source.cells.end());

  std::vector<std::size_t> boxOfShare;
  for (RTESource& source : list.sources) {
    // Shares of elements outside the patch stay at the front; those from firstNew on belong to
    // this pass. Boxes without overlap are skipped, so boxOfShare maps each new share back to its
    // box.
    const std::size_t firstNew = source.cells.size();
    boxOfShare.clear();
    double total = 0.0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      const RTEElementBox& box = boxes[b];
      if (box.numInteriorCells != 1)
        QB_FATAL("(numInterior != 1) generalize implementation for multi-cell elements\n");
      if (source.angleRanges.size() != box.lo.size() || box.hi.size() != box.lo.size())
        QB_FATAL("an RTE source has " + std::to_string(source.angleRanges.size()) +
                 " angle ranges for " + std::to_string(box.lo.size()) +
                 " angular coordinates\n");
      double f = 1.0;
      bool overlaps = true;
      for (std::size_t j = 0; j < box.lo.size() && overlaps; ++j) {
        const RTEAngleRange& r = source.angleRanges[j];
        const double L = box.lo[j], U = box.hi[j];
        // A range 0 to 1 against a box 0.75 to 1.25 gives 0.25. Boxes that merely touch the range
        // give 0 and are dropped below.
        if (r.extended) {
          if (L > r.hi || r.lo > U)
            overlaps = false;
          else
            f *= (std::min(r.hi, U) - std::max(r.lo, L)) / (r.hi - r.lo);
        } else {
          // A point on the face between two boxes matches both with factor 1; the division by the
          // total then splits the strength between them.
          overlaps = U + kRTERangeTolerance > r.hi && r.lo > L - kRTERangeTolerance;
        }
      }
      if (!overlaps || f < kRTERangeTolerance) continue;
      RTECellShare share;
      share.element = box.element;
      share.fraction = f;
      source.cells.push_back(share);
      boxOfShare.push_back(b);
      total += f * box.measure;
    }
    double strength = source.intensity;
    for (const RTEAngleRange& r : source.angleRanges)
      if (r.extended) strength *= r.hi - r.lo;
    if (source.cells.size() > firstNew && !(total > 0.0))
      QB_FATAL("the elements an RTE source overlaps have no measure\n");
    for (std::size_t k = firstNew; k < source.cells.size(); ++k) {
      RTECellShare& share = source.cells[k];
      const RTEElementBox& box = boxes[boxOfShare[k - firstNew]];
      // With equal measures and fractions 1 and 0.5, the shares get two thirds and one third of
      // the strength, so the new weights sum to it.
      share.weight = box.measure * share.fraction * strength / total;
      list.cellStrength[box.cellId] += share.weight;
    }
  }
}

std::istream& readRTEExactSolution(std::istream& in) {
  if (readValueOrFatal<std::string>(in) != "I") QB_FATAL("istream should start with 'I'");
  readValueOrFatal<std::string>(in);
  readValueOrFatal<std::string>(in);
  return in;
}

}  // namespace qb
