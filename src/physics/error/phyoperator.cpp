/*
 * Applies tensor operations chosen at run time, and reads, writes, copies, prunes and analyses the
 * expression trees built from them. Calls to apply an operation go through global tables that stay
 * empty until fillTensorOpTables runs in the run set-up, so applying one earlier is fatal. The
 * trees are parsed recursively from bracketed text into nodes that own their children, with a
 * leaf, unary or binary node told apart by which children exist. Pruning removes chosen leaf types
 * and simplifies what remains. collectFormTerms walks a tree bottom-up and lists, per differential
 * form, the fields its evaluation needs.
 */
#include "physics/error/phyoperator.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "config/phyconfig.h"
#include "tensor/phytensor_trees.h"
#include "tensor/slconstitutiveeqns.h"

namespace qb {

// Indexed by the operation's enumerator. A null entry marks an operation without a function, which
// applyUnaryTensorOp turns into a fatal error.
std::array<UnaryTensorOpFunction, MatrixOperationType_SIZE> unaryTensorOpTable{};
std::array<BinaryTensorOpFunction, tBinaryTensorOp_SIZE> binaryTensorOpTable{};
// Exponent of the operand's unit in the result of each operation, by the same index as the unary
// table; all zero until the tables are filled.
std::array<double, MatrixOperationType_SIZE> normPower{};

namespace {

using Tensor = vTensor<double>;

// Nulling the mo_L1 entry also re-arms fillTensorOpTables, which takes that entry as its sign that
// the tables are complete.
void resetTensorOpTables() {
  unaryTensorOpTable.fill(nullptr);
  binaryTensorOpTable.fill(nullptr);
  normPower.fill(0.0);
}

// Per process and not per run: the fill returns early on later runs, so the entries have to
// survive from one run to the next.
const StateResetRegistrar kTensorOpTablesReset("tensor operation tables", StateScope::PerProcess,
                                               &resetTensorOpTables);

} // namespace

void sumTensors(Tensor& result, const Tensor& a, const Tensor& b) {
  result = a + b;
}

// The unnamed last parameter is there for the table's common signature; this operation takes
// nothing from the record.
void antiSymmetricPartTensor(Tensor& result, const Tensor& operand, const UnaryTensorOp&) {
  // The shape comes first because the next line works on the result's stored block directly, which
  // has to match the operand by then.
  result.setShapeLike(operand);
  result.data->setAntiSymmetricPart(operand);
}

void negateTensor(Tensor& result, const Tensor& operand, const UnaryTensorOp&) {
  result.setShapeLike(operand);
  result = -1.0 * operand;
}

// The factor comes from the record's doubleParam: with 2.5 every entry of the operand is
// multiplied by 2.5.
void scaleTensor(Tensor& result, const Tensor& operand, const UnaryTensorOp& op) {
  result.setShapeLike(operand);
  result = op.doubleParam * operand;
}

// Fills all three tables together, with the mo_L1 entry as the only test of whether that has
// happened. Setting that entry anywhere else beforehand would leave the other operations and the
// norm powers unset.
void fillTensorOpTables() {
  // Every run's set-up calls this; the tables are the same for all runs.
  if (unaryTensorOpTable[mo_L1] != nullptr) return;
  using Op = UnaryTensorOp;
  auto& u = unaryTensorOpTable;
  u[mo_L1] = [](Tensor& r, const Tensor& a, const Op&) { r.setL1Norm(a); };
  u[mo_L2] = [](Tensor& r, const Tensor& a, const Op&) { r.setL2Norm(a); };
  u[mo_L8] = [](Tensor& r, const Tensor& a, const Op&) { r.setMaxNorm(a); };
  u[mo_Iden] = [](Tensor& r, const Tensor& a, const Op&) { r.setCopyOf(a); };
  u[mo_L2Sqrd] = [](Tensor& r, const Tensor& a, const Op&) { r.setL2NormSquared(a); };
  // Trace and Contr are one contraction, the pair taken from the record.
  u[mo_Trace] = [](Tensor& r, const Tensor& a, const Op& op) { r.setContraction(a, op.intParam); };
  u[mo_Trans] = [](Tensor& r, const Tensor& a, const Op&) { r.setTranspose(a); };
  u[mo_Sym] = [](Tensor& r, const Tensor& a, const Op&) { r.setSymmetrized(a); };
  u[mo_ASymV] = [](Tensor& r, const Tensor& a, const Op&) { r.setAntiSymmetricVector(a); };
  u[mo_ASymM] = &antiSymmetricPartTensor;
  u[mo_Negate] = &negateTensor;
  // Copies the entry just assigned, so it has to stay below the mo_Trace line; placed above it,
  // mo_Contr would receive a null function.
  u[mo_Contr] = u[mo_Trace];
  u[mo_Scale] = &scaleTensor;
  u[mo_L1CW] = [](Tensor& r, const Tensor& a, const Op&) { r.setAbs(a); };
  u[mo_SqrtCW] = [](Tensor& r, const Tensor& a, const Op&) { r.setSqrtAbs(a); };
  u[mo_SquareCW] = [](Tensor& r, const Tensor& a, const Op&) { r.setSquare(a); };
  u[mo_SquareSumExcptLastClmn] = [](Tensor& r, const Tensor& a, const Op&) {
    r.setSquareSumExceptLast(a);
  };
  // Deliberately null: applying mo_None ends in the fatal error of applyUnaryTensorOp instead of
  // passing the operand through.
  u[mo_None] = nullptr;

  auto& b = binaryTensorOpTable;
  b[bto_Times] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setProduct(x, y); };
  b[bto_Dyad] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setDyadicProduct(x, y); };
  b[bto_Cross] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setCrossProduct(x, y); };
  b[bto_Dot] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setInnerProduct(x, y); };
  b[bto_Plus] = &sumTensors;
  b[bto_Minus] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setCheckedDifference(x, y); };
  b[bto_PlusG] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setBroadcastSum(x, y); };
  b[bto_MinusG] = [](Tensor& r, const Tensor& x, const Tensor& y) {
    r.setBroadcastDifference(x, y);
  };
  b[bto_t] = [](Tensor& r, const Tensor& x, const Tensor& y) { r.setScalarMultiple(x, y); };

  // Squared norms make the square of their operand's unit, roots its square root; operations that
  // are no norm of the operand cannot serve as an adaptive norm.
  constexpr double notANorm = -10000.0;
  // The values are matched to operations by position alone. A new enumerator needs its power at
  // the same position here; a list that is too short still compiles and leaves zeros at the end.
  normPower = {1.0, 1.0, 1.0, 1.0, 2.0, 1.0, 1.0, 1.0, 1.0, 1.0,
               0.0, notANorm, notANorm, 1.0, 0.5, 2.0, notANorm, notANorm};
}


// Only registers the fill; the tables themselves are still empty when this returns.
void installTensorOpTableFill() {
  // The error-operator tables are the fourth of the run set-up's fills.
  phyConfigSetupSteps().tableFills[3] = &fillTensorOpTables;
}

// Looks the operation up by its kind and hands over the whole record, from which contractions take
// intParam and scaling takes doubleParam.
void applyUnaryTensorOp(Tensor& result, const Tensor& operand, const UnaryTensorOp& op) {
  // The range test comes before the table access, so a kind outside the enumeration is reported
  // and not used as an index.
  const bool known = op.kind >= 0 && op.kind < MatrixOperationType_SIZE;
  if (!known || unaryTensorOpTable[op.kind] == nullptr) {
    std::string name = "code " + std::to_string(static_cast<int>(op.kind));
    // Only a kind within the range has a name to ask for; others are reported by their numeric
    // code.
    if (known) getName(op.kind, name);
    QB_FATAL("the unary tensor operation " + name + " has no function to apply\n");
  }
  unaryTensorOpTable[op.kind](result, operand, op);
}

// Binary counterpart of applyUnaryTensorOp, with the same two conditions: the operator lies in the
// enumeration and its entry has been filled.
void applyBinaryTensorOp(Tensor& result, const Tensor& a, const Tensor& b, tBinaryTensorOp op) {
  const bool known = op >= 0 && op < tBinaryTensorOp_SIZE;
  if (!known || binaryTensorOpTable[op] == nullptr) {
    const std::string name =
        known ? binaryTensorOpSymbol(op) : "code " + std::to_string(static_cast<int>(op));
    QB_FATAL("the binary tensor operation " + name + " has no function to apply\n");
  }
  binaryTensorOpTable[op](result, a, b);
}

// Applies the operation with both parameters zero and insists on a single component. A true norm
// passes for any operand it accepts, while a componentwise one such as mo_Iden passes only when
// the operand itself has one component.
double scalarNorm(const Tensor& tensor, MatrixOperationType normType) {
  Tensor result;
  applyUnaryTensorOp(result, tensor, UnaryTensorOp{normType, 0, 0.0});
  if (result.isEmpty() || result.numComponents() != 1) {
    std::string name;
    getName(normType, name);
    QB_FATAL("the operation " + name + " does not give a scalar norm\n");
  }
  return result[0];
}

// ---------------------------------------------------------------------------------------------------
// Leaves.

namespace {

// Keeps the field and maps only its component type, so this has to run again whenever pfc is
// replaced.
void deriveStarAndExact(PhyOperator& leaf) {
  leaf.pfcStar = PhyFldC(leaf.pfc.phyF, baseCompT2Star(leaf.pfc.cT));
  leaf.pfcExact = PhyFldC(leaf.pfc.phyF, baseCompT2Exact(leaf.pfc.cT));
}

// The words of a leaf up to ">"; the opening "<" is one of them.
KeywordBlock leafBlock(const std::string& name, bool& opened) {
  // Shared by both leaf readers, so their delimiters and their handling of unknown words stay
  // alike: such a word gives a warning and is skipped, and the read goes on.
  KeywordBlock block(name);
  block.words(BlockTokens::Plain)
      .values(BlockValues::Plain)
      .delimiters("<", ">")
      .opening(BlockOpen::Consumed)
      .warnUnknownWords(name + ": skipping unknown word ")
      .presence("<", opened);
  return block;
}

// Types that read a field value, and so name one.
bool readsField(opArgTypeT t) {
  // These are the same six types for which collectFormTerms makes a field entry. A new
  // field-reading type belongs in both places, or its field would be lost when the leaf is
  // written.
  return t == oat_PF || t == oat_SMF || t == oat_SMFI || t == oat_EMF || t == oat_EMS ||
         t == oat_SMEI;
}

} // namespace

// Keys act in the order they appear in the text, and several of them set the leaf's type, so a
// later key can override an earlier one. The leaf is not reset first: type, index, frame and
// tensor keep their earlier values when their keys are absent, whereas pfc is rebuilt on every
// read.
std::istream& operator>>(std::istream& in, PhyOperator& leaf) {
  int field = 0;
  compT cT = Val;
  bool opened = false;
  KeywordBlock block = leafBlock("operator leaf", opened);
  block.key("t", [&](std::istream& s) { s >> leaf.tT; })
      .key("C",
           [&](std::istream& s) {
             // The word c selects frame 0 and r frame 1; any other word is fatal. The writer
             // prints this key for frame 1 only.
             std::string word;
             s >> word;
             if (word == "c") {
               leaf.frame = 0;
             } else if (word == "r") {
               leaf.frame = 1;
             } else {
               std::cerr << "the input CrdSys is " << word << std::endl;
               QB_FATAL("Wrong input fCrdSys ");
             }
           })
      .key("I", leaf.index)
      .key("c",
           [&](std::istream& s) {
             // StarMV and SME fix the leaf's type whatever was read before. Any other component
             // makes it a plain field leaf, unless the type is already one that isSMFOrEMOperand
             // accepts.
             s >> cT;
             if (cT == StarMV)
               leaf.tT = oat_SMFI;
             else if (cT == SME)
               leaf.tT = oat_SMEI;
             else if (!isSMFOrEMOperand(leaf.tT))
               leaf.tT = oat_PF;
           })
      .key("P",
           [&](std::istream& s) {
             phyF f;
             s >> f;
             // Kept aside because the component may come before or after the field; the two are
             // joined once the block has been read.
             field = static_cast<int>(f);
             if (!isSMFOrEMOperand(leaf.tT)) leaf.tT = oat_PF;
           })
      .key("T",
           [&](std::istream& s) {
             // A tensor turns the leaf into oat_I, even when a field was named earlier in the
             // block.
             s >> leaf.tensor;
             leaf.tT = oat_I;
           })
      .key("N", [&](std::istream&) { leaf.tT = oat_N; });
  block.read(in);
  // Without a P key the field is 0, the value that setLeafFieldIfUnset later takes as unset;
  // without a c key the component is Val.
  leaf.pfc = PhyFldC(field, cT);
  deriveStarAndExact(leaf);
  return in;
}

// The order of the keys matters for reading back: P and c may set the type to oat_PF, so t is
// written after them and has the last word.
std::ostream& operator<<(std::ostream& out, const PhyOperator& leaf) {
  out << "< ";
  if (leaf.tT == oat_N) return out << "N >";
  // Every type that reads a field names it, so that the leaf reads back whole.
  if (readsField(leaf.tT)) {
    out << " P " << leaf.pfc.phyF;
    if (leaf.pfc.cT != Val) out << " c " << leaf.pfc.cT;
  }
  // oat_PF needs no t key, since reading P already yields it for a leaf with no special type set.
  if (leaf.tT != oat_PF) {
    out << " t " << leaf.tT;
    if (leaf.tT == oat_I) out << " T " << leaf.tensor;
  }
  // An index of -4 is left out, so it comes back only if the leaf being read into already holds
  // -4.
  if (leaf.index != -4) out << " I " << leaf.index;
  if (leaf.frame == 1) out << " C r";
  return out << " >";
}

std::istream& operator>>(std::istream& in, PhyDerivedLeaf& leaf) {
  // Unlike the operator leaf, this one starts from its defaults, so nothing of an earlier read
  // survives a missing key.
  leaf = PhyDerivedLeaf();
  bool opened = false;
  KeywordBlock block = leafBlock("derived-term leaf", opened);
  block.streamKey("D", leaf.D)
      .streamKey("F", leaf.F)
      .key("N",
           [&](std::istream& s) {
             // N and ND fill the same number and differ only in the isIntegral flag; if both
             // appear, the later one wins.
             if (!(s >> leaf.number)) QB_FATAL("invalid file format for reading integer\n");
             leaf.isIntegral = true;
           })
      .key("ND",
           [&](std::istream& s) {
             if (!(s >> leaf.number)) QB_FATAL("invalid file format for reading integer\n");
             leaf.isIntegral = false;
           })
      .key("C", leaf.C)
      .key("I", leaf.I)
      .key("NI", leaf.NI)
      .streamKey("op", leaf.op)
      .alias("uop");
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const PhyDerivedLeaf& leaf) {
  out << "< " << " D " << leaf.D << " F " << leaf.F << " I " << leaf.I << " NI " << leaf.NI
      << (leaf.isIntegral ? " N " : " ND ") << leaf.number << " C " << leaf.C;
  if (leaf.op != mo_Iden) out << " op " << leaf.op;
  return out << " >";
}

// ---------------------------------------------------------------------------------------------------
// Expressions.

namespace {

// Recursive descent over three forms: "[ leaf ]", "( unary-op expr )" and "{ expr binary-op expr
// }". Brackets are read as whole words, so white space has to separate them from their neighbours.
template <class Node>
void parseExpression(std::istream& in, Node& node) {
  // The node must be fresh. A leaf read into a node with children would still count as an inner
  // node, because the children decide its kind.
  QB_CHECK(!node.left && !node.right, "an expression is read into a node that has children\n");
  std::string token;
  in >> token;
  if (token == "[") {
    in >> node.op;
    std::string end;
    in >> end;
    // A wrong closing word means that the leaf's text and the brackets are out of step, so reading
    // stops here instead of misreading the rest.
    if (end != "]") {
      std::cerr << "argument is " << end << std::endl;
      QB_FATAL("wrong end to zero operator argument.");
    }
  } else if (token == "(") {
    node.left = std::make_unique<Node>();
    in >> node.uT;
    parseExpression(in, *node.left);
    std::string end;
    in >> end;
    if (end != ")") {
      std::cerr << "last buffer:: " << end << "   op0:  " << *node.left << " a1:  " << node.uT
                << std::endl;
      QB_FATAL("wrong end to first operator argument.");
    }
  } else if (token == "{") {
    node.left = std::make_unique<Node>();
    node.right = std::make_unique<Node>();
    parseExpression(in, *node.left);
    in >> node.bT;
    // The enumeration's size stands for an operator word that was not recognised; it is caught
    // before the right operand is read.
    if (node.bT == tBinaryTensorOp_SIZE) QB_FATAL("Invalid Binary Operator");
    parseExpression(in, *node.right);
    std::string end;
    in >> end;
    if (end != "}") {
      std::cerr << "argument is " << end << std::endl;
      QB_FATAL("wrong end to second operator argument.");
    }
  }
  // Any other word (or none) leaves the node a default leaf.
}

// Mirrors parseExpression form by form, so a change to the brackets or to the order of the parts
// has to be made in both.
template <class Node>
void writeExpression(std::ostream& out, const Node& node) {
  if (node.isLeaf()) {
    out << "[ " << node.op << " ] ";
  } else if (!node.right) {
    out << "( " << node.uT;
    writeExpression(out, *node.left);
    out << ") ";
  } else {
    out << "{ ";
    writeExpression(out, *node.left);
    out << node.bT << ' ';
    writeExpression(out, *node.right);
    out << "} ";
  }
}

// Deep copy: the target gets nodes of its own and shares none with the source. The target's
// children are released before the source's are read, so the source must be neither the target nor
// a node below it.
template <class Node>
void copyTree(Node& target, const Node& source) {
  target.op = source.op;
  target.uT = source.uT;
  target.bT = source.bT;
  target.left.reset();
  target.right.reset();
  if (source.left) {
    target.left = std::make_unique<Node>();
    copyTree(*target.left, *source.left);
  }
  if (source.right) {
    target.right = std::make_unique<Node>();
    copyTree(*target.right, *source.right);
  }
}

} // namespace

std::istream& operator>>(std::istream& in, PhyOperatorTreeNode& node) {
  parseExpression(in, node);
  return in;
}

std::istream& operator>>(std::istream& in, PhyDerivedTreeNode& node) {
  parseExpression(in, node);
  return in;
}

std::ostream& operator<<(std::ostream& out, const PhyOperatorTreeNode& node) {
  writeExpression(out, node);
  return out;
}

std::ostream& operator<<(std::ostream& out, const PhyDerivedTreeNode& node) {
  writeExpression(out, node);
  return out;
}

void copyOperatorTree(PhyOperatorTreeNode& target, const PhyOperatorTreeNode& source) {
  copyTree(target, source);
}

void copyDerivedTree(PhyDerivedTreeNode& target, const PhyDerivedTreeNode& source) {
  copyTree(target, source);
}

// Makes the node a leaf of type oat_N, which contributes no terms. Only the children and the leaf
// type change; the other members keep their values.
void clearOperatorNode(PhyOperatorTreeNode& node) {
  node.left.reset();
  node.right.reset();
  node.op.tT = oat_N;
}

// ---------------------------------------------------------------------------------------------------
// Pruning.

namespace {

// Relies on the enumerators from bto_Times to bto_Dot being consecutive; bto_t lies outside that
// run and is named separately. An enumerator inserted into the run would count as a product.
bool isProductOp(tBinaryTensorOp op) { return (op >= bto_Times && op <= bto_Dot) || op == bto_t; }
// Likewise a range, bto_Plus to bto_MinusG. Pruning and term collection both branch on these two
// tests.
bool isSumOp(tBinaryTensorOp op) { return op >= bto_Plus && op <= bto_MinusG; }

// Prunes source into out (a fresh node); true when the subtree vanishes (out is then unused).
bool pruneInto(const PhyOperatorTreeNode& source, const std::vector<opArgTypeT>& dropTypes,
               PhyOperatorTreeNode& out) {
  // A leaf vanishes exactly when its type is among the dropped ones; otherwise it is copied,
  // because the source has to stay intact.
  if (source.isLeaf()) {
    if (std::find(dropTypes.begin(), dropTypes.end(), source.op.tT) != dropTypes.end())
      return true;
    copyOperatorTree(out, source);
    return false;
  }
  if (!source.right) {
    auto child = std::make_unique<PhyOperatorTreeNode>();
    if (pruneInto(*source.left, dropTypes, *child)) {
      // Operations in this enumerator range give zero for a zero operand, so the whole unary node
      // vanishes with its child. Outside the range no such rule is assumed.
      if (source.uT.kind >= mo_L1 && source.uT.kind <= mo_Scale) return true;
      QB_FATAL("unknown unary operator tT\n");
    }
    out.op = source.op;
    out.uT = source.uT;
    out.bT = source.bT;
    out.left = std::move(child);
    return false;
  }
  auto left = std::make_unique<PhyOperatorTreeNode>();
  auto right = std::make_unique<PhyOperatorTreeNode>();
  const bool leftZero = pruneInto(*source.left, dropTypes, *left);
  const bool rightZero = pruneInto(*source.right, dropTypes, *right);
  const tBinaryTensorOp bT = source.bT;
  if (leftZero && rightZero) return true;
  if (rightZero) {
    // A product with a vanished factor vanishes. For A * D + B with D dropped, the product reports
    // zero and the sum above it reduces to B.
    if (isProductOp(bT)) return true;
    if (!isSumOp(bT)) QB_FATAL("invalid binary operator bT\n");
    // x + 0 and x - 0 are both x, so the left subtree takes the place of this node and the
    // operator disappears.
    out = std::move(*left);
    return false;
  }
  if (leftZero) {
    if (isProductOp(bT)) return true;
    if (bT == bto_Plus || bT == bto_PlusG) {
      out = std::move(*right);
      return false;
    }
    if (bT == bto_Minus || bT == bto_MinusG) {
      // 0 - y has to keep its sign: A - B with A dropped becomes a unary negation with B as its
      // child. The right child stays null, which is what marks the node as unary.
      out.uT = UnaryTensorOp{mo_Negate, 0, 0.0};
      out.left = std::move(right);
      return false;
    }
    QB_FATAL("invalid binary operator bT\n");
  }
  out.op = source.op;
  out.uT = source.uT;
  out.bT = bT;
  out.left = std::move(left);
  out.right = std::move(right);
  return false;
}

} // namespace

// Gives the simplified tree in target and tells through isZero whether nothing remained.
void pruneOperatorTree(const PhyOperatorTreeNode& source, bool& isZero,
                       const std::vector<opArgTypeT>& dropTypes, PhyOperatorTreeNode& target) {
  // Pruned into a separate tree first: target may be source.
  PhyOperatorTreeNode pruned;
  isZero = pruneInto(source, dropTypes, pruned);
  if (isZero) {
    // A vanished tree still yields a valid node: a single oat_N leaf, for which collectFormTerms
    // returns four empty lists.
    pruned = PhyOperatorTreeNode();
    clearOperatorNode(pruned);
  }
  target = std::move(pruned);
}

// ---------------------------------------------------------------------------------------------------
// Request lists.

bool operator==(const FormTermRequest& a, const FormTermRequest& b) {
  return a.pfc == b.pfc && a.pfcStar == b.pfcStar && a.needsStar == b.needsStar &&
         a.e_Index == b.e_Index && a.isConstant == b.isConstant &&
         a.contracting == b.contracting;
}

std::vector<FormTermRequest> unionFormTermLists(const std::vector<FormTermRequest>& a,
                                                const std::vector<FormTermRequest>& b) {
  // The longer list is kept as it stands and the other's new entries follow it, so the order
  // depends on the lengths: {p, q} with {q, r, s} gives {q, r, s, p}. At equal length the first
  // list leads.
  const bool aLonger = a.size() >= b.size();
  const std::vector<FormTermRequest>& longer = aLonger ? a : b;
  const std::vector<FormTermRequest>& shorter = aLonger ? b : a;
  std::vector<FormTermRequest> result = longer;
  for (const FormTermRequest& entry : shorter)
    if (std::find(result.begin(), result.end(), entry) == result.end()) result.push_back(entry);
  return result;
}

// Product rule for one form: the result consists of Z1 L2 and L1 Z2, where Z are the zero-form
// terms and L the terms of that form in each factor. A list's fields count only if its partner is
// not empty, since otherwise the pair does not exist. Repeated fields are not removed.
std::vector<FormTermRequest> mergeProductTermLists(const std::vector<FormTermRequest>& Z1,
                                                   const std::vector<FormTermRequest>& L1,
                                                   const std::vector<FormTermRequest>& Z2,
                                                   const std::vector<FormTermRequest>& L2) {
  std::vector<FormTermRequest> result;
  auto appendFields = [&result](const std::vector<FormTermRequest>& list) {
    for (const FormTermRequest& entry : list)
      if (!entry.isConstant) result.push_back(entry);
  };
  if (!Z2.empty()) appendFields(L1);
  if (!Z1.empty()) appendFields(L2);
  if (!L2.empty()) appendFields(Z1);
  if (!L1.empty()) appendFields(Z2);
  // The product exists but reads no field, for example a constant times a constant sdx term. One
  // constant entry records that the form is present, as an empty list would mean that it is
  // absent.
  if (result.empty() && Z1.size() * L2.size() + Z2.size() * L1.size() > 0) {
    FormTermRequest constant;
    constant.isConstant = true;
    result.push_back(constant);
  }
  return result;
}

// Returns, per form, what the tree reads; an empty list means that the tree has no part of that
// form. The four lists must be distinct objects, as each is cleared and filled on its own.
void collectFormTerms(const PhyOperatorTreeNode& tree, std::vector<FormTermRequest>& zeroForms,
                      std::vector<FormTermRequest>& sdxTerms,
                      std::vector<FormTermRequest>& sdtTerms,
                      std::vector<FormTermRequest>& omegaForms) {
  zeroForms.clear();
  sdxTerms.clear();
  sdtTerms.clear();
  omegaForms.clear();
  if (tree.isLeaf()) {
    const PhyOperator& leaf = tree.op;
    FormTermRequest constant;
    constant.isConstant = true;
    switch (leaf.tT) {
    // A zero leaf leaves all four lists empty, so any product with it comes out empty too.
    case oat_N: return;
    case oat_I:
    case oat_x:
    case oat_t: zeroForms.push_back(constant); return;
    case oat_sdx: sdxTerms.push_back(constant); return;
    case oat_sdt: sdtTerms.push_back(constant); return;
    case oat_Om: omegaForms.push_back(constant); return;
    case oat_PF:
    case oat_SMF:
    case oat_SMFI:
    case oat_EMF:
    case oat_EMS:
    case oat_SMEI: {
      FormTermRequest entry;
      entry.pfc = leaf.pfc;
      entry.pfcStar = leaf.pfcStar;
      entry.needsStar = leaf.tT == oat_SMF || leaf.tT == oat_SMFI || leaf.tT == oat_EMS ||
                        leaf.tT == oat_SMEI;
      entry.needsExact = leaf.tT == oat_EMF || leaf.tT == oat_EMS || leaf.tT == oat_SMEI;
      // The side index travels with the request, so the same field on two different sides stays
      // two entries in a union.
      entry.e_Index = leaf.index;
      zeroForms.push_back(entry);
      return;
    }
    }
    console() << "tT\t" << static_cast<int>(leaf.tT) << std::endl;
    QB_FATAL("invalid tT\n");
  }
  if (!tree.right) {
    // A unary operation leaves the form of its operand unchanged, so the child's lists are the
    // node's lists.
    collectFormTerms(*tree.left, zeroForms, sdxTerms, sdtTerms, omegaForms);
    return;
  }
  std::vector<FormTermRequest> Z1, X1, T1, O1, Z2, X2, T2, O2;
  collectFormTerms(*tree.left, Z1, X1, T1, O1);
  collectFormTerms(*tree.right, Z2, X2, T2, O2);
  if (isSumOp(tree.bT)) {
    // Terms of a sum are joined form by form, without mixing between forms.
    zeroForms = unionFormTermLists(Z1, Z2);
    sdxTerms = unionFormTermLists(X1, X2);
    sdtTerms = unionFormTermLists(T1, T2);
    omegaForms = unionFormTermLists(O1, O2);
    return;
  }
  if (isProductOp(tree.bT)) {
    // A product has a zero-form part only if both factors have one; otherwise the list stays empty
    // from the clearing above. A field f times an sdx leaf shows the rule: the second factor has
    // no zero form, so zeroForms is empty and sdxTerms becomes {f}.
    if (!Z1.empty() && !Z2.empty()) zeroForms = unionFormTermLists(Z1, Z2);
    sdxTerms = mergeProductTermLists(Z1, X1, Z2, X2);
    sdtTerms = mergeProductTermLists(Z1, T1, Z2, T2);
    omegaForms = mergeProductTermLists(Z1, O1, Z2, O2);
    return;
  }
  console() << static_cast<int>(tree.bT) << '\t';
  // The symbol is printed only for a code within the enumeration; the number printed before it
  // serves the rest.
  if (tree.bT >= 0 && tree.bT < tBinaryTensorOp_SIZE) console() << tree.bT;
  console() << std::endl;
  QB_FATAL("invalid bT\n");
}

// ---------------------------------------------------------------------------------------------------
// Leaf walks.

void setOperatorLeafFrame(PhyOperatorTreeNode& tree, int frame) {
  forEachOperatorLeaf(tree, [frame](PhyOperatorTreeNode& leaf) { leaf.op.frame = frame; });
}

void setDerivedLeafComponent(PhyDerivedTreeNode& tree, int C) {
  forEachOperatorLeaf(tree, [C](PhyDerivedTreeNode& leaf) { leaf.op.C = C; });
}

// Gives a default field to leaves read without one; a leaf that names its field keeps it. The
// leaf's type is not looked at, so leaves that read no field are filled as well.
void setLeafFieldIfUnset(PhyOperatorTreeNode& tree, phyF field) {
  forEachOperatorLeaf(tree, [field](PhyOperatorTreeNode& leaf) {
    PhyOperator& op = leaf.op;
    if (static_cast<int>(op.pfc.phyF) != 0) return;
    // All three keys change together, which keeps the star and exact keys on the same field as
    // pfc; their component types stay as derived.
    op.pfc.phyF = field;
    op.pfcStar.phyF = field;
    op.pfcExact.phyF = field;
  });
}

} // namespace qb
