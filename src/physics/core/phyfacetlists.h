#pragma once
// The weak-form facet lists a facet point reads: the row of the facet tables that its normal
// picks, and one list of a table.
#include <vector>

#include "physics/forms/differentialforms.h"

namespace qb {

struct FacetCrdFlags;

// 1 when the facet normal lies in the space part alone (a vertical facet), else 0.
int normalKindOf(const FacetCrdFlags& crdFlags);

// The list [row][stage][cell type] of a facet table; a table that does not reach that far holds
// nothing there.
const std::vector<PhyFldC>& facetListOf(const DiffForm::PairTable& table, int row, int stage,
                                        int cellType);

}  // namespace qb
