/*
 * Checks how polynomial fields, tensors of such fields, basis-order descriptions, field requests
 * and polynomial load files are read, written, copied, evaluated and rejected when malformed.
 * Small helpers turn a text into an object through an in-memory stream, and the tests compare the
 * result with values worked out by hand or with an exact stop message. Coordinate facts and field
 * short names are process-wide state that reading, printing and evaluation consult, so fixtures
 * install them before a test and reset them afterwards. A test without such a fixture has to do
 * its own resetting.
 */
#include "numerics/physecondaryclasses.h"

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/coordinatefacts.h"
#include "common/differentialforms.h"
#include "common/processstate.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Of the facts tried here, this combination is the one under which value, gradient and Hessian
// run; the others stop with the spacetime message.
CoordinateFacts spacetime() { return CoordinateFacts{true, 0, 2}; }
CoordinateFacts spaceOnly() { return CoordinateFacts{false, 0, 1}; }

// Installs the spacetime facts that evaluation needs and clears them again, so a test that swaps
// the lookup midway doesn't affect later ones.
class PolyFieldTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    setCoordinateFactsLookup(spacetime);
  }
  void TearDown() override { resetProcessState(); }
};

// The spatial dimension is passed in because the text doesn't hold it. The order returned by read
// is handed on only when the caller gives a pointer.
polyBasedField readField(const std::string& text, int crdSpaceDim, int* order = nullptr) {
  polyBasedField f;
  std::istringstream in(text);
  const int o = f.read(in, crdSpaceDim);
  if (order) *order = o;
  return f;
}

std::string printed(const polyBasedField& f) {
  std::ostringstream out;
  out << f;
  return out.str();
}

VECTOR vec(std::initializer_list<double> v) {
  VECTOR a(static_cast<int>(v.size()));
  int i = 0;
  for (double x : v) a(i++) = x;
  return a;
}

// A default field claims one degree of freedom but holds zero coefficients. That mismatch is why
// its Hessian stops with "(numCoef < dof)!" and why it prints as nothing.
void expectDefault(const polyBasedField& f) {
  EXPECT_EQ(f.coefficients.extent(0), 0);
  EXPECT_EQ(f.basis.dim, 1);
  EXPECT_EQ(f.basis.m_basetype, NATURALPOLY);
  EXPECT_EQ(f.basis.p, 0);
  EXPECT_EQ(f.basis.dof, 1);
}

} // namespace

TEST_F(PolyFieldTest, DefaultCopyAndAssignment) {
  expectDefault(polyBasedField());
  // The number is not kept: a field built from 3.5 has the same empty state as a default one.
  expectDefault(polyBasedField(3.5));

  const polyBasedField six = readField("p 2 n c 6 1 2 3 4 5 6", 1);
  // Copy construction shares the coefficient storage, so a write through the copy shows up in the
  // source even though the source is const.
  polyBasedField shared(six);
  shared.coefficients(0) = 10.0;
  EXPECT_EQ(six.coefficients(0), 10.0);

  // Assignment, unlike copy construction, resizes the target and copies the values, so the later
  // write of -7 leaves the source's 2 in place.
  polyBasedField own;
  own = six;
  ASSERT_EQ(own.coefficients.extent(0), 6);
  EXPECT_EQ(own.basis.m_basetype, CARTPOLY);
  EXPECT_EQ(own.basis.dof, 6);
  own.coefficients(1) = -7.0;
  EXPECT_EQ(six.coefficients(1), 2.0);
  // A shorter source resizes the target.
  own = polyBasedField();
  expectDefault(own);
}

TEST_F(PolyFieldTest, ReadTakesTheBasisSizeAndDropsTheRest) {
  int order = -1;
  // Order 2 in one space coordinate plus time has 4*3/2 = 6 basis terms, yet the text announces 7
  // coefficients. The seventh must still be consumed, or the stream would stand at "7" instead of
  // "next".
  std::istringstream in("p 2 n c 7 1 2 3 4 5 6 7 next");
  polyBasedField f;
  order = f.read(in, 1);
  EXPECT_EQ(order, 2);
  EXPECT_EQ(f.basis.m_basetype, CARTPOLY);
  EXPECT_EQ(f.basis.dim, 2);
  EXPECT_EQ(f.basis.dof, 6);
  ASSERT_EQ(f.coefficients.extent(0), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.coefficients(i), i + 1.0);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "next");

  // Five coefficients are too few for the six basis terms. Surplus values are dropped, but a
  // shortage stops the run.
  QB_EXPECT_FATAL(readField("p 2 n c 5 1 2 3 4 5", 1), "(numCoef < dof)!\n");
  QB_EXPECT_FATAL(readField("p -1 n c 0", 1), "polynomial field of negative order -1\n");
  // The word that fails to parse is echoed before the stop, which the macro checks separately from
  // the message.
  QB_EXPECT_ECHO_THEN_FATAL(readField("p 1 n c 3 1 x 3", 1), "buf\nx\n",
                            "invalid file format for reading double\n");
  QB_EXPECT_FATAL(readField("p two n c 3 1 2 3", 1), "invalid file format for reading integer\n");
  QB_EXPECT_FATAL(readField("p 1 n c 3 1 2", 1), "invalid file format for reading double\n");
}

TEST_F(PolyFieldTest, PrintedForm) {
  const polyBasedField f = readField("p 1 n c 3 1 -2 0.5", 1);
  // The first coefficient is the constant term and has no factor. A negative coefficient brings
  // its own sign, while a later non-negative one gets " + " in front.
  EXPECT_EQ(printed(f), "1 -2 X0^1  + 0.5 T^1 ");
  // Zero coefficients are printed too. The output also shows the term order, 1, x, t, x^2, x t,
  // t^2, on which the meaning of each coefficient index depends.
  const polyBasedField g = readField("p 2 n c 6 0 1 2 3 -4 5", 1);
  EXPECT_EQ(printed(g), "0  + 1 X0^1  + 2 T^1  + 3 X0^2 -4 X0^1 T^1  + 5 T^2 ");
  // Nothing for a field without coefficients.
  EXPECT_EQ(printed(polyBasedField()), "");
  // Without a time part every exponent is spatial.
  setCoordinateFactsLookup(spaceOnly);
  // The facts are consulted when printing, not stored at reading: the same field now names its
  // second variable X1 instead of T.
  EXPECT_EQ(printed(f), "1 -2 X0^1  + 0.5 X1^1 ");
}

// P(x0, x1, t) over the order-2 Cartesian basis 1, x0, x1, t, x0^2, x0 x1, x0 t, x1^2, x1 t, t^2.
TEST_F(PolyFieldTest, ValueGradientAndHessianMatchTheClosedForm) {
  // The coefficients all differ and none is zero, so a swapped or missing term changes the result.
  const double c[10] = {0.5, -1.25, 2.0, 0.75, 3.0, -0.5, 1.5, -2.25, 0.25, 1.0};
  std::ostringstream text;
  // Different words stand here where other tests write "p", "n" and "c". The reader goes by
  // position and accepts any word in those places.
  text << "order 2 numCoef is 10";
  for (double v : c) text << ' ' << v;
  const polyBasedField f = readField(text.str(), 2);
  ASSERT_EQ(f.basis.dof, 10);

  // A fixed seed gives the same points on each run with a given library, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int trial = 0; trial < 20; ++trial) {
    const double x = u(rng), y = u(rng), t = u(rng);
    const double P = c[0] + c[1] * x + c[2] * y + c[3] * t + c[4] * x * x + c[5] * x * y +
                     c[6] * x * t + c[7] * y * y + c[8] * y * t + c[9] * t * t;
    const double grad[3] = {c[1] + 2 * c[4] * x + c[5] * y + c[6] * t,
                            c[2] + c[5] * x + 2 * c[7] * y + c[8] * t,
                            c[3] + c[6] * x + c[8] * y + 2 * c[9] * t};
    // A square term gives twice its coefficient on the diagonal, and a mixed term gives its plain
    // coefficient at both symmetric places. The Hessian of an order-2 polynomial is constant, so
    // it doesn't depend on the random point.
    const double H[3][3] = {{2 * c[4], c[5], c[6]}, {c[5], 2 * c[7], c[8]}, {c[6], c[8], 2 * c[9]}};
    // A longer coordinate vector: the extra entries are ignored.
    const VECTOR crd = vec({x, y, 99.0});
    EXPECT_NEAR(f.value(crd, t), P, 1e-12);
    // The result starts out empty and gradient sizes it itself: two spatial derivatives followed
    // by the time derivative.
    VECTOR g;
    f.gradient(crd, t, g);
    ASSERT_EQ(g.extent(0), 3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g(k), grad[k], 1e-12);
    VectorArray h;
    f.hessian(crd, t, h);
    ASSERT_EQ(h.extent(0), 3);
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(h(j)(k), H[j][k], 1e-12);
  }
}

TEST_F(PolyFieldTest, EvaluationFailures) {
  const polyBasedField f = readField("p 1 n c 3 1 -2 0.5", 1);
  VECTOR g;
  VectorArray h;
  // A default field is not Cartesian; its Hessian lacks coefficients.
  QB_EXPECT_FATAL(polyBasedField().value(vec({0.0}), 0.0), "basis type is not CARTPOLY!\n");
  QB_EXPECT_FATAL(polyBasedField().gradient(vec({0.0}), 0.0, g), "basis type is not CARTPOLY!\n");
  QB_EXPECT_FATAL(polyBasedField().hessian(vec({0.0}), 0.0, h), "(numCoef < dof)!\n");
  polyBasedField fewer = f;
  // The copy still shares storage with f, so it is pointed at a new two-element vector first.
  // Filling it with 1.0 without this step would overwrite f, which is used again below.
  fewer.coefficients.reference(VECTOR(2));
  fewer.coefficients = 1.0;
  QB_EXPECT_FATAL(fewer.gradient(vec({0.0}), 0.0, g), "(numCoef < dof)!\n");
  QB_EXPECT_FATAL(fewer.hessian(vec({0.0}), 0.0, h), "(numCoef < dof)!\n");
  QB_EXPECT_FATAL(f.value(VECTOR(0), 0.0),
                  "polynomial field of 1 spatial coordinates evaluated at 0 coordinates\n");
  // Outside a two-part spacetime run every evaluation stops first with the spacetime message.
  const std::string spacetimeOnly = "Update the function as it only works for spacetime methods\n";
  // The unary plus turns each lambda into a plain function pointer. Without it the list elements
  // would have different types and the loop wouldn't compile.
  for (CoordinateFactsLookup facts : {spaceOnly, +[] { return CoordinateFacts{true, 0, 3}; },
                                      +[] { return CoordinateFacts{true, 1, 2}; }}) {
    setCoordinateFactsLookup(facts);
    QB_EXPECT_FATAL(f.value(vec({0.0}), 0.0), spacetimeOnly);
    // A default field would fail the basis check as well, so getting the spacetime message here
    // proves that the facts are checked first.
    QB_EXPECT_FATAL(polyBasedField().gradient(vec({0.0}), 0.0, g), spacetimeOnly);
    QB_EXPECT_FATAL(f.hessian(vec({0.0}), 0.0, h), spacetimeOnly);
  }
  // With no lookup installed the run doesn't count as spacetime, so evaluation stops with the same
  // message.
  setCoordinateFactsLookup(nullptr);
  QB_EXPECT_FATAL(f.value(vec({0.0}), 0.0), spacetimeOnly);
  QB_EXPECT_FATAL((void)(f + f), "invalid function call ");
  QB_EXPECT_FATAL((void)(f - f), "invalid function call ");
}

TEST_F(PolyFieldTest, TensorsHoldFieldsAsContainers) {
  const polyBasedField f = readField("p 1 n c 3 1 -2 0.5", 1);
  vTensor<polyBasedField> v;
  v.setOrderDimType(1, 3, tenFULL);
  v.setValue(f);
  v(1).coefficients(0) = 9.0;
  // Each stored field has coefficients of its own.
  EXPECT_EQ(v(0).coefficients(0), 1.0);
  EXPECT_EQ(f.coefficients(0), 1.0);
  // A value read out shares the stored coefficients.
  polyBasedField out = v.data->valueAt(2);
  out.coefficients(2) = -3.0;
  EXPECT_EQ(v(2).coefficients(2), -3.0);

  std::ostringstream text;
  text << v;
  // The text holds order and type, then the dimension, then the components separated by tabs. The
  // 9 and the -3 are the two writes made above, each in its own component.
  EXPECT_EQ(text.str(), "1\ttenFULL\t\n3\n1 -2 X0^1  + 0.5 T^1 \t9 -2 X0^1  + 0.5 T^1 \t"
                        "1 -2 X0^1 -3 T^1 \t\n");

  // Reading consumes only the dimension; the fields become default ones.
  std::istringstream in("1 tenFULL 3 rest");
  vTensor<polyBasedField> back;
  // The target starts with another size and a non-default field, so the checks below fail if
  // reading keeps either.
  back.setOrderDimType(1, 2, tenFULL);
  back[0] = f;
  in >> back;
  ASSERT_EQ(back.numComponents(), 3);
  for (int i = 0; i < 3; ++i) expectDefault(back(i));
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "rest");

  vTensor<polyBasedField> copy;
  // Tensor assignment gives the target fields of their own: writing 42 to the copy leaves the 1 in
  // v.
  copy = v;
  EXPECT_EQ(copy.numComponents(), 3);
  copy(0).coefficients(0) = 42.0;
  EXPECT_EQ(v(0).coefficients(0), 1.0);
  vTensor<polyBasedField> emptyCopy = v;
  emptyCopy = vTensor<polyBasedField>();
  EXPECT_TRUE(emptyCopy.isEmpty());
}

TEST(PolyFieldDeathTest, RotatingAFieldTensorEndsTheRun) {
  vTensor<polyBasedField> v;
  v.setOrderDimType(1, 1, tenFULL);
  vTensorArray2<double> R(1);
  R(0).resize(1);
  R(0) = 1.0;
  // The rotation ends the process, so it runs in a child process. The parent then checks the exit
  // code and the error output.
  EXPECT_EXIT(
      {
        vTensor<polyBasedField> out;
        v.data->Rotate(out, R);
      },
      ::testing::ExitedWithCode(2),
      ::testing::HasSubstr("Not yet implemented. Dummy Function to make class compatible with tensor class"));
  // The child wrote its report to disk, so the parent can still read it after the child has ended.
  EXPECT_NE(qbtest::readFileOrEmpty("crash_report.txt").find("Not yet implemented"), std::string::npos);
}

namespace {

// The arguments run maxP, startP, order, whereas the written form runs order, maxP, startP. Keep
// this in mind when comparing a call with a text.
PhyBasisOrderDesc desc(int dim, int type, int maxP, int startP, int order) {
  PhyBasisOrderDesc d;
  d.dim = dim;
  d.type = type;
  d.maxP = maxP;
  d.startP = startP;
  d.order = order;
  return d;
}

PhyBasisOrderDescPair readPair(const std::string& text) {
  PhyBasisOrderDescPair pair;
  std::istringstream in(text);
  in >> pair;
  return pair;
}

TEST(PhyBasisOrderDescTest, ListDefaultsAndClear) {
  // A new description and a cleared one differ: dim, maxP and startP begin at -1, but clear sets
  // them to 0. Since -1 in startP means that no start order is given, clear is no way back to the
  // defaults.
  PhyBasisOrderDesc d;
  EXPECT_EQ(desc(-1, 0, -1, -1, 0), d);
  d.clear();
  EXPECT_EQ(desc(0, 0, 0, 0, 0), d);
}

TEST(PhyBasisOrderDescTest, DescriptionBlockReadsKeysAndSkipsOtherWordsWithANote) {
  PhyBasisOrderDesc d;
  std::istringstream in("{ dim 2 label 7 type 3 order 4 maxP 6 startP 1 } next");
  // Capturing has to begin before the read, because the notes on skipped words go to the error
  // stream while the block is parsed.
  testing::internal::CaptureStderr();
  in >> d;
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(desc(2, 3, 6, 1, 4), d);
  // The value after an unknown word is a word too; the opening brace is not reported.
  EXPECT_EQ("basis-order description: skipping unknown word label\n"
            "basis-order description: skipping unknown word 7\n",
            notes);
  std::string rest;
  in >> rest;
  EXPECT_EQ("next", rest);
}

TEST(PhyBasisOrderDescTest, PairBlocks) {
  // Even an empty block leaves one default description, so index 0 can be used without a size
  // check.
  const PhyBasisOrderDescPair empty = readPair("{ }");
  EXPECT_EQ(0, empty.extruded);
  ASSERT_EQ(1u, empty.descriptions.size());
  EXPECT_EQ(PhyBasisOrderDesc(), empty.descriptions[0]);

  // The extruded description belongs at index 1. With no Base block, index 0 is still there and
  // holds defaults, and keys left out of the Extr block keep theirs, such as -1 for maxP.
  const PhyBasisOrderDescPair onlyExtr = readPair("{ Extr { dim 1 order 3 } }");
  EXPECT_EQ(1, onlyExtr.extruded);
  ASSERT_EQ(2u, onlyExtr.descriptions.size());
  EXPECT_EQ(PhyBasisOrderDesc(), onlyExtr.descriptions[0]);
  EXPECT_EQ(desc(1, 0, -1, -1, 3), onlyExtr.descriptions[1]);
}

TEST(PhyBasisOrderDescTest, WrittenPairHasItsWordsAndReadsBack) {
  PhyBasisOrderDescPair pair;
  pair.descriptions[0] = desc(2, 1, 5, 2, 4);
  std::ostringstream base;
  base << pair;
  EXPECT_EQ("{\tBase\t{\tdim\t2\ttype\t1\torder\t4\tmaxP\t5\tstartP\t2\t}\t\t}\t", base.str());
  const PhyBasisOrderDescPair baseBack = readPair(base.str());
  EXPECT_EQ(0, baseBack.extruded);
  EXPECT_EQ(pair.descriptions, baseBack.descriptions);

  // The flag and the second description are set together, matching the state that reading an Extr
  // block produces.
  pair.extruded = 1;
  pair.descriptions.push_back(desc(1, 4, 3, -1, 2));
  std::ostringstream both;
  both << pair;
  const PhyBasisOrderDescPair back = readPair(both.str());
  EXPECT_EQ(1, back.extruded);
  EXPECT_EQ(pair.descriptions, back.descriptions);
}

CoordinateFacts startOrderOn() {
  CoordinateFacts facts;
  facts.useStartOrder = true;
  return facts;
}

TEST(PhyBasisOrderDescTest, StartOrderFollowsTheRunSwitch) {
  // This test has no fixture to clean up for it, so it resets the process state at the start and
  // again at the end.
  resetProcessState();
  const PhyBasisOrderDesc withStart = desc(2, 0, 6, 2, 4);
  const PhyBasisOrderDesc noStart = desc(2, 0, 6, -1, 4);
  EXPECT_EQ(4, withStart.getStartOrder());
  EXPECT_EQ(4, noStart.getStartOrder());
  setCoordinateFactsLookup(startOrderOn);
  // With the switch on, startP 2 wins over order 4. The other description has startP -1 and falls
  // back to its order, 4.
  EXPECT_EQ(2, withStart.getStartOrder());
  EXPECT_EQ(4, noStart.getStartOrder());
  resetProcessState();
  EXPECT_EQ(4, withStart.getStartOrder());
}

TEST(PhyBasisOrderDescTest, TruncatedOrMalformedBlocksStop) {
  // Here the input ends inside the inner block, which reports the stop. In the next case the inner
  // block is closed, so the outer pair reports it.
  EXPECT_EQ("end of input while reading the closing } of the basis-order description",
            qbtest::stopMessageOf([] { readPair("{ Base { dim 2"); }));
  EXPECT_EQ("end of input while reading the closing } of the basis-order description pair",
            qbtest::stopMessageOf([] { readPair("{ Base { dim 2 }"); }));
  EXPECT_EQ("invalid file format for reading integer\n",
            qbtest::stopMessageOf([] { readPair("{ Base { dim two } }"); }));
}

TEST(PhyBasisOrderDescDeathTest, TruncatedPairStopsWithACrashReportEntry) {
  // Even the opening brace is absent here, yet the message names the closing one: the description
  // reader doesn't insist on an opening brace.
  QB_EXPECT_FATAL(readPair("{ Extr"),
                  "end of input while reading the closing } of the basis-order description");
}

}  // namespace

namespace {

// Supplies the short names through which a word such as "StrsL" becomes a number. The numbers have
// a gap between 2 and 5, so a position in the list can't pass for the number.
class FieldRequestTest : public ::testing::Test {
protected:
  void SetUp() override { setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {2, "Vel"}, {5, "StrsL"}}); }
  void TearDown() override { resetPhyFShortNames(); }
};

FieldRequest readRequest(const std::string& text) {
  // Starting from sevens exposes a member that reading fails to reset, since 7 is not among the
  // defaults.
  FieldRequest request(7, 7, 7, 7, 7);
  std::istringstream in(text);
  in >> request;
  return request;
}

FieldRequestSet readSet(const std::string& text, int defaultPhyF) {
  FieldRequestSet set;
  std::istringstream in(text);
  set.read(in, defaultPhyF);
  return set;
}

TEST_F(FieldRequestTest, BlockResetsThenReadsItsKeys) {
  EXPECT_EQ(FieldRequest(), readRequest("{ }"));
  const FieldRequest none = readRequest("{ }");
  EXPECT_EQ(0, none.rT);
  EXPECT_EQ(-4, none.e_Index);
  EXPECT_EQ(PhyFldC(0, 0), none.pfc);
  EXPECT_EQ(-1, none.subconfigIndex);
  EXPECT_TRUE(none.printVal);

  const FieldRequest full =
      readRequest("{ rT 2 e_Index 1000 printVal 0 pfc phyF StrsL cT DT subconfigIndex 3 }");
  EXPECT_EQ(2, full.rT);
  EXPECT_EQ(1000, full.e_Index);
  EXPECT_FALSE(full.printVal);
  // StrsL gives the 5 from the name table and DT gives the 1. Elsewhere in these tests "." gives 0
  // and DX gives 2.
  EXPECT_EQ(PhyFldC(5, 1), full.pfc);
  EXPECT_EQ(3, full.subconfigIndex);

  // Only the first character of the opening word counts: the glued key is not read. A word that
  // begins with "}" closes.
  const FieldRequest glued = readRequest("{rT e_Index 5 }x");
  EXPECT_EQ(0, glued.rT);
  EXPECT_EQ(5, glued.e_Index);
}

TEST_F(FieldRequestTest, FiveValueConstructorPrints) {
  // The arguments are the two halves of pfc, then e_Index, rT and subconfigIndex. All are plain
  // integers, so the compiler won't notice a swap.
  const FieldRequest r(2, 34, -1, 1, 4);
  EXPECT_EQ(PhyFldC(2, 34), r.pfc);
  EXPECT_EQ(-1, r.e_Index);
  EXPECT_EQ(1, r.rT);
  EXPECT_EQ(4, r.subconfigIndex);
  EXPECT_TRUE(r.printVal);
}

TEST_F(FieldRequestTest, AddedRequestsCombineKindsAndCountValues) {
  // Kinds 0 and 1 count one value each and kind 2 counts two, so {2, 2} gives 4 values from 2
  // requests. The set is off or on when its requests are all 0 or all 1; a mixture, or kind 2
  // alone, makes it partial.
  struct Case {
    std::vector<int> kinds;
    onOffT setKind;
    int numValues;
  };
  for (const Case& c : {Case{{0, 0, 1}, oo_partial, 3}, Case{{2, 2}, oo_partial, 4},
                        Case{{1, 1}, oo_on, 2}, Case{{0}, oo_off, 1}}) {
    FieldRequestSet set;
    for (int kind : c.kinds) set.add(FieldRequest(1, 0, -4, kind, -1));
    EXPECT_EQ(c.setKind, set.rT) << c.kinds.size();
    EXPECT_EQ(c.numValues, set.numValues);
    EXPECT_EQ(static_cast<int>(c.kinds.size()), set.numRequests);
    ASSERT_EQ(c.kinds.size(), set.requests.size());
    EXPECT_EQ(c.kinds.back(), set.requests.back().rT);
  }
}

TEST_F(FieldRequestTest, SetReadReplacesTheSetAndFillsTheDefaultField) {
  // A name comes first, then the count, then one label word before each block, and "#" hides the
  // rest of its line. Requests without a pfc get the default field 2. The kinds 0, 2, 1 add up to
  // 1 + 2 + 1 = 4 values.
  const FieldRequestSet set = readSet(
      "outputs # a comment\n 3\n"
      "a { rT 0 }\n b { rT 2 pfc phyF Disp cT DX }\n c { rT 1 subconfigIndex 1 }",
      2);
  ASSERT_EQ(3u, set.requests.size());
  EXPECT_EQ(3, set.numRequests);
  EXPECT_EQ(4, set.numValues);
  EXPECT_EQ(oo_partial, set.rT);
  EXPECT_EQ(PhyFldC(2, 0), set.requests[0].pfc);
  EXPECT_EQ(PhyFldC(1, 2), set.requests[1].pfc);
  EXPECT_EQ(PhyFldC(2, 0), set.requests[2].pfc);
  EXPECT_EQ(1, set.requests[2].subconfigIndex);

  // Reading into a filled set checks that old requests and counts are dropped rather than added
  // to.
  FieldRequestSet again = set;
  std::istringstream empty("none 0");
  again.read(empty, 1);
  EXPECT_TRUE(again.requests.empty());
  EXPECT_EQ(0, again.numRequests);
  EXPECT_EQ(0, again.numValues);
  EXPECT_EQ(oo_partial, again.rT);  // no request: the kind stays
}

TEST_F(FieldRequestTest, MalformedInputStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           Case{"[ rT 1 }", "subConfig2CmpFld does not start with '{'!\n"},
           Case{"{ kind 1 }", "unknown key!\n"},
           Case{"{ rT one }", "invalid file format for reading integer\n"},
           Case{"{ rT 1", "end of input while reading the closing } of the field request"},
       }) {
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readRequest(c.text); })) << c.text;
  }
  EXPECT_EQ("invalid file format for reading integer\n",
            qbtest::stopMessageOf([] { readSet("name many", 1); }));
  // Empty input already fails before the count is reached, so its message differs from that of a
  // count that isn't a number.
  EXPECT_EQ("invalid file format for reading double\n",
            qbtest::stopMessageOf([] { readSet("", 1); }));
  EXPECT_EQ("field request set: negative number of requests -1\n",
            qbtest::stopMessageOf([] { readSet("name -1", 1); }));
  // Two requests are announced but one is given, so the stop comes while looking for the second
  // opening brace.
  EXPECT_EQ("end of input while reading the opening { of the field request",
            qbtest::stopMessageOf([] { readSet("name 2 a { }", 1); }));
}

TEST_F(FieldRequestTest, WrongOpeningStopsWithACrashReportEntry) {
  QB_EXPECT_FATAL(readRequest("rT 1 }"), "subConfig2CmpFld does not start with '{'!\n");
}

}  // namespace

namespace {

// Describes a spacetime run whose first subconfiguration is two-dimensional and anti-plane, which
// lowers the tensor order of the velocity and stress flags by one.
CoordinateFacts antiPlaneSpacetime() {
  CoordinateFacts facts{true, 0, 2};
  facts.firstSubConfigDim = 2;
  facts.firstSubConfigAntiPlane = true;
  return facts;
}

// Load files need both kinds of process-wide state: coordinate facts, which influence the shape of
// boundary flags, and short names, which resolve the phyF words.
class PolyLoadFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetProcessState();
    setCoordinateFactsLookup(spacetime);
    setPhyFShortNames({{0, "Void"}, {1, "Disp"}, {2, "Vel"}, {5, "StrsL"}});
  }
  void TearDown() override {
    resetPhyFShortNames();
    resetProcessState();
  }
};

PolyFields readLoadFile(const std::string& text, int crdSpaceDim) {
  PolyFields record(crdSpaceDim);
  std::istringstream in(text);
  in >> record;
  return record;
}

TEST_F(PolyLoadFileTest, FieldsReadIntoTheirComponentsAndSkipEntriesOutsideTheSize) {
  // Scalar entries have no index, while order-1 entries put one before the polynomial. With size 2
  // the valid indices are 0 and 1, so 2 and -1 are skipped. Their polynomials are still consumed,
  // or the following entries and "numBC" would be read from the wrong place.
  const PolyFields record = readLoadFile(
      "dim 2 numFields 2\n"
      "field f0 order 0 type 0 entries 2\n"
      "  e p 0 n c 1 5\n"
      "  e p 1 n c 3 1 2 3\n"
      "field f1 order 1 type 0 entries 3\n"
      "  e 0 p 0 n c 1 4\n"
      "  e 2 p 2 n c 6 1 2 3 4 5 6\n"
      "  e -1 p 0 n c 1 9\n"
      "numBC 0",
      1);
  EXPECT_EQ(2, record.squareTensorDim);
  EXPECT_EQ(1, record.crdSpaceDim);
  ASSERT_EQ(2, record.numFields);
  ASSERT_EQ(2u, record.fields.size());
  // The later scalar entry replaces the earlier: 1 + 2x + 3t.
  EXPECT_DOUBLE_EQ(1 + 2 * 0.5 + 3 * 2.0, record.fields[0]().value(vec({0.5}), 2.0));
  ASSERT_EQ(1, record.fields[1].getOrder());
  EXPECT_DOUBLE_EQ(4.0, record.fields[1](0).value(vec({0.3}), 1.0));
  EXPECT_EQ(0, record.fields[1](1).coefficients.extent(0));  // both skipped entries left it
  EXPECT_EQ(1, record.maxOrder);  // the skipped order-2 entry does not count
  EXPECT_TRUE(record.bc_flags.empty());
  EXPECT_TRUE(record.bc_localCrd.empty());

  // A dim of -1 means that the tensor size is taken from the spatial dimension given to the
  // constructor, here 3.
  EXPECT_EQ(3, readLoadFile("dim -1 numFields 0 numBC 0", 3).squareTensorDim);
}

TEST_F(PolyLoadFileTest, BoundaryDescriptorsShareEntriesByFirstFlag) {
  // The first and third blocks carry the same flag, 4, so they share an entry. Their fields add up
  // to 2 + 1 = 3, and the later local value, 0, replaces the earlier 1. The block for flag 6 has
  // no fields: it gets a local entry but none in bc_flags.
  const PolyFields record = readLoadFile(
      "dim -1 numFields 0 numBC 3\n"
      "desc 1 4 local 1 numPfcs 2\n"
      "  0 phyF Disp cT . nC 2 c 1 v 1 c 5 v 1\n"
      "  1 phyF StrsL cT DT nC 1 c 0 1 v 1\n"
      "desc 1 6 local 1 numPfcs 0\n"
      "desc 1 4 local 0 numPfcs 1\n"
      "  0 phyF Vel cT . nC 1 c 2 v 1\n",
      2);
  ASSERT_EQ(2u, record.bc_localCrd.size());
  // A descriptor with just its flags filled in is enough as a lookup key.
  GPDescriptor four;
  four.flags = {4};
  GPDescriptor six;
  six.flags = {6};
  EXPECT_FALSE(record.bc_localCrd.at(four));
  EXPECT_TRUE(record.bc_localCrd.at(six));
  ASSERT_EQ(1u, record.bc_flags.size());
  const auto& flags = record.bc_flags.at(four);
  ASSERT_EQ(3u, flags.size());

  const vTensor<int>& disp = flags.at(PhyFldC(1, 0));
  ASSERT_EQ(1, disp.getOrder());
  EXPECT_EQ(0, disp(0));
  EXPECT_EQ(1, disp(1));

  // The file gives the pair 0 1 once, and symmetric storage makes it readable as (1, 0) too.
  const vTensor<int>& stress = flags.at(PhyFldC(5, 1));
  ASSERT_EQ(2, stress.getOrder());
  EXPECT_EQ(tenSYM, stress.tensorType);
  EXPECT_EQ(1, stress(0, 1));
  EXPECT_EQ(1, stress(1, 0));
  EXPECT_EQ(0, stress(0, 0));
  EXPECT_EQ(0, stress(1, 1));

  const vTensor<int>& vel = flags.at(PhyFldC(2, 0));
  ASSERT_EQ(1, vel.getOrder());
  EXPECT_EQ(0, vel(0));  // index 2 is outside the size: ignored
  EXPECT_EQ(0, vel(1));
}

TEST_F(PolyLoadFileTest, AntiPlaneRunGivesScalarVelocityAndVectorStress) {
  setCoordinateFactsLookup(antiPlaneSpacetime);
  // The number of indices after "c" follows the tensor order: none for the scalar velocity and one
  // for the stress, which takes two in the run that isn't anti-plane.
  const PolyFields record = readLoadFile(
      "dim -1 numFields 0 numBC 1\n"
      "desc 1 3 local 0 numPfcs 2\n"
      "  0 phyF Vel cT . nC 1 c v 1\n"
      "  1 phyF StrsL cT . nC 1 c 1 v 1\n",
      2);
  GPDescriptor three;
  three.flags = {3};
  const auto& flags = record.bc_flags.at(three);
  const vTensor<int>& vel = flags.at(PhyFldC(2, 0));
  EXPECT_EQ(0, vel.getOrder());
  EXPECT_EQ(1, vel());
  const vTensor<int>& stress = flags.at(PhyFldC(5, 0));
  EXPECT_EQ(1, stress.getOrder());
  EXPECT_EQ(tenFULL, stress.tensorType);
  EXPECT_EQ(0, stress(0));
  EXPECT_EQ(1, stress(1));
}

TEST_F(PolyLoadFileTest, MalformedFilesStop) {
  // Each field line repeats its own position, counted from 0. The second line says 2 where 1 is
  // due, so the reader echoes both numbers with the boundary condition and then stops.
  QB_EXPECT_ECHO_THEN_FATAL(readLoadFile("dim -1 numFields 0 numBC 1\n"
                                         "desc 1 4 local 0 numPfcs 2\n"
                                         "  0 phyF Disp cT . nC 0\n"
                                         "  2 phyF Disp cT . nC 0\n",
                                         2),
                            "BC#\t0\tdesc\t1\t\t4\t\tnumPfcs\t2\tj\t1\tjTmp\t2\n",
                            "(j != jTmp)!\n");
  EXPECT_EQ("polynomial load file: negative number of fields -2\n",
            qbtest::stopMessageOf([] { readLoadFile("dim 2 numFields -2", 1); }));
  EXPECT_EQ("invalid file format for reading integer\n",
            qbtest::stopMessageOf([] { readLoadFile("dim two", 1); }));
  // Input that ends where a number is due gives the same message as a word that isn't a number.
  EXPECT_EQ("invalid file format for reading integer\n",
            qbtest::stopMessageOf([] { readLoadFile("dim 2 numFields 1 field f0 order", 1); }));
  // No entries are announced, so the stop comes from checking the order itself and not from
  // reading a component.
  EXPECT_EQ("polynomial load file: tensor order 4 or type 0 out of range\n",
            qbtest::stopMessageOf(
                [] { readLoadFile("dim 2 numFields 1 f f order 4 type 0 entries 0", 1); }));
}

}  // namespace
