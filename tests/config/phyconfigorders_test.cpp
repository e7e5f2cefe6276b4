/*
 * Tests how a run configuration goes from mesh nodes to a scaled domain and then to its element
 * orders. Nodes are written to small mesh files, read into a PhyConfig and turned into a box, its
 * extents and a size normalizer; computeXScale then scales that box and passes the material bounds
 * on through getStatDomainSettings. A second group drives setUpOrders, which clamps the requested
 * orders, holds them against the integration rules and builds the precompute tables. The script
 * instance, the setup hooks and the domain settings belong to the process, so the fixtures reset
 * process state around each of their tests.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "functions/startupglobals.h"
#include "numerics/lincoordtransform.h"
#include "numerics/phygauss.h"
#include "numerics/phyprecompute.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Start values of an empty box: the minimum corner begins at the largest double and the maximum
// corner at the lowest, so the first node read replaces both. A component that still holds them
// has taken in no coordinate.
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kLowest = std::numeric_limits<double>::lowest();

// Resets on both sides of a test, so that neither a test that ran earlier in the process nor one
// that follows can pass its globals on.
class RunOrdersTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

// A mesh file: the counts line, then one "id x y z t" line per node.
void writeMesh(const std::string& name, const std::vector<std::vector<double>>& nodes,
               const std::vector<std::int64_t>& ids) {
  // The node count leads the line and the other three counts are written as zero, so the file
  // describes nodes alone.
  std::string text = std::to_string(nodes.size()) + " 0 0 0\n";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // ids runs parallel to nodes and must be at least as long, since it is indexed by node without
    // a check.
    text += std::to_string(ids[i]);
    // std::to_string writes six decimals, so coordinates in these tests have to be exact at that
    // precision for the equality checks to hold after reading.
    for (double v : nodes[i]) text += " " + std::to_string(v);
    text += "\n";
  }
  qbtest::writeFile(name, text);
}

// A configuration of the given space dimension whose nodes are read from a two-node mesh with
// the given corners.
void readTwoNodeBox(PhyConfig& config, int spaceDim, const std::vector<double>& low,
                    const std::vector<double>& high) {
  writeMesh("box.mesh", {low, high}, {1, 2});
  config.coordMng.spaceDim = spaceDim;
  config.m_strInputGeometryFileName = "box.mesh";
  config.readNodeCoordinates();
}

// ---- node coordinates and domain size ----

TEST_F(RunOrdersTest, NodesGiveTheBoxAndTheDomainSize) {
  // The second id, 5000000000, does not fit in 32 bits, so a reader that narrows ids would lose
  // this node or file it under another key.
  writeMesh("plane.mesh", {{0, 0, 0, 0}, {2, 1, 0, 0.5}, {-1, 3, 0, 0}}, {5, 5000000000LL, 9});
  PhyConfig config;
  config.m_strInputGeometryFileName = "plane.mesh";
  config.readNodeCoordinates();
  ASSERT_EQ(config.nodeCoordinates.size(), 3u);
  const std::array<double, 4> expected{2.0, 1.0, 0.0, 0.5};
  EXPECT_EQ(config.nodeCoordinates.at(5000000000LL), expected);
  // The second node carries t = 0.5, yet the fourth component keeps its start value: time is
  // stored with the node but is not folded into the box.
  EXPECT_EQ(config.meshMinCorner, (std::vector<double>{-1.0, 0.0, 0.0, kMax}));
  EXPECT_EQ(config.meshMaxCorner, (std::vector<double>{2.0, 3.0, 0.0, kLowest}));

  // The nodes lie in the x-y plane: no z extent, so the smallest extent is 0.
  config.phy_hp_flags.hp_hNormalizerFactor = 2.0;
  struct Case {
    int sizeOption;
    double normalizer;
  };
  // The x and y extents are both 3 and z is 0. Option 0 multiplies the factor 2 by the box
  // diagonal, sqrt(9 + 9 + 0) = sqrt(18), and option 1 multiplies it by the largest extent, 3.
  // Both passes use the same configuration, so a repeated call must recompute and not accumulate.
  for (const Case& c : {Case{0, 2.0 * std::sqrt(18.0)}, Case{1, 2.0 * 3.0}}) {
    config.phy_hp_flags.hp_sizeOpt = c.sizeOption;
    config.computeDomainSize();
    // The fourth extent is 0 although its corners still hold the start values; subtracting those
    // would overflow.
    EXPECT_EQ(config.meshExtent, (std::vector<double>{3.0, 3.0, 0.0, 0.0}));
    EXPECT_DOUBLE_EQ(config.maxMeshExtent, 3.0);
    EXPECT_DOUBLE_EQ(config.minMeshExtent, 0.0);
    EXPECT_NEAR(config.hp_hNormalizer, c.normalizer, 1e-12) << c.sizeOption;
  }
}

// The mesh file is not written here, and reading it yields no nodes instead of a stop. The corners
// keep their start values until computeDomainSize replaces the three space components by zero,
// which keeps huge sentinel numbers out of the extents and the normalizer.
TEST_F(RunOrdersTest, AMeshWithoutNodesZeroesTheBox) {
  PhyConfig config;
  config.m_strInputGeometryFileName = "absent.mesh";
  config.readNodeCoordinates();
  EXPECT_TRUE(config.nodeCoordinates.empty());
  EXPECT_EQ(config.meshMinCorner[0], kMax);
  config.computeDomainSize();
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(config.meshMinCorner[k], 0.0);
    EXPECT_EQ(config.meshMaxCorner[k], 0.0);
    EXPECT_EQ(config.meshExtent[k], 0.0);
  }
  EXPECT_EQ(config.hp_hNormalizer, 0.0);
}

// The three texts fail at different points: a coordinate that is not a number, a file that ends
// before the promised second node so that its id cannot be read, and a negative count that is
// refused before a node is read.
TEST_F(RunOrdersTest, AMalformedNodeLineStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {Case{"2 0 0 0\n1 0 0 0 0\n2 0 x 0 0\n", "invalid file format for reading double\n"},
                        Case{"2 0 0 0\n1 0 0 0 0\n", "invalid file format for reading integer\n"},
                        Case{"-3 0 0 0\n", "negative node count -3 in mesh file m.mesh\n"}}) {
    qbtest::writeFile("m.mesh", c.text);
    PhyConfig config;
    config.m_strInputGeometryFileName = "m.mesh";
    EXPECT_EQ(qbtest::stopMessageOf([&] { config.readNodeCoordinates(); }), c.message) << c.text;
  }
}

// ---- uniform mesh data ----

TEST_F(RunOrdersTest, ElementSizeComesFromTheMeshName) {
  struct Case {
    const char* mesh;
    double h;
  };
  // The size is one over the number that ends the name, 1 / 16 = 0.0625, and a trailing _N is
  // skipped first. A missing or zero number, text in its place, or a name that does not begin with
  // C gives -1. The name C3_8 still reports dimension 2, because the dimension comes from the
  // coordinate settings and not from the name.
  for (const Case& c : {Case{"inputMesh/C2_16.meshn", 0.0625}, Case{"inputMesh/C2_16_N.meshn", 0.0625},
                        Case{"C3_8.meshn", 0.125}, Case{"inputMesh/C2.meshn", -1.0},
                        Case{"inputMesh/D2_16.meshn", -1.0}, Case{"C2_x.meshn", -1.0},
                        Case{"C2_0.meshn", -1.0}, Case{"C2_N.meshn", -1.0}}) {
    PhyConfig config;
    config.coordMng.spaceDim = 2;
    config.m_strInputGeometryFileName = c.mesh;
    int dimension = 0, p = 0;
    double h = 0.0;
    config.getUniformMeshData(dimension, h, p);
    EXPECT_EQ(h, c.h) << c.mesh;
    EXPECT_EQ(dimension, 2) << c.mesh;
    EXPECT_EQ(p, -1) << c.mesh << ": no order source";
  }
}

// The mesh name would give h = 1 / 8 and the maker would give order 4; both sources are filled in
// so that the -1 results can come from the adaptive switch alone.
TEST_F(RunOrdersTest, AnAdaptiveRunKeepsItsDimensionButNoSizeOrOrder) {
  PhyConfig config;
  config.adaptive = true;
  config.coordMng.spaceDim = 3;
  config.m_strInputGeometryFileName = "C3_8.meshn";
  config.phyConfMaker.version = 2;
  config.phyConfMaker.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>());
  config.phyConfMaker.subConfigMakers[0]->pOrder = 4;
  int dimension = 0, p = 0;
  double h = 0.0;
  config.getUniformMeshData(dimension, h, p);
  EXPECT_EQ(dimension, 3);
  EXPECT_EQ(h, -1.0);
  EXPECT_EQ(p, -1);
}

TEST_F(RunOrdersTest, TheOrderComesFromTheGeneratedScriptThenTheInstance) {
  configMakerInstance.found = true;
  // The two lists are parallel: pOrder is the second group name, so its value is the second
  // alternative, 6.
  configMakerInstance.groupNames = {"wmax", "pOrder"};
  configMakerInstance.alternatives = {"2.5", "6"};
  struct Case {
    int version;
    int makerOrder;
    int p;
  };
  // With version 2 the first sub-configuration maker decides, and its order 100 yields -1 without
  // falling back to the instance's 6. With version 0 or -1 the maker's 4 is ignored and the
  // instance supplies 6.
  for (const Case& c : {Case{2, 4, 4}, Case{2, 100, -1}, Case{0, 4, 6}, Case{-1, 4, 6}}) {
    PhyConfig config;
    config.m_strInputGeometryFileName = "C2_4.meshn";
    config.phyConfMaker.version = c.version;
    config.phyConfMaker.subConfigMakers.push_back(std::make_unique<PhySubConfigMaker>());
    config.phyConfMaker.subConfigMakers[0]->pOrder = c.makerOrder;
    int dimension = 0, p = 0;
    double h = 0.0;
    config.getUniformMeshData(dimension, h, p);
    EXPECT_EQ(p, c.p) << c.version << " " << c.makerOrder;
    EXPECT_EQ(h, 0.25);
  }
}

// ---- coordinate scale ----

struct CellSpeeds {
  bool builds;
  std::vector<std::pair<int, double>> speeds;
};
// The hook is a free function with no object of its own, so its prepared answers and the record of
// its calls live in globals that the fixture clears before each test.
std::map<std::int64_t, CellSpeeds> gCellSpeeds;
std::vector<std::pair<std::int64_t, int>> gAsked;
std::vector<int> gDescriptorFlags;

bool fakeCellWaveSpeeds(PhyConfig&, std::int64_t id, const GPDescriptor& descriptor,
                        int dimension, std::vector<std::pair<int, double>>& speeds) {
  gAsked.emplace_back(id, dimension);
  gDescriptorFlags.push_back(descriptor.getFlag());
  // at() throws for a cell that has no prepared answer, so an unexpected id fails the test instead
  // of passing as a cell without speeds.
  const CellSpeeds& cell = gCellSpeeds.at(id);
  // The call is already recorded at this point, and speeds stays untouched when the cell has no
  // element.
  if (!cell.builds) return false;
  speeds = cell.speeds;
  return true;
}

// Adds a fake wave-speed hook to the reset fixture, so that scale factors can be worked out by
// hand without building elements.
class XScaleTest : public RunOrdersTest {
protected:
  void SetUp() override {
    // The base reset goes first, so that nothing it restores can undo the hook installed below.
    RunOrdersTest::SetUp();
    gCellSpeeds.clear();
    gAsked.clear();
    gDescriptorFlags.clear();
    phyConfigSetupSteps().cellWaveSpeeds = &fakeCellWaveSpeeds;
  }
  // A box [0, 4] x [0, 2] x [0, 1] with cells 1 to 3.
  void fill(PhyConfig& config) {
    config.meshMinCorner = {0.0, 0.0, 0.0, kMax};
    config.meshMaxCorner = {4.0, 2.0, 1.0, kLowest};
    // The ids are given out of order so that the order of the hook calls is a real check. Cell 2
    // has dimension 1, and cell 3 is the one with a descriptor flag.
    config.cellDimension = {{3, 2}, {1, 2}, {2, 1}};
    GPDescriptor flagged;
    flagged.setFlag(7);
    config.cellDescriptor[3] = flagged;
    config.finalTime = 2.0;
    gCellSpeeds[1] = {true, {{0, 3.0}}};
    // Speed 100 would dominate the maximum if the speeds of a cell without element were counted.
    gCellSpeeds[2] = {false, {{0, 100.0}}};
    gCellSpeeds[3] = {true, {{0, 2.0}, {1, 5.0}}};
  }
};

TEST_F(XScaleTest, NegativeSpecificationsResolveFromTheWaveSpeed) {
  PhyConfig config;
  fill(config);
  // A negative entry asks for a factor derived from the wave speed, while the positive entries are
  // taken as they stand.
  config.subConfigXScaleSpecs[0] = {-1.0, 0.5, 1.0, 1.0};
  config.computeXScale();

  // Cells in id order, each with its descriptor (empty when it has none) and dimension + 1.
  EXPECT_EQ(gAsked, (std::vector<std::pair<std::int64_t, int>>{{1, 3}, {2, 2}, {3, 3}}));
  EXPECT_EQ(gDescriptorFlags, (std::vector<int>{0, 0, 7}));
  // The cell without element counts for nothing.
  EXPECT_EQ(config.subConfigMaxWaveSpeed, (std::map<int, double>{{0, 3.0}, {1, 5.0}}));
  // The overall maximum is 5, but the factor below uses sub-configuration 0's own maximum, the
  // larger of 3 and 2. With 5 it would come out as 1 x 2 x 5 / 4 = 2.5.
  EXPECT_EQ(config.maxWaveSpeed, 5.0);
  // -1 x T x c / extent = 1 x 2 x 3 / 4.
  EXPECT_DOUBLE_EQ(config.subConfigXScaleSpecs[0][0], 1.5);
  EXPECT_EQ(config.xScale, (std::vector<double>{1.5, 0.5, 1.0, 1.0}));
  // The box is scaled in place: 4 x 1.5 = 6 along x and 2 x 0.5 = 1 along y, and the extents
  // follow from the new corners.
  EXPECT_EQ(config.meshMaxCorner[0], 6.0);
  EXPECT_EQ(config.meshMaxCorner[1], 1.0);
  EXPECT_EQ(config.meshExtent, (std::vector<double>{6.0, 1.0, 1.0, 0.0}));
}

TEST_F(XScaleTest, TheScriptScaleAppliesOnceAndPrintsOncePerProcess) {
  testing::internal::CaptureStdout();
  {
    PhyConfig config;
    fill(config);
    config.xScale = {2.0, 1.0, 1.0, 1.0};
    config.computeXScale();
    EXPECT_EQ(config.xScale, (std::vector<double>{2.0, 1.0, 1.0, 1.0}));
    // An extent of 8 is 4 x 2; applying the factor a second time would give 16.
    EXPECT_EQ(config.meshExtent, (std::vector<double>{8.0, 2.0, 1.0, 0.0}));
  }
  {
    PhyConfig config;
    fill(config);
    config.computeXScale();
  }
  // Two configurations were computed but the text holds a single block: the size 4, then the four
  // factors one per line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "xScale\t\nsz\t4\n2\n1\n1\n1\n\n");
}

TEST_F(XScaleTest, ScaleStopsWhereItCannotBeResolved) {
  {
    PhyConfig config;
    fill(config);
    // Sub-configuration 1 does have a wave speed, 5 from cell 3, so the flat z direction is the
    // one thing that keeps the factor from being resolved: it would be a division by zero.
    config.meshMaxCorner[2] = 0.0;
    config.subConfigXScaleSpecs[1] = {1.0, 1.0, -2.0, 1.0};
    EXPECT_EQ(qbtest::stopMessageOf([&] { config.computeXScale(); }),
              "the coordinate scale factor of direction 2 of sub-configuration 1 needs a mesh "
              "that extends along that direction\n");
  }
  // The hook is process-wide, so clearing it affects configurations made from here on; the next
  // test's SetUp installs it again.
  phyConfigSetupSteps().cellWaveSpeeds = nullptr;
  PhyConfig config;
  fill(config);
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.computeXScale(); }),
            "the wave speeds of the mesh cells are not available\n");
}

// ---- material box ----

TEST_F(XScaleTest, TheMaterialBoxIsTheScaledMeshBox) {
  PhyConfig config;
  readTwoNodeBox(config, 2, {0, 0, 0, 0}, {2, 1, 0, 0});
  // Drops the coordinate transformation, so that the material box has to come from the scaled mesh
  // box directly: 2 x 3 = 6 along x and 1 along y.
  config.x2XTransform.reset();
  config.xScale = {3.0, 1.0, 1.0, 1.0};
  config.computeXScale();
  EXPECT_EQ(config.materialMinCorner, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(config.materialMaxCorner, (std::vector<double>{6.0, 1.0}));
  const StatDomainSettings& domain = getStatDomainSettings();
  EXPECT_EQ(domain.numCoordinateComponents, 2);
  EXPECT_EQ(domain.materialDomainBounds,
            (std::vector<std::vector<double>>{{0.0, 6.0}, {0.0, 1.0}}));
}

TEST_F(XScaleTest, ARotatingTransformationTurnsTheMaterialBox) {
  PhyConfig config;
  readTwoNodeBox(config, 2, {0, 0, 0, 0}, {2, 1, 0, 0});
  // A quarter turn about the origin, then a shift by (10, 20): (x, y) -> (10 - y, 20 + x).
  x2X& transform = *config.x2XTransform;
  transform.dim = 2;
  // acos(-1) is pi, so this is a quarter turn. Its cosine is not exactly zero in floating point,
  // which is why the bounds below are compared with a tolerance.
  transform.theta = std::acos(-1.0) / 2.0;
  transform.hasRotation = true;
  transform.X0 = {10.0, 20.0, 0.0};
  config.computeXScale();
  ASSERT_EQ(config.materialMinCorner.size(), 2u);
  // Corner (0, 0) goes to (10, 20) and corner (2, 1) to (9, 22). The turn swaps which corner
  // supplies the x minimum, so the bounds must be sorted again after the mapping.
  EXPECT_NEAR(config.materialMinCorner[0], 9.0, 1e-12);
  EXPECT_NEAR(config.materialMaxCorner[0], 10.0, 1e-12);
  EXPECT_NEAR(config.materialMinCorner[1], 20.0, 1e-12);
  EXPECT_NEAR(config.materialMaxCorner[1], 22.0, 1e-12);
  const StatDomainSettings& domain = getStatDomainSettings();
  ASSERT_EQ(domain.materialDomainBounds.size(), 2u);
  EXPECT_NEAR(domain.materialDomainBounds[0][0], 9.0, 1e-12);
  EXPECT_NEAR(domain.materialDomainBounds[1][1], 22.0, 1e-12);
}

// The component count stays 2, as in the two-dimensional case, while the bounds grow to one pair
// per space direction. Code that sizes the bounds by the component count would drop z.
TEST_F(XScaleTest, ThreeDimensionsGiveThreeBoundsAndTwoComponents) {
  PhyConfig config;
  readTwoNodeBox(config, 3, {0, 0, 0, 0}, {1, 2, 3, 0});
  config.computeXScale();
  const StatDomainSettings& domain = getStatDomainSettings();
  EXPECT_EQ(domain.numCoordinateComponents, 2);
  EXPECT_EQ(domain.materialDomainBounds,
            (std::vector<std::vector<double>>{{0.0, 1.0}, {0.0, 2.0}, {0.0, 3.0}}));
}

// No mesh is read, so the corners hold no real box; publishing bounds from them would hand on
// start values as a domain.
TEST_F(XScaleTest, ARunWithoutNodesLeavesTheMaterialRecordEmpty) {
  PhyConfig config;
  config.coordMng.spaceDim = 2;
  config.computeXScale();
  EXPECT_TRUE(config.materialMinCorner.empty());
  EXPECT_TRUE(getStatDomainSettings().materialDomainBounds.empty());
}

// ---- orders ----

TEST_F(RunOrdersTest, OrdersAreClampedAndBoundTheTables) {
  PhyConfig config;
  config.coordMng.feDimMin = 1;
  config.coordMng.feDimMax = 2;
  // The entries are the factor of p and the constant for the interior, then the same pair for the
  // facets. The factors are raised to at least 2 and the constants to at least 0.
  config.precomputeOrders = {0, -1, 1, -3};
  config.geomBaseEDimOrderMax = {0, 1, 2, 9, 7};
  config.setUpOrders();
  EXPECT_EQ(config.precomputeOrders, (std::array<int, 4>{2, 0, 2, 0}));
  // Orders 1 and 2 are raised to the minimum 3, while 9 and 7 stay. In dimension 4 the interior
  // needs 0 + 2 x 7 = 14, within the rules' 15, and order 8 would need 16.
  EXPECT_EQ(config.geomBaseEDimOrderMax, (std::array<int, 5>{0, 3, 3, 9, 7}))
      << "dimension 4 is at what its rules allow";
  // The list is indexed by dimension and ends at feDimMax; dimension 0 lies below feDimMin and
  // stays 0.
  EXPECT_EQ(config.feOrderMax, (std::vector<int>{0, 3, 3}));
  EXPECT_EQ(config.basisTypeUsed, (std::array<int, 3>{1, 0, 0}));
  ASSERT_NE(config.preCompute, nullptr);
  EXPECT_EQ(config.preCompute->getFeOrderMax(1), 3);
  EXPECT_EQ(config.preCompute->getFeOrderMax(2), 3);
  EXPECT_EQ(config.preCompute->m_feDimMin, 1);
}

TEST_F(RunOrdersTest, AnOrderTheScriptAsksBeyondTheRulesStops) {
  // Tables of such an order would take memory without bound.
  const auto setUp = [] {
    PhyConfig config;
    config.coordMng.feDimMin = 2;
    config.coordMng.feDimMax = 2;
    // Interiors of order 4 + 2 p: the 4-D rules end at 15, so p = 5 there.
    config.precomputeOrders = {2, 4, 2, 0};
    // Order 12 would need 4 + 2 x 12 = 28. The order is the script's own request, above the
    // clamp's minimum, so it is reported as an error instead of being lowered.
    config.geomBaseEDimOrderMax = {0, 3, 3, 3, 12};
    config.setUpOrders();
  };
  // The stop ends the process, so the set-up runs in the child process of a death test and leaves
  // this one's state alone.
  EXPECT_EXIT(setUp(), ::testing::ExitedWithCode(1),
      ::testing::HasSubstr(" : script entry 17 (maximum element orders): the order 12 of "
                           "spacetime dimension 4 is above the supported maximum 5 of the "
                           "precompute orders \n"));
}

// A 2-D run has no four-dimensional cells: the order of that entry is lowered, as one that only the
// clamp raised, while the same order of a dimension the run has still stops.
TEST_F(RunOrdersTest, AnOrderOfADimensionAboveTheRunsCellsIsLowered) {
  const auto setUp = [](int spaceDim, PhyConfig& config) {
    config.coordMng.feDimMin = 2;
    config.coordMng.feDimMax = 2;
    config.coordMng.spaceDimMax = spaceDim;
    // Interiors of order 4 + 2 p: the 4-D rules end at 15, so p = 5 there.
    config.precomputeOrders = {2, 4, 2, 0};
    config.geomBaseEDimOrderMax = {0, 3, 3, 3, 12};
    config.setUpOrders();
  };
  PhyConfig plane;
  setUp(2, plane);
  EXPECT_EQ(plane.geomBaseEDimOrderMax[4], 5);
  EXPECT_EXIT(
      {
        PhyConfig solid;
        setUp(3, solid);
      },
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr("the order 12 of spacetime dimension 4 is above the supported maximum 5"));
}

TEST_F(RunOrdersTest, AnOrderOnlyTheClampRaisedBeyondTheRulesIsLoweredAfterItsReport) {
  PhyConfig config;
  config.coordMng.feDimMin = 2;
  config.coordMng.feDimMax = 2;
  // Interiors of order 10 p: the 2-D rules end at 25, so p = 2 there, below the clamp's 3.
  config.precomputeOrders = {10, 0, 2, 0};
  // The script asks for order 1, which fits at 10; the clamp makes it 3, which needs 30. Since the
  // excess is not the script's doing, the run goes on with order 2, which needs 20.
  config.geomBaseEDimOrderMax = {0, 1, 1, 1, 1};
  testing::internal::CaptureStdout();
  config.setUpOrders();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(config.geomBaseEDimOrderMax[2], 2);
  EXPECT_EQ(config.feOrderMax, (std::vector<int>{0, 0, 2}));
  EXPECT_NE(out.find("max polyOrder for stDim = 2 maxPossible 2 maxNow 3\n"), std::string::npos)
      << out;
}

TEST_F(RunOrdersTest, ABasisOrderBeyondTheRulesStopsNamingItsFile) {
  const auto setUp = [] {
    PhyConfig config;
    config.coordMng.feDimMin = 3;
    config.coordMng.feDimMax = 3;
    // The facets of a 3-D element use the 2-D rules, which end at 25: order 5 needs 4 + 4 x 5 = 24
    // and order 6 needs 28, so the basis order 6 below is one too high.
    config.precomputeOrders = {4, 4, 4, 4};
    auto sub = std::make_unique<PhySubConfig>(pt_SL);
    sub->m_strSubConfigFileName = "solid.txt";
    sub->pFldMaker.resize(1);
    sub->pFldMaker[0].descriptions[0].dim = 3;
    sub->pFldMaker[0].descriptions[0].order = 6;
    // release() hands the object over to the configuration's list, which owns it from here on.
    config.subConf.emplace_back(sub.release());
    config.setUpOrders();
  };
  EXPECT_EXIT(setUp(), ::testing::ExitedWithCode(1),
      ::testing::HasSubstr(" : sub-configuration file solid.txt, field basis 0: the basis order 6 "
                           "is above the supported maximum 5 for spacetime dimension 3 \n"));
}

TEST_F(RunOrdersTest, CellPrintingRaisesTheFacetOrderAndItsBasis) {
  for (bool frequencyRun : {false, true}) {
    PhyConfig config;
    config.coordMng.feDimMin = 2;
    config.coordMng.feDimMax = 2;
    config.runOptions.flags[3] = frequencyRun;
    config.printFlds4Cells.numCellSelPhysInstructions = 1;
    config.printFlds4Cells.basisOrder = 5;
    config.printFlds4Cells.baseType = NATURALPOLY;
    config.setUpOrders();
    // Flag 3 turns the cell-printing request off, so the tables stay those of the 2-D elements.
    // Without it the facet dimension 1 gets the printing order 5, its basis type is marked as
    // used, and the lowest table dimension drops from 2 to 1 to cover the facets.
    if (frequencyRun) {
      EXPECT_EQ(config.feOrderMax, (std::vector<int>{0, 0, 3}));
      EXPECT_EQ(config.basisTypeUsed, (std::array<int, 3>{1, 0, 0}));
      EXPECT_EQ(config.preCompute->m_feDimMin, 2);
    } else {
      EXPECT_EQ(config.feOrderMax, (std::vector<int>{0, 5, 3}));
      EXPECT_EQ(config.basisTypeUsed, (std::array<int, 3>{1, 1, 0}));
      EXPECT_EQ(config.preCompute->m_feDimMin, 1);
    }
  }
}

TEST_F(RunOrdersTest, ElementDimensionsOutsideTheTablesStop) {
  PhyConfig config;
  config.coordMng.feDimMin = 2;
  config.coordMng.feDimMax = 5;
  EXPECT_EQ(qbtest::stopMessageOf([&] { config.setUpOrders(); }),
            "element dimensions 2 to 5 are outside 0 to 4\n");
}

// Checks the limits by their defining property instead of fixed numbers: the returned order fits
// both the interior and the facet rules, and the next one fails at least one of them. A negative
// limit means that not even order 0 fits, as for dimension 3 in the last case, where the facet
// constant 30 already exceeds the 2-D rules' 25.
TEST(RunOrderLimits, TheLargestOrdersFitTheRules) {
  for (const std::array<int, 4>& o : {std::array<int, 4>{2, 0, 2, 0},
                                      std::array<int, 4>{2, 4, 3, 1},
                                      std::array<int, 4>{3, 0, 2, 30}}) {
    std::vector<int> limits;
    getMaxQuadOrders(limits, o[0], o[1], o[2], o[3]);
    ASSERT_EQ(limits.size(), 5u);
    const auto fits = [&](int d, int p) {
      const bool interior = o[1] + o[0] * p <= getMaxIntOrder(d);
      // The facets of a 1-D element are points and need no integration rule.
      const bool facet = d == 1 || o[3] + o[2] * p <= getMaxIntOrder(d - 1);
      return interior && facet;
    };
    for (int d = 1; d <= 4; ++d) {
      EXPECT_TRUE(limits[d] < 0 || fits(d, limits[d])) << d;
      EXPECT_FALSE(fits(d, limits[d] + 1)) << d;
    }
  }
}

// ---- order records ----

TEST(RunOrderRecords, LargestIndexOfListsAndMaps) {
  EXPECT_EQ(getMaxIndex(std::vector<int>{}), -1);
  EXPECT_EQ(getMaxIndex(std::vector<int>{-4, -7}), -4);
  EXPECT_EQ(getMaxIndex(std::vector<int>{2, 9, 4}), 9);
  EXPECT_EQ(getMaxIndex(std::map<int, int>{}), -1);
  EXPECT_EQ(getMaxIndex(std::map<int, int>{{0, -3}, {9, -5}}), -3);
  EXPECT_EQ(getMaxIndex(std::map<int, int>{{9, 1}, {0, 6}}), 6);
}

TEST_F(RunOrdersTest, DomainMeasureNeedsAGeneratedScript) {
  PhyConfig config;
  double measure = -1.0;
  EXPECT_FALSE(config.getDomainMeasure(measure));
  // A failed query must leave the caller's value as it was.
  EXPECT_EQ(measure, -1.0);
  // Version 0 already counts as a generated script here, whereas the order lookup tested above
  // passes version 0 on to the instance.
  config.phyConfMaker.version = 0;
  for (int dimension : {1, 2, 3}) {
    config.phyConfMaker.dimension = dimension;
    EXPECT_TRUE(config.getDomainMeasure(measure));
    EXPECT_EQ(measure, 1.0) << "a unit domain has unit measure in every dimension";
  }
}

}  // namespace
