/*
 * Keeps two function pointers for the process and forwards the integration cells' questions to
 * them. A setter replaces whatever was installed before; a query made while its pointer is null
 * stops with a message instead of calling through it.
 */
#include "physics/core/rteservices.h"

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

RTEExclusionQueryFn exclusionQuery = nullptr;
RTEAngularWeightFn angularWeight = nullptr;

void clearRTEServices() {
  exclusionQuery = nullptr;
  angularWeight = nullptr;
}

// The reset leaves both pointers null, so the services must be installed again before the next
// query.
const StateResetRegistrar kRTEServicesReset("radiative-transfer services of integration cells",
                                            StateScope::PerProcess, &clearRTEServices);

}  // namespace

void setRTEExclusionQuery(RTEExclusionQueryFn fn) { exclusionQuery = fn; }
void setRTEAngularWeight(RTEAngularWeightFn fn) { angularWeight = fn; }

bool rteExcludesCell(const PhyIntCellBASE& cell) {
  if (exclusionQuery == nullptr)
    QB_FATAL("the radiative-transfer exclusion query of integration cells is not available\n");
  return exclusionQuery(cell);
}

double rteAngularWeight(const CellGeom& geometry, const ptCoords& point) {
  if (angularWeight == nullptr)
    QB_FATAL("the radiative-transfer angular weight is not available\n");
  return angularWeight(geometry, point);
}

}  // namespace qb
