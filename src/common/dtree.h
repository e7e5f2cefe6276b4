// Index-value trees: families of integer index tuples with a value list per tuple, the tree
// addressed by index paths with one value per node, and the tree of output files built on it.
//
// In the tree of output files a node at depth L has a path of L child indices and may own an
// output file named after it: the file stem, "_" and the decimal child index for every path
// entry, "." and the extension (the node with path [1, 0] of a tree with stem "res" and extension
// "txt" writes res_1_0.txt). Every node owns the children it makes; destroying a node destroys its subtree and closes the
// files of the subtree.
#pragma once

#include <climits>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qb {

class dTreeIndValGen;

// Settings of an index-value generator as read from a "tvidGen" block (see dtreeoperators.h).
class dTreeIndValGenIO {
public:
  bool hasIndMaxVals = false;
  std::vector<int> indMaxVals;
  bool inclusiveIntervals = true;
  // Fixed start of the value interval; negative means none.
  int opSetFixedStartVal = -1;
  // Fixed end; -123 means the same as the start.
  int opSetFixedEndVal = -123;
  // Tuple level whose entry is the start; negative means the last level.
  int flexIndexValueStart = -1;
  // Tuple level whose entry is the end; -123 means the start's level.
  int flexIndexValueEnd = -123;

  // Configures gen with indMaxVals when they were read, else with maxima.
  void configureGenerator(const std::vector<int>& maxima, dTreeIndValGen& gen) const;
};

// Produces every index tuple of a box of levels (the first level varies slowest) and, for each
// tuple, the integer interval of values whose ends are fixed numbers or entries of the tuple.
class dTreeIndValGen {
public:
  // One end of the value interval: fixV when flexIV is negative, else the tuple entry at level
  // flexIV.
  struct valueSource {
    int fixV = 0;
    int flexIV = 0;
  };

  std::vector<int> indMin;
  std::vector<int> indMax;
  std::vector<int> indStep;
  valueSource opSetMin{0, 0};
  valueSource opSetMax{0, 0};
  valueSource opSetStep{1, -1};
  // Index ranges and value intervals include their ends.
  bool inclusiveIntervals = true;

  void configure(const std::vector<int>& maxima, bool inclusive, int fixedStart, int flexStart,
                 int fixedEnd, int flexEnd);
  // tuples := every index tuple; one value list per tuple is appended to values. Returns the
  // number of tuples. A tuple level outside the tuple or a non-positive step is fatal.
  int generate(std::vector<std::vector<int>>& tuples, std::vector<std::vector<int>>& values) const;
};

// Stops: a path entry below zero, or a path position beyond the path.
[[noreturn]] void dtreeNegativeIndex(int index);
[[noreturn]] void dtreeBadLevel();

// A tree addressed by index paths, one value of type T per node. A node at depth L has a path of
// L child indices; every node owns the children it makes, and destroying a node destroys its
// subtree (the values of the subtree with it).
template <class T>
class dtree {
public:
  dtree* parent = nullptr; // borrowed; null at the root
  // Child index at each level from the root to this node; empty at the root.
  std::vector<int> ind;
  int level = 0;
  T val{};
  // Children by child index, each owned by this node. A slot emptied from outside is made anew
  // when a path reaches it.
  std::vector<std::unique_ptr<dtree>> children;
  int nchild = 0;
  // One entry per child slot, set when this node fills the slot.
  std::vector<bool> childFlags;

  // A child of parent at child index `index` (path and level follow the parent's, value empty,
  // not linked into the parent); without a parent a root.
  explicit dtree(dtree* parentNode = nullptr, int index = 0) : parent(parentNode) {
    if (parent) {
      ind = parent->ind;
      ind.push_back(index);
      level = parent->level + 1;
    }
  }
  dtree(const dtree&) = delete;
  dtree& operator=(const dtree&) = delete;
  // Destroys the owned children depth first (their slots become null), then this node's value.
  virtual ~dtree() {
    // reset() empties the slot before the child is destroyed, so a slot never points at a node
    // being destroyed.
    for (std::unique_ptr<dtree>& child : children) child.reset();
  }

  // Makes n further children with the next child indices; nothing for n < 1.
  void addChildren(int n) {
    for (int k = 0; k < n; ++k) {
      children.push_back(std::make_unique<dtree>(this, nchild));
      childFlags.push_back(true);
      ++nchild;
    }
  }

  // The child at child index `index` (>= 0), made with the children before it when missing.
  dtree& getChild(int index) {
    if (index < 0) dtreeNegativeIndex(index);
    if (index >= nchild) addChildren(index - nchild + 1);
    std::unique_ptr<dtree>& slot = children[static_cast<std::size_t>(index)];
    if (!slot) {
      slot = std::make_unique<dtree>(this, index);
      childFlags[static_cast<std::size_t>(index)] = true;
    }
    return *slot;
  }

  // The node reached along path[childLevel], path[childLevel + 1], ..., where childLevel is the
  // position in path at which this node stands; missing children are made on the way. A negative
  // childLevel starts that many levels higher, at an ancestor.
  dtree& findNode(const std::vector<int>& path, int childLevel) {
    dtree* node = this;
    for (; childLevel < 0; ++childLevel) {
      if (!node->parent) dtreeBadLevel();
      node = node->parent;
    }
    const int length = static_cast<int>(path.size());
    if (childLevel > length) dtreeBadLevel();
    for (int d = childLevel; d < length; ++d)
      node = &node->getChild(path[static_cast<std::size_t>(d)]);
    return *node;
  }

  // The value of the node that findNode(path, childLevel) reaches.
  T& access(const std::vector<int>& path, int childLevel = 0) {
    return findNode(path, childLevel).val;
  }
};

// The text form of a node and its subtree, depth first: "level\t", the level, " nchild ", the
// child count, " ind ", the path entries joined by "-" (" - " at the root), "\t\tval\t", what
// writeValue(out, val) writes and a line end; then every child in index order.
template <class T, class Writer>
void writeDTreeText(std::ostream& out, const dtree<T>& node, Writer&& writeValue) {
  out << "level\t" << node.level << " nchild " << node.nchild << " ind ";
  if (node.ind.empty()) {
    out << " - ";
  } else {
    for (std::size_t k = 0; k < node.ind.size(); ++k) out << (k ? "-" : "") << node.ind[k];
  }
  out << "\t\tval\t";
  writeValue(out, node.val);
  out << '\n';
  for (const auto& child : node.children)
    if (child) writeDTreeText(out, *child, writeValue);
}

// A node of a tree of output files: its value is the node's file, when it has one.
using dTreeNode = dtree<std::unique_ptr<std::ofstream>>;

// The root of a tree of output files, with the settings of the whole tree.
class dTreeOutput : public dTreeNode {
public:
  std::string fileStem = "name";
  std::string extension = "txt";
  bool binary = false;
  // The levels that get files.
  int minLevel = 0;
  int maxLevel = INT_MAX;

  dTreeOutput() = default;

  // The file name of node, a node of this tree.
  std::string fileName(const dTreeNode& node) const;
  // Opens node's file for writing (overwriting it); already open or not openable is fatal.
  void openStream(dTreeNode& node) const;

  // -1 stands for 0 (min) and for no limit (max).
  void setLevelRange(int minLevel, int maxLevel);
  // Builds the tree with counts[L] children under every node of level L and opens the files of the
  // levels minLevel ... maxLevel. Returns and stores the effective maxLevel.
  int openStreams(const std::vector<int>& counts);
  // The stream of the node addressed by the first `level` entries of path (level -1: minLevel),
  // null when path is shorter or that node has no file. With splitRest, rest := the entries after
  // them.
  std::ofstream* getOutputStream(const std::vector<int>& path, std::vector<int>& rest,
                                 bool splitRest, int level);
};

}  // namespace qb
