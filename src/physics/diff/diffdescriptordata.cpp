// The descriptor data of the diffusion physics: the material flags and properties of a
// descriptor, the two accessors of the stored material, and the initial, boundary and source
// values of a point. Values come from the first regime that applies: the coupled run, a running
// slab-solver instant, the reference solution, the incident-wave configuration, the built-in
// problem 10; otherwise they are zero or not prescribed.
#include "physics/diff/diffdescriptordata.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/phydescriptordata.h"
#include "config/phymatptdatabase.h"
#include "config/waveslabsolveroneinstant.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/smoothsteps.h"
#include "incident/physcatteringincident.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/diff/diffphysics.h"
#include "physics/diff/diffsubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/sldescriptordata.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slreferencevalues.h"

namespace qb {

namespace {

// Descriptor flags of the incident-wave material regions.
constexpr int kProjectileRegionFlag = 1001;
constexpr int kHomogenisedRegionFlag = 1002;
constexpr int kThirdRegionFlag = 1003;
// The built-in problem of the traction pulse.
constexpr int kTractionPulseProblem = 10;

// The shape has to be set before the write, because a fresh tensor has no entry for t() to refer
// to.
vTensor<int> intScalar(int value) {
  vTensor<int> t;
  t.setOrderType(0, tenFULL);
  t() = value;
  return t;
}

// Indexing the map creates a missing entry and reuses an existing one, so a later call with the
// same key replaces the earlier value.
void setScalar(std::map<int, vTensor<double>>& properties, int key, double value) {
  vTensor<double>& t = properties[key];
  t.setOrderType(0, tenFULL);
  t() = value;
}

// The smooth step of problem 10: 0 for t <= 0, 1 for t >= 0.1.
double tractionPulse(double t) {
  return infinitelySmoothTransition(t, nullptr, 0.1, 1.0, 0.0, 0.0, false);
}

// The entry of key shaped as order `order` of dimension d, reshaped (to zeros) only when its
// shape differs.
template <class T>
vTensor<T>& shapedEntry(std::map<PhyFldC, vTensor<T>>& entries, const PhyFldC& key, int order,
                        int d) {
  // A missing key gets an empty tensor here, which the shape test below then treats as different.
  // References into a std::map survive later insertions, so a caller can hold several shaped
  // entries at once.
  vTensor<T>& t = entries[key];
  bool same = !t.isEmpty() && t.getOrder() == order;
  // The dimensions are compared only once the order is known to match, so the loop never reads
  // more of them than the tensor has. An order 0 tensor has none to compare.
  if (same && order > 0) {
    const int* dims = t.data->dimensionEntries();
    for (int k = 0; k < order; ++k) same = same && dims[k] == d;
  }
  // A tensor of the right shape keeps its contents, so asking for the same key again returns the
  // values and flags already written rather than wiping them.
  if (!same) {
    if (order == 0)
      t.setOrderType(0, tenFULL);
    else
      t.setOrderDimType(order, d, tenFULL);
  }
  return t;
}

}  // namespace

// Flags stored with the descriptor are used for data number 0; otherwise the plane mode is derived
// from the configuration and the other flags are 0. Both paths write each key below
// SLMaterialFlagKey_SIZE, so the property computation finds a complete set.
bool computeDiffMaterialFlags(const DiffSubConfig& sub, const GPDescriptor& desc,
                              int flagDataNumber, std::map<int, vTensor<int>>& flags, int d) {
  const int a = d == 1 ? slpm_1D : slpm_3D;
  if (flagDataNumber == 0 && sub.descData.definesData(desc, fdk_matFlag)) {
    for (int key = 0; key < SLMaterialFlagKey_SIZE; ++key) {
      vTensor<int> value;
      // A key whose evaluation fails or yields an empty tensor falls back to a default: the plane
      // mode follows the dimension (plane strain for d = 2) and any other flag becomes 0.
      if (sub.descData.evaluateFlagData(desc, nullptr, key, value, d) && !value.isEmpty())
        flags[key] = value;
      else
        flags[key] = intScalar(key == SLPlaneM ? (d == 2 ? slpm_planeStrain : a) : 0);
    }
    return true;
  }
  // A scalar field keeps the anti-plane mode whatever the dimension; the choices below concern
  // vector fields.
  int planeMode = slpm_antiPlane;
  if (!sub.isScalarField) {
    // Later choices override earlier ones: the dimension's default, then the incident wave's mode,
    // then the inhomogeneous evaluator's. One dimension beats them all, so d = 1 with a
    // plane-strain wave still gives slpm_1D.
    int c = sub.incidentWave ? sub.incidentWave->pm : (d == 2 ? slpm_planeStrain : a);
    if (const InhomogeneousFunctionEvaluator* evaluator =
            sub.runConfig().fakeInhomogeneousData.get())
      c = evaluator->isPlaneStrain ? slpm_planeStrain : slpm_planeStress;
    planeMode = d == 1 ? slpm_1D : c;
  }
  flags[SLPlaneM] = intScalar(planeMode);
  // Starting at 1 keeps the plane mode just written, which relies on SLPlaneM being key 0.
  for (int key = 1; key < SLMaterialFlagKey_SIZE; ++key) flags[key] = intScalar(0);
  return true;
}

// E, nu, rho and damping pass through a chain of overrides in which the last writer wins:
// defaults, matching wave region, inhomogeneous evaluator, problem 10, and for damping the
// pseudo-time setting. Moving a block changes which source prevails. The flags must be computed
// beforehand, since the symmetry is read from them.
bool computeDiffMaterialProperties(const DiffSubConfig& sub, const GPDescriptor& desc,
                                   const std::map<int, vTensor<int>>& flags, int problemNumber,
                                   std::map<int, vTensor<double>>& properties, int d) {
  // A coupled run returns with the properties map untouched.
  if (isCoupledDiffusion(sub)) return true;
  // The diffusion material has no reference-solution form.
  if (sub.phyExactRefSlnsMode == 1) QB_FATAL("Update function\n");
  const PhyConfig& run = sub.runConfig();
  double E = 1.0, nu = 0.3, rho = 1.0, damping = 0.0, dampingFactor = 0.0;
  setScalar(properties, SL_rho0, rho);
  setScalar(properties, SL_dampingCoef, damping);
  for (int key = 0; key < SLMaterialFlagKey_SIZE; ++key) solidFlagOf(flags, key, desc);
  const int symmetry = solidFlagOf(flags, SLLocAxes, desc);
  if (const IncidentWaveC* wave = sub.incidentWave.get()) {
    dampingFactor = 1.0;
    if (wave->matPropsInput != 3)
      QB_FATAL("Values entered for solid should  be in E, rho format\n");
    // The comparison uses a copy so that the caller's descriptor keeps its flag. With a
    // homogenised unit cell, flag 7 is compared as 1002, while 1001 and 1003 are compared as they
    // are.
    GPDescriptor compared = desc;
    const int flag = desc.getFlag();
    if (wave->makeUnitCellHomog && flag != kProjectileRegionFlag && flag != kThirdRegionFlag)
      compared.setFlag(kHomogenisedRegionFlag);
    // The loop does not stop at a match, so if several regions match, the last one supplies the
    // values. If none matches, the defaults E = 1, nu = 0.3, rho = 1 and no damping remain.
    for (std::size_t j = 0; j < 3; ++j) {
      if (!(compared == wave->interiorFlags[j])) continue;
      E = wave->E[j];
      nu = wave->nu[j];
      rho = wave->rho[j][0];
      // The loss list may be shorter than the three regions; a region without an entry, or with
      // its loss inactive, gets zero damping.
      damping = wave->lossActive[j] && j < wave->lossPara.size() ? wave->lossPara[j] : 0.0;
    }
  }
  // The evaluator replaces the stiffness and density of a wave region but leaves that region's
  // damping in place.
  if (const InhomogeneousFunctionEvaluator* evaluator = run.fakeInhomogeneousData.get()) {
    E = evaluator->E;
    nu = evaluator->nu;
    rho = evaluator->rho;
  }
  // The range test also guards the index into lengths. The parameters are allocated and zeroed
  // here, not filled: symmetry 3 gives 21 zeros for d = 3 and 6 otherwise, and a symmetry outside
  // 0 to 3 creates no entry.
  if (symmetry >= 0 && symmetry <= 3) {
    const int lengths[4] = {2, 9, 5, d == 3 ? 21 : 6};
    vTensor<double>& t = properties[SL_E2SPara];
    t.setOrderDimType(1, lengths[symmetry], tenFULL);
    t.setValue(0.0);
  }
  // Returning from this branch keeps problem 10 and the pseudo-time damping from altering the unit
  // material, and discards whatever the wave or the evaluator supplied above.
  if (sub.option(1) == 1) {
    // The unit normalised material: nu = -1 marks E as the shear modulus, so G = E = 1.
    setScalar(properties, SL_E, 1.0);
    setScalar(properties, SL_nu, -1.0);
    setScalar(properties, SL_rho0, 1.0);
    setScalar(properties, SL_dampingCoef, 0.0);
    return true;
  }
  // Coming after the wave and the evaluator, this restores the plain values for problem 10 even if
  // either of them had set others.
  if (problemNumber == kTractionPulseProblem) {
    E = 1.0;
    rho = 1.0;
    nu = 0.3;
    damping = 0.0;
  }
  setScalar(properties, SL_E, E);
  setScalar(properties, SL_nu, nu);
  setScalar(properties, SL_rho0, rho);
  // A specified pseudo-time damping replaces the value from any earlier source, including the zero
  // of problem 10.
  if (run.pdePseudoTimeMngr.visDmpT != vdmp_unspecified)
    damping = run.pdePseudoTimeMngr.visousDampingPara0;
  // The factor stays 0 unless there is an incident wave or a slab instant. A pseudo-time damping
  // of 0.2 is therefore stored as 0.2 * 0 = 0 in a run with neither, and as 0.2 in a run with
  // either.
  if (run.slabInstant != nullptr) dampingFactor = 1.0;
  setScalar(properties, SL_dampingCoef, damping * dampingFactor);
  return true;
}

// ---- the physics' values ----

DiffSubConfig& DiffPhysics::subConfig() const {
  // Casting the pointer rather than the reference gives null for a sub-configuration of another
  // type, so the check below can report it with a message instead of a std::bad_cast.
  auto* sub = dynamic_cast<DiffSubConfig*>(&subConfigOfPhysics(subConfigIndex));
  QB_CHECK(sub != nullptr, "the diffusion physics needs a diffusion sub-configuration\n");
  return *sub;
}

// The parent element's dimension takes precedence; the sub-configuration's is the fallback for a
// physics used without an element.
int DiffPhysics::spaceDim() const {
  if (peParent != nullptr) return peParent->getSpaceDim();
  return subConfig().crdSpaceDim();
}

// Leaves the point in valueScratch in three forms and returns its time. The next call overwrites
// them, so a caller has to finish with one point before asking for another. With d = 3 and a point
// (0.5, 0.2), spaceList is {0.5, 0.2} and x is {0.5, 0.2, 0}.
double DiffPhysics::pointSpaceAndTime(ptCoords& crds, int d) {
  crds.update();
  const double t = crds.XC.getSpaceAndTime(valueScratch.space);
  valueScratch.spaceList.assign(static_cast<std::size_t>(valueScratch.space.extent(0)), 0.0);
  for (int i = 0; i < valueScratch.space.extent(0); ++i)
    valueScratch.spaceList[static_cast<std::size_t>(i)] = valueScratch.space(i);
  // The reference solution reads d coordinates (missing ones 0).
  valueScratch.x.assign(static_cast<std::size_t>(d), 0.0);
  // Both bounds are needed: the point may have fewer coordinates than d, which leaves zeros, or
  // more, which are dropped.
  for (int i = 0; i < d && i < valueScratch.space.extent(0); ++i)
    valueScratch.x[static_cast<std::size_t>(i)] = valueScratch.space(i);
  return t;
}

// Shapes and zeroes the value, rate and symmetric gradient first, then lets the first applicable
// regime overwrite them. Each early return therefore leaves a complete, zeroed state rather than
// values from an earlier point.
bool DiffPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                  const std::vector<PhyFldC>&, ptCoords& crds,
                                                  PhyFieldVals& fldVals, CellBasisValues&,
                                                  intStage) {
  QB_CHECK(phyConf != nullptr, "the diffusion's initial values need a run configuration\n");
  DiffSubConfig& sub = subConfig();
  const GPDescriptor& desc = peParent != nullptr ? peParent->phyDesc : fldVals.desc;
  const int d = spaceDim();
  const int f = sub.fieldId;
  const bool scalar = sub.isScalarField;
  PhyElementFields& fields = fldVals.cVal;
  vTensor<double>& U = fields.getFieldValue(PhyFldC(f, Val), 1);
  vTensor<double>& V = fields.getFieldValue(PhyFldC(f, DT), 1);
  vTensor<double>& e = fields.getFieldValue(PhyFldC(f, DXSym), 1);
  if (scalar) {
    U.setOrderType(0, tenFULL);
    V.setOrderType(0, tenFULL);
    e.setOrderDimType(1, d, tenFULL);
  } else {
    U.setOrderDimType(1, d, tenFULL);
    V.setOrderDimType(1, d, tenFULL);
    e.setOrderDimType(2, d, tenSYM);
  }
  U.setValue(0.0);
  V.setValue(0.0);
  e.setValue(0.0);
  if (isCoupledDiffusion(sub)) return true;
  const double t = pointSpaceAndTime(crds, d);
  if (phyConf->slabInstant != nullptr) {
    // Kept from point to point: the instant writes its entries in place, so that a warm point
    // allocates nothing; what an earlier point left is zeroed first.
    for (auto& entry : valueScratch.given)
      if (!entry.second.isEmpty()) entry.second.setValue(0.0);
    phyConf->slabInstant->getInitialConditionValues(subConfigIndex, valueScratch.spaceList,
                                                    valueScratch.given);
    // Entries left from an earlier point were zeroed above, so one that the instant does not
    // rewrite is copied as zeros and cannot carry old values over.
    for (const auto& entry : valueScratch.given)
      if (!entry.second.isEmpty()) fields.getFieldValue(entry.first, 1).assignValues(entry.second);
    return true;
  }
  if (sub.phyExactRefSlnsMode == 1) {
    PhyRefSln& ref = sub.refSln;
    // Without initial values of its own the reference leaves the zero state.
    if (!ref.providesIC()) return true;
    ref.computeIC(desc.getFlag(), valueScratch.x, t, valueScratch.value, valueScratch.rate,
                  valueScratch.rows);
    const int n = scalar ? 1 : d;
    // These requirements on the sizes come before the unchecked vector indexing below, and must
    // stay ahead of it.
    requireReferenceEntries(valueScratch.value.size(), n, "computeIC", "values");
    requireReferenceEntries(valueScratch.rate.size(), n, "computeIC", "rates");
    requireReferenceRows(valueScratch.rows, n, d, "computeIC");
    if (scalar) {
      U() = valueScratch.value[0];
      V() = valueScratch.rate[0];
      // A scalar field has one row of d derivatives: for d = 2, rows[0] = {3, 4} gives e = (3, 4).
      for (int j = 0; j < d; ++j) e(j) = valueScratch.rows[0][static_cast<std::size_t>(j)];
      return true;
    }
    for (int i = 0; i < d; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      U(i) = valueScratch.value[k];
      V(i) = valueScratch.rate[k];
      // The tensor has symmetric storage, so the entries with j >= i are enough; the lower
      // triangle of the reference rows is not read.
      for (int j = i; j < d; ++j) e(i, j) = valueScratch.rows[k][static_cast<std::size_t>(j)];
    }
    return true;
  }
  const IncidentWaveC* wave = sub.incidentWave.get();
  if (wave == nullptr) return true;
  // Projectile material starts with its velocity only strictly left of the origin; at coordinate 0
  // it stays at rest. The value and gradient remain zero, so the motion enters through the rate
  // alone.
  if (wave->hasProjectile && desc.getFlag() == kProjectileRegionFlag &&
      valueScratch.space.extent(0) > 0 && valueScratch.space(0) < 0.0) {
    // The shorter length bounds the copy. A one-entry velocity list for a two-component field sets
    // the first component and leaves the second at 0.
    const int n = std::min(V.numComponents(), static_cast<int>(wave->projectileVel.size()));
    for (int j = 0; j < n; ++j) V[j] = wave->projectileVel[static_cast<std::size_t>(j)];
  }
  return true;
}

// Prescribes values by writing a value together with a flag of 1; a flag of 0 leaves that
// component free. The regimes are tried in order and each returns once it applies. Within the
// incident-wave regime the facet normal decides between the end conditions and the side
// conditions.
void DiffPhysics::Compute_BCValues(const GPDescriptor& facetDesc,
                                   const GPDescriptor& elementDesc, ptCoords& crds,
                                   const std::vector<PhyFldC>&,
                                   std::map<PhyFldC, vTensor<double>>& values,
                                   std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                                   bool exactAtDescriptor, int facetKind,
                                   const std::vector<double>& normal) {
  QB_CHECK(phyConf != nullptr, "the diffusion's boundary values need a run configuration\n");
  DiffSubConfig& sub = subConfig();
  const int d = spaceDim();
  const int f = sub.fieldId;
  const bool scalar = sub.isScalarField;
  const PhyFldC tKey(f, XFlux), vKey(f, DT);
  // The flux is a vector of a scalar field and a matrix of a vector field; its traction component
  // i is entry i, or (i, 0) (the normal column in the facet frame). The velocity is one order
  // below.
  const int order = scalar ? 0 : 1;
  const int fluxOrder = order + 1;
  // For a vector field with d = 2 the flux is a 2 by 2 matrix, so traction component 1 is flat
  // entry 2, that is (1, 0). Indexing T or fT without this mapping would address another column.
  const auto ti = [scalar, d](int i) { return scalar ? i : i * d; };
  // Both boundary quantities get their entries (free where the map had none), so that the star
  // computation of the facet finds the flags of each.
  shapedEntry(values, tKey, fluxOrder, d);
  shapedEntry(flags, tKey, fluxOrder, d);
  shapedEntry(values, vKey, order, d);
  shapedEntry(flags, vKey, order, d);
  if (isCoupledDiffusion(sub)) {
    // The carrier of a coupled run has zero normal flux on its boundary.
    shapedEntry(values, tKey, fluxOrder, d)[0] = 0.0;
    shapedEntry(flags, tKey, fluxOrder, d)[0] = 1;
    return;
  }
  const double t = pointSpaceAndTime(crds, d);
  const int boundaryFlag = facetDesc.getFlag();
  if (phyConf->slabInstant != nullptr) {
    bool frame = exactAtDescriptor;
    phyConf->slabInstant->getEssentialBCValues(subConfigIndex, facetDesc, elementDesc,
                                               valueScratch.spaceList, t, flags, values, frame,
                                               facetKind, normal);
    return;
  }
  if (sub.phyExactRefSlnsMode == 1) {
    PhyRefSln& ref = sub.refSln;
    // A reference without boundary values prescribes nothing.
    if (!ref.providesBC()) return;
    ValueScratch& w = valueScratch;
    ref.computeBC(boundaryFlag, w.x, t, w.velocity, w.traction, w.velocityComponents,
                  w.tractionComponents);
    vTensor<double>& T = shapedEntry(values, tKey, fluxOrder, d);
    vTensor<double>& V = shapedEntry(values, vKey, order, d);
    vTensor<int>& fT = shapedEntry(flags, tKey, fluxOrder, d);
    vTensor<int>& fV = shapedEntry(flags, vKey, order, d);
    // Reads a reference value with a bounds check, so that a list shorter than its component list
    // stops the run with the boundary flag and index named.
    auto given = [&](const std::vector<double>& list, std::size_t k, const char* what) {
      if (k >= list.size())
        QB_FATAL("the reference solution on boundary flag " + std::to_string(boundaryFlag) +
                 " gives no " + what + " value " + std::to_string(k) + "\n");
      return list[k];
    };
    if (scalar) {
      // Exactly one velocity component makes this a velocity condition; any other count, including
      // none, prescribes the traction instead.
      if (w.velocityComponents.size() == 1) {
        fV[0] = 1;
        V[0] = given(w.velocity, 0, "velocity");
        return;
      }
      fT[ti(0)] = 1;
      T[ti(0)] = given(w.traction, 0, "traction");
      if (!exactAtDescriptor) {
        // A Cartesian traction of a scalar field has no place to go (its value is a scalar).
        for (int i = 1; i < d; ++i) given(w.traction, static_cast<std::size_t>(i), "traction");
        QB_FATAL("Check the correctness of the operation above\n");
      }
      return;
    }
    // The component numbers come from the reference solution and are used as indices into V and T,
    // so they are checked first.
    auto component = [&](int k) {
      if (k < 0 || k >= d)
        QB_FATAL("the reference solution on boundary flag " + std::to_string(boundaryFlag) +
                 " prescribes component " + std::to_string(k) + " beyond the dimension " +
                 std::to_string(d) + "\n");
      return k;
    };
    // The lists are parallel: value k belongs to the k-th listed component, not to component k.
    // For d = 2, components {1} with velocity {5} set V[1] = 5 and its flag, and component 0 is
    // left as it was.
    for (std::size_t k = 0; k < w.velocityComponents.size(); ++k) {
      const int c = component(w.velocityComponents[k]);
      V[c] = given(w.velocity, k, "velocity");
      fV[c] = 1;
    }
    // Tractions pair up the same way but land in the first column: component 1 with d = 2 is
    // written to entry 2.
    for (std::size_t k = 0; k < w.tractionComponents.size(); ++k) {
      const int c = component(w.tractionComponents[k]);
      T[ti(c)] = given(w.traction, k, "traction");
      fT[ti(c)] = 1;
    }
    return;
  }
  const IncidentWaveC* wave = sub.incidentWave.get();
  if (wave == nullptr) {
    // Without a wave, any run other than scalar problem 10 returns here and prescribes nothing
    // beyond what the maps already held.
    if (!scalar || icbcNumber != kTractionPulseProblem) return;
    vTensor<double>& T = shapedEntry(values, tKey, 1, d);
    vTensor<int>& fT = shapedEntry(flags, tKey, 1, d);
    if (d == 1) {
      // In one dimension flag 2 carries the pulse and flag 3 is traction free; another flag stops
      // the run.
      if (boundaryFlag == 2) {
        T[ti(0)] = tractionPulse(t);
        fT[ti(0)] = 1;
      } else if (boundaryFlag == 3) {
        T[ti(0)] = 0.0;
        fT[ti(0)] = 1;
      } else {
        QB_FATAL("Invalid flag\n");
      }
      return;
    }
    if (d == 2) {
      vTensor<double>& V = shapedEntry(values, vKey, 0, d);
      vTensor<int>& fV = shapedEntry(flags, vKey, 0, d);
      // In two dimensions flag 2 is held at zero velocity, flag 4 carries the pulse and the other
      // flags are traction free. The opposite flag is cleared explicitly because the map may
      // arrive with an entry already set.
      if (boundaryFlag == 2) {
        fT[ti(0)] = 0;
        fV[0] = 1;
        V[0] = 0.0;
      } else {
        fT[ti(0)] = 1;
        fV[0] = 0;
        T[ti(0)] = boundaryFlag == 4 ? tractionPulse(t) : 0.0;
      }
      return;
    }
    QB_FATAL("3D not implemented\n");
  }
  vTensor<double>& T = shapedEntry(values, tKey, fluxOrder, d);
  vTensor<double>& V = shapedEntry(values, vKey, order, d);
  vTensor<int>& fT = shapedEntry(flags, tKey, fluxOrder, d);
  vTensor<int>& fV = shapedEntry(flags, vKey, order, d);
  // A missing normal counts as 0 and so leads to the side conditions further down.
  const double n0 = normal.empty() ? 0.0 : normal[0];
  // For a unit normal, 0.9 accepts facets within about 26 degrees of the first axis as ends. A
  // normal of (0.6, 0.8) is treated as a side.
  if (std::fabs(n0) > 0.9) {
    // With a projectile, the end facing the negative first axis is traction free in each component
    // and its velocities are released, whatever the configured end type.
    if (wave->hasProjectile && n0 < 0.0) {
      for (int i = 0; i < d; ++i) {
        T[ti(i)] = 0.0;
        fT[ti(i)] = 1;
      }
      fV.setValue(0);
      return;
    }
    // Index 0 is the end with a negative normal and index 1 the one with a positive normal, for
    // both the wave switch and the boundary type.
    const std::size_t side = n0 > 0.0 ? 1 : 0;
    double O = 0.0;
    int a = 0, b = 0;
    // An end without an incident wave keeps O = 0, so its Neumann or Dirichlet condition becomes
    // homogeneous.
    if (wave->o_shape.hasIncidentWave[side]) {
      double first = 0.0, second = 0.0;
      O = wave->getIncidentValue(valueScratch.space, t, first, second, a, b);
    }
    // B and P are the traction and velocity flags of the component the wave acts on, with K and W
    // as their values. A and Q are the flags for the remaining components, whose prescribed values
    // are zero.
    int B = 0, P = 0, A = 0, Q = 0;
    double K = 0.0, W = 0.0;
    const bcTypeT type = wave->o_shape.endSidesBCType[side];
    switch (type) {
      case bc_Transmitting:
        // A transmitting end prescribes both traction and velocity as zero, in contrast to the
        // other types, which prescribe one of the two per component.
        B = 1, K = 0.0, P = 1, W = 0.0, A = 1, Q = 1;
        break;
      case bc_Neumann:
        B = 1, K = O, P = 0, A = 1, Q = 0;
        break;
      case bc_Dirichlet:
        B = 0, P = 1, W = O;
        // For a vector field the other directions may be left traction free; otherwise their
        // velocity is held at zero.
        if (!scalar && wave->o_shape.otherDirsAretractionFree[side])
          A = 1, Q = 0;
        else
          A = 0, Q = 1;
        break;
      default:
        // A value outside the enumeration has no name to print: its number is written.
        console() << "bcType\t" << static_cast<int>(type) << "\n";
        QB_FATAL("Invalid bcType\n");
    }
    if (scalar) {
      fT[ti(0)] = B;
      if (B == 1) T[ti(0)] = K;
      fV[0] = P;
      if (P == 1) V[0] = W;
      return;
    }
    // Both indices can be set by the wave, and are checked here before they address V and T.
    if (a < 0 || a >= d || b < 0 || b >= d)
      QB_FATAL("the incident wave addresses component " + std::to_string(std::max(a, b)) +
               " beyond the dimension " + std::to_string(d) + "\n");
    // The loop skips b and the wave's own entries are written after it, so they override what the
    // loop gave component a. With d = 2, a = b = 1, a Neumann end and O = 3, component 0 gets zero
    // traction, T[2] = 3 is prescribed, and both velocities are free.
    for (int i = 0; i < d; ++i) {
      if (i == b) continue;
      fT[ti(i)] = A;
      if (A == 1) T[ti(i)] = 0.0;
      fV[i] = Q;
      if (Q == 1) V[i] = 0.0;
    }
    fT[ti(b)] = B;
    if (B == 1) T[ti(b)] = K;
    fV[a] = P;
    if (P == 1) V[a] = W;
    return;
  }
  const int sideBC = wave->sideBC;
  if (scalar) {
    // For a scalar field any side type other than zero Dirichlet, the symmetric one included,
    // becomes traction free.
    if (sideBC == sbc_finiteZeroDirichlet) {
      fV[0] = 1;
      V[0] = 0.0;
    } else {
      fT[ti(0)] = 1;
      T[ti(0)] = 0.0;
    }
    return;
  }
  auto zeroTraction = [&](int i) {
    T[ti(i)] = 0.0;
    fT[ti(i)] = 1;
  };
  auto zeroVelocity = [&](int i) {
    V[i] = 0.0;
    fV[i] = 1;
  };
  if (sideBC == sbc_finiteZeroNeumann) {
    for (int i = 0; i < d; ++i) zeroTraction(i);
  } else if (sideBC == sbc_finiteZeroDirichlet) {
    for (int i = 0; i < d; ++i) zeroVelocity(i);
  } else if (sideBC == sbc_sym) {
    // A symmetric side mixes the two kinds of condition: one velocity component is held at zero
    // and the other components have zero traction, so each component gets exactly one condition.
    const int wmode = wave->wmode;
    if (wmode == 0) {
      for (int i = 1; i < d; ++i) zeroTraction(i);
      zeroVelocity(0);
    } else if (wmode == 1 || wmode == 2) {
      // Mode 2 needs a third component; with d = 2 the velocity write below would go past the end
      // of the vector.
      if (wmode >= d)
        QB_FATAL("the incident wave mode " + std::to_string(wmode) +
                 " addresses velocity component " + std::to_string(wmode) +
                 " beyond the dimension " + std::to_string(d) + "\n");
      zeroTraction(0);
      zeroVelocity(wmode);
      // In three dimensions 3 - wmode is the one component not yet covered: 2 for mode 1 and 1 for
      // mode 2.
      if (d > 2) zeroTraction(3 - wmode);
    }
  }
}

// The result tells the caller whether a source was given, while the tensor is zeroed separately.
// In the reference regime and the ones after it, a false result therefore still leaves a shaped
// source.
bool DiffPhysics::Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                            CellBasisValues&, int e_Index, ValDValReq, int,
                                            intStage) {
  QB_CHECK(phyConf != nullptr, "the diffusion's source needs a run configuration\n");
  DiffSubConfig& sub = subConfig();
  if (isCoupledDiffusion(sub)) return true;
  const GPDescriptor& desc = peParent != nullptr ? peParent->phyDesc : fldVals.desc;
  const int d = spaceDim();
  const double t = pointSpaceAndTime(crds, d);
  if (phyConf->slabInstant != nullptr) {
    valueScratch.sources.clear();
    const bool given = phyConf->slabInstant->getSourceValues(subConfigIndex, desc,
                                                             valueScratch.spaceList, t,
                                                             valueScratch.sources);
    // An instant that supplies no entries returns its own answer here, before the source field is
    // shaped or zeroed.
    if (!given || valueScratch.sources.empty()) return given;
    // A slab source is a momentum source; this physics' source is per unit density.
    QB_FATAL("Multiply the value by rho0\n");
  }
  vTensor<double>& source = fldVals.cVal.getFieldValue(PhyFldC(sub.fieldId, Src), e_Index);
  if (sub.isScalarField)
    source.setOrderType(0, tenFULL);
  else
    source.setOrderDimType(1, d, tenFULL);
  source.setValue(0.0);
  if (sub.phyExactRefSlnsMode != 1) {
    const FlagDataEntry* entry = nullptr;
    const int number = sub.descData.getFlagDataType5(desc, entry);
    // The source is zero on this path either way; true is returned only without an incident wave
    // and with a source data number below 2.
    return !sub.incidentWave && number < 2;
  }
  PhyRefSln& ref = sub.refSln;
  if (!ref.providesSource()) return false;
  const bool given = ref.computeSource(desc.getFlag(), valueScratch.x, t, valueScratch.value);
  const int n = sub.isScalarField ? 1 : d;
  requireReferenceEntries(valueScratch.value.size(), n, "computeSource", "source values");
  // The flat index serves both shapes: one entry for a scalar field, d for a vector field. The
  // values are copied even when computeSource returned false.
  for (int i = 0; i < n; ++i) source[i] = valueScratch.value[static_cast<std::size_t>(i)];
  return given;
}

// A missing database, descriptor, key or value is reported as false with target untouched, so the
// caller can look elsewhere. The flag accessor below stops the run instead.
bool DiffPhysics::getMatDBScalarPhysics(const GPDescriptor& desc, ptCoords&, int, int key,
                                        vTensor<double>& target, int, int) {
  DiffSubConfig& sub = subConfig();
  const PhyMatPtData* data = sub.matPtDatabase ? sub.matPtDatabase->findData(desc) : nullptr;
  if (data == nullptr) return false;
  const auto it = data->properties.find(key);
  if (it == data->properties.end() || it->second.isEmpty()) return false;
  target = it->second;
  return true;
}

bool DiffPhysics::getMatFlagsPhysics(const GPDescriptor& desc, int, int, const flagData<double>*,
                                     int flagKey, vTensor<int>& target) {
  DiffSubConfig& sub = subConfig();
  const PhyMatPtData* data = sub.matPtDatabase ? sub.matPtDatabase->findData(desc) : nullptr;
  // Without data the iterator is only a placeholder and must not be compared or dereferenced; the
  // null test has to stay first in the condition below.
  const auto it = data == nullptr ? std::map<int, vTensor<int>>::const_iterator()
                                  : data->flags.find(flagKey);
  if (data == nullptr || it == data->flags.end() || it->second.isEmpty()) {
    std::ostringstream text;
    text << "the diffusion material of descriptor " << desc << " has no flag " << flagKey << "\n";
    QB_FATAL(text.str());
  }
  target = it->second;
  return true;
}

}  // namespace qb
