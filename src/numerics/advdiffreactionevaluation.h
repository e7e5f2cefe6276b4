// The evaluation of a physics' advection-diffusion-reaction terms at one side of a point: adds the
// reaction terms of the listed fields into the point's field values. The further-physics library
// provides it and installs it at start-up; the tensor fields and the physics core call it through
// this registration point only.
#pragma once

namespace qb {

struct PhyPseudoTimeMass;
struct ValDValReq;
class PhyFieldVals;
class ptCoords;

// (the physics' reaction record with its term list, reaction kind, field values, point, request,
// side, boundary flag) -> the evaluation's result.
using AdvDiffReactionEvaluationFn = int (*)(const PhyPseudoTimeMass& record, int kind,
                                            PhyFieldVals& fldVals, ptCoords& crds,
                                            const ValDValReq& req, int side, bool boundary);

// Installs the evaluation (null removes it); the process reset removes it too.
void setAdvDiffReactionEvaluation(AdvDiffReactionEvaluationFn fn);
bool hasAdvDiffReactionEvaluation();

// Runs the installed evaluation; without one it stops: "advection-diffusion-reaction evaluation is
// not available\n".
int evaluateAdvDiffReaction(const PhyPseudoTimeMass& record, int kind, PhyFieldVals& fldVals,
                            ptCoords& crds, const ValDValReq& req, int side, bool boundary);

}  // namespace qb
