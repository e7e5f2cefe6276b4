// Operations of the element and of its geometry summary whose bodies come with the element's
// orders, tensor-field numbering and geometry; until then each stops, naming itself.
#include "common/fatalerror.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"

namespace qb {

double PhyElementBase::getMaxWaveSpeedOnFacet(const newMesh::CellH&) {
  QB_FATAL("PhyElementBase::getMaxWaveSpeedOnFacet is not available\n");
}

double PhyElementBase::getMaxWaveSpeedAtPoint(const GPDescriptor&, ptCoords&, int) {
  QB_FATAL("PhyElementBase::getMaxWaveSpeedAtPoint is not available\n");
}

int PhyTensorFieldList::numberDofs(std::vector<PhyTensorField>&, DofLayout&) {
  QB_FATAL("PhyTensorFieldList::numberDofs is not available\n");
}

void PhyGeomProp::updatePatchTimeRange(PhyPatchTimeRange&) const {
  QB_FATAL("PhyGeomProp::updatePatchTimeRange is not available\n");
}

}  // namespace qb
