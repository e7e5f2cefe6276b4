// What a physics keeps for the run's advection-diffusion-reaction and pseudo-time terms: the field
// computations that take part with their weights, and the term list built from the physics' tensor
// fields. Every physics holds one record (built empty); the further-physics library evaluates it.
#pragma once

#include <array>
#include <vector>

#include "numerics/phyauxiliaryclasses.h"

namespace qb {

// One term: a field computation with its weight, and the component it acts on (its basis in the
// element's basis list and its degree-of-freedom range).
struct PhyAdvDiffReactionTerm {
  PhyFldC pfc{pf_Void, Val};
  double weight = 0.0;
  int basisIndex = -1;
  int firstDof = 0;
  int numDof = 0;
};

struct PhyPseudoTimeMass {
  short active = 0;
  int kind = 0;
  int numPairs = 3; // at most three field computations take part
  int option = 0;
  // The weight of the third pair; the patch sets it to the run's pseudo-time scale.
  double coefficient = 0.0;
  // A pair whose field is pf_Void (0) is absent.
  std::array<PhyFldC, 4> pairs{{{pf_Void, Val}, {pf_Void, Val}, {pf_Void, Val}, {pf_Void, Val}}};
  std::vector<PhyAdvDiffReactionTerm> terms;
  int numTerms = 0;
};

}  // namespace qb
