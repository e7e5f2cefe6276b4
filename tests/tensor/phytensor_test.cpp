/*
 * Checks the tensor handle `vTensor` and the per-class objects behind its `data`: shape rules,
 * packed component order, refused accesses, copying and adding, setting from nested arrays, text
 * input and output, and the pooled fast paths. Tests typically build a tensor with `make` or
 * `makeOf` and number its components with `fillCounting`, so that a value tells its flat position.
 * They then compare through `dimsOf`, `printed` or `expectSameTensor`. Calls that must stop the
 * program are matched by message text through `QB_EXPECT_FATAL`. The allocation tests depend on
 * order: warm-up rounds run first, and an `AllocationWatch` is created after them.
 */
#include "tensor/phytensor.h"

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

using DTensor = vTensor<double>;

// An entry of -1 means "not given"; each tensor class decides what it puts there, for example a
// matrix given 3, -1, -1 becomes 3 x 3.
blitz::Array<int, 1> dims3(int a, int b, int c) {
  blitz::Array<int, 1> d(3);
  d = a, b, c;
  return d;
}

// With the default arguments a tensor of order 1 or more gets its class but keeps -1 entries, so
// it has no usable size yet. Order 0 skips `setDimensions` because a scalar has no dimensions to
// give.
DTensor make(int order, tTensorType type, int a = -1, int b = -1, int c = -1) {
  DTensor t;
  t.setOrderType(order, type);
  if (order > 0) t.setDimensions(dims3(a, b, c));
  return t;
}

// Fills the stored components with 1, 2, 3, ... in flat order.
template <class T>
void fillCounting(vTensor<T>& t, double scale = 1.0) {
  // The loop bound comes from the dimension entries, not from the stored count. Tests that edit
  // the entries through a shared array therefore fill the tensor before the edit; afterwards the
  // loop could run past the buffer. With scale 10 the component at flat index 2 becomes 30.
  for (int f = 0; f < t.numComponents(); ++f) t[f] = static_cast<T>((f + 1) * scale);
}

// Copies the entries into a plain vector, so the result stays as it was when the tensor is changed
// later. The call itself makes the tensor hand out its dimension array for a moment.
std::vector<int> dimsOf(const DTensor& t) {
  const blitz::Array<int, 1> d = t.data->getDimensions();
  return {d(0), d(1), d(2)};
}

// Goes through the stream operator of the handle, so an empty tensor can be printed too.
template <class T>
std::string printed(const vTensor<T>& t) {
  std::ostringstream out;
  out << t;
  return out.str();
}

// Starts from an empty tensor on each call, so class, storage type and dimensions of the result
// come from the text alone.
template <class T>
vTensor<T> readBack(const std::string& text) {
  std::istringstream in(text);
  vTensor<T> t;
  in >> t;
  return t;
}

// Same class, storage type, dimensions and stored components.
template <class T>
void expectSameTensor(const vTensor<T>& a, const vTensor<T>& b) {
  // The assertions here end this helper, not the calling test. A mismatch in emptiness must stop
  // at this point because the lines below go through `data` on both sides.
  ASSERT_EQ(a.isEmpty(), b.isEmpty());
  if (a.isEmpty()) return;
  EXPECT_EQ(a.data->kind(), b.data->kind());
  EXPECT_EQ(a.tensorType, b.tensorType);
  EXPECT_TRUE(a.sameShape(b));
  // Equal counts are asserted before the loop, since it indexes `b` with the count of `a`.
  ASSERT_EQ(a.numComponents(), b.numComponents());
  for (int f = 0; f < a.numComponents(); ++f) EXPECT_EQ(a[f], b[f]) << "component " << f;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Construction and shape

TEST(TensorShapeTest, OrderAndTypeChooseTheClass) {
  // Orders 0 and 1 ignore the storage type. For order 2, anything but tenFULL gives the packed
  // symmetric matrix. For order 3 plain tenSYM means symmetry in the last two indices, the same
  // class as tenSYM12.
  struct Case {
    int order;
    tTensorType type;
    vTensorKind kind;
  } cases[] = {
      {0, tenSYM, vTensorKind::scalar},      {1, tenSYM, vTensorKind::vector},
      {2, tenFULL, vTensorKind::matrix},     {2, tenSYM, vTensorKind::symMatrix},
      {2, tenSYM01, vTensorKind::symMatrix}, {2, tenSYM12, vTensorKind::symMatrix},
      {3, tenFULL, vTensorKind::third},      {3, tenSYM01, vTensorKind::sym01},
      {3, tenSYM, vTensorKind::sym12},       {3, tenSYM12, vTensorKind::sym12},
  };
  for (const Case& c : cases) {
    DTensor t;
    t.setOrderType(c.order, c.type);
    EXPECT_EQ(c.kind, t.data->kind()) << c.order << " " << c.type;
    EXPECT_EQ(c.order, t.getOrder());
    // The handle keeps the type it was asked for even where the class ignores it: a vector made
    // with tenSYM still reports tenSYM. `sameShape` compares this field, so it must not be
    // normalised silently.
    EXPECT_EQ(c.type, t.tensorType);
  }
  QB_EXPECT_FATAL(DTensor().setOrderType(4, tenFULL), "wrong tensor order\n");
  QB_EXPECT_FATAL(DTensor().setOrderType(-1, tenFULL), "wrong tensor order\n");
}

// Before dimensions are set, the count is the plain product of the -1 entries: -1 for order 1,
// (-1)(-1) = 1 for order 2 and -1 for order 3. A positive count is thus no proof that storage
// exists.
TEST(TensorShapeTest, CountsBeforeAndAfterDimensions) {
  EXPECT_EQ(-1, make(1, tenFULL).numComponents());
  EXPECT_EQ(1, make(2, tenFULL).numComponents());
  EXPECT_EQ(-1, make(3, tenFULL).numComponents());

  DTensor s;
  // The dimension 5 has no effect on a scalar, whose entries are fixed at 1, -1, -1.
  s.setOrderDimType(0, 5, tenFULL);
  EXPECT_EQ(1, s.numComponents());
  EXPECT_EQ((std::vector<int>{1, -1, -1}), dimsOf(s));

  // `given` holds what is passed and `stored` what the class makes of it; missing entries are
  // filled from the given ones. `lastIndexZero` counts stored components whose last index is 0.
  // For tenSYM12 with 4 and 2, each of 4 rows packs the pairs (0,0), (1,0), (1,1), giving 12
  // components, of which the 8 with pairs (0,0) and (1,0) end in 0.
  struct Case {
    int order;
    tTensorType type;
    std::vector<int> given, stored;
    int count, lastIndexZero;
  } cases[] = {
      {1, tenFULL, {4, -1, -1}, {4, -1, -1}, 4, 1},
      {2, tenFULL, {3, -1, -1}, {3, 3, -1}, 9, 3},
      {2, tenFULL, {2, 3, -1}, {2, 3, -1}, 6, 2},
      {3, tenFULL, {3, -1, -1}, {3, 3, 3}, 27, 9},
      {3, tenFULL, {2, 3, 4}, {2, 3, 4}, 24, 6},
      {2, tenSYM, {3, -1, -1}, {3, 3, -1}, 6, 3},
      {3, tenSYM01, {2, -1, 4}, {2, 2, 4}, 12, 3},
      {3, tenSYM12, {4, 2, -1}, {4, 2, 2}, 12, 8},
      {3, tenSYM12, {2, 3, 3}, {2, 3, 3}, 12, 6},
  };
  for (const Case& c : cases) {
    DTensor t = make(c.order, c.type, c.given[0], c.given[1], c.given[2]);
    EXPECT_EQ(c.stored, dimsOf(t));
    EXPECT_EQ(c.count, t.numComponents());
    EXPECT_EQ(c.lastIndexZero, t.numComponentsLastIndexZero());
  }
}

TEST(TensorShapeTest, ShorterDimensionListsMeanMinusOne) {
  blitz::Array<int, 1> one(1);
  one = 5;
  DTensor t;
  t.setOrderType(1, tenFULL);
  t.setDimensions(one);
  EXPECT_EQ((std::vector<int>{5, -1, -1}), dimsOf(t));
  // The same one-entry array now sizes a matrix: the 5 is used for rows and columns, which gives
  // 25 components.
  t.setOrderType(2, tenFULL);
  t.setDimensions(one);
  EXPECT_EQ(25, t.numComponents());
}

TEST(TensorShapeTest, SetAllDimensions) {
  DTensor t = make(3, tenSYM01, 1, 1, 1);
  // The pair of leading indices packs 3 x 3 into 6, times 3 for the last index: 18 components.
  t.setAllDimensions(3);
  EXPECT_EQ((std::vector<int>{3, 3, 3}), dimsOf(t));
  EXPECT_EQ(18, t.numComponents());
  DTensor s;
  s.setOrderDimType(0, 1, tenFULL);
  s() = 4;
  // A scalar ignores the call altogether: its entries and its value 4 both stay.
  s.setAllDimensions(7);
  EXPECT_EQ((std::vector<int>{1, -1, -1}), dimsOf(s));
  EXPECT_EQ(4, s());
  QB_EXPECT_FATAL(DTensor().setAllDimensions(2), "(data == NULL)!\n");
}

TEST(TensorShapeTest, SameDimensionsKeepValuesAndNewShapesDiscardThem) {
  // tenSYM is tried on a matrix and the other types on order 3. Setting equal dimensions has to be
  // recognised before any storage is replaced or zeroed, otherwise the counted values would be
  // gone.
  for (tTensorType type : {tenFULL, tenSYM, tenSYM01, tenSYM12}) {
    const int order = type == tenSYM ? 2 : 3;
    DTensor t = make(order, type, 2, 2, 2);
    fillCounting(t);
    t.setDimensions(dims3(2, 2, 2));
    for (int f = 0; f < t.numComponents(); ++f) EXPECT_EQ(f + 1, t[f]) << type;
  }
  DTensor m = make(2, tenFULL, 2, 2);
  fillCounting(m);
  // Going from 2 x 2 to 2 x 3 moves components to other flat positions, so old values would be
  // meaningless; all six must be zero, including the four that existed before.
  m.setDimensions(dims3(2, 3, -1));
  EXPECT_EQ(6, m.numComponents());
  for (int f = 0; f < 6; ++f) EXPECT_EQ(0.0, m[f]);
}

// The array from `getDimensions` is a live link to the entries. Writing 7 turns 2 x 3 into 2 x 7
// for `numComponents`, which reports 14, without any storage being made for the extra components.
// The fast path tests further down use this to build tensors whose entries and storage disagree.
TEST(TensorShapeTest, DimensionArraySharesTheTensorsEntries) {
  DTensor t = make(2, tenFULL, 2, 3);
  blitz::Array<int, 1> d = t.data->getDimensions();
  d(1) = 7;
  EXPECT_EQ(7, dimsOf(t)[1]);
  EXPECT_EQ(14, t.numComponents());
}

// Arrays handed out share the tensor's memory while it lives and keep that memory (with its last
// values) after the tensor is re-shaped or destroyed; a copy of a tensor never shares it.
TEST(TensorShapeTest, HandedOutArraysOutliveTheTensorAndCopiesDoNotShare) {
  // Declared outside the inner block so that they are still held after the tensors `v` and `m` are
  // destroyed.
  blitz::Array<int, 1> dims;
  blitz::Array<double, 1> values;
  blitz::Array<double, 1> row;
  {
    DTensor v = make(1, tenFULL, 3);
    // The reference is taken first so that a later `asVector` is shown to wrap the existing
    // buffer. If it moved the components to new memory, the write through `first` would not reach
    // `values`.
    double& first = v(0); // taken before the storage array exists
    values.reference(v.data->asVector());
    first = 4;
    EXPECT_EQ(4, values(0));
    values(2) = 5;
    EXPECT_EQ(5, v(2));

    DTensor m = make(2, tenFULL, 2, 3);
    fillCounting(m);
    // Row 1 of the counted 2 x 3 matrix, that is the components 4, 5 and 6.
    row.reference(m.data->asMatrix()(1));
    dims.reference(m.data->getDimensions());
    DTensor copy(m);
    // Through the shared entry `m` becomes 1 x 3 and counts 3 components, while `copy`, made just
    // before, still reads 2 x 3.
    dims(0) = 1; // the copy keeps its own entries
    EXPECT_EQ(std::vector<int>({2, 3, -1}), dimsOf(copy));
    EXPECT_EQ(3, m.numComponents());
    // A second dimension array taken from the same tensor shows the same entries as the first, so
    // this write also puts `dims(0)` back to 2.
    blitz::Array<int, 1> again = m.data->getDimensions();
    again(0) = 2;
    EXPECT_EQ(2, dims(0));

    m.setDimensions(dims3(4, 4, -1)); // new storage; the row keeps the old components
    // Flat index 3 is where `row(0)` lay in the old 2 x 3 storage. If the new 4 x 4 storage reused
    // that buffer, the row would now read -1 instead of 4.
    m[3] = -1;
    EXPECT_EQ(4, row(0));
  }
  // The dimension array stays linked through `setDimensions`, unlike the component row: it shows 4
  // x 4 because the entries are overwritten in place.
  EXPECT_EQ(std::vector<int>({4, 4, -1}), std::vector<int>({dims(0), dims(1), dims(2)}));
  EXPECT_EQ(4, values(0));
  EXPECT_EQ(5, values(2));
  EXPECT_EQ(6, row(2));
}

// Tensors that share storage point after point get the records of their handed-out arrays again
// from the thread's spares: a tensor made after others were dropped sees its own dimensions, a
// dimension array still held by someone is never taken for a later tensor, and a warm sharing
// cycle makes fewer allocations than its first round.
TEST(TensorShapeTest, KeptRecordsOfHandedOutArraysShowTheNewTensor) {
  // Taken from `a` and held to the end of the loop below, so the record behind it must not be
  // handed to a later tensor. The record of `b` in the same block is free for reuse as soon as `b`
  // goes.
  blitz::Array<int, 1> held;
  {
    DTensor a = make(2, tenFULL, 2, 3);
    held.reference(a.data->getDimensions());
    DTensor b = make(1, tenFULL, 5);
    (void)b.data->getDimensions();  // a record whose array no one else holds
  }
  for (int round = 0; round < 3; ++round) {
    // The first dimension changes on each round, so entries left over from an earlier tensor would
    // be noticed at once.
    DTensor c = make(2, tenFULL, 4 + round, 5);
    EXPECT_EQ(std::vector<int>({4 + round, 5, -1}), dimsOf(c));
    blitz::Array<int, 1> d = c.data->getDimensions();
    d(1) = 2;  // the linked array is the tensor's own entries
    EXPECT_EQ((4 + round) * 2, c.numComponents());
    // `reference` also shares the dimension entries, so the view sees the edited 2 in place of the
    // 5 that `c` was made with.
    DTensor view;
    view.setShapeLike(c);
    view.data->reference(c);
    EXPECT_EQ(std::vector<int>({4 + round, 2, -1}), dimsOf(view));
  }
  // Still the entries of the long-gone `a`: had its record been reused, this array would show one
  // of the later shapes.
  EXPECT_EQ(std::vector<int>({2, 3, -1}), std::vector<int>({held(0), held(1), held(2)}));

  // Shares a packed 3 x 3 tensor and lets both handles go. Component (2,1) lies at flat index 2 *
  // 3 / 2 + 1 = 4, which the counting fill sets to 5.
  auto share = [] {
    DTensor source;
    source.setOrderDimType(2, 3, tenSYM);
    fillCounting(source);
    DTensor target;
    target.setShapeLike(source);
    target.data->reference(source);
    return target(2, 1);
  };
  EXPECT_EQ(5.0, share());
  EXPECT_EQ(5.0, share());
  // Created after two rounds of `share`, so the allocations that fill the thread's spares are not
  // counted.
  const qbtest::AllocationWatch warm;
  for (int r = 0; r < 4; ++r) EXPECT_EQ(5.0, share());
  // Per round at most the wrapper of the shared components and their buffer, which the wrapper
  // frees: the records and the dimension array come back.
  EXPECT_LE(warm.count(), 4u * 2u);
}

// ---------------------------------------------------------------------------------------------------
// Flat order and index maps

TEST(TensorIndexTest, FullTensorsAreRowMajor) {
  // Three different extents, so that swapped strides cannot give the right address by chance.
  DTensor t = make(3, tenFULL, 2, 3, 4);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k) t(i, j, k) = 100 * i + 10 * j + k;
  int f = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k, ++f) {
        EXPECT_EQ(100 * i + 10 * j + k, t[f]);
        EXPECT_EQ(f, t.data->flatIndexOf({i, j, k}));
        // The start values are no valid indices; a slot the call fails to write would show up as
        // -7.
        indexTriple out = {-7, -7, -7};
        EXPECT_EQ(&t(i, j, k), &t.data->refAtWithIndices(f, out));
        EXPECT_EQ((indexTriple{i, j, k}), out);
        EXPECT_EQ(t(i, j, k), t.data->valueAtIndices({i, j, k}));
      }
  // Row-major position with strides 12 and 4: 1 * 12 + 2 * 4 + 3 = 23.
  EXPECT_EQ(23, t.data->flatIndexOf({1, 2, 3}));
  // The argument counts the leading index pairs, not components: pair (1,2) is number 1 * 3 + 2 =
  // 5.
  EXPECT_EQ(&t(1, 2, 0), t.data->lastIndexZeroPtr(5));
  // The components with equal leading indices follow the address of their last-index-zero entry.
  EXPECT_EQ(&t(1, 2, 3), t.data->lastIndexZeroPtr(5) + 3);

  DTensor m = make(2, tenFULL, 2, 3);
  fillCounting(m);
  // The 9 marks slots that must be left alone: a matrix writes two indices and keeps the third
  // slot, and a vector writes one.
  indexTriple out = {9, 9, 9};
  EXPECT_EQ(5, m.data->refAtWithIndices(4, out));
  EXPECT_EQ((indexTriple{1, 1, 9}), out);
  EXPECT_EQ(&m(1, 0), m.data->lastIndexZeroPtr(1));
  EXPECT_EQ(&m(1, 2), &m.storageRef(1, 2));

  DTensor v = make(1, tenFULL, 3);
  fillCounting(v);
  out = {9, 9, 9};
  EXPECT_EQ(3, v.data->valueAtWithIndices(2, out));
  EXPECT_EQ((indexTriple{2, 9, 9}), out);
  EXPECT_EQ(&v(2), &v.data->storageRef1(2));

  DTensor s;
  s.setOrderType(0, tenFULL);
  s() = 2.5;
  out = {9, 9, 9};
  EXPECT_EQ(2.5, s.data->valueAtWithIndices(0, out));
  // A scalar differs from the other classes here: it sets all three slots to 0, although it has no
  // index.
  EXPECT_EQ((indexTriple{0, 0, 0}), out);
  EXPECT_EQ(2.5, s[3]); // the flat index of a scalar is ignored
  EXPECT_EQ(1u, static_cast<unsigned>(s.data->asVector().extent(0)));
  // Writing through the one-element array has to reach the scalar itself, so the array is a view
  // and not a copy.
  s.data->asVector()(0) = 6;
  EXPECT_EQ(6, s());

  // Each component of a full tensor stands for itself, so its symmetry factor is 1; packed classes
  // give 2 for a component that stands for two index orders.
  for (DTensor* full : {&t, &m, &v, &s})
    for (int f = 0; f < full->numComponents(); ++f) EXPECT_EQ(1.0, full->data->symmetryFactor(f));
}

TEST(TensorIndexTest, SymmetricMatrixIsPackedLowerTriangle) {
  DTensor t = make(2, tenSYM, 3);
  // The packed order: row i starts at i(i+1)/2 and holds the columns 0 to i, so (2,1) is at 3 + 1
  // = 4. The factor is 1 on the diagonal and 2 off it, where one stored value serves (i,j) and
  // (j,i).
  const int pairs[6][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}};
  const double factors[6] = {1, 2, 1, 2, 2, 1};
  for (int f = 0; f < 6; ++f) {
    t[f] = f;
    const int i = pairs[f][0], j = pairs[f][1];
    EXPECT_EQ(f, t(i, j));
    EXPECT_EQ(f, t(j, i));
    EXPECT_EQ(&t(i, j), &t(j, i));
    // The indices are passed in upper-triangle order on purpose; the lookup has to swap them to
    // find the stored component. The reverse call, `refAtWithIndices`, reports the larger index
    // first.
    EXPECT_EQ(f, t.data->flatIndexOf({j, i, 0}));
    indexTriple out = {9, 9, 9};
    t.data->refAtWithIndices(f, out);
    EXPECT_EQ((indexTriple{i, j, 9}), out);
    EXPECT_EQ(factors[f], t.data->symmetryFactor(f));
  }
  t(1, 0) = 42;
  EXPECT_EQ(42, t(0, 1));
  EXPECT_EQ(&t(2, 0), t.data->lastIndexZeroPtr(2));
  EXPECT_EQ(&t(1, 2), &t.storageRef(2, 1));
  EXPECT_EQ(&t(2, 1), &t.data->storageRef1(4));
  EXPECT_EQ(6, t.data->asVector().extent(0));
  // The factor depends on the flat index alone, not on this tensor's six components. Index 4949 is
  // the diagonal of row 98, 98 * 99 / 2 + 98, so its factor is 1, and 4948 just before it is off
  // the diagonal. The accepted range ends there: 4950, the start of row 99, stops.
  EXPECT_EQ(1.0, t.data->symmetryFactor(4949));
  EXPECT_EQ(2.0, t.data->symmetryFactor(4948));
  QB_EXPECT_FATAL(t.data->symmetryFactor(4950), "\nRange Exceeded in symmetry factor \n");
}

TEST(TensorIndexTest, SymmetricThirdOrderMaps) {
  // Stored as pair times last dimension plus last index. Flat index 7 is 2 * 3 + 1, the pair (1,1)
  // with last index 1; flat index 4 is the pair (1,0), which counts twice.
  DTensor a = make(3, tenSYM01, 2, 2, 3);
  fillCounting(a);
  indexTriple out = {9, 9, 9};
  EXPECT_EQ(8, a.data->refAtWithIndices(7, out));
  EXPECT_EQ((indexTriple{1, 1, 1}), out);
  EXPECT_EQ(1.0, a.data->symmetryFactor(7));
  a.data->refAtWithIndices(4, out);
  EXPECT_EQ((indexTriple{1, 0, 1}), out);
  EXPECT_EQ(2.0, a.data->symmetryFactor(4));
  EXPECT_EQ(&a(1, 0, 2), &a(0, 1, 2));
  EXPECT_EQ(&a(1, 0, 0), a.data->lastIndexZeroPtr(1));
  // The two arguments of `storageRef` are the packed pair and the last index here, not tensor
  // indices: pair 2 is (1,1).
  EXPECT_EQ(&a(1, 1, 2), &a.storageRef(2, 2));
  EXPECT_EQ(3, a.numComponentsLastIndexZero());

  // Stored as first index times 6 pairs plus the pair. Flat index 10 is row 1 and pair 4, which is
  // (2,1), so the indices come back as 1, 2, 1.
  DTensor b = make(3, tenSYM12, 2, 3, 3);
  fillCounting(b);
  EXPECT_EQ(11, b.data->refAtWithIndices(10, out));
  EXPECT_EQ((indexTriple{1, 2, 1}), out);
  EXPECT_EQ(2.0, b.data->symmetryFactor(10));
  EXPECT_EQ(1.0, b.data->symmetryFactor(8)); // row 1, pair (1,1)
  // Last-index-zero entries are not evenly spaced in this class. Number 5 is row 1 with second
  // index 2; its pair (2,0) is packed at 3, so the address is that of flat index 6 + 3 = 9.
  EXPECT_EQ(&b(1, 2, 0), b.data->lastIndexZeroPtr(5));
  EXPECT_EQ(&b[9], b.data->lastIndexZeroPtr(5));
  EXPECT_EQ(&b(1, 1, 2), &b(1, 2, 1));
  EXPECT_EQ(&b(1, 2, 1), &b.storageRef(1, 4));
  EXPECT_EQ(6, b.numComponentsLastIndexZero());
  // Both packed third-order classes refuse this lookup, even for the first component.
  QB_EXPECT_FATAL(a.data->flatIndexOf({0, 0, 0}), "revise this function\n");
  QB_EXPECT_FATAL(b.data->flatIndexOf({0, 0, 0}), "revise this function\n");
}

TEST(TensorIndexTest, NestedStorageViewsReachTheComponents) {
  DTensor a = make(3, tenSYM01, 2, 2, 4);
  fillCounting(a);
  // For tenSYM01 the nested view has one row for each packed pair, three for dimension 2, and each
  // row runs over the last index. So `rows(1)` is the pair (1,0), and `rows(2)(1)` is component
  // (1,1,1).
  blitz::Array<blitz::Array<double, 1>, 1>& rows = a.data->asMatrix();
  ASSERT_EQ(3, rows.extent(0));
  EXPECT_EQ(4, rows(2).extent(0));
  EXPECT_EQ(a(1, 0, 3), rows(1)(3));
  rows(2)(1) = -5;
  EXPECT_EQ(-5, a(1, 1, 1));

  // tenSYM12 nests the other way round: one row for each first index, each holding the 3 packed
  // pairs.
  DTensor b = make(3, tenSYM12, 4, 2);
  EXPECT_EQ(4, b.data->asMatrix().extent(0));
  EXPECT_EQ(3, b.data->asMatrix()(0).extent(0));

  DTensor t = make(3, tenFULL, 2, 3, 2);
  fillCounting(t);
  auto& cube = t.data->as3rdOrder();
  ASSERT_EQ(2, cube.extent(0));
  ASSERT_EQ(3, cube(1).extent(0));
  EXPECT_EQ(t(1, 2, 1), cube(1)(2)(1));
  cube(0)(1)(0) = 99;
  EXPECT_EQ(99, t(0, 1, 0));

  DTensor m = make(2, tenFULL, 2, 3);
  fillCounting(m);
  EXPECT_EQ(6, m.data->asMatrix()(1)(2));
}

// Every access of a form that the class does not hold stops with the class's text.
TEST(TensorIndexTest, RefusedFormsStopWithTheirMessages) {
  using Op = std::function<void(DTensor&)>;
  // One refused call: a tensor of this order and type, the access to try, and the text it must
  // stop with. A form missing from the list for a class may well be allowed, such as `asVector` on
  // a scalar or on a packed matrix.
  struct Case {
    int order;
    tTensorType type;
    Op op;
    const char* message;
  };
  const Op r0 = [](DTensor& t) { t.data->ref0(); };
  const Op r1 = [](DTensor& t) { t.data->ref1(0); };
  const Op r2 = [](DTensor& t) { t.data->ref2(0, 0); };
  const Op r3 = [](DTensor& t) { t.data->ref3(0, 0, 0); };
  const Op s1 = [](DTensor& t) { t.data->storageRef1(0); };
  const Op s2 = [](DTensor& t) { t.data->storageRef2(0, 0); };
  const Op aS = [](DTensor& t) { t.data->asScalar(); };
  const Op aV = [](DTensor& t) { t.data->asVector(); };
  const Op aM = [](DTensor& t) { t.data->asMatrix(); };
  const Op a3 = [](DTensor& t) { t.data->as3rdOrder(); };
  const Case cases[] = {
      {0, tenFULL, r1, "scalar-valeud tensor cannot be indexed as a vector\n"},
      {0, tenFULL, r2, "scalar-valeud tensor cannot be indexed as a matrix\n"},
      {0, tenFULL, r3, "scalar-valeud tensor cannot be indexed as a 3rd order tensor\n"},
      {0, tenFULL, s1, "scalar-valeud tensor cannot be indexed as a vector\n"},
      {0, tenFULL, s2, "scalar-valeud tensor cannot be indexed as a matrix\n"},
      {0, tenFULL, aM, "scalar-valued tensor treated as matrix\n"},
      {0, tenFULL, a3, "scalar-valued tensor treated as 3rd order tensor\n"},
      {1, tenFULL, r0, "vector-valeud tensor cannot be indexed as a scalar\n"},
      {1, tenFULL, r2, "vector-valeud tensor cannot be indexed as a matrix\n"},
      {1, tenFULL, r3, "vector-valeud tensor cannot be indexed as a 3rd order tensor\n"},
      {1, tenFULL, s2, "vector-valeud tensor cannot be indexed as a matrix\n"},
      {1, tenFULL, aS, "vector-valued tensor treated as scalar\n"},
      {1, tenFULL, aM, "vector-valued tensor treated as matrix\n"},
      {1, tenFULL, a3, "vector-valued tensor treated as 3rd order tensor\n"},
      {2, tenFULL, r0, "matrix-valeud tensor cannot be indexed as a scalar\n"},
      {2, tenFULL, r1, "matrix-valeud tensor cannot be indexed as a vector\n"},
      {2, tenFULL, r3, "matrix-valeud tensor cannot be indexed as a 3rd order tensor\n"},
      {2, tenFULL, s1, "matrix-valeud tensor cannot be indexed as a vector\n"},
      {2, tenFULL, aS, "matrix-valued tensor treated as scalar\n"},
      {2, tenFULL, aV, "matrix-valued tensor treated as vector\n"},
      {2, tenFULL, a3, "matrix-valued tensor treated as 3rd order tensor\n"},
      {3, tenFULL, r0, "3rd order tensor-valeud tensor cannot be indexed as a scalar\n"},
      {3, tenFULL, r1, "3rd order tensor-valeud tensor cannot be indexed as a vector\n"},
      {3, tenFULL, r2, "3rd order tensor-valeud tensor cannot be indexed as a matrix\n"},
      {3, tenFULL, s1, "3rd order tensor-valeud tensor cannot be indexed as a vector\n"},
      {3, tenFULL, s2, "3rd order tensor-valeud tensor cannot be indexed as a matrix\n"},
      {3, tenFULL, aS, "3rd order tensor-valued tensor treated as scalar\n"},
      {3, tenFULL, aV, "3rd order tensor-valued tensor treated as vector\n"},
      {3, tenFULL, aM, "3rd order tensor-valued tensor treated as matrix\n"},
      {2, tenSYM, r0, "matrix-valeud tensor cannot be indexed as a scalar\n"},
      {2, tenSYM, r1, "Symmetric 2nd order tensor cannot be indexed as a vector\n"},
      {2, tenSYM, r3, "matrix-valeud tensor cannot be indexed as a 3rd order tensor\n"},
      {2, tenSYM, aS, "matrix-valued tensor treated as scalar\n"},
      {2, tenSYM, aM, "vector-valued symmetric 2nd order tensor treated as 2nd order tensor\n"},
      {2, tenSYM, a3, "vector-valued symmetric 2nd order tensor treated as 3rd order tensor\n"},
      {3, tenSYM01, r0, "3rd order tensor-valeud tensor cannot be indexed as a scalar\n"},
      {3, tenSYM01, r1, "3rd order tensor-valeud tensor cannot be indexed as a vector\n"},
      {3, tenSYM01, r2, "3rd order tensor-valeud tensor cannot be indexed as a matrix\n"},
      {3, tenSYM01, s1, "3rd order tensor-valeud tensor cannot be indexed as a vector\n"},
      {3, tenSYM01, aS, "3rd order tensor-valued tensor treated as scalar\n"},
      {3, tenSYM01, aV, "3rd order tensor-valued tensor treated as vector\n"},
      {3, tenSYM01, a3, "3rd order Symmetric tensor-valeud tensor cannot be set to a matrix\n"},
      {3, tenSYM12, r0, "3rd order tensor-valeud tensor cannot be indexed as a scalar\n"},
      {3, tenSYM12, r1, "3rd order tensor-valeud tensor cannot be indexed as a vector\n"},
      {3, tenSYM12, r2, "3rd order tensor-valeud tensor cannot be indexed as a matrix\n"},
      {3, tenSYM12, s1, "3rd order tensor-valeud tensor cannot be indexed as a vector\n"},
      {3, tenSYM12, aS, "3rd order tensor-valued tensor treated as scalar\n"},
      {3, tenSYM12, aV, "3rd order tensor-valued tensor treated as vector\n"},
      {3, tenSYM12, a3, "3rd order Symmetric tensor-valued tensor treated as matrix\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // All dimensions given are 2 and the calls use index 0, so the stop comes from the form of the
    // access and not from an index out of range.
    DTensor t = make(c.order, c.type, 2, 2, 2);
    QB_EXPECT_FATAL(c.op(t), c.message);
  }
  // The handle's typed access reaches the same refusals.
  DTensor v = make(1, tenFULL, 3);
  QB_EXPECT_FATAL(v(0, 1), "vector-valeud tensor cannot be indexed as a matrix\n");
  DTensor m = make(2, tenFULL, 2);
  QB_EXPECT_FATAL(m(), "matrix-valeud tensor cannot be indexed as a scalar\n");
  QB_EXPECT_FATAL(m(0, 0, 0), "matrix-valeud tensor cannot be indexed as a 3rd order tensor\n");
}

// ---------------------------------------------------------------------------------------------------
// Handle: copying, adding, scaling, empty tensors

TEST(TensorHandleTest, EmptyTensorOperationsThatNeedAShapeStop) {
  QB_EXPECT_FATAL(DTensor().numComponents(),
                  "tensor size, type, ... should be specified before getting numComponents!\n");
  QB_EXPECT_FATAL(DTensor().numComponentsLastIndexZero(),
                  "tensor size, type, ... should be specified before numComponentsLastIndexZero!\n");
  QB_EXPECT_FATAL(DTensor().setDimensions(dims3(1, 1, 1)),
                  "tensor size, type, ... should be specified before setting dimensions!\n");
  QB_EXPECT_FATAL(DTensor().getOrder(), "(data == NULL)!\n");
  // The member stops when its source is empty as well. The free function `setShapeLike` behaves
  // differently: with a target that is already set it returns before looking at the source.
  QB_EXPECT_FATAL(DTensor().setShapeLike(DTensor()), "(data == NULL)!\n");
  QB_EXPECT_FATAL(DTensor().setValue(1.0),
                  "tensor size, type, ... should be specified before setting value!\n");
  QB_EXPECT_FATAL(DTensor()[0],
                  "tensor size, type, ... should be specified before numComponentsLastIndexZero!\n");
}

TEST(TensorHandleTest, CopiesAreDeepAndSelfAssignmentKeepsTheTensor) {
  DTensor a = make(2, tenSYM, 2);
  fillCounting(a);
  DTensor b(a);
  // The component shared by (0,1) and (1,0) is changed in the copy; the original still reads 2
  // there.
  b(1, 0) = 50;
  EXPECT_EQ(2, a(0, 1));
  expectSameTensor(make(2, tenSYM, 2), make(2, tenSYM, 2));
  DTensor c;
  c = a;
  expectSameTensor(a, c);
  // The alias makes source and target the same object. An assignment that dropped its old
  // components before copying would lose the values.
  DTensor& alias = c;
  c = alias;
  expectSameTensor(a, c);

  // Assigning an empty tensor empties the target and puts its storage type back to tenFULL.
  c = DTensor();
  EXPECT_TRUE(c.isEmpty());
  EXPECT_EQ(tenFULL, c.tensorType);
  c.clear();
  EXPECT_TRUE(c.isEmpty());

  // An unsized tensor copies without touching storage it does not have.
  DTensor unsized = make(2, tenFULL);
  // The unsized source reports a count of 1, from its two -1 entries, but has no buffer behind it;
  // copying by that count would read storage that does not exist.
  DTensor u2(unsized);
  EXPECT_EQ(1, u2.numComponents());
}

TEST(TensorHandleTest, AssignValuesCopiesValuesAndShapeWithoutAdding) {
  DTensor src = make(2, tenSYM, 3);
  for (int f = 0; f < 6; ++f) src[f] = 1.5 * f + 1.0;
  // Into an empty tensor: an equal tensor.
  DTensor empty;
  empty.assignValues(src);
  EXPECT_TRUE(empty.sameShape(src));
  EXPECT_EQ(tenSYM, empty.tensorType);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(src[f], empty[f]);
  // Into a tensor of the same shape: overwritten in place, not added, and still its own storage.
  DTensor same = make(2, tenSYM, 3);
  // The target holds 10 everywhere beforehand, so adding in place of overwriting would give 11 for
  // the first component.
  same = 10.0;
  const double* storage = same.data->components();
  same.assignValues(src);
  EXPECT_EQ(storage, same.data->components());
  for (int f = 0; f < 6; ++f) EXPECT_EQ(src[f], same[f]);
  // Changing the source afterwards shows that the values were copied and the buffer is not shared.
  src[0] = -7.0;
  EXPECT_EQ(1.0, same[0]);
  // Into a tensor of another class or dimension: the source's shape and values.
  DTensor other = make(1, tenFULL, 4);
  other.assignValues(src);
  EXPECT_TRUE(other.sameShape(src));
  EXPECT_EQ(2.5, other(1, 0));
  DTensor smaller = make(2, tenSYM, 2);
  smaller.assignValues(src);
  EXPECT_EQ(6, smaller.numComponents());
  // An empty source stops here, whereas plain assignment from an empty tensor clears the target.
  EXPECT_EQ(qbtest::stopMessageOf([&] { smaller.assignValues(DTensor()); }),
            "assignValues from an empty tensor\n");
}

TEST(TensorHandleTest, ShapeLikeAndSameShape) {
  DTensor src = make(3, tenSYM01, 2, 2, 3);
  DTensor dst;
  setShapeLike(src, dst);
  EXPECT_TRUE(dst.sameShape(src));
  EXPECT_EQ(tenSYM01, dst.tensorType);
  DTensor set = make(1, tenFULL, 4);
  // The member fills empty tensors only: this one already has a class, so it remains an order-1
  // tensor of 4.
  set.setShapeLike(src);
  EXPECT_EQ(1, set.getOrder());
  setShapeLike(DTensor(), set); // a set target ignores even an empty source
  EXPECT_EQ(4, set.numComponents());

  // Order-1 tensors built with tenSYM and tenFULL are not the same shape.
  DTensor v1 = make(1, tenSYM, 3), v2 = make(1, tenFULL, 3);
  v1 = 1.0;
  v2 = 2.0;
  EXPECT_FALSE(v1.sameShape(v2));
  EXPECT_FALSE(v1.sameShape(DTensor()));
  EXPECT_FALSE(make(2, tenFULL, 2, 3).sameShape(make(2, tenFULL, 3, 2)));
  // Dimensions are compared after the class has filled in the missing ones, so 3 and 3 x 3 are the
  // same shape.
  EXPECT_TRUE(make(2, tenFULL, 3).sameShape(make(2, tenFULL, 3, 3)));
  QB_EXPECT_FATAL(v1 += v2, "sameShape(dat1) == false for operator+=!\n");
  // A mismatch in `operator+` prints both operands before it stops with exit status 2. Both print
  // as tenFULL, since a vector prints the type of its class, although the handles differ in
  // `tensorType`.
  EXPECT_EXIT(v1 + v2, ::testing::ExitedWithCode(2),
              ::testing::HasSubstr("The tensor are1\ttenFULL\t\n3\n1\t1\t1\t\n   1\ttenFULL\t\n3\n2\t2\t2\t\n\n"));
  QB_EXPECT_FATAL(v1 + v2, "sameShape(dat1) == false for operator+!\n");
}

TEST(TensorHandleTest, AddingAndScaling) {
  DTensor a = make(2, tenFULL, 2, 3), b = make(2, tenFULL, 2, 3);
  fillCounting(a);
  fillCounting(b, 10);
  DTensor sum = a + b;
  for (int f = 0; f < 6; ++f) EXPECT_EQ(11.0 * (f + 1), sum[f]);
  a += b;
  expectSameTensor(sum, a);
  // Both sides are the same buffer; each component must be read before it is written, which turns
  // 11 into 22.
  a += a;
  EXPECT_EQ(22, a(0, 0));

  // An empty tensor acts as the neutral element: adding it changes nothing, adding to it gives a
  // copy of the other side, and two empty ones give an empty sum.
  DTensor empty;
  DTensor copy = b;
  copy += empty;
  expectSameTensor(b, copy);
  empty += b;
  expectSameTensor(b, empty);
  expectSameTensor(b, b + DTensor());
  expectSameTensor(b, DTensor() + b);
  EXPECT_TRUE((DTensor() + DTensor()).isEmpty());

  DTensor scaled = -0.5 * b;
  for (int f = 0; f < 6; ++f) EXPECT_EQ(-5.0 * (f + 1), scaled[f]);
  EXPECT_TRUE(b.sameShape(scaled));
  EXPECT_TRUE((2.0 * DTensor()).isEmpty());
}

TEST(TensorHandleTest, ScalarAssignmentAndSetValue) {
  DTensor empty;
  // Assigning a number to an empty tensor does nothing, while `setValue` on an empty tensor stops.
  empty = 3.0;
  EXPECT_TRUE(empty.isEmpty());
  DTensor t = make(3, tenSYM12, 2, 2);
  t = 1.5;
  for (int f = 0; f < t.numComponents(); ++f) EXPECT_EQ(1.5, t[f]);
  t.setValue(-2);
  for (int f = 0; f < t.numComponents(); ++f) EXPECT_EQ(-2, t[f]);

  // int and bool tensors take a double: truncation toward zero, and non-zero for true.
  vTensor<int> n;
  n.setOrderDimType(1, 3, tenFULL);
  n = 2.9;
  EXPECT_EQ(2, n[1]);
  n = -2.9;
  EXPECT_EQ(-2, n[2]);
  const vTensor<int> half = 0.5 * n; // -1 truncated toward zero
  EXPECT_EQ(-1, half[0]);
  vTensor<bool> flags;
  flags.setOrderDimType(2, 2, tenSYM);
  // The conversion must test for non-zero: going through an integer first would truncate 0.25 to 0
  // and give false.
  flags = 0.25;
  EXPECT_TRUE(flags(1, 0));
  flags = 0.0;
  EXPECT_FALSE(flags(1, 1));
  vTensor<bool> other = flags;
  // (0,1) and (1,0) are one component in the packed form, which is why the result is read at
  // (1,0).
  other(0, 1) = true;
  flags += other; // a sum of flags is "either"
  EXPECT_TRUE(flags(1, 0));
  EXPECT_FALSE(flags(0, 0));
}

TEST(TensorHandleTest, GetComponentsExportsStoredComponents) {
  DTensor t = make(2, tenSYM, 3);
  fillCounting(t);
  // Made too small on purpose: the export resizes the array to the stored count, up to 6 here and
  // down to 2 for the int tensor below.
  blitz::Array<double, 1> out(2);
  t.getComponents(out);
  ASSERT_EQ(6, out.extent(0));
  for (int f = 0; f < 6; ++f) EXPECT_EQ(f + 1, out(f));
  vTensor<int> n;
  n.setOrderDimType(1, 2, tenFULL);
  n = 7.0;
  n.getComponents(out);
  EXPECT_EQ(2, out.extent(0));
  EXPECT_EQ(7.0, out(1));
  QB_EXPECT_FATAL(DTensor().getComponents(out),
                  "tensor size, type, ... should be specified before setting value!\n");
}

// ---------------------------------------------------------------------------------------------------
// Setting from sources

namespace {
// Each row is sized by itself, so ragged sources can be built, which the tests of sources that are
// too short need.
blitz::Array<blitz::Array<double, 1>, 1> rows(const std::vector<std::vector<double>>& r) {
  blitz::Array<blitz::Array<double, 1>, 1> a(static_cast<int>(r.size()));
  for (int i = 0; i < a.extent(0); ++i) {
    a(i).resize(static_cast<int>(r[i].size()));
    for (int j = 0; j < a(i).extent(0); ++j) a(i)(j) = r[i][j];
  }
  return a;
}
blitz::Array<blitz::Array<blitz::Array<double, 1>, 1>, 1>
cube(const std::vector<std::vector<std::vector<double>>>& c) {
  blitz::Array<blitz::Array<blitz::Array<double, 1>, 1>, 1> a(static_cast<int>(c.size()));
  // Uses `reference` because assignment between blitz arrays copies element by element into the
  // existing extents, and the inner arrays start with none.
  for (int i = 0; i < a.extent(0); ++i) a(i).reference(rows(c[i]));
  return a;
}
} // namespace

TEST(TensorSetTest, SourcesOfTheTensorsOwnOrder) {
  DTensor s = make(2, tenSYM, 5);
  // The packed matrix reads the lower triangle: the 9 at (0,1) is skipped, and (0,1) reads the 2
  // given at (1,0). The dimension 5 set before gives way to that of the source.
  s.data->setMatrix(rows({{1, 9}, {2, 3}}));
  EXPECT_EQ((std::vector<int>{2, 2, -1}), dimsOf(s));
  EXPECT_EQ(1, s(0, 0));
  EXPECT_EQ(2, s(0, 1));
  EXPECT_EQ(3, s(1, 1));

  DTensor m = make(2, tenFULL, 1);
  m.data->setMatrix(rows({{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ((std::vector<int>{2, 3, -1}), dimsOf(m));
  EXPECT_EQ(6, m(1, 2));
  EXPECT_EQ(2, m(0, 1));

  DTensor a = make(3, tenSYM01, 3);
  // The 99 sits at (0,1,0), above the diagonal of the first two indices, so it is not read; the
  // stored values are 1, 2 and 3.
  a.data->set3rdOrder(cube({{{1}, {99}}, {{2}, {3}}}));
  EXPECT_EQ((std::vector<int>{2, 2, 1}), dimsOf(a));
  EXPECT_EQ(1, a(0, 0, 0));
  EXPECT_EQ(2, a(0, 1, 0));
  EXPECT_EQ(3, a(1, 1, 0));

  DTensor b = make(3, tenSYM12, 3);
  // Here the symmetry is in the last two indices, so the value left out is the 99 at (0,0,1).
  b.data->set3rdOrder(cube({{{4, 99}, {5, 6}}}));
  EXPECT_EQ((std::vector<int>{1, 2, 2}), dimsOf(b));
  EXPECT_EQ(3, b.numComponents());
  EXPECT_EQ(4, b[0]);
  EXPECT_EQ(5, b[1]);
  EXPECT_EQ(6, b[2]);

  DTensor f = make(3, tenFULL, 2);
  f.data->set3rdOrder(cube({{{1, 2}, {3, 4}, {5, 6}}}));
  EXPECT_EQ((std::vector<int>{1, 3, 2}), dimsOf(f));
  EXPECT_EQ(4, f(0, 1, 1));
  // An empty source has no inner arrays to take extents from, so all three dimensions become 0.
  f.data->set3rdOrder(cube({}));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), dimsOf(f));
  EXPECT_EQ(0, f.numComponents());

  DTensor v = make(1, tenFULL, 5);
  blitz::Array<double, 1> three(3);
  three = 7, 8, 9;
  // Called on `data`, the class stays as it is, so this works just for a tensor that is already a
  // vector. The handle's own `setVector` further down first replaces the class.
  v.data->setVector(three);
  EXPECT_EQ((std::vector<int>{3, -1, -1}), dimsOf(v));
  EXPECT_EQ(9, v(2));

  // The handle's setVector and setScalar rebuild the tensor whatever it was.
  DTensor h = make(2, tenSYM, 3);
  blitz::Array<double, 1> four(4);
  four = 1, 2, 3, 4;
  h.setVector(four);
  EXPECT_EQ(1, h.getOrder());
  EXPECT_EQ(tenFULL, h.tensorType);
  EXPECT_EQ(4, h(3));
  DTensor e;
  e.setScalar(2.5);
  EXPECT_EQ(0, e.getOrder());
  EXPECT_EQ(2.5, e());
  e.data->setScalar(3.5);
  EXPECT_EQ(3.5, e.data->asScalar());
}

TEST(TensorSetTest, SourcesOfAnotherOrderStop) {
  using Op = std::function<void(DTensor&)>;
  blitz::Array<double, 1> vec(2);
  vec = 1;
  const Op setS = [](DTensor& t) { t.data->setScalar(1); };
  const Op setV = [vec](DTensor& t) { t.data->setVector(vec); };
  const Op setM = [](DTensor& t) { t.data->setMatrix(rows({{1}})); };
  const Op set3 = [](DTensor& t) { t.data->set3rdOrder(cube({{{1}}})); };
  // The last four cases have the right nesting but a row that is too short. In the packed matrix
  // case row 1 has one value where the lower triangle needs two, so the length is checked before
  // anything is read past the end.
  struct Case {
    int order;
    tTensorType type;
    Op op;
    const char* message;
  } cases[] = {
      {0, tenFULL, set3, "scalar-valeud tensor cannot be set to a 3rd order tensor\n"},
      {0, tenFULL, setM, "scalar-valeud tensor cannot be set to a matrix\n"},
      {0, tenFULL, setV, "scalar-valeud tensor cannot be set to a vector\n"},
      {1, tenFULL, set3, "vector-valeud tensor cannot be set to a 3rd order tensor\n"},
      {1, tenFULL, setM, "vector-valeud tensor cannot be set to a matrix\n"},
      {1, tenFULL, setS, "vector-valeud tensor cannot be set to a scalar\n"},
      {2, tenFULL, set3, "matrix-valeud tensor cannot be set to a 3rd order tensor\n"},
      {2, tenFULL, setV, "matrix-valeud tensor cannot be set to a vector\n"},
      {2, tenFULL, setS, "matrix-valeud tensor cannot be set to a scalar\n"},
      {2, tenSYM, set3, "matrix-valeud tensor cannot be set to a 3rd order tensor\n"},
      {2, tenSYM, setV, "Symmetric 2nd order tensor cannot be set to a vector\n"},
      {2, tenSYM, setS, "matrix-valeud tensor cannot be set to a scalar\n"},
      {3, tenFULL, setM, "3rd order tensor-valeud tensor cannot be set to a matrix\n"},
      {3, tenSYM01, setV, "3rd order tensor-valeud tensor cannot be set to a vector\n"},
      {3, tenSYM12, setM, "3rd order tensor-valeud tensor cannot be set to a matrix\n"},
      {3, tenSYM12, setS, "3rd order tensor-valeud tensor cannot be set to a scalar\n"},
      // Sources too short for what the class reads.
      {2, tenFULL, [](DTensor& t) { t.data->setMatrix(rows({{1, 2}, {3}})); },
       "source array does not fit the tensor shape\n"},
      {2, tenSYM, [](DTensor& t) { t.data->setMatrix(rows({{1}, {3}})); },
       "source array does not fit the tensor shape\n"},
      {3, tenFULL, [](DTensor& t) { t.data->set3rdOrder(cube({{{1, 2}, {3}}})); },
       "source array does not fit the tensor shape\n"},
      {3, tenSYM12, [](DTensor& t) { t.data->set3rdOrder(cube({{{1}, {3}}})); },
       "source array does not fit the tensor shape\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DTensor t = make(c.order, c.type, 2, 2, 2);
    QB_EXPECT_FATAL(c.op(t), c.message);
  }
}

// ---------------------------------------------------------------------------------------------------
// Text forms

TEST(TensorTextTest, EveryClassPrintsAndReadsBackEqual) {
  // Vectors are made with tenFULL here. One made with tenSYM would print as tenFULL and come back
  // with another `tensorType`, which the comparison would reject.
  std::vector<DTensor> tensors;
  tensors.emplace_back(); // empty
  DTensor s;
  s.setOrderType(0, tenFULL);
  s() = -3.25;
  tensors.push_back(s);
  tensors.push_back(make(1, tenFULL, 3));
  tensors.push_back(make(1, tenFULL, 0));
  tensors.push_back(make(2, tenFULL, 2, 3));
  tensors.push_back(make(2, tenSYM, 3));
  tensors.push_back(make(3, tenFULL, 2, 1, 3));
  tensors.push_back(make(3, tenSYM01, 2, 2, 3)); // pair dimension and row length differ
  tensors.push_back(make(3, tenSYM01, 3, 3, 1));
  tensors.push_back(make(3, tenSYM12, 2, 3, 3));
  tensors.push_back(make(3, tenSYM12, 0, 2, 2));
  for (DTensor& t : tensors) {
    // Scalars are left out to keep the -3.25 set above. Multiples of 0.5 have short exact
    // decimals, so the comparison after reading can be exact.
    if (!t.isEmpty() && t.getOrder() > 0) fillCounting(t, -0.5);
    const std::string text = printed(t);
    SCOPED_TRACE(text);
    expectSameTensor(t, readBack<double>(text));
    // The print form reads back also with words and comments before it.
    expectSameTensor(t, readBack<double>("# a comment\n" + text));
  }
  vTensor<int> n;
  n.setOrderDimType(3, 2, tenSYM12);
  fillCounting(n, -3);
  expectSameTensor(n, readBack<int>(printed(n)));
  vTensor<bool> b;
  b.setOrderDimType(2, 3, tenFULL);
  for (int f = 0; f < 9; ++f) b[f] = f % 2 == 0;
  expectSameTensor(b, readBack<bool>(printed(b)));
}

TEST(TensorTextTest, PrintFormsAreExact) {
  DTensor s;
  s.setOrderType(0, tenFULL);
  s() = 1.5;
  EXPECT_EQ("0\ttenFULL\t\n1.5\n", printed(s));

  DTensor v = make(1, tenSYM, 3); // the class names its own storage type
  v[0] = 0.5;
  v[1] = 7;
  v[2] = -1;
  EXPECT_EQ("1\ttenFULL\t\n3\n0.5\t7\t-1\t\n", printed(v));

  DTensor m = make(2, tenFULL, 2, 3);
  fillCounting(m);
  EXPECT_EQ("2\ttenFULL\t\n2\t3\nI\t0\n1\t2\t3\t\nI\t1\n4\t5\t6\t\n", printed(m));

  DTensor sym = make(2, tenSYM, 2);
  fillCounting(sym);
  // The packed matrix prints its dimension once and each row up to the diagonal, so the rows grow
  // in length.
  EXPECT_EQ("2\ttenSYM\t\n2\t\nI\t0\n1\t\nI\t1\n2\t3\t\n", printed(sym));

  DTensor t = make(3, tenFULL, 2, 1, 2);
  fillCounting(t);
  EXPECT_EQ("3\ttenFULL\t\n2\t1\t2\t\nI0\t0\tI1\t0\n1\t2\t\nI0\t1\tI1\t0\n3\t4\t\n", printed(t));

  DTensor a = make(3, tenSYM01, 2, 2, 1);
  fillCounting(a);
  // This class writes its two dimensions on the header line: the pair dimension and the row
  // length. `I0` is printed once for each first index, followed by an `I1` block for each second
  // index up to it.
  EXPECT_EQ("3\ttenSYM01\t2\t1\t\nI0\t0\nI1\t0\n1\t\nI0\t1\nI1\t0\n2\t\nI1\t1\n3\t\n", printed(a));

  DTensor b = make(3, tenSYM12, 1, 2, 2);
  fillCounting(b);
  // The two dimensions are the first index and the pair dimension. Each line then holds the packed
  // pairs of one second index, from third index 0 up to the diagonal.
  EXPECT_EQ("3\ttenSYM12\t\n1\t2\nI0\t0\tI1\t0\n1\t\nI1\t1\n2\t3\t\n", printed(b));

  EXPECT_EQ("3\ttenFULL\t\n0\t0\t0\t\n", printed(make(3, tenFULL, 0, 0, 0)));
  EXPECT_EQ("NULLTENSOR", printed(DTensor()));
}

TEST(TensorTextTest, HandWrittenForms) {
  // A list in parentheses takes its length from the values read: several make a vector, a single
  // one makes a scalar, and none makes a vector of length 0.
  DTensor t = readBack<double>("( 1.5 # inline comment\n 2.5 3 )");
  ASSERT_EQ(1, t.getOrder());
  EXPECT_EQ(3, t.numComponents());
  EXPECT_EQ(2.5, t(1));
  t = readBack<double>("( 4 )");
  EXPECT_EQ(0, t.getOrder());
  EXPECT_EQ(4, t());
  t = readBack<double>("( )");
  EXPECT_EQ(1, t.getOrder());
  EXPECT_EQ(0, t.numComponents());

  std::istringstream in("NULLTENSOR 7");
  // Already set as a packed matrix, to show that reading the empty form clears what the tensor
  // held and leaves the rest of the stream unread.
  DTensor set = make(2, tenSYM, 2);
  in >> set;
  EXPECT_TRUE(set.isEmpty());
  EXPECT_EQ(tenFULL, set.tensorType);
  int next = 0;
  in >> next;
  EXPECT_EQ(7, next);

  // A square matrix in brackets whose opposite components are nearly equal is stored as tenSYM.
  // The value that counts is the one read first: (0,1) gives exactly 2, and the 2.0000001 for
  // (1,0) is dropped. With 2 and 3 in those places, as in the next text, it stays full.
  t = readBack<double>("[ 2 , 2 ) 1 2 2.0000001 5 ;");
  EXPECT_EQ(tenSYM, t.tensorType);
  EXPECT_EQ(3, t.numComponents());
  EXPECT_EQ(1, t(0, 0));
  EXPECT_EQ(2, t(1, 0));
  EXPECT_EQ(5, t(1, 1));
  t = readBack<double>("[ 2 , 2 ) 1 2 3 5 ;");
  EXPECT_EQ(tenFULL, t.tensorType);
  EXPECT_EQ(2, t(0, 1));
  EXPECT_EQ(3, t(1, 0));
  t = readBack<double>("[ 2 , 3 ) 1 2 3 4 5 6 ;");
  EXPECT_EQ((std::vector<int>{2, 3, -1}), dimsOf(t));
  EXPECT_EQ(4, t(1, 0));
  t = readBack<double>("[ 3 ) 1 2 3 ;");
  EXPECT_EQ(1, t.getOrder());
  EXPECT_EQ(3, t(2));
  // No dimensions between the brackets means order 0, so one value is read.
  t = readBack<double>("[ ) 8 ;");
  EXPECT_EQ(0, t.getOrder());
  EXPECT_EQ(8, t());
  t = readBack<double>("[ 2 , 1 , 2 ) 1 2 3 4 ;");
  EXPECT_EQ(3, t.getOrder());
  EXPECT_EQ(4, t(1, 0, 1));

  // A first token with leading digits is an order; any other word means order 0.
  t = readBack<double>("2x tenFULL 1 1\nI 0\n6\t");
  EXPECT_EQ(2, t.getOrder());
  EXPECT_EQ(6, t(0, 0));
  t = readBack<double>("scalar tenFULL 3.5");
  EXPECT_EQ(0, t.getOrder());
  EXPECT_EQ(3.5, t());

  vTensor<int> n = readBack<int>("( 3 -4 )");
  EXPECT_EQ(-4, n(1));
}

TEST(TensorTextTest, ReadingFailuresStop) {
  QB_EXPECT_FATAL(readBack<double>("( 1 abc )"), "entry must finish with )");
  QB_EXPECT_FATAL(readBack<double>("( 1 2"), "entry must finish with )");
  QB_EXPECT_FATAL(readBack<double>("[ 2 x ) 1"), "must read an integer\n");
  QB_EXPECT_FATAL(readBack<double>("[ 2 ,"), "must read an integer\n");
  // Four dimensions are refused as an order, before any component is read.
  QB_EXPECT_FATAL(readBack<double>("[ 1 1 1 1 ) 1 ;"), "wrong tensor order\n");
  QB_EXPECT_FATAL(readBack<double>("4 tenFULL 1"), "wrong tensor order\n");
  // The list form is not available for bool tensors, although they can be read in their printed
  // form.
  QB_EXPECT_FATAL(readBack<bool>("( 1 )"),
                  "This option is only implemented for double, int, long tensors\n");
  // Empty text stops at the storage type, not at the order that comes before it.
  QB_EXPECT_FATAL(readBack<double>(""), "update istream& operator>>(istream& input, tTensorType tp)!\n");
  QB_EXPECT_FATAL(readBack<double>("1 tenFULL 2 1.5 x"), "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readBack<int>("1 tenFULL 2 1 x"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readBack<double>("1 tenFULL -2 1"), "tensor dimension must not be negative\n");
  QB_EXPECT_FATAL(readBack<double>("1 tenFULL n 1"), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readBack<double>("[ -2 ) 1"), "tensor dimension must not be negative\n");
  DTensor s;
  s.setOrderType(0, tenFULL);
  std::istringstream in("1");
  // Reading through the class object of a scalar is refused; the stream operator of the handle is
  // the way in for order 0.
  QB_EXPECT_FATAL(s.data->read(in), "vector valued tensor treated as symmetric tensor");
}

TEST(TensorTextTest, TensorTypeNames) {
  // Numbers are taken as they are, even 5 and -1, which have no name, and trailing letters after
  // the digits are ignored. Of the words whose number is 0, plain "0" is accepted but "00" is not.
  struct Case {
    const char* word;
    int value;
  } cases[] = {{"0", 0},       {"tenFULL", 0},  {"tenSYM", 1}, {"tenSYM01", 2},
               {"tenSYM12", 3}, {"5", 5},        {"2x", 2},     {"-1", -1}};
  for (const Case& c : cases) {
    std::istringstream in(c.word);
    // Starts at a value that differs from the expected result in all but one case, so a read that
    // leaves the variable alone would be noticed.
    tTensorType tp = tenSYM12;
    in >> tp;
    EXPECT_EQ(c.value, tp) << c.word;
  }
  for (int v = 0; v < 4; ++v) {
    std::ostringstream out;
    out << static_cast<tTensorType>(v);
    std::istringstream in(out.str());
    tTensorType tp = tenFULL;
    in >> tp;
    EXPECT_EQ(v, tp);
  }
  const auto readType = [](const char* w) {
    std::istringstream in(w);
    tTensorType tp;
    in >> tp;
  };
  QB_EXPECT_FATAL(readType("00"), "update istream& operator>>(istream& input, tTensorType tp)!\n");
  QB_EXPECT_FATAL(readType("tenfull"), "update istream& operator>>(istream& input, tTensorType tp)!\n");
  const auto writeType = [](int v) {
    std::ostringstream out;
    out << static_cast<tTensorType>(v);
  };
  // Writing is stricter than reading: a value without a name stops, so a type read as the number 5
  // cannot be printed.
  QB_EXPECT_FATAL(writeType(7), "update ostream& operator<<(ostream& output, tTensorType tp)!\n");
}

TEST(TensorTextTest, SparseListing) {
  // Set with dimensions first, because the header can replace a shape but is refused on a tensor
  // that was never sized. Here it turns a vector of 1 into a 3 x 3 matrix.
  DTensor t = make(1, tenFULL, 1);
  std::istringstream in("type tenFULL order 2 dims 3 3 entries 2 I 0 1 V 4.5 I 2 2 V -1 rest");
  t.read(in, true);
  ASSERT_EQ(2, t.getOrder());
  EXPECT_EQ(9, t.numComponents());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(i == 0 && j == 1 ? 4.5 : i == 2 && j == 2 ? -1.0 : 0.0, t(i, j));
  std::string rest;
  in >> rest;
  // The reader stops right after the announced number of entries and leaves the following text in
  // the stream.
  EXPECT_EQ("rest", rest);

  // In a symmetric tensor (i, j) and (j, i) are one component: the later entry wins.
  DTensor s = make(2, tenSYM, 2);
  // Filled with 9 so that clearing is visible: components the listing does not name must end up 0,
  // not keep their old value.
  s = 9.0;
  std::istringstream sin("entries 2 I 0 1 V 3 I 1 0 V 4");
  s.read(sin, false);
  EXPECT_EQ(0, s(0, 0));
  EXPECT_EQ(4, s(0, 1));

  // A count of 0 leaves every component zero.
  DTensor z = make(1, tenFULL, 3);
  z = 5.0;
  std::istringstream zin("entries 0");
  z.read(zin, false);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(0, z[f]);

  // A single number is an order-0 tensor; nothing more is read.
  std::istringstream nin("3.5 tail");
  DTensor n;
  n.read(nin, true);
  EXPECT_EQ(0, n.getOrder());
  EXPECT_EQ(3.5, n());
  nin >> rest;
  EXPECT_EQ("tail", rest);

  std::istringstream bin("[ 2 ) 1 2 ;");
  n.read(bin, true);
  EXPECT_EQ(2, n.numComponents());
  std::istringstream lin("( 1 2 3 )");
  vTensor<int> ints;
  ints.read(lin, true);
  EXPECT_EQ(3, ints(2));

  // Dimensions never set: the header is not applied, and the listing needs dimensions.
  const auto readInto = [](DTensor t, const char* text, bool shape) {
    // The tensor arrives by value, so each failing read works on a copy of its own.
    std::istringstream s(text);
    t.read(s, shape);
  };
  QB_EXPECT_FATAL(readInto(make(1, tenFULL), "h tenFULL o 1 d 2 e 0", true),
                  "Need to set Dimensions before free Format input\n");
  QB_EXPECT_FATAL(readInto(make(2, tenFULL), "e 1 I 0 0 V 1", false),
                  "Need to set Dimensions before free Format input\n");
  QB_EXPECT_FATAL(readInto(DTensor(), "h tenFULL o 1 d 2 e 0", true),
                  "tensor size, type, ... should be specified before getting numComponents!\n");
  QB_EXPECT_FATAL(readInto(make(2, tenFULL, 2), "e 1 J 0 0 V 1", false),
                  "reading from file of a tensor should have Index symbol -> I");
  QB_EXPECT_FATAL(readInto(make(2, tenFULL, 2), "e 1 I 0 0 W 1", false),
                  "reading from file of a tensor should have Value symbol -> V");
  // Two entries are announced and one is given; the reader looks for the next index mark and stops
  // there instead of accepting a short listing.
  QB_EXPECT_FATAL(readInto(make(2, tenFULL, 2), "e 2 I 0 0 V 1", false),
                  "reading from file of a tensor should have Index symbol -> I");
  // Column 3 is one past the end of a 2 x 3 tensor. Indices are checked against the dimensions
  // before the value is stored.
  QB_EXPECT_FATAL(readInto(make(2, tenFULL, 2, 3), "e 1 I 1 3 V 1", false),
                  "tensor index out of range\n");
  QB_EXPECT_FATAL(readInto(make(2, tenSYM, 2), "e 1 I -1 0 V 1", false),
                  "tensor index out of range\n");
  QB_EXPECT_FATAL(readInto(make(1, tenFULL, 2), "h tenFULL o 5 d 2 e 0", true),
                  "wrong tensor order\n");
}

// ---------------------------------------------------------------------------------------------------
// Fast paths: += inline on equal shapes, new tensors from the thread's pool, typed views

namespace {

// Order, storage type and dimension entries of a test tensor, with -1 for entries that the class
// fills in or does not use.
struct ShapeCase {
  int order;
  tTensorType type;
  int a, b, c;
};
// Every class, and the 3 x 3 and 3 x 3 x 3 counts that have fixed-size loops.
const ShapeCase kEveryClass[] = {
    {0, tenFULL, -1, -1, -1}, {1, tenFULL, 4, -1, -1},  {2, tenFULL, 2, 3, -1},
    {2, tenSYM, 3, -1, -1},   {3, tenFULL, 2, 3, 2},    {3, tenSYM01, 2, -1, 3},
    {3, tenSYM12, 2, 3, -1},  {2, tenFULL, 3, -1, -1},  {3, tenFULL, 3, -1, -1},
};

template <class T>
vTensor<T> makeOf(const ShapeCase& s) {
  vTensor<T> t;
  t.setOrderType(s.order, s.type);
  if (s.order > 0) t.setDimensions(dims3(s.a, s.b, s.c));
  return t;
}

std::string describe(const ShapeCase& s) {
  return std::to_string(s.order) + " " + std::to_string(s.type) + " " + std::to_string(s.a) +
         "x" + std::to_string(s.b) + "x" + std::to_string(s.c);
}

// Drops a tensor of the given shape whose components are all `value`, so that the thread's pool
// holds a used object and buffer of that size.
void dropUsed(const ShapeCase& s, double value) {
  // The value passed in must not be zero, otherwise a reused buffer that was not cleared would
  // look like a new one.
  DTensor used = makeOf<double>(s);
  used = value;
}

// Runs three additions in a row: separate buffers give 1 + 10 = 11 times the count, `a += a` gives
// 22, and adding a view of the same buffer gives 44.
template <class T>
void expectAddsComponentwise() {
  for (const ShapeCase& s : kEveryClass) {
    SCOPED_TRACE(describe(s));
    vTensor<T> a = makeOf<T>(s), b = makeOf<T>(s);
    fillCounting(a);
    fillCounting(b, 10);
    a += b;
    ASSERT_TRUE(a.sameShape(b));
    const int n = a.numComponents();
    for (int f = 0; f < n; ++f) EXPECT_EQ(T(11 * (f + 1)), a[f]) << f;
    a += a;
    for (int f = 0; f < n; ++f) EXPECT_EQ(T(22 * (f + 1)), a[f]) << f;
    // A tensor that shares a's components is the same buffer on both sides.
    vTensor<T> view;
    // The view needs a class object before `reference` can be called on it, and it is given the
    // same order and type as `a`.
    view.setOrderType(s.order, s.type);
    view.data->reference(a);
    a += view;
    for (int f = 0; f < n; ++f) EXPECT_EQ(T(44 * (f + 1)), view[f]) << f;
  }
}

} // namespace

TEST(TensorFastPathTest, AddingIsComponentwiseForEveryClass) {
  expectAddsComponentwise<double>();
  expectAddsComponentwise<int>();
}

// Shapes that the inline test does not accept take the general path with its own rules: a tensor
// whose dimensions were changed through the shared dimension array adds over the stored components
// both sides have, a class that differs with an equal storage type adds in flat order, and other
// shapes stop.
TEST(TensorFastPathTest, AddingOtherShapesTakesTheGeneralPath) {
  DTensor edited = make(2, tenFULL, 2, 3);
  fillCounting(edited);
  blitz::Array<int, 1> d = edited.data->getDimensions();
  d(1) = 4; // dimensions 2 x 4 over the six stored components
  DTensor wider = make(2, tenFULL, 2, 4);
  fillCounting(wider, 10);
  // The right side has eight components and the left stores six; the sum must stop at six, the
  // smaller of the two, or it would write past the buffer.
  edited += wider;
  ASSERT_EQ(6, edited.data->storedCount());
  for (int f = 0; f < 6; ++f) EXPECT_EQ(11.0 * (f + 1), edited.data->components()[f]) << f;

  DTensor full = make(2, tenFULL, 3);
  fillCounting(full);
  // Set by hand so that both handles report tenSYM while the classes still differ. The sum then
  // runs over the six packed components: the first six flat entries become 11 times their count
  // and the last three keep their value, whatever their indices mean.
  full.tensorType = tenSYM;
  DTensor packed = make(2, tenSYM, 3);
  fillCounting(packed, 10);
  full += packed;
  for (int f = 0; f < 9; ++f) EXPECT_EQ((f < 6 ? 11.0 : 1.0) * (f + 1), full[f]) << f;

  DTensor a = make(2, tenFULL, 2, 3), b = make(2, tenFULL, 3, 2);
  QB_EXPECT_FATAL(a += b, "sameShape(dat1) == false for operator+=!\n");
  // The dimensions are equal here, so the stop comes from the differing symmetry.
  DTensor s01 = make(3, tenSYM01, 2, 2, 2), s12 = make(3, tenSYM12, 2, 2, 2);
  QB_EXPECT_FATAL(s01 += s12, "sameShape(dat1) == false for operator+=!\n");
}

TEST(TensorFastPathTest, NewTensorsAreZeroWhateverStorageTheyReuse) {
  for (const ShapeCase& s : kEveryClass) {
    SCOPED_TRACE(describe(s));
    dropUsed(s, 7.5);
    const DTensor fresh = makeOf<double>(s);
    for (int f = 0; f < fresh.numComponents(); ++f) EXPECT_EQ(0.0, fresh[f]) << f;
    // Repeated because `fresh` may have taken the first dropped buffer and still holds it; without
    // another one, `setShapeLike` might get new memory and prove nothing.
    dropUsed(s, 7.5);
    DTensor like;
    like.setShapeLike(fresh);
    EXPECT_TRUE(like.sameShape(fresh));
    for (int f = 0; f < like.numComponents(); ++f) EXPECT_EQ(0.0, like[f]) << f;
  }
}

TEST(TensorFastPathTest, ScaledTensorsAndCopiesForEveryClass) {
  for (const ShapeCase& s : kEveryClass) {
    SCOPED_TRACE(describe(s));
    DTensor t = makeOf<double>(s);
    fillCounting(t);
    // A used tensor is dropped again before each operation below, so that each result may land in
    // a buffer full of 7.5 and must overwrite or clear it completely.
    dropUsed(s, 7.5);
    const DTensor scaled = -0.5 * t;
    EXPECT_EQ(t.data->kind(), scaled.data->kind());
    EXPECT_EQ(t.tensorType, scaled.tensorType);
    EXPECT_TRUE(scaled.sameShape(t));
    for (int f = 0; f < t.numComponents(); ++f) EXPECT_EQ(-0.5 * (f + 1), scaled[f]) << f;
    dropUsed(s, 7.5);
    expectSameTensor(t, DTensor(t));
    dropUsed(s, 7.5);
    const DTensor sum = t + t;
    for (int f = 0; f < t.numComponents(); ++f) EXPECT_EQ(2.0 * (f + 1), sum[f]) << f;

    vTensor<int> n = makeOf<int>(s);
    fillCounting(n);
    const vTensor<int> halved = -0.5 * n; // truncated toward zero
    // Integer division also truncates toward zero: for f = 2 the product is -1.5, stored as -1,
    // and -3 / 2 is -1 too.
    for (int f = 0; f < n.numComponents(); ++f) EXPECT_EQ(-(f + 1) / 2, halved[f]) << f;
  }
}

// A tensor whose dimensions were changed through the shared dimension array stores fewer
// components than its dimensions count: a copy or a scaled tensor gets the full count, the
// components beyond the source's stored ones zero even where the storage held other values.
TEST(TensorFastPathTest, CopiesOfAnEditedShapeAreZeroBeyondTheSource) {
  DTensor t = make(2, tenFULL, 2, 3);
  fillCounting(t);
  blitz::Array<int, 1> d = t.data->getDimensions();
  d(1) = 4;
  // Has the eight components that the results will need, so the dropped buffer of nines is of a
  // size they can take over.
  const ShapeCase wider = {2, tenFULL, 2, 4, -1};
  dropUsed(wider, 9.0);
  const DTensor scaled = 2.0 * t;
  dropUsed(wider, 9.0);
  const DTensor copy(t);
  for (const DTensor* r : {&scaled, &copy}) {
    ASSERT_EQ(8, r->data->storedCount());
    EXPECT_EQ((std::vector<int>{2, 4, -1}), dimsOf(*r));
    // The first six values come from the source, doubled in the scaled tensor; flat indices 6 and
    // 7 have no source component and must be 0, not the 9 left in the buffer.
    for (int f = 0; f < 8; ++f)
      EXPECT_EQ(f < 6 ? (r == &scaled ? 2.0 : 1.0) * (f + 1) : 0.0, (*r)[f]) << f;
  }
}

// Storage handed out to blitz arrays belongs to them: it is never given to a later tensor.
TEST(TensorFastPathTest, HandedOutStorageIsNotReused) {
  blitz::Array<double, 1> values;
  blitz::Array<int, 1> dims;
  vTensorArray2<double> rows;
  DTensor sharer;
  {
    DTensor v = make(1, tenFULL, 9);
    fillCounting(v);
    values.reference(v.data->asVector());
    dims.reference(v.data->getDimensions());
    DTensor m = make(2, tenFULL, 3);
    fillCounting(m, 10);
    rows.reference(m.data->asMatrix());
    DTensor s = make(3, tenFULL, 3);
    fillCounting(s, 100);
    sharer.setOrderType(3, tenFULL);
    sharer.data->reference(s);
  }
  // The sizes match the storage handed out above: 9 components for both the vector and the matrix,
  // and 27 for the cube. If any of it had gone back to the pool, the -1 or -2 written here would
  // show in the checks below.
  for (int k = 0; k < 20; ++k) {
    DTensor other = make(k % 2 ? 2 : 1, tenFULL, k % 2 ? 3 : 9);
    other = -1.0;
    DTensor cube = make(3, tenFULL, 3);
    cube = -2.0;
  }
  for (int f = 0; f < 9; ++f) EXPECT_EQ(f + 1.0, values(f)) << f;
  EXPECT_EQ(9, dims(0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(10.0 * (3 * i + j + 1), rows(i)(j));
  // `sharer` is now the sole user of the components, since the tensor it references ended with the
  // block.
  for (int f = 0; f < 27; ++f) EXPECT_EQ(100.0 * (f + 1), sharer[f]) << f;
}

TEST(TensorFastPathTest, TypedViewsOfFullTensors) {
  for (const ShapeCase& s : kEveryClass) {
    SCOPED_TRACE(describe(s));
    DTensor t = makeOf<double>(s);
    fillCounting(t);
    // A view converts to true just for its own full class; the packed classes and the scalar give
    // none, so callers have to test the view before they index it.
    const vTensorKind kind = t.data->kind();
    const vTensorView1<double> v1 = t.fullView1();
    const vTensorView2<double> v2 = t.fullView2();
    const vTensorView3<double> v3 = t.fullView3();
    EXPECT_EQ(kind == vTensorKind::vector, static_cast<bool>(v1));
    EXPECT_EQ(kind == vTensorKind::matrix, static_cast<bool>(v2));
    EXPECT_EQ(kind == vTensorKind::third, static_cast<bool>(v3));
    const std::vector<int> d = dimsOf(t);
    if (v1) {
      EXPECT_EQ(d[0], v1.n0);
      // Addresses are compared, not values: the view must index the tensor's own buffer with the
      // right strides.
      for (int i = 0; i < d[0]; ++i) EXPECT_EQ(&t(i), &v1(i));
    }
    if (v2) {
      EXPECT_EQ(d[0], v2.n0);
      EXPECT_EQ(d[1], v2.n1);
      for (int i = 0; i < d[0]; ++i)
        for (int j = 0; j < d[1]; ++j) EXPECT_EQ(&t(i, j), &v2(i, j));
    }
    if (v3) {
      EXPECT_EQ(d[0], v3.n0);
      EXPECT_EQ(d[1], v3.n1);
      EXPECT_EQ(d[2], v3.n2);
      for (int i = 0; i < d[0]; ++i)
        for (int j = 0; j < d[1]; ++j)
          for (int k = 0; k < d[2]; ++k) EXPECT_EQ(&t(i, j, k), &v3(i, j, k));
    }
  }
  EXPECT_FALSE(DTensor().fullView1());
  EXPECT_FALSE(DTensor().fullView2());
  EXPECT_FALSE(DTensor().fullView3());
  EXPECT_FALSE(make(2, tenFULL, 0).fullView2()); // no components: the general path
}

// A new tensor made again and again after a warm-up takes its object and buffer from the thread's
// pool: no call of operator new.
TEST(TensorFastPathTest, RepeatedNewTensorsDoNotAllocate) {
  DTensor t = make(3, tenFULL, 3), m = make(2, tenSYM, 3);
  fillCounting(t);
  fillCounting(m);
  double sum = 0;
  // All tensors made here are dropped at the end of the call, which is what returns their objects
  // and buffers to the pool for the next round.
  const auto work = [&] {
    const DTensor scaled = 0.5 * t;
    DTensor copy(t);
    copy += scaled;
    const DTensor both = copy + scaled;
    const DTensor packed = 2.0 * m;
    DTensor shaped;
    shaped.setOrderDimType(2, 3, tenFULL);
    sum += both[26] + packed[5] + shaped[8];
  };
  // The warm-up must come before the watch is created, because the first round may still allocate.
  work();
  const qbtest::AllocationWatch watch;
  for (int k = 0; k < 100; ++k) work();
  EXPECT_EQ(0u, watch.count());
  // 101 rounds, counting the warm-up. In each, `both` is 1.5 t + 0.5 t with 27 as its last
  // component, `packed[5]` is 2 * 6 = 12, and `shaped` adds 0 because a new tensor is zero. A
  // wrong total means that reused storage leaked into a result.
  EXPECT_EQ(101 * (1.5 * 27 + 0.5 * 27 + 12.0), sum);
}

// Each thread keeps its own pool and releases it when it ends; a tensor made on one thread may be
// dropped on another.
TEST(TensorFastPathTest, TensorsCrossThreads) {
  DTensor t = make(3, tenFULL, 3);
  fillCounting(t);
  DTensor fromThread;
  // The worker only reads `t`, and the main thread does not touch `fromThread` until after `join`,
  // so the two threads need no lock.
  std::thread worker([&] {
    for (int k = 0; k < 50; ++k) {
      const DTensor r = 2.0 * t;
      EXPECT_EQ(54.0, r[26]);
    }
    fromThread = 3.0 * t;
  });
  worker.join();
  for (int f = 0; f < 27; ++f) EXPECT_EQ(3.0 * (f + 1), fromThread[f]);
  // Drops on this thread the storage that the worker made, after the worker has ended. The scaled
  // tensor made next checks that this thread's pool still works with whatever it took over.
  fromThread.clear();
  const DTensor after = 2.0 * t;
  EXPECT_EQ(54.0, after[26]);
}

// The fuzzing seeds of the tensor text are valid inputs with the components they list.
TEST(TensorTextTest, FuzzSeedsAreValidInputs) {
  const DTensor full = readBack<double>(qbtest::fuzzSeed("array_text", "seed-tensor-full"));
  ASSERT_EQ(2, full.getOrder());
  EXPECT_EQ(1.5, full(0, 0));
  EXPECT_EQ(-2, full(0, 1));
  EXPECT_EQ(0.25, full(1, 0));
  EXPECT_EQ(4, full(1, 1));
  const DTensor sym = readBack<double>(qbtest::fuzzSeed("array_text", "seed-tensor-symmetric"));
  ASSERT_EQ(2, sym.getOrder());
  EXPECT_EQ(tenSYM, sym.tensorType);
  EXPECT_EQ(1, sym(0, 0));
  EXPECT_EQ(2, sym(0, 1));
  EXPECT_EQ(-3, sym(2, 2));
  EXPECT_EQ(0, sym(1, 1));
}

// Dimensions read from a text are bounded before anything is sized from them: their product once
// overflowed int in the symmetric form's component count.
TEST(TensorTextTest, OversizedDimensionsStopBeforeTheyAreUsed) {
  // The product of the dimensions is held against the bound, not one dimension alone: 2000 x 2000
  // is 4000000, and 100 x 100 x 101 is 1010000, just above it.
  const std::pair<std::string, std::string> cases[] = {
      {"2\ttenSYM\t\n222222222\n", "tensor text dimensions 222222222 x 222222222 exceed the bound of 1000000 components\n"},
      {"2\ttenFULL\t\n2000 2000\n", "tensor text dimensions 2000 x 2000 exceed the bound of 1000000 components\n"},
      {"1\ttenFULL\t\n1000001\n", "tensor text dimensions 1000001 exceed the bound of 1000000 components\n"},
      {"3\ttenFULL\t\n100 100 101\n", "tensor text dimensions 100 x 100 x 101 exceed the bound of 1000000 components\n"},
      // No components at all, but the packed size of the other two levels is still formed.
      {"3\ttenSYM12\t\n0 111111111\n", "tensor text dimensions 0 x 111111111 x 111111111 exceed the bound of 1000000 components\n"},
  };
  for (const auto& c : cases) QB_EXPECT_FATAL(readBack<double>(c.first), c.second);
  // At the bound the text reads on (and then stops at its first missing entry).
  EXPECT_EQ("invalid file format for reading double\n",
            qbtest::stopMessageOf([] { readBack<double>("2\ttenFULL\t\n1000 1000\n"); }));
}

// The bracketed dimension form and the shape header of the sparse listing take the same bound.
// The fuzzer's inputs once overflowed int in the component count, asked for 3.5 GB, or spent
// seconds filling a 90 MB tensor.
TEST(TensorTextTest, OversizedBracketAndHeaderDimensionsStop) {
  // The smallest case above the bound is a single 1000001. In the last text the product would be 0
  // because of the final dimension, yet it is refused for the two large ones.
  const std::pair<std::string, std::string> cases[] = {
      {"[ 1000001 ) 0", "tensor text dimensions 1000001 exceed the bound of 1000000 components\n"},
      {"[ 1001 , 1000 ) 0", "tensor text dimensions 1001 x 1000 exceed the bound of 1000000 components\n"},
      {"[ 1001 , 1001 ) 0", "tensor text dimensions 1001 x 1001 exceed the bound of 1000000 components\n"},
      {"[ 2147483647 , 2147483647 , 0 ) 0",
       "tensor text dimensions 2147483647 x 2147483647 x 0 exceed the bound of 1000000 components\n"},
  };
  for (const auto& c : cases) QB_EXPECT_FATAL(readBack<double>(c.first), c.second);

  const std::pair<const char*, const char*> regressions[] = {
      {"regress-dimension-product-overflow",
       "tensor text dimensions 3 x 1111111111 x 4 exceed the bound of 1000000 components\n"},
      {"regress-dimension-huge-allocation",
       "tensor text dimensions 444444444 exceed the bound of 1000000 components\n"},
      {"regress-dimension-slow-read",
       "tensor text dimensions 11111111 exceed the bound of 1000000 components\n"},
  };
  for (const auto& r : regressions)
    QB_EXPECT_FATAL(readBack<double>(qbtest::fuzzSeed("array_text", r.first)), r.second);

  // Reads into an empty tensor, which a header of acceptable size also refuses, with a different
  // message. Getting the bound message here shows that the dimensions are checked before the
  // target tensor is looked at.
  const auto readHeader = [](const char* text) {
    std::istringstream in(text);
    DTensor t;
    t.read(in, true);
  };
  QB_EXPECT_FATAL(readHeader("type tenFULL order 3 dims 100 100 101 entries 0"),
                  "tensor text dimensions 100 x 100 x 101 exceed the bound of 1000000 components\n");

  // At the bound the bracketed form reads on, to its first missing component.
  EXPECT_EQ("invalid file format for reading double\n",
            qbtest::stopMessageOf([] { readBack<double>("[ 1000 , 1000 ) "); }));
}
