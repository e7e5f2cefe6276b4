#include "physics/core/phytensorfield.h"

#include "common/blitzstorageusers.h"
#include "common/coordinatefacts.h"
#include <string>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

// The three dimension entries of a tensor in an array over buffer: the tensor's own
// getDimensions links a shared array (an allocation) the first time a tensor is asked.
vTensorDims dimensionsIn(const int* entries, int (&buffer)[3]) {
  for (int k = 0; k < 3; ++k) buffer[k] = entries[k];
  return vTensorDims(buffer, blitz::shape(3), blitz::neverDeleteData);
}

// True when t already has the order, storage type and dimensions of the second derivative of a
// field of order o with leading dimensions fieldDims along n directions.
template <class T>
bool hasDDXShape(const vTensor<T>& t, int o, const int* fieldDims, int n) {
  if (t.isEmpty() || t.getOrder() != o + 2 || t.tensorType != (o == 0 ? tenSYM : tenSYM12))
    return false;
  const int* d = t.data->dimensionEntries();
  for (int i = 0; i < o; ++i)
    if (d[i] != fieldDims[i]) return false;
  return d[o] == n && d[o + 1] == n;
}

// value := the second-derivative shape of a field of order o (0 or 1) with leading dimensions
// fieldDims along n directions; the dimensions go through a buffer, not a new array.
template <class T>
void shapeSecondDerivative(vTensor<T>& value, int o, const vTensorDims& fieldDims, int n) {
  value.setOrderType(o + 2, o == 0 ? tenSYM : tenSYM12);
  int entries[3] = {-1, -1, -1};
  vTensorDims d(entries, blitz::shape(3), blitz::neverDeleteData);
  makeDDXDimensions(d, fieldDims, o, n);
  value.setDimensions(d);
}

void shapeValue(vTensor<double>& value, int o, const vTensorDims& fieldDims, int n) {
  value.clear();
  shapeSecondDerivative(value, o, fieldDims, n);
}

double contract(const gVector& g, const VECTOR& coef) {
  if (g.lims(1) == 0) return 0.0;
  const int L = g.lims(1) - g.lims(0);
  const double* v = g.values.data();
  const double* c = coef.data();
  const int sv = g.values.stride(0), sc = coef.stride(0);
  double sum = 0.0;
  if (sv == 1 && sc == 1) {
    for (int q = 0; q < L; ++q) sum += c[q] * v[q];
  } else {
    for (int q = 0; q < L; ++q) sum += c[q * sc] * v[q * sv];
  }
  return sum;
}

} // namespace

void viewBasisRow(gVector& g, const VECTOR& entries, int s, int c) {
  // Re-referencing the view it already holds would only cost reference-count traffic.
  if (g.values.data() != entries.data() || g.values.extent(0) != entries.extent(0) ||
      g.values.stride(0) != entries.stride(0))
    g.values.reference(entries);
  if (g.lims.extent(0) != 2) g.lims.resize(2);
  g.lims(0) = s;
  g.lims(1) = s + c;
}

void PhyTensorField::ComputeDXY(const BasisValuesAtPoint& side, vTensor<double>& value,
                                dTensor& d2, char computeValue, int part) const {
  if (part == -1) part = currentCoordinateFacts().spaceIndex;
  const int o = fieldTensor.getOrder();
  const int* fieldDims = fieldTensor.data->dimensionEntries();
  QB_DEBUG_CHECK(!side.values.empty() && part >= 0 &&
                     part < static_cast<int>(side.values[0].dVals.size()),
                 "second derivatives asked of a side without first-derivative lists\n");
  const int n = static_cast<int>(side.values[0].dVals[static_cast<std::size_t>(part)].size());

  // A tensor of the right shape that shares nothing is rewritten in place (its previous views and
  // limits discarded); anything else is shaped anew, which also stops for fields of order 2 or more.
  // Rows of components with a basis are all rewritten below; those without one are emptied there.
  if (o <= 1 && hasDDXShape(d2.tensor, o, fieldDims, n) && !d2.sharesStorage()) {
    d2.lims(0) = gVector::kEmptyStart;
    d2.lims(1) = 0;
    d2.state = 2;
  } else if (o <= 1) {
    // The shape setDDXShape gives, without its dimension array.
    int buffer[3];
    d2.reset();
    shapeSecondDerivative(d2.tensor, o, dimensionsIn(fieldDims, buffer), n);
    d2.state = 2;
  } else {
    int buffer[3];
    d2.setDDXShape(o, fieldTensor.tensorType, dimensionsIn(fieldDims, buffer), n);
  }
  const bool wantValue = computeValue == 1;
  if (wantValue && (!hasDDXShape(value, o, fieldDims, n) || value.sharesStorage())) {
    int buffer[3];
    shapeValue(value, o, dimensionsIn(fieldDims, buffer), n);
  }

  // Both shapes store the pairs k <= j packed in the order the loops below visit them, component
  // after component: component i's rows are the np entries from i np on.
  const int m = o == 0 ? 1 : fieldDims[0];
  const int np = n * (n + 1) / 2;
  gVector* const rows = d2.tensor.data->components();
  double* const vals = wantValue ? value.data->components() : nullptr;
  for (int i = 0; i < m; ++i) {
    gVector* const own = rows + i * np;
    double* const ownVals = wantValue ? vals + i * np : nullptr;
    const phyField& comp = fieldTensor[i];
    const int b = comp.pBasisIndex;
    if (b < 0) {
      for (int p = 0; p < np; ++p) {
        own[p].makeEmpty();
        if (wantValue) ownVals[p] = 0.0;
      }
      continue;
    }
    QB_DEBUG_CHECK(b < static_cast<int>(side.values.size()),
                   "a field component's basis is not among the side's bases\n");
    const int s = comp.pDof.pos(1);
    const int c = comp.pDof.dof;
    const auto& T = side.values[static_cast<std::size_t>(b)]
                        .d2Vals[static_cast<std::size_t>(part)][static_cast<std::size_t>(part)];
    QB_DEBUG_CHECK(comp.pCoef.extent(0) >= c, "a field component has fewer coefficients than dofs\n");
    int p = 0;
    for (int j = 0; j < n; ++j)
      for (int k = 0; k <= j; ++k, ++p) {
        const VECTOR& entries = T[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
        QB_DEBUG_CHECK(entries.extent(0) >= c, "a second-derivative table is shorter than the dofs\n");
        viewBasisRow(own[p], entries, s, c);
        if (wantValue) ownVals[p] = contract(own[p], comp.pCoef);
      }
    d2.growLims(s, s + c);
    d2.state = 2;
  }
}

namespace {

template <class T>
void keepIfOwn(blitz::Array<T, 1>& a) {
  if (storageUsers(a) > 1) a.reference(blitz::Array<T, 1>());
}

void resetOrder(PhyAlphaBeta& order) {
  order.alphaB.clear();
  order.beta.clear();
  order.isSet = false;
}

void resetLayout(DofLayout& layout) {
  keepIfOwn(layout.pos);
  keepIfOwn(layout.pIndices);
  layout.setDofAndNumSG(0, 0);
}

} // namespace

void PhyTensorField::resetKeepingStorage() {
  // A tensor that views another's components is not this field's to rewrite.
  if (fieldTensor.sharesStorage()) fieldTensor.clear();
  if (!fieldTensor.isEmpty()) {
    phyField* components = fieldTensor.data->components();
    const int count = fieldTensor.data->storedCount();
    for (int i = 0; i < count; ++i) {
      phyField& c = components[i];
      // The set-up's basis set overwrites the tables and counts, but merges the order's keys.
      resetOrder(c.pBasis.basisOrder);
      resetOrder(c.pTarget);
      resetOrder(c.pMax);
      resetLayout(c.pDof);
      keepIfOwn(c.pCoef);
      c.pBasisIndex = -1;
      c.value.clear();
      c.spatialDerivative.clear();
      c.timeDerivative.clear();
      c.timeDerivative2.clear();
    }
  }
  num_physicsFs = 0;
  resetLayout(tenFDof);
  resetOrder(maxTenFOrder);
  crdSys = 0;
  pFld = static_cast<phyF>(0);
  pFldFlux = static_cast<phyF>(0);
  pp = nullptr;
  fld_mnmxsrc = PhyFldLimits();
}

void PhyTensorField::assignFrom(const PhyTensorField& other) {
  fieldTensor.clear();
  if (other.fieldTensor.isEmpty()) return;
  fieldTensor.setShapeLike(other.fieldTensor);
  const int n = other.fieldTensor.numComponents();
  for (int i = 0; i < n; ++i) fieldTensor[i] = other.fieldTensor[i];
}

void vTensorInitShapeFilled(vTensor<double>& target, const vTensor<double>& model, double value) {
  if (!target.isEmpty()) return;
  target.setShapeLike(model);
  target = value;
}

namespace {

[[noreturn]] void tensorFieldNotAvailable(const std::string& operation) {
  QB_FATAL("PhyTensorField::" + operation + " is not available\n");
}

}  // namespace

namespace {

PhyTensorFieldDXSymDTFn gDXSymDT = nullptr;

void resetTensorFieldDXSymDT() { gDXSymDT = nullptr; }

// Installed once per process by the physics library.
const StateResetRegistrar kDXSymDTReset("tensor-field DXSymDT computation", StateScope::PerProcess,
                                        &resetTensorFieldDXSymDT);

}  // namespace

void setTensorFieldDXSymDT(PhyTensorFieldDXSymDTFn fn) { gDXSymDT = fn; }

void PhyTensorField::ComputeDXSymDT(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT, compT cT, int spacePart, int timePart) {
  const PhyTensorFieldDXSymDTFn fn = gDXSymDT;
  if (fn == nullptr) tensorFieldNotAvailable("ComputeDXSymDT");
  fn(*this, crds, fldVals, basisShapes, e_Index, req, rT, cT, spacePart, timePart);
}

}  // namespace qb
