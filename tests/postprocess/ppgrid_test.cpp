/*
 * Tests grids of quadrature points and the initializer blocks that describe them, mostly by
 * feeding short brace-delimited texts to the stream readers and inspecting the result. A block
 * becomes an initializer, the initializer sets up a mesh of elements holding weighted points, and
 * a second bucket mesh locates elements and points by position; for structured grids the two
 * meshes are the same object. Integrals of known polynomials check points and weights together,
 * while writing, reading and writing again checks the text form. Mesh files are written to
 * relative paths before the grid that reads them is set up. The fixture resets the configuration
 * instance and the global coordinate size, which the tests share.
 */
#include "postprocess/ppgrid.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/configmaker.h"
#include "postprocess/genptdata_ppwtens.h"
#include "support/testsupport.h"
#include "support/postprocess/gridmeshes.h"
#include "tensor/tensorbuilders.h"

using namespace qb;
using qbtest::writeIntervalMesh;
using qbtest::writeRectangleMesh;
using qbtest::readFileOrEmpty;
using qbtest::writeFile;

namespace {

// A final newline adds no empty entry, so the size of the result is the number of lines in a
// newline-terminated text. Empty text, which is also what a missing file reads as, gives an empty
// vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The weighted sum of f over the grid's points.
double integrate(const PPGrid& grid, const std::function<double(const std::vector<double>&)>& f) {
  // The weights must already include the cell size, since nothing here scales them: with f = 1 the
  // sum has to be the length, area or volume of the domain.
  double sum = 0.0;
  for (const SpatialElement& e : grid.actualMesh.dat)
    for (const SpatialPt* p : e.dat) sum += p->spatial_quad_weight * f(p->spatialX);
  return sum;
}

// Small node files with their descriptor files. Vertices carry four coordinates.
// The unit tetrahedron: vertices 1 (0,0,0), 2 (1,0,0), 3 (0,1,0), 4 (0,0,1).
void writeTetrahedron(const std::string& base) {
  // The header counts vertices, edges, faces and cells, and the ids run on through all four
  // groups: edges are 5 to 10, faces 11 to 14, and the cell is 15. Edges name vertices, faces name
  // edges and the cell names faces, so renumbering one group means changing the next one too.
  writeFile(base + ".meshn",
            "4 6 4 1\n1 0 0 0 0\n2 1 0 0 0\n3 0 1 0 0\n4 0 0 1 0\n"
            "5 1 2\n6 1 3\n7 1 4\n8 2 3\n9 2 4\n10 3 4\n"
            "11 5 8 6\n12 5 9 7\n13 6 10 7\n14 8 10 9\n15 11 12 13 14\n");
  // After the four heading lines, element 15 gets one flag, whose value is 3.
  writeFile(base + ".phy", "title\n1\nheading\n15 1 3\n");
}

// A grid set up from an initializer block.
void setUpFromText(PPGrid& grid, const std::string& text, int meshNo = -1) {
  std::istringstream in(text);
  // With -1 the number written in the block, or its default of 0, stays in force. Another value
  // replaces it, as the round trip with mesh number 4 shows.
  grid.setupFromStream(in, meshNo);
}

std::string textOf(const PPGrid& grid) {
  std::ostringstream out;
  out << grid;
  return out.str();
}

// The configuration instance and the coordinate size outlive a single test, so without this reset
// a wmax or a coordinate size left by one test would change how the next one reads its meshes.
class PPGridTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetConfigMakerInstance();
    globalCrdSz() = 0;
  }
  void TearDown() override { resetConfigMakerInstance(); }
};

// ---- names ----

TEST_F(PPGridTest, EnumerationNamesReadAndWritten) {
  // The array index is the enumeration value, so the names must stand in the order of the
  // enumerators.
  const char* const meshNames[] = {"simplicial_elements", "simplicial_points",
                                   "structured_elements", "structured_points"};
  for (int v = 0; v < SpatialMeshT_SIZE; ++v) {
    std::string name;
    getName(static_cast<SpatialMeshT>(v), name);
    EXPECT_EQ(meshNames[v], name);
    std::istringstream in(name);
    // Starting from the size value, which is no valid kind, keeps a reader that leaves its
    // argument alone from passing.
    SpatialMeshT back = SpatialMeshT_SIZE;
    in >> back;
    EXPECT_EQ(v, back);
  }
  const char* const dofNames[] = {"gp", "cfem_wDirichlet", "cfem_woDirichlet"};
  for (int v = 0; v < GridDofT_SIZE; ++v) {
    std::string name;
    getName(static_cast<GridDofT>(v), name);
    EXPECT_EQ(dofNames[v], name);
    std::ostringstream written;
    written << static_cast<GridDofT>(v);
    EXPECT_EQ(dofNames[v], written.str());
    std::istringstream in(name);
    GridDofT back = GridDofT_SIZE;
    in >> back;
    EXPECT_EQ(v, back);
  }
  std::string name;
  // The value 3 lies just past the three names and -1 just before the first, so both ends of the
  // range check are covered.
  QB_EXPECT_FATAL(getName(static_cast<GridDofT>(3), name), "invalid dat\n");
  QB_EXPECT_FATAL(getName(static_cast<SpatialMeshT>(-1), name), "invalid dat\n");
  GridDofT dof;
  // This word begins two of the valid names, so a reader that accepted prefixes would wrongly take
  // it.
  std::istringstream bad("cfem");
  QB_EXPECT_FATAL(bad >> dof, "invalid input parameter\n");
}

// ---- initializer ----

const char* const kNewInitializerText =
    "{\nspaceDim\t2\nmeshNo\t0\nmeshT\tsimplicial_elements\nmeshName\tnone\ngrid_dof_type\tgp\n"
    "GenPtDataT\tpp_time\norderInIsHalfIntegrationOrder\t1\nminCrdDomain\n{\t}\nmaxCrdDomain\n"
    "{\t}\norder\n{\t}\nnumberDivs\n{\t}\n}\n";

// The text of a default initializer is compared literally, which fixes key order, tabs and the
// layout of empty lists. A second initializer with no field left at its default then shows that
// each key is both written and read.
TEST_F(PPGridTest, InitializerDefaultsAndRoundTrip) {
  std::ostringstream out;
  out << PPGridInitializer();
  EXPECT_EQ(kNewInitializerText, out.str());

  // The empty name reads back as "none" (not as the next key) and the text is stable.
  PPGridInitializer back;
  // The 7 differs from the written 2, so the check below can pass only if the key was really read.
  back.spaceDim = 7;
  std::istringstream in(out.str());
  in >> back;
  EXPECT_EQ(2, back.spaceDim);
  EXPECT_EQ("none", back.meshName);
  std::ostringstream again;
  again << back;
  EXPECT_EQ(out.str(), again.str());

  PPGridInitializer full;
  full.spaceDim = 3;
  full.meshNo = -1;
  full.meshT = structured_points;
  full.meshName = "a/b.meshn";
  full.grid_dof_type = gtd_cfem_woDirichlet;
  full.genPtDataT = gpdt_test;
  full.orderInIsHalfIntegrationOrder = false;
  full.minCrdDomain = {-1.5, 0, 1e-300};
  full.maxCrdDomain = {0.1, 2, 3};
  full.order = {2, 3};
  full.numberDivs = {4, 5, 6};
  std::ostringstream fullText;
  // Seventeen significant digits are enough to restore a double exactly, which is why the box
  // vectors below may be compared without a tolerance.
  fullText.precision(17);
  fullText << full;
  PPGridInitializer read;
  std::istringstream fullIn(fullText.str());
  fullIn >> read;
  EXPECT_EQ(3, read.spaceDim);
  EXPECT_EQ(-1, read.meshNo);
  EXPECT_EQ(structured_points, read.meshT);
  EXPECT_EQ("a/b.meshn", read.meshName);
  EXPECT_EQ(gtd_cfem_woDirichlet, read.grid_dof_type);
  EXPECT_EQ(gpdt_test, read.genPtDataT);
  EXPECT_FALSE(read.orderInIsHalfIntegrationOrder);
  EXPECT_EQ(full.minCrdDomain, read.minCrdDomain);
  EXPECT_EQ(full.maxCrdDomain, read.maxCrdDomain);
  EXPECT_EQ(full.order, read.order);
  EXPECT_EQ(full.numberDivs, read.numberDivs);
}

// Reading a block changes only the keys it names. Setup code can therefore fill in values first
// and let a block override some of them.
TEST_F(PPGridTest, InitializerBlockKeepsUnmentionedValuesAndReadsSwitchWords) {
  PPGridInitializer init;
  init.spaceDim = 3;
  init.order = {4};
  std::istringstream empty("{ }");
  empty >> init;
  EXPECT_EQ(3, init.spaceDim);
  EXPECT_EQ((std::vector<int>{4}), init.order);

  struct Case {
    const char* word;
    bool before;
    bool after;
  };
  // An unknown word leaves the switch as it was, so "maybe" is tried from both starting values;
  // with one alone, a reader that fell back to a fixed value could go unnoticed.
  const Case cases[] = {{"no", true, false},  {"0", true, false},   {"yes", false, true},
                        {"1", false, true},   {"maybe", true, true}, {"maybe", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    PPGridInitializer i;
    i.orderInIsHalfIntegrationOrder = c.before;
    std::istringstream in(std::string("{ orderInIsHalfIntegrationOrder ") + c.word + " }");
    in >> i;
    EXPECT_EQ(c.after, i.orderInIsHalfIntegrationOrder);
  }
}

TEST_F(PPGridTest, InitializerReaderStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  // One rule is broken per text: the opening brace, the set of known keys, the words of the two
  // enumerations, and the form of a number. The key wmax belongs to the configuration groups and
  // is not accepted inside a block.
  const Case cases[] = {
      {"spaceDim 2 }", "input should start with {\n"},
      {"{ spaceDim 2 wmax -1 }", "Invalid buf\n"},
      {"{ meshT triangles }", "invalid input parameter\n"},
      {"{ grid_dof_type nodal }", "invalid input parameter\n"},
      {"{ spaceDim two }", "invalid file format for reading integer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PPGridInitializer init;
    std::istringstream in(c.text);
    QB_EXPECT_FATAL(in >> init, c.message);
  }
}

// ---- the one-dimensional mesh of a frequency and "MeshName.txt" ----

void useInstance(const std::vector<std::string>& groups, const std::vector<std::string>& values,
                 int counter) {
  // Puts the configuration in the state the initializer reader looks at. Groups and values pair up
  // by position, so both lists need the same length, and the counter ends up in the name of the
  // generated mesh: 7 gives inputMesh/mesh7.meshn.
  resetConfigMakerInstance();
  configMakerInstance.found = true;
  configMakerInstance.counter = counter;
  configMakerInstance.groupNames = groups;
  configMakerInstance.alternatives = values;
  configMakerInstance.indices.assign(groups.size(), 0);
}

// A negative wmax asks for a generated mesh for the frequency of the same size, and the name in
// the block is then replaced. Here the frequency is 1, and the span 2 divided by 0.5236 is 3.82,
// rounded up to 4 cells.
TEST_F(PPGridTest, NegativeWmaxWritesTheFrequencyMesh) {
  useInstance({"wmax", "p"}, {"-1", "1"}, 7);
  PPGridInitializer init;
  std::istringstream in("{ meshName given.meshn }");
  in >> init;
  EXPECT_EQ("inputMesh/mesh7.meshn", init.meshName);
  // h = pi / 6 = 0.5236: four cells of 0.5 over [-1, 1].
  EXPECT_EQ((std::vector<std::string>{"5\t4\t0\t0", "1\t-1\t0\t0\t0", "2\t-0.5\t0\t0\t0",
                                      "3\t0\t0\t0\t0", "4\t0.5\t0\t0\t0", "5\t1\t0\t0\t0",
                                      "6\t1\t2", "7\t2\t3", "8\t3\t4", "9\t4\t5"}),
            lines(readFileOrEmpty("inputMesh/mesh7.meshn")));
  // The descriptor lists the two end vertices as well as the four cells, hence 6 entries. Vertex 1
  // carries flag 2, vertex 5 carries flag 3, and the cells, ids 6 to 9, carry flag 1.
  EXPECT_EQ((std::vector<std::string>{"Total Number of Elements :", "6",
                                      "ElementID   No_of_flags_   Flags", "1\t1\t2", "5\t1\t3",
                                      "6\t1\t1", "7\t1\t1", "8\t1\t1", "9\t1\t1"}),
            lines(readFileOrEmpty("inputMesh/mesh7.phy")));
}

TEST_F(PPGridTest, FrequencyMeshOfAnExactQuotientAndItsCoordinates) {
  // omega = 2 pi, p = 1: h = 1 / 12, so [-1, 1] holds exactly 24 cells.
  std::ostringstream wmax;
  // All digits of 2 pi are passed on because the quotient must land on 24. A slightly larger
  // frequency, or a plain rounding up of 24.000000000000004, would give 25 cells.
  wmax.precision(17);
  wmax << -8.0 * std::atan(1.0);
  useInstance({"wmax", "p"}, {wmax.str(), "1"}, 0);
  PPGridInitializer init;
  std::istringstream in("{ meshName x }");
  in >> init;
  const std::vector<std::string> node = lines(readFileOrEmpty(init.meshName));
  // One header line, 25 nodes and 24 cells.
  ASSERT_EQ(1u + 25u + 24u, node.size());
  EXPECT_EQ("25\t24\t0\t0", node[0]);
  // The coordinates read back to the doubles of the division.
  for (int i = 0; i <= 24; ++i) {
    std::istringstream line(node[1 + i]);
    int id = 0;
    double x = 1.0;
    line >> id >> x;
    EXPECT_EQ(i + 1, id);
    // The comparison is exact, so the file has to hold enough digits to restore the double. For i
    // = 12 the formula gives -1 + 12 * (2 / 24) = 0, the middle node.
    EXPECT_EQ(-1.0 + i * (2.0 / 24), x) << node[1 + i];
  }
  // Cell ids continue after the node ids, so the last of 24 cells is 25 + 24 = 49 and joins the
  // last two nodes.
  EXPECT_EQ("49\t24\t25", node.back());

  // Another box from the instance.
  useInstance({"wmax", "p", "xmin", "xmax"}, {"-1", "0", "0", "3"}, 2);
  PPGridInitializer boxed;
  std::istringstream boxIn("{ meshName x }");
  boxIn >> boxed;
  // h = pi / 3 = 1.047: three cells of 1 over [0, 3].
  EXPECT_EQ("4\t3\t0\t0", lines(readFileOrEmpty("inputMesh/mesh2.meshn")).at(0));
  // Index 0 is the header, so index 4 is the fourth and last node, at the upper end of the box.
  EXPECT_EQ("4\t3\t0\t0\t0", lines(readFileOrEmpty("inputMesh/mesh2.meshn")).at(4));
}

// The order p is required only when a mesh is to be generated. Zero and positive values of wmax
// leave the name in the block alone.
TEST_F(PPGridTest, FrequencyMeshNeedsPAndANegativeWmax) {
  useInstance({"wmax"}, {"-1"}, 0);
  PPGridInitializer init;
  std::istringstream in("{ meshName x }");
  QB_EXPECT_FATAL(in >> init, "p must have been provided\n");

  for (const char* w : {"0", "2.5"}) {
    useInstance({"wmax", "p"}, {w, "1"}, 0);
    PPGridInitializer kept;
    std::istringstream keptIn("{ meshName plain.meshn }");
    keptIn >> kept;
    EXPECT_EQ("plain.meshn", kept.meshName);
  }
  // Holds for the failed read as well: the missing p stops the reader before the folder is made.
  EXPECT_FALSE(std::filesystem::exists("inputMesh"));
}

TEST_F(PPGridTest, FrequencyMeshFolderThatCannotBeMadeStops) {
  // A plain file already has the folder's name, so the directory cannot be created and the reader
  // has to stop instead of writing into it.
  writeFile("inputMesh", "a file where the folder should be\n");
  useInstance({"wmax", "p"}, {"-1", "1"}, 0);
  PPGridInitializer init;
  std::istringstream in("{ meshName x }");
  QB_EXPECT_FATAL(in >> init, "the mesh folder inputMesh cannot be made\n");
}

TEST_F(PPGridTest, MeshNameFileRedirectsWithANotice) {
  // Only the first word of the file is the new name; "rest" is ignored. The positive wmax set next
  // keeps the frequency mesh out of this test.
  writeFile("MeshName.txt", "other.meshn rest\n");
  useInstance({"wmax", "p"}, {"1", "1"}, 0);
  PPGridInitializer init;
  // The key after the mesh name shows that the redirect does not disturb the rest of the block.
  std::istringstream in("{ meshName given.meshn spaceDim 1 }");
  ::testing::internal::CaptureStderr();
  in >> init;
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("other.meshn", init.meshName);
  EXPECT_EQ(1, init.spaceDim);
  EXPECT_NE(std::string::npos, err.find("MeshName.txt")) << err;
  EXPECT_NE(std::string::npos, err.find("given.meshn")) << err;
  EXPECT_NE(std::string::npos, err.find("other.meshn")) << err;
  // The notice is a single line that names the file, the old mesh and the new one, so a user can
  // see why another mesh was taken.
  EXPECT_EQ(1u, lines(err).size()) << err;
}

// ---- mesh dimensions before a grid exists ----

TEST_F(PPGridTest, MeshDimensionsFromNameAndHeader) {
  // Each header holds the counts of vertices, edges, faces and cells. The highest kind present
  // gives the dimension: "3 3 1 0" has a face but no cell, so it is 2.
  writeFile("d1.meshn", "2 1 0 0\n");
  writeFile("d2.meshn", "3 3 1 0\n");
  writeFile("d3.meshn", "4 6 4 1\n");
  writeFile("d0.meshn", "0 0 0 0\n");
  struct Case {
    int spaceDim;
    const char* name;
    int expectedDim;
    int expectedCrdSz;
  };
  // A positive space dimension is taken as given and the name is not examined. Otherwise the
  // ending decides: .meshn reads the header, .mesho means 2 although no such file is written here,
  // and other endings give -1. A header of zeros yields 3. The coordinate size becomes 4 only
  // where the name was used and recognised.
  const Case cases[] = {
      {2, "whatever.txt", 2, -5},   {0, "d1.meshn", 1, 4}, {0, "d2.meshn", 2, 4},
      {-1, "d3.meshn", 3, 4},       {0, "d0.meshn", 3, 4}, {0, "m.mesho", 2, 4},
      {0, "m.txt", -1, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PPGridInitializer init;
    init.spaceDim = c.spaceDim;
    init.meshName = c.name;
    // Neither start value is an expected dimension, and -5 returning unchanged shows that the call
    // did not touch the coordinate size.
    int dim = 99, crdSz = -5;
    std::string name;
    init.getMeshDimensions(dim, crdSz, name);
    EXPECT_EQ(c.expectedDim, dim);
    EXPECT_EQ(c.expectedCrdSz, crdSz);
    EXPECT_EQ(c.name, name);
  }
  PPGridInitializer missing;
  missing.spaceDim = 0;
  missing.meshName = "absent.meshn";
  int dim = 0, crdSz = 0;
  std::string name;
  // An absent file stops the program only when its header is needed, that is, when no positive
  // dimension was given.
  QB_EXPECT_FATAL(missing.getMeshDimensions(dim, crdSz, name), "Cannot open input mesh\n");
}

// ---- structured grids ----

TEST_F(PPGridTest, StructuredPointsIntegrateByTheTrapezoidalRule) {
  // With structured points the nodes themselves are the elements, each holding one point, so 4
  // divisions give 5 of them. The spacing is 0.25; inner nodes weigh 0.25 and the two ends half of
  // that, 0.125.
  PPGrid grid;
  setUpFromText(grid,
                "{ meshT structured_points spaceDim 1 order { 1 } minCrdDomain { 0 } "
                "maxCrdDomain { 1 } numberDivs { 4 } }");
  ASSERT_EQ(5, grid.actualMesh.datSize);
  const double centres[] = {0, 0.25, 0.5, 0.75, 1};
  const double weights[] = {0.125, 0.25, 0.25, 0.25, 0.125};
  for (int e = 0; e < 5; ++e) {
    ASSERT_EQ(1, grid.actualMesh.dat[e].datSize);
    EXPECT_DOUBLE_EQ(centres[e], grid.actualMesh.dat[e].dat[0]->spatialX[0]);
    EXPECT_DOUBLE_EQ(weights[e], grid.actualMesh.dat[e].dat[0]->spatial_quad_weight);
  }
  // A structured grid serves as its own bucket mesh. The pointer refers to a member of the grid,
  // so the ownership flag has to stay false.
  EXPECT_EQ(&grid.actualMesh, grid.structuredMesh);
  EXPECT_FALSE(grid.ownsStructuredMesh);
  EXPECT_EQ((std::vector<double>{0}), grid.actualMesh.minCrdPts);
  EXPECT_EQ((std::vector<double>{1}), grid.actualMesh.maxCrdPts);

  // Two dimensions, cells of 0.5 x 1: the rule is exact for bilinear functions.
  PPGrid plane;
  // The single order applies to both directions, and 4 by 2 divisions give 5 * 3 = 15 nodes. For
  // the bilinear function the terms in y cancel over [-1, 1], leaving 4 for the constant and 4 for
  // x.
  setUpFromText(plane,
                "{ meshT structured_points spaceDim 2 order { 0 } minCrdDomain { 0 -1 } "
                "maxCrdDomain { 2 1 } numberDivs { 4 2 } }");
  EXPECT_EQ(15, plane.actualMesh.datSize);
  EXPECT_NEAR(4.0, integrate(plane, [](const std::vector<double>&) { return 1.0; }), 1e-14);
  EXPECT_NEAR(8.0,
              integrate(plane, [](const std::vector<double>& x) {
                return 1 + x[0] + 2 * x[1] + 3 * x[0] * x[1];
              }),
              1e-13);
}

TEST_F(PPGridTest, StructuredElementsIntegrateByTensorGauss) {
  // Basis orders 2 and 1 (integration orders 4 and 2) on cells of 2/3 x 1.
  PPGrid grid;
  // By default the given orders are basis orders, and twice their value is the degree to be
  // integrated, so { 2 1 } becomes { 4 2 }.
  setUpFromText(grid,
                "{ meshT structured_elements spaceDim 2 order { 2 1 } minCrdDomain { 0 -1 } "
                "maxCrdDomain { 2 1 } numberDivs { 3 2 } }");
  EXPECT_EQ(6, grid.actualMesh.datSize);
  EXPECT_EQ((std::vector<int>{4, 2}), grid.actualMesh.integrationPolyOrder);
  struct Case {
    std::function<double(const std::vector<double>&)> f;
    double exact;
  };
  // Degree 4 needs three Gauss points, because n points are exact up to degree 2n - 1. Three
  // points also cover degree 5, so x^5 is integrated exactly as well: 64 / 6 along x times the
  // height 2, while the term in y cancels.
  const Case cases[] = {
      {[](const std::vector<double>&) { return 1.0; }, 4.0},
      {[](const std::vector<double>& x) { return std::pow(x[0], 4) * x[1] * x[1]; },
       32.0 / 5 * 2.0 / 3},
      {[](const std::vector<double>& x) { return std::pow(x[0], 5) + x[1]; }, 2 * 64.0 / 6},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.exact, integrate(grid, c.f), 1e-12);

  // Integration order 3 given as such: 2 x 2 points per cell, cells larger than 1.
  PPGrid coarse;
  // The word "n" switches the doubling off, so 3 is the degree itself and two points per direction
  // suffice. The cells measure 2 by 3, which would reveal a weight that left out the cell size.
  // The exact value is 4^4 / 4 = 64 along x times 3^4 / 4 along y.
  setUpFromText(coarse,
                "{ meshT structured_elements spaceDim 2 order { 3 } "
                "orderInIsHalfIntegrationOrder n minCrdDomain { 0 0 } maxCrdDomain { 4 3 } "
                "numberDivs { 2 1 } }");
  ASSERT_EQ(2, coarse.actualMesh.datSize);
  EXPECT_EQ(4, coarse.actualMesh.dat[0].datSize);
  EXPECT_NEAR(64.0 * 81.0 / 4.0,
              integrate(coarse, [](const std::vector<double>& x) {
                return std::pow(x[0], 3) * std::pow(x[1], 3);
              }),
              1e-10);
  // Cells carry their corners too; the second one is the right half of the box.
  const SliceSimplex& second = *coarse.actualMesh.dat[1].spatialSimplexFlds;
  EXPECT_EQ((std::vector<double>{2, 0}), second.lowerCorner);
  EXPECT_EQ((std::vector<double>{4, 3}), second.upperCorner);
}

TEST_F(PPGridTest, SetUpStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The last text gives one division count for two directions. Unlike a single order, a single
  // count is not spread over the directions. The box from 1 to 1 is refused because its cells
  // would have no size, and the structured grid of dimension 0 because it has no direction to
  // divide.
  const Case cases[] = {
      {"{ meshT simplicial_elements order { 3 } orderInIsHalfIntegrationOrder 0 "
       "meshName rect.meshn }",
       "integration order rather than basis order must have been provided in "
       "integrationPolyOrder\n"},
      {"{ meshT simplicial_points order { 1 } meshName rect.meshn }",
       "This option is not implemented yet.\n"},
      {"{ meshT simplicial_elements order { 1 } meshName rect.txt spaceDim 2 "
       "minCrdDomain { 0 0 } maxCrdDomain { 1 1 } meshNo -1 }",
       "Option not implemented yet\n"},
      {"{ meshT simplicial_elements order { 1 } meshName rect.txt spaceDim 0 meshNo -1 }",
       "Option not implemented yet\n"},
      {"{ meshT structured_points spaceDim 0 order { 1 } minCrdDomain { 0 } "
       "maxCrdDomain { 1 } numberDivs { 2 } }",
       "a grid of dimension 0 cannot be built\n"},
      {"{ meshT structured_elements spaceDim 1 order { 1 } minCrdDomain { 1 } "
       "maxCrdDomain { 1 } numberDivs { 2 } }",
       "a structured grid over [1.000000, 1.000000] in direction 0 has no cells of positive "
       "size\n"},
      {"{ meshT simplicial_elements order { 1 } meshName absent.meshn meshNo 0 }",
       "File cannot be opened\n"},
      {"{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
       "maxCrdDomain { 1 1 } numberDivs { 2 } }",
       "a structured grid needs 2 division counts, not 1\n"},
  };
  writeRectangleMesh("rect");
  // The file exists, so the two cases that use it stop because of the ending and not for want of a
  // file.
  writeFile("rect.txt", "not a mesh\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PPGrid grid;
    QB_EXPECT_FATAL(setUpFromText(grid, c.text), c.message);
  }
}

// ---- simplicial grids ----

TEST_F(PPGridTest, SimplicialWeightsIntegratePolynomialsExactly) {
  writeIntervalMesh("line");
  writeRectangleMesh("rect");
  writeTetrahedron("tet");
  struct Case {
    const char* init;
    int elements;
    std::function<double(const std::vector<double>&)> f;
    double exact;
  };
  const auto one = [](const std::vector<double>&) { return 1.0; };
  // The line mesh covers [0, 2] and the rectangle [0, 2] x [0, 1]. Over the line x^4 - x gives
  // 32/5 - 2, and over the rectangle x^2 y^2 gives 8/3 * 1/3 = 8/9. A space dimension of 0 leaves
  // the choice to the mesh header, and both ways of giving it must lead to the same kind of grid.
  const Case cases[] = {
      // Basis order 2: the rule integrates degree 4.
      {"{ meshName line.meshn spaceDim 0 order { 2 } meshNo -1 }", 2, one, 2.0},
      {"{ meshName line.meshn spaceDim 0 order { 2 } meshNo -1 }", 2,
       [](const std::vector<double>& x) { return std::pow(x[0], 4) - x[0]; }, 32.0 / 5 - 2},
      {"{ meshName rect.meshn spaceDim 2 order { 2 } meshNo -1 }", 2, one, 2.0},
      {"{ meshName rect.meshn spaceDim 2 order { 2 } meshNo -1 }", 2,
       [](const std::vector<double>& x) { return x[0] * x[0] * x[1] * x[1]; }, 8.0 / 9},
      {"{ meshName rect.meshn spaceDim 0 order { 2 } meshNo -1 }", 2,
       [](const std::vector<double>& x) { return std::pow(x[0], 3) * x[1]; }, 2.0},
      // Over the unit tetrahedron the integral of x^a y^b z^c is a! b! c! / (a + b + c + 3)!.
      {"{ meshName tet.meshn spaceDim 3 order { 1 } meshNo -1 }", 1, one, 1.0 / 6},
      {"{ meshName tet.meshn spaceDim 3 order { 1 } meshNo -1 }", 1,
       [](const std::vector<double>& x) { return x[0] * x[0] + x[1] * x[2]; },
       2.0 / 120 + 1.0 / 120},
      {"{ meshName tet.meshn spaceDim 3 order { 2 } meshNo -1 }", 1,
       [](const std::vector<double>& x) { return x[0] * x[0] * x[1] * x[2]; }, 2.0 / 5040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init);
    PPGrid grid;
    setUpFromText(grid, c.init);
    EXPECT_EQ(c.elements, grid.actualMesh.datSize);
    // Mesh files carry four coordinates per vertex whatever the dimension, and setting up the grid
    // raises the size from the 0 left by the fixture.
    EXPECT_EQ(4, globalCrdSz());
    // The three-dimensional rules are tabulated to about ten digits.
    const double tolerance = grid.actualMesh.spaceDim == 3 ? 1e-9 : 1e-13;
    EXPECT_NEAR(c.exact, integrate(grid, c.f), tolerance);
    // Simplices cannot serve as their own buckets, so a separate box-shaped mesh is created and
    // owned by the grid.
    EXPECT_TRUE(grid.ownsStructuredMesh);
    // Every point carries a copy of the result-data template.
    for (const SpatialElement& e : grid.actualMesh.dat)
      for (const SpatialPt* p : e.dat) {
        ASSERT_NE(nullptr, p->gpd);
        EXPECT_EQ(gpdt_pp_time, p->gpd->gpdt);
      }
  }
}

TEST_F(PPGridTest, SimplicialGridOnAMeshoFile) {
  // A 2 x 1 rectangle of two flagged triangles, z 0.5 dropped.
  writeFile("rect.mesho", qbtest::fuzzSeed("phymesh", "seed-rectangle-mesho"));
  PPGrid grid;
  // With dimension 0 the ending .mesho alone makes this a plane grid.
  setUpFromText(grid, "{ meshName rect.mesho spaceDim 0 order { 1 } meshNo -1 }");
  EXPECT_EQ(2, grid.actualMesh.spaceDim);
  ASSERT_EQ(2, grid.actualMesh.datSize);
  EXPECT_EQ(4, globalCrdSz());
  EXPECT_EQ(1001, grid.actualMesh.dat[0].spatialSimplexFlds->ownFacetFlag);
  EXPECT_EQ(1002, grid.actualMesh.dat[1].spatialSimplexFlds->ownFacetFlag);
  EXPECT_NEAR(2.0, integrate(grid, [](const std::vector<double>&) { return 1.0; }), 1e-14);
  // The rule of order 2 integrates x y exactly: over [0, 2] x [0, 1] that is 2 * 1 / 2 = 1.
  EXPECT_NEAR(1.0, integrate(grid, [](const std::vector<double>& x) { return x[0] * x[1]; }),
              1e-14);
}

TEST_F(PPGridTest, SimplicialElementsRecordsAndDerivedBox) {
  writeRectangleMesh("rect");
  PPGrid grid;
  setUpFromText(grid, "{ meshName rect.meshn spaceDim 2 order { 1 } meshNo -1 }");
  const SpatialMesh& mesh = grid.actualMesh;
  ASSERT_EQ(2, mesh.datSize);
  // A simplicial mesh has no divisions per direction, so the list holds just the number of its
  // elements.
  EXPECT_EQ((std::vector<int>{2}), mesh.numberDivs);
  // Elements keep the ids of the mesh file, which do not start at 0. The map leads from such an id
  // to the position in the element list: 11 is at position 1.
  EXPECT_EQ(10, mesh.dat[0].cellID);
  EXPECT_EQ(11, mesh.dat[1].cellID);
  EXPECT_EQ(1, mesh.elementID2PosMap.at(11));
  EXPECT_EQ(8, mesh.dat[1].spatialSimplexFlds->ownFacetFlag);
  EXPECT_EQ(1, mesh.dat[0].order);
  EXPECT_EQ(3, mesh.dat[0].dof);
  EXPECT_EQ((std::vector<double>{0, 0}), mesh.minCrdDomain);
  EXPECT_EQ((std::vector<double>{2, 1}), mesh.maxCrdDomain);
  // The initializer receives the box of the mesh and the derived bucket divisions: the span over
  // a fifth of (area / cells)^(1/2) = 1, rounded up.
  EXPECT_EQ((std::vector<double>{0, 0}), grid.initalizer.minCrdDomain);
  EXPECT_EQ((std::vector<double>{2, 1}), grid.initalizer.maxCrdDomain);
  // The area 2 shared by 2 cells gives a cell size of 1, a fifth of which is 0.2; the spans 2 and
  // 1 then give 10 and 5 buckets.
  EXPECT_EQ((std::vector<int>{10, 5}), grid.initalizer.numberDivs);
  EXPECT_EQ((std::vector<int>{10, 5}), grid.structuredMesh->numberDivs);
  // Every point lies in its element: the local coordinates map to the global ones.
  for (const SpatialElement& e : mesh.dat)
    for (const SpatialPt* p : e.dat) {
      // Two local coordinates fix a point in a triangle. Mapping them through the element's own
      // geometry ties the stored local and global coordinates to each other.
      VECTOR alpha(2), X;
      alpha(0) = p->spatialAlpha[0];
      alpha(1) = p->spatialAlpha[1];
      e.spatialSimplexFlds->geometry.localToGlobalCrd(alpha, X);
      EXPECT_DOUBLE_EQ(X(0), p->spatialX[0]);
      EXPECT_DOUBLE_EQ(X(1), p->spatialX[1]);
    }
  // The bucket sizes add up to the number of points, so no point is lost at a bucket edge or
  // entered twice.
  EXPECT_EQ(mesh.getNumPoints(), [&] {
    int n = 0;
    for (const SpatialElement& b : grid.structuredMesh->dat) n += b.datSize;
    return n;
  }());
}

TEST_F(PPGridTest, NumberedMeshNames) {
  writeRectangleMesh("rect");
  writeRectangleMesh("tri");
  writeRectangleMesh("tri_meshNo_0");
  // An empty file is enough, since building the names needs the file to exist but not to hold a
  // mesh.
  writeFile("rect_meshNo_2.meshn", "");
  struct Case {
    const char* name;
    int meshNo;
    const char* numbered;
    const char* next;
  };
  // A negative number uses the plain name and has no successor. Number 0 prefers the numbered
  // file, as for "tri", and returns to the plain name when there is none, as for "rect"; either
  // way the next name carries number 1.
  const Case cases[] = {
      {"rect.meshn", -1, "rect.meshn", "rect.meshn"},  // number 0 falls back
      {"rect.meshn", 0, "rect.meshn", "rect_meshNo_1.meshn"},
      {"tri.meshn", 0, "tri_meshNo_0.meshn", "tri_meshNo_1.meshn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::to_string(c.meshNo));
    PPGrid grid;
    setUpFromText(grid,
                  std::string("{ meshName ") + c.name + " spaceDim 2 order { 1 } meshNo " +
                      std::to_string(c.meshNo) + " }");
    EXPECT_EQ(c.numbered, grid.actualMesh.meshName);
    EXPECT_EQ(c.next, grid.actualMesh.meshNameWithIncrementedNo);
    EXPECT_EQ(c.meshNo, grid.meshNo);
    std::string numbered, next;
    // The free function must give the same pair of names that the grid stored during its setup.
    makeMeshNoFileNames(c.name, c.meshNo, numbered, next);
    EXPECT_EQ(c.numbered, numbered);
    EXPECT_EQ(c.next, next);
  }
  std::string numbered, next;
  makeMeshNoFileNames("rect.meshn", 2, numbered, next);
  EXPECT_EQ("rect_meshNo_2.meshn", numbered);
  EXPECT_EQ("rect_meshNo_3.meshn", next);
  // Only number 0 may return to the plain name. For 3 the numbered file has to exist, although
  // rect.meshn is there.
  QB_EXPECT_FATAL(makeMeshNoFileNames("rect.meshn", 3, numbered, next), "File cannot be opened\n");
}

// ---- buckets ----

TEST_F(PPGridTest, BucketRegistrationWithTolerance) {
  // Elements [0, 0.5] and [0.5, 2] in buckets of 0.5: both touch the boundary at 0.5 and are
  // registered on both sides of it.
  writeIntervalMesh("line");
  PPGrid grid;
  setUpFromText(grid, "{ meshName line.meshn spaceDim 1 order { 1 } numberDivs { 4 } meshNo -1 }");
  const SpatialMesh& buckets = *grid.structuredMesh;
  ASSERT_EQ(4, buckets.datSize);
  // Bucket 0 is [0, 0.5] and lists element 1 because that element begins at 0.5; bucket 1 lists
  // element 0 because it ends there. The last two buckets lie inside element 1 alone.
  const std::vector<std::vector<int>> expected = {{0, 1}, {0, 1}, {1}, {1}};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(expected[c], buckets.dat[c].possOfActualElements) << c;
  EXPECT_EQ((std::vector<double>{0.5, 0.5, 0.5, 0.5}).size(), buckets.dat.size());
  EXPECT_DOUBLE_EQ(0.5, buckets.delXs[0]);

  // Points go to the cell that holds them; the upper boundary to the last cell.
  PPGrid nodes;
  setUpFromText(nodes,
                "{ meshT structured_points spaceDim 1 order { 0 } minCrdDomain { 0 } "
                "maxCrdDomain { 1 } numberDivs { 4 } }");
  SpatialMesh halves;
  std::vector<double> lo{0}, hi{1};
  std::vector<int> divs{2};
  halves.setup(structured_elements, 1, lo, hi, {0}, false, divs, "", 0, false);
  // The nodes are 0, 0.25, 0.5, 0.75 and 1. Unlike elements, a point goes into one bucket only:
  // 0.5 belongs to the upper one, which therefore holds three points and the lower one two.
  halves.bucketPoints(nodes.actualMesh);
  ASSERT_EQ(2, halves.dat[0].datSize);
  ASSERT_EQ(3, halves.dat[1].datSize);
  // Buckets hold the very pointers of the point mesh, not copies, so the points stay in the hands
  // of that mesh and the delete flag must be off.
  EXPECT_EQ(nodes.actualMesh.dat[4].dat[0], halves.dat[1].dat[2]);
  EXPECT_FALSE(halves.dat[1].deletePts);
  std::vector<int> cell;
  // Positions outside the box are moved to the nearest cell. The upper bound 1.0 would otherwise
  // compute to index 2, one past the end, and -3.0 to a negative index.
  halves.bucketCell({1.0}, cell);
  EXPECT_EQ((std::vector<int>{1}), cell);
  halves.bucketCell({-3.0}, cell);
  EXPECT_EQ((std::vector<int>{0}), cell);
}

// Four points in four states meet the template: no data, the empty kind, a test value of their
// own, and result data. Only the first two count as unfilled.
TEST_F(PPGridTest, PointDataTemplateFillsOnlyPointsWithoutData) {
  PPGrid grid;
  setUpFromText(grid,
                "{ meshT structured_points spaceDim 1 order { 0 } minCrdDomain { 0 } "
                "maxCrdDomain { 1 } numberDivs { 3 } GenPtDataT null }");
  ASSERT_EQ(4, grid.actualMesh.datSize);
  std::vector<SpatialPt*> pts;
  for (SpatialElement& e : grid.actualMesh.dat) pts.push_back(e.dat[0]);
  for (SpatialPt* p : pts) EXPECT_EQ(nullptr, p->gpd);
  pts[1]->gpd = createGenPtData(gpdt_empty);
  auto kept = std::make_unique<GenPtData_Test>();
  kept->testValue = 5.0;
  // The address is noted before ownership moves to the point, so that the later check can tell the
  // kept object from an equal copy.
  const GenPtData* keptAddress = kept.get();
  pts[2]->gpd = std::move(kept);
  pts[3]->gpd = createGenPtData(gpdt_pp_time);
  const GenPtData* resultAddress = pts[3]->gpd.get();

  GenPtData_Test pointTemplate;
  pointTemplate.testValue = 2.5;
  grid.actualMesh.assignPointData(&pointTemplate);
  for (int i : {0, 1}) {
    const auto* data = dynamic_cast<const GenPtData_Test*>(pts[i]->gpd.get());
    ASSERT_NE(nullptr, data) << i;
    EXPECT_EQ(2.5, data->testValue);
    // Each point owns its data, so it needs a copy of its own. The template here is a local
    // variable and must not end up owned by a point.
    EXPECT_NE(&pointTemplate, data);
  }
  EXPECT_EQ(keptAddress, pts[2]->gpd.get());
  EXPECT_EQ(resultAddress, pts[3]->gpd.get());
}

// ---- continuous FEM ----

TEST_F(PPGridTest, ContinuousFemSetUp) {
  // The opening brace is left out so that each grid below can put its own kind of unknowns in
  // front of the shared text.
  const char* box =
      "meshT structured_elements spaceDim 1 order { 2 } minCrdDomain { 0 } maxCrdDomain { 3 } "
      "numberDivs { 2 } }";
  PPGrid points;
  setUpFromText(points, std::string("{ ") + box);
  // For plain Gauss points the call reports false, builds nothing and ignores its arguments: the
  // left end keeps its default of true and 0 although false and 1.0 are passed.
  EXPECT_FALSE(points.setupContinuousFEM(false, false, 1.0, 2.0));
  EXPECT_EQ(nullptr, points.cfem);
  EXPECT_TRUE(points.leftDirichlet);
  EXPECT_EQ(0.0, points.leftDirichletValue);

  PPGrid with;
  setUpFromText(with, std::string("{ grid_dof_type cfem_wDirichlet ") + box);
  ASSERT_TRUE(with.setupContinuousFEM(true, false, 1.0, 2.0));
  ASSERT_NE(nullptr, with.cfem);
  // Two cells of order 2 share their middle node, which makes 2 * 2 + 1 = 5 nodes.
  EXPECT_EQ(5, with.cfem->numNodes);
  EXPECT_TRUE(with.cfem->leftDirichlet);
  EXPECT_FALSE(with.cfem->rightDirichlet);
  EXPECT_EQ(3.0, with.cfem->xmax);
  // The Gauss points of the projection are the grid's points.
  EXPECT_EQ(with.actualMesh.getNumPoints(), with.cfem->numQuadPts);

  PPGrid without;
  setUpFromText(without, std::string("{ grid_dof_type cfem_woDirichlet ") + box);
  // The kind without boundary values overrules the two true arguments, and the nodal size is then
  // the full count of 5 nodes.
  ASSERT_TRUE(without.setupContinuousFEM(true, true, 1.0, 2.0));
  EXPECT_FALSE(without.leftDirichlet);
  EXPECT_FALSE(without.rightDirichlet);
  EXPECT_EQ(5, without.cfem->nodalSize(false));
}

// ---- grid text ----

TEST_F(PPGridTest, StructuredGridWithoutMeshNameRoundTrips) {
  PPGrid grid;
  setUpFromText(grid,
                "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 0 } "
                "maxCrdDomain { 1 2 } numberDivs { 2 3 } }",
                4);
  grid.cumulative_k = 3;
  grid.cumulative_ks_transferred = {1, 2};
  const std::string text = textOf(grid);
  // The mesh name of this grid is empty, and an empty word would make the reader take the next key
  // as the name, so "none" is written in its place.
  EXPECT_NE(std::string::npos, text.find("meshName\tnone\n"));
  EXPECT_NE(std::string::npos, text.find("numDivStructured\tsz\t2\t2\t3\n"));

  PPGrid back;
  std::istringstream in(text + "after");
  in >> back;
  EXPECT_EQ(4, back.meshNo);
  EXPECT_EQ(3, back.cumulative_k);
  EXPECT_EQ((std::set<int>{1, 2}), back.cumulative_ks_transferred);
  EXPECT_EQ(6, back.actualMesh.datSize);
  // The reader has to point the bucket mesh at the new grid's own mesh, not build a second one.
  EXPECT_EQ(&back.actualMesh, back.structuredMesh);
  EXPECT_EQ(text, textOf(back));
  // The listing after the block is not read.
  std::string next;
  in >> next;
  EXPECT_EQ("FieldsAndPositions", next);
}

TEST_F(PPGridTest, SimplicialGridWithValuesMapAndTemplateRoundTrips) {
  writeRectangleMesh("rect");
  PPGrid grid;
  // Divisions given in the block are used for the buckets as they stand, in place of the 10 by 5
  // that this mesh would get by derivation.
  setUpFromText(grid,
                "{ meshName rect.meshn spaceDim 2 order { 1 } numberDivs { 3 2 } meshNo -1 }");
  // A scalar at every point in (physics 0, group 1, subgroup 0, 0, 0).
  int k = 0;
  for (SpatialElement& e : grid.actualMesh.dat)
    for (SpatialPt* p : e.dat) {
      auto* data = dynamic_cast<GenPtData_PPWTens*>(p->gpd.get());
      ASSERT_NE(nullptr, data);
      data->initialize(1);
      // The values differ from point to point, so points read back in another order would change
      // the text compared below.
      data->physicsTensors[0].at(1, 0).at(0, 0) = qbtest::scalarOf(0.1 * ++k);
    }
  // The map is built from the data of one point, so this has to follow the loop that fills the
  // tensors.
  grid.mapTensorFields->initFrom(
      *dynamic_cast<GenPtData_PPWTens*>(grid.actualMesh.dat[0].dat[0]->gpd.get()));
  const std::string text = textOf(grid);

  PPGrid back;
  std::istringstream in(text);
  in >> back;
  EXPECT_EQ(text, textOf(back));
  ASSERT_NE(nullptr, back.initialPts_gpd);
  EXPECT_EQ(gpdt_pp_time, back.initialPts_gpd->gpdt);
  EXPECT_EQ(1, back.mapTensorFields->numPhys);
  // The bucket mesh is rebuilt with the written divisions and registrations.
  ASSERT_TRUE(back.ownsStructuredMesh);
  EXPECT_EQ((std::vector<int>{3, 2}), back.structuredMesh->numberDivs);
  for (int c = 0; c < grid.structuredMesh->datSize; ++c)
    EXPECT_EQ(grid.structuredMesh->dat[c].possOfActualElements,
              back.structuredMesh->dat[c].possOfActualElements);

  // Without the divisions a simplicial grid derives them from its box and element count.
  std::string noDivs = text;
  // Cuts out the whole line, newline included, so that the block stays well formed and merely
  // lacks this key.
  const std::size_t at = noDivs.find("numDivStructured");
  noDivs.erase(at, noDivs.find('\n', at) + 1 - at);
  PPGrid fromMesh;
  std::istringstream noDivsIn(noDivs);
  noDivsIn >> fromMesh;
  EXPECT_EQ((std::vector<int>{10, 5}), fromMesh.structuredMesh->numberDivs);
}

// The argument -1 keeps the mesh number of the source, while another number selects the numbered
// mesh file. The source's initializer is copied, so the new number does not reach back into the
// source.
TEST_F(PPGridTest, SetUpFromAnotherGridAndEmptyGrids) {
  PPGrid empty;
  EXPECT_TRUE(empty.isEmpty());
  // Never set up: no bucket mesh, an empty division list, and the text reads back unchanged.
  const std::string emptyText = textOf(empty);
  EXPECT_NE(std::string::npos, emptyText.find("numDivStructured\tsz\t0\n"));
  PPGrid emptyBack;
  std::istringstream emptyIn(emptyText);
  emptyIn >> emptyBack;
  EXPECT_TRUE(emptyBack.isEmpty());
  EXPECT_EQ(nullptr, emptyBack.structuredMesh);
  EXPECT_EQ(emptyText, textOf(emptyBack));

  writeRectangleMesh("rect");
  writeRectangleMesh("rect_meshNo_1");
  PPGrid source;
  // The mesh number is left at its default of 0. No file numbered 0 exists, so the plain name is
  // used even though rect_meshNo_1 is present.
  setUpFromText(source, "{ meshName rect.meshn spaceDim 2 order { 1 } GenPtDataT test }");
  EXPECT_FALSE(source.isEmpty());
  EXPECT_EQ(0, source.meshNo);

  PPGrid same;
  same.setupFrom(source, -1);
  EXPECT_EQ(0, same.meshNo);
  EXPECT_EQ("rect.meshn", same.actualMesh.meshName);
  EXPECT_EQ(source.initalizer.numberDivs, same.structuredMesh->numberDivs);
  ASSERT_NE(nullptr, same.initialPts_gpd);
  EXPECT_EQ(gpdt_test, same.initialPts_gpd->gpdt);
  // The template kept by the grid was also copied to the points of the new mesh.
  EXPECT_EQ(gpdt_test, same.actualMesh.dat[1].dat[0]->gpd->gpdt);

  PPGrid next;
  next.setupFrom(source, 1);
  EXPECT_EQ(1, next.meshNo);
  EXPECT_EQ(1, next.initalizer.meshNo);
  EXPECT_EQ("rect_meshNo_1.meshn", next.actualMesh.meshName);
  EXPECT_EQ(0, source.initalizer.meshNo);

  // A "null" template leaves the points without data.
  PPGrid bare;
  setUpFromText(bare, "{ meshName rect.meshn spaceDim 2 order { 1 } GenPtDataT null }");
  EXPECT_EQ(nullptr, bare.initialPts_gpd);
  EXPECT_EQ(nullptr, bare.actualMesh.dat[0].dat[0]->gpd);
}

TEST_F(PPGridTest, GridReaderStops) {
  PPGrid source;
  setUpFromText(source,
                "{ meshT structured_points spaceDim 1 order { 0 } minCrdDomain { 0 } "
                "maxCrdDomain { 1 } numberDivs { 2 } }");
  const std::string text = textOf(source);
  {
    PPGrid used;
    std::istringstream in(text);
    in >> used;
    std::istringstream again(text);
    // Reading does not replace the contents of a filled grid, so callers need a fresh grid for
    // each block. The message names the grid and its number to help find the offending read.
    QB_EXPECT_FATAL(again >> used,
                    "a grid block is read into a grid that already holds a mesh, a field map or "
                    "a point-data template (grid none, meshNo 0)\n");
  }
  struct Case {
    const char* text;
    const char* message;
  };
  // The negative count must be caught before it is used as the size of a list.
  const Case cases[] = {
      {"meshNo 1 }", "input should start with {\n"},
      {"{ meshNo 1 gridFileName x }", "Invalid buf\n"},
      {"{ meshNo x }", "invalid file format for reading integer\n"},
      {"{ numDivStructured sz -2 }", "numDivStructured has the count -2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PPGrid grid;
    std::istringstream in(c.text);
    QB_EXPECT_FATAL(in >> grid, c.message);
  }
}

// ---- output ----

TEST_F(PPGridTest, RenderAndMetaFiles) {
  PPGrid grid;
  setUpFromText(grid,
                "{ meshT structured_elements spaceDim 2 order { 1 } minCrdDomain { 0 -1 } "
                "maxCrdDomain { 1 2 } numberDivs { 1 1 } }");
  // The writer does not create folders, as the two stops at the end of this test show, so they
  // have to exist beforehand.
  std::filesystem::create_directories("out");
  std::filesystem::create_directories("a/b");
  struct Case {
    const char* render;
    const char* meta;
    const char* expectedMeta;
  };
  // With "none" or an empty name the meta file is named after the render file, with "Meta" put
  // before the ending, or at the end where there is none. A name that is given is used as it
  // stands.
  const Case cases[] = {{"out/grid.txt", "none", "out/gridMeta.txt"},
                        {"a/b/grid", "", "a/b/gridMeta"},
                        {"out/r.txt", "out/m.dat", "out/m.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.render);
    grid.writeRenderAndMeta(c.render, c.meta);
    EXPECT_FALSE(readFileOrEmpty(c.render).empty());
    const std::vector<std::string> meta = lines(readFileOrEmpty(c.expectedMeta));
    ASSERT_GE(meta.size(), 2u);
    // The meta file begins with the lower corner of the box and then the upper one, one line each.
    EXPECT_EQ("0\t-1\t", meta[0]);
    EXPECT_EQ("1\t2\t", meta[1]);
  }
  // A simplicial grid renders each element's simplex record with its vertices.
  writeRectangleMesh("rect");
  PPGrid triangles;
  setUpFromText(triangles, "{ meshName rect.meshn spaceDim 2 order { 1 } meshNo -1 }");
  triangles.writeRenderAndMeta("out/tri.txt", "none");
  const std::vector<std::string> render = lines(readFileOrEmpty("out/tri.txt"));
  ASSERT_GE(render.size(), 9u);
  // The first line of a record starts with the element id and ends with its facet flag, 7 here and
  // 8 for the second triangle. Three vertex lines and one more line follow, so the next record
  // starts at index 5.
  EXPECT_EQ("10\t2\t7", render[0]);
  // The physics mesh lists a face's vertices opposite its edges in order: (2, 1) first.
  EXPECT_EQ("2\t1\t0\t0\t-1", render[1]);
  EXPECT_EQ("0", render[4]);
  EXPECT_EQ("11\t2\t8", render[5]);
  const std::vector<std::string> triMeta = lines(readFileOrEmpty("out/triMeta.txt"));
  ASSERT_GE(triMeta.size(), 2u);
  EXPECT_EQ("0\t0\t", triMeta[0]);
  EXPECT_EQ("2\t1\t", triMeta[1]);
  QB_EXPECT_FATAL(grid.writeRenderAndMeta("missing/grid.txt", "none"),
                  "the grid render file missing/grid.txt cannot be opened for writing\n");
  // The render file can be opened here, so it is the meta file that stops the call.
  QB_EXPECT_FATAL(grid.writeRenderAndMeta("out/grid.txt", "missing/meta.txt"),
                  "the grid meta file missing/meta.txt cannot be opened for writing\n");
}

// A grid needs writing only if it has extracted fields and a name other than "none". The second
// argument of setName tells whether to clear the extracted flag: false keeps it for g.txt, true
// drops it for h.txt until it is set again.
TEST_F(PPGridTest, NamesAndNeedsWriting) {
  PPGrid grid;
  std::string name;
  grid.getName(name);
  EXPECT_EQ("none", name);
  grid.fieldsExtracted = true;
  EXPECT_FALSE(grid.needsWriting());
  grid.setName("g.txt", false);
  EXPECT_TRUE(grid.needsWriting());
  grid.setName("h.txt", true);
  grid.getName(name);
  EXPECT_EQ("h.txt", name);
  EXPECT_FALSE(grid.needsWriting());
  grid.fieldsExtracted = true;
  EXPECT_TRUE(grid.needsWriting());
  grid.setName("none", false);
  EXPECT_FALSE(grid.needsWriting());
}

// The fuzzing seeds of the grid texts read back and write the same text again.
TEST_F(PPGridTest, GridSeedsReadBackUnchanged) {
  // The fixture leaves the coordinate size at 0 and no mesh file is loaded here to raise it, so it
  // is set by hand before the plane grid is read.
  globalCrdSz() = 2;
  const std::string text = qbtest::fuzzSeed("grids", "seed-grid");
  PPGrid grid;
  std::istringstream in(text);
  in >> grid;
  EXPECT_EQ(text, textOf(grid));
  EXPECT_EQ(3, grid.meshNo);
  EXPECT_EQ(4, grid.actualMesh.getNumPoints());
  EXPECT_EQ(gpdt_test, grid.initalizer.genPtDataT);
  // The weights of the nodes of one cell of 1 x 2: a quarter of the area each.
  EXPECT_DOUBLE_EQ(2.0, integrate(grid, [](const std::vector<double>&) { return 1.0; }));

  const std::string initText = qbtest::fuzzSeed("grids", "seed-initializer");
  PPGridInitializer init;
  std::istringstream initIn(initText);
  initIn >> init;
  std::ostringstream initOut;
  initOut << init;
  EXPECT_EQ(initText, initOut.str());
  EXPECT_EQ(gtd_cfem_wDirichlet, init.grid_dof_type);
}

}  // namespace
