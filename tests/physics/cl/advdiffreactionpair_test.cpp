// The star pair of the advection-diffusion-reaction route on hand-filled point holders: the
// boundary-type table, the seeding and its index table, the electromagnetic star values against
// the two-wave solution, the derivative records against finite differences, and the ownership of
// side records.
#include <cmath>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/em/emsubconfig.h"
#include "adrtestsupport.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using adrtest::SideState;

class AdrPairTest : public adrtest::AdrRouteTest {
protected:
  // An interior facet point with its records made by the route's factory.
  static void interiorHolder(PhyFieldVals& v, const SideState& a, const SideState& b) {
    v.cellT.ct = interiorT;
    v.cVal.init(2, 2, false);
    v.reactionRecords.ensure(1);
    fill(v, 0, a);
    fill(v, 1, b);
  }

  // The side records and the pair of sub-configuration 0, with the orientation (nx, nt).
  static PhySideDataPair& computeInterior(PhyFieldVals& v, bool derivatives, double nx,
                                          double nt) {
    for (int s = 0; s < 2; ++s) {
      auto& list = s == 0 ? v.reactionRecords.side0 : v.reactionRecords.side1;
      dynamic_cast<PhySideData&>(*list[0]).computeSideValues(pt_EM, v, s, derivatives, false);
    }
    PhySideDataPair& pair = dynamic_cast<PhySideDataPair&>(*v.reactionRecords.pairs[0]);
    const double nDotBeta = pair.setUp(0, v, derivatives);
    pair.nx = nx;
    pair.nt = nt;
    pair.seedIndependentVariables();
    pair.computeSideFluxesADiff();
    pair.computeStar(v, nDotBeta);
    pair.collectValuesAndDerivatives();
    pair.storeStarValues();
    return pair;
  }
};

}  // namespace

TEST(AdrBoundaryType, TableFromTheFlagPair) {
  struct Case {
    int flagHz, flagEy, type;
  } cases[] = {{1, 1, 3}, {1, 0, 1}, {1, 2, 1}, {1, -1, 1}, {2, 0, 3}, {2, 7, 3},
               {0, 0, 4}, {0, 2, 3}, {0, 1, 2},  {0, -1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(PhySideDataPair::boundaryTypeFromFlags(c.flagHz, c.flagEy), c.type)
        << c.flagHz << " " << c.flagEy;
  EXPECT_EQ(qbtest::stopMessageOf([] { PhySideDataPair::boundaryTypeFromFlags(0, 5); }),
            "Invalid flagEy\n");
  EXPECT_EQ(qbtest::stopMessageOf([] { PhySideDataPair::boundaryTypeFromFlags(3, 0); }),
            "Invalid flagHz\n");
  QB_EXPECT_FATAL(PhySideDataPair::boundaryTypeFromFlags(-1, 0), "Invalid flagHz\n");
}

// Conducting sides give the linear Riemann solver: u = Hz, q0 = Ey, C = mu, tau = eps/sigma,
// K = 1/sigma. The star Hz and Ey satisfy the jump conditions of both waves.
TEST_F(AdrPairTest, InteriorRiemannStarsOfAConductingMedium) {
  const SideState a{0.4, 1.1, -0.6, 2.0, 1.0, 1.5};
  const SideState b{-0.3, 0.2, 0.9, 0.5, 2.0, 0.7};
  PhyFieldVals v;
  interiorHolder(v, a, b);
  PhySideDataPair& pair = computeInterior(v, false, 1.0, 0.0);
  EXPECT_TRUE(pair.interior);
  auto z = [](const SideState& s) {
    const double C = s.mu, tau = s.eps / s.sigmaE, K = 1.0 / s.sigmaE;
    return C * std::sqrt(K / C / tau);
  };
  const double uhat = star(v, pf_EMHi, 0, 0), qhat = star(v, pf_EMEi, 0, 0);
  EXPECT_NEAR(qhat - a.ey, -z(a) * (uhat - a.hz), 1e-12);
  EXPECT_NEAR(b.ey - qhat, z(b) * (b.hz - uhat), 1e-12);
  for (int slot = 0; slot < 2; ++slot) {
    const SideState& own = slot == 0 ? a : b;
    EXPECT_EQ(star(v, pf_EMHi, slot, 0), uhat);
    EXPECT_EQ(star(v, pf_EMEi, slot, 0), qhat);
    // EME* = (-q1, q0, 0) with the slot's own q1 = -Ex.
    EXPECT_NEAR(star(v, pf_EME, slot, 0), own.ex, 1e-15);
    EXPECT_EQ(star(v, pf_EME, slot, 1), qhat);
    EXPECT_EQ(star(v, pf_EME, slot, 2), 0.0);
    EXPECT_EQ(star(v, pf_EMH, slot, 2), uhat);
    EXPECT_NEAR(star(v, pf_EMB, slot, 2), own.mu * uhat, 1e-14);
    // EMD*: the slot's relaxation value (tau q*) over K.
    EXPECT_NEAR(star(v, pf_EMD, slot, 1), own.eps * qhat, 1e-13);
  }
  // Without derivatives no record is made.
  EXPECT_TRUE(pair.records[0].empty() && pair.records[1].empty());
  EXPECT_TRUE(pair.indexTable.empty());
}

// The variable standing for Ex enters q1 = -Ex with the derivative -1; the index table names the
// fields the variables stand for.
TEST_F(AdrPairTest, IndexTableAndTheSignOfEx) {
  PhyFieldVals v;
  interiorHolder(v, {0.4, 1.1, -0.6, 2.0, 1.0, 1.5}, {-0.3, 0.2, 0.9, 0.5, 2.0, 0.7});
  PhySideDataPair& pair = computeInterior(v, true, 1.0, 0.0);
  ASSERT_EQ(pair.numIndependent, 6);
  struct Entry {
    int side, phyF, component;
    double sign;
  } expected[] = {{0, pf_EMH, 2, 1}, {0, pf_EME, 1, 1}, {0, pf_EME, 0, -1},
                  {1, pf_EMH, 2, 1}, {1, pf_EME, 1, 1}, {1, pf_EME, 0, -1}};
  for (int j = 0; j < 6; ++j) {
    const PhyFldCComponent& e = pair.indexTable[static_cast<std::size_t>(j)];
    EXPECT_EQ(e.e_Index, expected[j].side) << j;
    EXPECT_EQ(e.phyF, expected[j].phyF) << j;
    EXPECT_EQ(e.index[0], expected[j].component) << j;
    EXPECT_EQ(pair.indexSign[static_cast<std::size_t>(j)], expected[j].sign) << j;
  }
  EXPECT_EQ(pair.qIn[0][1].grad(2), -1.0);
  EXPECT_EQ(pair.qIn[1][1].grad(5), -1.0);
}

// Every derivative record equals central differences of the star value it targets with respect
// to the field component each dependency names; dependencies pruned away have differences below
// the threshold.
TEST_F(AdrPairTest, DerivativeRecordsMatchFiniteDifferences) {
  const SideState a{0.4, 1.1, -0.6, 2.0, 1.0, 1.5};
  const SideState b{-0.3, 0.2, 0.9, 0.5, 2.0, 0.7};
  for (double nt : {0.0, 3.0, -3.0}) {
    PhyFieldVals v;
    interiorHolder(v, a, b);
    PhySideDataPair& pair = computeInterior(v, true, 1.0, nt);
    std::vector<PhyFldCCombination> records[2] = {pair.records[0], pair.records[1]};
    const std::vector<PhyFldCComponent> table = pair.indexTable;
    ASSERT_FALSE(records[0].empty());
    double largest = 0.0;
    for (const auto& list : records)
      for (const PhyFldCCombination& r : list)
        for (double f : r.dependentFactor) largest = std::max(largest, std::fabs(f));
    const double theta = 1e-7 * std::max(1e-5, largest);
    const double h = 1e-6;
    for (const PhyFldCComponent& dep : table) {
      auto starsWith = [&](double d) {
        PhyFieldVals w;
        interiorHolder(w, a, b);
        w.cVal.getFieldValue(PhyFldC(dep.phyF, Val), dep.e_Index)[dep.index[0]] += d;
        computeInterior(w, false, 1.0, nt);
        std::map<std::tuple<int, int, int, int>, double> out;
        for (const auto& list : records)
          for (const PhyFldCCombination& r : list) {
            const PhyFldCComponent& t = r.inputComponent;
            const vTensor<double>& value = w.cVal.getFieldValue(t.key(), t.e_Index);
            const double x = value.getOrder() == 0 ? value[0]
                             : value.getOrder() == 1 ? value(t.index[0])
                                                     : value(t.index[0], t.index[1]);
            out[{t.e_Index, t.phyF, t.index[0], t.index[1]}] = x;
          }
        return out;
      };
      const auto plus = starsWith(h), minus = starsWith(-h);
      for (const auto& list : records)
        for (const PhyFldCCombination& r : list) {
          const PhyFldCComponent& t = r.inputComponent;
          const auto key = std::make_tuple(t.e_Index, static_cast<int>(t.phyF), t.index[0],
                                           t.index[1]);
          const double fd = (plus.at(key) - minus.at(key)) / (2 * h);
          double recorded = 0.0;
          for (std::size_t k = 0; k < r.dependentComponent.size(); ++k) {
            const PhyFldCComponent& c = r.dependentComponent[k];
            if (c.e_Index == dep.e_Index && c.phyF == dep.phyF && c.index[0] == dep.index[0])
              recorded += r.dependentFactor[k];
          }
          if (recorded == 0.0)
            EXPECT_LT(std::fabs(fd), theta + 1e-6) << "pruned " << t << " by " << dep;
          else
            EXPECT_NEAR(recorded, fd, 1e-6) << t << " by " << dep << " nt " << nt;
        }
    }
  }
}

// A boundary facet: the exterior Hz is given (type 1) and q mirrors the interior side.
TEST_F(AdrPairTest, BoundaryFacetWithGivenHz) {
  const SideState a{0.4, 1.1, -0.6, 2.0, 1.0, 1.5};
  PhyFieldVals v;
  v.cellT.ct = boundaryT;
  v.cVal.init(1, 2, false);
  fill(v, 0, a);
  vTensor<double>& ht = v.cVal.getFieldValue(PhyFldC(pf_EMHt, Val), 1);
  ht.setOrderDimType(1, 3, tenFULL);
  ht[2] = 2.5;
  vTensor<double>& et = v.cVal.getFieldValue(PhyFldC(pf_EMEt, Val), 1);
  et.setOrderDimType(1, 3, tenFULL);
  et[1] = -7.0;

  PhySideDataPair pair;
  EXPECT_EQ(qbtest::stopMessageOf([&] { pair.computeStarValues(pt_EM, 0, v, false); }),
            "Flag for Hz (u) is not specified\n");
  vTensor<int>& flags = v.bcFlagVals[PhyFldC(pf_EMH, Val)];
  flags.setOrderDimType(1, 2, tenFULL);
  EXPECT_EQ(qbtest::stopMessageOf([&] { pair.computeStarValues(pt_EM, 0, v, false); }),
            "(flg->numComponents() != EMDIM)\n");
  flags.setOrderDimType(1, 3, tenFULL);
  flags[0] = flags[1] = 0;
  flags[2] = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { pair.computeStarValues(pt_CL, 0, v, false); }),
            "Invalid physics type\n");
  // No records in the holder: the pair makes and owns its own.
  ASSERT_TRUE(pair.computeStarValues(pt_EM, 0, v, false));
  EXPECT_EQ(pair.boundaryType, 1);
  EXPECT_FALSE(pair.interior);
  EXPECT_TRUE(pair.owned[0] && pair.owned[1]);
  // nx = nt = 0: the two-wave test of side 0 holds, so side 0's values come back; with the
  // exterior u given the solution is the side-0 state (upwind).
  EXPECT_EQ(star(v, pf_EMHi, 0, 0), a.hz);
  vTensor<double>* none = nullptr;
  EXPECT_FALSE(v.cVal.findFieldValue(PhyFldC(pf_EMHi, Star), 1, none) && none != nullptr &&
               !none->isEmpty());

  // Given exterior u, two-wave state: the mirrored q and the exterior Hz.
  PhySideDataPair& p2 = pair;
  p2.setUp(0, v, false);
  p2.nx = 1.0;
  p2.nt = 0.0;
  p2.seedIndependentVariables();
  p2.computeStar(v, 0.0);
  p2.collectValuesAndDerivatives();
  const double z = a.mu * std::sqrt((1.0 / a.sigmaE) / a.mu / (a.eps / a.sigmaE));
  const double uhat = p2.roleValues[0][0][0], qhat = p2.roleValues[0][1][0];
  EXPECT_NEAR(uhat, (z * a.hz + z * 2.5 + a.ey - a.ey) / (2 * z), 1e-14);
  EXPECT_NEAR(qhat, (z * z * (a.hz - 2.5) + z * a.ey + z * a.ey) / (2 * z), 1e-14);
}

// Borrowed records stay with their owner; owned ones go with the pair.
TEST(AdrPairOwnership, BorrowedRecordsAreNeverFreed) {
  PhySideData a, b;
  a.fluxMode = 7;
  {
    auto pair = std::make_unique<PhySideDataPair>();
    pair->borrowSides(&a, &b);
    EXPECT_FALSE(pair->owned[0] || pair->owned[1]);
  }
  EXPECT_EQ(a.fluxMode, 7);  // still alive (a delete of a stack object would not survive)
  auto owner = std::make_unique<PhySideDataPair>();
  owner->sides = {{new PhySideData(), new PhySideData()}};
  owner->owned = {{true, true}};
  owner->borrowSides(&a, &b);  // frees the owned ones (leak-checked under the sanitizers)
  EXPECT_EQ(owner->sides[0], &a);
}

// On a boundary facet side 1 mirrors side 0 (same derivative indices); a given exterior u or q
// enters as a constant.
TEST_F(AdrPairTest, BoundarySeedingByType) {
  const SideState a{0.4, 1.1, -0.6, 2.0, 1.0, 1.5};
  struct Case {
    int flagHz, flagEy, type;
    bool uGiven, qGiven;
  } cases[] = {{1, 0, 1, true, false}, {0, 1, 2, false, true}, {2, 0, 3, true, true},
               {0, 0, 4, false, false}};
  for (const Case& c : cases) {
    PhyFieldVals v;
    v.cellT.ct = boundaryT;
    v.cVal.init(1, 2, false);
    fill(v, 0, a);
    vTensor<double>& ht = v.cVal.getFieldValue(PhyFldC(pf_EMHt, Val), 1);
    ht.setOrderDimType(1, 3, tenFULL);
    ht[0] = ht[1] = 0.0;
    ht[2] = 2.5;
    vTensor<double>& et = v.cVal.getFieldValue(PhyFldC(pf_EMEt, Val), 1);
    et.setOrderDimType(1, 3, tenFULL);
    et[0] = 0.0;
    et[1] = -7.0;
    et[2] = 0.0;
    vTensor<int>& hz = v.bcFlagVals[PhyFldC(pf_EMH, Val)];
    hz.setOrderDimType(1, 3, tenFULL);
    hz[0] = hz[1] = 0;
    hz[2] = c.flagHz;
    vTensor<int>& ey = v.bcFlagVals[PhyFldC(pf_EME, Val)];
    ey.setOrderDimType(1, 3, tenFULL);
    ey[0] = ey[2] = 0;
    ey[1] = c.flagEy;
    PhySideDataPair pair;
    pair.setUp(0, v, true);
    ASSERT_EQ(pair.boundaryType, c.type);
    pair.derivatives = true;  // the interior side asks; the exterior record never does
    pair.seedIndependentVariables();
    EXPECT_EQ(pair.numIndependent, 3);
    EXPECT_EQ(pair.uIn[1][0].value, c.uGiven ? 2.5 : a.hz) << c.type;
    EXPECT_EQ(pair.uMap[1][0], c.uGiven ? -1 : 0) << c.type;
    EXPECT_EQ(pair.uIn[1][0].grad.isEmpty(), c.uGiven) << c.type;
    EXPECT_EQ(pair.qIn[1][0].value, c.qGiven ? -7.0 : a.ey) << c.type;
    EXPECT_EQ(pair.qMap[1][0], c.qGiven ? -1 : 1) << c.type;
    // The tangential component keeps the interior's variable with its sign.
    EXPECT_EQ(pair.qIn[1][1].grad(2), -1.0) << c.type;
  }
}

// Copies of a side record are independent of it.
TEST_F(AdrPairTest, SideRecordCopiesOwnTheirValues) {
  PhyFieldVals v;
  interiorHolder(v, {0.4, 1.1, -0.6, 2.0, 1.0, 1.5}, {-0.3, 0.2, 0.9, 0.5, 2.0, 0.7});
  PhySideData a;
  a.computeSideValues(pt_EM, v, 0, false, false);
  std::unique_ptr<PhyReactionRecord> copy = a.clone();
  auto& b = dynamic_cast<PhySideData&>(*copy);
  EXPECT_EQ(b.values[0][0], -0.6);
  EXPECT_EQ(b.coefficient(PhySideData::cK), 0.5);
  b.values[0][0] = 9.0;
  b.coefficients[PhySideData::cK][0] = 7.0;
  EXPECT_EQ(a.values[0][0], -0.6);
  EXPECT_EQ(a.coefficient(PhySideData::cK), 0.5);
  PhySideData moved(std::move(b));
  EXPECT_EQ(moved.values[0][0], 9.0);
}
