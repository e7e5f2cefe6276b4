/*
 * Divides a point's coordinate vector into parts by index lists and answers what depends on that
 * division: the time value, derivative needs, facet frames and extrusion layers. setUp has to run
 * first, since it fills the parts, indices and sizes that the other methods read; extrusion
 * records are put in from outside. Splitting copies through the index lists and stops when the
 * vector is too short. Layer points come from each record's grid, built on first need although the
 * manager is const. A process-wide pointer publishes one manager and feeds its facts to the
 * coordinate facts lookup.
 */
#include "config/coordmanager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "common/commonfunctions.h"
#include "common/coordinatefacts.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "common/processstate.h"
#include "numerics/phyauxiliaryclasses.h"
#include "numerics/phyfacetforms.h"
#include "numerics/ptcoords.h"

namespace qb {

namespace {

const char* const kSdxLength = "sdx may be too long because, extra x coordinates are not removed\n";

// A part filled from a range answers end - 1, so an empty space part gives -1; the scan over a
// free index list starts at 0 and gives 0 for an empty list.
int largestPosition(const CoordPart& part) {
  if (part.set) return part.end - 1;
  int m = 0;
  for (int i : part.indices) m = std::max(m, i);
  return m;
}

// Both orders go up through max, so a higher order already asked for is not lowered and the
// overall maximum keeps up with the part's own order.
void raiseFirst(DerivOrderFlags& flags, int part) {
  flags.computeDH[part] = std::max(flags.computeDH[part], 1);
  flags.computeDerOrderMax = std::max(flags.computeDerOrderMax, 1);
}

} // namespace

// Both objects exist from the start, so setUpGrid can use them untested. A moved-from record has
// lost them and must not be set up or printed.
ExtrusionRecord::ExtrusionRecord()
    : grid(std::make_unique<RefinedPointList>()), valueLine(std::make_unique<ExtrusionValueLine>()) {}
// The move operations and the destructor are defaulted here because the header only
// forward-declares the two owned types, and unique_ptr needs the complete type to delete its
// object.
ExtrusionRecord::ExtrusionRecord(ExtrusionRecord&&) noexcept = default;
ExtrusionRecord& ExtrusionRecord::operator=(ExtrusionRecord&&) noexcept = default;
ExtrusionRecord::~ExtrusionRecord() = default;

// Const for the record, yet it changes the objects behind grid and valueLine. Explicit values win
// over kind 5; a record with neither gets an empty grid that still carries its step.
void ExtrusionRecord::setUpGrid(const CoordManager& owner) const {
  const double e = owner.tolerance;
  // The grid is rebuilt whole: it is set up again each time the records are written.
  grid->points.clear();
  if (!explicitValues.empty()) {
    grid->refine(explicitValues, e, 1);
  } else if (kind == 5) {
    if (values.empty())
      QB_FATAL("For globally coupled problem, values of extrusion are not provided\n");
    // The small addition keeps a value such as 2.9999999 at 3 parts instead of 2. Negative or
    // fractional divisions below 1 end as one part through the max below.
    const int n = static_cast<int>(std::floor(divisions + 1e-6));
    grid->refine(values, e, std::max(n, 1));
  }
  double s = divisions;
  // Divisions of -0.5 with a size factor of 2 give a step of 1.
  if (s < 0.0) s = -(sizeFactor * s);
  grid->minStep = s;
  grid->setScaledStep(e * s, false);

  // Step and tolerance are refreshed on each call, even when the points themselves are kept.
  valueLine->step = s;
  valueLine->tol = grid->scaledStep;
  // Points handed out already keep their indices.
  if (valueLine->vals.empty()) valueLine->vals = grid->points;
}

void ExtrusionRecord::printGrid(std::ostream& out) const {
  out << "points\t";
  writeVectorDouble(out, grid->points);
  out << "\nminStep\t" << grid->minStep << "\tscaledStep\t" << grid->scaledStep << "\n";
}

CoordManager::CoordManager() = default;

// Starts over: parts added before this call are dropped, so further parts must be added after it.
// With time, total 4 and space -1, the space part holds positions 0, 1, 2, the time part holds 3,
// and fullDim is 4.
void CoordManager::setUp(bool withTime, int total, int space) {
  const int t = withTime ? 1 : 0;
  hasTime = withTime;
  spaceIndex = 0;
  numParts = t + 1;
  // Gives 1 with time and -1 without; the other methods take a negative index as no time part.
  timeIndex = 2 * t - 1;
  parts.assign(numParts, CoordPart());

  if (space < 0) space = total - t;
  QB_CHECK(space <= total - t, "more space coordinates than the coordinate vector holds");
  maxCellGeomDim = space + 1;
  CoordPart& sp = parts[spaceIndex];
  sp.first = 0;
  sp.count = space;
  sp.end = std::min(space, total - t);
  sp.indices.assign(space, 0);
  for (int i = sp.first; i < sp.end; ++i) sp.indices[i - sp.first] = i;
  sp.set = true;
  sp.scalar = sp.count == 1;
  if (withTime) {
    CoordPart& tp = parts[timeIndex];
    tp.count = 1;
    tp.first = total - 1;
    tp.end = total;
    tp.indices.assign(1, total - 1);
    tp.set = true;
    tp.scalar = true;
  }

  timePartCounts = {{t, t}};
  extrusionCount = 0;
  fullDim = space + t;
  spaceDim = space;

  maxIndex = 0;
  for (const CoordPart& part : parts) maxIndex = std::max(maxIndex, largestPosition(part));
  timePartCountBase = t;
  // With the default offsets of -1 this yields 0 in a run with time and -1 without.
  for (int k = 0; k < 2; ++k) derivedIndices[k] = timePartCountBase + derivedIndexOffsets[k];

  // Levels 0 to 6 are stored with time, only 0 and 1 without. This comes last because
  // setRequiredDerivatives reads numParts and the part indices set above.
  const int numSets = (hasTime && spaceIndex == 0 && numParts == 2) ? 7 : 2;
  defaultDerivSets.assign(numSets, DerivOrderFlags());
  for (int level = 0; level < numSets; ++level)
    setRequiredDerivatives(defaultDerivSets[level], level, -1);
}

void CoordManager::split(const std::vector<double>& full,
                         std::vector<std::vector<double>>& partsOut) const {
  // Points are split on every set-up: the lists keep their lengths from the last split, and the
  // entries are copied through plain pointers.
  if (partsOut.size() != static_cast<std::size_t>(numParts)) partsOut.resize(numParts);
  const int n = static_cast<int>(full.size());
  const double* const from = full.data();
  for (int k = 0; k < numParts; ++k) {
    const std::vector<int>& indices = parts[k].indices;
    const std::size_t count = indices.size();
    std::vector<double>& out = partsOut[k];
    if (out.size() != count) out.resize(count);
    const int* const at = indices.data();
    double* const to = out.data();
    for (std::size_t i = 0; i < count; ++i) {
      // Only the upper bound is tested, so the index lists must hold non-negative positions.
      if (at[i] >= n) QB_FATAL("coordinate vector shorter than its parts");
      to[i] = from[at[i]];
    }
  }
}

void CoordManager::getPart(int part, const std::vector<double>& full,
                           std::vector<double>& out) const {
  QB_CHECK(part >= 0 && part < numParts, "coordinate part " + std::to_string(part) + " not set");
  const CoordPart& p = parts[part];
  out.resize(p.indices.size());
  for (std::size_t i = 0; i < p.indices.size(); ++i) {
    QB_CHECK(p.indices[i] < static_cast<int>(full.size()),
             "coordinate vector shorter than its parts");
    out[i] = full[p.indices[i]];
  }
}

void CoordManager::splitChecked(const VECTOR& full, SplitCrd& out) const {
  // The length is tested here because split accepts a vector that is longer than its parts need.
  if (static_cast<int>(full.size()) != fullDim) QB_FATAL(kSdxLength);
  out.X.resize(static_cast<std::size_t>(fullDim));
  for (int i = 0; i < fullDim; ++i) out.X[static_cast<std::size_t>(i)] = full(i);
  split(out.X, out.Xi);
  out.computed = true;
}

void CoordManager::partMax(const std::vector<double>& full, std::vector<double>& out) const {
  // lowest() is the most negative double, so parts with only negative entries still get their true
  // maximum. A part without positions keeps this value.
  out.assign(numParts, std::numeric_limits<double>::lowest());
  for (int k = 0; k < numParts; ++k) {
    for (int pos : parts[k].indices) {
      QB_CHECK(pos < static_cast<int>(full.size()), "coordinate vector shorter than its parts");
      out[k] = std::max(out[k], full[pos]);
    }
  }
}

double CoordManager::getTimeOf(const std::vector<double>& full) const {
  if (!hasTime || timeIndex < 0) return 0.0;
  const CoordPart& p = parts[timeIndex];
  QB_CHECK(!p.indices.empty(), "the time part has no coordinate");
  QB_CHECK(p.indices[0] < static_cast<int>(full.size()), "coordinate vector shorter than its parts");
  return full[p.indices[0]];
}

int CoordManager::getNonSpaceDim() const {
  int n = 0;
  for (int k = 0; k < numParts; ++k) {
    if (k != spaceIndex) n += parts[k].count;
  }
  return n;
}

// Levels build on each other: level 4 with direction -1 in a run with time asks for the value, the
// first time and space derivatives and the second time-time one. A direction other than -1 or 1
// adds no first derivative at level 2, and requests for a part the run lacks are skipped.
void CoordManager::setRequiredDerivatives(DerivOrderFlags& flags, int level, int direction) const {
  // A fresh record: whatever it held before is not asked for.
  flags = DerivOrderFlags(numParts);
  if (level <= 0) return;
  flags.computeH = std::max(flags.computeH, 1);
  flags.computeDerOrderMax = std::max(flags.computeDerOrderMax, 0);
  if (level > 1) {
    if (direction == -1 && timeIndex >= 0) raiseFirst(flags, timeIndex);
    if (direction == 1 && extraPartIndex >= 0) raiseFirst(flags, extraPartIndex);
  }
  if (level > 2) raiseFirst(flags, spaceIndex);
  if (level >= 4 && timeIndex >= 0) flags.setSecond(timeIndex, timeIndex, 1);
  if (level >= 5 && timeIndex >= 0) flags.setSecond(spaceIndex, timeIndex, 1);
  if (level >= 6) flags.setSecond(spaceIndex, spaceIndex, 1);
}

// Arrays are resized only when their length differs, so a form reused from facet to facet keeps
// its storage. sdx is read from its own lower bound, while the form's arrays are indexed from 0.
void CoordManager::splitFacetForm(const VECTOR& sdx, PhyFacetForm& form) const {
  if (static_cast<int>(form.sdxi.size()) != numParts) form.resize(numParts);
  const int n = sdx.extent(0);
  if (form.sdxAll.extent(0) != n) form.sdxAll.resize(n);
  for (int i = 0; i < n; ++i) form.sdxAll(i) = sdx(sdx.lbound(0) + i);
  for (int k = 0; k < numParts; ++k) {
    const std::vector<int>& indices = parts[static_cast<std::size_t>(k)].indices;
    VECTOR& part = form.sdxi[static_cast<std::size_t>(k)];
    const int m = static_cast<int>(indices.size());
    if (part.extent(0) != m) part.resize(m);
    for (int i = 0; i < m; ++i) {
      QB_CHECK(indices[static_cast<std::size_t>(i)] < n, "facet normal shorter than its parts\n");
      part(i) = form.sdxAll(indices[static_cast<std::size_t>(i)]);
    }
  }
}

// The rows start as the identity and are overwritten only once the spatial normal is known to be
// non-zero, which is why a false return still leaves a usable frame.
bool CoordManager::computeNormalFrame(const VECTOR& sdx, std::vector<VECTOR>& frame,
                                      bool& localCoordSameAsGlobal) const {
  localCoordSameAsGlobal = false;
  frame.resize(3);
  for (int i = 0; i < 3; ++i) {
    // Own storage per row: rows must not share an array with each other or with the caller.
    frame[i].resize(3);
    frame[i] = 0.0;
    frame[i](i) = 1.0;
  }
  if (sdx.extent(0) != fullDim) QB_FATAL(kSdxLength);
  QB_CHECK(spaceDim >= 0 && spaceDim <= 3, "normal frames exist for 1 to 3 space dimensions");

  double n[3] = {0.0, 0.0, 0.0};
  double norm2 = 0.0;
  // Only the leading space entries count; the time component, last in the vector, must not enter
  // the norm. With no space dimension the norm stays 0 and the method returns false.
  for (int i = 0; i < spaceDim; ++i) {
    n[i] = sdx(sdx.lbound(0) + i);
    norm2 += n[i] * n[i];
  }
  const double norm = std::sqrt(norm2);
  if (norm < DBL_MIN) return false;
  for (double& v : n) v /= norm;

  if (spaceDim == 1) {
    frame[0](0) = n[0];
    // For n = -1 the second row flips along with the first, so the frame keeps determinant 1 and
    // remains right-handed.
    if (n[0] < 0) frame[1](1) = -1.0;
  } else if (spaceDim == 2) {
    frame[0](0) = n[0];
    frame[0](1) = n[1];
    // The normal turned by 90 degrees: (1, 0) gives (0, 1). The third row stays (0, 0, 1) from the
    // identity.
    frame[1](0) = -n[1];
    frame[1](1) = n[0];
  } else {
    for (int i = 0; i < 3; ++i) frame[0](i) = n[i];
    // Picks the axis least aligned with the normal, the first one on a tie, so that the projection
    // below cannot come near zero length.
    int o = 0;
    for (int k = 1; k < 3; ++k) {
      if (std::fabs(n[k]) < std::fabs(n[o])) o = k;
    }
    // Axis o minus its component along n, which makes the row orthogonal to n. For n = (0, 0, 1),
    // o is 0 and the row is (1, 0, 0).
    for (int i = 0; i < 3; ++i) frame[1](i) = (i == o ? 1.0 : 0.0) - n[o] * n[i];
    const double nrm1 = std::sqrt(blitz::sum(frame[1] * frame[1]));
    // The smallest of three squared components of a unit vector is at most 1/3, so the length
    // sqrt(1 - n[o]^2) is at least sqrt(2/3). Anything less means the normal was not unit, for
    // instance because of a NaN-free but wrong scaling.
    if (nrm1 < std::sqrt(2.0 / 3.0) - 1e-6) QB_FATAL("nrm smaller than sqrt(2/3)\n");
    frame[1] /= nrm1;
    // Kept from call to call: the frames of a run's facets build no array.
    thread_local VECTOR third(3);
    ExteriorProduct(frame[0], frame[1], third);
    const double nrm2 = std::sqrt(blitz::sum(third * third));
    // The product of two orthogonal unit rows has length 1, so a shorter one shows that the first
    // two rows are not orthonormal.
    if (nrm2 < 0.9999) QB_FATAL("nrm not equal to 1\n");
    frame[2] = third / nrm2;
  }
  return true;
}

// Records are handled in list order and their points appended. On a false return the outputs may
// already hold points of earlier records.
bool CoordManager::computeExtrusionPoints(const std::vector<double>& low,
                                          const std::vector<double>& high,
                                          std::vector<int>& indices,
                                          std::vector<double>& normalized,
                                          std::vector<double>& positions,
                                          std::vector<int>* perDirection) const {
  if (perDirection != nullptr) perDirection->clear();
  if (hasExtrusionRecords == 0) {
    indices.clear();
    normalized.clear();
    return true;
  }
  for (const ExtrusionRecord& record : extrusionRecords) {
    if (record.partIndex < 0) continue;
    QB_CHECK(record.partIndex < numParts, "extrusion record names a missing coordinate part");
    const CoordPart& part = parts[record.partIndex];
    QB_CHECK(!part.indices.empty(), "extrusion record names an empty coordinate part");
    // Kind 1 may name a part with several coordinates; the last one is then the extrusion
    // coordinate, as the next statement picks it.
    if (part.count != 1 && record.kind != 1)
      QB_FATAL("extrusion should be for a scalar coordinate\n");
    const int pos = part.indices.back();
    QB_CHECK(pos < static_cast<int>(low.size()) && pos < static_cast<int>(high.size()),
             "coordinate vector shorter than its parts");
    // h divides the normalized positions below, so a cell without extent in this direction has to
    // stop here.
    const double h = high[pos] - low[pos];
    if (std::fabs(h) < 1e-20) {
      QB_FATAL("update the function, this may be a face element that makes one of the extrusion "
               "directions inactive (that coord is constant), can comment out continue below and "
               "comment throw here if making sure nothing is wrong with the function\n");
    }
    // The grid is set up on first use only; later calls work on the points already there, so the
    // indices handed out stay valid.
    if (record.valueLine->vals.empty()) record.setUpGrid(*this);
    int first = -1;
    std::vector<double> layer;
    if (!record.valueLine->selectRange(first, layer, low[pos], high[pos])) return false;
    for (std::size_t k = 0; k < layer.size(); ++k) {
      indices.push_back(first + static_cast<int>(k));
      // With corners at 2 and 4, a layer at 2.5 becomes 0.25. The clamp puts a point slightly
      // outside the corners on 0 or 1, while positions keeps the unclamped value.
      normalized.push_back(std::min(1.0, std::max(0.0, (layer[k] - low[pos]) / h)));
      positions.push_back(layer[k]);
    }
    // Skipped records add no entry, so this list is not indexed by record number.
    if (perDirection != nullptr) perDirection->push_back(static_cast<int>(layer.size()));
  }
  return true;
}

// Sets up the grid of each record that is not kind 0 before printing it, so a globally coupled
// record without values stops the run here. The stream pointers must not be null.
void CoordManager::printExtrusions(const std::vector<std::ostream*>& streams) const {
  for (std::ostream* out : streams) *out << "[[\n\n";
  const std::size_t n = extrusionRecords.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ExtrusionRecord& record = extrusionRecords[i];
    if (record.kind == 0) {
      for (std::ostream* out : streams) *out << "Empty" << std::endl;
      continue;
    }
    record.setUpGrid(*this);
    for (std::ostream* out : streams) {
      *out << i << " / " << n << std::endl;
      record.printGrid(*out);
    }
  }
  for (std::ostream* out : streams) *out << "\n]]\n\n" << std::flush;
}

namespace {

// Returns a reference to the pointer, so that setting and resetting write the same variable. It is
// a function-local static and thus initialised on first use, whichever static initialiser comes
// first.
const CoordManager*& installedManager() {
  static const CoordManager* manager = nullptr;
  return manager;
}

// Reads the manager at each call, so later changes to it show up in the facts. Without a manager
// the default facts are returned.
CoordinateFacts factsOfInstalledManager() {
  CoordinateFacts facts;
  if (const CoordManager* m = installedManager()) setCoordinateFactsOf(*m, facts);
  return facts;
}

// Clears only the pointer. A lookup still registered then answers with default facts through the
// null test above.
void resetCoordManager() { installedManager() = nullptr; }

// The manager belongs to one run's configuration.
const StateResetRegistrar coordManagerReset("coordinate manager", StateScope::PerRun,
                                            resetCoordManager);

} // namespace

// Copies values; fields of facts that do not come from a manager are left as they were.
void setCoordinateFactsOf(const CoordManager& m, CoordinateFacts& facts) {
  facts.hasTime = m.hasTime;
  facts.spaceIndex = m.spaceIndex;
  facts.numParts = m.numParts;
  facts.timeIndex = m.timeIndex;
  facts.spaceDim = m.spaceDim;
  facts.maxCellGeomDim = m.maxCellGeomDim;
}

// Only the address is stored, so the manager must outlive its use or be replaced by null first.
// Null also takes the lookup away.
void setCoordManager(const CoordManager* manager) {
  installedManager() = manager;
  setCoordinateFactsLookup(manager ? factsOfInstalledManager : nullptr);
}

const CoordManager* getCoordManager() { return installedManager(); }

}  // namespace qb
