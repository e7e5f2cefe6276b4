#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "meshgen/kuhnmesh.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "meshtestsupport.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::newMesh;

namespace {

// A uniform 1-D front of spacing 1 on [0, 4]; vertex ids 0 to 4 at x = id.
std::unique_ptr<SDGMesh> uniformLine(meshtest::FakeLink& link) {
  meshgen::makeKuhnMesh(1, {{4, 1, 1}}, {{4, 1, 1}}).writeMeshFile("line.mesh");
  qbtest::writeFile("line.phy", "title\n0 cells\n");
  std::vector<double> scale;
  testing::internal::CaptureStdout();
  auto m = std::make_unique<SDGMesh>("line.mesh", "line.phy", "", "", &link, scale);
  testing::internal::GetCapturedStdout();
  return m;
}

SDGVertex* frontVertex(SDGMesh& m, std::int64_t id) {
  return static_cast<SDGVertex*>(m.cellsById.at(id).get());
}

}  // namespace

TEST(TentPitch, SpatialDistanceIgnoresTime) {
  SDGVertex a({1, 2, 3, 10}, 0, false), b({4, 6, 3, -5}, 1, false);
  EXPECT_DOUBLE_EQ(5.0, a.SpatialDistance(&b));
  EXPECT_DOUBLE_EQ(5.0, b.SpatialDistance(&a));
}

// Heights of the middle vertex of a uniform line, by hand from the bisection rule: a trial time
// passes when both neighbouring slopes are at most 1 / speed; five steps count from the first
// passing one; the tent takes 17/32 of the height found.
TEST(TentPitch, HeightSearchFollowsTheBisectionRule) {
  struct Case {
    const char* name;
    double speed, left, right, upper, base, expected;
    int asks;  // each edge is asked for its wave speed once per search, however many trials
  };
  const Case cases[] = {
      // 1/2, 3/4, 7/8, 15/16, 31/32 all pass.
      {"tight bound", 1, 0, 0, 1, 0, 0.53125 * 31 / 32, 2},
      // 1.5 fails (not counted), then 0.75 p, 1.125 f, 0.9375 p, 1.03125 f, 0.984375 p.
      {"loose bound", 1, 0, 0, 3, 0, 0.53125 * 0.984375, 2},
      {"faster wave", 2, 0, 0, 0.5, 0, 0.53125 * 31 / 64, 2},
      // From base 0.25 towards 1: 0.625, 0.8125, 0.90625, 0.953125, 0.9765625 pass.
      {"raised base", 1, 0, 0, 1, 0.25, 0.25 + 0.53125 * (0.9765625 - 0.25), 2},
      // The slope to the left neighbour is already 2 at the base.
      {"fails at its base", 1, 2, 0, 3, 0, 0.0, -1},
  };
  for (const Case& c : cases) {
    meshtest::FakeLink link;
    link.speed = c.speed;
    auto m = uniformLine(link);
    frontVertex(*m, 1)->position[3] = c.left;
    frontVertex(*m, 3)->position[3] = c.right;
    SDGVertex* v = frontVertex(*m, 2);
    link.scalarCalls = 0;
    testing::internal::CaptureStdout();
    const double t = v->FindPitchTime({2, 0, 0}, &link, c.upper, c.base);
    if (c.asks >= 0) {
      EXPECT_EQ(c.asks, link.scalarCalls) << c.name;
    }
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << c.name;
    EXPECT_DOUBLE_EQ(c.expected, t) << c.name;
    for (std::int64_t id : {1, 3}) frontVertex(*m, id)->position[3] = 0;
  }
}

// A vertex held exactly at its limit: every trial fails within 1e-10 of the base, so the blocking
// cell is marked and named. Only trial times too small to change the slope in floating point
// pass, so the height stays at the base to rounding.
TEST(TentPitch, BlockedVertexNamesTheCellAndEnds) {
  meshtest::FakeLink link;
  auto m = uniformLine(link);
  frontVertex(*m, 1)->position[3] = -1.0;
  SDGVertex* v = frontVertex(*m, 2);
  testing::internal::CaptureStdout();
  const double t = v->FindPitchTime({2, 0, 0}, &link, 1e-11, 0.0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1e-15);
  SDGCell* blocking = nullptr;
  for (SDGCell* c : v->containingFrontCells)
    if (c->dimension == 1 && c->ContainsVertex(frontVertex(*m, 1))) blocking = c;
  ASSERT_NE(nullptr, blocking);
  EXPECT_TRUE(blocking->progressFailureMark);
  const std::string first = "ID: " + std::to_string(blocking->id) + "\n";
  ASSERT_EQ(0u, out.find(first)) << out.substr(0, 200);
  EXPECT_NE(std::string::npos, out.find("1: 1 0 0 -1\n"));
  EXPECT_NE(std::string::npos, out.find("2: 2 0 0 0\n"));
  frontVertex(*m, 1)->position[3] = 0;
}
