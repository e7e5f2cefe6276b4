/*
 * Keeps one deleter function per record type, so that code knowing a class only by its declaration
 * can still destroy its objects. A library stores its function with setRunRecordRelease, and
 * releaseRunRecord later looks it up by type. Storing must come before the first release of a
 * non-null record, and again after a process reset, which empties the slots.
 */
#include "config/runrecordreleases.h"

#include <string>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

template <class T>
RunRecordRelease<T>& releaseOf() {
  // Each T gets its own static slot. Returning it by reference lets installing, resetting and
  // releasing work on the same pointer.
  static RunRecordRelease<T> release = nullptr;
  return release;
}

// Has no general definition, so a type without its own specialization fails to link.
template <class T>
const char* recordName();
template <>
const char* recordName<PhySubConfig>() { return "PhySubConfig"; }
template <>
const char* recordName<PhySubConfig4MatDB>() { return "PhySubConfig4MatDB"; }
template <>
const char* recordName<PhyPostProcessConfig>() { return "PhyPostProcessConfig"; }
template <>
const char* recordName<WaveSlabSolverOneInstantBase>() { return "WaveSlabSolverOneInstantBase"; }
template <>
const char* recordName<LinearOperatorDriver>() { return "LinearOperatorDriver"; }
template <>
const char* recordName<PhyPostSolutionConfig>() { return "PhyPostSolutionConfig"; }
template <>
const char* recordName<PPEnergyTerms>() { return "PPEnergyTerms"; }
template <>
const char* recordName<IncidentWaveC>() { return "IncidentWaveC"; }

void resetRunRecordReleases() {
  releaseOf<PhySubConfig>() = nullptr;
  releaseOf<PhySubConfig4MatDB>() = nullptr;
  releaseOf<PhyPostProcessConfig>() = nullptr;
  releaseOf<WaveSlabSolverOneInstantBase>() = nullptr;
  releaseOf<LinearOperatorDriver>() = nullptr;
  releaseOf<PhyPostSolutionConfig>() = nullptr;
  releaseOf<PPEnergyTerms>() = nullptr;
  releaseOf<IncidentWaveC>() = nullptr;
}

// Filled once by the defining libraries' start-up.
const StateResetRegistrar kRunRecordReleasesReset("run record releases", StateScope::PerProcess,
                                                  &resetRunRecordReleases);

}  // namespace

template <class T>
void setRunRecordRelease(RunRecordRelease<T> release) {
  releaseOf<T>() = release;
}

template <class T>
void releaseRunRecord(T* record) {
  if (record == nullptr) return;
  RunRecordRelease<T> release = releaseOf<T>();
  if (release == nullptr)
    QB_FATAL(std::string("no release is installed for a ") + recordName<T>() + "\n");
  release(record);
}

// The template bodies are visible in this source file only, so other sources can link just the
// types listed below. A new record type also needs a recordName specialization and a line in
// resetRunRecordReleases, or its slot would survive a reset.
#define QB_RUN_RECORD(T)                                                                         \
  template void setRunRecordRelease<T>(RunRecordRelease<T>);                                     \
  template void releaseRunRecord<T>(T*);
QB_RUN_RECORD(PhySubConfig)
QB_RUN_RECORD(PhySubConfig4MatDB)
QB_RUN_RECORD(PhyPostProcessConfig)
QB_RUN_RECORD(WaveSlabSolverOneInstantBase)
QB_RUN_RECORD(LinearOperatorDriver)
QB_RUN_RECORD(PhyPostSolutionConfig)
QB_RUN_RECORD(PPEnergyTerms)
QB_RUN_RECORD(IncidentWaveC)
#undef QB_RUN_RECORD

}  // namespace qb
