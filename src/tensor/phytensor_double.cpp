// Tensors of double components, and the operations that exist over doubles only: products, norms,
// contractions, component-wise maps, broadcast sums and differences, the curl, derivative shapes
// and the inline print.
#include "tensor/phytensor.templates.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "common/console.h"
#include "tensor/phytensor_trees.h"
#include "tensor/slconstitutiveeqns.h"

namespace qb {

// Builds the arithmetic of double tensors on top of the shared template. Products, contractions,
// norms and sums of squares follow one path: sizes come from extentsOf and are checked, the values
// are formed in local variables or buffers, and only then is the result reshaped and written,
// through setOrderZero, setFullVector or the index operators. Component-wise maps, broadcasts and
// differences instead shape the result first with setShapeLike and then fill it directly, which is
// why they compare component counts before the loop. Operands that do not fit are reported through
// QB_FATAL.
QB_INSTANTIATE_VTENSOR(double);
template void vTensor<double>::getComponents<double>(blitz::Array<double, 1>&) const;

namespace {

using Tensor = vTensor<double>;

// The dimensions an index runs over: a packed symmetric pair counts its one dimension twice.
struct Extents {
  int d[3] = {0, 0, 0};
  int operator[](int k) const { return d[k]; }
};

// Gives the range of each index as loops over (i, j, k) need it, whatever the storage. A packed
// symmetric matrix whose first entry is 3 yields 3 by 3. The tensor must already have its data.
Extents extentsOf(const Tensor& t) {
  const vTensorGen<double>* g = t.data.get();
  if (g == nullptr) QB_FATAL("(data == NULL)!\n");
  const int* e = g->dimensionEntries();
  Extents x;
  x.d[0] = e[0];
  x.d[1] = e[1];
  x.d[2] = e[2];
  // Each packed kind keeps the size of its symmetric pair once: sym01 in entry 0, with the last
  // index still in entry 2, and sym12 in entry 1, which index 2 then shares.
  switch (g->kind()) {
  case vTensorKind::symMatrix: x.d[1] = e[0]; break;
  case vTensorKind::sym01: x.d[1] = e[0]; break;
  case vTensorKind::sym12: x.d[2] = e[1]; break;
  default: break;
  }
  // Unused dimensions can hold a negative filler, such as the -1 set in setProduct. Clamped to 0,
  // they make a loop over them run zero times.
  for (int& v : x.d) v = std::max(v, 0);
  return x;
}

std::string sizeText(int a) { return std::to_string(a); }
std::string sizeText(int a, int b) { return std::to_string(a) + " by " + std::to_string(b); }
std::string sizeText(const Extents& x, int order) {
  std::string s;
  for (int k = 0; k < order; ++k) s += (k ? " by " : "") + std::to_string(x[k]);
  return s;
}

// An entry that pairs result and operand by flat index needs as many components in both.
void checkPairedCounts(int result, int operand, const char* what) {
  // Only the counts are compared, not the shapes: this guards the flat loops against running past
  // the end of either tensor.
  if (result != operand)
    QB_FATAL(std::string(what) + ": the result holds " + sizeText(result) +
             " components and the operand " + sizeText(operand) + "\n");
}

// Reshapes t before writing, so a caller whose operand may be t itself must have finished its sum
// by then. The value arrives by copy and is not affected by the reshaping.
void setOrderZero(Tensor& t, double value) {
  t.setOrderType(0, tenFULL);
  t() = value;
}

// v must not point into t's own storage, since t is reshaped before v is read. The callers pass
// local arrays or vectors.
void setFullVector(Tensor& t, const double* v, int n) {
  t.setOrderDimType(1, n, tenFULL);
  for (int i = 0; i < n; ++i) t(i) = v[i];
}
void setFullVector(Tensor& t, const std::vector<double>& v) {
  setFullVector(t, v.data(), static_cast<int>(v.size()));
}

// Component-wise map into a result that takes a's shape when empty.
template <class F>
void mapComponents(Tensor& result, const Tensor& a, const char* what, F&& f) {
  // A result that already has a shape may keep it, so the counts are checked after this call and
  // before the loop pairs result[k] with a[k].
  result.setShapeLike(a);
  const int n = result.numComponents();
  checkPairedCounts(n, a.numComponents(), what);
  for (int k = 0; k < n; ++k) result[k] = f(a[k]);
}

void checkSquare(const Extents& x, const char* what) {
  if (x[0] != x[1])
    QB_FATAL(std::string(what) + " needs a square tensor, not " + sizeText(x[0], x[1]) + "\n");
}

void checkCubical(const Extents& x, const char* what) {
  if (x[0] != x[1] || x[0] != x[2])
    QB_FATAL(std::string(what) + " needs a cubical tensor, not " + sizeText(x, 3) + "\n");
}

// The operand of lower order must match the other's leading dimensions.
void checkLeadingDimensions(const Tensor& low, const Tensor& high, int lowOrder) {
  // A scalar operand (lowOrder 0) has nothing to match and passes with a vector of any length. A 3
  // by 4 operand passes against 3 by 4 by 2, but not against 4 by 3 by 2.
  const Extents xl = extentsOf(low), xh = extentsOf(high);
  for (int k = 0; k < lowOrder; ++k)
    if (xl[k] != xh[k])
      QB_FATAL("broadcast operand of dimensions " + sizeText(xl, lowOrder) +
               " does not match the leading dimensions of " + sizeText(xh, lowOrder + 1) + "\n");
}

// result := a op b(..., last) with a of order oa and b of order oa + 1; sign -1 gives a - b.
void broadcastInto(Tensor& result, const Tensor& a, const Tensor& b, int oa, double sign) {
  // The result is shaped and written while a and b are still being read, with no buffer in
  // between, so it cannot share an object with either.
  if (&result == &a || &result == &b)
    QB_FATAL("the result of a broadcast operation must differ from its operands\n");
  checkLeadingDimensions(a, b, oa);
  result.setShapeLike(b);
  checkPairedCounts(result.numComponents(), b.numComponents(), "broadcast operation");
  const Extents xb = extentsOf(b);
  const int d = xb[oa];
  // Each entry of a is repeated along the last index of b. With a = (1, 2), b = rows (10, 20) and
  // (30, 40) and sign -1, the result has rows (-9, -19) and (-28, -38).
  if (oa == 0) {
    for (int j = 0; j < d; ++j) result(j) = a() + sign * b(j);
  } else if (oa == 1) {
    for (int i = 0; i < xb[0]; ++i)
      for (int j = 0; j < d; ++j) result(i, j) = a(i) + sign * b(i, j);
  } else {
    for (int i = 0; i < xb[0]; ++i)
      for (int j = 0; j < xb[1]; ++j)
        for (int k = 0; k < d; ++k) result(i, j, k) = a(i, j) + sign * b(i, j, k);
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Products.

double operator*(const Tensor& a, const Tensor& b) {
  // The loops below take their ranges from a alone, so b must have the same shape.
  if (!a.sameShape(b))
    QB_FATAL("operator*(const vTensor<T>& dat1, const vTensor<T>& dat2) matrices are not same "
             "shape, this is component-wise, not the tensorial product!\n");
  const int order = a.getOrder();
  const Extents x = extentsOf(a);
  double sum = 0.0;
  switch (order) {
  case 0: return b() * a();
  case 1:
    for (int i = 0; i < x[0]; ++i) sum += a(i) * b(i);
    return sum;
  case 2:
    // Running over both indices counts an off-diagonal pair twice even when it is stored once: the
    // symmetric rows (1, 2) and (2, 3) with themselves give 1 + 4 + 4 + 9 = 18.
    for (int i = 0; i < x[0]; ++i)
      for (int j = 0; j < x[1]; ++j) sum += a(i, j) * b(i, j);
    return sum;
  default: QB_FATAL("invalid tensorOrder!\n");
  }
}

// Chooses the product from the orders of the operands: a scalar on either side scales, matrix by
// vector and vector by matrix give a vector, matrix by matrix a matrix, and vector by vector a
// scalar. In each case the inner dimensions must agree.
template <>
void Tensor::setProduct(const Tensor& t1, const Tensor& t2) {
  const int o1 = t1.getOrder(), o2 = t2.getOrder();
  if (o1 == 0 || o2 == 0) {
    setScalarMultiple(t1, t2);
    return;
  }
  if (o1 != 1 && o1 != 2) {
    console() << "t1Order\t" << o1 << std::endl << "T1\n" << t1 << std::endl;
    QB_FATAL("Product of tensors: first tensor should be 1st or 2nd order.");
  }
  if (o2 != 1 && o2 != 2) {
    console() << "t2Order\t" << o2 << std::endl << "T2\n" << t2 << std::endl;
    QB_FATAL("Product of tensors: second tensor should be 1st or 2nd order");
  }
  const Extents x1 = extentsOf(t1), x2 = extentsOf(t2);
  // Formed aside first, so that the result may be one of the operands.
  if (o1 == 2 && o2 == 1) {
    if (x1[1] != x2[0]) QB_FATAL("cannot do the product M V \n");
    std::vector<double> v(x1[0], 0.0);
    // Rows (1, 2) and (3, 4) times (5, 6) give (17, 39).
    for (int i = 0; i < x1[0]; ++i)
      for (int j = 0; j < x1[1]; ++j) v[i] += t1(i, j) * t2(j);
    setFullVector(*this, v);
  } else if (o1 == 2 && o2 == 2) {
    if (x1[1] != x2[0]) QB_FATAL("cannot do the product M M2 \n");
    const int r = x1[0], c = x2[1];
    // Row-major buffer: entry (i, j) lies at i * c + j.
    std::vector<double> m(static_cast<std::size_t>(r) * c, 0.0);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j)
        for (int k = 0; k < x1[1]; ++k) m[i * c + j] += t1(i, k) * t2(k, j);
    // The result can be rectangular, so it takes a full dimension list instead of the single size
    // that setOrderDimType accepts. The order and type are set first, then the dimensions, with -1
    // for the unused third.
    setOrderType(2, tenFULL);
    vTensorDims d(3);
    d = r, c, -1;
    setDimensions(d);
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < c; ++j) (*this)(i, j) = m[i * c + j];
  } else if (o1 == 1 && o2 == 1) {
    if (x1[0] != x2[0]) QB_FATAL("cannot do the product V V2 \n");
    double s = 0.0;
    for (int j = 0; j < x1[0]; ++j) s += t1(j) * t2(j);
    setOrderZero(*this, s);
  } else {
    if (x2[0] != x1[0]) QB_FATAL("cannot do the product V M \n");
    std::vector<double> v(x2[1], 0.0);
    // The vector multiplies from the left, so the sum runs over the rows of t2: (1, 2) times rows
    // (3, 4) and (5, 6) gives (13, 16).
    for (int i = 0; i < x2[0]; ++i)
      for (int j = 0; j < x2[1]; ++j) v[j] += t2(i, j) * t1(i);
    setFullVector(*this, v);
  }
}

// The scalar may be either argument. s is taken as the factor if it has order 0, also when both
// have; otherwise t must be the scalar and the two pointers are swapped.
template <>
void Tensor::setScalarMultiple(const Tensor& t, const Tensor& s) {
  const Tensor* tensor = &t;
  const Tensor* scalar = &s;
  if (s.getOrder() != 0) {
    if (t.getOrder() == 0) {
      std::swap(tensor, scalar);
    } else {
      std::cerr << "The second Tensor is " << s << std::endl;
      QB_FATAL("wrong Tensor for Scalar Multiple");
    }
  }
  // The factor and the count are read before setShapeLike touches the result, because the result
  // may be the scalar operand itself.
  const double factor = (*scalar)();
  const int n = tensor->numComponents();
  setShapeLike(*tensor);
  const int held = numComponents();
  // A result with more components than the operand is accepted; the loop writes the first n and
  // does not touch the rest.
  if (held < n)
    QB_FATAL("scalar multiple: the result holds " + sizeText(held) + " components, the operand " +
             sizeText(n) + "\n");
  for (int i = 0; i < n; ++i) (*this)[i] = factor * (*tensor)[i];
}

// Sums products of matching components. Operands of one storage type are paired by flat index;
// matrices of different types, say one packed and one full, are paired by (i, j), because their
// flat indices do not correspond.
template <>
void Tensor::setInnerProduct(const Tensor& a, const Tensor& b) {
  const int order = a.getOrder();
  if (order != b.getOrder()) {
    std::cerr << "The tensors are:  " << a << b << std::endl;
    QB_FATAL(" the tensors are of different orders");
  }
  double sum = 0.0;
  if (a.tensorType != b.tensorType) {
    if (order != 2) QB_FATAL("The function should be updated\n");
    const Extents xa = extentsOf(a), xb = extentsOf(b);
    // The loops follow the extents of a, so b may be larger, and its entries beyond them are left
    // out of the sum.
    if (xb[0] < xa[0] || xb[1] < xa[1])
      QB_FATAL("inner product: the second tensor (" + sizeText(xb[0], xb[1]) +
               ") is smaller than the first (" + sizeText(xa[0], xa[1]) + ")\n");
    for (int i = 0; i < xa[0]; ++i)
      for (int j = 0; j < xa[1]; ++j) sum += a(i, j) * b(i, j);
  } else {
    const int na = a.numComponents(), nb = b.numComponents();
    if (na != nb && order > 1) {
      std::cerr << "The tensors are:  " << a << b << std::endl;
      QB_FATAL(" the tensors are of different sizes");
    }
    // Vectors of different lengths reach this point and are summed over the shorter one: (1, 2, 3)
    // with (4, 5) gives 4 + 10 = 14.
    const int n = std::min(na, nb);
    // The flat loop meets a packed off-diagonal component once, so symmetryFactor supplies its
    // weight in the full sum.
    for (int i = 0; i < n; ++i) sum += a.data->symmetryFactor(i) * a[i] * b[i];
  }
  setOrderZero(*this, sum);
}

// Takes G(i, j) as the derivative of component i along coordinate j. Fields with fewer than three
// components or coordinates are padded with zeros to 3 by 3, so one formula serves all and the
// result is always a vector of 3.
template <>
void Tensor::setCurl(const Tensor& G) {
  if (G.getOrder() != 2) QB_FATAL("Invalid Tensor order");
  const Extents x = extentsOf(G);
  const int m = x[0], n = x[1];
  if (n < 1 || n > 3) QB_FATAL("Invalid number of coordinate derivatives of object for curl");
  if (m > 3)
    QB_FATAL("curl of a field of " + sizeText(m) + " components: at most 3 can be taken\n");
  double M[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) M[i][j] = G(i, j);
  // A result that is already a full vector of 3 keeps its storage: curls taken at every point
  // then allocate nothing.
  const bool shaped = data && data->kind() == vTensorKind::vector && tensorType == tenFULL &&
                      data->dimensionEntries()[0] == 3;
  // The entries of G are already copied into M, so reshaping here does no harm even if G is this
  // tensor.
  if (!shaped) setOrderDimType(1, 3, tenFULL);
  for (int b = 0; b < 3; ++b)
    (*this)(b) = M[(b + 2) % 3][(b + 1) % 3] - M[(b + 1) % 3][(b + 2) % 3];
}

// ---------------------------------------------------------------------------------------------------
// Derivative shapes.

void makeDXDimensions(vTensorDims& dims, const vTensorDims& baseDims, int orderBase, int nDX) {
  // Appends nDX to the base dimensions: a base vector of 3 with nDX = 2 gives (3, 2), and a base
  // scalar gives (2). Entries of dims after that are left as they were.
  if (orderBase > 2) QB_FATAL("(orderBase > 2)!\n");
  if (orderBase < 0) QB_FATAL("base order " + std::to_string(orderBase) + " is negative\n");
  if (dims.extent(0) < orderBase + 1 || baseDims.extent(0) < orderBase)
    QB_FATAL("dimension arrays of " + std::to_string(dims.extent(0)) + " and " +
             std::to_string(baseDims.extent(0)) + " entries are too short for base order " +
             std::to_string(orderBase) + "\n");
  for (int i = 0; i < orderBase; ++i) dims(i) = baseDims(i);
  dims(orderBase) = nDX;
}

// Appends nDX twice, so a base vector of 3 with nDX = 2 gives (3, 2, 2). The limit of base order 1
// keeps the result within three dimensions.
void makeDDXDimensions(vTensorDims& out, const vTensorDims& base, int orderBase, int nDX) {
  if (orderBase > 1) QB_FATAL("(orderBase > 1)!\n");
  // A negative order skips this test and is reported by makeDXDimensions.
  if (orderBase >= 0 && out.extent(0) < orderBase + 2)
    QB_FATAL("a dimension array of " + std::to_string(out.extent(0)) +
             " entries is too short for the second derivative of base order " +
             std::to_string(orderBase) + "\n");
  makeDXDimensions(out, base, orderBase, nDX);
  out(orderBase + 1) = nDX;
}


// ---------------------------------------------------------------------------------------------------
// Inline print.

void printTensorInline(const Tensor& t, std::ostream& out) {
  // An empty tensor prints nothing and a single component prints as a bare number whatever its
  // order, so a 1 by 1 matrix has no brackets. Other tensors stay on one line, separated by tabs.
  const int n = t.numComponents();
  if (n == 0) return;
  if (n == 1) {
    out << t[0];
    return;
  }
  const int order = t.getOrder();
  if (order == 1) {
    out << "[ ( 1 , " << n << " )";
    for (int i = 0; i < n; ++i) out << "\t" << t[i];
    out << "\t]";
  } else if (order == 2) {
    const Extents x = extentsOf(t);
    const int r = x[0], c = x[1];
    out << "[ ( " << r << " , " << c << " )";
    // Up to 3 by 3 the entries follow each other row by row; beyond that in either direction each
    // row gets a label, as the whole still stands on one line.
    if (r <= 3 && c <= 3) {
      for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) out << "\t" << t(i, j);
    } else {
      for (int i = 0; i < r; ++i) {
        out << "\t[row" << i << "]";
        for (int j = 0; j < c; ++j) out << "\t" << t(i, j);
      }
    }
    out << "\t]";
  } else {
    QB_FATAL("Function not implemented for 3rd order tensors\n");
  }
}

// ---------------------------------------------------------------------------------------------------
// Norms and copies.

template <>
void Tensor::setL1Norm(const Tensor& a) {
  const int n = a.numComponents();
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += std::fabs(a[k]);
  setOrderZero(*this, s);
}

// Sums over flat components without symmetryFactor. Where that factor is not 1, the value differs
// from setInnerProduct of the tensor with itself.
template <>
void Tensor::setL2NormSquared(const Tensor& a) {
  const int n = a.numComponents();
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += a[k] * a[k];
  setOrderZero(*this, s);
}

// Uses this tensor as the intermediate: setL2NormSquared leaves it a scalar holding the sum, whose
// root is then taken in place.
template <>
void Tensor::setL2Norm(const Tensor& a) {
  setL2NormSquared(a);
  (*this)() = std::sqrt((*this)());
}

// Starts from 0, which is also the result for an empty tensor. A NaN component fails the
// comparison and does not show in the maximum.
template <>
void Tensor::setMaxNorm(const Tensor& a) {
  const int n = a.numComponents();
  double m = 0.0;
  for (int k = 0; k < n; ++k)
    if (std::fabs(a[k]) > m) m = std::fabs(a[k]);
  setOrderZero(*this, m);
}

template <>
void Tensor::setCopyOf(const Tensor& a) {
  setShapeLike(a);
  *this = a;
}

// ---------------------------------------------------------------------------------------------------
// Contractions, transposes, symmetric and antisymmetric parts.

template <>
void Tensor::setContraction(const Tensor& a, int pair) {
  // For order 3, pair names the index that stays free: 0 keeps the first, 1 the middle, and any
  // other value the last. For order 2 pair is not used and the result is the trace, so rows (1, 2)
  // and (3, 4) give 5.
  const int order = a.getOrder();
  const Extents x = extentsOf(a);
  if (order == 2) {
    checkSquare(x, "contraction");
    double s = 0.0;
    for (int i = 0; i < x[0]; ++i) s += a(i, i);
    setOrderZero(*this, s);
  } else if (order == 3) {
    // One n drives both the free and the summed index, so all three dimensions must be equal.
    checkCubical(x, "contraction");
    const int n = x[0];
    std::vector<double> v(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        v[i] += pair == 0 ? a(i, j, j) : pair == 1 ? a(j, i, j) : a(j, j, i);
    setFullVector(*this, v);
  } else {
    QB_FATAL("Contraction not implemented for scalars and vectors");
  }
}

template <>
void Tensor::setTranspose(const Tensor& a) {
  // The shape comes first because Transpose is called on this tensor's own data.
  setShapeLike(a);
  data->Transpose(a);
}

template <>
void Tensor::setSymmetrized(const Tensor& a) {
  const int order = a.getOrder();
  if (order >= 3) QB_FATAL("Invalid Tensor Order");
  if (order == 2) {
    checkSquare(extentsOf(a), "symmetric part");
    // Setting the symmetric type below would change a before it is read. The copy is a different
    // object, so the nested call does not come back here.
    if (this == &a) {
      const Tensor copy(a);
      setSymmetrized(copy);
      return;
    }
    setOrderType(2, tenSYM);
  } else {
    setShapeLike(a);
  }
  data->setSymmetricPart(a);
}

// Returns a vector of 3 for any square size. For 3 by 3 it is minus half of what setCurl gives for
// the same matrix: with a(0, 1) = -1 and a(1, 0) = 1, the last component is -1 here and 2 there.
template <>
void Tensor::setAntiSymmetricVector(const Tensor& a) {
  if (a.getOrder() != 2) QB_FATAL("anti-symmetric vector only returned for a 2nd order tensor.");
  const Extents x = extentsOf(a);
  checkSquare(x, "anti-symmetric vector");
  const int n = x[0];
  double v[3] = {0.0, 0.0, 0.0};
  // A 2 by 2 tensor has only the component normal to its plane; sizes other than 2 and 3 leave the
  // vector at zero.
  if (n == 3) {
    v[0] = 0.5 * (a(1, 2) - a(2, 1));
    v[1] = 0.5 * (a(2, 0) - a(0, 2));
    v[2] = 0.5 * (a(0, 1) - a(1, 0));
  } else if (n == 2) {
    v[2] = 0.5 * (a(0, 1) - a(1, 0));
  }
  setFullVector(*this, v, 3);
}

// ---------------------------------------------------------------------------------------------------
// Component-wise maps and sums of squares.

template <>
void Tensor::setAbs(const Tensor& a) {
  mapComponents(*this, a, "component-wise abs", [](double v) { return std::fabs(v); });
}

template <>
void Tensor::setSqrtAbs(const Tensor& a) {
  // The sign is dropped before the root, so -9 gives 3 rather than NaN.
  mapComponents(*this, a, "component-wise square root", [](double v) { return std::sqrt(std::fabs(v)); });
}

template <>
void Tensor::setSquare(const Tensor& a) {
  mapComponents(*this, a, "component-wise square", [](double v) { return v * v; });
}

// Sums squares over all indices but the last, giving one total per value of the last index: rows
// (1, 2) and (3, 4) give (10, 20). A vector is summed over its only index and gives a scalar.
template <>
void Tensor::setSquareSumExceptLast(const Tensor& a) {
  const int order = a.getOrder();
  const Extents x = extentsOf(a);
  if (order == 0) {
    setOrderZero(*this, a() * a());
  } else if (order == 1) {
    double s = 0.0;
    for (int i = 0; i < x[0]; ++i) s += a(i) * a(i);
    setOrderZero(*this, s);
  } else if (order == 2) {
    std::vector<double> v(x[1], 0.0);
    for (int i = 0; i < x[1]; ++i)
      for (int j = 0; j < x[0]; ++j) v[i] += a(j, i) * a(j, i);
    setFullVector(*this, v);
  } else if (order == 3) {
    std::vector<double> v(x[2], 0.0);
    for (int i = 0; i < x[2]; ++i)
      for (int k = 0; k < x[0]; ++k)
        for (int j = 0; j < x[1]; ++j) v[i] += a(k, j, i) * a(k, j, i);
    setFullVector(*this, v);
  } else {
    QB_FATAL("invalid dimension\n");
  }
}

// ---------------------------------------------------------------------------------------------------
// Products of vectors.

template <>
void Tensor::setDyadicProduct(const Tensor& a, const Tensor& b) {
  // Entry (i, j) is a(i) * b(j): (1, 2) with (3, 4) gives rows (3, 4) and (6, 8). The lengths must
  // agree because the result is shaped with one size for both indices. The buffer lets the result
  // be one of the operands.
  if (a.getOrder() != 1 || b.getOrder() != 1)
    QB_FATAL("dyadic product input tensors should be vectors.");
  const int n = extentsOf(a)[0], nb = extentsOf(b)[0];
  if (n != nb)
    QB_FATAL("dyadic product of vectors of lengths " + sizeText(n) + " and " + sizeText(nb) + "\n");
  std::vector<double> m(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i * n + j] = a(i) * b(j);
  setOrderDimType(2, n, tenFULL);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) (*this)(i, j) = m[i * n + j];
}

template <>
void Tensor::setCrossProduct(const Tensor& a, const Tensor& b) {
  const int oa = a.getOrder(), ob = b.getOrder();
  double v[3] = {0.0, 0.0, 0.0};
  if (oa == 1 && ob == 0) {
    // b stands for s times the third unit vector.
    const double s = b();
    // Only the first two components of a contribute: a = (1, 2) with s = 3 gives (6, -3, 0). A
    // scalar is accepted as the second operand only.
    const int n = extentsOf(a)[0];
    if (n >= 1) v[1] = -a(0) * s;
    if (n >= 2) v[0] = a(1) * s;
  } else if (oa == 1 && ob == 1) {
    const int na = extentsOf(a)[0], nb = extentsOf(b)[0];
    // Reads missing components of b as 0, so a vector of 3 can be crossed with a shorter one.
    auto bc = [&](int i) { return i < nb ? b(i) : 0.0; };
    if (nb > 0 && na == 3) {
      v[0] = a(1) * bc(2) - a(2) * bc(1);
      v[1] = a(2) * bc(0) - a(0) * bc(2);
      v[2] = a(0) * bc(1) - a(1) * bc(0);
    } else if (nb > 0 && na == 2) {
      // Two plane vectors give only a third component, as (1, 0) with (0, 1) gives (0, 0, 1). A b
      // of length 3 would need the other two as well and is refused.
      if (nb >= 3) QB_FATAL("Other dimension of sz2 can be added if needed\n");
      v[2] = a(0) * bc(1) - a(1) * bc(0);
    }
  } else {
    QB_FATAL("cross product input tensors should be vectors.");
  }
  setFullVector(*this, v, 3);
}

// ---------------------------------------------------------------------------------------------------
// Differences and broadcast sums.

template <>
void Tensor::setCheckedDifference(const Tensor& a, const Tensor& b) {
  *this = a - b;
}

// The operands may come in either order, since a sum does not depend on it: the one of lower order
// is repeated along the last index of the other. Orders may differ by one at most.
template <>
void Tensor::setBroadcastSum(const Tensor& a, const Tensor& b) {
  const int oa = a.getOrder(), ob = b.getOrder();
  if (oa == ob) {
    if (a.numComponents() != b.numComponents()) QB_FATAL("wrong tensor orders being added");
    *this = a + b;
  } else if (ob == oa + 1) {
    broadcastInto(*this, a, b, oa, 1.0);
  } else if (oa == ob + 1) {
    broadcastInto(*this, b, a, ob, 1.0);
  } else {
    QB_FATAL("the operation not supported!\n");
  }
}

// Unlike the sum, the order of the operands matters here, so the case where b has the lower order
// needs a change of sign at the end.
template <>
void Tensor::setBroadcastDifference(const Tensor& a, const Tensor& b) {
  const int oa = a.getOrder(), ob = b.getOrder();
  if (oa == ob) {
    if (a.numComponents() != b.numComponents()) QB_FATAL("wrong tensor orders being added");
    setDifference(a, b);
  } else if (ob == oa + 1) {
    broadcastInto(*this, a, b, oa, -1.0);
  } else if (oa == ob + 1) {
    // b - a broadcast, then negated: a - b again.
    broadcastInto(*this, b, a, ob, -1.0);
    const int n = numComponents();
    for (int k = 0; k < n; ++k) (*this)[k] = -(*this)[k];
  } else {
    QB_FATAL("the operation not supported!\n");
  }
}

template <>
void Tensor::setDifference(const Tensor& a, const Tensor& b) {
  // The result takes its shape from a, and both operands must then match its count, because the
  // loop pairs all three by flat index.
  setShapeLike(a);
  const int n = numComponents();
  checkPairedCounts(n, a.numComponents(), "difference");
  checkPairedCounts(n, b.numComponents(), "difference");
  for (int k = 0; k < n; ++k) (*this)[k] = -b[k] + a[k];
}

// ---------------------------------------------------------------------------------------------------
// Error-term totals.

void setErrorTermTotal(std::array<vTensor<double>, 7>& block) {
  // Slots 0 to 5 hold the terms and slot 6 their total. Assigning the first term replaces the
  // previous total, so repeated calls do not accumulate.
  block[6] = block[0];
  for (int e = 1; e <= 5; ++e) block[6] += block[e];
}

} // namespace qb
