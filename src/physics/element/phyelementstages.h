// How the patch and its integration cells reach the physics of an element at each stage: four
// tables of element operations selected by stage (and integration-cell type), each of which asks
// every physics of the element in the order of its physics list and stops at the first that
// answers false, and the star-value requests that an integration cell collects from its elements.
#pragma once

#include <array>
#include <vector>

#include "numerics/cellbasisvalues.h"
#include "numerics/phybasiselement.h"

namespace qb {

class ElementPhysicsSet;
class PhyElementBase;
class PhyFieldVals;
class PhyIntCellBASE;
class ptCoords;

// A term wrapper: the arguments of the physics' addTerms operations, passed on unchanged.
using PhyElementTermsFn = bool (*)(PhyElementBase& element, double w, int e_Index,
                                   ptCoords& crds, CellBasisValues& basisShapes,
                                   const FacetCrdFlags& crdFlags, PhyFieldVals& fldVals);
// A begin- or end-of-stage predicate.
using PhyElementStageFn = bool (*)(PhyElementBase& element);

// [stage]: the term wrapper of the interior integration cell.
extern std::array<PhyElementTermsFn, 5> PhyElementInteriorTerms;
// [stage][cell type]: the term wrappers of facet integration cells; column 0 stays null.
extern std::array<std::array<PhyElementTermsFn, 5>, 5> PhyElementFacetTerms;
// [stage]: the begin predicates; InitialGuess is the element's own start of the initial guess.
extern std::array<PhyElementStageFn, 5> PhyElementBeginStage;
// [stage]: the end predicates.
extern std::array<PhyElementStageFn, 5> PhyElementEndStage;

// Fills the four tables; filling again gives the same tables. The process's reset empties them.
void initElementStageTables();

// The star-value settings of an integration cell for stage and cell type, from its elements (the
// facet elements in link order, then the interior element; the first n are used):
// validAve2Star when every element has the first one's physics set, validRiemann2Star when there
// are two, simpleRiemann when both hold and the first has exactly one physics. avePfCs collects,
// in first-seen order, the requests that the elements' sub-configurations flag for (stage, cell
// type), from their space-normal table when the facet's normal lies in the space part; it stays
// empty unless the run asks for sub-configuration field requests. A null element stands for the
// side that no patch element owns (the boundary side of a boundary facet): it counts with
// cellSet, the physics set of the cell's descriptor, and adds no requests; without cellSet a null
// element stops.
void collectIntCellFieldRequests(PhyIntCellBASE& cell,
                                 const std::vector<PhyElementBase*>& elements, int n, int stage,
                                 int cellType, const FacetCrdFlags& crdFlags,
                                 const ElementPhysicsSet* cellSet = nullptr);

}  // namespace qb
