// The advection-diffusion-reaction route's stars against the electromagnetic Riemann stars: on a
// vertical interior facet of a conducting medium with H along z, where both give the exact
// upwind solution, the route's Hz* and Ey* (values and derivative rows, both slots) equal the
// tangential Riemann stars of the pair (Ey, Hz) at the same traces, and both equal the state
// that Maxwell's characteristics give.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/cl/advdiffreaction.h"
#include "physics/em/emauxfunctions_stars.h"
#include "physics/em/emsubconfig.h"
#include "adrtestsupport.h"

using namespace qb;

namespace {

using adrtest::SideState;

class AdrCrossCheckTest : public adrtest::AdrRouteTest {
protected:
  // The route's stars of a vertical facet (normal +x, no time part) with derivatives.
  static PhySideDataPair& routeStars(PhyFieldVals& v, const SideState& a, const SideState& b,
                                     double nt = 0.0) {
    v.cellT.ct = interiorT;
    v.cVal.init(2, 2, false);
    v.reactionRecords.ensure(1);
    fill(v, 0, a);
    fill(v, 1, b);
    for (int s = 0; s < 2; ++s) {
      auto& list = s == 0 ? v.reactionRecords.side0 : v.reactionRecords.side1;
      dynamic_cast<PhySideData&>(*list[0]).computeSideValues(pt_EM, v, s, true, false);
    }
    PhySideDataPair& pair = dynamic_cast<PhySideDataPair&>(*v.reactionRecords.pairs[0]);
    const double nDotBeta = pair.setUp(0, v, true);
    pair.nx = 1.0;
    pair.nt = nt;
    pair.seedIndependentVariables();
    pair.computeSideFluxesADiff();
    pair.computeStar(v, nDotBeta);
    pair.collectValuesAndDerivatives();
    pair.storeStarValues();
    return pair;
  }

  // The factor by which the route's star (slot, phyF, component) depends on the trace (side,
  // phyF, component), summed over the record's entries; every record of that star must agree.
  static double routeFactor(const PhySideDataPair& pair, int slot, int phyF, int component,
                            int side, int tracePhyF, int traceComponent) {
    bool found = false;
    double first = 0.0;
    for (const PhyFldCCombination& r : pair.records[static_cast<std::size_t>(slot)]) {
      if (r.inputComponent.phyF != phyF || r.inputComponent.index[0] != component) continue;
      double f = 0.0;
      for (std::size_t k = 0; k < r.dependentComponent.size(); ++k) {
        const PhyFldCComponent& c = r.dependentComponent[k];
        if (c.e_Index == side && c.phyF == tracePhyF && c.index[0] == traceComponent)
          f += r.dependentFactor[k];
      }
      if (found) {
        EXPECT_EQ(f, first) << "two records of one star disagree";
      }
      found = true;
      first = f;
    }
    EXPECT_TRUE(found) << "no record of star " << phyF << " component " << component;
    return first;
  }
};

// A component's address as its printed form (slot, key and indices).
std::string text(const PhyFldCComponent& c) {
  std::ostringstream out;
  out << c;
  return out.str();
}

struct Case {
  const char* name;
  int fluxMode;  // 1: the HLL solver; 0: the linear two-wave solver
  SideState a, b;
};

}  // namespace

TEST_F(AdrCrossCheckTest, RouteStarsEqualTheRiemannStarsOfMaxwell) {
  // HLL is exact where both sides have one wave speed; the two-wave solver for any impedances.
  const Case cases[] = {
      {"HLL, conductivities differ", 1, {0.4, 1.1, -0.6, 2.0, 1.5, 2.0}, {-0.3, 0.2, 0.9, 0.5, 1.5, 2.0}},
      {"HLL, vacuum-like medium", 1, {1.0, -0.7, 0.25, 1.0, 1.0, 1.0}, {0.0, 0.4, -1.2, 1.0, 1.0, 1.0}},
      {"two-wave, unequal impedances", 0, {0.4, 1.1, -0.6, 2.0, 1.0, 1.5}, {-0.3, 0.2, 0.9, 0.5, 2.0, 0.7}},
      {"two-wave, equal impedances, unequal speeds", 0, {0.3, -0.5, 0.8, 1.2, 2.0, 2.0},
       {0.1, 0.9, -0.4, 0.3, 0.5, 0.5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub->physics_options(8) = c.fluxMode;
    PhyFieldVals v;
    PhySideDataPair& pair = routeStars(v, c.a, c.b);

    // Maxwell's characteristics across x = 0: Ey + Z0 Hz is carried from side 0, Ey - Z1 Hz
    // from side 1.
    const double Z0 = c.a.Z(), Z1 = c.b.Z();
    const double hzChar = (c.a.ey - c.b.ey + Z0 * c.a.hz + Z1 * c.b.hz) / (Z0 + Z1);
    const double eyChar = c.a.ey + Z0 * c.a.hz - Z0 * hzChar;
    EXPECT_NEAR(eyChar, c.b.ey - Z1 * c.b.hz + Z1 * hzChar, 1e-13);

    // The electromagnetic Riemann stars of the pair (E_1, H_2) at the same traces.
    EMStarTraces traces;
    const SideState* sides[2] = {&c.a, &c.b};
    for (int s = 0; s < 2; ++s) {
      traces.v[kEMStarE][s][0] = sides[s]->ex;
      traces.v[kEMStarE][s][1] = sides[s]->ey;
      traces.v[kEMStarH][s][2] = sides[s]->hz;
    }
    EMStarCompFlags flags;
    flags.flag[kEMStarE][1] = 1;
    flags.flag[kEMStarH][2] = 1;
    EMStarState maxwell;
    maxwell.reset();
    emRiemannTangentialStar(Z0, 1.0 / Z0, Z1, 1.0 / Z1, EMSurfaceConductivity(), traces, true,
                            true, true, flags, maxwell);

    for (int slot = 0; slot < 2; ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      EXPECT_NEAR(star(v, pf_EMH, slot, 2), hzChar, 1e-13);
      EXPECT_NEAR(star(v, pf_EME, slot, 1), eyChar, 1e-13);
      EXPECT_NEAR(star(v, pf_EMH, slot, 2), maxwell.star[kEMStarH][slot][2], 1e-13);
      EXPECT_NEAR(star(v, pf_EME, slot, 1), maxwell.star[kEMStarE][slot][1], 1e-13);

      // Rows: every trace the Riemann row names enters the route's record with its coefficient,
      // and the route's star depends on no trace outside the row.
      const EMStarRow* rows[2] = {slot == 0 ? &maxwell.rowA[kEMStarE][1] : &maxwell.rowB[kEMStarE][1],
                                  slot == 0 ? &maxwell.rowA[kEMStarH][2] : &maxwell.rowB[kEMStarH][2]};
      const int starField[2] = {pf_EME, pf_EMH}, starComp[2] = {1, 2};
      for (int f = 0; f < 2; ++f) {
        double expected[2][2][3] = {};
        for (int t = 0; t < rows[f]->count; ++t) {
          const EMStarTerm& term = rows[f]->terms[t];
          expected[term.side][term.field][term.comp] += term.coef;
        }
        for (int side = 0; side < 2; ++side)
          for (int field = 0; field < 2; ++field)
            for (int comp = 0; comp < 3; ++comp)
              EXPECT_NEAR(routeFactor(pair, slot, starField[f], starComp[f], side,
                                      field == kEMStarE ? pf_EME : pf_EMH, comp),
                          expected[side][field][comp], 1e-12)
                  << "star " << starField[f] << " by side " << side << " field " << field
                  << " component " << comp;
      }
    }
  }
}

// A pair reused from point to point rewrites its derivative records in place: after points with
// more records (the quadratic flux of flux mode 2 adds its own), fewer and again more, and with
// dependencies on one side only (causal facets), they equal those of a pair that sees the point
// first.
TEST_F(AdrCrossCheckTest, ReusedPairRecordsEqualThoseOfAFreshPair) {
  const SideState a{0.4, 1.1, -0.6, 2.0, 1.5, 2.0}, b{-0.3, 0.2, 0.9, 0.5, 1.0, 0.7};
  const SideState c{0.1, -0.8, 0.3, 1.0, 2.0, 1.0}, d{0.6, 0.5, -0.2, 0.8, 1.0, 3.0};
  struct Point {
    const SideState *s0, *s1;
    double nt;
    int fluxMode;
  } points[] = {{&a, &b, 0.0, 0}, {&c, &d, 3.0, 2}, {&c, &d, -3.0, 1}, {&a, &d, 0.0, 2},
                {&b, &c, 0.0, 0}, {&a, &b, 0.0, 2}};
  run.addedDiffusionFactor = 0.8;  // flux mode 2: G = (0.4 Hz^2, Hz), records of Hz*'s flux
  PhyFieldVals reused;
  for (const Point& p : points) {
    SCOPED_TRACE("nt " + std::to_string(p.nt) + ", flux mode " + std::to_string(p.fluxMode));
    sub->physics_options(8) = p.fluxMode;
    const PhySideDataPair& again = routeStars(reused, *p.s0, *p.s1, p.nt);
    PhyFieldVals fresh;
    const PhySideDataPair& first = routeStars(fresh, *p.s0, *p.s1, p.nt);
    for (std::size_t slot = 0; slot < 2; ++slot) {
      ASSERT_EQ(again.records[slot].size(), first.records[slot].size()) << "slot " << slot;
      for (std::size_t r = 0; r < first.records[slot].size(); ++r) {
        const PhyFldCCombination &x = again.records[slot][r], &y = first.records[slot][r];
        EXPECT_EQ(text(x.inputComponent), text(y.inputComponent));
        ASSERT_EQ(x.dependentComponent.size(), y.dependentComponent.size());
        for (std::size_t k = 0; k < y.dependentComponent.size(); ++k)
          EXPECT_EQ(text(x.dependentComponent[k]), text(y.dependentComponent[k]));
        EXPECT_EQ(x.dependentFactor, y.dependentFactor);
        EXPECT_EQ(x.dep_eIndex, y.dep_eIndex);
        EXPECT_EQ(x.numDeps, y.numDeps);
        EXPECT_EQ(x.numDeps, static_cast<int>(y.dependentComponent.size()));
      }
    }
  }
}
