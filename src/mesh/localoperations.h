// The patches of the local mesh operations: each changes the front mesh around a few cells while
// the front advances (a one-dimensional coarsening, edge flips in two and three dimensions, an edge
// contraction). A builder fills the members and links the patch to its cells; Accept turns the
// patch's outflow cells into new front cells and removes the front cells the operation replaces,
// Reject gives back what the patch took and frees the patch.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

#include "mesh/sdgpatch.h"

namespace qb {
namespace newMesh {

class BoundaryDescriptor;

// What the six kinds share: the quiet accept, the clean-up and the body of Reject.
class LocalOperationPatch : public SDGPatch {
 public:
  // Frees the patch: the caller must not use it afterwards.
  void Reject(SDGMesh* mesh) override;
  // Accept with nothing written and no progress check.
  void AcceptQuiet(SDGMesh* mesh, PhysicsLink* link) override;
  // Accept without a physics link: the link's calls are left out.
  void Cleanup(SDGMesh* mesh) override;

  // Spacetime cells of the outflow that receive new front cells.
  std::vector<SDGCell*> outflowCells;
  // Front cells the operation deletes.
  std::vector<SDGCell*> removedCells;
  // Old cell id -> the front cell that stands for it after the operation.
  std::map<std::int64_t, SDGCell*> spatialImage;

 protected:
  LocalOperationPatch() = default;
  // The line Reject prints first (null: none) and the vertex it re-queues (null: none).
  virtual const char* RejectLine() const { return nullptr; }
  virtual SDGVertex* RequeueOnReject() const { return nullptr; }
};

class SDGPatchOneDCoarsening : public LocalOperationPatch {
 public:
  SDGPatchOneDCoarsening() = default;
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link) override;

  SDGVertex* requeueVertex = nullptr;
  SDGCell* releasedCell = nullptr;

 protected:
  SDGVertex* RequeueOnReject() const override { return requeueVertex; }
};

// Its messages call it the vertex insertion patch.
class SDGPatchTwoDEdgeFlip : public LocalOperationPatch {
 public:
  SDGPatchTwoDEdgeFlip() = default;
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link) override;

  SDGCell* releasedCell = nullptr;
};

// The 2-3 flip.
class SDGPatchThreeDEdgeFlip : public LocalOperationPatch {
 public:
  SDGPatchThreeDEdgeFlip() = default;
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link) override;

  SDGCell* releasedCell = nullptr;
  const BoundaryDescriptor* tetBoundaryDescriptor = nullptr;  // borrowed

 protected:
  const char* RejectLine() const override { return "2-3 edge flip rejected"; }
};

class SDGPatchEdgeContraction : public LocalOperationPatch {
 public:
  SDGPatchEdgeContraction() = default;
  // Checks the refinement sources of every new tetrahedron before it builds anything; on failure
  // it prints "Refinement edge invalid" and leaves the mesh as it was.
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link) override;

  SDGVertex* contractedVertex = nullptr;
  SDGVertex* targetVertex = nullptr;
  std::vector<SDGCell*> markedEdges;
  // New cell's old id -> the old front cell whose refinement data it inherits.
  std::map<std::int64_t, SDGCell*> refinementSource;

 protected:
  const char* RejectLine() const override { return "Edge contraction rejected"; }
  SDGVertex* RequeueOnReject() const override { return contractedVertex; }
};

// The 3-2 flip.
class SDGPatchThreeDEdgeFlipThreeToTwo : public LocalOperationPatch {
 public:
  SDGPatchThreeDEdgeFlipThreeToTwo() = default;
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link) override;

  SDGCell* flipEdge = nullptr;
  const BoundaryDescriptor* tetBoundaryDescriptor = nullptr;  // borrowed
  std::vector<SDGCell*> markedEdges;
  SDGCell* releasedCell = nullptr;

 protected:
  const char* RejectLine() const override { return "3-2 edge flip rejected"; }
};

// The 2-2 flip.
class SDGPatchThreeDEdgeFlipTwoToTwo : public LocalOperationPatch {
 public:
  SDGPatchThreeDEdgeFlipTwoToTwo() = default;
  void Accept(SDGMesh* mesh, std::ostream& out, bool write, bool check, PhysicsLink* link) override;

  const BoundaryDescriptor* tetBoundaryDescriptor = nullptr;       // borrowed
  const BoundaryDescriptor* triangleBoundaryDescriptor = nullptr;  // borrowed
  std::int64_t excludedTriangleID = 0;
  SDGCell* releasedCell = nullptr;

 protected:
  const char* RejectLine() const override { return "2-2 edge flip rejected"; }
};

}  // namespace newMesh
}  // namespace qb
