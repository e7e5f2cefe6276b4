/*
 * Keeps one process-wide function pointer through which reaction terms are evaluated, so that
 * callers need no link to the library that installs it.
 */
#include "numerics/advdiffreactionevaluation.h"

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

namespace {

AdvDiffReactionEvaluationFn gEvaluation = nullptr;

// Registered below as a per-process reset, so a pointer installed earlier does not outlive that
// reset.
void resetAdvDiffReactionEvaluation() { gEvaluation = nullptr; }

// Installed once per process by the library that owns the reaction terms.
const StateResetRegistrar kEvaluationReset("advection-diffusion-reaction evaluation",
                                           StateScope::PerProcess,
                                           &resetAdvDiffReactionEvaluation);

}  // namespace

void setAdvDiffReactionEvaluation(AdvDiffReactionEvaluationFn fn) { gEvaluation = fn; }

bool hasAdvDiffReactionEvaluation() { return gEvaluation != nullptr; }

int evaluateAdvDiffReaction(const PhyPseudoTimeMass& record, int kind, PhyFieldVals& fldVals,
                            ptCoords& crds, const ValDValReq& req, int side, bool boundary) {
  const AdvDiffReactionEvaluationFn fn = gEvaluation;
  // Stops with a message instead of calling through null; hasAdvDiffReactionEvaluation lets a
  // caller test beforehand.
  if (fn == nullptr) QB_FATAL("advection-diffusion-reaction evaluation is not available\n");
  return fn(record, kind, fldVals, crds, req, side, boundary);
}

}  // namespace qb
