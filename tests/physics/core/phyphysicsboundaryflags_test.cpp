// Boundary-value flags, the stage request pairs of the base and the conservation-law physics, the
// tensor-field gradients of a stage, and the values that reach a side from elsewhere (auxiliary
// equations, inflow neighbours, secondary values).
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/phytensorfieldrandom.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/cl/clphysics.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The fixtures store their values under this key. The Star, Exact and DX keys built from pf_Vel
// further down are separate map entries, so a test can look for a star without meeting the plain
// value.
const PhyFldC kVel(pf_Vel, Val);

// Builds an order-1 tensor whose dimension is the length of the list. A one-entry list still gives
// order 1 with one component, not an order-0 scalar; the last test relies on that difference.
vTensor<double> vectorOf(const std::vector<double>& entries) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(entries.size()), tenFULL);
  for (std::size_t i = 0; i < entries.size(); ++i) t[static_cast<int>(i)] = entries[i];
  return t;
}

vTensor<int> flagsOf(const std::vector<int>& entries) {
  vTensor<int> t;
  t.setOrderDimType(1, static_cast<int>(entries.size()), tenFULL);
  for (std::size_t i = 0; i < entries.size(); ++i) t[static_cast<int>(i)] = entries[i];
  return t;
}

// The entries are written from storage position 0, while start says which column the first of them
// belongs to. rowOf(2, {1, 2}) therefore covers columns 2 and 3, and its end() is 4, one past the
// last column.
gVector rowOf(int start, const std::vector<double>& entries) {
  gVector g(start, static_cast<int>(entries.size()));
  for (std::size_t j = 0; j < entries.size(); ++j) g.values(static_cast<int>(j)) = entries[j];
  return g;
}

// A boundary facet point: slot 0 the element's side (value (3, 4) with derivative rows), slot 1
// the boundary side with its prescribed value (10, 20) and no derivatives.
struct BoundaryPoint {
  PhyFieldVals fv;

  // Both frames get identical contents, so a test can tell from the values alone which frame a
  // call changed and that the other was left as it was.
  BoundaryPoint() {
    for (PhyElementFields* frame : {&fv.cVal, &fv.rVal}) {
      frame->init(1, 2, false);
      frame->eF[0].eVals[kVel] = vectorOf({3.0, 4.0});
      dTensor& d = frame->eF[0].eDValDeF[0][kVel];
      d.setShapeFromTensor(vectorOf({0.0, 0.0}));
      // The two rows differ in start and length on purpose: one covers columns 2 and 3, the other
      // only column 5. A copy that mixed up the rows, or took limits from just one of them, would
      // show.
      d.tensor[0] = rowOf(2, {1.0, 2.0});
      d.tensor[1] = rowOf(5, {7.0});
      // The rows above were put straight into the tensor, so the limits have to be widened
      // separately, once for each row's range of columns.
      d.growLims(2, 4);
      d.growLims(5, 6);
      frame->eF[1].eVals[kVel] = vectorOf({10.0, 20.0});
    }
  }
};

// Each case applies its flags to one frame of a new point, then checks the boundary value, the
// untouched sides, and the derivative rows that had to come along with every value taken from the
// interior.
TEST(BoundaryValueFlags, FlagsChooseBetweenTheInteriorValueAndThePrescribedOne) {
  struct Case {
    const char* name;
    std::vector<int> flags;
    int frame;
  };
  // With the interior (3, 4) and the prescribed (10, 20), flags {0, 1} give (3, 20), {0, 0} give
  // (3, 4), and {1, 0} in the rotated frame give (10, 4). Flags {2, 1} leave (10, 20).
  const std::vector<Case> cases = {{"all prescribed", {1, 1}, 0},
                                   {"2 counts as prescribed", {2, 1}, 0},
                                   {"first from the interior", {0, 1}, 0},
                                   {"both from the interior", {0, 0}, 0},
                                   {"rotated frame", {1, 0}, 1}};
  PhyPhysics physics;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call overwrites slot 1, so every case needs its own point; a shared one would carry
    // interior values and derivative rows into the next case.
    BoundaryPoint p;
    std::map<PhyFldC, vTensor<int>> flags{{kVel, flagsOf(c.flags)}};
    physics.applyBoundaryValueFlags({kVel}, p.fv, flags, c.frame);

    PhyElementFields& used = c.frame == 0 ? p.fv.cVal : p.fv.rVal;
    PhyElementFields& other = c.frame == 0 ? p.fv.rVal : p.fv.cVal;
    const vTensor<double>& boundary = used.eF[1].eVals.at(kVel);
    const double prescribed[2] = {10.0, 20.0};
    const double interior[2] = {3.0, 4.0};
    // One zero flag is enough to create a derivative entry on the boundary side. Without any, no
    // entry may appear, and the case ends before d is looked up with at().
    const bool anyFromInterior = c.flags[0] == 0 || c.flags[1] == 0;
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(boundary[i], c.flags[static_cast<std::size_t>(i)] == 0 ? interior[i]
                                                                          : prescribed[i]);
    // The interior side and the other frame are left as they were.
    EXPECT_EQ(used.eF[0].eVals.at(kVel)[0], 3.0);
    EXPECT_EQ(other.eF[1].eVals.at(kVel)[0], 10.0);
    EXPECT_EQ(other.eF[1].eDValDeF[0].count(kVel), 0u);

    if (!anyFromInterior) {
      // Nothing at all is touched on the boundary side.
      EXPECT_EQ(used.eF[1].eDValDeF[0].count(kVel), 0u);
      continue;
    }
    const dTensor& d = used.eF[1].eDValDeF[0].at(kVel);
    EXPECT_EQ(d.state, 2);
    // The bounds start at opposite extremes so that the first copied row sets both. Flags {0, 0}
    // end at 2 and 6, {0, 1} at 2 and 4, and {1, 0} at 5 and 6.
    int lo = 1 << 30;
    int hi = 0;
    for (int i = 0; i < 2; ++i) {
      const gVector& row = d.tensor[i];
      // A prescribed component does not follow the interior solution, so its row must stay empty
      // even when the other component brings derivatives with it.
      if (c.flags[static_cast<std::size_t>(i)] != 0) {
        EXPECT_TRUE(row.isEmpty());
        continue;
      }
      const gVector& source = used.eF[0].eDValDeF[0].at(kVel).tensor[i];
      ASSERT_EQ(row.start(), source.start());
      ASSERT_EQ(row.size(), source.size());
      for (int j = row.start(); j < row.end(); ++j) EXPECT_EQ(row(j), source(j));
      lo = std::min(lo, source.start());
      hi = std::max(hi, source.end());
    }
    // The limits cover every copied row.
    EXPECT_LE(d.lims(0), lo);
    // The comparison is one-sided: limits wider than the copied rows are accepted, but narrower
    // ones would cut off columns that hold entries.
    EXPECT_GE(d.lims(1), hi);
  }
}

TEST(BoundaryValueFlags, InitShapesTheFlagsLikeTheInteriorValue) {
  qbtest::ElementRun run;
  PhyPhysics physics;
  physics.tensorFld.emplace_back();
  physics.tensorFld[0].pFld = pf_T;
  PhyFldCValueMap interior;
  interior[kVel] = vectorOf({1.0, 2.0, 3.0});
  interior[PhyFldC(pf_T, DX)] = vectorOf({5.0});
  std::map<PhyFldC, vTensor<int>> flags;
  // Field 0 stands for the physics' first tensor field.
  physics.initBoundaryValueFlags({kVel, PhyFldC(pf_Void, DX)}, interior, 2, flags);
  // Exactly two entries shows that the pf_Void request was stored under pf_T instead of beside it;
  // a leftover pf_Void key would make three.
  ASSERT_EQ(flags.size(), 2u);
  const vTensor<int>& vel = flags.at(kVel);
  EXPECT_EQ(vel.getOrder(), 1);
  ASSERT_EQ(vel.numComponents(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vel[i], 2);
  ASSERT_EQ(flags.count(PhyFldC(pf_T, DX)), 1u);
  EXPECT_EQ(flags.at(PhyFldC(pf_T, DX)).numComponents(), 1);

  // An initialised flag set then drives the copy: flag 0 takes the interior value.
  BoundaryPoint p;
  // The flags are shaped from a value of two components and filled with 0, so both boundary
  // components come from the interior: the second turns from 20 into 4.
  std::map<PhyFldC, vTensor<int>> zero;
  PhyFldCValueMap slot0;
  slot0[kVel] = vectorOf({3.0, 4.0});
  physics.initBoundaryValueFlags({kVel}, slot0, 0, zero);
  physics.applyBoundaryValueFlags({kVel}, p.fv, zero, 0);
  EXPECT_EQ(p.fv.cVal.eF[1].eVals.at(kVel)[1], 4.0);
}

TEST(BoundaryValueFlagsDeathTest, FailuresStopWithTheirTexts) {
  PhyPhysics physics;
  PhyFldCValueMap interior;
  interior[kVel] = vectorOf({1.0});
  std::map<PhyFldC, vTensor<int>> flags;
  QB_EXPECT_FATAL(physics.initBoundaryValueFlags({kVel, PhyFldC(pf_Rho, Val)}, interior, 1, flags),
                  "( (iter == (*mapValuePtrInterior).end()) || (iter->second.isFull() == false) "
                  ")!\n");
  // What the stop writes first names the map, the list and the missing field.
  const std::string printed = qbtest::stopMessageOf([&] {
    // The capture starts inside the callable but is read after stopMessageOf has returned, because
    // the stop leaves the callable before any statement after the call could run.
    testing::internal::CaptureStdout();
    physics.initBoundaryValueFlags({kVel, PhyFldC(pf_Rho, Val)}, interior, 1, flags);
  });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("isFull"), std::string::npos);
  // The index printed is 1 because the list's first field is in the map and only its second,
  // pf_Rho, is missing.
  for (const char* label : {"mapValuePtrInterior\n", "pfcs\n", "pfc\n", "i\t1\n", "pfcs[i]\t"})
    EXPECT_NE(out.find(label), std::string::npos) << label;

  BoundaryPoint p;
  // The point does hold a value for the field, so the stop comes from the missing flags entry
  // alone.
  std::map<PhyFldC, vTensor<int>> none;
  QB_EXPECT_FATAL(physics.applyBoundaryValueFlags({kVel}, p.fv, none, 0),
                  "(it == flags.end()) end of the flags tensor!\n");
  // These values lie just outside the accepted range of 0 to 2. They stand in the second component
  // behind a valid flag, so checking only the first component would not be enough.
  for (int bad : {3, -1}) {
    std::map<PhyFldC, vTensor<int>> wrong{{kVel, flagsOf({1, bad})}};
    EXPECT_EQ(qbtest::stopMessageOf([&] { physics.applyBoundaryValueFlags({kVel}, p.fv, wrong, 0); }),
              "flag should only take values 0 (interior value) or 1 (prescribed)!\n");
  }
  std::map<PhyFldC, vTensor<int>> wrong{{kVel, flagsOf({7})}};
  QB_EXPECT_FATAL(physics.applyBoundaryValueFlags({kVel}, p.fv, wrong, 0),
                  "flag should only take values 0 (interior value) or 1 (prescribed)!\n");
}

// ---- stage request pairs ----

struct StagePairs : testing::Test {
  qbtest::ElementRun run;
  PhyPatch patch;

  void SetUp() override {
    // Neighbouring pairs differ, so reading the wrong index shows in the result. In particular
    // entries 1 and 2, which the two physics read for the same selector, differ in their value
    // flag.
    patch.runOptions.stageFlagPairs = {{{false, true}, {true, false}, {false, false},
                                        {true, true}, {false, true}}};
    // Selector 1 is answered from here and not from the patch. The pair is the opposite of the
    // patch's entry 1, so a lookup in the wrong place would be noticed.
    run.sub(0).vs_intSPreAssembly = {{false, true}};
  }
};

bool same(ValDValReq a, ValDValReq b) { return a.value == b.value && a.derivative == b.derivative; }

TEST_F(StagePairs, BaseAndConservationLawPhysicsReadTheirPairs) {
  PhyPhysics base;
  std::unique_ptr<PhyPhysics> cl = makeCLPhysicsOfType(2);
  base.patch = &patch;
  cl->patch = &patch;
  const auto& pairs = patch.runOptions.stageFlagPairs;
  const ValDValReq subPair{false, true};
  struct Case {
    int intST;
    ValDValReq base;
    ValDValReq cl;
  };
  // Selector 2: the third pair in the base, the second in the conservation laws.
  const std::vector<Case> cases = {{0, pairs[0], pairs[0]},
                                   {1, subPair, subPair},
                                   {2, pairs[2], pairs[1]},
                                   {3, pairs[3], pairs[3]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intST);
    EXPECT_TRUE(same(base.getStageFlags(c.intST), c.base));
    EXPECT_TRUE(same(cl->getStageFlags(c.intST), c.cl));
  }
  EXPECT_FALSE(same(base.getStageFlags(2), cl->getStageFlags(2)));
}

// With no patch set there is no stored pair to read, so the answer has to be a fixed one. It is
// also the opposite of the pair the fixture puts at entry 4.
TEST_F(StagePairs, SelectorFourAnswersValuesOnlyWithoutAPatch) {
  PhyPhysics base;
  ASSERT_EQ(base.patch, nullptr);
  EXPECT_TRUE(same(base.getStageFlags(4), ValDValReq{true, false}));
}

TEST_F(StagePairs, UnknownSelectorsStop) {
  PhyPhysics base;
  std::unique_ptr<PhyPhysics> cl = makeCLPhysicsOfType(2);
  // Both physics get a valid patch so that the stops below can only come from the selector. For
  // the base, -1 and 5 are the nearest values outside 0 to 4.
  base.patch = &patch;
  cl->patch = &patch;
  for (int intST : {-1, 5})
    EXPECT_EQ(qbtest::stopMessageOf([&] { base.getStageFlags(intST); }), "unknown intST!\n");
  // The conservation laws know no selector 4.
  EXPECT_EQ(qbtest::stopMessageOf([&] { cl->getStageFlags(4); }), "unknown intST!\n");
  QB_EXPECT_FATAL(base.getStageFlags(7), "unknown intST!\n");
}

// ---- tensor-field gradients of a stage ----

struct GradientCall {
  phyF field;
  // Tells which function table the call came through: each recorder writes its own constant, true
  // for PhyTensorFieldCompute and false for PhyTensorFieldComputeSetBasis.
  bool completeTable;
  ValDValReq req;
  int e_Index;
  int rT;
};
// The tables hold plain function pointers, which cannot carry a capture, so the recorders reach
// the test through this shared list. It outlives each test, so it must be cleared before every
// call whose records are checked.
std::vector<GradientCall>& gradientCalls() {
  static std::vector<GradientCall> calls;
  return calls;
}
void recordComplete(PhyTensorField& f, ptCoords&, PhyFieldVals&, CellBasisValues&, int e, ValDValReq r,
                    int rT) {
  gradientCalls().push_back({f.pFld, true, r, e, rT});
}
void recordSetBasis(PhyTensorField& f, ptCoords&, PhyFieldVals&, CellBasisValues&, int e, ValDValReq r,
                    int rT) {
  gradientCalls().push_back({f.pFld, false, r, e, rT});
}

TEST_F(StagePairs, TensorFieldGradientsUseTheConservationPairAndTheRightTable) {
  // The tables are global, so the real DX entries are kept here and put back at the end of the
  // test; otherwise later users of the tables would call the recorders.
  const PhyTensorFieldOp savedComplete = PhyTensorFieldCompute[DX];
  const PhyTensorFieldOp savedSetBasis = PhyTensorFieldComputeSetBasis[DX];
  PhyTensorFieldCompute[DX] = &recordComplete;
  PhyTensorFieldComputeSetBasis[DX] = &recordSetBasis;

  PhyPhysics physics;
  physics.patch = &patch;
  ptCoords crds;
  PhyFieldVals fv;
  CellBasisValues basis;

  // Without tensor fields nothing is computed.
  gradientCalls().clear();
  EXPECT_TRUE(physics.computeTensorFieldsDX(crds, fv, basis, -1, 0, 2));
  EXPECT_TRUE(gradientCalls().empty());

  // Two different fields are used so that the records show that each is computed once and in the
  // order of the list.
  physics.tensorFld.resize(2);
  physics.tensorFld[0].pFld = pf_T;
  physics.tensorFld[1].pFld = pf_q;
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    // This flag chooses the table: a basis already computed goes to PhyTensorFieldCompute, one
    // still to be set goes to PhyTensorFieldComputeSetBasis.
    basis.computed = complete;
    gradientCalls().clear();
    EXPECT_TRUE(physics.computeTensorFieldsDX(crds, fv, basis, 1, 2, 2));
    ASSERT_EQ(gradientCalls().size(), 2u);
    EXPECT_EQ(gradientCalls()[0].field, pf_T);
    EXPECT_EQ(gradientCalls()[1].field, pf_q);
    for (const GradientCall& call : gradientCalls()) {
      EXPECT_EQ(call.completeTable, complete);
      EXPECT_EQ(call.e_Index, 1);
      EXPECT_EQ(call.rT, 2);
      // Selector 2 takes the patch's second pair.
      EXPECT_TRUE(same(call.req, patch.runOptions.stageFlagPairs[1]));
    }
  }
  // The object is a plain PhyPhysics, whose own getStageFlags answers selector 4. The stop here
  // shows that the gradients look up their pair by the conservation-law rule.
  EXPECT_EQ(qbtest::stopMessageOf([&] { physics.computeTensorFieldsDX(crds, fv, basis, 1, 2, 4); }),
            "unknown intST!\n");
  PhyTensorFieldCompute[DX] = savedComplete;
  PhyTensorFieldComputeSetBasis[DX] = savedSetBasis;
}

// ---- values that reach a side from elsewhere ----

class OdeRecord : public PhySubConfigSpecific {
public:
  // This answer is what lets transferADEValues accept the record. The plain PhySubConfigSpecific
  // at the end of the test below keeps the default and is stopped.
  bool needsSpatialTerms() const override { return false; }
};

// Two frames of two facet slots with a value of Vel at slot 0.
void twoSlots(PhyFieldVals& fv) {
  // The slots have values of opposite sign, so a transferred value shows which slot it came from,
  // while both frames are alike.
  for (PhyElementFields* frame : {&fv.cVal, &fv.rVal}) {
    frame->init(2, 2, false);
    frame->eF[0].eVals[kVel] = vectorOf({1.5, 2.5});
    frame->eF[1].eVals[kVel] = vectorOf({-1.0, -2.0});
  }
}

TEST(SideValues, AuxiliaryEquationValuesGoToTheFrameOfTheCellType) {
  OdeRecord ode;
  PhySpecificTerm term;
  term.field = kVel;
  term.star = PhyFldC(pf_Vel, Star);
  ode.terms.push_back(term);
  // Only inflow is mapped to the rotated system. The interior type has no entry here and is
  // expected to fall back to cVal.
  ode.facetCrdSys[inflowT] = rotSys;
  PhyPhysics physics;
  for (int cellType : {static_cast<int>(inflowT), static_cast<int>(interiorT)}) {
    SCOPED_TRACE(cellType);
    PhyFieldVals fv;
    twoSlots(fv);
    // The last two arguments are the source slot 0 and the target slot 1: the value of kVel at
    // slot 0 appears as the star at slot 1 of the chosen frame.
    EXPECT_TRUE(physics.transferADEValues(fv, ValDValReq{true, false}, cellType, ode, 0, 1));
    PhyElementFields& used = cellType == inflowT ? fv.rVal : fv.cVal;
    PhyElementFields& other = cellType == inflowT ? fv.cVal : fv.rVal;
    ASSERT_TRUE(used.hasValue(term.star, 1));
    EXPECT_FALSE(other.hasValue(term.star, 1));
    // The target shares the base's storage.
    used.eF[0].eVals.at(kVel)[1] = 9.0;
    EXPECT_EQ(used.eF[1].eVals.at(term.star)[1], 9.0);
  }
  PhySubConfigSpecific pde;
  PhyFieldVals fv;
  twoSlots(fv);
  QB_EXPECT_FATAL(physics.transferADEValues(fv, ValDValReq{true, false}, inflowT, pde, 0, 1),
                  "this function only works for ODE implementation of ADEs\n");
}

TEST(SideValues, InflowStarsAreTheValuesBelowTheFacet) {
  qbtest::ElementRun run;
  const PhyFldC star(pf_Vel, Star);
  DiffForm::WeakFormTerms& terms = run.sub(0).weakFormTerms;
  // The tables must be sized before they are indexed by row, stage and cell type.
  terms.sizeTables();
  // Row 0 serves inflow facets; row 1 (space-only normals) must not be read there.
  terms.pfcStar_facet[0][intSAssembly][inflowT] = {star};
  terms.pfcStar2Val_facet[0][intSAssembly][inflowT] = {kVel};
  // The post-solution stage has its lists only in row 1. Since the facet's flags select row 0,
  // that stage must transfer nothing, and a read of the wrong row would create a star.
  terms.pfcStar_facet[1][intSPostSol][inflowT] = {star};
  terms.pfcStar2Val_facet[1][intSPostSol][inflowT] = {kVel};
  PhyPhysics physics;
  ptCoords crds;
  struct Case {
    intStage stage;
    int frames;
    bool cart;
    bool rotated;
  };
  // The frame argument 0 writes only cVal, 1 only rVal and 2 both. The last two cases ask for both
  // frames but expect no star, as row 0 has no lists for their stages.
  const std::vector<Case> cases = {{intSAssembly, 0, true, false},
                                   {intSAssembly, 1, false, true},
                                   {intSAssembly, 2, true, true},
                                   {intSPostSol, 2, false, false},
                                   {intSPreAssembly, 2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stage << " " << c.frames);
    PhyFieldVals fv;
    twoSlots(fv);
    fv.crdFlags.flags = {0, 0};
    fv.crdFlags.index = -1;
    physics.Transfer_InflowTerms(crds, fv, c.frames, c.stage);
    EXPECT_EQ(fv.cVal.hasValue(star, 0), c.cart);
    EXPECT_EQ(fv.rVal.hasValue(star, 0), c.rotated);
    if (c.cart) {
      // Side 1's value, not side 0's own.
      EXPECT_EQ(fv.cVal.eF[0].eVals.at(star)[0], -1.0);
      EXPECT_EQ(fv.cVal.eF[0].eVals.at(star)[1], -2.0);
    }
    // Values only: no derivative set gets the star.
    EXPECT_EQ(fv.cVal.eF[0].eDValDeF[0].count(star), 0u);
  }
  // Lists of different lengths are a broken table.
  terms.pfcStar2Val_facet[0][intSAssembly][inflowT].push_back(kVel);
  // There is now one star for two sources, so the pairing by position no longer works and the
  // transfer has to stop.
  PhyFieldVals fv;
  twoSlots(fv);
  fv.crdFlags.flags = {0, 0};
  QB_EXPECT_FATAL(physics.Transfer_InflowTerms(crds, fv, 0, intSAssembly),
                  "the inflow facet's star values and their sources differ in length\n");
}

// The stars take copies of the values below: a star that holds components of its own of the
// value's shape keeps them (overwritten in place), a star that viewed another entry lets go of it
// (that entry keeps its values), a later change of the value below leaves the star as it is, an
// empty value below stops, and a warm transfer allocates nothing.
TEST(SideValues, InflowStarsAreCopiesOfTheValuesBelow) {
  qbtest::ElementRun run;
  const PhyFldC star(pf_Vel, Star);
  const PhyFldC other(pf_Vel, DX);
  DiffForm::WeakFormTerms& terms = run.sub(0).weakFormTerms;
  terms.sizeTables();
  terms.pfcStar_facet[0][intSAssembly][inflowT] = {star};
  terms.pfcStar2Val_facet[0][intSAssembly][inflowT] = {kVel};
  PhyPhysics physics;
  ptCoords crds;
  PhyFieldVals fv;
  twoSlots(fv);
  fv.crdFlags.flags = {0, 0};
  fv.crdFlags.index = -1;
  // Slot 1 is the side the values come from and slot 0 the side that receives the stars. Both are
  // references into fv, so edits through them are seen by the next transfer.
  PhyFldCValueMap& below = fv.cVal.eF[1].eVals;
  PhyFldCValueMap& above = fv.cVal.eF[0].eVals;

  // A star of its own, of the value's shape: the same components, the new values.
  above[star] = vectorOf({7.0, 8.0});
  // The address of the components is kept because equal values alone would not show whether the
  // star was overwritten in place or given new storage.
  const double* own = above.at(star).data->components();
  physics.Transfer_InflowTerms(crds, fv, 0, intSAssembly);
  EXPECT_EQ(above.at(star).data->components(), own);
  EXPECT_EQ(above.at(star)[0], -1.0);
  EXPECT_EQ(above.at(star)[1], -2.0);
  // A star that shared storage would turn to 5 here. The new value reaches it only with the next
  // transfer, which is why 5 is expected further down.
  below.at(kVel)[0] = 5.0;
  EXPECT_EQ(above.at(star)[0], -1.0);

  // A star that views another entry: that entry keeps its values.
  above[other] = vectorOf({30.0, 40.0});
  // The star now views the components of the other entry. Writing in place would turn that entry
  // from (30, 40) into (5, -2), so the transfer has to detach the star first.
  above.at(star).data->reference(above.at(other));
  ASSERT_TRUE(above.at(star).sharesStorage());
  physics.Transfer_InflowTerms(crds, fv, 0, intSAssembly);
  EXPECT_EQ(above.at(other)[0], 30.0);
  EXPECT_EQ(above.at(other)[1], 40.0);
  EXPECT_EQ(above.at(star)[0], 5.0);
  EXPECT_EQ(above.at(star)[1], -2.0);
  EXPECT_FALSE(above.at(star).sharesStorage());

  // Of another shape: the star takes the value's shape.
  below[kVel] = vectorOf({1.0, 2.0, 3.0});
  physics.Transfer_InflowTerms(crds, fv, 0, intSAssembly);
  ASSERT_EQ(above.at(star).numComponents(), 3);
  EXPECT_EQ(above.at(star)[2], 3.0);

  {
    // The transfer before this block already gave the star three components, so the repeats find
    // the shape they need. The block ends the watch before the map is changed again.
    const qbtest::AllocationWatch watch;
    for (int i = 0; i < 3; ++i) physics.Transfer_InflowTerms(crds, fv, 0, intSAssembly);
    EXPECT_EQ(watch.count(), 0u);
  }

  // With the entry gone from slot 1 there is no data to copy, while the tables still ask for it.
  // The transfer must stop instead of leaving the old star in place.
  below.erase(kVel);
  QB_EXPECT_FATAL(physics.Transfer_InflowTerms(crds, fv, 0, intSAssembly), "(data == NULL)!\n");
}

// A physics whose secondary values are the descriptor's first flag times the point's time, and
// which records what it was asked.
class SecondaryPhysics : public PhyPhysics {
public:
  bool answer = true;
  int calls = 0;
  // The recorded arguments start at values that no check expects, so a test cannot pass on a call
  // that never took place.
  int lastCount = -1;
  int lastSide = -9;
  int lastDim = -1;
  double lastTime = -1.0;
  std::vector<double> lastSpace;
  GPDescriptor lastDesc;

  bool Compute_SecondaryPhysics(const std::vector<PhyFldC>& fields, int count,
                                const GPDescriptor& desc, ptCoords&, int side,
                                PhyFldCValueMap& values, int spaceDim, const VECTOR& space,
                                double time) override {
    ++calls;
    lastCount = count;
    lastSide = side;
    lastDim = spaceDim;
    lastTime = time;
    lastDesc = desc;
    lastSpace.assign(space.begin(), space.end());
    // Only the first count fields are filled, even if the list is longer. The value is the flag
    // times the time: flag 3 at time 0.5 gives 1.5.
    for (int i = 0; i < count; ++i)
      values[fields[static_cast<std::size_t>(i)]] = vectorOf({desc.getFlag() * time});
    return answer;
  }
};

struct SecondaryValues : testing::Test {
  qbtest::ElementRun run;
  PhyElementBase element;
  SecondaryPhysics physics;
  ptCoords crds;
  PhyFieldVals fv;
  CellBasisValues basis;

  void SetUp() override {
    element.geomPropBase.crdDim = 2;  // x and t
    // The physics reaches the coordinate dimension through its parent element. The fixture owns
    // both, so the pointer stays valid for the whole test.
    physics.peParent = &element;
    // The last coordinate is the time: the point is split into the space part {0.25} and the time
    // 0.5, which leaves a space dimension of 1.
    crds.setCartesianCrd(std::vector<double>{0.25, 0.5});
    twoSlots(fv);
    DiffForm::WeakFormTerms& terms = run.sub(0).weakFormTerms;
    terms.sizeTables();
    // The lists have different lengths for inflow (2), vertical boundary (1) and interior (1), so
    // the count the physics receives helps to show which one was used.
    terms.pfc_facetExact[0][intSPostSol][inflowT] = {PhyFldC(pf_Vel, Exact),
                                                     PhyFldC(pf_Rho, Exact)};
    terms.pfc_facetExact[1][intSPostSol][boundaryT] = {PhyFldC(pf_Rho, Exact)};
    terms.pfc_interiorExact[intSPostSol] = {PhyFldC(pf_Vel, Exact)};
  }
};

TEST_F(SecondaryValues, TheSideGetsThePhysicsValuesAtThePoint) {
  const std::vector<PhyFldC> fields{PhyFldC(pf_Vel, Exact), PhyFldC(pf_Rho, Exact)};
  // The list names two fields but the count is 1, so pf_Rho must not get a value. Without the
  // frame flag, rVal stays untouched as well.
  EXPECT_TRUE(physics.computeSecondaryAtSide(fields, 1, qbtest::descriptorOf(3), crds, fv, 1,
                                             false));
  EXPECT_EQ(physics.lastCount, 1);
  EXPECT_EQ(physics.lastSide, 1);
  EXPECT_EQ(physics.lastDim, 1);
  EXPECT_EQ(physics.lastTime, 0.5);
  EXPECT_EQ(physics.lastSpace, std::vector<double>{0.25});
  ASSERT_TRUE(fv.cVal.hasValue(fields[0], 1));
  EXPECT_DOUBLE_EQ(fv.cVal.eF[1].eVals.at(fields[0])[0], 1.5);
  EXPECT_FALSE(fv.cVal.hasValue(fields[1], 1));
  EXPECT_FALSE(fv.rVal.hasValue(fields[0], 1));

  // With the frame flag the values follow into rVal (no local frame: shared, not rotated).
  EXPECT_TRUE(physics.computeSecondaryAtSide(fields, 2, qbtest::descriptorOf(3), crds, fv, 0,
                                             true));
  ASSERT_TRUE(fv.rVal.hasValue(fields[1], 0));
  EXPECT_DOUBLE_EQ(fv.rVal.eF[0].eVals.at(fields[1])[0], 1.5);
  EXPECT_EQ(physics.lastSide, 0);

  // A physics that declines leaves rVal alone and answers false.
  physics.answer = false;
  // A new point is needed because the call before has already put these fields into rVal, which
  // would hide whether the declined call wrote there.
  PhyFieldVals fresh;
  twoSlots(fresh);
  EXPECT_FALSE(physics.computeSecondaryAtSide(fields, 2, qbtest::descriptorOf(3), crds, fresh, 0,
                                              true));
  EXPECT_FALSE(fresh.rVal.hasValue(fields[0], 0));
}

TEST_F(SecondaryValues, ThePointsExactRequestsAreComputedWithTheSidesDescriptor) {
  using Variant = bool (PhyPhysics::*)(const GPDescriptor&, ptCoords&, PhyFieldVals&, int, int,
                                       const FacetCrdFlags&);
  // Flags of 0 with index -1 describe a facet that reads row 0 of the request tables; the vertical
  // one, with index 0, reads row 1.
  FacetCrdFlags tilted;
  tilted.flags = {0, 0};
  tilted.index = -1;
  FacetCrdFlags vertical;
  vertical.flags = {1, 2};
  vertical.index = 0;
  struct Case {
    const char* name;
    Variant variant;
    phyCell_t cellType;
    const FacetCrdFlags* flags;
    int count;  // -1: the physics is not asked
  };
  const std::vector<Case> cases = {
      {"inflow facet, row 0", &PhyPhysics::computeSecondaryForFacetB, inflowT, &tilted, 2},
      {"vertical boundary facet, row 1", &PhyPhysics::computeSecondaryForFacetA, boundaryT,
       &vertical, 1},
      {"tilted boundary facet: row 0 asks nothing", &PhyPhysics::computeSecondaryForFacetA,
       boundaryT, &tilted, -1},
      {"interior facet without requests", &PhyPhysics::computeSecondaryForFacetC, interiorT,
       &tilted, -1},
      {"outflow facet without requests", &PhyPhysics::computeSecondaryForFacetD, outflowT,
       &tilted, -1},
      {"interior", &PhyPhysics::computeSecondaryInterior, interiorT, &tilted, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    physics.calls = 0;
    physics.answer = true;
    // The cell type is read from the point, not passed as an argument, and it chooses the request
    // list together with the stage and the row.
    fv.cellT.ct = c.cellType;
    EXPECT_TRUE((physics.*c.variant)(qbtest::descriptorOf(7), crds, fv, 1, 0, *c.flags));
    // A point without requests is a success: the variant answers true without calling the physics,
    // so there is no recorded call to check.
    if (c.count < 0) {
      EXPECT_EQ(physics.calls, 0);
      continue;
    }
    EXPECT_EQ(physics.calls, 1);
    EXPECT_EQ(physics.lastCount, c.count);
    EXPECT_EQ(physics.lastSide, 1);
    EXPECT_EQ(physics.lastDesc, qbtest::descriptorOf(7));
    // A physics that cannot give the values is a failed point.
    physics.answer = false;
    EXPECT_FALSE((physics.*c.variant)(qbtest::descriptorOf(7), crds, fv, 1, 0, *c.flags));
  }
}

// The run's coordinate-dependent function: outputs 10 x, 100 t and 5 at (x, t).
class LinearFunction : public CrdDependentFunc {
public:
  // At the point (0.25, 0.5) the outputs are 2.5, 50 and 5, all different, so returning the wrong
  // output would be noticed.
  void evaluate(const std::vector<double>& x, std::vector<double>& values) override {
    values = {10.0 * x.at(0), 100.0 * x.at(1), 5.0};
  }
  void derivative(const std::vector<double>&, std::vector<double>& values, int, int) override {
    values.clear();
  }
};

TEST(SideValues, CoordinateDependentFunctionGivesOneOutputAsAScalar) {
  qbtest::ElementRun run;
  run.config().g_inhomogeneousFunctionEvaluatorPtr = std::make_unique<LinearFunction>();
  PhyPhysics physics;
  ptCoords crds;
  crds.setCartesianCrd(std::vector<double>{0.25, 0.5});
  // The target starts as a vector of two components to show that the call reshapes it to order 0
  // and does not just fill in a component.
  vTensor<double> target = vectorOf({1.0, 2.0});
  const double expected[3] = {2.5, 50.0, 5.0};
  for (int index = 0; index < 3; ++index) {
    // The fourth argument selects the function: -1 uses the run's coordinate-dependent function,
    // while 0 asks for the triangle-mesh one, which this run does not have.
    physics.evalCrdDependentFuncValue(index, qbtest::descriptorOf(1002), crds, -1, target);
    EXPECT_EQ(target.getOrder(), 0);
    EXPECT_DOUBLE_EQ(target(), expected[index]);
  }
  // The function gives three outputs, so index 3 is the first one past the end. The stop names the
  // index that was asked for.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              physics.evalCrdDependentFuncValue(3, qbtest::descriptorOf(1002), crds, -1, target);
            }),
            "the coordinate-dependent function has no output 3\n");
  // The triangle-mesh form needs the run's triangle-mesh function.
  QB_EXPECT_FATAL(
      physics.evalCrdDependentFuncValue(0, qbtest::descriptorOf(1002), crds, 0, target),
      "the run has no triangle-mesh coordinate-dependent function\n");
}

}  // namespace
