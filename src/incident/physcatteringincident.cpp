/*
 * Supplies the incident-wave operations that a sub-configuration calls through a shared services
 * table, so the caller needs no direct link to these functions. A wave is created with its physics
 * type, read from a stream, and later completed by the finishing step; the final-time report is a
 * separate call. registerIncidentWave has to run before the table entries are used.
 */
#include "incident/physcatteringincident.h"

#include "config/physubconfig.h"
#include "config/runrecordreleases.h"

namespace qb {

namespace {

IncidentWaveC* newIncidentWave(PhyConfig* run, physicsT type) {
  auto* wave = new IncidentWaveC(run);
  wave->ft = type;
  return wave;
}

// The first part of the set-up; the band limits come from the signal (low above high).
void readIncidentWave(IncidentWaveC& wave, std::istream& in, PhyConfig* run) {
  // The set-up takes these by reference, so they must be variables; whatever it leaves in them is
  // dropped on return.
  double wLow = 0.0, wHigh = -1.0, wTol = 0.01;
  wave.setUpForSubConfig(in, run, wLow, wHigh, wTol, false);
}

IncidentWaveFacts incidentWaveFacts(const IncidentWaveC& wave) {
  IncidentWaveFacts facts;
  facts.regionDescriptors = wave.regionDescriptors;
  facts.selectedDescriptorIndex = wave.selectedDescriptorIndex;
  facts.sideCode = wave.sideCode;
  facts.finalTime = wave.finalTime;
  facts.postSolutionParameter = wave.postSolutionParameter;
  facts.applyLate = wave.applyLate;
  facts.nonlinear = wave.nonlinear;
  return facts;
}

void finishIncidentWave(IncidentWaveC& wave) { wave.finishSetUp(); }
void writeIncidentWaveFinalTime(IncidentWaveC& wave) { wave.writeFinalTimeCalculation(); }

}  // namespace

void registerIncidentWave() {
  // Matches the new in newIncidentWave.
  setRunRecordRelease<IncidentWaveC>([](IncidentWaveC* record) { delete record; });
  PhySubConfigServices& services = phySubConfigServices();
  services.newIncidentWave = newIncidentWave;
  services.readIncidentWave = readIncidentWave;
  services.incidentWaveFacts = incidentWaveFacts;
  services.finishIncidentWave = finishIncidentWave;
  services.writeIncidentWaveFinalTime = writeIncidentWaveFinalTime;
}

}  // namespace qb
