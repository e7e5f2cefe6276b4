#include "postprocess/simplexsolver.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/fatalerror.h"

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
    std::vector<const gCrdRef*> piece;
    for (const gCrdRef& p : points) piece.push_back(&p);
    appendPiece(simplex, piece, -1, out);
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

}  // namespace qb
