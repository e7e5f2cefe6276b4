// The complete set-up of an incident wave from its file ("-inc"). Not built yet: it stops with
// status 1, naming the option.
#include "common/fatalerror.h"
#include "incident/physcatteringincident.h"

namespace qb {

void IncidentWaveC::setUp(std::istream&, PhyConfig*, double&, double&, double&, bool) {
  QB_INPUT_ERROR("option -inc: the scattering set-up of an incident wave is not available yet");
}

void IncidentWaveC::writeInitialMeshGeometry() {
  QB_INPUT_ERROR("option -inc: the layered set-up files of an incident wave are not available yet");
}

}  // namespace qb
