// What an element must compute for the physics that act on it: which derivatives of a quantity are
// needed per coordinate, and per cell descriptor the merged needs of the sub-configurations on it.
#pragma once

#include <iosfwd>
#include <utility>
#include <vector>

namespace qb {

// Value, first-derivative and second-derivative flags per coordinate, with the highest order
// needed (-1 nothing, 0 the value, 1 first, 2 second derivatives). Flags only grow: each setting
// takes the larger of the old and the new flag, and a positive first (second) derivative flag
// lifts the order to at least 1 (2).
class DerivOrderFlags {
public:
  int computeDerOrderMax = -1;
  int computeH = 0;
  std::vector<int> computeDH;               // one per coordinate
  std::vector<std::vector<int>> computeD2H; // coordinates x coordinates, kept symmetric

  // Everything off for n coordinates, order -1.
  explicit DerivOrderFlags(int numCrds = 0);

  int getNumberCrds() const { return static_cast<int>(computeDH.size()); }

  // computeH := valueFlag; for order > 0 the first-derivative list takes n entries, each raised to
  // firstFlag; for order >= 2 the table takes n x n entries, each raised to secondFlag.
  void set(int numCrds, int order, int valueFlag, int firstFlag, int secondFlag);
  // Raises every first-derivative flag; returns the number of coordinates.
  int setAllFirst(int flag);
  // Grows the table to n x n when smaller and raises every entry.
  void setAllSecond(int flag);
  // Raises (i, j) and mirrors it to (j, i). Stops for an index outside the table.
  void setSecond(int i, int j, int flag);
  // Takes the larger flag everywhere; a record with nothing set (order < 0 or no coordinates)
  // becomes a copy of other. Different numbers of coordinates stop the run.
  void merge(const DerivOrderFlags& other);
  // -1, 0 or 1: by order, then the value flag, the first-derivative flags and the table row by
  // row. Both records must have the same number of coordinates.
  int compare(const DerivOrderFlags& other) const;

private:
  void raiseOrder(int flag, int order);
};

std::ostream& operator<<(std::ostream& out, const DerivOrderFlags& flags);

// One sub-configuration's needs on the elements of one cell descriptor.
struct SubConfigPhysicsSet {
  bool intInterior = false;
  bool intFacet = false;
  bool have_linear = false;
  bool have_nonlinear = false;
  DerivOrderFlags interiorCompL;
  DerivOrderFlags facetCompL;
  int physicsT = 0;
  int subConfigIndex = 0;
};

// The merged needs of every sub-configuration that acts on one cell descriptor.
class ElementPhysicsSet {
public:
  bool intInterior = false;
  bool intFacet = false;
  bool have_linear = false;
  bool have_nonlinear = false;
  DerivOrderFlags interiorCompL{2};
  DerivOrderFlags facetCompL{2};
  // (sub-configuration index, physics type), in merge order.
  std::vector<std::pair<int, int>> subConfs;
  // The distinct physics types of subConfs, in order of first appearance.
  std::vector<int> physicsTypes;

  // Flags are only ever switched on; the derivative needs merge; the pair is appended.
  void merge(const SubConfigPhysicsSet& set);
  bool isEmpty() const { return subConfs.empty(); }
  bool emptyOrNoInterior() const { return subConfs.empty() || !intInterior; }
};

std::ostream& operator<<(std::ostream& out, const ElementPhysicsSet& set);

// Same length and the same sub-configuration index at every position (physics types ignored).
bool equalSubConfigIndices(const std::vector<std::pair<int, int>>& a,
                           const std::vector<std::pair<int, int>>& b);

// The index of the first entry equal to value; without one, value is appended and its index given.
int indexOfOrAppend(std::vector<int>& list, int value);

}  // namespace qb
