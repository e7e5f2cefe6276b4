// The run's precomputed quadrature rules of dimensions 1 to 3, every order up to the given maxima,
// installed for the lifetime of the object.
#pragma once

#include "numerics/phyprecompute.h"

namespace qbtest {

class RunQuadratureTables {
public:
  RunQuadratureTables(int max1, int max2, int max3) {
    pre.m_intDimMin = 1;
    pre.m_intDimMax = 3;
    pre.m_intOrderMin = {0, 0, 0, 0};
    pre.m_intOrderMax = {-1, max1, max2, max3};
    pre.setQuadraturePrecompute();
    qb::setRunPreCompute(&pre);
  }
  ~RunQuadratureTables() { qb::setRunPreCompute(nullptr); }
  RunQuadratureTables(const RunQuadratureTables&) = delete;
  RunQuadratureTables& operator=(const RunQuadratureTables&) = delete;

  qb::PhyPreCompute pre;
};

}  // namespace qbtest
