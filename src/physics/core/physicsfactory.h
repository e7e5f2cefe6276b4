// The one place that makes physics objects: each physics library registers the maker of its type
// at start-up, and createPhysics builds the object an element asks for.
#pragma once

#include <memory>

namespace qb {

class PhyPhysics;

// Builds the physics object of a type for a sub-configuration (the maker of type 1 reads the
// conservation-law type from that sub-configuration).
using PhysicsMaker = std::unique_ptr<PhyPhysics> (*)(int subConfigIndex);

// Installs (or, with null, removes) the maker of a physics type 1..9. Any other type stops.
void registerPhysicsMaker(int physicsType, PhysicsMaker maker);
// The installed maker of a type, or null.
PhysicsMaker physicsMakerOf(int physicsType);

// The physics object of physicsType for the sub-configuration subConfigIndex, owned by the caller;
// only its subConfigIndex is set. Types outside 1..9, 3 (ACOUSTIC) and 5 (COH) stop with "Wrong
// physics type iin createPhysics "; a supported type whose library did not register its maker
// stops naming the type.
std::unique_ptr<PhyPhysics> createPhysics(int subConfigIndex, int physicsType);

}  // namespace qb
