// Integrand computers of solid and damage formulations against hand-computed values, their
// accumulation, results, sums, and the value files, state dump and eigenstrain file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "postprocess/ppoutputcalculators.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Checks the integrand computers of the solid (interior and facet) and damage formulations against
// numbers worked out by hand. The helpers build tensors, a two-way map between field keys and
// positions, and a point whose rawTensorsAll is indexed by position and then by value kind. A
// typical test runs setUpGroups, preparePointTable, computePoint and accumulatePoint, so point
// values go from a TensorTable into the computer's integrals, and Compute_grp turns those into
// averages or errors. In both tables a row is a group and a column a quantity, and an empty tensor
// marks a quantity that could not be formed. Other tests fill the integrals directly to check
// sums, clones, rows and the state dump, or write small eigenstrain files and read them back.
vTensor<double> scalar(double v) {
  vTensor<double> t;
  t.setOrderType(0, tenFULL);
  t() = v;
  return t;
}

vTensor<double> vec(const std::vector<double>& v) {
  vTensor<double> t;
  t.setOrderDimType(1, static_cast<int>(v.size()), tenFULL);
  for (std::size_t i = 0; i < v.size(); ++i) t(static_cast<int>(i)) = v[i];
  return t;
}

// Needs at least one row, since the column count comes from rows[0]. With symmetric set, entries
// above the diagonal are ignored and the flat storage is the packed lower triangle: {{2, .5}, {.5,
// 3}} is stored as 2, .5, 3, the order in which expectTensor wants its numbers.
vTensor<double> matrix(const std::vector<std::vector<double>>& rows, bool symmetric = false) {
  vTensor<double> t;
  const int n = static_cast<int>(rows.size()), m = static_cast<int>(rows[0].size());
  t.setOrderType(2, symmetric ? tenSYM : tenFULL);
  // The dimension list holds rows and columns and is closed by -1, hence three entries for a
  // matrix.
  vTensorDims d(3);
  d = n, m, -1;
  t.setDimensions(d);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j)
      if (!symmetric || j <= i) t(i, j) = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  return t;
}

// Fills both directions of the map so that they agree. The positions must match the first index
// the test uses in rawTensorsAll.
PP_FldPosMap mapOf(const std::vector<std::pair<PhyFldC, int>>& entries) {
  PP_FldPosMap m;
  for (const auto& e : entries) {
    m.phyName2Pos.insert_or_assign(e.first, e.second);
    m.pos2phyName.insert_or_assign(e.second, e.first);
  }
  return m;
}

// Gives each position 11 empty tensors, one slot per value kind (ctp_val, ctp_DX and so on). A
// slot the test does not fill stays empty and counts as not stored.
PP_PtData pointWith(int positions) {
  PP_PtData p;
  p.rawTensorsAll.assign(static_cast<std::size_t>(positions), std::vector<vTensor<double>>(11));
  return p;
}

// Compares in flat storage order, so a symmetric tensor is given by its lower triangle and a full
// matrix row by row. The two assertions leave this helper alone, not the calling test, but they
// keep the loop from indexing past the end. The tolerance is absolute, which suits the small
// values used here.
void expectTensor(const vTensor<double>& t, const std::vector<double>& flat, const std::string& what) {
  ASSERT_FALSE(t.isEmpty()) << what;
  ASSERT_EQ(t.numComponents(), static_cast<int>(flat.size())) << what;
  for (std::size_t e = 0; e < flat.size(); ++e)
    EXPECT_NEAR(t[static_cast<int>(e)], flat[e], 1e-12) << what << " component " << e;
}

const PhyFldC kStress(5, 0), kStrain(3, 0), kDisp(1, 0), kVel(2, 0), kUEnergy(11, 0),
    kKEnergy(12, 0);

class IntegrandComputerTest : public ::testing::Test {
protected:
  // Resets the process-wide state before each test, so that no test depends on what ran before it.
  void SetUp() override { resetProcessState(); }
};

// Stress sigma = [[2, .5], [.5, 3]] (symmetric), strain from the displacement's SDX
// eps = [[.1, .2], [.2, .3]], velocity gradient along x, y and t [[1, 2, 9], [3, 4, 9]], kinetic
// energy 0.7.
PP_PtData solidPoint() {
  // Position 4 is left empty for the stored strain that one test adds later. The tensors get their
  // meaning from the map passed to computePoint, so position 3 can serve as kinetic energy in one
  // call and as strain energy in another.
  PP_PtData p = pointWith(5);
  p.rawTensorsAll[0][ctp_val] = matrix({{2, 0.5}, {0.5, 3}}, true);
  p.rawTensorsAll[1][ctp_SDX] = matrix({{0.1, 0.2}, {0.2, 0.3}}, true);
  p.rawTensorsAll[1][ctp_val] = vec({1.0, -2.0});
  // The third column is the time derivative. Its 9s would change the stress power visibly if they
  // were not left out of the product with the stress.
  p.rawTensorsAll[2][ctp_DX] = matrix({{1, 2, 9}, {3, 4, 9}});
  p.rawTensorsAll[2][ctp_val] = vec({0.5, 0.25});
  p.rawTensorsAll[3][ctp_val] = scalar(0.7);
  return p;
}

TEST_F(IntegrandComputerTest, InteriorValuesTakeTheStrainFromSDXWithoutAStrainField) {
  const PP_FldPosMap map = mapOf({{kStress, 0}, {kDisp, 1}, {kVel, 2}, {kKEnergy, 3}});
  PPSimpIntegrandComputer_SL_Interior_Slice c;
  c.setUpGroups(true);
  TensorTable table;
  c.preparePointTable(table);
  ASSERT_EQ(table.numRows, 4);
  // Point values exist in groups 0 and 2 alone. Groups 1 and 3 are results that Compute_grp forms
  // from the accumulated integrals, so they have no columns in the point table.
  EXPECT_EQ(table.sizes, (std::vector<int>{6, 2, 0, 0}));
  const PP_PtData p = solidPoint();
  c.computePoint(p, table, 0, map);
  // computePoint records where it found each quantity as a pair of position and value kind. Here
  // the strain comes from position 1, the displacement, because the map has no strain field.
  EXPECT_TRUE(c.indicesSet);
  EXPECT_EQ(c.strainSource, (std::array<int, 2>{{1, ctp_SDX}}));
  EXPECT_EQ(c.velocityGradientSource, (std::array<int, 2>{{2, ctp_DX}}));
  expectTensor(table.rows[0][0], {0.1, 0.2, 0.3}, "strain");
  expectTensor(table.rows[0][1], {2, 0.5, 3}, "stress");
  // Half of eps : sigma with the off-diagonal pair twice: (0.2 + 2 * 0.1 + 0.9) / 2.
  expectTensor(table.rows[0][2], {0.65}, "strain energy");
  expectTensor(table.rows[0][3], {0.7}, "kinetic energy");
  // The sum of the two energies before it: 0.65 + 0.7.
  expectTensor(table.rows[0][4], {1.35}, "total energy");
  // The spatial part of the gradient against sigma: 2 * 1 + .5 * 2 + .5 * 3 + 3 * 4.
  expectTensor(table.rows[0][5], {16.5}, "stress power");

  // A stored strain and strain energy are taken as they are.
  PP_PtData q = solidPoint();
  q.rawTensorsAll[4][ctp_val] = matrix({{1, 0}, {0, 1}}, true);
  q.rawTensorsAll[3][ctp_val] = scalar(0.25);  // now the strain energy
  const PP_FldPosMap withStrain = mapOf({{kStress, 0}, {kDisp, 1}, {kVel, 2}, {kUEnergy, 3},
                                         {kStrain, 4}});
  // A new computer, because c has already recorded its sources for the first map, where the strain
  // came from the displacement.
  PPSimpIntegrandComputer_SL_Interior_Slice d;
  d.setUpGroups(true);
  TensorTable t2;
  d.preparePointTable(t2);
  d.computePoint(q, t2, 0, withStrain);
  expectTensor(t2.rows[0][0], {1, 0, 1}, "stored strain");
  expectTensor(t2.rows[0][2], {0.25}, "stored strain energy");
  EXPECT_TRUE(t2.rows[0][3].isEmpty());  // no kinetic energy
  // The total needs both energies. With the kinetic part absent it stays empty instead of
  // repeating the strain energy, 0.25.
  EXPECT_TRUE(t2.rows[0][4].isEmpty());
  // Group 1 holds averages, which cannot be evaluated at a point, so asking computePoint for it
  // stops.
  QB_EXPECT_FATAL(d.computePoint(q, t2, 1, withStrain), "Invalid grp");
}

TEST_F(IntegrandComputerTest, AReusedPointTableAllocatesNothing) {
  const PP_FldPosMap map = mapOf({{kStress, 0}, {kDisp, 1}, {kVel, 2}, {kKEnergy, 3}});
  PPSimpIntegrandComputer_SL_Interior_Slice c;
  c.setUpGroups(true);
  TensorTable table;
  const PP_PtData p = solidPoint();
  auto point = [&] {
    c.preparePointTable(table);
    c.computePoint(p, table, 0, map);
    c.accumulatePoint(table, 0.5);
  };
  point();
  // The watch starts after one full pass, because that pass may allocate the table and the
  // integrals. The second pass has to reuse this storage, which matters as the sequence runs once
  // per quadrature point.
  qbtest::AllocationWatch watch;
  point();
  EXPECT_EQ(watch.count(), 0u);
  // The counter goes up with each accumulatePoint, here two calls, whose weights of 0.5 add up to
  // 1 and so give back the point value 16.5.
  EXPECT_EQ(c.quadPtCntr, 2);
  expectTensor(c.integrals.rows[0][5], {16.5}, "stress power over two points of weight 0.5");
}

// Position 0 is a valid place for a field, so a lookup must not mistake it for "not found".
// Without a velocity field, the velocity falls back to the displacement's DT and the velocity
// gradient to its DTDX.
TEST_F(IntegrandComputerTest, InteriorFromDisplacementRatesAndAFieldAtPositionZero) {
  // Only the displacement at position 0 with DT and DTDX: velocity and gradient from it.
  const PP_FldPosMap map = mapOf({{kDisp, 0}, {kStress, 1}});
  PP_PtData p = pointWith(2);
  p.rawTensorsAll[0][ctp_val] = vec({1, 2});
  p.rawTensorsAll[0][ctp_DT] = vec({3, 4});
  p.rawTensorsAll[0][ctp_DTDX] = matrix({{1, 0}, {0, 2}});
  p.rawTensorsAll[1][ctp_val] = matrix({{5, 1}, {1, 7}}, true);
  PPSimpIntegrandComputer_SL_Interior_Slice c;
  c.hasReference = true;
  c.setUpGroups(true);
  TensorTable table;
  c.preparePointTable(table);
  addReferenceValues(p, 0, map);
  addReferenceValues(p, 1, map);  // adds nothing
  ASSERT_EQ(p.referenceValues.size(), 1u);
  // The reference is three times the stored displacement, (1, 2) giving (3, 6), so that the error
  // is known and not zero.
  expectTensor(p.referenceValues[kDisp], {3, 6}, "reference");
  c.computePoint(p, table, 0, map);
  c.computePoint(p, table, 2, map);
  EXPECT_EQ(c.velocitySource, (std::array<int, 2>{{0, ctp_DT}}));
  // The off-diagonal stress of 1 meets zeros in the gradient, so the diagonal alone counts: 5 + 14
  // = 19.
  expectTensor(table.rows[0][5], {5 * 1 + 7 * 2}, "stress power");
  EXPECT_TRUE(table.rows[0][0].isEmpty());  // no strain
  // delta u = u - 3u = -2u: |delta u| = 2 |u|.
  expectTensor(table.rows[2][0], {2 * std::sqrt(5.0)}, "|du|");
  // Group 2 holds the norm and its square in separate columns, since a mean error and a root mean
  // square error need different integrals: 4 * (1 + 4) = 20.
  expectTensor(table.rows[2][1], {20}, "|du|^2");
  EXPECT_TRUE(table.rows[2][2].isEmpty());  // no velocity reference
}

TEST_F(IntegrandComputerTest, FacetValuesAgainstHandComputedTractions) {
  const PP_FldPosMap map = mapOf({{kStress, 0}, {kDisp, 1}, {kVel, 2}});
  PP_PtData p = pointWith(3);
  p.rawTensorsAll[0][ctp_val] = matrix({{2, 1}, {1, 3}}, true);
  p.rawTensorsAll[1][ctp_val] = vec({1, 2});
  p.rawTensorsAll[2][ctp_val] = vec({0.5, -1});
  p.spatialNormal = {0.6, 0.8};
  p.X.resize(3);
  // X has a third coordinate, 0.5, but X (x) t is expected with four components: the two spatial
  // coordinates times the two traction components.
  p.X = 2.0, -1.0, 0.5;
  PPSimpIntegrandComputer_SL_Facet_Slice c;
  c.setUpGroups(true);
  TensorTable table;
  c.preparePointTable(table);
  c.computePoint(p, table, 0, map);
  // t = sigma n = (2, 3); t.n = 3.6, |t|^2 = 13.
  expectTensor(table.rows[0][0], {0.6, 0.8, 1.2, 1.6}, "u (x) n");
  expectTensor(table.rows[0][1], {4, 6, -2, -3}, "X (x) t");
  expectTensor(table.rows[0][2], {2, 3}, "traction");
  // The first entry is the normal part t.n, the second the size of what remains: sqrt(13 - 3.6 *
  // 3.6) = sqrt(0.04) = 0.2.
  expectTensor(table.rows[0][3], {3.6, 0.2}, "local traction");
  expectTensor(table.rows[0][4], {1, 2}, "u");
  expectTensor(table.rows[0][5], {0.5, -1}, "v");
  // P = t.v = -2, Pn = (n.v)(t.n) = -0.5 * 3.6, Pt = P - Pn.
  expectTensor(table.rows[0][6], {-2}, "P");
  expectTensor(table.rows[0][7], {-1.8}, "Pn");
  expectTensor(table.rows[0][8], {-0.2}, "Pt");
  // The absolute value has its own column, because tangential powers of opposite sign would cancel
  // in the integral of Pt.
  expectTensor(table.rows[0][9], {0.2}, "|Pt|");

  // Without a velocity columns 5 to 9 stay empty.
  PP_PtData still = p;
  // The map still names a velocity at position 2, but its tensor is now empty. That has to count
  // as missing, just like a field the map does not list.
  still.rawTensorsAll[2][ctp_val].clear();
  PPSimpIntegrandComputer_SL_Facet_Slice d;
  d.setUpGroups(true);
  TensorTable t2;
  d.preparePointTable(t2);
  d.computePoint(still, t2, 0, map);
  for (int col = 5; col < 10; ++col) EXPECT_TRUE(t2.rows[0][static_cast<std::size_t>(col)].isEmpty()) << col;
  // A missing velocity does not stop the facet computer, and the displacement column is filled as
  // before. Missing displacement or stress does stop it, as a later test shows.
  EXPECT_FALSE(t2.rows[0][4].isEmpty());
}

TEST_F(IntegrandComputerTest, ATractionAlongTheNormalHasNoTangentialPart) {
  const PP_FldPosMap map = mapOf({{kStress, 0}, {kDisp, 1}});
  for (int k = 0; k < 200; ++k) {
    const double a = 0.0137 * k, s = 1.0 + 0.31 * k;
    PP_PtData p = pointWith(2);
    p.rawTensorsAll[0][ctp_val] = matrix({{s, 0}, {0, s}}, true);
    p.rawTensorsAll[1][ctp_val] = vec({0, 0});
    p.spatialNormal = {std::cos(a), std::sin(a)};
    p.X.resize(2);
    p.X = 0.0, 0.0;
    PPSimpIntegrandComputer_SL_Facet_Slice c;
    c.setUpGroups(true);
    TensorTable table;
    c.preparePointTable(table);
    c.computePoint(p, table, 0, map);
    const double tangential = table.rows[0][3](1);
    ASSERT_TRUE(std::isfinite(tangential)) << k;
    // Looser than the normal check below: a root turns a rounding error of about 1e-16 s^2 into
    // about 1e-8 s. Both limits grow with s, which reaches about 62.7.
    EXPECT_NEAR(tangential, 0.0, 1e-6 * s) << k;
    EXPECT_NEAR(table.rows[0][3](0), s, 1e-12 * s) << k;
  }
}

// Covers two ways for a field to be missing: the displacement is in the map but its tensor is
// empty, then the stress is stored but absent from the map. Both must stop with the message that
// names the quantity.
TEST_F(IntegrandComputerTest, AFacetPointWithoutDisplacementOrStressStops) {
  PP_PtData p = pointWith(2);
  p.rawTensorsAll[0][ctp_val] = matrix({{2, 1}, {1, 3}}, true);
  p.spatialNormal = {1, 0};
  PPSimpIntegrandComputer_SL_Facet_Slice c;
  c.setUpGroups(true);
  TensorTable table;
  c.preparePointTable(table);
  QB_EXPECT_FATAL(c.computePoint(p, table, 0, mapOf({{kStress, 0}, {kDisp, 1}})),
                  "PPSimpIntegrandComputer_SL_Facet_Slice::Compute_pr_int cannot be processed as U "
                  "(displacement) is not stored in PP_PtData::rawTensorsAll)");
  p.rawTensorsAll[1][ctp_val] = vec({1, 2});
  // A new computer, so that nothing recorded during the stopped call carries over into the second
  // one.
  PPSimpIntegrandComputer_SL_Facet_Slice d;
  d.setUpGroups(true);
  QB_EXPECT_FATAL(d.computePoint(p, table, 0, mapOf({{kDisp, 1}})),
                  "PPSimpIntegrandComputer_SL_Facet_Slice::Compute_pr_int cannot be processed as "
                  "stress is not stored in PP_PtData::rawTensorsAll)");
}

TEST_F(IntegrandComputerTest, DamageAndPhaseFieldKeys) {
  // The field number is the first part of the key; the second part is 0 for the value, 1 for the
  // rate and 7 for the source. With rateStored the rate is a field of its own at position 2,
  // otherwise it is the DT of position 0. The list averaged names the columns that Compute_grp
  // should fill in group 1.
  struct Case {
    int physicsType, field;
    bool withSource, rateStored;
    std::vector<int> averaged;
  };
  const std::vector<Case> cases = {{6, 19, true, false, {0, 1, 2, 3}},
                                   {11, 18, true, true, {0, 1, 2, 3}},
                                   {6, 19, false, false, {0, 1}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.physicsType);
    std::vector<std::pair<PhyFldC, int>> entries = {{PhyFldC(k.field, 0), 0}};
    PP_PtData p = pointWith(3);
    p.rawTensorsAll[0][ctp_val] = scalar(0.4);
    if (k.rateStored) {
      entries.push_back({PhyFldC(k.field, 1), 2});
      p.rawTensorsAll[2][ctp_val] = scalar(0.3);
    } else {
      p.rawTensorsAll[0][ctp_DT] = scalar(0.3);
    }
    if (k.withSource) {
      entries.push_back({PhyFldC(k.field, 7), 1});
      p.rawTensorsAll[1][ctp_val] = scalar(0.5);
    }
    PPSimpIntegrandComputer_DM_Interior_Slice c(k.physicsType);
    c.setUpGroups(true);
    TensorTable table;
    c.preparePointTable(table);
    c.computePoint(p, table, 0, mapOf(entries));
    expectTensor(table.rows[0][0], {0.4}, "D");
    expectTensor(table.rows[0][1], {0.3}, "rate");
    // The flag complete tells whether the source was found. Without it the two columns that
    // subtract the source stay empty, while the value and its rate are still available.
    EXPECT_EQ(c.complete, k.withSource);
    if (k.withSource) {
      // 0.3 - 0.5 = -0.2; the next column keeps the size without the sign.
      expectTensor(table.rows[0][2], {-0.2}, "rate - source");
      expectTensor(table.rows[0][3], {0.2}, "|rate - source|");
    } else {
      EXPECT_TRUE(table.rows[0][2].isEmpty());
    }
    c.accumulatePoint(table, 2.0);
    // The fourth argument is the measure that the interior averages are divided by. With weight 2,
    // the value 0.4 is integrated to 0.8 and averaged to 0.2.
    c.Compute_grp({0.0}, 1, 1.0, 4.0, 0.0);
    for (int col = 0; col < 4; ++col) {
      const bool averaged = col < static_cast<int>(k.averaged.size());
      // An average exists exactly where its integral does. A column with no integral must stay
      // empty, since a zero in its place would look like a real result.
      EXPECT_EQ(c.integrals.rows[1][static_cast<std::size_t>(col)].isEmpty(), !averaged) << col;
      if (averaged) {
        EXPECT_NEAR(c.integrals.rows[1][static_cast<std::size_t>(col)][0],
                    c.integrals.rows[0][static_cast<std::size_t>(col)][0] / 4.0, 1e-15);
      }
    }
  }
}

TEST_F(IntegrandComputerTest, AccumulationAveragesEigenstrainAndErrors) {
  const PP_FldPosMap map = mapOf({{kStress, 0}, {kDisp, 1}, {kVel, 2}, {kKEnergy, 3}});
  PPSimpIntegrandComputer_SL_Interior_Slice c;
  c.hasReference = true;
  c.setUpGroups(true);
  // Set by hand here in place of readEigenStrain. Its dimension must be that of the strain it is
  // subtracted from.
  c.eigenStrainGiven = true;
  c.eigenStrainDim = 2;
  c.eigenStrain = matrix({{1, 0.5}, {0.5, 2}}, true);
  TensorTable table;
  // The weights add up to 2 and s runs over 1, 2, 3, so sumNorm = 1 + 1 + 7.5 = 9.5 and sumSq = 2
  // + 4 + 45 = 51.
  const std::vector<double> weights = {0.5, 0.25, 1.25};
  double sumSq = 0.0, sumNorm = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    PP_PtData p = solidPoint();
    const double s = 1.0 + static_cast<double>(i);
    p.rawTensorsAll[1][ctp_val] = vec({s, 0.0});
    p.rawTensorsAll[2][ctp_val] = vec({0.0, 2 * s});
    addReferenceValues(p, 0, map);
    c.preparePointTable(table);
    c.computePoint(p, table, 0, map);
    c.computePoint(p, table, 2, map);
    c.accumulatePoint(table, weights[i]);
    // The reference is three times the displacement (s, 0), so the error has length 2 s.
    sumNorm += weights[i] * 2 * s;
    sumSq += weights[i] * 4 * s * s;
  }
  EXPECT_EQ(c.quadPtCntr, 3);
  EXPECT_DOUBLE_EQ(c.totalMeasure, 2.0);
  // Every point has the same strain: its integral is 2 eps.
  expectTensor(c.integrals.rows[0][0], {0.2, 0.4, 0.6}, "strain integral");
  expectTensor(c.integrals.rows[2][0], {sumNorm}, "|du| integral");
  // The average divides by the measure passed in, 4, and not by the accumulated totalMeasure, 2.
  // First component: 0.2 / 4 - 0.1 * 1 = -0.05.
  c.Compute_grp({0.1}, 1, 1.0, 4.0, 0.0);
  // eps / m - 0.1 eigenstrain (the lower triangle).
  expectTensor(c.integrals.rows[1][0], {0.05 - 0.1, 0.1 - 0.05, 0.15 - 0.2}, "average strain");
  // The eigenstrain leaves the stress alone: 2 * (2, 0.5, 3) / 4.
  expectTensor(c.integrals.rows[1][1], {1.0, 0.25, 1.5}, "average stress");
  // Group 3 is formed from the integrals of group 2, so computePoint must have run for group 2 at
  // each point before accumulatePoint.
  c.Compute_grp({0.0}, 3, 1.0, 4.0, 0.0);
  // Velocity errors: |dv| = 2 |v| = 4 s, squared 16 s^2.
  double vNorm = 0.0, vSq = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const double s = 1.0 + static_cast<double>(i);
    vNorm += weights[i] * 4 * s;
    vSq += weights[i] * 16 * s * s;
  }
  // Pairs of mean error and root mean square error, for the displacement, the velocity and both
  // together. The combined root adds the squares before taking the root: vNorm = 19 and vSq = 204
  // give sqrt((51 + 204) / 4), not the sum of the two separate roots.
  const std::vector<double> expected = {sumNorm / 4,         std::sqrt(sumSq / 4),
                                        vNorm / 4,           std::sqrt(vSq / 4),
                                        (sumNorm + vNorm) / 4, std::sqrt((sumSq + vSq) / 4)};
  for (int col = 0; col < 6; ++col)
    expectTensor(c.integrals.rows[3][static_cast<std::size_t>(col)], {expected[static_cast<std::size_t>(col)]},
                 "error " + std::to_string(col));
  QB_EXPECT_FATAL(c.Compute_grp({0.0}, 2, 1.0, 1.0, 0.0), "Invalid grp");

  // s0 = 0: the average strain is unchanged.
  c.Compute_grp({0.0}, 1, 1.0, 4.0, 0.0);
  expectTensor(c.integrals.rows[1][0], {0.05, 0.1, 0.15}, "average strain at s0 = 0");
}

// The integrals are set directly, with different measures, 2 for the facet and 4 for the interior,
// to show which one each result uses. By the divergence theorem, the boundary integral of u (x) n
// over the interior measure is the mean gradient, and that of X (x) t plays the same part for the
// stress.
TEST_F(IntegrandComputerTest, FacetResultsAreSymmetricPartsAndMeans) {
  PPSimpIntegrandComputer_SL_Facet_Slice c;
  c.setUpGroups(true);
  c.integrals.at(0, 0) = matrix({{1, 2}, {4, 3}});
  c.integrals.at(0, 1) = matrix({{2, 0}, {6, 8}});
  c.integrals.at(0, 2) = vec({4, 8});
  c.integrals.at(0, 4) = vec({2, 2});
  c.Compute_grp({0.0}, 1, 2.0, 4.0, 0.0);
  expectTensor(c.integrals.rows[1][6], {0.25, 0.5, 1.0, 0.75}, "gradient");
  // The symmetric part of the gradient in column 6, packed: the off-diagonal entry is (0.5 + 1.0)
  // / 2 = 0.75.
  expectTensor(c.integrals.rows[1][0], {0.25, 0.75, 0.75}, "strain");
  expectTensor(c.integrals.rows[1][7], {0.5, 0, 1.5, 2}, "raw stress");
  // Likewise from the raw stress in column 7: (0 + 1.5) / 2 = 0.75.
  expectTensor(c.integrals.rows[1][1], {0.5, 0.75, 2}, "stress");
  expectTensor(c.integrals.rows[1][2], {2, 4}, "traction per facet measure");
  expectTensor(c.integrals.rows[1][4], {1, 1}, "u per facet measure");
  // No local traction was integrated in column 3, so it has no mean.
  EXPECT_TRUE(c.integrals.rows[1][3].isEmpty());
}

TEST_F(IntegrandComputerTest, SumsAndClonesAreDeepCopies) {
  EXPECT_EQ(sumIntegrandComputers({}), nullptr);
  PPSimpIntegrandComputer_DM_Interior_Slice a, b;
  for (PPSimpIntegrandComputer_DM_Interior_Slice* c : {&a, &b}) c->setUpGroups(true);
  a.integrals.at(0, 0) = scalar(1.0);
  b.integrals.at(0, 0) = scalar(2.0);
  a.quadPtCntr = 3;
  b.quadPtCntr = 4;
  a.simpCntr = 1;
  b.simpCntr = 2;
  a.simpPIntersectedCntr = 5;
  b.simpPIntersectedCntr = 6;
  a.totalMeasure = 0.5;
  b.totalMeasure = 0.25;
  a.interiorMeasureFromBndryIntegral = 1.0;
  b.interiorMeasureFromBndryIntegral = 2.0;
  // Set in the first computer alone, to show that the sum also carries over members of the derived
  // class.
  a.averageColumns[0] = 0;
  // The inputs are passed as plain pointers and stay with the caller; the sum is a new object
  // owned by the returned pointer.
  std::unique_ptr<PPSimpIntegrandComputer> sum = sumIntegrandComputers({&a, &b});
  ASSERT_NE(sum, nullptr);
  auto* typed = dynamic_cast<PPSimpIntegrandComputer_DM_Interior_Slice*>(sum.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->averageColumns.size(), 1u);
  EXPECT_EQ(sum->quadPtCntr, 7);
  EXPECT_EQ(sum->simpCntr, 3);
  EXPECT_EQ(sum->simpPIntersectedCntr, 11);
  EXPECT_DOUBLE_EQ(sum->totalMeasure, 0.75);
  EXPECT_DOUBLE_EQ(sum->interiorMeasureFromBndryIntegral, 3.0);
  EXPECT_EQ(sum->integrals.rows[0][0](), 3.0);
  // Changes to the sum must not reach the first input. Shared tensor storage would show up as a 10
  // in a.
  sum->integrals.at(0, 0)() = 10.0;
  typed->averageColumns[1] = 1;
  EXPECT_EQ(a.integrals.rows[0][0](), 1.0);
  EXPECT_EQ(a.averageColumns.size(), 1u);
  std::unique_ptr<PPSimpIntegrandComputer> one = sumIntegrandComputers({&b});
  EXPECT_EQ(one->integrals.rows[0][0](), 2.0);
  PPSimpIntegrandComputer_SL_Interior_Slice s;
  s.eigenStrain = scalar(4.0);
  std::unique_ptr<PPSimpIntegrandComputer> copy = s.clone();
  // The eigenstrain tensor needs storage of its own in the clone too, or this write would alter s.
  copy->eigenStrain() = 5.0;
  EXPECT_EQ(s.eigenStrain(), 4.0);
  EXPECT_NE(dynamic_cast<PPSimpIntegrandComputer_SL_Interior_Slice*>(copy.get()), nullptr);
}

// Names are indexed by group and column, and writeRow puts them in the file header, so a changed
// string changes the value files for whatever reads them.
TEST_F(IntegrandComputerTest, NamesAndLabelsAsWritten) {
  PPSimpIntegrandComputer_SL_Facet_Slice f;
  f.setUpGroups(true);
  f.setIntegrandNames();
  EXPECT_EQ(f.names[0][6], "pi_pi_slfs_pow_tot");
  EXPECT_EQ(f.names[1][3], "pi_slfs_trac_loc_ave");
  EXPECT_EQ(f.latexNames[1][7], "\\bar{\\textbf{E}}_{\\mathrm{ns}}");
  EXPECT_EQ(f.latexNames[0][1], "\\int \\textbf{x} \\otimes \\textbf{T}");
  // The facet computer has no integrals or errors against a reference, so group 2 has no names.
  EXPECT_TRUE(f.names[2].empty());
  PPSimpIntegrandComputer_SL_Interior_Slice i;
  // With a reference, the interior computer also names the difference integrals of group 2 and the
  // errors of group 3.
  i.hasReference = true;
  i.setUpGroups(true);
  i.setIntegrandNames();
  EXPECT_EQ(i.latexNames[1][1], "\\langle \\boldmath{\\Sigma} \\rangle");
  EXPECT_EQ(i.names[3][5], "rp_slis_err_H1_2");
  EXPECT_EQ(i.latexNames[2][1], "\\int |\\delta u |^2");
  PPSimpIntegrandComputer_DM_Interior_Slice d;
  d.setUpGroups(true);
  d.setIntegrandNames();
  EXPECT_EQ(d.latexNames[1][3],
            "\\langle |\\dot{D} - {D}_{\\mathrm{src}} | \\rangle");
  EXPECT_EQ(d.latexNames[0][2], "\\int \\dot{D} - {D}_{\\mathrm{src}}");
}

TEST_F(IntegrandComputerTest, HeadersAndRows) {
  PPSimpIntegrandComputer_SL_Facet_Slice c;
  c.setUpGroups(true);
  c.setOutputOptions("A_", true);
  c.integrals.at(0, 2) = vec({1, 2});
  c.integrals.at(0, 6) = scalar(0.5);
  std::ostringstream out;
  // The arguments after the stream are group, mode, point index, time and the expected number of
  // rows. In mode 0 the first call writes the header before its row, and the call that reaches the
  // expected count, here the second, adds the closing brace.
  c.writeRow(out, 0, 0, 0, 1.5, 2);
  c.writeRow(out, 0, 0, 1, 2.5, 2);
  EXPECT_EQ(out.str(),
            "{\nheaderExt\tsame\nnumAxes\tx\nHeaderSzLatexV\t4\n"
            "pt\tt\tA_pi_slfs_trac_ds\tA_pi_pi_slfs_pow_tot\n"
            "LatexNames\t4\n\"i\"\t\"t\"\t\"\\textbf{F}\"\t\"P\"\n"
            "numDataSets\t2\nnumPts\t2\ndataOrders\tsz\t2\n1\t0\t\nData\n"
            "0\t1.5\t[ ( 1 , 2 )\t1\t2\t]\t0.5\n"
            "1\t2.5\t[ ( 1 , 2 )\t1\t2\t]\t0.5\n}\n");
  EXPECT_EQ(c.writtenCounts[0], 2);
  // The written columns are remembered with the header. Column 2 had a value and is listed; column
  // 3 was empty and is left out, so that rows and header stay aligned.
  EXPECT_TRUE(c.writtenColumns[0][2]);
  EXPECT_FALSE(c.writtenColumns[0][3]);

  // Mode 1 then mode 2: one header, no closing line; no LaTeX labels: an empty line.
  PPSimpIntegrandComputer_SL_Facet_Slice d;
  d.setUpGroups(true);
  d.integrals.at(1, 0) = matrix({{1, 2}, {3, 4}});
  std::ostringstream two;
  d.writeRow(two, 1, 1, 3, 0.0, 5);
  d.writeRow(two, 1, 2, 4, 1.0, 5);
  EXPECT_EQ(two.str(),
            "{\nheaderExt\tsame\nnumAxes\tx\nHeaderSzLatexV\t3\npt\tt\tpp_slfs_eps_ave\n\n"
            "numDataSets\t1\nnumPts\t5\ndataOrders\tsz\t1\n2\t\nData\n"
            "3\t0\t[ ( 2 , 2 )\t1\t2\t3\t4\t]\n4\t1\t[ ( 2 , 2 )\t1\t2\t3\t4\t]\n");

  // A kind without written columns.
  std::ostringstream none;
  // Writing a header alone does not count as a row, so writtenCounts stays 0.
  d.writeHeader(none, 0, 7);
  EXPECT_EQ(none.str(), "{\nheaderExt\tsame\nnumAxes\tx\nHeaderSzLatexV\t2\npt\tt\n\n"
                        "numDataSets\t0\nnumPts\t7\ndataOrders\tsz\t0\n\nData\n");
  EXPECT_EQ(d.writtenCounts[0], 0);
  std::ostringstream bare;
  d.writeRow(bare, 0, 2, 2, 0.25, 7);
  EXPECT_EQ(bare.str(), "2\t0.25\n");

  // A 4 x 4 value with row markers, a one-component matrix as a bare number, order 3 stops.
  PPSimpIntegrandComputer_SL_Facet_Slice e;
  e.setUpGroups(true);
  vTensor<double> big;
  big.setOrderDimType(2, 4, tenFULL);
  // Numbers the components in storage order, so entry (i, j) is 4 i + j and a wrong row order
  // would show in the text.
  for (int k = 0; k < 16; ++k) big[k] = k;
  e.integrals.at(0, 0) = big;
  e.integrals.at(0, 1) = matrix({{9}});
  std::ostringstream row;
  e.writeRow(row, 0, 2, 1, 0.0, 3);
  std::string expected = "1\t0\t[ ( 4 , 4 )";
  for (int i = 0; i < 4; ++i) {
    // Row markers are expected for this 4 x 4 value, whereas the 2 x 2 values above are written
    // without them.
    expected += "\t[row" + std::to_string(i) + "]";
    for (int j = 0; j < 4; ++j) expected += "\t" + std::to_string(4 * i + j);
  }
  expected += "\t]\t9\n";
  EXPECT_EQ(row.str(), expected);
  vTensor<double> third;
  third.setOrderDimType(3, 2, tenFULL);
  e.integrals.at(0, 1) = third;
  std::ostringstream sink;
  QB_EXPECT_FATAL(e.writeRow(sink, 0, 2, 1, 0.0, 3), "Function not implemented for 3rd order tensors\n");
}

TEST_F(IntegrandComputerTest, StateDump) {
  PPSimpIntegrandComputer_DM_Interior_Slice c;
  c.setUpGroups(true);
  c.indicesSet = true;
  c.simpCntr = 2;
  c.simpPIntersectedCntr = 3;
  c.quadPtCntr = 4;
  c.totalMeasure = 0.5;
  c.interiorMeasureFromBndryIntegral = 0.25;
  c.integrals.at(0, 0) = scalar(1.5);
  std::ostringstream table;
  // The table's text is taken from its own output operator, so this test fixes the layout around
  // it and not the table's format. The intIndices 0 and 2 in the dump are the groups that are
  // integrated.
  table << c.integrals;
  std::ostringstream out;
  out << c;
  EXPECT_EQ(out.str(), "indicesSet\t1\nhasReference\t0\nsimpCntr\t2\nsimpPIntersectedCntr\t3\n"
                       "quadPtCntr\t4\ntotalMeasure\t0.5\ninteriorMeasureFromBndryIntegral\t0.25\n"
                       "intIndices\n\nsz\t2\n0\n2\n\n============\n" +
                           table.str() + "\n============\n");
}

TEST_F(IntegrandComputerTest, EigenstrainFiles) {
  std::filesystem::create_directories("run/output");
  auto write = [](const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // readEigenStrain opens the file. An existing file is replaced, which lets the cases share one
    // path.
    std::ofstream(path) << text;
  };
  // From "/output/" on, the path is replaced, which puts the file beside the output directory.
  // Without that part the name is simply appended.
  EXPECT_EQ(eigenStrainFileName("run/output/data"), "run/EigenStrainOut.txt");
  EXPECT_EQ(eigenStrainFileName("run/data"), "run/dataEigenStrainOut.txt");
  // The last number of the data line, 2.0, scales the listed components.
  const std::string scale = "\ndata a i w w w w 2.0\n";
  struct Case {
    std::string body;
    int dim;
    bool given;
    std::vector<double> flat;  // packed lower triangle
  };
  // One component gives dimension 1, three give 2 and four give 3. Three are listed as the two
  // diagonal entries and then the off-diagonal one, so 0.5, 0.25, 0.125 times 2 is packed as 1,
  // 0.25, 0.5. With four the listed 7s are not used and the result is the scale times the
  // identity. If the scale is missing, the dimension is kept but the tensor is zero and given is
  // false.
  const std::vector<Case> cases = {
      {"activeESComponents x 1 0.5" + scale, 1, true, {1.0}},
      {"header activeESComponents x 3 0.5 0.25 0.125" + scale, 2, true, {1.0, 0.25, 0.5}},
      {"activeESComponents x 3 0.5 0.25 0.125\ndata a b", 2, false, {0, 0, 0}},
      {"activeESComponents x 4 7 7" + scale, 3, true, {2, 0, 2, 0, 0, 2}},
      {"activeESComponents x 1 0.5", 1, false, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    write("run/EigenStrainOut.txt", c.body);
    PPSimpIntegrandComputer_SL_Interior_Slice s;
    s.readEigenStrain("run/output/data");
    EXPECT_EQ(s.eigenStrainDim, c.dim);
    EXPECT_EQ(s.eigenStrainGiven, c.given);
    EXPECT_EQ(s.eigenStrain.tensorType, tenSYM);
    expectTensor(s.eigenStrain, c.flat, "eigenstrain");
  }
  // Appended to a name without "/output/"; a missing file is no error.
  write("run/dataEigenStrainOut.txt", "activeESComponents x 1 3" + scale);
  PPSimpIntegrandComputer_SL_Facet_Slice f;
  f.readEigenStrain("run/data");
  expectTensor(f.eigenStrain, {6.0}, "appended");
  PPSimpIntegrandComputer_SL_Facet_Slice missing;
  missing.readEigenStrain("elsewhere/output/data");
  // Without a file the tensor is still usable: a symmetric zero of dimension 3 with its six
  // components.
  EXPECT_FALSE(missing.eigenStrainGiven);
  EXPECT_EQ(missing.eigenStrainDim, 3);
  expectTensor(missing.eigenStrain, {0, 0, 0, 0, 0, 0}, "missing");
  write("run/EigenStrainOut.txt", "activeESComponents x 6 1 2 3 4 5 6" + scale);
  PPSimpIntegrandComputer_SL_Interior_Slice six;
  QB_EXPECT_FATAL(six.readEigenStrain("run/output/data"), "Check if the order is correct");
}

}  // namespace
