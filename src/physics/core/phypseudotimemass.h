// What a physics keeps for the run's advection-diffusion-reaction and pseudo-time terms: the field
// computations that take part with their weights, the term list built from the physics' tensor
// fields, and the mass blocks that a parabolic run with pseudo time adds to the patch system.
// Every physics holds one record (built empty); the further-physics library evaluates it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <blitz/array.h>

#include "linalg/lasparsesolve.h"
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

// A dense size x size block M at rows and columns first .. first + size - 1 of the patch system,
// scaled by w / dtau: the mass term of one component divided by a pseudo time step.
struct PseudoTimeMassBlock {
  std::array<std::uint32_t, 2> ownerKey{{0, 0}}; // set by the builder
  int first = 0;
  int size = 0;
  const blitz::Array<double, 2>* matrix = nullptr; // borrowed: owned by the element
  double w = 1.0;
  bool flag = false;

  // Appends the triplets (first + i, first + j, w / dtau M(i, j)) in row-major order to K's
  // triplets (summed when K's matrix is built) and, with updateResidual, adds w / dtau M U to R at
  // the block's rows. Stops when the block does not fit the system (K's size, and R and U when
  // they are read), when M is smaller than size x size, or when dtau is not positive. Returns the
  // block size.
  int addToSystem(SparsePatchSystem& K, Eigen::VectorXd& R, const Eigen::VectorXd& U, double dtau,
                  bool updateResidual) const;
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
  // The mass blocks of the terms (built by the element) and how many of them are added.
  std::vector<PseudoTimeMassBlock> blocks;
  int numBlocks = 0;

  // Adds the first numBlocks blocks in list order (PseudoTimeMassBlock::addToSystem); a count
  // beyond the list stops.
  void addToSystem(SparsePatchSystem& K, Eigen::VectorXd& R, const Eigen::VectorXd& U, double dtau,
                   bool updateResidual) const;
};

}  // namespace qb
