#include "incident/physcatteringincident.h"

#include "config/runrecordreleases.h"

namespace qb {

void registerIncidentWave() {
  setRunRecordRelease<IncidentWaveC>([](IncidentWaveC* record) { delete record; });
}

}  // namespace qb
