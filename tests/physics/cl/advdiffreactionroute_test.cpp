// The route installed at start-up, reached the way a run reaches it: the side values through the
// physics' advection-diffusion-reaction evaluation, the star values through the facet code of the
// interior facet shared by two elements.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/core/intcellpatch.h"
#include "physics/element/phyfieldvalintegrands.h"
#include "numerics/advdiffreactionevaluation.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// The shared test sub-configuration, in the reaction set as an electromagnetic one with the given
// flux mode.
class ReactionSub : public qbtest::ScalarTestSubConfig {
public:
  int mode = 1;
  bool hasExtraField() const override { return true; }
  bool getExtraField(int& kind, int& field, int& third) const override {
    kind = mode;
    field = pf_EMHfX;
    third = 0;
    return true;
  }
};

void fillSide(PhyFieldVals& v, int side, double ex, double ey, double hz) {
  for (PhyElementFields* frame : {&v.cVal, &v.rVal}) {
    if (static_cast<int>(frame->eF.size()) <= side) continue;
    vTensor<double>& e = frame->getFieldValue(PhyFldC(pf_EME, Val), side);
    e.setOrderDimType(1, 3, tenFULL);
    e[0] = ex;
    e[1] = ey;
    e[2] = 0.0;
    vTensor<double>& h = frame->getFieldValue(PhyFldC(pf_EMH, Val), side);
    h.setOrderDimType(1, 3, tenFULL);
    h[0] = h[1] = 0.0;
    h[2] = hz;
  }
  auto scalar = [&](int field, double x) {
    vTensor<double>& t = v.cVal.getFieldValue(PhyFldC(field, Val), side);
    t.setOrderDimType(0, 1, tenFULL);
    t() = x;
  };
  scalar(pf_sig00FEM, 1.0);
  scalar(pf_eps800FEM, 1.0);
  scalar(pf_eps811FEM, 1.0);
}

}  // namespace

TEST(AdrRoute, BothRegistrationPointsOnTwoElements) {
  installPhySubConfigs();
  qbtest::ScopedScalarPhysics scoped;
  qbtest::CellPatch setup(1, qbtest::PhysicsComplex::twoTriangles(), 1);
  ASSERT_TRUE(setup.ok);
  PhyConfig& run = setup.run.config();
  qb::PhyBasisOrderDesc basisDesc;
  basisDesc.dim = -1;
  basisDesc.order = 1;
  auto sub = std::make_unique<ReactionSub>();
  sub->setScalarTensorField(basisDesc, pf_T);
  sub->phyFT = pt_EM;
  sub->starT.assign(5, std::vector<starFT>(5, starRiemann));
  RunRecordPtr<PhySubConfig> original = std::move(run.subConf[0]);
  run.subConf[0].reset(sub.release());
  run.extraFieldFlags = {true};
  run.hasExtraFields = 1;
  run.extraFieldIndexBound = 1;

  // Before start-up the two services stop.
  setAdvDiffReactionEvaluation(nullptr);
  setAdvDiffReactionStarValues(nullptr);
  installAdvDiffReactionRoute();
  ASSERT_TRUE(hasAdvDiffReactionEvaluation());

  auto shared = setup.sharedFacetCell();
  PhyAlphaBeta order, counts;
  order.alphaB = {2};
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights;
  ASSERT_TRUE(shared->computeIntegrationPoints(order, points, weights, measure1, counts));
  ptCoords& point = *points[0];
  PhyFieldVals v(shared.get(), &point);
  ASSERT_EQ(v.reactionRecords.size(), 1);
  const PhyReactionRecord* pairBefore = v.reactionRecords.pairs[0].get();

  const double hz[2] = {0.5, -1.5}, ey[2] = {2.0, 0.25};
  fillSide(v, 0, 0.0, ey[0], hz[0]);
  fillSide(v, 1, 0.0, ey[1], hz[1]);
  CellBasisValues basis;
  for (int s = 0; s < 2; ++s) {
    PhyPhysics& physics = *setup.element(s).physics[0];
    physics.computeAdvDiffReactionValues(point, v, basis, s, intSPostSol, 0);
  }
  auto& side0 = dynamic_cast<PhySideData&>(*v.reactionRecords.side0[0]);
  auto& side1 = dynamic_cast<PhySideData&>(*v.reactionRecords.side1[0]);
  EXPECT_EQ(side0.values[0][0], hz[0]);
  EXPECT_EQ(side1.values[0][0], hz[1]);
  EXPECT_EQ(side0.fluxMode, 1);
  EXPECT_FALSE(side0.derivatives);

  // The electromagnetic facet terms that follow the stars belong to the electromagnetic library.
  static int emTerms = 0;
  setEMFacetReactionTerms([](ptCoords&, CellBasisValues&, PhyFieldVals&, intStage, int) {
    ++emTerms;
  });
  ASSERT_TRUE(v.computeFacetStarValues(point, basis, 0, intSPostSol));
  EXPECT_EQ(emTerms, 1);
  auto& pair = dynamic_cast<PhySideDataPair&>(*v.reactionRecords.pairs[0]);
  EXPECT_EQ(pair.sides[0], &side0);  // borrowed from the holder
  EXPECT_EQ(pair.sides[1], &side1);
  EXPECT_FALSE(pair.owned[0] || pair.owned[1]);
  // Equal materials (c = 1, z = 1) and a zero nonlinear flux: the HLL star of the relaxation
  // system, whatever the orientation, lies between or on the two states.
  PhyElementFields& frame = pair.target == &v.rVal ? v.rVal : v.cVal;
  const double uhat = frame.getFieldValue(PhyFldC(pf_EMHi, Star), 0)[0];
  EXPECT_EQ(frame.getFieldValue(PhyFldC(pf_EMHi, Star), 1)[0], uhat);
  EXPECT_EQ(frame.getFieldValue(PhyFldC(pf_EMH, Star), 1)[2], uhat);
  AdrStarInputs in;
  in.u = {{ADiff(hz[0]), ADiff(hz[1])}};
  in.q = {{ADiff(ey[0]), ADiff(ey[1])}};
  in.G = {{ADiff(0.0), ADiff(0.0)}};
  in.Cu = in.u;
  in.C = in.Ct = in.K = in.tau = {{1.0, 1.0}};
  in.hasNLFlux = true;
  in.nx = pair.nx;
  in.nt = pair.nt;
  AdrStarOutputs out;
  computeStarHLL(in, out);
  EXPECT_NEAR(uhat, out.u.value, 1e-14);

  // Parabolic without pseudo time: no relaxation time, the LDG solver, with the penalty scaled
  // by the element size of this integration cell (the smaller of the two elements).
  run.pdePseudoTimeMngr.pdeType = pdet_parabolic;
  run.pdePseudoTimeMngr.hasPseudoTime = false;
  run.pdePseudoTimeMngr.parabolicAlphaBar = 1.0;
  run.pdePseudoTimeMngr.hPower = 1.0;
  for (int s = 0; s < 2; ++s)
    setup.element(s).physics[0]->computeAdvDiffReactionValues(point, v, basis, s, intSPostSol, 0);
  v.bStar = false;  // a new evaluation of the same point
  ASSERT_TRUE(v.computeFacetStarValues(point, basis, 0, intSPostSol));
  const double size = std::min(setup.element(0).geometrySize(), setup.element(1).geometrySize());
  ASSERT_GT(size, 0.0);
  EXPECT_EQ(pair.h, size);
  EXPECT_EQ(pair.hCell, static_cast<const void*>(shared.get()));
  // Kept while the holder stays on this cell, taken again on another.
  pair.h = 123.0;
  v.bStar = false;  // a new evaluation of the same point
  ASSERT_TRUE(v.computeFacetStarValues(point, basis, 0, intSPostSol));
  EXPECT_EQ(pair.h, 123.0);
  pair.hCell = nullptr;
  v.bStar = false;  // a new evaluation of the same point
  ASSERT_TRUE(v.computeFacetStarValues(point, basis, 0, intSPostSol));
  EXPECT_EQ(pair.h, size);
  EXPECT_EQ(emTerms, 4);
  setEMFacetReactionTerms(nullptr);

  // The next point of the cell reuses the holder's records.
  PhyFieldVals& again = v;
  again.initForPoint(shared.get(), points[1].get());
  EXPECT_EQ(again.reactionRecords.pairs[0].get(), pairBefore);

  run.subConf[0] = std::move(original);
  setReactionRecordFactory(nullptr);
}
