/*
 * Writes small mesh files into the working directory, has PhyMeshNew read the .meshn/.phy pair or
 * PhyMeshOld the single .mesho file, and compares the resulting vertices, entities, descriptors
 * and groups with values worked out by hand or built independently. A test sets the file names
 * from a base name first; readMesh then fills the maps that the checks look at, while
 * convertMeshFile works from the names alone. Malformed or missing input must stop the run with an
 * exact message. Files are the only state that passes between helpers and readers, and later cases
 * overwrite the files of earlier ones.
 */
#include "postprocess/phymesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "meshgen/kuhnmesh.h"
#include "numerics/commongeom.h"
#include "support/testsupport.h"

using namespace qb;
using qbtest::readFileOrEmpty;
using qbtest::writeFile;

namespace {

// The fixtures are fuzzing seeds of the physics mesh files, so that the seeds stay valid meshes.
//
// seed-square-meshn: the unit square cut along its rising diagonal: vertices 1 (0,0), 2 (1,0),
// 3 (1,1), 4 (0,1) at time 5; edges 5 bottom, 6 right, 7 top, 8 left, 9 diagonal; faces 10
// (edges 5 6 9) and 11 (edges 9 7 8). Its descriptor file gives the faces (5) and (5 9), one
// group, the sides 2, 3, 4 and 6 (none on the diagonal), and vertex 1 the flag 7.
std::string squareMeshn() {
  // The seed holds both files in one text, the node file first and the descriptor file after the
  // marker line. The marker has to be present, since both halves are cut at its position.
  const std::string seed = qbtest::fuzzSeed("phymesh", "seed-square-meshn");
  return seed.substr(0, seed.find("--phy--\n"));
}
std::string squarePhy() {
  const std::string seed = qbtest::fuzzSeed("phymesh", "seed-square-meshn");
  // The 8 is the length of the marker, seven characters and its line break, so the descriptor file
  // starts at its own first line.
  return seed.substr(seed.find("--phy--\n") + 8);
}
// seed-rectangle-mesho: a 2 x 1 rectangle, vertices 1 (0,0), 2 (2,0), 3 (2,1), 4 (0,1) with z
// 0.5, triangles 10 (1 2 3, flag 1001) and 11 (1 3 4, flag 1002), lines 3001 (2 1), 2001 (4 1),
// 4001 (3 4) and the diagonal 5000 (1 3).
std::string rectangleMesho() { return qbtest::fuzzSeed("phymesh", "seed-rectangle-mesho"); }

// Makes a lookup key for m_dimGroups. A group is found by the first flag of its members, so
// flag(5) also reaches the group that holds a face with the flags 5 and 9.
GPDescriptor flag(int f) {
  GPDescriptor d;
  d.setFlag(f);
  return d;
}

// Reduces descriptors to their first flags so that they compare with plain integer sets. Two
// descriptors with the same first flag become one element, so this checks which flags occur and
// not how often.
std::set<int> firstFlags(const std::set<GPDescriptor>& descriptors) {
  std::set<int> out;
  for (const GPDescriptor& d : descriptors) out.insert(d.getFlag());
  return out;
}

// Takes its argument by value, so sorting leaves the caller's list as it was. It serves
// comparisons in which two readers may list the same vertices in a different order.
std::vector<std::int64_t> sorted(std::vector<std::int64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The type, the starting dimension and the names are set before readMesh, which needs the names to
// find its files. creatorDim is only a starting value: reading replaces it when the entities or
// the extent of the points show another dimension.
void loadMeshn(PhyMeshNew& mesh, const std::string& base, int creatorDim = 3) {
  mesh.m_meshType = 2;
  mesh.m_dim = creatorDim;
  mesh.setMeshFileNames(base);
  mesh.readMesh();
}

void loadMesho(PhyMeshOld& mesh, const std::string& base) {
  mesh.m_meshType = 1;
  mesh.m_dim = 2;
  mesh.setMeshFileNames(base);
  mesh.readMesh();
}

void writeSquare() {
  writeFile("square.meshn", squareMeshn());
  writeFile("square.phy", squarePhy());
}

}  // namespace

TEST(PhyMeshTest, MeshnSquareEntitiesDescriptorsAndGroups) {
  writeSquare();
  PhyMeshNew mesh;
  loadMeshn(mesh, "square");
  EXPECT_EQ(mesh.m_strInputGeometryFileName, "square.meshn");
  EXPECT_EQ(mesh.m_strInputPhysicsFileName, "square.phy");

  // An assertion that ends the test here, because the lookups below would throw on a mesh with
  // missing vertices.
  ASSERT_EQ(mesh.m_vertexCoords.size(), 4u);
  EXPECT_EQ(mesh.m_vertexCoords.at(3), (std::vector<double>{1, 1, 0, 5}));
  // Faces and edges make the mesh two-dimensional although the creator said 3.
  EXPECT_EQ(mesh.m_dim, 2);
  // Entity counts leave out the plain vertices: the square has five edges and two faces, and of
  // its four vertices just the flagged one is counted, below.
  EXPECT_EQ(mesh.numEntitiesOfDim(1), 5);
  EXPECT_EQ(mesh.numEntitiesOfDim(2), 2);
  EXPECT_EQ(mesh.numEntitiesOfDim(3), 0);
  // The vertex with a descriptor is entered with dimension 0.
  EXPECT_EQ(mesh.numEntitiesOfDim(0), 1);

  // Edge vertices are the sub-entities swapped; vertex k of a face is opposite its edge k.
  EXPECT_EQ(mesh.m_entityVertices.at(5), (std::vector<std::int64_t>{2, 1}));
  // Edge 5 is listed in the file as 1 2 and its sub-entities keep that order; only the vertex list
  // derived from them is turned round.
  EXPECT_EQ(mesh.m_entitySubEntities.at(5), (std::vector<std::int64_t>{1, 2}));
  // Face 10 has the edges 5 (1 2), 6 (2 3) and 9 (1 3). Vertex 3 is not on the first, 1 not on the
  // second and 2 not on the third, which gives 3, 1, 2 in that order.
  EXPECT_EQ(mesh.m_entityVertices.at(10), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(mesh.m_entityVertices.at(11), (std::vector<std::int64_t>{4, 1, 3}));
  EXPECT_EQ(mesh.m_entitySubEntities.at(11), (std::vector<std::int64_t>{9, 7, 8}));

  // Descriptors keep their flags; the groups key them by the first flag.
  EXPECT_EQ(mesh.m_entityDescriptor.at(11).flags, (std::vector<int>{5, 9}));
  EXPECT_TRUE(mesh.m_entityDescriptor.at(11).isSet());
  // The diagonal has no record in the descriptor file, so it must have no entry at all rather than
  // an empty one.
  EXPECT_EQ(mesh.m_entityDescriptor.count(9), 0u);
  // One slot for each dimension from 0 to 3, even though this mesh has no three-dimensional
  // entity. The indexing below relies on that size.
  ASSERT_EQ(mesh.m_dimDescriptors.size(), 4u);
  EXPECT_EQ(firstFlags(mesh.m_dimDescriptors[2]), (std::set<int>{5}));
  EXPECT_EQ(firstFlags(mesh.m_dimDescriptors[1]), (std::set<int>{2, 3, 4, 6}));
  EXPECT_EQ(firstFlags(mesh.m_dimDescriptors[0]), (std::set<int>{7}));

  // Both faces land in this group, as 5 is the first flag of each. Its vertices are the union over
  // the two faces, so the shared vertices 1 and 3 count once.
  const PhyMeshGroup& faces = mesh.m_dimGroups[2].at(flag(5));
  EXPECT_EQ(faces.numEntities, 2);
  EXPECT_EQ(faces.vertices, (std::set<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(firstFlags(faces.childDescriptors), (std::set<int>{2, 3, 4, 6}));
  EXPECT_TRUE(faces.parentDescriptors.empty());
  for (int side : {2, 3, 4, 6}) {
    const PhyMeshGroup& g = mesh.m_dimGroups[1].at(flag(side));
    EXPECT_EQ(g.numEntities, 1) << side;
    EXPECT_EQ(firstFlags(g.parentDescriptors), (std::set<int>{5})) << side;
    // Only vertex 1 has a descriptor: the sides through it have it as a child.
    const std::set<int> children = side == 2 || side == 6 ? std::set<int>{7} : std::set<int>{};
    EXPECT_EQ(firstFlags(g.childDescriptors), children) << side;
  }
  EXPECT_EQ(mesh.m_dimGroups[1].at(flag(4)).vertices, (std::set<std::int64_t>{3, 4}));
  // The vertex group: parents are the edges that have vertex 1 and a descriptor (not the diagonal).
  const PhyMeshGroup& corner = mesh.m_dimGroups[0].at(flag(7));
  EXPECT_EQ(corner.numEntities, 1);
  EXPECT_EQ(firstFlags(corner.parentDescriptors), (std::set<int>{2, 6}));
  // A vertex group counts its member in numEntities but leaves the vertex set empty, unlike the
  // edge and face groups above.
  EXPECT_TRUE(corner.vertices.empty());

  // Extremes of the face group, with the first vertex that attains each.
  EXPECT_EQ(faces.minCoord[0], std::make_pair(0.0, std::int64_t{1}));
  EXPECT_EQ(faces.maxCoord[0], std::make_pair(1.0, std::int64_t{2}));
  EXPECT_EQ(faces.maxCoord[1], std::make_pair(1.0, std::int64_t{3}));
  EXPECT_EQ(faces.maxCoord[3], std::make_pair(5.0, std::int64_t{1}));

  // The left side, numbered top first: a vertical line from (0,0) to (0,1).
  const PhyMeshGroup& left = mesh.m_dimGroups[1].at(flag(6));
  // Edge 8 is written as 4 1, yet the line starts at vertex 1: the direction comes from the
  // coordinates and not from the order in the file.
  EXPECT_EQ(left.startVertex, 1);
  EXPECT_EQ(left.endVertex, 4);
  EXPECT_EQ(left.startPoint, (std::vector<double>{0, 0}));
  EXPECT_EQ(left.endPoint, (std::vector<double>{0, 1}));
  EXPECT_DOUBLE_EQ(left.angle, 90.0);
  EXPECT_DOUBLE_EQ(left.length, 1.0);
  EXPECT_EQ(left.midPoint, (std::vector<double>{0, 0.5}));
}

TEST(PhyMeshTest, MeshnBoxLeavesTimeOutAndGivesSpansAndDiagonal) {
  // The fourth coordinate varies from -4 to 9 so that it would show up in the box if it were
  // counted. The x range -1 to 3 and the y range 2 to 5 give the spans 4 and 3 and the diagonal 5.
  writeFile("box.meshn",
            "3 0 0 0\n"
            "1 -1 2 0.5 9\n"
            "2 3 2 0.5 -4\n"
            "3 1 5 0.5 7\n");
  // The smallest descriptor file the reader accepts here: a title, a count of zero on its own
  // line, and the heading line that must follow such a count.
  writeFile("box.phy", "title\n0\nheading\n");
  PhyMeshNew mesh;
  loadMeshn(mesh, "box");
  EXPECT_EQ(mesh.m_xmin, (std::vector<double>{-1, 2, 0.5, 0}));
  EXPECT_EQ(mesh.m_xmax, (std::vector<double>{3, 5, 0.5, 0}));
  EXPECT_EQ(mesh.m_span, (std::vector<double>{4, 3, 0, 0}));
  // The zero span of the constant z is left out of the minimum, which would otherwise be 0 instead
  // of 3.
  EXPECT_DOUBLE_EQ(mesh.m_minSpan, 3.0);
  EXPECT_DOUBLE_EQ(mesh.m_maxSpan, 4.0);
  EXPECT_DOUBLE_EQ(mesh.m_diagonal, 5.0);
  EXPECT_EQ(mesh.m_dim, 2);  // z collapsed
  EXPECT_EQ(mesh.m_scale, (std::vector<double>{1, 1, 1, 1}));
}

// A mesh of vertices only: the first coordinate that collapses sets the dimension.
TEST(PhyMeshTest, VertexOnlyMeshnDimension) {
  struct Case {
    const char* vertices;
    int expected;
  };
  // In these rows the dimension equals the zero-based index of the collapsed coordinate, 1 for y
  // and 2 for z. y is looked at before z, so the third row gives 1 although both are constant, and
  // the last row gives 1 although z varies.
  const Case cases[] = {
      {"1 0 0 0 0\n2 1 1 1 0\n3 2 0 3 0\n", 3},   // nothing collapses: the creator's value
      {"1 0 0 4 0\n2 1 1 4 0\n3 2 0 4 0\n", 2},   // constant z
      {"1 0 7 4 0\n2 1 7 4 0\n3 2 7 4 0\n", 1},   // constant y and z: a line of points
      {"1 0 7 1 0\n2 1 7 2 0\n3 2 7 4 0\n", 1},   // constant y
  };
  for (const Case& c : cases) {
    writeFile("pts.meshn", std::string("3 0 0 0\n") + c.vertices);
    writeFile("pts.phy", "title\n0\nheading\n");
    PhyMeshNew mesh;
    loadMeshn(mesh, "pts", 3);
    EXPECT_EQ(mesh.m_dim, c.expected) << c.vertices;
    // Points without descriptors are not entered as entities, so the dimension above can come from
    // the coordinates alone.
    EXPECT_EQ(mesh.m_entityDim.size(), 0u);
  }
}

TEST(PhyMeshTest, MeshoTrianglesLinesAndParents) {
  // No .phy file is written: this form carries the flags of triangles and lines in the node file
  // itself.
  writeFile("rect.mesho", rectangleMesho());
  PhyMeshOld mesh;
  loadMesho(mesh, "rect");
  EXPECT_EQ(mesh.m_strInputGeometryFileName, "rect.mesho");
  ASSERT_EQ(mesh.m_vertexCoords.size(), 4u);
  EXPECT_EQ(mesh.m_vertexCoords.at(3), (std::vector<double>{2, 1, 0, 0}));  // z dropped
  EXPECT_EQ(mesh.m_span, (std::vector<double>{2, 1, 0, 0}));
  EXPECT_DOUBLE_EQ(mesh.m_minSpan, 1.0);
  EXPECT_DOUBLE_EQ(mesh.m_maxSpan, 2.0);
  EXPECT_DOUBLE_EQ(mesh.m_diagonal, std::sqrt(5.0));
  EXPECT_EQ(mesh.m_dim, 2);

  EXPECT_EQ(mesh.numEntitiesOfDim(2), 2);
  EXPECT_EQ(mesh.m_entityVertices.at(11), (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_EQ(mesh.m_entityDescriptor.at(10).flags, (std::vector<int>{1001}));
  // Triangles name their vertices directly in this form, so there are no edges to record as
  // sub-entities.
  EXPECT_TRUE(mesh.m_entitySubEntities.empty());
  EXPECT_EQ(mesh.m_dimGroups[2].at(flag(1001)).vertices, (std::set<std::int64_t>{1, 2, 3}));
  // Lines and triangles are related through shared vertices. Triangle 10 has the vertices 1, 2 and
  // 3, which contain both ends of 3001 (2 1) and 5000 (1 3) but not vertex 4 of 2001 and 4001. Its
  // third side, 2 3, has no line in the file.
  EXPECT_EQ(firstFlags(mesh.m_dimGroups[2].at(flag(1001)).childDescriptors),
            (std::set<int>{3001, 5000}));
  EXPECT_EQ(firstFlags(mesh.m_dimGroups[2].at(flag(1002)).childDescriptors),
            (std::set<int>{2001, 4001, 5000}));
  // The diagonal lies in both triangles and so has two parents, while an outer line such as 2001
  // has one.
  EXPECT_EQ(firstFlags(mesh.m_dimGroups[1].at(flag(5000)).parentDescriptors),
            (std::set<int>{1001, 1002}));
  EXPECT_EQ(firstFlags(mesh.m_dimGroups[1].at(flag(2001)).parentDescriptors),
            (std::set<int>{1002}));
  EXPECT_EQ(firstFlags(mesh.m_dimDescriptors[1]), (std::set<int>{2001, 3001, 4001, 5000}));
  EXPECT_EQ(mesh.m_dimGroups[1].at(flag(3001)).numEntities, 1);

  // The diagonal from (0,0) to (2,1) and the bottom line from vertex 1 to vertex 2.
  const PhyMeshGroup& diagonal = mesh.m_dimGroups[1].at(flag(5000));
  EXPECT_EQ(diagonal.startVertex, 1);
  EXPECT_EQ(diagonal.endVertex, 3);
  EXPECT_NEAR(diagonal.angle, std::atan2(1.0, 2.0) * 180.0 / M_PI, 1e-12);
  EXPECT_NEAR(diagonal.length, std::sqrt(5.0), 1e-15);
  const PhyMeshGroup& bottom = mesh.m_dimGroups[1].at(flag(3001));
  EXPECT_EQ(bottom.startVertex, 1);
  EXPECT_EQ(bottom.endVertex, 2);
  // The direction is end point minus start point, (2,0) minus (0,0). The file lists this line as 2
  // 1, so taking the listed order would turn the sign round.
  EXPECT_EQ(bottom.direction, (std::vector<double>{2, 0}));
}

// Windows line ends read the same.
TEST(PhyMeshTest, MeshoWithCarriageReturns) {
  const std::string text = rectangleMesho();
  std::string crlf;
  for (char c : text) {
    // The carriage return goes in just before the line break, which puts it right behind the last
    // number of a record. The reader has to drop it there, or the flags would not parse or match.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  writeFile("rect.mesho", crlf);
  PhyMeshOld mesh;
  loadMesho(mesh, "rect");
  EXPECT_EQ(mesh.m_vertexCoords.at(4), (std::vector<double>{0, 1, 0, 0}));
  EXPECT_EQ(mesh.m_dimGroups[1].size(), 4u);
  EXPECT_EQ(mesh.m_dimGroups[2].at(flag(1002)).numEntities, 1);
}

// The line geometry of groups set by hand: ends, points, angle and length in closed form.
TEST(PhyMeshTest, LineGeometryOfStraightGroups) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::vector<double>>> vertices;
    std::int64_t start, end;
    std::vector<double> startPoint, endPoint;
    double angle, length;
  };
  const double r8 = std::sqrt(8.0);
  // The expected ends are the extreme points along the line, starting at the smaller x or, for a
  // vertical line, at the smaller y. Rows whose interior vertex has the smallest number would fail
  // if an end were picked by number. In the last row the line runs from (0.01,0) to (0,1), so its
  // direction is (-0.01,1) and its angle slightly above 90 degrees.
  const Case cases[] = {
      {"horizontal, interior vertex smallest", {{1, {0.5, 2}}, {7, {0, 2}}, {9, {1, 2}}},
       7, 9, {0, 2}, {1, 2}, 0.0, 1.0},
      {"vertical, interior vertex smallest", {{1, {3, 0.5}}, {4, {3, 0}}, {6, {3, 2}}},
       4, 6, {3, 0}, {3, 2}, 90.0, 2.0},
      {"rising", {{2, {0, 0}}, {3, {1, 1}}, {5, {2, 2}}}, 2, 5, {0, 0}, {2, 2}, 45.0, r8},
      {"rising, interior vertex smallest", {{1, {1, 1}}, {2, {0, 0}}, {5, {2, 2}}},
       2, 5, {0, 0}, {2, 2}, 45.0, r8},
      {"falling", {{2, {0, 2}}, {3, {1, 1}}, {5, {2, 0}}}, 2, 5, {0, 2}, {2, 0}, -45.0, r8},
      // Within a degree of vertical the line runs from its lowest vertex up.
      {"falling, near vertical", {{3, {0, 1}}, {8, {0.01, 0}}}, 8, 3, {0.01, 0}, {0, 1},
       std::atan2(1.0, -0.01) * 180.0 / M_PI, std::sqrt(1.0001)},
  };
  for (const Case& c : cases) {
    PhyMeshNew mesh;
    // Nothing is read from a file here, so the slots for the dimensions must be made before slot 1
    // is indexed. The reference to the group is taken after the resize, which could otherwise move
    // what it refers to.
    mesh.m_dimGroups.resize(4);
    PhyMeshGroup& group = mesh.m_dimGroups[1][flag(1)];
    for (const auto& v : c.vertices) {
      mesh.m_vertexCoords[v.first] = {v.second[0], v.second[1], 0, 0};
      group.vertices.insert(v.first);
    }
    mesh.computeGroupGeometry();
    // Vertices and points are compared exactly because they are picked from the input. Angle,
    // length and midpoint are computed, so they get a small tolerance.
    EXPECT_EQ(group.startVertex, c.start) << c.name;
    EXPECT_EQ(group.endVertex, c.end) << c.name;
    EXPECT_EQ(group.startPoint, c.startPoint) << c.name;
    EXPECT_EQ(group.endPoint, c.endPoint) << c.name;
    EXPECT_NEAR(group.angle, c.angle, 1e-12) << c.name;
    EXPECT_NEAR(group.length, c.length, 1e-14) << c.name;
    ASSERT_EQ(group.midPoint.size(), 2u);
    EXPECT_NEAR(group.midPoint[0], 0.5 * (c.startPoint[0] + c.endPoint[0]), 1e-15) << c.name;
    EXPECT_NEAR(group.midPoint[1], 0.5 * (c.startPoint[1] + c.endPoint[1]), 1e-15) << c.name;
  }
}

TEST(PhyMeshTest, BentLineGroupStops) {
  PhyMeshNew mesh;
  mesh.m_dimGroups.resize(4);
  PhyMeshGroup& group = mesh.m_dimGroups[1][flag(1)];
  // The three points form a right angle, (0,0), (1,0), (1,1), so no pair of them can be the ends
  // of a straight line through the third.
  mesh.m_vertexCoords = {{1, {0, 0, 0, 0}}, {2, {1, 0, 0, 0}}, {3, {1, 1, 0, 0}}};
  group.vertices = {1, 2, 3};
  // The statement runs in a child process, so the redirected standard output does not affect the
  // test program itself. Exit code 99 keeps a failed redirection apart from the expected code 2.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        if (!std::freopen("out.txt", "w", stdout)) std::exit(99);
        mesh.computeGroupGeometry();
      },
      ::testing::ExitedWithCode(2),
      ::testing::HasSubstr(" : \na straight line should have two end point vertices\n \n"));
  // The child is gone by now, but the files it wrote remain: the redirected output lists the
  // vertex numbers of the offending group, and the report repeats the message.
  EXPECT_EQ(readFileOrEmpty("out.txt"), "vs\n1\t2\t3\t");
  EXPECT_NE(readFileOrEmpty("crash_report.txt").find("two end point vertices"), std::string::npos);
}

// A mesh of the structured triangle writer read back in both node-file forms.
TEST(PhyMeshTest, StructuredTriangleMeshReadsBackInBothForms) {
  // One strip column on either side of the two material columns: 4 x 1 cells of 0.5 x 1.
  writeStructuredTriMesh("grid", 2, 1, 1.0, 1.0, 1, 1, 0, 0.0, 0.0, 0, 1);
  // With 4 x 1 cells there are 5 x 2 = 10 vertices and 8 triangles. The edges are 8 horizontal, 5
  // vertical and 4 diagonal, 17 in total.
  const int NX = 4, NY = 1;
  const int vertices = (NX + 1) * (NY + 1);
  const int triangles = 2 * NX * NY;
  const int edges = NX * (NY + 1) + (NX + 1) * NY + NX * NY;
  // Every bottom and top edge and every vertical edge but the one inside the material.
  const int flaggedEdges = 2 * NX + (NX + 1) * NY - NY;

  PhyMeshNew meshn;
  loadMeshn(meshn, "grid");
  EXPECT_EQ(static_cast<int>(meshn.m_vertexCoords.size()), vertices);
  EXPECT_EQ(meshn.numEntitiesOfDim(1), edges);
  EXPECT_EQ(meshn.numEntitiesOfDim(2), triangles);
  EXPECT_EQ(static_cast<int>(meshn.m_entityDescriptor.size()), flaggedEdges + triangles);
  EXPECT_EQ(meshn.m_dim, 2);
  EXPECT_EQ(meshn.m_xmin, (std::vector<double>{-0.5, 0, 0, 0}));
  EXPECT_EQ(meshn.m_xmax, (std::vector<double>{1.5, 1, 0, 0}));
  // Two material columns of one cell, cut into two triangles per cell, give 4. The flag 1001
  // covers a single strip column and therefore 2.
  EXPECT_EQ(meshn.m_dimGroups[2].at(flag(1002)).numEntities, 4);
  EXPECT_EQ(meshn.m_dimGroups[2].at(flag(1001)).numEntities, 2);
  // Twelve flagged edges fall into ten groups because some share a flag, as the two bottom edges
  // of the material do under 3002.
  EXPECT_EQ(meshn.m_dimGroups[1].size(), 10u);
  const PhyMeshGroup& bottom = meshn.m_dimGroups[1].at(flag(3002));
  EXPECT_EQ(bottom.numEntities, 2);
  EXPECT_EQ(bottom.startPoint, (std::vector<double>{0, 0}));
  EXPECT_EQ(bottom.endPoint, (std::vector<double>{1, 0}));
  EXPECT_EQ(firstFlags(bottom.parentDescriptors), (std::set<int>{1002}));

  PhyMeshOld mesho;
  loadMesho(mesho, "grid");
  EXPECT_EQ(static_cast<int>(mesho.m_vertexCoords.size()), vertices);
  EXPECT_EQ(mesho.numEntitiesOfDim(2), triangles);
  EXPECT_EQ(mesho.m_dimGroups[1].size(), 10u);
  int lines = 0;
  // Summing over the groups recovers the number of lines, since the number of groups alone hides
  // lines that share a flag.
  for (const auto& g : mesho.m_dimGroups[1]) lines += g.second.numEntities;
  EXPECT_EQ(lines, flaggedEdges);
  EXPECT_EQ(mesho.m_dimGroups[1].at(flag(3002)).endVertex, bottom.endVertex);
  EXPECT_EQ(firstFlags(mesho.m_dimGroups[1].at(flag(2002)).parentDescriptors),
            firstFlags(meshn.m_dimGroups[1].at(flag(2002)).parentDescriptors));

  // The triangles the meshn reader rebuilds from their edges are those the mesho file lists.
  for (const auto& entry : mesho.m_entityVertices)
    EXPECT_EQ(sorted(meshn.m_entityVertices.at(entry.first)), sorted(entry.second)) << entry.first;
}

// Kuhn meshes of the test mesh generator: every simplex gets the vertices opposite its facets.
TEST(PhyMeshTest, KuhnMeshesReadBack) {
  for (int dim : {2, 3}) {
    // The divisions equal the side lengths, so cells have unit size and the box corners are whole
    // numbers that compare exactly.
    const meshgen::KuhnMesh kuhn = meshgen::makeKuhnMesh(dim, {{2, 3, 1}}, {{2.0, 3.0, 1.0}});
    kuhn.writeMeshFile("kuhn.meshn", 0.25);
    meshgen::KuhnMesh::CellFlags flags;
    flags.material = 1;
    flags.sides = {{11, 12, 13, 14, 15, 16}};
    kuhn.writePhyFile("kuhn.phy", flags);

    PhyMeshNew mesh;
    loadMeshn(mesh, "kuhn");
    EXPECT_EQ(mesh.m_dim, dim);
    EXPECT_EQ(mesh.m_vertexCoords.size(), kuhn.vertices.size());
    EXPECT_EQ(static_cast<std::size_t>(mesh.numEntitiesOfDim(1)), kuhn.edges.size());
    EXPECT_EQ(static_cast<std::size_t>(mesh.numEntitiesOfDim(2)), kuhn.triangles.size());
    EXPECT_EQ(static_cast<std::size_t>(mesh.numEntitiesOfDim(3)), kuhn.tetrahedra.size());
    const std::size_t topCells = dim == 2 ? kuhn.triangles.size() : kuhn.tetrahedra.size();
    // The top cells share the flag 1 and form one group, whatever the dimension.
    EXPECT_EQ(mesh.m_dimGroups[dim].at(flag(1)).numEntities, static_cast<int>(topCells));
    // One descriptor per top cell and per facet on a side of the box.
    std::size_t sideFacets = 0;
    for (std::int64_t id = 0; id < static_cast<std::int64_t>(kuhn.numCells()); ++id)
      if (kuhn.sideOf(id) >= 0) ++sideFacets;
    EXPECT_EQ(mesh.m_entityDescriptor.size(), topCells + sideFacets);
    // Guards the sum above: with no side facets found it would say nothing about the flags of the
    // box sides.
    EXPECT_GT(sideFacets, 0u);
    EXPECT_EQ(mesh.m_dimGroups[dim].at(flag(1)).vertices.size(), kuhn.vertices.size());

    // Independent truth: the union of the facets' vertices, each vertex opposite its facet.
    std::map<std::int64_t, std::vector<std::int64_t>> vertsOf;
    // Vertices, edges and larger cells share one numbering, so a single map serves for facets of
    // any dimension. A vertex stands for itself and an edge record holds its number followed by
    // its two ends.
    for (const auto& v : kuhn.vertices) vertsOf[v.id] = {v.id};
    for (const auto& e : kuhn.edges) vertsOf[e[0]] = {e[1], e[2]};
    // The set removes the vertices that facets share and leaves the rest in ascending order, so
    // the result compares directly with a sorted list. Three edges with six ends in total come
    // down to three vertices.
    const auto facetUnion = [&](const std::vector<std::int64_t>& facets) {
      std::set<std::int64_t> all;
      for (std::int64_t f : facets) all.insert(vertsOf.at(f).begin(), vertsOf.at(f).end());
      return std::vector<std::int64_t>(all.begin(), all.end());
    };
    const auto checkCell = [&](std::int64_t id, const std::vector<std::int64_t>& facets) {
      const std::vector<std::int64_t> expected = facetUnion(facets);
      const std::vector<std::int64_t>& got = mesh.m_entityVertices.at(id);
      EXPECT_EQ(sorted(got), expected) << id;
      // The bound on got avoids reading past its end when the reader returned too few vertices;
      // the comparison above has already reported that.
      for (std::size_t k = 0; k < facets.size() && k < got.size(); ++k) {
        const std::vector<std::int64_t>& fv = vertsOf.at(facets[k]);
        EXPECT_EQ(std::count(fv.begin(), fv.end(), got[k]), 0) << id << " vertex " << k;
      }
      // Stores the vertices of the cell so that it can serve as a facet of a larger one.
      vertsOf[id] = expected;
    };
    // Triangles go first because the tetrahedra look up their facets in the map that these calls
    // fill; in the other order the lookup would throw.
    for (const auto& t : kuhn.triangles) checkCell(t[0], {t[1], t[2], t[3]});
    for (const auto& t : kuhn.tetrahedra) checkCell(t[0], {t[1], t[2], t[3], t[4]});

    // Lines are the facets of the box only in two dimensions, so the line geometry of the sides is
    // checked only there. The right side consists of three unit edges but is one group with length
    // 3.
    if (dim == 2) {
      // The four sides are straight lines along the box.
      const PhyMeshGroup& top = mesh.m_dimGroups[1].at(flag(14));
      EXPECT_EQ(top.startPoint, (std::vector<double>{0, 3}));
      EXPECT_EQ(top.endPoint, (std::vector<double>{2, 3}));
      const PhyMeshGroup& right = mesh.m_dimGroups[1].at(flag(12));
      EXPECT_DOUBLE_EQ(right.length, 3.0);
      EXPECT_DOUBLE_EQ(right.angle, 90.0);
      EXPECT_EQ(firstFlags(right.parentDescriptors), (std::set<int>{1}));
      EXPECT_EQ(right.numEntities, 3);
    }
  }
}

TEST(PhyMeshTest, ConvertedMeshnFileAndSideFiles) {
  writeSquare();
  // The length is given explicitly because the text contains a zero byte, at which a plain C
  // string would end. The copy must be byte for byte, so it is compared over the same 12 bytes
  // below.
  writeFile("square.const", std::string("const\0bytes\n", 12));
  PhyMeshNew mesh;
  loadMeshn(mesh, "square");
  mesh.m_scale = {2, 2, 1, 0.5};
  mesh.m_origin = {0.5, 0, 0, 0};
  mesh.m_offset = {1, -1, 3, 0};
  mesh.m_vNumber = 3;
  mesh.m_sNumber = 7;
  std::string outName;
  mesh.convertMeshFile(outName);
  EXPECT_EQ(outName, "squarev_3_s_7.meshn");
  // Coordinates (x - 0.5) 2 + 1, 2 y - 1, z + 3, t / 2; then the rest of the last vertex line
  // (empty), the records as they were, and the empty line after the final line break.
  EXPECT_EQ(readFileOrEmpty(outName),
            "4\t5\t2\t0\n"
            "1\t0\t-1\t3\t2.5\n"
            "2\t2\t-1\t3\t2.5\n"
            "3\t2\t1\t3\t2.5\n"
            "4\t0\t1\t3\t2.5\n"
            "\n"
            "5 1 2\n6 2 3\n7 3 4\n8 4 1\n9 1 3\n10 5 6 9\n11 9 7 8\n"
            "\n");
  EXPECT_EQ(readFileOrEmpty("squarev_3_s_7.phy"), squarePhy());
  EXPECT_EQ(readFileOrEmpty("squarev_3_s_7.const"), std::string("const\0bytes\n", 12));
  // No square.constmap is written by this test, and a side file without a source is passed over
  // without stopping the conversion.
  EXPECT_FALSE(std::filesystem::exists("squarev_3_s_7.constmap"));
  // The mesh itself is unchanged.
  EXPECT_EQ(mesh.m_vertexCoords.at(2), (std::vector<double>{1, 0, 0, 5}));
}

TEST(PhyMeshTest, ConvertedMeshnWithDefaultsKeepsCoordinatesAndCopiesLongLines) {
  const std::string longLine(300, '7');
  // Covers several forms at once: carriage returns, an exponent, text after the last vertex that
  // exceeds common line buffers, and a final line without a line break.
  writeFile("plain.meshn", "2 0 0 0\r\n1 0.25 -3 1.25e-1 0\r\n2 1 2 3 4 " + longLine + "\r\nlast");
  PhyMeshNew mesh;
  mesh.setMeshFileNames("plain");
  std::string outName;
  mesh.convertMeshFile(outName);
  EXPECT_EQ(outName, "plainv_0_s_0.meshn");
  // The text behind the last coordinate moves to a line of its own and keeps its leading space.
  // The final line gains a line break, and as the input does not end in one, no empty line follows
  // it.
  EXPECT_EQ(readFileOrEmpty(outName), "2\t0\t0\t0\n1\t0.25\t-3\t0.125\t0\n2\t1\t2\t3\t4\n " +
                                          longLine + "\nlast\n");
  EXPECT_FALSE(std::filesystem::exists("plainv_0_s_0.phy"));
}

TEST(PhyMeshTest, ConvertedMeshoFile) {
  writeFile("tri.mesho",
            "TotalNodes   TotalElements\n"
            "2 1\n"
            "NodelID   Xcoord   Ycoord   Zcoord\n"
            "3 0.5 1.5 2.5\n"
            "4\t-1\t0\t7\n"
            "ElementID   Node1   Node2   Node3   SurfaceFlag\n"
            "9 3 4 3 1\n");
  // The file exists, so its absence from the output shows that this form does not copy it, rather
  // than that there was nothing to copy.
  writeFile("tri.phy", "not copied for this form\n");
  PhyMeshOld mesh;
  mesh.setMeshFileNames("tri");
  std::string outName;
  mesh.convertMeshFile(outName);
  EXPECT_EQ(outName, "triv_0_s_0.mesho");
  EXPECT_EQ(readFileOrEmpty(outName),
            "TotalNodes   TotalElements\n2\t1\n"
            "NodelID   Xcoord   Ycoord   Zcoord\n"
            "3\t0.5\t1.5\t0\n"
            "4\t-1\t0\t0\n"
            "ElementID   Node1   Node2   Node3   SurfaceFlag\n"
            "9 3 4 3 1\n"
            "\n");
  EXPECT_FALSE(std::filesystem::exists("triv_0_s_0.phy"));

  mesh.m_scale = {4, -2, 1, 1};
  mesh.m_origin = {0.5, 1, 0, 0};
  mesh.m_offset = {0, 0.25, 0, 0};
  mesh.m_sNumber = 2;
  mesh.convertMeshFile(outName);
  EXPECT_EQ(outName, "triv_0_s_2.mesho");
  const std::string text = readFileOrEmpty(outName);
  // For vertex 3, x is (0.5 - 0.5) 4 = 0 and y is (1.5 - 1)(-2) + 0.25 = -0.75. For vertex 4 they
  // are -6 and 2.25. The leading line break in the search ties the 3 to the start of a line.
  EXPECT_NE(text.find("\n3\t0\t-0.75\t0\n4\t-6\t2.25\t0\n"), std::string::npos) << text;
}

TEST(PhyMeshTest, NodeFileErrors) {
  struct Case {
    const char* name;
    std::string meshn;
    std::string message;
  };
  // The first line gives the numbers of vertices, edges, faces and tetrahedra. In the first row
  // face 7 starts with the edges 1 2 and 3 4, which have no common end; in the second it names
  // edge 6, which has no record. The row with too many vertices has no vertex lines at all, so the
  // limit must be applied to the count itself.
  const Case cases[] = {
      {"faces whose first two edges share no vertex",
       "4 2 1 0\n1 0 0 0 0\n2 1 0 0 0\n3 1 1 0 0\n4 0 1 0 0\n5 1 2\n6 3 4\n7 5 6 5\n",
       "Invalid number of vertices\n"},
      {"a face naming an edge not defined before it",
       "3 1 1 0\n1 0 0 0 0\n2 1 0 0 0\n3 1 1 0 0\n5 1 2\n7 5 6 5\n",
       "Invalid number of vertices\n"},
      {"too many vertices", "2000000 0 0 0\n",
       "pts.meshn has 2000000 vertices, more than 1000000\n"},
      {"a negative count", "1 -2 0 0\n1 0 0 0 0\n", "pts.meshn has the negative count -2 of "
                                                    "entities\n"},
      {"a coordinate that is not a number", "1 0 0 0\n1 0 x 0 0\n",
       "invalid file format for reading double (file pts.meshn, line 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("pts.meshn", c.meshn);
    // A well-formed descriptor file without records, so that the failure can only come from the
    // node file.
    writeFile("pts.phy", "title\n0\nheading\n");
    PhyMeshNew mesh;
    mesh.setMeshFileNames("pts");
    QB_EXPECT_FATAL(mesh.readMesh(), c.message);
  }
}

TEST(PhyMeshTest, MissingFilesStopNamingThem) {
  {
    PhyMeshNew mesh;
    mesh.setMeshFileNames("absent");
    // The three calls open the node file independently, so each is tried on its own and has to
    // name the file it could not open.
    QB_EXPECT_FATAL(mesh.computeBoundingBox(), "Cannot open the input file absent.meshn\n");
    QB_EXPECT_FATAL(mesh.readGeometry(), "Cannot open the input file absent.meshn\n");
    std::string out;
    QB_EXPECT_FATAL(mesh.convertMeshFile(out), "Cannot open the input file absent.meshn\n");
  }
  {
    PhyMeshOld mesh;
    mesh.setMeshFileNames("absent");
    QB_EXPECT_FATAL(mesh.computeBoundingBox(), "Cannot open the input file absent.mesho\n");
    QB_EXPECT_FATAL(mesh.readGeometry(), "Cannot open the input file absent.mesho\n");
    std::string out;
    QB_EXPECT_FATAL(mesh.convertMeshFile(out), "Cannot open the input file absent.mesho\n");
  }
  // The node file is valid here, which lets readMesh get as far as the descriptor file before it
  // stops.
  writeFile("nophy.meshn", "1 0 0 0\n1 0 0 0 0\n");
  PhyMeshNew mesh;
  mesh.setMeshFileNames("nophy");
  QB_EXPECT_FATAL(mesh.readMesh(), "could not open phy file nophy.phy\n");
}

TEST(PhyMeshTest, DescriptorFileErrors) {
  writeFile("m.meshn", "2 1 0 0\n1 0 0 0 0\n2 1 0 0 0\n3 1 2\n");
  PhyMeshNew mesh;
  mesh.setMeshFileNames("m");
  // A count alone followed by a record: taking the record for the heading would lose it.
  writeFile("m.phy", "title\n1\n3 1 4\n");
  QB_EXPECT_FATAL(mesh.readMesh(),
                  "the count of m.phy stands alone on its line and a record follows it instead "
                  "of a heading line\n");
  writeFile("m.phy", "title\n1 cells\n3 x 4\n");
  QB_EXPECT_FATAL(mesh.readMesh(), "invalid file format for reading integer (file m.phy, line 3)\n");
}

TEST(PhyMeshTest, SideFileOrOutputThatCannotBeWrittenStops) {
  writeSquare();
  PhyMeshNew mesh;
  mesh.setMeshFileNames("square");
  // A directory with the name of the output file makes opening or copying to that name fail.
  std::filesystem::create_directory("squarev_0_s_0.phy");
  std::string out;
  QB_EXPECT_FATAL(mesh.convertMeshFile(out),
                  "cannot copy the mesh side file square.phy to squarev_0_s_0.phy\n");
  // The node file was written before the side file stopped the run.
  std::filesystem::remove("squarev_0_s_0.meshn");
  std::filesystem::create_directory("squarev_0_s_0.meshn");
  QB_EXPECT_FATAL(mesh.convertMeshFile(out),
                  "cannot open the converted mesh file squarev_0_s_0.meshn for writing\n");
}

TEST(PhyMeshTest, MeshoErrors) {
  const std::string head =
      "TotalNodes   TotalElements\n2 1\nNodelID   Xcoord   Ycoord   Zcoord\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"a vertex line with two numbers", head + "1 0 0 0\n2 1 x\n",
       "invalid file format for reading double (file m.mesho, line 5)\n"},
      {"a line record that is not a number",
       head + "1 0 0 0\n2 1 0 0\nheading\n5 1 2 2 7\nLineFlag   Node1   Node2\n7 1 2\nend\n",
       "invalid file format for reading integer (file m.mesho, line 10)\n"},
      {"a triangle naming a vertex the file lacks",
       head + "1 0 0 0\n2 1 0 0\nheading\n5 1 2 9 7\n",
       "vertex 9 of an entity of m.mesho has no coordinates\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("m.mesho", c.text);
    PhyMeshOld mesh;
    mesh.setMeshFileNames("m");
    QB_EXPECT_FATAL(mesh.readMesh(), c.message);
  }
}

// The other seeds of the fuzzing family read as the meshes they were made from.
TEST(PhyMeshTest, FuzzingSeedsAreValidMeshes) {
  // Splits a seed in the same way as the helpers for the square and writes both parts under one
  // fixed name, so a block must load its mesh before the next seed is written.
  const auto writeMeshnSeed = [](const std::string& name) {
    const std::string seed = qbtest::fuzzSeed("phymesh", name);
    const std::size_t at = seed.find("--phy--\n");
    writeFile("seed.meshn", seed.substr(0, at));
    writeFile("seed.phy", seed.substr(at + 8));
  };
  {
    // The unit cube of the Kuhn generator: 8 vertices, 6 tetrahedra, box sides flagged 11-16.
    writeMeshnSeed("seed-kuhn-tetrahedra-meshn");
    PhyMeshNew mesh;
    loadMeshn(mesh, "seed");
    EXPECT_EQ(mesh.m_dim, 3);
    EXPECT_EQ(mesh.m_vertexCoords.size(), 8u);
    EXPECT_EQ(mesh.numEntitiesOfDim(3), 6);
    EXPECT_EQ(mesh.m_dimGroups[3].at(flag(1)).numEntities, 6);
    int sideTriangles = 0;
    for (int side = 11; side <= 16; ++side) {
      const PhyMeshGroup& g = mesh.m_dimGroups[2].at(flag(side));
      sideTriangles += g.numEntities;
      // A side of the unit cube is a square cut into two triangles, which together have 4
      // vertices; six sides give the 12 triangles expected below.
      EXPECT_EQ(g.vertices.size(), 4u) << side;
      EXPECT_EQ(firstFlags(g.parentDescriptors), (std::set<int>{1})) << side;
    }
    EXPECT_EQ(sideTriangles, 12);
    EXPECT_DOUBLE_EQ(mesh.m_diagonal, std::sqrt(3.0));
  }
  {
    // A line of points whose middle vertex carries a descriptor.
    writeMeshnSeed("seed-points-on-a-line-meshn");
    PhyMeshNew mesh;
    loadMeshn(mesh, "seed");
    EXPECT_EQ(mesh.m_dim, 1);
    // The flagged vertex is entered as an entity of dimension 0, yet the mesh keeps the dimension
    // 1 found from its points.
    EXPECT_EQ(mesh.m_dimGroups[0].at(flag(3)).numEntities, 1);
  }
  {
    // The structured writer's falling and rising diagonals (mirrored quarters), in both forms.
    writeMeshnSeed("seed-structured-meshn");
    // Both forms use the base name seed, and the two readers pick their own file by its extension.
    writeFile("seed.mesho", qbtest::fuzzSeed("phymesh", "seed-structured-mesho"));
    PhyMeshNew meshn;
    loadMeshn(meshn, "seed");
    PhyMeshOld mesho;
    loadMesho(mesho, "seed");
    EXPECT_EQ(meshn.numEntitiesOfDim(2), 8);
    EXPECT_EQ(mesho.numEntitiesOfDim(2), 8);
    for (const auto& entry : mesho.m_entityVertices)
      EXPECT_EQ(sorted(meshn.m_entityVertices.at(entry.first)), sorted(entry.second)) << entry.first;
  }
}
