/*
 * Generates index tuples with a list of values for each, and maps tree nodes to output files.
 * configure turns the options into sources for start, end and step, each either a fixed number or
 * a level of the tuple, and generate then resolves them tuple by tuple. It must therefore follow
 * configure. The output part cuts a node path at a level and returns the stream of the node found
 * there.
 */
#include "common/dtree.h"

#include <string>

#include "common/commonfunctions.h"
#include "common/fatalerror.h"

namespace qb {

void dTreeIndValGenIO::configureGenerator(const std::vector<int>& maxima,
                                          dTreeIndValGen& gen) const {
  gen.configure(hasIndMaxVals ? indMaxVals : maxima, inclusiveIntervals, opSetFixedStartVal,
                flexIndexValueStart, opSetFixedEndVal, flexIndexValueEnd);
}

void dTreeIndValGen::configure(const std::vector<int>& maxima, bool inclusive, int fixedStart,
                               int flexStart, int fixedEnd, int flexEnd) {
  inclusiveIntervals = inclusive;
  // -123 means "not given", so the end follows the start.
  int end = fixedEnd == -123 ? fixedStart : fixedEnd;
  const int n = static_cast<int>(maxima.size());
  if (n > 0) {
    // Any negative level selects the last one. With maxima {2, 3} and nothing else given, start
    // and end both use level 1, so tuple {1, 2} gives the interval from 2 to 2: the value 2 when
    // inclusive, no value otherwise.
    if (flexStart < 0) flexStart = n - 1;
    if (flexEnd == -123) flexEnd = flexStart;
    indMin.assign(n, 0);
    indMax = maxima;
    indStep.assign(n, 1);
    opSetMin.flexIV = flexStart;
    opSetMax.flexIV = flexEnd;
  } else {
    // No levels: the one empty tuple takes its interval from fixed values only.
    if (fixedStart < 0) fixedStart = 0;
    if (end < 0) end = 0;
  }
  opSetStep = {1, -1};
  // A fixed value of 0 or more replaces the level source, since flexIV -1 makes valueOf return
  // fixV.
  if (fixedStart >= 0) opSetMin = {fixedStart, -1};
  if (end >= 0) opSetMax = {end, -1};
}

namespace {

int valueOf(const dTreeIndValGen::valueSource& source, const std::vector<int>& tuple,
            const char* what) {
  if (source.flexIV < 0) return source.fixV;
  if (source.flexIV >= static_cast<int>(tuple.size()))
    QB_FATAL(std::string(what) + " refers to level " + std::to_string(source.flexIV) +
             " of an index tuple of " + std::to_string(tuple.size()) + " levels\n");
  return tuple[source.flexIV];
}

} // namespace

int dTreeIndValGen::generate(std::vector<std::vector<int>>& tuples,
                             std::vector<std::vector<int>>& values) const {
  makeIndexCombinations(indMin, indMax, indStep, tuples, inclusiveIntervals);
  for (const std::vector<int>& t : tuples) {
    const int start = valueOf(opSetMin, t, "opSetMin");
    const int end = valueOf(opSetMax, t, "opSetMax");
    const int step = valueOf(opSetStep, t, "opSetStep");
    // A zero step would keep the loop below from ending.
    if (step <= 0) QB_FATAL("the value step of an index-value generator must be positive\n");
    // In long long so that an end near INT_MAX cannot overflow the bound.
    const long long bound = inclusiveIntervals ? static_cast<long long>(end) + 1 : end;
    std::vector<int> list;
    for (long long v = start; v < bound; v += step) list.push_back(static_cast<int>(v));
    // Pushed even when empty, so each tuple has its list.
    values.push_back(std::move(list));
  }
  return static_cast<int>(tuples.size());
}

void dtreeNegativeIndex(int index) {
  QB_FATAL("negative child index " + std::to_string(index) + " in a tree path\n");
}

void dtreeBadLevel() { QB_FATAL("(childLevel < 0)\n"); }

std::string dTreeOutput::fileName(const dTreeNode& node) const {
  std::string name = fileStem;
  // Stem "out", path {0, 2} and extension "txt" give "out_0_2.txt"; the root gives "out.txt".
  for (int index : node.ind) name += "_" + std::to_string(index);
  return name + "." + extension;
}

void dTreeOutput::setLevelRange(int minLevelIn, int maxLevelIn) {
  minLevel = minLevelIn == -1 ? 0 : minLevelIn;
  maxLevel = maxLevelIn == -1 ? INT_MAX : maxLevelIn;
}

std::ofstream* dTreeOutput::getOutputStream(const std::vector<int>& nodePath,
                                            std::vector<int>& rest, bool splitRest, int level) {
  if (level == -1) level = minLevel;
  if (level < 0) QB_FATAL("negative tree level " + std::to_string(level) + "\n");
  // A path that ends above the level has no stream, and rest is left untouched.
  if (static_cast<int>(nodePath.size()) < level) return nullptr;
  // Path {1, 0, 2} at level 2 leaves {2} in rest and looks up node {1, 0}.
  if (splitRest) rest.assign(nodePath.begin() + level, nodePath.end());
  const std::vector<int> head(nodePath.begin(), nodePath.begin() + level);
  // The node keeps ownership, so the caller must not delete the stream.
  return findNode(head, 0).val.get();
}

}  // namespace qb
