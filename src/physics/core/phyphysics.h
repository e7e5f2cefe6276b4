// The values that a physics integrates over its element after a patch is solved: per integral term
// and field one record of seven parts (the element interior, the four kinds of facets with the
// inflow facets split into initial and non-initial ones, and the total), per derived term and field
// one value. The energy records of an element are written from them.
//
// The dispatch tables through which elements and field values reach the computations of a physics:
// plain arrays of pointers to PhyPhysics operations (and of PhyTensorField functions), null until
// the physics library fills them once per process, never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tensor/phytensor.h"

namespace qb {

class PhyPhysics;
class PhyTensorField;
class PhyFieldVals;
class ptCoords;
class PhyAlphaBeta;
struct CellBasisValues;
struct FacetCrdFlags;

// What a field computation is asked for: the value, the derivatives with respect to the unknowns,
// or both.
struct ValDValReq {
  bool value = true;
  bool derivative = false;
};

// A field computation of a physics at a point: (point, field values, basis values, side index
// e_Index, request, frame mode rT: 0 in cVal, 1 in rVal, 2 in cVal then copied into rVal).
using PhyComputeOp = void (PhyPhysics::*)(ptCoords& crds, PhyFieldVals& fldVals,
                                          CellBasisValues& basisShapes, int e_Index,
                                          ValDValReq req, int rT);
// A per-stage provider of an integration-order requirement.
using PhyOrderOp = void (PhyPhysics::*)(PhyAlphaBeta& target);
// The interior and inflow-neighbour computations of a stage; true when done.
using PhyStageOp = bool (PhyPhysics::*)(ptCoords& crds, PhyFieldVals& fldVals,
                                        CellBasisValues& basisShapes, int e_Index, int rT);
// The facet and boundary computations of a stage, with the classification of the facet normal.
using PhyFacetStageOp = bool (PhyPhysics::*)(ptCoords& crds, PhyFieldVals& fldVals,
                                             CellBasisValues& basisShapes, int e_Index, int rT,
                                             const FacetCrdFlags& crdFlags);
// A tensor-field computation: the tensor field first, then the arguments of PhyComputeOp.
using PhyTensorFieldOp = void (*)(PhyTensorField& field, ptCoords& crds, PhyFieldVals& fldVals,
                                  CellBasisValues& basisShapes, int e_Index, ValDValReq req,
                                  int rT);

constexpr int kPhyComputeRows = 41;     // computation types 0..40
constexpr int kPhyComputeColumns = 128; // field kinds 0..127
constexpr int kPhyStageCount = 5;       // InitialGuess .. PostProcess
constexpr int kPhyCellTypeCount = 5;    // 0 interior, then inflowT .. boundaryT

// [compT][phyF]
extern PhyComputeOp PhyCompute[kPhyComputeRows][kPhyComputeColumns];
// [intStage]
extern PhyOrderOp PhyInteriorIntOrder[kPhyStageCount];
extern PhyOrderOp PhyFacetIntOrder[kPhyStageCount];
extern PhyStageOp PhyComputeInterior[kPhyStageCount];
extern PhyStageOp PhyComputeFacetNbr[kPhyStageCount];
extern PhyFacetStageOp PhyComputeBndry[kPhyStageCount];
// [intStage][cell type]; column 0 (interior) stays null.
extern PhyFacetStageOp PhyComputeFacet[kPhyStageCount][kPhyCellTypeCount];
// [compT]: with complete basis values, and bringing the components' basis values up to date first.
extern PhyTensorFieldOp PhyTensorFieldCompute[kPhyComputeRows];
extern PhyTensorFieldOp PhyTensorFieldComputeSetBasis[kPhyComputeRows];

// Sets every cell of every table to null (the process reset does it too).
void clearPhysicsDispatchTables();

// The parts of a term record, in storage order.
enum PhyTermPart : int {
  tp_volume = 0,   // element interior
  tp_initial = 1,  // inflow facets on the initial time
  tp_inflow = 2,   // the other inflow facets
  tp_outflow = 3,
  tp_interior = 4, // interior facets
  tp_boundary = 5,
  tp_total = 6,
  tp_count = 7
};

// One integral term of one field on the current element. A part is present when its tensor is not
// empty; a new record has seven empty parts.
struct PhyPostSolAccumulator {
  std::array<vTensor<double>, tp_count> parts;

  bool has(PhyTermPart part) const { return !parts[part].isEmpty(); }
  // The scalar of a present part: its order-0 value (the first stored component). Stops for an
  // absent part.
  double scalar(PhyTermPart part) const;
  // The scalar of a present part, else 0.0.
  double scalarOrZero(PhyTermPart part) const { return has(part) ? scalar(part) : 0.0; }
};

// [integral term number][field] and [derived term number][field], as the physics holds them.
using PhyPostSolAccumulators = std::vector<std::vector<PhyPostSolAccumulator>>;
using PhyPostSolTensors = std::vector<std::vector<vTensor<double>>>;

// The record of the first field of a term number, or null when the number is negative, beyond the
// table, or the term has no field.
const PhyPostSolAccumulator* firstTermRecord(const PhyPostSolAccumulators& records, int termNumber);
// The first derived value of a term number, or null under the same conditions or when it is empty.
const vTensor<double>* firstDerivedValue(const PhyPostSolTensors& values, int termNumber);

}  // namespace qb
