/*
 * Builds a box mesh of simplices and writes it with its cell flags. Grid points are numbered
 * first, each grid cell is then split along the axis orders, and ordered maps merge the edges and
 * triangles that simplices share. Ids run without gaps from vertices through edges and triangles
 * to tetrahedra, so an id is a list position plus the sizes of the lists before it. The side tests
 * and the flag writer read a cell's dimension and record straight from that numbering, so
 * reordering or removing entries breaks them.
 */
#include "meshgen/kuhnmesh.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

namespace meshgen {

namespace {

// Holds ascending vertex ids, so that a face reached from two neighbouring simplices gives one and
// the same map key.
template <std::size_t N> using Key = std::array<std::int64_t, N>;

// Dropping one entry keeps the rest ascending, so the result can be looked up directly: {2, 5, 9}
// without entry 1 is {2, 9}. skip must be below N, or out is written past its end.
template <std::size_t N> Key<N - 1> without(const Key<N>& k, std::size_t skip) {
  Key<N - 1> out{};
  std::size_t m = 0;
  for (std::size_t i = 0; i < N; ++i)
    if (i != skip) out[m++] = k[i];
  return out;
}

}  // namespace

// One square in 2-D shows the numbering: vertices 0 to 3, simplices {0, 1, 3} and {0, 2, 3}, five
// edges with ids 4 to 8, triangles 9 and 10. Triangle 9 is stored as {9, 7, 6, 4}, since edge {1,
// 3} opposite vertex 0 has id 7.
KuhnMesh makeKuhnMesh(int d, std::array<int, 3> n, std::array<double, 3> size, double jitter,
                      std::uint64_t seed) {
  if (d < 1 || d > 3) throw std::invalid_argument("makeKuhnMesh: dimension 1 to 3");
  KuhnMesh m;
  m.dimension = d;
  for (int a = 0; a < 3; ++a) {
    m.cells[a] = a < d ? n[a] : 1;
    if (m.cells[a] < 1) throw std::invalid_argument("makeKuhnMesh: at least one cell per axis");
    m.spacing[a] = a < d ? size[a] / n[a] : 0.0;
  }
  const int nx = m.cells[0] + 1, ny = d > 1 ? m.cells[1] + 1 : 1, nz = d > 2 ? m.cells[2] + 1 : 1;
  // x runs fastest: with nx = 4 and ny = 3, point (1, 2, 0) gets 1 + 4 * 2 = 9. The loops below
  // push vertices in this order, which makes an id its index, and sideOf inverts the formula.
  auto vid = [&](int i, int j, int k) { return std::int64_t(i) + nx * (std::int64_t(j) + ny * std::int64_t(k)); };

  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const int idx[3] = {i, j, k};
        KuhnMesh::Vertex v{vid(i, j, k), {{0, 0, 0}}, true};
        for (int a = 0; a < d; ++a) {
          v.x[a] = idx[a] * m.spacing[a];
          if (idx[a] == 0 || idx[a] == m.cells[a]) v.interior = false;
        }
        if (jitter > 0 && v.interior)
          for (int a = 0; a < d; ++a) v.x[a] += jitter * m.spacing[a] * u(rng);
        m.vertices.push_back(v);
      }

  // Top simplices: from the lower corner along every permutation of the axes.
  std::vector<std::vector<std::int64_t>> simplices;
  std::array<int, 3> perm{{0, 1, 2}};
  // The last plane of points on a used axis starts no grid cell; an unused axis has one layer,
  // which must still be visited once.
  for (int k = 0; k < nz - (d > 2 ? 1 : 0); ++k)
    for (int j = 0; j < ny - (d > 1 ? 1 : 0); ++j)
      for (int i = 0; i < nx - 1; ++i) {
        // next_permutation reaches all d! orders only when it starts from the sorted one.
        std::sort(perm.begin(), perm.begin() + d);
        do {
          int c[3] = {i, j, k};
          std::vector<std::int64_t> s{vid(c[0], c[1], c[2])};
          for (int step = 0; step < d; ++step) {
            // In 3-D the order (2, 0, 1) walks (0,0,0), (0,0,1), (1,0,1), (1,1,1), so all
            // simplices of a cell share its main diagonal.
            ++c[perm[step]];
            s.push_back(vid(c[0], c[1], c[2]));
          }
          std::sort(s.begin(), s.end());
          simplices.push_back(s);
        } while (std::next_permutation(perm.begin(), perm.begin() + d));
      }

  // The mapped values are placeholders until every simplex is entered; ids are then given in key
  // order.
  std::map<Key<2>, std::int64_t> edgeIds;
  std::map<Key<3>, std::int64_t> triIds;
  std::map<Key<4>, std::int64_t> tetIds;
  for (const auto& s : simplices) {
    for (std::size_t a = 0; a < s.size(); ++a)
      for (std::size_t b = a + 1; b < s.size(); ++b) edgeIds[{{s[a], s[b]}}] = 0;
    if (d >= 2)
      for (std::size_t a = 0; a < s.size(); ++a)
        for (std::size_t b = a + 1; b < s.size(); ++b)
          for (std::size_t c = b + 1; c < s.size(); ++c) triIds[{{s[a], s[b], s[c]}}] = 0;
    if (d == 3) tetIds[{{s[0], s[1], s[2], s[3]}}] = 0;
  }
  std::int64_t next = static_cast<std::int64_t>(m.vertices.size());
  for (auto& e : edgeIds) {
    e.second = next++;
    m.edges.push_back({{e.second, e.first[0], e.first[1]}});
  }
  // Facet i of a simplex is the one opposite its vertex i.
  for (auto& t : triIds) {
    // Edges need their final ids before this loop, and triangles before the next, because facet
    // ids are copied here.
    t.second = next++;
    m.triangles.push_back({{t.second, edgeIds.at(without(t.first, 0)), edgeIds.at(without(t.first, 1)),
                            edgeIds.at(without(t.first, 2))}});
  }
  for (auto& t : tetIds) {
    t.second = next++;
    m.tetrahedra.push_back({{t.second, triIds.at(without(t.first, 0)), triIds.at(without(t.first, 1)),
                             triIds.at(without(t.first, 2)), triIds.at(without(t.first, 3))}});
  }
  return m;
}

std::int64_t KuhnMesh::boundaryTriangles() const {
  if (dimension != 3) return 0;
  const std::int64_t a = cells[0], b = cells[1], c = cells[2];
  return 4 * (a * b + b * c + a * c);
}

std::vector<std::int64_t> KuhnMesh::topCellIds() const {
  std::vector<std::int64_t> out;
  if (dimension == 1)
    for (const auto& e : edges) out.push_back(e[0]);
  else if (dimension == 2)
    for (const auto& t : triangles) out.push_back(t[0]);
  else
    for (const auto& t : tetrahedra) out.push_back(t[0]);
  return out;
}

double KuhnMesh::boxMeasure() const {
  double v = 1.0;
  for (int a = 0; a < dimension; ++a) v *= cells[a] * spacing[a];
  return v;
}

void KuhnMesh::writeMeshFile(const std::string& path, double t) const {
  std::ofstream out(path);
  out.precision(17);
  out << vertices.size() << ' ' << edges.size() << ' ' << triangles.size() << ' '
      << tetrahedra.size() << '\n';
  for (const auto& v : vertices)
    out << v.id << ' ' << v.x[0] << ' ' << v.x[1] << ' ' << v.x[2] << ' ' << t << '\n';
  for (const auto& e : edges) out << e[0] << ' ' << e[1] << ' ' << e[2] << '\n';
  for (const auto& r : triangles) out << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << '\n';
  for (const auto& r : tetrahedra)
    out << r[0] << ' ' << r[1] << ' ' << r[2] << ' ' << r[3] << ' ' << r[4] << '\n';
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// The vertex ids of a cell, by the contiguous id ranges of vertices, edges, triangles, tetrahedra.
void collectVertices(const KuhnMesh& m, std::int64_t id, std::vector<std::int64_t>& out) {
  const std::int64_t nv = static_cast<std::int64_t>(m.vertices.size());
  const std::int64_t ne = static_cast<std::int64_t>(m.edges.size());
  const std::int64_t nt = static_cast<std::int64_t>(m.triangles.size());
  if (id < 0) throw std::invalid_argument("collectVertices: negative cell id");
  if (id < nv) {
    out.push_back(id);
  } else if (id < nv + ne) {
    const auto& e = m.edges[static_cast<std::size_t>(id - nv)];
    out.push_back(e[1]);
    out.push_back(e[2]);
  } else if (id < nv + ne + nt) {
    const auto& t = m.triangles[static_cast<std::size_t>(id - nv - ne)];
    // Shared vertices are appended once per edge, so a triangle yields 6 entries and a tetrahedron
    // 24; sideOf is unaffected by repeats.
    for (int f = 1; f <= 3; ++f) collectVertices(m, t[f], out);
  } else if (id < static_cast<std::int64_t>(m.numCells())) {
    const auto& t = m.tetrahedra[static_cast<std::size_t>(id - nv - ne - nt)];
    for (int f = 1; f <= 4; ++f) collectVertices(m, t[f], out);
  } else {
    throw std::invalid_argument("collectVertices: no cell " + std::to_string(id));
  }
}

// The dimension of a cell by its id range.
int dimensionOf(const KuhnMesh& m, std::int64_t id) {
  // Ids outside the mesh are not detected here: one too large gives 3, a negative one 0. Callers
  // check the range first.
  std::int64_t end = static_cast<std::int64_t>(m.vertices.size());
  if (id < end) return 0;
  end += static_cast<std::int64_t>(m.edges.size());
  if (id < end) return 1;
  end += static_cast<std::int64_t>(m.triangles.size());
  return id < end ? 2 : 3;
}

}  // namespace

int KuhnMesh::sideOf(std::int64_t id) const {
  if (id < 0 || id >= static_cast<std::int64_t>(numCells()) || dimensionOf(*this, id) != dimension - 1)
    return -1;
  std::vector<std::int64_t> vs;
  collectVertices(*this, id, vs);
  const std::int64_t nx = cells[0] + 1, ny = dimension > 1 ? cells[1] + 1 : 1;
  for (int a = 0; a < dimension; ++a) {
    bool low = true, high = true;
    for (std::int64_t v : vs) {
      // Grid indices are compared instead of coordinates, so jitter and rounding play no part.
      // With 3 by 2 cells, edge {3, 7} has x index 3 at both ends, which is cells[0], giving side
      // 1.
      const std::int64_t idx = a == 0 ? v % nx : (a == 1 ? (v / nx) % ny : v / (nx * ny));
      low = low && idx == 0;
      high = high && idx == cells[a];
    }
    if (low) return 2 * a;
    if (high) return 2 * a + 1;
  }
  return -1;
}

void KuhnMesh::writePhyFile(const std::string& path, const CellFlags& flags) const {
  std::vector<std::pair<std::int64_t, int>> records;
  for (std::int64_t id = 0; id < static_cast<std::int64_t>(numCells()); ++id) {
    int flag = flags.other;
    if (dimensionOf(*this, id) == dimension) {
      flag = flags.material;
    } else {
      const int side = sideOf(id);
      // A side flag of 0 replaces a nonzero other flag as well, and so leaves the facet out.
      if (side >= 0) flag = flags.sides[static_cast<std::size_t>(side)];
    }
    if (flag != 0) records.emplace_back(id, flag);
  }
  std::ofstream out(path);
  out << "Kuhn box cell physics\n" << records.size() << " cells\n";
  for (const auto& r : records) out << r.first << " 1 " << r.second << '\n';
  if (!out) throw std::runtime_error("cannot write " + path);
}

void KuhnMesh::writePhyFile(const std::string& path) const {
  std::ofstream out(path);
  const std::vector<std::int64_t> ids = topCellIds();
  out << "Kuhn box cell physics\n" << ids.size() << " cells\n";
  for (std::int64_t id : ids) out << id << " 1 1\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace meshgen
