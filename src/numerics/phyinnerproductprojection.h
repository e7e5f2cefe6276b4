// L2 (inner-product) projection onto a basis over the quadrature of a set of integration cells,
// with the computed-state flags that say which of its matrices are current and the quadrature
// point record of simplex-type cells.
#pragma once

#include <iosfwd>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "numerics/phybasis.h"
#include "numerics/phyprecompute.h"

#include "common/vectortype.h"

namespace qb {

// computeIndex says what a matrix was computed for (an integration order, or 1 for "computed");
// doClean is carried and printed only.
struct InnerProductFlagPair {
  int computeIndex = -1;
  bool doClean = true;
};

struct InnerProductFlags {
  int numOrthonormalization = 1;
  InnerProductFlagPair innerProductQuadPtsFlg;
  InnerProductFlagPair innerProductMatrixFlg;
  InnerProductFlagPair orthagonalizationMatrixFlg;
  InnerProductFlagPair innerProductInverseMatrixFlg;
  InnerProductFlagPair projectionMatrixFlg;
  bool innerProductInvertible = false;
};

// One line each: the count, the four matrix flags (the projection-matrix pair is not written),
// the invertibility.
std::ostream& operator<<(std::ostream& out, const InnerProductFlags& flags);

// A quadrature point of a simplex-type cell: its coordinates, the order of the rule it belongs
// to, its number in that rule and the cell that produced it (not owned).
struct SimplexCrd {
  VECTOR crd;
  int intOrder = 0;
  int quadPtNum = 0;
  const void* cell = nullptr;

  SimplexCrd() = default;
  // A new record copies everything, the coordinates into storage of its own.
  SimplexCrd(const SimplexCrd& other);
  // Copies the coordinates (into storage of its own), the order and the number; the target keeps
  // its cell.
  SimplexCrd& operator=(const SimplexCrd& other);
};

// "quadPtNum\t<n>\tintOrder\t<order>\tcrd", a tab before each coordinate and one at the end.
std::ostream& operator<<(std::ostream& out, const SimplexCrd& point);

}  // namespace qb

// ---------------------------------------------------------------------------------------------
// L2 projection onto a basis over the quadrature of a set of integration cells.
// ---------------------------------------------------------------------------------------------


namespace qb {

class ptCoords;

typedef blitz::Array<double, 2> ProjectionMatrix;

// A PhyBasis of a dimension, order and type, made by set (a new basis on every call).
class SimplexBasisSource {
public:
  SimplexBasisSource() = default;
  SimplexBasisSource(int dim, int order, int basisType) { set(dim, order, basisType); }
  void set(int dim, int order, int basisType);
  // Values of all dof functions at the point's coordinates.
  void computeValues(const SimplexCrd& point, VECTOR& values) const;

  int getDof() const { return dof; }
  int getOrder() const { return order; }

  int dim = -1;
  int order = -1;
  int basisType = NATURALPOLY;
  int dof = 0;
  std::unique_ptr<PhyBasis> basis;
};

// Whether a provider kind may take its matrices from the run's precomputed tables, and under
// which basis type. Kinds that never may keep this default.
template <class Provider> struct ProjectionTableAccess {
  static bool admits(const Provider&) { return false; }
  static int basisType(const Provider&) { return CARTPOLY; }
};

template <> struct ProjectionTableAccess<SimplexBasisSource> {
  static bool admits(const SimplexBasisSource&) { return true; }
  static int basisType(const SimplexBasisSource& s) { return s.basisType; }
};

// The run's precomputed inverse Gram matrix and projection matrix of the reference simplex of
// dimension refDim for a basis type and order, when the run has tables that cover a basis of dof
// functions; null pointers otherwise. An entry without an inverse (L2HIERARCHIC) gives a null
// inverse.
struct ProjectionTableEntry {
  const ProjectionMatrix* inverse = nullptr;
  const ProjectionMatrix* projection = nullptr;
};
ProjectionTableEntry findProjectionTables(int refDim, int basisType, int order, int dof);

// Per integration cell type: the point record and the reference dimension that a single cell
// integrated with the reference measure contributes. Cell types specialise it.
template <class Cell> struct IntCellTraits;

template <> struct IntCellTraits<RefSimplexCell> {
  typedef SimplexCrd PointType;
  static int dimension(const RefSimplexCell& cell) { return cell.dim; }
};

// Quadrature points and weights of a set of integration cells for one order.
template <class Cell> class PhyIntCellQuad {
public:
  typedef typename IntCellTraits<Cell>::PointType PointType;

  explicit PhyIntCellQuad(Cell* cell = nullptr, intTypeT type = measure1) : intType(type) {
    if (cell != nullptr) addCell(cell);
  }
  PhyIntCellQuad(const std::vector<Cell*>& cells, intTypeT type) : intType(type) {
    for (Cell* cell : cells) addCell(cell);
  }

  void addCell(Cell* cell) {
    intCells.push_back(cell);
    if (refDim >= -1) {
      if (numIntCells > 0 || intType != measure1) {
        refDim = -2;
      } else {
        const int d = IntCellTraits<Cell>::dimension(*cell);
        refDim = d > 4 ? -2 : d;
      }
    }
    ++numIntCells;
  }

  // Points and weights of all cells for the order; nothing happens when the order is current.
  void setIntegrationOrder(int order, void* context = nullptr) {
    if (order == integrationOrder) return;
    integrationOrder = order;
    numQuad = 0;
    quadPts.resize(0);
    quadWeights.resize(0);
    const std::vector<int> orders{order};
    if (numIntCells == 1) {
      std::vector<int> counts;
      intCells[0]->getIntegrationPoints(orders, quadPts, quadWeights, intType, counts, context);
      numQuad = quadPts.extent(0);
      quadPtCellIndex.resize(numQuad);
      quadPtCellIndex = 0;
      return;
    }
    std::vector<blitz::Array<PointType, 1>> points(numIntCells);
    std::vector<VECTOR> weights(numIntCells);
    std::vector<int> used(numIntCells, 0);
    for (int i = 0; i < numIntCells; ++i) {
      std::vector<int> counts;
      if (intCells[i]->getIntegrationPoints(orders, points[i], weights[i], intType, counts,
                                            context) &&
          !counts.empty()) {
        used[i] = counts[0];
        numQuad += counts[0];
      }
    }
    quadPts.resize(numQuad);
    quadWeights.resize(numQuad);
    quadPtCellIndex.resize(numQuad);
    int q = 0;
    for (int i = 0; i < numIntCells; ++i)
      for (int k = 0; k < used[i]; ++k, ++q) {
        quadPts(q) = points[i](k);
        quadWeights(q) = weights[i](k);
        quadPtCellIndex(q) = i;
      }
  }

  std::vector<Cell*> intCells;
  int numIntCells = 0;
  int numQuad = 0;
  int integrationOrder = -1;
  intTypeT intType = measure1;
  blitz::Array<PointType, 1> quadPts;
  blitz::Array<int, 1> quadPtCellIndex;
  VECTOR quadWeights;
  int refDim = -1;
};

// The dimension of the precomputed tables a projection over a quadrature may use; quadrature
// records of other kinds overload it.
template <class Q> int projectionTableDim(const Q& quad) { return quad.refDim; }

namespace projection_detail {
// A quadrature point's text: a simplex point's own; an element point's through the print the
// physics core installs.
inline void writePoint(std::ostream& out, const SimplexCrd& point) { out << point; }
void writePoint(std::ostream& out, const ptCoords& point);
} // namespace projection_detail

template <class Cell>
std::ostream& operator<<(std::ostream& out, const PhyIntCellQuad<Cell>& q) {
  out << "numIntCells\t" << q.numIntCells << std::endl;
  out << "intType\t" << q.intType << std::endl;
  out << "integrationOrder\t" << q.integrationOrder << std::endl;
  out << "numQuad\t" << q.numQuad << std::endl;
  const int n = q.quadPts.extent(0);
  for (int i = 0; i < n; ++i) {
    out << "\t\t i\t" << i << "/" << n << "\tw\t" << q.quadWeights(i) << "\tpt\t";
    projection_detail::writePoint(out, q.quadPts(i));
    out << '\t' << std::endl;
  }
  return out;
}

template <class T>
class vTensor;

namespace projection_detail {

inline double valueProduct(double a, double b) { return a * b; }
template <class V> double valueProduct(const V& a, const V& b) { return a * b; }

inline void addScaled(double& target, double s, double v) { target += s * v; }
template <class V> void addScaled(V& target, double s, const V& v) { target += s * v; }

inline void setZero(double& v) { v = 0.0; }
template <class V> void setZero(V& v) { v = V(); }

// target takes the order, storage type and dimensions of source (another element type).
template <class A, class B> void copyShape(A& target, const B& source) {
  const int order = source.getOrder();
  target.setOrderType(order, source.tensorType);
  if (order > 0) target.setDimensions(source.data->getDimensions());
}

// "rows x cols" and the entries row by row in brackets.
void writeMatrix(std::ostream& out, const ProjectionMatrix& m);
template <class V> void writeMatrix(std::ostream& out, const blitz::Array<V, 2>& m) {
  out << m.extent(0) << " x " << m.extent(1) << "\n[ ";
  for (int i = 0; i < m.extent(0); ++i)
    for (int j = 0; j < m.extent(1); ++j) out << m(i, j) << " ";
  out << "]";
}
void writeValueRows(std::ostream& out, const blitz::Array<VECTOR, 1>& rows);
template <class V> void writeValueRows(std::ostream& out, const blitz::Array<blitz::Array<V, 1>, 1>& rows) {
  out << "m\t" << rows.extent(0) << "\n";
  for (int i = 0; i < rows.extent(0); ++i) {
    out << "i" << i;
    for (int k = 0; k < rows(i).extent(0); ++k) out << "\t" << rows(i)(k);
    out << "\n";
  }
}

// Orthonormalizes G (false on a dependent basis).
bool orthonormalize(const ProjectionMatrix& G, ProjectionMatrix& F, int passes);

// The dense loops of a scalar projection, compiled once: the same sums in the same order as the
// element-wise template code, without its index arithmetic.
// G (dof x dof) = sum over the points of w_q phi_q phi_q^T, symmetric.
void scalarGramMatrix(const blitz::Array<VECTOR, 1>& phi, const VECTOR& weights, int numQuad,
                      int dof, ProjectionMatrix& G);
// inverse (dof x dof) = F^T F over the lower triangle of the orthonormalizing factors F.
void inverseFromFactors(const ProjectionMatrix& F, int dof, ProjectionMatrix& inverse);
// P (dof x numQuad): P(i, q) = sum over k of (inverse(i, k) w_q) phi_q(k).
void scalarProjectionMatrix(const ProjectionMatrix& inverse, const VECTOR& weights,
                            const blitz::Array<VECTOR, 1>& phi, int numQuad, int dof,
                            ProjectionMatrix& P);
// The same sums for values that are tensors of order 0 or 1 with full storage, one shape for
// all (the rigid-body modes and the functions projected onto them), each product contracted as
// the tensors' own product sums it. Each returns false and writes nothing when a value has
// another shape; the element-wise loops then serve.
using TensorRows = blitz::Array<blitz::Array<vTensor<double>, 1>, 1>;
// G (dof x dof) = sum over the points of w_q (phi_q(j) . phi_q(i)), symmetric.
bool tensorGramMatrix(const TensorRows& phi, const double* weights, int numQuad, int dof,
                      ProjectionMatrix& G);
// P (dof x numQuad): P(i, q) = sum over k of (inverse(i, k) w_q) phi_q(k), the first term copied.
bool tensorProjectionMatrix(const ProjectionMatrix& inverse, const double* weights,
                            const TensorRows& phi, int numQuad, int dof,
                            blitz::Array<vTensor<double>, 2>& P);
// The weights of a quadrature record (an array or an accessor) in one block of this thread.
template <class Quad> const double* gatherWeights(const Quad& quad) {
  thread_local std::vector<double> w;
  w.resize(static_cast<std::size_t>(quad.numQuad > 0 ? quad.numQuad : 0));
  for (int q = 0; q < quad.numQuad; ++q) w[static_cast<std::size_t>(q)] = quad.quadWeights(q);
  return w.data();
}
// out(i, j) += P(i, q) . values(j) for i < dof, j < n.
bool addTensorPointProducts(const blitz::Array<vTensor<double>, 2>& P, int q,
                            const blitz::Array<vTensor<double>, 1>& values, int dof, int n,
                            ProjectionMatrix& out);
// Writes the text to "dbProjection.txt" and to standard output, then stops.
[[noreturn]] void stopOnDependentBasis(const std::string& text);

} // namespace projection_detail

template <class T, class Provider, class Quad> class InnerProductProjection {
public:
  InnerProductProjection(Provider* provider = nullptr, Quad* quad = nullptr) { set(provider, quad); }

  // The basis and the quadrature, and whether the run's tables may serve them (the element's
  // name of set).
  void setBasis(Provider* provider, Quad* quad) { set(provider, quad); }

  void set(Provider* provider, Quad* quad) {
    basisProvider = provider;
    intCells = quad;
    if (usePreCompute && quad != nullptr && projectionTableDim(*quad) <= 0) usePreCompute = false;
    if (provider == nullptr) return;
    basisDof = provider->getDof();
    basisOrder = provider->getOrder();
    if (!usePreCompute) return;
    bool ok = std::is_same<T, double>::value && ProjectionTableAccess<Provider>::admits(*provider);
    if (ok) {
      preComputeBasisType = ProjectionTableAccess<Provider>::basisType(*provider);
      ok = preComputeBasisType != CARTPOLY && preComputeBasisType != CUBEORTHONORMAL;
    }
    if (ok) {
      const ProjectionTableEntry entry =
          quad == nullptr ? ProjectionTableEntry()
                          : findProjectionTables(projectionTableDim(*quad), preComputeBasisType,
                                                 basisOrder, basisDof);
      ok = entry.projection != nullptr;
      tables = entry;
    }
    if (!ok) {
      usePreCompute = false;
      tables = ProjectionTableEntry();
    }
  }

  void computeBasisValsAtQuadPts() {
    const int n = intCells->numQuad;
    basisValsAtQuadPts.resize(n);
    for (int q = 0; q < n; ++q) basisProvider->computeValues(intCells->quadPts(q), basisValsAtQuadPts(q));
  }

  void computeBasisInnerProducts(void* context = nullptr) {
    if (flags.innerProductMatrixFlg.computeIndex > 0) return;
    const int n = 2 * basisOrder;
    intCells->setIntegrationOrder(n, context);
    if (flags.innerProductQuadPtsFlg.computeIndex != n) {
      computeBasisValsAtQuadPts();
      flags.innerProductQuadPtsFlg.computeIndex = n;
    }
    if constexpr (std::is_same<T, double>::value) {
      projection_detail::scalarGramMatrix(basisValsAtQuadPts, intCells->quadWeights,
                                          intCells->numQuad, basisDof, basisInnerProducts);
      flags.innerProductMatrixFlg.computeIndex = 1;
      return;
    }
    if constexpr (std::is_same<T, vTensor<double>>::value) {
      if (projection_detail::tensorGramMatrix(basisValsAtQuadPts,
                                              projection_detail::gatherWeights(*intCells),
                                              intCells->numQuad, basisDof, basisInnerProducts)) {
        flags.innerProductMatrixFlg.computeIndex = 1;
        return;
      }
    }
    basisInnerProducts.resize(basisDof, basisDof);
    basisInnerProducts = 0.0;
    for (int q = 0; q < intCells->numQuad; ++q) {
      const double w = intCells->quadWeights(q);
      const blitz::Array<T, 1>& phi = basisValsAtQuadPts(q);
      for (int i = 0; i < basisDof; ++i) {
        basisInnerProducts(i, i) += w * projection_detail::valueProduct(phi(i), phi(i));
        for (int j = 0; j < i; ++j)
          basisInnerProducts(i, j) += w * projection_detail::valueProduct(phi(j), phi(i));
      }
    }
    for (int i = 0; i < basisDof; ++i)
      for (int j = 0; j < i; ++j) basisInnerProducts(j, i) = basisInnerProducts(i, j);
    flags.innerProductMatrixFlg.computeIndex = 1;
  }

  void computeBasisInnerProductsInverse(void* context = nullptr) {
    if (usePreCompute && tables.inverse != nullptr) {
      intCells->setIntegrationOrder(2 * basisOrder, context);
      // Shares the table's storage: callers only read it.
      basisInnerProductsInverse.reference(*const_cast<ProjectionMatrix*>(tables.inverse));
      flags.innerProductInverseMatrixFlg.computeIndex = 1;
      return;
    }
    if (flags.innerProductInverseMatrixFlg.computeIndex > 0) return;
    if (flags.orthagonalizationMatrixFlg.computeIndex <= 0) {
      if (flags.innerProductMatrixFlg.computeIndex <= 0) computeBasisInnerProducts(context);
      flags.innerProductInvertible = projection_detail::orthonormalize(
          basisInnerProducts, orthonormalizationFactors, flags.numOrthonormalization);
      if (!flags.innerProductInvertible) {
        std::ostringstream text;
        text << *this;
        projection_detail::stopOnDependentBasis(text.str());
      }
      flags.orthagonalizationMatrixFlg.computeIndex = 1;
    }
    if (!flags.innerProductInvertible)
      QB_FATAL("cannot compute InnerProduct Inverse, basis components are not independent!\n");
    projection_detail::inverseFromFactors(orthonormalizationFactors, basisDof,
                                          basisInnerProductsInverse);
    flags.innerProductInverseMatrixFlg.computeIndex = 1;
  }

  void computeProjectionMatrix(int orderArg = -1, void* context = nullptr) {
    const int order = orderArg < 0 ? 2 * basisOrder : orderArg + basisOrder;
    if (usePreCompute && order == 2 * basisOrder) {
      intCells->setIntegrationOrder(order, context);
      const ProjectionMatrix& P = *tables.projection;
      quadPtVals2ProjectionCoefficientsMatrix.resize(P.extent(0), P.extent(1));
      for (int i = 0; i < P.extent(0); ++i)
        for (int q = 0; q < P.extent(1); ++q)
          setFromTable(quadPtVals2ProjectionCoefficientsMatrix(i, q), P(i, q));
      flags.projectionMatrixFlg.computeIndex = order;
      return;
    }
    if (flags.innerProductInverseMatrixFlg.computeIndex < 1) computeBasisInnerProductsInverse(context);
    intCells->setIntegrationOrder(order, context);
    if (flags.innerProductQuadPtsFlg.computeIndex != order) {
      computeBasisValsAtQuadPts();
      flags.innerProductQuadPtsFlg.computeIndex = order;
    }
    if (flags.projectionMatrixFlg.computeIndex == order) return;
    const int numQuad = intCells->numQuad;
    if (numQuad == 0) QB_FATAL("numQuad == 0!\n");
    if (basisValsAtQuadPts.extent(0) != numQuad || basisValsAtQuadPts(0).extent(0) != basisDof)
      computeBasisValsAtQuadPts();
    if constexpr (std::is_same<T, double>::value) {
      projection_detail::scalarProjectionMatrix(basisInnerProductsInverse, intCells->quadWeights,
                                                basisValsAtQuadPts, numQuad, basisDof,
                                                quadPtVals2ProjectionCoefficientsMatrix);
      flags.projectionMatrixFlg.computeIndex = order;
      return;
    }
    if constexpr (std::is_same<T, vTensor<double>>::value) {
      if (projection_detail::tensorProjectionMatrix(basisInnerProductsInverse,
                                                    projection_detail::gatherWeights(*intCells),
                                                    basisValsAtQuadPts,
                                                    numQuad, basisDof,
                                                    quadPtVals2ProjectionCoefficientsMatrix)) {
        flags.projectionMatrixFlg.computeIndex = order;
        return;
      }
    }
    blitz::Array<T, 2>& P = quadPtVals2ProjectionCoefficientsMatrix;
    P.resize(basisDof, numQuad);
    for (int i = 0; i < basisDof; ++i)
      for (int q = 0; q < numQuad; ++q) {
        T& entry = P(i, q);
        projection_detail::setZero(entry);
        const double w = intCells->quadWeights(q);
        for (int k = 0; k < basisDof; ++k)
          projection_detail::addScaled(entry, basisInnerProductsInverse(i, k) * w,
                                       basisValsAtQuadPts(q)(k));
      }
    flags.projectionMatrixFlg.computeIndex = order;
  }

  // out (basisDof x n): the coefficients of the evaluator's n values; the integration order is
  // the evaluator's order (capped at basisOrder with capOrder) plus basisOrder.
  template <class Evaluator>
  static void projectFieldEvaluator(InnerProductProjection& projection, Evaluator& evaluator,
                                    ProjectionMatrix& out, bool capOrder) {
    int order = evaluator.getOrder();
    if (capOrder && order > projection.basisOrder) order = projection.basisOrder;
    projection.computeProjectionMatrix(order);
    const int n = evaluator.getNumValues();
    const int dof = projection.basisDof;
    out.resize(dof, n);
    out = 0.0;
    // The values of a point are rewritten at every point; kept for the next projection, with
    // their entries shaped, so that an element's projection allocates nothing for them.
    thread_local blitz::Array<T, 1> values;
    if (values.extent(0) < n) values.resize(n);
    const Quad& quad = *projection.intCells;
    for (int q = 0; q < quad.numQuad; ++q) {
      evaluator.evaluateAtPoint(quad.quadPts(q), values);
      if constexpr (std::is_same<T, vTensor<double>>::value) {
        if (projection_detail::addTensorPointProducts(
                projection.quadPtVals2ProjectionCoefficientsMatrix, q, values, dof, n, out))
          continue;
      }
      for (int i = 0; i < dof; ++i)
        for (int j = 0; j < n; ++j)
          out(i, j) += projection_detail::valueProduct(
              projection.quadPtVals2ProjectionCoefficientsMatrix(i, q), values(j));
    }
  }

  InnerProductFlags flags;
  Quad* intCells = nullptr;
  Provider* basisProvider = nullptr;
  int basisDof = 0;
  int basisOrder = -1;
  blitz::Array<blitz::Array<T, 1>, 1> basisValsAtQuadPts;
  ProjectionMatrix basisInnerProducts;
  ProjectionMatrix orthonormalizationFactors;
  ProjectionMatrix basisInnerProductsInverse;
  blitz::Array<T, 2> quadPtVals2ProjectionCoefficientsMatrix;
  int preComputeBasisType = CARTPOLY;
  bool usePreCompute = true;

private:
  static void setFromTable(double& target, double v) { target = v; }
  template <class V> static void setFromTable(V& target, double v) {
    for (int c = 0; c < target.numComponents(); ++c) target[c] = v;
  }

  ProjectionTableEntry tables;
};

template <class T, class Provider, class Quad>
std::ostream& operator<<(std::ostream& out, const InnerProductProjection<T, Provider, Quad>& p) {
  out << "flags\n" << p.flags << std::endl;
  out << "basisOrder\t" << p.basisOrder << std::endl;
  out << "basisDof\t" << p.basisDof << std::endl;
  out << "basisValsAtQuadPts\t";
  projection_detail::writeValueRows(out, p.basisValsAtQuadPts);
  out << std::endl;
  out << "basisInnerProducts\t";
  projection_detail::writeMatrix(out, p.basisInnerProducts);
  out << std::endl << "orthonormalizationFactors\t";
  projection_detail::writeMatrix(out, p.orthonormalizationFactors);
  out << std::endl << "basisInnerProductsInverse\t";
  projection_detail::writeMatrix(out, p.basisInnerProductsInverse);
  out << std::endl << "quadPtVals2ProjectionCoefficientsMatrix\n";
  projection_detail::writeMatrix(out, p.quadPtVals2ProjectionCoefficientsMatrix);
  out << std::endl;
  if (p.intCells != nullptr) out << "intCells\n" << *p.intCells << std::endl;
  return out;
}

// Projects evaluated fields: out[b] holds the dof coefficients of every component of field b.
// The evaluator fills the field values at a point: evaluator(point, cellIndex, values, flag).
template <class Evaluator, class Quad, class DTensorList>
void projectQuadPtValues(Evaluator& evaluator, Quad& quad, const ProjectionMatrix& projectionMatrix,
                         DTensorList& out, int flag) {
  const int numQuad = quad.numQuad;
  if (numQuad == 0) QB_FATAL("0 number of quads!\n");
  const int dof = projectionMatrix.extent(0);
  QB_CHECK(projectionMatrix.extent(1) == numQuad,
           "projection matrix columns differ from the number of quadrature points\n");
  typedef typename Evaluator::ValueList ValueList;
  std::vector<ValueList> values(numQuad);
  for (int q = 0; q < numQuad; ++q) evaluator(quad.quadPts(q), quad.quadPtCellIndex(q), values[q], flag);
  const int numFields = static_cast<int>(values[0].size());
  out.resize(numFields);
  blitz::Array<int, 1> lims(2);
  lims(0) = 0;
  lims(1) = dof;
  for (int b = 0; b < numFields; ++b) {
    auto& target = out[b];
    target.state = 2;
    projection_detail::copyShape(target.tensor, values[0][b]);
    target.lims.resize(2);
    target.lims = lims;
    const int nc = values[0][b].numComponents();
    for (int c = 0; c < nc; ++c) {
      auto& row = target.tensor[c];
      row.resetRange(0, dof);
      for (int j = 0; j < dof; ++j) {
        double sum = 0.0;
        for (int q = 0; q < numQuad; ++q) sum += projectionMatrix(j, q) * values[q][b][c];
        row.values(j) = sum;
      }
    }
  }
}

namespace projection_detail {
// target := source's values in storage of target's own. An evaluator may hand out views of one
// point's values, several of them onto the same storage; scaling or adding into such a view would
// change the point's values and every other view of them. A target with source's shape that
// shares nothing keeps its storage.
template <class V> void ownValues(V& target, const V& source) {
  if (source.isEmpty()) {
    target.clear();
    return;
  }
  if (target.sharesStorage()) target.clear();
  target.assignValues(source);
}

// target[c] += w source[c] for every component c of target, in the order of c. A tensor's flat
// index c is entry c of its storage block (a scalar has one entry), so when both hold the same
// number (above one) of components the sums run over the two blocks directly instead of through
// a checked access per component.
template <class T>
void addWeightedComponents(vTensor<T>& target, const vTensor<T>& source, double w) {
  const int n = target.numComponents();
  if (n > 1 && !source.isEmpty() && source.numComponents() == n) {
    T* const to = &target[0];
    const T* const from = &source[0];
    for (int c = 0; c < n; ++c) to[c] += w * from[c];
    return;
  }
  for (int c = 0; c < n; ++c) target[c] += w * source[c];
}
}  // namespace projection_detail

// out[b] = sum over the points of w_q f_b(x_q) at the given integration order; scratch holds the
// values of one point (the caller's, so that its storage serves the next integration). The
// tensors of out hold storage of their own, kept from one integration to the next.
template <class Evaluator, class Quad, class TensorList>
void integrateQuadPtValues(Evaluator& evaluator, Quad& quad, TensorList& out, TensorList& scratch,
                           int integrationOrder, int flag) {
  quad.setIntegrationOrder(integrationOrder);
  const int numQuad = quad.numQuad;
  if (numQuad == 0) QB_FATAL("0 number of quads!\n");
  evaluator(quad.quadPts(0), quad.quadPtCellIndex(0), scratch, flag);
  out.resize(scratch.size());
  for (std::size_t b = 0; b < out.size(); ++b) projection_detail::ownValues(out[b], scratch[b]);
  const double w0 = quad.quadWeights(0);
  for (auto& field : out)
    for (int c = 0; c < field.numComponents(); ++c) field[c] *= w0;
  for (int q = 1; q < numQuad; ++q) {
    evaluator(quad.quadPts(q), quad.quadPtCellIndex(q), scratch, flag);
    const double w = quad.quadWeights(q);
    for (std::size_t b = 0; b < out.size(); ++b)
      projection_detail::addWeightedComponents(out[b], scratch[b], w);
  }
}

// As above with a list of its own for the values of a point.
template <class Evaluator, class Quad, class TensorList>
void integrateQuadPtValues(Evaluator& evaluator, Quad& quad, TensorList& out, int integrationOrder,
                           int flag) {
  TensorList scratch;
  integrateQuadPtValues(evaluator, quad, out, scratch, integrationOrder, flag);
}

}  // namespace qb
