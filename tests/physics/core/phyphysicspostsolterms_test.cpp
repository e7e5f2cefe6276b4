// The post-solution terms of a physics: where the integrals of a point land, the totals and
// derived terms of an element, the order indicators and the order decision of the adaptive
// criteria.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "config/physubconfig.h"
#include "config/physubconfigservices.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyfieldvals.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// The one key that links the fixtures to the trees: SetUp stores the values under it and the left
// leaf of fieldTimes reads it back, so both must use the same key.
const PhyFldC kField(pf_Vel, Val);

// The value of the field at the point: c_side, a different number on every side.
double valueAt(int e_Index) { return e_Index < 0 ? 3.0 : 5.0 + 2.0 * e_Index; }

// The field's value at the evaluation side, times factor (a constant leaf).
PhyOperatorTreeNode fieldTimes(double factor) {
  // The tree is a product node with two leaves: the left looks up kField at the side being
  // evaluated, the right holds the constant. With factor 10 at side 1, where valueAt gives 7, it
  // evaluates to 70.
  PhyOperatorTreeNode node;
  node.left = std::make_unique<PhyOperatorTreeNode>();
  node.left->op.tT = oat_PF;
  node.left->op.pfc = kField;
  node.right = std::make_unique<PhyOperatorTreeNode>();
  node.right->op.tT = oat_I;
  node.right->op.tensor = qbtest::scalarOf(factor);
  node.bT = bto_Times;
  return node;
}

// Builds a single-leaf tree that reads the finished total of integral term number term and,
// through the identity, passes it on unchanged. It therefore has a value only once that total
// exists.
PhyDerivedTreeNode totalOf(int term) {
  PhyDerivedTreeNode node;
  node.op.D = dppt_total;
  node.op.number = term;
  node.op.isIntegral = true;
  node.op.op = mo_Iden;
  return node;
}

// Makes a criterion with one threshold pair, lower first. The identity as norm keeps the sign of
// the tested value, which is why an indicator further down can be -1.25.
PhyErrorTol criterion(OpEvalType eT, double lower, double upper) {
  PhyErrorTol t;
  t.eT = eT;
  t.Nm = mo_Iden;
  t.F = {{lower, upper}};
  return t;
}

// One integral term of one field: interior trees and facet trees of both normal kinds (kind 0
// the field times 1, kind 1 the field times 10), all enabled.
class PostSolTerms : public ::testing::Test {
protected:
  void SetUp() override {
    installPhySubConfigServices();
    fillTensorOpTables();
    ops = new PhyPostSolutionConfig();
    // Ownership passes to the sub-configuration here. The plain pointer stays only so that tests
    // can change the settings, and must not be deleted.
    run.sub(0).psOps.reset(ops);
    // Level 2 is enough for the integrals to be evaluated. The tests below drop single levels to 1
    // to switch an evaluation off, and the order decision raises this one to 3.
    ops->evalMax = 2;
    ops->interEvalMax = 2;
    for (auto& row : ops->facetEvalMax) row.fill(2);
    ops->nPostSolTermsIntegrals = 1;
    ops->nFieldsForTerm = 1;
    // The table is indexed by term, then by field, so its sizes must agree with the two counts set
    // just above. A test that adds a term has to grow both.
    ops->phyOpsInt.resize(1);
    ops->phyOpsInt[0].resize(1);
    PhyOpsRecord& r = ops->phyOpsInt[0][0];
    r.interior = fieldTimes(1.0);
    r.interiorEval = 2;
    for (int k = 0; k < 2; ++k)
      for (int c = inflowT; c <= boundaryT; ++c) {
        // The two normal kinds differ only in this factor, so a result ten times too large or too
        // small shows that the tree of the wrong kind was taken.
        r.facetOps[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] =
            fieldTimes(k == 0 ? 1.0 : 10.0);
        r.facetEval[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = 2;
      }
    // Criteria are indexed like the operator table, one for each term and field. With oe_Eval the
    // term is active without being adaptive, so the zero thresholds decide nothing in these tests.
    ops->errorVarInt = {{criterion(oe_Eval, 0.0, 0.0)}};
    // The physics only points at the patch; the order decision reports through it by writing
    // passFlag. The patch is declared before the physics and so outlives it.
    physics.patch = &patch;
    // Two facet sides plus the interior: the interior holds 3, side 0 holds 5 and side 1 holds 7,
    // so a value taken from the wrong place changes the result.
    fv.cVal.init(2, 2, true);
    fv.cVal.eI.eVals[kField] = qbtest::scalarOf(valueAt(-1));
    for (int a = 0; a < 2; ++a)
      fv.cVal.eF[static_cast<std::size_t>(a)].eVals[kField] = qbtest::scalarOf(valueAt(a));
    flags.resetToParts();
  }

  // A vertical normal is marked by the index of the space part, any other by -1. This index is
  // what switches facets between the trees of kind 1 and kind 0.
  void vertical(bool v) { flags.index = v ? currentCoordinateFacts().spaceIndex : -1; }
  // Term 0, field 0. The checked access throws if no stage has been begun, since the table is then
  // still empty. Do not hold the reference across a clear of the table.
  PhyPostSolAccumulator& record() { return physics.postSolAccumulators.at(0).at(0); }

  qbtest::ElementRun run{2};
  PhyPostSolutionConfig* ops = nullptr;  // owned by the sub-configuration
  PhyPatch patch;
  PhyPhysics physics;
  PhyFieldVals fv;
  ptCoords crds;
  CellBasisValues basis;
  FacetCrdFlags flags;
};

using PostSolOp = bool (PhyPhysics::*)(double, int, ptCoords&, CellBasisValues&,
                                       const FacetCrdFlags&, PhyFieldVals&);

// Each case calls one of the point functions through a member pointer, then checks that its part
// holds the weighted sum and that all the other parts are empty. For the vertical interior facet
// at side 1 the sum is 3 * 0.125 * 10 * 7 = 26.25; for the interior it is 3 * 0.125 * 1 * 3 =
// 1.125.
TEST_F(PostSolTerms, IntegralsLandInThePartOfTheirCellType) {
  struct Case {
    const char* name;
    PostSolOp op;
    phyCell_t ct;
    bool ini;
    BndryFT bndryT;
    bool vertical;
    int side;
    int part;
    double factor;  // of the tree of the facet's normal kind
  };
  // Inflow and boundary facets each appear twice because one function serves two parts: the
  // initial flag picks between tp_initial and tp_inflow, the boundary type between tp_interior and
  // tp_boundary. The outflow case is vertical yet expects factor 1, so outflow facets, like inflow
  // ones, stay with kind 0.
  const std::vector<Case> cases = {
      {"interior", &PhyPhysics::addTerms_PostSol_Interior, interiorT, false, noneBndryT, false, -1,
       tp_volume, 1.0},
      {"initial inflow", &PhyPhysics::addTerms_PostSol_inflowT, inflowT, true, noneBndryT, false,
       0, tp_initial, 1.0},
      {"other inflow, kind 0 even when vertical", &PhyPhysics::addTerms_PostSol_inflowT, inflowT,
       false, noneBndryT, true, 0, tp_inflow, 1.0},
      {"outflow", &PhyPhysics::addTerms_PostSol_outflowT, outflowT, false, noneBndryT, true, 0,
       tp_outflow, 1.0},
      {"interior facet", &PhyPhysics::addTerms_PostSol_interiorT, interiorT, false, noneBndryT,
       false, 1, tp_interior, 1.0},
      {"vertical interior facet uses kind 1", &PhyPhysics::addTerms_PostSol_interiorT, interiorT,
       false, noneBndryT, true, 1, tp_interior, 10.0},
      {"reflecting boundary counts with the interior facets",
       &PhyPhysics::addTerms_PostSol_boundaryT, boundaryT, false, reflectionBndryT, true, 0,
       tp_interior, 10.0},
      {"other boundary", &PhyPhysics::addTerms_PostSol_boundaryT, boundaryT, false,
       prescribedBndryT, false, 0, tp_boundary, 1.0},
  };
  const double w = 0.125;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing both tables makes the stage build them anew for each case. The next test leaves
    // them in place on purpose, to check that records are reused correctly.
    physics.postSolAccumulators.clear();
    physics.postSolTensors.clear();
    // The stage has to begin before any point is added, because it creates the records that the
    // points add to and that record() looks up.
    ASSERT_TRUE(physics.beginStage_PostSol());
    fv.cellT = PhyCellType(c.ct, c.ini);
    fv.bndryT = c.bndryT;
    vertical(c.vertical);
    // Two points: the part sums them.
    ASSERT_TRUE((physics.*c.op)(w, c.side, crds, basis, flags, fv));
    // The second weight differs from the first so that overwriting instead of adding is caught:
    // the part would then hold 2w times the value, not 3w.
    ASSERT_TRUE((physics.*c.op)(2 * w, c.side, crds, basis, flags, fv));
    for (int p = 0; p < tp_count; ++p) {
      const vTensor<double>& part = record().parts[static_cast<std::size_t>(p)];
      if (p == c.part) {
        // This has to end the test on failure, because the next line reads component 0, which an
        // empty part does not have.
        ASSERT_FALSE(part.isEmpty()) << "part " << p;
        EXPECT_DOUBLE_EQ(part[0], 3 * w * c.factor * valueAt(c.side));
      } else {
        EXPECT_TRUE(part.isEmpty()) << "part " << p;
      }
    }
  }
}

// The component counts run 1, 3, 1, 2, 3, 2, so the shape grows and shrinks between neighbours. A
// record or work tensor that kept the shape or sum of the element before would give a wrong order,
// length or value.
TEST_F(PostSolTerms, PointsOfElementsWithOtherValuesInTurnSumTheirOwnValues) {
  // Elements in turn whose field values differ in value and shape: each element's part holds
  // its own two points' terms, whatever the points before it left.
  const std::vector<std::vector<double>> values = {
      {3.0}, {2.0, -1.0, 4.0}, {7.0}, {0.5, 8.0}, {2.0, -1.0, 4.0}, {-6.0, 1.5}};
  const double w1 = 0.25, w2 = 0.75;
  for (const std::vector<double>& v : values) {
    SCOPED_TRACE(std::to_string(v.size()) + " components from " + std::to_string(v[0]));
    ASSERT_TRUE(physics.beginStage_PostSol());
    fv.cellT = PhyCellType(interiorT, false);
    fv.cVal.eI.eVals[kField] = v.size() == 1 ? qbtest::scalarOf(v[0]) : qbtest::vectorOf(v);
    ASSERT_TRUE(physics.addTerms_PostSol_Interior(w1, -1, crds, basis, flags, fv));
    ASSERT_TRUE(physics.addTerms_PostSol_Interior(w2, -1, crds, basis, flags, fv));
    const vTensor<double>& part = record().parts[tp_volume];
    ASSERT_FALSE(part.isEmpty());
    EXPECT_EQ(v.size() == 1 ? 0 : 1, part.getOrder());
    std::vector<double> expected;
    // The comparison below is exact, so the expected value repeats the arithmetic of the
    // evaluation: the product with the tree's constant first, then the weight, then the sum. For
    // the component 2 this gives 0.25 * 2 + 0.75 * 2 = 2.
    for (double x : v) expected.push_back(w1 * (1.0 * x) + w2 * (1.0 * x));
    EXPECT_EQ(expected, qbtest::componentsOf(part));
  }
}

TEST_F(PostSolTerms, TwoTreesOfOtherShapesAtPointsOfTwoElementsInTurn) {
  // A second term over another field, times 10; the two fields swap shapes between elements.
  const PhyFldC other(pf_Rho, Val);
  ops->nPostSolTermsIntegrals = 2;
  ops->phyOpsInt.resize(2);
  ops->phyOpsInt[1].resize(1);
  PhyOpsRecord& r = ops->phyOpsInt[1][0];
  r.interior = fieldTimes(10.0);
  // Only the key of the left leaf changes, so the second term reads its own field while the rest
  // of the tree stays as fieldTimes built it.
  r.interior.left->op.pfc = other;
  r.interiorEval = 2;
  ops->errorVarInt.push_back({criterion(oe_Eval, 0.0, 0.0)});
  physics.postSolAccumulators.clear();
  physics.postSolTensors.clear();
  const std::vector<double> u = {1.5, -2.0, 4.0}, v = {0.25, 8.0};
  const double w1 = 0.5, w2 = 0.125;
  // Within an element the two terms have different lengths, and from one element to the next they
  // trade them, so storage shared between trees or points would show up. In element 0 the first
  // component of term 0 is 0.5 * 1.5 + 0.125 * 1.5 = 0.9375, and the second of term 1 is 0.625 *
  // 80 = 50.
  for (int element = 0; element < 4; ++element) {
    SCOPED_TRACE("element " + std::to_string(element));
    const std::vector<double>& first = element % 2 == 0 ? u : v;
    const std::vector<double>& second = element % 2 == 0 ? v : u;
    ASSERT_TRUE(physics.beginStage_PostSol());
    fv.cellT = PhyCellType(interiorT, false);
    fv.cVal.eI.eVals[kField] = qbtest::vectorOf(first);
    fv.cVal.eI.eVals[other] = qbtest::vectorOf(second);
    ASSERT_TRUE(physics.addTerms_PostSol_Interior(w1, -1, crds, basis, flags, fv));
    ASSERT_TRUE(physics.addTerms_PostSol_Interior(w2, -1, crds, basis, flags, fv));
    std::vector<double> expected0, expected1;
    for (double x : first) expected0.push_back(w1 * (1.0 * x) + w2 * (1.0 * x));
    for (double x : second) expected1.push_back(w1 * (10.0 * x) + w2 * (10.0 * x));
    EXPECT_EQ(expected0,
              qbtest::componentsOf(physics.postSolAccumulators.at(0).at(0).parts[tp_volume]));
    EXPECT_EQ(expected1,
              qbtest::componentsOf(physics.postSolAccumulators.at(1).at(0).parts[tp_volume]));
  }
}

TEST_F(PostSolTerms, DisabledCountsEvaluateNothing) {
  // The stage begins while everything is still enabled, so the records exist and an empty part
  // really means that nothing was evaluated.
  physics.beginStage_PostSol();
  ops->interEvalMax = 1;
  ops->facetEvalMax[0][outflowT] = 1;
  // This lowers the level of one tree only; the maximum for its kind and cell type stays at 2. It
  // is reached below by the vertical interior facet, which uses kind 1.
  ops->phyOpsInt[0][0].facetEval[1][interiorT] = 1;
  fv.cellT = PhyCellType(outflowT, false);
  physics.addTerms_PostSol_Interior(1.0, -1, crds, basis, flags, fv);
  physics.addTerms_PostSol_outflowT(1.0, 0, crds, basis, flags, fv);
  vertical(true);
  fv.cellT = PhyCellType(interiorT, false);
  physics.addTerms_PostSol_interiorT(1.0, 0, crds, basis, flags, fv);
  for (const vTensor<double>& part : record().parts) EXPECT_TRUE(part.isEmpty());
}

// With the evaluation off, every call must succeed without effect: no records are created, and the
// code, the list and the patch keep what the caller put in them.
TEST_F(PostSolTerms, NothingHappensWhileTheEvaluationIsOff) {
  ops->evalMax = 1;
  EXPECT_TRUE(physics.beginStage_PostSol());
  EXPECT_TRUE(physics.postSolAccumulators.empty());
  EXPECT_TRUE(physics.addTerms_PostSol_Interior(1.0, -1, crds, basis, flags, fv));
  EXPECT_TRUE(physics.postSolAccumulators.empty());
  physics.finalizePostSolTerms();
  // An arbitrary start value, different from the codes 0, 1 and 2 of a decision, so that a write
  // would be noticed.
  int code = 7;
  EXPECT_EQ(physics.collectFieldIndices(code), 7);
  std::vector<PhyOrderIndicator> list(2);
  physics.collectOrderIndicators(list);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(patch.passFlag, 0);
}

TEST_F(PostSolTerms, BeginningAStageEmptiesEveryRecord) {
  ops->nPostSolTermsDerived = 2;
  ops->nFieldsForTerm = 3;
  physics.beginStage_PostSol();
  ASSERT_EQ(physics.postSolAccumulators.size(), 1u);
  ASSERT_EQ(physics.postSolTensors.size(), 2u);
  // The entries filled here are not the first of their tables, so a stage that reset only term 0
  // or field 0 would fail.
  physics.postSolAccumulators[0][2].parts[tp_volume] = qbtest::scalarOf(1.0);
  physics.postSolTensors[1][1] = qbtest::scalarOf(1.0);
  physics.beginStage_PostSol();
  EXPECT_EQ(physics.postSolAccumulators[0].size(), 3u);
  EXPECT_TRUE(physics.postSolAccumulators[0][2].parts[tp_volume].isEmpty());
  EXPECT_EQ(physics.postSolTensors[1].size(), 3u);
  EXPECT_TRUE(physics.postSolTensors[1][1].isEmpty());
}

TEST_F(PostSolTerms, TotalsSumThePresentPartsAndDerivedTermsReadThem) {
  ops->nPostSolTermsDerived = 1;
  ops->phyOpsDerived.resize(1);
  ops->phyOpsDerived[0].resize(1);
  // The derived term is just the total of integral 0, so it must come out equal to that total.
  // This holds only if finalizing sums the totals before it evaluates derived terms.
  copyDerivedTree(ops->phyOpsDerived[0][0], totalOf(0));
  ops->errorVarDerived = {{criterion(oe_Eval, 0.0, 0.0)}};
  physics.beginStage_PostSol();
  // Three of the parts are set and the others stay empty; empty parts have to be skipped, not
  // added. The total is 1.5 + 0.25 - 4 = -2.25.
  record().parts[tp_volume] = qbtest::scalarOf(1.5);
  record().parts[tp_initial] = qbtest::scalarOf(0.25);
  record().parts[tp_boundary] = qbtest::scalarOf(-4.0);
  physics.finalizePostSolTerms();
  ASSERT_FALSE(record().parts[tp_total].isEmpty());
  EXPECT_DOUBLE_EQ(record().parts[tp_total][0], 1.5 + 0.25 - 4.0);
  ASSERT_FALSE(physics.postSolTensors[0][0].isEmpty());
  EXPECT_DOUBLE_EQ(physics.postSolTensors[0][0][0], 1.5 + 0.25 - 4.0);

  // Without an interior part the total starts from the first facet part; an inactive term has
  // no total.
  physics.beginStage_PostSol();
  record().parts[tp_outflow] = qbtest::scalarOf(2.0);
  physics.finalizePostSolTerms();
  EXPECT_DOUBLE_EQ(record().parts[tp_total][0], 2.0);
  ops->errorVarInt[0][0].eT = oe_noEval;
  // Beginning the stage again also removes the total 2.0 left by the previous round, which would
  // otherwise make the last check fail.
  physics.beginStage_PostSol();
  record().parts[tp_outflow] = qbtest::scalarOf(2.0);
  physics.finalizePostSolTerms();
  EXPECT_TRUE(record().parts[tp_total].isEmpty());
}

// The total is built by adding part to part, which needs equal shapes. A scalar interior part and
// a two-component facet part therefore stop the run instead of giving a partial sum.
TEST_F(PostSolTerms, PartsOfDifferentShapesStop) {
  physics.beginStage_PostSol();
  record().parts[tp_volume] = qbtest::scalarOf(1.0);
  record().parts[tp_interior] = qbtest::vectorOf({1.0, 2.0});
  QB_EXPECT_FATAL(physics.finalizePostSolTerms(), "sameShape(dat1) == false for operator+=!\n");
}

// ---- order decision and indicators ----

// Order adaptivity: the integral term is an adaptive criterion, and one adaptive derived term
// (the integral's total times 1) when derived is set. Component orders: target p, largest pMax.
class OrderDecision : public PostSolTerms {
protected:
  // Writes the total directly instead of adding points and finalizing. The stage must begin first,
  // since it creates the record and would empty a total written earlier.
  void adaptive(double integral, double lower, double upper) {
    ops->evalMax = 3;
    ops->errorVarInt = {{criterion(oe_Adap, lower, upper)}};
    physics.beginStage_PostSol();
    record().parts[tp_total] = qbtest::scalarOf(integral);
  }
  // Call this after adaptive(), because beginning a stage resets the derived tensors that are
  // filled here.
  void derived(double value, double lower, double upper) {
    ops->nPostSolTermsDerived = 1;
    ops->errorVarDerived = {{criterion(oe_Adap, lower, upper)}};
    physics.postSolTensors = {{qbtest::scalarOf(value)}};
  }
  // Two scalar fields, each with one component of base order p and an extrusion order p + 1.
  void fields(int p, int pMax) {
    // With p = 1 and pMax = 3 each component starts at base order 1 and extrusion order 2. The
    // coefficients are sized because a component without any is skipped by the decision.
    physics.tensorFld.resize(2);
    for (PhyTensorField& f : physics.tensorFld) {
      f.fieldTensor.setOrderType(0, tenFULL);
      phyField& c = f.fieldTensor[0];
      c.pCoef.resize(3);
      c.pTarget.alphaB = {p};
      c.pTarget.beta = {{0, p + 1}};
      c.pMax.alphaB = {pMax};
    }
  }
  const PhyAlphaBeta& target(int field) {
    return physics.tensorFld[static_cast<std::size_t>(field)].fieldTensor[0].pTarget;
  }
};

// The codes seen here are 1 above an upper threshold, 0 between the thresholds and 2 below a
// derived lower threshold; an integral below its lower threshold writes none, so the 9 survives.
// In the first case the derived value 1 lies below 10 and would give 2 if it were looked at, so
// the result 1 shows that the integral ended the decision.
TEST_F(OrderDecision, CodesFollowTheCriteriaInTheirOrder) {
  struct Case {
    const char* name;
    double integral;
    bool withDerived;
    double derivedValue;
    int code;
  };
  // Integral thresholds (1, 2), derived thresholds (10, 20).
  const std::vector<Case> cases = {
      {"integral above its upper threshold decides before any derived one", 2.5, true, 1.0, 1},
      {"integral between its thresholds keeps", 1.5, false, 0.0, 0},
      {"integral below its lower threshold leaves the code", 0.5, false, 0.0, 9},
      {"derived between its thresholds keeps", 0.5, true, 15.0, 0},
      {"derived below its lower threshold lowers, over an integral's keep", 1.5, true, 5.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adaptive(c.integral, 1.0, 2.0);
    // The fixture lives through the whole loop, so the derived criterion of the case before has to
    // be removed before this one decides whether it wants its own.
    ops->nPostSolTermsDerived = 0;
    ops->errorVarDerived.clear();
    physics.postSolTensors.clear();
    if (c.withDerived) derived(c.derivedValue, 10.0, 20.0);
    fields(1, 3);
    int code = 9;
    EXPECT_EQ(physics.collectFieldIndices(code), c.code);
    EXPECT_EQ(code, c.code);
    // None of these cases changes the target orders, not even the one with code 1: there the
    // integral criterion only reports the code.
    EXPECT_EQ(target(0).alphaB, std::vector<int>{1});
  }
}

// The integral 0.5 lies below its lower threshold and leaves the decision to the derived value, 25
// above 20. Base order 1 becomes 2 and extrusion order 2 becomes 3, which still fits under the
// largest order 3, and the patch is flagged.
TEST_F(OrderDecision, ADerivedCriterionAboveItsUpperThresholdRaisesEveryComponent) {
  adaptive(0.5, 1.0, 2.0);
  derived(25.0, 10.0, 20.0);
  fields(1, 3);
  patch.passFlag = 0;
  int code = 9;
  EXPECT_EQ(physics.collectFieldIndices(code), 1);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(target(f).alphaB, std::vector<int>{2});
    EXPECT_EQ(target(f).beta.at(0), 3);
  }
  EXPECT_EQ(patch.passFlag, 1);
}

TEST_F(OrderDecision, AComponentAtItsLargestOrderIsCappedAndEndsTheDecision) {
  adaptive(0.5, 1.0, 2.0);
  derived(25.0, 10.0, 20.0);
  // The extrusion order 3 is the target's largest entry: 3 + 1 is above pMax 3.
  fields(2, 3);
  // A component without coefficients is passed over.
  physics.tensorFld[0].fieldTensor[0].pCoef.free();
  // Starts at 1 so that the 0 expected below must have been written by the decision. The code is
  // still 1, so a caller has to read the flag to see that the limit was reached.
  patch.passFlag = 1;
  int code = 9;
  EXPECT_EQ(physics.collectFieldIndices(code), 1);
  EXPECT_EQ(target(0).alphaB, std::vector<int>{2});
  EXPECT_EQ(target(1).alphaB, std::vector<int>{3});
  EXPECT_TRUE(target(1).beta.empty() || target(1).beta.at(0) == 3);
  EXPECT_EQ(patch.passFlag, 0);
}

TEST_F(OrderDecision, IndicatorsCarryTheTotalsNormAndTheNormalizerWhenGiven) {
  adaptive(-1.25, 1.0, 2.0);
  // Room for two indicators although only one term is adaptive: the list is sized by this count,
  // and the unused second entry keeps flag 0.
  ops->nAdaptiveTerms = 2;
  std::vector<PhyOrderIndicator> list;
  physics.collectOrderIndicators(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_DOUBLE_EQ(list[0].value, -1.25);
  EXPECT_EQ(list[0].flag, 0);
  EXPECT_TRUE(list[0].normalizer.isEmpty());
  EXPECT_EQ(list[1].flag, 0);

  // A normalizer: the term's total again.
  ops->normalizersInt = {{PhyErrorNormalizer()}};
  ops->normalizersInt[0][0].flgSize = 0;
  copyDerivedTree(ops->normalizersInt[0][0].tree, totalOf(0));
  // The same list is passed again, so the first entry has to be replaced: its flag goes from 0 to
  // 1 once a normalizer exists.
  physics.collectOrderIndicators(list);
  EXPECT_EQ(list[0].flag, 1);
  ASSERT_FALSE(list[0].normalizer.isEmpty());
  EXPECT_DOUBLE_EQ(list[0].normalizer[0], -1.25);
}

TEST_F(OrderDecision, MoreAdaptiveTermsThanTheListHoldsStop) {
  adaptive(1.0, 1.0, 2.0);
  // The count promises no indicators while one integral term is adaptive. The collection has to
  // stop and name that term and field rather than write past the end of the list.
  ops->nAdaptiveTerms = 0;
  std::vector<PhyOrderIndicator> list;
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.collectOrderIndicators(list); }),
            "a physics has more than 0 order indicators: integral term 0, field 0\n");
}

} // namespace
