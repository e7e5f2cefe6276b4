// Facet forms as hand-built normals: their getters with the three normalisations, magnitudes,
// negligible parts and flags, the normal component in a local frame, scaling, sizing and copies.
#include "numerics/phyfacetforms.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// n space coordinates in part 0, the time in part 1 (or the time first, in part 0).
CoordinateFacts spaceThenTime() {
  CoordinateFacts facts;
  facts.hasTime = true;
  facts.spaceIndex = 0;
  facts.timeIndex = 1;
  facts.numParts = 2;
  return facts;
}
CoordinateFacts timeThenSpace() {
  CoordinateFacts facts = spaceThenTime();
  facts.spaceIndex = 1;
  facts.timeIndex = 0;
  return facts;
}
CoordinateFacts spaceOnly() {
  CoordinateFacts facts;
  facts.spaceIndex = 0;
  facts.numParts = 1;
  return facts;
}
CoordinateFacts noSpacePart() {
  CoordinateFacts facts = spaceThenTime();
  facts.spaceIndex = -1;
  return facts;
}

class RunFacts {
public:
  explicit RunFacts(CoordinateFactsLookup lookup) { setCoordinateFactsLookup(lookup); }
  ~RunFacts() { setCoordinateFactsLookup(nullptr); }
};

VECTOR vec(const std::vector<double>& v) {
  VECTOR out(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) out(static_cast<int>(i)) = v[i];
  return out;
}

std::vector<double> values(const VECTOR& v) {
  std::vector<double> out(static_cast<std::size_t>(v.extent(0)));
  for (int i = 0; i < v.extent(0); ++i) out[static_cast<std::size_t>(i)] = v(v.lbound(0) + i);
  return out;
}

void expectNear(const VECTOR& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.extent(0), static_cast<int>(want.size())) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got(got.lbound(0) + static_cast<int>(i)), want[i], 1e-14) << what << " " << i;
}

// The form of a normal (space entries, then the time) split as the run (space part 0, time 1).
PhyFacetForm formOf(const std::vector<double>& normal) {
  PhyFacetForm form(2);
  form.sdxAll.reference(vec(normal));
  form.sdxi[0].reference(vec(std::vector<double>(normal.begin(), normal.end() - 1)));
  form.sdxi[1].reference(vec({normal.back()}));
  form.computeMagnitudes();
  return form;
}

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

std::vector<double> divided(std::vector<double> v, double d) {
  for (double& x : v) x /= d;
  return v;
}

} // namespace

// Every getter of a table of hand normals in 1+1 and 2+1 D, against the normals' own entries and
// norms worked out here.
TEST(PhyFacetForm, GettersOfHandNormals) {
  RunFacts run(spaceThenTime);
  struct Case {
    std::vector<double> normal; // space entries, then the time
    std::vector<int> flags;
    int index;
  } cases[] = {
      {{3.0, 4.0}, {0, 0}, -1},              // slanted 1+1 D
      {{-2.0, 0.0}, {1, 2}, 0},              // vertical: time part negligible
      {{0.0, 5.0}, {2, 1}, 1},               // horizontal: space part negligible
      {{1.0, -2.0, 2.0}, {0, 0}, -1},        // slanted 2+1 D
      {{0.6, 0.8, 1e-8}, {1, 2}, 0},         // time below 1e-6 of the whole: negligible
      {{1e-7, 0.0, -3.0}, {2, 1}, 1},
  };
  for (const Case& c : cases) {
    const std::string what = "normal " + std::to_string(c.normal[0]) + " ... " +
                             std::to_string(c.normal.back());
    const PhyFacetForm form = formOf(c.normal);
    const std::vector<double> space(c.normal.begin(), c.normal.end() - 1);
    const std::vector<double> time{c.normal.back()};
    const double all = norm(c.normal), s = norm(space), t = std::fabs(time[0]);
    EXPECT_NEAR(form.sdxAll_mag, all, 1e-14) << what;
    EXPECT_NEAR(form.sdxi_mag[0], s, 1e-14) << what;
    EXPECT_NEAR(form.sdxi_mag[1], t, 1e-14) << what;

    VECTOR out;
    form.getSdx(out, -1, ffn_none);
    expectNear(out, c.normal, what + " whole raw");
    form.getSdx(out, -1, ffn_all);
    expectNear(out, divided(c.normal, all), what + " whole unit");
    form.getUnitSdx(out);
    expectNear(out, divided(c.normal, all), what + " getUnitSdx");
    form.getSdx(out, 0, ffn_none);
    expectNear(out, space, what + " space raw");
    form.getSdx(out, 0, ffn_all);
    expectNear(out, divided(space, all), what + " space over whole");
    form.getSdx(out, 0, ffn_ind);
    expectNear(out, s > 0.0 ? divided(space, s) : space, what + " space over own");
    form.getSdx(out, 1, ffn_ind);
    expectNear(out, t > 0.0 ? divided(time, t) : time, what + " time over own");
    form.getSdxSpace(out);
    expectNear(out, space, what + " getSdxSpace");
    form.getSdxSpaceOrAll(out);
    expectNear(out, space, what + " getSdxSpaceOrAll");
    if (s > 0.0) {
      form.getUnitSdxSpace(out);
      expectNear(out, divided(space, s), what + " getUnitSdxSpace");
    }
    EXPECT_DOUBLE_EQ(form.getSdxTime(), time[0]) << what;
    EXPECT_NEAR(form.getSdxSpaceMag(), s, 1e-14) << what;

    FacetCrdFlags flags;
    form.computeCrdFlags(flags);
    EXPECT_EQ(flags.flags, c.flags) << what;
    EXPECT_EQ(flags.index, c.index) << what;
    EXPECT_EQ(flags.isTimeNegligible(), c.flags[1] == 2) << what;
    EXPECT_EQ(flags.isSpaceNegligible(), c.flags[0] == 2) << what;
    EXPECT_EQ(flags.isNormalInSpacePart(), c.index == 0) << what;
  }
}

// The parts are addressed through the run's indices: with the time first, the space getters read
// part 1 and the time getter part 0.
TEST(PhyFacetForm, GettersFollowTheRunsPartIndices) {
  RunFacts run(timeThenSpace);
  PhyFacetForm form(2);
  form.sdxAll.reference(vec({-1.0, 6.0, 8.0})); // (t, x, y)
  form.sdxi[0].reference(vec({-1.0}));
  form.sdxi[1].reference(vec({6.0, 8.0}));
  form.computeMagnitudes();
  VECTOR out;
  form.getSdxSpace(out);
  expectNear(out, {6.0, 8.0}, "space");
  form.getUnitSdxSpace(out);
  expectNear(out, {0.6, 0.8}, "unit space");
  EXPECT_DOUBLE_EQ(form.getSdxTime(), -1.0);
  EXPECT_DOUBLE_EQ(form.getSdxSpaceMag(), 10.0);
  form.setLocalSide(-1);
  EXPECT_DOUBLE_EQ(form.getSdxn(), -10.0);
}

// Without a time part the time entry is 0; without a space part the whole normal stands in for
// it where that is asked for, and the unit space normal stops.
TEST(PhyFacetForm, RunsWithoutTimeOrSpacePart) {
  {
    RunFacts run(spaceOnly);
    PhyFacetForm form(1);
    form.sdxAll.reference(vec({3.0, 4.0}));
    form.sdxi[0].reference(vec({3.0, 4.0}));
    form.computeMagnitudes();
    EXPECT_EQ(form.getSdxTime(), 0.0);
    FacetCrdFlags flags;
    form.computeCrdFlags(flags);
    EXPECT_FALSE(flags.isTimeNegligible());
    EXPECT_TRUE(flags.isNormalInSpacePart());
  }
  RunFacts run(noSpacePart);
  const PhyFacetForm form = formOf({3.0, 4.0});
  VECTOR out;
  form.getSdxSpaceOrAll(out);
  expectNear(out, {3.0, 4.0}, "the whole normal");
  EXPECT_EQ(qbtest::stopMessageOf([&] { form.getUnitSdxSpace(out); }),
            "Invalid option for (normType == ffn_ind)\n");
}

// sdxn is the space magnitude signed by the local side; it needs a side. The whole normal has no
// own-part normalisation.
TEST(PhyFacetForm, SdxnAndRefusedOptions) {
  RunFacts run(spaceThenTime);
  PhyFacetForm form = formOf({3.0, 4.0, 12.0});
  EXPECT_EQ(form.getLocalSide(), 0);
  EXPECT_EQ(qbtest::stopMessageOf([&] { form.getSdxn(); }),
            "sdxn is only meaningful in the context of a local coordinate\t");
  form.setLocalSide(1);
  EXPECT_DOUBLE_EQ(form.getSdxn(), 5.0);
  form.setLocalSide(-1);
  EXPECT_DOUBLE_EQ(form.getSdxn(), -5.0);
  VECTOR out;
  EXPECT_EQ(qbtest::stopMessageOf([&] { form.getSdx(out, -1, ffn_ind); }),
            "Invalid option for (normType == ffn_ind)\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { form.getSdx(out, 0, 3); }),
            "unknown normalisation 3 of a facet form\n");
  EXPECT_EQ(qbtest::stopMessageOf([&] { form.getSdx(out, 2, ffn_none); }),
            "the facet form has no part 2\n");
}

// scale multiplies the vectors; the stored magnitudes only with the flag, and a recomputation then
// agrees with them.
TEST(PhyFacetForm, ScaleMultipliesVectorsAndOptionallyMagnitudes) {
  RunFacts run(spaceThenTime);
  for (bool withMagnitudes : {false, true}) {
    PhyFacetForm form = formOf({3.0, 4.0, 12.0});
    form.scale(0.5, withMagnitudes);
    VECTOR out;
    form.getSdx(out, -1, ffn_none);
    expectNear(out, {1.5, 2.0, 6.0}, "whole");
    form.getSdx(out, 0, ffn_none);
    expectNear(out, {1.5, 2.0}, "space");
    EXPECT_DOUBLE_EQ(form.getSdxTime(), 6.0);
    EXPECT_DOUBLE_EQ(form.sdxAll_mag, withMagnitudes ? 6.5 : 13.0);
    EXPECT_DOUBLE_EQ(form.sdxi_mag[0], withMagnitudes ? 2.5 : 5.0);
    EXPECT_DOUBLE_EQ(form.sdxi_mag[1], withMagnitudes ? 6.0 : 12.0);
    form.computeMagnitudes();
    EXPECT_DOUBLE_EQ(form.sdxAll_mag, 6.5);
    EXPECT_DOUBLE_EQ(form.sdxi_mag[0], 2.5);
  }
}

// A copy owns its arrays: changing it leaves the source alone, in both directions. resize gives
// empty parts with zero magnitudes and no side.
TEST(PhyFacetForm, CopiesAreDeepAndResizeStartsOver) {
  RunFacts run(spaceThenTime);
  PhyFacetForm source = formOf({3.0, 4.0, 12.0});
  source.setLocalSide(1);
  PhyFacetForm copy(source);
  PhyFacetForm assigned;
  assigned = source;
  for (PhyFacetForm* f : {&copy, &assigned}) {
    EXPECT_EQ(values(f->sdxAll), (std::vector<double>{3.0, 4.0, 12.0}));
    EXPECT_EQ(f->localSide, 1);
    EXPECT_DOUBLE_EQ(f->sdxAll_mag, 13.0);
    f->sdxAll(0) = 99.0;
    f->sdxi[0](1) = 98.0;
  }
  EXPECT_EQ(values(source.sdxAll), (std::vector<double>{3.0, 4.0, 12.0}));
  EXPECT_EQ(values(source.sdxi[0]), (std::vector<double>{3.0, 4.0}));
  source.sdxi[1](0) = -1.0;
  EXPECT_EQ(values(copy.sdxi[1]), std::vector<double>{12.0});

  source.resize(3);
  EXPECT_EQ(source.sdxAll.extent(0), 0);
  ASSERT_EQ(source.sdxi.size(), 3u);
  EXPECT_EQ(source.sdxi_mag, std::vector<double>(3, 0.0));
  EXPECT_EQ(source.localSide, 0);
  source.sdxi[0].resize(1);
  EXPECT_EQ(source.sdxi[1].extent(0), 0); // parts do not share one array
}

// A moved form takes the source's arrays whatever the shapes on both sides (a filled form over
// an empty one, an empty one over a filled one, parts of another length), and resize starts over
// also where the list of parts has room for more (assigning empty parts over filled ones used to
// copy entries between arrays of different shapes).
TEST(PhyFacetForm, MovesAndResizeAcrossShapes) {
  RunFacts run(spaceThenTime);
  struct Case {
    std::vector<double> before;  // the target's normal; empty: a new form
    std::vector<double> moved;   // the source's normal; empty: a new form
  };
  const Case cases[] = {{{}, {3.0, 4.0, 12.0}},
                        {{3.0, 4.0, 12.0}, {}},
                        {{3.0, 4.0, 12.0}, {6.0, 8.0}},
                        {{6.0, 8.0}, {3.0, 4.0, 12.0}}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.before.size()) + " <- " +
                             std::to_string(c.moved.size());
    PhyFacetForm target = c.before.empty() ? PhyFacetForm() : formOf(c.before);
    PhyFacetForm source = c.moved.empty() ? PhyFacetForm() : formOf(c.moved);
    source.setLocalSide(c.moved.empty() ? 0 : -1);
    const double* storage = source.sdxAll.data();
    target = std::move(source);
    EXPECT_EQ(values(target.sdxAll), c.moved) << what;
    EXPECT_EQ(target.sdxAll.data(), storage) << what;
    EXPECT_EQ(target.sdxi.size(), c.moved.empty() ? 0u : 2u) << what;
    EXPECT_EQ(target.sdxAll_mag, c.moved.empty() ? 0.0 : norm(c.moved)) << what;
    EXPECT_EQ(target.localSide, c.moved.empty() ? 0 : -1) << what;
    EXPECT_EQ(source.sdxAll.extent(0), 0) << what;
    EXPECT_TRUE(source.sdxi.empty()) << what;
  }

  PhyFacetForm roomy = formOf({3.0, 4.0, 12.0});
  roomy.sdxi.reserve(4);
  roomy.resize(3);
  ASSERT_EQ(roomy.sdxi.size(), 3u);
  for (const VECTOR& part : roomy.sdxi) EXPECT_EQ(part.extent(0), 0);
  EXPECT_EQ(roomy.sdxi_mag, std::vector<double>(3, 0.0));
}

// resetToParts gives one 0 flag per part of the run and no single significant part.
TEST(FacetCrdFlags, ResetToPartsOfTheRun) {
  RunFacts run(spaceThenTime);
  FacetCrdFlags flags;
  flags.flags = {2, 1, 1};
  flags.index = 1;
  flags.resetToParts();
  EXPECT_EQ(flags.flags, (std::vector<int>{0, 0}));
  EXPECT_EQ(flags.index, -1);
  EXPECT_FALSE(flags.isNormalInSpacePart());
  EXPECT_FALSE(flags.isTimeNegligible());
  EXPECT_FALSE(flags.isSpaceNegligible());
}
