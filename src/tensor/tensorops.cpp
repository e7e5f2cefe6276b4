/*
 * Translates tensor operations to and from streams, tabulates where each pair (i, j) of an order-2
 * tensor is stored, and computes inverses, products and row copies between tensors and dense
 * matrices. initSymTensorMaps fills the process-wide maps first and then takes the fixed component
 * arrays from them, so code that reads either needs that call beforehand; resetSymTensorMaps
 * undoes both together. The matrix functions get their sizes from matrixDimensions, which is fatal
 * for a tensor whose order is not 2.
 */
#include "tensor/tensorops.h"

#include <iostream>
#include <string>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {
// The position of a symbol is the value of its enumerator, so "." at index 3 is bto_Dot; a new
// enumerator needs its symbol at the same place.
const char* const kBinarySymbols[] = {"*", "Dyad", "X", ".", "+", "-", "+G", "-G", "t"};
} // namespace

std::istream& operator>>(std::istream& in, UnaryTensorOp& op) {
  in >> op.kind;
  if (op.kind == mo_Contr) {
    if (!(in >> op.intParam)) QB_FATAL("invalid file format for reading integer\n");
  } else if (op.kind == mo_Scale) {
    if (!(in >> op.doubleParam)) QB_FATAL("invalid file format for reading double\n");
  }
  return in;
}

std::ostream& operator<<(std::ostream& out, const UnaryTensorOp& op) {
  out << op.kind << ' ';
  if (op.kind == mo_Contr)
    out << op.intParam << ' ';
  else if (op.kind == mo_Scale)
    out << op.doubleParam << ' ';
  return out;
}

std::string binaryTensorOpSymbol(tBinaryTensorOp op) {
  if (op < 0 || op >= tBinaryTensorOp_SIZE) {
    std::cerr << "the operator is " << static_cast<int>(op) << std::endl;
    QB_FATAL("Invalid Binary Operator");
  }
  return kBinarySymbols[op];
}

std::istream& operator>>(std::istream& in, tBinaryTensorOp& op) {
  std::string word;
  in >> word;
  // Set before the search so that a word matching nothing keeps it; the search does not mark the
  // stream as failed, so the caller has to test op.
  op = tBinaryTensorOp_SIZE;
  for (int v = 0; v < tBinaryTensorOp_SIZE; ++v) {
    if (word == kBinarySymbols[v]) {
      op = static_cast<tBinaryTensorOp>(v);
      break;
    }
  }
  return in;
}

std::ostream& operator<<(std::ostream& out, tBinaryTensorOp op) {
  return out << binaryTensorOpSymbol(op);
}

// ---------------------------------------------------------------------------------------------------
std::vector<SymTensorMap> symTensorMaps;
std::array<int, 3> symTensorComponents2D = {-1, -1, -1};
std::array<int, 6> symTensorComponents3D = {-1, -1, -1, -1, -1, -1};

SymTensorMap::SymTensorMap(int dimension, int isSymmetric) : dim(dimension), symmetric(isSymmetric) {
  if (dim < 0) return;
  const int n = dim;
  vTensor<double> shape;
  shape.setOrderDimType(2, n, symmetric ? tenSYM : tenFULL);
  const int m = shape.numComponents();
  numComponents = m;
  componentOfPair.resize(n, n);
  pairWeights.resize(n, n);
  pairOfComponent.resize(m, 2);
  componentWeights.resize(m);
  pairWeights = 1.0;
  componentWeights = 1.0;
  componentOfPair = 0;
  pairOfComponent = 0;
  isDiagonal.assign(m, false);
  // In symmetric storage (1, 0) and (0, 1) share one component g. With j as the outer loop, (0, 1)
  // comes after (1, 0) and overwrites it in pairOfComponent, which is what puts the smaller index
  // first.
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      const int g = shape.data->flatIndexOf({k, j, 0});
      componentOfPair(k, j) = g;
      pairOfComponent(g, 0) = k;
      pairOfComponent(g, 1) = j;
      // One stored value stands for two entries, so a sum over components needs the weight 2: with
      // 1 and 2 on the diagonal and 3 off it, the sum of squares is 1 + 4 + 2 * 9 = 23, as over
      // all four entries.
      if (symmetric && j != k) {
        componentWeights(g) = 2.0;
        pairWeights(k, j) = 2.0;
      }
      if (j == k) isDiagonal[g] = true;
    }
  }
}

SymTensorMap::SymTensorMap(const SymTensorMap& other) { *this = other; }

SymTensorMap& SymTensorMap::operator=(const SymTensorMap& other) {
  if (this == &other) return *this;
  dim = other.dim;
  symmetric = other.symmetric;
  numComponents = other.numComponents;
  // reference() makes both objects use the same memory, so a write to pairWeights through one
  // shows in the other. The arrays below are resized first because Blitz assignment copies element
  // by element and needs matching shapes.
  pairWeights.reference(other.pairWeights);
  componentOfPair.resize(other.componentOfPair.shape());
  componentOfPair = other.componentOfPair;
  pairOfComponent.resize(other.pairOfComponent.shape());
  pairOfComponent = other.pairOfComponent;
  componentWeights.resize(other.componentWeights.shape());
  componentWeights = other.componentWeights;
  isDiagonal = other.isDiagonal;
  return *this;
}

// Destroys the maps, so a reference taken into symTensorMaps must not be used after this call or
// after initSymTensorMaps, which makes it too.
void resetSymTensorMaps() {
  symTensorMaps.clear();
  symTensorComponents2D.fill(-1);
  symTensorComponents3D.fill(-1);
}

namespace {
// Per process: the maps depend only on the dimension, so a new run rebuilds them only to change it.
const StateResetRegistrar kSymTensorMapsReset("symmetric index maps", StateScope::PerProcess,
                                              &resetSymTensorMaps);
} // namespace

void buildTensorMaps(std::vector<SymTensorMap>& maps, int n, int symmetric) {
  maps.clear();
  // Room for all entries at once, so that no growth copies finished maps; n = 3 needs four,
  // because entry 0 keeps the index equal to the dimension.
  maps.reserve(n > 0 ? n + 1 : 1);
  maps.emplace_back();
  for (int d = 1; d <= n; ++d) maps.emplace_back(d, symmetric);
}

// The reset comes first so that going from n = 3 to n = 2 leaves no old indices in
// symTensorComponents3D; with n = 1 both arrays stay at -1.
void initSymTensorMaps(int n) {
  resetSymTensorMaps();
  buildTensorMaps(symTensorMaps, n, 1);
  if (n >= 2) {
    const SymTensorMap& m = symTensorMaps[2];
    symTensorComponents2D = {m.componentOfPair(0, 0), m.componentOfPair(0, 1), m.componentOfPair(1, 1)};
  }
  if (n >= 3) {
    const SymTensorMap& m = symTensorMaps[3];
    symTensorComponents3D = {m.componentOfPair(0, 0), m.componentOfPair(0, 1),
                             m.componentOfPair(1, 1), m.componentOfPair(0, 2),
                             m.componentOfPair(1, 2), m.componentOfPair(2, 2)};
  }
}

// ---------------------------------------------------------------------------------------------------
namespace {
// The two dimensions of an order-2 tensor.
void matrixDimensions(const vTensor<double>& T, int& rows, int& cols) {
  if (T.getOrder() != 2) QB_FATAL("an order-2 tensor is needed\n");
  const int* d = T.data->dimensionEntries();
  rows = d[0];
  // A negative second entry means the same size as the first.
  cols = d[1] < 0 ? d[0] : d[1];
}
} // namespace

bool tensorInverse(const vTensor<double>& A, vTensor<double>& out) {
  if (A.isEmpty() || A.getOrder() != 2) return false;
  int n = 0, m = 0;
  matrixDimensions(A, n, m);
  if (n != m) return false;
  // The working matrix and a result of the right shape keep their storage from call to call: the
  // interface law inverts a compliance at every facet point.
  thread_local blitz::Array<double, 2> M;
  if (M.rows() != n || M.columns() != n) M.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) M(i, j) = A(i, j);
  // The inversion overwrites its argument, so it works on the copy; the entries of A are not read
  // again, and out may be the same object as A.
  invertMatrixInPlace(M);
  // The -1 values stay unless out passes the tests below, and then force a new shape. Storage
  // shared with another tensor is not reused, since writing into it would change that tensor as
  // well.
  int outRows = -1, outCols = -1;
  if (!out.isEmpty() && out.getOrder() == 2 && out.tensorType == A.tensorType &&
      !out.sharesStorage())
    matrixDimensions(out, outRows, outCols);
  if (outRows != n || outCols != n) out.setOrderDimType(2, n, A.tensorType);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out(i, j) = M(i, j);
  return true;
}

void tensorTimesMatrix(blitz::Array<double, 2>& C, const vTensor<double>& T,
                       const blitz::Array<double, 2>& B) {
  // C must not overlap B: entries of C are written while B is still being read for later ones.
  int r = 0, c = 0;
  matrixDimensions(T, r, c);
  if (B.rows() != c) QB_FATAL("(B.rows() != n)\n");
  const int cols = B.columns();
  if (C.rows() != r || C.columns() != cols) C.resize(r, cols);
  // A full tensor is read through its view: the storage class is tested once, not per component.
  if (const vTensorView2<double> view = T.fullView2()) {
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < cols; ++j) {
        double sum = 0.0;
        for (int k = 0; k < c; ++k) sum += view(i, k) * B(k, j);
        C(i, j) = sum;
      }
    return;
  }
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < cols; ++j) {
      double sum = 0.0;
      for (int k = 0; k < c; ++k) sum += T(i, k) * B(k, j);
      C(i, j) = sum;
    }
}

void matrixTimesTensor(blitz::Array<double, 2>& C, const blitz::Array<double, 2>& B,
                       const vTensor<double>& T) {
  int d0 = 0, d1 = 0;
  matrixDimensions(T, d0, d1);
  const int r = B.rows(), c = B.columns();
  if (c != d1) QB_FATAL("(lims.s(1) != n)\n");
  // The sum reads rows 0 .. c-1 of T.
  if (d0 < c) QB_FATAL("tensor has fewer rows than the matrix has columns\n");
  if (C.rows() != r || C.columns() != d1) C.resize(r, d1);
  if (const vTensorView2<double> view = T.fullView2()) {
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < d1; ++j) {
        double sum = 0.0;
        for (int k = 0; k < c; ++k) sum += B(i, k) * view(k, j);
        C(i, j) = sum;
      }
    return;
  }
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < d1; ++j) {
      double sum = 0.0;
      for (int k = 0; k < c; ++k) sum += B(i, k) * T(k, j);
      C(i, j) = sum;
    }
}

void copyTensor2ToRows(const vTensor<double>& T, blitz::Array<blitz::Array<double, 1>, 1>& rows) {
  int r = 0, c = 0;
  matrixDimensions(T, r, c);
  if (rows.extent(0) != r) rows.resize(r);
  for (int i = 0; i < r; ++i) {
    if (rows(i).extent(0) != c) rows(i).resize(c);
    for (int j = 0; j < c; ++j) rows(i)(j) = T(i, j);
  }
}

}  // namespace qb
