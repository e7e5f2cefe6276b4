// Operations of the element whose bodies come with its orders and measures; until then each
// stops, naming itself.
#include "common/fatalerror.h"
#include "physics/element/phyelementbase.h"

namespace qb {

double PhyElementBase::getMaxWaveSpeedOnFacet(const newMesh::CellH&) {
  QB_FATAL("PhyElementBase::getMaxWaveSpeedOnFacet is not available\n");
}

double PhyElementBase::getMaxWaveSpeedAtPoint(const GPDescriptor&, ptCoords&, int) {
  QB_FATAL("PhyElementBase::getMaxWaveSpeedAtPoint is not available\n");
}

}  // namespace qb
