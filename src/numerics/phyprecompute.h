// The run's precomputed tables: quadrature rules of every integration dimension and order the run
// may ask for, the vertex permutations of the reference simplices, the values and derivatives of
// the simplex bases at those rules under every permutation, the one-dimensional basis at the ends
// of the unit interval, and the inverse Gram and projection matrices on the reference simplices.
// Built once per run by setPreCompute, read-only afterwards; only the reference basis values
// (numerics/phyprecomputebasis.h) fill in as the run meets their points.
//
// Every family of point tables is stored per key (dimension, permutation, basis type, order) as
// one contiguous block of rows, one row per quadrature point; a row is read as a VECTOR view that
// shares the block (no copy, no allocation). Views are read-only by contract: writing into one
// would change the table for every later reader. Every lookup checks that its entry was built.
#pragma once

#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/phyprecomputebasis.h"

namespace qb {

struct SimplexCrd;

// numRows rows of `width` doubles in one block: row q is data[q width .. q width + width - 1].
struct PointRowTable {
  int numRows = 0;
  int width = 0;
  bool built = false;
  VECTOR data;

  // Sizes the block (contents unset) and marks the table built.
  void build(int rows, int rowWidth);
  // Row q as a view sharing the block; width 0 gives an empty array. q outside the rows is fatal.
  VECTOR row(int q) const;
  // The first double of row q.
  const double* rowData(int q) const;
};

// The point-table families of the shape functions.
enum class ShapeTableKind {
  Values,                 // m_shapeValues: dof values per interior point
  FirstDerivatives,       // m_shapeFirstDerivatives: per function its d derivatives, [k d + j]
  SecondDerivatives,      // m_shapeSecondDerivatives: per function d x d, [(k d + a) d + b]
  FacetValues,            // m_facetShapeValues: dof values per facet point
  FacetFirstDerivatives   // m_facetShapeFirstDerivatives: as FirstDerivatives, at facet points
};

class PhyPreCompute {
public:
  using ShapeTables = std::vector<std::vector<std::vector<std::vector<PointRowTable>>>>;
  using MatrixTables = std::vector<std::vector<std::vector<blitz::Array<double, 2>>>>;

  PhyPreCompute();
  PhyPreCompute(const PhyPreCompute&) = delete;
  PhyPreCompute& operator=(const PhyPreCompute&) = delete;

  // Builds every table once. shapeBasisTypes: non-zero for the types 0..2 whose shape tables are
  // built (at least 3 entries); projBasisTypes: 1 where projections of a type may use the tables;
  // feOrderMax: the largest polynomial order per fe dimension (at least feDimMax + 1 entries);
  // integration orders are interiorOffset + interiorFactor p and facetOffset + facetFactor p.
  void setPreCompute(const std::vector<int>& shapeBasisTypes, const std::vector<int>& projBasisTypes,
                     int feDimMin, int feDimMax, const std::vector<int>& feOrderMax,
                     bool bExtrusion, int interiorFactor, int interiorOffset, int facetFactor,
                     int facetOffset);

  // The steps of setPreCompute, in this order.
  void setQuadraturePrecompute();
  void setPermutationPrecompute();
  void setShapeFunctionPrecompute();
  void setProjectionPrecompute(const std::vector<int>& projBasisTypes, bool skipCheck);

  // Index of a vertex permutation of the reference feD-simplex (only the first feD entries are
  // read). A dimension outside 0..4, a dimension whose permutations were not built, or entries
  // that are not the start of a permutation stop the process (quadrature report form).
  int getPermutationIndex(int feD, const std::vector<int>& permutation) const;
  // The i-th permutation of the vertices 0..d (lexicographic; 0 is the identity).
  std::vector<int> getPermutation(int d, int i) const;

  // Quadrature tables. Each checks that the rule (intD, order) was built.
  int integrationNumPoints(int intD, int order) const;
  VECTOR integrationWeights(int intD, int order) const;
  VECTOR integrationPoint(int intD, int order, int q) const;
  const PointRowTable& integrationPoints(int intD, int order) const;

  // Shape tables of the basis of type `type` and order m_feOrderMax[d] in dimension d, under
  // permutation perm, at point q of the rule of integration order `order` (of dimension d for the
  // interior kinds, d - 1 for the facet kinds). Each checks that the entry exists.
  const PointRowTable& shapeTable(ShapeTableKind kind, int d, int perm, int type, int order) const;
  VECTOR shapeRow(ShapeTableKind kind, int d, int perm, int type, int order, int q) const;
  VECTOR shapeValues(int d, int perm, int type, int order, int q) const {
    return shapeRow(ShapeTableKind::Values, d, perm, type, order, q);
  }
  VECTOR shapeFirstDerivatives(int d, int perm, int type, int order, int q) const {
    return shapeRow(ShapeTableKind::FirstDerivatives, d, perm, type, order, q);
  }
  VECTOR shapeSecondDerivatives(int d, int perm, int type, int order, int q) const {
    return shapeRow(ShapeTableKind::SecondDerivatives, d, perm, type, order, q);
  }
  VECTOR facetShapeValues(int d, int perm, int type, int order, int q) const {
    return shapeRow(ShapeTableKind::FacetValues, d, perm, type, order, q);
  }
  VECTOR facetShapeFirstDerivatives(int d, int perm, int type, int order, int q) const {
    return shapeRow(ShapeTableKind::FacetFirstDerivatives, d, perm, type, order, q);
  }
  // One-dimensional basis of order m_feOrderMax[1] at 0 (end 0) and 1 (end 1), shared views.
  VECTOR extrusionEndValues(int type, int end) const;
  VECTOR extrusionEndFirstDerivatives(int type, int end) const;

  // m_feOrderMax[d], or -1 for a dimension without tables.
  int getFeOrderMax(int d) const;

  // Projection tables on the reference simplices.
  bool hasProjectionTable(int d, int type, int order) const;
  bool hasInnerProductInverse(int d, int type, int order) const;
  const blitz::Array<double, 2>& innerProductInverse(int d, int type, int order) const;
  const blitz::Array<double, 2>& projectionMatrix(int d, int type, int order) const;

  bool m_bExtrusion = false;
  int m_feDimMin = 0;
  int m_feDimMax = -1;
  std::vector<int> m_feOrderMin;
  std::vector<int> m_feOrderMax;
  std::vector<int> m_shapeBasisTypes;
  int m_projDimMin = 0;
  int m_projDimMax = -1;
  std::vector<int> m_projOrderMin;
  std::vector<int> m_projOrderMax;
  std::vector<int> m_projOrderMinTarget;
  std::vector<int> m_projOrderMaxTarget;
  int m_intDimMin = 0;
  int m_intDimMax = -1;
  std::vector<int> m_intOrderMin;
  std::vector<int> m_intOrderMax;
  std::vector<int> m_projBasisTypes;

  std::vector<std::vector<int>> m_Integration_ngpts;              // [intD][order]
  std::vector<std::vector<VECTOR>> m_Integration_weights;         // [intD][order], q weights
  std::vector<std::vector<PointRowTable>> m_Integration_points;   // [intD][order], rows of intD

  std::vector<int> m_numPermutations;                  // [d]
  std::vector<std::vector<int>> m_permutations;        // [d]: permutation i at (d + 1) i
  int m_permutationIndex2[3][3];
  int m_permutationIndex3[4][4][4];
  int m_permutationIndex4[5][5][5][5];

  ShapeTables m_shapeValues;               // [d][perm][type][order]
  ShapeTables m_shapeFirstDerivatives;
  ShapeTables m_shapeSecondDerivatives;
  ShapeTables m_facetShapeValues;
  ShapeTables m_facetShapeFirstDerivatives;
  std::vector<std::vector<VECTOR>> m_extrusionEndValues;             // [type][end]
  std::vector<std::vector<VECTOR>> m_extrusionEndFirstDerivatives;   // [type][end]

  MatrixTables m_innerProductInverses;    // [d][type][order], dof x dof
  MatrixTables m_projectionMatrices;      // [d][type][order], dof x points of order 2 order

  // Element basis values at reference points, filled during the run.
  ReferenceBasisTable referenceBasis;

private:
  // Builds the inverse Gram and projection matrices of (d, type, order) on the reference simplex.
  void buildReferenceProjection(int d, int type, int order, bool skipCheck);
  bool permutationMapBuilt(int feD) const;

  bool m_isSet = false;
  bool m_permutationMapBuilt[5] = {false, false, false, false, false};
};

// Whether the Gram matrix of the basis (feD, baseType, polyOrder) on the reference simplex of
// measure 1 matches the exact integrals (lower triangle, areClose with tolerance 1e-8); for
// L2HIERARCHIC whether it is the identity. Types other than these three are fatal.
bool NaturalBasisQuadratureMatchesExactQuadrature(const blitz::Array<double, 2>& basisInnerProducts,
                                                  int feD, int baseType, int polyOrder);

// The reference simplex of dimension dim as a cell of an integration-cell quadrature: its points
// and weights are the precomputed rules.
struct RefSimplexCell {
  int dim = 0;
  const PhyPreCompute* preCompute = nullptr;

  // Points and weights of the rule of order orders[0] (only measure1), with counts = {n}; the
  // context is not used. True when the rule has a point.
  bool getIntegrationPoints(const std::vector<int>& orders, blitz::Array<SimplexCrd, 1>& points,
                            VECTOR& weights, intTypeT intType, std::vector<int>& counts,
                            void* context = nullptr) const;
};

// The run's tables: the run configuration installs them once built and clears the pointer
// before it deletes them; null outside a run. Cleared at every script start. Installing tables
// and clearing the pointer empty their reference basis values: a new run starts without them.
void setRunPreCompute(PhyPreCompute* preCompute);
PhyPreCompute* runPreCompute();

}  // namespace qb
