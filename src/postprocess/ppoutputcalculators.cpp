#include "postprocess/ppoutputcalculators.h"

#include <sstream>
#include <string>

#include "common/fatalerror.h"

namespace qb {

namespace {

const double kA[2][2] = {{2.0, 1.0}, {0.0, 3.0}};

// Plane-strain constants for E = 2.0, nu = 0.3: c = E / ((1 + nu)(1 - 2 nu)).
struct PlaneStrain {
  double c11, c12, c33;
  PlaneStrain() {
    const double E = 2.0, nu = 0.3;
    const double c = E / ((1.0 + nu) * (1.0 - 2.0 * nu));
    c11 = (1.0 - nu) * c;
    c12 = nu * c;
    c33 = (1.0 - 2.0 * nu) * c;
  }
};

const PlaneStrain& planeStrain() {
  static const PlaneStrain constants;
  return constants;
}

int positionOf(const PP_FldPosMap& maps, int field) {
  const PhyFldC key(field, Val);
  const auto it = maps.phyName2Pos.find(key);
  if (it == maps.phyName2Pos.end()) {
    std::ostringstream message;
    message << "manufactured point data: no position for " << key << "\n";
    QB_FATAL(message.str());
  }
  const int n = static_cast<int>(maps.phyName2Pos.size());
  if (it->second < 0 || it->second >= n) {
    std::ostringstream message;
    message << "manufactured point data: position " << it->second << " of " << key
            << " is outside the " << n << " field positions\n";
    QB_FATAL(message.str());
  }
  return it->second;
}

}  // namespace

void fakeFieldValues(const blitz::Array<double, 1>& x, double t, FakeElasticFields& out) {
  if (x.extent(0) < 2) QB_FATAL("manufactured fields need two coordinates\n");
  const double x0 = x(0), x1 = x(1);

  out.displacement.setOrderDimType(1, 2, tenFULL);
  out.velocity.setOrderDimType(1, 2, tenFULL);
  for (int i = 0; i < 2; ++i) {
    const double u = kA[i][0] * x0 + kA[i][1] * x1;
    out.displacement(i) = u;
    out.velocity(i) = t * u;
  }

  out.strain.setOrderDimType(2, 2, tenSYM);
  out.strain(0, 0) = t * kA[0][0];
  out.strain(1, 1) = t * kA[1][1];
  out.strain(0, 1) = t * 0.5 * (kA[0][1] + kA[1][0]);

  const PlaneStrain& c = planeStrain();
  out.stress.setOrderDimType(2, 2, tenSYM);
  out.stress(0, 0) = c.c11 * out.strain(0, 0) + c.c12 * out.strain(1, 1);
  out.stress(1, 1) = c.c12 * out.strain(0, 0) + c.c11 * out.strain(1, 1);
  out.stress(0, 1) = c.c33 * out.strain(0, 1);

  // The gradient of v = t A x, every entry kept.
  out.velocityGradient.setOrderDimType(2, 2, tenFULL);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) out.velocityGradient(i, j) = t * kA[i][j];
}

void setFakeElasticPointData(const blitz::Array<double, 1>& x, double t, PP_PtData& point,
                             const PP_FldPosMap& maps, const std::vector<double>* normal,
                             bool isFacet) {
  if (x.extent(0) < 2) QB_FATAL("manufactured point data needs two coordinates\n");
  if (isFacet && normal == nullptr) QB_FATAL("manufactured point data: facet point without a normal\n");
  // Looked up on every call: each call's map decides where its fields go.
  const int posDisp = positionOf(maps, pf_Disp);
  const int posVel = positionOf(maps, pf_Vel);
  const int posStrain = positionOf(maps, pf_StrnL);
  const int posStress = positionOf(maps, pf_StrsL);

  if (point.X.extent(0) != x.extent(0)) point.X.resize(x.extent(0));
  for (int i = 0; i < x.extent(0); ++i) point.X(i) = x(i);
  point.t = t;
  if (isFacet && normal != &point.spatialNormal) point.spatialNormal = *normal;

  const std::size_t n = maps.phyName2Pos.size();
  point.rawTensorsAll.resize(n);
  for (auto& row : point.rawTensorsAll) row.resize(11);

  FakeElasticFields f;
  fakeFieldValues(x, t, f);
  point.rawTensorsAll[posDisp][Val] = f.displacement;
  point.rawTensorsAll[posVel][Val] = f.velocity;
  if (!isFacet) point.rawTensorsAll[posVel][DX] = f.velocityGradient;
  point.rawTensorsAll[posStrain][Val] = f.strain;
  point.rawTensorsAll[posStress][Val] = f.stress;

  point.integrandTables.resize(1);
}

}  // namespace qb
