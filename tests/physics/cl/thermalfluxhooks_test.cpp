// The heat-conduction fluxes as the element asks for them (every frame selector), the flux
// divergence of linear fields after the solve, the magnitude of q, the fluxes of the initial
// values, the source of q, and the boundary fluxes formed from prescribed values.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/functionsplice.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/cl/clsubconfig.h"
#include "physics/core/phypatch.h"
#include "physics/core/phytensorfield.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "cltestsupport.h"

using namespace qb;

namespace {

// Drives the thermal physics' hooks directly on hand-filled field frames and compares the values
// and derivative rows they write with closed formulas. The fixture registers a coordinate-facts
// lookup, builds a run with one sub-configuration and gives the physics its patch and tensor
// fields. A test then puts T and q into a frame, calls a hook and reads the flux keys back from
// the frame. The space dimension is shared through gDim, which the lookup reads, so it has to be
// assigned before a state is put or a hook is called. Stage requests sit in the sub-configuration
// or the patch options and must be in place before the call too.
int gDim = 2;
// Reads gDim when it is called, so a test changes the dimension by assigning the variable and need
// not register the lookup again.
CoordinateFacts factsOfHookTest() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  facts.spaceDim = gDim;
  return facts;
}

// In the flux keys the capital letter is the field and the small one the direction. With the
// constitutive law tested here kTt holds C T, kTx holds q, kQt holds tau K^-1 q and kQx holds the
// tensor T I.
const PhyFldC kT(pf_T, Val), kQ(pf_q, Val);
const PhyFldC kTt(pf_T, TFlux), kTx(pf_T, XFlux), kQt(pf_q, TFlux), kQx(pf_q, XFlux);

using cltest::unitRows;

// The order is set before the value is written, because an order-0 tensor is what gives t() its
// single component.
vTensor<double> scalarOf(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}
// Copies the first dim entries of v, so v may be longer. The tests rely on this when they pass one
// three-entry array for dimensions 1, 2 and 3.
vTensor<double> vectorOf(int dim, const double* v) {
  vTensor<double> t;
  t.setOrderDimType(1, dim, tenFULL);
  for (int i = 0; i < dim; ++i) t[i] = v[i];
  return t;
}

// A run with one thermal sub-configuration of material number `material` (flag data off) and a
// thermal physics with the tensor fields of T and q.
class ThermalHooks : public ::testing::Test {
protected:
  // Builds the smallest run the hooks accept. The lookup and the sub-configuration types are
  // installed before a sub-configuration or a physics is made, and the material comes last because
  // setMaterial goes through run.subConf[0].
  void SetUp() override {
    setCoordinateFactsLookup(&factsOfHookTest);
    installPhySubConfigs();
    auto* sub = new CLSubConfig();
    sub->pConf = &run;
    sub->physics_options.resize(1);
    sub->physics_options(0) = 2;
    // phyVar gives the position of a field in tensorFld, so these two numbers must agree with the
    // order in which pFld is filled below: T at 0 and q at 1.
    sub->phyVar[pf_T] = 0;
    sub->phyVar[pf_q] = 1;
    run.subConf.emplace_back(sub);
    physics.reset(dynamic_cast<ThermalPhysics*>(makeCLPhysicsOfType(2).release()));
    physics->tensorFld.resize(2);
    physics->tensorFld[0].pFld = pf_T;
    physics->tensorFld[1].pFld = pf_q;
    // The physics keeps a pointer, so stage pairs that a test writes into patch.runOptions later
    // are seen by the next hook call.
    physics->patch = &patch;
    setMaterial(1);  // C = 2, tau = 0.1, k = 0.8
  }
  // The lookup and gDim are globals that outlive the fixture. Resetting them keeps a dimension
  // chosen by one test from leaking into the next one in the same process.
  void TearDown() override {
    setCoordinateFactsLookup(nullptr);
    gDim = 2;
  }
  // With the flag data off this one number selects the material and also the source kind, so a
  // test of the source has to pick a number that suits both.
  void setMaterial(int number) { run.subConf[0]->descData.icbcNo = number; }
  PhySubConfig& sub() { return *run.subConf[0]; }

  // T and q at side e (with unit rows over the side's own dofs) in the frame.
  void putState(PhyElementFields& f, int e, double T, const double* q) {
    // Dof 0 stands for T and dof 1 + i for q_i. The unit rows therefore let a test read a flux
    // derivative straight off: the entry at dof 1 + i of a flux row is its derivative with respect
    // to q_i. An interior side (e below 0) uses dof set -1, a facet side uses the set of its own
    // number.
    f.getFieldValue(kT, e) = scalarOf(T);
    f.getFieldValue(kQ, e) = vectorOf(gDim, q);
    const int set = e < 0 ? -1 : e;
    f.getFieldDValue(kT, e, set) = unitRows(0, gDim, 0);
    f.getFieldDValue(kQ, e, set) = unitRows(1, gDim, 1);
  }

  // Members are destroyed in reverse order of declaration, so physics goes before the patch it
  // points to and before the run. Keep it declared after both.
  PhyConfig run;
  PhyPatch patch;
  std::unique_ptr<ThermalPhysics> physics;
  ptCoords crds;
  CellBasisValues basis;
};

// These repeat the parameters of material 1 that SetUp selects, and have to change with it. The
// ratio tau / k is 0.1 / 0.8 = 0.125, the factor between q and its time flux.
constexpr double kC = 2.0, kTau = 0.1, kK = 0.8;

}  // namespace

// rT 0 writes the fluxes in cVal, 1 in rVal, 2 in cVal and then (without a local frame: as is)
// in rVal; the rows come with the stage's derivative request.
TEST_F(ThermalHooks, FluxHookForEveryFrameSelector) {
  // Three components serve all dimensions; putState takes the first dim of them.
  const double q[3] = {0.6, -0.4, 1.1};
  const double T = 1.5;
  for (int dim : {1, 2, 3}) {
    gDim = dim;
    for (int rT : {0, 1, 2}) {
      for (bool rows : {false, true}) {
        SCOPED_TRACE("dimension " + std::to_string(dim) + " rT " + std::to_string(rT) +
                     (rows ? " with rows" : " values only"));
        // One value and derivative pair for the pre-assembly stage. Values are always asked for,
        // while rows switches the derivative half and so decides whether flux rows may appear
        // below.
        sub().vs_intSPreAssembly = {{true, rows}};
        PhyFieldVals fv;
        fv.cVal.init(1, 1, false);
        fv.rVal.init(1, 1, false);
        GPDescriptor desc;
        desc.setFlag(1);
        putState(fv.cVal, 0, T, q);  // the fields live in the Cartesian frame
        ASSERT_TRUE(
            physics->Compute_CLFieldValues(desc, crds, fv, basis, 0, rT, intSPreAssembly));
        for (PhyElementFields* f : {&fv.cVal, &fv.rVal}) {
          // Selector 0 fills cVal alone, 1 fills rVal alone and 2 fills both. For rT 1 the test
          // thus also demands that cVal, which holds the input T and q, has received no fluxes.
          const bool expected = (f == &fv.cVal) ? rT != 1 : rT != 0;
          SCOPED_TRACE(f == &fv.cVal ? "cVal" : "rVal");
          ASSERT_EQ(f->hasValue(kTt, 0), expected);
          if (!expected) continue;
          EXPECT_DOUBLE_EQ(f->getFieldValue(kTt, 0)(), kC * T);
          for (int i = 0; i < dim; ++i) {
            EXPECT_DOUBLE_EQ(f->getFieldValue(kTx, 0)[i], q[i]);
            // For q_0 = 0.6 the expected time flux is 0.125 * 0.6 = 0.075. A tolerance is used
            // because the product may be formed in another order than here.
            EXPECT_NEAR(f->getFieldValue(kQt, 0)[i], kTau / kK * q[i], 1e-15);
            for (int j = 0; j < dim; ++j)
              EXPECT_EQ(f->getFieldValue(kQx, 0)(i, j), i == j ? T : 0.0);
          }
          // Asks about the derivative half only. The values are known to be there at this point,
          // so a request that included them would blur what is being tested.
          FlagPair rowRequest;
          rowRequest.set(false, true);
          EXPECT_EQ(f->ComputedValDVal(kTt, 0, rowRequest, true), rows);
          if (rows) {
            // Component i of F_t(q) depends on q_i through tau / k, and q_i sits at dof 1 + i. The
            // entry below for F_x(q)(0, 0) is at dof 0 instead, since that component is T itself.
            const dTensor& d = f->getFieldDValue(kQt, 0, 0);
            for (int i = 0; i < dim; ++i)
              EXPECT_NEAR(d.tensor[i](1 + i), kTau / kK, 1e-15);
            EXPECT_EQ(f->getFieldDValue(kQx, 0, 0).tensor(0, 0)(0), 1.0);
          }
        }
      }
    }
  }
  // The post-processing stage asks for values only.
  {
    // The pre-assembly pair still asks for rows after the last loop pass, and putState supplies
    // rows of T and q. Their absence from the flux at the end of this block therefore comes from
    // the stage.
    gDim = 2;
    PhyFieldVals fv;
    fv.cVal.init(1, 1, false);
    GPDescriptor desc;
    desc.setFlag(1);
    putState(fv.cVal, 0, T, q);
    ASSERT_TRUE(physics->Compute_CLFieldValues(desc, crds, fv, basis, 0, 0, intSPostProcess));
    EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kTt, 0)(), kC * T);
    FlagPair rowRequest;
    rowRequest.set(false, true);
    EXPECT_FALSE(fv.cVal.ComputedValDVal(kTt, 0, rowRequest, true));
  }
  // The hook slot runs the same computation, with the material of the side's descriptor.
  gDim = 2;
  // preStarHook has no descriptor argument and takes the one stored in fv, which is why the flag
  // goes into fv.desc here and not into a separate descriptor.
  PhyFieldVals fv;
  fv.cVal.init(1, 1, false);
  fv.desc.setFlag(1);
  putState(fv.cVal, 0, T, q);
  ASSERT_TRUE(physics->preStarHook(crds, fv, basis, 0, 0, intSPreAssembly));
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kTt, 0)(), kC * T);
}

TEST_F(ThermalHooks, FluxHookWithoutTensorFieldsStops) {
  // Only the registration of q is removed. Its entry in tensorFld and its values in the frame
  // stay, so the stop expected below is about the lookup through phyVar and not about missing
  // data.
  sub().phyVar.erase(pf_q);
  PhyFieldVals fv;
  fv.cVal.init(1, 1, false);
  const double q[2] = {0.0, 0.0};
  putState(fv.cVal, 0, 1.0, q);
  GPDescriptor desc;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->Compute_CLFieldValues(desc, crds, fv, basis, 0, 0, intSPreAssembly);
            }),
            "the heat-conduction physics has no tensor field of q\n");
}

namespace {

// Linear fields T = T0 + a.x + b t, q = q0 + G x + r t at the interior: their DT and DX.
struct LinearFields {
  // The off-diagonal entries of G are nonzero and G is not symmetric, so a divergence that picked
  // up other entries than the diagonal would show. The traces for dimensions 1, 2 and 3 are 1.5,
  // 1.0 and 3.0.
  double T0 = 0.3, a[3] = {1.0, -2.0, 0.5}, b = 0.75;
  double q0[3] = {0.4, 1.2, -0.6};
  double G[3][3] = {{1.5, 0.2, -0.1}, {0.3, -0.5, 0.8}, {0.0, 0.6, 2.0}};
  double r[3] = {-1.0, 0.25, 3.0};
};

// Evaluates the fields at (x, t) and stores the values together with their constant time and space
// derivatives, which is all the divergence needs. x must hold dim entries and dim may be at most
// 3.
void putLinear(PhyElementFields& f, int dim, const LinearFields& L, const double* x, double t,
               int e = -1) {
  double q[3];
  // For dimension 2 at x = (0.8, -0.3) and t = 0.4 this adds up to 0.3 + 0.3 + 0.8 + 0.6 = 2.0.
  double T = L.T0 + L.b * t;
  for (int i = 0; i < dim; ++i) {
    T += L.a[i] * x[i];
    q[i] = L.q0[i] + L.r[i] * t;
    for (int j = 0; j < dim; ++j) q[i] += L.G[i][j] * x[j];
  }
  f.getFieldValue(kT, e) = scalarOf(T);
  f.getFieldValue(kQ, e) = vectorOf(dim, q);
  f.getFieldValue(PhyFldC(pf_T, DT), e) = scalarOf(L.b);
  f.getFieldValue(PhyFldC(pf_T, DX), e) = vectorOf(dim, L.a);
  f.getFieldValue(PhyFldC(pf_q, DT), e) = vectorOf(dim, L.r);
  vTensor<double> g;
  g.setOrderDimType(2, dim, tenFULL);
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j < dim; ++j) g(i, j) = L.G[i][j];
  // The first index is the component of q and the second the direction of differentiation, so the
  // divergence is the sum over equal indices.
  f.getFieldValue(PhyFldC(pf_q, DX), e) = g;
  // Present rows (zero) so that the tensor fields count as evaluated.
  for (const PhyFldC& key : {kT, kQ, PhyFldC(pf_T, DT), PhyFldC(pf_T, DX), PhyFldC(pf_q, DT),
                             PhyFldC(pf_q, DX)}) {
    f.getFieldDValue(key, -1, e) = unitRows(0, 1, 20);
  }
}

}  // namespace

// div q = trace G (plus q_0 f(r) in an axisymmetric run, f = 1/r or the radial splice),
// d(C T)/dt = C b, div(T I) = a, d(tau K^-1 q)/dt = tau K^-1 r.
TEST_F(ThermalHooks, FluxDivergenceOfLinearFields) {
  // Entry 3 is the pair that governs the intSPostSol calls. The derivative half has to stay off:
  // FluxDivergencePreconditions shows that turning it on stops the run.
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, false};
  const LinearFields L;
  struct Case {
    int dim;
    bool axisymmetric, splice;
  };
  for (const Case& c : {Case{1, false, false}, Case{2, false, false}, Case{3, false, false},
                        Case{2, true, false}, Case{2, true, true}, Case{1, true, false}}) {
    gDim = c.dim;
    SCOPED_TRACE("dimension " + std::to_string(c.dim) + (c.axisymmetric ? " axisymmetric" : "") +
                 (c.splice ? " with splice" : ""));
    run.axisymmetric = c.axisymmetric;
    // The run is shared by the cases. Without the reset the splice of the fifth case would still
    // replace 1/r in the sixth.
    run.radialFunction.reset();
    if (c.splice) {
      run.radialFunction = std::make_unique<FunctionSplice>();
      run.radialFunction->makeAbsoluteValue(0.0, -1);  // f(r) = |r|
    }
    const double x[3] = {0.8, -0.3, 0.2};
    const double t = 0.4;
    run.coordMng.setUp(true, c.dim + 1, c.dim);
    // The point lists the space coordinates first and time last, dim + 1 numbers in all, to match
    // the sizes given to the coordinate manager.
    std::vector<double> point(x, x + c.dim);
    point.push_back(t);
    crds.setCartesianCrd(point);
    PhyFieldVals fv;
    fv.cVal.init(0, 0, true);
    fv.desc.setFlag(1);
    putLinear(fv.cVal, c.dim, L, x, t);
    ASSERT_TRUE(physics->Compute_CLFluxDivergence(fv.desc, crds, fv, basis, -1, 0, intSPostSol));
    double div = 0.0;
    for (int i = 0; i < c.dim; ++i) div += L.G[i][i];
    // The component of q along r at the point, needed only for the axisymmetric term. In dimension
    // 2 it is 0.4 - 0.4 + 1.2 - 0.06 = 1.14. The expected divergence is then 1.0 + 1.14 / 0.8 =
    // 2.425 with 1/r, and 1.0 + 1.14 * 0.8 = 1.912 with the splice.
    double q0 = L.q0[0] + L.r[0] * t;
    for (int j = 0; j < c.dim; ++j) q0 += L.G[0][j] * x[j];
    if (c.axisymmetric) div += q0 * (c.splice ? std::fabs(x[0]) : 1.0 / x[0]);
    EXPECT_NEAR(fv.cVal.getFieldValue(PhyFldC(pf_T, XFluxDiv), -1)(), div, 1e-14);
    EXPECT_NEAR(fv.cVal.getFieldValue(PhyFldC(pf_T, TFluxDT), -1)(), kC * L.b, 1e-14);
    const vTensor<double>& dq = fv.cVal.getFieldValue(PhyFldC(pf_q, XFluxDiv), -1);
    const vTensor<double>& tq = fv.cVal.getFieldValue(PhyFldC(pf_q, TFluxDT), -1);
    ASSERT_EQ(dq.numComponents(), c.dim);
    ASSERT_EQ(tq.numComponents(), c.dim);
    for (int i = 0; i < c.dim; ++i) {
      // The expected value is the plain gradient of T in the axisymmetric cases as well. The
      // radial T term does not belong to this divergence; SourceOfQ finds it in the source of q.
      EXPECT_DOUBLE_EQ(dq[i], L.a[i]);
      EXPECT_NEAR(tq[i], kTau / kK * L.r[i], 1e-14);
    }
  }
  run.axisymmetric = false;
  run.radialFunction.reset();
}

TEST_F(ThermalHooks, FluxDivergencePreconditions) {
  gDim = 2;
  const LinearFields L;
  const double x[2] = {0.5, 0.5};
  run.coordMng.setUp(true, 3, 2);
  PhyFieldVals fv;
  fv.cVal.init(1, 1, true);
  // The interior and side 0 are both filled, so the refusal of a facet call further down cannot be
  // put down to absent fields.
  putLinear(fv.cVal, 2, L, x, 0.0);
  putLinear(fv.cVal, 2, L, x, 0.0, 0);
  // Both pairs ask for values only. The assembly call below must therefore be refused for its
  // stage and not for a derivative request.
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, false};
  patch.runOptions.stageFlagPairs[1] = ValDValReq{true, false};
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->preStarHook2(crds, fv, basis, -1, 0, intSAssembly);
            }),
            "THis function is meant for post solution stage only now");
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, true};
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->preStarHook2(crds, fv, basis, -1, 0, intSPostSol);
            }),
            "DFlux can be used for Post Processing only now, shape computation not implemented "
            "now.");
  // The derivative half is switched off again, since otherwise the facet calls would meet the
  // previous refusal first.
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, false};
  putLinear(fv.cVal, 2, L, x, 0.0);
  QB_EXPECT_FATAL(physics->preStarHook2(crds, fv, basis, 0, 0, intSPostSol),
                  "DFlux should be called for only interior of element computations now.");
  // Runs the refused call once more to check the exit code and the start of the error output,
  // which names the side. The call ends a child process, so the state of this test is unchanged
  // afterwards.
  EXPECT_EXIT(physics->preStarHook2(crds, fv, basis, 0, 0, intSPostSol),
              ::testing::ExitedWithCode(2), ::testing::StartsWith("e_Index 0\n"));
  // An axisymmetric point on the axis has no 1/r.
  run.axisymmetric = true;
  run.coordMng.setUp(true, 3, 2);
  // r is the first coordinate and is 0 here. No radial function is set in this test, so the factor
  // has to be 1/r and cannot be formed.
  crds.setCartesianCrd(std::vector<double>{0.0, 0.5, 0.0});
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics->preStarHook2(crds, fv, basis, -1, 0, intSPostSol);
            }),
            "the axisymmetric factor 1/r is not defined at r = 0\n");
  run.axisymmetric = false;
}

TEST_F(ThermalHooks, FluxMagnitude) {
  gDim = 3;
  const double q[3] = {1.0, -2.0, 2.0};
  // The magnitude goes to cVal for both selectors and to rVal for the nonzero one. For q = (1, -2,
  // 2) it is sqrt(1 + 4 + 4) = 3. Only cVal is given q, so rVal receives its entry without holding
  // q.
  for (int rT : {0, 2}) {
    PhyFieldVals fv;
    fv.cVal.init(1, 1, true);
    fv.rVal.init(1, 1, true);
    fv.cVal.getFieldValue(kQ, -1) = vectorOf(3, q);
    ASSERT_TRUE(physics->computeFluxMagnitude(crds, fv, nullptr, -1, ValDValReq{}, rT));
    EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(PhyFldC(pf_q, Visual), -1)(), 3.0);
    EXPECT_EQ(fv.rVal.hasValue(PhyFldC(pf_q, Visual), -1), rT != 0);
  }
  PhyFieldVals fv;
  fv.cVal.init(1, 1, true);
  // A facet request is answered with a printed line and no stored value, not with a stop, so the
  // output has to be captured to see it.
  testing::internal::CaptureStdout();
  physics->computeFluxMagnitude(crds, fv, nullptr, 0, ValDValReq{}, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "asking value of flx magnitude at facet\n");
  EXPECT_FALSE(fv.cVal.hasValue(PhyFldC(pf_q, Visual), 0));
}

TEST_F(ThermalHooks, FluxesOfTheInitialValues) {
  gDim = 2;
  const double q[2] = {0.5, -1.5};
  PhyFieldVals fv;
  fv.cVal.init(2, 2, false);
  fv.desc.setFlag(1);
  // The values go to side 1 and the fluxes are expected there too. It is the side on which the
  // initial-value tests of the physics read T and q.
  fv.cVal.getFieldValue(kT, 1) = scalarOf(4.0);
  fv.cVal.getFieldValue(kQ, 1) = vectorOf(2, q);
  physics->Compute_InitialConditionPost({}, {}, crds, fv, basis, intSInitialGuess);
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kTt, 1)(), kC * 4.0);
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kTx, 1)[1], -1.5);
  EXPECT_NEAR(fv.cVal.getFieldValue(kQt, 1)[0], kTau / kK * 0.5, 1e-15);
  EXPECT_EQ(fv.cVal.getFieldValue(kQx, 1)(1, 1), 4.0);
  FlagPair rowRequest;
  rowRequest.set(false, true);
  // T and q were given without rows, and the fluxes of the initial values must come without rows
  // as well.
  EXPECT_FALSE(fv.cVal.ComputedValDVal(kTt, 1, rowRequest, true));
}

// Src(q) = F_t(q) / tau = K^-1 q with rows K^-1; minus T f(r) in component 0 in the assembly
// stage of an axisymmetric run; 0 when the run's load makes q's source vanish.
TEST_F(ThermalHooks, SourceOfQ) {
  gDim = 2;
  setMaterial(60);  // on flag 3: C = tau = k = 1; as a source number it leaves T's source alone
  const double q[2] = {0.8, -0.4};
  const double T = 1.2;
  const double k = 1.0;
  // Runs the steps in the order the source needs: state, time flux of the stage, a source of T,
  // the physics' own source terms, and last prepareSourceTerm, which forms the source of q. The
  // result is returned as a copy, while fv is passed in so that the caller can read the rows
  // afterwards.
  auto prepared = [&](bool axisymmetric, intStage stage, PhyFieldVals& fv) {
    run.axisymmetric = axisymmetric;
    run.coordMng.setUp(true, 3, 2);
    // r = 2, so the axisymmetric factor 1/r is 0.5.
    crds.setCartesianCrd(std::vector<double>{2.0, 0.5, 0.1});
    fv.cVal.init(1, 1, true);
    fv.desc.setFlag(3);
    putState(fv.cVal, -1, T, q);
    physics->computeTimeFlux(fv.desc, crds, fv.cVal, ValDValReq{true, true}, 2, -1);
    // Material number 60 leaves T's source as it finds it, so a value is put there beforehand.
    fv.cVal.getFieldValue(PhyFldC(pf_T, Src), -1) = scalarOf(0.0);
    physics->Compute_SourceTermPhysics(crds, fv, basis, -1, ValDValReq{}, 0, stage);
    physics->prepareSourceTerm(crds, fv, -1);
    return fv.cVal.getFieldValue(PhyFldC(pf_q, Src), -1);
  };
  for (const bool axisymmetric : {false, true})
    for (const intStage stage : {intSAssembly, intSPostSol}) {
      SCOPED_TRACE(std::string(axisymmetric ? "axisymmetric " : "") + "stage " +
                   std::to_string(stage));
      PhyFieldVals fv;
      const vTensor<double> s = prepared(axisymmetric, stage, fv);
      // With T = 1.2 and r = 2 the term is 0.6, which turns component 0 from 0.8 into 0.2 in the
      // assembly stage. Its derivative with respect to T is -1/r = -0.5 at dof 0, checked on the
      // last line of the loop.
      const bool term = axisymmetric && stage == intSAssembly;
      EXPECT_NEAR(s[0], q[0] / k - (term ? T / 2.0 : 0.0), 1e-14);
      EXPECT_NEAR(s[1], q[1] / k, 1e-14);
      const dTensor& d = fv.cVal.getFieldDValue(PhyFldC(pf_q, Src), -1, -1);
      EXPECT_NEAR(d.tensor[0](1), 1.0 / k, 1e-14);
      EXPECT_NEAR(d.tensor[1](2), 1.0 / k, 1e-14);
      EXPECT_NEAR(d.tensor[0](0), term ? -0.5 : 0.0, 1e-15);
    }
  run.axisymmetric = false;
  {
    // Without the time flux of the stage, the source forms it from q.
    PhyFieldVals fv;
    run.coordMng.setUp(true, 3, 2);
    crds.setCartesianCrd(std::vector<double>{2.0, 0.5, 0.1});
    fv.cVal.init(1, 1, true);
    fv.desc.setFlag(3);
    putState(fv.cVal, -1, T, q);
    fv.cVal.getFieldValue(PhyFldC(pf_T, Src), -1) = scalarOf(0.0);
    physics->prepareSourceTerm(crds, fv, -1);
    EXPECT_NEAR(fv.cVal.getFieldValue(PhyFldC(pf_q, Src), -1)[1], q[1] / k, 1e-14);
    EXPECT_NEAR(fv.cVal.getFieldDValue(PhyFldC(pf_q, Src), -1, -1).tensor[1](2), 1.0 / k, 1e-14);
  }
  // q and its time flux are the same as before, so the two zeros below come from the load setting
  // alone.
  sub().descData.genLoadT = 1;
  PhyFieldVals fv;
  const vTensor<double> s = prepared(false, intSAssembly, fv);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[1], 0.0);
  sub().descData.genLoadT = 0;
}

// From prescribed values (slot 1 of the facet frame): T alone gives C T and T I; q alone gives
// (q_0, 0) and tau K^-1(., 0) q_0; both on a closed boundary only the T fluxes, on a
// transmitting one both sets.
TEST_F(ThermalHooks, BoundaryFluxesFromPrescribedValues) {
  gDim = 2;
  struct Case {
    const char* name;
    int flagT, flagQ;
    BndryFT bndryT;
    bool fromT, fromQ;
  };
  // A flag of 0 means not prescribed and any nonzero kind counts as prescribed, which the last row
  // shows with kind 2. When both fields are prescribed on a prescribedBndryT side, T takes
  // precedence.
  const Case cases[] = {
      {"T only", 1, 0, prescribedBndryT, true, false},
      {"q only", 0, 1, prescribedBndryT, false, true},
      {"both", 1, 1, prescribedBndryT, true, false},
      {"both, transmitting", 1, 1, transmittingBndryT, true, true},
      {"T of the second kind", 2, 0, prescribedBndryT, true, false},
  };
  const double q[2] = {0.7, -0.2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhyFieldVals fv;
    fv.cVal.init(1, 2, false);
    fv.rVal.init(1, 2, false);
    fv.desc.setFlag(5);
    fv.bndryT = c.bndryT;
    // T and q are both present in all five cases, so which fluxes are formed is decided by the
    // flags and the boundary type and not by which values exist.
    fv.rVal.getFieldValue(kT, 1) = scalarOf(3.0);
    fv.rVal.getFieldValue(kQ, 1) = vectorOf(2, q);
    vTensor<int> flagT, flagQ;
    flagT.setOrderType(0, tenFULL);
    flagT.setValue(c.flagT);
    flagQ.setOrderDimType(1, 2, tenFULL);
    flagQ.setValue(c.flagQ);
    fv.bcFlagVals[kT] = flagT;
    fv.bcFlagVals[kQ] = flagQ;
    crds.eCrdFacet.clear();
    // Selector 1 works in rVal. The call names side 0 and the results appear in slot 1, next to
    // the prescribed values.
    ASSERT_TRUE(
        physics->Compute_NonverticalBoundaryFlux(crds, fv, basis, 0, ValDValReq{true, false}, 1));
    PhyElementFields& f = fv.rVal;
    EXPECT_EQ(f.hasValue(kTt, 1), c.fromT);
    EXPECT_EQ(f.hasValue(kQx, 1), c.fromT);
    EXPECT_EQ(f.hasValue(kTx, 1), c.fromQ);
    EXPECT_EQ(f.hasValue(kQt, 1), c.fromQ);
    if (c.fromT) {
      EXPECT_DOUBLE_EQ(f.getFieldValue(kTt, 1)(), kC * 3.0);
      const vTensor<double>& x = f.getFieldValue(kQx, 1);
      EXPECT_EQ(x(0, 0), 3.0);
      EXPECT_EQ(x(1, 1), 3.0);
      EXPECT_EQ(x(0, 1), 0.0);
      // The formed fluxes are marked as prescribed in bcFlagVals too, with a flag tensor of the
      // flux's own shape: one entry for F_t(T), four for the 2 x 2 tensor F_x(q).
      EXPECT_EQ(fv.bcFlagVals[kTt][0], 1);
      EXPECT_EQ(fv.bcFlagVals[kQx].numComponents(), 4);
    }
    if (c.fromQ) {
      EXPECT_EQ(f.getFieldValue(kTx, 1)[0], 0.7);
      // The second component of q, -0.2, is dropped: the fluxes carry q_0 alone. The flags still
      // cover both components of F_t(q), as the check of entry 1 below shows.
      EXPECT_EQ(f.getFieldValue(kTx, 1)[1], 0.0);
      EXPECT_NEAR(f.getFieldValue(kQt, 1)[0], kTau / kK * 0.7, 1e-15);
      EXPECT_EQ(f.getFieldValue(kQt, 1)[1], 0.0);
      EXPECT_EQ(fv.bcFlagVals[kQt][1], 1);
    }
  }
}

TEST_F(ThermalHooks, BoundaryStateHelpers) {
  gDim = 2;
  const std::vector<double> A = {0.5, 0.25, 0.125}, B = {2.0, 3.0, 4.0};
  struct Case {
    int kind;
    double a0, b2, s, j22;
  };
  // Kinds 1 and 3 keep A[0], clear b[2] and set s to 1. Kinds 2 and 4 keep B[2], set s to 0 and
  // give a[0] the value 1 or 0 for this input.
  for (const Case& c : {Case{1, 0.5, 0.0, 1.0, 0.0}, Case{3, 0.5, 0.0, 1.0, 0.0},
                        Case{2, 1.0, 4.0, 0.0, 0.0}, Case{4, 0.0, 4.0, 0.0, 0.0}}) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    std::vector<double> a, b;
    // Starts at a value that no kind returns, so an s that was never written would be noticed.
    double s = -1.0;
    std::vector<std::vector<double>> J(3, std::vector<double>(3, 0.0));
    physics->setBoundaryStateValues(c.kind, A, B, a, b, s, J);
    EXPECT_EQ(a[0], c.a0);
    EXPECT_EQ(a[1], A[1]);
    EXPECT_EQ(b[2], c.b2);
    EXPECT_EQ(b[0], B[0]);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(J[0][0], 1.0);
    EXPECT_EQ(J[1][1], 1.0);
    EXPECT_EQ(J[2][2], c.j22);
    EXPECT_EQ(J[0][1], 0.0);
  }
  std::vector<double> a, b, J1(3, 0.0);
  std::vector<std::vector<double>> J2(3, std::vector<double>(3, 0.0));
  // Kind 1 reverses the last component of B, 4 to -4, and J2[2][2] = -1 is the matching
  // derivative. Kind 6 below keeps the component.
  physics->setBoundaryStateDerivatives(1, A, B, a, b, J1, J2);
  EXPECT_EQ(b[2], -4.0);
  EXPECT_EQ(J1[0], 1.0);
  EXPECT_EQ(J2[0][0], 1.0);
  EXPECT_EQ(J2[2][2], -1.0);
  // Cleared because kind 1 left -1 at [2][2], where kind 6 is expected to give 0.
  J2.assign(3, std::vector<double>(3, 0.0));
  physics->setBoundaryStateDerivatives(6, A, B, a, b, J1, J2);
  EXPECT_EQ(b[2], 4.0);
  EXPECT_EQ(J2[1][1], 1.0);
  EXPECT_EQ(J2[2][2], 0.0);

  double s = 0.0;
  // The two helpers accept different kinds: 6 is valid for the derivatives, while 5 is refused
  // here and 7 by the derivative helper.
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics->setBoundaryStateValues(5, A, B, a, b, s, J2); }),
            "Undefined boundary");
  EXPECT_EQ(
      qbtest::stopMessageOf([&] { physics->setBoundaryStateDerivatives(7, A, B, a, b, J1, J2); }),
      "Undefined boundary");
  // a and b may arrive empty, but the caller must size the vector of derivatives. An empty one is
  // refused.
  std::vector<double> none;
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { physics->setBoundaryStateDerivatives(2, A, B, a, b, none, J2); }),
            "reference vector is not sized itself\n");
}

TEST_F(ThermalHooks, TermComputationStops) {
  PhyTensorField field;
  PhyFieldVals fv;
  QB_EXPECT_FATAL(physics->Compute_CLTerm(field, crds, fv, basis, -1, ValDValReq{}),
                  "NOT YET DEBUGGED\n");
}

// A warm interior point forms its four fluxes with rows without allocating.
TEST_F(ThermalHooks, WarmFluxHookAllocatesNothing) {
  gDim = 2;
  sub().vs_intSPreAssembly = {{true, true}};
  const double q[2] = {0.6, -0.4};
  PhyFieldVals fv;
  fv.cVal.init(1, 1, false);
  GPDescriptor desc;
  desc.setFlag(1);
  putState(fv.cVal, 0, 1.5, q);
  // The first passes create the flux entries and size their tensors. Later passes can then write
  // in place, which is what the count below relies on.
  for (int warm = 0; warm < 2; ++warm)
    ASSERT_TRUE(physics->Compute_CLFieldValues(desc, crds, fv, basis, 0, 0, intSPreAssembly));
  // Counts from here on, so nothing but the hook call may stand between this line and the check.
  qbtest::AllocationWatch watch;
  physics->Compute_CLFieldValues(desc, crds, fv, basis, 0, 0, intSPreAssembly);
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_DOUBLE_EQ(fv.cVal.getFieldValue(kTt, 0)(), kC * 1.5);
}

// With the derivative request and the facet frame's T and q (values and rows) on the boundary
// side, F_x(q)(0, 0) of the boundary side follows the row of the inner side's F_x(T) component 0;
// its other components get no row.
TEST_F(ThermalHooks, BoundaryFluxRowFollowsTheInnerSpaceFlux) {
  gDim = 2;
  const double q[2] = {0.7, -0.2};
  PhyFieldVals fv;
  fv.cVal.init(1, 2, false);
  fv.rVal.init(1, 2, false);
  fv.desc.setFlag(5);
  fv.bndryT = prescribedBndryT;
  putState(fv.rVal, 0, 1.0, q);
  // Gives side 0 its F_x(T) with rows, which the boundary flux needs as the source of its own row.
  // It has to run before the boundary call.
  physics->computeSpaceFlux(crds, fv.rVal, ValDValReq{true, true}, 2, 0);
  fv.rVal.getFieldValue(kT, 1) = scalarOf(3.0);
  fv.rVal.getFieldValue(kQ, 1) = vectorOf(2, q);
  fv.rVal.getFieldDValue(kT, 1, 0) = unitRows(0, 2, 0);
  fv.rVal.getFieldDValue(kQ, 1, 0) = unitRows(1, 2, 1);
  vTensor<int> flagT;
  // Only T gets a flag, so the boundary call takes the branch in which T is prescribed although q
  // is present as well.
  flagT.setOrderType(0, tenFULL);
  flagT.setValue(1);
  fv.bcFlagVals[kT] = flagT;
  crds.eCrdFacet.clear();
  ASSERT_TRUE(
      physics->Compute_NonverticalBoundaryFlux(crds, fv, basis, 0, ValDValReq{true, true}, 1));
  // The value is the prescribed T of side 1, not the inner T of 1.0, while the row checked next
  // comes from the inner side.
  EXPECT_EQ(fv.rVal.getFieldValue(kQx, 1)(0, 0), 3.0);
  const dTensor& d = fv.rVal.getFieldDValue(kQx, 1, 0);
  // The inner F_x(T)_0 = q_0 of side 0: dof 1.
  EXPECT_EQ(d.tensor(0, 0)(1), 1.0);
  // A row of T itself would have its 1 here, at dof 0.
  EXPECT_EQ(d.tensor(0, 0)(0), 0.0);
  EXPECT_TRUE(d.tensor(1, 1).isEmpty());
}
