// Initial, boundary, incident and source values of the electromagnetic physics for its specific
// problems. The source of the data is chosen in a fixed order: the running slab instant, the exact
// or reference solution, an incident-wave set-up, then the built-in problem selected by icbcNo
// (small test geometries with fixed formulas).
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/waveslabsolveroneinstant.h"
#include "incident/physcatteringincident.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/em/emauxfunctions_poly.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"

namespace qb {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The keys under which a slab instant hands over total E and H.
const PhyFldC kTotalE(pf_EMEt, Val);
const PhyFldC kTotalH(pf_EMHt, Val);

EMSubConfig& emSubConfigOf(int index) {
  auto* sub = dynamic_cast<EMSubConfig*>(&subConfigOfPhysics(index));
  QB_CHECK(sub != nullptr,
           "the electromagnetic physics needs an electromagnetic sub-configuration\n");
  return *sub;
}

// The point's space part (also as a list) and its time.
struct PointParts {
  VECTOR space;
  std::vector<double> spaceList;
  double t = 0.0;

  double x() const { return space.extent(0) > 0 ? space(0) : 0.0; }
  double y() const { return space.extent(0) > 1 ? space(1) : 0.0; }
};

// Kept per thread so that points allocate nothing once the sizes are reached.
PointParts& pointOf(ptCoords& crds) {
  thread_local PointParts parts;
  crds.update();
  parts.t = crds.XC.getSpaceAndTime(parts.space);
  const int n = parts.space.extent(0);
  parts.spaceList.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) parts.spaceList[static_cast<std::size_t>(i)] = parts.space(i);
  return parts;
}

void zeroVector(vTensor<double>& v) {
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != 3) v.setOrderDimType(1, 3, tenFULL);
  v.setValue(0.0);
}

void zeroFlags(vTensor<int>& v) {
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != 3) v.setOrderDimType(1, 3, tenFULL);
  v.setValue(0);
}

// Flags that are unset (empty or not 3 entries) become a zero 3-vector; set ones keep theirs.
void shapeFlags(vTensor<int>& v) {
  if (v.isEmpty() || v.getOrder() != 1 || v.numComponents() != 3) zeroFlags(v);
}

void setAll(vTensor<int>& v, int value) {
  for (int i = 0; i < 3; ++i) v[i] = value;
}

// The maps handed to the slab instant are kept from point to point, and the instant writes its
// entries into them in place, so that a warm point allocates no map nodes. What an earlier point
// left is zeroed first (shape and storage kept): an entry the instant does not write again gives
// zeros, never an earlier point's values.
template <class T> void zeroEntries(std::map<PhyFldC, vTensor<T>>& entries) {
  for (auto& entry : entries)
    if (!entry.second.isEmpty()) entry.second.setValue(T(0));
}

bool copyFound(const std::map<PhyFldC, vTensor<double>>& values, const PhyFldC& key,
               vTensor<double>& target) {
  const auto it = values.find(key);
  if (it == values.end() || it->second.isEmpty()) return false;
  target.assignValues(it->second);
  return true;
}

[[noreturn]] void unlistedInitialProblem() {
  QB_FATAL("IC function for specific problems is not implemented. If emICApplicationMode != "
           "femFT_tot emICApplicationMode must change below. EValues, and HValues must be "
           "specified.\n");
}

// The coordinate D of the 50-59 boundary loads, defined on the boundary flags 12 to 15 only.
double loadCoordinate(int bcType, int flag, const PointParts& p) {
  switch (flag) {
  case 15: return p.y();
  case 13: return -p.y();
  case 14: return p.x();
  case 12: return -p.x();
  default:
    QB_FATAL("boundary load " + std::to_string(bcType) + " has no coordinate on boundary flag " +
             std::to_string(flag) + " (it is defined on the flags 12 to 15)\n");
  }
}

bool endsIn(int flag, int digit) { return (flag - 10 - digit) % 10 == 0; }

}  // namespace

double EMPhysics::specificLoadRamp(double t, double rampTime) {
  if (t >= rampTime) return 1.0;
  // Before a ramp that has no length (or no start) the load is off.
  if (!(rampTime > 0.0)) return 0.0;
  const double s = t / rampTime;
  return (3.0 - 2.0 * s) * s * s;
}

bool EMPhysics::computeSpecificICValues(const GPDescriptor& elementDesc, ptCoords& crds,
                                        vTensor<double>& E, vTensor<double>& H, int mode) {
  QB_CHECK(phyConf != nullptr, "the electromagnetic initial values need a run configuration\n");
  EMSubConfig& sub = emSubConfigOf(subConfigIndex);
  const PointParts& p = pointOf(crds);

  if (phyConf->slabInstant != nullptr) {
    thread_local std::map<PhyFldC, vTensor<double>> given;
    zeroEntries(given);
    phyConf->slabInstant->getInitialConditionValues(subConfigIndex, p.spaceList, given);
    const bool foundE = copyFound(given, kTotalE, E);
    const bool foundH = copyFound(given, kTotalH, H);
    return !foundE && !foundH;
  }
  if (sub.hasExactSolution()) {
    if (mode == 11) return true;
    thread_local PhyFldCKeyedMap<vTensor<double>> exact;
    exact.clear();
    bool done = false;
    computeAppliedFieldValues(elementDesc, crds, 1, exact, p.space.extent(0), Val, false, false,
                              false, done);
    vTensor<double>* targets[2] = {&E, &H};
    for (int f = 0; f < 2; ++f) {
      // The exact values are total fields; FEM entries win where an evaluation gives them.
      auto it = exact.find(PhyFldC(sub.U[EMPhysics::kFEM][f].phyF, Val));
      if (it == exact.end() || it->second.isEmpty())
        it = exact.find(PhyFldC(sub.U[EMPhysics::kTotal][f].phyF, Val));
      if (it == exact.end() || it->second.isEmpty())
        QB_FATAL("the exact solution gives no initial value of field " + std::to_string(f) + "\n");
      targets[f]->assignValues(it->second);
    }
    return false;
  }

  zeroVector(E);
  zeroVector(H);
  if (sub.incidentWave) return true;
  const int flag = elementDesc.getFlag();
  switch (sub.descData.icbcNo) {
  case 10:
    if (flag == 2 || flag == 3) return true;
    if (flag != 1) unlistedInitialProblem();
    H(2) = std::cos(16.0 * kPi * p.y() / 2.0) * std::cos(16.0 * kPi * p.x() / 2.0);
    return false;
  case 12: {
    const double X = p.x() - 0.6, Y = p.y();
    const double gx = std::exp(X * X / -0.045), gy = std::exp(Y * Y / -0.045);
    H(0) = gx * Y / -0.0225 * gy;
    H(1) = gy * X / 0.0225 * gx;
    return false;
  }
  case 13:
  case 14:
  case 50: case 51: case 52: case 53: case 54:
  case 55: case 56: case 57: case 58: case 59:
    return true;
  case 15:
    H(2) = 0.0;
    return false;
  case 16:
    H(2) = 1.0 - 0.5 * p.x() * p.x();
    return false;
  default:
    unlistedInitialProblem();
  }
}

int EMPhysics::computeSpecificBCValues(const GPDescriptor& boundaryDesc,
                                       const GPDescriptor& otherDesc, ptCoords& crds,
                                       vTensor<double>& E, vTensor<int>& EFlags,
                                       vTensor<double>& H, vTensor<int>& HFlags, int& mode,
                                       const std::vector<double>& normal, int bcType,
                                       bool requestFlag, int& given) {
  QB_CHECK(phyConf != nullptr, "the electromagnetic boundary values need a run configuration\n");
  PhyConfig& run = *phyConf;
  EMSubConfig& sub = emSubConfigOf(subConfigIndex);
  const PointParts& p = pointOf(crds);
  const int flag = boundaryDesc.getFlag();
  mode = 0;

  if (run.slabInstant != nullptr) {
    thread_local std::map<PhyFldC, vTensor<double>> values;
    thread_local std::map<PhyFldC, vTensor<int>> flags;
    zeroEntries(values);
    zeroEntries(flags);
    bool exactAtDescriptor = false;
    run.slabInstant->getEssentialBCValues(subConfigIndex, boundaryDesc, otherDesc, p.spaceList,
                                          p.t, flags, values, exactAtDescriptor, 0, normal);
    // A field the instant does not prescribe stays free.
    vTensor<double>* targets[2] = {&E, &H};
    vTensor<int>* targetFlags[2] = {&EFlags, &HFlags};
    const PhyFldC keys[2] = {kTotalE, kTotalH};
    for (int f = 0; f < 2; ++f) {
      zeroVector(*targets[f]);
      zeroFlags(*targetFlags[f]);
      copyFound(values, keys[f], *targets[f]);
      const auto it = flags.find(keys[f]);
      if (it != flags.end() && !it->second.isEmpty()) targetFlags[f]->assignValues(it->second);
    }
    return 0;
  }

  if (sub.hasExactSolution()) {
    if (bcType != 11) {
      // The exact fields prescribe the boundary as total-field values (mode 0); the flags keep
      // the components the exact solution gives.
      int exactCount = 0;
      bool ratesSet = false;
      computeBCTotalField(boundaryDesc, otherDesc, crds, 1, 0, nullptr, E, H, EFlags, HFlags,
                          bcRatesWanted_, bcRates_[0], bcRates_[1], exactCount, ratesSet);
      bcRatesSet_ = ratesSet;
      return 0;
    }
    shapeFlags(EFlags);
    shapeFlags(HFlags);
    if (flag == 4) {
      setAll(EFlags, 1);
      if (E.isEmpty() || E.numComponents() != 3) zeroVector(E);
      E(2) = 1.0;
    } else if (flag == 5) {
      setAll(EFlags, 1);
    } else {
      setAll(HFlags, 1);
      if (requestFlag) given = 0;
    }
    return 0;
  }

  zeroVector(E);
  zeroVector(H);
  shapeFlags(EFlags);
  shapeFlags(HFlags);

  if (sub.incidentWave) {
    const double nx = normal.empty() ? 0.0 : normal[0];
    if (std::fabs(nx) > 0.9) {
      setAll(EFlags, 1);
      setAll(HFlags, 1);
    } else {
      switch (sub.incidentWave->wmode) {
      case 2: setAll(HFlags, 1); break;  // H is zero already
      case 1: setAll(EFlags, 1); break;  // E is zero already
      default: QB_FATAL("Invalid wmode\n");
      }
    }
    if (requestFlag) given = 1;
    return 0;
  }
  if (bcType == 10) {
    setAll(EFlags, 1);
    setAll(HFlags, 1);
    if (requestFlag) given = 1;
    return 0;
  }

  const double r = specificLoadRamp(p.t, run.rampTime);
  const int icbcNo = sub.descData.icbcNo;
  switch (icbcNo) {
  case 12:
    if (flag == 2) setAll(EFlags, 1);
    if (flag == 3) {
      setAll(EFlags, 1);
      setAll(HFlags, 1);
    }
    if (requestFlag && (flag == 2 || flag == 3)) given = 1;
    return 0;
  case 13:
  case 14:
    if (flag == 4) {
      HFlags[2] = 0;
      EFlags[1] = 0;
    } else {
      HFlags[2] = 1;
      H(2) = (2.0 * p.x() - 1.5) * r;
      if (icbcNo == 13) H(2) = -H(2);
    }
    return 0;
  case 15: {
    HFlags[2] = 0;
    setAll(EFlags, 1);
    if (flag == 4) {
      // Read at every call: the next script of a batch may change them.
      const double p0 = run.loadParameters[0], p2 = run.loadParameters[2];
      if (p0 == 0.0)
        QB_FATAL("boundary problem 15 needs a nonzero width (first problem parameter)\n");
      const double G = (p.x() - p.t * p2) / p0;
      const double A = -(1.5 * 0.8) / std::sqrt(p0 * 2.0 * kPi * p0);
      E(1) = A * std::exp(-G * G / 2.0);
    }
    return 0;
  }
  case 16:
    if (flag == 3) {
      H(2) = 0.5 / (p.t + 1.0);
      setAll(HFlags, 1);
    } else {
      setAll(EFlags, 1);
    }
    return 0;
  case 50: case 51: case 52: case 53: case 54:
  case 55: case 56: case 57: case 58: case 59: {
    const int v = bcType < 55 ? bcType - 50 : bcType - 55;
    switch (v) {
    case 0:
      if (endsIn(flag, 5)) {
        HFlags[2] = 1;
        H(2) = 0.0;
      } else {
        EFlags[1] = 1;
        E(1) = endsIn(flag, 3) ? r : 0.0;
      }
      break;
    case 1: {
      const double q = (flag == 15 || flag == 13) ? p.y() : p.x();
      HFlags[2] = 1;
      H(2) = std::cos(kPi * q / 4.0) * r * r;
      break;
    }
    case 2: {
      const double D = loadCoordinate(bcType, flag, p);
      HFlags[2] = 1;
      H(2) = ((D + 2.0) / 4.0 + 1.0) * r;
      break;
    }
    case 3: {
      // The flags 2 and 5, whose value the formula negates, have no coordinate and stop first.
      const double D = loadCoordinate(bcType, flag, p);
      EFlags[1] = 1;
      E(1) = ((D + 2.0) / 4.0 + 1.0) * r;
      break;
    }
    default:
      break;
    }
    return 0;
  }
  default:
    QB_FATAL("BC function for specific problems is not implemented\n");
  }
}

void EMPhysics::computeSpecificIncidentField(ptCoords& crds, int materialFlag,
                                             const FlagDataEntry* record, int loadNumber,
                                             vTensor<double>& incidentE,
                                             vTensor<double>& incidentEDT) {
  if (loadNumber != -1) QB_FATAL("Given load number is not implemented yet\n");
  if (materialFlag != 1) return;
  const double omega = record != nullptr ? record->getData(0) : 0.0;
  const PointParts& p = pointOf(crds);
  if (incidentE.isEmpty() || incidentE.numComponents() != 3) zeroVector(incidentE);
  if (incidentEDT.isEmpty() || incidentEDT.numComponents() != 3) zeroVector(incidentEDT);
  const double half = omega * p.t / 2.0;
  const double s = std::sin(half);
  const double s5 = s * s * s * s * s;
  incidentE(1) = s5 * s;
  incidentEDT(1) = s5 * (6.0 * 0.5 * omega * std::cos(half));
}

bool EMPhysics::getReferenceSourceValues(const GPDescriptor& desc, ptCoords& crds,
                                         vTensor<double>& JE, vTensor<double>& JH) {
  QB_CHECK(phyConf != nullptr, "the electromagnetic sources need a run configuration\n");
  EMSubConfig& sub = emSubConfigOf(subConfigIndex);
  if (phyConf->slabInstant != nullptr) {
    const PointParts& p = pointOf(crds);
    thread_local std::vector<vTensor<double>> sources;
    sources.clear();
    const bool ok =
        phyConf->slabInstant->getSourceValues(subConfigIndex, desc, p.spaceList, p.t, sources);
    vTensor<double>* targets[2] = {&JE, &JH};
    int copied = 0;
    for (std::size_t k = 0; k < sources.size() && k < 2; ++k)
      if (!sources[k].isEmpty()) {
        targets[k]->assignValues(sources[k]);
        ++copied;
      }
    return ok && copied > 0;
  }
  if (!sub.hasExactSolution()) return false;
  // A reference solution supplies no source currents.
  if (sub.phyExactRefSlnsMode == 1) return false;
  // Only the polynomial fields carry source currents.
  if (sub.descData.icbcNo != 1 || sub.descData.polySolnFld == nullptr) return false;
  thread_local PhyFldCKeyedMap<vTensor<double>> exact;
  thread_local VECTOR space;
  exact.clear();
  int formulationIndex = 0;
  double t = 0.0;
  const int dim = peParent != nullptr ? peParent->getSpaceDim() : phyConf->coordMng.spaceDim;
  const int status = evaluateEMPolyFields(*this, desc, crds, *sub.descData.polySolnFld, exact,
                                          formulationIndex, true, dim, space, t, Val, true, true);
  if (status != 0) return false;
  vTensor<double>* targets[2] = {&JE, &JH};
  for (int k = 0; k < 2; ++k) {
    const auto it = exact.find(PhyFldC(sub.JTotals[k].phyF, Proj));
    if (it == exact.end() || it->second.isEmpty()) return false;
    targets[k]->assignValues(it->second);
  }
  return true;
}

}  // namespace qb
