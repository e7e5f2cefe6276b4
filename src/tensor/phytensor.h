// Tensors of order 0 to 3 over an element type T: the value handle vTensor and the implementation
// interface vTensorGen with its seven storage classes (full and packed symmetric).
//
// This header only declares. The member definitions live in phytensor.templates.h, which is included
// by the one source file per element type that instantiates the template explicitly
// (phytensor_double.cpp, phytensor_int.cpp, phytensor_bool.cpp, ...), so that the many files that use
// tensors do not compile the template bodies again.
//
// The blitz++ arrays of the interface are only declared here; include <blitz/array.h> where a
// dimension array or a storage array is used.
//
// Storage: every implementation keeps its components in one contiguous array in flat order (the order
// of operator[]). The nested arrays that asMatrix and as3rdOrder hand out are views into that array,
// built when asked for, so writes through them reach the components.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/fatalerror.h"

namespace blitz {
template <typename P_numtype, int N_rank>
class Array;
}

namespace qb {

// Storage type of a tensor. Values outside 0..3 can be held (a reader may give any integer).
enum tTensorType : std::int32_t { tenFULL = 0, tenSYM = 1, tenSYM01 = 2, tenSYM12 = 3 };

std::ostream& operator<<(std::ostream& output, tTensorType tp);
std::istream& operator>>(std::istream& input, tTensorType& tp);

// Three indices naming one component; entries beyond the order are not used.
using indexTriple = std::array<int, 3>;

// The dimension array: exactly three entries, -1 beyond the order.
using vTensorDims = blitz::Array<int, 1>;
template <class T>
using vTensorArray1 = blitz::Array<T, 1>;
template <class T>
using vTensorArray2 = blitz::Array<blitz::Array<T, 1>, 1>;
template <class T>
using vTensorArray3 = blitz::Array<blitz::Array<blitz::Array<T, 1>, 1>, 1>;

// Packed index of the symmetric pair (a, b): r(r+1)/2 + c with r = max, c = min.
inline int packedPairIndex(int a, int b) {
  return a < b ? b * (b + 1) / 2 + a : a * (a + 1) / 2 + b;
}
// Inverse of packedPairIndex for pair dimension n: searches down from row n-1; first >= second.
void unpackPairIndex(int p, int n, int& first, int& second);
// Weight of the packed pair p in a full sum: 1.0 on the diagonal, 2.0 off it (p up to 4949).
double packedPairSymmetryFactor(int p);

// What the template needs of its element type: zero, construction from a double, sum, scaling and the
// text form. Numbers use the primary definition (phytensor.templates.h); other element types
// specialise it in the source file that instantiates their tensors.
template <class T>
struct vTensorElement;

template <class T>
class vTensor;

// The seven implementation classes, for the handle's inline access. A full int rather than a char:
// a char-typed member may alias any store, which would make every component write reload it.
enum class vTensorKind : int { scalar, vector, matrix, symMatrix, third, sym01, sym12 };

template <class T>
class vTensorGen {
public:
  virtual ~vTensorGen() = default;

  virtual void print(std::ostream& out) const = 0;
  virtual T& asScalar() = 0;
  virtual vTensorArray1<T>& asVector() = 0;
  virtual vTensorArray2<T>& asMatrix() = 0;
  virtual vTensorArray3<T>& as3rdOrder() = 0;
  virtual void read(std::istream& in) = 0;
  virtual void setValue(const T& value) = 0;
  virtual void set3rdOrder(const vTensorArray3<T>& source) = 0;
  virtual void setMatrix(const vTensorArray2<T>& source) = 0;
  virtual void setVector(const vTensorArray1<T>& source) = 0;
  virtual void setScalar(const T& value) = 0;
  virtual T valueAt(int flat) const = 0;
  virtual T& refAt(int flat) = 0;
  virtual T valueAtWithIndices(int flat, indexTriple& out) const = 0;
  virtual T& refAtWithIndices(int flat, indexTriple& out) = 0;
  virtual T valueAtIndices(const indexTriple& index) const = 0;
  virtual T& refAtIndices(const indexTriple& index) = 0;
  virtual int flatIndexOf(const indexTriple& index) const = 0;
  virtual T& ref3(int i, int j, int k) = 0;
  virtual T& ref2(int i, int j) = 0;
  virtual T& ref1(int i) = 0;
  virtual T& ref0() = 0;
  virtual T* lastIndexZeroPtr(int a) = 0;
  virtual int numComponentsLastIndexZero() const = 0;
  virtual T& storageRef2(int a, int b) = 0;
  virtual T& storageRef1(int a) = 0;
  virtual double symmetryFactor(int flat) const = 0;
  // This tensor set from source: its transpose, symmetric or antisymmetric part, or a view sharing
  // source's components and dimension entries.
  virtual void Transpose(const vTensor<T>& source) = 0;
  virtual void setSymmetricPart(const vTensor<T>& source) = 0;
  virtual void setAntiSymmetricPart(const vTensor<T>& source) = 0;
  virtual void reference(const vTensor<T>& source) = 0;
  // target := this tensor in the frame whose axes are the rows of R; this := source taken back
  // through the transpose of R; target := this mirrored, s(i) the sign of first index value i.
  // target is rebuilt with this tensor's class and dimensions.
  virtual void Rotate(vTensor<T>& target, const vTensorArray2<double>& R) = 0;
  virtual void RotateBack(const vTensor<T>& source, const vTensorArray2<double>& R) = 0;
  virtual void Reflect(vTensor<T>& target, const blitz::Array<int, 1>& s) = 0;
  virtual void setDimensions(const vTensorDims& dims) = 0;
  virtual vTensorDims getDimensions() const = 0;
  virtual int numComponents() const = 0;
  virtual int getOrder() const = 0;
  // True when another array may see the components (they were handed out and are referenced
  // elsewhere, or they are another tensor's): writing them in place could change that one too.
  virtual bool sharesStorage() const = 0;

  // Inline access for the handle: the class, the contiguous components in flat order and the lengths
  // of the storage levels. The implementation keeps these in step with its storage whenever it
  // reallocates it (setDimensions, the set and read operations). They live here rather than in the
  // handle because callers may reach the implementation through `data` directly. `reference`, which
  // makes an implementation share another's storage, sets base_, count_, level_ and dimsData_ too.
  vTensorKind kind() const { return kind_; }
  T* components() const { return base_; }
  int storedCount() const { return count_; }
  int level(int k) const { return level_[k]; }
  // The three entries of the dimension array (the entries getDimensions shares).
  const int* dimensionEntries() const { return dimsData_; }
  // numComponents of the class `kind` with dimension entries d; every class answers through this.
  static int componentCount(vTensorKind kind, const int* d) {
    switch (kind) {
    case vTensorKind::scalar: return 1;
    case vTensorKind::vector: return d[0];
    case vTensorKind::matrix: return d[0] * d[1];
    case vTensorKind::symMatrix: return d[0] * (d[0] + 1) / 2;
    case vTensorKind::third: return d[0] * d[1] * d[2];
    case vTensorKind::sym01: return d[0] * (d[0] + 1) / 2 * d[2];
    default: return d[0] * (d[1] * (d[1] + 1) / 2);
    }
  }

protected:
  explicit vTensorGen(vTensorKind kind) : kind_(kind) {}
  vTensorKind kind_;
  // Points at the implementation's own entries, or into the shared array once getDimensions was called.
  mutable int* dimsData_ = nullptr;
  T* base_ = nullptr;
  int count_ = 0;
  int level_[3] = {0, 0, 0};
};

// Typed access for kernels: the components of a full tensor of order 1, 2 or 3 with its storage
// lengths (row-major, last index fastest). A kernel makes the view once, which is where the storage
// class is tested, and then indexes without any test per component. An empty view (false) stands
// for another class, an empty tensor or a tensor without components: the kernel then takes its
// general path. A view borrows the components; it is valid while the tensor keeps its storage.
template <class T>
struct vTensorView1 {
  T* data = nullptr;
  int n0 = 0;
  explicit operator bool() const { return data != nullptr; }
  T& operator()(int i) const {
    QB_DEBUG_CHECK(i >= 0 && i < n0, "tensor index out of range\n");
    return data[i];
  }
};
template <class T>
struct vTensorView2 {
  T* data = nullptr;
  int n0 = 0, n1 = 0;
  explicit operator bool() const { return data != nullptr; }
  T& operator()(int i, int j) const {
    QB_DEBUG_CHECK(i >= 0 && i < n0 && j >= 0 && j < n1, "tensor index out of range\n");
    return data[i * n1 + j];
  }
};
template <class T>
struct vTensorView3 {
  T* data = nullptr;
  int n0 = 0, n1 = 0, n2 = 0;
  explicit operator bool() const { return data != nullptr; }
  T& operator()(int i, int j, int k) const {
    QB_DEBUG_CHECK(i >= 0 && i < n0 && j >= 0 && j < n1 && k >= 0 && k < n2,
                   "tensor index out of range\n");
    return data[(i * n1 + j) * n2 + k];
  }
};

namespace vtensor_detail {
// Calls f(0) .. f(n-1). The counts of the 3 x 3 and 3 x 3 x 3 tensors run with a fixed trip count,
// which the compiler turns into straight-line code.
template <class F>
inline void forEachFlat(int n, F&& f) {
  if (n == 9) {
    for (int i = 0; i < 9; ++i) f(i);
  } else if (n == 27) {
    for (int i = 0; i < 27; ++i) f(i);
  } else {
    for (int i = 0; i < n; ++i) f(i);
  }
}

// dst[f] += from[f] for f < n. Two tensors' buffers are either the same one or disjoint, so the
// disjoint case may promise the compiler that they do not overlap.
template <class T>
inline void addDisjoint(T* __restrict dst, const T* __restrict from, int n) {
  if (n == 9) {
    for (int f = 0; f < 9; ++f) dst[f] += from[f];
  } else if (n == 27) {
    for (int f = 0; f < 27; ++f) dst[f] += from[f];
  } else {
    for (int f = 0; f < n; ++f) dst[f] += from[f];
  }
}
template <class T>
inline void addFlat(T* dst, const T* from, int n) {
  if (dst == from)
    forEachFlat(n, [dst](int f) { dst[f] += dst[f]; });
  else
    addDisjoint(dst, from, n);
}
} // namespace vtensor_detail

template <class T>
class vTensor {
public:
  // int and bool tensors take a double in the scalar assignment (truncated, or non-zero for true).
  using scalarArgument =
      std::conditional_t<std::is_same_v<T, int> || std::is_same_v<T, bool>, double, T>;

  std::unique_ptr<vTensorGen<T>> data;
  tTensorType tensorType = tenFULL;

  vTensor() = default;
  vTensor(const vTensor& other);
  vTensor(vTensor&& other) noexcept = default;
  vTensor& operator=(const vTensor& src);
  vTensor& operator=(vTensor&& src) noexcept = default;
  ~vTensor() = default;

  void clear();
  void setOrderType(int order, tTensorType type);
  void setOrderDimType(int order, int dim, tTensorType type);
  void setDimensions(const vTensorDims& dims);
  // Every dimension of the order becomes n; nothing for order 0.
  void setAllDimensions(int n);
  void setShapeLike(const vTensor& other);
  // This tensor := the stored values and dimensions of source. An empty tensor first takes the
  // source's order, storage type and dimensions; one of the source's class, storage type and
  // dimensions keeps its storage and is overwritten in place (never added to); any other takes the
  // source's shape as a copy would. An empty source is fatal.
  void assignValues(const vTensor& source);
  // The shape of the coordinate derivative of a tensor of order orderBase (0..2) and storage
  // baseType (full or symmetric) along nDX directions; no values.
  void setDXShape(int orderBase, tTensorType baseType, const vTensorDims& baseDims, int nDX);
  bool sameShape(const vTensor& other) const;
  bool isEmpty() const { return !data; }
  // Whether the components may be seen through another array (vTensorGen::sharesStorage); an
  // empty tensor shares nothing.
  bool sharesStorage() const { return data && data->sharesStorage(); }
  int getOrder() const;
  int numComponents() const {
    const vTensorGen<T>* g = data.get();
    if (__builtin_expect(g == nullptr, 0)) numComponentsOnEmpty();
    // The full classes first: the usual case costs a test and the product.
    const vTensorKind kind = g->kind();
    const int* d = g->dimensionEntries();
    if (__builtin_expect(kind == vTensorKind::matrix, 1)) return d[0] * d[1];
    if (__builtin_expect(kind == vTensorKind::third, 1)) return d[0] * d[1] * d[2];
    return vTensorGen<T>::componentCount(kind, d);
  }
  int numComponentsLastIndexZero() const;

  // Flat access checks for an empty tensor in every build; the indexed forms are unchecked except in
  // debug builds, since they sit in the innermost loops.
  T& operator[](int flat) { return flatRef(flat); }
  const T& operator[](int flat) const { return flatRef(flat); }
  T& operator()(const indexTriple& index) { return checkedData()->refAtIndices(index); }
  const T& operator()(const indexTriple& index) const { return checkedData()->refAtIndices(index); }
  T& operator()() { return ref0Fast(); }
  const T& operator()() const { return ref0Fast(); }
  T& operator()(int i) { return ref1Fast(i); }
  const T& operator()(int i) const { return ref1Fast(i); }
  T& operator()(int i, int j) { return ref2Fast(i, j); }
  const T& operator()(int i, int j) const { return ref2Fast(i, j); }
  T& operator()(int i, int j, int k) { return ref3Fast(i, j, k); }
  const T& operator()(int i, int j, int k) const { return ref3Fast(i, j, k); }
  T& storageRef(int a, int b) { return checkedData()->storageRef2(a, b); }

  void setValue(const T& value);
  // Every component := x with no derivative row; an empty tensor stays empty. Defined for ADiff
  // tensors only (src/tensor/phytensor_adiff.cpp).
  void setAll(double x);
  vTensor& operator=(const scalarArgument& value);
  // this := x source in new storage of source's order, storage type and dimensions (source may
  // be this tensor). An empty source is fatal.
  void setScaled(const vTensor& source, double x);
  // this := the sum over i < coefficients.size() of coefficients[i] tensors[i], added in order
  // after every component was set to 0; nothing happens without a coefficient. An empty result
  // first takes tensors[0]'s shape; a listed tensor may be this one.
  void setLinearCombination(const std::vector<const vTensor*>& tensors,
                            const std::vector<double>& coefficients);
  // Equal classes and dimensions add inline over the stored components; everything else (an empty
  // side, other shapes, element types other than numbers) takes the general path.
  vTensor& operator+=(const vTensor& dat1) {
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
      vTensorGen<T>* a = data.get();
      const vTensorGen<T>* b = dat1.data.get();
      if (__builtin_expect(a != nullptr && b != nullptr, 1)) {
        const int* da = a->dimensionEntries();
        const int* db = b->dimensionEntries();
        const int n = a->storedCount();
        // One test for equal classes, storage types, dimensions and stored counts.
        const int differ = (static_cast<int>(a->kind()) ^ static_cast<int>(b->kind())) |
                           (tensorType ^ dat1.tensorType) | (da[0] ^ db[0]) | (da[1] ^ db[1]) |
                           (da[2] ^ db[2]) | (n ^ b->storedCount());
        if (__builtin_expect(differ == 0, 1)) {
          vtensor_detail::addFlat(a->components(), b->components(), n);
          return *this;
        }
      }
    }
    return addGeneral(dat1);
  }
  vTensor operator+(const vTensor& dat1) const;

  // Order-0 tensor holding v, and order-1 full tensor holding the entries of v.
  void setScalar(const double& v);
  void setVector(const blitz::Array<double, 1>& v);
  // The stored components in flat order, as doubles (numeric element types only).
  template <class U = T>
  void getComponents(blitz::Array<double, 1>& out) const;

  // Products, norms and the other operations over double components; they exist for vTensor<double>
  // only (phytensor_double.cpp). "Result" below is this tensor, which must be distinct from the
  // operands. Where a result "takes the operand's shape when empty", a result that is already set
  // keeps its shape and is paired with the operand by flat index.
  //
  // this := t1 . t2, the last index of t1 contracted with the first of t2 (orders 1 and 2; an order-0
  // operand gives the scalar multiple).
  void setProduct(const vTensor& t1, const vTensor& t2);
  // this := s t, where one of t and s has order 0 (in either place).
  void setScalarMultiple(const vTensor& t, const vTensor& s);
  // this := a : b, order 0 (vectors of unequal lengths contract over the shorter).
  void setInnerProduct(const vTensor& a, const vTensor& b);
  // this := curl of the vector field whose gradient is G, G(i, j) = d v_i / d x_j; order 1, length 3.
  void setCurl(const vTensor& G);
  // Order-0 norms over the stored components: sum of |a_k|, root of the sum of squares, sum of
  // squares, largest |a_k| (0 without components).
  void setL1Norm(const vTensor& a);
  void setL2Norm(const vTensor& a);
  void setL2NormSquared(const vTensor& a);
  void setMaxNorm(const vTensor& a);
  // Deep copy of a.
  void setCopyOf(const vTensor& a);
  // Order 2: the trace (pair ignored). Order 3: the vector of sums over j of a(i,j,j) (pair 0),
  // a(j,i,j) (pair 1) or a(j,j,i) (any other pair).
  void setContraction(const vTensor& a, int pair);
  void setTranspose(const vTensor& a);
  // Symmetric part; an order-2 operand gives a packed symmetric result.
  void setSymmetrized(const vTensor& a);
  // Axial vector (length 3) of the antisymmetric part of a square order-2 tensor.
  void setAntiSymmetricVector(const vTensor& a);
  // Component-wise |a_k|, sqrt(|a_k|), a_k^2.
  void setAbs(const vTensor& a);
  void setSqrtAbs(const vTensor& a);
  void setSquare(const vTensor& a);
  // Sums of squares over every index but the last (order 0: a^2; order 1: the sum of squares).
  void setSquareSumExceptLast(const vTensor& a);
  // a (x) b of two vectors of equal length.
  void setDyadicProduct(const vTensor& a, const vTensor& b);
  // Cross product of two vectors (missing components count as 0), or of a vector and an order-0 s
  // standing for s times the third unit vector.
  void setCrossProduct(const vTensor& a, const vTensor& b);
  // a - b for equal orders and component counts.
  void setCheckedDifference(const vTensor& a, const vTensor& b);
  // a + b and a - b where the lower-order operand repeats along the last index of the other.
  void setBroadcastSum(const vTensor& a, const vTensor& b);
  void setBroadcastDifference(const vTensor& a, const vTensor& b);
  // this := a - b by flat index; an empty result first takes a's shape.
  void setDifference(const vTensor& a, const vTensor& b);

  // Text input, for double and int elements: the form chosen by the first token, and
  // the sparse listing with an optional shape header.
  void readWithFirstToken(std::istream& in, const std::string& first);
  void read(std::istream& in, bool readShape);

  // Typed views of a full tensor of order 1, 2 or 3 (see vTensorView1); empty for any other class.
  vTensorView1<T> fullView1() const {
    const vTensorGen<T>* g = data.get();
    if (g == nullptr || g->kind() != vTensorKind::vector) return {};
    return {g->components(), g->level(0)};
  }
  vTensorView2<T> fullView2() const {
    const vTensorGen<T>* g = data.get();
    if (g == nullptr || g->kind() != vTensorKind::matrix) return {};
    return {g->components(), g->level(0), g->level(1)};
  }
  vTensorView3<T> fullView3() const {
    const vTensorGen<T>* g = data.get();
    if (g == nullptr || g->kind() != vTensorKind::third) return {};
    return {g->components(), g->level(0), g->level(1), g->level(2)};
  }

private:
  template <class U>
  friend vTensor<U> operator*(double s, const vTensor<U>& t);

  // A new implementation for this empty handle, of the class and dimensions source has (as
  // setShapeLike gives); its components are zero unless `zeroed` is false, when the caller writes
  // every one of them.
  void adoptShapeOf(const vTensor& source, bool zeroed);

  // The inline accessors below serve the classes for which typed access succeeds; every other class
  // fails in its own virtual operation with its own message. Those calls never return, which lets the
  // compiler keep the cached storage pointer and lengths in registers across a loop of accesses to
  // one tensor. In a loop over several tensors the first one's test may leave the loop, so the
  // others are read again at every access: such kernels take typed views (fullView2, ...).
  [[noreturn]] void typedAccessFails(int order, int i, int j, int k) const;
  [[noreturn]] void flatAccessOnEmpty() const;
  [[noreturn]] void numComponentsOnEmpty() const;
  vTensor& addGeneral(const vTensor& dat1);

  vTensorGen<T>* checkedData() const {
    QB_DEBUG_CHECK(data != nullptr, "(data == NULL)!\n");
    return data.get();
  }
  T& flatRef(int flat) const {
    vTensorGen<T>* g = data.get();
    if (__builtin_expect(g == nullptr, 0)) flatAccessOnEmpty();
    QB_DEBUG_CHECK(flat >= 0 && (flat < g->storedCount() || g->kind() == vTensorKind::scalar),
                   "tensor index out of range\n");
    return g->components()[g->kind() == vTensorKind::scalar ? 0 : flat];
  }
  T& ref0Fast() const {
    vTensorGen<T>* g = checkedData();
    if (__builtin_expect(g->kind() != vTensorKind::scalar, 0)) typedAccessFails(0, 0, 0, 0);
    return g->components()[0];
  }
  // The storage pointer and lengths are read before the class test, on every path, so that a loop
  // of accesses can keep them in registers.
  T& ref1Fast(int i) const {
    vTensorGen<T>* g = checkedData();
    T* const base = g->components();
    if (__builtin_expect(g->kind() != vTensorKind::vector, 0)) typedAccessFails(1, i, 0, 0);
    QB_DEBUG_CHECK(i >= 0 && i < g->level(0), "tensor index out of range\n");
    return base[i];
  }
  T& ref2Fast(int i, int j) const {
    vTensorGen<T>* g = checkedData();
    T* const base = g->components();
    const int l1 = g->level(1);
    const vTensorKind kind = g->kind();
    if (__builtin_expect(kind == vTensorKind::matrix, 1)) {
      QB_DEBUG_CHECK(i >= 0 && i < g->level(0) && j >= 0 && j < l1, "tensor index out of range\n");
      return base[i * l1 + j];
    }
    if (__builtin_expect(kind != vTensorKind::symMatrix, 0)) typedAccessFails(2, i, j, 0);
    QB_DEBUG_CHECK(i >= 0 && j >= 0 && packedPairIndex(i, j) < g->level(0),
                   "tensor index out of range\n");
    return base[packedPairIndex(i, j)];
  }
  T& ref3Fast(int i, int j, int k) const {
    vTensorGen<T>* g = checkedData();
    T* const base = g->components();
    const int l1 = g->level(1), l2 = g->level(2);
    const vTensorKind kind = g->kind();
    if (__builtin_expect(kind == vTensorKind::third, 1)) {
      QB_DEBUG_CHECK(i >= 0 && i < g->level(0) && j >= 0 && j < l1 && k >= 0 && k < l2,
                     "tensor index out of range\n");
      return base[(i * l1 + j) * l2 + k];
    }
    if (kind == vTensorKind::sym01) {
      QB_DEBUG_CHECK(i >= 0 && j >= 0 && packedPairIndex(i, j) < g->level(0) && k >= 0 && k < l1,
                     "tensor index out of range\n");
      return base[packedPairIndex(i, j) * l1 + k];
    }
    if (__builtin_expect(kind != vTensorKind::sym12, 0)) typedAccessFails(3, i, j, k);
    QB_DEBUG_CHECK(i >= 0 && i < g->level(0) && j >= 0 && k >= 0 && packedPairIndex(j, k) < l1,
                   "tensor index out of range\n");
    return base[i * l1 + packedPairIndex(j, k)];
  }
};

template <class T>
vTensor<T> operator*(double s, const vTensor<T>& t);
template <class T>
std::ostream& operator<<(std::ostream& out, const vTensor<T>& t);
template <class T>
std::istream& operator>>(std::istream& in, vTensor<T>& t);
// Gives an empty target the order, storage type and dimensions of source (no values).
template <class T>
void setShapeLike(const vTensor<T>& source, vTensor<T>& target);

// The operations over double components (declared in the class).
template <> void vTensor<double>::setProduct(const vTensor<double>& t1, const vTensor<double>& t2);
template <>
void vTensor<double>::setScalarMultiple(const vTensor<double>& t, const vTensor<double>& s);
template <> void vTensor<double>::setInnerProduct(const vTensor<double>& a, const vTensor<double>& b);
template <> void vTensor<double>::setCurl(const vTensor<double>& G);
template <> void vTensor<double>::setL1Norm(const vTensor<double>& a);
template <> void vTensor<double>::setL2Norm(const vTensor<double>& a);
template <> void vTensor<double>::setL2NormSquared(const vTensor<double>& a);
template <> void vTensor<double>::setMaxNorm(const vTensor<double>& a);
template <> void vTensor<double>::setCopyOf(const vTensor<double>& a);
template <> void vTensor<double>::setContraction(const vTensor<double>& a, int pair);
template <> void vTensor<double>::setTranspose(const vTensor<double>& a);
template <> void vTensor<double>::setSymmetrized(const vTensor<double>& a);
template <> void vTensor<double>::setAntiSymmetricVector(const vTensor<double>& a);
template <> void vTensor<double>::setAbs(const vTensor<double>& a);
template <> void vTensor<double>::setSqrtAbs(const vTensor<double>& a);
template <> void vTensor<double>::setSquare(const vTensor<double>& a);
template <> void vTensor<double>::setSquareSumExceptLast(const vTensor<double>& a);
template <>
void vTensor<double>::setDyadicProduct(const vTensor<double>& a, const vTensor<double>& b);
template <>
void vTensor<double>::setCrossProduct(const vTensor<double>& a, const vTensor<double>& b);
template <>
void vTensor<double>::setCheckedDifference(const vTensor<double>& a, const vTensor<double>& b);
template <>
void vTensor<double>::setBroadcastSum(const vTensor<double>& a, const vTensor<double>& b);
template <>
void vTensor<double>::setBroadcastDifference(const vTensor<double>& a, const vTensor<double>& b);
template <> void vTensor<double>::setDifference(const vTensor<double>& a, const vTensor<double>& b);

// The full component-wise contraction of two tensors of one shape (orders 0 to 2), a number; not
// the tensor product.
double operator*(const vTensor<double>& a, const vTensor<double>& b);
// dims[0 .. orderBase-1] = baseDims, dims[orderBase] = nDX; other entries of dims are kept.
void makeDXDimensions(vTensorDims& dims, const vTensorDims& baseDims, int orderBase, int nDX);
// The dimension array of the second coordinate derivative of a tensor of order orderBase (0 or 1)
// along nDX directions: the base dimensions, then nDX twice. Entries beyond keep their values.
void makeDDXDimensions(vTensorDims& out, const vTensorDims& base, int orderBase, int nDX);
// t on one line in bracket form, without a line end.
void printTensorInline(const vTensor<double>& t, std::ostream& out);

// The instances built in src/common.
extern template class vTensor<double>;
extern template class vTensor<int>;
extern template class vTensor<bool>;

}  // namespace qb
