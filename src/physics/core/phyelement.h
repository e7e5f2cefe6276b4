// The quadrature of a list of integration cells at one order, as the element's projections use it:
// the points and weights of all cells, cell after cell, and for each point the cell it came from.
// Also here: the element-side L2 projections over such a quadrature (onto an element basis, onto
// a mode basis of the post-processing, and onto the Cartesian space-time basis of the initial
// projection), the evaluation of those bases at the quadrature points and the two transfer
// products.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/phybasis.h"
#include "numerics/phybasiselement.h"
#include "numerics/phyinnerproductprojection.h"
#include "numerics/ptcoords.h"
#include "tensor/phytensor.h"

namespace qb {

class GeomCellSet;
class PhyIntCellBASE;
class gCellGeomProp;

class PhyQuadBasisData {
public:
  PhyQuadBasisData() = default;
  // Over integration cells (borrowed, kept in order) with an integration measure. Only a single
  // cell integrated with the reference measure records its mesh cell's dimension for the
  // precomputed tables; more cells, another measure or a dimension above 4 record -2, none -1.
  PhyQuadBasisData(const std::vector<PhyIntCellBASE*>& cells, intTypeT type);
  // As that constructor on an existing record: the cells, the measure and the table dimension
  // are set anew and the order is forgotten; the point objects are kept for the next build.
  void setIntCells(const std::vector<PhyIntCellBASE*>& cells, intTypeT type);
  // Over the geometric cells of integration cells (borrowed, kept in order), with the same rule
  // for the table dimension. Only sets built with a simplex geometry give points: the run's rules
  // placed on that geometry, each point a point of the set's integration cell.
  PhyQuadBasisData(const std::vector<GeomCellSet*>& cellSets, int mode);
  // As that constructor on an existing record, keeping the point objects for the next build.
  void setCellSets(const std::vector<GeomCellSet*>& cellSets, intTypeT type);
  PhyQuadBasisData(const PhyQuadBasisData&) = delete;
  PhyQuadBasisData& operator=(const PhyQuadBasisData&) = delete;

  // The points and weights of every cell at order; nothing changes when order is current. A
  // cell without points at that order contributes none. option, when given, points to a sample's
  // extrusion coordinates (a std::vector<double>, one per extrusion direction): every cell then
  // gives only its base points at those coordinates. Reset the order before a new sample.
  void setIntegrationOrder(int order, void* option = nullptr);
  // Forgets the points, so that the next setIntegrationOrder rebuilds them whatever the order.
  void resetIntegrationOrder();

  int numQuadPts() const { return static_cast<int>(quadPoints.size()); }
  // The access the projection templates read.
  ptCoords& quadPts(int q) const { return *quadPoints[static_cast<std::size_t>(q)]; }
  int quadPtCellIndex(int q) const { return quadPointCell[static_cast<std::size_t>(q)]; }

  std::vector<PhyIntCellBASE*> intCellList;  // not owned
  std::vector<GeomCellSet*> geomCellSets;    // not owned
  int numIntCells = 0;
  int numQuad = 0;
  int integrationOrder = -1;
  intTypeT intType = measure1;
  std::vector<std::unique_ptr<ptCoords>> quadPoints;
  std::vector<int> quadPointCell;
  VECTOR quadWeights;
  int precomputeCellDim = -1;

private:
  void recordCellDimension(int dim);

  // Kept between builds so that a rebuild allocates nothing per point.
  PhyAlphaBeta scratchOrders;
  PhyAlphaBeta scratchCounts;
  std::vector<std::vector<std::unique_ptr<ptCoords>>> cellPoints;
  std::vector<VECTOR> cellWeights;
  std::vector<int> cellUsed;
  std::vector<std::unique_ptr<ptCoords>> sparePoints;
  std::vector<std::vector<std::vector<double>>> cellCoords;

  void setCellSetPoints(int order);
  // Empties the cell lists and the quadrature for a new measure, keeping the point records aside.
  void resetCells(intTypeT type);
  // Sizes the point, weight and cell lists to numQuad, keeping the point records already made.
  void sizeQuadStorage();
};

// The dimension of the precomputed tables a projection over q may use.
inline int projectionTableDim(const PhyQuadBasisData& q) { return q.precomputeCellDim; }

// "numIntCells\t", "intType\t" (the measure's name), "integrationOrder\t", "numQuad\t" with their
// values on lines of their own, then per point "\t\t i\t<i>/<n>\tw\t<weight>\tpt\t", the point
// and a tab at the end of its line.
std::ostream& operator<<(std::ostream& out, const PhyQuadBasisData& q);

// A basis of the post-processing output in a coordinate mode: natural coordinates of a cell
// (through the cell's geometry when one is given, else the point's quadrature coordinates) or
// Cartesian coordinates.
class PhyModeBasis {
public:
  PhyModeBasis() = default;
  PhyModeBasis(int dim, BasisType type, int order, BasisMode modeIn,
               const gCellGeomProp* geometryIn = nullptr)
      : basis(dim, type, order, 1, 0), mode(modeIn), geometry(geometryIn) {}

  // The values of every basis function at the point in the basis's coordinates. A natural
  // basis without geometry at a point without quadrature coordinates stops, and so does a mode
  // other than natural and Cartesian.
  void computeValues(ptCoords& point, VECTOR& values) const;

  int getDof() const { return basis.dof; }
  int getOrder() const { return basis.p; }

  PhyBasis basis;
  BasisMode mode = naturalM;
  const gCellGeomProp* geometry = nullptr;  // not owned
};

// A mode basis may take the run's tables in natural coordinates.
template <> struct ProjectionTableAccess<PhyModeBasis> {
  static bool admits(const PhyModeBasis& b) { return b.mode == naturalM; }
  static int basisType(const PhyModeBasis& b) { return b.basis.m_basetype; }
};

// The element-side projections. The Cartesian space-time basis never takes the tables.
typedef InnerProductProjection<double, PhyBasisElement, PhyQuadBasisData> ElementBasisProjection;
typedef InnerProductProjection<double, PhyModeBasis, PhyQuadBasisData> ModeBasisProjection;
typedef InnerProductProjection<double, PhyCartSpaceTimeBasis, PhyQuadBasisData>
    SpaceTimeBasisProjection;
typedef InnerProductProjection<vTensor<double>, PhyCartSpaceTimeBasis, PhyQuadBasisData>
    SpaceTimeTensorProjection;

// out gets one array per quadrature point of q, each with the values of every basis function at
// that point. Array lengths change only where they differ.
void evaluateBasisAtQuadPts(const PhyBasisElement& basis, PhyQuadBasisData& q,
                            std::vector<VECTOR>& out);
void evaluateBasisAtQuadPts(const PhyCartSpaceTimeBasis& basis, PhyQuadBasisData& q,
                            std::vector<VECTOR>& out);
// The tensor form: per function its value and its rate in the scaled time.
void evaluateBasisAtQuadPts(const PhyCartSpaceTimeBasis& basis, PhyQuadBasisData& q,
                            std::vector<blitz::Array<vTensor<double>, 1>>& out);

// out (P's dof rows, E's dof columns): column j holds the coefficients, in P's basis, of the L2
// projection of E's function j over P's quadrature. The integration order is E's order (capped at
// P's order with cap) plus P's order.
void projectBasisElement(ElementBasisProjection& P, const PhyCartSpaceTimeBasis& E,
                         blitz::Array<double, 2>& out, bool cap);

// C = A B with double A (a x q) and tensor B (q x b). With a negative a the sizes come from the
// operands. Entries of C that hold a tensor start at zero; an empty B entry adds nothing, so an
// entry of C that was empty and meets only empty B entries stays empty.
void multiplyTensorMatrix(const blitz::Array<double, 2>& A,
                          const blitz::Array<vTensor<double>, 2>& B,
                          blitz::Array<vTensor<double>, 2>& C, int a = -1, int q = 0, int b = 0);

}  // namespace qb
