// The point laws of the diffusion physics: momentum, flux from the gradient (the solid's elastic
// laws), damping force, reaction, energy densities, wave speed, stiffness and the penalty factor
// of its terms, and the lists of fields it gives.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/diffphysics.h"
#include "physics/diff/diffphysics.h"
#include "physics/diff/diffsubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

namespace {

// The message computeFlux stops with when only the rotated set (rT 1) is asked for.
const char* const kCartesianOnly =
    " (may not be a bug, just need to always compute in Cart system) as there may be anisotropic "
    "material the plan is to only compute stress in cartesian system and rotate it to rotated "
    "system, so cannot have only rotated system option\n";

// The same request in the form the field holder takes; the stress kernels take the packed word of
// kernelFlags instead.
FlagPair flagsOf(const ValDValReq& req) {
  FlagPair f;
  f.set(req.value, req.derivative);
  return f;
}

// The kernel flag word of a request: the value in the low byte, derivatives in the second.
int kernelFlags(const ValDValReq& req) {
  // A request for both value and derivative gives 1 | 256 = 257, for the derivative alone 256.
  return (req.value ? 1 : 0) | (req.derivative ? 1 << 8 : 0);
}

// The set a law computes in: rotated only for rT 1. For rT 2 it is the Cartesian one, and the
// caller must fill the rotated set afterwards.
PhyElementFields& workFrame(PhyFieldVals& fldVals, int rT) {
  return rT == 1 ? fldVals.rVal : fldVals.cVal;
}

// The descriptor as its stream operator prints it, for the messages of the stops below.
std::string describe(const GPDescriptor& desc) {
  std::ostringstream text;
  text << desc;
  return text.str();
}

// Writes a scalar into the work set of rT and, for rT 2, also into the rotated set.
void writeScalar(PhyFieldVals& fldVals, int e_Index, int rT, const PhyFldC& key, double value) {
  for (int frame = 0; frame < 2; ++frame) {
    // Frame 0 (Cartesian) is written for rT 0 and 2, frame 1 (rotated) for rT 1 and 2. A scalar
    // does not change under rotation, so the same number goes into both.
    const bool write = frame == 0 ? rT != 1 : rT != 0;
    if (!write) continue;
    PhyElementFields& f = frame == 0 ? fldVals.cVal : fldVals.rVal;
    vTensor<double>& v = f.getFieldValue(key, e_Index);
    // The entry may be empty or hold another order, and v() addresses the single component of an
    // order-0 tensor, so the shape is set first.
    if (v.isEmpty() || v.getOrder() != 0) v.setOrderType(0, tenFULL);
    v() = value;
  }
}

}  // namespace

// Reads through lawScratch.flag but returns a plain int, so a caller can fetch several flags in a
// row, as the symmetry and then the plane mode, without one overwriting the other.
int DiffPhysics::materialFlag(const GPDescriptor& desc, int key) {
  if (!getMatFlags(desc, 0, key, lawScratch.flag) || lawScratch.flag.isEmpty() ||
      lawScratch.flag.numComponents() < 1)
    QB_FATAL("the diffusion material of descriptor " + describe(desc) + " has no flag " +
             std::to_string(key) + "\n");
  return lawScratch.flag[0];
}

// The reference returned points to lawScratch.material, which the next call refills. A caller must
// use or assign the tensor before asking for another key; two results cannot be held side by side.
const vTensor<double>& DiffPhysics::materialTensor(const GPDescriptor& desc, ptCoords& crds,
                                                   int e_Index, int key) {
  if (!getMatDBScalar(desc, crds, e_Index, key, lawScratch.material, 0, 0) ||
      lawScratch.material.isEmpty() || lawScratch.material.numComponents() < 1)
    QB_FATAL("the diffusion material of descriptor " + describe(desc) + " has no value " +
             std::to_string(key) + "\n");
  return lawScratch.material;
}

// Makes DXSym (or DXSymDT) available for both field shapes, so that the flux and energy laws can
// read one key without asking whether the field is a scalar or a vector.
void DiffPhysics::ensureStrain(ptCoords& crds, PhyFieldVals& fldVals,
                               CellBasisValues& basisShapes, int e_Index, ValDValReq req, int rT,
                               bool rate) {
  DiffSubConfig& sub = subConfig();
  const phyF f = static_cast<phyF>(sub.fieldId);
  const compT key = rate ? DXSymDT : DXSym;
  if (!sub.isScalarField) {
    slEnsureField(*this, crds, fldVals, basisShapes, e_Index, key, f, req, rT);
    return;
  }
  // The symmetric gradient is one of vector fields: the "strain" of a scalar field is its
  // gradient, taken with its rows from the field's spatial derivative.
  if (fldVals.ComputedValDVal(PhyFldC(f, key), e_Index, rT, flagsOf(req), false)) return;
  const compT base = rate ? DXDT : DX;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, base, f, req, rT);
  // Files the gradient under the strain key on the same side. Without this step the later reads of
  // DXSym would find no entry for a scalar field.
  fldVals.Transfer_FldsC_Base_TargetSingle(PhyFldC(f, base), PhyFldC(f, key), e_Index, e_Index,
                                           flagsOf(req), rT);
}

void DiffPhysics::computeMomentum(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT) {
  const phyF f = static_cast<phyF>(subConfig().fieldId);
  // For rT 2 the law runs in the Cartesian set alone and the result is rotated at the end, so the
  // velocity is needed in one frame only.
  const int frames = rT == 1 ? 1 : 0;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, DT, f, req, frames);
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
  // Scaling the velocity entry handles value and rows together: p = rho v and dp = rho dv, with
  // rho taken as independent of the unknowns. With rho = 2 and v = 3, p is 6 and each row is
  // doubled.
  fldVals.setFieldValueScaled(frames, PhyFldC(f, TFlux), rho, PhyFldC(f, DT), flagsOf(req),
                              e_Index, true);
  if (rT == 2) fldVals.copyCart2Rotated(f, TFlux, e_Index, flagsOf(req), false);
}

// Chooses the law by symmetry first: 0 needs only E and nu, 4 stops, and the others multiply by a
// stored stiffness matrix picked by plane mode and dimension. The strain must already be in
// fields, since nothing here computes it.
void DiffPhysics::computeStressFromStrain(const GPDescriptor& desc, ptCoords& crds,
                                          PhyElementFields& fields, int e_Index,
                                          ValDValReq req) {
  const int f = subConfig().fieldId;
  const int d = spaceDim();
  const int symmetry = materialFlag(desc, SLLocAxes);
  const int planeMode = materialFlag(desc, SLPlaneM);
  const int flags = kernelFlags(req);
  const PhyFldC in(f, DXSym), out(f, XFlux);
  if (symmetry == 0) {
    const double nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
    // The isotropic kernel receives the plane mode and dimension itself, so this branch returns
    // before the matrix selection and needs no stored stiffness.
    isotropicStressFromStrain(fields, e_Index, nu, E, planeMode, d, flags, in, out, 1);
    return;
  }
  if (symmetry == 4)
    QB_FATAL("Need to implement constitutive equation (E->S) for anisotropic anti-plane shear\n");
  // The matrix gets its own work tensor because lawScratch.material is refilled by each material
  // lookup.
  vTensor<double>& C = lawScratch.matrix;
  // The 3-D mode is tested before the dimension, so it selects the 3-D matrix whatever d is; d
  // decides only for the remaining modes.
  if (planeMode == slpm_3D) {
    C = materialTensor(desc, crds, e_Index, StfCrt3D);
    voigtMap3D(in, out, C, fields, e_Index, flags, 1, true, 1.0, 1.0);
  } else if (d == 2) {
    // In two dimensions each plane mode other than slpm_planeStrain takes StfCrt2Ds.
    C = materialTensor(desc, crds, e_Index, planeMode == slpm_planeStrain ? StfCrt2Dn : StfCrt2Ds);
    voigtMap2D(in, out, C, fields, e_Index, flags, 1, true);
  } else if (d == 1) {
    C = materialTensor(desc, crds, e_Index, StfCrt1D);
    voigtMap1D(in, out, C, fields, e_Index, flags, 1);
  } else {
    QB_FATAL("invalid crdSpaceDim or plane mode\n");
  }
}

void DiffPhysics::computeFlux(ptCoords& crds, PhyFieldVals& fldVals, CellBasisValues& basisShapes,
                              int e_Index, ValDValReq req, int rT) {
  // Anisotropic stiffness is stored in Cartesian axes, so the stress has to be formed there. A
  // caller that wants rotated values asks for rT 2 and gets both sets.
  if (rT == 1) QB_FATAL(kCartesianOnly);
  const phyF f = static_cast<phyF>(subConfig().fieldId);
  // The law works in the Cartesian set: the strain is needed there only.
  ensureStrain(crds, fldVals, basisShapes, e_Index, req, 0, false);
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  computeStressFromStrain(desc, crds, fldVals.cVal, e_Index, req);
  // Rotates the finished stress, with its rows when they were requested, instead of evaluating the
  // law a second time.
  if (rT == 2) fldVals.copyCart2Rotated(f, XFlux, e_Index, flagsOf(req), false);
}

// Picks the source of c: the material's value or the run's constant. Any other option prints its
// number and stops.
double DiffPhysics::getDampingCoefficient(const GPDescriptor& desc, ptCoords& crds,
                                          int e_Index) {
  QB_CHECK(phyConf != nullptr, "the damping coefficient needs a run configuration\n");
  const VisDmpT option = phyConf->pdePseudoTimeMngr.visDmpT;
  // With a slab instant the material's own damping applies even if the run's option is vdmp_const.
  if (option == vdmp_unspecified || option == vdmp_off || phyConf->slabInstant != nullptr) {
    // The flag is tested before the lookup, so an undamped material need not store SL_dampingCoef;
    // materialTensor would stop on a missing value.
    if (!subConfig().dampingFlag) return 0.0;
    return materialTensor(desc, crds, e_Index, SL_dampingCoef)[0];
  }
  // The run's constant replaces the material's value and does not depend on dampingFlag.
  if (option == vdmp_const) return phyConf->pdePseudoTimeMngr.visousDampingPara0;
  // A value outside the enumeration has no name to print: its number is written.
  console() << "viscous damping option phyConf->pdePseudoTimeMngr.visDmpT\t"
            << static_cast<int>(option) << "\t not implemented\n";
  QB_FATAL("Invalid option\n");
}

void DiffPhysics::computeDampingForce(ptCoords& crds, PhyFieldVals& fldVals,
                                      CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                      int rT) {
  const phyF f = static_cast<phyF>(subConfig().fieldId);
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  const double c = getDampingCoefficient(desc, crds, e_Index);
  const int frames = rT == 1 ? 1 : 0;
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, DT, f, req, frames);
  // The minus sign is part of the stored quantity, value and rows alike: c = 2 and v = 3 store -6.
  // A reader of FactorVal must not negate it again. With c = 0 the entry is still written, as
  // zero.
  fldVals.setFieldValueScaled(frames, PhyFldC(f, FactorVal), -c, PhyFldC(f, DT), flagsOf(req),
                              e_Index, true);
  if (rT == 2) fldVals.copyCart2Rotated(f, FactorVal, e_Index, flagsOf(req), false);
}

// Each accepted reaction type ends in a scaled copy of u, which supplies the rows; only the scalar
// polynomial must then correct the value. The types accepted depend on the field's shape, and
// others go to refuse.
void DiffPhysics::computeReaction(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT) {
  DiffSubConfig& sub = subConfig();
  const phyF f = static_cast<phyF>(sub.fieldId);
  const int r = sub.reactionType;
  const int frames = rT == 1 ? 1 : 0;
  const PhyFldC uKey(f, Val), rKey(f, ReactionLHS);
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, Val, f, req, frames);
  // Prints the offending type before stopping, shared by the scalar and vector branches.
  auto refuse = [r]() {
    console() << "adr_r_t\t" << r << "\n";
    QB_FATAL("Invalid adr_r_t\n");
  };
  if (r == 0) {
    // R = 0 with zero rows: the scaled copy of u by 0 gives both.
    fldVals.setFieldValueScaled(frames, rKey, 0.0, uKey, flagsOf(req), e_Index, true);
  } else {
    const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
    const vTensor<double>& c = materialTensor(desc, crds, e_Index, SL_ReactionParas);
    // The coefficients are ordered by rising power, so n is the degree of the polynomial; a single
    // coefficient gives n = 0, a constant reaction for a scalar field.
    const int n = c.numComponents() - 1;
    if (sub.isScalarField) {
      if (r != 1) refuse();
      const double u = workFrame(fldVals, frames).getFieldValue(uKey, e_Index)();
      // R = sum c_i u^i and dR/du by Horner's rule.
      double R = 0.0, dR = 0.0;
      for (int i = n; i >= 0; --i) {
        // dR must be updated before R, because it needs R from the previous step. For c = {1, 2,
        // 3} and u = 2, R runs 3, 8, 17 and dR runs 0, 3, 14, which matches 1 + 2u + 3u^2 = 17 and
        // 2 + 6u = 14.
        dR = dR * u + R;
        R = R * u + c[i];
      }
      // Scaling by dR gives the right rows, dR/du times the rows of u, but leaves dR u as the
      // value.
      fldVals.setFieldValueScaled(frames, rKey, dR, uKey, flagsOf(req), e_Index, true);
      // Replaces that value by the polynomial itself, so it must follow the scaled copy. In the
      // example above 14 * 2 = 28 becomes 17.
      workFrame(fldVals, frames).getFieldValue(rKey, e_Index)() = R;
    } else {
      double coefficient = 0.0;
      if (r == 1) {
        if (n > 1) QB_FATAL("Invalid order\n");
        // Takes the last coefficient as the linear factor: c[1] of a two-entry list, c[0] of a
        // single entry. Longer lists have stopped just above.
        coefficient = c[n];
      } else if (r == 2 && c.getOrder() == 0) {
        // Type 2 is accepted for a vector field only when the coefficient tensor is a single
        // scalar; a tensor of higher order is refused.
        coefficient = c[0];
      } else {
        refuse();
      }
      // The vector reaction is linear in u, so one factor serves value and rows and no correction
      // is needed as in the scalar branch.
      fldVals.setFieldValueScaled(frames, rKey, coefficient, uKey, flagsOf(req), e_Index, true);
    }
  }
  if (rT == 2) fldVals.copyCart2Rotated(f, ReactionLHS, e_Index, flagsOf(req), false);
}

// Computes whatever momentum, flux, strain or velocity is missing, then contracts the pair in one
// frame. Both factors must come from the same set, since their components are only comparable in
// the same axes.
void DiffPhysics::computeEnergy(compT which, ptCoords& crds, PhyFieldVals& fldVals,
                                CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                int rT) {
  if (req.derivative)
    QB_FATAL("(cVH.compS == true) is only implemented for value computation!\n");
  DiffSubConfig& sub = subConfig();
  const phyF f = static_cast<phyF>(sub.fieldId);
  const int frames = rT == 1 ? 1 : 0;
  PhyElementFields& set = workFrame(fldVals, frames);
  // Asks about the working frame only, so quantities already computed at this point are reused.
  auto present = [&](int cT) {
    return fldVals.ComputedValDVal(PhyFldC(f, cT), e_Index, frames, flagsOf(req), false);
  };
  double value = 0.0;
  if (which == Ene_ft) {
    if (!present(TFlux)) computeMomentum(crds, fldVals, basisShapes, e_Index, req, frames);
    slEnsureField(*this, crds, fldVals, basisShapes, e_Index, DT, f, req, frames);
    // The references are taken only after both fields have been ensured, so they refer to filled
    // entries.
    const vTensor<double>& p = set.getFieldValue(PhyFldC(f, TFlux), e_Index);
    const vTensor<double>& v = set.getFieldValue(PhyFldC(f, DT), e_Index);
    for (int i = 0; i < p.numComponents(); ++i) value += p[i] * v[i];
    value *= 0.5;
  } else if (which == Ene_fx) {
    const PhyFldC sKey(f, sub.fluxCompT);
    // For rT 1 the flux must already be in the rotated set, because computeFlux stops when called
    // with frame 1. For rT 0 and 2 it is computed here when missing.
    if (!present(sub.fluxCompT)) computeFlux(crds, fldVals, basisShapes, e_Index, req, frames);
    ensureStrain(crds, fldVals, basisShapes, e_Index, req, frames, false);
    const vTensor<double>& s = set.getFieldValue(sKey, e_Index);
    const vTensor<double>& e = set.getFieldValue(PhyFldC(f, DXSym), e_Index);
    // An order-1 flux is that of a scalar field, whose strain is the gradient vector; a plain dot
    // product is enough.
    if (s.getOrder() == 1) {
      for (int i = 0; i < s.numComponents(); ++i) value += s(i) * e(i);
    } else {
      const int d = s.data->dimensionEntries()[0];
      for (int i = 0; i < d; ++i) {
        value += s(i, i) * e(i, i);
        // Only the lower triangle is visited and counted twice, which relies on both tensors being
        // symmetric. For s = [[2, 1], [1, 3]] and e = [[1, 0.5], [0.5, 1]] the sum is 2 + 3 + 2 *
        // 1 * 0.5 = 6, and the energy density is 3.
        for (int j = 0; j < i; ++j) value += 2.0 * s(i, j) * e(i, j);
      }
    }
    value *= 0.5;
  } else if (which == Ene_total) {
    // The parts are requested with frames, not rT, so with rT 2 they are stored in the Cartesian
    // set only, which is where the sum below reads them.
    if (!present(Ene_fx)) computeEnergy(Ene_fx, crds, fldVals, basisShapes, e_Index, req, frames);
    if (!present(Ene_ft)) computeEnergy(Ene_ft, crds, fldVals, basisShapes, e_Index, req, frames);
    value = set.getFieldValue(PhyFldC(f, Ene_fx), e_Index)() +
            set.getFieldValue(PhyFldC(f, Ene_ft), e_Index)();
  } else {
    QB_FATAL("the diffusion physics has no energy density of type " + std::to_string(which) +
             "\n");
  }
  // Uses the original rT, so the requested energy itself does reach both sets for rT 2.
  writeScalar(fldVals, e_Index, rT, PhyFldC(f, which), value);
}

// Single entry point for callers that hold a field type as a number. Laws with material data are
// handled here; every other type is passed on.
void DiffPhysics::computeByCompT(int cT, ptCoords& crds, PhyFieldVals& fldVals,
                                 CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                 int rT) {
  switch (cT) {
    case TFlux:
      computeMomentum(crds, fldVals, basisShapes, e_Index, req, rT);
      return;
    case XFlux:
      computeFlux(crds, fldVals, basisShapes, e_Index, req, rT);
      return;
    case FactorVal:
      computeDampingForce(crds, fldVals, basisShapes, e_Index, req, rT);
      return;
    case Ene_ft:
    case Ene_fx:
    case Ene_total:
      computeEnergy(static_cast<compT>(cT), crds, fldVals, basisShapes, e_Index, req, rT);
      return;
    case ReactionLHS:
      computeReaction(crds, fldVals, basisShapes, e_Index, req, rT);
      return;
    // Types without a law here, such as the field itself or its derivatives, come from the
    // element's basis, so a physics without an element stops.
    default:
      QB_CHECK(peParent != nullptr, "the diffusion physics computes field type " +
                                        std::to_string(cT) + " through its element, and has none\n");
      peParent->computeFieldValue(crds, fldVals, basisShapes, e_Index, static_cast<compT>(cT),
                                  static_cast<phyF>(subConfig().fieldId), req, rT);
  }
}

double DiffPhysics::getWaveSpeed(const GPDescriptor& desc, ptCoords& crds, int option) {
  QB_CHECK(phyConf != nullptr, "the wave speed needs a run configuration\n");
  if (isInhomogeneousMaterialPoint(desc)) QB_FATAL("Function not implemented\n");
  // Reads a stored speed instead of deriving it from rho and E, so the descriptor's material must
  // hold SL_Cs for a scalar field or SL_CdMax for a vector field.
  return materialTensor(desc, crds, option, subConfig().isScalarField ? SL_Cs : SL_CdMax)[0];
}

int DiffPhysics::getStiffness(int e_Index, const GPDescriptor& desc, ptCoords& crds,
                              int& symmetry, int& planeMode, vTensor<double>& stiffness,
                              vTensor<double>& compliance, double& rho, double& E, double& nu,
                              bool wantMatrix1D, bool wantCompliance) {
  // The flags and the three scalars are set before any early return, so the caller has them even
  // when no matrix is delivered.
  symmetry = materialFlag(desc, SLLocAxes);
  planeMode = materialFlag(desc, SLPlaneM);
  rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
  E = computePhysicsScalarValue(*this, desc, crds, e_Index);
  nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
  const int d = spaceDim();
  if (symmetry == 4)
    QB_FATAL("Add capability to read anisotropic stiffness for anti-plane shear\n");
  // Here E and nu describe the material completely. A caller that passes wantMatrix1D false must
  // be ready for a stiffness tensor that was left as it came in.
  if (symmetry == 0 && d == 1 && !wantMatrix1D) return 1;
  int stiffnessKey = 0, complianceKey = 0, result = 0;
  if (planeMode == slpm_3D) {
    stiffnessKey = StfCrt3D;
    complianceKey = CmpCrt3D;
    result = d;
  } else if (d == 2) {
    // Both keys are chosen from the same test, so stiffness and compliance belong to the same
    // plane mode.
    stiffnessKey = planeMode == slpm_planeStrain ? StfCrt2Dn : StfCrt2Ds;
    complianceKey = planeMode == slpm_planeStrain ? CmpCrt2Dn : CmpCrt2Ds;
    result = 2;
  } else if (d == 1) {
    stiffnessKey = StfCrt1D;
    complianceKey = CmpCrt1D;
    result = 1;
  } else {
    QB_FATAL("invalid crdSpaceDim or plane mode\n");
  }
  // Assigned to the caller's tensor before the compliance lookup refills the shared material
  // storage.
  stiffness = materialTensor(desc, crds, e_Index, stiffnessKey);
  // Without wantCompliance the caller's compliance tensor is left unchanged.
  if (wantCompliance) compliance = materialTensor(desc, crds, e_Index, complianceKey);
  return result;
}

void DiffPhysics::getStiffness(const GPDescriptor& desc, ptCoords& crds,
                               vTensor<double>& stiffness) {
  int symmetry = 0, planeMode = 0;
  double rho = 0.0, E = 0.0, nu = 0.0;
  // Requests the matrix in one dimension too, so stiffness is filled for an isotropic 1-D
  // material. No compliance is wanted; lawScratch.matrix only fills that argument and is not
  // written. Side -1 stands for no particular side.
  getStiffness(-1, desc, crds, symmetry, planeMode, stiffness, lawScratch.matrix, rho, E, nu,
               true, false);
}

double DiffPhysics::penaltyFactor(double h) const {
  const double E = subConfig().youngsModulusForPenalty();
  // Excludes a division by zero, and a NaN size fails the comparison as well.
  QB_CHECK(h > 0.0, "the diffusion penalty needs a positive element size, not " +
                        std::to_string(h) + "\n");
  // Halving the element size makes the penalty four times larger: E = 200 gives 200 at h = 1 and
  // 800 at h = 0.5.
  return E / (h * h);
}

namespace {

// The size comes from the owning element, so the term factors can only be asked for once the
// physics is attached to one.
double elementSize(const PhyPhysics& physics) {
  QB_CHECK(physics.peParent != nullptr, "the diffusion penalty needs the physics' element\n");
  return physics.peParent->geometrySize();
}

}  // namespace

// The term index, weight and point are ignored: every interior term gets the same factor, and the
// quadrature weight w is not included in it.
double DiffPhysics::getTermFactor_Interior(int, double, int, ptCoords&, CellBasisValues&,
                                           const FacetCrdFlags&, PhyFieldVals&) {
  return penaltyFactor(elementSize(*this));
}

// Same factor as in the interior, so inflow facet terms scale with the element's size, not the
// facet's.
double DiffPhysics::getTermFactor_inflowT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                              const FacetCrdFlags&, PhyFieldVals&) {
  return penaltyFactor(elementSize(*this));
}

double DiffPhysics::getTermFactor_interiorT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return penaltyFactor(elementSize(*this));
}

double DiffPhysics::getTermFactor_boundaryT_sdt(int, double, int, ptCoords&, CellBasisValues&,
                                                const FacetCrdFlags&, PhyFieldVals&) {
  return penaltyFactor(elementSize(*this));
}

// Clears the list first, so the returned count is that of this physics' own fields: three, plus
// one or two for the coupled carrier.
int DiffPhysics::getFieldList(std::vector<PhyFldC>& fields) {
  DiffSubConfig& sub = subConfig();
  const int f = sub.fieldId;
  // The list is filled, not extended, as every physics' list is: the time-slice writer reuses
  // one list from point to point.
  fields.clear();
  fields.push_back(PhyFldC(f, Val));
  fields.push_back(PhyFldC(f, DT));
  fields.push_back(PhyFldC(f, DXSym));
  if (isCoupledDiffusion(sub)) {
    fields.push_back(PhyFldC(f, Src));
    // The damage value is listed only when source and target of the coupling are different
    // sub-configurations.
    if (phyConf->couplingSourceSubConfig != phyConf->couplingTargetSubConfig)
      fields.push_back(PhyFldC(pf_BDM, Val));
  }
  return static_cast<int>(fields.size());
}

// Appends without clearing, unlike getFieldList, and returns the total length: a list that arrives
// with two entries comes back with five.
int DiffPhysics::callGetFieldList(std::vector<PhyFldC>& fields) {
  const int f = subConfig().fieldId;
  fields.push_back(PhyFldC(f, Val));
  fields.push_back(PhyFldC(f, DT));
  fields.push_back(PhyFldC(f, DXSym));
  return static_cast<int>(fields.size());
}

void DiffPhysics::getKinematicDampingFields(std::vector<PhyFldC>& fields) {
  const int f = subConfig().fieldId;
  // Replaces whatever the list held, with the velocity before the momentum.
  fields = {PhyFldC(f, DT), PhyFldC(f, TFlux)};
}

int DiffPhysics::initSubConfigData() {
  // Copies the flag into the physics object; until this runs, isScalarField keeps its default of
  // true whatever the sub-configuration says.
  isScalarField = subConfig().isScalarField;
  return -1;
}

}  // namespace qb
