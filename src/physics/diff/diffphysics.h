// The diffusion physics object as the factory builds it: the members of the solid physics, and the
// few bodies it answers itself. Everything else is the base's until the diffusion physics fills it.
#pragma once

#include "physics/core/phyphysicsbase.h"
#include "physics/sl/slphysics.h"

namespace qb {

class DiffPhysics : public PhyPhysics {
public:
  SLSolidMembers solid;

  // The base part, then the solid members as the solid physics builds them.
  DiffPhysics();
  ~DiffPhysics() override;

  // Nothing to do on outflow facets after the solve.
  bool Compute_Facet_outflowT_PostSol(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, int rT,
                                      const FacetCrdFlags& crdFlags) override;
};

// Start-up of the diffusion library: registers its physics maker (type DIFF).
void registerDiffPhysics();

}  // namespace qb
