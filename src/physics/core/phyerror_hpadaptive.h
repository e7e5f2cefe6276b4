// hp-adaptivity of a patch: the element orders taken from the front before the solve, the check
// of every element's adaptive errors against their bounds after it, the p-adaptive choice of new
// orders, the transfer of the error state to the next front, and the patch's adaptivity record
// (written by an adaptive run, read back by a run that replays it).
//
// The mesh of this program never refines its front: an element that misses its tolerance and
// cannot be given a higher order keeps refinement mark 1 on its cells, and the patch is accepted
// above its tolerance (the solve counts it).
#pragma once

#include <iosfwd>
#include <vector>

#include "physics/core/phyphysicsbase.h"
#include "physics/error/phyerror.h"

namespace qb {

class PhyPatch;
class PhyElementBase;
class PhyPostSolutionConfig;
struct PhyHpAdaptivityOptions;
class PhyStatistics;

// ---- the patch steps ----

// The element orders of a patch from the front below it (or the configuration). True at once
// with hp-adaptivity off; false when some element's decision leaves more than its tolerance
// (that element is marked for refinement); the orders are applied only when all succeeded.
bool hpInitPatchOrders(PhyPatch& patch);
// The decision after a solved pass: sets the patch's accepted and resolveWithNewOrders and returns
// accepted. With new orders the patch's elements are set up for them already.
bool hpAdaptPatch(PhyPatch& patch, int pass);
// The finishing step: mode 2 (a patch given up) does nothing; otherwise the interior cells take
// their element's verdict as refinement mark, and with mode 1 and hp-adaptivity the error state
// goes to the outflow cells of a patch the mesh accepts or back to the inflow cells of one it
// rejects.
void carryToNextFront(PhyPatch& patch, int mode);
// The patch's record: "p", id, "f", accepted; "neb", elements; per element its interior cells'
// ids and marks. The writer flushes; a null stream is refused.
void writePatchAdaptivityRecord(const PhyPatch& patch, std::ostream* stream);
// Reads one record into the patch's accepted flag and the marks (mark, 1.0) of its cells. False
// for a stream already failed or at its end, or failed by the end of the record; a record of
// another patch or of another shape stops.
bool readPatchAdaptivityRecord(PhyPatch& patch, std::istream* stream);

// ---- the steps on one element or physics ----

// The post-solution configuration of a physics (one without such a configuration reads a record
// with no terms and the default options).
const PhyPostSolutionConfig& postSolutionOfPhysics(const PhyPhysics& physics);

// Takes this solve's error values (one per adaptive term, in order) and sets the bounds; a list
// of another length stops.
void updateErrorBounds(femError_physicsTerm& term, const std::vector<PhyOrderIndicator>& values,
                       const PhyHpAdaptivityOptions& options);
// The same with the physics' own values; an adaptive derived term, which no value reaches,
// stops naming the physics, the term and the field. scratch receives the values.
void updateErrorBounds(femError_physicsTerm& term, PhyPhysics& physics,
                       std::vector<PhyOrderIndicator>& scratch);
// The norms of the error tensors and the regularity of every element's physics.
void computeRegularity(PhyPatch& patch);
// The verdict of one element: adaptivtyFlag 1 refine, 0 keep, otherwise untouched from 2 (or the
// default verdict); counts the checks of elements with exactly two adaptive terms into
// statistics (when given). True unless the element must be refined.
bool checkErrors(PhyElementBase& element, bool pAdaptive, int defaultVerdict,
                 PhyStatistics* statistics);
// Trial orders for the next solve of every physics of the element; false when some term cannot
// reach its tolerance (its trial computations stay at the queue fronts).
bool decideOrders(PhyElementBase& element);
// The trial orders become the element's orders (physics told through transferBasis) and the
// queues are cut to their stored length. True when some order changed.
bool applyOrders(PhyElementBase& element);
// Drops the trial computations at the queue fronts of the element.
void dropTrialComputations(PhyElementBase& element);

// The error state of the element from its front records (or its configuration); false when
// some physics' order decision leaves more than its tolerance (the element is marked 1).
bool initFromFront(PhyElementBase& element);
bool initFromFront(femError_physicsTerm& term, PhyPhysics& physics,
                   const std::vector<const femError_physicsTerm*>& fronts);
// The fresh error models of the physics' adaptive terms from its post-solution configuration.
void initFromConfiguration(femError_physicsTerm& term, PhyPhysics& physics);
// The records of the cells under the element's inflow facets (only with p-adaptivity and the
// front-order transfer on; the list is left alone otherwise). Empty records under initial-front
// facets are added only with addEmptyInitial.
void collectFrontRecords(PhyElementBase& element, std::vector<femError_elementBaseTerm*>& fronts,
                         bool addEmptyInitial);

// The run's closing line on the error stream about the patches it accepted above their error
// tolerance (nothing when there were none).
void reportPatchesAcceptedAboveTolerance();

}  // namespace qb
