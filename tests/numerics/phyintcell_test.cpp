/*
 * Checks the records that tie an integration cell to elements and mesh cells, the text these
 * records print, and the routines that add a block to a patch matrix and values to its residual.
 * The element is a fake whose cell pointers are addresses in one static buffer, so tests compare
 * pointers and never follow them. Links take their cells from that element, and handles,
 * integration cells and geometric cell sets are then tested on top of such links. Printing a cell
 * needs hooks that the cell fixture installs before each test and removes afterwards. Failures are
 * caught as stops and compared by message, while the death tests let the same kind of failure run
 * to its end.
 */
#include "numerics/phyintcell.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "linalg/lasparsesolve.h"
#include "numerics/phyelementaccess.h"
#include "numerics/ptcoords.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Distinct addresses that stand for cells the numerics records never look into.
char cellStorage[64];
// No object of type T lives at the address, so the pointer is good for comparison only. The index
// must stay below 64. Interior cells use 0 and 1 and facet cells 8 to 10, so no two cells share an
// address.
template <class T> T* fakeCell(int i) { return reinterpret_cast<T*>(&cellStorage[i]); }
// Mesh cells start at byte 32, clear of the element cells: index 1 is byte 33 and index 10, the
// last facet's, is byte 42.
newMesh::CellH meshCell(int i) {
  return newMesh::CellH(reinterpret_cast<newMesh::SDGCell*>(&cellStorage[32 + i]));
}

// An element of two interior cells (ids 7 and 9) and three facets; facet i belongs to interior
// cell i % 2 and has facet index 10 + i there.
class FakeElement : public PhyElementAccess {
public:
  int numInteriorCells() const override { return 2; }
  int numFacetCells() const override { return 3; }
  // The position is not checked here, so a stop for a bad position can only come from the link
  // that asks.
  PhyElementBaseInterior* interiorCell(int i) const override {
    return fakeCell<PhyElementBaseInterior>(i);
  }
  newMesh::CellH interiorCellGeom(int i) const override { return meshCell(i); }
  // The offset of 8 sets facets apart from interior cells: facet 2 is address 10, interior cell 1
  // is address 1. A link that mixes up the two kinds fails the comparison.
  PhyElementBaseFacet* facetCell(int i) const override { return fakeCell<PhyElementBaseFacet>(8 + i); }
  newMesh::CellH facetCellGeom(int i) const override { return meshCell(8 + i); }
  PhyElementBaseInterior* facetInteriorCell(int i) const override { return interiorCell(i % 2); }
  newMesh::CellH facetInteriorCellGeom(int i) const override { return interiorCellGeom(i % 2); }
  // Starting at 10 keeps a facet index from looking like a position in the element.
  int facetIndexBase(int i) const override { return 10 + i; }
  int feDBaseComputed() const override { return 2; }
  int getSpaceDim() const override { return 2; }
  int getDimension() const override { return 3; }
  // The trailing blank counts: the facet test compares the last nine characters of the link's
  // text, this blank included.
  void printInteriorCellIDs(std::ostream& out) const override { out << "7 9 "; }
  double getMaxWaveSpeedOnFacet(const newMesh::CellH&) override { return 0.0; }
  void releaseInteriorCell(int) override {}
  BasisMode basisMode() const override { return cartM; }
};

// A newline at the very end adds no extra empty string, but blank lines before it are kept. The
// line counts asserted below therefore include blank lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

// ----- the element link -----

TEST(IntCell2ElementInfoTest, ClearedLinkNamesNothing) {
  IntCell2ElementInfo link;
  FakeElement element;
  // Filled as facet 1 first, so that clear has something to undo: the interior flag has to go back
  // to true and both positions to -1.
  link.set(3, 1, false, &element);
  link.clear();
  EXPECT_TRUE(link.isInterior());
  EXPECT_FALSE(link.hasElement());
  EXPECT_EQ(link.getInteriorCell(), nullptr);
  EXPECT_EQ(link.getFacetCell(), nullptr);
  // The mesh cells stay.
  EXPECT_EQ(link.geomCell.get(), meshCell(9).get());
  std::ostringstream out;
  out << link;
  const std::vector<std::string> text = lines(out.str());
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0], "locInPatch\t-1\tlocInElement\t-1\telementInterior\t1");
  // The element's address stands in the middle of this line and is not predictable, so the start
  // and the end are compared. Without an element nothing follows the ids label.
  EXPECT_EQ(text[1].rfind("peb\t", 0), 0u);
  EXPECT_EQ(text[1].substr(text[1].size() - 5), "\tids\t");
}

TEST(IntCell2ElementInfoTest, InteriorAndFacetLinksTakeTheirCellsFromTheElement) {
  FakeElement element;
  IntCell2ElementInfo interior;
  interior.set(4, 1, true, &element);
  // For an interior link both mesh cells are the same one. The facet link further down has its own
  // mesh cell and, separately, that of the interior cell it lies on.
  EXPECT_EQ(interior.geomCell.get(), meshCell(1).get());
  EXPECT_EQ(interior.interiorGeomCell.get(), meshCell(1).get());
  EXPECT_EQ(interior.getInteriorCell(), fakeCell<PhyElementBaseInterior>(1));
  EXPECT_EQ(interior.getFacetCell(), nullptr);
  EXPECT_EQ(interior.getCellBase(), fakeCell<PhyElementBaseInterior>(1));
  // An interior link answers -1 here and does not stop.
  EXPECT_EQ(interior.getFacetIndexBase(), -1);

  IntCell2ElementInfo facet;
  facet.set(4, 2, false, &element);
  EXPECT_TRUE(facet.isFacet());
  // Facet 2 has mesh cell 8 + 2 = 10 and lies on interior cell 2 % 2 = 0. The base cell is thus
  // interior cell 0 although the position is 2, and the facet index is 10 + 2 = 12.
  EXPECT_EQ(facet.geomCell.get(), meshCell(10).get());
  EXPECT_EQ(facet.interiorGeomCell.get(), meshCell(0).get());
  EXPECT_EQ(facet.getFacetCell(), fakeCell<PhyElementBaseFacet>(10));
  EXPECT_EQ(facet.getInteriorCell(), nullptr);
  EXPECT_EQ(facet.getCellBase(), fakeCell<PhyElementBaseInterior>(0));
  EXPECT_EQ(facet.getFacetIndexBase(), 12);

  std::ostringstream out;
  out << facet;
  const std::vector<std::string> text = lines(out.str());
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0], "locInPatch\t4\tlocInElement\t2\telementInterior\t0");
  EXPECT_EQ(text[1].substr(text[1].size() - 9), "\tids\t7 9 ");
}

TEST(IntCell2ElementInfoTest, SetNullsTheMeshCellsAndUpdateKeepsThem) {
  FakeElement element;
  IntCell2ElementInfo link;
  // Facet 1 sets the mesh cells to 8 + 1 = 9 and 1 % 2 = 1. The update that follows has no element
  // to take cells from and must leave both as they are.
  link.set(0, 1, false, &element);
  link.update(5, -1, false, nullptr);
  EXPECT_EQ(link.geomCell.get(), meshCell(9).get());
  EXPECT_EQ(link.interiorGeomCell.get(), meshCell(1).get());
  EXPECT_EQ(link.locInPatch, 5);
  // A facet link without a position has no facet cell.
  EXPECT_EQ(link.getFacetCell(), nullptr);
  // The same arguments as at first, but with a null element. Code that still needs the mesh cells
  // after dropping the element has to call update instead.
  link.set(0, 1, false, nullptr);
  EXPECT_TRUE(link.geomCell.IsNull());
  EXPECT_TRUE(link.interiorGeomCell.IsNull());
}

TEST(IntCell2ElementInfoTest, ALinkWithoutElementOrPositionOrAValidCellStops) {
  FakeElement element;
  struct Case {
    IntCell2ElementInfo link;
    std::string message;
  };
  IntCell2ElementInfo cleared;
  cleared.reset();
  IntCell2ElementInfo noPosition;
  noPosition.update(0, -1, false, nullptr);
  // The link now has an element and gets past that check, then stops for want of a position.
  noPosition.peb = &element;
  // Put together by hand, because set refuses positions the element lacks. After clear the link is
  // interior, so position 2 is held against the 2 interior cells; as a facet position it would be
  // valid.
  IntCell2ElementInfo beyond;
  beyond.clear();
  beyond.peb = &element;
  beyond.locInElement = 2;
  const std::vector<Case> cases = {
      {cleared, "IntCell2ElementInfo::getCellBase: the link names no element\n"},
      {noPosition, "IntCell2ElementInfo::getCellBase: the link names no position in its element\n"},
      {beyond, "IntCell2ElementInfo::getCellBase: position 2 is not one of the 2 interior cells "
               "of the element\n"},
  };
  for (const Case& c : cases) {
    const auto stop = qbtest::fatalStopOf([&] { c.link.getCellBase(); });
    // An assertion, not an expectation, since without a stop there is no message to read on the
    // next line.
    ASSERT_TRUE(stop) << c.message;
    EXPECT_EQ(stop->message, c.message);
  }
  const auto stop = qbtest::fatalStopOf([&] { cleared.getFacetIndexBase(); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "IntCell2ElementInfo::getFacetIndexBase: the link names no element\n");
  EXPECT_TRUE(qbtest::fatalStopOf([&] { beyond.getInteriorCell(); }));
  EXPECT_TRUE(qbtest::fatalStopOf([&] {
    // Three facets make 2 the last valid position, so set stops on 3 at once, before a getter is
    // asked.
    IntCell2ElementInfo link;
    link.set(0, 3, false, &element);
  }));
}

void askClearedLinkForItsCell() {
  IntCell2ElementInfo link;
  link.reset();
  link.getCellBase();
}

TEST(IntCell2ElementInfoDeathTest, ACellOfNoElementGoesToTheCrashReport) {
  QB_EXPECT_FATAL(askClearedLinkForItsCell(),
                  "IntCell2ElementInfo::getCellBase: the link names no element\n");
}

// ----- cell-to-cell information and links -----

TEST(C2CInfoTest, DefaultsAndText) {
  C2CInfo info;
  EXPECT_EQ(info.precomputePermutationIndex, -1);
  EXPECT_EQ(info.kind, interiorT);
  EXPECT_EQ(info.extrusionSideType, 3);
  std::ostringstream fresh;
  fresh << info;
  EXPECT_EQ(fresh.str(), "f2cfIndicesBase\n\ncellT\tbaseCT\tct none\tini\t0\nextrusionCT\n\n"
                         "f2cf_side4Extr\n");
  // The indices print in stored order, unsorted: 2 comes before 0.
  info.f2cfIndicesBase = {2, 0};
  info.extrusionCT[1] = PhyCellType(inflowT, true);
  info.f2cf_side4Extr[1] = 0;
  // Index 2 is never set and gets no line of its own in the text; the entries for 1 and 3 follow
  // each other directly.
  info.f2cf_side4Extr[3] = 2;
  std::ostringstream filled;
  filled << info;
  EXPECT_EQ(filled.str(), "f2cfIndicesBase\n2\t0\t\ncellT\tbaseCT\tct none\tini\t0\n"
                          "extrusionCT\ngExtInd\t1\ttype\tct inf\tini\t1\n\n"
                          "f2cf_side4Extr\ngExtInd\t1\textType\t0\ngExtInd\t3\textType\t2\n");
}

TEST(IntCellBaseTest, DefaultsTextAndInteriorIntegration) {
  IntCellBase link;
  EXPECT_EQ(link.pos, 0);
  EXPECT_FALSE(link.eh.hasElement());
  EXPECT_EQ(link.eh.locInElement, -1);
  std::ostringstream out;
  out << link;
  const std::vector<std::string> text = lines(out.str());
  ASSERT_EQ(text.size(), 12u);
  EXPECT_EQ(text[0], "pos\t0");
  EXPECT_EQ(text[1], "c2cInfo");
  EXPECT_EQ(text[2], "f2cfIndicesBase");
  EXPECT_EQ(text[7], "f2cf_side4Extr");
  EXPECT_EQ(text[8], "");
  EXPECT_EQ(text[9], "eh\tlocInPatch\t-1\tlocInElement\t-1\telementInterior\t1");
  EXPECT_EQ(text[10].rfind("peb\t", 0), 0u);
  EXPECT_EQ(text[11], "");

  struct Case {
    bool interior;
    phyCell_t kind;
    bool expected;
  };
  // An interior link gives true even for inflowT and interiorT. A facet link gives false for these
  // two kinds and true for outflowT and boundaryT.
  for (const Case& c : {Case{true, inflowT, true}, Case{true, interiorT, true},
                        Case{false, inflowT, false}, Case{false, interiorT, false},
                        Case{false, outflowT, true}, Case{false, boundaryT, true}}) {
    IntCellBase l;
    l.eh.elementInterior = c.interior;
    l.c2cInfo.kind = c.kind;
    EXPECT_EQ(l.isInteriorIntegration(), c.expected) << c.interior << " " << c.kind;
  }
}

// ----- integration cells -----

void fakeCellPrint(std::ostream& out, const PhyIntCellBASE& cell) {
  // The number tells which cell was printed. This hook ends its own line; the point hook does not,
  // because the cell's print adds the line break after a point.
  out << "[cell " << cell.numFacetIntBase << "]\n";
}
void fakePointPrint(std::ostream& out, const ptCoords& point) {
  out << "[point " << point.quadC.order.alphaB.size() << "]";
}

// The hooks and short names outlive a single test. If TearDown left the hooks in place, the test
// that expects a stop for the missing cell print could find them and fail.
class PhyIntCellTest : public ::testing::Test {
protected:
  void SetUp() override {
    setIntCellPrinters(fakeCellPrint, fakePointPrint);
    setPhyFShortNames({{1, "Disp"}, {2, "Vel"}});
  }
  void TearDown() override {
    setIntCellPrinters(nullptr, nullptr);
    resetPhyFShortNames();
  }
};

// A new handle prints no cell; a handle of a cell prints it between its first line and the
// c2cInfo. The first line holds the cell's address and is checked up to it only.
TEST_F(PhyIntCellTest, HandleText) {
  PhyIntCellBASE cell;
  cell.numFacetIntBase = 2;
  PhyIntCellH fresh;
  EXPECT_EQ(fresh.posInIntCell, -10);
  PhyIntCellH set;
  set.loc = 4;
  // The handle gets the address of a local, so it may be printed only while cell exists.
  set.pintCPtr = &cell;
  struct Case {
    const PhyIntCellH* handle;
    std::vector<std::string> head;  // the lines after the first one, up to "c2cInfo"
    std::string first;
  };
  for (const Case& c : {Case{&fresh, {""}, "intH\tloc\t-1\tpintCPtr\t"},
                        Case{&set, {"\tpintCPtr", "[cell 2]", "", ""}, "intH\tloc\t4\tpintCPtr\t"}}) {
    std::ostringstream out;
    out << *c.handle;
    const std::vector<std::string> text = lines(out.str());
    const std::size_t h = c.head.size();
    // One first line, the head, then nine lines: the c2cInfo label, six lines of its text and two
    // blank ones. That makes 11 lines for the fresh handle and 14 for the set one.
    ASSERT_EQ(text.size(), 1 + h + 9);
    EXPECT_EQ(text[0].rfind(c.first, 0), 0u);
    for (std::size_t i = 0; i < h; ++i) EXPECT_EQ(text[1 + i], c.head[i]);
    EXPECT_EQ(text[1 + h], "c2cInfo");
    EXPECT_EQ(text[2 + h], "f2cfIndicesBase");
    EXPECT_EQ(text[7 + h], "f2cf_side4Extr");
    EXPECT_EQ(text[8 + h], "");
    EXPECT_EQ(text[9 + h], "");
  }
}

TEST_F(PhyIntCellTest, NewCellHasNoQuadrature) {
  PhyIntCellBASE cell;
  ASSERT_NE(cell.cellCrds, nullptr);
  EXPECT_TRUE(cell.geomCellBase.IsNull());
  EXPECT_FALSE(cell.InteriorInt);
  EXPECT_EQ(cell.numFacetIntBase, 0);
  EXPECT_EQ(cell.numFacetInActivePatch, 0);
  EXPECT_FALSE(cell.computed);
  EXPECT_EQ(cell.cellT.ct, noneCellT);
  EXPECT_FALSE(cell.cellT.ini);
  EXPECT_TRUE(cell.intOrder.alphaB.empty() && cell.intOrder.beta.empty() && !cell.intOrder.isSet);
  EXPECT_TRUE(cell.intNumQuads.alphaB.empty() && !cell.intNumQuads.isSet);
  EXPECT_TRUE(cell.intCrds.empty());
  EXPECT_EQ(cell.intWeights.extent(0), 0);
  EXPECT_TRUE(cell.quadBasisVals.empty());
  EXPECT_FALSE(cell.validAve2Star);
  // Not every flag starts out false: this one and simpleRiemann are true in a new cell.
  EXPECT_TRUE(cell.validRiemann2Star);
  EXPECT_TRUE(cell.simpleRiemann);
  EXPECT_EQ(cell.interiorIntBase.pos, 0);
  EXPECT_FALSE(cell.interiorIntBase.eh.hasElement());
  EXPECT_EQ(cell.interiorIntBase.c2cInfo.precomputePermutationIndex, -1);
}

TEST_F(PhyIntCellTest, CellText) {
  PhyIntCellBASE cell;
  cell.intFlags.resize(2);
  // A comma list fills an array of the size it already has and does not grow it, so the resize has
  // to come first.
  cell.intFlags = 1, 0;
  cell.intOrder.alphaB = {4};
  cell.intOrder.beta[1] = 3;
  cell.intNumQuads.alphaB = {6};
  cell.intNumQuadsTotal = 2;
  cell.intWeights.resize(2);
  cell.intWeights = 0.25, 0.75;
  // The first number is looked up among the short names, so 2 prints as Vel. The second selects
  // the text after cT: 0 gives a dot, 1 gives DT.
  cell.avePfCs = {PhyFldC(1, 0), PhyFldC(2, 1), PhyFldC(1, 1)};
  cell.intCrds.push_back(std::make_unique<ptCoords>());
  cell.intCrds.push_back(std::make_unique<ptCoords>());
  // Only the second point gets an order, so the two points print as 0 and 1 and their sequence can
  // be checked.
  cell.intCrds[1]->quadC.order.alphaB = {4};
  std::ostringstream out;
  out << cell;
  EXPECT_EQ(out.str(),
            "PhyIntCellBASE START\n[cell 0]\nPhyIntCellBASE GEOMPROP START\n"
            "PhyIntCellBASE GEOMPROP END\n"
            "intFlags\n2\n [         1         0  ]\n"
            "intOrder\nalphaB\tsz\t1\t4\tbeta\tsz\t1\t\t(1 , 3 )"
            "\tintNumQuads\talphaB\tsz\t1\t6\tbeta\tsz\t0\t\n"
            "intNumQuadsTotal\t2\n"
            "intWeights\t2\n [      0.25      0.75  ]\n"
            "avePfCs\t3i0 phyF\tDisp\tcT\t.\ni1 phyF\tVel\tcT\tDT\ni2 phyF\tDisp\tcT\tDT\n"
            "intCrds\nquadPt0\n[point 0]\nquadPt1\n[point 1]\n"
            "PhyIntCellBASE END\n");
}

TEST(PhyIntCellPrintTest, APrintWithoutTheCellPrintStops) {
  PhyIntCellBASE cell;
  std::ostringstream out;
  const auto stop = qbtest::fatalStopOf([&] { out << cell; });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "the member print of integration cells is not available\n");
}

TEST_F(PhyIntCellTest, GeometricCellsOfInteriorAndFacetCells) {
  FakeElement element;
  PhyIntCellBASE interior;
  interior.InteriorInt = true;
  interior.interiorIntBase.eh.set(0, 1, true, &element);
  const GeomCellSet a(interior, newMesh::CellH());
  EXPECT_EQ(a.interiorCell, fakeCell<PhyElementBaseInterior>(1));
  EXPECT_TRUE(a.facetCells.empty());
  EXPECT_TRUE(a.meshCell.IsNull());

  PhyIntCellBASE facet;
  facet.facetsBase.resize(3);
  facet.facetsBase[0].eh.set(0, 2, false, &element);
  // A facet without an element must still take up a place, as a null entry, so that the list keeps
  // the positions of facetsBase.
  facet.facetsBase[1].eh.reset();
  facet.facetsBase[2].eh.set(1, 0, false, &element);
  facet.numFacetIntBase = 3;
  // The third facet is a valid link but lies beyond this count, so it must not turn up in the
  // list.
  facet.numFacetInActivePatch = 2;
  const GeomCellSet b(facet, newMesh::CellH());
  EXPECT_EQ(b.interiorCell, nullptr);
  ASSERT_EQ(b.facetCells.size(), 2u);
  EXPECT_EQ(b.facetCells[0], fakeCell<PhyElementBaseFacet>(10));
  EXPECT_EQ(b.facetCells[1], nullptr);

  EXPECT_EQ(-1, b.dim);

  // A mesh cell's dimension comes from the query the mesh installs; before that it stops.
  const auto stop = qbtest::fatalStopOf([&] { GeomCellSet c(facet, meshCell(3)); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message,
            "the dimension of a mesh cell is not available: the mesh's cell queries are not "
            "installed\n");
  // Nothing here removes the query again, so the stop above can be seen only before this call. The
  // answer is 2 for cell 3 and 7 for others, which shows that the right handle was passed on.
  newMesh::setCellDimensionQuery([](const newMesh::CellH& h) { return h.get() == meshCell(3).get() ? 2 : 7; });
  EXPECT_EQ(2, GeomCellSet(facet, meshCell(3)).dim);
}

// ----- the patch system -----

TEST(PatchSystemBlocksTest, BlockTripletsRowByRowZerosIncluded) {
  SparsePatchSystem system;
  startSparsePatch(system, 14);
  blitz::Array<double, 2> block(2, 3);
  block = 1, 0, 3, 4, 5, 6;
  addBlockToSystem(system, block, 4, 10);
  ASSERT_EQ(system.triplets.size(), 6u);
  const int rows[6] = {4, 4, 4, 5, 5, 5}, cols[6] = {10, 11, 12, 10, 11, 12};
  const double values[6] = {1, 0, 3, 4, 5, 6};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(system.triplets[k].row(), rows[k]);
    EXPECT_EQ(system.triplets[k].col(), cols[k]);
    EXPECT_EQ(system.triplets[k].value(), values[k]);
  }
  struct Case {
    int row, col;
  };
  // The system has 14 rows and columns. A block of 2 rows from row 13 reaches row 14, and 3
  // columns from column 12 reach column 14, both one too far; the other two cases start below
  // zero.
  for (const Case& c : {Case{-1, 0}, Case{13, 0}, Case{0, 12}, Case{0, -2}}) {
    const auto stop = qbtest::fatalStopOf([&] { addBlockToSystem(system, block, c.row, c.col); });
    ASSERT_TRUE(stop) << c.row << " " << c.col;
  }
  // Row 13 by itself is valid, so an unchanged count shows that the whole block is checked before
  // its first triplet is added.
  EXPECT_EQ(system.triplets.size(), 6u);
}

TEST(PatchSystemBlocksTest, ResidualEntriesAreAdded) {
  // Starting from 1 tells adding from overwriting: 1 + 2 = 3 and 1 - 3 = -2.
  Eigen::VectorXd residual = Eigen::VectorXd::Constant(5, 1.0);
  VECTOR values(2);
  values = 2.0, -3.0;
  addVectorToResidual(residual, values, 3);
  EXPECT_EQ(residual(3), 3.0);
  EXPECT_EQ(residual(4), -2.0);
  EXPECT_EQ(residual(0), 1.0);
  // Two values fit a residual of 5 entries up to offset 3; offset 4 would reach index 5. The
  // message is the text of Eigen's own index assertion, which arrives here as a stop.
  for (int offset : {-1, 4}) {
    const auto stop = qbtest::fatalStopOf([&] { addVectorToResidual(residual, values, offset); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->message, "index >= 0 && index < size()");
  }
}

void addBeyondTheResidual() {
  Eigen::VectorXd residual = Eigen::VectorXd::Zero(3);
  VECTOR values(2);
  values = 1.0;
  // The second value would go to index 3, while the last index is 2.
  addVectorToResidual(residual, values, 2);
}

TEST(PatchSystemBlocksDeathTest, AnIndexOutsideTheResidualGoesToTheCrashReport) {
  QB_EXPECT_FATAL(addBeyondTheResidual(), "index >= 0 && index < size()");
}

}  // namespace
