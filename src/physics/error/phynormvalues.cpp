// Norm values at a point: the computed fields of the point (and in mode 2 the exact fields that
// the physics itself gives) handed to the norm integrands of the physics solution type, and the
// installation of this evaluation as the physics core's reference-solution evaluator.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/fatalerror.h"
#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/phyfldcmap.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/element/phypostprocessfields.h"
#include "physics/error/phynorms.h"
#include "physics/error/phyreferencesolutions.h"

namespace qb {

namespace {

using Rows = std::vector<std::vector<double>>;

// The containers of one point, kept from point to point so that a point allocates nothing once
// their sizes are known (one per thread; it holds no run data).
struct PointScratch {
  VECTOR space;
  std::vector<double> x;
  std::vector<PhyFldC> fields;
  PhyFldCKeyedMap<vTensor<double>> exact;
  std::vector<double> a0, a1, a2, a3;     // FEM fields
  std::vector<double> e0, e1, e2, e3;     // exact fields
  Rows strainFem, strainExact;
  std::vector<double> refT;
  Rows refU, refV, refQ, refE, refH, refD, refB;
  std::vector<Rows> refStrain;
  // The comparison slots of the point: rows of the table's length, zeroed and rewritten whole at
  // every point and then copied into the caller's table, so that no point makes or views storage
  // of its own (a table viewed as rows cannot give its storage back to the thread's pools).
  vTensorArray2<double> slots;
  // The last table that a point evaluation dropped from its list, when it could hold the next
  // one: a full second-order tensor whose storage no one else sees. It is handed out only to be
  // rewritten whole (or remade when the shape differs).
  vTensor<double> spareTable;
};
PointScratch& pointScratch() {
  thread_local PointScratch s;
  return s;
}

SolidPointFields gSolidPointFields = nullptr;
SolidPointFieldsAt gSolidPointFieldsAt = nullptr;

void clearSolidPointFields() {
  gSolidPointFields = nullptr;
  gSolidPointFieldsAt = nullptr;
}

const StateResetRegistrar kSolidPointFieldsReset("solid fields of the norm points",
                                                 StateScope::PerProcess, clearSolidPointFields);

// A run starts without the last run's table.
void dropSpareTable() { pointScratch().spareTable.clear(); }

const StateResetRegistrar kSpareTableReset("spare norm table of the point values",
                                           StateScope::PerRun, dropSpareTable);

// The first n components of a value tensor (by flat index).
void firstComponents(vTensor<double>& value, std::size_t n, std::vector<double>& out) {
  if (value.isEmpty() || static_cast<std::size_t>(value.numComponents()) < n)
    QB_FATAL("a field of the norms holds fewer than " + std::to_string(n) + " values\n");
  out.resize(n);
  // The flat access read straight from the stored block: a scalar answers every index with its
  // one value.
  const vTensorGen<double>& stored = *value.data;
  const double* c = stored.components();
  if (stored.kind() == vTensorKind::scalar)
    for (std::size_t i = 0; i < n; ++i) out[i] = c[0];
  else
    for (std::size_t i = 0; i < n; ++i) out[i] = c[i];
}

// A strain tensor as rows: dim rows of dim entries (symmetric), or, in the scalar setting, its
// dim components as one row.
void strainRows(vTensor<double>& value, int dim, bool scalar, Rows& out) {
  const std::size_t n = static_cast<std::size_t>(dim);
  if (scalar) {
    out.resize(1);
    firstComponents(value, n, out[0]);
    return;
  }
  if (value.isEmpty() || value.getOrder() != 2)
    QB_FATAL("the strain of the norms is not a second-order tensor\n");
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].resize(n);
    for (std::size_t j = 0; j < n; ++j)
      out[i][j] = value(static_cast<int>(i), static_cast<int>(j));
  }
}

// The kept slots as rows rows of len entries, every entry zero.
vTensorArray2<double>& zeroedSlots(PointScratch& s, int rows, int len) {
  vTensorArray2<double>& slots = s.slots;
  if (slots.extent(0) != rows) slots.resize(rows);
  for (int i = 0; i < rows; ++i) {
    blitz::Array<double, 1>& row = slots(i);
    if (row.extent(0) != len) row.resize(len);
    zeroSlot(row);
  }
  return slots;
}

// The table of the point (the last of out, added when out is empty) := the slots, row after row.
// A table of that shape whose storage no one else sees is rewritten in place.
void copyIntoTable(PointScratch& s, const vTensorArray2<double>& slots, int rows, int len,
                   std::vector<vTensor<double>>& out) {
  if (out.empty()) out.emplace_back(std::move(s.spareTable));
  vTensor<double>& table = out.back();
  const bool shaped = !table.isEmpty() && table.getOrder() == 2 &&
                      table.tensorType == tenFULL && !table.sharesStorage() &&
                      table.data->dimensionEntries()[0] == rows &&
                      table.data->dimensionEntries()[1] == len;
  if (!shaped) {
    table.clear();
    table.setOrderType(2, tenFULL);
    // Entries over a local buffer: a dimension array of its own would be an allocation.
    int entries[3] = {rows, len, -1};
    table.setDimensions(vTensorDims(entries, blitz::shape(3), blitz::neverDeleteData));
  }
  double* c = table.data->components();
  for (int i = 0; i < rows; ++i) {
    const blitz::Array<double, 1>& row = slots(i);
    // The kept rows are arrays of their own storage: one run each.
    if (row.stride(0) == 1 && row.lbound(0) == 0)
      std::copy(row.data(), row.data() + len, c + i * len);
    else
      for (int k = 0; k < len; ++k) c[i * len + k] = row(k);
  }
}

vTensor<double>& computedField(PhyElementBase& element, ptCoords& pt, PhyFieldVals& vals,
                               CellBasisValues& basisShapes, int a, phyF field) {
  // The point's holder serves the norms' values alone: its tensor fields make no rows.
  const TensorFieldValuesOnly valuesOnly;
  element.computeFieldValue(pt, vals, basisShapes, a, Val, field, ValDValReq{true, false}, 0);
  // The interior's value is read from its map straight away; the general access (which inserts
  // an empty entry for a missing one) serves the rest.
  if (a == eInteriorI) {
    PhyFldCValueMap& values = vals.cVal.eI.eVals;
    const auto it = values.find(PhyFldC(field, Val));
    if (it != values.end()) return it->second;
  }
  return vals.getFieldValue(field, Val, a, 0);
}

vTensor<double>& exactField(PointScratch& s, phyF field) {
  const auto it = s.exact.find(PhyFldC(field, Val));
  if (it == s.exact.end())
    QB_FATAL("the physics gives no exact value of field " + std::to_string(field) +
             " for the norms\n");
  return it->second;
}

// Asks the physics for the exact values of the listed fields at the point.
void exactValues(PhyPhysics& physics, PointScratch& s, const GPDescriptor& desc, ptCoords& pt,
                 int a, int dim, double t) {
  if (!physics.Compute_SecondaryPhysics(s.fields, static_cast<int>(s.fields.size()), desc, pt, a,
                                        s.exact, dim, s.space, t))
    QB_FATAL("the physics gives no exact values for the norms\n");
}

// The anti-plane solid takes its fields as single values.
bool scalarSolid(const PhyPhysics& physics) {
  const PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  return sub.phyFT == pt_SL && sub.physics_options.extent(0) > 1 && sub.physics_options(1) > 0;
}

void evaluateNormValues(PhyPhysics& physics, intStage, ptCoords& crds, int e_Index,
                        const PhyRefSln*, PhyIntCellBASE*, CellBasisValues& basisShapes,
                        PhyFieldVals& fldVals, std::vector<vTensor<double>>& values,
                        const ppComputeFlag* flags) {
  if (flags == nullptr)
    QB_FATAL("the norm values of a point need the comparison and norm switches\n");
  PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  const int mode = sub.phyExactRefSlnsMode;
  flags->computeNormValues(physics, crds, e_Index, mode != 0 ? &sub.refSln : nullptr, nullptr,
                           fldVals, basisShapes, values, mode);
}

// The descriptor of a point whose descriptor is not read.
const GPDescriptor kNoDescriptor;

// The point's time; its first dim space coordinates into s.x.
double spaceAndTime(ptCoords& pt, int dim, PointScratch& s) {
  const double t = pt.XC.getSpaceAndTime(s.space);
  if (s.space.extent(0) < dim) QB_FATAL("the point has fewer space coordinates than its element\n");
  const std::size_t n = static_cast<std::size_t>(dim);
  s.x.resize(n);
  for (std::size_t i = 0; i < n; ++i) s.x[i] = s.space(static_cast<int>(i));
  return t;
}

// Keeps a dropped table that could hold the next one; anything else is left to its list.
void takeDroppedTable(vTensor<double>& table) {
  if (table.isEmpty() || table.getOrder() != 2 || table.tensorType != tenFULL ||
      table.sharesStorage())
    return;
  pointScratch().spareTable = std::move(table);
}

}  // namespace

int ppComputeFlag::computeNormValues(PhyPhysics& physics, ptCoords& pt, int a, PhyRefSln* refSln,
                                     ptCoords* other, PhyFieldVals& vals,
                                     CellBasisValues& basisShapes,
                                     std::vector<vTensor<double>>& out, int mode) const {
  (void)other;
  if (mode == 0)
    QB_FATAL("Function cannot get to this point with no exact solution (phyExactRefSlnsMode "
             "cannot be off)\n");
  if (pType != 1 && pType != 2 && pType != 3) QB_FATAL("invalid pType\n");
  const bool exactGiven = mode == 2;
  if (physics.peParent == nullptr) QB_FATAL("the norm values of a point need the element\n");
  PhyElementBase& element = *physics.peParent;
  const int dim = element.getSpaceDim();
  const std::size_t n = static_cast<std::size_t>(dim);
  pt.update();
  // The descriptor is read only by the physics' own exact values and by the material of a
  // solid's energies without a reference solution; elsewhere its cell look-up is skipped.
  const bool readsDescriptor =
      exactGiven || (pType == 2 && computeEnergies && refSln == nullptr);
  const GPDescriptor* desc = readsDescriptor ? pt.getGPDescriptor(a) : nullptr;
  const GPDescriptor& pointDesc = desc != nullptr ? *desc : kNoDescriptor;
  const int pointTag = pointDesc.getFlag();
  PointScratch& s = pointScratch();
  const double t = spaceAndTime(pt, dim, s);

  // The integrands write into the kept slots; a slot no integrand writes stays zero.
  vTensorArray2<double>& slots = zeroedSlots(s, numSlns, numNormsProcessed);

  switch (pType) {
  case 1: {
    const double Tfem = computedField(element, pt, vals, basisShapes, a, pf_T)[0];
    // A computed field's list is rewritten whole when it is read, else emptied: a list kept at
    // its length from the last point is not grown again.
    if (compute_q)
      firstComponents(computedField(element, pt, vals, basisShapes, a, pf_q), n, s.a0);
    else
      s.a0.clear();
    double Texact = 0.0;
    s.e0.clear();
    if (exactGiven) {
      s.fields.clear();
      s.fields.push_back(PhyFldC(pf_T, Val));
      if (compute_q) s.fields.push_back(PhyFldC(pf_q, Val));
      exactValues(physics, s, pointDesc, pt, a, dim, t);
      Texact = exactField(s, pf_T)[0];
      if (compute_q) firstComponents(exactField(s, pf_q), n, s.e0);
    }
    computeThermalIntegrands(pointTag, s.x, t, Tfem, s.a0, refSln, Texact, s.e0, s.refT, s.refQ,
                             exactGiven, slots);
    break;
  }
  case 2: {
    const bool scalar = scalarSolid(physics);
    const std::size_t m = scalar ? 1 : n;
    const bool withVelocity = computeEnergies || computeVSL_HEM;
    // Without energies the strain stays empty; with them every row is overwritten in place.
    if (!computeEnergies) s.strainFem.clear();
    if (!withVelocity) s.a1.clear();
    // The plain solid's fields come straight from the element, the same numbers as the element's
    // field computations, which serve every other case.
    if (scalar || gSolidPointFields == nullptr ||
        !gSolidPointFields(physics, pt, basisShapes, a, withVelocity, computeEnergies, s.a0, s.a1,
                           s.strainFem)) {
      firstComponents(computedField(element, pt, vals, basisShapes, a, pf_Disp), m, s.a0);
      if (withVelocity)
        firstComponents(computedField(element, pt, vals, basisShapes, a, pf_Vel), m, s.a1);
      if (computeEnergies)
        strainRows(computedField(element, pt, vals, basisShapes, a, pf_StrnL), dim, scalar,
                   s.strainFem);
    }
    if (exactGiven) {
      s.fields.clear();
      s.fields.push_back(PhyFldC(pf_Disp, Val));
      if (withVelocity) s.fields.push_back(PhyFldC(pf_Vel, Val));
      if (computeEnergies) s.fields.push_back(PhyFldC(pf_StrnL, Val));
      exactValues(physics, s, pointDesc, pt, a, dim, t);
      firstComponents(exactField(s, pf_Disp), m, s.e0);
      if (withVelocity) firstComponents(exactField(s, pf_Vel), m, s.e1);
      if (computeEnergies) strainRows(exactField(s, pf_StrnL), dim, scalar, s.strainExact);
    }
    computeSolidIntegrands(pointTag, s.x, t, scalar, s.a0, s.a1, s.strainFem, refSln, s.e0, s.e1,
                           s.strainExact, s.refU, s.refV, s.refStrain, exactGiven, slots);
    break;
  }
  case 3: {
    // The fields of the norms are the total ones (equal to the solved fields in a total-field
    // run); E and H are 3-vectors whatever the layout.
    const std::size_t m = 3;
    firstComponents(computedField(element, pt, vals, basisShapes, a, pf_EMEt), m, s.a0);
    firstComponents(computedField(element, pt, vals, basisShapes, a, pf_EMHt), m, s.a1);
    if (computeEnergies) {
      firstComponents(computedField(element, pt, vals, basisShapes, a, pf_EMDt), m, s.a2);
      firstComponents(computedField(element, pt, vals, basisShapes, a, pf_EMBt), m, s.a3);
    } else {
      s.a2.clear();
      s.a3.clear();
    }
    if (exactGiven) {
      s.fields.clear();
      s.fields.push_back(PhyFldC(pf_EMEt, Val));
      s.fields.push_back(PhyFldC(pf_EMHt, Val));
      if (computeEnergies) {
        s.fields.push_back(PhyFldC(pf_EMDt, Val));
        s.fields.push_back(PhyFldC(pf_EMBt, Val));
      }
      s.exact.clear();
      exactValues(physics, s, pointDesc, pt, a, dim, t);
      firstComponents(exactField(s, pf_EMEt), m, s.e0);
      firstComponents(exactField(s, pf_EMHt), m, s.e1);
      if (computeEnergies) {
        firstComponents(exactField(s, pf_EMDt), m, s.e2);
        firstComponents(exactField(s, pf_EMBt), m, s.e3);
      }
    }
    computeEMIntegrands(pointTag, s.x, t, s.a0, s.a1, s.a2, s.a3, refSln, s.e0, s.e1, s.e2, s.e3,
                        s.refE, s.refH, s.refD, s.refB, exactGiven, computeEnergies, slots);
    break;
  }
  default:
    break;
  }
  copyIntoTable(s, slots, numSlns, numNormsProcessed, out);
  return 1;
}

int ppComputeFlag::computeDirectSolidNormValues(PhyPhysics& physics, ptCoords& pt,
                                                PhyRefSln* refSln,
                                                std::vector<vTensor<double>>& out) const {
  // What computeNormValues does in this case, the fields read by the direct reader; the
  // descriptor is not read (a reference solution and no exact values of the physics).
  if (gSolidPointFieldsAt == nullptr || pType != 2 || refSln == nullptr ||
      physics.peParent == nullptr || scalarSolid(physics))
    return 0;
  const int dim = physics.peParent->getSpaceDim();
  pt.update();
  PointScratch& s = pointScratch();
  const bool withVelocity = computeEnergies || computeVSL_HEM;
  if (!computeEnergies) s.strainFem.clear();
  if (!withVelocity) s.a1.clear();
  if (!gSolidPointFieldsAt(physics, pt, withVelocity, computeEnergies, s.a0, s.a1, s.strainFem))
    return 0;
  const double t = spaceAndTime(pt, dim, s);
  vTensorArray2<double>& slots = zeroedSlots(s, numSlns, numNormsProcessed);
  computeSolidIntegrands(kNoDescriptor.getFlag(), s.x, t, false, s.a0, s.a1, s.strainFem, refSln,
                         s.e0, s.e1, s.strainExact, s.refU, s.refV, s.refStrain, false, slots);
  copyIntoTable(s, slots, numSlns, numNormsProcessed, out);
  return 1;
}

namespace {

// A point of an interior cell whose element carries the one-field solid alone, compared with its
// reference solution: its table straight from the element, as the general evaluation (the
// element's sum over its physics, each through evaluateNormValues) makes it.
bool directNormPoint(PhyIntCellBASE& cell, ptCoords& crds, std::vector<vTensor<double>>& out,
                     const ppComputeFlag* flags) {
  if (flags == nullptr || phyExactSolutionEvaluator != &evaluateNormValues ||
      droppedTableTaker() != &takeDroppedTable)
    return false;
  if (!cell.InteriorInt || cell.numFacetIntBase != 0) return false;
  PhyElementBase* element = elementOf(cell.interiorIntBase);
  if (element == nullptr || element->physics.size() != 1 || element->physics.front() == nullptr)
    return false;
  PhyPhysics& physics = *element->physics.front();
  if (physics.peParent != element) return false;
  PhySubConfig& sub = subConfigOfPhysics(physics.subConfigIndex);
  if (sub.phyExactRefSlnsMode != 1) return false;
  if (out.size() == 1) takeDroppedTable(out.front());
  out.clear();
  return flags->computeDirectSolidNormValues(physics, crds, &sub.refSln, out) != 0;
}

}  // namespace

void setSolidPointFields(SolidPointFields reader) { gSolidPointFields = reader; }

void setSolidPointFieldsAt(SolidPointFieldsAt reader) { gSolidPointFieldsAt = reader; }

void installNormValueEvaluator() {
  phyExactSolutionEvaluator = &evaluateNormValues;
  setDroppedTableTaker(&takeDroppedTable);
  setDirectNormPoint(&directNormPoint);
}

}  // namespace qb
