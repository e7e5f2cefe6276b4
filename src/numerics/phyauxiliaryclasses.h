// The field-component key of the run configuration, kept here because the integration-cell
// records print their averaged field components with it; the degree-of-freedom layout of a block
// of a patch's unknowns, kept here because component fields hold one; the value block of output
// instants, kept here because the selective fields output derives its time windows from one, with
// the value lines and point grids of extrusion directions and the printed sampled series.
#pragma once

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
  ~DofLayout() = default;
};

// "dof <dof> numSG <numSG>", then "\t pos" and "\t pIndices" lines with a tab before each entry.
std::ostream& operator<<(std::ostream& out, const DofLayout& layout);

}  // namespace qb
