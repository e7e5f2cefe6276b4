// What a cell on the domain boundary knows of its boundary. The mesh input makes the descriptors and
// keeps them; cells only borrow them.
#pragma once

namespace qb {
namespace newMesh {

class BoundaryDescriptor {
 public:
  explicit BoundaryDescriptor(int boundaryId = 0) : boundaryId(boundaryId) {}
  virtual ~BoundaryDescriptor() = default;

  // A front vertex takes the descriptor of the lowest priority among its front cells.
  virtual int Priority() const = 0;
  // Maps a spatial position onto the boundary.
  virtual void MapPosition(const double in[3], double out[3]) const = 0;

  int boundaryId = 0;  // 0: not a real boundary
};

}  // namespace newMesh
}  // namespace qb
