// The field-component key of the run configuration, kept here because the integration-cell
// records print their averaged field components with it; the degree-of-freedom layout of a block
// of a patch's unknowns, kept here because component fields hold one; the value block of output
// instants, kept here because the selective fields output derives its time windows from one.
#pragma once

#include <iosfwd>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"

namespace qb {

// A physical field and a computation type; the key of field maps, weight fields and outputs.
struct PhyFldC {
  qb::phyF phyF;
  compT cT;

  PhyFldC(int phyFIn, int cTIn) : phyF(static_cast<qb::phyF>(phyFIn)), cT(static_cast<compT>(cTIn)) {}
};

// "phyF\t<field name>\tcT\t<computation type name>", no line end.
std::ostream& operator<<(std::ostream& out, const PhyFldC& key);
// "\nsz\t", the count and a line end, then each key on its own line.
std::ostream& operator<<(std::ostream& out, const std::vector<PhyFldC>& keys);

// Four plain words, as written: a label, the field (name or number), a label, the computation type
// (name or number). The labels are not checked.
std::istream& operator>>(std::istream& in, PhyFldC& key);

inline bool operator==(const PhyFldC& a, const PhyFldC& b) { return a.phyF == b.phyF && a.cT == b.cT; }
inline bool operator!=(const PhyFldC& a, const PhyFldC& b) { return !(a == b); }
// Keys of ordered maps: by field, then by computation type.
inline bool operator<(const PhyFldC& a, const PhyFldC& b) {
  if (a.phyF != b.phyF) return static_cast<int>(a.phyF) < static_cast<int>(b.phyF);
  return static_cast<int>(a.cT) < static_cast<int>(b.cT);
}

// One entry of a value block: the single value start, or a range from start to end by step or by
// num steps; vals holds the values it expands to.
struct ValsBlockEntry {
  double start = 0.0;
  double end = 1.0;
  // Not positive: num decides.
  double step = -1.0;
  // Negative with no positive step: the entry is the single value start.
  int num = -1;
  // The range includes its last value.
  bool inclusive = true;
  std::vector<double> vals;
};

// A list of values given compactly (output instants, say): its entries and all their values in
// entry order.
struct ValsBlock {
  std::vector<ValsBlockEntry> entries;
  std::vector<double> vals;
  // Smallest distance between consecutive values; 0 while there are none.
  double minSpacing = 0.0;
};

// Where a block of degrees of freedom starts at each nesting level (element, physics, field, ...)
// and its index there, with the block's size. Copies share the two lists; assignment copies them.
class DofLayout {
public:
  blitz::Array<int, 1> pos;
  blitz::Array<int, 1> pIndices;
  int dof = 0;
  int numSG = 0;

  DofLayout() = default;
  DofLayout(const DofLayout& src) = default;
  DofLayout& operator=(const DofLayout& src);
  ~DofLayout() = default;
};

// "dof <dof> numSG <numSG>", then "\t pos" and "\t pIndices" lines with a tab before each entry.
std::ostream& operator<<(std::ostream& out, const DofLayout& layout);

}  // namespace qb
