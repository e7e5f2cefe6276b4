// The solid stress cell at a quadrature point with values and sensitivities, against a plain loop
// doing the same work on double arrays: from the coefficients of an order-2 displacement and its
// basis gradients, the strain eps = sym grad u with its derivative rows, then the isotropic stress
// lambda tr(eps) I + 2 mu eps with its rows. Ours fills the displacement's symmetric gradient into
// the point's field values as the element's tensor field does (the same arithmetic as the plain
// loop's first half), then runs the strain and stress cells of the solid physics. Triangle (2-D, 12
// coefficients) and tetrahedron (3-D, 30 coefficients). The points after the first must allocate
// nothing.
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <blitz/array.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/keptderivativerows.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slsubconfig.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"
#include "tensor/phydtensor.h"
#include "tensor/tensorops.h"

using namespace qb;

namespace {

// The solid physics with a fixed isotropic material.
class FixedMaterialSL : public SLPhysics {
public:
  int planeMode = slpm_planeStrain;
  double E = 2.5, nu = 0.3;
  bool getMatFlags(const GPDescriptor&, int, int key, vTensor<int>& target) override {
    if (target.isEmpty()) target.setOrderType(0, tenFULL);
    target() = key == SLPlaneM ? planeMode : 0;
    return key == SLPlaneM || key == SLLocAxes;
  }
  bool getMatDBScalar(const GPDescriptor&, ptCoords&, int, int key, vTensor<double>& target, int,
                      int) override {
    if (target.isEmpty()) target.setOrderType(0, tenFULL);
    target() = key == SL_E ? E : key == SL_nu ? nu : 1.0;
    return true;
  }
};

bool near(double a, double b) { return std::abs(a - b) <= 1e-10 * (1.0 + std::abs(b)); }

// One dimension's case: n basis functions, d components, coefficients k = c n + a.
struct StressCase {
  int d = 2;
  int n = 6;
  std::vector<double> coef;
  std::vector<std::vector<double>> grad;  // grad[a][j]
  FixedMaterialSL physics;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues shapes;
  blitz::Array<double, 1> row;
  // Plain arrays.
  double eps[6] = {}, sig[6] = {};
  double dEps[6][30] = {}, dSig[6][30] = {};

  StressCase(int dim, int numBasis) : d(dim), n(numBasis) {
    const int m = d * n;
    coef.resize(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k) coef[static_cast<std::size_t>(k)] = 0.01 * (k % 7) - 0.02;
    grad.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(d)));
    for (int a = 0; a < n; ++a)
      for (int j = 0; j < d; ++j)
        grad[static_cast<std::size_t>(a)][static_cast<std::size_t>(j)] = 0.3 * (a + 1) - 0.2 * j;
    physics.planeMode = d == 2 ? slpm_planeStrain : slpm_3D;
    row.resize(m);
    fv.cVal.init(0, 0, true);
  }

  // The symmetric displacement gradient with its rows, written into the point's values.
  void fillStrainSource() {
    const int m = d * n;
    const PhyFldC key(pf_Disp, DXSym);
    // As the tensor field does: the entries kept from the last point are rewritten in place
    // while their shape holds.
    vTensor<double>& e = fv.cVal.eI.eVals.reuse(key);
    if (e.isEmpty() || e.sharesStorage() || e.getOrder() != 2 || e.tensorType != tenSYM ||
        e.data->dimensionEntries()[0] != d) {
      e.clear();
      e.setOrderDimType(2, d, tenSYM);
    }
    dTensor& de = fv.cVal.eI.eDValDeI.reuse(key);
    if (rowsShapedLikeValue(de, e)) {
      emptyRowsKeepingStorage(de);
    } else {
      de.reset();
      de.setShapeFromTensor(e);
    }
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        double s = 0.0;
        for (int k = 0; k < m; ++k) {
          const int c = k / n, a = k % n;
          double r = 0.0;
          if (c == i) r += 0.5 * grad[static_cast<std::size_t>(a)][static_cast<std::size_t>(j)];
          if (c == j) r += 0.5 * grad[static_cast<std::size_t>(a)][static_cast<std::size_t>(i)];
          row(k) = r;
          s += coef[static_cast<std::size_t>(k)] * r;
        }
        e(i, j) = s;
        de.setComponentFrom(i * (i + 1) / 2 + j, row, 0, m);
      }
  }

  void ours() {
    fv.cVal.init(0, 0, true);
    fillStrainSource();
    ValDValReq both;
    both.value = true;
    both.derivative = true;
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, both, 0);
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, both, 0);
    qbbench::keep(fv.cVal.getFieldValue(PhyFldC(pf_StrsL, Val), eInteriorI)[0]);
  }

  void base() {
    const int m = d * n;
    const double E = physics.E, nu = physics.nu;
    const double mu = E / (2.0 * (1.0 + nu));
    const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        const int f = i * (i + 1) / 2 + j;
        double s = 0.0;
        for (int k = 0; k < m; ++k) {
          const int c = k / n, a = k % n;
          double r = 0.0;
          if (c == i) r += 0.5 * grad[static_cast<std::size_t>(a)][static_cast<std::size_t>(j)];
          if (c == j) r += 0.5 * grad[static_cast<std::size_t>(a)][static_cast<std::size_t>(i)];
          dEps[f][k] = r;
          s += coef[static_cast<std::size_t>(k)] * r;
        }
        eps[f] = s;
      }
    double trace = 0.0;
    for (int i = 0; i < d; ++i) trace += eps[i * (i + 3) / 2];
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        const int f = i * (i + 1) / 2 + j;
        sig[f] = 2.0 * mu * eps[f] + (i == j ? lambda * trace : 0.0);
        for (int k = 0; k < m; ++k) {
          double dTrace = 0.0;
          for (int l = 0; l < d; ++l) dTrace += dEps[l * (l + 3) / 2][k];
          dSig[f][k] = 2.0 * mu * dEps[f][k] + (i == j ? lambda * dTrace : 0.0);
        }
      }
    qbbench::keep(sig[0]);
  }

  bool same() {
    ours();
    base();
    const vTensor<double>& s = fv.cVal.getFieldValue(PhyFldC(pf_StrsL, Val), eInteriorI);
    const dTensor& ds = fv.cVal.eI.eDValDeI[PhyFldC(pf_StrsL, Val)];
    bool ok = true;
    const int numStored = d * (d + 1) / 2;
    for (int f = 0; f < numStored; ++f) {
      ok = ok && near(s[f], sig[f]);
      for (int k = 0; k < d * n; ++k) ok = ok && near(ds.tensor[f](k), dSig[f][k]);
    }
    return ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Solid stress cell against a plain loop", opt);
  initSymTensorMaps(3);
  initVoigtIndexMaps();
  fillPhyComputeTables();
  installPhySubConfigs();

  auto run = std::make_unique<PhyConfig>();
  run->physicsTypes = {pt_SL};
  auto* sub = new SLSubConfig(0);
  sub->pConf = run.get();
  run->subConf.emplace_back(sub);
  run->numConfig = 1;
  phyConf = run.get();

  run->coordMng.setUp(true, 3, 2);
  StressCase triangle(2, 6);
  rep.check(triangle.same(), "triangle: stress and sensitivities equal the plain loop");
  {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) triangle.ours();
    const auto allocations = watch.count();
    std::printf("triangle: heap allocations over 10 points after the first: %lld\n",
                static_cast<long long>(allocations));
    rep.check(allocations == 0, "triangle: points after the first allocate nothing");
  }
  rep.add(qbbench::comparePair("(Val, StrsL) with sensitivities, order-2 triangle", opt,
                               [&] { triangle.ours(); }, [&] { triangle.base(); }));

  run->coordMng.setUp(true, 4, 3);
  StressCase tetrahedron(3, 10);
  rep.check(tetrahedron.same(), "tetrahedron: stress and sensitivities equal the plain loop");
  {
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) tetrahedron.ours();
    const auto allocations = watch.count();
    std::printf("tetrahedron: heap allocations over 10 points after the first: %lld\n",
                static_cast<long long>(allocations));
    rep.check(allocations == 0, "tetrahedron: points after the first allocate nothing");
  }
  rep.add(qbbench::comparePair("(Val, StrsL) with sensitivities, order-2 tetrahedron", opt,
                               [&] { tetrahedron.ours(); }, [&] { tetrahedron.base(); }));
  const int status = rep.finish();
  phyConf = nullptr;
  return status;
}
