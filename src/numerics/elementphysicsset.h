// The derivative-need record of element physics sets. It sits with the numerics because the basis
// values kept at a point record what they computed in it; the physics sets of elements (mesh)
// build on it.
#pragma once

#include <iosfwd>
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

}  // namespace qb
