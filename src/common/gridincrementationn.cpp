#include "common/gridincrementationn.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"

namespace qb {

namespace {

bool isGiven(double value) { return value != kGridValueNotGiven; }

// A keyword, lower-cased; the end of the input stops the read.
std::string readLowerWord(std::istream& in, const std::string& what) {
  return toLower(readRequired<std::string>(in, what));
}

template <typename T>
std::string text(const T& value) {
  std::ostringstream ss;
  ss << value;
  return ss.str();
}

void readCenterSweeps(std::istream& in, GridIncrementation& grid) {
  if (readLowerWord(in, "'{' of cntrsweep") != "{")
    QB_FATAL("Input sequence must begin with {");
  for (;;) {
    const std::string token = readLowerWord(in, "'}' of cntrsweep");
    if (token == "}") return;
    int d = 0;
    if (!fromString(token, d)) QB_FATAL("invalid file format for reading integer\n");
    if (d < 0) QB_FATAL("Invalid Index: Index must be nonnegative integer.");
    if (d > 2) QB_FATAL("Invalid Index: direction index must be 0, 1 or 2.");
    readVector(in, grid.sweeps[d]);
  }
}

// A geometric direction with a non-positive ratio or stopping increment has no sensible
// increments (and one of them would never stop shrinking).
void checkGeometricRatios(const GridIncrementSpec& spec) {
  if ((isGiven(spec.beta) && !(spec.beta > 0)) || (isGiven(spec.gamma) && !(spec.gamma > 0)))
    QB_FATAL("increment ratios beta and gamma must be positive.");
}

void completeDirection(GridIncrementSpec& spec, double reach, int& numPoints,
                       const char* missingPointsMessage) {
  if (!isGiven(spec.delta)) {
    if (numPoints < 1) QB_FATAL(missingPointsMessage);
    setIncrements(spec, reach, numPoints - 1);
  } else {
    setIncrementsForLength(spec, reach);
    numPoints = static_cast<int>(spec.increments.size()) + 1;
  }
}

} // namespace

void readCoordinateType(std::istream& in, int& crdtype) {
  const std::string word = readLowerWord(in, "the coordinate type");
  if (word == "cart" || word == "cartesian")
    crdtype = 0;
  else if (word == "polar")
    crdtype = 1;
  else
    QB_FATAL("coordinate type is invalid.");
}

void readIncrementType(std::istream& in, int& type) {
  const std::string word = readLowerWord(in, "the increment type");
  if (word == "ui" || word == "u")
    type = 0;
  else if (word == "ni" || word == "n")
    type = 1;
  else
    QB_FATAL("increment type is invalid.");
}

void readIncrementSpec(std::istream& in, GridIncrementSpec& spec) {
  if (!in.good()) QB_FATAL("ERROR: file not accessible for input operation.");
  if (spec.type == 0) {
    spec.delta = readRequired<double>(in, "the increment");
    return;
  }
  if (readLowerWord(in, "'{' of the increments") != "{")
    QB_FATAL("Input sequence must begin with {");
  for (;;) {
    const std::string key = readLowerWord(in, "'}' of the increments");
    if (key == "}") return;
    if (key == "delta")
      spec.delta = readRequired<double>(in, "delta");
    else if (key == "beta")
      spec.beta = readRequired<double>(in, "beta");
    else if (key == "gamma")
      spec.gamma = readRequired<double>(in, "gamma");
    else
      QB_FATAL("Invalid option");
  }
}

void readGridIncrementation(std::istream& in, GridIncrementation& grid) {
  if (readLowerWord(in, "'{' of the grid") != "{") QB_FATAL("Input sequence must begin with {");
  for (;;) {
    const std::string key = readLowerWord(in, "'}' of the grid");
    if (key == "}") break;
    if (key == "crdtype") {
      readCoordinateType(in, grid.crdtype);
    } else if (key == "incremtypex") {
      readIncrementType(in, grid.incremtypex);
    } else if (key == "incremtypey") {
      readIncrementType(in, grid.incremtypey);
    } else if (key == "cntr") {
      for (int d = 0; d < 3; ++d) grid.cntr[d] = readRequired<double>(in, "the centre");
      for (int d = 0; d < 3; ++d) grid.sweeps[d] = {grid.cntr[d], 1.0, grid.cntr[d]};
    } else if (key == "cntrsweep") {
      readCenterSweeps(in, grid);
    } else if (key == "xlen") {
      grid.xlen = grid.ylen = readRequired<double>(in, "xlen");
    } else if (key == "ylen") {
      grid.ylen = readRequired<double>(in, "ylen");
      if (grid.ylen < 0) grid.ylen = grid.xlen;
    } else if (key == "esize") {
      readRequired<double>(in, "esize"); // read for the format; the element size keeps its value
    } else if (key == "xsym") {
      grid.xsym = readRequired<bool>(in, "xsym");
    } else if (key == "ysym") {
      grid.ysym = readRequired<bool>(in, "ysym");
    } else if (key == "approach") {
      grid.approach = readRequired<int>(in, "approach");
    } else if (key == "delxmax") {
      grid.delxmax = readRequired<double>(in, "delxmax");
    } else if (key == "delymax") {
      grid.delymax = readRequired<double>(in, "delymax");
      if (grid.delymax < 0) grid.delymax = grid.delxmax;
    } else if (key == "xlim") {
      grid.xlim = readRequired<double>(in, "xlim");
    } else if (key == "ylim") {
      grid.ylim = readRequired<double>(in, "ylim");
    } else if (key == "delx") {
      grid.delx.type = grid.incremtypex;
      readIncrementSpec(in, grid.delx);
    } else if (key == "dely") {
      grid.dely.type = grid.incremtypey;
      readIncrementSpec(in, grid.dely);
    } else if (key == "numxpts") {
      grid.numxpts = readRequired<int>(in, "numxpts");
    } else if (key == "numypts") {
      grid.numypts = readRequired<int>(in, "numypts");
      if (grid.numypts < 0) grid.numypts = grid.numxpts;
    } else {
      QB_FATAL("Invalid option: " + key);
    }
  }

  double lx = 0.0, ly = 0.0;
  if (grid.approach == 1) {
    lx = grid.delxmax * grid.xlen;
    ly = grid.delymax * grid.ylen;
  } else if (grid.approach == 2) {
    lx = grid.xlim;
    ly = grid.ylim;
  } else if (grid.approach == 0) {
    if (!isGiven(grid.delx.delta) || !isGiven(grid.dely.delta))
      QB_FATAL("deltaX and deltaY values must be specified when directly reading sampling data "
               "from file.");
    lx = ly = 1.0;
  } else {
    QB_FATAL("ERROR: Invalid bounding approach option");
  }
  completeDirection(grid.delx, lx, grid.numxpts,
                    "Insufficient number of sampling points in X direction.");
  completeDirection(grid.dely, ly, grid.numypts,
                    "Insufficient number of sampling points in Y direction.");
  grid.xIndexMin = grid.xsym ? 1 - grid.numxpts : 0;
  grid.xIndexMax = grid.numxpts - 1;
  grid.yIndexMin = grid.ysym ? 1 - grid.numypts : 0;
  grid.yIndexMax = grid.numypts - 1;
}

void setIncrements(GridIncrementSpec& spec, double reach, int n) {
  if (n == 0) {
    spec.delta = 0.0;
    return;
  }
  if (n < 0) QB_FATAL("the number of increments must be nonnegative.");
  if (reach < spec.delta)
    QB_FATAL("Increment cannot be greater than maximum displacement of SVE window.");
  if (spec.type == 0) {
    spec.delta = reach / n;
    spec.beta = 1.0;
    return;
  }
  if (spec.type != 1) QB_FATAL("Invalid Increment type.");

  checkGeometricRatios(spec);
  if (!isGiven(spec.beta)) {
    if (!isGiven(spec.gamma))
      QB_FATAL("atleast one of the parameters beta or gamma must be specified.");
    spec.beta = std::pow(spec.gamma, 1.0 / (n - 1));
  } else if (isGiven(spec.gamma)) {
    const double d = std::pow(spec.beta, n - 1);
    if ((d < 1 && spec.gamma < d) || (d > 1 && spec.gamma > d)) spec.gamma = d;
  } else {
    spec.gamma = std::pow(spec.beta, n - 1);
  }
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += std::pow(spec.beta, k);
  spec.delta = reach / sum;
  spec.increments.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) spec.increments[k] = spec.delta * std::pow(spec.beta, k);
  std::sort(spec.increments.begin(), spec.increments.end());
}

void setIncrementsForLength(GridIncrementSpec& spec, double reach) {
  if (spec.type == 0) return;
  if (spec.type != 1) QB_FATAL("Invalid Increment type.");
  if (!isGiven(spec.beta)) QB_FATAL("beta must be specified.");
  checkGeometricRatios(spec);
  // Shrinking stops at delta: with a non-positive or missing delta it would never stop.
  if (!(spec.delta > 0)) QB_FATAL("delta must be a positive number for geometric increments.");
  if (isGiven(spec.gamma)) {
    if (spec.beta == 1.0) QB_FATAL("beta must differ from 1 when gamma is given.");
    const float quotient = static_cast<float>(std::log(spec.gamma) / std::log(spec.beta));
    const int m = static_cast<int>(std::ceil(quotient));
    setIncrements(spec, reach, m + 1);
    return;
  }
  if (!std::isfinite(reach)) QB_FATAL("the reach of the increments must be a finite number.");
  const double r = spec.beta > 1 ? spec.beta : 1.0 / spec.beta;
  double g = reach / r;
  std::vector<double> front; // built outermost first, reversed at the end
  std::vector<double> inc;
  inc.push_back(g);
  double sum = g;
  for (;;) {
    if (g >= spec.delta) g /= r;
    const double next = sum + g;
    if (std::fabs(next) > std::fabs(reach)) {
      front.push_back(reach - sum);
      break;
    }
    front.push_back(g);
    if (std::fabs(next) == std::fabs(reach)) break;
    sum = next;
  }
  spec.increments.assign(front.rbegin(), front.rend());
  spec.increments.insert(spec.increments.end(), inc.begin(), inc.end());
}

double getDisplacement(const GridIncrementSpec& spec, int index) {
  if (index == 0) return 0.0;
  const long long steps = index < 0 ? -static_cast<long long>(index) : index;
  double sum = 0.0;
  if (spec.type == 0) {
    for (long long k = 0; k < steps; ++k) sum += spec.delta;
  } else {
    const bool fromFront = spec.beta > 1 || spec.beta == kGridValueNotGiven;
    const long long size = static_cast<long long>(spec.increments.size());
    for (long long k = 0; k < steps; ++k) {
      if (k >= size) QB_FATAL("no increment value specified for grid index [" + text(k) + "]");
      sum += fromFront ? spec.increments[k] : spec.increments[size - 1 - k];
    }
  }
  return index < 0 ? -sum : sum;
}

int getGridPoint(const GridIncrementation& grid, const std::array<int, 2>& indices,
                 std::vector<double>& point) {
  const double a = getDisplacement(grid.delx, indices[0]);
  const double b = getDisplacement(grid.dely, indices[1]);
  if (grid.crdtype == 1) {
    const double phi = b * 3.141592653589793 / 180.0;
    point = {a * std::cos(phi), a * std::sin(phi)};
  } else {
    point = {a, b};
  }
  return 2;
}

void getCellCounts(const GridIncrementation& grid, const double lengths[3],
                   std::vector<int>& counts) {
  counts.assign(3, 0);
  for (int d = 0; d < 3; ++d) {
    const std::vector<double>& s = grid.sweeps[d];
    if (s.size() < 2 || !(s[1] > 0))
      QB_FATAL("Invalid sweep in direction (" + text(d) + "): a positive step is needed.");
    const double span = lengths[d] - s[0];
    if (!(span >= 0))
      QB_FATAL("Invalid length span in direction (" + text(d) +
               "): span must be nonnegative nonzero value.");
    const double cells = std::ceil(span / s[1]);
    if (!(cells <= std::numeric_limits<int>::max()))
      QB_FATAL("Invalid length span in direction (" + text(d) + "): too many cells.");
    counts[d] = static_cast<int>(cells);
  }
}

RangeIncrement::RangeIncrement(double startIn, double incrementIn, double endIn)
    : start(startIn), increment(incrementIn), end(endIn), length(endIn - startIn),
      tolerance((endIn - startIn) * 0.0000001) {
  if (std::fabs(increment) < std::fabs(tolerance))
    QB_INPUT_ERROR("increments too small:= " + text(increment) + "\n");
  if ((start > end && increment > 0) || (start < end && increment < 0))
    QB_INPUT_ERROR("invalid increment specifications\n" + text(start) + ":" + text(increment) +
                   ":" + text(end) + "\n");
}

std::istream& RangeIncrement::read(std::istream& in, const std::string& open,
                                   const std::string& close) {
  const std::string option = readLowerWord(in, "the range increment option");
  if (option == "u")
    uniform = true;
  else if (option == "n")
    QB_INPUT_ERROR("SHOULD NOT BE IMPLEMENTED YET.");
  else
    QB_INPUT_ERROR("buf:{" + option + "}\n invalid increment option.");
  if (readLowerWord(in, "'" + open + "' of the range") != open)
    QB_INPUT_ERROR("File must begin with '" + open + "' character.");
  for (;;) {
    const std::string key = readLowerWord(in, "'" + close + "' of the range");
    if (key == close) break;
    if (key == "-s")
      start = readRequired<double>(in, "-s");
    else if (key == "-i")
      increment = readRequired<double>(in, "-i");
    else if (key == "-e")
      end = readRequired<double>(in, "-e");
    else if (key == "-n")
      count = readRequired<int>(in, "-n");
    else
      QB_INPUT_ERROR("buf:{" + key + "}\n invalid option.");
  }

  length = end - start;
  tolerance = length * 0.0000001;
  if (count > 0) {
    // Signed, so that a descending range runs from start down to end.
    increment = length / count;
  } else if (count < 0) {
    RangeIncrement check(start, increment, end);
    if (increment == 0) QB_INPUT_ERROR("increments too small:= " + text(increment) + "\n");
    const double steps = std::floor(std::fabs(length) / std::fabs(increment));
    if (!(steps < std::numeric_limits<int>::max()))
      QB_INPUT_ERROR("invalid increment specifications\n" + text(start) + ":" + text(increment) +
                     ":" + text(end) + "\n");
    count = static_cast<int>(steps);
  }
  values.clear();
  if (count == 1) {
    values.push_back(start);
    return in;
  }
  for (int k = 0; k < count; ++k) {
    double v = start + k * increment;
    if (std::fabs(v - end) <= std::fabs(tolerance)) v = end;
    values.push_back(v);
  }
  return in;
}

}  // namespace qb
