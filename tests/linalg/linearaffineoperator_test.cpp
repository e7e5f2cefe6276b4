/*
 * Checks a small linear operator: parsing its text block, applying its matrix, forming the
 * residual and the corrected vector, and stopping with a set message on bad input. Operators are
 * built from inline strings, and results are compared exactly with values worked out by hand. A
 * recording subclass shows what reaches the stage hook and adds one number of its own state. That
 * number travels through a log file, which a later run in the same test reads back, so the order
 * of the runs there matters.
 */
#include "linalg/linearaffineoperator.h"

#include <sstream>

#include <gtest/gtest.h>

#include "linalg/laindirectmatrixsolve.h"
#include "linalg/laindirectsolver.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

LinearAffineOperator readOperator(const std::string& text) {
  LinearAffineOperator op;
  std::istringstream in(text);
  op.read(in);
  return op;
}

// Operator whose stage hook keeps what it was handed and whose own state is one number.
class RecordingOperator : public LinearAffineOperator {
public:
  void checkSolutionAvailability(const std::map<int, int>& requests, StageStorage& stage,
                                 bool) override {
    seenRequests = requests;
    seenX = stage.vectors[lao_x];
    seenXError = stage.vectors[lao_xError];
  }
  // The tab lets readRHS take the line back with two plain extractions: "shift\t2.5" yields the
  // word and then 2.5. The two methods must change together, or a restored run reads the wrong
  // field.
  void writeRHS(std::ostream& out, bool) override { out << "shift\t" << shift << '\n'; }
  void readRHS(std::istream& in, bool) override {
    std::string label;
    in >> label >> shift;
  }
  std::map<int, int> seenRequests;
  std::vector<double> seenX, seenXError;
  double shift = 0.0;
};

LAIndirectMatrixSolveConfig simpleConfig(laaT laa, bool restore) {
  LAIndirectMatrixSolveConfig conf;
  conf.simpleOperation = true;
  conf.laaType = laa;
  conf.doRestore = restore;
  return conf;
}

} // namespace

TEST(LinearAffineOperatorRead, KeywordsFillTheOperator) {
  LinearAffineOperator op = readOperator(
      "{ # a small system\n B 3 x 3 [ 1 2 3 4 5 6 7 8 9 ]\n b 3 [ 1 2 3 ]\n exactSln 3 [ 0 0 1 ]\n"
      " x0 3 [ 1 1 1 ]\n innerProductWeightsV { 1 2 3 }\n termPossV { 0 0 1 }\n}\n");
  ASSERT_EQ(op.A.rows(), 3);
  // B adds exactly the identity.
  const double expected[3][3] = {{2, 2, 3}, {4, 6, 6}, {7, 8, 10}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(op.A(i, j), expected[i][j]) << i << "," << j;
  EXPECT_EQ(op.b(2), 3.0);
  EXPECT_EQ(op.exactSln(2), 1.0);
  EXPECT_EQ(op.x0(0), 1.0);
  EXPECT_EQ(op.innerProductWeightsV, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(op.termPossV, (std::vector<int>{0, 0, 1}));

  // B first puts a 2 x 3 matrix of zeros in place; the A key then gives index ranges instead of
  // sizes, 0 to 1 both ways. Its values fill row by row, 1 2 and then 3 4, which puts 3 at (1, 0),
  // where B alone would have left 0.
  LinearAffineOperator rect = readOperator("{ B 2 x 3 [ 0 0 0 0 0 0 ] A (0,1) x (0,1) [ 1 2 3 4 ] }");
  EXPECT_EQ(rect.A.rows(), 2);
  EXPECT_EQ(rect.A(1, 0), 3.0);
}

TEST(LinearAffineOperatorRead, ClosingBraceAloneIsEmpty) {
  LinearAffineOperator op = readOperator("}\n");
  EXPECT_EQ(op.A.size(), 0);
  EXPECT_EQ(op.b.size(), 0);
  // Starts with an entry, so the last check shows that the vector is emptied, not just left alone,
  // when no exact solution was read.
  std::vector<double> out{1.0};
  EXPECT_FALSE(op.getExactSolution(0, out));
  EXPECT_TRUE(out.empty());
}

TEST(LinearAffineOperatorRead, BadBlocksAreFatal) {
  QB_EXPECT_FATAL(readOperator("[ b 1 [ 1 ] }"), "istream should start with {");
  QB_EXPECT_FATAL(readOperator("{ c 1 [ 1 ] }"), "invalid option\n");
  QB_EXPECT_FATAL(readOperator("{ b 1 [ 1 ]"),
                  "end of input while reading the closing } of the operator block");
}

TEST(LinearAffineOperatorApply, EmptyInputGivesZeroProductAndRightHandSide) {
  LinearAffineOperator op = readOperator("{ A 2 x 2 [ 2 1 1 3 ] b 2 [ 5 7 ] }");
  LAIndirectMatrixSolveConfig conf;
  conf.laaType = laa_Axb;
  std::vector<double> x, out1, out2, w, xNew;
  std::vector<int> terms;
  // An empty x stands for the zero vector and stays empty. The product is then 0, the residual b -
  // Ax is b itself, and xNew, which is x plus the residual, is {5, 7} too.
  op.SolveLinearAffineOperator(&conf, 0, 0, 0, -1, -1, -1, 0, x, lao_x, lao_Resx, lao_Ap, -1.0,
                               out1, out2, w, terms, true, xNew);
  EXPECT_TRUE(x.empty());
  EXPECT_EQ(out2, (std::vector<double>{0, 0}));
  EXPECT_EQ(out1, (std::vector<double>{5, 7}));
  EXPECT_EQ(xNew, (std::vector<double>{5, 7}));

  x = {1, 2};
  // By hand: Ax = {2*1 + 1*2, 1*1 + 3*2} = {4, 7}, b - Ax = {1, 0} and xNew = {1 + 1, 2 + 0}. The
  // output vectors still hold the first call's results, so they must be overwritten, not added to.
  op.SolveLinearAffineOperator(&conf, 1, 1, 0, 0, 0, 0, 0, x, lao_x, lao_Resx, lao_Ap, -1.0, out1,
                               out2, w, terms, true, xNew);
  EXPECT_EQ(out2, (std::vector<double>{4, 7}));
  EXPECT_EQ(out1, (std::vector<double>{1, 0}));
  EXPECT_EQ(xNew, (std::vector<double>{2, 2}));

  conf.laaType = laa_eigenA;
  // A zero vector cannot start an eigenproblem, so here an empty x comes back filled with ones and
  // the product is the row sums, {2 + 1, 1 + 3}. Without the clear, x would still hold {1, 2}.
  x.clear();
  op.SolveLinearAffineOperator(&conf, 0, 0, 0, 0, 0, 0, 0, x, lao_x, lao_none, lao_Ap, -1.0, out1,
                               out2, w, terms, false, xNew);
  EXPECT_EQ(x, (std::vector<double>{1, 1}));
  EXPECT_EQ(out2, (std::vector<double>{3, 4}));
}

TEST(LinearAffineOperatorApply, InputOfTheWrongLengthIsFatal) {
  LinearAffineOperator op = readOperator("{ A 2 x 2 [ 2 1 1 3 ] b 2 [ 5 7 ] }");
  LAIndirectMatrixSolveConfig conf;
  auto apply = [&op, &conf]() {
    std::vector<double> x{1, 2, 3}, out1, out2, w, xNew;
    std::vector<int> terms;
    op.SolveLinearAffineOperator(&conf, 0, 0, 0, 0, 0, 0, 0, x, lao_x, lao_Resx, lao_Ap, -1.0,
                                 out1, out2, w, terms, false, xNew);
  };
  QB_EXPECT_FATAL(apply(), "the operator of size 2 with a 2 x 2 matrix cannot be applied to a "
                           "vector of 3 entries");
}

TEST(LinearAffineOperatorSimple, ResidualModeHandsErrorToTheStageHook) {
  RecordingOperator op;
  std::istringstream in("{ A 2 x 2 [ 2 1 1 3 ] b 2 [ 5 7 ] exactSln 2 [ 0.5 0.25 ] }");
  op.read(in);
  op.shift = 2.5;
  LAIndirectMatrixSolveConfig conf = simpleConfig(laa_Axb, false);
  std::vector<double> x{1, 2}, out;
  // Mode 1 returns the residual b - Ax = {5 - 4, 7 - 7}. The hook gets that output as lao_x, not
  // the input, and the error is the output minus the exact solution: {1 - 0.5, 0 - 0.25}.
  op.computeSimpleAx(&conf, x, out, 1);
  EXPECT_EQ(out, (std::vector<double>{1, 0}));
  EXPECT_EQ(op.seenX, out);
  EXPECT_EQ(op.seenXError, (std::vector<double>{0.5, -0.25}));
  EXPECT_EQ(op.seenRequests, (std::map<int, int>{{lao_x, 0}, {lao_xExact, 0}, {lao_xError, 0}}));
  EXPECT_EQ(qbtest::readFileOrEmpty("_LinearAffineOperatorSimple.log"), "shift\t2.5\n");

  // Mode 0 gives the plain product, and mode 2 below the input plus the residual, {1 + 1, 2 + 0}.
  op.computeSimpleAx(&conf, x, out, 0);
  EXPECT_EQ(out, (std::vector<double>{4, 7}));
  op.computeSimpleAx(&conf, x, out, 2);
  EXPECT_EQ(out, (std::vector<double>{2, 2}));

  // A restoring simple run reads its state back from the log first.
  RecordingOperator again;
  std::istringstream in2("{ A 2 x 2 [ 2 1 1 3 ] b 2 [ 5 7 ] }");
  again.read(in2);
  LAIndirectMatrixSolveConfig restoring = simpleConfig(laa_Axb, true);
  again.computeSimpleAx(&restoring, x, out, 0);
  // This operator started with shift 0, so 2.5 can only have come from the log that op left
  // behind.
  EXPECT_EQ(again.shift, 2.5);
  // Without an exact solution only x is offered.
  EXPECT_EQ(again.seenRequests, (std::map<int, int>{{lao_x, 0}}));
}

TEST(LinearAffineOperatorSimple, NeedsTheSimpleSettingAndTheBaseCannotCarryFields) {
  LinearAffineOperator op = readOperator("{ A 1 x 1 [ 1 ] b 1 [ 1 ] }");
  auto notSimple = [&op]() {
    LAIndirectMatrixSolveConfig conf;
    std::vector<double> x{1}, out;
    op.computeSimpleAx(&conf, x, out, 0);
  };
  QB_EXPECT_FATAL(notSimple(), "This function should be called for simple x -> Ax calculations\n");
  auto prepare = [&op]() {
    StageStorage stage;
    op.prepareApply(1, 0, 0, {lao_x}, stage, false, true);
  };
  QB_EXPECT_FATAL(prepare(), "Subclass must implement this function\n");
}

TEST(LinearAffineOperatorTest, BlockFormsAndEchoes) {
  // Comments may stand between a key and its value; a first "}" leaves the operator as it is.
  LinearAffineOperator op = readOperator("{ b # the right-hand side\n 2 [ 5 7 ] termPossV { 1 } }");
  ASSERT_EQ(op.b.extent(0), 2);
  EXPECT_EQ(op.b(1), 7.0);
  EXPECT_EQ(op.termPossV, (std::vector<int>{1}));
  std::istringstream closing("} b 1 [ 3 ]");
  // The brace ends the read at once. Had the rest been taken as a key, b would now hold the single
  // entry 3.
  op.read(closing);
  EXPECT_EQ(op.b(1), 7.0);

  QB_EXPECT_ECHO_THEN_FATAL(readOperator("{ c 1 [ 1 ] }"), "buf:\tc\n", "invalid option\n");
  QB_EXPECT_FATAL(readOperator(""), "istream should start with {");
}
