/*
 * Keeps one process-wide table of maker functions, indexed by physics type, and builds physics
 * objects through it. Registration fills a slot and creation calls what it finds there, so a type
 * must be registered before its first object is made. Both apply the same type test first.
 */
#include "physics/core/physicsfactory.h"

#include <array>
#include <string>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "common/processstate.h"
#include "physics/core/phyphysicsbase.h"

namespace qb {

namespace {

constexpr int kMaxPhysicsType = 9;

// Being a function-local static, the table is built on first use, so registering during static
// initialisation of another file works.
std::array<PhysicsMaker, kMaxPhysicsType + 1>& makers() {
  static std::array<PhysicsMaker, kMaxPhysicsType + 1> table{};
  return table;
}

void clearPhysicsMakers() { makers().fill(nullptr); }

// The libraries register their makers at start-up, once per process.
const StateResetRegistrar kPhysicsMakersReset("physics makers", StateScope::PerProcess,
                                              &clearPhysicsMakers);

// Also guards the table index: types run to 9, so the table has ten slots and slot 0 stays null.
bool isSupportedType(int physicsType) {
  return physicsType >= 1 && physicsType <= kMaxPhysicsType && physicsType != pt_ACOUSTIC &&
         physicsType != pt_COH;
}

}  // namespace

void registerPhysicsMaker(int physicsType, PhysicsMaker maker) {
  QB_CHECK(isSupportedType(physicsType),
           "no physics maker can be registered for type " + std::to_string(physicsType) + "\n");
  makers()[physicsType] = maker;
}

PhysicsMaker physicsMakerOf(int physicsType) {
  return isSupportedType(physicsType) ? makers()[physicsType] : nullptr;
}

std::unique_ptr<PhyPhysics> createPhysics(int subConfigIndex, int physicsType) {
  if (!isSupportedType(physicsType)) QB_FATAL("Wrong physics type iin createPhysics ");
  const PhysicsMaker maker = makers()[physicsType];
  if (maker == nullptr) {
    std::string name;
    physicsTName(static_cast<physicsT>(physicsType), name);
    QB_FATAL("the physics of type " + name + " is not available\n");
  }
  std::unique_ptr<PhyPhysics> physics = maker(subConfigIndex);
  QB_CHECK(physics != nullptr, "the physics maker made no object\n");
  // Set after the maker returns, so it replaces any index the maker stored.
  physics->subConfigIndex = subConfigIndex;
  return physics;
}

}  // namespace qb
