// Index-value trees: families of integer index tuples with a value list per tuple, and a tree of
// output files addressed by index paths.
//
// A node at depth L has a path of L child indices and may own an output file named after it:
// the file stem, "_" and the decimal child index for every path entry, "." and the extension
// (the node with path [1, 0] of a tree with stem "res" and extension "txt" writes res_1_0.txt).
// Every node owns the children it makes; destroying a node destroys its subtree and closes the
// files of the subtree.
#pragma once

#include <climits>
#include <fstream>
#include <memory>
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

class dTreeOutput;

class dTreeNode {
public:
  dTreeNode* parent = nullptr; // borrowed; null at the root
  std::vector<int> path;
  int level = 0;
  std::unique_ptr<std::ofstream> outPtr;
  // Children by child index, each owned by this node.
  std::vector<std::unique_ptr<dTreeNode>> children;
  int childCount = 0;

  // A child of parent at child index `index`; without a parent a root (level 0, empty path).
  explicit dTreeNode(dTreeNode* parent = nullptr, int index = 0);
  dTreeNode(const dTreeNode&) = delete;
  dTreeNode& operator=(const dTreeNode&) = delete;
  // Destroys the owned children depth first (their slots become null), then closes this node's
  // file.
  virtual ~dTreeNode();

  // Makes n further children with the next child indices; nothing for n < 1.
  void addChildren(int n);
  // The child at child index `index` (>= 0), made with the children before it when missing.
  dTreeNode& getChild(int index);
  // The node reached from this one along path[depth], path[depth + 1], ...; missing children are
  // made on the way.
  dTreeNode& findNode(const std::vector<int>& path, int depth);
  // This node's file name in the tree of root.
  std::string fileName(const dTreeOutput& root) const;
  // Opens this node's file for writing (overwriting it); already open or not openable is fatal.
  void openStream(const dTreeOutput& root);
};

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
