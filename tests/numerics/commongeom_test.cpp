/*
 * Generates structured triangle meshes into text files in the working directory, reads the files
 * back and checks what they say. A reader collects the node, edge, triangle, region flag and line
 * lists of one base name into a single value, testing headers and repeated counts on the way. One
 * shared routine then checks counts, orientation, edge order, flags and total area for a given
 * grid, while the single tests add the flags, extents and diagonal directions of their own case.
 * Each test writes a mesh before reading it, because the reader takes only a base name.
 */
#include "numerics/commongeom.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// Maps are keyed by the ids found in the files, so the lists can be joined by id whatever order
// they were written in.
struct Mesh {
  int Nn = 0, Ne = 0, Nt = 0;
  std::map<int, std::pair<double, double>> nodes;    // .meshn
  std::map<int, std::pair<int, int>> edges;           // .meshn
  std::map<int, std::vector<int>> triangleEdges;      // .meshn
  std::map<int, std::vector<int>> triangleNodes;      // .mesho, with the region flag last
  // The count announced by the .phy header; phyLines counts the entries really read, and the two
  // are compared later.
  int phyCount = 0;
  std::map<int, int> phyFlags;                        // element id -> flag
  int phyLines = 0;
  std::vector<std::vector<int>> lines;                // .mesho line list: flag, B, A
  std::string meshnFirstLine;
};

// The .meshn file has to be read first, since its counts bound the .mesho loops and its nodes are
// what the .mesho coordinates are compared with.
Mesh readMesh(const std::string& base) {
  Mesh m;
  std::ifstream meshn(base + ".meshn");
  std::getline(meshn, m.meshnFirstLine);
  std::istringstream first(m.meshnFirstLine);
  // Starts at -1 so that a first line ending after three numbers fails the check instead of
  // passing as 0.
  int zero = -1;
  first >> m.Nn >> m.Ne >> m.Nt >> zero;
  EXPECT_EQ(zero, 0);
  for (int k = 0; k < m.Nn; ++k) {
    int id = 0;
    double x = 0, y = 0, z = 0, w = 0;
    meshn >> id >> x >> y >> z >> w;
    m.nodes[id] = {x, y};
  }
  for (int k = 0; k < m.Ne; ++k) {
    int id = 0, a = 0, b = 0;
    meshn >> id >> a >> b;
    m.edges[id] = {a, b};
  }
  for (int k = 0; k < m.Nt; ++k) {
    int id = 0, e1 = 0, e2 = 0, e3 = 0;
    meshn >> id >> e1 >> e2 >> e3;
    m.triangleEdges[id] = {e1, e2, e3};
  }
  // A stream that fails once stays failed, so this one check covers the node, edge and triangle
  // loops together.
  EXPECT_TRUE(static_cast<bool>(meshn));

  std::ifstream mesho(base + ".mesho");
  std::string line;
  std::getline(mesho, line);
  EXPECT_EQ(line, "TotalNodes   TotalElements");
  int nn = 0, nt = 0;
  mesho >> nn >> nt;
  EXPECT_EQ(nn, m.Nn);
  EXPECT_EQ(nt, m.Nt);
  // The first getline takes the rest of the line that >> left behind, and the second takes the
  // header; the pairs below work the same way.
  std::getline(mesho, line);
  std::getline(mesho, line);
  EXPECT_EQ(line, "NodelID   Xcoord   Ycoord   Zcoord");
  for (int k = 0; k < m.Nn; ++k) {
    int id = 0;
    double x = 0, y = 0, z = 0;
    mesho >> id >> x >> y >> z;
    // Compared exactly: both files must read back to the same doubles.
    EXPECT_EQ(m.nodes[id], std::make_pair(x, y));
  }
  std::getline(mesho, line);
  std::getline(mesho, line);
  EXPECT_EQ(line, "ElementID   Node1   Node2   Node3   SurfaceFlag");
  for (int k = 0; k < m.Nt; ++k) {
    int id = 0, n1 = 0, n2 = 0, n3 = 0, flag = 0;
    mesho >> id >> n1 >> n2 >> n3 >> flag;
    m.triangleNodes[id] = {n1, n2, n3, flag};
  }
  std::getline(mesho, line);
  std::getline(mesho, line);
  EXPECT_EQ(line, "LineFlag   Node1   Node2");
  int flag = 0, b = 0, a = 0;
  while (mesho >> flag >> b >> a) m.lines.push_back({flag, b, a});

  std::ifstream phy(base + ".phy");
  std::getline(phy, line);
  EXPECT_EQ(line, "Total Number of Elements:");
  phy >> m.phyCount;
  std::getline(phy, line);
  std::getline(phy, line);
  EXPECT_EQ(line, "ElementID   No_of_flags_   Flags:");
  int id = 0, count = 0;
  // Reads three numbers per entry, which fits only entries with a single flag, hence the check on
  // count.
  while (phy >> id >> count >> flag) {
    EXPECT_EQ(count, 1);
    m.phyFlags[id] = flag;
    ++m.phyLines;
  }
  return m;
}

// Positive for counter-clockwise corners: (0,0), (1,0), (0,1) give 0.5 * (1 * 1 - 0 * 0) = 0.5,
// and swapping the last two gives -0.5. The flag in t[3] is not used.
double signedArea(const Mesh& m, const std::vector<int>& t) {
  const auto& a = m.nodes.at(t[0]);
  const auto& b = m.nodes.at(t[1]);
  const auto& c = m.nodes.at(t[2]);
  return 0.5 * ((b.first - a.first) * (c.second - a.second) -
                (c.first - a.first) * (b.second - a.second));
}

// Direction is ignored, because two triangles sharing an edge run along it in opposite directions.
bool sameEdge(const std::pair<int, int>& e, int p, int q) {
  return (e.first == p && e.second == q) || (e.first == q && e.second == p);
}

// What every generated mesh satisfies, with NX, NY the columns and rows of squares.
void checkInvariants(const Mesh& m, int NX, int NY, double width, double height) {
  EXPECT_EQ(m.Nn, (NX + 1) * (NY + 1));
  // NX edges close the bottom; each row adds NX horizontal, NX diagonal and NX + 1 vertical ones.
  // For 3 by 1 that is 3 + 10 = 13.
  EXPECT_EQ(m.Ne, NX + (3 * NX + 1) * NY);
  EXPECT_EQ(m.Nt, 2 * NX * NY);
  EXPECT_EQ(m.phyCount, m.phyLines);
  double area = 0.0;
  for (const auto& entry : m.triangleNodes) {
    const std::vector<int>& t = entry.second;
    const double a = signedArea(m, t);
    EXPECT_GT(a, 0.0) << "triangle " << entry.first << " is not counter-clockwise";
    area += a;
    // Edge k must join corners k and k + 1, with the third edge closing back to the first corner.
    const std::vector<int>& e = m.triangleEdges.at(entry.first);
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(sameEdge(m.edges.at(e[static_cast<std::size_t>(k)]), t[k], t[(k + 1) % 3]))
          << "edge " << k << " of triangle " << entry.first;
    EXPECT_EQ(m.phyFlags.at(entry.first), t[3]);
  }
  // With every triangle positive, a sum equal to the rectangle rules out gaps or overlaps that
  // change the total area; the tolerance scales with the size.
  EXPECT_NEAR(area, width * height, 1e-9 * width * height);
}

// Both members of the result hold the same value, so callers read first. If no triangle carries
// the flag, the starting value of 1e300 or -1e300 comes back.
std::pair<double, double> extentOfFlag(const Mesh& m, int flag, bool xAxis, bool lower) {
  double v = lower ? 1e300 : -1e300;
  for (const auto& entry : m.triangleNodes) {
    if (entry.second[3] != flag) continue;
    for (int k = 0; k < 3; ++k) {
      const auto& p = m.nodes.at(entry.second[static_cast<std::size_t>(k)]);
      const double c = xAxis ? p.first : p.second;
      v = lower ? std::min(v, c) : std::max(v, c);
    }
  }
  return {v, v};
}

} // namespace

TEST(StructuredTriMesh, FirstExampleHasItsCountsAndFlags) {
  ASSERT_TRUE(writeStructuredTriMesh("cell", 1, 1, 1.0, 1.0, 1, 1, 0, 0.5, 0.3, 0, 1));
  const Mesh m = readMesh("cell");
  EXPECT_EQ(m.meshnFirstLine, "8\t13\t6\t0");
  // Back and front each come out as one whole column of width 1, although their ratios are 0.5 and
  // 0.3, so the width is 1 + 1 + 1 = 3.
  checkInvariants(m, 3, 1, 3.0, 1.0);
  double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
  for (const auto& n : m.nodes) {
    xmin = std::min(xmin, n.second.first);
    xmax = std::max(xmax, n.second.first);
    ymin = std::min(ymin, n.second.second);
    ymax = std::max(ymax, n.second.second);
  }
  EXPECT_EQ(xmin, -1.0);
  EXPECT_EQ(xmax, 2.0);
  EXPECT_EQ(ymin, 0.0);
  EXPECT_EQ(ymax, 1.0);
  // Columns 0, 1, 2: back, cell, front.
  int perFlag[3] = {0, 0, 0};
  // Region flags 1001 to 1003 become indices 0 to 2.
  for (const auto& t : m.triangleNodes) ++perFlag[t.second[3] - 1001];
  EXPECT_EQ(perFlag[0], 2);
  EXPECT_EQ(perFlag[1], 2);
  EXPECT_EQ(perFlag[2], 2);
  EXPECT_EQ(extentOfFlag(m, 1002, true, true).first, 0.0);
  EXPECT_EQ(extentOfFlag(m, 1002, true, false).first, 1.0);
  // 4 vertical boundary lines of one row, 2 x 3 horizontal edges, 6 triangles.
  EXPECT_EQ(m.phyCount, 4 + 6 + 6);
  // The 4 vertical and 6 horizontal lines only; triangles are not in this list.
  EXPECT_EQ(m.lines.size(), 10u);
  EXPECT_EQ(m.lines.front(), std::vector<int>({2001, 5, 1}));  // (B, A) of the edge 1 -> 5
}

TEST(StructuredTriMesh, CasesKeepTheInvariants) {
  // The members down to corner are the arguments of the writer; NX, NY, width and height are the
  // expected grid.
  struct Case {
    const char* name;
    int nx, ny;
    double Lx, Ly;
    int type, factor, interior;
    double back, front;
    int rotation, corner;
    int NX, NY;
    double width, height;
  };
  // In the "falling" case the squares have side 0.5 and the back is 0.2 * 3 = 0.6 long, which
  // takes 2 columns; the width is then (2 + 6 + 2) * 0.5 = 5.
  const Case cases[] = {
      {"zero ratios", 2, 1, 2.0, 1.0, 1, 1, 0, 0.0, 0.0, 0, 0, 4, 1, 4.0, 1.0},
      {"turned", 2, 4, 2.0, 4.0, 1, 1, 0, 0.5, 0.3, 1, 1, 4 + 2 + 2, 2, 8.0, 2.0},
      {"mirrored quarters", 2, 2, 2.0, 2.0, 2, 2, 7, 0.5, 0.5, 0, 0, 2 + 4 + 2, 4, 4.0, 2.0},
      {"refined interior", 1, 1, 1.0, 1.0, 1, 2, 7, 0.5, 0.5, 0, 1, 2 + 1 + 1, 2, 2.0, 1.0},
      {"falling", 3, 2, 3.0, 2.0, 3, 2, 9, 0.2, 0.2, 2, 3, 2 + 6 + 2, 4, 5.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeStructuredTriMesh("cell", c.nx, c.ny, c.Lx, c.Ly, c.type, c.factor, c.interior, c.back,
                           c.front, c.rotation, c.corner);
    // Every case reuses the same base name, so the mesh is read before the next case replaces the
    // files.
    const Mesh m = readMesh("cell");
    checkInvariants(m, c.NX, c.NY, c.width, c.height);
  }
}

TEST(StructuredTriMesh, DiagonalsFollowTheTriangulation) {
  // Diagonal edges, by whether they fall (dx dy < 0), with the square centre (the midpoint).
  const auto diagonals = [](const Mesh& m) {
    std::vector<std::pair<bool, std::pair<double, double>>> out;
    for (const auto& e : m.edges) {
      const auto& a = m.nodes.at(e.second.first);
      const auto& b = m.nodes.at(e.second.second);
      // Swapping the ends flips both signs and keeps the product: (0,1) to (1,0) gives -1 either
      // way, a falling edge.
      const double dx = b.first - a.first, dy = b.second - a.second;
      if (dx != 0.0 && dy != 0.0)
        out.push_back({dx * dy < 0.0, {(a.first + b.first) / 2, (a.second + b.second) / 2}});
    }
    return out;
  };
  // Rotation 1 turns a type-1 cell crosswise: every diagonal falls.
  writeStructuredTriMesh("turned", 2, 4, 2.0, 4.0, 1, 1, 0, 0.5, 0.3, 1, 1);
  const Mesh turned = readMesh("turned");
  for (const auto& d : diagonals(turned)) EXPECT_TRUE(d.first);
  // Corner 1 turned once is the lower-right corner: the cell spans x in [-W, 0], y in [0, H].
  EXPECT_EQ(extentOfFlag(turned, 1002, true, true).first, -4.0);
  // The turn swaps the sides 2 and 4, so W is 4 and H is 2.
  EXPECT_EQ(extentOfFlag(turned, 1002, true, false).first, 0.0);
  EXPECT_EQ(extentOfFlag(turned, 1002, false, true).first, 0.0);
  EXPECT_EQ(extentOfFlag(turned, 1002, false, false).first, 2.0);

  writeStructuredTriMesh("upright", 2, 4, 2.0, 4.0, 1, 1, 0, 0.5, 0.3, 0, 1);
  // The temporary mesh may end before the loop runs, since the returned list holds copied numbers.
  for (const auto& d : diagonals(readMesh("upright"))) EXPECT_FALSE(d.first);

  // Type 2: squares whose centre has x y >= 0 are cut along the falling diagonal.
  writeStructuredTriMesh("quarters", 2, 2, 2.0, 2.0, 2, 1, 0, 0.5, 0.5, 0, 0);
  const auto ds = diagonals(readMesh("quarters"));
  // One diagonal per square, in 4 columns (back, two of the cell, front) by 2 rows.
  EXPECT_EQ(ds.size(), 8u);
  for (const auto& d : ds) EXPECT_EQ(d.first, d.second.first * d.second.second >= 0.0);
}

TEST(StructuredTriMesh, InteriorFlagsMarkMaterialLines) {
  // factor 2 on one material square: the two diagonals of the material square's rising diagonal.
  writeStructuredTriMesh("refined", 1, 1, 1.0, 1.0, 1, 2, 7, 0.5, 0.5, 0, 1);
  const Mesh m = readMesh("refined");
  int interior = 0;
  // Looks through triangles and lines alike; the region flags start at 1001, so 7 can only come
  // from a line.
  for (const auto& f : m.phyFlags)
    if (f.second == 7) ++interior;
  EXPECT_EQ(interior, 2);
  // The interior lines come last in the line list.
  ASSERT_GE(m.lines.size(), 2u);
  EXPECT_EQ(m.lines[m.lines.size() - 1][0], 7);
  EXPECT_EQ(m.lines[m.lines.size() - 2][0], 7);
  // The line before them must differ, so exactly two interior lines end the list.
  EXPECT_NE(m.lines[m.lines.size() - 3][0], 7);
  // With the flag 0 nothing inside is flagged.
  writeStructuredTriMesh("plain", 1, 1, 1.0, 1.0, 1, 2, 0, 0.5, 0.5, 0, 1);
  const Mesh p = readMesh("plain");
  // Four vertical lines over 2 rows, two horizontal lines over 4 columns, and 16 triangles: 8 + 8
  // + 16 = 32.
  EXPECT_EQ(p.phyCount, 2 * 4 + 2 * 4 + p.Nt);
}

TEST(StructuredTriMesh, UnopenableFileStopsNamingIt) {
  // The base name lies in a directory this test does not create, and the .mesho file is the one
  // the message must name.
  QB_EXPECT_FATAL(writeStructuredTriMesh("missing/cell", 1, 1, 1.0, 1.0, 1, 1, 0, 0.5, 0.3, 0, 1),
                  "cannot open the mesh file missing/cell.mesho for writing\n");
}
