// The boundary values of the solid physics at a point of a boundary facet.
#include <cmath>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/keptmapnodes.h"
#include "config/phyconfig.h"
#include "config/phydescriptordata.h"
#include "config/phymatptdatabase.h"
#include "config/waveslabsolveroneinstant.h"
#include "incident/physcatteringincident.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/sinemodefields.h"
#include "physics/core/diffphysics.h"
#include "physics/element/phyelementbase.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slboundaryloads.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slreferencevalues.h"
#include "physics/sl/slsubconfig.h"

namespace qb {

namespace {

// The entry of key shaped as order `order` of dimension d (reshaped, to zeros, only when its
// shape differs). A new entry takes a node a cleared map kept (a point's flags are cleared at
// every point).
template <class T>
vTensor<T>& shapedEntry(std::map<PhyFldC, vTensor<T>>& entries, const PhyFldC& key, int order,
                        int d) {
  vTensor<T>& t = entryKeepingNodes(entries, key);
  // An empty tensor never counts as fitting, even for order 0. The dimensions are read only once
  // the order matches, so the data pointer of an empty tensor is not followed.
  bool same = !t.isEmpty() && t.getOrder() == order;
  if (same && order > 0) {
    const int* dims = t.data->dimensionEntries();
    for (int k = 0; k < order; ++k) same = same && dims[k] == d;
  }
  // A tensor that already fits is handed back with its contents, so a caller that writes just some
  // components leaves the others as the entry held them.
  if (!same) t.setOrderDimType(order, d, tenFULL);
  return t;
}

[[noreturn]] void componentBeyondDimension(const std::string& what, int icbc, int flag,
                                           const std::string& component, int d) {
  QB_FATAL(what + " " + std::to_string(icbc) + " on boundary flag " + std::to_string(flag) +
           " addresses " + component + " beyond the dimension " + std::to_string(d) + "\n");
}

// The trapezoid of load 232: rise over T, hold H, fall over T (H < 0: the fixed profile).
double trapezoidLoad(double t, double A, double H, double T) {
  // T is not used here. With A = 2 the load is 1 at t = 2.5, 2 at t = 10, 2 * 12.5 / 25 = 1 at t =
  // 27.5 and 0 from t = 40 on.
  if (H < 0.0) {
    if (t < 5.0) return A * t / 5.0;
    if (t < 15.0) return A;
    if (t < 40.0) return A * (40.0 - t) / 25.0;
    return 0.0;
  }
  // With A = 4, H = 3 and T = 2 the load is 2 at t = 1, holds 4 from t = 2 to t = 5, is 4 * (7 -
  // 6) / 2 = 2 at t = 6 and 0 from t = 7 on. For t >= 0 a T of 0 reaches neither division: the
  // load is A until H and then 0.
  if (t < T) return A * t / T;
  if (t < T + H) return A;
  if (t < 2.0 * T + H) return A * (2.0 * T + H - t) / T;
  return 0.0;
}

}  // namespace

// The numbered steps are tried in order and the first that applies writes its entries and returns,
// so their order is their precedence: a slab instant hides the reference solution, and both hide
// the uniform stress, the incident wave and the ICBC number. A flag of 1 prescribes a component, 0
// leaves it free. Many branches write just the components they prescribe; the rest keep what the
// maps held. Anti-plane shear stores velocity as a scalar and stress as a vector, otherwise they
// are a vector and a d x d matrix.
void SLPhysics::Compute_BCValues(const GPDescriptor& facetDesc, const GPDescriptor& elementDesc,
                                 ptCoords& crds, const std::vector<PhyFldC>& fieldKeys,
                                 std::map<PhyFldC, vTensor<double>>& values,
                                 std::map<PhyFldC, vTensor<int>>& flags, int icbcNumber,
                                 bool exactAtDescriptor, int facetKind,
                                 const std::vector<double>& normal) {
  QB_CHECK(phyConf != nullptr, "solid boundary values without a run configuration\n");
  PhyConfig& run = *phyConf;
  SLSubConfig& sub = subConfig();
  // The scratch outlives the call, so its vectors keep their storage from point to point; whatever
  // a step reads from them must be set again for this point.
  BoundaryScratch& w = boundaryScratch;
  crds.update();
  const double t = crds.XC.getSpaceAndTime(w.space);
  const int boundaryFlag = facetDesc.getFlag();

  // 1. A slab-solver instant gives every value.
  if (run.slabInstant != nullptr) {
    const int n = static_cast<int>(w.space.size());
    w.spaceList.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) w.spaceList[static_cast<std::size_t>(i)] = w.space(i);
    bool exact = exactAtDescriptor;
    run.slabInstant->getEssentialBCValues(subConfigIndex, facetDesc, elementDesc, w.spaceList, t,
                                          flags, values, exact, facetKind, normal);
    return;
  }

  // 2. The reference solution.
  if (sub.phyExactRefSlnsMode == 1) {
    PhyRefSln& ref = sub.refSln;
    const int d = element().getSpaceDim();
    SLReferencePoint& r = referencePoint();
    r.start(w.space, d, ref.providesBC());
    // The values come with lists of the components they are prescribed for; in-plane, just the
    // listed components are written and flagged below.
    ref.computeBC(boundaryFlag, r.x, t, r.velocity, r.stress, r.velocityComponents,
                  r.stressComponents);
    const bool antiPlane = solid.antiPlaneShear;
    vTensor<double>& V = shapedEntry(values, PhyFldC(pf_Vel, Val), antiPlane ? 0 : 1, d);
    vTensor<double>& S = shapedEntry(values, PhyFldC(pf_StrsL, Val), antiPlane ? 1 : 2, d);
    vTensor<int>& fV = shapedEntry(flags, PhyFldC(pf_Vel, Val), antiPlane ? 0 : 1, d);
    vTensor<int>& fS = shapedEntry(flags, PhyFldC(pf_StrsL, Val), antiPlane ? 1 : 2, d);
    // A component the element does not have, or one the reference gives no value for, stops.
    auto checked = [&](int c, const std::vector<double>& given, const char* what) {
      if (c < 0 || c >= d)
        QB_FATAL("the reference solution on boundary flag " + std::to_string(boundaryFlag) +
                 " prescribes " + what + " component " + std::to_string(c) +
                 " beyond the dimension " + std::to_string(d) + "\n");
      if (static_cast<std::size_t>(c) >= given.size())
        QB_FATAL("the reference solution on boundary flag " + std::to_string(boundaryFlag) +
                 " gives no value for " + what + " component " + std::to_string(c) + "\n");
      return given[static_cast<std::size_t>(c)];
    };
    if (!antiPlane) {
      // Velocity and traction may be mixed by component: lists {0} and {1} in 2-D prescribe V(0)
      // and S(1, 0), and leave the flags of V(1) and S(0, 0) alone.
      for (int c : r.velocityComponents) {
        V(c) = checked(c, r.velocity, "velocity");
        fV(c) = 1;
      }
      for (int c : r.stressComponents) {
        S(c, 0) = checked(c, r.stress, "traction");
        fS(c, 0) = 1;
      }
      return;
    }
    // Anti-plane shear: one scalar velocity, or the traction.
    if (r.velocityComponents.size() == 1) {
      // A list of exactly one component selects the velocity, whichever component it names, and
      // value 0 is used; an empty or longer list falls to the traction below.
      fV.setValue(1);
      V[0] = checked(0, r.velocity, "velocity");
      return;
    }
    fS.setValue(1);
    S(0) = checked(0, r.stress, "traction");
    if (!exactAtDescriptor) {
      for (int i = 1; i < d; ++i) S(i) = checked(i, r.stress, "traction");
      QB_FATAL("Check the correctness of the operation above\n");
    }
    return;
  }

  const int d = element().getSpaceDim();
  const bool antiPlane = solid.antiPlaneShear;
  const bool actionForm = solid.formulation == 2;
  const int numSpace = static_cast<int>(w.space.size());
  const double x = d >= 1 && numSpace >= 1 ? w.space(0) : 0.0;
  const double y = d >= 2 && numSpace >= 2 ? w.space(1) : 0.0;
  // Without a normal nx is 0, which step 4 takes for a side along the propagation, since it looks
  // for |nx| > 0.9.
  const double nx = normal.empty() ? 0.0 : normal[0];

  // Each entry looked up once: velocity and stress, and the displacement with the action form.
  const int vOrder = antiPlane ? 0 : 1;
  const int sOrder = antiPlane ? 1 : 2;
  // These references stay valid while further entries are inserted, because std::map does not move
  // its nodes.
  vTensor<double>& V = shapedEntry(values, PhyFldC(pf_Vel, Val), vOrder, d);
  vTensor<double>& S = shapedEntry(values, PhyFldC(pf_StrsL, Val), sOrder, d);
  vTensor<int>& fV = shapedEntry(flags, PhyFldC(pf_Vel, Val), vOrder, d);
  vTensor<int>& fS = shapedEntry(flags, PhyFldC(pf_StrsL, Val), sOrder, d);
  vTensor<double>* U = nullptr;
  vTensor<int>* fU = nullptr;
  if (actionForm) {
    U = &shapedEntry(values, PhyFldC(pf_Disp, Val), vOrder, d);
    fU = &shapedEntry(flags, PhyFldC(pf_Disp, Val), vOrder, d);
  }
  // 9. The displacement flags follow the velocity flags.
  auto displacementFollows = [&]() {
    // Both tensors were shaped with vOrder and d, so the flags copy one to one. It must run after
    // the velocity flags are final; without the action form it does nothing.
    if (fU != nullptr) fU->assignValues(fV);
  };
  // Traction component i of an x-normal facet: S(i, 0), or S(i) with anti-plane shear.
  auto traction = [&](int i) -> double& { return antiPlane ? S(i) : S(i, 0); };
  auto tractionFlag = [&](int i) -> int& { return antiPlane ? fS(i) : fS(i, 0); };

  // 3. Uniform-stress loading (two-dimensional, in-plane).
  if (sub.uniStress.active) {
    if (antiPlane || d > 2)
      QB_FATAL("the uniform-stress loading is in-plane and at most two-dimensional; the element "
               "has dimension " + std::to_string(d) + (antiPlane ? " with anti-plane shear" : "") +
               "\n");
    sub.uniStress.getBoundaryValues(x, y, t, w.uniformValues, w.uniformKinds, boundaryFlag, d);
    for (int i = 0; i < d; ++i) {
      const double value = w.uniformValues[static_cast<std::size_t>(i)];
      if (w.uniformKinds[static_cast<std::size_t>(i)] == 0) {
        V(i) = value;
        fV(i) = 1;
      } else {
        S(i, 0) = value;
        fS(i, 0) = 1;
      }
    }
    return;
  }

  // 4. An incident-wave run.
  if (const IncidentWaveC* wave = sub.incidentWave.get()) {
    // Tested before the normal is looked at, so this boundary is traction-free whatever its
    // orientation.
    if (icbcNumber == 1008 && boundaryFlag == 6) {
      for (int i = 0; i < d; ++i) {
        tractionFlag(i) = 1;
        traction(i) = 0.0;
      }
      // The velocity flags are cleared as a whole, so flags held from before cannot leave velocity
      // and traction both prescribed.
      fV = 0;
      return;
    }
    if (std::fabs(nx) > 0.9) {
      // With a projectile velocity the end facing negative x is traction-free, and the incident
      // value is not evaluated there.
      if (wave->hasProjectileVel && nx < 0.0) {
        for (int i = 0; i < d; ++i) {
          tractionFlag(i) = 1;
          traction(i) = 0.0;
        }
        fV = 0;
        return;
      }
      const std::size_t side = nx < 0.0 ? 0 : 1;
      const int b = static_cast<int>(wave->o_shape.endSidesBCType[side]);
      int kv = 0, ks = 0;
      // Stays 0 on an end without an incident wave, as do kv and ks, so Dirichlet then holds the
      // velocity at 0 and Neumann gives zero traction.
      double a = 0.0;
      if (wave->o_shape.hasIncidentWave[side]) {
        double first = 0.0, second = 0.0;
        a = wave->getIncidentValue(w.space, t, first, second, kv, ks);
      }
      // sK and vK are the flags of stress and velocity in the component that carries the wave, sT
      // and vT those of the other components. All start at 1 with zero values, which
      // bc_Transmitting keeps: stress and velocity are both prescribed as 0.
      int sK = 1, vK = 1, sT = 1, vT = 1;
      double sValue = 0.0, vValue = 0.0;
      switch (b) {
        case bc_Dirichlet:
          sK = 0;
          vValue = a;
          // The other components are either traction-free or held at zero velocity, so sT and vT
          // are complements. Anti-plane shear has no other components and returns before either is
          // used.
          sT = wave->o_shape.otherDirsAretractionFree[side] && !antiPlane ? 1 : 0;
          vT = 1 - sT;
          break;
        case bc_Neumann:
          sValue = a;
          vK = 0;
          vT = 0;
          break;
        case bc_Transmitting: break;
        default:
          console() << "bcType\t" << b << "\n";
          QB_FATAL("Invalid bcType\n");
      }
      if (antiPlane) {
        fS(0) = sK;
        if (sK == 1) S(0) = sValue;
        fV() = vK;
        if (vK == 1) V() = vValue;
        return;
      }
      // The wave may drive stress in one component (ks) and velocity in another (kv); both index
      // tensors of size d below, so both are checked.
      if (ks < 0 || ks >= d || kv < 0 || kv >= d)
        componentBeyondDimension("incident wave of ICBC", icbcNumber, boundaryFlag,
                                 "component " + std::to_string(ks > kv ? ks : kv), d);
      for (int j = 0; j < d; ++j) {
        if (j == ks) continue;
        fS(j, 0) = sT;
        if (sT == 1) S(j, 0) = 0.0;
        fV(j) = vT;
        if (vT == 1) V(j) = 0.0;
      }
      fS(ks, 0) = sK;
      if (sK == 1) S(ks, 0) = sValue;
      // Must follow the loop, which skips only ks: when kv differs from ks, the loop has already
      // treated V(kv) as one of the other components.
      fV(kv) = vK;
      if (vK == 1) V(kv) = vValue;
      return;
    }
    // Sides along the propagation.
    const int sideBC = wave->sideBC;
    const int wmode = wave->wmode;
    if (antiPlane) {
      if (sideBC == 3) {
        fV = 1;
        V = 0.0;
      } else {
        fS(0) = 1;
        S = 0.0;
      }
    } else if (sideBC == 2) {
      for (int i = 0; i < d; ++i) {
        S(i, 0) = 0.0;
        fS(i, 0) = 1;
      }
    } else if (sideBC == 3) {
      for (int i = 0; i < d; ++i) {
        V(i) = 0.0;
        fV(i) = 1;
      }
    } else if (sideBC == 0 && wmode == 0) {
      // Mixed side for wmode 0: V(0) is held at 0 while the other tractions vanish, in 3-D S(1, 0)
      // and S(2, 0).
      for (int i = 1; i < d; ++i) {
        S(i, 0) = 0.0;
        fS(i, 0) = 1;
      }
      V(0) = 0.0;
      fV(0) = 1;
    } else if (sideBC == 0 && (wmode == 1 || wmode == 2)) {
      if (wmode >= d)
        componentBeyondDimension("incident wave of ICBC", icbcNumber, boundaryFlag,
                                 "velocity component " + std::to_string(wmode), d);
      // For wmode 1 and 2 the traction of component 0 vanishes and velocity component wmode is
      // held at 0. In 3-D the remaining component is 3 - wmode (2 for wmode 1, 1 for wmode 2) and
      // gets zero traction.
      S(0, 0) = 0.0;
      fS(0, 0) = 1;
      V(wmode) = 0.0;
      fV(wmode) = 1;
      if (d >= 3) {
        S(3 - wmode, 0) = 0.0;
        fS(3 - wmode, 0) = 1;
      }
    }
    return;
  }

  // 5. Generic ICBC numbers.
  switch (icbcNumber) {
    // A number handled in this switch wins over the exact solution of step 6 and over the test
    // loads; 0 holds the velocity at zero in every component.
    case 0:
      V = 0.0;
      fV = 1;
      displacementFollows();
      return;
    case 1: {
      if (crds.eCrdFacet.empty() || crds.eCrdFacet[0].i2ePtr == nullptr)
        QB_FATAL("((crds.eCrdFacet.size() == 0) || (crds.eCrdFacet[0].i2ePtr == NULL))!\n");
      const PolyFields* poly = sub.descData.polySolnFld.get();
      QB_CHECK(poly != nullptr,
               "ICBC 1 needs the polynomial solution fields of the descriptor data\n");
      if (exactAtDescriptor) {
        // The facet frame: the normal, then the tangent (2-D).
        if (d > 2 || static_cast<int>(normal.size()) < d)
          QB_FATAL("polynomial boundary values in the facet frame need a one- or two-dimensional "
                   "facet with its normal; the element has dimension " + std::to_string(d) + "\n");
        if (static_cast<int>(w.rotation.size()) != d) w.rotation.resize(d);
        for (int r = 0; r < d; ++r)
          if (static_cast<int>(w.rotation(r).size()) != d) w.rotation(r).resize(d);
        // The tangent is the normal turned a quarter turn counter-clockwise: normal (0, 1) gives
        // tangent (-1, 0).
        w.rotation(0)(0) = normal[0];
        if (d == 2) {
          w.rotation(0)(1) = normal[1];
          w.rotation(1)(0) = -normal[1];
          w.rotation(1)(1) = normal[0];
        }
      }
      const double rho = computePhysicsScalarValue0(*this, elementDesc, crds, -1);
      polyFieldsBoundaryValues(*this, facetDesc, elementDesc, crds, -1, fieldKeys, values, flags,
                               exactAtDescriptor, w.rotation, *poly, rho, d, w.space, t);
      displacementFollows();
      return;
    }
    case 2: {
      if (!run.reflectionBndryVals.empty()) {
        console() << "desc\t" << facetDesc << "\n";
        QB_FATAL("the boundaries have reflective boundaries, no boundary specified function "
                 "should have been called!\n");
      }
      const SineModeFields* modes = sub.descData.genLoadData.get();
      QB_CHECK(modes != nullptr,
               "ICBC 2 needs the sine-mode load fields of the descriptor data\n");
      modes->setReflectionBCValues(boundaryFlag, values, flags);
      displacementFollows();
      return;
    }
    case 205:
      if (antiPlane || d < 2)
        componentBeyondDimension("ICBC", icbcNumber, boundaryFlag, "stress component (0, 1)", d);
      for (int p = 0; p < 2; ++p) {
        fS(0, p) = 1;
        S(0, p) = 0.0;
        fV(p) = 1;
        V(p) = 0.0;
      }
      return;
    case 232:
      if (antiPlane || d < 2)
        componentBeyondDimension("ICBC", icbcNumber, boundaryFlag, "stress component (0, 1)", d);
      fS(0, 0) = 1;
      fS(0, 1) = 1;
      // All stresses are zeroed first, so boundaries other than flag 10 get a zero load. The load
      // parameters are read as A, H and T in this order; a negative second one selects the fixed
      // profile.
      S = 0.0;
      if (boundaryFlag == 10)
        S(0, 0) = trapezoidLoad(t, run.loadParameters[0], run.loadParameters[1],
                                run.loadParameters[2]);
      return;
    default: break;
  }

  // 6. The exact solution of the sub-configuration.
  if (sub.hasExactSolution()) {
    w.exactKeys.clear();
    if (actionForm) w.exactKeys.push_back(PhyFldC(pf_Disp, Val));
    w.exactKeys.push_back(PhyFldC(pf_Vel, Val));
    w.exactValues.clear();
    const GPDescriptor* pointDesc = crds.eCrdFacet.empty() ? nullptr : crds.getGPDescriptor(0);
    QB_CHECK(pointDesc != nullptr, "exact boundary values at a point without a facet cell\n");
    if (!Compute_SecondaryPhysics(w.exactKeys, static_cast<int>(w.exactKeys.size()), *pointDesc,
                                  crds, 1, w.exactValues, d, w.space, t))
      QB_FATAL("solid boundary values from the exact solution: the solid's exact field values "
               "(Compute_SecondaryPhysics) are not available\n");
    const auto velocity = w.exactValues.find(PhyFldC(pf_Vel, Val));
    if (velocity != w.exactValues.end()) V.assignValues(velocity->second);
    if (U != nullptr) {
      const auto displacement = w.exactValues.find(PhyFldC(pf_Disp, Val));
      if (displacement != w.exactValues.end()) U->assignValues(displacement->second);
    }
    fV = 1;
    displacementFollows();
    return;
  }

  // 7. Anti-plane shear: only load 10.
  if (antiPlane) {
    if (icbcNumber != 10) return;
    // A negative first parameter is the transition time with its sign dropped, so -0.5 gives T1 =
    // 0.5; zero or a positive value gives 0.1.
    const double T1 = run.loadParameters[0] < 0.0 ? -run.loadParameters[0] : 0.1;
    const double E1 = solidLoadTransition(t, T1, 1.0);
    if (d == 1) {
      if (boundaryFlag == 2) {
        S = 0.0;
        S(0) = E1;
        fS = 1;
      } else if (boundaryFlag == 3) {
        S = 0.0;
        fS = 1;
      } else {
        QB_FATAL("Invalid flag\n");
      }
    } else if (d == 2) {
      // In 2-D boundary 2 is fixed in velocity, boundary 4 carries a load that reaches 1 at t =
      // 0.1 whatever T1 is, and other boundaries are traction-free.
      if (boundaryFlag == 2) {
        fS(0) = 0;
        fV() = 1;
        V() = 0.0;
      } else {
        fS(0) = 1;
        fV() = 0;
        S(0) = boundaryFlag == 4 ? solidLoadTransition(t, 0.1, 1.0) : 0.0;
      }
    } else {
      QB_FATAL("3D not implemented\n");
    }
    return;
  }

  // 8. The built-in test loads.
  SLTestLoadPoint point;
  point.icbcNumber = icbcNumber;
  point.boundaryFlag = boundaryFlag;
  point.dim = d;
  point.nx = nx;
  point.t = t;
  point.x = x;
  point.y = y;
  point.formulation = solid.formulation;
  SLTestLoadRunValues runValues;
  runValues.loadParameters = run.loadParameters;
  runValues.pulseDuration = run.pulseDuration;
  runValues.scaleParameter = run.scaleParameter;
  runValues.wideLoadPatch = run.wideLoadPatch;
  if (icbcNumber == 231) {
    const PhyMatPtDatabase* db = run.subConfig4MatDB.size() > 1 ? run.getMatDatabase(1) : nullptr;
    if (db != nullptr) {
      if (!db->physicsProperties.empty()) {
        const std::vector<double>& list = db->physicsProperties.front();
        runValues.numMaterialParameters = static_cast<int>(list.size() < 2 ? list.size() : 2);
        for (int k = 0; k < runValues.numMaterialParameters; ++k)
          runValues.materialParameters[static_cast<std::size_t>(k)] =
              list[static_cast<std::size_t>(k)];
      }
    }
  }
  SLBoundaryTensors out;
  out.V = &V;
  out.S = &S;
  out.fV = &fV;
  out.fS = &fS;
  out.U = U;
  out.fU = fU;
  if (applySolidTestLoad(point, runValues, out)) displacementFollows();
}

}  // namespace qb
