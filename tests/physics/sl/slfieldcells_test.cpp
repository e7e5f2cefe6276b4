// The field computations of the solid physics at a point. The displacement's derived entries are
// given by chosen coefficients c_k and the basis quantities they multiply (the derivative rows are
// those basis quantities), so every value has a closed form computed here and every sensitivity is
// checked against a central difference in the coefficients.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "config/voigtmaps.h"
#include "functions/regularizationfunctions.h"
#include "functions/regularizationtestconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/ptcoords.h"
#include "numerics/sinemodefields.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyfieldvals.h"
#include "physics/sl/slauxfunctions.h"
#include "physics/sl/slmaterialkeys.h"
#include "physics/sl/slphysics.h"
#include "physics/sl/slstressdamage.h"
#include "physics/sl/slsubconfig.h"
#include "slruntestsupport.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "tensor/phydtensor.h"
#include "tensor/tensorops.h"

namespace {

using namespace qb;

// The solid physics with its material given by the test: flags and values by key.
class MaterialSLPhysics : public SLPhysics {
public:
  std::map<int, int> flags;
  std::map<int, vTensor<double>> values;

  bool getMatFlags(const GPDescriptor&, int, int key, vTensor<int>& target) override {
    const auto it = flags.find(key);
    if (it == flags.end()) return false;
    target.setOrderDimType(0, 1, tenFULL);
    target() = it->second;
    return true;
  }
  bool getMatDBScalar(const GPDescriptor&, ptCoords&, int, int key, vTensor<double>& target, int,
                      int) override {
    const auto it = values.find(key);
    if (it == values.end()) return false;
    target = it->second;
    return true;
  }
  void setScalar(int key, double v) {
    vTensor<double> t;
    t.setOrderDimType(0, 1, tenFULL);
    t() = v;
    values[key] = t;
  }
};

const PhyFldC kDispDT(pf_Disp, DT);
const PhyFldC kDispSym(pf_Disp, DXSym);
const PhyFldC kDispH(pf_Disp, DXY);
const PhyFldC kDispVal(pf_Disp, Val);

// A field entry that is linear in the coefficients: value = sum_k c_k B_k, derivative row k = B_k.
struct LinearEntry {
  PhyFldC key{0, 0};
  vTensor<double> shape;                 // order, storage and dimensions
  std::vector<std::vector<double>> B;    // B[k][flat component]
};

// Component (p, q) of the isotropic stress of the strain e in d >= 2 dimensions (E, nu):
// 2 mu e_pq + lambda tr(e) delta_pq.
double isotropicStress(double E, double nu, const vTensor<double>& e, int d, int p, int q) {
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  double trace = 0.0;
  for (int i = 0; i < d; ++i) trace += e(i, i);
  return 2.0 * mu * e(p, q) + (p == q ? lambda * trace : 0.0);
}

class SLFieldCells : public ::testing::Test {
protected:
  void SetUp() override {
    initSymTensorMaps(3);
    initVoigtIndexMaps();
    fillPhyComputeTables();
    installPhySubConfigs();
    run = qbtest::makeOneSolidRun();
    previous = phyConf;
    phyConf = run.get();
  }
  void TearDown() override {
    phyConf = previous;
    setSLBulkDamageSource(nullptr);
    resetVoigtIndexMaps();
  }

  SLSubConfig& sub() { return static_cast<SLSubConfig&>(*run->subConf[0]); }
  void setOptions(int formulation, int antiPlane) {
    physics.solid.formulation = formulation;
    physics.solid.antiPlaneShear = antiPlane != 0;
  }

  void isotropic(double E, double nu, int pm, double rho) {
    physics.flags = {{SLPlaneM, pm}, {SLLocAxes, 0}};
    physics.setScalar(SL_E, E);
    physics.setScalar(SL_nu, nu);
    physics.setScalar(SL_rho0, rho);
  }

  // Writes every entry for the coefficients c into a fresh holder.
  void fill(const std::vector<double>& c) {
    fv = PhyFieldVals();
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
    for (const LinearEntry& e : entries) {
      vTensor<double>& v = fv.cVal.getFieldValue(e.key, eInteriorI);
      v.setShapeLike(e.shape);
      const int m = e.shape.numComponents();
      for (int q = 0; q < m; ++q) {
        double s = 0.0;
        for (std::size_t k = 0; k < c.size(); ++k) s += c[k] * e.B[k][static_cast<std::size_t>(q)];
        v[q] = s;
      }
      dTensor& d = fv.cVal.eI.eDValDeI[e.key];
      d.reset();
      d.setShapeFromTensor(v);
      const int n = static_cast<int>(c.size());
      for (int q = 0; q < m; ++q) {
        blitz::Array<double, 1> row(n);
        for (int k = 0; k < n; ++k) row(k) = e.B[static_cast<std::size_t>(k)][static_cast<std::size_t>(q)];
        d.setComponentFrom(q, row, 0, n);
      }
    }
  }

  const vTensor<double>& value(const PhyFldC& key) { return fv.cVal.getFieldValue(key, eInteriorI); }

  // The sensitivities of key's value computed by cell equal central differences in c.
  void expectSensitivitiesMatch(const PhyFldC& key, const std::vector<double>& c,
                                const std::function<void(ValDValReq)>& cell) {
    ValDValReq both;
    both.value = true;
    both.derivative = true;
    fill(c);
    cell(both);
    const dTensor d = fv.cVal.eI.eDValDeI[key];
    ASSERT_EQ(d.state, 2);
    const int m = value(key).numComponents();
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(m));
    for (int q = 0; q < m; ++q)
      for (std::size_t k = 0; k < c.size(); ++k)
        rows[static_cast<std::size_t>(q)].push_back(d.tensor[q](static_cast<int>(k)));
    ValDValReq valueOnly;
    const double h = 1e-6;
    for (std::size_t k = 0; k < c.size(); ++k) {
      std::vector<double> cp = c, cm = c;
      cp[k] += h;
      cm[k] -= h;
      fill(cp);
      cell(valueOnly);
      const vTensor<double> vp = value(key);
      fill(cm);
      cell(valueOnly);
      const vTensor<double> vm = value(key);
      for (int q = 0; q < m; ++q)
        EXPECT_NEAR(rows[static_cast<std::size_t>(q)][k], (vp[q] - vm[q]) / (2.0 * h),
                    1e-6 * (1.0 + std::abs(vp[q])))
            << "component " << q << " coefficient " << k;
    }
    fill(c);
  }

  // A plane displacement with three coefficients: velocity, symmetric gradient and Hessian rows.
  // The symmetric displacement gradient alone in d dimensions, its component q of coefficient k
  // being 0.1 (k + 1) - 0.07 q + mix k q.
  void symmetricGradientAlone(int d, double mix) {
    LinearEntry sym{kDispSym, {}, {}};
    sym.shape.setOrderDimType(2, d, tenSYM);
    const int m = sym.shape.numComponents();
    for (int k = 0; k < 3; ++k) {
      sym.B.emplace_back();
      for (int q = 0; q < m; ++q) sym.B.back().push_back(0.1 * (k + 1) - 0.07 * q + mix * k * q);
    }
    entries = {sym};
  }

  void planeDisplacement() {
    entries.clear();
    LinearEntry vel{kDispDT, {}, {}};
    vel.shape.setOrderDimType(1, 2, tenFULL);
    vel.B = {{1.0, 0.5}, {-0.25, 2.0}, {0.75, 0.0}};
    LinearEntry sym{kDispSym, {}, {}};
    sym.shape.setOrderDimType(2, 2, tenSYM);
    sym.B = {{0.3, 0.1, -0.2}, {0.0, 0.4, 0.6}, {-0.5, 0.05, 0.2}};  // flat xx, xy, yy
    LinearEntry disp{kDispVal, {}, {}};
    disp.shape.setOrderDimType(1, 2, tenFULL);
    disp.B = {{1.0, 2.0}, {0.5, -1.0}, {0.0, 3.0}};
    entries = {vel, sym, disp};
  }

  std::unique_ptr<PhyConfig> run;
  PhyConfig* previous = nullptr;
  MaterialSLPhysics physics;
  std::vector<LinearEntry> entries;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues shapes;
};

ValDValReq request(bool value, bool derivative) {
  ValDValReq r;
  r.value = value;
  r.derivative = derivative;
  return r;
}

TEST_F(SLFieldCells, PlaneKinematicsMomentumStressAndEnergies) {
  const double E = 200.0, nu = 0.25, rho = 3.0;
  isotropic(E, nu, slpm_planeStrain, rho);
  planeDisplacement();
  const std::vector<double> c = {0.2, -0.1, 0.4};
  fill(c);
  const ValDValReq both = request(true, true);

  physics.Compute_Val_Vel(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_Val_Rho(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_Val_plm(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, both, 0);

  // Velocity and strain are the displacement's rate and symmetric gradient.
  const double v[2] = {0.2 * 1.0 - 0.1 * -0.25 + 0.4 * 0.75, 0.2 * 0.5 - 0.1 * 2.0};
  EXPECT_NEAR(value(PhyFldC(pf_Vel, Val))(0), v[0], 1e-14);
  EXPECT_NEAR(value(PhyFldC(pf_Vel, Val))(1), v[1], 1e-14);
  const double exx = 0.2 * 0.3 - 0.1 * 0.0 + 0.4 * -0.5;
  const double exy = 0.2 * 0.1 - 0.1 * 0.4 + 0.4 * 0.05;
  const double eyy = 0.2 * -0.2 - 0.1 * 0.6 + 0.4 * 0.2;
  EXPECT_NEAR(value(PhyFldC(pf_StrnL, Val))(1, 0), exy, 1e-14);
  // p = rho v; the density's sensitivity is zero.
  EXPECT_NEAR(value(PhyFldC(pf_plm, Val))(1), rho * v[1], 1e-13);
  EXPECT_EQ(fv.cVal.eI.eDValDeI[PhyFldC(pf_Rho, Val)].state, 1);
  // Plane strain Lame law.
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double sxx = lambda * (exx + eyy) + 2.0 * mu * exx;
  const double syy = lambda * (exx + eyy) + 2.0 * mu * eyy;
  const double sxy = 2.0 * mu * exy;
  const vTensor<double>& s = value(PhyFldC(pf_StrsL, Val));
  EXPECT_NEAR(s(0, 0), sxx, 1e-11);
  EXPECT_NEAR(s(1, 1), syy, 1e-11);
  EXPECT_NEAR(s(0, 1), sxy, 1e-11);

  // Energies: 1/2 sigma : eps with the shear pair counted twice, 1/2 p . v, and their sum.
  const ValDValReq valueOnly = request(true, false);
  physics.Compute_Val_tEnergy(crds, fv, shapes, eInteriorI, valueOnly, 0);
  const double u = 0.5 * (sxx * exx + syy * eyy + 2.0 * sxy * exy);
  const double k = 0.5 * rho * (v[0] * v[0] + v[1] * v[1]);
  EXPECT_NEAR(value(PhyFldC(pf_uEnergy, Val))(), u, 1e-11);
  EXPECT_NEAR(value(PhyFldC(pf_kEnergy, Val))(), k, 1e-12);
  EXPECT_NEAR(value(PhyFldC(pf_tEnergy, Val))(), u + k, 1e-11);

  // Sensitivities against differences in the coefficients.
  expectSensitivitiesMatch(PhyFldC(pf_Vel, Val), c, [&](ValDValReq r) {
    physics.Compute_Val_Vel(crds, fv, shapes, eInteriorI, r, 0);
  });
  expectSensitivitiesMatch(PhyFldC(pf_plm, Val), c, [&](ValDValReq r) {
    physics.Compute_Val_Vel(crds, fv, shapes, eInteriorI, r, 0);
    physics.Compute_Val_Rho(crds, fv, shapes, eInteriorI, r, 0);
    physics.Compute_Val_plm(crds, fv, shapes, eInteriorI, r, 0);
  });
  expectSensitivitiesMatch(PhyFldC(pf_StrsL, Val), c, [&](ValDValReq r) {
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, r, 0);
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, r, 0);
  });
}

TEST_F(SLFieldCells, RatesOfVelocityStrainAndMomentum) {
  isotropic(1.0, 0.3, slpm_planeStrain, 4.0);
  entries.clear();
  LinearEntry rateGrad{PhyFldC(pf_Disp, DXDT), {}, {}};
  rateGrad.shape.setOrderDimType(2, 2, tenFULL);  // g(i, j) = d2 u_i / dx_j dt
  rateGrad.B = {{1.0, 2.0, -1.0, 0.5}, {0.0, 1.0, 3.0, -2.0}};
  LinearEntry accel{PhyFldC(pf_Disp, DT2), {}, {}};
  accel.shape.setOrderDimType(1, 2, tenFULL);
  accel.B = {{0.5, -1.0}, {2.0, 0.25}};
  entries = {rateGrad, accel};
  const std::vector<double> c = {0.3, -0.7};
  fill(c);
  const ValDValReq both = request(true, true);
  physics.Compute_DT_StrnL(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_DX_Vel(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_DT_Vel(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_Val_Rho(crds, fv, shapes, eInteriorI, request(true, false), 0);
  physics.Compute_DT_plm(crds, fv, shapes, eInteriorI, both, 0);
  const vTensor<double>& g = value(PhyFldC(pf_Disp, DXDT));
  const vTensor<double>& eDot = value(PhyFldC(pf_StrnL, DT));
  EXPECT_NEAR(eDot(1, 0), 0.5 * (g(0, 1) + g(1, 0)), 1e-15);
  EXPECT_NEAR(eDot(1, 0), 0.5 * ((0.3 * 2.0 - 0.7 * 1.0) + (0.3 * -1.0 - 0.7 * 3.0)), 1e-15);
  EXPECT_NEAR(value(PhyFldC(pf_Vel, DX))(0, 1), g(0, 1), 1e-15);
  EXPECT_NEAR(value(PhyFldC(pf_plm, DT))(0), 4.0 * (0.3 * 0.5 - 0.7 * 2.0), 1e-14);
  expectSensitivitiesMatch(PhyFldC(pf_StrnL, DT), c, [&](ValDValReq r) {
    physics.Compute_DT_StrnL(crds, fv, shapes, eInteriorI, r, 0);
  });
  expectSensitivitiesMatch(PhyFldC(pf_plm, DT), c, [&](ValDValReq r) {
    physics.Compute_DT_Vel(crds, fv, shapes, eInteriorI, r, 0);
    physics.Compute_Val_Rho(crds, fv, shapes, eInteriorI, request(true, false), 0);
    physics.Compute_DT_plm(crds, fv, shapes, eInteriorI, r, 0);
  });
}

TEST_F(SLFieldCells, StressInEveryDimension) {
  const double E = 50.0, nu = 0.2;
  for (int d : {1, 2, 3}) {
    SCOPED_TRACE(d);
    run->coordMng.setUp(true, d + 1, d);
    const int pm = d == 1 ? slpm_1D : d == 2 ? slpm_planeStrain : slpm_3D;
    isotropic(E, nu, pm, 1.0);
    symmetricGradientAlone(d, 0.01);
    const std::vector<double> c = {0.5, -0.2, 0.3};
    fill(c);
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, request(true, false), 0);
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, request(true, false), 0);
    const vTensor<double>& e = value(PhyFldC(pf_StrnL, Val));
    const vTensor<double>& s = value(PhyFldC(pf_StrsL, Val));
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        const double truth = d == 1 ? E * e(0, 0) : isotropicStress(E, nu, e, d, i, j);
        EXPECT_NEAR(s(i, j), truth, 1e-12) << i << j;
      }
    expectSensitivitiesMatch(PhyFldC(pf_StrsL, Val), c, [&](ValDValReq r) {
      physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, r, 0);
      physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, r, 0);
    });
  }
}

// One point of a holder that is used point after point, as an element's is: the displacement's
// symmetric gradient (d x d) with value sum_k c_k B_k and rows B_k over the dofs [start, start + n),
// in the interior set and, when the holder has a facet element, in that element's set (rows
// scaled by 2 there, so that the two sets differ).
struct PointGradient {
  int d = 2;
  int start = 0;
  int n = 6;
  double seed = 0.0;
  double B(int q, int k) const { return std::sin(seed + 0.7 * q + 0.31 * k) + 0.1 * q; }
  double c(int k) const { return std::cos(seed + 0.5 * k); }
  double value(int q) const {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += c(k) * B(q, k);
    return s;
  }
  void writeInto(PhyElementFields& f, blitz::Array<double, 1>& row) const {
    vTensor<double>& v = f.getFieldValue(kDispSym, eInteriorI);
    if (v.isEmpty() || v.numComponents() != d * (d + 1) / 2) v.setOrderDimType(2, d, tenSYM);
    const int m = v.numComponents();
    for (int q = 0; q < m; ++q) v[q] = value(q);
    if (row.extent(0) < n) row.resize(n);
    auto rows = [&](dTensor& t, double scale) {
      if (t.state != 2) t.setShapeFromTensor(v);
      for (int q = 0; q < m; ++q) {
        for (int k = 0; k < n; ++k) row(k) = scale * B(q, k);
        t.setComponentFrom(q, row, start, n);
      }
    };
    rows(f.eI.eDValDeI[kDispSym], 1.0);
    if (f.numFElements > 0) rows(f.eI.eDValDeF[0][kDispSym], 2.0);
  }
};

// Strain and stress of a holder reused point after point follow each point's displacement: the
// strain is the displacement's symmetric gradient with its rows (also when the number or the range
// of the dofs changes between points, and in a facet element's set), in storage of its own, and
// the stress is lambda tr(e) I + 2 mu e row by row.
TEST_F(SLFieldCells, StrainAndStressFollowEveryPointOfAReusedHolder) {
  const double E = 3.0, nu = 0.3;
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const PhyFldC strain(pf_StrnL, Val), stress(pf_StrsL, Val);
  struct Case {
    int d, start, n, facets;
    double seed;
  };
  const Case cases[] = {
      {2, 0, 12, 0, 0.1}, {2, 0, 12, 0, 0.9},  {2, 4, 12, 0, 1.7}, {2, 0, 6, 0, 2.3},
      {2, 0, 6, 1, 0.4},  {2, 3, 6, 1, 1.1},   {3, 0, 30, 0, 0.2}, {3, 0, 30, 1, 0.8},
      {3, 10, 12, 0, 1.3}, {2, 0, 12, 0, 2.9},
  };
  blitz::Array<double, 1> row;
  int dim = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "d " << c.d << " start " << c.start << " n " << c.n
                                      << " facets " << c.facets << " seed " << c.seed);
    if (c.d != dim) {
      dim = c.d;
      run->coordMng.setUp(true, dim + 1, dim);
      isotropic(E, nu, dim == 2 ? slpm_planeStrain : slpm_3D, 1.0);
    }
    fv.cVal.init(c.facets, c.facets, true);
    const PointGradient g{c.d, c.start, c.n, c.seed};
    g.writeInto(fv.cVal, row);
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, request(true, true), 0);
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, request(true, true), 0);

    const int m = c.d * (c.d + 1) / 2;
    const vTensor<double>& e = value(strain);
    const vTensor<double>& s = value(stress);
    ASSERT_EQ(e.numComponents(), m);
    double trace = 0.0;
    for (int i = 0; i < c.d; ++i) trace += g.value(i * (i + 3) / 2);
    for (int set = 0; set <= c.facets; ++set) {
      SCOPED_TRACE(set == 0 ? "interior set" : "facet element set");
      const double scale = set == 0 ? 1.0 : 2.0;
      const dTensor& de = set == 0 ? fv.cVal.eI.eDValDeI[strain] : fv.cVal.eI.eDValDeF[0][strain];
      // The stress cell writes the interior element's set only.
      const dTensor& ds = fv.cVal.eI.eDValDeI[stress];
      ASSERT_EQ(de.state, 2);
      ASSERT_EQ(ds.state, 2);
      EXPECT_EQ(de.lims(0), c.start);
      EXPECT_EQ(de.lims(1), c.start + c.n);
      // The stress rows span this point's dofs, whatever the point before left in the holder.
      EXPECT_EQ(ds.lims(0), c.start);
      EXPECT_EQ(ds.lims(1), c.start + c.n);
      for (int q = 0; q < m; ++q) {
        EXPECT_EQ(ds.tensor[q].start(), c.start) << q;
        EXPECT_EQ(ds.tensor[q].end(), c.start + c.n) << q;
      }
      for (int i = 0; i < c.d; ++i)
        for (int j = 0; j <= i; ++j) {
          const int q = i * (i + 1) / 2 + j;
          if (set == 0) {
            EXPECT_EQ(e[q], g.value(q)) << q;
            const double truth = 2.0 * mu * g.value(q) + (i == j ? lambda * trace : 0.0);
            EXPECT_NEAR(s[q], truth, 1e-12 * (1.0 + std::abs(truth))) << q;
          }
          EXPECT_EQ(de.tensor[q].start(), c.start) << q;
          EXPECT_EQ(de.tensor[q].end(), c.start + c.n) << q;
          for (int k = 0; k < c.n; ++k) {
            EXPECT_EQ(de.tensor[q](c.start + k), scale * g.B(q, k)) << q << " " << k;
            if (set != 0) continue;
            double dTrace = 0.0;
            for (int l = 0; l < c.d; ++l) dTrace += scale * g.B(l * (l + 3) / 2, k);
            const double truth = 2.0 * mu * scale * g.B(q, k) + (i == j ? lambda * dTrace : 0.0);
            EXPECT_NEAR(ds.tensor[q](c.start + k), truth, 1e-12 * (1.0 + std::abs(truth)))
                << q << " " << k;
          }
          EXPECT_EQ(de.tensor[q](c.start - 1), 0.0);
          EXPECT_EQ(de.tensor[q](c.start + c.n), 0.0);
        }
    }
    // The strain keeps its own storage: rewriting the displacement's entries in place leaves it.
    const double before = e[0], rowBefore = fv.cVal.eI.eDValDeI[strain].tensor[0](c.start);
    fv.cVal.getFieldValue(kDispSym, eInteriorI)[0] = before + 1.0;
    fv.cVal.eI.eDValDeI[kDispSym].tensor[0].values(0) = rowBefore + 1.0;
    EXPECT_EQ(value(strain)[0], before);
    EXPECT_EQ(fv.cVal.eI.eDValDeI[strain].tensor[0](c.start), rowBefore);
  }
}

// The kinematic cells copy in each frame asked for: in both frames each takes its own frame's
// displacement rate.
TEST_F(SLFieldCells, VelocityInBothFramesIsEachFramesDisplacementRate) {
  run->coordMng.setUp(true, 3, 2);
  isotropic(2.0, 0.25, slpm_planeStrain, 1.0);
  fv.cVal.init(0, 0, true);
  fv.rVal.init(0, 0, true);
  blitz::Array<double, 1> row(4);
  for (int frame = 0; frame < 2; ++frame) {
    PhyElementFields& f = frame == 0 ? fv.cVal : fv.rVal;
    vTensor<double>& v = f.getFieldValue(kDispDT, eInteriorI);
    v.setOrderDimType(1, 2, tenFULL);
    dTensor& dv = f.eI.eDValDeI[kDispDT];
    dv.setShapeFromTensor(v);
    for (int i = 0; i < 2; ++i) {
      v(i) = 1.0 + i + 10.0 * frame;
      for (int k = 0; k < 4; ++k) row(k) = 0.5 * k - i + 3.0 * frame;
      dv.setComponentFrom(i, row, 2, 4);
    }
  }
  physics.Compute_Val_Vel(crds, fv, shapes, eInteriorI, request(true, true), 2);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    PhyElementFields& f = frame == 0 ? fv.cVal : fv.rVal;
    const vTensor<double>& vel = f.getFieldValue(PhyFldC(pf_Vel, Val), eInteriorI);
    const dTensor& dvel = f.eI.eDValDeI[PhyFldC(pf_Vel, Val)];
    ASSERT_EQ(dvel.state, 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(vel(i), 1.0 + i + 10.0 * frame);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(dvel.tensor[i](2 + k), 0.5 * k - i + 3.0 * frame);
    }
  }
}

// The velocity kept in a holder point after point is each point's displacement rate bit for bit,
// in storage of its own: rewritten in place while the rate keeps its shape, reshaped when the shape
// changes (the scalar rate of anti-plane shear, another dimension), and given storage of its own
// when another tensor sees the kept storage, which keeps the values it saw.
TEST_F(SLFieldCells, AKeptVelocityIsEachPointsDisplacementRate) {
  run->coordMng.setUp(true, 3, 2);
  isotropic(2.0, 0.25, slpm_planeStrain, 1.0);
  const PhyFldC vel(pf_Vel, Val);
  struct Case {
    int order, n;
    bool viewed;  // another tensor sees the velocity kept from the point before
    bool inPlace;
    double seed;
  };
  const Case cases[] = {{1, 2, false, false, 0.1}, {1, 2, false, true, 0.7},
                        {0, 1, false, false, 1.3}, {0, 1, false, true, 1.9},
                        {1, 3, false, false, 2.2}, {1, 3, true, false, 2.6},
                        {1, 3, false, true, 3.1}, {1, 2, false, false, 3.7}};
  const double* kept = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.order << " n " << c.n << " viewed "
                                      << c.viewed << " seed " << c.seed);
    vTensor<double> view;
    std::vector<double> seen;
    if (c.viewed) {
      const vTensor<double>& last = fv.cVal.eI.eVals.at(vel);
      view.setShapeLike(last);
      view.data->reference(last);
      for (int q = 0; q < view.numComponents(); ++q) seen.push_back(view[q]);
    }
    fv.cVal.init(0, 0, true);
    vTensor<double>& rate = fv.cVal.getFieldValue(kDispDT, eInteriorI);
    if (c.order == 0)
      rate.setOrderType(0, tenFULL);
    else
      rate.setOrderDimType(1, c.n, tenFULL);
    for (int q = 0; q < c.n; ++q) rate[q] = std::sin(c.seed + 0.9 * q) / 3.0;
    physics.Compute_Val_Vel(crds, fv, shapes, eInteriorI, request(true, false), 0);

    vTensor<double>& v = fv.cVal.getFieldValue(vel, eInteriorI);
    ASSERT_EQ(v.getOrder(), c.order);
    ASSERT_EQ(v.numComponents(), c.n);
    EXPECT_FALSE(v.sharesStorage());
    for (int q = 0; q < c.n; ++q) EXPECT_EQ(v[q], rate[q]) << q;
    // (A reshaped velocity may land where the old storage was: only the two sure cases are told.)
    if (c.inPlace) {
      EXPECT_EQ(v.data->components(), kept);
    }
    if (c.viewed) {
      EXPECT_NE(v.data->components(), kept);
    }
    for (std::size_t q = 0; q < seen.size(); ++q)
      EXPECT_EQ(view[static_cast<int>(q)], seen[q]) << q;
    // Storage of its own: rewriting the rate leaves the velocity.
    const double first = v[0];
    rate[0] = first + 1.0;
    EXPECT_EQ(v[0], first);
    kept = v.data->components();
  }
}

// In a rotated frame the stress is formed from the Cartesian strain and rotated: the rotated strain
// is left for when it is asked for itself. The stress (both frames, values and rows) and the strain
// asked for afterwards carry the bits they carry when the rotated strain is computed first, and the
// rotated stress is R (lambda tr(e) I + 2 mu e) R^T.
TEST_F(SLFieldCells, RotatedStressFromTheCartesianStrainAlone) {
  const double E = 50.0, nu = 0.2;
  const PhyFldC strain(pf_StrnL, Val), stress(pf_StrsL, Val);
  struct Case {
    int d;
    bool rows;
  };
  for (const Case k : {Case{2, false}, Case{2, true}, Case{3, false}, Case{3, true}}) {
    SCOPED_TRACE("dim " + std::to_string(k.d) + (k.rows ? " with rows" : " values"));
    const int d = k.d;
    run->coordMng.setUp(true, d + 1, d);
    isotropic(E, nu, d == 2 ? slpm_planeStrain : slpm_3D, 1.0);
    symmetricGradientAlone(d, 0.013);
    const int m = entries[0].shape.numComponents();
    // A rotation about z by a, then about x by b (b = 0 in the plane).
    const double a = 0.6, b = d == 3 ? -0.4 : 0.0;
    const double R[3][3] = {{std::cos(a), std::sin(a), 0.0},
                            {-std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)},
                            {std::sin(a) * std::sin(b), -std::cos(a) * std::sin(b), std::cos(b)}};
    blitz::Array<double, 2> basis(3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) basis(i, j) = R[i][j];
    PhyGeomInterface geometry;
    geometry.hasLocalCoord = true;
    const FlagPair asked{true, k.rows};
    auto prepare = [&] {
      fill({0.5, -0.2, 0.3});
      fv.gProp = &geometry;
      fv.localCoordBasis.reference(basis);
      // The rotated gradient, as the tensor field mirrors it when a rotated strain is asked for.
      fv.copyCart2Rotated(pf_Disp, DXSym, eInteriorI, asked, false);
    };
    auto bitsOf = [&](const PhyFldC& key) {
      std::vector<double> bits;
      for (PhyElementFields* f : {&fv.cVal, &fv.rVal}) {
        const vTensor<double>& v = f->getFieldValue(key, eInteriorI);
        for (int q = 0; q < v.numComponents(); ++q) bits.push_back(v[q]);
        if (!k.rows) continue;
        const dTensor& r = f->eI.eDValDeI[key];
        for (int q = 0; q < r.tensor.numComponents(); ++q)
          for (int i = r.tensor[q].start(); i < r.tensor[q].end(); ++i) bits.push_back(r.tensor[q](i));
      }
      return bits;
    };
    auto sameBits = [](const std::vector<double>& x, const std::vector<double>& y) {
      return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
    };
    const ValDValReq req = request(true, k.rows);

    prepare();
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, req, 2);
    EXPECT_FALSE(fv.rVal.hasValue(strain, eInteriorI));
    const std::vector<double> stressAlone = bitsOf(stress);
    // The rotated strain asked for later is the one a rotated-strain-first point has.
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, req, 2);
    const std::vector<double> strainLater = bitsOf(strain);
    const vTensor<double> e = value(strain);
    const vTensor<double> rotatedStress = fv.rVal.getFieldValue(stress, eInteriorI);

    prepare();
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, req, 2);
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, req, 2);
    EXPECT_TRUE(sameBits(stressAlone, bitsOf(stress)));
    EXPECT_TRUE(sameBits(strainLater, bitsOf(strain)));
    ASSERT_GT(stressAlone.size(), static_cast<std::size_t>(2 * m - 1));

    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        double truth = 0.0;
        for (int p = 0; p < d; ++p)
          for (int q = 0; q < d; ++q) truth += R[i][p] * R[j][q] * isotropicStress(E, nu, e, d, p, q);
        EXPECT_NEAR(rotatedStress(i, j), truth, 1e-12) << i << j;
      }
  }
}

// After a first point, the strain and stress cells with sensitivities take nothing from the
// allocator at the points that follow (order-2 triangle and tetrahedron dof counts).
TEST_F(SLFieldCells, WarmStrainAndStressPointsAllocateNothing) {
  for (int d : {2, 3}) {
    SCOPED_TRACE(d);
    run->coordMng.setUp(true, d + 1, d);
    isotropic(3.0, 0.3, d == 2 ? slpm_planeStrain : slpm_3D, 1.0);
    blitz::Array<double, 1> row(d == 2 ? 12 : 30);
    auto point = [&](double seed) {
      fv.cVal.init(0, 0, true);
      const PointGradient g{d, 0, d == 2 ? 12 : 30, seed};
      g.writeInto(fv.cVal, row);
      physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, request(true, true), 0);
      physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, request(true, true), 0);
    };
    point(0.0);
    point(0.1);
    const qbtest::AllocationWatch watch;
    for (int k = 0; k < 20; ++k) point(0.2 + 0.05 * k);
    EXPECT_EQ(watch.count(), 0u);
  }
}

TEST_F(SLFieldCells, OrthotropicEntryOfAnIsotropicMaterialGivesTheSameStress) {
  const double E = 200.0, nu = 0.25;
  planeDisplacement();
  const std::vector<double> c = {0.2, -0.1, 0.4};
  const ValDValReq both = request(true, true);
  isotropic(E, nu, slpm_planeStrain, 1.0);
  fill(c);
  physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, both, 0);
  const vTensor<double> iso = value(PhyFldC(pf_StrsL, Val));
  const dTensor isoD = fv.cVal.eI.eDValDeI[PhyFldC(pf_StrsL, Val)];

  // The same material as an orthotropic Voigt stiffness (plane strain).
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  vTensor<double> C;
  C.setOrderDimType(2, 3, tenFULL);
  C = 0.0;
  C(0, 0) = C(1, 1) = lambda + 2.0 * mu;
  C(0, 1) = C(1, 0) = lambda;
  C(2, 2) = mu;
  physics.flags[SLLocAxes] = 1;
  physics.values[StfCrt2Dn] = C;
  fill(c);
  physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, both, 0);
  physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, both, 0);
  const vTensor<double>& ortho = value(PhyFldC(pf_StrsL, Val));
  const dTensor& orthoD = fv.cVal.eI.eDValDeI[PhyFldC(pf_StrsL, Val)];
  for (int q = 0; q < 3; ++q) {
    EXPECT_NEAR(ortho[q], iso[q], 1e-10) << q;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(orthoD.tensor[q](k), isoD.tensor[q](k), 1e-10) << q << k;
  }
}

TEST_F(SLFieldCells, DivergenceOfAQuadraticDisplacementIsTheNavierOperator) {
  const double E = 100.0, nu = 0.3;
  isotropic(E, nu, slpm_planeStrain, 1.0);
  entries.clear();
  LinearEntry H{kDispH, {}, {}};
  H.shape.setOrderDimType(3, 2, tenFULL);
  // Two quadratic fields: the Hessian of each, symmetric in its last two indices (flat (i j k)).
  H.B = {{1.0, 0.5, 0.5, -2.0, 0.25, 0.0, 0.0, 3.0}, {0.0, 1.5, 1.5, 0.0, -1.0, 2.0, 2.0, 0.5}};
  entries = {H};
  const std::vector<double> c = {0.7, -0.3};
  fill(c);
  physics.Compute_Div_StrsL(crds, fv, shapes, eInteriorI, request(true, true), 0);
  const vTensor<double>& h = value(kDispH);
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  for (int i = 0; i < 2; ++i) {
    double truth = 0.0;
    for (int j = 0; j < 2; ++j) truth += mu * h(i, j, j) + (lambda + mu) * h(j, j, i);
    EXPECT_NEAR(value(PhyFldC(pf_StrsL, Div))(i), truth, 1e-10) << i;
  }
  expectSensitivitiesMatch(PhyFldC(pf_StrsL, Div), c, [&](ValDValReq r) {
    physics.Compute_Div_StrsL(crds, fv, shapes, eInteriorI, r, 0);
  });
  // The elastic-stress divergence is the same quantity under its own key.
  physics.Compute_Div_StrsElasL(crds, fv, shapes, eInteriorI, request(true, false), 0);
  EXPECT_NEAR(value(PhyFldC(pf_StrsElasL, Div))(1), value(PhyFldC(pf_StrsL, Div))(1), 1e-14);
}

TEST_F(SLFieldCells, AntiPlaneShearStrainIsTheGradientAndEnergyItsHalfProduct) {
  setOptions(0, 1);
  const double E = 26.0, nu = 0.3;  // G = 10
  isotropic(E, nu, slpm_planeStrain, 1.0);
  entries.clear();
  LinearEntry grad{kDispSym, {}, {}};
  grad.shape.setOrderDimType(1, 2, tenFULL);
  grad.B = {{1.0, 0.0}, {0.5, 2.0}};
  entries = {grad};
  const std::vector<double> c = {0.1, 0.2};
  fill(c);
  physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, request(true, true), 0);
  physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, request(true, true), 0);
  const vTensor<double>& s = value(PhyFldC(pf_StrsL, Val));
  ASSERT_EQ(s.getOrder(), 1);
  EXPECT_NEAR(s(0), 10.0 * 0.2, 1e-12);
  EXPECT_NEAR(s(1), 10.0 * 0.4, 1e-12);
  physics.Compute_Val_uEnergy(crds, fv, shapes, eInteriorI, request(true, false), 0);
  EXPECT_NEAR(value(PhyFldC(pf_uEnergy, Val))(), 0.5 * (2.0 * 0.2 + 4.0 * 0.4), 1e-12);
  expectSensitivitiesMatch(PhyFldC(pf_StrsL, Val), c, [&](ValDValReq r) {
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, r, 0);
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, r, 0);
  });
}

TEST_F(SLFieldCells, DampingForceOpposesTheVelocity) {
  isotropic(1.0, 0.3, slpm_planeStrain, 1.0);
  physics.setScalar(SL_dampingCoef, 0.5);
  sub().physics_options(2) = 1;  // a damping form
  planeDisplacement();
  const std::vector<double> c = {0.3, 0.6, -0.2};
  fill(c);
  physics.Compute_Val_dampingF(crds, fv, shapes, eInteriorI, request(true, true), 0);
  const vTensor<double>& f = value(PhyFldC(pf_dampingF, Val));
  EXPECT_NEAR(f(0), -0.5 * (0.3 * 1.0 + 0.6 * -0.25 - 0.2 * 0.75), 1e-14);
  EXPECT_NEAR(f(1), -0.5 * (0.3 * 0.5 + 0.6 * 2.0), 1e-14);
  expectSensitivitiesMatch(PhyFldC(pf_dampingF, Val), c, [&](ValDValReq r) {
    physics.Compute_Val_dampingF(crds, fv, shapes, eInteriorI, r, 0);
  });
  // Without the damping form the coefficient is zero whatever the material holds.
  sub().physics_options(2) = 0;
  fill(c);
  physics.Compute_Val_dampingF(crds, fv, shapes, eInteriorI, request(true, false), 0);
  EXPECT_EQ(value(PhyFldC(pf_dampingF, Val))(1), 0.0);
}

TEST_F(SLFieldCells, VisualDisplacementIsTheLastComponent) {
  isotropic(1.0, 0.3, slpm_planeStrain, 1.0);
  planeDisplacement();
  fill({1.0, 1.0, 1.0});
  physics.Compute_Visual_Disp(crds, fv, shapes, eInteriorI, request(true, false), 0);
  EXPECT_NEAR(value(PhyFldC(pf_Disp, Visual))(), 2.0 - 1.0 + 3.0, 1e-14);
}

TEST_F(SLFieldCells, RefusalTable) {
  planeDisplacement();
  LinearEntry H{kDispH, {}, {}};
  H.shape.setOrderDimType(3, 2, tenFULL);
  H.B = {std::vector<double>(8, 1.0), std::vector<double>(8, 0.5), std::vector<double>(8, 0.0)};
  entries.push_back(H);
  fill({1.0, 0.0, 0.0});
  const ValDValReq both = request(true, true);
  const ValDValReq valueOnly = request(true, false);
  isotropic(1.0, 0.3, slpm_planeStrain, 1.0);
  struct Case {
    std::string name;
    std::function<void()> setUp;
    std::function<void()> call;
    std::string message;
  };
  const std::string threeField =
      "This function should not have been called for SL3Field formulation because V is an "
      "independent field!\n";
  const std::string cartesian =
      " (may not be a bug, just need to always compute in Cart system) as there may be "
      "anisotropic material the plan is to only compute stress in cartesian system and rotate it "
      "to rotated system, so cannot have only rotated system option\n";
  const std::vector<Case> cases = {
      {"three-field velocity", [&] { setOptions(1, 0); },
       [&] { physics.Compute_Val_Vel(crds, fv, shapes, eInteriorI, valueOnly, 0); }, threeField},
      {"three-field strain rate", [&] { setOptions(1, 0); },
       [&] { physics.Compute_DT_StrnL(crds, fv, shapes, eInteriorI, valueOnly, 0); }, threeField},
      {"rotated-only stress", [] {},
       [&] {
         physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, valueOnly, 0);
         physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, valueOnly, 1);
       },
       cartesian},
      {"energy sensitivities", [] {},
       [&] { physics.Compute_Val_uEnergy(crds, fv, shapes, eInteriorI, both, 0); },
       "(cVH.compS == true) is only implemented for value computation!\n"},
      {"kinetic energy sensitivities", [] {},
       [&] { physics.Compute_Val_kEnergy(crds, fv, shapes, eInteriorI, both, 0); },
       "(cVH.compS == true) is only implemented for value computation!\n"},
      {"divergence with damage", [&] { run->physicsTypes.push_back(pt_DM); },
       [&] { physics.Compute_Div_StrsL(crds, fv, shapes, eInteriorI, valueOnly, 0); },
       "Function must be updated\n"},
      {"anisotropic anti-plane stress", [&] {
         setOptions(0, 1);
         physics.flags[SLLocAxes] = 1;
       },
       [&] {
         physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, valueOnly, 0);
         physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, valueOnly, 0);
       },
       "Need to implement constitutive equation (E->S) for anisotropic anti-plane shear\n"},
      {"anisotropic anti-plane divergence", [&] {
         setOptions(0, 1);
         physics.flags[SLLocAxes] = 1;
       },
       [&] { physics.Compute_Div_StrsL(crds, fv, shapes, eInteriorI, valueOnly, 0); },
       "Need to implement Stress Div from Grad2 U for anisotropic anti-plane shear\n"},
      {"visual displacement rotated", [] {},
       [&] { physics.Compute_Visual_Disp(crds, fv, shapes, eInteriorI, valueOnly, 2); },
       "this temporary function only outputs uz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QB_EXPECT_FATAL(
        {
          c.setUp();
          c.call();
        },
        c.message);
  }
}

// ---- fields of exact solutions ----

TEST_F(SLFieldCells, StateFromAGradientIsStrainVelocityMomentumAndStress) {
  const double E = 200.0, nu = 0.25, rho = 2.0;
  isotropic(E, nu, slpm_planeStrain, rho);
  vTensor<double> g, rate;
  g.setOrderDimType(2, 2, tenFULL);
  g(0, 0) = 0.01;
  g(0, 1) = 0.03;
  g(1, 0) = -0.01;
  g(1, 1) = 0.02;
  rate.setOrderDimType(1, 2, tenFULL);
  rate(0) = 0.5;
  rate(1) = -1.5;
  SLFieldValueMap out;
  const GPDescriptor desc;
  setStateFromGradient(physics, desc, crds, eInteriorI, g, rate, PhyFldC(pf_StrnL, Exact),
                       PhyFldC(pf_Vel, Exact), PhyFldC(pf_StrsL, Exact), PhyFldC(pf_plm, Exact),
                       rho, 2, out);
  const vTensor<double>& e = out[PhyFldC(pf_StrnL, Exact)];
  EXPECT_NEAR(e(0, 1), 0.01, 1e-15);  // (0.03 - 0.01) / 2
  EXPECT_NEAR(out[PhyFldC(pf_plm, Exact)](1), -3.0, 1e-15);
  EXPECT_NEAR(out[PhyFldC(pf_Vel, Exact)](0), 0.5, 1e-15);
  const double mu = E / (2.0 * (1.0 + nu));
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const vTensor<double>& s = out[PhyFldC(pf_StrsL, Exact)];
  EXPECT_NEAR(s(0, 0), lambda * 0.03 + 2.0 * mu * 0.01, 1e-12);
  EXPECT_NEAR(s(1, 1), lambda * 0.03 + 2.0 * mu * 0.02, 1e-12);
  EXPECT_NEAR(s(1, 0), 2.0 * mu * 0.01, 1e-12);
}

TEST_F(SLFieldCells, ExactSolutionFieldsRefuseMismatchedData) {
  isotropic(1.0, 0.3, slpm_planeStrain, 1.0);
  SLFieldValueMap out;
  const GPDescriptor desc;
  VECTOR x(2);
  x = 0.25;
  const PolyFields poly(3);
  QB_EXPECT_FATAL(evaluatePolyFields(physics, desc, crds, eInteriorI, poly, out, 1, 1.0, 2, x, 0.0,
                                     Val),
                  "(crdSpaceDim != polyFields.crdSpaceDim)!\n");
  SineModeFields sine(2);
  sine.set({1.0, 1.0}, {1, 1}, {1.0, 1.0}, 1.0, 1);
  QB_EXPECT_FATAL(evaluateSenData(physics, desc, crds, eInteriorI, sine, out, 1, 1.0, 3, x, 0.0,
                                  Val),
                  "(crdSpaceDim != senData.crdSpaceDim)!\n");
  QB_EXPECT_FATAL(evaluateSenData(physics, desc, crds, eInteriorI, sine, out, 2, 1.0, 2, x, 0.0,
                                  Val),
                  "highestDiffOrder > 1 is not supported!\n");
  // Order 1 gives the state of the sine mode's own gradient.
  evaluateSenData(physics, desc, crds, eInteriorI, sine, out, 1, 2.0, 2, x, 0.3, Val);
  vTensor<double> G, v;
  sine.velocityAndGradient(G, v, x, 0.3);
  EXPECT_NEAR(out[PhyFldC(pf_plm, Val)](1), 2.0 * v(1), 1e-14);
  EXPECT_NEAR(out[PhyFldC(pf_StrnL, Val)](1, 0), 0.5 * (G(0, 1) + G(1, 0)), 1e-14);
}

// ---- stress with bulk damage ----

// R(x) = (x + sqrt(x^2 + w^2)) / 2: a smooth positive part of width w.
double smoothPositivePart(double x, double* d, bool want, double width) {
  const double r = std::sqrt(x * x + width * width);
  if (want && d != nullptr) *d = 0.5 * (1.0 + x / r);
  return 0.5 * (x + r);
}

class DamageDouble : public SLBulkDamageSource {
public:
  SLBulkDamageSettings settings;
  bool present = true;
  bool settingsAt(const GPDescriptor&, ptCoords&, double, SLBulkDamageSettings& out) override {
    out = settings;
    return present;
  }
  SymTensorScalarFunction positivePart() const override { return &smoothPositivePart; }
};

vTensor<double> sym2(double xx, double xy, double yy) {
  vTensor<double> t;
  t.setOrderDimType(2, 2, tenSYM);
  t(0, 0) = xx;
  t(1, 0) = xy;
  t(1, 1) = yy;
  return t;
}

TEST_F(SLFieldCells, DamageOptionsAgainstTheirClosedForms) {
  const double w = 0.5, D = 0.4, c5 = 0.25, Dp = D * (1.0 - c5);
  SLBulkDamageSettings s;
  s.width = w;
  s.c5 = c5;
  SLDamagedStress out;
  const vTensor<double> se = sym2(3.0, 1.0, -1.0);
  const double sm = (3.0 - 1.0) / 2.0;
  double dummy = 0.0;
  for (int option : {0, 3, 4}) {
    SCOPED_TRACE(option);
    s.sigmaCompOpt = option;
    slDamagedStress(s, &smoothPositivePart, se, se, D, 1.0, 0.3, slpm_planeStrain, false, true, out);
    for (int q = 0; q < 3; ++q) {
      const bool diagonal = q != 1;
      double truth = (1.0 - Dp) * se[q];
      if (option == 3 && diagonal) truth -= Dp * smoothPositivePart(-sm, &dummy, false, w);
      if (option == 4 && diagonal) truth += Dp * (sm - smoothPositivePart(sm, &dummy, false, w));
      EXPECT_NEAR(out.sigma[q], truth, 1e-14) << q;
    }
  }
  // Option 1 on a diagonal stress: sigma_ii = s_ii - D R(s_ii).
  s.sigmaCompOpt = 1;
  const vTensor<double> diag = sym2(2.0, 0.0, -0.5);
  slDamagedStress(s, &smoothPositivePart, diag, diag, D, 1.0, 0.3, slpm_planeStrain, false, false,
                  out);
  EXPECT_NEAR(out.sigma(0, 0), 2.0 - D * smoothPositivePart(2.0, &dummy, false, w), 1e-10);
  EXPECT_NEAR(out.sigma(1, 1), -0.5 - D * smoothPositivePart(-0.5, &dummy, false, w), 1e-10);
  EXPECT_NEAR(out.sigma(1, 0), 0.0, 1e-12);

  // c5 = 1 leaves the elastic stress for any option and damage value.
  s.c5 = 1.0;
  for (int option : {0, 3, 4}) {
    s.sigmaCompOpt = option;
    slDamagedStress(s, &smoothPositivePart, se, se, 0.9, 1.0, 0.3, slpm_planeStrain, false, false,
                    out);
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(out.sigma[q], se[q], 1e-14) << option << q;
  }
}

TEST_F(SLFieldCells, DamageOptionsUnderCompressionKeepTheMeanStress) {
  // Far under compression (sm << -w) options 3 and 4 degrade only the deviator; under tension
  // the whole stress scales by (1 - D').
  const double D = 0.6, w = 1e-3;
  SLBulkDamageSettings s;
  s.width = w;
  SLDamagedStress out;
  const vTensor<double> compression = sym2(-50.0, 4.0, -70.0);
  const vTensor<double> tension = sym2(50.0, 4.0, 70.0);
  for (int option : {3, 4}) {
    SCOPED_TRACE(option);
    s.sigmaCompOpt = option;
    slDamagedStress(s, &smoothPositivePart, compression, compression, D, 1.0, 0.3,
                    slpm_planeStrain, false, false, out);
    const double sm = -60.0;
    EXPECT_NEAR(out.sigma(0, 0), sm + (1.0 - D) * (-50.0 - sm), 1e-6);
    EXPECT_NEAR(out.sigma(1, 1), sm + (1.0 - D) * (-70.0 - sm), 1e-6);
    EXPECT_NEAR(out.sigma(1, 0), (1.0 - D) * 4.0, 1e-12);
    slDamagedStress(s, &smoothPositivePart, tension, tension, D, 1.0, 0.3, slpm_planeStrain,
                    false, false, out);
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(out.sigma[q], (1.0 - D) * tension[q], 1e-6) << q;
  }
}

TEST_F(SLFieldCells, DamageSensitivityCoefficientsAreTheDerivatives) {
  SLBulkDamageSettings s;
  s.width = 0.7;
  s.c5 = 0.2;
  const vTensor<double> se = sym2(1.5, 0.8, -0.4);
  const double D = 0.3, h = 1e-6;
  for (int option : {0, 1, 3, 4}) {
    SCOPED_TRACE(option);
    s.sigmaCompOpt = option;
    SLDamagedStress out, plus, minus;
    slDamagedStress(s, &smoothPositivePart, se, se, D, 1.0, 0.3, slpm_planeStrain, false, true, out);
    for (int k = 0; k < 3; ++k) {
      vTensor<double> sp = se, sn = se;
      sp[k] += h;
      sn[k] -= h;
      slDamagedStress(s, &smoothPositivePart, sp, sp, D, 1.0, 0.3, slpm_planeStrain, false, false,
                      plus);
      slDamagedStress(s, &smoothPositivePart, sn, sn, D, 1.0, 0.3, slpm_planeStrain, false, false,
                      minus);
      for (int q = 0; q < 3; ++q)
        EXPECT_NEAR(out.dSigma[q][k], (plus.sigma[q] - minus.sigma[q]) / (2.0 * h), 1e-6)
            << q << " " << k;
    }
    slDamagedStress(s, &smoothPositivePart, se, se, D + h, 1.0, 0.3, slpm_planeStrain, false,
                    false, plus);
    slDamagedStress(s, &smoothPositivePart, se, se, D - h, 1.0, 0.3, slpm_planeStrain, false,
                    false, minus);
    for (int q = 0; q < 3; ++q)
      EXPECT_NEAR(out.dD[q], (plus.sigma[q] - minus.sigma[q]) / (2.0 * h), 1e-6) << q;
  }
}

TEST_F(SLFieldCells, DamageOptionTwoRemovesThePositivePartStress) {
  // The positive part of the strain is regularized by the run's regularization functions.
  qbtest::configureFromDefaultFile(globalRegularizationFunctions());
  SLBulkDamageSettings s;
  s.sigmaCompOpt = 2;
  s.c4 = 1e-3;
  const double E = 10.0, nu = 0.25, D = 0.5;
  const double C11 = (1.0 - nu) * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double C12 = nu * E / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double mu = E / (2.0 * (1.0 + nu));
  SLDamagedStress out;
  // A strain with both principal values positive (far beyond the width): its whole stress goes.
  const vTensor<double> strain = sym2(0.2, 0.01, 0.1);
  const vTensor<double> se = sym2(C11 * 0.2 + C12 * 0.1, 2.0 * mu * 0.01, C12 * 0.2 + C11 * 0.1);
  slDamagedStress(s, &smoothPositivePart, se, strain, D, E, nu, slpm_planeStrain, false, true, out);
  for (int q = 0; q < 3; ++q) {
    EXPECT_NEAR(out.sigma[q], (1.0 - D) * se[q], 1e-6) << q;
    EXPECT_NEAR(out.dD[q], -se[q], 1e-6) << q;
  }
  // The elastic-stress coefficient is 1 - D' s_Q with the plane compliance Z contracted with the
  // positive part's tangent G. Here G is the plane stiffness, so s_Q = 1 for the normal components
  // (a C11 - c C12 = 1) and 4 b mu = 2 for the shear component: the coefficient of the shear
  // component is 1 - 2 D' although the stress of this strain is (1 - D') sigma_e and its exact
  // derivative in sigma_e would be 1 - D'.
  EXPECT_NEAR(out.dSigma[0][0], 1.0 - D, 1e-6);
  EXPECT_NEAR(out.dSigma[2][2], 1.0 - D, 1e-6);
  EXPECT_NEAR(out.dSigma[1][1], 1.0 - 2.0 * D, 1e-6);
  EXPECT_EQ(out.dSigma[0][2], 0.0);
  // Both negative: nothing is removed.
  const vTensor<double> negative = sym2(-0.2, 0.01, -0.1);
  slDamagedStress(s, &smoothPositivePart, se, negative, D, E, nu, slpm_planeStrain, false, false,
                  out);
  for (int q = 0; q < 3; ++q) EXPECT_NEAR(out.sigma[q], se[q], 1e-6) << q;

  // Three dimensions and an unknown option stop; one dimension with sensitivities stops.
  vTensor<double> se3;
  se3.setOrderDimType(2, 3, tenSYM);
  se3 = 1.0;
  QB_EXPECT_FATAL(slDamagedStress(s, &smoothPositivePart, se3, se3, D, E, nu, slpm_3D, false,
                                  false, out),
                  "3D case is not considered yet\n");
  vTensor<double> se1;
  se1.setOrderDimType(2, 1, tenSYM);
  se1 = 1.0;
  QB_EXPECT_FATAL(slDamagedStress(s, &smoothPositivePart, se1, se1, D, E, nu, slpm_1D, false,
                                  true, out),
                  "stress option 2 has no sensitivity in one dimension\n");
  s.sigmaCompOpt = 7;
  QB_EXPECT_FATAL(slDamagedStress(s, &smoothPositivePart, se, se, D, E, nu, slpm_planeStrain,
                                  false, false, out),
                  "The sigmaCompOpt is not implemented");
  resetGlobalRegularizationFunctions();
}

TEST_F(SLFieldCells, StressCellWithDamageDegradesTheElasticStress) {
  const double E = 200.0, nu = 0.25;
  isotropic(E, nu, slpm_planeStrain, 1.0);
  planeDisplacement();
  // The damage value: D = 0.5 c0 + 0.25 c2 with its row.
  LinearEntry damage{PhyFldC(pf_BDM, F01), {}, {}};
  damage.shape.setOrderDimType(1, 1, tenFULL);
  damage.B = {{0.5}, {0.0}, {0.25}};
  entries.push_back(damage);
  std::vector<double> c = {0.2, -0.1, 0.4};

  // Without a registered source the run's damage physics has no settings.
  run->physicsTypes.push_back(pt_DM);
  fill(c);
  QB_EXPECT_FATAL(physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, request(true, false), 0),
                  "Damage subconfig does not exist\n");

  DamageDouble source;
  source.settings.sigmaCompOpt = 0;
  source.settings.c5 = 0.2;
  setSLBulkDamageSource(&source);
  auto cell = [&](ValDValReq r) {
    physics.Compute_Val_StrnL(crds, fv, shapes, eInteriorI, r, 0);
    physics.Compute_Val_StrsL(crds, fv, shapes, eInteriorI, r, 0);
  };
  fill(c);
  cell(request(true, false));
  const double D = 0.5 * 0.2 + 0.25 * 0.4;
  const vTensor<double>& se = value(PhyFldC(pf_StrsElasL, Val));
  for (int q = 0; q < 3; ++q)
    EXPECT_NEAR(value(PhyFldC(pf_StrsL, Val))[q], (1.0 - 0.8 * D) * se[q], 1e-12) << q;
  // Sensitivities carry both the strain and the damage value's dependence on the coefficients.
  expectSensitivitiesMatch(PhyFldC(pf_StrsL, Val), c, cell);
  source.settings.sigmaCompOpt = 4;
  source.settings.width = 0.3;
  expectSensitivitiesMatch(PhyFldC(pf_StrsL, Val), c, cell);
}

}  // namespace
