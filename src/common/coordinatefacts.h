// What the lower libraries read of the run's coordinate manager: whether the coordinates have a
// time part, which part is space and how many parts there are. The run configuration installs the
// look-up while it exists; without one the coordinates count as space only.
#pragma once

namespace qb {

struct CoordinateFacts {
  bool hasTime = false;
  int spaceIndex = -1;
  int numParts = 0;
};

using CoordinateFactsLookup = CoordinateFacts (*)();

// Installs (or, with null, removes) the look-up.
void setCoordinateFactsLookup(CoordinateFactsLookup lookup);
// The facts of the run, or the defaults above when no look-up is installed.
CoordinateFacts currentCoordinateFacts();

}  // namespace qb
