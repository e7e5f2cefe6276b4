/*
 * Drives the tensor-field maker from small text blocks and checks the ramp function against closed
 * forms. A block goes through readMaker, whose stream extraction both parses it and sets up the
 * index tensors; a case then inspects those tensors, the flags and the counts, or calls apply with
 * a list of numbers on a target tensor. Refused input has to end in a stop, and stopMessageOf
 * hands back its text for an exact comparison. The maker cases share a fixture that resets the
 * process state and holds stdout captured from set-up to tear-down, while the ramp cases use no
 * fixture.
 */
#include "numerics/phytensorfieldmakerint.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "functions/smoothsteps.h"
#include "support/allocationcounter.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

class TensorFieldMakerTest : public ::testing::Test {
protected:
  // gtest allows one stdout capture at a time, so the capture opened here has to be closed in
  // TearDown before the next case starts.
  void SetUp() override {
    resetProcessState();
    ::testing::internal::CaptureStdout(); // the set-up prints its index tensors
  }
  // Fetching the captured text is what ends the capture; the text itself is dropped, since no
  // maker case compares stdout through it.
  void TearDown() override {
    ::testing::internal::GetCapturedStdout();
    resetProcessState();
  }
};

// Extraction runs the index set-up as well, so the returned maker is ready for apply. The stream
// state is not examined here: malformed text shows itself through a stop inside the extraction.
phyTensorFieldMakerInt readMaker(const std::string& text) {
  std::istringstream in(text);
  phyTensorFieldMakerInt m;
  in >> m;
  return m;
}

// The flat components whose source index is s.
std::set<indexTriple> selectedWith(const phyTensorFieldMakerInt& m, int s) {
  // A set makes the comparison independent of storage order.
  std::set<indexTriple> out;
  vTensor<int> t = m.sourceIndexTensor;
  const int n = t.numComponents();
  for (int k = 0; k < n; ++k) {
    // Zeroed for each component because refAtWithIndices fills in just the positions the order
    // has; the rest must stay 0 to match the expected triples. Component 2 of an order 1 tensor
    // gives {2, 0, 0}.
    indexTriple idx = {0, 0, 0};
    if (t.data->refAtWithIndices(k, idx) == s)
      out.insert(idx);
  }
  return out;
}

// Builds a block with a single value whose source index is 5. Selected components therefore hold 5
// in the source index tensor, which tells them apart from the -1 of unselected ones.
std::string makerText(int order, int dim, const std::string& value,
                      const std::string& type = "tenFULL") {
  return "{ tensor { order " + std::to_string(order) + " dim " + std::to_string(dim) + " type " +
         type + " } size 1 " + value + " 5 }";
}

TEST_F(TensorFieldMakerTest, ExampleBlockSetsUpAndScalesItsComponents) {
  // The diagonal takes number 0 and the pair (0, 1), (1, 0) takes number 1. The remaining four of
  // the nine components belong to no value.
  const phyTensorFieldMakerInt m =
      readMaker("{\n  tensor { order 2 dimension 3 type tenFULL }\n  valModifier *=\n  size 2\n"
                "    symbol diagonal 0\n    direct 2 { 0 1 } { 1 0 } 1\n}\n");
  EXPECT_EQ(m.order, 2);
  EXPECT_EQ(m.dimension, 3);
  EXPECT_EQ(m.valModifier, aop_times);
  // Both halves of the off-diagonal pair carry the same source index, which is what makes the
  // maker symmetric.
  EXPECT_EQ(m.flags.isSymmetric, 1);
  EXPECT_FALSE(m.flags.isDiagonalOnly);
  EXPECT_FALSE(m.flags.isSingleDiagonalValue);

  vTensor<double> target;
  target.setOrderDimType(2, 3, tenFULL);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      target(i, j) = 10.0 * i + j + 1.0;
  // With *= the numbers are factors: (0, 0) goes from 1 to 2, (0, 1) from 2 to 1, (1, 0) from 11
  // to 5.5, and the unselected (0, 2) stays 3.
  m.apply(target, {2.0, 0.5});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double old = 10.0 * i + j + 1.0;
      // Off the diagonal, i + j == 1 holds for (0, 1) and (1, 0) alone, the two components listed
      // as direct.
      const double factor = i == j ? 2.0 : ((i + j == 1) ? 0.5 : 1.0);
      EXPECT_DOUBLE_EQ(target(i, j), old * factor) << i << j;
    }
}

// Every component set on the orders where it means something: which components it selects.
TEST_F(TensorFieldMakerTest, ComponentSetsSelectTheirComponents) {
  using S = std::set<indexTriple>;
  struct Case {
    int order, dim;
    std::string value;
    S selected;
  };
  // At order 2, lastZero fixes the second index at 0, normal is the one of those with first index
  // 0, and tangential is the others, so the last two sets split the first. At order 1 that leaves
  // index 0 for normal and nothing for tangential. The rows also vary the spelling of the keyword:
  // symbol, Sym, S and s, or direct, Direct and d.
  const std::vector<Case> cases = {
      {2, 3, "symbol normal", S{{0, 0, 0}}},
      {2, 3, "symbol tangential", S{{1, 0, 0}, {2, 0, 0}}},
      {2, 3, "Sym lastZero", S{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {2, 3, "s diagonal", S{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}},
      {1, 3, "symbol lastZero", S{{0, 0, 0}}},
      {1, 3, "symbol normal", S{{0, 0, 0}}},
      {1, 3, "symbol tangential", S{}},
      {0, 1, "symbol all", S{{0, 0, 0}}},
      {1, 2, "S all", S{{0, 0, 0}, {1, 0, 0}}},
      {3, 2, "symbol all",
       S{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}}},
      {2, 2, "direct 1 { 1 0 }", S{{1, 0, 0}}},
      {3, 3, "d 2 { 2 1 0 } { 0 2 }", S{{2, 1, 0}, {0, 2, 0}}},
      {1, 4, "Direct 1 { 3 }", S{{3, 0, 0}}},
      {2, 3, "symbol componentSetOneStepLoop", S{}},
      {2, 3, "symbol componentZeroIndexTangential", S{}},
  };
  for (const Case& c : cases) {
    const phyTensorFieldMakerInt m = readMaker(makerText(c.order, c.dim, c.value));
    EXPECT_EQ(selectedWith(m, 5), c.selected) << c.value << " order " << c.order;
    const int n = m.sourceIndexTensor.numComponents();
    // Everything outside the set must hold -1, so the two groups add up to the whole tensor: a
    // diagonal at order 2, dimension 3 leaves 9 - 3 = 6.
    EXPECT_EQ(static_cast<int>(selectedWith(m, -1).size()), n - static_cast<int>(c.selected.size()))
        << c.value;
    // The value keeps its own tally of selected components, which has to agree with what the
    // tensor shows, including 0 for an empty set.
    EXPECT_EQ(m.values[0].count, static_cast<int>(c.selected.size())) << c.value;
  }
}

// In symmetric storage both orderings of a pair name one component.
TEST_F(TensorFieldMakerTest, SymmetricStorageSharesMirroredIndices) {
  const phyTensorFieldMakerInt m = readMaker(makerText(2, 3, "direct 1 { 2 0 }", "tenSYM"));
  EXPECT_EQ(m.sourceIndexTensor(0, 2), 5);
  EXPECT_EQ(m.sourceIndexTensor(2, 0), 5);
  // Symmetric storage of dimension 3 keeps 3 * 4 / 2 = 6 components instead of 9.
  EXPECT_EQ(m.sourceIndexTensor.numComponents(), 6);
  EXPECT_EQ(m.flags.isSymmetric, 1);
  EXPECT_FALSE(m.flags.isDiagonalOnly);
}

TEST_F(TensorFieldMakerTest, StructureFlags) {
  struct Case {
    std::string values;
    int isSymmetric;
    bool diagonalOnly, singleDiagonal;
  };
  // Symmetry compares source indices across the diagonal: a lone (0, 1) faces an unselected (1,
  // 0), and indices 0 and 1 on a pair differ, so both give 0. diagonalOnly needs every
  // off-diagonal component unselected, and singleDiagonal needs one shared source index on top of
  // that, which the second row lacks.
  const std::vector<Case> cases = {
      {"size 1 symbol diagonal 0", 1, true, true},
      {"size 2 direct 1 { 0 0 } 0 direct 1 { 1 1 } 1", 1, true, false},
      {"size 1 direct 1 { 0 1 } 0", 0, false, false},
      {"size 2 symbol diagonal 0 direct 2 { 0 1 } { 1 0 } 1", 1, false, false},
      {"size 1 symbol all 0", 1, false, false},
      {"size 2 direct 1 { 0 1 } 0 direct 1 { 1 0 } 1", 0, false, false},
  };
  for (const Case& c : cases) {
    // No type is given, so the default tenFULL applies and (0, 1) and (1, 0) are separate
    // components that can disagree.
    const phyTensorFieldMakerInt m = readMaker("{ tensor { order 2 dim 2 } " + c.values + " }");
    EXPECT_EQ(m.flags.isSymmetric, c.isSymmetric) << c.values;
    EXPECT_EQ(m.flags.isDiagonalOnly, c.diagonalOnly) << c.values;
    EXPECT_EQ(m.flags.isSingleDiagonalValue, c.singleDiagonal) << c.values;
  }
}

// A later value overrides an earlier one where their sets overlap, in both tensors.
TEST_F(TensorFieldMakerTest, LaterValueOverridesEarlier) {
  const phyTensorFieldMakerInt m =
      readMaker("{ tensor { order 2 dim 3 } size 2 symbol diagonal 4 symbol all 9 }");
  for (int k = 0; k < 9; ++k) {
    // valueNumberTensor holds the position of the winning value in the list, here 1 for the second
    // one, while sourceIndexTensor holds that value's source index, 9. Checking both catches an
    // override that reaches just one of them.
    EXPECT_EQ(m.valueNumberTensor[k], 1);
    EXPECT_EQ(m.sourceIndexTensor[k], 9);
  }
}

// A first token that is no keyword is skipped with one line naming it; the value selects nothing
// and the integer after it is still its source index.
TEST_F(TensorFieldMakerTest, UnknownValueTokenIsSkippedWithANote) {
  ::testing::internal::CaptureStderr();
  // The tokens split as value 7 with source index 3, then the diagonal with source index 0. If the
  // 3 were not consumed with the skipped value, the second value would be read out of step.
  const phyTensorFieldMakerInt m =
      readMaker("{ tensor { order 2 dim 2 } size 2 7 3 symbol diagonal 0 }");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("7"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // An assertion that ends the case, since the lines below index into the list.
  ASSERT_EQ(m.values.size(), 2u);
  EXPECT_EQ(m.values[0].type, cs_none);
  EXPECT_TRUE(m.values[0].indices.empty());
  EXPECT_EQ(m.values[0].count, 0);
  EXPECT_EQ(m.sourceIndices[0], 3);
  EXPECT_EQ(selectedWith(m, 3).size(), 0u);
  // The value after the skipped one still selects both diagonal components of a 2 by 2 tensor.
  EXPECT_EQ(selectedWith(m, 0).size(), 2u);
}

TEST_F(TensorFieldMakerTest, MirrorCopiesTheWholeList) {
  // A mirror value is followed directly by the closing brace: it takes no source index from the
  // text, and the stored one is 0.
  const phyTensorFieldMakerInt m = readMaker("{ tensor { order 2 dim 2 } size 1 mirror }");
  EXPECT_EQ(m.sourceIndices[0], 0);
  vTensor<double> target;
  // The numbers are laid onto the components in flat order, last index fastest, so 2.0 lands on
  // (0, 1) and 3.0 on (1, 0).
  m.apply(target, {1.0, 2.0, 3.0, 4.0});
  EXPECT_EQ(target.getOrder(), 2);
  EXPECT_DOUBLE_EQ(target(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(target(0, 1), 2.0);
  EXPECT_DOUBLE_EQ(target(1, 0), 3.0);
  EXPECT_DOUBLE_EQ(target(1, 1), 4.0);
  vTensor<double> other;
  // A mirror needs exactly one number per component; three numbers for four components stop even
  // though the target is still empty.
  EXPECT_EQ(qbtest::stopMessageOf([&] { m.apply(other, {1.0, 2.0, 3.0}); }), "dimension mismatch.");
}

// An empty target takes the instruction's shape with zeros where no value selects; a set target
// keeps what no value selects.
TEST_F(TensorFieldMakerTest, ApplyBuildsAnEmptyTarget) {
  // Source index 1 picks the second number, 8.0, for component 2; the 7.0 is passed but no
  // component refers to it.
  const phyTensorFieldMakerInt m =
      readMaker("{ tensor { order 1 dim 3 } vm = size 1 direct 1 { 2 } 1 }");
  vTensor<double> target;
  m.apply(target, {7.0, 8.0});
  ASSERT_EQ(target.getOrder(), 1);
  EXPECT_EQ(target.numComponents(), 3);
  EXPECT_EQ(target(0), 0.0);
  EXPECT_EQ(target(1), 0.0);
  EXPECT_EQ(target(2), 8.0);

  // Order 0 needs no dimension in the block.
  const phyTensorFieldMakerInt scalar =
      readMaker("{ tensor { order 0 } vm /= size 1 symbol all 0 }");
  vTensor<double> s;
  // The scalar is given its shape and the value 3 beforehand so that /= has something to divide: 3
  // / 4 = 0.75.
  s.setOrderType(0, tenFULL);
  s() = 3.0;
  scalar.apply(s, {4.0});
  EXPECT_DOUBLE_EQ(s(), 0.75);
}

// An instruction without values selects nothing: applied to an empty target it leaves the scalar
// 0 that its shape (order 0 once set up) gives, and a set target keeps every component.
TEST_F(TensorFieldMakerTest, InstructionWithoutValuesChangesNothing) {
  // The block asks for order 2, yet with no size given the maker reports order 0 after set-up, so
  // the shape in the text does not survive without values.
  const phyTensorFieldMakerInt m = readMaker("{ tensor { order 2 dim 3 } vm = }");
  EXPECT_EQ(m.size, 0);
  EXPECT_EQ(m.order, 0);
  vTensor<double> target;
  m.apply(target, {});
  ASSERT_FALSE(target.isEmpty());
  EXPECT_EQ(target.getOrder(), 0);
  EXPECT_EQ(target(), 0.0);
  vTensor<double> set;
  set.setOrderDimType(1, 2, tenFULL);
  set(0) = 1.5;
  set(1) = -2.0;
  // The extra number is harmless because no component holds a source index that refers to it.
  m.apply(set, {9.0});
  EXPECT_EQ(set(0), 1.5);
  EXPECT_EQ(set(1), -2.0);
}

// Applying to a set target copies no tensor and no number list: nothing is allocated.
TEST_F(TensorFieldMakerTest, ApplyToASetTargetAllocatesNothing) {
  const phyTensorFieldMakerInt m = readMaker(
      "{ tensor { order 2 dim 3 } vm *= size 2 symbol diagonal 0 direct 1 { 0 1 } 1 }");
  const phyTensorFieldMakerInt mirror = readMaker("{ tensor { order 1 dim 3 } size 1 mirror }");
  vTensor<double> target, vec;
  // The lists are built ahead of the watch; a braced list inside the loop would construct a vector
  // on each call and be counted.
  const std::vector<double> numbers = {1.0, 1.0}, three = {1.0, 2.0, 3.0};
  // The first application of each maker shapes its empty target, which needs storage. Doing it
  // before the watch starts leaves just the repeated calls to be counted.
  m.apply(target, numbers);
  mirror.apply(vec, three);
  qbtest::AllocationWatch watch;
  for (int r = 0; r < 100; ++r) {
    m.apply(target, numbers);
    mirror.apply(vec, three);
  }
  EXPECT_EQ(watch.count(), 0u);
}

TEST_F(TensorFieldMakerTest, SourceIndexBeyondTheNumbersStops) {
  // Source index 5 needs at least six numbers, so the two given below are too few.
  const phyTensorFieldMakerInt m = readMaker(makerText(1, 2, "symbol all"));
  vTensor<double> target;
  EXPECT_EQ(qbtest::stopMessageOf([&] {
              m.apply(target, {1.0, 2.0});
            }),
            "source index 5 of a tensor-field maker is beyond the 2 numbers it is applied with\n");
  vTensor<double> small;
  small.setOrderDimType(1, 1, tenFULL);
  // Six numbers make source index 5 valid, which leaves the mismatch between two maker components
  // and one target component as the sole reason to stop.
  EXPECT_EQ(qbtest::stopMessageOf([&] { m.apply(small, std::vector<double>(6, 1.0)); }),
            "a tensor-field maker of 2 components is applied to a tensor of 1\n");
}

TEST_F(TensorFieldMakerTest, ValueModifiers) {
  struct Case {
    int code;
    double expected;
  };
  // Starting from 3 with the operand 4, the codes 0 to 4 assign 4, multiply to 12, divide to 0.75,
  // add to 7 and subtract to -1. The order of the codes is fixed by this table.
  for (const Case& c : std::vector<Case>{{0, 4.0}, {1, 12.0}, {2, 0.75}, {3, 7.0}, {4, -1.0}}) {
    double component = 3.0;
    applyValueModifier(component, 4.0, static_cast<assignOpT>(c.code));
    EXPECT_DOUBLE_EQ(component, c.expected) << c.code;
  }
  double component = 1.0;
  EXPECT_EQ(
      qbtest::stopMessageOf([&] { applyValueModifier(component, 2.0, static_cast<assignOpT>(7)); }),
      "invalid type\n");
}

TEST_F(TensorFieldMakerTest, ComponentSetNames) {
  // Ordered by code, which starts at -1, so the name of code c sits at position c + 1.
  const std::vector<std::string> names = {"none",
                                          "all",
                                          "lastZero",
                                          "normal",
                                          "tangential",
                                          "diagonal",
                                          "componentSetOneStepLoop",
                                          "componentZeroIndexTangential",
                                          "mirror"};
  for (int c = -1; c <= 7; ++c) {
    EXPECT_EQ(componentSetName(static_cast<componentSetT>(c)),
              names[static_cast<std::size_t>(c + 1)]);
    // Starts at a set value so that a read which left it untouched would show up against the other
    // codes.
    componentSetT back = cs_all;
    std::istringstream in(names[static_cast<std::size_t>(c + 1)]);
    in >> back;
    EXPECT_EQ(back, c);
  }
  // One past the largest code, 7, has no name and stops.
  EXPECT_EQ(qbtest::stopMessageOf([] { componentSetName(static_cast<componentSetT>(8)); }),
            "invalid type\n");
  componentSetT code = cs_all;
  // Set names are matched with their case, unlike the symbol and direct keywords, which are
  // accepted with a capital.
  EXPECT_EQ(qbtest::stopMessageOf([&] { componentSetFromName("Diagonal", code); }),
            "invalid type\n");
}

// The writer's word "Sumbol" reads back.
TEST_F(TensorFieldMakerTest, ValueWriterAndItsReadBack) {
  TensorFieldValue v;
  std::ostringstream none;
  // A value with neither a set nor indices is written as the bare word, without the keyword in
  // front.
  writeTensorFieldValue(none, v);
  EXPECT_EQ(none.str(), "none\t");
  v.type = cs_diagonal;
  std::ostringstream out;
  writeTensorFieldValue(out, v);
  EXPECT_EQ(out.str(), "Sumbol\tdiagonal\t");
  TensorFieldValue back;
  std::istringstream in(out.str());
  // The written text holds no source index and still reads back, since that integer belongs to the
  // maker's reader and not to the value's.
  readTensorFieldValue(in, back);
  EXPECT_EQ(back.type, cs_diagonal);
  EXPECT_TRUE(back.indices.empty());
}

TEST_F(TensorFieldMakerTest, IndexGroupsAndComments) {
  TensorFieldValue v;
  // Groups of one, two and three integers are padded with zeros to a triple, and 2x is read as 2.
  // Nothing limits the 6 here because a value alone knows no dimension; the range is checked when
  // a maker is set up.
  std::istringstream in("# a comment\n direct 3 { 1 } { 2x 3 } { 4 5 6 }");
  readTensorFieldValue(in, v);
  ASSERT_EQ(v.indices.size(), 3u);
  EXPECT_EQ(v.indices[0], (indexTriple{1, 0, 0}));
  EXPECT_EQ(v.indices[1], (indexTriple{2, 3, 0}));
  EXPECT_EQ(v.indices[2], (indexTriple{4, 5, 6}));
  // Listed indices leave the type at cs_none, so the type alone does not tell a direct value from
  // an empty one.
  EXPECT_EQ(v.type, cs_none);
}

TEST_F(TensorFieldMakerTest, ConstructedDefaults) {
  const phyTensorFieldMakerInt m;
  // Order and dimension of -1 mean not yet set, which differs from the valid order 0 of a scalar.
  EXPECT_EQ(m.order, -1);
  EXPECT_EQ(m.dimension, -1);
  EXPECT_EQ(m.type, tenFULL);
  EXPECT_EQ(m.flags.isSymmetric, 0);
  EXPECT_FALSE(m.flags.isDiagonalOnly);
  EXPECT_FALSE(m.flags.isSingleDiagonalValue);
  EXPECT_EQ(m.valModifier, aop_assign);
  EXPECT_TRUE(m.sourceIndexTensor.isEmpty());
  EXPECT_EQ(m.size, 0);
  const TensorFieldValue v;
  EXPECT_EQ(v.type, cs_none);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.spare, 0);
  const DescriptorTensorMaker d;
  EXPECT_EQ(d.pos, 0);
  EXPECT_TRUE(d.descs.empty());
}

// Malformed or truncated blocks stop with their message instead of going on.
TEST_F(TensorFieldMakerTest, MalformedBlocksStop) {
  struct Case {
    std::string text, message;
  };
  // Messages are compared whole, including whether they end in a newline, a tab or neither. Of the
  // truncated blocks, one ends where a source index is due and stops on the integer; the others
  // end where a closing brace is due and name the block left open.
  const std::vector<Case> cases = {
      {"{ size 1 symbol all 0 }", "shape of tensor is not set yet\n"},
      {"{ tensor { order 2 } size 1 symbol all 0 }",
       "the tensor of a tensor-field maker of order 2 has no dimension\n"},
      {makerText(0, 1, "symbol normal"), "Last component == 0 is not valid for scalars\n"},
      {makerText(3, 2, "symbol lastZero"), "This option is not implemented yet\n"},
      {makerText(1, 2, "symbol diagonal"), "diagonal only valid for tensor order == 2"},
      {"tensor { order 1 }", "istream should start with {"},
      {"{ tensor { order 1 bogus 2 } }", "Invalid flag option\t"},
      {makerText(1, 2, "direct 1 ( 0 )"), "index reading should start with \"{\""},
      {makerText(1, 2, "direct 1 { x }"), "expecting an integer for index\n"},
      {makerText(1, 2, "direct 1 { 0 0 0 0 }"),
       "an index group of a tensor-field maker value has more than three integers (0)\n"},
      {makerText(1, 2, "direct 1 { 2 }"),
       "index 2 of a tensor-field maker value is outside the dimension 2\n"},
      {makerText(1, 2, "symbol diag"), "invalid type\n"},
      {"{ tensor { order 1 dim 2 } size -1 }",
       "a tensor-field maker has a negative number of values: -1\n"},
      {"{ tensor { order 1 dim 2 } size 1 symbol all", "invalid file format for reading integer\n"},
      {"{ tensor { order 1 dim 2 } size 1 symbol all 0",
       "end of input while reading the closing } of the tensor-field maker"},
      {"{ tensor { order 1 dim 2 ",
       "end of input while reading the closing } of the tensor block of a tensor-field maker"},
      {"{ vm += }", "invalid type\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qbtest::stopMessageOf([&] { readMaker(c.text); }), c.message) << c.text;

  // In text a value is either a symbol or a list of indices, so the clash of both is assembled by
  // hand. size, values and sourceIndices are kept at one entry each so that the set-up gets as far
  // as the value itself.
  phyTensorFieldMakerInt both;
  both.order = 1;
  both.dimension = 2;
  both.size = 1;
  both.values.resize(1);
  both.sourceIndices.resize(1);
  both.values[0].type = cs_all;
  both.values[0].indices.push_back({0, 0, 0});
  EXPECT_EQ(qbtest::stopMessageOf([&] { both.setupIndexTensors(2); }),
            "cannot include indices as well as general construction type at the same time\n");
}

TEST_F(TensorFieldMakerTest, UnknownKeywordEchoesAndStops) {
  // The stop message does not say which keyword was refused; the echo ahead of it does, so both
  // are checked.
  QB_EXPECT_ECHO_THEN_FATAL(readMaker("{ bogus 1 }"), "flag\tbogus\n", "Invalid flag option\t");
  QB_EXPECT_FATAL(readMaker("{ tensor { order 1 dim 2 } size 1 symbol all 0"),
                  "end of input while reading the closing } of the tensor-field maker");
}

TEST_F(TensorFieldMakerTest, DescriptorBoundMakersAndTheirFile) {
  // Each descriptor is a count followed by that many flags: after descs 2 come 1 5, giving {5},
  // and 2 3 4, giving {3, 4}. The second maker has pos after tenMaker and a capital in Descs, so
  // neither the order of the keys nor that capital matters.
  std::istringstream in(
      "size 2\n"
      "{ descs 2 1 5 2 3 4 pos 7 tenMaker { tensor { order 1 dim 2 } size 1 symbol all 0 } }\n"
      "{ Descs 0 tenMaker { tensor { order 0 } size 1 mirror } pos 1 }\n");
  std::vector<DescriptorTensorMaker> makers;
  readDescriptorTensorMakers(in, makers);
  ASSERT_EQ(makers.size(), 2u);
  ASSERT_EQ(makers[0].descs.size(), 2u);
  EXPECT_EQ(makers[0].descs[0].flags, (std::vector<int>{5}));
  EXPECT_EQ(makers[0].descs[1].flags, (std::vector<int>{3, 4}));
  EXPECT_EQ(makers[0].pos, 7);
  EXPECT_EQ(makers[0].tenMaker.order, 1);
  // Both components of the order 1, dimension 2 maker take source index 0, which shows the nested
  // block was set up and not merely parsed.
  EXPECT_EQ(selectedWith(makers[0].tenMaker, 0).size(), 2u);
  EXPECT_TRUE(makers[1].descs.empty());
  EXPECT_EQ(makers[1].pos, 1);
  EXPECT_EQ(makers[1].tenMaker.values[0].type, cs_mirror);

  // The lambda is called on the spot to fit several statements into one macro argument.
  QB_EXPECT_ECHO_THEN_FATAL(
      [] {
        std::istringstream bad("{ pos 1 weight 2 }");
        DescriptorTensorMaker d;
        bad >> d;
      }(),
      "buf:\tweight\n", "invalid option\n");
  // A negative count has to stop before it is used as a length, for the makers of a file as for
  // the descriptors of one maker below.
  EXPECT_EQ(qbtest::stopMessageOf([] {
              std::istringstream bad("size -2 { pos 1 }");
              std::vector<DescriptorTensorMaker> none;
              readDescriptorTensorMakers(bad, none);
            }),
            "a tensor-field maker file has a negative number of makers: -2\n");
  EXPECT_EQ(qbtest::stopMessageOf([] {
              std::istringstream bad("{ descs -1 }");
              DescriptorTensorMaker d;
              bad >> d;
            }),
            "a descriptor-bound tensor-field maker has a negative number of descriptors: -1\n");
  EXPECT_EQ(qbtest::stopMessageOf([] {
              std::istringstream bad("pos 1 }");
              DescriptorTensorMaker d;
              bad >> d;
            }),
            "istream should start with {");
}

// ---- the ramp ----

TEST(RampFunctionTest, ShapesAndDerivatives) {
  const double T = 4.0;
  // These three kinds rise from 0 at t = 0 to 1 at t = T and pass 0.5 halfway, whatever their
  // shape in between.
  for (int kind : {1, 2, 3}) {
    double d = -1.0;
    EXPECT_NEAR(rampFunction(T / 2, T, kind, &d, true), 0.5, 1e-15) << kind;
    EXPECT_NEAR(rampFunction(0.0, T, kind, nullptr, false), 0.0, 1e-15) << kind;
    EXPECT_NEAR(rampFunction(T, T, kind, nullptr, false), 1.0, 1e-15) << kind;
  }
  double d = 0.0;
  rampFunction(T / 2, T, 2, &d, true);
  // The derivative is taken in s = t / T and not in t: 6 s (1 - s) at s = 0.5 is 1.5, where a
  // derivative in t would be 1.5 / 4 = 0.375.
  EXPECT_DOUBLE_EQ(d, 1.5);
  rampFunction(1.0, T, 1, &d, true);
  EXPECT_DOUBLE_EQ(d, 1.0);
  // Closed forms at s = 0.3, and the derivatives against central differences in s.
  const double s = 0.3, a = std::exp(-1.0 / s), b = std::exp(-1.0 / (1.0 - s));
  EXPECT_NEAR(rampFunction(s * T, T, 3, nullptr, false), a / (a + b), 1e-15);
  // Kind 2 is the cubic smoothstep: 0.09 * 2.4 = 0.216 at s = 0.3.
  EXPECT_DOUBLE_EQ(rampFunction(s * T, T, 2, nullptr, false), s * s * (3 - 2 * s));
  for (int kind : {1, 2, 3}) {
    const double h = 1e-5;
    rampFunction(s * T, T, kind, &d, true);
    // The step h is in s, so the times are (s + h) T and (s - h) T while the divisor stays 2 h
    // without T, matching the derivative in s.
    const double fd = (rampFunction((s + h) * T, T, kind, nullptr, false) -
                       rampFunction((s - h) * T, T, kind, nullptr, false)) /
                      (2 * h);
    EXPECT_NEAR(d, fd, 1e-8) << kind;
  }
}

// Kind 12 peaks at 1 in the middle; kind 11 has unit integral over (0, T).
TEST(RampFunctionTest, Bumps) {
  const double T = 2.0;
  EXPECT_NEAR(rampFunction(T / 2, T, 12, nullptr, false), 1.0, 1e-14);
  // Before the start of the interval the bump is exactly 0, hence the comparison without a
  // tolerance.
  EXPECT_EQ(rampFunction(-0.1, T, 12, nullptr, false), 0.0);
  // The integral runs over t, so the kind has to account for T itself: a bump with unit integral
  // in s would give 2 here, as T is 2.
  const double integral = qbtest::simpson(
      [T](double t) { return rampFunction(t, T, 11, nullptr, false); }, 0.0, T, 4000);
  EXPECT_NEAR(integral, 1.0, 1e-9);
}

TEST(RampFunctionTest, InvalidUsesStop) {
  double d = 0.0;
  struct Case {
    double T;
    int kind;
    bool want;
    std::string message;
  };
  // Kinds 11 and 12 are refused just when a derivative is wanted, as the case above evaluates them
  // without one. Kinds 0 and 4 lie next to the valid 1 to 3, and a duration of 0 is refused like a
  // negative one.
  const std::vector<Case> cases = {
      {0.0, 1, false, "the ramp of kind 1 has a duration 0.000000 that is not positive\n"},
      {-2.0, 2, false, "the ramp of kind 2 has a duration -2.000000 that is not positive\n"},
      {1.0, 11, true, "the ramp of kind 11 has no derivative\n"},
      {1.0, 12, true, "the ramp of kind 12 has no derivative\n"},
      {1.0, 0, false, "invalid rampT\t"},
      {1.0, 4, false, "invalid rampT\t"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qbtest::stopMessageOf([&] { rampFunction(0.5, c.T, c.kind, &d, c.want); }), c.message)
        << c.kind;
}

} // namespace
