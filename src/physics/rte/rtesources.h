// Sources of radiative transfer: the records read from the source file, each a point or a range in
// every angular coordinate with an intensity, and the shares of the elements that a source
// overlaps; and the reader of the exact-solution file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

namespace qb {

class PhyElementBase;

// Ranges narrower than this are points.
constexpr double kRTERangeTolerance = 1.0e-6;

struct RTEAngleRange {
  double lo = 0.0;
  double hi = 0.0;
  bool extended = false;
};

// The part of a source that one element takes (the element is borrowed).
struct RTECellShare {
  PhyElementBase* element = nullptr;
  double fraction = 0.0;
  double weight = 0.0;
};

struct RTESource {
  std::vector<double> loc;
  std::vector<RTEAngleRange> angleRanges;
  double intensity = 0.0;
  std::vector<RTECellShare> cells;
};

// The sources of a run, and the accumulated strength of each mesh cell by its full id.
struct RTESourceList {
  std::vector<RTESource> sources;
  std::map<std::int64_t, double> cellStrength;
};

// One element as the source distribution sees it: its first interior cell's id, its number of
// interior cells, its range in each coordinate of the angular part and its measure.
struct RTEElementBox {
  PhyElementBase* element = nullptr;
  std::int64_t cellId = 0;
  int numInteriorCells = 1;
  std::vector<double> lo;
  std::vector<double> hi;
  double measure = 0.0;
};

// Spreads every source over the elements of one patch: the shares the patch's elements hold from
// an earlier pass are removed and the strengths of their cells cleared first, so that repeated
// passes give the same strengths. An element takes the fraction of the source's ranges it overlaps
// (a point range overlaps within 1e-6; fractions below 1e-6 are dropped); the source's strength,
// its intensity times the widths of its extended ranges, is split in proportion to fraction times
// measure and added to the strength of the element's cell. An element with more than one interior
// cell, or a source with another number of ranges than the boxes have coordinates, stops.
void distributeRTESourcesOver(RTESourceList& list, const std::vector<RTEElementBox>& boxes);

// Reads a source file: "{", then "source" blocks ("sz" n, then per source "intensity" value, "loc",
// "space_size" k and k values, "angle_size" m and m pairs lo hi), up to "}". A block replaces the
// list with its n sources. Other words are skipped with a note; malformed input stops.
std::istream& readRTESources(std::istream& in, std::vector<RTESource>& sources);

// Reads an exact-solution file: "I" and two further words, which are not used.
std::istream& readRTEExactSolution(std::istream& in);

}  // namespace qb
