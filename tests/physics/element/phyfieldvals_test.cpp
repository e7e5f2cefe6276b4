/*
 * Checks how a field-value holder and the frames, maps and reaction records inside it start out,
 * change size, copy and print. Small tensors and rows with known entries go in, and the tests read
 * them back after an init, a copy or a dump. Reaction records depend on two hooks, the record
 * factory and the coordinate-facts lookup: both must be installed before an element holder is
 * built, and set back to null so that later tests do not see them. Elements are made-up addresses,
 * so a test here may compare an element pointer but must not follow it.
 */
#include "physics/element/phyfieldvals.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::scalarOf;
using qbtest::vectorOf;

namespace {

const PhyFldC kDispVal(1, Val);
const PhyFldC kVelVal(2, Val);

// Expected map texts are put together from these two overloads, so the map tests fix order and
// separators and leave the format of keys and tensors to their own operators.
std::string text(const PhyFldC& key) {
  std::ostringstream out;
  out << key;
  return out.str();
}

std::string text(const vTensor<double>& t) {
  std::ostringstream out;
  out << t;
  return out.str();
}

// A derivative tensor of one row with entries over [start, start + values.size()).
dTensor rowOf(int start, const std::vector<double>& values) {
  dTensor d;
  d.tensor.setOrderType(0, tenFULL);
  // The row starts at the given index, and its entries are addressed by absolute index. rowOf(4,
  // {0.5, 0.25}) holds 0.5 at 4 and 0.25 at 5.
  gVector row(start, static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) row(start + static_cast<int>(i)) = values[i];
  d.tensor() = row;
  d.state = 2;
  // The upper limit is one past the last entry, so the row above has the limits 4 and 6.
  d.growLims(start, start + static_cast<int>(values.size()));
  return d;
}

// The key text names the field kinds, which the differential forms install at start-up.
class PhyFldCMaps : public ::testing::Test {
protected:
  void SetUp() override { setPhyFShortNames({{1, "Disp"}, {2, "Vel"}, {3, "StrnL"}}); }
  // The names are kept outside the maps, so they are taken back here for the tests that follow.
  void TearDown() override { resetPhyFShortNames(); }
};

// Gives distinct, non-null addresses for i of 1 and up; 0 would give null. No object lives there,
// so the result is good for comparison and storage, and dereferencing it is undefined.
PhyElementBase* fakeElement(int i) { return reinterpret_cast<PhyElementBase*>(0x1000 * i); }

}  // namespace

TEST(PhyFieldVals, DefaultHolderHasNoElementAndEmptyValueSets) {
  const PhyFieldVals v;
  EXPECT_EQ(v.peInterior, nullptr);
  EXPECT_TRUE(v.peFacet.empty());
  EXPECT_EQ(v.pPatch, nullptr);
  EXPECT_EQ(v.gProp, nullptr);
  EXPECT_EQ(v.cellT.ct, noneCellT);
  EXPECT_FALSE(v.cellT.ini);
  EXPECT_EQ(v.bndryT, noneBndryT);
  EXPECT_TRUE(v.desc.flags.empty());
  EXPECT_TRUE(v.crdFlags.flags.empty());
  // -1 says that no index is chosen, since 0 would already name an entry.
  EXPECT_EQ(v.crdFlags.index, -1);
  EXPECT_EQ(v.localCoordBasis.numElements(), 0);
  EXPECT_EQ(v.reflectionVals.numElements(), 0);
  EXPECT_TRUE(v.bcFlagVals.empty());
  EXPECT_TRUE(v.avePfCs.empty());
  EXPECT_TRUE(v.bPPRiemann.empty());
  EXPECT_FALSE(v.bcForcesRiemannStar || v.validAve2Star || v.validRiemann2Star ||
               v.simpleRiemann || v.bStar || v.bRiemann);
  EXPECT_TRUE(v.reactionRecords.empty() && v.scratchA.empty() && v.scratchB.empty());
  // Current and reference frame must start out alike, so both go through the same checks by
  // pointer, without a copy.
  for (const PhyElementFields* f : {&v.cVal, &v.rVal}) {
    EXPECT_FALSE(f->bInterior);
    EXPECT_EQ(f->numFTotal, 0);
    EXPECT_EQ(f->numFElements, 0);
    EXPECT_TRUE(f->eF.empty());
    EXPECT_TRUE(f->eI.eVals.empty() && f->eI.eDValDeI.empty() && f->eI.eDValDeF.empty());
    EXPECT_EQ(f->eI.numFElements, 0);
    EXPECT_TRUE(f->delValF.empty() && f->aveValF.empty());
    EXPECT_TRUE(f->DdelValF.empty() && f->DaveValF.empty());
  }
}

TEST(PhyFieldVals, ElementHolderIsAnInteriorWithoutFacetSlots) {
  GPDescriptor desc;
  desc.setFlags({3, 7});
  const PhyFieldVals v(fakeElement(5), desc);
  EXPECT_EQ(v.peInterior, fakeElement(5));
  EXPECT_EQ(v.cellT.ct, interiorT);
  EXPECT_FALSE(v.cellT.ini);
  EXPECT_EQ(v.desc, desc);
  // An element holder marks just cVal as interior; rVal keeps its default, as the check further
  // down shows.
  EXPECT_TRUE(v.cVal.bInterior);
  EXPECT_EQ(v.cVal.numFTotal, 0);
  EXPECT_EQ(v.cVal.numFElements, 0);
  EXPECT_TRUE(v.cVal.eF.empty());
  EXPECT_FALSE(v.rVal.bInterior);
  EXPECT_EQ(v.gProp, nullptr);
  EXPECT_EQ(v.bndryT, noneBndryT);
  EXPECT_TRUE(v.peFacet.empty());
}

// A reaction record that counts the live ones of each kind.
struct CountedReactionRecord : PhyReactionRecord {
  // Indexed by the record kind cast to int: 0 for side records, 1 for pair records. A further kind
  // would need a longer array.
  static int alive[2];
  PhyReactionRecordKind kind;
  explicit CountedReactionRecord(PhyReactionRecordKind k) : kind(k) { ++alive[static_cast<int>(k)]; }
  // The copy has to count itself as well. clone goes through this constructor, and without the
  // increment the destructor would take the count below zero.
  CountedReactionRecord(const CountedReactionRecord& o) : PhyReactionRecord(), kind(o.kind) {
    ++alive[static_cast<int>(kind)];
  }
  ~CountedReactionRecord() override { --alive[static_cast<int>(kind)]; }
  // Copies through the real type, so a record held by a base pointer keeps its kind and is counted
  // again.
  std::unique_ptr<PhyReactionRecord> clone() const override {
    return std::make_unique<CountedReactionRecord>(*this);
  }
};
int CountedReactionRecord::alive[2] = {0, 0};

std::unique_ptr<PhyReactionRecord> makeCounted(PhyReactionRecordKind kind) {
  return std::make_unique<CountedReactionRecord>(kind);
}

// Three lists, interior, side0 and side1, hold records of the first kind, so this count is three
// times the list count, while the pairs count equals it.
int aliveSides() { return CountedReactionRecord::alive[0]; }
int alivePairs() { return CountedReactionRecord::alive[1]; }

// The records are reused while the count stays, copied with the holder (each copy its own) and
// freed with it.
TEST(PhyFieldVals, ReactionRecordsAreReusedCopiedAndFreedWithTheHolder) {
  setReactionRecordFactory(&makeCounted);
  // The plus sign turns the lambda into a plain function pointer, which works because it captures
  // nothing. With a count of 2, the holder a has 6 side records and 2 pairs.
  setCoordinateFactsLookup(+[] { CoordinateFacts f; f.fieldValueListCount = 2; return f; });
  {
    PhyFieldVals a(fakeElement(1), GPDescriptor());
    const PhyReactionRecord* first = a.reactionRecords.pairs[1].get();
    // Asking again for the present count must leave the records in place, which the unchanged
    // address shows.
    a.reactionRecords.ensure(2);
    EXPECT_EQ(a.reactionRecords.pairs[1].get(), first);
    {
      PhyFieldVals b(a);
      EXPECT_EQ(b.reactionRecords.size(), 2);
      EXPECT_NE(b.reactionRecords.pairs[1].get(), first);
      EXPECT_NE(b.reactionRecords.side0[0].get(), a.reactionRecords.side0[0].get());
      // Two holders with 6 side records and 2 pairs each: the copy made its own instead of
      // sharing.
      EXPECT_EQ(aliveSides(), 12);
      EXPECT_EQ(alivePairs(), 4);
      PhyFieldVals c;
      c = b;
      EXPECT_EQ(alivePairs(), 6);
      // A move hands the records over, so the number of pairs stays at 6 for a, b and d together;
      // a hidden copy would give 8.
      PhyFieldVals d(std::move(c));
      EXPECT_EQ(alivePairs(), 6);
      EXPECT_EQ(d.reactionRecords.size(), 2);
    }
    // The inner block has destroyed b, c and d, and what is left belongs to a.
    EXPECT_EQ(aliveSides(), 6);
    EXPECT_EQ(alivePairs(), 2);
    // Growing from 2 to 3 must end with 3 live pairs; 5 would mean that old records were left
    // behind next to a new set.
    a.reactionRecords.ensure(3);
    EXPECT_EQ(a.reactionRecords.size(), 3);
    EXPECT_EQ(alivePairs(), 3);
  }
  EXPECT_EQ(aliveSides(), 0);
  EXPECT_EQ(alivePairs(), 0);
  // Reset after the holders are gone, so no record is created or copied while the hooks are being
  // removed.
  setCoordinateFactsLookup(nullptr);
  setReactionRecordFactory(nullptr);
}

// The run's count of lists sizes an element holder's reaction records (with the route's factory
// installed); the other holders get none.
TEST(PhyFieldVals, ElementHolderTakesTheRunsWorkListCount) {
  // Records need both hooks: with the lookup or the factory missing, the expected count is 0.
  struct Case {
    CoordinateFactsLookup facts;
    PhyReactionRecordFactory factory;
    int lists;
  } cases[] = {
      {nullptr, &makeCounted, 0},
      {+[] { CoordinateFacts f; f.fieldValueListCount = 3; return f; }, nullptr, 0},
      {+[] { CoordinateFacts f; f.fieldValueListCount = 3; return f; }, &makeCounted, 3},
  };
  for (const Case& c : cases) {
    // The constructor reads the hooks, so they have to be in place before the holder is built.
    setCoordinateFactsLookup(c.facts);
    setReactionRecordFactory(c.factory);
    {
      const PhyFieldVals element(fakeElement(1), GPDescriptor());
      const PhyReactionRecordLists& r = element.reactionRecords;
      EXPECT_EQ(r.size(), c.lists);
      EXPECT_EQ(static_cast<int>(r.interior.size()), c.lists);
      EXPECT_EQ(static_cast<int>(r.side0.size()), c.lists);
      EXPECT_EQ(static_cast<int>(r.side1.size()), c.lists);
      // For a count of 3 this means 9 side records and 3 pairs.
      EXPECT_EQ(aliveSides(), 3 * c.lists);
      EXPECT_EQ(alivePairs(), c.lists);
      // Both hooks may be installed at this point, and a default holder still gets no records.
      EXPECT_TRUE(PhyFieldVals().reactionRecords.empty());
    }
    EXPECT_EQ(aliveSides(), 0);
    EXPECT_EQ(alivePairs(), 0);
  }
  // The factory is removed before the negative count is tried, so the stop shows that the count is
  // checked even when no records would be made.
  setReactionRecordFactory(nullptr);
  setCoordinateFactsLookup(+[] { CoordinateFacts f; f.fieldValueListCount = -1; return f; });
  EXPECT_EQ(qbtest::stopMessageOf([] { PhyFieldVals v(fakeElement(1), GPDescriptor()); }),
            "invalid count of field-value work lists\n");
  setCoordinateFactsLookup(nullptr);
}

TEST(PhyFieldVals, CellHolderNeedsThePointSetUp) {
  EXPECT_EQ(qbtest::stopMessageOf([] { PhyFieldVals v(nullptr, nullptr); }),
            "ptCoord must have been sent to the function, if under some circumstances "
            "legitimately this is not needed can uncomment this error and use the line below\n");
}

TEST(PhyElementFields, InitSizesSlotsAndDerivativeListsAndEmptiesValues) {
  PhyElementFields f;
  // Old values are put in first; on a fresh frame the emptiness checks after init would prove
  // nothing.
  f.delValF.emplace(kDispVal, scalarOf(1.0));
  f.eI.eVals.emplace(kDispVal, scalarOf(2.0));
  f.init(2, 3, true);
  EXPECT_EQ(f.numFElements, 2);
  EXPECT_EQ(f.numFTotal, 3);
  EXPECT_TRUE(f.bInterior);
  EXPECT_TRUE(f.delValF.empty());
  EXPECT_TRUE(f.eI.eVals.empty());
  EXPECT_EQ(f.eI.numFElements, 2);
  // The lists follow different counts: a side has one derivative map per slot, 3 here, while the
  // jump and average lists have one per element, 2 here.
  EXPECT_EQ(f.eI.eDValDeF.size(), 3u);
  ASSERT_EQ(f.eF.size(), 3u);
  for (const PhySideFields& side : f.eF) {
    EXPECT_EQ(side.numFElements, 2);
    EXPECT_EQ(side.eDValDeF.size(), 3u);
  }
  EXPECT_EQ(f.DdelValF.size(), 2u);
  EXPECT_EQ(f.DaveValF.size(), 2u);

  // Every derivative map is emptied too: nothing of an earlier point counts as present.
  f.eF[0].eDValDeF[1].emplace(kVelVal, rowOf(0, {1.0}));
  f.eF[0].eDValDeI.emplace(kVelVal, rowOf(0, {1.0}));
  f.DdelValF[1].emplace(kVelVal, rowOf(0, {1.0}));
  // The same sizes are used again on purpose. Resizing lists to the length they already have would
  // keep the old maps, so init must clear each of them.
  f.init(2, 3, false);
  EXPECT_EQ(f.eF[0].eDValDeF[1].count(kVelVal), 0u);
  EXPECT_TRUE(f.eF[0].eDValDeI.empty());
  EXPECT_TRUE(f.DdelValF[1].empty());

  // Without slots the jump and average lists keep their size.
  f.init(0, 0, true);
  EXPECT_TRUE(f.eF.empty());
  // After this call the length of these lists is not the element count passed to init, so a loop
  // over them must not take their size for that count.
  EXPECT_EQ(f.DdelValF.size(), 2u);
}

TEST(PhyFieldVals, CopiesOwnTheirValuesDerivativesAndArrays) {
  PhyFieldVals a(fakeElement(1), GPDescriptor());
  a.cVal.init(1, 2, true);
  a.cVal.eI.eVals.emplace(kDispVal, vectorOf({1.0, 2.0}));
  a.cVal.eI.eDValDeI.emplace(kDispVal, rowOf(4, {0.5, 0.25}));
  a.cVal.eF[1].eDValDeF[0].emplace(kVelVal, rowOf(0, {3.0}));
  a.cVal.DdelValF[0].emplace(kVelVal, rowOf(2, {7.0}));
  a.rVal.aveValF.emplace(kVelVal, scalarOf(9.0));
  a.localCoordBasis.resize(2, 2);
  a.localCoordBasis = 1.0;
  a.reflectionVals.resize(3);
  a.reflectionVals = 0.5;
  // Builds an array of two flags in place. Its entries are not initialised, hence the fill on the
  // next line.
  a.bPPRiemann.emplace_back(2);
  a.bPPRiemann[0] = false;
  a.peFacet = {fakeElement(2), fakeElement(3)};

  PhyFieldVals b(a);
  // Assignment is tested apart from copy construction: c starts with empty arrays, and a Blitz
  // assignment does not resize its target, while a Blitz copy constructor shares the data.
  PhyFieldVals c;
  c = a;
  for (PhyFieldVals* copy : {&b, &c}) {
    EXPECT_EQ(copy->peInterior, fakeElement(1));
    EXPECT_EQ(copy->peFacet, a.peFacet);
    EXPECT_TRUE(copy->cVal.bInterior);
    EXPECT_EQ(copy->cVal.eF.size(), 2u);
    // Change the copy everywhere; the source stays.
    copy->cVal.eI.eVals.at(kDispVal)(0) = -1.0;
    copy->cVal.eI.eDValDeI.at(kDispVal).tensor()(4) = -1.0;
    copy->cVal.eF[1].eDValDeF[0].at(kVelVal).tensor()(0) = -1.0;
    copy->cVal.DdelValF[0].at(kVelVal).tensor()(2) = -1.0;
    copy->rVal.aveValF.at(kVelVal)() = -1.0;
    copy->localCoordBasis(0, 0) = -1.0;
    copy->reflectionVals(1) = -1.0;
    copy->bPPRiemann[0](1) = true;
  }
  // Each place written through b and c is read back from a. With shared storage, -1 or true would
  // show up here.
  EXPECT_EQ(a.cVal.eI.eVals.at(kDispVal)(0), 1.0);
  EXPECT_EQ(a.cVal.eI.eDValDeI.at(kDispVal).tensor()(4), 0.5);
  EXPECT_EQ(a.cVal.eI.eDValDeI.at(kDispVal).state, 2);
  EXPECT_EQ(a.cVal.eF[1].eDValDeF[0].at(kVelVal).tensor()(0), 3.0);
  EXPECT_EQ(a.cVal.DdelValF[0].at(kVelVal).tensor()(2), 7.0);
  EXPECT_EQ(a.rVal.aveValF.at(kVelVal)(), 9.0);
  EXPECT_EQ(a.localCoordBasis(0, 0), 1.0);
  EXPECT_EQ(a.reflectionVals(1), 0.5);
  EXPECT_FALSE(a.bPPRiemann[0](1));
  // The copy's rows keep the source's range.
  EXPECT_EQ(b.cVal.eI.eDValDeI.at(kDispVal).tensor().start(), 4);
  // The end is one past the last index: the row starts at 4 and has two entries.
  EXPECT_EQ(b.cVal.eI.eDValDeI.at(kDispVal).tensor().end(), 6);
}

TEST_F(PhyFldCMaps, EmptyMapIsItsCountAlone) {
  std::ostringstream values, derivatives;
  values << PhyFldCValueMap();
  derivatives << PhyFldCDValueMap();
  EXPECT_EQ(values.str(), "\nsz\t0\n");
  EXPECT_EQ(derivatives.str(), "\nsz\t0\n");
}

TEST_F(PhyFldCMaps, KeysInFieldThenComputationTypeOrderAndEmptyTensorsNamed) {
  // Added out of order to show the sorting. Printed are field 1 with Val and DX, then field 2 with
  // Val and DT, so the field number counts first and Val comes before the derivatives.
  PhyFldCValueMap map;
  map.emplace(PhyFldC(2, Val), scalarOf(1.5));
  map.emplace(PhyFldC(1, DX), vTensor<double>());
  map.emplace(PhyFldC(1, Val), vectorOf({1.0, 2.0}));
  map.emplace(PhyFldC(2, DT), scalarOf(-3.0));
  std::ostringstream out;
  out << map;
  const std::string expected = "\nsz\t4\n" + text(PhyFldC(1, Val)) + " -> \n\t" +
                               text(vectorOf({1.0, 2.0})) + "\n" + text(PhyFldC(1, DX)) +
                               " -> \n\tNULLTENSOR\n" + text(PhyFldC(2, Val)) + " -> \n\t" +
                               text(scalarOf(1.5)) + "\n" + text(PhyFldC(2, DT)) + " -> \n\t" +
                               text(scalarOf(-3.0)) + "\n";
  EXPECT_EQ(out.str(), expected);
  // The expected text uses the same key operator as the map and would match even if the names were
  // missing, so the name itself is checked here.
  EXPECT_NE(expected.find("phyF\tDisp\tcT\t"), std::string::npos) << expected;

  PhyFldCDValueMap dmap;
  dmap.emplace(PhyFldC(3, Val), rowOf(0, {1.0}));
  dmap.emplace(PhyFldC(1, DT), rowOf(1, {2.0}));
  std::ostringstream dout, first, second;
  dout << dmap;
  first << dmap.at(PhyFldC(1, DT));
  second << dmap.at(PhyFldC(3, Val));
  EXPECT_EQ(dout.str(), "\nsz\t2\n" + text(PhyFldC(1, DT)) + " -> \n\t" + first.str() + "\n" +
                            text(PhyFldC(3, Val)) + " -> \n\t" + second.str() + "\n");
}

TEST(PhyElementFields, TextOfAFrameAndAMismatchedFrame) {
  PhyElementFields f;
  f.init(1, 1, true);
  std::ostringstream out;
  out << f;
  // The interior part and the single slot were sized by the same init and print the same text, so
  // one string serves for both.
  const std::string side = "eVals\n\nsz\t0\neDValDeI\n\nsz\t0\neDValDeF\tnumFElements\t1"
                           "eDeFIndexSize\t1eDValDeF[0]\n\nsz\t0\n";
  const std::string expected = "numFTotal\n1numFElements\n1bInterior\n1\neI\n" + side +
                               "\neF\tnumFTotal\t1eF[0]=\n" + side +
                               "\nAverages\naveValF\n\nsz\t0\nDdelValF\tnumFElements\t1"
                               "DdelValF[0]=\n\nsz\t0\n"
                               "\nJump\ndelValF\n\nsz\t0\nDdelValF\tnumFElements\t1"
                               "DdelValF[0]=\n\nsz\t0\n";
  EXPECT_EQ(out.str(), expected);

  // The count now says 2 while the list still has one slot; the dump must stop instead of reading
  // past the end of the list.
  f.numFTotal = 2;
  std::ostringstream bad;
  EXPECT_EQ(qbtest::stopMessageOf([&] { bad << f; }), "(dat.numFTotal != dat.eF.size())!");
}

TEST(CellFieldLists, FacetListCopiesItsFields) {
  std::vector<PhyFldC> fields = {kDispVal, kVelVal};
  const facetCellFieldList list(fakeElement(4), 2, fields);
  // Clearing the source after construction shows that the list holds its own copy and not a
  // reference.
  fields.clear();
  EXPECT_EQ(list.element, fakeElement(4));
  EXPECT_EQ(list.cellIndex, 2);
  EXPECT_EQ(list.fields, (std::vector<PhyFldC>{kDispVal, kVelVal}));
}

TEST(CellFieldLists, InteriorListsAddTheTimeDerivativeOfEveryPairPerPhysics) {
  // Three physics: two fields, one field whose type is already a derivative, and none. The last
  // shows that an empty list stays empty and keeps its place.
  const std::vector<std::vector<PhyFldC>> pairs = {{kDispVal, kVelVal}, {PhyFldC(9, DX)}, {}};
  const interiorCellFieldLists lists(fakeElement(1), 0, {kDispVal}, pairs);
  ASSERT_EQ(lists.physicsFields.size(), 3u);
  EXPECT_EQ(lists.physicsFields[0],
            (std::vector<PhyFldC>{kDispVal, kVelVal, PhyFldC(1, DT), PhyFldC(2, DT)}));
  // The time derivative is formed from the field number alone: (9, DX) adds (9, DT), with the DX
  // dropped and the original pair kept in front.
  EXPECT_EQ(lists.physicsFields[1], (std::vector<PhyFldC>{PhyFldC(9, DX), PhyFldC(9, DT)}));
  EXPECT_TRUE(lists.physicsFields[2].empty());
  EXPECT_EQ(lists.fields, (std::vector<PhyFldC>{kDispVal}));
  EXPECT_EQ(lists.cellIndex, 0);
}
