/*
 * Pins the values a RunOptions holds before anything is set, so a changed default fails here, and
 * checks that a copy shares neither its nested lists nor its flag bits with the source.
 */
#include "mesh/runoptions.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(RunOptionsTest, Defaults) {
  const RunOptions sims;
  EXPECT_FALSE(sims.restartSelect);
  EXPECT_EQ(-2, sims.identifier);
  EXPECT_EQ(-2, sims.restartSerial);
  EXPECT_TRUE(sims.flags.none());
  EXPECT_EQ(0, sims.patchCountStart);
  EXPECT_TRUE(sims.configName.empty());
  EXPECT_EQ(-1, sims.version);
  EXPECT_EQ(-1, sims.configModifier_first);
  EXPECT_EQ(-1, sims.configModifier_last);
  EXPECT_EQ(1, sims.numPartsA);
  EXPECT_EQ(1, sims.numPartsB);
  EXPECT_EQ(1, sims.numPartsTotal);
  EXPECT_EQ(1, sims.numDomains);
  EXPECT_EQ(1, sims.procsPerDomain);
  EXPECT_EQ(0, sims.rank);
  EXPECT_EQ(0, sims.spare);
  EXPECT_EQ(0, sims.domainIndex);
  EXPECT_EQ(1, sims.numProcs);
  EXPECT_EQ(0, sims.counter);
  EXPECT_FALSE(sims.partitioned);
  EXPECT_FALSE(sims.domainsGiven);
  EXPECT_TRUE(sims.partitionLists.empty());
  EXPECT_TRUE(sims.spacingLists.empty());
  EXPECT_EQ(0, sims.readPatchOutput);
  EXPECT_EQ(-1, sims.trailingId);
  EXPECT_FALSE(sims.noConsoleOutput);
}

TEST(RunOptionsTest, CopiesAreIndependent) {
  RunOptions sims;
  sims.partitionLists = {{1, 2}, {3}};
  sims.flags.set(1);
  RunOptions copy = sims;
  // The write goes to an inner list: a copy sharing that storage would turn the source's 1 into 9.
  // Bit 1 is cleared in the copy to show the same for the flags.
  copy.partitionLists[0][0] = 9;
  copy.flags.reset(1);
  EXPECT_EQ(1, sims.partitionLists[0][0]);
  EXPECT_TRUE(sims.flags.test(1));
}

} // namespace
