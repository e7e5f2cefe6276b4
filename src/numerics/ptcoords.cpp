#include "numerics/ptcoords.h"

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

PointScaling gPointScaling;

void resetPointScaling() { gPointScaling = PointScaling(); }

// Installed once by the physics core at start-up.
const StateResetRegistrar kPointScalingReset("point scaling", StateScope::PerProcess,
                                             &resetPointScaling);

} // namespace

void setPointScaling(const PointScaling& scaling) { gPointScaling = scaling; }
const PointScaling& getPointScaling() { return gPointScaling; }

double ptCoords::scaledCoordinates(VECTOR& X, double& tau, const PhyElementAccess& element) const {
  if (gPointScaling.scaledCoordinates == nullptr)
    QB_FATAL("scaled coordinates of a point in an element are not available\n");
  return gPointScaling.scaledCoordinates(*this, X, tau, element);
}

double ptCoords::computeScaledDim(VECTOR& X, double& tau, const PhyElementAccess& element) const {
  if (gPointScaling.computeScaledDim == nullptr)
    QB_FATAL("scaled coordinates of a point in an element are not available\n");
  return gPointScaling.computeScaledDim(*this, X, tau, element);
}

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
