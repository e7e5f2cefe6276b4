// The files of the end-of-run energy post-processing: the energies files (periodic and final),
// the fronts file, one detailed file per front and the names of the fronts and terms.
//
// The driver is PostProcessBaseEnergies::processPhysicsOutput (declared with the sums in
// energyaccumulation.h); its file names come from makeStepFileName and makeFileName. Output files
// that cannot be opened stop the process naming the path.
#pragma once

#include <iosfwd>

#include "physics/postprocess/energyaccumulation.h"

namespace qb {

// The body of an energies file: the fem block, the jump statistics, the exact and fem-exact blocks
// when the last record carried an exact block, and the error scalars.
void writeEnergyBlocks(std::ostream& out, const PostProcessBaseEnergies& energies);
// The in, loss and out lines of one balance block and its dissipation statistics (kind 2: sums
// only).
void writeBalanceBlock(std::ostream& out, const EnergyBalanceAccumulator& acc);
// fem minus exact in every array entry and total, and in the sums of the dissipation statistics
// (their maxima stay unset); kind 2.
EnergyBalanceAccumulator energyBalanceDifference(const EnergyBalanceAccumulator& fem,
                                                 const EnergyBalanceAccumulator& exact);

}  // namespace qb
