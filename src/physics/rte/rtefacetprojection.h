// The normal speed of radiative transfer at a facet point: the projection of the propagation
// direction on the facet's phase-space normal. Apart from the managers because it reads the facet
// form (the numerics library), which nothing else of the managers needs.
#pragma once

#include "physics/rte/rteauxfunctions.h"

namespace qb {

class PhyFacetForm;

// The normal is classified by coordinate part: when one part alone is significant the projection
// reads that part's normal, otherwise the whole normal (part -1).
double directionDotNormal(const RTE_Manager& manager, const PhaseSpaceParts& p,
                          const PhyFacetForm& form);

}  // namespace qb
