// Derivative tensors made and dropped again and again, as a point holder does point after point:
// their rows and limits come back from the thread's spare storage, look exactly like new ones, and
// storage that something else still shares is never handed out again.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "tensor/phydtensor.h"

using namespace qb;

namespace {

struct Shape {
  const char* name;
  int order;
  tTensorType type;
  int a, b, c;
};

const Shape kShapes[] = {
    {"scalar", 0, tenFULL, -1, -1, -1},
    {"vector of 3", 1, tenFULL, 3, -1, -1},
    {"2 x 3 matrix", 2, tenFULL, 2, 3, -1},
    {"symmetric 3 x 3", 2, tenSYM, 3, -1, -1},
    {"2 x 3 x 2", 3, tenFULL, 2, 3, 2},
};

vTensorDims dims3(int d0, int d1, int d2) {
  vTensorDims d(3);
  d = d0, d1, d2;
  return d;
}

vTensor<double> modelOf(const Shape& s) {
  vTensor<double> t;
  t.setOrderType(s.order, s.type);
  if (s.order > 0) t.setDimensions(dims3(s.a, s.b, s.c));
  return t;
}

// A table of basis rows: row r holds `width` entries r + 0.5 k.
std::vector<blitz::Array<double, 1>> tableOf(int rows, int width) {
  std::vector<blitz::Array<double, 1>> table;
  for (int r = 0; r < rows; ++r) {
    blitz::Array<double, 1> row(width);
    for (int k = 0; k < width; ++k) row(k) = r + 0.5 * k;
    table.push_back(row);
  }
  return table;
}

// Component f of d views table row f % rows on [start + f, start + f + width), as the field
// computations set their rows.
void viewRows(dTensor& d, const std::vector<blitz::Array<double, 1>>& table, int start) {
  const int n = d.numComponents();
  const int width = table.front().extent(0);
  for (int f = 0; f < n; ++f) {
    gVector& g = d.tensor[f];
    g.values.reference(table[static_cast<std::size_t>(f) % table.size()]);
    g.lims(0) = start + f;
    g.lims(1) = start + f + width;
    d.growLims(start + f, start + f + width);
  }
}

void expectNewRow(const gVector& g, const std::string& where) {
  EXPECT_TRUE(g.isEmpty()) << where;
  EXPECT_EQ(g.values.extent(0), 0) << where;
  EXPECT_EQ(g.lims(0), gVector::kEmptyStart) << where;
  EXPECT_EQ(g.lims(1), 0) << where;
  EXPECT_EQ(g.outsideValue, 0.0) << where;
}

}  // namespace

// Once warm, a tensor of rows viewing a table is made, filled and dropped without one call of
// operator new, for every storage class; what it holds is the rows it was given.
TEST(DerivativeTensorReuse, AWarmTensorOfRowsAllocatesNothing) {
  const std::vector<blitz::Array<double, 1>> table = tableOf(4, 5);
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const vTensor<double> model = modelOf(s);
    double seen = 0.0;
    auto round = [&](int start) {
      dTensor d;
      d.setShapeFromTensor(model);
      viewRows(d, table, start);
      const int n = d.numComponents();
      ASSERT_EQ(d.state, 2);
      ASSERT_EQ(d.lims(0), start);
      ASSERT_EQ(d.lims(1), start + n - 1 + 5);
      for (int f = 0; f < n; ++f) {
        const gVector& g = d.tensor[f];
        ASSERT_EQ(g.values.data(), table[static_cast<std::size_t>(f) % table.size()].data());
        seen += g(start + f + 2);  // entry k = 2 of row f % 4
      }
    };
    round(0);
    round(3);
    const qbtest::AllocationWatch watch;
    for (int r = 0; r < 10; ++r) round(r);
    EXPECT_EQ(watch.count(), 0u);
    const int n = model.numComponents();
    double expected = 0.0;
    for (int f = 0; f < n; ++f) expected += f % 4 + 1.0;
    EXPECT_DOUBLE_EQ(seen, 12 * expected);
  }
}

// A tensor made after one with rows of their own, ranges, outside values and set limits was
// dropped looks as a new one does: no state, no tensor, empty limits, and rows with nothing in them.
TEST(DerivativeTensorReuse, KeptStorageComesBackAsNew) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const vTensor<double> model = modelOf(s);
    {
      dTensor used;
      used.setShapeFromTensor(model);
      for (int f = 0; f < used.numComponents(); ++f) {
        gVector& g = used.tensor[f];
        g.resetRange(2, 6);
        g.fill(1.5);
        g.outsideValue = -3.0;
      }
      used.growLims(2, 6);
    }
    dTensor fresh;
    EXPECT_EQ(fresh.state, 0);
    EXPECT_TRUE(fresh.tensor.isEmpty());
    EXPECT_EQ(fresh.lims(0), gVector::kEmptyStart);
    EXPECT_EQ(fresh.lims(1), 0);
    fresh.setShapeFromTensor(model);
    for (int f = 0; f < fresh.numComponents(); ++f)
      expectNewRow(fresh.tensor[f], "row " + std::to_string(f));
    // reset on a tensor that owns its limits empties them in place.
    fresh.growLims(1, 4);
    fresh.reset();
    EXPECT_EQ(fresh.state, 0);
    EXPECT_TRUE(fresh.tensor.isEmpty());
    EXPECT_EQ(fresh.lims(0), gVector::kEmptyStart);
    EXPECT_EQ(fresh.lims(1), 0);
  }
}

// Limits that another tensor or row still shares stay with it: tensors made later, and rows of
// buffers taken again, get arrays of their own.
TEST(DerivativeTensorReuse, SharedLimitsAreNeverHandedOutAgain) {
  const vTensor<double> model = modelOf(kShapes[1]);
  dTensor a;
  a.setShapeFromTensor(model);
  a.growLims(3, 7);
  {
    dTensor b(a);  // shares a's limits; dropping it must not give them away
  }
  {
    dTensor shared(a);
    shared.reset();  // takes limits of its own: a's stay
  }
  // A row that outlives its tensor shares the row's entries and limits.
  std::unique_ptr<gVector> keptRow;
  {
    dTensor c;
    c.setShapeFromTensor(model);
    c.tensor[0].resetRange(10, 12);
    keptRow = std::make_unique<gVector>(c.tensor[0]);
  }
  std::vector<dTensor> later(8);
  for (dTensor& d : later) {
    d.setShapeFromTensor(model);
    d.growLims(0, 1);
    for (int f = 0; f < d.numComponents(); ++f) {
      expectNewRow(d.tensor[f], "a row of a later tensor");
      d.tensor[f].lims(0) = 20;
      d.tensor[f].lims(1) = 21;
    }
  }
  EXPECT_EQ(a.lims(0), 3);
  EXPECT_EQ(a.lims(1), 7);
  EXPECT_EQ(keptRow->lims(0), 10);
  EXPECT_EQ(keptRow->lims(1), 12);
  EXPECT_EQ(keptRow->values.extent(0), 2);
  for (const dTensor& d : later) {
    EXPECT_EQ(d.lims(0), 0);
    EXPECT_EQ(d.lims(1), 1);
  }
}

// Whether a tensor may be rewritten in place: only while nothing else can see its storage. (The
// nested views that a matrix hands out once count as sharers for good; vectors show the release.)
TEST(DerivativeTensorReuse, SharingIsToldForValuesRowsAndLimits) {
  const vTensor<double> model = modelOf(kShapes[1]);
  vTensor<double> value = model;
  EXPECT_FALSE(value.sharesStorage());
  EXPECT_FALSE(vTensor<double>().sharesStorage());
  {
    vTensor<double> view;
    view.setShapeLike(value);
    view.data->reference(value);  // sees value's components
    EXPECT_TRUE(value.sharesStorage());
    EXPECT_TRUE(view.sharesStorage());
    view(2) = 8.0;
    EXPECT_EQ(value(2), 8.0);
  }
  EXPECT_FALSE(value.sharesStorage());  // the view is gone
  vTensor<double> copy(value);          // copies own their components
  EXPECT_FALSE(copy.sharesStorage());
  EXPECT_FALSE(value.sharesStorage());

  const std::vector<blitz::Array<double, 1>> table = tableOf(3, 2);
  dTensor d;
  d.setShapeFromTensor(model);
  viewRows(d, table, 4);
  EXPECT_FALSE(d.sharesStorage());  // rows that view a table share nothing that is written
  {
    dTensor assigned(d);  // components and limits shared
    EXPECT_TRUE(d.sharesStorage());
    EXPECT_TRUE(assigned.sharesStorage());
  }
  EXPECT_FALSE(d.sharesStorage());
  {
    const gVector row(d.tensor[2]);  // a row copied elsewhere shares that row's limits
    EXPECT_TRUE(d.sharesStorage());
  }
  EXPECT_FALSE(d.sharesStorage());
  gVector outside(0, 2);
  const int at[1] = {1};
  d.referenceAt(at, outside);  // a component that is another row
  EXPECT_TRUE(d.sharesStorage());
}

// Tensors made on one thread and dropped on another go back to the dropping thread's storage; a
// thread that ends frees what it kept.
TEST(DerivativeTensorReuse, TensorsCrossThreads) {
  const vTensor<double> model = modelOf(kShapes[2]);
  std::vector<dTensor> made(4);
  for (dTensor& d : made) {
    d.setShapeFromTensor(model);
    d.growLims(1, 2);
  }
  std::thread worker([&] {
    made.clear();
    for (int r = 0; r < 5; ++r) {
      dTensor d;
      d.setShapeFromTensor(model);
      for (int f = 0; f < d.numComponents(); ++f) expectNewRow(d.tensor[f], "worker row");
      EXPECT_EQ(d.lims(1), 0);
    }
  });
  worker.join();
  dTensor after;
  after.setShapeFromTensor(model);
  for (int f = 0; f < after.numComponents(); ++f) expectNewRow(after.tensor[f], "main row");
}

// Rows given a range of their own, then dropped with their tensor, leave their entry arrays for
// the next rows of that count: a warm cycle of shaping, filling and summing rows allocates
// nothing, and the rows it makes show none of the entries their arrays held before.
TEST(DerivativeTensorReuse, EntryArraysComeBackForRowsOfTheSameCount) {
  const vTensor<double> model = modelOf(kShapes[3]);  // six rows
  gVector a(0, 12), b(4, 12);
  for (int k = 0; k < 12; ++k) {
    a.values(k) = 1.0 + k;
    b.values(k) = -0.5 * k;
  }
  const std::vector<const gVector*> rows = {&a, &b};
  const std::vector<double> weights = {2.0, 3.0};
  double seen = 0.0;
  auto round = [&](double fill) {
    dTensor d;
    d.setShapeFromTensor(model);
    for (int f = 0; f < d.numComponents(); ++f) {
      gVector& g = d.tensor[f];
      expectNewRow(g, "row " + std::to_string(f));
      if (f % 2 == 0) {
        g.resetRange(f, f + 12);
        for (int k = 0; k < 12; ++k) ASSERT_EQ(g.values(k), 0.0) << "stale entry " << k;
        g.fill(fill);
      } else {
        ASSERT_TRUE(g.setWeightedSum(rows, weights, true));
      }
      d.growLims(g.start(), g.end());
    }
    seen += d.tensor[1](5) + d.tensor[0](3);
  };
  round(7.0);
  round(7.0);
  const qbtest::AllocationWatch watch;
  for (int r = 0; r < 10; ++r) round(7.0);
  EXPECT_EQ(watch.count(), 0u);
  // Row 1 at dof 5: 2 a(5) + 3 b(5) = 2 * 6 + 3 * (-0.5); row 0 at dof 3: the fill.
  EXPECT_DOUBLE_EQ(seen, 12 * (12.0 - 1.5 + 7.0));
}

// Entry arrays that another row still sees, or that view a table, are never handed to later rows:
// writing those rows leaves the other row and the table as they were.
TEST(DerivativeTensorReuse, SharedEntryArraysAreNeverHandedOutAgain) {
  const vTensor<double> model = modelOf(kShapes[1]);
  const std::vector<blitz::Array<double, 1>> table = tableOf(3, 4);
  std::unique_ptr<gVector> keptRow;
  {
    dTensor c;
    c.setShapeFromTensor(model);
    c.tensor[0].resetRange(0, 4);
    c.tensor[0].fill(2.5);
    keptRow = std::make_unique<gVector>(c.tensor[0]);  // shares the entries
  }
  {
    dTensor v;
    v.setShapeFromTensor(model);
    viewRows(v, table, 0);
  }
  std::vector<dTensor> later(6);
  for (dTensor& d : later) {
    d.setShapeFromTensor(model);
    for (int f = 0; f < d.numComponents(); ++f) {
      d.tensor[f].resetRange(0, 4);
      d.tensor[f].fill(-9.0);
    }
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(keptRow->values(k), 2.5);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(table[static_cast<std::size_t>(r)](k), r + 0.5 * k);
  }
}
