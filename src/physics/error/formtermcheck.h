// The field terms of an error-measure expression, checked against the cell they are integrated on
// and registered in a sub-configuration's field-request tables.
#pragma once

#include "physics/error/phyoperator.h"
#include "physics/forms/differentialforms.h"

namespace qb {

// Splits expression into its field terms (collectFormTerms) and registers every term without the
// constant flag at stage PostSol on cellType: an interior expression (isInterior) may hold only
// Omega terms, a facet expression only sdX and sdt terms; a term without a normal part stops.
void checkFormTermLists(const PhyOperatorTreeNode& expression, int cellType, bool isInterior,
                        DiffForm::WeakFormTerms& tables);

}  // namespace qb
