/*
 * Keeps one mesh point consistent across its coordinate descriptions: Cartesian with its space and
 * time parts, local to the integration cell, and natural or basis coordinates of the interior and
 * facet element cells meeting there. Conversions run on demand from whichever description is
 * flagged as computed, and a Cartesian result is split by the run's coordinate manager. The set-up
 * routines point the blocks at the point's own XC and quadC, so those must be filled or flagged
 * stale before a block is asked for anything. With the blocks in place, computeGpi builds or
 * borrows the facet geometry interface, and getMaterialPointData finds material values through the
 * blocks' elements.
 */
#include "physics/core/ptcoords.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "config/coordmanager.h"
#include "config/phycellmatdata.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/physubconfigmatdb.h"
#include "config/scalarfunctionsdg.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/phyelement.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phygeominterface.h"

namespace qb {

void noRunCoordManager() { QB_FATAL("the run's coordinate manager is not set\n"); }

// The element cell decides when it is set; the integration link is the fallback, so a block whose
// link has an element but no position in it still reaches that element. Null is a possible answer
// and callers have to test for it.
PhyElementAccess* blockElement(const CellCrd& block) {
  if (block.pei != nullptr) return block.pei->element();
  if (block.i2ePtr != nullptr) return block.i2ePtr->eh.peb;
  return nullptr;
}

// Returns the level the geometry really reaches, which may be lower than the one requested.
// checkBlock relies on that to recognise a cell whose map is not affine.
int ensureBlockGeometry(CellCrd& block, int level) {
  const newMesh::CellH cell = block.geometryCell();
  if (cell.IsNull()) QB_FATAL("the point's block has no cell to take its geometry from\n");
  return block.geometry.ensureLevel(cell, level);
}

namespace {

// One block is enough: the set-ups give all blocks of a point the same XC, so filling it through
// one makes it current for the others. The interior block is preferred, then the first facet block
// with an element cell.
void updatePointFromBlocks(ptCoords& point) {
  if (point.XC.computed) return;
  if (point.eCrdInterior.pei != nullptr) {
    point.eCrdInterior.computeCartesian();
    return;
  }
  for (CellCrd& block : point.eCrdFacet) {
    if (block.pei != nullptr) {
      block.computeCartesian();
      return;
    }
  }
  // No block has a cell: the interior block reports what is missing.
  point.eCrdInterior.computeCartesian();
}

void printCrdList(std::ostream& out, const std::vector<double>& values) {
  out << "sz\t" << values.size();
  for (double v : values) out << "\t" << v;
}

// The facet index of a facet block in its geometry cell, -1 for an interior block.
int blockFacetIndex(const CellCrd& block) {
  if (block.pei != nullptr) return block.pei->facetIndex();
  if (block.i2ePtr != nullptr && block.i2ePtr->eh.hasElement() && block.i2ePtr->eh.isFacet())
    return block.i2ePtr->eh.getFacetIndexBase();
  return -1;
}

// Positions of cell a's vertices among cell b's; false when one is not a vertex of b or b is
// neither a's dimension nor one above.
bool vertexPositions(const newMesh::CellH& a, const newMesh::CellH& b, std::vector<int>& map) {
  // Kept per thread so that repeated look-ups reuse the storage.
  thread_local std::vector<newMesh::CellH> va, vb;
  a.GetVertices(va);
  b.GetVertices(vb);
  // The vertex counts stand in for the dimensions: a triangle with 3 vertices passes against
  // another triangle or a tetrahedron with 4, but not against a segment with 2.
  if (vb.size() != va.size() && vb.size() != va.size() + 1) return false;
  map.resize(va.size());
  for (std::size_t j = 0; j < va.size(); ++j) {
    const auto at = std::find(vb.begin(), vb.end(), va[j]);
    if (at == vb.end()) return false;
    // For a = (7, 9) and b = (9, 4, 7) the map becomes {2, 0}. When a later vertex is not found
    // the map is left half written, so it may be read only after a true result.
    map[j] = static_cast<int>(at - vb.begin());
  }
  return true;
}

// What transferLocalCrd gives for a cell onto itself (every vertex in its place): the first k - 1
// of the k vertices' local coordinates, and a zero for a cell with more vertices than a simplex.
void sameCellLocalCrd(const newMesh::CellH& cell, const std::vector<double>& alpha,
                      std::vector<double>& out) {
  const int k = cell.GetNumVertices();
  QB_CHECK(k >= 1, "a local coordinate transfer needs a vertex map\n");
  QB_CHECK(static_cast<int>(alpha.size()) >= k - 1,
           "a local coordinate transfer has fewer coordinates than the vertex map asks\n");
  // A simplex has one vertex more than its dimension. A triangle (k = 3, dimension 2) gives n = 3
  // and two coordinates; a quadrilateral (k = 4, dimension 2) gives n = 5, so three coordinates
  // are copied and a fourth is set to 0.
  const int n = cell.GetDimension() == k - 1 ? k : k + 1;
  out.assign(alpha.begin(), alpha.begin() + (k - 1));
  out.resize(static_cast<std::size_t>(n - 1), 0.0);
}

const char* const kNonConstantJacobianBlock =
    "Need to update the function so that it can handle non-constant Jacobian, must use X to do "
    "this, perhaps getting X from quadC then in this turning X -> Alpha for the element\n";

// After a block gets its element cell: natural coordinates need an affine cell map.
void checkBlock(CellCrd& block) {
  // Elements with another basis mode are let through because they map the Cartesian coordinate
  // themselves. A block without an element passes too; updateBlockBasis stops on it if its basis
  // coordinates are ever needed.
  PhyElementAccess* element = blockElement(block);
  if (element == nullptr || element->basisMode() != naturalM) return;
  if (ensureBlockGeometry(block, 2) < 2) QB_FATAL(kNonConstantJacobianBlock);
}

// Null when the link has no element or no position inside it. The block then has only its link,
// through which blockElement can still answer.
const PhyElementCellAccess* elementCellOf(const IntCellBase& link) {
  const IntCell2ElementInfo& eh = link.eh;
  if (!eh.hasElement() || eh.locInElement < 0) return nullptr;
  return eh.peb->elementCellAccess(eh.isInterior(), eh.locInElement);
}

// A block linked to the point's quadrature and Cartesian coordinates, through link (may be
// null) to element cell pei.
void linkBlock(ptCoords& point, CellCrd& block, const IntCellBase* link,
               const PhyElementCellAccess* pei) {
  // The reset has to come before the links are stored, and the check after them, because it finds
  // the element through pei or i2ePtr.
  block.resetKeepingStorage();
  block.XC = &point.XC;
  block.quadCPtr = &point.quadC;
  block.i2ePtr = link;
  block.pei = pei;
  checkBlock(block);
}

// The quadrature coordinate's cell becomes ch; the property of another cell is dropped.
void setQuadratureCell(QCoord& quadC, const newMesh::CellH& ch) {
  CellGeom& geometry = quadC.int_gpb;
  // For an unchanged cell the attached property stays, so geometry levels already computed for it
  // are used again.
  if (geometry.ch != ch) {
    // A handle without a property (a reset point's) only takes the new handle's flag; one with a
    // property drops it as the assignment of a new handle does.
    if (geometry.geomPropPtr == nullptr)
      geometry.isConstantJacobian = true;
    else
      geometry = CellGeom();
  }
  geometry.ch = ch;
}

// Blocks of a point with a quadrature coordinate in cell: the interior block when the cell is
// interior, one facet block per side.
void setQuadratureBlocks(ptCoords& point, const PhyIntCellBASE& cell) {
  // Without an interior link the interior block still reaches the point's coordinates.
  if (cell.InteriorInt)
    linkBlock(point, point.eCrdInterior, &cell.interiorIntBase, elementCellOf(cell.interiorIntBase));
  else
    linkBlock(point, point.eCrdInterior, nullptr, nullptr);
  point.resizeFacetBlocks(cell.facetsBase.size());
  // Each block stores a pointer into cell.facetsBase, so the cell must stay where it is, with its
  // side list not reallocated, for as long as the blocks are used.
  for (std::size_t j = 0; j < cell.facetsBase.size(); ++j)
    linkBlock(point, point.eCrdFacet[j], &cell.facetsBase[j], elementCellOf(cell.facetsBase[j]));
}

// Basis coordinates of a block: natural coordinates for a cell-based basis, else the element's
// map of the Cartesian coordinate.
void updateBlockBasis(CellCrd& block) {
  if (block.basisC.isComputed()) return;
  PhyElementAccess* element = blockElement(block);
  if (element != nullptr && element->basisMode() == naturalM) {
    // Natural coordinates live in alphaB alone; beta is emptied so that extrusion parts from an
    // earlier use do not remain beside them.
    block.computeNaturalCrd(block.basisC.alphaB);
    block.basisC.beta.clear();
  } else {
    if (block.XC == nullptr) QB_FATAL("(XC == NULL)!\n");
    // The element's map reads X, so a stale XC is first brought up to date from the quadrature
    // coordinate. A block without one has no other source here and stops the run.
    if (!block.XC->computed) {
      if (!block.hasIntegrationBasedQuad()) QB_FATAL("(HasIntegrationBasedQuad() == false)!\n");
      block.quadCPtr->computeCartesian();
    }
    if (element == nullptr)
      QB_FATAL("the point's block has no element to give its basis coordinates\n");
    element->globalToBasisCrd(block.XC->X, block.basisC);
  }
  // Raised only after either route has filled basisC; the test at the top then makes later calls
  // return at once.
  block.basisC.setComputed(true);
}

void copyPointCoordinates(ptCoords& point, std::vector<double>& coords) { point.copyCoords(coords); }

}  // namespace

// Hands the conversions above to the setters that other code calls them through. It has to run
// before the first use of those hooks; a second run installs the same functions again.
void installPointCoordinateOperations() {
  setPointCartesianUpdate(&updatePointFromBlocks);
  setBlockBasisUpdate(&updateBlockBasis);
  PointScaling scaling;
  scaling.scaledCoordinates = &evaluateElementGeometry;
  scaling.computeScaledDim = &computeScaledDimension;
  setPointScaling(scaling);
  // Time functions of boundary, initial and source data read the point's spacetime coordinate.
  setFlagDataPointCoordinates(&copyPointCoordinates);
}

// ---- SplitCrd ----

void SplitCrd::setFull(const std::vector<double>& full) {
  // X and its split parts are replaced together and the flag is raised last, so a computed
  // coordinate has an Xi that matches its X.
  X = full;
  runCoordManager().split(X, Xi);
  computed = true;
}

double SplitCrd::getTime() const {
  const CoordManager& manager = runCoordManager();
  // A negative timeIndex means that the run has no time part; the time of every point then reads
  // as 0 instead of being an error.
  if (manager.timeIndex < 0) return 0.0;
  const auto part = static_cast<std::size_t>(manager.timeIndex);
  QB_CHECK(part < Xi.size() && !Xi[part].empty(), "time part of a coordinate is not split\n");
  return Xi[part][0];
}

void SplitCrd::getSpacePart(VECTOR& space) const {
  const CoordManager& manager = runCoordManager();
  QB_CHECK(manager.spaceIndex >= 0 && static_cast<std::size_t>(manager.spaceIndex) < Xi.size(),
           "space part of a coordinate is not split\n");
  const std::vector<double>& part = Xi[static_cast<std::size_t>(manager.spaceIndex)];
  const int n = static_cast<int>(part.size());
  // Resized only on a size change, so a caller that passes the same vector for many points keeps
  // its storage.
  if (static_cast<int>(space.size()) != n) space.resize(n);
  for (int i = 0; i < n; ++i) space(i) = part[static_cast<std::size_t>(i)];
}

double SplitCrd::getSpaceAndTime(VECTOR& space) const {
  getSpacePart(space);
  return getTime();
}

void SplitCrd::getPart(int part, std::vector<double>& out) const {
  // Part numbers are positions in Xi, so with a space and a time part 0 and 1 are accepted and 2
  // stops the run. The same happens for every number while Xi has not been split.
  if (part < 0 || static_cast<std::size_t>(part) >= Xi.size())
    QB_FATAL("coordinate part " + std::to_string(part) + " does not exist\n");
  out = Xi[static_cast<std::size_t>(part)];
}

void SplitCrd::getFullAsTensor(VECTOR& out) const {
  const int n = static_cast<int>(X.size());
  if (static_cast<int>(out.size()) != n) out.resize(n);
  for (int i = 0; i < n; ++i) out(i) = X[static_cast<std::size_t>(i)];
}

int SplitCrd::getSpaceSize() const {
  const CoordManager& manager = runCoordManager();
  // Unlike getSpacePart, a missing or not yet split space part is no error here and simply has
  // size 0.
  if (manager.spaceIndex < 0 || static_cast<std::size_t>(manager.spaceIndex) >= Xi.size()) return 0;
  return static_cast<int>(Xi[static_cast<std::size_t>(manager.spaceIndex)].size());
}

// ---- QCoord ----

void QCoord::computeAlphaFromNumber(int baseDim) {
  // The number selects a row and the order selects the rule, so the result is a copy of a
  // precomputed quadrature point and needs no cell geometry beyond the base dimension.
  if (!int_number.isSet) QB_FATAL("!int_number.isSet()\n");
  const PhyPreCompute* pre = runPreCompute();
  if (pre == nullptr) QB_FATAL("the run's precomputed quadrature rules are not set\n");
  Alpha.alphaB.clear();
  const int baseOrder = singleAlphaEntry(order.alphaB);
  // A vertex (baseDim 0) or a negative base order has no base coordinates. alphaB then stays empty
  // and only the extrusion parts are filled.
  if (baseDim > 0 && baseOrder >= 0) {
    if (int_number.alphaB.empty()) QB_FATAL("the point has no number for the base part\n");
    const int q = int_number.alphaB[0];
    // Row q holds the coordinates of point q: with baseDim 2 and q = 3, the first two values of
    // row 3 become alphaB.
    const double* row = pre->integrationPoints(baseDim, baseOrder).rowData(q);
    Alpha.alphaB.assign(row, row + baseDim);
  }
  Alpha.beta.clear();
  // An extrusion part is one-dimensional, so its rule is taken for dimension 1 and one value per
  // part is read. A part with an order but no number stops the run.
  for (const auto& [part, partOrder] : order.beta) {
    const auto number = int_number.beta.find(part);
    if (number == int_number.beta.end())
      QB_FATAL("the point has no number for extrusion part " + std::to_string(part) + "\n");
    Alpha.beta[part] = pre->integrationPoints(1, partOrder).rowData(number->second)[0];
  }
  Alpha.setComputed(true);
}

void QCoord::computeAlphaFromNumber() {
  if (!int_number.isSet) QB_FATAL("!int_number.isSet()\n");
  if (int_gpb.ch.IsNull())
    QB_FATAL("int_gpb.ch not set, void QCoord::set_QCoord(GCH ch) should have been called "
             "first\n");
  // The base dimension comes from the integration cell, which is why the cell must be attached
  // before this overload is used.
  computeAlphaFromNumber(getCellDimension(int_gpb.ch));
}

// A cell that reaches level 2 is only attached and nothing is computed. Below that level Alpha and
// the Cartesian coordinate are computed at once, so number and order must already be set, and XC
// must be flagged stale or its old value would be kept.
void QCoord::set_QCoord(const newMesh::CellH& ch) {
  // A handle still holding another cell's property would answer for the wrong cell.
  if (int_gpb.ch != ch) int_gpb = CellGeom();
  int_gpb.ch = ch;
  if (int_gpb.ensureLevel(ch, 2) < 2) {
    computeAlphaFromNumber();
    computeCartesian();
  }
}

void QCoord::computeAlpha() {
  if (Alpha.isComputed()) return;
  // A point number takes precedence over the Cartesian coordinate, since the rule gives the local
  // coordinates directly. Whoever wants Alpha to follow X must clear int_number.isSet first, as
  // setCartesianInCell does.
  if (int_number.isSet) {
    computeAlphaFromNumber();
    return;
  }
  if (XC == nullptr) QB_FATAL("(XC == NULL)\n");
  if (!XC->computed) QB_FATAL("no way to set quad coordinate!\n");
  if (int_gpb.ch.IsNull())
    QB_FATAL("int_gpb.ch not set, void QCoord::set_QCoord(GCH ch) should have been called "
             "first\n");
  // Without a number, the inverse cell map turns the Cartesian coordinate into local ones; this is
  // why XC has to be computed at this point.
  int_gpb.globalToQuadCrd(XC->X, Alpha);
  Alpha.setComputed(true);
}

void QCoord::computeCartesian() {
  if (XC == nullptr) QB_FATAL("(XC == NULL)\n");
  if (XC->computed) return;
  // A numbered point may not have its Alpha yet, so it is looked up first. If Alpha is still
  // missing there is nothing to map from.
  if (!Alpha.isComputed() && int_number.isSet) computeAlphaFromNumber();
  if (!Alpha.isComputed()) QB_FATAL("no way to set Cartesian coordinate!\n");
  if (int_gpb.ch.IsNull())
    QB_FATAL("int_gpb.ch not set, void QCoord::set_QCoord(GCH ch) should have been called "
             "first\n");
  // setQuadratureCell can leave a handle that has a cell but no property, so the property must be
  // made before the next line dereferences it. The level reached is not tested: a cell below level
  // 2 goes through the same call.
  int_gpb.ensureLevel(int_gpb.ch, 2);
  int_gpb.geomPropPtr->localPointToGlobal(Alpha, XC->X);
  runCoordManager().split(XC->X, XC->Xi);
  XC->computed = true;
}

// ---- CellCrd ----

const GPDescriptor* CellCrd::getGPDescriptor() const {
  return pei == nullptr ? nullptr : pei->descriptor();
}

// Looks through pei only. A block that has just an integration link gives null here, although
// blockElement would find its element.
PhyElementAccess* CellCrd::getElement() const { return pei == nullptr ? nullptr : pei->element(); }

void CellCrd::computeCartesian() {
  if (XC == nullptr) QB_FATAL("(XC == NULL)!\n");
  if (XC->computed) return;
  // The quadrature coordinate is preferred over basisC. It writes through its own XC pointer,
  // which the set-ups make the same object as this block's XC; with different objects this block's
  // coordinate would stay stale.
  if (quadCPtr != nullptr) {
    // Goes straight to the number, not through computeAlpha: that would need a computed XC for a
    // point without a number, and XC is what is being sought.
    if (!quadCPtr->Alpha.isComputed()) quadCPtr->computeAlphaFromNumber();
    quadCPtr->computeCartesian();
    return;
  }
  if (basisC.isComputed()) {
    // Makes sure that geomPropPtr exists before the natural-coordinate branch uses it.
    ensureBlockGeometry(*this, 2);
    PhyElementAccess* element = blockElement(*this);
    // Natural coordinates are the cell's own local coordinates; other modes are the element's.
    if (element == nullptr || element->basisMode() == naturalM)
      geometry.geomPropPtr->localPointToGlobal(basisC, XC->X);
    else
      element->basisCrdToGlobal(basisC, XC->X);
    runCoordManager().split(XC->X, XC->Xi);
    XC->computed = true;
    return;
  }
  QB_FATAL("quad, cartesian, and basis coord are all not computed!\n");
}

// ---- ptCoords ----

void ptCoords::setCartesianCrd(const std::vector<double>& crd) {
  XC.setFull(crd);
  // A stamp from an earlier position must not outlive the new coordinate; the other set-ups clear
  // it as well.
  quadratureStamp = 0;
}

void ptCoords::setCartesianCrd(const VECTOR& crd) {
  // Writes into X directly to avoid a temporary vector. The steps must stay the same as in
  // SplitCrd::setFull: fill X, split it, raise the flag.
  std::vector<double>& x = XC.X;
  x.resize(static_cast<std::size_t>(crd.size()));
  for (int i = 0; i < static_cast<int>(crd.size()); ++i) x[static_cast<std::size_t>(i)] = crd(i);
  runCoordManager().split(x, XC.Xi);
  XC.computed = true;
  quadratureStamp = 0;
}

// XC keeps its value and flag. The interior block is given only its element cell and XC, and facet
// blocks from an earlier set-up are dropped.
void ptCoords::setInteriorCell(const PhyElementCellAccess* cell) {
  eCrdInterior.resetKeepingStorage();
  eCrdInterior.pei = cell;
  eCrdInterior.XC = &XC;
  resizeFacetBlocks(0);
  quadratureStamp = 0;
}

const CellCrd& ptCoords::getBlock(int eIndex) const {
  if (eIndex < -1) QB_FATAL("invalid e_Index");
  // The interior block has index -1 and the facet blocks count from 0, so a point with two facet
  // blocks accepts -1, 0 and 1.
  if (eIndex == -1) return eCrdInterior;
  if (static_cast<std::size_t>(eIndex) >= eCrdFacet.size())
    QB_FATAL("e_Index " + std::to_string(eIndex) + " is past the point's " +
             std::to_string(eCrdFacet.size()) + " facet blocks\n");
  return eCrdFacet[static_cast<std::size_t>(eIndex)];
}

const GPDescriptor* ptCoords::getGPDescriptor(int eIndex) const {
  return getBlock(eIndex).getGPDescriptor();
}

PhyElementAccess* ptCoords::getElement(int eIndex) const {
  // Every negative index is taken as the interior block here, whereas getGPDescriptor stops the
  // run for anything below -1.
  return getBlock(eIndex < 0 ? -1 : eIndex).getElement();
}

void ptCoords::getElements(PhyElementAccess*& interior,
                           std::vector<PhyElementAccess*>& facets) const {
  interior = eCrdInterior.getElement();
  // Positions match eCrdFacet; a block without an element cell leaves a null in its place, so the
  // list never gets shorter than the blocks.
  facets.resize(eCrdFacet.size());
  for (std::size_t i = 0; i < eCrdFacet.size(); ++i) facets[i] = eCrdFacet[i].getElement();
}

// ---- CellCrd: natural coordinates and facet data ----

newMesh::CellH CellCrd::geometryCell() const {
  if (pei != nullptr) return pei->geometryCell();
  if (i2ePtr != nullptr && i2ePtr->eh.hasElement())
    return i2ePtr->eh.isInterior() ? i2ePtr->eh.geomCell : i2ePtr->eh.interiorGeomCell;
  return newMesh::CellH();
}

void CellCrd::computeNaturalCrd(std::vector<double>& out) {
  // Needed even when a shortcut below returns early, because the last route dereferences
  // geometry.geomPropPtr without a test.
  ensureBlockGeometry(*this, 2);
  if (i2ePtr != nullptr && quadCPtr != nullptr && !quadCPtr->int_gpb.ch.IsNull()) {
    const newMesh::CellH cell = geometryCell();
    if (quadCPtr->int_gpb.ch == cell) {
      // The integration cell is this cell: every vertex keeps its place, so the local
      // coordinates are the point's own, without looking the vertices up.
      quadCPtr->computeAlpha();
      sameCellLocalCrd(cell, quadCPtr->Alpha.alphaB, out);
      return;
    }
    // The integration cell is one of this cell's facets: its local coordinates carry over vertex
    // by vertex.
    thread_local std::vector<int> map;
    // If the vertices do not match, control falls through to the Cartesian route below, which
    // works for cells that share no vertices with the integration cell.
    if (vertexPositions(quadCPtr->int_gpb.ch, cell, map)) {
      quadCPtr->computeAlpha();
      transferLocalCrd(quadCPtr->int_gpb.ch, cell, map, quadCPtr->Alpha.alphaB, out);
      return;
    }
  }
  if (XC == nullptr) QB_FATAL("(XC == NULL)!\n");
  // The inverse map needs a current X. Without a quadrature coordinate to compute it from, a stale
  // XC cannot be repaired here.
  if (!XC->computed) {
    if (!hasIntegrationBasedQuad()) QB_FATAL("(b_hasIntBasedQuad == false)!\n");
    quadCPtr->computeCartesian();
  }
  const gCellGeomProp& g = *geometry.geomPropPtr;
  QB_CHECK(static_cast<int>(XC->X.size()) >= g.getCrdDim(),
           "a global point has too few coordinates\n");
  // The result has one value per cell dimension, while X may be longer because only a minimum of
  // getCrdDim() values is required.
  out.resize(static_cast<std::size_t>(g.getCellDim()));
  g.globalToLocal(XC->X.data(), 1, out.data(), 1);
}

double CellCrd::getFacetData(VECTOR& sdx) {
  const int facet = blockFacetIndex(*this);
  if (facet < 0) QB_FATAL("Function must be called for faces only\n");
  // The coordinate maps ask for level 2; the facet vectors and measures read below need level 4.
  // The find calls still catch a geometry that has no entry for this facet.
  ensureBlockGeometry(*this, 4);
  const gCellGeomProp& g = *geometry.geomPropPtr;
  const auto vector = g.sdx4Facets.find(facet);
  const auto measure = g.facetMeasure.find(facet);
  if (vector == g.sdx4Facets.end() || measure == g.facetMeasure.end())
    QB_FATAL("the cell geometry has no facet vector for facet " + std::to_string(facet) + "\n");
  const int n = static_cast<int>(vector->second.size());
  if (static_cast<int>(sdx.size()) != n) sdx.resize(n);
  for (int i = 0; i < n; ++i) sdx(i) = vector->second[static_cast<std::size_t>(i)];
  // The facet vector goes out through sdx and its measure is the return value, both for the same
  // facet.
  return measure->second;
}

// ---- ptCoords: set-ups from an integration cell ----

void ptCoords::setCartesianCrdInIntCell(const PhyIntCellBASE& cell,
                                        const std::vector<double>& crd) {
  // Only a point without facet blocks is accepted, so a reused point must have them removed before
  // it comes here again.
  if (!eCrdFacet.empty()) QB_FATAL("eCrdFacet size 0, may not be a bug, need to fix it\n");
  XC.setFull(crd);
  quadratureStamp = 0;
  // These blocks get no integration link and no quadrature pointer, so their natural coordinates
  // come from XC through the inverse cell map.
  auto cartesianBlock = [this](CellCrd& block, const PhyElementCellAccess* cellAccess) {
    block.resetKeepingStorage();
    block.pei = cellAccess;
    block.XC = &XC;
    checkBlock(block);
  };
  cartesianBlock(eCrdInterior, cell.InteriorInt ? elementCellOf(cell.interiorIntBase) : nullptr);
  resizeFacetBlocks(cell.facetsBase.size());
  for (std::size_t j = 0; j < cell.facetsBase.size(); ++j)
    cartesianBlock(eCrdFacet[j], elementCellOf(cell.facetsBase[j]));
  quadC.XC = &XC;
  // Alpha still belongs to the former position, so its flag is dropped before computeGpi asks for
  // the local coordinates.
  quadC.Alpha.setComputed(false);
  setQuadratureCell(quadC, cell.geomCellBase);
  computeGpi(cell);
}

void setCartesianCrdInIntCellAsSibling(ptCoords& point, const ptCoords& sibling,
                                       const PhyIntCellBASE& cell, const std::vector<double>& crd) {
  // The sibling lends only what its own Cartesian set-up on this cell gave: one block per link of
  // the cell, each on the element cell of its link.
  const PhyElementCellAccess* interior =
      cell.InteriorInt ? elementCellOf(cell.interiorIntBase) : nullptr;
  // Lending from the point to itself is excluded because resetting a block would wipe the data
  // being read. The remaining tests compare cell, links and element cells one by one, and the loop
  // below ends at the first mismatch.
  bool lends = &sibling != &point && point.eCrdFacet.empty() &&
               sibling.quadC.int_gpb.ch == cell.geomCellBase &&
               sibling.eCrdInterior.i2ePtr == nullptr && sibling.eCrdInterior.pei == interior &&
               sibling.eCrdFacet.size() == cell.facetsBase.size();
  for (std::size_t j = 0; lends && j < cell.facetsBase.size(); ++j)
    lends = sibling.eCrdFacet[j].i2ePtr == nullptr &&
            sibling.eCrdFacet[j].pei == elementCellOf(cell.facetsBase[j]);
  if (!lends) {
    // A sibling that does not match costs only the shortcut: the full set-up gives the point
    // everything by itself.
    point.setCartesianCrdInIntCell(cell, crd);
    return;
  }
  point.XC.setFull(crd);
  point.quadratureStamp = 0;
  // The blocks as the full set-up makes them, with the sibling's cell geometry where the block
  // check asks for one (a borrowed one only: an owned one goes with its sibling).
  auto lendBlock = [&point](CellCrd& block, const CellCrd& from) {
    block.resetKeepingStorage();
    block.pei = from.pei;
    block.XC = &point.XC;
    PhyElementAccess* element = blockElement(block);
    if (element == nullptr || element->basisMode() != naturalM) return;
    const CellGeom& geometry = from.geometry;
    // Level 2 is what checkBlock would ensure, so a geometry already there, for the same cell, has
    // passed that check and can be copied instead of computed again.
    if (!geometry.ch.IsNull() && geometry.geomPropPtr != nullptr &&
        !geometry.mustDELETEgeomPropPtr() && geometry.geomPropPtr->gccl >= 2 &&
        geometry.ch == block.geometryCell())
      block.geometry = geometry;
    else
      checkBlock(block);
  };
  lendBlock(point.eCrdInterior, sibling.eCrdInterior);
  point.resizeFacetBlocks(cell.facetsBase.size());
  for (std::size_t j = 0; j < cell.facetsBase.size(); ++j)
    lendBlock(point.eCrdFacet[j], sibling.eCrdFacet[j]);
  point.quadC.XC = &point.XC;
  point.quadC.Alpha.setComputed(false);
  setQuadratureCell(point.quadC, cell.geomCellBase);
  point.computeGpi(cell);
}

void ptCoords::setIntCellQuadPoint(const PhyIntCellBASE& cell, const QuadPointCrd& crd,
                                   bool withGpi) {
  quadratureStamp = 0;
  // Only the flag is lowered; the Cartesian coordinate is computed from Alpha when something first
  // asks for it.
  XC.computed = false;
  quadC.XC = &XC;
  setQuadratureCell(quadC, cell.geomCellBase);
  quadC.Alpha = crd;
  // The assignment brings along whatever flag crd had, so the computed flag is raised after it.
  quadC.Alpha.setComputed(true);
  setQuadratureBlocks(*this, cell);
  // Without withGpi the point's present interface, if there is one, is left as it is.
  if (withGpi) computeGpi(cell);
}

void ptCoords::setIntCellOrderNumber(const PhyIntCellBASE& cell, const PhyAlphaBeta& number,
                                     const QuadPointCrd& crd) {
  quadratureStamp = 0;
  XC.computed = false;
  quadC.XC = &XC;
  // Number and order must be in place before set_QCoord, which uses both at once when the cell
  // does not reach level 2.
  quadC.int_number = number;
  quadC.int_number.isSet = true;
  quadC.order = cell.intOrder;
  quadC.Alpha.setComputed(false);
  quadC.set_QCoord(cell.geomCellBase);
  // The given coordinates replace the looked-up ones. In a cell below level 2 set_QCoord has
  // already computed XC from the rule, so crd has to be the rule's point for this same number.
  quadC.Alpha = crd;
  quadC.Alpha.setComputed(true);
  setQuadratureBlocks(*this, cell);
  computeGpi(cell);
}

void setIntCellOrderNumberAsSibling(ptCoords& point, const ptCoords& sibling,
                                    const PhyIntCellBASE& cell, const PhyAlphaBeta& number,
                                    const QuadPointCrd& crd) {
  // The sibling lends only what its own set-up on this cell gave: the cell's geometry at the
  // level the set-up ensures, and one block per link of the cell.
  const CellGeom& cellGeom = sibling.quadC.int_gpb;
  // The level test also keeps out cells for which set_QCoord would compute the Cartesian
  // coordinate at once; lending skips that call, so such cells must take the full set-up.
  bool lends = &sibling != &point && cellGeom.ch == cell.geomCellBase &&
               cellGeom.geomPropPtr != nullptr && cellGeom.geomPropPtr->gccl >= 2 &&
               sibling.eCrdInterior.i2ePtr == (cell.InteriorInt ? &cell.interiorIntBase : nullptr) &&
               sibling.eCrdFacet.size() == cell.facetsBase.size();
  for (std::size_t j = 0; lends && j < cell.facetsBase.size(); ++j)
    lends = sibling.eCrdFacet[j].i2ePtr == &cell.facetsBase[j];
  if (!lends) {
    point.setIntCellOrderNumber(cell, number, crd);
    return;
  }
  point.quadratureStamp = 0;
  point.XC.computed = false;
  point.quadC.XC = &point.XC;
  point.quadC.int_number = number;
  point.quadC.int_number.isSet = true;
  point.quadC.order = cell.intOrder;
  point.quadC.Alpha.setComputed(false);
  // As set_QCoord: a handle of another cell takes the cell's geometry, here the sibling's.
  if (point.quadC.int_gpb.ch != cell.geomCellBase)
    point.quadC.int_gpb = cellGeom;
  else
    point.quadC.set_QCoord(cell.geomCellBase);
  point.quadC.Alpha = crd;
  point.quadC.Alpha.setComputed(true);
  // The blocks as linkBlock makes them, with the sibling's element cells and, where the block
  // check asks for it, its cell geometry.
  auto lendBlock = [&point](CellCrd& block, const CellCrd& from, const IntCellBase* link) {
    // Reset first, then links, then the geometry, as in linkBlock: blockElement reads pei and
    // i2ePtr, and geometryCell is compared only after both are set.
    block.resetKeepingStorage();
    block.XC = &point.XC;
    block.quadCPtr = &point.quadC;
    block.i2ePtr = link;
    block.pei = from.pei;
    PhyElementAccess* element = blockElement(block);
    if (element == nullptr || element->basisMode() != naturalM) return;
    const CellGeom& geometry = from.geometry;
    if (!geometry.ch.IsNull() && geometry.geomPropPtr != nullptr &&
        geometry.geomPropPtr->gccl >= 2 && geometry.ch == block.geometryCell())
      block.geometry = geometry;
    else
      checkBlock(block);
  };
  lendBlock(point.eCrdInterior, sibling.eCrdInterior, sibling.eCrdInterior.i2ePtr);
  point.resizeFacetBlocks(cell.facetsBase.size());
  for (std::size_t j = 0; j < cell.facetsBase.size(); ++j)
    lendBlock(point.eCrdFacet[j], sibling.eCrdFacet[j], &cell.facetsBase[j]);
  point.computeGpi(cell);
}

void ptCoords::setCartesianInCell(const std::vector<PhyIntCellH>& handles, int numFacets,
                                  const VECTOR& X) {
  if (handles.empty())
    QB_FATAL("Could not set the pic: the sampling point has no integration-cell handle\n");
  if (handles.size() > 1) QB_FATAL("update the function\n");
  const PhyIntCellBASE* cell = handles[0].pintCPtr;
  if (cell == nullptr) QB_FATAL("Could not set the pic\n");
  // Fewer facet blocks than sides are allowed: with numFacets 1 on a cell with two sides, only
  // side 0 gets a block.
  QB_CHECK(numFacets >= 0 && static_cast<std::size_t>(numFacets) <= cell->facetsBase.size(),
           "a sampling point asks for " + std::to_string(numFacets) + " facet blocks of a cell with " +
               std::to_string(cell->facetsBase.size()) + " sides\n");
  // Has to precede computeAlpha below, which reads XC once the number has been cleared.
  setCartesianCrd(X);
  quadC.XC = &XC;
  setQuadratureCell(quadC, cell->geomCellBase);
  // The quadrature coordinate comes from X alone.
  quadC.int_number.alphaB.clear();
  quadC.int_number.beta.clear();
  quadC.int_number.isSet = false;
  quadC.Alpha.setComputed(false);
  quadC.computeAlpha();
  linkBlock(*this, eCrdInterior, &cell->interiorIntBase, elementCellOf(cell->interiorIntBase));
  resizeFacetBlocks(static_cast<std::size_t>(numFacets));
  for (std::size_t j = 0; j < eCrdFacet.size(); ++j)
    linkBlock(*this, eCrdFacet[j], &cell->facetsBase[j], elementCellOf(cell->facetsBase[j]));
}

void ptCoords::computeGpi(const PhyIntCellBASE& cell) {
  // An interface the point already has is kept, so a point moved to another cell needs its gpi
  // cleared beforehand to get a new one.
  if (gpi.get() != nullptr) return;
  if (cell.cellCrds != nullptr && cell.cellCrds.get() != this &&
      cell.cellCrds->gpi.get() != nullptr) {
    // Borrowed from the cell's own point, which stays the owner and has to outlive this use.
    gpi.share(cell.cellCrds->gpi.get());
    return;
  }
  // From the number when the point has one, else from its Cartesian coordinate. The Cartesian
  // coordinate is made current first: a facet block whose cell does not share the integration
  // cell's vertices finds its natural coordinates through it, also for a point without a number.
  quadC.computeAlpha();
  quadC.computeCartesian();
  // Only grows: points of one and of two facet blocks come in turn, and a shrink would free the
  // lists that the next point of two blocks needs again.
  thread_local std::vector<std::vector<double>> blockCrds;
  if (blockCrds.size() < eCrdFacet.size()) blockCrds.resize(eCrdFacet.size());
  // A first pass collects the natural coordinates of all facet blocks; the second one below
  // computes geometry from them.
  for (std::size_t j = 0; j < eCrdFacet.size(); ++j) {
    CellCrd& block = eCrdFacet[j];
    PhyElementAccess* element = blockElement(block);
    if (element != nullptr && element->basisMode() == naturalM) {
      block.computeQuadCrd();
      // For a natural-coordinate basis, basisC already is the wanted coordinate, so it is computed
      // once and stays cached in the block. The other branch leaves basisC untouched, since there
      // it means something else.
      blockCrds[j] = block.basisC.alphaB;
    } else {
      block.computeNaturalCrd(blockCrds[j]);
    }
  }
  const bool everyFacet = cell.cellT.ct == interiorT;
  // Kept from call to call; the local point starts as a new one holding the block's coordinates.
  thread_local QuadPointCrd local;
  thread_local std::vector<double> global;
  // On an interiorT cell every side gets its geometry; on other cells only side 0 does. With two
  // blocks that is two passes or one.
  for (std::size_t j = 0; j < eCrdFacet.size() && (j == 0 || everyFacet); ++j) {
    CellCrd& block = eCrdFacet[j];
    // The block's geometry must name its cell before compute runs; level 4 is the one that
    // getFacetData also asks for to read facet vectors and measures.
    block.geometry.ch = block.geometryCell();
    local.alphaB = blockCrds[j];
    local.beta.clear();
    local.flag = 0;
    block.geometry.compute(local, global, 4, true, newMesh::CellH());
  }
  // One that a point of an earlier patch left in the run's pool, filled in place.
  gpi.own(intCellStoragePool().takeGeomInterface());
  // Comes last because it is handed the whole point, with the block geometries computed in the
  // loop above.
  cell.setPointFacetForms(*this, *gpi.get());
}

// ---- ptCoords: material data ----

namespace {

// The databases, rotation and evaluators are copied as pointers, so the copy and its source refer
// to the same objects and both depend on their lifetime.
PhyMatPtEvaluator* cloneMaterialInstance(const PhyMatPtEvaluator& source) {
  auto copy = std::make_unique<PhyMatPtEvaluator>();
  copy->withRotatedCopy = source.withRotatedCopy;
  copy->rotation = source.rotation;
  copy->interiorDatabases = source.interiorDatabases;
  copy->facetDatabases = source.facetDatabases;
  copy->interiorDescriptor = source.interiorDescriptor;
  copy->facetDescriptors = source.facetDescriptors;
  copy->inhomogeneousEvaluator = source.inhomogeneousEvaluator;
  copy->x2XTransform = source.x2XTransform;
  bool hasData = false, hasInhomogeneous = false;
  // Derived data is rebuilt by prepare, not copied, so the inputs above must all be set first. A
  // source that was never prepared gives an unprepared copy.
  if (source.hasData) copy->prepare(hasData, hasInhomogeneous);
  return copy.release();
}

PhyCellMatData* cloneMaterialValues(const PhyCellMatData& source) {
  // The copy still names the source's evaluator; getMaterialPointData replaces it with the point's
  // own instance when it next returns these values.
  auto copy = std::make_unique<PhyCellMatData>(source.evaluator, source.entries.size());
  auto copySlots = [](MatDataSlots& to, const MatDataSlots& from) {
    to.resize(from.data.size());
    for (std::size_t k = 0; k < from.data.size(); ++k) {
      // Owned data is duplicated, so the copy can change it and survive its source; shared data
      // stays a pointer to the same object.
      if (from.isOwned(k))
        to.own(k, std::make_unique<PhyMatPtData>(*from.owned[k]));
      else
        to.share(k, from.data[k]);
    }
    to.numSet = from.numSet;
  };
  for (std::size_t e = 0; e < source.entries.size(); ++e) {
    CellMatDataEntry& to = copy->entries[e];
    const CellMatDataEntry& from = source.entries[e];
    copySlots(to.interior, from.interior);
    to.facets.resize(from.facets.size());
    for (std::size_t f = 0; f < from.facets.size(); ++f) copySlots(to.facets[f], from.facets[f]);
  }
  return copy.release();
}

// The material databases of the element's physics, one per physics (null where it has none);
// true when one exists.
bool collectDatabases(const PhyElementAccess* element, const PhyConfig& config,
                      std::vector<PhyMatPtDatabase*>& databases) {
  databases.clear();
  if (element == nullptr) return false;
  std::vector<int> indices;
  element->physicsSubConfigIndices(indices);
  bool any = false;
  for (int index : indices) {
    // A null is stored for a physics without a database so that positions keep matching the
    // physics. For indices {0, 5} with three sub-configurations, the first having a database, the
    // list is {db, null} and the result is true.
    PhyMatPtDatabase* db = nullptr;
    if (index >= 0 && static_cast<std::size_t>(index) < config.subConfig4MatDB.size() &&
        config.subConfig4MatDB[static_cast<std::size_t>(index)] != nullptr)
      db = config.subConfig4MatDB[static_cast<std::size_t>(index)]->matPtDatabase.get();
    databases.push_back(db);
    any = any || db != nullptr;
  }
  return any;
}

} // namespace

PhyCellMatData* ptCoords::getMaterialPointData(
    int withRotatedCopy, const blitz::Array<blitz::Array<double, 1>, 1>* rotation,
    const PhyConfig& config) {
  // The rotation arguments count only when an instance is built. A point that already has an
  // instance or values ignores them.
  PhyMatPtEvaluator* instance = materialInstance.get();
  if (instance != nullptr && !materialValues.isOwned() && instance->hasData &&
      !instance->needsPointEvaluation) {
    // Point-independent values are the instance's own: a copied or reassigned point takes its
    // instance's, never a pointer left from another one.
    materialValues.share(instance->homogeneousCellData.get());
    materialDone = true;
  }
  if (materialValues.get() != nullptr) {
    // Cloned or shared values may still name another point's evaluator, so it is set to this
    // point's instance on each return from the cache.
    if (instance != nullptr) materialValues.get()->evaluator = instance;
    return materialValues.get();
  }
  // Done without an instance means that an earlier search found no database; returning here avoids
  // searching again.
  if (materialDone && instance == nullptr) return nullptr;
  if (instance == nullptr) {
    auto made = std::make_unique<PhyMatPtEvaluator>();
    bool any = collectDatabases(eCrdInterior.getElement(), config, made->interiorDatabases);
    made->facetDatabases.resize(eCrdFacet.size());
    made->facetDescriptors.resize(eCrdFacet.size());
    for (std::size_t j = 0; j < eCrdFacet.size(); ++j) {
      if (collectDatabases(eCrdFacet[j].getElement(), config, made->facetDatabases[j])) any = true;
      const GPDescriptor* desc = eCrdFacet[j].getGPDescriptor();
      if (desc != nullptr) made->facetDescriptors[j] = *desc;
    }
    if (!any) {
      // Remembers the empty result, which the test above uses on the next call.
      materialDone = true;
      materialInstance.clear(0);
      materialValues.clear(0);
      return nullptr;
    }
    if (eCrdInterior.getElement() != nullptr && eCrdInterior.getGPDescriptor() != nullptr)
      made->interiorDescriptor = *eCrdInterior.getGPDescriptor();
    made->withRotatedCopy = withRotatedCopy != 0;
    made->rotation = rotation;
    made->inhomogeneousEvaluator = config.g_inhomogeneousFunctionEvaluatorPtr.get();
    made->x2XTransform = config.x2XTransform.get();
    bool hasData = false, hasInhomogeneous = false;
    // Runs after databases, descriptors, rotation and evaluators are all filled in, as it works
    // from them.
    made->prepare(hasData, hasInhomogeneous);
    if (!hasData) QB_FATAL("picmInstOut cannot be active\n");
    // The raw pointer is taken before the move, because made is empty afterwards. The clone
    // function goes along so that a copied point can get an instance of its own.
    instance = made.get();
    materialInstance.own(std::move(made), &cloneMaterialInstance);
  }
  thread_local std::vector<double> noCoordinates;
  std::unique_ptr<PhyCellMatData> owned;
  PhyCellMatData* values = nullptr;
  // Only data that varies with position needs the coordinates; otherwise an empty list is passed.
  if (instance->needsPointEvaluation) {
    thread_local std::vector<double> coordinates;
    copyCoords(coordinates);
    values = instance->evaluateAt(coordinates, owned);
  } else {
    values = instance->evaluateAt(noCoordinates, owned);
  }
  // A filled owned means that the values were made for this point, which then keeps them;
  // otherwise they belong to someone else and are only borrowed.
  if (owned != nullptr)
    materialValues.own(std::move(owned), &cloneMaterialValues);
  else
    materialValues.share(values);
  materialDone = true;
  return materialValues.get();
}

// ---- the element geometry at a point ----

double evaluateElementGeometry(const ptCoords& point, VECTOR& X, double& tau,
                               const PhyElementAccess& element) {
  // Points make their Cartesian coordinate current on demand.
  const_cast<ptCoords&>(point).update();
  return element.evaluateGeometry(point.XC.X, X, tau);
}

double computeScaledDimension(const ptCoords& point, VECTOR& X, double& tau,
                              const PhyElementAccess& element) {
  ptCoords& p = const_cast<ptCoords&>(point);
  p.update();
  const CoordManager& manager = runCoordManager();
  const int dim = element.geometrySpaceDim();
  // An element with as many space dimensions as the run needs no reduction, so its own evaluation
  // gives both X and tau.
  if (dim == manager.spaceDim) return element.evaluateGeometry(p.XC.X, X, tau);
  if (manager.timeIndex >= 0) {
    const double length = element.geometryTimeLength();
    // Scales time to the element's own interval: at time 2.5 with base time 2 and length 2, tau is
    // 0.25.
    tau = (p.XC.getTime() - element.geometryBaseTime()) / length;
  } else {
    tau = 0.0;
  }
  if (dim != 1)
    QB_FATAL("Need to implement scaled dim for lower than top dimensio cells that are 2D\n");
  thread_local std::vector<double> A, B;
  thread_local VECTOR space;
  element.referenceSegment(A, B);
  p.XC.getSpacePart(space);
  // Both segment ends and the point must have the same number of space components, since the loop
  // below pairs them by index.
  QB_CHECK(A.size() == B.size() && static_cast<int>(A.size()) == static_cast<int>(space.size()),
           "the reference segment and the point differ in their space dimension\n");
  double along = 0.0, squared = 0.0;
  for (std::size_t i = 0; i < A.size(); ++i) {
    const double d = B[i] - A[i];
    along += (space(static_cast<int>(i)) - A[i]) * d;
    squared += d * d;
  }
  if (X.size() != 1) X.resize(1);
  // Projects the point onto the line from A to B, as a fraction of its length. With A = (0, 0), B
  // = (4, 0) and the point (1, 3), along is 4 and squared is 16, so X is 0.25; the offset across
  // the segment drops out. A and B must differ, or squared is 0.
  X(0) = along / squared;
  return element.geometrySize();
}

// ---- text ----

std::ostream& operator<<(std::ostream& out, const SplitCrd& crd) {
  // Printing converts nothing: values appear as stored, even when the computed flag is down.
  out << "X\n";
  printCrdList(out, crd.X);
  out << "\nXi\tsz\t" << crd.Xi.size();
  for (const std::vector<double>& part : crd.Xi) {
    out << "\n";
    printCrdList(out, part);
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const QCoord& crd) {
  out << "Alpha\n" << crd.Alpha << "\norder\n";
  printAlphaBeta(out, crd.order);
  out << "\nnumber\n";
  printAlphaBeta(out, crd.int_number);
  out << "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const CellCrd& crd) {
  const GPDescriptor* desc = crd.getGPDescriptor();
  if (crd.pei != nullptr) {
    out << "pei\t" << "\tdesc\t";
    if (desc != nullptr) out << *desc;
    out << "\n";
  } else {
    out << "pei == NULL\n";
  }
  out << "quadCPtr\t" << static_cast<const void*>(crd.quadCPtr);
  if (crd.quadCPtr != nullptr) out << "\tquadC\t" << *crd.quadCPtr;
  out << "\nXC\t" << static_cast<const void*>(crd.XC);
  if (crd.XC != nullptr) out << "\tXC\t" << *crd.XC;
  out << "\nbasisC\t" << crd.basisC;
  out << "\ni2ePtr\t" << static_cast<const void*>(crd.i2ePtr);
  if (crd.i2ePtr != nullptr) out << "\ti2ePtr\t" << *crd.i2ePtr;
  out << "\npe\n";
  // Uses pei alone, so a block that reaches its element only through the link prints as having
  // none.
  const PhyElementAccess* element = crd.getElement();
  if (element != nullptr) {
    out << "\tpe\t";
    element->printInteriorCellIDs(out);
    out << "\n";
  } else {
    out << "pe == NULL\n";
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const ptCoords& point) {
  out << "XC\n" << point.XC << "\n";
  // Each block prints XC and quadC again through its own pointers, addresses included, which shows
  // whether the blocks really refer to one shared coordinate.
  out << "eCrdInterior\n" << point.eCrdInterior << "\n";
  out << "quadC\n" << point.quadC << "\n";
  out << "eCrdFacet\t" << point.eCrdFacet.size() << "\n";
  for (std::size_t i = 0; i < point.eCrdFacet.size(); ++i)
    out << "i" << i << "\n" << point.eCrdFacet[i] << "\n";
  out << "gpi\t" << static_cast<const void*>(point.gpi.get()) << "\n";
  if (point.gpi.get() != nullptr) out << *point.gpi.get();
  return out;
}

}  // namespace qb
