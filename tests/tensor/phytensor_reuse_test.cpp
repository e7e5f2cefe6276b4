// Tensors refilled with a new order, type or size keep their implementation and buffer where they
// own them alone: a refilled tensor must equal a new one bit for bit, tensors that share its storage
// or its dimension entries must not see the refill, and a warm refill must not allocate.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "tensor/phytensor.h"

using namespace qb;

namespace {

using DTensor = vTensor<double>;

struct Shape {
  int order;
  tTensorType type;
  int a, b, c;
};

std::string describe(const Shape& s) {
  return std::to_string(s.order) + "/" + std::to_string(s.type) + " " + std::to_string(s.a) + "x" +
         std::to_string(s.b) + "x" + std::to_string(s.c);
}

void shapeAs(DTensor& t, const Shape& s) {
  t.setOrderType(s.order, s.type);
  if (s.order > 0) {
    // Over the entries in place: making the dimension array allocates nothing.
    int entries[3] = {s.a, s.b, s.c};
    t.setDimensions(blitz::Array<int, 1>(entries, blitz::shape(3), blitz::neverDeleteData));
  }
}

DTensor fresh(const Shape& s) {
  DTensor t;
  shapeAs(t, s);
  return t;
}

void fill(DTensor& t, double start) {
  for (int f = 0; f < t.data->storedCount(); ++f) t[f] = start + 0.25 * f;
}

// Same class, storage type, dimension entries, stored count and component bits.
void expectIdentical(const DTensor& expected, const DTensor& actual) {
  ASSERT_FALSE(actual.isEmpty());
  EXPECT_EQ(expected.data->kind(), actual.data->kind());
  EXPECT_EQ(expected.tensorType, actual.tensorType);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(expected.data->dimensionEntries()[k], actual.data->dimensionEntries()[k]) << k;
  ASSERT_EQ(expected.data->storedCount(), actual.data->storedCount());
  EXPECT_EQ(expected.numComponents(), actual.numComponents());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(expected.data->level(k), actual.data->level(k)) << k;
  const int n = expected.data->storedCount();
  EXPECT_EQ(0, std::memcmp(expected.data->components(), actual.data->components(),
                           sizeof(double) * static_cast<std::size_t>(n)));
}

struct Refill {
  Shape from, to;
  bool keepsBuffer; // the new count fits in the buffer of the same class
};

// Grow, shrink, the same count with other levels, the same shape, an order or class change.
const Refill kRefills[] = {
    {{1, tenFULL, 4, -1, -1}, {1, tenFULL, 9, -1, -1}, false},  // grow
    {{1, tenFULL, 9, -1, -1}, {1, tenFULL, 4, -1, -1}, true},   // shrink
    {{1, tenFULL, 7, -1, -1}, {1, tenFULL, 7, -1, -1}, true},   // same size
    {{2, tenFULL, 2, 3, -1}, {2, tenFULL, 3, 2, -1}, true},     // same count, other levels
    {{2, tenFULL, 3, -1, -1}, {2, tenFULL, 2, 2, -1}, true},
    {{2, tenSYM, 3, -1, -1}, {2, tenSYM, 2, -1, -1}, true},
    {{3, tenFULL, 3, -1, -1}, {3, tenFULL, 2, 3, 2}, true},
    {{3, tenSYM01, 3, -1, 2}, {3, tenSYM01, 2, -1, 3}, true},
    {{3, tenSYM12, 2, 3, -1}, {3, tenSYM12, 3, 2, -1}, true},
    {{0, tenFULL, -1, -1, -1}, {0, tenFULL, -1, -1, -1}, true}, // scalar again
    {{1, tenFULL, 6, -1, -1}, {0, tenFULL, -1, -1, -1}, false}, // order change
    {{0, tenFULL, -1, -1, -1}, {2, tenFULL, 3, -1, -1}, false},
    {{2, tenFULL, 3, -1, -1}, {2, tenSYM, 3, -1, -1}, false},   // storage type change
    {{3, tenSYM01, 2, -1, 3}, {3, tenSYM12, 2, 3, -1}, false},
    {{2, tenFULL, 3, -1, -1}, {2, tenFULL, 0, -1, -1}, true},   // no components
    {{1, tenFULL, 0, -1, -1}, {1, tenFULL, 5, -1, -1}, false},
};

TEST(TensorRefillTest, ARefilledTensorEqualsANewOne) {
  for (const Refill& r : kRefills) {
    SCOPED_TRACE(describe(r.from) + " -> " + describe(r.to));
    DTensor kept = fresh(r.from);
    fill(kept, -3.5);
    const double* before = kept.data->components();
    const vTensorGen<double>* implBefore = kept.data.get();
    shapeAs(kept, r.to);
    expectIdentical(fresh(r.to), kept);
    if (r.keepsBuffer && kept.data->storedCount() > 0) {
      EXPECT_EQ(implBefore, kept.data.get());
      EXPECT_EQ(before, kept.data->components());
    }

    // Assigned over: the values and shape of the source, whatever the tensor held.
    DTensor source = fresh(r.to);
    fill(source, 11.0);
    DTensor assigned = fresh(r.from);
    fill(assigned, -7.0);
    const double* assignedBefore = assigned.data->components();
    assigned = source;
    expectIdentical(DTensor(source), assigned);
    if (r.keepsBuffer && assigned.data->storedCount() > 0) {
      EXPECT_EQ(assignedBefore, assigned.data->components());
    }
    // And refilled again to the first shape: zero, as new.
    shapeAs(assigned, r.from);
    expectIdentical(fresh(r.from), assigned);
  }
}

// Refilled by order, dimension and storage type, from its own shape (zeroed in place) or another,
// a tensor equals a new one of that shape; in its own shape it keeps its buffer.
TEST(TensorRefillTest, RefilledByOrderAndDimensionEqualsANewOne) {
  struct Case {
    Shape from;
    int order, dim;
    tTensorType type;
    bool sameShape;
  };
  const Case cases[] = {
      {{1, tenFULL, 3, -1, -1}, 1, 3, tenFULL, true},
      {{2, tenFULL, 3, -1, -1}, 2, 3, tenFULL, true},
      {{2, tenSYM, 2, -1, -1}, 2, 2, tenSYM, true},
      {{3, tenFULL, 2, -1, -1}, 3, 2, tenFULL, true},
      {{3, tenSYM01, 3, -1, -1}, 3, 3, tenSYM01, true},
      {{3, tenSYM12, 2, -1, -1}, 3, 2, tenSYM12, true},
      {{1, tenFULL, 0, -1, -1}, 1, 0, tenFULL, true},
      {{1, tenFULL, 3, -1, -1}, 1, 2, tenFULL, false},   // another dimension
      {{2, tenFULL, 2, 3, -1}, 2, 2, tenFULL, false},    // other entries of the class
      {{2, tenFULL, 3, -1, -1}, 2, 3, tenSYM, false},    // another storage type
      {{0, tenFULL, -1, -1, -1}, 1, 3, tenFULL, false},  // another order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.from) + " -> " + std::to_string(c.order) + "/" +
                 std::to_string(c.type) + " of " + std::to_string(c.dim));
    DTensor expected;
    expected.setOrderDimType(c.order, c.dim, c.type);
    DTensor kept = fresh(c.from);
    fill(kept, -3.5);
    const double* before = kept.data->components();
    kept.setOrderDimType(c.order, c.dim, c.type);
    expectIdentical(expected, kept);
    if (c.sameShape && kept.data->storedCount() > 0) {
      EXPECT_EQ(before, kept.data->components());
    }
    // Once more in place: still a new one's bits.
    fill(kept, 9.0);
    kept.setOrderDimType(c.order, c.dim, c.type);
    expectIdentical(expected, kept);
  }
}

// A tensor that is refilled or reshaped while its storage or dimension entries are seen elsewhere
// (a tensor referencing it, a handed-out array, a dimension array) must leave those alone. New
// dimensions set on a tensor keep its entries, which those who share them see by design: that
// change is checked against the components only.
TEST(TensorRefillTest, SharersDoNotSeeARefill) {
  struct Change {
    const char* name;
    void (*apply)(DTensor& t);
    bool keepsDimensionEntries;
  };
  const Change changes[] = {
      {"same class, smaller", [](DTensor& t) { shapeAs(t, {1, tenFULL, 3, -1, -1}); }, false},
      {"same class, same size", [](DTensor& t) { shapeAs(t, {1, tenFULL, 6, -1, -1}); }, false},
      {"same shape by order and dimension", [](DTensor& t) { t.setOrderDimType(1, 6, tenFULL); },
       false},
      {"other class", [](DTensor& t) { shapeAs(t, {2, tenFULL, 2, -1, -1}); }, false},
      {"assigned",
       [](DTensor& t) {
         DTensor s = fresh({1, tenFULL, 6, -1, -1});
         fill(s, 50.0);
         t = s;
       },
       false},
      {"dimensions only",
       [](DTensor& t) {
         blitz::Array<int, 1> d(3);
         d = 4, -1, -1;
         t.setDimensions(d);
       },
       true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // A handed-out storage array and dimension array.
    {
      DTensor owner = fresh({1, tenFULL, 6, -1, -1});
      fill(owner, 1.0);
      const blitz::Array<double, 1> values = owner.data->asVector();
      const blitz::Array<int, 1> dims = owner.data->getDimensions();
      change.apply(owner);
      fill(owner, 100.0);
      ASSERT_EQ(6, values.extent(0));
      for (int f = 0; f < 6; ++f) EXPECT_EQ(1.0 + 0.25 * f, values(f)) << f;
      if (!change.keepsDimensionEntries) {
        EXPECT_EQ(6, dims(0));
        EXPECT_EQ(-1, dims(1));
      }
    }
    if (change.keepsDimensionEntries) continue;
    // Another tensor referencing the components and dimension entries.
    {
      DTensor owner = fresh({1, tenFULL, 6, -1, -1});
      fill(owner, 1.0);
      DTensor sharer;
      sharer.setOrderType(1, tenFULL);
      sharer.data->reference(owner);
      const DTensor expected(sharer);
      change.apply(owner);
      fill(owner, 100.0);
      expectIdentical(expected, sharer);
    }
    // The same seen from the other side: the referencing tensor is refilled.
    {
      DTensor owner = fresh({1, tenFULL, 6, -1, -1});
      fill(owner, 1.0);
      const DTensor expected(owner);
      DTensor sharer;
      sharer.setOrderType(1, tenFULL);
      sharer.data->reference(owner);
      change.apply(sharer);
      fill(sharer, 100.0);
      expectIdentical(expected, owner);
    }
  }
}

// A tensor emptied by a refill still holds its buffer; another tensor referencing it then shares
// nothing, and both go without freeing anything twice.
TEST(TensorRefillTest, ReferencingARefilledEmptyTensorSharesNoBuffer) {
  DTensor owner = fresh({1, tenFULL, 5, -1, -1});
  fill(owner, 2.0);
  owner.setOrderType(1, tenFULL);
  ASSERT_EQ(0, owner.data->storedCount());
  DTensor sharer;
  sharer.setOrderType(1, tenFULL);
  sharer.data->reference(owner);
  EXPECT_EQ(0, sharer.data->storedCount());
  EXPECT_EQ(nullptr, sharer.data->components());
  // The owner sized again is its own, the sharer unchanged.
  blitz::Array<int, 1> d(3);
  d = 5, -1, -1;
  owner.setDimensions(d);
  EXPECT_EQ(0, sharer.data->storedCount());
  expectIdentical(fresh({1, tenFULL, 5, -1, -1}), owner);
}

// Refills of held tensors and bursts of new ones larger than a handful (a patch makes hundreds,
// drops them at its end and makes them again) allocate nothing once warm.
TEST(TensorRefillTest, WarmRefillsAndBurstsAllocateNothing) {
  constexpr int kBurst = 600;
  std::vector<DTensor> burst(kBurst);
  DTensor held, total;
  DTensor source = fresh({2, tenFULL, 3, -1, -1});
  fill(source, 1.0);
  double sum = 0.0;
  const auto round = [&] {
    for (int i = 0; i < kBurst; ++i) {
      if (i % 3 == 0)
        burst[i].setScalar(i);
      else
        burst[i].setOrderDimType(1, 7, tenFULL);
    }
    for (int order = 0; order <= 2; ++order) {
      shapeAs(held, {order, tenFULL, 4, 2, -1});
      held = source;
      total = burst[3];
      total += burst[6];
      sum += held[8] + total();
    }
    for (DTensor& t : burst) t.clear();
  };
  round();
  round();
  const qbtest::AllocationWatch watch;
  for (int k = 0; k < 5; ++k) round();
  EXPECT_EQ(0u, watch.count());
  EXPECT_EQ(7 * 3 * (3.0 + 9.0), sum);
}

} // namespace
