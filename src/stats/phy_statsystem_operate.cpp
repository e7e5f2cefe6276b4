// The main operation of the statistics system (the stored result files of every realization and
// grid point, or the explicit file), its point and two-point statistics and its output files.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/fileiomacros.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/progressbar.h"
#include "functions/cumdistfunc.h"
#include "functions/distributiontransform.h"
#include "physics/sl/slstiffness.h"
#include "stats/phy_statsystem_config.h"

namespace qb {

namespace {

// Separation classes up to this squared index length are found through a table.
constexpr long long kDirectSeparationSlots = 1 << 16;

// Stream formatting gives six significant digits and drops trailing zeros, so a small step such as
// 1e-07 stays readable in a message where std::to_string would print 0.000000.
std::string text(double value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

// The number of values start + i * step that do not pass end (the end value itself is reached
// even when the step is not exact in binary); 0 when start is past end.
int rangeCount(double start, double step, double end, const std::string& what) {
  // An empty range returns before the step is looked at, so a zero or negative step is fatal only
  // when there is something to sweep, which includes start equal to end.
  if (start > end) return 0;
  // Written as a negated comparison so that a NaN step is rejected too.
  if (!(step > 0))
    QB_FATAL("range step must be positive: " + what + " (start " + text(start) + ", step " +
             text(step) + ", end " + text(end) + ")");
  // The 1e-9 absorbs binary rounding. For 0, 0.1, 0.3 the quotient is 2.9999999999999996, which
  // floor alone would turn into 2; with the slack it gives 3, and the added start value makes 4.
  const double n = std::floor((end - start) / step + 1e-9) + 1;
  // The count is capped at 1e18 before the cast because converting a larger double to long long is
  // undefined. The narrowing to int below relies on this check having passed.
  checkInputCount(static_cast<long long>(std::fmin(n, 1e18)), what, "values");
  return static_cast<int>(n);
}

// What the progress bar counts for one range.
double progressCount(double start, double step, double end) {
  // A range with equal ends counts as one value whatever its step, which also avoids dividing by a
  // zero step. Otherwise the result is left unrounded, since it only scales the bar; the loops
  // take their counts from rangeCount.
  if (std::fabs(end - start) < std::ldexp(1.0, -52)) return 1.0;
  return (end - start) / step + 1;
}

// The most values of one sample: each statistic keeps the sums of products of its components.
constexpr long long kMaxSampleValues = 1000;

// The largest size of a grid index or realization of the explicit file: the grid's coordinates of
// an index are summed increment by increment.
constexpr int kMaxExplicitIndex = 100000;

// A 1-based grid index or realization of the explicit file, made 0-based.
int oneBasedIndex(int value, const char* what) {
  // The bound applies to the value as written, before the shift, so the subtraction cannot
  // overflow. Zero and negative values pass: 0 becomes -1.
  if (value < -kMaxExplicitIndex || value > kMaxExplicitIndex)
    QB_FATAL(std::string("explicit file ") + what + " " + std::to_string(value) +
             " is out of range (at most " + std::to_string(kMaxExplicitIndex) + " in size)");
  return value - 1;
}

// The open file, or null when it cannot be opened.
std::unique_ptr<std::ifstream> openIfPresent(const std::string& name) {
  auto file = std::make_unique<std::ifstream>(name);
  if (!file->is_open()) return nullptr;
  return file;
}

// m x m numbers, each after two skipped tokens, into a symmetric matrix (a later (i, j) with
// i > j replaces the earlier (j, i)).
void readVoigtMatrix(std::istream& in, int m, vTensor<double>& matrix) {
  matrix.setOrderDimType(2, m, tenSYM);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      readValueOrFatal<std::string>(in);
      readValueOrFatal<std::string>(in);
      matrix(indexTriple{i, j, 0}) = readValueOrFatal<double>(in);
    }
}

std::ofstream openForWriting(const std::string& name) {
  std::ofstream out(name);
  if (!out.is_open()) QB_FATAL("cannot open the file " + name + " for writing");
  out.precision(12);
  return out;
}

// makeFolder reports failure with a nonzero result, hence the test without a negation.
void makeOutputFolder(const std::string& folder) {
  if (makeFolder(folder)) QB_FATAL("cannot create the folder " + folder);
}

void writeValueFile(const std::string& name, const std::string& firstLine,
                    const std::vector<double>& values) {
  // Layout: the given first line, then "sz" and the number of values, then one value per line. The
  // stream state is tested once after the loop because a failed write leaves the stream in a
  // failed state.
  std::ofstream out = openForWriting(name);
  out << firstLine << "\n" << "sz\t" << values.size() << "\n";
  for (double v : values) out << v << "\n";
  if (!out) QB_FATAL("cannot write the file " + name);
}

} // namespace

int PhyStatSystem::pointIndex(int x, int y) const {
  // Both ranges must have been configured before the first call, since the index is relative to
  // their first values.
  if (xRange.size() < 2 || yRange.size() < 2)
    QB_FATAL("ERROR: Grid configuration parameters not set for proper read");
  if (x < xRange[0] || x > xRange[1]) QB_FATAL("ERROR: x index out of specified grid bounds.");
  if (y < yRange[0] || y > yRange[1]) QB_FATAL("ERROR: y index out of specified grid bounds.");
  // x runs fastest. With -x 0 3 and -y 0 3 the point (2, 1) gets 2 + 1 * 4 = 6. The arithmetic is
  // done in long long so that a large grid reaches the check below instead of overflowing int.
  const long long index = (static_cast<long long>(x) - xRange[0]) +
                          (static_cast<long long>(y) - yRange[0]) *
                              (static_cast<long long>(xRange[1]) - xRange[0] + 1);
  if (index > std::numeric_limits<int>::max())
    QB_FATAL("the grid of -x and -y has more than " +
             std::to_string(std::numeric_limits<int>::max()) + " points");
  return static_cast<int>(index);
}

double PhyStatSystem::transformValue(double value, int c) const {
  // A component without a reference entry passes through unchanged, while an entry that holds no
  // distribution is fatal. This lets a configuration transform just some of the components.
  const auto it = referenceDistributions.find(c);
  if (it == referenceDistributions.end()) return value;
  if (!it->second) QB_FATAL("Not CDF defined for component [" + std::to_string(c) + "].");
  if (!transformDistribution) QB_FATAL("Not distribution defined to transform data.");
  const gRandVar& reference = *it->second;
  const gRandVar& target = *transformDistribution;
  if (reference.distType == dst_none || target.distType == dst_none) return value;
  if (target.distType == dst_snormal) {
    const std::size_t k = static_cast<std::size_t>(c);
    if (k >= lowestValues.size() || lowestValues[k].size() < 2 || highestValues[k].size() < 2)
      QB_FATAL("no reference values (-vals) for component [" + std::to_string(c) + "]");
    // The extreme reference values would map to an infinite standard normal value.
    const std::vector<double>& low = lowestValues[k];
    const std::vector<double>& high = highestValues[k];
    // Only a value exactly equal to an extreme is moved, to the midpoint with its neighbour: with
    // lowest values 1.0 and 1.4, a value of 1.0 becomes 1.2. The lowest list is read from its
    // front and the highest from its back, so both are taken to be in ascending order.
    if (value == low[0]) value = (low[0] + low[1]) / 2;
    else if (value == high.back()) value = (high[high.size() - 2] + high.back()) / 2;
  }
  // The qualified name is required: inside the class, transformDistribution means the member,
  // which hides the free function.
  return ::qb::transformDistribution(&reference, &target, value);
}

void PhyStatSystem::mapSample(std::vector<double>& sample, std::size_t scalarAt,
                              bool allComponents) const {
  // The index in the sample is the component number used to look up the reference distribution, so
  // samples must be completely assembled before they are mapped. An active transform takes
  // precedence over standardisation, and with neither the sample is left as it is.
  for (std::size_t c = 0; c < sample.size(); ++c) {
    if (m_transformActive) {
      sample[c] = transformValue(sample[c], static_cast<int>(c));
    } else if (useStandardization && (allComponents || c == scalarAt)) {
      // The lower limit is removed first, then the optional logarithm is taken, then mean and
      // variance are applied. With limit 1, mean 2, variance 4 and no logarithm, 7 becomes 6 and
      // then (6 - 2) / 2 = 2. The added 2^-52 keeps the logarithm finite, about -36, for a value
      // lying exactly on the limit.
      const double shifted = sample[c] - stochStats.lim[0];
      const double g = stochStats.log ? std::log(shifted + std::ldexp(1.0, -52)) : shifted;
      sample[c] = (g - stochStats.mean) / std::sqrt(stochStats.variance);
    }
  }
}

bool PhyStatSystem::readPointSample(int r, const std::array<int, 2>& labels, int x, int y, int m,
                                    bool tensorKind, bool scalarKind,
                                    std::vector<double>& sample) {
  sample.clear();
  // Realization 0 with labels 4 and 4 at x 1, y 2 gives "_0_4_4_1_2", so a tensor file with o
  // "stiff", empty app and ext "vrt" is stiff_0_4_4_1_2.vrt. Its companion is
  // stiff_0_4_4_1_2_T.vrt, where "_T" stands in place of app.
  const std::string middle = "_" + std::to_string(r) + "_" + std::to_string(labels[0]) + "_" +
                             std::to_string(labels[1]) + "_" + std::to_string(x) + "_" +
                             std::to_string(y);
  const StatFileKind& tensorFiles = fileKinds[0];
  const StatFileKind& scalarFiles = fileKinds[1];
  std::unique_ptr<std::ifstream> tensorFile, complianceFile, scalarFile;
  if (tensorKind) {
    tensorFile = openIfPresent(tensorFiles.o + middle + tensorFiles.app + "." + tensorFiles.ext);
    if (tensorFile && addComplianceBasedValues) {
      complianceFile = openIfPresent(tensorFiles.o + middle + "_T." + tensorFiles.ext);
      // Without its companion the tensor file is dropped as well; otherwise this point would
      // deliver a shorter sample than points that have both files.
      if (!complianceFile) tensorFile.reset();
    }
  }
  if (scalarKind) scalarFile = openIfPresent(scalarFiles.o + middle + "." + scalarFiles.ext);
  if (!tensorFile && !scalarFile) return false;

  double scalar = 0.0;
  if (scalarFile) {
    scalar = readValueOrFatal<double>(*scalarFile);
    // An integer follows the scalar in the file; it is read but not used.
    readValueOrFatal<int>(*scalarFile);
  }
  if (tensorFile) {
    vTensor<double> matrix;
    std::vector<double> derived;
    readVoigtMatrix(*tensorFile, m, matrix);
    // The flag after the matrix is true for the first file and false for the "_T" file. The
    // resulting order of components is fixed: values of the first matrix, values of the second,
    // then the scalar.
    isotropicConstantsOfVoigt(derived, matrix, true, planeMode, stressBasedComputation,
                              appendCValues, eNormalizer);
    sample = derived;
    if (complianceFile) {
      readVoigtMatrix(*complianceFile, m, matrix);
      isotropicConstantsOfVoigt(derived, matrix, false, planeMode, stressBasedComputation,
                                appendCValues, eNormalizer);
      sample.insert(sample.end(), derived.begin(), derived.end());
    }
  }
  // The largest size_t matches no component, so without a scalar file mapSample standardises
  // nothing.
  std::size_t scalarAt = std::numeric_limits<std::size_t>::max();
  if (scalarFile) {
    scalarAt = sample.size();
    sample.push_back(scalar);
  }
  mapSample(sample, scalarAt, false);
  return true;
}

void PhyStatSystem::mainOperation(bool withPairs) {
  printTimeStamp(console(), "Main Operation Start @");
  // mapSample depends on this flag, so it has to be set before either the stored files or the
  // explicit file is read.
  m_transformActive = transformDistribution && transformDistribution->distType != dst_none;
  // The explicit file carries its own realizations and grid indices, so this branch is taken
  // before the ranges are required.
  if (fileKinds[2].enabled) {
    readExplicitFile(withPairs);
    return;
  }
  const bool tensorKind = fileKinds[0].enabled;
  const bool scalarKind = fileKinds[1].enabled;
  if (rRange.size() < 3 || xRange.size() < 2 || yRange.size() < 2)
    QB_FATAL("ERROR: Grid configuration parameters not set for proper read");
  // A 1 x 1 Voigt matrix has no shear entry to take the shear modulus from.
  if (tensorKind && planeMode == slplane1d)
    QB_FATAL("tensor files are not supported for slplane1d");
  // n is the space dimension and m the number of independent entries of a symmetric n x n tensor:
  // 3 for the plane modes and 6 for sl3dfull.
  const int n = planeMode == slplane1d ? 1 : (planeMode == sl3dfull ? 3 : 2);
  const int m = n * (n + 1) / 2;

  std::array<int, 2> domainCounts{{0, 0}};
  for (int d = 0; d < 2; ++d) {
    const std::vector<double>& s = domain.sweeps[d];
    if (s.size() < 3)
      QB_FATAL("domain dimension " + std::to_string(d) + " needs its start, step and end");
    domainCounts[d] = rangeCount(s[0], s[1], s[2], "domain dimension " + std::to_string(d));
  }
  const int rCount = rangeCount(rRange[0], rRange[1], rRange[2], "-r");

  double total = 1.0;
  for (int d = 0; d < 2; ++d)
    total *= progressCount(domain.sweeps[d][0], domain.sweeps[d][1], domain.sweeps[d][2]);
  total *= progressCount(rRange[0], rRange[1], rRange[2]);
  total *= (static_cast<double>(xRange[1]) - xRange[0] + 1) *
           (static_cast<double>(yRange[1]) - yRange[0] + 1);
  ProgressBar progress(total);

  std::vector<double> sample;
  // This number keeps counting across domain points and is not the r of the file names. With ten
  // values of -r, the first r of the second domain point is realization 10, so samples from
  // different domain points do not share a key. It also advances when files are absent.
  int realization = 0;
  for (int i0 = 0; i0 < domainCounts[0]; ++i0) {
    const double u0 = domain.sweeps[0][0] + i0 * domain.sweeps[0][1];
    for (int i1 = 0; i1 < domainCounts[1]; ++i1) {
      const double u1 = domain.sweeps[1][0] + i1 * domain.sweeps[1][1];
      currentDomainPoint = {{u0, u1, 0.0}};
      std::vector<int> labels;
      // The cell counts of the current domain point become the two labels in the file names.
      getCellCounts(domain, currentDomainPoint.data(), labels);
      for (int ir = 0; ir < rCount; ++ir, ++realization) {
        const int r = static_cast<int>(rRange[0] + static_cast<long long>(ir) * rRange[1]);
        // The long long counters let the loops end even when the last index is the largest int,
        // where incrementing an int would overflow.
        for (long long xi = xRange[0]; xi <= xRange[1]; ++xi) {
          for (long long yi = yRange[0]; yi <= yRange[1]; ++yi) {
            const int x = static_cast<int>(xi), y = static_cast<int>(yi);
            const int p = pointIndex(x, y);
            // A grid point with no usable files is passed over silently, yet the bar still
            // advances for it.
            if (readPointSample(r, {{labels[0], labels[1]}}, x, y, m, tensorKind, scalarKind,
                                sample) &&
                !sample.empty())
              addPoint(p, {{x, y}}, sample, revgLoc(), realization, std::string(), withPairs);
            progress.step();
          }
        }
        progress.print();
      }
    }
  }
  console() << "\n";
  printTimeStamp(console(), "\n Main Operation Complete @");
}

void PhyStatSystem::readExplicitFile(bool withPairs) {
  const StatFileKind& kind = fileKinds[2];
  const std::string fileName = kind.o + "." + kind.ext;
  std::ifstream file(fileName);
  if (!file.is_open()) QB_FATAL("File does not exist; file(" + fileName + ")");
  std::string token, word;
  // The first token decides the layout: one starting with v or V is followed by the version
  // number, anything else is already the realization of the first record. That is why the raw
  // token is kept.
  if (readValueSkipComments(file, word, token) != kTokenConverted) {
    console() << "buf\n" << token << "\n";
    QB_FATAL("invalid file format for reading double\n");
  }
  int version = 1;
  int firstRealization = 0;
  const bool versionLine = token[0] == 'v' || token[0] == 'V';
  if (versionLine) {
    version = readValueOrFatal<int>(file);
  } else {
    std::istringstream s(token);
    if (!(s >> firstRealization)) QB_FATAL("invalid format for reading integer realization ID.");
  }
  console() << "Explicit File Version:= " << version << "\n";
  if (version == 2)
    QB_FATAL("BRANCH NEEDS TO BE REWRITTEN TO MOVE tensor_initializer TO TOP LEVEL SHARED "
             "RESOURCES.");
  if (version != 1) QB_FATAL("Invalid explicit file format.");

  std::map<std::pair<int, int>, int> numbers;
  std::vector<double> values;
  // Without a version line the first realization has already been consumed from the stream, so the
  // first pass uses the parsed value and reads on from the grid index.
  bool first = !versionLine;
  for (;;) {
    int r = 0;
    if (first) {
      r = firstRealization;
      first = false;
    } else {
      // End of file is accepted only here, between records.
      if (skipWhitespaceAndComments(file) == std::char_traits<char>::eof()) break;
      r = readValueOrFatal<int>(file);
    }
    const int realization = oneBasedIndex(r, "realization");
    const int x = oneBasedIndex(readValueOrFatal<int>(file), "grid index");
    const int y = oneBasedIndex(readValueOrFatal<int>(file), "grid index");
    readVector(file, values);
    // Every statistic keeps the sums of products of its components.
    checkInputCount(static_cast<long long>(values.size()), "a sample of the explicit file",
                    "values", kMaxSampleValues);
    // Points are numbered by first appearance, independent of -x and -y: the first (x, y) pair
    // gets 0, the next new pair 1. For a known pair emplace inserts nothing and returns the number
    // it already has.
    const int p = numbers.emplace(std::make_pair(x, y), static_cast<int>(numbers.size()))
                      .first->second;
    // With allComponents set the scalar position plays no part, so the 0 is only a placeholder.
    mapSample(values, 0, true);
    if (!values.empty()) addPoint(p, {{x, y}}, values, revgLoc(), realization, std::string(),
                                    withPairs);
  }
  printTimeStamp(console(), "\nMain Operation Complete @");
}

// ---- point and two-point statistics ----

void PhyStatSystem::addPoint(int p, const std::array<int, 2>& indices,
                             const std::vector<double>& values, const revgLoc& location,
                             int realization, const std::string& pointName, bool withPairs) {
  const int length = static_cast<int>(values.size());
  auto it = points.find(p);
  // Statistics are sized by their first sample; another length would be read out of range.
  int held = -1;
  // The point's own length has priority; a new point is measured against the global statistic if
  // that is kept. A negative length means nothing has been accumulated yet, and then any sample
  // length is accepted.
  if (it != points.end()) held = it->second.statistic.numComp;
  if (held < 0 && keepGlobalStatistic) held = globalStatistic.numComp;
  if (held >= 0 && held != length) {
    std::cerr << "point " << p << " (x " << indices[0] << ", y " << indices[1]
              << ") realization " << realization << ": a sample of " << length
              << " values does not join statistics of " << held << " values; skipped\n";
    return;
  }
  if (it == points.end()) {
    StatPointEntry entry;
    entry.point.pointIndex = p;
    getGridPoint(domain, indices, entry.point.coordinates);
    entry.point.grid.indices = {indices[0], indices[1]};
    entry.point.grid.coordinates = entry.point.coordinates;
    entry.point.assigned = true;
    // Samples have to be kept: the two-point members below refer to them, and
    // collectComponentValues reads them for the output files.
    entry.statistic.keepSamples = true;
    if (!pointName.empty()) entry.statistic.name = pointName;
    it = points.emplace(p, std::move(entry)).first;
  }
  vTensor<double> sample;
  sample.setOrderDimType(1, length, tenFULL);
  for (int i = 0; i < length; ++i) sample[i] = values[static_cast<std::size_t>(i)];
  ExtrmmStatN& statistic = it->second.statistic;
  // This must be asked before update, which stores the sample under this realization.
  const bool newSample = statistic.samples.find(realization) == statistic.samples.end();
  statistic.update(sample, location, realization);
  if (keepGlobalStatistic) globalStatistic.update(sample, location, -1);
  if (!withPairs) return;
  if (newSample) {
    PairMember member;
    member.pointIndex = p;
    member.x = indices[0];
    member.y = indices[1];
    const StatPt& point = it->second.point;
    member.cx = point.coordinates.size() > 0 ? point.coordinates[0] : 0.0;
    member.cy = point.coordinates.size() > 1 ? point.coordinates[1] : 0.0;
    // The member refers to the stored numbers without copying them, so the sample must stay in
    // place for as long as m_pairMembers is used.
    member.values = statistic.samples.find(realization)->second.data->components();
    std::vector<PairMember>& members = m_pairMembers[realization];
    // The list is kept sorted by point index, which the binary search in addCommonPoint relies on
    // and which makes the summation order independent of how the members are stored.
    const auto at = std::lower_bound(
        members.begin(), members.end(), p,
        [](const PairMember& a, int index) { return a.pointIndex < index; });
    members.insert(at, member);
  }
  addCommonPoint(it->second.point, realization, location);
}

SeparationEntry& PhyStatSystem::separationEntry(const PairMember& A, const PairMember& B) {
  // Pairs are classed by length alone, without direction: separations (3, 4) and (5, 0) both have
  // the square 25 and share one entry.
  const long long dx = static_cast<long long>(B.x) - A.x;
  const long long dy = static_cast<long long>(B.y) - A.y;
  const long long squared = dx * dx + dy * dy;
  if (squared < static_cast<long long>(m_entryBySquaredLength.size()) &&
      m_entryBySquaredLength[static_cast<std::size_t>(squared)] != nullptr)
    return *m_entryBySquaredLength[static_cast<std::size_t>(squared)];
  // The map is keyed by int, so a larger square has to stop here before it is narrowed.
  if (squared > std::numeric_limits<int>::max())
    QB_FATAL("grid indices " + std::to_string(A.x) + ", " + std::to_string(A.y) + " and " +
             std::to_string(B.x) + ", " + std::to_string(B.y) + " are too far apart");
  auto found = isoDistances.find(static_cast<int>(squared));
  if (found == isoDistances.end()) {
    SeparationEntry entry;
    // The key keeps the separation of the pair that created the entry, and the distance written to
    // the covariance file comes from it.
    entry.key.indices = {static_cast<int>(dx), static_cast<int>(dy)};
    entry.key.coordinates = {B.cx - A.cx, B.cy - A.cy};
    entry.key.setOffsetPart(entry.key.indices, entry.key.coordinates);
    found = isoDistances.emplace(static_cast<int>(squared), std::move(entry)).first;
  }
  // The table holds pointers into isoDistances. They stay valid because std::map does not move its
  // elements on insertion, but erasing or clearing entries there would leave them dangling. The
  // table grows on demand, and classes of 65536 and above are looked up in the map each time.
  if (squared < kDirectSeparationSlots) {
    if (static_cast<long long>(m_entryBySquaredLength.size()) <= squared)
      m_entryBySquaredLength.resize(static_cast<std::size_t>(squared) + 1, nullptr);
    m_entryBySquaredLength[static_cast<std::size_t>(squared)] = &found->second;
  }
  return found->second;
}

void PhyStatSystem::addPairBothWays(const PairMember& G, const PairMember& P, int n) {
  // (G, P) and (P, G) have one squared index length; the entry is made by (G, P).
  SeparationEntry& entry = separationEntry(G, P);
  // A count of zero marks a new entry whose sums still need their size.
  if (entry.count == 0) {
    for (std::vector<double>* sums : {&entry.products, &entry.first, &entry.second,
                                      &entry.firstSquares, &entry.secondSquares})
      sums->assign(static_cast<std::size_t>(n), 0.0);
  }
  // Both orders are counted. For g = 2 and p = 3 the count rises by 2, products by 12, first and
  // second by 5 each, and both square sums by 13.
  entry.count += 2;
  double* products = entry.products.data();
  double* first = entry.first.data();
  double* second = entry.second.data();
  double* firstSquares = entry.firstSquares.data();
  double* secondSquares = entry.secondSquares.data();
  const double* g = G.values;
  const double* p = P.values;
  // Each sum takes the (G, P) term, then the (P, G) term.
  for (int i = 0; i < n; ++i) {
    products[i] += g[i] * p[i];
    products[i] += p[i] * g[i];
    first[i] += g[i];
    first[i] += p[i];
    second[i] += p[i];
    second[i] += g[i];
    firstSquares[i] += g[i] * g[i];
    firstSquares[i] += p[i] * p[i];
    secondSquares[i] += p[i] * p[i];
    secondSquares[i] += g[i] * g[i];
  }
}

void PhyStatSystem::addCommonPoint(const StatPt& P, int realization, const revgLoc&) {
  const auto it = points.find(P.pointIndex);
  if (!P.assigned || it == points.end()) QB_FATAL("common point StatPt not assigned correctly.");
  // The pair sums read the same number of components from both members. Keeping the global
  // statistic is what makes addPoint hold different points to one length.
  if (!keepGlobalStatistic) return;
  const auto list = m_pairMembers.find(realization);
  if (list == m_pairMembers.end()) return;
  const std::vector<PairMember>& members = list->second;
  const auto self = std::lower_bound(
      members.begin(), members.end(), P.pointIndex,
      [](const PairMember& a, int index) { return a.pointIndex < index; });
  if (self == members.end() || self->pointIndex != P.pointIndex) return;
  const int n = it->second.statistic.numComp;
  // The list holds the new sample and those that came before it, so each pair is met once, when
  // its later sample arrives. The sample is also paired with itself, which fills the class of
  // distance zero. Three points in one realization give 1 + 2 + 3 = 6 pairs and a total count of
  // 12.
  for (const PairMember& G : members) addPairBothWays(G, *self, n);
}

double isotropicCovariance(const SeparationEntry& entry, int E) {
  // An empty entry divides by 1 instead of 0. For the single pair 2 and 3 the result is 12 / 2 -
  // 2.5 * 2.5 = -0.25. In the zero-distance class it is the variance with divisor n, not n - 1.
  const double count = entry.count < 1 ? 1.0 : entry.count;
  const std::size_t e = static_cast<std::size_t>(E);
  if (E < 0 || e >= entry.products.size()) return 0.0;
  const double meanProducts = entry.products[e] / count;
  const double meanFirst = entry.first[e] / count;
  const double meanSecond = entry.second[e] / count;
  return meanProducts - meanFirst * meanSecond;
}

// ---- outputs ----

std::vector<double> PhyStatSystem::collectComponentValues(int E) const {
  // The values are those stored after mapSample, so they are already transformed or standardised.
  // A component outside a sample's range contributes nothing.
  std::vector<double> values;
  for (const auto& point : points)
    for (const auto& sample : point.second.statistic.samples)
      if (E >= 0 && E < sample.second.numComponents()) values.push_back(sample.second[E]);
  return values;
}

std::string PhyStatSystem::covarianceFileName(const std::string& stem,
                                              const std::string& word) const {
  std::string prefix;
  if (transformDistribution) {
    // For a standard normal target and the word "isocov" the name ends in ".snorm_isocov". An
    // empirical target adds no prefix, just like having no transform at all.
    switch (transformDistribution->distType) {
    case dst_empirical: break;
    case dst_constant: prefix = "const_"; break;
    case dst_suniform: prefix = "suni_"; break;
    case dst_uniform: prefix = "uni_"; break;
    case dst_snormal: prefix = "snorm_"; break;
    case dst_normal: prefix = "norm_"; break;
    case dst_lognormal: prefix = "logn_"; break;
    case dst_weibull: prefix = "wbl_"; break;
    default: QB_FATAL("Invalid covariance type.");
    }
  }
  return stem + "." + prefix + word;
}

void PhyStatSystem::writeOutputs(std::ostream& summary, const std::string& folder) {
  if (!summary.good()) QB_FATAL("ERROR: output stream object not good.");
  summary << globalStatistic;
  makeOutputFolder(folder);
  for (int E = 0; E < globalStatistic.numComp; ++E) {
    // Folder and component name are joined directly, so the folder text must bring its own
    // trailing separator.
    const std::string stem = folder + globalStatistic.getName(E);
    writeValueFile(stem + ".val", "empirical", collectComponentValues(E));
    const std::string covName = covarianceFileName(stem, "isocov");
    std::ofstream out = openForWriting(covName);
    // The header carries the number of separation classes. Each row below holds a running number
    // from 0, the distance and the covariance, in ascending order of squared index length.
    out << "pointwise\n" << "1\t" << isoDistances.size() << "\t 1\n {\n";
    int k = 0;
    for (const auto& entry : isoDistances)
      out << "\t" << k++ << "\t" << entry.second.key.distance() << "\t"
          << isotropicCovariance(entry.second, E) << "\n";
    out << "}\n";
    if (!out) QB_FATAL("cannot write the file " + covName);
  }
}

void PhyStatSystem::writeValueFiles(const std::string& folder) {
  makeOutputFolder(folder);
  // The first line names the target distribution when a transform is in force, whereas
  // writeOutputs puts "empirical" there in every case. Both use the same .val names, so in one
  // folder the later call replaces the earlier files.
  std::string kindName = "empirical";
  if (transformDistribution && transformDistribution->distType != dst_none) {
    std::ostringstream s;
    s << transformDistribution->distType;
    kindName = s.str();
  }
  for (int E = 0; E < globalStatistic.numComp; ++E)
    writeValueFile(folder + globalStatistic.getName(E) + ".val", kindName,
                   collectComponentValues(E));
}

}  // namespace qb
