/*
 * Instruction sets are read from short texts or filled by hand, and the tests check which tensor
 * components each instruction takes, the shape flags, the refusals, copying and printing. The
 * usual path is text through readTensorInstructionSet into a set whose componentInstruction maps a
 * component to the index of its owning instruction, with -1 for none. Tests that need a state the
 * texts here do not give set the fields directly and call build or the printer themselves. No
 * state is shared between tests.
 */
#include "physics/em/tensorinstructionset.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace qb;

namespace {

// The set comes back already built, so owners, flags and values can be inspected at once. A
// refused text stops inside the reader, so such texts have to be read under stopMessageOf.
TensorInstructionSet<gScalar> readSet(const std::string& text) {
  TensorInstructionSet<gScalar> set;
  std::istringstream in(text);
  readTensorInstructionSet(in, set);
  return set;
}

// Copies the owner map into a plain vector, so one comparison covers both its length and its
// entries. At order 2 and dimension 3 component (i,j) sits at 3 * i + j, so (2,0) is entry 6.
std::vector<int> ownersOf(const TensorInstructionSet<gScalar>& set) {
  std::vector<int> out;
  for (int c = 0; c < set.componentInstruction.numComponents(); ++c)
    out.push_back(set.componentInstruction[c]);
  return out;
}

// The symmetry flag is an int in the expectations while the other two are bool, which is why the
// cases write 1 or 0 for it.
struct Flags {
  int symmetric;
  bool diagonal, isotropic;
};

} // namespace

TEST(TensorInstructionSetBuild, ComponentsSelectedBySymbolAndOrder) {
  struct Case {
    const char* text;
    std::vector<int> owners;
    Flags flags;
  };
  // When two instructions select the same component the later one owns it, so the order in the
  // text matters. The tenSYM case has three owners instead of four, because dimension 2 keeps 2 *
  // 3 / 2 = 3 independent components.
  const Case cases[] = {
      // The diagonal alone: symmetric, diagonal, one instruction for it.
      {"{ tensor { order 2 dim 3 } size 1 sym diagonal 2.0 }",
       {0, -1, -1, -1, 0, -1, -1, -1, 0}, {1, true, true}},
      // The first column added after it: (0,0), (1,0), (2,0) change owner, (0,1) does not.
      {"{ tensor { order 2 dim 3 } size 2 sym diagonal 2.0 sym lastZero 3.0 }",
       {1, -1, -1, 1, 0, -1, 1, -1, 0}, {0, false, false}},
      {"{ tensor { order 2 dim 3 } size 1 sym normal 1 }",
       {0, -1, -1, -1, -1, -1, -1, -1, -1}, {1, true, true}},
      {"{ tensor { order 2 dim 3 } size 1 sym tangential 1 }",
       {-1, -1, -1, 0, -1, -1, 0, -1, -1}, {0, false, false}},
      // Listed pairs on both sides of the diagonal: symmetric, not diagonal.
      {"{ tensor { order 2 dim 2 } size 1 direct 2 { 0 1 } { 1 0 } 5 }", {-1, 0, 0, -1},
       {1, false, false}},
      // Symmetric storage: (0,1) and (1,0) are one component.
      {"{ Tensor { Order 2 Dim 2 Type tenSYM } size 1 direct 1 { 1 0 } 5 }", {-1, 0, -1},
       {1, false, false}},
      // Two instructions on the diagonal: diagonal but not isotropic.
      {"{ tensor { order 2 sz 2 } size 2 direct 1 { 0 0 } 1 direct 1 { 1 1 } 2 }", {0, -1, -1, 1},
       {1, true, false}},
      // Order 1: tangential selects nothing, normal and lastZero component 0; flags untouched.
      {"{ tensor { order 1 dim 3 } size 1 sym tangential 1 }", {-1, -1, -1}, {0, false, false}},
      {"{ tensor { order 1 dim 3 } size 1 sym normal 1 }", {0, -1, -1}, {0, false, false}},
      {"{ tensor { order 1 dim 3 } instSize 1 sym lastZero 1 }", {0, -1, -1}, {0, false, false}},
      // A mirror instruction carries no value and selects nothing; a scalar set.
      {"{ tensor { order 0 } size 1 mirror }", {-1}, {0, false, false}},
      {"{ tensor { order 2 dim 0 } size 0 }", {}, {1, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto set = readSet(c.text);
    EXPECT_EQ(c.owners, ownersOf(set));
    EXPECT_EQ(c.flags.symmetric, set.shapeFlags.isSymmetric);
    EXPECT_EQ(c.flags.diagonal, set.shapeFlags.isDiagonalOnly);
    EXPECT_EQ(c.flags.isotropic, set.shapeFlags.isSingleDiagonalValue);
    // Built values start at zero.
    for (int k = 0; k < set.values.numComponents(); ++k) EXPECT_EQ(0.0, set.values[k].value);
  }
}

// Components run row by row: component 5 must carry the indices (5 / 3, 5 % 3) = (1, 2). The third
// index stays 0 because an order 2 tensor has no use for it.
TEST(TensorInstructionSetBuild, AllListsEveryComponentWithItsIndices) {
  const auto set = readSet("{ tensor { order 2 dim 3 } size 1 sym all 4.5 }");
  const TensorFieldValue& all = set.instructions[0];
  ASSERT_EQ(9, all.count);
  ASSERT_EQ(9u, all.indices.size());
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(c, all.components[static_cast<std::size_t>(c)]);
    const indexTriple expected{c / 3, c % 3, 0};
    EXPECT_EQ(expected, all.indices[static_cast<std::size_t>(c)]);
  }
  EXPECT_EQ(4.5, set.instructionValues[0].value);
  EXPECT_EQ(std::vector<int>(9, 0), ownersOf(set));
}

TEST(TensorInstructionSetBuild, RefusedShapesAndSymbolsStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Messages are compared in full, so the trailing tabs and newlines belong to the expected text.
  // The index case shows the range: with dimension 2 the valid indices are 0 and 1, and 2 is
  // refused.
  const Case cases[] = {
      {"{ tensor { order 0 } size 1 sym lastZero 1 }", "Last component == 0 is not valid for scalars"},
      {"{ tensor { order 0 } size 1 sym tangential 1 }", "Last component == 0 is not valid for scalars"},
      {"{ tensor { order 1 dim 2 } size 1 sym diagonal 1 }",
       "diagonal only valid for tensor order == 2"},
      {"{ tensor { order 3 dim 2 } size 1 sym normal 1 }", "This option is not implemented yet"},
      {"{ tensor { dim 2 } size 1 sym all 1 }", "shape of tensor is not set yet"},
      {"{ size 0 }", "shape of tensor is not set yet"},
      {"{ tensor { order 2 } size 1 sym all 1 }", "dimension of tensor is not set yet"},
      {"{ tensor { order 2 dim 2 } size 1 direct 1 { 2 0 } 1 }",
       "index 2 of a tensor instruction is outside the dimension 2"},
      {"size 0 }", "istream should start with {"},
      {"{ colour 3 }", "Invalid flag option\t"},
      {"{ tensor { order 2 rank 3 } }", "Invalid flag option\t"},
      {"{ tensor { order 2 dim 2 }", "Invalid flag option\t"},
      {"{ size x }", "invalid file format for reading integer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readSet(c.text); }));
  }
  // A symbol together with listed indices.
  TensorInstructionSet<gScalar> set;
  // Filled by hand because an instruction in the texts above names either a symbol or a direct
  // list. Both vectors are resized to match instructionSize before build walks the single
  // instruction.
  set.order = 2;
  set.dimension = 2;
  set.instructionSize = 1;
  set.instructions.resize(1);
  set.instructionValues.resize(1);
  set.instructions[0].type = cs_diagonal;
  set.instructions[0].indices = {{0, 0, 0}};
  QB_EXPECT_FATAL(set.build(-1),
                  "cannot include indices as well as general construction type at the same time");
}

TEST(TensorInstructionSetBuild, ABuiltSetIsNotRebuiltAndTakesTheDefaultDimension) {
  TensorInstructionSet<gScalar> set;
  set.order = 2;
  // No dimension was set, so the argument is taken: order 2 with dimension 2 gives 2 * 2 = 4
  // values.
  set.build(2);
  EXPECT_EQ(2, set.dimension);
  EXPECT_EQ(4, set.values.numComponents());
  set.values[0].value = 7.0;
  // Changing the dimension after a build has no effect on the values. A rebuild would have resized
  // them to 9 for dimension 3 and lost the 7.0 stored as a marker.
  set.dimension = 3;
  set.build(5);
  EXPECT_EQ(4, set.values.numComponents());
  EXPECT_EQ(7.0, set.values[0].value);
}

TEST(TensorInstructionSetValues, ModifiersOnAGeneratedRandomScalar) {
  const auto maker = std::make_shared<ScalarMaker>();
  struct Case {
    assignOpT op;
    double value;
    bool keepsSource;
  };
  // Starting from 6 with operand 2, the results are 2, 12, 3, 6 + 2 = 8 and 6 - 2 = 4. Assigning,
  // multiplying and dividing keep the maker and random index; adding and subtracting reset them to
  // null and -1.
  const Case cases[] = {{aop_assign, 2.0, true},
                        {aop_times, 12.0, true},
                        {aop_divide, 3.0, true},
                        {static_cast<assignOpT>(3), 8.0, false},
                        {aop_minus, 4.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    gScalar s(6.0);
    s.maker = maker;
    s.randomIndex = 3;
    applyValueModifier(s, 2.0, c.op);
    EXPECT_EQ(c.value, s.value);
    EXPECT_EQ(c.keepsSource ? maker : nullptr, s.maker);
    EXPECT_EQ(c.keepsSource ? 3 : -1, s.randomIndex);
  }
  gScalar s(1.0);
  // An operator outside the handled values must stop. The text "(no stop)" is what the helper
  // gives when the call returns normally, so any other text passes.
  EXPECT_NE("(no stop)",
            qbtest::stopMessageOf([&] { applyValueModifier(s, 2.0, static_cast<assignOpT>(7)); }));
}

TEST(TensorInstructionSetCopy, ALevelThreeSetIsCopiedDeeply) {
  TensorInstructionSet<gNumberL3> source;
  // Level three scalars hold their own number lists, which makes them a good probe for shared
  // storage. Here the instruction value gets one number while the built component values start
  // with none.
  std::istringstream in("{ tensor { order 1 dim 2 } size 1 sym normal 1 1 d { data { i 0 2.5 } } }");
  readTensorInstructionSet(in, source);
  ASSERT_EQ(1u, source.instructionValues[0].numbers.size());
  TensorInstructionSet<gNumberL3> copy;
  // Assignment into an existing set is used here, not copy construction. Each change to the copy
  // below touches a different container, and the source must keep its old size or entry in each.
  copy = source;
  copy.values[0].numbers.resize(3);
  copy.instructionValues[0].numbers.clear();
  copy.componentInstruction[1] = 5;
  EXPECT_EQ(0u, source.values[0].numbers.size());
  EXPECT_EQ(1u, source.instructionValues[0].numbers.size());
  EXPECT_EQ(-1, source.componentInstruction[1]);
  EXPECT_EQ(2, copy.values.numComponents());
  EXPECT_EQ(source.shapeFlags.isSymmetric, copy.shapeFlags.isSymmetric);
}

TEST(TensorInstructionSetPrint, BuiltAndNeverBuiltSets) {
  const auto built = readSet(
      "{ tensor { order 2 dim 3 type tenSYM } vm *= size 3 sym diagonal 2.5 mirror direct 1 { 0 1 } "
      "-1 }");
  std::ostringstream out;
  printTensorInstructionSet(out, built);
  // The text is matched character for character, tabs included. The mirror entry has no value
  // section, and the modifier read from "vm *=" does not appear in the output, so it is checked
  // separately below.
  EXPECT_EQ("{\ttensor\t{\torder\t2\tdimension\t3\ttype\ttenSYM\t}\n"
            "InstrucionSize\t3\n"
            "\t#InstructionValue0\t\\#\n\t#Instruction\n\t\tSumbol\tdiagonal\t\n\t#Value\n\t\t2.5\n"
            "\t#InstructionValue1\t\\#\n\t#Instruction\n\t\tSumbol\tmirror\t\n"
            "\t#InstructionValue2\t\\#\n\t#Instruction\n\t\tnone\t\n\t#Value\n\t\t-1\n"
            "}\n",
            out.str());
  EXPECT_EQ(aop_times, built.valModifier);

  // Without a build there is no value tensor to take the shape from, so an error text replaces the
  // shape while the instructions are still printed. The instructions and their values are filled
  // to the same length, as instructionSize is 1.
  TensorInstructionSet<gScalar> never;
  never.instructionSize = 1;
  never.instructions.resize(1);
  never.instructions[0].type = cs_all;
  never.instructionValues = {gScalar(0.5)};
  std::ostringstream neverOut;
  printTensorInstructionSet(neverOut, never);
  EXPECT_EQ("{\ttensor\tERROR:Value tensor empty\nInstrucionSize\t1\n"
            "\t#InstructionValue0\t\\#\n\t#Instruction\n\t\tSumbol\tall\t\n\t#Value\n\t\t0.5\n}\n",
            neverOut.str());
}
