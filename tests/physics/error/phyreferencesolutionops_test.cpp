// What a reference solution supplies, by non-elliptic flag, mode and problem number, with every
// stop; its set-up for the solid problems, final time, wave speed and problem comparison; the
// non-elliptic values against their damped wave equation; the electromagnetic bar.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "config/phyconfig.h"
#include "physics/error/dampedhyperbolic.h"
#include "physics/error/emexact.h"
#include "physics/error/phyreferencesolutions.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

constexpr double kPi = 3.14159265358979323846;
using Vec = std::vector<double>;
using Rows = std::vector<std::vector<double>>;
// Expected stop texts are matched whole, so the open bracket here and the trailing newline of kPN
// both belong to the expectation. Trimming either breaks the rows that use it.
const std::string kNI = "function not implemented for other cases (elliptic and other dh,h,p";
const std::string kPN = "invalid problemNumber\n";

// The non-elliptic reference of one dimension: eps^2 u_tt + u_t = betaAbs u_xx ("dh").
void makeNonElliptic(PhyRefSln& r) {
  // These numbers reappear as literals in later tests: epsilon^2 is 0.16, the diffusion
  // coefficient is 0.5, and AxxRef / betaAbs is 4. Changing a value here means recomputing those
  // expectations.
  r.pdeNonElliptic = true;
  // The dimension is held both by the reference and by its pde_nonE part. Some tests below raise
  // only the first, so the two are set separately.
  r.dim = 1;
  r.pde_nonE.dim = 1;
  r.pde_nonE.ks = {1.0};
  r.pde_nonE.betaAbs = 0.5;
  r.pde_nonE.epsilon = 0.4;
  r.pde_nonE.epsilon0 = 0.2;
  r.pde_nonE.AxxRef = 2.0;
  r.pde_nonE.slnIndex = 0;
}

// A solid reference of the problem in two dimensions, E 1, nu 0.3, rho 1.
void makeSolid(PhyRefSln& r, int problem) {
  // The problem number goes into both the reference and its harmonic part before setSLHarmonic
  // runs, because the set-up selects by it: 8 and 11 come back as the return value and 5 stops.
  r.probN = problem;
  r.harmonic.probN = problem;
  // The set-up also selects mode 0 and clears pdeNonElliptic, so a test that wants that flag on
  // must set it after this call.
  r.setSLHarmonic(2, {}, true, 0, {}, 1.0, 0.3, 1.0, -1, 0.0, 0.0, false);
}

// ---- the decision table ----

enum Column { NE, M0P8, M0P11, M0P18, M0P5, M2P11, M2P3, M1, M3, kColumns };
const char* const kColumnNames[kColumns] = {"non-elliptic", "mode 0 P8", "mode 0 P11", "mode 0 P18",
                                            "mode 0 P5",    "mode 2 P11", "mode 2 P3", "mode 1",
                                            "mode 3"};

// Builds the reference of one table column from scratch. The last column has no case of its own
// and gets the reference exactly as constructed.
std::unique_ptr<PhyRefSln> referenceOf(Column c) {
  auto r = std::make_unique<PhyRefSln>();
  switch (c) {
    case NE:
      makeNonElliptic(*r);
      break;
    case M0P8:
      makeSolid(*r, 8);
      break;
    case M0P11:
      makeSolid(*r, 11);
      // Assigned after the set-up, so that this is the dimension the queries see; the table
      // expects two components for this column.
      r->harmonic.dim = 2;
      break;
    case M0P18:
      makeSolid(*r, 18);
      break;
    case M0P5:
      // Problem 5 cannot go through makeSolid, since setSLHarmonic stops on it. The fields are
      // therefore filled by hand, which lets the table reach the stops of the individual queries.
      r->exactSlnMode = 0;
      r->harmonic.probN = 5;
      r->harmonic.dim = 2;
      r->probN = 5;
      break;
    case M2P11:
    case M2P3:
      // Both mode 2 columns differ only in the problem number. The dimension 3 shows up in the
      // computeSource row, where the source comes back with three entries.
      r->exactSlnMode = 2;
      r->probN = c == M2P11 ? 11 : 3;
      r->dim = 3;
      break;
    case M1:
      r->exactSlnMode = 1;
      r->probN = 8;
      break;
    default:
      break;
  }
  return r;
}

std::string boolText(bool b) { return b ? "true" : "false"; }

// What an operation gives, as text: the answer, "ok" for value operations, or the stop message.
using Operation = std::function<std::string(PhyRefSln&)>;

// Runs the operation under the stop catcher and folds both endings into one string. An operation
// that stops does not reach the assignment to text, so the stop message is returned instead. A
// normal ending is recognised by the marker "(no stop)".
std::string outcome(const Operation& op, PhyRefSln& r) {
  std::string text;
  const std::string stop = qbtest::stopMessageOf([&] { text = op(r); });
  return stop == "(no stop)" ? text : stop;
}

// Crosses the named operations with the reference columns and compares each outcome as text.
// Answers, component counts and stop messages thus share one table, and a change of behaviour
// shows up as one failing cell with its row and column names.
TEST(ReferenceOperations, DecisionTable) {
  const Vec x = {0.3};
  const Vec x2 = {0.3, 0.6};
  const std::map<std::string, Operation> operations = {
      {"providesIC", [](PhyRefSln& r) { return boolText(r.providesIC()); }},
      {"providesBC", [](PhyRefSln& r) { return boolText(r.providesBC()); }},
      {"providesSource", [](PhyRefSln& r) { return boolText(r.providesSource()); }},
      {"isLocalCoordinate", [](PhyRefSln& r) { return boolText(r.isLocalCoordinate()); }},
      {"computeIC",
       [&](PhyRefSln& r) {
         Vec value, rate;
         Rows gradient;
         // The non-elliptic reference is one-dimensional and gets one coordinate, the others get
         // two. The reported size is the number of components: 1 for the scalar family, 2 for the
         // solids.
         r.computeIC(0, r.pdeNonElliptic ? x : x2, 0.2, value, rate, gradient);
         return "ok " + std::to_string(value.size());
       }},
      {"computeBC",
       [&](PhyRefSln& r) {
         Vec velocity, stress;
         std::vector<int> velocityIndex, stressIndex;
         r.computeBC(3, r.pdeNonElliptic ? x : x2, 0.2, velocity, stress, velocityIndex,
                     stressIndex);
         return "ok " + std::to_string(velocity.size());
       }},
      {"computeSource",
       [&](PhyRefSln& r) {
         // The list starts with a stale 9, so an implementation that appended to it or left it
         // alone would give "non-zero source". The expected result is a fresh list of zeros.
         Vec source = {9.0};
         const bool answer = r.computeSource(0, x2, 0.2, source);
         for (double v : source)
           if (v != 0.0) return std::string("non-zero source");
         // The length follows the reference and not the point: the non-elliptic column is given
         // two coordinates here and still yields "false 1". Mode 2 with problem 3 also answers
         // false, although its providesSource is true.
         return boolText(answer) + " " + std::to_string(source.size());
       }},
      {"computeSolidSolution",
       [&](PhyRefSln& r) {
         Vec value, rate, extra;
         Rows gradient;
         // A false answer does not mean that nothing was computed: the expected "false 2" of the
         // solids comes with two filled components. The last flag asks for the extra list and is
         // off here.
         const bool answer = r.computeSolidSolution(0, r.pdeNonElliptic ? x : x2, 0.2, value, rate,
                                                    gradient, extra, true, true, true, false);
         return boolText(answer) + " " + std::to_string(value.size());
       }},
      {"thermalSolutionValue",
       [&](PhyRefSln& r) {
         double T = 0;
         Vec q;
         r.thermalSolutionValue(x, 0.2, T, q);
         return std::string("ok");
       }},
      {"thermalICValue",
       [&](PhyRefSln& r) {
         double T = 0;
         Vec q;
         r.thermalICValue(x, 0.2, T, q);
         return std::string("ok");
       }},
      {"thermalBCValues",
       [&](PhyRefSln& r) {
         // Each start value is the opposite of the expected result (0, true, false, 0), so an
         // output that the call left unwritten would show in the text.
         double v1 = 5, v2 = 5;
         bool f1 = false, f2 = true;
         r.thermalBCValues(0, x, 0.2, v1, f1, f2, v2);
         return std::to_string(v1) + boolText(f1) + boolText(f2) + std::to_string(v2);
       }},
      {"thermalEquationCoefficients",
       [](PhyRefSln& r) {
         double a = 0, b = 0, c = 0;
         r.thermalEquationCoefficients(a, b, c);
         return std::string("ok");
       }},
      {"getSolidMaterialConstants",
       [](PhyRefSln& r) {
         double E = 0, nu = 0, rho = 0, d = 0;
         r.getSolidMaterialConstants(E, nu, rho, d);
         return std::string("ok");
       }},
  };
  // std::to_string prints six decimals, so this reads "0.000000truefalse0.000000": first value,
  // first flag, second flag, second value, in the order in which the operation joins them.
  const std::string thermalBC = std::to_string(0.0) + "truefalse" + std::to_string(0.0);
  // Columns: non-elliptic; mode 0 with P 8, 11, 18, 5; mode 2 with P 11 and 3; modes 1 and 3.
  const std::map<std::string, std::vector<std::string>> table = {
      {"providesIC", {"true", "true", "false", "false", kPN, "true", "true", kNI, kNI}},
      {"providesBC", {"false", "true", "false", "false", "true", "false", "true", kNI, kNI}},
      {"providesSource", {"false", "false", "false", "false", kPN, "false", "true", kNI, kNI}},
      {"isLocalCoordinate", {"true", "false", "false", "true", "false", "false", "false", kNI, kNI}},
      {"computeIC", {"ok 1", "ok 2", "ok 2", "ok 2", "should not get to this point of the function\n",
                     kNI, kNI, kNI, kNI}},
      {"computeBC", {"ok 1", "ok 2", "ok 2", "ok 2",
                     "should not get to this point of the function\n", kNI, kNI, kNI, kNI}},
      {"computeSource", {"false 1", "false 2", "false 2", "false 2", kPN, "false 3", "false 3", kNI,
                         kNI}},
      {"computeSolidSolution", {"false 1", "false 2", "false 2", "false 2",
                                "should not get to this point of the function\n", kNI, kNI, kNI,
                                kNI}},
      {"thermalSolutionValue", {"ok", "solution only for solid, not thermal\n",
                                "solution only for solid, not thermal\n",
                                "solution only for solid, not thermal\n",
                                "solution only for solid, not thermal\n", kNI, kNI, kNI, kNI}},
      {"thermalICValue", {"ok", "solution only for solid not thermal\n",
                          "solution only for solid not thermal\n",
                          "solution only for solid not thermal\n",
                          "solution only for solid not thermal\n", kNI, kNI, kNI, kNI}},
      {"thermalBCValues", {thermalBC, "exact solution is for solid not thermal\n",
                           "exact solution is for solid not thermal\n",
                           "exact solution is for solid not thermal\n",
                           "exact solution is for solid not thermal\n", kNI, kNI, kNI, kNI}},
      {"thermalEquationCoefficients", {"ok", "exact solution for solid not thermal\n",
                                       "exact solution for solid not thermal\n",
                                       "exact solution for solid not thermal\n",
                                       "exact solution for solid not thermal\n", kNI, kNI, kNI,
                                       kNI}},
      {"getSolidMaterialConstants", {"ok", "ok", "ok", "ok", "ok", kNI, kNI, kNI, kNI}},
  };
  // Equal sizes together with the lookup by name below pair the operations and the rows one to
  // one. An operation added without a row fails here, and a misspelt row name makes at() throw.
  ASSERT_EQ(table.size(), operations.size());
  for (const auto& row : table) {
    // The row length is asserted before the loop indexes into it, because a short row would
    // otherwise be read past its end.
    ASSERT_EQ(row.second.size(), static_cast<std::size_t>(kColumns)) << row.first;
    for (int c = 0; c < kColumns; ++c) {
      // A new reference is built for each cell, so whatever an operation changes, or leaves half
      // done when it stops, cannot reach the next one.
      std::unique_ptr<PhyRefSln> r = referenceOf(static_cast<Column>(c));
      EXPECT_EQ(outcome(operations.at(row.first), *r), row.second[static_cast<std::size_t>(c)])
          << row.first << ", " << kColumnNames[c];
    }
  }
}

// Checks three stops of the table through the fatal-check macro instead of the message catcher: a
// reference without a set-up, a problem number that mode 0 does not know, and a thermal query to a
// solid.
TEST(ReferenceOperations, StopsEndTheProcess) {
  PhyRefSln unset;
  QB_EXPECT_FATAL(unset.providesIC(), kNI);
  PhyRefSln five;
  five.exactSlnMode = 0;
  five.harmonic.probN = 5;
  QB_EXPECT_FATAL(five.providesSource(), kPN);
  PhyRefSln solid;
  makeSolid(solid, 8);
  double T = 0;
  Vec q;
  QB_EXPECT_FATAL(solid.thermalSolutionValue({0.1, 0.1}, 0.0, T, q),
                  "solution only for solid, not thermal\n");
}

TEST(ReferenceOperations, ElectromagneticFlagsAndSourceQueries) {
  PhyRefSln fronts;
  makeSolid(fronts, 18);
  // The three outputs start at values opposite to the expected ones, so each check proves that the
  // call wrote its argument.
  bool isLocal = false, provides = true;
  int component = 7;
  fronts.getEMBCFlags(isLocal, component, provides);
  EXPECT_TRUE(isLocal);
  EXPECT_FALSE(provides);
  EXPECT_EQ(component, 0);
  EXPECT_FALSE(fronts.computeEMSource());
  // Having no exact solution is reported twice, by the null pointer and by a count reset from 5 to
  // 0. A caller may test either one.
  int count = 5;
  EXPECT_EQ(fronts.getExactEMSolution(count), nullptr);
  EXPECT_EQ(count, 0);
  PhyRefSln unset;
  EXPECT_EQ(qbtest::stopMessageOf([&] { unset.getEMBCFlags(isLocal, component, provides); }), kNI);
}

// ---- values of the references ----

TEST(ReferenceOperations, NonEllipticValuesSolveTheirEquation) {
  // u = f(t) sin(pi x) with 0.16 u_tt + u_t = 0.5 u_xx, checked by finite differences.
  PhyRefSln r;
  makeNonElliptic(r);
  // Reads the solution through computeIC, whose time argument is free for this reference. The
  // differences below can therefore step in t as well as in x.
  const auto u = [&r](double x, double t) {
    Vec value, rate;
    Rows gradient;
    r.computeIC(0, {x}, t, value, rate, gradient);
    return value.at(0);
  };
  for (const double t : {0.1, 0.4, 1.1}) {
    // Second differences divide by the step squared, so they use 1e-4: rounding of about 1e-16
    // becomes 1e-8. With 1e-6 it would grow to about 1e-4 and swamp the tolerance. First
    // differences divide by the step once and can afford 1e-6.
    const double x = 0.37, ht = 1e-4, hx = 1e-4, h = 1e-6;
    Vec value, rate;
    Rows gradient;
    r.computeIC(0, {x}, t, value, rate, gradient);
    ASSERT_EQ(value.size(), 1u);
    ASSERT_EQ(gradient.size(), 1u);
    const double utt = (u(x, t + ht) - 2 * value[0] + u(x, t - ht)) / (ht * ht);
    const double uxx = (u(x + hx, t) - 2 * value[0] + u(x - hx, t)) / (hx * hx);
    const double ut = (u(x, t + h) - u(x, t - h)) / (2 * h);
    // The sum of the term sizes makes the tolerances relative, which matters because the solution
    // changes in size over the three times.
    const double scale = std::fabs(0.16 * utt) + std::fabs(ut) + std::fabs(0.5 * uxx);
    EXPECT_NEAR(0.16 * utt + ut, 0.5 * uxx, 1e-5 * scale) << t;
    // Without this bound a solution that is zero throughout would satisfy the equation and pass.
    EXPECT_GT(scale, 1e-3);
    EXPECT_NEAR(rate[0], ut, 1e-7 * scale) << t;
    EXPECT_NEAR(gradient[0].at(0), (u(x + h, t) - u(x - h, t)) / (2 * h), 1e-7 * scale) << t;
  }
  // The solid solution appends to what the caller holds and sizes the extra list.
  Vec value = {7.0}, rate = {7.0}, extra;
  Rows gradient = {{7.0}};
  // With one entry already in each list, the expected size 2 is the old entry plus one component.
  // Callers that reuse lists must clear them first, unlike with computeIC, which replaces the
  // contents. The last flag requests the extra list, here a single zero.
  r.computeSolidSolution(0, {0.2}, 0.3, value, rate, gradient, extra, true, true, true, true);
  EXPECT_EQ(value.size(), 2u);
  EXPECT_EQ(gradient.size(), 2u);
  EXPECT_EQ(extra, Vec{0.0});
  // Members other than the run's own, and the checks of the derived solution.
  Vec v0, r0;
  Rows g0;
  // The last argument picks the family member. Member 2 has to match what pde_nonE.evaluate gives
  // for the same index, bit for bit, since both are expected to run the same arithmetic.
  r.computeDerivedSolution(0, {0.2}, 0.3, v0, r0, g0, 2);
  double uu = 0, ut = 0, utt = 0;
  Vec grad;
  r.pde_nonE.evaluate({0.2}, 0.3, uu, ut, utt, grad, 2);
  EXPECT_EQ(v0, Vec{uu});
  PhyRefSln two;
  makeNonElliptic(two);
  // Only the dimension of the reference is raised, while pde_nonE keeps 1; the derived solution
  // must refuse this combination.
  two.dim = 2;
  EXPECT_EQ(qbtest::stopMessageOf([&] { two.computeDerivedSolution(0, {0.2, 0.1}, 0.3, v0, r0, g0, -1); }),
            "solid solution only valid for d = 1\n");
  PhyRefSln none;
  EXPECT_EQ(qbtest::stopMessageOf([&] { none.computeDerivedSolution(0, {0.2}, 0.3, v0, r0, g0, -1); }),
            "(b_pdeNonElliptic == false) function only valid for true\n");
}

TEST(ReferenceOperations, ModeZeroWinsOverTheNonEllipticFlag) {
  // The derived solution asks the mode first: a solid mode gives the plane wave.
  PhyRefSln r;
  makeSolid(r, 8);
  // Set after makeSolid because the set-up clears the flag. In the other order the test would no
  // longer have both choices active at once.
  r.pdeNonElliptic = true;
  r.dim = 2;
  Vec value, rate;
  Rows gradient;
  r.computeIC(0, {0.3, 0.1}, 0.2, value, rate, gradient);
  Vec wave, waveRate, extra;
  Rows waveGradient;
  // The harmonic part is asked directly for the same point and time, and the two answers must be
  // identical. The size check then separates the cases plainly: the plane wave has two components,
  // the scalar family one.
  r.harmonic.computeSolution({0.3, 0.1}, 0.2, wave, waveRate, waveGradient, extra, true, true, true,
                             false);
  EXPECT_EQ(value, wave);
  EXPECT_EQ(gradient, waveGradient);
  EXPECT_EQ(value.size(), 2u);
}

TEST(ReferenceOperations, InitialAndBoundaryValuesOfTheSolidProblems) {
  // Problems 18 and 11 start at rest.
  for (int problem : {18, 11}) {
    PhyRefSln r;
    makeSolid(r, problem);
    r.harmonic.dim = 2;
    Vec value = {4.0}, rate;
    Rows gradient;
    // A late time and a point close to the corner are used on purpose: the initial state of these
    // problems must be zero whatever is passed. The old entry 4 must vanish, which shows that
    // computeIC replaces the list.
    r.computeIC(0, {0.99, 0.99}, 5.0, value, rate, gradient);
    EXPECT_EQ(value, Vec(2, 0.0)) << problem;
    EXPECT_EQ(rate, Vec(2, 0.0)) << problem;
    EXPECT_EQ(gradient, Rows(2, Vec(2, 0.0))) << problem;
  }
  // The non-elliptic reference prescribes every velocity to 0 and leaves the traction lists.
  PhyRefSln ne;
  makeNonElliptic(ne);
  // Only the outer dimension becomes 3, and the number of prescribed components follows it, giving
  // three zeros with the indices 0, 1 and 2.
  ne.dim = 3;
  Vec velocity = {5.0}, stress = {5.0};
  std::vector<int> velocityIndex, stressIndex = {8};
  ne.computeBC(1, {0.1, 0.1, 0.1}, 0.1, velocity, stress, velocityIndex, stressIndex);
  EXPECT_EQ(velocity, Vec(3, 0.0));
  EXPECT_EQ(velocityIndex, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(stress, Vec{5.0});
  EXPECT_EQ(stressIndex, std::vector<int>{8});
}

TEST(ReferenceOperations, ScalarSettingPrescribesOneComponent) {
  // The damped scalar wave of problem 8: the velocity list starts at 0, so the traction is
  // prescribed.
  PhyRefSln wave;
  wave.probN = wave.harmonic.probN = 8;
  // The final argument true selects the scalar setting. The boundary then has a single component,
  // index 0, which appears here in the traction list and not in the velocity list.
  wave.setSLHarmonic(2, {1.0}, true, 0, {}, 1.0, 0.3, 1.0, -1, 0.5, 1.0, true);
  Vec velocity, stress;
  std::vector<int> velocityIndex, stressIndex;
  wave.computeBC(1, {0.2, 0.3}, 0.1, velocity, stress, velocityIndex, stressIndex);
  EXPECT_TRUE(velocityIndex.empty());
  EXPECT_EQ(stressIndex, std::vector<int>{0});
  // The bar's loaded end lists the transverse velocity first: the velocity is prescribed.
  PhyRefSln bar;
  bar.probN = bar.harmonic.probN = 11;
  bar.setSLHarmonic(2, {}, true, 0, {}, 1.0, 0.3, 1.0, -1, 0.0, 1.0, true);
  bar.harmonic.dim = 2;
  // The lists still hold the result of the first call, with index 0 under traction. The empty
  // traction list expected below thus also shows that computeBC clears what it was given in this
  // setting.
  bar.computeBC(4, {0.0, 0.3}, 0.1, velocity, stress, velocityIndex, stressIndex);
  EXPECT_EQ(velocityIndex, std::vector<int>{0});
  EXPECT_TRUE(stressIndex.empty());
}

TEST(ReferenceOperations, ThermalValuesOfTheFamily) {
  PhyRefSln r;
  makeNonElliptic(r);
  double T = 0;
  // Five stale entries tell the two ways of returning 0 apart: with the family switched off the
  // list keeps its length, and with an empty range it is cleared.
  Vec q, refT = {9.0, 9.0, 9.0, 9.0, 9.0};
  Rows refQ;
  EXPECT_EQ(r.computeThermalValues({0.3}, 0.2, T, q, refT, refQ, false, 0, 3), 0);
  EXPECT_EQ(refT.size(), 5u);
  // The range 1 to 3 is inclusive, so three members are returned and the old five entries are cut
  // to three.
  EXPECT_EQ(r.computeThermalValues({0.3}, 0.2, T, q, refT, refQ, true, 1, 3), 3);
  ASSERT_EQ(refT.size(), 3u);
  ASSERT_EQ(refQ.size(), 3u);
  // The range starts at 1, so member m sits at index m - 1. A fresh reference supplies the
  // expected value, which keeps the comparison independent of anything the first call left in r.
  for (int member = 1; member <= 3; ++member) {
    PhyRefSln copy;
    makeNonElliptic(copy);
    Vec flux;
    const double value = copy.pde_nonE.evaluateFlux({0.3}, 0.2, flux, member);
    EXPECT_EQ(refT[static_cast<std::size_t>(member - 1)], value) << member;
    EXPECT_EQ(refQ[static_cast<std::size_t>(member - 1)], flux) << member;
  }
  // The run's own member is "dh": T is its value.
  double u = 0, ut = 0, utt = 0;
  Vec grad;
  r.pde_nonE.evaluate({0.3}, 0.2, u, ut, utt, grad, 0);
  // T comes from the thermal path and u from evaluate, so a rounding difference is allowed here,
  // unlike in the exact member checks above.
  EXPECT_NEAR(T, u, 1e-15);
  // A reversed range asks for nothing.
  EXPECT_EQ(r.computeThermalValues({0.3}, 0.2, T, q, refT, refQ, true, 3, 1), 0);
  EXPECT_TRUE(refT.empty());
  // Capacity AxxRef / betaAbs, relaxation eps^2, conductivity AxxRef.
  double capacity = 0, relaxation = 0, conductivity = 0;
  r.thermalEquationCoefficients(capacity, relaxation, conductivity);
  // With AxxRef 2, betaAbs 0.5 and epsilon 0.4 the values are 2 / 0.5 = 4, 0.4^2 = 0.16 and 2.
  EXPECT_NEAR(capacity, 4.0, 1e-15);
  EXPECT_NEAR(relaxation, 0.16, 1e-15);
  EXPECT_EQ(conductivity, 2.0);
}

// ---- set-up ----

TEST(ReferenceOperations, SolidSetUpAndFinalTimes) {
  PhyRefSln r;
  // The transfer kinds and the non-elliptic flag start at values the set-up has to overwrite, so
  // the checks below cannot pass on leftovers.
  r.Att.transfer = r.At.transfer = r.Axx.transfer = b2d_flex;
  r.pdeNonElliptic = true;
  r.probN = r.harmonic.probN = 8;
  // The standing wave f = (1, 1) on the unit square, plane strain, E 1, nu 0.3, rho 1: one
  // period is 2 pi / alpha = 1 / (sqrt(2) c_d) = sqrt(13 / 35).
  EXPECT_EQ(r.setSLHarmonic(2, {1.0, 1.0}, true, 0, {1.0, 1.0, 1.0}, 1.0, 0.3, 1.0, -1, 0.2, 0.0,
                            false),
            8);
  // Here c_d^2 = (1 - nu) / ((1 + nu)(1 - 2 nu)) = 0.7 / 0.52 = 35 / 26, so 1 / (sqrt(2) c_d) =
  // sqrt(26 / 70) = sqrt(13 / 35), about 0.609.
  EXPECT_NEAR(r.fTime, std::sqrt(13.0 / 35.0), 1e-14);
  EXPECT_NEAR(r.waveSpeed, std::sqrt(0.7 / 0.52), 1e-14);
  EXPECT_EQ(r.exactSlnMode, 0);
  EXPECT_FALSE(r.pdeNonElliptic);
  EXPECT_EQ(r.dim, 2);
  EXPECT_EQ(r.pdeBase, pde_h);
  EXPECT_EQ(r.pdeDerived, pde_h);
  EXPECT_EQ((std::vector<int>{r.Att.transfer, r.At.transfer, r.Axx.transfer}),
            (std::vector<int>{b2d_fix, b2d_fix, b2d_fix}));
  EXPECT_EQ((Vec{r.Att.base, r.Att.derived, r.At.base, r.At.derived}), (Vec{1.0, 1.0, 0.0, 0.0}));
  EXPECT_EQ((Vec{r.Axx.base, r.Axx.derived, r.AxxRef}), (Vec{1.0, 1.0, 1.0}));
  EXPECT_EQ(r.coefGap, 0.0);
  EXPECT_EQ(r.errorScale, -1.0);
  EXPECT_EQ(r.harmonic.damping, 0.2);

  // Fronts: the shortest length over the wave speed (L = (2, 0.5), c_d 2).
  PhyRefSln fronts;
  fronts.probN = fronts.harmonic.probN = 18;
  // With nu 0 the speed reduces to sqrt(E / rho) = 2. The shortest length is 0.5, which gives 0.5
  // / 2 = 0.25.
  fronts.setSLHarmonic(2, {}, true, 0, {2.0, 0.5, 1.0}, 4.0, 0.0, 1.0, -1, 0.0, 0.0, false);
  EXPECT_NEAR(fronts.harmonic.cd, 2.0, 1e-15);
  EXPECT_NEAR(fronts.fTime, 0.25, 1e-15);
  // In one dimension only the first length counts.
  fronts.setSLHarmonic(1, {}, true, 0, {2.0, 0.5, 0.1}, 4.0, 0.0, 1.0, -1, 0.0, 0.0, false);
  EXPECT_NEAR(fronts.fTime, 1.0, 1e-15);
  PhyRefSln bar;
  bar.probN = bar.harmonic.probN = 11;
  EXPECT_EQ(bar.setSLHarmonic(2, {}, true, 0, {}, 1.0, 0.3, 1.0, -1, 0.0, 0.0, false), 11);
  EXPECT_EQ(bar.fTime, 0.8);
  PhyRefSln five;
  five.probN = five.harmonic.probN = 5;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              five.setSLHarmonic(2, {}, true, 0, {}, 1.0, 0.3, 1.0, -1, 0.0, 0.0, false);
            }),
            kPN);

  // The defaults: one wavelength per axis, E 1, nu 0.3, rho 1, the bar speed of plane mode 0.
  PhyRefSln defaults;
  defaults.harmonic.probN = 8;
  // The same period formula as above applies, now with wave speed 1: 1 / (sqrt(2) * 1). Here the
  // speed is sqrt(E / rho), without the Poisson factor of plane strain.
  defaults.setDefaultsForOption(2);
  EXPECT_EQ(defaults.harmonic.cd, 1.0);
  EXPECT_NEAR(defaults.fTime, 1.0 / std::sqrt(2.0), 1e-14);
  EXPECT_EQ(defaults.harmonic.damping, -1.0);
  EXPECT_EQ(defaults.getFinalTime(), defaults.fTime);
}

TEST(ReferenceOperations, NonEllipticAndOrderSetUp) {
  PhyRefSln r;
  r.setMaxPoly(5, 2);
  EXPECT_EQ(r.getMaxPoly(), 5);
  EXPECT_EQ(r.getMaxPolyS(), 2);
  r.Att.transfer = r.At.transfer = r.Axx.transfer = b2d_factor;
  // Index 1 selects At, so only At takes the given transfer kind and the false small-error flag.
  // Att and Axx must keep b2d_factor, and Att its flag. The three numbers after the index are the
  // base values of Att, At and Axx, in that order.
  r.setNonElliptic(3.5, {1.0, 2.0}, false, b2d_flex, 1, 0.1, 0.2, 0.3, true);
  EXPECT_EQ(r.fTime, 3.5);
  EXPECT_EQ(r.pde_nonE.ks, (Vec{1.0, 2.0}));
  EXPECT_EQ(r.At.transfer, b2d_flex);
  EXPECT_FALSE(r.At.setDerived2Base4SmallError);
  EXPECT_EQ(r.Att.transfer, b2d_factor);
  EXPECT_TRUE(r.Att.setDerived2Base4SmallError);
  EXPECT_EQ((Vec{r.Att.base, r.At.base, r.Axx.base}), (Vec{0.1, 0.2, 0.3}));
  EXPECT_TRUE(r.pdeNonElliptic);
  EXPECT_EQ(r.probN, 0);
  // Another coefficient index changes no transfer kind.
  r.setNonElliptic(1.0, {}, false, b2d_fix, 7, 0.1, 0.2, 0.3, true);
  EXPECT_EQ((std::vector<int>{r.Att.transfer, r.At.transfer, r.Axx.transfer}),
            (std::vector<int>{b2d_factor, b2d_flex, b2d_factor}));
  // The last argument is the non-elliptic flag; passing false has to stop.
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              r.setNonElliptic(1.0, {}, true, b2d_fix, 0, 0.1, 0.2, 0.3, false);
            }),
            "the function for now assumes we are solving pdeNonElliptic, but this should be a "
            "problem, just check the function!\n");
  PhyRefSln d;
  d.setDimension(3);
  EXPECT_EQ((std::vector<int>{d.dim, d.harmonic.dim, d.pde_nonE.dim}), (std::vector<int>{3, 3, 3}));
}

TEST(ReferenceOperations, BarMaterials) {
  twoMediumBar bar;
  // The arguments are modulus and density, left side first. Impedance is sqrt(E rho) and speed
  // sqrt(E / rho): 2 and 2 on the left, sqrt(0.5 * 2) = 1 and sqrt(0.5 / 2) = 0.5 on the right.
  bar.setSolidMaterials(4.0, 1.0, 0.5, 2.0);
  EXPECT_EQ((Vec{bar.EL, bar.rhoL, bar.ER, bar.rhoR}), (Vec{4.0, 1.0, 0.5, 2.0}));
  EXPECT_NEAR(bar.ZL, 2.0, 1e-15);
  EXPECT_NEAR(bar.ZR, 1.0, 1e-15);
  EXPECT_NEAR(bar.cL, 2.0, 1e-15);
  EXPECT_NEAR(bar.cR, 0.5, 1e-15);
  // The same bar serves electromagnetics by storing 1 / eps as the modulus and mu as the density.
  // On the left, eps 0.25 and mu 4 become 4 and 4, so the solid formulas give impedance 4 and
  // speed 1.
  bar.setEMMaterials(0.25, 4.0, 2.0, 0.5);
  EXPECT_EQ((Vec{bar.EL, bar.rhoL, bar.ER, bar.rhoR}), (Vec{4.0, 4.0, 0.5, 0.5}));
  EXPECT_NEAR(bar.ZL, 4.0, 1e-15);   // sqrt(mu / eps)
  EXPECT_NEAR(bar.ZR, 0.5, 1e-15);
  EXPECT_NEAR(bar.cL, 1.0, 1e-15);   // 1 / sqrt(eps mu)
  EXPECT_NEAR(bar.cR, 1.0, 1e-15);
}

// ---- queries ----

TEST(ReferenceOperations, FinalTimeByMode) {
  PhyRefSln r;
  r.fTime = 2.5;
  for (int mode : {0, 1}) {
    r.exactSlnMode = mode;
    EXPECT_EQ(r.getFinalTime(), 2.5);
  }
  r.exactSlnMode = 2;
  // The expectation holds only while no run exists, so it is skipped when one is already present
  // in the process.
  if (phyConf == nullptr) {
    // Without a run there is no final time to take.
    EXPECT_EQ(r.getFinalTime(), -1.0);
    EXPECT_EQ(r.fTime, 2.5);
  }
  {
    // The run is not handed to r, so it takes effect merely by existing, and the block limits its
    // lifetime. The query still answers -1, yet it stores the run's final time in fTime as a side
    // effect.
    PhyConfig run;
    run.finalTime = 7.25;
    EXPECT_EQ(r.getFinalTime(), -1.0);
    EXPECT_EQ(r.fTime, 7.25);
  }
  r.exactSlnMode = 3;
  EXPECT_EQ(qbtest::stopMessageOf([&] { r.getFinalTime(); }),
            "Update final time function. If no final time is needed for phy config maker return "
            "-1. Most probably something like EM is sufficient.\n");
}

TEST(ReferenceOperations, WaveSpeedByMode) {
  PhyRefSln elliptic;
  elliptic.pdeDerived = pde_e;
  elliptic.waveSpeed = 3.0;
  elliptic.computeWaveSpeed();
  // An elliptic problem has no finite wave speed. The largest finite double stands for it and
  // replaces the 3 set before.
  EXPECT_EQ(elliptic.getWaveSpeed(), 1.7976931348623157e308);
  PhyRefSln set;
  set.waveSpeed = 3.0;
  set.exactSlnMode = 3;
  set.computeWaveSpeed();
  EXPECT_EQ(set.getWaveSpeed(), 3.0);
  // The "dh" member travels at sqrt(betaAbs) / epsilon.
  PhyRefSln ne;
  makeNonElliptic(ne);
  ne.computeWaveSpeed();
  EXPECT_NEAR(ne.getWaveSpeed(), std::sqrt(0.5) / 0.4, 1e-14);
  PhyRefSln solid;
  solid.exactSlnMode = 0;
  solid.harmonic.cd = 1.25;
  solid.computeWaveSpeed();
  EXPECT_EQ(solid.getWaveSpeed(), 1.25);
  PhyRefSln bar;
  bar.exactSlnMode = 2;
  bar.probN = 11;
  // The speeds are 1 on the left and sqrt(9 / 1) = 3 on the right, and the faster side must be
  // reported.
  bar.harmonic.bar.setSolidMaterials(1.0, 1.0, 9.0, 1.0);
  bar.computeWaveSpeed();
  EXPECT_NEAR(bar.getWaveSpeed(), 3.0, 1e-15);
  PhyRefSln none;
  EXPECT_EQ(qbtest::stopMessageOf([&] { none.computeWaveSpeed(); }), "invalid option\n");
  // The plane wave: its speed scale 1 / sqrt(mu eps / ap) = 1/2 times the phase speed 1.
  PhyRefSln em;
  em.exactSlnMode = 2;
  em.probN = 18;
  em.setEMPlaneWave(0, 10, 2.0, 1.0, 1.0, 8.0, 1.0, 0.0, true, 3.0, true);
  em.computeWaveSpeed();
  EXPECT_DOUBLE_EQ(em.getWaveSpeed(), 0.5);
}

TEST(ReferenceOperations, SolidMaterialConstants) {
  PhyRefSln r;
  makeSolid(r, 8);
  r.harmonic.damping = 0.4;
  double E = 0, nu = 0, rho = 0, d = 0;
  r.getSolidMaterialConstants(E, nu, rho, d);
  EXPECT_EQ((Vec{E, nu, rho, d}), (Vec{1.0, 0.3, 1.0, 0.4}));
  // The one-dimensional family: modulus AxxRef, density eps^2 AxxRef / betaAbs.
  PhyRefSln ne;
  makeNonElliptic(ne);
  ne.getSolidMaterialConstants(E, nu, rho, d);
  EXPECT_EQ(E, 2.0);
  // In the form rho u_tt + d u_t = E u_xx the constants are 0.64, 4 and 2. Divided by d this is
  // 0.16 u_tt + u_t = 0.5 u_xx, the equation of the family.
  EXPECT_NEAR(rho, 0.16 * 4.0, 1e-15);
  EXPECT_NEAR(d, 4.0, 1e-15);
}

TEST(ReferenceOperations, SameProblemWithinTheComparisonTolerance) {
  // The comparison tolerance is state of the process, so the test begins from the default and not
  // from what an earlier test may have left.
  resetProcessState();
  PhyRefSln a;
  makeSolid(a, 8);
  struct Case {
    const char* change;
    std::function<void(PhyRefSln&)> apply;
    bool same;
  };
  // The first deviation of Att, 5e-14, lies inside the tolerance 1e-13 and the second, 1e-11,
  // outside. At is zero to begin with, so a change of 1e-10 must count without a relative measure
  // to lean on. Base values and the final time take no part in the comparison.
  const std::vector<Case> cases = {
      {"nothing", [](PhyRefSln&) {}, true},
      {"pdeBase", [](PhyRefSln& r) { r.pdeBase = pde_dh; }, false},
      {"pdeDerived", [](PhyRefSln& r) { r.pdeDerived = pde_p; }, false},
      {"dim", [](PhyRefSln& r) { r.dim = 3; }, false},
      {"probN", [](PhyRefSln& r) { r.probN = 18; }, false},
      {"non-elliptic", [](PhyRefSln& r) { r.pdeNonElliptic = true; }, false},
      {"mode", [](PhyRefSln& r) { r.exactSlnMode = 2; }, false},
      {"Att within 1e-13", [](PhyRefSln& r) { r.Att.derived *= 1 + 5e-14; }, true},
      {"Att beyond", [](PhyRefSln& r) { r.Att.derived *= 1 + 1e-11; }, false},
      {"At beyond", [](PhyRefSln& r) { r.At.derived = 1e-10; }, false},
      {"Axx beyond", [](PhyRefSln& r) { r.Axx.derived *= 1.001; }, false},
      {"base values", [](PhyRefSln& r) { r.Att.base = 7; r.fTime = 9; }, true},
  };
  for (const Case& c : cases) {
    PhyRefSln b(a);
    c.apply(b);
    // Both directions are checked, because a tolerance scaled by one side only could make the
    // answer depend on which reference asks.
    EXPECT_EQ(a.isSameProblem(b), c.same) << c.change;
    EXPECT_EQ(b.isSameProblem(a), c.same) << c.change;
  }
  // A looser tolerance holds for the process until the run state is reset.
  EXPECT_EQ(PhyRefSln::compTol(), 1e-13);
  PhyRefSln b(a);
  b.Axx.derived *= 1.001;
  PhyRefSln::setCompTol(1e-2);
  // The change of 0.001 fits the tolerance 0.01 just set; after the reset the same pair must
  // differ again.
  EXPECT_TRUE(a.isSameProblem(b));
  resetRunState();
  EXPECT_EQ(PhyRefSln::compTol(), 1e-13);
  EXPECT_FALSE(a.isSameProblem(b));
}

// ---- electromagnetic values ----

TEST(ReferenceOperations, ElectromagneticBar) {
  PhyRefSln r;
  r.exactSlnMode = 2;
  r.probN = 11;
  twoMediumBar& bar = r.harmonic.bar;
  // Three components are needed because the field vectors below are compared as full three-entry
  // lists.
  bar.dim = 3;
  // eps 1, mu 1 on the left; eps 0.25, mu 1 on the right: c 1 and 2, Z 1 and 2.
  bar.setEMMaterials(1.0, 1.0, 0.25, 1.0);
  struct Sample {
    double x, t, e, h, eps;
  };
  // The transmitted electric field is 2 Z_R / (Z_L + Z_R) = 4 / 3 of the incoming one. Dividing by
  // Z_R = 2 gives the magnetic size 2 / 3, negative for this direction of travel.
  const double transmittedE = 2 * 2.0 / 3.0, transmittedH = -2.0 / 3.0;
  // The samples fit a front that starts at x = 0 and meets the interface at 0.5 at time 0.5. At x
  // = 0.45 the reflection has arrived by 0.55, so E = 1 + 1/3 and H = -1 + 1/3, equal to the
  // transmitted values. At x = 0.6 the front arrives at 0.5 + 0.1 / 2 = 0.55, hence zero at 0.52
  // and the transmitted values at 0.6.
  for (const Sample& s : std::vector<Sample>{{0.3, 0.1, 0, 0, 1.0},
                                             {0.3, 0.5, 1.0, -1.0, 1.0},
                                             {0.45, 0.6, transmittedE, transmittedH, 1.0},
                                             {0.6, 0.52, 0, 0, 0.25},
                                             {0.6, 0.6, transmittedE, transmittedH, 0.25}}) {
    Vec E, H, D, B;
    r.computeEMSolution({s.x, 0.2, 0.1}, s.t, true, E, H, D, B);
    EXPECT_EQ(E, (Vec{0, 0, s.e})) << s.x << " " << s.t;
    EXPECT_EQ(H, (Vec{0, s.h, 0})) << s.x << " " << s.t;
    EXPECT_EQ(D, (Vec{0, 0, s.eps * s.e})) << s.x << " " << s.t;
    // B equals H on both sides because mu is 1 throughout; only D changes with the material,
    // through eps.
    EXPECT_EQ(B, (Vec{0, s.h, 0})) << s.x << " " << s.t;
  }
  Vec E, H, Et = {5}, Ht;
  std::vector<int> eFlags, hFlags;
  int count = 4;
  bool ratesSet = true;
  // The rate lists are sized and zeroed although ratesSet comes back false, so a caller must look
  // at the flag to know whether they carry information. Without a run set up here, E is prescribed
  // in all three components and H in none.
  r.computeEMBCValues(0, {0.3, 0.0, 0.0}, 0.5, E, H, eFlags, hFlags, count, true, Et, Ht, ratesSet);
  EXPECT_EQ(E, (Vec{0, 0, 1.0}));
  EXPECT_EQ(Et, Vec(3, 0.0));
  EXPECT_EQ(Ht, Vec(3, 0.0));
  EXPECT_FALSE(ratesSet);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(eFlags, std::vector<int>(3, 1));
  EXPECT_EQ(hFlags, std::vector<int>(3, 0));
  {
    // A run whose patches are computed the ordinary way prescribes H.
    PhyConfig run;
    run.patchComputationType = 1;
    r.computeEMBCValues(0, {0.3, 0.0, 0.0}, 0.5, E, H, eFlags, hFlags, count, false, Et, Ht,
                        ratesSet);
    EXPECT_EQ(eFlags, std::vector<int>(3, 0));
    EXPECT_EQ(hFlags, std::vector<int>(3, 1));
    // The extrusion setting takes precedence over the patch setting: patchComputationType is still
    // 1, yet E is prescribed again.
    run.extrusionType = 3;
    r.computeEMBCValues(0, {0.3, 0.0, 0.0}, 0.5, E, H, eFlags, hFlags, count, false, Et, Ht,
                        ratesSet);
    EXPECT_EQ(eFlags, std::vector<int>(3, 1));
  }
  // Beyond the second reflection the bar has no value.
  Vec D, B;
  EXPECT_EQ(qbtest::stopMessageOf([&] { r.computeEMSolution({0.2}, 1.5, false, E, H, D, B); }),
            "Solution for higher time values for the left side must be computed\n");
  // Other problems take the plane wave: a jump front of EH option 10 (E along (0, a, a)) at speed
  // 1 / sqrt(eps mu) = 1/2, which has passed x = 0.2 after t = 0.4.
  r.probN = 18;
  r.setEMPlaneWave(0, 10, 1.0, 1.0, 1.0, 2.0, 2.0, 0.0, true, 3.0, true);
  EXPECT_EQ(r.emExact->disp.kp, std::complex<double>(3.0, 0.0));
  EXPECT_EQ(r.emExact->mu, 2.0);
  // The two equal components make the amplitude a unit vector, since a^2 + a^2 = 1.
  const double a = std::sqrt(0.5);
  // The front needs 0.2 / 0.5 = 0.4 to reach the point, so 0.39 and 0.41 lie just before and just
  // after the jump.
  r.computeEMSolution({0.2}, 0.39, true, E, H, D, B);
  EXPECT_EQ(E, Vec(3, 0.0));
  r.computeEMSolution({0.2}, 0.41, true, E, H, D, B);
  EXPECT_EQ(E, (Vec{0, a, a}));
  // The impedance sqrt(mu / eps) is 1, so H has the size of E, turned so that E x H points along
  // +x. D and B are twice E and H because eps and mu are both 2.
  EXPECT_EQ(H, (Vec{0, -a, a}));
  EXPECT_EQ(D, (Vec{0, 2 * a, 2 * a}));
  EXPECT_EQ(B, (Vec{0, -2 * a, 2 * a}));
  ratesSet = true;
  // Behind the jump the fields are constant in time, which agrees with the zero rates; as with the
  // bar, they are reported as not set.
  r.computeEMBCValues(0, {0.2}, 0.41, E, H, eFlags, hFlags, count, true, Et, Ht, ratesSet);
  EXPECT_FALSE(ratesSet);
  EXPECT_EQ(Et, Vec(3, 0.0));
}

}  // namespace
