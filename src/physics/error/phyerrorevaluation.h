// Set-up of the error-term evaluation (evaluation maxima, terms switched off without an exact
// solution) and the leaf evaluations that the physics core's recursion over the operator trees
// calls, per integration point for integral terms and per element for derived terms.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "tensor/phytensor.h"

namespace qb {

// What a leaf of an integral term reads at one integration point. The physics core implements it
// over its field-value holder and point records.
class PhyTermArgs {
public:
  virtual ~PhyTermArgs() = default;

  // The e_Index of leaves whose own index is -4.
  int defaultIndex = -1;

  // The value of key in frame 0 (global) or 1 (local) at e_Index (-1 the element, e >= 0 facet e).
  virtual const vTensor<double>& value(const PhyFldC& key, int frame, int e_Index) const = 0;
  virtual const vTensor<double>& spaceCoordinates() const = 0;
  virtual double time() const = 0;
  // The spatial part and the time component of the normal of facet form e_Index.
  virtual const vTensor<double>& normalSpace(int e_Index) const = 0;
  virtual double normalTime(int e_Index) const = 0;
  virtual double omega() const = 0;
  // Rotates a value of key read in the local frame back to the global frame, in place.
  virtual void rotateToGlobal(vTensor<double>& value, const PhyFldC& key) const = 0;
};

vTensor<double> evaluatePhyOperatorLeaf(const PhyTermArgs& args, const PhyOperator& leaf);
// The same value written into out, whatever out held: out's storage is reused when the value has
// its shape, so that a caller evaluating at every point allocates nothing once shapes settle.
void evaluatePhyOperatorLeafInto(const PhyTermArgs& args, const PhyOperator& leaf,
                                 vTensor<double>& out);

// The working values of an integral tree's nodes, one slot per node below the root, kept between
// points so that their storage is reused. A slot's value is read only by its node's parent, after
// the evaluation rewrote it whole.
struct PhyTreeScratch {
  std::deque<vTensor<double>> slots;
};

// out := the value of the integral tree (a node with a left child combines its children's
// values, binary with a right child and unary otherwise; a node without one is a leaf). The
// value equals that of a fresh evaluation with new result tensors. Results of the norms, the
// inner product and the scalar multiple are written over out's storage (they rewrite it whole);
// every other operation gets an emptied result, as a fresh one would be.
void evaluatePhyOperatorTreeInto(const PhyOperatorTreeNode& tree, const PhyTermArgs& args,
                                 vTensor<double>& out, PhyTreeScratch& scratch);

// Part values of an integral term and field: 0 interior, 1 initial inflow facets, 2 non-initial
// inflow facets, 3 outflow, 4 interior facets, 5 boundary facets, 6 total.
using PhyTermPartValues = std::array<vTensor<double>, 7>;

// partValues[term][field], derivedValues[term][field].
vTensor<double> evaluateDerivedLeaf(
    const std::vector<std::vector<PhyTermPartValues>>& partValues,
    const std::vector<std::vector<vTensor<double>>>& derivedValues, const PhyDerivedLeaf& leaf);

// A leaf reads exact values: a field value of an exact computation type, or an EMF, EMS or SMEI
// operand.
bool needsExactSolution(const PhyOperatorTreeNode& tree);
// A leaf names a term of the disabled sets (indexed by term).
bool referencesDisabledTerm(const PhyDerivedTreeNode& tree,
                            const std::vector<bool>& disabledIntegral,
                            const std::vector<bool>& disabledDerived);

}  // namespace qb
