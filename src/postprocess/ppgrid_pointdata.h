// Reading and writing the tensors of grid point data by the entries of an extraction record, shared
// by the grid's value transfers and its element fields. Lookups never grow a point's tables.
#pragma once

#include <typeinfo>

#include "postprocess/genptdata_ppwtens.h"
#include "postprocess/tensorextraction.h"

namespace qb {
namespace ppgrid_detail {

// The result data of a point, or null for none or another kind.
inline GenPtData_PPWTens* resultData(GenPtData* g) {
  if (g == nullptr) return nullptr;
  // The exact class is the usual case and costs no cast through the hierarchy.
  if (typeid(*g) == typeid(GenPtData_PPWTens)) return static_cast<GenPtData_PPWTens*>(g);
  return dynamic_cast<GenPtData_PPWTens*>(g);
}

// The tensor of entry i in d, or null when d has no such slot.
inline vTensor<double>* findEntry(GenPtData_PPWTens* d, const GenPtData_TensorExractionInst& s,
                                  int i) {
  if (d == nullptr) return nullptr;
  const int p = s.phyi[i], g = s.gr[i], sg = s.sgr[i], r = s.tenind0[i], c = s.tenind1[i];
  if (p < 0 || p >= static_cast<int>(d->physicsTensors.size()) || (d->b_initialized && p >= d->numPhys))
    return nullptr;
  GroupTensorTable& table = d->physicsTensors[p];
  if (!table.hasCell(g, sg)) return nullptr;
  TensorTable& cell = table.groups[g][sg];
  if (r < 0 || r >= cell.numRows || r >= static_cast<int>(cell.rows.size()) || c < 0 ||
      c >= static_cast<int>(cell.rows[r].size()))
    return nullptr;
  return &cell.rows[r][c];
}

}  // namespace ppgrid_detail
}  // namespace qb
