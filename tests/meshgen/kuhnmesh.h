// Structured test meshes: a box cut into Kuhn simplices (every grid square or cube split into 2 or
// 6 simplices along its main diagonal, so neighbouring cells conform), with an optional seeded
// jitter of the interior vertices. Shared by the tests and the benchmark; not part of the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace meshgen {

struct KuhnMesh {
  int dimension = 0;
  std::array<int, 3> cells{{1, 1, 1}};         // grid cells per axis (unused axes 1)
  std::array<double, 3> spacing{{1.0, 1.0, 1.0}};

  // One id space: vertices, then edges, triangles and tetrahedra.
  struct Vertex {
    std::int64_t id;
    std::array<double, 3> x;
    bool interior;
  };
  std::vector<Vertex> vertices;
  std::vector<std::array<std::int64_t, 3>> edges;      // id, vertex ids
  std::vector<std::array<std::int64_t, 4>> triangles;  // id, edge ids (edge i opposite vertex i)
  std::vector<std::array<std::int64_t, 5>> tetrahedra; // id, triangle ids

  std::size_t numCells() const {
    return vertices.size() + edges.size() + triangles.size() + tetrahedra.size();
  }
  // Number of boundary triangles of a 3-D box: two per boundary square.
  std::int64_t boundaryTriangles() const;
  // Ids of the top-dimensional cells.
  std::vector<std::int64_t> topCellIds() const;
  // Volume (length, area) of the box.
  double boxMeasure() const;

  // One record per line: counts; vertices "id x y z t"; edges, triangles, tetrahedra by facet ids.
  void writeMeshFile(const std::string& path, double t = 0.0) const;
  // A cell physics file: a title line, "<count> cells", one "id 1 1" record per top cell.
  void writePhyFile(const std::string& path) const;

  // Descriptor flags of every cell for a physics file that also marks the box sides.
  struct CellFlags {
    int material = 1;  // top cells
    int other = 0;     // cells that are neither top cells nor on a side facet; 0 leaves them out
    // Facets on the box sides, in the order x-min, x-max, y-min, y-max, z-min, z-max (the first
    // 2 * dimension are used); 0 leaves them out.
    std::array<int, 6> sides{{0, 0, 0, 0, 0, 0}};
  };
  // One "id 1 flag" record per cell whose flag is not 0: top cells take the material flag, facets
  // (cells of dimension - 1) lying in a side of the box that side's flag, every other cell (lower
  // cells, interior facets) the other flag.
  void writePhyFile(const std::string& path, const CellFlags& flags) const;
  // The side (0 to 2 * dimension - 1, in the order of CellFlags::sides) of a facet that lies in a
  // side of the box, -1 for any other cell id.
  int sideOf(std::int64_t id) const;
};

// n grid cells per axis over a box of side lengths `size`; jitter > 0 moves every interior vertex
// by at most jitter * spacing per coordinate (jitter at most 0.1 keeps every simplex valid).
KuhnMesh makeKuhnMesh(int dimension, std::array<int, 3> n, std::array<double, 3> size = {{1, 1, 1}},
                      double jitter = 0.0, std::uint64_t seed = 1);

}  // namespace meshgen
