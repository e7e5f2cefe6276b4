/*
 * Pins down how a term record treats parts that were never set, and how the lookups for the first
 * record of a term and the first derived value treat bad input. A strict read of an absent part
 * stops with a message, while the lookups answer nullptr for an empty list and for an index
 * outside the range.
 */
#include "physics/core/phyphysics.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::scalarOf;

TEST(PhyPostSolAccumulator, NewRecordHasNoPartsAndAbsentPartsReadAsZero) {
  PhyPostSolAccumulator record;
  for (int p = 0; p < tp_count; ++p) {
    EXPECT_FALSE(record.has(static_cast<PhyTermPart>(p)));
    EXPECT_EQ(record.scalarOrZero(static_cast<PhyTermPart>(p)), 0.0);
  }
  record.parts[tp_outflow] = scalarOf(-2.5);
  EXPECT_TRUE(record.has(tp_outflow));
  EXPECT_EQ(record.scalar(tp_outflow), -2.5);
  EXPECT_EQ(record.scalarOrZero(tp_outflow), -2.5);
  EXPECT_EQ(qbtest::stopMessageOf([&] { record.scalar(tp_inflow); }),
            "the scalar of an absent term record part was asked for\n");
}

TEST(PhyPostSolAccumulator, FirstRecordAndDerivedValueLookups) {
  PhyPostSolAccumulators records(3);
  // Term 0 gets two fields and term 2 gets one, so the lookup must return the first record of a
  // term and tell an empty term from an index outside the list.
  records[0].resize(2);
  records[0][0].parts[tp_total] = scalarOf(1.0);
  records[0][1].parts[tp_total] = scalarOf(2.0);
  records[2].resize(1);  // term 1 has no field
  EXPECT_EQ(firstTermRecord(records, 0), &records[0][0]);
  EXPECT_EQ(firstTermRecord(records, 1), nullptr);
  EXPECT_EQ(firstTermRecord(records, 2), &records[2][0]);
  for (int outside : {-1, 3, 100}) EXPECT_EQ(firstTermRecord(records, outside), nullptr) << outside;

  PhyPostSolTensors derived(2);
  derived[0].resize(1);  // an empty tensor counts as no value
  derived[1].push_back(scalarOf(4.0));
  EXPECT_EQ(firstDerivedValue(derived, 0), nullptr);
  ASSERT_NE(firstDerivedValue(derived, 1), nullptr);
  EXPECT_EQ((*firstDerivedValue(derived, 1))[0], 4.0);
  EXPECT_EQ(firstDerivedValue(derived, 2), nullptr);
  EXPECT_EQ(firstDerivedValue(derived, -1), nullptr);
}
