/*
 * Evaluates the solid stress of a point, reduced by bulk damage when that is present, and its
 * derivative. The cell evaluation takes one of three routes: the update coupled to a separate
 * damage physics, the plain elastic stress, or the elastic stress kept in its own field and then
 * reduced by slDamagedStress. The reduction yields only numbers and coefficients, which the caller
 * turns into combinations of the elastic stress and damage fields. The damage source is a borrowed
 * process-wide pointer that must be installed before the third route is taken.
 */
#include "physics/sl/slstressdamage.h"

#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "physics/core/diffphysics.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slfieldcellsupport.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "tensor/positivepart_strain.h"

namespace qb {

namespace {

SLBulkDamageSource* gDamageSource = nullptr;

void resetDamageSource() { gDamageSource = nullptr; }
// Installed once at start-up by the damage library, which holds no run data in it.
const StateResetRegistrar kDamageSourceReset("solid bulk-damage source", StateScope::PerProcess,
                                             &resetDamageSource);

// The flat position of the stored component (i, j) of a symmetric tensor.
int flatOf(int i, int j) { return i < j ? j * (j + 1) / 2 + i : i * (i + 1) / 2 + j; }

// Option 2's plane constants and compliance.
void option2Constants(double E, double nu, int pm, int d, double& C11, double& mu, double& C12,
                      double& a, double& b, double& c) {
  // In two dimensions a and -c invert C11 and C12. Plane stress with E = 1 and nu = 0.25 gives C11
  // = 1.0667, C12 = 0.2667, a = 1 and c = 0.25, so C11 a - C12 c = 1. b is 1 / (2 mu), half the
  // usual shear entry.
  a = b = c = 0.0;
  if (d == 1) {
    C11 = E;
    mu = 0.0;
    C12 = 0.0;
    return;
  }
  if (d != 2) QB_FATAL("3D case is not considered yet\n");
  mu = E / (2.0 * (1.0 + nu));
  if (pm == slpm_planeStrain) {
    C11 = (1.0 - nu) * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    C12 = nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    a = (1.0 + nu) * (1.0 - nu) / E;
    b = (1.0 + nu) / E;
    c = (1.0 + nu) * nu / E;
  } else if (pm == slpm_planeStress) {
    C11 = E / (1.0 - nu * nu);
    C12 = nu * C11;
    a = 1.0 / E;
    b = (1.0 + nu) / E;
    c = nu / E;
  } else {
    QB_FATAL("unknown planeMode for 2D setting!\n");
  }
}

}  // namespace

void setSLBulkDamageSource(SLBulkDamageSource* source) { gDamageSource = source; }
SLBulkDamageSource* slBulkDamageSource() { return gDamageSource; }

// Fills sigma and the coefficients dSigma (with respect to the elastic stress components) and dD
// (with respect to the damage value). Each option returns from its own branch. The strain, E, nu
// and pm are read by option 2 alone, so callers may pass placeholders for the others.
void slDamagedStress(const SLBulkDamageSettings& settings, SymTensorScalarFunction R,
                     const vTensor<double>& sigmaE, const vTensor<double>& strain, double D,
                     double E, double nu, int pm, bool antiPlane, bool wantCoefficients,
                     SLDamagedStress& out) {
  const bool vectorStress = antiPlane || sigmaE.getOrder() == 1;
  // A vector stress has no trace or eigenvalues to split, so it is always scaled as a whole,
  // whatever option the settings hold.
  const int option = vectorStress ? 0 : settings.sigmaCompOpt;
  if (option < 0 || option > 4) QB_FATAL("The sigmaCompOpt is not implemented");
  const int m = sigmaE.numComponents();
  const int d = vectorStress ? m : sigmaE.data->dimensionEntries()[0];
  const double c5 = settings.c5;
  // c5 is the fraction of the removable stress that survives full damage. With c5 = 0.2, D = 0.5
  // gives Dp = 0.4, and D = 1 still leaves 0.2 of the stress in option 0.
  const double Dp = D * (1.0 - c5);
  out.numComponents = m;
  out.sigma.setShapeLike(sigmaE);
  // The result is reused between points and the branches below write or add to only some entries,
  // so old coefficients must be cleared first.
  for (auto& row : out.dSigma) row.fill(0.0);
  out.dD.fill(0.0);

  if (option == 0) {
    for (int q = 0; q < m; ++q) {
      out.sigma[q] = (1.0 - Dp) * sigmaE[q];
      out.dSigma[static_cast<std::size_t>(q)][static_cast<std::size_t>(q)] = 1.0 - Dp;
      out.dD[static_cast<std::size_t>(q)] = -(1.0 - c5) * sigmaE[q];
    }
    return;
  }

  if (option == 3 || option == 4) {
    double trace = 0.0;
    for (int k = 0; k < d; ++k) trace += sigmaE(k, k);
    const double sm = trace / d;
    double dR = 0.0;
    // With R an exact positive part, both options leave a compressive mean stress undamaged. In
    // two dimensions with both normal stresses -3 and Dp = 0.4, sm is -3 and the scaled entry is
    // -1.8; option 3 subtracts 0.4 * 3 and option 4 adds 0.4 * (-3 - 0), so both return -3.
    const double x = option == 3 ? -sm : sm;
    const double Rx = R(x, &dR, true, settings.width);
    for (int q = 0; q < m; ++q) {
      out.sigma[q] = (1.0 - Dp) * sigmaE[q];
      out.dSigma[static_cast<std::size_t>(q)][static_cast<std::size_t>(q)] = 1.0 - Dp;
      out.dD[static_cast<std::size_t>(q)] = -(1.0 - c5) * sigmaE[q];
    }
    for (int i = 0; i < d; ++i) {
      const int q = flatOf(i, i);
      const std::size_t qs = static_cast<std::size_t>(q);
      if (option == 3) {
        out.sigma[q] -= Dp * Rx;
        out.dD[qs] -= (1.0 - c5) * Rx;
      } else {
        out.sigma[q] += Dp * (sm - Rx);
        out.dD[qs] += (1.0 - c5) * (sm - Rx);
      }
      // sm changes by 1 / d per diagonal entry. In option 3 the minus sign of x = -sm cancels the
      // one in front of Dp * Rx.
      const double perDiagonal = option == 3 ? Dp * dR / d : Dp * (1.0 - dR) / d;
      for (int k = 0; k < d; ++k)
        out.dSigma[qs][static_cast<std::size_t>(flatOf(k, k))] += perDiagonal;
    }
    return;
  }

  if (option == 1) {
    SymTensorEigen eig(sigmaE, 0.001, 1.0, wantCoefficients);
    eig.setWidth(settings.width);
    if (wantCoefficients)
      eig.symTensorFunction(R);
    else
      eig.computeTensorFunction(R);
    const vTensor<double>& f = eig.tensorFunction;
    for (int q = 0; q < m; ++q) {
      out.sigma[q] = sigmaE[q] - D * f[q];
      // Without coefficients the derivative tensor was not requested, so dSigma and dD stay zero
      // in this option.
      if (!wantCoefficients) continue;
      const std::size_t qs = static_cast<std::size_t>(q);
      out.dD[qs] = -f[q];
      for (int k = 0; k < m; ++k) {
        const double df = d == 1 ? eig.tensorFunctionDerivative[0] : eig.tensorFunctionDerivative(q, k);
        out.dSigma[qs][static_cast<std::size_t>(k)] = (q == k ? 1.0 : 0.0) - D * df;
      }
    }
    return;
  }

  // Option 2: the stress of the strain's positive part is removed.
  double C11 = 0.0, mu = 0.0, C12 = 0.0, a = 0.0, b = 0.0, c = 0.0;
  option2Constants(E, nu, pm, d, C11, mu, C12, a, b, c);
  if (wantCoefficients && d == 1)
    QB_FATAL("stress option 2 has no sensitivity in one dimension\n");
  PositivePartStrain positive(strain, settings.c4, -1.0, wantCoefficients, wantCoefficients,
                              false);
  const vTensor<double> sp = positive.getPositiveStress(C11, mu, C12);
  for (int q = 0; q < m; ++q) {
    out.sigma[q] = sigmaE[q] - Dp * sp[q];
    out.dD[static_cast<std::size_t>(q)] = -(1.0 - c5) * sp[q];
  }
  if (!wantCoefficients) return;
  const vTensor<double> G = positive.getTangent(C11, mu, C12);
  // The plane compliance in the order (xx, xy, yy).
  const double Z[3][3] = {{a, 0.0, -c}, {0.0, b, 0.0}, {-c, 0.0, a}};
  for (int q = 0; q < m; ++q) {
    // p = 1 is visited for (0, 1) and again for (1, 0), so the shear entry counts twice, which
    // brings b up to 1 / mu.
    double sQ = 0.0;
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) {
        const int p = flatOf(j, k);
        sQ += Z[p][q] * G(q, p);
      }
    out.dSigma[static_cast<std::size_t>(q)][static_cast<std::size_t>(q)] = 1.0 - Dp * sQ;
  }
}

// ---- the stress cell ----

void SLPhysics::Compute_Val_StrsL(ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT) {
  // The coupled route needs a nonzero coupling mode and an ODE or diffusion physics on the
  // element. With several physics but no such coupling, control falls through to the routes below.
  if (peParent != nullptr && peParent->physics.size() > 1) {
    if (subConfigIndex != 0) QB_FATAL("Solid should be the first physics\n");
    if (phyConf != nullptr && phyConf->couplingMode != 0 &&
        (peParent->findPhysicsByType(pt_ODE).second != nullptr ||
         peParent->findPhysicsByType(pt_DIFF).second != nullptr)) {
      // The damage physics is the second; the driving field is on the third in mode 2.
      const PhyConfig& run = *phyConf;
      computeStressWithDamage(crds, fldVals, basisShapes, e_Index, req, rT, run.couplingMode,
                              run.couplingTargetSubConfig, run.couplingSourceSubConfig,
                              run.couplingTargetField, run.couplingSourceField);
      return;
    }
  }
  if (!isDamagePhysicsPresent()) {
    computeStressCart(crds, fldVals, basisShapes, e_Index, req, rT, pf_StrsL);
    return;
  }
  // The elastic stress goes to its own field here, so the damaged stress can be written to
  // pf_StrsL while its derivative still refers to the undamaged one.
  computeStressCart(crds, fldVals, basisShapes, e_Index, req, rT, pf_StrsElasL);
  SLBulkDamageSource* source = slBulkDamageSource();
  if (source == nullptr) QB_FATAL("Damage subconfig does not exist\n");
  const GPDescriptor& desc = slDescriptorAt(crds, fldVals, e_Index);
  const double E = computePhysicsScalarValue(*this, desc, crds, e_Index);
  SLBulkDamageSettings settings;
  if (!source->settingsAt(desc, crds, E, settings)) QB_FATAL("Damage subconfig does not exist\n");
  slEnsureField(*this, crds, fldVals, basisShapes, e_Index, F01, pf_BDM, req, rT);

  PhyElementFields& f = fldVals.cVal;
  const PhyFldC keyE(pf_StrsElasL, Val);
  const PhyFldC keyS(pf_StrsL, Val);
  const PhyFldC keyD(pf_BDM, F01);
  const vTensor<double>& sigmaE = f.getFieldValue(keyE, e_Index);
  const double D = f.getFieldValue(keyD, e_Index)[0];
  const bool antiPlane = solid.antiPlaneShear;
  double nu = 0.0;
  int pm = 0;
  // A placeholder that is never read as a strain: it is replaced below whenever option 2 can run.
  const vTensor<double>* strain = &sigmaE;
  if (!antiPlane && settings.sigmaCompOpt == 2) {
    nu = computePhysicsScalarValue3(*this, desc, crds, e_Index);
    pm = getPlaneModeAt(desc, crds, e_Index);
    strain = &f.getFieldValue(PhyFldC(pf_StrnL, Val), e_Index);
  }
  thread_local SLDamagedStress result;
  slDamagedStress(settings, source->positivePart(), sigmaE, *strain, D, E, nu, pm, antiPlane,
                  req.derivative, result);
  vTensor<double>& sigma = f.getFieldValue(keyS, e_Index);
  if (sigma.isEmpty() || !sigma.sameShape(sigmaE)) sigma.setShapeLike(sigmaE);
  for (int q = 0; q < result.numComponents; ++q) sigma[q] = result.sigma[q];

  if (req.derivative) {
    // The damage value adds its term only when it carries a sensitivity.
    const dTensor* dD = nullptr;
    const bool hasDD =
        e_Index < 0 ? f.eI.hasDValueInterior(keyD, &dD)
                    : f.eF[static_cast<std::size_t>(e_Index)].hasDValueFacetDep(keyD, e_Index, &dD);
    const bool useD = hasDD && dD != nullptr && dD->state == 2;
    thread_local std::vector<PhyFldCComponent> sources;
    thread_local std::vector<double> weights;
    PhyFldCComponent target;
    const int m = result.numComponents;
    const bool vectorStress = sigmaE.getOrder() == 1;
    auto componentAddress = [&](PhyFldCComponent& c, phyF pf, compT cT, int flat) {
      if (vectorStress) {
        c.set(e_Index, pf, cT, flat);
        return;
      }
      // Inverts the lower-triangle numbering by finding the row first: flat 4 stops at i = 2,
      // because 3 <= 4 < 6, and leaves column 4 - 3 = 1.
      int i = 0;
      while ((i + 1) * (i + 2) / 2 <= flat) ++i;
      c.set(e_Index, pf, cT, i, flat - i * (i + 1) / 2);
    };
    for (int q = 0; q < m; ++q) {
      sources.clear();
      weights.clear();
      for (int k = 0; k < m; ++k) {
        const double w = result.dSigma[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)];
        if (w == 0.0) continue;
        PhyFldCComponent c;
        componentAddress(c, pf_StrsElasL, Val, k);
        sources.push_back(c);
        weights.push_back(w);
      }
      if (useD) {
        PhyFldCComponent c;
        c.set(e_Index, pf_BDM, F01, 0);
        // A damage derivative stored as a scalar is addressed without a component index, so the
        // index just set is removed.
        if (dD->tensor.getOrder() == 0) c.clearIndex();
        sources.push_back(c);
        weights.push_back(result.dD[static_cast<std::size_t>(q)]);
      }
      componentAddress(target, pf_StrsL, Val, q);
      f.setDValueComponentCombination(target, sources, weights, e_Index);
    }
  }
  // Runs after the Cartesian value and its derivative are stored, since both may be copied to the
  // rotated frame.
  if (rT != 0) fldVals.copyCart2Rotated(pf_StrsL, Val, e_Index, [&] {
      FlagPair p;
      p.set(req.value, req.derivative);
      return p;
    }(), false);
}

}  // namespace qb
