// The interface law: the operations that turn one filled interface work record into star values.
// It holds no state of its own; everything of the point lives in the record.
#pragma once

#include "physics/core/slinterfacestar.h"

namespace qb {

class SLInterfaceLaw {
public:
  explicit SLInterfaceLaw(SLInterfaceStarData& record) : m_record(record) {}

  // Friction coefficient mu at slip direction angle (radians, in the tangential plane) with the
  // tension limit and the cohesion: 0 for frictionless slip; by direction for anisotropic
  // friction; weakened by the slip distance (the tangential norm of the primary side's
  // displacement jump) under slip weakening, with its derivatives when asked.
  void frictionCoefficientAt(double angle, bool derivatives, ADiff& mu, double& tensionLimit,
                             double& cohesion) const;
  // mu and its slope with respect to the slip distance s between the static coefficient muS and
  // the dynamic muD; constant is set where the slope is zero by the law's form.
  void frictionLaw(double muS, double muD, double s, bool derivatives, double& mu, double& slope,
                   bool& constant) const;

  // One trial direction (trial.theta) of the three-dimensional slip search, values only: the
  // friction coefficient there, the projected bonded shear tau, coupling b and compliance a from
  // the record's bonded values, slipCompliance and normalCoupling, the slip rate
  // lambda = (tau - N + mu m) / (a - b mu) and the traction after slip. Admissible (returned, and
  // kept in trial.valid) when lambda > 0, the slipped shear is not negative, the normal traction
  // after slip stays below the tension limit and the denominator is not negligible
  // (|a - b mu| > 1e-14 |a|); then trial.power is the slipped shear times lambda.
  bool evaluateSlipDirection(SLInterfaceDirectionTrial& trial) const;

private:
  SLInterfaceStarData& m_record;
};

}  // namespace qb
