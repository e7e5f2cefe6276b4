#include "physics/sl/slphysics.h"

#include <memory>

#include "common/phyauxfunctions.h"
#include "physics/core/physicsfactory.h"

namespace qb {

SLPhysicsData::SLPhysicsData(const std::vector<int>* listIn, const SLProjectionSettings* settingsIn)
    : settings(settingsIn), list(listIn) {
  if (list != nullptr) {
    if (!list->empty()) listFirst = (*list)[0];
    if (list->size() > 2) listThird = (*list)[2];
  }
  if (settings != nullptr && settings->count <= 0) valid = false;
  if (list != nullptr) valid = false;
}

SLPhysics::~SLPhysics() = default;

namespace {

std::unique_ptr<PhyPhysics> makeSLPhysics(int) { return std::unique_ptr<PhyPhysics>(new SLPhysics()); }

}  // namespace

void registerSLPhysics() { registerPhysicsMaker(pt_SL, &makeSLPhysics); }

}  // namespace qb
