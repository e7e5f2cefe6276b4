// Polynomial fields read from a load file and evaluated at points of a spacetime run, checked
// against the closed forms of their polynomials; what the load file refuses or skips.
#include "numerics/physecondaryclasses.h"

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "common/processstate.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

CoordinateFacts spacetime() { return CoordinateFacts{true, 0, 2}; }
// Stands for a run that field evaluation refuses, used to show when that check is reached.
CoordinateFacts spaceOnly() { return CoordinateFacts{false, 0, 1}; }

// P(x0, x1, t) of order 2 in the coefficient order of the Cartesian basis:
// 1, x0, x1, t, x0^2, x0 x1, x0 t, x1^2, x1 t, t^2.
struct Quadratic {
  std::array<double, 10> c{};

  // Multiplied out term by term, so the expected numbers do not pass through the basis code under
  // test.
  double value(double x, double y, double t) const {
    return c[0] + c[1] * x + c[2] * y + c[3] * t + c[4] * x * x + c[5] * x * y + c[6] * x * t +
           c[7] * y * y + c[8] * y * t + c[9] * t * t;
  }
  // d/dx0, d/dx1, d/dt
  std::array<double, 3> gradient(double x, double y, double t) const {
    // Each mixed term feeds two entries: c[5] x0 x1 gives c[5] x1 to the first and c[5] x0 to the
    // second, while a square such as c[4] x0^2 gives 2 c[4] x0 to one.
    return {c[1] + 2 * c[4] * x + c[5] * y + c[6] * t, c[2] + c[5] * x + 2 * c[7] * y + c[8] * t,
            c[3] + c[6] * x + c[8] * y + 2 * c[9] * t};
  }
  // rows and columns x0, x1, t
  std::array<std::array<double, 3>, 3> hessian() const {
    // Second derivatives of a quadratic are constant, so no point is passed. Squares count double
    // on the diagonal and each mixed coefficient appears once on either side of it.
    return {{{2 * c[4], c[5], c[6]}, {c[5], 2 * c[7], c[8]}, {c[6], c[8], 2 * c[9]}}};
  }
  std::string text() const {
    std::ostringstream out;
    // Ten is the number of monomials up to degree 2 in three variables: 1 constant, 3 linear and 6
    // quadratic.
    out << "p 2 numCoef is 10";
    // Seventeen significant digits bring a double back unchanged. The default of six would shift
    // the coefficients by far more than the 1e-12 the comparisons allow.
    out.precision(17);
    for (double v : c) out << ' ' << v;
    return out.str();
  }
};

// A load file over two spatial coordinates with index size 3: field 0 scalar, field 1 a vector,
// field 2 a symmetric matrix (lower-triangle entries), each component its own polynomial.
class PolyFieldsEvaluationTest : public ::testing::Test {
protected:
  // Builds the random polynomials, writes them as a load file and reads that into record, so the
  // expected and the evaluated side share nothing but the text.
  void SetUp() override {
    resetProcessState();
    setCoordinateFactsLookup(spacetime);
    // The fixed seed gives every run of the tests the same coefficients.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    for (Quadratic& q : scalar) fill(q, rng, u);
    for (Quadratic& q : vector) fill(q, rng, u);
    for (auto& row : matrix)
      for (Quadratic& q : row) fill(q, rng, u);
    // All nine polynomials were filled independently, but just the lower triangle goes into the
    // file. Copying it over the upper one makes matrix[0][1] the polynomial that the record
    // returns for (0, 1).
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < i; ++j) matrix[j][i] = matrix[i][j];

    std::ostringstream file;
    file << "dim 3 numFields 3\n";
    file << "field f0 order 0 type 0 entries 1\n e " << scalar[0].text() << "\n";
    file << "field f1 order 1 type 0 entries 3\n";
    // An entry carries as many indices as the order of its field: none for the scalar, one here
    // and two for the matrix.
    for (int i = 0; i < 3; ++i) file << " e " << i << ' ' << vector[i].text() << "\n";
    file << "field f2 order 2 type 1 entries 6\n";
    // With j <= i this writes 1 + 2 + 3 = 6 entries, the count announced in the line before.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j <= i; ++j) file << " e " << i << ' ' << j << ' ' << matrix[i][j].text() << "\n";
    file << "numBC 0\n";
    std::istringstream in(file.str());
    in >> record;
  }
  void TearDown() override { resetProcessState(); }

  static void fill(Quadratic& q, std::mt19937& rng, std::uniform_real_distribution<double>& u) {
    for (double& v : q.c) v = u(rng);
  }

  static VECTOR point(double x, double y) {
    VECTOR p(2);
    p(0) = x;
    p(1) = y;
    return p;
  }

  std::array<Quadratic, 1> scalar;
  std::array<Quadratic, 3> vector;
  std::array<std::array<Quadratic, 3>, 3> matrix;
  // The 2 is the number of spatial coordinates, which evaluation points must match; the index size
  // 3 comes from the file and is independent of it.
  PolyFields record{2};
  // The empty zero set: no component is skipped.
  const std::set<int> none;
};

// The assertion leaves this helper alone and not the calling test. Only the first order entries of
// dims are compared, so a scalar can pass an empty list.
void expectShape(const vTensor<double>& t, int order, tTensorType type, std::array<int, 3> dims) {
  ASSERT_FALSE(t.isEmpty());
  EXPECT_EQ(order, t.getOrder());
  EXPECT_EQ(type, t.tensorType);
  for (int k = 0; k < order; ++k) EXPECT_EQ(dims[k], t.data->dimensionEntries()[k]) << k;
}

TEST_F(PolyFieldsEvaluationTest, ValuesAndFirstDerivativesMeetTheClosedForms) {
  ASSERT_EQ(3, record.numFields);
  EXPECT_EQ(2, record.maxOrder);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  // The same tensors serve fields of order 0, 1 and 2 in turn, so each call also has to reshape
  // what the previous one left.
  vTensor<double> value, gradient, rate, curl;
  for (int trial = 0; trial < 12; ++trial) {
    const double x = u(rng), y = u(rng), t = u(rng);
    const VECTOR p = point(x, y);

    record.value(value, p, t, 0, none);
    expectShape(value, 0, tenFULL, {});
    EXPECT_NEAR(scalar[0].value(x, y, t), value(), 1e-12);
    record.firstDerivatives(gradient, rate, p, t, 0, none);
    // A gradient appends one dimension of size 2, the spatial coordinates, to the field's shape;
    // the time derivative is returned apart and keeps the field's shape.
    expectShape(gradient, 1, tenFULL, {2});
    expectShape(rate, 0, tenFULL, {});
    const auto g0 = scalar[0].gradient(x, y, t);
    EXPECT_NEAR(g0[0], gradient(0), 1e-12);
    EXPECT_NEAR(g0[1], gradient(1), 1e-12);
    EXPECT_NEAR(g0[2], rate(), 1e-12);

    record.value(value, p, t, 1, none);
    expectShape(value, 1, tenFULL, {3});
    record.firstDerivativesAndCurl(gradient, curl, rate, p, t, 1, none);
    expectShape(gradient, 2, tenFULL, {3, 2});
    expectShape(rate, 1, tenFULL, {3});
    expectShape(curl, 1, tenFULL, {3});
    std::array<std::array<double, 3>, 3> d{};  // d[i][j] = d v_i / d (x0, x1, t)
    for (int i = 0; i < 3; ++i) {
      d[i] = vector[i].gradient(x, y, t);
      EXPECT_NEAR(vector[i].value(x, y, t), value(i), 1e-12);
      EXPECT_NEAR(d[i][0], gradient(i, 0), 1e-12);
      EXPECT_NEAR(d[i][1], gradient(i, 1), 1e-12);
      EXPECT_NEAR(d[i][2], rate(i), 1e-12);
    }
    // No derivative along a third spatial direction.
    EXPECT_NEAR(d[2][1], curl(0), 1e-12);
    // The full entry is d v0 / d x2 - d v2 / d x0. The first term vanishes for want of a third
    // direction, which leaves the minus sign.
    EXPECT_NEAR(-d[2][0], curl(1), 1e-12);
    EXPECT_NEAR(d[1][0] - d[0][1], curl(2), 1e-12);

    record.value(value, p, t, 2, none);
    expectShape(value, 2, tenSYM, {3, 3});
    record.firstDerivatives(gradient, rate, p, t, 2, none);
    // The symmetry of the field carries over to the first two indices, while the appended
    // derivative index stays free.
    expectShape(gradient, 3, tenSYM01, {3, 3, 2});
    expectShape(rate, 2, tenSYM, {3, 3});
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const auto g = matrix[i][j].gradient(x, y, t);
        EXPECT_NEAR(matrix[i][j].value(x, y, t), value(i, j), 1e-12);
        EXPECT_NEAR(g[0], gradient(i, j, 0), 1e-12);
        EXPECT_NEAR(g[1], gradient(i, j, 1), 1e-12);
        EXPECT_NEAR(g[2], rate(i, j), 1e-12);
      }
  }
}

TEST_F(PolyFieldsEvaluationTest, SecondDerivativesMeetTheClosedForms) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  vTensor<double> ss, st, tt;
  for (int trial = 0; trial < 6; ++trial) {
    const double x = u(rng), y = u(rng), t = u(rng);
    const VECTOR p = point(x, y);

    record.secondDerivatives(ss, st, tt, p, t, 0, none);
    // The derivatives are split in three: space-space is symmetric, space-time is a vector of the
    // two mixed ones, and time-time is a scalar.
    expectShape(ss, 2, tenSYM, {2, 2});
    expectShape(st, 1, tenFULL, {2});
    expectShape(tt, 0, tenFULL, {});
    // Taken once per trial although it does not depend on the point; the evaluated side does get a
    // new point each time and must still return these constants.
    const auto H = scalar[0].hessian();
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(H[i][j], ss(i, j), 1e-12);
      EXPECT_NEAR(H[i][2], st(i), 1e-12);
    }
    EXPECT_NEAR(H[2][2], tt(), 1e-12);

    record.secondDerivatives(ss, st, tt, p, t, 1, none);
    // For a vector field the symmetric pair is the last two indices, the derivative directions,
    // and the component index comes first.
    expectShape(ss, 3, tenSYM12, {3, 2, 2});
    expectShape(st, 2, tenFULL, {3, 2});
    expectShape(tt, 1, tenFULL, {3});
    for (int c = 0; c < 3; ++c) {
      const auto Hc = vector[c].hessian();
      for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) EXPECT_NEAR(Hc[i][j], ss(c, i, j), 1e-12);
        EXPECT_NEAR(Hc[i][2], st(c, i), 1e-12);
      }
      EXPECT_NEAR(Hc[2][2], tt(c), 1e-12);
    }
  }
  EXPECT_EQ("cannot compute second spatial derivative for a tensor order >= 2!\n",
            qbtest::stopMessageOf([&] { record.secondDerivatives(ss, st, tt, point(0, 0), 0, 2, none); }));
}

TEST_F(PolyFieldsEvaluationTest, ZeroSetComponentsGiveZerosWithoutEvaluation) {
  const VECTOR p = point(0.3, -0.7);
  const double t = 0.4;
  vTensor<double> value, gradient, rate, ss, st, tt;
  // Component 1 alone is declared zero, so its neighbours show that the skipping does not shift
  // the others.
  const std::set<int> middle{1};
  record.value(value, p, t, 1, middle);
  record.firstDerivatives(gradient, rate, p, t, 1, middle);
  record.secondDerivatives(ss, st, tt, p, t, 1, middle);
  for (int c = 0; c < 3; ++c) {
    const bool zero = c == 1;
    const auto g = vector[c].gradient(0.3, -0.7, t);
    const auto H = vector[c].hessian();
    EXPECT_NEAR(zero ? 0.0 : vector[c].value(0.3, -0.7, t), value(c), 1e-12);
    EXPECT_NEAR(zero ? 0.0 : g[2], rate(c), 1e-12);
    EXPECT_NEAR(zero ? 0.0 : H[2][2], tt(c), 1e-12);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(zero ? 0.0 : g[i], gradient(c, i), 1e-12);
      EXPECT_NEAR(zero ? 0.0 : H[i][2], st(c, i), 1e-12);
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(zero ? 0.0 : H[i][j], ss(c, i, j), 1e-12);
    }
  }

  // Components of a symmetric field are numbered as stored: 6 of them, (1, 0) is number 1.
  record.value(value, p, t, 2, middle);
  // An exact 0, read through both orderings of the pair, because the value is set and not
  // computed.
  EXPECT_EQ(0.0, value(1, 0));
  EXPECT_EQ(0.0, value(0, 1));
  EXPECT_NEAR(matrix[1][1].value(0.3, -0.7, t), value(1, 1), 1e-12);

  // Every component zero: nothing is evaluated, so unread components and a run without a time
  // part do not matter.
  PolyFields unread(2);
  // The file announces no entries, so the shape of the field is known but none of its polynomials
  // has been read.
  std::istringstream in("dim 2 numFields 1 field f order 1 type 0 entries 0 numBC 0");
  in >> unread;
  // From here on the run is not a spacetime run, which would stop an evaluation as soon as one
  // component is really needed.
  setCoordinateFactsLookup(spaceOnly);
  // With index size 2 these are all the components of the field. The last check passes just {0},
  // which leaves component 1 to be evaluated and so runs into the stop.
  const std::set<int> both{0, 1};
  unread.value(value, p, t, 0, both);
  // Here rate receives the curl and tt the time derivative. The next call overwrites tt, so the
  // loop below reads the second time derivative from it.
  unread.firstDerivativesAndCurl(gradient, rate, tt, p, t, 0, both);
  unread.secondDerivatives(ss, st, tt, p, t, 0, both);
  expectShape(value, 1, tenFULL, {2});
  expectShape(ss, 3, tenSYM12, {2, 2, 2});
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(0.0, value(c));
    EXPECT_EQ(0.0, tt(c));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(0.0, gradient(c, i));
      EXPECT_EQ(0.0, st(c, i));
      for (int j = 0; j < 2; ++j) EXPECT_EQ(0.0, ss(c, i, j));
    }
  }
  // Outside the zero set the run must be a spacetime run.
  EXPECT_EQ("Update the function as it only works for spacetime methods\n",
            qbtest::stopMessageOf([&] { unread.value(value, p, t, 0, {0}); }));
}

TEST_F(PolyFieldsEvaluationTest, ResultsKeepTheirStorageUntilTheShapeChanges) {
  const VECTOR p = point(0.1, 0.2);
  vTensor<double> value, gradient, rate;
  record.value(value, p, 0.5, 1, none);
  record.firstDerivatives(gradient, rate, p, 0.5, 2, none);
  // The storage address is the evidence: a repeated call for the same shape has to write into it,
  // even at another point and time.
  const void* valueStorage = value.data.get();
  const void* gradientStorage = gradient.data.get();
  record.value(value, point(0.3, 0.4), 0.6, 1, none);
  record.firstDerivatives(gradient, rate, point(0.3, 0.4), 0.6, 2, none);
  EXPECT_EQ(valueStorage, value.data.get());
  EXPECT_EQ(gradientStorage, gradient.data.get());
  // Keeping the storage must not mean keeping the old numbers, so the new point's value is checked
  // too.
  EXPECT_NEAR(vector[2].value(0.3, 0.4, 0.6), value(2), 1e-12);

  // Another field's shape replaces the storage.
  record.value(value, p, 0.5, 2, none);
  expectShape(value, 2, tenSYM, {3, 3});
  // The gradient goes from the order 3 shape of the matrix field to the order 2 shape of the
  // vector field.
  record.firstDerivatives(gradient, rate, p, 0.5, 1, none);
  expectShape(gradient, 2, tenFULL, {3, 2});
  record.value(value, p, 0.5, 0, none);
  expectShape(value, 0, tenFULL, {});
  EXPECT_NEAR(scalar[0].value(0.1, 0.2, 0.5), value(), 1e-12);
}

TEST_F(PolyFieldsEvaluationTest, EvaluationsAllocateNothingOnceWarm) {
  // One set of results per field: each keeps its shape from call to call.
  std::array<vTensor<double>, 3> value, gradient, rate;
  vTensor<double> curl;
  std::array<vTensor<double>, 2> ss, st, tt;
  VECTOR p = point(0.1, 0.2);
  // On the scalar field this set covers the only component; on the vector field it leaves
  // component 1, the one whose results are read below.
  const std::set<int> some{0, 2};
  const auto evaluateAll = [&](double t) {
    for (int f = 0; f < 3; ++f) {
      record.value(value[f], p, t, f, some);
      record.firstDerivatives(gradient[f], rate[f], p, t, f, none);
    }
    record.firstDerivativesAndCurl(gradient[1], curl, rate[1], p, t, 1, none);
    record.secondDerivatives(ss[0], st[0], tt[0], p, t, 0, none);
    record.secondDerivatives(ss[1], st[1], tt[1], p, t, 1, some);
  };
  // The first round gives every result its shape and storage, so it stays outside the watch.
  evaluateAll(0.0);
  double sum = 0.0;
  {
    qbtest::AllocationWatch watch;
    for (int k = 1; k <= 20; ++k) {
      // The point is changed in place, so the loop makes no new vector of its own.
      p(0) = 0.05 * k;
      p(1) = -0.03 * k;
      evaluateAll(0.1 * k);
      // Reads something from several results in each round; the total is later required to be
      // finite.
      sum += ss[1](1, 0, 1) + curl(2) + value[1](1) + rate[2](0, 0);
    }
    EXPECT_EQ(0u, watch.count());
  }
  // The last point's results are the closed forms.
  EXPECT_NEAR(vector[1].hessian()[0][1], ss[1](1, 0, 1), 1e-12);
  // The last round has k = 20, which is the point (1.0, -0.6) at time 2.0.
  EXPECT_NEAR(vector[1].value(1.0, -0.6, 2.0), value[1](1), 1e-12);
  EXPECT_TRUE(std::isfinite(sum));

  // The field evaluations with a kept workspace allocate nothing either.
  const polyBasedField& f = record.fields[0]();
  PolyFieldWorkspace work;
  VECTOR g;
  VectorArray h;
  // One call of each kind lets the workspace, g and h reach their sizes before the second watch
  // starts.
  f.value(p, 0.3, work);
  f.gradient(p, 0.3, g, work);
  f.hessian(p, 0.3, h, work);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 10; ++k) {
    sum += f.value(p, 0.1 * k, work);
    f.gradient(p, 0.1 * k, g, work);
    f.hessian(p, 0.1 * k, h, work);
  }
  EXPECT_EQ(0u, watch.count());
  const auto expected = scalar[0].gradient(0.1, 0.2, 0.9);
  p(0) = 0.1;
  p(1) = 0.2;
  // Evaluated after the count was checked, at a fresh point, to show that a reused workspace
  // carries nothing over from earlier points.
  f.gradient(p, 0.9, g, work);
  EXPECT_NEAR(expected[1], g(1), 1e-12);
}

TEST_F(PolyFieldsEvaluationTest, IndexAndPointLengthAreChecked) {
  vTensor<double> a, b, c;
  const VECTOR p = point(0, 0);
  struct Case {
    int index;
    int length;
    const char* message;
  };
  // Each case is wrong in one respect only: indices 3 and -1 come with a point of the right length
  // 2, and lengths 3 and 1 come with the valid index 0.
  for (const Case& k : {
           Case{3, 2, "polynomial field index 3 is outside the 3 fields of the record\n"},
           Case{-1, 2, "polynomial field index -1 is outside the 3 fields of the record\n"},
           Case{0, 3,
                "polynomial fields of 2 spatial coordinates evaluated at a point of 3 coordinates\n"},
           Case{0, 1,
                "polynomial fields of 2 spatial coordinates evaluated at a point of 1 coordinates\n"},
       }) {
    VECTOR x(k.length);
    x = 0.0;
    // The four evaluation calls must refuse the same input with the same words, so one expected
    // message serves them all.
    EXPECT_EQ(k.message, qbtest::stopMessageOf([&] { record.value(a, x, 0, k.index, none); }));
    EXPECT_EQ(k.message,
              qbtest::stopMessageOf([&] { record.firstDerivatives(a, b, x, 0, k.index, none); }));
    EXPECT_EQ(k.message, qbtest::stopMessageOf(
                             [&] { record.firstDerivativesAndCurl(a, b, c, x, 0, k.index, none); }));
    EXPECT_EQ(k.message,
              qbtest::stopMessageOf([&] { record.secondDerivatives(a, b, c, x, 0, k.index, none); }));
  }
  // A field tensor that was never shaped.
  PolyFields unshaped(2);
  // One field exists, so index 0 gets past the index check, but its tensor has no data and the
  // stop comes from there.
  unshaped.fields.resize(1);
  EXPECT_EQ("(data == NULL)!\n", qbtest::stopMessageOf([&] { unshaped.value(a, p, 0, 0, none); }));
  // The curl of a matrix field's gradient is refused by the curl.
  EXPECT_EQ("Invalid Tensor order",
            qbtest::stopMessageOf([&] { record.firstDerivativesAndCurl(a, b, c, p, 0, 2, none); }));
}

TEST(PolyFieldsEvaluationDeathTest, WrongIndexStopsWithACrashReportEntry) {
  // The record has no fields, so even index 0 is out of range; the point has the one coordinate
  // the record expects, which rules out the length message.
  PolyFields empty(1);
  vTensor<double> out;
  VECTOR x(1);
  x = 0.0;
  QB_EXPECT_FATAL(empty.value(out, x, 0.0, 0, {}),
                  "polynomial field index 0 is outside the 0 fields of the record\n");
}

TEST(MakeDDXDimensionsTest, AppendsTheDerivativeDimensionTwice) {
  vTensorDims base(3), out(3), fresh(3);
  for (int k = 0; k < 3; ++k) {
    // The base has a single dimension of 3, and -1 marks the places not in use.
    base(k) = k == 0 ? 3 : -1;
    out(k) = -1;
    fresh(k) = -1;
  }
  // Base order 1 keeps the 3 in front and adds 2 twice, giving 3, 2, 2.
  makeDDXDimensions(out, base, 1, 2);
  EXPECT_EQ(3, out(0));
  EXPECT_EQ(2, out(1));
  EXPECT_EQ(2, out(2));

  // At base order 0 the 3 held in base is not copied: the derivative dimensions start at the first
  // place and the third keeps its -1.
  makeDDXDimensions(fresh, base, 0, 2);
  EXPECT_EQ(2, fresh(0));
  EXPECT_EQ(2, fresh(1));
  EXPECT_EQ(-1, fresh(2));

  // Three places hold a base of order 1 plus two derivative dimensions; order 2 would need a
  // fourth.
  EXPECT_EQ("(orderBase > 1)!\n",
            qbtest::stopMessageOf([&] { makeDDXDimensions(out, base, 2, 2); }));
  EXPECT_EQ("base order -1 is negative\n",
            qbtest::stopMessageOf([&] { makeDDXDimensions(out, base, -1, 2); }));
}

CoordinateFacts spacetimeRun() { return CoordinateFacts{true, 0, 2}; }

// The number of spatial coordinates is not part of the text, so it has to be handed to the record
// before reading.
PolyFields readLoad(const std::string& text, int crdSpaceDim) {
  PolyFields record(crdSpaceDim);
  std::istringstream in(text);
  in >> record;
  return record;
}

TEST(PolyLoadFileEntriesTest, ComponentsOutsideTheIndexRangeAreConsumedAndSkipped) {
  resetProcessState();
  setCoordinateFactsLookup(spacetimeRun);
  // The file names fields by short name, so the table must be in place before reading: Disp
  // resolves to 1, the number used in the lookup key below.
  setPhyFShortNames({{0, "Void"}, {1, "Disp"}});
  // Index -1 and index 2 (the size) are skipped; their values are still read, so the entry after
  // each reads in step.
  const PolyFields record = readLoad(
      "dim -1 numFields 0 numBC 1\n"
      "desc 1 7 local 1 numPfcs 1\n"
      "  0 phyF Disp cT . nC 4 c -1 v 5 c 1 v 1 c 2 v 6 c 0 v 3\n",
      2);
  GPDescriptor seven;
  // The text desc 1 7 is a count of one flag and the flag 7, so the key needs exactly this list to
  // be found.
  seven.flags = {7};
  // at throws for an absent key, which fails the test instead of adding an empty entry as
  // operator[] would.
  const vTensor<int>& flags = record.bc_flags.at(seven).at(PhyFldC(1, 0));
  ASSERT_EQ(1, flags.getOrder());
  ASSERT_EQ(2, flags.numComponents());
  EXPECT_EQ(3, flags(0));
  EXPECT_EQ(1, flags(1));
  EXPECT_TRUE(record.bc_localCrd.at(seven));
  resetPhyFShortNames();
  resetProcessState();
}

TEST(PolyLoadFileEntriesTest, NegativeCountsAndUnreadableValuesStop) {
  resetProcessState();
  setPhyFShortNames({{0, "Void"}, {1, "Disp"}});
  struct Case {
    const char* text;
    const char* message;
  };
  // Each text breaks off at the count or value it is about, so the stop has to come when that item
  // is read and not at the end of input. The word after local must be an integer, hence the
  // refusal of yes.
  for (const Case& c : {
           Case{"dim 1 numFields 1 f f order 0 type 0 entries -1",
                "polynomial load file: negative number of entries -1\n"},
           Case{"dim 1 numFields 0 numBC -3", "polynomial load file: negative number of boundary descriptors -3\n"},
           Case{"dim 1 numFields 0 numBC 1 desc 1 2 local 0 numPfcs -1",
                "polynomial load file: negative number of field values -1\n"},
           Case{"dim 1 numFields 0 numBC 1 desc 1 2 local 0 numPfcs 1 0 phyF Disp cT . nC -2",
                "polynomial load file: negative number of set components -2\n"},
           Case{"dim 1 numFields 0 numBC 1 desc 1 2 local 0 numPfcs 1 0 phyF Disp cT . nC 1 c 0 v x",
                "invalid file format for reading integer\n"},
           Case{"dim 1 numFields 0 numBC 1 desc 1 2 local yes", "invalid file format for reading integer\n"},
       }) {
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readLoad(c.text, 1); })) << c.text;
  }
  // The short names are process-wide and were set by this test, so they are cleared here for the
  // tests that run after it.
  resetPhyFShortNames();
  resetProcessState();
}

}  // namespace
