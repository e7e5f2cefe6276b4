// Run-wide coefficient transforms between polynomial bases: NATURALPOLY <-> monomial
// (MONOMIALHIER, "NATURALPOLYASYM") per dimension and order, and the L2-hierarchic transform per
// dimension (orthonormal functions on the reference simplex), with their inverses.
#pragma once

#include <string>
#include <vector>

#include "common/vectortype.h"
#include "numerics/phybasis.h"

namespace qb {

class PhyBasisElement;
typedef blitz::Array<double, 2> DenseMatrix;

class PhyBasisTransfers {
public:
  PhyBasisTransfers();

  // Builds every table for fe dimensions feDimMin .. feDimMax (feOrderMax has feDimMax + 1
  // entries). Called once per run, before the precomputation.
  void setUp(int feDimMin, int feDimMax, const std::vector<int>& feOrderMax, bool bExtrusion);

  void transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(PhyBasis* basis,
                                                              const VECTOR& basisCoef,
                                                              VECTOR& asymCoef, bool doReference);
  void transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(PhyBasis* basis,
                                                              const VECTOR& asymCoef,
                                                              VECTOR& basisCoef, bool doReference);
  // Rewrites coef for newOrder and changes the basis's order.
  void transferBasisCoefficientsToOrder(PhyBasis& basis, VECTOR& coef, int newOrder);

  // Element bases (coefficient e * dofBase + b): to and from monomial coefficients, factor by
  // factor. A CUBEORTHONORMAL or MULTILAYEREXT factor, or a non-monomial product extrusion, has
  // no conversion and stops with "invalid base\n".
  void transferElementCoefficient_to_NATURALPOLYASYMCoefficient(PhyBasisElement* basis,
                                                                const VECTOR& coef,
                                                                VECTOR& asymCoef);
  void transferNATURALPOLYASYMCoefficient_to_ElementCoefficient(PhyBasisElement* basis,
                                                                const VECTOR& asymCoef,
                                                                VECTOR& coef);
  // Rewrites coef for the base order pBase and the extrusion order pExt and changes the element
  // basis's orders.
  void transferElementCoefficientsToOrder(PhyBasisElement& basis, VECTOR& coef, int pBase,
                                          int pExt);

  std::vector<std::vector<DenseMatrix>> monomialToNatural; // [d][p]
  std::vector<std::vector<DenseMatrix>> naturalToMonomial; // [d][p], row i: monomial coefficients
  std::vector<DenseMatrix> l2HierarchicInverse;            // [d]
  std::vector<DenseMatrix> l2HierarchicTransform;          // [d], lower triangular
  // [d]: empty, or why the L2-hierarchic pair of dimension d could not be built (its matrices
  // are then left empty). Set-up goes on; using that pair ends the run with this text.
  std::vector<std::string> l2HierarchicFailure;
  bool bExtrusion;
  int feDimMin;
  int feDimMax;
  std::vector<int> feOrderMax;

  // Ends the run when the L2-hierarchic pair of dimension d failed to build; called before every
  // use of that pair.
  void checkL2HierarchicBuilt(int d) const;
};

// The run's transfers, borrowed (never deleted through this pointer); null outside a run.
extern PhyBasisTransfers* basisTransfer;
// Back to null (resetRunState runs it).
void resetBasisTransfer();

// Row i holds the monomial coefficients of NATURALPOLY function i of order p in dimension d.
void naturalToMonomialMatrix(int d, int p, DenseMatrix& matrix);
// The Gram-Schmidt transform of the order-k monomials of dimension d under the simplex mean (row i
// holds the monomial coefficients of orthonormal function i), and its inverse. False when the
// orthonormalisation fails; both matrices are then left empty, never a partial basis. The
// inverse is lower triangular too, so its leading blocks serve lower orders.
bool computeL2HierarchicTransforms(int d, int k, DenseMatrix& transform, DenseMatrix& inverse);

}  // namespace qb
