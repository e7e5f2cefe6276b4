// Element bases: the polynomial basis of one field component on one element, a spatial base
// basis BASE, optionally extruded by a one-dimensional basis EXT (or a product of several) along
// extrusion directions. Element function k = e * dofBase + b (base index fastest); derivative
// directions are the base directions, then the directions in which the base is constant, then one
// per extrusion factor. Second derivatives are a symmetric table whose entries above the diagonal
// share their mirror's storage.
//
// At quadrature points of integration cells the values may come from the run's precomputed
// tables; outputs then share table storage and must only be read.
//
// Also here: rigid-body modes, the Cartesian space-time basis and findOrAppend; the facet forms
// (numerics/phyfacetforms.h) come with this header.
#pragma once

#include <iosfwd>
#include <map>
#include <vector>

#include "numerics/phybasis.h"
#include "numerics/phyfacetforms.h"
#include "numerics/phyinnerproductprojection.h"
#include "numerics/ptcoords.h"
#include "tensor/gcoord.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyElementAccess;

class PhyBasisElement {
public:
  PhyBasisElement();

  void set(int dim, const PhyAlphaBeta& order, BasisType baseType, BasisMode baseMode,
           BasisType extType, BasisMode extMode, int numExtrusions, int extLayers, int numzt);
  // Order changes; basisOrder keeps the record of the set-up. setOrders changes EXT only for an
  // extruded basis and pExt >= 0.
  void setOrder(int pBase);
  void setOrders(int pBase, int pExt);

  // Values; first derivatives for derivativeOrder >= 1 ([direction][function]); second
  // derivatives for 2 ([direction][direction][function]). Outputs not asked for are left alone.
  void computeValuesAndDerivatives(const CellCrd& point, VECTOR& values, VectorArray& first,
                                   VectorArray2& second, int derivativeOrder) const;
  // The values and, for derivativeOrder 1, the first derivatives along the base directions of an
  // unextruded basis at a point off any integration rule (natural coordinates from the point's
  // cell): values[k] and first[k BASE.dim + j] for function k and direction j (the caller sizes
  // both: dof and dof BASE.dim). The numbers of computeValuesAndDerivatives without its arrays of
  // arrays. False, with nothing written, for any other basis, point or order: the caller takes
  // computeValuesAndDerivatives then.
  bool computePlainValuesAndFirst(const CellCrd& point, double* values, double* first,
                                  int derivativeOrder) const;
  // Values at the point's interior block.
  void computeValuesAtCoords(const ptCoords& point, VECTOR& values) const;

  int getMaxOrder() const;
  // basisModeBase when unextruded or both modes agree, else noBasisM.
  BasisMode getBasisMode() const;
  // BASE's type when unextruded or both types agree, else 6 (no basis type).
  int getBasisType() const;
  bool operator==(const PhyBasisElement& other) const;

  // lowerOrder += sum of coef[i]^2 below the functions of order BASE.p - 1; total = lowerOrder +
  // the rest up to dof.
  void computeModalEnergies(const VECTOR& coef, double& total, double& lowerOrder) const;

  // Provider interface of the inner-product projection.
  int getDof() const { return dof; }
  int getOrder() const { return getMaxOrder(); }
  void computeValues(const ptCoords& point, VECTOR& values) const {
    computeValuesAtCoords(point, values);
  }

  PhyBasis BASE;
  PhyBasis EXT;
  bool bExt;
  int numExtrusions;
  int dofBase;
  int dofExt;
  int dim;
  int dof;
  PhyAlphaBeta basisOrder;
  BasisMode basisModeExtrusion;
  BasisMode basisModeBase;
  int m_numzt_base;

private:
  void setDerivedCounts();
  void evaluateBase(const CellCrd& point, bool usePrecomputed, VECTOR& values, VectorArray& first,
                    VectorArray2& second, int m) const;
  void evaluateExtrusion(const CellCrd& point, bool usePrecomputed, VECTOR& values,
                         VectorArray& first, VectorArray2& second, int m) const;
  bool canUseBasePrecompute(const CellCrd& point, bool& exact, int& intOrder, int& pt) const;
  bool canUseExtrusionPrecompute(const CellCrd& point, bool& exact) const;
  void tableBase(const CellCrd& point, bool exact, int intOrder, int pt, VECTOR& values,
                 VectorArray& first, VectorArray2& second, int m) const;
  void tableExtrusion(const CellCrd& point, bool exact, VECTOR& values, VectorArray& first,
                      VectorArray2& second, int m) const;
  void computeBase(const CellCrd& point, VECTOR& values, VectorArray& first, VectorArray2& second,
                   int m) const;
  void computeExtrusion(const CellCrd& point, VECTOR& values, VectorArray& first,
                        VectorArray2& second, int m) const;
};

// Projections onto an element basis may take the run's tables in the natural mode.
template <> struct ProjectionTableAccess<PhyBasisElement> {
  static bool admits(const PhyBasisElement& basis) { return basis.getBasisMode() == naturalM; }
  static int basisType(const PhyBasisElement& basis) { return basis.getBasisType(); }
};

std::ostream& operator<<(std::ostream& out, const PhyBasisElement& basis);
std::istream& operator>>(std::istream& in, PhyBasisElement& basis);
// "\nsz\t<n>\n", then per entry "<key> -> \n\t<value>\n".
std::ostream& operator<<(std::ostream& out, const std::map<int, int>& map);

// Standard-output trace of the exact single-extrusion table path with derivatives (off by
// default; per point, so only for debugging).
void setExtrusionTraceOutput(bool on);
bool extrusionTraceOutput();

// The rigid-body modes of an element: translations and, for vector fields in two and three
// dimensions, rotations about the element's scaled origin.
class RigidBodyModes {
public:
  void setUp(const PhyElementAccess* element, bool isScalar);
  // modes gets numModes tensors: one order-0 tensor 1 for a scalar field, else order-1 tensors.
  void evaluateAtPoint(const ptCoords& point, blitz::Array<vTensor<double>, 1>& modes) const;

  // Provider interface of the inner-product projection.
  int getDof() const { return numModes; }
  int getOrder() const { return hasRotation ? 1 : 0; }
  void computeValues(const ptCoords& point, blitz::Array<vTensor<double>, 1>& modes) const {
    evaluateAtPoint(point, modes);
  }

  int numModes = 0;
  int dim = 0;
  bool hasRotation = false;
  const PhyElementAccess* element = nullptr; // not owned
  bool isScalar = false;
};

// Polynomials of total order p in the element's scaled coordinates, optionally with the scaled
// time times those of order p - 1 (linear in time).
class PhyCartSpaceTimeBasis {
public:
  PhyCartSpaceTimeBasis();
  PhyCartSpaceTimeBasis(const PhyElementAccess* element, int p, bool withTime);
  void set(const PhyElementAccess* element, int p, bool withTime);
  void computeValues(const ptCoords& point, VECTOR& values) const;
  // Each function paired with its time derivative: (phi, 0), then (tau psi, psi).
  void computeVectorValues(const ptCoords& point, blitz::Array<vTensor<double>, 1>& values) const;
  // Provider interface of the inner-product projection, scalar and tensor forms.
  void computeValues(const ptCoords& point, blitz::Array<vTensor<double>, 1>& values) const {
    computeVectorValues(point, values);
  }

  int getDof() const { return dof; }
  int getOrder() const { return spaceBasis.p; }

  const PhyElementAccess* element = nullptr; // not owned
  PhyBasis spaceBasis;
  PhyBasis timeBasis;
  int numSpaceDof = 0;
  int dof = 0;
};

// Index of the first entry equal to value; appended (and its new index returned) when absent.
int findOrAppend(std::vector<int>& list, int value);

}  // namespace qb
