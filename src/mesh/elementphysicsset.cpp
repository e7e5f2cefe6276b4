/*
 * Gathers the needs of sub-configurations into one set per element, prints that set and compares
 * index lists. Each merge widens the flags and records the sub-configuration, so the result covers
 * all those merged so far.
 */
#include "mesh/elementphysicsset.h"

#include <ostream>
#include <string>

#include "common/phyauxfunctions.h"

namespace qb {

void ElementPhysicsSet::merge(const SubConfigPhysicsSet& set) {
  intInterior = intInterior || set.intInterior;
  intFacet = intFacet || set.intFacet;
  have_linear = have_linear || set.have_linear;
  have_nonlinear = have_nonlinear || set.have_nonlinear;
  interiorCompL.merge(set.interiorCompL);
  facetCompL.merge(set.facetCompL);
  // The pair is appended without a duplicate check, while the type is listed once: merging types
  // 3, 5, 3 gives three pairs but physicsTypes 3, 5.
  subConfs.emplace_back(set.subConfigIndex, set.physicsT);
  indexOfOrAppend(physicsTypes, set.physicsT);
}

std::ostream& operator<<(std::ostream& out, const ElementPhysicsSet& set) {
  out << "intInterior\t" << (set.intInterior ? 1 : 0) << std::endl;
  out << "intFacet\t" << (set.intFacet ? 1 : 0) << std::endl;
  out << "have_linear\t" << (set.have_linear ? 1 : 0) << std::endl;
  out << "have_nonlinear\t" << (set.have_nonlinear ? 1 : 0) << std::endl;
  out << "interiorCompL\t" << set.interiorCompL << "\nfacetCompL\t" << set.facetCompL
      << std::endl;
  out << "numSubConf\t" << set.subConfs.size() << std::endl;
  for (std::size_t k = 0; k < set.subConfs.size(); ++k) {
    std::string name;
    physicsTName(static_cast<physicsT>(set.subConfs[k].second), name);
    out << "subConf " << k << std::endl;
    out << "subConfigIndex\t" << set.subConfs[k].first << std::endl;
    out << "formulationT\t" << name << std::endl << std::endl;
  }
  return out;
}

// Order counts: indices 1, 2 and 2, 1 are unequal, and two empty lists are equal.
bool equalSubConfigIndices(const std::vector<std::pair<int, int>>& a,
                           const std::vector<std::pair<int, int>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) return false;
  }
  return true;
}

// In a list 4, 7 the value 7 gives 1, while 9 is appended and gives 2. Existing indices stay valid
// because entries are added at the end.
int indexOfOrAppend(std::vector<int>& list, int value) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == value) return static_cast<int>(i);
  }
  list.push_back(value);
  return static_cast<int>(list.size()) - 1;
}

}  // namespace qb
