/*
 * Checks the flags in generated physics files against an independent reading of the mesh. The main
 * test builds a box, writes its file into the working folder, reads the records back and works out
 * each expected flag from coordinates found by searching the mesh lists. That route uses neither
 * the id ranges nor the grid indices of the generator, so a numbering mistake cannot hide in both.
 * The same coordinates also give the side that sideOf has to return.
 */
#include "meshgen/kuhnmesh.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using meshgen::KuhnMesh;
using meshgen::makeKuhnMesh;

namespace {

// The records of a physics file: cell id -> its flags; the count line must match.
std::map<std::int64_t, std::vector<int>> readPhy(const std::string& path) {
  std::ifstream in(path);
  std::string title, word;
  std::getline(in, title);
  std::size_t count = 0;
  in >> count >> word;
  EXPECT_EQ(word, "cells");
  std::map<std::int64_t, std::vector<int>> records;
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t id = -1;
    int k = 0;
    in >> id >> k;
    std::vector<int> flags(static_cast<std::size_t>(k));
    for (int& f : flags) in >> f;
    // A repeated id would otherwise be dropped quietly by emplace and leave the map smaller than
    // the count.
    EXPECT_TRUE(records.emplace(id, flags).second) << "cell " << id << " listed twice";
  }
  EXPECT_TRUE(in) << path;
  std::string rest;
  // This read has to fail: a further token means that the count line is too small. The stream test
  // must come before it, since the failing read sets the same error state.
  EXPECT_FALSE(in >> rest) << "more records than the count: " << rest;
  return records;
}

// Vertex coordinates of a cell, found through the mesh lists (not through the generator's ids).
void coordinatesOf(const KuhnMesh& m, std::int64_t id, std::vector<std::array<double, 3>>& out) {
  for (const auto& v : m.vertices)
    if (v.id == id) {
      out.push_back(v.x);
      return;
    }
  for (const auto& e : m.edges)
    if (e[0] == id) {
      // Shared vertices come out more than once, which does not matter to a test that asks whether
      // all points lie on one side.
      coordinatesOf(m, e[1], out);
      coordinatesOf(m, e[2], out);
      return;
    }
  for (const auto& t : m.triangles)
    if (t[0] == id) {
      for (int f = 1; f <= 3; ++f) coordinatesOf(m, t[f], out);
      return;
    }
  for (const auto& t : m.tetrahedra)
    if (t[0] == id) {
      for (int f = 1; f <= 4; ++f) coordinatesOf(m, t[f], out);
      return;
    }
  ADD_FAILURE() << "no cell " << id;
}

int dimensionOf(const KuhnMesh& m, std::int64_t id) {
  for (const auto& v : m.vertices)
    if (v.id == id) return 0;
  for (const auto& e : m.edges)
    if (e[0] == id) return 1;
  for (const auto& t : m.triangles)
    if (t[0] == id) return 2;
  // Tetrahedra are what is left; an id that is in no list also ends here, and coordinatesOf is
  // what reports it.
  return 3;
}

// The side (0 x-min, 1 x-max, 2 y-min, ...) on which all the points lie, -1 when none.
int sideOfPoints(const std::vector<std::array<double, 3>>& points, int dim,
                 const std::array<double, 3>& size) {
  for (int a = 0; a < dim; ++a) {
    bool low = true, high = true;
    for (const auto& x : points) {
      low = low && x[a] == 0.0;
      high = high && x[a] == size[a];
    }
    if (low) return 2 * a;
    if (high) return 2 * a + 1;
  }
  return -1;
}

}  // namespace

TEST(KuhnMeshPhysicsFile, EveryCellGetsItsFlagAndTheSidesTheirs) {
  struct Case {
    int dim;
    std::array<int, 3> n;
    std::array<double, 3> size;
    double jitter;
  };
  // Sizes and jitter where a coordinate test on the sides is exact (jitter moves interior
  // vertices only).
  const std::vector<Case> cases = {{1, {{3, 1, 1}}, {{3, 1, 1}}, 0.0},
                                   {2, {{3, 2, 1}}, {{1.5, 1, 1}}, 0.1},
                                   {3, {{2, 2, 3}}, {{1, 2, 3}}, 0.05}};
  // The flags in this test all differ and none is 0, so every cell gets a record and a mixed-up
  // side or cell kind shows as a wrong number.
  const std::array<int, 6> sideFlags{{5, 3, 2, 4, 7, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dim);
    const KuhnMesh m = makeKuhnMesh(c.dim, c.n, c.size, c.jitter, 7);
    KuhnMesh::CellFlags flags;
    flags.material = 11;
    flags.other = 13;
    flags.sides = sideFlags;
    m.writePhyFile("box.phy", flags);
    const auto records = readPhy("box.phy");
    ASSERT_EQ(records.size(), m.numCells());

    std::array<int, 6> perSide{{0, 0, 0, 0, 0, 0}};
    for (const auto& [id, f] : records) {
      ASSERT_EQ(f.size(), 1u) << id;
      const int dim = dimensionOf(m, id);
      std::vector<std::array<double, 3>> points;
      coordinatesOf(m, id, points);
      // Only cells one dimension below the top can be facets; an edge of a 3-D box may lie in a
      // side and still takes the other flag.
      const int side = dim == c.dim - 1 ? sideOfPoints(points, c.dim, c.size) : -1;
      int expected = flags.other;
      if (dim == c.dim) expected = flags.material;
      if (side >= 0) {
        expected = sideFlags[static_cast<std::size_t>(side)];
        ++perSide[static_cast<std::size_t>(side)];
      }
      EXPECT_EQ(f[0], expected) << "cell " << id << " of dimension " << dim;
      EXPECT_EQ(m.sideOf(id), side) << "cell " << id;
    }
    // Facets per side: one per boundary square in 2-D (edges), two in 3-D (triangles), one vertex
    // at each end in 1-D.
    for (int a = 0; a < c.dim; ++a) {
      // For the 2 by 2 by 3 box an x side has 2 * 3 squares, hence 12 triangles; in 1-D the
      // product is empty and one vertex remains.
      long expected = 1;
      for (int b = 0; b < c.dim; ++b)
        if (b != a) expected *= c.n[static_cast<std::size_t>(b)];
      if (c.dim == 3) expected *= 2;
      EXPECT_EQ(perSide[static_cast<std::size_t>(2 * a)], expected) << "axis " << a;
      EXPECT_EQ(perSide[static_cast<std::size_t>(2 * a + 1)], expected) << "axis " << a;
    }
  }
}

TEST(KuhnMeshPhysicsFile, FlagZeroLeavesCellsOut) {
  const KuhnMesh m = makeKuhnMesh(2, {{2, 2, 1}});
  KuhnMesh::CellFlags flags;  // material 1, other 0, sides 0
  flags.sides[3] = 4;         // only y = 1
  m.writePhyFile("top.phy", flags);
  const auto records = readPhy("top.phy");
  std::set<std::int64_t> expected;
  for (std::int64_t id : m.topCellIds()) expected.insert(id);
  // Top cells are counted apart so that a missing triangle cannot be made up for by an extra edge
  // record.
  std::size_t top = 0;
  for (const auto& [id, f] : records) {
    if (expected.count(id)) {
      EXPECT_EQ(f, std::vector<int>{1});
      ++top;
    } else {
      EXPECT_EQ(f, std::vector<int>{4}) << id;
      EXPECT_EQ(m.sideOf(id), 3) << id;
    }
  }
  EXPECT_EQ(top, expected.size());
  EXPECT_EQ(records.size(), expected.size() + 2);  // two edges on y = 1
}

TEST(KuhnMeshPhysicsFile, PlainFileListsTopCellsOnly) {
  const KuhnMesh m = makeKuhnMesh(2, {{2, 1, 1}});
  m.writePhyFile("plain.phy");
  const auto records = readPhy("plain.phy");
  ASSERT_EQ(records.size(), m.topCellIds().size());
  // at() throws for a top cell missing from the file; with the sizes equal, no other cell can be
  // listed.
  for (std::int64_t id : m.topCellIds()) EXPECT_EQ(records.at(id), std::vector<int>{1});
}

TEST(KuhnMeshPhysicsFile, SideOfIsMinusOneOffTheFacets) {
  const KuhnMesh m = makeKuhnMesh(2, {{2, 2, 1}});
  EXPECT_EQ(m.sideOf(-1), -1);
  // Ids run from 0, so numCells() is the first one past the end.
  EXPECT_EQ(m.sideOf(static_cast<std::int64_t>(m.numCells())), -1);
  EXPECT_EQ(m.sideOf(0), -1);                    // a corner vertex is no facet in 2-D
  EXPECT_EQ(m.sideOf(m.topCellIds().front()), -1);
}
