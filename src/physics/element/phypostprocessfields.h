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
#include "numerics/physecondaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyIntCellBASE;
class ppComputeFlag;
class ptCoords;
struct CellBasisValues;
class PhyFieldVals;
struct PostProcessScratch;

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
  // Element-point evaluation: per physics its request entries (frame flag, e_Index, field) with
  // their output count, and an index list: the facet slots whose position in the list equals an
  // entry's e_Index.
  std::vector<FieldRequestSet> physicsRequests;
  std::vector<std::vector<int>> requestIndices;

  // ---- evaluation at a point ----
  // What the projections hand in per point.
  using ValueList = std::vector<vTensor<double>>;
  // The requested tensor fields at crds, a point of cells[cellIndex], into out (outputs share the
  // storage of the point's field values). flag goes to the reference-solution evaluation.
  void EvaluateTensorFields(ptCoords& crds, ValueList& out, int cellIndex, int flag);
  void operator()(ptCoords& crds, int cellIndex, ValueList& out, int flag) {
    EvaluateTensorFields(crds, out, cellIndex, flag);
  }
  // Element points: computes every request entry of every record on the interior element (e_Index
  // -4) or on the facet elements of the slots the record's index list gives.
  void evaluateOwnElementFields(ptCoords& crds, int cellIndex, CellBasisValues& basisShapes,
                                PhyFieldVals& fldVals);
  void evaluateElementPointFields(ptCoords& crds, ValueList& out, int cellIndex);
  // The basis values and field values of the point, set up for cells[cellIndex]; kept from point
  // to point and cleared for each.
  PostProcessScratch& pointScratch(ptCoords& crds, int cellIndex);
  std::shared_ptr<PostProcessScratch> scratch;
  // The values of one point of an integration over the cells, kept by the request from point to
  // point and from one integration to the next (a copy starts without).
  ValueList pointValues;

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

// The norm evaluation writes a point's values as one table into the list it is given, emptied
// before every point; it may take back the table that the point evaluation drops there and make
// the next table in that storage when the shape agrees. The error library installs the taker;
// the process's reset removes it.
using DroppedTableTaker = void (*)(vTensor<double>& table);
void setDroppedTableTaker(DroppedTableTaker taker);
DroppedTableTaker droppedTableTaker();

// The norm evaluation may also make a point's table itself, before the point's basis values and
// field values are set up, when its case allows (a point of an interior cell placed by its
// Cartesian coordinate); true when it did, the table then in out as the general evaluation makes
// it. The error library installs it; the process's reset removes it.
using DirectNormPoint = bool (*)(PhyIntCellBASE& cell, ptCoords& crds,
                                 std::vector<vTensor<double>>& out, const ppComputeFlag* flags);
void setDirectNormPoint(DirectNormPoint evaluator);

// Installs the projection that the field printing on selected cells writes (the element-point
// evaluation of each printed set's requests, projected over the cell). Called at start-up.
void installPrintedFieldsProjector();

}  // namespace qb
