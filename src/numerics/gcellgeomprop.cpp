#include "numerics/gcellgeomprop.h"

#include <ostream>

namespace qb {

std::ostream& operator<<(std::ostream& out, const C2CInfo& info) {
  out << "f2cfIndicesBase\n";
  for (int index : info.f2cfIndicesBase) out << index << '\t';
  out << "\ncellT\t" << "baseCT\t" << info.baseCT << '\n';
  out << "extrusionCT\n";
  for (const auto& entry : info.extrusionCT)
    out << "gExtInd\t" << entry.first << "\ttype\t" << entry.second << '\n';
  out << '\n';
  out << "f2cf_side4Extr\n";
  for (const auto& entry : info.f2cf_side4Extr)
    out << "gExtInd\t" << entry.first << "\textType\t" << entry.second << '\n';
  return out;
}

}  // namespace qb
