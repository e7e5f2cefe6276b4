/*
 * Prints integration cells and their handles, gathers the mesh cells linked to an integration cell
 * into a set, and adds element blocks and vectors to a patch system. The member print of a cell
 * and the print of a point go through two function pointers shared by the whole process, so
 * setIntCellPrinters has to run before a cell, a handle with a cell or a point is printed;
 * otherwise the print ends in a fatal error. The assembly functions check that a contribution fits
 * before they change the system or the residual.
 */
#include "numerics/phyintcell.h"

#include <ostream>
#include <string>

#include "common/blitzarrayio.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "linalg/lasparsesolve.h"
#include "numerics/ptcoords.h"

namespace qb {

namespace {

IntCellPrinter installedCellPrinter = nullptr;
PointCoordsPrinter installedPointPrinter = nullptr;

void clearIntCellPrinters() {
  installedCellPrinter = nullptr;
  installedPointPrinter = nullptr;
}

// Registers the clearing function under the per-process scope; after it has run, printers must be
// installed again before the next print.
const StateResetRegistrar kIntCellPrintersReset("integration-cell printers", StateScope::PerProcess,
                                                clearIntCellPrinters);

void printCell(std::ostream& out, const PhyIntCellBASE& cell) {
  if (installedCellPrinter == nullptr)
    QB_FATAL("the member print of integration cells is not available\n");
  installedCellPrinter(out, cell);
}

// Indexes from the array's own lower bound, so an array that does not start at 0 prints correctly.
void writeIntArray(std::ostream& out, const blitz::Array<int, 1>& values) {
  const int lb = values.lbound(0);
  writeArrayText(out, values.extent(0), [&values, lb](std::ostream& o, int i) { o << values(lb + i); });
}

}  // namespace

// Replaces both pointers at once; a null argument uninstalls that printer.
void setIntCellPrinters(IntCellPrinter cellPrinter, PointCoordsPrinter pointPrinter) {
  installedCellPrinter = cellPrinter;
  installedPointPrinter = pointPrinter;
}

void printPointCoords(std::ostream& out, const ptCoords& point) {
  if (installedPointPrinter == nullptr)
    QB_FATAL("the print of point coordinates is not available\n");
  installedPointPrinter(out, point);
}

// The link's kind decides only when eh is not interior: inflowT and interiorT then give false,
// every other kind true.
bool IntCellBase::isInteriorIntegration() const {
  return eh.isInterior() || (c2cInfo.kind != inflowT && c2cInfo.kind != interiorT);
}

std::ostream& operator<<(std::ostream& out, const IntCellBase& link) {
  out << "pos\t" << link.pos << "\nc2cInfo\n" << link.c2cInfo << '\n';
  out << "eh\t" << link.eh << '\n';
  return out;
}

std::ostream& operator<<(std::ostream& out, const PhyIntCellH& handle) {
  out << "intH\t" << "loc\t" << handle.loc << "\tpintCPtr\t"
      << static_cast<const void*>(handle.pintCPtr) << '\n';
  // A handle without a cell still prints its location, the null pointer and its link information,
  // and needs no printer.
  if (handle.pintCPtr != nullptr) {
    out << "\tpintCPtr\n";
    printCell(out, *handle.pintCPtr);
    out << '\n';
  }
  out << '\n';
  out << "c2cInfo\n" << handle.c2cInfo << '\n' << '\n';
  return out;
}

PhyIntCellBASE::PhyIntCellBASE() : cellCrds(std::make_unique<ptCoords>()) {}

PhyIntCellBASE::~PhyIntCellBASE() = default;

std::ostream& operator<<(std::ostream& out, const PhyIntCellBASE& cell) {
  out << "PhyIntCellBASE START\n";
  printCell(out, cell);
  out << "PhyIntCellBASE GEOMPROP START\n" << "PhyIntCellBASE GEOMPROP END\n";
  out << "intFlags\n";
  writeIntArray(out, cell.intFlags);
  out << '\n';
  out << "intOrder\n";
  printAlphaBeta(out, cell.intOrder);
  out << "\tintNumQuads\t";
  printAlphaBeta(out, cell.intNumQuads);
  out << '\n';
  out << "intNumQuadsTotal\t" << cell.intNumQuadsTotal << '\n';
  out << "intWeights\t";
  writeArrayText(out, cell.intWeights);
  out << '\n';
  out << "avePfCs\t" << cell.avePfCs.size();
  for (std::size_t i = 0; i < cell.avePfCs.size(); ++i)
    out << "i" << i << ' ' << cell.avePfCs[i] << '\n';
  out << "intCrds\n";
  for (std::size_t q = 0; q < cell.intCrds.size(); ++q) {
    // Checked for each entry before its null test, so even a list of null points needs the point
    // printer.
    if (installedPointPrinter == nullptr)
      QB_FATAL("the print of point coordinates is not available\n");
    out << "quadPt" << q << "\n";
    if (cell.intCrds[q] != nullptr) printPointCoords(out, *cell.intCrds[q]);
    out << "\n";
  }
  out << "PhyIntCellBASE END\n";
  return out;
}

// Keeps the addresses of the cell and the geometry, so both must outlive the set. The dimension
// comes from the geometry here, from the mesh cell in the other constructor.
GeomCellSet::GeomCellSet(const PhyIntCellBASE& cell, const gCellGeomProp* geometryIn)
    : meshCell(cell.geomCellBase), intCell(&cell) {
  QB_CHECK(geometryIn != nullptr && !geometryIn->isNotSet(),
           "a cell set over a simplex needs the simplex's geometry\n");
  linkElementCells(cell);
  geometry = geometryIn;
  dim = geometryIn->getCellDim();
}

GeomCellSet::GeomCellSet(const PhyIntCellBASE& cell, newMesh::CellH meshCellIn)
    : meshCell(meshCellIn), intCell(&cell) {
  linkElementCells(cell);
  dim = newMesh::cellDimensionOf(meshCell);
}

// Only the first numFacetInActivePatch links count as active: with 4 links and a count of 3, the
// last is left out. The count is checked first because the loop indexes facetsBase directly.
void GeomCellSet::linkElementCells(const PhyIntCellBASE& cell) {
  interiorCell = cell.InteriorInt ? cell.interiorIntBase.eh.getInteriorCell() : nullptr;
  QB_CHECK(cell.numFacetInActivePatch >= 0 &&
               cell.numFacetInActivePatch <= static_cast<int>(cell.facetsBase.size()),
           "the integration cell has " + std::to_string(cell.numFacetInActivePatch) +
               " active facet links but " + std::to_string(cell.facetsBase.size()) +
               " facet links\n");
  facetCells.reserve(cell.numFacetInActivePatch);
  for (int i = 0; i < cell.numFacetInActivePatch; ++i)
    facetCells.push_back(cell.facetsBase[i].eh.getFacetCell());
}

// Appends one triplet per entry, zeros included, and merges nothing: overlapping blocks leave
// several triplets for one position. The matrix must already have its final size, since the bounds
// come from it.
void addBlockToSystem(SparsePatchSystem& system, const blitz::Array<double, 2>& block,
                      int rowOffset, int colOffset) {
  const int rows = block.extent(0);
  const int cols = block.extent(1);
  const long long n = system.matrix.rows();
  const long long m = system.matrix.cols();
  // The sums are formed in long long so that a large offset cannot overflow int and pass the test.
  // A 3 x 3 block at (4, 4) in a 6 x 6 system fails, as 4 + 3 > 6.
  if (rowOffset < 0 || colOffset < 0 || rowOffset + static_cast<long long>(rows) > n ||
      colOffset + static_cast<long long>(cols) > m)
    QB_FATAL("a block of " + std::to_string(rows) + " x " + std::to_string(cols) + " at (" +
             std::to_string(rowOffset) + ", " + std::to_string(colOffset) +
             ") does not fit in the patch system of " + std::to_string(n) + " x " +
             std::to_string(m) + "\n");
  const int r0 = block.lbound(0), c0 = block.lbound(1);
  system.triplets.reserve(system.triplets.size() + static_cast<std::size_t>(rows) * cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      system.triplets.emplace_back(rowOffset + i, colOffset + j, block(r0 + i, c0 + j));
}

void addVectorToResidual(Eigen::VectorXd& residual, const VECTOR& values, int offset) {
  const int count = values.extent(0);
  // An empty vector returns before the range test, so its offset may be anything.
  if (count == 0) return;
  if (offset < 0 || offset + static_cast<long long>(count) > residual.size())
    QB_FATAL("index >= 0 && index < size()");
  const int v0 = values.lbound(0);
  for (int i = 0; i < count; ++i) residual(offset + i) += values(v0 + i);
}

}  // namespace qb
