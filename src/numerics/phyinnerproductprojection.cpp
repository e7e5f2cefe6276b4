#include "numerics/phyinnerproductprojection.h"

#include <ostream>

namespace qb {

namespace {

void writeFlagPair(std::ostream& out, const char* name, const InnerProductFlagPair& pair) {
  out << name << "\tcomputeIndex\t" << pair.computeIndex << "\tdoClean\t" << (pair.doClean ? 1 : 0)
      << std::endl;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const InnerProductFlags& flags) {
  out << "numOrthonormalization\t" << flags.numOrthonormalization << std::endl;
  writeFlagPair(out, "innerProductQuadPtsFlg", flags.innerProductQuadPtsFlg);
  writeFlagPair(out, "innerProductMatrixFlg", flags.innerProductMatrixFlg);
  writeFlagPair(out, "orthagonalizationMatrixFlg", flags.orthagonalizationMatrixFlg);
  writeFlagPair(out, "innerProductInverseMatrixFlg", flags.innerProductInverseMatrixFlg);
  out << "innerProductInvertible\t" << (flags.innerProductInvertible ? 1 : 0) << std::endl;
  return out;
}

SimplexCrd::SimplexCrd(const SimplexCrd& other)
    : crd(other.crd.copy()), intOrder(other.intOrder), quadPtNum(other.quadPtNum),
      cell(other.cell) {}

SimplexCrd& SimplexCrd::operator=(const SimplexCrd& other) {
  if (this == &other) return *this;
  crd.resize(other.crd.extent(0));
  if (other.crd.extent(0) > 0) crd = other.crd;
  intOrder = other.intOrder;
  quadPtNum = other.quadPtNum;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const SimplexCrd& point) {
  out << "quadPtNum\t" << point.quadPtNum << "\tintOrder\t" << point.intOrder << "\tcrd";
  for (int i = point.crd.lbound(0); i <= point.crd.ubound(0); ++i) out << '\t' << point.crd(i);
  return out << '\t';
}

}  // namespace qb

#include <fstream>
#include <vector>

#include "common/blitzarrayio.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "linalg/lafuncs.h"
#include "numerics/phyintcell.h"
#include "tensor/phytensor.h"

namespace qb {

void SimplexBasisSource::set(int dimension, int polyOrder, int type) {
  dim = dimension;
  order = polyOrder;
  basisType = type;
  basis = std::make_unique<PhyBasis>(dim, static_cast<BasisType>(type), order, 1, 0);
  dof = basis->dof;
}

void SimplexBasisSource::computeValues(const SimplexCrd& point, VECTOR& values) const {
  basis->computeValues(point.crd, values);
}

namespace projection_detail {

void writePoint(std::ostream& out, const ptCoords& point) { printPointCoords(out, point); }

void writeMatrix(std::ostream& out, const ProjectionMatrix& m) { writeArray2Text(out, m); }

void writeValueRows(std::ostream& out, const blitz::Array<VECTOR, 1>& rows) {
  printArrayOfArrays(out, rows);
}

bool orthonormalize(const ProjectionMatrix& G, ProjectionMatrix& F, int passes) {
  return orthonormalizeByGramSchmidt(G, F, passes);
}

namespace {

// The values of every point, point after point (numQuad x dof), or function after function
// (dof x numQuad), in one block of this thread.
const double* packValues(const blitz::Array<VECTOR, 1>& phi, int numQuad, int dof,
                         bool byFunction, std::vector<double>& block) {
  block.resize(static_cast<std::size_t>(numQuad) * static_cast<std::size_t>(dof));
  for (int q = 0; q < numQuad; ++q) {
    const VECTOR& row = phi(q);
    const double* v = row.data();
    const int s = row.stride(0);
    for (int k = 0; k < dof; ++k) {
      const std::size_t at = byFunction ? static_cast<std::size_t>(k) * numQuad + q
                                        : static_cast<std::size_t>(q) * dof + k;
      block[at] = v[k * s];
    }
  }
  return block.data();
}

}  // namespace

void scalarGramMatrix(const blitz::Array<VECTOR, 1>& phi, const VECTOR& weights, int numQuad,
                      int dof, ProjectionMatrix& G) {
  G.resize(dof, dof);
  G = 0.0;
  if (dof == 0) return;
  // Function after function, so that entry (i, j) is one running sum over the points: the terms
  // w (v_j v_i) from zero in the order of the points, as adding point after point gives them.
  thread_local std::vector<double> block, w;
  const double* values = packValues(phi, numQuad, dof, true, block);
  w.resize(static_cast<std::size_t>(numQuad));
  for (int q = 0; q < numQuad; ++q) w[static_cast<std::size_t>(q)] = weights(q);
  const double* wq = w.data();
  for (int i = 0; i < dof; ++i) {
    const double* vi = values + static_cast<std::size_t>(i) * numQuad;
    // Two entries at a time share the loads of function i and the weights.
    int j = 0;
    for (; j + 1 <= i; j += 2) {
      const double* v0 = values + static_cast<std::size_t>(j) * numQuad;
      const double* v1 = v0 + numQuad;
      double sum0 = 0.0, sum1 = 0.0;
      for (int q = 0; q < numQuad; ++q) {
        sum0 += wq[q] * (v0[q] * vi[q]);
        sum1 += wq[q] * (v1[q] * vi[q]);
      }
      G(i, j) = sum0;
      G(i, j + 1) = sum1;
    }
    for (; j <= i; ++j) {
      const double* vj = values + static_cast<std::size_t>(j) * numQuad;
      double sum = 0.0;
      for (int q = 0; q < numQuad; ++q) sum += wq[q] * (vj[q] * vi[q]);
      G(i, j) = sum;
    }
  }
  for (int i = 0; i < dof; ++i)
    for (int j = 0; j < i; ++j) G(j, i) = G(i, j);
}

void inverseFromFactors(const ProjectionMatrix& F, int dof, ProjectionMatrix& inverse) {
  inverse.resize(dof, dof);
  if (dof == 0) return;
  // Entry (i, j <= i) is the product of columns i and j of F over h upwards from i, one running
  // sum; the columns are copied next to each other first.
  thread_local std::vector<double> columns;
  const std::size_t n = static_cast<std::size_t>(dof);
  columns.resize(n * n);
  for (int h = 0; h < dof; ++h)
    for (int c = 0; c < dof; ++c)
      columns[static_cast<std::size_t>(c) * n + static_cast<std::size_t>(h)] = F(h, c);
  for (int i = 0; i < dof; ++i) {
    const double* fi = columns.data() + static_cast<std::size_t>(i) * n;
    for (int j = 0; j <= i; ++j) {
      const double* fj = columns.data() + static_cast<std::size_t>(j) * n;
      double sum = 0.0;
      for (int h = i; h < dof; ++h) sum += fi[h] * fj[h];
      inverse(i, j) = sum;
      inverse(j, i) = sum;
    }
  }
}

void scalarProjectionMatrix(const ProjectionMatrix& inverse, const VECTOR& weights,
                            const blitz::Array<VECTOR, 1>& phi, int numQuad, int dof,
                            ProjectionMatrix& P) {
  P.resize(dof, numQuad);
  if (dof == 0 || numQuad == 0) return;
  // Entry (i, q) is one running sum over k from zero of (G^-1(i, k) w_q) v_k(q), with the
  // values of point q and row i of the inverse next to each other.
  thread_local std::vector<double> block, row;
  const double* values = packValues(phi, numQuad, dof, false, block);
  row.resize(static_cast<std::size_t>(dof));
  double* a = row.data();
  for (int i = 0; i < dof; ++i) {
    for (int k = 0; k < dof; ++k) a[k] = inverse(i, k);
    // Two points at a time share the loads of the row; each sum keeps its own order.
    int q = 0;
    for (; q + 1 < numQuad; q += 2) {
      const double w0 = weights(q), w1 = weights(q + 1);
      const double* v0 = values + static_cast<std::size_t>(q) * dof;
      const double* v1 = v0 + dof;
      double sum0 = 0.0, sum1 = 0.0;
      for (int k = 0; k < dof; ++k) {
        sum0 += (a[k] * w0) * v0[k];
        sum1 += (a[k] * w1) * v1[k];
      }
      P(i, q) = sum0;
      P(i, q + 1) = sum1;
    }
    for (; q < numQuad; ++q) {
      const double wq = weights(q);
      const double* v = values + static_cast<std::size_t>(q) * dof;
      double sum = 0.0;
      for (int k = 0; k < dof; ++k) sum += (a[k] * wq) * v[k];
      P(i, q) = sum;
    }
  }
}

namespace {

// A value the tensor loops take: a scalar or a full vector, its components contiguous.
struct FlatValue {
  vTensorKind kind = vTensorKind::scalar;
  int count = 0;
};

bool flatValue(const vTensor<double>& t, FlatValue& shape) {
  const vTensorGen<double>* g = t.data.get();
  if (g == nullptr) return false;
  const vTensorKind kind = g->kind();
  if (kind != vTensorKind::scalar && kind != vTensorKind::vector) return false;
  if (t.tensorType != tenFULL) return false;
  shape.kind = kind;
  shape.count = g->storedCount();
  return true;
}

bool sameFlatValue(const vTensor<double>& t, const FlatValue& shape) {
  FlatValue other;
  return flatValue(t, other) && other.kind == shape.kind && other.count == shape.count;
}

// a . b as the tensors' product sums it: a scalar's product, a vector's running sum from zero.
inline double contract(const double* a, const double* b, const FlatValue& shape) {
  if (shape.kind == vTensorKind::scalar) return b[0] * a[0];
  double sum = 0.0;
  for (int c = 0; c < shape.count; ++c) sum += a[c] * b[c];
  return sum;
}

// The components of every value, point after point and function after function
// (numQuad x dof x count); false when the values are not all of the first one's flat shape.
bool packTensorValues(const TensorRows& phi, int numQuad, int dof, FlatValue& shape,
                      std::vector<double>& block) {
  if (numQuad <= 0 || dof <= 0 || phi.extent(0) < numQuad) return false;
  if (phi(0).extent(0) < dof || !flatValue(phi(0)(0), shape)) return false;
  const std::size_t n = static_cast<std::size_t>(shape.count);
  block.resize(static_cast<std::size_t>(numQuad) * static_cast<std::size_t>(dof) * n);
  double* to = block.data();
  for (int q = 0; q < numQuad; ++q) {
    const blitz::Array<vTensor<double>, 1>& row = phi(q);
    if (row.extent(0) < dof) return false;
    for (int k = 0; k < dof; ++k) {
      const vTensor<double>& v = row(k);
      if (!sameFlatValue(v, shape)) return false;
      const double* from = v.data->components();
      for (std::size_t c = 0; c < n; ++c) *to++ = from[c];
    }
  }
  return true;
}

// Gives t the shape of model (kept when it has it) and returns its components.
double* shapedComponents(vTensor<double>& t, const vTensor<double>& model,
                         const FlatValue& shape) {
  if (!sameFlatValue(t, shape)) t.assignValues(model);
  return t.data->components();
}

}  // namespace

bool tensorGramMatrix(const TensorRows& phi, const double* weights, int numQuad, int dof,
                      ProjectionMatrix& G) {
  thread_local std::vector<double> block;
  FlatValue shape;
  if (!packTensorValues(phi, numQuad, dof, shape, block)) return false;
  G.resize(dof, dof);
  G = 0.0;
  const std::size_t n = static_cast<std::size_t>(shape.count);
  // Point after point, each entry adding w (phi_j . phi_i) to its running sum.
  for (int q = 0; q < numQuad; ++q) {
    const double w = weights[q];
    const double* row = block.data() + static_cast<std::size_t>(q) * dof * n;
    for (int i = 0; i < dof; ++i) {
      const double* vi = row + static_cast<std::size_t>(i) * n;
      G(i, i) += w * contract(vi, vi, shape);
      for (int j = 0; j < i; ++j) G(i, j) += w * contract(row + j * n, vi, shape);
    }
  }
  for (int i = 0; i < dof; ++i)
    for (int j = 0; j < i; ++j) G(j, i) = G(i, j);
  return true;
}

bool tensorProjectionMatrix(const ProjectionMatrix& inverse, const double* weights,
                            const TensorRows& phi, int numQuad, int dof,
                            blitz::Array<vTensor<double>, 2>& P) {
  thread_local std::vector<double> block;
  FlatValue shape;
  if (!packTensorValues(phi, numQuad, dof, shape, block)) return false;
  P.resize(dof, numQuad);
  const std::size_t n = static_cast<std::size_t>(shape.count);
  for (int i = 0; i < dof; ++i)
    for (int q = 0; q < numQuad; ++q) {
      double* entry = shapedComponents(P(i, q), phi(0)(0), shape);
      const double w = weights[q];
      const double* row = block.data() + static_cast<std::size_t>(q) * dof * n;
      // The first term is the entry, then the others add to it, as a sum started on an empty
      // tensor takes them.
      const double a0 = inverse(i, 0) * w;
      for (std::size_t c = 0; c < n; ++c) entry[c] = a0 * row[c];
      for (int k = 1; k < dof; ++k) {
        const double a = inverse(i, k) * w;
        const double* v = row + static_cast<std::size_t>(k) * n;
        for (std::size_t c = 0; c < n; ++c) entry[c] += a * v[c];
      }
    }
  return true;
}

bool addTensorPointProducts(const blitz::Array<vTensor<double>, 2>& P, int q,
                            const blitz::Array<vTensor<double>, 1>& values, int dof, int n,
                            ProjectionMatrix& out) {
  if (dof <= 0 || n <= 0) return true;
  FlatValue shape;
  if (!flatValue(P(0, q), shape)) return false;
  for (int i = 0; i < dof; ++i)
    if (!sameFlatValue(P(i, q), shape)) return false;
  for (int j = 0; j < n; ++j)
    if (!sameFlatValue(values(j), shape)) return false;
  for (int i = 0; i < dof; ++i) {
    const double* p = P(i, q).data->components();
    for (int j = 0; j < n; ++j) out(i, j) += contract(p, values(j).data->components(), shape);
  }
  return true;
}

void stopOnDependentBasis(const std::string& text) {
  const char* path = "dbProjection.txt";
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file) QB_FATAL(std::string("cannot open ") + path + " for writing\n");
  file << text << std::endl;
  console() << text << std::endl;
  QB_FATAL("cannot compute InnerProduct Inverse, basis components are not independent!\n");
}

} // namespace projection_detail

}  // namespace qb

namespace qb {

ProjectionTableEntry findProjectionTables(int refDim, int basisType, int order, int dof) {
  ProjectionTableEntry entry;
  const PhyPreCompute* pre = runPreCompute();
  // Tables exist only for the simplex bases 0..2, inside the order range that the run opened.
  if (pre == nullptr || basisType < 0 || basisType > 2 || refDim < 0) return entry;
  if (basisType >= static_cast<int>(pre->m_projBasisTypes.size()) ||
      pre->m_projBasisTypes[basisType] != 1)
    return entry;
  if (refDim >= static_cast<int>(pre->m_projOrderMin.size()) ||
      refDim >= static_cast<int>(pre->m_projOrderMax.size()) ||
      order < pre->m_projOrderMin[refDim] || order > pre->m_projOrderMax[refDim])
    return entry;
  if (!pre->hasProjectionTable(refDim, basisType, order)) return entry;
  const ProjectionMatrix& projection = pre->projectionMatrix(refDim, basisType, order);
  if (projection.extent(0) != dof) return entry;
  entry.projection = &projection;
  if (pre->hasInnerProductInverse(refDim, basisType, order)) {
    const ProjectionMatrix& inverse = pre->innerProductInverse(refDim, basisType, order);
    if (inverse.extent(0) == dof && inverse.extent(1) == dof) entry.inverse = &inverse;
  }
  return entry;
}

}  // namespace qb
