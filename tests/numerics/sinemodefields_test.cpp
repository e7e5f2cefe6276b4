/*
 * Tests displacement, velocity and gradient fields built as products of sines and cosines, from
 * the text that describes the modes to the values at a point. A record gets its lengths, mode
 * numbers and amplitudes by stream input or by set(), which must come before evaluation, and
 * derives from them the wave numbers, the frequency and a table of signs per face. The boundary
 * tests follow those signs into registered flags and then into prescribed velocity or stress
 * entries. The field tests compare the results with a separate closed form and with central
 * differences. Stops on bad input are checked by their exact messages.
 */
#include "numerics/sinemodefields.h"

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/phyauxfunctions.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

const double kPi = 3.14159265358979323846;

// The number of directions is fixed before reading, because it decides how many rows of the text
// are kept. A non-null rest receives the next word left in the stream, which shows where reading
// ended.
SineModeFields readFields(const std::string& text, int crdSpaceDim, std::string* rest = nullptr) {
  SineModeFields fields(crdSpaceDim);
  std::istringstream in(text);
  in >> fields;
  if (rest) in >> *rest;
  return fields;
}

VECTOR point(std::initializer_list<double> v) {
  VECTOR p(static_cast<int>(v.size()));
  int i = 0;
  for (double x : v) p(i++) = x;
  return p;
}

TEST(SineModeFieldsTest, FileGivesModesWaveNumbersAndFaceSigns) {
  std::string rest;
  // Three rows for two directions: the third is read and ignored.
  const SineModeFields f = readFields(
      "crdSize 3 L N A\n 2.0 1 0.5\n 3.0 2 -0.25\n 9.0 7 9.0\n T 4.0 M 3 next", 2, &rest);
  // The ignored third row must still be consumed, or T would be looked for among its numbers;
  // "next" left over shows that nothing after M is taken.
  EXPECT_EQ("next", rest);
  EXPECT_EQ(2, f.crdSpaceDim);
  EXPECT_EQ((std::vector<double>{2.0, 3.0}), f.L);
  EXPECT_EQ((std::vector<int>{1, 2}), f.N);
  EXPECT_EQ((std::vector<double>{0.5, -0.25}), f.A);
  ASSERT_EQ(2u, f.k.size());
  // The wave number is (pi/2) N / L, so k L = N pi/2: at the upper face the sine vanishes for an
  // even N and the cosine for an odd one. The frequency follows the same rule with M and T.
  EXPECT_NEAR(kPi / 2 / 2.0, f.k[0], 1e-15);
  EXPECT_NEAR(kPi / 2 * 2 / 3.0, f.k[1], 1e-15);
  EXPECT_EQ(4.0, f.T);
  EXPECT_EQ(3, f.M);
  EXPECT_NEAR(kPi / 2 * 3 / 4.0, f.omega, 1e-15);

  // Lower faces: velocity 0 vanishes, stress 1. Upper faces: turned for an odd mode number.
  ASSERT_EQ(2u, f.reflectionVals.size());
  // The indices are direction, lower or upper face, then component; -1 stands for zero velocity
  // and 1 for zero stress. Component 0 belongs to the face's own direction, not to coordinate 0,
  // which is why direction 1 also starts with -1: its sine factor is zero at the lower face.
  EXPECT_EQ((std::vector<int>{-1, 1}), f.reflectionVals[0][0]);
  EXPECT_EQ((std::vector<int>{-1, 1}), f.reflectionVals[1][0]);
  EXPECT_EQ((std::vector<int>{1, -1}), f.reflectionVals[0][1]);
  EXPECT_EQ((std::vector<int>{-1, 1}), f.reflectionVals[1][1]);

  // A zero or negative mode number counts as even.
  SineModeFields g(3);
  g.set({1, 1, 1}, {3, 0, -1}, {1, 1, 1}, 1.0, 1);
  EXPECT_EQ((std::vector<int>{1, -1, -1}), g.reflectionVals[0][1]);
  EXPECT_EQ((std::vector<int>{-1, 1, 1}), g.reflectionVals[1][1]);
  EXPECT_EQ((std::vector<int>{-1, 1, 1}), g.reflectionVals[2][1]);
}

TEST(SineModeFieldsTest, MalformedFilesStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           // A negative row count has to fail the same comparison as one that is merely too small,
           // before a row is read.
           Case{"crdSize 1 L N A 2 1 1 T 1 M 1", "(crdSize < dat.crdSpaceDim)!\n"},
           Case{"crdSize -1 L N A T 1 M 1", "(crdSize < dat.crdSpaceDim)!\n"},
           Case{"crdSize 2 L N A 2 1 1 0 1 1 T 1 M 1",
                "sine-mode load file: the length of direction 1 is 0\n"},
           Case{"crdSize 2 L N A 2 1 1 3 1 1 T 0 M 1", "sine-mode load file: the time length is 0\n"},
           Case{"crdSize 2 L N A 2 one 1 3 1 1 T 1 M 1", "invalid file format for reading integer\n"},
           Case{"crdSize 2 L N A 2 1 1 3 1 1 T", "invalid file format for reading double\n"},
           Case{"crdSize 2 L N", "invalid file format for reading double\n"},
       }) {
    // The text is appended to a failure message because the loop runs many cases through this one
    // line.
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readFields(c.text, 2); })) << c.text;
  }
  // A zero length in a row beyond the directions is ignored like the rest of that row.
  EXPECT_EQ(2u, readFields("crdSize 3 L N A 2 1 1 3 1 1 0 0 0 T 1 M 1", 2).L.size());
}

TEST(SineModeFieldsDeathTest, TooFewRowsStopWithACrashReportEntry) {
  // The unreadable word x stands where the mode number of the first row is expected, and it is
  // echoed before the stop.
  QB_EXPECT_ECHO_THEN_FATAL(readFields("crdSize 2 L N A 2 x", 2), "buf\nx\n",
                            "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readFields("crdSize 1 L N A 2 1 1 T 1 M 1", 3), "(crdSize < dat.crdSpaceDim)!\n");
}

TEST(SineModeFieldsTest, RegisteredFacesAreReflectionBoundaries) {
  const SineModeFields f = readFields("crdSize 2 L N A 2 1 1 3 2 1 T 1 M 1", 2);
  // Flag 9 is there beforehand to show that registering adds faces without clearing what the maps
  // already hold.
  std::map<int, std::vector<int>> values{{9, {5}}};
  std::map<int, int> kinds{{9, 1}};
  f.registerReflectionBoundaries(values, kinds);
  // Lower faces of directions 0 and 1, then their upper faces.
  const std::map<int, std::vector<int>> expectedValues{
      {2, {-1, 1}}, {3, {-1, 1}}, {4, {1, -1}}, {5, {-1, 1}}};
  // A face's flag is 2 + direction for a lower face and 2 + dimensions + direction for an upper
  // one: direction 1 of 2 gives 3 and 5. Mode number 1 is odd and turns the signs of flag 4, while
  // 2 is even and leaves those of flag 5.
  EXPECT_EQ(expectedValues, values);
  const std::map<int, int> expectedKinds{
      {2, reflectionBndryT}, {3, reflectionBndryT}, {4, reflectionBndryT}, {5, reflectionBndryT},
      {9, 1}};
  EXPECT_EQ(expectedKinds, kinds);
  EXPECT_EQ(3, reflectionBndryT);
}

// Velocity and stress entries of the boundary-value maps, filled with markers.
struct BoundaryMaps {
  std::map<PhyFldC, vTensor<double>> values;
  std::map<PhyFldC, vTensor<int>> prescribed;

  // The marker 7 differs from the 0 that gets prescribed, so an overwritten value can be told from
  // an untouched one. The flags start at 0, meaning not prescribed.
  explicit BoundaryMaps(int n) {
    values[PhyFldC(2, 0)].setOrderDimType(1, n, tenFULL);
    values[PhyFldC(5, 0)].setOrderDimType(2, n, tenSYM);
    prescribed[PhyFldC(2, 0)].setOrderDimType(1, n, tenFULL);
    prescribed[PhyFldC(5, 0)].setOrderDimType(2, n, tenSYM);
    values[PhyFldC(2, 0)] = 7.0;
    values[PhyFldC(5, 0)] = 7.0;
    prescribed[PhyFldC(2, 0)] = 0.0;
    prescribed[PhyFldC(5, 0)] = 0.0;
  }
  // These accessors use operator[], which inserts a missing key; a test that erases an entry must
  // look for it with count() instead.
  vTensor<double>& velocity() { return values[PhyFldC(2, 0)]; }
  vTensor<double>& stress() { return values[PhyFldC(5, 0)]; }
  vTensor<int>& velocityFlags() { return prescribed[PhyFldC(2, 0)]; }
  vTensor<int>& stressFlags() { return prescribed[PhyFldC(5, 0)]; }
};

TEST(SineModeFieldsTest, ReflectionValuesPrescribeVelocityOrStressByTheSigns) {
  const SineModeFields f = readFields("crdSize 2 L N A 2 1 1 3 2 1 T 1 M 1", 2);
  struct Case {
    int flag;
    std::vector<int> signs;  // the face's signs, component by component
  };
  for (const Case& c : {Case{2, {-1, 1}}, Case{3, {-1, 1}}, Case{4, {1, -1}}, Case{5, {-1, 1}}}) {
    BoundaryMaps maps(2);
    f.setReflectionBCValues(c.flag, maps.values, maps.prescribed);
    for (int i = 0; i < 2; ++i) {
      // A component gets one condition or the other, not both: -1 sets velocity to 0 with flag 1
      // and leaves the stress marker alone, 1 does the reverse.
      const bool velocity = c.signs[static_cast<std::size_t>(i)] == -1;
      EXPECT_EQ(velocity ? 0.0 : 7.0, maps.velocity()(i)) << c.flag << " " << i;
      EXPECT_EQ(velocity ? 1 : 0, maps.velocityFlags()(i)) << c.flag << " " << i;
      EXPECT_EQ(velocity ? 7.0 : 0.0, maps.stress()(i, 0)) << c.flag << " " << i;
      EXPECT_EQ(velocity ? 0 : 1, maps.stressFlags()(i, 0)) << c.flag << " " << i;
    }
    // Only column 0 of the stress is touched.
    EXPECT_EQ(7.0, maps.stress()(1, 1));
    EXPECT_EQ(0, maps.stressFlags()(1, 1));
  }
}

TEST(SineModeFieldsTest, ReflectionValuesRefuseFlagsSignsAndMissingEntries) {
  SineModeFields f = readFields("crdSize 2 L N A 2 1 1 3 2 1 T 1 M 1", 2);
  // With 2 directions the faces take flags 2 to 5, so 1 and 6 lie just outside each end.
  for (int flag : {1, 6, -3}) {
    BoundaryMaps maps(2);
    EXPECT_EQ("reflection boundary flag " + std::to_string(flag) +
                  " names no face of the 2 directions (flags 2 to 5)\n",
              qbtest::stopMessageOf([&] { f.setReflectionBCValues(flag, maps.values, maps.prescribed); }));
  }
  {
    BoundaryMaps maps(2);
    maps.values.erase(PhyFldC(2, 0));
    EXPECT_EQ("reflection boundary: the velocity value entry is missing\n",
              qbtest::stopMessageOf([&] { f.setReflectionBCValues(2, maps.values, maps.prescribed); }));
    EXPECT_EQ(0u, maps.values.count(PhyFldC(2, 0)));  // nothing was inserted
  }
  {
    BoundaryMaps maps(2);
    maps.stressFlags().setOrderDimType(1, 2, tenFULL);
    EXPECT_EQ("reflection boundary: the prescribed stress entry is not a tensor of order 2 with 2 rows\n",
              qbtest::stopMessageOf([&] { f.setReflectionBCValues(2, maps.values, maps.prescribed); }));
  }
  {
    BoundaryMaps maps(2);
    maps.velocity().clear();
    EXPECT_EQ("reflection boundary: the velocity value entry is not a tensor of order 1 with 2 rows\n",
              qbtest::stopMessageOf([&] { f.setReflectionBCValues(2, maps.values, maps.prescribed); }));
  }
  {
    // All four entries are too short here, so the message also shows that the prescribed velocity
    // is checked first.
    BoundaryMaps maps(1);  // too few rows
    EXPECT_EQ("reflection boundary: the prescribed velocity entry is not a tensor of order 1 with 2 rows\n",
              qbtest::stopMessageOf([&] { f.setReflectionBCValues(2, maps.values, maps.prescribed); }));
  }
  // This spoils direction 1, lower face, component 1, which is the face that flag 3 = 2 + 1
  // selects below.
  f.reflectionVals[1][0][1] = 0;
  BoundaryMaps maps(2);
  EXPECT_EQ("reflectionVals[crdDir][valMinMax](d) != -1,+1!\n",
            qbtest::stopMessageOf([&] { f.setReflectionBCValues(3, maps.values, maps.prescribed); }));
}

// The fields of the product form, written out independently of the record.
struct Modes {
  std::vector<double> L, A;
  std::vector<int> N;
  double T;
  int M;

  double k(int i) const { return kPi / 2 * N[i] / L[i]; }
  double omega() const { return kPi / 2 * M / T; }
  // Component b takes the sine in its own direction and k cos(k x) in each other one. With two
  // directions, u_0 = A_0 sin(omega t) sin(k_0 x_0) k_1 cos(k_1 x_1).
  double u(int b, const VECTOR& x, double t) const {
    double r = A[b] * std::sin(omega() * t) * std::sin(k(b) * x(b));
    for (int i = 0; i < static_cast<int>(L.size()); ++i)
      if (i != b) r *= k(i) * std::cos(k(i) * x(i));
    return r;
  }
};

TEST(SineModeFieldsTest, FieldsMatchTheirClosedFormsAndCentralDifferences) {
  // The members are listed as L, A, N, whereas set() takes L, N, A; swapping them in either place
  // would mix up amplitudes and mode numbers.
  const Modes m{{2.0, 1.5, 3.0}, {0.7, -1.2, 0.4}, {1, 2, 3}, 2.5, 3};
  SineModeFields f(3);
  f.set(m.L, m.N, m.A, m.T, m.M);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  vTensor<double> disp, G, v;
  // The central difference errs by about h squared, 1e-10, and by rounding of about 1e-16 / h =
  // 1e-11, so both stay well below the 1e-7 tolerance.
  const double h = 1e-5;
  for (int trial = 0; trial < 10; ++trial) {
    VECTOR x = point({u(rng), u(rng), u(rng)});
    const double t = u(rng);
    f.displacement(disp, x, t);
    f.velocityAndGradient(G, v, x, t);
    // The tensors start out empty, so their order and size come from the calls themselves.
    ASSERT_EQ(1, disp.getOrder());
    ASSERT_EQ(3, disp.numComponents());
    ASSERT_EQ(2, G.getOrder());
    ASSERT_EQ(9, G.numComponents());
    ASSERT_EQ(3, v.numComponents());
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(m.u(i, x, t), disp(i), 1e-13);
      const double dudt = (m.u(i, x, t + h) - m.u(i, x, t - h)) / (2 * h);
      EXPECT_NEAR(dudt, v(i), 1e-7);
      for (int j = 0; j < 3; ++j) {
        // Stepping copies keeps x at the point for the remaining components and directions.
        VECTOR plus = x.copy(), minus = x.copy();
        plus(j) += h;
        minus(j) -= h;
        const double dudx = (m.u(i, plus, t) - m.u(i, minus, t)) / (2 * h);
        EXPECT_NEAR(dudx, G(i, j), 1e-7) << i << " " << j;
      }
    }
  }

  // At t = 0 the displacement and its gradient vanish; the velocity is A_i omega S_i prod C_j.
  const VECTOR x = point({0.3, -0.4, 0.8});
  f.displacement(disp, x, 0.0);
  f.velocityAndGradient(G, v, x, 0.0);
  for (int i = 0; i < 3; ++i) {
    double others = 1.0;
    for (int j = 0; j < 3; ++j)
      if (j != i) others *= m.k(j) * std::cos(m.k(j) * x(j));
    // An exact comparison holds because sin(0) is exactly 0 and is a factor of the displacement
    // and of its gradient; the velocity has omega cos(0) = omega instead.
    EXPECT_EQ(0.0, disp(i));
    for (int j = 0; j < 3; ++j) EXPECT_EQ(0.0, G(i, j));
    EXPECT_NEAR(m.A[i] * m.omega() * std::sin(m.k(i) * x(i)) * others, v(i), 1e-13);
  }

  std::vector<double> S, C;
  double sw = 0.0, cw = 0.0;
  f.modeFactors(S, C, sw, cw, x, 0.7);
  ASSERT_EQ(3u, S.size());
  EXPECT_NEAR(std::sin(m.k(1) * x(1)), S[1], 1e-15);
  // C already includes the wave number and cw the frequency, while S and sw are plain sines; a
  // caller must not multiply them in again.
  EXPECT_NEAR(m.k(2) * std::cos(m.k(2) * x(2)), C[2], 1e-15);
  EXPECT_NEAR(std::sin(m.omega() * 0.7), sw, 1e-15);
  EXPECT_NEAR(m.omega() * std::cos(m.omega() * 0.7), cw, 1e-15);
}

TEST(SineModeFieldsTest, OneDirection) {
  SineModeFields f(1);
  f.set({2.0}, {3}, {0.6}, 1.5, 1);
  // The mode gives k = 3 pi/4 and w = pi/3; with no other direction, the product of cosines drops
  // out of the expected values.
  const double k = kPi / 2 * 3 / 2.0, w = kPi / 2 / 1.5, x0 = 0.35, t = 0.8;
  vTensor<double> u, G, v;
  f.displacement(u, point({x0}), t);
  f.velocityAndGradient(G, v, point({x0}), t);
  EXPECT_NEAR(0.6 * std::sin(w * t) * std::sin(k * x0), u(0), 1e-14);
  EXPECT_NEAR(0.6 * std::sin(w * t) * k * std::cos(k * x0), G(0, 0), 1e-14);
  EXPECT_NEAR(0.6 * w * std::cos(w * t) * std::sin(k * x0), v(0), 1e-14);
  // One direction: the lower face holds the velocity, the upper the stress for an odd mode.
  EXPECT_EQ((std::vector<int>{-1}), f.reflectionVals[0][0]);
  EXPECT_EQ((std::vector<int>{1}), f.reflectionVals[0][1]);
}

TEST(SineModeFieldsTest, PointsAreCheckedAndEvaluationsAllocateNothing) {
  SineModeFields f(2);
  vTensor<double> u, G, v;
  EXPECT_EQ("sine-mode fields evaluated before their modes were set\n",
            qbtest::stopMessageOf([&] { f.displacement(u, point({0, 0}), 0); }));
  f.set({2.0, 3.0}, {1, 2}, {1.0, 0.5}, 2.0, 1);
  EXPECT_EQ("sine-mode fields of 2 directions evaluated at a point of 1 coordinates\n",
            qbtest::stopMessageOf([&] { f.velocityAndGradient(G, v, point({0}), 0); }));

  VECTOR x = point({0.1, 0.2});
  // These first calls give the tensors their sizes, so that the watch created below sees repeated
  // evaluations only. The loop changes x in place because building a new point could allocate.
  f.displacement(u, x, 0.1);
  f.velocityAndGradient(G, v, x, 0.1);
  double sum = 0.0;
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 20; ++k) {
    x(0) = 0.01 * k;
    f.displacement(u, x, 0.05 * k);
    f.velocityAndGradient(G, v, x, 0.05 * k);
    sum += u(1) + G(0, 1) + v(0);
  }
  EXPECT_EQ(0u, watch.count());
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
