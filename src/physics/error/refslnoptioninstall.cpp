// Installs the option defaults of the reference-solution operations for the settings library.
#include "physics/error/phyreferencesolutions.h"

namespace qb {

void PhyRefSln::installOptionDefaults() {
  setOptionDefaultsHook([](PhyRefSln& refSln, int dimIn) { refSln.setDefaultsForOption(dimIn); });
}

}  // namespace qb
