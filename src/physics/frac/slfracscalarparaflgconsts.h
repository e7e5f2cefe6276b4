// The constant tables of the fracture material data: the coefficients of the crack geometric
// function per crack-shape type and one record of constants per traction-separation relation
// (SLFracConstants, kept with the bulk-property registry in the lower solid library). They do not
// depend on input; fracConstantsDefault() carries them for code without a material database at
// hand.
#pragma once

#include "physics/sl/slfracconstants.h"

namespace qb {

// The process's default instance, made on first use.
const SLFracConstants& fracConstantsDefault();

}  // namespace qb
