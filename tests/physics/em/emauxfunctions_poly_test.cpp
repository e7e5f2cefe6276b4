// Manufactured electromagnetic solutions from polynomial E and H: the values, derivatives, D, B,
// rates and currents against products and derivatives written out here, the exact zeros of the
// inactive components, the E-H equations the currents make the polynomials satisfy (residuals by
// finite differences), the quadratic H_z flux term of flux mode 2, the boundary flags and the
// total-to-FEM table.
#include "physics/em/emauxfunctions_poly.h"

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "numerics/ptcoords.h"
#include "physics/em/emicbcmat.h"
#include "physics/em/emphysics.h"
#include "physics/em/emsubconfig.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "../../config/subconfigtestsupport.h"

using namespace qb;

namespace {

CoordinateFacts spacetime() { return CoordinateFacts{true, 0, 2}; }

// P(x, y, t) of order 2 in the coefficient order of the Cartesian basis:
// 1, x, y, t, x^2, x y, x t, y^2, y t, t^2.
struct Quadratic {
  std::array<double, 10> c{};

  double value(double x, double y, double t) const {
    return c[0] + c[1] * x + c[2] * y + c[3] * t + c[4] * x * x + c[5] * x * y + c[6] * x * t +
           c[7] * y * y + c[8] * y * t + c[9] * t * t;
  }
  // d/dx, d/dy, d/dt
  std::array<double, 3> gradient(double x, double y, double t) const {
    return {c[1] + 2 * c[4] * x + c[5] * y + c[6] * t, c[2] + c[5] * x + 2 * c[7] * y + c[8] * t,
            c[3] + c[6] * x + c[8] * y + 2 * c[9] * t};
  }
  std::string text() const {
    std::ostringstream out;
    out << "p 2 numCoef is 10";
    out.precision(17);
    for (double v : c) out << ' ' << v;
    return out.str();
  }
};

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 times(const Mat3& A, const Vec3& v) {
  Vec3 out{0, 0, 0};
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) out[m] += A[m][n] * v[n];
  return out;
}

vTensor<double> matrixTensor(const Mat3& A) {
  vTensor<double> t;
  t.setOrderDimType(2, 3, tenFULL);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t(i, j) = A[i][j];
  return t;
}

// Anisotropic symmetric permittivity and conductivity, a diagonal permeability and magnetic
// conductivity.
const Mat3 kEps = {{{2.0, 0.3, -0.2}, {0.3, 1.5, 0.1}, {-0.2, 0.1, 1.2}}};
const Mat3 kMu = {{{0.7, 0.0, 0.0}, {0.0, 1.3, 0.0}, {0.0, 0.0, 0.9}}};
const Mat3 kSigE = {{{0.4, 0.1, 0.05}, {0.1, 0.6, -0.1}, {0.05, -0.1, 0.3}}};
const Mat3 kSigH = {{{0.2, 0.0, 0.0}, {0.0, 0.1, 0.0}, {0.0, 0.0, 0.25}}};

// The instruction tables of the diagonal blocks over the components the layout solves (as the
// builder makes them: an entry only where row and column are both active).
void fillTables(EMICMat& block, const EMFieldLayout& layout) {
  for (EMInstMat* table : {&block.inst_eps8, &block.inst_sig}) {
    table->instIJmnk.clear();
    for (int I = 0; I < 2; ++I)
      for (int J = 0; J < 2; ++J) {
        EMInstBlock& b = table->startEndIJ[I][J];
        b.st = static_cast<int>(table->instIJmnk.size());
        if (I == J)
          for (int m = 0; m < 3; ++m)
            for (int n = 0; n < 3; ++n) {
              if (layout.fc2Pos[I][m] < 0 || layout.fc2Pos[J][n] < 0) continue;
              EMInstIJmnk e;
              e.set(I, J, m, n, 0, 0, 0, 0);
              table->instIJmnk.push_back(e);
            }
        b.en = static_cast<int>(table->instIJmnk.size());
        b.sz = b.en - b.st;
      }
  }
  block.matIndex[0][0] = block.matIndex[1][1] = 1;
  block.matIndex[0][1] = block.matIndex[1][0] = -1;
  block.MatData[0][0].eps8d = matrixTensor(kEps);
  block.MatData[1][1].eps8d = matrixTensor(kMu);
  block.MatData[0][0].sigd = matrixTensor(kSigE);
  block.MatData[1][1].sigd = matrixTensor(kSigH);
}

const PhyFldC kE(pf_EMEt, Val), kH(pf_EMHt, Val), kD(pf_EMDt, Val), kB(pf_EMBt, Val);
const PhyFldC kDdot(pf_EMDt, DT), kBdot(pf_EMBt, DT), kRE(pf_EMDt, Proj), kRH(pf_EMBt, Proj);
const PhyFldC kJE(pf_EMJE, Proj), kJH(pf_EMJH, Proj);

class EMPolyFieldsTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    installPhySubConfigs();
    setCoordinateFactsLookup(spacetime);
    previous = phyConf;
    run = qbtest::makeRun(1);
    phyConf = run.get();
    sub = std::make_unique<EMSubConfig>();
    sub->pConf = run.get();
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& field : poly)
      for (Quadratic& q : field)
        for (double& v : q.c) v = u(rng);
    std::ostringstream file;
    file << "dim 3 numFields 2\n";
    for (int j = 0; j < 2; ++j) {
      file << "field f" << j << " order 1 type 0 entries 3\n";
      for (int i = 0; i < 3; ++i) file << " e " << i << ' ' << poly[j][i].text() << "\n";
    }
    file << "numBC 0\n";
    std::istringstream in(file.str());
    in >> record;
    useLayout(20, 0);
  }
  void TearDown() override {
    sub.reset();
    run.reset();
    phyConf = previous;
    resetProcessState();
  }

  void useLayout(int code, int fluxMode) {
    sub->EH_fields = emFieldLayoutTable().at(code);
    sub->physics_options.resize(9);
    sub->physics_options = 0;
    sub->physics_options(8) = fluxMode;
    material = std::make_unique<EMICMat>();
    fillTables(*material, sub->EH_fields);
  }

  EMPolyFieldsSetting setting(double c = 0.0, int runDim = 2) {
    EMPolyFieldsSetting s;
    s.sub = sub.get();
    s.material = material.get();
    s.runSpaceDim = runDim;
    s.problemParameter0 = c;
    return s;
  }

  void evaluate(const EMPolyFieldsSetting& s, double x, double y, double t, bool derivatives,
                bool flux, bool currents) {
    crds.setCartesianCrd(std::vector<double>{x, y, t});
    formulation = -1;
    evaluateEMPolyFields(s, crds, record, values, formulation, derivatives, 2, space, time, Val,
                         flux, currents);
  }

  // Component i of field j at (x, y, t) by the test's polynomials, zero where the layout does not
  // solve it.
  bool active(int j, int i) const { return sub->EH_fields.fc2Pos[j][i] >= 0; }
  Vec3 fieldAt(int j, double x, double y, double t) const {
    Vec3 v{0, 0, 0};
    for (int i = 0; i < 3; ++i) v[i] = active(j, i) ? poly[j][i].value(x, y, t) : 0.0;
    return v;
  }
  // d/dx, d/dy, d/dt of component i of field j.
  Vec3 derivativesAt(int j, int i, double x, double y, double t) const {
    if (!active(j, i)) return {0, 0, 0};
    const auto g = poly[j][i].gradient(x, y, t);
    return {g[0], g[1], g[2]};
  }
  Vec3 curlAt(int j, double x, double y, double t) const {
    const Vec3 dx = derivativesAt(j, 0, x, y, t), dy = derivativesAt(j, 1, x, y, t),
               dz = derivativesAt(j, 2, x, y, t);
    // No z dependence in a two-dimensional run.
    return {dz[1], -dz[0], dy[0] - dx[1]};
  }
  Vec3 rateAt(int j, double x, double y, double t) const {
    Vec3 r{0, 0, 0};
    for (int i = 0; i < 3; ++i) r[i] = derivativesAt(j, i, x, y, t)[2];
    return r;
  }

  void expectVector(const PhyFldC& key, const Vec3& expected, const char* what) {
    ASSERT_TRUE(values.count(key) == 1) << what;
    const vTensor<double>& v = values[key];
    ASSERT_EQ(3, v.numComponents()) << what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], v(i), 1e-12) << what << " " << i;
  }
  Vec3 valueOf(const PhyFldC& key) {
    const vTensor<double>& v = values[key];
    return {v(0), v(1), v(2)};
  }

  PhyConfig* previous = nullptr;
  std::unique_ptr<PhyConfig> run;
  std::unique_ptr<EMSubConfig> sub;
  std::unique_ptr<EMICMat> material;
  std::array<std::array<Quadratic, 3>, 2> poly;
  PolyFields record{2};
  ptCoords crds;
  PhyFldCKeyedMap<vTensor<double>> values;
  VECTOR space;
  double time = 0.0;
  int formulation = -1;
};

Vec3 plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

}  // namespace

// Every entry of a full evaluation against the polynomials and the material written out here.
TEST_F(EMPolyFieldsTest, ValuesDerivativesFluxesRatesAndCurrentsMeetHandComputation) {
  const double x = 0.3, y = -0.45, t = 0.7;
  evaluate(setting(), x, y, t, true, true, true);
  EXPECT_EQ(2, formulation);
  EXPECT_DOUBLE_EQ(t, time);
  ASSERT_EQ(2, space.extent(0));
  EXPECT_DOUBLE_EQ(x, space(0));
  EXPECT_DOUBLE_EQ(y, space(1));

  const Vec3 E = fieldAt(0, x, y, t), H = fieldAt(1, x, y, t);
  const Vec3 Et = rateAt(0, x, y, t), Ht = rateAt(1, x, y, t);
  expectVector(kE, E, "E");
  expectVector(kH, H, "H");
  expectVector(PhyFldC(pf_EMEt, DT), Et, "dE/dt");
  expectVector(PhyFldC(pf_EMHt, DT), Ht, "dH/dt");
  for (int j = 0; j < 2; ++j) {
    const PhyFldC gradKey(j == 0 ? pf_EMEt : pf_EMHt, DX);
    ASSERT_TRUE(values.count(gradKey) == 1);
    const vTensor<double>& g = values[gradKey];
    for (int i = 0; i < 3; ++i) {
      const Vec3 d = derivativesAt(j, i, x, y, t);
      EXPECT_NEAR(d[0], g(i, 0), 1e-12) << j << i;
      EXPECT_NEAR(d[1], g(i, 1), 1e-12) << j << i;
    }
  }
  const Vec3 curlE = curlAt(0, x, y, t), curlH = curlAt(1, x, y, t);
  expectVector(PhyFldC(pf_EMEt, Curl), curlE, "curl E");
  expectVector(PhyFldC(pf_EMHt, Curl), curlH, "curl H");

  expectVector(kD, times(kEps, E), "D");
  expectVector(kB, times(kMu, H), "B");
  expectVector(kDdot, times(kEps, Et), "dD/dt");
  expectVector(kBdot, times(kMu, Ht), "dB/dt");
  const Vec3 RE = plus(times(kSigE, E), times(kEps, Et));
  const Vec3 RH = plus(times(kSigH, H), times(kMu, Ht));
  expectVector(kRE, RE, "sigma E + dD/dt");
  expectVector(kRH, RH, "sigma H + dB/dt");
  expectVector(kJE, minus(curlH, RE), "J_E");
  expectVector(kJH, minus(Vec3{0, 0, 0}, plus(curlE, RH)), "J_H");

  // Curl signs the other way round: the electric curl is subtracted, the magnetic one added.
  sub->ASJ[0] = 1;
  sub->ASJ[1] = -1;
  evaluate(setting(), x, y, t, true, true, true);
  expectVector(kJE, minus(Vec3{0, 0, 0}, plus(curlH, RE)), "J_E, other signs");
  expectVector(kJH, minus(curlE, RH), "J_H, other signs");
}

// Without derivatives: values, and D and B only when asked; nothing of the derivative entries.
TEST_F(EMPolyFieldsTest, ValuesOnlyWithAndWithoutFluxes) {
  const double x = -0.2, y = 0.6, t = 0.25;
  evaluate(setting(), x, y, t, false, false, false);
  expectVector(kE, fieldAt(0, x, y, t), "E");
  expectVector(kH, fieldAt(1, x, y, t), "H");
  EXPECT_EQ(1u, values.count(kD));
  EXPECT_TRUE(values[kD].isEmpty());
  EXPECT_EQ(0u, values.count(PhyFldC(pf_EMEt, DX)));
  EXPECT_EQ(0u, values.count(kJE));

  values.clear();
  evaluate(setting(), x, y, t, false, true, false);
  expectVector(kD, times(kEps, fieldAt(0, x, y, t)), "D");
  expectVector(kB, times(kMu, fieldAt(1, x, y, t)), "B");
  EXPECT_EQ(0u, values.count(kDdot));

  // Another component type keys the values and fluxes by it.
  values.clear();
  crds.setCartesianCrd(std::vector<double>{x, y, t});
  evaluateEMPolyFields(setting(), crds, record, values, formulation, false, 2, space, time, Visual,
                       true, false);
  expectVector(PhyFldC(pf_EMEt, Visual), fieldAt(0, x, y, t), "E visual");
  expectVector(PhyFldC(pf_EMDt, Visual), times(kEps, fieldAt(0, x, y, t)), "D visual");
  EXPECT_EQ(0u, values.count(kE));
}

// Code 22 solves E_z and H_x, H_y: the others are exact zeros everywhere, currents included,
// although the polynomials of those components are not zero.
TEST_F(EMPolyFieldsTest, InactiveComponentsAreExactZeros) {
  useLayout(22, 0);
  const double x = 0.35, y = 0.15, t = 0.4;
  ASSERT_NE(0.0, poly[0][0].value(x, y, t));
  ASSERT_NE(0.0, poly[1][2].value(x, y, t));
  evaluate(setting(), x, y, t, true, true, true);
  const std::pair<PhyFldC, std::vector<int>> zeros[] = {
      {kE, {0, 1}}, {kH, {2}},  {kD, {0, 1}},  {kB, {2}},   {kDdot, {0, 1}},
      {kBdot, {2}}, {kRE, {0, 1}}, {kRH, {2}}, {kJE, {0, 1}}, {kJH, {2}},
      {PhyFldC(pf_EMEt, DT), {0, 1}}, {PhyFldC(pf_EMHt, DT), {2}}};
  for (const auto& z : zeros) {
    const vTensor<double>& v = values[z.first];
    ASSERT_EQ(3, v.numComponents());
    for (int i : z.second) EXPECT_EQ(0.0, v(i)) << z.first.phyF << "," << z.first.cT << " " << i;
  }
  const vTensor<double>& gE = values[PhyFldC(pf_EMEt, DX)];
  for (int i : {0, 1})
    for (int k : {0, 1}) EXPECT_EQ(0.0, gE(i, k));
  // The solved components are the polynomials'.
  EXPECT_NEAR(poly[0][2].value(x, y, t), values[kE](2), 1e-12);
  EXPECT_NEAR(poly[1][0].value(x, y, t), values[kH](0), 1e-12);
  EXPECT_NE(0.0, values[kJE](2));
}

// The currents make the polynomials satisfy
//   dD/dt + sigma_E E - curl H + J_E = 0,  dB/dt + sigma_H H + curl E + J_H = 0,
// and, with flux mode 2 in a two-dimensional layout, the magnetic equation gains the divergence
// of the quadratic flux (c H_z^2 / 2, H_z) in its z row; without it the plain equation holds.
// Derivatives by central differences (exact for these quadratics up to rounding).
TEST_F(EMPolyFieldsTest, CurrentsMakeThePolynomialsSolveTheEquations) {
  struct Case {
    const char* name;
    int code;
    int fluxMode;
    double c;
    int runDim;
    bool fluxTerm, yTerm;
  };
  const Case cases[] = {
      {"all components, flux mode 0", 20, 0, 0.8, 2, false, false},
      {"all components, flux mode 1", 20, 1, 0.8, 2, false, false},
      {"all components, flux mode 2", 20, 2, 0.8, 2, true, true},
      {"H along z, flux mode 2", 21, 2, -1.3, 2, true, true},
      {"H along z, flux mode 0", 21, 0, -1.3, 2, false, false},
      {"E along z, flux mode 2 (H_z not solved)", 22, 2, 0.8, 2, true, true},
      {"flux mode 2 in a one-dimensional run", 20, 2, 0.8, 1, true, false},
      {"three-dimensional layout, flux mode 2", 30, 2, 0.8, 2, false, false},
  };
  const double x = 0.21, y = -0.37, t = 0.55, h = 1e-3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useLayout(c.code, c.fluxMode);
    const EMPolyFieldsSetting s = setting(c.c, c.runDim);
    auto at = [&](double px, double py, double pt, const PhyFldC& key) {
      values.clear();
      evaluate(s, px, py, pt, false, true, false);
      return valueOf(key);
    };
    auto central = [&](const PhyFldC& key, int direction, int component) {
      const double dx = direction == 0 ? h : 0.0, dy = direction == 1 ? h : 0.0,
                   dt = direction == 2 ? h : 0.0;
      return (at(x + dx, y + dy, t + dt, key)[component] -
              at(x - dx, y - dy, t - dt, key)[component]) /
             (2 * h);
    };
    auto curlFD = [&](const PhyFldC& key) {
      return Vec3{central(key, 1, 2), -central(key, 0, 2), central(key, 0, 1) - central(key, 1, 0)};
    };
    const Vec3 dD{central(kD, 2, 0), central(kD, 2, 1), central(kD, 2, 2)};
    const Vec3 dB{central(kB, 2, 0), central(kB, 2, 1), central(kB, 2, 2)};
    const Vec3 curlE = curlFD(kE), curlH = curlFD(kH);
    const double dHzdx = central(kH, 0, 2), dHzdy = central(kH, 1, 2);

    values.clear();
    evaluate(s, x, y, t, true, true, true);
    const Vec3 E = valueOf(kE), H = valueOf(kH), JE = valueOf(kJE), JH = valueOf(kJH);
    // The conduction of the solved rows and columns only, as the material tables hold it.
    auto solvedProduct = [&](const Mat3& A, const Vec3& v, int field) {
      Vec3 out{0, 0, 0};
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n)
          if (active(field, m) && active(field, n)) out[m] += A[m][n] * v[n];
      return out;
    };
    const Vec3 sE = solvedProduct(kSigE, E, 0), sH = solvedProduct(kSigH, H, 1);
    double quadraticFlux = 0.0;
    if (c.fluxTerm) quadraticFlux += c.c * H[2] * dHzdx;
    if (c.yTerm) quadraticFlux += dHzdy;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(0.0, dD[i] + sE[i] - curlH[i] + JE[i], 1e-7) << "E row " << i;
      const double extra = i == 2 ? quadraticFlux : 0.0;
      EXPECT_NEAR(0.0, dB[i] + sH[i] + curlE[i] + JH[i] + extra, 1e-7) << "H row " << i;
    }
    // Where the term is assembled it changes the current by a visible amount.
    if ((c.fluxTerm || c.yTerm) && c.code != 22) {
      EXPECT_GT(std::fabs(quadraticFlux), 1e-3);
    }
    if (c.code == 22) {
      EXPECT_EQ(0.0, JH[2]);
    }
  }
}

TEST_F(EMPolyFieldsTest, Refusals) {
  // A point of four space dimensions stops before any value is written.
  crds.setCartesianCrd(std::vector<double>{0.1, 0.2, 0.3});
  const std::string fourD = qbtest::stopMessageOf([&] {
    evaluateEMPolyFields(setting(), crds, record, values, formulation, true, 4, space, time, Val,
                         true, true);
  });
  EXPECT_EQ("(crdSpaceDim != polyFields.crdSpaceDim)!\n", fourD);
  EXPECT_EQ(0u, values.size());
  QB_EXPECT_FATAL(evaluateEMPolyFields(setting(), crds, record, values, formulation, true, 4, space,
                                       time, Val, true, true),
                  "(crdSpaceDim != polyFields.crdSpaceDim)!\n");

  // D, B and currents need the material block; values alone do not.
  EMPolyFieldsSetting noMaterial = setting();
  noMaterial.material = nullptr;
  EXPECT_EQ("(no stop)", qbtest::stopMessageOf([&] {
              evaluateEMPolyFields(noMaterial, crds, record, values, formulation, true, 2, space,
                                   time, Val, false, false);
            }));
  QB_EXPECT_FATAL(evaluateEMPolyFields(noMaterial, crds, record, values, formulation, false, 2,
                                       space, time, Val, true, false),
                  "the electromagnetic polynomial fields need the material block of the element "
                  "for D, B and the currents\n");

  // A load file of index size 2 gives 2-vectors, which cannot be E or H.
  PolyFields small{2};
  std::istringstream in("dim 2 numFields 2\n"
                        "field f0 order 1 type 0 entries 2\n e 0 p 0 numCoef is 1 1.0\n"
                        " e 1 p 0 numCoef is 1 2.0\n"
                        "field f1 order 1 type 0 entries 2\n e 0 p 0 numCoef is 1 1.0\n"
                        " e 1 p 0 numCoef is 1 2.0\nnumBC 0\n");
  in >> small;
  QB_EXPECT_FATAL(evaluateEMPolyFields(setting(), crds, small, values, formulation, false, 2, space,
                                       time, Val, false, false),
                  "the polynomial field 0 has 2 components; an electromagnetic field needs 3 (load "
                  "file index size 3)\n");
}

// A warm evaluation (the map holds its entries, the tensors their shapes) allocates nothing.
TEST_F(EMPolyFieldsTest, AWarmPointAllocatesNothing) {
  useLayout(21, 2);
  const EMPolyFieldsSetting s = setting(0.5);
  evaluate(s, 0.1, 0.2, 0.3, true, true, true);
  evaluate(s, 0.15, 0.25, 0.35, true, true, true);
  crds.setCartesianCrd(std::vector<double>{-0.3, 0.4, 0.5});
  const qbtest::AllocationWatch watch;
  evaluateEMPolyFields(s, crds, record, values, formulation, true, 2, space, time, Val, true, true);
  EXPECT_EQ(0u, watch.count());
}

// Through a physics: its sub-configuration, the material block of the element's flag, the run's
// dimension and first problem parameter.
TEST_F(EMPolyFieldsTest, ThroughThePhysics) {
  useLayout(21, 2);
  run->subConf.emplace_back(sub.release());
  EMSubConfig& owned = static_cast<EMSubConfig&>(*run->subConf.back());
  const int key = 3;
  owned.specifics[key] = std::move(material);
  run->loadParameters = {0.75, 0.0, 0.0};
  run->coordMng.spaceDim = 2;
  EMPhysics physics;
  physics.subConfigIndex = static_cast<int>(run->subConf.size()) - 1;
  const double x = 0.2, y = 0.1, t = 0.45;
  crds.setCartesianCrd(std::vector<double>{x, y, t});
  evaluateEMPolyFields(physics, qbtest::descriptorOf(key), crds, record, values, formulation, true,
                       2, space, time, Val, true, true);
  const Vec3 through = valueOf(kJH);
  const Vec3 D = valueOf(kD);

  // The same by the explicit setting.
  const auto* block = dynamic_cast<const EMICMat*>(owned.specifics[key].get());
  EMPolyFieldsSetting s;
  s.sub = &owned;
  s.material = block;
  s.runSpaceDim = 2;
  s.problemParameter0 = 0.75;
  values.clear();
  evaluateEMPolyFields(s, crds, record, values, formulation, true, 2, space, time, Val, true, true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(valueOf(kJH)[i], through[i]) << i;
    EXPECT_EQ(valueOf(kD)[i], D[i]) << i;
  }
  // The first problem parameter is the physics' run's: another value changes the H_z current.
  run->loadParameters = {-2.0, 0.0, 0.0};
  values.clear();
  evaluateEMPolyFields(physics, qbtest::descriptorOf(key), crds, record, values, formulation, true,
                       2, space, time, Val, true, true);
  const double Hz = valueOf(kH)[2], dHzdx = values[PhyFldC(pf_EMHt, DX)](2, 0);
  EXPECT_NEAR(through[2] + (0.75 - -2.0) * Hz * dHzdx, valueOf(kJH)[2], 1e-12);

  // An element flag without a material block: values still, fluxes stop.
  values.clear();
  evaluateEMPolyFields(physics, qbtest::descriptorOf(8), crds, record, values, formulation, false,
                       2, space, time, Val, false, false);
  EXPECT_EQ(3, values[kE].numComponents());
  QB_EXPECT_FATAL(evaluateEMPolyFields(physics, qbtest::descriptorOf(8), crds, record, values,
                                       formulation, false, 2, space, time, Val, true, false),
                  "the electromagnetic polynomial fields need the material block of the element "
                  "for D, B and the currents\n");
}

// ---- boundary flags ----

TEST_F(EMPolyFieldsTest, BoundaryFlagsFromThePolynomialSet) {
  auto flagsOf = [](int a, int b, int c) {
    vTensor<int> f;
    f.setOrderDimType(1, 3, tenFULL);
    f[0] = a;
    f[1] = b;
    f[2] = c;
    return f;
  };
  const GPDescriptor both = qbtest::descriptorOf(3), onlyH = qbtest::descriptorOf(4),
                     bad = qbtest::descriptorOf(5), none = qbtest::descriptorOf(6);
  record.bc_flags[both][PhyFldC(pf_EME, Val)] = flagsOf(0, 1, 1);
  record.bc_flags[both][PhyFldC(pf_EMH, Val)] = flagsOf(1, 0, 0);
  record.bc_flags[onlyH][PhyFldC(pf_EMH, Val)] = flagsOf(0, 0, 1);
  record.bc_flags[bad][PhyFldC(pf_EME, Val)] = flagsOf(0, 2, 1);

  // Flag 1 sets, flag 0 keeps the caller's entry.
  vTensor<int> EFlags = flagsOf(1, 0, 0), HFlags = flagsOf(0, 1, 0);
  bool provided = true;
  EXPECT_EQ(0, setEMPolyFieldsBCFlags(*sub, both, record, EFlags, HFlags, provided));
  EXPECT_FALSE(provided);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), (std::vector<int>{EFlags[0], EFlags[1], EFlags[2]}));
  EXPECT_EQ((std::vector<int>{1, 1, 0}), (std::vector<int>{HFlags[0], HFlags[1], HFlags[2]}));

  // Only the H key: E untouched (an empty tensor stays empty), H shaped and set.
  vTensor<int> E2, H2;
  setEMPolyFieldsBCFlags(*sub, onlyH, record, E2, H2, provided);
  EXPECT_TRUE(E2.isEmpty());
  ASSERT_EQ(3, H2.numComponents());
  EXPECT_EQ((std::vector<int>{0, 0, 1}), (std::vector<int>{H2[0], H2[1], H2[2]}));

  QB_EXPECT_FATAL(setEMPolyFieldsBCFlags(*sub, none, record, E2, H2, provided),
                  "(iter == polyFields.bc_flags.end())!\n");
  QB_EXPECT_FATAL(setEMPolyFieldsBCFlags(*sub, bad, record, E2, H2, provided), "(flagI != 1)!\n");
  vTensor<int> shortFlags;
  shortFlags.setOrderDimType(1, 2, tenFULL);
  shortFlags.setValue(1);
  record.bc_flags[none][PhyFldC(pf_EMH, Val)] = shortFlags;
  QB_EXPECT_FATAL(setEMPolyFieldsBCFlags(*sub, none, record, E2, H2, provided),
                  "the polynomial boundary flags of field 1 have 2 entries; 3 are needed\n");
}

TEST(EMTotalToFEMField, Table) {
  const std::pair<int, int> table[] = {{42, 40}, {47, 45}, {52, 50}, {57, 55},
                                       {72, 70}, {75, 73}, {78, 76}};
  for (const auto& row : table) EXPECT_EQ(row.second, emTotalToFEMField(row.first)) << row.first;
  for (int other : {0, 40, 41, 43, 45, 50, 53, 55, 70, 73, 76, 77, 79, -1})
    EXPECT_EQ(0, emTotalToFEMField(other)) << other;
}
