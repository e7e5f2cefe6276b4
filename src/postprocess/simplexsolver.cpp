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

void SimplexSignPartition::updateCounts() {
  numPositive = static_cast<int>(positive.size());
  numNegative = static_cast<int>(negative.size());
  numZero = static_cast<int>(zero.size());
  dim = numPositive + numNegative + numZero - 1;
}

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

int solveSimplex(double target, PhySimplex& simplex, int flag, const SignD<double>& signF,
                 ConvergenceDouble& conv, lin_solT solT, std::vector<PhySimplex>& out,
                 SimplexSignPartition& partition, int& offIndex, int& offSign) {
  offIndex = -1;
  const int n = simplex.getNumVertices();
  QB_CHECK(static_cast<int>(simplex.vertices.size()) >= n,
           "a simplex of " + std::to_string(n) + " vertices holds " +
               std::to_string(simplex.vertices.size()) + " vertex records\n");
  std::vector<int> signs(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const int s = signF.sign(simplex.vertices[static_cast<std::size_t>(i)].getValue(flag) - target);
    signs[static_cast<std::size_t>(i)] = s;
    partition.add(i, s);
  }
  partition.updateCounts();

  if (partition.numZero == n - 1) {
    for (int i = 0; i < n; ++i)
      if (signs[static_cast<std::size_t>(i)] != 0) {
        offIndex = i;
        offSign = signs[static_cast<std::size_t>(i)];
      }
    std::vector<const gCrdRef*> points;
    for (int z : partition.zero) points.push_back(&simplex.vertices[static_cast<std::size_t>(z)]);
    appendPiece(simplex, points, offIndex, out);
    return 1;
  }
  if (partition.numZero == n) return 0;
  partition.split();
  if (partition.m == 0) return 0;
  if (solT != linLineSln && solT != bisectionLineSln) QB_FATAL("invalid solT\n");
  if (partition.m > 2)
    QB_FATAL("m > 2, this is not a problem when intersecting simplices with d > 4; But I don't "
             "encounter such high order simplices in my applications\n");

  // Per vertex of the m side, one point per vertex of the M side and the simplex's index of the
  // point (-1 for a solved point).
  const std::size_t M = static_cast<std::size_t>(partition.M);
  std::vector<gCrdRef> points;
  points.reserve(M * static_cast<std::size_t>(partition.m));
  std::vector<int> indices;
  for (int b : partition.mside) {
    const gCrdRef& B = simplex.vertices[static_cast<std::size_t>(b)];
    for (std::size_t k = 0; k < M; ++k) {
      const int a = partition.Mside[k];
      const gCrdRef& A = simplex.vertices[static_cast<std::size_t>(a)];
      if (partition.MsideSigns[k] == 0) {
        points.push_back(gCrdRef::null());
        points.back() = A;
        indices.push_back(a);
        continue;
      }
      conv.numIter = 0;
      int status = convSolved;
      points.push_back(solveLine(target, A, B, flag, signF, conv, solT, status));
      if (isInvalidSolreturn(status)) QB_FATAL("(isInvalidSolreturn(convStatus) == true)\n");
      indices.push_back(-1);
    }
  }

  if (partition.m == 1) {
    appendPieceTaking(simplex, points, -1, out);
    return 1;
  }
  // Two vertices on the m side: windows of n - 1 consecutive points of the joined lists; a window
  // that holds a vertex of the simplex twice is dropped.
  const std::size_t window = static_cast<std::size_t>(n - 1);
  int appended = 0;
  for (std::size_t h = 0; h < M; ++h) {
    bool repeated = false;
    for (std::size_t i = h; i < h + window && !repeated; ++i)
      for (std::size_t j = i + 1; j < h + window && !repeated; ++j)
        repeated = indices[i] >= 0 && indices[i] == indices[j];
    if (repeated) continue;
    std::vector<const gCrdRef*> piece;
    for (std::size_t i = h; i < h + window; ++i) piece.push_back(&points[i]);
    appendPiece(simplex, piece, -1, out);
    ++appended;
  }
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

void divPtSequence::setup(double runMin, double runMax) {
  // 1.
  for (double x : additionalPoints) {
    if (!(limMax > x)) limMax = x;
    if (!(x > limMin)) limMin = x;
  }
  // 2.
  if (limMin > limMax || autoLim) {
    if (ppFlg.pType < -1 || ppFlg.pType > 3) QB_FATAL("limits cannot be set\n");
    limMin = runMin;
    limMax = runMax;
  }
  // 3.
  if (numSegments > 0) {
    delCoord = (limMax - limMin) / numSegments;
  } else if (numSegments < 0) {
    if (!(delCoord > 0.0)) QB_FATAL("numSegments < 0 needs delCoord > 0\n");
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
  minSegmentLength = std::numeric_limits<double>::max();
  for (int j = 0; j < numIntervals; ++j) {
    const double length = breakPoints[j + 1] - breakPoints[j];
    segmentLengths.push_back(length);
    minSegmentLength = std::min(minSegmentLength, length);
  }
  // 7.
  unitGaussPoints.clear();
  unitGaussWeights.clear();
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
             readValueOrFatal<std::string>(s);
             const int n = readValueOrFatal<int>(s);
             if (n < 0)
               QB_FATAL("the point sequence's additionalPoints count " + std::to_string(n) +
                        " is negative\n");
             checkInputCount(n, "the point sequence's additionalPoints", "points");
             readValueOrFatal<std::string>(s);
             sequence.additionalPoints.resize(static_cast<std::size_t>(n));
             for (double& x : sequence.additionalPoints) x = readValueOrFatal<double>(s);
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
  sequence.setup();
  return in;
}

int simp2SimpSetSln::apply(const std::vector<int>&, int, int index, PhySimplex& simplex,
                           std::vector<PhySimplex>& out) {
  if (index < 0 || index >= solutionValuesSize ||
      static_cast<std::size_t>(index) >= solutionValues.size() ||
      static_cast<std::size_t>(index) >= signSide2Keep.size())
    QB_FATAL("the solution set has no value " + std::to_string(index) + " of " +
             std::to_string(solutionValuesSize) + "\n");
  const int flag = compFlag.pType;
  // 1. The extremes are computed once per simplex, not once per value.
  auto found = minMaxMap.find(simplex.id);
  if (found == minMaxMap.end()) {
    const int n = simplex.getNumVertices();
    double lo = simplex.vertices[0].getValue(flag);
    double hi = lo;
    for (int k = 1; k < n; ++k) {
      const double v = simplex.vertices[static_cast<std::size_t>(k)].getValue(flag);
      if (signF.sign(v - lo) == -1) lo = v;
      if (signF.sign(v - hi) == 1) hi = v;
    }
    found = minMaxMap.emplace(simplex.id, std::make_pair(lo, hi)).first;
  }
  const double lo = found->second.first;
  const double hi = found->second.second;
  // 2.
  const double y = solutionValues[static_cast<std::size_t>(index)];
  const double tol = signF.tol;
  int made = 0;
  if (y - lo >= -tol && y - hi <= tol) {
    const std::size_t before = out.size();
    SimplexSignPartition partition;
    int offIndex = -1;
    int offSign = 0;
    made = solveSimplex(y, simplex, flag, signF, conv, solT, out, partition, offIndex, offSign);
    // A facet that two simplices share comes only from the one on the kept side.
    if (offIndex >= 0 && offSign == -signSide2Keep[static_cast<std::size_t>(index)]) {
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
  out << "minMaxMap\tsz\t" << minMaxMap.size() << "\n";
  for (const auto& entry : minMaxMap)
    out << "id\t" << entry.first << "\tpair\t" << entry.second.first << "\t"
        << entry.second.second << "\n";
}

}  // namespace qb
