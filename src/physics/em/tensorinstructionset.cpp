/*
 * Turns a list of instructions into a tensor that records which instruction owns each component.
 * Reading collects the shape, the instructions and their values in whatever order the keys come,
 * and builds after the outer block has ended, when all of them are known. Building zeroes the
 * components, lets the instructions mark theirs by number and derives the shape flags from these
 * marks. The instruction values are kept beside the tensor and are not copied into it here.
 */
#include "physics/em/tensorinstructionset.h"

#include <iostream>
#include <sstream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// These overloads let the templates below treat both component types alike. The scalar form clears
// the number and leaves the other fields as they are.
void resetComponent(gScalar& c) { c.value = 0.0; }
void resetComponent(gNumberL3& c) { c.setToScalar(0); }

void readValue(std::istream& in, gScalar& v) { readgScalar(in, v); }
void readValue(std::istream& in, gNumberL3& v) { readgNumberL3(in, v); }
void printValue(std::ostream& out, const gScalar& v) { printgScalar(out, v); }
void printValue(std::ostream& out, const gNumberL3& v) { printgNumberL3(out, v); }

// Keeps the numbers distinct, so that the size of the set tells how many instructions are
// involved. The search is linear, which suits the few entries of a small tensor.
void addOnce(std::vector<int>& set, int v) {
  for (int x : set)
    if (x == v) return;
  set.push_back(v);
}

}  // namespace

template <class T>
void TensorInstructionSet<T>::build(int defaultDimension) {
  // Values that are not empty mark a built set, so a shape or instruction changed afterwards does
  // not reach the tensors through another call.
  if (!values.isEmpty()) return;
  if (dimension < 0) dimension = defaultDimension;
  if (order < 0) QB_FATAL("shape of tensor is not set yet");
  // Index ranges of -1 would make a tensor without components that instructions still index.
  if (order > 0 && dimension < 0) QB_FATAL("dimension of tensor is not set yet");
  values.setOrderDimType(order, dimension, tensorType);
  const int n = values.numComponents();
  for (int c = 0; c < n; ++c) resetComponent(values[c]);
  componentInstruction.setOrderDimType(order, dimension, tensorType);
  // Components that no instruction selects keep this -1, which classifyShape takes as unset.
  componentInstruction.setValue(-1);

  for (int i = 0; i < instructionSize; ++i) {
    TensorFieldValue& v = instructions[static_cast<std::size_t>(i)];
    selectTensorFieldValueComponents(v, i, componentInstruction, order, dimension,
                                     "a tensor instruction", "");
  }
  classifyShape();
}

// Compares instruction numbers, not values: two instructions with equal values at (0,1) and (1,0)
// still make the tensor unsymmetric. For dimension 2 with instruction 0 on both diagonal entries
// and nothing else, diagonal is {0} and offDiagonal is empty, so all three flags are set. With
// instruction 1 at (1,1) instead, diagonal is {0, 1} and the single-value flag stays off.
template <class T>
void TensorInstructionSet<T>::classifyShape() {
  if (order != 2) return;
  const vTensor<int>& V = componentInstruction;
  std::vector<int> diagonal, offDiagonal;
  bool symmetric = true;
  for (int a = 0; a < dimension; ++a) {
    if (V(a, a) != -1) addOnce(diagonal, V(a, a));
    for (int b = a + 1; b < dimension; ++b) {
      if (V(a, b) != V(b, a)) symmetric = false;
      // Collecting the upper triangle is enough: in a symmetric tensor the lower one holds the
      // same numbers, and otherwise the sets are not used.
      if (V(a, b) != -1) addOnce(offDiagonal, V(a, b));
    }
  }
  if (!symmetric) {
    shapeFlags = IntFlagsRecord();
    return;
  }
  shapeFlags.isSymmetric = 1;
  shapeFlags.isDiagonalOnly = offDiagonal.empty();
  shapeFlags.isSingleDiagonalValue = offDiagonal.empty() && diagonal.size() == 1;
}

template <class T>
std::istream& readTensorInstructionSet(std::istream& in, TensorInstructionSet<T>& set) {
  // Back to the defaults, so that a key left out of the text does not keep what an earlier read
  // stored.
  set.order = -1;
  set.dimension = -1;
  set.tensorType = tenFULL;
  set.valModifier = aop_assign;

  KeywordBlock tensor("tensor block of a tensor instruction set");
  tensor.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("Invalid flag option\t"))
      .key("order", set.order)
      .alias("Order")
      .key("dimension", set.dimension)
      .alias("Dimension").alias("dim").alias("Dim").alias("sz").alias("Sz").alias("size")
      .alias("Size")
      .key("type",
           [&set](std::istream& s) {
             // A name or a number, comments skipped.
             std::istringstream word(readCommentedToken(s));
             word >> set.tensorType;
           })
      .alias("Type");

  auto readInstructions = [&set](std::istream& s) {
    const int n = readValueOrFatal<int>(s);
    checkInputCount(n, "a tensor instruction set", "instructions");
    // The sign is tested before the casts below, where -1 would become a huge size.
    if (n < 0) QB_FATAL("a tensor instruction set has " + std::to_string(n) + " instructions");
    set.instructionSize = n;
    set.instructions.resize(static_cast<std::size_t>(n));
    set.instructionValues.resize(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
      readTensorFieldValue(s, set.instructions[k]);
      // A mirror instruction has no value in the text; reading one would swallow the start of the
      // next instruction. Its slot stays, so both vectors share one index.
      if (set.instructions[k].type != cs_mirror) readValue(s, set.instructionValues[k]);
    }
  };

  KeywordBlock block("tensor instruction set");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("Invalid flag option\t"))
      .endOfInput(BlockFailure("Invalid flag option\t"))
      .key("size", readInstructions)
      .alias("Size").alias("InstrucionSize").alias("InstSize").alias("instrucionSize")
      .alias("instSize")
      .streamKey("vm", set.valModifier)
      .alias("valModifier")
      .key("tensor", [&tensor](std::istream& s) { tensor.read(s); })
      .alias("Tensor");
  block.read(in);
  // The set's own dimension is passed as the default, so there is no fallback: without a dimension
  // key, order 1 and above stops in build, while order 0 passes.
  set.build(set.dimension);
  return in;
}

template <class T>
std::ostream& printTensorInstructionSet(std::ostream& out, const TensorInstructionSet<T>& set) {
  out << "{\ttensor\t";
  if (!set.values.isEmpty()) {
    if (set.order >= 2) {
      // The text form has one dimension for all indices, so a tensor with a differing range cannot
      // be expressed and stops the run.
      const int* dims = set.values.data->dimensionEntries();
      for (int k = 1; k < set.order; ++k)
        if (dims[k] != set.dimension)
          QB_FATAL("not equal length tensor, not supported at the moment in tensor instruction. "
                   "Not a main problem, just have to update functions");
    }
    out << "{\torder\t" << set.order << "\tdimension\t" << set.dimension << "\ttype\t"
        << set.tensorType << "\t}\n";
  } else {
    out << "ERROR:Value tensor empty\n";
  }
  out << "InstrucionSize\t" << set.instructionSize << "\n";
  for (int i = 0; i < set.instructionSize; ++i) {
    const auto k = static_cast<std::size_t>(i);
    out << "\t#InstructionValue" << i << "\t\\#\n";
    out << "\t#Instruction\n\t\t";
    writeTensorFieldValue(out, set.instructions[k]);
    out << "\n";
    // The same condition as in the reader, so that instructions and values pair up again.
    if (set.instructions[k].type != cs_mirror) {
      out << "\t#Value\n\t\t";
      printValue(out, set.instructionValues[k]);
      out << "\n";
    }
  }
  out << "}\n";
  return out;
}

// Works in place. For a component of 6 and x = 2, the codes 0 to 4 give 2, 12, 3, 8 and 4.
void applyValueModifier(gScalar& component, double x, assignOpT valModifier) {
  switch (static_cast<int>(valModifier)) {
  case 0: component.value = x; return;
  case 1: component.value *= x; return;
  case 2: {
    // Multiplying by the reciprocal can differ from a direct division in the last bit. An x of 0
    // gives an infinite factor, and a zero component then becomes NaN.
    const double reciprocal = 1.0 / x;
    component.value *= reciprocal;
    return;
  }
  case 3: component = gScalar(component.value + x); return;
  case 4: component = gScalar(component.value - x); return;
  default: {
    console() << static_cast<int>(valModifier) << "\n";
    // The writer of the operation's name stops on a code outside the table.
    std::ostringstream name;
    name << valModifier;
    QB_FATAL("Invalid vm\n");
  }
  }
}

// The template bodies are in this source file, so a further component type needs its own lines
// here.
template class TensorInstructionSet<gScalar>;
template class TensorInstructionSet<gNumberL3>;
template std::istream& readTensorInstructionSet(std::istream&, TensorInstructionSet<gScalar>&);
template std::istream& readTensorInstructionSet(std::istream&, TensorInstructionSet<gNumberL3>&);
template std::ostream& printTensorInstructionSet(std::ostream&,
                                                 const TensorInstructionSet<gScalar>&);
template std::ostream& printTensorInstructionSet(std::ostream&,
                                                 const TensorInstructionSet<gNumberL3>&);

}  // namespace qb
