// The advection-diffusion physics on a hand-made run and hand-made point values: coefficients,
// velocity cell, fluxes and their rows, boundary, initial and source values (the two concFlx
// source contributions summed), flux divergence, inflow measure, star values through the interior
// star path, positivity hooks and the stops.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/physecondaryclasses.h"
#include "numerics/ptcoords.h"
#include "physics/cl/advdiffauxfunctions.h"
#include "physics/cl/advdiffphysics.h"
#include "physics/cl/clsubconfig.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Both velocity components, so the advection speed is 1. Some tests compare it with EXPECT_EQ,
// which means the physics has to arrive at the same double and not just a close one.
const double kC = 1.0 / std::sqrt(2.0);
const PhyFldC kConc(pf_conc, Val), kFlux(pf_concFlx, Val), kVel(pf_Vel, Src);
// Length of each hand-made derivative row. The star test places side 0's dependence on
// coefficients 0 to 2 and side 1's on 4 to 6, so it must stay at 7 or more; 3 and 7 are then
// coefficients nothing depends on.
constexpr int kCoefficients = 8;

// Global because the facts lookup is a plain function pointer and cannot carry a fixture. A test
// sets it before calling the physics, and TearDown puts it back to 2 so that the next test does
// not inherit 1 or 3.
int gSpaceDim = 2;
// Builds the facts anew on each call, so a change of gSpaceDim shows at the next lookup without
// registering the function again.
CoordinateFacts factsOfTest() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = gSpaceDim;
  return facts;
}

// Gives each test its own run with one sub-configuration and one physics made by the factory from
// type 3. The physics finds its settings through the global phyConf and the facts lookup, so SetUp
// points both at this fixture and TearDown undoes it. Tests pick a case by editing run.subConf[0],
// the physics' own fields or the point values.
class AdvDiffRun : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    // Kept so that TearDown can restore whatever run was installed before this test.
    previous = phyConf;
    auto sub = std::make_unique<CLSubConfig>();
    sub->pConf = &run;
    sub->physics_options.resize(1);
    sub->physics_options(0) = 3;
    // release() gives up ownership to the run's list. The entry becomes index 0, the
    // sub-configuration that the tests edit through run.subConf[0].
    run.subConf.emplace_back(sub.release());
    run.coordMng.spaceIndex = 0;
    run.coordMng.timeIndex = 1;
    phyConf = &run;
    setCoordinateFactsLookup(&factsOfTest);
    // The factory returns a base pointer, and the cast checks that type 3 really makes an
    // AdvDiffPhysics. Any other type gives null, and the fatal assertion below then keeps the test
    // body from running.
    physics = std::unique_ptr<AdvDiffPhysics>(
        dynamic_cast<AdvDiffPhysics*>(makeCLPhysicsOfType(3).release()));
    ASSERT_NE(physics, nullptr);
  }
  // Runs after failed tests too, so the global lookup and phyConf never keep pointing at a
  // destroyed fixture.
  void TearDown() override {
    setCoordinateFactsLookup(nullptr);
    phyConf = previous;
    gSpaceDim = 2;
  }
  // A descriptor with a single flag. The same helper serves for material descriptors and for
  // boundary kinds; which one is meant depends on the argument it is passed as.
  static GPDescriptor withFlag(int flag) {
    GPDescriptor d;
    d.flags = {flag};
    return d;
  }
  // Stores the point twice, flat as (x, y, t) and split into a space block and a time block, and
  // marks it as computed. The two forms must agree, since code may read either one.
  void setPoint(double x, double y, double t) {
    crds.XC.X = {x, y, t};
    crds.XC.Xi = {{x, y}, {t}};
    crds.XC.computed = true;
  }
  // Order-1 polynomial fields (coefficients of 1, x0, x1, t) u, q and v.
  void loadPolynomial(const std::vector<double>& u, const std::vector<double>& q0,
                      const std::vector<double>& q1, const std::vector<double>& v0,
                      const std::vector<double>& v1) {
    // The fields go in through their text reader instead of being set directly, so this also
    // exercises the input format. A new PolyFields replaces the one of an earlier call.
    PhySubConfig& sub = *run.subConf[0];
    sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
    std::ostringstream file;
    // Writes one component's line. For q0 = {0, 1, 0, -1}, which is x - t, entry("0", q0) gives "
    // e 0 p 1 numCoef is 4 0 1 0 -1". The count comes from the vector, so it cannot disagree with
    // the numbers after it.
    auto entry = [&](const char* index, const std::vector<double>& c) {
      file << " e " << index << " p 1 numCoef is " << c.size();
      for (double x : c) file << ' ' << x;
      file << '\n';
    };
    // The order is fixed: field 0 is the scalar u with an empty index, field 1 the vector q and
    // field 2 the velocity. The entries count must match the number of entry lines that follow.
    file << "dim 2 numFields 3\nfield f0 order 0 type 0 entries 1\n";
    entry("", u);
    file << "field f1 order 1 type 0 entries 2\n";
    entry("0", q0);
    entry("1", q1);
    file << "field f2 order 1 type 0 entries 2\n";
    entry("0", v0);
    entry("1", v1);
    file << "numBC 0\n";
    std::istringstream in(file.str());
    in >> *sub.descData.polySolnFld;
  }

  // u and q at side e_Index of a frame, with rows over kCoefficients coefficients when given.
  static void setState(PhyElementFields& set, int e_Index, double u, const std::vector<double>& q,
                       const std::vector<std::vector<double>>* rows, int eDeF) {
    set.getFieldValue(kConc, e_Index).setScalar(u);
    vTensor<double>& qv = set.getFieldValue(kFlux, e_Index);
    // The tensor needs its order and dimension before its components can be written; the dimension
    // follows from the length of q.
    qv.setOrderDimType(1, static_cast<int>(q.size()), tenFULL);
    for (std::size_t i = 0; i < q.size(); ++i) qv(static_cast<int>(i)) = q[i];
    // Without rows only the values are set, which is what the finite differences and the tests of
    // values alone need.
    if (rows == nullptr) return;
    // The table holds u's row first and then one row for each component of q, so first is 0 for
    // conc and 1 for concFlx. Component c of a field takes table row first + c.
    auto setRows = [&](const PhyFldC& key, int first) {
      const vTensor<double>& v = set.getFieldValue(key, e_Index);
      dTensor& dv = set.getFieldDValue(key, e_Index, eDeF);
      // Clears rows left from an earlier use and then takes the shape of the value tensor, so that
      // there is one row for each component.
      dv.reset();
      dv.setShapeFromTensor(v);
      for (int c = 0; c < v.numComponents(); ++c) {
        // A new array for each component: copies of a blitz array share their storage, so one
        // reused row could end up holding the last component's numbers in all of them.
        blitz::Array<double, 1> row(kCoefficients);
        for (int k = 0; k < kCoefficients; ++k)
          row(k) = (*rows)[static_cast<std::size_t>(first + c)][static_cast<std::size_t>(k)];
        dv.setComponentFrom(c, row, 0, kCoefficients);
      }
    };
    setRows(kConc, 0);
    setRows(kFlux, 1);
  }

  // Declared before physics, so it is destroyed after it; the physics and the sub-configuration's
  // pConf refer to it throughout the test.
  PhyConfig run;
  PhyConfig* previous = nullptr;
  std::unique_ptr<AdvDiffPhysics> physics;
  ptCoords crds;
  CellBasisValues basis;
};

}  // namespace

// Pins the constants that the later closed forms use: relaxation time 1 and diffusivity 1e-7. With
// the advection speed 1.5 the wave speed is 1.5 + sqrt(1e-7), about 1.5003162.
TEST_F(AdvDiffRun, CoefficientsWaveSpeedAndFieldList) {
  const GPDescriptor desc = withFlag(1);
  EXPECT_EQ(physics->getRelaxationTime(desc, crds, -1, 1), 1.0);
  EXPECT_EQ(physics->getDiffusivity(desc, crds, 0, 1), 1e-7);
  EXPECT_EQ(physics->getMaxAdvectionSpeed(desc, crds, 1, 3), 1.5);
  EXPECT_NEAR(physics->getCharacteristicSpeed(desc, crds, 0), 1.5003162, 1e-7);
  EXPECT_DOUBLE_EQ(physics->getWaveSpeed(desc, crds, 0), 1.5 + std::sqrt(1e-7));
  // Starts with an unrelated entry to show that the list is replaced and not appended to: kVel is
  // gone and two fields remain.
  std::vector<PhyFldC> fields = {kVel};
  EXPECT_EQ(physics->getFieldList(fields), 2);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields[0].matches(pf_conc, Val));
  EXPECT_TRUE(fields[1].matches(pf_concFlx, Val));
  EXPECT_EQ(physics->m_absInflowFlux, 0.0);
  vTensor<double> t;
  EXPECT_FALSE(physics->getMatDBScalarPhysics(desc, crds, 0, 0, t, 0, 0));
}

// PhyCompute[Val][Vel] reaches the physics; rT 2 also writes the rotated copy.
TEST_F(AdvDiffRun, VelocityCellInBothFrames) {
  // The table of member function pointers has to be filled before an entry is read. The test then
  // calls the physics through the pointer, as the dispatch would, and not by a method name.
  fillPhyComputeTables();
  const PhyComputeOp op = PhyCompute[Val][pf_Vel];
  ASSERT_NE(op, nullptr);
  for (int dim : {2, 3}) {
    gSpaceDim = dim;
    PhyFieldVals fv;
    fv.cVal.init(0, 0, true);
    fv.rVal.init(0, 0, true);
    ((*physics).*op)(crds, fv, basis, -1, ValDValReq{true, false}, 0);
    const vTensor<double>& v = fv.cVal.getFieldValue(kVel, -1);
    ASSERT_EQ(v.numComponents(), dim);
    EXPECT_EQ(v(0), kC);
    EXPECT_EQ(v(1), kC);
    if (dim == 3) {
      EXPECT_EQ(v(2), 0.0);
    }
    // The last argument was 0, so only the global frame may be written. The same call with 2
    // further down adds the rotated copy.
    EXPECT_FALSE(fv.rVal.hasValue(kVel, -1));

    // A local frame turned by theta: its axes are the rows of the basis.
    const double theta = 0.3;
    PhyGeomInterface geom;
    geom.hasLocalCoord = true;
    fv.gProp = &geom;
    fv.localCoordBasis.resize(dim, dim);
    // Clears the entries not assigned below, which in three dimensions are those coupling the
    // third axis with the other two.
    fv.localCoordBasis = 0.0;
    fv.localCoordBasis(0, 0) = std::cos(theta);
    fv.localCoordBasis(0, 1) = std::sin(theta);
    fv.localCoordBasis(1, 0) = -std::sin(theta);
    fv.localCoordBasis(1, 1) = std::cos(theta);
    if (dim == 3) fv.localCoordBasis(2, 2) = 1.0;
    ((*physics).*op)(crds, fv, basis, -1, ValDValReq{true, false}, 2);
    const vTensor<double>& r = fv.rVal.getFieldValue(kVel, -1);
    ASSERT_EQ(r.numComponents(), dim);
    // The rotated components are the products of the basis rows with the velocity. For theta = 0.3
    // the cosine is about 0.9553 and the sine 0.2955, giving about 0.8845 here and 0.4666 for the
    // second component.
    EXPECT_NEAR(r(0), kC * (std::cos(theta) + std::sin(theta)), 1e-15);
    EXPECT_NEAR(r(1), kC * (std::cos(theta) - std::sin(theta)), 1e-15);
    if (dim == 3) {
      EXPECT_EQ(r(2), 0.0);
    }
  }
}

// The fluxes at the interior from hand-made u and q with rows over coefficients: values against
// the closed forms, rows against finite differences of the values along each coefficient.
TEST_F(AdvDiffRun, FluxesAndRowsAgainstFiniteDifferences) {
  // A fixed seed, so a failure repeats with the same numbers.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  for (int dim : {2, 3}) {
    gSpaceDim = dim;
    SCOPED_TRACE("dimension " + std::to_string(dim));
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(dim + 1),
                                          std::vector<double>(kCoefficients));
    for (auto& row : rows)
      for (double& x : row) x = r(rng);
    const double u = r(rng);
    std::vector<double> q(static_cast<std::size_t>(dim));
    for (double& x : q) x = r(rng);
    // Evaluates the fluxes for a given state in a fresh fv, so no value or row of an earlier
    // evaluation can pass for a new one. The difference loop calls it without rows because it only
    // needs values.
    auto fluxes = [&](double uu, const std::vector<double>& qq, bool withRows, PhyFieldVals& fv) {
      fv = PhyFieldVals();
      fv.cVal.init(0, 0, true);
      setState(fv.cVal, -1, uu, qq, withRows ? &rows : nullptr, -1);
      EXPECT_TRUE(physics->computeFluxes(withFlag(1), crds, fv, basis, -1, 0,
                                         ValDValReq{true, withRows}));
    };
    PhyFieldVals fv;
    fluxes(u, q, true, fv);
    const double tau = 1.0, D = 1e-7;
    const vTensor<double>& cT = fv.cVal.getFieldValue(PhyFldC(pf_conc, TFlux), -1);
    const vTensor<double>& cX = fv.cVal.getFieldValue(PhyFldC(pf_conc, XFlux), -1);
    const vTensor<double>& fT = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, TFlux), -1);
    const vTensor<double>& fX = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, XFlux), -1);
    const double v[3] = {kC, kC, 0.0};
    EXPECT_EQ(cT[0], u);
    ASSERT_EQ(cX.numComponents(), dim);
    ASSERT_EQ(fT.numComponents(), dim);
    ASSERT_EQ(fX.numComponents(), dim * dim);
    // Closed forms: conc's space flux is v u + q, concFlx's time flux is tau q, and its space flux
    // is tau q_i v_j with D u added on the diagonal. The first index is q's component and the
    // second the space direction.
    for (int i = 0; i < dim; ++i) {
      EXPECT_NEAR(cX(i), v[i] * u + q[i], 1e-15);
      EXPECT_NEAR(fT(i), tau * q[i], 1e-15);
      for (int j = 0; j < dim; ++j)
        EXPECT_NEAR(fX(i, j), tau * q[i] * v[j] + (i == j ? D * u : 0.0), 1e-15);
    }
    // Rows: d flux / d coefficient k by a difference along the coefficient's direction.
    const double h = 1e-6;
    // Moving coefficient k by h moves u and every component of q together, each by h times its own
    // row entry, so the difference contains the whole chain rule. The fluxes are linear in u and
    // q, so a central difference has no truncation error; rounding leaves about 1e-16 / 1e-6 =
    // 1e-10, well inside the 1e-8 allowed.
    for (int k = 0; k < kCoefficients; ++k) {
      std::vector<double> qp = q, qm = q;
      for (int j = 0; j < dim; ++j) {
        qp[j] += h * rows[1 + j][k];
        qm[j] -= h * rows[1 + j][k];
      }
      PhyFieldVals plus, minus;
      fluxes(u + h * rows[0][k], qp, false, plus);
      fluxes(u - h * rows[0][k], qm, false, minus);
      for (const PhyFldC key : {PhyFldC(pf_conc, TFlux), PhyFldC(pf_conc, XFlux),
                                PhyFldC(pf_concFlx, TFlux), PhyFldC(pf_concFlx, XFlux)}) {
        const vTensor<double>& a = plus.cVal.getFieldValue(key, -1);
        const vTensor<double>& b = minus.cVal.getFieldValue(key, -1);
        dTensor& d = fv.cVal.getFieldDValue(key, -1, -1);
        // Checked first, because the loop below indexes both tensors with the same component
        // number.
        ASSERT_EQ(d.tensor.numComponents(), a.numComponents());
        for (int c = 0; c < a.numComponents(); ++c)
          EXPECT_NEAR(d.tensor[c](k), (a[c] - b[c]) / (2 * h), 1e-8)
              << key.phyF << " " << key.cT << " component " << c << " coefficient " << k;
      }
    }
  }
}

TEST_F(AdvDiffRun, MissingValuesStop) {
  // The frame is initialised but holds neither conc nor concFlx, so the call must stop and name
  // the side it was asked for instead of computing with empty tensors.
  PhyFieldVals fv;
  fv.cVal.init(0, 0, true);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->computeFluxes(withFlag(1), crds, fv, basis, -1, 0, ValDValReq{});
            }),
            "the advection-diffusion fluxes need conc and concFlx at side -1\n");
}

TEST_F(AdvDiffRun, BoundaryValuesByKindWithTheirTimeFluxes) {
  // One boundary kind with its expected outcome. When prescribed is false u is not used, since
  // nothing may be written.
  struct Row {
    int flag;
    bool prescribed;
    double u;
  };
  // Kind 5 prescribes a concentration of 0 and kinds 2, 0 and 7 prescribe 1, while kinds 3 and 4
  // leave both maps untouched.
  const Row rows[] = {{5, true, 0.0}, {2, true, 1.0}, {0, true, 1.0},
                      {7, true, 1.0}, {3, false, 0.0}, {4, false, 0.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE("boundary flag " + std::to_string(r.flag));
    // New maps for each kind, so that finding them empty says something about this call alone.
    std::map<PhyFldC, vTensor<double>> values;
    std::map<PhyFldC, vTensor<int>> flags;
    physics->Compute_BCValues(withFlag(r.flag), withFlag(1), crds, {kConc, kFlux}, values, flags,
                              0, false, 0, {1.0, 0.0});
    if (!r.prescribed) {
      EXPECT_TRUE(values.empty());
      EXPECT_TRUE(flags.empty());
      continue;
    }
    EXPECT_EQ(values[kConc](), r.u);
    EXPECT_EQ(flags[kConc](), 1);
    // The time flux of conc is u itself, so it carries the same number and is flagged as
    // prescribed too. The same holds for concFlx below, whose zero value gives a zero time flux.
    EXPECT_EQ(values[PhyFldC(pf_conc, TFlux)](), r.u);
    EXPECT_EQ(flags[PhyFldC(pf_conc, TFlux)](), 1);
    for (const PhyFldC key : {kFlux, PhyFldC(pf_concFlx, TFlux)}) {
      ASSERT_EQ(values[key].numComponents(), 2);
      EXPECT_EQ(values[key](0), 0.0);
      EXPECT_EQ(values[key](1), 0.0);
      EXPECT_EQ(flags[key](0), 1);
      EXPECT_EQ(flags[key](1), 1);
    }
  }
  // A descriptor without flags counts as kind 0.
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;
  // The list of requested fields and the last argument are empty as well; conc is still
  // prescribed.
  physics->Compute_BCValues(GPDescriptor(), withFlag(1), crds, {}, values, flags, 0, false, 0, {});
  EXPECT_EQ(values[kConc](), 1.0);
}

TEST_F(AdvDiffRun, InitialValuesByKindAndTheirFluxes) {
  PhySubConfig& sub = *run.subConf[0];
  const double x = 0.3, y = -0.6, t = 0.9;
  setPoint(x, y, t);
  PhyFieldVals fv;
  fv.cVal.init(2, 2, false);
  fv.desc = withFlag(1);
  // The values are written at side 1, which is where the two readers below look.
  auto initial = [&] {
    physics->Compute_InitialConditionPhysics({}, {kConc, kFlux}, crds, fv, basis, intSAssembly);
  };
  auto u = [&] { return fv.cVal.getFieldValue(kConc, 1)(); };
  auto q = [&](int i) { return fv.cVal.getFieldValue(kFlux, 1)(i); };
  for (int kind : {0, 7}) {
    sub.descData.icbcNo = kind;
    // A value that is not zero beforehand, so the zero read afterwards must have been written by
    // the call.
    fv.cVal.getFieldValue(kConc, 1).setScalar(5.0);
    initial();
    EXPECT_EQ(u(), 0.0) << kind;
    ASSERT_EQ(fv.cVal.getFieldValue(kFlux, 1).numComponents(), 2);
    EXPECT_EQ(q(0), 0.0) << kind;
    EXPECT_EQ(q(1), 0.0) << kind;
  }
  sub.descData.icbcNo = 1;
  // Has to come before loadPolynomial: kind 1 takes its values from the polynomial fields and
  // stops when there are none.
  EXPECT_EQ(qbtest::stopMessageOf(initial),
            "polynomial solution fields requested but not configured\n");
  // u = 1 + 2 x - y + 0.5 t, q = (x - t, 3 y), v = (1, 0) (the physics keeps its own velocity).
  loadPolynomial({1, 2, -1, 0.5}, {0, 1, 0, -1}, {0, 0, 3, 0}, {1, 0, 0, 0}, {0, 0, 0, 0});
  initial();
  // At (0.3, -0.6, 0.9) this gives U = 1 + 0.6 + 0.6 + 0.45 = 2.65 and Q = (-0.6, -1.8).
  const double U = 1 + 2 * x - y + 0.5 * t, Q[2] = {x - t, 3 * y};
  EXPECT_NEAR(u(), U, 1e-14);
  EXPECT_NEAR(q(0), Q[0], 1e-14);
  EXPECT_NEAR(q(1), Q[1], 1e-14);
  // Builds the fluxes from the values that the previous call left at side 1, so the order of the
  // two calls matters.
  physics->Compute_InitialConditionPost({}, {kConc, kFlux}, crds, fv, basis, intSAssembly);
  const vTensor<double>& cX = fv.cVal.getFieldValue(PhyFldC(pf_conc, XFlux), 1);
  // Uses kC and not the loaded velocity (1, 0). The expected number is about 0.7071 * 2.65 - 0.6 =
  // 1.274, whereas the loaded velocity would give 2.05.
  EXPECT_NEAR(cX(0), kC * U + Q[0], 1e-14);
  EXPECT_NEAR(cX(1), kC * U + Q[1], 1e-14);
  EXPECT_NEAR(fv.cVal.getFieldValue(PhyFldC(pf_concFlx, TFlux), 1)(1), Q[1], 1e-14);
}

// Source kind 1: the manufactured sources, and the relaxation term added to the concFlx source.
// u = t + x, q = (y, 0), v = (1, 0), tau = 1, D = 1e-7: S_u = -2, manufactured S_q = (-y - D, 0),
// so the summed concFlx source is (-D, 0); with kind 0 it is q itself.
TEST_F(AdvDiffRun, SourcesByKindAndTheSummedRelaxationTerm) {
  PhySubConfig& sub = *run.subConf[0];
  const double x = 0.25, y = 0.7, t = 0.4;
  setPoint(x, y, t);
  // u has rows that are not zero although the relaxation term depends on q alone; if u's rows
  // leaked into the concFlx source, the row check below would fail.
  std::vector<std::vector<double>> rows(3, std::vector<double>(kCoefficients, 0.0));
  for (int k = 0; k < kCoefficients; ++k) {
    rows[0][k] = 0.1 * k;
    rows[1][k] = k == 2 ? 1.0 : 0.0;
    rows[2][k] = k == 5 ? -2.0 : 0.0;
  }
  PhyFieldVals fv;
  // Evaluates the source from a clean fv for one kind. The checks read the result only after both
  // calls, so they see the sum of the contributions.
  auto source = [&](int kind) {
    sub.descData.icbcNo = kind;
    fv = PhyFieldVals();
    fv.cVal.init(0, 0, true);
    fv.desc = withFlag(1);
    setState(fv.cVal, -1, t + x, {y, 0.0}, &rows, -1);
    EXPECT_TRUE(physics->Compute_SourceTermPhysics(crds, fv, basis, -1, ValDValReq{true, true},
                                                   0, intSAssembly));
    physics->prepareSourceTerm(crds, fv, -1);
  };
  const PhyFldC srcU(pf_conc, Src), srcQ(pf_concFlx, Src);
  source(0);
  EXPECT_EQ(fv.cVal.getFieldValue(srcU, -1)(), 0.0);
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(srcQ, -1)(0), y);
  EXPECT_EQ(fv.cVal.getFieldValue(srcQ, -1)(1), 0.0);
  // Asked again at the same point, the source is still q.
  EXPECT_TRUE(physics->Compute_SourceTermPhysics(crds, fv, basis, -1, ValDValReq{true, true}, 0,
                                                 intSAssembly));
  // Contributions must not pile up over repeated evaluations at one point: with y = 0.7 an
  // accumulated source would read 1.4 instead of 0.7.
  physics->prepareSourceTerm(crds, fv, -1);
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(srcQ, -1)(0), y);
  // The relaxation term's rows are those of q.
  dTensor& d = fv.cVal.getFieldDValue(srcQ, -1, -1);
  for (int k = 0; k < kCoefficients; ++k) {
    EXPECT_EQ(d.tensor[0](k), rows[1][k]) << k;
    EXPECT_EQ(d.tensor[1](k), rows[2][k]) << k;
  }

  sub.descData.icbcNo = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { source(1); }),
            "polynomial solution fields requested but not configured\n");
  loadPolynomial({0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0});
  source(1);
  // The manufactured source is minus the left side of the equation for the exact fields: du/dt =
  // 1, v.grad u = 1 with the loaded velocity (1, 0), and div q = 0, which makes -2.
  EXPECT_NEAR(fv.cVal.getFieldValue(srcU, -1)(), -2.0, 1e-14);
  // The manufactured part is -0.7 - 1e-7 and the relaxation term adds 0.7. The tolerance of 1e-15
  // is tight enough to see the remaining 1e-7.
  EXPECT_NEAR(fv.cVal.getFieldValue(srcQ, -1)(0), -1e-7, 1e-15);
  EXPECT_NEAR(fv.cVal.getFieldValue(srcQ, -1)(1), 0.0, 1e-15);
}

// The exact values the sample-point prints and time slices compare with: those of the polynomial
// solution fields with load type 1, nothing without them.
TEST_F(AdvDiffRun, ExactValuesAreThoseOfThePolynomialSolution) {
  PhySubConfig& sub = *run.subConf[0];
  const double x = 0.3, y = 0.8, t = 0.45;
  setPoint(x, y, t);
  VECTOR space(2);
  space(0) = x;
  space(1) = y;
  const std::vector<PhyFldC> fields = {kConc, kFlux};
  PhyFldCKeyedMap<vTensor<double>> values;
  // Clears the map first, so that a value left from the previous call cannot satisfy a check.
  auto exact = [&] {
    values.clear();
    return physics->Compute_SecondaryPhysics(fields, 2, withFlag(1), crds, -1, values, 2, space,
                                             t);
  };
  // Without load type 1 the call still succeeds and merely supplies nothing, so a caller has to
  // look for the key before using a value.
  EXPECT_TRUE(exact());
  EXPECT_TRUE(values.find(kConc) == values.end());
  sub.descData.genLoadT = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { exact(); }),
            "polynomial solution fields requested but not configured\n");
  // u = 1 + 2 x - y + 0.5 t, q = (x - t, 3 y).
  loadPolynomial({1, 2, -1, 0.5}, {0, 1, 0, -1}, {0, 0, 3, 0}, {1, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_TRUE(exact());
  ASSERT_TRUE(values.find(kConc) != values.end());
  ASSERT_TRUE(values.find(kFlux) != values.end());
  // At (0.3, 0.8, 0.45) u is 1 + 0.6 - 0.8 + 0.225 = 1.025 and q is (-0.15, 2.4).
  EXPECT_NEAR(values[kConc](), 1 + 2 * x - y + 0.5 * t, 1e-14);
  ASSERT_EQ(values[kFlux].numComponents(), 2);
  EXPECT_NEAR(values[kFlux](0), x - t, 1e-14);
  EXPECT_NEAR(values[kFlux](1), 3 * y, 1e-14);
}

TEST_F(AdvDiffRun, UnknownSourceKindEndsWithStatusOne) {
  run.subConf[0]->descData.icbcNo = 4;
  // Contents are compared, not mere existence, because an earlier run may have left a report
  // behind.
  const std::string before = qbtest::readFileOrEmpty("crash_report.txt");
  PhyFieldVals fv;
  fv.cVal.init(0, 0, true);
  fv.desc = withFlag(1);
  // The statement runs in a child process, so neither its exit nor the redirected output stream
  // affects this one. The pattern leaves the leading path and the line number open.
  EXPECT_EXIT(
      {
        // The words go to standard output: send them where the death test reads.
        std::cout.rdbuf(std::cerr.rdbuf());
        physics->Compute_SourceTermPhysics(crds, fv, basis, -1, ValDValReq{}, 0, intSAssembly);
      },
      ::testing::ExitedWithCode(1),
      "Wrong PROBLEM_NUM in [^,]*src/physics/cl/advdiffphysics\\.cpp, line #[0-9]+");
  // An input failure: no crash-report entry.
  EXPECT_EQ(qbtest::readFileOrEmpty("crash_report.txt"), before);
}

// The flux divergence at the interior of the post-solution stage, from hand-made derivatives.
TEST_F(AdvDiffRun, FluxDivergenceAndItsStops) {
  PhyPatch patch;
  // The two pairs differ on purpose: pair 1 asks for rows and pair 3 does not. The post-solution
  // calls below succeed only if they go by pair 3.
  patch.runOptions.stageFlagPairs[1] = ValDValReq{true, true};
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, false};
  // The patch is a local of this test and the physics outlives it, hence the reset to null at the
  // end.
  physics->patch = &patch;
  PhyFieldVals fv;
  // Fills a fresh interior point with grad u = (a, b), the gradient G of q with G[i][j] = dq_i /
  // dx_j, and the rates of u and q. The rate of u is fixed at 0.125, which must come back
  // unchanged as the rate of conc's time flux.
  auto fill = [&](double a, double b, const double G[2][2], const double rate[2]) {
    fv = PhyFieldVals();
    fv.cVal.init(0, 0, true);
    fv.desc = withFlag(1);
    fv.cVal.getFieldValue(PhyFldC(pf_conc, DT), -1).setScalar(0.125);
    vTensor<double>& du = fv.cVal.getFieldValue(PhyFldC(pf_conc, DX), -1);
    du.setOrderDimType(1, 2, tenFULL);
    du(0) = a;
    du(1) = b;
    vTensor<double>& dq = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, DX), -1);
    dq.setOrderDimType(2, 2, tenFULL);
    vTensor<double>& rq = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, DT), -1);
    rq.setOrderDimType(1, 2, tenFULL);
    for (int i = 0; i < 2; ++i) {
      rq(i) = rate[i];
      for (int j = 0; j < 2; ++j) dq(i, j) = G[i][j];
    }
  };
  auto dflux = [&](intStage stage, int side) {
    physics->preStarHook2(crds, fv, basis, side, 0, stage);
  };
  // u = a x + b y and q constant: (a + b) / sqrt 2.
  const double zero[2][2] = {{0, 0}, {0, 0}}, still[2] = {0, 0};
  // With q constant only v.grad u is left: -0.8 / sqrt 2, about -0.5657.
  fill(0.6, -1.4, zero, still);
  dflux(intSPostSol, -1);
  EXPECT_NEAR(fv.cVal.getFieldValue(PhyFldC(pf_conc, XFluxDiv), -1)(), (0.6 - 1.4) * kC, 1e-15);
  EXPECT_EQ(fv.cVal.getFieldValue(PhyFldC(pf_conc, TFluxDT), -1)(), 0.125);
  // A varying q: div q + v.grad u and D grad u + tau (grad q) v.
  const double G[2][2] = {{0.3, -0.8}, {1.1, 0.45}}, rate[2] = {0.2, -0.7};
  // Now div q, the trace 0.3 + 0.45 = 0.75, joins in and the total is about 0.1843. The gradient
  // is not symmetric, so swapping its indices would change the concFlx results below: its first
  // component uses the row 0.3 and -0.8.
  fill(0.6, -1.4, G, rate);
  dflux(intSPostSol, -1);
  EXPECT_NEAR(fv.cVal.getFieldValue(PhyFldC(pf_conc, XFluxDiv), -1)(),
              0.3 + 0.45 + (0.6 - 1.4) * kC, 1e-15);
  const vTensor<double>& fDiv = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, XFluxDiv), -1);
  EXPECT_NEAR(fDiv(0), 1e-7 * 0.6 + (0.3 - 0.8) * kC, 1e-15);
  EXPECT_NEAR(fDiv(1), -1e-7 * 1.4 + (1.1 + 0.45) * kC, 1e-15);
  const vTensor<double>& fDT = fv.cVal.getFieldValue(PhyFldC(pf_concFlx, TFluxDT), -1);
  EXPECT_EQ(fDT(0), 0.2);
  EXPECT_EQ(fDT(1), -0.7);

  EXPECT_EQ(qbtest::stopMessageOf([&] { dflux(intSAssembly, -1); }),
            "THis function is meant for post solution stage only now");
  // Asks for rows in the post-solution stage, which is refused because only values are provided
  // there.
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, true};
  EXPECT_EQ(qbtest::stopMessageOf([&] { dflux(intSPostSol, -1); }),
            "DFlux can be used for Post Processing only now, shape computation not implemented "
            "now.");
  // Restored so that the next stop can only come from the side and not from the request for rows.
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, false};
  EXPECT_EQ(qbtest::stopMessageOf([&] { dflux(intSPostSol, 0); }),
            "DFlux should be called for only interior of element computations now.");
  physics->patch = nullptr;
}

// A facet form of a two-dimensional spacetime run: time component nt, space normal (s, 0) and
// local side 1, so that getSdxn gives s.
void setFacetForm(PhyGeomInterface& geom, double nt, double s) {
  geom.resizeFacets(1, 1);
  geom.hasLocalCoord = true;
  PhyFacetForm& form = geom.facet_dForms[0];
  VECTOR space(2), time(1);
  space(0) = s;
  space(1) = 0.0;
  time(0) = nt;
  // The flat form lists the components as x, y, t, in the same order as the point's coordinates.
  // It repeats what sdxi holds in two blocks, so both have to be set from the same numbers.
  form.sdxAll.resize(3);
  form.sdxAll(0) = s;
  form.sdxAll(1) = 0.0;
  form.sdxAll(2) = nt;
  form.sdxi = {space, time};
  form.sdxi_mag = {0.0, 0.0};
  // Needs the components above to be in place; the magnitudes were only given their size with
  // zeros before.
  form.computeMagnitudes();
  form.setLocalSide(1);
}

TEST_F(AdvDiffRun, InflowMeasureOfInflowAndBoundaryPoints) {
  PhyGeomInterface geom;
  setFacetForm(geom, 0.5, 0.8);
  PhyFieldVals fv;
  fv.gProp = &geom;
  fv.cVal.init(1, 2, false);
  fv.rVal.init(1, 2, false);
  // The inflow term reads side 1 in the global frame. The second flux component, 7, must not
  // count, since the space normal is (s, 0).
  fv.cVal.getFieldValue(PhyFldC(pf_conc, TFlux), 1).setScalar(2.0);
  vTensor<double>& x = fv.cVal.getFieldValue(PhyFldC(pf_conc, XFlux), 1);
  x.setOrderDimType(1, 2, tenFULL);
  x(0) = -3.0;
  x(1) = 7.0;
  FacetCrdFlags flags;
  // |0.25 (0.5 * 2 + 0.8 * (-3))| = 0.35
  EXPECT_TRUE(physics->addTerms_Assembly_inflowT(0.25, 0, crds, basis, flags, fv));
  EXPECT_NEAR(physics->m_absInflowFlux, 0.35, 1e-15);
  // The boundary term reads the star flux of side 0 in the rotated frame and takes its normal
  // component alone: 0.5 * |-4| = 2 is added to 0.35. The 100 along the facet would show up at
  // once if it were used.
  vTensor<double>& star = fv.rVal.getFieldValue(PhyFldC(pf_conc, XFluxStar), 0);
  star.setOrderDimType(1, 2, tenFULL);
  star(0) = -4.0;
  star(1) = 100.0;
  EXPECT_TRUE(physics->addTerms_Assembly_boundaryT(0.5, 0, crds, basis, flags, fv));
  EXPECT_NEAR(physics->m_absInflowFlux, 2.35, 1e-15);

  // Hook 0 hands the measure to the patch's scalar and clears the point counter.
  Eigen::VectorXd scalar = Eigen::VectorXd::Constant(1, 1.0);
  double total = 0.0;
  // Both targets are added to and not overwritten: the scalar starts at 1 and ends at 3.35, the
  // total starts at 0 and ends at 2.35.
  physics->advDiffHook0(total, &scalar, nullptr);
  EXPECT_NEAR(scalar(0), 3.35, 1e-15);
  EXPECT_NEAR(total, 2.35, 1e-15);
  // Below the threshold nothing is checked or counted and the flag stays.
  int count = 4, flag = 1;
  physics->advDiffHook1(&count, &flag, 4e-18);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(flag, 1);
  PhyConstraintRegistry registry;
  registry.numConstraints = 3;
  // Nothing was counted in the check before, so the three constraints already registered stay as
  // they are.
  physics->advDiffHook3(registry);
  EXPECT_EQ(registry.numConstraints, 3);
}

// The interior star path: the characteristic star values of side 0 with their rows over both
// sides' values, listed for the copy to side 1.
TEST_F(AdvDiffRun, StarValuesThroughTheInteriorPath) {
  std::vector<std::vector<double>> rows0(3, std::vector<double>(kCoefficients, 0.0)),
      rows1 = rows0;
  // Side 0's values depend on coefficients 0..2, side 1's on 4..6 (each on one).
  for (int c = 0; c < 3; ++c) {
    // Each value depends on one coefficient with factor 1, so an entry of a star row directly
    // shows the factor of u, q0 or q1 in that star value.
    rows0[c][c] = 1.0;
    rows1[c][4 + c] = 1.0;
  }
  const double tau = 1.0, D = 1e-7, A = std::sqrt(D / tau), s = 0.8;
  // With nt = 0 all three characteristics come from side 0. The second nt lies just above (kC + A)
  // s, about 0.576, and all three come from side 1. In both cases the star state equals one side's
  // state, which gives simple closed forms.
  for (double nt : {0.0, (kC + A) * s + 0.01}) {
    SCOPED_TRACE("nt " + std::to_string(nt));
    PhyGeomInterface geom;
    setFacetForm(geom, nt, s);
    PhyFieldVals fv;
    fv.gProp = &geom;
    fv.cellT = PhyCellType(interiorT);
    fv.rVal.init(2, 2, false);
    // The last argument names the facet element that owns the coefficients, so the rows of the two
    // sides land in separate derivative sets.
    setState(fv.rVal, 0, 1.5, {0.2, -0.4}, &rows0, 0);
    setState(fv.rVal, 1, -0.5, {0.6, 0.9}, &rows1, 1);
    vTensor<double>& v = fv.rVal.getFieldValue(kVel, 0);
    v.setOrderDimType(1, 2, tenFULL);
    v(0) = kC;
    // A tangential velocity unlike the normal one; it must not appear in any expected value below.
    v(1) = 0.3;
    // Starts as true so that the check after the call shows the physics cleared it: only side 0 is
    // filled, and the listed fields are to be copied to the other side.
    bool both = true;
    std::vector<PhyFldC> copies, written;
    FacetCrdFlags flags;
    ASSERT_TRUE(physics->Compute_RiemannStarValuesRotated(
        crds, fv, basis, 0, 1, intSAssembly, flags, ValDValReq{true, true}, both, copies,
        written));
    EXPECT_FALSE(both);
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_TRUE(copies[0].matches(pf_conc, TFluxStar));
    EXPECT_TRUE(copies[1].matches(pf_conc, XFluxStar));
    EXPECT_TRUE(copies[2].matches(pf_concFlx, TFluxStar));
    EXPECT_TRUE(copies[3].matches(pf_concFlx, XFluxStar));
    const double q0[2] = {0.2, -0.4}, q1[2] = {0.6, 0.9};
    // Called directly only to confirm that the chosen nt puts every characteristic on the intended
    // side.
    AdvDiffStar ref;
    advDiffStarState(1.5, q0, -0.5, q1, kC, tau, D, nt, s, 2, ref);
    EXPECT_EQ(ref.fromSide1, nt == 0.0 ? 0 : 3);
    const vTensor<double>& cT = fv.rVal.getFieldValue(PhyFldC(pf_conc, TFluxStar), 0);
    const vTensor<double>& cX = fv.rVal.getFieldValue(PhyFldC(pf_conc, XFluxStar), 0);
    const vTensor<double>& fT = fv.rVal.getFieldValue(PhyFldC(pf_concFlx, TFluxStar), 0);
    const vTensor<double>& fX = fv.rVal.getFieldValue(PhyFldC(pf_concFlx, XFluxStar), 0);
    // From side 0 only: u0 and its normal flux; from side 1 only: side 1's.
    const double u = nt == 0.0 ? 1.5 : -0.5;
    const double* q = nt == 0.0 ? q0 : q1;
    EXPECT_NEAR(cT(), u, 1e-12);
    EXPECT_NEAR(cX(0), kC * u + q[0], 1e-12);
    // In the facet's frame only the normal direction of a space flux is filled; the tangential
    // column stays exactly zero, here and for concFlx below.
    EXPECT_EQ(cX(1), 0.0);
    EXPECT_NEAR(fT(0), tau * q[0], 1e-12);
    EXPECT_NEAR(fT(1), tau * q[1], 1e-12);
    EXPECT_NEAR(fX(0, 0), D * u + kC * tau * q[0], 1e-12);
    EXPECT_NEAR(fX(1, 0), kC * tau * q[1], 1e-12);
    EXPECT_EQ(fX(0, 1), 0.0);
    EXPECT_EQ(fX(1, 1), 0.0);
    // Rows: coefficients 0..2 are side 0's (u, q0, q1) in facet element 0's set, 4..6 side 1's
    // in facet element 1's set.
    auto rowEntry = [&](const PhyFldC& key, int component, int k) {
      // Coefficients below 4 are looked up in facet element 0's set and the rest in element 1's. A
      // set without rows counts as zero, because the side that contributes nothing may have none.
      dTensor& d = fv.rVal.getFieldDValue(key, 0, k < 4 ? 0 : 1);
      return d.state == 2 ? d.tensor[component](k) : 0.0;
    };
    const int first = nt == 0.0 ? 0 : 4;
    for (int k = 0; k < kCoefficients; ++k) {
      // Coefficients 3 and 7 fall outside both ranges, so they must give zero in either case. j is
      // meaningful only where own is true, and each expectation tests own first.
      const bool own = k >= first && k < first + 3;
      const int j = k - first;
      EXPECT_NEAR(rowEntry(PhyFldC(pf_concFlx, TFluxStar), 1, k), own && j == 2 ? tau : 0.0,
                  1e-12)
          << k;
      EXPECT_NEAR(rowEntry(PhyFldC(pf_conc, TFluxStar), 0, k), own && j == 0 ? 1.0 : 0.0, 1e-12)
          << k;
      // The normal flux of conc is kC u + q0, so its row is kC for u, 1 for q0 and 0 for q1.
      const double expectX = !own ? 0.0 : (j == 0 ? kC : (j == 1 ? 1.0 : 0.0));
      EXPECT_NEAR(rowEntry(PhyFldC(pf_conc, XFluxStar), 0, k), expectX, 1e-12) << k;
      // The normal flux of concFlx's first component is D u + kC tau q0, which gives the factors
      // D, kC tau and 0.
      const double expectQX = !own ? 0.0 : (j == 0 ? D : (j == 1 ? kC * tau : 0.0));
      EXPECT_NEAR(rowEntry(PhyFldC(pf_concFlx, XFluxStar), 0, k), expectQX, 1e-12) << k;
    }
  }
}

TEST_F(AdvDiffRun, OneDimensionalStarAndInterfaceStops) {
  // One space dimension has no star values. Both sides are left empty, as the stop depends on the
  // dimension and not on a state.
  gSpaceDim = 1;
  PhyGeomInterface geom;
  setFacetForm(geom, 0.0, 1.0);
  PhyFieldVals fv;
  fv.gProp = &geom;
  fv.cellT = PhyCellType(boundaryT);
  fv.rVal.init(2, 2, false);
  bool both = true;
  std::vector<PhyFldC> copies, written;
  FacetCrdFlags flags;
  QB_EXPECT_FATAL(physics->Compute_RiemannStarValuesRotated(crds, fv, basis, 0, 1, intSAssembly,
                                                            flags, ValDValReq{}, both, copies,
                                                            written),
                  "not yet implemented ");
}

namespace {

// The physics over a hand-made element: its interior quadrature points with conc, concFlx and
// conc's basis row (on the dofs first .. first + 2) given here instead of by a mesh.
class HandElementPhysics : public AdvDiffPhysics {
public:
  // One quadrature point: the value, the flux and the basis row, where row[i] belongs to dof first
  // + i.
  struct Point {
    double u;
    double q[2];
    double row[3];
    int first;
  };
  std::vector<Point> points;
  // Counts the points actually handed to a visitor, which lets a test see where an evaluation
  // broke off.
  int visited = 0;

protected:
  // Stops handing out points as soon as the visitor returns false, yet returns the number of all
  // points, because the callers count constraints by it. The flux and the row are filled only on
  // request.
  int visitInteriorPoints(bool withRows, bool withFlux, InteriorPointVisitor visitor,
                          void* context) override {
    bool going = true;
    for (const Point& p : points) {
      if (!going) break;
      InteriorPointValue v;
      v.u = p.u;
      if (withFlux) {
        v.q[0] = p.q[0];
        v.q[1] = p.q[1];
      }
      if (withRows) {
        // Points into the points list itself, so the list must not be changed while a visit is
        // under way.
        v.basisRow = p.row;
        v.basisSize = 3;
        v.firstDof = p.first;
      }
      ++visited;
      going = visitor(context, v);
    }
    return static_cast<int>(points.size());
  }
};

}  // namespace

TEST_F(AdvDiffRun, PositivityHooksOnAHandMadeElement) {
  HandElementPhysics hand;
  hand.subConfigIndex = 0;
  // The second point violates by a little and the third by a lot; the third is there to show that
  // it is no longer reached. The first two use dofs 0 to 2 and the last two dofs 3 to 5.
  hand.points = {{0.3, {1.0, 2.0}, {0.5, 0.25, 0.25}, 0},
                 {-1e-9, {3.0, 4.0}, {0.1, 0.6, 0.3}, 0},
                 {-5.0, {5.0, 6.0}, {0.2, 0.2, 0.6}, 3},
                 {0.2, {7.0, 8.0}, {1.0, 0.0, 0.0}, 3}};
  hand.m_absInflowFlux = 0.5;
  Eigen::VectorXd scalar = Eigen::VectorXd::Zero(1);
  double total = 0.0;
  hand.advDiffHook0(total, &scalar, nullptr);
  EXPECT_EQ(scalar(0), 0.5);

  // The second point violates (u <= -5e-10): the flag drops there, no later point is evaluated,
  // every point is counted.
  int count = 2, flag = 1;
  // The count starts at 2, as if another physics had already counted its points, and four are
  // added: 2 + 4 = 6.
  hand.advDiffHook1(&count, &flag, scalar(0));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(hand.visited, 2);
  EXPECT_EQ(count, 6);
  // -5e-10 itself violates, anything above does not.
  for (const auto& c : {std::make_pair(-5e-10, 0), std::make_pair(-4.9e-10, 1)}) {
    // A new object for each value, so no measure or point count carries over from the other case.
    HandElementPhysics edge;
    edge.subConfigIndex = 0;
    edge.points = {{c.first, {0, 0}, {0, 0, 0}, 0}};
    int n = 0, f = 1;
    edge.advDiffHook1(&n, &f, 1.0);
    EXPECT_EQ(f, c.second) << c.first;
    EXPECT_EQ(n, 1);
  }

  PhyConstraintRegistry registry;
  // Two constraints belong to someone else; the four points counted by hook 1 come after them.
  registry.numConstraints = 2;
  hand.advDiffHook3(registry);
  EXPECT_EQ(registry.numConstraints, 6);

  // Constraints 2..5 are this physics': column k of V is the point's basis row on its dofs, u(k)
  // the value and G(., k) the flux.
  Eigen::MatrixXd V = Eigen::MatrixXd::Zero(7, 6), G = Eigen::MatrixXd::Zero(2, 6);
  Eigen::VectorXd u = Eigen::VectorXd::Zero(6);
  // Gives the first column that is free for this physics; the hook moves it on by one for each
  // point.
  int counter = 2;
  hand.advDiffHook4(&V, &u, &G, &counter);
  EXPECT_EQ(counter, 6);
  for (int p = 0; p < 4; ++p) {
    const int k = 2 + p;
    const HandElementPhysics::Point& point = hand.points[static_cast<std::size_t>(p)];
    EXPECT_EQ(u(k), point.u) << p;
    EXPECT_EQ(G(0, k), point.q[0]) << p;
    EXPECT_EQ(G(1, k), point.q[1]) << p;
    for (int row = 0; row < 7; ++row) {
      // Maps a dof back to its place in the point's row. For p = 2, column 4, dofs 3, 4 and 5 hold
      // 0.2, 0.2 and 0.6, and the other rows are zero.
      const int i = row - point.first;
      EXPECT_EQ(V(row, k), i >= 0 && i < 3 ? point.row[i] : 0.0) << p << " " << row;
    }
  }
  // A sum of norms is zero only if each one is, so this shows that the columns of the other
  // physics were not touched.
  EXPECT_EQ(V.leftCols(2).norm() + u.head(2).norm() + G.leftCols(2).norm(), 0.0);
}

// A physics whose patch measure is below the threshold registers nothing and fills nothing, even
// when another physics of the patch asks for the correction.
TEST_F(AdvDiffRun, PositivityHooksBelowTheThresholdLeaveTheOthersColumns) {
  HandElementPhysics hand;
  hand.subConfigIndex = 0;
  // This point clearly violates, so only the measure can be the reason that the flag stays up.
  hand.points = {{-3.0, {1.0, 1.0}, {1.0, 1.0, 1.0}, 0}};
  Eigen::VectorXd scalar = Eigen::VectorXd::Zero(1);
  double total = 0.0;
  hand.advDiffHook0(total, &scalar, nullptr);
  int count = 0, flag = 1;
  hand.advDiffHook1(&count, &flag, 4.9e-18);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(hand.visited, 0);
  PhyConstraintRegistry registry;
  hand.advDiffHook3(registry);
  EXPECT_EQ(registry.numConstraints, 0);
  // Filled with 9 and not 0, so that a column wrongly cleared would be noticed as well as one
  // wrongly filled.
  Eigen::MatrixXd V = Eigen::MatrixXd::Constant(3, 1, 9.0), G = Eigen::MatrixXd::Constant(2, 1, 9.0);
  Eigen::VectorXd u = Eigen::VectorXd::Constant(1, 9.0);
  int counter = 0;
  hand.advDiffHook4(&V, &u, &G, &counter);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(u(0), 9.0);
  EXPECT_EQ(V(0, 0), 9.0);
  EXPECT_EQ(G(0, 0), 9.0);
}

namespace {

// The cell of one facet side of a point, with its descriptor only.
class SideCell : public PhyElementCellAccess {
public:
  // The descriptor is the only real content. The element pointer is null and the geometry cell is
  // a default one, so a test using this cell covers code that compares descriptors and nothing
  // more.
  explicit SideCell(int flag) { desc.flags = {flag}; }
  PhyElementAccess* element() const override { return nullptr; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return 0; }
  GPDescriptor desc;
};

}  // namespace

TEST_F(AdvDiffRun, InterfaceOfTwoDescriptorsStops) {
  PhyGeomInterface geom;
  setFacetForm(geom, 0.0, 1.0);
  // same is a separate object with an equal flag, so passing with it shows that descriptors are
  // compared by content and not by address.
  SideCell a(1), b(2), same(1);
  crds.resizeFacetBlocks(2);
  crds.eCrdFacet[0].pei = &a;
  crds.eCrdFacet[1].pei = &b;
  PhyFieldVals fv;
  fv.gProp = &geom;
  fv.cellT = PhyCellType(interiorT);
  fv.rVal.init(2, 2, false);
  setState(fv.rVal, 0, 1.0, {0.0, 0.0}, nullptr, 0);
  setState(fv.rVal, 1, 2.0, {0.0, 0.0}, nullptr, 1);
  // Only the shape is set here; the checks look at the stops and the number of copies, not at star
  // values.
  fv.rVal.getFieldValue(kVel, 0).setOrderDimType(1, 2, tenFULL);
  bool both = true;
  std::vector<PhyFldC> copies, written;
  FacetCrdFlags vertical, slanted;
  // The second flag tells the two facets apart: 2 leads to the stop for vertical interfaces, 0 to
  // the one for interfaces that are not vertical.
  vertical.flags = {0, 2};
  slanted.flags = {0, 0};
  auto star = [&](const FacetCrdFlags& flags) {
    // The list is an output that the call appends to or fills, so it is emptied to make the later
    // size check refer to one call.
    copies.clear();
    return physics->Compute_RiemannStarValuesRotated(crds, fv, basis, 0, 1, intSAssembly, flags,
                                                     ValDValReq{}, both, copies, written);
  };
  EXPECT_EQ(qbtest::stopMessageOf([&] { star(vertical); }),
            "Distinct Riemann values on both sides of interface not implemented yet\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { star(slanted); }),
            "a material interface with distinct material properties on two sides is not "
            "vertical\n");
  // Equal descriptors, or a boundary cell, pass.
  crds.eCrdFacet[1].pei = &same;
  EXPECT_TRUE(star(slanted));
  EXPECT_EQ(copies.size(), 4u);
  // Brings back the differing descriptor, so that the call passes only because the cell is a
  // boundary cell.
  crds.eCrdFacet[1].pei = &b;
  fv.cellT = PhyCellType(boundaryT);
  EXPECT_TRUE(star(vertical));
}

TEST_F(AdvDiffRun, LocalFrameOfThePolynomialSolution) {
  PhySubConfig& sub = *run.subConf[0];
  const GPDescriptor local = withFlag(3), global = withFlag(4), absent = withFlag(5);
  // Without load type 1 the answer is 1 for any descriptor and no polynomial fields are needed.
  // After the type is set, missing fields stop the call.
  EXPECT_EQ(physics->hasPolySolnFldAt(absent), 1);
  sub.descData.genLoadT = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics->hasPolySolnFldAt(local); }),
            "polynomial solution fields requested but not configured\n");
  sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  // The answer is looked up by descriptor: true gives 1 and false gives 0. A descriptor that was
  // never entered stops the call instead of falling back to a default.
  sub.descData.polySolnFld->bc_localCrd[local] = true;
  sub.descData.polySolnFld->bc_localCrd[global] = false;
  EXPECT_EQ(physics->hasPolySolnFldAt(local), 1);
  EXPECT_EQ(physics->hasPolySolnFldAt(global), 0);
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics->hasPolySolnFldAt(absent); }),
            "(desc == phyConf->subConf[subConfigIndex]->descData.polySolnFld->localCoordinate."
            "end())!\n");
}

// Integration orders: twice the physics' own plus 1 inside, plus 2 on facets, in the Assembly and
// post-solution stages alike.
TEST_F(AdvDiffRun, IntegrationOrders) {
  PhyElementBase element;
  physics->peParent = &element;
  // Two different orders, so mixing up the entries would show: inside, 2 * 3 + 1 = 7 and 2 * 1 + 1
  // = 3; on facets, 8 and 4.
  physics->maxPhysicsOrder.alphaB = {3, 1};
  using Provider = void (AdvDiffPhysics::*)(PhyAlphaBeta&);
  const std::pair<Provider, int> cases[] = {{&AdvDiffPhysics::getInteriorFields_Assembly, 1},
                                            {&AdvDiffPhysics::getInteriorFields_PostSol, 1},
                                            {&AdvDiffPhysics::getFacetFields_Assembly, 2},
                                            {&AdvDiffPhysics::getFacetFields_PostSol, 2}};
  for (const auto& c : cases) {
    // Starts empty, so the provider has to size it as well as fill it.
    PhyAlphaBeta target;
    ((*physics).*c.first)(target);
    ASSERT_EQ(target.alphaB.size(), 2u);
    EXPECT_EQ(target.alphaB[0], 6 + c.second);
    EXPECT_EQ(target.alphaB[1], 2 + c.second);
  }
  // The element is a local of this test, while the physics lives on until the fixture is
  // destroyed.
  physics->peParent = nullptr;
}

// Through the base's second interior star path: the star values of side 0 reach side 1, and the
// flux hook writes the fluxes with rows when the Assembly stage asks for them.
TEST_F(AdvDiffRun, InteriorStarPathAndFluxHookOfAStage) {
  PhyPatch patch;
  patch.runOptions.stageFlagPairs[1] = ValDValReq{true, true};
  physics->patch = &patch;
  PhyGeomInterface geom;
  const double s = 0.8, nt = 0.0;
  setFacetForm(geom, nt, s);
  PhyFieldVals fv;
  fv.gProp = &geom;
  fv.cellT = PhyCellType(interiorT);
  fv.validRiemann2Star = true;
  fv.rVal.init(2, 2, false);
  setState(fv.rVal, 0, 1.5, {0.2, -0.4}, nullptr, 0);
  setState(fv.rVal, 1, -0.5, {0.6, 0.9}, nullptr, 1);
  vTensor<double>& v = fv.rVal.getFieldValue(kVel, 0);
  v.setOrderDimType(1, 2, tenFULL);
  v(0) = kC;
  FacetCrdFlags flags;
  ASSERT_TRUE(
      physics->Compute_InteriorStarValues_Riemann2(crds, fv, basis, 0, 1, intSAssembly, flags));
  EXPECT_TRUE(fv.bRiemann);
  // Both sides must show side 0's state, u = 1.5 and q = (0.2, -0.4), because at nt = 0 the star
  // state comes from there. For side 1, whose own u is -0.5, that is only possible through the
  // copy.
  for (int side : {0, 1}) {
    EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(pf_conc, TFluxStar), side)(), 1.5, 1e-14) << side;
    EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(pf_conc, XFluxStar), side)(0), kC * 1.5 + 0.2,
                1e-14)
        << side;
    EXPECT_NEAR(fv.rVal.getFieldValue(PhyFldC(pf_concFlx, TFluxStar), side)(1), -0.4, 1e-14)
        << side;
  }

  // The flux hook of the Assembly stage: the patch's second pair asks for rows.
  std::vector<std::vector<double>> rows(3, std::vector<double>(kCoefficients, 0.0));
  // Coefficients 1, 2 and 3 stand for u, q0 and q1, one each, so every row entry below is a single
  // partial derivative.
  rows[0][1] = 1.0;
  rows[1][2] = 1.0;
  rows[2][3] = 1.0;
  PhyFieldVals interior;
  interior.cVal.init(0, 0, true);
  interior.desc = withFlag(1);
  setState(interior.cVal, -1, 2.0, {0.5, -0.25}, &rows, -1);
  ASSERT_TRUE(physics->preStarHook(crds, interior, basis, -1, 0, intSAssembly));
  dTensor& d = interior.cVal.getFieldDValue(PhyFldC(pf_concFlx, XFlux), -1, -1);
  // State 2 means that the rows are present; it is asserted before the entries are read.
  ASSERT_EQ(d.state, 2);
  // d xFlx(0, 0) = D du + tau v_0 dq_0.
  EXPECT_NEAR(d.tensor[0](1), 1e-7, 1e-20);
  EXPECT_NEAR(d.tensor[0](2), kC, 1e-15);
  EXPECT_EQ(d.tensor[0](3), 0.0);
  // The patch is about to go out of scope, so the physics must not keep its address.
  physics->patch = nullptr;
}
