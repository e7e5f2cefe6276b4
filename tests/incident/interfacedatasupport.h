// Interface data files for the tests: cells of a spacetime strip written record by record, with
// field coefficients that are the L2 projection of given functions onto the cell's monomial basis
// (exact for polynomials of the basis degree).
#pragma once

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/phybasis.h"
#include "numerics/phygauss.h"

namespace qbtest {

using Point = std::vector<double>;
// Value of component c of a field at a spacetime point.
using FieldFunction = std::function<double(const Point& X, int c)>;

struct StoredField {
  int kind = 1;       // 0 scalar, 1 vector, 2 symmetric tensor
  int components = 1; // vector length, or the tensor's dimension e1 for kind 2
  FieldFunction f;
  int count() const { return kind == 2 ? components * (components + 1) / 2 : kind == 0 ? 1 : components; }
};

// Solves A x = b (A n x n, row-major) by elimination with partial pivoting.
inline std::vector<double> solveDense(std::vector<double> A, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(A[r * n + c]) > std::fabs(A[p * n + c])) p = r;
    for (std::size_t k = 0; k < n; ++k) std::swap(A[c * n + k], A[p * n + k]);
    std::swap(b[c], b[p]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double m = A[r * n + c] / A[c * n + c];
      for (std::size_t k = c; k < n; ++k) A[r * n + k] -= m * A[c * n + k];
      b[r] -= m * b[c];
    }
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= A[i * n + k] * x[k];
    x[i] = s / A[i * n + i];
  }
  return x;
}

// The coefficients (per component) of the L2 projection of field onto the basis of the simplex.
inline std::vector<std::vector<double>> projectField(const std::vector<Point>& vertices, int order,
                                                     const StoredField& field) {
  const int dim = static_cast<int>(vertices.size()) - 1;
  qb::PhyBasis basis(dim, qb::MONOMIALHIER, order, 1, 0);
  const std::size_t dof = static_cast<std::size_t>(basis.dof);
  blitz::Array<qb::VECTOR, 1> points;
  qb::VECTOR weights;
  const int n = qb::getQuadPts(dim, 2 * order + 4, points, weights);
  std::vector<double> M(dof * dof, 0.0);
  std::vector<std::vector<double>> rhs(static_cast<std::size_t>(field.count()), std::vector<double>(dof, 0.0));
  qb::VECTOR phi;
  for (int q = 0; q < n; ++q) {
    basis.computeValues(points(q), phi);
    Point X = vertices[0];
    for (std::size_t r = 0; r < X.size(); ++r)
      for (int j = 0; j < dim; ++j)
        X[r] += points(q)(j) * (vertices[static_cast<std::size_t>(j + 1)][r] - vertices[0][r]);
    for (std::size_t a = 0; a < dof; ++a) {
      for (std::size_t b = 0; b < dof; ++b) M[a * dof + b] += weights(q) * phi(static_cast<int>(a)) * phi(static_cast<int>(b));
      for (int c = 0; c < field.count(); ++c)
        rhs[static_cast<std::size_t>(c)][a] += weights(q) * phi(static_cast<int>(a)) * field.f(X, c);
    }
  }
  std::vector<std::vector<double>> out;
  for (const std::vector<double>& b : rhs) out.push_back(solveDense(M, b));
  return out;
}

// One cell record: id, dimension and a word, the vertices (each followed by an int), the field
// count, then per field its kind, order, sizes and coefficients.
inline std::string cellRecord(long long id, const std::vector<Point>& vertices, int order,
                              const std::vector<StoredField>& fields) {
  std::ostringstream out;
  out.precision(17);
  out << id << " " << vertices.size() - 1 << " simplex\n";
  for (const Point& v : vertices) {
    for (double x : v) out << x << " ";
    out << 0 << "\n";
  }
  out << fields.size() << "\n";
  for (const StoredField& field : fields) {
    out << field.kind << " " << order;
    if (field.kind == 0) out << " 0";
    else if (field.kind == 1) out << " " << field.components;
    else out << " 1 " << field.components << " " << field.components;
    out << "\n";
    for (const std::vector<double>& coefficients : projectField(vertices, order, field)) {
      for (double c : coefficients) out << c << " ";
      out << "\n";
    }
  }
  return out.str();
}

// Triangles of the strip y in [0, L], t in [t0, t1] at x = x0 (points (x, y, z, t)), ny by nt
// rectangles of two triangles each.
inline std::vector<std::vector<Point>> stripTriangles(double x0, double L, double t0, double t1,
                                                      int ny, int nt) {
  std::vector<std::vector<Point>> cells;
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nt; ++j) {
      const double ya = L * i / ny, yb = L * (i + 1) / ny;
      const double ta = t0 + (t1 - t0) * j / nt, tb = t0 + (t1 - t0) * (j + 1) / nt;
      cells.push_back({{x0, ya, 0.0, ta}, {x0, yb, 0.0, ta}, {x0, yb, 0.0, tb}});
      cells.push_back({{x0, ya, 0.0, ta}, {x0, yb, 0.0, tb}, {x0, ya, 0.0, tb}});
    }
  return cells;
}

// Segments of the time line at x = x0 (points (x, t)).
inline std::vector<std::vector<Point>> timeSegments(double x0, double t0, double t1, int nt) {
  std::vector<std::vector<Point>> cells;
  for (int j = 0; j < nt; ++j)
    cells.push_back({{x0, t0 + (t1 - t0) * j / nt}, {x0, t0 + (t1 - t0) * (j + 1) / nt}});
  return cells;
}

inline std::string dataFile(const std::vector<std::vector<Point>>& cells, int order,
                            const std::vector<StoredField>& fields, long long firstId = 0) {
  std::string text;
  long long id = firstId;
  for (const std::vector<Point>& cell : cells) text += cellRecord(id++, cell, order, fields);
  return text;
}

}  // namespace qbtest
