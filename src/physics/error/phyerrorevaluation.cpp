#include "physics/error/phyerrorevaluation.h"

#include <algorithm>
#include <string>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "tensor/phytensor_trees.h"
#include "tensor/slconstitutiveeqns.h"

namespace qb {

// ---- evaluation set-up ----

int PhyPostSolutionConfig::computeEvalMaxima() {
  raiseReferencedLevels();
  for (size_t i = 0; i < phyOpsInt.size(); ++i)
    for (size_t j = 0; j < phyOpsInt[i].size(); ++j) {
      const PhyOpsRecord& record = phyOpsInt[i][j];
      const int eT = static_cast<int>(errorVarInt[i][j].eT);
      if (record.interiorEval != 0) interEvalMax = std::max(interEvalMax, eT);
      for (int cls = 0; cls < 2; ++cls)
        for (int kind = inflowT; kind <= boundaryT; ++kind)
          if (record.facetEval[cls][kind] != 0)
            facetEvalMax[cls][kind] = std::max(facetEvalMax[cls][kind], eT);
    }
  for (const auto& perField : errorVarDerived)
    for (const PhyErrorTol& tol : perField) {
      const int eT = static_cast<int>(tol.eT);
      interEvalMax = std::max(interEvalMax, eT);
      for (auto& row : facetEvalMax)
        for (int kind = inflowT; kind <= boundaryT; ++kind) row[kind] = std::max(row[kind], eT);
    }
  allFacetEvalMax = 1;
  for (const auto& row : facetEvalMax)
    for (int kind = inflowT; kind <= boundaryT; ++kind)
      allFacetEvalMax = std::max(allFacetEvalMax, row[kind]);
  evalMax = std::max(interEvalMax, allFacetEvalMax);
  return evalMax;
}

bool needsExactSolution(const PhyOperatorTreeNode& tree) {
  bool needs = false;
  forEachOperatorLeaf(tree, [&needs](const PhyOperatorTreeNode& leaf) {
    const opArgTypeT t = leaf.op.tT;
    compT base = Val;
    if ((t == oat_PF && exactCompT2Base(leaf.op.pfc.cT, base)) || t == oat_EMF || t == oat_EMS ||
        t == oat_SMEI)
      needs = true;
  });
  return needs;
}

bool referencesDisabledTerm(const PhyDerivedTreeNode& tree,
                            const std::vector<bool>& disabledIntegral,
                            const std::vector<bool>& disabledDerived) {
  bool refers = false;
  forEachOperatorLeaf(tree, [&](const PhyDerivedTreeNode& leaf) {
    const std::vector<bool>& set = leaf.op.isIntegral ? disabledIntegral : disabledDerived;
    const int n = leaf.op.number;
    if (n >= 0 && n < static_cast<int>(set.size()) && set[static_cast<size_t>(n)]) refers = true;
  });
  return refers;
}

bool PhyPostSolutionConfig::disableExactDependentTerms(bool hasExactSolution) {
  if (hasExactSolution) return true;
  std::vector<bool> disabledIntegral(phyOpsInt.size(), false);
  std::vector<bool> disabledDerived(phyOpsDerived.size(), false);
  for (size_t a = 0; a < phyOpsInt.size(); ++a) {
    if (phyOpsInt[a].empty()) continue;
    const PhyOpsRecord& record = phyOpsInt[a][0];
    bool needs = record.interiorEval > 1 && needsExactSolution(record.interior);
    for (int kind = inflowT; kind <= boundaryT && !needs; ++kind)
      needs = record.facetEval[0][kind] >= 2 && needsExactSolution(record.facetOps[0][kind]);
    if (!needs) continue;
    disabledIntegral[a] = true;
    for (size_t j = 0; j < phyOpsInt[a].size(); ++j) {
      errorVarInt[a][j].eT = oe_noEval;
      PhyOpsRecord& fieldRecord = phyOpsInt[a][j];
      fieldRecord.interiorEval = 1;
      for (auto& row : fieldRecord.facetEval) row.fill(1);
    }
  }
  for (size_t i = 0; i < phyOpsDerived.size(); ++i) {
    if (phyOpsDerived[i].empty() ||
        !referencesDisabledTerm(phyOpsDerived[i][0], disabledIntegral, disabledDerived))
      continue;
    disabledDerived[i] = true;
    for (PhyErrorTol& tol : errorVarDerived[i]) tol.eT = oe_noEval;
  }
  return false;
}

// ---- leaves ----

namespace {

// Whether out holds, in storage of its own, a value of model's class, storage type and
// dimensions: writing each of its components then leaves what assigning such a value would.
bool holdsLayoutOf(const vTensor<double>& out, const vTensor<double>& model) {
  return !out.isEmpty() && !out.sharesStorage() && out.tensorType == model.tensorType &&
         out.data->kind() == model.data->kind() &&
         out.data->storedCount() == model.data->storedCount() &&
         std::equal(model.data->dimensionEntries(), model.data->dimensionEntries() + 3,
                    out.data->dimensionEntries());
}

// out := a - b, formed as (-1 b) + a is. Operands of one class, storage type and dimensions
// write into out's storage; any other pair takes the general difference and its checks.
void differenceInto(vTensor<double>& out, const vTensor<double>& a, const vTensor<double>& b) {
  const bool paired = !a.isEmpty() && !b.isEmpty() && a.sameShape(b) &&
                      a.data->kind() == b.data->kind() &&
                      a.data->storedCount() == b.data->storedCount();
  if (!paired || &out == &a || &out == &b) {
    out = a - b;
    return;
  }
  const double* first = a.data->components();
  const double* from = b.data->components();
  const int n = a.data->storedCount();
  // A held value of a's layout is what the copy of a would leave before the sum: the components
  // are then written directly, each one of them.
  if (holdsLayoutOf(out, a)) {
    double* dst = out.data->components();
    for (int f = 0; f < n; ++f) dst[f] = first[f] + -1.0 * from[f];
    return;
  }
  // A copy of a takes a's shape over all its components; b's negation is then added to each.
  out = a;
  double* dst = out.data->components();
  for (int f = 0; f < n; ++f) dst[f] += -1.0 * from[f];
}

// out := the order-0 tensor v, as setScalar makes it. A held order-0 value in the state setScalar
// leaves takes v in place.
void scalarInto(vTensor<double>& out, double v) {
  static const vTensor<double> model = [] {
    vTensor<double> t;
    t.setScalar(0.0);
    return t;
  }();
  if (holdsLayoutOf(out, model))
    out.data->components()[0] = v;
  else
    out.setScalar(v);
}

} // namespace

void evaluatePhyOperatorLeafInto(const PhyTermArgs& args, const PhyOperator& leaf,
                                 vTensor<double>& out) {
  const int e = leaf.index == -4 ? args.defaultIndex : leaf.index;
  const int frame = leaf.frame;
  switch (leaf.tT) {
  case oat_N:
    out.clear();
    return;
  case oat_I:
    out = leaf.tensor;
    return;
  case oat_PF:
  case oat_SMFI:
  case oat_SMEI:
    out = args.value(leaf.pfc, frame, e);
    break;
  case oat_SMF:
    differenceInto(out, args.value(leaf.pfcStar, frame, e), args.value(leaf.pfc, frame, e));
    break;
  case oat_EMF:
    differenceInto(out, args.value(leaf.pfcExact, frame, e), args.value(leaf.pfc, frame, e));
    break;
  case oat_EMS:
    differenceInto(out, args.value(leaf.pfcExact, frame, e), args.value(leaf.pfcStar, frame, e));
    break;
  case oat_x:
    out = args.spaceCoordinates();
    return;
  case oat_t:
    scalarInto(out, args.time());
    return;
  case oat_sdx:
    out = args.normalSpace(e);
    return;
  case oat_sdt:
    scalarInto(out, args.normalTime(e));
    return;
  case oat_Om:
    scalarInto(out, args.omega());
    return;
  default:
    QB_FATAL("wrong Tensor Type in A0 argument for operation");
  }
  // The field values read in the local frame go back to the global one.
  if (frame == 1) args.rotateToGlobal(out, leaf.pfc);
}

vTensor<double> evaluatePhyOperatorLeaf(const PhyTermArgs& args, const PhyOperator& leaf) {
  vTensor<double> result;
  evaluatePhyOperatorLeafInto(args, leaf, result);
  return result;
}

namespace {

// Whether out, holding a shape already, equals what t would give a fresh result by setShapeLike:
// the scalar multiple then writes every stored component.
bool holdsShapeOf(const vTensor<double>& out, const vTensor<double>& t) {
  return !out.isEmpty() && !out.sharesStorage() && out.tensorType == tenFULL && out.sameShape(t) &&
         out.data->kind() == t.data->kind() && out.data->storedCount() == t.numComponents();
}

// Whether the unary operation writes its result whole whatever it held: the norms set an order-0
// result through its class's reset.
bool rewritesWhole(MatrixOperationType kind) {
  return kind == mo_L1 || kind == mo_L2 || kind == mo_L8 || kind == mo_L2Sqrd;
}

// Whether the binary operation writes out whole as it stands: the inner product sets an order-0
// result; the product with an order-0 operand is the scalar multiple, which keeps a result's
// shape, so only a result of the other operand's shape qualifies.
bool rewritesWhole(tBinaryTensorOp op, const vTensor<double>& out, const vTensor<double>& a,
                   const vTensor<double>& b) {
  if (op == bto_Dot) return true;
  if (op != bto_Times || a.isEmpty() || b.isEmpty()) return false;
  const bool scalarA = a.getOrder() == 0, scalarB = b.getOrder() == 0;
  if (scalarB) return holdsShapeOf(out, a);
  if (scalarA) return holdsShapeOf(out, b);
  return false;
}

vTensor<double>& slotOf(PhyTreeScratch& scratch, std::size_t k) {
  // A deque keeps the slots already handed out in place while it grows.
  while (scratch.slots.size() <= k) scratch.slots.emplace_back();
  return scratch.slots[k];
}

// Every node below the root has its own slot, numbered in the order of the walk, so that a
// slot keeps one node's shape from point to point.
void treeInto(const PhyOperatorTreeNode& node, const PhyTermArgs& args, vTensor<double>& out,
              PhyTreeScratch& scratch, std::size_t& next) {
  if (!node.left) {
    evaluatePhyOperatorLeafInto(args, node.op, out);
    return;
  }
  vTensor<double>& a = slotOf(scratch, next++);
  treeInto(*node.left, args, a, scratch, next);
  if (node.right) {
    vTensor<double>& b = slotOf(scratch, next++);
    treeInto(*node.right, args, b, scratch, next);
    if (!rewritesWhole(node.bT, out, a, b)) out.clear();
    applyBinaryTensorOp(out, a, b, node.bT);
  } else {
    if (!rewritesWhole(node.uT.kind)) out.clear();
    applyUnaryTensorOp(out, a, node.uT);
  }
}

} // namespace

void evaluatePhyOperatorTreeInto(const PhyOperatorTreeNode& tree, const PhyTermArgs& args,
                                 vTensor<double>& out, PhyTreeScratch& scratch) {
  std::size_t next = 0;
  treeInto(tree, args, out, scratch, next);
}

vTensor<double> evaluateDerivedLeaf(
    const std::vector<std::vector<PhyTermPartValues>>& partValues,
    const std::vector<std::vector<vTensor<double>>>& derivedValues, const PhyDerivedLeaf& leaf) {
  const size_t term = static_cast<size_t>(leaf.number);
  const size_t field = static_cast<size_t>(leaf.C);
  if (!leaf.isIntegral) return derivedValues[term][field];
  const PhyTermPartValues& p = partValues[term][field];
  vTensor<double> selected;
  switch (leaf.D) {
  case dppt_total:
    selected = p[6];
    break;
  case dppt_interior:
    selected = p[0];
    break;
  case dppt_facet:
    if (leaf.F == inflowT) {
      if (leaf.I && leaf.NI)
        selected = p[1] + p[2];
      else if (leaf.NI)
        selected = p[2];
      else if (leaf.I)
        selected = p[1];
    } else if (leaf.F == noneCellT) {
      selected = p[1];
    } else {
      selected = p[static_cast<size_t>(leaf.F) + 1];
    }
    break;
  }
  if (leaf.op == mo_Iden) return selected;
  const bool known = leaf.op >= 0 && leaf.op < MatrixOperationType_SIZE;
  if (!known || unaryTensorOpTable[leaf.op] == nullptr) {
    std::string name = "code " + std::to_string(static_cast<int>(leaf.op));
    if (known) getName(leaf.op, name);
    QB_FATAL("the unary tensor operation " + name +
             " has no function to apply (derived leaf of integral term " +
             std::to_string(leaf.number) + ", field " + std::to_string(leaf.C) + ")\n");
  }
  vTensor<double> result;
  unaryTensorOpTable[leaf.op](result, selected, UnaryTensorOp{mo_Iden, 0, 0.0});
  return result;
}

}  // namespace qb
