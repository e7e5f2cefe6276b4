/*
 * Checks coordinate-dependent vector functions created from text. The words read first choose
 * between explicit analytical functions, with one formula per component, and implicit ones that
 * take values from a random-field grid. Results are compared with formulas written out by hand,
 * and failures are captured as stop messages. A further adapter passes on the values of a material
 * evaluator that it either borrows or owns. The grid tests also depend on process-wide domain
 * bounds, which their fixture sets before reading and resets afterwards.
 */
#include "functions/phytensorfieldrandom.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "functions/startupglobals.h"
#include "support/allocationcounter.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

std::unique_ptr<CrdDependentFunc> readFunction(const std::string& text) {
  std::istringstream in(text);
  return readCrdDependentFunc(in);
}

std::string stopOf(const std::string& text) {
  // Covers reading only; failures that appear on evaluation or differentiation are captured
  // separately around those calls.
  const auto stop = qbtest::fatalStopOf([&] { readFunction(text); });
  return stop ? stop->message : std::string("(no stop)");
}

std::vector<double> evaluateAt(CrdDependentFunc& f, const std::vector<double>& x) {
  // A fresh vector matters here because at least one kind of function appends to its output
  // instead of replacing it.
  std::vector<double> v;
  f.evaluate(x, v);
  return v;
}

std::vector<double> derivativeAt(CrdDependentFunc& f, const std::vector<double>& x, int index,
                                 int order) {
  std::vector<double> v;
  // The coordinate index comes before the order of differentiation; both are plain integers, so
  // swapping them would still compile.
  f.derivative(x, v, index, order);
  return v;
}

} // namespace

// The x power runs fastest in the coefficient list, and orders (1, 2) need (1 + 1) * (2 + 1) = 6
// coefficients. Lists may be written with a leading count or in braces. Each component starts with
// its own index, so component 1 can be given before component 0.
TEST(AnalyticCrdDependentFunc, PolynomialEqualsItsMonomialSum) {
  // Orders (1, 2): coefficients of 1, x, y, xy, y^2, xy^2.
  auto f = readFunction("explicit analytical # two components\n 2 "
                        "1 polynomial { 1 2 } 6 1 2 3 4 5 6 "
                        "0 polynomial 2 1 0 { -1 0.5 }");
  ASSERT_NE(f, nullptr);
  // Explicit functions report kind 0; the grid function further down reports 1.
  EXPECT_EQ(f->kind, 0);
  for (const auto& p : std::vector<std::vector<double>>{{0.5, -1.5}, {2.0, 3.0}, {0.0, 0.0}}) {
    const double x = p[0], y = p[1];
    const std::vector<double> v = evaluateAt(*f, p);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0], -1.0 + 0.5 * x, 1e-13);
    // At (2, 3) the terms are 1 + 4 + 9 + 24 + 45 + 108 = 191, while component 0 is -1 + 1 = 0.
    EXPECT_NEAR(v[1], 1 + 2 * x + 3 * y + 4 * x * y + 5 * y * y + 6 * x * y * y, 1e-12);
    // d/dy and d2/dy2 of component 1; d/dx of component 1.
    EXPECT_NEAR(derivativeAt(*f, p, 1, 1)[1], 3 + 4 * x + 10 * y + 12 * x * y, 1e-12);
    // Two derivatives in y leave only the y^2 and xy^2 terms: 2 * 5 + 2 * 6 * x.
    EXPECT_NEAR(derivativeAt(*f, p, 1, 2)[1], 10 + 12 * x, 1e-12);
    EXPECT_NEAR(derivativeAt(*f, p, 0, 1)[1], 2 + 4 * y + 6 * y * y, 1e-12);
    EXPECT_NEAR(derivativeAt(*f, p, 0, 1)[0], 0.5, 1e-15);
  }
  // An index equal to the number of coordinates gives zeros.
  EXPECT_EQ(derivativeAt(*f, {1.0, 2.0}, 2, 1), std::vector<double>({0.0, 0.0}));
}

TEST(AnalyticCrdDependentFunc, SumsOfOneCoordinateAndTheirDerivatives) {
  // The braces after the form give the number of terms, and each term takes three numbers a, b, c
  // applied as a * f(b * x + c). The harmonic with two terms therefore reads six numbers, the
  // second term being -sin(x).
  auto f = readFunction("explicit analytical 3 "
                        "0 harmonic { 2 } { 2 3 0.5 -1 1 0 } "
                        "1 log { 1 } { 2 3 1 } "
                        "2 exponential 1 1 { 0.5 -2 1 }");
  const double x = 0.7;
  const std::vector<double> v = evaluateAt(*f, {x});
  EXPECT_NEAR(v[0], 2 * std::sin(3 * x + 0.5) - std::sin(x), 1e-14);
  EXPECT_NEAR(v[1], 2 * std::log(3 * x + 1), 1e-14);
  EXPECT_NEAR(v[2], 0.5 * std::exp(-2 * x + 1), 1e-14);
  // Each derivative brings down a factor b, so order 2 scales a term by b^2. The logarithm gives
  // -2 * 9 / 3.1^2 = -1.873 at x = 0.7, and the exponential 0.5 * 4 * exp(-0.4) = 1.341.
  const std::vector<double> d2 = derivativeAt(*f, {x}, 0, 2);
  EXPECT_NEAR(d2[0], -2 * 9 * std::sin(3 * x + 0.5) + std::sin(x), 1e-13);
  EXPECT_NEAR(d2[1], -2 * 9 / std::pow(3 * x + 1, 2), 1e-13);
  EXPECT_NEAR(d2[2], 0.5 * 4 * std::exp(-2 * x + 1), 1e-13);
  const std::vector<double> d1 = derivativeAt(*f, {x}, 0, 1);
  EXPECT_NEAR(d1[0], 6 * std::cos(3 * x + 0.5) - std::cos(x), 1e-13);
  EXPECT_NEAR(d1[1], 6 / (3 * x + 1), 1e-13);
}

TEST(AnalyticCrdDependentFunc, EmptyListsAndBaseBehaviour) {
  auto f = readFunction("explicit analytical 0");
  EXPECT_TRUE(evaluateAt(*f, {1.0, 2.0}).empty());
  EXPECT_TRUE(derivativeAt(*f, {1.0}, 0, 1).empty());
  EXPECT_EQ(f->getName(), "none");
  // The analytic function has no bounds of its own and leaves both vectors as they were, even
  // though their lengths differ.
  std::vector<double> lo{1.0}, hi{2.0, 3.0};
  f->getDomainBounds(lo, hi);
  EXPECT_EQ(lo, std::vector<double>({1.0}));
  EXPECT_EQ(hi, std::vector<double>({2.0, 3.0}));

  // This lower-case spelling returns a null pointer rather than a stop, so callers have to test
  // the result. The spelling implicitNew, by contrast, stops with an invalid type.
  EXPECT_EQ(readFunction("# nothing here\n implicitnew"), nullptr);
}

TEST(AnalyticCrdDependentFunc, ReadsFromAnOpenCFile) {
  qbtest::writeFile("function.txt", "header 1 0 polynomial { 1 } { 2 3 }");
  std::FILE* file = std::fopen("function.txt", "r");
  ASSERT_NE(file, nullptr);
  // The %6s conversion stores at most six characters and a terminator, which fits in eight bytes
  // and consumes exactly the word header.
  char header[8] = {};
  ASSERT_EQ(std::fscanf(file, "%6s", header), 1);  // reads on from the file's position
  AnalyticCrdDependentFunc f;
  f.readFromFile(file);
  // Reading leaves the file open; closing it stays with the caller.
  std::fclose(file);
  // Coefficients 2 and 3 give 2 + 3 * 0.5 = 3.5.
  EXPECT_NEAR(evaluateAt(f, {0.5})[0], 3.5, 1e-15);

  const auto stop = qbtest::fatalStopOf([&] { f.readFromFile(nullptr); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "Null pointer to input file. cannot access file.");
}

TEST(AnalyticCrdDependentFunc, EvaluationAllocatesNothingBeyondItsOutput) {
  auto f = readFunction("explicit analytical 2 0 polynomial { 2 2 } { 1 1 1 1 1 1 1 1 1 } "
                        "1 polynomial { 1 1 } { 1 2 3 4 }");
  const std::vector<double> x{0.3, 0.4};
  std::vector<double> values;
  // These first calls give the output vector its two elements. The analytic functions then reuse
  // that storage, so the watched calls need no memory.
  f->evaluate(x, values);
  f->derivative(x, values, 1, 1);
  qbtest::AllocationWatch watch;
  for (int k = 0; k < 10; ++k) {
    f->evaluate(x, values);
    f->derivative(x, values, 0, 1);
  }
  EXPECT_EQ(watch.count(), 0u);
}

TEST(AnalyticCrdDependentFunc, FailuresStopWithTheirMessages) {
  // Several cases turn on the coefficient count: orders (1, 2) need six, so five and seven are
  // both refused, and two harmonic terms need six as well. The message names the component's
  // index, not its place in the text.
  const std::pair<const char*, const char*> cases[] = {
      {"Explicit analytical 0", "invalid type\n"},
      {"implicitNew", "invalid type\n"},
      {"explicit Analytical 0", "invalid type\n"},
      {"explicit analytical x", "invalid file format for reading integer\n"},
      {"explicit analytical 1 1 polynomial { 1 } { 1 1 }",
       "input material property vector index out of bounds."},
      {"explicit analytical 1 0 cubic { 1 } { 1 1 }", "invalid type\n"},
      {"explicit analytical 1 0 polynomial { } { 1 }",
       "Polynomal orders must be specified for each independent variable."},
      {"explicit analytical 1 0 log { } { 1 1 1 }", "Number of function terms must be specified."},
      {"explicit analytical 1 0 polynomial { 1 2 } { 1 2 3 4 5 }",
       "Insufficient function coefficients at function position [0]."},
      {"explicit analytical 1 0 polynomial { 1 2 } { 1 2 3 4 5 6 7 }",
       "Insufficient function coefficients at function position [0]."},
      {"explicit analytical 2 1 harmonic { 2 } { 1 1 1 1 1 }",
       "Insufficient function coefficients at function position [1]."},
      // An index given twice would leave another component unset.
      {"explicit analytical 2 1 log { 1 } { 1 1 1 } 1 log { 1 } { 1 1 1 }",
       "the component index 1 is given twice\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(stopOf(c.first), c.second);
  }
  const auto emptyStream = qbtest::fatalStopOf([] {
    std::istringstream in("");
    // Reading from an empty string sets the end and fail states, so the reader is handed a stream
    // that is already unusable.
    in.get();
    readCrdDependentFunc(in);
  });
  ASSERT_TRUE(emptyStream);
  EXPECT_EQ(emptyStream->message, "istream object not accessible for file read.");

  auto harmonic = readFunction("explicit analytical 1 0 harmonic { 2 } { 1 1 1 1 1 1 }");
  // These inputs read without error and fail only in use. The lambdas refer to harmonic by
  // reference, so it has to outlive the list.
  const std::pair<std::function<void()>, const char*> uses[] = {
      {[&] { evaluateAt(*harmonic, {1.0, 2.0}); }, "NO IMPLEMENTATION FOR MULTIVARIATE CASE."},
      {[&] { derivativeAt(*harmonic, {1.0, 2.0}, 1, 1); },
       "only derivative w.r.t x0 can be done for univariate functions."},
      {[&] { derivativeAt(*harmonic, {1.0}, -1, 1); },
       "index out of bounds: must be positive integer."},
  };
  for (const auto& use : uses) {
    const auto stop = qbtest::fatalStopOf(use.first);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->message, use.second);
  }
  // The polynomial has one order and so accepts one coordinate. Two coordinates stop at
  // evaluation, since the text alone does not fix how many will be passed.
  auto poly = readFunction("explicit analytical 1 0 polynomial { 1 } { 1 1 }");
  const auto orders = qbtest::fatalStopOf([&] { evaluateAt(*poly, {1.0, 2.0}); });
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->message,
            "number of polynomial orders specified must be same length as coordinate components.");
}

TEST(AnalyticCrdDependentFuncDeathTest, WrongCoefficientCountStops) {
  // One exponential term needs three coefficients, and two are given.
  QB_EXPECT_FATAL(readFunction("explicit analytical 1 0 exponential { 1 } { 1 1 }"),
                  "Insufficient function coefficients at function position [0].");
}

TEST(EnumerationNames, NamesAndLookups) {
  EXPECT_EQ(crdFuncClassTName(cfc_implicitNew), "implicitNew");
  EXPECT_EQ(analyticFormTName(aft_exponential), "exponential");
  // Starts on a different value from the one looked up, so the next checks show that the lookup
  // both reports success and writes its result.
  analyticFormT form = aft_polynomial;
  EXPECT_TRUE(analyticFormTFromName("log", form));
  EXPECT_EQ(form, aft_log);
  implicitFuncT imp = ift_pointwise;
  EXPECT_TRUE(implicitFuncTFromName("pointwise", imp));
  // A value outside the enumeration has no name, and asking for one stops instead of returning an
  // empty string.
  const auto stop = qbtest::fatalStopOf([] { explicitFuncTName(static_cast<explicitFuncT>(1)); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "invalid type\n");
}

TEST(ImplicitCrdDependentFuncNewFake, GivesTheEvaluatorsValues) {
  InhomogeneousFunctionEvaluator evaluator;
  std::istringstream in("{ E 3 crdXMin { 0 0 } crdXMax { 4 2 } }");
  evaluator.read(in);
  evaluator.setUp();
  {
    // The inner block ends this function's life before the evaluator is used again, which shows
    // that borrowing does not hand over ownership.
    ImplicitCrdDependentFuncNewFake f;
    f.borrowEvaluator(&evaluator);
    f.name = "newFake";
    // The 13 material values follow the existing element, which makes 14 and moves E from index 8
    // to index 9.
    std::vector<double> values{42.0};
    f.evaluate({1.0, 1.0}, values);
    ASSERT_EQ(values.size(), 14u);  // appended after what was there
    EXPECT_EQ(values[0], 42.0);
    EXPECT_NEAR(values[9], 3.0, 1e-12);  // E
    std::vector<double> lo, hi;
    f.getDomainBounds(lo, hi);
    EXPECT_EQ(lo, std::vector<double>({0.0, 0.0, 0.0}));
    // The input gives two coordinates; the evaluator pads the third with its default bounds 0 and
    // 1.
    EXPECT_EQ(hi, std::vector<double>({4.0, 2.0, 1.0}));
    EXPECT_EQ(f.getName(), "newFake");
    EXPECT_FALSE(f.ownsEvaluator);
    const auto stop = qbtest::fatalStopOf([&] { derivativeAt(f, {1.0, 1.0}, 0, 1); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->message, "Function not implemented\n");
  }
  // The borrowed evaluator outlives the function.
  std::vector<double> values;
  evaluator.evaluateMaterialValues({1.0, 1.0}, values);
  EXPECT_EQ(values.size(), 13u);

  ImplicitCrdDependentFuncNewFake owner;
  // The function takes the evaluator over through the unique_ptr. This one was neither read nor
  // set up, so the evaluation below has to set it up from its defaults.
  owner.ownEvaluator(std::make_unique<InhomogeneousFunctionEvaluator>());
  EXPECT_TRUE(owner.ownsEvaluator);
  // Needed because evaluation appends: without it the 13 values from above would stay and the size
  // would be 26.
  values.clear();
  owner.evaluate({0.0, 0.0}, values);
  EXPECT_EQ(values.size(), 13u);
}

namespace {

// A 2 x 2 grid over [0, 1] x [0, 1] with the values 0.5, -1 (x = 0) and 1.5, 2 (x = 1).
class PointwiseFunction : public ::testing::Test {
protected:
  void SetUp() override {
    // The last number of each node row is the nodal value, which returns as a weight in the
    // bilinear formula of the first test.
    qbtest::writeFile("grid.txt", "2 1 1  0  2 2\n"
                                  "0 0 0 2 0 0 1 0.5\n"
                                  "0 1 1 2 0 1 1 -1\n"
                                  "1 0 2 2 1 0 1 1.5\n"
                                  "1 1 3 2 1 1 1 2\n");
    // The domain bounds live in process-wide settings, so they are set before a function is read
    // and cleared again in TearDown.
    getStatDomainSettings().materialDomainBounds = {{0.0, 1.0}, {0.0, 1.0}};
  }
  void TearDown() override { resetProcessState(); }
};

} // namespace

TEST_F(PointwiseFunction, GivesTheGridsBilinearValues) {
  auto f = readFunction("implicit # a random field\n pointwise START_RANDOM_FIELD pcrandom { -f "
                        "grid.txt -scale 1 } END_RANDOM_FIELD");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, 1);
  // The product of linear weights is 1 at its own node and 0 at the other three. At (0.25, 0.5)
  // the sum is 0.1875 - 0.375 + 0.1875 + 0.25 = 0.25.
  const auto bilinear = [](double x, double y) {
    return 0.5 * (1 - x) * (1 - y) - 1.0 * (1 - x) * y + 1.5 * x * (1 - y) + 2.0 * x * y;
  };
  for (const auto& p : std::vector<std::vector<double>>{{0.25, 0.5}, {0.0, 1.0}, {0.9, 0.1}})
    EXPECT_NEAR(evaluateAt(*f, p).at(0), bilinear(p[0], p[1]), 1e-12);
  std::vector<double> lo, hi;
  f->getDomainBounds(lo, hi);
  EXPECT_EQ(lo, std::vector<double>({0.0, 0.0}));
  EXPECT_EQ(hi, std::vector<double>({1.0, 1.0}));
  EXPECT_EQ(f->getName(), "grid.txt");
  // The cast to a reference throws if the reader returned another class, so it also checks the
  // type created for the word implicit.
  EXPECT_EQ(dynamic_cast<ImplicitCrdDependentFunc&>(*f).getFieldType(), 2);
  const auto stop = qbtest::fatalStopOf([&] { derivativeAt(*f, {0.5, 0.5}, 0, 1); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, "No derivative implementation for implicit functions.");
}

// An empty block reads successfully and gives a function named none; the missing grid is reported
// only when a value is asked for. Code that creates such a function cannot take a successful read
// as proof that it can be evaluated.
TEST_F(PointwiseFunction, BlockWithoutAGridStopsWhenUsed) {
  auto f = readFunction("implicit pointwise { }");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->getName(), "none");
  const auto stop = qbtest::fatalStopOf([&] { evaluateAt(*f, {0.5, 0.5}); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message,
            "the pointwise function was read from a random-field block without a grid\n");
  // The word after implicit is matched with its case, so the capitalised form is refused just like
  // an unknown word.
  EXPECT_EQ(stopOf("implicit Pointwise { }"), "invalid type\n");
  EXPECT_EQ(stopOf("implicit grid { }"), "invalid type\n");
}
