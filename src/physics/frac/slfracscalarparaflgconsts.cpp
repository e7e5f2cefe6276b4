#include "physics/frac/slfracscalarparaflgconsts.h"

namespace qb {

const SLFracConstants& fracConstantsDefault() {
  static const SLFracConstants constants;
  return constants;
}

}  // namespace qb
