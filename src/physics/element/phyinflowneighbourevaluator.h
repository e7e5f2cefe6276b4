// The inflow data of an element at the points of its inflow integration cells: the values that the
// neighbours below (or the initial data) give the element's tensor fields there, as the element's
// initial projection reads them.
#pragma once

#include <memory>
#include <vector>

#include "numerics/phyauxiliaryclasses.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyElementBase;
class PhyIntCellBASE;
class ptCoords;
struct PostProcessScratch;

class PhyInflowNeighbourEvaluator {
public:
  PhyElementBase* pe = nullptr;  // borrowed
  int distinctBasisIndex = 0;    // the entry of pe->dBasis whose fields are evaluated
  std::vector<PhyIntCellBASE*> inflowCells;  // borrowed
  // Per physics: the fields evaluateByFieldLists asks the physics for.
  std::vector<std::vector<PhyFldC>> pfcs;

  PhyInflowNeighbourEvaluator() = default;
  PhyInflowNeighbourEvaluator(PhyElementBase* element, int basisIndex,
                              const std::vector<PhyIntCellBASE*>& cells);

  // out[physics][listed field]: the listed components of the field's inflow value (the element's
  // field lists of the basis), at crds, a point of inflowCells[cellIndex].
  void evaluateByBasisFields(ptCoords& crds, std::vector<std::vector<std::vector<double>>>& out,
                             int cellIndex);
  // out[physics][listed field][listed component]: a vector of two entries, the component's inflow
  // value and T times its time derivative (0 when the inflow data has none), T the element's
  // length in time. The physics are asked for the fields of pfcs.
  void evaluateByFieldLists(ptCoords& crds,
                            std::vector<std::vector<std::vector<vTensor<double>>>>& out,
                            int cellIndex);

private:
  // Basis values and field values, kept from point to point.
  std::shared_ptr<PostProcessScratch> scratch;
  PostProcessScratch& pointScratch(ptCoords& crds, int cellIndex);
};

}  // namespace qb
