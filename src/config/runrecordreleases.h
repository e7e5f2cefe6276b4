// Records that the run configuration owns but whose classes live in libraries above it (the
// physics sub-configurations, their material holders, the tree post-processing configuration and
// the slab solver's instant and driver). The run configuration holds them through pointers to the
// declared classes; the library that defines a class installs how one of its objects is deleted
// (through its virtual destructor), so that the configuration never needs the complete type.
#pragma once

#include <memory>

namespace qb {

class PhySubConfig;
class PhySubConfig4MatDB;
class PhyPostProcessConfig;
class WaveSlabSolverOneInstantBase;
class LinearOperatorDriver;
// Records of the error estimation, the energy post-processing and the incident waves that a
// sub-configuration holds.
class PhyPostSolutionConfig;
struct PPEnergyTerms;
class IncidentWaveC;

template <class T>
using RunRecordRelease = void (*)(T*);

// Installs (or, with null, removes) the release of records of type T. Defined for the
// records above; cleared by the process reset, so the defining library installs it at start-up.
template <class T>
void setRunRecordRelease(RunRecordRelease<T> release);

// Deletes record through the installed release; null does nothing. A record without an
// installed release stops the run: it was made by a library that did not install one.
template <class T>
void releaseRunRecord(T* record);

template <class T>
struct RunRecordDeleter {
  void operator()(T* record) const { releaseRunRecord(record); }
};

// Sole owner of a record of a later library.
template <class T>
using RunRecordPtr = std::unique_ptr<T, RunRecordDeleter<T>>;

}  // namespace qb
