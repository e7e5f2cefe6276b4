/*
 * Tests the radiative-transfer managers, one per coordinate layout, against tables and formulas
 * written out independently here. A row of the layout table says where each named coordinate sits;
 * pointIn uses it to turn named values into split coordinates, which go to the manager, and
 * expectedVelocity gives the velocity to compare with. The remaining tests cover mode and
 * coordinate-system names, the inverse Planck law, angular weights and the scattering notice. That
 * notice is process state, so its test starts with a reset.
 */
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "common/meshhandles.h"
#include "common/processstate.h"
#include "numerics/ptcoords.h"
#include "physics/rte/rteauxfunctions.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Position of one coordinate: part selects the vector within the split point, comp the element
// within that vector.
struct Placement {
  int name;
  int part;
  int comp;
};

// The layouts as a run configures them: code, name, phase-space dimension, radial flag, where each
// coordinate sits, the number of coordinate parts and whether phi is a coordinate.
struct Layout {
  int code;
  const char* name;
  int dim;
  bool radial;
  std::vector<Placement> coords;
  int numParts;
  bool hasPhi;
};

const std::vector<Layout>& layouts() {
  // A row's index equals its code, because tests pick rows as layouts()[code]; keep that order
  // when adding one. Code 4 has a radius but no radial flag, as its velocity has no term divided
  // by r.
  static const std::vector<Layout> table = {
      {0, "xyzthphi", 5, false, {{rteCrd_x, 0, 0}, {rteCrd_y, 0, 1}, {rteCrd_z, 0, 2}, {rteCrd_phi, 1, 0}, {rteCrd_mu, 2, 0}}, 3, true},
      {1, "xythphi", 4, false, {{rteCrd_x, 0, 0}, {rteCrd_y, 0, 1}, {rteCrd_phi, 1, 0}, {rteCrd_mu, 2, 0}}, 3, true},
      {2, "rzthphi", 4, true, {{rteCrd_r, 0, 0}, {rteCrd_z, 0, 1}, {rteCrd_phi, 1, 0}, {rteCrd_mu, 2, 0}}, 3, true},
      {3, "zth", 2, false, {{rteCrd_z, 0, 0}, {rteCrd_mu, 1, 0}}, 2, false},
      {4, "rzth", 3, false, {{rteCrd_r, 0, 0}, {rteCrd_z, 0, 1}, {rteCrd_mu, 1, 0}}, 2, false},
      {5, "rthphi", 3, true, {{rteCrd_r, 0, 0}, {rteCrd_phi, 1, 0}, {rteCrd_mu, 2, 0}}, 3, true},
  };
  return table;
}

// Named values of one phase-space point.
struct Named {
  double x = 0.0, y = 0.0, z = 0.0, r = 0.0, phi = 0.0, mu = 0.0;
  // A name without a field here gives -999, far from the test values, so that a wrong table entry
  // shows up as a mismatch and not as a plausible zero.
  double of(int name) const {
    switch (name) {
    case rteCrd_x: return x;
    case rteCrd_y: return y;
    case rteCrd_z: return z;
    case rteCrd_r: return r;
    case rteCrd_phi: return phi;
    case rteCrd_mu: return mu;
    default: return -999.0;
    }
  }
};

// The split coordinates of a point in a layout, built from the layout table above.
PhaseSpaceParts pointIn(const Layout& layout, const Named& v) {
  // Parts start empty and grow to the highest component placed in them. In layout 0 part 0 ends
  // with x, y and z, while parts 1 and 2 hold one value each.
  PhaseSpaceParts p(static_cast<std::size_t>(layout.numParts));
  for (const Placement& c : layout.coords) {
    std::vector<double>& part = p[static_cast<std::size_t>(c.part)];
    if (part.size() <= static_cast<std::size_t>(c.comp)) part.resize(static_cast<std::size_t>(c.comp) + 1, 0.0);
    part[static_cast<std::size_t>(c.comp)] = v.of(c.name);
  }
  return p;
}

VECTOR vec(std::initializer_list<double> values) {
  VECTOR n(static_cast<int>(values.size()));
  int i = 0;
  for (double v : values) n(i++) = v;
  return n;
}

// The streaming velocity of each layout, written out from its definition.
std::vector<VelocityEntry> expectedVelocity(int code, const Named& v) {
  // The sine of an arccosine is never negative, so the sign of a transverse component comes from
  // phi alone: mu = -0.8 gives st = 0.6.
  const double th = std::acos(v.mu), st = std::sin(th);
  switch (code) {
  case 0: return {{st * std::cos(v.phi), 0, 0}, {st * std::sin(v.phi), 0, 1}, {v.mu, 0, 2}};
  case 1: return {{st * std::cos(v.phi), 0, 0}, {st * std::sin(v.phi), 0, 1}};
  case 2: return {{st * std::cos(v.phi), 0, 0}, {v.mu, 0, 1}, {-st * std::sin(v.phi) / v.r, 1, 0}};
  case 3: return {{v.mu, 0, 0}};
  // Without phi as a coordinate, the whole sin(theta) goes along r.
  case 4: return {{st, 0, 0}, {v.mu, 0, 1}};
  case 5: return {{st * std::cos(v.phi), 0, 0}, {-st * std::sin(v.phi) / v.r, 1, 0}};
  default: return {};
  }
}

// The second point has distinct nonzero values, so a swapped coordinate is noticed. The third puts
// mu at 0 and phi at pi/2, where cos(phi) vanishes up to rounding. The fourth has mu = 1, so
// sin(theta) is 0 and the term divided by the small radius 0.01 vanishes too.
const Named kPoints[] = {
    {0.3, -1.2, 2.0, 0.7, 0.9, 0.25},
    {-0.5, 0.4, -1.0, 1.5, -2.6, -0.8},
    {1.0, 2.0, 3.0, 2.0, M_PI / 2, 0.0},
    {0.0, 0.0, 0.0, 0.01, 3.0, 1.0},
};

TEST(RTEManagerTest, LayoutsMapTheirCoordinates) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.name);
    // Starting from -1 matters for the first layout: a reader that left the variable untouched
    // would otherwise pass for code 0.
    int code = -1;
    readRTEMode(layout.name, code);
    EXPECT_EQ(layout.code, code);
    const std::unique_ptr<RTE_Manager> m = createRTEManager(layout.code);
    EXPECT_EQ(layout.code, m->rteModeCode);
    EXPECT_EQ(layout.dim, m->getPhaseSpaceDim());
    EXPECT_EQ(layout.radial, m->radialFlag);
    EXPECT_EQ(2, m->angleMode);
    EXPECT_EQ(layout.hasPhi ? 1 : 0, m->phiMode);
    EXPECT_EQ(-1, m->fluxCounts.first);
    EXPECT_EQ(0, m->fluxCounts.second);
    EXPECT_FALSE(m->hasInteriorPhase);
    EXPECT_FALSE(m->hasBoundaryPhase);
    EXPECT_TRUE(m->interiorPhaseFunctions.empty());
    // Names the layout does not place stay at -1, and the loop below runs over all names, so an
    // unexpected extra mapping fails as well as a missing one.
    std::vector<int> part(rteCrd_count, -1), comp(rteCrd_count, -1);
    for (const Placement& c : layout.coords) {
      part[static_cast<std::size_t>(c.name)] = c.part;
      comp[static_cast<std::size_t>(c.name)] = c.comp;
    }
    for (int name = 0; name < rteCrd_count; ++name) {
      EXPECT_EQ(part[static_cast<std::size_t>(name)], m->coordPart[name]) << "name " << name;
      EXPECT_EQ(comp[static_cast<std::size_t>(name)], m->coordComp[name]) << "name " << name;
    }
    // Coordinates read back where the layout put them; unmapped names read 0.
    const Named v = kPoints[1];
    const PhaseSpaceParts p = pointIn(layout, v);
    // Theta and mu are absent from this list because getCoordinate stops on them; they are read
    // through getTheta and getMu below.
    for (int name : {rteCrd_x, rteCrd_y, rteCrd_z, rteCrd_r, rteCrd_unused4, rteCrd_unused5, rteCrd_phi})
      EXPECT_EQ(part[static_cast<std::size_t>(name)] >= 0 ? v.of(name) : 0.0, m->getCoordinate(p, name))
          << "name " << name;
    EXPECT_EQ(v.mu, m->getMu(p));
    EXPECT_DOUBLE_EQ(std::acos(v.mu), m->getTheta(p));
  }
}

TEST(RTEManagerTest, ModeNamesAndCodesAreChecked) {
  int code = 7;
  // Mode names match exactly: upper case, a trailing blank and the empty string are all refused.
  QB_EXPECT_FATAL(readRTEMode("XYZTHPHI", code), "Wrong RTE mode input in subconfig file.\n");
  QB_EXPECT_FATAL(readRTEMode("zth ", code), "Wrong RTE mode input in subconfig file.\n");
  QB_EXPECT_FATAL(readRTEMode("", code), "Wrong RTE mode input in subconfig file.\n");
  EXPECT_EQ(7, code);
  QB_EXPECT_FATAL(createRTEManager(6), "Wrong RTE Mode\n");
  QB_EXPECT_FATAL(createRTEManager(-1), "Wrong RTE Mode\n");
}

TEST(RTEManagerTest, StreamingVelocityOfEachLayout) {
  for (const Layout& layout : layouts()) {
    const std::unique_ptr<RTE_Manager> m = createRTEManager(layout.code);
    for (const Named& v : kPoints) {
      SCOPED_TRACE(::testing::Message() << layout.name << " mu " << v.mu << " phi " << v.phi);
      const PhaseSpaceParts p = pointIn(layout, v);
      // Both output vectors start with junk, so a call that appended instead of replacing the
      // contents would fail the size checks.
      std::vector<VelocityEntry> entries{{9.0, 9, 9}}, expected = expectedVelocity(layout.code, v);
      std::vector<int> parts{42};
      ASSERT_EQ(static_cast<int>(expected.size()), m->getVelocityParts(p, 0, entries, parts));
      ASSERT_EQ(expected.size(), entries.size());
      // The parts output lists only parts other than the spatial part 0. Layout 2 gives {1} for
      // its phi term, while layouts 0, 1, 3 and 4 give an empty list.
      std::vector<int> expectedParts;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(expected[i].value, entries[i].value, 1e-14) << "entry " << i;
        EXPECT_EQ(expected[i].part, entries[i].part) << "entry " << i;
        EXPECT_EQ(expected[i].comp, entries[i].comp) << "entry " << i;
        if (expected[i].part != 0) expectedParts.push_back(expected[i].part);
      }
      EXPECT_EQ(expectedParts, parts);
      // Whatever the component index, the same velocity.
      std::vector<VelocityEntry> other;
      m->getStreamingVelocity(p, 2, other);
      ASSERT_EQ(entries.size(), other.size());
      for (std::size_t i = 0; i < other.size(); ++i) EXPECT_EQ(entries[i].value, other[i].value);
    }
  }
}

// The spatial velocity of the three-dimensional layout is a unit direction, and so is the
// physical direction behind the axisymmetric ones (the azimuthal part carries sin(theta) sin(phi)
// divided by r).
TEST(RTEManagerTest, VelocitiesAreUnitDirections) {
  for (const Named& v : kPoints) {
    std::vector<VelocityEntry> e;
    createRTEManager(0)->getStreamingVelocity(pointIn(layouts()[0], v), 0, e);
    EXPECT_NEAR(1.0, e[0].value * e[0].value + e[1].value * e[1].value + e[2].value * e[2].value, 1e-14);
    createRTEManager(2)->getStreamingVelocity(pointIn(layouts()[2], v), 0, e);
    // Multiplying by -r undoes the division in the phi entry and leaves sin(theta) sin(phi). Its
    // square and that of sin(theta) cos(phi) add up to sin(theta)^2, which mu^2 completes to 1.
    const double azimuthal = -e[2].value * v.r;
    EXPECT_NEAR(1.0, e[0].value * e[0].value + e[1].value * e[1].value + azimuthal * azimuthal, 1e-14);
    createRTEManager(4)->getStreamingVelocity(pointIn(layouts()[4], v), 0, e);
    EXPECT_NEAR(1.0, e[0].value * e[0].value + e[1].value * e[1].value, 1e-14);
  }
}

TEST(RTEManagerTest, RadialLayoutsNeedAPositiveRadius) {
  for (int code : {2, 5}) {
    const std::unique_ptr<RTE_Manager> m = createRTEManager(code);
    // The limit is 1e-9, so 1e-10 is refused although it is positive.
    for (double r : {1e-10, 0.0, -1.0}) {
      Named v = kPoints[0];
      v.r = r;
      const PhaseSpaceParts p = pointIn(layouts()[static_cast<std::size_t>(code)], v);
      std::vector<VelocityEntry> e;
      QB_EXPECT_FATAL(m->getStreamingVelocity(p, 0, e), "r is too small or less then 0!\n");
    }
  }
  // At the radius limit itself the velocity is made.
  Named v{0, 0, 0, 1e-9, M_PI / 2, 0.0};
  std::vector<VelocityEntry> e;
  createRTEManager(5)->getStreamingVelocity(pointIn(layouts()[5], v), 0, e);
  // Here sin(theta) and sin(phi) are both 1, giving -1 / 1e-9. The tolerance of 1e-3 is a relative
  // 1e-12 at this size.
  EXPECT_NEAR(-1e9, e[1].value, 1e-3);
  // r = 2, theta = pi/2, phi = pi/2: nothing along r, -1/2 along phi.
  v.r = 2.0;
  createRTEManager(5)->getStreamingVelocity(pointIn(layouts()[5], v), 0, e);
  ASSERT_EQ(2u, e.size());
  EXPECT_NEAR(0.0, e[0].value, 1e-15);
  EXPECT_DOUBLE_EQ(-0.5, e[1].value);
  EXPECT_EQ(1, e[1].part);
}

// The projection on a normal of part k is the velocity of that part times the normal, except
// that the layouts with z read the normal as spatial for k -1 and 0, and a normal that lies in an
// angular part alone has no spatial component there.
TEST(RTEManagerTest, DirectionDotIsTheVelocityAlongTheNormal) {
  const VECTOR n3 = vec({0.36, -0.48, 0.8});
  for (const Layout& layout : layouts()) {
    const std::unique_ptr<RTE_Manager> m = createRTEManager(layout.code);
    for (const Named& v : kPoints) {
      SCOPED_TRACE(::testing::Message() << layout.name << " mu " << v.mu);
      const PhaseSpaceParts p = pointIn(layout, v);
      const std::vector<VelocityEntry> e = expectedVelocity(layout.code, v);
      const bool spatialAlways = layout.code == 2 || layout.code == 3 || layout.code == 4;
      for (int k : {-1, 0, 1, 2}) {
        double expected = 0.0;
        if (spatialAlways ? k <= 0 : k >= 0) {
          // The index into the normal advances only on entries of the chosen part, so a normal is
          // numbered from 0 within its part. For layout 5 with k = 1, r = 2, mu = 0 and phi =
          // pi/2, the result is -0.5 * 0.36 = -0.18.
          int i = 0;
          for (const VelocityEntry& entry : e)
            if (entry.part == (spatialAlways ? 0 : k)) expected += entry.value * n3(i++);
        }
        EXPECT_NEAR(expected, m->directionDot(p, n3, k), 1e-14) << "k " << k;
      }
    }
  }
  // theta = pi/2, phi = 0 in (x, y): the velocity is (1, 0).
  const std::unique_ptr<RTE_Manager> m = createRTEManager(1);
  const PhaseSpaceParts p = pointIn(layouts()[1], Named{0.2, 0.3, 0, 0, 0.0, 0.0});
  EXPECT_DOUBLE_EQ(1.0, m->directionDot(p, vec({1.0, 0.0}), 0));
  EXPECT_EQ(0.0, m->directionDot(p, vec({1.0, 0.0}), 1));
  EXPECT_EQ(0.0, m->directionDot(p, vec({1.0, 0.0}), 2));
}

TEST(RTEManagerTest, SpatialPositions) {
  struct Case {
    int code;
    std::vector<double> expected;
  };
  // The input holds three values whatever the layout. Code 1 uses two and sets the third to 0;
  // codes 3 and 5 keep only the first, so the slab's z lands in the first slot.
  const std::vector<double> s = {1.5, -2.5, 3.5};
  const Case cases[] = {{0, {1.5, -2.5, 3.5}}, {1, {1.5, -2.5, 0.0}}, {3, {1.5, 0.0, 0.0}},
                        {5, {1.5, 0.0, 0.0}}};
  for (const Case& c : cases) {
    // The stale element has to disappear, since the comparison covers the whole vector.
    std::vector<double> out{7.0};
    createRTEManager(c.code)->getSpatialPosition3D(s, out);
    EXPECT_EQ(c.expected, out) << "code " << c.code;
  }
  for (int code : {2, 4}) {
    std::vector<double> out;
    QB_EXPECT_FATAL(createRTEManager(code)->getSpatialPosition3D(s, out), "implement this function!\n");
  }
  std::vector<double> out;
  QB_EXPECT_FATAL(createRTEManager(0)->getSpatialPosition3D({1.0, 2.0}, out),
                  "spatial position needs three coordinates\n");
}

TEST(RTEManagerTest, AnglesAreAskedThroughTheirOwnFunctions) {
  const std::unique_ptr<RTE_Manager> m = createRTEManager(3);
  const PhaseSpaceParts p = pointIn(layouts()[3], Named{0, 0, 0.5, 0, 0, -1.0});
  QB_EXPECT_FATAL(m->getCoordinate(p, rteCrd_theta), "Should directly call the functions that compute theta and mu\n");
  QB_EXPECT_FATAL(m->getCoordinate(p, rteCrd_mu), "Should directly call the functions that compute theta and mu\n");
  // The slab has no y, and asking for a coordinate the layout does not have reads 0 instead of
  // stopping.
  EXPECT_EQ(0.0, m->getCoordinate(p, rteCrd_y));
  EXPECT_EQ(0.5, m->getCoordinate(p, rteCrd_z));
  EXPECT_DOUBLE_EQ(M_PI, m->getTheta(p));
  EXPECT_EQ(-1.0, m->getMu(p));
}

// mu beyond [-1, 1] by rounding is clamped for theta; further out is a fault of the caller.
TEST(RTEManagerTest, ThetaClampsRoundingOnly) {
  const std::unique_ptr<RTE_Manager> m = createRTEManager(4);
  auto at = [&](double mu) { return pointIn(layouts()[4], Named{0, 0, 0.1, 0.5, 0, mu}); };
  EXPECT_EQ(0.0, m->getTheta(at(1.0 + 1e-13)));
  // An excess of 9e-13 is still taken as rounding, while 1e-9 below is not, so the tolerance lies
  // between the two.
  EXPECT_EQ(M_PI, m->getTheta(at(-1.0 - 9e-13)));
  // Only theta is clamped; getMu hands back the stored value, excess included.
  EXPECT_EQ(1.0 + 1e-13, m->getMu(at(1.0 + 1e-13)));
  QB_EXPECT_FATAL(m->getTheta(at(1.0 + 1e-9)), "direction cosine mu = 1.0000000010000001 lies outside [-1, 1]\n");
  QB_EXPECT_FATAL(m->getTheta(at(-2.0)), "direction cosine mu = -2 lies outside [-1, 1]\n");
  // NaN compares false with everything, so a range check that only asked whether mu is below -1 or
  // above 1 would let it through.
  QB_EXPECT_FATAL(m->getTheta(at(std::nan(""))), "direction cosine mu = nan lies outside [-1, 1]\n");
}

// Planck's law I = C1 / (lambda^5 (exp(C2 / (lambda T)) - 1)) inverted.
TEST(RTEManagerTest, InversePlanckLaw) {
  const double C1 = 1.19e-16, C2 = 0.0144;
  auto planck = [&](double T, double lambda) {
    return C1 / (std::pow(lambda, 5) * (std::exp(C2 / (lambda * T)) - 1.0));
  };
  const std::unique_ptr<RTE_Manager> m = createRTEManager(5);
  // The exponent C2 / (lambda T) runs from 96 at 300 and 5e-7 down to 0.24 at 6000 and 1e-5, so
  // the inversion is tried both where the exponential dominates and where subtracting 1 matters.
  for (double T : {300.0, 1500.0, 6000.0})
    for (double lambda : {5e-7, 2e-6, 1e-5}) {
      SCOPED_TRACE(::testing::Message() << T << " " << lambda);
      const double I = planck(T, lambda);
      double t = 0.0, dTdI = 0.0;
      EXPECT_TRUE(m->temperatureFromIntensity(I, lambda, t, dTdI, true));
      EXPECT_NEAR(T, t, 1e-10 * T);
      const double h = 1e-5 * I;
      double tp = 0.0, tm = 0.0, unused = 0.0;
      m->temperatureFromIntensity(I + h, lambda, tp, unused, false);
      m->temperatureFromIntensity(I - h, lambda, tm, unused, false);
      // 1.7136e-18 is C1 C2 rounded, so the derivative agrees to its four digits.
      EXPECT_NEAR((tp - tm) / (2 * h), dTdI, 1e-4 * std::fabs(dTdI));
    }
  double t = 0.0, dTdI = -5.0;
  // With the last argument false the temperature is still computed, but the derivative output
  // keeps its old value.
  EXPECT_TRUE(m->temperatureFromIntensity(1.0e6, 1e-6, t, dTdI, false));
  EXPECT_EQ(-5.0, dTdI);
  EXPECT_GT(t, 0.0);
  for (int code : {0, 1, 2, 3, 4}) {
    // The other layouts return false and write neither output, so a caller has to test the result
    // before using the temperature.
    double tt = -1.0, d = -2.0;
    EXPECT_FALSE(createRTEManager(code)->temperatureFromIntensity(1.0e6, 1e-6, tt, d, true));
    EXPECT_EQ(-1.0, tt);
    EXPECT_EQ(-2.0, d);
    EXPECT_FALSE(createRTEManager(code)->pointQuery());
  }
  EXPECT_FALSE(m->pointQuery());
}

// The angular weight multiplies quadrature weights: with it a rule on the direction cosine still
// integrates polynomials exactly (Simpson's rule, exact to degree 3).
TEST(RTEManagerTest, AngularWeights) {
  const newMesh::CellH cell;
  ptCoords point;
  for (int code : {0, 1, 2, 3, 4}) {
    const std::unique_ptr<RTE_Manager> m = createRTEManager(code);
    const int n = 10;
    const double h = 2.0 / n;
    double integral1 = 0.0, integral3 = 0.0;
    for (int i = 0; i < n; ++i) {
      const double a = -1.0 + i * h, b = a + h, c = 0.5 * (a + b);
      const double w = m->getAngularWeight(cell, point);
      auto f = [](double mu) { return 1.0 + mu * mu + mu * mu * mu; };
      // The integrand 1 makes each panel contribute w * h, so the ten panels sum to 2 w and the
      // expected 2 holds only when the weights average 1.
      integral1 += w * h / 6.0 * (1.0 + 4.0 + 1.0);
      integral3 += w * h / 6.0 * (f(a) + 4.0 * f(c) + f(b));
    }
    EXPECT_NEAR(2.0, integral1, 1e-14) << code;
    // Over [-1, 1] the cubic term cancels and mu^2 contributes 2/3, hence 2 + 2/3.
    EXPECT_NEAR(2.0 + 2.0 / 3.0, integral3, 1e-14) << code;
  }
  QB_EXPECT_FATAL(createRTEManager(5)->getAngularWeight(cell, point),
                  "angular weight of the rthphi layout is not defined\n");
}

TEST(RTEManagerTest, CoordinateSystemNames) {
  for (int code = 0; code < 3; ++code) {
    std::string name;
    getRTECrdName(code, name);
    // The reader must skip blanks and the comment line, take one word and leave the rest of the
    // stream for its caller.
    std::istringstream in("  # leading comment\n" + name + " rest");
    int read = -1;
    readRTECrd(in, read);
    EXPECT_EQ(code, read) << name;
    std::string next;
    in >> next;
    EXPECT_EQ("rest", next);
  }
  std::string name;
  getRTECrdName(1, name);
  EXPECT_EQ("rtex_cyl", name);
  QB_EXPECT_FATAL(getRTECrdName(3, name), "invalid dat\n");
  QB_EXPECT_FATAL(getRTECrdName(-1, name), "invalid dat\n");
  int code = 0;
  {
    std::istringstream in("rtex_pol");
    QB_EXPECT_FATAL(readRTECrd(in, code), "invalid input parameter\n");
  }
  {
    // Input that ends before any word appears stops with a different message from an unknown name.
    std::istringstream in("   # only a comment\n");
    QB_EXPECT_FATAL(readRTECrd(in, code), "invalid file format for reading double\n");
  }
}

// The unknown name is echoed on standard output before the stop.
TEST(RTEManagerTest, UnknownCoordinateSystemNameIsEchoed) {
  // A death test matches only the child's standard error, so standard output is redirected there.
  // The redirection happens inside the statement and therefore does not touch the parent process.
  EXPECT_EXIT(
      {
        setVerboseOutput(true);
        std::cout.rdbuf(std::cerr.rdbuf());
        std::istringstream in("rtex_pol");
        int code = 0;
        readRTECrd(in, code);
      },
      ::testing::ExitedWithCode(2), ::testing::HasSubstr("rtex_pol\n"));
}

// Scattering is not assembled: the patch step changes nothing and succeeds, and a run that gives
// phase functions is told once.
TEST(RTEManagerTest, PhaseFunctionStepTellsARunWithScatteringOnce) {
  // An earlier test in the same process may already have given the notice, which would keep this
  // one silent.
  resetProcessState();
  std::unique_ptr<RTE_Manager> m = createRTEManager(4);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(addPhaseFunctionContribution(*m, true));
  GPDescriptor d1, d2;
  d1.setFlags({1});
  d2.setFlags({2});
  // A phase function of kind 0 does not count as scattering: the map is no longer empty, yet
  // nothing is printed.
  m->interiorPhaseFunctions[d1] = createPhaseFunction(0);
  EXPECT_TRUE(addPhaseFunctionContribution(*m, true));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_FALSE(phaseFunctionNoticeGiven());

  // Kind 1 does count, and placing it in the boundary map shows that this map is looked at as well
  // as the interior one.
  m->boundaryPhaseFunctions[d2] = createPhaseFunction(1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(addPhaseFunctionContribution(*m, true));
  EXPECT_TRUE(addPhaseFunctionContribution(*m, false));
  const std::string told = testing::internal::GetCapturedStderr();
  // Two calls were captured, so equality with a single copy of the message proves that the second
  // one was silent.
  EXPECT_EQ("radiative transfer: scattering phase functions are given, but scattering is not "
            "assembled\n",
            told);
  EXPECT_TRUE(phaseFunctionNoticeGiven());
  // The next run is told again.
  resetRunState();
  EXPECT_FALSE(phaseFunctionNoticeGiven());
  testing::internal::CaptureStderr();
  // The manager still holds the same phase functions, so the repeated message comes from the
  // cleared flag alone.
  EXPECT_TRUE(addPhaseFunctionContribution(*m, true));
  EXPECT_EQ(told, testing::internal::GetCapturedStderr());
}

} // namespace
