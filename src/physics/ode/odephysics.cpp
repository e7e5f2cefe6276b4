/*
 * Supplies the point values that an ODE field needs: its star value, its zero initial value and
 * its source term with Jacobian. The source term reads the ODE sub-configuration, has the element
 * compute the driving field, its time derivative and the field itself where they are not there
 * yet, and passes the three numbers to the rate law. The law's partial derivatives then become a
 * combination of the derivatives of those same fields. Boundary values are left untouched and the
 * wave speed is zero.
 */
#include "physics/ode/odephysics.h"

#include <cmath>
#include <memory>
#include <string>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/physicsfactory.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/ode/odesubconfig.h"

namespace qb {

namespace {

FlagPair requestOf(const ValDValReq& req) {
  FlagPair p;
  p.set(req.value, req.derivative);
  return p;
}

// Jacobian entries at or below this magnitude are left out.
constexpr double kSmallestDerivative = 1e-12;

}  // namespace

ODEPhysics::~ODEPhysics() = default;

// The checks go from the configuration to the index and slot and then to the type, since each step
// uses what the one before has established. The reference returned belongs to the run
// configuration, not to this object.
ODESubConfig& ODEPhysics::odeSubConfig() const {
  QB_CHECK(phyConf != nullptr, "the ODE physics needs a run configuration\n");
  const auto& subs = phyConf->subConf;
  QB_CHECK(subConfigIndex >= 0 && subConfigIndex < static_cast<int>(subs.size()) &&
               subs[static_cast<std::size_t>(subConfigIndex)] != nullptr,
           "the ODE physics has no sub-configuration " + std::to_string(subConfigIndex) + "\n");
  auto* sub = dynamic_cast<ODESubConfig*>(subs[static_cast<std::size_t>(subConfigIndex)].get());
  QB_CHECK(sub != nullptr, "the sub-configuration " + std::to_string(subConfigIndex) +
                               " of the ODE physics is not an ODE sub-configuration\n");
  return *sub;
}

void ODEPhysics::ensureField(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                             int e_Index, compT cT, phyF pf, ValDValReq req, int rT) {
  // A field already present with the requested value and derivative is not computed again, so the
  // element is needed only when something is lacking.
  if (fldVals.ComputedValDVal(PhyFldC(pf, cT), e_Index, rT, requestOf(req), false)) return;
  QB_CHECK(peParent != nullptr, "the ODE source needs the physics' element to compute field " +
                                    std::to_string(pf) + "\n");
  peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, cT, pf, req, rT);
}

bool ODEPhysics::Compute_RiemannStarValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&,
                                           int, int rT, intStage, const FacetCrdFlags&,
                                           ValDValReq req, bool& onBothSides,
                                           std::vector<PhyFldC>& producedA,
                                           std::vector<PhyFldC>& producedB) {
  producedA.clear();
  producedB.clear();
  QB_CHECK(fldVals.gProp != nullptr && !fldVals.gProp->facet_dForms.empty(),
           "the star value of an ODE field needs the facet's spacetime normal\n");
  // Only the first differential form of the facet is read, and the sign of its time component
  // picks the side: -1 takes the value from side 1, while 0 and +1 take it from side 0.
  const double nt = fldVals.gProp->facet_dForms.front().getSdxTime();
  // Upwind in time; a facet without time direction takes this element's value.
  const int source = nt < 0.0 ? 1 : 0;
  const FlagPair request = requestOf(req);
  for (const PhyTensorField& field : tensorFld) {
    const PhyFldC value(field.pFld, Val);
    const PhyFldC star(field.pFld, Star);
    // Both sides receive the star from the same source, so the value is single-valued across the
    // facet, as onBothSides reports.
    fldVals.Transfer_FldsC_Base_TargetSingle(value, star, source, 0, request, rT);
    fldVals.Transfer_FldsC_Base_TargetSingle(value, star, source, 1, request, rT);
  }
  onBothSides = true;
  return true;
}

bool ODEPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                 const std::vector<PhyFldC>&, ptCoords&,
                                                 PhyFieldVals& fldVals, CellBasisValues&,
                                                 intStage) {
  for (const PhyTensorField& field : tensorFld) {
    if (field.fieldTensor.isEmpty()) QB_FATAL("(data == NULL)!\n");
    vTensor<double>& v = fldVals.cVal.getFieldValue(PhyFldC(field.pFld, Val), 1);
    // Order, type and dimensions come from the field's own tensor, and the zero is written last,
    // once the shape is settled. The given initial data and coordinates are not used.
    v.setOrderType(field.fieldTensor.getOrder(), field.fieldTensor.tensorType);
    v.setDimensions(field.fieldTensor.data->getDimensions());
    v.setValue(0.0);
  }
  return true;
}

bool ODEPhysics::Compute_SourceTerm(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT, intStage intS, const FacetCrdFlags&) {
  const ODESubConfig& sub = odeSubConfig();
  // Without a rate law there is no source to assemble, so every stage but the one after the solve
  // succeeds without touching a field.
  if (sub.specialODET == sode_none) {
    if (intS != intSPostSol) return true;
    // A damage ODE publishes the solid's stress after the solve.
    if (sub.convervedSystemFlds.empty() || sub.convervedSystemFlds.front() != pf_BDM)
      QB_FATAL("Not implemented\n");
    QB_CHECK(peParent != nullptr, "the ODE source needs the physics' element\n");
    ValDValReq valueOnly;
    valueOnly.value = true;
    valueOnly.derivative = false;
    peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, Val, pf_StrsL, valueOnly,
                                rT);
    return true;
  }
  if (sub.specialODET != sode_th) QB_FATAL("Invalid option");
  QB_CHECK(!sub.phyTenMaker.empty(), "the ODE sub-configuration has no tensor field\n");
  QB_CHECK(!sub.depFlds.empty(), "the ODE rate law has no dependent field to drive it\n");
  const phyTensorFieldMaker& maker = sub.phyTenMaker.front();
  const phyF f = maker.phyFld;
  const phyF d = sub.depFlds.front();
  // Derivatives are needed only for the Jacobian, so other stages evaluate the value alone even
  // when the request includes them.
  const bool wantDerivatives = intS == intSAssembly && req.derivative;

  ValDValReq need;
  need.value = true;
  need.derivative = wantDerivatives;
  // These calls must precede the reads below. They also bring the fields' own derivatives when
  // those are wanted, because the Jacobian is built by combining them.
  ensureField(crds, fldVals, basisShapes, e_Index, Val, d, need, rT);
  ensureField(crds, fldVals, basisShapes, e_Index, DT, d, need, rT);
  ensureField(crds, fldVals, basisShapes, e_Index, Val, f, need, rT);

  // rT 1 reads and writes the rotated set; any other value the Cartesian one, and when rT asks
  // for both frames the result is mirrored into the rotated set (a scalar needs no rotation).
  PhyElementFields& set = rT == 1 ? fldVals.rVal : fldVals.cVal;
  const bool mirror = rT != 0 && rT != 1;
  bool entries = false;
  // The lambda holds entries by reference, so the final return mirrors the derivatives as well
  // once the combination has been set, while the earlier returns mirror the value alone.
  const auto publish = [&] {
    if (!mirror) return true;
    FlagPair request;
    request.set(true, entries);
    fldVals.copyCart2Rotated(f, Src, e_Index, request, true);
    return true;
  };
  const vTensor<double>& driver = set.getFieldValue(PhyFldC(d, Val), e_Index);
  vTensor<double>& source = set.getFieldValue(PhyFldC(f, Src), e_Index);
  if (source.isEmpty() || !source.sameShape(driver)) source.setShapeLike(driver);
  // Clearing comes before the limit test, so a return there publishes a zero source rather than
  // the one of an earlier point.
  source.setValue(0.0);
  if (driver.numComponents() > 1) QB_FATAL("Need to update the function\n");

  const double x = driver[0];
  const double xDot = set.getFieldValue(PhyFldC(d, DT), e_Index)[0];
  const double g = set.getFieldValue(PhyFldC(f, Val), e_Index)[0];
  // The comparison is strict: with a limit of 1, g = 1 still goes through the rate law, while g =
  // 1.01 leaves the source zero with no Jacobian entries from this call.
  if (maker.mnmxsrc.srcZeroFldGtmxV && g > maker.mnmxsrc.mxV4SrcZero) return publish();

  double r = 0.0, byG = 0.0, byX = 0.0, byXDot = 0.0;
  // The law returns the rate r with its partial derivatives by g, x and xDot; the last three stay
  // 0 in the stages that do not ask for them.
  sub.scHPParams.rate(g, x, xDot, wantDerivatives, r, byG, byX, byXDot);
  source[0] = r;
  if (!wantDerivatives) return publish();

  // Kept between points: a warm point allocates nothing for its Jacobian list.
  thread_local std::vector<PhyFldCComponent> sources;
  thread_local std::vector<double> weights;
  // The lists outlive the call, so entries of the previous point have to be removed before new
  // ones are added.
  sources.clear();
  weights.clear();
  const auto add = [&](phyF field, compT cT, double weight) {
    // The test is on the absolute value: a weight of -1e-13 is dropped and one of -1e-9 is kept.
    // The two lists grow together, so position k in both refers to the same term.
    if (std::fabs(weight) <= kSmallestDerivative) return;
    PhyFldCComponent c;
    c.set(e_Index, field, cT);
    sources.push_back(c);
    weights.push_back(weight);
  };
  // Together the three terms give dS = byXDot d(xDot) + byX dx + byG dg.
  add(d, DT, byXDot);
  add(d, Val, byX);
  add(f, Val, byG);
  // When all weights were dropped, no combination is set and entries stays false, so the mirror
  // copy does not ask for derivatives.
  if (!sources.empty()) {
    PhyFldCComponent target;
    target.set(-4, f, Src);
    set.setDValueComponentCombination(target, sources, weights, e_Index);
    entries = true;
  }
  return publish();
}

void ODEPhysics::Compute_BCValues(const GPDescriptor&, const GPDescriptor&, ptCoords&,
                                  const std::vector<PhyFldC>&, std::map<PhyFldC, vTensor<double>>&,
                                  std::map<PhyFldC, vTensor<int>>&, int, bool, int,
                                  const std::vector<double>&) {}

// An ODE in time carries nothing through space, hence speed zero.
double ODEPhysics::getWaveSpeed(const GPDescriptor&, ptCoords&, int) { return 0.0; }

namespace {

std::unique_ptr<PhyPhysics> makeODEPhysics(int) {
  return std::unique_ptr<PhyPhysics>(new ODEPhysics());
}

}  // namespace

// The physics maker and the sub-configuration are registered together because the source term
// casts its sub-configuration to ODESubConfig and stops on any other type.
void registerODEPhysics() {
  registerPhysicsMaker(pt_ODE, &makeODEPhysics);
  registerODESubConfig();
}

}  // namespace qb
