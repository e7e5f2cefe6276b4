// Initial values and the momentum source of the solid at a point, chosen by the first regime
// that applies: a slab-solver instant, the reference solution, the uniform-stress load, an
// incident-wave run, then the element's load number (ICBC).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/phydescriptordata.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/sinemodefields.h"
#include "config/waveslabsolveroneinstant.h"
#include "incident/physcatteringincident.h"
#include "numerics/ptcoords.h"
#include "physics/core/diffphysics.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slreferencevalues.h"
#include "physics/sl/slsubconfig.h"

namespace qb {

namespace {

// Keys under which this code reads and writes the point's fields: a field together with its value,
// time rate or source slot.
const PhyFldC kDispVal(pf_Disp, Val);
const PhyFldC kDispDT(pf_Disp, DT);
const PhyFldC kVelVal(pf_Vel, Val);
const PhyFldC kStrainVal(pf_StrnL, Val);
const PhyFldC kVelSrc(pf_Vel, Src);

// Descriptor flag of the incident-wave projectile region.
constexpr int kProjectileRegionFlag = 1001;

// The point's space part (as a list too) and time.
double spaceAndTime(ptCoords& crds, VECTOR& space, std::vector<double>& spaceList) {
  // The update comes before the read, so that space and time are taken from refreshed coordinates.
  // The list is resized to the extent of space, so a reused list keeps no surplus entries from an
  // earlier point.
  crds.update();
  const double t = crds.XC.getSpaceAndTime(space);
  spaceList.resize(static_cast<std::size_t>(space.extent(0)));
  for (int i = 0; i < space.extent(0); ++i) spaceList[static_cast<std::size_t>(i)] = space(i);
  return t;
}

// A missing coordinate counts as 0, so callers may ask for y on a 1-D element without reading past
// the end.
double coordinate(const VECTOR& space, int i) { return i < space.extent(0) ? space(i) : 0.0; }

// The maps handed to the slab instant are kept from point to point, and the instant writes its
// entries into them in place, so that a warm point allocates no map nodes. What an earlier point
// left is zeroed first (shape and storage kept): an entry the instant does not write again gives
// zeros, never an earlier point's values.
void zeroEntries(std::map<PhyFldC, vTensor<double>>& entries) {
  for (auto& entry : entries)
    if (!entry.second.isEmpty()) entry.second.setValue(0.0);
}

// target := source's entry for key when present and not empty.
void copyEntry(const std::map<PhyFldC, vTensor<double>>& source, const PhyFldC& key,
               vTensor<double>& target) {
  // A missing or empty entry leaves target as it was; the callers here have zeroed it beforehand,
  // so it then stays zero.
  const auto it = source.find(key);
  if (it != source.end() && !it->second.isEmpty()) target.assignValues(it->second);
}

}  // namespace

// Shapes and zeroes displacement, velocity and strain, then lets the first matching regime fill
// them and returns. The order of the tests is therefore the priority: with both a slab instant and
// a reference solution present, the slab instant decides. Every normal return is true, also when
// the state stays zero.
bool SLPhysics::Compute_InitialConditionPhysics(const std::vector<double>&,
                                                const std::vector<PhyFldC>&, ptCoords& crds,
                                                PhyFieldVals& fldVals, CellBasisValues&,
                                                intStage) {
  QB_CHECK(phyConf != nullptr, "the solid's initial values need a run configuration\n");
  SLSubConfig& sub = subConfig();
  const GPDescriptor& desc = peParent != nullptr ? peParent->phyDesc : fldVals.desc;
  const int d = spaceDim();
  const bool antiPlane = solid.antiPlaneShear;
  // Per-thread scratch that keeps its storage between points; spaceAndTime rewrites both on each
  // call.
  thread_local VECTOR space;
  thread_local std::vector<double> spaceList;
  const double t = spaceAndTime(crds, space, spaceList);

  PhyElementFields& f = fldVals.cVal;
  vTensor<double>& U = f.getFieldValue(kDispVal, 1);
  vTensor<double>& V = f.getFieldValue(kVelVal, 1);
  vTensor<double>& e = f.getFieldValue(kStrainVal, 1);
  // In the anti-plane case the displacement is a scalar and the strain a vector of d entries;
  // in-plane they are a vector and a symmetric tensor. Later code chooses between U() and U(i) on
  // this basis.
  U.setOrderDimType(antiPlane ? 0 : 1, d, tenFULL);
  V.setOrderDimType(antiPlane ? 0 : 1, d, tenFULL);
  if (antiPlane)
    e.setOrderDimType(1, d, tenFULL);
  else
    e.setOrderDimType(2, d, tenSYM);
  // Zeroing comes before the regimes because several of them write just some components, or none.
  U.setValue(0.0);
  V.setValue(0.0);
  e.setValue(0.0);

  if (phyConf->slabInstant != nullptr) {
    thread_local std::map<PhyFldC, vTensor<double>> given;
    zeroEntries(given);
    phyConf->slabInstant->getInitialConditionValues(subConfigIndex, spaceList, given);
    // The instant decides which fields it gives, so its entries are written by their own keys,
    // which may go beyond the three prepared above. Empty ones are skipped.
    for (const auto& entry : given)
      if (!entry.second.isEmpty()) f.getFieldValue(entry.first, 1).assignValues(entry.second);
    return true;
  }
  if (sub.phyExactRefSlnsMode == 1) {
    PhyRefSln& ref = sub.refSln;
    SLReferencePoint& r = referencePoint();
    // start prepares the shared reference point before computeIC fills it. The size checks must
    // then precede the indexing below, since value, rate and rows are read without bounds checks.
    r.start(space, d, ref.providesIC());
    ref.computeIC(desc.getFlag(), r.x, t, r.value, r.rate, r.rows);
    const int n = antiPlane ? 1 : d;
    requireReferenceEntries(r.value.size(), n, "computeIC", "displacement values");
    requireReferenceEntries(r.rate.size(), n, "computeIC", "velocity values");
    requireReferenceRows(r.rows, n, d, "computeIC");
    if (antiPlane) {
      U() = r.value[0];
      V() = r.rate[0];
      for (int i = 0; i < d; ++i) e(i) = r.rows[0][static_cast<std::size_t>(i)];
      return true;
    }
    for (int i = 0; i < d; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      U(i) = r.value[k];
      V(i) = r.rate[k];
      // Just the upper triangle is read, as e is symmetric: for d = 2 the entries (0,0), (0,1) and
      // (1,1). The rows must therefore already hold strain components, not an unsymmetric
      // displacement gradient.
      for (int j = i; j < d; ++j) e(i, j) = r.rows[k][static_cast<std::size_t>(j)];
    }
    return true;
  }
  if (sub.uniStress.active) {
    // The uniform-stress load is a plane in-plane state.
    if (antiPlane) QB_FATAL("the uniform-stress load needs the in-plane solid\n");
    thread_local std::vector<double> displacement, velocity, strain;
    sub.uniStress.getInitialValues(coordinate(space, 0), d > 1 ? coordinate(space, 1) : 0.0, t,
                                   &displacement, &velocity, &strain, nullptr);
    // The shortest of the three sizes limits the copy; components beyond it keep their zero.
    const int n = std::min(d, static_cast<int>(std::min(displacement.size(), velocity.size())));
    for (int i = 0; i < n; ++i) {
      U[i] = displacement[static_cast<std::size_t>(i)];
      V[i] = velocity[static_cast<std::size_t>(i)];
    }
    // The strain list is ordered e00, e11, e01. at() throws if the list is too short.
    e(0, 0) = strain.at(0);
    if (d > 1) {
      e(1, 1) = strain.at(1);
      e(0, 1) = strain.at(2);
    }
    return true;
  }
  if (sub.incidentWave) {
    const IncidentWaveC& wave = *sub.incidentWave;
    if (wave.hasProjectileVel && desc.getFlag() == kProjectileRegionFlag &&
        coordinate(space, 0) < 0.0) {
      // Points in the projectile region with x strictly below 0 start with the projectile
      // velocity; a point at x = 0, or in another region, stays at rest. Displacement and strain
      // remain zero.
      const int n = std::min(V.numComponents(), static_cast<int>(wave.projectileVel.size()));
      for (int j = 0; j < n; ++j) V[j] = wave.projectileVel[static_cast<std::size_t>(j)];
    }
    return true;
  }

  const FlagDataEntry* entry = nullptr;
  // The initial state takes its load number from data type 3, whereas the source below uses type
  // 5, so the two can differ for one element.
  const int icbc = sub.descData.getFlagDataType3(desc, entry);
  switch (icbc) {
  case 0:
    // A fixed test state: in 2-D the displacement is (1, 2), with zero velocity and strain.
    for (int i = 0; i < std::min(3, U.numComponents()); ++i) U[i] = 1.0 + i;
    break;
  case 1:
  case 2: {
    const double rho = computePhysicsScalarValue0(*this, desc, crds, 1);
    // The scratch map is shared with the source method, so it is cleared before evaluation;
    // otherwise copyEntry could pick up a field left by another point.
    analyticScratch.clear();
    if (icbc == 1) {
      if (!sub.descData.polySolnFld) QB_FATAL("ICBC 1 needs the polynomial solution fields\n");
      evaluatePolyFields(*this, desc, crds, 1, *sub.descData.polySolnFld, analyticScratch, 1, rho,
                         d, space, t, Val);
    } else {
      if (!sub.descData.genLoadData) QB_FATAL("ICBC 2 needs the sine-mode load fields\n");
      evaluateSenData(*this, desc, crds, 1, *sub.descData.genLoadData, analyticScratch, 1, rho, d,
                      space, t, Val);
    }
    copyEntry(analyticScratch, kDispVal, U);
    copyEntry(analyticScratch, kVelVal, V);
    copyEntry(analyticScratch, kStrainVal, e);
    break;
  }
  default: {
    // The last four arguments request displacement, velocity and strain but no source, so noSource
    // merely fills the parameter.
    if (sub.hasExactSolution()) {
      thread_local vTensor<double> noSource;
      computeAnalyticFields(icbc, desc, crds, 1, U, V, e, noSource, d, space, t, true, true, true,
                            false);
      return true;
    }
    // The anti-plane velocity has a single component, so this return must come before V[1] is
    // touched.
    if (antiPlane) return true;
    if (icbc == 225) {
      if (d < 2)
        QB_FATAL("ICBC 225 sets velocity component 1, beyond the element's dimension " +
                 std::to_string(d) + "\n");
      const double y = coordinate(space, 1);
      // A velocity in y that grows linearly with y: with y = 0.5 and a load parameter of 4, V[1]
      // is 2. loadParameters must hold at least one entry.
      V[1] = y * phyConf->loadParameters[0];
      if (debugInitialValueLines) console() << y << "\n";
    }
    break;
  }
  }
  // The displacement rate of an initial state is its velocity.
  f.getFieldValue(kDispDT, 1).assignValues(V);
  return true;
}

// Writes the momentum source at the point and returns whether one counts as given. The regimes are
// tested in the same order as for the initial values.
bool SLPhysics::Compute_SourceTermPhysics(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues&, int e_Index, ValDValReq, int,
                                          intStage) {
  QB_CHECK(phyConf != nullptr, "the solid's source needs a run configuration\n");
  SLSubConfig& sub = subConfig();
  const GPDescriptor& desc = peParent != nullptr ? peParent->phyDesc : fldVals.desc;
  const int d = spaceDim();
  thread_local VECTOR space;
  thread_local std::vector<double> spaceList;
  const double t = spaceAndTime(crds, space, spaceList);
  PhyElementFields& f = fldVals.cVal;

  if (phyConf->slabInstant != nullptr) {
    thread_local std::vector<vTensor<double>> sources;
    sources.clear();
    const bool given =
        phyConf->slabInstant->getSourceValues(subConfigIndex, desc, spaceList, t, sources);
    // Just the first tensor is used. Without a usable one the source field is not written here,
    // and the instant's answer is passed on.
    if (given && !sources.empty() && !sources.front().isEmpty()) {
      f.getFieldValue(kVelSrc, e_Index).assignValues(sources.front());
      sources.clear();
      return true;
    }
    sources.clear();
    return given;
  }

  vTensor<double>& source = f.getFieldValue(kVelSrc, e_Index);
  if (solid.antiPlaneShear)
    source.setOrderType(0, tenFULL);
  else
    source.setOrderDimType(1, d, tenFULL);
  // From here on a return of false leaves a zero source of the right shape, not the values of an
  // earlier evaluation.
  source.setValue(0.0);

  if (sub.phyExactRefSlnsMode == 1) {
    PhyRefSln& ref = sub.refSln;
    SLReferencePoint& r = referencePoint();
    r.start(space, d, ref.providesSource());
    const bool given = ref.computeSource(desc.getFlag(), r.x, t, r.value);
    const int n = solid.antiPlaneShear ? 1 : d;
    requireReferenceEntries(r.value.size(), n, "computeSource", "source values");
    // The values are copied whatever computeSource answered, so n entries are required even when
    // given is false.
    for (int i = 0; i < n; ++i) source[i] = r.value[static_cast<std::size_t>(i)];
    return given;
  }
  const FlagDataEntry* entry = nullptr;
  const int icbc = sub.descData.getFlagDataType5(desc, entry);
  // Tested before the load numbers, so a uniform-stress or incident-wave run has no source even if
  // the element carries a number that would give one.
  if (sub.uniStress.active || sub.incidentWave || icbc == 0) return false;
  if (icbc == 1) {
    if (!sub.descData.polySolnFld) QB_FATAL("ICBC 1 needs the polynomial solution fields\n");
    const double rho = computePhysicsScalarValue0(*this, desc, crds, e_Index);
    analyticScratch.clear();
    evaluatePolyFields(*this, desc, crds, e_Index, *sub.descData.polySolnFld, analyticScratch, 2,
                       rho, d, space, t, Val);
    copyEntry(analyticScratch, kVelSrc, source);
    return true;
  }
  if (sub.hasExactSolution()) {
    // The mirror image of the initial-value call: the source alone is requested, and u, v and
    // strain are placeholders.
    thread_local vTensor<double> u, v, strain;
    return computeAnalyticFields(icbc, desc, crds, e_Index, u, v, strain, source, d, space, t,
                                 false, false, false, true);
  }
  if (solid.antiPlaneShear) return false;
  if (icbc == 5) {
    // A source of -5 acts on the last space component, index 1 in 2-D, provided the scale
    // parameter is negative; zero or above means no source.
    if (phyConf->scaleParameter >= 0.0) return false;
    source[d - 1] = -5.0;
    return true;
  }
  if (icbc == 230) {
    // Linear in time and in x, with a change of sign at x = 1/3: for t = 0.5 it is -1 at x = 0 and
    // 2 at x = 1.
    source[0] = -2.0 * t * (1.0 - 3.0 * coordinate(space, 0));
    return true;
  }
  // A negative number gives a zero source that counts as given.
  return icbc < 0;
}

}  // namespace qb
