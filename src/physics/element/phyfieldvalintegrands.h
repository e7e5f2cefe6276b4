// The start-up of the integrand operations of a point, and the services they reach that the
// physics of later subsystems provide (registration points their libraries fill at start-up).
#pragma once

#include "common/phyauxfunctions.h"
#include "common/smallrecords.h"

namespace qb {

class PhyFieldVals;
class ptCoords;
struct CellBasisValues;

// Fills ComputeIntegrand: the twenty cells of stages InitialGuess .. PostProcess and cell kinds
// inflowT .. boundaryT; column 0 stays null.
void fillComputeIntegrandTable();
// Installs fillComputeIntegrandTable as the run set-up's integrand-table fill.
void registerFieldValueIntegrands();

// The advection-diffusion-reaction star values of one sub-configuration at a facet point: the
// point's values (its reaction work lists included), the mode (4), the sub-configuration index,
// the point and the (values, derivatives) request. True when they could be computed.
using AdvDiffReactionStarValuesFn = bool (*)(PhyFieldVals& fldVals, int mode,
                                             int subConfigIndex, ptCoords& crds,
                                             const FlagPair& request);
// The electromagnetic reaction terms of a facet point.
using EMFacetReactionTermsFn = void (*)(ptCoords& crds, CellBasisValues& basisShapes,
                                        PhyFieldVals& fldVals, intStage intS, int rT);
// Installed by the libraries of those physics; null until then (and after the process reset).
// Reached without an installed service, the facet computation stops naming what is missing.
void setAdvDiffReactionStarValues(AdvDiffReactionStarValuesFn fn);
void setEMFacetReactionTerms(EMFacetReactionTermsFn fn);

}  // namespace qb
