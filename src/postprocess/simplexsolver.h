// The level set of one vertex coordinate on a post-processing simplex: the vertices are sorted by
// the sign of (coordinate - target), the crossing edges are solved on the line, and the level set
// comes back as simplices of one dimension less (a facet of the simplex, or pieces cut through it).
#pragma once

#include <vector>

#include "postprocess/phypostprocess.h"
#include "postprocess/solveline.h"

namespace qb {

// The vertices of a simplex by their sign against a target.
struct SimplexSignPartition {
  int dim = -1;  // vertex count - 1 once the counts are updated
  int numPositive = 0;
  int numNegative = 0;
  int numZero = 0;
  std::vector<int> positive;
  std::vector<int> negative;
  std::vector<int> zero;
  // The larger signed group (the positive one on a tie), then the zero vertices.
  std::vector<int> Mside;
  std::vector<int> MsideSigns;
  // The smaller signed group.
  std::vector<int> mside;
  std::vector<int> msideSigns;
  int M = 0;
  int m = 0;

  // Adds vertex index with sign s (1, -1 or 0).
  void add(int index, int s);
  // The counts and dim from the lists.
  void updateCounts();
  // The M and m sides from the groups.
  void split();
};

// Appends to out the simplices where coordinate flag of simplex's vertices equals target and
// returns their number: the facet of the vertices on the level set (offIndex, offSign: the vertex
// off it), nothing when all or none of the level set is met, else the pieces cut through the
// simplex from the line solves of its crossing edges. partition is filled.
int solveSimplex(double target, PhySimplex& simplex, int flag, const SignD<double>& signF,
                 ConvergenceDouble& conv, lin_solT solT, std::vector<PhySimplex>& out,
                 SimplexSignPartition& partition, int& offIndex, int& offSign);

}  // namespace qb
