// The run's physics link on test meshes: the ".phy" reader, the cell wave speed and flag, the
// physics data of new and replacing cells, the field counts and the spacing lists.
#include "mesh/realphysicslink.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "mesh/meshtestsupport.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgmesh.h"
#include "meshgen/kuhnmesh.h"
#include "physics/core/phycell.h"
#include "support/testsupport.h"

using namespace qb;
using newMesh::CellH;

namespace {

// A unit cube of six tetrahedra, the current run configuration and the run's link.
class LinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    config = std::make_unique<PhyConfig>();
    config->coordMng.spaceDim = 3;
    km = meshgen::makeKuhnMesh(3, {{1, 1, 1}});
    std::filesystem::create_directories("inputMesh");
    for (const char* name : {"box.mesh", "inputMesh/mesh2box.mesh", "inputMesh/mesh3box.mesh"})
      km.writeMeshFile(name);
  }
  void TearDown() override {
    mesh.reset();
    config.reset();
    resetProcessState();
  }

  // Builds the mesh of meshFile with the physics records of phyText (after the title and count
  // lines when count is not empty).
  void build(const std::string& phyText, const std::string& meshFile = "box.mesh") {
    qbtest::writeFile("box.phy", phyText);
    config->m_strInputGeometryFileName = meshFile;
    config->m_strInputPhysicsFileName = "box.phy";
    std::vector<double> scale;
    testing::internal::CaptureStdout();
    mesh = std::make_unique<newMesh::SDGMesh>(meshFile, "box.phy", "", "", &link, scale);
    testing::internal::GetCapturedStdout();
  }

  std::int64_t tet(int i) const { return km.tetrahedra.at(static_cast<std::size_t>(i))[0]; }
  std::int64_t triangle(int i) const { return km.triangles.at(static_cast<std::size_t>(i))[0]; }
  std::int64_t edge(int i) const { return km.edges.at(static_cast<std::size_t>(i))[0]; }
  CellH cell(std::int64_t id) const { return mesh->cellsById.at(id); }
  // The flag of a front cell and of its spacetime image.
  std::pair<int, int> flags(std::int64_t id) {
    const CellH front = cell(id);
    return {link.GetCellFlag(front), link.GetCellFlag(front.GetSpacetimeCell())};
  }

  std::unique_ptr<PhyConfig> config;
  meshgen::KuhnMesh km;
  RealPhysicsLink link;
  std::unique_ptr<newMesh::SDGMesh> mesh;
};

TEST_F(LinkTest, RecordsAttachTheirDescriptorToTheCellAndItsSpacetimeImage) {
  // Flag 9 is an ordinary flag outside the special meshes; an empty descriptor and flag 0 are
  // skipped; a comment may stand before a descriptor's count.
  build("cube physics\n5 cells\n" + std::to_string(tet(0)) + " 2 9 4\n" +
        std::to_string(tet(1)) + " 0\n" + std::to_string(tet(2)) + " 1 0\n" +
        std::to_string(triangle(0)) + " # a boundary\n 1 3\n" + std::to_string(edge(0)) +
        " 1 -2\n");
  EXPECT_EQ(flags(tet(0)), std::make_pair(9, 9));
  EXPECT_EQ(physicsCellOf(cell(tet(0)))->desc.flags, (std::vector<int>{9, 4}));
  EXPECT_EQ(flags(tet(1)), std::make_pair(0, 0));
  EXPECT_EQ(flags(tet(2)), std::make_pair(0, 0));
  EXPECT_EQ(flags(triangle(0)), std::make_pair(3, 3));
  EXPECT_EQ(flags(edge(0)), std::make_pair(-2, -2));
  // The two cells hold separate copies.
  EXPECT_NE(physicsCellOf(cell(tet(0))), physicsCellOf(cell(tet(0)).GetSpacetimeCell()));
  // A cell without a record.
  EXPECT_EQ(flags(tet(3)), std::make_pair(0, 0));
}

TEST_F(LinkTest, SpecialMeshesKeepOnlyFlagsThatFitTheCellDimension) {
  build("cube physics\n6 cells\n" + std::to_string(tet(0)) + " 1 1\n" + std::to_string(tet(1)) +
            " 1 3\n" + std::to_string(triangle(0)) + " 1 2\n" + std::to_string(triangle(1)) +
            " 1 1\n" + std::to_string(edge(0)) + " 1 8\n" + std::to_string(triangle(2)) +
            " 1 7\n",
        "inputMesh/mesh2box.mesh");
  EXPECT_EQ(flags(tet(0)).first, 1);
  EXPECT_EQ(flags(tet(1)).first, 0);       // flag 3 on a tetrahedron
  EXPECT_EQ(flags(triangle(0)).first, 2);
  EXPECT_EQ(flags(triangle(1)).first, 0);  // flag 1 on a triangle
  EXPECT_EQ(flags(edge(0)).first, 0);      // flag 8 below dimension 2
  EXPECT_EQ(flags(triangle(2)).first, 7);
}

TEST_F(LinkTest, ACountAloneIsFollowedByAHeadingLine) {
  // The layout the mesh writers produce: title, count, column heading, records.
  build("Total Number of Elements:\n2\nElementID   No_of_flags_   Flags:\n" +
        std::to_string(tet(0)) + " 1 9\n" + std::to_string(triangle(0)) + " 1 3\n");
  EXPECT_EQ(flags(tet(0)), std::make_pair(9, 9));
  EXPECT_EQ(flags(triangle(0)), std::make_pair(3, 3));
}

TEST_F(LinkTest, ANegativeCountReadsNothing) {
  build("cube physics\n-2 cells\n" + std::to_string(tet(0)) + " 1 1\n");
  EXPECT_EQ(flags(tet(0)), std::make_pair(0, 0));
}

TEST_F(LinkTest, MalformedFilesStop) {
  const std::string t0 = std::to_string(tet(0));
  const std::string records4 = t0 + " 1 1\n" + std::to_string(tet(1)) + " 1 1\n" +
                               std::to_string(tet(2)) + " 1 1\n" + std::to_string(tet(3)) +
                               " 1 1\n";
  const std::string cannotRead =
      "Cannot read physics descriptor of cells. Check the format of *.phy input mesh file\n";
  struct Case {
    std::string text;
    std::string mesh;
    std::string message;
  };
  const Case cases[] = {
      {"cube\n0 cells\n" + t0 + " 1 1\n", "box.mesh", cannotRead},
      {"cube\nmany cells\n" + t0 + " 1 1\n", "box.mesh", cannotRead},
      {"cube\n5 cells\n" + records4, "box.mesh",
       "could not read the number of cells in physics input mesh!\n"},
      {"cube\n1 cells\n99999 1 1\n", "box.mesh", "cell 99999 of box.phy is not a cell of the mesh\n"},
      {"cube\n1 cells\nx7 1 1\n", "box.mesh", "invalid file format for reading integer\n"},
      {"cube\n1 cells\n" + t0 + " 1 q\n", "box.mesh", "invalid file format for reading integer\n"},
      {"cube\n1\n" + t0 + " 1 1\n", "box.mesh",
       "the count of box.phy stands alone on its line and a record follows it instead of a "
       "heading line\n"},
      {"cube\n1 cells\n" + std::to_string(triangle(0)) + " 1 8\n", "inputMesh/mesh2box.mesh",
       "(dim >= 2) for flag == 2"},
      {"cube\n1 cells\n" + std::to_string(edge(0)) + " 1 9\n", "inputMesh/mesh2box.mesh",
       "flag not between 1 and 8!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QB_EXPECT_FATAL(build(c.text, c.mesh), c.message);
  }
  // A mesh whose name only resembles a special one is ordinary.
  build("cube\n1 cells\n" + std::to_string(edge(0)) + " 1 9\n", "inputMesh/mesh3box.mesh");
  EXPECT_EQ(flags(edge(0)).first, 9);
}

TEST_F(LinkTest, CellScalarFromTheFixedSpeedOrTheTinyDefault) {
  build("cube\n2 cells\n" + std::to_string(tet(0)) + " 1 1\n" + std::to_string(triangle(0)) +
        " 1 2\n");
  config->waveSpeed = 2.5;
  EXPECT_EQ(link.GetCellScalar(cell(tet(0))), 2.5);
  EXPECT_EQ(link.GetCellScalar(cell(triangle(0))), 2.5);

  // No physics on the image: the tiny speed; a cell of the run's dimension says so first.
  const double tiny = 2.2250738585072014e-305;
  testing::internal::CaptureStdout();
  EXPECT_EQ(link.GetCellScalar(cell(tet(1))), tiny);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::to_string(tet(1)) + "\tcellDim\t3\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(link.GetCellScalar(cell(triangle(1))), tiny);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LinkTest, NewAndReplacingCellsGetTheDescriptor) {
  build("cube\n1 cells\n" + std::to_string(edge(0)) + " 2 5 6\n");
  auto* a = meshtest::vertex(900, 0.0);
  auto* b = meshtest::vertex(901, 1.0);
  auto* c = meshtest::vertex(902, 2.0);
  auto* e1 = meshtest::cell(903, {b, a});
  auto* e2 = meshtest::cell(904, {c, b});
  newMesh::SDGCell* source = cell(edge(0)).GetSpacetimeCell().get();

  // Without hp-adaptivity and element error terms nothing moves to new cells.
  link.UpdateCell(source, {e1, a});
  EXPECT_EQ(link.GetCellFlag(CellH(e1)), 0);
  config->hp_adaptive = true;
  config->computesElementErrors = true;
  link.UpdateCell(source, {e1, a});
  EXPECT_EQ(physicsCellOf(CellH(e1))->desc.flags, (std::vector<int>{5, 6}));
  EXPECT_EQ(link.GetCellFlag(CellH(a)), 0);  // another dimension
  QB_EXPECT_FATAL(link.UpdateCell(source, {e1}), "Auxiliary data cannot be set-n");
  QB_EXPECT_FATAL(link.UpdateCell(e2, {a}),
                  "cell 904 hands its physics data to new cells but has none\n");

  // A replacing cell takes the source's descriptor; a source without physics changes nothing.
  EXPECT_TRUE(link.CellQuery(e2, source));
  EXPECT_EQ(physicsCellOf(CellH(e2))->desc.flags, (std::vector<int>{5, 6}));
  EXPECT_TRUE(link.CellQuery(a, c));
  EXPECT_EQ(physicsCellOf(CellH(a)), nullptr);

  for (newMesh::SDGCell* x : std::vector<newMesh::SDGCell*>{e2, e1, c, b, a}) delete x;
}

TEST_F(LinkTest, FieldCountsAndSpacingLists) {
  config->numFields = 3;
  config->fieldList = {4, 7};
  int n = 0, m = 0;
  std::vector<int> fields{1};
  link.GetFieldCounts(n, m, fields);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(fields, (std::vector<int>{4, 7}));

  // Lists in key order; without partitions per domain they are kept whole.
  config->spacingRecords = {{0, 1, 2, 3, 4, 5}, {10, 11, 12}, {7}};
  config->spacingMap = {{5, 1}, {2, 0}, {9, 2}};
  std::vector<std::vector<double>> out;
  link.GetSpacingList(out);
  const std::vector<std::vector<double>> whole{{0, 1, 2, 3, 4, 5}, {10, 11, 12}, {7}};
  EXPECT_EQ(out, whole);
  EXPECT_EQ(config->runOptions.spacingLists, whole);

  // Partitioned: exactly two lists; list i keeps the values from its partition's first index on,
  // one more than the partition's length; -1 keeps the whole list.
  config->runOptions.procsPerDomain = 0;
  QB_EXPECT_FATAL(link.GetSpacingList(out), "delXs.size() != 2\n");
  config->spacingMap.erase(9);
  config->runOptions.partitionLists = {{1, 7, 7}, {-1, 3}, {0}};
  link.GetSpacingList(out);
  EXPECT_EQ(out, (std::vector<std::vector<double>>{{1, 2, 3, 4}, {10, 11, 12}}));
  EXPECT_EQ(config->runOptions.spacingLists,
            (std::vector<std::vector<double>>{{0, 1, 2, 3, 4, 5}, {10, 11, 12}}));
  config->runOptions.partitionLists = {{3, 7, 7}, {-1}};
  QB_EXPECT_FATAL(link.GetSpacingList(out),
                  "partition list 0 asks for spacings 3 to 6 of a list of 6\n");
}

}  // namespace
