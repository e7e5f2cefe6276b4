// Plane cuts of a tetrahedron by one, two and three planes (every case of the one-plane table
// among them) against a plain cut that forms the same piece vertices and measures in fixed-size
// arrays, with the allocations per cut. And gradients at the quadrature points of a symmetric second-order field on a three-dimensional
// basis of order 3 (the derivative table of every grid element): ours against a plain loop over
// the same table into preallocated arrays. Also counts the allocations of a repeated call once
// the output has its shape, which must be none.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "postprocess/ppoutputcalculators.h"
#include "postprocess/simplexbasis.h"
#include "common/console.h"
#include "postprocess/simplexppmanager.h"
#include "postprocess/simplextensorfield.h"
#include "support/allocationcounter.h"
#include "support/benchpair.h"

using namespace qb;

namespace {

struct P3 {
  double x[3];
};

// Half the length of the cross product of the two edges that leave a, so the result does not
// depend on the winding and is 0 for collinear points.
double area(const P3& a, const P3& b, const P3& c) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = b.x[k] - a.x[k];
    v[k] = c.x[k] - a.x[k];
  }
  const double z0 = u[1] * v[2] - u[2] * v[1], z1 = u[2] * v[0] - u[0] * v[2],
               z2 = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(z0 * z0 + z1 * z1 + z2 * z2);
}

// The section of a tetrahedron by a plane in fixed arrays: the crossing points of the edges with a
// sign change (as the cut orders them) and the sum of the triangle areas.
double plainCut(const P3* v, const double* n, double r, double tol) {
  // f is the plane equation at each vertex, n·v - r. It is a true distance only for a unit normal;
  // the tolerance applies to the unscaled value. P, N and Z collect the indices of vertices above,
  // below and on the plane, each in ascending order, which later fixes the order of the crossing
  // points.
  double f[4];
  int P[4], N[4], Z[4], np = 0, nn = 0, nz = 0;
  for (int i = 0; i < 4; ++i) {
    f[i] = n[0] * v[i].x[0] + n[1] * v[i].x[1] + n[2] * v[i].x[2] - r;
    if (f[i] >= tol) P[np++] = i;
    else if (f[i] <= -tol) N[nn++] = i;
    else Z[nz++] = i;
  }
  // Without a vertex strictly on each side there is no section to measure, and a face lying in the
  // plane counts as 0. Past this line np and nn are at least 1, so nz is at most 2 and just the
  // splits (3, 1, 0), (2, 2, 0), (2, 1, 1) and (1, 1, 2) remain.
  if (nz >= 3 || np == 0 || nn == 0) return 0.0;
  // M is the side with more vertices and F the side with fewer, a tie going to P. F[0] therefore
  // exists in each case, and nm == 3 means F holds a single vertex.
  const bool pm = np >= nn;
  const int* M = pm ? P : N;
  const int* F = pm ? N : P;
  const int nm = pm ? np : nn;
  // Zero of the linear f on the edge from a to b. The weights e / (e - c) and -c / (e - c) add up
  // to 1, and since c and e have opposite signs with magnitudes of at least tol, the divisor
  // cannot vanish. For z = 0.5 on the unit tetrahedron, X(3, 0) has c = 0.5 and e = -0.5, weights
  // 0.5 and 0.5, and gives (0, 0, 0.5).
  auto X = [&](int a, int b) {
    P3 p;
    const double c = f[a], e = f[b];
    for (int k = 0; k < 3; ++k) p.x[k] = e / (e - c) * v[a].x[k] - c / (e - c) * v[b].x[k];
    return p;
  };
  // With two vertices on the plane a single edge crosses it, and those two vertices are the other
  // corners of the triangle.
  if (nz == 2) return area(X(F[0], M[0]), v[Z[0]], v[Z[1]]);
  if (nz == 1) return area(X(F[0], M[0]), X(F[0], M[1]), v[Z[0]]);
  if (nm == 3) return area(X(F[0], M[0]), X(F[0], M[1]), X(F[0], M[2]));
  // Two against two gives a quadrilateral, split along the diagonal X(F[0], M[1]) to X(F[1],
  // M[0]). For x + y = 0.5 on the unit tetrahedron the corners are (0.5, 0, 0), (0, 0.5, 0), (0,
  // 0.5, 0.5) and (0.5, 0, 0.5), a rectangle of area about 0.354.
  return area(X(F[0], M[0]), X(F[0], M[1]), X(F[1], M[0])) +
         area(X(F[0], M[1]), X(F[1], M[1]), X(F[1], M[0]));
}

// One simplex of up to four vertices in fixed storage.
struct FixedSimplex {
  // One more than the dimension of the simplex; entries of v from this index on hold nothing
  // meaningful.
  int numVertices = 0;
  P3 v[4];
};

// The cut of a simplex of dimension 1 to 3 by a plane in fixed arrays, by the same case table;
// returns the number of pieces (at most two).
int plainCutPieces(const FixedSimplex& s, const double* n, double r, double tol, FixedSimplex* out) {
  // The dimension of the input. A cut lowers it by one, so each piece has d vertices, and pieces
  // can be fed back in for the next plane.
  const int nv = s.numVertices, d = nv - 1;
  double f[4];
  int P[4], N[4], Z[4], np = 0, nn = 0, nz = 0;
  for (int i = 0; i < nv; ++i) {
    f[i] = n[0] * s.v[i].x[0] + n[1] * s.v[i].x[1] + n[2] * s.v[i].x[2] - r;
    if (f[i] >= tol) P[np++] = i;
    else if (f[i] <= -tol) N[nn++] = i;
    else Z[nz++] = i;
  }
  // From here on both sides hold a vertex and at most d - 1 vertices lie on the plane, which
  // bounds the cases below.
  if (nz >= d || np == 0 || nn == 0) return 0;  // facets and copies do not occur below
  const bool pm = np >= nn;
  const int* M = pm ? P : N;
  const int* F = pm ? N : P;
  const int nm = pm ? np : nn;
  auto X = [&](int a, int b) {
    P3 p;
    const double c = f[a], e = f[b];
    for (int k = 0; k < 3; ++k) p.x[k] = e / (e - c) * s.v[a].x[k] - c / (e - c) * s.v[b].x[k];
    return p;
  };
  out[0].numVertices = d;
  if (d == 1) {
    out[0].v[0] = X(F[0], M[0]);
  } else if (d == 2) {
    out[0].v[0] = X(F[0], M[0]);
    // The second end of the segment in a cut triangle. If a vertex lies on the plane, X(F[0],
    // Z[0]) lands on it: with f[Z[0]] = 0 the weights become 0 and 1. The divisor stays nonzero
    // because |f[F[0]]| is at least tol while |f[Z[0]]| is below it.
    out[0].v[1] = nz == 0 ? X(F[0], M[1]) : X(F[0], Z[0]);
  } else if (nz == 2 || nz == 1 || nm == 3) {
    // The three tetrahedron cases with a triangular section share the first crossing; the other
    // two corners are vertices on the plane where there are any, otherwise further crossings on
    // edges from F[0].
    out[0].v[0] = X(F[0], M[0]);
    out[0].v[1] = nz == 2 ? s.v[Z[0]] : X(F[0], M[1]);
    out[0].v[2] = nz == 2 ? s.v[Z[1]] : nz == 1 ? s.v[Z[0]] : X(F[0], M[2]);
  } else {
    // The (2, 2, 0) split of a tetrahedron is the one case with two pieces. They share the edge
    // from X(F[0], M[1]) to X(F[1], M[0]), the same diagonal as in plainCut, so out must have room
    // for two entries.
    out[0].v[0] = X(F[0], M[0]);
    out[0].v[1] = X(F[0], M[1]);
    out[0].v[2] = X(F[1], M[0]);
    out[1].numVertices = 3;
    out[1].v[0] = X(F[0], M[1]);
    out[1].v[1] = X(F[1], M[1]);
    out[1].v[2] = X(F[1], M[0]);
    return 2;
  }
  return 1;
}


// The six tetrahedra of the unit cube of (x, y, t) along its diagonal, cells of an n^3 box.
std::vector<std::vector<std::vector<double>>> boxTetrahedra(int n) {
  std::vector<std::vector<std::vector<double>>> out;
  // Each permutation is an order in which to walk the three axes from one corner of a cell to the
  // opposite one. The six walks give six tetrahedra that fill the cell without overlap, hence 6
  // n^3 in all.
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const double h = 1.0 / n;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c)
        for (const auto& perm : perms) {
          // All four vertices start at the low corner of the cell, then each one copies its
          // predecessor and steps h along the next axis. In the first cell {1, 0, 2} gives (0, 0,
          // 0), (0, h, 0), (h, h, 0), (h, h, h).
          std::vector<std::vector<double>> v(4, std::vector<double>{a * h, b * h, c * h});
          for (int k = 1; k <= 3; ++k) {
            v[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(k) - 1];
            v[static_cast<std::size_t>(k)][static_cast<std::size_t>(perm[k - 1])] += h;
          }
          out.push_back(v);
        }
  return out;
}

// u = A x + t w and the constant stress of the isotropic law (E 2, nu 0.3) of sym(A).
const double kBA[2][2] = {{2.0, 1.0}, {0.5, 3.0}};
const double kBW[2] = {0.25, -0.5};
// x[2] is the time t, so A acts on x[0] and x[1] only. The stress is stored as xx, xy, yy and does
// not depend on the point.
void boxFields(const double* x, double* u, double* s) {
  u[0] = kBA[0][0] * x[0] + kBA[0][1] * x[1] + x[2] * kBW[0];
  u[1] = kBA[1][0] * x[0] + kBA[1][1] * x[1] + x[2] * kBW[1];
  // c is E / ((1 + nu)(1 - 2 nu)) = 2 / 0.52, about 3.846, and e01 = (1 + 0.5) / 2 = 0.75. With
  // e00 = 2 and e11 = 3 the stress comes out near (8.846, 1.154, 10.385).
  const double c = 2.0 / (1.3 * 0.4), e00 = kBA[0][0], e11 = kBA[1][1], e01 = 0.75;
  s[0] = 0.7 * c * e00 + 0.3 * c * e11;
  s[1] = (1 - 0.6) * c * e01;
  s[2] = 0.3 * c * e00 + 0.7 * c * e11;
}

// Stored simplices of the box with the displacement and the stress projected on the MONOMIALHIER
// basis of the order.
std::vector<SliceSimplex> boxSimplices(int n, int order) {
  SimplexBasis basis;
  basis.setup(3, order, MONOMIALHIER, false);
  // P takes values at the quadrature points to basis coefficients: its rows are the basis
  // functions, its columns the points.
  const ProjectionMatrix& P = basis.getProjectionMatrix();
  const int dof = basis.basis.dof;
  std::vector<SliceSimplex> out;
  std::int64_t id = 1;
  for (const auto& v : boxTetrahedra(n)) {
    SliceSimplex s;
    s.setVertices(v, true);
    s.id = id++;
    s.ownFacetFlag = 1;
    s.facetFlags.assign(4, -1);
    // du is a vector of two components and ds a symmetric 2 by 2 tensor, of which three components
    // are stored. The loop below then gives both one row of dof coefficients per stored component.
    VisFieldTensor du, ds;
    du.order = 1;
    du.leadingSize = 2;
    du.entryCount = 2;
    ds.order = 2;
    ds.tensorType = 1;
    ds.leadingSize = 2;
    ds.entryCount = 3;
    for (VisFieldTensor* b : {&du, &ds}) {
      b->dimension = 3;
      b->fieldId = order;
      b->valuesPerEntry = dof;
      b->rows.assign(static_cast<std::size_t>(b->entryCount), std::vector<double>(static_cast<std::size_t>(dof), 0.0));
    }
    for (int q = 0; q < basis.numQuadPts; ++q) {
      // Maps the reference coordinates of point q to the tetrahedron: the first vertex plus each
      // coordinate times the edge to vertex j + 1.
      double x[3];
      for (int i = 0; i < 3; ++i) {
        x[i] = v[0][static_cast<std::size_t>(i)];
        for (int j = 0; j < 3; ++j)
          x[i] += basis.quadPts(q).crd(j) * (v[static_cast<std::size_t>(j) + 1][static_cast<std::size_t>(i)] - v[0][static_cast<std::size_t>(i)]);
      }
      double u[2], st[3];
      boxFields(x, u, st);
      // Adds this point's share to the coefficients; they are complete only after the loop over q,
      // which is why the rows were filled with zeros beforehand.
      for (int k = 0; k < dof; ++k) {
        for (int e = 0; e < 2; ++e) du.rows[static_cast<std::size_t>(e)][static_cast<std::size_t>(k)] += P(k, q) * u[e];
        for (int e = 0; e < 3; ++e) ds.rows[static_cast<std::size_t>(e)][static_cast<std::size_t>(k)] += P(k, q) * st[e];
      }
    }
    // The order matters: position 0 is the displacement and position 1 the stress, as
    // managerConfig assigns the names Disp and StrsL.
    s.fields.blocks = {du, ds};
    // Through the text form, as the manager reads it.
    std::stringstream text;
    s.print(text);
    SliceSimplex r;
    // The same four orders that managerConfig writes as basisPolynomialOrders, so the simplices
    // are read with the orders the manager is set up for.
    const std::vector<int> tables = {0, order, order, order};
    const std::vector<int> values = {1, 0, 0, dof};
    r.readWithBlocks(text, 3, tables, values, 1);
    out.push_back(std::move(r));
  }
  return out;
}

// The text lives in a static string, so the returned pointer is good only until the next call;
// main copies it into a stream at once. The plane range starts at 0.025 and ends at 0.975: 20
// evenly spaced values are 0.05 apart and miss the cell boundaries at multiples of 0.25, so no cut
// falls on a facet of the box cells.
const char* managerConfig(int order) {
  static std::string text;
  text = "{ maxDimension 3 crdSize 3 timeIndex 2 basisPolynomialOrders { 0 " + std::to_string(order) + " " +
         std::to_string(order) + " " + std::to_string(order) +
         " } simplexRaw 1 { pos2phyName { 0 { pfc phyF Disp cT val } 1 { pfc phyF StrsL cT val } } } "
         "{ compTypes_4_fldPos { { pfc phy Disp cT val } { compTypes { val SDX } } "
         "{ pfc phy StrsL cT val } { compTypes { val } } } } iPPsets 1 { interiorProcess on facetProcess off "
         "intersectionSchemes 1 { start 0.025 end 0.975 numPts 20 } formulations 1 SL } }";
  return text.c_str();
}

// The plain slice integration of a tetrahedron with linear fields: the cut by each plane in fixed
// arrays, the fields interpolated from their vertex values at the triangle's quadrature points,
// and the strain, stress and strain-energy integrals summed.
double plainIntegrate(const FixedSimplex& tet, const double* planeValues, int numPlanes,
                      const VECTOR& qw, const blitz::Array<SimplexCrd, 1>& qp, double* sums) {
  // The fields are linear in x, so their values at the four vertices determine them throughout the
  // tetrahedron.
  double U[4][2], S[4][3];
  for (int i = 0; i < 4; ++i) boxFields(tet.v[i].x, U[i], S[i]);
  // The strain of the linear displacement: the gradient from the vertex values.
  double J[3][3];
  // The columns of J are the edges from vertex 0, so J maps reference coordinates to positions.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) J[i][j] = tet.v[j + 1].x[i] - tet.v[0].x[i];
  // Six times the signed volume. Either sign works, as it cancels in the inverse, but a flat
  // tetrahedron would make the divisions below fail.
  const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                     J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                     J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
  double inv[3][3];
  // Inverse by cofactors. Row j of inv is the gradient of the barycentric coordinate of vertex j +
  // 1, which serves both the displacement gradient and the interpolation weights below.
  inv[0][0] = (J[1][1] * J[2][2] - J[1][2] * J[2][1]) / det;
  inv[0][1] = (J[0][2] * J[2][1] - J[0][1] * J[2][2]) / det;
  inv[0][2] = (J[0][1] * J[1][2] - J[0][2] * J[1][1]) / det;
  inv[1][0] = (J[1][2] * J[2][0] - J[1][0] * J[2][2]) / det;
  inv[1][1] = (J[0][0] * J[2][2] - J[0][2] * J[2][0]) / det;
  inv[1][2] = (J[0][2] * J[1][0] - J[0][0] * J[1][2]) / det;
  inv[2][0] = (J[1][0] * J[2][1] - J[1][1] * J[2][0]) / det;
  inv[2][1] = (J[0][1] * J[2][0] - J[0][0] * J[2][1]) / det;
  inv[2][2] = (J[0][0] * J[1][1] - J[0][1] * J[1][0]) / det;
  double G[2][2];
  // G[c][h] is the derivative of displacement component c in space direction h; h stops at 1
  // because direction 2 is time. For the box fields this recovers A, that is 2, 1, 0.5 and 3.
  for (int c = 0; c < 2; ++c)
    for (int h = 0; h < 2; ++h) {
      G[c][h] = 0.0;
      for (int j = 0; j < 3; ++j) G[c][h] += (U[j + 1][c] - U[0][c]) * inv[j][h];
    }
  // Stored as xx, xy, yy like the stress; for the box fields this is (2, 0.75, 3). It is constant
  // over the tetrahedron and so is formed once, outside the plane loop.
  const double e[3] = {G[0][0], 0.5 * (G[0][1] + G[1][0]), G[1][1]};
  // The planes are slices of constant time, x[2] = planeValues[p].
  const double n[3] = {0, 0, 1};
  double total = 0.0;
  for (int p = 0; p < numPlanes; ++p) {
    FixedSimplex pieces[2];
    const int count = plainCutPieces(tet, n, planeValues[p], 1e-9, pieces);
    for (int k = 0; k < count; ++k) {
      const FixedSimplex& tri = pieces[k];
      const double a = area(tri.v[0], tri.v[1], tri.v[2]);
      for (int q = 0; q < qw.extent(0); ++q) {
        // The quadrature weight scaled by the triangle's area. The returned total equals the area
        // of the section only for weights that sum to 1.
        const double w = qw(q) * a;
        double x[3];
        for (int i = 0; i < 3; ++i)
          x[i] = tri.v[0].x[i] + qp(q).crd(0) * (tri.v[1].x[i] - tri.v[0].x[i]) +
                 qp(q).crd(1) * (tri.v[2].x[i] - tri.v[0].x[i]);
        // Barycentric coordinates in the tetrahedron, then the interpolated stress.
        double l[4];
        // The first barycentric coordinate is 1 minus the other three, so the four weights sum to
        // 1 and a constant field is reproduced.
        l[0] = 1.0;
        for (int j = 0; j < 3; ++j) {
          l[j + 1] = 0.0;
          for (int i = 0; i < 3; ++i) l[j + 1] += inv[j][i] * (x[i] - tet.v[0].x[i]);
          l[0] -= l[j + 1];
        }
        double s[3] = {0, 0, 0};
        for (int v = 0; v < 4; ++v)
          for (int c = 0; c < 3; ++c) s[c] += l[v] * S[v][c];
        // The shear term counts twice because xy and yx are both part of the full contraction.
        // With the box fields this is 0.5 * (17.692 + 1.731 + 31.154), about 25.29.
        const double energy = 0.5 * (e[0] * s[0] + 2 * e[1] * s[1] + e[2] * s[2]);
        for (int c = 0; c < 3; ++c) {
          // Layout of sums: 0 to 2 strain, 3 to 5 stress, 6 energy. The function adds to what is
          // there and does not clear it, so the caller needs seven zeroed entries before the first
          // call.
          sums[c] += w * e[c];
          sums[3 + c] += w * s[c];
        }
        sums[6] += w * energy;
        total += w;
      }
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const qbbench::Options opt = qbbench::parseOptions(argc, argv);
  qbbench::Report rep("Quadrature-point gradients against a plain loop", opt);
  SimplexBasis basis;
  basis.setup(3, 3, NATURALPOLY, true);
  const QuadDerivativeTable& table = basis.quadVal2quadNaturalDer;
  const int n = basis.numQuadPts, d = 3;

  std::vector<vTensor<double>> values(static_cast<std::size_t>(n));
  // The plain loop's values: the six stored components per point.
  std::vector<double> flat(static_cast<std::size_t>(n * 6));
  // Both inputs get the same numbers, and the components vary with point and indices so that a
  // mixed-up index shows in the comparison. In flat, s runs over the upper triangle by rows:
  // (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
  for (int j = 0; j < n; ++j) {
    values[j].setOrderDimType(2, 3, tenSYM);
    int s = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b, ++s)
        flat[static_cast<std::size_t>(j * 6 + s)] = values[j](a, b) = std::sin(0.3 * j + a + 2 * b);
  }
  std::vector<vTensor<double>> gradients;
  std::vector<double> plain(static_cast<std::size_t>(n * 6 * d));
  auto ours = [&] {
    computeQuadPtNaturalGradients(table, values, gradients);
    qbbench::keep(gradients[static_cast<std::size_t>(n - 1)](1, 2, 2));
  };
  auto base = [&] {
    const int nq = qbbench::opaque(n);
    for (int i = 0; i < nq; ++i) {
      // Eighteen numbers per point: six components times three directions, with component s and
      // direction dir at s * d + dir. They are cleared first because the loop over j sums into
      // them.
      double* g = &plain[static_cast<std::size_t>(i * 6 * d)];
      for (int k = 0; k < 6 * d; ++k) g[k] = 0.0;
      for (int j = 0; j < nq; ++j) {
        // The three weights with which the value at point j enters the derivatives at point i.
        const double* w = table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].data();
        const double* v = &flat[static_cast<std::size_t>(j * 6)];
        for (int dir = 0; dir < d; ++dir)
          for (int s = 0; s < 6; ++s) g[s * d + dir] += w[dir] * v[s];
      }
    }
    qbbench::keep(plain[static_cast<std::size_t>(n * 6 * d - 1)]);
  };

  // The first call also gives gradients its shape, so it has to come before the allocation watch
  // below.
  ours();
  base();
  // A NaN fails the comparison with 1e-12, so it turns same to false instead of slipping through.
  bool same = true;
  for (int i = 0; i < n; ++i) {
    int s = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b, ++s)
        for (int dir = 0; dir < d; ++dir)
          same = same && std::abs(gradients[i](a, b, dir) -
                                  plain[static_cast<std::size_t>((i * 6 + s) * d + dir)]) < 1e-12;
  }
  rep.check(same, "gradients equal the plain sums");
  // Created after the warm-up, so it sees only the ten repeated calls.
  const qbtest::AllocationWatch watch;
  for (int r = 0; r < 10; ++r) ours();
  // Read before the message is made: its text is an allocation of its own.
  const auto allocations = watch.count();
  rep.check(allocations == 0, "a repeated call allocates nothing");
  rep.add(qbbench::comparePair("symmetric order-2 gradients, order-3 basis in 3D (" +
                                   std::to_string(n) + " points)",
                               opt, ours, base));
  // ---- plane cuts ----
  const std::vector<std::vector<double>> tetVertices{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  SliceSimplex tet;
  tet.setVertices(tetVertices, true);
  // The same vertices in fixed storage for the plain cuts.
  P3 pv[4];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) pv[i].x[k] = tetVertices[i][k];
  // Planes z = c: three vertices on one side and one on the other, a vertex or two on the
  // plane; x + y = c: two on each side.
  struct OnePlane {
    // Vertex counts on the larger side, the smaller side and the plane itself. For z = 0.5, f is
    // -0.5 at three vertices and 0.5 at one, hence (3, 1, 0).
    const char* name;
    IntersectingPlane plane;
  };
  const OnePlane one[] = {{"(3, 1, 0)", {{0, 0, 1}, 0.5}},
                          {"(2, 2, 0)", {{1, 1, 0}, 0.5}},
                          {"(2, 1, 1)", {{1, 1, -1}, 0.0}},
                          {"(1, 1, 2)", {{1, -1, 0}, 0.0}}};
  SlicePieces pieces;
  for (const OnePlane& c : one) {
    const IntersectingPlane* plane = &c.plane;
    double ourMeasure = 0.0;
    auto cutOurs = [&] {
      // Cleared on each run, so the sum below covers this cut alone.
      pieces.clear();
      cutSimplexByPlanes(tet, -1, {plane}, pieces, false);
      ourMeasure = 0.0;
      for (const SliceSimplex& p : pieces) ourMeasure += p.measure();
      qbbench::keep(ourMeasure);
    };
    double plainMeasure = 0.0;
    auto cutPlain = [&] {
      // Uses the tolerance of tet, so both versions sort the vertices into the same case.
      plainMeasure = plainCut(pv, c.plane.normal.data(), c.plane.planeRHS, tet.tolerance);
      qbbench::keep(plainMeasure);
    };
    cutOurs();
    cutPlain();
    rep.check(std::abs(ourMeasure - plainMeasure) < 1e-14,
              std::string("one plane ") + c.name + ": the measures agree");
    // Started after one cut has already run. This count is printed for information and no check
    // depends on it.
    const qbtest::AllocationWatch cutWatch;
    cutOurs();
    const auto cutAllocations = cutWatch.count();
    std::printf("one plane %s: %llu allocations per cut\n", c.name,
                static_cast<unsigned long long>(cutAllocations));
    rep.add(qbbench::comparePair(std::string("cut by one plane ") + c.name, opt, cutOurs, cutPlain));
  }
  // The planes x = 0.2 and y = 0.3 leave the segment from (0.2, 0.3, 0) to (0.2, 0.3, 0.5) of the
  // unit tetrahedron; z = 0.1 then cuts it to the point (0.2, 0.3, 0.1).
  const IntersectingPlane px{{1, 0, 0}, 0.2}, py{{0, 1, 0}, 0.3}, pz{{0, 0, 1}, 0.1};
  for (int numPlanes = 2; numPlanes <= 3; ++numPlanes) {
    std::vector<const IntersectingPlane*> planes{&px, &py};
    if (numPlanes == 3) planes.push_back(&pz);
    double ourEnd = 0.0;
    auto cutOurs = [&] {
      pieces.clear();
      cutSimplexByPlanes(tet, -1, planes, pieces, false);
      // The z of the last vertex of the last piece. It can match plainEnd only if both versions
      // order their pieces and vertices alike, so a change of order in either one shows up here.
      ourEnd = pieces.empty() ? 0.0 : pieces.back().vertices.back()[2];
      qbbench::keep(ourEnd);
    };
    // The same successive cuts in fixed arrays.
    double plainEnd = 0.0;
    FixedSimplex base;
    base.numVertices = 4;
    for (int i = 0; i < 4; ++i) base.v[i] = pv[i];
    auto cutPlain = [&] {
      // A cut yields at most two pieces per input, so one, two and three planes need room for 2, 4
      // and 8.
      FixedSimplex a[2], b[4], c[8];
      int na = plainCutPieces(base, planes[0]->normal.data(), planes[0]->planeRHS, tet.tolerance, a);
      int nb = 0;
      // Each cut writes behind the pieces already collected, at b + nb, and returns how many it
      // added.
      for (int i = 0; i < na; ++i)
        nb += plainCutPieces(a[i], planes[1]->normal.data(), planes[1]->planeRHS, tet.tolerance,
                             b + nb);
      const FixedSimplex* last = b;
      int nLast = nb;
      if (planes.size() == 3) {
        int nc = 0;
        for (int i = 0; i < nb; ++i)
          nc += plainCutPieces(b[i], planes[2]->normal.data(), planes[2]->planeRHS, tet.tolerance,
                               c + nc);
        last = c;
        nLast = nc;
      }
      // An empty result gives 0, as in cutOurs. With two planes the last vertex is at z = 0.5,
      // with three at 0.1.
      plainEnd = nLast == 0 ? 0.0 : last[nLast - 1].v[last[nLast - 1].numVertices - 1].x[2];
      qbbench::keep(plainEnd);
    };
    cutOurs();
    cutPlain();
    rep.check(pieces.size() == 1 && std::abs(ourEnd - plainEnd) < 1e-14 &&
                  (numPlanes == 3 ? std::abs(ourEnd - 0.1) < 1e-14 : true),
              std::to_string(numPlanes) + " planes: the piece ends where it should");
    const qbtest::AllocationWatch cutWatch;
    cutOurs();
    const auto cutAllocations = cutWatch.count();
    std::printf("%d planes: %llu allocations per cut\n", numPlanes,
                static_cast<unsigned long long>(cutAllocations));
    rep.add(qbbench::comparePair("cut by " + std::to_string(numPlanes) + " planes", opt, cutOurs,
                                 cutPlain));
  }
  // ---- field evaluation at the quadrature points of an order-3 spacetime tetrahedron ----
  {
    const std::vector<std::vector<double>> v{{0.1, 0, 0}, {1, 0.2, 0.1}, {0.2, 1.1, 0.3}, {0.3, 0.2, 0.9}};
    SliceSimplex st;
    st.setVertices(v, false);
    SimplexBasis b3;
    b3.setup(3, 3, NATURALPOLY, false);
    const int dof = b3.basis.dof, nq = b3.numQuadPts;
    // A displacement (2 components) and a symmetric stress (3 stored components).
    VisFieldTensor disp, stress;
    disp.order = 1;
    disp.leadingSize = disp.entryCount = 2;
    stress.order = 2;
    stress.tensorType = 1;
    stress.leadingSize = 2;
    stress.entryCount = 3;
    // The coefficients are arbitrary; they only have to be the same for both evaluations, which
    // read copies of the same rows.
    for (VisFieldTensor* f : {&disp, &stress}) {
      f->valuesPerEntry = dof;
      for (int e = 0; e < f->entryCount; ++e) {
        std::vector<double> row(static_cast<std::size_t>(dof));
        for (int k = 0; k < dof; ++k) row[static_cast<std::size_t>(k)] = std::cos(0.7 * k + e + f->order);
        f->rows.push_back(row);
      }
    }
    // The position in blocks is the index used in selection.compTypes4Pos and in
    // point.rawTensorsAll: 0 for the displacement, 1 for the stress.
    st.fields.blocks = {disp, stress};
    PP_CompTypes4FldPos selection;
    selection.compTypes4Pos.resize(2);
    // The displacement is asked for its value, time derivative, space derivative and symmetric
    // gradient, the stress for its value only. updateFlags is called once both lists are in place.
    selection.compTypes4Pos[0].compTypes = {ctp_val, ctp_DT, ctp_DX, ctp_SDX};
    selection.compTypes4Pos[1].compTypes = {ctp_val};
    selection.updateFlags();
    // One point object serves all quadrature points and all runs, which is what the allocation
    // check on a reused point relies on.
    PP_PtData point;
    point.alphaTen.resize(3);
    double ourSum = 0.0;
    auto evalOurs = [&] {
      ourSum = 0.0;
      for (int q = 0; q < nq; ++q) {
        point.alphaTen = b3.quadPts(q).crd;
        st.alphaToX(point.alphaTen, point.X);
        st.evaluatePoint(point, selection, b3.basis, 3, 2);
        const std::vector<vTensor<double>>& u = point.rawTensorsAll[0];
        // One component of each requested kind. The plain sum must pick the same ones: stress (1,
        // 1) is sig[2] there, since the stored order is xx, xy, yy.
        ourSum += u[ctp_val](1) + u[ctp_DT](0) + u[ctp_DX](1, 2) + u[ctp_SDX](1, 0) +
                  point.rawTensorsAll[1][ctp_val](1, 1);
      }
      qbbench::keep(ourSum);
    };
    // The basis arrays of every point, precomputed: values, time and space derivatives.
    std::vector<double> vals(static_cast<std::size_t>(nq * dof)), dt(vals.size()), dx(3 * vals.size());
    {
      // The basis arrays are taken from evaluatePoint itself and stored before any timing, so the
      // plain loop does only the dot products with the coefficient rows.
      PP_PtData p;
      PP_CompTypes4FldPos all = selection;
      for (int q = 0; q < nq; ++q) {
        p.alphaTen.resize(3);
        p.alphaTen = b3.quadPts(q).crd;
        p.X.resize(0);
        st.evaluatePoint(p, all, b3.basis, 3, 2);
        for (int k = 0; k < dof; ++k) {
          vals[static_cast<std::size_t>(q * dof + k)] = p.basisVals(k);
          dt[static_cast<std::size_t>(q * dof + k)] = p.basisDT(k);
          // Direction h of point q occupies block h * nq + q of dof numbers, so each dot product
          // reads a contiguous run.
          for (int h = 0; h < 3; ++h) dx[static_cast<std::size_t>((h * nq + q) * dof + k)] = p.basisDX(h)(k);
        }
      }
    }
    double plainSum = 0.0;
    double u[2], ut[2], g[2][3], e[2][2], sig[3];
    auto dotRow = [&](const std::vector<double>& c, const double* a) {
      double s = 0.0;
      for (int k = 0; k < dof; ++k) s += c[static_cast<std::size_t>(k)] * a[k];
      return s;
    };
    auto evalPlain = [&] {
      plainSum = 0.0;
      const int n = qbbench::opaque(nq);
      for (int q = 0; q < n; ++q) {
        const double* a = &vals[static_cast<std::size_t>(q * dof)];
        const double* at = &dt[static_cast<std::size_t>(q * dof)];
        for (int c = 0; c < 2; ++c) {
          u[c] = dotRow(disp.rows[static_cast<std::size_t>(c)], a);
          ut[c] = dotRow(disp.rows[static_cast<std::size_t>(c)], at);
          for (int h = 0; h < 3; ++h)
            g[c][h] = dotRow(disp.rows[static_cast<std::size_t>(c)], &dx[static_cast<std::size_t>((h * nq + q) * dof)]);
        }
        // Fills the lower triangle only; e[0][1] stays unset and must not be read. Direction 2
        // takes no part in the symmetric gradient.
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j <= i; ++j) e[i][j] = 0.5 * (g[i][j] + g[j][i]);
        for (int s3 = 0; s3 < 3; ++s3) sig[s3] = dotRow(stress.rows[static_cast<std::size_t>(s3)], a);
        plainSum += u[1] + ut[0] + g[1][2] + e[1][0] + sig[2];
      }
      qbbench::keep(plainSum);
    };
    evalOurs();
    evalPlain();
    // The bound is relative for large sums and close to 1e-9 in absolute terms for small ones.
    rep.check(std::abs(ourSum - plainSum) < 1e-9 * (1.0 + std::abs(plainSum)),
              "evaluated fields equal the plain dot products");
    const qbtest::AllocationWatch evalWatch;
    evalOurs();
    const auto evalAllocations = evalWatch.count();
    rep.check(evalAllocations == 0, "evaluating a reused point allocates nothing");
    rep.add(qbbench::comparePair("evaluatePoint: u (val, DT, DX, SDX) and sigma, order-3 tetrahedron (" +
                                     std::to_string(nq) + " points)",
                                 opt, evalOurs, evalPlain));
  }
  // ---- solid interior integrands: computePoint and accumulatePoint ----
  {
    // The mapped numbers are indices into p.rawTensorsAll: 0 stress, 1 strain, 2 gradient, 3 the
    // scalar set to 0.7 below.
    PP_FldPosMap map;
    map.phyName2Pos.insert_or_assign(PhyFldC(5, 0), 0);
    map.phyName2Pos.insert_or_assign(PhyFldC(1, 0), 1);
    map.phyName2Pos.insert_or_assign(PhyFldC(2, 0), 2);
    map.phyName2Pos.insert_or_assign(PhyFldC(12, 0), 3);
    PP_PtData p;
    p.rawTensorsAll.assign(4, std::vector<vTensor<double>>(11));
    // These references point into the vectors assigned above, so rawTensorsAll must not be resized
    // while the two lambdas are in use.
    vTensor<double>& sigma = p.rawTensorsAll[0][ctp_val];
    vTensor<double>& eps = p.rawTensorsAll[1][ctp_SDX];
    vTensor<double>& grad = p.rawTensorsAll[2][ctp_DX];
    sigma.setOrderDimType(2, 3, tenSYM);
    eps.setOrderDimType(2, 3, tenSYM);
    grad.setOrderDimType(2, 3, tenFULL);
    p.rawTensorsAll[3][ctp_val].setOrderType(0, tenFULL);
    p.rawTensorsAll[3][ctp_val]() = 0.7;
    for (int k = 0; k < 6; ++k) {
      sigma[k] = 1.0 + 0.1 * k;
      eps[k] = 0.01 * (k + 1);
    }
    for (int k = 0; k < 9; ++k) grad[k] = 0.2 * k - 0.5;
    PPSimpIntegrandComputer_SL_Interior_Slice computer;
    computer.setUpGroups(true);
    TensorTable table;
    double w = 0.001;
    auto intOurs = [&] {
      // The order is fixed: prepare the table, compute the point into row 0, then add the row to
      // the integrals with weight w.
      computer.preparePointTable(table);
      computer.computePoint(p, table, 0, map);
      computer.accumulatePoint(table, w);
      qbbench::keep(computer.integrals.rows[0][5][0]);
    };
    // The same contractions and weighted sums in fixed arrays.
    double sums[6 + 6 + 4] = {0};
    int count = 0;
    double measure = 0.0;
    auto intPlain = [&] {
      const double* s = sigma.data->components();
      const double* e6 = eps.data->components();
      const double* gr = grad.data->components();
      double energy = 0.0;
      // Diagonal components sit at 0, 2 and 5 here, the lower triangle by rows, unlike flat above
      // where they are 0, 3 and 5. Off-diagonal ones count twice. The values set above give a sum
      // of 0.424 and an energy of 0.212.
      for (int k = 0; k < 6; ++k) energy += (k == 0 || k == 2 || k == 5 ? 1.0 : 2.0) * e6[k] * s[k];
      energy *= 0.5;
      const double kin = p.rawTensorsAll[3][ctp_val]();
      double power = 0.0;
      // The gradient is not symmetric, so all nine products are formed, with packedPairIndex
      // finding the stored stress component for each pair.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) power += s[packedPairIndex(i, j)] * gr[i * 3 + j];
      ++count;
      measure += w;
      // Layout of sums: 0 to 5 strain, 6 to 11 stress, then energy, the scalar, their sum and the
      // power.
      for (int k = 0; k < 6; ++k) {
        sums[k] += w * e6[k];
        sums[6 + k] += w * s[k];
      }
      sums[12] += w * energy;
      sums[13] += w * kin;
      sums[14] += w * (kin + energy);
      sums[15] += w * power;
      qbbench::keep(sums[15]);
    };
    // Both sides accumulate, so they agree only after equally many calls. The check therefore
    // comes right after one call of each, before the watch and the timing add more.
    intOurs();
    intPlain();
    rep.check(std::abs(computer.integrals.rows[0][5][0] - sums[15]) < 1e-12 &&
                  std::abs(computer.integrals.rows[0][2][0] - sums[12]) < 1e-12,
              "integrands equal the plain contractions");
    const qbtest::AllocationWatch intWatch;
    intOurs();
    const auto intAllocations = intWatch.count();
    rep.check(intAllocations == 0, "computing and accumulating a point allocates nothing");
    rep.add(qbbench::comparePair("solid interior computePoint + accumulatePoint", opt, intOurs,
                                 intPlain));
  }
  // ---- slice integration of stored tetrahedra: integrateCell against a plain cut-and-sum ----
  {
    // Gives 6 n^3 tetrahedra: 48 in a smoke run, otherwise 384.
    const int n = opt.smoke ? 2 : 4;
    unsigned long long allocationsPerPiece[2] = {0, 0};
    for (int order = 1; order <= 2; ++order) {
      const std::vector<SliceSimplex> tets = boxSimplices(n, order);
      SimplexPPManager manager;
      std::istringstream config(managerConfig(order));
      config >> manager;
      resetPPTensorMaps();
      {
        VerboseOutputScope quiet(false);
        // The inner braces end the quiet scope right after setUp.
        manager.setUp();
      }
      // A reference into manager, valid for this pass of the loop only.
      OnePPSet& set = manager.sets[0];
      auto ours = [&] {
        VerboseOutputScope quiet(false);
        for (const SliceSimplex& t : tets) set.integrateCell(t);
      };
      ours();
      // The slices of the box: every one has the measure of the square.
      const FormulationData& fd = set.formulationData[0];
      bool measures = true;
      // At any fixed time the box is the unit square, so each slice should total 1 after exactly
      // one pass; the check has to stay ahead of the second call of ours.
      for (const SlicePoint& p : fd.points)
        measures = measures && std::abs(p.interiorComputers.at(1)->totalMeasure - 1.0) < 1e-9;
      rep.check(measures, "every slice of the box measures 1 (order " + std::to_string(order) + ")");
      // The piece counters keep growing from pass to pass, so the count before the watched pass is
      // subtracted afterwards.
      int piecesBefore = 0;
      for (const SlicePoint& p : fd.points) piecesBefore += p.interiorComputers.at(1)->simpPIntersectedCntr;
      const qbtest::AllocationWatch watch;
      ours();
      const auto allocations = watch.count();
      int pieces = 0;
      for (const SlicePoint& p : fd.points) pieces += p.interiorComputers.at(1)->simpPIntersectedCntr;
      pieces -= piecesBefore;
      // Integer division, so a remainder is dropped: 1000 allocations in 300 pieces would give 3.
      // No pieces gives 0.
      allocationsPerPiece[order - 1] = pieces > 0 ? allocations / static_cast<unsigned long long>(pieces) : 0;
      std::printf("integrateCell, basis order %d (%d quadrature points per piece): %llu allocations "
                  "in %d pieces\n",
                  order, manager.simplexBases[2]->numQuadPts,
                  static_cast<unsigned long long>(allocations), pieces);
      // The plain version is compared for order 1 only, as it interpolates linearly from vertex
      // values.
      if (order == 1) {
        const SimplexBasis& tri = *manager.simplexBases[2];
        // Converted once outside base, so the copying is not part of the timing.
        std::vector<FixedSimplex> fixed(tets.size());
        for (std::size_t k = 0; k < tets.size(); ++k) {
          fixed[k].numVertices = 4;
          for (int v = 0; v < 4; ++v)
            for (int i = 0; i < 3; ++i) fixed[k].v[v].x[i] = tets[k].vertices[static_cast<std::size_t>(v)][static_cast<std::size_t>(i)];
        }
        const std::vector<double>& planes = set.intersectionSchemes[0].vals.vals;
        double sums[7] = {0};
        double plainMeasure = 0.0;
        auto base = [&] {
          plainMeasure = 0.0;
          for (const FixedSimplex& t : fixed) {
            // Only the planes that meet the tetrahedron, as the ranges of ours.
            double lo = 1e300, hi = -1e300;
            for (int v = 0; v < 4; ++v) {
              lo = std::min(lo, t.v[v].x[2]);
              hi = std::max(hi, t.v[v].x[2]);
            }
            // Keeps the planes that meet the tetrahedron as a start index and a count, which needs
            // planes sorted so that the matches are adjacent. With planes 0.05 apart from 0.025, a
            // time range of 0 to 0.25 gives first = 0 and count = 5.
            int first = 0, count = 0;
            for (std::size_t p = 0; p < planes.size(); ++p)
              if (planes[p] >= lo - 1e-9 && planes[p] <= hi + 1e-9) {
                if (count == 0) first = static_cast<int>(p);
                ++count;
              }
            plainMeasure += plainIntegrate(t, planes.data() + first, count, tri.quadWeights, tri.quadPts, sums);
          }
          qbbench::keep(sums[6]);
        };
        base();
        // Each plane contributes the area of the unit square, so the total equals the number of
        // planes. plainMeasure restarts at 0 in each run of base, while sums keeps growing.
        rep.check(std::abs(plainMeasure - static_cast<double>(planes.size())) < 1e-9,
                  "the plain slices measure 1 each");
        rep.add(qbbench::comparePair("integrateCell: " + std::to_string(tets.size()) +
                                         " order-1 tetrahedra, two fields, 20 time planes",
                                     opt, ours, base));
      }
    }
    // Both orders cut the same box with the same planes, so a difference here would come from work
    // that depends on the basis or its quadrature points.
    rep.check(allocationsPerPiece[0] == allocationsPerPiece[1],
              "the allocations per piece do not grow with the quadrature order");
  }
  return rep.finish();
}
