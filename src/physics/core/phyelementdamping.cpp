// The element's share of the pseudo-time damping: the mass blocks of its physics' reaction terms.
// A mass term divided by a pseudo time step is, per component, the mass matrix of the component's
// basis over the element; the element keeps one matrix per basis for the patch, and the blocks
// borrow them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fatalerror.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/element/phyelementbase.h"

namespace qb {

void PhyElementBase::prepareDamping() {
  bool anyActive = false;
  for (const PhyPhysics* p : physics) anyActive = anyActive || p->adrData.active != 0;
  if (!anyActive) return;
  QB_CHECK(pPatch != nullptr, "an element prepares its pseudo-time damping without a patch\n");
  const std::vector<int>& dofStart = pPatch->dofStart;
  QB_CHECK(locInPatch >= 0 && static_cast<std::size_t>(locInPatch) + 1 < dofStart.size(),
           "element " + std::to_string(locInPatch) + " has no unknowns numbered in the patch\n");
  const int rowStart = dofStart[static_cast<std::size_t>(locInPatch)];
  const int rowEnd = dofStart[static_cast<std::size_t>(locInPatch) + 1];
  // The damping takes any basis, not only those whose first function is 1.
  computeBasisMassMatrices(false);
  for (PhyPhysics* p : physics) {
    PhyPseudoTimeMass& record = p->adrData;
    if (record.active == 0) continue;
    QB_CHECK(record.numTerms >= 0 &&
                 static_cast<std::size_t>(record.numTerms) <= record.terms.size(),
             "the reaction record lists " + std::to_string(record.numTerms) + " terms of " +
                 std::to_string(record.terms.size()) + "\n");
    const auto count = static_cast<std::size_t>(record.numTerms);
    if (record.blocks.size() != count) record.blocks.resize(count);
    for (std::size_t t = 0; t < count; ++t) {
      const PhyAdvDiffReactionTerm& term = record.terms[t];
      QB_CHECK(term.basisIndex >= 0 && term.basisIndex < numBases(),
               "a reaction term's basis " + std::to_string(term.basisIndex) +
                   " is not one of the element's " + std::to_string(numBases()) + " bases\n");
      const blitz::Array<double, 2>& M =
          basisMassMatrices[static_cast<std::size_t>(term.basisIndex)];
      const int first = rowStart + term.firstDof;
      QB_CHECK(term.firstDof >= 0 && term.numDof == M.extent(0) && first + term.numDof <= rowEnd,
               "a reaction term's unknowns " + std::to_string(term.firstDof) + " + " +
                   std::to_string(term.numDof) + " do not match its basis of " +
                   std::to_string(M.extent(0)) + " functions within the element's " +
                   std::to_string(rowEnd - rowStart) + " unknowns\n");
      PseudoTimeMassBlock& block = record.blocks[t];
      block = PseudoTimeMassBlock();
      block.ownerKey = {{static_cast<std::uint32_t>(locInPatch),
                         static_cast<std::uint32_t>(p->phyLocInElement)}};
      block.first = first;
      block.size = term.numDof;
      block.matrix = &M;
      block.w = term.weight;
    }
    record.numBlocks = record.numTerms;
  }
}

}  // namespace qb
