// A facet form built from its normal's components per coordinate part, for tests and benchmarks
// of physics that read a facet's normal part by part (phase-space runs split space and angles).
#pragma once

#include <cstddef>
#include <vector>

#include "numerics/phyfacetforms.h"

namespace qbtest {

// The form with the given normal per coordinate part; its whole normal is their concatenation.
inline qb::PhyFacetForm facetFormOfParts(const std::vector<std::vector<double>>& parts) {
  qb::PhyFacetForm form(static_cast<int>(parts.size()));
  std::vector<double> all;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    qb::VECTOR v(static_cast<int>(parts[k].size()));
    for (std::size_t i = 0; i < parts[k].size(); ++i) v(static_cast<int>(i)) = parts[k][i];
    form.sdxi[k].resize(v.extent(0));
    form.sdxi[k] = v;
    all.insert(all.end(), parts[k].begin(), parts[k].end());
  }
  form.sdxAll.resize(static_cast<int>(all.size()));
  for (std::size_t i = 0; i < all.size(); ++i) form.sdxAll(static_cast<int>(i)) = all[i];
  form.computeMagnitudes();
  return form;
}

}  // namespace qbtest
