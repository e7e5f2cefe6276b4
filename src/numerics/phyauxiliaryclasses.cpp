/*
 * Builds, edits and searches lists of values, and keeps the bookkeeping for degree-of-freedom
 * layouts and inequality constraints. A value block is read entry by entry, each entry is expanded
 * into numbers, and the joined list carries a smallest spacing that later searches and insertions
 * use as their tolerance scale. ExtrusionValueLine instead grows its list on demand from one call
 * to the next. DofLayout starts from a root and derives child or following layouts, drawing its
 * short arrays from a shared pool that destroyed, cleared or resized layouts refill. The
 * constraint part evaluates a smoothed complementarity function with its derivatives.
 */
#include "numerics/phyauxiliaryclasses.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/blitzstorageusers.h"
#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"

namespace qb {

std::ostream& operator<<(std::ostream& out, const PhyFldC& key) {
  return out << "phyF\t" << key.phyF << "\tcT\t" << key.cT;
}

std::ostream& operator<<(std::ostream& out, const std::vector<PhyFldC>& keys) {
  out << "\nsz\t" << keys.size() << "\n";
  for (const PhyFldC& key : keys) out << key << "\n";
  return out;
}

// The two labels are read and dropped unchecked, so the fields must come in the order in which the
// printer writes them: phyF, then cT.
std::istream& operator>>(std::istream& in, PhyFldC& key) {
  std::string label;
  in >> label;
  key.phyF = readPhyF(in, false);
  in >> label;
  in >> key.cT;
  return in;
}

namespace {

const double kPi = 3.141592653589793;

// True when the word starts with what a stream reads as a T (trailing characters ignored).
template <typename T> bool leadingNumber(const std::string& word, T& value) {
  std::istringstream text(word);
  return static_cast<bool>(text >> value);
}

} // namespace

// A positive step decides the number of steps and overwrites num; otherwise a positive num decides
// the step, and a negative num means the single value start. With start 0, end 1 and num 4 the
// step is 0.25, giving 0 to 1 in five values if inclusive and 0 to 0.75 in four if not.
void ValsBlockEntry::expand() {
  if (step > 0.0) {
    // The small addition keeps rounding from losing a step: 0.3 / 0.1 comes out just below 3 in
    // doubles and would be floored to 2. An end that is not a whole number of steps away is not
    // reached: 0 to 1 by 0.3 stops at 0.9.
    num = static_cast<int>(std::floor((end - start) / step + 1e-7));
    if (num <= 0) QB_FATAL("num must be greater than 1");
  } else if (num < 0) {
    vals.assign(1, start);
    return;
  } else if (num == 0) {
    // A range of no steps would divide by zero.
    QB_FATAL("num must be greater than 1");
  } else {
    step = (end - start) / num;
  }
  checkInputCount(num, "a value-block entry", "steps");
  const int count = inclusive ? num + 1 : num;
  vals.resize(count);
  for (int i = 0; i < count; ++i) vals[i] = start + i * step;
}

// Accepts either a bare number, as in { 3.5 }, which sets only start, or a list of keys. The first
// word has to be taken from the stream to tell the two apart. The values themselves are made later
// by expand.
void readValsBlockEntry(std::istream& in, ValsBlockEntry& entry) {
  if (readCommentedToken(in) != "{") QB_FATAL("read should start with {");
  std::string first = readCommentedToken(in);
  double number = 0.0;
  if (leadingNumber(first, number)) {
    entry.start = number;
    if (readCommentedToken(in) != "}") QB_FATAL("Number is read");
    return;
  }
  // The word already taken is the first key of the block.
  bool pending = true;
  KeywordBlock block("value-block entry");
  block.opening(BlockOpen::Consumed)
      .words([&pending, &first](std::istream& from) {
        // Hands the word already taken back to the block reader once; without this the first key
        // would be lost and its value read as a key.
        if (pending) {
          pending = false;
          return first;
        }
        return readCommentedToken(from);
      })
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("start", entry.start).alias("st").alias("val")
      .key("end", entry.end).alias("en")
      .key("step", entry.step)
      .key("num", entry.num).alias("nu");
  block.read(in);
}

// Has to run after each change of vals, since locate and insertValue scale their tolerances by
// minSpacing. A single value has no neighbour, so its magnitude stands in, and an empty list
// leaves the old spacing in place.
void ValsBlock::updateMinSpacing() {
  const std::size_t n = vals.size();
  if (n == 0) return;
  if (n == 1) {
    minSpacing = std::fabs(vals[0]);
    return;
  }
  minSpacing = std::numeric_limits<double>::max();
  for (std::size_t k = 0; k + 1 < n; ++k)
    minSpacing = std::min(minSpacing, std::fabs(vals[k + 1] - vals[k]));
}

void ValsBlock::requireAscending(const std::string& what) const {
  for (std::size_t k = 0; k + 1 < vals.size(); ++k) {
    // Equal neighbours pass; only a real decrease stops the run.
    if (vals[k + 1] < vals[k]) {
      std::ostringstream message;
      // With 17 digits two doubles that differ only in their last bits still print differently.
      message.precision(17);
      message << what << ": values must ascend, but value " << k + 1 << " (" << vals[k + 1]
              << ") is below value " << k << " (" << vals[k] << ")\n";
      QB_FATAL(message.str());
    }
  }
}

// Expects an ascending list and keeps one copy of values that areClose treats as equal, so
// inserting the same value twice changes nothing.
void ValsBlock::insertValue(double x) {
  for (double v : vals) {
    if (areClose(v, x, 1e-7)) return;
  }
  if (vals.empty() || x > vals.back()) {
    vals.push_back(x);
  } else if (x < vals[0] + 1e-6 * minSpacing) {
    vals.insert(vals.begin(), x);
  } else {
    // x is not above the last value here, so the search finds a place at the last entry at the
    // latest.
    vals.insert(std::find_if(vals.begin(), vals.end(), [x](double v) { return v >= x; }), x);
  }
  updateMinSpacing();
}

void ValsBlock::insertValues(const std::vector<double>& xs) {
  for (double x : xs) insertValue(x);
}

// Finds the inclusive index range of the values between t0 and t1 in an ascending list. For values
// 0, 1, 2, 3 and tolFactor 0.1, the window 0.5 to 2 gives 1 and 2, while 1.2 to 1.5 gives iStart 2
// and iEnd 1 and returns false. The tolerance widens the upper end and the test against the first
// value, but not the search for a later start.
bool ValsBlock::locate(double t0, double t1, int& iStart, int& iEnd, double tolFactor) const {
  QB_CHECK(!vals.empty(), "a value list is empty where values are located");
  const int n = static_cast<int>(vals.size());
  const double tol = tolFactor * minSpacing;
  iStart = -1;
  iEnd = -1;
  if (t0 < vals[0] + tol) {
    iStart = 0;
  } else {
    for (int i = 0; i < n; ++i) {
      if (vals[i] >= t0) {
        iStart = i;
        break;
      }
    }
    if (iStart < 0) return false;
  }
  // Starting one below iStart makes an empty window come out as iEnd < iStart.
  iEnd = iStart - 1;
  for (int i = iStart; i < n && vals[i] <= t1 + tol; ++i) iEnd = i;
  return iEnd >= iStart;
}

double ValsBlock::getFinalValue() const {
  if (vals.empty()) QB_FATAL("Cannot compute final value");
  return vals.back();
}

// The number of entries, given as a bare integer or after num, has to stand before vals, because
// the vals handler reads that many entries at once. Without it one entry is read.
void readValsBlock(std::istream& in, ValsBlock& block) {
  int count = 1;
  bool timesPi = false;
  KeywordBlock reader("value block");
  reader.opening(BlockOpen::Read, "read should start with {")
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .otherWords([&count](std::istream&, const std::string& word) {
        int n = 0;
        if (!leadingNumber(word, n)) BlockFailure("invalid option", BlockStop::Fatal, "buf:\t").raise(word);
        count = n;
      })
      .key("num", count).alias("nm")
      .key("vals", [&count, &block](std::istream& from) {
        if (count < 0) QB_FATAL("a value block cannot have a negative number of entries");
        checkInputCount(count, "a value block", "entries");
        block.entries.resize(count);
        for (ValsBlockEntry& entry : block.entries) {
          readValsBlockEntry(from, entry);
          entry.expand();
        }
      }).alias("val")
      .presence("pi", timesPi).alias("PI");
  reader.read(in);

  // The entries are joined in input order and nothing is sorted here; requireAscending is the
  // separate check for that.
  block.vals.clear();
  for (const ValsBlockEntry& entry : block.entries)
    block.vals.insert(block.vals.end(), entry.vals.begin(), entry.vals.end());
  // Applied after the whole block is read, so pi may stand anywhere in it. The spacing is computed
  // afterwards and therefore belongs to the scaled values.
  if (timesPi) {
    for (double& v : block.vals) v *= kPi;
  }
  block.updateMinSpacing();
}

std::istream& operator>>(std::istream& in, ValsBlock& block) {
  readValsBlock(in, block);
  return in;
}

// Returns the part of a persistent line of values that lies between minV and maxV, growing the
// line first if it is too short. From an empty line with step 0.4 and a small tol, 0 to 1 stores
// 0, 0.4, 0.8, 1.2 and returns the first three; a following call for 1 to 2 adds 1.6 and 2.0 and
// returns 1.2, 1.6, 2.0. Successive ranges thus share one grid.
bool ExtrusionValueLine::selectRange(int& iStart, std::vector<double>& out, double minV,
                                     double maxV, int stepMode, double stepValue) {
  // Mode 1 replaces the stored step and mode 2 multiplies it; the member step itself does not
  // change.
  double s = step;
  if (stepMode == 1) s = stepValue;
  else if (stepMode == 2) s *= stepValue;

  iStart = -1;
  if (vals.empty()) {
    vals.push_back(minV);
    iStart = 0;
  } else if (std::fabs(vals[0] - minV) < tol) {
    iStart = 0;
  } else if (minV < vals[0] && offset == 0) {
    QB_FATAL("(indexStart == -1) && (minV < vals[0]), value smaller than the min value sent to "
             "the function. This is not allowed, values sent to the function must be in "
             "increasing order");
  }

  // Growth has to come before the index search, which may need the new values. The last value can
  // pass maxV by less than one step and stays in the line for later calls.
  if (vals.back() < maxV && std::fabs(vals.back() - maxV) > tol) {
    // A step that does not move forward would grow the line for ever.
    if (!(s > 0.0)) QB_FATAL("a value line cannot grow: its step is not positive\n");
    checkInputCount(static_cast<long long>(std::ceil((maxV - vals.back()) / s)) +
                        static_cast<long long>(vals.size()),
                    "a value line", "values");
    while (vals.back() < maxV && std::fabs(vals.back() - maxV) > tol) vals.push_back(vals.back() + s);
  }

  const int n = static_cast<int>(vals.size());
  // A value equal to minV within tol is skipped here, so two adjoining ranges do not both return
  // their common value. Only the first value of the line, handled above, or the last one, when
  // nothing larger exists, is taken at minV itself.
  if (iStart == -1) {
    for (int i = 0; i < n; ++i) {
      if (vals[i] > minV + tol) {
        iStart = i;
        break;
      }
    }
    if (iStart == -1) {
      if (std::fabs(vals[n - 1] - minV) < tol) iStart = n - 1;
      else QB_FATAL("minV larger than largest value in the list");
    }
  }

  int iEnd = -1;
  if (std::fabs(vals[n - 1] - maxV) < tol) {
    iEnd = n - 1;
  } else {
    for (int i = 0; i < n; ++i) {
      if (vals[i] < maxV + tol) iEnd = i;
    }
  }

  if (iStart <= iEnd) {
    out.assign(vals.begin() + iStart, vals.begin() + iEnd + 1);
    // The caller's index counts offset places ahead of vals[0], so it must not be used on vals
    // directly when offset is not zero.
    iStart += offset;
    return true;
  }
  // No stored value lies in the range: with 0, 0.4, 0.8 and a request for 0.5 to 0.7 the start is
  // 2 and the end 1. out is then left as it was. A wider gap, as from maxV well below minV, stops
  // the run.
  if (iStart == iEnd + 1) {
    iStart = -1;
    return false;
  }
  QB_FATAL("(indexStart != (indexEnd + 1))");
}

// Each interval contributes its start and inner points, and the final end point is added once, so
// shared end points are not doubled. End points 0, 1, 3 with count 2 give 0, 0.5, 1, 2, 3 and
// minStep 0.5. New points are appended to whatever points already holds.
void RefinedPointList::refine(const std::vector<double>& endPoints, double x, int count) {
  minStep = std::numeric_limits<double>::max();
  if (endPoints.size() < 2)
    QB_FATAL("Need to update the function as at least two end points are required");
  QB_CHECK(count > 0, "a point list is refined into at least one part per interval");
  checkInputCount(static_cast<long long>(count) * static_cast<long long>(endPoints.size()),
                  "a refined point list", "points");
  for (std::size_t k = 0; k + 1 < endPoints.size(); ++k) {
    const double a = endPoints[k];
    const double c = (endPoints[k + 1] - a) / count;
    for (int j = 0; j < count; ++j) points.push_back(a + j * c);
    minStep = std::min(minStep, c);
  }
  points.push_back(endPoints.back());
  scaledStep = minStep * x;
}

// When scaled is set, x is a factor on minStep, so refine must have run before; otherwise x is the
// step itself.
void RefinedPointList::setScaledStep(double x, bool scaled) { scaledStep = scaled ? minStep * x : x; }

std::ostream& operator<<(std::ostream& out, const TimeSeriesVals& series) {
  out << "{ startShift\t" << series.startShift << "\tpes\t" << series.pes << "\tdelta\t"
      << series.delta << "\nvals";
  for (std::size_t k = 0; k < series.vals.size(); ++k)
    out << "\t( " << series.startShift + static_cast<int>(k) << " -> " << series.vals[k] << " )";
  return out << "\n}\n";
}

namespace {

// Every patch numbers fresh elements and physics, whose layouts have a few short lengths: the
// level lists of gone layouts are kept here by length and placed in the next layouts. The run
// owns them (the run reset empties them); a list that another array shares is never kept.
constexpr int kMaxKeptLevels = 8;
constexpr std::size_t kMaxKeptLists = 1024;  // per length

struct KeptLevelLists {
  std::vector<blitz::Array<int, 1>> byLength[kMaxKeptLevels + 1];
  void clear() {
    // Swapping with an empty vector also releases the capacity, which clear on the vector would
    // keep.
    for (auto& lists : byLength) std::vector<blitz::Array<int, 1>>().swap(lists);
  }
};

// Must stay declared above kKeptLevelListsLife: statics of one source file are destroyed in
// reverse order, so the life object goes first, while the lists still exist.
KeptLevelLists gKeptLevelLists;

// Layouts destroyed outside its life (static ones at exit) keep nothing.
bool gKeptLevelListsAlive = false;
const KeptStorageLife kKeptLevelListsLife(gKeptLevelListsAlive);

void resetKeptLevelLists() { gKeptLevelLists.clear(); }

const StateResetRegistrar kKeptLevelListsReset("kept dof-layout level lists", StateScope::PerRun,
                                               &resetKeptLevelLists);

// Hands list's storage to the kept lists when nothing else sees it; list is then empty.
void keepLevelList(blitz::Array<int, 1>& list) {
  // Only plain arrays, zero-based and with stride 1, are kept, so a list taken back out can be
  // used without further checks. A refused list stays unchanged, and callers must cope with both
  // outcomes.
  const int n = list.extent(0);
  if (!gKeptLevelListsAlive || n < 1 || n > kMaxKeptLevels || list.lbound(0) != 0 ||
      list.stride(0) != 1 || storageUsers(list) != 1)
    return;
  std::vector<blitz::Array<int, 1>>& kept = gKeptLevelLists.byLength[n];
  if (kept.size() >= kMaxKeptLists) return;
  kept.emplace_back();
  // The kept entry has to take its reference before list lets go, or the storage would be freed in
  // between.
  kept.back().reference(list);
  list.reference(blitz::Array<int, 1>());
}

// Gives list levels entries (values unspecified), from the kept lists when one of that length is
// there.
void resizeLevels(blitz::Array<int, 1>& list, int levels) {
  // A list that already has the right length keeps its storage, values and lower bound, which is
  // why users index through lbound.
  if (list.extent(0) == levels) return;
  keepLevelList(list);
  if (gKeptLevelListsAlive && levels >= 1 && levels <= kMaxKeptLevels) {
    std::vector<blitz::Array<int, 1>>& kept = gKeptLevelLists.byLength[levels];
    if (!kept.empty()) {
      list.reference(kept.back());
      kept.pop_back();
      return;
    }
  }
  list.resize(levels);
}

void copyList(blitz::Array<int, 1>& to, const blitz::Array<int, 1>& from) {
  if (to.extent(0) != from.extent(0)) resizeLevels(to, from.extent(0));
  for (int i = 0; i < from.extent(0); ++i) to(to.lbound(0) + i) = from(from.lbound(0) + i);
}

} // namespace

DofLayout::~DofLayout() {
  keepLevelList(pos);
  keepLevelList(pIndices);
}

// Copies element by element instead of referencing, so the two layouts do not come to share
// storage; a shared list could not go back to the kept lists.
DofLayout& DofLayout::operator=(const DofLayout& src) {
  if (this == &src) return *this;
  copyList(pos, src.pos);
  copyList(pIndices, src.pIndices);
  dof = src.dof;
  numSG = src.numSG;
  return *this;
}

// Gives the position just past this layout's own dof at the level, which is where initNextAtLevel
// places the following layout.
int DofLayout::getPos(int level) const {
  QB_CHECK(level >= 0 && level < pos.extent(0), "dof layout level " + std::to_string(level) +
                                                    " is not one of its " +
                                                    std::to_string(pos.extent(0)) + " levels\n");
  return pos(pos.lbound(0) + level) + dof;
}

namespace {
// The levels of a new layout, read from the parent before this layout is rewritten (the parent may
// be this layout); the thread's two lists, kept from call to call so that a layout's placement
// allocates nothing once they have grown.
std::vector<int>& levelScratch(int which, int levels) {
  thread_local std::vector<int> lists[2];
  std::vector<int>& list = lists[which];
  // Old contents survive the resize, so callers must fill every entry. Two lists needed at the
  // same time must use different values of which.
  list.resize(static_cast<std::size_t>(levels));
  return list;
}

void checkParentLevels(const DofLayout& parent, int level) {
  QB_CHECK(level >= 0 && level < parent.pos.extent(0) && level < parent.pIndices.extent(0),
           "dof layout level " + std::to_string(level) + " is not one of the parent's " +
               std::to_string(parent.pos.extent(0)) + " levels\n");
}
} // namespace

// Keeps the parent's levels up to level and opens one more that starts at position 0 and index 0.
// A parent with pos 4, 2 and pIndices 1, 0 at level 1 gives pos 4, 2, 0 and pIndices 1, 0, 0. dof
// and numSG are not touched.
void DofLayout::initChildLevel(const DofLayout& parent, int level) {
  checkParentLevels(parent, level);
  // Read the parent first: it may be this layout.
  const int levels = level + 2;
  std::vector<int>& newPos = levelScratch(0, levels);
  std::vector<int>& newIndices = levelScratch(1, levels);
  for (int i = 0; i <= level; ++i) {
    newPos[static_cast<std::size_t>(i)] = parent.pos(parent.pos.lbound(0) + i);
    newIndices[static_cast<std::size_t>(i)] = parent.pIndices(parent.pIndices.lbound(0) + i);
  }
  newPos[static_cast<std::size_t>(level + 1)] = 0;
  newIndices[static_cast<std::size_t>(level + 1)] = 0;
  resizeLevels(pos, levels);
  resizeLevels(pIndices, levels);
  for (int i = 0; i < levels; ++i) {
    pos(pos.lbound(0) + i) = newPos[static_cast<std::size_t>(i)];
    pIndices(pIndices.lbound(0) + i) = newIndices[static_cast<std::size_t>(i)];
  }
}

// Places this layout behind parent on the same level: the position moves by parent.dof on every
// level, but only the last index goes up. pos 4, 2 with dof 3 and pIndices 1, 0 at level 1 become
// pos 7, 5 and pIndices 1, 1. Deeper levels of the parent are dropped.
void DofLayout::initNextAtLevel(const DofLayout& parent, int level) {
  checkParentLevels(parent, level);
  const int levels = level + 1;
  std::vector<int>& newPos = levelScratch(0, levels);
  std::vector<int>& newIndices = levelScratch(1, levels);
  for (int i = 0; i <= level; ++i) {
    newPos[static_cast<std::size_t>(i)] = parent.pos(parent.pos.lbound(0) + i) + parent.dof;
    newIndices[static_cast<std::size_t>(i)] = parent.pIndices(parent.pIndices.lbound(0) + i);
  }
  ++newIndices[static_cast<std::size_t>(level)];
  resizeLevels(pos, levels);
  resizeLevels(pIndices, levels);
  for (int i = 0; i < levels; ++i) {
    pos(pos.lbound(0) + i) = newPos[static_cast<std::size_t>(i)];
    pIndices(pIndices.lbound(0) + i) = newIndices[static_cast<std::size_t>(i)];
  }
}

void DofLayout::initRoot() {
  resizeLevels(pos, 1);
  resizeLevels(pIndices, 1);
  pos(pos.lbound(0)) = 0;
  pIndices(pIndices.lbound(0)) = 0;
}

void DofLayout::clear() {
  keepLevelList(pos);
  keepLevelList(pIndices);
  // A list that was handed over is already empty; one that was refused, for example because it is
  // shared or too long, is emptied here.
  if (pos.extent(0) != 0) pos.resize(0);
  if (pIndices.extent(0) != 0) pIndices.resize(0);
}

void InequalityConstraintData::init(int numAIn, int numConstraintsIn) {
  QB_CHECK(numAIn >= 0 && numConstraintsIn >= 0,
           "negative inequality-constraint counts " + std::to_string(numAIn) + " and " +
               std::to_string(numConstraintsIn) + "\n");
  numA = numAIn;
  numConstraints = numConstraintsIn;
  // Blitz does not initialise resized storage, so the three arrays must be filled before they are
  // read.
  a.resize(numA);
  multipliers.resize(numConstraints);
  c.resize(numConstraints);
}

// Evaluates phi = sqrt(g^2 + m^2) - (g + m) for each constraint with multiplier m, which is zero,
// up to the smoothing, when both are non-negative and at least one is zero. For g = 3 and m = 4
// the root is 5, phi is -2, and the derivatives are -0.2 by m and -0.4 by g. The output arrays are
// not resized and must already hold numConstraints entries.
void InequalityConstraintData::fischerBurmeister(const blitz::Array<double, 1>& g,
                                                 blitz::Array<double, 1>& phi,
                                                 blitz::Array<double, 1>& dPhi_dMultiplier,
                                                 blitz::Array<double, 1>& dPhi_dG) const {
  const int n = numConstraints;
  QB_CHECK(multipliers.extent(0) >= n && g.extent(0) >= n && phi.extent(0) >= n &&
               dPhi_dMultiplier.extent(0) >= n && dPhi_dG.extent(0) >= n,
           "the complementarity arrays hold fewer than the " + std::to_string(n) +
               " constraints\n");
  const int l0 = g.lbound(0), l1 = multipliers.lbound(0), l2 = phi.lbound(0),
            l3 = dPhi_dMultiplier.lbound(0), l4 = dPhi_dG.lbound(0);
  for (int i = 0; i < n; ++i) {
    const double av = g(l0 + i);
    const double bv = multipliers(l1 + i);
    // The added 1e-20 keeps the root at 1e-10 or more, so the divisions below stay finite when g
    // and the multiplier are both zero; both derivatives are then -1.
    const double root = std::sqrt(av * av + bv * bv + 1e-20);
    phi(l2 + i) = root - (bv + av);
    dPhi_dMultiplier(l3 + i) = bv / root - 1.0;
    dPhi_dG(l4 + i) = av / root - 1.0;
  }
}

// Prints the stored pos of each level without dof added, so the numbers differ from getPos by dof.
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
