// What a physics records after its patch is solved: the run's statistics of its post-solution
// terms and the element's energy record in the sub-configuration's private output.
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/fatalerror.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/error/phyoperator.h"
#include "physics/error/phypostsolution.h"
#include "physics/postprocess/phypostprocessenergyfront.h"
#include "tensor/phyextrmm_stat.h"

namespace qb {

namespace {

// The table of sub-configuration i in one of the run's lists of term tables.
ExtrmmStatTable& termTableOf(std::vector<ExtrmmStatTable>& tables, int i, const char* kind) {
  // The index is checked before the access, so a list of tables that was not sized for this
  // sub-configuration stops the run with the kind of term named.
  QB_CHECK(i >= 0 && i < static_cast<int>(tables.size()),
           std::string("the run keeps no ") + kind + " term statistics of sub-configuration " +
               std::to_string(i) + "\n");
  return tables[static_cast<std::size_t>(i)];
}

// Enters value (i, k) into entry i of group k wherever the tolerance of (i, k) evaluates the term.
template <class Value, class Pick>
void enterEvaluatedTerms(const std::vector<std::vector<Value>>& values,
                         const std::vector<std::vector<PhyErrorTol>>& tolerances,
                         ExtrmmStatTable& table, const gLoc& location, int accepted, Pick pick,
                         const char* kind) {
  // The outer index is the term and the inner one the field, while the table takes the field
  // first: values[2][0] goes to group 0, entry 2.
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t k = 0; k < values[i].size(); ++k) {
      // A tolerance must exist for each value, even one that is then not entered. Tolerances
      // beyond the values are not looked at.
      QB_CHECK(i < tolerances.size() && k < tolerances[i].size(),
               std::string("the ") + kind + " term " + std::to_string(i) + " of field " +
                   std::to_string(k) + " has no tolerance\n");
      if (tolerances[i][k].eT > oe_noEval)
        table.update(static_cast<int>(k), static_cast<int>(i), pick(values[i][k]), location,
                     accepted);
    }
  }
}

// The scalar that a combined-output factor takes of a value: Iden its first component, any other
// operation its norm; an empty value counts 0.
double combinedOutputValue(const vTensor<double>* value, MatrixOperationType kind) {
  // A null pointer stands for a term without a record and counts 0 like an empty value, so a
  // missing term drops out of the sum instead of stopping the run.
  if (value == nullptr || value->isEmpty()) return 0.0;
  if (kind == mo_Iden) return (*value)[0];
  return scalarNorm(*value, kind);
}

// Returns a pointer into the records themselves, valid only while they are not resized or
// reassigned, or null if the term has no record. The total it points to is the one
// finalizePostSolTerms sums up from the parts.
const vTensor<double>* integralTotalOf(const PhyPostSolAccumulators& records, int term) {
  const PhyPostSolAccumulator* record = firstTermRecord(records, term);
  return record == nullptr ? nullptr : &record->parts[tp_total];
}

// The values of the set-up's scalar terms for the physics' current term records.
std::vector<double> combinedOutputValues(const PPEnergyTerms& terms,
                                         const PhyPostSolAccumulators& integral,
                                         const PhyPostSolTensors& derived) {
  std::vector<double> values;
  values.reserve(terms.scalarTerms.size());
  // Each scalar term is a weighted sum over its factors: weights 2 and -1 on values 3 and 4 give
  // 2. A term without factors gives 0, so the result has one entry per scalar term, in the
  // set-up's order.
  for (const PPScalarTerm& term : terms.scalarTerms) {
    double sum = 0.0;
    for (const PPScalarTermFactor& factor : term.factors) {
      const vTensor<double>* value = factor.derived ? firstDerivedValue(derived, factor.term)
                                                    : integralTotalOf(integral, factor.term);
      sum += factor.factor * combinedOutputValue(value, factor.operation);
    }
    values.push_back(sum);
  }
  return values;
}

// The returned reference is to an object held by the sub-configuration and must not outlive it.
const PPEnergyTerms& energyTermsOf(const PhySubConfig& sub) {
  QB_CHECK(sub.energyTerms != nullptr, "sub-configuration " + std::to_string(sub.subConfigIndex) +
                                           " has no energy post-process for its energy records\n");
  return *sub.energyTerms;
}

}  // namespace

// Must run after finalizePostSolTerms, since it reads the totals and derived values computed
// there. It does nothing unless active is exactly 1, the sub-configuration analyses its solution
// and integral records exist; without those records the derived terms are not entered either.
void PhyPhysics::updatePostSolStatistics(bool accepted, const gLoc& location, int active) {
  if (active != 1) return;
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  if (!sub.hasPostSolAnalysis || postSolAccumulators.empty()) return;
  QB_CHECK(sub.psOps != nullptr, "sub-configuration " + std::to_string(subConfigIndex) +
                                     " analyses its solution without post-solution operations\n");
  const PhyPostSolutionConfig& ops = *sub.psOps;
  PhyStatistics& statistics = phyConf->statistics;
  const int acceptedFlag = accepted ? 1 : 0;

  // Rejected solutions enter the statistics as well, marked by an accepted flag of 0. Of each
  // integral record only the total is entered, not its parts.
  enterEvaluatedTerms(
      postSolAccumulators, ops.errorVarInt,
      termTableOf(statistics.intTermStatistics, subConfigIndex, "integral"), location,
      acceptedFlag,
      [](const PhyPostSolAccumulator& record) -> const vTensor<double>& {
        return record.parts[tp_total];
      },
      "integral");
  enterEvaluatedTerms(
      postSolTensors, ops.errorVarDerived,
      termTableOf(statistics.derivedTermStatistics, subConfigIndex, "derived"), location,
      acceptedFlag, [](const vTensor<double>& value) -> const vTensor<double>& { return value; },
      "derived");

  // The energy record, in contrast to the statistics, is written for accepted solutions only, and
  // only if an energy post-process type is set.
  if (!accepted || sub.front_energyPPType == 0) return;
  std::vector<std::ofstream>& streams = statistics.privatePhysicsFiles;
  // Only the upper bound needs a check here, because termTableOf has already refused a negative
  // index above.
  QB_CHECK(subConfigIndex < static_cast<int>(streams.size()),
           "sub-configuration " + std::to_string(subConfigIndex) + " has no private output stream\n");
  writeStageData(streams[static_cast<std::size_t>(subConfigIndex)], sub.isASCII_PrivateOutput);
}

// Writes the two parts of an element's record in a fixed order, the energy front record and then
// the element's front values. The stream is returned to allow chaining.
std::ostream& PhyPhysics::writeStageData(std::ostream& out, bool text) {
  // The precision remains set on the stream after the call.
  out.precision(16);
  PPEnergyFacetFlags flags;
  // This call fills flags, which the front values below take as input, so the two writes cannot be
  // swapped.
  writeEnergyFrontRecord(out, text, flags);
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  writeElementFrontValues(out, energyTermsOf(sub), postSolAccumulators, flags,
                          sub.hasExactSolution(), text);
  return out;
}

// Gathers where the element sits (patch, place in the patch, level, time range of the patch) and
// writes it with the current term records. Whatever flags held before is overwritten by the result
// of the write.
void PhyPhysics::writeEnergyFrontRecord(std::ostream& out, bool text, PPEnergyFacetFlags& flags) {
  QB_CHECK(patch != nullptr && peParent != nullptr,
           "a physics writes its energy record without its patch and element\n");
  const PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  const PPEnergyTerms& terms = energyTermsOf(sub);
  PPEnergyRecordLocation location;
  location.patchID = patch->getPatchId();
  location.elementLocInPatch = peParent->locInPatch;
  location.elementLevel = peParent->inflowLevel;
  location.patchTimeMin = patch->timeRange.minTime;
  location.patchTimeMax = patch->timeRange.maxTime;
  // The combined outputs are computed afresh from the current records, so these have to be final
  // before the call.
  flags = writeElementEnergyFront(out, terms, location, postSolAccumulators, postSolTensors,
                                  combinedOutputValues(terms, postSolAccumulators, postSolTensors),
                                  sub.hasExactSolution(), text);
}

// Writes just the combined outputs, the same values that go into the energy front record. It needs
// the energy terms of the sub-configuration, but neither patch nor element.
void PhyPhysics::writeCombinedOutputs(std::ostream& out, bool text) {
  const PPEnergyTerms& terms = energyTermsOf(subConfigOfPhysics(subConfigIndex));
  writeErrorScalarValues(out, combinedOutputValues(terms, postSolAccumulators, postSolTensors),
                         text);
}

}  // namespace qb
