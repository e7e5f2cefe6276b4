/*
 * Keeps a moving front of mesh cells, from a text file to teardown. readInputMeshFile turns the
 * text into records and refuses bad ids, cells that do not close and degenerate or overlapping
 * geometry, so BuildMesh can create objects without repeating those checks. BuildMesh makes the
 * front cells in rising dimension, then their spacetime copies in the same order, and only then
 * reads the physics, fills the pitch queue and marks the exterior. AddCell and DeleteCell later
 * keep the id map and the vertex list in step with the front. The destructor starts from those two
 * containers and follows the links between cells and patches.
 */
#include "mesh/sdgmesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <istream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "mesh/deferreddeletion.h"
#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"
#include "mesh/sdgpatch.h"

namespace qb {
namespace newMesh {

// ---- pitch queue ----

PitchQueue::Entry PitchQueue::entryOf(VertexH v) {
  Entry e;
  e.vertex = v;
  const SDGVertex* p = v.get();
  // The time is the fourth entry of the position, after x, y and z. A shorter position leaves the
  // pointer null.
  if (p && p->position.size() > 3) e.time = &p->position[3];
  return e;
}

// True when a belongs below b in the heap. Times 2.0 and 1.5 give true; equal times with id keys 9
// and 4 also give true; a vertex compared with itself gives false, so equal entries are never
// moved past each other. The vertices themselves are read only on a tie.
bool PitchQueue::later(const Entry& a, const Entry& b) {
  const double t = a.time ? *a.time : 0.0, u = b.time ? *b.time : 0.0;
  return t > u || (t == u && a.vertex.get()->idKey > b.vertex.get()->idKey);
}

// Sifts up by sliding later parents down into a hole and writing the new entry once at the end.
// Pushing time 0.5 onto times 1, 3, 2 starts at slot 3, moves 3 down from slot 1 and 1 down from
// slot 0, and gives 0.5, 1, 2, 3. Nothing looks for duplicates: a vertex pushed twice has two
// entries.
void PitchQueue::push(VertexH v) {
  const Entry e = entryOf(v);
  m_heap.push_back(e);
  std::size_t i = m_heap.size() - 1;
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!later(m_heap[parent], e)) break;
    m_heap[i] = m_heap[parent];
    i = parent;
  }
  m_heap[i] = e;
}

// Drops the top by taking the last entry out and sinking it from the root. With times 1, 3, 2, 4
// the entry 4 is taken out, 2 rises as the earlier child, and 2, 3, 4 remains. An empty heap is
// left as it is.
void PitchQueue::pop() {
  if (m_heap.empty()) return;
  const Entry last = m_heap.back();
  m_heap.pop_back();
  const std::size_t n = m_heap.size();
  if (n == 0) return;
  std::size_t i = 0;
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= n) break;
    // Take the earlier of the two children. Raising the later one would put it above its sibling
    // and break the heap order.
    if (child + 1 < n && later(m_heap[child], m_heap[child + 1])) ++child;
    if (!later(last, m_heap[child])) break;
    m_heap[i] = m_heap[child];
    i = child;
  }
  m_heap[i] = last;
}

// ---- input mesh file ----

namespace {

const char* const kKinds[4] = {"vertex", "edge", "triangle", "tetrahedron"};

// Reads numbers and carries the place in the file for error messages. The caller has to keep kind,
// record and id current, since fail() prints whatever they hold; an id below 0 is left out of the
// message. It holds references, so the stream and the file name must outlive it.
struct RecordReader {
  std::istream& in;
  const std::string& file;
  int kind = 0;
  std::int64_t record = 0;
  std::int64_t id = -1;

  [[noreturn]] void fail(const std::string& what) const {
    std::ostringstream m;
    m << "input mesh file " << file << ": " << kKinds[kind] << " record " << record;
    if (id >= 0) m << " (id " << id << ")";
    m << ": " << what;
    QB_FATAL(m.str());
  }
  template <class T> T read() {
    T value{};
    if (!(in >> value)) fail(in.eof() ? "the record ends early" : "the record holds a non-number");
    return value;
  }
};

using VertexSet = std::array<std::int64_t, 4>;  // sorted vertex ids, unused entries -1

// Length, area or volume of the simplex with corners p[0] to p[d], from the edge vectors that
// start at p[0]. All three coordinates are read for every d, so a triangle may be tilted in space.
// Corners (0,0,0), (1,0,0), (0,1,0) give cz = 1 and an area of 0.5.
double measureOf(int d, const double* const* p) {
  auto diff = [&](int i, int a) { return p[i][a] - p[0][a]; };
  if (d == 1) return std::sqrt(diff(1, 0) * diff(1, 0) + diff(1, 1) * diff(1, 1) + diff(1, 2) * diff(1, 2));
  if (d == 2) {
    const double cx = diff(1, 1) * diff(2, 2) - diff(1, 2) * diff(2, 1);
    const double cy = diff(1, 2) * diff(2, 0) - diff(1, 0) * diff(2, 2);
    const double cz = diff(1, 0) * diff(2, 1) - diff(1, 1) * diff(2, 0);
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  }
  const double det = diff(1, 0) * (diff(2, 1) * diff(3, 2) - diff(2, 2) * diff(3, 1)) -
                     diff(1, 1) * (diff(2, 0) * diff(3, 2) - diff(2, 2) * diff(3, 0)) +
                     diff(1, 2) * (diff(2, 0) * diff(3, 1) - diff(2, 1) * diff(3, 0));
  return std::fabs(det) / 6.0;
}

// The side of point q relative to the facet through f[0..d-1] in d space dimensions (d = 1 to 3):
// the sign of the oriented measure of (f, q).
int sideOf(int d, const double* const* f, const double* q) {
  double s = 0.0;
  if (d == 1) {
    s = q[0] - f[0][0];
  } else if (d == 2) {
    s = (f[1][0] - f[0][0]) * (q[1] - f[0][1]) - (f[1][1] - f[0][1]) * (q[0] - f[0][0]);
  } else {
    double a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = f[1][k] - f[0][k];
      b[k] = f[2][k] - f[0][k];
      c[k] = q[k] - f[0][k];
    }
    s = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
        a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  // The result is -1, 0 or 1. For the line from (0,0) to (1,0), the point (0,1) gives 1 and (0,-1)
  // gives -1. Swapping two facet points flips the sign, so two results can be compared only if the
  // facet's points came in the same order.
  return (s > 0) - (s < 0);
}

}  // namespace

InputMeshRecords readInputMeshFile(std::istream& in, const std::string& fileName,
                                   const std::vector<double>& scale) {
  QB_CHECK(scale.size() >= 3, "the coordinate scale needs three entries");
  InputMeshRecords r;
  RecordReader rd{in, fileName};
  const char* const countNames[4] = {"vertices", "edges", "triangles", "tetrahedra"};
  for (int k = 0; k < 4; ++k) {
    std::int64_t c = 0;
    if (!(in >> c) || c < 0) {
      QB_FATAL("input mesh file " + fileName + ": the count of " + countNames[k] +
               " is negative or unreadable");
    }
    r.counts[k] = c;
  }
  // Every id: its dimension and index within that dimension.
  std::unordered_map<std::int64_t, std::pair<int, std::size_t>> known;
  std::vector<VertexSet> vertexSets[4];  // per dimension 1 to 3
  std::set<VertexSet> facetSets[4];

  for (int k = 0; k < 4; ++k) {
    rd.kind = k;
    // Every record takes at least a character; a short record gets its own message below.
    checkCountFitsInput(in, r.counts[k], 1, countNames[k], fileName);
    for (std::int64_t n = 0; n < r.counts[k]; ++n) {
      rd.record = n + 1;
      rd.id = -1;
      const std::int64_t id = rd.read<std::int64_t>();
      rd.id = id;
      // One table serves all four kinds, so a vertex and a triangle cannot share an id either;
      // BuildMesh needs this because it files every cell in one map. The index stored is the size
      // before the push below, so this line has to come first.
      if (!known.emplace(id, std::make_pair(k, r.ids[k].size())).second)
        rd.fail("the id is used by an earlier record");
      r.ids[k].push_back(id);
      if (k == 0) {
        for (int a = 0; a < 4; ++a) {
          const double x = rd.read<double>();
          // A vertex record has four numbers. The fourth must be read to reach the next record,
          // but it is not stored: BuildMesh starts every vertex at time 0.
          if (a < 3) r.coordinates.push_back(x * scale[a]);
        }
        continue;
      }
      VertexSet facetKey{{-1, -1, -1, -1}};
      std::vector<std::size_t> facetIndex;
      for (int f = 0; f <= k; ++f) {
        const std::int64_t fid = rd.read<std::int64_t>();
        const auto it = known.find(fid);
        if (it == known.end() || it->second.first != k - 1 || fid == id) {
          std::ostringstream m;
          m << "facet id " << fid << " names no " << kKinds[k - 1] << " listed before it";
          rd.fail(m.str());
        }
        r.facetIds[k].push_back(fid);
        facetKey[f] = fid;
        facetIndex.push_back(it->second.second);
      }
      // The vertex ids of the cell from its facets: each vertex lies on exactly k of the k + 1
      // facets, and there are k + 1 of them.
      std::map<std::int64_t, int> seen;
      for (std::size_t fi : facetIndex) {
        if (k == 1) {
          seen[r.ids[0][fi]] += 1;
        } else {
          for (std::int64_t v : vertexSets[k - 1][fi])
            if (v >= 0) seen[v] += 1;
        }
      }
      // For a triangle with edges 1-2, 2-3 and 1-3, three vertices are seen twice each and it
      // closes. With edges 1-2, 1-2 and 2-3 the counts are 2, 3 and 1, and it is refused.
      bool closes = static_cast<int>(seen.size()) == k + 1;
      for (const auto& s : seen) closes = closes && s.second == (k == 1 ? 1 : k);
      if (!closes) {
        static const char* const what[4] = {"", "its two vertices are equal",
                                            "its three edges are not the edges of one triangle",
                                            "its four triangles are not the faces of one tetrahedron"};
        rd.fail(what[k]);
      }
      VertexSet vs{{-1, -1, -1, -1}};
      int m = 0;
      // The map runs in rising id order, so the set comes out sorted. The facet keys built from it
      // further down rely on that.
      for (const auto& s : seen) vs[m++] = s.first;
      vertexSets[k].push_back(vs);
      // Only the first k + 1 entries are sorted, which leaves the -1 filler at the end. Triangles
      // listing edges 7, 5, 6 and 5, 6, 7 both get the key 5, 6, 7, -1, so the second one is
      // refused.
      std::sort(facetKey.begin(), facetKey.begin() + k + 1);
      if (!facetSets[k].insert(facetKey).second) rd.fail("another cell has the same facets");
    }
  }
  rd.id = -1;

  // Geometry of the top-dimensional cells.
  const int d = (r.counts[3] > 0 && r.counts[2] > 0) ? 3 : (r.counts[2] > 0 ? 2 : 1);
  auto point = [&](std::int64_t vid) { return &r.coordinates[3 * known.at(vid).second]; };
  bool flat = true;  // unused coordinates 0: the front as written for this dimension
  for (std::size_t i = 0; i < r.ids[0].size(); ++i)
    for (int a = d; a < 3; ++a) flat = flat && r.coordinates[3 * i + a] == 0.0;
  rd.kind = d;
  // Facet (sorted vertex ids) -> the top cells on it with the side of their opposite vertex.
  std::map<VertexSet, std::vector<int>> sides;
  for (std::size_t c = 0; c < vertexSets[d].size(); ++c) {
    rd.record = static_cast<std::int64_t>(c) + 1;
    rd.id = r.ids[d][c];
    const VertexSet& vs = vertexSets[d][c];
    const double* p[4] = {};
    for (int i = 0; i <= d; ++i) p[i] = point(vs[i]);
    double longest = 0.0;
    for (int i = 0; i <= d; ++i)
      for (int j = i + 1; j <= d; ++j) {
        const double* q[2] = {p[i], p[j]};
        longest = std::max(longest, measureOf(1, q));
      }
    // The bound scales with the longest edge to the power d, so the test does not depend on the
    // unit of length. A triangle whose longest edge is 1e-3 is refused below an area of 1e-18.
    if (measureOf(d, p) < 1e-12 * std::pow(longest, d)) rd.fail("the cell has (near) zero measure");
    // sideOf reads only the first d coordinates, so its sign means nothing for, say, a triangle
    // surface with nonzero z. Such a mesh gets the measure check but no facet checks.
    if (!flat) continue;
    for (int skip = 0; skip <= d; ++skip) {
      VertexSet face{{-1, -1, -1, -1}};
      const double* f[3] = {};
      int n = 0;
      for (int i = 0; i <= d; ++i)
        if (i != skip) {
          face[n] = vs[i];
          f[n++] = p[i];
        }
      std::vector<int>& list = sides[face];
      // Because vs is sorted, both cells on a facet build the same key and pass its points in the
      // same order, which makes their signs comparable. If triangles 1-2-3 and 1-2-4 share edge
      // 1-2 and vertex 3 gives 1, vertex 4 has to give -1; another 1 means that they overlap.
      const int side = sideOf(d, f, p[skip]);
      if (list.size() >= 2) rd.fail("a facet of the cell belongs to more than two cells");
      if (!list.empty() && list[0] == side)
        rd.fail("the cell lies on the same side of a shared facet as its neighbour (overlap or fold)");
      list.push_back(side);
    }
  }
  return r;
}

// ---- mesh ----

namespace {

[[noreturn]] void cannotOpen(const char* what, const std::string& name) {
  QB_FATAL(std::string("cannot open the ") + what + " \t" + name);
}

// Links a front cell and its new spacetime copy and makes the copy's initial patch.
void linkCopy(SDGCell* front, SDGCell* copy, PhysicsLink* link) {
  // A front cell has one current spacetime cell, so the old one loses its flag before the pointer
  // is replaced. The flag matters elsewhere: SDGPatch::DiscardCells passes over current cells when
  // it makes cells obsolete.
  if (front->spacetimeCell) front->spacetimeCell->isCurrentSpacetimeCell = false;
  front->spacetimeCell = copy;
  copy->frontCell = front;
  copy->isCurrentSpacetimeCell = true;
  if (link) link->CellQuery(front, copy);
}

}  // namespace

SDGMesh::SDGMesh(const std::string& meshFile, const std::string& phyFile,
                 const std::string& constFile, const std::string& constMapFile, PhysicsLink* link,
                 std::vector<double>& coordinateScale) {
  // The caller's own vector is padded, so the added entries are visible after construction.
  // Entries already present are kept.
  if (coordinateScale.size() < 4) coordinateScale.resize(4, 1.0);
  InputFile in(meshFile);
  if (!in) cannotOpen("input mesh file", meshFile);
  // Both files are checked before anything is built.
  if (!std::ifstream(phyFile)) cannotOpen("physics mesh file", phyFile);
  const InputMeshRecords records = readInputMeshFile(in, meshFile, coordinateScale);
  in.close();
  BuildMesh(records, phyFile, constFile, constMapFile, link);
}

// Builds in two passes: front cells under their file ids, then a spacetime copy of each under a
// fresh id. Both passes go from vertices up to tetrahedra because a cell is made from pointers to
// its facets, which must exist by then.
void SDGMesh::BuildMesh(const InputMeshRecords& r, const std::string& phyFile,
                        const std::string&, const std::string&, PhysicsLink* link) {
  DeletionScope scope;
  finalTime = kNoFinalTime;
  spatialDimension = (r.counts[3] > 0 && r.counts[2] > 0) ? 3 : (r.counts[2] > 0 ? 2 : 1);
  console() << r.counts[0] << ' ' << r.counts[1] << ' ' << r.counts[2] << ' ' << r.counts[3]
            << '\n';

  // The front cells by dimension, in file order, for the second pass. cellsById could not serve
  // there, since it is ordered by id and may list a cell before its facets.
  std::vector<SDGCell*> built[4];
  for (std::size_t i = 0; i < r.ids[0].size(); ++i) {
    if (i % 1000 == 0) console() << i << '\n';
    const double* x = &r.coordinates[3 * i];
    SDGVertex* v = new SDGVertex({x[0], x[1], x[2], 0.0}, r.ids[0][i], true);
    cellsById[v->id] = CellH(v);
    frontVertices.push_back(VertexH(v));
    built[0].push_back(v);
  }
  for (int k = 1; k <= 3; ++k) {
    for (std::size_t i = 0; i < r.ids[k].size(); ++i) {
      if (i % 1000 == 0) console() << i << '\n';
      std::vector<SDGCell*> facets;
      // Facet ids lie k + 1 to a cell, so triangle 2 reads entries 6, 7 and 8.
      for (int f = 0; f <= k; ++f) facets.push_back(cellsById.at(r.facetIds[k][i * (k + 1) + f]).get());
      SDGCell* c = new SDGNonVertexCell(facets, k, r.ids[k][i], {}, -1, -1, true);
      cellsById[c->id] = CellH(c);
      built[k].push_back(c);
      if (k >= 2) c->InitializeMarks(spatialDimension);
    }
  }

  for (SDGCell* front : built[0]) {
    SDGVertex* fv = static_cast<SDGVertex*>(front);
    SDGVertex* copy = new SDGVertex(fv->position, nextCellId(), false);
    linkCopy(fv, copy, link);
    copy->frontVertexId = fv->id;
    fv->InsertIntoFront({}, true, false);
  }
  for (int k = 1; k <= 3; ++k) {
    for (SDGCell* front : built[k]) {
      std::vector<SDGCell*> facets;
      // A copy is bounded by the copies of the front cell's facets, not by the front facets
      // themselves. linkCopy has set their spacetimeCell in an earlier round of k.
      for (SDGCell* f : front->facets) facets.push_back(f->isFrontCell ? f->spacetimeCell : f);
      SDGCell* copy = new SDGNonVertexCell(facets, k, nextCellId(), {}, -1, -1, false);
      linkCopy(front, copy, link);
      front->InsertIntoFront({}, true, false);
    }
  }

  std::ifstream phy(phyFile);
  if (!phy) cannotOpen("physics mesh file", phyFile);
  if (link) link->ReadCellPhysics(this, phy);
  phy.close();

  InitializePitchQueue();
  // This counts cofacets, so it has to wait until all tetrahedra are in place; before that, an
  // inner triangle could still show only one.
  MarkExteriorFacets();
  finalTime = kNoFinalTime;
  limitToFinalTime = false;
}

SDGMesh::~SDGMesh() {
  // Everything reachable from the front: the front cells, their spacetime cells, what these link to
  // and the patches holding any of them.
  std::vector<SDGCell*> cells;
  std::vector<int> dimensions;  // of cells[i], read while the walk has the cell at hand
  std::vector<SDGPatch*> patches;
  std::unordered_set<const void*> seen;
  // Files a cell once, by address, and skips null and torn-down ones. The cells list doubles as
  // the work list of the walk below.
  auto addCell = [&](SDGCell* c) {
    if (c && !c->IsTornDown() && seen.insert(c).second) {
      cells.push_back(c);
      dimensions.push_back(c->dimension);
    }
  };
  for (const auto& e : cellsById) addCell(e.second.get());
  for (const VertexH& v : frontVertices) addCell(v.get());
  // Runs by index because addCell appends to this same vector, which would invalidate iterators.
  // The walk ends when no link leads to an unseen cell.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SDGCell* c = cells[i];
    for (SDGCell* x : c->facets) addCell(x);
    for (SDGCell* x : c->vertices) addCell(x);
    for (auto* list : {&c->cofacets, &c->predecessors, &c->successors, &c->spacetimeSuccessors,
                       &c->subcells, &c->supercells})
      for (SDGCell* x : *list) addCell(x);
    addCell(c->spacetimeCell);
    addCell(c->frontCell);
    addCell(c->topImage);
    addCell(c->extrusion);
    for (SDGPatch* p : c->patches) {
      if (!p || p->IsTornDown() || !seen.insert(p).second) continue;
      patches.push_back(p);
      for (SDGCell* x : p->cells) addCell(x);
    }
  }
  DeletionScope scope;
  // Patches go before cells because SDGPatch::TearDown still visits each cell the patch lists.
  // That may already tear some cells down, hence the IsTornDown test in the last loop.
  for (SDGPatch* p : patches) SDGPatch::Destroy(p);
  // Highest dimension first, so that no cell goes while a cofacet still holds it; in walk order
  // within a dimension. Grouped in one pass over the recorded dimensions: a sort would read two
  // cells per comparison, each far away in memory on a large mesh, n log n loads in all.
  int lowest = 0, highest = -1;
  if (!dimensions.empty()) {
    const auto range = std::minmax_element(dimensions.begin(), dimensions.end());
    lowest = *range.first;
    highest = *range.second;
  }
  // Counts are stored one slot further on, so that the running sum turns them into the start of
  // each group. Dimensions 1, 3, 1 give 0, 1, 0, 2 and then 0, 1, 1, 3: dimension 3 starts at 0
  // and dimension 1 at 1. With no cells the size is 1 and the loops do nothing.
  std::vector<std::size_t> start(static_cast<std::size_t>(highest - lowest + 2), 0);
  for (int k : dimensions) ++start[static_cast<std::size_t>(highest - k + 1)];
  for (std::size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
  std::vector<SDGCell*> ordered(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    ordered[start[static_cast<std::size_t>(highest - dimensions[i])]++] = cells[i];
  for (SDGCell* c : ordered) {
    if (c->IsTornDown()) continue;
    // Cofacets outside the walk (none expected) are let go of first.
    c->cofacets.clear();
    SDGCell::Destroy(c);
  }
}

void SDGMesh::InitializePitchQueue() {
  // Clearing first keeps a repeated call from queueing every vertex twice.
  pitchQueue.clear();
  for (const VertexH& v : frontVertices) pitchQueue.push(v);
}

void SDGMesh::MarkExteriorFacets() {
  std::int64_t count = 0;
  for (const auto& e : cellsById) {
    SDGCell* c = e.second.get();
    // Exactly one cofacet means that the triangle has a cell on one side only. Triangles with none
    // are not counted.
    if (c && c->dimension == 2 && c->cofacets.size() == 1) {
      MarkExteriorFacet(c);
      ++count;
    }
  }
  console() << "Number of exterior facets: " << count << '\n';
}

// Flags the triangle with its edges and vertices, so an edge or vertex that also belongs to inner
// triangles counts as exterior too.
void SDGMesh::MarkExteriorFacet(SDGCell* triangle) {
  for (SDGCell* v : triangle->vertices)
    if (v) v->SetExterior(true);
  for (SDGCell* e : triangle->facets)
    if (e) e->SetExterior(true);
  triangle->SetExterior(true);
}

void SDGMesh::AddCell(SDGCell* cell, PhysicsLink* link) {
  DeletionScope scope;
  if (cell->dimension == 0) pitchQueue.push(VertexH(static_cast<SDGVertex*>(cell)));
  cell->InsertIntoFront({}, false, false);
  if (cell->dimension == 0) frontVertices.push_back(VertexH(static_cast<SDGVertex*>(cell)));
  cellsById[cell->id] = CellH(cell);
  // Tested after InsertIntoFront, so the cofacet count is that of the cell as part of the front.
  if (cell->dimension == 2 && cell->cofacets.size() == 1) MarkExteriorFacet(cell);
  if (link) cell->SetCellFlag(link->GetCellFlag(CellH(cell)));
}

void SDGMesh::DeleteCell(SDGCell* cell) {
  DeletionScope scope;
  cellsById.erase(cell->id);
  if (cell->dimension == 0) {
    for (std::size_t i = 0; i < frontVertices.size(); ++i) {
      if (frontVertices[i].get() == cell) {
        // The last vertex fills the gap, which saves shifting the rest but means that
        // frontVertices keeps no particular order.
        frontVertices[i] = frontVertices.back();
        frontVertices.pop_back();
        break;
      }
    }
  }
  // The loop walks a copy, so it does not depend on the cell's own vertex list staying unchanged
  // during the calls.
  const InlineCopy<SDGCell*> verts(cell->vertices);
  for (SDGCell* v : verts)
    if (v) static_cast<SDGVertex*>(v)->RemoveContainingFrontCell(cell);
}

CellH SDGMesh::GetCellByID(std::int64_t id) {
  const auto it = cellsById.find(id);
  if (it != cellsById.end()) return it->second;
  say("GetCellByID called on invalid ID", "id", id);
  return CellH();
}

// Scans the whole front instead of asking the pitch queue, because a vertex popped from the queue
// stays in frontVertices. An empty front gives kNoFinalTime.
double SDGMesh::GetMinFrontTime() const {
  double t = kNoFinalTime;
  for (const VertexH& v : frontVertices) t = std::min(t, v.get()->time());
  return t;
}

void SDGMesh::PrintOutflowGrid() const {
  console() << "Function SDGMesh::PrintOutflowGrid is not implemented for Veshko's geometry code\n\n";
}

}  // namespace newMesh
}  // namespace qb
