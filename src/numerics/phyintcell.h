// Records of the integration cells of an element: the link of a cell (or a facet link, or a point)
// to its element cell, the handle an element keeps of each of its integration cells, the cell
// record itself with its quadrature, basis values and local blocks of the patch system, the
// geometric cells of a cell, and the two operations that add a cell's blocks to the patch system.
// What the integration cells compute with these records belongs to the physics core.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <blitz/array.h>

#include "common/commongp_classes.h"
#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/gcellgeomprop.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/physecondaryclasses.h"
#include "tensor/gcoord.h"

namespace qb {

class ptCoords;
class PhyGeomInterface;
struct SparsePatchSystem;
class PhyIntCellBASE;
class PhyPatch;
class RunTimer;
struct FEMTerm;
class PhyFieldVals;
class PhyElementBase;
class phyField;
struct FDCheckSettings;
class PrintFlds4Cells;
class cellPrintInst;

// The link of an integration cell, of each of its facet links and of its points to an element
// cell, with the cell-to-cell information of that link.
class IntCellBase {
public:
  IntCellBase() { eh.reset(); }

  // True for a link to an element interior cell, and for a facet link whose kind is neither
  // inflow nor interior facet: such cells take the interior shape tables.
  bool isInteriorIntegration() const;

  IntCell2ElementInfo eh;
  int pos = 0;
  C2CInfo c2cInfo;
};

// "pos\t<pos>\nc2cInfo\n", the c2cInfo and a line end, "eh\t", the link and a line end.
std::ostream& operator<<(std::ostream& out, const IntCellBase& link);

// An element's handle of one of its integration cells.
struct PhyIntCellH {
  int loc = -1;
  PhyIntCellBASE* pintCPtr = nullptr;  // not owned
  C2CInfo c2cInfo;
  int posInIntCell = -10;              // -10 not set, -1 the interior link, else the facet link
};

// "intH\tloc\t<loc>\tpintCPtr\t<address>" and a line end; with a cell "\tpintCPtr\n", the cell's
// print and a line end; a line end; "c2cInfo\n", the c2cInfo, a line end and a final line end.
std::ostream& operator<<(std::ostream& out, const PhyIntCellH& handle);

// An integration cell of an element: its interior or facet links, quadrature, points, basis values
// at the points, and its blocks of the patch matrix and residual. The point coordinates are
// records of the physics side, held through owning pointers.
class PhyIntCellBASE {
public:
  PhyIntCellBASE();
  ~PhyIntCellBASE();
  PhyIntCellBASE(const PhyIntCellBASE&) = delete;
  PhyIntCellBASE& operator=(const PhyIntCellBASE&) = delete;

  std::unique_ptr<ptCoords> cellCrds;   // the cell's own coordinate record
  newMesh::CellH geomCellBase;          // the mesh cell the cell integrates over
  GPDescriptor desc;
  IntCellBase interiorIntBase;
  bool InteriorInt = false;
  std::vector<IntCellBase> facetsBase;  // one per facet link
  std::vector<GPDescriptor> descFacet;
  int numFacetIntBase = 0;
  int numFacetInActivePatch = 0;
  bool have_linear = false;
  bool have_nonlinear = false;
  bool computed = false;
  PhyCellType cellT{noneCellT, false};
  PhyAlphaBeta intOrder;
  int intNumQuadsTotal = 0;
  PhyAlphaBeta intNumQuads;
  std::vector<std::unique_ptr<ptCoords>> intCrds;  // one per quadrature point
  VECTOR intWeights;                               // one per quadrature point
  std::vector<CellBasisValues> quadBasisVals;      // one per quadrature point
  blitz::Array<int, 1> intFlags;
  std::vector<PhyFldC> avePfCs;
  bool validAve2Star = false;
  bool validRiemann2Star = true;
  bool simpleRiemann = true;
  // Blocks of the patch matrix: element rows by element columns; per neighbour element rows by
  // neighbour columns and neighbour rows by element columns; per pair of neighbours.
  blitz::Array<double, 2> stiffII;
  std::vector<blitz::Array<double, 2>> stiffIF;
  std::vector<blitz::Array<double, 2>> stiffFI;
  std::vector<std::vector<blitz::Array<double, 2>>> stiffFF;
  // The cell's part of the element's residual, and per neighbour.
  VECTOR resI;
  std::vector<VECTOR> resF;
  BndryFT bndryT = noneBndryT;
  blitz::Array<int, 1> reflectionVals;

  // ---- geometry interface and facet forms (physics core) ----
  // Fills gpi, the geometry interface of point (a point of this cell): measure factor, local
  // facet frame, one facet form per facet link with its match flag, scale factor and flags.
  void setPointFacetForms(ptCoords& point, PhyGeomInterface& gpi) const;
  // The cell's own coordinate cellCrds as a point of the cell at its centroid, with the cell's
  // geometry interface (shared by every point of the cell) and, with the run's local-frame
  // switch, its local-frame instance.
  void setupCellGeomInterface();
  // Whether the cell's facets are evaluated in a local facet frame.
  bool usesLocalFrame() const;
  // The current evaluation also fills the stiffness blocks.
  bool computeStiffness = false;
  // Scratch term lists of the finite-difference stiffness check and their counts. The check,
  // which knows the term type, creates the list; null stands for the empty list.
  std::shared_ptr<std::vector<FEMTerm>> fdTerms;
  int numSdxTerms = 0;
  int numSdtTerms = 0;
  PhyPatch* phyPatch = nullptr;  // the owning patch, set when the cell is attached; borrowed
  RunTimer* intTimer = nullptr;  // the patch's timer of this cell's kind; borrowed
  int statKind = 0;              // 0 interior, else the facet kind

  // ---- per-stage set-up and preparation (physics core) ----
  // Writes this cell into the integration-cell handles of its element cells (the interior link
  // and every active facet link); a link without a position or a handle already taken stops.
  void registerInElementCells();
  // intFlags from the physics of the linked elements, the patch's stage flags, the element
  // couplings of a mixed patch, and the boundary kind with its reflection values.
  bool setIntFlagsAndBoundary();
  // Records every pair of elements that this cell couples in the patch's coupling lists.
  void registerElementCouplings();
  // The owning patch, the statistics kind and the patch's timer of that kind.
  void attachToPatch(PhyPatch& patch);
  // desc from the physics cell of geomCellBase; descFacet from the element of each facet link.
  void setDescriptors();
  // All points of a cell share the cell's geometry interface.
  bool hasSharedGeomInterface() const { return true; }
  int getCellDim() const;
  // intOrder of a stage from the linked elements.
  void computeIntOrder(intStage s);
  // Points and weights of the cell for order (normalised in place, stored as intOrder); counts
  // per direction. False, with no points, when there is nothing to integrate. With extrusion
  // coordinates (one per extrusion direction of the cell, in direction order) only the base
  // points are made, each direction at its coordinate: the cell's slice at that sample.
  bool computeIntegrationPoints(PhyAlphaBeta& order, std::vector<std::unique_ptr<ptCoords>>& points,
                                VECTOR& weights, intTypeT intType, PhyAlphaBeta& counts,
                                const std::vector<double>* extrusionCoords = nullptr);
  // Order, points and weights of a stage (rebuilt only when the order changed), the basis-value
  // cache and, for Assembly, the local blocks. PostSol builds the cache with values and first
  // derivatives only (higher ones follow when read); another stage rebuilds such a cache whole.
  // Always true.
  bool setAfterElementPolyOrderSetBeginingEachStage(intStage s);
  // Rebuilds quadBasisVals for the current points without derivatives above maxOrder
  // (CellBasisValues::buildFromCoords); returns the number of entries.
  int refreshQuadBasisVals(int maxOrder = 2);
  // Sizes the local blocks to the element degree-of-freedom counts (only where they differ).
  void sizeLocalSystem(bool withStiffness);
  // computeStiffness := withStiffness; zeroes the residual blocks and, with stiffness, the
  // non-empty stiffness blocks.
  void clearLocalSystem(bool withStiffness);

  // ---- evaluation and assembly of a stage (physics library) ----
  // Evaluates the cell for stage s and, in Assembly, adds its local blocks to the patch system of
  // its kind (nonlinear cells also add magnitudes to the patch's residual scale). True when there
  // is nothing to do; false when a point's values could not be computed. Either timer may be
  // null.
  bool computeStage(intStage s, RunTimer* valueTimer, RunTimer* elementTimer);
  // The quadrature loop: at every point the values of the stage and cell kind, then the terms of
  // the interior element and of every active facet element. An element whose terms fail stops.
  bool integrateStage(intStage s, RunTimer* valueTimer, RunTimer* elementTimer);
  // The star-value settings and field requests of a facet cell for stage s from its elements.
  bool setStarData(intStage s);
  // The field values of the cell's points: one holder reused from point to point (and from stage
  // to stage), made by the first evaluation. Shared only so that this record can be destroyed
  // where the holder's type is not known.
  std::shared_ptr<PhyFieldVals> pointValues;
  // The member print of the cell's dump.
  void print(std::ostream& out) const;

  // ---- field printing on selected cells (physics core) ----
  // The sets of the printer that apply to this cell (in the printer's order) and, per set, the
  // facet links its side descriptors name; the count. A set with a cell descriptor other than
  // desc, with more sides than the cell has in the patch or with a side that no facet link
  // carries is left out. Two sides on one link are ordered by the sign of the cell's facet
  // normal and the run's interface-orientation switch.
  int matchPrintSets(PrintFlds4Cells& printer, std::vector<cellPrintInst*>& matched,
                     std::vector<std::vector<int>>& sideOrders);
  // Into the set's data file: "patch id\tcell dimension\tdescriptor flag", then per vertex
  // x, y, z (zeros past the space dimension), t and 0, tab-separated; the set's extent grows by
  // every written value.
  void writeCellHeader(cellPrintInst& set);
  // Interior cells (and boundary cells when the printer's smallest side count is 1) with at least
  // that many sides in the patch print the fields of the matching sets.
  void printFieldsForCells(PrintFlds4Cells& printer);

  // ---- finite-difference check ----
  // Compares, point by point, the cell's Assembly stiffness blocks with central differences of
  // its residual blocks, every degree of freedom of every element of the cell moved by +-h
  // (fd.fdVar); mismatches go to fd.fdOut(). True when there is nothing to check (no Assembly
  // flag, no order, h not positive); false without points.
  bool checkFiniteDifference(FDCheckSettings& fd);
  // At every point: the reference blocks with stiffness, then every column of every element.
  bool checkPointColumns(FDCheckSettings& fd);
  // Every column of the element on side `side` (-1 the interior, else the facet link) at point
  // d; a failing column is reported and its terms are tried one at a time. True.
  bool checkElementColumns(PhyElementBase& element, phyCell_t ct, double w, int side,
                           ptCoords& point, int d, FDCheckSettings& fd);
  // The column of degree of freedom `dof` of the component `field` (on side `side`): residuals
  // at +h and -h, then the comparison.
  bool checkColumn(phyField& field, phyCell_t ct, int dof, double w, int side, ptCoords& point,
                   int d, FDCheckSettings& fd);
  // The residual blocks of point d, without stiffness, with the coefficient `dof` of `field`
  // moved by sign h (the coefficient is restored afterwards). False when a value or a term
  // fails.
  bool evaluatePerturbed(phyField& field, phyCell_t ct, int dof, double sign, double w,
                         ptCoords& point, int d, FDCheckSettings& fd);
  // The difference quotients of the residual blocks, compared with stiffness column `column`
  // of column side `side`; the verdict of compareWithStiffness (true for a cell without
  // elements).
  bool compareColumn(FDCheckSettings& fd, int column, int side);
  // Entry-by-entry comparison of the difference quotients of row side rowSide with column
  // `column` of the block (rowSide, columnSide), over the rows of `element`. Every mismatch is
  // written; the first of the run is recorded in fd. False when an entry mismatches.
  bool compareWithStiffness(FDCheckSettings& fd, PhyElementBase& element, int rowSide,
                            int columnSide, int column);
  // Tries the Assembly terms of the failing column one at a time (the interior list for side
  // -1, the sdx and sdt lists of the cell's kind for a facet side); a term at fault ends the run.
  // True when every single term passes; the term lists are as before.
  bool checkTermByTerm(phyField& field, int dof, phyCell_t ct, double w, int side,
                       ptCoords& point, int d, FDCheckSettings& fd);
  // The single-term passes over the kept-aside lists in fdTerms (numSdxTerms sdx terms, then
  // numSdtTerms sdt terms), with sdx and sdt the lists the term loops read.
  bool checkSingleTerms(phyField& field, int dof, phyCell_t ct, double w, int side,
                        ptCoords& point, int d, FDCheckSettings& fd, std::vector<FEMTerm>& sdx,
                        int& numSdx, std::vector<FEMTerm>* sdt, int* numSdt);
  // The reference blocks of point d with the current term lists, then checkColumn.
  bool checkSingleTerm(phyField& field, int dof, phyCell_t ct, double w, int side,
                       ptCoords& point, int d, FDCheckSettings& fd);
};

// "PhyIntCellBASE START\n", the cell's print, the empty geometry block, "intFlags\n" with the
// array, "intOrder\n" with the orders, "\tintNumQuads\t" with the counts, "intNumQuadsTotal\t",
// "intWeights\t", "avePfCs\t" with one line per entry, "intCrds\n" with one block per point, and
// "PhyIntCellBASE END\n".
std::ostream& operator<<(std::ostream& out, const PhyIntCellBASE& cell);

// How an integration cell (its member print) and a point are written: the physics core, which
// defines both prints, installs them at start-up. A print that needs one not installed stops.
using IntCellPrinter = void (*)(std::ostream& out, const PhyIntCellBASE& cell);
using PointCoordsPrinter = void (*)(std::ostream& out, const ptCoords& point);
void setIntCellPrinters(IntCellPrinter cellPrinter, PointCoordsPrinter pointPrinter);
// Writes a point through the installed print.
void printPointCoords(std::ostream& out, const ptCoords& point);

// The geometric cells of an integration cell: its mesh cell, the element interior cell it lies in
// (null for a facet cell) and the element facet cells of its active facet links. Built with a
// simplex geometry instead of a mesh cell, it stands for a simplex inside the integration cell:
// quadrature points are placed on that geometry and taken as points of the integration cell.
class GeomCellSet {
public:
  GeomCellSet(const PhyIntCellBASE& cell, newMesh::CellH meshCellIn);
  // The integration cell's mesh cell, with geometryIn (borrowed) as the cell to integrate over;
  // dim is the geometry's cell dimension.
  GeomCellSet(const PhyIntCellBASE& cell, const gCellGeomProp* geometryIn);

  newMesh::CellH meshCell;
  PhyElementBaseInterior* interiorCell = nullptr;
  std::vector<PhyElementBaseFacet*> facetCells;
  int dim = -1;  // the mesh cell's dimension; -1 for a null handle
  const PhyIntCellBASE* intCell = nullptr;    // borrowed
  const gCellGeomProp* geometry = nullptr;    // borrowed; null without a simplex geometry

private:
  void linkElementCells(const PhyIntCellBASE& cell);
};

// Appends (rowOffset + i, colOffset + j, block(i, j)) for every row i and then every column j,
// zeros included. A block that does not fit in the system is fatal.
void addBlockToSystem(SparsePatchSystem& system, const blitz::Array<double, 2>& block,
                      int rowOffset, int colOffset);
// residual[offset + i] += values[i]; an index outside the residual is fatal.
void addVectorToResidual(Eigen::VectorXd& residual, const VECTOR& values, int offset);

}  // namespace qb
