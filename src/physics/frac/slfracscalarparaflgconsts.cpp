#include "physics/frac/slfracscalarparaflgconsts.h"

#include <cmath>

namespace qb {

SLFracConstants::SLFracConstants()
    : cAlpha{{2.0, 2.6666666666666665, 3.141592653589793}},
      lengthCoefficient{{0.10546875, 0.375, 0.8488263631567751}} {
  const double e = std::exp(1.0);
  TSRConstants* t = tsrConstants.data();
  t[0].GnFactor = 1.0;
  t[0].GtFactor = 1.0;
  t[1].GnFactor = e;
  t[1].GtFactor = 1.0 / e;
  t[3].a2 = -0.5;
  t[4].a2 = 0.03687;
  t[4].a3 = 20.8343;
  t[5].pIsReal = true;
  t[5].pReal = 2.5;
  t[5].a2 = std::pow(2.0, 5.0 / 3.0) - 3.0;
  t[6].p = 4;
  t[6].a2 = std::pow(2.0, 7.0 / 3.0) - 4.5;
  t[7].a2 = 1.3868;
  t[7].a3 = 0.6567;
  // The two products are kept as tabled, not recomputed.
  t[4].a2a3 = 0.7681606409999999;
  t[7].a2a3 = 0.91071156;
}

const SLFracConstants& fracConstantsDefault() {
  static const SLFracConstants constants;
  return constants;
}

}  // namespace qb
