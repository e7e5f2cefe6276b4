// What the integrand and star operations of a point share: the run's conditions they read, the
// physics of a side and the sub-configuration of a physics. Internal to the upper element library.
#pragma once

#include <vector>

#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "physics/forms/differentialforms.h"

namespace qb {

class PhyConfig;
class PhyElementBase;
class PhyPhysics;
class PhySubConfig;
class ptCoords;

namespace fieldvalupper {

// The current run; stops when there is none.
PhyConfig& runConfig();
// The sub-configuration of a physics; stops when the run has none of its index.
PhySubConfig& subConfigOf(const PhyPhysics& physics);
// Whether the run has a reaction set: some sub-configuration reports an extra field.
bool runHasReactionSet();
// The physics of an element, in its order; none for a missing element.
const std::vector<PhyPhysics*>& physicsOf(const PhyElementBase* element);
// The descriptor of side e_Index's block of the point (-1 the interior block), or fallback when
// the block has no cell.
const GPDescriptor& blockDescriptor(const ptCoords& crds, int e_Index,
                                    const GPDescriptor& fallback);
// The star type of a sub-configuration for a cell kind and stage; stops when its table has no
// such entry.
starFT starTypeOf(const PhySubConfig& sub, int ct, int intS);
// The list of a [normal part][stage][cell kind] table; empty where the table has no entry.
const std::vector<PhyFldC>& listAt(const DiffForm::PairTable& table, int normalPart, int intS,
                                   int ct);

}  // namespace fieldvalupper
}  // namespace qb
