// The text dump of a point's field-value holder, on fake elements behind the element interface.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "numerics/elementfakes.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/tensorbuilders.h"

using namespace qb;

namespace {

// An element that only names itself.
class FakeElement : public qbtest::FakeElementOf<PhyElementBase> {
public:
  // The id text is written as it stands, blanks included, so " 7 " must appear in the dump with
  // both of its blanks.
  explicit FakeElement(std::string idsIn) { ids = std::move(idsIn); }
};

// Pointer values are never compared: the text after the labels that write one, up to the id or
// the line end, becomes "<pointer>".
std::string withoutPointers(const std::string& text) {
  // After the labels that end in a tab the pointer follows at once. "peFacet[" is cut before the
  // index, so one label covers each side, and there the pointer follows " = ".
  static const char* const labels[] = {"peInterior\t", "peFacet[", "gPropPtr\t"};
  std::istringstream in(text);
  std::string out, line;
  bool firstLine = true;
  while (std::getline(in, line)) {
    // The line end goes before each line but the first, because getline does not tell whether the
    // last line had one; that is settled after the loop.
    if (!firstLine) out += '\n';
    firstLine = false;
    for (const char* label : labels) {
      if (line.compare(0, std::strlen(label), label) != 0) continue;
      // For "peFacet[0] = " the " = " is found at position 10 and the pointer starts at 13. For
      // the other labels it starts right behind the label.
      const std::size_t start =
          line[std::strlen(label) - 1] == '[' ? line.find(" = ") + 3 : std::strlen(label);
      // Without an id, find returns npos, the largest value, and min falls back to the line's
      // length.
      const std::size_t end = std::min(line.find("\tID\t", start), line.size());
      // A line with nothing where the pointer belongs is reported here; otherwise the replacement
      // would make it look correct.
      EXPECT_GT(end, start) << line;
      line.replace(start, end - start, "<pointer>");
    }
    out += line;
  }
  if (!text.empty() && text.back() == '\n') out += '\n';
  return out;
}

// Expected texts take tensors and derivative rows through this same operator, so the tests fix the
// layout around such entries and not the format of the entries themselves.
template <class T>
std::string textOf(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A plain function, so that its address can be handed over as the lookup and swapped for null in
// the test of the vertical-facet line. Time comes after space, which makes index 1 the time part.
CoordinateFacts spacetime() { return qbtest::spaceThenTimeFacts(); }

class PhyFieldValsDump : public ::testing::Test {
protected:
  void SetUp() override {
    // Names and lookup are installed outside the holder and outlive a test, so TearDown has to
    // take both back or the tests that follow would run with them.
    setPhyFShortNames({{1, "Disp"}, {2, "Vel"}});
    setCoordinateFactsLookup(spacetime);
  }
  void TearDown() override {
    setCoordinateFactsLookup(nullptr);
    resetPhyFShortNames();
  }
};

// A frame with no facet slots and no values.
std::string emptyFrameText(bool interior) {
  // Some counts have no line end behind them, so the next label follows the digit directly, as in
  // "0numFElements". The exact comparison depends on this, and the text must not be tidied.
  return std::string("numFTotal\n0numFElements\n0bInterior\n") + (interior ? "1" : "0") +
         "\neI\neVals\n\nsz\t0\neDValDeI\n\nsz\t0\neDValDeF\tnumFElements\t0eDeFIndexSize\t0"
         "\neF\tnumFTotal\t0"
         "\nAverages\naveValF\n\nsz\t0\nDdelValF\tnumFElements\t0"
         "\nJump\ndelValF\n\nsz\t0\nDdelValF\tnumFElements\t0";
}

const char* const kCValBanner = "\n============================ cVal ============================\n";
const char* const kRValBanner = "\n============================ rVal ============================\n";

}  // namespace

TEST_F(PhyFieldValsDump, ElementHolderWritesItsElementWithIdAndNoGeometry) {
  FakeElement element(" 7 ");
  GPDescriptor desc;
  // The descriptor line is the count, two tabs, then each flag with a tab behind it, which gives
  // "2\t\t2\t17\t" here.
  desc.setFlags({2, 17});
  const PhyFieldVals holder(&element, desc);
  // A holder built from an element has an interior cVal but not an interior rVal, hence the two
  // different frame texts. The sdtZero line is absent as there are no facet flags, and no geometry
  // block follows the null pointer.
  const std::string expected =
      "peInterior\t<pointer>\tID\t 7 \n"
      "numFacetCellsBase\t0\n"
      "desc\t2\t\t2\t17\t\n"
      "cellT\tct intr\tini\t0\n"
      "bndryT\tnoneBndryT\n"
      "reflectionVals\t0\n [  ]\n"
      "validAve2Star\t0\n"
      "avePfCs\tsize\t0\n"
      "validRiemann2Star\t0\n"
      "simpleRiemann\t0\n"
      "bStar\t0\n"
      "bRiemann\t0\n"
      "bPPRiemann\tsize\t0\n"
      "hasLocalCoordinate\t0\n"
      "localCoordSameAsGlobal\t1\n"
      "localCoordBasis\n0 x 0\n[ ]\n"
      "gPropPtr\t<pointer>\n" +
      std::string(kCValBanner) + emptyFrameText(true) + kRValBanner + emptyFrameText(false);
  EXPECT_EQ(withoutPointers(textOf(holder)), expected);
}

TEST_F(PhyFieldValsDump, FacetHolderWritesBothSidesFlagsAndGeometry) {
  // An id with a blank inside checks that the text is passed on whole and not cut at the first
  // number.
  FakeElement left(" 3 "), right(" 4 5 ");
  PhyGeomInterface geom;
  // These two flags are set on the geometry alone, yet the expected text has them twice: on the
  // holder's own lines and again inside the geometry block.
  geom.localCoordSameAsGlobal = false;
  geom.hasLocalCoord = true;
  geom.omega2Alpha = 0.5;

  PhyFieldVals holder;
  holder.peFacet = {&left, &right};
  holder.cellT = PhyCellType(interiorT, false);
  holder.desc.setFlags({-1});
  holder.crdFlags.flags = {0, 2};  // a vertical facet: the time part of its normal vanishes
  holder.crdFlags.index = 0;
  // A mix of set and unset flags, so that two lines written in the wrong order or from the wrong
  // member would change the text.
  holder.validAve2Star = true;
  holder.simpleRiemann = true;
  holder.bStar = true;
  holder.avePfCs = {PhyFldC(1, Val), PhyFldC(2, DT)};
  // Eight entries are the shortest list that goes past the break after the seventh; the true
  // values at both ends show where each line starts.
  blitz::Array<bool, 1> one(1), eight(8);
  one = true;
  eight = false;
  eight(0) = eight(7) = true;
  holder.bPPRiemann = {one, eight};
  holder.localCoordBasis.resize(2, 2);
  // Blitz fills the array row by row, and the dump lists the entries in the same order after the
  // line with the extents.
  holder.localCoordBasis = 0.0, -1.0, 1.0, 0.0;
  holder.gProp = &geom;

  const std::string on = "        1 ", off = "        0 ";
  // There is no id on the peInterior line because that pointer is null here; the ids stand on the
  // two facet lines, in side order.
  const std::string expected =
      "peInterior\t<pointer>\n"
      "numFacetCellsBase\t2\n"
      "peFacet[0] = <pointer>\tID\t 3 \n"
      "peFacet[1] = <pointer>\tID\t 4 5 \n"
      "desc\t1\t\t-1\t\n"
      "cellT\tct intr\tini\t0\n"
      "sdtZero\t1\n"
      "bndryT\tnoneBndryT\n"
      "reflectionVals\t0\n [  ]\n"
      "validAve2Star\t1\n"
      "avePfCs\tsize\t2\n"
      "avePfCs[0] = \nphyF\tDisp\tcT\t.\n"
      "avePfCs[1] = \nphyF\tVel\tcT\tDT\n"
      "validRiemann2Star\t0\n"
      "simpleRiemann\t1\n"
      "bStar\t1\n"
      "bRiemann\t0\n"
      "bPPRiemann\tsize\t2\n"
      "bPPRiemann[0] = \n1\n [ " + on + " ]\n"
      "bPPRiemann[1] = \n8\n [ " + on + off + off + off + off + off + off + "\n  " + on + " ]\n"
      "hasLocalCoordinate\t1\n"
      "localCoordSameAsGlobal\t0\n"
      "localCoordBasis\n2 x 2\n[ 0 -1 1 0 ]\n"
      "gPropPtr\t<pointer>\n"
      "gProp\n"
      "localCoordSameAsGlobal\t0\thasLocalCoord\t1\tomega2Alpha\t0.5\n"
      "picFInfo\t\nsz\t0\n\n"
      "facet_perfectMatch2IntCell\n\nsz\t0\n\n"
      "facet_scaleFromFacet2IntCellsdx\n\nsz\t0\n\n"
      "facet_dForms\n\nsz\t0\n\n"
      "localCoordBasis\n\nsz\t0\n\n" +
      kCValBanner + emptyFrameText(false) + kRValBanner + emptyFrameText(false);
  EXPECT_EQ(withoutPointers(textOf(holder)), expected);
}

// The vertical-facet line follows the run's time part; it is left out without facet flags.
TEST_F(PhyFieldValsDump, VerticalFacetLineFollowsTheTimePart) {
  struct Case {
    std::vector<int> flags;
    bool withTime;
    const char* line;  // null: no line
  } cases[] = {
      {{0, 2}, true, "sdtZero\t1\n"},
      {{2, 1}, true, "sdtZero\t0\n"},  // a horizontal facet
      {{1}, true, "sdtZero\t0\n"},     // flags that do not reach the time part
      {{0, 2}, false, "sdtZero\t0\n"}, // a run without time
      {{}, true, nullptr},
  };
  // With time at index 1, flags {0, 2} have a 2 there and give 1. {2, 1} have a 1 there, and {1}
  // has no such entry, so both give 0. Without a time coordinate even {0, 2} gives 0.
  for (const Case& c : cases) {
    // SetUp has already installed the spacetime lookup, so a run without time has to replace it
    // with null explicitly.
    setCoordinateFactsLookup(c.withTime ? spacetime : nullptr);
    PhyFieldVals holder;
    holder.crdFlags.flags = c.flags;
    const std::string text = textOf(holder);
    if (c.line == nullptr) {
      EXPECT_EQ(text.find("sdtZero"), std::string::npos);
    } else {
      // The neighbouring lines are part of the search, which fixes the place of the line as well
      // as its value. The cell type is none because the holder is a default one.
      EXPECT_NE(text.find(std::string("cellT\tct none\tini\t0\n") + c.line + "bndryT\t"),
                std::string::npos)
          << text;
    }
  }
}

TEST_F(PhyFieldValsDump, ReflectingBoundaryWritesItsValues) {
  FakeElement element(" 9 ");
  PhyFieldVals holder;
  holder.peFacet = {&element};
  holder.cellT = PhyCellType(boundaryT, false);
  holder.bndryT = reflectionBndryT;
  // The size must be set first, because a Blitz array does not grow when values are assigned to
  // it.
  holder.reflectionVals.resize(2);
  holder.reflectionVals = 0.5, -1.0;
  const std::string text = textOf(holder);
  // Each number is right-aligned in nine places and followed by a blank, the same layout as for
  // the flag lists.
  EXPECT_NE(text.find("cellT\tct bndry\tini\t0\nbndryT\treflectionBndryT\n"
                      "reflectionVals\t2\n [       0.5        -1  ]\n"),
            std::string::npos)
      << text;
}

namespace {

using EntryTexts = std::vector<std::pair<std::string, std::string>>;

// A keyed map's text: the count, then per entry the key, " -> \n\t", the entry and a line end.
std::string mapText(const EntryTexts& entries) {
  // No entries give just "\nsz\t0\n". The entries are written in the order given, so the caller
  // must list them in the map's key order.
  std::string text = "\nsz\t" + std::to_string(entries.size()) + "\n";
  for (const auto& entry : entries) text += entry.first + " -> \n\t" + entry.second + "\n";
  return text;
}

// The element count is a separate argument because it can differ from the number of facet maps:
// cVal.init(1, 2, false) leaves one element but two maps on each side.
std::string sideText(const EntryTexts& values, const EntryTexts& interior,
                     const std::vector<EntryTexts>& facets, int facetElements) {
  std::string text = "eVals\n" + mapText(values) + "eDValDeI\n" + mapText(interior) +
                     "eDValDeF\tnumFElements\t" + std::to_string(facetElements) +
                     "eDeFIndexSize\t" + std::to_string(facets.size());
  for (std::size_t i = 0; i < facets.size(); ++i)
    text += "eDValDeF[" + std::to_string(i) + "]\n" + mapText(facets[i]);
  return text;
}

// A derivative row over [start, start + n) with entries 1, 2, ...
dTensor rowFrom(int start, int n) {
  dTensor d;
  d.tensor.setOrderType(0, tenFULL);
  // The row is addressed by absolute index, not from zero: rowFrom(3, 2) holds 1 at index 3 and 2
  // at index 4, and its limits are 3 and 5.
  d.tensor() = gVector(start, n);
  for (int i = 0; i < n; ++i) d.tensor()(start + i) = i + 1.0;
  d.state = 2;
  d.growLims(start, start + n);
  return d;
}

// The older array form of a flag list: width 9 per flag, a break and two blanks after every 7th.
std::string flagsText(const std::vector<bool>& flags) {
  std::string text = std::to_string(flags.size()) + "\n [ ";
  for (std::size_t i = 0; i < flags.size(); ++i) {
    text += std::string(8, ' ') + (flags[i] ? "1" : "0") + " ";
    // The break also follows a seventh flag that is the last one, so a list of 14 ends with a
    // break and two blanks before the closing bracket.
    if ((i + 1) % 7 == 0) text += "\n  ";
  }
  return text + " ]";
}

blitz::Array<bool, 1> flagArray(const std::vector<bool>& flags) {
  blitz::Array<bool, 1> a(static_cast<int>(flags.size()));
  for (std::size_t i = 0; i < flags.size(); ++i) a(static_cast<int>(i)) = flags[i];
  return a;
}

}  // namespace

TEST_F(PhyFieldValsDump, BoundaryHolderWritesItsValuesAndLongFlagListsWrap) {
  FakeElement element(" 2 ");
  PhyFieldVals holder;
  holder.peFacet = {&element};
  holder.cellT = PhyCellType(boundaryT, false);
  // One element but two sides: side 1 has no element behind it and takes the outside values.
  holder.cVal.init(1, 2, false);
  const PhyFldC u(1, Val), v(2, DT);
  PhyElementFields& c = holder.cVal;
  c.eF[0].eVals[u] = qbtest::scalarOf(1.5);
  c.eF[0].eDValDeF[0][u] = rowFrom(3, 2);
  c.eF[1].eVals[v] = qbtest::vectorOf({2.0, -3.0});  // the outside values
  // The subscript operator inserts an empty tensor, which the dump must name NULLTENSOR. It is
  // added after v but printed before it, since keys are sorted.
  c.eF[1].eVals[u];                                   // a default entry
  c.delValF[u] = qbtest::scalarOf(0.25);
  c.DdelValF[0][u] = rowFrom(0, 1);
  c.aveValF[v] = qbtest::vectorOf({4.0, 5.0});
  c.DaveValF[0][v] = rowFrom(1, 3);
  std::vector<bool> sixteen(16), fourteen(14, true);
  // True at 0, 3, 6, 9, 12 and 15, so the last line, with entries 14 and 15, reads 0 then 1.
  for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = i % 3 == 0;
  holder.bPPRiemann = {flagArray(sixteen), flagArray(fourteen)};

  const std::string uKey = "phyF\tDisp\tcT\t.", vKey = "phyF\tVel\tcT\tDT";
  // The interior part has no values, yet init gave it two facet maps as it did each side, so two
  // empty maps appear in its text.
  const std::string cFrame =
      "numFTotal\n2numFElements\n1bInterior\n0\neI\n" + sideText({}, {}, {{}, {}}, 1) +
      "\neF\tnumFTotal\t2" +
      "eF[0]=\n" +
      sideText({{uKey, textOf(qbtest::scalarOf(1.5))}}, {}, {{{uKey, textOf(rowFrom(3, 2))}}, {}},
               1) +
      "eF[1]=\n" +
      sideText({{uKey, "NULLTENSOR"}, {vKey, textOf(qbtest::vectorOf({2.0, -3.0}))}}, {},
               {{}, {}}, 1) +
      "\nAverages\naveValF\n" + mapText({{vKey, textOf(qbtest::vectorOf({4.0, 5.0}))}}) +
      "DdelValF\tnumFElements\t1DdelValF[0]=\n" + mapText({{vKey, textOf(rowFrom(1, 3))}}) +
      "\nJump\ndelValF\n" + mapText({{uKey, textOf(qbtest::scalarOf(0.25))}}) +
      "DdelValF\tnumFElements\t1DdelValF[0]=\n" + mapText({{uKey, textOf(rowFrom(0, 1))}});
  const std::string expected =
      "peInterior\t<pointer>\n"
      "numFacetCellsBase\t1\n"
      "peFacet[0] = <pointer>\tID\t 2 \n"
      "desc\t0\t\t\n"
      "cellT\tct bndry\tini\t0\n"
      "bndryT\tnoneBndryT\n"
      "reflectionVals\t0\n [  ]\n"
      "validAve2Star\t0\n"
      "avePfCs\tsize\t0\n"
      "validRiemann2Star\t0\n"
      "simpleRiemann\t0\n"
      "bStar\t0\n"
      "bRiemann\t0\n"
      "bPPRiemann\tsize\t2\n"
      "bPPRiemann[0] = \n" + flagsText(sixteen) + "\n"
      "bPPRiemann[1] = \n" + flagsText(fourteen) + "\n"
      "hasLocalCoordinate\t0\n"
      "localCoordSameAsGlobal\t1\n"
      "localCoordBasis\n0 x 0\n[ ]\n"
      "gPropPtr\t<pointer>\n" +
      std::string(kCValBanner) + cFrame + kRValBanner + emptyFrameText(false);
  EXPECT_EQ(withoutPointers(textOf(holder)), expected);
  // The long list breaks twice, the list of fourteen ends on a broken line.
  EXPECT_NE(expected.find("16\n [ " + std::string(8, ' ') + "1 "), std::string::npos);
  // These searches look at the expected text itself. They guard the helper flagsText, which could
  // otherwise share a wrong line break with the dump unnoticed.
  EXPECT_NE(expected.find("\n  " + std::string(8, ' ') + "0 " + std::string(8, ' ') + "1  ]"),
            std::string::npos);
  EXPECT_NE(expected.find("1 \n   ]\nhasLocalCoordinate"), std::string::npos);
}
