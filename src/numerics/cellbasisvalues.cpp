#include "numerics/cellbasisvalues.h"

#include <algorithm>
#include <string>

#include "common/fatalerror.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"

namespace qb {

void BasisPointValues::reset() {
  orderComputed = -1;
  // Flags are cleared in place: the record keeps its storage for the next evaluation.
  status.computeDerOrderMax = -1;
  status.computeH = 0;
  // A few flags each: only the raised ones are written.
  for (int& flag : status.computeDH)
    if (flag != 0) flag = 0;
  for (DerivFlagList& row : status.computeD2H)
    for (int& flag : row)
      if (flag != 0) flag = 0;
}

BasisValuesAtPoint::BasisValuesAtPoint(const PhyElementAccess* element) {
  resizeForElement(element);
}

void BasisValuesAtPoint::resizeForElement(const PhyElementAccess* element) {
  if (element == nullptr) return;
  numBases = element->numBases();
  if (static_cast<int>(values.size()) != numBases)
    values.resize(static_cast<std::size_t>(std::max(numBases, 0)));
}

void BasisValuesAtPoint::reset() {
  for (BasisPointValues& record : values) record.reset();
}

const VECTOR& BasisValuesAtPoint::getSecondDerivative(int b, int i, int j, int p, int q) const {
  QB_CHECK(b >= 0 && b < static_cast<int>(values.size()),
           "basis " + std::to_string(b) + " is not among the point's " +
               std::to_string(values.size()) + " bases\n");
  const BasisPointValues& record = values[static_cast<std::size_t>(b)];
  // Only the pair with the smaller part first is stored.
  const int u = std::min(p, q), v = std::max(p, q);
  const int iu = p <= q ? i : j, jv = p <= q ? j : i;
  const int parts = static_cast<int>(record.status.computeD2H.size());
  QB_CHECK(u >= 0 && v < parts && record.status.computeD2H[static_cast<std::size_t>(u)]
                                                          [static_cast<std::size_t>(v)] > 0,
           "second derivatives of parts " + std::to_string(p) + " and " + std::to_string(q) +
               " are not computed\n");
  const auto& table = record.d2Vals[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)];
  QB_CHECK(iu >= 0 && iu < static_cast<int>(table.size()) && jv >= 0 &&
               jv < static_cast<int>(table[static_cast<std::size_t>(iu)].size()),
           "second-derivative coordinate outside its part\n");
  return table[static_cast<std::size_t>(iu)][static_cast<std::size_t>(jv)];
}

CellBasisValues::CellBasisValues(const PhyIntCellBASE& cell) { resizeForIntCell(cell); }

namespace {

// Sized for the link's element, or emptied when the link has none, so that no record of an
// earlier element stays behind.
void sizeForLink(BasisValuesAtPoint& set, const IntCellBase* link) {
  if (link != nullptr && link->eh.hasElement()) {
    set.resizeForElement(link->eh.peb);
    return;
  }
  set.values.clear();
  set.numBases = -1;
}

}  // namespace

void CellBasisValues::resizeForIntCell(const PhyIntCellBASE& cell) {
  sizeForLink(interior, cell.InteriorInt ? &cell.interiorIntBase : nullptr);
  if (facets.size() != cell.facetsBase.size()) facets.resize(cell.facetsBase.size());
  for (std::size_t k = 0; k < facets.size(); ++k) sizeForLink(facets[k], &cell.facetsBase[k]);
}

void CellBasisValues::reset() {
  computed = false;
  interior.reset();
  for (BasisValuesAtPoint& facet : facets) facet.reset();
}

}  // namespace qb
