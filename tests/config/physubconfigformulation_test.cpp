/*
 * Checks how a sub-configuration builds its formulation data: star and integration tables, facet
 * frames, derivative needs, FEM terms, exact-solution orders and field requests. Each test fills
 * the public members of its own TestSubConfig, calls the method under test and compares the
 * members and output arguments it leaves behind, so no state passes between tests. The
 * tensor-field makers and numberOfAPFields drive most of the field tests, and the two must agree
 * before a call. The tests of configured requests also need a run, whose field-to-owner map must
 * be filled before requests can be resolved. Failures are compared word for word through the text
 * that stopMessageOf returns.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellselectiveprinting.h"
#include "support/testsupport.h"
#include "subconfigtestsupport.h"

using namespace qb;
using qbtest::TestSubConfig;

namespace {

// ---- integration flags and star tables ----

TEST(SubConfigFormulation, StarTableTakesInteriorOptionAndBoundaryColumn) {
  TestSubConfig sub;
  sub.starOptInteriorFacet = starAve;
  sub.starOptBoundaryFacet = starTrace;
  std::vector<fCrdSys> facet;
  // Starts rotated so that the last check proves the call overwrites the caller's interior frame
  // with the Cartesian one.
  fCrdSys interior = rotSys;
  sub.setIntFacetFlags(facet, interior);
  ASSERT_EQ(sub.starT.size(), 5u);
  for (int stage = 0; stage < 5; ++stage) {
    ASSERT_EQ(sub.starT[stage].size(), 5u);
    // Cell types 0 to 3 take the interior option; column 4 is the boundary one and is checked on
    // its own below.
    for (int cellType = 0; cellType < 4; ++cellType)
      EXPECT_EQ(sub.starT[stage][cellType], starAve) << stage << " " << cellType;
    EXPECT_EQ(sub.starT[stage][4], starTrace) << stage;
  }
  EXPECT_EQ(sub.stageFlags, (std::vector<int>{0, 0, 1, 1, 0}));
  EXPECT_EQ(interior, cartSys);
}

TEST(SubConfigFormulation, FacetIntegralsFollowTheNonlinearSwitch) {
  struct Case {
    int nonlinear;
    std::vector<std::vector<int>> flags;
  };
  const std::vector<int> none(5, 0), all(5, 1);
  // Only the first stage row depends on the switch: entries 1, 3 and 4 are on when nonlinear, and
  // the row is zero when linear. Stages 2 and 3 are fully on and stages 1 and 4 off either way,
  // the same pattern as stageFlags.
  const std::vector<Case> cases = {
      {1, {{0, 1, 0, 1, 1}, none, all, all, none}},
      {0, {none, none, all, all, none}},
      // Any non-zero value counts as nonlinear.
      {2, {{0, 1, 0, 1, 1}, none, all, all, none}},
  };
  for (const Case& c : cases) {
    TestSubConfig sub;
    sub.is_nonlinear = c.nonlinear;
    // Both entries start false, so the check after the call shows that it turns them on in the
    // linear case too.
    sub.vs_intSPreAssembly = {{false, false}};
    std::vector<fCrdSys> facet;
    fCrdSys interior = cartSys;
    sub.setIntFacetFlags(facet, interior);
    EXPECT_EQ(sub.intFacetFlags, c.flags) << c.nonlinear;
    EXPECT_TRUE(sub.vs_intSPreAssembly[0] && sub.vs_intSPreAssembly[1]);
  }
}

TEST(SubConfigFormulation, FacetFramesTakeTheStarFrameOnSharedFacets) {
  struct Case {
    int starCrdSys;
    std::vector<fCrdSys> before;
    std::vector<fCrdSys> after;
  };
  // The last two entries follow starCrdSys: 0 gives cartSys, 1 gives rotSys and 2 gives
  // rotNotDecided. An empty list grows to five entries with a Cartesian entry 0. In the last case
  // a list of three is extended to five, its entry 0 stays rotated and its entries 1 and 2 are
  // reset.
  const std::vector<Case> cases = {
      {0, {}, {cartSys, cartSys, cartSys, cartSys, cartSys}},
      {1, {}, {cartSys, cartSys, cartSys, rotSys, rotSys}},
      {2, {}, {cartSys, cartSys, cartSys, rotNotDecided, rotNotDecided}},
      // Entry 0 is the caller's; the inflow and outflow frames are always Cartesian.
      {1, {rotSys, rotSys, rotSys}, {rotSys, cartSys, cartSys, rotSys, rotSys}},
  };
  for (const Case& c : cases) {
    TestSubConfig sub;
    sub.starCrdSys = c.starCrdSys;
    std::vector<fCrdSys> facet = c.before;
    fCrdSys interior = rotSys;
    sub.setIntFacetFlags(facet, interior);
    EXPECT_EQ(facet, c.after) << c.starCrdSys;
    EXPECT_EQ(interior, cartSys);
  }
}

TEST(SubConfigFormulation, FormulationIntegratesEverywhereWithTheRunsDerivativeNeeds) {
  auto run = qbtest::makeRun();
  TestSubConfig sub;
  // The run must be attached before setupFormulation; the orphan at the end of this test shows
  // that the call stops without one.
  sub.pConf = run.get();
  sub.setupFormulation();
  EXPECT_TRUE(sub.intInterior);
  EXPECT_TRUE(sub.intFacet);
  // Two coordinate parts, space (0) and time (1): the interior needs the value and the first
  // derivatives in both, the facets the value only.
  EXPECT_EQ(sub.interiorCompL.computeH, 1);
  EXPECT_EQ(sub.interiorCompL.computeDH, (std::vector<int>{1, 1}));
  EXPECT_EQ(sub.interiorCompL.computeDerOrderMax, 1);
  EXPECT_EQ(sub.facetCompL.computeH, 1);
  EXPECT_EQ(sub.facetCompL.computeDerOrderMax, 0);
  EXPECT_EQ(sub.facetCompL.computeDH, (std::vector<int>{0, 0}));

  TestSubConfig orphan;
  EXPECT_EQ(qbtest::stopMessageOf([&] { orphan.setupFormulation(); }),
            "the sub-configuration belongs to no run configuration\n");
}

// ---- descriptors, statistics fields and FEM terms ----

TEST(SubConfigFormulation, DescriptorListsCopyTheOwnDescriptors) {
  TestSubConfig sub;
  sub.descData.pDescriptors = {qbtest::descriptorOf(3), qbtest::descriptorOf(7)};
  // Both output lists start non-empty, so the checks tell replacing from appending: the first must
  // end up equal to the own descriptors, and the second must be emptied.
  std::vector<GPDescriptor> first{qbtest::descriptorOf(1)}, second{qbtest::descriptorOf(2)};
  sub.getDescriptorLists(first, second);
  EXPECT_EQ(first, sub.descData.pDescriptors);
  EXPECT_TRUE(second.empty());
  // Passing the very list leaves it whole.
  sub.getDescriptorLists(sub.descData.pDescriptors, second);
  // Source and destination are the same vector here. Clearing the destination before copying would
  // lose both descriptors, which the size check would catch.
  ASSERT_EQ(sub.descData.pDescriptors.size(), 2u);
  EXPECT_EQ(sub.descData.pDescriptors[1].getFlag(), 7);
}

// Builds a maker whose flux field is always the field number plus one, so field 9 has flux 10 and
// the tests can derive the expected flux. A tDim of -1 leaves the extent to the caller.
phyTensorFieldMaker makerOf(int field, int tDim, int tOrder, int tType) {
  phyTensorFieldMaker maker;
  maker.phyFld = static_cast<phyF>(field);
  maker.phyFldFlux = static_cast<phyF>(field + 1);
  maker.tDim = tDim;
  maker.tOrder = tOrder;
  maker.tType = tType;
  return maker;
}

TEST(SubConfigFormulation, StatisticsFieldsAreTheInterpolatedFieldsInOrder) {
  TestSubConfig sub;
  // The field numbers 9, 10, 2 are not in ascending order, so a result that had been sorted would
  // fail the comparison.
  sub.phyTenMaker = {makerOf(9, -1, 0, 0), makerOf(10, -1, 1, 0), makerOf(2, -1, 1, 0)};
  sub.apFields = {9, 10, 2};
  sub.numberOfAPFields = 3;
  // Non-zero starting values show that setStatisticsFields resets both divergence counts.
  sub.numDivBasePhyFldStat = 4;
  sub.numDivExtPhyFldStat = 5;
  sub.setStatisticsFields();
  EXPECT_EQ(sub.numFlds4Statistics, 3);
  EXPECT_EQ(sub.flds4Statistics, (std::vector<phyF>{phyF(9), phyF(10), phyF(2)}));
  EXPECT_EQ(sub.numDivBasePhyFldStat, 0);
  EXPECT_EQ(sub.numDivExtPhyFldStat, 0);

  // One more than the three entries available, so the call has to stop rather than read past the
  // end.
  sub.numberOfAPFields = 4;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.setStatisticsFields(); }),
            "numberOfAPFields 4 exceeds the 3 interpolated fields\n");
}

TEST(SubConfigFormulation, EveryFEMTermRequestsItsFieldOnTheElement) {
  TestSubConfig sub;
  sub.phyTenMaker = {makerOf(9, -1, 0, 0), makerOf(10, -1, 1, 0)};
  sub.numberOfAPFields = 2;
  sub.addFEMTermFieldRequests();
  const FieldRequestSet& set = sub.fieldRequests[2];
  ASSERT_EQ(set.requests.size(), 2u);
  EXPECT_EQ(set.requests[0], FieldRequest(9, 0, -4, oo_off, -1));
  EXPECT_EQ(set.requests[1], FieldRequest(10, 0, -4, oo_off, -1));
  // The total is 2 although the second maker has order 1, so these requests are not expanded by
  // tensor component.
  EXPECT_EQ(set.numValues, 2);
  // The FEM-term requests go to set 2 alone; the other three sets must stay untouched.
  for (std::size_t k : {0u, 1u, 3u}) EXPECT_TRUE(sub.fieldRequests[k].requests.empty()) << k;
}

TEST(SubConfigFormulation, FEMTermShapesTheTensorAfterItsEntry) {
  TestSubConfig sub;
  sub.phyTenMaker = {makerOf(9, -1, 1, 0), makerOf(3, 2, 2, 1)};
  sub.numberOfAPFields = 2;
  struct Case {
    int index;
    int dimension;
    int order;
    int components;
    phyF field;
  };
  // A single-basis field takes the caller's dimension; a tensor field its own extent, stored
  // symmetric.
  for (const Case& c : std::vector<Case>{{0, 3, 1, 3, phyF(9)}, {1, 3, 2, 3, phyF(3)}}) {
    // For index 0 the order is 1 and the caller's dimension 3 gives 3 components. For index 1 the
    // maker's own extent 2 wins over the caller's 3: a symmetric 2 by 2 tensor stores 2*3/2 = 3
    // components, where extent 3 would give 6.
    phyTensorFieldMaker* entry = nullptr;
    vTensor<double> tensor;
    phyF field = phyF(0), flux = phyF(0);
    sub.getFEMTerm(nullptr, c.index, c.dimension, entry, tensor, field, flux);
    // The returned entry points into phyTenMaker itself and is not a copy, so growing or replacing
    // that vector would leave it dangling.
    EXPECT_EQ(entry, &sub.phyTenMaker[c.index]);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(flux, static_cast<phyF>(c.field + 1));
    EXPECT_EQ(tensor.getOrder(), c.order);
    EXPECT_EQ(tensor.numComponents(), c.components);
  }
  EXPECT_EQ(sub.getNumFEMTerms(), 2);
  EXPECT_EQ(sub.getFieldIndex(nullptr, 0, 3, nullptr), 5);

  phyTensorFieldMaker* entry = nullptr;
  vTensor<double> tensor;
  phyF field = phyF(0), flux = phyF(0);
  // With two terms the valid indices are 0 and 1, so 2 is the first one that must be rejected.
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { sub.getFEMTerm(nullptr, 2, 3, entry, tensor, field, flux); }),
            "FEM term 2 is not one of the 2 tensor fields\n");
}

// A specific record whose term of order 1 has the caller's extent.
std::unique_ptr<PhySubConfigSpecific> specificWithTerm(int field) {
  auto record = std::make_unique<PhySubConfigSpecific>();
  PhySpecificTerm term;
  term.tOrder = 1;
  term.tDim = -1;
  term.tType = 0;
  term.field = PhyFldC(field, 0);
  record->terms.push_back(term);
  return record;
}

TEST(SubConfigFormulation, SpecificTermsComputeTheirComponentCountOnce) {
  TestSubConfig sub;
  // The second maker carries field 60 while the specific term below carries 61, so the test can
  // tell which of the two supplies the reported field.
  sub.phyTenMaker = {makerOf(9, -1, 0, 0), makerOf(60, -1, 1, 0)};
  sub.numberOfAPFields = 1;
  sub.fieldIndexBase = 1;
  sub.specifics[4] = specificWithTerm(61);

  phyTensorFieldMaker* entry = nullptr;
  vTensor<double> tensor;
  phyF field = phyF(0), flux = phyF(0);
  // Below the interpolated fields the base terms answer, whatever the specific number.
  sub.getFEMTermWithSpecifics(nullptr, 99, 0, 2, entry, tensor, field, flux);
  // No record exists for number 99, and looking up a missing number stops the run, so the base
  // path must answer before any lookup.
  EXPECT_EQ(entry, &sub.phyTenMaker[0]);
  EXPECT_EQ(field, phyF(9));

  sub.getFEMTermWithSpecifics(nullptr, 4, 1, 3, entry, tensor, field, flux);
  // Index 1 minus the one interpolated field selects specific term 0. The shape entry comes from
  // the maker list, but the field reported is the term's own.
  EXPECT_EQ(entry, &sub.phyTenMaker[1]);
  EXPECT_EQ(field, phyF(61));
  // The call writes into the stored record: the open extent -1 becomes the caller's 3, and order 1
  // then gives 3 components.
  const PhySpecificTerm& term = sub.specifics[4]->terms[0];
  EXPECT_EQ(term.tDim, 3);
  EXPECT_EQ(term.numComponents, 3);
  EXPECT_EQ(tensor.getOrder(), 1);
  EXPECT_EQ(tensor.numComponents(), 3);

  // The count is kept: a later dimension no longer changes it.
  sub.getFEMTermWithSpecifics(nullptr, 4, 1, 2, entry, tensor, field, flux);
  // The first dimension used therefore fixes the term for as long as the record lives; a different
  // extent needs a fresh record.
  EXPECT_EQ(sub.specifics[4]->terms[0].numComponents, 3);
  EXPECT_EQ(tensor.numComponents(), 3);
}

TEST(SubConfigFormulation, SpecificTermLookupFailures) {
  TestSubConfig sub;
  // With a single maker, specific term 0 exists but its tensor field 1 does not, which the last
  // check relies on.
  sub.phyTenMaker = {makerOf(9, -1, 0, 0)};
  sub.numberOfAPFields = 1;
  sub.specifics[4] = specificWithTerm(61);
  phyTensorFieldMaker* entry = nullptr;
  vTensor<double> tensor;
  phyF field = phyF(0), flux = phyF(0);
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              sub.getFEMTermWithSpecifics(nullptr, 5, 1, 3, entry, tensor, field, flux);
            }),
            "could not find the given specific number (material) in the map\n");
  // Index 2 minus the one interpolated field is specific term 1, while the record holds only term
  // 0.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              sub.getFEMTermWithSpecifics(nullptr, 4, 2, 3, entry, tensor, field, flux);
            }),
            "specific term 1 of number 4 is not one of its 1 terms\n");
  // The base record's field index lies beyond its own tensor fields.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              sub.getFEMTermWithSpecifics(nullptr, 4, 1, 3, entry, tensor, field, flux);
            }),
            "the specific term's tensor field 1 is not one of the 1 tensor fields\n");
}

// ---- exact-solution orders ----

struct OrderCase {
  const char* name;
  // Only the value 1 selects the generated load here; with 2 the reference mode still decides.
  int genLoadT;
  // Only the value 1 selects the reference solution; with 2 the polynomial field supplies the
  // order.
  int refMode;
  int polyOrder;  // -1: no polynomial solution field
  int expected[4];  // result, initial, boundary, source
  // The two methods differ when there is no exact data: this one returns 0 and leaves the source
  // argument alone, so 77 survives, while the other returns -1 and writes -1 to all its outputs.
  int single[2];    // getExactSolutionOrder: result, source out (starting at 77)
};

TEST(SubConfigFormulation, ExactSolutionOrdersBySource) {
  const std::vector<OrderCase> cases = {
      {"no exact data", 0, 0, -1, {-1, -1, -1, -1}, {0, 77}},
      {"generated polynomial load", 1, 0, 4, {4, 4, 4, 4}, {4, 4}},
      {"generated load wins over the reference mode", 1, 1, 4, {4, 4, 4, 4}, {4, 4}},
      {"reference solution", 0, 1, -1, {6, 6, 6, 2}, {6, 2}},
      {"reference mode wins over a polynomial field", 2, 1, 5, {6, 6, 6, 2}, {6, 2}},
      {"polynomial field alone", 0, 2, 5, {5, 5, 5, 5}, {5, 5}},
  };
  for (const OrderCase& c : cases) {
    TestSubConfig sub;
    sub.descData.genLoadT = c.genLoadT;
    sub.phyExactRefSlnsMode = c.refMode;
    // The reference solution's 6 feeds the result, initial and boundary orders and its 2 feeds the
    // source order, so mixing them up would show.
    sub.refSln.maxPoly = 6;
    sub.refSln.maxPolyS = 2;
    if (c.polyOrder >= 0) {
      sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
      sub.descData.polySolnFld->maxOrder = c.polyOrder;
    }
    int ic = 77, bc = 77, src = 77;
    EXPECT_EQ(sub.getExactSolutionOrders(ic, bc, src), c.expected[0]) << c.name;
    EXPECT_EQ(ic, c.expected[1]) << c.name;
    EXPECT_EQ(bc, c.expected[2]) << c.name;
    EXPECT_EQ(src, c.expected[3]) << c.name;
    int source = 77;
    EXPECT_EQ(sub.getExactSolutionOrder(0, source), c.single[0]) << c.name;
    EXPECT_EQ(source, c.single[1]) << c.name;
  }
}

// ---- configured field requests ----

TEST(SubConfigFormulation, ConfiguredRequestsTakeTheSelectiveOutputOnce) {
  auto run = qbtest::makeRun(2);
  run->selectiveFieldsOutput = std::make_unique<SelectiveFieldsOutput>();
  run->selectiveFieldsOutput->fieldKeys = {{PhyFldC(1, 0)}, {PhyFldC(9, 0), PhyFldC(10, 2)}};
  run->outputKind = 0;
  TestSubConfig sub;
  sub.pConf = run.get();
  // Index 1 selects the second key list, so field 1 from the first list must not appear among the
  // requests.
  sub.subConfigIndex = 1;
  sub.phyTenMaker = {makerOf(9, -1, 0, 0)};
  sub.numberOfAPFields = 1;
  // No request set is resolved; the result is the exact-solution order (none here).
  EXPECT_EQ(sub.addConfiguredFieldRequests(), -1);
  ASSERT_EQ(sub.fieldRequests[3].requests.size(), 2u);
  EXPECT_EQ(sub.fieldRequests[3].requests[0], FieldRequest(9, 0, -4, oo_off, -1));
  EXPECT_EQ(sub.fieldRequests[3].requests[1], FieldRequest(10, 2, -4, oo_off, -1));
  // Field 9 is also in the configured set, yet its FEM-term request is still added here:
  // duplicates are not removed across sets.
  EXPECT_EQ(sub.fieldRequests[2].requests.size(), 1u);

  // A second pass finds the configured set filled and adds nothing to it.
  sub.addConfiguredFieldRequests();
  EXPECT_EQ(sub.fieldRequests[3].requests.size(), 2u);
}

TEST(SubConfigFormulation, ConfiguredRequestsResolveTheirOwners) {
  auto run = qbtest::makeRun(1);
  // Three request sets are resolved, which takes in set 2, where the FEM-term requests are stored.
  run->outputKind = 3;
  TestSubConfig& sub = qbtest::addSubConfig(*run, std::make_unique<TestSubConfig>());
  sub.phyTenMaker = {makerOf(9, -1, 0, 0)};
  sub.numberOfAPFields = 1;
  // No sub-configuration computes field 9 yet.
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.addConfiguredFieldRequests(); }),
            "(iter == pConf->fld2SubConfigIndices.end()) could not find a physics that can "
            "compute the given field!\n");
  // Naming sub-configuration 0 as the owner of field 9 is the change that lets the call that just
  // stopped go through.
  run->fld2SubConfigIndices[9] = {0};
  sub.descData.polySolnFld = std::make_unique<PolyFields>(2);
  sub.descData.polySolnFld->maxOrder = 3;
  EXPECT_EQ(sub.addConfiguredFieldRequests(), 3);
  EXPECT_EQ(sub.sourceTerm_maxOrder, 3);
  // The FEM-term request of field 9 is computed by its owner at PostSol, and counted.
  EXPECT_EQ(sub.weakFormTerms.pfc_interior[intSPostSol], std::vector<PhyFldC>{PhyFldC(9, 0)});
  // The single entry also shows that repeating the call after the stopped attempt did not register
  // field 9 twice.
  EXPECT_EQ(sub.weakFormTerms.stageListSizes[DiffForm::WeakFormTerms::sl_interior],
            (std::vector<int>{0, 0, 0, 1, 0}));

  run->outputKind = 5;
  EXPECT_EQ(qbtest::stopMessageOf([&] { sub.addConfiguredFieldRequests(); }),
            "the run's number of request sets 5 is not between 0 and 4\n");
}

}  // namespace
