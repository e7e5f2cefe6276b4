// The element's initial values at the start of a nonlinear solve: the inflow data copied into a
// one-dimensional element or projected in the L2 sense onto the bases of any other; also the basis
// mass matrices and the collections of the element's integration cells.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/coordmanager.h"
#include "numerics/phyintcell.h"
#include "physics/core/phyelement.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

// ---- start of the initial guess ----

bool PhyElementBase::startInitialGuess() {
  if (peDof.dof == 0) return true;
  if (!runCoordManager().hasTime)
    QB_FATAL("Perhaps need to update the function as it assumes this is a spacetime solution\n");
  if (geomPropBase.cellDim == 1) {
    setInitialValuesAtSinglePoint();
    return true;
  }
  QB_CHECK(pPatch != nullptr, "an element without a patch was asked for its initial guess\n");
  const PhyPatchRunOptions& o = pPatch->runOptions;
  const bool facetMode = o.initialGuessMode == 2 && o.initialGuessOption == 1;
  const int basisSel = o.initialGuessMode == 1 ? 0 : -1;
  const bool singleNaturalCell = numInteriorCellsBase == 1 && geomPropBase.e_basisMode == naturalM;
  projectInitialValues(facetMode, basisSel, 1, singleNaturalCell);
  return true;
}

void PhyElementBase::setInitialValuesAtSinglePoint() {
  std::vector<PhyIntCellBASE*> inflow;
  collectInflowFacetIntCells(inflow);
  if (inflow.size() != 1) QB_FATAL("incorrect num inflow");
  PhyIntCellBASE& cell = *inflow[0];
  cell.setAfterElementPolyOrderSetBeginingEachStage(intSInitialGuess);
  if (cell.intNumQuadsTotal != 1 || cell.intCrds.size() != 1 || cell.quadBasisVals.size() != 1)
    QB_FATAL("Invalid num quad points\n");
  ptCoords& point = *cell.intCrds[0];
  PhyFieldVals values(&cell, &point);
  for (PhyPhysics* p : physics) {
    p->Compute_Facet_inflowT_Nbr_InitialGuess(point, values, cell.quadBasisVals[0], 0, 0);
    for (PhyTensorField& field : p->tensorFld) {
      const PhyFldC key(field.pFld, Val);
      PhyFldCValueMap& inflowValues = values.cVal.eF[1].eVals;
      auto found = inflowValues.find(key);
      if (found == inflowValues.end() || found->second.isEmpty()) {
        // A form whose inflow list leaves out an unknown (the built-in pointwise terms of an
        // interface element): take its value from the neighbour below or the initial data.
        const std::vector<PhyFldC> unknown{key};
        p->Compute_FacetInflowFromIC(unknown, point, values, cell.quadBasisVals[0], 0, 0,
                                     intSInitialGuess);
        found = inflowValues.find(key);
      }
      if (found == inflowValues.end() || found->second.isEmpty()) {
        console() << "pfc\t" << key << "\n";
        QB_FATAL("Invalid field\n");
      }
      const vTensor<double>& x = found->second;
      // The component tensor must have its shape before its components are written.
      field.fieldTensor.numComponentsLastIndexZero();
      const int n = x.numComponents();
      QB_CHECK(n <= field.fieldTensor.numComponents(),
               "the inflow value has more components than its tensor field\n");
      for (int i = 0; i < n; ++i) {
        phyField& component = field.fieldTensor[i];
        QB_CHECK(component.pCoef.extent(0) > 0,
                 "a component of the one-dimensional element has no coefficients\n");
        if (component.pBasis.bExt && component.pBasis.numExtrusions > 0) {
          QB_CHECK(component.pCoef.extent(0) > 1,
                   "an extruded component of the one-dimensional element has one coefficient\n");
          component.pCoef(0) = 0.5 * x[i];
          component.pCoef(1) = 0.5 * x[i];
        } else {
          component.pCoef(0) = x[i];
        }
      }
    }
  }
}

// ---- projection of the inflow data ----

int PhyElementBase::getMaxFieldBasisOrder(int r) const {
  if (r < 0 || r >= static_cast<int>(dBasisCorrespondingCompFlds.size())) return -1;
  int order = -1;
  for (const auto& byPhysics : dBasisCorrespondingCompFlds[static_cast<std::size_t>(r)])
    for (const auto& byField : byPhysics)
      for (const phyField* component : byField)
        if (component != nullptr) order = std::max(order, component->pBasis.getMaxOrder());
  return order;
}

namespace {

// The integration order of the inflow fit of row r for orderMode 1: the largest field order of
// the upwind elements, this element's own without one.
int upwindFieldBasisOrder(PhyElementBase& element, int r,
                          const std::vector<PhyIntCellBASE*>& inflow) {
  bool any = false;
  int order = -1;
  for (const PhyIntCellBASE* cell : inflow) {
    const PhyElementBase* other = PhyElementBase::otherElementOf(*cell, &element);
    if (other == nullptr) continue;
    order = any ? std::max(order, other->getMaxFieldBasisOrder(r))
                : other->getMaxFieldBasisOrder(r);
    any = true;
  }
  return any ? order : element.getMaxFieldBasisOrder(r);
}

}  // namespace

// The kept records of the initial projection of one element. Every InnerProductProjection here
// points to a basis and a quadrature of this record, so both live in stable storage. A record
// released by one element is built again in place by the next one (see
// recycleInitialProjectionData): every object keeps its storage, nothing keeps its content.
struct InitialProjectionData {
  // One dBasis row: its fit of the inflow data over the inflow cells, its projection over the
  // interior cells, the transfer B from the projection basis to the row's basis and the product
  // of B with the fit's matrix at the fit order it was formed for.
  struct Row {
    const PhyBasisElement* basis = nullptr;
    int dof = 0;
    int order = -1;
    PhyAlphaBeta basisOrder;
    PhyQuadBasisData inflowQuad;
    PhyQuadBasisData interiorQuad;
    SpaceTimeBasisProjection fit;
    SpaceTimeTensorProjection tensorFit;
    ElementBasisProjection projection;
    blitz::Array<double, 2> B;
    bool transferReady = false;
    int fitOrder = 0;
    bool productReady = false;
    blitz::Array<double, 2> M;
    blitz::Array<vTensor<double>, 2> C;
  };

  // False until built, and again once released: such a record describes nothing.
  bool valid = false;
  // What the records were built for.
  bool facetMode = false;
  int basisSel = -1;
  bool singleNaturalCell = false;
  std::vector<PhyIntCellBASE*> inflowCells;
  std::vector<PhyIntCellBASE*> interiorCells;
  // One projection basis per distinct order (or the one of order basisSel) and each row's; the
  // first numBases and numRows objects are in use, the others wait for a later build.
  std::vector<std::unique_ptr<PhyCartSpaceTimeBasis>> bases;
  std::size_t numBases = 0;
  std::vector<int> baseOfRow;
  std::vector<std::unique_ptr<Row>> rows;
  std::size_t numRows = 0;

  // Scratch kept across calls.
  std::vector<PhyIntCellBASE*> inflowNow;
  std::vector<PhyIntCellBASE*> interiorNow;
  std::vector<int> orders;
  std::vector<std::vector<std::vector<double>>> scalarValues;
  std::vector<std::vector<std::vector<vTensor<double>>>> tensorValues;

  PhyCartSpaceTimeBasis& base(std::size_t r) {
    return *bases[static_cast<std::size_t>(baseOfRow[r])];
  }
  Row& row(std::size_t r) { return *rows[r]; }

  // Whether the records still describe the element's bases, its cells and this mode.
  bool matches(const PhyElementBase& element, bool facet, int sel, bool single) const {
    if (!valid) return false;
    if (facet != facetMode || sel != basisSel || single != singleNaturalCell) return false;
    if (inflowNow != inflowCells || interiorNow != interiorCells) return false;
    if (numRows != element.dBasis.size()) return false;
    for (std::size_t r = 0; r < numRows; ++r) {
      const PhyBasisElement& b = element.dBasis[r];
      const Row& row = *rows[r];
      if (row.basis != &b || row.dof != b.dof || row.order != b.getMaxOrder() ||
          row.basisOrder.alphaB != b.basisOrder.alphaB || row.basisOrder.beta != b.basisOrder.beta)
        return false;
    }
    return true;
  }

  // The next projection basis, of order p.
  void addBasis(const PhyElementBase& element, int p) {
    if (numBases == bases.size()) bases.push_back(std::make_unique<PhyCartSpaceTimeBasis>());
    bases[numBases]->set(&element, p, facetMode);
    ++numBases;
  }

  // Forgets every record and builds the bases and the rows' quadratures and projections anew.
  void rebuild(PhyElementBase& element, bool facet, int sel, bool single) {
    valid = true;
    facetMode = facet;
    basisSel = sel;
    singleNaturalCell = single;
    inflowCells = inflowNow;
    interiorCells = interiorNow;
    numRows = element.dBasis.size();
    // 1. One projection basis per distinct order (or the one of order basisSel).
    numBases = 0;
    baseOfRow.assign(numRows, 0);
    if (basisSel < 0) {
      orders.clear();
      for (std::size_t r = 0; r < numRows; ++r) {
        const int p = element.dBasis[r].getMaxOrder();
        const std::size_t before = orders.size();
        baseOfRow[r] = findOrAppend(orders, p);
        if (orders.size() != before) addBasis(element, p);
      }
    } else {
      addBasis(element, basisSel);
    }
    while (rows.size() < numRows) rows.push_back(std::make_unique<Row>());
    for (std::size_t r = 0; r < numRows; ++r) {
      Row& row = *rows[r];
      const PhyBasisElement& b = element.dBasis[r];
      row.basis = &b;
      row.dof = b.dof;
      row.order = b.getMaxOrder();
      row.basisOrder.alphaB = b.basisOrder.alphaB;
      row.basisOrder.beta = b.basisOrder.beta;
      row.transferReady = false;
      row.fitOrder = 0;
      row.productReady = false;
      // A tensor product starts from empty entries, as a new array has.
      row.C.free();
      PhyCartSpaceTimeBasis* E = &base(r);
      // 2.-3. The inflow quadrature and the fit of the inflow data, never from the tables.
      row.inflowQuad.setIntCells(inflowCells, abs_sdt);
      if (facetMode) {
        startProjection(row.tensorFit, false);
        row.tensorFit.setBasis(E, &row.inflowQuad);
      } else {
        startProjection(row.fit, false);
        row.fit.setBasis(E, &row.inflowQuad);
      }
      // 4. The interior quadrature and the row's projection, which decides on the tables.
      row.interiorQuad.setIntCells(interiorCells, interiorCells.size() == 1 ? measure1 : Omega);
      startProjection(row.projection, true);
      row.projection.setBasis(&element.dBasis[r], &row.interiorQuad);
    }
  }

  // A projection as a new one: nothing computed, and no matrix sharing a table's storage (a
  // computed inverse is written into its matrix in place). A projection still marked for the
  // tables after its set-up found them, and its inverse may be theirs.
  template <class Projection>
  static void startProjection(Projection& projection, bool mayUseTables) {
    if (projection.usePreCompute) projection.basisInnerProductsInverse.free();
    projection.flags = InnerProductFlags();
    projection.usePreCompute = mayUseTables;
  }
};

namespace {

// Released records waiting for the next element of this thread.
constexpr std::size_t kKeptProjectionRecords = 4;
thread_local bool projectionStoreOpen = false;

struct ProjectionRecordStore {
  ProjectionRecordStore() { projectionStoreOpen = true; }
  ~ProjectionRecordStore() { projectionStoreOpen = false; }
  ProjectionRecordStore(const ProjectionRecordStore&) = delete;
  ProjectionRecordStore& operator=(const ProjectionRecordStore&) = delete;
  std::vector<std::unique_ptr<InitialProjectionData>> records;
};

ProjectionRecordStore& projectionRecordStore() {
  thread_local ProjectionRecordStore store;
  return store;
}

}  // namespace

void recycleInitialProjectionData(InitialProjectionData* data) {
  std::unique_ptr<InitialProjectionData> owned(data);
  // At the thread's end the store may be gone: the record is simply deleted.
  if (owned == nullptr || !projectionStoreOpen) return;
  ProjectionRecordStore& store = projectionRecordStore();
  if (store.records.size() >= kKeptProjectionRecords) return;
  owned->valid = false;
  store.records.push_back(std::move(owned));
}

int PhyElementBase::projectInitialValues(bool facetMode, int basisSel, int orderMode,
                                         bool singleNaturalCell, InflowValueSource& source) {
  if (dBasis.empty()) return 0;
  if (!initialProjection) {
    ProjectionRecordStore& store = projectionRecordStore();
    if (store.records.empty()) {
      initialProjection.reset(new InitialProjectionData());
    } else {
      initialProjection.reset(store.records.back().release());
      store.records.pop_back();
    }
  }
  InitialProjectionData& data = *initialProjection;
  data.inflowNow.clear();
  collectInflowTFacetIntCells(data.inflowNow);
  // No data flow in (an element above others of its patch): its coefficients stay as they are,
  // where a fit over no points would stop on a singular Gram matrix.
  if (data.inflowNow.empty()) return 0;
  collectInteriorIntCells(data.interiorNow);
  if (!data.matches(*this, facetMode, basisSel, singleNaturalCell))
    data.rebuild(*this, facetMode, basisSel, singleNaturalCell);

  // 5. Row by row.
  const std::size_t numRows = dBasis.size();
  for (std::size_t r = 0; r < numRows; ++r) {
    const int row = static_cast<int>(r);
    // A row without listed fields (the run keeps no per-basis lists) has nothing to receive.
    if (r >= dBasisCorrespondingCompFlds.size() || dBasisCorrespondingCompFlds[r].empty())
      continue;
    InitialProjectionData::Row& kept = data.row(r);
    if (!kept.transferReady) {
      const PhyCartSpaceTimeBasis& E = data.base(r);
      projectBasisElement(kept.projection, E, kept.B, singleNaturalCell);
      kept.transferReady = true;
    }
    const blitz::Array<double, 2>& B = kept.B;
    int q = -1;
    if (orderMode == 0) q = getMaxFieldBasisOrder(row);
    if (orderMode == 1) q = upwindFieldBasisOrder(*this, row, data.inflowCells);
    if (!kept.productReady || kept.fitOrder != q) {
      kept.productReady = false;
      kept.fitOrder = q;
    }
    const int dof = B.extent(0);
    const auto& fields = dBasisCorrespondingCompFlds[r];
    PhyQuadBasisData& inflowQuad = kept.inflowQuad;
    if (!facetMode) {
      if (!kept.productReady) {
        SpaceTimeBasisProjection& fit = kept.fit;
        fit.computeProjectionMatrix(q);
        const blitz::Array<double, 2>& P = fit.quadPtVals2ProjectionCoefficientsMatrix;
        const int numQuad = inflowQuad.numQuad;
        if (kept.M.extent(0) != dof || kept.M.extent(1) != numQuad) kept.M.resize(dof, numQuad);
        kept.M = 0.0;
        // Through row pointers: the same sums in the same order as element-wise indexing.
        const int mc = kept.M.stride(1), pc = P.stride(1);
        for (int j = 0; j < dof && numQuad > 0; ++j) {
          double* mRow = &kept.M(j, 0);
          for (int k = 0; k < B.extent(1); ++k) {
            const double b = B(j, k);
            const double* pRow = &P(k, 0);
            if (mc == 1 && pc == 1)
              for (int i = 0; i < numQuad; ++i) mRow[i] += b * pRow[i];
            else
              for (int i = 0; i < numQuad; ++i) mRow[i * mc] += b * pRow[i * pc];
          }
        }
        kept.productReady = true;
      }
      const blitz::Array<double, 2>& M = kept.M;
      const int numQuad = inflowQuad.numQuad;
      for (int i = 0; i < numQuad; ++i) {
        source.scalarValues(row, inflowQuad.quadPts(i), inflowQuad.quadPtCellIndex(i),
                            data.scalarValues);
        const auto& values = data.scalarValues;
        for (std::size_t f = 0; f < fields.size() && f < values.size(); ++f)
          for (std::size_t g = 0; g < fields[f].size() && g < values[f].size(); ++g)
            for (std::size_t c = 0; c < fields[f][g].size() && c < values[f][g].size(); ++c) {
              phyField& component = *fields[f][g][c];
              const double v = values[f][g][c];
              for (int j = 0; j < dof; ++j) component.pCoef(j) += M(j, i) * v;
            }
      }
    } else {
      if (!kept.productReady) {
        SpaceTimeTensorProjection& fit = kept.tensorFit;
        fit.computeProjectionMatrix(q);
        multiplyTensorMatrix(B, fit.quadPtVals2ProjectionCoefficientsMatrix, kept.C);
        kept.productReady = true;
      }
      const blitz::Array<vTensor<double>, 2>& C = kept.C;
      const int numQuad = inflowQuad.numQuad;
      for (int i = 0; i < numQuad; ++i) {
        source.tensorValues(row, inflowQuad.quadPts(i), inflowQuad.quadPtCellIndex(i),
                            data.tensorValues);
        const auto& values = data.tensorValues;
        for (std::size_t f = 0; f < fields.size() && f < values.size(); ++f)
          for (std::size_t g = 0; g < fields[f].size() && g < values[f].size(); ++g)
            for (std::size_t c = 0; c < fields[f][g].size() && c < values[f][g].size(); ++c) {
              phyField& component = *fields[f][g][c];
              const vTensor<double>& v = values[f][g][c];
              for (int h = 0; h < dof; ++h) component.pCoef(h) += C(h, i) * v;
            }
      }
    }
  }
  return 0;
}

// ---- basis mass matrices ----

void PhyElementBase::computeBasisMassMatrices(bool firstFunctionIsOne) {
  basisMassMatrices.resize(dBasis.size());
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights;
  VECTOR phi;
  PhyAlphaBeta counts;
  for (std::size_t i = 0; i < dBasis.size(); ++i) {
    const PhyBasisElement& basis = dBasis[i];
    const int n = basis.dof;
    blitz::Array<double, 2>& M = basisMassMatrices[i];
    if (M.extent(0) == n) continue;
    M.resize(n, n);
    M = 0.0;
    PhyAlphaBeta order = basis.basisOrder;
    for (int& a : order.alphaB) a *= 2;
    for (auto& entry : order.beta) entry.second *= 2;
    for (PhyElementBaseInterior* interior : interiorCellsBase) {
      if (interior == nullptr) continue;
      for (const PhyIntCellH& handle : interior->interiorIntCellsBase) {
        if (handle.pintCPtr == nullptr) continue;
        PhyAlphaBeta cellOrder = order;
        if (!handle.pintCPtr->computeIntegrationPoints(cellOrder, points, weights, Omega, counts))
          continue;
        for (std::size_t k = 0; k < points.size(); ++k) {
          basis.computeValuesAtCoords(*points[k], phi);
          if (firstFunctionIsOne && std::fabs(phi(0) - 1.0) > 1e-5) QB_FATAL("error\n");
          const double w = weights(static_cast<int>(k));
          for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) M(a, b) += w * phi(a) * phi(b);
        }
      }
    }
  }
}

// ---- integration-cell collections ----

void PhyElementBase::collectInflowFacetIntCells(std::vector<PhyIntCellBASE*>& cells) {
  for (std::size_t f = 0; f < facetCellsBase.size(); ++f) {
    const PhyElementBaseFacet* facet = facetCellsBase[f];
    if (facet == nullptr) continue;
    for (std::size_t i = 0; i < facet->facetIntCellsBase.size(); ++i) {
      const PhyIntCellH& handle = facet->facetIntCellsBase[i];
      PhyIntCellBASE* cell = handle.pintCPtr;
      if (cell == nullptr) continue;
      const phyCell_t ct = cell->cellT.ct;
      if (ct == outflowT) continue;
      if (ct == inflowT) {
        cells.push_back(cell);
        continue;
      }
      if (handle.posInIntCell == -10) {
        std::ostream& out = console();
        out << "element ";
        printID(out);
        out << "\n" << "facet\t" << f << "i\t" << i;
        QB_FATAL("posInIntCell == -10!\n");
      }
      const PhyGeomInterface* geom =
          cell->cellCrds != nullptr ? cell->cellCrds->gpi.get() : nullptr;
      const std::size_t pos = static_cast<std::size_t>(handle.posInIntCell);
      QB_CHECK(geom != nullptr && handle.posInIntCell >= 0 && pos < geom->facet_dForms.size(),
               "a facet integration cell has no facet form at the element's position " +
                   std::to_string(handle.posInIntCell) + "\n");
      if (geom->facet_dForms[pos].getSdxTime() < 0.0) cells.push_back(cell);
    }
  }
}

void PhyElementBase::collectInflowTFacetIntCells(std::vector<PhyIntCellBASE*>& cells) {
  for (const PhyElementBaseFacet* facet : facetCellsBase) {
    if (facet == nullptr) continue;
    for (const PhyIntCellH& handle : facet->facetIntCellsBase)
      if (handle.pintCPtr != nullptr && handle.pintCPtr->cellT.ct == inflowT)
        cells.push_back(handle.pintCPtr);
  }
}

void PhyElementBase::collectInteriorIntCells(std::vector<PhyIntCellBASE*>& cells) {
  cells.clear();
  for (const PhyElementBaseInterior* interior : interiorCellsBase) {
    if (interior == nullptr) continue;
    for (const PhyIntCellH& handle : interior->interiorIntCellsBase)
      if (handle.pintCPtr != nullptr) cells.push_back(handle.pintCPtr);
  }
}

int PhyElementBase::getInteriorQuadPointsAtCellDim(
    std::vector<std::vector<std::unique_ptr<ptCoords>>>& points, std::vector<int>& counts, int c,
    int mode) {
  QB_CHECK(c >= 0 && c < static_cast<int>(interiorCellsBase.size()) &&
               interiorCellsBase[static_cast<std::size_t>(c)] != nullptr,
           "the element has no interior cell " + std::to_string(c) + "\n");
  const std::vector<PhyIntCellH>& handles =
      interiorCellsBase[static_cast<std::size_t>(c)]->interiorIntCellsBase;
  points.resize(handles.size());
  counts.assign(handles.size(), 0);
  thread_local VECTOR weights;
  int total = 0;
  for (std::size_t k = 0; k < handles.size(); ++k) {
    QB_CHECK(handles[k].pintCPtr != nullptr,
             "an interior cell of the element has an integration cell handle without its cell\n");
    PhyAlphaBeta order;
    order.alphaB.assign(1, geomPropBase.cellDim);
    PhyAlphaBeta numbers;
    if (handles[k].pintCPtr->computeIntegrationPoints(order, points[k], weights,
                                                      static_cast<intTypeT>(mode), numbers))
      counts[k] = getSingleAlphaBase(numbers);
    else
      points[k].clear();
    total += counts[k];
  }
  return total;
}

}  // namespace qb
