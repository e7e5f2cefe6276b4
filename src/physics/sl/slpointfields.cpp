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

}  // namespace

bool slPointFields(PhyPhysics& physics, ptCoords& pt, CellBasisValues& basisShapes, int e_Index,
                   bool velocity, bool strain, std::vector<double>& u, std::vector<double>& v,
                   std::vector<std::vector<double>>& strainRows) {
  if (e_Index != eInteriorI || physics.peParent == nullptr) return false;
  PhyElementBase& element = *physics.peParent;
  const int n = element.getSpaceDim();
  if (n < 1 || n > kMaxPointFieldDim) return false;
  const CoordManager& coords = runCoordManager();
  const int space = coords.spaceIndex, time = coords.timeIndex;
  if (space < 0 || space >= coords.numParts ||
      coords.parts[static_cast<std::size_t>(space)].count != n || (velocity && time < 0))
    return false;
  const PhyTensorField* found = plainDisplacement(physics, element, n);
  if (found == nullptr) return false;
  // The element's computations bring the records up to each request before they read, when the
  // point's build left them incomplete. A request whose rows are already there leaves the records
  // as they are, so it is made only when a row is missing; the rows read after it are the ones it
  // would have left.
  PhyTensorField& field = const_cast<PhyTensorField&>(*found);
  const bool complete = basisShapes.computed;
  const BasisValuesAtPoint& shapes = basisShapes.interior;
  const phyField* comps = field.fieldTensor.data->components();
  const std::size_t m = static_cast<std::size_t>(n);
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
  u.resize(m);
  for (int i = 0; i < n; ++i)
    u[static_cast<std::size_t>(i)] = dotRow(values[i]->vals, comps[i], comps[i].pDof.dof);

  if (velocity) {
    const VECTOR* rows[kMaxPointFieldDim] = {};
    auto readRows = [&] {
      for (int i = 0; i < n; ++i)
        if ((rows[i] = firstRowOf(shapes, comps[i], time, 0)) == nullptr) return false;
      return true;
    };
    if (!readRows() && !(bringUp(2) && readRows())) return false;
    v.resize(m);
    for (int i = 0; i < n; ++i)
      v[static_cast<std::size_t>(i)] = dotRow(*rows[i], comps[i], comps[i].pDof.dof);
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
    strainRows.resize(m);
    for (std::size_t i = 0; i < m; ++i) strainRows[i].resize(m);
    // Entry (i, j), j <= i: the diagonal is d_i u_i; off it half of d_j u_i plus half of d_i u_j,
    // in that order. The rows are symmetric.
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
  return true;
}

}  // namespace qb
