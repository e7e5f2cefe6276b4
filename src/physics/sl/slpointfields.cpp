// The solid's norm fields at a point straight from the element: the displacement's coefficients
// dotted with the rows of the point's basis records, as the displacement's tensor field computes
// its value, time derivative and symmetric gradient, without the requests, look-ups and copies in
// between. The velocity of the one-field solid is the displacement's time derivative and its
// strain the displacement's symmetric gradient, copied unchanged by the solid's field cells.
#include "physics/sl/slpointfields.h"

#include <cstddef>
#include <typeinfo>

#include "config/coordmanager.h"
#include "physics/core/fieldrowdot.h"
#include "numerics/cellbasisvalues.h"
#include "physics/core/phyphysics.h"
#include "physics/core/phytensorfield.h"
#include "physics/core/ptcoords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slphysics.h"

namespace qb {

namespace {

// The most space coordinates the direct fields take (their rows are held on the stack).
constexpr int kMaxPointFieldDim = 3;

// The record of component comp's basis, when it holds its values.
const BasisPointValues* valuesRecord(const BasisValuesAtPoint& shapes, const phyField& comp) {
  const auto b = static_cast<std::size_t>(comp.pBasisIndex);
  if (b >= shapes.values.size()) return nullptr;
  const BasisPointValues& r = shapes.values[b];
  if (r.orderComputed < 0 || r.status.computeH <= 0 || r.vals.extent(0) < comp.pDof.dof)
    return nullptr;
  return &r;
}

// The first derivative row of component comp's basis in coordinate k of part p, when computed.
const VECTOR* firstRowOf(const BasisValuesAtPoint& shapes, const phyField& comp, int p, int k) {
  const auto b = static_cast<std::size_t>(comp.pBasisIndex);
  if (b >= shapes.values.size()) return nullptr;
  const BasisPointValues& r = shapes.values[b];
  const auto part = static_cast<std::size_t>(p);
  if (r.orderComputed < 1 || part >= r.status.computeDH.size() || r.status.computeDH[part] <= 0 ||
      part >= r.dVals.size() || static_cast<std::size_t>(k) >= r.dVals[part].size())
    return nullptr;
  const VECTOR& row = r.dVals[part][static_cast<std::size_t>(k)];
  if (row.extent(0) < comp.pDof.dof) return nullptr;
  return &row;
}

// The displacement's tensor field when the element computes the three fields the plain one-field
// way: the displacement a tensor field of this physics in the Cartesian frame, the velocity and
// strain no fields of their own but the cells of this physics, every component with a basis and
// its coefficients, one component per space coordinate.
const PhyTensorField* plainDisplacement(PhyPhysics& physics, PhyElementBase& element, int n) {
  if (typeid(physics) != typeid(SLPhysics)) return nullptr;
  const SLPhysics& solid = static_cast<const SLPhysics&>(physics);
  if (solid.solid.formulation == 1 || solid.solid.antiPlaneShear) return nullptr;
  const PhyTensorFieldSlot disp = element.tensorFieldOf(pf_Disp);
  if (!disp.present() || element.tensorFieldOf(pf_Vel).present() ||
      element.tensorFieldOf(pf_StrnL).present())
    return nullptr;
  const std::size_t owners = element.physics.size();
  auto owns = [&](int position) {
    return position >= 0 && static_cast<std::size_t>(position) < owners &&
           element.physics[static_cast<std::size_t>(position)] == &physics;
  };
  if (!owns(disp.physics) || !owns(element.physicsOfField(pf_Vel)) ||
      !owns(element.physicsOfField(pf_StrnL)))
    return nullptr;
  if (PhyCompute[Val][pf_Vel] != &PhyPhysics::Compute_Val_Vel ||
      PhyCompute[Val][pf_StrnL] != &PhyPhysics::Compute_Val_StrnL)
    return nullptr;
  if (disp.field < 0 || static_cast<std::size_t>(disp.field) >= physics.tensorFld.size())
    return nullptr;
  const PhyTensorField& field = physics.tensorFld[static_cast<std::size_t>(disp.field)];
  const vTensor<phyField>& f = field.fieldTensor;
  if (field.crdSys != 0 || f.isEmpty() || f.getOrder() != 1 || f.numComponents() != n ||
      f.data->dimensionEntries()[0] != n)
    return nullptr;
  const phyField* comps = f.data->components();
  for (int i = 0; i < n; ++i)
    if (comps[i].pBasisIndex < 0 || comps[i].pDof.dof < 0 ||
        comps[i].pCoef.extent(0) < comps[i].pDof.dof)
      return nullptr;
  return &field;
}

// The point's interior fields and the element's space and time coordinate parts, when the
// point's fields are the plain one-field solid's: the displacement field, else null.
const PhyTensorField* plainInteriorField(PhyPhysics& physics, int& n, int& space, int& time,
                                         bool velocity) {
  if (physics.peParent == nullptr) return nullptr;
  PhyElementBase& element = *physics.peParent;
  n = element.getSpaceDim();
  if (n < 1 || n > kMaxPointFieldDim) return nullptr;
  const CoordManager& coords = runCoordManager();
  space = coords.spaceIndex;
  time = coords.timeIndex;
  if (space < 0 || space >= coords.numParts ||
      coords.parts[static_cast<std::size_t>(space)].count != n || (velocity && time < 0))
    return nullptr;
  return plainDisplacement(physics, element, n);
}

// out_i: component i's coefficients against row i (the value rows give u, the time-derivative
// rows v).
void componentDots(const phyField* comps, const VECTOR* const* rows, int n,
                   std::vector<double>& out) {
  out.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = dotRow(*rows[i], comps[i], comps[i].pDof.dof);
}

// Row (i, k) of rows: the derivative of component i in space coordinate k. Entry (i, j), j <= i:
// the diagonal is d_i u_i; off it half of d_j u_i plus half of d_i u_j, in that order. The rows
// are symmetric.
void strainFrom(const phyField* comps, const VECTOR* const (*rows)[kMaxPointFieldDim], int n,
                std::vector<std::vector<double>>& strainRows) {
  const std::size_t m = static_cast<std::size_t>(n);
  strainRows.resize(m);
  for (std::size_t i = 0; i < m; ++i) strainRows[i].resize(m);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      const phyField& ci = comps[i];
      double e = 0.0;
      if (i == j) {
        e = dotRow(*rows[i][i], ci, ci.pDof.dof);
      } else {
        const phyField& cj = comps[j];
        e = 0.5 * dotRow(*rows[i][j], ci, ci.pDof.dof);
        e += 0.5 * dotRow(*rows[j][i], cj, cj.pDof.dof);
      }
      strainRows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = e;
      strainRows[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = e;
    }
  }
}

}  // namespace

bool slPointFields(PhyPhysics& physics, ptCoords& pt, CellBasisValues& basisShapes, int e_Index,
                   bool velocity, bool strain, std::vector<double>& u, std::vector<double>& v,
                   std::vector<std::vector<double>>& strainRows) {
  if (e_Index != eInteriorI) return false;
  int n = 0, space = -1, time = -1;
  const PhyTensorField* found = plainInteriorField(physics, n, space, time, velocity);
  if (found == nullptr) return false;
  // The element's computations bring the records up to each request before they read, when the
  // point's build left them incomplete. A request whose rows are already there leaves the records
  // as they are, so it is made only when a row is missing; the rows read after it are the ones it
  // would have left.
  PhyTensorField& field = const_cast<PhyTensorField&>(*found);
  const bool complete = basisShapes.computed;
  const BasisValuesAtPoint& shapes = basisShapes.interior;
  const phyField* comps = field.fieldTensor.data->components();
  auto bringUp = [&](int request) {
    if (complete) return false;
    field.setComponentBasisValues(pt, basisShapes, e_Index, request);
    return true;
  };

  const BasisPointValues* values[kMaxPointFieldDim] = {};
  auto readValues = [&] {
    for (int i = 0; i < n; ++i)
      if ((values[i] = valuesRecord(shapes, comps[i])) == nullptr) return false;
    return true;
  };
  if (!readValues() && !(bringUp(1) && readValues())) return false;
  const VECTOR* valueRows[kMaxPointFieldDim] = {};
  for (int i = 0; i < n; ++i) valueRows[i] = &values[i]->vals;
  componentDots(comps, valueRows, n, u);

  if (velocity) {
    const VECTOR* rows[kMaxPointFieldDim] = {};
    auto readRows = [&] {
      for (int i = 0; i < n; ++i)
        if ((rows[i] = firstRowOf(shapes, comps[i], time, 0)) == nullptr) return false;
      return true;
    };
    if (!readRows() && !(bringUp(2) && readRows())) return false;
    componentDots(comps, rows, n, v);
  }

  if (strain) {
    // Row (i, k): the derivative of component i in space coordinate k.
    const VECTOR* rows[kMaxPointFieldDim][kMaxPointFieldDim] = {};
    auto readRows = [&] {
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
          if ((rows[i][k] = firstRowOf(shapes, comps[i], space, k)) == nullptr) return false;
      return true;
    };
    if (!readRows() && !(bringUp(3) && readRows())) return false;
    strainFrom(comps, rows, n, strainRows);
  }
  return true;
}

bool slPointFieldsAt(PhyPhysics& physics, ptCoords& pt, bool velocity, bool strain,
                     std::vector<double>& u, std::vector<double>& v,
                     std::vector<std::vector<double>>& strainRows) {
  int n = 0, space = -1, time = -1;
  const PhyTensorField* field = plainInteriorField(physics, n, space, time, velocity);
  if (field == nullptr) return false;
  const phyField* comps = field->fieldTensor.data->components();
  const int b = comps[0].pBasisIndex;
  for (int i = 1; i < n; ++i)
    if (comps[i].pBasisIndex != b) return false;
  // The block's element is the physics' element, whose components' bases are evaluated.
  if (blockElement(pt.eCrdInterior) != physics.peParent) return false;
  // The coordinates asked: the time first, then the space.
  const CoordManager& coords = runCoordManager();
  int asked[1 + kMaxPointFieldDim] = {};
  int count = 0;
  if (velocity) asked[count++] = coords.parts[static_cast<std::size_t>(time)].indices[0];
  const int firstSpace = count;
  if (strain) {
    const std::vector<int>& spaceCoords = coords.parts[static_cast<std::size_t>(space)].indices;
    for (int k = 0; k < n; ++k) asked[count++] = spaceCoords[static_cast<std::size_t>(k)];
  }
  thread_local PlainPointRows rows;
  if (!evaluatePlainInteriorRows(pt, b, asked, count, rows)) return false;
  for (int i = 0; i < n; ++i)
    if (rows.values.extent(0) < comps[i].pDof.dof) return false;
  const VECTOR* valueRows[kMaxPointFieldDim] = {};
  for (int i = 0; i < n; ++i) valueRows[i] = &rows.values;
  componentDots(comps, valueRows, n, u);
  if (velocity) {
    const VECTOR* timeRows[kMaxPointFieldDim] = {};
    for (int i = 0; i < n; ++i) timeRows[i] = &rows.first[0];
    componentDots(comps, timeRows, n, v);
  }
  if (strain) {
    const VECTOR* spaceRows[kMaxPointFieldDim][kMaxPointFieldDim] = {};
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k)
        spaceRows[i][k] = &rows.first[static_cast<std::size_t>(firstSpace + k)];
    strainFrom(comps, spaceRows, n, strainRows);
  }
  return true;
}

}  // namespace qb
