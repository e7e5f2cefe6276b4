// The field-component key of the run configuration, kept here because the integration-cell
// records print their averaged field components with it; the degree-of-freedom layout of a block
// of a patch's unknowns, kept here because component fields hold one, with the index range and the
// complementarity function of the patch's inequality constraints; the value block of output
// instants, kept here because the selective fields output derives its time windows from one, with
// the value lines and point grids of extrusion directions and the printed sampled series.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <blitz/array.h>

#include "common/phyauxfunctions.h"

namespace qb {

// A physical field and a computation type; the key of field maps, weight fields and outputs.
struct PhyFldC {
  qb::phyF phyF;
  compT cT;

  PhyFldC(int phyFIn, int cTIn) : phyF(static_cast<qb::phyF>(phyFIn)), cT(static_cast<compT>(cTIn)) {}

  // True when both the field and the computation type are the given ones.
  bool matches(int phyFIn, int cTIn) const {
    return static_cast<int>(phyF) == phyFIn && static_cast<int>(cT) == cTIn;
  }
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
// The field and the computation type in one integer of the same order: field first, then type,
// each in its signed order.
inline std::uint64_t packedKey(const PhyFldC& key) {
  const std::uint32_t field = static_cast<std::uint32_t>(static_cast<int>(key.phyF)) ^ 0x80000000u;
  const std::uint32_t type = static_cast<std::uint32_t>(static_cast<int>(key.cT)) ^ 0x80000000u;
  return (static_cast<std::uint64_t>(field) << 32) | type;
}
// Keys of ordered maps: by field, then by computation type. One comparison of the packed keys, so
// that a search down a map's tree takes one unbranched test per node.
inline bool operator<(const PhyFldC& a, const PhyFldC& b) { return packedKey(a) < packedKey(b); }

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

  // Fills vals from start, end, step and num (num is derived from a positive step).
  void expand();
};

// "{ <number> }" (the single value start) or "{ start|st|val x end|en x step x num|nu n }".
void readValsBlockEntry(std::istream& in, ValsBlockEntry& entry);

// A list of values given compactly (output instants, say): its entries and all their values in
// entry order.
struct ValsBlock {
  std::vector<ValsBlockEntry> entries;
  // In entry order, never sorted: positions in this list number output planes.
  std::vector<double> vals;
  // Smallest distance between consecutive values; 0 while there are none.
  double minSpacing = 0.0;

  // One value: its magnitude; more: the smallest gap between neighbours; none: unchanged.
  void updateMinSpacing();
  // Stops naming the first neighbouring pair that descends; what names the list in the message.
  void requireAscending(const std::string& what) const;
  // Adds x in order unless a value lies within 1e-7 (relative) of it.
  void insertValue(double x);
  void insertValues(const std::vector<double>& xs);
  // The indices of the values between t0 and t1 (tolerance tolFactor * minSpacing at the ends);
  // false when none. The list must not be empty.
  bool locate(double t0, double t1, int& iStart, int& iEnd, double tolFactor) const;
  // The last value; stops on an empty list.
  double getFinalValue() const;
};

// "{ [count] vals <count entries> [pi] }"; vals becomes the entries' values in order.
void readValsBlock(std::istream& in, ValsBlock& block);
std::istream& operator>>(std::istream& in, ValsBlock& block);

// Points of an extrusion direction, grown step by step as intervals further along are asked for.
struct ExtrusionValueLine {
  int offset = 0;   // added to the start index handed back
  std::vector<double> vals;
  double tol = 0.0; // comparison tolerance
  double step = 0.0; // growth step

  // The values from minV (open, except at the very first value) to maxV (closed) into out and
  // the index of the first in iStart (plus offset); false, iStart -1, when none lies inside.
  // stepMode 1 grows by stepValue, 2 by step * stepValue, others by step.
  bool selectRange(int& iStart, std::vector<double>& out, double minV, double maxV,
                   int stepMode = 0, double stepValue = 1.0);
};

// Points made by dividing each interval between given end points into equal parts.
struct RefinedPointList {
  std::vector<double> points;
  double scaledStep = 0.0;
  double minStep = 0.0;

  // Appends count points per interval of endPoints and the last end point; scaledStep =
  // x * the smallest part.
  void refine(const std::vector<double>& endPoints, double x, int count);
  void setScaledStep(double x, bool scaled);
};

// A sampled series; only its printed form is used.
struct TimeSeriesVals {
  int startShift = 0;
  std::vector<double> vals;
  double pes = 0.0;
  double delta = 0.0;
};

std::ostream& operator<<(std::ostream& out, const TimeSeriesVals& series);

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
  // Lists that no other layout shares go to the run's kept level lists, for the layouts placed
  // after this one.
  ~DofLayout();

  void setDofAndNumSG(int dofIn, int numSGIn) {
    dof = dofIn;
    numSG = numSGIn;
  }
  // Where the next sibling starts at the level: pos(level) + dof.
  int getPos(int level) const;
  // The first child one level below level: levels 0..level copied from parent, the new level at
  // position 0 with index 0.
  void initChildLevel(const DofLayout& parent, int level);
  // The sibling after parent at level: levels 0..level start after parent's block, with parent's
  // indices and the index at level one higher.
  void initNextAtLevel(const DofLayout& parent, int level);
  // The root of a numbering: one level, at position 0 with index 0.
  void initRoot();
  // No level at all.
  void clear();
};

// "dof <dof> numSG <numSG>", then "\t pos" and "\t pIndices" lines with a tab before each entry.
std::ostream& operator<<(std::ostream& out, const DofLayout& layout);

// A run of indices: start, start + 1, ..., start + count - 1.
struct DofRange {
  int start = 0;
  int count = 0;

  int end() const { return start + count; }
};

// The inequality constraints of a patch and their multipliers.
struct InequalityConstraintData {
  int numA = 0;
  int numConstraints = 0;
  blitz::Array<double, 1> a;           // numA entries
  blitz::Array<double, 1> multipliers; // numConstraints entries
  blitz::Array<double, 1> c;           // numConstraints entries

  // Stores both counts and sizes the arrays to them.
  void init(int numAIn, int numConstraintsIn);
  // Per constraint i, with a = g(i) and b = multipliers(i): phi(i) = sqrt(a^2 + b^2 + 1e-20) - a - b
  // and its derivatives with respect to b and a. phi vanishes exactly when a >= 0, b >= 0 and
  // a b = 0; the small shift keeps the root and the derivatives finite when a = b = 0. The arrays
  // may be strided views; each must hold numConstraints entries.
  void fischerBurmeister(const blitz::Array<double, 1>& g, blitz::Array<double, 1>& phi,
                         blitz::Array<double, 1>& dPhi_dMultiplier,
                         blitz::Array<double, 1>& dPhi_dG) const;
};

}  // namespace qb
