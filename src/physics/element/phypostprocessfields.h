// A request to evaluate tensor fields at the points of integration cells (post-processing,
// projections of inflow data), with the computation flags that the evaluation hands on.
//
// The computation flags are a record of the error estimation, a library above this one: the
// request owns one through a pointer, and that library installs how a default record is made,
// copied and released (setPpComputeFlagHandlers).
#pragma once

#include <memory>
#include <vector>

#include "numerics/phyauxiliaryclasses.h"

namespace qb {

class PhyIntCellBASE;
class ppComputeFlag;

struct PpComputeFlagHandlers {
  ppComputeFlag* (*makeDefault)() = nullptr;
  ppComputeFlag* (*copy)(const ppComputeFlag&) = nullptr;
  void (*release)(ppComputeFlag*) = nullptr;
};

// Installs the handlers (all three must be given); the process's reset removes them.
void setPpComputeFlagHandlers(const PpComputeFlagHandlers& handlers);
bool hasPpComputeFlagHandlers();

class PhyPostProcessFields {
public:
  using FlagPointer = std::unique_ptr<ppComputeFlag, void (*)(ppComputeFlag*)>;

  std::vector<PhyIntCellBASE*> cells;  // borrowed
  int numCells = 0;
  // How the request is evaluated: intSPostProcess, intSFreePostProcess or 6 (element points).
  int intS = 0;
  int tableIndex = 0;  // the request set in the sub-configurations
  FlagPointer flags;   // a default record, made with the request
  // Element-point evaluation: per physics the requested fields and an index list.
  std::vector<std::vector<PhyFldC>> physicsRequests;
  std::vector<std::vector<int>> requestIndices;

  // One cell. Without installed handlers the request cannot hold its flags: stops naming them.
  PhyPostProcessFields(PhyIntCellBASE* cell, int intS, int tableIndex);
  // A copy of the list of cells.
  PhyPostProcessFields(const std::vector<PhyIntCellBASE*>& cells, int intS, int tableIndex);
  // Copies get their own flag record.
  PhyPostProcessFields(const PhyPostProcessFields& src);
  PhyPostProcessFields& operator=(const PhyPostProcessFields& src);
  PhyPostProcessFields(PhyPostProcessFields&&) = default;
  PhyPostProcessFields& operator=(PhyPostProcessFields&&) = default;
  ~PhyPostProcessFields() = default;
};

}  // namespace qb
