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

// ---- tensor fields of gone physics ----

// A field as a physics leaves it: two components with bases, orders, layouts and coefficients,
// the second component's coefficients still shared by a copy someone keeps.
struct UsedField {
  std::vector<PhyTensorField> list;
  VECTOR keptCopy;
  const double* ownCoefficients = nullptr;
  const int* ownLevels = nullptr;

  UsedField() {
    list.resize(2);
    PhyTensorField& field = list[0];
    field.fieldTensor.setOrderDimType(1, 2, tenFULL);
    for (int c = 0; c < 2; ++c) {
      phyField& component = field.fieldTensor[c];
      PhyAlphaBeta order;
      order.setSingleAlphaBase(2);
      order.beta[0] = 1;
      component.pBasis.set(2, order, NATURALPOLY, naturalM, NATURALPOLY, naturalM, 1, 1, 0);
      component.pTarget = order;
      component.pMax = order;
      component.pBasisIndex = 3;
      component.pDof.pos.resize(3);
      component.pDof.pIndices.resize(3);
      component.pDof.setDofAndNumSG(6, 1);
      component.pCoef.resize(6);
      component.pCoef = 1.5 + c;
      component.value.setOrderType(0, tenFULL);
    }
    keptCopy.reference(field.fieldTensor[1].pCoef);
    ownCoefficients = field.fieldTensor[0].pCoef.data();
    ownLevels = field.fieldTensor[0].pDof.pos.data();
    field.num_physicsFs = 2;
    field.tenFDof.pos.resize(2);
    field.tenFDof.setDofAndNumSG(12, 2);
    field.maxTenFOrder.setSingleAlphaBase(2);
    field.crdSys = 1;
    field.pFld = static_cast<phyF>(4);
    field.pFldFlux = static_cast<phyF>(5);
    field.fld_mnmxsrc.limitMode = 2;
    field.fld_mnmxsrc.maxVal = 9.0;
  }
};

TEST(IntCellStoragePoolTensorFields, ALentFieldIsNewButKeepsItsUnsharedStorage) {
  IntCellStoragePool pool;
  UsedField used;
  pool.parkTensorFields(used.list, tensorFieldLayout(1, 0));
  EXPECT_TRUE(used.list.empty());
  ASSERT_EQ(pool.parkedTensorFieldLists(), 1u);

  std::vector<PhyTensorField> busy(1);
  EXPECT_FALSE(pool.lendTensorFields(busy, tensorFieldLayout(1, 0)));  // has fields: left alone
  // Another layout takes the only list there is.
  std::vector<PhyTensorField> fields;
  ASSERT_TRUE(pool.lendTensorFields(fields, tensorFieldLayout(2, 0)));
  EXPECT_EQ(pool.parkedTensorFieldLists(), 0u);
  ASSERT_EQ(fields.size(), 2u);

  const PhyTensorField& field = fields[0];
  const PhyTensorField fresh;
  EXPECT_EQ(field.num_physicsFs, fresh.num_physicsFs);
  EXPECT_EQ(field.crdSys, fresh.crdSys);
  EXPECT_EQ(field.pFld, fresh.pFld);
  EXPECT_EQ(field.pFldFlux, fresh.pFldFlux);
  EXPECT_EQ(field.pp, nullptr);
  EXPECT_EQ(field.fld_mnmxsrc.limitMode, fresh.fld_mnmxsrc.limitMode);
  EXPECT_EQ(field.fld_mnmxsrc.maxVal, fresh.fld_mnmxsrc.maxVal);
  EXPECT_EQ(field.tenFDof.dof, 0);
  EXPECT_EQ(field.tenFDof.numSG, 0);
  EXPECT_TRUE(field.maxTenFOrder.alphaB.empty());
  EXPECT_FALSE(field.maxTenFOrder.isSet);
  // The component tensor keeps its shape and storage; every component is as a new one but for
  // storage that only it holds.
  ASSERT_FALSE(field.fieldTensor.isEmpty());
  ASSERT_EQ(field.fieldTensor.numComponents(), 2);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE("component " + std::to_string(c));
    const phyField& component = field.fieldTensor[c];
    EXPECT_EQ(component.pBasisIndex, -1);
    EXPECT_TRUE(component.pTarget.alphaB.empty());
    EXPECT_TRUE(component.pTarget.beta.empty());
    EXPECT_FALSE(component.pTarget.isSet);
    EXPECT_TRUE(component.pMax.alphaB.empty());
    EXPECT_TRUE(component.pMax.beta.empty());
    // The basis' own set merges the keys of its order: none may be left over.
    EXPECT_TRUE(component.pBasis.basisOrder.beta.empty());
    EXPECT_TRUE(component.pBasis.basisOrder.alphaB.empty());
    EXPECT_EQ(component.pDof.dof, 0);
    EXPECT_EQ(component.pDof.numSG, 0);
    EXPECT_TRUE(component.value.isEmpty());
  }
  EXPECT_EQ(field.fieldTensor[0].pCoef.data(), used.ownCoefficients);
  EXPECT_EQ(field.fieldTensor[0].pDof.pos.data(), used.ownLevels);
  // Coefficients a copy still shares are dropped, and the copy keeps its values.
  EXPECT_EQ(field.fieldTensor[1].pCoef.size(), 0);
  ASSERT_EQ(used.keptCopy.size(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(used.keptCopy(i), 2.5);
}

TEST(IntCellStoragePoolTensorFields, ADisabledPoolFreesWhatItIsGivenAndLendsNothing) {
  IntCellStoragePool pool;
  pool.setEnabled(false);
  UsedField used;
  pool.parkTensorFields(used.list, 0);
  EXPECT_TRUE(used.list.empty());
  EXPECT_EQ(pool.parkedTensorFieldLists(), 0u);
  pool.setEnabled(true);
  std::vector<PhyTensorField> fields;
  EXPECT_FALSE(pool.lendTensorFields(fields, 0));  // nothing parked
  UsedField other;
  pool.parkTensorFields(other.list, 0);
  pool.clear();
  EXPECT_EQ(pool.parkedTensorFieldLists(), 0u);
  EXPECT_FALSE(pool.lendTensorFields(fields, 0));
  EXPECT_TRUE(fields.empty());
}

}  // namespace
}  // namespace qb
