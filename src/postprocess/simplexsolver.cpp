/*
 * Cuts a simplex where one coordinate component equals a target value, and prepares the sorted
 * values at which such cuts are made. A point sequence turns limits, segment counts and extra
 * points into break points and quadrature points as soon as it is read. A solution set then
 * applies one value at a time to a simplex: it caches the simplex's extreme values by id, skips
 * values out of range, and otherwise sorts the vertices by sign and builds the pieces from line
 * solves between opposite signs. The sign partition and the extremes cache are carried between
 * calls, so clearing and call order matter.
 */
#include "postprocess/simplexsolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "numerics/phygauss.h"

namespace qb {

void SimplexSignPartition::add(int index, int s) {
  if (s > 0)
    positive.push_back(index);
  else if (s < 0)
    negative.push_back(index);
  else
    zero.push_back(index);
}

// Must run before a partition is used for another simplex, because add() only appends and would
// mix the vertex indices of both.
void SimplexSignPartition::clear() {
  dim = -1;
  numPositive = 0;
  numNegative = 0;
  numZero = 0;
  positive.clear();
  negative.clear();
  zero.clear();
  Mside.clear();
  MsideSigns.clear();
  mside.clear();
  msideSigns.clear();
  M = 0;
  m = 0;
}

void SimplexSignPartition::updateCounts() {
  numPositive = static_cast<int>(positive.size());
  numNegative = static_cast<int>(negative.size());
  numZero = static_cast<int>(zero.size());
  dim = numPositive + numNegative + numZero - 1;
}

// Needs updateCounts() first, since it compares the stored counts and not the lists. Zero vertices
// do not influence which side is larger, but they join the M side with sign 0; a tie makes the
// positive side the M side. Signs + + - 0 give M = 3 (two positive, one zero) and m = 1, and m = 0
// means that no edge crosses the target.
void SimplexSignPartition::split() {
  const bool negativeLarger = numNegative > numPositive;
  const std::vector<int>& larger = negativeLarger ? negative : positive;
  const std::vector<int>& smaller = negativeLarger ? positive : negative;
  const int largerSign = negativeLarger ? -1 : 1;
  Mside = larger;
  MsideSigns.assign(larger.size(), largerSign);
  for (int z : zero) {
    Mside.push_back(z);
    MsideSigns.push_back(0);
  }
  mside = smaller;
  msideSigns.assign(smaller.size(), -largerSign);
  M = static_cast<int>(Mside.size());
  m = static_cast<int>(mside.size());
}

namespace {

// A new piece of out made of the given vertices (each stored as its own copy), with its level,
// element links and descriptors taken from the cofacet.
void appendPiece(PhySimplex& cofacet, const std::vector<const gCrdRef*>& points, int facet,
                 std::vector<PhySimplex>& out) {
  // Growing out may move its elements, so the cofacet must not itself be stored in out, and the
  // reference to the new piece holds only until the next append.
  out.emplace_back();
  PhySimplex& piece = out.back();
  piece.setParent(&cofacet, 1);
  for (const gCrdRef* p : points) piece.gSimplex<gCrdRef>::addVertex(*p);
  // The vertex count fixes the dimension whatever the cofacet's level.
  piece.dim = static_cast<int>(piece.vertices.size()) - 1;
  piece.setGeometryFromCofacet(cofacet, 1, facet, false, false);
}

// As appendPiece for points the caller drops afterwards: a record that only its point refers to
// moves into the piece (the piece's own record, as a copy would be); a shared one is copied.
void appendPieceTaking(PhySimplex& cofacet, std::vector<gCrdRef>& points, int facet,
                       std::vector<PhySimplex>& out) {
  out.emplace_back();
  PhySimplex& piece = out.back();
  piece.setParent(&cofacet, 1);
  piece.vertices.reserve(points.size());
  for (gCrdRef& p : points) {
    if (p.useCount() == 1)
      piece.vertices.push_back(std::move(p));
    else
      piece.gSimplex<gCrdRef>::addVertex(p);
  }
  points.clear();
  piece.dim = static_cast<int>(piece.vertices.size()) - 1;
  piece.setGeometryFromCofacet(cofacet, 1, facet, false, false);
}

}  // namespace

// Appends to out the pieces of the simplex on which component flag equals target, and returns
// their number. The partition must arrive cleared. offIndex stays -1 unless the cut is a facet of
// the simplex; only then is offSign written, so callers must test offIndex before reading it.
int solveSimplex(double target, PhySimplex& simplex, int flag, const SignD<double>& signF,
                 ConvergenceDouble& conv, lin_solT solT, std::vector<PhySimplex>& out,
                 SimplexSignPartition& partition, int& offIndex, int& offSign) {
  // The solve's working lists, owned by the thread: only their storage lasts from one simplex to
  // the next (every list is emptied before the solve returns or is filled anew).
  thread_local std::vector<int> signs;
  thread_local std::vector<const gCrdRef*> piece;
  thread_local std::vector<gCrdRef> points;
  thread_local std::vector<int> indices;
  thread_local std::vector<int> lastUse;
  offIndex = -1;
  const int n = simplex.getNumVertices();
  QB_CHECK(static_cast<int>(simplex.vertices.size()) >= n,
           "a simplex of " + std::to_string(n) + " vertices holds " +
               std::to_string(simplex.vertices.size()) + " vertex records\n");
  signs.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const int s = signF.sign(simplex.vertices[static_cast<std::size_t>(i)].getValue(flag) - target);
    signs[static_cast<std::size_t>(i)] = s;
    partition.add(i, s);
  }
  partition.updateCounts();

  // With one vertex off the target the cut is the facet opposite that vertex, so its vertices are
  // taken directly and no line is solved. The off vertex and its sign tell the caller on which
  // side of the facet this simplex lies.
  if (partition.numZero == n - 1) {
    for (int i = 0; i < n; ++i)
      if (signs[static_cast<std::size_t>(i)] != 0) {
        offIndex = i;
        offSign = signs[static_cast<std::size_t>(i)];
      }
    piece.clear();
    for (int z : partition.zero) piece.push_back(&simplex.vertices[static_cast<std::size_t>(z)]);
    appendPiece(simplex, piece, offIndex, out);
    return 1;
  }
  // A simplex lying wholly on the target yields no piece of lower dimension.
  if (partition.numZero == n) return 0;
  partition.split();
  // No edge changes sign here: the simplex misses the target or touches it only in a face smaller
  // than a facet, which is no piece.
  if (partition.m == 0) return 0;
  if (solT != linLineSln && solT != bisectionLineSln) QB_FATAL("invalid solT\n");
  // The m side holds at most half of the vertices, so up to five vertices give m <= 2; m = 3 first
  // becomes possible with six vertices split 3 and 3.
  if (partition.m > 2)
    QB_FATAL("m > 2, this is not a problem when intersecting simplices with d > 4; But I don't "
             "encounter such high order simplices in my applications\n");

  // Per vertex of the m side, one point per vertex of the M side and the simplex's index of the
  // point (-1 for a solved point).
  const std::size_t M = static_cast<std::size_t>(partition.M);
  points.clear();
  points.reserve(M * static_cast<std::size_t>(partition.m));
  indices.clear();
  for (int b : partition.mside) {
    const gCrdRef& B = simplex.vertices[static_cast<std::size_t>(b)];
    for (std::size_t k = 0; k < M; ++k) {
      const int a = partition.Mside[k];
      const gCrdRef& A = simplex.vertices[static_cast<std::size_t>(a)];
      // A zero vertex already lies on the target, so it is its own intersection point. Its index
      // is recorded because the same vertex comes up again for the second m-side vertex, and
      // repeats() has to recognise it.
      if (partition.MsideSigns[k] == 0) {
        points.push_back(gCrdRef::null());
        points.back() = A;
        indices.push_back(a);
        continue;
      }
      // conv is shared by the line solves, so the iteration count starts again for each edge.
      conv.numIter = 0;
      int status = convSolved;
      points.push_back(solveLine(target, A, B, flag, signF, conv, solT, status));
      if (isInvalidSolreturn(status)) {
        points.clear();
        QB_FATAL("(isInvalidSolreturn(convStatus) == true)\n");
      }
      indices.push_back(-1);
    }
  }

  // M + m = n, so a single m-side vertex gives exactly n - 1 points, which form one simplex. A
  // tetrahedron split 3 and 1 gives a triangle.
  if (partition.m == 1) {
    appendPieceTaking(simplex, points, -1, out);
    return 1;
  }
  // Two vertices on the m side: windows of n - 1 consecutive points of the joined lists; a window
  // that holds a vertex of the simplex twice is dropped.
  const std::size_t window = static_cast<std::size_t>(n - 1);
  // Solved points carry -1 and never count as repeats. With five vertices split 2, 2 and one zero,
  // the indices are -1 -1 z -1 -1 z: windows 0 and 1 are kept, while window 2 holds z twice and
  // would be a degenerate piece.
  auto repeats = [](std::size_t h, std::size_t w) {
    for (std::size_t i = h; i < h + w; ++i)
      for (std::size_t j = i + 1; j < h + w; ++j)
        if (indices[i] >= 0 && indices[i] == indices[j]) return true;
    return false;
  };
  // The last kept window of each point: there a point of its own moves into the piece, as
  // appendPieceTaking does; before, the piece takes a copy.
  lastUse.assign(points.size(), -1);
  // Windows run in ascending order, so the last write wins. For four points and two kept windows
  // of three, lastUse becomes 0 1 1 1: point 0 may move into the first piece, but points 1 and 2
  // must still be intact for the second.
  for (std::size_t h = 0; h < M; ++h)
    if (!repeats(h, window))
      for (std::size_t i = h; i < h + window; ++i) lastUse[i] = static_cast<int>(h);
  int appended = 0;
  for (std::size_t h = 0; h < M; ++h) {
    if (repeats(h, window)) continue;
    out.emplace_back();
    PhySimplex& made = out.back();
    made.setParent(&simplex, 1);
    made.vertices.reserve(window);
    for (std::size_t i = h; i < h + window; ++i) {
      gCrdRef& p = points[i];
      if (lastUse[i] == static_cast<int>(h) && p.useCount() == 1)
        made.vertices.push_back(std::move(p));
      else
        made.gSimplex<gCrdRef>::addVertex(p);
    }
    made.dim = static_cast<int>(made.vertices.size()) - 1;
    made.setGeometryFromCofacet(simplex, 1, -1, false, false);
    ++appended;
  }
  points.clear();
  return appended;
}

// ---------------------------------------------------------------------------------------------
// Point sequences and solution sets.

void divPtSequence::setup() {
  double runMin = 0.0;
  double runMax = 0.0;
  const int flag = ppFlg.pType;
  const bool needsRun = limMin > limMax || autoLim;
  if (needsRun) {
    // Only the limits of the additional points can leave the interval unset, so widen first.
    double lo = limMin;
    double hi = limMax;
    for (double x : additionalPoints) {
      if (!(hi > x)) hi = x;
      if (!(lo < x)) lo = x;
    }
    if (lo > hi || autoLim) {
      if (phyConf == nullptr || flag < -1 || flag > 3) QB_FATAL("limits cannot be set\n");
      // Component -1 is bounded by time, from 0 to the final time; 0 to 3 take the matching entry
      // of the mesh corners.
      if (flag == -1) {
        runMin = 0.0;
        runMax = phyConf->finalTime;
      } else {
        runMin = phyConf->meshMinCorner[static_cast<std::size_t>(flag)];
        runMax = phyConf->meshMaxCorner[static_cast<std::size_t>(flag)];
      }
    }
  }
  setup(runMin, runMax);
}

// Derives the whole sequence from the limits in numbered steps, each using the results of the ones
// before. It also overwrites its inputs: a negative numSegments is replaced by the computed count
// and limMax may shrink, so a second call takes the branch for a given count.
void divPtSequence::setup(double runMin, double runMax) {
  // 1.
  for (double x : additionalPoints) {
    if (!(limMax > x)) limMax = x;
    if (!(x > limMin)) limMin = x;
  }
  // 2.
  if (limMin > limMax || autoLim) {
    // With autoLim the run limits replace the current ones, including any widening from step 1.
    if (ppFlg.pType < -1 || ppFlg.pType > 3) QB_FATAL("limits cannot be set\n");
    limMin = runMin;
    limMax = runMax;
  }
  // 3.
  if (numSegments > 0) {
    delCoord = (limMax - limMin) / numSegments;
  } else if (numSegments < 0) {
    if (!(delCoord > 0.0)) QB_FATAL("numSegments < 0 needs delCoord > 0\n");
    // The spacing is kept and the upper limit gives way: limits 0 and 1 with delCoord 0.3 give 3
    // segments and limMax 0.9. The 1e-6 stops roundoff from losing a segment, as 0.3 / 0.1
    // evaluates to slightly less than 3.
    numSegments = static_cast<int>(std::floor((limMax - limMin) / delCoord + 1e-6));
    limMax = limMin + numSegments * delCoord;
  } else {
    delCoord = 0.0;
    limMax = limMin;
  }
  // 4.
  breakPoints.clear();
  if (numSegments > 0) {
    const double n = numSegments;
    // Each point is computed from both limits, so roundoff does not build up as it would by adding
    // delCoord repeatedly. Limits 0 and 2 with 4 segments give 0.5 for j = 1.
    for (int j = 0; j <= numSegments; ++j) breakPoints.push_back(((n - j) * limMin + j * limMax) / n);
  } else {
    breakPoints.push_back(limMin);
  }
  // 5.
  const double tolerance = delCoord * 1e-6;
  for (double x : additionalPoints) {
    int index = -1;
    bool found = false;
    insertSortedUnique(breakPoints, x, tolerance, index, found);
  }
  numBreakPoints = static_cast<int>(breakPoints.size());
  numIntervals = numBreakPoints - 1;
  // 6.
  segmentLengths.clear();
  // Keeps this huge value when there is only one break point and so no interval.
  minSegmentLength = std::numeric_limits<double>::max();
  for (int j = 0; j < numIntervals; ++j) {
    const double length = breakPoints[j + 1] - breakPoints[j];
    segmentLengths.push_back(length);
    minSegmentLength = std::min(minSegmentLength, length);
  }
  // 7.
  unitGaussPoints.clear();
  unitGaussWeights.clear();
  // A negative order leaves the unit rule empty, and allPoints then holds just the break points.
  if (intPolyOprder >= 0) {
    blitz::Array<VECTOR, 1> points;
    VECTOR weights;
    const int n = getQuadPts(1, intPolyOprder, points, weights);
    for (int q = 0; q < n; ++q) {
      unitGaussPoints.push_back(points(q)(0));
      unitGaussWeights.push_back(weights(q));
    }
  }
  gaussPointsPerSegment = static_cast<int>(unitGaussPoints.size());
  // 8.-9.
  gaussPoints.clear();
  gaussWeights.clear();
  allPoints.clear();
  allWeights.clear();
  breakPointPositions.clear();
  // Merges break points and Gauss points in order. Two intervals with two Gauss points each give b
  // g g b g g b, with breakPointPositions 0, 3 and 6. Break points have weight 0, so a weighted
  // sum over allPoints equals the one over gaussPoints.
  for (int j = 0; j < numIntervals; ++j) {
    const double a = breakPoints[j];
    const double length = segmentLengths[static_cast<std::size_t>(j)];
    breakPointPositions.push_back(static_cast<int>(allPoints.size()));
    allPoints.push_back(a);
    allWeights.push_back(0.0);
    for (int q = 0; q < gaussPointsPerSegment; ++q) {
      const double x = a + unitGaussPoints[static_cast<std::size_t>(q)] * length;
      const double w = unitGaussWeights[static_cast<std::size_t>(q)] * length;
      gaussPoints.push_back(x);
      gaussWeights.push_back(w);
      allPoints.push_back(x);
      allWeights.push_back(w);
    }
  }
  breakPointPositions.push_back(static_cast<int>(allPoints.size()));
  allPoints.push_back(breakPoints.back());
  allWeights.push_back(0.0);
  numGaussPoints = static_cast<int>(gaussPoints.size());
  numAllPoints = static_cast<int>(allPoints.size());
  // Gauss points and inner break points get the middle side. The last break point was always
  // appended, so front() and back() exist; in a one-point sequence the end side overwrites the
  // start side.
  sides.assign(allPoints.size(), signSide2KeepMid);
  sides.front() = signSide2KeepStart;
  sides.back() = signSide2KeepEnd;
}

std::istream& operator>>(std::istream& in, divPtSequence& sequence) {
  int autoLim = sequence.autoLim ? 1 : 0;
  KeywordBlock block("divPtSequence");
  block.words(BlockTokens::Typed)
      .values(BlockValues::Typed)
      .opening(BlockOpen::Read, BlockFailure("divPtSequence does not start with {"))
      .skipUnknownWords()
      .key("ppFlg", [&sequence](std::istream& s) { sequence.ppFlg.readBlock(s); })
      .key("autoLim", autoLim)
      .key("additionalPoints",
           [&sequence, &autoLim](std::istream& s) {
             // The list is read as a word, the count, another word and then the values. The count
             // is checked before the resize so that a bad number cannot size the list.
             readValueOrFatal<std::string>(s);
             const int n = readValueOrFatal<int>(s);
             if (n < 0)
               QB_FATAL("the point sequence's additionalPoints count " + std::to_string(n) +
                        " is negative\n");
             checkInputCount(n, "the point sequence's additionalPoints", "points");
             readValueOrFatal<std::string>(s);
             sequence.additionalPoints.resize(static_cast<std::size_t>(n));
             for (double& x : sequence.additionalPoints) x = readValueOrFatal<double>(s);
             // The presence of points decides autoLim, replacing a value read earlier in the
             // block; an autoLim key that follows this one wins again.
             autoLim = n != 0 ? 1 : 0;
           })
      .key("limMin", sequence.limMin)
      .key("limMax", sequence.limMax)
      .key("numSegments", sequence.numSegments)
      .key("delCoord", sequence.delCoord)
      .key("intPolyOprder", sequence.intPolyOprder)
      .key("signSide2KeepStart", sequence.signSide2KeepStart)
      .key("signSide2KeepMid", sequence.signSide2KeepMid)
      .key("signSide2KeepEnd", sequence.signSide2KeepEnd);
  block.read(in);
  sequence.autoLim = autoLim != 0;
  // Runs after the block is complete because the derived lists depend on several keys, which may
  // come in any order.
  sequence.setup();
  return in;
}

namespace {

// The binary searches below rely on the entries being sorted by id, an order that emplace() keeps
// by inserting at the found position.
bool idBefore(const SimplexExtremes::Entry& entry, std::int64_t id) { return entry.first < id; }

}  // namespace

const SimplexExtremes::Extremes* SimplexExtremes::find(std::int64_t id) const {
  const auto it = std::lower_bound(entries.begin(), entries.end(), id, idBefore);
  return it != entries.end() && it->first == id ? &it->second : nullptr;
}

// An id that is already present keeps its stored extremes, and lo and hi are ignored.
const SimplexExtremes::Extremes& SimplexExtremes::emplace(std::int64_t id, double lo, double hi) {
  auto it = std::lower_bound(entries.begin(), entries.end(), id, idBefore);
  if (it == entries.end() || it->first != id) it = entries.insert(it, Entry(id, Extremes(lo, hi)));
  return it->second;
}

void SimplexExtremes::erase(std::int64_t id) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), id, idBefore);
  if (it != entries.end() && it->first == id) entries.erase(it);
}

// Cuts the simplex at solution value number index, appends the pieces to out and returns how many
// were kept. For one simplex the last index should come last, because that call drops the cached
// extremes; a later call would compute them again. The vertices must not change while an entry for
// the id is cached.
int simp2SimpSetSln::apply(const std::vector<int>&, int, int index, PhySimplex& simplex,
                           std::vector<PhySimplex>& out) {
  if (index < 0 || index >= solutionValuesSize ||
      static_cast<std::size_t>(index) >= solutionValues.size() ||
      static_cast<std::size_t>(index) >= signSide2Keep.size())
    QB_FATAL("the solution set has no value " + std::to_string(index) + " of " +
             std::to_string(solutionValuesSize) + "\n");
  const int flag = compFlag.pType;
  // 1. The extremes are computed once per simplex, not once per value.
  const SimplexExtremes::Extremes* found = minMaxMap.find(simplex.id);
  if (found == nullptr) {
    const int n = simplex.getNumVertices();
    double lo = simplex.vertices[0].getValue(flag);
    double hi = lo;
    for (int k = 1; k < n; ++k) {
      const double v = simplex.vertices[static_cast<std::size_t>(k)].getValue(flag);
      if (signF.sign(v - lo) == -1) lo = v;
      if (signF.sign(v - hi) == 1) hi = v;
    }
    found = &minMaxMap.emplace(simplex.id, lo, hi);
  }
  const double lo = found->first;
  const double hi = found->second;
  // 2.
  const double y = solutionValues[static_cast<std::size_t>(index)];
  const double tol = signF.tol;
  int made = 0;
  // Rejects values beyond the simplex's range before any sorting or line solving. The tolerance
  // keeps values that just touch an end, where the cut may be a whole facet.
  if (y - lo >= -tol && y - hi <= tol) {
    const std::size_t before = out.size();
    partition.clear();
    int offIndex = -1;
    int offSign = 0;
    made = solveSimplex(y, simplex, flag, signF, conv, solT, out, partition, offIndex, offSign);
    // A facet that two simplices share comes only from the one on the kept side.
    if (offIndex >= 0 && offSign == -signSide2Keep[static_cast<std::size_t>(index)]) {
      // Shrinks back to the earlier size, so pieces that previous calls put in out survive.
      out.resize(before);
      made = 0;
    }
  }
  // 3.
  if (index == solutionValuesSize - 1) minMaxMap.erase(simplex.id);
  return made;
}

void simp2SimpSetSln::print(std::ostream& out) {
  out << "simp2SimpSetSln\n" << "solutionValues\n" << "\nsz\t" << solutionValues.size() << '\n';
  for (double v : solutionValues) out << v << '\n';
  out << '\n';
  out << "solutionValuesSize\n" << solutionValuesSize << '\n';
  out << "compFlag\n";
  compFlag.writeBlock(out);
  out << '\n';
  out << "signF\n" << "tol\t" << signF.tol << '\n';
  out << "conv\n"
      << "maxNumIter\t" << conv.maxNumIter << '\t' << "numIter\t" << conv.numIter << '\t'
      << "returnTrue\t" << (conv.returnTrue ? 1 : 0) << '\t' << "sign4Val\t" << "tol\t"
      << conv.sign4Val.tol << '\t' << '\n';
  out << "solT\t" << solT << '\n';
  out << "signSide2Keep\n" << "\nsz\t" << signSide2Keep.size() << '\n';
  for (int side : signSide2Keep) out << side << '\n';
  out << '\n';
  // Lists the extremes still cached, that is, of simplices whose last value has not been applied
  // yet.
  out << "minMaxMap\tsz\t" << minMaxMap.size() << "\n";
  for (const auto& entry : minMaxMap)
    out << "id\t" << entry.first << "\tpair\t" << entry.second.first << "\t"
        << entry.second.second << "\n";
}

}  // namespace qb
