// Values of an element's bases at one point, kept so that a second request costs nothing: one
// record per basis of an element cell, one set per element cell of the point (interior and
// facets). Derivatives are taken with respect to the spacetime coordinates, per coordinate part of
// the run's coordinate manager and per pair of parts, only as far as a request asks.
//
// Sizing lives here; the evaluation needs the run's coordinate manager and the point's element
// cells and is defined in the physics core (physics/core/cellbasisvalues.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "common/vectortype.h"
#include "numerics/elementphysicsset.h"

namespace qb {

class PhyElementAccess;
class PhyIntCellBASE;
class ptCoords;

// One basis of an element cell at one point.
struct BasisPointValues {
  int orderComputed = -1; // -1 nothing allocated; 0 values; 1 first, 2 second derivatives allocated
  VECTOR vals;            // per basis function
  // The record's own storage of values, owned by the record: a plain evaluation writes there in
  // place (vals then views it), as the derivative arrays are written in place; vals may instead
  // view a kept table row, which nothing writes.
  VECTOR ownVals;
  std::vector<std::vector<VECTOR>> dVals; // [part][coordinate of the part][function]
  // What has been computed: the highest order, the values, per part, per pair of parts (one
  // entry per coordinate part; set up by the first evaluation).
  DerivOrderFlags status;
  // [part u][part v][coordinate i of u][coordinate j of v][function], only for u <= v; within
  // u == v the entries below the diagonal share the arrays of their mirror above it, so that a
  // write to one is seen through the other.
  std::vector<std::vector<std::vector<std::vector<VECTOR>>>> d2Vals;

  // Nothing counts as computed any more (orderComputed -1, every status flag off); the arrays
  // keep their storage for the next evaluation.
  void reset();
};

// The bases of one element cell (interior or one facet) at one point.
struct BasisValuesAtPoint {
  BasisValuesAtPoint() = default;
  // One record per basis of the element; null gives an empty set.
  explicit BasisValuesAtPoint(const PhyElementAccess* element);

  // numBases := the element's number of bases, one record each (records already there are kept);
  // null leaves the set unchanged.
  void resizeForElement(const PhyElementAccess* element);
  // Physics core. Sizes for owner when given, then evaluates every basis at the point's interior
  // block (interior) or facet block facetIndex, for request (null: the owner's default) without
  // derivatives above maxOrder.
  void compute(const PhyElementAccess* owner, ptCoords& point, bool interior, int facetIndex,
               const DerivOrderFlags* request, int maxOrder = 2);
  // Every record reset.
  void reset();
  // The second derivative of basis b with respect to coordinate i of part p and coordinate j of
  // part q: read from the pair with the smaller part first (transposed when p > q). The entry
  // must have been computed.
  const VECTOR& getSecondDerivative(int b, int i, int j, int p, int q) const;

  std::vector<BasisPointValues> values;
  int numBases = -1; // -1 while not sized
  // False for points whose natural coordinates come from an inverse cell map (points placed by
  // their Cartesian coordinates): they do not recur, so the run's reference table is neither
  // searched nor filled for them. The values are the same either way.
  bool pointsRecur = true;
};

// The bases of every element cell of a point: the interior and one set per facet.
struct CellBasisValues {
  CellBasisValues() = default;
  // As resizeForIntCell.
  explicit CellBasisValues(const PhyIntCellBASE& cell);

  // interior sized for the interior element when the cell integrates its interior; one facets
  // entry per facet link, sized for the link's element when it has one (else left unsized).
  void resizeForIntCell(const PhyIntCellBASE& cell);
  // Physics core. Evaluates interior (when the point's interior block has an element) and one
  // facets entry per facet block of the point with the elements' default requests, without
  // derivatives above maxOrder. computed only when that bound left every request whole: otherwise
  // the tensor fields bring a record up to what a quantity reads before they read it (their
  // basis-setting computations run while computed is false), so a bound never gives a missing or
  // stale derivative, it only defers it.
  void buildFromCoords(ptCoords& point, int maxOrder = 2);
  // computed false; interior and every facet entry reset.
  void reset();

  BasisValuesAtPoint interior;
  std::vector<BasisValuesAtPoint> facets;
  bool computed = false;
  // Handed to interior and every facet set by buildFromCoords (BasisValuesAtPoint::pointsRecur).
  bool pointsRecur = true;
};

// Physics core. Fills record b of values at the block of e_Index (-1 the interior block, k >= 0
// facet block k) of point: the values, and the first and second derivatives that request asks
// (null: the default request of the block's element) and that are not computed yet. With reuse, a
// record that already holds everything requested is left untouched and nothing is evaluated.
// A plain natural-mode basis is evaluated once per run at each natural coordinate (the run's
// tables keep it, numerics/phyprecomputebasis.h) unless values.pointsRecur is false; only the map
// to spacetime derivatives is made per record.
void computeBasisValuesAtPoint(BasisValuesAtPoint& values, ptCoords& point, int b, int e_Index,
                               const DerivOrderFlags* request, bool reuse);
// The same without derivatives above maxOrder (0 values, 1 first derivatives, 2 everything asked):
// the entries request asks above it are neither evaluated nor required for the reuse.
void computeBasisValuesAtPoint(BasisValuesAtPoint& values, ptCoords& point, int b, int e_Index,
                               const DerivOrderFlags* request, bool reuse, int maxOrder);

// The values and first derivatives of one basis at one point, in storage that a caller keeps
// from point to point: values[f], first[k][f] the derivative in the k-th coordinate asked.
struct PlainPointRows {
  VECTOR values;
  std::vector<VECTOR> first;
};

// Physics core. Basis b of the element of the point's interior block at the point, with the
// first derivatives in the spacetime coordinates coords[0 .. numCoords), by the evaluation that
// computeBasisValuesAtPoint makes there for a point off the rules (the same operations, so the
// same bits as the record's rows), without a record. False, the rows holding nothing of the
// point, where the record would come from another evaluation: no element or basis, a Cartesian
// basis, an element whose default interior request asks no first derivatives, a basis or block
// that the plain evaluation does not serve.
bool evaluatePlainInteriorRows(ptCoords& point, int b, const int* coords, int numCoords,
                               PlainPointRows& rows);

// Physics core. Number of basis evaluations made by computeBasisValuesAtPoint in this process (one
// per record evaluated), so that callers and tests can tell that a cached record was reused.
std::uint64_t basisValueEvaluationCount();

}  // namespace qb
