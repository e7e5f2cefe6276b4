// The field computations of the solid physics at a point: kinematic fields from the displacement,
// momentum, stress from strain, stress divergence, density, energies, and the displacement shown
// in plots. Each cell asks the element for what it needs and has not been computed yet.
#include <string>

#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "physics/core/diffphysics.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"

namespace qb {

namespace {

const char* const kThreeFieldRefusal =
    "This function should not have been called for SL3Field formulation because V is an "
    "independent field!\n";
const char* const kCartesianOnly =
    " (may not be a bug, just need to always compute in Cart system) as there may be anisotropic "
    "material the plan is to only compute stress in cartesian system and rotate it to rotated "
    "system, so cannot have only rotated system option\n";

FlagPair flagsOf(const ValDValReq& req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

// The kernel flag word of a request: the value in the low byte, derivatives in the second.
int kernelFlags(const ValDValReq& req) { return (req.value ? 1 : 0) | (req.derivative ? 1 << 8 : 0); }

void refuseThreeField(const SLPhysics& physics) {
  if (physics.solid.formulation == 1) QB_FATAL(kThreeFieldRefusal);
}

// The frame a value cell writes in: rVal for rT 1, else cVal.
PhyElementFields& workFrame(PhyFieldVals& fldVals, int rT) {
  return rT == 1 ? fldVals.rVal : fldVals.cVal;
}

}  // namespace

// ---- support shared by the solid cells ----

int slSpaceDim() { return currentCoordinateFacts().spaceDim; }

const GPDescriptor& slDescriptorAt(ptCoords& crds, const PhyFieldVals& fldVals, int e_Index) {
  if (e_Index < static_cast<int>(crds.eCrdFacet.size())) {
    const GPDescriptor* d = crds.getGPDescriptor(e_Index);
    if (d != nullptr) return *d;
  }
  return fldVals.desc;
}

void slEnsureField(PhyPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                   CellBasisValues& basisShapes, int e_Index, compT cT, phyF pf, ValDValReq req,
                   int rT) {
  const int frames = rT;
  if (fldVals.ComputedValDVal(PhyFldC(pf, cT), e_Index, frames, flagsOf(req), false)) return;
  if (physics.peParent != nullptr) {
    physics.peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, cT, pf, req, rT);
    return;
  }
  // A physics outside an element computes only what its own cells give.
  const PhyComputeOp op = PhyCompute[cT][pf];
  if (op == nullptr)
    QB_FATAL("the solid physics has no element to compute field " + std::to_string(pf) +
             " type " + std::to_string(cT) + "\n");
  (physics.*op)(crds, fldVals, basisShapes, e_Index, req, rT);
}

// ---- kinematic cells ----

namespace {

// Whether d holds rows of other's class, storage type and dimensions that nothing else shares:
// then they may be rewritten in place.
bool rowsShapedLike(const dTensor& d, const dTensor& other) {
  if (d.state != 2 || d.tensor.isEmpty() || d.sharesStorage()) return false;
  if (d.tensor.data->kind() != other.tensor.data->kind() ||
      d.tensor.tensorType != other.tensor.tensorType)
    return false;
  const int* a = d.tensor.data->dimensionEntries();
  const int* b = other.tensor.data->dimensionEntries();
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// to := a copy of from's rows, limits and state in storage of to's own. The entry the holder kept
// from its last point is rewritten in place when it has from's shape, so a point after the first
// takes nothing from the allocator (sharing from's storage would: storage handed to a sharer
// does not go back to the thread's pools).
void copyDValue(dTensor& to, const dTensor& from) {
  if (from.tensor.isEmpty()) {
    to.reset();
    to.state = from.state;
    to.lims(0) = from.lims(0);
    to.lims(1) = from.lims(1);
    return;
  }
  if (!rowsShapedLike(to, from)) {
    to.reset();
    to.setShapeLike(from);
  }
  const int n = from.tensor.numComponents();
  for (int c = 0; c < n; ++c) {
    gVector& row = to.tensor[c];
    const gVector& source = from.tensor[c];
    row = source;
    row.outsideValue = source.outsideValue;
  }
  to.lims(0) = from.lims(0);
  to.lims(1) = from.lims(1);
  to.state = from.state;
}

// to := a copy of from in storage of to's own (rewritten in place when it has from's shape).
void copyValue(vTensor<double>& to, const vTensor<double>& from) {
  // The same shape holds the same order: the class fixes it.
  if (to.isEmpty() || to.sharesStorage() || !to.sameShape(from)) {
    to.clear();
    to.setShapeLike(from);
  }
  // Stored components side by side, one for a scalar: copied as one run.
  const int n = from.numComponents();
  const double* source = from.data->components();
  double* target = to.data->components();
  for (int c = 0; c < n; ++c) target[c] = source[c];
}

// On one side of one frame: target := a copy of source, the value when asked and the derivative
// entries of every dependency set that holds source's. A missing value stops as the shared move
// does.
void copyOnSide(PhyElementFields& frame, const PhyFldC& source, const PhyFldC& target,
                int e_Index, const FlagPair& request) {
  if (e_Index != eInteriorI && (e_Index < 0 || e_Index >= static_cast<int>(frame.eF.size())))
    QB_FATAL("facet slot " + std::to_string(e_Index) + " is not set up in the field values (" +
             std::to_string(frame.eF.size()) + " slots)\n");
  PhySideFields& side = e_Index == eInteriorI ? frame.eI : frame.eF[static_cast<std::size_t>(e_Index)];
  // The source entries are bound before the target is taken: taking it may grow the map's index,
  // which an iterator points into (the entries themselves stay where they are).
  if (request.first) {
    const auto it = side.eVals.find(source);
    if (it == side.eVals.end() || it->second.isEmpty()) QB_FATAL("(data == NULL)!\n");
    const vTensor<double>& from = it->second;
    copyValue(side.eVals.reuse(target), from);
  }
  if (!request.second) return;
  auto copySet = [&](PhyFldCDValueMap& set) {
    const auto it = set.find(source);
    if (it == set.end() || (it->second.state == 0 && it->second.tensor.isEmpty())) return;
    const dTensor& from = it->second;
    copyDValue(set.reuse(target), from);
  };
  if (frame.bInterior) copySet(side.eDValDeI);
  for (int k = 0; k < frame.numFElements; ++k) {
    if (static_cast<std::size_t>(k) >= side.eDValDeF.size()) continue;
    copySet(side.eDValDeF[static_cast<std::size_t>(k)]);
  }
}

// target := the displacement entry dispCT, copied on the same side in the frames of rT.
void transferFromDisplacement(PhyPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                              CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                              compT dispCT, const PhyFldC& target) {
  slEnsureField(physics, crds, fldVals, basisShapes, e_Index, dispCT, pf_Disp, req, rT);
  const PhyFldC source(pf_Disp, dispCT);
  const FlagPair request = flagsOf(req);
  if (rT != 1) copyOnSide(fldVals.cVal, source, target, e_Index, request);
  if (rT != 0) copyOnSide(fldVals.rVal, source, target, e_Index, request);
}

// The symmetric part of an order-2 gradient entry of one frame, with derivative entries.
void symmetricPartInto(PhyElementFields& f, const PhyFldC& source, const PhyFldC& target,
                       int e_Index, const ValDValReq& req, int d) {
  const vTensor<double>& g = f.getFieldValue(source, e_Index);
  vTensor<double>& out = f.getFieldValue(target, e_Index);
  if (out.isEmpty() || out.getOrder() != 2 || out.tensorType != tenSYM ||
      out.data->dimensionEntries()[0] != d)
    out.setOrderDimType(2, d, tenSYM);
  if (req.value)
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) out(i, j) = 0.5 * (g(i, j) + g(j, i));
  if (!req.derivative) return;
  // Kept between points: the cell runs at every quadrature point.
  thread_local std::vector<PhyFldCComponent> sources(2);
  thread_local const std::vector<double> weights{0.5, 0.5};
  PhyFldCComponent t;
  for (int i = 0; i < d; ++i)
    for (int j = 0; j <= i; ++j) {
      sources[0].set(e_Index, source.phyF, source.cT, i, j);
      sources[1].set(e_Index, source.phyF, source.cT, j, i);
      t.set(e_Index, target.phyF, target.cT, i, j);
      f.setDValueComponentCombination(t, sources, weights, e_Index);
    }
}

}  // namespace

void SLPhysics::Compute_Visual_Disp(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT) {
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_Disp, req, 0);
  if (rT != 0) QB_FATAL("this temporary function only outputs uz\n");
  const vTensor<double>& u = fldVals.cVal.getFieldValue(PhyFldC(pf_Disp, Val), e_Index);
  vTensor<double>& out = fldVals.cVal.getFieldValue(PhyFldC(pf_Disp, Visual), e_Index);
  const int d = spaceDim();
  if (out.isEmpty() || out.getOrder() != 0) out.setOrderDimType(0, d, tenFULL);
  // The last displacement component: uz in 3-D, uy in the plane, the scalar in anti-plane shear.
  out() = u.getOrder() == 0 ? u() : u(u.numComponents() - 1);
}

void SLPhysics::Compute_Val_Vel(ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  refuseThreeField(*this);
  transferFromDisplacement(*this, crds, fldVals, basisShapes, e_Index, req, rT, DT,
                           PhyFldC(pf_Vel, Val));
}

void SLPhysics::Compute_DT_Vel(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  refuseThreeField(*this);
  transferFromDisplacement(*this, crds, fldVals, basisShapes, e_Index, req, rT, DT2,
                           PhyFldC(pf_Vel, DT));
}

void SLPhysics::Compute_DX_Vel(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  refuseThreeField(*this);
  transferFromDisplacement(*this, crds, fldVals, basisShapes, e_Index, req, rT, DXDT,
                           PhyFldC(pf_Vel, DX));
}

void SLPhysics::Compute_Val_StrnL(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT) {
  if (fldVals.ComputedValDVal(PhyFldC(pf_StrnL, Val), e_Index, rT, flagsOf(req), false)) return;
  refuseThreeField(*this);
  // The displacement's symmetric gradient (the gradient itself for the scalar uz).
  transferFromDisplacement(*this, crds, fldVals, basisShapes, e_Index, req, rT, DXSym,
                           PhyFldC(pf_StrnL, Val));
}

void SLPhysics::Compute_DT_StrnL(ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                 int rT) {
  refuseThreeField(*this);
  if (solid.antiPlaneShear) {
    transferFromDisplacement(*this, crds, fldVals, basisShapes, e_Index, req, rT, DXSymDT,
                             PhyFldC(pf_StrnL, DT));
    return;
  }
  // A vector displacement has no symmetrized time derivative of its own: the symmetric part of
  // its gradient's time rate.
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, DXDT, pf_Disp, req, rT);
  const int d = spaceDim();
  if (rT != 1)
    symmetricPartInto(fldVals.cVal, PhyFldC(pf_Disp, DXDT), PhyFldC(pf_StrnL, DT), e_Index, req,
                      d);
  if (rT != 0)
    symmetricPartInto(fldVals.rVal, PhyFldC(pf_Disp, DXDT), PhyFldC(pf_StrnL, DT), e_Index, req,
                      d);
}

// ---- momentum ----

namespace {

void momentumCell(SLPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                  CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT, compT cT) {
  slEnsureField(physics, crds, fldVals, basisShapes, e_Index, cT, pf_Vel, req, rT);
  ValDValReq valueOnly;
  valueOnly.value = true;
  valueOnly.derivative = false;
  slEnsureField(physics, crds, fldVals, basisShapes, e_Index, Val, pf_Rho, valueOnly, rT);
  const double rho = workFrame(fldVals, rT).getFieldValue(PhyFldC(pf_Rho, Val), e_Index)();
  fldVals.setFieldValueScaled(rT, PhyFldC(pf_plm, cT), rho, PhyFldC(pf_Vel, cT), flagsOf(req),
                              e_Index, true);
}

}  // namespace

void SLPhysics::Compute_Val_plm(ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  momentumCell(*this, crds, fldVals, basisShapes, e_Index, req, rT, Val);
}

void SLPhysics::Compute_DT_plm(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT) {
  momentumCell(*this, crds, fldVals, basisShapes, e_Index, req, rT, DT);
}

// ---- stress ----

int SLPhysics::getPlaneModeAt(const GPDescriptor& desc, ptCoords&, int) {
  if (solid.antiPlaneShear) return slpm_antiPlane;
  return getMaterialFlag(desc, SLPlaneM);
}

void SLPhysics::stressFieldFromStrainField(const GPDescriptor& desc, ptCoords& crds,
                                           PhyElementFields& fields, int e_Index, ValDValReq req,
                                           compT cT, phyF target) {
  const int d = spaceDim();
  const int pm = getPlaneModeAt(desc, crds, e_Index);
  const int sym = getMaterialFlag(desc, SLLocAxes);
  const int flags = kernelFlags(req);
  const PhyFldC in(pf_StrnL, cT);
  const PhyFldC out(target, cT);
  if (sym == 0) {
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    isotropicStressFromStrain(fields, e_Index, nu, E, pm, d, flags, in, out, 1);
    return;
  }
  if (pm == slpm_antiPlane)
    QB_FATAL("Need to implement constitutive equation (E->S) for anisotropic anti-plane shear\n");
  // Kept between points: the material tensor is rewritten in place while its shape holds.
  thread_local vTensor<double> C;
  if (pm == slpm_3D) {
    getMaterialTensor(desc, crds, e_Index, StfCrt3D, C);
    voigtMap3D(in, out, C, fields, e_Index, flags, 1, true, 1.0, 1.0);
  } else if (d == 2) {
    getMaterialTensor(desc, crds, e_Index, pm == slpm_planeStrain ? StfCrt2Dn : StfCrt2Ds, C);
    voigtMap2D(in, out, C, fields, e_Index, flags, 1, true);
  } else if (d == 1) {
    getMaterialTensor(desc, crds, e_Index, StfCrt1D, C);
    voigtMap1D(in, out, C, fields, e_Index, flags, 1);
  } else {
    QB_FATAL("invalid crdSpaceDim or plane mode\n");
  }
}

void SLPhysics::computeStressCart(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT, phyF target) {
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  // The stress is formed from the Cartesian strain and rotated after, so only the Cartesian strain
  // is asked for. A rotated strain is computed when a list of the point names the strain itself
  // (a strain star does), by rotating the same Cartesian entries.
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_StrnL, req, 0);
  if (rT == 1) QB_FATAL(kCartesianOnly);
  stressFieldFromStrainField(desc, crds, fldVals.cVal, e_Index, req, Val, target);
  if (rT == 2) fldVals.copyCart2Rotated(target, Val, e_Index, flagsOf(req), false);
}

void SLPhysics::Compute_Val_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                      int rT) {
  computeStressCart(crds, fldVals, basisShapes, e_Index, req, rT, pf_StrsElasL);
}

// ---- stress divergence ----

void SLPhysics::stressDivergenceFromGrad2U(const GPDescriptor& desc, ptCoords& crds,
                                           PhyElementFields& fields, int e_Index,
                                           ValDValReq req) {
  if (isDamagePhysicsPresent()) QB_FATAL("Function must be updated\n");
  const int d = spaceDim();
  const int pm = getPlaneModeAt(desc, crds, e_Index);
  const int sym = getMaterialFlag(desc, SLLocAxes);
  const int flags = kernelFlags(req);
  if (sym == 0) {
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    stressDivergenceIsotropic(fields, e_Index, nu, E, pm, d, flags);
    return;
  }
  if (pm == slpm_antiPlane)
    QB_FATAL("Need to implement Stress Div from Grad2 U for anisotropic anti-plane shear\n");
  // Kept between points: the material tensor is rewritten in place while its shape holds.
  thread_local vTensor<double> C;
  if (pm == slpm_3D) {
    getMaterialTensor(desc, crds, e_Index, StfCrt3D, C);
    stressDivergence3D(C, fields, e_Index, flags, 1.0, 1.0);
  } else if (d == 2) {
    getMaterialTensor(desc, crds, e_Index, pm == slpm_planeStrain ? StfCrt2Dn : StfCrt2Ds, C);
    stressDivergence2D(C, fields, e_Index, flags);
  } else if (d == 1) {
    getMaterialTensor(desc, crds, e_Index, StfCrt1D, C);
    stressDivergence1D(C, fields, e_Index, flags);
  } else {
    QB_FATAL("invalid crdSpaceDim or plane mode\n");
  }
}

namespace {

void divergenceCell(SLPhysics& physics, ptCoords& crds, PhyFieldVals& fldVals,
                    CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                    phyF target) {
  if (isDamagePhysicsPresent()) QB_FATAL("Function must be updated\n");
  // Formed from the Cartesian second gradient and rotated after, as the stress is.
  slEnsureField(physics, crds, fldVals, basisShapes, e_Index, DXY, pf_Disp, req, 0);
  if (rT == 1) QB_FATAL(kCartesianOnly);
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  physics.stressDivergenceFromGrad2U(desc, crds, fldVals.cVal, e_Index, req);
  if (target != pf_StrsL)
    fldVals.Transfer_FldsC_Base_TargetSingle(PhyFldC(pf_StrsL, Div), PhyFldC(target, Div),
                                             e_Index, e_Index, flagsOf(req), 0);
  if (rT == 2) fldVals.copyCart2Rotated(target, Div, e_Index, flagsOf(req), false);
}

}  // namespace

void SLPhysics::Compute_Div_StrsL(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT) {
  divergenceCell(*this, crds, fldVals, basisShapes, e_Index, req, rT, pf_StrsL);
}

void SLPhysics::Compute_Div_StrsElasL(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                      int rT) {
  divergenceCell(*this, crds, fldVals, basisShapes, e_Index, req, rT, pf_StrsElasL);
}

// ---- density and energies ----

void SLPhysics::Compute_Val_Rho(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues&,
                                int e_Index, ValDValReq req, int rT) {
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
  const PhyFldC key(pf_Rho, Val);
  const int d = spaceDim();
  for (int frame = 0; frame < 2; ++frame) {
    if ((frame == 0 && rT == 1) || (frame == 1 && rT == 0)) continue;
    PhyElementFields& f = frame == 0 ? fldVals.cVal : fldVals.rVal;
    vTensor<double>& v = f.getFieldValue(key, e_Index);
    if (v.isEmpty() || v.getOrder() != 0) v.setOrderDimType(0, d, tenFULL);
    v() = rho;
    // The density does not depend on the unknowns.
    if (req.derivative) f.getFieldDValue(key, e_Index, e_Index).makeZero();
  }
}

namespace {

void refuseEnergySensitivity(const ValDValReq& req) {
  if (req.derivative) QB_FATAL("(cVH.compS == true) is only implemented for value computation!\n");
}

// Writes a scalar energy into the work frame of rT and, for rT 2, also into rVal.
void writeEnergy(PhyFieldVals& fldVals, int e_Index, int rT, phyF pf, double value) {
  for (int frame = 0; frame < 2; ++frame) {
    const bool write = frame == 0 ? rT != 1 : rT != 0;
    if (!write) continue;
    PhyElementFields& f = frame == 0 ? fldVals.cVal : fldVals.rVal;
    vTensor<double>& v = f.getFieldValue(PhyFldC(pf, Val), e_Index);
    if (v.isEmpty() || v.getOrder() != 0) v.setOrderType(0, tenFULL);
    v() = value;
  }
}

}  // namespace

void SLPhysics::Compute_Val_uEnergy(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT) {
  refuseEnergySensitivity(req);
  const int frames = rT == 1 ? 1 : 0;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_StrsL, req, frames);
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_StrnL, req, frames);
  PhyElementFields& f = workFrame(fldVals, rT);
  const vTensor<double>& s = f.getFieldValue(PhyFldC(pf_StrsL, Val), e_Index);
  const vTensor<double>& e = f.getFieldValue(PhyFldC(pf_StrnL, Val), e_Index);
  double w = 0.0;
  if (s.getOrder() == 1) {
    for (int i = 0; i < s.numComponents(); ++i) w += s(i) * e(i);
  } else {
    const int d = s.data->dimensionEntries()[0];
    for (int i = 0; i < d; ++i) {
      w += s(i, i) * e(i, i);
      for (int j = 0; j < i; ++j) w += 2.0 * s(i, j) * e(i, j);
    }
  }
  writeEnergy(fldVals, e_Index, rT, pf_uEnergy, 0.5 * w);
}

void SLPhysics::Compute_Val_kEnergy(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT) {
  refuseEnergySensitivity(req);
  const int frames = rT == 1 ? 1 : 0;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_plm, req, frames);
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_Vel, req, frames);
  PhyElementFields& f = workFrame(fldVals, rT);
  const vTensor<double>& p = f.getFieldValue(PhyFldC(pf_plm, Val), e_Index);
  const vTensor<double>& v = f.getFieldValue(PhyFldC(pf_Vel, Val), e_Index);
  double w = 0.0;
  if (p.getOrder() == 0)
    w = p() * v();
  else
    for (int i = 0; i < p.numComponents(); ++i) w += p(i) * v(i);
  writeEnergy(fldVals, e_Index, rT, pf_kEnergy, 0.5 * w);
}

void SLPhysics::Compute_Val_tEnergy(ptCoords& crds, PhyFieldVals& fldVals,
                                    CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                    int rT) {
  refuseEnergySensitivity(req);
  const int frames = rT == 1 ? 1 : 0;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_uEnergy, req, frames);
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_kEnergy, req, frames);
  PhyElementFields& f = workFrame(fldVals, rT);
  const double u = f.getFieldValue(PhyFldC(pf_uEnergy, Val), e_Index)();
  const double k = f.getFieldValue(PhyFldC(pf_kEnergy, Val), e_Index)();
  writeEnergy(fldVals, e_Index, rT, pf_tEnergy, u + k);
}

// ---- damping force ----

void SLPhysics::Compute_Val_dampingF(ptCoords& crds, PhyFieldVals& fldVals,
                                     CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                     int rT) {
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  const double c = getViscousDampingAt(desc, crds, e_Index);
  const int frames = rT == 1 ? 1 : 0;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, pf_Vel, req, frames);
  fldVals.setFieldValueScaled(frames, PhyFldC(pf_dampingF, Val), -c, PhyFldC(pf_Vel, Val),
                              flagsOf(req), e_Index, true);
  if (rT == 2) fldVals.copyCart2Rotated(pf_dampingF, Val, e_Index, flagsOf(req), false);
}

}  // namespace qb
