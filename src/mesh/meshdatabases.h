// The two bases from which the physics side derives its data of a mesh cell and of a mesh patch.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace qb {
namespace newMesh {

// The physics data of a cell (the physics cell derives from it); owned by its cell.
class AuxiliaryData {
 public:
  virtual ~AuxiliaryData() = default;

  std::int32_t value = 0;  // kept in the mesh archive

  // The archive keeps the value only: a derived type is written and read as this part.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    ar & value;
  }
};

// The physics data of a patch (the physics patch derives from it); owned by its patch.
class PhyPatchData {
 public:
  virtual ~PhyPatchData() = default;
  // "_TESTOUTPUT_" and a line end.
  virtual void Print(std::ostream& out);

  double value = 0.0;  // kept in the mesh archive

  // The archive keeps the value only: a derived type is written and read as this part.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int) {
    ar & value;
  }
};

}  // namespace newMesh
}  // namespace qb
