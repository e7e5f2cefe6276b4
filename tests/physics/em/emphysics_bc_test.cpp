// Boundary, initial, incident and exact values of the electromagnetic physics, and its norm
// values. The sub-configuration is read from a small block; expected values are worked out here
// from the numbers put in (the exterior state by its definition, the built-in problem 16 and the
// lossless plane wave by their closed forms).
#include "physics/em/emphysics.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/em/emsubconfig.h"
#include "physics/error/phynorms.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string set2(const std::string& instructions) {
  return "{ tensor { order 2 dim 3 } " + instructions + " }";
}

// A scattered-field block also gets incident permittivities (those of the block).
std::string subBlock(double eps, double mu, const std::string& form) {
  const bool scattered = form.find("scattered") != std::string::npos;
  auto record = [&](double value) {
    const std::string s = set2("size 1 sym diagonal " + std::to_string(value));
    return "eps " + s + (scattered ? " epsInc " + s : std::string());
  };
  std::ostringstream out;
  out << "{ form default numb direct { } matIJ direct { 1 { " << record(eps) << " } 2 { "
      << record(mu) << " } } mat direct { 1 { " << form
      << " prop { IJ 0 0 e 1 IJ 1 1 m 2 } } } }";
  return out.str();
}

GPDescriptor descriptor(int flag) {
  GPDescriptor d;
  d.setFlag(flag);
  return d;
}

vTensor<double> vec3(double a, double b, double c) {
  vTensor<double> v;
  v.setOrderDimType(1, 3, tenFULL);
  v[0] = a;
  v[1] = b;
  v[2] = c;
  return v;
}

vTensor<int> flags3(int f) {
  vTensor<int> v;
  v.setOrderDimType(1, 3, tenFULL);
  v.setValue(f);
  return v;
}

std::vector<double> valuesOf(const vTensor<double>& t) {
  std::vector<double> out;
  for (int i = 0; i < t.numComponents(); ++i) out.push_back(t[i]);
  return out;
}
std::vector<int> valuesOf(const vTensor<int>& t) {
  std::vector<int> out;
  for (int i = 0; i < t.numComponents(); ++i) out.push_back(t[i]);
  return out;
}

void expectNear(const std::vector<double>& expected, const std::vector<double>& actual,
                const std::string& what, double tol = 1e-13) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(expected[i], actual[i], tol) << what << " [" << i << "]";
}

// A fixed incident wave, counted, so that the scattered-field rules can be checked by hand.
class FixedIncidentPhysics : public EMPhysics {
public:
  std::array<double, 3> incE{{0.25, -1.5, 2.0}};
  std::array<double, 3> incH{{-0.75, 0.5, 3.25}};
  int incidentCalls = 0;
  void computeIncidentValues(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int e_Index,
                             ValDValReq, int, compT) override {
    ++incidentCalls;
    vTensor<double>& E = fldVals.cVal.getFieldValue(PhyFldC(emSubConf->U[kInc][0].phyF, Val), e_Index);
    vTensor<double>& H = fldVals.cVal.getFieldValue(PhyFldC(emSubConf->U[kInc][1].phyF, Val), e_Index);
    E = vec3(incE[0], incE[1], incE[2]);
    H = vec3(incH[0], incH[1], incH[2]);
  }
};

class EMBoundaryInitial : public ::testing::Test {
protected:
  void TearDown() override {
    DiffForm::emCurrentDivergenceNeeded = false;
    phyConf = previous_;
  }

  void setUpRun(const std::string& block, int icbcNo = 16) {
    resetProcessState();
    installPhySubConfigs();
    config_ = std::make_unique<PhyConfig>();
    // Space and time coordinates, two of space.
    config_->coordMng.setUp(true, 3, 2);
    config_->coordMng.spaceDim = 2;
    config_->coordMng.spaceDimMax = 2;
    previous_ = phyConf;
    phyConf = config_.get();
    auto owned = std::make_unique<EMSubConfig>();
    owned->pConf = config_.get();
    sub = owned.get();
    std::istringstream in(block);
    std::string formName;
    ASSERT_TRUE(sub->readSpecific(in, formName));
    sub->descData.icbcNo = icbcNo;
    config_->subConf.emplace_back(owned.release());
    fillPhyComputeTables();
    physics = std::make_unique<FixedIncidentPhysics>();
    physics->subConfigIndex = 0;
    physics->specificIndex = physics->bindToMaterial(1);
    fv.cVal.init(0, 2, true);
    fv.rVal.init(0, 2, true);
  }

  void at(double x, double y, double t) { crds.setCartesianCrd(std::vector<double>{x, y, t}); }

  void boundary(int facetFlag, int bcType) {
    values.clear();
    flags.clear();
    physics->Compute_BCValues(descriptor(facetFlag), descriptor(1), crds, {}, values, flags,
                              bcType, false, 0, {1.0, 0.0});
  }

  EMSubConfig* sub = nullptr;
  std::unique_ptr<FixedIncidentPhysics> physics;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> flags;

private:
  std::unique_ptr<PhyConfig> config_;
  PhyConfig* previous_ = nullptr;
};

}  // namespace

// ---- the exterior state ----

TEST(EMExteriorState, TableOverFormulationModeAndFlag) {
  const double fem = 1.5, prescribed = -2.0, inc = 0.75;
  struct Case {
    int emFT, mode, flag;
    double total, fem;
  };
  const Case cases[] = {
      // Free components keep their FEM value; the total adds the incident field when scattered.
      {0, 0, 0, fem, fem},
      {0, 1, 0, fem, fem},
      {1, 0, 0, fem + inc, fem},
      {1, 1, 0, fem + inc, fem},
      // Prescribed total values: FEM is total minus incident in the scattered formulation.
      {0, 0, 1, prescribed, prescribed},
      {1, 0, 1, prescribed, prescribed - inc},
      {1, 0, 2, prescribed, prescribed - inc},
      // Prescribed values added to the incident field.
      {0, 1, 1, prescribed + inc, prescribed + inc},
      {1, 1, 2, prescribed + inc, prescribed},
  };
  const double incident[3] = {inc, inc, inc};
  for (const Case& c : cases) {
    SCOPED_TRACE("emFT " + std::to_string(c.emFT) + " mode " + std::to_string(c.mode) +
                 " flag " + std::to_string(c.flag));
    vTensor<double> F = vec3(fem, fem, fem);
    vTensor<double> T = vec3(prescribed, prescribed, prescribed);
    EMPhysics::formExteriorState(c.emFT, c.mode, flags3(c.flag), incident, F, T);
    expectNear({c.total, c.total, c.total}, valuesOf(T), "total");
    expectNear({c.fem, c.fem, c.fem}, valuesOf(F), "fem");
  }
  // Without an incident field (null) the scattered formulation adds nothing.
  vTensor<double> F = vec3(1, 2, 3), T = vec3(0, 0, 0);
  EMPhysics::formExteriorState(1, 0, flags3(0), nullptr, F, T);
  expectNear({1, 2, 3}, valuesOf(T), "no incident");
  // Mixed flags act per component.
  vTensor<int> mixed = flags3(0);
  mixed[1] = 1;
  F = vec3(1, 2, 3);
  T = vec3(9, 8, 7);
  EMPhysics::formExteriorState(1, 0, mixed, incident, F, T);
  expectNear({1 + inc, 8, 3 + inc}, valuesOf(T), "mixed total");
  expectNear({1, 8 - inc, 3}, valuesOf(F), "mixed fem");
}

TEST(EMExteriorState, InvalidFormulationModeOrFlagStops) {
  const double incident[3] = {0, 0, 0};
  vTensor<double> F = vec3(0, 0, 0), T = vec3(0, 0, 0);
  QB_EXPECT_FATAL(EMPhysics::formExteriorState(2, 0, flags3(0), incident, F, T),
                  "Invalid emicmat->emFT");
  QB_EXPECT_FATAL(EMPhysics::formExteriorState(0, 3, flags3(1), incident, F, T),
                  "Invalid emBCApplicationMode");
  QB_EXPECT_FATAL(EMPhysics::formExteriorState(0, 0, flags3(3), incident, F, T), "Invalid flag");
  QB_EXPECT_FATAL(EMPhysics::formExteriorState(2, 0, flags3(1), incident, F, T),
                  "Invalid emicmat->emFT\n");
}

TEST(EMBoundaryModes, ModeOneIsAConductorModeTwoPrescribesEverything) {
  vTensor<double> E = vec3(1, 2, 3);
  vTensor<int> EF = flags3(0), HF = flags3(1);
  EMPhysics::applyBoundaryMode(1, E, EF, HF);
  EXPECT_EQ((std::vector<double>{0, 0, 0}), valuesOf(E));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EF));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HF));
  E = vec3(1, 2, 3);
  EF = flags3(0);
  HF = flags3(0);
  EMPhysics::applyBoundaryMode(2, E, EF, HF);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), valuesOf(E));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(EF));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(HF));
  // Other modes keep the evaluation's flags.
  EF = flags3(0);
  EF[2] = 1;
  HF = flags3(0);
  EMPhysics::applyBoundaryMode(0, E, EF, HF);
  EXPECT_EQ((std::vector<int>{0, 0, 1}), valuesOf(EF));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HF));
}

// ---- boundary values of a point ----

TEST_F(EMBoundaryInitial, BoundaryValuesOfProblem16) {
  setUpRun(subBlock(4.0, 1.0, "form total"));
  const double t = 0.6;
  at(0.3, 0.7, t);
  boundary(3, 16);
  // Facet flag 3: H prescribed, H_z = 0.5 / (t + 1); E free.
  const PhyFldC EF(sub->U[0][0]), HF(sub->U[0][1]), Et(sub->U[2][0]), Ht(sub->U[2][1]);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(flags[HF]));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(flags[EF]));
  expectNear({0, 0, 0.5 / (t + 1.0)}, valuesOf(values[Ht]), "total H");
  expectNear({0, 0, 0.5 / (t + 1.0)}, valuesOf(values[HF]), "exterior FEM H");
  EXPECT_EQ(0, flags[PhyFldC(pf_Void, Val)][0]);
  EXPECT_EQ(-1.0, values[PhyFldC(pf_Z, Val)][0]);
  // No time derivatives away from PostSol.
  EXPECT_EQ(0u, flags.count(sub->Udot[0][0]));

  // Facet flag 2: E prescribed (zero), H free.
  boundary(2, 16);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), valuesOf(flags[EF]));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(flags[HF]));
  expectNear({0, 0, 0}, valuesOf(values[Et]), "total E");
}

TEST_F(EMBoundaryInitial, TimeDerivativeRulesAtPostSolWithTheDivergenceRequest) {
  setUpRun(subBlock(4.0, 1.0, "form total"));
  at(0.3, 0.7, 0.2);
  physics->boundaryStage = intSPostSol;
  DiffForm::emCurrentDivergenceNeeded = true;
  // Problems 11 and 18 tolerate missing rates: the rate flags become free.
  for (int bcType : {11, 18}) {
    SCOPED_TRACE(bcType);
    boundary(3, bcType);
    EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(flags[sub->Udot[0][0]]));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(flags[sub->Udot[0][1]]));
  }
  // Any other problem needs them.
  QB_EXPECT_FATAL(boundary(3, 16),
                  "UDot terms must have been computed because divergence errors are computed and "
                  "UDot terms on the boundaries are needed\n");
  // Without the request nothing is asked.
  DiffForm::emCurrentDivergenceNeeded = false;
  boundary(3, 16);
  EXPECT_EQ(0u, flags.count(sub->Udot[0][1]));
}

// ---- the exterior side of a boundary facet ----

TEST_F(EMBoundaryInitial, ExteriorTotalsFollowTheFormulationAndNonVerticalFacetsStop) {
  for (const char* form : {"form total", "form scattered"}) {
    SCOPED_TRACE(form);
    setUpRun(subBlock(4.0, 1.0, form));
    const bool scattered = physics->emICMat->emFT == 1;
    at(0.3, 0.7, 0.2);
    ValDValReq req;
    // The application mode must be there.
    fv.bcFlagVals.clear();
    QB_EXPECT_FATAL(physics->Compute_NonverticalBoundaryFlux(crds, fv, basis, 0, req, 0),
                    "BC application mode should have been specified in "
                    "geEMtDescriptorPrescribedSpecificBC_Vertical_EMDD\n");
    fv.bcFlagVals[PhyFldC(pf_Void, Val)] = flags3(0);
    fv.bcFlagVals[PhyFldC(pf_Void, Val)].setOrderType(0, tenFULL);
    fv.bcFlagVals[PhyFldC(pf_Void, Val)][0] = 0;
    // The ghost values sit in the frame the boundary assembly chose; both hold them here.
    for (PhyElementFields* set : {&fv.cVal, &fv.rVal}) {
      set->getFieldValue(sub->U[0][0], 1) = vec3(1, 2, 3);
      set->getFieldValue(sub->U[0][1], 1) = vec3(-1, 0.5, 4);
    }
    fv.crdFlags.index = currentCoordinateFacts().spaceIndex;
    ASSERT_TRUE(fv.crdFlags.isNormalInSpacePart());
    EXPECT_TRUE(physics->Compute_NonverticalBoundaryFlux(crds, fv, basis, 0, req, 0));
    const auto& iE = physics->incE;
    const auto& iH = physics->incH;
    const double s = scattered ? 1.0 : 0.0;
    expectNear({1 + s * iE[0], 2 + s * iE[1], 3 + s * iE[2]},
               valuesOf(fv.cVal.getFieldValue(sub->U[2][0], 1)), "exterior total E");
    expectNear({-1 + s * iH[0], 0.5 + s * iH[1], 4 + s * iH[2]},
               valuesOf(fv.cVal.getFieldValue(sub->U[2][1], 1)), "exterior total H");
    EXPECT_EQ(scattered ? 1 : 0, physics->incidentCalls);
    // A facet with a time part stops after its state has been formed.
    fv.crdFlags.index = -1;
    QB_EXPECT_FATAL(physics->Compute_NonverticalBoundaryFlux(crds, fv, basis, 0, req, 0),
                    "Boundary must be vertical, can comment out this error line if the code "
                    "allows nonvertical boundary facets, so that the rest of the function can be "
                    "evaluated.\n");
    TearDown();
  }
}

// ---- initial values ----

TEST_F(EMBoundaryInitial, InitialValuesOfProblem16WithAndWithoutNonlinearCopies) {
  for (int nonlinear : {1, 0}) {
    SCOPED_TRACE(nonlinear);
    setUpRun(subBlock(4.0, 2.0, "form total"));
    sub->is_nonlinear = nonlinear;
    const double x = 0.4;
    at(x, 0.2, 0.0);
    std::vector<double> point{x, 0.2, 0.0};
    EXPECT_TRUE(physics->Compute_InitialConditionPhysics(point, {}, crds, fv, basis, intSPostSol));
    const double Hz = 1.0 - 0.5 * x * x;
    expectNear({0, 0, Hz}, valuesOf(fv.cVal.getFieldValue(sub->U[2][1], 1)), "total H");
    expectNear({0, 0, 0}, valuesOf(fv.cVal.getFieldValue(sub->U[2][0], 1)), "total E");
    EXPECT_EQ(0.5, fv.cVal.getFieldValue(PhyFldC(pf_Void, Val), 1)[0]);
    EXPECT_EQ(nonlinear == 1, fv.cVal.hasValue(sub->U[0][1], 1));
    // Applying them in the total-field formulation: FEM = total, B = mu H.
    physics->Compute_InitialConditionPost(point, {}, crds, fv, basis, intSPostSol);
    expectNear({0, 0, Hz}, valuesOf(fv.cVal.getFieldValue(sub->U[0][1], 1)), "FEM H");
    expectNear({0, 0, 2.0 * Hz}, valuesOf(fv.cVal.getFieldValue(sub->F[0][1], 1)), "FEM B");
    expectNear({0, 0, 2.0 * Hz}, valuesOf(fv.cVal.getFieldValue(sub->F[2][1], 1)), "total B");
    EXPECT_EQ(0, physics->incidentCalls);
    TearDown();
  }
}

TEST_F(EMBoundaryInitial, ApplyingInitialValuesInEachModeAndFormulation) {
  struct Case {
    const char* form;
    double mode;  // as stored: mode + 0.5
    double totalScale, femScale;  // multiples of the incident value added to the given one
  };
  const Case cases[] = {
      {"form total", 0.5, 0.0, 0.0},
      {"form total", 1.5, 1.0, 1.0},
      {"form scattered", 0.5, 0.0, -1.0},
      // Added to the incident field, scattered: the FEM field is the given value.
      {"form scattered", 1.5, 1.0, 0.0},
  };
  const std::array<double, 3> v{{0.5, -1.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " mode " + std::to_string(c.mode));
    setUpRun(subBlock(1.0, 1.0, c.form));
    at(0.1, 0.2, 0.0);
    fv.cVal.getFieldValue(sub->U[2][0], 1) = vec3(v[0], v[1], v[2]);
    fv.cVal.getFieldValue(sub->U[2][1], 1) = vec3(v[2], v[0], v[1]);
    vTensor<double> m;
    m.setOrderType(0, tenFULL);
    m[0] = c.mode;
    fv.cVal.getFieldValue(PhyFldC(pf_Void, Val), 1) = m;
    physics->Compute_InitialConditionPost({}, {}, crds, fv, basis, intSPostSol);
    const auto& iE = physics->incE;
    std::vector<double> total, fem;
    for (int i = 0; i < 3; ++i) {
      total.push_back(v[i] + c.totalScale * iE[i]);
      fem.push_back(v[i] + c.femScale * iE[i]);
    }
    expectNear(total, valuesOf(fv.cVal.getFieldValue(sub->U[2][0], 1)), "total E");
    expectNear(fem, valuesOf(fv.cVal.getFieldValue(sub->U[0][0], 1)), "FEM E");
    TearDown();
  }
}

TEST_F(EMBoundaryInitial, ApplyingInitialValuesNeedsTheMode) {
  setUpRun(subBlock(1.0, 1.0, "form total"));
  QB_EXPECT_FATAL(physics->Compute_InitialConditionPost({}, {}, crds, fv, basis, intSPostSol),
                  "The type of application of IC is not specified\n");
  vTensor<double> m;
  m.setOrderType(0, tenFULL);
  m[0] = 2.5;
  fv.cVal.getFieldValue(PhyFldC(pf_Void, Val), 1) = m;
  fv.cVal.getFieldValue(sub->U[2][0], 1) = vec3(0, 0, 0);
  QB_EXPECT_FATAL(physics->Compute_InitialConditionPost({}, {}, crds, fv, basis, intSPostSol),
                  "Invalid emICApplicationMode");
}

// ---- incident values ----

TEST_F(EMBoundaryInitial, AValueRequestThenARateRequestLeavesBothPresent) {
  // Without flag data the incident load number is the problem number: load -1.
  setUpRun(subBlock(1.0, 1.0, "form scattered"), -1);
  EMPhysics plain;
  plain.subConfigIndex = 0;
  plain.specificIndex = plain.bindToMaterial(1);
  fv.desc = descriptor(1);
  at(0.1, 0.2, 0.3);
  ValDValReq req;
  const PhyFldC Edot(sub->U[1][0].phyF, DT), Hdot(sub->U[1][1].phyF, DT);
  plain.computeIncidentValues(crds, fv, basis, eInteriorI, req, 0, Val);
  EXPECT_TRUE(fv.cVal.hasValue(PhyFldC(sub->U[1][0].phyF, Val), eInteriorI));
  EXPECT_TRUE(fv.cVal.hasValue(PhyFldC(sub->U[1][1].phyF, Val), eInteriorI));
  EXPECT_FALSE(fv.cVal.hasValue(Edot, eInteriorI));
  plain.computeIncidentValues(crds, fv, basis, eInteriorI, req, 0, StarDot);
  EXPECT_TRUE(fv.cVal.hasValue(Edot, eInteriorI));
  EXPECT_TRUE(fv.cVal.hasValue(Hdot, eInteriorI));
  QB_EXPECT_FATAL(plain.computeIncidentValues(crds, fv, basis, eInteriorI, req, 0, DX),
                  "Incident wave must be computed for value and DT only. If Riemann/Star sent "
                  "they should get transferrred to values. Higher derivatives are not "
                  "supported\n");
}

// ---- exact fields ----

namespace {

// The lossless plane wave of wave number pi along (1, 1)/sqrt(2), eps = mu = 1, E in the plane and
// H along z: E = cos(pi (t - n.x)) (-n_y, n_x, 0) up to the wave's sign convention, H = ... z.
void setPlaneWave(EMSubConfig& sub) {
  sub.phyExactRefSlnsMode = 1;
  sub.refSln.exactSlnMode = 2;
  sub.refSln.probN = 8;
  sub.refSln.setEMPlaneWave(0, 21, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, true, kPi, false);
}

}  // namespace

TEST_F(EMBoundaryInitial, SecondaryValuesAreThePlaneWaveUnderTotalAndFEMKinds) {
  setUpRun(subBlock(1.0, 1.0, "form total"), 8);
  setPlaneWave(*sub);
  const double x = 0.3, y = 0.1, t = 0.45;
  at(x, y, t);
  PhyFldCKeyedMap<vTensor<double>> exact;
  VECTOR space;
  const std::vector<PhyFldC> fields{PhyFldC(pf_EMEt, Val), PhyFldC(pf_EMHt, Val),
                                    PhyFldC(pf_EMDt, Val)};
  EXPECT_TRUE(physics->Compute_SecondaryPhysics(fields, 3, descriptor(1), crds, eInteriorI, exact,
                                                2, space, t));
  // Closed form: the amplitude travels along n with speed 1; E, H and n form a right-handed set
  // with |E| = |H| (impedance 1); D = E and B = H.
  const double n = 1.0 / std::sqrt(2.0);
  const double a = std::cos(kPi * (t - n * (x + y)));
  const std::vector<double> E = valuesOf(exact[PhyFldC(pf_EMEt, Val)]);
  const std::vector<double> H = valuesOf(exact[PhyFldC(pf_EMHt, Val)]);
  ASSERT_EQ(3u, E.size());
  ASSERT_EQ(3u, H.size());
  EXPECT_NEAR(0.0, E[2], 1e-14);
  EXPECT_NEAR(0.0, H[0], 1e-14);
  EXPECT_NEAR(0.0, H[1], 1e-14);
  EXPECT_NEAR(std::fabs(a), std::fabs(H[2]), 1e-13);
  EXPECT_NEAR(std::fabs(a), std::hypot(E[0], E[1]), 1e-13);
  EXPECT_NEAR(0.0, E[0] * n + E[1] * n, 1e-13);  // transverse
  // E x H points along n.
  EXPECT_GE((E[1] * H[2]) * n + (-E[0] * H[2]) * n, -1e-13);
  // The FEM kinds carry copies; D and B equal E and H here.
  expectNear(E, valuesOf(exact[PhyFldC(pf_EME, Val)]), "FEM E");
  expectNear(H, valuesOf(exact[PhyFldC(pf_EMH, Val)]), "FEM H");
  expectNear(E, valuesOf(exact[PhyFldC(pf_EMDt, Val)]), "D");
  expectNear(H, valuesOf(exact[PhyFldC(pf_EMB, Val)]), "FEM B");
}

// A total kind that the holder's map already has without a value (an entry made by an earlier
// request) is left empty and gets no FEM copy; the filled kinds are copied as before.
TEST_F(EMBoundaryInitial, SecondaryValuesSkipATotalKindLeftEmpty) {
  setUpRun(subBlock(1.0, 1.0, "form total"), 8);
  setPlaneWave(*sub);
  at(0.3, 0.1, 0.45);
  PhyFldCKeyedMap<vTensor<double>> exact;
  exact[PhyFldC(pf_EMSt, Val)];  // made, never filled
  VECTOR space;
  EXPECT_TRUE(physics->Compute_SecondaryPhysics({PhyFldC(pf_EMEt, Val), PhyFldC(pf_EMHt, Val)}, 2,
                                                descriptor(1), crds, eInteriorI, exact, 2, space,
                                                0.45));
  EXPECT_TRUE(exact[PhyFldC(pf_EMSt, Val)].isEmpty());
  EXPECT_EQ(exact.count(PhyFldC(pf_EMSf, Val)), 0u);
  expectNear(valuesOf(exact[PhyFldC(pf_EMEt, Val)]), valuesOf(exact[PhyFldC(pf_EME, Val)]),
             "FEM E");
  expectNear(valuesOf(exact[PhyFldC(pf_EMHt, Val)]), valuesOf(exact[PhyFldC(pf_EMH, Val)]),
             "FEM H");
}

TEST_F(EMBoundaryInitial, SecondaryValuesOfAScatteredFieldRunStop) {
  setUpRun(subBlock(1.0, 1.0, "form scattered"), 8);
  setPlaneWave(*sub);
  at(0.3, 0.1, 0.2);
  PhyFldCKeyedMap<vTensor<double>> exact;
  VECTOR space;
  QB_EXPECT_FATAL(physics->Compute_SecondaryPhysics({PhyFldC(pf_EMEt, Val)}, 1, descriptor(1),
                                                    crds, eInteriorI, exact, 2, space, 0.2),
                  "The function may need to be updated to take care of inc and total field "
                  "transfer for all the fields of interest. At the moment there seems to be no "
                  "need to this. Can refer to second phase IC and BC functions for samples on how "
                  "this should be done.\n");
}

// ---- norm values ----

TEST_F(EMBoundaryInitial, NormValuesOfAPlaneWaveElementEqualTheIntegrandsOfItsFields) {
  setUpRun(subBlock(1.0, 1.0, "form total"), 8);
  setPlaneWave(*sub);
  PhyElementBase element;
  element.geomPropBase.crdDim = 3;
  physics->peParent = &element;
  const double x = 0.3, y = 0.1, t = 0.45;
  at(x, y, t);
  // The computed fields of the point, put in by hand.
  const std::vector<double> E{0.1, -0.2, 0.0}, H{0.0, 0.0, 0.7}, D{0.15, -0.25, 0.0},
      B{0.0, 0.0, 0.65};
  fv.cVal.getFieldValue(PhyFldC(pf_EMEt, Val), eInteriorI) = vec3(E[0], E[1], E[2]);
  fv.cVal.getFieldValue(PhyFldC(pf_EMHt, Val), eInteriorI) = vec3(H[0], H[1], H[2]);
  fv.cVal.getFieldValue(PhyFldC(pf_EMDt, Val), eInteriorI) = vec3(D[0], D[1], D[2]);
  fv.cVal.getFieldValue(PhyFldC(pf_EMBt, Val), eInteriorI) = vec3(B[0], B[1], B[2]);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ppComputeFlag flags;
    flags.computeEnergies = true;
    flags.setComparisonNames(3, 0, -1, {});
    std::vector<vTensor<double>> out;
    // Mode 2 gets no reference solution: its exact fields must come from the physics.
    flags.computeNormValues(*physics, crds, eInteriorI, mode == 2 ? nullptr : &sub->refSln,
                            nullptr, fv, basis, out, mode);
    ASSERT_EQ(1u, out.size());
    // The same integrands from the same fields, the exact ones from the wave itself.
    vTensor<double> table;
    table.setOrderType(2, tenFULL);
    vTensorDims dims(3);
    dims = flags.numSlns, flags.numNormsProcessed, -1;
    table.setDimensions(dims);
    table.setValue(0.0);
    std::vector<double> Ee, He, De, Be;
    std::vector<std::vector<double>> none;
    if (mode == 2) sub->refSln.computeEMSolution({x, y}, t, true, Ee, He, De, Be);
    flags.computeEMIntegrands(1, {x, y}, t, E, H, D, B, &sub->refSln, Ee, He, De, Be, none, none,
                              none, none, mode == 2, true, table.data->asMatrix());
    ASSERT_EQ(table.numComponents(), out[0].numComponents());
    bool anyNonzero = false;
    for (int i = 0; i < table.numComponents(); ++i) {
      EXPECT_NEAR(table[i], out[0][i], 1e-13) << i;
      anyNonzero = anyNonzero || table[i] != 0.0;
    }
    EXPECT_TRUE(anyNonzero);
  }
}

// ---- the exact branch of the built-in values: the polynomial fields ----

TEST_F(EMBoundaryInitial, ExactValuesOfTheSpecificProblemsComeFromThePolynomialFields) {
  setUpRun(subBlock(1.0, 1.0, "form total"), 1);
  sub->setHasExactSolution(true);
  // E_i = c_i t, H_i = h_i (constants): curl H = 0 and curl E = 0, so the source currents are
  // J_E = -dD/dt = -eps c and J_H = 0 (eps = mu = 1, no conductivity).
  const std::array<double, 3> c{{0.5, -1.25, 2.0}}, h{{0.75, 1.5, -0.5}};
  std::ostringstream file;
  file.precision(17);
  file << "dim 3 numFields 2\n";
  for (int j = 0; j < 2; ++j) {
    file << "field f" << j << " order 1 type 0 entries 3\n";
    for (int i = 0; i < 3; ++i) {
      std::array<double, 10> coef{};
      if (j == 0)
        coef[3] = c[static_cast<std::size_t>(i)];
      else
        coef[0] = h[static_cast<std::size_t>(i)];
      file << " e " << i << " p 2 numCoef is 10";
      for (double v : coef) file << ' ' << v;
      file << "\n";
    }
  }
  file << "numBC 0\n";
  sub->descData.polySolnFld = std::make_unique<PolyFields>(2);
  std::istringstream in(file.str());
  in >> *sub->descData.polySolnFld;
  const GPDescriptor facet = descriptor(3);
  vTensor<int> onlyEyz = flags3(0);
  onlyEyz[1] = 1;
  onlyEyz[2] = 1;
  sub->descData.polySolnFld->bc_flags[facet][PhyFldC(pf_EME, Val)] = onlyEyz;
  sub->descData.polySolnFld->bc_flags[facet][PhyFldC(pf_EMH, Val)] = flags3(0);

  auto active = [&](int j, int i) { return sub->EH_fields.fc2Pos[j][i] >= 0; };
  const double t = 0.8;
  at(0.2, 0.4, t);
  std::vector<double> E, H, JE;
  for (int i = 0; i < 3; ++i) {
    E.push_back(active(0, i) ? c[static_cast<std::size_t>(i)] * t : 0.0);
    H.push_back(active(1, i) ? h[static_cast<std::size_t>(i)] : 0.0);
    JE.push_back(active(0, i) ? -c[static_cast<std::size_t>(i)] : 0.0);
  }
  ASSERT_NE(std::vector<double>({0, 0, 0}), E) << "the layout solves some E component";

  // Initial values (mode 0): the exact fields, given (false).
  vTensor<double> Ei, Hi;
  EXPECT_FALSE(physics->computeSpecificICValues(descriptor(1), crds, Ei, Hi, 0));
  expectNear(E, valuesOf(Ei), "initial E");
  expectNear(H, valuesOf(Hi), "initial H");

  // Boundary values of a load other than 11: the polynomial's flags and values, total fields.
  vTensor<double> Eb, Hb;
  vTensor<int> EF, HF;
  int mode = -1, given = 0;
  EXPECT_EQ(0, physics->computeSpecificBCValues(facet, descriptor(1), crds, Eb, EF, Hb, HF, mode,
                                                {1.0, 0.0}, 16, false, given));
  EXPECT_EQ(0, mode);
  EXPECT_EQ((std::vector<int>{0, 1, 1}), valuesOf(EF));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), valuesOf(HF));
  expectNear(E, valuesOf(Eb), "boundary E");

  // Source currents.
  vTensor<double> JEv = vec3(9, 9, 9), JHv = vec3(9, 9, 9);
  EXPECT_TRUE(physics->getReferenceSourceValues(descriptor(1), crds, JEv, JHv));
  expectNear(JE, valuesOf(JEv), "J_E");
  expectNear({0, 0, 0}, valuesOf(JHv), "J_H");
}

TEST_F(EMBoundaryInitial, BoundaryValuesOfAReferencePlaneWave) {
  setUpRun(subBlock(1.0, 1.0, "form total"), 8);
  setPlaneWave(*sub);
  sub->setHasExactSolution(true);
  const double x = 1.0, y = 0.35, t = 0.6;
  at(x, y, t);
  boundary(3, 16);
  const vTensor<int>& EF = flags[sub->U[0][0]];
  const vTensor<int>& HF = flags[sub->U[0][1]];
  // One of the two fields is prescribed in full, the other left free.
  ASSERT_EQ(3, EF.numComponents());
  EXPECT_EQ(EF[0], EF[1]);
  EXPECT_EQ(EF[0], EF[2]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1 - EF[i], HF[i]);
  EXPECT_EQ(0, flags[PhyFldC(pf_Void, Val)][0]);
  const double n = 1.0 / std::sqrt(2.0);
  const double a = std::cos(kPi * (t - n * (x + y)));
  if (EF[0] == 1) {
    const std::vector<double> E = valuesOf(values[sub->U[2][0]]);
    EXPECT_NEAR(std::fabs(a), std::hypot(E[0], E[1]), 1e-13);
    EXPECT_NEAR(0.0, E[0] * n + E[1] * n, 1e-13);
    // Total field: the exterior FEM value is the prescribed total.
    expectNear(E, valuesOf(values[sub->U[0][0]]), "exterior FEM E");
  } else {
    const std::vector<double> H = valuesOf(values[sub->U[2][1]]);
    EXPECT_NEAR(std::fabs(a), std::fabs(H[2]), 1e-13);
    expectNear(H, valuesOf(values[sub->U[0][1]]), "exterior FEM H");
  }
}
