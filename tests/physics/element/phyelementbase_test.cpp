// The element record on hand-built complexes: its interior and facet cells, its physics objects
// and field tables, the descriptor-only element, the look-ups, the dump and the stops.
#include "physics/element/phyelementbase.h"
#include "physics/element/phyelement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"

#include "functions/startupglobals.h"
#include "physics/core/phycell.h"
#include "physics/core/phypatch.h"
#include "support/allocationcounter.h"
#include "support/physics/physicsfixture.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;
using qbtest::ElementRun;
using qbtest::PhysicsComplex;
using qbtest::ScopedScalarPhysics;

namespace {

// Closes the stream first so that buffered text is in db.txt before it is read. Text logged after
// a call starts the file anew, so a second call returns only what came since the first;
// FindFacetIndexAnswersMinusOneAndMinusTwoAfterItsDiagnostics relies on this when it checks how
// each log begins.
std::string debugLog() {
  closeDebugStream();
  return qbtest::readFileOrEmpty("db.txt");
}

// Lets two records be compared by what their operator<< prints. A member the operator leaves out
// goes unseen, so a test that cares about one compares it separately, as is done for physicsTypes
// below.
template <class T>
std::string textOf(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A physics type and run with descriptor 1 set up for the test physics.
class ElementTest : public ::testing::Test {
protected:
  // gtest builds a new fixture for each test, and this member outlives the locals of the test
  // body. The ElementRun and the elements of a test are therefore gone before it is.
  ScopedScalarPhysics physicsMaker;
};

// ---- element cells ----

TEST_F(ElementTest, OneTriangleHasOneInteriorCellAndItsThreeFacetsInFacetOrder) {
  // The first argument is the number of space dimensions, so a triangle in (x, t) goes with 1 and
  // a tetrahedron with 2. The second says whether descriptor 1 has facet terms, and a third gives
  // the number of sub-configurations. The run comes before mesh and element so that it is
  // destroyed after them.
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 3, naturalM);

  // The position 3 was passed to initFromCells. It differs from the interior cell's own
  // locInElement, 0, so mixing up the two would show.
  EXPECT_EQ(element.locInPatch, 3);
  EXPECT_EQ(element.geomPropBase.e_basisMode, naturalM);
  EXPECT_FALSE(element.geomPropBase.b_cartesianBasis);
  EXPECT_EQ(element.phyDesc.getFlag(), 1);
  ASSERT_EQ(element.descProp.subConfs.size(), 1u);
  ASSERT_EQ(element.numInteriorCellsBase, 1);
  ASSERT_EQ(element.interiorCellsBase.size(), 1u);
  const PhyElementBaseInterior* interior = element.interiorCellsBase[0];
  EXPECT_EQ(interior->pe, &element);
  EXPECT_EQ(interior->geomCell, mesh.top(0));
  // The triangle is the last cell of its complex, after three vertices and three edges. With ids
  // starting at 1 it gets 1 + 6 = 7.
  EXPECT_EQ(interior->geomCellID, 7);
  EXPECT_EQ(interior->locInElement, 0);

  ASSERT_EQ(element.numFacetCellsBase, 3);
  ASSERT_EQ(element.facetCellsBase.size(), 3u);
  // The kinds follow the facet order of the mesh cell. Facet 2 is the inflow edge lying on the
  // initial time, so it is the only one expected to carry the ini mark.
  const phyCell_t kinds[3] = {outflowT, boundaryT, inflowT};
  for (int k = 0; k < 3; ++k) {
    const PhyElementBaseFacet* f = element.facetCellsBase[static_cast<std::size_t>(k)];
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pe, &element);
    EXPECT_EQ(f->geomCell, mesh.top(0).GetFacet(k));
    EXPECT_EQ(f->geomCellID, mesh.top(0).GetFacet(k).GetID());
    EXPECT_EQ(f->eInteriorBase, interior);
    EXPECT_EQ(f->facetIndexBase, k);
    EXPECT_EQ(f->locInElement, k);
    EXPECT_EQ(f->facetCellType.ct, kinds[k]);
    EXPECT_EQ(f->facetCellType.ini, k == 2);
  }
  // facetBases has one slot for each facet of the geometry cell, whether or not the element has a
  // facet cell there. The two-triangle test shows slots that stay null.
  ASSERT_EQ(interior->facetBases.size(), 3u);
  EXPECT_TRUE(element.elementInteriorFacetCells.empty());

  // Facet i is found through the facet's own link once the patch has linked the cells, and by
  // the scan of the element's facet cells before that.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(interior->findFacet(k), element.facetCellsBase[k]) << k;
  // Does the linking a patch would do. The position passed, 3, is the one the element was given in
  // initFromCells.
  qbtest::linkElementCells(element, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(interior->findFacet(k), element.facetCellsBase[k]) << k;
  // Through the element interface.
  EXPECT_EQ(element.numInteriorCells(), 1);
  EXPECT_EQ(element.numFacetCells(), 3);
  EXPECT_EQ(element.facetIndexBase(1), 1);
  EXPECT_EQ(element.facetInteriorCellGeom(2), mesh.top(0));
  EXPECT_EQ(element.facetCellGeom(0), mesh.top(0).GetFacet(0));
}

// Every patch makes its elements anew, in the lists of gone ones: an element made after one of
// another descriptor (other physics, other facet terms, another number of cells) has the
// descriptor, set-up record, cells and physics of its own descriptor only, in either order.
TEST_F(ElementTest, AnElementAfterAGoneOneHasOnlyItsOwnRecords) {
  // Two sub-configurations are needed because the set of descriptor 1 below names both index 0 and
  // index 1.
  ElementRun run(1, true, 2);
  // Each pair is a sub-configuration index and a physics type. The order 1, 0 is deliberate: the
  // element has to keep the order of the set, so the expected list for the pair is {1, 0} and not
  // the sorted one.
  run.setPhysicsSet(1, {{1, qbtest::kScalarTestPhysicsType}, {0, qbtest::kScalarTestPhysicsType}},
                    true);
  // Descriptor 4 differs from descriptor 1 in the number of physics and in having no facet terms,
  // so its element expects one physics and no facet cells at all.
  run.setPhysicsSet(4, {{0, qbtest::kScalarTestPhysicsType}}, false);
  PhysicsComplex pair = PhysicsComplex::twoTriangles();
  PhysicsComplex single = PhysicsComplex::triangle(100);
  PhysicsComplex::physicsCell(single.top(0)).desc.setFlags({4, 9});

  struct Expected {
    const char* name;
    std::vector<int> flags;
    int cells, facetCells;
    std::vector<int> subConfigs;
  };
  const Expected forPair{"two triangles", {1}, 2, 4, {1, 0}};
  const Expected forSingle{"one triangle", {4, 9}, 1, 0, {0}};
  // The ASSERT in this lambda leaves only the lambda, and the test goes on. The check also creates
  // the physics objects, so the element ends its life with physics in it and the next one has
  // something that could be left over.
  const auto check = [&run](PhyElementBase& element, const Expected& e) {
    SCOPED_TRACE(e.name);
    bool found = false;
    const ElementPhysicsSet& set = run.config().getElementPhysicsSet(element.phyDesc, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(element.phyDesc.flags, e.flags);
    // The element's set-up record is compared with the one the run holds for the same descriptor,
    // so a record left by the previous element shows up as a different text.
    EXPECT_EQ(textOf(element.descProp), textOf(set));
    EXPECT_EQ(element.descProp.physicsTypes, set.physicsTypes);
    EXPECT_EQ(element.numInteriorCellsBase, e.cells);
    EXPECT_EQ(element.interiorCellsBase.size(), static_cast<std::size_t>(e.cells));
    EXPECT_EQ(element.numFacetCellsBase, e.facetCells);
    EXPECT_EQ(element.facetCellsBase.size(), static_cast<std::size_t>(e.facetCells));
    EXPECT_TRUE(element.dBasis.empty());
    element.createPhysicsObjects();
    std::vector<int> subConfigs;
    element.physicsSubConfigIndices(subConfigs);
    EXPECT_EQ(subConfigs, e.subConfigs);
  };
  // Before its cells an element is as new.
  const auto expectNew = [](const PhyElementBase& element) {
    // A default-constructed ElementPhysicsSet is the reference for an unused record.
    EXPECT_EQ(textOf(element.descProp), textOf(ElementPhysicsSet()));
    EXPECT_TRUE(element.descProp.physicsTypes.empty());
    EXPECT_TRUE(element.phyDesc.flags.empty());
    EXPECT_TRUE(element.interiorCellsBase.empty());
    EXPECT_TRUE(element.facetCellsBase.empty());
    EXPECT_TRUE(element.physics.empty());
    EXPECT_TRUE(element.dBasis.empty());
  };
  // Made as a patch makes them; each takes the block the one before left.
  const void* gone = nullptr;
  // Within a round the single triangle follows the pair, and the second round puts the pair after
  // the single triangle. Two rounds are the least that cover both orders.
  for (int round = 0; round < 2; ++round) {
    {
      auto element = std::make_unique<PhyElementBase>();
      // The very first element has no predecessor. For the later ones the equal address proves
      // that the block was reused, without which the checks for a new state would show little. The
      // old pointer is only compared, not followed.
      if (gone != nullptr) {
        EXPECT_EQ(element.get(), gone);
      }
      expectNew(*element);
      element->initFromCells(pair.tops(), 0, naturalM);
      check(*element, forPair);
      // The address is noted while the element still lives; the closing brace then ends it and
      // frees the block for the next one.
      gone = element.get();
    }
    {
      auto element = std::make_unique<PhyElementBase>();
      EXPECT_EQ(element.get(), gone);
      expectNew(*element);
      element->initFromCells({single.top(0)}, 0, naturalM);
      check(*element, forSingle);
      gone = element.get();
    }
  }
  // This element is not made on the heap, yet it too has to start empty after all the elements
  // before it.
  PhyElementBase last;
  expectNew(last);
}

// What an element's cells hold, with the cells named by their positions in the element: two
// elements with equal descriptions have equal cells, whichever objects hold them.
std::string cellsDescription(const PhyElementBase& element) {
  // Gives the position in the element's list, -1 for a null pointer, and the list's size for a
  // cell that is not in the list. In an element with one interior cell, a link to a foreign cell
  // would therefore print 1 where 0 is right.
  const auto interiorPosition = [&element](const PhyElementBaseInterior* cell) {
    const auto& list = element.interiorCellsBase;
    const auto at = std::find(list.begin(), list.end(), cell);
    return cell == nullptr ? -1 : static_cast<int>(at - list.begin());
  };
  // Works as above for facet cells. Here -1 is a regular answer: it marks the slot of a facet
  // shared by two cells of the element.
  const auto facetPosition = [&element](const PhyElementBaseFacet* cell) {
    const auto& list = element.facetCellsBase;
    const auto at = std::find(list.begin(), list.end(), cell);
    return cell == nullptr ? -1 : static_cast<int>(at - list.begin());
  };
  // The stored counts are printed and then one line follows for each list entry, so a count that
  // disagrees with its list changes the text.
  std::ostringstream out;
  out << "interior " << element.numInteriorCellsBase << " facet " << element.numFacetCellsBase
      << " inside " << element.elementInteriorFacetCells.size() << '\n';
  // The owner is printed as 1 or 0, not as an address, because addresses differ between elements
  // with equal content. The stored id and the id asked of the handle are both printed, so a stale
  // copy of either is seen.
  for (const PhyElementBaseInterior* cell : element.interiorCellsBase) {
    out << "I " << (cell->pe == &element) << ' ' << cell->locInElement << ' ' << cell->geomCellID
        << ' ' << cell->geomCell.GetID() << ' ' << cell->interiorIntCellsBase.size() << " [";
    for (const PhyElementBaseFacet* f : cell->facetBases) out << ' ' << facetPosition(f);
    out << " ]\n";
  }
  // The last number on the line is the count of integration-cell handles. It is 0 for a cell just
  // set up and would be 3 for one that kept what addHandles put into it.
  for (const PhyElementBaseFacet* cell : element.facetCellsBase) {
    out << "F " << (cell->pe == &element) << ' ' << cell->locInElement << ' ' << cell->geomCellID
        << ' ' << cell->geomCell.GetID() << ' ' << interiorPosition(cell->eInteriorBase) << ' '
        << cell->facetIndexBase << ' ' << cell->facetCellType.ct << ' '
        << cell->facetCellType.ini << ' ' << cell->facetIntCellsBase.size() << '\n';
  }
  return out.str();
}

// Runs each registered reset of the given name and fails if there is none, so a misspelled or
// renamed item cannot pass as a reset that did nothing. The ASSERT returns from this function
// only; the calling test continues.
void resetStateItem(const std::string& name) {
  bool reset = false;
  for (const StateResetEntry& entry : registeredStateResets())
    if (entry.name == name) {
      entry.reset();
      reset = true;
    }
  ASSERT_TRUE(reset) << name;
}

// The cells of gone elements serve the next elements: an element whose cells were another
// element's (another number of cells, facet cells with and without a boundary facet, lists that
// held integration-cell handles) has the cells of an element made with new cells, in both orders.
TEST_F(ElementTest, CellsOfGoneElementsServeLaterElementsAsNewCells) {
  ElementRun run(1, true);
  PhysicsComplex pair = PhysicsComplex::twoTriangles();
  // Ids from 100 keep the triangle's cells apart from those of the pair, so a cell that still
  // named its former mesh cell would show by its id.
  PhysicsComplex single = PhysicsComplex::triangle(100);
  // The single triangle has no boundary facet: its boundary edge flows in.
  PhysicsComplex::setFacetType(single.top(0).GetFacet(1), inflowT, false);
  // The element is returned by owning pointer because its cells point back to it: it has to stay
  // at one address.
  const auto make = [&](bool two) {
    auto element = std::make_unique<PhyElementBase>();
    if (two)
      element->initFromCells(pair.tops(), 0, naturalM);
    else
      element->initFromCells({single.top(0)}, 0, naturalM);
    return element;
  };
  // A patch's integration cells leave handles in the cells' lists.
  const auto addHandles = [](PhyElementBase& element) {
    // The sizes 2 and 3 differ from each other and from the 0 of a new cell, so a list that is not
    // emptied on reuse is visible and tells which kind of cell it came from.
    for (PhyElementBaseInterior* cell : element.interiorCellsBase)
      cell->interiorIntCellsBase.resize(2);
    for (PhyElementBaseFacet* cell : element.facetCellsBase) cell->facetIntCellsBase.resize(3);
  };

  // With new cells only: the kept cells are emptied before each element.
  resetStateItem("kept element lists");
  // Confirms that the two elements really differ in this respect: the pair has two boundary facets
  // and the changed single triangle has none.
  const auto boundaryFacets = [](const PhyElementBase& element) {
    return std::count_if(element.facetCellsBase.begin(), element.facetCellsBase.end(),
                         [](const PhyElementBaseFacet* f) { return f->facetCellType.ct == boundaryT; });
  };
  // Each reference text is taken directly after a reset, so no cell that served before can
  // influence it.
  std::string freshSingle, freshPair;
  {
    auto element = make(false);
    freshSingle = cellsDescription(*element);
    EXPECT_EQ(boundaryFacets(*element), 0);
  }
  resetStateItem("kept element lists");
  {
    auto element = make(true);
    freshPair = cellsDescription(*element);
    EXPECT_EQ(boundaryFacets(*element), 2);
  }
  // Drops the cells left by the reference elements, so the rounds below begin with nothing kept
  // and gone starts out truly empty.
  resetStateItem("kept element lists");

  // One after the other, each in the cells the one before left.
  std::vector<const void*> gone;
  for (int round = 0; round < 2; ++round) {
    // The sequence over both rounds is pair, single, pair, single, so the element grows and
    // shrinks: six cells into four and four cells into six.
    for (bool two : {true, false}) {
      SCOPED_TRACE(std::string(two ? "two triangles" : "one triangle") + ", round " +
                   std::to_string(round));
      auto element = make(two);
      EXPECT_EQ(cellsDescription(*element), two ? freshPair : freshSingle);
      // Counts the cells of this element that also were cells of the previous one, by address.
      int reused = 0;
      for (const PhyElementBaseFacet* cell : element->facetCellsBase)
        reused += std::count(gone.begin(), gone.end(), cell) > 0 ? 1 : 0;
      for (const PhyElementBaseInterior* cell : element->interiorCellsBase)
        reused += std::count(gone.begin(), gone.end(), cell) > 0 ? 1 : 0;
      if (!gone.empty()) {
        // The single triangle has 3 facet cells and 1 interior cell, the pair 4 and 2. Whichever
        // comes second can share at most 3 + 1 = 4 with its predecessor, and the bound asks for
        // all of them.
        EXPECT_GE(reused, 4) << "the element took the cells of the one before";
      }
      // Done after the comparison, so that the next element receives cells with filled lists.
      addHandles(*element);
      // Only the addresses outlive the element, for the count in the next turn.
      gone.assign(element->facetCellsBase.begin(), element->facetCellsBase.end());
      gone.insert(gone.end(), element->interiorCellsBase.begin(), element->interiorCellsBase.end());
    }
  }
}

// Once a run has made and ended an element of a kind, the next one of that kind is made, set up
// with its physics and ended without allocating.
TEST_F(ElementTest, AnElementAfterAGoneOneOfItsKindAllocatesNothing) {
  ElementRun run(1, true);
  PhysicsComplex single = PhysicsComplex::triangle(100);
  // Built outside the cycle because passing a braced list would allocate a vector in each call and
  // the watch would count it.
  const std::vector<CellH> cells{single.top(0)};
  // One whole life of an element: made, given its cells and physics, and destroyed at the closing
  // brace. The two checks lie inside the watched stretch as well, so anything they allocated would
  // also be counted.
  const auto cycle = [&]() {
    auto element = std::make_unique<PhyElementBase>();
    element->initFromCells(cells, 0, naturalM);
    element->createPhysicsObjects();
    EXPECT_EQ(element->numPhysics, 1);
    EXPECT_EQ(element->numFacetCellsBase, 3);
  };
  // Two unwatched cycles come first, so whatever is made or grown on the first uses is already
  // there when counting starts.
  cycle();
  cycle();
  // Counting begins here, so nothing that may allocate should be put between this line and the
  // check of the count, apart from the cycle itself.
  const qbtest::AllocationWatch watch;
  cycle();
  EXPECT_EQ(watch.count(), 0u);
}

TEST_F(ElementTest, TwoTrianglesSharingAnEdgeGiveNoFacetCellForIt) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  // The edge with id 4 is the one the two triangles have in common.
  const CellH shared = mesh.byId(4);
  PhyElementBase element;
  element.initFromCells(mesh.tops(), 0, scaledCartM);
  EXPECT_TRUE(element.geomPropBase.b_cartesianBasis);

  ASSERT_EQ(element.numInteriorCellsBase, 2);
  // Two triangles have 2 · 3 = 6 facets between them. The shared edge accounts for two of those,
  // which leaves 4 facet cells.
  ASSERT_EQ(element.numFacetCellsBase, 4);
  // In interior-cell order, then facet order; the shared edge is facet 0 of the first triangle
  // and facet 1 of the second.
  const int interiorOf[4] = {0, 0, 1, 1};
  // Facet 0 is left out for the first triangle and facet 1 for the second, giving {1, 2} and {0,
  // 2}.
  const int facetIndexOf[4] = {1, 2, 0, 2};
  for (int k = 0; k < 4; ++k) {
    const PhyElementBaseFacet* f = element.facetCellsBase[static_cast<std::size_t>(k)];
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->eInteriorBase, element.interiorCellsBase[interiorOf[k]]) << k;
    EXPECT_EQ(f->facetIndexBase, facetIndexOf[k]) << k;
    // locInElement counts the facet cells made, without gaps, whereas facetIndexBase is the facet
    // number within one mesh cell. The facet cell at position 2 is facet 0 of the second triangle.
    EXPECT_EQ(f->locInElement, k);
    EXPECT_NE(f->geomCell, shared);
  }
  // Both triangles meet the shared edge, yet it is listed once.
  ASSERT_EQ(element.elementInteriorFacetCells.size(), 1u);
  EXPECT_EQ(*element.elementInteriorFacetCells.begin(), shared);
  // The mark is also set on the mesh side, in the physics cell of the edge, where code without
  // access to the element can read it.
  EXPECT_TRUE(PhysicsComplex::physicsCell(shared).insideElement);

  const PhyElementBaseInterior* first = element.interiorCellsBase[0];
  const PhyElementBaseInterior* second = element.interiorCellsBase[1];
  ASSERT_EQ(first->facetBases.size(), 3u);
  ASSERT_EQ(second->facetBases.size(), 3u);
  // The slot of the shared edge is present but null. Code that walks facetBases by facet number
  // has to expect this.
  EXPECT_EQ(first->facetBases[0], nullptr);
  EXPECT_EQ(second->facetBases[1], nullptr);
  qbtest::linkElementCells(element, 0);
  // A null answer is the regular result for a facet inside the element, also after linking; it is
  // not an error.
  EXPECT_EQ(first->findFacet(0), nullptr);
  EXPECT_EQ(second->findFacet(1), nullptr);
  // Facet 2 of the second triangle is the last facet cell made, at position 3. The facet number
  // and the position in the element differ here.
  EXPECT_EQ(second->findFacet(2), element.facetCellsBase[3]);
}

TEST_F(ElementTest, AnElementOfOneOfTwoTrianglesHasAFacetCellOnTheSharedEdge) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  PhyElementBase element;
  // Only the second triangle goes into the element, so the same edge 4 is now an outer facet. It
  // is facet 1 of that triangle and so sits at position 1.
  element.initFromCells({mesh.top(1)}, 1, naturalM);
  ASSERT_EQ(element.numFacetCellsBase, 3);
  EXPECT_EQ(element.facetCellsBase[1]->geomCell, mesh.byId(4));
  // An interior facet of the mesh can be an outer facet of an element. interiorT describes the
  // former, insideElement the latter.
  EXPECT_EQ(element.facetCellsBase[1]->facetCellType.ct, interiorT);
  EXPECT_TRUE(element.elementInteriorFacetCells.empty());
  EXPECT_FALSE(PhysicsComplex::physicsCell(mesh.byId(4)).insideElement);
}

TEST_F(ElementTest, APhysicsSetWithoutFacetTermsGivesNoFacetCells) {
  // False switches off the facet terms of the physics set; the mesh is the same as in the tests
  // above.
  ElementRun run(1, false);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  PhyElementBase element;
  element.initFromCells(mesh.tops(), 0, naturalM);
  EXPECT_EQ(element.numInteriorCellsBase, 2);
  EXPECT_EQ(element.numFacetCellsBase, 0);
  EXPECT_TRUE(element.facetCellsBase.empty());
  // Without facet terms the shared edge is not collected either, although it does lie between two
  // cells of this element.
  EXPECT_TRUE(element.elementInteriorFacetCells.empty());
  // The list is empty here and does not hold three null slots. Its size must be looked at before
  // it is indexed by facet number.
  EXPECT_TRUE(element.interiorCellsBase[0]->facetBases.empty());
}

TEST_F(ElementTest, TetrahedronHasFourFacetCells) {
  ElementRun run(2, true);
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  ASSERT_EQ(element.numFacetCellsBase, 4);
  // The same order as for the triangle, outflow first and inflow last, with two boundary facets
  // between them.
  const phyCell_t kinds[4] = {outflowT, boundaryT, boundaryT, inflowT};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(element.facetCellsBase[k]->facetIndexBase, k);
    EXPECT_EQ(element.facetCellsBase[k]->facetCellType.ct, kinds[k]);
    EXPECT_EQ(element.facetCellsBase[k]->geomCell.GetDimension(), 2);
  }
  EXPECT_EQ(element.interiorCellsBase[0]->facetBases.size(), 4u);
}

TEST_F(ElementTest, InteriorCellIdsKeepAllSixtyFourBits) {
  ElementRun run(1, true);
  // The low 32 bits of 2^40 are zero, so an id cut to 32 bits would come out as 6 instead of 2^40
  // + 6.
  PhysicsComplex mesh = PhysicsComplex::triangle(std::int64_t{1} << 40);
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  std::vector<std::int64_t> ids;
  element.getInteriorCellIDs(ids);
  const std::int64_t expected = (std::int64_t{1} << 40) + 6;
  EXPECT_EQ(ids, std::vector<std::int64_t>{expected});
  std::ostringstream out;
  element.printID(out);
  // One space leads and one follows each id. An element without interior cells therefore prints a
  // single space, as the descriptor-only test expects.
  EXPECT_EQ(out.str(), " " + std::to_string(expected) + " ");

  // A released interior cell is named 0.
  element.releaseInteriorCell(0);
  // The call replaces what ids held, so the earlier id is gone. The released cell keeps its place
  // in the list and gives 0, so positions still match those of the interior cells.
  element.getInteriorCellIDs(ids);
  EXPECT_EQ(ids, std::vector<std::int64_t>{0});
}

TEST_F(ElementTest, ElementStops) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  // An element without interior cells is allowed only through initFromCell; with an empty list
  // this way of set-up stops.
  QB_EXPECT_FATAL(PhyElementBase().initFromCells({}, 0, naturalM),
                  "PhyElementBase should at least have one interior cell\n");

  // Descriptor 2 has no element physics set.
  mesh.setDescriptorFlag(2);
  QB_EXPECT_FATAL(PhyElementBase().initFromCells({mesh.top(0)}, 0, naturalM),
                  "physics descriptor not found in config file\n");
  // The flag is put back so that the next case gets past the descriptor look-up and reaches its
  // own stop.
  mesh.setDescriptorFlag(1);

  // A boundary facet marked as lying inside the element.
  PhysicsComplex::physicsCell(mesh.top(0).GetFacet(1)).insideElement = true;
  // Facet 1 is a boundary facet, and only an interior facet of the mesh can lie between two cells
  // of one element. The contradictory pair of marks stops the set-up.
  QB_EXPECT_FATAL(PhyElementBase().initFromCells({mesh.top(0)}, 0, naturalM),
                  "interiorInsideE == true) && (interiorFacet == false)\n");
  // Cleared again because the cases below set up the same triangle and would otherwise stop here
  // too early.
  PhysicsComplex::physicsCell(mesh.top(0).GetFacet(1)).insideElement = false;

  // The last statement only changes the count, so the stop can come from nothing but the end of
  // the element, where count and list are compared. Code that changes one of them has to change
  // the other before the element goes.
  QB_EXPECT_FATAL(
      {
        PhyElementBase element;
        element.initFromCells({mesh.top(0)}, 0, naturalM);
        element.numInteriorCellsBase = 2;
      },
      "(interiorCellsBase != numInteriorCellsBase)!\n");
  QB_EXPECT_FATAL(
      {
        PhyElementBase element;
        element.initFromCells({mesh.top(0)}, 0, naturalM);
        element.numFacetCellsBase = 1;
      },
      "(facetCellsBase.size() != numFacetCellsBase)!\n");
}

TEST_F(ElementTest, ElementCellStops) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  // Linking is needed for the next stop: without it findFacet searches the element's own facet
  // cells and would not read the altered link.
  qbtest::linkElementCells(element, 0);
  // Facet 1's physics cell names the facet cell of facet 2.
  PhysicsComplex::physicsCell(mesh.top(0).GetFacet(1)).i2e.set(0, 2, false, &element);
  // The link leads to the facet cell of facet 2, whose facetIndexBase is 2, while facet 1 was
  // asked for. The mismatch stops instead of returning the wrong facet.
  QB_EXPECT_FATAL(element.interiorCellsBase[0]->findFacet(1),
                  "the facet base does not correspond to the requested facet index of element "
                  "interior base\n");
  // No integration cells have been made yet, so the facet has none and a single descriptor cannot
  // be chosen.
  QB_EXPECT_FATAL(element.facetCellsBase[0]->getGPDescriptor(),
                  "the facet does not have 1 and only 1 integration cell, so cannot return a "
                  "unique GPDescriptor, need to comment out this line\n");
  // A facet cell that was not given to an element has no interior cell. Its dump would have to
  // print that cell, and stops.
  PhyElementBaseFacet loose;
  QB_EXPECT_FATAL(textOf(loose), "pebf.eInteriorBase == NULL");
}

TEST_F(ElementTest, FacetDescriptorIsThatOfItsOnlyIntegrationCell) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  PhyIntCellBASE cell;
  // The flags {4, 7} differ from the mesh cell's flag 1, so the check shows that the facet's
  // answer comes from the integration cell.
  cell.desc.setFlags({4, 7});
  PhyIntCellH handle;
  handle.pintCPtr = &cell;
  // Exactly one handle must be in the list for getGPDescriptor to answer; with none it stops, as
  // shown in the test above.
  element.facetCellsBase[1]->facetIntCellsBase.push_back(handle);
  EXPECT_EQ(element.facetCellsBase[1]->getGPDescriptor().flags, (std::vector<int>{4, 7}));
  EXPECT_EQ(element.interiorCellsBase[0]->getGeomCellIndexSet().getFlag(), 1);
  // The interior cell hands out the address of the mesh cell's own descriptor. A later change of
  // that descriptor is therefore seen through it.
  EXPECT_EQ(element.interiorCellsBase[0]->getGPDescriptorPtr(),
            &PhysicsComplex::physicsCell(mesh.top(0)).desc);
}

TEST_F(ElementTest, FindFacetIndexAnswersMinusOneAndMinusTwoAfterItsDiagnostics) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  PhyElementBase element;
  element.initFromCells(mesh.tops(), 0, naturalM);

  // The answer is the position among the element's facet cells. Edge 9 is facet 0 of the second
  // triangle but stands at position 2.
  EXPECT_EQ(element.findFacetIndex(mesh.byId(9)), 2);
  // A unique match writes no diagnostics.
  EXPECT_EQ(debugLog(), "");

  // Edge 4 lies between the two triangles and has no facet cell, so nothing matches and the answer
  // is -1.
  EXPECT_EQ(element.findFacetIndex(mesh.byId(4)), -1);
  std::string log = debugLog();
  // rfind with position 0 looks only at the start of the text, which makes this a prefix test. The
  // first line gives the number of matches, 0 here, and a dump of the whole element follows
  // further down.
  EXPECT_EQ(log.rfind("sz\t0\nfacetC\n", 0), 0u) << log;
  EXPECT_NE(log.find("\nELEMENT\nELEMENTBASE START\n"), std::string::npos);
  EXPECT_NE(log.find("ELEMENT END\n"), std::string::npos);

  // A second facet cell on the same mesh facet.
  auto* twin = new PhyElementBaseFacet;
  element.facetCellsBase.push_back(twin);
  // Kept equal to the size of the list, 4 + 1 = 5, because the element compares the two at its end
  // and would stop on a difference.
  element.numFacetCellsBase = 5;
  // The twin names the mesh edge, interior cell and facet number of the facet cell at position 2,
  // but takes position 4.
  twin->init(&element, mesh.byId(9), element.interiorCellsBase[1], 0, 4, outflowT, false);
  EXPECT_EQ(element.findFacetIndex(mesh.byId(9)), -2);
  log = debugLog();
  EXPECT_EQ(log.rfind("sz\t2\nfacetC\n", 0), 0u) << log;
  // In each entry i numbers the matches and index is the position in the element, so the two
  // matches appear as 0 at 2 and 1 at 4.
  EXPECT_NE(log.find("i\t0\tindex\t2\nfacet\nFACET_BASE START\n"), std::string::npos) << log;
  EXPECT_NE(log.find("i\t1\tindex\t4\nfacet\nFACET_BASE START\n"), std::string::npos) << log;
}

TEST_F(ElementTest, DumpsListTheirPartsInOrder) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  // Physics and field maps are made before the dump so that its physics section and its field
  // table have entries to print.
  element.createPhysicsObjects();
  element.buildFieldMaps();

  const std::string interior = textOf(*element.interiorCellsBase[0]);
  // Only the fixed texts are compared, here and below. What lies between them, such as addresses,
  // changes from run to run.
  EXPECT_EQ(interior.rfind("INTERIOR_BASE_START\nINTERIOR_BASE_CELLH_START\ngeomCell\n", 0), 0u);
  EXPECT_NE(interior.find("INTERIOR_BASE_CELLH_END\n\nINTERIOR_BASE_INTEGRATIONCELLS_START\n\n\n "
                          "interiorIntCellsBase\t0\nINTERIOR_BASE_END\n\n"),
            std::string::npos)
      << interior;

  const std::string facet = textOf(*element.facetCellsBase[2]);
  EXPECT_EQ(facet.rfind("FACET_BASE START\nfacetIndexBase\t2\tfacetCellType\t", 0), 0u) << facet;
  EXPECT_NE(facet.find("\n\nPHYELEMENTBASE_FACET_INTERIORGEOMCELL_START\neInteriorBasePtr\t"),
            std::string::npos);
  EXPECT_NE(facet.find("eInteriorBase\tinterior geomCell\n"), std::string::npos);
  EXPECT_NE(facet.find("\nPHYELEMENTBASE_FACET_INTERIORGEOMCELL_END\nFACETBASE_PhyIntCellH_START\n"
                       "\n\n facetIntCellsBase\t0\n\nFACET_BASE END\n"),
            std::string::npos)
      << facet;

  const std::string text = textOf(element);
  // The pieces in the order the dump must have. Each may be preceded by text that is not checked,
  // but none may come before the piece listed above it.
  const char* const sections[] = {"ELEMENTBASE START\nptr ",
                                  "locInPatch\t0\nbasisMode phyDesc\t",
                                  "descProp\n",
                                  "peDof\n",
                                  "ELEMENTBASE GEOMPROPBASE START\ngeomPropBase\n",
                                  "ELEMENTBASE GEOMPROPBASE END\n",
                                  "ELEMENTBASE INTERIORBASE START\n\n\ninteriorCellsBase\t1\n"
                                  "ELEMENTBASE_INTERIORBASEi0\nINTERIOR_BASE_START\n",
                                  "ELEMENTBASE INTERIORBASE END\n",
                                  "ELEMENTBASE FACETBASE START\n\n\nfacetCellsBase\t3\n"
                                  "ELEMENTBASE_FACETBASEi0\nFACET_BASE START\n",
                                  "ELEMENTBASE_FACETBASEi2\nFACET_BASE START\n",
                                  "ELEMENTBASE FACETBASE END\n\n\nelementInteriorFacetCells\t0\n"
                                  "ELEMENT START\n\nmaxElementOrder\nalphaB\tsz\t0\tbeta\tsz\t0\t\n"
                                  "\ndBasis\t0\n\ndBasisCorrespondingFlds\t0\nfld2phy\n",
                                  "fld Vel\t int \t 0\nfld2PhyTenF\nELEMENT PHYSICS START\n\n\n"
                                  "PHYSICS\t1\nELEMENT_PHYSICSi0\tptr\t",
                                  " val\nELEMENT PHYSICS END\nELEMENT END\n"};
  // The search for a piece starts where the previous one ended. A text that occurs more than once
  // is therefore matched in its proper place, and a piece in the wrong order counts as missing.
  std::size_t at = 0;
  for (const char* section : sections) {
    const std::size_t found = text.find(section, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << section << "\n"
                                        << text;
    at = found + std::string(section).size();
  }
  // The last piece has to end the dump, so text added after ELEMENT END fails the test.
  EXPECT_EQ(at, text.size());
}

// ---- field maps and physics ----

TEST_F(ElementTest, PhysicsObjectsFollowThePairsOfTheSet) {
  ElementRun run(1, true, 2);
  // The pairs are given in descending order of sub-configuration, so that a physics list sorted by
  // index would be noticed.
  run.setPhysicsSet(1, {{1, qbtest::kScalarTestPhysicsType}, {0, qbtest::kScalarTestPhysicsType}},
                    true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  {
    PhyElementBase element;
    element.initFromCells({mesh.top(0)}, 0, naturalM);
    element.createPhysicsObjects();
    ASSERT_EQ(element.numPhysics, 2);
    ASSERT_EQ(element.physics.size(), 2u);
    // Position in the element and sub-configuration run in opposite directions here: physics 0 has
    // sub-configuration 1 and physics 1 has 0.
    const int subs[2] = {1, 0};
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(dynamic_cast<qbtest::ScalarTestPhysics*>(element.physics[i]), nullptr);
      EXPECT_EQ(element.physics[i]->subConfigIndex, subs[i]);
      EXPECT_EQ(element.physics[i]->phyLocInElement, i);
      EXPECT_EQ(element.physics[i]->peParent, &element);
    }
    // Both physics have this type, and the first in the list is returned.
    EXPECT_EQ(element.findPhysicsByType(qbtest::kScalarTestPhysicsType),
              std::make_pair(0, element.physics[0]));
    // Without a match the index is the number of physics, here 2, one past the end, and the
    // pointer is null.
    EXPECT_EQ(element.findPhysicsByType(pt_SL), std::make_pair(2, static_cast<PhyPhysics*>(nullptr)));
    // A physics outside the element is matched through its kind and sub-configuration, not its
    // address. Sub-configuration 0 belongs to the second physics, so physics[1] is the answer.
    qbtest::ScalarTestPhysics stranger;
    stranger.subConfigIndex = 0;
    EXPECT_EQ(element.findMatchingPhysics(&stranger), element.physics[1]);
    stranger.subConfigIndex = 5;
    EXPECT_EQ(element.findMatchingPhysics(&stranger), nullptr);
    EXPECT_EQ(element.findMatchingPhysics(nullptr), nullptr);
  }
  // Two made by the element and one by the test, all deleted.
  EXPECT_EQ(qbtest::scalarPhysicsProbe().made, 3);
  // The inner block has ended by now, so the element and the stranger are gone and made and
  // destroyed have to agree.
  EXPECT_EQ(qbtest::scalarPhysicsProbe().destroyed, 3);

  // With no physics, the index for no match is 0, which is also the index of a first match
  // elsewhere. Callers have to test the pointer to tell the two apart.
  PhyElementBase empty;
  EXPECT_EQ(empty.findPhysicsByType(qbtest::kScalarTestPhysicsType),
            std::make_pair(0, static_cast<PhyPhysics*>(nullptr)));
}

TEST_F(ElementTest, FieldTablesNameTheOwningPhysicsAndTensorField) {
  ElementRun run(1, true, 2);
  run.setPhysicsSet(1, {{0, qbtest::kScalarTestPhysicsType}, {1, qbtest::kScalarTestPhysicsType}},
                    true);
  PhyBasisOrderDesc basis;
  basis.order = 2;
  // Each sub-configuration gets one tensor field of its own, T for the first and q for the second,
  // so the field can be traced back to its physics.
  run.sub(0).setScalarTensorField(basis, pf_T);
  run.sub(1).setScalarTensorField(basis, pf_q);
  // Both list the velocity; only the second the displacement.
  run.sub(1).computablePhyFlds.insert(pf_Disp);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  element.createPhysicsObjects();
  // The maps are built from the physics list, so createPhysicsObjects has to come first.
  element.buildFieldMaps();

  struct Case {
    phyF field;
    int physics;
    int tensorPhysics;
    int tensorField;
  };
  // The tensor field number counts within its physics, not over the element: q is field 0 of
  // physics 1. Velocity and displacement have an owner but no tensor field, so their last two
  // entries are -1. Fields that no physics lists have -1 throughout.
  const Case cases[] = {
      {pf_Vel, 1, -1, -1}, // a field of two physics belongs to the later one
      {pf_Disp, 1, -1, -1},
      {pf_T, 0, 0, 0},
      {pf_q, 1, 1, 0},
      {pf_None, -1, -1, -1},
      {pf_EMuHt, -1, -1, -1},
      {pf_StrsL, -1, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(element.physicsOfField(c.field), c.physics) << c.field;
    EXPECT_EQ(element.tensorFieldOf(c.field).physics, c.tensorPhysics) << c.field;
    EXPECT_EQ(element.tensorFieldOf(c.field).field, c.tensorField) << c.field;
  }
  // Every listed physics position is a position of the list.
  for (int position : element.fld2phy) EXPECT_LT(position, element.numPhysics);

  std::ostringstream out;
  // Only fields with an owner are printed. That leaves four of the cases above, and the printed
  // order is that of the table, not that in which the fields were added.
  printFieldToPhysicsMap(out, element.fld2phy);
  EXPECT_EQ(out.str(), "\nsz\t4\nDisp -> \n\t1\nVel -> \n\t1\nT -> \n\t0\nq -> \n\t1\n");
}

TEST_F(ElementTest, MaterialKeyOfEveryPhysicsComesFromItsSubConfigurationData) {
  ElementRun run(1, true);
  // The probe supplies the key that the test physics reports. It is set before the physics objects
  // are made, since it should reach specificIndex during their creation.
  qbtest::scalarPhysicsProbe().materialKey = -1;
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  element.createPhysicsObjects();
  EXPECT_EQ(element.physics[0]->specificIndex, -1);
  // Key -1 passes through the listing of tensor fields without a stop and stays unchanged.
  element.buildFieldMaps();
  EXPECT_EQ(element.physics[0]->specificIndex, -1);

  // A key that the sub-configuration does not hold stops when its tensor fields are listed.
  qbtest::scalarPhysicsProbe().materialKey = 4;
  // The physics objects already exist, so the new key 4 is read again while the maps are built. It
  // is missing from the sub-configuration's map, which stops the look-up.
  QB_EXPECT_FATAL(element.buildFieldMaps(),
                  "could not find the given specific number (material) in the map\n");
}

TEST_F(ElementTest, DescriptorOnlyElement) {
  ElementRun run(1, true);
  // A value unlike the default position numbers, so finding 6 in specificIndex below shows that
  // the key came from the probe.
  qbtest::scalarPhysicsProbe().materialKey = 6;
  struct Case {
    const char* name;
    std::vector<int> flags;
    bool built;
  };
  // Descriptor 3 has a set, but one without physics. The element is refused just as for a
  // descriptor that has no set.
  run.setPhysicsSet(3, {}, true);
  const Case cases[] = {
      {"empty descriptor", {}, false},
      {"zero flag", {0}, false},
      {"negative flag", {-1}, false},
      {"no set for the flag", {9}, false},
      {"an empty set", {3}, false},
      {"descriptor 1", {1, 5}, true},
  };
  for (const Case& c : cases) {
    GPDescriptor desc;
    // The empty case leaves the descriptor as constructed, without passing it an empty list.
    if (!c.flags.empty()) desc.setFlags(c.flags);
    PhyElementBase element;
    // A descriptor that cannot be used is reported by false and does not stop, unlike in
    // initFromCells. Only the first flag selects the set: {1, 5} gets that of descriptor 1 and
    // keeps both flags.
    EXPECT_EQ(element.initFromCell(desc), c.built) << c.name;
    EXPECT_EQ(element.numInteriorCellsBase, 0) << c.name;
    EXPECT_EQ(element.numFacetCellsBase, 0) << c.name;
    // The 5 is there to be removed: the call has to empty the list even when there is no cell to
    // report.
    std::vector<std::int64_t> ids{5};
    element.getInteriorCellIDs(ids);
    EXPECT_TRUE(ids.empty()) << c.name;
    std::ostringstream out;
    element.printID(out);
    EXPECT_EQ(out.str(), " ") << c.name;
    if (!c.built) continue;
    EXPECT_EQ(element.phyDesc.flags, c.flags);
    // initFromCell has made the physics objects already; no call of createPhysicsObjects is
    // needed, in contrast to an element made from cells.
    ASSERT_EQ(element.numPhysics, 1);
    EXPECT_EQ(element.physics[0]->subConfigIndex, 0);
    EXPECT_EQ(element.physics[0]->specificIndex, 6);
    EXPECT_EQ(element.physics[0]->peParent, &element);
    EXPECT_EQ(element.pPatch, nullptr);
  }
}

// Tensor fields with the given components' dof counts, on a physics of the element.
void giveTensorFields(PhyPhysics& physics, const std::vector<std::vector<int>>& fieldDofs) {
  // The dof counts are written straight into the fields, without building basis functions, because
  // numbering needs nothing but the counts.
  physics.tensorFld.resize(fieldDofs.size());
  for (std::size_t f = 0; f < fieldDofs.size(); ++f) {
    PhyTensorField& field = physics.tensorFld[f];
    // An order 1 tensor whose dimension is the number of counts has one component for each of
    // them.
    field.fieldTensor.setOrderDimType(1, static_cast<int>(fieldDofs[f].size()), tenFULL);
    for (std::size_t c = 0; c < fieldDofs[f].size(); ++c)
      field.fieldTensor(static_cast<int>(c)).pBasis.dof = fieldDofs[f][c];
  }
}

TEST_F(ElementTest, DofLayoutsNestElementPhysicsFieldAndComponent) {
  ElementRun run(1, true, 2);
  run.setPhysicsSet(1, {{0, qbtest::kScalarTestPhysicsType}, {1, qbtest::kScalarTestPhysicsType}},
                    true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  element.createPhysicsObjects();
  // Indexed by physics, field and component. Physics 0 has (3 + 4) + 2 = 9 dofs and physics 1 has
  // 5 + (0 + 6) = 11, in all 20. The component with 0 dofs checks that an empty block moves
  // nothing: the one after it starts at the same place.
  const std::vector<std::vector<std::vector<int>>> dofs = {{{3, 4}, {2}}, {{5}, {0, 6}}};
  giveTensorFields(*element.physics[0], dofs[0]);
  giveTensorFields(*element.physics[1], dofs[1]);
  // The element is the second one of its patch, after an element of 10 dofs.
  DofLayout patch, previous;
  // The patch is level 0 of the numbering, so it has a single position and a single index, both 0.
  patch.pos.resize(1);
  patch.pIndices.resize(1);
  patch.pos = 0;
  patch.pIndices = 0;
  previous.initChildLevel(patch, 0);
  // Has to be set before the next element is placed, because the start of that element is the
  // previous start plus the previous count, 0 + 10.
  previous.dof = 10;
  element.peDof.initNextAtLevel(previous, 1);

  // The element's own count is returned and does not include the 10 dofs in front of it.
  EXPECT_EQ(element.chainDofLayouts(), 20);
  EXPECT_EQ(element.peDof.dof, 20);
  EXPECT_EQ(element.peDof.numSG, 2);
  // starts[j]: where the block of level j begins within its parent block (level 1 the element in
  // the patch, 2 the physics, 3 the field, 4 the component), from running sums. A layout's
  // position at level j is where it begins within its ancestor of level j - 1: the sum of the
  // starts from level j (from level 1 for j = 0) down to its own.
  std::vector<int> starts = {0, 10, 0, 0, 0};
  // Example: the last component of physics 1 has the starts 10 (element), 9 (physics), 5 (field)
  // and 0 (component). Its positions for levels 0 to 4 are 24, 24, 14, 5 and 0. The first two
  // agree because the patch itself has no start to add.
  const auto expectPositions = [&starts](const DofLayout& layout, int depth, const char* what) {
    ASSERT_EQ(layout.pos.extent(0), depth + 1) << what;
    for (int j = 0; j <= depth; ++j) {
      int sum = 0;
      // Beginning at 1 for j = 0 keeps the unused entry starts[0] out of the sum.
      for (int i = std::max(j, 1); i <= depth; ++i) sum += starts[static_cast<std::size_t>(i)];
      EXPECT_EQ(layout.pos(j), sum) << what << " level " << j;
    }
  };
  for (int p = 0; p < 2; ++p) {
    const DofLayout& pl = element.physics[p]->physicsDof;
    expectPositions(pl, 2, "physics");
    EXPECT_EQ(pl.pIndices(2), p);
    // The starts of an inner level begin again at 0 in each new parent block, here for the fields
    // and at starts[4] for the components.
    starts[3] = 0;
    for (std::size_t f = 0; f < dofs[p].size(); ++f) {
      const PhyTensorField& field = element.physics[p]->tensorFld[f];
      expectPositions(field.tenFDof, 3, "field");
      starts[4] = 0;
      for (std::size_t c = 0; c < dofs[p][f].size(); ++c) {
        const phyField& component = field.fieldTensor(static_cast<int>(c));
        expectPositions(component.pDof, 4, "component");
        EXPECT_EQ(component.pDof.dof, dofs[p][f][c]);
        // The coefficients are sized along with the numbering, one for each dof, and for the
        // component without dofs the size is 0.
        EXPECT_EQ(component.pCoef.extent(0), dofs[p][f][c]);
        // Advanced only after the component has been checked, as the sum is the start of the next
        // one. The fields and the physics below follow the same pattern.
        starts[4] += dofs[p][f][c];
      }
      EXPECT_EQ(field.tenFDof.dof, starts[4]);
      starts[3] += starts[4];
    }
    // After the loop the running sum of the fields is the whole physics, 9 for the first and 11
    // for the second.
    EXPECT_EQ(pl.dof, starts[3]);
    starts[2] += starts[3];
  }
}

TEST_F(ElementTest, InflowLevelIsOneMoreThanTheLargestAcrossNonInitialInflowFacets) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  // Facet 2 an inflow facet off the initial time, facet 1 an inflow facet on it.
  PhysicsComplex::setFacetType(mesh.top(0).GetFacet(2), inflowT, false);
  PhysicsComplex::setFacetType(mesh.top(0).GetFacet(1), inflowT, true);
  // These elements have no cells. They only serve as link targets whose levels are read.
  PhyElementBase upstreamA, upstreamB, initialSide;
  upstreamA.inflowLevel = 3;
  upstreamB.inflowLevel = 5;
  // The highest level of the three. If the facet on the initial time were counted, the result
  // would be 9 + 1 = 10 instead of 5 + 1 = 6.
  initialSide.inflowLevel = 9;

  struct Case {
    const char* name;
    int optionFlags;
    int expectedLevel;
    int expectedMax;
  };
  // The element's level is 6 in both cases. Only what happens to the run's maximum of 2 depends on
  // the option bit.
  const Case cases[] = {
      {"the run keeps its maximum level", 0, 6, 2},
      {"bit 0 raises the run's maximum level", 1, 6, 6},
  };
  for (const Case& c : cases) {
    run.config().firstOptionFlags = c.optionFlags;
    // Set back to 2 for each case, since the case with bit 0 raises the value in the shared
    // configuration.
    run.config().maxElementLevel = 2;
    PhyElementBase element;
    element.initFromCells({mesh.top(0)}, 0, naturalM);
    // Two integration cells on the inflow facet: one reaches upstream A through its interior
    // link, one upstream B through a facet link; the initial facet's cell reaches a higher level.
    PhyIntCellBASE first, second, initial;
    first.interiorIntBase.eh.peb = &upstreamA;
    // The element under test appears among its own links, as both sides of a facet do in a patch.
    first.facetsBase.resize(1);
    first.facetsBase[0].eh.peb = &element;
    second.interiorIntBase.eh.peb = &element;
    // The first of the two links stays without an element, so the search also meets an empty link
    // before it gets to upstream B.
    second.facetsBase.resize(2);
    second.facetsBase[1].eh.peb = &upstreamB;
    initial.interiorIntBase.eh.peb = &initialSide;
    PhyIntCellH h1, h2, h3;
    h1.pintCPtr = &first;
    h2.pintCPtr = &second;
    h3.pintCPtr = &initial;
    // Both upstream elements are reached through one facet, so the largest level has to be taken
    // over all its integration cells and not from the first alone.
    element.facetCellsBase[2]->facetIntCellsBase = {h1, h2};
    element.facetCellsBase[1]->facetIntCellsBase = {h3};
    element.computeInflowLevel();
    EXPECT_EQ(element.inflowLevel, c.expectedLevel) << c.name;
    EXPECT_EQ(run.config().maxElementLevel, c.expectedMax) << c.name;
  }
  // Without inflow facets the level is 1.
  PhysicsComplex::setFacetType(mesh.top(0).GetFacet(2), boundaryT);
  // Facet 1 is still an inflow facet on the initial time. Being without inflow facets thus means
  // having none off the initial time.
  PhyElementBase alone;
  alone.initFromCells({mesh.top(0)}, 0, naturalM);
  alone.computeInflowLevel();
  EXPECT_EQ(alone.inflowLevel, 1);
}

TEST_F(ElementTest, GeometrySetUpSummarisesTheCellsAndWidensThePatchTimeRange) {
  ElementRun run(2, true);
  // Comes before setupGeometry, as in the other tests here that set up geometry.
  registerPhysicsCore();
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  PhyPatch patch;
  // The range starts inverted, with the lowest value as maximum and the highest as minimum, so the
  // first time that is added replaces both.
  EXPECT_EQ(patch.timeRange.maxTime, std::numeric_limits<double>::lowest());
  EXPECT_EQ(patch.timeRange.minTime, std::numeric_limits<double>::max());
  EXPECT_TRUE(patch.timeRange.latestSpacePosition.empty());
  EXPECT_EQ(patch.getPatchId(), 0);
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, scaledCartM);
  element.setPatch(&patch);
  EXPECT_EQ(element.pPatch, &patch);
  // The range that is widened belongs to the patch passed here. The test with 24 elements passes
  // it in the same way without calling setPatch first.
  element.setupGeometry(&patch);

  // Three coordinates (x, y, t), one of them not spatial.
  EXPECT_EQ(element.geomPropBase.crdDim, 3);
  EXPECT_EQ(element.geomPropBase.cellDim, 3);
  EXPECT_EQ(element.getSpaceDim(), 2);
  // Gives the number of space coordinates, 2, just as getSpaceDim does. The full count of 3 comes
  // from getDimension.
  EXPECT_EQ(element.getSpaceTimeDim(), 2);
  EXPECT_EQ(element.getDimension(), 3);
  EXPECT_EQ(element.geomPropBase.e_vertices.size(), 4u);
  // The unit tetrahedron's measure is 1/6.
  EXPECT_NEAR(element.geomPropBase.cellMeasure, 1.0 / 6.0, 1e-14);
  // The cell's geometry reached level 4 (facet vectors) for the facet terms.
  const gCellGeomProp* prop = PhysicsComplex::physicsCell(mesh.top(0)).gcb.geomPropPtr;
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->gccl, 4);

  EXPECT_EQ(patch.timeRange.maxTime, 1.0);
  EXPECT_EQ(patch.timeRange.minTime, 0.0);
  // The space coordinates of the point with the latest time: the vertex at t = 1 is (0, 0, 1).
  EXPECT_EQ(patch.timeRange.latestSpacePosition, (std::vector<double>{0.0, 0.0}));
}

TEST_F(ElementTest, ThreePlusOneDElementsTileTheUnitFourCube) {
  ElementRun run(3, true);
  registerPhysicsCore();
  PhysicsComplex mesh = PhysicsComplex::kuhnPentatopes(24);
  PhyPatch patch;
  // Held by pointer because the cells of an element refer back to it, so an element must not move
  // when the vector grows.
  std::vector<std::unique_ptr<PhyElementBase>> elements;
  for (int i = 0; i < 24; ++i) {
    elements.push_back(std::make_unique<PhyElementBase>());
    elements.back()->initFromCells({mesh.top(i)}, i, naturalM);
  }
  double volume = 0.0;
  int interiorFacets = 0, inflowFacets = 0, outflowFacets = 0;
  for (auto& e : elements) {
    e->setupGeometry(&patch);
    EXPECT_EQ(e->geomPropBase.crdDim, 4);
    EXPECT_EQ(e->getSpaceDim(), 3);
    // Each of the 24 Kuhn simplices has the volume 1/4! of the unit cube.
    EXPECT_NEAR(e->geomPropBase.cellMeasure, 1.0 / 24.0, 1e-14);
    volume += e->geomPropBase.cellMeasure;
    // A simplex in four dimensions has five facets, hence the 24 · 5 = 120 in the count below.
    ASSERT_EQ(e->numFacetCellsBase, 5);
    for (int k = 0; k < 5; ++k) {
      const phyCell_t ct = e->facetCellsBase[static_cast<std::size_t>(k)]->facetCellType.ct;
      // Each comparison adds 0 or 1. Facets of any other kind go into none of the three counts.
      interiorFacets += ct == interiorT;
      inflowFacets += ct == inflowT;
      outflowFacets += ct == outflowT;
    }
  }
  EXPECT_NEAR(volume, 1.0, 1e-13);
  // The eight cube faces are cut into 3! = 6 tetrahedra each, so of the 24·5 facets 48 lie on
  // the boundary and 72 see one of (120 − 48)/2 = 36 inner tetrahedra from either side; the
  // bottom (t = 0) and top (t = 1) faces give the 6 inflow and 6 outflow facets.
  EXPECT_EQ(interiorFacets, 2 * 36);
  // Together the counts give 72 + 6 + 6 = 84. The remaining 36 of the 120 facets lie on the six
  // side faces of the cube.
  EXPECT_EQ(inflowFacets, 6);
  EXPECT_EQ(outflowFacets, 6);
  EXPECT_EQ(patch.timeRange.minTime, 0.0);
  EXPECT_EQ(patch.timeRange.maxTime, 1.0);
}

TEST_F(ElementTest, SetMaxElementOrderMergesThePhysicsOrders) {
  ElementRun run(1, true, 2);
  run.setPhysicsSet(1, {{0, qbtest::kScalarTestPhysicsType}, {1, qbtest::kScalarTestPhysicsType}},
                    true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  element.createPhysicsObjects();
  // Each physics holds the larger value in one of the two places, so taking the orders of either
  // physics alone would fail.
  element.physics[0]->maxPhysicsOrder.alphaB = {2, 1};
  element.physics[0]->maxPhysicsOrder.beta = {{0, 1}};
  element.physics[1]->maxPhysicsOrder.alphaB = {1, 3};
  element.physics[1]->maxPhysicsOrder.beta = {{0, 4}, {1, 2}};
  EXPECT_TRUE(element.setMaxElementOrder());
  // Taken place by place: max(2, 1) = 2 and max(1, 3) = 3.
  EXPECT_EQ(element.maxElementOrder.alphaB, (std::vector<int>{2, 3}));
  // Key 0 is in both maps and gets max(1, 4) = 4. Key 1 is only in that of the second physics and
  // does not appear in the result.
  EXPECT_EQ(element.maxElementOrder.beta, (std::map<int, int>{{0, 4}}));
  // The physics have no tensor fields here, so there is nothing to build a basis for.
  EXPECT_TRUE(element.dBasis.empty());
}

TEST_F(ElementTest, PatchSetUpStepsBuildNumberAndRegisterTheTensorField) {
  ElementRun run(1, true);
  registerPhysicsCore();
  PhyBasisOrderDesc basis;
  basis.dim = -1;
  basis.order = 2;
  run.sub(0).setScalarTensorField(basis, pf_T);
  PhysicsComplex mesh = PhysicsComplex::twoTriangles();
  PhyPatch patch;
  std::vector<std::unique_ptr<PhyElementBase>> elements;
  for (int i = 0; i < 2; ++i) {
    elements.push_back(std::make_unique<PhyElementBase>());
    elements.back()->initFromCells({mesh.top(i)}, i, naturalM);
  }
  // Each step is completed for both elements before the next begins. The order is patch, geometry,
  // physics, inflow level, numbering and finally the element orders with the shared bases.
  for (auto& e : elements) e->setPatch(&patch);
  for (auto& e : elements) e->setupGeometry(&patch);
  for (auto& e : elements) ASSERT_TRUE(e->setupPhysics());
  for (auto& e : elements) e->computeInflowLevel();
  DofLayout patchLayout;
  patchLayout.pos.resize(1);
  patchLayout.pIndices.resize(1);
  patchLayout.pos = 0;
  patchLayout.pIndices = 0;
  // The first element of a patch is placed as a child at index 0; later ones are placed after
  // their predecessor with initNextAtLevel.
  elements[0]->peDof.initChildLevel(patchLayout, 0);
  // A triangle's complete basis of order 2 has 6 functions.
  EXPECT_EQ(elements[0]->chainDofLayouts(), 6);
  // Must follow the numbering of the first element, because the start of the second, 0 + 6 = 6, is
  // taken from the count found there.
  elements[1]->peDof.initNextAtLevel(elements[0]->peDof, 1);
  EXPECT_EQ(elements[1]->chainDofLayouts(), 6);
  EXPECT_EQ(elements[1]->peDof.pos(1), 6);
  for (auto& e : elements) {
    ASSERT_TRUE(e->setMaxElementOrder());
    ASSERT_EQ(e->numPhysics, 1);
    PhyPhysics& p = *e->physics[0];
    EXPECT_EQ(p.patch, &patch);
    ASSERT_EQ(p.tensorFld.size(), 1u);
    EXPECT_EQ(p.tensorFld[0].pFld, pf_T);
    EXPECT_EQ(e->tensorFieldOf(pf_T).physics, 0);
    // One basis, shared by the only component.
    ASSERT_EQ(e->dBasis.size(), 1u);
    const phyField& component = p.tensorFld[0].fieldTensor();
    // The index points into the element's dBasis, which holds a single entry here.
    EXPECT_EQ(component.pBasisIndex, 0);
    EXPECT_EQ(component.pCoef.extent(0), 6);
    // No integration cells have been made for the facets, so neither element finds an upstream
    // neighbour and both have level 1.
    EXPECT_EQ(e->inflowLevel, 1);
  }
  EXPECT_EQ(patch.timeRange.maxTime, 1.0);
  EXPECT_EQ(patch.timeRange.minTime, 0.0);
}

TEST_F(ElementTest, PhysicsCellWaveSpeedComesFromADescriptorOnlyElement) {
  ElementRun run(1, true, 2);
  run.setPhysicsSet(1, {{0, qbtest::kScalarTestPhysicsType}, {1, qbtest::kScalarTestPhysicsType}},
                    true);
  run.setPhysicsSet(3, {}, true);
  // Both registrations come before the first ask, since the mesh cell's speed is worked out by an
  // element.
  registerPhysicsCore();
  registerPhysicsElement();
  qbtest::ScalarPhysicsProbe& probe = qbtest::scalarPhysicsProbe();
  PhysicsComplex mesh = PhysicsComplex::triangle();
  const CellH tri = mesh.top(0);
  PhyCell& pc = PhysicsComplex::physicsCell(tri);

  struct Case {
    const char* name;
    int flag;
    std::vector<std::pair<int, double>> speeds;
    bool computed;
    double expected;
    int calls; // per physics and vertex
  };
  // Two physics asked at three vertices make 6 calls. Where no speed is found, the result is false
  // and the cell still receives kNegligibleWaveSpeed, so it does not keep its former value.
  const Case cases[] = {
      {"the larger physics speed", 1, {{0, 2.5}, {1, 4.0}}, true, 4.0, 6},
      {"negative speeds give none", 1, {{0, -2.0}, {1, -1.0}}, false, kNegligibleWaveSpeed, 6},
      {"a descriptor without a physics set", 9, {}, false, kNegligibleWaveSpeed, 0},
      {"a set without physics", 3, {}, false, kNegligibleWaveSpeed, 0},
  };
  // The counts are compared with their values at this point, so objects made earlier do not
  // matter.
  const int made = probe.made;
  const int destroyed = probe.destroyed;
  // In the first pass the element is made by the first case. The second pass shows that the cases
  // without physics in between have not displaced it.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      probe.waveSpeedBySubConfig = c.speeds;
      probe.waveSpeedCalls = 0;
      pc.desc.setFlag(c.flag);
      // A value that none of the cases expects, so a result left from the previous case cannot
      // pass.
      pc.maxWaveSpeed = -1.0;
      EXPECT_EQ(pc.computeMaxWaveSpeed(tri), c.computed) << c.name;
      EXPECT_EQ(pc.maxWaveSpeed, c.expected) << c.name;
      EXPECT_EQ(probe.waveSpeedCalls, c.calls) << c.name;
      // The element of descriptor 1 (two physics) is made at its first ask and kept; no later
      // ask, of any descriptor, makes or destroys one.
      EXPECT_EQ(probe.made, made + 2) << c.name << ", pass " << pass;
      // Nothing is destroyed between asks: the two physics live until the reset below.
      EXPECT_EQ(probe.destroyed, destroyed) << c.name << ", pass " << pass;
    }
  }
  // The run's reset frees the kept element.
  bool reset = false;
  for (const StateResetEntry& entry : registeredStateResets())
    if (entry.name == "descriptor wave-speed elements") {
      entry.reset();
      reset = true;
    }
  ASSERT_TRUE(reset);
  // The kept element had two physics, and both go with it.
  EXPECT_EQ(probe.destroyed, destroyed + 2);
}

// Two cells of one descriptor in different materials (the speed follows x), asked in turn: the
// physics keeps its first answer for its element's life, as the electromagnetic one does, yet the
// element kept for the descriptor answers each cell with its own speed.
TEST_F(ElementTest, KeptWaveSpeedElementGivesEachCellItsOwnMaterialsSpeed) {
  ElementRun run(1, true);
  registerPhysicsCore();
  registerPhysicsElement();
  qbtest::ScalarPhysicsProbe& probe = qbtest::scalarPhysicsProbe();
  // The limit of 5 lies between the two triangles, whose x runs from 0 to 1 and from 10 to 11. All
  // vertices of one cell therefore give the same speed.
  probe.waveSpeedOfX = [](double x) { return x < 5.0 ? 1.5 : 4.0; };
  // Makes the test physics hold on to its first answer, which would give the fast cell 1.5 as well
  // if nothing cleared it between the asks.
  probe.keepsWaveSpeed = true;
  const double slow[3][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
  const double fast[3][2] = {{10.0, 0.0}, {11.0, 0.0}, {10.0, 1.0}};
  PhysicsComplex slowMesh = PhysicsComplex::triangleAt(slow, 1);
  PhysicsComplex fastMesh = PhysicsComplex::triangleAt(fast, 100);
  struct Cell {
    const char* name;
    CellH cell;
    double speed;
  };
  const Cell cells[] = {{"slow", slowMesh.top(0), 1.5}, {"fast", fastMesh.top(0), 4.0}};
  const int made = probe.made;
  int asks = 0;
  // The second pass asks the slow cell again after the fast one, so a speed that sticks is noticed
  // in that direction too.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Cell& c : cells) {
      PhyCell& pc = PhysicsComplex::physicsCell(c.cell);
      pc.desc.setFlag(1);
      pc.maxWaveSpeed = -1.0;
      EXPECT_TRUE(pc.computeMaxWaveSpeed(c.cell)) << c.name << ", pass " << pass;
      EXPECT_EQ(pc.maxWaveSpeed, c.speed) << c.name << ", pass " << pass;
      ++asks;
      // The physics has to drop its stored values once for each ask. This is what allows one
      // element to serve cells of different materials.
      EXPECT_EQ(probe.cellValuesForgotten, asks) << c.name << ", pass " << pass;
    }
  }
  // One element (one physics) served every ask.
  EXPECT_EQ(probe.made, made + 1);
}

TEST_F(ElementTest, ChainingStopsForAnElementWithoutPhysics) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, naturalM);
  // createPhysicsObjects was left out on purpose. The message names the descriptor by its flag, f1
  // for descriptor 1.
  QB_EXPECT_FATAL(element.chainDofLayouts(),
                  "the element of descriptor f1 has no physics to number the degrees of freedom "
                  "of\n");
}

TEST_F(ElementTest, RunConfigurationCellWaveSpeedsComeFromADescriptorOnlyElement) {
  ElementRun run(1, true, 2);
  run.setPhysicsSet(1, {{0, qbtest::kScalarTestPhysicsType}, {1, qbtest::kScalarTestPhysicsType}},
                    true);
  registerPhysicsElement();
  qbtest::scalarPhysicsProbe().waveSpeedBySubConfig = {{0, 2.5}, {1, 0.75}};
  // The step is taken from the table of the run set-up, so it has to be filled in by the
  // registration above before it is called.
  auto speedsOf = phyConfigSetupSteps().cellWaveSpeeds;
  ASSERT_NE(speedsOf, nullptr);
  std::vector<std::pair<int, double>> speeds;
  // An empty descriptor and one without a physics set both give false and add nothing to the list.
  EXPECT_FALSE(speedsOf(run.config(), 12, GPDescriptor(), 2, speeds));
  EXPECT_FALSE(speedsOf(run.config(), 12, qbtest::descriptorOf(7), 2, speeds));
  EXPECT_TRUE(speeds.empty());
  EXPECT_TRUE(speedsOf(run.config(), 12, qbtest::descriptorOf(1), 2, speeds));
  // The speeds are returned for each sub-configuration. The largest is not picked here, unlike in
  // computeMaxWaveSpeed.
  EXPECT_EQ(speeds, (std::vector<std::pair<int, double>>{{0, 2.5}, {1, 0.75}}));
  // The elements it made are gone.
  EXPECT_EQ(qbtest::scalarPhysicsProbe().made, qbtest::scalarPhysicsProbe().destroyed);
  // The run set-up fills the derived-quantity tables in its fifth table fill.
  PhyDerivedValueOp = {};
  // The table of operators was emptied just before, so the entry found after the call must have
  // been put there by this fill. Index 4 is the fifth.
  ASSERT_NE(nullptr, phyConfigSetupSteps().tableFills[4]);
  phyConfigSetupSteps().tableFills[4]();
  EXPECT_NE(nullptr, PhyDerivedValueOp[Div]);
}

TEST_F(ElementTest, DestroyingTheElementUnlinksItsInteriorMeshCells) {
  ElementRun run(1, true);
  PhysicsComplex mesh = PhysicsComplex::triangle();
  auto element = std::make_unique<PhyElementBase>();
  element->initFromCells({mesh.top(0)}, 0, naturalM);
  qbtest::linkElementCells(*element, 0);
  // Confirms that the link exists before the element goes; otherwise the last check would hold
  // without any unlinking.
  EXPECT_EQ(PhysicsComplex::physicsCell(mesh.top(0)).i2e.peb, element.get());
  element.reset();
  // The mesh outlives the element here. Without the unlinking its physics cell would keep a
  // pointer to a destroyed element.
  EXPECT_FALSE(PhysicsComplex::physicsCell(mesh.top(0)).i2e.hasElement());
}

TEST_F(ElementTest, MeshCellsGoingFirstReleaseTheirInteriorCells) {
  ElementRun run(1, true);
  // Declared outside the block so that the mesh is destroyed first, the reverse of the test above.
  PhyElementBase element;
  {
    PhysicsComplex mesh = PhysicsComplex::triangle();
    element.initFromCells({mesh.top(0)}, 0, naturalM);
    qbtest::linkElementCells(element, 0);
  }
  EXPECT_EQ(element.interiorCellsBase[0], nullptr);
  // The slot becomes null but is not removed, so count and list still agree when the element is
  // destroyed. Code that walks the interior cells has to expect null entries.
  EXPECT_EQ(element.numInteriorCellsBase, 1);
  // Its facet cells no longer point at the released cell.
  for (const PhyElementBaseFacet* f : element.facetCellsBase) EXPECT_EQ(f->eInteriorBase, nullptr);
}

}  // namespace

// What points read of an element: its cells as blocks hold them (element, descriptor, geometry
// cell and facet index), its basis mode, and its geometry summary: the basis-coordinate maps, the
// size, base time, length in time, reference segment and the physics' sub-configurations.
TEST_F(ElementTest, PointsReachTheElementCellsAndGeometrySummary) {
  ElementRun run(2, true);
  registerPhysicsCore();
  PhysicsComplex mesh = PhysicsComplex::tetrahedron();
  PhyPatch patch;
  PhyElementBase element;
  element.initFromCells({mesh.top(0)}, 0, scaledCartM);
  element.setupGeometry(&patch);
  // Not needed for the geometry; it is for the sub-configuration indices read at the end of the
  // test.
  element.createPhysicsObjects();
  EXPECT_EQ(element.basisMode(), scaledCartM);

  const PhyElementCellAccess* interior = element.elementCellAccess(true, 0);
  ASSERT_EQ(interior, element.interiorCellsBase[0]);
  EXPECT_EQ(interior->element(), &element);
  EXPECT_EQ(interior->geometryCell(), mesh.top(0));
  // An interior cell is no facet and answers -1.
  EXPECT_EQ(interior->facetIndex(), -1);
  EXPECT_EQ(interior->descriptor(), &PhysicsComplex::physicsCell(mesh.top(0)).desc);
  // Positions outside the list, on either side, give null and do not stop.
  EXPECT_EQ(element.elementCellAccess(true, 1), nullptr);
  EXPECT_EQ(element.elementCellAccess(true, -1), nullptr);
  ASSERT_EQ(element.numFacetCellsBase, 4);
  for (int i = 0; i < 4; ++i) {
    const PhyElementCellAccess* facet = element.elementCellAccess(false, i);
    ASSERT_EQ(facet, element.facetCellsBase[static_cast<std::size_t>(i)]);
    EXPECT_EQ(facet->element(), &element);
    // For a facet this is the element cell it bounds, not the mesh facet itself. The facet number
    // tells which side of that cell is meant.
    EXPECT_EQ(facet->geometryCell(), mesh.top(0));
    EXPECT_EQ(facet->facetIndex(), element.facetCellsBase[static_cast<std::size_t>(i)]->facetIndexBase);
    // A side block reads the material of the element cell it bounds, not the facet's own
    // descriptor (boundary flags; one descriptor for both sides of an interface).
    EXPECT_EQ(facet->descriptor(), &PhysicsComplex::physicsCell(mesh.top(0)).desc);
  }
  EXPECT_EQ(element.elementCellAccess(false, 4), nullptr);

  // The unit tetrahedron in (x, y, t): centroid 1/4, unit spans.
  const std::vector<double> X{0.5, 0.25, 0.75};
  QuadPointCrd q;
  // The centroid is subtracted and the spans are all 1, so X = (0.5, 0.25, 0.75) gives (0.25, 0,
  // 0.5).
  element.globalToBasisCrd(X, q);
  ASSERT_EQ(q.alphaB.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(q.alphaB[static_cast<std::size_t>(i)], X[i] - 0.25);
  std::vector<double> back;
  element.basisCrdToGlobal(q, back);
  // The map back has to undo the shift and return the starting point.
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(back[static_cast<std::size_t>(i)], X[i]);
  VECTOR space;
  double time = 0.0;
  // Splits the shifted point into space and time: the last coordinate, 0.75 - 0.25 = 0.5, is
  // returned as the time and the others go into space.
  EXPECT_DOUBLE_EQ(element.evaluateGeometry(X, space, time), 1.0);
  EXPECT_DOUBLE_EQ(space(0), 0.25);
  EXPECT_DOUBLE_EQ(time, 0.5);
  EXPECT_EQ(element.geometrySpaceDim(), 2);
  EXPECT_DOUBLE_EQ(element.geometrySize(), 1.0);
  EXPECT_DOUBLE_EQ(element.geometryBaseTime(), 0.0);
  EXPECT_DOUBLE_EQ(element.geometryTimeLength(), 1.0);
  std::vector<double> A, B;
  element.referenceSegment(A, B);
  ASSERT_EQ(A.size(), 2u);
  // The segment has space coordinates only. Its length √2 is that of the edge from (1, 0) to (0,
  // 1).
  EXPECT_DOUBLE_EQ(std::hypot(B[0] - A[0], B[1] - A[1]), std::sqrt(2.0));
  std::vector<int> indices;
  element.physicsSubConfigIndices(indices);
  EXPECT_EQ(indices, std::vector<int>{0});
}
