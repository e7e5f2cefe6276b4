// The run's integration-cell pool keeps quadrature weights and integration flags of gone cells
// by reference and lends each only to an empty array of its own size.
#include "physics/core/intcellstoragepool.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "config/phyauxiliaryclasses.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyphysics.h"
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

// ---- cell records and element cells' handle lists ----

// A cell as a patch leaves it: every member away from what a new cell holds, its lists with
// storage.
void useCell(PhyIntCellBASE& cell, PhyPatch* patch) {
  cell.desc.setFlags({5, 6});
  cell.interiorIntBase.pos = 3;
  cell.interiorIntBase.c2cInfo.kind = interiorT;
  cell.InteriorInt = true;
  cell.facetsBase.resize(3);
  cell.facetsBase[2].pos = 7;
  cell.descFacet.resize(3);
  cell.numFacetIntBase = 3;
  cell.numFacetInActivePatch = 2;
  cell.have_linear = cell.have_nonlinear = cell.computed = true;
  cell.cellT = PhyCellType(inflowT, true);
  cell.intOrder.setSingleAlphaBase(4);
  cell.intOrder.beta[0] = 2;
  cell.intOrder.isSet = true;
  cell.intNumQuads.setSingleAlphaBase(6);
  cell.intNumQuads.beta[0] = 3;
  cell.intNumQuads.isSet = true;
  cell.intNumQuadsTotal = 18;
  cell.intWeights.resize(4);
  cell.intWeights = 0.25;
  cell.intFlags.resize(5);
  cell.intFlags = 1;
  cell.avePfCs.assign(2, PhyFldC(1, 0));
  cell.validAve2Star = true;
  cell.validRiemann2Star = false;
  cell.simpleRiemann = false;
  cell.resI.resize(3);
  cell.resI = 1.0;
  cell.bndryT = reflectionBndryT;
  cell.reflectionVals.resize(2);
  cell.reflectionVals = 1;
  cell.computeStiffness = true;
  cell.fdTerms = std::make_shared<std::vector<FEMTerm>>();
  cell.numSdxTerms = 2;
  cell.numSdtTerms = 1;
  cell.phyPatch = patch;
  cell.statKind = 3;
}

// Every member that a new cell sets, against a new cell.
void expectAsNew(const PhyIntCellBASE& cell) {
  const PhyIntCellBASE fresh;
  EXPECT_TRUE(cell.geomCellBase.IsNull());
  EXPECT_EQ(cell.desc.flags, fresh.desc.flags);
  EXPECT_EQ(cell.desc.b_set, fresh.desc.b_set);
  EXPECT_EQ(cell.interiorIntBase.pos, fresh.interiorIntBase.pos);
  EXPECT_EQ(cell.interiorIntBase.c2cInfo.kind, fresh.interiorIntBase.c2cInfo.kind);
  EXPECT_EQ(cell.interiorIntBase.eh.peb, fresh.interiorIntBase.eh.peb);
  EXPECT_EQ(cell.InteriorInt, fresh.InteriorInt);
  EXPECT_TRUE(cell.facetsBase.empty());
  EXPECT_TRUE(cell.descFacet.empty());
  EXPECT_EQ(cell.numFacetIntBase, fresh.numFacetIntBase);
  EXPECT_EQ(cell.numFacetInActivePatch, fresh.numFacetInActivePatch);
  EXPECT_EQ(cell.have_linear, fresh.have_linear);
  EXPECT_EQ(cell.have_nonlinear, fresh.have_nonlinear);
  EXPECT_EQ(cell.computed, fresh.computed);
  EXPECT_EQ(cell.cellT.ct, fresh.cellT.ct);
  EXPECT_EQ(cell.cellT.ini, fresh.cellT.ini);
  for (const PhyAlphaBeta* record : {&cell.intOrder, &cell.intNumQuads}) {
    EXPECT_TRUE(record->alphaB.empty());
    EXPECT_TRUE(record->beta.empty());
    EXPECT_EQ(record->isSet, fresh.intOrder.isSet);
  }
  EXPECT_EQ(cell.intNumQuadsTotal, fresh.intNumQuadsTotal);
  EXPECT_TRUE(cell.intCrds.empty());
  EXPECT_EQ(cell.intWeights.size(), 0);
  EXPECT_TRUE(cell.quadBasisVals.empty());
  EXPECT_EQ(cell.intFlags.size(), 0);
  EXPECT_TRUE(cell.avePfCs.empty());
  EXPECT_EQ(cell.validAve2Star, fresh.validAve2Star);
  EXPECT_EQ(cell.validRiemann2Star, fresh.validRiemann2Star);
  EXPECT_EQ(cell.simpleRiemann, fresh.simpleRiemann);
  EXPECT_EQ(cell.stiffII.size(), 0);
  EXPECT_TRUE(cell.stiffIF.empty() && cell.stiffFI.empty() && cell.stiffFF.empty());
  EXPECT_EQ(cell.resI.size(), 0);
  EXPECT_TRUE(cell.resF.empty());
  EXPECT_EQ(cell.bndryT, fresh.bndryT);
  EXPECT_EQ(cell.reflectionVals.size(), 0);
  EXPECT_EQ(cell.computeStiffness, fresh.computeStiffness);
  EXPECT_EQ(cell.fdTerms, nullptr);
  EXPECT_EQ(cell.numSdxTerms, fresh.numSdxTerms);
  EXPECT_EQ(cell.numSdtTerms, fresh.numSdtTerms);
  EXPECT_EQ(cell.phyPatch, nullptr);
  EXPECT_EQ(cell.intTimer, nullptr);
  EXPECT_EQ(cell.statKind, fresh.statKind);
  EXPECT_EQ(cell.pointValues, nullptr);
}

// A released cell comes back as a new one whose lists still have their storage, so that the next
// cell's facet links and orders allocate nothing; its own point and per-point storage went to
// the pool's other lists, and the cell takes an own point from there.
TEST(IntCellStoragePoolCells, AParkedCellComesBackNewWithItsListsStorage) {
  IntCellStoragePool pool;
  int somewhere = 0;  // a patch address that the cell keeps and never reads here
  auto cell = std::make_unique<PhyIntCellBASE>();
  useCell(*cell, reinterpret_cast<PhyPatch*>(&somewhere));
  const PhyIntCellBASE* record = cell.get();
  const IntCellBase* linkData = cell->facetsBase.data();
  const int* flagData = cell->desc.flags.data();
  pool.parkCell(std::move(cell));
  EXPECT_EQ(pool.parkedCells(), 1u);
  EXPECT_EQ(pool.parkedCellPoints(), 1u);
  EXPECT_EQ(pool.parkedWeights(), 1u);
  EXPECT_EQ(pool.parkedFlags(), 1u);
  EXPECT_EQ(pool.parkedLocalSystems(), 1u);

  std::unique_ptr<PhyIntCellBASE> next;
  {
    const qbtest::AllocationWatch watch;
    next = pool.takeCell();
    next->facetsBase.resize(3);
    pool.resizeDescriptors(next->descFacet, 3);
    next->desc.flags.assign(2, 1);
    next->intOrder.setSingleAlphaBase(2);
    next->intNumQuads.setSingleAlphaBase(3);
    pool.lendCellPoint(*next);
    EXPECT_EQ(watch.count(), 0u);
  }
  ASSERT_EQ(next.get(), record);
  EXPECT_EQ(next->facetsBase.data(), linkData);
  EXPECT_EQ(next->desc.flags.data(), flagData);
  EXPECT_NE(next->cellCrds, nullptr);
  next->facetsBase.clear();
  next->descFacet.clear();
  next->desc.flags.clear();
  next->intOrder.alphaB.clear();
  next->intNumQuads.alphaB.clear();
  next->cellCrds.reset();
  expectAsNew(*next);
  EXPECT_EQ(pool.parkedCells(), 0u);

  // Nothing parked: a new cell with its own point.
  std::unique_ptr<PhyIntCellBASE> made = pool.takeCell();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->cellCrds, nullptr);
}

// A disabled pool frees the cell (and its storage) and hands out new cells; clear() frees parked
// cells; a null cell parks nothing.
TEST(IntCellStoragePoolCells, DisabledPoolsNullCellsAndClear) {
  IntCellStoragePool pool;
  pool.parkCell(nullptr);
  EXPECT_EQ(pool.parkedCells(), 0u);
  pool.parkCell(std::make_unique<PhyIntCellBASE>());
  EXPECT_EQ(pool.parkedCells(), 1u);
  pool.clear();
  EXPECT_EQ(pool.parkedCells(), 0u);

  pool.setEnabled(false);
  auto cell = std::make_unique<PhyIntCellBASE>();
  useCell(*cell, nullptr);
  pool.parkCell(std::move(cell));
  EXPECT_EQ(pool.parkedCells(), 0u);
  EXPECT_EQ(pool.parkedCellPoints(), 0u);
  EXPECT_EQ(pool.parkedDescriptorLists(), 0u);
  pool.setEnabled(true);
  pool.parkCell(std::make_unique<PhyIntCellBASE>());
  pool.setEnabled(false);
  std::unique_ptr<PhyIntCellBASE> made = pool.takeCell();
  EXPECT_NE(made->cellCrds, nullptr);
  EXPECT_EQ(pool.parkedCells(), 1u);
}

// A dropped handle list serves the next element cell whose list has no storage, emptied; a list
// with storage keeps its own.
TEST(IntCellStoragePoolHandles, ADroppedListServesTheNextEmptyList) {
  IntCellStoragePool pool;
  std::vector<PhyIntCellH> dropped(2);
  dropped[1].loc = 9;
  const PhyIntCellH* data = dropped.data();
  pool.parkHandles(dropped);
  EXPECT_EQ(dropped.capacity(), 0u);
  EXPECT_EQ(pool.parkedHandleLists(), 1u);
  std::vector<PhyIntCellH> none;
  pool.parkHandles(none);  // no storage: nothing parked
  EXPECT_EQ(pool.parkedHandleLists(), 1u);

  std::vector<PhyIntCellH> own;
  own.reserve(1);
  const PhyIntCellH* ownData = own.data();
  pool.lendHandles(own);
  EXPECT_EQ(own.data(), ownData);
  EXPECT_EQ(pool.parkedHandleLists(), 1u);

  std::vector<PhyIntCellH> next;
  {
    const qbtest::AllocationWatch watch;
    pool.lendHandles(next);
    next.push_back(PhyIntCellH());
    next.push_back(PhyIntCellH());
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(next.data(), data);
  EXPECT_EQ(next[1].loc, -1);  // the list came back empty: the entries are the new ones
  EXPECT_EQ(pool.parkedHandleLists(), 0u);

  pool.setEnabled(false);
  pool.parkHandles(next);
  EXPECT_EQ(next.capacity(), 0u);
  EXPECT_EQ(pool.parkedHandleLists(), 0u);
}

// Facet descriptors that a shorter list gives up (a released cell's, or a cell's with fewer facet
// links) serve the next longer list with their flags' storage; a disabled pool only resizes.
TEST(IntCellStoragePoolDescriptors, SurplusEntriesServeTheNextLongerList) {
  IntCellStoragePool pool;
  std::vector<GPDescriptor> gone(3);
  gone[1].setFlags({4, 5});
  gone[2].setFlags({6});
  const int* flags1 = gone[1].flags.data();
  const int* flags2 = gone[2].flags.data();
  pool.resizeDescriptors(gone, 1);
  ASSERT_EQ(gone.size(), 1u);

  std::vector<GPDescriptor> next;
  next.reserve(3);  // a kept cell's list has its storage
  {
    const qbtest::AllocationWatch watch;
    pool.resizeDescriptors(next, 2);
    next[0].flags.assign(2, 8);
    next[1].flags.assign(1, 9);
    EXPECT_EQ(watch.count(), 0u);
  }
  // The entry given up last (the list shrinks from its end) comes first.
  EXPECT_EQ(next[0].flags.data(), flags1);
  EXPECT_EQ(next[1].flags.data(), flags2);
  // No spare is left: the third entry is a new descriptor.
  pool.resizeDescriptors(next, 3);
  EXPECT_TRUE(next[2].flags.empty());

  pool.setEnabled(false);
  pool.resizeDescriptors(next, 1);
  pool.setEnabled(true);
  std::vector<GPDescriptor> last;
  pool.resizeDescriptors(last, 1);
  EXPECT_TRUE(last[0].flags.empty());  // the disabled pool kept nothing
}

// A cell whose last build left no points still parks its list's storage, and the next cell of its
// layout fills it without growing it.
TEST(IntCellStoragePoolPoints, AnEmptyPointListWithStorageIsParked) {
  IntCellStoragePool pool;
  PhyIntCellBASE gone;
  gone.intCrds.reserve(8);
  const auto* storage = gone.intCrds.data();
  pool.park(gone);
  EXPECT_EQ(gone.intCrds.capacity(), 0u);
  ASSERT_EQ(pool.parkedPointLists(), 1u);
  PhyIntCellBASE next;
  pool.lendPoints(next);
  EXPECT_EQ(next.intCrds.data(), storage);
  EXPECT_GE(next.intCrds.capacity(), 8u);
  EXPECT_TRUE(next.intCrds.empty());
  pool.resizePoints(next.intCrds, 8);
  EXPECT_EQ(next.intCrds.data(), storage);

  PhyIntCellBASE bare;  // no storage: nothing to park
  pool.park(bare);
  EXPECT_EQ(pool.parkedPointLists(), 0u);
}

// Points and basis-value records go only to a cell of the layout that parked them (kind,
// interior, number of facet links): a cell of another shape builds its own and leaves them.
TEST(IntCellStoragePoolPoints, ListsServeOnlyCellsOfTheirLayout) {
  IntCellStoragePool pool;
  const auto shape = [](PhyIntCellBASE& cell, phyCell_t kind, bool interior, int facets) {
    cell.cellT = PhyCellType(kind, false);
    cell.InteriorInt = interior;
    cell.facetsBase.resize(static_cast<std::size_t>(facets));
  };
  PhyIntCellBASE gone;
  shape(gone, interiorT, true, 2);
  gone.intCrds.push_back(std::make_unique<ptCoords>());
  gone.quadBasisVals.resize(1);
  const ptCoords* point = gone.intCrds.front().get();
  const CellBasisValues* records = gone.quadBasisVals.data();
  pool.park(gone);
  ASSERT_EQ(pool.parkedPointLists(), 1u);
  ASSERT_EQ(pool.parkedBasisValueLists(), 1u);

  struct Other {
    phyCell_t kind;
    bool interior;
    int facets;
  };
  for (const Other& other : {Other{boundaryT, true, 1}, Other{interiorT, false, 2},
                             Other{interiorT, true, 3}}) {
    PhyIntCellBASE cell;
    shape(cell, other.kind, other.interior, other.facets);
    pool.lendPoints(cell);
    EXPECT_TRUE(cell.intCrds.empty());
    EXPECT_FALSE(pool.lendBasisValues(cell));
    EXPECT_TRUE(cell.quadBasisVals.empty());
  }
  PhyIntCellBASE same;
  shape(same, interiorT, true, 2);
  pool.lendPoints(same);
  ASSERT_EQ(same.intCrds.size(), 1u);
  EXPECT_EQ(same.intCrds.front().get(), point);
  ASSERT_TRUE(pool.lendBasisValues(same));
  EXPECT_EQ(same.quadBasisVals.data(), records);
  EXPECT_EQ(pool.parkedPointLists(), 0u);
  EXPECT_EQ(pool.parkedBasisValueLists(), 0u);
}

// A gone patch's list of cells serves the next patch whose list has no storage, emptied; a list
// with storage keeps its own; a disabled pool frees the list.
TEST(IntCellStoragePoolCells, AGonePatchsCellListServesTheNextPatch) {
  IntCellStoragePool pool;
  std::vector<std::unique_ptr<PhyIntCellBASE>> gone;
  gone.reserve(16);
  gone.push_back(nullptr);
  const auto* storage = gone.data();
  pool.parkCellList(gone);
  EXPECT_EQ(gone.capacity(), 0u);
  ASSERT_EQ(pool.parkedCellLists(), 1u);

  std::vector<std::unique_ptr<PhyIntCellBASE>> own;
  own.reserve(2);
  const auto* ownStorage = own.data();
  pool.lendCellList(own);
  EXPECT_EQ(own.data(), ownStorage);

  std::vector<std::unique_ptr<PhyIntCellBASE>> next;
  {
    const qbtest::AllocationWatch watch;
    pool.lendCellList(next);
    for (int i = 0; i < 16; ++i) next.push_back(nullptr);
    EXPECT_EQ(watch.count(), 0u);
  }
  EXPECT_EQ(next.data(), storage);
  EXPECT_EQ(pool.parkedCellLists(), 0u);

  pool.setEnabled(false);
  pool.parkCellList(next);
  EXPECT_EQ(next.capacity(), 0u);
  EXPECT_EQ(pool.parkedCellLists(), 0u);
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

// Records of `terms` terms for two fields, every part holding a value.
PostSolRecordLists usedRecords(int terms) {
  PostSolRecordLists records(static_cast<std::size_t>(terms));
  for (auto& fields : records) {
    fields.resize(2);
    for (PhyPostSolAccumulator& record : fields)
      for (vTensor<double>& part : record.parts) part.setScalar(4.5);
  }
  return records;
}

// A gone physics' records come back to an empty list, those of the asked term count first; the
// lists keep their storage (the caller sizes them and assigns every record).
TEST(IntCellStoragePoolPostSolRecords, AGonePhysicsRecordsServeTheNextEmptyList) {
  IntCellStoragePool pool;
  PostSolRecordLists three = usedRecords(3), two = usedRecords(2);
  const PhyPostSolAccumulator* twoStorage = two[0].data();
  pool.parkPostSolRecords(two);
  pool.parkPostSolRecords(three);
  EXPECT_TRUE(two.empty());
  EXPECT_TRUE(three.empty());
  ASSERT_EQ(pool.parkedPostSolRecordLists(), 2u);

  PostSolRecordLists busy = usedRecords(1);
  EXPECT_FALSE(pool.lendPostSolRecords(busy, 2));  // has records: left alone
  PostSolRecordLists records;
  ASSERT_TRUE(pool.lendPostSolRecords(records, 2));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].data(), twoStorage);
  // Sized and assigned as the post-solution stage does: no allocation (once the tensors' own
  // store of freed components is set up), every part empty.
  { const PostSolRecordLists warm = usedRecords(4); }
  const PostSolRecordLists held = usedRecords(4);  // the store has room for what goes back now
  const qbtest::AllocationWatch watch;
  for (auto& fields : records) fields.assign(2, PhyPostSolAccumulator());
  EXPECT_EQ(watch.count(), 0u);
  for (const auto& fields : records)
    for (const PhyPostSolAccumulator& record : fields)
      for (int part = 0; part < tp_count; ++part)
        EXPECT_FALSE(record.has(static_cast<PhyTermPart>(part)));
  // Another count takes what is left.
  PostSolRecordLists other;
  ASSERT_TRUE(pool.lendPostSolRecords(other, 5));
  EXPECT_EQ(other.size(), 3u);
  PostSolRecordLists last;
  EXPECT_FALSE(pool.lendPostSolRecords(last, 2));  // none left
}

TEST(IntCellStoragePoolPostSolRecords, DisabledPoolsEmptyListsAndClear) {
  IntCellStoragePool pool;
  PostSolRecordLists none;
  pool.parkPostSolRecords(none);  // nothing to keep
  EXPECT_EQ(pool.parkedPostSolRecordLists(), 0u);
  pool.setEnabled(false);
  PostSolRecordLists records = usedRecords(2);
  pool.parkPostSolRecords(records);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(pool.parkedPostSolRecordLists(), 0u);
  pool.setEnabled(true);
  records = usedRecords(2);
  pool.parkPostSolRecords(records);
  pool.setEnabled(false);
  EXPECT_FALSE(pool.lendPostSolRecords(records, 2));
  pool.setEnabled(true);
  pool.clear();
  EXPECT_EQ(pool.parkedPostSolRecordLists(), 0u);
  EXPECT_FALSE(pool.lendPostSolRecords(records, 2));
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace qb
