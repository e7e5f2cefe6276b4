#include "numerics/phyauxiliaryclasses.h"

#include <istream>
#include <ostream>
#include <string>

#include "common/differentialforms.h"

namespace qb {

std::ostream& operator<<(std::ostream& out, const PhyFldC& key) {
  return out << "phyF\t" << key.phyF << "\tcT\t" << key.cT;
}

std::ostream& operator<<(std::ostream& out, const std::vector<PhyFldC>& keys) {
  out << "\nsz\t" << keys.size() << "\n";
  for (const PhyFldC& key : keys) out << key << "\n";
  return out;
}

std::istream& operator>>(std::istream& in, PhyFldC& key) {
  std::string label;
  in >> label;
  key.phyF = readPhyF(in, false);
  in >> label;
  in >> key.cT;
  return in;
}

namespace {
void copyList(blitz::Array<int, 1>& to, const blitz::Array<int, 1>& from) {
  if (to.extent(0) != from.extent(0)) to.resize(from.extent(0));
  for (int i = 0; i < from.extent(0); ++i) to(i) = from(from.lbound(0) + i);
}
} // namespace

DofLayout& DofLayout::operator=(const DofLayout& src) {
  if (this == &src) return *this;
  copyList(pos, src.pos);
  copyList(pIndices, src.pIndices);
  dof = src.dof;
  numSG = src.numSG;
  return *this;
}

std::ostream& operator<<(std::ostream& out, const DofLayout& layout) {
  out << "dof " << layout.dof << " numSG " << layout.numSG << "\n";
  out << "\t pos\t";
  for (int i = 0; i < layout.pos.extent(0); ++i) out << "\t" << layout.pos(layout.pos.lbound(0) + i);
  out << "\n\t pIndices";
  for (int i = 0; i < layout.pIndices.extent(0); ++i)
    out << "\t" << layout.pIndices(layout.pIndices.lbound(0) + i);
  out << "\n";
  return out;
}

}  // namespace qb
