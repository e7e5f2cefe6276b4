// What an element must compute for the physics that act on it: which derivatives of a quantity are
// needed per coordinate, and per cell descriptor the merged needs of the sub-configurations on it.
#pragma once

#include <iosfwd>
#include <utility>
#include <vector>

#include "numerics/elementphysicsset.h"

namespace qb {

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
