/*
 * Decides whether an edge, triangle or tetrahedron stays causal when one vertex is given a trial
 * time and, if wanted, another position. The CheckProgressConstraints methods of SDGNonVertexCell
 * end in CoreCheck, which prepares fresh rows for each call; CheckAtTimeKeepingRows keeps them for
 * a series of trial times. Both then run CheckWithRows, which raises the lower times step by step
 * and calls Causal before each raise. Causal fits time as an affine function of position and
 * compares its squared spatial slope with 1/c², where c is the wave speed from PhysicsLink.
 * Vertices pass without a test.
 */
#include "mesh/progressconstraints.h"

#include <cmath>
#include <ostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/phymath.h"
#include "linalg/denselu.h"
#include "linalg/lafuncs.h"
#include "mesh/physicslink.h"
#include "mesh/sdgcell.h"

namespace qb {
namespace newMesh {

namespace {

// Built on first use, so it does not depend on the order in which files initialise their globals.
const MarkedEdgeMap& noMarkedEdges() {
  static const MarkedEdgeMap map;
  return map;
}

const std::vector<SDGCell*> noEdges;
// An empty position means that the vertex keeps its own; CheckProgressConstraints turns it into a
// null pointer.
const std::vector<double> noPosition;

// Rows (x_i - x_0, y_i - y_0, z_i - z_0, 1).
void positionRows(const double (*P)[3], int n, double M[4][4]) {
  for (int i = 0; i < n; ++i) {
    // Positions are taken relative to vertex 0, so its row is (0, 0, 0, 1). An edge from (1, 0, 0)
    // to (3, 0, 0) gives the second row (2, 0, 0, 1). The column of ones carries the constant term
    // of the fit.
    for (int k = 0; k < 3; ++k) M[i][k] = P[i][k] - P[0][k];
    M[i][3] = 1.0;
  }
}

}  // namespace

// ---- helpers ----

double checkedWaveSpeed(PhysicsLink* link, SDGCell* askAs, std::int64_t id) {
  // The cell asked and the cell named in the message may differ: a front cell asks through its
  // spacetime cell but is reported under its own id.
  const double c = link->GetCellScalar(CellH(askAs));
  // Written as a negated condition so that NaN is refused too. Zero is accepted here and replaced
  // in Causal.
  if (!(std::isfinite(c) && c >= 0.0)) {
    std::ostringstream text;
    // 17 digits are enough to tell any two doubles apart in the message.
    text.precision(17);
    text << "the wave speed of cell " << id << " is " << c << "; it must be a finite number >= 0";
    QB_FATAL(text.str());
  }
  return c;
}

namespace detail {

// Selection sort without allocation. n may be at most 8, the size of taken, and in and out must
// not overlap, because in is read again in every pass. Equal values keep their input order.
void sortAscendingFixed(const double* in, double* out, int n) {
  bool taken[8] = {};
  for (int pass = 0; pass < n; ++pass) {
    int best = -1;
    for (int j = 0; j < n; ++j)
      if (!taken[j] && (best < 0 || in[j] < in[best])) best = j;
    taken[best] = true;
    out[pass] = in[best];
  }
}

// Returns false for a singular matrix; gradient may be called only after a true result.
bool AffineGradientSolver::factor(const double (*M)[4], int n) {
  // Only the pointer is kept. For fewer than four rows gradient reads M again, so the matrix must
  // outlive the solver's use and stay unchanged.
  m_M = M;
  m_n = n;
  double A[16];
  // Four rows make a square system that is solved directly. With fewer, many gradients fit;
  // solving with M M^T and multiplying by M^T picks the one of least norm, which has no part
  // across the edge or triangle.
  if (n == 4) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) A[i * 4 + j] = M[i][j];
    m_ready = m_lu.factor(A, 4);
    return m_ready;
  }
  // A = M M^T, accumulated from 0 in the order of multiplyMatrix.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += M[i][k] * M[j][k];
      // For the edge rows (0, 0, 0, 1) and (2, 0, 0, 1), A is 1, 1 in the first row and 1, 5 in
      // the second.
      A[i * n + j] = s;
    }
  }
  m_ready = m_lu.factor(A, n);
  return m_ready;
}

namespace {

// The gradient for a size known when compiling: the same operations in the same order as for any
// size, with the loops unrolled (the height search runs this more than anything else).
template <int N>
void gradientOfSize(const SmallLUFactors& lu, const double (*M)[4], const double* b, double g[4]) {
  double y[4], x[4];
  for (int i = 0; i < N; ++i) y[i] = b[i];
  denselu::solve(lu.w, lu.perm, y, x, N);
  // For the square system the solution is already the gradient, with no product by M^T to follow.
  if (N == 4) {
    for (int j = 0; j < 4; ++j) g[j] = x[j];
    return;
  }
  // g = M^T y, in the order of multiplyMatrixVector.
  for (int j = 0; j < 4; ++j) {
    // Continuing the edge with A = (1, 1; 1, 5) and time differences b = (0, 1): the solution is
    // (-0.25, 0.25), and M^T times it gives g = (0.5, 0, 0, 0), a rise of 1 over a length of 2.
    double s = 0.0;
    for (int i = 0; i < N; ++i) s += M[i][j] * x[i];
    g[j] = s;
  }
}

}  // namespace

void AffineGradientSolver::gradient(const double* b, double g[4]) const {
  // m_n was set by factor; it selects the unrolled version for that size.
  switch (m_n) {
    case 1: return gradientOfSize<1>(m_lu, m_M, b, g);
    case 2: return gradientOfSize<2>(m_lu, m_M, b, g);
    case 3: return gradientOfSize<3>(m_lu, m_M, b, g);
    case 4: return gradientOfSize<4>(m_lu, m_M, b, g);
    default: break;
  }
  double y[4];
  for (int i = 0; i < m_n; ++i) y[i] = b[i];
  m_lu.solve(y);
  // g = M^T y, in the order of multiplyMatrixVector.
  for (int j = 0; j < 4; ++j) {
    double s = 0.0;
    for (int i = 0; i < m_n; ++i) s += m_M[i][j] * y[i];
    g[j] = s;
  }
}

// One-time form of the solver for a single right-hand side. When M is singular it returns false
// and leaves g untouched.
bool affineGradientFixed(const double (*M)[4], const double* b, int n, double g[4]) {
  AffineGradientSolver solver;
  if (!solver.factor(M, n)) return false;
  solver.gradient(b, g);
  return true;
}

}  // namespace detail

std::vector<double> sortAscending(const std::vector<double>& values) {
  std::vector<double> out(values.size());
  std::vector<char> taken(values.size(), 0);
  for (std::size_t pass = 0; pass < values.size(); ++pass) {
    // The size itself serves as the mark for no candidate yet, since it is no valid index.
    std::size_t best = values.size();
    for (std::size_t j = 0; j < values.size(); ++j)
      if (!taken[j] && (best == values.size() || values[j] < values[best])) best = j;
    taken[best] = 1;
    out[pass] = values[best];
  }
  return out;
}

blitz::Array<double, 1> SolveMinimumNormGradient(const blitz::Array<double, 2>& M,
                                                 const blitz::Array<double, 1>& b) {
  blitz::Array<double, 2> Mt, A;
  transposeMatrix(Mt, M);
  multiplyMatrix(A, M, Mt);
  // Copying a blitz array by construction shares its data, and the solver overwrites y with the
  // solution; without copy() the caller's b would change.
  blitz::Array<double, 1> y(b.copy()), g;
  solveLinearSystemLU(A, y);
  multiplyMatrixVector(g, Mt, y);
  return g;
}

// The same rows as positionRows, as a blitz array with one row per vertex and four columns, taken
// from the vertices' own positions.
blitz::Array<double, 2> SDGNonVertexCell::GetPositionMatrix() const {
  const int n = dimension + 1;
  QB_CHECK(static_cast<int>(vertices.size()) == n, "position matrix of a cell without its vertices");
  blitz::Array<double, 2> M(n, 4);
  const std::vector<double>& p0 = VertexAt(0)->position;
  for (int i = 0; i < n; ++i) {
    const std::vector<double>& p = VertexAt(i)->position;
    for (int k = 0; k < 3; ++k) M(i, k) = p[k] - p0[k];
    M(i, 3) = 1.0;
  }
  return M;
}

// The normal comes from the edges leaving vertex 0, so swapping vertices 1 and 2 reverses it.
// Points x of the triangle's plane satisfy normal · x = offset. Only x, y and z are used, not the
// time. For a cell that is not a triangle, both outputs keep what they held.
void SDGCell::GetNormalAndPosition(std::vector<double>& normal, double& offset) const {
  if (dimension != 2 || vertices.size() != 3) {
    say("Attempt to call GetNormalAndPosition() on a non-triangle", cellKindName(dimension), id);
    return;
  }
  const std::vector<double>& x0 = VertexAt(0)->position;
  const std::vector<double>& x1 = VertexAt(1)->position;
  const std::vector<double>& x2 = VertexAt(2)->position;
  std::vector<double> e1(3), e2(3), origin(x0.begin(), x0.begin() + 3);
  for (int k = 0; k < 3; ++k) {
    e1[k] = x1[k] - x0[k];
    e2[k] = x2[k] - x0[k];
  }
  crossProduct(e1, e2, normal);
  normalizeVector(normal);
  offset = dotProduct(normal, origin);
}

// ---- the causality test ----

bool SDGNonVertexCell::Causal(const double* T, const double (*M)[4],
                              detail::AffineGradientSolver& solver, PhysicsLink* link,
                              double* keptSpeed) {
  const int n = dimension + 1;
  double c = 0.0;
  // A negative kept speed means not asked yet. checkedWaveSpeed returns nothing below zero, so a
  // stored speed cannot be mistaken for that mark.
  if (keptSpeed != nullptr && *keptSpeed >= 0.0) {
    c = *keptSpeed;
  } else {
    c = checkedWaveSpeed(link, isFrontCell ? spacetimeCell : this, id);
    if (keptSpeed != nullptr) *keptSpeed = c;
  }
  // Avoids the division by zero in the next step.
  if (c == 0.0) c = kTinyWaveSpeed;
  const double s = 1.0 / c;
  double b[4], g[4];
  // The times are relative to vertex 0, like the positions in M. b[0] is therefore 0, which makes
  // the constant term of the fit 0 apart from rounding.
  for (int i = 0; i < n; ++i) b[i] = T[i] - T[0];
  // The positions stay while the times rise: the matrix is factored at the first test only. A
  // singular cell has no gradient: it is not progressive.
  if (!solver.factored() && !solver.factor(M, n)) return false;
  solver.gradient(b, g);
  // The fourth component is the constant term and not a slope, so it is left out.
  const double norm2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
  // Equality passes. An edge of length 2 with a time difference of 1 has norm2 = 0.25: with c = 2
  // the limit is 0.25 and it passes, with c = 4 the limit is 0.0625 and it fails.
  const bool pass = norm2 <= s * s;
  if (!pass && progressFailureMark) {
    std::ostream& out = console();
    out << "Matrix:" << '\n';
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 4; ++k) out << M[i][k] << ' ';
      out << '\n';
    }
    out << "Gradient: " << g[0] << ' ' << g[1] << ' ' << g[2] << ' ' << g[3] << ": " << norm2
        << '\n';
  }
  return pass;
}

// Tests the given times just as they are, without the step-by-step raising of CheckWithRows. T
// and, when moved is set, positions follow the order of the cell's vertices.
bool SDGNonVertexCell::CheckCausality(const std::vector<double>& T, PhysicsLink* link, bool moved,
                                      const std::vector<std::vector<double>>& positions) {
  const int n = dimension + 1;
  QB_CHECK(dimension >= 1 && dimension <= 3 && static_cast<int>(vertices.size()) == n,
           "causality test of a cell that is not an edge, triangle or tetrahedron");
  QB_CHECK(static_cast<int>(T.size()) == n && (!moved || static_cast<int>(positions.size()) == n),
           "causality test: one time and one position per vertex needed");
  double P[4][3];
  for (int i = 0; i < n; ++i) {
    const std::vector<double>& p = moved ? positions[i] : VertexAt(i)->position;
    QB_CHECK(p.size() >= 3, "causality test: a position needs x, y and z");
    for (int k = 0; k < 3; ++k) P[i][k] = p[k];
  }
  double M[4][4];
  positionRows(P, n, M);
  detail::AffineGradientSolver solver;
  // The solver is new and no speed is kept, so every call factors the matrix and asks the link
  // again.
  return Causal(T.data(), M, solver, link, nullptr);
}

// ---- the checks ----

void SDGNonVertexCell::PrepareRows(SDGVertex* v, const double* pos, PhysicsLink* link,
                                   detail::CheckRows& rows) {
  // Problems are recorded in rows and not reported here; CheckWithRows reports them, so with kept
  // rows each later check gives the same answer.
  rows.prepared = true;
  rows.movingIndex = VertexIndexOf(v);
  const int n = dimension + 1;
  rows.n = n;
  rows.shapeOk =
      dimension >= 1 && dimension <= 3 && static_cast<int>(vertices.size()) == n && link;
  if (rows.movingIndex < 0 || !rows.shapeOk) return;
  double P[4][3];
  for (int i = 0; i < n; ++i) {
    const std::vector<double>& own = VertexAt(i)->position;
    // The trial position replaces x, y and z of the moving vertex only. Its stored time goes into
    // rows.T as well and is replaced by the trial time in CheckWithRows.
    const double* src = (i == rows.movingIndex && pos) ? pos : own.data();
    for (int k = 0; k < 3; ++k) P[i][k] = src[k];
    rows.T[i] = own[3];
  }
  positionRows(P, n, rows.M);
}

bool SDGNonVertexCell::CheckWithRows(double t, double* quality2, double* quality,
                                     PhysicsLink* link, detail::CheckRows& rows) {
  // The quality outputs depend on the dimension alone and are set before any test, so they are
  // filled for a failed check too: 0 for a tetrahedron, 1 otherwise.
  const double q = dimension != 3 ? 1.0 : 0.0;
  if (quality2) *quality2 = q;
  if (quality) *quality = q;
  if (progressFailureMark) console() << "****************" << '\n';
  // A vertex that is not in the cell is answered with a message and false, while a cell of the
  // wrong shape or a missing link stops the process.
  if (rows.movingIndex < 0) {
    say("Attempt to check progress constraints on vertex that isn't in the cell",
        cellKindName(dimension), id);
    return false;
  }
  QB_CHECK(rows.shapeOk,
           "progress check needs an edge, triangle or tetrahedron with its vertices and a link");
  const int n = rows.n;
  double T[4], S[4];
  for (int i = 0; i < n; ++i) T[i] = rows.T[i];
  T[rows.movingIndex] = t;
  // S is taken from the times before any raise and stays fixed, as the levels for the loop below.
  detail::sortAscendingFixed(T, S, n);
  // Each round tests the current times, then lifts those below the next level up to it. For T =
  // (5, 1, 3) the levels are 1, 3, 5: the first round tests (5, 1, 3), the second (5, 3, 3). After
  // the last raise all times are equal, which has no slope and needs no test. One failure ends the
  // check.
  for (int i = 1; i < n; ++i) {
    if (!Causal(T, rows.M, rows.solver, link, rows.keepSpeed ? &rows.speed : nullptr))
      return false;
    for (int j = 0; j < n; ++j)
      if (T[j] < S[i]) T[j] = S[i];
  }
  return true;
}

bool SDGNonVertexCell::CoreCheck(SDGVertex* v, const double* pos, double t, double* quality2,
                                 double* quality, PhysicsLink* link) {
  detail::CheckRows rows;
  PrepareRows(v, pos, link, rows);
  return CheckWithRows(t, quality2, quality, link, rows);
}

// For many trial times of one vertex: after the first call only t counts, and v and pos are not
// looked at again. Use fresh rows for another cell, vertex or position. The solver in rows points
// at rows.M once it has factored, so rows must not be copied or moved between calls.
bool SDGNonVertexCell::CheckAtTimeKeepingRows(SDGVertex* v, const double* pos, double t,
                                              double* quality, PhysicsLink* link,
                                              detail::CheckRows& rows) {
  if (!rows.prepared) {
    PrepareRows(v, pos, link, rows);
    // The wave speed is asked once and reused for as long as these rows are kept, so it must not
    // change during the series.
    rows.keepSpeed = true;
  }
  double quality2 = 0.0;
  return CheckWithRows(t, &quality2, quality, link, rows);
}

// The marked edge arguments are unnamed because they have no influence on the answer.
bool SDGNonVertexCell::CheckProgressConstraints(SDGVertex* v, const std::vector<double>& pos,
                                                double t, const MarkedEdgeMap&, SDGCell*, int,
                                                double* quality2, double* quality,
                                                PhysicsLink* link) {
  QB_CHECK(pos.empty() || pos.size() >= 3, "progress check: a position needs x, y and z");
  return CoreCheck(v, pos.empty() ? nullptr : pos.data(), t, quality2, quality, link);
}

bool SDGNonVertexCell::CheckProgressConstraintsScratch(SDGVertex* v, const std::vector<double>& pos,
                                                       double t, const MarkedEdgeMap& markedEdges,
                                                       SDGCell* markedEdge, int unused,
                                                       double* quality, PhysicsLink* link) {
  // Takes the second quality value, which callers of this form do not receive.
  double quality2 = 0.0;
  return CheckProgressConstraints(v, pos, t, markedEdges, markedEdge, unused, &quality2, quality,
                                  link);
}

bool SDGNonVertexCell::CheckProgressConstraintsMarked(SDGVertex* v, const std::vector<double>& pos,
                                                      double t, const std::vector<SDGCell*>&,
                                                      double* quality, PhysicsLink* link) {
  // The marked edges do not change the answer: they are not looked at.
  if (quality) *quality = 0.0;
  return CheckProgressConstraintsScratch(v, pos, t, noMarkedEdges(), nullptr, 0, quality, link);
}

bool SDGNonVertexCell::CheckProgressConstraintsAtPosition(SDGVertex* v,
                                                          const std::vector<double>& pos, double t,
                                                          double* quality, PhysicsLink* link) {
  return CheckProgressConstraintsMarked(v, pos, t, noEdges, quality, link);
}

// Tries another time at the vertex's present position. The call passes through the position,
// marked and scratch forms to CheckProgressConstraints, each adding a default argument.
bool SDGNonVertexCell::CheckProgressConstraintsAtTime(SDGVertex* v, double t, double* quality,
                                                      PhysicsLink* link) {
  return CheckProgressConstraintsAtPosition(v, noPosition, t, quality, link);
}

// Tests the cell as if v stood where at is, in space and in time: the fourth entry of at's
// position is the trial time. Neither vertex is changed.
bool SDGNonVertexCell::CheckProgressConstraintsAtVertex(SDGVertex* v, SDGVertex* at,
                                                        const MarkedEdgeMap&, SDGCell*, int,
                                                        double* quality, PhysicsLink* link) {
  QB_CHECK(at && at->position.size() >= 4, "progress check at a vertex without a position");
  double quality2 = 0.0;
  return CoreCheck(v, at->position.data(), at->position[3], &quality2, quality, link);
}

// The first vertex is tried at its own time and position, so this tests the cell as it stands. The
// null guard keeps time() from being called for a cell without vertices.
bool SDGNonVertexCell::CheckProgressConstraintsFirstVertex(double* quality, PhysicsLink* link) {
  SDGVertex* first = vertices.empty() ? nullptr : VertexAt(0);
  return CheckProgressConstraintsAtTime(first, first ? first->time() : 0.0, quality, link);
}

// Gives the same answer as the form without marked edges, since the list is passed on but not
// read.
bool SDGNonVertexCell::CheckProgressConstraintsFirstVertexMarked(
    const std::vector<SDGCell*>& markedEdges, double* quality, PhysicsLink* link) {
  SDGVertex* first = vertices.empty() ? nullptr : VertexAt(0);
  return CheckProgressConstraintsMarked(first, noPosition, first ? first->time() : 0.0,
                                        markedEdges, quality, link);
}

// A vertex is always progressive.

namespace {
// Either output may be null. The quality of a vertex is 0, whereas CheckWithRows gives 1 for edges
// and triangles.
bool vertexAnswer(double* a, double* b = nullptr) {
  if (a) *a = 0.0;
  if (b) *b = 0.0;
  return true;
}
}  // namespace

// This and the checks below mirror those of SDGNonVertexCell, with the same arguments. They read
// none of them apart from the output pointers, so the vertex, position and link do not matter
// here.
bool SDGVertex::CheckProgressConstraintsFirstVertex(double* quality, PhysicsLink*) {
  return vertexAnswer(quality);
}
bool SDGVertex::CheckProgressConstraints(SDGVertex*, const std::vector<double>&, double,
                                         const MarkedEdgeMap&, SDGCell*, int, double* quality2,
                                         double* quality, PhysicsLink*) {
  return vertexAnswer(quality2, quality);
}
bool SDGVertex::CheckProgressConstraintsScratch(SDGVertex*, const std::vector<double>&, double,
                                                const MarkedEdgeMap&, SDGCell*, int,
                                                double* quality, PhysicsLink*) {
  return vertexAnswer(quality);
}
bool SDGVertex::CheckProgressConstraintsMarked(SDGVertex*, const std::vector<double>&, double,
                                               const std::vector<SDGCell*>&, double* quality,
                                               PhysicsLink*) {
  return vertexAnswer(quality);
}
bool SDGVertex::CheckProgressConstraintsAtPosition(SDGVertex*, const std::vector<double>&, double,
                                                   double* quality, PhysicsLink*) {
  return vertexAnswer(quality);
}
bool SDGVertex::CheckProgressConstraintsAtTime(SDGVertex*, double, double* quality, PhysicsLink*) {
  return vertexAnswer(quality);
}
bool SDGVertex::CheckProgressConstraintsAtVertex(SDGVertex*, SDGVertex*, const MarkedEdgeMap&,
                                                 SDGCell*, int, double* quality, PhysicsLink*) {
  return vertexAnswer(quality);
}
bool SDGVertex::CheckProgressConstraintsFirstVertexMarked(const std::vector<SDGCell*>&,
                                                          double* quality, PhysicsLink*) {
  return vertexAnswer(quality);
}

}  // namespace newMesh
}  // namespace qb
