// A run configuration with one solid sub-configuration, as the solid's cell and coupling tests
// install it as the current run.
#pragma once

#include <memory>

#include "config/phyconfig.h"
#include "physics/sl/slsubconfig.h"

namespace qbtest {

// Three space directions and time, one solid sub-configuration whose three physics options are 0.
inline std::unique_ptr<qb::PhyConfig> makeOneSolidRun() {
  auto run = std::make_unique<qb::PhyConfig>();
  run->coordMng.setUp(true, 3, 2);
  run->physicsTypes = {qb::pt_SL};
  auto* sub = new qb::SLSubConfig(0);
  sub->pConf = run.get();
  sub->physics_options.resize(3);
  sub->physics_options = 0;
  run->subConf.emplace_back(sub);
  run->numConfig = 1;
  return run;
}

}  // namespace qbtest
