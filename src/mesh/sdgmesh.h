// The spacetime mesh of one run: reads the spatial mesh from the input mesh file, turns every file
// cell into a front cell with a spacetime copy at time 0, and keeps the front (its vertices, its
// cells by id and the pitch queue of the vertices waiting to be pitched).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/meshhandles.h"

namespace qb {
namespace newMesh {

class PhysicsLink;
class SDGCell;

// The largest single-precision value: "no final time yet".
constexpr double kNoFinalTime = 3.4028234663852886e38;

// The records of an input mesh file, read and checked before anything is built.
struct InputMeshRecords {
  std::int64_t counts[4] = {0, 0, 0, 0};  // vertices, edges, triangles, tetrahedra
  std::vector<std::int64_t> ids[4];
  std::vector<double> coordinates;             // x, y, z scaled, per vertex
  std::vector<std::int64_t> facetIds[4];       // per dimension 1 to 3: dimension + 1 ids per cell
};

// The pitch queue: a binary heap whose top is the earliest vertex (ties: smaller id key).
class PitchQueue {
 public:
  void clear() { m_heap.clear(); }
  bool empty() const { return m_heap.empty(); }
  std::size_t size() const { return m_heap.size(); }
  void push(VertexH v);
  VertexH top() const { return m_heap.front().vertex; }
  void pop();

 private:
  // The vertex with the address of its time: the heap's comparisons read the time without first
  // reading the vertex, which is usually far away in memory. A vertex's position is never
  // reallocated after it is made, and it changes in place, so the address stays valid and each
  // comparison sees the time of the moment, as VertexH's order does.
  struct Entry {
    VertexH vertex;
    const double* time = nullptr;  // null: a vertex without a time, which counts as 0
  };
  static Entry entryOf(VertexH v);
  // VertexH's order: later time first; equal times by the larger id key.
  static bool later(const Entry& a, const Entry& b);
  std::vector<Entry> m_heap;
};

class SDGMesh {
 public:
  // Reads the input mesh file and builds the mesh; the ".const" and ".constmap" names are accepted
  // and not used. The scale vector is padded to four entries with 1.0.
  SDGMesh(const std::string& meshFile, const std::string& phyFile, const std::string& constFile,
          const std::string& constMapFile, PhysicsLink* link, std::vector<double>& coordinateScale);
  // The empty mesh that the archive loader fills.
  SDGMesh() = default;
  SDGMesh(const SDGMesh&) = delete;
  SDGMesh& operator=(const SDGMesh&) = delete;
  // Frees every cell and patch still reachable from the front.
  ~SDGMesh();

  // The second half of construction from checked records.
  void BuildMesh(const InputMeshRecords& records, const std::string& phyFile,
                 const std::string& constFile, const std::string& constMapFile,
                 PhysicsLink* link);
  void InitializePitchQueue();
  void MarkExteriorFacets();
  void MarkExteriorFacet(SDGCell* triangle);
  void AddCell(SDGCell* cell, PhysicsLink* link);
  void DeleteCell(SDGCell* cell);
  // A null handle (and a line) for an unknown id; nothing is inserted.
  CellH GetCellByID(std::int64_t id);
  double GetMinFrontTime() const;
  void PrintOutflowGrid() const;

  PitchQueue pitchQueue;
  std::vector<VertexH> frontVertices;
  double finalTime = kNoFinalTime;
  bool limitToFinalTime = false;
  int spatialDimension = 1;
  std::map<std::int64_t, CellH> cellsById;
};

// Reads and checks an input mesh file; a malformed file stops through fatalError naming the file,
// the record and what is wrong.
InputMeshRecords readInputMeshFile(std::istream& in, const std::string& fileName,
                                   const std::vector<double>& scale);

}  // namespace newMesh
}  // namespace qb
