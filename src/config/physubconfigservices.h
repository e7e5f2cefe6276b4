// The operations of the sub-configuration on the error-estimation and energy post-processing
// records it holds, installed from above both libraries.
#pragma once

namespace qb {

// Installs the releases of the post-solution operations and the energy terms and the services of
// phySubConfigServices(); called once at start-up.
void installPhySubConfigServices();

}  // namespace qb
