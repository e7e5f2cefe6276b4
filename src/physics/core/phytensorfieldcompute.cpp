// The values and derivatives of a physics' tensor field at a point, as the tensor-field tables ask
// for them: looked up first, computed from the side's cached basis values when missing, and
// mirrored into the other frame. Derivative rows are views of the cached basis rows (no copy);
// only the symmetric gradient's mixed entries and the curl combine rows into rows of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "common/blitzstorageusers.h"
#include "common/fatalerror.h"
#include "config/coordmanager.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/fieldrowdot.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

namespace {

// The holders of one side of a frame, with the basis values of that side.
struct SideRef {
  PhySideFields* side = nullptr;
  PhyFldCDValueMap* deps = nullptr; // derivatives with respect to the side's own element
  BasisValuesAtPoint* shapes = nullptr;
};

SideRef sideOf(PhyElementFields& frame, CellBasisValues& basisShapes, int e_Index) {
  SideRef r;
  if (e_Index == eInteriorI) {
    r.side = &frame.eI;
    r.deps = &frame.eI.eDValDeI;
    r.shapes = &basisShapes.interior;
    return r;
  }
  if (e_Index < 0 || static_cast<std::size_t>(e_Index) >= frame.eF.size())
    QB_FATAL("invalid e_Index!");
  PhySideFields& side = frame.eF[static_cast<std::size_t>(e_Index)];
  if (static_cast<std::size_t>(e_Index) >= side.eDValDeF.size())
    QB_FATAL("facet slot " + std::to_string(e_Index) + " has no derivative set of its own\n");
  if (static_cast<std::size_t>(e_Index) >= basisShapes.facets.size())
    QB_FATAL("no basis values for facet side " + std::to_string(e_Index) + " at the point\n");
  r.side = &side;
  r.deps = &side.eDValDeF[static_cast<std::size_t>(e_Index)];
  r.shapes = &basisShapes.facets[static_cast<std::size_t>(e_Index)];
  return r;
}

// Present when every asked part is there: the value (when asked) and the derivative rows, which
// every computation sets.
bool isComputed(PhyElementFields& frame, const PhyFldC& key, int e_Index, ValDValReq req) {
  // A missing interior value answers at once (the common case at a new point): the full look-up
  // below would find the same and then search the rows as well.
  if (req.value && e_Index == eInteriorI) {
    const auto it = frame.eI.eVals.find(key);
    if (it == frame.eI.eVals.end() || it->second.isEmpty()) return false;
  }
  FlagPair ask;
  ask.set(req.value, true);
  vTensor<double>* value = nullptr;
  dTensor* derivative = nullptr;
  FlagPair missing;
  return frame.lookupValDVal(key, e_Index, e_Index, ask, value, derivative, missing);
}

void mirror(PhyTensorField& field, compT cT, PhyFieldVals& fldVals, int e_Index, ValDValReq req,
            int rT) {
  FlagPair copy;
  copy.set(req.value, req.derivative);
  if (field.crdSys != 0) {
    if (rT != 1) fldVals.copyRotated2Cart(field.pFld, cT, e_Index, copy, false);
  } else if (rT != 0) {
    fldVals.copyCart2Rotated(field.pFld, cT, e_Index, copy, false);
  }
}

thread_local bool valuesOnlyScope = false;

// Look-up, computation when missing, mirror: the common wrapper of the table entries. Inside a
// TensorFieldValuesOnly scope the computation gets no rows (a null dep) when only the value is
// asked and it can do without them: a later request for rows at the point finds them missing and
// computes both.
template <class Compute>
void computeAtSide(PhyTensorField& field, compT cT, PhyFieldVals& fldVals,
                   CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                   Compute&& compute, bool valueWithoutRows = true) {
  PhyElementFields& frame = field.crdSys != 0 ? fldVals.rVal : fldVals.cVal;
  const PhyFldC key(field.pFld, cT);
  if (!isComputed(frame, key, e_Index, req)) {
    const SideRef s = sideOf(frame, basisShapes, e_Index);
    // The entries the holder kept from its previous point are rewritten whole (reshaped when
    // their shape differs or another tensor shares their storage).
    vTensor<double>* value = req.value ? &s.side->eVals.reuse(key) : nullptr;
    const bool rows =
        req.derivative || value == nullptr || !valueWithoutRows || !valuesOnlyScope;
    compute(*s.shapes, value, rows ? &s.deps->reuse(key) : nullptr);
  }
  mirror(field, cT, fldVals, e_Index, req, rT);
}

// ---- shapes of results ----

// True when t already has the order, storage type and leading dimensions asked for.
template <class T>
bool hasShape(const vTensor<T>& t, int order, tTensorType type, const int* dims) {
  if (t.isEmpty() || t.getOrder() != order || t.tensorType != type) return false;
  const int* d = t.data->dimensionEntries();
  for (int i = 0; i < order; ++i)
    if (d[i] != dims[i]) return false;
  return true;
}

// A tensor that may be rewritten in place: it has the shape asked for and shares its storage with
// no other tensor.
template <class T>
bool rewritable(const vTensor<T>& t, int order, tTensorType type, const int* dims) {
  return hasShape(t, order, type, dims) && !t.sharesStorage();
}
bool rewritable(const dTensor& dep, int order, tTensorType type, const int* dims) {
  return hasShape(dep.tensor, order, type, dims) && !dep.sharesStorage();
}

// Rows that view basis tables: a tensor of the right shape is reused in place.
void startRows(dTensor& dep) {
  dep.state = 2;
  if (dep.lims.extent(0) != 2) dep.lims.resize(2);
  dep.lims(0) = gVector::kEmptyStart;
  dep.lims(1) = 0;
}

// The three dimension entries of a tensor in an array over buffer: the tensor's own
// getDimensions links a shared array (an allocation) the first time a tensor is asked.
vTensorDims dimensionsIn(const int* entries, int (&buffer)[3]) {
  for (int k = 0; k < 3; ++k) buffer[k] = entries[k];
  return vTensorDims(buffer, blitz::shape(3), blitz::neverDeleteData);
}

// Same shape as the field (value and derivative kinds of the first group); no rows without dep.
void shapeLikeField(const vTensor<phyField>& f, vTensor<double>* value, dTensor* dep) {
  const int o = f.getOrder();
  const int* dims = f.data->dimensionEntries();
  if (value != nullptr && !rewritable(*value, o, f.tensorType, dims)) {
    value->clear();
    value->setOrderType(o, f.tensorType);
    int buffer[3];
    value->setDimensions(dimensionsIn(dims, buffer));
  }
  if (dep == nullptr) return;
  if (!rewritable(*dep, o, f.tensorType, dims)) {
    // One of another shape, or shared, gives its storage up.
    dep->reset();
    dep->tensor.setOrderType(o, f.tensorType);
    int buffer[3];
    dep->tensor.setDimensions(dimensionsIn(dims, buffer));
  }
  startRows(*dep);
}

[[noreturn]] void unknownSecondOrder() { QB_FATAL("unknown 2nd order tensor type!\n"); }
[[noreturn]] void thirdOrderDX() {
  QB_FATAL("the highest tensor order in the code is 3 and cannot compute DX of a 3rd order "
           "tensor!\n");
}

// The gradient's shape: the field's indices, then n directions; no rows without dep.
void shapeGradient(const vTensor<phyField>& f, int n, vTensor<double>* value, dTensor* dep) {
  const int o = f.getOrder();
  if (o >= 3) thirdOrderDX();
  if (o == 2 && f.tensorType != tenFULL && f.tensorType != tenSYM) unknownSecondOrder();
  const tTensorType type = (o == 2 && f.tensorType == tenSYM) ? tenSYM01 : tenFULL;
  int dims[3] = {0, 0, 0};
  const int* fd = f.data->dimensionEntries();
  for (int i = 0; i < o; ++i) dims[i] = fd[i];
  dims[o] = n;
  int buffer[3];
  if (value != nullptr && !rewritable(*value, o + 1, type, dims))
    value->setDXShape(o, f.tensorType, dimensionsIn(fd, buffer), n);
  if (dep == nullptr) return;
  if (!rewritable(*dep, o + 1, type, dims)) {
    dep->reset();
    dep->tensor.setDXShape(o, f.tensorType, dimensionsIn(fd, buffer), n);
  }
  startRows(*dep);
}

// The row of one component from the side's basis values; a missing table stops. The computations
// below take it as a template argument, so that the look-up is inlined at every entry.
using RowOf = const VECTOR& (*)(const BasisValuesAtPoint& shapes, int b, int k, const int* parts);

[[noreturn]] __attribute__((noinline, cold)) void missingShapes(const char* what, int b) {
  QB_FATAL(std::string("the basis values at the point have no ") + what + " for basis " +
           std::to_string(b) + "\n");
}

const BasisPointValues& record(const BasisValuesAtPoint& shapes, int b) {
  if (__builtin_expect(b >= static_cast<int>(shapes.values.size()), 0))
    missingShapes("record", b);
  return shapes.values[static_cast<std::size_t>(b)];
}

const VECTOR& valueRow(const BasisValuesAtPoint& shapes, int b, int, const int*) {
  const BasisPointValues& r = record(shapes, b);
  if (__builtin_expect(r.orderComputed < 0 || r.status.computeH <= 0, 0))
    missingShapes("values", b);
  return r.vals;
}

// parts[0]: the part of the first derivative.
const VECTOR& firstRow(const BasisValuesAtPoint& shapes, int b, int k, const int* parts) {
  const BasisPointValues& r = record(shapes, b);
  const auto p = static_cast<std::size_t>(parts[0]);
  if (__builtin_expect(r.orderComputed < 1 || p >= r.status.computeDH.size() ||
                           r.status.computeDH[p] <= 0 ||
                           static_cast<std::size_t>(k) >= r.dVals[p].size(),
                       0))
    missingShapes("first derivatives", b);
  return r.dVals[p][static_cast<std::size_t>(k)];
}

// parts[0], parts[1]: the parts of the two derivatives; k the coordinate of the first, parts[2]
// that of the second.
const VECTOR& secondRow(const BasisValuesAtPoint& shapes, int b, int k, const int* parts) {
  const BasisPointValues& r = record(shapes, b);
  const auto p = static_cast<std::size_t>(parts[0]), q = static_cast<std::size_t>(parts[1]);
  if (__builtin_expect(r.orderComputed < 2 || p >= r.status.computeD2H.size() ||
                           q >= r.status.computeD2H[p].size() || r.status.computeD2H[p][q] <= 0,
                       0))
    missingShapes("second derivatives", b);
  return shapes.getSecondDerivative(b, k, parts[2], parts[0], parts[1]);
}

struct Parts {
  int space;
  int time;
  int spaceCount;
};

[[noreturn]] __attribute__((noinline, cold)) void noSpacePart() {
  QB_FATAL("the run has no space part of coordinates\n");
}

[[noreturn]] __attribute__((noinline, cold)) void noTimePart() {
  QB_FATAL("time derivatives asked in a run without a time coordinate\n");
}

inline Parts runParts() {
  const CoordManager& m = runCoordManager();
  Parts p{m.spaceIndex, m.timeIndex, 0};
  if (__builtin_expect(p.space < 0 || p.space >= m.numParts, 0)) noSpacePart();
  p.spaceCount = m.parts[static_cast<std::size_t>(p.space)].count;
  return p;
}

inline int timePartOrStop() {
  const int t = runCoordManager().timeIndex;
  if (__builtin_expect(t < 0, 0)) noTimePart();
  return t;
}

// Fills component row `row` of dep (and value `out`) from field component comp with the basis
// row; without dep only the value.
template <RowOf rowOf>
inline void fillEntry(const phyField& comp, const BasisValuesAtPoint& shapes, int k,
                      const int* parts, gVector* row, double* out, dTensor* dep) {
  const int b = comp.pBasisIndex;
  if (b < 0) {
    if (dep != nullptr) row->makeEmpty();
    if (out != nullptr) *out = 0.0;
    return;
  }
  const VECTOR& entries = rowOf(shapes, b, k, parts);
  const int s = comp.pDof.pos(1);
  const int c = comp.pDof.dof;
  QB_DEBUG_CHECK(entries.extent(0) >= c && comp.pCoef.extent(0) >= c,
                 "a basis row or coefficient array shorter than the component's dofs\n");
  if (dep != nullptr) {
    viewBasisRow(*row, entries, s, c);
    dep->growLims(s, s + c);
  }
  if (out != nullptr) *out = dotRow(entries, comp, c);
}

// Value, DT and DT2: one entry per stored component, same shape as the field.
template <RowOf rowOf>
void computeSameShape(const PhyTensorField& field, const BasisValuesAtPoint& shapes,
                      vTensor<double>* value, dTensor* dep, const int* parts) {
  const vTensor<phyField>& f = field.fieldTensor;
  shapeLikeField(f, value, dep);
  const int m = f.numComponents();
  gVector* rows = dep != nullptr ? dep->tensor.data->components() : nullptr;
  double* vals = value != nullptr ? value->data->components() : nullptr;
  const phyField* comps = f.data->components();
  for (int i = 0; i < m; ++i)
    fillEntry<rowOf>(comps[i], shapes, 0, parts, rows != nullptr ? rows + i : nullptr,
                     vals != nullptr ? vals + i : nullptr, dep);
}

// DX and DXDT: entry [field indices][k] from the component at the field indices.
template <RowOf rowOf>
void computeGradient(const PhyTensorField& field, const BasisValuesAtPoint& shapes,
                     vTensor<double>* value, dTensor* dep, const int* parts, int n) {
  const vTensor<phyField>& f = field.fieldTensor;
  shapeGradient(f, n, value, dep);
  const int o = f.getOrder();
  vTensor<gVector>* rows = dep != nullptr ? &dep->tensor : nullptr;
  auto entry = [&](const phyField& comp, int i, int j, int k) {
    double* out = nullptr;
    gVector* row = nullptr;
    if (o == 0) {
      if (value != nullptr) out = &(*value)(k);
      if (rows != nullptr) row = &(*rows)(k);
    } else if (o == 1) {
      if (value != nullptr) out = &(*value)(i, k);
      if (rows != nullptr) row = &(*rows)(i, k);
    } else {
      if (value != nullptr) out = &(*value)(i, j, k);
      if (rows != nullptr) row = &(*rows)(i, j, k);
    }
    fillEntry<rowOf>(comp, shapes, k, parts, row, out, dep);
  };
  if (o == 0) {
    for (int k = 0; k < n; ++k) entry(f(), 0, 0, k);
  } else if (o == 1) {
    const int m = f.data->dimensionEntries()[0];
    for (int i = 0; i < m; ++i)
      for (int k = 0; k < n; ++k) entry(f(i), i, 0, k);
  } else {
    const int* d = f.data->dimensionEntries();
    const bool sym = f.tensorType == tenSYM;
    for (int i = 0; i < d[0]; ++i)
      for (int j = 0; j < (sym ? i + 1 : d[1]); ++j)
        for (int k = 0; k < n; ++k) entry(f(i, j), i, j, k);
  }
}

// w times the component's derivative in direction k (0 without a basis): what RowTerms::add gives
// for the value, without the row.
double weightedFirst(const phyField& comp, const BasisValuesAtPoint& shapes, int k,
                     const int* parts, double w) {
  const int b = comp.pBasisIndex;
  if (b < 0) return 0.0;
  return w * dotRow(firstRow(shapes, b, k, parts), comp, comp.pDof.dof);
}

// Rows of their own: sum of weighted views of component rows over the union of their ranges.
struct RowTerms {
  gVector views[2];
  std::vector<const gVector*> rows;
  std::vector<double> weights;
  RowTerms() {
    rows.reserve(2);
    weights.reserve(2);
  }
  void clear() {
    rows.clear();
    weights.clear();
  }
  // Adds w times the component's row (skipped without a basis); returns the contribution to the
  // value.
  double add(const phyField& comp, const BasisValuesAtPoint& shapes, int k, const int* parts,
             double w) {
    const int b = comp.pBasisIndex;
    if (b < 0) return 0.0;
    const VECTOR& entries = firstRow(shapes, b, k, parts);
    gVector& view = views[rows.size()];
    viewBasisRow(view, entries, comp.pDof.pos(1), comp.pDof.dof);
    rows.push_back(&view);
    weights.push_back(w);
    return w * dotRow(entries, comp, comp.pDof.dof);
  }
  void writeTo(gVector& row, dTensor& dep) const {
    if (rows.empty()) {
      row.makeEmpty();
      return;
    }
    row.setWeightedSum(rows, weights, false);
    dep.growLims(row.start(), row.end());
  }
};

RowTerms& rowTerms() {
  thread_local RowTerms terms;
  return terms;
}

// Whether the mixed rows (i != j) of a symmetric gradient's rows own their entries alone, so
// that the next point may sum into them in place: a row whose entries view other storage (a
// basis table, another row) must not be written.
bool ownMixedRows(dTensor& dep, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const gVector& row = dep.tensor(i, j);
      if (row.values.extent(0) > 0 && storageUsers(row.values) != 1) return false;
    }
  return true;
}

void computeSymGradient(const PhyTensorField& field, const BasisValuesAtPoint& shapes,
                        vTensor<double>* value, dTensor* dep, const int* parts, int n) {
  const vTensor<phyField>& f = field.fieldTensor;
  if (f.getOrder() != 1) QB_FATAL("SymDX can only be applied to vector fields!\n");
  const int m = f.data->dimensionEntries()[0];
  if (m != n) QB_FATAL("cannot compute SymDX because (dim0 != crdDim)!\n");
  const int dims[2] = {n, n};
  if (value != nullptr && !rewritable(*value, 2, tenSYM, dims)) {
    value->clear();
    value->setOrderDimType(2, n, tenSYM);
  }
  if (dep == nullptr) {
    // The value alone: the entries the rows below would give, in the same order of operations.
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) {
        double* out = &(*value)(i, j);
        if (i == j) {
          fillEntry<firstRow>(f(i), shapes, i, parts, nullptr, out, nullptr);
          continue;
        }
        double v = weightedFirst(f(i), shapes, j, parts, 0.5);
        v += weightedFirst(f(j), shapes, i, parts, 0.5);
        *out = v;
      }
    }
    return;
  }
  // Mixed rows are owned and written in place: rows shared with another entry must not be. The
  // entry the holder kept from its previous point is rewritten when nothing else sees it.
  if (!rewritable(*dep, 2, tenSYM, dims) || !ownMixedRows(*dep, n)) {
    dep->reset();
    dep->tensor.setOrderDimType(2, n, tenSYM);
  }
  startRows(*dep);
  RowTerms& terms = rowTerms();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double* out = value != nullptr ? &(*value)(i, j) : nullptr;
      if (i == j) {
        fillEntry<firstRow>(f(i), shapes, i, parts, &dep->tensor(i, i), out, dep);
        continue;
      }
      terms.clear();
      double v = terms.add(f(i), shapes, j, parts, 0.5);
      v += terms.add(f(j), shapes, i, parts, 0.5);
      terms.writeTo(dep->tensor(i, j), *dep);
      if (out != nullptr) *out = v;
    }
  }
}

void computeCurl(const PhyTensorField& field, const BasisValuesAtPoint& shapes,
                 vTensor<double>* value, dTensor* dep, const int* parts, int n) {
  const vTensor<phyField>& f = field.fieldTensor;
  if (f.getOrder() != 1) QB_FATAL("Curl can only be applied to vector fields!\n");
  const int m = f.data->dimensionEntries()[0];
  if (m == 0) QB_FATAL("zero size vector\n");
  if (value != nullptr) {
    const int dims[1] = {3};
    if (!rewritable(*value, 1, tenFULL, dims)) {
      value->clear();
      value->setOrderDimType(1, 3, tenFULL);
    }
    *value = 0.0;
  }
  if (dep != nullptr) {
    dep->reset();
    dep->tensor.setOrderDimType(1, 3, tenFULL);
    startRows(*dep);
  }
  // w_target = sum of sign * d_direction u_source; components beyond the vector's length are left
  // out like components without a basis.
  struct Term {
    int target, direction, source;
    double sign;
  };
  const Term all[6] = {{2, 0, 1, 1.0},  {1, 0, 2, -1.0}, {0, 1, 2, 1.0},
                       {2, 1, 0, -1.0}, {1, 2, 0, 1.0},  {0, 2, 1, -1.0}};
  const int used = n >= 3 ? 6 : (n == 2 ? 4 : 2);
  RowTerms& terms = rowTerms();
  for (int t = 0; t < 3; ++t) {
    terms.clear();
    double v = 0.0;
    for (int a = 0; a < used; ++a) {
      const Term& term = all[a];
      if (term.target != t || term.source >= m) continue;
      v += dep != nullptr ? terms.add(f(term.source), shapes, term.direction, parts, term.sign)
                          : weightedFirst(f(term.source), shapes, term.direction, parts, term.sign);
    }
    if (dep != nullptr) terms.writeTo(dep->tensor(t), *dep);
    if (value != nullptr) (*value)(t) = v;
  }
}

// The inflow data of a tracking field: its value on side 1 of an inflow cell (the neighbour's
// previous value).
void trackInflowValue(PhyTensorField& field, const PhyFieldVals& fldVals, int e_Index,
                      const vTensor<double>& value) {
  if (field.fld_mnmxsrc.limitInflowDat && e_Index == 1 && fldVals.cellT.ct == inflowT)
    field.fld_mnmxsrc.updateMinMax(value);
}

// The basis records of facet side e_Index: sized for the side's element the first time.
BasisValuesAtPoint& facetShapes(ptCoords& crds, CellBasisValues& basisShapes, int e_Index) {
  if (e_Index < 0 || static_cast<std::size_t>(e_Index) >= crds.eCrdFacet.size())
    QB_FATAL("invalid e_Index!");
  const auto k = static_cast<std::size_t>(e_Index);
  if (basisShapes.facets.size() <= k) basisShapes.facets.resize(crds.eCrdFacet.size());
  BasisValuesAtPoint& shapes = basisShapes.facets[k];
  if (shapes.numBases < 0) shapes.resizeForElement(blockElement(crds.eCrdFacet[k]));
  return shapes;
}

// Inlined: most requests are for the interior, whose records are sized already.
inline __attribute__((always_inline)) BasisValuesAtPoint& sideShapes(
    ptCoords& crds, CellBasisValues& basisShapes, int e_Index) {
  if (__builtin_expect(e_Index == eInteriorI, 1)) {
    if (basisShapes.interior.numBases < 0)
      basisShapes.interior.resizeForElement(blockElement(crds.eCrdInterior));
    return basisShapes.interior;
  }
  return facetShapes(crds, basisShapes, e_Index);
}

[[noreturn]] __attribute__((noinline, cold)) void noRunRequest(int level) {
  QB_FATAL("no basis-value request of level " + std::to_string(level) + " in the run\n");
}

inline const DerivOrderFlags& runRequest(int level) {
  const CoordManager& m = runCoordManager();
  if (__builtin_expect(level < 0 || static_cast<std::size_t>(level) >= m.defaultDerivSets.size(),
                       0))
    noRunRequest(level);
  return m.defaultDerivSets[static_cast<std::size_t>(level)];
}

}  // namespace

TensorFieldValuesOnly::TensorFieldValuesOnly() : previous_(valuesOnlyScope) {
  valuesOnlyScope = true;
}
TensorFieldValuesOnly::~TensorFieldValuesOnly() { valuesOnlyScope = previous_; }
bool TensorFieldValuesOnly::active() { return valuesOnlyScope; }

// ---- the table entries ----

void PhyTensorField::ComputeValueIntegrand(ptCoords&, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index,
                                           ValDValReq req, int rT) {
  computeAtSide(*this, Val, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  computeSameShape<valueRow>(*this, shapes, value, dep, nullptr);
                  if (value != nullptr) trackInflowValue(*this, fldVals, e_Index, *value);
                });
}

void PhyTensorField::ComputeDTIntegrand(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                        int rT) {
  const int parts[1] = {timePartOrStop()};
  if (e_Index >= 0 && static_cast<std::size_t>(e_Index) < crds.eCrdFacet.size()) {
    // A facet side may not have its time derivatives yet: every basis of the side gets them.
    BasisValuesAtPoint& shapes = sideShapes(crds, basisShapes, e_Index);
    const auto t = static_cast<std::size_t>(parts[0]);
    const bool have = !shapes.values.empty() && shapes.values[0].orderComputed >= 1 &&
                      t < shapes.values[0].status.computeDH.size() &&
                      shapes.values[0].status.computeDH[t] > 0;
    if (!have) {
      const DerivOrderFlags& request = runRequest(2);
      for (int b = 0; b < static_cast<int>(shapes.values.size()); ++b)
        computeBasisValuesAtPoint(shapes, crds, b, e_Index, &request, true);
    }
  }
  computeAtSide(*this, DT, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  computeSameShape<firstRow>(*this, shapes, value, dep, parts);
                });
}

void PhyTensorField::ComputeDT2Integrand(ptCoords&, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index,
                                         ValDValReq req, int rT) {
  const int t = timePartOrStop();
  const int parts[3] = {t, t, 0};
  computeAtSide(*this, DT2, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  computeSameShape<secondRow>(*this, shapes, value, dep, parts);
                });
}

void PhyTensorField::ComputeDXIntegrand(ptCoords&, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                        int rT) {
  const Parts p = runParts();
  const int parts[1] = {p.space};
  computeAtSide(*this, DX, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  computeGradient<firstRow>(*this, shapes, value, dep, parts, p.spaceCount);
                });
}

void PhyTensorField::ComputeDXDTIntegrand(ptCoords&, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index,
                                          ValDValReq req, int rT) {
  const Parts p = runParts();
  const int parts[3] = {p.space, timePartOrStop(), 0};
  computeAtSide(*this, DXDT, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  computeGradient<secondRow>(*this, shapes, value, dep, parts, p.spaceCount);
                });
}

void PhyTensorField::ComputeDXYIntegrand(ptCoords&, PhyFieldVals& fldVals,
                                         CellBasisValues& basisShapes, int e_Index,
                                         ValDValReq req, int rT) {
  computeAtSide(*this, DXY, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  vTensor<double> unused;
                  ComputeDXY(shapes, value != nullptr ? *value : unused, *dep,
                             value != nullptr ? 1 : 0, -1);
                },
                false);
}

void PhyTensorField::ComputeSymDXIntegrand(ptCoords&, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index,
                                           ValDValReq req, int rT) {
  const Parts p = runParts();
  const int parts[1] = {p.space};
  // The symmetric gradient of a scalar field is its gradient (the strain of anti-plane shear and
  // of a scalar diffusion field).
  const bool scalar = fieldTensor.getOrder() == 0;
  computeAtSide(*this, DXSym, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  if (scalar)
                    computeGradient<firstRow>(*this, shapes, value, dep, parts, p.spaceCount);
                  else
                    computeSymGradient(*this, shapes, value, dep, parts, p.spaceCount);
                });
}

void PhyTensorField::ComputeDivHDVXIntegrand(ptCoords&, PhyFieldVals& fldVals,
                                             CellBasisValues& basisShapes, int e_Index,
                                             ValDValReq req, int rT) {
  computeAtSide(*this, Div, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint&, vTensor<double>*, dTensor*) {
                  QB_FATAL("The divergence function PhyTensorField::ComputeDivHDVXIntegrand has "
                           "not been implemented yet!\n");
                },
                false);
}

void PhyTensorField::ComputeCurlIntegrand(ptCoords&, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index,
                                          ValDValReq req, int rT) {
  const Parts p = runParts();
  const int parts[1] = {p.space};
  computeAtSide(*this, Curl, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  computeCurl(*this, shapes, value, dep, parts, p.spaceCount);
                });
}

void PhyTensorField::ComputeDerivativeIntegrand(compT cT, ptCoords& crds, PhyFieldVals& fldVals,
                                                CellBasisValues& basisShapes, int e_Index,
                                                ValDValReq req, int rT) {
  switch (cT) {
  case DT: ComputeDTIntegrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  case DX: ComputeDXIntegrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  case DT2: ComputeDT2Integrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  case DXDT: ComputeDXDTIntegrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  case DXY: ComputeDXYIntegrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  case DXSym: ComputeSymDXIntegrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  case Div: ComputeDivHDVXIntegrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  case Curl: ComputeCurlIntegrand(crds, fldVals, basisShapes, e_Index, req, rT); return;
  default: break;
  }
  std::string name;
  compTName(name, cT);
  QB_FATAL("a tensor field has no computation for " + name + "\n");
}

void PhyTensorField::computePartDerivative(const BasisValuesAtPoint& side, int part,
                                           vTensor<double>* value, dTensor& dep) const {
  const auto p = static_cast<std::size_t>(part);
  if (part < 0 || side.values.empty() || side.values[0].orderComputed < 1 ||
      p >= side.values[0].dVals.size() || p >= side.values[0].status.computeDH.size() ||
      side.values[0].status.computeDH[p] <= 0)
    QB_FATAL("the basis values at the point have no first derivatives in coordinate part " +
             std::to_string(part) + "\n");
  const int parts[1] = {part};
  computeGradient<firstRow>(*this, side, value, &dep, parts,
                            static_cast<int>(side.values[0].dVals[p].size()));
}

void PhyTensorField::ComputeXFluxIntegrand(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index,
                                           ValDValReq req, int rT) {
  PhyElementFields& frame = crdSys != 0 ? fldVals.rVal : fldVals.cVal;
  FlagPair ask;
  ask.set(req.value, req.derivative);
  if (!frame.ComputedValDVal(PhyFldC(pFld, XFlux), e_Index, ask, true)) {
    if (pp == nullptr) QB_FATAL("a tensor field without its physics cannot compute its flux\n");
    pp->Compute_CLTerm(*this, crds, fldVals, basisShapes, e_Index, req);
  }
  mirror(*this, XFlux, fldVals, e_Index, req, rT);
}

// ---- basis values of the components ----

void PhyTensorField::setComponentBasisValues(ptCoords& crds, CellBasisValues& basisShapes,
                                             int e_Index, int request) {
  const DerivOrderFlags& flags = runRequest(request);
  BasisValuesAtPoint& shapes = sideShapes(crds, basisShapes, e_Index);
  const int m = fieldTensor.numComponents();
  const phyField* comps = fieldTensor.data->components();
  // Components mostly share one basis: once a basis is brought up to the request, a second
  // call for it would find its record complete and return, so it is made once. The bases below
  // 64 already met are kept as bits; others are looked for among the earlier components.
  std::uint64_t met = 0;
  for (int i = 0; i < m; ++i) {
    const int b = comps[i].pBasisIndex;
    if (b < 0) continue;
    if (b < 64) {
      const std::uint64_t bit = std::uint64_t{1} << b;
      if ((met & bit) != 0) continue;
      met |= bit;
    } else {
      bool seen = false;
      for (int j = 0; j < i && !seen; ++j) seen = comps[j].pBasisIndex == b;
      if (seen) continue;
    }
    computeBasisValuesAtPoint(shapes, crds, b, e_Index, &flags, true);
  }
}

void PhyTensorField::evaluateAtFacetPoints(ptCoords& crds, PhyFieldVals& fldVals,
                                           CellBasisValues& basisShapes, int e_Index,
                                           ValDValReq req, int rT) {
  setComponentBasisValues(crds, basisShapes, e_Index, 1);
  ComputeValueIntegrand(crds, fldVals, basisShapes, e_Index, req, rT);
}

void PhyTensorField::evaluateAtCoords(ptCoords& crds, PhyFieldVals& fldVals, int e_Index,
                                      ValDValReq req, int rT) {
  CellBasisValues shapes;
  evaluateAtFacetPoints(crds, fldVals, shapes, e_Index, req, rT);
}

// ---- the field's own DXSymDT ----

namespace {

// The mixed space-time gradient of a scalar field, kept under cT.
void scalarDXSymDT(PhyTensorField& field, ptCoords&, PhyFieldVals& fldVals,
                   CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT, compT cT,
                   int spacePart, int timePart) {
  if (spacePart < 0 || timePart < 0)
    QB_FATAL("the space-time gradient needs a space and a time part of coordinates\n");
  const int parts[3] = {spacePart, timePart, 0};
  const int n = runCoordManager().parts[static_cast<std::size_t>(spacePart)].count;
  computeAtSide(field, cT, fldVals, basisShapes, e_Index, req, rT,
                [&](const BasisValuesAtPoint& shapes, vTensor<double>* value, dTensor* dep) {
                  computeGradient<secondRow>(field, shapes, value, dep, parts, n);
                });
}

}  // namespace

void installTensorFieldDXSymDT() { setTensorFieldDXSymDT(&scalarDXSymDT); }

}  // namespace qb
