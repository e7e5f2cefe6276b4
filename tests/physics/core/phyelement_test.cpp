// The quadrature record of an element's projections, built over the geometric cells of
// integration cells.
#include "physics/core/phyelement.h"

#include <vector>

#include <gtest/gtest.h>

#include "numerics/phyintcell.h"
#include "support/testsupport.h"

using namespace qb;

// The code for the precomputed tables: the dimension of a single cell set in mode 1, else -2 (-1
// for no sets); everything else starts empty whatever the list.
TEST(PhyQuadBasisDataTest, CellSetListGivesCountModeAndTableCode) {
  PhyIntCellBASE intCell;
  auto setOfDim = [&](int dim) {
    GeomCellSet set(intCell, newMesh::CellH());
    set.dim = dim;
    return set;
  };
  GeomCellSet tet = setOfDim(3), tri = setOfDim(2), point = setOfDim(0), tooHigh = setOfDim(5);
  const struct {
    const char* name;
    std::vector<GeomCellSet*> sets;
    int mode;
    int code;
  } cases[] = {
      {"one tetrahedron, reference measure", {&tet}, 1, 3},
      {"one point, reference measure", {&point}, 1, 0},
      {"two sets", {&tet, &tri}, 1, -2},
      {"one set, physical measure", {&tet}, 2, -2},
      {"one set of a dimension above 4", {&tooHigh}, 1, -2},
      {"a set above 4 and then another", {&tooHigh, &tet}, 1, -2},
      {"no sets", {}, 1, -1},
      {"no sets, another mode", {}, 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PhyQuadBasisData q(c.sets, c.mode);
    EXPECT_EQ(q.precomputeCellDim, c.code);
    EXPECT_EQ(q.numIntCells, static_cast<int>(c.sets.size()));
    EXPECT_EQ(q.geomCellSets, c.sets);
    EXPECT_TRUE(q.intCellList.empty());
    EXPECT_EQ(static_cast<int>(q.intType), c.mode);
    EXPECT_EQ(q.integrationOrder, -1);
    EXPECT_EQ(q.numQuad, 0);
    EXPECT_EQ(q.numQuadPts(), 0);
    EXPECT_TRUE(q.quadPointCell.empty());
    EXPECT_EQ(q.quadWeights.size(), 0);
  }
  EXPECT_EQ(qbtest::stopMessageOf([] { PhyQuadBasisData q({nullptr}, 1); }),
            "a quadrature over cell sets was given a null cell set\n");
  // Points come only from sets that carry a simplex geometry.
  PhyQuadBasisData q({&tri}, 1);
  EXPECT_EQ(qbtest::stopMessageOf([&q] { q.setIntegrationOrder(2); }),
            "a quadrature over cell sets needs sets built with a simplex geometry\n");
}
