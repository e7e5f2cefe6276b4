// Small hand-built mesh complexes and a fake physics link for the mesh tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgpatch.h"

namespace meshtest {

using namespace qb::newMesh;

// Wave speed per cell id chosen by the test (a default for the others), call counts, and a
// WritePatch that writes a marker.
class FakeLink : public PhysicsLink {
 public:
  double speed = 1.0;
  std::map<std::int64_t, double> speedById;
  int scalarCalls = 0, writeCalls = 0;
  std::vector<std::int64_t> askedIds;
  bool recordAsked = false;

  double GetCellScalar(CellH cell) override {
    ++scalarCalls;
    if (recordAsked) askedIds.push_back(cell.GetID());
    auto it = speedById.find(cell.GetID());
    return it == speedById.end() ? speed : it->second;
  }
  bool SolvePatchWithStream(SDGPatch*, std::istream&, bool) override { return true; }
  bool SolvePatch(SDGPatch*) override { return true; }
  void ReadCellPhysics(SDGMesh*, std::istream&) override {}
  void WritePatch(SDGPatch* patch, std::ostream& out, bool binary) override {
    ++writeCalls;
    if (binary)
      out << "BINPHYS" << patch->GetID();
    else
      out << "PHYSICS " << patch->GetID() << '\n';
  }
  int GetCellFlag(CellH) override { return 0; }
  void UpdateCell(SDGCell*, const std::vector<SDGCell*>&) override {}
  bool CellQuery(SDGCell*, SDGCell*) override { return true; }
  void GetFieldCounts(int& a, int& b, std::vector<int>& f) override {
    a = b = 0;
    f.clear();
  }
  void GetSpacingList(std::vector<std::vector<double>>& s) override { s.clear(); }
};

inline SDGVertex* vertex(std::int64_t id, double x, double y = 0, double z = 0, double t = 0,
                         bool front = true) {
  return new SDGVertex({x, y, z, t}, id, front);
}

inline SDGNonVertexCell* cell(std::int64_t id, std::vector<SDGCell*> facets, bool front = true,
                              std::vector<SDGCell*> verts = {}) {
  const int k = static_cast<int>(facets.size()) - 1;
  return new SDGNonVertexCell(facets, k, id, verts, -1, -1, front);
}

// A tetrahedron with its faces, edges and vertices, built bottom-up; cells in build order.
struct Tet {
  std::vector<SDGCell*> all;  // vertices, edges, faces, the tetrahedron
  SDGVertex* v[4] = {};
  SDGCell* tet = nullptr;
  std::map<std::pair<int, int>, SDGCell*> edge;  // by vertex index pair (i < j)
  SDGCell* face[4] = {};                          // face i opposite vertex i

  Tet(const double (*p)[4], std::int64_t firstId = 0, bool front = true) {
    std::int64_t id = firstId;
    for (int i = 0; i < 4; ++i) {
      v[i] = vertex(id++, p[i][0], p[i][1], p[i][2], p[i][3], front);
      all.push_back(v[i]);
    }
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        edge[{i, j}] = cell(id++, {v[j], v[i]}, front);  // facet 0 opposite vertex 0 = v[i]
        all.push_back(edge[{i, j}]);
      }
    for (int i = 0; i < 4; ++i) {
      int a[3], n = 0;
      for (int j = 0; j < 4; ++j)
        if (j != i) a[n++] = j;
      // Face edges: opposite a[0], a[1], a[2].
      face[i] = cell(id++, {edge[{a[1], a[2]}], edge[{a[0], a[2]}], edge[{a[0], a[1]}]}, front);
      all.push_back(face[i]);
    }
    tet = cell(id++, {face[0], face[1], face[2], face[3]}, front);
    all.push_back(tet);
  }
  // Frees top-down (cofacets first), so that nothing is freed while it still has cofacets.
  void destroy() {
    for (auto it = all.rbegin(); it != all.rend(); ++it) delete *it;
    all.clear();
  }
};

}  // namespace meshtest
