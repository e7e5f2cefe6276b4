// The projection step of an element's tensor fields at one evaluation point: basis tensors
// contracted with field values, added into the coefficients of the components on one basis.
#include <string>

#include "common/fatalerror.h"
#include "physics/element/phyelementbase.h"

namespace qb {

// Adds one evaluation point's share of a projection straight into the coefficient vectors of the
// physics' own field components. Nothing is cleared and no quadrature weight is applied here, so
// calls for successive q accumulate, and repeating a q counts it twice.
void PhyElementBase::addBasisFieldProducts(
    int derivBasis, int n, int q, const std::vector<std::vector<vTensor<double>>>& basisTensors,
    const std::vector<std::vector<std::vector<vTensor<double>>>>& fieldValues) {
  // Leaves before the checks below, so a bad derivBasis goes unnoticed when there is nothing to
  // add.
  if (numPhysics == 0 || n <= 0) return;
  const auto b = static_cast<std::size_t>(derivBasis);
  QB_CHECK(derivBasis >= 0 && b < dBasisCorrespondingFlds.size() &&
               b < dBasisCorrespondingComps.size() && b < dBasisCorrespondingCompFlds.size(),
           "basis " + std::to_string(derivBasis) + " is not one of the element's " +
               std::to_string(dBasisCorrespondingFlds.size()) + " bases\n");
  // Larger tables pass; entries beyond numPhysics are not read.
  QB_CHECK(static_cast<int>(dBasisCorrespondingFlds[b].size()) >= numPhysics &&
               static_cast<int>(fieldValues.size()) >= numPhysics,
           "the fields of basis " + std::to_string(derivBasis) +
               " or their values do not cover the element's physics\n");
  QB_CHECK(static_cast<int>(basisTensors.size()) >= n,
           "fewer basis tensors than basis functions\n");
  for (int p = 0; p < numPhysics; ++p) {
    const auto pp = static_cast<std::size_t>(p);
    const std::size_t numFields = dBasisCorrespondingFlds[b][pp].size();
    for (std::size_t f = 0; f < numFields; ++f) {
      const std::vector<int>& comps = dBasisCorrespondingComps[b][pp][f];
      const std::vector<phyField*>& compFlds = dBasisCorrespondingCompFlds[b][pp][f];
      // Values and component objects are indexed by list position c, not by the component index
      // stored in comps: with comps {0, 2}, the second pass reads fieldValues[p][f][1].
      for (std::size_t c = 0; c < comps.size(); ++c) {
        QB_DEBUG_CHECK(f < fieldValues[pp].size() && c < fieldValues[pp][f].size() &&
                           c < compFlds.size() && compFlds[c] != nullptr,
                       "a listed component has no value or no coefficients\n");
        const vTensor<double>& V = fieldValues[pp][f][c];
        // Must stay a reference, as the sums below have to land in the component's own vector.
        VECTOR& C = compFlds[c]->pCoef;
        QB_DEBUG_CHECK(C.size() >= static_cast<blitz::sizeType>(n), "a component has fewer coefficients than basis functions\n");
        for (int h = 0; h < n; ++h) {
          const std::vector<vTensor<double>>& column = basisTensors[static_cast<std::size_t>(h)];
          QB_DEBUG_CHECK(q >= 0 && static_cast<std::size_t>(q) < column.size(),
                         "no basis tensor at the evaluation point\n");
          // If point 0 contracts to 0.5 and point 1 to 2, C(h) grows by 2.5 over the two calls;
          // coefficients from n upwards keep their values.
          C(h) += column[static_cast<std::size_t>(q)] * V;
        }
      }
    }
  }
}

}  // namespace qb
