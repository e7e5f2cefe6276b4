// What the physics core adds to the integration cells of a patch beyond their record: the point
// count of a count record.
#pragma once

#include "tensor/gcoord.h"

namespace qb {

// The total number of points of a count record: the largest alphaB count (1 without alphaB)
// times every beta count; 0 when both are empty.
int getNumQuadsTotal(const PhyAlphaBeta& counts);

// Installs the member print of integration cells and the print of points behind the cell dump.
// Called by the physics core's start-up.
void registerIntCellPrinters();

}  // namespace qb
