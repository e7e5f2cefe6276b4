// The helpers of the progress checks of a front cell (the checks themselves are operations of the
// cell classes, sdgcell.h).
#pragma once

#include <cstdint>
#include <vector>

#include <blitz/array.h>

#include "linalg/denselu.h"

namespace qb {
namespace newMesh {

class PhysicsLink;
class SDGCell;

// The wave speed used in place of an exact 0.
constexpr double kTinyWaveSpeed = 2.2250738585072014e-305;

// The wave speed of a cell as the link gives it (asked through the cell handle `askAs`); a value
// that is not a finite number >= 0 stops the run, naming the cell `id`.
double checkedWaveSpeed(PhysicsLink* link, SDGCell* askAs, std::int64_t id);

// The values in ascending order (each pass takes the smallest remaining value, the first of equal
// ones).
std::vector<double> sortAscending(const std::vector<double>& values);

// g = M^T (M M^T)^-1 b for a k x 4 matrix M and a right-hand side of length k.
blitz::Array<double, 1> SolveMinimumNormGradient(const blitz::Array<double, 2>& M,
                                                 const blitz::Array<double, 1>& b);

namespace detail {

// The fixed-storage forms that the progress check runs; they give the results of
// sortAscending, SolveMinimumNormGradient and solveLinearSystemLU bit for bit and allocate
// nothing.
void sortAscendingFixed(const double* in, double* out, int n);
// The spatial gradient (and constant term) of the affine function with values T_i - T_0 at the
// rows of the n x 4 position matrix M (n <= 4): the exact solve for n = 4, the minimum-norm one
// below. False when the solve meets a zero pivot.
bool affineGradientFixed(const double (*M)[4], const double* b, int n, double g[4]);

// affineGradientFixed for several right-hand sides on one position matrix: the matrix is factored
// once, and each gradient equals affineGradientFixed's bit for bit.
class AffineGradientSolver {
 public:
  // M must outlive the solver. False (the failure reported) when the solve meets a zero pivot.
  bool factor(const double (*M)[4], int n);
  bool factored() const { return m_ready; }
  void gradient(const double* b, double g[4]) const;

 private:
  const double (*m_M)[4] = nullptr;
  int m_n = 0;
  bool m_ready = false;
  SmallLUFactors m_lu;
};

// What a cell's progress check reads besides the trial time, kept across the checks of one height
// search: the search moves one vertex in time only, so the position rows, their factors and the
// other vertices' times stay, and it solves no patch, so the cell's wave speed stays too. Filled by
// the first check that is given it; the speed, when kept, by the first causality test.
struct CheckRows {
  bool prepared = false;
  bool shapeOk = false;  // an edge, triangle or tetrahedron with its vertices, and a link
  int movingIndex = -1;  // the moving vertex's index in the cell, -1 when it is not a vertex of it
  int n = 0;
  double T[4];  // vertex times, the moving vertex's entry replaced at each check
  double M[4][4];
  AffineGradientSolver solver;
  bool keepSpeed = false;  // a height search's rows: the link is asked once, not at every test
  double speed = -1.0;     // the link's answer, negative until asked
};

}  // namespace detail

}  // namespace newMesh
}  // namespace qb
