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
  int end = fixedEnd == -123 ? fixedStart : fixedEnd;
  const int n = static_cast<int>(maxima.size());
  if (n > 0) {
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
    if (step <= 0) QB_FATAL("the value step of an index-value generator must be positive\n");
    // In long long so that an end near INT_MAX cannot overflow the bound.
    const long long bound = inclusiveIntervals ? static_cast<long long>(end) + 1 : end;
    std::vector<int> list;
    for (long long v = start; v < bound; v += step) list.push_back(static_cast<int>(v));
    values.push_back(std::move(list));
  }
  return static_cast<int>(tuples.size());
}

dTreeNode::dTreeNode(dTreeNode* parentNode, int index) : parent(parentNode) {
  if (parent) {
    path = parent->path;
    path.push_back(index);
    level = parent->level + 1;
  }
}

dTreeNode::~dTreeNode() {
  // reset() empties the slot before the child is destroyed, so a slot never points at a node
  // being destroyed.
  for (std::unique_ptr<dTreeNode>& child : children) child.reset();
  outPtr.reset();
}

void dTreeNode::addChildren(int n) {
  for (int k = 0; k < n; ++k) {
    children.push_back(std::make_unique<dTreeNode>(this, childCount));
    ++childCount;
  }
}

dTreeNode& dTreeNode::getChild(int index) {
  if (index < 0) QB_FATAL("negative child index " + std::to_string(index) + " in a tree path\n");
  if (index >= childCount) addChildren(index - childCount + 1);
  std::unique_ptr<dTreeNode>& slot = children[index];
  // A child destroyed on its own leaves an empty slot; it is made anew.
  if (!slot) slot = std::make_unique<dTreeNode>(this, index);
  return *slot;
}

dTreeNode& dTreeNode::findNode(const std::vector<int>& nodePath, int depth) {
  const int length = static_cast<int>(nodePath.size());
  if (depth < 0 || depth > length) QB_FATAL("(childLevel < 0)\n");
  dTreeNode* node = this;
  for (int d = depth; d < length; ++d) {
    const int c = nodePath[d];
    node = &node->getChild(c);
  }
  return *node;
}

std::string dTreeNode::fileName(const dTreeOutput& root) const {
  std::string name = root.fileStem;
  for (int index : path) name += "_" + std::to_string(index);
  return name + "." + root.extension;
}

void dTreeOutput::setLevelRange(int minLevelIn, int maxLevelIn) {
  minLevel = minLevelIn == -1 ? 0 : minLevelIn;
  maxLevel = maxLevelIn == -1 ? INT_MAX : maxLevelIn;
}

std::ofstream* dTreeOutput::getOutputStream(const std::vector<int>& nodePath,
                                            std::vector<int>& rest, bool splitRest, int level) {
  if (level == -1) level = minLevel;
  if (level < 0) QB_FATAL("negative tree level " + std::to_string(level) + "\n");
  if (static_cast<int>(nodePath.size()) < level) return nullptr;
  if (splitRest) rest.assign(nodePath.begin() + level, nodePath.end());
  const std::vector<int> head(nodePath.begin(), nodePath.begin() + level);
  return findNode(head, 0).outPtr.get();
}

}  // namespace qb
