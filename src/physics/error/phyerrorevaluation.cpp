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

vTensor<double> evaluatePhyOperatorLeaf(const PhyTermArgs& args, const PhyOperator& leaf) {
  const int e = leaf.index == -4 ? args.defaultIndex : leaf.index;
  const int frame = leaf.frame;
  vTensor<double> result;
  switch (leaf.tT) {
  case oat_N:
    return result;
  case oat_I:
    return leaf.tensor;
  case oat_PF:
  case oat_SMFI:
  case oat_SMEI:
    result = args.value(leaf.pfc, frame, e);
    break;
  case oat_SMF:
    result = args.value(leaf.pfcStar, frame, e) - args.value(leaf.pfc, frame, e);
    break;
  case oat_EMF:
    result = args.value(leaf.pfcExact, frame, e) - args.value(leaf.pfc, frame, e);
    break;
  case oat_EMS:
    result = args.value(leaf.pfcExact, frame, e) - args.value(leaf.pfcStar, frame, e);
    break;
  case oat_x:
    return args.spaceCoordinates();
  case oat_t:
    result.setScalar(args.time());
    return result;
  case oat_sdx:
    return args.normalSpace(e);
  case oat_sdt:
    result.setScalar(args.normalTime(e));
    return result;
  case oat_Om:
    result.setScalar(args.omega());
    return result;
  default:
    QB_FATAL("wrong Tensor Type in A0 argument for operation");
  }
  // The field values read in the local frame go back to the global one.
  if (frame == 1) args.rotateToGlobal(result, leaf.pfc);
  return result;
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
