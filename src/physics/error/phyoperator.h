// Expression trees of the error estimation. An integral term is a tree of PhyOperatorTreeNode over
// field values at a point (leaf PhyOperator); a derived term is a tree of PhyDerivedTreeNode over
// the integrated values of other terms (leaf PhyDerivedLeaf). Both are read and written in one
// bracket syntax:
//   [ <leaf> ]                  a leaf; the leaf itself is "< key value ... >"
//   ( <unary operation> <expr> ) a unary node
//   { <expr> <binary op> <expr> } a binary node
// This file also holds the pruning of integral trees by leaf type, the request lists that the
// weak-form checks read off an integral tree, and the tables of unary and two-operand tensor
// operations that evaluate the trees' nodes.
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <vector>

#include "common/commongp_classes.h"
#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"
#include "tensor/tensorops.h"
#include "config/phyauxiliaryclasses.h"

namespace qb {

// The leaf of an integral-term tree.
struct PhyOperator {
  opArgTypeT tT = oat_PF;   // tensor type
  vTensor<double> tensor;   // the constant tensor of type I; empty
  int frame = 0;            // 0 global (Cartesian) frame, 1 local (rotated) frame
  int index = -4;           // e_Index of the values; -4: the evaluation context's index
  PhyFldC pfc{0, 0};        // the field component read
  PhyFldC pfcStar{0, 0};    // the same field with the star computation type
  PhyFldC pfcExact{0, 0};   // the same field with the exact computation type
  // Copies deep-copy the tensor (vTensor's own copies are deep).
};

// A node of an expression tree over leaves of type Leaf. A node owns its subtrees. No children: a
// leaf; a left child only: a unary node; both: binary.
template <class Node, class Leaf>
struct ExpressionTreeNode {
  std::unique_ptr<Node> left;
  std::unique_ptr<Node> right;
  Leaf op;
  UnaryTensorOp uT = UnaryTensorOp{mo_Iden, 0, 0.0};
  tBinaryTensorOp bT = bto_Times;

  bool isLeaf() const { return !left && !right; }
};

struct PhyOperatorTreeNode : ExpressionTreeNode<PhyOperatorTreeNode, PhyOperator> {};

// The leaf of a derived-term tree: one part of an integral term, or a derived term.
struct PhyDerivedLeaf {
  derivedPostProcessTerm D = dppt_total; // total, interior or facet part of an integral term
  phyCell_t F = inflowT;                 // facet kind of the facet part
  bool I = true;                         // inflow facets: include the initial ones
  bool NI = true;                        // inflow facets: include the non-initial ones
  int number = 0;                        // index of the referenced term
  bool isIntegral = true;                // number names an integral term, else a derived one
  int C = 0;                             // field index within the term
  MatrixOperationType op = mo_Iden;      // applied to an integral term's part value
};

struct PhyDerivedTreeNode : ExpressionTreeNode<PhyDerivedTreeNode, PhyDerivedLeaf> {};

// Parse one expression into a node without children. A word other than "[", "(" or "{" where an
// expression starts is consumed and leaves the node a default leaf; a missing closing bracket or
// an unknown binary operator stops the run.
std::istream& operator>>(std::istream& in, PhyOperatorTreeNode& node);
std::istream& operator>>(std::istream& in, PhyDerivedTreeNode& node);
// Leaf readers: words up to ">" (the opening "<" is read as a word). The end of the input before
// ">" stops the run.
std::istream& operator>>(std::istream& in, PhyOperator& leaf);
std::istream& operator>>(std::istream& in, PhyDerivedLeaf& leaf);

std::ostream& operator<<(std::ostream& out, const PhyOperatorTreeNode& node);
std::ostream& operator<<(std::ostream& out, const PhyDerivedTreeNode& node);
std::ostream& operator<<(std::ostream& out, const PhyOperator& leaf);
std::ostream& operator<<(std::ostream& out, const PhyDerivedLeaf& leaf);

// Deep copies into a freshly constructed target.
void copyOperatorTree(PhyOperatorTreeNode& target, const PhyOperatorTreeNode& source);
void copyDerivedTree(PhyDerivedTreeNode& target, const PhyDerivedTreeNode& source);

// Deletes the node's children and makes it a leaf of type N (zero).
void clearOperatorNode(PhyOperatorTreeNode& node);

// The tree without the leaves whose type is in dropTypes, simplified: a product with a vanishing
// factor vanishes, a sum keeps its other operand (negated for "a - b" without a), a unary node of
// a vanishing operand vanishes. isZero tells whether the whole tree vanished; target is then a
// leaf of type N. target may be source itself.
void pruneOperatorTree(const PhyOperatorTreeNode& source, bool& isZero,
                       const std::vector<opArgTypeT>& dropTypes, PhyOperatorTreeNode& target);

// One field value (or a constant) that an integral term reads at a point.
struct FormTermRequest {
  PhyFldC pfc{0, 0};
  PhyFldC pfcStar{0, 0};
  bool needsStar = false;
  bool needsExact = false;
  int e_Index = -4;
  bool isConstant = false;
  // The field is the last factor of an sdX term, the one contracted with the facet normal.
  bool contracting = false;
};

// needsExact is not compared.
bool operator==(const FormTermRequest& a, const FormTermRequest& b);
inline bool operator!=(const FormTermRequest& a, const FormTermRequest& b) { return !(a == b); }

// A copy of the longer list followed by the entries of the shorter one that it lacks.
std::vector<FormTermRequest> unionFormTermLists(const std::vector<FormTermRequest>& a,
                                                const std::vector<FormTermRequest>& b);
// One normal-part list (sdx, sdt or omega) of a product, from the plain lists Z1, Z2 and the
// normal-part lists L1, L2 of its factors.
std::vector<FormTermRequest> mergeProductTermLists(const std::vector<FormTermRequest>& Z1,
                                                   const std::vector<FormTermRequest>& L1,
                                                   const std::vector<FormTermRequest>& Z2,
                                                   const std::vector<FormTermRequest>& L2);
// Sorts what the tree reads into the terms without a normal part (zeroForms), those multiplied by
// the spatial normal (sdxTerms), by its time component (sdtTerms) and by the measure Omega
// (omegaForms). The four lists are replaced.
void collectFormTerms(const PhyOperatorTreeNode& tree, std::vector<FormTermRequest>& zeroForms,
                      std::vector<FormTermRequest>& sdxTerms,
                      std::vector<FormTermRequest>& sdtTerms,
                      std::vector<FormTermRequest>& omegaForms);

// Leaf walks: the frame of every integral leaf; the field index of every derived leaf; the field
// of every integral leaf that names none (pfc, pfcStar and pfcExact alike).
void setOperatorLeafFrame(PhyOperatorTreeNode& tree, int frame);
void setDerivedLeafComponent(PhyDerivedTreeNode& tree, int C);
void setLeafFieldIfUnset(PhyOperatorTreeNode& tree, phyF field);

// A unary operation: result := op(operand); the record carries the operation's parameters.
using UnaryTensorOpFunction = void (*)(vTensor<double>& result, const vTensor<double>& operand,
                                       const UnaryTensorOp& op);
// A two-operand operation: result := a op b.
using BinaryTensorOpFunction = void (*)(vTensor<double>& result, const vTensor<double>& a,
                                        const vTensor<double>& b);

// The operations by MatrixOperationType ("None" has none) and by tBinaryTensorOp; null until
// fillTensorOpTables runs.
extern std::array<UnaryTensorOpFunction, MatrixOperationType_SIZE> unaryTensorOpTable;
extern std::array<BinaryTensorOpFunction, tBinaryTensorOp_SIZE> binaryTensorOpTable;
// The power of the quantity each unary operation makes of its operand (2 for a squared norm); below
// -9999 for an operation that cannot serve as an adaptive norm. Zero until filled.
extern std::array<double, MatrixOperationType_SIZE> normPower;

// Fills the three tables once per process; a later call changes nothing. The process's reset
// empties them.
void fillTensorOpTables();
// Makes the fill one of the run set-up's once-per-process table fills, so that every run's
// post-solution trees find their operations. Called once at start-up.
void installTensorOpTableFill();

// Apply the table entry of an operation; an operation without an entry ("None", or tables not
// filled) stops the run naming it.
void applyUnaryTensorOp(vTensor<double>& result, const vTensor<double>& operand,
                        const UnaryTensorOp& op);
void applyBinaryTensorOp(vTensor<double>& result, const vTensor<double>& a,
                         const vTensor<double>& b, tBinaryTensorOp op);

// The one-component result of the unary operation normType (no parameters) on tensor; an operation
// whose result has another size stops the run.
double scalarNorm(const vTensor<double>& tensor, MatrixOperationType normType);

// The table entries that are this library's own: the sum, the antisymmetric part, the negation and
// the scaling by the record's double parameter.
void sumTensors(vTensor<double>& result, const vTensor<double>& a, const vTensor<double>& b);
void antiSymmetricPartTensor(vTensor<double>& result, const vTensor<double>& operand,
                             const UnaryTensorOp& op);
void negateTensor(vTensor<double>& result, const vTensor<double>& operand, const UnaryTensorOp& op);
void scaleTensor(vTensor<double>& result, const vTensor<double>& operand, const UnaryTensorOp& op);

}  // namespace qb
