// Quadrature of an integration cell: the tensor product of a simplex rule on the cell's base and
// one-dimensional rules along its extrusion directions, with the weights scaled to the reference
// simplex and by the cell's per-point factor. Points are numbered with the base index innermost.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/vectortype.h"
#include "numerics/ptcoords.h"
#include "tensor/gcoord.h"

namespace qb {

class PhyIntCellBASE;
class PhyPreCompute;

// What a cell keeps of its last build, so that a rebuild with the same order, rules and options
// sets up no point again and only rewrites the weights and counts. The points of that build carry
// its stamp; a point that was replaced, reset or assigned over has lost it, and such a rebuild
// sets every point up as usual. Written by the quadrature only; the cell calls invalidate()
// whenever anything its point set-up or its weight factor reads has changed.
struct QuadratureBuild {
  void invalidate() { stamp = 0; }

  std::uint64_t stamp = 0; // 0: nothing to reuse
  PhyAlphaBeta order;      // the normalised order
  int baseDim = -1;
  int intType = 0;
  bool verbose = false;
  bool fixed = false;
  std::vector<double> fixedValues; // the fixed extrusion coordinates, as the build was given them
  const PhyPreCompute* tables = nullptr;
  int tabledBase = 0;      // rules the tables held for the base dimension
  int tabledExt = 0;       // and for dimension 1
  int numBase = 0;
  std::vector<std::pair<int, int>> extCounts; // direction, number of points
  std::vector<double> weights;
};

// What the quadrature asks of an integration cell; the integration cell implements it.
class QuadratureCell {
public:
  virtual ~QuadratureCell() = default;

  // Dimension of the base cell, 0 when the cell has no base part.
  virtual int dimCellBase() const = 0;
  // The cell's sample coordinates; only the keys of beta (its extrusion directions) are read.
  virtual const QuadPointCrd& sampleQuadCrd() const = 0;
  // Stores a copy of the normalised integration order.
  virtual void storeIntegrationOrder(const PhyAlphaBeta& order) = 0;
  // Sets up one point from its index record and its quadrature coordinates.
  virtual void setUpPoint(ptCoords& point, const PhyAlphaBeta& index,
                          const QuadPointCrd& coordinates) = 0;
  // The cell's weight factor of a point for an integration type (2, 3 or 4).
  virtual double quadWeightFunction(const ptCoords& point, int intType) = 0;
  // The record of the cell's last build, or null when every build sets every point up (the
  // default). A cell offers one only when it invalidates it on every change its point set-up or
  // its weight factor depends on.
  virtual QuadratureBuild* lastBuild() { return nullptr; }
};

// Builds the points and weights of cell for int_order (normalised in place and stored in the
// cell). storeSeparate 1 counts as 0 when baseWeights already holds entries. intType 1: no weight
// factor; 5: 1/D!; otherwise the cell's factor times 1/D!. With fixedExtCoord only base points are
// made, every extrusion coordinate at *fixedExtCoord. verbose: a rule missing from the run's
// precomputed tables stops after a diagnosis instead of being generated. fallbackToBaseOrder: an
// extrusion direction without an order takes the base order instead of stopping. baseGlobalCoords
// must be null. Returns false, with no points, when there is nothing to integrate. Points that
// already exist are reused (reset to a fresh state) so that a rebuild allocates nothing per point;
// when the cell keeps a build record that still matches, the points are not set up again.
bool getQuadPointsWeightFunctions(QuadratureCell& cell, PhyAlphaBeta& int_order,
                                  std::vector<std::unique_ptr<ptCoords>>& points, VECTOR& weights,
                                  VECTOR& extWeights, VECTOR& baseWeights,
                                  unsigned char storeSeparate, int intType, PhyAlphaBeta& counts,
                                  const double* fixedExtCoord, bool verbose,
                                  bool fallbackToBaseOrder,
                                  std::vector<VECTOR>* baseGlobalCoords = nullptr);
// The same with one fixed extrusion coordinate per direction, in the key order of the cell's
// sample coordinates (a direction past the list takes its last value): only base points are made,
// each direction at its own coordinate. An empty list fixes nothing.
bool getQuadPointsWeightFunctions(QuadratureCell& cell, PhyAlphaBeta& int_order,
                                  std::vector<std::unique_ptr<ptCoords>>& points, VECTOR& weights,
                                  VECTOR& extWeights, VECTOR& baseWeights,
                                  unsigned char storeSeparate, int intType, PhyAlphaBeta& counts,
                                  const std::vector<double>& fixedExtCoords, bool verbose,
                                  bool fallbackToBaseOrder);

// The quadrature points of base order a and extrusion order b (along every extrusion direction of
// the cell's own coordinate) on the cell's mesh cell, each set up as a point of the cell: its
// quadrature record on the mesh cell, one block per cell link (interior, then each facet link) and
// the cell's shared geometry interface. The points are appended to points; returns how many (0
// when there is nothing to integrate). The cell's own order, points and build record stay as they
// are: these points serve look-ups between stages.
int makePointCoords(const PhyIntCellBASE& cell, std::vector<ptCoords>& points, int a, int b);

// What makePointCoords works in, for a caller that asks again and again (the wave speed on an
// outflow facet, at every pitch): the points are the run's spare points, set up in place, and the
// order records and weights keep their storage from call to call.
struct PointCoordsScratch {
  std::vector<std::unique_ptr<ptCoords>> points;
  VECTOR weights, extWeights, baseWeights;
  PhyAlphaBeta order, counts, pointsOrder;
  QuadPointCrd sample, alpha;
};

// The same points as makePointCoords, in scratch.points (the list is replaced, not appended to);
// returns how many. Hand them back with releasePointCoords once they are read.
int makePointCoords(const PhyIntCellBASE& cell, PointCoordsScratch& scratch, int a, int b);
// The scratch's points go back to the run's spare points.
void releasePointCoords(PointCoordsScratch& scratch);

}  // namespace qb
