// The facet forms of integration cells: how a cell fills the geometry interface of its points
// (measure factor, local facet frame, the facet forms of its facet links with their match flags and
// scale factors), its own geometry interface and local-frame instance, and the weight factor of
// its quadrature by measure type. The operations of PhyIntCellBASE declared in
// numerics/phyintcell.h are defined here; the facet-form records are numerics/phyfacetforms.h.
#pragma once

#include "numerics/phyfacetforms.h"

namespace qb {

class ptCoords;

// The weight factor of a quadrature point by measure type (intTypeT): Omega the measure factor of
// the point's geometry interface; sdt the time entry of its first facet form; abs_sdt its absolute
// value. measure1 and every other type stop.
double quadWeightFunction(const ptCoords& point, int intType);

}  // namespace qb
