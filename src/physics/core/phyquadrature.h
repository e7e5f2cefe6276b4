// Quadrature of an integration cell: the tensor product of a simplex rule on the cell's base and
// one-dimensional rules along its extrusion directions, with the weights scaled to the reference
// simplex and by the cell's per-point factor. Points are numbered with the base index innermost.
#pragma once

#include <memory>
#include <vector>

#include "common/vectortype.h"
#include "numerics/ptcoords.h"
#include "tensor/gcoord.h"

namespace qb {

// What the quadrature asks of an integration cell; the integration cell implements it.
class QuadratureCell {
public:
  virtual ~QuadratureCell() = default;

  // Dimension of the base cell, 0 when the cell has no base part.
  virtual int dimCellBase() const = 0;
  // The cell's sample coordinates; only the keys of beta (its extrusion directions) are read.
  virtual const CrdAlphaBeta& sampleQuadCrd() const = 0;
  // Stores a copy of the normalised integration order.
  virtual void storeIntegrationOrder(const PhyAlphaBeta& order) = 0;
  // Sets up one point from its index record and its quadrature coordinates.
  virtual void setUpPoint(ptCoords& point, const PhyAlphaBeta& index,
                          const CrdAlphaBeta& coordinates) = 0;
  // The cell's weight factor of a point for an integration type (2, 3 or 4).
  virtual double quadWeightFunction(const ptCoords& point, int intType) = 0;
};

// Builds the points and weights of cell for int_order (normalised in place and stored in the
// cell). storeSeparate 1 counts as 0 when baseWeights already holds entries. intType 1: no weight
// factor; 5: 1/D!; otherwise the cell's factor times 1/D!. With fixedExtCoord only base points are
// made, every extrusion coordinate at *fixedExtCoord. verbose: a rule missing from the run's
// precomputed tables stops after a diagnosis instead of being generated. fallbackToBaseOrder: an
// extrusion direction without an order takes the base order instead of stopping. baseGlobalCoords
// must be null. Returns false, with no points, when there is nothing to integrate. Points that
// already exist are reused (reset to a fresh state) so that a rebuild allocates nothing per point.
bool getQuadPointsWeightFunctions(QuadratureCell& cell, PhyAlphaBeta& int_order,
                                  std::vector<std::unique_ptr<ptCoords>>& points, VECTOR& weights,
                                  VECTOR& extWeights, VECTOR& baseWeights,
                                  unsigned char storeSeparate, int intType, PhyAlphaBeta& counts,
                                  const double* fixedExtCoord, bool verbose,
                                  bool fallbackToBaseOrder,
                                  std::vector<VECTOR>* baseGlobalCoords = nullptr);

}  // namespace qb
