// The run's integration-cell pool keeps quadrature weights and integration flags of gone cells
// by reference and lends each only to an empty array of its own size.
#include "physics/core/intcellstoragepool.h"

#include <gtest/gtest.h>

#include "numerics/phyintcell.h"
#include "support/allocationcounter.h"

namespace qb {
namespace {

VECTOR filled(int n, double first) {
  VECTOR v(n);
  for (int i = 0; i < n; ++i) v(i) = first + i;
  return v;
}

// Weights and flags share one discipline; a table of both would hide which one broke.
TEST(IntCellStoragePoolArrays, AParkedWeightArrayServesOnlyAnEmptyArrayOfItsSize) {
  IntCellStoragePool pool;
  VECTOR a = filled(6, 1.0), b = filled(4, 10.0);
  const double* aData = a.data();
  const double* bData = b.data();
  pool.parkWeights(a);
  pool.parkWeights(b);
  // The cell keeps nothing of what it parked: no storage is shared between cell and pool.
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(b.size(), 0);
  ASSERT_EQ(pool.parkedWeights(), 2u);

  VECTOR busy = filled(6, 0.0);
  EXPECT_FALSE(pool.lendWeights(busy, 6));  // holds entries: left alone
  VECTOR target;
  EXPECT_FALSE(pool.lendWeights(target, 5));  // no array of five entries
  EXPECT_EQ(target.size(), 0);
  ASSERT_TRUE(pool.lendWeights(target, 6));
  EXPECT_EQ(target.data(), aData);
  EXPECT_EQ(target.size(), 6);
  EXPECT_EQ(pool.parkedWeights(), 1u);
  // The array parked later and left behind is still the one of four entries.
  VECTOR other;
  ASSERT_TRUE(pool.lendWeights(other, 4));
  EXPECT_EQ(other.data(), bData);
  EXPECT_EQ(other(3), 13.0);
  EXPECT_EQ(pool.parkedWeights(), 0u);
  EXPECT_FALSE(pool.lendWeights(other, 4));
}

TEST(IntCellStoragePoolArrays, FlagsComeBackWithoutAnAllocation) {
  IntCellStoragePool pool;
  blitz::Array<int, 1> flags(5);
  flags = 7;
  pool.parkFlags(flags);
  EXPECT_EQ(flags.size(), 0);
  blitz::Array<int, 1> next;
  const qbtest::AllocationWatch watch;
  ASSERT_TRUE(pool.lendFlags(next, 5));
  next.resize(5);  // as the cell's set-up does
  for (int i = 0; i < 5; ++i) next(i) = 0;
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(next(4), 0);
  EXPECT_EQ(pool.parkedFlags(), 0u);
}

// An empty array is not parked, a disabled pool frees what it is given and lends nothing, and
// clear() frees what is parked.
TEST(IntCellStoragePoolArrays, EmptyArraysDisabledPoolsAndClear) {
  IntCellStoragePool pool;
  VECTOR empty;
  pool.parkWeights(empty);
  EXPECT_EQ(pool.parkedWeights(), 0u);

  VECTOR w = filled(3, 0.0);
  blitz::Array<int, 1> f(5);
  pool.parkWeights(w);
  pool.parkFlags(f);
  pool.clear();
  EXPECT_EQ(pool.parkedWeights(), 0u);
  EXPECT_EQ(pool.parkedFlags(), 0u);

  pool.setEnabled(false);
  VECTOR v = filled(3, 0.0);
  pool.parkWeights(v);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(pool.parkedWeights(), 0u);
  pool.setEnabled(true);
  v.resize(3);
  v = 1.0;
  pool.parkWeights(v);
  pool.setEnabled(false);
  VECTOR t;
  EXPECT_FALSE(pool.lendWeights(t, 3));
  EXPECT_EQ(pool.parkedWeights(), 1u);
}

// A gone cell's descriptor lists serve the next cell: the cell that parks keeps no list, the one
// that takes them gets the same storage, and a cell that has lists keeps its own.
TEST(IntCellStoragePoolDescriptors, ListsMoveFromAGoneCellToANewOne) {
  IntCellStoragePool pool;
  PhyIntCellBASE gone;
  gone.desc.setFlags({3, 4});
  gone.descFacet.resize(2);
  gone.descFacet[1].setFlags({7});
  const int* flagData = gone.desc.flags.data();
  const GPDescriptor* listData = gone.descFacet.data();
  pool.parkDescriptors(gone);
  EXPECT_EQ(gone.desc.flags.capacity(), 0u);
  EXPECT_TRUE(gone.descFacet.empty());
  EXPECT_EQ(pool.parkedDescriptorLists(), 1u);

  PhyIntCellBASE own;
  own.descFacet.resize(1);
  const GPDescriptor* ownData = own.descFacet.data();
  pool.lendDescriptors(own);
  EXPECT_EQ(own.descFacet.data(), ownData);
  EXPECT_EQ(own.desc.flags.data(), flagData);  // its flags list was empty

  PhyIntCellBASE fresh;
  pool.lendDescriptors(fresh);
  EXPECT_EQ(fresh.descFacet.data(), listData);
  EXPECT_EQ(pool.parkedDescriptorLists(), 0u);

  pool.setEnabled(false);
  pool.parkDescriptors(fresh);
  EXPECT_TRUE(fresh.descFacet.empty());
  EXPECT_EQ(pool.parkedDescriptorLists(), 0u);
}

}  // namespace
}  // namespace qb
