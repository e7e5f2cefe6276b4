// An integration cell over a simplex of the post-processing: only volume quadrature, its points
// and weights straight from the run's precomputed rules mapped through the simplex's geometry.
// Also the projection that the field printing on selected cells writes, which the element
// library installs.
#pragma once

#include <memory>
#include <vector>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "tensor/gcoord.h"

namespace qb {

class gCellGeomProp;
class ptCoords;
class PhyIntCellBASE;
class PrintFlds4Cells;
class cellPrintInst;
class dTensor;

class PhyIntCellSimplex {
public:
  const gCellGeomProp* geometry = nullptr;  // borrowed: the simplex's geometry
  int cellDim = 0;

  PhyIntCellSimplex() = default;
  PhyIntCellSimplex(const gCellGeomProp* geometryIn, int cellDimIn)
      : geometry(geometryIn), cellDim(cellDimIn) {}

  // The number of points of the rule of order p: false and 0 for a negative order; an order
  // beyond the run's rules stops.
  bool getNumQuadPoints(int p, int& count) const;
  // The rule of the single base order of order: points (Cartesian coordinates) and weights
  // (reference weight times the simplex's measure for Omega; the reference weight for
  // measure1); counts gets {n}. Other measures stop. False when the order is negative.
  bool computeIntegrationPoints(const PhyAlphaBeta& order,
                                std::vector<std::unique_ptr<ptCoords>>& points, VECTOR& weights,
                                intTypeT intType, PhyAlphaBeta& counts) const;
  // The same rule of order p as Cartesian coordinates (one list per point; the lists keep their
  // storage from call to call) and weights; the number of points, -1 for a negative order. An
  // order beyond the run's rules takes the generated rule of that order, as the interiors'
  // quadrature does: runs whose tables hold no rules of the cell's dimension integrate too.
  int placeRule(int p, intTypeT intType, std::vector<std::vector<double>>& coords,
                VECTOR& weights) const;
};

// Projects over cell, for each matched print set k in order, the fields that set requests onto
// the printer's basis of the cell's dimension: blocks[k] gets set k's coefficient tensors, its
// sides taken in the order sideOrders[k] gives (side i on facet link sideOrders[k][i]).
// Evaluating fields at an element's points sits above the physics core: the element library
// installs the projector at start-up; a cell that prints without one stops, naming it.
using PrintedFieldsProjector = void (*)(PhyIntCellBASE& cell, const PrintFlds4Cells& printer,
                                        const std::vector<cellPrintInst*>& sets,
                                        const std::vector<std::vector<int>>& sideOrders,
                                        std::vector<std::vector<dTensor>>& blocks);

// The installed projector; null until installed. Reset with the process state.
PrintedFieldsProjector& printedFieldsProjector();

}  // namespace qb
