// The per-point work of radiative transfer against plain code doing the same arithmetic:
// (a) the streaming derivative dS(I) with its derivative row at a point of the (r, z, mu) layout,
//     its gradient rows over the 18 dofs of an order-2 element, against plain dot products of the
//     same velocity entries and gradient rows;
// (b) the normal speed of a facet point, computed and cached, against the plain projection;
// (c) the shell-ray intensity against a plain loop of the same march;
// (d) the source of test problem 221 against its formula written out.
// Also counts the allocations of repeated warm calls: none are allowed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "config/phyconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyfieldvals.h"
#include "physics/rte/rtedescriptordata.h"
#include "physics/rte/rtephysics.h"
#include "physics/rte/rtesubconfig.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/phydtensor.h"
#include "support/physics/facetformparts.h"

using namespace qb;

namespace {

constexpr int kDofs = 18;

// The plain march of the shell ray (the same steps as the library's).
double plainShellRay(double r, double theta, double mu, double a) {
  const double pi = 3.141592653589793, quarterPi2 = 2.4674011002723395;
  const double k = std::sin(std::acos(mu));
  const double x = r * std::sin(theta);
  double rho, phi, I = 1.0;
  if (x * x > 1.0 || theta * theta > quarterPi2) {
    rho = 2.0;
    phi = (theta < 0.0 ? -pi : pi) - std::asin(x / 2.0);
  } else {
    rho = 1.0;
    phi = std::asin(x);
  }
  auto step = [&](double& dr, double& dp, double& L) {
    dr = k * std::cos(phi);
    dp = -k * std::sin(phi) / rho;
    L = std::sqrt(dr * dr + dp * dp);
  };
  auto outward = [&]() {
    while (r > rho) {
      double dr, dp, L;
      step(dr, dp, L);
      I -= a * I * 0.001 / L;
      rho += 0.001 * dr / L;
      phi += 0.001 * dp / L;
    }
    return I;
  };
  if (phi * phi < quarterPi2) return outward();
  if (!((phi - theta) * (phi - theta) > 0.0)) return 1.0;
  for (;;) {
    double dr, dp, L;
    step(dr, dp, L);
    if (phi * phi < quarterPi2) return outward();
    I -= a * I * 0.001 / L;
    rho += 0.001 * dr / L;
    phi += 0.001 * dp / L;
    const double last = 0.001 * dp / L;
    if ((phi - theta) * (phi - theta) <= last * last) return I;
  }
}

double plainSource221(double x0, double x1, double m, double s0, double s1, double b, double c) {
  const double m2 = m * m;
  const double u = m2 * x0 * x0 - m2 * x0 - m2 * x1 + m2 * x1 * x1 + 0.5 * m2;
  const double S = (2.0 * x1 * m2 - m2) * s1 + (2.0 * x0 * m2 - m2) * s0;
  const double R =
      (2.0 * x0 * x0 - (2.0 * x1 + 2.0 * x0) + 2.0 * x1 * x1 + 1.0) * (m2 + 3.0) * 0.1 * c * 0.5;
  return b * u + S - R;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Radiative transfer per point", opt);
  installPhySubConfigs();

  PhyConfig run;
  run.coordMng.setUp(true, 3, 2);
  auto owned = std::make_unique<RTESubConfig>();
  RTESubConfig* sub = owned.get();
  std::istringstream block("{ RTEMode rzth }");
  std::string formName;
  sub->readSpecific(block, formName);
  run.subConf.emplace_back(owned.release());
  run.physicsType2SubConfig[pt_RTE] = 0;
  phyConf = &run;
  RTEPhysics physics;

  const double r = 0.7, z = 0.3, mu = 0.45, st = std::sqrt(1.0 - mu * mu);
  ptCoords crds;
  crds.XC.X = {r, z, mu};
  crds.XC.Xi = {{r, z}, {mu}};
  crds.XC.computed = true;
  PhyGeomInterface geom;
  geom.facet_dForms.assign(1, qbtest::facetFormOfParts({{0.6, -0.8}, {0.0}}));
  crds.gpi.share(&geom);
  CellBasisValues shapes;

  // (a) dS(I) with its row.
  PhyFieldVals vals;
  vals.cVal.init(0, 0, true);
  vTensor<double>& G = vals.getFieldValue(pf_RTEI, DX, -1, 0);
  G.setOrderDimType(1, 2, tenFULL);
  G[0] = 1.25;
  G[1] = -0.5;
  dTensor& D = vals.getFieldDValue(pf_RTEI, DX, -1, -1, 0);
  D.reset();
  D.setShapeFromTensor(G);
  blitz::Array<double, 1> row0(kDofs), row1(kDofs);
  for (int i = 0; i < kDofs; ++i) {
    row0(i) = 0.1 * (i + 1);
    row1(i) = -0.05 * (i + 2);
  }
  D.setComponentFrom(0, row0, 0, kDofs);
  D.setComponentFrom(1, row1, 0, kDofs);
  ValDValReq withRow;
  withRow.derivative = true;
  std::vector<double> plainRow(kDofs);
  double plainValue = 0.0;
  auto oursDS = [&] {
    physics.Compute_dS_RTEI(crds, vals, shapes, -1, withRow, 0);
    qbbench::keep(vals.getFieldValue(pf_RTEI, dS, -1, 0)[0]);
  };
  auto plainDS = [&] {
    // The velocity (sin(acos(mu)), mu) from the point's mu, as the layout forms it.
    const double m = mu * qbbench::opaque(1);
    const double s0 = std::sin(std::acos(m)), s1 = m;
    plainValue = s0 * G[0] + s1 * G[1];
    for (int i = 0; i < kDofs; ++i) plainRow[static_cast<std::size_t>(i)] = s0 * row0(i) + s1 * row1(i);
    qbbench::keep(plainValue);
    qbbench::keep(plainRow[0]);
  };
  oursDS();
  plainDS();
  const gVector& dsRow = vals.getFieldDValue(pf_RTEI, dS, -1, -1, 0).tensor[0];
  double rowError = 0.0;
  for (int i = 0; i < kDofs; ++i) rowError = std::max(rowError, std::fabs(dsRow(i) - plainRow[static_cast<std::size_t>(i)]));
  rep.check(std::fabs(vals.getFieldValue(pf_RTEI, dS, -1, 0)[0] - plainValue) < 1e-14 && rowError < 1e-14,
            "dS(I) and its row equal the plain dot products");
  rep.add(qbbench::comparePair("dS(I) with its row, rzth, 18 dofs", opt, oursDS, plainDS));

  // (b) normal speed: computed (cache emptied each time) and cached.
  PhyFieldVals facet;
  facet.gProp = &geom;
  facet.cVal.init(2, 2, false);
  auto plainNormal = [&] {
    const double m = mu * qbbench::opaque(1);
    qbbench::keep(std::sin(std::acos(m)) * 0.6 - m * 0.8);
  };
  auto oursFirst = [&] {
    // A new point: the values are emptied as the point set-up empties them.
    facet.cVal.init(2, 2, false);
    qbbench::keep(physics.getNormalSpeed(crds, &facet, 0));
  };
  auto oursCached = [&] { qbbench::keep(physics.getNormalSpeed(crds, &facet, 1)); };
  oursFirst();
  rep.check(std::fabs(physics.getNormalSpeed(crds, &facet, 0) - (st * 0.6 - mu * 0.8)) < 1e-14,
            "the normal speed equals the plain projection");
  rep.add(qbbench::comparePair("normal speed, computed", opt, oursFirst, plainNormal));
  oursFirst();
  rep.add(qbbench::comparePair("normal speed, cached", opt, oursCached, plainNormal));

  // (c) shell ray.
  const std::vector<double> ray{1.6, 0.4, 0.3};
  auto oursRay = [&] { qbbench::keep(rteShellRayIntensity(ray, 0.8)); };
  auto plainRay = [&] { qbbench::keep(plainShellRay(ray[0], ray[1], ray[2] * qbbench::opaque(1), 0.8)); };
  rep.check(rteShellRayIntensity(ray, 0.8) == plainShellRay(ray[0], ray[1], ray[2], 0.8),
            "the shell ray equals the plain march");
  rep.add(qbbench::comparePair("shell-ray intensity", opt, oursRay, plainRay));

  // (d) source of problem 221.
  const std::vector<double> X{r, z, mu};
  auto oursSource = [&] {
    qbbench::keep(evaluateRTETestProblem(X, 221, rteProblem_source, st, mu, 1.0, 0.3, 0.0));
  };
  auto plainSource = [&] {
    qbbench::keep(plainSource221(X[0], X[1], X[2] * qbbench::opaque(1), st, mu, 1.0, 0.3));
  };
  rep.check(std::fabs(evaluateRTETestProblem(X, 221, rteProblem_source, st, mu, 1.0, 0.3, 0.0) -
                      plainSource221(r, z, mu, st, mu, 1.0, 0.3)) < 1e-14,
            "the source of problem 221 equals its formula");
  rep.add(qbbench::comparePair("test problem 221 source", opt, oursSource, plainSource));

  // No allocation once warm.
  auto allocationsOf = [](auto& body) {
    qbtest::AllocationWatch watch;
    for (int i = 0; i < 100; ++i) body();
    return watch.count();
  };
  const struct {
    const char* what;
    std::uint64_t count;
  } counts[] = {{"dS(I)", allocationsOf(oursDS)},
                {"normal speed, computed", allocationsOf(oursFirst)},
                {"normal speed, cached", allocationsOf(oursCached)},
                {"shell ray", allocationsOf(oursRay)},
                {"test problem source", allocationsOf(oursSource)}};
  for (const auto& c : counts)
    rep.check(c.count == 0, std::string("no allocation per point: ") + c.what + " (got " +
                                std::to_string(c.count) + " in 100 calls)");
  phyConf = nullptr;
  return rep.finish();
}
