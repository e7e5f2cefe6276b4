/*
 * Checks the per-facet storage of a geometry interface and its text dump. One resize call sets the
 * lengths of the facet arrays, after which the tests write entries directly by index. The dump
 * test fills each block by hand and compares the whole stream output as one string, so a changed
 * tab, blank line or block order fails it.
 */
#include "physics/core/phygeominterface.h"

#include <sstream>

#include <gtest/gtest.h>

using namespace qb;

TEST(PhyGeomInterface, NewInterfaceHasNoFacetsAndTheGlobalFrame) {
  const PhyGeomInterface geom;
  EXPECT_TRUE(geom.localCoordSameAsGlobal);
  EXPECT_FALSE(geom.hasLocalCoord);
  EXPECT_EQ(geom.omega2Alpha, 1.0);
  EXPECT_TRUE(geom.localCoordBasis.empty());
  EXPECT_TRUE(geom.facet_perfectMatch2IntCell.empty());
  EXPECT_TRUE(geom.facet_scaleFromFacet2IntCellsdx.empty());
  EXPECT_TRUE(geom.facet_dForms.empty());
  EXPECT_TRUE(geom.picFInfo.flags.empty());
  EXPECT_EQ(geom.picFInfo.index, -1);
}

TEST(PhyGeomInterface, ResizeKeepsEntriesAndFillsNewOnes) {
  PhyGeomInterface geom;
  geom.resizeFacets(1, 1);
  geom.facet_perfectMatch2IntCell[0] = true;
  geom.facet_scaleFromFacet2IntCellsdx[0] = 2.5;
  geom.facet_dForms[0].sdxAll_mag = 7.0;
  // The first size governs the match flags and scale factors, the second the forms, so growing
  // from (1, 1) to (3, 2) adds two zero entries to the former and one to the latter.
  geom.resizeFacets(3, 2);
  EXPECT_EQ(geom.facet_perfectMatch2IntCell, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(geom.facet_scaleFromFacet2IntCellsdx, (std::vector<double>{2.5, 0.0, 0.0}));
  ASSERT_EQ(geom.facet_dForms.size(), 2u);
  EXPECT_EQ(geom.facet_dForms[0].sdxAll_mag, 7.0);
  EXPECT_EQ(geom.facet_dForms[1].sdxAll_mag, 0.0);
  geom.resizeFacets(0, 0);
  EXPECT_TRUE(geom.facet_perfectMatch2IntCell.empty() && geom.facet_dForms.empty());
}

TEST(PhyGeomInterface, TextWritesEveryBlockInOrder) {
  PhyGeomInterface geom;
  geom.localCoordSameAsGlobal = false;
  geom.hasLocalCoord = true;
  geom.omega2Alpha = 0.5;
  geom.picFInfo.flags = {0, 2};
  geom.resizeFacets(1, 1);
  geom.facet_perfectMatch2IntCell[0] = true;
  geom.facet_scaleFromFacet2IntCellsdx[0] = 2.0;
  PhyFacetForm& form = geom.facet_dForms[0];
  form.sdxAll.resize(2);
  // The comma list fills existing entries in order, so the resize has to come first.
  form.sdxAll = 1.0, 0.0;
  VECTOR space(1), time(1);
  space = 1.0;
  time = 0.0;
  form.sdxi = {space, time};
  form.sdxi_mag = {0.0, 0.0};
  // Replaces the zero placeholders: the parts (1) and (0) get magnitudes 1 and 0, and the whole
  // (1, 0) gets 1.
  form.computeMagnitudes();
  geom.localCoordBasis = {{1.0, 0.0}, {0.0, 1.0}};

  std::ostringstream out;
  out << geom;
  // Lists print their count before their entries; the picFInfo block shows its flags but not its
  // index.
  EXPECT_EQ(out.str(),
            "localCoordSameAsGlobal\t0\thasLocalCoord\t1\tomega2Alpha\t0.5\n"
            "picFInfo\t\nsz\t2\n0\n2\n\n"
            "facet_perfectMatch2IntCell\n\nsz\t1\n1\n\n"
            "facet_scaleFromFacet2IntCellsdx\n\nsz\t1\n2\n\n"
            "facet_dForms\n\nsz\t1\n"
            "sdxAll\t2\n [         1         0  ]\tsdxAll_mag\t1\tnum\t2\tsdxi,sdxi_mag\n"
            "1\n [         1  ]\tm\t1\n"
            "1\n [         0  ]\tm\t0\n"
            "\n\n"
            "localCoordBasis\n\nsz\t2\n\nsz\t2\n1\n0\n\n\nsz\t2\n0\n1\n\n\n");
}
