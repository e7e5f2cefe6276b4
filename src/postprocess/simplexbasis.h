// A polynomial basis on a reference simplex with everything needed to work with field values
// sampled at its own quadrature points: the rule of twice the basis order, the basis values there,
// the L2 projection onto the basis, the equispaced nodal points with their nodal-to-coefficient
// matrix, and the table that turns quadrature-point values into natural derivatives.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"
#include "common/vectortype.h"
#include "numerics/phybasis.h"
#include "numerics/phyinnerproductprojection.h"
#include "tensor/phytensor.h"

namespace qb {

class SimplexBasis;

// A simplex basis is the single integration cell of its own projection: its points are its rule.
template <> struct IntCellTraits<SimplexBasis> {
  typedef SimplexCrd PointType;
  static int dimension(const SimplexBasis& cell);
};

// [i][j][d]: the derivative in direction d at quadrature point i of the projected polynomial that
// is 1 at quadrature point j and 0 at the others.
typedef std::vector<std::vector<std::vector<double>>> QuadDerivativeTable;

class SimplexBasis {
public:
  typedef PhyIntCellQuad<SimplexBasis> Quadrature;
  typedef InnerProductProjection<double, SimplexBasisSource, Quadrature> Projection;

  SimplexBasis();
  ~SimplexBasis();
  // The projection's arrays share storage and its set-up points at this basis: no copies.
  SimplexBasis(const SimplexBasis&) = delete;
  SimplexBasis& operator=(const SimplexBasis&) = delete;

  // Reads "{ basisDimension basisOrder basisType set_quadVal2quadNaturalDer }" (any order,
  // defaults 2, 3, CARTPOLY, true), then sets the basis up.
  void read(std::istream& in);
  // Builds everything from scratch; a basis set up before loses its old tables and projection.
  void setup(int dimension, int order, BasisType type, bool buildDerivativeTable);
  void print(std::ostream& out) const;

  // Basis functions x quadrature points: the coefficients of values given at the points.
  const ProjectionMatrix& getProjectionMatrix() const;
  void set_quadVal2quadNaturalDer();
  // out[i][j][l] = sum over natural directions b of table[i][j][b] M(b, l), l below the
  // dimension; builds the table first when it is empty. M needs a row per natural direction and a
  // column per direction l.
  void getQuadVal2QuadDer(const blitz::Array<double, 2>& M, QuadDerivativeTable& out);
  // The quadrature for the projection: only twice the basis order is served (else fatal "Invalid
  // value"). True when there is a point.
  bool computeIntegrationPoints(int order, blitz::Array<SimplexCrd, 1>& points,
                                VECTOR& weights) const;
  // The integration-cell form of computeIntegrationPoints (orders[0], counts = {n}).
  bool getIntegrationPoints(const std::vector<int>& orders, blitz::Array<SimplexCrd, 1>& points,
                            VECTOR& weights, intTypeT intType, std::vector<int>& counts,
                            void* context = nullptr) const;

  QuadDerivativeTable quadVal2quadNaturalDer;
  int basisDimension = 2;
  int basisOrder = 3;
  BasisType basisType = CARTPOLY;
  PhyBasis basis;
  int numQuadPts = 0;
  blitz::Array<SimplexCrd, 1> quadPts;
  VECTOR quadWeights;
  int numNodalPts = 0;
  std::vector<std::vector<double>> nodalPts;
  // Times the values at the nodal points: the coefficients of the MONOMIALHIER basis of this
  // dimension and order.
  blitz::Array<double, 2> nodal2Coefficients;
  std::vector<VECTOR> basisValsAtQuadPts;
  std::unique_ptr<Projection> projection;
};

// Gradients at the quadrature points of tensors given there (orders 0 to 2; a symmetric order 2
// gives tenSYM01 gradients with only the stored half written), along the directions of the table.
// Output tensors that already have the right shape are reused without allocation.
void computeQuadPtNaturalGradients(const QuadDerivativeTable& table,
                                   const std::vector<vTensor<double>>& values,
                                   std::vector<vTensor<double>>& gradients);

}  // namespace qb
