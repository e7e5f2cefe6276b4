// The element of a patch: a group of one or more mesh cells that carry one polynomial solution per
// physics. It owns its interior and facet cells, one physics object per (sub-configuration,
// physics type) pair of its descriptor, the bases of its tensor-field components and the tables
// that tell which physics owns a field. Every field computation on the element goes through it.
//
// A second, light use: an element built from a physics descriptor alone (initFromCell) has
// physics objects but no cells; the physics cell and the run configuration ask it for wave speeds.
//
// The element is the one implementation of PhyElementAccess, through which the numerics records
// (links, integration cells, element bases) reach it; it has no other virtual operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include "common/gpdescriptor.h"
#include "common/meshhandles.h"
#include "common/phyauxfunctions.h"
#include "mesh/elementphysicsset.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyfield.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysics.h"
#include "physics/element/phyelementinteriorbndry.h"
#include "physics/error/phyerror.h"
#include "tensor/gcoord.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyPatch;
class PhyPhysics;
class PhyIntCellBASE;
struct PhyConstraintRegistry;
class PhyFieldVals;
class ptCoords;
struct InitialProjectionData;
class ppComputeFlag;

// Ends an element's use of its initial-projection records: they go back to a small per-thread
// store, marked as describing nothing, so that the next element's first projection builds its
// records in their storage; past the store's size they are deleted.
void recycleInitialProjectionData(InitialProjectionData* data);

class PhyElementBase : public PhyElementAccess {
public:
  // ---- members, in declaration order ----
  PhyPatch* pPatch = nullptr; // borrowed; null for a descriptor-only element
  int inflowLevel = 0;
  // The element's degrees of freedom within the patch (dof 0: none) and its physics count.
  DofLayout peDof;
  std::vector<PhyElementBaseInterior*> interiorCellsBase; // owned; one per mesh cell, in order
  int numInteriorCellsBase = 0;
  std::vector<PhyElementBaseFacet*> facetCellsBase; // owned; an entry may be null
  int numFacetCellsBase = 0;
  // The mesh facets shared only by the element's own interior cells.
  std::set<newMesh::CellH> elementInteriorFacetCells;
  GPDescriptor phyDesc;
  // The run configuration's set-up record of phyDesc: flags and (sub-configuration, type) pairs.
  ElementPhysicsSet descProp;
  std::vector<PhyPhysics*> physics; // owned; one per pair of descProp, in the pairs' order
  int numPhysics = 0;
  int locInPatch = 0;
  // The distinct bases of the components of the element's tensor fields.
  std::vector<PhyBasisElement> dBasis;
  // Per dBasis entry, per physics: the tensor fields with components on that basis, per listed
  // field its component indices, and per listed field its component objects (borrowed from the
  // physics' tensor fields).
  std::vector<std::vector<std::vector<PhyFldC>>> dBasisCorrespondingFlds;
  std::vector<std::vector<std::vector<std::vector<int>>>> dBasisCorrespondingComps;
  std::vector<std::vector<std::vector<std::vector<phyField*>>>> dBasisCorrespondingCompFlds;
  // Entry-wise maximum of the orders of the element's physics.
  PhyAlphaBeta maxElementOrder;
  // By field slot (phyFieldSlot): the position of the owning physics, -1 when none; a field
  // listed by two physics belongs to the later one.
  PhyFieldToPhysics fld2phy = emptyFieldToPhysics();
  // By field slot: for a tensor field, its physics' position and its position in that physics.
  PhyFieldToTensorField fld2PhyTenF{};
  // Per dBasis entry, the basis mass matrix.
  std::vector<blitz::Array<double, 2>> basisMassMatrices;
  PhyGeomProp geomPropBase;
  femError_elementBaseTerm elementError;

  // ---- construction and destruction ----
  // Every patch makes its elements anew: a new element takes the emptied lists of a gone one
  // (cell, physics and basis lists, descriptor and set-up record) when the run kept any, and its
  // interior and facet cells are emptied cells of gone elements (the run's kept lists own them
  // between elements).
  PhyElementBase();
  // The block of a new element is that of a gone one when the run kept any.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);
  PhyElementBase(const PhyElementBase&) = delete;
  PhyElementBase& operator=(const PhyElementBase&) = delete;
  // Deletes the physics, checks both cell counts (a mismatch stops), ends the interior and the
  // facet cells, and unlinks the physics cells of its interior mesh cells from it; the emptied
  // lists go to the run's kept lists.
  ~PhyElementBase() override;

  // An element of a patch from its mesh cells, in order: interior cells, descriptor, set-up record
  // (none stops), facet cells. No cell stops.
  void initFromCells(const std::vector<newMesh::CellH>& cells, int locInPatchIn,
                     BasisMode basisMode);
  // A descriptor-only element: false for a descriptor whose first flag is not positive or that
  // the run configuration has no set-up record for.
  bool initFromCell(const GPDescriptor& desc);
  // The facet cells: one per facet of the interior cells that bounds the element, when the
  // physics set integrates over facets.
  void buildFacetCells();

  // ---- set-up on a patch, in this order (each over all elements before the next) ----
  void setPatch(PhyPatch* patch) { pPatch = patch; }
  // The interior cells' geometry, the geometry summary and the patch's time range.
  void setupGeometry(PhyPatch* patch);
  // Physics objects, field tables, then every physics' set-up on the patch.
  bool setupPhysics();
  // One more than the largest inflow level of the elements across its non-initial inflow facets.
  void computeInflowLevel();
  // Nests the physics' degree-of-freedom layouts under peDof and numbers their tensor fields;
  // returns the element's dof count. An element without physics stops.
  int chainDofLayouts();
  // Registers every physics' tensor-field bases and merges the physics' orders; false when a
  // physics refuses.
  bool setMaxElementOrder();

  void createPhysicsObjects();
  void buildFieldMaps();

  // ---- look-ups ----
  // The first physics whose pair has physicsT: (position, physics); (numPhysics, null) when none.
  std::pair<int, PhyPhysics*> findPhysicsByType(int physicsT) const;
  // The first physics with other's sub-configuration, or null.
  PhyPhysics* findMatchingPhysics(const PhyPhysics* other) const;
  // The position of the facet cell on facet; -1 for none, -2 for several (after a diagnostic
  // dump to "db.txt").
  int findFacetIndex(const newMesh::CellH& facet) const;
  // The mesh ids of the interior cells (0 for a missing cell).
  void getInteriorCellIDs(std::vector<std::int64_t>& ids) const;
  // A blank before each id and one after the last: how messages name the element.
  void printInteriorCellIDs(std::ostream& out) const override;
  void printID(std::ostream& out) const { printInteriorCellIDs(out); }
  bool hasSameLocInPatch(const PhyElementBase& other) const {
    return locInPatch == other.locInPatch;
  }
  // The number of spatial coordinates, and the dimension of the cells less the non-space parts.
  int getSpaceDim() const override;
  int getSpaceTimeDim() const;

  // The physics position that owns field pf, -1 when none (pf within -1..127).
  int physicsOfField(int pf) const { return fld2phy[static_cast<std::size_t>(phyFieldSlot(pf))]; }
  // The tensor field pf, absent (physics -1) when pf is not one (pf within -1..127).
  PhyTensorFieldSlot tensorFieldOf(int pf) const {
    return fld2PhyTenF[static_cast<std::size_t>(phyFieldSlot(pf))];
  }

  // ---- field computation ----
  // Fills fldVals with the pair (cT, pf) at the point on side e_Index, through a tensor field, a
  // physics computation or a derivation; stops when no one computes it.
  void computeFieldValue(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                         int e_Index, compT cT, phyF pf, ValDValReq req, int rT);
  // The derived quantities Div .. DXDiv from the base derivative of the same field.
  void computeDerivedFieldValue(ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, compT cT, phyF pf,
                                ValDValReq req, int rT, bool isTensorField);

  // ---- orders and measures ----
  // target := offset + factor * source entry-wise with the element's extrusion directions.
  void mergeAlphaBeta(PhyAlphaBeta& target, const PhyAlphaBeta& source, int factor,
                      int offset) const;
  int getExactSolutionIntegrationOrder() const;
  double computeDiameter(bool normalise) const;
  void getDiameter(double& diameter, bool normalise) const;
  // The largest wave speed of the physics at the point; the lowest double without physics.
  double getMaxWaveSpeedAtPoint(const GPDescriptor& desc, ptCoords& crds, int option);
  // The quadrature points of orders (a, b) on the outflow facet cells on facet; their count.
  int getFacetPointCoords(const newMesh::CellH& facet, std::vector<ptCoords>& points, int a,
                          int b);
  double getMaxWaveSpeedOnFacet(const newMesh::CellH& facet) override;

  // ---- projections ----
  // Adds, for evaluation point q, the contraction of every basis tensor (h, q), h < n, with the
  // field values at q into the coefficients of the components on basis derivBasis.
  // basisTensors[h][q]; fieldValues[physics][listed field][listed component].
  void addBasisFieldProducts(int derivBasis, int n, int q,
                             const std::vector<std::vector<vTensor<double>>>& basisTensors,
                             const std::vector<std::vector<std::vector<vTensor<double>>>>&
                                 fieldValues);

  // ---- stage wrappers and forwarders: each visits the physics in the order of `physics` ----
  // The start of the initial guess: the element's coefficients from its inflow data (the single
  // value of a one-dimensional element, else their projection). True.
  bool startInitialGuess();
  // False at the first physics that did not converge; true without physics.
  bool isConverged();
  // Asks while the physics succeed; measure becomes the largest measure returned so far.
  bool getConvergenceMeasure(double& measure);
  void updateStageRecords();
  // Every physics adds its share of the patch's solution increment (step of numSteps).
  void addSolutionUpdate(int step, int numSteps);
  void transferTensorFieldBases();
  // The sums of the physics' counts of reference-solution values appended to values, at the
  // interior (e_Index -1, under the comparison and norm switches flags) or at side e_Index.
  int sumExactSolutionValues(ptCoords& crds, PhyFieldVals& fldVals, PhyIntCellBASE* cell,
                             CellBasisValues& basisShapes, std::vector<vTensor<double>>& values,
                             intStage intS, const ppComputeFlag* flags = nullptr);
  int sumExactSolutionValuesAt(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                               PhyIntCellBASE* cell, CellBasisValues& basisShapes,
                               std::vector<vTensor<double>>& values, intStage intS);
  void writePointValues(ptCoords& crds, int e_Index, PhyIntCellBASE* cell,
                        CellBasisValues& basisShapes, PhyFieldVals& fldVals, std::ostream& out,
                        bool binary, bool labelled);
  // "element ID ", the interior cell ids and a line end (unless the patch suppresses element
  // names), then every physics' fields.
  void printPhysicsFields(std::ostream& out);
  // Every physics' sub-configuration output, then the time slice when the run asks for it.
  void printSubConfigFiles(int option);

  // ---- statistics and time-slice output ----
  // The element's entry in the run's element statistics (geometry, time, size, dofs and largest
  // order of every physics), the run's field statistics of every physics at the quadrature points
  // of its interior cells when its sub-configuration asks for them, then every physics' term
  // statistics. Locations are the element's centroid with the ids [patchKey, elementPos] (and
  // the physics position for physics data); flag 1 records as accepted, any other as rejected.
  void recordStatistics(int flag, std::int64_t patchKey, int elementPos, int physicsArg);
  // For interior cell c: one point list and one count per integration cell of c, the points of
  // orders (a, b) of that cell; returns their sum.
  int getInteriorIntCellQuadPoints(std::vector<std::vector<ptCoords>>& points,
                                   std::vector<int>& counts, int c, int a, int b);
  // The field values at the points of orders (a, b) of the outflow facets that lie at time into
  // values; the first element that writes also fills the run's header (headerState 0: not yet
  // collected, 1: collected, 2: written). Nothing in a run with extrusion coordinates.
  void writeTimeSliceValues(std::ostream& values, int* headerState, std::ostream& header,
                            double time, int option, int a, int b);
  // The positivity pass of the patch: only when the first interior cell's mesh cell is an
  // interior element of the current patch.
  bool isInteriorOfLocatedPatch() const;
  void takeLocatedPatchTotals(void* first, void* second);
  void applyLocatedPatch(void* first, void* second, const std::vector<double>& values);
  void collectLocatedPatch(PhyConstraintRegistry& record, int counter);
  void countLocatedPatch(PhyConstraintRegistry& record);
  void evaluateLocatedPatch(void* first, void* second, void* third, void* fourth);
  // Every physics totals its post-solution terms.
  void postSolutionStep();
  // Asks every physics; false when one needs added diffusion, amount the largest asked for.
  bool queryAddedDiffusion(double& amount);

  // ---- PhyElementAccess ----
  int numInteriorCells() const override { return numInteriorCellsBase; }
  int numFacetCells() const override { return numFacetCellsBase; }
  PhyElementBaseInterior* interiorCell(int i) const override;
  newMesh::CellH interiorCellGeom(int i) const override;
  PhyElementBaseFacet* facetCell(int i) const override;
  newMesh::CellH facetCellGeom(int i) const override;
  PhyElementBaseInterior* facetInteriorCell(int i) const override;
  newMesh::CellH facetInteriorCellGeom(int i) const override;
  int facetIndexBase(int i) const override;
  int feDBaseComputed() const override { return geomPropBase.baseCellDim; }
  int getDimension() const override { return geomPropBase.crdDim; }
  // Ends interior cell k and clears its slot (its mesh cell is going).
  void releaseInteriorCell(int k) override;
  BasisMode basisMode() const override { return geomPropBase.e_basisMode; }
  // Interior cell or facet cell at position; null outside the lists.
  const PhyElementCellAccess* elementCellAccess(bool interior, int position) const override;
  // The geometry summary geomPropBase as points read it.
  void globalToBasisCrd(const std::vector<double>& X, QuadPointCrd& q) const override {
    geomPropBase.globalToQuadCrd(X, q);
  }
  void basisCrdToGlobal(const QuadPointCrd& q, std::vector<double>& X) const override {
    geomPropBase.quadCrdToGlobal(q, X);
  }
  int geometrySpaceDim() const override { return geomPropBase.spaceCellDim; }
  double evaluateGeometry(const std::vector<double>& X, VECTOR& space,
                          double& time) const override {
    return geomPropBase.scaledSpaceTime(X, space, time);
  }
  double geometrySize() const override { return PhyGeomInterface::getSpaceSize(geomPropBase); }
  // The earliest time of the element's vertices (0 without time).
  double geometryBaseTime() const override;
  double geometryTimeLength() const override { return PhyGeomInterface::getBaseTime(geomPropBase); }
  // The space parts of the two vertices farthest apart in space.
  void referenceSegment(std::vector<double>& A, std::vector<double>& B) const override;
  void physicsSubConfigIndices(std::vector<int>& indices) const override;
  // Integration cells: the order requirement of the physics, the descriptor, the dof count and
  // the integration-cell handles of the element's cells.
  void addIntOrder(int cellType, intStage s, PhyAlphaBeta& target, bool flag,
                   bool applyInflowMinimum) override;
  const GPDescriptor& elementDescriptor() const override { return phyDesc; }
  int dofCount() const override { return peDof.dof; }
  std::vector<PhyIntCellH>* intCellHandles(bool interior, int position) override;

  // What basis values at a point read: the bases, the physics' default derivative needs and the
  // Cartesian scaling of the geometry summary.
  int numBases() const override { return static_cast<int>(dBasis.size()); }
  const PhyBasisElement* basisAt(int b) const override {
    return b >= 0 && b < numBases() ? &dBasis[static_cast<std::size_t>(b)] : nullptr;
  }
  const DerivOrderFlags* defaultDerivRequest(bool interior) const override {
    return interior ? &descProp.interiorCompL : &descProp.facetCompL;
  }
  bool cartesianBasis() const override { return geomPropBase.b_cartesianBasis; }
  void cartesianFirstDerivative(const VectorArray& first, int a, VECTOR& result,
                                int n) const override {
    geomPropBase.scaleFirstDerivatives(first, a, result, n);
  }
  void cartesianSecondDerivative(const VectorArray2& second, int a, int b, VECTOR& result,
                                 int n) const override {
    geomPropBase.scaleSecondDerivatives(second, a, b, result, n);
  }

  // ---- projection data and initial values ----
  // Where the initial projection takes the values that flow in at a point of its inflow
  // quadrature (cell: the point's position in that quadrature's cell list), for dBasis row r:
  // per physics, per field listed for the row, the listed components. The scalar form gives the
  // values; the tensor form per component the pair (value, time rate times the element's length
  // in time).
  struct InflowValueSource {
    virtual ~InflowValueSource() = default;
    virtual void scalarValues(int r, ptCoords& point, int cell,
                              std::vector<std::vector<std::vector<double>>>& out) = 0;
    virtual void tensorValues(int r, ptCoords& point, int cell,
                              std::vector<std::vector<std::vector<vTensor<double>>>>& out) = 0;
  };
  // The single inflow value of a one-dimensional element into its components' first
  // coefficients (half into each of the first two of an extruded component).
  void setInitialValuesAtSinglePoint();
  // Adds to the coefficients of every component the L2 projection of the inflow data onto the
  // component's basis, through a Cartesian projection basis of each basis row's order (basisSel
  // -1) or of order basisSel. Interior mode fits the inflow values by polynomials in space;
  // facet mode fits values and time rates by polynomials linear in time. orderMode picks the
  // integration order of the inflow fit: 0 the row's field order, 1 the largest of the upwind
  // elements (this element's without one), 2 twice the projection basis's order. The result
  // carries no meaning.
  int projectInitialValues(bool facetMode, int basisSel, int orderMode, bool singleNaturalCell);
  int projectInitialValues(bool facetMode, int basisSel, int orderMode, bool singleNaturalCell,
                           InflowValueSource& source);
  // Per dBasis entry the mass matrix of its basis over the interior integration cells (physical
  // measure); an entry whose matrix already has the entry's size is kept. The initial projection
  // needs bases whose first function is 1 (any other stops); with firstFunctionIsOne false any
  // basis is taken.
  void computeBasisMassMatrices(bool firstFunctionIsOne = true);
  // The pseudo-time mass blocks of every physics with active reaction data, from the terms of
  // its record (set up before): per term the mass matrix of the term's basis (basisMassMatrices,
  // kept by the element), at the element's first patch unknown plus the term's first dof, with
  // the term's weight. Needs the patch's dofStart.
  void prepareDamping();
  // The facet integration cells that data flow in through: inflow cells, and cells of other
  // kinds (not outflow) whose facet normal seen from this element points back in time.
  void collectInflowFacetIntCells(std::vector<PhyIntCellBASE*>& cells);
  // The facet integration cells of inflow kind, in facet order.
  void collectInflowTFacetIntCells(std::vector<PhyIntCellBASE*>& cells);
  // The integration cells of every interior cell, in order (cells is emptied first).
  void collectInteriorIntCells(std::vector<PhyIntCellBASE*>& cells);
  // For interior cell c, per integration cell the points and weights of order cellDim with
  // measure mode and their count; returns the total.
  int getInteriorQuadPointsAtCellDim(std::vector<std::vector<std::unique_ptr<ptCoords>>>& points,
                                     std::vector<int>& counts, int c, int mode);
  // The largest order of the component bases of dBasis row r; -1 when it lists none (or there
  // is no row r).
  int getMaxFieldBasisOrder(int r) const;
  // The records of the initial projection (projection bases, quadrature points, basis values and
  // projection matrices) are kept from call to call and rebuilt only when the bases, the
  // integration cells or the projection's mode change. Releasing them is needed when the cells
  // are deleted while the element stays (a new cell may take an old one's address).
  void releaseProjectionData() { initialProjection.reset(); }
  // The element on the other side of an integration cell, or null.
  static PhyElementBase* otherElementOf(const PhyIntCellBASE& cell, const PhyElementBase* self);

  // ---- point evaluation, post-processing evaluation and output ----

private:
  // Released through the per-thread store, also where the record's type is not known.
  std::unique_ptr<InitialProjectionData, void (*)(InitialProjectionData*)> initialProjection{
      nullptr, &recycleInitialProjectionData};

  static PhyFieldToPhysics emptyFieldToPhysics() {
    PhyFieldToPhysics table{};
    table.fill(-1);
    return table;
  }
};

// The element's text dump ("ELEMENTBASE START" ... "ELEMENT END"); it holds pointer values.
std::ostream& operator<<(std::ostream& out, const PhyElementBase& element);

// The larger of the largest alphaB entry and the largest beta value; -1 when both are empty.
int largestOrder(const PhyAlphaBeta& ab);

// Lists as the post-processing writes them: "\nsz\t", the count and a line end, then every entry
// and a line end (an unset tensor as "NULLTENSOR").
std::ostream& operator<<(std::ostream& out, const std::vector<vTensor<double>>& tensors);
std::ostream& operator<<(std::ostream& out, const std::vector<GPDescriptor>& descriptors);

// Installs the element's answers in the lower libraries: the descriptor wave speed of the physics
// cell, the cell wave speeds of the run configuration and the fill of the derived-quantity tables
// among the run set-up's table fills. Called once at start-up.
void registerPhysicsElement();

}  // namespace qb
