// Member definitions of the tensor template. Include only in a source file that instantiates the
// template explicitly for one element type (see phytensor_double.cpp).
#pragma once

#include <initializer_list>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <blitz/array.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "common/blitzstorageusers.h"
#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "tensor/phytensor.h"

namespace qb {

// ---------------------------------------------------------------------------------------------------
// Element hooks for numbers. Other element types specialise vTensorElement with the same members.
template <class T>
struct vTensorElement {
  static T fromDouble(double v) {
    if constexpr (std::is_same_v<T, bool>) {
      return v != 0.0;
    } else if constexpr (std::is_integral_v<T>) {
      // Truncation toward zero; out-of-range values saturate instead of being undefined.
      if (std::isnan(v)) return T(0);
      if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
      if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
      return static_cast<T>(v);
    } else if constexpr (std::is_arithmetic_v<T>) {
      return static_cast<T>(v);
    } else {
      return T(v);
    }
  }
  static T zero() { return fromDouble(0.0); }
  static void addTo(T& a, const T& b) {
    if constexpr (std::is_same_v<T, bool>)
      a = a || b;
    else
      a += b;
  }
  static T scaled(double s, const T& a) {
    if constexpr (std::is_arithmetic_v<T>)
      return fromDouble(s * static_cast<double>(a));
    else
      return s * a;
  }
  static void write(std::ostream& out, const T& a) { out << a; }
  // False when the stream could not give a value.
  static bool read(std::istream& in, T& a) {
    in >> a;
    return !in.fail();
  }
  static const char* readFailureMessage() {
    if constexpr (std::is_same_v<T, bool>)
      return "invalid file format for reading bool\n";
    else if constexpr (std::is_integral_v<T>)
      return "invalid file format for reading integer\n";
    else
      return "invalid file format for reading double\n";
  }
};

namespace vtensor_detail {

// The element types whose values can be given as single tokens in the list and sparse forms.
template <class T>
constexpr bool isTokenNumber = std::is_same_v<T, double> || std::is_same_v<T, int> ||
                               std::is_same_v<T, long>;

template <class T>
bool tokenToNumber(const std::string& token, T& value) {
  if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int>) {
    return fromString(token, value);
  } else if constexpr (std::is_same_v<T, long>) {
    double d = 0;
    if (!fromString(token, d)) return false;
    value = static_cast<long>(d);
    return true;
  } else {
    (void)token;
    (void)value;
    return false;
  }
}

template <class T>
void readElement(std::istream& in, T& value) {
  if (!vTensorElement<T>::read(in, value)) QB_FATAL(vTensorElement<T>::readFailureMessage());
}

// A dimension array over three caller-owned entries, without allocating; for passing only.
inline vTensorDims dimsView(int (&entries)[3]) {
  return vTensorDims(entries, blitz::shape(3), blitz::neverDeleteData);
}

// A count or dimension read from text: an integer of 0 or more.
int readDimension(std::istream& in);
// Stops before anything is allocated when dimensions read from a text give more components than
// a reader takes from its input (the product is formed factor by factor, so nothing overflows).
void checkTextComponents(std::initializer_list<long long> factors);
void skipLabels(std::istream& in, int count);
// The next token through the comment-skipping reader; an unreadable token is fatal.
std::string nextToken(std::istream& in);

// ---------------------------------------------------------------------------------------------------
// Per-thread reuse of implementation objects and of small component buffers, so that a tensor made
// and dropped again and again (a temporary such as s * t) does not go to the allocator each time.
// A block kept here is one the allocator gave; a buffer is one of new T[count], so that a buffer
// handed out to blitz (which frees it with delete[]) can come from here too. Buffers handed out are
// never given back here: blitz owns them. Each thread keeps its own blocks and frees them when it
// ends; a block freed by a thread whose pool is already released goes back to the allocator.
// Under AddressSanitizer the kept blocks are poisoned, so a use after free is still reported.
template <class T>
constexpr bool pooledComponents =
    std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>;

// Element types whose buffers are kept too, each element brought back to its default state when
// the buffer is given back (restore), so that a buffer taken again looks as new T[count]() would.
// The element type that wants this specializes the trait where its tensors are instantiated.
template <class T>
struct vTensorRecycledElement {
  static constexpr bool value = false;
  static void restore(T&) {}
};

template <class T>
constexpr bool keptComponents = pooledComponents<T> || vTensorRecycledElement<T>::value;

// A stack of kept blocks: the first N in place, then a growing overflow that takes the most given
// back at once (a patch makes a few hundred tensors, frees them at its end and makes them again
// for the next one), up to `limit` in all. A thread that never keeps more than N never allocates
// for it. Zero-initialized and trivially destructible, as the pool is.
template <int N>
struct vTensorKeptStack {
  void* first[N];
  void** more;
  int size;
  int moreCapacity;
  // Keeps p when there is room or the overflow can grow within limit; false otherwise.
  bool push(void* p, int limit) {
    if (size < N) {
      first[size++] = p;
      return true;
    }
    if (size - N < moreCapacity) {
      more[size - N] = p;
      ++size;
      return true;
    }
    return pushGrowing(p, limit);
  }
  // Out of line: inlined, the rare growth made every give-back save and restore more registers.
  [[gnu::noinline]] bool pushGrowing(void* p, int limit) {
    const int k = size - N;
    if (size >= limit) return false;
    const int grown = std::min(limit - N, moreCapacity == 0 ? N : 4 * moreCapacity);
    void** larger = new (std::nothrow) void*[static_cast<std::size_t>(grown)];
    if (larger == nullptr) return false;
    std::copy(more, more + k, larger);
    delete[] more;
    more = larger;
    moreCapacity = grown;
    more[k] = p;
    ++size;
    return true;
  }
  void* pop() {
    --size;
    return size < N ? first[size] : more[size - N];
  }
  void* at(int i) const { return i < N ? first[i] : more[i - N]; }
  void release() {
    delete[] more;
    more = nullptr;
    size = moreCapacity = 0;
  }
};

template <class T>
struct vTensorPool {
  // Bounds of what one thread keeps: implementation objects, and buffers of each count from 1 to
  // kMaxCount components; the first ones of each are kept in place.
  static constexpr int kFirstObjects = 128;
  static constexpr int kObjects = 8192;
  static constexpr int kMaxCount = keptComponents<T> ? 64 : 0;
  static constexpr int kFirstBuffers = 16;
  static constexpr int kBuffers = 2048;
  vTensorKeptStack<kFirstObjects> objects;
  std::size_t objectBytes; // the size of every kept object
  vTensorKeptStack<kFirstBuffers> buffers[kMaxCount + 1];
  bool releaseArmed; // the release at thread end is registered
  bool released;     // the thread is ending: nothing more is kept
};

// Zero-initialized and trivially destructible: no guard on the way in.
template <class T>
inline vTensorPool<T>& threadPool() {
  static thread_local vTensorPool<T> pool;
  return pool;
}

inline void poisonKept(void* p, std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}
inline void unpoisonKept(void* p, std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

template <class T>
struct vTensorPoolRelease {
  ~vTensorPoolRelease() {
    vTensorPool<T>& pool = threadPool<T>();
    pool.released = true;
    for (int i = 0; i < pool.objects.size; ++i) {
      unpoisonKept(pool.objects.at(i), pool.objectBytes);
      ::operator delete(pool.objects.at(i));
    }
    pool.objects.release();
    for (int c = 1; c <= vTensorPool<T>::kMaxCount; ++c) {
      auto& kept = pool.buffers[c];
      for (int i = 0; i < kept.size; ++i) {
        T* p = static_cast<T*>(kept.at(i));
        unpoisonKept(p, sizeof(T) * c);
        delete[] p;
      }
      kept.release();
    }
  }
};

template <class T>
void armPoolRelease(vTensorPool<T>& pool) {
  static thread_local vTensorPoolRelease<T> release;
  (void)release;
  pool.releaseArmed = true;
}

// Objects of exactly objectBytes are kept; the seven classes all have that size.
template <class T>
void* takeObject(std::size_t bytes, std::size_t objectBytes) {
  vTensorPool<T>& pool = threadPool<T>();
  if (bytes == objectBytes && pool.objects.size > 0) {
    void* p = pool.objects.pop();
    unpoisonKept(p, bytes);
    return p;
  }
  return ::operator new(bytes);
}

template <class T>
void giveObject(void* p, std::size_t bytes, std::size_t objectBytes) {
  vTensorPool<T>& pool = threadPool<T>();
  if (bytes == objectBytes && !pool.released) {
    poisonKept(p, bytes);
    if (pool.objects.push(p, vTensorPool<T>::kObjects)) {
      if (!pool.releaseArmed) armPoolRelease(pool);
      pool.objectBytes = bytes;
      return;
    }
    unpoisonKept(p, bytes);
  }
  ::operator delete(p);
}

// A buffer of count > 0 components: zero when `zeroed`, else of unspecified values for numbers
// (other element types are always default-constructed).
template <class T>
T* takeComponents(int count, bool zeroed) {
  if constexpr (pooledComponents<T>) {
    vTensorPool<T>& pool = threadPool<T>();
    if (count <= vTensorPool<T>::kMaxCount && pool.buffers[count].size > 0) {
      T* p = static_cast<T*>(pool.buffers[count].pop());
      unpoisonKept(p, sizeof(T) * count);
      if (zeroed) std::fill(p, p + count, T());
      return p;
    }
    return zeroed ? new T[count]() : new T[count];
  } else if constexpr (vTensorRecycledElement<T>::value) {
    (void)zeroed;
    vTensorPool<T>& pool = threadPool<T>();
    if (count <= vTensorPool<T>::kMaxCount && pool.buffers[count].size > 0) {
      T* p = static_cast<T*>(pool.buffers[count].pop());
      unpoisonKept(p, sizeof(T) * count);
      return p;  // restored when it was given back
    }
    return new T[count]();
  } else {
    (void)zeroed;
    return new T[count]();
  }
}

template <class T>
void giveComponents(T* p, int count) {
  if (p == nullptr) return;
  if constexpr (keptComponents<T>) {
    vTensorPool<T>& pool = threadPool<T>();
    if (count > 0 && count <= vTensorPool<T>::kMaxCount && !pool.released) {
      if constexpr (!pooledComponents<T>)
        for (int i = 0; i < count; ++i) vTensorRecycledElement<T>::restore(p[i]);
      poisonKept(p, sizeof(T) * count);
      if (pool.buffers[count].push(p, vTensorPool<T>::kBuffers)) {
        if (!pool.releaseArmed) armPoolRelease(pool);
        return;
      }
      unpoisonKept(p, sizeof(T) * count);
    }
  }
  delete[] p;
}

} // namespace vtensor_detail

// ---------------------------------------------------------------------------------------------------
// Common storage of the seven classes: contiguous components in flat order, the dimension entries
// and the nested views handed out by asMatrix / as3rdOrder.
//
// A new implementation needs two blocks, itself and its component buffer, both taken from the
// thread's pool when it has one (see vTensorPool). The blitz arrays that share the components
// (asVector, the views of asMatrix / as3rdOrder) or the dimension entries (getDimensions) are made
// on first request, in a part of their own, and from then on own that memory by reference count, so
// arrays handed out keep it alive after the tensor is re-shaped or destroyed. Wrapping never moves
// the components: references into them stay valid.
template <class T>
class vTensorStore : public vTensorGen<T> {
public:
  static void* operator new(std::size_t bytes) {
    return vtensor_detail::takeObject<T>(bytes, sizeof(vTensorStore));
  }
  static void operator delete(void* p, std::size_t bytes) {
    vtensor_detail::giveObject<T>(p, bytes, sizeof(vTensorStore));
  }

  // The dimension entries become e0, e1, e2 and the storage follows them as setDimensions would
  // have it; the components are zero unless `zeroed` is false (then the caller writes them all).
  void setDimensionEntries(int e0, int e1, int e2, bool zeroed) {
    setDims(e0, e1, e2);
    applyDimensions(zeroed);
  }

  // A tensor that already has dimension entries d0, d1, d2 and components of its own alone is
  // zeroed in place: the state that restarting it and sizing it to those entries again leaves.
  // False, with nothing done, in any other case (numbers only).
  bool zeroIfSized(int d0, int d1, int d2) {
    if (!vtensor_detail::pooledComponents<T> || handed_ || storeShared_) return false;
    if (dim(0) != d0 || dim(1) != d1 || dim(2) != d2) return false;
    std::fill(base_, base_ + count_, T());
    return true;
  }

  // Back to the state of a new implementation of this class (no dimensions, no components; one
  // zero component for a scalar), keeping a buffer it owns alone for the next sizing. Arrays
  // handed out, and tensors that share the storage or the dimension entries, keep what they
  // hold and see no change.
  void restart() {
    if (handed_) {
      if (storeShared_) {
        // The handed-out array owns the buffer: it goes with the record.
        base_ = nullptr;
        capacity_ = 0;
        storeShared_ = false;
      }
      keepHandedOut(std::move(handed_));
      this->dimsData_ = dimsLocal_;
    }
    count_ = 0;
    level_[0] = level_[1] = level_[2] = 0;
    setDims(-1, -1, -1);
    if (this->kind_ == vTensorKind::scalar) {
      dimRef(0) = 1;
      reshape(1, 1);
    }
  }

protected:
  using Gen = vTensorGen<T>;
  using Gen::base_;
  using Gen::count_;
  using Gen::level_;

  vTensorStore(vTensorKind kind, const char* indexedName, const char* valuedName)
      : Gen(kind), indexedName_(indexedName), valuedName_(valuedName) {
    this->dimsData_ = dimsLocal_;
  }
  ~vTensorStore() override {
    if (!storeShared_) vtensor_detail::giveComponents(base_, capacity_);
    if (handed_) keepHandedOut(std::move(handed_));
  }
  vTensorStore(const vTensorStore&) = delete;
  vTensorStore& operator=(const vTensorStore&) = delete;

  // The arrays that share this implementation's memory, made on first request.
  struct HandedOut {
    // Empty until getDimensions shares the entries; then dimsData_ points into it.
    vTensorDims dims;
    // Empty until the storage array is handed out; then it owns base_.
    vTensorArray1<T> store;
    vTensorArray2<T> rows;
    vTensorArray3<T> planes;
  };
  HandedOut& handedOut() const {
    if (!handed_) handed_ = takeHandedOut();
    return *handed_;
  }

  // Per-thread spare records of handed-out arrays, so that tensors that share storage point after
  // point (the moves between a point's blocks) do not go to the allocator for them. A kept record
  // hands nothing out: its arrays are empty, except a dimension array that no one else holds,
  // which stays as room for the next tensor's entries (it is linked only by getDimensions).
  struct HandedPool {
    static constexpr int kKept = 128;
    HandedOut* kept[kKept];
    int count;
    bool releaseArmed;
    bool released;
  };
  struct HandedPoolRelease {
    ~HandedPoolRelease() {
      HandedPool& pool = handedPool();
      pool.released = true;
      for (int i = 0; i < pool.count; ++i) delete pool.kept[i];
      pool.count = 0;
    }
  };
  // Zero-initialized and trivially destructible: no guard on the way in.
  static HandedPool& handedPool() {
    static thread_local HandedPool pool;
    return pool;
  }
  static std::unique_ptr<HandedOut> takeHandedOut() {
    HandedPool& pool = handedPool();
    if (pool.count > 0) return std::unique_ptr<HandedOut>(pool.kept[--pool.count]);
    return std::make_unique<HandedOut>();
  }
  static void keepHandedOut(std::unique_ptr<HandedOut> h) {
    HandedPool& pool = handedPool();
    if (pool.released || pool.count >= HandedPool::kKept) return;
    h->store.free();
    h->rows.free();
    h->planes.free();
    if (storageUsers(h->dims) != 1) h->dims.free();
    if (!pool.releaseArmed) {
      static thread_local HandedPoolRelease release;
      (void)release;
      pool.releaseArmed = true;
    }
    pool.kept[pool.count++] = h.release();
  }

  int dimsLocal_[3] = {-1, -1, -1};
  mutable std::unique_ptr<HandedOut> handed_;
  bool storeShared_ = false;
  // Components the buffer at base_ holds (at least count_) while this implementation owns it
  // alone; a buffer kept from a larger size serves a smaller one. 0 once the storage is shared.
  int capacity_ = 0;
  const char* indexedName_;
  const char* valuedName_;

  // The storage that the class's setDimensions derives from the dimension entries.
  void applyDimensions(bool zeroed);

  int dim(int k) const { return this->dimsData_[k]; }
  int& dimRef(int k) { return this->dimsData_[k]; }
  void setDims(int d0, int d1, int d2) {
    dimRef(0) = d0;
    dimRef(1) = d1;
    dimRef(2) = d2;
  }

  // Copies the given entries (three at most; missing ones are -1).
  void copyDims(const vTensorDims& d) {
    const int n = d.extent(0);
    int e[3];
    for (int k = 0; k < 3; ++k) e[k] = k < n ? d(k) : -1;
    setDims(e[0], e[1], e[2]);
  }

  // Sizes the storage: `levels` used levels of the given lengths (negative lengths count as 0).
  // Storage whose levels already have these lengths keeps its values; otherwise the components
  // start anew (numbers zero, other elements default-constructed), as a resized nested level would
  // be. Numbers reuse a buffer this implementation owns alone when the new count fits in it; a
  // shared one is left to its other holders. With `zeroed` false, new number components are left
  // for the caller to write.
  void reshape(int levels, int l0, int l1 = 0, int l2 = 0, bool zeroed = true) {
    l0 = std::max(l0, 0);
    l1 = levels > 1 ? std::max(l1, 0) : 0;
    l2 = levels > 2 ? std::max(l2, 0) : 0;
    const int count = l0 * (levels > 1 ? l1 : 1) * (levels > 2 ? l2 : 1);
    if (l0 == level_[0] && l1 == level_[1] && l2 == level_[2] && count_ == count) return;
    if (vtensor_detail::pooledComponents<T> && !storeShared_ && count <= capacity_) {
      if (zeroed) std::fill(base_, base_ + count, T());
    } else {
      T* fresh = count > 0 ? vtensor_detail::takeComponents<T>(count, zeroed) : nullptr;
      if (storeShared_) {
        handed_->store.free(); // arrays handed out keep the old components
        storeShared_ = false;
      } else {
        vtensor_detail::giveComponents(base_, capacity_);
      }
      base_ = fresh;
      capacity_ = count;
    }
    count_ = count;
    level_[0] = l0;
    level_[1] = l1;
    level_[2] = l2;
  }

  // The blitz array over the components, sharing them (made on first request).
  vTensorArray1<T>& storageArray() {
    HandedOut& h = handedOut();
    if (!storeShared_ && count_ > 0) {
      h.store.reference(
          vTensorArray1<T>(base_, blitz::shape(count_), blitz::deleteDataWhenDone));
      storeShared_ = true;
    }
    return h.store;
  }

  T& at(int f) { return base_[f]; }
  const T& at(int f) const { return base_[f]; }

  // Views of rows of length level_[1] over the components.
  vTensorArray2<T>& twoLevelViews() {
    const int rows = level_[0], len = level_[1];
    vTensorArray1<T>& store = storageArray();
    vTensorArray2<T>& views = handed_->rows;
    if (views.extent(0) != rows) views.resize(rows);
    for (int a = 0; a < rows; ++a) {
      if (len > 0)
        views(a).reference(store(blitz::Range(a * len, a * len + len - 1)));
      else
        views(a).free();
    }
    return views;
  }

  void writeComponent(std::ostream& out, int f) const {
    vTensorElement<T>::write(out, at(f));
    out << "\t";
  }

  [[noreturn]] void fail(const char* name, const char* rest) const {
    QB_FATAL(std::string(name) + rest);
  }

public:
  T& asScalar() override { fail(valuedName_, " treated as scalar\n"); }
  vTensorArray1<T>& asVector() override { fail(valuedName_, " treated as vector\n"); }
  vTensorArray2<T>& asMatrix() override { fail(valuedName_, " treated as matrix\n"); }
  vTensorArray3<T>& as3rdOrder() override { fail(valuedName_, " treated as 3rd order tensor\n"); }
  void setValue(const T& value) override {
    for (int f = 0; f < count_; ++f) base_[f] = value;
  }
  void set3rdOrder(const vTensorArray3<T>&) override {
    fail(indexedName_, " cannot be set to a 3rd order tensor\n");
  }
  void setMatrix(const vTensorArray2<T>&) override { fail(indexedName_, " cannot be set to a matrix\n"); }
  void setVector(const vTensorArray1<T>&) override { fail(indexedName_, " cannot be set to a vector\n"); }
  void setScalar(const T&) override { fail(indexedName_, " cannot be set to a scalar\n"); }
  T valueAt(int flat) const override { return at(flat); }
  T& refAt(int flat) override {
    QB_DEBUG_CHECK(flat >= 0 && flat < count_, "tensor index out of range\n");
    return at(flat);
  }
  T valueAtWithIndices(int flat, indexTriple& out) const override {
    return const_cast<vTensorStore*>(this)->refAtWithIndices(flat, out);
  }
  T valueAtIndices(const indexTriple& index) const override {
    return const_cast<vTensorStore*>(this)->refAtIndices(index);
  }
  T& ref3(int, int, int) override { fail(indexedName_, " cannot be indexed as a 3rd order tensor\n"); }
  T& ref2(int, int) override { fail(indexedName_, " cannot be indexed as a matrix\n"); }
  T& ref1(int) override { fail(indexedName_, " cannot be indexed as a vector\n"); }
  T& ref0() override { fail(indexedName_, " cannot be indexed as a scalar\n"); }
  T& storageRef2(int, int) override { fail(indexedName_, " cannot be indexed as a matrix\n"); }
  T& storageRef1(int) override { fail(indexedName_, " cannot be indexed as a vector\n"); }
  double symmetryFactor(int) const override { return 1.0; }
  vTensorDims getDimensions() const override {
    vTensorDims& dims = handedOut().dims;
    // Linked once: from then on the entries live in the shared array. A kept record's own array
    // (see HandedPool) takes this tensor's entries when it is linked.
    if (dims.extent(0) != 3 || this->dimsData_ != dims.data()) {
      if (dims.extent(0) != 3) {
        vTensorDims shared(3);
        dims.reference(shared);
      }
      for (int k = 0; k < 3; ++k) dims(k) = dimsLocal_[k];
      this->dimsData_ = dims.data();
    }
    return dims;
  }
  int numComponents() const override { return Gen::componentCount(this->kind_, this->dimsData_); }
  // Components held only through base_ are this tensor's alone; once the storage array is out,
  // any array besides it (a view, another tensor's reference) counts as a sharer.
  bool sharesStorage() const override {
    return storeShared_ && handed_ && storageUsers(handed_->store) != 1;
  }
  // One definition for the seven classes, by kind (phytensor_ops.templates.h).
  void Transpose(const vTensor<T>& source) override;
  void setSymmetricPart(const vTensor<T>& source) override;
  void setAntiSymmetricPart(const vTensor<T>& source) override;
  void reference(const vTensor<T>& source) override;
  void Rotate(vTensor<T>& target, const vTensorArray2<double>& R) override;
  void RotateBack(const vTensor<T>& source, const vTensorArray2<double>& R) override;
  void Reflect(vTensor<T>& target, const blitz::Array<int, 1>& s) override;
};

// ---------------------------------------------------------------------------------------------------
template <class T>
class vTensor0 : public vTensorStore<T> {
  using S = vTensorStore<T>;
  using S::at;
  using S::dimRef;

public:
  vTensor0() : S(vTensorKind::scalar, "scalar-valeud tensor", "scalar-valued tensor") {
    dimRef(0) = 1;
    S::reshape(1, 1);
  }
  void print(std::ostream& out) const override {
    out << "0\t" << "tenFULL" << "\t" << std::endl;
    vTensorElement<T>::write(out, at(0));
    out << std::endl;
  }
  T& asScalar() override { return at(0); }
  vTensorArray1<T>& asVector() override { return S::storageArray(); }
  void read(std::istream&) override { QB_FATAL("vector valued tensor treated as symmetric tensor"); }
  void setScalar(const T& value) override { at(0) = value; }
  T valueAt(int) const override { return at(0); }
  T& refAt(int) override { return at(0); }
  T& refAtWithIndices(int, indexTriple& out) override {
    out = {0, 0, 0};
    return at(0);
  }
  T& refAtIndices(const indexTriple&) override { return at(0); }
  int flatIndexOf(const indexTriple&) const override { return 0; }
  T& ref0() override { return at(0); }
  T* lastIndexZeroPtr(int) override { return &at(0); }
  int numComponentsLastIndexZero() const override { return 1; }
  void setDimensions(const vTensorDims& d) override { S::copyDims(d); }
  void applyDims(bool) {}
  int getOrder() const override { return 0; }
};

template <class T>
class vTensor1 : public vTensorStore<T> {
  using S = vTensorStore<T>;
  using S::at;
  using S::dim;
  using S::dimRef;

public:
  vTensor1() : S(vTensorKind::vector, "vector-valeud tensor", "vector-valued tensor") {}
  void print(std::ostream& out) const override {
    out << "1\t" << "tenFULL" << "\t" << std::endl;
    out << dim(0) << std::endl;
    for (int i = 0; i < dim(0); ++i) S::writeComponent(out, i);
    out << std::endl;
  }
  vTensorArray1<T>& asVector() override { return S::storageArray(); }
  void read(std::istream& in) override {
    const int n = vtensor_detail::readDimension(in);
    vtensor_detail::checkTextComponents({n});
    vTensorDims d(3);
    d = n, -1, -1;
    setDimensions(d);
    for (int i = 0; i < n; ++i) vtensor_detail::readElement(in, at(i));
  }
  void setVector(const vTensorArray1<T>& source) override {
    const int n = source.extent(0);
    dimRef(0) = n;
    S::reshape(1, n);
    for (int i = 0; i < n; ++i) at(i) = source(i);
  }
  T& refAtWithIndices(int flat, indexTriple& out) override {
    out[0] = flat;
    return at(flat);
  }
  T& refAtIndices(const indexTriple& index) override { return at(index[0]); }
  int flatIndexOf(const indexTriple& index) const override { return index[0]; }
  T& ref1(int i) override { return at(i); }
  T* lastIndexZeroPtr(int) override { return this->base_; }
  int numComponentsLastIndexZero() const override { return 1; }
  T& storageRef1(int a) override { return at(a); }
  void setDimensions(const vTensorDims& d) override {
    S::copyDims(d);
    applyDims(true);
  }
  void applyDims(bool zeroed) { S::reshape(1, dim(0), 0, 0, zeroed); }
  int getOrder() const override { return 1; }
};

template <class T>
class vTensor2 : public vTensorStore<T> {
  using S = vTensorStore<T>;
  using S::at;
  using S::dim;
  using S::dimRef;
  using S::level_;

public:
  vTensor2() : S(vTensorKind::matrix, "matrix-valeud tensor", "matrix-valued tensor") {}
  void print(std::ostream& out) const override {
    out << "2\t" << "tenFULL" << "\t" << std::endl;
    out << dim(0) << "\t" << dim(1) << std::endl;
    for (int i = 0; i < dim(0); ++i) {
      out << "I\t" << i << "\n";
      for (int j = 0; j < dim(1); ++j) S::writeComponent(out, i * level_[1] + j);
      out << std::endl;
    }
  }
  vTensorArray2<T>& asMatrix() override { return S::twoLevelViews(); }
  void read(std::istream& in) override {
    const int n = vtensor_detail::readDimension(in);
    const int m = vtensor_detail::readDimension(in);
    vtensor_detail::checkTextComponents({n, m});
    vTensorDims d(3);
    d = n, m, -1;
    setDimensions(d);
    for (int i = 0; i < n; ++i) {
      vtensor_detail::skipLabels(in, 2);
      for (int j = 0; j < m; ++j) vtensor_detail::readElement(in, at(i * m + j));
    }
  }
  void setMatrix(const vTensorArray2<T>& source) override {
    const int n = source.extent(0);
    const int m = n > 0 ? source(0).extent(0) : 0;
    for (int i = 0; i < n; ++i)
      QB_CHECK(source(i).extent(0) == m, "source array does not fit the tensor shape\n");
    dimRef(0) = n;
    dimRef(1) = m;
    S::reshape(2, n, m);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) at(i * m + j) = source(i)(j);
  }
  T& refAtWithIndices(int flat, indexTriple& out) override {
    const int m = dim(1);
    QB_DEBUG_CHECK(m > 0, "tensor index out of range\n");
    out[0] = flat / m;
    out[1] = flat % m;
    return at(flat);
  }
  T& refAtIndices(const indexTriple& index) override { return ref2(index[0], index[1]); }
  int flatIndexOf(const indexTriple& index) const override { return dim(1) * index[0] + index[1]; }
  T& ref2(int i, int j) override {
    QB_DEBUG_CHECK(i >= 0 && i < level_[0] && j >= 0 && j < level_[1], "tensor index out of range\n");
    return at(i * level_[1] + j);
  }
  T* lastIndexZeroPtr(int a) override { return &at(a * level_[1]); }
  int numComponentsLastIndexZero() const override { return dim(0); }
  T& storageRef2(int a, int b) override { return ref2(a, b); }
  void setDimensions(const vTensorDims& d) override {
    S::copyDims(d);
    applyDims(true);
  }
  void applyDims(bool zeroed) {
    if (dimRef(1) == -1) dimRef(1) = dimRef(0);
    S::reshape(2, dim(0), dim(1), 0, zeroed);
  }
  int getOrder() const override { return 2; }
};

template <class T>
class vTensor3 : public vTensorStore<T> {
  using S = vTensorStore<T>;
  using S::at;
  using S::dim;
  using S::dimRef;
  using S::level_;
  int index(int i, int j, int k) const { return (i * level_[1] + j) * level_[2] + k; }

public:
  vTensor3() : S(vTensorKind::third, "3rd order tensor-valeud tensor", "3rd order tensor-valued tensor") {}
  void print(std::ostream& out) const override {
    out << "3\t" << "tenFULL" << "\t" << std::endl;
    out << dim(0) << "\t" << dim(1) << "\t" << dim(2) << "\t" << std::endl;
    for (int i = 0; i < dim(0); ++i) {
      out << "I0\t" << i << "\t";
      for (int j = 0; j < dim(1); ++j) {
        out << "I1\t" << j << std::endl;
        for (int k = 0; k < dim(2); ++k) S::writeComponent(out, index(i, j, k));
        out << std::endl;
      }
    }
  }
  vTensorArray3<T>& as3rdOrder() override {
    const int n = level_[0], m = level_[1], k = level_[2];
    vTensorArray1<T>& store = S::storageArray();
    vTensorArray3<T>& planes = this->handed_->planes;
    if (planes.extent(0) != n) planes.resize(n);
    for (int i = 0; i < n; ++i) {
      if (planes(i).extent(0) != m) planes(i).resize(m);
      for (int j = 0; j < m; ++j) {
        const int lo = index(i, j, 0);
        if (k > 0)
          planes(i)(j).reference(store(blitz::Range(lo, lo + k - 1)));
        else
          planes(i)(j).free();
      }
    }
    return planes;
  }
  void read(std::istream& in) override {
    const int n = vtensor_detail::readDimension(in);
    const int m = vtensor_detail::readDimension(in);
    const int k = vtensor_detail::readDimension(in);
    vtensor_detail::checkTextComponents({n, m, k});
    vTensorDims d(3);
    d = n, m, k;
    setDimensions(d);
    for (int i = 0; i < n; ++i) {
      vtensor_detail::skipLabels(in, 2);
      for (int j = 0; j < m; ++j) {
        vtensor_detail::skipLabels(in, 2);
        for (int l = 0; l < k; ++l) vtensor_detail::readElement(in, at(index(i, j, l)));
      }
    }
  }
  void set3rdOrder(const vTensorArray3<T>& source) override {
    const int n = source.extent(0);
    const int m = n > 0 ? source(0).extent(0) : 0;
    const int k = m > 0 ? source(0)(0).extent(0) : 0;
    for (int i = 0; i < n; ++i) {
      QB_CHECK(source(i).extent(0) == m, "source array does not fit the tensor shape\n");
      for (int j = 0; j < m; ++j)
        QB_CHECK(source(i)(j).extent(0) == k, "source array does not fit the tensor shape\n");
    }
    S::setDims(n, m, k);
    S::reshape(3, n, m, k);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j)
        for (int l = 0; l < k; ++l) at(index(i, j, l)) = source(i)(j)(l);
  }
  T& refAtWithIndices(int flat, indexTriple& out) override {
    const int m = dim(1), k = dim(2);
    QB_DEBUG_CHECK(m > 0 && k > 0, "tensor index out of range\n");
    out[0] = flat / (m * k);
    out[1] = (flat % (m * k)) / k;
    out[2] = flat - k * (m * out[0] + out[1]);
    return at(flat);
  }
  T& refAtIndices(const indexTriple& t) override { return ref3(t[0], t[1], t[2]); }
  int flatIndexOf(const indexTriple& t) const override {
    return (dim(1) * t[0] + t[1]) * dim(2) + t[2];
  }
  T& ref3(int i, int j, int k) override {
    QB_DEBUG_CHECK(i >= 0 && i < level_[0] && j >= 0 && j < level_[1] && k >= 0 && k < level_[2],
                   "tensor index out of range\n");
    return at(index(i, j, k));
  }
  T* lastIndexZeroPtr(int a) override { return &at(a * level_[2]); }
  int numComponentsLastIndexZero() const override { return dim(0) * dim(1); }
  void setDimensions(const vTensorDims& d) override {
    S::copyDims(d);
    applyDims(true);
  }
  void applyDims(bool zeroed) {
    if (dimRef(1) == -1) dimRef(1) = dimRef(0);
    if (dimRef(2) == -1) dimRef(2) = dimRef(1);
    S::reshape(3, dim(0), dim(1), dim(2), zeroed);
  }
  int getOrder() const override { return 3; }
};

// ---------------------------------------------------------------------------------------------------
// Packed symmetric storage.
template <class T>
class vSTensor2 : public vTensorStore<T> {
  using S = vTensorStore<T>;
  using S::at;
  using S::dim;
  using S::dimRef;
  using S::level_;

public:
  vSTensor2() : S(vTensorKind::symMatrix, "matrix-valeud tensor", "matrix-valued tensor") {}
  void print(std::ostream& out) const override {
    out << "2\t" << "tenSYM" << "\t" << std::endl;
    out << dim(0) << "\t" << std::endl;
    for (int i = 0; i < dim(0); ++i) {
      out << "I\t" << i << std::endl;
      for (int j = 0; j <= i; ++j) S::writeComponent(out, packedPairIndex(i, j));
      out << std::endl;
    }
  }
  vTensorArray1<T>& asVector() override { return S::storageArray(); }
  vTensorArray2<T>& asMatrix() override {
    QB_FATAL("vector-valued symmetric 2nd order tensor treated as 2nd order tensor\n");
  }
  vTensorArray3<T>& as3rdOrder() override {
    QB_FATAL("vector-valued symmetric 2nd order tensor treated as 3rd order tensor\n");
  }
  void read(std::istream& in) override {
    const int n = vtensor_detail::readDimension(in);
    vtensor_detail::checkTextComponents({n, n});
    vTensorDims d(3);
    d = n, n, -1;
    setDimensions(d);
    int next = 0;
    for (int i = 0; i < n; ++i) {
      vtensor_detail::skipLabels(in, 2);
      for (int j = 0; j <= i; ++j) vtensor_detail::readElement(in, at(next++));
    }
  }
  void setMatrix(const vTensorArray2<T>& source) override {
    const int n = source.extent(0);
    for (int j = 0; j < n; ++j)
      QB_CHECK(source(j).extent(0) >= j + 1, "source array does not fit the tensor shape\n");
    S::reshape(1, n * (n + 1) / 2);
    int next = 0;
    for (int j = 0; j < n; ++j)
      for (int k = 0; k <= j; ++k) at(next++) = source(j)(k);
    dimRef(0) = n;
    dimRef(1) = n;
  }
  void setVector(const vTensorArray1<T>&) override {
    QB_FATAL("Symmetric 2nd order tensor cannot be set to a vector\n");
  }
  T& refAtWithIndices(int flat, indexTriple& out) override {
    unpackPairIndex(flat, dim(0), out[0], out[1]);
    return at(flat);
  }
  T& refAtIndices(const indexTriple& t) override { return ref2(t[0], t[1]); }
  int flatIndexOf(const indexTriple& t) const override { return packedPairIndex(t[0], t[1]); }
  T& ref2(int i, int j) override {
    QB_DEBUG_CHECK(i >= 0 && j >= 0 && packedPairIndex(i, j) < level_[0],
                   "tensor index out of range\n");
    return at(packedPairIndex(i, j));
  }
  T& ref1(int) override { QB_FATAL("Symmetric 2nd order tensor cannot be indexed as a vector\n"); }
  T* lastIndexZeroPtr(int a) override { return &ref2(a, 0); }
  int numComponentsLastIndexZero() const override { return dim(0); }
  T& storageRef2(int a, int b) override { return ref2(a, b); }
  T& storageRef1(int a) override { return at(a); }
  double symmetryFactor(int flat) const override { return packedPairSymmetryFactor(flat); }
  void setDimensions(const vTensorDims& d) override {
    S::copyDims(d);
    applyDims(true);
  }
  void applyDims(bool zeroed) {
    if (dimRef(1) == -1) dimRef(1) = dimRef(0);
    const int n = std::max(dim(0), 0);
    S::reshape(1, n * (n + 1) / 2, 0, 0, zeroed);
  }
  int getOrder() const override { return 2; }
};

template <class T>
class vS01Tensor3 : public vTensorStore<T> {
  using S = vTensorStore<T>;
  using S::at;
  using S::dim;
  using S::dimRef;
  using S::level_;
  int index(int i, int j, int k) const { return packedPairIndex(i, j) * level_[1] + k; }

public:
  vS01Tensor3()
      : S(vTensorKind::sym01, "3rd order tensor-valeud tensor", "3rd order tensor-valued tensor") {}
  void print(std::ostream& out) const override {
    out << "3\t" << "tenSYM01" << "\t";
    out << dim(0) << "\t" << dim(2) << "\t" << std::endl;
    for (int i = 0; i < dim(0); ++i) {
      out << "I0\t" << i << std::endl;
      for (int j = 0; j <= i; ++j) {
        out << "I1\t" << j << std::endl;
        for (int k = 0; k < dim(2); ++k) S::writeComponent(out, index(i, j, k));
        out << std::endl;
      }
    }
  }
  vTensorArray2<T>& asMatrix() override { return S::twoLevelViews(); }
  vTensorArray3<T>& as3rdOrder() override {
    QB_FATAL("3rd order Symmetric tensor-valeud tensor cannot be set to a matrix\n");
  }
  void read(std::istream& in) override {
    const int n = vtensor_detail::readDimension(in);
    const int m = vtensor_detail::readDimension(in);
    vtensor_detail::checkTextComponents({n, n, m});
    vTensorDims d(3);
    d = n, n, m;
    setDimensions(d);
    int next = 0;
    for (int i = 0; i < n; ++i) {
      vtensor_detail::skipLabels(in, 2);
      for (int j = 0; j <= i; ++j) {
        vtensor_detail::skipLabels(in, 2);
        for (int k = 0; k < m; ++k) vtensor_detail::readElement(in, at(next++));
      }
    }
  }
  void set3rdOrder(const vTensorArray3<T>& source) override {
    const int n = source.extent(0);
    const int m = n > 0 && source(0).extent(0) > 0 ? source(0)(0).extent(0) : 0;
    for (int j = 0; j < n; ++j) {
      QB_CHECK(source(j).extent(0) >= j + 1, "source array does not fit the tensor shape\n");
      for (int k = 0; k <= j; ++k)
        QB_CHECK(source(j)(k).extent(0) >= m, "source array does not fit the tensor shape\n");
    }
    S::reshape(2, n * (n + 1) / 2, m);
    int next = 0;
    for (int j = 0; j < n; ++j)
      for (int k = 0; k <= j; ++k)
        for (int l = 0; l < m; ++l) at(next++) = source(j)(k)(l);
    S::setDims(n, n, m);
  }
  T& refAtWithIndices(int flat, indexTriple& out) override {
    const int m = dim(2);
    QB_DEBUG_CHECK(m > 0, "tensor index out of range\n");
    unpackPairIndex(flat / m, dim(0), out[0], out[1]);
    out[2] = flat % m;
    return at(flat);
  }
  T& refAtIndices(const indexTriple& t) override { return ref3(t[0], t[1], t[2]); }
  int flatIndexOf(const indexTriple&) const override { QB_FATAL("revise this function\n"); }
  T& ref3(int i, int j, int k) override {
    QB_DEBUG_CHECK(i >= 0 && j >= 0 && packedPairIndex(i, j) < level_[0] && k >= 0 && k < level_[1],
                   "tensor index out of range\n");
    return at(index(i, j, k));
  }
  T* lastIndexZeroPtr(int a) override { return &at(a * level_[1]); }
  int numComponentsLastIndexZero() const override { return dim(0) * (dim(0) + 1) / 2; }
  T& storageRef2(int a, int b) override { return at(a * level_[1] + b); }
  double symmetryFactor(int flat) const override {
    QB_DEBUG_CHECK(dim(2) > 0, "tensor index out of range\n");
    return packedPairSymmetryFactor(flat / dim(2));
  }
  void setDimensions(const vTensorDims& d) override {
    S::copyDims(d);
    applyDims(true);
  }
  void applyDims(bool zeroed) {
    if (dimRef(1) == -1) dimRef(1) = dimRef(0);
    if (dimRef(2) == -1) dimRef(2) = dimRef(1);
    const int n = std::max(dim(0), 0);
    S::reshape(2, n * (n + 1) / 2, dim(2), 0, zeroed);
  }
  int getOrder() const override { return 3; }
};

template <class T>
class vS12Tensor3 : public vTensorStore<T> {
  using S = vTensorStore<T>;
  using S::at;
  using S::dim;
  using S::dimRef;
  using S::level_;
  int index(int i, int j, int k) const { return i * level_[1] + packedPairIndex(j, k); }

public:
  vS12Tensor3()
      : S(vTensorKind::sym12, "3rd order tensor-valeud tensor", "3rd order tensor-valued tensor") {}
  void print(std::ostream& out) const override {
    out << "3\t" << "tenSYM12" << "\t" << std::endl;
    out << dim(0) << "\t" << dim(1) << std::endl;
    for (int i = 0; i < dim(0); ++i) {
      out << "I0\t" << i << "\t";
      for (int j = 0; j < dim(1); ++j) {
        out << "I1\t" << j << std::endl;
        for (int k = 0; k <= j; ++k) S::writeComponent(out, index(i, j, k));
        out << std::endl;
      }
    }
  }
  vTensorArray2<T>& asMatrix() override { return S::twoLevelViews(); }
  vTensorArray3<T>& as3rdOrder() override {
    QB_FATAL("3rd order Symmetric tensor-valued tensor treated as matrix\n");
  }
  void read(std::istream& in) override {
    const int n = vtensor_detail::readDimension(in);
    const int m = vtensor_detail::readDimension(in);
    vtensor_detail::checkTextComponents({n, m, m});
    vTensorDims d(3);
    d = n, m, m;
    setDimensions(d);
    int next = 0;
    for (int i = 0; i < n; ++i) {
      vtensor_detail::skipLabels(in, 2);
      for (int j = 0; j < m; ++j) {
        vtensor_detail::skipLabels(in, 2);
        for (int k = 0; k <= j; ++k) vtensor_detail::readElement(in, at(next++));
      }
    }
  }
  void set3rdOrder(const vTensorArray3<T>& source) override {
    const int n = source.extent(0);
    const int m = n > 0 ? source(0).extent(0) : 0;
    for (int i = 0; i < n; ++i) {
      QB_CHECK(source(i).extent(0) >= m, "source array does not fit the tensor shape\n");
      for (int k = 0; k < m; ++k)
        QB_CHECK(source(i)(k).extent(0) >= k + 1, "source array does not fit the tensor shape\n");
    }
    S::reshape(2, n, m * (m + 1) / 2);
    int next = 0;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < m; ++k)
        for (int l = 0; l <= k; ++l) at(next++) = source(i)(k)(l);
    S::setDims(n, m, m);
  }
  T& refAtWithIndices(int flat, indexTriple& out) override {
    const int q = dim(1) * (dim(1) + 1) / 2;
    QB_DEBUG_CHECK(q > 0, "tensor index out of range\n");
    out[0] = flat / q;
    unpackPairIndex(flat % q, dim(2), out[1], out[2]);
    return at(flat);
  }
  T& refAtIndices(const indexTriple& t) override { return ref3(t[0], t[1], t[2]); }
  int flatIndexOf(const indexTriple&) const override { QB_FATAL("revise this function\n"); }
  T& ref3(int i, int j, int k) override {
    QB_DEBUG_CHECK(i >= 0 && i < level_[0] && j >= 0 && k >= 0 && packedPairIndex(j, k) < level_[1],
                   "tensor index out of range\n");
    return at(index(i, j, k));
  }
  T* lastIndexZeroPtr(int a) override {
    const int n = dim(1);
    return &ref3(a / n, a % n, 0);
  }
  int numComponentsLastIndexZero() const override { return dim(0) * dim(1); }
  T& storageRef2(int a, int b) override { return at(a * level_[1] + b); }
  double symmetryFactor(int flat) const override {
    const int q = dim(2) * (dim(2) + 1) / 2;
    QB_DEBUG_CHECK(q > 0, "tensor index out of range\n");
    return packedPairSymmetryFactor(flat % q);
  }
  void setDimensions(const vTensorDims& d) override {
    S::copyDims(d);
    applyDims(true);
  }
  void applyDims(bool zeroed) {
    if (dimRef(1) == -1) dimRef(1) = dimRef(0);
    if (dimRef(2) == -1) dimRef(2) = dimRef(1);
    const int n = std::max(dim(1), 0);
    S::reshape(2, dim(0), n * (n + 1) / 2, 0, zeroed);
  }
  int getOrder() const override { return 3; }
};

template <class T>
void vTensorStore<T>::applyDimensions(bool zeroed) {
  switch (this->kind_) {
  case vTensorKind::scalar: static_cast<vTensor0<T>*>(this)->applyDims(zeroed); break;
  case vTensorKind::vector: static_cast<vTensor1<T>*>(this)->applyDims(zeroed); break;
  case vTensorKind::matrix: static_cast<vTensor2<T>*>(this)->applyDims(zeroed); break;
  case vTensorKind::symMatrix: static_cast<vSTensor2<T>*>(this)->applyDims(zeroed); break;
  case vTensorKind::third: static_cast<vTensor3<T>*>(this)->applyDims(zeroed); break;
  case vTensorKind::sym01: static_cast<vS01Tensor3<T>*>(this)->applyDims(zeroed); break;
  case vTensorKind::sym12: static_cast<vS12Tensor3<T>*>(this)->applyDims(zeroed); break;
  }
}

namespace vtensor_detail {
inline int orderOfKind(vTensorKind kind) {
  switch (kind) {
  case vTensorKind::scalar: return 0;
  case vTensorKind::vector: return 1;
  case vTensorKind::matrix:
  case vTensorKind::symMatrix: return 2;
  default: return 3;
  }
}

// Components f >= from of a buffer taken without zeroing become zero, as new storage has them.
template <class T>
void zeroFrom(T* dst, int from, int count) {
  if constexpr (pooledComponents<T>)
    for (int f = from; f < count; ++f) dst[f] = T();
  else
    (void)dst, (void)from, (void)count; // made default-constructed already
}
} // namespace vtensor_detail

// ---------------------------------------------------------------------------------------------------
// The handle.
template <class T>
vTensor<T>::vTensor(const vTensor& other) {
  *this = other;
}

template <class T>
void vTensor<T>::adoptShapeOf(const vTensor& source, bool zeroed) {
  const vTensorGen<T>* g = source.data.get();
  setOrderType(vtensor_detail::orderOfKind(g->kind()), source.tensorType);
  const int* e = g->dimensionEntries();
  static_cast<vTensorStore<T>*>(data.get())->setDimensionEntries(e[0], e[1], e[2], zeroed);
}

template <class T>
void vTensor<T>::typedAccessFails(int order, int i, int j, int k) const {
  // The class's own typed access reports the error (and does not return for these classes).
  switch (order) {
  case 0: data->ref0(); break;
  case 1: data->ref1(i); break;
  case 2: data->ref2(i, j); break;
  default: data->ref3(i, j, k); break;
  }
  QB_FATAL("tensor cannot be indexed with this order\n");
}

template <class T>
void vTensor<T>::flatAccessOnEmpty() const {
  QB_FATAL("tensor size, type, ... should be specified before numComponentsLastIndexZero!\n");
}

template <class T>
void vTensor<T>::numComponentsOnEmpty() const {
  QB_FATAL("tensor size, type, ... should be specified before getting numComponents!\n");
}

template <class T>
void vTensor<T>::clear() {
  data.reset();
  tensorType = tenFULL;
}

namespace vtensor_detail {
// The class of a tensor of order 0..3 and storage type `type`.
inline vTensorKind kindOfOrder(int order, tTensorType type) {
  switch (order) {
  case 0: return vTensorKind::scalar;
  case 1: return vTensorKind::vector;
  case 2: return type == tenFULL ? vTensorKind::matrix : vTensorKind::symMatrix;
  default:
    return type == tenFULL    ? vTensorKind::third
           : type == tenSYM01 ? vTensorKind::sym01
                              : vTensorKind::sym12;
  }
}
} // namespace vtensor_detail

template <class T>
void vTensor<T>::setOrderType(int order, tTensorType type) {
  if (order < 0 || order > 3) {
    data.reset();
    tensorType = type;
    QB_FATAL("wrong tensor order\n");
  }
  const vTensorKind kind = vtensor_detail::kindOfOrder(order, type);
  tensorType = type;
  // A tensor refilled with the class it has keeps its implementation and its buffer.
  if (data && data->kind() == kind) {
    static_cast<vTensorStore<T>*>(data.get())->restart();
    return;
  }
  data.reset();
  switch (kind) {
  case vTensorKind::scalar: data = std::make_unique<vTensor0<T>>(); break;
  case vTensorKind::vector: data = std::make_unique<vTensor1<T>>(); break;
  case vTensorKind::matrix: data = std::make_unique<vTensor2<T>>(); break;
  case vTensorKind::symMatrix: data = std::make_unique<vSTensor2<T>>(); break;
  case vTensorKind::third: data = std::make_unique<vTensor3<T>>(); break;
  case vTensorKind::sym01: data = std::make_unique<vS01Tensor3<T>>(); break;
  case vTensorKind::sym12: data = std::make_unique<vS12Tensor3<T>>(); break;
  }
}

template <class T>
void vTensor<T>::setOrderDimType(int order, int dim, tTensorType type) {
  // The usual call refills a tensor of this shape: zeroing it is all that restarting and sizing
  // it would do.
  if (data && order >= 1 && order <= 3 && dim >= 0 && tensorType == type &&
      data->kind() == vtensor_detail::kindOfOrder(order, type)) {
    const int e1 = order >= 2 ? dim : -1, e2 = order >= 3 ? dim : -1;
    if (static_cast<vTensorStore<T>*>(data.get())->zeroIfSized(dim, e1, e2)) return;
  }
  setOrderType(order, type);
  if (order > 0) {
    int d[3];
    for (int k = 0; k < 3; ++k) d[k] = k < order ? dim : -1;
    setDimensions(vtensor_detail::dimsView(d));
  }
}

template <class T>
void vTensor<T>::setDimensions(const vTensorDims& dims) {
  if (!data) QB_FATAL("tensor size, type, ... should be specified before setting dimensions!\n");
  data->setDimensions(dims);
}

template <class T>
void vTensor<T>::setAllDimensions(int n) {
  const int order = getOrder();
  if (order == 0) return;
  int d[3];
  for (int k = 0; k < 3; ++k) d[k] = k < order ? n : -1;
  setDimensions(vtensor_detail::dimsView(d));
}

template <class T>
void vTensor<T>::setShapeLike(const vTensor& other) {
  if (data) return;
  if (!other.data) QB_FATAL("(data == NULL)!\n");
  adoptShapeOf(other, true);
}

template <class T>
void vTensor<T>::setScaled(const vTensor& source, double x) {
  if (!source.data) QB_FATAL("setScaled of an empty tensor\n");
  if (this == &source) {
    T* dst = data->components();
    const int n = data->storedCount();
    for (int f = 0; f < n; ++f) dst[f] = vTensorElement<T>::scaled(x, dst[f]);
    return;
  }
  // New storage: the old one may be shared with another entry that must not change.
  clear();
  adoptShapeOf(source, false);
  T* dst = data->components();
  const T* from = source.data->components();
  const int count = data->storedCount();
  const int n = std::min(count, source.data->storedCount());
  for (int f = 0; f < n; ++f) dst[f] = vTensorElement<T>::scaled(x, from[f]);
  vtensor_detail::zeroFrom(dst, n, count);
}

template <class T>
void vTensor<T>::setLinearCombination(const std::vector<const vTensor*>& tensors,
                                      const std::vector<double>& coefficients) {
  const std::size_t used = coefficients.size();
  if (used == 0) return;
  if (tensors.size() < used)
    QB_FATAL(std::to_string(used) + " coefficients for " + std::to_string(tensors.size()) +
             " tensors in a linear combination\n");
  for (std::size_t i = 0; i < used; ++i) {
    if (tensors[i] == this) {
      // The sum reads this tensor after zeroing it: form it in a copy.
      vTensor sum;
      sum.setLinearCombination(tensors, coefficients);
      *this = sum;
      return;
    }
    if (tensors[i] == nullptr || !tensors[i]->data)
      QB_FATAL("term " + std::to_string(i) + " of a linear combination is an empty tensor\n");
  }
  if (!data) adoptShapeOf(*tensors[0], false);
  T* dst = data->components();
  const int n = data->storedCount();
  for (int f = 0; f < n; ++f) dst[f] = vTensorElement<T>::zero();
  for (std::size_t i = 0; i < used; ++i) {
    const vTensorGen<T>* g = tensors[i]->data.get();
    if (g->storedCount() != n)
      QB_FATAL("term " + std::to_string(i) + " of a linear combination holds " +
               std::to_string(g->storedCount()) + " components, the result " + std::to_string(n) +
               "\n");
    const T* from = g->components();
    const double c = coefficients[i];
    for (int f = 0; f < n; ++f) vTensorElement<T>::addTo(dst[f], vTensorElement<T>::scaled(c, from[f]));
  }
}

template <class T>
void vTensor<T>::assignValues(const vTensor& source) {
  const vTensorGen<T>* s = source.data.get();
  if (s == nullptr) QB_FATAL("assignValues from an empty tensor\n");
  if (this == &source) return;
  vTensorGen<T>* g = data.get();
  bool same = g != nullptr && g->kind() == s->kind() && tensorType == source.tensorType &&
              g->storedCount() == s->storedCount();
  for (int k = 0; same && k < 3; ++k) same = g->dimensionEntries()[k] == s->dimensionEntries()[k];
  if (!same) {
    *this = source;
    return;
  }
  T* dst = g->components();
  const T* from = s->components();
  const int n = s->storedCount();
  for (int f = 0; f < n; ++f) dst[f] = from[f];
}

template <class T>
void vTensor<T>::setDXShape(int orderBase, tTensorType baseType, const vTensorDims& baseDims,
                            int nDX) {
  clear();
  tTensorType type = tenFULL;
  if (baseType == tenFULL)
    type = tenFULL;
  else if (baseType == tenSYM)
    type = tenSYM01;
  else
    QB_FATAL("the base tensor order is 2 and DX of the tensor is order, which cannot be formed!\n");
  setOrderType(orderBase + 1, type);
  int entries[3] = {-1, -1, -1};
  vTensorDims d = vtensor_detail::dimsView(entries);
  makeDXDimensions(d, baseDims, orderBase, nDX);
  setDimensions(d);
}

template <class T>
void setShapeLike(const vTensor<T>& source, vTensor<T>& target) {
  target.setShapeLike(source);
}

template <class T>
bool vTensor<T>::sameShape(const vTensor& other) const {
  if (!data || !other.data) return false;
  // The class fixes the order, so equal classes or equal orders of different classes decide it.
  if (tensorType != other.tensorType) return false;
  if (data->kind() != other.data->kind() && data->getOrder() != other.data->getOrder()) return false;
  const int* a = data->dimensionEntries();
  const int* b = other.data->dimensionEntries();
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

template <class T>
int vTensor<T>::getOrder() const {
  if (!data) QB_FATAL("(data == NULL)!\n");
  return data->getOrder();
}

template <class T>
int vTensor<T>::numComponentsLastIndexZero() const {
  if (!data) QB_FATAL("tensor size, type, ... should be specified before numComponentsLastIndexZero!\n");
  return data->numComponentsLastIndexZero();
}

template <class T>
void vTensor<T>::setValue(const T& value) {
  if (!data) QB_FATAL("tensor size, type, ... should be specified before setting value!\n");
  data->setValue(value);
}

// Copies run over the stored components, which for a sized tensor are exactly numComponents; a
// tensor whose dimensions were never set stores none, so nothing is read or written out of range.
template <class T>
vTensor<T>& vTensor<T>::operator=(const vTensor& src) {
  if (this == &src) return *this;
  if (!src.data) {
    clear();
    return *this;
  }
  // Takes src's class and dimensions, keeping this tensor's buffer when it owns it alone.
  adoptShapeOf(src, false);
  const int count = data->storedCount();
  const int n = std::min(count, src.data->storedCount());
  T* dst = data->components();
  const T* from = src.data->components();
  vtensor_detail::forEachFlat(n, [dst, from](int f) { dst[f] = from[f]; });
  vtensor_detail::zeroFrom(dst, n, count);
  return *this;
}

template <class T>
vTensor<T>& vTensor<T>::operator=(const scalarArgument& value) {
  if (!data) return *this;
  T v;
  if constexpr (std::is_same_v<scalarArgument, T>)
    v = value;
  else
    v = vTensorElement<T>::fromDouble(value);
  T* dst = data->components();
  const int n = data->storedCount();
  for (int f = 0; f < n; ++f) dst[f] = v;
  return *this;
}

template <class T>
vTensor<T>& vTensor<T>::addGeneral(const vTensor& dat1) {
  if (!data) return *this = dat1;
  if (!dat1.data) return *this;
  if (!sameShape(dat1)) QB_FATAL("sameShape(dat1) == false for operator+=!\n");
  T* dst = data->components();
  const T* from = dat1.data->components();
  const int n = std::min(data->storedCount(), dat1.data->storedCount());
  for (int f = 0; f < n; ++f) vTensorElement<T>::addTo(dst[f], from[f]);
  return *this;
}

template <class T>
vTensor<T> vTensor<T>::operator+(const vTensor& dat1) const {
  if (!dat1.data) return *this;
  if (!data) return dat1;
  if (!sameShape(dat1)) {
    std::cerr << "The tensor are" << *this << "   " << dat1 << std::endl;
    QB_FATAL("sameShape(dat1) == false for operator+!\n");
  }
  vTensor result(dat1);
  T* dst = result.data->components();
  const T* from = data->components();
  const int n = std::min(result.data->storedCount(), data->storedCount());
  vtensor_detail::forEachFlat(n, [dst, from](int f) { vTensorElement<T>::addTo(dst[f], from[f]); });
  return result;
}

template <class T>
vTensor<T> operator*(double s, const vTensor<T>& t) {
  vTensor<T> result;
  if (!t.data) return result;
  result.adoptShapeOf(t, false);
  T* dst = result.data->components();
  const T* from = t.data->components();
  const int count = result.data->storedCount();
  const int n = std::min(count, t.data->storedCount());
  vtensor_detail::forEachFlat(n, [dst, from, s](int f) { dst[f] = vTensorElement<T>::scaled(s, from[f]); });
  vtensor_detail::zeroFrom(dst, n, count);
  return result;
}

template <class T>
void vTensor<T>::setScalar(const double& v) {
  setOrderType(0, tenFULL);
  data->setScalar(vTensorElement<T>::fromDouble(v));
}

template <class T>
void vTensor<T>::setVector(const blitz::Array<double, 1>& v) {
  const int n = v.extent(0);
  setOrderDimType(1, n, tenFULL);
  vTensorArray1<T> source(n);
  for (int i = 0; i < n; ++i) source(i) = vTensorElement<T>::fromDouble(v(i));
  data->setVector(source);
}

template <class T>
template <class U>
void vTensor<T>::getComponents(blitz::Array<double, 1>& out) const {
  static_assert(std::is_arithmetic_v<U>, "getComponents needs numeric components");
  if (!data) QB_FATAL("tensor size, type, ... should be specified before setting value!\n");
  const int n = data->numComponents();
  if (out.extent(0) != n) out.resize(n);
  for (int f = 0; f < n; ++f) out(f) = static_cast<double>((*this)[f]);
}

// ---------------------------------------------------------------------------------------------------
// Text forms.
template <class T>
std::ostream& operator<<(std::ostream& out, const vTensor<T>& t) {
  if (!t.data)
    out << "NULLTENSOR";
  else
    t.data->print(out);
  return out;
}

template <class T>
std::istream& operator>>(std::istream& in, vTensor<T>& t) {
  const std::string first = vtensor_detail::nextToken(in);
  t.readWithFirstToken(in, first);
  return in;
}

template <class T>
void vTensor<T>::readWithFirstToken(std::istream& in, const std::string& first) {
  int order = 0;
  if (fromString(first, order)) {
    // Order form: the print form read back.
  } else if (first == "NULLTENSOR") {
    clear();
    return;
  } else if (!first.empty() && first[0] == '[') {
    // Dimension form: "[" d0 "," d1 ... ")" then the components, last index fastest.
    int dims[3] = {-1, -1, -1};
    int count = 0;
    for (;;) {
      const std::string token = vtensor_detail::nextToken(in);
      if (token == ",") continue;
      if (token == ")") break;
      int d = 0;
      if (!fromString(token, d)) QB_FATAL("must read an integer\n");
      if (count == 3) QB_FATAL("wrong tensor order\n");
      if (d < 0) QB_FATAL("tensor dimension must not be negative\n");
      dims[count++] = d;
    }
    // The bound of the other text forms, before any storage is sized from these numbers.
    if (count == 1)
      vtensor_detail::checkTextComponents({dims[0]});
    else if (count == 2)
      vtensor_detail::checkTextComponents({dims[0], dims[1]});
    else if (count == 3)
      vtensor_detail::checkTextComponents({dims[0], dims[1], dims[2]});
    if (count == 0) {
      setOrderType(0, tenFULL);
      vtensor_detail::readElement(in, data->ref0());
    } else if (count == 1) {
      setOrderDimType(1, dims[0], tenFULL);
      for (int i = 0; i < dims[0]; ++i) vtensor_detail::readElement(in, (*this)(i));
    } else if (count == 2 && dims[0] == dims[1]) {
      const int n = dims[0];
      std::vector<double> a(static_cast<std::size_t>(n) * n);
      for (double& x : a) vtensor_detail::readElement(in, x);
      bool symmetric = true;
      for (int i = 0; i < n && symmetric; ++i)
        for (int j = i + 1; j < n && symmetric; ++j)
          symmetric = areClose(a[i * n + j], a[j * n + i], 1e-6);
      setOrderDimType(2, n, symmetric ? tenSYM : tenFULL);
      for (int i = 0; i < n; ++i)
        for (int j = symmetric ? i : 0; j < n; ++j)
          (*this)(i, j) = vTensorElement<T>::fromDouble(a[i * n + j]);
    } else if (count == 2) {
      setOrderType(2, tenFULL);
      vTensorDims d(3);
      d = dims[0], dims[1], -1;
      setDimensions(d);
      for (int i = 0; i < dims[0]; ++i)
        for (int j = 0; j < dims[1]; ++j) vtensor_detail::readElement(in, (*this)(i, j));
    } else {
      setOrderType(3, tenFULL);
      vTensorDims d(3);
      d = dims[0], dims[1], dims[2];
      setDimensions(d);
      const int n = numComponents();
      for (int f = 0; f < n; ++f) vtensor_detail::readElement(in, (*this)[f]);
    }
    vtensor_detail::nextToken(in); // closes the entry
    return;
  } else if (!first.empty() && first[0] == '(') {
    // List form: "(" values ")".
    if constexpr (!vtensor_detail::isTokenNumber<T>) {
      QB_FATAL("This option is only implemented for double, int, long tensors\n");
    } else {
      std::vector<T> values;
      std::string token;
      for (;;) {
        token = vtensor_detail::nextToken(in);
        T v{};
        if (!vtensor_detail::tokenToNumber(token, v)) break;
        values.push_back(v);
      }
      if (token != ")") QB_FATAL("entry must finish with )");
      const int n = static_cast<int>(values.size());
      if (n == 1) {
        setOrderDimType(0, 1, tenFULL);
        data->ref0() = values[0];
      } else {
        setOrderDimType(1, n, tenFULL);
        for (int i = 0; i < n; ++i) (*this)(i) = values[i];
      }
    }
    return;
  }
  // Order form (also for any other word, read as order 0).
  tTensorType type = tenFULL;
  in >> type;
  setOrderType(order, type);
  if (order == 0)
    vtensor_detail::readElement(in, data->ref0());
  else
    data->read(in);
}

template <class T>
void vTensor<T>::read(std::istream& in, bool readShape) {
  if (readShape) {
    std::string token;
    in >> token;
    T v{};
    if (vtensor_detail::tokenToNumber(token, v)) {
      setOrderDimType(0, 3, tenFULL);
      data->ref0() = v;
      return;
    }
    if (token == "(" || token == "[") {
      readWithFirstToken(in, token);
      return;
    }
    // Shape header: type, label, order, label, the order's dimensions.
    tTensorType type = tenFULL;
    in >> type;
    vtensor_detail::skipLabels(in, 1);
    int order = 0;
    if (!(in >> order)) QB_FATAL("invalid file format for reading integer\n");
    if (order < 0 || order > 3) QB_FATAL("wrong tensor order\n");
    vtensor_detail::skipLabels(in, 1);
    vTensorDims d(3);
    d = -1;
    for (int k = 0; k < order; ++k) d(k) = vtensor_detail::readDimension(in);
    if (order == 1)
      vtensor_detail::checkTextComponents({d(0)});
    else if (order == 2)
      vtensor_detail::checkTextComponents({d(0), d(1)});
    else if (order == 3)
      vtensor_detail::checkTextComponents({d(0), d(1), d(2)});
    if (numComponents() >= 0) {
      setOrderType(order, type);
      if (order > 0) setDimensions(d);
    }
  }
  // The listing needs the tensor's dimensions.
  const int order = getOrder();
  const vTensorDims dims = data->getDimensions();
  bool sized = numComponents() >= 0;
  for (int k = 0; k < order; ++k) sized = sized && dims(k) >= 0;
  if (!sized) QB_FATAL("Need to set Dimensions before free Format input\n");
  setValue(vTensorElement<T>::zero());

  vtensor_detail::skipLabels(in, 1);
  int n = 0;
  if (!(in >> n)) QB_FATAL("invalid file format for reading integer\n");
  for (int e = 0; e < n; ++e) {
    std::string word;
    in >> word;
    if (word != "I") QB_FATAL("reading from file of a tensor should have Index symbol -> I");
    indexTriple index = {0, 0, 0};
    for (int k = 0; k < order; ++k) {
      if (!(in >> index[k])) QB_FATAL("invalid file format for reading integer\n");
      if (index[k] < 0 || index[k] >= dims(k)) QB_FATAL("tensor index out of range\n");
    }
    in >> word;
    if (word != "V") QB_FATAL("reading from file of a tensor should have Value symbol -> V");
    T value{};
    vtensor_detail::readElement(in, value);
    data->refAtIndices(index) = value;
  }
}

}  // namespace qb

// Transposes, symmetric parts, references, rotation and reflection.
#include "tensor/phytensor_ops.templates.h"

namespace qb {

// ---------------------------------------------------------------------------------------------------
// Everything one element type needs, in the source file that instantiates it.
#define QB_INSTANTIATE_VTENSOR(T)                                                                  \
  template class vTensor<T>;                                                                       \
  template class vTensorStore<T>;                                                                  \
  template class vTensor0<T>;                                                                      \
  template class vTensor1<T>;                                                                      \
  template class vTensor2<T>;                                                                      \
  template class vTensor3<T>;                                                                      \
  template class vSTensor2<T>;                                                                     \
  template class vS01Tensor3<T>;                                                                   \
  template class vS12Tensor3<T>;                                                                   \
  template vTensor<T> operator*(double, const vTensor<T>&);                                        \
  template std::ostream& operator<<(std::ostream&, const vTensor<T>&);                             \
  template std::istream& operator>>(std::istream&, vTensor<T>&);                                   \
  template void setShapeLike(const vTensor<T>&, vTensor<T>&)

}  // namespace qb
