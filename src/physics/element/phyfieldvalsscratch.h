// The lists a frame keeps between its derivative combinations and sums, so that a holder reused
// point after point stops allocating once their lengths have settled.
#pragma once

#include <vector>

#include "config/phyauxiliaryclasses.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

struct PhyElementFields::CombinationScratch {
  // Per dependency set: entry 0 the interior element, entry j + 1 facet element j.
  std::vector<std::vector<const gVector*>> rows;
  std::vector<std::vector<const dTensor*>> terms;
  std::vector<std::vector<double>> weights;
  // The rows of several targets' common sources, per dependency set (null where absent).
  std::vector<const gVector*> found;
  // The slot values, and the sources of the derivatives, of a jump or an average.
  std::vector<const vTensor<double>*> values;
  std::vector<PhyFldCComponent> sources;
  std::vector<double> sourceWeights;
  // The lists of a single scaled sum.
  std::vector<PhyFldC> base;
  std::vector<PhyFldC> target;
  std::vector<std::vector<PhyFldC>> added;
  std::vector<double> coefficients;

  // `sets` empty row, term and weight lists.
  void clearSets(int sets) {
    const std::size_t n = static_cast<std::size_t>(sets);
    if (rows.size() < n) {
      rows.resize(n);
      terms.resize(n);
      weights.resize(n);
    }
    for (std::size_t k = 0; k < n; ++k) {
      rows[k].clear();
      terms[k].clear();
      weights[k].clear();
    }
  }
};

}  // namespace qb
