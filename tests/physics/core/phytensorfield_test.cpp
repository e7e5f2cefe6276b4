/*
 * Checks the second space derivatives of scalar and vector fields, their values as well as their
 * derivative rows, against numbers found without the derivative tables. The helpers fill a basis
 * record at one point with exact second derivatives of cubic monomials and build fields whose
 * components name a basis, a first degree of freedom and coefficients. ComputeDXY turns both into
 * a value tensor and a row tensor, and the value is compared with central differences of the plain
 * field sum. Further tests pin down storage: rows view the basis tables, and warm calls allocate
 * nothing. The lookup of coordinate facts is shared between tests, so the test that sets it also
 * clears it.
 */
#include "physics/core/phytensorfield.h"

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocationcounter.h"
#include "common/coordinatefacts.h"
#include "support/testsupport.h"
#include "physics/core/tensorfieldcomponents.h"

using namespace qb;

namespace {

// Monomials x^a y^b z^c of total degree <= 3 in nDir variables: the basis functions of the tests.
std::vector<std::array<int, 3>> cubicMonomials(int nDir) {
  std::vector<std::array<int, 3>> m;
  // The conditions hold the exponents of unused directions at 0. One direction gives 4 monomials,
  // two give 10 and three give 20.
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= (nDir > 1 ? 3 - a : 0); ++b)
      for (int c = 0; c <= (nDir > 2 ? 3 - a - b : 0); ++c) m.push_back({a, b, c});
  return m;
}

// Exponent 0 gives 1 for any x, so a direction that a monomial does not use leaves the product
// unchanged and x can always have three coordinates.
double power(double x, int p) { return p < 0 ? 0.0 : std::pow(x, p); }

// Exact second derivative d2/dx_j dx_k of a monomial at x.
double monomialD2(const std::array<int, 3>& e, const double* x, int j, int k) {
  std::array<int, 3> p = e;
  double f = 1.0;
  // The factor is taken before the exponent drops, once per derivative, so j == k needs no case of
  // its own. For x^2 y with j = k = 0, f becomes 2, then 2 * 1, and the result is 2y; for x y the
  // second factor is 0.
  f *= p[j];
  p[j] -= 1;
  f *= p[k];
  p[k] -= 1;
  if (f == 0.0) return 0.0;
  return f * power(x[0], p[0]) * power(x[1], p[1]) * power(x[2], p[2]);
}

double monomialValue(const std::array<int, 3>& e, const double* x) {
  return power(x[0], e[0]) * power(x[1], e[1]) * power(x[2], e[2]);
}

// One basis record at x for part 0 with nDir directions: first-derivative lists (only their count
// matters here) and the exact second-derivative table.
BasisPointValues basisAt(const std::vector<std::array<int, 3>>& mono, const double* x, int nDir) {
  BasisPointValues b;
  const int nf = static_cast<int>(mono.size());
  b.orderComputed = 2;
  b.dVals.assign(1, std::vector<VECTOR>(static_cast<std::size_t>(nDir), VECTOR(nf)));
  b.d2Vals.resize(1);
  b.d2Vals[0].resize(1);
  // The indices run over the two coordinate parts, then the two directions, then the basis
  // function: d2Vals[part][part][j][k](q).
  auto& T = b.d2Vals[0][0];
  T.resize(static_cast<std::size_t>(nDir));
  for (int j = 0; j < nDir; ++j) {
    T[j].resize(static_cast<std::size_t>(nDir));
    for (int k = 0; k < nDir; ++k) {
      T[j][k].resize(nf);
      for (int q = 0; q < nf; ++q) T[j][k](q) = monomialD2(mono[q], x, j, k);
    }
  }
  return b;
}

// basis is the index of a record at the point, or -1 for a component without basis; start is the
// first degree of freedom of the component's row.
phyField component(int basis, int start, const std::vector<double>& coef) {
  return qbtest::tensorFieldComponent(basis, start, coef);
}

std::vector<double> someCoefficients(int n, int seed) {
  std::vector<double> c(static_cast<std::size_t>(n));
  // The numbers are the same in every run, and another seed gives other numbers, so components
  // that were mixed up would show in the values.
  for (int q = 0; q < n; ++q) c[static_cast<std::size_t>(q)] = std::sin(1.3 * q + 0.7 * seed) + 0.1 * seed;
  return c;
}

// The field sum_q c_q phi_q at x, and its Hessian by central differences of that sum (exact for
// cubics up to rounding): the independent truth the derivative tables are checked against.
double fieldValue(const std::vector<std::array<int, 3>>& mono, const std::vector<double>& c,
                  const double* x) {
  double v = 0.0;
  for (std::size_t q = 0; q < mono.size(); ++q) v += c[q] * monomialValue(mono[q], x);
  return v;
}
double hessianFD(const std::vector<std::array<int, 3>>& mono, const std::vector<double>& c,
                 const double* x, int j, int k) {
  const double h = 1e-3;
  double p[3];
  auto at = [&](double sj, double sk) {
    // p is shared by the four evaluations, so each one starts again from x; otherwise the shifts
    // would add up.
    for (int d = 0; d < 3; ++d) p[d] = x[d];
    p[j] += sj * h;
    p[k] += sk * h;
    return fieldValue(mono, c, p);
  };
  // For j == k both shifts fall on one coordinate, and the formula becomes (f(x+2h) - 2f(x) +
  // f(x-2h)) / (2h)^2. The error terms begin with fourth derivatives, which vanish for cubics.
  // Rounding near 2e-16 over 4e-6 leaves about 5e-11 for values near 1, far below the 1e-6 allowed
  // in the tests.
  return (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4 * h * h);
}

struct Fixture {
  int nDir;
  std::vector<std::array<int, 3>> mono;
  double x[3] = {0.3, -0.7, 0.45};
  BasisValuesAtPoint side;
};

Fixture makeSide(int nDir, int numBases) {
  Fixture f{nDir, cubicMonomials(nDir), {0.3, -0.7, 0.45}, {}};
  for (int b = 0; b < numBases; ++b) f.side.values.push_back(basisAt(f.mono, f.x, nDir));
  // The records are pushed in directly, so their count has to be set by hand to match.
  f.side.numBases = numBases;
  return f;
}

PhyTensorField scalarField(int basis, int start, const std::vector<double>& coef) {
  PhyTensorField t;
  t.fieldTensor.setOrderType(0, tenFULL);
  t.fieldTensor() = component(basis, start, coef);
  return t;
}

PhyTensorField vectorField(const std::vector<phyField>& comps) {
  PhyTensorField t;
  // The shape comes first because it makes the components the loop assigns to. The length is the
  // number of components, which may differ from the number of directions.
  t.fieldTensor.setOrderDimType(1, static_cast<int>(comps.size()), tenFULL);
  for (std::size_t i = 0; i < comps.size(); ++i) t.fieldTensor(static_cast<int>(i)) = comps[i];
  return t;
}

} // namespace

TEST(ComputeDXY, ScalarFieldGivesItsHessianInTwoAndThreeDirections) {
  for (int nDir : {2, 3}) {
    SCOPED_TRACE(nDir);
    Fixture f = makeSide(nDir, 1);
    const int nf = static_cast<int>(f.mono.size());
    const std::vector<double> c = someCoefficients(nf, 1);
    const PhyTensorField field = scalarField(0, 7, c);
    vTensor<double> value;
    dTensor d2;
    field.ComputeDXY(f.side, value, d2, 1, 0);
    ASSERT_EQ(value.getOrder(), 2);
    EXPECT_EQ(value.tensorType, tenSYM);
    EXPECT_EQ(d2.state, 2);
    // The limits are half open: with two directions and 10 functions the row covers [7, 17). A
    // start other than 0 shows that the offset reaches both the limits and the rows.
    EXPECT_EQ(d2.lims(0), 7);
    EXPECT_EQ(d2.lims(1), 7 + nf);
    for (int j = 0; j < nDir; ++j)
      for (int k = 0; k < nDir; ++k) {
        EXPECT_NEAR(value(j, k), hessianFD(f.mono, c, f.x, j, k), 1e-6) << j << "," << k;
        EXPECT_EQ(d2.tensor(j, k).start(), 7);
        EXPECT_EQ(d2.tensor(j, k).end(), 7 + nf);
      }
  }
}

TEST(ComputeDXY, VectorFieldComponentsUseTheirOwnBasesAndDofRanges) {
  Fixture f = makeSide(3, 2);
  const int nf = static_cast<int>(f.mono.size());
  const std::vector<double> c0 = someCoefficients(nf, 2), c1 = someCoefficients(nf, 3),
                            c2 = someCoefficients(nf, 4);
  const PhyTensorField field =
      vectorField({component(0, 10, c0), component(1, 10 + nf, c1), component(0, 10 + 2 * nf, c2)});
  // Two derivative indices follow the component index, so a vector gives order 3, symmetric in its
  // last two indices.
  vTensor<double> value;
  dTensor d2;
  field.ComputeDXY(f.side, value, d2, 1, 0);
  ASSERT_EQ(value.getOrder(), 3);
  EXPECT_EQ(value.tensorType, tenSYM12);
  EXPECT_EQ(d2.tensor.tensorType, tenSYM12);
  // The limits span all three components, [10, 70) with 20 functions each, while the rows keep
  // their own starts 10, 30 and 50.
  EXPECT_EQ(d2.lims(0), 10);
  EXPECT_EQ(d2.lims(1), 10 + 3 * nf);
  const std::vector<double>* coef[3] = {&c0, &c1, &c2};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(value(i, j, k), hessianFD(f.mono, *coef[i], f.x, j, k), 1e-6);
        EXPECT_EQ(d2.tensor(i, j, k).start(), 10 + i * nf);
      }
}

TEST(ComputeDXY, RowsAreViewsOfTheBasisTables) {
  Fixture f = makeSide(2, 1);
  const PhyTensorField field = scalarField(0, 0, someCoefficients(static_cast<int>(f.mono.size()), 1));
  vTensor<double> value;
  dTensor d2;
  field.ComputeDXY(f.side, value, d2, 0, 0);
  auto& T = f.side.values[0].d2Vals[0][0];
  // The table is changed after the call: a row that had copied its entries would still hold the
  // old number.
  T[1][0](4) = 123.5;
  EXPECT_EQ(d2.tensor(1, 0).values(4), 123.5);
  // (0, 1) names the stored (1, 0) component.
  EXPECT_EQ(d2.tensor(0, 1).values(4), 123.5);
  EXPECT_EQ(d2.tensor(0, 0).values.data(), T[0][0].data());
  EXPECT_EQ(d2.tensor(1, 1).values.data(), T[1][1].data());
}

TEST(ComputeDXY, EdgeCases) {
  Fixture f = makeSide(2, 1);
  const int nf = static_cast<int>(f.mono.size());
  {
    SCOPED_TRACE("scalar without basis");
    const PhyTensorField field = scalarField(-1, 0, {});
    vTensor<double> value;
    dTensor d2;
    field.ComputeDXY(f.side, value, d2, 1, 0);
    EXPECT_EQ(d2.state, 2);
    // With no component on a basis there is nothing to merge, and the limits keep their empty
    // form: kEmptyStart below, 0 above.
    EXPECT_EQ(d2.lims(0), gVector::kEmptyStart);
    EXPECT_EQ(d2.lims(1), 0);
    EXPECT_EQ(d2.tensor.getOrder(), 2);
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k <= j; ++k) EXPECT_EQ(value(j, k), 0.0);
  }
  {
    SCOPED_TRACE("component without basis leaves the limits and gives zeros");
    const PhyTensorField field = vectorField({component(0, 10, someCoefficients(nf, 1)),
                                              component(0, 10 + nf, someCoefficients(nf, 2)),
                                              component(-1, 0, {})});
    vTensor<double> value;
    dTensor d2;
    field.ComputeDXY(f.side, value, d2, 1, 0);
    // The third component's start of 0 would pull the lower limit down to 0 if it were merged; the
    // limits stay [10, 30).
    EXPECT_EQ(d2.lims(0), 10);
    EXPECT_EQ(d2.lims(1), 10 + 2 * nf);
    EXPECT_TRUE(d2.tensor(2, 1, 0).isEmpty());
    EXPECT_EQ(value(2, 1, 0), 0.0);
    EXPECT_EQ(value(2, 1, 1), 0.0);
  }
  {
    SCOPED_TRACE("flag 0 leaves the value alone");
    const PhyTensorField field = scalarField(0, 0, someCoefficients(nf, 1));
    vTensor<double> value;
    // An order and a number that the call would not produce itself, so any shaping or writing of
    // the value would show.
    value.setScalar(4.5);
    dTensor d2;
    field.ComputeDXY(f.side, value, d2, 0, 0);
    EXPECT_EQ(value.getOrder(), 0);
    EXPECT_EQ(value(), 4.5);
  }
  {
    SCOPED_TRACE("order 2 stops whatever the flag");
    PhyTensorField field;
    // Two derivative indices on a second-order field would need a tensor of order 4. The stop must
    // not depend on the value being asked for, so both flags are tried.
    field.fieldTensor.setOrderDimType(2, 2, tenFULL);
    for (char flag : {0, 1}) {
      vTensor<double> value;
      dTensor d2;
      EXPECT_EQ(qbtest::stopMessageOf([&] { field.ComputeDXY(f.side, value, d2, flag, 0); }),
                "cannot compute second spatial derivative for a tensor order >= 2!\n");
    }
  }
}

TEST(ComputeDXY, PartMinusOneIsTheRunsSpacePart) {
  // Two parts: part 0 a single direction, part 1 two directions whose tables are the test's.
  Fixture f = makeSide(2, 1);
  BasisPointValues& b = f.side.values[0];
  // Putting a part in front moves the test's two directions to part 1.
  b.dVals.insert(b.dVals.begin(), std::vector<VECTOR>(1, VECTOR(3)));
  // The table is taken out before assign discards the old contents, then set at the pair (1, 1).
  // The other pairs stay empty, so reading part 0 would not find the derivatives.
  auto table = b.d2Vals[0][0];
  b.d2Vals.assign(2, std::vector<std::vector<std::vector<VECTOR>>>(2));
  b.d2Vals[1][1] = table;
  const std::vector<double> c = someCoefficients(static_cast<int>(f.mono.size()), 5);
  const PhyTensorField field = scalarField(0, 0, c);
  // The plus sign turns the captureless lambda into a plain function pointer. Its spaceIndex of 1
  // is the part that -1 must resolve to.
  setCoordinateFactsLookup(+[] {
    CoordinateFacts facts;
    facts.spaceIndex = 1;
    return facts;
  });
  vTensor<double> value;
  dTensor d2;
  field.ComputeDXY(f.side, value, d2, 1, -1);
  // The lookup outlives this test, so it is cleared before later tests run.
  setCoordinateFactsLookup(nullptr);
  EXPECT_NEAR(value(1, 0), hessianFD(f.mono, c, f.x, 1, 0), 1e-6);
}

TEST(ComputeDXY, RepeatedCallsReuseTheTensorsAndAllocateNothing) {
  Fixture f = makeSide(3, 1);
  const int nf = static_cast<int>(f.mono.size());
  const std::vector<double> c0 = someCoefficients(nf, 2), c1 = someCoefficients(nf, 3);
  const PhyTensorField field =
      vectorField({component(0, 0, c0), component(0, nf, c1), component(-1, 0, {})});
  vTensor<double> value;
  dTensor d2;
  // This call gives the tensors their shapes and may allocate; only the second one is counted.
  field.ComputeDXY(f.side, value, d2, 1, 0);
  // A second point: the table changes, the tensors keep their storage.
  f.x[0] = -0.2;
  // The new record brings a new table, so the second call must point the rows at it even though
  // the tensors are kept. It is built before the watch starts because building it allocates.
  f.side.values[0] = basisAt(f.mono, f.x, 3);
  const double* before = &value(0, 0, 0);
  qbtest::AllocationWatch watch;
  field.ComputeDXY(f.side, value, d2, 1, 0);
  EXPECT_EQ(watch.count(), 0u);
  EXPECT_EQ(&value(0, 0, 0), before);
  EXPECT_NEAR(value(1, 2, 1), hessianFD(f.mono, c1, f.x, 2, 1), 1e-6);
  EXPECT_EQ(d2.lims(0), 0);
  EXPECT_EQ(d2.lims(1), 2 * nf);
  EXPECT_TRUE(d2.tensor(2, 0, 0).isEmpty());
}

// Every element's fields are new tensors: shaping the second derivative of a field asked for the
// first time takes its dimensions without linking a dimension array of the field. With the tensor
// storage of a like field given back, the whole call allocates nothing.
TEST(ComputeDXY, AFieldAskedForTheFirstTimeShapesItsTensorsWithoutAllocating) {
  Fixture f = makeSide(3, 1);
  const int nf = static_cast<int>(f.mono.size());
  const std::vector<double> c0 = someCoefficients(nf, 4), c1 = someCoefficients(nf, 5);
  // The field and both results are local to the lambda, so their storage is given back when it
  // returns, ready for the next run.
  const auto run = [&](bool watched) {
    const PhyTensorField field = vectorField({component(0, 0, c0), component(0, nf, c1)});
    vTensor<double> value;
    dTensor d2;
    std::size_t count = 0;
    {
      // The inner block ends the watch before the expectations, and the count is carried out of
      // it.
      const qbtest::AllocationWatch watch;
      field.ComputeDXY(f.side, value, d2, 1, 0);
      count = watch.count();
    }
    if (watched) {
      EXPECT_EQ(count, 0u);
    }
    EXPECT_NEAR(value(0, 1, 2), hessianFD(f.mono, c0, f.x, 1, 2), 1e-6);
    EXPECT_NEAR(value(1, 0, 0), hessianFD(f.mono, c1, f.x, 0, 0), 1e-6);
    EXPECT_EQ(d2.lims(1), 2 * nf);
  };
  // The order matters: the first run leaves behind the storage that the watched run takes up
  // again.
  run(false);
  run(true);
}

TEST(DerivativeShapes, SecondDerivativeShapeAndFirstDerivativeShapeOfRows) {
  dTensor d2;
  vTensorDims dims(3);
  // Only the first entry counts for a base of order 1; the -1 entries fill unused places. With two
  // directions the result is 3 x 2 x 2.
  dims = 3, -1, -1;
  d2.setDDXShape(1, tenFULL, dims, 2);
  EXPECT_EQ(d2.state, 2);
  EXPECT_EQ(d2.tensor.getOrder(), 3);
  EXPECT_EQ(d2.tensor.tensorType, tenSYM12);
  const int* d = d2.tensor.data->dimensionEntries();
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[1], 2);
  EXPECT_EQ(d[2], 2);
  EXPECT_EQ(d2.lims(1), 0);

  struct Case {
    tTensorType base;
    tTensorType expected;
  };
  // The derivative index is appended last, so a symmetric 2 x 2 base becomes 2 x 2 x 3 with its
  // symmetric pair still at indices 0 and 1.
  for (const Case& c : {Case{tenFULL, tenFULL}, Case{tenSYM, tenSYM01}}) {
    vTensor<gVector> t;
    vTensorDims base(3);
    base = 2, 2, -1;
    t.setDXShape(2, c.base, base, 3);
    EXPECT_EQ(t.getOrder(), 3);
    EXPECT_EQ(t.tensorType, c.expected);
    EXPECT_EQ(t.data->dimensionEntries()[2], 3);
  }
  vTensor<gVector> t;
  // Symmetry in indices 1 and 2 needs three indices, which a base of order 2 does not have, so the
  // shape is refused.
  EXPECT_EQ(qbtest::stopMessageOf([&] { t.setDXShape(2, tenSYM12, dims, 3); }),
            "the base tensor order is 2 and DX of the tensor is order, which cannot be formed!\n");
}
