/*
 * Gives guarded access to post-solution term records and owns the physics dispatch tables. The two
 * lookups answer null where a term has nothing to offer, while reading a scalar treats absence as
 * a failed check. The tables start out null and return to null on a process reset, so they must be
 * filled before an entry is called.
 */
#include "physics/core/phyphysics.h"

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

// A part with several entries yields just its first; the rest are ignored.
double PhyPostSolAccumulator::scalar(PhyTermPart part) const {
  QB_CHECK(part >= 0 && part < tp_count, "term record part out of range\n");
  const vTensor<double>& value = parts[part];
  QB_CHECK(!value.isEmpty(), "the scalar of an absent term record part was asked for\n");
  return value[0];
}

// The result points into records, so it must not outlive them or a change to that term's list.
// With 3 terms, number 2 is looked up, while 3 and -1 give null.
const PhyPostSolAccumulator* firstTermRecord(const PhyPostSolAccumulators& records, int termNumber) {
  if (termNumber < 0 || termNumber >= static_cast<int>(records.size())) return nullptr;
  const std::vector<PhyPostSolAccumulator>& fields = records[termNumber];
  return fields.empty() ? nullptr : &fields.front();
}

// Only the first field is examined: if it is empty the answer is null, even when a later field of
// the term holds a value.
const vTensor<double>* firstDerivedValue(const PhyPostSolTensors& values, int termNumber) {
  if (termNumber < 0 || termNumber >= static_cast<int>(values.size())) return nullptr;
  const std::vector<vTensor<double>>& fields = values[termNumber];
  if (fields.empty() || fields.front().isEmpty()) return nullptr;
  return &fields.front();
}

}  // namespace qb

namespace qb {

PhyComputeOp PhyCompute[kPhyComputeRows][kPhyComputeColumns] = {};
PhyOrderOp PhyInteriorIntOrder[kPhyStageCount] = {};
PhyOrderOp PhyFacetIntOrder[kPhyStageCount] = {};
PhyStageOp PhyComputeInterior[kPhyStageCount] = {};
PhyStageOp PhyComputeFacetNbr[kPhyStageCount] = {};
PhyFacetStageOp PhyComputeBndry[kPhyStageCount] = {};
PhyFacetStageOp PhyComputeFacet[kPhyStageCount][kPhyCellTypeCount] = {};
PhyTensorFieldOp PhyTensorFieldCompute[kPhyComputeRows] = {};
PhyTensorFieldOp PhyTensorFieldComputeSetBasis[kPhyComputeRows] = {};

// A table added above needs a line here too, or its entries would survive a reset.
void clearPhysicsDispatchTables() {
  for (auto& row : PhyCompute)
    for (PhyComputeOp& cell : row) cell = nullptr;
  for (int s = 0; s < kPhyStageCount; ++s) {
    PhyInteriorIntOrder[s] = nullptr;
    PhyFacetIntOrder[s] = nullptr;
    PhyComputeInterior[s] = nullptr;
    PhyComputeFacetNbr[s] = nullptr;
    PhyComputeBndry[s] = nullptr;
    for (PhyFacetStageOp& cell : PhyComputeFacet[s]) cell = nullptr;
  }
  for (int c = 0; c < kPhyComputeRows; ++c) {
    PhyTensorFieldCompute[c] = nullptr;
    PhyTensorFieldComputeSetBasis[c] = nullptr;
  }
}

namespace {
// The tables are filled once per process; a test reset empties them.
const StateResetRegistrar kDispatchTablesReset("physics dispatch tables", StateScope::PerProcess,
                                               &clearPhysicsDispatchTables);
}  // namespace

}  // namespace qb
