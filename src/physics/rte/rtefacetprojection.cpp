#include "physics/rte/rtefacetprojection.h"

#include "common/fatalerror.h"
#include "numerics/phyfacetforms.h"

namespace qb {

double directionDotNormal(const RTE_Manager& manager, const PhaseSpaceParts& p,
                          const PhyFacetForm& form) {
  // Kept from call to call (the process runs one thread): its lists then need no allocation.
  static FacetCrdFlags flags;
  form.computeCrdFlags(flags);
  const int k = flags.index;
  if (k < 0) return manager.directionDot(p, form.sdxAll, -1);
  QB_DEBUG_CHECK(static_cast<std::size_t>(k) < form.sdxi.size(), "facet form lacks a normal part\n");
  return manager.directionDot(p, form.sdxi[static_cast<std::size_t>(k)], k);
}

}  // namespace qb
