// Transposes, symmetric and antisymmetric parts, references, rotation and reflection of tensors:
// one definition for the seven implementation classes, chosen by the class kind. Included by
// phytensor.templates.h; element types other than numbers specialise vTensorOpsElement in the source
// file that instantiates their tensors.
#pragma once

#include <string>
#include <type_traits>

#include "common/fatalerror.h"

namespace qb {

// What the operations below need of an element beyond vTensorElement. The primary definition serves
// numbers: results go through fromDouble, so int results are truncated toward zero after every step
// and bool results are "not zero".
template <class T>
struct vTensorOpsElement {
  using E = vTensorElement<T>;
  // One component set to zero in place (a derivative row keeps its range).
  static void setZero(T& a) { a = E::zero(); }
  // (a + b) * 0.5 and (a - b) * 0.5.
  static T sumHalf(const T& a, const T& b) {
    if constexpr (std::is_arithmetic_v<T>)
      return E::fromDouble((static_cast<double>(a) + static_cast<double>(b)) * 0.5);
    else
      return E::scaled(0.5, a + b);
  }
  static T diffHalf(const T& a, const T& b) {
    if constexpr (std::is_arithmetic_v<T>)
      return E::fromDouble((static_cast<double>(a) - static_cast<double>(b)) * 0.5);
    else
      return E::scaled(0.5, a - b);
  }
  // result := c * a + result, the term formed first.
  static void addTerm(T& result, double c, const T& a) {
    if constexpr (std::is_arithmetic_v<T>)
      result = E::fromDouble(c * static_cast<double>(a) + static_cast<double>(result));
    else
      result += E::scaled(c, a);
  }
};

namespace vtensor_detail {

// Rows 0 .. rows-1 of R are read up to entry length-1.
inline void checkRotationRows(const vTensorArray2<double>& R, int rows, int length) {
  for (int i = 0; i < rows; ++i)
    if (R(i).extent(0) < length) QB_FATAL("rotation matrix rows are shorter than the tensor dimension\n");
}

inline void checkSignCount(const blitz::Array<int, 1>& s, int n) {
  if (s.extent(0) < n) QB_FATAL("sign array shorter than the tensor's first dimension\n");
}

} // namespace vtensor_detail

template <class T>
void vTensorStore<T>::Transpose(const vTensor<T>& source) {
  if (source.data.get() == this) {
    const vTensor<T> copy(source);
    Transpose(copy);
    return;
  }
  vTensorGen<T>* A = source.data.get();
  switch (this->kind_) {
  case vTensorKind::scalar: at(0) = A->ref0(); return;
  case vTensorKind::vector: QB_FATAL("transpose undefined for a vector");
  case vTensorKind::matrix: {
    // A rectangular source gives the transposed shape.
    const vTensorDims d = A->getDimensions();
    const int n = d(0), m = d(1) < 0 ? d(0) : d(1);
    vTensorDims swapped(3);
    swapped = m, n, -1;
    this->setDimensions(n == m ? d : swapped);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) this->ref2(i, j) = A->ref2(j, i);
    return;
  }
  case vTensorKind::symMatrix: {
    if (source.tensorType == tenFULL) {
      // A full source is stored through its symmetric part, which is the transpose itself when the
      // source is symmetric; a packed flat copy would mix the two storage orders.
      setSymmetricPart(source);
      return;
    }
    this->setDimensions(A->getDimensions());
    const int c = this->numComponents();
    for (int f = 0; f < c; ++f) at(f) = source[f];
    return;
  }
  default: QB_FATAL("Transpose function called for 3rd order tensor");
  }
}

template <class T>
void vTensorStore<T>::setSymmetricPart(const vTensor<T>& source) {
  using Ops = vTensorOpsElement<T>;
  if (source.data.get() == this) {
    const vTensor<T> copy(source);
    setSymmetricPart(copy);
    return;
  }
  vTensorGen<T>* A = source.data.get();
  switch (this->kind_) {
  case vTensorKind::scalar: at(0) = A->ref0(); return;
  case vTensorKind::vector: {
    const int n = dim(0);
    if (A->getOrder() == 1 && A->numComponents() < n)
      QB_FATAL("source vector is shorter than the destination\n");
    for (int i = 0; i < n; ++i) at(i) = A->ref1(i);
    return;
  }
  case vTensorKind::matrix: QB_FATAL("should be a symmetric tensor");
  case vTensorKind::symMatrix: {
    this->setDimensions(A->getDimensions());
    if (source.tensorType != tenFULL) {
      const int c = this->numComponents();
      for (int f = 0; f < c; ++f) at(f) = source[f];
      return;
    }
    const int n = dim(0);
    int f = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) at(f++) = Ops::sumHalf(A->ref2(i, j), A->ref2(j, i));
    return;
  }
  default: QB_FATAL("not implemented for a third order tensor");
  }
}

template <class T>
void vTensorStore<T>::setAntiSymmetricPart(const vTensor<T>& source) {
  using Ops = vTensorOpsElement<T>;
  if (source.data.get() == this) {
    const vTensor<T> copy(source);
    setAntiSymmetricPart(copy);
    return;
  }
  vTensorGen<T>* A = source.data.get();
  switch (this->kind_) {
  case vTensorKind::scalar: Ops::setZero(at(0)); return;
  case vTensorKind::vector: QB_FATAL("symmetric undefined for a vector");
  case vTensorKind::matrix: {
    const vTensorDims d = A->getDimensions();
    if (d(1) >= 0 && d(1) != d(0)) QB_FATAL("antisymmetric part needs a square tensor\n");
    this->setDimensions(d);
    const int n = dim(0);
    for (int i = 0; i < n; ++i) {
      Ops::setZero(this->ref2(i, i));
      for (int j = 0; j < i; ++j) {
        T& lower = this->ref2(i, j);
        lower = Ops::diffHalf(A->ref2(i, j), A->ref2(j, i));
        this->ref2(j, i) = vTensorElement<T>::scaled(-1.0, lower);
      }
    }
    return;
  }
  case vTensorKind::symMatrix:
    this->setDimensions(A->getDimensions());
    this->setValue(vTensorElement<T>::zero());
    return;
  default: QB_FATAL("not implemented for third order tensor");
  }
}

template <class T>
void vTensorStore<T>::reference(const vTensor<T>& source) {
  if (source.data.get() == this) return;
  vTensorGen<T>* A = source.data.get();
  if (!A) QB_FATAL("(data == NULL)!\n");
  // The source must offer the storage form this class reads; its refusal stops here.
  switch (this->kind_) {
  case vTensorKind::scalar:
  case vTensorKind::vector:
  case vTensorKind::symMatrix: A->asVector(); break;
  case vTensorKind::third: A->as3rdOrder(); break;
  default: A->asMatrix(); break;
  }
  auto* src = dynamic_cast<vTensorStore<T>*>(A);
  QB_CHECK(src != nullptr, "tensor implementation without shared storage\n");
  // Share the source's components and dimension entries; both become shareable on request.
  vTensorArray1<T>& sharedComponents = src->storageArray();
  src->getDimensions();
  HandedOut& own = handedOut();
  if (storeShared_)
    own.store.free();
  else
    vtensor_detail::giveComponents(base_, this->capacity_);
  this->capacity_ = 0;
  own.store.reference(sharedComponents);
  storeShared_ = src->storeShared_;
  // A source without components may still hold a buffer it keeps for later: not ours to share.
  base_ = src->count_ > 0 ? src->base_ : nullptr;
  count_ = src->count_;
  for (int k = 0; k < 3; ++k) level_[k] = src->level_[k];
  own.dims.reference(src->handed_->dims);
  this->dimsData_ = own.dims.data();
}

namespace vtensor_detail {
inline tTensorType tensorTypeOfKind(vTensorKind kind) {
  switch (kind) {
  case vTensorKind::symMatrix: return tenSYM;
  case vTensorKind::sym01: return tenSYM01;
  case vTensorKind::sym12: return tenSYM12;
  default: return tenFULL;
  }
}
} // namespace vtensor_detail

// Every result component: zero, then the terms in source index order, each term the product of the R
// factors (in the order of the result's indices) times the source component, added to the result.
template <class T>
void vTensorStore<T>::Rotate(vTensor<T>& target, const vTensorArray2<double>& R) {
  using Ops = vTensorOpsElement<T>;
  if (target.data.get() == this) {
    // Building the target would delete this tensor first.
    vTensor<T> result;
    Rotate(result, R);
    target = std::move(result); // deletes this object: nothing may follow
    return;
  }
  const vTensorKind kind = this->kind_;
  target.setOrderType(this->getOrder(), vtensor_detail::tensorTypeOfKind(kind));
  target.setDimensions(this->getDimensions());
  vTensorGen<T>* out = target.data.get();
  const int rows = R.extent(0);
  const int n = std::max(dim(0), 0);
  switch (kind) {
  case vTensorKind::scalar: out->ref0() = at(0); return;
  case vTensorKind::vector: {
    if (rows < n) QB_FATAL("in Rotate function, dimensions of rotation matrix and vector dont match");
    vtensor_detail::checkRotationRows(R, n, n);
    target.setValue(vTensorElement<T>::zero());
    for (int i = 0; i < n; ++i) {
      T& r = out->ref1(i);
      Ops::setZero(r);
      for (int k = 0; k < n; ++k) Ops::addTerm(r, R(i)(k), this->ref1(k));
    }
    return;
  }
  case vTensorKind::matrix:
  case vTensorKind::symMatrix: {
    // A full rectangular tensor: only the leading square block is transformed.
    const int p = kind == vTensorKind::matrix ? std::min(n, std::max(dim(1), 0)) : n;
    if (rows < p) QB_FATAL("in Rotate function, dimensions of rotation matrix and vector dont match");
    vtensor_detail::checkRotationRows(R, p, p);
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < (kind == vTensorKind::matrix ? p : i + 1); ++j) {
        T& r = out->ref2(i, j);
        Ops::setZero(r);
        for (int k = 0; k < p; ++k)
          for (int l = 0; l < p; ++l) Ops::addTerm(r, R(i)(k) * R(j)(l), this->ref2(k, l));
      }
    return;
  }
  default: {
    if (rows < n || dim(1) != dim(0) || dim(2) != dim(0))
      QB_FATAL("in Rotate function, dimensions of rotation matrix and third order tensor dont match");
    vtensor_detail::checkRotationRows(R, n, n);
    auto component = [&](int i, int j, int k) {
      T& r = out->ref3(i, j, k);
      Ops::setZero(r);
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
          for (int c = 0; c < n; ++c)
            Ops::addTerm(r, R(i)(a) * R(j)(b) * R(k)(c), this->ref3(a, b, c));
    };
    if (kind == vTensorKind::third) {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k < n; ++k) component(i, j, k);
    } else if (kind == vTensorKind::sym01) {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
          for (int k = 0; k < n; ++k) component(i, j, k);
    } else {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k <= j; ++k) component(i, j, k);
    }
    return;
  }
  }
}

template <class T>
void vTensorStore<T>::RotateBack(const vTensor<T>& source, const vTensorArray2<double>& R) {
  using Ops = vTensorOpsElement<T>;
  if (source.data.get() == this) {
    const vTensor<T> copy(source);
    RotateBack(copy, R);
    return;
  }
  vTensorGen<T>* A = source.data.get();
  if (!A) QB_FATAL("(data == NULL)!\n");
  const vTensorKind kind = this->kind_;
  if (kind == vTensorKind::scalar) {
    at(0) = A->ref0();
    return;
  }
  this->setDimensions(A->getDimensions());
  const int rows = R.extent(0);
  const int n = std::max(dim(0), 0);
  switch (kind) {
  case vTensorKind::vector:
  case vTensorKind::symMatrix: {
    this->setValue(vTensorElement<T>::zero());
    if (rows < n)
      QB_FATAL("in RotateBack function, dimensions of rotation matrix and vector dont match");
    vtensor_detail::checkRotationRows(R, n, n);
    if (kind == vTensorKind::vector) {
      for (int i = 0; i < n; ++i) {
        T& r = at(i);
        Ops::setZero(r);
        for (int k = 0; k < n; ++k) Ops::addTerm(r, R(k)(i), A->ref1(k));
      }
      return;
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        T& r = this->ref2(i, j);
        Ops::setZero(r);
        for (int k = 0; k < n; ++k)
          for (int l = 0; l < n; ++l) Ops::addTerm(r, R(k)(i) * R(l)(j), A->ref2(k, l));
      }
    return;
  }
  case vTensorKind::matrix: {
    const int m = std::max(dim(1), 0);
    if (rows < n)
      QB_FATAL("in RotateBack function, dimensions of rotation matrix and vector dont match");
    if (n == m) {
      vtensor_detail::checkRotationRows(R, n, n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          T& r = this->ref2(i, j);
          Ops::setZero(r);
          for (int k = 0; k < n; ++k)
            for (int l = 0; l < n; ++l) Ops::addTerm(r, R(k)(i) * R(l)(j), A->ref2(k, l));
        }
      return;
    }
    if (n != 3) QB_FATAL("Invalid dimension for a nonsquare matrix\n");
    // Only the third row comes back, through the leading 2 x 2 block of R.
    this->setValue(vTensorElement<T>::zero());
    if (m == 1) {
      this->ref2(2, 0) = A->ref2(2, 0);
    } else if (m == 2) {
      vtensor_detail::checkRotationRows(R, 2, 2);
      for (int l = 0; l < 2; ++l) {
        T& r = this->ref2(2, l);
        for (int d = 0; d < 2; ++d) Ops::addTerm(r, R(d)(l), A->ref2(2, d));
      }
    }
    return;
  }
  default: {
    if (rows < n || dim(1) != dim(0) || dim(2) != dim(0))
      QB_FATAL("in RotateBack function, dimensions of rotation matrix and third order tensor dont match");
    vtensor_detail::checkRotationRows(R, n, n);
    auto component = [&](int i, int j, int k) {
      T& r = this->ref3(i, j, k);
      Ops::setZero(r);
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
          for (int c = 0; c < n; ++c)
            Ops::addTerm(r, R(a)(i) * R(b)(j) * R(c)(k), A->ref3(a, b, c));
    };
    // Zeroes one storage row (all its components) just before its components are summed.
    auto zeroStorageRow = [&](int row) {
      const int len = level_[1];
      for (int e = 0; e < len; ++e) at(row * len + e) = vTensorElement<T>::zero();
    };
    if (kind == vTensorKind::third) {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k < n; ++k) component(i, j, k);
    } else if (kind == vTensorKind::sym01) {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
          zeroStorageRow(packedPairIndex(i, j));
          for (int k = 0; k < n; ++k) component(i, j, k);
        }
    } else {
      for (int i = 0; i < n; ++i) {
        zeroStorageRow(i);
        for (int j = 0; j < n; ++j)
          for (int k = 0; k <= j; ++k) component(i, j, k);
      }
    }
    return;
  }
  }
}

template <class T>
void vTensorStore<T>::Reflect(vTensor<T>& target, const blitz::Array<int, 1>& s) {
  const vTensorKind kind = this->kind_;
  if (this->getOrder() == 3)
    QB_FATAL("this version of the function is not correct, should investigate how the reflection "
             "works!\n");
  if (target.data.get() == this) {
    vTensor<T> result;
    Reflect(result, s);
    target = std::move(result); // deletes this object: nothing may follow
    return;
  }
  target.setOrderType(this->getOrder(), vtensor_detail::tensorTypeOfKind(kind));
  if (kind == vTensorKind::scalar) {
    target.data->ref0() = at(0);
    return;
  }
  target.setDimensions(this->getDimensions());
  vTensorGen<T>* out = target.data.get();
  const int n = std::max(dim(0), 0);
  if (kind == vTensorKind::vector) {
    vtensor_detail::checkSignCount(s, n);
    for (int i = 0; i < n; ++i) out->ref1(i) = vTensorElement<T>::scaled(static_cast<double>(s(i)), at(i));
    return;
  }
  if (dim(0) != dim(1)) QB_FATAL("the dimensions for the Tensor do not match!\n");
  vtensor_detail::checkSignCount(s, n);
  // The second index changes sign at its value 0: a mirror normal to the first axis.
  for (int i = 0; i < n; ++i) {
    const int last = kind == vTensorKind::matrix ? n - 1 : i;
    for (int j = 0; j <= last; ++j) {
      const double factor = j == 0 ? static_cast<double>(s(i)) * (-1.0) : static_cast<double>(s(i));
      out->ref2(i, j) = vTensorElement<T>::scaled(factor, this->ref2(i, j));
    }
  }
}

}  // namespace qb
