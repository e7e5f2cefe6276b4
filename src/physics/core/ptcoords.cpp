#include "physics/core/ptcoords.h"

#include <ostream>
#include <string>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "config/coordmanager.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyintcell.h"
#include "numerics/phyprecompute.h"
#include "physics/core/phyelement.h"
#include "physics/core/phygeominterface.h"

namespace qb {

const CoordManager& runCoordManager() {
  const CoordManager* manager = getCoordManager();
  if (manager == nullptr) QB_FATAL("the run's coordinate manager is not set\n");
  return *manager;
}

namespace {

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

} // namespace

void installPointCoordinateOperations() { setPointCartesianUpdate(&updatePointFromBlocks); }

// ---- SplitCrd ----

void SplitCrd::setFull(const std::vector<double>& full) {
  X = full;
  runCoordManager().split(X, Xi);
  computed = true;
}

double SplitCrd::getTime() const {
  const CoordManager& manager = runCoordManager();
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
  if (static_cast<int>(space.size()) != n) space.resize(n);
  for (int i = 0; i < n; ++i) space(i) = part[static_cast<std::size_t>(i)];
}

double SplitCrd::getSpaceAndTime(VECTOR& space) const {
  getSpacePart(space);
  return getTime();
}

void SplitCrd::getPart(int part, std::vector<double>& out) const {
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
  if (manager.spaceIndex < 0 || static_cast<std::size_t>(manager.spaceIndex) >= Xi.size()) return 0;
  return static_cast<int>(Xi[static_cast<std::size_t>(manager.spaceIndex)].size());
}

// ---- QCoord ----

void QCoord::computeAlphaFromNumber(int baseDim) {
  if (!int_number.isSet) QB_FATAL("!int_number.isSet()\n");
  const PhyPreCompute* pre = runPreCompute();
  if (pre == nullptr) QB_FATAL("the run's precomputed quadrature rules are not set\n");
  Alpha.alphaB.clear();
  const int baseOrder = singleAlphaEntry(order.alphaB);
  if (baseDim > 0 && baseOrder >= 0) {
    if (int_number.alphaB.empty()) QB_FATAL("the point has no number for the base part\n");
    const int q = int_number.alphaB[0];
    const double* row = pre->integrationPoints(baseDim, baseOrder).rowData(q);
    Alpha.alphaB.assign(row, row + baseDim);
  }
  Alpha.beta.clear();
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
  computeAlphaFromNumber(getCellDimension(int_gpb.ch));
}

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
  if (int_number.isSet) {
    computeAlphaFromNumber();
    return;
  }
  if (XC == nullptr) QB_FATAL("(XC == NULL)\n");
  if (!XC->computed) QB_FATAL("no way to set quad coordinate!\n");
  if (int_gpb.ch.IsNull())
    QB_FATAL("int_gpb.ch not set, void QCoord::set_QCoord(GCH ch) should have been called "
             "first\n");
  int_gpb.globalToQuadCrd(XC->X, Alpha);
  Alpha.setComputed(true);
}

void QCoord::computeCartesian() {
  if (XC == nullptr) QB_FATAL("(XC == NULL)\n");
  if (XC->computed) return;
  if (!Alpha.isComputed() && int_number.isSet) computeAlphaFromNumber();
  if (!Alpha.isComputed()) QB_FATAL("no way to set Cartesian coordinate!\n");
  if (int_gpb.ch.IsNull())
    QB_FATAL("int_gpb.ch not set, void QCoord::set_QCoord(GCH ch) should have been called "
             "first\n");
  int_gpb.ensureLevel(int_gpb.ch, 2);
  int_gpb.geomPropPtr->localPointToGlobal(Alpha, XC->X);
  runCoordManager().split(XC->X, XC->Xi);
  XC->computed = true;
}

// ---- CellCrd ----

const GPDescriptor* CellCrd::getGPDescriptor() const {
  return pei == nullptr ? nullptr : pei->descriptor();
}

PhyElementAccess* CellCrd::getElement() const { return pei == nullptr ? nullptr : pei->element(); }

void CellCrd::computeCartesian() {
  if (XC == nullptr) QB_FATAL("(XC == NULL)!\n");
  if (XC->computed) return;
  if (quadCPtr != nullptr) {
    if (!quadCPtr->Alpha.isComputed()) quadCPtr->computeAlphaFromNumber();
    quadCPtr->computeCartesian();
    return;
  }
  if (basisC.isComputed())
    QB_FATAL("Cartesian coordinates from basis coordinates need the element cell's geometry, "
             "which is not available\n");
  QB_FATAL("quad, cartesian, and basis coord are all not computed!\n");
}

// ---- ptCoords ----

void ptCoords::setCartesianCrd(const std::vector<double>& crd) {
  XC.setFull(crd);
  quadratureStamp = 0;
}

void ptCoords::setCartesianCrd(const VECTOR& crd) {
  std::vector<double>& x = XC.X;
  x.resize(static_cast<std::size_t>(crd.size()));
  for (int i = 0; i < static_cast<int>(crd.size()); ++i) x[static_cast<std::size_t>(i)] = crd(i);
  runCoordManager().split(x, XC.Xi);
  XC.computed = true;
  quadratureStamp = 0;
}

void ptCoords::setInteriorCell(const PhyElementCellAccess* cell) {
  eCrdInterior = CellCrd();
  eCrdInterior.pei = cell;
  eCrdInterior.XC = &XC;
  eCrdFacet.clear();
  quadratureStamp = 0;
}

const CellCrd& ptCoords::getBlock(int eIndex) const {
  if (eIndex < -1) QB_FATAL("invalid e_Index");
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
  return getBlock(eIndex < 0 ? -1 : eIndex).getElement();
}

void ptCoords::getElements(PhyElementAccess*& interior,
                           std::vector<PhyElementAccess*>& facets) const {
  interior = eCrdInterior.getElement();
  facets.resize(eCrdFacet.size());
  for (std::size_t i = 0; i < eCrdFacet.size(); ++i) facets[i] = eCrdFacet[i].getElement();
}

// ---- basis at a point set ----

void evaluateBasisAtPoints(const PhyBasisElement& basis, PhyQuadBasisData& points,
                           std::vector<VECTOR>& out) {
  const std::size_t n = points.quadPts.size();
  if (out.size() != n) out.resize(n);
  const int dof = basis.getDof();
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<int>(out[i].size()) != dof) out[i].resize(dof);
    basis.computeValuesAtCoords(points.quadPts[i], out[i]);
  }
}

// ---- text ----

std::ostream& operator<<(std::ostream& out, const SplitCrd& crd) {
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
