// The derivative rows of one field of a physics at a point of its element, as the projections
// of a field onto an element basis read them: the rows say how the field's value depends on the
// element's degrees of freedom.
#pragma once

#include <vector>

#include "numerics/phyauxiliaryclasses.h"

namespace qb {

class PhyPhysics;
class PhyIntCellBASE;
class ptCoords;
class dTensor;

class PhyFieldDispEvaluator {
public:
  PhyPhysics* physics = nullptr;        // borrowed: the physics whose field is evaluated
  std::vector<PhyIntCellBASE*> cells;   // borrowed: the integration cells of the element
  int startPos = 0;                     // where the field's degrees of freedom must start
  PhyFldC pfcDisp{0, 0};

  // The derivative tensor of pfcDisp at crds on the evaluator's element into out. With several
  // cells the one whose mesh cell is the point's is used. The side: 0 on inflow and boundary
  // cells, -1 on an element-interior cell or a cell without facet elements, 0 on an outflow cell
  // (its one facet element), else the position of the physics' element among the cell's facet
  // elements. Its first degree of freedom must be startPos.
  void evaluate(ptCoords& crds, dTensor& out);
};

}  // namespace qb
