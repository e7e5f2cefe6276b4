// The fracture constants as the fracture code uses them: the default instance with the constant
// tables (SLFracConstants, kept with the bulk-property registry and the completion of fracture
// entries in the lower solid library) for code without a material database at hand, and the
// start-up registration of the fracture manager of scalar material databases.
#pragma once

#include "physics/sl/slfracconstants.h"

namespace qb {

// The process's default instance, made on first use.
const SLFracConstants& fracConstantsDefault();

// Registers SLFracConstants as the manager of scalar material databases of physics type SLFrac,
// installs the interface law as the star computation of interface records and the bulk damage law
// behind the coupled solid stress.
void registerFracture();

}  // namespace qb
