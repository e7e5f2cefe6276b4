// The defaults of the conservation-law base for a physics that gives none of its own.
#include <vector>

#include <gtest/gtest.h>

#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/element/phyfieldvals.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Overrides nothing, so every call made through it reaches the default of CLPhysics. That it can
// be instantiated at all shows the base leaves no pure virtual method open.
class BareConservationLaw : public CLPhysics {};

}  // namespace

// Each default has to end in a fatal stop with its own message, so a physics that forgets an
// override cannot carry on with unset fluxes. The arguments are default-constructed because only
// the stop is checked, not a result. The expected strings repeat the base's wording, trailing
// newline included; change both together.
TEST(ConservationLawBase, DefaultsStop) {
  BareConservationLaw physics;
  ptCoords crds;
  PhyFieldVals fv;
  PhyElementFields values;
  GPDescriptor desc;
  QB_EXPECT_FATAL(physics.computeFluxMagnitude(crds, fv, nullptr, -1, ValDValReq{}, 0),
                  "funciton not implemented.\n");
  QB_EXPECT_FATAL(physics.computeSpaceFlux(crds, values, ValDValReq{}, 2, -1),
                  "Specific CL physics should implement this now \n");
  QB_EXPECT_FATAL(physics.computeTimeFlux(desc, crds, values, ValDValReq{}, 2, -1),
                  "Specific CL physics should implement this now \n");
  CellBasisValues basis;
  FacetCrdFlags flags;
  bool both = false;
  std::vector<PhyFldC> a, b;
  QB_EXPECT_FATAL(physics.Compute_RiemannStarValues(crds, fv, basis, 0, 1, intSAssembly, flags,
                                                    ValDValReq{}, both, a, b),
                  "Need to implement this in specific physics \n");
  QB_EXPECT_FATAL(physics.getPointParameter(crds, 0),
                  "CLPhysics::getPointParameter is not available\n");
}
