// Grid offsets of the statistics system: the coordinates and grid indices of a point (or of the
// separation of two points) and their magnitudes, which key the two-point statistics.
#pragma once

#include <set>
#include <vector>

namespace qb {

struct oIFContainer {
  std::vector<double> coordinates;
  std::vector<int> indices;
  // Absolute index and coordinate values. Multisets: equal offsets in several directions all
  // count towards the length of a separation.
  std::multiset<int> intMagnitudes;
  std::multiset<double> realMagnitudes;

  // Refills both magnitude sets from the absolute values of the given lists.
  void setOffsetPart(const std::vector<int>& indexValues, const std::vector<double>& coordValues);
  // Refills the real magnitudes from the absolute values of the list.
  void setRealMagnitudes(const std::vector<double>& values);
  // Square root of the sum of squares of the real magnitudes.
  double distance() const;
  // Sum of squares of the index magnitudes.
  int squaredIndexLength() const;
};

// A non-empty index list or value list replaces the target's; the magnitudes are then rebuilt
// from the target's lists.
void rebuildIndexedEntry(oIFContainer& target, const std::vector<int>& indexList,
                         const std::vector<double>& values);

}  // namespace qb
