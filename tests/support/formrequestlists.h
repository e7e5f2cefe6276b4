// Every non-empty list of the field-request tables by its printed label and position, for tests
// that check which lists a request fills (and that nothing else is filled).
#pragma once

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "physics/forms/differentialforms.h"

namespace qbtest {

using Lists = std::map<std::string, std::vector<qb::PhyFldC>>;

// Builds a key such as "pfc-interior[2]".
inline std::string at(const std::string& name, int i) {
  return name + "[" + std::to_string(i) + "]";
}
// Builds a key such as "pfc-facet[1][0][4]", with the indices in the order in which the table is
// accessed.
inline std::string at(const std::string& name, int r, int s, int c) {
  return name + "[" + std::to_string(r) + "][" + std::to_string(s) + "][" + std::to_string(c) + "]";
}

// Every list of the tables that holds something, by its printed label and position; the
// contracting-star sets as lists in set order.
inline Lists nonEmptyLists(const qb::DiffForm::WeakFormTerms& t) {
  // Empty lists get no entry, so comparing the whole map with an expected one also reveals a list
  // that should not have been filled. The lists are copied, so the result does not depend on t
  // afterwards.
  Lists lists;
  // The labels become map keys and must differ from each other across all three groups, or a later
  // list would replace an earlier one. They are not always the member names: "jumpNoStar" is
  // pfc_facetNeed2ComputeJump_NoStarValues.
  const std::vector<std::pair<std::string, const qb::DiffForm::StageLists*>> stage = {
      {"pfc-interior", &t.pfc_interior},
      {"pfcTFlux-interior", &t.pfcTFlux_interior},
      {"pfcXFlux-interior", &t.pfcXFlux_interior},
      {"pfcSource-interior", &t.pfcSource_interior},
      {"pfc-interiorExact", &t.pfc_interiorExact},
      {"pf-facet-inflowT-Nbr", &t.pf_facet_inflowT_Nbr},
      {"pf-facetTFlux-inflowT-Nbr", &t.pf_facetTFlux_inflowT_Nbr},
      {"pf-facetXFlux-inflowT-Nbr", &t.pf_facetXFlux_inflowT_Nbr}};
  for (const auto& named : stage)
    for (int s = 0; s < 5; ++s)
      if (!(*named.second)[s].empty()) lists[at(named.first, s)] = (*named.second)[s];
  const std::vector<std::pair<std::string, const qb::DiffForm::PairTable*>> pairs = {
      {"pfc-facet", &t.pfc_facet},
      {"pfcTFlux-facet", &t.pfcTFlux_facet},
      {"pfcXFlux-facet", &t.pfcXFlux_facet},
      {"pfcStar-facet", &t.pfcStar_facet},
      {"pfcStar2Val-facet", &t.pfcStar2Val_facet},
      {"facetExact", &t.pfc_facetExact},
      {"facetValuesAll", &t.facetValuesAll},
      {"starNotOnlyContracting", &t.starNotOnlyContracting},
      {"jumpNoStar", &t.pfc_facetNeed2ComputeJump_NoStarValues},
      {"jumpStar", &t.pfc_facetNeed2ComputeJump_StarValues},
      {"averageNoStar", &t.pfc_facetNeed2ComputeAverage_NoStarValues},
      {"averageStar", &t.pfc_facetNeed2ComputeAverage_StarValues}};
  for (const auto& named : pairs)
    for (int r = 0; r < 2; ++r)
      for (int s = 0; s < 5; ++s)
        for (int c = 0; c < 5; ++c)
          if (!(*named.second)[r][s][c].empty())
            lists[at(named.first, r, s, c)] = (*named.second)[r][s][c];
  // These entries are sets, so they are copied into vectors to fit the map; they come out sorted
  // and without duplicates, whatever the order of insertion.
  for (int r = 0; r < 2; ++r)
    for (int s = 0; s < 5; ++s)
      for (int c = 0; c < 5; ++c) {
        const std::set<qb::PhyFldC>& set = t.pfcStarBndryTOnlyContracting_sdX[r][s][c];
        if (!set.empty())
          lists[at("onlyContracting", r, s, c)] =
              std::vector<qb::PhyFldC>(set.begin(), set.end());
      }
  return lists;
}

// One line per list, the key and then a pair (phyF,cT) for each entry. The map sorts its keys, so
// equal contents give equal text, and an empty map gives an empty string.
inline std::string describe(const Lists& lists) {
  std::ostringstream out;
  for (const auto& entry : lists) {
    out << entry.first << ":";
    for (const qb::PhyFldC& p : entry.second) out << " (" << p.phyF << "," << p.cT << ")";
    out << "\n";
  }
  return out.str();
}

}  // namespace qbtest
