// The field values of a point of an integration cell: the set-up per cell kind, the frames and
// request pair of a stage, the sign of the time normal, the accessors and the scaled entries that
// compute their factor.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/element/fieldvaluetestsupport.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsdispatch.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::componentsOf;
using qbtest::entryCount;
using qbtest::request;
using qbtest::scalarOf;
using qbtest::stopMessageOf;
using qbtest::vectorOf;
using V = std::vector<double>;

namespace {

const PhyFldC kU(pf_Vel, Val);
const PhyFldC kOut(pf_Vel, FactorVal);

// Makes an order-0 derivative whose single row has one entry at global index start. The limits are
// half-open: scalarRow(2, 5.0) covers [2, 3) and is read back as tensor()(2).
dTensor scalarRow(int start, double entry) {
  dTensor d;
  d.tensor.setOrderType(0, tenFULL);
  gVector row(start, 1);
  row.values(0) = entry;
  d.tensor() = row;
  d.state = 2;
  d.growLims(start, start + 1);
  return d;
}

// An integration cell of a kind with facet links to the given elements (and an interior link to
// `interior` when given).
struct HandCell {
  // The cell keeps the addresses it is given and the tests pass local elements, so those elements
  // must outlive it. A null interior switches the interior link off, and numFacetIntBase has to
  // match the size of facetsBase.
  PhyIntCellBASE cell;
  HandCell(phyCell_t ct, PhyElementBase* interior, const std::vector<PhyElementBase*>& facets) {
    cell.cellT = PhyCellType(ct, false);
    cell.InteriorInt = interior != nullptr;
    cell.interiorIntBase.eh.peb = interior;
    cell.facetsBase.resize(facets.size());
    for (std::size_t i = 0; i < facets.size(); ++i) cell.facetsBase[i].eh.peb = facets[i];
    cell.numFacetIntBase = static_cast<int>(facets.size());
  }
};

// An interior cell between two elements and a point of it whose geometry has a local frame.
struct TwoSidedPoint {
  PhyElementBase a, b;
  PhyGeomInterface geom;
  // Takes the addresses of a and b, which are therefore declared before it. A copy of this struct
  // would still link to the elements of the original, so the tests use it in place.
  HandCell hc{interiorT, nullptr, {&a, &b}};
  ptCoords point;
  TwoSidedPoint() {
    geom.hasLocalCoord = true;
    // Declared after geom, the point is destroyed first and never outlives the geometry it shares.
    point.gpi.share(&geom);
  }
};

// One value and one derivative in every map of a frame.
void fillEveryMap(PhyElementFields& f) {
  auto side = [](PhySideFields& s) {
    s.eVals[kU] = scalarOf(1.0);
    s.eDValDeI[kU] = scalarRow(0, 1.0);
    for (PhyFldCDValueMap& m : s.eDValDeF) m[kU] = scalarRow(1, 2.0);
  };
  side(f.eI);
  for (PhySideFields& s : f.eF) side(s);
  f.delValF[kU] = scalarOf(1.0);
  f.aveValF[kU] = scalarOf(1.0);
  for (PhyFldCDValueMap& m : f.DdelValF) m[kU] = scalarRow(1, 2.0);
  for (PhyFldCDValueMap& m : f.DaveValF) m[kU] = scalarRow(1, 2.0);
}

// ---- set-up ----

TEST(FieldValuesOfAPoint, SlotsPerCellKind) {
  PhyElementBase a, b, c;
  PhyGeomInterface geom;
  geom.hasLocalCoord = true;
  // The basis is not symmetric, so a transposed copy would swap the 1 and the -1 checked at the
  // end of the loop.
  geom.localCoordBasis = {{0.0, 1.0}, {-1.0, 0.0}};
  struct Case {
    const char* name;
    phyCell_t ct;
    bool interior;
    std::vector<PhyElementBase*> facets;
    int slots;
    bool rotatedSetUp;
  };
  // The slots are the facet elements plus one data slot for boundary and inflow cells: one
  // boundary element gives 1 + 1 = 2, two inflow elements give 2 + 1 = 3, and one outflow element
  // stays at 1.
  const std::vector<Case> cases = {
      {"element interior", interiorT, true, {}, 0, true},
      {"interior facet", interiorT, false, {&a, &b}, 2, true},
      {"boundary facet: an extra data slot", boundaryT, false, {&a}, 2, true},
      {"initial inflow facet: an extra data slot", inflowT, false, {&a}, 2, false},
      {"inflow facet below an earlier element", inflowT, false, {&a, &b}, 3, false},
      {"outflow facet", outflowT, false, {&a}, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HandCell hc(k.ct, k.interior ? &c : nullptr, k.facets);
    ptCoords point;
    point.gpi.share(&geom);
    PhyFieldVals v;
    // The total of 7 fits none of the cases, so finding it again afterwards proves that the set-up
    // left the rotated frame alone, as expected for inflow and outflow cells.
    v.rVal.init(5, 7, false);  // what an earlier point left
    v.initForPoint(&hc.cell, &point);
    const int n = static_cast<int>(k.facets.size());
    EXPECT_EQ(v.cVal.numFElements, n);
    EXPECT_EQ(v.cVal.numFTotal, k.slots);
    EXPECT_EQ(v.cVal.bInterior, k.interior);
    EXPECT_EQ(v.cVal.eF.size(), static_cast<std::size_t>(k.slots));
    // Rows are kept per slot, the data slot included, on the interior side and on every facet
    // side.
    EXPECT_EQ(v.cVal.eI.eDValDeF.size(), static_cast<std::size_t>(k.slots));
    for (const PhySideFields& s : v.cVal.eF) {
      EXPECT_EQ(s.eDValDeF.size(), static_cast<std::size_t>(k.slots));
    }
    if (k.slots > 0) {
      // The jump rows are sized by the real facet elements, so the extra data slot gets none: a
      // boundary cell has 2 slots but 1 entry here.
      EXPECT_EQ(v.cVal.DdelValF.size(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(v.peFacet.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(v.peInterior != nullptr, k.interior);
    EXPECT_EQ(v.rVal.numFTotal, k.rotatedSetUp ? k.slots : 7);
    // One Riemann entry per facet element, and only for the interior and boundary kinds; an inflow
    // or outflow cell must end with none.
    EXPECT_EQ(v.bPPRiemann.size(),
              k.ct == interiorT || k.ct == boundaryT ? static_cast<std::size_t>(n) : 0u);
    EXPECT_EQ(v.localCoordBasis(0, 1), 1.0);
    EXPECT_EQ(v.localCoordBasis(1, 0), -1.0);
    EXPECT_FALSE(v.bStar);
  }
}

TEST(FieldValuesOfAPoint, ANewPointFindsNothingOfThePreviousOneAndAllocatesNothing) {
  TwoSidedPoint setup;
  HandCell& hc = setup.hc;
  ptCoords& point = setup.point;
  PhyFieldVals v;
  // This first set-up may allocate; only the repeated ones inside the loop are measured.
  v.initForPoint(&hc.cell, &point);
  for (int round = 0; round < 3; ++round) {
    fillEveryMap(v.cVal);
    fillEveryMap(v.rVal);
    // Guards the test itself: with nothing filled, the zero counts below would prove nothing.
    ASSERT_GT(entryCount(v.cVal), 0u);
    qbtest::AllocationWatch watch;
    v.initForPoint(&hc.cell, &point);
    EXPECT_EQ(watch.count(), 0u) << round;
    EXPECT_EQ(entryCount(v.cVal), 0u);
    EXPECT_EQ(entryCount(v.rVal), 0u);
    // Asks for the derivative alone, so a stale row would be noticed even if the values were gone.
    EXPECT_FALSE(v.cVal.ComputedValDVal(kU, 0, request(false, true), false));
  }
}

// The set-up skips the maps that hold nothing: a single entry left in any one map, the others
// empty, is still gone after it, in both frames.
TEST(FieldValuesOfAPoint, AnEntryLeftInAnyOneMapIsGoneAtTheNextPoint) {
  TwoSidedPoint setup;
  HandCell& hc = setup.hc;
  ptCoords& point = setup.point;
  struct Case {
    const char* name;
    std::function<void(PhyElementFields&)> fill;
  };
  // Each action touches one map and runs on both frames. The indices vary between the first and
  // last slot, so a clearing loop that ended one slot early would leave an entry behind.
  const std::vector<Case> cases = {
      {"interior values", [](PhyElementFields& f) { f.eI.eVals[kU] = scalarOf(1.0); }},
      {"interior rows of the interior", [](PhyElementFields& f) { f.eI.eDValDeI[kU] = scalarRow(0, 1.0); }},
      {"interior rows of the last facet", [](PhyElementFields& f) { f.eI.eDValDeF[1][kU] = scalarRow(1, 2.0); }},
      {"facet side values", [](PhyElementFields& f) { f.eF[1].eVals[kU] = scalarOf(1.0); }},
      {"facet side rows of the interior", [](PhyElementFields& f) { f.eF[0].eDValDeI[kU] = scalarRow(0, 1.0); }},
      {"facet side rows of a facet", [](PhyElementFields& f) { f.eF[1].eDValDeF[0][kU] = scalarRow(1, 2.0); }},
      {"jumps", [](PhyElementFields& f) { f.delValF[kU] = scalarOf(1.0); }},
      {"averages", [](PhyElementFields& f) { f.aveValF[kU] = scalarOf(1.0); }},
      {"jump rows", [](PhyElementFields& f) { f.DdelValF[1][kU] = scalarRow(1, 2.0); }},
      {"average rows", [](PhyElementFields& f) { f.DaveValF[0][kU] = scalarRow(1, 2.0); }},
  };
  // One holder serves all cases, so each case also starts from what the set-up made of the
  // previous one.
  PhyFieldVals v;
  v.initForPoint(&hc.cell, &point);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(entryCount(v.cVal), 0u);
    ASSERT_EQ(entryCount(v.rVal), 0u);
    k.fill(v.cVal);
    k.fill(v.rVal);
    // Exactly one entry must be present; a second one could cause the clearing that this case
    // wants to see for a single map.
    ASSERT_EQ(entryCount(v.cVal), 1u);
    v.initForPoint(&hc.cell, &point);
    EXPECT_EQ(entryCount(v.cVal), 0u);
    EXPECT_EQ(entryCount(v.rVal), 0u);
  }
}

// The facet flags follow the point's geometry at every point, whether the next geometry has as
// many flags as the last one (copied in place) or not.
TEST(FieldValuesOfAPoint, FacetFlagsAreThoseOfEachPointsGeometry) {
  PhyElementBase a;
  HandCell hc(outflowT, nullptr, {&a});
  // The second set keeps the size but changes the numbers, which would expose flags that were not
  // copied. The later sets go through the sizes 3, 0 and 2, so growing, emptying and refilling are
  // covered too.
  const std::vector<std::vector<int>> flagSets = {{0, 2}, {1, 0}, {1, 0}, {3, 1, 2}, {}, {2, 2}};
  PhyFieldVals v;
  int index = 0;
  for (const std::vector<int>& flags : flagSets) {
    PhyGeomInterface geom;
    geom.picFInfo.flags = flags;
    // The index grows at every point, so a stale one shows even where two neighbouring flag sets
    // are equal.
    geom.picFInfo.index = index;
    ptCoords point;
    point.gpi.share(&geom);
    v.initForPoint(&hc.cell, &point);
    EXPECT_EQ(v.crdFlags.flags, flags);
    EXPECT_EQ(v.crdFlags.index, index);
    ++index;
  }
}

// A holder reused point after point, as an integration cell uses it: every point fills values and
// derivative rows (views of that point's basis rows) of three shapes on both frames, both facet
// slots and the jumps. From the third point on neither initForPoint nor the refill allocates, every
// entry holds the new point's numbers and rows, and after initForPoint nothing of the previous point
// is found by any query.
TEST(FieldValuesOfAPoint, AWarmHolderRefillsValuesAndRowsWithoutAllocatingOrRemembering) {
  TwoSidedPoint setup;
  HandCell& hc = setup.hc;
  ptCoords& point = setup.point;

  struct Key {
    PhyFldC key;
    int order;
    vTensorDims dims;
  };
  // Unused dimensions are -1, and the last place is unused for every key here.
  auto dimsOf = [](int d0, int d1) {
    vTensorDims d(3);
    d = d0, d1, -1;
    return d;
  };
  // The three shapes have 1, 3 and 3 x 2 = 6 components, which is why six basis rows per point are
  // enough.
  const std::vector<Key> keys = {{PhyFldC(pf_T, Val), 0, dimsOf(-1, -1)},
                                 {PhyFldC(pf_Vel, Val), 1, dimsOf(3, -1)},
                                 {PhyFldC(pf_Vel, DX), 2, dimsOf(3, 2)}};
  // The basis rows of two alternating points: row r of point p holds 100 p + r + 0.5 k.
  std::vector<VECTOR> rows[2];
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < 6; ++r) {
      VECTOR row(4);
      for (int k = 0; k < 4; ++k) row(k) = 100.0 * p + r + 0.5 * k;
      rows[p].push_back(row);
    }
  // Components stay below 10 and keys below 3, so each number identifies its origin: point 2, key
  // 1, component 2 gives 2012. A value left over from another point cannot match.
  auto valueAt = [](int round, std::size_t key, int c) { return 1000.0 * round + 10.0 * key + c; };

  // Shapes taken as the field computations take them: order, type, a dimension array at hand.
  auto fillValue = [&](vTensor<double>& v, const Key& k, std::size_t i, int round) {
    // A tensor that already has a shape keeps it and only its numbers are overwritten. An order-0
    // tensor is given no dimensions, since it has none.
    if (v.isEmpty()) {
      v.setOrderType(k.order, tenFULL);
      if (k.order > 0) v.setDimensions(k.dims);
    }
    for (int c = 0; c < v.numComponents(); ++c) v[c] = valueAt(round, i, c);
  };
  auto fillRows = [&](dTensor& d, const Key& k, int round, int start) {
    if (d.tensor.isEmpty()) {
      d.tensor.setOrderType(k.order, tenFULL);
      if (k.order > 0) d.tensor.setDimensions(k.dims);
    }
    d.state = 2;
    for (int c = 0; c < d.numComponents(); ++c) {
      gVector& g = d.tensor[c];
      // Makes the entry a view of the basis row. The limits are set by hand to the four global
      // indices the row stands for.
      g.values.reference(rows[round % 2][static_cast<std::size_t>(c)]);
      g.lims(0) = start;
      g.lims(1) = start + 4;
    }
    d.growLims(start, start + 4);
  };
  // Fills the facet sides and the jumps; the interior side and the averages stay empty. The rows
  // of facet j start at 4 j, so facet 0 covers [0, 4) and facet 1 covers [4, 8).
  auto fillFrame = [&](PhyElementFields& f, int round) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Key& k = keys[i];
      for (PhySideFields& side : f.eF) {
        fillValue(side.eVals[k.key], k, i, round);
        for (int j = 0; j < 2; ++j) fillRows(side.eDValDeF[static_cast<std::size_t>(j)][k.key], k, round, 4 * j);
      }
      fillValue(f.delValF[k.key], k, i, round);
      for (int j = 0; j < 2; ++j) fillRows(f.DdelValF[static_cast<std::size_t>(j)][k.key], k, round, 4 * j);
    }
  };
  const FlagPair both = request(true, true);
  PhyFieldVals v;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("point " + std::to_string(round));
    // The results are kept in plain variables and checked after the block, so that the work of the
    // checks is not counted as allocations of the holder.
    std::uint64_t allocations = 0;
    bool remembered = false;
    {
      const qbtest::AllocationWatch watch;
      v.initForPoint(&hc.cell, &point);
      // The queries must run between the set-up and the refill, since after the refill every key
      // would be found rightly. They cover the same sides that fillFrame writes.
      for (const Key& k : keys)
        for (int e : {0, 1, static_cast<int>(eJumpI)})
          remembered = remembered || v.cVal.hasValue(k.key, e) || v.rVal.hasValue(k.key, e) ||
                       v.ComputedValDVal(k.key, e, 2, request(false, true), false);
      fillFrame(v.cVal, round);
      fillFrame(v.rVal, round);
      allocations = watch.count();
    }
    EXPECT_FALSE(remembered) << "an entry of the previous point is still present";
    // Points 0 and 1 may still allocate while the holder builds up its storage.
    if (round >= 2) {
      EXPECT_EQ(allocations, 0u);
    }

    for (std::size_t i = 0; i < keys.size(); ++i) {
      const PhyFldC& key = keys[i].key;
      for (int e : {0, 1, static_cast<int>(eJumpI)}) {
        EXPECT_TRUE(v.ComputedValDVal(key, e, 2, both, false)) << key << " at " << e;
        // Reads with at, which throws for an absent key instead of creating an empty entry that
        // would hide the fault.
        const vTensor<double>& value = v.cVal.valueMapAt(e).at(key);
        for (int c = 0; c < value.numComponents(); ++c)
          EXPECT_EQ(value[c], valueAt(round, i, c)) << key << " at " << e;
      }
      const dTensor& d = v.rVal.eF[1].eDValDeF[1].at(key);
      EXPECT_EQ(d.lims(0), 4);
      EXPECT_EQ(d.lims(1), 8);
      for (int c = 0; c < d.numComponents(); ++c) {
        // Equal addresses show that the entry views the row of this point and holds no copy of it.
        EXPECT_EQ(d.tensor[c].values.data(), rows[round % 2][static_cast<std::size_t>(c)].data());
        // Global index 6 is place 6 - 4 = 2 of the row, which adds 0.5 * 2 = 1. For point 1 and
        // component 3 this gives 100 + 3 + 1 = 104.
        EXPECT_EQ(d.tensor[c](6), 100.0 * (round % 2) + c + 1.0);
      }
    }
  }
  // Every query of the next point answers "missing".
  v.initForPoint(&hc.cell, &point);
  for (const Key& k : keys) {
    for (int e : {0, 1}) {
      vTensor<double>* found = nullptr;
      EXPECT_FALSE(v.cVal.findFieldValue(k.key, e, found));
      EXPECT_FALSE(v.cVal.eF[static_cast<std::size_t>(e)].hasDValueFacetDep(k.key, e));
      vTensor<double>* value = nullptr;
      dTensor* derivative = nullptr;
      FlagPair missing;
      // The lookup also reports which halves of the request are absent; here both are.
      EXPECT_FALSE(v.rVal.lookupValDVal(k.key, e, e, both, value, derivative, missing));
      EXPECT_TRUE(missing.first && missing.second);
    }
    EXPECT_FALSE(v.ComputedValDVal(k.key, eJumpI, 2, both, false));
  }
}

TEST(FieldValuesOfAPoint, SetUpNeedsThePoint) {
  PhyElementBase a;
  HandCell hc(outflowT, nullptr, {&a});
  // Only the point is null. The constructor must stop with this exact text, so no holder comes
  // into being.
  EXPECT_EQ(stopMessageOf([&] { PhyFieldVals v(&hc.cell, nullptr); }),
            "ptCoord must have been sent to the function, if under some circumstances "
            "legitimately this is not needed can uncomment this error and use the line below\n");
}

TEST(FieldValuesOfAPoint, AuxiliaryHoldersComeInATwo) {
  PhyElementFields f;
  EXPECT_TRUE(f.auxTensorHolders.empty());
  f.ensureAuxTensorHolders();
  ASSERT_EQ(f.auxTensorHolders.size(), 2u);
  for (const auto& h : f.auxTensorHolders) {
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->flag);
    for (const vTensor<double>& t : h->tensors) EXPECT_TRUE(t.isEmpty());
  }
  // The flag serves as a marker. If it survives the next call, the holders were kept.
  f.auxTensorHolders[0]->flag = true;
  f.ensureAuxTensorHolders();  // exactly two: kept
  EXPECT_TRUE(f.auxTensorHolders[0]->flag);
  // Any size other than two leads to a fresh pair. The cleared flag shows that the surplus holder
  // was not simply cut off while the first two stayed.
  f.auxTensorHolders.resize(3);
  f.ensureAuxTensorHolders();
  ASSERT_EQ(f.auxTensorHolders.size(), 2u);
  EXPECT_FALSE(f.auxTensorHolders[0]->flag);
}

// ---- stage queries ----

class StageQueryTest : public ::testing::Test {
protected:
  // Sets up a run with two sub-configurations whose frame tables have entries for stages 0 to 4,
  // all Cartesian at first. The tests overwrite single entries, and a stage beyond 4 has none.
  StageQueryTest() : run(1, true, 2) {
    for (int i = 0; i < 2; ++i) {
      DiffForm::WeakFormTerms& terms = run.sub(i).weakFormTerms;
      terms.interiorCoordSystem.assign(5, 0);
      terms.coordSystem.assign(5, std::vector<int>(5, 0));
    }
  }
  // An element with one test physics per listed sub-configuration.
  std::unique_ptr<PhyElementBase> elementOf(const std::vector<int>& subConfigs) {
    auto e = std::make_unique<PhyElementBase>();
    for (int s : subConfigs) {
      auto* p = new qbtest::ScalarTestPhysics();
      p->subConfigIndex = s;
      e->physics.push_back(p);  // the element deletes it
    }
    // The count is stored apart from the list and has to be kept equal to its length.
    e->numPhysics = static_cast<int>(subConfigs.size());
    return e;
  }
  qbtest::ScopedScalarPhysics scoped;
  qbtest::ElementRun run;
};

TEST_F(StageQueryTest, FramesOfAStage) {
  const int stage = 2;
  struct Case {
    const char* name;
    bool interior;
    phyCell_t ct;
    BndryFT bndry;
    std::vector<int> frames;  // per sub-configuration
    int expected;
  };
  // Expected 0 means the Cartesian frame alone and 2 means both frames. One rotated
  // sub-configuration is enough for 2, and a reflecting boundary needs both even where the weak
  // form is Cartesian throughout.
  const std::vector<Case> cases = {
      {"interior, all Cartesian", true, interiorT, noneBndryT, {0, 0}, 0},
      {"interior, all rotated: both", true, interiorT, noneBndryT, {1, 1}, 2},
      {"interior, differing: both", true, interiorT, noneBndryT, {0, 1}, 2},
      {"facet, all Cartesian", false, interiorT, noneBndryT, {0, 0}, 0},
      {"facet, differing: both", false, interiorT, noneBndryT, {0, 1}, 2},
      {"reflecting boundary, all Cartesian: both", false, boundaryT, reflectionBndryT, {0, 0}, 2},
      {"prescribed boundary, all Cartesian", false, boundaryT, prescribedBndryT, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 2; ++i) {
      DiffForm::WeakFormTerms& terms = run.sub(i).weakFormTerms;
      // Both tables receive the frame of the case, one for the interior and one per cell kind for
      // facets, so entries of the previous case cannot leak in.
      terms.interiorCoordSystem[stage] = c.frames[static_cast<std::size_t>(i)];
      terms.coordSystem[stage][c.ct] = c.frames[static_cast<std::size_t>(i)];
    }
    std::unique_ptr<PhyElementBase> both = elementOf({0, 1});
    std::unique_ptr<PhyElementBase> first = elementOf({0});
    std::unique_ptr<PhyElementBase> second = elementOf({1});
    std::unique_ptr<HandCell> hc;
    if (c.interior) hc = std::make_unique<HandCell>(c.ct, both.get(), std::vector<PhyElementBase*>{});
    else if (c.ct == boundaryT) hc = std::make_unique<HandCell>(c.ct, nullptr, std::vector<PhyElementBase*>{both.get()});
    else hc = std::make_unique<HandCell>(c.ct, nullptr, std::vector<PhyElementBase*>{first.get(), second.get()});
    hc->cell.bndryT = c.bndry;
    // This point has no geometry attached, so the mode has to follow from the cell and the weak
    // forms.
    ptCoords point;
    PhyFieldVals v;
    v.initForPoint(&hc->cell, &point);
    EXPECT_EQ(v.getRotationMode(stage), c.expected);
  }
  // A stage without a frame entry stops.
  std::unique_ptr<PhyElementBase> e = elementOf({0});
  // Stage 7 lies beyond the five entries of the table; the stop must name the sub-configuration,
  // the stage and the interior.
  HandCell hc(interiorT, e.get(), {});
  ptCoords point;
  PhyFieldVals v;
  v.initForPoint(&hc.cell, &point);
  EXPECT_EQ(stopMessageOf([&] { v.getRotationMode(7); }),
            "the weak form of sub-configuration 0 has no frame for stage 7 of the interior\n");
}

TEST_F(StageQueryTest, RequestPairOfAStageComesFromThePatch) {
  PhyPatch patch;
  // The index into these pairs is not the stage number: index 1 asks for derivatives only, yet
  // stage 1 is expected to want both. Index 2 is left as the patch starts it.
  patch.runOptions.stageFlagPairs[0] = ValDValReq{true, true};
  patch.runOptions.stageFlagPairs[1] = ValDValReq{false, true};
  patch.runOptions.stageFlagPairs[3] = ValDValReq{true, false};
  std::unique_ptr<PhyElementBase> e = elementOf({0});
  e->pPatch = &patch;
  HandCell hc(interiorT, e.get(), {});
  ptCoords point;
  PhyFieldVals v;
  v.initForPoint(&hc.cell, &point);
  const std::vector<std::pair<int, std::pair<bool, bool>>> cases = {
      {0, {true, true}}, {1, {true, true}}, {2, {false, true}},
      {3, {true, false}}, {4, {true, false}}, {9, {true, true}}};
  for (const auto& c : cases) {
    const FlagPair f = v.getStageComputeFlags(c.first);
    EXPECT_EQ(f.first, c.second.first) << c.first;
    EXPECT_EQ(f.second, c.second.second) << c.first;
  }
  // The patch is a local object, so the link is cut before the element is destroyed.
  e->pPatch = nullptr;
}

TEST_F(StageQueryTest, TimeNormalSign) {
  const CoordinateFacts facts = currentCoordinateFacts();
  ASSERT_TRUE(facts.hasTime);
  ASSERT_GE(facts.timeIndex, 0);
  PhyElementBase a;
  HandCell hc(boundaryT, nullptr, {&a});
  PhyGeomInterface geom;
  geom.resizeFacets(1, 1);
  // A reference into the facet form. It stays valid because the facets are not resized again after
  // this.
  VECTOR& normal = geom.facet_dForms[0].sdxAll;
  normal.resize(2);
  struct Case {
    const char* name;
    double nx, nt;
    bool vertical;
    int expected;
  };
  // The answer is 1 for a positive time component, 0 for a negative one and -1 for a vertical
  // facet. The last case stores 0.5, which would give 1 if the flag were not looked at first.
  const std::vector<Case> cases = {
      {"time component positive", 0.6, 0.8, false, 1},
      {"time component negative", 0.6, -0.8, false, 0},
      {"vertical facet, whatever the stored time component", 1.0, 0.5, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    normal = c.nx, c.nt;
    // The split by coordinate part, which the time component is read from.
    PhyFacetForm& form = geom.facet_dForms[0];
    // Each coordinate part gets a piece with one entry: nt for the time part and nx for any other.
    form.sdxi.resize(static_cast<std::size_t>(facts.numParts));
    for (int part = 0; part < facts.numParts; ++part) {
      VECTOR& piece = form.sdxi[static_cast<std::size_t>(part)];
      piece.resize(1);
      piece = part == facts.timeIndex ? c.nt : c.nx;
    }
    // The geometry is shared by the cases, so the flags are cleared before a vertical case marks
    // its time part with 2. This comes before initForPoint, which takes the flags over into the
    // holder.
    geom.picFInfo.flags.assign(static_cast<std::size_t>(facts.numParts), 0);
    if (c.vertical) geom.picFInfo.flags[static_cast<std::size_t>(facts.timeIndex)] = 2;
    ptCoords point;
    point.gpi.share(&geom);
    PhyFieldVals v;
    v.initForPoint(&hc.cell, &point);
    EXPECT_EQ(v.getTimeNormalSign(0), c.expected);
  }
}

// ---- access ----

TEST(FieldValueAccess, BlocksAndEntriesBySide) {
  // The last argument of the accessors picks the frame, 0 for cVal and 1 for rVal. For derivatives
  // the index before it names the facet the row depends on, and -1 stands for the interior.
  // Writing through the returned reference creates the entry, which is then read from the map
  // itself.
  PhyFieldVals v;
  v.cVal.init(2, 2, true);
  v.rVal.init(2, 2, true);
  v.getFieldValue(pf_Vel, Val, 1, 0) = scalarOf(3.0);
  EXPECT_EQ(v.cVal.eF[1].eVals[kU](), 3.0);
  v.getFieldValue(pf_Vel, Val, eJumpI, 1) = scalarOf(4.0);
  EXPECT_EQ(v.rVal.delValF[kU](), 4.0);
  v.getFieldDValue(pf_Vel, Val, eAveI, 1, 0) = scalarRow(2, 5.0);
  EXPECT_EQ(v.cVal.DaveValF[1][kU].tensor()(2), 5.0);
  v.getFieldDValue(pf_Vel, Val, 0, -1, 0) = scalarRow(0, 6.0);
  EXPECT_EQ(v.cVal.eF[0].eDValDeI[kU].tensor()(0), 6.0);
  (*v.getElementFields(eAveI, 0).eVals)[kOut] = scalarOf(7.0);
  EXPECT_EQ(v.cVal.aveValF[kOut](), 7.0);
  // Jumps have no rows with respect to the interior, so the block holds a null pointer there and
  // callers have to test it.
  EXPECT_TRUE(v.getElementFields(eJumpI, 0).eDValDeI == nullptr);
  EXPECT_EQ(v.cVal.getDValueMap(eJumpI, 0).size(), 0u);
  EXPECT_EQ(v.cVal.getDValueMap(eInteriorI, -1).size(), 0u);
  vTensor<double>* found = nullptr;
  EXPECT_TRUE(v.cVal.findFieldValue(kU, 1, found));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)(), 3.0);
  // The size is taken before the failed search, because a lookup with operator[] would add an
  // empty entry and later make the value seem computed.
  const std::size_t before = v.cVal.eI.eVals.size();
  EXPECT_FALSE(v.cVal.findFieldValue(kOut, eInteriorI, found));
  EXPECT_EQ(v.cVal.eI.eVals.size(), before);  // nothing created

  PhyElementFields& f = v.cVal;
  // Each pair is a wrong index and the exact stop text. With two facets the valid sides end at 1,
  // so 2 fails. A jump cannot take -1 for its rows, though a facet side can. The texts differ by a
  // blank before the exclamation mark depending on the function that stops.
  const std::vector<std::pair<std::function<void()>, std::string>> stops = {
      {[&] { f.atIndex(eItself); }, "invalid e_Index!\n"},
      {[&] { f.atIndex(2); }, "invalid e_Index!\n"},
      {[&] { f.getFieldValue(kU, eItself); }, "invalid e_Index !\n"},
      {[&] { f.getFieldDValue(kU, eJumpI, -1); }, "invalid e_Index!\n"},
      {[&] { f.getFieldDValue(kU, eItself, 0); }, "invalid e_Index !\n"},
      {[&] { f.getFieldDValue(kU, 0, 5); }, "invalid e_Index !\n"},
      {[&] { f.getDValueMap(eJumpI, -1); }, "invalid eDeFIndex!\n"},
      {[&] { f.getDValueMap(0, -2); }, "invalid eDeFIndex!\n"},
      {[&] { f.getDValueMap(-5, 0); }, "invalid e_Index!\n"},
      {[&] { f.findFieldValue(kU, -5, found); }, "invalid e_Index !\n"},
  };
  for (std::size_t i = 0; i < stops.size(); ++i)
    EXPECT_EQ(stopMessageOf(stops[i].first), stops[i].second) << i;
}

// ---- scaled entries whose factor is computed where missing ----

struct DensityProbe {
  // Records how the density was asked for. The start value -99 is no index used here, so an
  // untouched field is easy to tell from a real request.
  int calls = 0;
  int e_Index = -99;
  int rT = -99;
};
// Kept outside the physics object because the element owns and deletes that object; each test
// using it has to reset it first.
DensityProbe gDensity;

// The test physics that also computes a density of 2.5 on the side asked for.
class DensityPhysics : public qbtest::ScalarTestPhysics {
public:
  void Compute_Val_Rho(ptCoords&, PhyFieldVals& fldVals, CellBasisValues&, int e_Index,
                       ValDValReq req, int rT) override {
    // Counts every call, also one that writes nothing because no value is asked for or rT is 1.
    ++gDensity.calls;
    gDensity.e_Index = e_Index;
    gDensity.rT = rT;
    if (req.value && rT != 1) fldVals.cVal.eF[static_cast<std::size_t>(e_Index)].eVals[PhyFldC(pf_Rho, Val)] = scalarOf(2.5);
  }
};

TEST(FieldValuesOfAPoint, DensityFactorComesFromTheNeighbourOfInflowSlotOne) {
  fillPhyComputeTables();
  qbtest::ScopedScalarPhysics scoped;
  gDensity = DensityProbe();
  PhyElementBase active, earlier;  // the active element has no physics: asking it would stop
  earlier.physics.push_back(new DensityPhysics());
  earlier.numPhysics = 1;
  // Tells the neighbour that its physics number 0 supplies the density; a lookup by field slot
  // leads to DensityPhysics.
  earlier.fld2phy[static_cast<std::size_t>(phyFieldSlot(pf_Rho))] = 0;
  HandCell hc(inflowT, nullptr, {&active, &earlier});
  ptCoords point;
  CellBasisValues basis;
  PhyFieldVals v;
  v.initForPoint(&hc.cell, &point);
  ASSERT_EQ(v.cVal.numFTotal, 3);
  // The velocity is put in place beforehand, so the density factor is the only thing left to
  // compute.
  v.cVal.eF[1].eVals[kU] = vectorOf({1.0, -2.0});
  // The first round computes the density on side 1 and scales the velocity: 2.5 * {1, -2} = {2.5,
  // -5}. The second round repeats the request and must not ask the physics again.
  for (int round = 0; round < 2; ++round)
    v.computeIfMissing_F7(point, basis, kOut, kU, request(true, false), 1, 0, false);
  EXPECT_EQ(gDensity.calls, 1);  // present the second time
  EXPECT_EQ(gDensity.e_Index, 1);
  EXPECT_EQ(gDensity.rT, 0);
  EXPECT_EQ(componentsOf(v.cVal.eF[1].eVals[kOut]), (V{2.5, -5.0}));
  // Averages, unlike a single side, have no computation for an absent scaled entry, so the request
  // stops with this exact text.
  EXPECT_EQ(stopMessageOf([&] {
              v.computeIfMissing_F7(point, basis, kOut, kU, request(true, false), eAveI, 0, false);
            }),
            "need to compute jump or average for pfcC, I'm not doing it now (need to add it to "
            "the code!\n");
}

}  // namespace
