// The cells of the spacetime mesh: vertices, edges, triangles, tetrahedra and four-dimensional
// spacetime simplices. A front cell belongs to the current spatial mesh; a spacetime cell to the
// pitched patches. Spacetime cells carry a dependency graph (predecessors, successors) that decides
// when they are released, finalised and freed.
//
// Cells free themselves (and their facets, and emptied patches) from inside their own operations.
// Such a cell is torn down at once, so that the counters change and the messages appear in their
// order, and its memory is returned when the outermost mesh operation finishes (deferreddeletion.h).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <vector>

#include <blitz/array.h>

#include "common/meshhandles.h"
#include "mesh/blockpool.h"
#include "mesh/cellpatchlocation.h"
#include "mesh/meshdatabases.h"
#include "mesh/shortlists.h"

namespace qb {
namespace newMesh {

class SDGPatch;
class SDGVertex;
class PhysicsLink;
class BoundaryDescriptor;
class CellPatchLocation;
namespace detail {
class AffineGradientSolver;
struct CheckRows;
}

// Facet id -> marked edge; the progress checks accept it and do not read it.
using MarkedEdgeMap = std::map<std::int64_t, SDGCell*>;

// The process-wide cell counters (reset by resetCellIdCounter).
struct CellCounters {
  std::int64_t constructed = 0;
  std::int64_t finalised = 0;
  std::int64_t destroyed = 0;
  std::int64_t nextCellId = 0;
  std::array<std::int64_t, 4> liveFront{};      // by dimension 0 to 3
  std::array<std::int64_t, 5> liveSpacetime{};  // by dimension 0 to 4
  std::array<std::int64_t, 5> deletedSpacetime{};
  // Set once a cell may share its id with another: an id given below the next fresh one, or a cell
  // whose id the archive loader sets. Until then a cell is found in a list by its address alone.
  bool idsMayRepeat = false;
};
const CellCounters& cellCounters();
// Installs the cell queries that the libraries below the mesh reach through registration points
// (the dimension of a handle's cell). The program calls it once at start-up.
void installMeshCellQueries();

// Frees the position lists kept from vertices gone for the next vertices (the deletion flush does
// so once no cell lives), and their number.
void releaseSparePositions();
std::size_t sparePositionCount();

// The next cell id; the caller that takes it increments it.
std::int64_t& nextCellId();
// Puts every cell counter and the next cell id back to 0 (start of every run).
void resetCellIdCounter();

// The index among the n cells at list of the first one equal to the cell (by id); n when there
// is none.
std::size_t findCellIn(SDGCell* const* list, std::size_t n, const SDGCell* cell);
// The index of the first entry equal to the cell (by id); list.size() when there is none.
template <class List>
std::size_t findCell(const List& list, const SDGCell* cell) {
  return findCellIn(list.data(), list.size(), cell);
}
// True when the list holds the cell (by id).
template <class List>
bool containsCell(const List& list, const SDGCell* cell) {
  return findCell(list, cell) < list.size();
}
// The first entry equal to the cell (by id) is overwritten by the last entry and the list shrinks
// by one; nothing happens when the cell is absent. Returns whether it was found.
template <class List>
bool removeCellFromList(List& list, const SDGCell* cell) {
  const std::size_t i = findCell(list, cell);
  if (i == list.size()) return false;
  list[i] = list.back();
  list.pop_back();
  return true;
}
// A message of the mesh that does not stop the run: counted as a warning of the run (its text is
// the kind), written in full the first time, with the place "<placeKind> <id>" when given.
void say(const char* text);
void say(const char* text, const char* placeKind, std::int64_t id);
// The name of a cell kind by its dimension: "vertex", "edge", "triangle", "tetrahedron", else
// "cell".
const char* cellKindName(int dimension);

class SDGCell {
 public:
  SDGCell(const SDGCell&) = delete;
  SDGCell& operator=(const SDGCell&) = delete;
  // Cells come from the mesh's block pools; the virtual destructor hands back the full size.
  static void* operator new(std::size_t size) { return allocateMeshBlock(size); }
  static void operator delete(void* p, std::size_t size) { releaseMeshBlock(p, size); }

  // ---- progress constraints (progressconstraints.cpp); v is the vertex placed at pos (empty:
  // its own position) and time t ----
  virtual bool CheckProgressConstraintsFirstVertex(double* quality, PhysicsLink* link) = 0;
  virtual bool CheckProgressConstraints(SDGVertex* v, const std::vector<double>& pos, double t,
                                        const MarkedEdgeMap& markedEdges, SDGCell* markedEdge,
                                        int unused, double* quality2, double* quality,
                                        PhysicsLink* link) = 0;
  virtual bool CheckProgressConstraintsScratch(SDGVertex* v, const std::vector<double>& pos,
                                               double t, const MarkedEdgeMap& markedEdges,
                                               SDGCell* markedEdge, int unused, double* quality,
                                               PhysicsLink* link) = 0;
  virtual bool CheckProgressConstraintsMarked(SDGVertex* v, const std::vector<double>& pos,
                                              double t, const std::vector<SDGCell*>& markedEdges,
                                              double* quality, PhysicsLink* link) = 0;
  virtual bool CheckProgressConstraintsAtPosition(SDGVertex* v, const std::vector<double>& pos,
                                                  double t, double* quality,
                                                  PhysicsLink* link) = 0;
  virtual bool CheckProgressConstraintsAtTime(SDGVertex* v, double t, double* quality,
                                              PhysicsLink* link) = 0;
  virtual bool CheckProgressConstraintsAtVertex(SDGVertex* v, SDGVertex* at,
                                                const MarkedEdgeMap& markedEdges,
                                                SDGCell* markedEdge, int unused, double* quality,
                                                PhysicsLink* link) = 0;
  virtual bool CheckProgressConstraintsFirstVertexMarked(const std::vector<SDGCell*>& markedEdges,
                                                         double* quality, PhysicsLink* link) = 0;
  virtual ~SDGCell();

  // ---- topology (by id) ----
  SDGCell* GetOppositeFacet(const SDGCell* vertex) const;
  SDGCell* GetOppositeVertex(const SDGCell* facet) const;
  bool ContainsVertex(const SDGCell* vertex) const;
  void GetCofacets(std::vector<SDGCell*>& out) const { out.assign(cofacets.begin(), cofacets.end()); }
  void GetVertices(std::vector<SDGCell*>& out) const { out.assign(vertices.begin(), vertices.end()); }
  void GetSubcellTree(std::vector<SDGCell*>& out) const;
  void GetSupercellTree(std::vector<SDGCell*>& out) const;
  void GetRelatedCells(std::vector<SDGCell*>& out) const;
  // Index (by id) among the first dimension + 1 facets / vertices, -1 when absent.
  int FacetIndexOf(const SDGCell* cell) const;
  int VertexIndexOf(const SDGCell* cell) const;
  SDGVertex* VertexAt(int i) const;

  // ---- setters that reach the current spacetime cell of a front cell ----
  void SetCellFlag(int flag);
  void SetExterior(bool value);

  // ---- bookkeeping (cellbookkeeping.cpp) ----
  void InsertIntoFront(const std::vector<SDGCell*>& predecessorList, bool createInitialPatch,
                       bool skipFirstStep);
  void SetPredecessors(const std::vector<SDGCell*>& list) { SetPredecessors(list.data(), list.size()); }
  template <class Allocator>
  void SetPredecessors(const std::vector<SDGCell*, Allocator>& list) {
    SetPredecessors(list.data(), list.size());
  }
  template <std::size_t N>
  void SetPredecessors(const SmallList<SDGCell*, N>& list) {
    SetPredecessors(list.data(), list.size());
  }
  void SetPredecessors(SDGCell* const* list, std::size_t n);
  void RemoveSuccessor(SDGCell* cell);
  void GetSuccessors(std::vector<SDGCell*>& out) const {
    out.assign(successors.begin(), successors.end());
  }
  void GetPredecessors(std::vector<SDGCell*>& out, std::vector<int>& outflowFacetIndices) const;
  void RemoveContainingPatch(SDGPatch* patch);
  // The location of the cell in the patch; for a patch that does not hold the cell a line on
  // standard output and one shared all-clear record.
  const CellPatchLocation* GetPatchLocation(const SDGPatch* patch) const;
  // The cell's own record for the patch; null when the cell does not list the patch.
  CellPatchLocation* patchLocationOf(const SDGPatch* patch) const;
  // The location in the last patch of the list; the shared all-clear record when there is none.
  const CellPatchLocation* GetCurrentPatchLocation() const;

  // ---- release and deletion ----
  void Release();
  void RemoveSpacetimeSuccessor(SDGCell* cell);
  void MakeObsolete();
  void RemoveCofacet(SDGCell* cell, SDGPatch* context);
  // Tears the cell down now (counters, messages, unlinking); its memory goes back when the
  // outermost mesh operation finishes. A cell already torn down is left alone.
  static void Destroy(SDGCell* cell);
  bool IsTornDown() const { return m_tornDown; }

  // ---- mesh event records ----
  void WriteCreated(std::ostream& out) const;
  void WriteDeleted(std::ostream& out) const;

  // ---- refinement marks (refinementmarks.cpp) ----
  double GetEdgeLength() const;
  void GetEdges(std::vector<SDGCell*>& out);
  void SetMarkedEdge(SDGCell* edge);
  void SetRefinementEdge(SDGCell* edge);
  void SetNewestVertex(SDGCell* vertex);
  int GetMarkType() const;
  void InitializeMarks(int spatialDimension);
  void CollectEdgeMarkings();

  // ---- mesh archive (mesharchive.cpp) ----
  // Rebuilds, after the whole archive is read, what it does not keep: the back links from facets,
  // supercells, predecessors and patches, the id counter, and the cell's live count.
  void RestoreLinksAfterLoading();
  // After a read that failed: forgets every link (the cells and patches named may be half read),
  // lets go of the owned data (the read frees it) and takes back the kind and dimension read, so
  // that freeing the cell touches nothing else and undoes only the counts its construction made.
  void ForgetFailedLoad();

  // ---- plane of a triangle (progressconstraints.cpp) ----
  void GetNormalAndPosition(std::vector<double>& normal, double& offset) const;

  // ---- members: first those that building, accepting and freeing tents read, together, then the
  // ones of refinement and of the physics side ----
  std::int64_t id = 0;
  int dimension = 0;
  bool isFrontCell = false;
  bool obsolete = false;
  bool released = false;
  bool isCurrentSpacetimeCell = false;
  SimplexCellList facets;
  SimplexCellList vertices;
  CellList cofacets;
  SmallList<SDGPatch*, 2> patches;
  // The cell's location in each patch of the list above, at the same index.
  SmallList<CellPatchLocation, 2> patchLocations;
  SDGCell* spacetimeCell = nullptr;
  SDGCell* frontCell = nullptr;
  SDGPatch* creatingPatch = nullptr;
  CellList predecessors;
  CellList successors;
  CellList spacetimeSuccessors;
  SDGCell* topImage = nullptr;
  SDGCell* extrusion = nullptr;
  int outflowFacetIndex = -1;
  int inflowFacetIndex = -1;
  int cellFlag = -1;
  bool exterior = false;
  bool createdAsFront = false;
  bool archiveFlag = true;  // kept in the mesh archive
  bool progressFailureMark = false;
  const BoundaryDescriptor* boundaryDescriptor = nullptr;  // borrowed
  SDGPatch* deletionContext = nullptr;
  std::unique_ptr<AuxiliaryData> auxiliaryData;
  int refinementMark = 0;
  int spaceAdaptivityFlag = 2;
  double refinementValue = 0.0;
  CellList subcells;
  CellList supercells;
  SDGCell* markedEdge = nullptr;
  SDGCell* refinementEdge = nullptr;
  CellList newestVertices;
  SmallList<SDGCell*, 1> edgeCache;  // a tetrahedron's six edges, filled by GetEdges
  int markType = 0;

 protected:
  SDGCell(bool front, std::int64_t id, int dimension, bool givenId = true);
  // Counts the cell as live (front or spacetime, by dimension).
  void CountLive();

 private:
  void TearDown();
  void MoveLiveCountToFront();

  bool m_tornDown = false;
  bool m_countedLive = false;
};

class SDGNonVertexCell final : public SDGCell {
 public:
  // The default cell of the archive loader: it takes a fresh id, which the loaded one replaces.
  SDGNonVertexCell();
  // vertexList empty: the vertices are derived from the facets (vertex i opposite facet i).
  SDGNonVertexCell(const std::vector<SDGCell*>& facetList, int dimension, std::int64_t id,
                   const std::vector<SDGCell*>& vertexList, int inflowFacetIndex,
                   int outflowFacetIndex, bool front);

  bool CheckProgressConstraintsFirstVertex(double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraints(SDGVertex* v, const std::vector<double>& pos, double t,
                                const MarkedEdgeMap& markedEdges, SDGCell* markedEdge, int unused,
                                double* quality2, double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsScratch(SDGVertex* v, const std::vector<double>& pos, double t,
                                       const MarkedEdgeMap& markedEdges, SDGCell* markedEdge,
                                       int unused, double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsMarked(SDGVertex* v, const std::vector<double>& pos, double t,
                                      const std::vector<SDGCell*>& markedEdges, double* quality,
                                      PhysicsLink* link) override;
  bool CheckProgressConstraintsAtPosition(SDGVertex* v, const std::vector<double>& pos, double t,
                                          double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsAtTime(SDGVertex* v, double t, double* quality,
                                      PhysicsLink* link) override;
  bool CheckProgressConstraintsAtVertex(SDGVertex* v, SDGVertex* at,
                                        const MarkedEdgeMap& markedEdges, SDGCell* markedEdge,
                                        int unused, double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsFirstVertexMarked(const std::vector<SDGCell*>& markedEdges,
                                                 double* quality, PhysicsLink* link) override;

  // CheckProgressConstraintsAtPosition(v, pos, t) with what does not depend on t kept in rows
  // between calls: for a search that moves v in time only, with pos (x, y, z) and every other
  // vertex fixed while rows is in use. Same answers and outputs, bit for bit; the wave speed is
  // asked at the first check that needs it and kept in rows for the later ones.
  bool CheckAtTimeKeepingRows(SDGVertex* v, const double* pos, double t, double* quality,
                              PhysicsLink* link, detail::CheckRows& rows);

  // The (dimension + 1) x 4 matrix of rows (x_i - x_0, y_i - y_0, z_i - z_0, 1).
  blitz::Array<double, 2> GetPositionMatrix() const;
  // Whether the affine time function through the vertex times T is causal: its spatial gradient is
  // at most 1 / (the cell's wave speed). positions (one x, y, z list per vertex) replace the
  // vertices' own when moved is set.
  bool CheckCausality(const std::vector<double>& T, PhysicsLink* link, bool moved,
                      const std::vector<std::vector<double>>& positions);

 private:
  void Initialize(const std::vector<SDGCell*>& facetList, int dimension,
                  const std::vector<SDGCell*>& vertexList);
  // The core check on fixed storage; pos null: v keeps its own position.
  bool CoreCheck(SDGVertex* v, const double* pos, double t, double* quality2, double* quality,
                 PhysicsLink* link);
  // The parts of the core check: what does not depend on t, then the check at t.
  void PrepareRows(SDGVertex* v, const double* pos, PhysicsLink* link, detail::CheckRows& rows);
  bool CheckWithRows(double t, double* quality2, double* quality, PhysicsLink* link,
                     detail::CheckRows& rows);
  // The causality test of vertex times T on the position rows M (n = dimension + 1 rows); the
  // solver factors M at its first use and is reused while M stays. keptSpeed (negative: not
  // asked yet) keeps the link's answer for the later tests of the same check or search; null asks
  // the link.
  bool Causal(const double* T, const double (*M)[4], detail::AffineGradientSolver& solver,
              PhysicsLink* link, double* keptSpeed);
};

class SDGVertex final : public SDGCell {
 public:
  // The default vertex of the archive loader: a spacetime vertex whose id the loader sets.
  SDGVertex();
  // position: x, y, z, t (the first four entries).
  SDGVertex(const std::vector<double>& position, std::int64_t id, bool front);
  // The same from x, y, z, t on the stack.
  SDGVertex(const double (&position)[4], std::int64_t id, bool front);
  ~SDGVertex() override;

  // A vertex is always progressive: every check sets its quality outputs to 0 and answers true.
  bool CheckProgressConstraintsFirstVertex(double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraints(SDGVertex* v, const std::vector<double>& pos, double t,
                                const MarkedEdgeMap& markedEdges, SDGCell* markedEdge, int unused,
                                double* quality2, double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsScratch(SDGVertex* v, const std::vector<double>& pos, double t,
                                       const MarkedEdgeMap& markedEdges, SDGCell* markedEdge,
                                       int unused, double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsMarked(SDGVertex* v, const std::vector<double>& pos, double t,
                                      const std::vector<SDGCell*>& markedEdges, double* quality,
                                      PhysicsLink* link) override;
  bool CheckProgressConstraintsAtPosition(SDGVertex* v, const std::vector<double>& pos, double t,
                                          double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsAtTime(SDGVertex* v, double t, double* quality,
                                      PhysicsLink* link) override;
  bool CheckProgressConstraintsAtVertex(SDGVertex* v, SDGVertex* at,
                                        const MarkedEdgeMap& markedEdges, SDGCell* markedEdge,
                                        int unused, double* quality, PhysicsLink* link) override;
  bool CheckProgressConstraintsFirstVertexMarked(const std::vector<SDGCell*>& markedEdges,
                                                 double* quality, PhysicsLink* link) override;

  // ---- front vertex lists ----
  void AddContainingFrontCell(SDGCell* cell);
  void RemoveContainingFrontCell(SDGCell* cell);
  void UpdateBoundaryDescriptor();

  // ---- pitching (tentpitch.cpp) ----
  // Lifts this front vertex as far as the wave speeds and the progress of its front cells allow
  // (never above timeCap) and returns the new tent; never null. A vertex that has had ten
  // negligible pitches in a row gets a plain patch of flag value 9 instead of another one.
  SDGPatch* Pitch(PhysicsLink* link, double timeCap);
  // The pitch's bounds: upper, the earliest time a neighbour's cone allows at the slowest wave
  // speed around the vertex, and tMin, the earliest neighbour time (the search's base).
  void PitchBounds(PhysicsLink* link, double& upper, double& tMin) const;
  // Euclidean distance of the first three coordinates.
  double SpatialDistance(const SDGVertex* other) const;
  // The height search: bisection on this vertex's time with its spatial position fixed at xyz,
  // between base and upper; 17/32 of the largest progressive height found above base. A vertex
  // whose surrounding cells fail at base gets base back.
  double FindPitchTime(const std::vector<double>& xyz, PhysicsLink* link, double upper,
                       double base);

  // The default vertex has no position until the loader gives it one.
  double time() const { return position.size() > 3 ? position[3] : 0.0; }

  double idKey = 0.0;
  std::vector<double> position;
  std::vector<SDGCell*> containingFrontCells;
  std::vector<SDGVertex*> adjacentFrontVertices;
  const BoundaryDescriptor* chosenBoundaryDescriptor = nullptr;  // borrowed
  std::int64_t frontVertexId = -1;
  // Negligible pitches in a row; a pitch that lifts the vertex clears it.
  int negligiblePitches = 0;
};

// Starts loading a cell's memory without waiting for it. The walks of a tent and of its Accept visit
// cells made a whole front sweep earlier, long gone from the caches; loads started together for a
// list of such cells overlap, where the walk itself would wait for each in turn. No effect on
// results.
inline void prefetchCell(const SDGCell* c) {
  if (!c) return;
  const char* p = reinterpret_cast<const char*>(c);
  for (std::size_t k = 0; k < sizeof(SDGCell); k += 64) __builtin_prefetch(p + k);
}
// The same for the storage of one of a cell's lists.
template <class List>
void prefetchList(const List& list) {
  if (!list.empty()) __builtin_prefetch(list.data());
}

}  // namespace newMesh
}  // namespace qb
