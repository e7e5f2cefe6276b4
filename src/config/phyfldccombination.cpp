/*
 * Builds linear combinations of field components and applies them to the fields of an element.
 * Terms are added to a combination one at a time while it tracks which element slots they use;
 * finalize then drops empty combinations and totals the rest. computeValues either transfers a
 * whole tensor from slot 0 to slot 1 or works component by component, in a value stage and a
 * second stage chosen by the caller. Access to the element goes through a process-wide table of
 * operations, which has to be installed before a computation needs it.
 */
#include "config/phyfldccombination.h"

#include <ostream>
#include <sstream>
#include <string>

#include "common/binaryio.h"
#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

// A function-local static is constructed on first use, so the table can be reached during static
// initialization of other units.
ElementFieldsOperations& installedOperations() {
  static ElementFieldsOperations operations;
  return operations;
}

// Assigns into the existing object, so references handed out by elementFieldsOperations stay valid
// but see the cleared table.
void clearElementFieldsOperations() { installedOperations() = ElementFieldsOperations(); }

const StateResetRegistrar kElementFieldsOperationsReset("element-field operations of combinations",
                                                        StateScope::PerProcess,
                                                        clearElementFieldsOperations);

// Hands the operation back so that the check and the call fit in one expression; the name serves
// only the error text.
template <typename Operation> Operation required(Operation operation, const char* name) {
  if (operation == nullptr)
    QB_FATAL(std::string("the element-field operation ") + name + " is not available\n");
  return operation;
}

const vTensor<double>& tensorOf(const PhyFldCTensorMap& values, const PhyFldC& key) {
  const auto found = values.find(key);
  // An empty tensor counts as missing, because a key may be present in the map before its values
  // are set.
  if (found == values.end() || found->second.isEmpty()) {
    std::ostringstream text;
    text << "the combination reads the field " << key << " before it has values\n";
    QB_FATAL(text.str());
  }
  return found->second;
}

} // namespace

void setElementFieldsOperations(const ElementFieldsOperations& operations) {
  installedOperations() = operations;
}

const ElementFieldsOperations& elementFieldsOperations() { return installedOperations(); }

// inputComponent must be set before terms are added, since the comparison happens here and is not
// repeated. With the input in slot 1, terms from slots 1 and 0 clear functionOfItsOwnElement, and
// later terms do not restore it.
void PhyFldCCombination::noteSlot(int e_Index) {
  dep_eIndex.insert(e_Index);
  if (e_Index != inputComponent.e_Index) functionOfItsOwnElement = false;
}

// This form leaves factor_vt, indexInstructions and allFactor_vt alone. Mixing it with the longer
// form in one combination would break the match by position: after one short and one long call,
// factor_vt[0] belongs to term 1.
void PhyFldCCombination::addTerm(const PhyFldCComponent& component, double factor) {
  dependentComponent.push_back(component);
  dependentFactor.push_back(factor);
  ++numDeps;
  noteSlot(component.e_Index);
}

void PhyFldCCombination::addTerm(const PhyFldCComponent& component, valDepT valueDependence,
                                 double factor, const std::vector<int>& indexInstruction) {
  // The overall dependence is folded term by term, so it covers the terms added so far.
  allFactor_vt = combineValDep(allFactor_vt, valueDependence);
  ++numDeps;
  factor_vt.push_back(valueDependence);
  dependentFactor.push_back(factor);
  dependentComponent.push_back(component);
  indexInstructions.push_back(indexInstruction);
  noteSlot(component.e_Index);
}

std::ostream& operator<<(std::ostream& out, const PhyFldCCombination& combination) {
  out << "-----inputComponent\n\t" << combination.inputComponent << "\n";
  out << "\tval_eIndex1EqeIndex0\t" << (combination.val_eIndex1EqeIndex0 ? 1 : 0) << "\n";
  out << "\tspecificFlags\t";
  writeVectorIntSeparated(out, combination.specificFlags, "\t", "\t");
  out << "\n";
  out << "\tallFactor_vt\t" << combination.allFactor_vt << "\n";
  out << "\tfunctionOfItsOwnElement\t" << (combination.functionOfItsOwnElement ? 1 : 0) << "\n";
  out << "\tdep_eIndex\t";
  writeSetInt(out, combination.dep_eIndex);
  out << "\n";
  out << "\t-----numDeps\t" << combination.numDeps << "\n";
  for (std::size_t i = 0; i < combination.dependentComponent.size(); ++i) {
    out << "\t\t--------index" << i << "\n";
    out << "\t\tdependentComponent\t" << combination.dependentComponent[i] << "\n";
    out << "\t\tdependentFactor\t";
    // The size tests are needed because combinations built with the short addTerm have no
    // factor_vt or indexInstructions entries.
    if (i < combination.dependentFactor.size()) out << combination.dependentFactor[i];
    out << "\t";
    if (i < combination.factor_vt.size()) out << "factor_vt\t" << combination.factor_vt[i] << "\t";
    if (i < combination.indexInstructions.size()) {
      out << "\t\tindexInstructions\t";
      writeVectorIntSeparated(out, combination.indexInstructions[i], "\t", "\t");
    }
    out << "\n";
  }
  return out;
}

// Recomputes the totals from scratch, so it can be called again after changes. Combinations with
// 2, 0 and 3 terms leave two combinations and numInstructions 5.
void PhyFldCCombinationSet::finalize() {
  allFactor_vt = vd_neval;
  numInstructions = 0;
  for (auto it = shapeInstructions.begin(); it != shapeInstructions.end();) {
    if (it->second.dependentComponent.empty()) {
      // erase returns the following iterator, so the loop must not advance again after a removal.
      it = shapeInstructions.erase(it);
      continue;
    }
    numInstructions += static_cast<int>(it->second.dependentComponent.size());
    allFactor_vt = combineValDep(allFactor_vt, it->second.allFactor_vt);
    ++it;
  }
}

// A requested whole-tensor copy is handled first and returns. Otherwise stages.first writes values
// into one target tensor and stages.second hands the combinations to the installed operations.
// computeFlag affects only the summed components of the value stage.
void PhyFldCCombinationSet::computeValues(PhyElementFields& fields, const FlagPair& stages,
                                          bool computeFlag, int order, int dim,
                                          tTensorType tensorType) const {
  const ElementFieldsOperations& ops = elementFieldsOperations();
  // The first combination speaks for the set: its slot decides whether copying from slot 0
  // applies. An empty set counts as a copy, so the check below reports it.
  const bool copyFromSlot0 =
      shapeInstructions.empty() || shapeInstructions.begin()->second.inputComponent.e_Index == 1;
  if (tensor_eIndex1EqeIndex0 && copyFromSlot0) {
    // An empty set names no quantity to copy.
    QB_CHECK(!shapeInstructions.empty(), "must have more than numInstructions\n");
    // transferList_ is a member reused between calls and changed even though the method is const,
    // so one set must not be used by two threads at once.
    transferList_.assign(1, shapeInstructions.begin()->second.inputComponent.key());
    required(ops.transferFldsCBaseTarget, "Transfer_FldsC_Base_Target")(
        fields, transferList_, transferList_, 0, 1, stages);
    return;
  }
  if (stages.first) {
    QB_CHECK(!shapeInstructions.empty(), "must have more than numInstructions\n");
    const PhyFldCComponent& first = shapeInstructions.begin()->second.inputComponent;
    auto valuesAt = required(ops.valuesAt, "atIndex");
    // The slot and key of the first combination select the target for the whole set, so its
    // combinations must describe components of the same tensor.
    PhyFldCTensorMap& target = valuesAt(fields, first.e_Index);
    vTensor<double>& result = target[first.key()];
    // Only an empty tensor is shaped and zeroed. In one that already has values, components
    // without a combination keep what they had.
    if (result.isEmpty()) {
      result.setOrderDimType(order, dim, tensorType);
      result.setValue(0.0);
    }
    for (const auto& entry : shapeInstructions) {
      const PhyFldCCombination& combination = entry.second;
      if (!combination.val_eIndex1EqeIndex0 || !copyFromSlot0) {
        if (!computeFlag) continue;
        double sum = 0.0;
        for (std::size_t k = 0; k < combination.dependentComponent.size(); ++k) {
          const PhyFldCComponent& source = combination.dependentComponent[k];
          const PhyFldCTensorMap& sourceValues = combination.functionOfItsOwnElement
                                                     ? target
                                                     : valuesAt(fields, source.e_Index);
          // Factors 2 and -1 on source values 3 and 4 give 2*3 - 1*4 = 2. A term that reads the
          // target tensor itself sees components already written earlier in this loop.
          sum += combination.dependentFactor[k] * tensorOf(sourceValues, source.key())(source.index);
        }
        result(combination.inputComponent.index) = sum;
      } else {
        // The copy of a single component from slot 0 does not depend on computeFlag.
        const vTensor<double>& base =
            tensorOf(valuesAt(fields, 0), combination.inputComponent.key());
        result(combination.inputComponent.index) = base(combination.inputComponent.index);
      }
    }
  }

  if (stages.second) {
    for (const auto& entry : shapeInstructions) {
      const PhyFldCCombination& combination = entry.second;
      // -4: the element the target lives on.
      if (combination.functionOfItsOwnElement)
        required(ops.setDValueComponentCombination, "setDValueComponentCombination")(
            fields, combination.inputComponent, combination.dependentComponent,
            combination.dependentFactor, -4);
      else
        required(ops.setDValueComponentCombinationAcrossSides,
                 "setDValueComponentCombinationAcrossSides")(
            fields, combination.inputComponent, combination.dependentComponent,
            combination.dependentFactor, -4);
    }
  }
}

std::ostream& operator<<(std::ostream& out, const PhyFldCCombinationSet& set) {
  out << "tensor_eIndex1EqeIndex0\t" << (set.tensor_eIndex1EqeIndex0 ? 1 : 0) << "\n";
  out << "numInstructions\t" << set.numInstructions << "\tallFactor_vt\t" << set.allFactor_vt
      << "\n";
  out << "shapeInstructions\tsz\t" << set.shapeInstructions.size();
  for (const auto& entry : set.shapeInstructions)
    out << "\n\tindex\t" << entry.first << "\tval\n\t" << entry.second;
  return out;
}

} // namespace qb
