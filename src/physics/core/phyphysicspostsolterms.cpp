// The post-solution terms of a physics: the integral terms accumulated per element part at the
// points of the PostSol stage, their totals and the derived terms, the order indicators that
// hp-adaptivity reads and the order decision of the adaptive criteria.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "config/physubconfig.h"
#include "numerics/phyfacetforms.h"
#include "physics/core/intcellstoragepool.h"
#include "physics/core/phygeominterface.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyfieldvals.h"
#include "physics/error/phyerrorevaluation.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"

namespace qb {

namespace {

// What the leaves of an integral tree read at one point: the point's field values, its
// coordinates and the facet forms of its geometry data.
class PointTermArgs : public PhyTermArgs {
public:
  PointTermArgs(PhyFieldVals& fldVals, ptCoords& crds, int e_Index)
      : fldVals_(fldVals), crds_(crds) {
    defaultIndex = e_Index;
  }

  const vTensor<double>& value(const PhyFldC& key, int frame, int e_Index) const override {
    return fldVals_.getFieldValue(key.phyF, key.cT, e_Index, frame == 0 ? 0 : 1);
  }
  const vTensor<double>& spaceCoordinates() const override {
    crds_.update();
    VECTOR space;
    crds_.XC.getSpacePart(space);
    scratch_.setVector(space);
    return scratch_;
  }
  double time() const override {
    crds_.update();
    return crds_.XC.getTime();
  }
  const vTensor<double>& normalSpace(int e_Index) const override {
    VECTOR n;
    formOf(e_Index).getSdxSpace(n);
    scratch_.setVector(n);
    return scratch_;
  }
  double normalTime(int e_Index) const override { return formOf(e_Index).getSdxTime(); }
  double omega() const override {
    QB_CHECK(fldVals_.gProp != nullptr, "a post-solution term reads the measure of a point without "
                                        "geometry data\n");
    return fldVals_.gProp->omega2Alpha;
  }
  void rotateToGlobal(vTensor<double>& value, const PhyFldC&) const override {
    if (value.isEmpty()) return;
    vTensor<double> global;
    fldVals_.copyRotated2CartValue(value, global, false);
    value = global;
  }

private:
  const PhyFacetForm& formOf(int e_Index) const {
    const PhyGeomInterface* geom = fldVals_.gProp;
    if (geom == nullptr || e_Index < 0 ||
        e_Index >= static_cast<int>(geom->facet_dForms.size()))
      QB_FATAL("a post-solution term reads the normal of facet side " + std::to_string(e_Index) +
               ", which the point does not have\n");
    return geom->facet_dForms[static_cast<std::size_t>(e_Index)];
  }

  PhyFieldVals& fldVals_;
  ptCoords& crds_;
  mutable vTensor<double> scratch_;
};

// A node with a left child combines its children's values (binary with a right child, unary
// otherwise); a node without one is a leaf. The children's values go as soon as they are used.
template <class Node, class LeafEval>
vTensor<double> evaluateTree(const Node& node, const LeafEval& leaf) {
  if (!node.left)
    return leaf(node.op);
  vTensor<double> a = evaluateTree(*node.left, leaf);
  vTensor<double> result;
  if (node.right) {
    vTensor<double> b = evaluateTree(*node.right, leaf);
    applyBinaryTensorOp(result, a, b, node.bT);
  } else {
    applyUnaryTensorOp(result, a, node.uT);
  }
  return result;
}

const PhyPostSolutionConfig* postSolOpsOf(int subConfigIndex) {
  return subConfigOfPhysics(subConfigIndex).psOps.get();
}

bool active(const PhyPostSolutionConfig* ops) { return ops != nullptr && ops->evalMax > 1; }

int normalKind(const FacetCrdFlags& crdFlags) { return crdFlags.isNormalInSpacePart() ? 1 : 0; }

// Adds w value to part of the record; the first contribution sets the part's shape. A part of the
// value's shape adds the products in place, as the sum of the scaled copy would.
void accumulate(vTensor<double>& part, const vTensor<double>& value, double w) {
  if (value.isEmpty()) return;
  if (part.isEmpty()) {
    part.setScaled(value, w);
    return;
  }
  const int n = part.data->storedCount();
  if (part.sameShape(value) && part.data->kind() == value.data->kind() &&
      value.data->storedCount() == n) {
    double* dst = part.data->components();
    const double* from = value.data->components();
    for (int f = 0; f < n; ++f) dst[f] += w * from[f];
    return;
  }
  vTensor<double> scaled;
  scaled.setScaled(value, w);
  part += scaled;
}

// The accumulators' parts in the form the derived leaves read.
std::vector<std::vector<PhyTermPartValues>> partValuesOf(const PhyPostSolAccumulators& records) {
  std::vector<std::vector<PhyTermPartValues>> out(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    out[i].resize(records[i].size());
    for (std::size_t j = 0; j < records[i].size(); ++j) out[i][j] = records[i][j].parts;
  }
  return out;
}

// The largest entry of an order record (its alphaB entries and beta values).
int largestOrder(const PhyAlphaBeta& order) {
  int m = -2147483647;
  for (int a : order.alphaB) m = std::max(m, a);
  for (const auto& entry : order.beta) m = std::max(m, entry.second);
  return m;
}

} // namespace

bool PhyPhysics::beginStage_PostSol() {
  const PhyPostSolutionConfig* ops = postSolOpsOf(subConfigIndex);
  if (!active(ops))
    return true;
  const auto fields = static_cast<std::size_t>(std::max(ops->nFieldsForTerm, 0));
  if (postSolAccumulators.empty() && postSolTensors.empty()) {
    // The lists of a gone physics' records serve: every record is assigned below.
    intCellStoragePool().lendPostSolRecords(postSolAccumulators, ops->nPostSolTermsIntegrals);
    postSolAccumulators.resize(static_cast<std::size_t>(std::max(ops->nPostSolTermsIntegrals, 0)));
    postSolTensors.resize(static_cast<std::size_t>(std::max(ops->nPostSolTermsDerived, 0)));
  }
  for (auto& records : postSolAccumulators) records.assign(fields, PhyPostSolAccumulator());
  for (auto& values : postSolTensors) values.assign(fields, vTensor<double>());
  return true;
}

namespace {

// The working values of one tree. Trees differ in their values' shapes, so each keeps its own,
// found by the tree's address. Every evaluation rewrites them whole, so a tree that took the
// address of an earlier one reads nothing of it.
struct TreeWork {
  const PhyOperatorTreeNode* tree = nullptr;
  vTensor<double> value;
  PhyTreeScratch scratch;
};

std::deque<TreeWork>& keptTreeWork() {
  thread_local std::deque<TreeWork> kept;
  return kept;
}

// A run starts without the working values of the last run's trees.
void dropTreeWork() { keptTreeWork().clear(); }

const StateResetRegistrar kTreeWorkReset("working values of the post-solution trees",
                                         StateScope::PerRun, dropTreeWork);

TreeWork& treeWorkOf(const PhyOperatorTreeNode* tree) {
  std::deque<TreeWork>& kept = keptTreeWork();
  for (TreeWork& w : kept)
    if (w.tree == tree) return w;
  // Bounded: a configuration holds few trees; past the bound the oldest entries go.
  constexpr std::size_t bound = 64;
  if (kept.size() >= bound) kept.pop_front();
  kept.emplace_back();
  kept.back().tree = tree;
  return kept.back();
}

// The integral terms of a point whose operations are enabled (count above 1) for the tree that
// select picks, added with weight w into part.
template <class Select>
void addIntegralTerms(PhyPhysics& physics, const PhyPostSolutionConfig& ops, double w,
                      PointTermArgs& args, Select select, int part) {
  const auto n = std::min(ops.phyOpsInt.size(), physics.postSolAccumulators.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<PhyOpsRecord>& records = ops.phyOpsInt[i];
    auto& accumulators = physics.postSolAccumulators[i];
    const auto m = std::min(records.size(), accumulators.size());
    for (std::size_t j = 0; j < m; ++j) {
      const PhyOperatorTreeNode* tree = select(records[j]);
      if (tree == nullptr) continue;
      TreeWork& work = treeWorkOf(tree);
      evaluatePhyOperatorTreeInto(*tree, args, work.value, work.scratch);
      accumulate(accumulators[j].parts[static_cast<std::size_t>(part)], work.value, w);
    }
  }
}

// The facet terms of cell type ct: the counts and trees of the facet's normal kind (always kind
// 0 on inflowT and outflowT facets).
bool addFacetTerms(PhyPhysics& physics, phyCell_t ct, double w, int e_Index, ptCoords& crds,
                   const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals) {
  const PhyPostSolutionConfig* ops = postSolOpsOf(physics.subConfigIndex);
  if (!active(ops))
    return true;
  const int k = ct == inflowT || ct == outflowT ? 0 : normalKind(crdFlags);
  const auto kind = static_cast<std::size_t>(k);
  const auto c = static_cast<std::size_t>(ct);
  if (ops->facetEvalMax[kind][c] <= 1)
    return true;
  int part = tp_boundary;
  switch (ct) {
  case inflowT: part = fldVals.cellT.ini ? tp_initial : tp_inflow; break;
  case outflowT: part = tp_outflow; break;
  case interiorT: part = tp_interior; break;
  default:
    // A reflecting boundary mirrors the element: its integrals count with the interior facets.
    part = fldVals.bndryT == reflectionBndryT ? tp_interior : tp_boundary;
    break;
  }
  PointTermArgs args(fldVals, crds, e_Index);
  addIntegralTerms(
      physics, *ops, w, args,
      [kind, c](const PhyOpsRecord& r) -> const PhyOperatorTreeNode* {
        return r.facetEval[kind][c] > 1 ? &r.facetOps[kind][c] : nullptr;
      },
      part);
  return true;
}

} // namespace

bool PhyPhysics::addTerms_PostSol_Interior(double w, int e_Index, ptCoords& crds,
                                           CellBasisValues&, const FacetCrdFlags&,
                                           PhyFieldVals& fldVals) {
  const PhyPostSolutionConfig* ops = postSolOpsOf(subConfigIndex);
  if (!active(ops) || ops->interEvalMax <= 1)
    return true;
  PointTermArgs args(fldVals, crds, e_Index);
  addIntegralTerms(
      *this, *ops, w, args,
      [](const PhyOpsRecord& r) -> const PhyOperatorTreeNode* {
        return r.interiorEval > 1 ? &r.interior : nullptr;
      },
      tp_volume);
  return true;
}

bool PhyPhysics::addTerms_PostSol_inflowT(double w, int e_Index, ptCoords& crds,
                                          CellBasisValues&, const FacetCrdFlags& crdFlags,
                                          PhyFieldVals& fldVals) {
  return addFacetTerms(*this, inflowT, w, e_Index, crds, crdFlags, fldVals);
}

bool PhyPhysics::addTerms_PostSol_outflowT(double w, int e_Index, ptCoords& crds,
                                           CellBasisValues&, const FacetCrdFlags& crdFlags,
                                           PhyFieldVals& fldVals) {
  return addFacetTerms(*this, outflowT, w, e_Index, crds, crdFlags, fldVals);
}

bool PhyPhysics::addTerms_PostSol_interiorT(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues&, const FacetCrdFlags& crdFlags,
                                            PhyFieldVals& fldVals) {
  return addFacetTerms(*this, interiorT, w, e_Index, crds, crdFlags, fldVals);
}

bool PhyPhysics::addTerms_PostSol_boundaryT(double w, int e_Index, ptCoords& crds,
                                            CellBasisValues&, const FacetCrdFlags& crdFlags,
                                            PhyFieldVals& fldVals) {
  return addFacetTerms(*this, boundaryT, w, e_Index, crds, crdFlags, fldVals);
}

void PhyPhysics::finalizePostSolTerms() {
  // Nothing was accumulated: the post-solution stage sized no term of this physics.
  if (postSolAccumulators.empty() && postSolTensors.empty())
    return;
  const PhyPostSolutionConfig* ops = postSolOpsOf(subConfigIndex);
  if (ops == nullptr)
    return;
  const auto n = std::min(ops->errorVarInt.size(), postSolAccumulators.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto m = std::min(ops->errorVarInt[i].size(), postSolAccumulators[i].size());
    for (std::size_t j = 0; j < m; ++j) {
      if (ops->errorVarInt[i][j].eT <= 1) continue;
      auto& parts = postSolAccumulators[i][j].parts;
      vTensor<double>& total = parts[tp_total];
      total = parts[tp_volume];
      for (int p = tp_initial; p <= tp_boundary; ++p) {
        const vTensor<double>& part = parts[static_cast<std::size_t>(p)];
        if (part.isEmpty()) continue;
        if (total.isEmpty())
          total = part;
        else
          total += part;
      }
    }
  }
  const auto nd = std::min(ops->errorVarDerived.size(), postSolTensors.size());
  if (nd == 0)
    return;
  const std::vector<std::vector<PhyTermPartValues>> partValues = partValuesOf(postSolAccumulators);
  for (std::size_t i = 0; i < nd; ++i) {
    const auto m = std::min({ops->errorVarDerived[i].size(), postSolTensors[i].size(),
                             i < ops->phyOpsDerived.size() ? ops->phyOpsDerived[i].size() : 0});
    for (std::size_t j = 0; j < m; ++j) {
      if (ops->errorVarDerived[i][j].eT <= 1) continue;
      postSolTensors[i][j] = evaluateTree(
          ops->phyOpsDerived[i][j], [&](const PhyDerivedLeaf& leaf) {
            return evaluateDerivedLeaf(partValues, postSolTensors, leaf);
          });
    }
  }
}

std::vector<PhyOrderIndicator>&
PhyPhysics::collectOrderIndicators(std::vector<PhyOrderIndicator>& list) {
  const PhyPostSolutionConfig* ops = postSolOpsOf(subConfigIndex);
  if (ops == nullptr || ops->evalMax != 3)
    return list;
  const int capacity = std::max(ops->nAdaptiveTerms, 0);
  list.assign(static_cast<std::size_t>(capacity), PhyOrderIndicator());
  std::vector<std::vector<PhyTermPartValues>> partValues;
  int next = 0;
  const auto n = std::min(ops->errorVarInt.size(), postSolAccumulators.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto m = std::min(ops->errorVarInt[i].size(), postSolAccumulators[i].size());
    for (std::size_t j = 0; j < m; ++j) {
      const PhyErrorTol& criterion = ops->errorVarInt[i][j];
      if (criterion.eT != oe_Adap) continue;
      if (next >= capacity)
        QB_FATAL("a physics has more than " + std::to_string(capacity) +
                 " order indicators: integral term " + std::to_string(i) + ", field " +
                 std::to_string(j) + "\n");
      PhyOrderIndicator& entry = list[static_cast<std::size_t>(next++)];
      entry.value = scalarNorm(postSolAccumulators[i][j].parts[tp_total], criterion.Nm);
      const bool hasNormalizer = i < ops->normalizersInt.size() &&
                                 j < ops->normalizersInt[i].size() &&
                                 ops->normalizersInt[i][j].isSet();
      if (hasNormalizer) {
        if (partValues.empty()) partValues = partValuesOf(postSolAccumulators);
        entry.normalizer = evaluateTree(ops->normalizersInt[i][j].tree,
                                        [&](const PhyDerivedLeaf& leaf) {
                                          return evaluateDerivedLeaf(partValues, postSolTensors,
                                                                     leaf);
                                        });
        entry.flag = 1;
      }
    }
  }
  return list;
}

int PhyPhysics::collectFieldIndices(int& code) {
  const PhyPostSolutionConfig* ops = postSolOpsOf(subConfigIndex);
  if (ops == nullptr || ops->evalMax != 3)
    return code;
  // Integral criteria: one above its upper threshold decides at once.
  const auto n = std::min(ops->errorVarInt.size(), postSolAccumulators.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto m = std::min(ops->errorVarInt[i].size(), postSolAccumulators[i].size());
    for (std::size_t j = 0; j < m; ++j) {
      const PhyErrorTol& criterion = ops->errorVarInt[i][j];
      if (criterion.eT != oe_Adap) continue;
      const double e = scalarNorm(postSolAccumulators[i][j].parts[tp_total], criterion.Nm);
      if (e > criterion.F[1]) {
        code = 1;
        return code;
      }
      if (e > criterion.F[0]) code = 0;
    }
  }
  // Derived criteria: one above its upper threshold raises the orders of every field.
  const auto nd = std::min(ops->errorVarDerived.size(), postSolTensors.size());
  for (std::size_t i = 0; i < nd; ++i) {
    const auto m = std::min(ops->errorVarDerived[i].size(), postSolTensors[i].size());
    for (std::size_t j = 0; j < m; ++j) {
      const PhyErrorTol& criterion = ops->errorVarDerived[i][j];
      if (criterion.eT != oe_Adap) continue;
      const double e = scalarNorm(postSolTensors[i][j], criterion.Nm);
      if (e > criterion.F[1]) {
        for (PhyTensorField& field : tensorFld) {
          if (field.fieldTensor.isEmpty()) continue;
          const int components = field.fieldTensor.numComponents();
          for (int k = 0; k < components; ++k) {
            phyField& component = field.fieldTensor[k];
            if (component.pCoef.extent(0) <= 0) continue;
            if (largestOrder(component.pMax) < largestOrder(component.pTarget) + 1) {
              // Already at its largest order: capped, and the decision ends here.
              component.pTarget = component.pMax;
              code = 1;
              if (patch != nullptr) patch->passFlag = 0;
              return code;
            }
            for (int& a : component.pTarget.alphaB) ++a;
            for (auto& entry : component.pTarget.beta) ++entry.second;
          }
        }
        if (patch != nullptr) patch->passFlag = 1;
        code = 1;
        return code;
      }
      code = e > criterion.F[0] ? 0 : 2;
    }
  }
  return code;
}

} // namespace qb
