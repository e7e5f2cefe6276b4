/*
 * Turns the text description of the post-solution terms into evaluation records and resolves the
 * error tolerances attached to them. readPostSolutionFile comes first: it sizes the per-term,
 * per-field lists, parses the expressions, derives the facet variants and checks the references
 * between terms. readHpConfig then lays tolerance settings over those lists, passes evaluation
 * levels down to referenced terms and gathers the norm data of the adaptive terms. The lists for
 * expressions, tolerances and normalizers share the index [term][field], so they must keep the
 * same shape. setTolerance and collectAdaptiveTolerances work on the tolerances that result, and
 * the print functions and output operators dump the state.
 */
#include "physics/error/phypostsolution.h"

#include <iostream>
#include <limits>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "tensor/phytensor_trees.h"

namespace qb {

namespace {

// A positional word of the post-solution file; the end of the input stops naming what was due.
std::string plainWord(std::istream& in, const std::string& what) {
  std::string word;
  if (!(in >> word)) QB_FATAL("end of input while reading " + what + "\n");
  return word;
}

// Splits the two ways of failing: a missing word is reported with the text in `what`, while a word
// that does not convert is left to valueOfTokenOrFatal.
template <typename T>
T plainValue(std::istream& in, const std::string& what) {
  return valueOfTokenOrFatal<T>(plainWord(in, what));
}

// The count is checked before it is returned because callers size vectors with it; a negative
// number cast to size_t would become a huge allocation. Zero is accepted and gives an empty list.
int plainCount(std::istream& in, const std::string& what) {
  const int n = plainValue<int>(in, what);
  if (n < 0) QB_FATAL(what + " is negative: " + std::to_string(n) + "\n");
  checkInputCount(n, what, "entries");
  return n;
}

// Unknown words of a block are skipped with a note; its opening "{" silently.
KeywordBlock& skipWithNote(KeywordBlock& block) {
  // The name is captured by value, since the handler is stored in the block and runs during the
  // later read, after this function's local is gone.
  const std::string name = block.name();
  return block.otherWords([name](std::istream& in, const std::string& word) {
    if (word == "{") return;
    std::cerr << name << ": skipping unknown word " << word << inputPlace(in) << "\n";
  });
}

void setDerivedLeaf(PhyDerivedTreeNode& node, int number, phyCell_t kind, bool initial) {
  node.op = PhyDerivedLeaf{};
  node.op.D = dppt_facet;
  node.op.F = kind;
  node.op.I = initial;
  node.op.NI = initial;
  node.op.number = number;
  node.op.isIntegral = true;
  node.op.C = 0;
  node.op.op = mo_Iden;
}

// tree := tree + addend, tree keeping what it was as its left operand.
void appendSum(PhyDerivedTreeNode& tree, std::unique_ptr<PhyDerivedTreeNode> addend) {
  // The move takes the children but leaves op, uT and bT behind in tree, so the node is reset
  // before it becomes the new root. The addend must not be part of tree.
  auto left = std::make_unique<PhyDerivedTreeNode>(std::move(tree));
  tree = PhyDerivedTreeNode{};
  tree.left = std::move(left);
  tree.right = std::move(addend);
  tree.bT = bto_Plus;
}

// The sum over the indices m of (inflow facets of m + boundary facets of m), left-associated.
void buildSimpleTree(PhyDerivedTreeNode& tree, const std::vector<int>& indices) {
  // For the indices 3 and 5 the result is ((inflow 3 + boundary 3) + inflow 5) + boundary 5: two
  // leaves per index, a repeated index counting again. An empty list would leave tree untouched;
  // the reader of the Simple form rules that out by demanding a size of at least 1.
  bool first = true;
  for (int m : indices) {
    for (int part = 0; part < 2; ++part) {
      auto leaf = std::make_unique<PhyDerivedTreeNode>();
      if (part == 0)
        setDerivedLeaf(*leaf, m, inflowT, true);
      else
        setDerivedLeaf(*leaf, m, boundaryT, false);
      // The first leaf replaces whatever the tree held, so no default leaf ends up as an operand
      // of the sum.
      if (first) {
        tree = std::move(*leaf);
        first = false;
      } else {
        appendSum(tree, std::move(leaf));
      }
    }
  }
}

// The size goes out ahead of the entries, so an empty list still leaves a visible "sz 0".
template <class T>
void writeSized(std::ostream& out, const std::vector<T>& list) {
  out << "\nsz\t" << list.size();
  for (const T& item : list) out << "\n" << item;
}

// Writes the outer size and then each inner list with its own size, which keeps rows of different
// length apart.
template <class T>
void writeSized2(std::ostream& out, const std::vector<std::vector<T>>& list) {
  out << "\nsz\t" << list.size();
  for (const auto& inner : list) writeSized(out, inner);
  out << "\n";
}

// The derived leaves of tree must name existing terms and fields; in the expression of derived term
// `self` a derived leaf must name an earlier one (self < 0: no such limit).
void checkDerivedLeaves(const PhyDerivedTreeNode& tree, int nInt, int nDer, int nFields,
                        const std::string& owner, int self) {
  forEachOperatorLeaf(tree, [&](const PhyDerivedTreeNode& leaf) {
    const PhyDerivedLeaf& op = leaf.op;
    // Derived term 2 may therefore use derived terms 0 and 1 but not itself, and derived term 0
    // may use none. This rules out cycles and is the order that raiseReferencedLevels relies on.
    // Integral terms are limited by their number alone.
    const int limit = op.isIntegral ? nInt : (self >= 0 ? self : nDer);
    const std::string kind = op.isIntegral ? "integral" : "derived";
    if (op.number < 0 || op.number >= limit)
      QB_FATAL(owner + " refers to " + kind + " term " + std::to_string(op.number) +
               (op.isIntegral || self < 0 ? ", which does not exist\n"
                                          : ", which is not an earlier derived term\n"));
    if (op.C < 0 || op.C >= nFields)
      QB_FATAL(owner + " refers to field " + std::to_string(op.C) + " of " + kind + " term " +
               std::to_string(op.number) + ", which has " + std::to_string(nFields) +
               " fields\n");
  });
}

}  // namespace

// ---- PhyErrorTol ----

void PhyErrorTol::setTarget(double target) {
  // The target must be stored before the factors are scaled, because scaleFactors reads T.
  T = target;
  scaleFactors();
}

// Computes the absolute factors from the relative ones: T = 0.01 and relF = 0.8 give F = 0.008. As
// relF itself is never changed here, repeated calls with new targets do not accumulate. A relF of
// zero or below leaves its F as it is.
void PhyErrorTol::scaleFactors() {
  for (int k = 0; k < 2; ++k)
    if (relF[k] > 0.0) F[k] = T * relF[k];
}

// Goes back from the absolute factor to the relative one: F = 0.008 with T = 0.01 gives 0.8. A
// zero target would mean a division by zero, so relF is returned instead. If neither form is
// positive, F is handed back unscaled.
double PhyErrorTol::factor(int k) const {
  if (F[k] <= 0.0 && relF[k] <= 0.0) return F[k];
  if (T != 0.0) return F[k] / T;
  return relF[k];
}

// Keys that are absent keep the value tol already had; readToleranceBlocks uses this to lay a
// block over earlier settings.
std::istream& operator>>(std::istream& in, PhyErrorTol& tol) {
  KeywordBlock block("tolerance block");
  block.words(BlockTokens::Plain).values(BlockValues::Plain).opening(BlockOpen::Consumed);
  skipWithNote(block)
      .streamKey("eT", tol.eT)
      .streamKey("Nm", tol.Nm)
      .key("T", tol.T)
      .key("F", KeywordBlock::Handler([&tol](std::istream& s) {
             // The two numbers are relative factors and go into F only provisionally; scaleFactors
             // later multiplies them by T. Deferring the product makes the order of T and F within
             // the block irrelevant.
             for (int k = 0; k < 2; ++k) {
               tol.F[k] = plainValue<double>(s, "the factors F of the tolerance block");
               tol.relF[k] = tol.F[k];
             }
           }));
  block.read(in);
  return in;
}

// Writes F as it stands, which is the absolute form once scaleFactors has run; relF is not shown.
std::ostream& operator<<(std::ostream& out, const PhyErrorTol& tol) {
  return out << "{ eT " << static_cast<int>(tol.eT) << " Nm " << tol.Nm << " T " << tol.T
             << " F " << tol.F[0] << " " << tol.F[1] << " }";
}

// ---- PhyErrorParFixed ----

std::istream& operator>>(std::istream& in, PhyErrorParFixed& par) {
  KeywordBlock block("named parameter block");
  block.words(BlockTokens::Plain).values(BlockValues::Plain).opening(BlockOpen::Consumed);
  skipWithNote(block).key("name", par.name).key("a", par.a).key("b", par.b).key("bMin", par.bMin);
  block.read(in);
  return in;
}

// ---- PhyErrorNormalizer ----

PhyErrorNormalizer::PhyErrorNormalizer(const PhyErrorNormalizer& other)
    : simpleIndices(other.simpleIndices),
      norm(other.norm),
      power_dFactorBN(other.power_dFactorBN),
      power_constantBN(other.power_constantBN),
      flgSize(other.flgSize) {
  // The tree owns its nodes through unique_ptr and cannot be copied member by member. It is
  // default-constructed at this point, which is the fresh target copyDerivedTree asks for.
  copyDerivedTree(tree, other.tree);
}

PhyErrorNormalizer& PhyErrorNormalizer::operator=(const PhyErrorNormalizer& other) {
  if (this != &other) {
    // Copying through the constructor gives copyDerivedTree a fresh target, and *this stays intact
    // until the copy is complete. The assignment from the moved copy has to pick a move
    // assignment; falling back to this operator would recurse without end.
    PhyErrorNormalizer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Accepts the normalizer tree in two forms, a Simple index list or a Direct bracket expression.
// flgSize records which one was used: the number of indices for Simple, 0 for Direct. readHpConfig
// writes -1 there when it withdraws a normalizer.
std::istream& operator>>(std::istream& in, PhyErrorNormalizer& normalizer) {
  static const char* const kSimpleFormat =
      "wrong format: correct format is: Simple   size   : (n)     nNumbers\n";
  // Expects "size : n" and then n indices, so "size : 2 3 5" yields the indices 3 and 5. The colon
  // must be a word of its own, as the input is split at white space.
  const auto readSimple = [&normalizer](std::istream& s) {
    std::string word = plainWord(s, "the size of the Simple normalizer");
    if (word != "size" && word != "Size") QB_FATAL(kSimpleFormat);
    normalizer.flgSize = plainValue<int>(s, "the size of the Simple normalizer");
    word = plainWord(s, "the size of the Simple normalizer");
    if (word != ":") QB_FATAL(kSimpleFormat);
    // The size is tested before the index list is allocated, and at least one index is needed for
    // buildSimpleTree to produce a tree.
    const int n = normalizer.flgSize;
    if (n < 1) QB_FATAL("size should be > 0\n");
    checkInputCount(n, "the Simple normalizer", "indices");
    normalizer.simpleIndices.assign(static_cast<size_t>(n), 0);
    for (int& index : normalizer.simpleIndices)
      index = plainValue<int>(s, "the indices of the Simple normalizer");
    buildSimpleTree(normalizer.tree, normalizer.simpleIndices);
  };
  const auto readDirect = [&normalizer](std::istream& s) {
    // A Direct expression after a Simple list would silently replace the tree while simpleIndices
    // still described the old one, so this combination stops the run.
    if (normalizer.flgSize > 0)
      QB_FATAL(" dat.flgSize > 0, data read with simple method before\n");
    normalizer.flgSize = 0;
    // The expression parser expects a node without children, so anything from an earlier Direct
    // key is dropped first.
    normalizer.tree = PhyDerivedTreeNode{};
    s >> normalizer.tree;
  };
  KeywordBlock block("errorNormalizer");
  block.words(BlockTokens::Commented)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Read, BlockFailure("errorNormalizer not start with {"));
  skipWithNote(block)
      .key("Simple", KeywordBlock::Handler(readSimple))
      .alias("simple")
      .key("Direct", KeywordBlock::Handler(readDirect))
      .alias("direct")
      .streamKey("Norm", normalizer.norm)
      .alias("norm")
      .key("power_dFactorBN", normalizer.power_dFactorBN)
      .alias("Power_dFactorBN")
      .key("power_constantBN", normalizer.power_constantBN);
  block.read(in);
  return in;
}

// ---- PhyOpsRecord ----

PhyOpsRecord::PhyOpsRecord(const PhyOpsRecord& other)
    : opers(other.opers.size()), interiorEval(other.interiorEval), facetEval(other.facetEval) {
  // The constructor sized opers with default nodes, which gives each copyOperatorTree call a fresh
  // target. Interior and facet trees are separate copies, not references into opers, so they are
  // copied in their own right.
  for (size_t i = 0; i < opers.size(); ++i) copyOperatorTree(opers[i], other.opers[i]);
  copyOperatorTree(interior, other.interior);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < kFacetKinds; ++k) copyOperatorTree(facetOps[c][k], other.facetOps[c][k]);
}

// Works like the assignment of PhyErrorNormalizer: a full copy is built first and then moved in,
// so the deep copies start from fresh nodes and self-assignment does nothing.
PhyOpsRecord& PhyOpsRecord::operator=(const PhyOpsRecord& other) {
  if (this != &other) {
    PhyOpsRecord copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Leaves that already name a field keep it. The expressions in opers are updated along with the
// trees derived from them, so a printed record shows the same fields in both.
void PhyOpsRecord::setDefaultField(phyF field) {
  for (PhyOperatorTreeNode& tree : opers) setLeafFieldIfUnset(tree, field);
  setLeafFieldIfUnset(interior, field);
  for (auto& row : facetOps)
    for (PhyOperatorTreeNode& tree : row) setLeafFieldIfUnset(tree, field);
}

// Reads a list of expressions and then indices that say which one serves the interior and each
// facet kind. Labels are consumed by position and their text is ignored. The evaluation flags are
// raised for the parts that have an expression but not lowered for the others, so the record
// should be freshly constructed.
std::istream& operator>>(std::istream& in, PhyOpsRecord& record) {
  plainWord(in, "the expression count of the operator record");
  const int nOper = plainCount(in, "the expression count of the operator record");
  record.opers.clear();
  record.opers.resize(static_cast<size_t>(nOper));
  for (PhyOperatorTreeNode& expression : record.opers) {
    // Two words stand before each expression, matching the "opers" label and running number that
    // print writes. Expressions are numbered by position, not by that number.
    plainWord(in, "an expression of the operator record");
    plainWord(in, "an expression of the operator record");
    in >> expression;
  }
  // Returns -1 for "no expression". With three expressions the accepted values are -1, 0, 1 and 2;
  // anything else stops the run before it can index opers.
  const auto readIndex = [&in, nOper](const std::string& what) {
    plainWord(in, what);
    const int index = plainValue<int>(in, what);
    if (index < -1 || index >= nOper)
      QB_FATAL(what + " " + std::to_string(index) + " names no expression of the " +
               std::to_string(nOper) + " of the operator record\n");
    return index;
  };
  const int interiorIndex = readIndex("the interior index");
  if (interiorIndex >= 0) {
    record.interiorEval = 1;
    record.interior = PhyOperatorTreeNode{};
    // Each user of an expression gets its own deep copy. Several facet kinds can name the same
    // index, and the pruning and leaf changes below must not reach the others.
    copyOperatorTree(record.interior, record.opers[static_cast<size_t>(interiorIndex)]);
  }
  plainWord(in, "the facet indices of the operator record");
  for (int kind = inflowT; kind <= boundaryT; ++kind) {
    const int index = readIndex("the facet index");
    if (index >= 0) {
      record.facetEval[0][kind] = 1;
      record.facetOps[0][kind] = PhyOperatorTreeNode{};
      copyOperatorTree(record.facetOps[0][kind], record.opers[static_cast<size_t>(index)]);
    }
  }
  // Row 0 holds the expressions as read, row 1 those for vertical facets. The flags are copied
  // first and then cleared where the vertical variant turns out to be zero.
  record.facetEval[1] = record.facetEval[0];
  // Vertical facets: their normal has no time component.
  for (int kind : {interiorT, boundaryT}) {
    if (!record.facetEval[0][kind]) continue;
    bool isZero = false;
    // A sum of an sdx part and an sdt part keeps the sdx part, while a product with an sdt factor
    // vanishes as a whole. If nothing is left, the flag is cleared so that the zero expression is
    // not evaluated.
    pruneOperatorTree(record.facetOps[0][kind], isZero, {oat_sdt, oat_N}, record.facetOps[1][kind]);
    if (isZero) record.facetEval[1][kind] = 0;
  }
  // Outflow facets see no star values of the neighbour and the source side's own field.
  if (record.facetEval[0][outflowT]) {
    bool isZero = false;
    // Source and target are the same tree, which pruneOperatorTree permits. The outflow expression
    // in row 0 is overwritten, while its unpruned form remains in opers.
    pruneOperatorTree(record.facetOps[0][outflowT], isZero, {oat_SMF, oat_SMFI, oat_N},
                      record.facetOps[0][outflowT]);
    for (int c = 0; c < 2; ++c) {
      replaceStarCompTLeaves(record.facetOps[c][outflowT]);
      renameEMSLeaves(record.facetOps[c][outflowT]);
    }
    if (isZero) {
      record.facetEval[0][outflowT] = 0;
      record.facetEval[1][outflowT] = 0;
    }
  }
  return in;
}

// Prints an expression only where its flag is nonzero, since an unused tree is just a default or
// zero leaf. The Ivert labels tell the rows apart: "!=0" is row 0 and "==0" is row 1, the vertical
// facets.
void PhyOpsRecord::print(std::ostream& out) const {
  out << "nOper\t" << opers.size() << "\n";
  for (size_t i = 0; i < opers.size(); ++i) out << "opers\t" << i << "\n" << opers[i] << "\n";
  out << "interiorEval\t" << interiorEval << "\n";
  if (interiorEval) out << "interior\n" << interior << "\n";
  out << "facets\n";
  for (int kind = inflowT; kind <= boundaryT; ++kind) {
    out << "facet\t" << static_cast<phyCell_t>(kind) << "\n";
    out << "facetEval[0]\t" << facetEval[0][kind] << "\n";
    if (facetEval[0][kind]) out << "facetErrforIvert!=0\n" << facetOps[0][kind] << "\n";
    // Row 1 is shown for the two kinds whose vertical variant is derived by pruning when the
    // record is read.
    if (kind == interiorT || kind == boundaryT) {
      out << "facetEval[1]\t" << facetEval[1][kind] << "\n";
      if (facetEval[1][kind]) out << "facetErrforIvert==0\n" << facetOps[1][kind] << "\n";
    }
  }
}

// ---- PhyPostSolutionConfig ----

void PhyPostSolutionConfig::readPostSolutionFile(std::istream& in, int frameInterior,
                                                 const std::array<int, kFacetKinds>& framesPerKind,
                                                 bool perField,
                                                 const std::vector<phyF>& fieldList) {
  // The file is positional: labels are read and dropped, so their wording is free but their number
  // is not. One word too many or too few shifts everything that follows.
  readValueOrFatal<std::string>(in);
  nPostSolTermsIntegrals = plainCount(in, "the number of integral terms");
  plainWord(in, "the number of derived terms");
  nPostSolTermsDerived = plainCount(in, "the number of derived terms");
  nPostSolTermsTotal = nPostSolTermsIntegrals + nPostSolTermsDerived;

  if (perField && fieldList.empty())
    QB_FATAL("terms per field are asked for, but the field list is empty\n");
  // B is the number of records kept per term. With perField and three fields each term gets three;
  // otherwise it gets one.
  const int B = perField ? static_cast<int>(fieldList.size()) : 1;
  const size_t nInt = static_cast<size_t>(nPostSolTermsIntegrals);
  const size_t nDer = static_cast<size_t>(nPostSolTermsDerived);
  const size_t nB = static_cast<size_t>(B);

  errorParFixedsInt.assign(nInt, PhyErrorParFixed{});
  statRequestsInt.assign(nInt, {});
  // Clearing before the resize matters when a file is read again: resize alone would keep old
  // trees and raised flags, while the parsers and tree copies need fresh objects.
  normalizersInt.clear();
  phyOpsInt.clear();
  normalizersInt.resize(nInt);
  phyOpsInt.resize(nInt);
  errorVarInt.assign(nInt, std::vector<PhyErrorTol>(nB));
  for (size_t c = 0; c < nInt; ++c) {
    normalizersInt[c].resize(nB);
    phyOpsInt[c].resize(nB);
  }

  // Reads the part that integral and derived terms have in common. It ends by consuming the label
  // before the normalizer, so the caller must read the normalizer block next.
  const auto readNamesAndStats = [&in](PhyErrorParFixed& names, std::vector<StatRequest>& stats) {
    plainWord(in, "the named parameters of a term");
    plainWord(in, "the named parameters of a term");
    in >> names;
    plainWord(in, "the statistics request count of a term");
    const int n = plainCount(in, "the statistics request count of a term");
    plainWord(in, "the statistics requests of a term");
    stats.assign(static_cast<size_t>(n), StatRequest{});
    for (StatRequest& request : stats) in >> request;
    plainWord(in, "the errorNormalizer of a term");
  };

  for (size_t c = 0; c < nInt; ++c) {
    readNamesAndStats(errorParFixedsInt[c], statRequestsInt[c]);
    in >> normalizersInt[c][0];
    PhyOpsRecord& record = phyOpsInt[c][0];
    in >> record;
    // Frames are set on the interior and facet trees, not on the expressions in opers. Doing it
    // before the per-field copies are made lets these inherit the frame.
    setOperatorLeafFrame(record.interior, frameInterior);
    for (int kind = 0; kind < kFacetKinds; ++kind)
      for (int cls = 0; cls < 2; ++cls)
        setOperatorLeafFrame(record.facetOps[cls][kind], framesPerKind[kind]);
  }
  if (perField) {
    nFieldsForTerm = B;
    // Copy first: field 0's record must still be without fields when it is copied.
    for (size_t c = 0; c < nInt; ++c) {
      for (size_t k = 1; k < nB; ++k) phyOpsInt[c][k] = phyOpsInt[c][0];
      for (size_t k = 0; k < nB; ++k) phyOpsInt[c][k].setDefaultField(fieldList[k]);
    }
  } else {
    nFieldsForTerm = 1;
  }

  plainWord(in, "the derived terms");
  postSolNamesDerived.assign(nDer, PhyErrorParFixed{});
  statRequestsDerived.assign(nDer, {});
  normalizersDerived.clear();
  phyOpsDerived.clear();
  normalizersDerived.resize(nDer);
  phyOpsDerived.resize(nDer);
  errorVarDerived.assign(nDer, std::vector<PhyErrorTol>(nB));
  for (size_t i = 0; i < nDer; ++i) {
    normalizersDerived[i].resize(nB);
    phyOpsDerived[i].resize(nB);
    readNamesAndStats(postSolNamesDerived[i], statRequestsDerived[i]);
    in >> normalizersDerived[i][0];
    in >> phyOpsDerived[i][0];
    // The further fields start as exact copies, so the field index of their leaves still has to be
    // set below. The targets are fresh from the resize, as copyDerivedTree requires.
    for (size_t j = 1; j < nB; ++j) copyDerivedTree(phyOpsDerived[i][j], phyOpsDerived[i][0]);
  }

  if (perField) {
    // A normalizer given for field 0 serves every field, with the field's own component.
    const auto spreadNormalizers = [nB](std::vector<PhyErrorNormalizer>& perFieldList) {
      // An unset normalizer is not spread, and the records of the other fields stay at their
      // defaults.
      if (!perFieldList[0].isSet()) return;
      for (size_t j = 1; j < nB; ++j) {
        perFieldList[j] = perFieldList[0];
        setDerivedLeafComponent(perFieldList[j].tree, static_cast<int>(j));
      }
    };
    // Entry j reads component j of the terms it refers to, whatever index the file gave. Entry 0
    // keeps the index from the file.
    for (size_t i = 0; i < nDer; ++i)
      for (size_t j = 1; j < nB; ++j)
        setDerivedLeafComponent(phyOpsDerived[i][j], static_cast<int>(j));
    for (auto& list : normalizersInt) spreadNormalizers(list);
    for (auto& list : normalizersDerived) spreadNormalizers(list);
  }

  // The physics core evaluates what the terms refer to; every reference must exist.
  const int nI = nPostSolTermsIntegrals;
  const int nD = nPostSolTermsDerived;
  // The checks run last because they need the final term counts, nFieldsForTerm and the component
  // indices written by the spreading above.
  const auto checkNormalizers = [&](const std::vector<std::vector<PhyErrorNormalizer>>& lists,
                                    const std::string& kind) {
    for (size_t t = 0; t < lists.size(); ++t)
      for (size_t j = 0; j < lists[t].size(); ++j) {
        const PhyErrorNormalizer& normalizer = lists[t][j];
        if (!normalizer.isSet()) continue;
        const std::string owner =
            "the errorNormalizer of " + kind + " term " + std::to_string(t);
        for (int m : normalizer.simpleIndices)
          if (m < 0 || m >= nI)
            QB_FATAL(owner + " names integral term " + std::to_string(m) +
                     ", which does not exist\n");
        // Passing -1 lifts the ordering limit: a normalizer may refer to a derived term that comes
        // after its owner, unlike the expression of a derived term.
        checkDerivedLeaves(normalizer.tree, nI, nD, nFieldsForTerm, owner, -1);
      }
  };
  checkNormalizers(normalizersInt, "integral");
  checkNormalizers(normalizersDerived, "derived");
  // The copies for each field are checked too, since their component indices differ from those in
  // the file.
  for (size_t i = 0; i < nDer; ++i)
    for (const PhyDerivedTreeNode& tree : phyOpsDerived[i])
      checkDerivedLeaves(tree, nI, nD, nFieldsForTerm,
                         "the expression of derived term " + std::to_string(i),
                         static_cast<int>(i));
}

// A dump for reading by eye. Tolerances are looked up with the indices of the expression lists, so
// both must have the shape readPostSolutionFile gives them.
void PhyPostSolutionConfig::print(std::ostream& out) const {
  out << "nPostSolTermsIntegrals\t" << nPostSolTermsIntegrals << "\n";
  out << "nPostSolTermsTotal\t" << nPostSolTermsTotal << "\n";
  out << "nFieldsForTerm\t" << nFieldsForTerm << "\n";
  out << "interEvalMax\t" << interEvalMax << "\n";
  out << "allFacetEvalMax\t" << allFacetEvalMax << "\n";
  out << "evalMax\t" << evalMax << "\n";
  out << "facetEvalMax";
  for (int c = 0; c < 2; ++c) {
    out << "\nfacetEvalMax[" << c << "]\n";
    for (int kind = inflowT; kind <= boundaryT; ++kind) out << facetEvalMax[c][kind] << "\t";
  }
  out << "\n";
  out << "\nphyOpsInt\n" << "\n";
  for (size_t i = 0; i < phyOpsInt.size(); ++i) {
    out << "postProcessInt" << i << "\n";
    for (size_t j = 0; j < phyOpsInt[i].size(); ++j) {
      out << "field" << j << " of postProcessInt\t" << i << "errorTols ...\n"
          << errorVarInt[i][j] << "\nexpression\n\n";
      phyOpsInt[i][j].print(out);
      out << "\n\n";
    }
  }
  out << "nPostSolTermsDerived\t" << nPostSolTermsDerived << "\nphyOpsDerived\n" << "\n";
  for (size_t i = 0; i < phyOpsDerived.size(); ++i) {
    out << "postProcessInt" << i << "\tindex\t" << i;
    for (size_t j = 0; j < phyOpsDerived[i].size(); ++j) {
      out << "\n"
          << "field" << j << " of postProcessInt\t" << i << "\tindex\t" << i << "\n"
          << "errorTols ...\n"
          << errorVarDerived[i][j] << "\nexpression\n\n"
          << phyOpsDerived[i][j];
    }
    out << "\n";
  }
}

namespace {

// Lets a record's print take part in a chain of << calls. It holds a reference, so it should not
// outlive the output expression it is made in.
struct RecordPrint {
  const PhyOpsRecord& record;
};
std::ostream& operator<<(std::ostream& out, const RecordPrint& p) {
  p.record.print(out);
  return out;
}

void writeParList(std::ostream& out, const std::vector<PhyErrorParFixed>& list) {
  out << "\nsz\t" << list.size();
  for (const PhyErrorParFixed& par : list)
    out << "{\n"
        << "name\t" << par.name << "\n"
        << "a\t" << par.a << "\n"
        << "b\t" << par.b << "\n"
        << "bMin\t" << par.bMin << "\n";
  out << "\n";
}

}  // namespace

// A more compact dump in which lists are preceded by their sizes. Unlike print, it includes the
// parameter blocks and the hp options; normalizers and statistics requests are in neither.
std::ostream& operator<<(std::ostream& out, const PhyPostSolutionConfig& config) {
  out << "nPostSolTermsIntegrals\t" << config.nPostSolTermsIntegrals << "\n";
  out << "nPostSolTermsDerived\t" << config.nPostSolTermsDerived << "\n";
  out << "nPostSolTermsTotal\t" << config.nPostSolTermsTotal << "\n";
  out << "nFieldsForTerm\t" << config.nFieldsForTerm << "\n";
  out << "interEvalMax\t" << config.interEvalMax << "\n";
  out << "allFacetEvalMax\t" << config.allFacetEvalMax << "\n";
  out << "evalMax\t" << config.evalMax << "\n";
  out << "phyOpsInt\t";
  out << "\nsz\t" << config.phyOpsInt.size();
  for (const auto& inner : config.phyOpsInt) {
    out << "\nsz\t" << inner.size();
    for (const PhyOpsRecord& record : inner) out << "\n" << RecordPrint{record};
  }
  out << "\n";
  out << "errorVarInt\t";
  writeSized2(out, config.errorVarInt);
  out << "errorParFixedsInt\t";
  writeParList(out, config.errorParFixedsInt);
  out << "phyOpsDerived\t";
  writeSized2(out, config.phyOpsDerived);
  out << "errorVarDerived\t";
  writeSized2(out, config.errorVarDerived);
  out << "postSolNamesDerived\t";
  writeParList(out, config.postSolNamesDerived);
  out << "facetEvalMax\n";
  out << "\nsz\t" << config.facetEvalMax.size();
  for (const auto& row : config.facetEvalMax) {
    out << "\nsz\t" << row.size();
    for (int value : row) out << "\n" << value;
  }
  out << "\n";
  out << "hpConfig\n" << config.hpConfig;
  return out;
}

// ---- hp part ----

std::istream& operator>>(std::istream& in, PhyHpAdaptivityOptions& options) {
  // Maps values below 1 to kNoLimit, so 0 and -1 both mean unlimited while 5 stays 5. The handler
  // refers to the option passed in, which must stay alive until block.read has run.
  const auto limitOrNone = [](int& target) {
    return KeywordBlock::Handler([&target](std::istream& s) {
      const int value = plainValue<int>(s, "an hpAdaptivityOptions value");
      target = value < 1 ? PhyHpAdaptivityOptions::kNoLimit : value;
    });
  };
  // Any nonzero integer counts as true; the flag is written back as 1 or 0.
  const auto flag = [](bool& target) {
    return KeywordBlock::Handler([&target](std::istream& s) {
      target = plainValue<int>(s, "an hpAdaptivityOptions value") != 0;
    });
  };
  KeywordBlock block("hpAdaptivityOptions");
  block.words(BlockTokens::Typed)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Read, BlockFailure("hpAdaptivityOptions does not start with {"));
  skipWithNote(block)
      .key("maxNumErrors2Store", limitOrNone(options.maxNumErrors2Store))
      .key("decreaseP4coarsen_pAdaptive", flag(options.decreaseP4coarsen_pAdaptive))
      .key("changeExtrusionOrder", flag(options.changeExtrusionOrder))
      .key("maxExtrusionPolyOrder", limitOrNone(options.maxExtrusionPolyOrder))
      .streamKey("f2fErrorMergingOption", options.f2fErrorMergingOption)
      .streamKey("f2eErrorMergingOption", options.f2eErrorMergingOption)
      .streamKey("e2eErrorMergingOption", options.e2eErrorMergingOption)
      .streamKey("f2e_poly", options.f2e_poly)
      .streamKey("e2e_poly", options.e2e_poly)
      .streamKey("regularity_check", options.regularity_check)
      .streamKey("normalizationLevel", options.normalizationLevel)
      .key("f2e_poly_tol", options.f2e_poly_tol)
      .key("e2e_poly_tol", options.e2e_poly_tol);
  block.read(in);
  // Derived after the whole block is read, because either of the two keys can set it and they may
  // come in any order.
  options.usesLocalEstimatePoly =
      options.f2e_poly == fe2ep_pLocalEstimate || options.e2e_poly == fe2ep_pLocalEstimate;
  // Both values may come from free text, so the range 0 to 3 is enforced before other code
  // branches on them.
  if (options.f2e_poly < 0 || options.f2e_poly > 3) QB_FATAL("invalid \tdat.f2e_poly\n");
  if (options.e2e_poly < 0 || options.e2e_poly > 3) QB_FATAL("invalid \tdat.e2e_poly\n");
  return in;
}

std::ostream& operator<<(std::ostream& out, const PhyHpAdaptivityOptions& options) {
  // Reverses the mapping of the reader: kNoLimit is written as -1, which reads back as kNoLimit.
  const auto limit = [](int value) {
    return value == PhyHpAdaptivityOptions::kNoLimit ? -1 : value;
  };
  out << "{\t";
  out << "maxNumErrors2Store\t" << limit(options.maxNumErrors2Store) << "\n";
  out << "decreaseP4coarsen_pAdaptive\t" << (options.decreaseP4coarsen_pAdaptive ? 1 : 0) << "\n";
  out << "changeExtrusionOrder\t" << (options.changeExtrusionOrder ? 1 : 0) << "\n";
  out << "maxExtrusionPolyOrder\t" << limit(options.maxExtrusionPolyOrder) << "\n";
  out << "f2fErrorMergingOption\t" << options.f2fErrorMergingOption << "\n";
  out << "f2eErrorMergingOption\t" << options.f2eErrorMergingOption << "\n";
  out << "f2e_poly\t" << options.f2e_poly << "\n";
  out << "f2e_poly_tol\n" << options.f2e_poly_tol << "\n";
  out << "e2e_poly\t" << options.e2e_poly << "\n";
  out << "e2eErrorMergingOption\t" << options.e2eErrorMergingOption << "\n";
  out << "e2e_poly_tol\n" << options.e2e_poly_tol << "\n";
  out << "regularity_check\n" << options.regularity_check << "\n";
  out << "normalizationLevel\n" << options.normalizationLevel << "\n";
  out << "}\n";
  return out;
}

namespace {

// Visits term by term and, within a term, field by field. The lists of adaptive terms depend on
// this order.
template <class Visit>
void forEachTolerance(std::vector<std::vector<PhyErrorTol>>& lists, Visit&& visit) {
  for (auto& list : lists)
    for (PhyErrorTol& tol : list) visit(tol);
}

// The tolerance blocks of one term kind: a count, then per entry a term index, a tag ("D": one
// more block per further field) and the blocks.
void readToleranceBlocks(std::istream& in, std::vector<std::vector<PhyErrorTol>>& records,
                         int nFields, bool noneMode, const std::string& kind) {
  const int count = readValueOrFatal<int>(in);
  if (count < 0)
    QB_FATAL("the number of " + kind + " tolerance blocks is negative: " +
             std::to_string(count) + "\n");
  checkInputCount(count, "the " + kind + " tolerance blocks", "entries");
  for (int e = 0; e < count; ++e) {
    const int index = readValueOrFatal<int>(in);
    const std::string tag = readValueOrFatal<std::string>(in);
    // With three fields the tag "D" means three blocks in total, one per field. Any other tag
    // means a single block that serves all fields of the term.
    const int nMore = tag == "D" ? nFields - 1 : 0;
    // The blocks are still parsed, into a scratch record, so that the stream stands at the hp
    // options afterwards. The term index is not checked here because no record is touched.
    if (noneMode) {
      for (int j = 0; j <= nMore; ++j) {
        PhyErrorTol scratch;
        in >> scratch;
      }
      continue;
    }
    if (index < 0 || index >= static_cast<int>(records.size()))
      QB_FATAL("a tolerance block names " + kind + " term " + std::to_string(index) +
               ", which does not exist\n");
    std::vector<PhyErrorTol>& perField = records[static_cast<size_t>(index)];
    in >> perField[0];
    // The first block is laid over field 0 and the result is copied to the other fields. Further
    // blocks are then read on top, so a key missing from one of them keeps field 0's value.
    // perField has nFields entries, which bounds the second loop.
    for (size_t j = 1; j < perField.size(); ++j) perField[j] = perField[0];
    for (int j = 1; j <= nMore; ++j) in >> perField[static_cast<size_t>(j)];
  }
}

}  // namespace

// The input is a row of flag and value pairs, then the two sets of tolerance blocks, then the hp
// options. For the factors, norm and levels, flag 1 applies the value before the blocks, which can
// override it, and flag 2 applies it after them, so it wins. With flag 1 and 0.8, a block giving
// 0.5 yields 0.5; with flag 2 it yields 0.8. The term lists must already be sized.
HpConfigResult PhyPostSolutionConfig::readHpConfig(std::istream& in, double externalT,
                                                   bool noneMode) {
  std::array<double, 2> F{{0.8, 1.2}};
  double T = 0.0;
  MatrixOperationType Nm = mo_L2;
  OpEvalType eTInt = oe_Eval;
  OpEvalType eTDer = oe_Eval;

  const int flagF0 = readValueOrFatal<int>(in);
  F[0] = readValueOrFatal<double>(in);
  const int flagF1 = readValueOrFatal<int>(in);
  F[1] = readValueOrFatal<double>(in);
  const int flagT = readValueOrFatal<int>(in);
  T = readValueOrFatal<double>(in);
  // A positive external target replaces the one in the file, but the file's flag still decides
  // whether the target is applied.
  if (externalT > 0.0) T = externalT;
  const int flagNm = readValueOrFatal<int>(in);
  in >> Nm;
  const int flagEInt = readValueOrFatal<int>(in);
  in >> eTInt;
  const int flagEDer = readValueOrFatal<int>(in);
  in >> eTDer;
  // Remembered for setTolerance, which changes targets later only if the file asked for a common
  // one.
  tolFromConfig = flagT != 0;

  // Applies the overrides of one flag value to every record.
  const auto applyFlags = [&](int when, bool tAnySign) {
    const auto apply = [&](PhyErrorTol& tol, int flagE, OpEvalType eT) {
      for (int k = 0; k < 2; ++k)
        if ((k == 0 ? flagF0 : flagF1) == when) tol.F[k] = tol.relF[k] = F[k];
      if (flagNm == when) tol.Nm = Nm;
      if (flagE == when) tol.eT = eT;
      // The target follows its own rule. The first pass sets it for any nonzero flag provided T is
      // not negative; the second sets it for flag 2 whatever its sign. A negative T with flag 1
      // therefore leaves the records alone.
      if (tAnySign ? flagT == when : (flagT != 0 && T >= 0.0)) tol.T = T;
    };
    forEachTolerance(errorVarInt, [&](PhyErrorTol& tol) { apply(tol, flagEInt, eTInt); });
    forEachTolerance(errorVarDerived, [&](PhyErrorTol& tol) { apply(tol, flagEDer, eTDer); });
  };
  applyFlags(1, false);

  readToleranceBlocks(in, errorVarInt, nFieldsForTerm, noneMode, "integral");
  readToleranceBlocks(in, errorVarDerived, nFieldsForTerm, noneMode, "derived");

  in >> hpConfig;
  HpConfigResult result;
  if (hpConfig.f2e_poly < 0 || hpConfig.f2e_poly > 3) QB_FATAL("invalid hpConfig.f2e_poly\n");
  // Takes its value from the hp options just read, so it cannot be set earlier in the function.
  result.setFrontOrderTransfer = hpConfig.f2e_poly >= 1;

  applyFlags(2, true);
  // Scaling waits until the flags and blocks have settled both T and relF; done earlier, F would
  // belong to a target that a block or the second pass then replaces.
  forEachTolerance(errorVarInt, [](PhyErrorTol& tol) { tol.scaleFactors(); });
  forEachTolerance(errorVarDerived, [](PhyErrorTol& tol) { tol.scaleFactors(); });

  // Has to come before the levels are copied into the evaluation flags and before the adaptive
  // terms are collected, since both read the levels it may raise.
  raiseReferencedLevels();

  for (size_t i = 0; i < phyOpsInt.size(); ++i)
    for (size_t j = 0; j < phyOpsInt[i].size(); ++j) {
      PhyOpsRecord& record = phyOpsInt[i][j];
      const int eT = static_cast<int>(errorVarInt[i][j].eT);
      // A nonzero flag so far meant "has an expression" and now carries the term's level. Zero
      // stays zero, so parts without an expression are not switched on.
      if (record.interiorEval != 0) record.interiorEval = eT;
      for (auto& row : record.facetEval)
        for (int kind = inflowT; kind <= boundaryT; ++kind)
          if (row[kind] != 0) row[kind] = eT;
    }

  // One setting of regularity_check uses the normalizers. For any other, norm and flgSize are
  // reset while the trees stay in place unused.
  if (hpConfig.regularity_check != reg_Krivodonova_indicator) {
    for (auto* lists : {&normalizersInt, &normalizersDerived})
      for (auto& list : *lists)
        for (PhyErrorNormalizer& normalizer : list) {
          normalizer.norm = mo_None;
          normalizer.flgSize = -1;
        }
  }

  // The three lists run in parallel, one entry per adaptive term and field. They are emptied first
  // so that a second read does not append to the old entries.
  nAdaptiveTerms = 0;
  adaptiveNormTypes.clear();
  adaptiveDFactors.clear();
  adaptiveConstants.clear();
  const auto collect = [this](const std::vector<std::vector<PhyErrorTol>>& tols,
                              const std::vector<std::vector<PhyErrorNormalizer>>& normalizers) {
    for (size_t i = 0; i < tols.size(); ++i)
      for (size_t j = 0; j < tols[i].size(); ++j) {
        if (tols[i][j].eT != oe_Adap) continue;
        MatrixOperationType normType = mo_None;
        double dFactor = 0.0;
        double constant = 0.0;
        const PhyErrorNormalizer& normalizer = normalizers[i][j];
        if (normalizer.isSet()) {
          // The normalizer's own norm takes precedence; without one, the norm of the term's
          // tolerance is used.
          normType = normalizer.norm != mo_None ? normalizer.norm : tols[i][j].Nm;
          // The exponents are scaled to the power of the chosen norm: for a squared norm with
          // power 2, a power_dFactorBN of 0.5 gives dFactor = 1. fillTensorOpTables must have run,
          // as an unfilled table holds zeros and would wipe out both factors.
          const double power = normPower[normType];
          if (power < -9999.0) QB_FATAL("ivalid power option\n");
          dFactor = normalizer.power_dFactorBN * power;
          constant = normalizer.power_constantBN * power;
        }
        adaptiveNormTypes.push_back(normType);
        adaptiveDFactors.push_back(dFactor);
        adaptiveConstants.push_back(constant);
        ++nAdaptiveTerms;
      }
  };
  // Integral terms come before derived ones, the same order as in collectAdaptiveTolerances, so
  // entry k here belongs to pointer k there as long as the levels do not change in between.
  collect(errorVarInt, normalizersInt);
  collect(errorVarDerived, normalizersDerived);
  return result;
}

void PhyPostSolutionConfig::raiseReferencedLevels() {
  // Derived terms refer only to earlier ones: walking back from the last, a term raised by a later
  // one passes the level on to what it refers to.
  for (size_t i = phyOpsDerived.size(); i-- > 0;)
    for (size_t j = 0; j < phyOpsDerived[i].size(); ++j) {
      // The level is read at the time of the visit, after later terms had their say. If derived
      // term 2 uses derived term 1, which uses integral term 0, the step for 2 raises 1 and the
      // step for 1 then reaches 0.
      const OpEvalType eT = errorVarDerived[i][j].eT;
      if (eT == oe_Eval || eT == oe_Adap)
        markReferencedQuantities(phyOpsDerived[i][j], errorVarInt, errorVarDerived);
    }
}

// Gives each record the same new target, replacing targets set by individual blocks, and
// recomputes the absolute factors from relF. A negative x means no change, while x = 0 is applied
// and makes the scaled factors zero.
void PhyPostSolutionConfig::setTolerance(double x) {
  if (!tolFromConfig || x < 0.0) return;
  forEachTolerance(errorVarInt, [x](PhyErrorTol& tol) { tol.setTarget(x); });
  forEachTolerance(errorVarDerived, [x](PhyErrorTol& tol) { tol.setTarget(x); });
}

// Appends to list without clearing it, so the counts describe its layout only if it was empty:
// countInt integral entries, then countDerived derived ones. The pointers lead into the tolerance
// lists and become invalid when readPostSolutionFile rebuilds them.
int PhyPostSolutionConfig::collectAdaptiveTolerances(std::vector<PhyErrorTol*>& list,
                                                     int& countInt, int& countDerived) {
  const auto collect = [&list](std::vector<std::vector<PhyErrorTol>>& tols) {
    int count = 0;
    forEachTolerance(tols, [&](PhyErrorTol& tol) {
      if (tol.eT != oe_Adap) return;
      list.push_back(&tol);
      ++count;
    });
    return count;
  };
  countInt = collect(errorVarInt);
  countDerived = collect(errorVarDerived);
  return countInt + countDerived;
}

}  // namespace qb
