/*
 * Checks that setFakeElasticPointData fills a PP_PtData with the displacement, velocity, strain
 * and stress of a known linear field. Expected computes the reference values, mapWith builds the
 * table that says which row of rawTensorsAll holds which field, and expectPointFields looks rows
 * up through that same table, so the checks hold for different row layouts. The tests then cover
 * what a call leaves alone or resizes in a PP_PtData that already holds data, and the messages
 * given for refused input.
 */
#include "postprocess/ppoutputcalculators.h"

#include <vector>

#include <gtest/gtest.h>

#include "../tensor/tensorbuilders.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Closed forms of the manufactured field, written out here: u = A x with A = [[2, 1], [0, 3]],
// v = t u, eps = t sym A, plane strain with E 2, nu 0.3.
struct Expected {
  // Strain comes from the velocity gradient t A, not from the gradient of u, so strain and stress
  // scale with t while u does not depend on it. The shear entry is t (1 + 0) / 2 = 0.5 t, the
  // tensor component rather than the engineering shear.
  double u[2], v[2], eps00, eps11, eps01, s00, s11, s01, grad[2][2];
  Expected(double x, double y, double t) {
    u[0] = 2 * x + y;
    u[1] = 3 * y;
    v[0] = t * u[0];
    v[1] = t * u[1];
    eps00 = 2 * t;
    eps11 = 3 * t;
    eps01 = 0.5 * t;
    // E / ((1 + nu)(1 - 2 nu)), the common factor of the plane strain stiffness, not the Lamé
    // constant of that name. The weights below are 1 - nu = 0.7, nu = 0.3 and 1 - 2 nu = 0.4.
    const double lambda = 2.0 / (1.3 * 0.4);
    s00 = 0.7 * lambda * eps00 + 0.3 * lambda * eps11;
    s11 = 0.3 * lambda * eps00 + 0.7 * lambda * eps11;
    s01 = 0.4 * lambda * eps01;
    grad[0][0] = 2 * t;
    grad[0][1] = t;
    grad[1][0] = 0;
    grad[1][1] = 3 * t;
  }
};

blitz::Array<double, 1> coords(std::vector<double> v) {
  blitz::Array<double, 1> a(static_cast<int>(v.size()));
  for (int i = 0; i < a.extent(0); ++i) a(i) = v[i];
  return a;
}

// Disp, Vel, StrnL, StrsL at the given positions, plus fillers up to `size` entries.
PP_FldPosMap mapWith(int disp, int vel, int strain, int stress, int size) {
  // The four positions must be distinct and below `size` for the rows to run from 0 without gaps.
  // mapWith(5, 2, 0, 4, 6), for example, leaves 1 and 3 for the fillers.
  PP_FldPosMap m;
  m.phyName2Pos.emplace(PhyFldC(pf_Disp, Val), disp);
  m.phyName2Pos.emplace(PhyFldC(pf_Vel, Val), vel);
  m.phyName2Pos.emplace(PhyFldC(pf_StrnL, Val), strain);
  m.phyName2Pos.emplace(PhyFldC(pf_StrsL, Val), stress);
  int next = 0;
  for (int f = 40; static_cast<int>(m.phyName2Pos.size()) < size; ++f) {
    while (next == disp || next == vel || next == strain || next == stress) ++next;
    m.phyName2Pos.emplace(PhyFldC(f, Val), next++);
  }
  return m;
}

// Pass `interior` as false for a facet point: its DX slot is not written and may hold a tensor
// that cannot be indexed as a 2 by 2 matrix.
void expectPointFields(const PP_PtData& p, const PP_FldPosMap& m, double x, double y, double t,
                       bool interior) {
  const Expected e(x, y, t);
  const auto& disp = p.rawTensorsAll[m.phyName2Pos.at(PhyFldC(pf_Disp, Val))][Val];
  const auto& vel = p.rawTensorsAll[m.phyName2Pos.at(PhyFldC(pf_Vel, Val))];
  const auto& eps = p.rawTensorsAll[m.phyName2Pos.at(PhyFldC(pf_StrnL, Val))][Val];
  const auto& sig = p.rawTensorsAll[m.phyName2Pos.at(PhyFldC(pf_StrsL, Val))][Val];
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(disp(i), e.u[i], 1e-12);
    EXPECT_NEAR(vel[Val](i), e.v[i], 1e-12);
  }
  EXPECT_EQ(eps.tensorType, tenSYM);
  EXPECT_NEAR(eps(0, 0), e.eps00, 1e-12);
  EXPECT_NEAR(eps(1, 1), e.eps11, 1e-12);
  EXPECT_NEAR(eps(0, 1), e.eps01, 1e-12);
  EXPECT_NEAR(sig(0, 0), e.s00, 1e-12);
  EXPECT_NEAR(sig(1, 1), e.s11, 1e-12);
  EXPECT_NEAR(sig(0, 1), e.s01, 1e-12);
  if (interior) {
    // Stops before an empty tensor is indexed. A fatal assertion leaves only this helper, and the
    // calling test goes on.
    ASSERT_FALSE(vel[DX].isEmpty());
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(vel[DX](i, j), e.grad[i][j], 1e-12);
  }
}

}  // namespace

TEST(FakeElasticPointData, ManufacturedFieldAtSeveralPointsAndTimes) {
  const PP_FldPosMap m = mapWith(0, 1, 2, 3, 4);
  // Each row is x, y, t. The set includes the origin at t = 0, where every expected value
  // vanishes, and a negative t, which flips the sign of velocity, strain and stress.
  const double pts[][3] = {{1.0, 0.625, 2.0}, {0.0, 0.0, 0.0}, {-1.5, 2.25, 0.5}, {3.0, 1.0, -1.0}};
  for (const auto& q : pts) {
    SCOPED_TRACE(q[2]);
    PP_PtData p;
    setFakeElasticPointData(coords({q[0], q[1], q[2]}), q[2], p, m, nullptr, false);
    ASSERT_EQ(p.rawTensorsAll.size(), 4u);
    expectPointFields(p, m, q[0], q[1], q[2], true);
    EXPECT_EQ(p.t, q[2]);
    ASSERT_EQ(p.X.extent(0), 3);
    EXPECT_EQ(p.X(0), q[0]);
    EXPECT_EQ(p.X(2), q[2]);
    EXPECT_TRUE(p.spatialNormal.empty());
    ASSERT_EQ(p.integrandTables.size(), 1u);
    EXPECT_EQ(p.integrandTables[0].numRows, 0);
    EXPECT_TRUE(p.integrandTables[0].rows.empty());
  }
  // The stress at (1, 0.625), t = 2 in exact fractions.
  PP_PtData p;
  setFakeElasticPointData(coords({1.0, 0.625}), 2.0, p, m, nullptr, false);
  // By hand: eps00 = 4, eps11 = 6, eps01 = 1 and the factor is 2 / 0.52 = 50/13, so s00 = (2.8 +
  // 1.8) 50/13 = 230/13. This checks the stress independently of the formulas in Expected.
  EXPECT_NEAR(p.rawTensorsAll[3][Val](0, 0), 230.0 / 13.0, 1e-12);
  EXPECT_NEAR(p.rawTensorsAll[3][Val](1, 1), 270.0 / 13.0, 1e-12);
  EXPECT_NEAR(p.rawTensorsAll[3][Val](0, 1), 20.0 / 13.0, 1e-12);
}

TEST(FakeElasticPointData, FacetPointTakesTheNormalAndLeavesTheGradientSlot) {
  const PP_FldPosMap m = mapWith(3, 0, 1, 2, 5);
  PP_PtData p;
  // Starts with fewer rows than the map's five entries, so the call has to add rows while keeping
  // the tensors already in the first two.
  p.rawTensorsAll.assign(2, std::vector<vTensor<double>>(11));
  p.rawTensorsAll[0][DX] = qbtest::scalarOf(-7.0);  // Vel row's DX slot: must stay
  p.rawTensorsAll[1][4] = qbtest::scalarOf(9.0);    // an untouched slot keeps its tensor
  const std::vector<double> n = {0.0, -1.0};
  setFakeElasticPointData(coords({0.5, 0.25}), 1.5, p, m, &n, true);
  EXPECT_EQ(p.spatialNormal, n);
  ASSERT_EQ(p.rawTensorsAll.size(), 5u);
  for (const auto& row : p.rawTensorsAll) EXPECT_EQ(row.size(), 11u);
  EXPECT_EQ(p.rawTensorsAll[0][DX](), -7.0);
  EXPECT_EQ(p.rawTensorsAll[1][4](), 9.0);
  // Row 4 belongs to the filler field, which gets a row but no value.
  EXPECT_TRUE(p.rawTensorsAll[4][Val].isEmpty());
  expectPointFields(p, m, 0.5, 0.25, 1.5, false);

  // An interior point leaves the normal as it was and fills the DX slot.
  setFakeElasticPointData(coords({0.5, 0.25}), 1.5, p, m, nullptr, false);
  EXPECT_EQ(p.spatialNormal, n);
  expectPointFields(p, m, 0.5, 0.25, 1.5, true);
}

TEST(FakeElasticPointData, RowsFollowTheMapAndStorageIsReused) {
  PP_PtData p;
  // Larger than needed in both directions: the call must cut 7 rows to the map's 4 and 13 slots
  // per row to 11.
  p.rawTensorsAll.assign(7, std::vector<vTensor<double>>(13));
  p.integrandTables.resize(3);
  p.integrandTables[0].numRows = 2;  // the first table stays as it was
  p.X.resize(3);
  const double* storage = p.X.data();
  const PP_FldPosMap m = mapWith(0, 1, 2, 3, 4);
  setFakeElasticPointData(coords({1.0, 2.0, 3.0}), 1.0, p, m, nullptr, false);
  EXPECT_EQ(p.X.data(), storage);  // equal length: no reallocation
  EXPECT_EQ(p.rawTensorsAll.size(), 4u);
  for (const auto& row : p.rawTensorsAll) EXPECT_EQ(row.size(), 11u);
  ASSERT_EQ(p.integrandTables.size(), 1u);
  EXPECT_EQ(p.integrandTables[0].numRows, 2);
}

TEST(FakeElasticPointData, EachCallStoresAtItsOwnMapsPositions) {
  const PP_FldPosMap first = mapWith(0, 1, 2, 3, 4);
  const PP_FldPosMap second = mapWith(5, 2, 0, 4, 6);
  PP_PtData a, b;
  // Both calls run before any check, so positions remembered from the first map would show up in
  // b: velocity, for one, moves from row 1 to row 2.
  setFakeElasticPointData(coords({1.0, 1.0}), 1.0, a, first, nullptr, false);
  setFakeElasticPointData(coords({2.0, -1.0}), 3.0, b, second, nullptr, false);
  expectPointFields(a, first, 1.0, 1.0, 1.0, true);
  ASSERT_EQ(b.rawTensorsAll.size(), 6u);
  expectPointFields(b, second, 2.0, -1.0, 3.0, true);
  // Positions not named by the second map stay empty.
  EXPECT_TRUE(b.rawTensorsAll[1][Val].isEmpty());
  EXPECT_TRUE(b.rawTensorsAll[3][Val].isEmpty());
}

TEST(FakeElasticPointData, RefusedInputsStop) {
  PP_FldPosMap missing = mapWith(0, 1, 2, 3, 4);
  missing.phyName2Pos.erase(PhyFldC(pf_StrnL, Val));
  PP_PtData p;
  const std::string m1 = qbtest::stopMessageOf(
      [&] { setFakeElasticPointData(coords({1.0, 1.0}), 1.0, p, missing, nullptr, false); });
  // Only fragments are matched here, one for the reason and one for the field's name; the two
  // messages below are compared whole, including the final newline.
  EXPECT_NE(m1.find("no position for"), std::string::npos) << m1;
  EXPECT_NE(m1.find("StrnL"), std::string::npos) << m1;

  const PP_FldPosMap m = mapWith(0, 1, 2, 3, 4);
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { setFakeElasticPointData(coords({1.0}), 1.0, p, m, nullptr, false); }),
            "manufactured point data needs two coordinates\n");
  // The facet flag is set while the normal pointer is null; the coordinates are valid, so the
  // normal is the only thing to refuse.
  EXPECT_EQ(qbtest::stopMessageOf(
                [&] { setFakeElasticPointData(coords({1.0, 2.0}), 1.0, p, m, nullptr, true); }),
            "manufactured point data: facet point without a normal\n");
}
