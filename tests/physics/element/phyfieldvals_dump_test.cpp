// The text dump of a point's field-value holder, on fake elements behind the element interface.
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "numerics/elementfakes.h"
#include "physics/core/phygeominterface.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"

using namespace qb;

namespace {

// An element that only names itself.
class FakeElement : public qbtest::FakeElementOf<PhyElementBase> {
public:
  explicit FakeElement(std::string idsIn) { ids = std::move(idsIn); }
};

std::string pointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

template <class T>
std::string textOf(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

CoordinateFacts spacetime() { return qbtest::spaceThenTimeFacts(); }

class PhyFieldValsDump : public ::testing::Test {
protected:
  void SetUp() override {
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
  desc.setFlags({2, 17});
  const PhyFieldVals holder(&element, desc);
  const std::string expected =
      "peInterior\t" + pointerText(&element) + "\tID\t 7 \n"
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
      "gPropPtr\t" + pointerText(nullptr) + "\n" +
      kCValBanner + emptyFrameText(true) + kRValBanner + emptyFrameText(false);
  EXPECT_EQ(textOf(holder), expected);
}

TEST_F(PhyFieldValsDump, FacetHolderWritesBothSidesFlagsAndGeometry) {
  FakeElement left(" 3 "), right(" 4 5 ");
  PhyGeomInterface geom;
  geom.localCoordSameAsGlobal = false;
  geom.hasLocalCoord = true;
  geom.omega2Alpha = 0.5;

  PhyFieldVals holder;
  holder.peFacet = {&left, &right};
  holder.cellT = PhyCellType(interiorT, false);
  holder.desc.setFlags({-1});
  holder.crdFlags.flags = {0, 2};  // a vertical facet: the time part of its normal vanishes
  holder.crdFlags.index = 0;
  holder.validAve2Star = true;
  holder.simpleRiemann = true;
  holder.bStar = true;
  holder.avePfCs = {PhyFldC(1, Val), PhyFldC(2, DT)};
  blitz::Array<bool, 1> one(1), eight(8);
  one = true;
  eight = false;
  eight(0) = eight(7) = true;
  holder.bPPRiemann = {one, eight};
  holder.localCoordBasis.resize(2, 2);
  holder.localCoordBasis = 0.0, -1.0, 1.0, 0.0;
  holder.gProp = &geom;

  const std::string on = "        1 ", off = "        0 ";
  const std::string expected =
      "peInterior\t" + pointerText(nullptr) + "\n"
      "numFacetCellsBase\t2\n"
      "peFacet[0] = " + pointerText(&left) + "\tID\t 3 \n"
      "peFacet[1] = " + pointerText(&right) + "\tID\t 4 5 \n"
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
      "gPropPtr\t" + pointerText(&geom) + "\n"
      "gProp\n"
      "localCoordSameAsGlobal\t0\thasLocalCoord\t1\tomega2Alpha\t0.5\n"
      "picFInfo\t\nsz\t0\n\n"
      "facet_perfectMatch2IntCell\n\nsz\t0\n\n"
      "facet_scaleFromFacet2IntCellsdx\n\nsz\t0\n\n"
      "facet_dForms\n\nsz\t0\n\n"
      "localCoordBasis\n\nsz\t0\n\n" +
      kCValBanner + emptyFrameText(false) + kRValBanner + emptyFrameText(false);
  EXPECT_EQ(textOf(holder), expected);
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
  for (const Case& c : cases) {
    setCoordinateFactsLookup(c.withTime ? spacetime : nullptr);
    PhyFieldVals holder;
    holder.crdFlags.flags = c.flags;
    const std::string text = textOf(holder);
    if (c.line == nullptr) {
      EXPECT_EQ(text.find("sdtZero"), std::string::npos);
    } else {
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
  holder.reflectionVals.resize(2);
  holder.reflectionVals = 0.5, -1.0;
  const std::string text = textOf(holder);
  EXPECT_NE(text.find("cellT\tct bndry\tini\t0\nbndryT\treflectionBndryT\n"
                      "reflectionVals\t2\n [       0.5        -1  ]\n"),
            std::string::npos)
      << text;
}
