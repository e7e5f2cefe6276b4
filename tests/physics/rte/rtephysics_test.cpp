// The radiative-transfer physics at hand-built points: the normal speed and its cache on both
// sides, the upwind star values by the sign of s.n, the weak-form factors, the material look-ups
// of the material maps, the boundary values by load number (windows, black bodies, the facet's
// scale, outflow points left alone) and the exact values of the test problems.
#include "physics/rte/rtephysics.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyfieldvals.h"
#include "physics/rte/rtedescriptordata.h"
#include "physics/rte/rtesubconfig.h"
#include "support/testsupport.h"
#include "support/physics/facetformparts.h"

using namespace qb;

namespace {

const double kPi = std::acos(-1.0);

GPDescriptor descriptorOf(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

vTensor<double> scalar(double v) {
  vTensor<double> t;
  setScalarShape(t);
  t[0] = v;
  return t;
}

// A run with one radiative-transfer sub-configuration of the (r, z, mu) layout, its physics and a
// facet point with two sides.
class RTEPhysicsTest : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigs();
    run = std::make_unique<PhyConfig>();
    run->coordMng.setUp(true, 3, 2);
    auto owned = std::make_unique<RTESubConfig>();
    sub = owned.get();
    std::istringstream block("{ RTEMode rzth }");
    std::string formName;
    sub->readSpecific(block, formName);
    run->subConf.emplace_back(owned.release());
    run->physicsType2SubConfig[pt_RTE] = 0;
    previous = phyConf;
    phyConf = run.get();
    physics.subConfigIndex = 0;
    setPoint({2.0, 1.0}, 0.6);
    setNormal({{0.0, -1.0}, {0.0}});
    fldVals.gProp = &geom;
    fldVals.cVal.init(2, 2, false);
  }
  void TearDown() override { phyConf = previous; }

  void setPoint(const std::vector<double>& space, double mu) {
    crds.XC.X = space;
    crds.XC.X.push_back(mu);
    crds.XC.Xi = {space, {mu}};
    crds.XC.computed = true;
  }
  void setNormal(const std::vector<std::vector<double>>& parts) {
    geom.facet_dForms.assign(1, qbtest::facetFormOfParts(parts));
    crds.gpi.share(&geom);
  }
  double valueAt(phyF f, compT c, int side) {
    return fldVals.getFieldValue(f, c, side, 0)[0];
  }

  std::unique_ptr<PhyConfig> run;
  PhyConfig* previous = nullptr;
  RTESubConfig* sub = nullptr;
  RTEPhysics physics;
  ptCoords crds;
  PhyGeomInterface geom;
  PhyFieldVals fldVals;
  CellBasisValues shapes;
  FacetCrdFlags flags;
};

}  // namespace

TEST_F(RTEPhysicsTest, NormalSpeedIsCachedForBothSides) {
  // (r, z, mu): s = (sin(acos(mu)), mu); the facet normal (0, -1) gives s.n = -mu.
  EXPECT_NEAR(physics.computeNormalSpeed(crds, &fldVals), -0.6, 1e-15);
  EXPECT_NEAR(physics.getNormalSpeed(crds, &fldVals, 1), 0.6, 1e-15);
  EXPECT_NEAR(valueAt(pf_Void, Val, 0), -0.6, 1e-15);
  EXPECT_NEAR(valueAt(pf_Void, Val, 1), 0.6, 1e-15);
  // A new normal does not reach the cached point.
  setNormal({{1.0, 0.0}, {0.0}});
  EXPECT_NEAR(physics.getNormalSpeed(crds, &fldVals, 0), -0.6, 1e-15);
  EXPECT_NEAR(physics.computeNormalSpeed(crds, nullptr), 0.8, 1e-15);
  EXPECT_NEAR(physics.getTermFactor_interiorT_sdx(0, 1.0, 1, crds, shapes, flags, fldVals), 0.6,
              1e-15);
  EXPECT_NEAR(physics.getTermFactor_boundaryT_sdx(0, 1.0, 0, crds, shapes, flags, fldVals), -0.6,
              1e-15);

  // A point with one side caches that side only.
  PhyFieldVals single;
  single.gProp = &geom;
  single.cVal.init(1, 1, false);
  EXPECT_NEAR(physics.getNormalSpeed(crds, &single, 0), 0.8, 1e-15);
  EXPECT_NEAR(single.getFieldValue(pf_Void, Val, 0, 0)[0], 0.8, 1e-15);
  EXPECT_EQ(single.cVal.eF.size(), 1u);
}

TEST_F(RTEPhysicsTest, StarValuesTakeTheUpwindSide) {
  struct Row {
    const char* what;
    std::vector<std::vector<double>> normal;
    int side;
    double star;
  };
  // Side 0 holds 1.5, side 1 holds 2.5; s.n of side 0 is -mu, mu sin, 0 for the three normals.
  const Row rows[] = {
      {"inflow into side 0", {{0.0, -1.0}, {0.0}}, 0, 2.5},
      {"inflow into side 0, asked from side 1", {{0.0, -1.0}, {0.0}}, 1, 2.5},
      {"outflow of side 0", {{1.0, 0.0}, {0.0}}, 0, 1.5},
      {"no flow: side 0", {{0.0, 0.0}, {1.0}}, 1, 1.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PhyFieldVals vals;
    vals.gProp = &geom;
    vals.cVal.init(2, 2, false);
    setNormal(row.normal);
    vals.getFieldValue(pf_RTEI, Val, 0, 0) = scalar(1.5);
    vals.getFieldValue(pf_RTEI, Val, 1, 0) = scalar(2.5);
    EXPECT_TRUE(physics.Compute_StarValues(crds, nullptr, vals, shapes, row.side, 0, intSAssembly,
                                           startNone, flags));
    EXPECT_EQ(vals.getFieldValue(pf_RTEI, Star, 0, 0)[0], row.star);
    EXPECT_EQ(vals.getFieldValue(pf_RTEI, Star, 1, 0)[0], row.star);
  }
  QB_EXPECT_FATAL(physics.Compute_StarValues(crds, nullptr, fldVals, shapes, -1, 0, intSAssembly,
                                             startNone, flags),
                  "e_Index shouln't be -1 in RTE mode\n");
}

TEST_F(RTEPhysicsTest, MaterialLookUpsReadTheMapsWithoutInserting) {
  sub->descParamMap[descriptorOf(1)][0] = scalar(2.0);
  sub->descParamMap[descriptorOf(1)][1] = scalar(0.5);
  sub->descParamMap[descriptorOf(1)][7] = scalar(0.25);
  sub->descParamMap[descriptorOf(2)][0] = scalar(3.0);
  sub->descFlagMap[descriptorOf(1)][4] = vTensor<int>();
  EXPECT_EQ(physics.getMatScalar0(descriptorOf(1), crds), 2.0);
  EXPECT_EQ(physics.getMatScalar1(descriptorOf(1), crds), 0.5);
  EXPECT_EQ(physics.getMatScalar7(descriptorOf(1), crds), 0.25);
  // Scalar 7 reads 0 when the file does not give it; nothing is inserted.
  EXPECT_EQ(physics.getMatScalar7(descriptorOf(2), crds), 0.0);
  EXPECT_EQ(sub->descParamMap.at(descriptorOf(2)).size(), 1u);
  vTensor<double> out;
  EXPECT_FALSE(physics.getMatDBScalarPhysics(descriptorOf(3), crds, 0, 0, out, 0, 0));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(sub->descParamMap.count(descriptorOf(3)), 0u);
  vTensor<int> flag;
  EXPECT_FALSE(physics.getMatFlagsPhysics(descriptorOf(1), 0, 0, nullptr, 4, flag));
  EXPECT_FALSE(physics.getMatFlagsPhysics(descriptorOf(1), 0, 0, nullptr, 5, flag));

  fldVals.desc = descriptorOf(2);
  EXPECT_EQ(physics.getTermFactor_Interior(2, 1.0, -1, crds, shapes, flags, fldVals), 3.0);

  std::ostringstream name;
  name << descriptorOf(2);
  QB_EXPECT_FATAL(physics.getMatScalar1(descriptorOf(2), crds),
                  "radiative transfer: the material data of descriptor " + name.str() +
                      " give no scalar 1\n");
}

TEST_F(RTEPhysicsTest, FieldListAndAnswers) {
  std::vector<PhyFldC> fields{PhyFldC(pf_Disp, Val), PhyFldC(pf_Vel, Val)};
  EXPECT_EQ(physics.getFieldList(fields), 1);
  EXPECT_EQ(fields, (std::vector<PhyFldC>{PhyFldC(pf_RTEI, 0)}));
  EXPECT_EQ(physics.hasExactSolutionAt(descriptorOf(1)), 0);
  EXPECT_EQ(physics.hasDescriptorDataA(descriptorOf(1)), 0);
  EXPECT_EQ(physics.hasDescriptorDataB(descriptorOf(1)), 0);
  EXPECT_EQ(physics.in_errors.size(), 2u);
  EXPECT_EQ(physics.bdry_errors.size(), 4u);
  ValDValReq req;
  EXPECT_TRUE(physics.Compute_NonverticalBoundaryFlux(crds, fldVals, shapes, 0, req, 0));
  // The run asks every physics for its wave speed before pitching: the unit direction's speed.
  EXPECT_EQ(physics.getWaveSpeed(descriptorOf(1), crds, 0), 1.0);
}

TEST_F(RTEPhysicsTest, ExactValueOfTheTestProblem) {
  sub->descData.icbcNo = 221;
  sub->descParamMap[descriptorOf(1)][0] = scalar(1.0);
  sub->descParamMap[descriptorOf(1)][1] = scalar(0.0);
  PhyFldCKeyedMap<vTensor<double>> values;
  const std::vector<PhyFldC> wanted{PhyFldC(pf_RTEI, Exact)};
  VECTOR space(2);
  EXPECT_TRUE(physics.Compute_SecondaryPhysics(wanted, 1, descriptorOf(1), crds, 0, values, 2,
                                               space, 0.0));
  // u = mu^2 ((r - 1/2)^2 + (z - 1/2)^2 ) at (2, 1, 0.6).
  EXPECT_NEAR(values.at(PhyFldC(pf_RTEI, Exact))[0], 0.36 * (2.25 + 0.25), 1e-14);
}

TEST_F(RTEPhysicsTest, BoundaryValuesByLoadNumber) {
  // Facet descriptors 2..7 and one scaled by material property 2.
  sub->matPtDatabase = std::make_unique<PhyMatPtDatabase>();
  PhyMatPtData& scaled = sub->matPtDatabase->matDatabase[descriptorOf(9)];
  scaled.cellLevel = false;
  scaled.properties[2] = scalar(3.0);
  const double in = -0.5, out = 0.5;
  auto bb = [](double sigma, double T) { return std::pow(T, 4) * sigma / kPi; };
  struct Row {
    int load, flag;
    double mu, sn, expected;
  };
  const double u221 = 0.36 * (2.25 + 0.25);
  const Row rows[] = {
      {221, 7, 0.6, out, u221},
      {445, 3, 0.6, in, u221 * 0 + evaluateRTETestProblem({2.0, 1.0, 0.6}, 445, 0, 0, 0, 1, 1, 0)},
      {445, 4, 0.6, in, 0.0},
      {446, 3, 0.6, in, 0.0},
      {12, 2, 0.0, out, 1.0},
      {12, 2, -0.1, in, 0.0},
      {13, 2, 0.6, in, 0.0},
      // Load 15's windows: rising in (0.1, 0.2], flat in (0.2, 0.5], falling in (0.5, 0.6].
      {15, 2, 0.1, in, 0.0},
      {15, 2, 0.15, in, 0.5},
      {15, 2, 0.2, in, 1.0},
      {15, 2, 0.35, in, 1.0},
      {15, 2, 0.55, in, 0.5},
      {15, 2, 0.6, in, 0.0},
      {15, 3, 0.35, in, 0.0},
      {16, 3, -0.2, out, 1.0},
      {16, 3, 0.2, in, 0.0},
      {22, 2, 0.6, in, 1.0},
      {22, 2, 0.6, out, 0.0},
      {448, 3, 0.6, 0.0, 1.0},
      {31, 5, 0.6, in, 1.0},
      {31, 4, 0.6, in, 0.0},
      {332, 2, 0.6, in, bb(5.67e-12, 2000.0)},
      {444, 3, 0.6, in, bb(5.67e-12, 400.0)},
      {332, 2, 0.6, out, 0.0},
      {512, 4, 0.6, in, bb(5.67e-8, 900.0)},
      {512, 6, 0.6, in, bb(5.67e-8, 1200.0)},
      {512, 7, 0.6, in, bb(5.67e-8, 400.0)},
      {512, 8, 0.6, in, 0.0},
      {335, 2, 0.6, in, 0.0},
      {336, 2, 0.6, in, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.load) + " flag " + std::to_string(row.flag) + " mu " +
                 std::to_string(row.mu));
    setPoint({2.0, 1.0}, row.mu);
    vTensor<double> value;
    computeRTEBoundaryValue(*sub, descriptorOf(row.flag), crds, row.sn, row.load, value);
    EXPECT_NEAR(value[0], row.expected, 1e-12 * (1 + std::fabs(row.expected)));
  }
  // Property 2 of the facet scales every value, the black body's included.
  vTensor<double> value;
  computeRTEBoundaryValue(*sub, descriptorOf(9), crds, in, 12, value);
  EXPECT_EQ(value[0], 0.0);
  GPDescriptor both;
  both.setFlag(9);
  setPoint({2.0, 1.0}, 0.6);
  computeRTEBoundaryValue(*sub, both, crds, in, 221, value);
  // The test problem's coefficients are the scale too; 221's intensity does not read them.
  EXPECT_NEAR(value[0], 3.0 * u221, 1e-12);
}

TEST_F(RTEPhysicsTest, BoundaryOperationWritesInflowPointsOnly) {
  sub->descData.icbcNo = 22;
  const PhyFldC key(pf_RTEI, Val);
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flagMap;
  vTensor<int> zero;
  zero.setOrderType(0, tenFULL);
  zero[0] = 0;
  flagMap[key] = zero;
  // Inflow: normal (0, -1), s.n = -0.6.
  physics.Compute_BCValues(descriptorOf(2), descriptorOf(1), crds, {key}, values, flagMap, 22,
                           false, 4, {});
  ASSERT_EQ(values.count(key), 1u);
  EXPECT_EQ(values.at(key)[0], 1.0);
  EXPECT_EQ(flagMap.at(key)[0], 1);
  // Outflow: nothing is written.
  setNormal({{0.0, 1.0}, {0.0}});
  std::map<PhyFldC, vTensor<double>> untouched;
  std::map<PhyFldC, vTensor<int>> flagsUntouched;
  flagsUntouched[key] = zero;
  physics.Compute_BCValues(descriptorOf(2), descriptorOf(1), crds, {key}, untouched,
                           flagsUntouched, 22, false, 4, {});
  EXPECT_TRUE(untouched.empty());
  EXPECT_EQ(flagsUntouched.at(key)[0], 0);
}

namespace {

// The gradient (value and derivative rows over dofs [start, start + 2)) of an intensity at the
// point, put where the streaming derivative reads it.
void putGradient(PhyFieldVals& vals, int side, const std::vector<double>& gradient,
                 const std::vector<std::vector<double>>& rows) {
  vTensor<double>& G = vals.getFieldValue(pf_RTEI, DX, side, 0);
  G.setOrderDimType(1, static_cast<int>(gradient.size()), tenFULL);
  for (std::size_t i = 0; i < gradient.size(); ++i) G[static_cast<int>(i)] = gradient[i];
  dTensor& D = vals.getFieldDValue(pf_RTEI, DX, side, side, 0);
  D.reset();
  D.setShapeFromTensor(G);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    blitz::Array<double, 1> v(static_cast<int>(rows[i].size()));
    for (std::size_t k = 0; k < rows[i].size(); ++k) v(static_cast<int>(k)) = rows[i][k];
    D.setComponentFrom(static_cast<int>(i), v, 4, static_cast<int>(rows[i].size()));
  }
}

}  // namespace

TEST_F(RTEPhysicsTest, StreamingDerivativeOfAPolynomialIntensity) {
  // I = r^2 z + 3 z^2 at (r, z) = (2, 1): grad I = (2 r z, r^2 + 6 z) = (4, 10); mu = 0.6.
  const double mu = 0.6, st = 0.8;
  PhyFieldVals vals;
  vals.cVal.init(2, 2, false);
  putGradient(vals, 0, {4.0, 10.0}, {{1.0, 2.0}, {-3.0, 0.5}});
  ValDValReq req;
  req.derivative = true;
  physics.Compute_dS_RTEI(crds, vals, shapes, 0, req, 0);
  EXPECT_NEAR(vals.getFieldValue(pf_RTEI, dS, 0, 0)[0], st * 4.0 + mu * 10.0, 1e-14);
  const dTensor& row = vals.getFieldDValue(pf_RTEI, dS, 0, 0, 0);
  ASSERT_EQ(row.state, 2);
  const gVector& g = row.tensor[0];
  EXPECT_NEAR(g(4), st * 1.0 + mu * -3.0, 1e-14);
  EXPECT_NEAR(g(5), st * 2.0 + mu * 0.5, 1e-14);

  // The slab (z, mu): dS = mu dI/dz.
  std::istringstream block("{ RTEMode zth }");
  std::string formName;
  sub->readSpecific(block, formName);
  setPoint({0.3}, -0.4);
  PhyFieldVals slab;
  slab.cVal.init(2, 2, false);
  putGradient(slab, 1, {2.5}, {{1.0, -1.0}});
  physics.Compute_dS_RTEI(crds, slab, shapes, 1, req, 0);
  EXPECT_NEAR(slab.getFieldValue(pf_RTEI, dS, 1, 0)[0], -0.4 * 2.5, 1e-15);
  EXPECT_NEAR(slab.getFieldDValue(pf_RTEI, dS, 1, 1, 0).tensor[0](5), 0.4, 1e-15);

}

TEST_F(RTEPhysicsTest, StreamingDerivativeAlongTheAzimuth) {
  // (r, z, phi, mu) with I = r^2 z + z phi^2 - 3 phi at (2, 1, 0.7, 0.6):
  // dS(I) = sin(theta) cos(phi) dI/dr + mu dI/dz - sin(theta) sin(phi) / r dI/dphi.
  std::istringstream azimuth("{ RTEMode rzthphi }");
  std::string formName;
  sub->readSpecific(azimuth, formName);
  const double r = 2.0, z = 1.0, phi = 0.7, mu = 0.6, st = 0.8;
  crds.XC.X = {r, z, phi, mu};
  crds.XC.Xi = {{r, z}, {phi}, {mu}};
  crds.XC.computed = true;
  const double dIdr = 2.0 * r * z, dIdz = r * r + phi * phi, dIdphi = 2.0 * z * phi - 3.0;

  PhyFieldVals vals;
  vals.cVal.init(2, 2, false);
  // The space gradient with its rows on dofs 4 and 5.
  putGradient(vals, -1, {dIdr, dIdz}, {{1.0, 2.0}, {-3.0, 0.5}});
  // The azimuthal dependence z phi^2 - 3 phi on the basis 1, phi, phi^2 (dofs 6 to 8): its
  // derivatives along phi at the point are 0, 1 and 2 phi.
  physics.tensorFld.resize(1);
  vTensor<phyField>& field = physics.tensorFld[0].fieldTensor;
  field.setOrderType(0, tenFULL);
  phyField& comp = field[0];
  comp.pBasisIndex = 0;
  comp.pDof.dof = 3;
  comp.pDof.pos.resize(2);
  comp.pDof.pos = 0, 6;
  comp.pCoef.resize(3);
  comp.pCoef = 5.0, -3.0, z;
  BasisPointValues& basis = shapes.interior.values.emplace_back();
  basis.orderComputed = 1;
  basis.status = DerivOrderFlags(3);
  basis.status.computeH = 1;
  basis.status.computeDH = {1, 1, 0};
  basis.dVals.resize(3);
  basis.dVals[1].resize(1);
  basis.dVals[1][0].resize(3);
  basis.dVals[1][0] = 0.0, 1.0, 2.0 * phi;

  ValDValReq req;
  req.derivative = true;
  physics.Compute_dS_RTEI(crds, vals, shapes, -1, req, 0);
  const double a = st * std::cos(phi), w = -st * std::sin(phi) / r;
  EXPECT_NEAR(vals.getFieldValue(pf_RTEI, dS, -1, 0)[0], a * dIdr + mu * dIdz + w * dIdphi, 1e-13);
  const dTensor& row = vals.getFieldDValue(pf_RTEI, dS, -1, -1, 0);
  ASSERT_EQ(row.state, 2);
  const gVector& g = row.tensor[0];
  ASSERT_EQ(g.start(), 4);
  ASSERT_EQ(g.end(), 9);
  const double expected[5] = {a * 1.0 + mu * -3.0, a * 2.0 + mu * 0.5, 0.0, w, w * 2.0 * phi};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(g(4 + i), expected[i], 1e-14) << i;

  // Without the azimuth's first derivatives at the point the derivative cannot be formed.
  basis.status.computeDH = {1, 0, 0};
  PhyFieldVals again;
  again.cVal.init(2, 2, false);
  putGradient(again, -1, {dIdr, dIdz}, {{1.0, 2.0}, {-3.0, 0.5}});
  QB_EXPECT_FATAL(physics.Compute_dS_RTEI(crds, again, shapes, -1, req, 0),
                  "the basis values at the point have no first derivatives in coordinate part 1\n");
}

TEST_F(RTEPhysicsTest, InitialFrontTakesTheExactIntensityOrZero) {
  // Problem 221 at (r, z, mu) = (2, 1, 0.6): u = mu^2 (r^2 - r + z^2 - z + 1/2) = 0.9; the front's
  // descriptor has no material data, which the intensity of this problem does not need.
  const std::vector<PhyFldC> keys{PhyFldC(pf_RTEI, Val)};
  const std::vector<double> X{2.0, 1.0, 0.6};
  sub->descData.icbcNo = 221;
  sub->b_SChasExactSolution = true;
  EXPECT_TRUE(physics.Compute_InitialConditionPhysics(X, keys, crds, fldVals, shapes, intSAssembly));
  EXPECT_NEAR(fldVals.cVal.getFieldValue(keys[0], 1)[0], 0.36 * 2.5, 1e-15);
  sub->b_SChasExactSolution = false;
  EXPECT_TRUE(physics.Compute_InitialConditionPhysics(X, keys, crds, fldVals, shapes, intSAssembly));
  EXPECT_EQ(fldVals.cVal.getFieldValue(keys[0], 1)[0], 0.0);
}

TEST_F(RTEPhysicsTest, FacetErrorsAccumulateJumpsAndInflowMismatch) {
  resetRTENorms();
  registerRTENorm("uNorm1");
  // Interior facet, s.n of side 0 = -0.6: side 1 is upwind.
  PhyFieldVals vals;
  vals.gProp = &geom;
  vals.cVal.init(2, 2, false);
  vals.getFieldValue(pf_RTEI, Val, 0, 0) = scalar(1.5);
  vals.getFieldValue(pf_RTEI, Val, 1, 0) = scalar(2.5);
  EXPECT_TRUE(physics.addTerms_PostSol_interiorT(2.0, 0, crds, shapes, flags, vals));
  EXPECT_NEAR(physics.bdry_errors[0].sum, 0.6 * 2.0 * 1.0, 1e-14);
  EXPECT_TRUE(physics.addTerms_PostSol_interiorT(2.0, 1, crds, shapes, flags, vals));
  EXPECT_NEAR(physics.bdry_errors[0].sum, 0.6 * 2.0 * 1.0, 1e-14);
  // The jump by the sign of side 0's speed (given as seen from the side): 0 counts as outflow of
  // side 0, whose value is then the star.
  struct JumpCase {
    int side;
    double sn;
    double jump;
  };
  for (const JumpCase& c : {JumpCase{0, -0.6, 1.0}, JumpCase{1, 0.6, 0.0}, JumpCase{0, 0.6, 0.0},
                            JumpCase{1, -0.6, -1.0}, JumpCase{0, 0.0, 0.0}, JumpCase{1, 0.0, -1.0}})
    EXPECT_EQ(physics.computeFacetJump(vals, c.side, c.sn), c.jump) << c.side << " " << c.sn;

  // Boundary facet of descriptor 2 with load 22 (1 on inflow): g - I = 0.75 on inflow.
  RTEPhysics boundary;
  boundary.subConfigIndex = 0;
  sub->descData.icbcNo = 22;
  PhyFieldVals facet;
  facet.gProp = &geom;
  facet.cVal.init(1, 1, false);
  facet.desc = descriptorOf(2);
  facet.getFieldValue(pf_RTEI, Val, 0, 0) = scalar(0.25);
  EXPECT_TRUE(boundary.addTerms_PostSol_boundaryT(1.0, 0, crds, shapes, flags, facet));
  EXPECT_NEAR(boundary.bdry_errors[0].sum, 0.6 * 0.75, 1e-14);
  // Outflow adds nothing.
  setNormal({{0.0, 1.0}, {0.0}});
  PhyFieldVals outflow;
  outflow.gProp = &geom;
  outflow.cVal.init(1, 1, false);
  outflow.desc = descriptorOf(2);
  outflow.getFieldValue(pf_RTEI, Val, 0, 0) = scalar(0.25);
  EXPECT_TRUE(boundary.addTerms_PostSol_boundaryT(1.0, 0, crds, shapes, flags, outflow));
  EXPECT_NEAR(boundary.bdry_errors[0].sum, 0.6 * 0.75, 1e-14);
  // Without an exact solution the exact records stay zero, as record 1 always does.
  for (int h : {1, 2, 3}) EXPECT_EQ(boundary.bdry_errors[static_cast<std::size_t>(h)].sum, 0.0) << h;

  // Side -1 and a missing intensity stop.
  QB_EXPECT_FATAL(physics.addTerms_PostSol_interiorT(1.0, -1, crds, shapes, flags, vals),
                  "e_Index shouln't be -1 in RTE mode\n");
  PhyFieldVals empty;
  empty.gProp = &geom;
  empty.cVal.init(2, 2, false);
  QB_EXPECT_FATAL(physics.addTerms_PostSol_boundaryT(1.0, 0, crds, shapes, flags, empty),
                  "I not calculated\n");
  resetRTENorms();
}

TEST_F(RTEPhysicsTest, StarValuesCarryTheUpwindRowsInTheAssembly) {
  // Inflow into side 0: side 1's value and its row (facet set 1) become both stars.
  for (intStage stage : {intSAssembly, intSPostSol}) {
    PhyFieldVals vals;
    vals.gProp = &geom;
    vals.cVal.init(2, 2, false);
    vals.getFieldValue(pf_RTEI, Val, 0, 0) = scalar(1.5);
    vals.getFieldValue(pf_RTEI, Val, 1, 0) = scalar(2.5);
    dTensor& row = vals.getFieldDValue(pf_RTEI, Val, 1, 1, 0);
    row.reset();
    row.setShapeFromTensor(vals.getFieldValue(pf_RTEI, Val, 1, 0));
    blitz::Array<double, 1> v(3);
    v = 1.0, -2.0, 0.5;
    row.setComponentFrom(0, v, 6, 3);
    EXPECT_TRUE(physics.Compute_StarValues(crds, nullptr, vals, shapes, 0, 0, stage, startNone,
                                           flags));
    EXPECT_EQ(vals.getFieldValue(pf_RTEI, Star, 0, 0)[0], 2.5);
    const dTensor& star = vals.getFieldDValue(pf_RTEI, Star, 0, 1, 0);
    if (stage == intSAssembly) {
      ASSERT_EQ(star.state, 2);
      EXPECT_EQ(star.tensor[0](7), -2.0);
    } else {
      EXPECT_NE(star.state, 2) << "no rows outside the assembly";
    }
  }
}
