// The level set of one vertex coordinate on a post-processing simplex: the vertices are sorted by
// the sign of (coordinate - target), the crossing edges are solved on the line, and the level set
// comes back as simplices of one dimension less (a facet of the simplex, or pieces cut through it).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "physics/error/phyreferencesolutions.h"
#include "postprocess/phypostprocess.h"
#include "postprocess/solveline.h"

namespace qb {

// The vertices of a simplex by their sign against a target.
struct SimplexSignPartition {
  int dim = -1;  // vertex count - 1 once the counts are updated
  int numPositive = 0;
  int numNegative = 0;
  int numZero = 0;
  std::vector<int> positive;
  std::vector<int> negative;
  std::vector<int> zero;
  // The larger signed group (the positive one on a tie), then the zero vertices.
  std::vector<int> Mside;
  std::vector<int> MsideSigns;
  // The smaller signed group.
  std::vector<int> mside;
  std::vector<int> msideSigns;
  int M = 0;
  int m = 0;

  // Back to an empty partition, keeping the lists' storage.
  void clear();
  // Adds vertex index with sign s (1, -1 or 0).
  void add(int index, int s);
  // The counts and dim from the lists.
  void updateCounts();
  // The M and m sides from the groups.
  void split();
};

// Appends to out the simplices where coordinate flag of simplex's vertices equals target and
// returns their number: the facet of the vertices on the level set (offIndex, offSign: the vertex
// off it), nothing when all or none of the level set is met, else the pieces cut through the
// simplex from the line solves of its crossing edges. partition is filled.
int solveSimplex(double target, PhySimplex& simplex, int flag, const SignD<double>& signF,
                 ConvergenceDouble& conv, lin_solT solT, std::vector<PhySimplex>& out,
                 SimplexSignPartition& partition, int& offIndex, int& offSign);

// The values of one coordinate at which a solution set cuts: break points that divide an interval
// into segments, extra break points, and Gauss points inside every segment whose weights are the
// rule's weight times the segment length, so that results at the values integrate over the
// coordinate.
class divPtSequence {
public:
  // flg: -1 the time, k >= 0 space coordinate k.
  ppComputeFlag ppFlg;
  // Take the interval from the run (the domain bounds of the coordinate, or [0, final time]).
  bool autoLim = true;
  double limMin = kUnsetLimit;
  double limMax = -kUnsetLimit;
  std::vector<double> additionalPoints;
  int numSegments = 1;
  // Polynomial order the Gauss rule of a segment integrates exactly; negative: no Gauss points.
  int intPolyOprder = -1;
  int signSide2KeepStart = 1;
  int signSide2KeepMid = -1;
  int signSide2KeepEnd = -1;
  double delCoord = -1.0;

  // Filled by setup.
  int numBreakPoints = -1;
  int numGaussPoints = 0;
  int numAllPoints = 0;
  std::vector<double> breakPoints;
  std::vector<double> gaussPoints;
  std::vector<double> allPoints;
  std::vector<double> gaussWeights;
  std::vector<double> allWeights;
  std::vector<int> sides;
  int numIntervals = 0;
  double minSegmentLength = 0.0;
  std::vector<double> segmentLengths;
  std::vector<int> breakPointPositions;
  int gaussPointsPerSegment = 0;
  std::vector<double> unitGaussPoints;
  std::vector<double> unitGaussWeights;

  // The largest double divided by 3: an interval not yet given has limMin > limMax.
  static constexpr double kUnsetLimit = 5.992310449541053e+307;

  divPtSequence() { ppFlg.pType = -1; }
  // The points of the sequence from the settings; the automatic interval comes from the run
  // configuration (a flag outside -1 ... 3 stops there). numSegments < 0 needs delCoord > 0.
  void setup();
  // The same, with the run's interval given: lower and upper bound of the coordinate.
  void setup(double runMin, double runMax);
  int numPoints() const { return static_cast<int>(allPoints.size()); }
};
// "{ key value ... }" with the keys ppFlg, autoLim, additionalPoints, limMin, limMax, numSegments,
// delCoord, intPolyOprder and signSide2KeepStart / Mid / End; other words are skipped. Runs setup
// at the closing "}".
std::istream& operator>>(std::istream& in, divPtSequence& sequence);

// The extremes of one coordinate by simplex id, in id order. A flat list: an entry made and
// dropped again costs no allocation once the list's storage is warm.
class SimplexExtremes {
public:
  using Extremes = std::pair<double, double>;
  using Entry = std::pair<std::int64_t, Extremes>;

  // The entry of id, null when there is none.
  const Extremes* find(std::int64_t id) const;
  // Enters the extremes of id (an entry there already is kept) and returns the entry's.
  const Extremes& emplace(std::int64_t id, double lo, double hi);
  // Drops the entry of id, if any.
  void erase(std::int64_t id);
  bool empty() const { return entries.empty(); }
  std::size_t size() const { return entries.size(); }
  void clear() { entries.clear(); }
  std::vector<Entry>::const_iterator begin() const { return entries.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries.end(); }

private:
  std::vector<Entry> entries;
};

// Cuts each simplex where one vertex coordinate takes the value of the index it is applied with.
class simp2SimpSetSln : public simp2SimpSet<PhySimplex> {
public:
  std::vector<double> solutionValues;
  int solutionValuesSize = 0;
  ppComputeFlag compFlag;
  SignD<double> signF;
  ConvergenceDouble conv;
  lin_solT solT = bisectionLineSln;
  std::vector<int> signSide2Keep;
  // The smallest and largest coordinate over the vertices of each simplex met and not yet applied
  // to the last value.
  SimplexExtremes minMaxMap;
  // The partition of the last simplex solved, kept by the set so that a slice costs no new lists.
  SimplexSignPartition partition;

  simp2SimpSetSln() { compFlag.pType = -100; }
  // Appends the slice of simplex at solutionValues[index]; a facet shared with a neighbour comes
  // only from the simplex on the kept side. An index outside the values stops.
  int apply(const std::vector<int>& path, int level, int index, PhySimplex& simplex,
            std::vector<PhySimplex>& out) override;
  void print(std::ostream& out) override;
};

}  // namespace qb
