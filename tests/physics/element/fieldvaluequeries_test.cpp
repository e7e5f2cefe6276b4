// Presence queries and look-ups of the field values of a point.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/element/fieldvaluetestsupport.h"
#include "physics/element/phyfieldvals.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::entryCount;
using qbtest::request;
using qbtest::scalarOf;
using qbtest::vectorOf;

namespace {

// Two keys that differ in their first part only, so a query that confuses one with the other shows
// up. The by-ids calls further down spell the same keys out as 1, Val and 2, Val.
const PhyFldC kU(1, Val);
const PhyFldC kV(2, Val);

// In a request the first flag asks for the value and the second for the derivatives. Presence
// means that each half asked for is held.
const FlagPair kValue = request(true, false);
const FlagPair kDerivs = request(false, true);
const FlagPair kBoth = request(true, true);

// A scalar derivative row over [start, start + n) with entries 1.
dTensor scalarRow(int start, int n) {
  // The end passed to growLims is exclusive: scalarRow(10, 2) holds entries for 10 and 11 and
  // limits 10 to 12. State 2 marks a derivative that carries a tensor, as opposed to 1 for zero
  // and 0 for unset.
  dTensor d;
  d.tensor.setOrderType(0, tenFULL);
  d.tensor() = gVector(start, n);
  d.tensor().fill(1.0);
  d.state = 2;
  d.growLims(start, start + n);
  return d;
}

// A scalar derivative in state 2 whose row was never given a range.
dTensor scalarRowWithoutRange() {
  // Neither a row nor limits are given, which leaves a tensor that is held but covers nothing. The
  // two presence rules part here: a side's derivative set accepts it, the scalar jump refuses it.
  dTensor d;
  d.tensor.setOrderType(0, tenFULL);
  d.state = 2;
  return d;
}

dTensor zeroDerivative() {
  dTensor d;
  d.makeZero();
  return d;
}

// A derivative of a three-component vector field, rows not filled yet.
dTensor vectorDerivative() {
  // The shape comes from a three-component value. Unfilled rows are enough, because presence of a
  // vector jump or average goes by the held tensor and not by a row's range.
  dTensor d;
  d.setShapeFromTensor(vectorOf({1.0, 2.0, 3.0}));
  return d;
}


// Fills a frame with key's derivative in every set of side s (with the interior set when asked).
void fillSideDerivatives(PhySideFields& s, const PhyFldC& key, int facetElements,
                         bool interior) {
  // The sets get separate ranges: 0 to 1 for the interior, 10 to 11 for facet set 0 and 20 to 21
  // for facet set 1. The frame must be initialised first, since eDValDeF is indexed and not grown.
  // Passing a facetElements below the frame's own count leaves the last sets empty on purpose.
  if (interior) s.eDValDeI[key] = scalarRow(0, 2);
  for (int j = 0; j < facetElements; ++j) s.eDValDeF[j][key] = scalarRow(10 * (j + 1), 2);
}

// One row of the presence table. The rows are brace-initialised by position, so a member added or
// moved here changes the meaning of the rows below.
struct PresenceCase {
  const char* what;
  // facetElements is the number of derivative sets that a side has for facet elements, facetSlots
  // the number of sides in eF. They can differ: with 1 and 2, eF[1] exists but has only
  // eDValDeF[0].
  int facetElements, facetSlots;
  bool interior;
  std::function<void(PhyElementFields&)> fill;
  PhyFldC key;
  // Zero and above is a slot of eF; the negative values are the named sides, such as the interior,
  // the jump and the average.
  int e_Index;
  FlagPair asked;
  // When true, derivatives are asked of the element that owns the side only: the interior set for
  // the interior, set k for slot k. The other sets may then be empty.
  bool onlyFunctionOfPhysics;
  bool present;
};

}  // namespace

// Each row gets a frame of its own, so rows can be added or reordered freely. Most absent cases
// leave out a single piece, so that a wrong answer points at the rule that failed.
TEST(PhyElementFieldsPresence, TableOfCases) {
  const PresenceCase cases[] = {
      {"no entry", 1, 1, true, [](PhyElementFields&) {}, kU, eInteriorI, kValue, false, false},
      {"an empty tensor is absent", 1, 1, true,
       [](PhyElementFields& f) { f.eI.eVals[kU] = vTensor<double>(); }, kU, eInteriorI, kValue,
       false, false},
      {"a held value", 1, 1, true, [](PhyElementFields& f) { f.eI.eVals[kU] = scalarOf(2.0); },
       kU, eInteriorI, kValue, false, true},
      {"another key's value", 1, 1, true,
       [](PhyElementFields& f) { f.eI.eVals[kV] = scalarOf(2.0); }, kU, eInteriorI, kValue, false,
       false},
      {"slot values", 2, 2, false,
       [](PhyElementFields& f) { f.eF[1].eVals[kU] = vectorOf({1.0, 2.0}); }, kU, 1, kValue,
       false, true},
      {"a slot does not see another slot's value", 2, 2, false,
       [](PhyElementFields& f) { f.eF[1].eVals[kU] = scalarOf(1.0); }, kU, 0, kValue, false,
       false},
      {"jump value from delValF alone", 2, 2, false,
       [](PhyElementFields& f) { f.delValF[kU] = scalarOf(1.0); }, kU, eJumpI, kValue, false,
       true},
      {"average value from aveValF alone", 2, 2, false,
       [](PhyElementFields& f) { f.aveValF[kU] = scalarOf(1.0); }, kU, eAveI, kValue, false,
       true},
      {"a jump is not an average", 2, 2, false,
       [](PhyElementFields& f) { f.delValF[kU] = scalarOf(1.0); }, kU, eAveI, kValue, false,
       false},
      {"value asked, derivatives absent and not asked", 1, 1, true,
       [](PhyElementFields& f) { f.eI.eVals[kU] = scalarOf(1.0); }, kU, eInteriorI, kValue,
       false, true},
      {"both asked, derivatives absent", 1, 1, true,
       [](PhyElementFields& f) { f.eI.eVals[kU] = scalarOf(1.0); }, kU, eInteriorI, kBoth, false,
       false},
      {"interior: every set held", 2, 2, true,
       [](PhyElementFields& f) {
         // With two facet elements and an interior, a full request needs four things: the value,
         // the interior set, facet set 0 and facet set 1.
         f.eI.eVals[kU] = scalarOf(1.0);
         fillSideDerivatives(f.eI, kU, 2, true);
       },
       kU, eInteriorI, kBoth, false, true},
      {"interior: the last facet set missing", 2, 2, true,
       [](PhyElementFields& f) {
         // Filling one facet set of two leaves eDValDeF[1] without the key, and that alone turns
         // the answer to false.
         f.eI.eVals[kU] = scalarOf(1.0);
         fillSideDerivatives(f.eI, kU, 1, true);
       },
       kU, eInteriorI, kBoth, false, false},
      {"interior: the interior set missing", 2, 2, true,
       [](PhyElementFields& f) {
         f.eI.eVals[kU] = scalarOf(1.0);
         fillSideDerivatives(f.eI, kU, 2, false);
       },
       kU, eInteriorI, kBoth, false, false},
      {"derivatives alone need no value", 1, 1, true,
       [](PhyElementFields& f) { fillSideDerivatives(f.eI, kU, 1, true); }, kU, eInteriorI,
       kDerivs, false, true},
      {"state 1 (zero) without a tensor counts", 1, 1, true,
       [](PhyElementFields& f) {
         // A zero derivative has nothing to store, so its state has to be enough for it to count
         // as computed.
         f.eI.eDValDeI.emplace(kU, zeroDerivative());
         f.eI.eDValDeF[0].emplace(kU, zeroDerivative());
       },
       kU, eInteriorI, kDerivs, false, true},
      {"state 0 without a tensor is absent", 1, 1, true,
       [](PhyElementFields& f) {
         // The facet set holds a zero derivative, which counts, so the false answer can come only
         // from the interior entry in state 0. An entry being in the map is not enough.
         f.eI.eDValDeI.emplace(kU, dTensor());
         f.eI.eDValDeF[0].emplace(kU, zeroDerivative());
       },
       kU, eInteriorI, kDerivs, false, false},
      {"a side's held tensor counts without a range", 1, 1, true,
       [](PhyElementFields& f) {
         // Both rows lack a range and still count. Compare the scalar jump below, where the same
         // row is taken as absent.
         f.eI.eDValDeI[kU] = scalarRowWithoutRange();
         f.eI.eDValDeF[0][kU] = scalarRowWithoutRange();
       },
       kU, eInteriorI, kDerivs, false, true},
      {"slot without interior element: facet sets only", 2, 2, false,
       [](PhyElementFields& f) { fillSideDerivatives(f.eF[1], kU, 2, false); }, kU, 1, kDerivs,
       false, true},
      {"slot with interior element needs the interior set", 2, 2, true,
       [](PhyElementFields& f) { fillSideDerivatives(f.eF[1], kU, 2, false); }, kU, 1, kDerivs,
       false, false},
      {"slot with interior element, every set held", 2, 2, true,
       [](PhyElementFields& f) { fillSideDerivatives(f.eF[1], kU, 2, true); }, kU, 1, kDerivs,
       false, true},
      {"slot: facet set of the other element missing", 2, 2, false,
       [](PhyElementFields& f) { f.eF[1].eDValDeF[1][kU] = scalarRow(0, 1); }, kU, 1, kDerivs,
       false, false},
      {"own element only, interior: the interior set", 2, 2, true,
       [](PhyElementFields& f) { f.eI.eDValDeI[kU] = scalarRow(0, 1); }, kU, eInteriorI, kDerivs,
       true, true},
      {"own element only, slot k: its own set k", 2, 2, true,
       [](PhyElementFields& f) { f.eF[1].eDValDeF[1][kU] = scalarRow(0, 1); }, kU, 1, kDerivs,
       true, true},
      {"own element only, slot k: set 0 is not its own", 2, 2, true,
       [](PhyElementFields& f) { f.eF[1].eDValDeF[0][kU] = scalarRow(0, 1); }, kU, 1, kDerivs,
       true, false},
      {"own element only, slot beyond the facet elements", 1, 2, false,
       [](PhyElementFields& f) { f.eF[1].eDValDeF[0][kU] = scalarRow(0, 1); }, kU, 1, kDerivs,
       true, false},
      {"scalar jump: rows with a range", 2, 2, false,
       [](PhyElementFields& f) {
         // A jump depends on both facet elements, so each of the two sets must hold the key. The
         // ranges may lie apart, here 0 and 3.
         f.DdelValF[0][kU] = scalarRow(0, 1);
         f.DdelValF[1][kU] = scalarRow(3, 1);
       },
       kU, eJumpI, kDerivs, false, true},
      {"scalar jump: a held row without a range is absent", 2, 2, false,
       [](PhyElementFields& f) {
         // The first row is good, so the answer turns on the second: a scalar jump row must have a
         // range, not only a held tensor.
         f.DdelValF[0][kU] = scalarRow(0, 1);
         f.DdelValF[1][kU] = scalarRowWithoutRange();
       },
       kU, eJumpI, kDerivs, false, false},
      {"scalar jump: the second element's set missing", 2, 2, false,
       [](PhyElementFields& f) { f.DdelValF[0][kU] = scalarRow(0, 1); }, kU, eJumpI, kDerivs,
       false, false},
      {"average reads its own sets, not the jump's", 2, 2, false,
       [](PhyElementFields& f) {
         // Both jump sets are complete while DaveValF stays empty; an average query that read the
         // jump's sets would wrongly answer true.
         f.DdelValF[0][kU] = scalarRow(0, 1);
         f.DdelValF[1][kU] = scalarRow(0, 1);
       },
       kU, eAveI, kDerivs, false, false},
      {"scalar average: rows with a range", 2, 2, false,
       [](PhyElementFields& f) {
         f.DaveValF[0][kU] = scalarRow(0, 1);
         f.DaveValF[1][kU] = scalarRow(0, 1);
       },
       kU, eAveI, kDerivs, false, true},
      {"vector jump: held tensors count", 2, 2, false,
       [](PhyElementFields& f) {
         f.DdelValF[0][kU] = vectorDerivative();
         f.DdelValF[1][kU] = vectorDerivative();
       },
       kU, eJumpI, kDerivs, false, true},
      {"vector average: an unset entry is absent", 2, 2, false,
       [](PhyElementFields& f) {
         // The first set is present, which leaves the default entry in the second set, in state 0,
         // to decide the answer.
         f.DaveValF[0][kU] = vectorDerivative();
         f.DaveValF[1].emplace(kU, dTensor());
       },
       kU, eAveI, kDerivs, false, false},
      {"jump: a zero derivative without a tensor counts", 1, 1, false,
       [](PhyElementFields& f) { f.DdelValF[0].emplace(kU, zeroDerivative()); }, kU, eJumpI, kDerivs,
       false, true},
      {"jump value and derivatives", 1, 1, false,
       [](PhyElementFields& f) {
         // With one facet element a single derivative set completes the jump, so the value and one
         // row satisfy the full request.
         f.delValF[kU] = scalarOf(0.5);
         f.DdelValF[0][kU] = scalarRow(0, 1);
       },
       kU, eJumpI, kBoth, false, true},
  };
  for (const PresenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    PhyElementFields f;
    // This has to come before fill, because the fill functions index eF, eDValDeF and DdelValF,
    // whose sizes are set here.
    f.init(c.facetElements, c.facetSlots, c.interior);
    c.fill(f);
    // Counted after the fill and before the query, so a look-up that inserts a default entry for
    // an absent key is caught even when its answer is right.
    const std::size_t before = entryCount(f);
    EXPECT_EQ(f.ComputedValDVal(c.key, c.e_Index, c.asked, c.onlyFunctionOfPhysics), c.present);
    EXPECT_EQ(entryCount(f), before) << "a query inserted an entry";
  }
}

// An index that names no side of the frame stops with a message instead of answering false. Which
// message depends on the half that meets it first: eItself is invalid as a value side but unknown
// as a derivative side.
TEST(PhyElementFieldsPresence, SideIndicesThatDoNotResolveStop) {
  struct Case {
    const char* what;
    bool interior;
    int e_Index;
    FlagPair asked;
    bool onlyFunctionOfPhysics;
    const char* message;
  } cases[] = {
      {"eItself as a value side", true, eItself, kValue, false, "invalid e_Index!"},
      {"below eItself", true, -5, kBoth, false, "invalid e_Index!"},
      {"slot beyond the slots, value", true, 2, kValue, false, "invalid e_Index!"},
      {"slot beyond the slots, derivatives", true, 2, kDerivs, false, "invalid e_Index!"},
      {"slot beyond the slots, own element", true, 2, kDerivs, true, "invalid e_Index!"},
      {"eItself, derivatives", true, eItself, kDerivs, false, "unknown e_Index!"},
      {"interior derivatives without interior element", false, eInteriorI, kDerivs, false,
       "(e_Index == eInteriorI)  and (this->bInterior == false)!"},
  };
  // Jumps, averages and eItself have no single owning element's set to look at, so a derivative
  // question limited to the own element stops with this text.
  const std::string ownElementOnly =
      "term corresponds to jump and average still function PhyElementFields::ComputedValDVal is "
      "called with onlyFunctionOfPhysics == true option, wrong!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhyElementFields f;
    f.init(2, 2, c.interior);
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                f.ComputedValDVal(kU, c.e_Index, c.asked, c.onlyFunctionOfPhysics);
              }),
              c.message);
  }
  // The numbers are written out instead of the names; SideNamesHaveTheirNumbers ties the two
  // together.
  for (int e_Index : {-2, -3, -4}) {  // jumps, averages, the owning element
    SCOPED_TRACE(e_Index);
    PhyElementFields f;
    f.init(2, 2, false);
    EXPECT_EQ(qbtest::stopMessageOf([&] { f.ComputedValDVal(kU, e_Index, kDerivs, true); }),
              ownElementOnly);
    // With the value asked and absent the answer comes before the derivative rule.
    if (e_Index != eItself) {
      // eItself is left out because asking for its value stops by itself, so there is no answer to
      // compare. For jump and average the absent value settles the question as false before
      // derivatives are looked at.
      EXPECT_FALSE(f.ComputedValDVal(kU, e_Index, kBoth, true));
    }
  }
}

TEST(PhyElementFieldsPresence, FatalStopEndsTheProcessWithACrashReport) {
  PhyElementFields f;
  f.init(1, 1, false);
  // The same condition as in the last row of the table above, this time followed through the fatal
  // path rather than through stopMessageOf.
  QB_EXPECT_FATAL(f.ComputedValDVal(kU, eInteriorI, kDerivs, false),
                  "(e_Index == eInteriorI)  and (this->bInterior == false)!");
}

TEST(PhyElementFieldsValues, ValueMapOfEachSide) {
  PhyElementFields f;
  f.init(2, 2, true);
  // Addresses are compared, not contents: the map handed back has to be the frame's own, so that
  // what a caller writes through it lands in the frame.
  EXPECT_EQ(&f.valueMapAt(eInteriorI), &f.eI.eVals);
  EXPECT_EQ(&f.valueMapAt(0), &f.eF[0].eVals);
  EXPECT_EQ(&f.valueMapAt(1), &f.eF[1].eVals);
  EXPECT_EQ(&f.valueMapAt(eJumpI), &f.delValF);
  EXPECT_EQ(&f.valueMapAt(eAveI), &f.aveValF);
  EXPECT_EQ(qbtest::stopMessageOf([&] { f.valueMapAt(-6); }), "invalid e_Index!");
}

// The side names keep the values that terms and stored settings use.
TEST(PhyElementFieldsValues, SideNamesHaveTheirNumbers) {
  // Literal numbers are used on purpose. Renumbering the enumeration would change what a stored
  // index means, and the loops in these tests that use -2, -3 and -4 would ask about other sides.
  EXPECT_EQ(static_cast<int>(eInteriorI), -1);
  EXPECT_EQ(static_cast<int>(eJumpI), -2);
  EXPECT_EQ(static_cast<int>(eAveI), -3);
  EXPECT_EQ(static_cast<int>(eItself), -4);
}

// The selector is 0 for cVal, 1 for rVal and 2 for both, where both must hold the field. kU lives
// in cVal only, so it is present for 0 and absent for 1 and 2; it is absent for -1 too, so -1 is
// not read as the global frame alone.
TEST(PhyFieldValsPresence, FrameSelectorAsksTheFramesItNames) {
  PhyFieldVals v;
  v.cVal.init(1, 1, false);
  v.rVal.init(1, 1, false);
  v.cVal.eF[0].eVals[kU] = scalarOf(1.0);  // in the global frame only
  v.cVal.eF[0].eVals[kV] = scalarOf(1.0);
  v.rVal.eF[0].eVals[kV] = scalarOf(1.0);  // in both
  struct Case {
    PhyFldC key;
    int frames;
    bool present;
  } cases[] = {{kU, 0, true}, {kU, 1, false}, {kU, 2, false}, {kU, -1, false},
               {kV, 0, true}, {kV, 1, true},  {kV, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.key.phyF) << " frames " << c.frames);
    EXPECT_EQ(v.ComputedValDVal(c.key, 0, c.frames, kValue, false), c.present);
  }
  // hasFieldValue: 1 is the local frame, anything else the global one.
  EXPECT_TRUE(v.hasFieldValue(kU, 0, 0));
  // The two queries read 2 differently: hasFieldValue looks at the global frame and finds kU,
  // while ComputedValDVal with 2 also needs the local frame and answers false.
  EXPECT_TRUE(v.hasFieldValue(kU, 0, 2));
  EXPECT_FALSE(v.hasFieldValue(kU, 0, 1));
  EXPECT_TRUE(v.hasFieldValue(kV, 0, 1));
  EXPECT_FALSE(v.hasFieldValue(kV, eJumpI, 0));
  // The entry now exists but its tensor is empty, and it must still count as no value.
  v.cVal.delValF[kV] = vTensor<double>();
  EXPECT_FALSE(v.hasFieldValue(kV, eJumpI, 0));
  v.cVal.delValF[kV] = scalarOf(3.0);
  EXPECT_TRUE(v.hasFieldValue(kV, eJumpI, 0));
  EXPECT_EQ(qbtest::stopMessageOf([&] { v.hasFieldValue(kV, eItself, 0); }), "invalid e_Index!");
}

// A value-only question is answered like the full one for a point whose every derivative is
// present: by the values each named frame holds, an empty tensor counting as missing, on the
// interior and on a facet slot alike.
TEST(PhyFieldValsPresence, ValueQuestionsAgreeWithTheFullQuestion) {
  // Three states in each of two frames, three sides and three selectors give 81 combinations, each
  // asked with a full and a value-only request.
  enum Held { kMissing, kEmpty, kHeld };
  const Held states[] = {kMissing, kEmpty, kHeld};
  const int sides[] = {eInteriorI, 0, 1};
  const int selectors[] = {0, 1, 2};
  for (Held inC : states)
    for (Held inR : states)
      for (int side : sides) {
        PhyFieldVals v;
        // An interior cell keeps the derivative half of a request on slot 1. An inflow cell would
        // drop it there, and the full question would no longer be full.
        v.cellT = PhyCellType(interiorT, false);
        v.cVal.init(2, 2, true);
        v.rVal.init(2, 2, true);
        // Puts the value in the wanted state on the side under test only, then fills all
        // derivative sets of the frame.
        auto hold = [&](PhyElementFields& f, Held state) {
          PhySideFields& s = side == eInteriorI ? f.eI : f.eF[static_cast<std::size_t>(side)];
          if (state != kMissing)
            s.eVals[kU] = state == kHeld ? scalarOf(2.5) : vTensor<double>();
          // Every derivative set of every side holds the field, so the full question turns on
          // the values alone.
          fillSideDerivatives(f.eI, kU, 2, true);
          for (PhySideFields& facet : f.eF) fillSideDerivatives(facet, kU, 2, true);
        };
        hold(v.cVal, inC);
        hold(v.rVal, inR);
        for (int frames : selectors) {
          SCOPED_TRACE(testing::Message() << "cVal " << inC << " rVal " << inR << " side "
                                          << side << " frames " << frames);
          // A frame that the selector does not name cannot spoil the answer. With frames 1, inC
          // missing and inR held, the first factor is true by the selector and the second by inR,
          // so the field is present; with frames 2 the same data gives false.
          const bool truth = (frames == 1 || inC == kHeld) && (frames == 0 || inR == kHeld);
          EXPECT_EQ(v.ComputedValDVal(kU, side, frames, kBoth, false), truth);
          EXPECT_EQ(v.ComputedValDVal(kU, side, frames, kValue, false), truth);
          // The own-element flag concerns derivative sets, so it must not change a value-only
          // answer.
          EXPECT_EQ(v.ComputedValDVal(kU, side, frames, kValue, true), truth);
          // Nothing asked: present whatever the frames hold.
          EXPECT_TRUE(v.ComputedValDVal(kU, side, frames, request(false, false), false));
        }
      }
}

// The holder is kept from point to point: an interior value cleared with its frame is missing for
// a value question until it is written again, in each frame the question names, and another key
// or side never answers for it.
TEST(PhyFieldValsPresence, InteriorValueClearedWithItsFrameIsMissingUntilWrittenAgain) {
  PhyFieldVals v;
  v.cellT = PhyCellType(interiorT, false);
  v.cVal.init(1, 1, true);
  v.rVal.init(1, 1, true);
  v.cVal.eI.eVals[kU] = scalarOf(1.0);
  v.rVal.eI.eVals[kU] = scalarOf(1.0);
  // A different key on a different side, there to show that neither kU on slot 0 nor kV on the
  // interior is answered from it.
  v.cVal.eF[0].eVals[kV] = scalarOf(1.0);
  struct Case {
    PhyFldC key;
    int side;
    int frames;
    bool beforeClear;
  } cases[] = {{kU, eInteriorI, 0, true},  {kU, eInteriorI, 1, true}, {kU, eInteriorI, 2, true},
               {kV, eInteriorI, 0, false}, {kU, 0, 0, false},         {kV, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.key.phyF) << " side " << c.side
                                    << " frames " << c.frames);
    EXPECT_EQ(v.ComputedValDVal(c.key, c.side, c.frames, kValue, false), c.beforeClear);
  }
  // The next point: both frames' interiors cleared; only the global one written again.
  v.cVal.eI.eVals.clear();
  v.rVal.eI.eVals.clear();
  // After the clear no selector may still report kU, so an answer remembered from the previous
  // point would fail here.
  for (int frames : {0, 1, 2})
    EXPECT_FALSE(v.ComputedValDVal(kU, eInteriorI, frames, kValue, false));
  // Only the global frame is written, so selector 0 recovers while 1 and 2 stay absent.
  v.cVal.eI.eVals.reuse(kU) = scalarOf(2.0);
  EXPECT_TRUE(v.ComputedValDVal(kU, eInteriorI, 0, kValue, false));
  EXPECT_FALSE(v.ComputedValDVal(kU, eInteriorI, 1, kValue, false));
  EXPECT_FALSE(v.ComputedValDVal(kU, eInteriorI, 2, kValue, false));
  // An entry kept but emptied counts as missing.
  v.cVal.eI.eVals[kU] = vTensor<double>();
  EXPECT_FALSE(v.ComputedValDVal(kU, eInteriorI, 0, kValue, false));
}

// A value question on a side the point does not have stops as the full one does.
TEST(PhyFieldValsPresence, ValueQuestionOnAMissingSideStops) {
  PhyFieldVals v;
  v.cVal.init(1, 1, true);
  v.rVal.init(1, 1, true);
  // One slot was made, so index 3 is out of range in both frames and the stop must come whichever
  // frame the selector names first.
  for (int frames : {0, 1, 2}) {
    SCOPED_TRACE(frames);
    EXPECT_EQ(qbtest::stopMessageOf([&] { v.ComputedValDVal(kU, 3, frames, kValue, false); }),
              "invalid e_Index!");
  }
  QB_EXPECT_FATAL(v.ComputedValDVal(kU, 3, 0, kValue, false), "invalid e_Index!");
}

// The inflow slot holds the data below the patch: values only, so its derivatives are not asked.
TEST(PhyFieldValsPresence, InflowSlotOneAnswersForItsValue) {
  struct Case {
    phyCell_t cell;
    int slot;
    bool present;
  } cases[] = {
      {inflowT, 1, true},     // derivative half dropped
      {inflowT, 0, false},    // the element's own slot keeps the full request
      {boundaryT, 1, false},  // other cells keep it too
      {interiorT, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << static_cast<int>(c.cell) << " slot " << c.slot);
    PhyFieldVals v;
    v.cellT = PhyCellType(c.cell, false);
    // One facet element, two slots and no interior. No derivative is filled anywhere below, so a
    // full request can succeed only where its derivative half is dropped.
    v.cVal.init(1, 2, false);
    v.rVal.init(1, 2, false);
    for (PhyElementFields* f : {&v.cVal, &v.rVal})
      for (PhySideFields& side : f->eF) side.eVals[kU] = scalarOf(1.0);
    EXPECT_EQ(v.ComputedValDVal(kU, c.slot, 2, kBoth, false), c.present);
    // The value is still needed.
    v.cVal.eF[1].eVals.clear();
    // Selector 2 needs the value in both frames, so emptying slot 1 of the global frame turns the
    // inflow case from true to false. The other rows were false already.
    EXPECT_FALSE(v.ComputedValDVal(kU, c.slot, 2, kBoth, false));
  }
}

// The result is true when no half that was asked for is missing; a half not asked for is never
// flagged. For kU on set 0 with both asked, the value is held but the set has no entry, so only
// the derivative flag is raised.
TEST(PhySideFieldsLookup, MissingFlagsFollowTheRequest) {
  PhySideFields s;
  s.init(2, 2);
  s.eVals[kU] = scalarOf(4.0);
  s.eVals[kV] = vTensor<double>();  // empty: absent
  s.eDValDeI[kU] = scalarRow(0, 3);
  s.eDValDeF[1].emplace(kV, zeroDerivative());
  struct Case {
    PhyFldC key;
    // -1 selects the interior set and 0 or more a facet set. An index past the last set, such as
    // 5, reports the derivative as missing, whereas one below -1 stops.
    int eDeFIndex;
    FlagPair asked;
    bool found, valueMissing, derivativeMissing;
  } cases[] = {
      {kU, -1, kBoth, true, false, false},
      {kU, 0, kBoth, false, false, true},
      {kU, 0, kValue, true, false, false},
      {kV, 1, kBoth, false, true, false},
      {kV, 1, kDerivs, true, false, false},
      {kV, -1, kDerivs, false, false, true},
      {kV, 5, kDerivs, false, false, true},  // no such set
      {PhyFldC(3, Val), -1, kBoth, false, true, true},
      {PhyFldC(3, Val), -1, request(false, false), true, false, false},
  };
  const std::size_t before = s.eVals.size() + s.eDValDeI.size() + s.eDValDeF[0].size() +
                             s.eDValDeF[1].size();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.key.phyF) << " set " << c.eDeFIndex << " asked "
                                    << c.asked.first << c.asked.second);
    // These start as non-null addresses that are only compared, not followed. A null afterwards
    // therefore shows that the look-up itself cleared the pointer.
    vTensor<double>* value = reinterpret_cast<vTensor<double>*>(&s);  // overwritten
    dTensor* derivative = reinterpret_cast<dTensor*>(&s);
    // Both flags start raised, so a lowered flag must have been written by the call.
    FlagPair missing = request(true, true);
    EXPECT_EQ(s.lookupValDVal(c.key, c.eDeFIndex, c.asked, value, derivative, missing), c.found);
    EXPECT_EQ(missing.first, c.valueMissing);
    EXPECT_EQ(missing.second, c.derivativeMissing);
    // The entries handed back are the held ones.
    const bool valueHeld = c.asked.first && !c.valueMissing;
    // A value that is held but was not asked for also comes back as null, so callers cannot use
    // the pointer as a presence test for more than they requested.
    EXPECT_EQ(value, valueHeld ? &s.eVals.at(c.key) : nullptr);
    const bool derivativeHeld = c.asked.second && !c.derivativeMissing;
    EXPECT_EQ(derivative,
              !derivativeHeld ? nullptr
              : c.eDeFIndex < 0 ? &s.eDValDeI.at(c.key)
                                : &s.eDValDeF[c.eDeFIndex].at(c.key));
  }
  EXPECT_EQ(s.eVals.size() + s.eDValDeI.size() + s.eDValDeF[0].size() + s.eDValDeF[1].size(),
            before);
  vTensor<double>* value = nullptr;
  dTensor* derivative = nullptr;
  FlagPair missing;
  // The value kU is held here, so the stop comes from the set index and not from a missing entry.
  EXPECT_EQ(qbtest::stopMessageOf([&] { s.lookupValDVal(kU, -2, kBoth, value, derivative, missing); }),
            "unknown eDeFIndex!");
}

TEST(PhyElementFieldsLookup, SidesAndTheSidesItRefuses) {
  PhyElementFields f;
  f.init(1, 2, true);
  f.eI.eVals[kU] = scalarOf(1.0);
  f.eF[1].eVals[kU] = scalarOf(2.0);
  f.eF[1].eDValDeF[0][kU] = scalarRow(0, 1);
  // The jump value is held, yet the look-up below still refuses the jump index: it serves the
  // interior and the facet slots, not delValF or aveValF.
  f.delValF[kU] = scalarOf(3.0);
  vTensor<double>* value = nullptr;
  dTensor* derivative = nullptr;
  FlagPair missing;

  // The result is false because the derivative is missing, but the value found is still handed
  // back. Callers have to read the flags to know which half they may use.
  EXPECT_FALSE(f.lookupValDVal(kU, eInteriorI, -1, kBoth, value, derivative, missing));
  EXPECT_EQ(value, &f.eI.eVals.at(kU));
  EXPECT_FALSE(missing.first);
  EXPECT_TRUE(missing.second);

  EXPECT_TRUE(f.lookupValDVal(kU, 1, 0, kBoth, value, derivative, missing));
  EXPECT_EQ(value, &f.eF[1].eVals.at(kU));
  EXPECT_EQ(derivative, &f.eF[1].eDValDeF[0].at(kU));
  EXPECT_DOUBLE_EQ((*value)(), 2.0);

  // Slot 0 exists and is empty, which is an ordinary miss with both flags raised, not a stop.
  EXPECT_FALSE(f.lookupValDVal(kU, 0, 0, kBoth, value, derivative, missing));
  EXPECT_TRUE(missing.first && missing.second);

  // The first three are named sides without a slot of their own, 2 is one past the last slot, and
  // -9 names nothing.
  for (int e_Index : {-2, -3, -4, 2, -9}) {
    SCOPED_TRACE(e_Index);
    EXPECT_EQ(qbtest::stopMessageOf([&] {
                f.lookupValDVal(kU, e_Index, 0, kValue, value, derivative, missing);
              }),
              "invalid e_Index!");
  }
}

TEST(PhySideFieldsDerivatives, FourTestsAgreeAndHandBackTheEntry) {
  PhySideFields s;
  s.init(1, 2);
  s.eDValDeI[kU] = scalarRow(0, 2);
  // The entry sits in the map in state 0, so the tests below must look at the entry and not only
  // at whether the key exists.
  s.eDValDeI.emplace(kV, dTensor());  // unset
  s.eDValDeF[1][kU] = vectorDerivative();

  // The const reference selects the read-only form, which hands back a pointer to const; the facet
  // tests further down go through s to get a writable one.
  const PhySideFields& cs = s;
  const dTensor* found = reinterpret_cast<const dTensor*>(&s);
  EXPECT_TRUE(cs.hasDValueInterior(kU, &found));
  EXPECT_EQ(found, &s.eDValDeI.at(kU));
  EXPECT_TRUE(cs.hasDValueInteriorByIds(1, Val, &found));
  EXPECT_EQ(found, &s.eDValDeI.at(kU));
  // The pointer still holds the entry found before, so a null here shows that a failed test resets
  // it and leaves no stale entry behind.
  EXPECT_FALSE(cs.hasDValueInterior(kV, &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(cs.hasDValueInteriorByIds(2, Val));

  dTensor* writable = nullptr;
  EXPECT_TRUE(s.hasDValueFacetDep(kU, 1, &writable));
  EXPECT_EQ(writable, &s.eDValDeF[1].at(kU));
  EXPECT_TRUE(s.hasDValueFacetDepByIds(1, Val, 1, &writable));
  EXPECT_EQ(writable, &s.eDValDeF[1].at(kU));
  EXPECT_FALSE(s.hasDValueFacetDep(kU, 0, &writable));
  EXPECT_EQ(writable, nullptr);
  EXPECT_FALSE(cs.hasDValueFacetDepByIds(1, Val, 2));  // a set the side does not have
  // The failed query on set 0 inserted nothing, and the interior set still has just its two
  // entries, kU and the unset kV.
  EXPECT_EQ(s.eDValDeF[0].size(), 0u);
  EXPECT_EQ(s.eDValDeI.size(), 2u);
}

// A cleared derivative entry comes back unset: a default entry counts as absent.
TEST(PhySideFieldsDerivatives, EntriesOfAClearedSideComeBackUnset) {
  PhySideFields side;
  side.eDValDeI[kU] = scalarRow(4, 2);
  side.eDValDeI.emplace(kV, zeroDerivative());
  EXPECT_TRUE(side.hasDValueInterior(kU) && side.hasDValueInterior(kV));
  // Clearing may keep the storage of old entries, so the checks that follow make sure no state,
  // tensor or limit of the earlier derivative shows through.
  side.init(0, 0);
  const dTensor& d = side.eDValDeI[kV];  // a default entry on a kept node
  EXPECT_EQ(d.state, 0);
  EXPECT_TRUE(d.tensor.isEmpty());
  EXPECT_EQ(d.lims(1), 0);
  EXPECT_FALSE(side.hasDValueInterior(kV));
  // Indexing alone inserts a default entry, and the result is dropped deliberately. kU had held a
  // row with limits 4 to 6, which must not make the new entry count as present.
  side.eDValDeI[kU];
  EXPECT_FALSE(side.hasDValueInterior(kU));
}

// A point's holder cleared and refilled with the same keys takes no new map node after its first
// point (its entries' own storage aside: value entries are left empty here).
TEST(PhyElementFieldsRefill, RefillingAFrameWithTheSameKeysAllocatesNothing) {
  PhyElementFields f;
  // Built before the watch starts, so the vector's own allocation is not counted. The keys vary in
  // both parts.
  const std::vector<PhyFldC> keys = {kU, kV, PhyFldC(3, Val), PhyFldC(1, DT), PhyFldC(2, DX)};
  auto point = [&] {
    f.init(2, 2, true);
    for (const PhyFldC& key : keys) {
      f.eI.eVals[key];
      for (PhySideFields& side : f.eF) side.eVals[key];
      f.delValF[key];
      f.aveValF[key];
    }
  };
  // Two rounds run before counting so that the first fill and the first reuse lie outside the
  // measured span.
  point();
  point();
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 5; ++i) point();
  EXPECT_EQ(watch.count(), 0u);
  // A loop that inserted nothing would also count zero allocations; the sizes show that the maps
  // really were refilled.
  EXPECT_EQ(f.eI.eVals.size(), keys.size());
  EXPECT_EQ(f.eF[1].eVals.size(), keys.size());
}
