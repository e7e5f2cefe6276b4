/*
 * Computes the star values of a facet point for an electromagnetic problem in one or two
 * dimensions, written as an advection-diffusion-reaction system with u = Hz and flux q = (Ey,
 * -Ex). A side record first turns the fields of its side into u, q, an optional nonlinear flux G
 * and coefficients. The pair record then takes two side records, numbers their unknowns for
 * automatic differentiation, runs one of three star solvers, and writes values and derivative rows
 * back under electromagnetic field names. Both kinds of record live in the reaction lists of the
 * point's field holder and are reached through the three functions installed at the end.
 */
#include "physics/cl/advdiffreaction.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/advdiffreactionevaluation.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysics.h"
#include "numerics/phyfacetforms.h"
#include "tensor/autodifftensor.h"
#include "common/smallrecords.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "physics/em/emicbcmat.h"

namespace qb {

namespace {

// An absolute cut-off, not one relative to the other coefficients: a conductivity of 1e-15 counts
// as absent, so setFromEMFields does not divide by it.
constexpr double kNonzero = 1e-14;
constexpr int kEMDim = 3;

bool isNonzero(double x) { return std::fabs(x) > kNonzero; }

// Component 0 of (phyF, Val) at e_Index, 0 when absent.
double scalarOf(PhyElementFields& fields, int phyF, int e_Index) {
  // An absent field and an empty one both read as 0, so a caller cannot tell a missing material
  // field from a zero coefficient.
  vTensor<double>* found = nullptr;
  if (!fields.findFieldValue(PhyFldC(phyF, Val), e_Index, found) || found == nullptr ||
      found->isEmpty())
    return 0.0;
  return (*found)[0];
}

// Null stands for both an absent and an empty tensor, which lets setFromEMFields try a second
// field or stop with its own message.
const vTensor<double>* lookUp(PhyElementFields& fields, int phyF, int e_Index) {
  vTensor<double>* found = nullptr;
  if (!fields.findFieldValue(PhyFldC(phyF, Val), e_Index, found) || found == nullptr ||
      found->isEmpty())
    return nullptr;
  return found;
}

void setScalarTensor(vTensor<double>& t, double x) {
  t.setOrderDimType(0, 1, tenFULL);
  t() = x;
}

const PhySubConfig* emSubConfigOfRun() {
  if (phyConf == nullptr) return nullptr;
  // The first electromagnetic sub-configuration wins. Null entries in the list are passed over.
  for (const auto& sub : phyConf->subConf)
    if (sub && sub->phyFT == pt_EM) return &*sub;
  return nullptr;
}

// The material kind of facet side s: the block of the element's descriptor flag in the material
// map of sub-configuration k (the first electromagnetic one when k names none). A boundary facet
// reads the owning element for both sides. A holder without elements, or an element whose flag
// has no block, has ordinary sides: an electromagnetic element without its block has stopped
// when its physics was bound to the material.
int sideMaterialKind(int k, const PhyFieldVals& fieldVals, int s, bool interior) {
  const std::size_t e = interior ? static_cast<std::size_t>(s) : 0;
  if (e >= fieldVals.peFacet.size() || fieldVals.peFacet[e] == nullptr) return 0;
  const PhySubConfig* sub = nullptr;
  if (phyConf != nullptr && k >= 0 && static_cast<std::size_t>(k) < phyConf->subConf.size() &&
      phyConf->subConf[static_cast<std::size_t>(k)] &&
      phyConf->subConf[static_cast<std::size_t>(k)]->phyFT == pt_EM)
    sub = &*phyConf->subConf[static_cast<std::size_t>(k)];
  if (sub == nullptr) sub = emSubConfigOfRun();
  if (sub == nullptr) return 0;
  const int key = fieldVals.peFacet[e]->elementDescriptor().getFlag();
  const auto it = sub->specifics.find(key);
  // The cast gives null for a block of another type, which then counts as an ordinary side just as
  // a missing block does.
  const EMICMat* block =
      it == sub->specifics.end() ? nullptr : dynamic_cast<const EMICMat*>(it->second.get());
  return block != nullptr ? block->materialKind : 0;
}

// The thresholded dependencies of one row: entries with |d| >= theta.
double pruneThreshold(double largest) { return 1e-7 * std::max(1e-5, largest); }

// Relies on QB_FATAL not returning: the callers divide by the named quantity right after their
// check.
[[noreturn]] void degenerate(const char* solver, const char* quantity) {
  const std::string message = std::string(solver) + ": " + quantity + " is zero\n";
  QB_FATAL(message.c_str());
}

}  // namespace

// ---- helpers ----

void fluxToEVector(const vTensor<ADiff>& flux, vTensor<ADiff>& target, int n) {
  // The inverse of the mapping in setFromEMFields: E = (-q1, q0, 0). A flux (4, -3) gives E = (3,
  // 4, 0). In one dimension there is no q1 and Ex stays 0.
  target.setOrderDimType(1, 3, tenFULL);
  for (int i = 0; i < 3; ++i) target[i] = ADiff(0.0);
  target[1] = flux[0];
  if (n == 2) target[0] = -flux[1];
}

// Lays the flux of Hz out as a tensor with one row per H component and one column per space
// direction. Just row 2, that of Hz, is filled: for n = 2 a flux (4, 7) gives target(2,0) = 4 and
// target(2,1) = 7, with zeros elsewhere.
void setHzFluxRow(const vTensor<double>& flux, vTensor<double>& target, int n) {
  vTensorDims dims(3);
  dims = 3, n, -1;
  target.setOrderType(2, tenFULL);
  target.setDimensions(dims);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < n; ++j) target(i, j) = 0.0;
  for (int j = 0; j < n; ++j) target(2, j) = flux[j];
}

// ---- the side record ----

std::unique_ptr<PhyReactionRecord> PhySideData::clone() const {
  return std::make_unique<PhySideData>(*this);
}

// A cleared coefficient reads as 0. Where 0 and absent must be told apart, use the flags set with
// the coefficients, as computeStar does with tauNonzero.
double PhySideData::coefficient(int i) const {
  const vTensor<double>& c = coefficients[static_cast<std::size_t>(i)];
  return c.isEmpty() ? 0.0 : c[0];
}

// Fills the record for one side of the current point. boundarySide has to be set before
// setFromEMFields, which chooses its source fields and switches derivatives off by it. The flux
// comes last because it is computed from the u read there, and it goes to the rotated store when
// the facet has a local frame.
void PhySideData::computeSideValues(int physicsType, PhyFieldVals& fieldVals, int e_Index,
                                    bool wantDerivatives, bool boundary) {
  if (physicsType != pt_EM) QB_FATAL("Invalid formulation type\n");
  boundarySide = boundary;
  setFromEMFields(e_Index, fieldVals, wantDerivatives);
  if (fluxMode != 0) {
    computeNonlinearFlux();
    storeFlux(pf_EMH, pf_EMHfX, rotated ? fieldVals.rVal : fieldVals.cVal, e_Index);
  }
}

// Reads one side as the system C u_t + div q + ... = 0, tau q_t + q = -K grad u. Dividing Ampere's
// law by the conductivity gives K = 1/sigmaE and tau = eps/sigmaE; Faraday's law gives C = mu. The
// values must already be in the field stores, and in the rotated one too if the facet has a local
// frame.
void PhySideData::setFromEMFields(int e_Index, PhyFieldVals& fieldVals, bool wantDerivatives) {
  rotated = fieldVals.gProp != nullptr && fieldVals.gProp->hasLocalCoord;
  if (rotated) {
    const blitz::Array<double, 2>& b = fieldVals.localCoordBasis;
    // Entries outside the given basis are filled from the identity, so a 2 by 2 basis becomes a 3
    // by 3 one whose third axis is z.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        localBasis[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
            (i < b.extent(0) && j < b.extent(1)) ? b(b.lbound(0) + i, b.lbound(1) + j)
                                                 : (i == j ? 1.0 : 0.0);
  }
  PhyElementFields& cart = fieldVals.cVal;
  PhyElementFields& side = rotated ? fieldVals.rVal : fieldVals.cVal;

  // A record is reused from point to point: no flux of an earlier point may stay.
  GValues.clear();
  dGdu.clear();
  values[3].clear();
  fluxRecords.clear();
  hasRFlux = true;
  hasLAdv = false;
  uIsFieldComponent = true;
  uOrder = 0;
  // Without a configured space dimension the record keeps the n it had, and the range check below
  // applies to that value.
  n = (phyConf != nullptr && phyConf->coordMng.spaceDim > 0) ? phyConf->coordMng.spaceDim : n;
  if (n < 1 || n > 2) QB_FATAL("the advection-diffusion-reaction route needs 1 or 2 space dimensions\n");
  // The outer side of a boundary facet holds prescribed values, which depend on no unknown, so it
  // gets no derivative rows even when the caller asks for them.
  derivatives = wantDerivatives && !boundarySide;

  const vTensor<double>* H = nullptr;
  if (boundarySide) {
    H = lookUp(side, pf_EMH, e_Index);
    if (H == nullptr) H = lookUp(side, pf_EMHt, e_Index);
    if (H == nullptr) QB_FATAL("Cannot find H on boundary\n");
  } else {
    H = lookUp(cart, pf_EMH, e_Index);
    if (H == nullptr) QB_FATAL("Cannot find H at the side\n");
  }
  if (H->numComponents() < 3) QB_FATAL("H has fewer than three components\n");
  // u is the z component of H, hence the demand for three components above.
  setScalarTensor(u, (*H)[2]);

  const vTensor<double>* E = lookUp(side, boundarySide ? pf_EMEt : pf_EME, e_Index);
  if (E == nullptr || E->numComponents() < 2) QB_FATAL("Cannot find E at the side\n");
  vTensor<double>& q = values[1];
  // q = (Ey, -Ex), so that div q is the z component of curl E. E = (3, 4, 0) gives q = (4, -3). E
  // is read from the rotated store when there is one, because the solvers take q[0] as the
  // component across the facet.
  q.setOrderDimType(1, n, tenFULL);
  q[0] = (*E)[1];
  if (n == 2) q[1] = -(*E)[0];
  // values[0] is the copy of u that seedIndependentVariables reads, next to q in values[1];
  // computeNonlinearFlux puts G in values[3].
  values[0] = u;

  // Reset first, since the lookup below may find no electromagnetic sub-configuration; the mode
  // must then be 0, which means no nonlinear flux.
  fluxMode = 0;
  fluxFieldKind = 0;
  fluxSecond = 0;
  if (const PhySubConfig* sub = emSubConfigOfRun())
    sub->getExtraField(fluxMode, fluxFieldKind, fluxSecond);

  const bool fromOwner = boundarySide || fieldVals.cellT.ct == inflowT ||
                         fieldVals.cellT.ct == outflowT;
  // On boundary, inflow and outflow facets the material is read at side 0 whatever side is being
  // filled; on other facets a side reads its own.
  const int m = fromOwner ? 0 : e_Index;
  const double sigmaE = scalarOf(cart, pf_sig00FEM, m);
  sigmaENonzero = isNonzero(sigmaE);
  // The effective permittivity depends on the type of equation. A parabolic run with pseudo time
  // takes time scale times sigmaE, so the division by sigmaE below returns the time scale as tau:
  // scale 0.5 and sigmaE 4 give epsPrime 2 and tau 0.5. A parabolic run without pseudo time has no
  // tau, which later sends the point to computeStarLDG. Other types read the permittivity field.
  double epsPrime = 0.0;
  const PdePseudoTimeMngr* pt = phyConf != nullptr ? &phyConf->pdePseudoTimeMngr : nullptr;
  if (pt != nullptr && pt->pdeType == pdet_parabolic) {
    if (pt->hasPseudoTime) {
      epsPrime = pt->computeTimeScale() * sigmaE;
      tauNonzero = true;
    } else {
      epsPrime = 0.0;
      tauNonzero = false;
    }
  } else {
    epsPrime = scalarOf(cart, pf_eps800FEM, m);
    tauNonzero = isNonzero(epsPrime);
  }
  const double mu = scalarOf(cart, pf_eps811FEM, m);
  muNonzero = isNonzero(mu);
  // muPrime equals mu unless the first auxiliary tensor holder is flagged and carries a value. The
  // two are kept apart because computeStarHLL works with Ct, while computeStarLDG and
  // computeStarLinearRiemann use C for their speeds and weights.
  double muPrime = mu;
  if (muNonzero && !cart.auxTensorHolders.empty() && cart.auxTensorHolders.front() != nullptr &&
      cart.auxTensorHolders.front()->flag && !cart.auxTensorHolders.front()->tensors[0].isEmpty())
    muPrime = cart.auxTensorHolders.front()->tensors[0][0];
  const double sigmaH = scalarOf(cart, pf_sig11FEM, m);
  sigmaHNonzero = isNonzero(sigmaH);
  thirdPresent = false;

  // Without conductivity the flux equation is not divided by anything: K = 1 and tau = epsPrime.
  // In both cases tau / K equals epsPrime, for example 0.5 / 0.25 = 2 with sigmaE = 4 and epsPrime
  // = 2. computeStar relies on this when it turns the relaxation value into D.
  double K = 1.0, tau = epsPrime;
  if (sigmaENonzero) {
    K = 1.0 / sigmaE;
    tau = epsPrime / sigmaE;
  }
  // The record is reused, so a coefficient that does not apply at this point has to be emptied;
  // coefficient() then reads it as 0.
  for (vTensor<double>& c : coefficients) c.clear();
  if (muNonzero) {
    setScalarTensor(coefficients[cC], mu);
    setScalarTensor(coefficients[cCt], muPrime);
    setScalarTensor(coefficients[cEps], epsPrime);
  }
  if (tauNonzero) setScalarTensor(coefficients[cTau], tau);
  setScalarTensor(coefficients[cK], K);
  if (sigmaHNonzero) setScalarTensor(coefficients[cR], sigmaH);
}

void PhySideData::computeNonlinearFlux() {
  // Without a configuration the factor is 0, which removes the quadratic part of the flux and
  // leaves its second component.
  computeNonlinearFlux(phyConf != nullptr ? phyConf->addedDiffusionFactor : 0.0);
}

// Evaluates G(u) and dG/du together by automatic differentiation, with the components of u as the
// independent variables. u must have been set before.
void PhySideData::computeNonlinearFlux(double addedDiffusionFactor) {
  uOrder = u.getOrder();
  const int nu = u.numComponents();
  uAD.setOrderDimType(uOrder, uOrder == 0 ? 1 : nu, tenFULL);
  for (int i = 0; i < nu; ++i) uAD[i].setIndependent(u[i], i);
  GAD.setOrderDimType(uOrder + 1, n, tenFULL);
  for (int i = 0; i < GAD.numComponents(); ++i) GAD[i] = ADiff(0.0);
  // Mode 2 is G = (factor/2 u^2, u). With factor 2 and u = 3 this gives G = (9, 3) and dG/du = (6,
  // 1). Other nonzero modes leave G at zero, yet GValues is still shaped, so computeStar counts
  // the flux as present.
  if (fluxMode == 2) {
    const double k = 0.5 * addedDiffusionFactor;
    const ADiff& u0 = uAD[0];
    GAD[0] = (u0 * k) * u0;
    if (n >= 2) GAD[1] = u0;
  }
  GValues.setOrderDimType(uOrder + 1, n, tenFULL);
  for (int i = 0; i < GAD.numComponents(); ++i) GValues[i] = GAD[i].value;
  // The derivative has the axes of G followed by those of u: order 1 for a scalar u, order 3 for a
  // vector u.
  dGdu.setOrderDimType(2 * uOrder + 1, n, tenFULL);
  if (uOrder == 0) {
    for (int i = 0; i < n; ++i) dGdu[i] = GAD[i].grad(0);
  } else {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) dGdu(i, j, k) = GAD(i, j).grad(k);
  }
  if (rotated && uOrder == 0) {
    // The flux is a vector: its local components are its projections on the local axes.
    vTensor<double> g = GValues, d = dGdu;
    // Row i of localBasis is local axis i. With axes (0, 1) and (-1, 0) a flux (9, 3) becomes (3,
    // -9). The derivative turns the same way because u = Hz is a scalar. The sums read the copies
    // g and d, as GValues and dGdu are overwritten in the loop.
    for (int i = 0; i < n; ++i) {
      double gi = 0.0, di = 0.0;
      for (int j = 0; j < n; ++j) {
        const double r = localBasis[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        gi += r * g[j];
        di += r * d[j];
      }
      GValues[i] = gi;
      dGdu[i] = di;
    }
  }
  // Copied after the rotation, so values[3] holds the same local components as GValues.
  values[3] = GValues;
}

// Writes G into a field store and, if derivatives are wanted, one row per flux component stating
// how it depends on u of the same side. computeNonlinearFlux must have run for this point, since
// GValues, dGdu and uOrder are taken from it.
void PhySideData::storeFlux(int phyF_u, int phyF_flux, PhyElementFields& fields, int e_Index) {
  vTensor<double>& value = fields.getFieldValue(PhyFldC(phyF_flux, Val), e_Index);
  if (uIsFieldComponent)
    setHzFluxRow(GValues, value, n);
  else
    value = GValues;
  // Cleared before the early return, so a call without derivatives leaves no rows of an earlier
  // point behind.
  fluxRecords.clear();
  if (!derivatives) return;
  if (uOrder != 0 && uOrder != 1) QB_FATAL("Invalid uOrder\n");
  const int set = e_Index;
  dTensor& d = fields.getFieldDValue(PhyFldC(phyF_flux, Val), e_Index, set);
  d.setShapeFromTensor(value);
  if (uOrder == 0) {
    // With Hz as u, the row for direction i belongs to component (2, i) of the flux field and
    // depends on component 2 of H.
    for (int i = 0; i < n; ++i) {
      PhyFldCCombination r;
      if (uIsFieldComponent)
        r.inputComponent.set(e_Index, phyF_flux, Val, 2, i);
      else
        r.inputComponent.set(e_Index, phyF_flux, Val, i);
      PhyFldCComponent dep;
      if (uIsFieldComponent)
        dep.set(e_Index, phyF_u, Val, 2);
      else
        dep.set(e_Index, phyF_u, Val);
      r.addTerm(dep, dGdu[i]);
      fluxRecords.push_back(std::move(r));
    }
  } else {
    double largest = 0.0;
    for (int i = 0; i < dGdu.numComponents(); ++i) largest = std::max(largest, std::fabs(dGdu[i]));
    // Small entries are dropped relative to the largest: with a largest derivative of 4 the limit
    // is 4e-7. The limit does not go below 1e-12, so an all-zero derivative yields no terms, and
    // the check below then keeps no row for it.
    const double theta = pruneThreshold(largest);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        PhyFldCCombination r;
        r.inputComponent.set(e_Index, phyF_flux, Val, i, j);
        for (int k = 0; k < n; ++k)
          if (std::fabs(dGdu(i, j, k)) >= theta) {
            PhyFldCComponent dep;
            dep.set(e_Index, phyF_u, Val, k);
            r.addTerm(dep, dGdu(i, j, k));
          }
        if (!r.dependentComponent.empty()) fluxRecords.push_back(std::move(r));
      }
  }
  for (const PhyFldCCombination& r : fluxRecords)
    fields.setDValueComponentCombinationAcrossSides(r.inputComponent, r.dependentComponent,
                                                    r.dependentFactor, e_Index);
}

// ---- the solvers ----

namespace {

// The slowest and fastest signal speeds along the facet's local axis, L towards side 0 and R
// towards side 1 when the waves spread both ways.
struct SpeedPair {
  double L = 0.0, R = 0.0;
};

// Speeds of the advective part alone: linear velocity v plus the nonlinear slope a = (dG/du)/C.
// The caller chooses the capacity: computeStarLDG passes C, computeStarHLL passes Ct. A zero
// capacity stops the run only when there is a nonlinear flux, since nothing else divides by it.
SpeedPair advectiveSpeeds(const AdrStarInputs& in, const std::array<double, 2>& C) {
  double a[2] = {0.0, 0.0}, v[2] = {0.0, 0.0};
  for (int s = 0; s < 2; ++s) {
    if (in.hasNLFlux) {
      if (C[static_cast<std::size_t>(s)] == 0.0) QB_FATAL("C cannot be zero\n");
      a[s] = in.dGdu[static_cast<std::size_t>(s)] / C[static_cast<std::size_t>(s)];
    }
    if (in.hasLAdv) v[s] = in.v[static_cast<std::size_t>(s)];
  }
  SpeedPair p;
  // Mode 1 centres the fan on the mean velocity: v = (1, 3) and a = (0.5, -2) give a mean of 2 and
  // a half width of 2, so L = 0 and R = 4. Mode 0 takes each end from its own side, here L = 1 -
  // 0.5 = 0.5 and R = 3 - 2 = 1.
  if (in.sideMode == 1) {
    const double vbar = 0.5 * (v[0] + v[1]);
    const double m = std::max(std::fabs(a[0]), std::fabs(a[1]));
    p.L = vbar - m;
    p.R = vbar + m;
  } else if (in.sideMode == 0) {
    p.L = v[0] - a[0];
    p.R = v[1] + a[1];
  } else {
    QB_FATAL("Invalid star_sideMode\n");
  }
  return p;
}

// 0 or 1: the side the pair's waves all leave through; -1: neither.
int upwindSide(const AdrStarInputs& in, const SpeedPair& p) {
  // nx S + nt tells which way a wave of speed S crosses the space-time facet. With nx = 1 and nt =
  // 0, speeds (1, 4) select side 0, and (-1, 4) neither. With nx = 0 and nt = 1 side 0 is chosen
  // whatever the speeds are. Testing one end covers the whole fan as long as nx >= 0 and L <= R;
  // if nx and nt are both 0, side 0 is returned.
  if (in.nx * p.L + in.nt >= 0.0) return 0;
  if (in.nx * p.R + in.nt <= 0.0) return 1;
  return -1;
}

}  // namespace

// Star values for points without a relaxation time. The advective fluxes are upwinded or averaged
// by wave speeds first; u and q then come from weights of the two sides, with an optional penalty
// on the jump of u. The two parts are independent: the weights do not touch G or vCu.
void computeStarLDG(const AdrStarInputs& in, AdrStarOutputs& out) {
  if (in.uOrder != 0) QB_FATAL("(uOrder > 0)\n, need to update the function\n");
  // Clears every has-flag and value of an earlier point, so what is not set below reads as absent.
  out = AdrStarOutputs();
  const auto& C = in.C;
  if (in.hasLAdv || in.hasNLFlux) {
    const SpeedPair S = advectiveSpeeds(in, C);
    const int t = upwindSide(in, S);
    ADiff vCu[2], phi[2];
    for (int s = 0; s < 2; ++s) {
      const double vs = in.hasLAdv ? in.v[static_cast<std::size_t>(s)] : 0.0;
      vCu[s] = in.u[static_cast<std::size_t>(s)] * (vs * C[static_cast<std::size_t>(s)]);
      phi[s] = ADiff(0.0);
      if (in.hasLAdv) phi[s] += vCu[s];
      if (in.hasNLFlux) phi[s] += in.G[static_cast<std::size_t>(s)];
    }
    if (t >= 0) {
      out.vCu = vCu[t];
      out.G = in.G[static_cast<std::size_t>(t)];
    } else {
      // The mean flux divides by R - L. Equal states give back their common flux; phi = (2, 4), C
      // u = (1, 2), L = -1 and R = 2 give (4 + 4 - 2) / 3 = 2.
      if (S.R == S.L) degenerate("LDG star", "the difference of the wave speeds");
      const ADiff phiHat =
          (phi[0] * S.R - phi[1] * S.L +
           (in.u[1] * C[1] - in.u[0] * C[0]) * (S.L * S.R)) *
          (1.0 / (S.R - S.L));
      // With both fluxes present just their sum is determined. The linear part is upwinded by its
      // own velocity, or averaged when the sides disagree, and G takes the remainder, so that G +
      // vCu still equals phiHat.
      if (in.hasLAdv && in.hasNLFlux) {
        if (in.nx * in.v[0] + in.nt >= 0.0)
          out.vCu = vCu[0];
        else if (in.nx * in.v[1] + in.nt <= 0.0)
          out.vCu = vCu[1];
        else
          out.vCu = (vCu[0] + vCu[1]) * 0.5;
        out.G = phiHat - out.vCu;
      } else if (in.hasLAdv) {
        out.vCu = phiHat;
      } else {
        out.G = phiHat;
      }
    }
    out.hasVCu = in.hasLAdv;
    out.hasG = in.hasNLFlux;
  }

  // Weights of u (wu) and of q (wq) for the two sides.
  double wu[2] = {0.5, 0.5}, wq[2] = {0.5, 0.5};
  bool penalty = in.penaltyOn;
  // In the alternating choices u and q lean to opposite sides. On interior facets epa 0 keeps
  // plain averages, and epa 1 picks sides by the sign of nDotBeta: a negative value takes u from
  // side 1 and q from side 0. A value of exactly 0 keeps the averages.
  if (in.boundaryType == 0) {
    if (in.epa == 0) {
    } else if (in.epa == 1) {
      if (in.nDotBeta < 0.0) {
        wu[0] = 0.0; wu[1] = 1.0; wq[0] = 1.0; wq[1] = 0.0;
      } else if (in.nDotBeta > 0.0) {
        wu[0] = 1.0; wu[1] = 0.0; wq[0] = 0.0; wq[1] = 1.0;
      }
    } else if (in.epa == 2) {
      // Weights by sqrt(K/C). With C = 1 and K = (4, 1) the roots are 2 and 1, so u is weighted
      // (2/3, 1/3) and q the other way round, (1/3, 2/3).
      if (C[0] == 0.0 || C[1] == 0.0) degenerate("LDG star (Lorcher weights)", "C");
      const double w0 = std::sqrt(in.K[0] / C[0]), w1 = std::sqrt(in.K[1] / C[1]);
      if (!(w0 + w1 > 0.0)) degenerate("LDG star (Lorcher weights)", "the sum of the weights");
      wu[0] = w0 / (w0 + w1); wu[1] = w1 / (w0 + w1);
      wq[0] = w1 / (w0 + w1); wq[1] = w0 / (w0 + w1);
    } else {
      QB_FATAL("Invalid epa\n");
    }
  } else if (in.boundaryType == 1) {
    // u is prescribed, so it comes from the outer side, while q comes from inside. The penalty
    // stays on and pulls q towards meeting the prescribed u.
    wu[0] = 0.0; wu[1] = 1.0; wq[0] = 1.0; wq[1] = 0.0;
  } else if (in.boundaryType == 2) {
    // q is prescribed and u comes from inside. The penalty is switched off so that it cannot alter
    // the prescribed q.
    wu[0] = 1.0; wu[1] = 0.0; wq[0] = 0.0; wq[1] = 1.0;
    penalty = false;
  } else if (in.boundaryType == 3 || in.boundaryType == 4) {
    // Both values come from inside.
    wu[0] = 1.0; wu[1] = 0.0; wq[0] = 1.0; wq[1] = 0.0;
    penalty = false;
  } else {
    QB_FATAL("THROW boundary type is not specified\n");
  }
  out.u = in.u[0] * wu[0] + in.u[1] * wu[1];
  out.q = in.q[0] * wq[0] + in.q[1] * wq[1];
  out.hasQ = true;
  if (penalty && in.alphaBar > 0.0) {
    const double r = std::sqrt(in.K[0]) + std::sqrt(in.K[1]);
    if (!(r > 0.0)) degenerate("LDG star (penalty)", "K");
    // The factor on alphaBar is 4 K0 K1 / (sqrt K0 + sqrt K1)^2, which equals K when both sides
    // share it and stays bounded by the smaller side times 4: K = (4, 1) gives 16/9. Scaling
    // divides by h to the power hPower, so h = 0.1 with power 1 makes eta ten times larger.
    double eta = in.alphaBar * 4.0 * in.K[0] * in.K[1] / (r * r);
    if (in.penaltyScaled) {
      if (!(in.h > 0.0)) QB_FATAL("LDG star (penalty): the element size h is not positive\n");
      eta /= std::pow(in.h, in.hPower);
    }
    out.q += (in.u[0] - in.u[1]) * eta;
  }
  // The conserved value uses the weights of u, but on the given products Cu, which need not be
  // linear in u. An elliptic equation has no time term and gets none.
  if (in.slotProducts && !in.elliptic) {
    out.conserved[0] = in.Cu[0] * wu[0] + in.Cu[1] * wu[1];
    out.conserved[1] = out.conserved[0];
    out.hasConserved = true;
  }
}

// Star values from wave speed bounds for a relaxation flux combined with advective or nonlinear
// fluxes. Two fans are used: Sigma bounds the waves of the whole system and gives the total flux
// and the conserved value, while sigma bounds the relaxation waves and gives u and the relaxation
// value. Without a relaxation flux both fans are the advective one.
void computeStarHLL(const AdrStarInputs& in, AdrStarOutputs& out) {
  if (in.uOrder != 0) QB_FATAL("(uOrder > 0)\n, need to update the function\n");
  out = AdrStarOutputs();
  const auto& Ct = in.Ct;
  const SpeedPair S = advectiveSpeeds(in, Ct);
  SpeedPair sigma = S, Sigma = S;
  if (in.hasRFlux) {
    double c[2];
    for (int s = 0; s < 2; ++s) {
      const std::size_t z = static_cast<std::size_t>(s);
      if (in.tau[z] == 0.0) degenerate("HLL star", "the relaxation time tau");
      if (Ct[z] == 0.0) degenerate("HLL star", "C");
      // Speed of the relaxation waves, c = sqrt(K / (tau Ct)): K = 4 with tau = Ct = 1 gives 2.
      // Hence the two zero checks before it.
      c[s] = std::sqrt(in.K[z] / in.tau[z] / Ct[z]);
    }
    if (in.sideMode == 1) {
      const double cm = std::max(c[0], c[1]);
      double a[2] = {0.0, 0.0};
      if (in.hasNLFlux)
        for (int s = 0; s < 2; ++s) a[s] = in.dGdu[static_cast<std::size_t>(s)] / Ct[static_cast<std::size_t>(s)];
      const double vbar = in.hasLAdv ? 0.5 * (in.v[0] + in.v[1]) : 0.0;
      const double A = std::fabs(vbar) + std::max(std::fabs(a[0]), std::fabs(a[1]));
      sigma.L = -cm;
      sigma.R = cm;
      // Mode 0 takes the positive root of s^2 - A s - c^2 = 0, mode 1 the larger bound A + c. A =
      // 3 and c = 2 give 4 and 5.
      if (in.cAdMode == 0)
        Sigma.R = 0.5 * (A + std::sqrt(A * A + 4.0 * cm * cm));
      else if (in.cAdMode == 1)
        Sigma.R = A + cm;
      else
        QB_FATAL("invalid star_c_adMode\n");
      Sigma.L = -Sigma.R;
    } else {
      sigma.L = -c[0];
      sigma.R = c[1];
      // The same two choices, made separately for each end. S.L = -3 and c0 = 2 give Sigma.L = -4
      // in mode 0 and -5 in mode 1.
      if (in.cAdMode == 0) {
        Sigma.L = 0.5 * (S.L - std::sqrt(S.L * S.L + 4.0 * c[0] * c[0]));
        Sigma.R = 0.5 * (S.R + std::sqrt(S.R * S.R + 4.0 * c[1] * c[1]));
      } else if (in.cAdMode == 1) {
        Sigma.L = S.L - c[0];
        Sigma.R = S.R + c[1];
      } else {
        QB_FATAL("invalid star_c_adMode\n");
      }
    }
    // Both fans are widened to their union, so the total flux and u switch to pure upwinding at
    // the same facet slope.
    if (in.sameUpwind) {
      const SpeedPair merged{std::min(sigma.L, Sigma.L), std::max(sigma.R, Sigma.R)};
      sigma = merged;
      Sigma = merged;
    }
  }
  const int t = upwindSide(in, Sigma);
  const int tq = in.sameUpwind ? t : upwindSide(in, sigma);

  ADiff phi[2], CtU[2];
  // Nf counts the fluxes present. With exactly one, the total flux below belongs to it alone and
  // no splitting is needed.
  int Nf = 0;
  if (in.hasLAdv) ++Nf;
  if (in.hasRFlux) ++Nf;
  if (in.hasNLFlux) ++Nf;
  for (int s = 0; s < 2; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    CtU[s] = in.u[z] * Ct[z];
    phi[s] = ADiff(0.0);
    if (in.hasLAdv) phi[s] += CtU[s] * in.v[z];
    if (in.hasRFlux) phi[s] += in.q[z];
    if (in.hasNLFlux) phi[s] += in.G[z];
  }
  ADiff conserved;
  if (t < 0) {
    if (Sigma.R == Sigma.L) degenerate("HLL star", "the difference of the wave speeds");
    // The mean state between the two waves. Ct u = (1, 2), phi = (2, 4), L = -1 and R = 2 give (4
    // + 1 - 2) / 3 = 1.
    conserved = (CtU[1] * Sigma.R - CtU[0] * Sigma.L - (phi[1] - phi[0])) *
                (1.0 / (Sigma.R - Sigma.L));
  } else {
    // Takes the product Cu of the upwind side rather than Ct u, because computeStar fills Cu with
    // a logarithmic law for one material kind and the two then differ.
    conserved = in.Cu[static_cast<std::size_t>(t)];
  }
  out.conserved[0] = conserved;
  out.conserved[1] = conserved;
  out.hasConserved = in.slotProducts;

  if (in.hasRFlux) {
    if (tq < 0) {
      if (sigma.R == sigma.L) degenerate("HLL star", "the difference of the relaxation speeds");
      if (in.K[0] == 0.0 || in.K[1] == 0.0) degenerate("HLL star", "K");
      // The same averaging applied to the flux equation, with tau q / K as its conserved quantity.
      // For C = K = tau = 1, sigma = (-1, 1), u = (1, 0) and q = (0, 1) it gives (1 - 1) / 2 = 0,
      // the value computeStarLinearRiemann returns as well.
      out.u = (in.u[0] * sigma.R - in.u[1] * sigma.L +
               (in.q[1] * (in.tau[1] / in.K[1]) - in.q[0] * (in.tau[0] / in.K[0])) *
                   (sigma.L * sigma.R)) *
              (1.0 / (sigma.R - sigma.L));
    } else {
      out.u = in.u[static_cast<std::size_t>(tq)];
    }
  } else {
    if (Ct[0] == 0.0) degenerate("HLL star", "C");
    // Without a relaxation flux there is no separate equation for u, so it is recovered from the
    // conserved value with the capacity of side 0.
    out.u = conserved * (1.0 / Ct[0]);
  }

  if (t < 0) {
    const ADiff phiHat = (phi[0] * Sigma.R - phi[1] * Sigma.L + (CtU[1] - CtU[0]) * (Sigma.L * Sigma.R)) *
                         (1.0 / (Sigma.R - Sigma.L));
    if (Nf == 1) {
      if (in.hasNLFlux) out.G = phiHat;
      if (in.hasRFlux) out.q = phiHat;
      if (in.hasLAdv) out.vCu = phiHat;
    } else {
      // Splits the total flux among its parts. The linear part follows from the star u, and the
      // last part takes the remainder, so the parts add up to phiHat. When G and q are both
      // present, G is the mean of the sides and q absorbs the rest.
      if (in.hasLAdv) out.vCu = out.u * (in.v[0] * Ct[0]);
      if (in.hasNLFlux && in.hasRFlux) {
        out.G = (in.G[0] + in.G[1]) * 0.5;
        out.q = phiHat - out.G - out.vCu;
      } else if (in.hasNLFlux) {
        out.G = phiHat - out.vCu;
      } else {
        out.q = phiHat - out.vCu;
      }
    }
  } else {
    // The facet lies outside the whole fan, so the fluxes are those of the upwind side. u was
    // chosen above by tq, which can differ from t unless sameUpwind is set.
    const std::size_t z = static_cast<std::size_t>(t);
    if (in.hasLAdv) out.vCu = CtU[t] * in.v[z];
    out.G = in.G[z];
    out.q = in.q[z];
  }
  out.hasG = in.hasNLFlux;
  out.hasVCu = in.hasLAdv;
  out.hasQ = in.hasRFlux;

  // The star value of tau q, averaged over the sigma fan with K u as its flux, or taken from the
  // upwind side. It is the same for both slots.
  if (in.hasRFlux && in.slotProducts) {
    ADiff r;
    if (tq < 0) {
      r = (in.q[1] * (sigma.R * in.tau[1]) - in.q[0] * (sigma.L * in.tau[0]) -
           (in.u[1] * in.K[1] - in.u[0] * in.K[0])) *
          (1.0 / (sigma.R - sigma.L));
    } else {
      r = in.q[static_cast<std::size_t>(tq)] * in.tau[static_cast<std::size_t>(tq)];
    }
    out.relaxation[0] = r;
    out.relaxation[1] = r;
    out.hasRelaxation = true;
  }
}

// Solves the linear relaxation system across the facet in closed form, with speed c = sqrt(K / (C
// tau)) and impedance z = C c on each side. Used when the relaxation flux is the sole flux.
void computeStarLinearRiemann(const AdrStarInputs& in, AdrStarOutputs& out) {
  if (in.uOrder != 0) QB_FATAL("Update the function\n");
  out = AdrStarOutputs();
  double c[2], z[2];
  for (int s = 0; s < 2; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    if (in.C[k] == 0.0) degenerate("linear Riemann star", "C");
    if (in.tau[k] == 0.0) degenerate("linear Riemann star", "the relaxation time tau");
    c[s] = std::sqrt(in.K[k] / in.C[k] / in.tau[k]);
    z[s] = in.C[k] * c[s];
  }
  // A facet tilted in time beyond the reach of side 0's wave sees side 0 alone. qUpwindSide tells
  // computeStar to copy the tangential part of q from there too, not just the normal one.
  if (in.nt >= in.nx * c[0]) {
    out.u = in.u[0];
    out.q = in.q[0];
    out.qUpwindSide = 0;
  } else if (in.nt < -in.nx * c[1]) {
    out.u = in.u[1];
    out.q = in.q[1];
    out.qUpwindSide = 1;
  } else {
    const double zs = z[0] + z[1];
    if (zs == 0.0 || !std::isfinite(zs)) degenerate("linear Riemann star", "z0 + z1");
    // With z = (2, 2), u = (3, 1) and q = (0, 4) the star values are u = (6 + 2 - 4) / 4 = 1 and q
    // = (8 + 0 + 8) / 4 = 4.
    out.u = (in.u[0] * z[0] + in.u[1] * z[1] + in.q[0] - in.q[1]) * (1.0 / zs);
    out.q = ((in.u[0] - in.u[1]) * (z[0] * z[1]) + in.q[0] * z[1] + in.q[1] * z[0]) * (1.0 / zs);
  }
  out.hasQ = true;
  if (in.slotProducts) {
    for (int s = 0; s < 2; ++s) {
      // u and q are shared by the sides but C and tau are not, so the products are formed per side
      // and the two slots may differ across a material interface.
      out.conserved[static_cast<std::size_t>(s)] = out.u * in.C[static_cast<std::size_t>(s)];
      out.relaxation[static_cast<std::size_t>(s)] = out.q * in.tau[static_cast<std::size_t>(s)];
    }
    out.hasConserved = true;
    out.hasRelaxation = true;
  }
}

}  // namespace qb

// ---- the pair of sides of a facet point ----

namespace qb {

namespace {

std::unique_ptr<PhyReactionRecord> makeReactionRecord(PhyReactionRecordKind kind) {
  if (kind == PhyReactionRecordKind::pair) return std::make_unique<PhySideDataPair>();
  return std::make_unique<PhySideData>();
}

PhySideData* sideRecordAt(std::vector<std::unique_ptr<PhyReactionRecord>>& list, int k) {
  // An index out of range, an empty entry and a record of another type all give null; setUp then
  // builds its own sides, while evaluateSideValues stops.
  if (k < 0 || k >= static_cast<int>(list.size())) return nullptr;
  return dynamic_cast<PhySideData*>(list[static_cast<std::size_t>(k)].get());
}

// The vector of a role tensor with component 0 replaced (the other components kept).
void setComponent0(vTensor<ADiff>& t, const ADiff& x) {
  // Replaces the component across the facet and leaves the tangential ones, which a star state
  // does not change here.
  if (t.isEmpty()) t.setOrderDimType(0, 1, tenFULL);
  t[0] = x;
}

void setScalarAD(vTensor<ADiff>& t, const ADiff& x) {
  t.setOrderDimType(0, 1, tenFULL);
  t() = x;
}

void zAxisVector(vTensor<ADiff>& t, const ADiff& x) {
  t.setOrderDimType(1, 3, tenFULL);
  t[0] = ADiff(0.0);
  t[1] = ADiff(0.0);
  t[2] = x;
}

}  // namespace

PhySideDataPair::~PhySideDataPair() { releaseOwned(); }

std::unique_ptr<PhyReactionRecord> PhySideDataPair::clone() const {
  // The pair's results belong to one call: a copy of the holder starts a fresh pair.
  return std::make_unique<PhySideDataPair>();
}

void PhySideDataPair::releaseOwned() {
  // Deletes the sides this pair allocated and merely forgets borrowed ones, which belong to the
  // lists of the field holder. The flags are reset so that a second call does nothing.
  for (int s = 0; s < 2; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    if (owned[z]) delete sides[z];
    sides[z] = nullptr;
    owned[z] = false;
  }
}

void PhySideDataPair::borrowSides(PhySideData* side0, PhySideData* side1) {
  // Own sides have to go first, or their pointers would be overwritten. The borrowed records must
  // stay alive until the next setUp replaces them.
  releaseOwned();
  sides = {{side0, side1}};
}

int PhySideDataPair::boundaryTypeFromFlags(int flagHz, int flagEy) {
  // Sorts the boundary by which value comes from outside: 1 takes u, 2 takes q, 3 both, 4 neither.
  // For example, flags Hz 1 and Ey 0 give type 1, and Hz 0 with Ey 1 gives type 2. An Ey flag of
  // -1, which setUp uses when none is given, acts like 1 if Hz is 0. Unlisted values stop the run
  // where they are examined.
  if (flagHz == 1) return flagEy == 1 ? 3 : 1;
  if (flagHz == 2) return 3;
  if (flagHz == 0) {
    if (flagEy == 0) return 4;
    if (flagEy == 2) return 3;
    if (flagEy == 1 || flagEy == -1) return 2;
    console() << "flagEy\t" << flagEy;
    QB_FATAL("Invalid flagEy\n");
  }
  console() << "flagHz\t" << flagHz;
  QB_FATAL("Invalid flagHz\n");
}

bool PhySideDataPair::computeStarValues(int physicsType, int physicsIndex, PhyFieldVals& fieldVals,
                                        bool wantDerivatives) {
  if (physicsType != pt_EM) QB_FATAL("Invalid physics type\n");
  return computeStarValuesEM(physicsIndex, fieldVals, wantDerivatives);
}

// The order of these steps is fixed: the seeds need the sides and boundary type from setUp, the
// fluxes need the variable numbers of the seeds, and the derivative rows need the index table
// built with them. Storing comes last because it reads the plain values collected from the roles.
bool PhySideDataPair::computeStarValuesEM(int k, PhyFieldVals& fieldVals, bool wantDerivatives) {
  const double nDotBeta = setUp(k, fieldVals, wantDerivatives);
  seedIndependentVariables();
  computeSideFluxesADiff();
  computeStar(fieldVals, nDotBeta);
  collectValuesAndDerivatives();
  storeStarValues();
  return true;
}

double PhySideDataPair::setUp(int k, PhyFieldVals& fieldVals, bool wantDerivatives) {
  physicsIndex = k;
  const bool boundaryCell = fieldVals.cellT.ct == boundaryT;
  const bool rotatedFrame = fieldVals.gProp != nullptr && fieldVals.gProp->hasLocalCoord;
  PhyReactionRecordLists& lists = fieldVals.reactionRecords;
  PhySideData* b0 = sideRecordAt(lists.side0, k);
  PhySideData* b1 = sideRecordAt(lists.side1, k);
  if (!lists.empty() && b0 != nullptr && b1 != nullptr) {
    // The lists' records are used as they are, without recomputation, so both must already have
    // been evaluated at this point.
    borrowSides(b0, b1);
  } else {
    releaseOwned();
    for (int s = 0; s < 2; ++s) {
      const std::size_t z = static_cast<std::size_t>(s);
      // Without a full pair of records the pair builds its own two sides, repeating the steps of
      // computeSideValues. They stay allocated until the next setUp or the destructor.
      sides[z] = new PhySideData();
      owned[z] = true;
      sides[z]->boundarySide = s == 1 && boundaryCell;
      sides[z]->setFromEMFields(s, fieldVals, wantDerivatives);
      if (sides[z]->fluxMode != 0) {
        sides[z]->computeNonlinearFlux();
        sides[z]->storeFlux(pf_EMH, pf_EMHfX, rotatedFrame ? fieldVals.rVal : fieldVals.cVal, s);
      }
    }
  }

  // Type 0 means that two sides are coupled; it is also what facets other than boundary cells get.
  boundaryType = 0;
  if (boundaryCell) {
    const auto hz = fieldVals.bcFlagVals.find(PhyFldC(pf_EMH, Val));
    if (hz == fieldVals.bcFlagVals.end()) QB_FATAL("Flag for Hz (u) is not specified\n");
    if (hz->second.isEmpty() || hz->second.numComponents() != kEMDim)
      QB_FATAL("(flg->numComponents() != EMDIM)\n");
    int flagEy = -1;
    const auto ey = fieldVals.bcFlagVals.find(PhyFldC(pf_EME, Val));
    if (ey != fieldVals.bcFlagVals.end() && !ey->second.isEmpty() &&
        ey->second.numComponents() > 1)
      flagEy = ey->second[1];
    boundaryType = boundaryTypeFromFlags(hz->second[2], flagEy);
  }

  // nx is read in a local frame alone; otherwise it stays 0 and the sign of nt decides the upwind
  // side. Without geometry both stay 0.
  nx = 0.0;
  nt = 0.0;
  double nDotBeta = 0.0;
  if (fieldVals.gProp != nullptr && !fieldVals.gProp->facet_dForms.empty()) {
    if (fieldVals.gProp->hasLocalCoord) nx = fieldVals.gProp->getSdxn(0);
    const PhyFacetForm& form = fieldVals.gProp->facet_dForms.front();
    nt = form.getSdxTime();
    VECTOR normal;
    form.getSdxSpace(normal);
    if (phyConf != nullptr) {
      const auto& beta = phyConf->pdePseudoTimeMngr.V_LDG;
      // Dots the spatial normal with V_LDG. computeStarLDG uses just the sign of the result, to
      // choose sides for epa 1.
      for (int i = 0; i < normal.extent(0) && i < 3; ++i)
        nDotBeta += normal(normal.lbound(0) + i) * beta[static_cast<std::size_t>(i)];
    }
  }
  slotProducts = true;
  // Maps a role to the field its star value is stored under: 0 is u, 1 q, 3 G, 4 the conserved
  // value, 5 the relaxation value, and 7 to 10 are E, H, D and B. A 0 marks roles 2 and 6, which
  // have no field. The order must match the role indices used in computeStar.
  roleField = {{pf_EMHi, pf_EMEi, 0, pf_EMHfX, pf_EMBi, pf_EMDi, 0, pf_EME, pf_EMH, pf_EMD, pf_EMB}};
  target = rotatedFrame ? &fieldVals.rVal : &fieldVals.cVal;

  // Side 0 speaks for the pair, since side 1 of a boundary facet holds prescribed values and has
  // its derivatives switched off.
  const PhySideData& s0 = *sides[0];
  n = s0.n;
  uOrder = s0.uOrder;
  uIsFieldComponent = s0.uIsFieldComponent;
  derivatives = s0.derivatives;
  fluxMode = s0.fluxMode;
  hasRFlux = s0.hasRFlux;
  hasLAdv = s0.hasLAdv;
  interior = boundaryType == 0;
  // A boundary facet has one element, so one slot of star values is written.
  numSlots = interior ? 2 : 1;
  return nDotBeta;
}

void PhySideDataPair::seedIndependentVariables() {
  // Numbers the unknowns side by side, u before q. For an interior facet with n = 2, u0 is 0, q0
  // is 1 and 2, u1 is 3, and q1 is 4 and 5: six variables. Starting from -1 asks for plain values
  // without derivatives.
  int next = derivatives ? 0 : -1;
  indexTable.clear();
  indexSign.clear();
  const int seeded = interior ? 2 : 1;
  for (int s = 0; s < seeded; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    next = setADiffIndependentVariables(sides[z]->values[0], uIn[z], uMap[z], next);
    next = setADiffIndependentVariables(sides[z]->values[1], qIn[z], qMap[z], next);
  }
  numIndependent = derivatives ? next : 0;
  // The variable standing for Ex enters q component 1 = -Ex with the derivative -1.
  if (uIsFieldComponent && n == 2)
    for (int s = 0; s < seeded; ++s) {
      const std::size_t z = static_cast<std::size_t>(s);
      if (qMap[z][1] >= 0) qIn[z][1].setValueScaleDerivatives(qIn[z][1].value, -1.0, true);
    }
  if (!interior) {
    // The outer side starts as a copy of side 0, derivatives included, so whatever is not
    // prescribed has no jump and still depends on the inner unknowns. Prescribed values then
    // replace it as constants, marked by -1 in the map.
    uIn[1] = uIn[0];
    qIn[1] = qIn[0];
    uMap[1] = uMap[0];
    qMap[1] = qMap[0];
    const PhySideData& ext = *sides[1];
    if (boundaryType == 1 || boundaryType == 3) {
      uIn[1][0] = ADiff(ext.values[0][0]);
      uMap[1][0] = -1;
    }
    if (boundaryType == 2 || boundaryType == 3) {
      qIn[1][0] = ADiff(ext.values[1][0]);
      qMap[1][0] = -1;
    }
  }
  if (!derivatives) return;
  // Records which field component a variable number stands for, so that
  // collectValuesAndDerivatives can translate gradient entries into dependencies.
  indexTable.assign(static_cast<std::size_t>(numIndependent), PhyFldCComponent());
  indexSign.assign(static_cast<std::size_t>(numIndependent), 0.0);
  for (int s = 0; s < seeded; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    for (int c = 0; c < uMap[z].numComponents(); ++c) {
      const int m = uMap[z][c];
      // A nonzero sign means the variable is already entered; negative numbers are constants
      // without an entry.
      if (m < 0 || indexSign[static_cast<std::size_t>(m)] != 0.0) continue;
      PhyFldCComponent e;
      if (uIsFieldComponent) {
        if (c != 0) QB_FATAL("(k != 0)\n");
        e.set(s, pf_EMH, Val, 2);
      } else {
        e.set(s, pf_EMHi, Val, c);
      }
      indexTable[static_cast<std::size_t>(m)] = e;
      indexSign[static_cast<std::size_t>(m)] = 1.0;
    }
    for (int c = 0; c < qMap[z].numComponents(); ++c) {
      const int m = qMap[z][c];
      if (m < 0 || indexSign[static_cast<std::size_t>(m)] != 0.0) continue;
      PhyFldCComponent e;
      double sign = 1.0;
      if (uIsFieldComponent) {
        if (c == 0) {
          e.set(s, pf_EME, Val, 1);
        } else if (c == 1) {
          // The variable is Ex itself, since the seeding gave q component 1 the derivative -1. The
          // gradients are therefore already taken with respect to Ex and need no further sign.
          e.set(s, pf_EME, Val, 0);
          sign = -1.0;
        } else {
          QB_FATAL("Invalid k\n");
        }
      } else {
        e.set(s, pf_EMEi, Val, c);
      }
      indexTable[static_cast<std::size_t>(m)] = e;
      indexSign[static_cast<std::size_t>(m)] = sign;
    }
  }
}

void PhySideDataPair::computeSideFluxesADiff() {
  if (fluxMode == 0) return;
  for (int s = 0; s < 2; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    const PhySideData& side = *sides[z];
    if (uOrder > 1) QB_FATAL("u is of dimension higher than 1, need to update the function\n");
    if (uOrder == 1) QB_FATAL("(uOrder > 0)\n, need to update the function\n");
    if (uMap[z].isEmpty() || uMap[z].numComponents() != 1) QB_FATAL("(numPos != 1)\n");
    // f is the variable number of u. It is -1 for a prescribed u, and G then enters as a constant.
    const int f = uMap[z][0];
    GIn[z].setOrderDimType(1, n, tenFULL);
    for (int i = 0; i < n; ++i) {
      const double value = side.GValues.isEmpty() ? 0.0 : side.GValues[i];
      if (derivatives && f >= 0) {
        // Applies the chain rule: the flux becomes a function of variable f with slope dG/du,
        // using the values of the side record instead of evaluating the flux again.
        GIn[z][i].setIndependent(value, f);
        GIn[z][i].setValueScaleDerivatives(value, side.dGdu[i], true);
      } else {
        GIn[z][i] = ADiff(value);
      }
    }
  }
}

void PhySideDataPair::computeStar(PhyFieldVals& fieldVals, double nDotBeta) {
  // Gathers the inputs of both sides, picks a solver by which fluxes and relaxation times exist,
  // and spreads its result over the role tensors of the slots. Roles 0 to 6 hold the scalar system
  // and roles 7 to 10 the electromagnetic vectors derived from it.
  hasNLFlux = fluxMode != 0 && !sides[0]->GValues.isEmpty();
  const PdePseudoTimeMngr* pt = phyConf != nullptr ? &phyConf->pdePseudoTimeMngr : nullptr;
  pseudo = pt != nullptr && pt->hasPseudoTime;
  const bool elliptic = pt != nullptr && pt->pdeType == pdet_elliptic;
  const bool hyperbolic = pt == nullptr || pt->pdeType == pdet_hyperbolic;

  AdrStarInputs in;
  in.hasLAdv = hasLAdv;
  in.hasRFlux = hasRFlux;
  in.hasNLFlux = hasNLFlux;
  in.uOrder = uOrder;
  in.boundaryType = boundaryType;
  in.slotProducts = slotProducts;
  in.sideMode = sideMode;
  in.cAdMode = cAdMode;
  in.sameUpwind = sameUpwind;
  in.nx = nx;
  in.nt = nt;
  in.nDotBeta = nDotBeta;
  in.elliptic = elliptic;
  bool tauMissing = false;
  for (int s = 0; s < 2; ++s) {
    const std::size_t z = static_cast<std::size_t>(s);
    // A boundary facet uses the material of side 0 on both sides, as there is no element outside.
    const PhySideData& c = interior ? *sides[z] : *sides[0];
    in.C[z] = c.coefficient(PhySideData::cC);
    in.Ct[z] = c.coefficient(PhySideData::cCt);
    in.K[z] = c.coefficient(PhySideData::cK);
    in.v[z] = c.coefficient(PhySideData::cV);
    // For type 2 the outer u is a copy of the inner one, so the slope of G is taken from side 0
    // too.
    const PhySideData& g = (boundaryType == 2) ? *sides[0] : *sides[z];
    in.dGdu[z] = (hasNLFlux && !g.dGdu.isEmpty()) ? g.dGdu[0] : 0.0;
    in.u[z] = uIn[z][0];
    in.q[z] = qIn[z][0];
    if (hasNLFlux) in.G[z] = GIn[z][0];
    if (uIsFieldComponent && sideMaterialKind(physicsIndex, fieldVals, s, interior) ==
                                 kEMLogarithmicKind)
      logADiff(in.Cu[z], uIn[z][0], derivatives);
    else
      in.Cu[z] = uIn[z][0] * in.Ct[z];
    // A side's own relaxation time comes first and the pseudo-time value second. If one side has
    // neither, the whole point goes to computeStarLDG.
    if (!hasRFlux)
      in.tau[z] = 0.0;
    else if (c.tauNonzero)
      in.tau[z] = c.coefficient(PhySideData::cTau);
    else if (pseudo)
      in.tau[z] = pseudoTau[z];
    else
      tauMissing = true;
  }

  // The roles are reused between points, and several tests below read an empty role as absent.
  for (auto& slot : roles)
    for (auto& r : slot) r.clear();
  roles[0][0].setOrderDimType(uOrder, n, tenFULL);
  for (int j = 0; j < numSlots; ++j) {
    const std::size_t z = static_cast<std::size_t>(j);
    // The slot starts from its own side's q, and the star value later replaces component 0. The
    // tangential component thus stays that of the side.
    roles[z][1] = qIn[z];
    if (hasNLFlux) roles[z][3] = GIn[z];
    if (hasLAdv) setScalarAD(roles[z][6], in.u[z] * (in.v[z] * in.Ct[z]));
    if (slotProducts) {
      setScalarAD(roles[z][4], in.Cu[z]);
      if (hasRFlux) {
        roles[z][5] = qIn[z];
        for (int i = 0; i < roles[z][5].numComponents(); ++i) roles[z][5][i] *= pseudoTau[z];
      }
    }
  }

  AdrStarOutputs out;
  // No relaxation time leads to computeStarLDG; a relaxation flux alone to the closed solution;
  // mixtures to computeStarHLL. With the sides filled by setFromEMFields, which sets hasRFlux and
  // clears hasLAdv, the mixture is a relaxation flux with a nonlinear one.
  if (tauMissing) {
    in.epa = pt != nullptr ? static_cast<int>(pt->epa) : 1;
    in.penaltyOn = pt != nullptr && pt->parabolicAlphaBar > 0.0 && !pt->hasPseudoTime &&
                   pt->pdeType != pdet_hyperbolic;
    in.alphaBar = pt != nullptr ? pt->parabolicAlphaBar : 0.0;
    in.hPower = pt != nullptr ? pt->hPower : 1.0;
    in.penaltyScaled = in.penaltyOn && in.hPower > 0.0;
    if (in.penaltyScaled && (h < 0.0 || hCell != fieldVals.intCell)) {
      // The size belongs to the integration cell the holder serves now.
      double size = -1.0;
      // Uses the smaller of the adjacent elements, so sizes 0.2 and 0.1 give h = 0.1 on both
      // slots. With no element h stays -1, and the penalty in computeStarLDG stops on it.
      for (std::size_t e = 0; e < fieldVals.peFacet.size() && e < static_cast<std::size_t>(numSlots); ++e)
        if (fieldVals.peFacet[e] != nullptr) {
          const double se = fieldVals.peFacet[e]->geometrySize();
          size = size < 0.0 ? se : std::min(size, se);
        }
      h = size;
      hCell = fieldVals.intCell;
    }
    in.h = h;
    computeStarLDG(in, out);
  } else if (hasLAdv && !hasRFlux && !hasNLFlux) {
    QB_FATAL("Write a function for pure advection case\n");
  } else if (!hasLAdv && hasRFlux && !hasNLFlux) {
    computeStarLinearRiemann(in, out);
  } else {
    computeStarHLL(in, out);
  }

  // Slot 0 takes the star values; slot 1 shares u and the normal components.
  setScalarAD(roles[0][0], out.u);
  // Takes over the whole upwind vector, including its tangential component. Slot 1 below receives
  // the normal component alone.
  if (out.qUpwindSide >= 0)
    roles[0][1] = qIn[static_cast<std::size_t>(out.qUpwindSide)];
  setComponent0(roles[0][1], out.q);
  if (out.hasG) setComponent0(roles[0][3], out.G);
  if (out.hasVCu) setScalarAD(roles[0][6], out.vCu);
  // The products go to the slots one by one, because computeStarLinearRiemann gives them different
  // values across a material interface.
  for (int j = 0; j < numSlots; ++j) {
    const std::size_t z = static_cast<std::size_t>(j);
    if (out.hasConserved && slotProducts) setScalarAD(roles[z][4], out.conserved[z]);
    if (out.hasRelaxation && slotProducts && hasRFlux) setComponent0(roles[z][5], out.relaxation[z]);
  }
  if (interior) {
    setScalarAD(roles[1][0], out.u);
    setComponent0(roles[1][1], roles[0][1][0]);
    if (hasNLFlux) setComponent0(roles[1][3], roles[0][3][0]);
    if (hasLAdv) setScalarAD(roles[1][6], roles[0][6][0]);
  }
  if (!uIsFieldComponent) return;
  for (int j = 0; j < numSlots; ++j) {
    const std::size_t z = static_cast<std::size_t>(j);
    zAxisVector(roles[z][8], roles[z][0][0]);
    fluxToEVector(roles[z][1], roles[z][7], n);
    if (!slotProducts) continue;
    if (!elliptic) zAxisVector(roles[z][10], roles[z][4][0]);
    if (hyperbolic && !roles[z][5].isEmpty()) {
      // D = tau q / K, which is epsPrime times E by the choice of tau and K in setFromEMFields:
      // tau q = 2 with K = 0.25 gives 8, the same as 2 times Ey = 4. The scaling works on a copy
      // so that role 5 keeps tau q.
      const double K = in.K[z];
      if (K == 0.0) degenerate("the star relaxation value", "K");
      vTensor<ADiff> scaled = roles[z][5];
      for (int i = 0; i < scaled.numComponents(); ++i) scaled[i] *= 1.0 / K;
      fluxToEVector(scaled, roles[z][9], n);
    } else if (roles[z][9].isEmpty()) {
      // Other equation types get an explicit zero D, which storeStarValues then writes over
      // whatever the store held.
      roles[z][9].setOrderDimType(1, 3, tenFULL);
      for (int i = 0; i < 3; ++i) roles[z][9][i] = ADiff(0.0);
    }
  }
}

void PhySideDataPair::collectValuesAndDerivatives() {
  for (int l = 0; l < 2; ++l)
    for (int r = 0; r < kRoles; ++r) {
      const vTensor<ADiff>& t = roles[static_cast<std::size_t>(l)][static_cast<std::size_t>(r)];
      vTensor<double>& v = roleValues[static_cast<std::size_t>(l)][static_cast<std::size_t>(r)];
      if (t.isEmpty()) {
        // An empty role must empty its value too, or storeStarValues would write the value of an
        // earlier point.
        v.clear();
        continue;
      }
      getADiffTensorValues(t, v);
    }
  if (!derivatives) {
    records[0].clear();
    records[1].clear();
    return;
  }
  // The largest derivative is taken over all slots and roles together, so one limit serves every
  // row: a largest entry of 50 drops entries below 5e-6, even in a role whose derivatives are all
  // small.
  double largest = 0.0;
  for (int l = 0; l < numSlots; ++l)
    for (const vTensor<ADiff>& t : roles[static_cast<std::size_t>(l)]) {
      if (t.isEmpty()) continue;
      for (int c = 0; c < t.numComponents(); ++c) {
        const gVector& g = t[c].grad;
        for (int j = g.start(); j < g.end(); ++j) largest = std::max(largest, std::fabs(g(j)));
      }
    }
  const double theta = pruneThreshold(largest);
  // The records of the last point are rewritten in place: their lists keep their storage, so a
  // point with as many records as the last one allocates nothing.
  std::array<std::size_t, 2> used{{0, 0}};
  for (int l = 0; l < numSlots; ++l)
    for (int r = 0; r < kRoles; ++r) {
      const vTensor<ADiff>& t = roles[static_cast<std::size_t>(l)][static_cast<std::size_t>(r)];
      const int field = roleField[static_cast<std::size_t>(r)];
      if (t.isEmpty() || field == 0) continue;
      // Roles 0, 1, 4 and 5 address the same electromagnetic components as roles 8, 7, 10 and 9,
      // which carry the stored values (E* = (-q1, q0, 0), D* = tau q / K): their own rows would
      // give E*_x the sign of q1 and D* the scale of tau q, so the covering role's rows stand.
      if (uIsFieldComponent) {
        const int cover = r == 0 ? 8 : r == 1 ? 7 : r == 4 ? 10 : r == 5 ? 9 : -1;
        if (cover > 0 && !roles[static_cast<std::size_t>(l)][static_cast<std::size_t>(cover)].isEmpty())
          continue;
      }
      std::vector<PhyFldCCombination>& list = records[static_cast<std::size_t>(l)];
      std::size_t& count = used[static_cast<std::size_t>(l)];
      for (int c = 0; c < t.numComponents(); ++c) {
        if (count == list.size()) list.emplace_back();
        PhyFldCCombination& rec = list[count];
        rec.dependentComponent.clear();
        rec.dependentFactor.clear();
        rec.val_eIndex1EqeIndex0 = false;
        rec.functionOfItsOwnElement = false;
        bool onSlot[2] = {false, false};
        bool onOther = false;
        const gVector& g = t[c].grad;
        for (int j = g.start(); j < g.end() && !g.isEmpty(); ++j)
          if (std::fabs(g(j)) >= theta && j < numIndependent) {
            const PhyFldCComponent& dep = indexTable[static_cast<std::size_t>(j)];
            rec.dependentComponent.push_back(dep);
            rec.dependentFactor.push_back(g(j));
            if (dep.e_Index == 0 || dep.e_Index == 1)
              onSlot[dep.e_Index] = true;
            else
              onOther = true;
          }
        // The count is not advanced, so the next component reuses this entry.
        if (rec.dependentComponent.empty()) continue;
        // The slots of the dependencies, rebuilt only when they differ from the kept ones.
        const bool sameSlots = !onOther && rec.dep_eIndex.size() ==
                                               static_cast<std::size_t>(onSlot[0]) + onSlot[1] &&
                               (!onSlot[0] || rec.dep_eIndex.count(0) == 1) &&
                               (!onSlot[1] || rec.dep_eIndex.count(1) == 1);
        if (!sameSlots) {
          rec.dep_eIndex.clear();
          for (const PhyFldCComponent& dep : rec.dependentComponent) rec.dep_eIndex.insert(dep.e_Index);
        }
        // Translates a role component into a field component: u and the conserved value become
        // component 2, q components 0 and 1 become 1 (y) and 0 (x), and G component c becomes
        // entry (2, c).
        int f = field, i0 = t.getOrder() == 0 ? 0 : c, i1 = 0;
        bool two = false;
        if (uIsFieldComponent) {
          if (field == pf_EMHi) { f = pf_EMH; i0 = 2; }
          else if (field == pf_EMBi) { f = pf_EMB; i0 = 2; }
          else if (field == pf_EMEi || field == pf_EMDi) {
            f = field == pf_EMEi ? pf_EME : pf_EMD;
            i0 = c == 0 ? 1 : (c == 1 ? 0 : c);
          } else if (field == pf_EMHfX) {
            two = true;
            i0 = 2;
            i1 = c;
          }
        }
        if (two)
          rec.inputComponent.set(l, f, Star, i0, i1);
        else
          rec.inputComponent.set(l, f, Star, i0);
        rec.numDeps = static_cast<int>(rec.dependentComponent.size());
        ++count;
      }
    }
  // Cuts off records left from a point that had more; on a boundary facet this empties the list of
  // slot 1.
  for (std::size_t l = 0; l < 2; ++l) records[l].resize(used[l]);
}

void PhySideDataPair::storeStarValues() {
  if (target == nullptr) return;
  for (int a = 0; a < numSlots; ++a)
    for (int r = 0; r < kRoles; ++r) {
      const int field = roleField[static_cast<std::size_t>(r)];
      const vTensor<double>& v = roleValues[static_cast<std::size_t>(a)][static_cast<std::size_t>(r)];
      if (field == 0 || v.isEmpty()) continue;
      // Slot a is stored as side a of the star field, in the rotated store if setUp chose it as
      // target, so the values are components in the facet's local frame.
      vTensor<double>& slot = target->getFieldValue(PhyFldC(field, Star), a);
      if (r == 3 && uIsFieldComponent)
        setHzFluxRow(v, slot, n);
      else
        slot = v;
    }
  if (!derivatives) return;
  // The rows refer to the star values just stored and are written to the same store.
  for (const auto& list : records)
    for (const PhyFldCCombination& rec : list)
      target->setDValueComponentCombinationAcrossSides(rec.inputComponent, rec.dependentComponent,
                                                       rec.dependentFactor,
                                                       rec.inputComponent.e_Index);
}

// ---- start-up ----

namespace {

// The physics whose reaction record this is, found among the elements of the point.
const PhyPhysics* physicsOfRecord(const PhyPseudoTimeMass& record, const PhyFieldVals& v) {
  auto search = [&](const PhyElementBase* e) -> const PhyPhysics* {
    if (e == nullptr) return nullptr;
    for (const PhyPhysics* p : e->physics)
      if (p != nullptr && &p->adrData == &record) return p;
    return nullptr;
  };
  if (const PhyPhysics* p = search(v.peInterior)) return p;
  for (const PhyElementBase* e : v.peFacet)
    if (const PhyPhysics* p = search(e)) return p;
  return nullptr;
}

int evaluateSideValues(const PhyPseudoTimeMass& record, int /*kind*/, PhyFieldVals& fldVals,
                       ptCoords& /*crds*/, const ValDValReq& req, int side, bool boundary) {
  // Evaluates the side record for one physics. The record passed in merely identifies that
  // physics; the results go into the list entry at its sub-configuration index: a negative side
  // selects the interior list, 0 and 1 the facet lists, and a larger side stops the run.
  const PhyPhysics* physics = physicsOfRecord(record, fldVals);
  if (physics == nullptr)
    QB_FATAL("the advection-diffusion-reaction values of a physics outside the point\n");
  const int k = physics->subConfigIndex;
  PhyReactionRecordLists& lists = fldVals.reactionRecords;
  std::vector<std::unique_ptr<PhyReactionRecord>>& list =
      side < 0 ? lists.interior : (side == 0 ? lists.side0 : lists.side1);
  PhySideData* data = (side <= 1) ? sideRecordAt(list, k) : nullptr;
  if (data == nullptr)
    QB_FATAL("no advection-diffusion-reaction side record for the sub-configuration\n");
  // If the sub-configuration is not available the type stays pt_no, and computeSideValues stops on
  // it instead of guessing a formulation.
  int type = pt_no;
  if (phyConf != nullptr && k >= 0 && k < static_cast<int>(phyConf->subConf.size()) &&
      phyConf->subConf[static_cast<std::size_t>(k)])
    type = phyConf->subConf[static_cast<std::size_t>(k)]->phyFT;
  data->computeSideValues(type, fldVals, side, req.derivative, boundary);
  return 0;
}

// Star entry for one facet point. mode is passed on as the physics type and must be pt_EM, and the
// second flag of the request asks for derivatives. The side records should be evaluated
// beforehand, because setUp borrows them without recomputing.
bool computeFacetStarValues(PhyFieldVals& fldVals, int mode, int subConfigIndex, ptCoords&,
                            const FlagPair& request) {
  PhyReactionRecordLists& lists = fldVals.reactionRecords;
  PhySideDataPair* pair = nullptr;
  if (subConfigIndex >= 0 && subConfigIndex < lists.size())
    pair = dynamic_cast<PhySideDataPair*>(lists.pairs[static_cast<std::size_t>(subConfigIndex)].get());
  if (pair == nullptr)
    QB_FATAL("no advection-diffusion-reaction star record for the sub-configuration\n");
  return pair->computeStarValues(mode, subConfigIndex, fldVals, request.second);
}

}  // namespace

void installAdvDiffReactionRoute() {
  // The factory must produce the record types that the two functions below cast to; a list filled
  // by another factory would make those casts give null and stop the run.
  setReactionRecordFactory(&makeReactionRecord);
  setAdvDiffReactionEvaluation(&evaluateSideValues);
  setAdvDiffReactionStarValues(&computeFacetStarValues);
}

}  // namespace qb
