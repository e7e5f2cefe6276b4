// A vertical facet point of the interface law filled by hand: the facet's field values with the
// side traces in the local frame, the side materials and the record, as the facet code fills them.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "config/phymatpropertiesscalar.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "physics/element/phyfieldvals.h"
#include "physics/frac/slinterfacelaw.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slstiffness.h"

namespace qbtest {
namespace interfacepoint {

using namespace qb;

inline const PhyFldC kStress(pf_StrsL, Val);
inline const PhyFldC kVelocity(pf_Vel, Val);
inline const PhyFldC kDisplacement(pf_Disp, Val);
inline const PhyFldC kStressStar(pf_StrsL, Star);
inline const PhyFldC kVelocityStar(pf_Vel, Star);
inline const PhyFldC kOutputs(static_cast<int>(19), 0);

struct Material {
  double rho, E, nu;
};

// One side's traces in the local frame: traction (sigma(k, 0)) and velocity.
struct SideState {
  std::vector<double> traction;
  std::vector<double> velocity;
};

// The stress tensor of a side whose column 0 is the traction (other entries made up, distinct).
inline vTensor<double> stressOf(const std::vector<double>& t, int planeMode) {
  vTensor<double> s;
  if (planeMode == slpm_antiPlane) {
    s.setOrderDimType(1, 2, tenFULL);
    s[0] = t[0];
    s[1] = 0.37;
    return s;
  }
  const int d = static_cast<int>(t.size());
  s.setOrderDimType(2, d, tenSYM);
  for (int i = 0; i < d; ++i)
    for (int j = 0; j <= i; ++j) s(i, j) = 0.1 * (i + 1) + 0.05 * j;
  for (int k = 0; k < d; ++k) s(k, 0) = t[static_cast<std::size_t>(k)];
  return s;
}

inline vTensor<double> velocityOf(const std::vector<double>& v, int planeMode) {
  vTensor<double> t;
  if (planeMode == slpm_antiPlane) {
    t.setOrderType(0, tenFULL);
    t() = v[0];
    return t;
  }
  t.setOrderDimType(1, static_cast<int>(v.size()), tenFULL);
  for (std::size_t k = 0; k < v.size(); ++k) t[static_cast<int>(k)] = v[k];
  return t;
}

// A vertical two-sided facet point, as the facet code fills the record.
struct Point {
  PhyElementFields values;
  SLInterfaceStarData ownRecord;
  // The point's own record, or a caller's record reset for this point.
  SLInterfaceStarData& record;
  PhyFldCTable table;

  Point(int planeMode, const Material& a, const Material& b, const SideState& s0,
        const SideState& s1, bool derivatives, bool boundary = false,
        SLInterfaceStarData* reused = nullptr)
      : record(reused != nullptr ? *reused : ownRecord) {
    if (reused != nullptr) reused->resetForPoint();
    // The norms of the interface quantities go through the run's regularization shapes.
    initSLPlaneModeInfo();
    if (!globalRegularizationFunctions().hasKeyedShape(RegularizationFunctions::kPositivePart))
      qbtest::configureFromDefaultFile(globalRegularizationFunctions());
    table.setSLDefaults();
    values.init(2, 2, false);
    record.vertical = true;
    record.boundaryFacet = boundary;
    record.request.value = true;
    record.request.derivative = derivatives;
    record.fieldValues = &values;
    record.starFieldTable = &table;
    const Material* m[2] = {&a, &b};
    const SideState* s[2] = {&s0, &s1};
    for (int i = 0; i < 2; ++i) {
      SLInterfaceSideData& side = record.sides[static_cast<std::size_t>(i)];
      side.owner = &record;
      side.materialDescriptor.flags = {m[i] == m[0] ? 1 : 2};
      side.rho = m[i]->rho;
      side.E = m[i]->E;
      side.nu = m[i]->nu;
      side.planeMode = planeMode;
      side.materialSet = !(boundary && i == 1);
      // The solid gives every side its stiffness too.
      if (planeMode != slpm_antiPlane) {
        side.stiffness = std::make_unique<vTensor<double>>();
        isotropicVoigtMatrix(side.nu, side.E, planeMode, true, *side.stiffness);
      }
      if (boundary && i == 1) continue;
      values.getFieldValue(kStress, i) = stressOf(s[i]->traction, planeMode);
      values.getFieldValue(kVelocity, i) = velocityOf(s[i]->velocity, planeMode);
    }
  }

  void run() { SLInterfaceLaw(record).computeStarValues(); }
  // Fracture data for the point, with displacement traces u0 and u1 on the sides.
  void setFracture(PhyMatPtDataScalar& data, const std::vector<double>& u0,
                   const std::vector<double>& u1, int planeMode) {
    record.fractureData = &data;
    values.getFieldValue(kDisplacement, 0) = velocityOf(u0, planeMode);
    values.getFieldValue(kDisplacement, 1) = velocityOf(u1, planeMode);
  }
  // The stars written for side i.
  double tractionStar(int i, int k) {
    vTensor<double>& s = values.getFieldValue(kStressStar, i);
    return s.getOrder() == 2 ? s(k, 0) : s[k];
  }
  double velocityStar(int i, int k) { return values.getFieldValue(kVelocityStar, i)[k]; }
};

inline const Material kSteel{7.8, 200.0, 0.3};
inline const Material kSoft{1.2, 3.0, 0.25};

inline double dilatational(const Material& m, int planeMode) {
  if (planeMode == slpm_1D) return std::sqrt(m.E / m.rho);
  const double E = planeMode == slpm_planeStress ? m.E : m.E;
  const double nu = m.nu;
  double M = E * (1 - nu) / ((1 + nu) * (1 - 2 * nu));
  if (planeMode == slpm_planeStress) M = E / (1 - nu * nu);
  return std::sqrt(M / m.rho);
}
inline double shear(const Material& m) { return std::sqrt(m.E / (2 * (1 + m.nu)) / m.rho); }

// Impedance of component k.
inline double impedance(const Material& m, int planeMode, int k) {
  if (planeMode == slpm_antiPlane) return m.rho * shear(m);
  return m.rho * (k == 0 ? dilatational(m, planeMode) : shear(m));
}


}  // namespace interfacepoint
}  // namespace qbtest
