// Walks over the leaves of the error estimation's operator trees, and the total of an error-term
// block.
//
// The walks are templates over the node type. A node has `left` and `right` children (pointers or
// owning pointers, null when absent; a leaf has neither, a unary node only `left`) and its leaf
// record `op`. Each walk reads only what it names of `op`:
//   renameEMSLeaves         op.tT (an opArgTypeT)
//   replaceStarCompTLeaves  op.pfc.cT (a compT)
//   markReferencedQuantities op.isIntegral (true: base quantity), op.number (quantity index),
//                           op.C (component index); the tables are indexed [quantity][component]
//                           and their records hold the requirement level eT.
// A walk given a leaf visits that leaf; otherwise it visits the leaves below the node depth-first,
// left subtree before right.
#pragma once

#include <array>
#include <string>
#include <type_traits>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/phyauxfunctions.h"
#include "tensor/phytensor.h"

namespace qb {

template <class Node, class Visit>
void forEachOperatorLeaf(Node& node, Visit&& visit) {
  if (!node.left && !node.right) {
    visit(node);
    return;
  }
  if (node.left) forEachOperatorLeaf(*node.left, visit);
  if (node.right) forEachOperatorLeaf(*node.right, visit);
}

// Every record a leaf below node refers to gets at least level 2 (a higher level stays).
template <class Node, class Table>
void markReferencedQuantities(const Node& node, Table& baseTable, Table& derivedTable) {
  forEachOperatorLeaf(node, [&](const Node& leaf) {
    Table& table = leaf.op.isIntegral ? baseTable : derivedTable;
    const int q = static_cast<int>(leaf.op.number);
    const int c = static_cast<int>(leaf.op.C);
    if (q < 0 || q >= static_cast<int>(table.size()) || c < 0 ||
        c >= static_cast<int>(table[q].size()))
      QB_FATAL("operator-tree leaf refers to quantity " + std::to_string(q) + ", component " +
               std::to_string(c) + ", which its table does not hold\n");
    auto& level = table[q][c].eT;
    if (static_cast<int>(level) < 2) level = static_cast<std::decay_t<decltype(level)>>(2);
  });
}

// Leaves of operand kind EMS become EMF.
template <class Node>
void renameEMSLeaves(Node& node) {
  forEachOperatorLeaf(node, [](Node& leaf) {
    if (leaf.op.tT == oat_EMS) leaf.op.tT = oat_EMF;
  });
}

// Leaves whose field key has a star computation type take its base type.
template <class Node>
void replaceStarCompTLeaves(Node& node) {
  forEachOperatorLeaf(node, [](Node& leaf) {
    if (isStarCompT(leaf.op.pfc.cT)) leaf.op.pfc.cT = starCompT2BaseOrNone(leaf.op.pfc.cT);
  });
}

// Entry 6 of an error-term block := the sum of its partial values, entries 0 to 5; empty entries
// add nothing, set entries must share one shape.
void setErrorTermTotal(std::array<vTensor<double>, 7>& block);

}  // namespace qb
