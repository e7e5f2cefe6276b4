// Integral-term expression trees of the error estimation: the leaf PhyOperator and the node
// PhyOperatorTreeNode, in the default state every parsed node starts from.
#pragma once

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

}  // namespace qb
