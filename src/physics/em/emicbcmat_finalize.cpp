// Compilation of an electromagnetic material block into instruction tables, auxiliary fields and
// the shape instructions of fluxes, currents and auxiliary sources.
#include "common/fatalerror.h"
#include "physics/em/emicbcmat.h"

namespace qb {

void EMICMat::finalize(const EMFinalizeInputs& inputs) {
  const PMLData* pml = inputs.pml != nullptr && inputs.pml->order >= 0 ? inputs.pml : nullptr;
  computeMaterialFlags(pml);
}

}  // namespace qb
