/*
 * Evaluates polynomial E and H fields at a point and derives from them D, B, their time rates and
 * the total currents, writing the results into a map keyed by field and computation type. The
 * overload taking a physics object gathers the sub-configuration, material block and run
 * parameters into a setting and forwards to the overload that does the arithmetic. There the steps
 * build on each other: field values, then derivatives and curls, then material products, then
 * currents. Two independent helpers merge polynomial boundary flags into per-field flag vectors
 * and translate total-field identifiers to their FEM counterparts.
 */
#include "physics/em/emauxfunctions_poly.h"

#include <set>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"

namespace qb {

namespace {

constexpr int kTotal = 2;
constexpr int kFEM = 0;

// E and H are 3-vectors whatever the space dimension; a load file whose index size is not 3 gives
// shorter vectors, which the material products would read past.
void requireThreeVector(const vTensor<double>& v, int field) {
  if (v.getOrder() != 1 || v.numComponents() != 3)
    QB_FATAL("the polynomial field " + std::to_string(field) + " has " +
             std::to_string(v.numComponents()) +
             " components; an electromagnetic field needs 3 (load file index size 3)\n");
}

// out := the material of row I applied to fields (permittivity or conductivity), from zero.
void applyRow(const EMICMat& material, const vTensor<double>* const fields[2], int I,
              bool permittivity, vTensor<double>& out) {
  // A block whose matIndex is -1 keeps a null coefficient, so its stored tensors are not passed on
  // to the product.
  const vTensor<double>* coefficients[2] = {nullptr, nullptr};
  for (int J = 0; J < 2; ++J)
    if (material.matIndex[I][J] != -1)
      coefficients[J] = permittivity ? &material.MatData[I][J].eps8d : &material.MatData[I][J].sigd;
  material.applyMaterialRow(coefficients, fields, I, out, permittivity, true);
}

// Called only on the branches that form material products, so E, H and their derivatives can be
// evaluated with a null material.
const EMICMat& requireMaterial(const EMPolyFieldsSetting& setting) {
  if (setting.material == nullptr)
    QB_FATAL("the electromagnetic polynomial fields need the material block of the element for D, "
             "B and the currents\n");
  return *setting.material;
}

// a -= b for tensors of one order and one component count.
void subtractInPlace(vTensor<double>& a, const vTensor<double>& b) {
  // The subtraction below runs over the flat component index, so equal order and count must hold
  // first; otherwise b could be read past its end.
  if (a.getOrder() != b.getOrder() || a.numComponents() != b.numComponents())
    QB_FATAL("wrong tensor orders being added");
  const int n = a.numComponents();
  for (int k = 0; k < n; ++k) a[k] -= b[k];
}

// Option 8 is read only if the options array has at least nine entries; a shorter array means mode
// 0.
int fluxMode(const EMSubConfig& sub) {
  return sub.physics_options.extent(0) > 8 ? sub.physics_options(8) : 0;
}

}  // namespace

int evaluateEMPolyFields(const EMPolyFieldsSetting& setting, ptCoords& crds,
                         const PolyFields& polyFields, PhyFldCKeyedMap<vTensor<double>>& values,
                         int& formulationIndex, bool derivatives, int crdSpaceDim, VECTOR& space,
                         double& t, compT cT, bool computeFluxFields, bool computeCurrents) {
  QB_CHECK(setting.sub != nullptr,
           "the electromagnetic polynomial fields need a sub-configuration\n");
  const EMSubConfig& sub = *setting.sub;
  formulationIndex = kTotal;
  // The coordinates are refreshed before space and t are read from them, because every polynomial
  // evaluation below uses these two outputs.
  crds.update();
  t = crds.XC.getSpaceAndTime(space);
  if (crdSpaceDim > 3) {
    console() << "crdSpaceDim\t" << crdSpaceDim << "\n";
    console() << "polyFields.crdSpaceDim\t" << polyFields.crdSpaceDim << "\n";
    console() << "polyFields.squareTensorDim\t" << polyFields.squareTensorDim << "\n";
    QB_FATAL("(crdSpaceDim != polyFields.crdSpaceDim)!\n");
  }

  // These pointers refer to entries inside values and are used after further entries have been
  // requested, so the map must keep references valid while it grows.
  vTensor<double>* U[2] = {nullptr, nullptr};
  vTensor<double>* F[2] = {nullptr, nullptr};
  for (int j = 0; j < 2; ++j) {
    vTensor<double>& u = values[PhyFldC(sub.U[kTotal][j].phyF, cT)];
    polyFields.value(u, space, t, j, sub.EH_fields.inactivePos[j]);
    requireThreeVector(u, j);
    U[j] = &u;
    F[j] = &values[PhyFldC(sub.F[kTotal][j].phyF, cT)];
  }
  const vTensor<double>* const Uc[2] = {U[0], U[1]};

  // Without derivatives only D and B can be formed; computeCurrents has no effect here, since the
  // currents need the time rates and curls computed further down.
  if (!derivatives) {
    if (computeFluxFields) {
      const EMICMat& material = requireMaterial(setting);
      for (int I = 0; I < 2; ++I) applyRow(material, Uc, I, true, *F[I]);
    }
    return 0;
  }

  vTensor<double>* rate[2] = {nullptr, nullptr};
  vTensor<double>* rate24[2] = {nullptr, nullptr};
  vTensor<double>* gradient[2] = {nullptr, nullptr};
  vTensor<double>* curl[2] = {nullptr, nullptr};
  vTensor<double>* dt[2] = {nullptr, nullptr};
  for (int j = 0; j < 2; ++j) {
    const int fieldKind = sub.U[kTotal][j].phyF;
    // The rate is stored under the key's own computation type, while the sum of rate and
    // conduction term goes under the same field with type Proj, so the two must be distinct
    // entries.
    rate[j] = &values[sub.Fdot[kTotal][j]];
    rate24[j] = &values[PhyFldC(sub.Fdot[kTotal][j].phyF, Proj)];
    gradient[j] = &values[PhyFldC(fieldKind, DX)];
    curl[j] = &values[PhyFldC(fieldKind, Curl)];
    dt[j] = &values[PhyFldC(fieldKind, DT)];
  }
  for (int j = 0; j < 2; ++j)
    polyFields.firstDerivativesAndCurl(*gradient[j], *curl[j], *dt[j], space, t, j,
                                       sub.EH_fields.inactivePos[j]);

  // Either request fills all three products, because the currents start from rate24. For each row,
  // rate is the permittivity applied to dU/dt and rate24 is the conductivity applied to U plus
  // that rate: a conduction part of 2 and a rate of 3 give 5. The addition must follow both
  // applyRow calls, as each starts its output from zero.
  if (computeFluxFields || computeCurrents) {
    const EMICMat& material = requireMaterial(setting);
    const vTensor<double>* const R[2] = {dt[0], dt[1]};
    for (int I = 0; I < 2; ++I) {
      applyRow(material, Uc, I, true, *F[I]);
      applyRow(material, R, I, true, *rate[I]);
      applyRow(material, Uc, I, false, *rate24[I]);
      for (int m = 0; m < 3; ++m) (*rate24[I])(m) += (*rate[I])(m);
    }
  }
  if (!computeCurrents) return 0;

  // Each current is minus rate24 combined with the curl of the other field, added when ASJ is -1
  // and subtracted otherwise. With rate24 = 5 and a curl of 7, the result is 2 in the first case
  // and -12 in the second.
  for (int k = 0; k < 2; ++k) {
    vTensor<double>& J = values[PhyFldC(sub.JTotals[k].phyF, Proj)];
    J.assignValues(*rate24[k]);
    const int n = J.numComponents();
    for (int m = 0; m < n; ++m) J[m] = -J[m];
    const vTensor<double>& otherCurl = *curl[1 - k];
    if (sub.ASJ[k] == -1)
      J += otherCurl;
    else
      subtractInPlace(J, otherCurl);
  }

  // The quadratic H_z flux of flux mode 2 adds its divergence to the magnetic equation.
  if (sub.EH_fields.dimension == 2 && fluxMode(sub) == 2) {
    // This has to come after the loop above, which overwrites the current with assignValues.
    vTensor<double>& JH = values[PhyFldC(sub.JTotals[1].phyF, Proj)];
    const vTensor<double>& H = *U[1];
    const vTensor<double>& gradH = *gradient[1];
    // The gradient has three rows, one per field component, so the quotient is the number of
    // derivative directions: 6 entries give 2. The guards below keep the column index within that
    // number.
    const int nGrad = gradH.isEmpty() ? 0 : gradH.numComponents() / 3;
    // With a parameter of 2, H_z = 3 and a first-direction derivative of 4, this takes 24 off the
    // z component.
    if (nGrad >= 1) JH(2) -= setting.problemParameter0 * H(2) * gradH(2, 0);
    if (setting.runSpaceDim == 2 && nGrad >= 2) JH(2) -= gradH(2, 1);
  }
  return 0;
}

int evaluateEMPolyFields(const EMPhysics& physics, const GPDescriptor& elementDesc, ptCoords& crds,
                         const PolyFields& polyFields, PhyFldCKeyedMap<vTensor<double>>& values,
                         int& formulationIndex, bool derivatives, int crdSpaceDim, VECTOR& space,
                         double& t, compT cT, bool computeFluxFields, bool computeCurrents) {
  QB_CHECK(phyConf != nullptr, "the electromagnetic polynomial fields need a run configuration\n");
  auto* sub = dynamic_cast<EMSubConfig*>(&subConfigOfPhysics(physics.subConfigIndex));
  QB_CHECK(sub != nullptr,
           "the electromagnetic physics needs an electromagnetic sub-configuration\n");
  EMPolyFieldsSetting setting;
  setting.sub = sub;
  // The block is looked up by the element's flag. A block of another type casts to null, which
  // stops the run only once a material product is requested.
  const auto block = sub->specifics.find(elementDesc.getFlag());
  if (block != sub->specifics.end())
    setting.material = dynamic_cast<const EMICMat*>(block->second.get());
  setting.runSpaceDim = phyConf->coordMng.spaceDim;
  setting.problemParameter0 = phyConf->loadParameters[0];
  return evaluateEMPolyFields(setting, crds, polyFields, values, formulationIndex, derivatives,
                              crdSpaceDim, space, t, cT, computeFluxFields, computeCurrents);
}

int setEMPolyFieldsBCFlags(const EMSubConfig& sub, const GPDescriptor& boundaryDesc,
                           const PolyFields& polyFields, vTensor<int>& EFlags,
                           vTensor<int>& HFlags, bool& provided) {
  provided = false;
  const auto iter = polyFields.bc_flags.find(boundaryDesc);
  if (iter == polyFields.bc_flags.end()) QB_FATAL("(iter == polyFields.bc_flags.end())!\n");
  vTensor<int>* targets[2] = {&EFlags, &HFlags};
  for (int f = 0; f < 2; ++f) {
    // The flags are keyed by the FEM fields, unlike the values above, which use the total fields.
    // A field without an entry leaves its target untouched.
    const auto entry = iter->second.find(sub.U[kFEM][f]);
    if (entry == iter->second.end()) continue;
    const vTensor<int>& flags = entry->second;
    if (flags.isEmpty() || flags.numComponents() < 3)
      QB_FATAL("the polynomial boundary flags of field " + std::to_string(f) + " have " +
               std::to_string(flags.isEmpty() ? 0 : flags.numComponents()) +
               " entries; 3 are needed\n");
    vTensor<int>& target = *targets[f];
    // An unset or too short target is rebuilt as three zeros, which discards its earlier contents;
    // a longer one keeps its values.
    if (target.isEmpty() || target.numComponents() < 3) {
      target.setOrderDimType(1, 3, tenFULL);
      target.setValue(0);
    }
    for (int i = 0; i < 3; ++i) {
      const int flagI = flags[i];
      if (flagI != 0 && flagI != 1) QB_FATAL("(flagI != 1)!\n");
      // Only ones are written, so flags accumulate over calls: a target of 1,0,0 merged with 0,1,0
      // becomes 1,1,0. A zero never clears a flag set earlier.
      if (flagI == 1) target[i] = 1;
    }
  }
  return 0;
}

// An identifier outside the listed cases gives pf_Void, so callers must be prepared for that
// result.
int emTotalToFEMField(int totalField) {
  switch (totalField) {
  case pf_EMEt: return pf_EME;
  case pf_EMDt: return pf_EMD;
  case pf_EMHt: return pf_EMH;
  case pf_EMBt: return pf_EMB;
  case pf_EMut: return pf_EMuf;
  case pf_EMSt: return pf_EMSf;
  case pf_EMStrst: return pf_EMStrsf;
  default: return pf_Void;
  }
}

}  // namespace qb
