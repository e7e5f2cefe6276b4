// The tent: the ordinary patch of the mesher. It holds the spacetime simplices between the old and
// the new position of one front vertex. Accepting it moves the vertex up and makes the tent's top
// the spacetime cells of the front around it; rejecting it throws the new cells away.
#pragma once

#include <iosfwd>
#include <vector>

#include "mesh/blockpool.h"
#include "mesh/sdgpatch.h"

namespace qb {
namespace newMesh {

class SDGPatchTent : public SDGPatch {
 public:
  // Tents come from the mesh's block pools, as cells do; the virtual destructor hands back the
  // full size.
  static void* operator new(std::size_t size) { return allocateMeshBlock(size); }
  static void operator delete(void* p, std::size_t size) { releaseMeshBlock(p, size); }

  // Builds every cell of the tent: the spacetime copies of the front cells around the vertex that
  // lack one, the top vertex at (xyz, newTime) with the top images, and the extruded elements.
  SDGPatchTent(SDGVertex* frontVertex, const std::vector<double>& xyz, PhysicsLink* link,
               double newTime);

  // The empty tent that the archive loader fills.
  SDGPatchTent() = default;
  // The scratch lists serve the next tents.
  ~SDGPatchTent() override;

  bool GetPitchedVertices(SDGVertex*& bottom, SDGVertex*& top) override;
  // Frees the tent: the caller must not use it afterwards.
  void Reject(SDGMesh* mesh) override;
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool checkOutflow,
              PhysicsLink* link) override;
  // Accept with nothing written and no outflow check.
  void AcceptQuiet(SDGMesh* mesh, PhysicsLink* link) override;

  // The front cells around the vertex (the vertex included) and, for each of dimension 1 or more,
  // its facet opposite the vertex.
  std::vector<SDGCell*>& starCells() { return firstBuilderList; }
  std::vector<SDGCell*>& linkCells() { return secondBuilderList; }

  SDGVertex* bottomVertex = nullptr;
  SDGVertex* topVertex = nullptr;
  SDGVertex* frontVertex = nullptr;

 private:
  void ReserveLists();
  void CreateSpacetimeCopies(PhysicsLink* link);
  void CreateTop(const std::vector<double>& xyz, double newTime);
  void Extrude();
  // body(cell, facets, vertices) for each inflow-only cell of dimension k, in list order, with the
  // two scratch lists emptied.
  template <class Body>
  void ForEachBottomCell(int k, Body&& body);

  // Scratch lists of the cells being made, kept so that building a cell allocates no list of its own.
  std::vector<SDGCell*> m_facets, m_vertices;
};

}  // namespace newMesh
}  // namespace qb
