#include "numerics/ptcoords.h"

#include "common/fatalerror.h"

namespace qb {

int QCoord::getExtrusionOrder(int direction) const {
  const auto it = order.beta.find(direction);
  if (it != order.beta.end()) return it->second;
  return order.getFirstBeta();
}

bool CellCrd::hasIntegrationBasedQuad() const {
  return i2ePtr != nullptr && quadCPtr != nullptr &&
         (!quadCPtr->int_number.alphaB.empty() || !quadCPtr->int_number.beta.empty());
}

void CellCrd::computeQuadCrd() {
  if (basisC.isSet) return;
  if (!hasIntegrationBasedQuad()) QB_FATAL("(HasIntegrationBasedQuad() == false)!\n");
  // Mapping quadrature coordinates into the element cell needs the cell geometry.
  QB_FATAL("basis coordinates from the cell geometry are not available\n");
}

ptCoords::ptCoords(const ptCoords& other)
    : eCrdInterior(other.eCrdInterior), eCrdFacet(other.eCrdFacet), quadC(other.quadC) {
  relink(other);
}

ptCoords& ptCoords::operator=(const ptCoords& other) {
  if (this == &other) return *this;
  quadC = other.quadC;
  eCrdInterior = other.eCrdInterior;
  eCrdFacet = other.eCrdFacet;
  relink(other);
  return *this;
}

void ptCoords::relink(const ptCoords& other) {
  // Blocks that pointed at the source's quadrature coordinate now point at ours.
  if (eCrdInterior.quadCPtr == &other.quadC) eCrdInterior.quadCPtr = &quadC;
  for (CellCrd& block : eCrdFacet)
    if (block.quadCPtr == &other.quadC) block.quadCPtr = &quadC;
}

}  // namespace qb
