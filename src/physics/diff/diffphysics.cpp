/*
 * Registers the maker through which the physics factory builds DiffPhysics objects under pt_DIFF,
 * and defines their construction, destruction and the outflow step that does no work.
 */
#include "physics/diff/diffphysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"
#include "physics/diff/diffsubconfig.h"

namespace qb {

DiffPhysics::DiffPhysics() = default;

DiffPhysics::~DiffPhysics() = default;

bool DiffPhysics::Compute_Facet_outflowT_PostSol(ptCoords&, PhyFieldVals&, CellBasisValues&, int,
                                                 int, const FacetCrdFlags&) {
  return true;
}

namespace {

// The int argument is ignored; ownership passes to the caller.
std::unique_ptr<PhyPhysics> makeDiffPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new DiffPhysics());
}

}  // namespace

void registerDiffPhysics() {
  registerPhysicsMaker(pt_DIFF, &makeDiffPhysics);
  registerDiffSubConfig();
}

}  // namespace qb
