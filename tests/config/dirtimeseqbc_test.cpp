/*
 * Checks boundary loadings that are read from a brace-delimited text block and then evaluated into
 * starred traction and velocity values with their derivatives. Reading gives each direction its
 * own ordered list of loadings and an impedance. Evaluation picks a loading for each direction by
 * time, and the loading turns the interior traction, velocity and impedance into one result
 * record. Results are reused between calls, so a new call has to overwrite everything the previous
 * one left.
 */
#include "config/dirtimeseqbc.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Malformed text stops inside the extraction, so tests of bad input have to wrap the whole call.
DirTimeSeqBC readBC(const std::string& text) {
  std::istringstream in(text);
  DirTimeSeqBC bc;
  in >> bc;
  return bc;
}

// The derivative arguments name the starred quantity first: dtv is the starred traction by
// velocity, dvt the starred velocity by traction.
void expectStar(const DirBCStarValues& r, double t, double v, double dtt, double dtv, double dvt,
                double dvv) {
  EXPECT_NEAR(t, r.tractionStar, 1e-12);
  EXPECT_NEAR(v, r.velocityStar, 1e-12);
  EXPECT_NEAR(dtt, r.dTractionStar_dTraction, 1e-12);
  EXPECT_NEAR(dtv, r.dTractionStar_dVelocity, 1e-12);
  EXPECT_NEAR(dvt, r.dVelocityStar_dTraction, 1e-12);
  EXPECT_NEAR(dvv, r.dVelocityStar_dVelocity, 1e-12);
}

TEST(DirTimeSeqBCRead, DirectionsFromTheImpedanceListAndLoadingsInOrder) {
  const DirTimeSeqBC bc = readBC(
      "{ Zout_dirs { 2 3 } dir_time_seq_BC\n"
      " 2 { bcType Neumann loadBaseValue 1 } { bcType Dirichlet timeStartLoading 1 Zout 7 }\n"
      " 1 { bcType Transmitting rampType rmp_Linear rampRiseTime 2 rampFinalTime 5 "
      "zeroOutTensileTraction yes loadTraction off } }");
  // The text gives no num_dirs, so the count comes from the two entries of Zout_dirs.
  EXPECT_EQ(2, bc.num_dirs);
  ASSERT_EQ(2u, bc.dirLoadings.size());
  // Each direction starts with its number of loadings, followed by that many brace blocks.
  EXPECT_EQ((std::vector<int>{2, 1}), bc.dirCounts);
  EXPECT_EQ(bc_Neumann, bc.dirLoadings[0][0].bcType);
  EXPECT_DOUBLE_EQ(2.0, bc.dirLoadings[0][0].Zout); // from its direction
  EXPECT_DOUBLE_EQ(7.0, bc.dirLoadings[0][1].Zout); // its own
  const BCLoading& t = bc.dirLoadings[1][0];
  EXPECT_EQ(bc_Transmitting, t.bcType);
  EXPECT_EQ(rmp_Linear, t.rampType);
  EXPECT_DOUBLE_EQ(2.0, t.rampRiseTime);
  EXPECT_DOUBLE_EQ(5.0, t.rampFinalTime);
  EXPECT_TRUE(t.zeroOutTensileTraction);
  EXPECT_EQ(oo_off, t.loadTraction);
  EXPECT_DOUBLE_EQ(3.0, t.Zout);
}

TEST(DirTimeSeqBCRead, CountWithoutImpedancesFillsMinusOne) {
  // The counts 0 and 1 leave the first direction without a loading and give the second one an
  // empty block, which takes the -1 of its direction as impedance.
  const DirTimeSeqBC bc = readBC("{ num_dirs 2 dir_time_seq_BC 0 1 { } }");
  EXPECT_EQ((std::vector<double>{-1.0, -1.0}), bc.Zout_dirs);
  EXPECT_EQ((std::vector<int>{0, 1}), bc.dirCounts);
  EXPECT_DOUBLE_EQ(-1.0, bc.dirLoadings[1][0].Zout);
}

TEST(DirTimeSeqBCRead, MalformedBlocksStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The direction count must be known by the time dir_time_seq_BC is met, from either keyword, and
  // two sources that disagree stop the read. A block that ends without its closing brace is
  // reported as an invalid option.
  const Case cases[] = {
      {"", "istream should start with {"},
      {"{ dir_time_seq_BC 1 { } }", "no way to compute number of directions!"},
      {"{ Zout_dirs { 1 } num_dirs 2 dir_time_seq_BC 0 0 }",
       "the time-sequence boundary block gives Zout_dirs for 1 of 2 directions\n"},
      {"{ num_dirs x }", "invalid file format for reading integer\n"},
      {"{ num_dirs 1 dir_time_seq_BC x }", "invalid file format for reading integer\n"},
      {"{ num_dirs 1 dir_time_seq_BC 1 ( }", "istream should start with {"},
      {"{ num_dirs 1 dir_time_seq_BC 1 { Zout y } }", "invalid file format for reading double\n"},
      {"{ num_dirs 1 dir_time_seq_BC 1 { colour 1 } }", "invalid option"},
      {"{ colour }", "invalid option"},
      {"{ num_dirs 1", "invalid option"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readBC(c.text); })) << c.text;
  // The disagreement is found before any loading count is read; otherwise the closing brace would
  // have failed as an integer.
  QB_EXPECT_FATAL(readBC("{ Zout_dirs { 1 } num_dirs 3 dir_time_seq_BC }"),
                  "the time-sequence boundary block gives Zout_dirs for 1 of 3 directions\n");
}

TEST(BCLoadingEvaluate, DirichletAndNeumannByLoadQuantity) {
  DirBCStarValues r;
  BCLoading d;
  d.loadBaseValue = 6.0;
  d.loadTraction = oo_on;
  // A Dirichlet loading prescribes velocity. Given as a traction, the load is divided by the
  // impedance, 6 / 3 = 2, while the interior traction 1.5 passes through with derivative 1.
  ASSERT_TRUE(d.evaluate(1.5, 2.5, 0.0, 3.0, r));
  expectStar(r, 1.5, 2.0, 1.0, 0.0, 0.0, 0.0);
  EXPECT_FALSE(r.zero_dTractionStar_dTraction);
  EXPECT_TRUE(r.zero_dVelocityStar_dVelocity);

  DirBCStarValues n;
  BCLoading neu;
  neu.bcType = bc_Neumann;
  neu.loadBaseValue = 6.0;
  neu.loadTraction = oo_off;
  neu.timeStartLoading = 1.0;
  // Before its start time a loading returns false and leaves the result at zero.
  EXPECT_FALSE(neu.evaluate(1.5, 2.5, 0.5, 3.0, n));
  expectStar(n, 0, 0, 0, 0, 0, 0);
  // The start time itself already counts as started. The load is a velocity here, so the traction
  // is 6 * 3 = 18.
  ASSERT_TRUE(neu.evaluate(1.5, 2.5, 1.0, 3.0, n));
  expectStar(n, 18.0, 2.5, 0.0, 0.0, 0.0, 1.0);
  EXPECT_FALSE(n.zero_dVelocityStar_dVelocity);
  EXPECT_TRUE(n.zero_dTractionStar_dTraction);
}

TEST(BCLoadingEvaluate, RampBeforeDuringAndAfter) {
  BCLoading l;
  l.bcType = bc_Neumann;
  l.rampType = rmp_Linear;
  l.rampRiseTime = 1.0;
  l.rampFinalTime = 5.0;
  l.loadBaseValue = 4.0;
  l.timeStartLoading = 2.0;
  // Measured from the start at 2.0 these are 0.5, 1.5, 4.0 and 5.5. The rise takes 1.0, so the
  // first gives half of 4.0, the next two the full load, and the last lies past the final time 5.0
  // and gives 0 while the call still returns true.
  const double times[] = {2.5, 3.5, 6.0, 7.5};
  const double expected[] = {2.0, 4.0, 4.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    DirBCStarValues r;
    ASSERT_TRUE(l.evaluate(0.0, 0.0, times[i], 1.0, r));
    EXPECT_NEAR(expected[i], r.tractionStar, 1e-12) << times[i];
  }
}

TEST(BCLoadingEvaluate, TransmittingFollowsTheImpedanceRelations) {
  // Zo = 1, Z = 3, r = 1/4; g = f = 2 (the load is a traction by its natural quantity).
  BCLoading l;
  l.bcType = bc_Transmitting;
  l.Zout = 1.0;
  l.loadBaseValue = 2.0;
  DirBCStarValues r;
  ASSERT_TRUE(l.evaluate(-4.0, 1.0, 0.0, 3.0, r));
  // s = (1 * -4 - 1 * 3 * 1 + 2 * 3 * 2) / 4 = 5/4; v = (4 + 3 + 4) / 4 = 11/4.
  expectStar(r, 1.25, 2.75, 0.25, -0.75, -0.25, 0.75);
  EXPECT_FALSE(r.zero_dTractionStar_dVelocity || r.zero_dVelocityStar_dTraction);

  // A tensile candidate with the cut-off becomes a free surface.
  l.zeroOutTensileTraction = true;
  DirBCStarValues cut;
  // The candidate is the 1.25 computed above, and positive means tension. With the traction set to
  // zero, the velocity becomes v - s / Z = 1 + 4/3.
  ASSERT_TRUE(l.evaluate(-4.0, 1.0, 0.0, 3.0, cut));
  expectStar(cut, 0.0, 1.0 + 4.0 / 3.0, 0.0, 0.0, -1.0 / 3.0, 1.0);
  EXPECT_TRUE(cut.zero_dTractionStar_dTraction);
  EXPECT_FALSE(cut.zero_dVelocityStar_dTraction);
  // A compressive candidate keeps the full relations.
  DirBCStarValues comp;
  // Raising the velocity from 1 to 3 brings the candidate down to -0.25, so the cut-off does not
  // apply.
  ASSERT_TRUE(l.evaluate(-4.0, 3.0, 0.0, 3.0, comp));
  EXPECT_NEAR((-4.0 - 9.0 + 12.0) / 4.0, comp.tractionStar, 1e-12);
  EXPECT_NEAR(0.25, comp.dTractionStar_dTraction, 1e-12);

  // No outside impedance: the interior one is taken and kept.
  BCLoading own;
  own.bcType = bc_Transmitting;
  DirBCStarValues z;
  ASSERT_TRUE(own.evaluate(2.0, 0.0, 0.0, 5.0, z));
  EXPECT_DOUBLE_EQ(5.0, own.Zout);
  EXPECT_NEAR(1.0, z.tractionStar, 1e-12); // s = 5 * 2 / 10
  // Evaluating can change the loading: the impedance 5 taken in the first call stays, although
  // this call passes 1.
  ASSERT_TRUE(own.evaluate(2.0, 0.0, 0.0, 1.0, z));
  EXPECT_DOUBLE_EQ(5.0, own.Zout);
}

TEST(DirTimeSeqBCEvaluate, LatestStartedLoadingAppliesPerDirection) {
  DirTimeSeqBC bc = readBC(
      "{ num_dirs 2 dir_time_seq_BC 2 { bcType Neumann loadBaseValue 1 } "
      "{ bcType Dirichlet timeStartLoading 1 loadBaseValue 9 } 1 { timeStartLoading 3 } }");
  std::vector<DirBCStarValues> results;
  const std::vector<double> tractions = {0.5, 0.5}, velocities = {0.25, 0.25}, z = {1.0};
  {
    std::ostringstream captured;
    // The buffer is local to this block, so std::cout must get its own back before the block ends.
    std::streambuf* const previous = std::cout.rdbuf(captured.rdbuf());
    bc.evaluate(0.5, tractions, velocities, z, results);
    std::cout.rdbuf(previous);
    // The loading of direction 1 starts at 3, so nothing applies to it at 0.5. That is reported
    // and its result stays zero.
    EXPECT_EQ("i\t1\tLoading for this direction is not privided\n", captured.str());
  }
  ASSERT_EQ(2u, results.size());
  expectStar(results[0], 1.0, 0.25, 0, 0, 0, 1.0);
  expectStar(results[1], 0, 0, 0, 0, 0, 0);
  // Both loadings of direction 0 have started by 2.0. The Dirichlet one started later, at 1, so it
  // replaces the Neumann one and sets the velocity to 9.
  bc.evaluate(2.0, tractions, velocities, z, results);
  expectStar(results[0], 0.5, 9.0, 1.0, 0, 0, 0.0);
  EXPECT_TRUE(results[0].zero_dVelocityStar_dVelocity); // reset, not left from the earlier call
  // Fewer tractions than directions: fewer results.
  bc.evaluate(2.0, {0.5}, velocities, z, results);
  EXPECT_EQ(1u, results.size());
}

TEST(DirTimeSeqBCEvaluate, NoAllocationOnceResultsAreSized) {
  DirTimeSeqBC bc = readBC(
      "{ Zout_dirs { 1 2 3 } dir_time_seq_BC 1 { bcType Transmitting rampType rmp_3rdOrder } "
      "1 { bcType Neumann rampType rmp_InfinitelySmooth loadBaseValue 2 } 1 { } }");
  const std::vector<double> tractions = {1, 2, 3}, velocities = {0.1, 0.2, 0.3}, z = {1, 1, 1};
  std::vector<DirBCStarValues> results;
  // The first call sizes the results, so it has to come before the watch starts counting.
  bc.evaluate(0.25, tractions, velocities, z, results);
  qbtest::AllocationWatch watch;
  double sum = 0.0;
  for (int k = 0; k < 100; ++k) {
    // Times run from 0 to 0.99, so the ramps are evaluated at many different points.
    bc.evaluate(0.01 * k, tractions, velocities, z, results);
    sum += results[1].tractionStar;
  }
  EXPECT_EQ(0u, watch.count());
  // Shows that the loop really produced loads, so that a count of zero allocations does not come
  // from doing nothing.
  EXPECT_GT(sum, 0.0);
}

} // namespace
