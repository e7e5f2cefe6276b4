// Quantities that are linear combinations of scalar entries of other quantities, possibly taken on
// neighbouring elements: one target entry with its dependencies (PhyFldCCombination) and the
// instructions of one tensor quantity, one per entry (PhyFldCCombinationSet, printed
// "TensorShapeInst"). The set is evaluated on the field values of one element through operations
// that the element library installs, since it sits above the run configuration.
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <vector>

#include "common/phyauxfunctions.h"
#include "common/smallrecords.h"
#include "config/phyauxiliaryclasses.h"
#include "numerics/phyfldcmap.h"
#include "tensor/phytensor.h"

namespace qb {

struct PhyElementFields;

using PhyFldCTensorMap = PhyFldCKeyedMap<vTensor<double>>;

// The operations on an element's field values that the combinations need; the element library
// installs them at start-up. An operation used before it is installed stops naming it.
struct ElementFieldsOperations {
  // The value map of a slot: -1 the element itself, k >= 0 facet neighbour k, -2 the jumps, -3
  // the averages; other slots stop.
  PhyFldCTensorMap& (*valuesAt)(PhyElementFields& fields, int e_Index) = nullptr;
  // Entry i of the target slot's field target[i] takes the base slot's entry base[i].
  void (*transferFldsCBaseTarget)(PhyElementFields& fields, const std::vector<PhyFldC>& base,
                                  const std::vector<PhyFldC>& target, int e_IndexBase,
                                  int e_IndexTarget, const FlagPair& stages) = nullptr;
  // Records that target depends linearly on sources with the weights, all sources on the target's
  // side (the first form) or each on its own slot (the second); eDefault replaces a target slot
  // -4.
  void (*setDValueComponentCombination)(PhyElementFields& fields, const PhyFldCComponent& target,
                                        const std::vector<PhyFldCComponent>& sources,
                                        const std::vector<double>& weights,
                                        int eDefault) = nullptr;
  void (*setDValueComponentCombinationAcrossSides)(PhyElementFields& fields,
                                                   const PhyFldCComponent& target,
                                                   const std::vector<PhyFldCComponent>& sources,
                                                   const std::vector<double>& weights,
                                                   int eDefault) = nullptr;
};

void setElementFieldsOperations(const ElementFieldsOperations& operations);
const ElementFieldsOperations& elementFieldsOperations();

// One target entry and the entries it is the weighted sum of.
struct PhyFldCCombination {
  PhyFldCComponent inputComponent;
  // The entry on element slot 1 is a copy of the one on slot 0.
  bool val_eIndex1EqeIndex0 = false;
  std::vector<PhyFldCComponent> dependentComponent;
  std::vector<double> dependentFactor;
  // Filled only by the value-dependence form of addTerm, one per dependency added so.
  std::vector<std::vector<int>> indexInstructions;
  std::vector<int> specificFlags;
  std::vector<valDepT> factor_vt;
  valDepT allFactor_vt = vd_neval;
  std::set<int> dep_eIndex;
  // Every dependency lies on the element of inputComponent; the builder sets it.
  bool functionOfItsOwnElement = false;
  int numDeps = 0;

  void addTerm(const PhyFldCComponent& component, double factor);
  void addTerm(const PhyFldCComponent& component, valDepT valueDependence, double factor,
               const std::vector<int>& indexInstruction);

private:
  void noteSlot(int e_Index);
};

std::ostream& operator<<(std::ostream& out, const PhyFldCCombination& combination);

// The instructions of one tensor quantity, keyed by entry number.
struct PhyFldCCombinationSet {
  std::map<int, PhyFldCCombination> shapeInstructions;
  valDepT allFactor_vt = vd_neval;
  int numInstructions = 0;
  // The whole tensor on element slot 1 is a copy of slot 0.
  bool tensor_eIndex1EqeIndex0 = false;

  // Drops the entries without dependencies, counts the dependencies and merges the value
  // dependences of the rest.
  void finalize();

  // Evaluates the set on one element's field values. stages.first asks for the values (computed
  // only when computeFlag is set; copies from slot 0 always), stages.second for the registration
  // of the dependencies. A target tensor without storage is created with order, dim and
  // tensorType and zeroed; one with storage keeps the entries no instruction writes. Every
  // dependency's tensor must already hold values. Allocates nothing once the target exists.
  void computeValues(PhyElementFields& fields, const FlagPair& stages, bool computeFlag, int order,
                     int dim, tTensorType tensorType) const;

private:
  // The one-key list of the whole-tensor copy, kept so that a copy allocates nothing.
  mutable std::vector<PhyFldC> transferList_;
};

// Its flags, totals and every entry; no final line end.
std::ostream& operator<<(std::ostream& out, const PhyFldCCombinationSet& set);

} // namespace qb
