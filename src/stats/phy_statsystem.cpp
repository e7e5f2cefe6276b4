/*
 * Reduces index and coordinate lists to sorted absolute values and computes separation lengths
 * from them, so the sign and order of the offsets do not matter.
 */
#include "stats/phy_statsystem.h"

#include <cmath>
#include <cstdlib>

namespace qb {

void oIFContainer::setOffsetPart(const std::vector<int>& indexValues,
                                 const std::vector<double>& coordValues) {
  intMagnitudes.clear();
  for (int v : indexValues) intMagnitudes.insert(std::abs(v));
  setRealMagnitudes(coordValues);
}

void oIFContainer::setRealMagnitudes(const std::vector<double>& values) {
  realMagnitudes.clear();
  for (double v : values) realMagnitudes.insert(std::fabs(v));
}

double oIFContainer::distance() const {
  double sum = 0.0;
  // Offsets -3 and 4 are held as 3 and 4, giving sqrt(9 + 16) = 5.
  for (double v : realMagnitudes) sum += v * v;
  return std::sqrt(sum);
}

int oIFContainer::squaredIndexLength() const {
  int sum = 0;
  for (int v : intMagnitudes) sum += v * v;
  return sum;
}

void rebuildIndexedEntry(oIFContainer& target, const std::vector<int>& indexList,
                         const std::vector<double>& values) {
  if (!indexList.empty()) target.indices = indexList;
  if (!values.empty()) target.coordinates = values;
  // Comes after the replacements, or the magnitudes would describe the old lists.
  target.setOffsetPart(target.indices, target.coordinates);
}

}  // namespace qb
