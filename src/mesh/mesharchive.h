// The mesh text archive: the spacetime mesh and everything reachable from it (cells, vertices,
// patches, locations, flags and the physics data of cells and patches) written to and read back
// from a Boost.Serialization text archive. Reading rebuilds the links the archive does not keep and
// raises both id counters above every loaded id.
//
// The physics side derives its cell and patch data from AuxiliaryData and PhyPatchData. It
// registers those types here before a mesh is archived; they are written and read as their base
// part, so they need a default construction. The order of registration is part of the archive:
// writer and reader must register the same types in the same order.
#pragma once

#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/void_cast.hpp>

#include "mesh/meshdatabases.h"
#include "mesh/meshtextiarchive.h"

namespace qb {
namespace newMesh {

class SDGMesh;

// Writes the mesh to a text archive; a file that cannot be written, or a type the archive does not
// know, stops through fatalError naming the file.
void writeMeshArchive(const SDGMesh& mesh, const std::string& fileName);
// Fills a default-built mesh from a text archive; a file that cannot be opened, or an archive that
// is truncated or malformed, stops through fatalError naming the file.
void readMeshArchive(SDGMesh& mesh, const std::string& fileName);

struct ArchivedDataType {
  std::type_index type;
  void (*registerForWriting)(boost::archive::text_oarchive&);
  void (*registerForReading)(MeshTextIArchive&);
};
// Appends a type to the registration list; a type already listed is left where it is.
void addArchivedDataType(const ArchivedDataType& entry);
// Empties the list (the physics side registers its types again at start-up).
void clearArchivedDataTypes();

// The physics data of a cell (Derived of AuxiliaryData) or of a patch (Derived of PhyPatchData).
template <class Derived>
void registerArchivedPhysicsData() {
  using Base = typename std::conditional<std::is_base_of<AuxiliaryData, Derived>::value,
                                         AuxiliaryData, PhyPatchData>::type;
  static_assert(std::is_base_of<Base, Derived>::value && !std::is_same<Base, Derived>::value,
                "physics data derive from AuxiliaryData or PhyPatchData");
  boost::serialization::void_cast_register<Derived, Base>();
  addArchivedDataType({std::type_index(typeid(Derived)),
                       [](boost::archive::text_oarchive& ar) { ar.register_type<Derived>(); },
                       [](MeshTextIArchive& ar) { ar.register_type<Derived>(); }});
}

}  // namespace newMesh
}  // namespace qb
