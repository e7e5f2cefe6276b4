#include "numerics/phyauxiliaryclasses.h"

#include <ostream>

namespace qb {

std::ostream& operator<<(std::ostream& out, const PhyFldC& key) {
  return out << "phyF\t" << key.phyF << "\tcT\t" << key.cT;
}

}  // namespace qb
