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

private:
  SLInterfaceStarData& m_record;
};

}  // namespace qb
