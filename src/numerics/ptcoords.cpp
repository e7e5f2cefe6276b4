/*
 * Keeps the local part of a point's coordinate handling: lazy evaluation, copying and resetting
 * for reuse. Conversions between coordinate forms go through three process-wide hooks, which must
 * be installed before the first conversion; a missing one is fatal. A request such as getCoords
 * goes through update, which returns at once when the Cartesian coordinate is computed and
 * otherwise calls the hook. Blocks obtain their basis coordinates in the same lazy way. Because a
 * point's blocks hold pointers to its own members, copying must be followed by relinking, and a
 * reset cuts those links.
 */
#include "numerics/ptcoords.h"

#include <utility>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

PointScaling gPointScaling;
PointCartesianUpdate gCartesianUpdate = nullptr;
BlockBasisUpdate gBlockBasisUpdate = nullptr;

// Puts both function pointers back to null, so scaling calls stop until a new pair is installed.
void resetPointScaling() { gPointScaling = PointScaling(); }
void resetCartesianUpdate() { gCartesianUpdate = nullptr; }
void resetBlockBasisUpdate() { gBlockBasisUpdate = nullptr; }

// Installed once by the physics core at start-up.
const StateResetRegistrar kPointScalingReset("point scaling", StateScope::PerProcess,
                                             &resetPointScaling);
const StateResetRegistrar kCartesianUpdateReset("point Cartesian update", StateScope::PerProcess,
                                                &resetCartesianUpdate);
const StateResetRegistrar kBlockBasisUpdateReset("block basis update", StateScope::PerProcess,
                                                 &resetBlockBasisUpdate);

} // namespace

void setPointScaling(const PointScaling& scaling) { gPointScaling = scaling; }
const PointScaling& getPointScaling() { return gPointScaling; }

void setPointCartesianUpdate(PointCartesianUpdate update) { gCartesianUpdate = update; }
PointCartesianUpdate getPointCartesianUpdate() { return gCartesianUpdate; }

void setBlockBasisUpdate(BlockBasisUpdate update) { gBlockBasisUpdate = update; }
BlockBasisUpdate getBlockBasisUpdate() { return gBlockBasisUpdate; }

// What a reset handle adopts: no cell and no property. Adopting it is assigning a fresh handle,
// without making and dropping one per reset.
const CellGeom kNoGeometry{};
static const CellGeom& noGeometry() { return kNoGeometry; }
void failOwnedWithoutObject() { QB_FATAL("with NULL pointer, value cannot be deletable!\n"); }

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

// With the single entry {1: 4}, direction 1 finds 4 and direction 2 falls back to that same 4.
int QCoord::getExtrusionOrder(int direction) const {
  const auto it = order.beta.find(direction);
  if (it != order.beta.end()) return it->second;
  return order.getFirstBeta();
}

// Looks at the contents of the number record, not at its isSet flag.
bool CellCrd::hasIntegrationBasedQuad() const {
  return i2ePtr != nullptr && quadCPtr != nullptr &&
         (!quadCPtr->int_number.alphaB.empty() || !quadCPtr->int_number.beta.empty());
}

void CellCrd::computeQuadCrd() {
  // A computed block returns before the checks, so it needs neither links nor an installed hook.
  if (basisC.isComputed()) return;
  // A block without cell, link or Cartesian coordinate has nothing to derive them from, whatever
  // the element's basis mode.
  if (pei == nullptr && i2ePtr == nullptr && (XC == nullptr || !XC->computed))
    QB_FATAL("(HasIntegrationBasedQuad() == false)!\n");
  if (gBlockBasisUpdate == nullptr)
    QB_FATAL("basis coordinates of a point from its cells are not available\n");
  // The computed flag is not set here; that is left to the installed function.
  gBlockBasisUpdate(*this);
}

ptCoords::ptCoords() = default;

ptCoords::~ptCoords() = default;

// The held objects start from their default flags and own nothing, so the assignment has nothing
// to release.
ptCoords::ptCoords(const ptCoords& other) : Crd4Field() { *this = other; }

ptCoords& ptCoords::operator=(const ptCoords& other) {
  if (this == &other) return *this;
  quadC = other.quadC;
  XC = other.XC;
  eCrdInterior = other.eCrdInterior;
  eCrdFacet = other.eCrdFacet;
  // The copies above brought along the addresses of the source's members, so this has to come
  // after them; otherwise the links would dangle once the source is gone.
  relink();
  materialInstance.assignFrom(other.materialInstance);
  materialValues.assignFrom(other.materialValues);
  gpi.assignFrom(other.gpi);
  materialDone = other.materialDone;
  quadratureStamp = 0;
  return *this;
}

void ptCoords::relink() {
  // Links that were set point at our own members, never at the source's.
  if (quadC.XC != nullptr) quadC.XC = &XC;
  // Null links stay null, so a block without a quadrature record does not gain one. i2ePtr and pei
  // refer to objects outside the point and stay shared with the source.
  auto relinkBlock = [this](CellCrd& block) {
    if (block.quadCPtr != nullptr) block.quadCPtr = &quadC;
    if (block.XC != nullptr) block.XC = &XC;
  };
  relinkBlock(eCrdInterior);
  for (CellCrd& block : eCrdFacet) relinkBlock(block);
}

void CellCrd::resetKeepingStorage() {
  geometry.adopt(noGeometry());
  i2ePtr = nullptr;
  basisC.alphaB.clear();
  basisC.beta.clear();
  basisC.setComputed(false);
  quadCPtr = nullptr;
  XC = nullptr;
  pei = nullptr;
}

// Going from 6 blocks to 4 resets two and sets them aside; going back to 6 takes those two again.
// Added blocks carry no links, so the caller has to set them. Growth can move the blocks, which
// invalidates pointers to them.
void ptCoords::resizeFacetBlocks(std::size_t n) {
  if (eCrdFacet.size() == n) return;
  while (eCrdFacet.size() > n) {
    eCrdFacet.back().resetKeepingStorage();
    spareFacetBlocks_.push_back(std::move(eCrdFacet.back()));
    eCrdFacet.pop_back();
  }
  if (eCrdFacet.size() < n) eCrdFacet.reserve(n);
  while (eCrdFacet.size() < n) {
    if (spareFacetBlocks_.empty()) {
      eCrdFacet.emplace_back();
    } else {
      eCrdFacet.push_back(std::move(spareFacetBlocks_.back()));
      spareFacetBlocks_.pop_back();
    }
  }
}

void ptCoords::resetKeepingStorage() {
  eCrdInterior.resetKeepingStorage();
  // Sets the facet blocks aside instead of destroying them, which clearing the vector would do.
  resizeFacetBlocks(0);
  // The beta entries survive, so until the next set-up only isSet tells that they are stale.
  for (PhyAlphaBeta* record : {&quadC.order, &quadC.int_number}) {
    record->alphaB.clear();
    record->isSet = false;
  }
  quadC.Alpha.alphaB.clear();
  quadC.Alpha.setComputed(false);
  quadC.int_gpb.adopt(noGeometry());
  quadC.XC = nullptr;
  // Xi keeps its old parts, which are invalid while computed is false.
  XC.X.clear();
  XC.computed = false;
  // The flags 0 and -1 are the ones a new point's members start with.
  gpi.clear(0);
  materialInstance.clear(-1);
  materialValues.clear(-1);
  materialDone = false;
  quadratureStamp = 0;
}

void ptCoords::update() {
  if (XC.computed) return;
  if (gCartesianUpdate == nullptr)
    QB_FATAL("Cartesian coordinates of a point from its cells are not available\n");
  gCartesianUpdate(*this);
}

void ptCoords::getCoords(VECTOR& crd) {
  update();
  const int n = static_cast<int>(XC.X.size());
  // Resizes only on a different length, so a vector reused between points keeps its storage.
  if (static_cast<int>(crd.size()) != n) crd.resize(n);
  for (int i = 0; i < n; ++i) crd(i) = XC.X[static_cast<std::size_t>(i)];
}

void ptCoords::copyCoords(std::vector<double>& crd) {
  update();
  crd = XC.X;
}

}  // namespace qb
