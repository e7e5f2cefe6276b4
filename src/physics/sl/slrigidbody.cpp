// The rigid-body part of the displacement of the one-field solid: at the start of every
// PreAssembly stage each displacement basis function is L2-projected onto the element's
// translations and infinitesimal rotations; the (Proj, Disp) cell applies those coefficients at a
// point.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/blitzstorageusers.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "numerics/phyintcell.h"
#include "physics/sl/slphysics.h"

namespace qb {

void SLRigidBodyQuad::setIntegrationOrder(int order, void* context) {
  QB_CHECK(data != nullptr, "the rigid-body quadrature has no quadrature record\n");
  if (order == integrationOrder && data->integrationOrder == order) return;
  data->setIntegrationOrder(order, context);
  integrationOrder = order;
  numQuad = data->numQuad;
}

// The projection's dump writes its quadrature: the record it reads.
std::ostream& operator<<(std::ostream& out, const SLRigidBodyQuad& quad) {
  if (quad.data != nullptr) out << *quad.data;
  return out;
}

namespace {

// What the set-up of a projection builds and drops, kept for the run's next elements so that an
// element like the last one allocates none of it: the element's interior cells and their orders
// set aside, the quadrature record over the cells (its weights, counts and per-cell lists; its
// points go back to the run's pool after each set-up), the basis values of a point, the modes'
// values at the points, and the projection's matrices (the modes' Gram matrix, its
// orthonormalizing factors, its inverse and the matrix from point values to coefficients). With
// them, the work storage of the projection at a point: the modes' values there, the
// displacement's coefficients and the shape of a row. Each use rewrites every entry it reads.
// Owned by the run (one record per thread), made at the first set-up and dropped by the run
// reset: a new run starts from nothing.
struct RigidBodySetUpStorage {
  std::vector<PhyIntCellBASE*> cells;
  std::vector<PhyAlphaBeta> cellOrders;
  PhyQuadBasisData quadData;
  VECTOR basisValues;
  blitz::Array<blitz::Array<vTensor<double>, 1>, 1> modeValuesAtPoints;
  ProjectionMatrix gram, factors, inverse;
  blitz::Array<vTensor<double>, 2> projectionMatrix;
  blitz::Array<vTensor<double>, 1> modeValues;
  std::vector<double> fieldCoefficients;
  vTensor<double> rowShape;
  // Coefficient arrays lent to the elements: an element's physics references one for its life,
  // and an array no element references any more serves a later element of its size. Elements
  // may hold theirs for many set-ups, so a set-up looks at the next kScanned arrays only, from
  // where the last look ended; at most kLentArrays are kept, and past that a new array takes the
  // place of the one the look reached (an element that still references that one keeps it).
  static constexpr std::size_t kLentArrays = 1024;
  static constexpr std::size_t kScanned = 16;
  std::vector<blitz::Array<double, 2>> coefficientArrays;
  std::size_t nextLooked = 0;
};

// Points coefficients at a rows x columns array of the storage's that no element uses, made when
// there is none. Coefficients that already own storage of that size (the element's next stage)
// keep it.
void lendCoefficientArray(RigidBodySetUpStorage& storage, blitz::Array<double, 2>& coefficients,
                          int rows, int columns) {
  const auto fits = [rows, columns](const blitz::Array<double, 2>& a) {
    return a.extent(0) == rows && a.extent(1) == columns;
  };
  if (fits(coefficients) && storageUsers(coefficients) > 0) return;
  std::vector<blitz::Array<double, 2>>& lent = storage.coefficientArrays;
  std::size_t& next = storage.nextLooked;
  const std::size_t looks = std::min(lent.size(), RigidBodySetUpStorage::kScanned);
  for (std::size_t k = 0; k < looks; ++k) {
    blitz::Array<double, 2>& kept = lent[next];
    next = (next + 1) % lent.size();
    if (fits(kept) && storageUsers(kept) == 1) {
      coefficients.reference(kept);
      return;
    }
  }
  blitz::Array<double, 2> fresh(rows, columns);
  if (lent.size() < RigidBodySetUpStorage::kLentArrays) {
    lent.push_back(fresh);
  } else {
    lent[next].reference(fresh);
    next = (next + 1) % lent.size();
  }
  coefficients.reference(fresh);
}

std::unique_ptr<RigidBodySetUpStorage>& setUpStorageSlot() {
  thread_local std::unique_ptr<RigidBodySetUpStorage> storage;
  return storage;
}

RigidBodySetUpStorage& setUpStorage() {
  std::unique_ptr<RigidBodySetUpStorage>& slot = setUpStorageSlot();
  if (slot == nullptr) slot = std::make_unique<RigidBodySetUpStorage>();
  return *slot;
}

void resetSetUpStorage() { setUpStorageSlot().reset(); }

const StateResetRegistrar kSetUpStorageReset("rigid-body projection set-up storage",
                                             StateScope::PerRun, &resetSetUpStorage);

// The displacement's basis functions as vector (or, for the anti-plane scalar, scalar) functions:
// value i is the basis function of coefficient i of the field, placed in its component's slot.
class DisplacementBasisFunctions {
public:
  DisplacementBasisFunctions(const PhyTensorField& fieldIn, const PhyElementAccess& elementIn,
                             int orderIn, int dimIn, bool scalarIn, VECTOR& phiIn)
      : field(fieldIn), element(elementIn), order(orderIn), dim(dimIn), scalar(scalarIn),
        phi(phiIn) {
    const int m = field.fieldTensor.isEmpty() ? 0 : field.fieldTensor.numComponents();
    QB_CHECK(scalar || m == dim,
             "the rigid-body projection needs a displacement with one component per direction (" +
                 std::to_string(m) + " components, " + std::to_string(dim) + " directions)\n");
    QB_CHECK(!scalar || m == 1,
             "the rigid-body projection of anti-plane shear needs a scalar displacement\n");
    count = field.tenFDof.dof;
    // The products with the modes are integrated exactly at the order of the field's bases.
    const phyField* comps = field.fieldTensor.isEmpty() ? nullptr : field.fieldTensor.data->components();
    for (int k = 0; k < m; ++k) {
      const PhyBasisElement* basis = element.basisAt(comps[k].pBasisIndex);
      if (basis != nullptr && comps[k].pDof.dof > 0) order = std::max(order, basis->getOrder());
    }
  }

  int getOrder() const { return order; }
  int getNumValues() const { return count; }

  void evaluateAtPoint(const ptCoords& point, blitz::Array<vTensor<double>, 1>& values) {
    for (int i = 0; i < count; ++i) {
      vTensor<double>& v = values(i);
      // A value of the last point has the shape already: only its entries are rewritten.
      const bool shaped = !v.isEmpty() && v.tensorType == tenFULL &&
                          (scalar ? v.getOrder() == 0
                                  : v.getOrder() == 1 && v.numComponents() == dim);
      if (!shaped) {
        if (scalar)
          v.setOrderType(0, tenFULL);
        else
          v.setOrderDimType(1, dim, tenFULL);
      }
      v = 0.0;
    }
    const phyField* comps = field.fieldTensor.data->components();
    const int m = field.fieldTensor.numComponents();
    int offset = 0;
    for (int k = 0; k < m; ++k) {
      const phyField& comp = comps[k];
      const int n = comp.pDof.dof;
      const PhyBasisElement* basis = element.basisAt(comp.pBasisIndex);
      if (n > 0) {
        QB_CHECK(basis != nullptr, "a displacement component with coefficients has no basis\n");
        basis->computeValuesAtCoords(point, phi);
        QB_CHECK(phi.extent(0) >= n && offset + n <= count,
                 "a displacement component has more coefficients than its basis functions\n");
        for (int j = 0; j < n; ++j) {
          vTensor<double>& v = values(offset + j);
          if (scalar)
            v() = phi(j);
          else
            v(k) = phi(j);
        }
      }
      offset += n;
    }
  }

private:
  const PhyTensorField& field;
  const PhyElementAccess& element;
  int order;
  int dim;
  bool scalar;
  // The basis values of a point (the set-up storage's).
  VECTOR& phi;
  int count = 0;
};

// The projection is an L2 projection over the element, so its quadrature carries the physical
// measure (|sdt| weights exist on facets only: interior points have no facet form to take them
// from).
constexpr intTypeT kRigidBodyQuadratureMeasure = Omega;

// Exchanges two orders' entries and flags without copying them.
void swapOrders(PhyAlphaBeta& a, PhyAlphaBeta& b) {
  a.alphaB.swap(b.alphaB);
  a.beta.swap(b.beta);
  std::swap(a.isSet, b.isSet);
}

}  // namespace

bool SLPhysics::beginStage_PreAssembly() {
  if (solid.formulation != 0) return true;
  setUpRigidBodyProjection(*this, solid, solid.antiPlaneShear);
  return true;
}

void SLPhysics::Compute_Proj_Disp(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues&,
                                  int e_Index, ValDValReq req, int rT) {
  computeRigidBodyProjection(*this, solid, crds, fldVals, e_Index, req, rT, pf_Disp);
}

void setUpRigidBodyProjection(PhyPhysics& physics, SLSolidMembers& solid, bool scalar) {
  QB_CHECK(physics.peParent != nullptr, "the rigid-body projection needs the physics' element\n");
  QB_CHECK(!physics.tensorFld.empty(), "the rigid-body projection needs the physics' field\n");
  PhyElementBase& owner = *physics.peParent;

  // Every element of every patch sets its projection up.
  RigidBodySetUpStorage& storage = setUpStorage();
  std::vector<PhyIntCellBASE*>& cells = storage.cells;
  owner.collectInteriorIntCells(cells);
  // The projection builds points of its own from the cells' geometry: the cells' stage points and
  // basis values are left to the stage's own preparation. Building the points records their order
  // in each cell, so the cells' orders are set aside here and put back below: a cell keeps the
  // order its points were built for, and its next stage rebuilds them when that order differs.
  std::vector<PhyAlphaBeta>& cellOrders = storage.cellOrders;
  if (cellOrders.size() < cells.size()) cellOrders.resize(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    PhyAlphaBeta& order = cells[i]->intOrder;
    swapOrders(order, cellOrders[i]);
    order.alphaB.clear();
    order.beta.clear();
    order.isSet = false;
  }

  PhyQuadBasisData& quadData = storage.quadData;
  quadData.setIntCells(cells, kRigidBodyQuadratureMeasure);
  SLRigidBodyQuad quad;
  quad.data = &quadData;

  solid.rigidBodyModes.setUp(&owner, scalar);
  // A new element basis or order: nothing of the previous projection is kept.
  // (blitz arrays assign element-wise, so the record is cleared member by member.)
  SLRigidBodyProjection& projection = solid.rigidBodyProjection;
  projection.flags = InnerProductFlags();
  projection.basisValsAtQuadPts.free();
  projection.quadPtVals2ProjectionCoefficientsMatrix.free();
  projection.usePreCompute = false;
  projection.set(&solid.rigidBodyModes, &quad);
  // The modes' values at the points and the projection's matrices are computed in the set-up
  // storage (every entry is overwritten): with as many points as the last element, and modes of
  // the same shape, they are refilled in place. Only this call reads them; the element keeps none
  // of them.
  projection.basisValsAtQuadPts.reference(storage.modeValuesAtPoints);
  projection.basisInnerProducts.reference(storage.gram);
  projection.orthonormalizationFactors.reference(storage.factors);
  projection.basisInnerProductsInverse.reference(storage.inverse);
  projection.quadPtVals2ProjectionCoefficientsMatrix.reference(storage.projectionMatrix);

  const PhyTensorField& displacement = physics.tensorFld[0];
  solid.projectionCell.initOverCells(displacement, static_cast<int>(cells.size()), 0, 0);

  DisplacementBasisFunctions basis(displacement, owner, solid.projectionCell.order,
                                   solid.rigidBodyModes.dim, scalar, storage.basisValues);
  lendCoefficientArray(storage, solid.rigidBodyCoefficients, projection.basisDof,
                       basis.getNumValues());
  SLRigidBodyProjection::projectFieldEvaluator(solid.rigidBodyProjection, basis,
                                               solid.rigidBodyCoefficients, false);
  // A resized array is new storage: the set-up storage takes it back before the projection lets
  // go of it.
  storage.modeValuesAtPoints.reference(projection.basisValsAtQuadPts);
  projection.basisValsAtQuadPts.free();
  storage.gram.reference(projection.basisInnerProducts);
  projection.basisInnerProducts.free();
  storage.factors.reference(projection.orthonormalizationFactors);
  projection.orthonormalizationFactors.free();
  storage.inverse.reference(projection.basisInnerProductsInverse);
  projection.basisInnerProductsInverse.free();
  storage.projectionMatrix.reference(projection.quadPtVals2ProjectionCoefficientsMatrix);
  projection.quadPtVals2ProjectionCoefficientsMatrix.free();
  // The quadrature goes with this call; its point objects serve the next patch's points.
  solid.rigidBodyProjection.intCells = nullptr;
  intCellStoragePool().resizePoints(quadData.quadPoints, 0);
  for (std::size_t i = 0; i < cells.size(); ++i) swapOrders(cells[i]->intOrder, cellOrders[i]);
}

void computeRigidBodyProjection(PhyPhysics& physics, SLSolidMembers& solid, ptCoords& crds,
                                PhyFieldVals& fldVals, int e_Index, ValDValReq req, int rT,
                                phyF field) {
  const std::vector<PhyTensorField>& tensorFld = physics.tensorFld;
  RigidBodySetUpStorage& storage = setUpStorage();
  blitz::Array<vTensor<double>, 1>& rigidBodyModeValues = storage.modeValues;
  std::vector<double>& rigidBodyFieldCoefficients = storage.fieldCoefficients;
  const RigidBodyModes& modes = solid.rigidBodyModes;
  const blitz::Array<double, 2>& A = solid.rigidBodyCoefficients;
  QB_CHECK(modes.numModes > 0 && !tensorFld.empty() &&
               A.extent(0) == modes.numModes && A.extent(1) == tensorFld[0].tenFDof.dof,
           "the rigid-body part of the displacement is asked before its projection is set up\n");
  const PhyTensorField& displacement = tensorFld[0];
  const int n = displacement.tenFDof.dof;
  QB_CHECK(displacement.tenFDof.pos.extent(0) > 1,
           "the displacement's coefficients are not numbered in the element\n");
  // The displacement's own sensitivity rows start here: the projection shares their range.
  const int c = displacement.tenFDof.pos(displacement.tenFDof.pos.lbound(0) + 1);
  const bool scalar = modes.isScalar;
  const int d = modes.dim;
  const int numComps = scalar ? 1 : d;
  const PhyFldC key(field, Proj);

  dTensor& S = fldVals.cVal.getFieldDValue(key, e_Index, e_Index);
  const bool reuse = S.state == 2 && !S.sharesStorage() && S.numComponents() == numComps &&
                     S.tensor.getOrder() == (scalar ? 0 : 1) && S.lims.extent(0) == 2 &&
                     S.lims(0) == c && S.lims(1) == c + n;
  if (!reuse) {
    vTensor<double>& model = storage.rowShape;
    if (scalar)
      model.setOrderType(0, tenFULL);
    else
      model.setOrderDimType(1, d, tenFULL);
    S.reset();
    S.setShapeFromTensor(model);
    S.growLims(c, c + n);
  }
  gVector* rows = S.tensor.data->components();
  for (int k = 0; k < numComps; ++k) {
    gVector& row = rows[k];
    if (row.start() != c || row.end() != c + n || row.values.extent(0) != n)
      row.resetRange(c, c + n);
    else
      row.values = 0.0;
  }

  modes.evaluateAtPoint(crds, rigidBodyModeValues);
  for (int l = 0; l < modes.numModes; ++l) {
    const vTensor<double>& m = rigidBodyModeValues(l);
    for (int k = 0; k < numComps; ++k) {
      const double mk = scalar ? m() : m(k);
      if (mk == 0.0) continue;
      blitz::Array<double, 1>& values = rows[k].values;
      for (int i = 0; i < n; ++i) values(i) += A(l, i) * mk;
    }
  }

  if (req.value) {
    PhyTensorField::gatherCoefficients(displacement, rigidBodyFieldCoefficients);
    vTensor<double>& value = fldVals.cVal.getFieldValue(key, e_Index);
    if (scalar) {
      if (value.isEmpty() || value.getOrder() != 0) value.setOrderType(0, tenFULL);
    } else if (value.isEmpty() || value.getOrder() != 1 || value.numComponents() != d) {
      value.setOrderDimType(1, d, tenFULL);
    }
    for (int k = 0; k < numComps; ++k) {
      const blitz::Array<double, 1>& values = rows[k].values;
      double sum = 0.0;
      for (int i = 0; i < n; ++i)
        sum += rigidBodyFieldCoefficients[static_cast<std::size_t>(i)] * values(i);
      if (scalar)
        value() = sum;
      else
        value(k) = sum;
    }
  }

  if (rT != 0) {
    FlagPair request;
    request.set(req.value, true);
    fldVals.copyCart2Rotated(field, Proj, e_Index, request, false);
  }
}

}  // namespace qb
