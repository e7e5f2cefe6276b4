// Time-dependent boundary loads given per direction: each direction has loadings that start at
// their own times, rise along a ramp and act as Dirichlet, Neumann or transmitting conditions.
#pragma once

#include <iosfwd>
#include <vector>

#include "common/phyauxfunctions.h"

namespace qb {

// Boundary (star) values of one direction and their derivatives with respect to the interior
// traction and velocity; a set zero flag means the derivative is zero and need not be used.
struct DirBCStarValues {
  double tractionStar = 0.0;
  double velocityStar = 0.0;
  double dTractionStar_dTraction = 0.0;
  double dTractionStar_dVelocity = 0.0;
  double dVelocityStar_dTraction = 0.0;
  double dVelocityStar_dVelocity = 0.0;
  bool zero_dTractionStar_dTraction = true;
  bool zero_dTractionStar_dVelocity = true;
  bool zero_dVelocityStar_dTraction = true;
  bool zero_dVelocityStar_dVelocity = true;
};

// One loading of one direction.
struct BCLoading {
  bcTypeT bcType = bc_Dirichlet;
  double timeStartLoading = 0.0;
  // Negative: the direction's value, or else the interior impedance at the first evaluation.
  double Zout = -1.0;
  rampT rampType = rmp_None;
  double rampRiseTime = 1.0;
  // Not positive: the load never ends.
  double rampFinalTime = -1.0;
  double loadBaseValue = 0.0;
  // Transmitting only: a tensile boundary traction becomes a free surface.
  bool zeroOutTensileTraction = false;
  // on: the load is a traction; off: a velocity; partial: the condition's natural quantity.
  onOffT loadTraction = oo_partial;

  // False, result untouched, before the loading starts.
  bool evaluate(double tractionIn, double velocityIn, double time, double impedance,
                DirBCStarValues& result);
};

std::istream& operator>>(std::istream& in, BCLoading& loading);

class DirTimeSeqBC {
public:
  int num_dirs = -1;
  std::vector<std::vector<BCLoading>> dirLoadings;
  std::vector<double> Zout_dirs;
  std::vector<int> dirCounts;

  // results: one entry per direction (the smaller of num_dirs and tractions.size()); each
  // direction takes its latest loading that has started. Allocates nothing once results has
  // that size.
  void evaluate(double time, const std::vector<double>& tractions,
                const std::vector<double>& velocities, const std::vector<double>& impedances,
                std::vector<DirBCStarValues>& results);
};

std::istream& operator>>(std::istream& in, DirTimeSeqBC& block);

}  // namespace qb
