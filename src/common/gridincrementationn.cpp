/*
 * Turns the description of a two-direction sampling grid into step sizes, point counts and index
 * ranges, and then answers where a grid index lies. readGridIncrementation fills the fields from
 * keywords, works out how far the grid reaches and has both directions completed, by setIncrements
 * from a point count or by setIncrementsForLength from a step size. getDisplacement sums those
 * increments, so a direction must be completed before points are asked for. Cell counts from the
 * centre sweeps and the sample values of RangeIncrement are worked out separately.
 */
#include "common/gridincrementationn.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// The comparison is exact: zero and negative values count as given and are left to later checks.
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

// "{ <direction> <vector> ... }": each direction index is a number word.
void readCenterSweeps(std::istream& in, GridIncrementation& grid) {
  KeywordBlock block("cntrsweep");
  block.caseBlind()
      .opening(BlockOpen::Read, "Input sequence must begin with {",
               "end of input while reading '{' of cntrsweep")
      .endOfInput("end of input while reading '}' of cntrsweep")
      .unknownWords("invalid file format for reading integer\n")
      .numbers([&grid](std::istream& s, const std::string& word) {
        int d = 0;
        if (!fromString(word, d)) QB_FATAL("invalid file format for reading integer\n");
        if (d < 0) QB_FATAL("Invalid Index: Index must be nonnegative integer.");
        if (d > 2) QB_FATAL("Invalid Index: direction index must be 0, 1 or 2.");
        readVector(s, grid.sweeps[d]);
      });
  block.read(in);
}

// A geometric direction with a non-positive ratio or stopping increment has no sensible
// increments (and one of them would never stop shrinking).
void checkGeometricRatios(const GridIncrementSpec& spec) {
  // Written as !(x > 0) so that NaN is refused too.
  if ((isGiven(spec.beta) && !(spec.beta > 0)) || (isGiven(spec.gamma) && !(spec.gamma > 0)))
    QB_FATAL("increment ratios beta and gamma must be positive.");
}

// Fills in what the input left out. Without delta, the point count fixes the number of increments,
// one fewer than the points; with delta, the count is taken from the length of the increments
// list.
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

// spec.type must be set before the call: type 0 reads one bare number, other types read a block
// with delta, beta and gamma.
void readIncrementSpec(std::istream& in, GridIncrementSpec& spec) {
  if (!in.good()) QB_FATAL("ERROR: file not accessible for input operation.");
  if (spec.type == 0) {
    spec.delta = readRequired<double>(in, "the increment");
    return;
  }
  KeywordBlock block("increments");
  block.caseBlind()
      .values(BlockValues::Required)
      .opening(BlockOpen::Read, "Input sequence must begin with {",
               "end of input while reading '{' of the increments")
      .endOfInput("end of input while reading '}' of the increments")
      .unknownWords("Invalid option")
      .key("delta", spec.delta)
      .key("beta", spec.beta)
      .key("gamma", spec.gamma);
  block.read(in);
}

// Handlers run in the order of the input, and several depend on earlier ones. incremtypex and
// incremtypey must precede delx and dely, xlen must precede ylen because it sets both, and
// cntrsweep must follow cntr because cntr resets the sweeps. A negative ylen, delymax or numypts
// takes the X value read so far.
void readGridIncrementation(std::istream& in, GridIncrementation& grid) {
  KeywordBlock block("grid");
  block.caseBlind()
      .values(BlockValues::Required)
      .opening(BlockOpen::Read, "Input sequence must begin with {",
               "end of input while reading '{' of the grid")
      .endOfInput("end of input while reading '}' of the grid")
      .unknownWords(BlockFailure([](const std::string& word) { return "Invalid option: " + word; }))
      .key("crdtype", [&grid](std::istream& s) { readCoordinateType(s, grid.crdtype); })
      .key("incremtypex", [&grid](std::istream& s) { readIncrementType(s, grid.incremtypex); })
      .key("incremtypey", [&grid](std::istream& s) { readIncrementType(s, grid.incremtypey); })
      .key("cntr",
           [&grid](std::istream& s) {
             for (int d = 0; d < 3; ++d) grid.cntr[d] = readRequired<double>(s, "the centre");
             // Until cntrsweep says otherwise, a direction starts at the centre with step 1;
             // getCellCounts uses the first two values as start and step.
             for (int d = 0; d < 3; ++d) grid.sweeps[d] = {grid.cntr[d], 1.0, grid.cntr[d]};
           })
      .key("cntrsweep", [&grid](std::istream& s) { readCenterSweeps(s, grid); })
      .key("xlen",
           [&grid](std::istream& s) { grid.xlen = grid.ylen = readRequired<double>(s, "xlen"); })
      .key("ylen",
           [&grid](std::istream& s) {
             grid.ylen = readRequired<double>(s, "ylen");
             if (grid.ylen < 0) grid.ylen = grid.xlen;
           })
      // Read for the format; the element size keeps its value.
      .key("esize", [](std::istream& s) { readRequired<double>(s, "esize"); })
      .key("xsym", grid.xsym)
      .key("ysym", grid.ysym)
      .key("approach", grid.approach)
      .key("delxmax", grid.delxmax)
      .key("delymax",
           [&grid](std::istream& s) {
             grid.delymax = readRequired<double>(s, "delymax");
             if (grid.delymax < 0) grid.delymax = grid.delxmax;
           })
      .key("xlim", grid.xlim)
      .key("ylim", grid.ylim)
      .key("delx",
           [&grid](std::istream& s) {
             grid.delx.type = grid.incremtypex;
             readIncrementSpec(s, grid.delx);
           })
      .key("dely",
           [&grid](std::istream& s) {
             grid.dely.type = grid.incremtypey;
             readIncrementSpec(s, grid.dely);
           })
      .key("numxpts", grid.numxpts)
      .key("numypts", [&grid](std::istream& s) {
        grid.numypts = readRequired<int>(s, "numypts");
        if (grid.numypts < 0) grid.numypts = grid.numxpts;
      });
  block.read(in);
  checkInputCount(grid.numxpts, "sampling grid", "points in X direction");
  checkInputCount(grid.numypts, "sampling grid", "points in Y direction");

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
  // The index ranges need the final point counts, which completeDirection may have changed. Four
  // points give the indices -3 to 3 with symmetry and 0 to 3 without.
  grid.xIndexMin = grid.xsym ? 1 - grid.numxpts : 0;
  grid.xIndexMax = grid.numxpts - 1;
  grid.yIndexMin = grid.ysym ? 1 - grid.numypts : 0;
  grid.yIndexMax = grid.numypts - 1;
}

// n counts increments, not points. Uniform: reach 10 with n = 4 gives delta 2.5 and leaves the
// list alone. Geometric: n = 3 and gamma 4 give beta 2 and a sum of 1 + 2 + 4 = 7, so reach 14
// gives delta 2 and the increments 2, 4, 8.
void setIncrements(GridIncrementSpec& spec, double reach, int n) {
  if (n == 0) {
    spec.delta = 0.0;
    return;
  }
  if (n < 0) QB_FATAL("the number of increments must be nonnegative.");
  checkInputCount(n, "sampling grid direction", "increments");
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
    // gamma is the ratio of the last increment to the first, beta^(n-1), so beta is its (n-1)th
    // root.
    spec.beta = std::pow(spec.gamma, 1.0 / (n - 1));
  } else if (isGiven(spec.gamma)) {
    const double d = std::pow(spec.beta, n - 1);
    // A gamma beyond beta^(n-1) is pulled back to it: beta 2 and n = 3 turn 5 into 4. The
    // increments below depend on beta alone.
    if ((d < 1 && spec.gamma < d) || (d > 1 && spec.gamma > d)) spec.gamma = d;
  } else {
    spec.gamma = std::pow(spec.beta, n - 1);
  }
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += std::pow(spec.beta, k);
  spec.delta = reach / sum;
  spec.increments.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) spec.increments[k] = spec.delta * std::pow(spec.beta, k);
  // getDisplacement expects ascending order; for beta below 1 it reads the list from the back to
  // restore the shrinking sequence.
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
    // The logarithm of 1 is 0 and would be the divisor below.
    if (spec.beta == 1.0) QB_FATAL("beta must differ from 1 when gamma is given.");
    // The quotient is the number of ratio steps between the first and last increment: gamma 8 and
    // beta 2 give 3, hence four increments. Narrowing to float drops rounding noise of the
    // logarithms, which could otherwise make ceil go one too high.
    const float quotient = static_cast<float>(std::log(spec.gamma) / std::log(spec.beta));
    // The count must be within the bound before it is made an int.
    checkInputCount(static_cast<long long>(std::ceil(std::fmin(quotient, 1e18F))) + 1,
                    "sampling grid direction", "increments");
    const int m = static_cast<int>(std::ceil(quotient));
    setIncrements(spec, reach, m + 1);
    return;
  }
  // The loop below ends when the running sum meets reach, which cannot happen for an infinite or
  // NaN value.
  if (!std::isfinite(reach)) QB_FATAL("the reach of the increments must be a finite number.");
  // beta 2 and beta 0.5 both give r = 2 and so the same list; getDisplacement applies the
  // direction when it reads it.
  const double r = spec.beta > 1 ? spec.beta : 1.0 / spec.beta;
  // The list is built from the outer end inwards. With reach 8, beta 2 and delta 1 the outermost
  // increment is 4, followed by 2, 1, 0.5 and 0.5, which add up to 8; reversed, the list is 0.5,
  // 0.5, 1, 2, 4.
  double g = reach / r;
  std::vector<double> front; // built outermost first, reversed at the end
  std::vector<double> inc;
  inc.push_back(g);
  double sum = g;
  for (;;) {
    if (g >= spec.delta) g /= r;
    const double next = sum + g;
    if (std::fabs(next) > std::fabs(reach)) {
      // The last piece is cut to fit: reach 10, beta 2.5 and delta 2 give 4, 1.6, 1.6, 1.6 and
      // then 1.2 instead of another 1.6.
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
  // The step count is 64-bit because negating the smallest int would overflow.
  const long long steps = index < 0 ? -static_cast<long long>(index) : index;
  double sum = 0.0;
  if (spec.type == 0) {
    for (long long k = 0; k < steps; ++k) sum += spec.delta;
  } else {
    // With the increments 2, 4, 8, index 2 gives 2 + 4 = 6 for beta 2 but 8 + 4 = 12 for beta 0.5,
    // and index -2 gives the negated value. An index beyond the list is fatal.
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
    // In a polar grid delx gives the radius and dely the angle in degrees.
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
    // A partial cell counts as a whole one: length 10 from start 1 with step 2 gives 4.5, hence 5
    // cells. A span of 0 gives none. The limit is tested before the cast, which would be undefined
    // beyond the range of int.
    const double cells = std::ceil(span / s[1]);
    if (!(cells <= std::numeric_limits<int>::max()))
      QB_FATAL("Invalid length span in direction (" + text(d) + "): too many cells.");
    counts[d] = static_cast<int>(cells);
  }
}

// The tolerance is one ten-millionth of the length, and an increment below it is an input error.
// With start equal to end the tolerance is 0, so an increment of 0 passes here, and read tests for
// it separately.
RangeIncrement::RangeIncrement(double startIn, double incrementIn, double endIn)
    : start(startIn), increment(incrementIn), end(endIn), length(endIn - startIn),
      tolerance((endIn - startIn) * 0.0000001) {
  if (std::fabs(increment) < std::fabs(tolerance))
    QB_INPUT_ERROR("increments too small:= " + text(increment) + "\n");
  if ((start > end && increment > 0) || (start < end && increment < 0))
    QB_INPUT_ERROR("invalid increment specifications\n" + text(start) + ":" + text(increment) +
                   ":" + text(end) + "\n");
}

// The option word stands before the opening delimiter. A positive count replaces the increment by
// length / count; a negative one has the count derived from the increment. Values begin at start:
// 0 to 10 with count 5 gives 0, 2, 4, 6, 8.
std::istream& RangeIncrement::read(std::istream& in, const std::string& open,
                                   const std::string& close) {
  const std::string option = readLowerWord(in, "the range increment option");
  if (option == "u")
    uniform = true;
  else if (option == "n")
    QB_INPUT_ERROR("SHOULD NOT BE IMPLEMENTED YET.");
  else
    QB_INPUT_ERROR("buf:{" + option + "}\n invalid increment option.");
  KeywordBlock block("range");
  block.caseBlind()
      .values(BlockValues::Required)
      .delimiters(open, close)
      .opening(BlockOpen::Read,
               BlockFailure("File must begin with '" + open + "' character.", BlockStop::InputError),
               "end of input while reading '" + open + "' of the range")
      .endOfInput("end of input while reading '" + close + "' of the range")
      .unknownWords(BlockFailure(
          [](const std::string& word) { return "buf:{" + word + "}\n invalid option."; },
          BlockStop::InputError))
      .key("-s", start)
      .key("-i", increment)
      .key("-e", end)
      .key("-n", count);
  block.read(in);

  // Both depend on start and end, which the block may have changed.
  length = end - start;
  tolerance = length * 0.0000001;
  if (count > 0) {
    // Signed, so that a descending range runs from start down to end.
    increment = length / count;
  } else if (count < 0) {
    // Built for the checks in its constructor, which report an increment that is too small or
    // points away from end.
    RangeIncrement check(start, increment, end);
    if (increment == 0) QB_INPUT_ERROR("increments too small:= " + text(increment) + "\n");
    // A partial step is dropped: 0 to 10 by 3 gives a count of 3 and the values 0, 3, 6.
    const double steps = std::floor(std::fabs(length) / std::fabs(increment));
    if (!(steps < std::numeric_limits<int>::max()))
      QB_INPUT_ERROR("invalid increment specifications\n" + text(start) + ":" + text(increment) +
                     ":" + text(end) + "\n");
    count = static_cast<int>(steps);
  }
  checkInputCount(count, "sample range", "values");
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
