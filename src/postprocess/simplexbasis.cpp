/*
 * Sets up a polynomial basis on a simplex of dimension 1 to 4 and builds from it the matrices that
 * turn values at quadrature or nodal points into coefficients and derivatives. Reading a keyword
 * block ends in the set-up, which fills the quadrature points first, then the nodal inverse, then
 * the projection, and last the optional derivative table, because later steps use the earlier
 * ones. The object also serves as the integration cell for its own projection. A free function
 * applies a derivative table to tensor values given at the quadrature points.
 */
#include "postprocess/simplexbasis.h"

#include <istream>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "linalg/lafuncs.h"
#include "numerics/phygauss.h"
#include "physics/core/phygeominterface.h"

namespace qb {

int IntCellTraits<SimplexBasis>::dimension(const SimplexBasis& cell) { return cell.basisDimension; }

// The projection exists from construction on, so asking for its matrix before a set-up
// dereferences a valid object.
SimplexBasis::SimplexBasis() : projection(std::make_unique<Projection>()) {}

SimplexBasis::~SimplexBasis() = default;

// Keys absent from the block keep the defaults below: dimension 2, order 3, CARTPOLY and a
// derivative table. The members change only in the set-up call after the whole block is read, so
// the order of the keys does not matter.
void SimplexBasis::read(std::istream& in) {
  int dimension = 2;
  int order = 3;
  BasisType type = CARTPOLY;
  bool derivativeTable = true;
  KeywordBlock block("simplex basis");
  block.words(BlockTokens::Commented)
      .opening(BlockOpen::Read, BlockFailure("input should start with {"),
               BlockFailure("invalid file format for reading double"))
      .endOfInput(BlockFailure("invalid file format for reading double"))
      .otherWords([](std::istream&, const std::string& word) {
        console() << word << "\n";
        QB_FATAL("Invalid buf");
      })
      .key("basisDimension", dimension)
      .key("basisOrder", order)
      .streamKey("basisType", type)
      .key("set_quadVal2quadNaturalDer", [&derivativeTable](std::istream& s) {
        // Only the first character counts; any other one leaves the switch as it was.
        const std::string word = readCommentedToken(s);
        if (word.empty()) QB_FATAL("invalid file format for reading boolean");
        if (word[0] == 'y' || word[0] == '1') derivativeTable = true;
        else if (word[0] == 'n' || word[0] == '0') derivativeTable = false;
      });
  block.read(in);
  setup(dimension, order, type, derivativeTable);
}

// May be called again on the same object: every array, the projection and the derivative table are
// rebuilt, so nothing of an earlier dimension or order survives.
void SimplexBasis::setup(int dimension, int order, BasisType type, bool buildDerivativeTable) {
  QB_CHECK(dimension >= 1 && dimension <= 4,
           "a simplex basis needs a dimension from 1 to 4, not " + std::to_string(dimension) + "\n");
  QB_CHECK(order >= 0, "a simplex basis needs an order of at least 0, not " +
                           std::to_string(order) + "\n");
  basisDimension = dimension;
  basisOrder = order;
  basisType = type;
  basis.set(dimension, type, order, 1, 0);

  blitz::Array<VECTOR, 1> points;
  VECTOR weights;
  // The projection integrates products of two basis functions. Each has degree up to the basis
  // order, so their product needs twice that: order 3 asks for points of order 6.
  numQuadPts = getQuadPts(dimension, 2 * order, points, weights);
  quadPts.resize(numQuadPts);
  quadWeights.resize(numQuadPts);
  // New arrays, not assigned ones: the vector would assign an empty array onto each array a
  // set-up before left, and a blitz assignment reads the source over the target's extent.
  basisValsAtQuadPts.clear();
  basisValsAtQuadPts.resize(static_cast<std::size_t>(numQuadPts));
  for (int q = 0; q < numQuadPts; ++q) {
    SimplexCrd& point = quadPts(q);
    point.crd.resize(dimension);
    point.crd = points(q);
    point.intOrder = 2 * order;
    point.quadPtNum = q;
    // The points belong to the reference simplex and to no particular cell.
    point.cell = nullptr;
    quadWeights(q) = weights(q);
    basis.computeValues(point.crd, basisValsAtQuadPts[static_cast<std::size_t>(q)]);
  }

  numNodalPts = getLatticePoints(nodalPts, dimension, order);
  const PhyBasis monomial(dimension, MONOMIALHIER, order, 1, 0);
  // Row g holds the monomials evaluated at nodal point g, so this matrix maps coefficients to
  // nodal values. Its inverse, formed in place below, maps nodal values to monomial coefficients.
  // With monomials 1 and x and nodes at 0 and 1, [[1, 0], [1, 1]] becomes [[1, 0], [-1, 1]]:
  // values 2 and 5 give 2 + 3x.
  nodal2Coefficients.resize(numNodalPts, numNodalPts);
  VECTOR crd(dimension), values;
  for (int g = 0; g < numNodalPts; ++g) {
    for (int k = 0; k < dimension; ++k) crd(k) = nodalPts[static_cast<std::size_t>(g)][k];
    monomial.computeValues(crd, values);
    // Inversion needs a square matrix, so there must be as many monomials as nodal points.
    QB_CHECK(values.extent(0) == numNodalPts,
             "the nodal points of a simplex basis do not match its monomial basis\n");
    for (int k = 0; k < numNodalPts; ++k) nodal2Coefficients(g, k) = values(k);
  }
  if (invertMatrixInPlace(nodal2Coefficients) != 0)
    QB_FATAL("the nodal points of a simplex basis do not determine its coefficients\n");

  // A fresh projection: the flags of an earlier set-up would keep its matrices.
  projection = std::make_unique<Projection>();
  // Both objects are locals that the projection only points to while it computes. They must be
  // detached before this method returns, or the projection would keep dangling pointers. The
  // quadrature works on this object, so the points and weights have to be in place by now.
  SimplexBasisSource source(dimension, order, type);
  Quadrature quad(this, measure1);
  projection->setBasis(&source, &quad);
  projection->computeBasisInnerProductsInverse();
  projection->computeProjectionMatrix(-1);
  // The projection keeps its arrays only.
  projection->setBasis(nullptr, nullptr);
  projection->basisDof = source.dof;
  projection->basisOrder = order;

  // Cleared even when no table is wanted: an empty table is the sign that it must be built on
  // demand, and an old one would be taken for current.
  quadVal2quadNaturalDer.clear();
  if (buildDerivativeTable) set_quadVal2quadNaturalDer();
}

// Writes the keys that the reader accepts. The last value tells whether the table exists now, not
// what the set-up was asked for: a table built later on demand also prints 1.
void SimplexBasis::print(std::ostream& out) const {
  out << "{\n";
  out << "basisDimension\t" << basisDimension << "\n";
  out << "basisOrder\t" << basisOrder << "\n";
  out << "basisType\t" << basisType << "\n";
  out << "set_quadVal2quadNaturalDer\t" << (quadVal2quadNaturalDer.empty() ? 0 : 1) << "\n";
  out << "}\n";
}

// The reference lasts only until the next set-up, which replaces the projection object.
const ProjectionMatrix& SimplexBasis::getProjectionMatrix() const {
  return projection->quadPtVals2ProjectionCoefficientsMatrix;
}

// Entry (i, j, b) is the weight of the value at point j in the natural derivative b at point i.
// The projection column j gives the coefficients caused by a unit value at point j, and the sum
// over k differentiates that expansion at point i.
void SimplexBasis::set_quadVal2quadNaturalDer() {
  const int n = numQuadPts;
  const int d = basisDimension;
  const ProjectionMatrix& P = getProjectionMatrix();
  QB_CHECK(P.extent(1) == n && P.extent(0) == basis.dof,
           "the derivative table of a simplex basis needs its projection; set the basis up first\n");
  quadVal2quadNaturalDer.assign(static_cast<std::size_t>(n),
                                std::vector<std::vector<double>>(
                                    static_cast<std::size_t>(n),
                                    std::vector<double>(static_cast<std::size_t>(d), 0.0)));
  VectorArray first;
  for (int i = 0; i < n; ++i) {
    basis.computeFirstDerivatives(quadPts(i).crd, first);
    for (int j = 0; j < n; ++j)
      for (int b = 0; b < d; ++b) {
        double sum = 0.0;
        for (int k = 0; k < basis.dof; ++k) sum += first(k)(b) * P(k, j);
        quadVal2quadNaturalDer[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]
                              [static_cast<std::size_t>(b)] = sum;
      }
  }
}

// Applies the chain rule to the natural table, with M(b, l) as the derivative of natural
// coordinate b along direction l. M may be larger than the dimension; only its leading block is
// read. Builds the natural table first if it is absent, so the call can change the object.
void SimplexBasis::getQuadVal2QuadDer(const blitz::Array<double, 2>& M, QuadDerivativeTable& out) {
  if (quadVal2quadNaturalDer.empty()) set_quadVal2quadNaturalDer();
  const int d = basisDimension;
  if (M.extent(0) < d || M.extent(1) < d)
    QB_FATAL("the direction matrix of a simplex basis of dimension " + std::to_string(d) +
             " has " + std::to_string(M.extent(0)) + " x " + std::to_string(M.extent(1)) +
             " entries\n");
  const std::size_t n = quadVal2quadNaturalDer.size();
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      const std::vector<double>& natural = quadVal2quadNaturalDer[i][j];
      std::vector<double>& row = out[i][j];
      row.assign(static_cast<std::size_t>(d), 0.0);
      for (int l = 0; l < d; ++l) {
        double sum = 0.0;
        // In two dimensions, natural weights (3, 4) and M = [[0.5, 0], [1, 2]] give 3 * 0.5 + 4 *
        // 1 = 5.5 for l = 0 and 3 * 0 + 4 * 2 = 8 for l = 1.
        for (int b = 0; b < d; ++b) sum += natural[static_cast<std::size_t>(b)] * M(b, l);
        row[static_cast<std::size_t>(l)] = sum;
      }
    }
  }
}

// Hands out the stored rule and computes no new one, so only twice the basis order is accepted.
// Returns false when there are no points.
bool SimplexBasis::computeIntegrationPoints(int order, blitz::Array<SimplexCrd, 1>& points,
                                            VECTOR& weights) const {
  if (order != 2 * basisOrder) QB_FATAL("Invalid value");
  points.resize(numQuadPts);
  weights.resize(numQuadPts);
  for (int q = 0; q < numQuadPts; ++q) {
    points(q) = quadPts(q);
    points(q).intOrder = order;
    points(q).quadPtNum = q;
    points(q).cell = nullptr;
    weights(q) = quadWeights(q);
  }
  return numQuadPts > 0;
}

// Only the first order is used, and counts ends with one entry, the number of points. The
// integration type and the last pointer have no influence.
bool SimplexBasis::getIntegrationPoints(const std::vector<int>& orders,
                                        blitz::Array<SimplexCrd, 1>& points, VECTOR& weights,
                                        intTypeT, std::vector<int>& counts, void*) const {
  QB_CHECK(!orders.empty(), "a simplex basis was asked for points of no order\n");
  const bool any = computeIntegrationPoints(orders[0], points, weights);
  counts.assign(1, numQuadPts);
  return any;
}

namespace {

[[noreturn]] void unsupportedGradientType() {
  QB_FATAL("the base tensor order is 2 and DX of the tensor is order, which cannot be formed!\n");
}

// Whether g already is the gradient shape of v along n directions.
bool hasGradientShape(const vTensor<double>& g, const vTensor<double>& v, int order,
                      tTensorType type, int n) {
  if (g.isEmpty() || g.tensorType != type || g.getOrder() != order + 1) return false;
  const int* gd = g.data->dimensionEntries();
  if (order == 0) return gd[0] == n;
  const int* vd = v.data->dimensionEntries();
  for (int k = 0; k < order; ++k)
    if (gd[k] != vd[k]) return false;
  return gd[order] == n;
}

}  // namespace

// Gradient i is the sum over j of table[i][j] times value j, with the direction as an added last
// index. The two vectors must be distinct, since the gradients are reset before the values are
// read. Values may be of order 0 to 2, and second-order ones must be full or symmetric.
void computeQuadPtNaturalGradients(const QuadDerivativeTable& table,
                                   const std::vector<vTensor<double>>& values,
                                   std::vector<vTensor<double>>& gradients) {
  const int numQuadPts = static_cast<int>(table.size());
  if (numQuadPts != static_cast<int>(values.size()))
    QB_FATAL("(numQuadPts != valsAtQuadPts.size())");
  // Resizing keeps the tensors already there, so repeated calls with one shape need no new
  // storage.
  gradients.resize(static_cast<std::size_t>(numQuadPts));
  if (numQuadPts == 0) return;
  const vTensor<double>& first = values[0];
  if (first.isEmpty()) QB_FATAL("gradients at quadrature points need values at every point\n");
  const int order = first.getOrder();
  if (order > 2) QB_FATAL("tensors higher than order 2 cannot have a gradient now");
  const tTensorType baseType = first.tensorType;
  tTensorType type = tenFULL;
  if (order == 2) {
    if (baseType == tenSYM) type = tenSYM01;
    else if (baseType != tenFULL) unsupportedGradientType();
  }
  const int n = table[0].empty() ? 0 : static_cast<int>(table[0][0].size());
  // The offsets found from the first point are applied to every point below, which is valid only
  // if all values share its order, type and extents.
  for (int j = 0; j < numQuadPts; ++j) {
    const vTensor<double>& v = values[static_cast<std::size_t>(j)];
    if (v.isEmpty() || v.getOrder() != order || v.tensorType != baseType ||
        (order > 0 && !v.sameShape(first)))
      QB_FATAL("the values at quadrature point " + std::to_string(j) +
               " differ in shape from those at the first point\n");
  }
  for (int i = 0; i < numQuadPts; ++i) {
    vTensor<double>& g = gradients[static_cast<std::size_t>(i)];
    if (!hasGradientShape(g, first, order, type, n)) {
      vTensorDims baseDims;
      if (order > 0) baseDims.reference(first.data->getDimensions());
      g.setDXShape(order, order == 2 ? baseType : tenFULL, baseDims, n);
    }
    // Needed for reused tensors too, as the final loop only adds.
    g.setValue(0.0);
  }
  // Per (value component, direction): where it is read and where it is added, found once through
  // the indexed access of the first point and then used on the stored components of every point.
  thread_local std::vector<int> valueAt, gradientAt, directionOf;
  // The lists outlive the call to keep their capacity, one set per thread, so entries of the
  // previous call must go.
  valueAt.clear();
  gradientAt.clear();
  directionOf.clear();
  const int d0 = order > 0 ? first.data->dimensionEntries()[0] : 1;
  const int d1 = order > 1 ? first.data->dimensionEntries()[1] : 1;
  const vTensor<double>& g0 = gradients[0];
  const double* v0 = first.data->components();
  const double* gBase = g0.data->components();
  const auto add = [&](const double* v, const double* g, int d) {
    valueAt.push_back(static_cast<int>(v - v0));
    gradientAt.push_back(static_cast<int>(g - gBase));
    directionOf.push_back(d);
  };
  for (int d = 0; d < n; ++d) {
    if (order == 0) {
      add(&first(), &g0(d), d);
    } else if (order == 1) {
      for (int c = 0; c < d0; ++c) add(&first(c), &g0(c, d), d);
    } else {
      for (int c1 = 0; c1 < d0; ++c1)
        for (int c2 = type == tenFULL ? 0 : c1; c2 < d1; ++c2) add(&first(c1, c2), &g0(c1, c2, d), d);
    }
  }
  const int numPairs = static_cast<int>(valueAt.size());
  // Taken after the last push_back, which could have moved the storage.
  const int* vAt = valueAt.data();
  const int* gAt = gradientAt.data();
  const int* dOf = directionOf.data();
  for (int i = 0; i < numQuadPts; ++i) {
    double* g = gradients[static_cast<std::size_t>(i)].data->components();
    const std::vector<std::vector<double>>& rows = table[static_cast<std::size_t>(i)];
    for (int j = 0; j < numQuadPts; ++j) {
      const double* w = rows[static_cast<std::size_t>(j)].data();
      const double* v = values[static_cast<std::size_t>(j)].data->components();
      for (int p = 0; p < numPairs; ++p) g[gAt[p]] += w[dOf[p]] * v[vAt[p]];
    }
  }
}

}  // namespace qb
