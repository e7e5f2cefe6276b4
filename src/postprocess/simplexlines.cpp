// Axis-parallel lines cut with simplices, time lines through grid points, and grid points located
// in simplices.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/fatalerror.h"
#include "postprocess/simplextensorfield.h"

namespace qb {

namespace {

// Inside with the slack of the grid location: every natural coordinate and 1 - their sum.
bool insideWithSlack(const blitz::Array<double, 1>& alpha) {
  double sum = 0.0;
  for (int j = 0; j < alpha.extent(0); ++j) {
    if (alpha(j) < -0.001 || alpha(j) > 1.001) return false;
    sum += alpha(j);
  }
  const double last = 1.0 - sum;
  return last >= -0.001 && last <= 1.001;
}

// The parts of the cut's segment (as fractions of it, starting from the whole in parts) that no
// interval of covered holds; slivers of rounding size are dropped.
void uncoveredParts(const std::vector<std::pair<double, double>>& covered, const LineSimplexCut& cut,
                    std::vector<std::pair<double, double>>& parts,
                    std::vector<std::pair<double, double>>& scratch) {
  const double t0 = cut.entryCoordinate, length = cut.length;
  const double sliver =
      1e-12 * std::max({1.0, std::fabs(t0), std::fabs(cut.exitCoordinate)}) / length;
  for (const std::pair<double, double>& interval : covered) {
    const double c0 = (interval.first - t0) / length, c1 = (interval.second - t0) / length;
    scratch.clear();
    for (const std::pair<double, double>& part : parts) {
      if (c1 <= part.first || c0 >= part.second) {
        scratch.push_back(part);
        continue;
      }
      if (c0 - part.first > sliver) scratch.emplace_back(part.first, c0);
      if (part.second - c1 > sliver) scratch.emplace_back(c1, part.second);
    }
    parts.swap(scratch);
    if (parts.empty()) return;
  }
}

}  // namespace

int SliceSimplex::spannedCoordinates() const {
  int spanned = 0;
  const std::size_t n = std::min(lowerCorner.size(), upperCorner.size());
  for (std::size_t k = 0; k < n; ++k)
    if (upperCorner[k] > lowerCorner[k]) ++spanned;
  return spanned;
}

bool SliceSimplex::cutAxisLine(AxisLine& line, LineSimplexCut& cut, double tolerance) const {
  cut.found = false;
  const int n = crdCount;
  const int d = dimension;
  if (line.axis < 0) line.axis = n - 1;
  const int a = line.axis;
  QB_CHECK(a < n && static_cast<int>(line.point.size()) >= n,
           "an axis line needs a point with the simplex's coordinates\n");
  // A simplex of fewer dimensions than coordinates (a one-dimensional bar's spacetime triangles
  // written with all four coordinates) is cut in the coordinates it spans; the line meets it only
  // where the line's other coordinates equal the simplex's, which the box test below asks.
  if (geometry.isNotSet() || d > n || (d < n && spannedCoordinates() != d))
    QB_FATAL("an axis line is cut with a simplex that spans its coordinates, not with one of "
             "dimension " + std::to_string(d) + " in " + std::to_string(n) + " coordinates\n");
  for (int i = 0; i < n; ++i) {
    if (i == a) continue;
    const double x = line.point[static_cast<std::size_t>(i)];
    if (x < lowerCorner[static_cast<std::size_t>(i)] || x > upperCorner[static_cast<std::size_t>(i)])
      return false;
  }
  if (line.hasLowerBound && line.lowerBound > upperCorner[static_cast<std::size_t>(a)]) return false;
  if (line.hasUpperBound && lowerCorner[static_cast<std::size_t>(a)] > line.upperBound) return false;
  if (tolerance < 0.0) tolerance = 1e-7;

  const blitz::Array<double, 2>& G = geometry.grad_dAlpha_dX;
  const std::vector<double>& x0 = geometry.v0;
  // Natural coordinate j along the line: base_j + rate_j s, s = axis coordinate - x0_a. Fixed
  // arrays: the cut is made per grid point and simplex, and allocates nothing.
  constexpr int kMaxFacets = 5;
  QB_CHECK(d < kMaxFacets, "an axis line is cut with simplices of at most 4 dimensions\n");
  std::array<double, kMaxFacets> base{}, rate{};
  base[0] = 1.0;
  for (int j = 1; j <= d; ++j) {
    double b = 0.0;
    for (int k = 0; k < n; ++k)
      if (k != a) b += G(j - 1, k) * (line.point[static_cast<std::size_t>(k)] - x0[static_cast<std::size_t>(k)]);
    base[static_cast<std::size_t>(j)] = b;
    rate[static_cast<std::size_t>(j)] = G(j - 1, a);
    base[0] -= b;
    rate[0] -= G(j - 1, a);
  }
  double largest = 0.0;
  for (int j = 0; j <= d; ++j) largest = std::max(largest, std::fabs(rate[static_cast<std::size_t>(j)]));
  const double parallel = 1e-8 * largest;
  // A line this close to a facet along it lies on that facet: in coordinate units and from the
  // line's point alone, so that every simplex sharing the facet decides alike.
  double reach = 1.0;
  for (int k = 0; k < n; ++k)
    if (k != a) reach = std::max(reach, std::fabs(line.point[static_cast<std::size_t>(k)]));
  const double onFacet = 1e-12 * reach;
  cut.onFacet = false;
  std::array<bool, kMaxFacets> isParallel{};
  for (int j = 0; j <= d; ++j) {
    const std::size_t jj = static_cast<std::size_t>(j);
    if (std::fabs(rate[jj]) >= parallel) continue;
    isParallel[jj] = true;
    if (base[jj] - 1.0 > tolerance) return false;
    // The distance to the facet: the natural coordinate over the length of its gradient.
    double gradient = 0.0;
    for (int k = 0; k < n; ++k) {
      if (k == a) continue;
      double g = 0.0;
      if (j > 0) {
        g = G(j - 1, k);
      } else {
        for (int l = 1; l <= d; ++l) g -= G(l - 1, k);
      }
      gradient += g * g;
    }
    const double distance = base[jj] / std::sqrt(gradient);
    if (distance < -onFacet) return false;
    if (distance <= onFacet) cut.onFacet = true;
  }
  std::array<int, kMaxFacets> candidates{};
  std::array<double, kMaxFacets> crossing{};
  int found = 0;
  for (int j = 0; j <= d; ++j) {
    const std::size_t jj = static_cast<std::size_t>(j);
    if (isParallel[jj]) continue;
    const double s = -base[jj] / rate[jj];
    bool candidate = true;
    for (int l = 0; l <= d && candidate; ++l) {
      const std::size_t ll = static_cast<std::size_t>(l);
      if (l == j || isParallel[ll]) continue;
      const double v = rate[ll] * s + base[ll];
      candidate = v >= -tolerance && v <= 1.0 + tolerance;
    }
    if (!candidate) continue;
    candidates[static_cast<std::size_t>(found)] = j;
    crossing[static_cast<std::size_t>(found)] = x0[static_cast<std::size_t>(a)] + s;
    ++found;
  }
  if (found < 2) return false;
  if (found > 2) {
    if (tolerance < 1e-14)
      QB_FATAL("Cannot more then 3 intersection, should be a finite precision problem. Check the "
               "implementation and be careful about tolIn. Potentiall under such condition, one can "
               "tighten the tolerance\n");
    return cutAxisLine(line, cut, tolerance / 10.0);
  }
  const int first = crossing[0] <= crossing[1] ? 0 : 1;
  cut.entryFacet = candidates[static_cast<std::size_t>(first)];
  cut.entryCoordinate = crossing[static_cast<std::size_t>(first)];
  cut.exitFacet = candidates[static_cast<std::size_t>(1 - first)];
  cut.exitCoordinate = crossing[static_cast<std::size_t>(1 - first)];
  if (line.hasLowerBound && cut.entryCoordinate < line.lowerBound) {
    cut.entryCoordinate = line.lowerBound;
    cut.entryFacet = -1;
  }
  if (line.hasUpperBound && cut.exitCoordinate > line.upperBound) {
    cut.exitCoordinate = line.upperBound;
    cut.exitFacet = -1;
  }
  cut.length = cut.exitCoordinate - cut.entryCoordinate;
  if (cut.length <= 0.0) return false;
  // The point and its natural coordinates, G (X - x0) as the geometry's own inverse map, into
  // the cut's reused vectors.
  auto place = [&](double coordinate, std::vector<double>& point, std::vector<double>& local) {
    point.assign(line.point.begin(), line.point.begin() + n);
    point[static_cast<std::size_t>(a)] = coordinate;
    local.resize(static_cast<std::size_t>(d));
    for (int i = 0; i < d; ++i) {
      double sum = 0.0;
      for (int r = 0; r < n; ++r)
        sum += G(i, r) * (point[static_cast<std::size_t>(r)] - x0[static_cast<std::size_t>(r)]);
      local[static_cast<std::size_t>(i)] = sum;
    }
  };
  place(cut.entryCoordinate, cut.entryPoint, cut.entryLocal);
  place(cut.exitCoordinate, cut.exitPoint, cut.exitLocal);
  cut.found = true;
  return true;
}

bool SliceSimplex::axisSegment(AxisLine& line, SliceSimplex& segment, double tolerance) const {
  LineSimplexCut cut;
  if (!cutAxisLine(line, cut, tolerance)) return false;
  segment = SliceSimplex();
  if (!segment.setVertices({cut.entryPoint, cut.exitPoint}, false)) return false;
  segment.id = id;
  segment.ownFacetFlag = ownFacetFlag;
  segment.source = &sourceSimplex();
  return true;
}

void SliceSimplex::integrateGridTimeLines(TimeLineGrid& grid, const std::vector<TimeLineComputer*>& computers,
                                          AxisLine& line, const std::vector<double>& quadPoints,
                                          const std::vector<double>& quadWeights,
                                          PPTimeLineData* data,
                                          const PP_CompTypes4FldPos& selection,
                                          const PhyBasis& basis, int evalCrdCount, int timeIndex,
                                          int integrandSlot, int sampleSlot, int finalSlot,
                                          TimeLineScratch* reused) const {
  QB_CHECK(quadPoints.size() == quadWeights.size(),
           "a time-line quadrature needs a weight per point\n");
  QB_CHECK(timeIndex >= 0 && timeIndex < crdCount, "time lines need a time coordinate\n");
  TimeLineScratch own;
  TimeLineScratch& scratch = reused != nullptr ? *reused : own;
  std::vector<TimeLinePoint*>& points = scratch.points;
  points.clear();
  grid.collectPointsInBox(lowerCorner, upperCorner, points, 0, 1e-7);
  if (static_cast<int>(line.point.size()) < crdCount)
    line.point.resize(static_cast<std::size_t>(crdCount), 0.0);
  const int numComputers = static_cast<int>(computers.size());
  std::vector<std::vector<vTensor<double>>>& results = scratch.results;
  if (static_cast<int>(results.size()) < numComputers)
    results.resize(static_cast<std::size_t>(numComputers));
  // The fields are evaluated in the data-file simplex, along the segment of the cut.
  const SliceSimplex& source = sourceSimplex();
  // One point record for every node and sample: its arrays keep their shapes, so evaluating a
  // node allocates nothing once the first one has sized them.
  PP_PtData& located = scratch.located;
  if (located.X.extent(0) != crdCount) located.X.resize(crdCount);
  LineSimplexCut& cut = scratch.cut;
  // The parts of the segment to integrate, as fractions of it.
  std::vector<std::pair<double, double>>& parts = scratch.parts;
  for (TimeLinePoint* gridPoint : points) {
    const std::vector<double>& x = gridPoint->coordinates();
    const std::size_t copied = std::min(x.size(), line.point.size());
    std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(copied), line.point.begin());
    if (!cutAxisLine(line, cut, 1e-7)) continue;
    TimeLinePointData& gpd = gridPoint->timeLineData();
    gpd.initialize(numComputers);
    const std::vector<double>& v0 = cut.entryPoint;
    const std::vector<double>& v1 = cut.exitPoint;
    if (integrandSlot != kNoPointDataSlot) {
      parts.assign(1, std::make_pair(0.0, 1.0));
      if (cut.onFacet) uncoveredParts(gpd.sharedIntervals, cut, parts, scratch.remaining);
      // The segment runs along one axis: its length is the difference of that coordinate.
      const double length = cut.length;
      for (const std::pair<double, double>& part : parts) {
        const double share = part.second - part.first;
        for (std::size_t i = 0; i < quadPoints.size(); ++i) {
          // The node's coordinates and its natural coordinates in the source simplex, set here so
          // that the reused record keeps its arrays.
          const double f = part.first + quadPoints[i] * share;
          for (int c = 0; c < crdCount; ++c)
            located.X(c) = v0[static_cast<std::size_t>(c)] +
                           f * (v1[static_cast<std::size_t>(c)] - v0[static_cast<std::size_t>(c)]);
          source.xToAlpha(located.X, located.alphaTen);
          source.evaluatePoint(located, selection, basis, evalCrdCount, timeIndex);
          const double weight = quadWeights[i] * length * share;
          for (int j = 0; j < numComputers; ++j) {
            std::vector<vTensor<double>>& result = results[static_cast<std::size_t>(j)];
            computers[static_cast<std::size_t>(j)]->computeTimeIntegrand(located, result, data);
            gpd.addScaledTable(j, integrandSlot, 0, result, weight, 1);
          }
        }
      }
      if (cut.onFacet) gpd.sharedIntervals.emplace_back(cut.entryCoordinate, cut.exitCoordinate);
    }
    if (sampleSlot == kNoPointDataSlot && finalSlot == kNoPointDataSlot) continue;
    const double t0 = v0[static_cast<std::size_t>(timeIndex)];
    const double t1 = v1[static_cast<std::size_t>(timeIndex)];
    // Each computer samples its own values at its own output times.
    for (int k = 0; k < numComputers; ++k) {
      TimeLineComputer& computer = *computers[static_cast<std::size_t>(k)];
      const ValsBlock& times = computer.outputTimes();
      const int count = static_cast<int>(times.vals.size());
      if (count == 0) continue;
      int first = -1, last = -1;
      if (!times.locate(t0, t1, first, last, 1e-5)) continue;
      if (sampleSlot == kNoPointDataSlot) first = count - 1;
      std::vector<vTensor<double>>& result = results[static_cast<std::size_t>(k)];
      for (int i = first; i <= last; ++i) {
        for (int c = 0; c < crdCount; ++c) located.X(c) = line.point[static_cast<std::size_t>(c)];
        located.X(timeIndex) = times.vals[static_cast<std::size_t>(i)];
        located.t = times.vals[static_cast<std::size_t>(i)];
        source.xToAlpha(located.X, located.alphaTen);
        source.evaluatePoint(located, selection, basis, evalCrdCount, timeIndex);
        computer.computeSpatialValues(located, result, data);
        if (sampleSlot != kNoPointDataSlot) gpd.setTable(k, sampleSlot, i, result, count);
        if (finalSlot != kNoPointDataSlot && i == count - 1) gpd.setTable(k, finalSlot, 0, result, 1);
      }
    }
  }
}

int SliceSimplex::locateGridPoints(const PPGridPointSet& points, std::vector<PP_PtData>& located,
                                   double time) const {
  const SliceSimplex& R = sourceSimplex();
  const int c = std::min(crdCount - 1, points.coordinateCount());
  const int T = crdCount - 1;
  blitz::Array<double, 1> X(crdCount), alpha;
  for (int k = 0; k < points.numPoints(); ++k) {
    bool inBox = true;
    for (int i = 0; i < c && inBox; ++i) {
      const double x = points.coordinate(k, i);
      inBox = x >= lowerCorner[static_cast<std::size_t>(i)] && x <= upperCorner[static_cast<std::size_t>(i)];
    }
    if (!inBox) continue;
    X = 0.0;
    X(T) = time;
    for (int i = 0; i < c; ++i) X(i) = points.coordinate(k, i);
    R.xToAlpha(X, alpha);
    if (!insideWithSlack(alpha)) continue;
    located.emplace_back();
    PP_PtData& p = located.back();
    p.locationIndices = {{k, 0, 0}};
    p.X.resize(crdCount);
    p.X = X;
    p.alphaTen.resize(alpha.extent(0));
    p.alphaTen = alpha;
  }
  return static_cast<int>(located.size());
}

int SliceSimplex::locateStructuredGridPoints(const PPStructuredGrid& grid,
                                             std::vector<PP_PtData>& located, double time) const {
  const SliceSimplex& R = sourceSimplex();
  const int c = std::min(crdCount - 1, grid.coordinateCount());
  QB_CHECK(c <= 3, "a structured grid has at most three axes\n");
  const int T = crdCount - 1;
  int first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
  for (int i = 0; i < c; ++i) {
    const double o = grid.origin(i), h = grid.spacing(i);
    QB_CHECK(h > 0.0, "a structured grid needs a positive spacing\n");
    first[i] = static_cast<int>(std::ceil((lowerCorner[static_cast<std::size_t>(i)] - o) / h - 1e-6));
    last[i] = static_cast<int>(std::floor((upperCorner[static_cast<std::size_t>(i)] - o) / h + 1e-6));
    // The grid has no nodes beyond its counts.
    first[i] = std::max(first[i], 0);
    last[i] = std::min(last[i], grid.nodeCount(i) - 1);
    if (last[i] < first[i]) return 0;
  }
  blitz::Array<double, 1> X(crdCount), alpha;
  int index[3];
  for (index[0] = first[0]; index[0] <= last[0]; ++index[0])
    for (index[1] = first[1]; index[1] <= last[1]; ++index[1])
      for (index[2] = first[2]; index[2] <= last[2]; ++index[2]) {
        X = 0.0;
        X(T) = time;
        for (int i = 0; i < c; ++i) X(i) = grid.origin(i) + index[i] * grid.spacing(i);
        R.xToAlpha(X, alpha);
        if (!insideWithSlack(alpha)) continue;
        located.emplace_back();
        PP_PtData& p = located.back();
        p.locationIndices = {{index[0], index[1], index[2]}};
        p.X.resize(crdCount);
        p.X = X;
        p.alphaTen.resize(alpha.extent(0));
        p.alphaTen = alpha;
      }
  return static_cast<int>(located.size());
}

}  // namespace qb
