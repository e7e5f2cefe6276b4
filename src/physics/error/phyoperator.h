// Integral-term expression trees of the error estimation: the leaf PhyOperator and the node
// PhyOperatorTreeNode, in the default state every parsed node starts from; the tables of unary and
// two-operand tensor operations that evaluate the trees' nodes.
#pragma once

#include <array>
#include <memory>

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
};

// A node owns its subtrees. No children: a leaf; a left child only: a unary node; both: binary.
struct PhyOperatorTreeNode {
  std::unique_ptr<PhyOperatorTreeNode> left;
  std::unique_ptr<PhyOperatorTreeNode> right;
  PhyOperator op;
  UnaryTensorOp uT = UnaryTensorOp{mo_Iden, 0, 0.0};
  tBinaryTensorOp bT = bto_Times;

  bool isLeaf() const { return !left && !right; }
};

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

// Fills the three tables; filling again gives the same tables. The process's reset empties them.
void fillTensorOpTables();

// The table entries that are this library's own: the sum, the antisymmetric part, the negation and
// the scaling by the record's double parameter.
void sumTensors(vTensor<double>& result, const vTensor<double>& a, const vTensor<double>& b);
void antiSymmetricPartTensor(vTensor<double>& result, const vTensor<double>& operand,
                             const UnaryTensorOp& op);
void negateTensor(vTensor<double>& result, const vTensor<double>& operand, const UnaryTensorOp& op);
void scaleTensor(vTensor<double>& result, const vTensor<double>& operand, const UnaryTensorOp& op);

}  // namespace qb
