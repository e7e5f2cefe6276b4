#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/phyfacetforms.h"
#include "physics/rte/rtefacetprojection.h"
#include "support/physics/facetformparts.h"

using namespace qb;

namespace {

struct Case {
  const char* what;
  int code;
  PhaseSpaceParts point;
  std::vector<std::vector<double>> normal;
  double expected;
};

// The normal speed takes the part in which the facet normal alone lies (a part below 1e-6 of the
// whole normal counts as absent), or the whole normal when several parts carry it.
TEST(RTEFacetProjectionTest, NormalSpeedReadsThePartOfTheNormal) {
  const double mu = 0.6, st = 0.8, phi = 0.7, r = 2.0;
  const Case cases[] = {
      {"3d, spatial facet", 0, {{1, 2, 3}, {phi}, {mu}}, {{0.6, 0.0, 0.8}, {0.0}, {0.0}},
       st * std::cos(phi) * 0.6 + mu * 0.8},
      {"3d, spatial facet with a negligible angular tilt", 0, {{1, 2, 3}, {phi}, {mu}},
       {{0.0, 1.0, 0.0}, {1e-8}, {0.0}}, st * std::sin(phi)},
      {"3d, facet in phi", 0, {{1, 2, 3}, {phi}, {mu}}, {{0.0, 0.0, 0.0}, {1.0}, {0.0}}, 0.0},
      {"3d, tilted facet", 0, {{1, 2, 3}, {phi}, {mu}}, {{0.6, 0.0, 0.0}, {0.0}, {0.8}}, 0.0},
      {"rz, tilted facet reads the whole normal", 4, {{r, 1.0}, {mu}}, {{0.6, 0.0}, {0.8}},
       st * 0.6},
      // A facet across mu alone: nothing streams in mu, and its one-component normal is not
      // read as (r, z).
      {"rz, facet in mu", 4, {{r, 1.0}, {mu}}, {{0.0, 0.0}, {1.0}}, 0.0},
      {"slab, facet in mu", 3, {{0.5}, {mu}}, {{0.0}, {-1.0}}, 0.0},
      {"slab, tilted facet", 3, {{0.5}, {mu}}, {{0.6}, {0.8}}, mu * 0.6},
      {"rz with azimuth, facet in phi", 2, {{r, 1.0}, {phi}, {mu}}, {{0.0, 0.0}, {1.0}, {0.0}}, 0.0},
      {"rz with azimuth, facet in z", 2, {{r, 1.0}, {phi}, {mu}}, {{0.0, -1.0}, {0.0}, {0.0}}, -mu},
      {"slab, facet in z", 3, {{0.5}, {mu}}, {{-1.0}, {0.0}}, -mu},
      {"spherical, facet in phi", 5, {{r}, {phi}, {mu}}, {{0.0}, {1.0}, {0.0}},
       -(st * std::sin(phi) / r)},
      {"spherical, facet in r", 5, {{r}, {phi}, {mu}}, {{1.0}, {0.0}, {0.0}}, st * std::cos(phi)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<RTE_Manager> m = createRTEManager(c.code);
    EXPECT_NEAR(c.expected, directionDotNormal(*m, c.point, qbtest::facetFormOfParts(c.normal)), 1e-14);
  }
}

} // namespace
