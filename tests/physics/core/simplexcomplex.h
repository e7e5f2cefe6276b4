// Hand-built simplicial complexes for the geometry tests: vertices at given run coordinates and
// top simplices given by vertex indices, with every subcell built once and shared, and a fake
// physics-cell geometry handle per cell (the owner of the cell's geometry property).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "config/coordmanager.h"
#include "mesh/meshtestsupport.h"
#include "numerics/cellgeom.h"

namespace qbtest {

using Points = std::vector<std::vector<double>>;

// The geometry handle of each cell's fake physics cell.
inline std::map<qb::newMesh::SDGCell*, std::unique_ptr<qb::CellGeom>>& physicsCellGeoms() {
  static std::map<qb::newMesh::SDGCell*, std::unique_ptr<qb::CellGeom>> cells;
  return cells;
}

// The look-up to install with setPhysicsCellGeomLookup: the fake physics cell's handle, or null.
inline qb::CellGeom* fakePhysicsCellGeom(const qb::newMesh::CellH& cell) {
  auto it = physicsCellGeoms().find(cell.get());
  return it == physicsCellGeoms().end() ? nullptr : it->second.get();
}

// A spacetime position (x, y, z, t) from a run coordinate list (space entries, then time).
inline std::vector<double> storedPosition(const std::vector<double>& crd) {
  std::vector<double> p(4, 0.0);
  const int n = static_cast<int>(crd.size()) - 1;
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = crd[static_cast<std::size_t>(i)];
  p[3] = crd[static_cast<std::size_t>(n)];
  return p;
}

// Vertex i of a cell is opposite its facet i; a subcell shared by two top simplices is built
// once. Cells are freed in reverse build order (cofacets first).
class SimplexComplex {
public:
  SimplexComplex(const Points& crds, const std::vector<std::vector<int>>& tops,
                 std::int64_t firstId = 100)
      : nextId(firstId) {
    for (const auto& c : crds) {
      const auto p = storedPosition(c);
      v.push_back(meshtest::vertex(nextId++, p[0], p[1], p[2], p[3]));
      all.push_back(v.back());
      byVertices[{static_cast<int>(v.size()) - 1}] = v.back();
    }
    for (const std::vector<int>& t : tops) topCells.push_back(build(t));
    for (qb::newMesh::SDGCell* c : all) {
      physicsCellGeoms()[c].reset(new qb::CellGeom);
      physicsCellGeoms()[c]->ch = qb::newMesh::CellH(c);
    }
  }
  ~SimplexComplex() {
    for (qb::newMesh::SDGCell* c : all) physicsCellGeoms().erase(c);
    for (auto it = all.rbegin(); it != all.rend(); ++it) delete *it;
  }
  SimplexComplex(const SimplexComplex&) = delete;
  SimplexComplex& operator=(const SimplexComplex&) = delete;

  qb::newMesh::CellH top(int k) const {
    return qb::newMesh::CellH(topCells[static_cast<std::size_t>(k)]);
  }
  std::vector<qb::newMesh::CellH> tops() const {
    std::vector<qb::newMesh::CellH> out;
    for (qb::newMesh::SDGCell* c : topCells) out.emplace_back(c);
    return out;
  }

  std::vector<qb::newMesh::SDGCell*> all;
  std::vector<qb::newMesh::SDGCell*> v;
  std::vector<qb::newMesh::SDGCell*> topCells;
  std::map<std::vector<int>, qb::newMesh::SDGCell*> byVertices;

private:
  // The cell on the sorted vertex list s, built (with its missing subcells) when new.
  qb::newMesh::SDGCell* build(const std::vector<int>& s) {
    auto found = byVertices.find(s);
    if (found != byVertices.end()) return found->second;
    std::vector<qb::newMesh::SDGCell*> facets;
    for (std::size_t drop = 0; drop < s.size(); ++drop) {
      std::vector<int> f;
      for (std::size_t k = 0; k < s.size(); ++k)
        if (k != drop) f.push_back(s[k]);
      facets.push_back(build(f));
    }
    qb::newMesh::SDGCell* c = meshtest::cell(nextId++, facets, true);
    all.push_back(c);
    byVertices[s] = c;
    return c;
  }

  std::int64_t nextId;
};

// The run's coordinates while it lives: n space coordinates (part 0) and the time (part 1).
class SpacetimeCoordinates {
public:
  explicit SpacetimeCoordinates(int n = 1) { use(n); }
  ~SpacetimeCoordinates() { qb::setCoordManager(nullptr); }
  SpacetimeCoordinates(const SpacetimeCoordinates&) = delete;
  SpacetimeCoordinates& operator=(const SpacetimeCoordinates&) = delete;

  void use(int n) {
    manager = qb::CoordManager();
    manager.setUp(true, n + 1, n);
    manager.spaceDim = n;
    qb::setCoordManager(&manager);
  }

  qb::CoordManager manager;
};

// One simplex with all its subcells.
inline std::vector<std::vector<int>> wholeSimplex(int numVertices) {
  std::vector<int> t;
  for (int i = 0; i < numVertices; ++i) t.push_back(i);
  return {t};
}

}  // namespace qbtest
