/*
 * Checks the quadrature-point classes on their own: the split of a coordinate list into space and
 * time, the look-ups from a point to its cells, copying and resetting a point, and basis values at
 * a set of points. The point reads run-wide settings (coordinate manager, Cartesian update,
 * quadrature tables) that are installed through free functions, so a test installs what it needs
 * first, and a setting stays in force until something clears it. Stops of the library are caught
 * by the support helpers and compared by their text. Fake elements and cells stand in where the
 * look-ups need an address to return.
 */
#include "physics/core/ptcoords.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gpdescriptor.h"
#include "config/coordmanager.h"
#include "config/flagdataset.h"
#include "config/scalarfunctionsdg.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyelementaccess.h"
#include "numerics/phyprecompute.h"
#include "physics/core/phyelement.h"
#include "physics/core/phygeominterface.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Coordinates (x, y, t): space part 0 = (x, y), time part 1 = (t); or space only.
class Coordinates {
public:
  // Three coordinates in both cases: two in space plus the time, or three in space. The manager is
  // a member, so it exists before its address is installed.
  explicit Coordinates(bool hasTime) {
    manager.setUp(hasTime, 3, hasTime ? 2 : 3);
    setCoordManager(&manager);
  }
  // The manager dies with this object, so the global pointer is cleared rather than set back to an
  // earlier one. After a nested object ends, no manager is installed even if an outer object still
  // lives.
  ~Coordinates() { setCoordManager(nullptr); }
  CoordManager manager;
};

// Signed size, so that comparisons with int literals do not mix signed and unsigned.
int len(const VECTOR& v) { return static_cast<int>(v.size()); }

// An element without cells. The tests use it for its address, to see which element a look-up
// returns, so its answers are fixed or empty.
class FakeElement : public PhyElementAccess {
public:
  int numInteriorCells() const override { return 0; }
  int numFacetCells() const override { return 0; }
  PhyElementBaseInterior* interiorCell(int) const override { return nullptr; }
  newMesh::CellH interiorCellGeom(int) const override { return newMesh::CellH(); }
  PhyElementBaseFacet* facetCell(int) const override { return nullptr; }
  newMesh::CellH facetCellGeom(int) const override { return newMesh::CellH(); }
  PhyElementBaseInterior* facetInteriorCell(int) const override { return nullptr; }
  newMesh::CellH facetInteriorCellGeom(int) const override { return newMesh::CellH(); }
  int facetIndexBase(int) const override { return -1; }
  int feDBaseComputed() const override { return 2; }
  int getSpaceDim() const override { return 2; }
  int getDimension() const override { return 3; }
  void printInteriorCellIDs(std::ostream& out) const override { out << "17"; }
  double getMaxWaveSpeedOnFacet(const newMesh::CellH&) override { return 0.0; }
  void releaseInteriorCell(int) override {}
  BasisMode basisMode() const override { return cartM; }
};

// A cell that borrows its element, which must outlive it. The flag put into the descriptor tells
// two cells apart when a descriptor comes back from a point.
class FakeElementCell : public PhyElementCellAccess {
public:
  FakeElementCell(PhyElementAccess* e, int flag) : pe(e) { desc.setFlag(flag); }
  PhyElementAccess* element() const override { return pe; }
  const GPDescriptor* descriptor() const override { return &desc; }
  newMesh::CellH geometryCell() const override { return newMesh::CellH(); }
  int facetIndex() const override { return -1; }
  PhyElementAccess* pe;
  GPDescriptor desc;
};

TEST(SplitCrdTest, PartsWithAndWithoutTime) {
  {
    Coordinates c(true);
    SplitCrd s;
    // The list is cut by the parts of the installed manager, so the manager must be in place
    // before this call: 1 and 2 go to part 0, and 3 to part 1.
    s.setFull({1.0, 2.0, 3.0});
    EXPECT_TRUE(s.computed);
    EXPECT_EQ(s.Xi, (std::vector<std::vector<double>>{{1.0, 2.0}, {3.0}}));
    EXPECT_EQ(s.getTime(), 3.0);
    VECTOR space;
    // The space part is written to the argument and the time is the return value.
    EXPECT_EQ(s.getSpaceAndTime(space), 3.0);
    ASSERT_EQ(len(space), 2);
    EXPECT_EQ(space(0), 1.0);
    EXPECT_EQ(space(1), 2.0);
    EXPECT_EQ(s.getSpaceSize(), 2);
    std::vector<double> part;
    s.getPart(1, part);
    EXPECT_EQ(part, std::vector<double>{3.0});
    VECTOR full;
    s.getFullAsTensor(full);
    EXPECT_EQ(len(full), 3);
    EXPECT_EQ(full(2), 3.0);
    // With two parts the valid indices are 0 and 1, so index 2 must stop.
    EXPECT_TRUE(qbtest::fatalStopOf([&] { s.getPart(2, part); }).has_value());
  }
  {
    Coordinates c(false);
    SplitCrd s;
    s.setFull({1.0, 2.0, 3.0});
    // Without a time part the time reads as 0, and the third coordinate counts as space.
    EXPECT_EQ(s.getTime(), 0.0);
    EXPECT_EQ(s.getSpaceSize(), 3);
    VECTOR space;
    EXPECT_EQ(s.getSpaceAndTime(space), 0.0);
    EXPECT_EQ(len(space), 3);
  }
}

// The run's coordinate manager is the one installed, followed as it is replaced; without one
// the look-up stops.
TEST(PtCoordsTest, RunCoordinateManagerIsTheInstalledOneOrStops) {
  setCoordManager(nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([] { runCoordManager(); }),
            "the run's coordinate manager is not set\n");
  {
    Coordinates withTime(true);
    EXPECT_EQ(&runCoordManager(), &withTime.manager);
    EXPECT_EQ(runCoordManager().numParts, 2);
    // The second object replaces the installed manager while the first still lives. At the end of
    // the scope both destructors clear the pointer, so the look-up below stops again.
    Coordinates spaceOnly(false);
    EXPECT_EQ(&runCoordManager(), &spaceOnly.manager);
    EXPECT_EQ(runCoordManager().numParts, 1);
  }
  EXPECT_EQ(qbtest::stopMessageOf([] { runCoordManager(); }),
            "the run's coordinate manager is not set\n");
}

TEST(PtCoordsTest, CartesianPointAnswersWithoutBlocks) {
  Coordinates c(true);
  ptCoords p;
  VECTOR x(3);
  x = 0.5, -1.0, 2.0;
  p.setCartesianCrd(x);
  // No Cartesian update is installed: the point must not need one.
  setPointCartesianUpdate(nullptr);
  VECTOR out;
  p.getCoords(out);
  ASSERT_EQ(len(out), 3);
  EXPECT_EQ(out(0), 0.5);
  EXPECT_EQ(out(2), 2.0);
  // Starts with four entries, so the comparison also shows that copyCoords cuts the target to the
  // three coordinates of the point.
  std::vector<double> copy{9.0, 9.0, 9.0, 9.0};
  p.copyCoords(copy);
  EXPECT_EQ(copy, (std::vector<double>{0.5, -1.0, 2.0}));
  // Setting Cartesian coordinates directly leaves the interior block without links or a cell.
  EXPECT_EQ(p.eCrdInterior.XC, nullptr);
  EXPECT_EQ(p.eCrdInterior.pei, nullptr);
  EXPECT_EQ(p.XC.getTime(), 2.0);
  // A current point answers through the base-class interface and allocates nothing.
  Crd4Field& field = p;
  // Counting starts after out and copy have reached their final size, so an allocation seen here
  // would come from the repeated calls themselves.
  qbtest::AllocationWatch watch;
  for (int i = 0; i < 10; ++i) {
    field.update();
    field.getCoords(out);
    p.copyCoords(copy);
  }
  EXPECT_EQ(watch.count(), 0u);
}

// Time functions of boundary, initial and source data read the point through the operation the
// physics core installs: a linear rise to 4 over the time 2 is 2 at t = 1 and 4 from t = 2 on.
TEST(PtCoordsTest, StartUpGivesFlagDataTimeFunctionsThePointTime) {
  Coordinates c(true);
  // Cleared first, so that the time can reach the function only through the operation installed on
  // the next line.
  setFlagDataPointCoordinates(nullptr);
  installPointCoordinateOperations();
  setPointCartesianUpdate(nullptr);
  FlagDataEntry rise;
  rise.getFlagRef(1) = 1;  // a time function
  rise.getFlagRef(3) = 1;  // linear rise
  rise.getValueRef(0) = 4.0;
  rise.getValueRef(1) = 2.0;
  const ScalarFunctionSDG function(&rise, 0, 0);
  // Pairs of time and expected value 4 * t / 2, held at 4 after the rise: t = 0.5 gives 1, and t =
  // 7 gives 4 instead of 14.
  const double cases[][2] = {{1.0, 2.0}, {0.5, 1.0}, {2.0, 4.0}, {7.0, 4.0}};
  for (const auto& tc : cases) {
    ptCoords p;
    VECTOR x(3);
    x = 0.25, -0.5, tc[0];
    p.setCartesianCrd(x);
    EXPECT_DOUBLE_EQ(function.evaluate(&p), tc[1]) << "t = " << tc[0];
  }
}

TEST(PtCoordsTest, BlocksDescriptorsAndElements) {
  FakeElement elementA, elementB;
  FakeElementCell interior(&elementA, 3), facet(&elementB, 5);
  ptCoords p;
  EXPECT_EQ(p.getGPDescriptor(-1), nullptr);
  EXPECT_EQ(p.getElement(-1), nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([&] { p.getGPDescriptor(-2); }), "invalid e_Index");
  // A facet index beyond the blocks is a stop, whereas a missing interior cell only gives null.
  EXPECT_TRUE(qbtest::fatalStopOf([&] { p.getGPDescriptor(0); }).has_value());

  // The two facet blocks are there to be dropped: setting the interior cell must empty the list
  // and link the interior block to the point's own XC, while the link to the quadrature form stays
  // null.
  p.eCrdFacet.resize(2);
  p.setInteriorCell(&interior);
  EXPECT_TRUE(p.eCrdFacet.empty());
  EXPECT_EQ(p.eCrdInterior.XC, &p.XC);
  EXPECT_EQ(p.eCrdInterior.quadCPtr, nullptr);
  p.eCrdFacet.resize(2);
  p.eCrdFacet[1].pei = &facet;
  ASSERT_NE(p.getGPDescriptor(-1), nullptr);
  EXPECT_EQ(p.getGPDescriptor(-1)->getFlag(), 3);
  // Block 0 exists but has no cell, so the answer is null and not a stop.
  EXPECT_EQ(p.getGPDescriptor(0), nullptr);
  EXPECT_EQ(p.getGPDescriptor(1)->getFlag(), 5);
  // getElement takes any of the tested negative indices as the interior, here -7, while
  // getGPDescriptor stops on -2.
  EXPECT_EQ(p.getElement(-7), &elementA);
  EXPECT_EQ(p.getElement(1), &elementB);
  PhyElementAccess* inner = nullptr;
  std::vector<PhyElementAccess*> facets;
  p.getElements(inner, facets);
  EXPECT_EQ(inner, &elementA);
  // The facet without a cell keeps its place as null, so positions in the list still match the
  // facet indices.
  EXPECT_EQ(facets, (std::vector<PhyElementAccess*>{nullptr, &elementB}));
}

TEST(PtCoordsTest, PointWithoutAnyFormStopsOnFirstAccess) {
  FakeElement element;
  FakeElementCell cell(&element, 1);
  ptCoords p;
  // Setting the cell links the block to XC. That takes the update past the missing-link stop which
  // the bare point below runs into.
  p.setInteriorCell(&cell);
  VECTOR out;
  setPointCartesianUpdate(nullptr);
  EXPECT_EQ(qbtest::stopMessageOf([&] { p.getCoords(out); }),
            "Cartesian coordinates of a point from its cells are not available\n");
  // With the operations installed the same point gets as far as the real update, which then finds
  // none of the three forms computed. Hence the different message.
  installPointCoordinateOperations();
  EXPECT_EQ(qbtest::stopMessageOf([&] { p.getCoords(out); }),
            "quad, cartesian, and basis coord are all not computed!\n");
  // Without any cell the interior block reports its missing link.
  ptCoords bare;
  EXPECT_EQ(qbtest::stopMessageOf([&] { bare.update(); }), "(XC == NULL)!\n");
  setPointCartesianUpdate(nullptr);
}

// The value omega2Alpha serves as a mark by which a copied object is recognised.
std::unique_ptr<PhyGeomInterface> geometryWith(double omega) {
  auto g = std::make_unique<PhyGeomInterface>();
  g->omega2Alpha = omega;
  return g;
}

TEST(PtCoordsTest, AssignmentCopiesOwnedObjectsAndRelinks) {
  Coordinates c(true);
  ptCoords a;
  a.setCartesianCrd(std::vector<double>{1.0, 2.0, 3.0});
  // These links point into a itself. A plain member-wise copy would leave b pointing into a, so
  // the checks below require the addresses of b's own members.
  a.eCrdInterior.XC = &a.XC;
  a.eCrdInterior.quadCPtr = &a.quadC;
  a.quadC.XC = &a.XC;
  a.eCrdFacet.resize(2);
  a.eCrdFacet[0].quadCPtr = &a.quadC;
  a.gpi.own(geometryWith(0.75));
  a.materialDone = true;

  ptCoords b(a);
  ASSERT_NE(b.gpi.get(), nullptr);
  EXPECT_NE(b.gpi.get(), a.gpi.get());
  EXPECT_EQ(b.gpi.ownedFlag(), 1);
  EXPECT_EQ(b.gpi.get()->omega2Alpha, 0.75);
  EXPECT_EQ(b.eCrdInterior.XC, &b.XC);
  EXPECT_EQ(b.eCrdInterior.quadCPtr, &b.quadC);
  EXPECT_EQ(b.quadC.XC, &b.XC);
  EXPECT_EQ(b.eCrdFacet[0].quadCPtr, &b.quadC);
  // A null link stays null and is not turned into a link to the copy's own member.
  EXPECT_EQ(b.eCrdFacet[1].quadCPtr, nullptr);
  EXPECT_EQ(b.XC.X, a.XC.X);
  EXPECT_TRUE(b.materialDone);
  // The copy is independent of its source.
  a.gpi.get()->omega2Alpha = 0.5;
  EXPECT_EQ(b.gpi.get()->omega2Alpha, 0.75);

  // A point that shares its point data gives copies none.
  PhyGeomInterface shared;
  ptCoords s;
  s.gpi.share(&shared);
  ptCoords t(s);
  EXPECT_EQ(t.gpi.get(), nullptr);
  EXPECT_EQ(t.gpi.ownedFlag(), 0);

  // Assignment over owned objects releases them (AddressSanitizer reports a leak otherwise);
  // over a shared source the destination's borrowed pointer stays.
  b = s;
  EXPECT_EQ(b.gpi.get(), nullptr);
  EXPECT_EQ(b.gpi.ownedFlag(), 0);
  ptCoords u;
  u.gpi.share(&shared);
  // The source t has flag 0 and no object, and u only borrows, so nothing is released and u keeps
  // its pointer.
  u = t;
  EXPECT_EQ(u.gpi.get(), &shared);
  // a owns its object, so the borrowed pointer in u is replaced by a copy, which carries the 0.5
  // set above.
  u = a;
  EXPECT_EQ(u.gpi.get()->omega2Alpha, 0.5);

  // Self-assignment changes nothing.
  ptCoords& self = a;
  PhyGeomInterface* before = a.gpi.get();
  a = self;
  EXPECT_EQ(a.gpi.get(), before);
  EXPECT_EQ(a.eCrdInterior.XC, &a.XC);
}

// Counts live objects so that release and copy can be seen.
struct Counted {
  static int live;
  Counted() { ++live; }
  // Copies count as well, since the destructor takes one off for a copy too.
  Counted(const Counted&) { ++live; }
  ~Counted() { --live; }
};
int Counted::live = 0;

TEST(PointHeldObjectTest, OwnershipFlagsAndRelease) {
  {
    // The argument is the starting ownership flag; -1 differs from the 0 that a point's gpi shows
    // after a reset.
    PointHeldObject<Counted> a(-1), b(-1);
    a.own(std::make_unique<Counted>());
    EXPECT_EQ(Counted::live, 1);
    b.assignFrom(a);
    EXPECT_EQ(Counted::live, 2);
    EXPECT_NE(a.get(), b.get());
    b.assignFrom(a);  // the old copy goes, a new one comes
    EXPECT_EQ(Counted::live, 2);
    PointHeldObject<Counted> unset(-1);
    // b releases its copy and takes over the flag of the source, here -1.
    b.assignFrom(unset);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(b.ownedFlag(), -1);
    a.assignFrom(a);
    EXPECT_EQ(Counted::live, 1);
    // A source that claims ownership without an object is fatal.
    PointHeldObject<Counted> broken(-1);
    // own accepts the null pointer; the stop comes when the object is used as the source of an
    // assignment.
    broken.own(nullptr);
    EXPECT_EQ(qbtest::stopMessageOf([&] { b.assignFrom(broken); }),
              "with NULL pointer, value cannot be deletable!\n");
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(PtCoordsTest, ResetKeepsStorageButForgetsTheForms) {
  Coordinates c(true);
  ptCoords p;
  p.setCartesianCrd(std::vector<double>{1.0, 2.0, 3.0});
  // Puts something into each of the forms and lists checked below, so that the reset has something
  // to clear.
  p.quadC.int_number.alphaB = {2};
  p.quadC.int_number.isSet = true;
  p.quadC.Alpha.setComputed(true);
  p.eCrdFacet.resize(3);
  p.gpi.own(geometryWith(1.0));
  p.materialDone = true;
  p.resetKeepingStorage();
  EXPECT_FALSE(p.XC.computed);
  EXPECT_TRUE(p.XC.X.empty());
  EXPECT_FALSE(p.quadC.Alpha.isComputed());
  EXPECT_FALSE(p.quadC.int_number.isSet);
  EXPECT_TRUE(p.quadC.int_number.alphaB.empty());
  EXPECT_TRUE(p.eCrdFacet.empty());
  EXPECT_EQ(p.gpi.get(), nullptr);
  EXPECT_EQ(p.gpi.ownedFlag(), 0);
  EXPECT_FALSE(p.materialDone);
}

TEST(QCoordTest, AlphaFromNumberIsTheTablePoint) {
  PhyPreCompute pre;
  pre.m_intDimMin = 1;
  pre.m_intDimMax = 2;
  pre.m_intOrderMin = {0, 0, 0};
  // Indexed by dimension. Entry 0 lies below m_intDimMin; dimensions 1 and 2 are tabulated up to
  // order 4.
  pre.m_intOrderMax = {-1, 4, 4};
  pre.setQuadraturePrecompute();
  setRunPreCompute(&pre);
  QCoord q;
  // The base takes point 3 of the order 3 rule in two dimensions; extrusion part 1 takes point 1
  // of the order 2 rule in one dimension.
  q.order.alphaB = {3};
  q.order.beta = {{1, 2}};
  q.int_number.alphaB = {3};
  q.int_number.beta = {{1, 1}};
  EXPECT_EQ(qbtest::stopMessageOf([&] { q.computeAlphaFromNumber(2); }), "!int_number.isSet()\n");
  q.int_number.isSet = true;
  q.computeAlphaFromNumber(2);
  EXPECT_TRUE(q.Alpha.isComputed());
  const VECTOR base = pre.integrationPoint(2, 3, 3);
  EXPECT_EQ(q.Alpha.alphaB, (std::vector<double>{base(0), base(1)}));
  EXPECT_EQ(q.Alpha.beta.at(1), pre.integrationPoint(1, 2, 1)(0));
  // A part of the order without a number stops, naming the part.
  q.order.beta[3] = 1;
  EXPECT_EQ(qbtest::stopMessageOf([&] { q.computeAlphaFromNumber(2); }),
            "the point has no number for extrusion part 3\n");
  // The tables are a local object, so the global pointer must not outlive this test.
  setRunPreCompute(nullptr);
}

TEST(EvaluateBasisAtQuadPtsTest, ElementBasisValuesPerPointAndNoResizeOnReuse) {
  PhyBasisElement basis;
  PhyAlphaBeta order;
  order.alphaB = {2};
  basis.set(2, order, NATURALPOLY, naturalM, MONOMIALHIER, naturalM, 0, 1, 0);
  PhyQuadBasisData set;
  // Three entries for an empty point set: the call must shrink the list to nothing.
  std::vector<VECTOR> out(3);
  evaluateBasisAtQuadPts(basis, set, out);
  EXPECT_TRUE(out.empty());

  const double xy[3][2] = {{0.2, 0.3}, {0.0, 0.0}, {0.5, 0.25}};
  for (int i = 0; i < 3; ++i) {
    set.quadPoints.push_back(std::make_unique<ptCoords>());
    QuadPointCrd& c = set.quadPoints.back()->eCrdInterior.basisC;
    c.alphaB = {xy[i][0], xy[i][1]};
    c.setComputed(true);
  }
  evaluateBasisAtQuadPts(basis, set, out);
  ASSERT_EQ(out.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const double x = xy[i][0], y = xy[i][1], l0 = 1 - x - y;
    // The six products of two of l0, x and y. At (0.2, 0.3), l0 is 0.5 and the values are 0.25,
    // 0.1, 0.15, 0.04, 0.06 and 0.09.
    const double closed[6] = {l0 * l0, l0 * x, l0 * y, x * x, x * y, y * y};
    ASSERT_EQ(len(out[i]), 6);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[i](k), closed[k], 1e-15) << i << " " << k;
  }
  // The second call meets vectors of the right size, so it must write in place: same address, no
  // allocation.
  const double* storage = out[2].data();
  qbtest::AllocationWatch watch;
  evaluateBasisAtQuadPts(basis, set, out);
  EXPECT_EQ(out[2].data(), storage);
  EXPECT_EQ(watch.count(), 0u);
}

TEST(PtCoordsTest, TextDumpNamesEveryPart) {
  Coordinates c(true);
  ptCoords p;
  p.setCartesianCrd(std::vector<double>{1.0, 2.0, 3.0});
  p.eCrdFacet.resize(1);
  std::ostringstream out;
  out << p;
  const std::string text = out.str();
  for (const char* label : {"XC\nX\n", "Xi\tsz\t2", "eCrdInterior\npei == NULL\n", "quadC\nAlpha\n",
                            "eCrdFacet\t1\n", "i0\n", "pe == NULL\n", "gpi\t"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
}

} // namespace
