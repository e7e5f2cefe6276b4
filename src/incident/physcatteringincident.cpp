#include "incident/physcatteringincident.h"

#include "common/fatalerror.h"
#include "config/runrecordreleases.h"

namespace qb {

double IncidentWaveC::getIncidentValue(const std::vector<double>&, double, int&, int&) const {
  QB_FATAL("the value of an incident wave is not available\n");
}

void registerIncidentWave() {
  setRunRecordRelease<IncidentWaveC>([](IncidentWaveC* record) { delete record; });
}

}  // namespace qb
