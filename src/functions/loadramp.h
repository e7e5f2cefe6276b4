// The time ramp of boundary loads, built on the smooth steps.
#pragma once

#include "common/phyauxfunctions.h"

namespace qb {

// Time profile of a boundary load at time t since its start: ramps up over rampTime with the given
// shape, then holds amplitude; 0 after endTime when endTime > 0. A rampTime <= 0 applies no ramp.
double rampValue(double t, rampT type, double rampTime, double amplitude, double endTime);

}  // namespace qb
